// The machine seam's simulated side: every call lands on sim::Current().
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/little_endian.h"
#include "machine/machine.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_machine_impl.h"

namespace machine {

namespace {

// Carries out the machine namespace's system-style calls on the simulated machine that
// sim::Current() returns. Open and Socket put sim::OpenFile objects into one descriptor table, and
// the other file calls find them there by number. Physical mappings lead either to the model's
// memory or to a shadow buffer whose addresses the load and store functions turn into register
// accesses. Time is virtual: sleeps, clock reads and Poll move the clock forward, and alarms are
// delivered inside the sleeps and clock reads. Failures follow the system-call habit of setting
// errno and returning -1 or null.
sim::Machine::Impl& State() {
    return sim::Current().State();
}

// Stamps the event with the current virtual time before adding it to the machine's record, so
// callers leave timeNs unset.
void Note(sim::Event event) {
    sim::Machine& m = sim::Current();
    event.timeNs = m.Clock().MonotonicNs();
    m.GetRecord().Add(std::move(event));
}

// Descriptors of simulated files start well above the process's own, so a
// mix-up between the two shows at once.
constexpr int kFirstDescriptor = 100;

// The table keeps ownership. The pointer returned is valid until Close erases the entry, and null
// means the descriptor is not open.
sim::OpenFile* FileOf(int fd) {
    auto& files = State().files;
    auto found = files.find(fd);
    return found == files.end() ? nullptr : found->second.get();
}

// Sets errno and hands back the failure value in one expression. T is deduced from that value,
// which is why callers with wider results write ssize_t{-1} or off_t{-1}.
template <typename T>
T Fail(int error, T result) {
    errno = error;
    return result;
}

// A negative errno from the model becomes -1 with errno, as a system call.
template <typename T>
T Answer(T result) {
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

}  // namespace

namespace {

// Takes ownership and gives out the lowest free number from kFirstDescriptor up. With 100 and 101
// open, closing 100 makes the next file 100 again, as a real descriptor table would.
int Install(std::unique_ptr<sim::OpenFile> file) {
    auto& files = State().files;
    int fd = kFirstDescriptor;
    while (files.count(fd) != 0) ++fd;
    files[fd] = std::move(file);
    return fd;
}

// The socket of a machine without network interfaces.
class NoInterfaceSocket : public sim::OpenFile {
public:
    NoInterfaceSocket() { fileType = S_IFSOCK; }
    // Ioctl below passes this through Answer, so the caller sees -1 with errno set to ENODEV.
    int Ioctl(unsigned long, void*) override { return -ENODEV; }
};

}  // namespace

int Socket(int domain, int type, int protocol) {
    auto& handler = State().socketHandler;
    if (!handler) return Install(std::make_unique<NoInterfaceSocket>());
    int error = 0;
    std::unique_ptr<sim::OpenFile> file = handler(domain, type, protocol, error);
    // A handler may return no file without naming a reason; EIO then keeps errno from being 0 on a
    // failure.
    if (!file) return Fail(error != 0 ? error : EIO, -1);
    return Install(std::move(file));
}

int Open(const char* path, int flags, mode_t) {
    if (path == nullptr) return Fail(EFAULT, -1);
    sim::Node* node = sim::Current().FindNode(path);
    if (node == nullptr) return Fail(ENOENT, -1);
    int error = 0;
    std::unique_ptr<sim::OpenFile> file = node->Open(flags, error);
    if (!file) return Fail(error != 0 ? error : EIO, -1);
    // Only file nodes are marked as regular files here. Other nodes keep the type their own Open
    // gave the object, and Fstat reports it later.
    if (dynamic_cast<sim::FileNode*>(node) != nullptr) file->fileType = S_IFREG;
    return Install(std::move(file));
}

int Close(int fd) {
    auto& files = State().files;
    if (files.erase(fd) == 0) return Fail(EBADF, -1);
    return 0;
}

ssize_t Read(int fd, void* buffer, size_t length) {
    // Standard input is not in the descriptor table. It is served one line at a time, like a
    // terminal: the loop stops after a newline, at the end of input or when the buffer is full,
    // and 0 means the input has ended.
    if (fd == STDIN_FILENO) {
        size_t count = 0;
        auto* out = static_cast<unsigned char*>(buffer);
        while (count < length) {
            const int c = ReadInputChar();
            if (c == EOF) break;
            out[count++] = static_cast<unsigned char>(c);
            if (c == '\n') break;
        }
        return static_cast<ssize_t>(count);
    }
    sim::OpenFile* file = FileOf(fd);
    if (file == nullptr) return Fail(EBADF, ssize_t{-1});
    return Answer(file->Read({static_cast<uint8_t*>(buffer), length}));
}

ssize_t Write(int fd, const void* data, size_t length) {
    sim::OpenFile* file = FileOf(fd);
    if (file == nullptr) return Fail(EBADF, ssize_t{-1});
    return Answer(file->Write({static_cast<const uint8_t*>(data), length}));
}

off_t Seek(int fd, off_t offset, int whence) {
    sim::OpenFile* file = FileOf(fd);
    if (file == nullptr) return Fail(EBADF, off_t{-1});
    return Answer(file->Seek(offset, whence));
}

int Ioctl(int fd, unsigned long request, void* argument) {
    sim::OpenFile* file = FileOf(fd);
    if (file == nullptr) return Fail(EBADF, -1);
    return Answer(file->Ioctl(request, argument));
}

// Waits in virtual time: instead of blocking, it moves the clock to the moment the file becomes
// ready or to the deadline, whichever comes first. It returns 1 for ready and 0 for a timeout, and
// does not report which events fired.
int Poll(int fd, short events, int timeoutMs) {
    sim::OpenFile* file = FileOf(fd);
    if (file == nullptr) return Fail(EBADF, -1);
    sim::VirtualClock& clock = sim::Current().Clock();
    // Empty means the file will not become ready for these events; a time at or before now means
    // it is ready already, and the clock then stays put.
    const std::optional<uint64_t> readyAt = file->ReadyAt(events);
    const uint64_t now = clock.MonotonicNs();
    if (readyAt && *readyAt <= now) return 1;
    if (timeoutMs < 0) {
        if (readyAt) {
            clock.AdvanceTo(*readyAt);
            return 1;
        }
        // Nothing will ever arrive: a real wait would never end.
        return Fail(EDEADLK, -1);
    }
    // At 5,000,000 ns a timeout of 20 ms gives a deadline of 25,000,000 ns. Becoming ready exactly
    // at the deadline still counts as ready.
    const uint64_t deadline = now + static_cast<uint64_t>(timeoutMs) * 1000000ULL;
    if (readyAt && *readyAt <= deadline) {
        clock.AdvanceTo(*readyAt);
        return 1;
    }
    clock.AdvanceTo(deadline);
    return 0;
}

int Access(const char* path, int mode) {
    if (path == nullptr) return Fail(EFAULT, -1);
    sim::Node* node = sim::Current().FindNode(path);
    if (node == nullptr) return Fail(ENOENT, -1);
    // Only write permission is examined, and only for file nodes. For read, execute and plain
    // existence tests, finding the node is enough.
    if ((mode & W_OK) != 0) {
        if (auto* file = dynamic_cast<sim::FileNode*>(node); file && !file->Writable()) return Fail(EACCES, -1);
    }
    return 0;
}

// Fills in just the file type, fixed 0644 permission bits and a link count of 1. All other
// members, the size included, read as 0.
int Fstat(int fd, struct stat* info) {
    sim::OpenFile* file = FileOf(fd);
    if (file == nullptr) return Fail(EBADF, -1);
    if (info == nullptr) return Fail(EFAULT, -1);
    *info = {};
    info->st_mode = file->fileType | 0644;
    info->st_nlink = 1;
    return 0;
}

namespace {

// FNV-1a: a fixed order that has nothing to do with the names' sorting.
uint32_t NameHash(std::string_view name) {
    uint32_t hash = 2166136261u;
    // The multiplication wraps modulo 2^32, as the hash intends. The cast to uint8_t keeps bytes
    // above 127 from being sign-extended on platforms where char is signed.
    for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash;
}

}  // namespace

// A folder exists while some node lies below it: the model has no empty ones.
// Its entries come in the order of a hash of their names, as sysfs lists
// them, so that nothing comes to rely on a sorted listing.
int ListDirectory(const char* path, std::vector<std::string>& names) {
    if (path == nullptr) return Fail(EFAULT, -1);
    sim::Machine& m = sim::Current();
    // A path that is itself a node is not a folder, hence ENOTDIR before the listing is tried.
    if (m.FindNode(path) != nullptr) return Fail(ENOTDIR, -1);
    std::vector<std::string> below = m.ListDirectory(path);
    if (below.empty()) return Fail(ENOENT, -1);
    // Stable, so names whose hashes collide keep the order in which the model listed them and the
    // result stays repeatable.
    std::stable_sort(below.begin(), below.end(),
                     [](const std::string& a, const std::string& b) { return NameHash(a) < NameHash(b); });
    names = {".", ".."};
    names.insert(names.end(), below.begin(), below.end());
    return 0;
}

long PageSize() {
    return 4096;
}

void* MapPhysical(uint64_t physical, size_t length, bool) {
    auto& state = State();
    if (length == 0) return Fail(EINVAL, static_cast<void*>(nullptr));
    // The model can refuse a mapping with an errno of its own; this is asked before memory or
    // registers are considered.
    if (const int error = state.MappingError(physical, length); error != 0) {
        return Fail(error, static_cast<void*>(nullptr));
    }
    void* address = nullptr;
    // Ordinary memory is handed out directly, so loads and stores through the mapping reach the
    // model's own bytes.
    if (auto bytes = sim::Current().Memory(physical, length); !bytes.empty()) {
        address = bytes.data();
    } else if (state.HoldsRegisters(physical, length)) {
        // Registers have no bytes to point at. The shadow buffer supplies a unique host address
        // range, and the mapping is stored under its start. Moving the unique_ptr into the map
        // does not move the buffer, so the address stays valid.
        auto mapping = std::make_unique<sim::DeviceMapping>();
        mapping->physical = physical;
        mapping->shadow.assign(length, 0);
        address = mapping->shadow.data();
        state.deviceMappings[reinterpret_cast<uintptr_t>(address)] = std::move(mapping);
    }
    if (address == nullptr) return Fail(EFAULT, static_cast<void*>(nullptr));
    state.mappings[reinterpret_cast<uintptr_t>(address)] = length;
    return address;
}

// Expects the exact address MapPhysical returned, and a second call for it fails with EINVAL. The
// length is ignored. For plain memory the second erase finds nothing; for registers it frees the
// shadow buffer.
int UnmapPhysical(void* address, size_t) {
    auto& state = State();
    const auto host = reinterpret_cast<uintptr_t>(address);
    if (state.mappings.erase(host) == 0) return Fail(EINVAL, -1);
    state.deviceMappings.erase(host);
    return 0;
}

namespace {

// An address that translates to a physical one is answered by the block decoding it, with the full
// access width, so a 32-bit load is one 4-byte register read. Any other address is read as plain
// memory; memcpy avoids alignment trouble.
template <typename T>
T LoadAt(const volatile void* address) {
    auto& state = State();
    if (const auto physical = state.PhysicalOf(address)) {
        const auto [block, offset] = state.DecoderAt(*physical, sizeof(T));
        // Nothing decodes there: the bus answers all ones.
        return block == nullptr ? static_cast<T>(~T{0}) : static_cast<T>(block->Read(offset, sizeof(T)));
    }
    T value;
    std::memcpy(&value, const_cast<const void*>(address), sizeof(T));
    return value;
}

template <typename T>
void StoreAt(volatile void* address, T value) {
    auto& state = State();
    if (const auto physical = state.PhysicalOf(address)) {
        const auto [block, offset] = state.DecoderAt(*physical, sizeof(T));
        // A store that no block decodes is dropped, the counterpart of the all-ones answer on a
        // load.
        if (block != nullptr) block->Write(offset, sizeof(T), value);
        return;
    }
    std::memcpy(const_cast<void*>(address), &value, sizeof(T));
}

}  // namespace

uint8_t Load8(const volatile void* a) {
    return LoadAt<uint8_t>(a);
}
uint16_t Load16(const volatile void* a) {
    return LoadAt<uint16_t>(a);
}
uint32_t Load32(const volatile void* a) {
    return LoadAt<uint32_t>(a);
}
uint64_t Load64(const volatile void* a) {
    return LoadAt<uint64_t>(a);
}
void Store8(volatile void* a, uint8_t v) {
    StoreAt(a, v);
}
void Store16(volatile void* a, uint16_t v) {
    StoreAt(a, v);
}
void Store32(volatile void* a, uint32_t v) {
    StoreAt(a, v);
}
void Store64(volatile void* a, uint64_t v) {
    StoreAt(a, v);
}

// Goes byte by byte through LoadAt, so on a register mapping a copy of 4 bytes makes four 1-byte
// reads, not one 4-byte read.
void CopyFromMapped(void* destination, const volatile void* source, size_t length) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const volatile uint8_t*>(source);
    for (size_t i = 0; i < length; ++i) out[i] = LoadAt<uint8_t>(in + i);
}

void CopyToMapped(volatile void* destination, const void* source, size_t length) {
    auto* out = static_cast<volatile uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < length; ++i) StoreAt<uint8_t>(out + i, in[i]);
}

