// The machine seam over the real system: each call is the system call it
// stands for, nothing more.
#include "machine/machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cpuid.h>

// Forwards device access, physical memory, ports, programs, power and clocks to Linux, mostly as
// one-line calls that leave errno as the kernel or C library set it. The longer functions add what
// a bare call lacks: Poll, RunProgram and SleepMicroseconds carry on after a signal, and
// MapPhysical and UnmapPhysical share the same page rounding. Mapped memory is used between those
// two, through the Load, Store and Copy functions. Almost no state is kept here, so descriptors
// and mappings belong to the caller until handed back. The environ declared below is what
// RunProgram passes to its child.
extern char** environ;

namespace machine {

// Flags go through unchanged, so a caller that wants close-on-exec must pass O_CLOEXEC itself;
// Socket adds its counterpart on its own.
int Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int Close(int fd) {
    return ::close(fd);
}
// Short counts and EINTR reach the caller, as they do from Write; neither retries.
ssize_t Read(int fd, void* buffer, size_t length) {
    return ::read(fd, buffer, length);
}
ssize_t Write(int fd, const void* data, size_t length) {
    return ::write(fd, data, length);
}
off_t Seek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}
int Ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

int Poll(int fd, short events, int timeoutMs) {
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // An error flag alone would make ::poll report 1, so it is turned into -1 with EIO. If a
    // requested event is set as well, the result stays 1 and the caller can still take the pending
    // data. POLLHUP alone also counts as ready.
    if (ready > 0 && (entry.revents & (POLLERR | POLLNVAL)) != 0 && (entry.revents & events) == 0) {
        errno = EIO;
        return -1;
    }
    return ready;
}

int Access(const char* path, int mode) {
    return ::access(path, mode);
}
int Fstat(int fd, struct stat* info) {
    return ::fstat(fd, info);
}

int ListDirectory(const char* path, std::vector<std::string>& names) {
    DIR* directory = ::opendir(path);
    if (directory == nullptr) return -1;
    // Cleared only once the directory is open, so a failed call leaves the caller's list as it
    // was.
    names.clear();
    while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
    ::closedir(directory);
    return 0;
}

int Socket(int domain, int type, int protocol) {
    return ::socket(domain, type | SOCK_CLOEXEC, protocol);
}

// Mappings of /dev/mem keep the page offset of their start, so unmapping
// needs the whole page-aligned span back.
long PageSize() {
    static const long size = ::sysconf(_SC_PAGESIZE);
    return size;
}

void* MapPhysical(uint64_t physical, size_t length, bool writable) {
    const int fd = ::open("/dev/mem", (writable ? O_RDWR : O_RDONLY) | O_SYNC | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const uint64_t page = static_cast<uint64_t>(PageSize());
    // The mask works because the page size is a power of two. With 4096-byte pages, physical
    // 0x7F8E0123 and length 0x20 give base 0x7F8E0000 and span 0x143, and the caller receives the
    // mapping plus 0x123.
    const uint64_t base = physical & ~(page - 1);
    const size_t span = length + static_cast<size_t>(physical - base);
    void* mapped =
        ::mmap(nullptr, span, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, static_cast<off_t>(base));
    // ::close may overwrite errno, so mmap's value is kept across it. The mapping itself outlives
    // the descriptor.
    const int saved = errno;
    ::close(fd);
    if (mapped == MAP_FAILED) {
        errno = saved;
        return nullptr;
    }
    return static_cast<uint8_t*>(mapped) + (physical - base);
}

// Needs the pointer MapPhysical returned and the same length: the offset within the page is
// recovered from the address, so 0x123 plus 0x20 gives back the 0x143 bytes mapped.
int UnmapPhysical(void* address, size_t length) {
    const auto value = reinterpret_cast<uintptr_t>(address);
    const uintptr_t page = static_cast<uintptr_t>(PageSize());
    const uintptr_t base = value & ~(page - 1);
    return ::munmap(reinterpret_cast<void*>(base), length + (value - base));
}

uint8_t Load8(const volatile void* a) {
    return *static_cast<const volatile uint8_t*>(a);
}
uint16_t Load16(const volatile void* a) {
    return *static_cast<const volatile uint16_t*>(a);
}
uint32_t Load32(const volatile void* a) {
    return *static_cast<const volatile uint32_t*>(a);
}
uint64_t Load64(const volatile void* a) {
    return *static_cast<const volatile uint64_t*>(a);
}
void Store8(volatile void* a, uint8_t v) {
    *static_cast<volatile uint8_t*>(a) = v;
}
void Store16(volatile void* a, uint16_t v) {
    *static_cast<volatile uint16_t*>(a) = v;
}
void Store32(volatile void* a, uint32_t v) {
    *static_cast<volatile uint32_t*>(a) = v;
}
void Store64(volatile void* a, uint64_t v) {
    *static_cast<volatile uint64_t*>(a) = v;
}

void CopyFromMapped(void* destination, const volatile void* source, size_t length) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const volatile uint8_t*>(source);
    // The volatile source forces one access per byte, in ascending order, which memcpy would not
    // promise. A register that must be read at its full width needs Load16, Load32 or Load64
    // instead.
    for (size_t i = 0; i < length; ++i) out[i] = in[i];
}

