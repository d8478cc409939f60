#include "simulator/adapters/gbe/sim_gbe_flash.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_shadow_ram.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_machine_impl.h"

namespace sim::gbe {

namespace {

constexpr size_t kFirmwarePointerWord = 0x10;
constexpr size_t kFreeAreaPointerWord = 0x40;

constexpr uint32_t kPinBits = kFlaSck | kFlaCs | kFlaSi;
constexpr uint32_t kFlaFields = kPinBits | kFlaSo | kFlaRequest | kFlaGrant | kFlaBusy | kFlaErase;
constexpr uint64_t kDword = 4;

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%05llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

FlashPart::FlashPart(FlashSetup setup)
    : setup_(std::move(setup)), chip_(std::make_shared<SerialFlash>(setup_.chip)), vz126_(setup_.vz126, chip_) {}

std::vector<Part::Field> FlashPart::Fields() const {
    std::vector<Field> fields;
    const uint32_t fla = vz126_.FlaMask();
    if (setup_.pinsAt == kFla) {
        fields.push_back({.reg = kFla, .mask = kFlaFields | fla});
    } else {
        fields.push_back({.reg = setup_.pinsAt, .mask = kFlaFields});
        if (fla != 0) fields.push_back({.reg = kFla, .mask = fla});
    }
    if (setup_.jedec) fields.push_back({.reg = kFlashJedec, .mask = 0xFFFFFFFF});
    if (setup_.barctrl) {
        fields.push_back({.reg = kBarctrl, .mask = 0xFFFFFFFF});
        fields.push_back({.reg = kBarctrlVz123, .mask = 0xFFFFFFFF});
    }
    const std::vector<Field> vz126 = vz126_.Fields();
    fields.insert(fields.end(), vz126.begin(), vz126.end());
    return fields;
}

uint32_t FlashPart::ReadField(uint64_t reg, uint64_t nowNs) {
    Settle();
    if (reg == setup_.pinsAt) return ReadPins(nowNs) | (reg == kFla ? vz126_.ReadFla() : 0);
    if (reg == kFla) return vz126_.ReadFla();
    if (reg == kFlashJedec && setup_.jedec) return *setup_.jedec;
    if ((reg == kBarctrl || reg == kBarctrlVz123) && setup_.barctrl) return *setup_.barctrl;
    const uint32_t value = vz126_.Read(reg, nowNs);
    if (reg == kFlashAuthentication && authenticatedFreeArea_ && (value & kAuthenticationDone) != 0) {
        if ((value & kAuthenticationBad) == 0 && eeprom_ != nullptr && eeprom_->Words().size() > kFirmwarePointerWord) {
            eeprom_->Words()[kFirmwarePointerWord] = *authenticatedFreeArea_;
        }
        authenticatedFreeArea_.reset();
    }
    return value;
}

void FlashPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    Settle();
    if (reg == setup_.pinsAt) {
        WritePins(value, lanes, nowNs);
    } else if (reg != kFla && reg != kFlashJedec && reg != kBarctrl && reg != kBarctrlVz123) {
        vz126_.Write(reg, value, lanes, nowNs);
        if (reg == kFlashAuthentication && (lanes & value & kAuthenticationStart) != 0 && eeprom_ != nullptr &&
            eeprom_->Words().size() > kFreeAreaPointerWord) {
            authenticatedFreeArea_ = eeprom_->Words()[kFreeAreaPointerWord];
        }
    }
}

uint32_t FlashPart::ReadPins(uint64_t nowNs) const {
    uint32_t value = pins_ | (chip_->So() ? kFlaSo : 0);
    if (requested_) {
        value |= kFlaRequest;
        if (setup_.grantNs && nowNs >= requestNs_ + *setup_.grantNs) value |= kFlaGrant;
    }
    if (eraseStartNs_ && (!setup_.eraseNs || nowNs < *eraseStartNs_ + *setup_.eraseNs)) value |= kFlaBusy;
    return value;
}

void FlashPart::WritePins(uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if ((lanes & 0xFF) != 0) {
        const bool request = (value & kFlaRequest) != 0;
        if (request && !requested_) requestNs_ = nowNs;
        // The chip sees the lines only while the program holds its request; else deselected, clock low.
        const uint32_t before = requested_ ? pins_ : kFlaCs;
        pins_ = value & kPinBits;
        requested_ = request;
        const uint32_t after = requested_ ? pins_ : kFlaCs;
        if (((before ^ after) & kFlaCs) != 0) chip_->SetChipSelect((after & kFlaCs) != 0);
        if ((after & kFlaSck) != 0 && (before & kFlaSck) == 0) chip_->RaiseClock((after & kFlaSi) != 0);
        if ((after & kFlaSck) == 0 && (before & kFlaSck) != 0) chip_->LowerClock();
    }
    if ((lanes & kFlaErase) != 0 && (value & kFlaErase) != 0) {
        std::ranges::fill(chip_->Bytes(), uint8_t{0xFF});
        eraseStartNs_ = nowNs;
        ++erases_;
    }
}

void FlashPart::Joined(Part& other) {
    if (auto* shadowRam = dynamic_cast<ShadowRamPart*>(&other)) shadowRam_ = shadowRam;
    if (auto* eeprom = dynamic_cast<EepromPart*>(&other)) eeprom_ = eeprom;
    std::vector<Field> mine = vz126_.Fields();
    if (setup_.pinsAt != kFla && vz126_.FlaMask() != 0) mine.push_back({.reg = kFla, .mask = vz126_.FlaMask()});
    for (const Field& field : mine) {
        for (const Field& theirs : other.Fields()) {
            if (field.path != theirs.path || field.reg != theirs.reg || (field.mask & theirs.mask) == 0) continue;
            description::Malformed(setup_.where, "register " + Hex(field.reg) + " bits " +
                                                     Hex(field.mask & theirs.mask) + " belong to another part");
        }
    }
}

std::span<uint8_t> FlashPart::Bytes() {
    Settle();
    return chip_->Bytes();
}

void FlashPart::Settle() {
    // A commit ends in virtual time, seen by the shadow RAM part only when asked.
    if (shadowRam_ != nullptr) shadowRam_->Commits();
}

void FlashPart::StoreShadowRam(std::span<const uint16_t> words) {
    const uint64_t bank = BankOne() ? kShadowRamBankBytes : 0;
    const std::span<uint8_t> bytes = chip_->Bytes();
    for (size_t word = 0; word < words.size() && 2 * word < kShadowRamBankBytes; ++word) {
        const uint64_t at = bank + 2 * word;
        if (at + 1 >= bytes.size()) break;
        bytes[at] = static_cast<uint8_t>(words[word]);
        bytes[at + 1] = static_cast<uint8_t>(words[word] >> 8);
    }
}

bool FlashPart::BankOne() {
    if (vz126_.ActiveBank()) return *vz126_.ActiveBank();
    Controller* owner = Owner();
    return owner != nullptr && (owner->Registers().Peek(kEecd) & kEecdActiveBank) != 0;
}

Controller* FlashPart::Owner() {
    if (owner_ != nullptr) return owner_;
    for (const std::weak_ptr<RegisterWindow>& each : Current().State().windows) {
        const std::shared_ptr<RegisterWindow> window = each.lock();
        auto* controller = window ? dynamic_cast<Controller*>(&window->Registers()) : nullptr;
        if (controller == nullptr) continue;
        for (const auto& part : controller->Parts()) {
            if (part.get() == this) owner_ = controller;
        }
        if (owner_ != nullptr) break;
    }
    return owner_;
}

std::vector<Part::Field> FlashBytesPart::Fields() const {
    std::vector<Field> fields;
    for (uint64_t at = 0; at < size_; at += kDword) {
        fields.push_back({.reg = at, .mask = 0xFFFFFFFF, .path = Path::kFlashWindow});
        fields.push_back({.reg = kIoFlashBase + at, .mask = 0xFFFFFFFF});
    }
    return fields;
}

uint32_t FlashBytesPart::ReadField(uint64_t reg, uint64_t) {
    const uint64_t address = reg >= kIoFlashBase ? reg - kIoFlashBase : reg;
    const std::span<const uint8_t> bytes =
        chip_ != nullptr ? std::as_const(*chip_).Bytes() : std::span<const uint8_t>();
    uint32_t value = 0;
    for (uint64_t i = 0; i < kDword; ++i) {
        const uint32_t byte = address + i < bytes.size() ? bytes[address + i] : 0xFF;
        value |= byte << 8 * i;
    }
    return value;
}

void FlashBytesPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    if (chip_ == nullptr) return;
    const uint64_t address = reg >= kIoFlashBase ? reg - kIoFlashBase : reg;
    std::span<uint8_t> bytes = chip_->Bytes();
    for (uint64_t i = 0; i < kDword; ++i) {
        if ((lanes >> 8 * i & 0xFF) != 0 && address + i < bytes.size()) {
            bytes[address + i] = static_cast<uint8_t>(value >> 8 * i);
        }
    }
}

