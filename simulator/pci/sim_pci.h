// The simulated machine's PCI functions: each one a configuration space of
// 256 or 4096 bytes with optional behaviour per dword, published as the
// sysfs folder "/sys/bus/pci/devices/DDDD:BB:DD.F" with its files `config`,
// `enable`, `vendor` and `device`. The simulated kernel driver reads and
// writes the same functions.
//
// A read sees the stored bytes, except where a dword has a read behaviour:
// a script of values (one per read, the last repeating) or a function of the
// stored value. A read advances a script when it covers the dword's last
// byte, so a read split by short reads sees one value whole. As sysfs does, a
// reader without root privilege (uid 0 at open) sees only the first 64 bytes
// of `config`, and only root may open `config` or `enable` for writing.
//
// A write stores the bytes it covers, except where a dword has a write
// behaviour: BARs (writing all ones reads back the size mask), the
// capability headers the model built (read-only), the PCI Express
// capability's slot registers, or a writer of the test's own. Writes are
// recorded as "pci_config_write" events (subject: the address text; value:
// the offset; data: the bytes), from the file and from the driver alike;
// writes of `enable` as "pci_enable" events (value 1 or 0).
//
// Topology: a bridge (header type 1) forwards the buses from its secondary
// to its subordinate bus number. A bridge with a PCI Express slot whose
// power controller switches the power off takes every function on those
// buses off the machine (their sysfs folders vanish and the driver no longer
// sees them); switching it on brings them back in their power-on state
// (command register, BAR addresses, expansion ROM and interrupt line
// cleared), as a real power cycle loses them. Records and power switching
// act on the current machine (sim::Current()).
//
// Registers: a device model binds its register block to a memory BAR
// (BindRegisters). While the function is on a machine the block sits in
// physical memory where the BAR points now (a BAR write moves it, also the
// upper half of a 64-bit BAR) and answers only while the command register's
// memory-enable bit (bit 1) is set; elsewhere, and with decoding off, a
// mapping reads all ones and its writes are dropped. Mappings through the
// seam (/dev/mem) and the simulated kernel driver's mappings reach it alike.
//
// Configuration area: one range of physical memory answers every function's
// configuration space of segment 0, 4096 bytes a function (see
// PciConfigArea); the host bridge 0:0.0 shows where it lies.
#pragma once

#include <sys/types.h>
#include <array>
#include <compare>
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

#include "simulator/sim_machine.h"

namespace sim {

struct PciAddress {
    // The PCI domain: sysfs names domains wider than a location's byte
    // (a volume-management domain is 10000 and up).
    uint32_t segment = 0;
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;

    // "0000:00:16.0"
    std::string Text() const;
    // "/sys/bus/pci/devices/0000:00:16.0"
    std::string Folder() const;
    // "/sys/bus/pci/devices/0000:00:16.0/config"
    std::string ConfigPath() const;
    // From "DDDD:BB:DD.F" (hex; a domain of 4 to 8 digits, device below 32,
    // function below 8), or nullopt.
    static std::optional<PciAddress> FromText(std::string_view text);

