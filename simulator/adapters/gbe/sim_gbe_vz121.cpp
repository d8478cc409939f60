/*
 * Models optional groups of controller register bits whose values depend on earlier writes,
 * simulated time and device resets. LoadVz121 checks the JSON option and fills a setup in which a
 * group's presence, not its values, switches it on; Fields turns that into the register bits the
 * part claims. ReadField and WriteField dereference the matching setup group unchecked, so they
 * rely on being called just for claimed registers. Timed bits need no timer: a write stores its
 * time and a later read compares it with the current time. DeviceReset changes the same state that
 * reads and writes use.
 */
#include "simulator/adapters/gbe/sim_gbe_vz121.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

// The straps come to 0x00087D00 and all claimed bits to 0x000FFD00. Bit 9 lies between the claimed
// bits but is not one of them.
constexpr uint32_t kEecdStraps = kEecdNvmPresent | kEecdAddress16 | kEecdSizeField | kEecdFlashDetected;
constexpr uint32_t kEecdBits = kEecdStraps | kEecdErrorFlags | kEecdErrorClear;
// The order matters: entry i shares its index with ctrlSetNs_[i], so each bit has its own start
// time.
constexpr std::array<uint32_t, 2> kCtrlResetBits = {kCtrlReset, kCtrlPhyReset};

bool IsIndirect(uint64_t reg) {
    return std::find(kIndirectRegisters.begin(), kIndirectRegisters.end(), reg) != kIndirectRegisters.end();
}

}  // namespace

Vz121Part::Vz121Part(Vz121Setup setup) : setup_(std::move(setup)) {
    // The live flags are a copy, because writes clear them while setup_ keeps the configured
    // value. The parameter has been moved from by now, so the body must read setup_.
    if (setup_.eecd) eecdErrors_ = setup_.eecd->errors;
    statusResetDone_ = setup_.statusResetDone.value_or(false);
    if (setup_.queues) {
        for (Queue& queue : queues_) queue.enabled = setup_.queues->enabled;
    }
}

std::vector<Part::Field> Vz121Part::Fields() const {
    std::vector<Field> fields;
    if (setup_.eecd) fields.push_back({kEecd, kEecdBits});
    if (setup_.ctrlClearNs) {
        // Both addresses are claimed, and both lead to the same ctrlSetNs_, so a bit set through
        // one reads back through the other.
        for (uint64_t reg : {kCtrl, kCtrlAlias}) fields.push_back({reg, kCtrlReset | kCtrlPhyReset});
    }
    // Tests presence, not the value: a configured false still claims the bit.
    if (setup_.statusResetDone) fields.push_back({kStatus, kStatusDeviceReset});
    if (setup_.indirectNeverReady) {
        // An empty never-ready set still claims all four registers, each with its full 32 bits.
        for (uint64_t reg : kIndirectRegisters) fields.push_back({reg, 0xFFFFFFFF});
    }
    if (setup_.queues) {
        for (unsigned n = 0; n < kQueues; ++n) {
            fields.push_back({kRxQueueControl + kQueueStride * n, kQueueEnable});
            fields.push_back({kTxQueueControl + kQueueStride * n, kQueueEnable});
        }
    }
    return fields;
}

// Receive queues fill the first half of queues_ and transmit queues the second: 0x03928 is
// transmit queue 1, so index 4 + 1 = 5. Returns null for any other register.
Vz121Part::Queue* Vz121Part::QueueAt(uint64_t reg) {
    for (unsigned n = 0; n < kQueues; ++n) {
        if (reg == kRxQueueControl + kQueueStride * n) return &queues_[n];
        if (reg == kTxQueueControl + kQueueStride * n) return &queues_[kQueues + n];
    }
    return nullptr;
}

// A queue being disabled keeps enabled true, even once its time is up; the elapsed time alone
// decides what is read.
uint32_t Vz121Part::ReadQueue(const Queue& queue, uint64_t nowNs) const {
    if (!queue.enabled) return 0;
    if (!queue.disabledAtNs || setup_.queues->neverDisables) return kQueueEnable;
    // The comparison is strict: with 300 us the bit still reads set at 299 us and clear at 300 us.
    // A time of 0 clears it at once.
    return nowNs - *queue.disabledAtNs < setup_.queues->disableNs ? kQueueEnable : 0;
}