// Grants or refuses by user id alone: root gets 0, anyone else EPERM. The port range and the
// on/off flag are ignored, and nothing is remembered for the later port calls.
int PortAccess(uint16_t, uint32_t, bool) {
    if (State().uid != 0) return Fail(EPERM, -1);
    return 0;
}

namespace {

// Without a read handler the ports answer all ones in the width asked for, as a bus with no device
// does.
uint32_t PortRead(uint16_t port, unsigned width) {
    auto& ports = State().ports;
    if (ports.read) return ports.read(port, width);
    return width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
}

void PortWrite(uint16_t port, unsigned width, uint32_t value) {
    // Encodes all four bytes in little-endian order and then cuts to the width: a 16-bit write of
    // 0x1234 becomes 34 12 00 00 and is recorded as 34 12. The event is added before the handler
    // runs, so it precedes anything the handler records.
    std::vector<uint8_t> bytes(4);
    le::Write32(bytes, 0, value);
    bytes.resize(width);
    Note({.kind = "port_out", .subject = std::to_string(width), .data = bytes, .value = port});
    auto& ports = State().ports;
    if (ports.write) ports.write(port, width, value);
}

}  // namespace

uint8_t PortIn8(uint16_t port) {
    return static_cast<uint8_t>(PortRead(port, 1));
}
uint16_t PortIn16(uint16_t port) {
    return static_cast<uint16_t>(PortRead(port, 2));
}
uint32_t PortIn32(uint16_t port) {
    return PortRead(port, 4);
}
void PortOut8(uint16_t port, uint8_t value) {
    PortWrite(port, 1, value);
}
void PortOut16(uint16_t port, uint16_t value) {
    PortWrite(port, 2, value);
}
void PortOut32(uint16_t port, uint32_t value) {
    PortWrite(port, 4, value);
}

