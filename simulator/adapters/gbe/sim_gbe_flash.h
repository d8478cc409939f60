// The "flash" part of the gigabit controller (two parts of the option: the registers, and the windows onto the
// chip's bytes, whose offsets would otherwise meet the registers'): the shared flash part (parts/sim_flash_part.h)
// with its pins on FLA (0x001C, unless the description moves them), the vz126's flash software interface and
// authentication at their places (sim_gbe_flash_vz126.h); the bit-31 erase always empties the chip. The first
// 512 KB of the chip's bytes also answer the second memory window (`flash_bar`, offset = flash byte) and the I/O
// window at 0x80000 + flash byte; writes there store the bytes. The JEDEC register 0x12068 and BARCTRL (0x05BFC and
// 0x05BBC) answer the description's values when it gives them; FLOP (0x103C) stays the register file's plain
// register. A finished commit of the "shadow_ram" part lands in the chip's active bank, and a passed authentication
// switches the firmware to the free area of its start.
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
#include "simulator/adapters/parts/sim_flash_part.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kFla = 0x001C;
using adapter::kFlaBusy;
using adapter::kFlaCs;
using adapter::kFlaErase;
using adapter::kFlaGrant;
using adapter::kFlaRequest;
using adapter::kFlaSck;
using adapter::kFlaSi;
using adapter::kFlaSo;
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
    adapter::FlashSetup flash;
    std::optional<uint32_t> jedec;
    std::optional<uint32_t> barctrl;
    uint64_t pinsAt = kFla;
    Vz126FlashSetup vz126;
};

class FlashPart : public adapter::FlashPart {
public:
    explicit FlashPart(FlashSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Takes the "shadow_ram" and "eeprom" parts; refuses a part claiming one of the vz126 bits.
    void Joined(Part& other) override;

    // The chip's bytes, to lay out or inspect (a shadow-RAM commit that has ended by now in them).
    std::span<uint8_t> Bytes() override;
    // A finished shadow-RAM commit: its words (up to a bank's) into the active bank, low byte first.
    void StoreShadowRam(std::span<const uint16_t> words);

protected:
    std::vector<Field> GuardedFields() const override;

private:
    void Settle();
    bool BankOne();

    std::optional<uint32_t> jedec_;
    std::optional<uint32_t> barctrl_;
    Vz126FlashRegisters vz126_;
    ShadowRamPart* shadowRam_ = nullptr;
    EepromPart* eeprom_ = nullptr;
    // The free-area pointer (NVM word 0x40) when the running authentication started: the firmware pointer (word
    // 0x10) takes it once the image passes, as the controller switches to the new firmware.
    std::optional<uint16_t> authenticatedFreeArea_;
};

// The controller's flash part, or null.
FlashPart* FindFlash(Controller& controller);

std::span<const description::ObjectKeys* const> FlashObjects();

std::shared_ptr<Part> LoadFlash(const description::json& options, const std::string& where);
// The windows' part of the same option.
std::shared_ptr<Part> LoadFlashBytes(const description::json& options, const std::string& where);

}  // namespace sim::gbe
