// The chipset's SPI flash controller: its register block behind BAR 0 of
// PCI function 0000:00:31.5, and the hardware-sequencing engine that runs
// one flash cycle per go on the FlashChip it drives.
//
// Registers (offsets in the block; any width, byte lanes as a bus gives
// them): status and control at 0x04 (status bits 0 done, 1 cycle error, 2
// access error, each cleared by writing 1; 5 cycle in progress; 7 SAF mode;
// 13 clear when the manufacturing jumper is installed; 14 descriptor valid;
// 15 lock-down. Control bits 16 go, 20:17 cycle type, 29:24 byte count - 1;
// go reads 0), the flash address at 0x08 (bits 26:0), the 64-byte data
// window at 0x10, the region permissions at 0x50, region i at 0x54 + 4i,
// protected ranges 0 to 4 at 0x84 to 0x94 (with 16 regions, regions 12 to
// 15 are protected ranges 0 to 3: one register, both readings), the prefix
// and opcode-type dword at 0xA4, the opcode menu at 0xA8 to 0xAF and the
// lower and upper VSCC registers at 0xC4 and 0xC8. Only the status (its
// write-1-to-clear bits), the control half, the address and the data window
// take writes; every other offset keeps its value and unlisted ones read 0.
//
// A go (bit 16 by any write that covers byte 0x06) while no cycle runs
// starts the cycle that the control half and the address name: 0 read and
// 2 write of byte count bytes through the data window, 3 and 4 erase of the
// 4-KB and 64-KB block holding the address, 6 read identifier (the
// component's identifier bytes at the start of the window, manufacturer
// first, then zeros up to the count); any other type is a cycle error. A
// cycle reaching past the flash sets the cycle error; one touching a
// protected range that protects its direction (bit 15 reads, bit 31 writes
// and erases), or, with the descriptor valid, a region below 8 whose
// permission bit (byte 0 read, byte 1 write) is clear, sets the access
// error. Either does nothing else. Each cycle is recorded as "spi_cycle".
//
// Time: a cycle runs kCycleNs of virtual time after go (in progress set,
// done clear). A read of the status while it runs lets virtual time run to
// the cycle's end, and one while the controller is stuck (a fault) one
// cycle time on, as a program polling it would wait: a program that polls
// with a 20-second time-out gives up after 20,000 polls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/spi_flash/sim_flash_chip.h"
#include "simulator/spi_flash/sim_flash_image.h"

namespace sim {

inline constexpr PciAddress kSpiPciAddress{.segment = 0, .bus = 0, .device = 31, .function = 5};
inline constexpr uint64_t kSpiRegisterBlockSize = 0x1000;
inline constexpr uint32_t kSpiDefaultBar = 0xFE010000;

// Register offsets.
inline constexpr uint32_t kSpiStatus = 0x04;
inline constexpr uint32_t kSpiControlLow = 0x06;
inline constexpr uint32_t kSpiAddress = 0x08;
inline constexpr uint32_t kSpiData = 0x10;
inline constexpr uint32_t kSpiDataSize = 64;
inline constexpr uint32_t kSpiPermissions = 0x50;
inline constexpr uint32_t kSpiRegion0 = 0x54;
inline constexpr uint32_t kSpiProtectedRange0 = 0x84;
inline constexpr unsigned kSpiProtectedRanges = 5;
inline constexpr uint32_t kSpiOpcodeType = 0xA4;
inline constexpr uint32_t kSpiOpcodeMenu = 0xA8;
inline constexpr uint32_t kSpiLowerVscc = 0xC4;
inline constexpr uint32_t kSpiUpperVscc = 0xC8;

// Status and control bits of the dword at 0x04.
inline constexpr uint32_t kSpiDone = 1u << 0;
inline constexpr uint32_t kSpiCycleError = 1u << 1;
inline constexpr uint32_t kSpiAccessError = 1u << 2;
inline constexpr uint32_t kSpiInProgress = 1u << 5;
inline constexpr uint32_t kSpiSaf = 1u << 7;
inline constexpr uint32_t kSpiJumperNotInstalled = 1u << 13;
inline constexpr uint32_t kSpiDescriptorValid = 1u << 14;
inline constexpr uint32_t kSpiLockDown = 1u << 15;
inline constexpr uint32_t kSpiGo = 1u << 16;
inline constexpr unsigned kSpiCycleTypeShift = 17;
inline constexpr unsigned kSpiCountShift = 24;
// Protect bits of a protected range.
inline constexpr uint32_t kSpiProtectRead = 1u << 15;
inline constexpr uint32_t kSpiProtectWrite = 1u << 31;

// Cycle types of the control half.
inline constexpr uint32_t kSpiCycleRead = 0;
inline constexpr uint32_t kSpiCycleWrite = 2;
inline constexpr uint32_t kSpiCycleErase4k = 3;
inline constexpr uint32_t kSpiCycleErase64k = 4;
inline constexpr uint32_t kSpiCycleReadId = 6;
// What an erase type reads back as under the "unknown" fault.
inline constexpr uint32_t kSpiCycleUnknown = 7;

struct SpiControllerOptions {
    bool saf = false;
    bool lockDown = false;
    bool jumperInstalled = false;
    // Default: whether the flash holds the signature at the descriptor offset.
    std::optional<bool> descriptorValid;
    unsigned regionCount = 12;  // up to 16
    std::vector<FlashRegion> regions;
    // Raw register values by range (bits 14:0 base, 30:16 limit, 15 and 31 protect).
    std::array<std::optional<uint32_t>, kSpiProtectedRanges> protectedRanges{};
    uint32_t permissions = 0xFFFF;
    uint32_t opcodeType = 0;
    std::array<uint8_t, 8> opcodes{};
    uint32_t lowerVscc = 0;
    uint32_t upperVscc = 0;
};

// The values of region registers 0 to regionCount - 1 as the controller
// shows them (with 16 regions, 12 to 15 share the protected ranges 0 to 3),
// for the descriptor's region section too. Throws std::invalid_argument for
// a region out of the count, one listed twice, or a region 12 to 15 listed
// with the protected range on its register.
std::vector<uint32_t> SpiRegionRegisters(const SpiControllerOptions& options);

enum class SpiEraseFault {
    kNone,
    kLargeOnly,  // a 4-KB erase type reads back as the 64-KB one
    kUnknown,    // either erase type reads back as kSpiCycleUnknown
};

// Cycles are counted from 1, in the order of their go.
struct SpiFaults {
    // This cycle never ends (in progress for ever); 0: busy from the start.
    std::optional<unsigned> busyForEver;
    // This cycle ends without done; 0: every cycle.
    std::optional<unsigned> doneNever;
    std::optional<unsigned> accessError;
    std::optional<unsigned> cycleError;
    SpiEraseFault eraseType = SpiEraseFault::kNone;
};

class SpiController : public RegisterBlock {
public:
    // One cycle's virtual time: a thousand times the clock's read step, so
    // that a stuck controller lets a 20-second time-out pass in 20,000 polls.
    static constexpr uint64_t kCycleNs = 1'000'000;