// Records the attempt first, so even a program the model lacks leaves an event. A missing entry
// and a handler that returns no result both look like a missing executable; otherwise the exit
// status is returned.
int RunProgram(const char* path, std::span<const std::string> arguments, std::string* output) {
    Note({.kind = "program", .subject = path, .arguments = {arguments.begin(), arguments.end()}});
    auto& programs = State().programs;
    auto found = programs.find(path);
    if (found == programs.end()) return Fail(ENOENT, -1);
    std::optional<sim::ProgramResult> result = found->second(arguments);
    if (!result) return Fail(ENOENT, -1);
    if (output != nullptr) *output = result->output;
    return result->exitStatus;
}

void Sync() {
    Note({.kind = "sync"});
}

// The command is recorded whether or not the model refuses it. The call returns to its caller even
// on success, and errno is touched only when the configured result is not 0.
int Reboot(int command) {
    Note({.kind = "reboot", .value = command});
    auto& state = State();
    if (state.rebootResult != 0) errno = state.rebootError;
    return state.rebootResult;
}

int ReadInputChar() {
    auto& state = State();
    // Scripted input replaces the process's real standard input when it is set. An empty script is
    // still a script and gives EOF at once.
    if (!state.input) return std::getchar();
    if (state.inputPosition >= state.input->size()) return EOF;
    // The cast keeps byte 0xFF distinct from EOF: it is returned as 255 and not as -1.
    return static_cast<unsigned char>((*state.input)[state.inputPosition++]);
}

