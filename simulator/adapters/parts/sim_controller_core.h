// The core of an adapter model's controller, shared by the models: its
// registers a sparse store (sim_register_store.h) that parts share by bit
// fields. A read answers the union of the fields the parts claim and, for the
// other bits, the store; a write goes to the store and to every part claiming
// a field of that register, then to the write hooks, then to the model's
// reset trigger, which may reset the device every part may subscribe to. The
// same registers answer through the I/O window (address port, data port 4
// above) and through the configuration window (sim::BindCsrWindow); a second
// memory window and the MSI-X BAR may stand beside them, each its own store,
// whose registers parts may answer as well. Every access is logged, a run of
// identical ones folded into one entry; writes are also recorded as
// "adapter_register_write".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/parts/sim_register_store.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace sim::adapter {

// kMemory, kIo and kConfigWindow reach the one register file; kFlashWindow and kMsix a store each.
enum class Path { kMemory, kIo, kFlashWindow, kMsix, kConfigWindow };
// "memory", "io", "flash_window", "msix", "config_window".
const char* PathName(Path path);

struct Access {
    bool write = false;
    Path path = Path::kMemory;
    unsigned width = 0;
    uint64_t offset = 0;
    uint64_t value = 0;
    unsigned count = 1;
    uint64_t firstUs = 0;
    uint64_t lastUs = 0;
};

// One step of the controller's trail, kept only while a test asks for it (Controller::KeepTrail): a register
// access through any path, or an access a part carried out behind a register (a PHY register over MDIC, I2C or
// another management path, a Jaltor or an mPHY register), in the order they happened, none folded.
struct TrailEntry {
    enum class Kind { kRegister, kPhy, kJaltor, kMphy };
    Kind kind = Kind::kRegister;
    bool write = false;
    Path path = Path::kMemory;  // kRegister: the path it came through
    std::string via;            // kPhy: the part's path ("mdic", "i2c", "sfp", ...)
    unsigned address = 0;       // kPhy: the PHY's address
    uint16_t page = 0;          // kPhy: the page the PHY put it on
    bool selectsPage = false;   // kPhy: the register is one of the PHY's page selects
    uint64_t offset = 0;        // the register's offset, or the PHY, Jaltor or mPHY register
    uint64_t value = 0;
    uint64_t timeNs = 0;  // virtual time
};

class Controller;

// What a part adds to the controller: bit fields of registers it answers.
class Part {
public:
    struct Field {
        uint64_t reg = 0;
        // 0: the part answers no bit of the register and hears each write of it.
        uint32_t mask = 0;
        // kFlashWindow, kMsix: the register is that window's; kMemory names the register file whatever the path.
        Path path = Path::kMemory;
    };
    virtual ~Part() = default;
    virtual std::vector<Field> Fields() const = 0;
    // The register's value as the part sees it; only its fields' bits count.
    virtual uint32_t ReadField(uint64_t reg, uint64_t nowNs) = 0;
    // A read covering the byte lanes `lanes`: ReadField's answer, unless the part's bits clear only in the lanes a
    // read covers.
    virtual uint32_t ReadLanes(uint64_t reg, uint32_t lanes, uint64_t nowNs) {
        (void)lanes;
        return ReadField(reg, nowNs);
    }
    // A write of `value`'s bits in `lanes` reached one of its fields of `reg`.
    virtual void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) = 0;
    virtual void DeviceReset(uint64_t nowNs) { (void)nowNs; }
    // Another part of the same controller, added before or after this one: a part serving through another's
    // registers finds it here.
    virtual void Joined(Part& other) { (void)other; }

protected:
    // The function's address, as the controller's records name it.
    const std::string& Subject() const { return subject_; }
    // An access the part carried out, onto the controller's trail when it keeps one.
    void NoteOnTrail(TrailEntry entry) const;
    // The controller the part was added to (null before).
    Controller* Owner() const { return controller_; }

private:
    friend class Controller;
    std::string subject_;
    Controller* controller_ = nullptr;
};

// Whether a write of `value`'s bits in `lanes` to register `reg` of the register file resets the device: each
// model's own trigger.
using ResetTrigger = std::function<bool(uint64_t reg, uint32_t value, uint32_t lanes)>;

class Controller : public RegisterBlock, public CsrWindowTarget {
public:
    using WriteHook = std::function<void(uint64_t reg, uint32_t value, uint32_t lanes)>;

    Controller(PciAddress address, ResetTrigger resetTrigger);