    friend auto operator<=>(const PciAddress&, const PciAddress&) = default;
};

// ---- register layout the model builds ------------------------------------------
inline constexpr uint32_t kPciCommandOffset = 0x04;
inline constexpr uint16_t kPciCommandIoSpace = 1u << 0;
inline constexpr uint16_t kPciCommandMemorySpace = 1u << 1;
inline constexpr uint32_t kPciStatusOffset = 0x06;
inline constexpr uint16_t kPciStatusCapabilityList = 1u << 4;
inline constexpr uint32_t kPciHeaderTypeOffset = 0x0E;
inline constexpr uint8_t kPciHeaderMultiFunction = 0x80;
inline constexpr uint32_t kPciBarOffset = 0x10;
inline constexpr uint32_t kPciCapabilityPointerOffset = 0x34;
inline constexpr uint32_t kPciBridgeBusOffset = 0x18;  // primary, secondary, subordinate
inline constexpr uint8_t kPciFirstCapabilityOffset = 0x40;

inline constexpr uint8_t kPciCapabilityPowerManagement = 0x01;
inline constexpr uint8_t kPciCapabilityPcix = 0x07;
inline constexpr uint8_t kPciCapabilityMsi = 0x05;
inline constexpr uint8_t kPciCapabilityPciExpress = 0x10;
inline constexpr uint8_t kPciCapabilityMsix = 0x11;

// PCI Express capability, offsets from its start.
inline constexpr uint32_t kPcieCapabilityLength = 0x3C;
inline constexpr uint32_t kPcieCapabilitiesRegister = 0x02;  // bits 4-7 port type, bit 8 slot implemented
inline constexpr uint32_t kPcieDeviceCapabilities = 0x04;    // bits 0-2 largest payload supported
inline constexpr uint32_t kPcieDeviceControl = 0x08;         // bits 5-7 payload size
inline constexpr uint32_t kPcieSlotCapabilities = 0x14;
inline constexpr uint32_t kPcieSlotControl = 0x18;
inline constexpr uint32_t kPcieSlotStatus = 0x1A;
// Slot Capabilities
inline constexpr uint32_t kSlotCapPowerController = 1u << 1;
inline constexpr uint32_t kSlotCapPowerIndicator = 1u << 4;
inline constexpr uint32_t kSlotCapHotPlugCapable = 1u << 6;
inline constexpr unsigned kSlotCapPhysicalSlotShift = 19;
// Slot Control
inline constexpr uint16_t kSlotCtlHotPlugInterrupt = 1u << 5;
inline constexpr unsigned kSlotCtlPowerIndicatorShift = 8;  // 1 on, 2 blink, 3 off
inline constexpr uint16_t kSlotCtlPowerOff = 1u << 10;
// Slot Status
inline constexpr uint16_t kSlotStsPresenceDetect = 1u << 6;

// Device/port types of the PCI Express capability.
inline constexpr uint8_t kPcieEndpoint = 0x0;
inline constexpr uint8_t kPcieRootPort = 0x4;
inline constexpr uint8_t kPcieUpstreamPort = 0x5;
inline constexpr uint8_t kPcieDownstreamPort = 0x6;

enum class PciBarKind { kIo, kMemory32, kMemory64 };

struct PciConfigArea;

struct PciBar {
    PciBarKind kind = PciBarKind::kMemory32;
    uint64_t address = 0;  // aligned to the size
    uint64_t size = 0;     // a power of two: at least 16 (memory) or 4 (I/O)
    bool prefetchable = false;
};

struct PciExpressSlot {
    bool powerController = true;
    bool powerIndicator = true;
    bool hotPlugCapable = true;
    uint16_t physicalSlot = 0;  // 13 bits
    bool powered = true;
    bool cardPresent = true;
};

struct PciExpressOptions {
    uint8_t portType = kPcieEndpoint;
    uint8_t maxPayloadSupported = 2;  // encoded: 128 << value bytes
    uint8_t maxPayload = 0;           // Device Control bits 5-7
    // A slot below this port (a root or downstream port, normally a bridge).
    std::optional<PciExpressSlot> slot;
};

class PciFunction {
public:
    static constexpr size_t kStandardConfigSize = 256;
    static constexpr size_t kExtendedConfigSize = 4096;
    // What an unprivileged reader of the sysfs file sees.
    static constexpr size_t kUnprivilegedConfigSize = 64;

    // The value a read of a dword sees, from the stored value.
    using DwordReader = std::function<uint32_t(uint32_t stored)>;
    // The value a write leaves stored, from the stored value, the written
    // dword and the mask of the bytes written (bit n: byte n).
    using DwordWriter = std::function<uint32_t(uint32_t stored, uint32_t written, uint8_t byteMask)>;

    // The configuration space zero-filled but for the identifiers; the size
    // is 256 or 4096 (anything else throws std::invalid_argument).
    PciFunction(PciAddress address, uint16_t vendorId, uint16_t deviceId, size_t configSize = kStandardConfigSize);
    // Its behaviours refer to the function itself.
    PciFunction(const PciFunction&) = delete;
    PciFunction& operator=(const PciFunction&) = delete;

    const PciAddress& Address() const { return address_; }
    size_t ConfigSize() const { return config_.size(); }
    uint16_t VendorId() const { return static_cast<uint16_t>(Dword(0)); }
    uint16_t DeviceId() const { return static_cast<uint16_t>(Dword(0) >> 16); }

    // The stored bytes (what a read sees where no behaviour is set).
    std::span<uint8_t> Config() { return config_; }
    // Stored values, little-endian; offsets must lie within the space.
    uint32_t Dword(uint32_t offset) const;
    void SetDword(uint32_t offset, uint32_t value);
    void SetWord(uint32_t offset, uint16_t value);
    void SetByte(uint32_t offset, uint8_t value);