void FlashBytesPart::Joined(Part& other) {
    if (auto* flash = dynamic_cast<FlashPart*>(&other)) chip_ = flash->Chip();
}

FlashPart* FindFlash(Controller& controller) {
    return FindPart<FlashPart>(controller);
}

namespace {

using description::json;
using description::Malformed;
using description::ObjectKeys;

constexpr std::string_view kFlashKeyList[] = {
    "size",    "jedec_id", "data", "grant_us",    "never_granted", "erase_us",       "erase_never", "jedec",
    "barctrl", "pins_at",  "flsw", "secure_mode", "size_exponent", "firmware_valid", "active_bank", "authentication"};
constexpr ObjectKeys kFlashKeys{"gbe.flash", kFlashKeyList};
const ObjectKeys* const kObjectList[] = {&kFlashKeys, &kFlashFlswKeys, &kFlashAuthenticationKeys};

uint64_t PinsAt(const json& options, const std::string& where) {
    if (!options.contains("pins_at")) return kFla;
    const uint64_t at = description::Number(options["pins_at"], where + ".pins_at");
    if (at % kDword != 0 || at >= kMemoryBarSize) {
        Malformed(where + ".pins_at", "a register lies at a multiple of 4 below 0x20000");
    }
    return at;
}

// The pins moved onto another of the part's registers would answer two ways.
void RefuseSharedRegisters(const FlashPart& part, const std::string& where) {
    std::vector<uint64_t> regs;
    for (const Part::Field& field : part.Fields()) regs.push_back(field.reg);
    std::ranges::sort(regs);
    if (std::ranges::adjacent_find(regs) != regs.end()) Malformed(where + ".pins_at", "another register of the part");
}

}  // namespace