void CopyToMapped(volatile void* destination, const void* source, size_t length) {
    auto* out = static_cast<volatile uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < length; ++i) out[i] = in[i];
}

int PortAccess(uint16_t port, uint32_t count, bool enable) {
    // With a count of 0 the port is ignored and the privilege level covers all ports: 3 grants
    // access, 0 withdraws it.
    if (count == 0) return ::iopl(enable ? 3 : 0);
    return ::ioperm(port, count, enable ? 1 : 0);
}
uint8_t PortIn8(uint16_t port) {
    return ::inb(port);
}
uint16_t PortIn16(uint16_t port) {
    return ::inw(port);
}
uint32_t PortIn32(uint16_t port) {
    return ::inl(port);
}
// The C library's outb, outw and outl take the value first, the reverse of the order here.
void PortOut8(uint16_t port, uint8_t value) {
    ::outb(value, port);
}
void PortOut16(uint16_t port, uint16_t value) {
    ::outw(value, port);
}
void PortOut32(uint16_t port, uint32_t value) {
    ::outl(value, port);
}

int RunProgram(const char* path, std::span<const std::string> arguments, std::string* output) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // argv borrows the caller's strings; the casts only satisfy posix_spawn's signature. The path
    // is used as given, with no PATH search.
    argv.push_back(const_cast<char*>(path));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        // The duplicate on standard output loses close-on-exec, while both original pipe ends keep
        // it and vanish when the child starts its program.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop below would never see end of file.
    if (output != nullptr) ::close(pipeFds[1]);
    if (spawned != 0) {
        if (output != nullptr) ::close(pipeFds[0]);
        // posix_spawn returns its error number rather than setting errno.
        errno = spawned;
        return -1;
    }
    // Drained before waiting: a child that fills the pipe blocks until someone reads, so waiting
    // first could hang both. A read error other than EINTR ends the loop and keeps what has
    // arrived.
    if (output != nullptr) {
        output->clear();
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
            if (got > 0) {
                output->append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child killed by a signal has no exit status and gives -1.
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void Sync() {
    ::sync();
}
int Reboot(int command) {
    return ::reboot(command);
}

int ReadInputChar() {
    return std::getchar();
}

int TerminalSize(int fd, unsigned* rows, unsigned* columns) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return -1;
    *rows = size.ws_row;
    *columns = size.ws_col;
    return 0;
}

void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t registers[4]) {
    // The array is filled in the order EAX, EBX, ECX, EDX.
    __cpuid_count(leaf, subleaf, registers[0], registers[1], registers[2], registers[3]);
}

int Uname(struct utsname* name) {
    return ::uname(name);
}
uid_t GetUid() {
    return ::getuid();
}
uid_t GetEuid() {
    return ::geteuid();
}
const char* GetEnv(const char* name) {
    return std::getenv(name);
}
long ConfiguredProcessorCount() {
    return ::sysconf(_SC_NPROCESSORS_CONF);
}

time_t Time() {
    return ::time(nullptr);
}
int ClockGetTime(clockid_t clock, struct timespec* now) {
    return ::clock_gettime(clock, now);
}

int SleepMicroseconds(uint64_t microseconds) {
    // 2500000 microseconds become 2 s and 500000000 ns; the remainder keeps tv_nsec below the
    // limit nanosleep accepts.
    timespec wait{.tv_sec = static_cast<time_t>(microseconds / 1000000),
                  .tv_nsec = static_cast<long>((microseconds % 1000000) * 1000)};
    // When interrupted, nanosleep writes the time left into wait, so the next round sleeps only
    // the rest.
    while (::nanosleep(&wait, &wait) != 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

// A signal ends this sleep early, and the unslept seconds are returned.
unsigned SleepSeconds(unsigned seconds) {
    return ::sleep(seconds);
}

int SetIntervalTimer(const struct itimerval* value, struct itimerval* old) {
    return ::setitimer(ITIMER_REAL, value, old);
}

int SetAlarmHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART does not cover poll or nanosleep, which still fail with EINTR when the alarm
    // fires; hence the loops in Poll and SleepMicroseconds.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGALRM, &action, nullptr);
}

}  // namespace machine