uint32_t Vz121Part::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == kEecd) {
        const Vz121Eecd& eecd = *setup_.eecd;
        // Size 2 with 16-bit addressing and NVM present gives 0x1000 | 0x400 | 0x100 = 0x1500. Bit
        // 18 is never put in, so it reads 0.
        return (eecd.nvmPresent ? kEecdNvmPresent : 0) | (eecd.address16 ? kEecdAddress16 : 0) |
               (eecd.sizeField << kEecdSizeShift) | (eecd.flashDetected ? kEecdFlashDetected : 0) | eecdErrors_;
    }
    if (reg == kCtrl || reg == kCtrlAlias) {
        uint32_t value = 0;
        for (size_t i = 0; i < kCtrlResetBits.size(); ++i) {
            if (ctrlSetNs_[i] && nowNs - *ctrlSetNs_[i] < *setup_.ctrlClearNs) value |= kCtrlResetBits[i];
        }
        return value;
    }
    if (reg == kStatus) return statusResetDone_ ? kStatusDeviceReset : 0;
    if (IsIndirect(reg)) {
        // Looking up an unwritten register inserts an empty entry, which still reads as 0 below.
        const Indirect& indirect = indirect_[reg];
        if (!indirect.lastOffset) return 0;
        const uint32_t ready = setup_.indirectNeverReady->contains(reg) ? 0 : kIndirectReady;
        // Just the last written offset is visible: byte 0x78 at offset 1 reads 0x80000178 when
        // ready. The lookup cannot fail, since WriteField stores the byte before it sets
        // lastOffset.
        return ready | uint32_t{*indirect.lastOffset} << 8 | indirect.bytes.at(*indirect.lastOffset);
    }
    if (const Queue* queue = QueueAt(reg)) return ReadQueue(*queue, nowNs);
    return 0;
}

void Vz121Part::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    // Bits outside the written lanes count as 0, so a narrow write cannot trigger a write-1 action
    // in a byte it does not cover.
    const uint32_t written = value & lanes;
    if (reg == kEecd) {
        if ((written & kEecdErrorClear) != 0) eecdErrors_ = 0;
        // Writing 1 to bits 16 or 17 does nothing; they go away through bit 18 alone.
        if ((written & kEecdErrorFirst) != 0) eecdErrors_ &= ~kEecdErrorFirst;
        return;
    }
    if (reg == kCtrl || reg == kCtrlAlias) {
        for (size_t i = 0; i < kCtrlResetBits.size(); ++i) {
            // Writing 0 does not end the read-back early, and setting the bit again restarts its
            // time.
            if ((written & kCtrlResetBits[i]) != 0) ctrlSetNs_[i] = nowNs;
        }
        return;
    }
    if (reg == kStatus) {
        if ((written & kStatusDeviceReset) != 0) statusResetDone_ = false;
        return;
    }
    if (IsIndirect(reg)) {
        // The offset and data travel in one write: a partial one is not a command.
        if ((lanes & 0xFFFF) != 0xFFFF) return;
        // The casts drop everything above bit 15: 0x61DF becomes offset 0x61 and data 0xDF.
        const auto offset = static_cast<uint8_t>(value >> 8);
        const auto data = static_cast<uint8_t>(value);
        Indirect& indirect = indirect_[reg];
        indirect.bytes[offset] = data;
        indirect.lastOffset = offset;
        Current().GetRecord().Add({.kind = "gbe_indirect_write",
                                   .subject = Subject(),
                                   .data = {offset, data},
                                   .value = static_cast<int64_t>(reg),
                                   .timeNs = nowNs});
        return;
    }
    Queue* queue = QueueAt(reg);
    // Without the lanes check, a write that misses bit 25 would look like a write of 0 and start a
    // disable.
    if (queue == nullptr || (lanes & kQueueEnable) == 0) return;
    if ((value & kQueueEnable) != 0) {
        queue->enabled = true;
        // Forgetting the start time cancels a disable under way, and lets a later write of 0 start
        // a fresh one.
        queue->disabledAtNs.reset();
    } else if (queue->enabled && !queue->disabledAtNs) {
        // A disable under way (or done) is not restarted by another write of 0.
        queue->disabledAtNs = nowNs;
    }
}

void Vz121Part::DeviceReset(uint64_t) {
    // The CTRL write that started this reset keeps its read-back time.
    if (setup_.statusResetDone) statusResetDone_ = true;
    indirect_.clear();
    // Queues come back disabled even if the description had them enabled from the start. EECD
    // flags are left as they are.
    for (Queue& queue : queues_) queue = {};
}

