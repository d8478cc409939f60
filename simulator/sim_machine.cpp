// The simulated machine's model: files and nodes, programs, console,
// identity, physical memory, and the record.
#include "simulator/sim_machine.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "simulator/sim_machine_impl.h"

namespace sim {

// ---- record -----------------------------------------------------------------

bool Record::IsIgnored(std::string_view kind) const {
    return std::find(ignored_.begin(), ignored_.end(), kind) != ignored_.end();
}

// Returns copies, so the result stays valid while the program goes on adding events or the record
// is cleared.
std::vector<Event> Record::OfKind(std::string_view kind) const {
    std::vector<Event> found;
    for (const auto& event : events_) {
        if (event.kind == kind) found.push_back(event);
    }
    return found;
}

size_t Record::Count(std::string_view kind) const {
    return static_cast<size_t>(
        std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.kind == kind; }));
}

// Empty arguments, empty data and a zero value are left out, so a reader has to take a missing
// "value" as 0. Data bytes 0x0A 0xFF become "0aff", and times are cut to whole milliseconds.
std::string Record::ToJson() const {
    nlohmann::json events = nlohmann::json::array();
    for (const auto& event : events_) {
        std::string hex;
        hex.reserve(event.data.size() * 2);
        for (uint8_t byte : event.data) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
        nlohmann::json entry = {{"kind", event.kind}, {"subject", event.subject}};
        if (!event.arguments.empty()) entry["arguments"] = event.arguments;
        if (!event.data.empty()) entry["data"] = hex;
        if (event.value != 0) entry["value"] = event.value;
        entry["time_ms"] = event.timeNs / 1000000ULL;
        events.push_back(std::move(entry));
    }
    return nlohmann::json{{"events", events}}.dump(2) + "\n";
}

// ---- open files ---------------------------------------------------------------

ssize_t OpenFile::Read(std::span<uint8_t>) {
    return -EINVAL;
}
ssize_t OpenFile::Write(std::span<const uint8_t>) {
    return -EINVAL;
}
off_t OpenFile::Seek(off_t, int) {
    return -ESPIPE;
}
int OpenFile::Ioctl(unsigned long, void*) {
    return -ENOTTY;
}
// Time 0 is never later than the virtual clock, so a file is always ready unless its class
// overrides this.
std::optional<uint64_t> OpenFile::ReadyAt(short) {
    return 0;
}

namespace {

// Stamps the event with the current machine's clock, replacing any time the caller set. A handle
// knows its node but not its machine, which is why the record is reached through Current().
void RecordEvent(Event event) {
    Machine& machine = Current();
    event.timeNs = machine.Clock().MonotonicNs();
    machine.GetRecord().Add(std::move(event));
}

// An open plain file: a position over the node's content.
class FileHandle : public OpenFile {
public:
    // The handle borrows the node, so the node has to outlive it. Content is not copied: a change
    // made through the node shows up in the next read.
    FileHandle(FileNode& node, int flags) : node_(node), flags_(flags) {}