int TerminalSize(int, unsigned* rows, unsigned* columns) {
    auto& terminal = State().terminal;
    if (!terminal) return Fail(ENOTTY, -1);
    *rows = terminal->first;
    *columns = terminal->second;
    return 0;
}

// A leaf and subleaf pair that the machine does not define gives four zero registers.
void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t registers[4]) {
    auto& cpuid = State().cpuid;
    auto found = cpuid.find({leaf, subleaf});
    for (int i = 0; i < 4; ++i) registers[i] = found == cpuid.end() ? 0 : found->second[i];
}

// Clears the whole structure first, then fills each field with snprintf, which cuts long names and
// always ends them with a zero byte.
int Uname(struct utsname* name) {
    if (name == nullptr) return Fail(EFAULT, -1);
    auto& state = State();
    std::memset(name, 0, sizeof *name);
    std::snprintf(name->sysname, sizeof name->sysname, "%s", state.sysname.c_str());
    std::snprintf(name->nodename, sizeof name->nodename, "%s", "simulated");
    std::snprintf(name->release, sizeof name->release, "%s", state.release.c_str());
    std::snprintf(name->version, sizeof name->version, "%s", "#1 SMP");
    std::snprintf(name->machine, sizeof name->machine, "%s", state.machineType.c_str());
    return 0;
}

