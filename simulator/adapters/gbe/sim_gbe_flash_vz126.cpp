#include "simulator/adapters/gbe/sim_gbe_flash_vz126.h"

#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint32_t kAuthenticationBits = kAuthenticationDone | kAuthenticationBad | kAuthenticationStart;
constexpr uint32_t kDeviceErase = 3;
constexpr uint32_t kCommandBits = FlswRegisters::kAddressMask | 0xFu << FlswRegisters::kOpcodeShift;
constexpr uint64_t kFlswRegisters[] = {kFlswControl, kFlswData, kFlswCounter};

size_t FlswIndex(uint64_t reg) {
    return static_cast<size_t>((reg - kFlswControl) / 4);
}

}  // namespace

Vz126FlashRegisters::Vz126FlashRegisters(Vz126FlashSetup setup, std::shared_ptr<SerialFlash> chip)
    : setup_(std::move(setup)) {
    if (!setup_.flsw) return;
    FlswFaults faults{.rejectCommands = setup_.flsw->reject};
    flsw_.emplace(std::move(chip), FlswRegisters::Layout{kFlswControl, kFlswData, kFlswCounter}, setup_.flsw->timings,
                  faults);
    hangsLeft_ = setup_.flsw->eraseHangs;
}

uint32_t Vz126FlashRegisters::FlaMask() const {
    return (setup_.secureMode ? kFlaSecureMode : 0) | (setup_.sizeExponent ? kFlaSizeMask : 0);
}

uint32_t Vz126FlashRegisters::ReadFla() const {
    return (setup_.secureMode.value_or(false) ? kFlaSecureMode : 0) | setup_.sizeExponent.value_or(0) << kFlaSizeShift;
}

std::vector<Part::Field> Vz126FlashRegisters::Fields() const {
    std::vector<Part::Field> fields;
    if (flsw_) {
        for (const uint64_t reg : kFlswRegisters) fields.push_back({.reg = reg, .mask = kAllBits});
    }
    if (setup_.firmwareValid) fields.push_back({.reg = kFlashFirmwareStatus, .mask = kAllBits});
    if (setup_.activeBank) fields.push_back({.reg = kEecd, .mask = kEecdActiveBank});
    if (setup_.authentication) fields.push_back({.reg = kFlashAuthentication, .mask = kAuthenticationBits});
    return fields;
}

uint32_t Vz126FlashRegisters::Read(uint64_t reg, uint64_t nowNs) {
    switch (reg) {
        case kFlswControl:
        case kFlswData:
        case kFlswCounter:
            return flsw_ ? ReadFlsw(reg) : 0;
        case kFlashFirmwareStatus:
            return setup_.firmwareValid.value_or(false) ? kFlashFirmwareValid : 0;
        case kEecd:
            return setup_.activeBank.value_or(false) ? kEecdActiveBank : 0;
        case kFlashAuthentication:
            return ReadAuthentication(nowNs);
        default:
            return 0;
    }
}

void Vz126FlashRegisters::Write(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (flsw_ && (reg == kFlswControl || reg == kFlswData || reg == kFlswCounter)) {
        WriteFlsw(reg, value, lanes);
        return;
    }
    if (reg != kFlashAuthentication || !setup_.authentication || (lanes & kAuthenticationStart) == 0) return;
    startWritten_ = (value & kAuthenticationStart) != 0;
    if (!startWritten_) return;
    authenticationStartNs_ = nowNs;
    ++authentications_;
}

uint32_t Vz126FlashRegisters::ReadFlsw(uint64_t reg) {
    if (hung_ && reg == kFlswControl) return *hung_ | FlswRegisters::kAccepted | FlswRegisters::kBusy;
    if (hung_ && reg == kFlswData) return 0;
    return flsw_->Read(reg);
}

void Vz126FlashRegisters::WriteFlsw(uint64_t reg, uint32_t value, uint32_t lanes) {
    uint32_t& written = flswWritten_[FlswIndex(reg)];
    written = (written & ~lanes) | (value & lanes);
    if (reg == kFlswData && hung_) return;
    if (reg == kFlswControl) {
        hung_.reset();
        const bool deviceErase = (written >> FlswRegisters::kOpcodeShift & 0xF) == kDeviceErase;
        if (deviceErase && !setup_.flsw->reject) {
            ++deviceErases_;
            if (setup_.flsw->eraseHangsForever || hangsLeft_ > 0) {
                if (hangsLeft_ > 0) --hangsLeft_;
                hung_ = written & kCommandBits;
                return;
            }
        }
    }
    flsw_->Write(reg, written);
}