    ssize_t Read(std::span<uint8_t> buffer) override {
        // The access mode is a field to be masked out, not a set of independent bits, so it is
        // compared as a whole.
        if ((flags_ & O_ACCMODE) == O_WRONLY) return -EBADF;
        if (node_.ReadError() != 0) return -node_.ReadError();
        const std::string& content = node_.Content();
        // A seek, or a truncation through another handle, can leave the position past the end.
        // Returning 0 here also keeps the subtraction below from wrapping.
        if (position_ >= content.size()) return 0;
        const size_t count = std::min(buffer.size(), content.size() - position_);
        std::memcpy(buffer.data(), content.data() + position_, count);
        position_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t Write(std::span<const uint8_t> data) override {
        if ((flags_ & O_ACCMODE) == O_RDONLY) return -EBADF;
        size_t count = data.size();
        // The limit applies per call and gives a short write. The position, the recorded data and
        // the return value all use the reduced count, so a caller that loops continues at the
        // right byte.
        if (node_.WriteLimit()) count = std::min(count, *node_.WriteLimit());
        std::string& content = node_.Content();
        // The end is looked up anew at each write, so an appending handle follows growth made
        // through other handles.
        if ((flags_ & O_APPEND) != 0) position_ = content.size();
        // Writing past the end fills the gap with zeros: with 3 bytes of content and the position
        // at 5, a 2-byte write gives 7 bytes, of which bytes 3 and 4 are zero.
        if (content.size() < position_ + count) content.resize(position_ + count, '\0');
        std::memcpy(content.data() + position_, data.data(), count);
        position_ += count;
        RecordEvent({.kind = "write",
                     .subject = node_.Path(),
                     .data = std::vector<uint8_t>(data.begin(), data.begin() + static_cast<ptrdiff_t>(count))});
        return static_cast<ssize_t>(count);
    }

    // Seeking past the end is allowed, and a refused seek leaves the position alone. With 10 bytes
    // of content, SEEK_END and -4 gives position 6.
    off_t Seek(off_t offset, int whence) override {
        off_t base = 0;
        if (whence == SEEK_CUR) base = static_cast<off_t>(position_);
        if (whence == SEEK_END) base = static_cast<off_t>(node_.Content().size());
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -EINVAL;
        if (base + offset < 0) return -EINVAL;
        position_ = static_cast<size_t>(base + offset);
        return static_cast<off_t>(position_);
    }

private:
    FileNode& node_;
    int flags_;
    size_t position_ = 0;
};

}  // namespace

// An injected error is reported before anything else is looked at. The write permission is checked
// before truncation, so a refused open never empties the file, and `error` is left untouched on
// success.
std::unique_ptr<OpenFile> FileNode::Open(int flags, int& error) {
    if (openError_ != 0) {
        error = openError_;
        return nullptr;
    }
    if ((flags & O_ACCMODE) != O_RDONLY && !writable_) {
        error = EACCES;
        return nullptr;
    }
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) content_.clear();
    return std::make_unique<FileHandle>(*this, flags);
}

// ---- machine --------------------------------------------------------------------

namespace {

// Tells whether [address, address + size) lies inside the range without forming either end, which
// could overflow. The size check has to come before length - size, which would wrap otherwise. For
// base 0x1000 and length 0x100, a 4-byte access fits at 0x10FC (0xFC <= 0xFC) but not at 0x10FD.
bool Within(uint64_t base, uint64_t length, uint64_t address, uint64_t size) {
    return address >= base && size <= length && address - base <= length - size;
}

}  // namespace

// A window counts even while it is not decoding, because it can still be mapped; DecoderAt is
// where decoding matters. The whole range has to lie in one region or window.
bool Machine::Impl::HoldsRegisters(uint64_t physical, uint64_t length) const {
    for (const auto& region : registers) {
        if (Within(region->base, region->length, physical, length)) return true;
    }
    for (const auto& weak : windows) {
        const auto window = weak.lock();
        if (!window) continue;
        const RegisterWindow::Place place = window->Where();
        if (Within(place.base, place.length, physical, length)) return true;
    }
    return false;
}

int Machine::Impl::MappingError(uint64_t physical, uint64_t length) const {
    for (const MappingFault& fault : mappingFaults) {
        // Overlap is tested by the distance between the two starts, so no end address is computed.
        // With a fault at 0x2000, a mapping from 0x1FF0 of length 0x10 only meets it and passes,
        // while length 0x11 touches it. If several faults touch, the one added first decides.
        const bool touches =
            physical >= fault.base ? physical - fault.base < fault.length : fault.base - physical < length;
        if (touches) return fault.error;
    }
    return 0;
}

std::optional<uint64_t> Machine::Impl::PhysicalOf(const volatile void* address) const {
    const auto host = reinterpret_cast<uintptr_t>(address);
    // upper_bound gives the first mapping that starts above the address, so the one before it is
    // the only candidate. The size check then rejects an address in the gap behind that mapping.
    auto after = deviceMappings.upper_bound(host);
    if (after == deviceMappings.begin()) return std::nullopt;
    const DeviceMapping& mapping = *std::prev(after)->second;
    const uintptr_t start = std::prev(after)->first;
    if (host - start >= mapping.shadow.size()) return std::nullopt;
    return mapping.physical + (host - start);
}