    // Throws std::invalid_argument as SpiRegionRegisters does.
    SpiController(Machine& machine, std::shared_ptr<FlashChip> flash, SpiControllerOptions options);

    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;

    void SetFaults(SpiFaults faults);
    FlashChip& Flash() { return *flash_; }
    bool DescriptorValid() const { return descriptorValid_; }
    // Cycles started so far.
    unsigned Cycles() const { return cycles_; }
    // The dword at `offset` as the program would read it, without a read's
    // effect on time (and without settling a cycle that has ended).
    uint32_t Peek(uint32_t offset) const;

    struct Access {
        bool write = false;
        uint64_t offset = 0;
        unsigned width = 0;
        uint64_t value = 0;  // read or written
        uint64_t timeNs = 0;
    };
    const std::vector<Access>& AccessLog() const { return log_; }
    void ClearAccessLog() { log_.clear(); }

private:
    struct Running {
        uint64_t endNs = 0;  // UINT64_MAX: never
        uint32_t statusAtEnd = 0;
    };

    uint32_t Status() const;
    void Settle();
    void StoreByte(uint32_t offset, uint8_t value);
    void Go();
    // The status bits the cycle ends with; does the cycle's work when it succeeds.
    uint32_t RunCycle(uint32_t type, uint64_t address, unsigned count, std::vector<uint8_t>& written);
    bool Denied(uint64_t address, uint64_t length, bool write) const;
    uint32_t Dword(uint32_t offset) const;

    Machine& machine_;
    std::shared_ptr<FlashChip> flash_;
    unsigned regionCount_;
    bool descriptorValid_;
    uint32_t fixedStatus_;  // SAF, jumper, descriptor valid, lock-down
    std::array<uint8_t, kSpiRegisterBlockSize> bytes_{};
    uint32_t clearable_ = 0;  // done, cycle error, access error
    std::optional<Running> running_;
    bool waitingForDone_ = false;  // the last cycle ended without done
    unsigned cycles_ = 0;
    SpiFaults faults_;
    std::vector<Access> log_;
};

// A controller over a new flash of `components` holding the image of
// `form`, its region section from the options' regions. Throws
// std::invalid_argument as FlashChip, BuildFlashImage and SpiRegionRegisters do.
std::shared_ptr<SpiController> MakeSpiController(Machine& machine, std::vector<FlashComponent> components,
                                                 const FlashImageForm& form, const SpiControllerOptions& options);

// Installs the function 0000:00:31.5 (memory decoding on) with `controller`
// behind its 4-KB BAR 0 at `barAddress` (4-KB aligned) and returns it.
std::shared_ptr<PciFunction> InstallSpiFunction(Machine& machine, std::shared_ptr<SpiController> controller,
                                                uint32_t barAddress, uint16_t vendorId, uint16_t deviceId);
// Binds `controller` to memory BAR 0 of `function`, a function of `machine`.
void BindSpiController(Machine& machine, const std::shared_ptr<PciFunction>& function,
                       std::shared_ptr<SpiController> controller);

}  // namespace sim
