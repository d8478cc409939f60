// The simulated machine: an in-process model of everything the machine seam
// reaches. Tests and simulator builds link it in place of the Linux side of
// the seam; the seam's calls land on sim::Current().
//
// Nothing here touches the real system: unknown paths do not exist, programs
// that were not scripted cannot be started, reboot and sync are only
// recorded, and time is a virtual clock that sleeps and waits advance.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// ---- virtual clock --------------------------------------------------------
class VirtualClock {
public:
    // Real time starts at 2026-01-01 00:00:00 UTC unless a description says otherwise.
    static constexpr int64_t kDefaultEpochSeconds = 1767225600;

    // What one read of a clock by the program costs: a loop that polls the
    // clock without ever sleeping still reaches its deadline, 100,000 reads
    // to the virtual second.
    static constexpr uint64_t kReadStepNs = 10'000;

    uint64_t MonotonicNs() const { return monotonicNs_; }
    int64_t RealtimeNs() const { return realtimeBaseNs_ + static_cast<int64_t>(monotonicNs_); }
    void Advance(uint64_t ns) {
        monotonicNs_ += ns;
        if (!observers_.empty()) Notify();
    }
    void AdvanceMs(uint64_t ms) { Advance(ms * 1000000ULL); }
    // Moves time forward to `monotonicNs` (never backwards).
    void AdvanceTo(uint64_t monotonicNs) {
        if (monotonicNs <= monotonicNs_) return;
        monotonicNs_ = monotonicNs;
        if (!observers_.empty()) Notify();
    }

