/*
 * Keeps simulated registers in a map by offset and passes reads and writes through each one's
 * masks. Nothing runs in the background: callers hand in the virtual time, and a change that has
 * fallen due is applied by the next Read of its register. Until then Peek shows the old bits.
 * Define and Reset arm changes without a trigger, and Write arms those whose trigger it hits.
 */
#include "simulator/adapters/parts/sim_register_store.h"

#include <utility>

namespace sim::adapter {

namespace {

constexpr uint32_t kLastByte = 0xFF000000;

}  // namespace

void Store::Define(uint64_t reg, RegisterSetup setup) {
    Register& entry = registers_[reg];
    entry = Register{.setup = std::move(setup)};
    entry.value = entry.setup.reset;
    if (entry.setup.change && !entry.setup.change->trigger) Arm(entry, startNs_);
}

void Store::Arm(Register& reg, uint64_t nowNs) {
    reg.armed = true;
    reg.changed = false;
    reg.armedNs = nowNs;
    reg.readsSinceArm = 0;
}

void Store::MaybeChange(Register& reg, uint64_t nowNs) {
    if (!reg.setup.change || !reg.armed || reg.changed) return;
    const Change& change = *reg.setup.change;
    if (change.never) return;
    // The count goes up after this check. With readsBefore 2, the first two reads see counts 0 and
    // 1 and the old bits; the third sees the new ones.
    const bool byReads = change.readsBefore && reg.readsSinceArm >= *change.readsBefore;
    const bool byTime = change.afterNs && nowNs - reg.armedNs >= *change.afterNs;
    const bool atOnce = !change.readsBefore && !change.afterNs;
    if (!byReads && !byTime && !atOnce) return;
    reg.value = (reg.value & ~change.bits) | (change.to & change.bits);
    reg.changed = true;
}

uint32_t Store::Read(uint64_t reg, uint32_t lanes, uint64_t nowNs) {
    const auto found = registers_.find(reg);
    if (found == registers_.end()) return 0;
    Register& entry = found->second;
    MaybeChange(entry, nowNs);
    ++entry.readsSinceArm;
    uint32_t visible = entry.value;
    if (!entry.setup.values.empty()) {
        visible = entry.setup.values[entry.next];
        // Byte-wise reads from the lowest byte up thus all see the same script value.
        if ((lanes & kLastByte) != 0 && entry.next + 1 < entry.setup.values.size()) ++entry.next;
    }
    entry.value &= ~(entry.setup.readToClear & lanes);
    return visible;
}

void Store::Write(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    Register& entry = registers_[reg];
    const RegisterSetup& setup = entry.setup;
    const uint32_t writable = lanes & ~setup.readOnly;
    const uint32_t clearing = writable & setup.writeOneToClear;
    // Write-1-to-clear bits must not be stored as data. Stored 0x7, written 0x5, clear mask 0x1:
    // the plain bits give 0x5, then bit 0 clears, leaving 0x4.
    const uint32_t plain = writable & ~clearing;
    entry.value = (entry.value & ~plain) | (value & plain);
    entry.value &= ~(value & clearing);
    for (auto& [offset, other] : registers_) {
        const auto& change = other.setup.change;
        // Tests the written value before any mask, so read-only bits can trigger too.
        if (change && change->trigger && change->trigger->reg == reg && (value & lanes & change->trigger->bits) != 0) {
            Arm(other, nowNs);
        }
    }
}

void Store::Reset(uint64_t nowNs) {
    for (auto& [offset, entry] : registers_) {
        entry.value = entry.setup.reset;
        entry.next = 0;
        entry.armed = false;
        entry.changed = false;
        if (entry.setup.change && !entry.setup.change->trigger) Arm(entry, nowNs);
    }
}

uint32_t Store::Peek(uint64_t reg) const {
    const auto found = registers_.find(reg);
    return found == registers_.end() ? 0 : found->second.value;
}

void Store::Poke(uint64_t reg, uint32_t value) {
    registers_[reg].value = value;
}

}  // namespace sim::adapter
