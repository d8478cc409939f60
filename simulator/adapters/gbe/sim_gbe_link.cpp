/*
 * Works out the link registers a driver reads from a fixed setup, the time passed in with each
 * call, and the reads made so far. LoadLink checks the option and fills a LinkSetup; LinkPart
 * copies the starting values into state of its own and leaves the setup unchanged, so a device
 * reset can restore from it. No timer runs: a timed link-up is found by comparing the current time
 * with the start. Some reads have effects, as they step a list on or clear the link-change cause,
 * so the number and order of reads matter.
 */
#include "simulator/adapters/gbe/sim_gbe_link.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

// Returns the current value and steps on, stopping at the last: {0, 2} reads 0, 2, 2. The list
// must not be empty; the loader refuses empty lists, and StatusBits asks only when it has values.
uint32_t LinkPart::Script::Next() {
    const uint32_t value = values[next];
    if (next + 1 < values.size()) ++next;
    return value;
}

// `status_` is filled from `setup_`, not from the parameter, which has been moved from by then.
// This relies on `setup_` being declared before `status_`.
LinkPart::LinkPart(LinkSetup setup, uint64_t startNs)
    : setup_(std::move(setup)), startNs_(startNs), status_{.values = setup_.statusValues}, clearedNs_(startNs) {
    // Starting from the first listed value keeps the first STATUS read from counting as a change.
    if (!setup_.statusValues.empty()) scriptedUp_ = (setup_.statusValues.front() & kStatusLinkUp) != 0;
    for (const LinkSetup::Kept& kept : setup_.kept) kept_.push_back(kept.value);
    for (const LinkSetup::InTurn& each : setup_.inTurn) inTurn_.push_back({.values = each.values});
}

std::vector<Part::Field> LinkPart::Fields() const {
    std::vector<Field> fields;
    if (setup_.claimStatus) {
        fields.push_back({kStatus, kStatusLinkBits});
        fields.push_back({kIcr, kIcrLinkStatusChange});
    }
    // Tests whether the option was given, not its value: a given false still claims the bit, which
    // then reads 0 whatever is written.
    if (setup_.signal) fields.push_back({kCtrl, kCtrlSignalDetect});
    if (setup_.resetBlocked) fields.push_back({kManc, kMancBlockPhyReset});
    for (const LinkSetup::Kept& kept : setup_.kept) fields.push_back({kept.reg, 0xFFFFFFFF});
    for (const LinkSetup::InTurn& each : setup_.inTurn) fields.push_back({each.reg, 0xFFFFFFFF});
    return fields;
}

// In list mode each call uses up one value, so call it once for one read of STATUS.
uint32_t LinkPart::StatusBits(uint64_t nowNs) {
    if (!setup_.statusValues.empty()) {
        const uint32_t bits = status_.Next() & kStatusLinkBits;
        const bool up = (bits & kStatusLinkUp) != 0;
        // The flag stays set until ICR clears it, so a link that goes down and up again between
        // two ICR reads still reports a change.
        if (up != scriptedUp_) scriptedChange_ = true;
        scriptedUp_ = up;
        return bits;
    }
    // With `upAfterNs` 0 the link is up at the first read. While it is down, speed and duplex read
    // 0 too.
    if (setup_.never || nowNs - startNs_ < setup_.upAfterNs) return 0;
    uint32_t bits = kStatusLinkUp | (setup_.fullDuplex ? kStatusFullDuplex : 0);
    switch (setup_.speed) {
        case 10:
            break;
        case 100:
            bits |= 1u << kStatusSpeedShift;
            break;
        case 1000:
            bits |= 2u << kStatusSpeedShift;
            break;
        default:
            // 2500 Mb/s, the one speed left by the loader's check. Bits 6-7 hold 2 as for 1000,
            // and bits 12-13 hold 1: 0x1080, or 0x1083 with link up and full duplex.
            bits |= 2u << kStatusSpeedShift | 1u << kStatus2500Shift;
            break;
    }
    return bits;
}

