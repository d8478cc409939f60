// A controller's own serial flash: one chip of the shared chip model and the registers around it, each at the
// model's place (`FlashLayout`):
// - the pin register: bits 0-2 clock, chip select and data in as written, which the chip sees only while bit 4 (the
//   request) is set; bit 3 data out as the chip drives it; bit 5 the grant, a set time after the request or never;
//   a write of bit 31 erases the whole chip, bit 30 reading busy for a set time or for ever;
// - FLA's secure-mode bit 6 and size codes (bits 19:17 and 14:12), read only;
// - the flash software interface over the chip (the shared interface model), with device erases that hang
//   (accepted, busy until the next command, nothing erased) and commands never taken as faults;
// - the firmware authentication: bit 31 as written, a write setting it starting one; bit 29 reads 1 before the first
//   (unless the previous one failed) and once one has ended, bit 30 with it when the image was bad.
// A model may make the erase wait for an opcode register and seal the chip in secure mode; FlashWindowPart shows the
// chip's bytes through a window of the controller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/adapters/parts/sim_serial_flash_part.h"
#include "simulator/description_values.h"
#include "simulator/spi_flash/sim_serial_flash.h"

namespace sim::adapter {

inline constexpr uint32_t kFlaSck = 1u << 0;
inline constexpr uint32_t kFlaCs = 1u << 1;
inline constexpr uint32_t kFlaSi = 1u << 2;
inline constexpr uint32_t kFlaSo = 1u << 3;
inline constexpr uint32_t kFlaRequest = 1u << 4;
inline constexpr uint32_t kFlaGrant = 1u << 5;
inline constexpr uint32_t kFlaSecureMode = 1u << 6;
inline constexpr unsigned kFlaSizeShift = 17;
inline constexpr uint32_t kFlaSizeMask = 0x7u << kFlaSizeShift;
inline constexpr unsigned kFlaSecondSizeShift = 12;
inline constexpr uint32_t kFlaSecondSizeMask = 0x7u << kFlaSecondSizeShift;
inline constexpr uint32_t kFlaBusy = 1u << 30;
inline constexpr uint32_t kFlaErase = 1u << 31;
inline constexpr uint32_t kAuthenticationDone = 1u << 29;
inline constexpr uint32_t kAuthenticationBad = 1u << 30;
inline constexpr uint32_t kAuthenticationStart = 1u << 31;

struct FlashLayout {
    uint64_t pins = 0;
    // Secure mode and the size codes: the pin register unless a model moves the pins.
    uint64_t fla = 0;
    FlswRegisters::Layout flsw;
    // false: another part answers the interface's registers and reaches the chip through FlashPart::Flsw().
    bool answersFlsw = true;
    uint64_t authentication = 0;
    // The erase empties the chip only while bits 15:8 of this register hold one of the chip's chip-erase opcodes.
    std::optional<uint64_t> eraseOpcode;
    // In secure mode only the software interface reaches the chip: the pins, the erase and the window do not.
    bool secureModeSeals = false;
    // The kind recording each authentication start; empty: none.
    std::string_view authenticationRecord;
};

struct FlswSetup {
    FlswTimings timings{.wordNs = 10'000, .sectorNs = 50'000'000};
    // The chip's own erase time, which the device erase takes.
    uint64_t deviceEraseNs = 1'000'000;
    // Device erases that hang, counted from the first; `eraseHangsForever`: every one.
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

struct FlashSetup {
    SerialFlashOptions chip;
    // Nullopt: never granted.
    std::optional<uint64_t> grantNs = 0;
    // Nullopt: busy for ever.
    std::optional<uint64_t> eraseNs = 0;
    std::optional<FlswSetup> flsw;
    // Each of FLA's status fields only where given.
    std::optional<bool> secureMode;
    std::optional<uint32_t> sizeExponent;
    std::optional<uint32_t> secondSizeExponent;
    std::optional<AuthenticationSetup> authentication;
    // Where refusals name the description.
    std::string where = "flash";
};

// The software interface over the chip, with its hanging device erases and refused commands. Writes hand over the
// whole register.
class FlswChipRegisters : public PartRegisters {
public:
    FlswChipRegisters(std::shared_ptr<SerialFlash> chip, FlswRegisters::Layout layout, const FlswSetup& setup);

    std::vector<uint64_t> Offsets() const override { return flsw_.Offsets(); }
    uint32_t Read(uint64_t offset) override;
    void Write(uint64_t offset, uint32_t value) override;
    // Device erases taken, hanging ones included.
    unsigned DeviceErases() const { return deviceErases_; }

private:
    FlswRegisters flsw_;
    FlswRegisters::Layout layout_;
    bool reject_;
    bool hangsForever_;
    unsigned hangsLeft_;
    // The hanging device erase's command, as written; none while no erase hangs.
    std::optional<uint32_t> hung_;
    unsigned deviceErases_ = 0;
};

class FlashPart : public Part {
public:
    FlashPart(FlashLayout layout, FlashSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Refuses another part claiming one of the bits only this part answers (GuardedFields()).
    void Joined(Part& other) override;

    // The chip's bytes, to lay out or inspect.
    virtual std::span<uint8_t> Bytes() { return chip_->Bytes(); }
    const std::shared_ptr<SerialFlash>& Chip() const { return chip_; }
    // The software interface over the chip; null without one.
    FlswChipRegisters* Flsw() { return flsw_ ? &*flsw_ : nullptr; }
    // Secure mode keeps the chip from the pins, the erase and the window.
    bool Sealed() const { return layout_.secureModeSeals && setup_.secureMode.value_or(false); }
    // Erases of the pin register that emptied the chip.
    unsigned Erases() const { return erases_; }
    unsigned Authentications() const { return authentications_; }
    unsigned FlswDeviceErases() const { return flsw_ ? flsw_->DeviceErases() : 0; }

protected:
    virtual std::vector<Field> GuardedFields() const;
    const std::string& Where() const { return setup_.where; }

private:
    bool AnswersFlsw(uint64_t reg) const;
    uint32_t FlaMask() const;
    uint32_t ReadFla() const;
    uint32_t ReadPins(uint64_t nowNs) const;
    void WritePins(uint32_t value, uint32_t lanes, uint64_t nowNs);
    bool EraseEmpties() const;
    uint32_t ReadAuthentication(uint64_t nowNs) const;
    void WriteAuthentication(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs);

    FlashLayout layout_;
    FlashSetup setup_;
    std::shared_ptr<SerialFlash> chip_;
    std::optional<FlswChipRegisters> flsw_;
    // The interface's registers as last written, for writes of fewer bytes.
    uint32_t flswWritten_[3] = {};
    uint32_t pins_ = kFlaCs;
    bool requested_ = false;
    uint64_t requestNs_ = 0;
    std::optional<uint64_t> eraseStartNs_;
    unsigned erases_ = 0;
    bool startWritten_ = false;
    std::optional<uint64_t> authenticationStartNs_;
    unsigned authentications_ = 0;
};

// The chip's bytes through windows of the controller: offset `base` + n of a place is flash byte n, a read answering
// the chip's bytes (0xFF past them or while the chip is sealed), once the part has met the controller's FlashPart.
struct FlashWindowSetup {
    struct Place {
        Path path = Path::kFlashWindow;
        uint64_t base = 0;
    };
    std::vector<Place> places;
    // A field per dword over each place's first `fieldBytes`; 0: one place, the whole window of its path
    // (Controller::AddWindowPart).
    uint64_t fieldBytes = 0;
    // Writes program (clear bits) while bits 5:4 of this register read 10b and are ignored otherwise; none: writes
    // store the bytes they cover.
    std::optional<uint64_t> writeEnable;
};

class FlashWindowPart : public Part {
public:
    explicit FlashWindowPart(FlashWindowSetup setup) : setup_(std::move(setup)) {}

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void Joined(Part& other) override;

private:
    // The flash byte of `reg`, none outside the places.
    std::optional<uint64_t> Address(uint64_t reg) const;
    std::span<uint8_t> Reachable() const;
    bool WritesEnabled() const;

    FlashWindowSetup setup_;
    FlashPart* flash_ = nullptr;
};

// The keys of the software interface's and the authentication's objects, which each model names.
inline constexpr std::string_view kFlashFlswKeyList[] = {"word_us",     "sector_us",           "device_erase_us",
                                                         "erase_hangs", "erase_hangs_forever", "reject"};
inline constexpr std::string_view kFlashAuthenticationKeyList[] = {"us", "result", "previous"};

struct FlashObjects {
    const description::ObjectKeys* flsw;
    const description::ObjectKeys* authentication;
};

// The keys every model's flash option takes (the model has checked the option's keys): "size" (a multiple of 4 up
// to `maxBytes`, `maxText` in a refusal) with "jedec_id", "grant_us", "never_granted", "erase_us", "erase_never",
// "flsw", "secure_mode", "size_exponent" and "authentication".
FlashSetup LoadFlashSetup(const description::json& options, const FlashObjects& objects, uint64_t maxBytes,
                          std::string_view maxText, const std::string& where);
// The option's "data" into the part's chip.
void LoadFlashData(FlashPart& part, const description::json& options, const std::string& where);

}  // namespace sim::adapter