uid_t GetUid() {
    return State().uid;
}
uid_t GetEuid() {
    return State().uid;
}

// The pointer refers to the string held in the machine's environment, so it must not be used after
// that entry is changed or removed.
const char* GetEnv(const char* name) {
    if (name == nullptr) return nullptr;
    auto& environment = State().environment;
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
}

long ConfiguredProcessorCount() {
    return sim::Current().ProcessorCount();
}

namespace {

// Moves the clock to `target`, delivering every alarm whose deadline lies
// on the way at its own time.
void SleepUntil(uint64_t target) {
    sim::Machine& m = sim::Current();
    sim::Machine::IntervalTimer& alarm = m.Alarm();
    // The reference makes changes by the handler visible here. With a deadline of 10, an interval
    // of 10 and a target of 35, the handler runs at 10, 20 and 30 and the deadline is left at 40.
    while (alarm.deadlineNs != 0 && alarm.deadlineNs <= target && !alarm.inHandler) {
        m.Clock().AdvanceTo(alarm.deadlineNs);
        // Moved on before the handler runs, so a handler that rearms or stops the timer has the
        // last word. An interval of 0 makes the alarm one-shot, as deadline 0 means disarmed.
        alarm.deadlineNs = alarm.intervalNs == 0 ? 0 : alarm.deadlineNs + alarm.intervalNs;
        ++alarm.fired;
        if (alarm.handler == nullptr) continue;
        // A handler may itself read the clock or sleep, which comes back into SleepUntil. The flag
        // makes that inner call only advance the time instead of running the handler again.
        alarm.inHandler = true;
        alarm.handler(SIGALRM);
        alarm.inHandler = false;
    }
    m.Clock().AdvanceTo(target);
}

// A clock read answers the time it was taken and then costs its step.
void ClockReadTakesTime() {
    SleepUntil(sim::Current().Clock().MonotonicNs() + sim::VirtualClock::kReadStepNs);
}

uint64_t ToNs(const timeval& value) {
    return static_cast<uint64_t>(value.tv_sec) * 1000000000ULL + static_cast<uint64_t>(value.tv_usec) * 1000ULL;
}

// Fractions of a microsecond are cut off: 1,500,000,999 ns becomes 1 s and 500,000 us.
timeval ToTimeval(uint64_t ns) {
    return {.tv_sec = static_cast<time_t>(ns / 1000000000ULL),
            .tv_usec = static_cast<suseconds_t>((ns % 1000000000ULL) / 1000ULL)};
}

}  // namespace