bool LinkPart::LinkChanged(uint64_t nowNs) const {
    if (!setup_.statusValues.empty()) return scriptedChange_;
    // A link up from the start made no change.
    if (setup_.never || setup_.upAfterNs == 0) return false;
    const uint64_t upNs = startNs_ + setup_.upAfterNs;
    // The strict comparison makes one event of the link-up. For a link-up at 1300, a clear at 1299
    // still lets it show at 1300; a read at 1300 reports it and sets `clearedNs_` to 1300, which
    // ends it.
    return nowNs >= upNs && upNs > clearedNs_;
}

uint32_t LinkPart::ReadLanes(uint64_t reg, uint32_t lanes, uint64_t nowNs) {
    if (reg != kIcr) return ReadField(reg, nowNs);
    // Taken before the clearing below, which would otherwise wipe the change this read has to
    // report.
    const bool changed = setup_.claimStatus && LinkChanged(nowNs);
    if ((lanes & kIcrLinkStatusChange) != 0) {
        scriptedChange_ = false;
        clearedNs_ = nowNs;
    }
    return changed ? kIcrLinkStatusChange : 0;
}

uint32_t LinkPart::ReadField(uint64_t reg, uint64_t nowNs) {
    // A read without lanes counts as a full one and clears the cause. ReadLanes sends the other
    // registers here and answers ICR itself, so the two calls cannot go round in a circle.
    if (reg == kIcr) return ReadLanes(reg, 0xFFFFFFFF, nowNs);
    uint32_t value = 0;
    if (reg == kStatus && setup_.claimStatus) value |= StatusBits(nowNs);
    if (reg == kCtrl && setup_.signal.value_or(false)) value |= kCtrlSignalDetect;
    if (reg == kManc && setup_.resetBlocked.value_or(false)) value |= kMancBlockPhyReset;
    for (size_t i = 0; i < setup_.kept.size(); ++i) {
        if (setup_.kept[i].reg == reg) value |= kept_[i];
    }
    for (size_t i = 0; i < setup_.inTurn.size(); ++i) {
        if (setup_.inTurn[i].reg == reg) value |= inTurn_[i].Next();
    }
    return value;
}

// Registers read in turn, signal detect and the link bits are not touched by writes. `lanes`
// limits the change to the written bytes: 0x00000120 with 0x80 written to the top byte becomes
// 0x80000120.
void LinkPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    for (size_t i = 0; i < setup_.kept.size(); ++i) {
        if (setup_.kept[i].reg == reg) kept_[i] = (kept_[i] & ~lanes) | (value & lanes);
    }
}

void LinkPart::DeviceReset(uint64_t nowNs) {
    // The reset clears the interrupt causes; the link itself stays as it is.
    scriptedChange_ = false;
    // A link-up at or before the reset no longer counts as a change, but one still to come will.
    // The STATUS list also goes on where it was, unlike the lists below.
    clearedNs_ = nowNs;
    for (size_t i = 0; i < setup_.kept.size(); ++i) kept_[i] = setup_.kept[i].value;
    for (Script& script : inTurn_) script.next = 0;
}