    // Reads of the dword at `offset` (4-byte aligned) see `values` in turn,
    // the last one repeating; an empty list removes the script.
    void ScriptDword(uint32_t offset, std::vector<uint32_t> values);
    // Reads of the dword see what `reader` answers for the stored value.
    void SetDwordReader(uint32_t offset, DwordReader reader);
    // Back to the stored value.
    void ClearDwordBehaviour(uint32_t offset);
    // Reads that covered the dword's last byte.
    unsigned DwordReads(uint32_t offset) const;

    // Writes of the dword go through `writer` (null: plain stores again).
    void SetDwordWriter(uint32_t offset, DwordWriter writer);
    // Bits of the dword that writes leave as they are.
    void SetReadOnlyBits(uint32_t offset, uint32_t mask);

    // ---- identity and header ------------------------------------------------------
    void SetClass(uint8_t baseClass, uint8_t subClass, uint8_t progIf = 0);
    void SetRevision(uint8_t revision) { SetByte(0x08, revision); }
    void SetSubsystem(uint16_t vendorId, uint16_t subsystemId);
    void SetInterruptLine(uint8_t line) { SetByte(0x3C, line); }
    // Bit 7 of the header type: the device has functions 1 to 7.
    void SetMultiFunction(bool multiFunction);
    // Header type 1, class bridge (PCI-to-PCI), primary bus the function's
    // own, forwarding buses secondary to subordinate.
    void MakeBridge(uint8_t secondaryBus, uint8_t subordinateBus);
    bool IsBridge() const { return (config_[kPciHeaderTypeOffset] & 0x7F) == 1; }
    uint8_t SecondaryBus() const { return config_[kPciBridgeBusOffset + 1]; }
    uint8_t SubordinateBus() const { return config_[kPciBridgeBusOffset + 2]; }

    // A BAR at `index` (0 to 5; 0 and 1 of a bridge); a 64-bit one also takes
    // index + 1. Throws std::invalid_argument for a size that is not a power
    // of two or an index that does not fit.
    void SetBar(unsigned index, PciBar bar);
    // The BAR at `index` as set, if any (the upper half of a 64-bit BAR has none).
    std::optional<PciBar> Bar(unsigned index) const;
    // The address a memory or I/O BAR holds now (both halves of a 64-bit one), if set.
    std::optional<uint64_t> BarAddress(unsigned index) const;

    // ---- registers behind a memory BAR -----------------------------------------
    // Binds `block` to the memory BAR at `index` (replacing a block bound
    // there; null unbinds): it sees every load and store in the BAR's window
    // at the offset from the BAR's address, while memory decoding is on and
    // the function is on a machine (bound while it is off, the block comes
    // with it when it is installed; bound while on, it goes into the current
    // machine's physical memory). Throws std::invalid_argument when there is
    // no memory BAR at `index`.
    void BindRegisters(unsigned index, std::shared_ptr<RegisterBlock> block);
    // The block bound to the BAR at `index` (for a test's look at the model behind it), or null.
    std::shared_ptr<RegisterBlock> BoundRegisters(unsigned index) const;

    // ---- the host bridge's view of the configuration area ---------------------
    // Shows `area` in the PCI Express base-address register (0x60 and 0x64,
    // read-only while shown: firmware locks it); nullopt leaves their values
    // writable again.
    void ShowConfigArea(const std::optional<PciConfigArea>& area);

    // ---- capabilities -------------------------------------------------------------
    // Appends a capability of `length` bytes (at least 2) to the list, at
    // `at` or after the last one (4-byte aligned, from 0x40), sets the
    // status register's list bit and the pointer; returns its offset. Its id
    // and next pointer are read-only. Throws std::length_error when it does
    // not fit below 0x100.
    uint8_t AddCapability(uint8_t id, size_t length, std::optional<uint8_t> at = std::nullopt);
    // The PCI Express capability (60 bytes) with the options' slot.
    uint8_t AddPciExpressCapability(PciExpressOptions options = {});
    // The offset of the first capability with `id` in the list as stored
    // (the walk stops at 48 entries).
    std::optional<uint8_t> CapabilityOffset(uint8_t id) const;

    // ---- the slot below a PCI Express port (needs a slot in the options) --------
    bool SlotPowered() const { return slot_ && slot_->powered; }
    bool CardPresent() const { return slot_ && slot_->cardPresent; }
    void SetCardPresent(bool present);
    // The power controller ignores Slot Control's power bit while set.
    void FailPowerSwitch(bool fail) { powerSwitchFails_ = fail; }
    // Switches the slot's power as a write of Slot Control's power bit does.
    void SetSlotPower(bool on);
    // Functions taken off the machine by this slot's power-off.
    const std::vector<std::shared_ptr<PciFunction>>& Unpowered() const { return unpowered_; }