    // For a device that acts at a virtual time while the program only polls memory: `observer` hears the new time
    // after each move forward for as long as the returned token lives (dropping it removes the observer, so that
    // an owner dying with the machine needs no clock). Time moved from inside an observer notifies no one again.
    using Observer = std::function<void(uint64_t monotonicNs)>;
    [[nodiscard]] std::shared_ptr<Observer> Observe(Observer observer) {
        auto token = std::make_shared<Observer>(std::move(observer));
        observers_.push_back(token);
        return token;
    }
    void SetRealtimeSeconds(int64_t epochSeconds) {
        realtimeBaseNs_ = epochSeconds * 1000000000LL - static_cast<int64_t>(monotonicNs_);
    }

private:
    void Notify() {
        if (notifying_) return;
        notifying_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{notifying_};
        for (size_t i = 0; i < observers_.size();) {
            if (const std::shared_ptr<Observer> observer = observers_[i].lock()) {
                (*observer)(monotonicNs_);
                ++i;
            } else {
                observers_.erase(observers_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    uint64_t monotonicNs_ = 1000ULL * 1000000000ULL;
    int64_t realtimeBaseNs_ = kDefaultEpochSeconds * 1000000000LL - 1000LL * 1000000000LL;
    std::vector<std::weak_ptr<Observer>> observers_;
    bool notifying_ = false;
};

// ---- record of what the program did to the machine ------------------------
struct Event {
    std::string kind;                    // "program", "sync", "reboot", "write", ...
    std::string subject;                 // program or file path, device, client
    std::vector<std::string> arguments;  // program arguments
    std::vector<uint8_t> data;           // bytes written or sent
    int64_t value = 0;                   // request code, reboot command, port, ...
    uint64_t timeNs = 0;                 // virtual monotonic time of the event
};

class Record {
public:
    void Add(Event event) {
        if (!ignored_.empty() && IsIgnored(event.kind)) return;
        events_.push_back(std::move(event));
    }
    // Events of `kind` are no longer kept, for a test whose code makes millions of them (a wait that times out,
    // each poll a driver request) and reads none: kept, they take gigabytes.
    void Ignore(std::string kind) { ignored_.push_back(std::move(kind)); }
    const std::vector<Event>& Events() const { return events_; }
    std::vector<Event> OfKind(std::string_view kind) const;
    size_t Count(std::string_view kind) const;
    void Clear() { events_.clear(); }
    // The record as JSON text, one object per event.
    std::string ToJson() const;

private:
    bool IsIgnored(std::string_view kind) const;

    std::vector<Event> events_;
    std::vector<std::string> ignored_;
};

// ---- files and device nodes ----------------------------------------------
// One open instance of a node. Defaults answer as an object that supports
// nothing; errors are negative errno values.
class OpenFile {
public:
    virtual ~OpenFile() = default;
    virtual ssize_t Read(std::span<uint8_t> buffer);
    virtual ssize_t Write(std::span<const uint8_t> data);
    virtual off_t Seek(off_t offset, int whence);
    virtual int Ioctl(unsigned long request, void* argument);
    // When the file becomes ready for `events`: a virtual monotonic time (a
    // time not later than now means ready now), or nullopt for never.
    virtual std::optional<uint64_t> ReadyAt(short events);

    // The file type fstat reports: plain files of the model are regular,
    // everything else counts as a device node.
    mode_t fileType = S_IFCHR;
};

class Node {
public:
    virtual ~Node() = default;
    // Opens the node: the open file, or nullptr with a positive errno in `error`.
    virtual std::unique_ptr<OpenFile> Open(int flags, int& error) = 0;
};

// A plain file of the model (a sysfs or /proc file): its content, whether it
// may be written, and an open failure to inject.
class FileNode : public Node {
public:
    FileNode(std::string path, std::string content, bool writable)
        : path_(std::move(path)), content_(std::move(content)), writable_(writable) {}
    std::unique_ptr<OpenFile> Open(int flags, int& error) override;

    const std::string& Path() const { return path_; }
    std::string& Content() { return content_; }
    bool Writable() const { return writable_; }
    void SetWritable(bool writable) { writable_ = writable; }
    // Every open fails with this errno while it is not 0.
    void FailOpen(int error) { openError_ = error; }
    // Reads fail with this errno while it is not 0.
    void FailRead(int error) { readError_ = error; }
    int ReadError() const { return readError_; }
    // A write accepts at most this many bytes per call (to model short writes).
    void LimitWrite(std::optional<size_t> limit) { writeLimit_ = limit; }
    std::optional<size_t> WriteLimit() const { return writeLimit_; }

private:
    std::string path_;
    std::string content_;
    bool writable_;
    int openError_ = 0;
    int readError_ = 0;
    std::optional<size_t> writeLimit_;
};

// ---- external programs ----------------------------------------------------
struct ProgramResult {
    int exitStatus = 0;
    std::string output;
};
// A scripted program: nullopt means it could not be started.
using ProgramHandler = std::function<std::optional<ProgramResult>(std::span<const std::string> arguments)>;

// ---- sockets ----------------------------------------------------------------
// Opens a socket of the model: the open file, or nullptr with a positive
// errno in `error`.
using SocketHandler = std::function<std::unique_ptr<OpenFile>(int domain, int type, int protocol, int& error)>;

// ---- physical memory and registers ---------------------------------------
// A register block's model: it sees every load and store with its width.
class RegisterBlock {
public:
    virtual ~RegisterBlock() = default;
    virtual uint64_t Read(uint64_t offset, unsigned width) = 0;
    virtual void Write(uint64_t offset, unsigned width, uint64_t value) = 0;
};

// A register block whose place in physical memory moves or stops decoding
// (a PCI function's BAR): the machine asks where it is at every mapping and
// every access, so a mapping made before the block moved reads all ones, as
// a real bus answers where nothing decodes, and its writes are dropped.
class RegisterWindow {
public:
    struct Place {
        uint64_t base = 0;
        uint64_t length = 0;
        bool decoding = false;  // off: the window can be mapped but nothing answers
    };
    virtual ~RegisterWindow() = default;
    virtual Place Where() const = 0;
    virtual RegisterBlock& Registers() = 0;
};

// Port I/O model: reads answer `read` (all ones when absent); every write is
// recorded as a "port_out" event and passed to `write` when present.
struct PortHandler {
    std::function<uint32_t(uint16_t port, unsigned width)> read;
    std::function<void(uint16_t port, unsigned width, uint32_t value)> write;
};

// ---- the machine ----------------------------------------------------------
class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    VirtualClock& Clock() { return clock_; }
    Record& GetRecord() { return record_; }

    // Files and nodes, by absolute path.
    FileNode& AddFile(const std::string& path, std::string content, bool writable = false);
    void AddNode(const std::string& path, std::shared_ptr<Node> node);
    void RemoveNode(const std::string& path);
    Node* FindNode(const std::string& path) const;
    FileNode* FindFile(const std::string& path) const;
    // Names directly below `directory` (files and implied folders), sorted.
    // The seam's listing gives them in no sorted order, as sysfs does.
    std::vector<std::string> ListDirectory(const std::string& directory) const;

    // Programs, by the exact path the code runs.
    void SetProgram(const std::string& path, ProgramHandler handler);
    void SetProgramResult(const std::string& path, int exitStatus, std::string output = {});
    void RemoveProgram(const std::string& path);

    // Sockets. Without a handler a socket opens and every request on it
    // fails with ENODEV, as on a machine without network interfaces.
    void SetSocketHandler(SocketHandler handler);

    // Console: scripted standard input (the default: empty, so end of input)
    // or the process's real standard input; the terminal size, if any.
    void SetInput(std::string text);
    void UseRealInput();
    void SetTerminalSize(unsigned rows, unsigned columns);
    void RemoveTerminal();

    // Identity.
    void SetUname(std::string sysname, std::string release, std::string machine);
    void SetUid(uid_t uid);
    void SetEnv(const std::string& name, std::string value);
    void UnsetEnv(const std::string& name);
    void SetCpuid(uint32_t leaf, uint32_t subleaf, std::array<uint32_t, 4> registers);

    // The answer of the reboot call (the real one only returns on refusal).
    void SetRebootResult(int result, int error = 0);

    // Physical memory: plain memory regions and register blocks. Mappings of
    // plain memory are its bytes; a mapping of registers is a range of
    // physical addresses whose every load and store the machine resolves to
    // whatever decodes there at that moment.
    void AddMemory(uint64_t base, std::vector<uint8_t> bytes);
    void AddRegisterBlock(uint64_t base, uint64_t length, std::shared_ptr<RegisterBlock> model);
    // Held weakly: a window leaves when its owner drops it or removes it.
    void AddRegisterWindow(const std::shared_ptr<RegisterWindow>& window);
    void RemoveRegisterWindow(const RegisterWindow* window);
    // The bytes of plain memory at [address, address + length), if described.
    std::span<uint8_t> Memory(uint64_t address, size_t length);
    // Every mapping of physical memory through the seam (/dev/mem, and the
    // kernel driver's mapping requests, which map through it) that touches
    // [base, base + length) fails with `error`, whatever lies there; an
    // error of 0 lifts the fault of that range.
    void FailMappings(uint64_t base, uint64_t length, int error);

    void SetPortHandler(PortHandler handler);

    // The process's real-time interval timer and its alarm-signal handler.
    // Simulated sleeps that pass the deadline run the handler, as the signal
    // would interrupt a real sleep; a handler is not re-entered.
    struct IntervalTimer {
        uint64_t deadlineNs = 0;  // virtual monotonic time of the next alarm; 0 disarmed
        uint64_t intervalNs = 0;  // 0: one alarm only
        void (*handler)(int) = nullptr;
        bool inHandler = false;
        int armError = 0;  // setitimer fails with this errno while not 0
        size_t fired = 0;  // alarms delivered so far
    };
    IntervalTimer& Alarm() { return alarm_; }
    void FailIntervalTimer(int error) { alarm_.armError = error; }

    // What the system reports as its configured processors (default 4).
    void SetProcessorCount(long count) { processorCount_ = count; }
    long ProcessorCount() const { return processorCount_; }

    // The model's state, for the seam's side of the simulator.
    struct Impl;
    Impl& State() { return *impl_; }

private:
    VirtualClock clock_;
    Record record_;
    IntervalTimer alarm_;
    long processorCount_ = 4;
    std::unique_ptr<Impl> impl_;
};

// The machine the seam talks to. At first use a simulator build loads the
// description named by ZELM_SIM_MACHINE and, when ZELM_SIM_RECORD names a
// file, writes the record there at exit.
Machine& Current();
// Replaces the current machine by a fresh default one and returns it.
Machine& Reset();

// Builds a machine from a JSON description (see docs/simulator.md). Throws
// std::runtime_error with a readable message on a malformed description.
void LoadDescription(Machine& machine, std::string_view json);
void LoadDescriptionFile(Machine& machine, const std::string& path);

}  // namespace sim
