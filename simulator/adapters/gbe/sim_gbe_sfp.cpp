/*
 * Models the SFP cage as one shared module object holding bytes, presence and power. The loader
 * turns the options into a setup, and the part's constructor fills the module from it. Writes to
 * one CTRL_EXT bit then switch its power, and joining hands the same object to the PHY part.
 */
#include "simulator/adapters/gbe/sim_gbe_sfp.h"

#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_phy.h"

namespace sim::gbe {

// The byte at the offset is the low half: 0x03 followed by 0x04 gives 0x0403. The offset itself
// must be below the module's size. Only the byte after it may lie past the end, and it then counts
// as 0xFF.
uint16_t SfpModule::Word(unsigned offset) const {
    const uint8_t next = offset + 1 < kSfpBytes ? bytes[offset + 1] : 0xFF;
    return static_cast<uint16_t>(next << 8 | bytes[offset]);
}

SfpPart::SfpPart(SfpSetup setup) : setup_(std::move(setup)), module_(std::make_shared<SfpModule>()) {
    module_->present = setup_.present;
    module_->powered = !setup_.poweredDown;
    if (setup_.bytes) module_->bytes = *setup_.bytes;
}

std::vector<Part::Field> SfpPart::Fields() const {
    return {{kCtrlExt, kCtrlExtCageOff}};
}

uint32_t SfpPart::ReadField(uint64_t, uint64_t) {
    return module_->powered ? 0 : kCtrlExtCageOff;
}

void SfpPart::WriteField(uint64_t, uint32_t value, uint32_t lanes, uint64_t) {
    // The bit is inverted: set means power off. A write whose lanes do not cover it leaves the
    // power alone.
    if ((lanes & kCtrlExtCageOff) != 0) module_->powered = (value & kCtrlExtCageOff) == 0;
}

void SfpPart::DeviceReset(uint64_t) {
    // Returns to the described power state, not simply to on. Bytes and presence stay.
    module_->powered = !setup_.poweredDown;
}

void SfpPart::Joined(Part& other) {
    auto* phy = dynamic_cast<PhyPart*>(&other);
    if (phy == nullptr) return;
    // Described bytes win. Otherwise the PHY part's own are copied, before the module is handed
    // over.
    if (!setup_.bytes) module_->bytes = phy->Sfp().bytes;
    phy->UseSfp(module_);
}

namespace {

using description::json;
using description::Malformed;

constexpr std::string_view kSfpKeyList[] = {"bytes", "absent", "powered_down"};
const description::ObjectKeys kSfpKeys{"gbe.sfp", kSfpKeyList};
const description::ObjectKeys* const kSfpObjects[] = {&kSfpKeys};

}  // namespace

SfpBytes LoadSfpBytes(const json& list, const std::string& where) {
    if (!list.is_array() || list.size() > kSfpBytes) Malformed(where, "a list of up to 512 bytes");
    SfpBytes bytes;
    // A short list leaves the remaining bytes at 0xFF.
    bytes.fill(0xFF);
    for (size_t i = 0; i < list.size(); ++i) {
        bytes[i] =
            static_cast<uint8_t>(description::NumberAtMost(list[i], 0xFF, where + "[" + std::to_string(i) + "]"));
    }
    return bytes;
}

std::span<const description::ObjectKeys* const> SfpObjects() {
    return kSfpObjects;
}

std::shared_ptr<Part> LoadSfp(const json& options, const std::string& where) {
    description::OnlyKeys(options, kSfpKeys, where);
    SfpSetup setup;
    setup.present = !description::Flag(options, "absent", false, where);
    setup.poweredDown = description::Flag(options, "powered_down", false, where);
    if (options.contains("bytes")) {
        // Even an empty list is refused here, since the key alone contradicts "absent".
        if (!setup.present) Malformed(where + ".bytes", "an absent module has no bytes");
        setup.bytes = LoadSfpBytes(options["bytes"], where + ".bytes");
    }
    return std::make_shared<SfpPart>(std::move(setup));
}

}  // namespace sim::gbe