    // ---- the driver's side ----------------------------------------------------------
    // What a read of the dword at `offset` (4-byte aligned) or the byte sees
    // (behaviours apply, sysfs faults and the unprivileged limit do not);
    // all ones beyond the space.
    uint32_t ReadDword(uint32_t offset);
    uint8_t ReadByte(uint32_t offset);
    // A write of the bytes of `value` that `byteMask` selects (nothing beyond the space).
    void WriteDword(uint32_t offset, uint32_t value, uint8_t byteMask = 0x0F);
    // Any run of bytes, as ReadDword and WriteDword see and store them: all
    // ones read and writes dropped beyond the space.
    void ReadBytes(uint32_t offset, std::span<uint8_t> buffer);
    void WriteBytes(uint32_t offset, std::span<const uint8_t> data);
    // The stored space itself, for the driver's table (never resize it).
    std::vector<uint8_t>& Storage() { return config_; }
    // The sysfs `enable` switch.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // Faults of the sysfs file: opens or reads fail with this errno while it
    // is not 0; a read returns at most `limit` bytes.
    void FailOpen(int error) { openError_ = error; }
    void FailRead(int error) { readError_ = error; }
    void LimitRead(std::optional<size_t> limit) { readLimit_ = limit; }
    int OpenError() const { return openError_; }

    // One read or write of the file at `offset`: the byte count, or -errno.
    ssize_t ReadConfig(off_t offset, std::span<uint8_t> buffer, bool privileged);
    ssize_t WriteConfig(off_t offset, std::span<const uint8_t> data);

private:
    friend std::shared_ptr<PciFunction> InstallPciFunction(Machine&, std::shared_ptr<PciFunction>);
    friend void RemovePciFunction(Machine&, PciAddress);
    class BarWindow;

    struct Behaviour {
        std::vector<uint32_t> script;
        DwordReader reader;
        size_t next = 0;
        unsigned reads = 0;
    };

    uint32_t Visible(uint32_t dwordOffset, Behaviour& behaviour) const;
    // The visible bytes at [start, start + buffer.size()), advancing scripts.
    void ReadSpace(size_t start, std::span<uint8_t> buffer);
    // Stores `data` at `start` through the write behaviours and records it.
    void StoreWrite(size_t start, std::span<const uint8_t> data);
    uint32_t BarWrite(unsigned index, uint32_t written) const;
    uint32_t SlotRegisterWrite(uint32_t stored, uint32_t written, uint8_t byteMask);
    // The side effects of the slot's power changing (the bit is stored by the caller).
    void SwitchPower(bool on);
    void PowerOnReset();