namespace {

using description::json;
using description::Malformed;

constexpr std::string_view kLinkKeyList[] = {"up_after_us", "never",    "speed",        "full_duplex", "status",
                                             "signal",      "txcw",     "pcs_lctl",     "pcs_anadv",   "rxcw",
                                             "pcs_lstat",   "pcs_lpab", "reset_blocked"};
constexpr description::ObjectKeys kLinkKeys{"gbe.link", kLinkKeyList};
constexpr const description::ObjectKeys* kLinkObjects[] = {&kLinkKeys};

// Naming one of these makes the part claim STATUS by time. Each must also stand in kLinkKeyList,
// or the key check refuses it first.
constexpr std::string_view kStatusKeys[] = {"up_after_us", "never", "speed", "full_duplex"};
constexpr unsigned kSpeeds[] = {10, 100, 1000, 2500};

struct Place {
    std::string_view key;
    uint64_t reg;
};
constexpr Place kKeptPlaces[] = {{"txcw", kTxcw}, {"pcs_lctl", kPcsLctl}, {"pcs_anadv", kPcsAnadv}};
constexpr Place kInTurnPlaces[] = {{"rxcw", kRxcw}, {"pcs_lstat", kPcsLstat}, {"pcs_lpab", kPcsLpab}};

uint32_t Word(const json& value, const std::string& where) {
    return static_cast<uint32_t>(description::NumberAtMost(value, std::numeric_limits<uint32_t>::max(), where));
}

// A value or a non-empty list of them.
std::vector<uint32_t> Words(const json& value, const std::string& where) {
    // A single value becomes a list of one, which then repeats.
    if (!value.is_array()) return {Word(value, where)};
    if (value.empty()) Malformed(where, "expected a value or a list of values");
    std::vector<uint32_t> words;
    description::ForEachEntry(
        value, where, [&](const json& each, const std::string& at, size_t) { words.push_back(Word(each, at)); });
    return words;
}

// Keeps three cases apart: absent leaves the bit unclaimed, false claims it as 0 and true claims
// it as 1.
std::optional<bool> OptionalFlag(const json& options, const char* key, const std::string& where) {
    if (!options.contains(key)) return std::nullopt;
    return description::Flag(options, key, false, where);
}

void LoadStatus(const json& options, LinkSetup& setup, const std::string& where) {
    bool timed = false;
    for (const std::string_view key : kStatusKeys) timed = timed || options.contains(std::string(key));
    if (options.contains("status")) {
        if (timed) Malformed(where + ".status", "excludes \"up_after_us\", \"never\", \"speed\" and \"full_duplex\"");
        setup.claimStatus = true;
        if (!options["status"].is_array()) Malformed(where + ".status", "expected a list of values");
        setup.statusValues = Words(options["status"], where + ".status");
        return;
    }
    if (!timed) return;
    setup.claimStatus = true;
    if (options.contains("up_after_us")) {
        setup.upAfterNs = DurationNs(options, "up_after_us", where);
    }
    setup.never = description::Flag(options, "never", false, where);
    // Tests for the key, so even an `up_after_us` of 0 is refused beside a true `never`.
    if (setup.never && options.contains("up_after_us")) Malformed(where, "\"never\" excludes \"up_after_us\"");
    if (options.contains("speed")) {
        // The limit comes before the list of speeds: 10000 is refused as above 2500, 1001 as not
        // one of the four.
        setup.speed = static_cast<unsigned>(description::NumberAtMost(options["speed"], 2500, where + ".speed"));
        if (std::find(std::begin(kSpeeds), std::end(kSpeeds), setup.speed) == std::end(kSpeeds)) {
            Malformed(where + ".speed", "10, 100, 1000 or 2500");
        }
    }
    setup.fullDuplex = description::Flag(options, "full_duplex", true, where);
}

}  // namespace

std::span<const description::ObjectKeys* const> LinkObjects() {
    return kLinkObjects;
}

std::shared_ptr<Part> LoadLink(const json& options, const std::string& where) {
    description::OnlyKeys(options, kLinkKeys, where);
    LinkSetup setup;
    LoadStatus(options, setup, where);
    setup.signal = OptionalFlag(options, "signal", where);
    setup.resetBlocked = OptionalFlag(options, "reset_blocked", where);
    for (const Place& place : kKeptPlaces) {
        const std::string key(place.key);
        if (options.contains(key)) setup.kept.push_back({place.reg, Word(options[key], where + "." + key)});
    }
    for (const Place& place : kInTurnPlaces) {
        const std::string key(place.key);
        if (options.contains(key)) setup.inTurn.push_back({place.reg, Words(options[key], where + "." + key)});
    }
    // The start is the moment of loading; `up_after_us` counts from here.
    return std::make_shared<LinkPart>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
