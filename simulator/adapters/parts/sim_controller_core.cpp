/*
 * Carries accesses of any width and from any window to single registers and shares each register
 * between a store and the parts claiming its bits. The memory, configuration and port entry points
 * all meet in ReadThrough and WriteThrough, which take the time once, note the access and split it
 * by register. ReadRegister and WriteRegister then consult the tables that AddPart, AddWindowPart
 * and OnWrite fill. A write to the register file continues to the hooks and, last, to the trigger
 * that may reset the device. At the end, one port handler per machine finds the controller whose
 * I/O BAR decodes a port.
 */
#include "simulator/adapters/parts/sim_controller_core.h"

#include <algorithm>
#include <utility>

#include "common/little_endian.h"

namespace sim::adapter {

namespace {

constexpr uint64_t kNsPerUs = 1000;
constexpr uint64_t kIoAddressPort = 0;
constexpr uint64_t kIoDataPort = 4;
constexpr uint64_t kIoWindowPorts = 8;

// Clears the low offset bits, which works only while the register size is a power of two.
uint64_t RegisterOf(uint64_t offset) {
    return offset & ~(Store::kRegisterSize - 1);
}

uint64_t Truncated(uint64_t value, unsigned width) {
    // A full-width value returns early because shifting a 64-bit one by 64 is undefined. For width
    // 2 the mask is 0xFFFF.
    return width >= 8 ? value : value & ((1ULL << 8 * width) - 1);
}

// Calls `each(register, first byte, bytes, place in the access)` for each register an access covers.
template <typename Each>
void ForEachRegister(uint64_t offset, unsigned width, Each each) {
    // With four-byte registers, a 4-byte access at 0x102 yields (0x100, 2, 2, 0) and then (0x104,
    // 0, 2, 2). A width of zero makes no call.
    for (unsigned done = 0; done < width;) {
        const uint64_t at = offset + done;
        const auto byte = static_cast<unsigned>(at - RegisterOf(at));
        const unsigned count = std::min<unsigned>(width - done, static_cast<unsigned>(Store::kRegisterSize) - byte);
        each(RegisterOf(at), byte, count, done);
        done += count;
    }
}

// The paths that reach the register file, rather than a window's store of its own.
bool ReachesRegisterFile(Path path) {
    // Written as exclusions, so a path added to the enum counts as reaching the register file,
    // with its hooks and reset trigger, unless it is listed here.
    return path != Path::kFlashWindow && path != Path::kMsix;
}

// The claims' key: the I/O and configuration windows reach the memory BAR's registers.
std::pair<Path, uint64_t> ClaimKey(Path path, uint64_t reg) {
    return {ReachesRegisterFile(path) ? Path::kMemory : path, reg};
}

uint64_t AllOnes(unsigned width) {
    return Truncated(~uint64_t{0}, width);
}

}  // namespace

const char* PathName(Path path) {
    switch (path) {
        case Path::kMemory:
            return "memory";
        case Path::kIo:
            return "io";
        case Path::kFlashWindow:
            return "flash_window";
        case Path::kMsix:
            return "msix";
        case Path::kConfigWindow:
            return "config_window";
    }
    // Reached only for a value outside the enumerators; the switch has no default, so compilers
    // can warn about one that is not handled.
    return "memory";
}

// The stores start at the current machine's time, so the machine the controller belongs to must
// already be the current one.
Controller::Controller(PciAddress address, ResetTrigger resetTrigger)
    : address_(address),
      resetTrigger_(std::move(resetTrigger)),
      registers_(Current().Clock().MonotonicNs()),
      flashWindow_(Current().Clock().MonotonicNs()),
      msix_(Current().Clock().MonotonicNs()) {}

uint64_t Controller::Read(uint64_t offset, unsigned width) {
    return ReadThrough(Path::kMemory, offset, width);
}

void Controller::Write(uint64_t offset, unsigned width, uint64_t value) {
    WriteThrough(Path::kMemory, offset, width, value);
}

uint64_t Controller::WindowRead(uint64_t offset, unsigned width) {
    return ReadThrough(Path::kConfigWindow, offset, width);
}

void Controller::WindowWrite(uint64_t offset, unsigned width, uint64_t value) {
    WriteThrough(Path::kConfigWindow, offset, width, value);
}

Store& Controller::StoreOf(Path path) {
    if (path == Path::kFlashWindow) return flashWindow_;
    if (path == Path::kMsix) return msix_;
    return registers_;
}

uint64_t Controller::ReadThrough(Path path, uint64_t offset, unsigned width) {
    const uint64_t now = Current().Clock().MonotonicNs();
    uint64_t result = 0;
    ForEachRegister(offset, width, [&](uint64_t reg, unsigned byte, unsigned count, unsigned place) {
        const uint32_t lanes = Lanes(byte, count);
        const uint32_t value = ReadRegister(path, reg, lanes, now);
        // Moves the covered bytes down to bit 0, then up to their place in the result. Reading 4
        // bytes at 0x102 from registers 0xAABBCCDD and 0x11223344 gives 0xAABB, then 0x3344 above
        // it: 0x3344AABB. Widening before the second shift keeps bytes that land above bit 31.
        result |= uint64_t{(value & lanes) >> 8 * byte} << 8 * place;
    });
    Note(false, path, width, offset, result, now);
    return result;
}

void Controller::WriteThrough(Path path, uint64_t offset, unsigned width, uint64_t value) {
    const uint64_t now = Current().Clock().MonotonicNs();
    const uint64_t kept = Truncated(value, width);
    // Noted before the registers change, so the access stands ahead of whatever parts, hooks or a
    // reset put on the record or trail in response.
    Note(true, path, width, offset, kept, now);
    ForEachRegister(offset, width, [&](uint64_t reg, unsigned byte, unsigned count, unsigned place) {
        // Writing 0x11223344 at 0x102 passes 0x33440000 to register 0x100 and 0x1122 to 0x104.
        // Bits outside the lanes are zero: the cast drops those past the register and the
        // truncation above those past the access.
        const auto shifted = static_cast<uint32_t>(kept >> 8 * place << 8 * byte);
        WriteRegister(path, reg, shifted, Lanes(byte, count), now);
    });
}

uint32_t Controller::ReadRegister(Path path, uint64_t reg, uint32_t lanes, uint64_t nowNs) {
    // A part that answers a whole window comes first; neither the store nor single claims on that
    // path are consulted.
    if (const auto whole = windowParts_.find(path); whole != windowParts_.end()) {
        return whole->second->ReadLanes(reg, lanes, nowNs);
    }
    uint32_t value = StoreOf(path).Read(reg, lanes, nowNs);
    if (const auto found = claims_.find(ClaimKey(path, reg)); found != claims_.end()) {
        for (const Claim& claim : found->second) {
            // A part that only listens is not asked, so a read cannot trigger side effects in it.
            if (claim.mask == 0) continue;
            // With 0xFF in the store and a part answering 0xA5 under mask 0x0F, the result is
            // 0xF5. Where masks overlap, the claim added later wins. The part is asked even if the
            // read misses its bits, so it must use `lanes` to decide what a read clears.
            value = (value & ~claim.mask) | (claim.part->ReadLanes(reg, lanes, nowNs) & claim.mask);
        }
    }
    return value;
}

void Controller::WriteRegister(Path path, uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (const auto whole = windowParts_.find(path); whole != windowParts_.end()) {
        whole->second->WriteField(reg, value, lanes, nowNs);
        return;
    }
    StoreOf(path).Write(reg, value, lanes, nowNs);
    if (const auto found = claims_.find(ClaimKey(path, reg)); found != claims_.end()) {
        for (const Claim& claim : found->second) {
            // Listeners hear each write, other parts only writes touching their mask. Claims are
            // walked one by one, so a part with two fields in a register is called twice when a
            // write covers both.
            if (claim.mask == 0 || (claim.mask & lanes) != 0) claim.part->WriteField(reg, value, lanes, nowNs);
        }
    }
    // Offsets in the flash and MSI-X windows overlap register offsets, so without this return a
    // write there could run a register's hook or reset the device.
    if (!ReachesRegisterFile(path)) return;
    const auto [first, last] = writeHooks_.equal_range(reg);
    for (auto hook = first; hook != last; ++hook) hook->second(reg, value, lanes);
    // Comes last so that the store, parts and hooks have seen the write before a reset wipes it.
    // When an access spans two registers, a reset caused by the first happens before the second is
    // written.
    if (resetTrigger_ && resetTrigger_(reg, value, lanes)) DeviceReset(nowNs);
}

// The registers are restored first, so parts and then hooks can put their own values on top
// without losing them. The flash window and MSI-X stores are not touched.
void Controller::DeviceReset(uint64_t nowNs) {
    ++resets_;
    registers_.Reset(nowNs);
    for (const auto& part : parts_) part->DeviceReset(nowNs);
    for (const auto& hook : resetHooks_) hook();
}

void Controller::AddPart(std::shared_ptr<Part> part) {
    // The subject and owner are set before Fields and Joined run, so the part can already use both
    // there.
    part->subject_ = address_.Text();
    part->controller_ = this;
    for (const Part::Field& field : part->Fields()) {
        claims_[ClaimKey(field.path, RegisterOf(field.reg))].push_back({field.mask, part});
    }
    // Introduces the new part and each earlier one to each other, whatever order they were added
    // in. The new part enters `parts_` only afterwards, which keeps it from being joined to
    // itself; FindPart does not see it until then.
    for (const auto& other : parts_) {
        other->Joined(*part);
        part->Joined(*other);
    }
    parts_.push_back(std::move(part));
}

void Controller::AddWindowPart(Path path, std::shared_ptr<Part> part) {
    // Copied here and moved on the next line, so the part also takes part in joins and device
    // resets. A second part for the same path replaces this one as the window's answer, but both
    // stay in `parts_`.
    windowParts_[path] = part;
    AddPart(std::move(part));
}

void Controller::OnWrite(uint64_t reg, WriteHook hook) {
    // The offset is rounded down, so a hook asked for at 0x102 runs for any write to register
    // 0x100 and has to check `lanes` itself.
    writeHooks_.emplace(RegisterOf(reg), std::move(hook));
}

void Controller::OnDeviceReset(std::function<void()> hook) {
    resetHooks_.push_back(std::move(hook));
}

void Controller::Note(bool write, Path path, unsigned width, uint64_t offset, uint64_t value, uint64_t nowNs) {
    const uint64_t us = nowNs / kNsPerUs;
    AddToTrail({.kind = TrailEntry::Kind::kRegister,
                .write = write,
                .path = path,
                .offset = offset,
                .value = value,
                .timeNs = nowNs});
    if (write) {
        std::vector<uint8_t> data;
        le::Append64(data, value);
        // Keeps the low bytes, which come first: a two-byte write of 0x1234 is recorded as 34 12.
        data.resize(width);
        std::vector<std::string> arguments;
        // The configuration window's writes are recorded as the BAR's are.
        if (path != Path::kMemory && path != Path::kConfigWindow) arguments.emplace_back(PathName(path));
        Current().GetRecord().Add({.kind = "adapter_register_write",
                                   .subject = address_.Text(),
                                   .arguments = std::move(arguments),
                                   .data = std::move(data),
                                   .value = static_cast<int64_t>(offset),
                                   .timeNs = nowNs});
    }
    // Only the latest entry is compared, which preserves the order: accesses A, A, B, A become
    // three entries with counts 2, 1 and 1. A polled register opens a new entry once its value
    // changes. The trail and the write record above are not folded.
    if (!log_.empty()) {
        Access& last = log_.back();
        if (last.write == write && last.path == path && last.width == width && last.offset == offset &&
            last.value == value) {
            ++last.count;
            last.lastUs = us;
            return;
        }
    }
    log_.push_back({.write = write,
                    .path = path,
                    .width = width,
                    .offset = offset,
                    .value = value,
                    .count = 1,
                    .firstUs = us,
                    .lastUs = us});
}

// The address port names a dword; the data port's byte picks the byte within it.
uint64_t Controller::DataAddress(uint64_t port) const {
    // With 0x1236 in the address port, an access at port 5 reaches 0x1234 + 1 = 0x1235.
    return (ioAddress_ & ~uint64_t{3}) + (port - kIoDataPort);
}

// An access must lie wholly within one of the two ports; one that straddles them or runs past the
// window reads all ones. Reads of the address port come from `ioAddress_` alone and are not
// logged.
uint32_t Controller::PortRead(uint64_t port, unsigned width) {
    if (port >= kIoAddressPort && port + width <= kIoDataPort) {
        return static_cast<uint32_t>(ioAddress_ >> 8 * (port - kIoAddressPort) & AllOnes(width));
    }
    if (port >= kIoDataPort && port + width <= kIoWindowPorts) {
        return static_cast<uint32_t>(ReadThrough(Path::kIo, DataAddress(port), width));
    }
    return static_cast<uint32_t>(AllOnes(width));
}

void Controller::PortWrite(uint64_t port, unsigned width, uint32_t value) {
    if (port >= kIoAddressPort && port + width <= kIoDataPort) {
        const uint32_t lanes = Lanes(static_cast<unsigned>(port - kIoAddressPort), width);
        // Merges a partial write: with 0x1234 held, writing byte 0x56 at port 1 gives 0x5634.
        // PortWrite drops accesses that fit neither port.
        ioAddress_ = (ioAddress_ & ~lanes) | (value << 8 * (port - kIoAddressPort) & lanes);
        return;
    }
    if (port >= kIoDataPort && port + width <= kIoWindowPorts) {
        WriteThrough(Path::kIo, DataAddress(port), width, value);
    }
}

namespace {

// Binds one path to the RegisterBlock interface. The shared pointer keeps the controller alive for
// as long as the block exists.
class WindowRegisters : public RegisterBlock {
public:
    WindowRegisters(std::shared_ptr<Controller> controller, Path path)
        : controller_(std::move(controller)), path_(path) {}
    uint64_t Read(uint64_t offset, unsigned width) override { return controller_->ReadThrough(path_, offset, width); }
    void Write(uint64_t offset, unsigned width, uint64_t value) override {
        controller_->WriteThrough(path_, offset, width, value);
    }

private:
    std::shared_ptr<Controller> controller_;
    Path path_;
};

// The windows on one machine's ports, which the machine's port handler holds.
struct IoWindows {
    struct Window {
        std::weak_ptr<PciFunction> function;
        unsigned bar = 0;
        std::weak_ptr<Controller> controller;
        // Set only to extend the controller's life; Find goes through the weak pointer in either
        // case.
        std::shared_ptr<Controller> kept;
    };
    std::vector<Window> windows;

