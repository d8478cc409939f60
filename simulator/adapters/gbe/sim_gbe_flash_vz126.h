// The vz126's registers around the "flash" part's chip, each only when the description gives its key:
// - the flash software interface (control 0x12048, data 0x1204C, counter 0x12050) over the chip, the shared
//   interface model's semantics, with device erases that hang (accepted, busy until the next command, nothing
//   erased) and commands never accepted as faults;
// - FLA (0x001C) bit 6 secure mode and bits 19:17 the flash size exponent, read only;
// - 0x05B54 bit 15 firmware valid (the other bits 0), read only;
// - EECD (0x0010) bit 25 the active shadow-RAM bank, read only;
// - 0x12108 the firmware authentication: bit 31 as written, its write set starting one; bit 29 reads 1 before the
//   first (unless the previous one failed) and once one has ended, bit 30 with it when the image was bad.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/parts/sim_serial_flash_part.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kFlswControl = 0x12048;
inline constexpr uint64_t kFlswData = 0x1204C;
inline constexpr uint64_t kFlswCounter = 0x12050;
inline constexpr uint32_t kFlaSecureMode = 1u << 6;
inline constexpr unsigned kFlaSizeShift = 17;
inline constexpr uint32_t kFlaSizeMask = 0x7u << kFlaSizeShift;
inline constexpr uint64_t kFlashFirmwareStatus = 0x05B54;
inline constexpr uint32_t kFlashFirmwareValid = 1u << 15;
inline constexpr uint32_t kEecdActiveBank = 1u << 25;
inline constexpr uint64_t kFlashAuthentication = 0x12108;
inline constexpr uint32_t kAuthenticationDone = 1u << 29;
inline constexpr uint32_t kAuthenticationBad = 1u << 30;
inline constexpr uint32_t kAuthenticationStart = 1u << 31;

struct FlswSetup {
    FlswTimings timings{.wordNs = 10'000, .sectorNs = 50'000'000};
    // The chip's own erase time, which the device erase takes.
    uint64_t deviceEraseNs = 1'000'000;
    // Device erases that hang, counted from the first; `hangsForever`: every one.
    unsigned eraseHangs = 0;
    bool eraseHangsForever = false;
    bool reject = false;
};

enum class AuthenticationResult { kOk, kBad, kNever };

struct AuthenticationSetup {
    uint64_t ns = 1'000'000;
    AuthenticationResult result = AuthenticationResult::kOk;
    bool previousFailed = false;
};

struct Vz126FlashSetup {
    std::optional<FlswSetup> flsw;
    std::optional<bool> secureMode;
    std::optional<uint32_t> sizeExponent;
    std::optional<bool> firmwareValid;
    std::optional<bool> activeBank;
    std::optional<AuthenticationSetup> authentication;
};

class Vz126FlashRegisters {
public:
    Vz126FlashRegisters(Vz126FlashSetup setup, std::shared_ptr<SerialFlash> chip);

    // FLA's bits (the part that holds the pins merges them with its own field); the other registers' fields.
    uint32_t FlaMask() const;
    uint32_t ReadFla() const;
    std::vector<Part::Field> Fields() const;
    uint32_t Read(uint64_t reg, uint64_t nowNs);
    void Write(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs);

    const std::optional<bool>& ActiveBank() const { return setup_.activeBank; }
    unsigned Authentications() const { return authentications_; }
    unsigned FlswDeviceErases() const { return deviceErases_; }

private:
    uint32_t ReadFlsw(uint64_t reg);
    void WriteFlsw(uint64_t reg, uint32_t value, uint32_t lanes);
    uint32_t ReadAuthentication(uint64_t nowNs) const;

    Vz126FlashSetup setup_;
    std::optional<FlswRegisters> flsw_;
    // The interface's registers as last written, for writes of fewer bytes.
    uint32_t flswWritten_[3] = {};
    // The hanging device erase's command, as written; none while no erase hangs.
    std::optional<uint32_t> hung_;
    unsigned hangsLeft_ = 0;
    unsigned deviceErases_ = 0;
    bool startWritten_ = false;
    std::optional<uint64_t> authenticationStartNs_;
    unsigned authentications_ = 0;
};

// The "flash" option's vz126 keys; `where` names the option.
Vz126FlashSetup LoadVz126Flash(const description::json& options, const std::string& where);
// The objects of the "flsw" and "authentication" keys.
extern const description::ObjectKeys kFlashFlswKeys;
extern const description::ObjectKeys kFlashAuthenticationKeys;

}  // namespace sim::gbe
