// The "flash_window" part of the gigabit controller: the chipset's flash controller behind the second memory window
// (`flash_bar`) over the platform flash that holds the GbE region. GFPREG (0x00) names the region's first and last
// 4 KiB sectors; HSFSTS (0x04, 16 bits) carries done, error and access error (write 1 to clear), the erase block
// size, cycle in progress (an own cycle or a foreign one held for a set time) and descriptor valid; HSFLCTL (0x06,
// 16 bits) starts a cycle with `flcgo` (read, write, erase; 1-4 bytes); FLASH_LINEAR_ADDR (0x08) and FLASH_DATA
// (0x10) hold its address and bytes. The flash programs by AND; an erase sets the erase-size block the address lies
// in to 0xFF. Each cycle takes a set virtual time and is recorded; faults make chosen cycles fail, hang or leave
// their bytes unprogrammed. Software sequencing (0x90-0x9F) runs one SPI opcode of the opcode menu per cycle on
// the same flash: SSFSTS (in progress, done, error), SSFCTL, the prefix opcodes, the opcode types and the menu.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

// Offsets in the flash window.
inline constexpr uint64_t kGfpreg = 0x00;
inline constexpr uint64_t kHsfsts = 0x04;
inline constexpr uint64_t kHsflctl = 0x06;
inline constexpr uint64_t kFlashLinearAddr = 0x08;
inline constexpr uint64_t kFlashData = 0x10;
inline constexpr uint64_t kSsfsts = 0x90;
inline constexpr uint64_t kPrefixOpcodes = 0x94;
inline constexpr uint64_t kOpcodeMenuLow = 0x98;
inline constexpr uint64_t kOpcodeMenuHigh = 0x9C;

// SSFSTS bits (the byte at 0x90) and SSFCTL bits (bits 8-31 of the dword at 0x90, counted from bit 8).
inline constexpr uint8_t kSsfstsInProgress = 1u << 0;
inline constexpr uint8_t kSsfstsDone = 1u << 2;
inline constexpr uint8_t kSsfstsError = 1u << 3;
inline constexpr uint32_t kSsfctlGo = 1u << 1;
inline constexpr unsigned kSsfctlMenuShift = 4;
inline constexpr unsigned kSsfctlCountShift = 8;
inline constexpr uint32_t kSsfctlDataPhase = 1u << 14;

// HSFSTS bits.
inline constexpr uint16_t kHsfstsDone = 1u << 0;
inline constexpr uint16_t kHsfstsError = 1u << 1;
inline constexpr uint16_t kHsfstsAccessError = 1u << 2;
inline constexpr unsigned kHsfstsEraseSizeShift = 3;
inline constexpr uint16_t kHsfstsInProgress = 1u << 5;
inline constexpr uint16_t kHsfstsDescriptorValid = 1u << 14;
// HSFLCTL bits.
inline constexpr uint16_t kHsflctlGo = 1u << 0;
inline constexpr unsigned kHsflctlCycleShift = 1;
inline constexpr unsigned kHsflctlCountShift = 8;

inline constexpr uint64_t kFlashSectorBytes = 4096;
// The erase block of `berasesz` 0-3: 256 bytes, 4, 8, 64 KiB.
inline constexpr uint32_t EraseBlockBytes(unsigned eraseSize) {
    constexpr uint32_t kBlocks[] = {256, 4096, 8192, 65536};
    return kBlocks[eraseSize & 3];
}

enum class FlashCycleKind { kRead, kReserved, kWrite, kErase };
// "read", "reserved", "write", "erase".
const char* FlashCycleName(FlashCycleKind kind);

enum class FlashFaultKind { kNone, kError, kHang, kUnprogrammed, kAccessError };
// "", "error", "hang", "unprogrammed", "access_error".
const char* FlashFaultName(FlashFaultKind kind);

// Cycles that go wrong: of `kind` (any when nullopt) and covering byte `address` (any when nullopt), the first
// `skip` such cycles go right, the next `count` (every later one when `forever`) take `fault`.
struct FlashFault {
    FlashFaultKind fault = FlashFaultKind::kError;
    std::optional<FlashCycleKind> kind;
    std::optional<uint64_t> address;
    uint64_t skip = 0;
    uint64_t count = 1;
    bool forever = false;
};

// A foreign cycle holds `flcinprog` from `fromNs` until `untilNs` (nullopt: for ever), counted from the start.
struct ForeignCycle {
    uint64_t fromNs = 0;
    std::optional<uint64_t> untilNs;
};