    // The window decoding `port`, with the port's offset in it.
    std::shared_ptr<Controller> Find(uint16_t port, uint64_t& offset) const {
        // Decoding and the BAR address are checked on each access, so moving the BAR or turning
        // I/O decoding off takes effect at once. The first attached window that matches wins.
        for (const Window& window : windows) {
            const auto function = window.function.lock();
            auto controller = window.controller.lock();
            if (function == nullptr || controller == nullptr) continue;
            if ((function->Dword(kPciCommandOffset) & kPciCommandIoSpace) == 0) continue;
            const auto bar = function->Bar(window.bar);
            const auto base = function->BarAddress(window.bar);
            // The base is compared before subtracting, so the difference cannot wrap. With base
            // 0xE000 and size 32, port 0xE004 gives offset 4, the data port.
            if (!bar || !base || port < *base || port - *base >= bar->size) continue;
            offset = port - *base;
            return controller;
        }
        return nullptr;
    }
};

// Holds weak pointers so that the table does not keep the windows alive; the port handler's
// lambdas own them.
std::map<const Machine*, std::weak_ptr<IoWindows>>& IoWindowsByMachine() {
    static std::map<const Machine*, std::weak_ptr<IoWindows>> table;
    return table;
}

}  // namespace

std::shared_ptr<RegisterBlock> WindowBlock(std::shared_ptr<Controller> controller, Path path) {
    return std::make_shared<WindowRegisters>(std::move(controller), path);
}

void AttachIoWindow(const std::shared_ptr<PciFunction>& function, unsigned bar,
                    const std::shared_ptr<Controller>& controller, bool keep) {
    Machine& machine = Current();
    // A machine at the address of one gone, or a handler a test set since, leaves the entry expired.
    std::shared_ptr<IoWindows> windows = IoWindowsByMachine()[&machine].lock();
    if (windows == nullptr) {
        windows = std::make_shared<IoWindows>();
        IoWindowsByMachine()[&machine] = windows;
        // Installed once per set of windows. Both lambdas share the one IoWindows object, so
        // windows appended later are found without setting the handler again.
        machine.SetPortHandler({.read =
                                    [windows](uint16_t port, unsigned width) {
                                        uint64_t offset = 0;
                                        const auto target = windows->Find(port, offset);
                                        if (target == nullptr) return static_cast<uint32_t>(AllOnes(width));
                                        return target->PortRead(offset, width);
                                    },
                                .write =
                                    [windows](uint16_t port, unsigned width, uint32_t value) {
                                        uint64_t offset = 0;
                                        if (const auto target = windows->Find(port, offset)) {
                                            target->PortWrite(offset, width, value);
                                        }
                                    }});
    }
    windows->windows.push_back({function, bar, controller, keep ? controller : nullptr});
}

}  // namespace sim::adapter
