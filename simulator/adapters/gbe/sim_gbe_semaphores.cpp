#include "simulator/adapters/gbe/sim_gbe_semaphores.h"

#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

SemaphoresPart::SemaphoresPart(std::vector<SemaphoreBit> bits, uint64_t startNs) : startNs_(startNs) {
    for (SemaphoreBit& bit : bits) bits_.push_back({.setup = bit});
}

std::vector<Part::Field> SemaphoresPart::Fields() const {
    std::vector<Field> fields;
    for (const Bit& bit : bits_) fields.push_back({bit.setup.reg, bit.setup.mask});
    return fields;
}

bool SemaphoresPart::Held(const Bit& bit, uint64_t nowNs) const {
    return bit.setup.heldForever || (bit.setup.heldNs && nowNs - startNs_ < *bit.setup.heldNs);
}

uint32_t SemaphoresPart::ReadField(uint64_t reg, uint64_t nowNs) {
    uint32_t value = 0;
    for (const Bit& bit : bits_) {
        if (bit.setup.reg == reg && (bit.set || Held(bit, nowNs))) value |= bit.setup.mask;
    }
    return value;
}

void SemaphoresPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    for (Bit& bit : bits_) {
        if (bit.setup.reg != reg || (bit.setup.mask & lanes) == 0 || Held(bit, nowNs)) continue;
        bit.set = !bit.setup.neverSticks && (value & bit.setup.mask) != 0;
    }
}

void SemaphoresPart::DeviceReset(uint64_t) {
    for (Bit& bit : bits_) bit.set = false;
}

namespace {

using description::json;
using description::Malformed;

constexpr std::string_view kSemaphoresKeyList[] = {"smbi", "swesmbi", "swflag"};
constexpr std::string_view kBitKeyList[] = {"held_us", "held_forever", "never_sticks"};

struct BitPlace {
    std::string_view key;
    uint64_t reg;
    uint32_t mask;
};
constexpr BitPlace kPlaces[] = {
    {"smbi", kSwsm, kSwsmSmbi}, {"swesmbi", kSwsm, kSwsmSwesmbi}, {"swflag", kExtcnfCtrl, kExtcnfSwFlag}};

}  // namespace

const description::ObjectKeys kSemaphoresKeys{"gbe.semaphores", kSemaphoresKeyList};
const description::ObjectKeys kSemaphoreBitKeys{"gbe.semaphores.<bit>", kBitKeyList};

std::shared_ptr<Part> LoadSemaphores(const json& options, const std::string& where) {
    description::OnlyKeys(options, kSemaphoresKeys, where);
    std::vector<SemaphoreBit> bits;
    for (const BitPlace& place : kPlaces) {
        const std::string key(place.key);
        if (!options.contains(key)) continue;
        const std::string at = where + "." + key;
        const json& entry = options[key];
        description::OnlyKeys(entry, kSemaphoreBitKeys, at);
        SemaphoreBit bit{.reg = place.reg, .mask = place.mask};
        if (entry.contains("held_us")) bit.heldNs = DurationNs(entry, "held_us", at);
        bit.heldForever = description::Flag(entry, "held_forever", false, at);
        bit.neverSticks = description::Flag(entry, "never_sticks", false, at);
        if (bit.heldForever && bit.heldNs) Malformed(at, "\"held_us\" and \"held_forever\" exclude each other");
        bits.push_back(bit);
    }
    return std::make_shared<SemaphoresPart>(std::move(bits), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