time_t Time() {
    const auto now = static_cast<time_t>(sim::Current().Clock().RealtimeNs() / 1000000000LL);
    ClockReadTakesTime();
    return now;
}

int ClockGetTime(clockid_t clock, struct timespec* now) {
    if (now == nullptr) return Fail(EFAULT, -1);
    const sim::VirtualClock& virtualClock = sim::Current().Clock();
    // The two realtime clocks share one source; any other clock id is answered with monotonic
    // time.
    const bool realtime = clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
    const int64_t ns = realtime ? virtualClock.RealtimeNs() : static_cast<int64_t>(virtualClock.MonotonicNs());
    now->tv_sec = static_cast<time_t>(ns / 1000000000LL);
    now->tv_nsec = static_cast<long>(ns % 1000000000LL);
    ClockReadTakesTime();
    return 0;
}

// Sleeps the full span even when alarms fire on the way, so it always reports success and no
// remaining time.
int SleepMicroseconds(uint64_t microseconds) {
    SleepUntil(sim::Current().Clock().MonotonicNs() + microseconds * 1000ULL);
    return 0;
}

unsigned SleepSeconds(unsigned seconds) {
    SleepUntil(sim::Current().Clock().MonotonicNs() + static_cast<uint64_t>(seconds) * 1000000000ULL);
    return 0;
}

int SetIntervalTimer(const struct itimerval* value, struct itimerval* old) {
    sim::Machine& m = sim::Current();
    sim::Machine::IntervalTimer& alarm = m.Alarm();
    // Lets the model make arming fail with a chosen errno, before the arguments are looked at and
    // with the timer left unchanged.
    if (alarm.armError != 0) return Fail(alarm.armError, -1);
    if (value == nullptr) return Fail(EFAULT, -1);
    if (value->it_value.tv_usec < 0 || value->it_value.tv_usec >= 1000000 || value->it_interval.tv_usec < 0 ||
        value->it_interval.tv_usec >= 1000000) {
        return Fail(EINVAL, -1);
    }
    const uint64_t now = m.Clock().MonotonicNs();
    // The old setting is reported before it is overwritten, as the time still left and not as a
    // deadline. A disarmed or overdue alarm gives 0.
    if (old != nullptr) {
        old->it_interval = ToTimeval(alarm.intervalNs);
        old->it_value = ToTimeval(alarm.deadlineNs > now ? alarm.deadlineNs - now : 0);
    }
    const uint64_t first = ToNs(value->it_value);
    // A zero first value disarms the timer and drops the interval too; otherwise the relative time
    // becomes an absolute deadline that SleepUntil compares with the clock.
    alarm.deadlineNs = first == 0 ? 0 : now + first;
    alarm.intervalNs = first == 0 ? 0 : ToNs(value->it_interval);
    return 0;
}

// Installs the handler without arming anything. With a null handler, expirations are still counted
// and rescheduled, but nothing is called.
int SetAlarmHandler(void (*handler)(int)) {
    sim::Current().Alarm().handler = handler;
    return 0;
}

}  // namespace machine