// Finds what answers an access at this moment, together with the offset inside it. Fixed blocks
// are searched before windows, and within each list the earlier entry wins. A null model means
// nothing decodes there.
std::pair<std::shared_ptr<RegisterBlock>, uint64_t> Machine::Impl::DecoderAt(uint64_t physical, unsigned width) const {
    for (const auto& region : registers) {
        if (Within(region->base, region->length, physical, width)) return {region->model, physical - region->base};
    }
    for (const auto& weak : windows) {
        const auto window = weak.lock();
        if (!window) continue;
        const RegisterWindow::Place place = window->Where();
        if (place.decoding && Within(place.base, place.length, physical, width)) {
            // The returned pointer refers to the window's registers but shares ownership of the
            // window, so the window cannot disappear while the access is being served.
            return {std::shared_ptr<RegisterBlock>(window, &window->Registers()), physical - place.base};
        }
    }
    return {nullptr, 0};
}

Machine::Machine() : impl_(std::make_unique<Impl>()) {}
// Defined here rather than in the header because destroying the unique_ptr needs the complete Impl
// type.
Machine::~Machine() = default;

// An existing node at the path is replaced. The returned reference stays good only while the node
// lives, so it must not be used after the path is removed or added again, unless someone else
// shares the node.
FileNode& Machine::AddFile(const std::string& path, std::string content, bool writable) {
    auto node = std::make_shared<FileNode>(path, std::move(content), writable);
    FileNode& added = *node;
    impl_->nodes[path] = std::move(node);
    return added;
}

void Machine::AddNode(const std::string& path, std::shared_ptr<Node> node) {
    impl_->nodes[path] = std::move(node);
}

void Machine::RemoveNode(const std::string& path) {
    impl_->nodes.erase(path);
}

Node* Machine::FindNode(const std::string& path) const {
    auto found = impl_->nodes.find(path);
    return found == impl_->nodes.end() ? nullptr : found->second.get();
}

// Null means either that nothing is at the path or that the node there is not a plain file.
FileNode* Machine::FindFile(const std::string& path) const {
    return dynamic_cast<FileNode*>(FindNode(path));
}

