// The machine seam: the one place where the tools and the library touch the
// machine they run on. Two implementations exist and one is chosen at link
// time: machine_linux (thin system calls, for the production programs) and
// machine_sim (the simulated machine, for tests and simulator builds).
//
// Ordinary files (logs, images, the working directory) do not go through
// here; device nodes, sysfs and /proc files, physical memory, registers,
// ports, external programs, power and reboot, the terminal, processor and
// system identity, the user, the environment and the clocks do.
//
// Calls follow the system calls they stand for: -1 with errno on failure.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// ---- device nodes, sysfs and /proc files --------------------------------
int Open(const char* path, int flags, mode_t mode = 0);
int Close(int fd);
ssize_t Read(int fd, void* buffer, size_t length);
ssize_t Write(int fd, const void* data, size_t length);
off_t Seek(int fd, off_t offset, int whence);
int Ioctl(int fd, unsigned long request, void* argument);
// Waits until fd is ready for `events` (poll(2) bits): 1 ready, 0 time-out,
// -1 error. A negative time-out waits without end.
int Poll(int fd, short events, int timeoutMs);
int Access(const char* path, int mode);
// fstat(2): the log files the library appends to must be regular files.
int Fstat(int fd, struct stat* info);
// The names of a directory's entries as readdir(3) gives them ("." and ".."
// included, in no set order): 0, or -1 with errno when it cannot be opened.
int ListDirectory(const char* path, std::vector<std::string>& names);

// ---- sockets --------------------------------------------------------------
// socket(2): the network interface requests (SIOCGIFFLAGS, SIOCSIFFLAGS,
// SIOCETHTOOL) go to Ioctl on the descriptor, which Close closes.
int Socket(int domain, int type, int protocol);

// ---- physical memory, mapped registers and ports ------------------------
// The system page size (sysconf(_SC_PAGESIZE)).
long PageSize();
// Maps `length` bytes of physical memory from `physical` (page aligned) and
// returns the mapping, or nullptr with errno set.
void* MapPhysical(uint64_t physical, size_t length, bool writable);
int UnmapPhysical(void* address, size_t length);
// Every load and store to a mapping goes through these, so that a simulated
// register block sees each access with its width.
uint8_t Load8(const volatile void* address);
uint16_t Load16(const volatile void* address);
uint32_t Load32(const volatile void* address);
uint64_t Load64(const volatile void* address);
void Store8(volatile void* address, uint8_t value);
void Store16(volatile void* address, uint16_t value);
void Store32(volatile void* address, uint32_t value);
void Store64(volatile void* address, uint64_t value);
void CopyFromMapped(void* destination, const volatile void* source, size_t length);
void CopyToMapped(volatile void* destination, const void* source, size_t length);
// I/O privilege for port access (ioperm(2) when `count` is not 0, else iopl).
int PortAccess(uint16_t port, uint32_t count, bool enable);
uint8_t PortIn8(uint16_t port);
uint16_t PortIn16(uint16_t port);
uint32_t PortIn32(uint16_t port);
void PortOut8(uint16_t port, uint8_t value);
void PortOut16(uint16_t port, uint16_t value);
void PortOut32(uint16_t port, uint32_t value);

// ---- fixed external programs --------------------------------------------
// Runs `path` with `arguments` (argv[1..]) directly, never through a shell.
// Returns the exit status, or -1 when the program could not be started (or
// did not exit normally). When `output` is given it receives the program's
// standard output, and its error output is discarded.
int RunProgram(const char* path, std::span<const std::string> arguments, std::string* output = nullptr);

// ---- power and reboot ---------------------------------------------------
void Sync();
int Reboot(int command);

// ---- console ------------------------------------------------------------
// One character of standard input, or EOF.
int ReadInputChar();
// The terminal size of `fd` (TIOCGWINSZ): 0, or -1 when it cannot be asked.
int TerminalSize(int fd, unsigned* rows, unsigned* columns);

// ---- processor, system identity, user, environment ----------------------
void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t registers[4]);
int Uname(struct utsname* name);
uid_t GetUid();
uid_t GetEuid();
// The environment variable's value, or nullptr. The text stays valid until
// the environment changes.
const char* GetEnv(const char* name);
// Processors configured in the system (sysconf(_SC_NPROCESSORS_CONF)).
long ConfiguredProcessorCount();

// ---- clocks and sleeps --------------------------------------------------
time_t Time();
int ClockGetTime(clockid_t clock, struct timespec* now);
int SleepMicroseconds(uint64_t microseconds);
unsigned SleepSeconds(unsigned seconds);

// ---- the process's alarm --------------------------------------------------
// setitimer(ITIMER_REAL, ...): a zero it_value disarms.
int SetIntervalTimer(const struct itimerval* value, struct itimerval* old);
// The handler of SIGALRM (sigaction, restarting interrupted calls).
int SetAlarmHandler(void (*handler)(int));

}  // namespace machine