std::span<const description::ObjectKeys* const> FlashObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadFlash(const json& options, const std::string& where) {
    if (!options.is_object()) Malformed(where, "expected an object");
    description::OnlyKeys(options, kFlashKeys, where);
    FlashSetup setup;
    if (options.contains("size")) {
        const uint64_t size = description::Number(options["size"], where + ".size");
        if (size == 0 || size > kFlashPartMaxBytes || size % kDword != 0) {
            Malformed(where + ".size", "a multiple of 4 bytes up to 2 MB");
        }
        if (!options.contains("jedec_id")) Malformed(where, "needs \"jedec_id\" with \"size\"");
        const auto id =
            static_cast<uint32_t>(description::NumberAtMost(options["jedec_id"], 0xFFFFFF, where + ".jedec_id"));
        setup.chip.chip = FlashComponent{.size = size, .jedecId = id};
    } else if (options.contains("data") || options.contains("jedec_id")) {
        Malformed(where, "\"data\" and \"jedec_id\" need \"size\"");
    }
    if (description::Flag(options, "never_granted", false, where)) {
        if (options.contains("grant_us")) Malformed(where, "\"grant_us\" and \"never_granted\" exclude each other");
        setup.grantNs.reset();
    } else if (options.contains("grant_us")) {
        setup.grantNs = DurationNs(options, "grant_us", where);
    }
    if (description::Flag(options, "erase_never", false, where)) {
        if (options.contains("erase_us")) Malformed(where, "\"erase_us\" and \"erase_never\" exclude each other");
        setup.eraseNs.reset();
    } else if (options.contains("erase_us")) {
        setup.eraseNs = DurationNs(options, "erase_us", where);
    }
    if (options.contains("jedec")) {
        setup.jedec = static_cast<uint32_t>(description::NumberAtMost(options["jedec"], 0xFFFFFFFF, where + ".jedec"));
    }
    if (options.contains("barctrl")) {
        setup.barctrl =
            static_cast<uint32_t>(description::NumberAtMost(options["barctrl"], 0xFFFFFFFF, where + ".barctrl"));
    }
    setup.pinsAt = PinsAt(options, where);
    setup.vz126 = LoadVz126Flash(options, where);
    if (setup.vz126.flsw) setup.chip.timings.chipEraseNs = setup.vz126.flsw->deviceEraseNs;
    setup.where = where;
    auto part = std::make_shared<FlashPart>(std::move(setup));
    RefuseSharedRegisters(*part, where);
    if (options.contains("data")) {
        const json& data = options["data"];
        if (!data.is_string()) Malformed(where + ".data", "expected hex bytes");
        const std::vector<uint8_t> bytes = description::HexBytes(data.get<std::string>(), where + ".data");
        if (bytes.size() > part->Bytes().size()) Malformed(where + ".data", "more bytes than the flash holds");
        std::ranges::copy(bytes, part->Bytes().begin());
    }
    return part;
}

std::shared_ptr<Part> LoadFlashBytes(const json& options, const std::string& where) {
    // LoadFlash has checked the option.
    const uint64_t size = options.is_object() && options.contains("size")
                              ? description::NumberAtMost(options["size"], kFlashPartMaxBytes, where + ".size")
                              : 0;
    return std::make_shared<FlashBytesPart>(std::min(size, kFlashWindowMaxBytes));
}

}  // namespace sim::gbe
