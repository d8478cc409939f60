/*
 * Models register bits that software sets and clears while another holder may keep them for a time
 * or for ever. LoadSemaphoreBits builds the part from JSON options, and ReadField and WriteField
 * then work on the bits of one register. A hold is worked out from the time since startNs_ at each
 * access, so nothing has to release it.
 */
#include "simulator/adapters/parts/sim_semaphore_bits.h"

#include <utility>

#include "simulator/adapters/parts/sim_duration.h"
#include "simulator/sim_machine.h"

namespace sim::adapter {

SemaphoresPart::SemaphoresPart(std::vector<SemaphoreBit> bits, uint64_t startNs) : startNs_(startNs) {
    for (SemaphoreBit& bit : bits) bits_.push_back({.setup = bit});
}

std::vector<Part::Field> SemaphoresPart::Fields() const {
    std::vector<Field> fields;
    for (const Bit& bit : bits_) fields.push_back({bit.setup.reg, bit.setup.mask});
    return fields;
}

bool SemaphoresPart::Held(const Bit& bit, uint64_t nowNs) const {
    // With heldNs 5000 the bit is held at 4999 ns after the start and free at 5000.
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
        // A write during a hold is dropped, not kept for later, so the writer has to repeat it.
        if (bit.setup.reg != reg || (bit.setup.mask & lanes) == 0 || Held(bit, nowNs)) continue;
        bit.set = !bit.setup.neverSticks && (value & bit.setup.mask) != 0;
    }
}

void SemaphoresPart::DeviceReset(uint64_t) {
    // Clears only what was written; holds still count from startNs_ and outlast the reset.
    for (Bit& bit : bits_) bit.set = false;
}

std::shared_ptr<Part> LoadSemaphoreBits(const description::json& options, std::span<const SemaphorePlace> places,
                                        const description::ObjectKeys& keys, const description::ObjectKeys& bitKeys,
                                        const std::string& where) {
    description::OnlyKeys(options, keys, where);
    std::vector<SemaphoreBit> bits;
    for (const SemaphorePlace& place : places) {
        const std::string key(place.key);
        // A place without its key yields no bit, so Fields() does not claim its mask.
        if (!options.contains(key)) continue;
        const std::string at = where + "." + key;
        const description::json& entry = options[key];
        description::OnlyKeys(entry, bitKeys, at);
        SemaphoreBit bit{.reg = place.reg, .mask = place.mask};
        if (entry.contains("held_us")) bit.heldNs = DurationNs(entry, "held_us", at);
        bit.heldForever = description::Flag(entry, "held_forever", false, at);
        bit.neverSticks = description::Flag(entry, "never_sticks", false, at);
        if (bit.heldForever && bit.heldNs) {
            description::Malformed(at, "\"held_us\" and \"held_forever\" exclude each other");
        }
        bits.push_back(bit);
    }
    // Timed holds begin when the description is loaded, not at the first access.
    return std::make_shared<SemaphoresPart>(std::move(bits), Current().Clock().MonotonicNs());
}

}  // namespace sim::adapter