std::vector<std::string> Machine::ListDirectory(const std::string& directory) const {
    std::string prefix = directory;
    // The closing slash keeps a listing of /sys/a from also matching /sys/ab.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::vector<std::string> names;
    for (const auto& [path, node] : impl_->nodes) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = path.substr(prefix.size());
        rest = rest.substr(0, rest.find('/'));
        // This only drops neighbouring repeats. Paths visited as a, a-b, a/x give a, a-b, a, so
        // the sort and unique below are still needed.
        if (names.empty() || names.back() != rest) names.push_back(rest);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void Machine::SetProgram(const std::string& path, ProgramHandler handler) {
    impl_->programs[path] = std::move(handler);
}

void Machine::SetSocketHandler(SocketHandler handler) {
    impl_->socketHandler = std::move(handler);
}

// The arguments are ignored and each start gives the same result. Status and output are captured
// by value, so they outlive the caller's copies.
void Machine::SetProgramResult(const std::string& path, int exitStatus, std::string output) {
    impl_->programs[path] = [exitStatus, output](std::span<const std::string>) {
        return std::optional<ProgramResult>(ProgramResult{.exitStatus = exitStatus, .output = output});
    };
}

void Machine::RemoveProgram(const std::string& path) {
    impl_->programs.erase(path);
}

// The position has to go back to 0 with the new text, or reading would start in the middle of it.
void Machine::SetInput(std::string text) {
    impl_->input = std::move(text);
    impl_->inputPosition = 0;
}

// No scripted input at all is what selects the real one; an empty text would still be scripted and
// mean end of input.
void Machine::UseRealInput() {
    impl_->input.reset();
}

void Machine::SetTerminalSize(unsigned rows, unsigned columns) {
    impl_->terminal = {rows, columns};
}
void Machine::RemoveTerminal() {
    impl_->terminal.reset();
}

void Machine::SetUname(std::string sysname, std::string release, std::string machine) {
    impl_->sysname = std::move(sysname);
    impl_->release = std::move(release);
    impl_->machineType = std::move(machine);
}

void Machine::SetUid(uid_t uid) {
    impl_->uid = uid;
}

void Machine::SetEnv(const std::string& name, std::string value) {
    impl_->environment[name] = std::move(value);
}

void Machine::UnsetEnv(const std::string& name) {
    impl_->environment.erase(name);
}

void Machine::SetCpuid(uint32_t leaf, uint32_t subleaf, std::array<uint32_t, 4> registers) {
    impl_->cpuid[{leaf, subleaf}] = registers;
}

void Machine::SetRebootResult(int result, int error) {
    impl_->rebootResult = result;
    impl_->rebootError = error;
}

void Machine::AddMemory(uint64_t base, std::vector<uint8_t> bytes) {
    auto region = std::make_unique<MemoryRegion>();
    region->base = base;
    region->bytes = std::move(bytes);
    impl_->memory.push_back(std::move(region));
}

void Machine::AddRegisterBlock(uint64_t base, uint64_t length, std::shared_ptr<RegisterBlock> model) {
    auto region = std::make_unique<RegisterRegion>();
    region->base = base;
    region->length = length;
    region->model = std::move(model);
    impl_->registers.push_back(std::move(region));
}

void Machine::AddRegisterWindow(const std::shared_ptr<RegisterWindow>& window) {
    // Removing the window first keeps it from being listed twice and moves it behind the others in
    // the search order.
    RemoveRegisterWindow(window.get());
    impl_->windows.push_back(window);
}

void Machine::RemoveRegisterWindow(const RegisterWindow* window) {
    std::erase_if(impl_->windows, [window](const std::weak_ptr<RegisterWindow>& held) {
        const auto locked = held.lock();
        // Entries whose owner is gone are swept out on the same pass, so the list does not grow
        // with dead windows.
        return !locked || locked.get() == window;
    });
}

// The range has to lie within a single region: two adjacent regions are not joined, and an empty
// span comes back instead. Where regions overlap, the one added first is returned. The span is a
// writable view of the machine's own bytes.
std::span<uint8_t> Machine::Memory(uint64_t address, size_t length) {
    for (auto& region : impl_->memory) {
        if (address >= region->base && length <= region->bytes.size() &&
            address - region->base <= region->bytes.size() - length) {
            return {region->bytes.data() + (address - region->base), length};
        }
    }
    return {};
}

void Machine::FailMappings(uint64_t base, uint64_t length, int error) {
    // Only a fault with exactly the same base and length is replaced or lifted; an overlapping
    // range with other bounds stays in force.
    std::erase_if(impl_->mappingFaults,
                  [&](const MappingFault& fault) { return fault.base == base && fault.length == length; });
    if (error != 0) impl_->mappingFaults.push_back({.base = base, .length = length, .error = error});
}

void Machine::SetPortHandler(PortHandler handler) {
    impl_->ports = std::move(handler);
}

// ---- the current machine ------------------------------------------------------

namespace {

std::unique_ptr<Machine>& Slot() {
    static std::unique_ptr<Machine> machine;
    return machine;
}

std::string& RecordPath() {
    static std::string path;
    return path;
}

// Writes the record of whichever machine is current at exit, so events from before a Reset are not
// in it.
void WriteRecordAtExit() {
    auto& machine = Slot();
    if (!machine || RecordPath().empty()) return;
    if (FILE* out = std::fopen(RecordPath().c_str(), "w")) {
        const std::string text = machine->GetRecord().ToJson();
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

}  // namespace

Machine& Current() {
    auto& machine = Slot();
    if (machine) return *machine;
    // The machine is put in its slot before the description is loaded, so code that calls
    // Current() during loading gets this machine instead of starting a second one.
    machine = std::make_unique<Machine>();
    // A simulator build of a program is pointed at its machine from outside.
    if (const char* description = std::getenv("ZELM_SIM_MACHINE"); description && *description) {
        try {
            LoadDescriptionFile(*machine, description);
        } catch (const std::exception& error) {
            // A bad description ends the process, so the program never runs on a half-built
            // machine. The record handler is not registered yet at this point, so no record is
            // written.
            std::fprintf(stderr, "simulated machine: %s\n", error.what());
            std::exit(125);
        }
    }
    if (const char* record = std::getenv("ZELM_SIM_RECORD"); record && *record) {
        // The path is stored before the handler is registered. Both this string and the slot were
        // therefore constructed earlier, and static objects constructed before an atexit call are
        // destroyed after its handler has run.
        RecordPath() = record;
        std::atexit(WriteRecordAtExit);
    }
    return *machine;
}

// The old machine is destroyed here, so references to it, its clock, its record or its files are
// invalid afterwards. Filling the slot also means Current() no longer reads the environment
// variables, if it has not done so already.
Machine& Reset() {
    Slot() = std::make_unique<Machine>();
    return *Slot();
}

}  // namespace sim
