// The vz126's registers around the "flash" part's chip, each only when the description gives its key:
// - the flash software interface (control 0x12048, data 0x1204C, counter 0x12050) and the firmware authentication
//   0x12108: the shared flash part's (parts/sim_flash_part.h) at these places;
// - FLA (0x001C) bit 6 secure mode and bits 19:17 the flash size exponent, read only (the shared part's);
// - 0x05B54 bit 15 firmware valid (the other bits 0), read only;
// - EECD (0x0010) bit 25 the active shadow-RAM bank, read only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/parts/sim_flash_part.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kFlswControl = 0x12048;
inline constexpr uint64_t kFlswData = 0x1204C;
inline constexpr uint64_t kFlswCounter = 0x12050;
using adapter::kFlaSecureMode;
using adapter::kFlaSizeMask;
using adapter::kFlaSizeShift;
inline constexpr uint64_t kFlashFirmwareStatus = 0x05B54;
inline constexpr uint32_t kFlashFirmwareValid = 1u << 15;
inline constexpr uint32_t kEecdActiveBank = 1u << 25;
inline constexpr uint64_t kFlashAuthentication = 0x12108;
using adapter::kAuthenticationBad;
using adapter::kAuthenticationDone;
using adapter::kAuthenticationStart;

struct Vz126FlashSetup {
    std::optional<bool> firmwareValid;
    std::optional<bool> activeBank;
};

class Vz126FlashRegisters {
public:
    explicit Vz126FlashRegisters(Vz126FlashSetup setup) : setup_(setup) {}

    std::vector<Part::Field> Fields() const;
    bool Answers(uint64_t reg) const;
    uint32_t Read(uint64_t reg) const;

    const std::optional<bool>& ActiveBank() const { return setup_.activeBank; }

private:
    Vz126FlashSetup setup_;
};

// The "flash" option's vz126 keys of its own; `where` names the option.
Vz126FlashSetup LoadVz126Flash(const description::json& options, const std::string& where);
// The objects of the "flsw" and "authentication" keys.
extern const description::ObjectKeys kFlashFlswKeys;
extern const description::ObjectKeys kFlashAuthenticationKeys;

}  // namespace sim::gbe