uint32_t Vz126FlashRegisters::ReadAuthentication(uint64_t nowNs) const {
    const AuthenticationSetup& setup = *setup_.authentication;
    const uint32_t start = startWritten_ ? kAuthenticationStart : 0;
    if (!authenticationStartNs_) return start | (setup.previousFailed ? 0 : kAuthenticationDone);
    if (setup.result == AuthenticationResult::kNever || nowNs - *authenticationStartNs_ < setup.ns) return start;
    return start | kAuthenticationDone | (setup.result == AuthenticationResult::kBad ? kAuthenticationBad : 0);
}

namespace {

using description::json;
using description::Malformed;

constexpr std::string_view kFlswKeyList[] = {"word_us",     "sector_us",           "device_erase_us",
                                             "erase_hangs", "erase_hangs_forever", "reject"};
constexpr std::string_view kAuthenticationKeyList[] = {"us", "result", "previous"};

constexpr description::Named<AuthenticationResult> kResults[] = {
    {"ok", AuthenticationResult::kOk}, {"bad", AuthenticationResult::kBad}, {"never", AuthenticationResult::kNever}};
constexpr description::Named<bool> kPrevious[] = {{"ok", false}, {"failed", true}};

template <typename Value, size_t N>
Value NamedValue(const json& value, const description::Named<Value> (&table)[N], const std::string& where) {
    const Value* found = value.is_string() ? description::FindNamed(table, value.get<std::string>()) : nullptr;
    if (found == nullptr) {
        std::string names;
        for (const auto& entry : table) names += (names.empty() ? "\"" : ", \"") + std::string(entry.name) + "\"";
        Malformed(where, "one of " + names);
    }
    return *found;
}

FlswSetup LoadFlsw(const json& options, const std::string& where) {
    description::OnlyKeys(options, kFlashFlswKeys, where);
    FlswSetup setup;
    if (options.contains("word_us")) setup.timings.wordNs = DurationNs(options, "word_us", where);
    if (options.contains("sector_us")) setup.timings.sectorNs = DurationNs(options, "sector_us", where);
    if (options.contains("device_erase_us")) setup.deviceEraseNs = DurationNs(options, "device_erase_us", where);
    if (options.contains("erase_hangs")) {
        setup.eraseHangs =
            static_cast<unsigned>(description::NumberAtMost(options["erase_hangs"], 1'000'000, where + ".erase_hangs"));
    }
    setup.eraseHangsForever = description::Flag(options, "erase_hangs_forever", false, where);
    setup.reject = description::Flag(options, "reject", false, where);
    if (setup.eraseHangsForever && options.contains("erase_hangs")) {
        Malformed(where, "\"erase_hangs\" and \"erase_hangs_forever\" exclude each other");
    }
    if (setup.reject && (options.contains("erase_hangs") || setup.eraseHangsForever)) {
        Malformed(where, "\"reject\" accepts no erase that could hang");
    }
    return setup;
}

AuthenticationSetup LoadAuthentication(const json& options, const std::string& where) {
    description::OnlyKeys(options, kFlashAuthenticationKeys, where);
    AuthenticationSetup setup;
    if (options.contains("us")) setup.ns = DurationNs(options, "us", where);
    if (options.contains("result")) setup.result = NamedValue(options["result"], kResults, where + ".result");
    if (options.contains("previous")) {
        setup.previousFailed = NamedValue(options["previous"], kPrevious, where + ".previous");
    }
    return setup;
}

std::optional<bool> OptionalFlag(const json& options, const char* key, const std::string& where) {
    if (!options.contains(key)) return std::nullopt;
    return description::Flag(options, key, false, where);
}

}  // namespace

const description::ObjectKeys kFlashFlswKeys{"gbe.flash.flsw", kFlswKeyList};
const description::ObjectKeys kFlashAuthenticationKeys{"gbe.flash.authentication", kAuthenticationKeyList};

Vz126FlashSetup LoadVz126Flash(const json& options, const std::string& where) {
    Vz126FlashSetup setup;
    if (options.contains("flsw")) setup.flsw = LoadFlsw(options["flsw"], where + ".flsw");
    setup.secureMode = OptionalFlag(options, "secure_mode", where);
    if (options.contains("size_exponent")) {
        setup.sizeExponent =
            static_cast<uint32_t>(description::NumberAtMost(options["size_exponent"], 7, where + ".size_exponent"));
    }
    setup.firmwareValid = OptionalFlag(options, "firmware_valid", where);
    if (options.contains("active_bank")) {
        setup.activeBank = description::NumberAtMost(options["active_bank"], 1, where + ".active_bank") == 1;
    }
    if (options.contains("authentication")) {
        setup.authentication = LoadAuthentication(options["authentication"], where + ".authentication");
    }
    return setup;
}

}  // namespace sim::gbe
