/*
 * Keeps the statistics counters as 32-bit counts in one vector that register offsets index, and
 * loads their scripts from the description. Each count already holds what the next read will
 * answer: Start puts in the first script amount, and a read that covers the last byte clears its
 * lanes and then lets Advance add the next one. Count and CountOctets add to the same counts
 * between reads, so scripted and test events mix in one number. LoadStats checks the description
 * first and hands the finished setup to StatsPart, whose constructor checks the offsets again.
 */
#include "simulator/adapters/gbe/sim_gbe_stats.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace sim::gbe {

namespace {

using description::json;
using description::Malformed;

// Both ends are counters, hence the + 1: (0x4140 - 0x4000) / 4 + 1 = 81.
constexpr size_t kCounters = (kLastCounter - kFirstCounter) / Store::kRegisterSize + 1;
constexpr uint32_t kLastByte = 0xFF000000u;
constexpr uint64_t kHalf = uint64_t{1} << 32;

// The bounds are tested before the subtraction, which would wrap for an offset below the first
// counter. 0x4074 gives (0x74) / 4 = 29, while 0x4002 gives nullopt because it is not a multiple
// of 4.
std::optional<size_t> IndexOf(uint64_t reg) {
    if (reg < kFirstCounter || reg > kLastCounter || reg % Store::kRegisterSize != 0) return std::nullopt;
    return static_cast<size_t>((reg - kFirstCounter) / Store::kRegisterSize);
}

size_t CheckedIndex(uint64_t reg) {
    const auto index = IndexOf(reg);
    if (!index) throw std::invalid_argument("not a statistics counter: " + std::to_string(reg));
    return *index;
}

// The sum must come in as 64 bits; added as 32 bits it would have wrapped before this test could
// see it.
uint32_t Saturated(uint64_t sum) {
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(sum);
}

std::string Hex(uint64_t value) {
    // "0x", at most 16 digits and the terminator take 19 characters, so any 64-bit value fits.
    char text[24];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

StatsPart::StatsPart(StatsSetup setup) : setup_(std::move(setup)), counters_(kCounters) {
    // Advance looks scripts up by valid counter offsets, so a script under any other key would
    // never be used; here it throws instead.
    for (const auto& [reg, script] : setup_.scripts) (void)CheckedIndex(reg);
    Start();
}

// Leaves `reads` as it is, so Reads goes on counting across device resets.
void StatsPart::Start() {
    for (size_t i = 0; i < counters_.size(); ++i) {
        counters_[i].count = 0;
        counters_[i].next = 0;
        Advance(kFirstCounter + Store::kRegisterSize * i, counters_[i]);
    }
}

void StatsPart::Advance(uint64_t reg, Counter& counter) {
    const auto script = setup_.scripts.find(reg);
    if (script == setup_.scripts.end()) return;
    const CounterScript& values = script->second;
    // `next` stops at the size of the list. With values {5, 7} and eachRead 2 the amounts are 5,
    // 7, 2, 2 and so on.
    const uint32_t amount = counter.next < values.values.size() ? values.values[counter.next++] : values.eachRead;
    // Adds rather than assigns, because bytes a narrower read did not cover may still hold a
    // count.
    counter.count = Saturated(uint64_t{counter.count} + amount);
}

StatsPart::Counter& StatsPart::At(uint64_t reg) {
    return counters_[CheckedIndex(reg)];
}

const StatsPart::Counter& StatsPart::At(uint64_t reg) const {
    return counters_[CheckedIndex(reg)];
}

std::vector<Part::Field> StatsPart::Fields() const {
    std::vector<Field> fields;
    for (uint64_t reg = kFirstCounter; reg <= kLastCounter; reg += Store::kRegisterSize) {
        fields.push_back({reg, 0xFFFFFFFFu});
    }
    return fields;
}

uint32_t StatsPart::ReadField(uint64_t reg, uint64_t nowNs) {
    return ReadLanes(reg, 0xFFFFFFFFu, nowNs);
}

uint32_t StatsPart::ReadLanes(uint64_t reg, uint32_t lanes, uint64_t) {
    Counter& counter = At(reg);
    const uint32_t value = counter.count;
    // Clearing comes before Advance; the other way round, the amount meant for the next read would
    // be wiped with the old count.
    counter.count &= ~lanes;
    if ((lanes & kLastByte) != 0) {
        ++counter.reads;
        Advance(reg, counter);
    }
    return value;
}

void StatsPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    Counter& counter = At(reg);
    counter.count = (counter.count & ~lanes) | (value & lanes);
}

void StatsPart::DeviceReset(uint64_t) {
    Start();
}

void StatsPart::Joined(Part& other) {
    for (const Field& theirs : other.Fields()) {
        // Rounding down to the register start catches a claim inside a counter, such as 0x4012 for
        // 0x4010. Fields on other paths or with an empty mask do not collide.
        if (theirs.path == Path::kMemory && theirs.mask != 0 && IndexOf(theirs.reg & ~uint64_t{3})) {
            Malformed(setup_.where, "counter " + Hex(theirs.reg & ~uint64_t{3}) + " belongs to another part");
        }
    }
}

void StatsPart::Count(uint64_t reg, uint32_t amount) {
    Counter& counter = At(reg);
    counter.count = Saturated(uint64_t{counter.count} + amount);
}

void StatsPart::CountOctets(uint64_t low, uint64_t amount) {
    // Both halves are looked up before either changes, so a pair that runs past the last counter
    // throws with the low half untouched.
    Counter& lowHalf = At(low);
    Counter& highHalf = At(low + Store::kRegisterSize);
    // With 0xFFFFFFF0 in the low half, adding 0x200000020 gives 0xFFFFFFF0 + 0x20 = 0x100000010.
    // The low half keeps 0x10 and the high half gains 2 from the amount and 1 from the carry. The
    // low half wraps; the high half saturates.
    const uint64_t sum = uint64_t{lowHalf.count} + (amount % kHalf);
    lowHalf.count = static_cast<uint32_t>(sum);
    highHalf.count = Saturated(uint64_t{highHalf.count} + amount / kHalf + sum / kHalf);
}

uint32_t StatsPart::Pending(uint64_t reg) const {
    return At(reg).count;
}

unsigned StatsPart::Reads(uint64_t reg) const {
    return At(reg).reads;
}

namespace {

constexpr std::string_view kStatsKeyList[] = {"counters"};
const description::ObjectKeys kStatsKeys{"gbe.stats", kStatsKeyList};
constexpr std::string_view kCounterKeyList[] = {"values", "each_read"};
const description::ObjectKeys kCounterKeys{"gbe.stats.counters{}", kCounterKeyList};
const description::ObjectKeys* const kStatsObjectList[] = {&kStatsKeys, &kCounterKeys};

uint32_t Value32(const json& value, const std::string& where) {
    return static_cast<uint32_t>(description::NumberAtMost(value, std::numeric_limits<uint32_t>::max(), where));
}

std::vector<uint32_t> LoadValues(const json& list, const std::string& where) {
    std::vector<uint32_t> values;
    description::ForEachEntry(
        list, where, [&](const json& entry, const std::string& at, size_t) { values.push_back(Value32(entry, at)); });
    return values;
}

CounterScript LoadScript(const json& entry, const std::string& where) {
    // A bare list is the short form of an object with "values" alone, so eachRead stays 0 and
    // later reads add nothing.
    if (entry.is_array()) return {.values = LoadValues(entry, where)};
    if (!entry.is_object()) Malformed(where, "expected a list of values or a gbe.stats.counters{} object");
    description::OnlyKeys(entry, kCounterKeys, where);
    CounterScript script;
    if (entry.contains("values")) script.values = LoadValues(entry["values"], where + ".values");
    if (entry.contains("each_read")) script.eachRead = Value32(entry["each_read"], where + ".each_read");
    return script;
}

}  // namespace

std::span<const description::ObjectKeys* const> StatsObjects() {
    return kStatsObjectList;
}

std::shared_ptr<Part> LoadStats(const json& options, const std::string& where) {
    description::OnlyKeys(options, kStatsKeys, where);
    StatsSetup setup;
    setup.where = where;
    if (options.contains("counters")) {
        const std::string at = where + ".counters";
        if (!options["counters"].is_object()) Malformed(at, "expected an object of counter offsets");
        for (const auto& [key, entry] : options["counters"].items()) {
            const std::string here = at + "." + key;
            const uint64_t reg = description::Number(json(key), here);
            // Refusing the offset here names the offending key in the description; the
            // constructor's own check would throw a plain std::invalid_argument.
            if (!IndexOf(reg)) Malformed(here, "a counter lies at a multiple of 4 from 0x4000 to 0x4140");
            setup.scripts[reg] = LoadScript(entry, here);
        }
    }
    return std::make_shared<StatsPart>(std::move(setup));
}

}  // namespace sim::gbe