    // The memory BAR.
    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;
    // The configuration window: the register file, logged as kConfigWindow.
    uint64_t WindowRead(uint64_t offset, unsigned width) override;
    void WindowWrite(uint64_t offset, unsigned width, uint64_t value) override;
    // Any path; offsets of the I/O path are register offsets, as the window names them.
    uint64_t ReadThrough(Path path, uint64_t offset, unsigned width);
    void WriteThrough(Path path, uint64_t offset, unsigned width, uint64_t value);

    // The I/O window: a port access `port` bytes into the I/O BAR.
    uint32_t PortRead(uint64_t port, unsigned width);
    void PortWrite(uint64_t port, unsigned width, uint32_t value);

    Store& Registers() { return registers_; }
    Store& FlashWindow() { return flashWindow_; }
    // The MSI-X BAR's dwords: 0 at first, kept as written, a device reset leaves them.
    Store& MsixStore() { return msix_; }
    void AddPart(std::shared_ptr<Part> part);
    // Adds `part` answering every register of the window `path` (kFlashWindow or kMsix) in place of its store, so a
    // window of megabytes needs no field per register.
    void AddWindowPart(Path path, std::shared_ptr<Part> part);
    const std::vector<std::shared_ptr<Part>>& Parts() const { return parts_; }
    void OnWrite(uint64_t reg, WriteHook hook);
    void OnDeviceReset(std::function<void()> hook);
    unsigned DeviceResets() const { return resets_; }
    // The device reset: the register file back to its reset values, every part's and every hook's reset.
    void DeviceReset(uint64_t nowNs);

    const std::vector<Access>& Log() const { return log_; }
    // The log and the trail start again.
    void ClearLog() {
        log_.clear();
        trail_.clear();
    }
    // From now on (or no longer) every access is also kept on the trail.
    void KeepTrail(bool keep) { keepTrail_ = keep; }
    const std::vector<TrailEntry>& Trail() const { return trail_; }
    void AddToTrail(TrailEntry entry) {
        if (keepTrail_) trail_.push_back(std::move(entry));
    }

private:
    struct Claim {
        uint32_t mask = 0;
        std::shared_ptr<Part> part;
    };

    Store& StoreOf(Path path);
    uint32_t ReadRegister(Path path, uint64_t reg, uint32_t lanes, uint64_t nowNs);
    void WriteRegister(Path path, uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs);
    void Note(bool write, Path path, unsigned width, uint64_t offset, uint64_t value, uint64_t nowNs);

    PciAddress address_;
    ResetTrigger resetTrigger_;
    Store registers_;
    Store flashWindow_;
    Store msix_;
    std::vector<std::shared_ptr<Part>> parts_;
    // By the register's window (kMemory, kFlashWindow or kMsix) and offset.
    std::map<std::pair<Path, uint64_t>, std::vector<Claim>> claims_;
    std::map<Path, std::shared_ptr<Part>> windowParts_;
    std::multimap<uint64_t, WriteHook> writeHooks_;
    std::vector<std::function<void()>> resetHooks_;
    unsigned resets_ = 0;
    uint64_t DataAddress(uint64_t port) const;
    uint32_t ioAddress_ = 0;
    std::vector<Access> log_;
    bool keepTrail_ = false;
    std::vector<TrailEntry> trail_;
};

inline void Part::NoteOnTrail(TrailEntry entry) const {
    if (controller_ != nullptr) controller_->AddToTrail(std::move(entry));
}

// The controller's first part of type `P`, or null.
template <typename P>
P* FindPart(Controller& controller) {
    for (const auto& part : controller.Parts()) {
        if (auto* found = dynamic_cast<P*>(part.get())) return found;
    }
    return nullptr;
}

// The block of a memory BAR beside the registers' (`path` kFlashWindow or kMsix): the controller's store of that
// path, on its log.
std::shared_ptr<RegisterBlock> WindowBlock(std::shared_ptr<Controller> controller, Path path);

// Answers port accesses within `function`'s I/O BAR `bar` (while I/O
// decoding is on) through `controller`'s window; other ports read all ones.
// Takes the machine's port handler; several windows share it. The window
// holds the controller only when `keep` is set (one that no memory BAR holds).
void AttachIoWindow(const std::shared_ptr<PciFunction>& function, unsigned bar,
                    const std::shared_ptr<Controller>& controller, bool keep = false);

}  // namespace sim::adapter
