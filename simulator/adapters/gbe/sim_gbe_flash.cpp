#include "simulator/adapters/gbe/sim_gbe_flash.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kPinBits = kFlaSck | kFlaCs | kFlaSi;
constexpr uint32_t kFlaFields = kPinBits | kFlaSo | kFlaRequest | kFlaGrant | kFlaBusy | kFlaErase;
constexpr uint64_t kDword = 4;

}  // namespace

FlashPart::FlashPart(FlashSetup setup) : setup_(std::move(setup)), chip_(std::make_shared<SerialFlash>(setup_.chip)) {}

std::vector<Part::Field> FlashPart::Fields() const {
    std::vector<Field> fields{{.reg = kFla, .mask = kFlaFields}};
    if (setup_.jedec) fields.push_back({.reg = kFlashJedec, .mask = 0xFFFFFFFF});
    if (setup_.barctrl) {
        fields.push_back({.reg = kBarctrl, .mask = 0xFFFFFFFF});
        fields.push_back({.reg = kBarctrlVz123, .mask = 0xFFFFFFFF});
    }
    return fields;
}

uint32_t FlashPart::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == kFlashJedec) return *setup_.jedec;
    if (reg == kBarctrl || reg == kBarctrlVz123) return *setup_.barctrl;
    uint32_t value = pins_ | (chip_->So() ? kFlaSo : 0);
    if (requested_) {
        value |= kFlaRequest;
        if (setup_.grantNs && nowNs >= requestNs_ + *setup_.grantNs) value |= kFlaGrant;
    }
    if (eraseStartNs_ && (!setup_.eraseNs || nowNs < *eraseStartNs_ + *setup_.eraseNs)) value |= kFlaBusy;
    return value;
}

void FlashPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (reg != kFla) return;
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

constexpr std::string_view kFlashKeyList[] = {"size",     "jedec_id",    "data",  "grant_us", "never_granted",
                                              "erase_us", "erase_never", "jedec", "barctrl"};
constexpr ObjectKeys kFlashKeys{"gbe.flash", kFlashKeyList};
constexpr const ObjectKeys* kObjectList[] = {&kFlashKeys};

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
            Malformed(where + ".size", "a multiple of 4 bytes up to 512 KB");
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
    auto part = std::make_shared<FlashPart>(std::move(setup));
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
    return std::make_shared<FlashBytesPart>(size);
}

}  // namespace sim::gbe