namespace {

using description::json;
using description::Malformed;

// OnlyKeys checks each object against these lists, so a new option has to be added here as well as
// to its loader.
constexpr std::string_view kVz121KeyList[] = {"eecd", "ctrl", "status", "indirect", "queues"};
constexpr std::string_view kEecdKeyList[] = {"size_field", "nvm_present", "address_16_bit", "flash_detected", "errors"};
constexpr std::string_view kCtrlKeyList[] = {"clear_us"};
constexpr std::string_view kStatusKeyList[] = {"reset_done"};
constexpr std::string_view kIndirectKeyList[] = {"never_ready"};
constexpr std::string_view kQueuesKeyList[] = {"enabled", "disable_us", "never_disables"};

const description::ObjectKeys kVz121Keys{"gbe.vz121", kVz121KeyList};
const description::ObjectKeys kVz121EecdKeys{"gbe.vz121.eecd", kEecdKeyList};
const description::ObjectKeys kVz121CtrlKeys{"gbe.vz121.ctrl", kCtrlKeyList};
const description::ObjectKeys kVz121StatusKeys{"gbe.vz121.status", kStatusKeyList};
const description::ObjectKeys kVz121IndirectKeys{"gbe.vz121.indirect", kIndirectKeyList};
const description::ObjectKeys kVz121QueuesKeys{"gbe.vz121.queues", kQueuesKeyList};
constexpr const description::ObjectKeys* kVz121Objects[] = {&kVz121Keys,       &kVz121EecdKeys,     &kVz121CtrlKeys,
                                                            &kVz121StatusKeys, &kVz121IndirectKeys, &kVz121QueuesKeys};

Vz121Eecd LoadEecd(const json& entry, const std::string& at) {
    description::OnlyKeys(entry, kVz121EecdKeys, at);
    Vz121Eecd eecd;
    if (entry.contains("size_field")) {
        // The limit keeps the value in its four bits: 16 << 11 would be 0x8000, which is error
        // flag bit 15.
        eecd.sizeField = static_cast<uint32_t>(description::NumberAtMost(entry["size_field"], 15, at + ".size_field"));
    }
    eecd.nvmPresent = description::Flag(entry, "nvm_present", true, at);
    eecd.address16 = description::Flag(entry, "address_16_bit", false, at);
    eecd.flashDetected = description::Flag(entry, "flash_detected", false, at);
    if (entry.contains("errors")) {
        const auto each = [&](const json& bit, const std::string& place, size_t) {
            // The upper bound is checked here and the lower one below. [15, 17] gives 0x8000 |
            // 0x20000 = 0x28000, and a repeated bit changes nothing.
            const uint64_t number = description::NumberAtMost(bit, 17, place);
            if (number < 15) Malformed(place, "an error flag is bit 15, 16 or 17");
            eecd.errors |= 1u << number;
        };
        description::ForEachEntry(entry["errors"], at + ".errors", each);
    }
    return eecd;
}

Vz121Queues LoadQueues(const json& entry, const std::string& at) {
    description::OnlyKeys(entry, kVz121QueuesKeys, at);
    Vz121Queues queues;
    queues.enabled = description::Flag(entry, "enabled", false, at);
    queues.neverDisables = description::Flag(entry, "never_disables", false, at);
    if (entry.contains("disable_us")) {
        // Only a true never_disables conflicts; an explicit false may stand beside disable_us.
        if (queues.neverDisables) Malformed(at, "\"disable_us\" and \"never_disables\" exclude each other");
        queues.disableNs = DurationNs(entry, "disable_us", at);
    }
    return queues;
}

// Without "never_ready" the result is an empty set, which still switches the group on with no
// faulty register.
std::set<uint64_t> LoadNeverReady(const json& entry, const std::string& at) {
    description::OnlyKeys(entry, kVz121IndirectKeys, at);
    std::set<uint64_t> registers;
    if (!entry.contains("never_ready")) return registers;
    const auto each = [&](const json& reg, const std::string& place, size_t) {
        const uint64_t offset = description::Number(reg, place);
        if (!IsIndirect(offset)) Malformed(place, "not an 8-bit indirect register (0x00024, 0x05B44-0x05B4C)");
        registers.insert(offset);
    };
    description::ForEachEntry(entry["never_ready"], at + ".never_ready", each);
    return registers;
}

}  // namespace

std::span<const description::ObjectKeys* const> Vz121Objects() {
    return kVz121Objects;
}

std::shared_ptr<Part> LoadVz121(const json& options, const std::string& where) {
    description::OnlyKeys(options, kVz121Keys, where);
    Vz121Setup setup;
    if (options.contains("eecd")) setup.eecd = LoadEecd(options["eecd"], where + ".eecd");
    if (options.contains("ctrl")) {
        const std::string at = where + ".ctrl";
        const json& entry = options["ctrl"];
        description::OnlyKeys(entry, kVz121CtrlKeys, at);
        // A "ctrl" object without "clear_us" gets 0 rather than no value, so the group stays
        // claimed and its bits read clear at once.
        setup.ctrlClearNs = entry.contains("clear_us") ? DurationNs(entry, "clear_us", at) : 0;
    }
    if (options.contains("status")) {
        const std::string at = where + ".status";
        description::OnlyKeys(options["status"], kVz121StatusKeys, at);
        setup.statusResetDone = description::Flag(options["status"], "reset_done", false, at);
    }
    if (options.contains("indirect")) {
        setup.indirectNeverReady = LoadNeverReady(options["indirect"], where + ".indirect");
    }
    if (options.contains("queues")) setup.queues = LoadQueues(options["queues"], where + ".queues");
    return std::make_shared<Vz121Part>(std::move(setup));
}

}  // namespace sim::gbe
