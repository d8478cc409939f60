// The "flash" part of the gigabit controller (two parts of the option: the registers, and the windows onto the
// chip's bytes, whose offsets would otherwise meet the registers'): a serial flash chip (the shared chip model) behind
// FLA (0x001C): bits 0-3 the pins (clock, chip select, data in as written; data out as the chip drives it), bit 4 the
// request for them and bit 5 its grant a set time after the request or never; bit 31 written starts a whole-chip erase
// (the bytes are 0xFF at once) and bit 30 reads busy for a set time or for ever. The chip's bytes also answer
// the second memory window (`flash_bar`, offset = flash byte) and the I/O window at 0x80000 + flash byte; writes
// there store the bytes. The JEDEC register 0x12068 and BARCTRL (0x05BFC and 0x05BBC) answer the description's
// values when it gives them; FLOP (0x103C) stays the register file's plain register.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"
#include "simulator/spi_flash/sim_serial_flash.h"

namespace sim::gbe {

inline constexpr uint64_t kFla = 0x001C;
inline constexpr uint32_t kFlaSck = 1u << 0;
inline constexpr uint32_t kFlaCs = 1u << 1;
inline constexpr uint32_t kFlaSi = 1u << 2;
inline constexpr uint32_t kFlaSo = 1u << 3;
inline constexpr uint32_t kFlaRequest = 1u << 4;
inline constexpr uint32_t kFlaGrant = 1u << 5;
inline constexpr uint32_t kFlaBusy = 1u << 30;
inline constexpr uint32_t kFlaErase = 1u << 31;
inline constexpr uint64_t kFlashJedec = 0x12068;
inline constexpr uint64_t kBarctrl = 0x05BFC;
inline constexpr uint64_t kBarctrlVz123 = 0x05BBC;
inline constexpr uint64_t kIoFlashBase = 0x80000;
// The windows' fields are one per dword: the flash the part serves is kept small.
inline constexpr uint64_t kFlashPartMaxBytes = 0x80000;

struct FlashSetup {
    SerialFlashOptions chip;
    // Nullopt: never granted.
    std::optional<uint64_t> grantNs = 0;
    // Nullopt: busy for ever.
    std::optional<uint64_t> eraseNs = 0;
    std::optional<uint32_t> jedec;
    std::optional<uint32_t> barctrl;
};

class FlashPart : public Part {
public:
    explicit FlashPart(FlashSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;

    // The chip's bytes, to lay out or inspect.
    std::span<uint8_t> Bytes() { return chip_->Bytes(); }
    unsigned Erases() const { return erases_; }
    const std::shared_ptr<SerialFlash>& Chip() const { return chip_; }

private:
    FlashSetup setup_;
    std::shared_ptr<SerialFlash> chip_;
    uint32_t pins_ = kFlaCs;
    bool requested_ = false;
    uint64_t requestNs_ = 0;
    std::optional<uint64_t> eraseStartNs_;
    unsigned erases_ = 0;
};

// The chip's bytes through the flash window (offset n: byte n) and the I/O window (0x80000 + n), once it has met
// the controller's FlashPart.
class FlashBytesPart : public Part {
public:
    explicit FlashBytesPart(uint64_t size) : size_(size) {}

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void Joined(Part& other) override;

private:
    uint64_t size_;
    std::shared_ptr<SerialFlash> chip_;
};

// The controller's flash part, or null.
FlashPart* FindFlash(Controller& controller);

std::span<const description::ObjectKeys* const> FlashObjects();

std::shared_ptr<Part> LoadFlash(const description::json& options, const std::string& where);
// The windows' part of the same option.
std::shared_ptr<Part> LoadFlashBytes(const description::json& options, const std::string& where);

}  // namespace sim::gbe