    PciAddress address_;
    std::vector<uint8_t> config_;
    std::map<uint32_t, Behaviour> behaviours_;
    std::map<uint32_t, DwordWriter> writers_;
    std::array<std::optional<PciBar>, 6> bars_;
    std::array<std::shared_ptr<BarWindow>, 6> windows_;
    uint8_t lastCapability_ = 0;
    size_t nextCapability_ = kPciFirstCapabilityOffset;
    std::optional<PciExpressSlot> slot_;
    uint8_t pcieOffset_ = 0;
    bool powerSwitchFails_ = false;
    std::vector<std::shared_ptr<PciFunction>> unpowered_;
    bool enabled_ = false;
    int openError_ = 0;
    int readError_ = 0;
    std::optional<size_t> readLimit_;
};

// Installs `function`'s sysfs folder in `machine` (replacing a function at
// the same address) and returns it.
std::shared_ptr<PciFunction> InstallPciFunction(Machine& machine, std::shared_ptr<PciFunction> function);
std::shared_ptr<PciFunction> InstallPciFunction(Machine& machine, PciAddress address, uint16_t vendorId,
                                                uint16_t deviceId,
                                                size_t configSize = PciFunction::kStandardConfigSize);
// The function installed at `address`, or null.
std::shared_ptr<PciFunction> FindPciFunction(const Machine& machine, PciAddress address);
// Takes the function's sysfs folder off the machine.
void RemovePciFunction(Machine& machine, PciAddress address);
// Every installed function, in the order of their addresses.
std::vector<std::shared_ptr<PciFunction>> ListPciFunctions(const Machine& machine);

// A device of `deviceIds.size()` functions (1 to 8) at `address`'s bus and
// device, functions 0, 1, ...; several functions set the multi-function bit
// of each.
std::vector<std::shared_ptr<PciFunction>> InstallPciDevice(Machine& machine, PciAddress address, uint16_t vendorId,
                                                           std::span<const uint16_t> deviceIds,
                                                           size_t configSize = PciFunction::kStandardConfigSize);
// A PCI Express port as a bridge (4096-byte space, PCI Express capability
// of `options`, forwarding secondary to subordinate) at `address`.
std::shared_ptr<PciFunction> InstallPciExpressBridge(Machine& machine, PciAddress address, uint16_t vendorId,
                                                     uint16_t deviceId, uint8_t secondaryBus, uint8_t subordinateBus,
                                                     PciExpressOptions options);

// ---- the memory-mapped configuration area ------------------------------------------
// Offset `offset` of function F of device D on bus B lies at base + (B << 20
// | D << 15 | F << 12 | offset). Loads and stores of 1, 2, 4 or 8 bytes reach
// the same space as sysfs and the driver, behaviours included (writes are
// recorded as "pci_config_write" like theirs); an absent function, one off
// the machine, and bytes past a function's space read all ones and drop
// writes. Segment 0 only.
inline constexpr PciAddress kHostBridgePciAddress{};
inline constexpr uint32_t kPciExpressBarOffset = 0x60;  // low dword; the high one at 0x64
inline constexpr uint64_t kConfigAreaFunctionSize = 4096;
// The register holds address bits 38:0 (high dword bits 6:0 are bits 38:32).
inline constexpr uint64_t kConfigAreaBaseLimit = 1ULL << 39;

struct PciConfigArea {
    uint64_t base = 0;          // 4-KB aligned, below kConfigAreaBaseLimit
    uint8_t busCountField = 0;  // register bits 2:1: 256 buses (0), 128 (1), 64 (2); reserved 3 decodes 256
    bool enabled = true;        // register bit 0; off, every load reads all ones and stores are dropped
    uint64_t registerBits = 0;  // ORed into the register as 0:0.0 shows it, for bits a reader must mask off

    unsigned Buses() const { return busCountField == 1 ? 128 : busCountField == 2 ? 64 : 256; }
    uint64_t Length() const { return uint64_t{Buses()} << 20; }
    // 0x60 in the low half, 0x64 in the high half.
    uint64_t RegisterValue() const;
    // The physical address of `offset` in `address`'s space (its segment aside).
    uint64_t AddressOf(PciAddress address, uint32_t offset = 0) const;
};

// Places the machine's one area (replacing any placed before) and shows it
// at 0:0.0, now or when that function is installed. Throws
// std::invalid_argument for a base off 4 KB or at or above the limit, or a
// field above 3.
void SetPciConfigArea(Machine& machine, PciConfigArea area);
std::optional<PciConfigArea> FindPciConfigArea(Machine& machine);
// Takes the area out of physical memory; 0:0.0 keeps the values it showed.
void RemovePciConfigArea(Machine& machine);

// ---- the host-interface device's function and its status registers ----------
inline constexpr PciAddress kHostInterfacePciAddress{.segment = 0, .bus = 0, .device = 22, .function = 0};
inline constexpr uint32_t kFwsts1Offset = 0x40;  // power source in bits 29:28
inline constexpr uint32_t kFwsts2Offset = 0x48;  // state in bits 31:28, progress in 22:16
inline constexpr uint32_t kFwstsOffsets[6] = {0x40, 0x48, 0x60, 0x64, 0x68, 0x6C};

inline constexpr uint32_t kFirmwareStateUpdate = 7;
inline constexpr uint32_t kProgressEndPending = 127;

// FWSTS2 with the state and progress fields set in `other`.
constexpr uint32_t Fwsts2Word(uint32_t state, uint32_t progress, uint32_t other = 0) {
    return (other & ~(0xFu << 28 | 0x7Fu << 16)) | (state & 0xF) << 28 | (progress & 0x7F) << 16;
}
// FWSTS1 with the power source (1 AC, 2 DC) set in `other`.
constexpr uint32_t Fwsts1Word(uint32_t powerSource, uint32_t other = 0) {
    return (other & ~(0x3u << 28)) | (powerSource & 0x3) << 28;
}

// The host-interface function 0000:00:16.0 with the maker's vendor
// identifier and `deviceId`.
std::shared_ptr<PciFunction> InstallHostInterfaceFunction(Machine& machine, uint16_t deviceId);

}  // namespace sim