// Software-sequencing cycles that go wrong: of `opcode` (any when nullopt), the first `skip` go right, the next
// `count` (every later one when `forever`) take `fault` (kError: done and error; kHang: never ends).
struct SoftwareFault {
    FlashFaultKind fault = FlashFaultKind::kError;
    std::optional<uint8_t> opcode;
    uint64_t skip = 0;
    uint64_t count = 1;
    bool forever = false;
};

struct FlashWindowSetup {
    std::vector<uint8_t> flash = std::vector<uint8_t>(8u << 20, 0xFF);
    uint32_t firstSector = 1;
    uint32_t lastSector = 2;
    unsigned eraseSize = 1;
    bool descriptorValid = true;
    uint64_t readNs = 10'000;
    uint64_t writeNs = 10'000;
    // An erase of 4 KiB; other block sizes in proportion.
    uint64_t eraseNs = 20'000'000;
    std::vector<ForeignCycle> foreign;
    std::vector<FlashFault> faults;
    // The part's answer to a read-identifier opcode (0x90, 0xAB, 0x15, 0x9F), first byte first; with
    // `identifierOpcode` only that opcode answers, the others read zeros.
    std::vector<uint8_t> identifier{0xEF, 0x40, 0x17};
    std::optional<uint8_t> identifierOpcode;
    std::vector<SoftwareFault> softwareFaults;
};

// One software-sequencing cycle as it was started: the opcode, the address (24 bits), the data bytes (read or
// written; none without a data phase) and the fault it took.
struct SoftwareCycle {
    uint8_t opcode = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;
    FlashFaultKind fault = FlashFaultKind::kNone;
};

// One cycle as it was started: its address and byte count (an erase: the block's), the bytes read or given to be
// written (none for an erase), and the fault it took.
struct FlashCycle {
    FlashCycleKind kind = FlashCycleKind::kRead;
    uint64_t address = 0;
    uint32_t bytes = 0;
    std::vector<uint8_t> data;
    FlashFaultKind fault = FlashFaultKind::kNone;
    uint64_t startNs = 0;
};

class FlashWindowPart : public Part {
public:
    FlashWindowPart(FlashWindowSetup setup, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;

    // The flash array, for a test to lay out or inspect.
    std::span<uint8_t> Flash() { return setup_.flash; }
    const std::vector<FlashCycle>& Cycles() const { return cycles_; }
    const std::vector<SoftwareCycle>& SoftwareCycles() const { return softwareCycles_; }

private:
    uint16_t Status(uint64_t nowNs);
    void Start(uint64_t nowNs);
    FlashFaultKind FaultFor(FlashCycleKind kind, uint64_t first, uint64_t bytes);
    bool ForeignBusy(uint64_t nowNs) const;
    uint8_t SoftwareStatus(uint64_t nowNs);
    void StartSoftware(uint64_t nowNs);
    FlashFaultKind SoftwareFaultFor(uint8_t opcode);
    void RunOpcode(SoftwareCycle& cycle, unsigned bytes);

    struct Running {
        uint64_t endNs = 0;
        FlashFaultKind fault = FlashFaultKind::kNone;
    };

    FlashWindowSetup setup_;
    uint64_t startNs_;
    std::vector<uint64_t> faultMatches_;
    std::optional<Running> running_;
    uint16_t latched_ = 0;
    uint16_t control_ = 0;
    uint32_t address_ = 0;
    uint32_t data_ = 0;
    std::vector<FlashCycle> cycles_;

    std::vector<uint64_t> softwareFaultMatches_;
    std::optional<Running> softwareRunning_;
    uint8_t softwareLatched_ = 0;
    uint32_t softwareControl_ = 0;
    uint32_t prefixAndTypes_ = 0;
    uint32_t menuLow_ = 0;
    uint32_t menuHigh_ = 0;
    std::vector<SoftwareCycle> softwareCycles_;
};

// The controller's flash-window part, or null.
FlashWindowPart* FindFlashWindow(Controller& controller);

// Refuses "flash_window" in `modelOptions` without "flash_bar": the part has no registers to answer otherwise.
void RequireFlashBar(const description::json& modelOptions, const std::string& where);

// The description objects of the "flash_window" option, for the documentation check.
std::span<const description::ObjectKeys* const> FlashWindowObjects();
// The part from the "flash_window" option.
std::shared_ptr<Part> LoadFlashWindow(const description::json& options, const std::string& where);

}  // namespace sim::gbe
