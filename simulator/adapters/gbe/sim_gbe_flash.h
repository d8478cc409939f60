// The "flash" part of the gigabit controller (two parts of the option: the registers, and the windows onto the
// chip's bytes, whose offsets would otherwise meet the registers'): a serial flash chip (the shared chip model) behind
// its pin register (FLA, 0x001C, unless the description moves it): bits 0-3 the pins (clock, chip select, data in as
// written; data out as the chip drives it), bit 4 the request for them and bit 5 its grant a set time after the
// request or never; bit 31 written starts a whole-chip erase (the bytes are 0xFF at once) and bit 30 reads busy for a
// set time or for ever. The first 512 KB of the chip's bytes also answer the second memory window (`flash_bar`,
// offset = flash byte) and the I/O window at 0x80000 + flash byte; writes there store the bytes. The JEDEC register
// 0x12068 and BARCTRL (0x05BFC and 0x05BBC) answer the description's values when it gives them; FLOP (0x103C) stays
// the register file's plain register. The vz126's registers around the chip are sim_gbe_flash_vz126.h's; a finished
// commit of the "shadow_ram" part lands in the chip's active bank.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash_vz126.h"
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
inline constexpr uint64_t kFlashPartMaxBytes = 0x200000;
// The windows' fields are one per dword: they serve only the chip's first bytes.
inline constexpr uint64_t kFlashWindowMaxBytes = 0x80000;
// The shadow RAM's banks in the chip: bank 1 at this offset.
inline constexpr uint64_t kShadowRamBankBytes = 0x1000;

class ShadowRamPart;

struct FlashSetup {
    SerialFlashOptions chip;
    // Nullopt: never granted.
    std::optional<uint64_t> grantNs = 0;
    // Nullopt: busy for ever.
    std::optional<uint64_t> eraseNs = 0;
    std::optional<uint32_t> jedec;
    std::optional<uint32_t> barctrl;
    uint64_t pinsAt = kFla;
    Vz126FlashSetup vz126;
    // Where refusals name the description.
    std::string where = "flash";
};

class FlashPart : public Part {
public:
    explicit FlashPart(FlashSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Takes the "shadow_ram" part; refuses a part claiming one of the vz126 bits.
    void Joined(Part& other) override;

    // The chip's bytes, to lay out or inspect (a shadow-RAM commit that has ended by now in them).
    std::span<uint8_t> Bytes();
    unsigned Erases() const { return erases_; }
    unsigned Authentications() const { return vz126_.Authentications(); }
    unsigned FlswDeviceErases() const { return vz126_.FlswDeviceErases(); }
    const std::shared_ptr<SerialFlash>& Chip() const { return chip_; }
    // A finished shadow-RAM commit: its words (up to a bank's) into the active bank, low byte first.
    void StoreShadowRam(std::span<const uint16_t> words);

private:
    void Settle();
    uint32_t ReadPins(uint64_t nowNs) const;
    void WritePins(uint32_t value, uint32_t lanes, uint64_t nowNs);
    bool BankOne();
    Controller* Owner();

    FlashSetup setup_;
    std::shared_ptr<SerialFlash> chip_;
    Vz126FlashRegisters vz126_;
    ShadowRamPart* shadowRam_ = nullptr;
    EepromPart* eeprom_ = nullptr;
    // The free-area pointer (NVM word 0x40) when the running authentication started: the firmware pointer (word
    // 0x10) takes it once the image passes, as the controller switches to the new firmware.
    std::optional<uint16_t> authenticatedFreeArea_;
    Controller* owner_ = nullptr;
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
