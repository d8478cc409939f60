/*
 * Keeps a virtual-time clock and two stamp latches for a register model, and loads their setup
 * from a JSON description. No timer runs here: register reads and writes, latch calls and resets
 * first bring the clock up to the given time through Advance, then act on the result. Advance also
 * replays the scheduled stamps that have come due, so they fill the same latches as LatchTx and
 * LatchRx. The loader checks the options and the order of the stamps, which Advance relies on.
 * Times passed in must not go backwards, since elapsed time is an unsigned difference.
 */
#include "simulator/adapters/gbe/sim_gbe_timesync.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kControlBits = kTsyncValid | kTsyncEnable;
constexpr uint32_t kSequenceIdBits = 0xFFFF0000;
constexpr uint32_t kPeriodIncrementBits = 0x00FFFFFF;
constexpr unsigned kPeriodShift = 24;
constexpr uint32_t kSignBit = 1u << 31;
constexpr uint32_t kSignedMagnitudeBits = 0x7FFFFFFF;
// Bit 30 is in neither the magnitude nor the sign, so the single form ignores it.
constexpr uint32_t kSingleMagnitudeBits = 0x3FFFFFFF;
constexpr unsigned kFractionBits = 32;
constexpr uint64_t kLowHalf = 0xFFFFFFFF;

// Takes only the bits set in lanes from value and keeps the rest, so a narrow write leaves its
// neighbours alone: old 0x11223344, value 0x0000AA00 and lanes 0x0000FF00 give 0x1122AA44.
uint32_t Merged(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

// Unsigned arithmetic, so moving back past 0 wraps modulo 2^64.
uint64_t Moved(uint64_t time, uint64_t magnitude, bool negative) {
    return negative ? time - magnitude : time + magnitude;
}

}  // namespace

// The last two initializers read setup_, not the moved-from parameter; this needs setup_ declared
// before them in the class.
TimesyncPart::TimesyncPart(TimesyncSetup setup, uint64_t startNs)
    : setup_(std::move(setup)),
      startNs_(startNs),
      lastNs_(startNs),
      systemTime_(setup_.systemTime),
      timinca_(setup_.timinca) {}

// Each mask matches the bits ReadField can return for that register. TIMADJL and TIMADJH have 0
// because they read as 0, though writing them moves the clock.
std::vector<Part::Field> TimesyncPart::Fields() const {
    return {{kSystiml, 0xFFFFFFFF},  {kSystimh, 0xFFFFFFFF}, {kTiminca, 0xFFFFFFFF},
            {kTimadjl, 0},           {kTimadjh, 0},          {kTsyncTxCtl, kControlBits},
            {kTxStmpl, 0xFFFFFFFF},  {kTxStmph, 0xFFFFFFFF}, {kTsyncRxCtl, kControlBits},
            {kRxStmpl, 0xFFFFFFFF},  {kRxStmph, 0xFFFFFFFF}, {kRxSatrh, kSequenceIdBits},
            {kTsauxc, kTsauxcFreeze}};
}

void TimesyncPart::Advance(uint64_t nowNs) {
    // The description's stamps latch at their own times, each seeing the clock as it was then.
    auto tick = [this](uint64_t untilNs) {
        const uint64_t elapsed = untilNs - lastNs_;
        // Moved on before the early returns, so time spent frozen or stopped is dropped and not
        // made up later.
        lastNs_ = untilNs;
        if (frozen_) return;
        if (setup_.increment == IncrementForm::kPeriod) {
            const uint64_t period = timinca_ >> kPeriodShift;
            const uint64_t increment = timinca_ & kPeriodIncrementBits;
            if (period == 0 || increment == 0) return;
            const uint64_t span = period * kPeriodCycleNs;
            // With timinca 0x02000010 the span is 2 * 16 = 32 ns and the increment 16. From
            // nothing pending, 100 ns make 3 whole periods: the clock gains 48 and 4 ns stay
            // pending.
            const uint64_t total = pendingNs_ + elapsed;
            pendingNs_ = total % span;
            systemTime_ += (total / span) * increment;
            return;
        }
        const uint64_t total = pendingNs_ + elapsed;
        pendingNs_ = total % kSignedCycleNs;
        const unsigned __int128 cycles = total / kSignedCycleNs;
        // The sum is 64 bits of nanoseconds above 32 bits of fraction, hence the 128-bit type.
        // With timinca 0xC0000000 each 8 ns cycle loses 0.25 ns: 20 ns make 2 cycles, a gain of
        // 15.5 ns, with 4 ns left pending.
        const unsigned __int128 nominal = (cycles * kSignedCycleNs) << kFractionBits;
        const unsigned __int128 correction = cycles * (timinca_ & kSignedMagnitudeBits);
        unsigned __int128 time = (static_cast<unsigned __int128>(systemTime_) << kFractionBits) | fraction_;
        time += nominal;
        // The correction stays below half a nanosecond per 8 ns cycle, so subtracting it never
        // turns the clock back.
        time = (timinca_ & kSignBit) != 0 ? time - correction : time + correction;
        systemTime_ = static_cast<uint64_t>(time >> kFractionBits);
        fraction_ = static_cast<uint64_t>(time) & kLowHalf;
    };
    // Stops at the first stamp not yet due, which is why the stamps must be in time order. A stamp
    // is used up even if its latch is disabled or full; it is not tried again.
    while (nextStamp_ < setup_.stamps.size() && startNs_ + setup_.stamps[nextStamp_].atNs <= nowNs) {
        const ScheduledStamp& scheduled = setup_.stamps[nextStamp_++];
        // The clock is run to the stamp's own time first; the maximum keeps the elapsed time from
        // going below zero.
        tick(std::max(lastNs_, startNs_ + scheduled.atNs));
        DoLatch(scheduled.direction, scheduled.stamp, scheduled.sequenceId);
    }
    tick(nowNs);
}

bool TimesyncPart::DoLatch(StampDirection direction, std::optional<uint64_t> stamp, uint16_t sequenceId) {
    Latch& latch = LatchOf(direction);
    // A held stamp is never overwritten: later ones are refused until the high half is read.
    if ((latch.control & kTsyncEnable) == 0 || (latch.control & kTsyncValid) != 0) return false;
    latch.control |= kTsyncValid;
    latch.stamp = stamp.value_or(systemTime_);
    // Changed only when a receive stamp latches, so the number stays paired with the held stamp.
    if (direction == StampDirection::kRx) sequenceId_ = sequenceId;
    return true;
}

bool TimesyncPart::LatchTx(std::optional<uint64_t> stamp) {
    Advance(Current().Clock().MonotonicNs());
    return DoLatch(StampDirection::kTx, stamp, 0);
}

bool TimesyncPart::LatchRx(std::optional<uint64_t> stamp, uint16_t sequenceId) {
    Advance(Current().Clock().MonotonicNs());
    return DoLatch(StampDirection::kRx, stamp, sequenceId);
}

uint64_t TimesyncPart::SystemTime() {
    // This can latch scheduled stamps that are due, but leaves the held high half untouched.
    Advance(Current().Clock().MonotonicNs());
    return systemTime_;
}

uint32_t TimesyncPart::ReadField(uint64_t reg, uint64_t nowNs) {
    Advance(nowNs);
    switch (reg) {
        case kSystiml:
            // Without this, a carry between the two reads would mix halves: 0x00000000FFFFFFFF
            // read just before the carry could come out as 0x00000001FFFFFFFF.
            heldHigh_ = static_cast<uint32_t>(systemTime_ >> 32);
            return static_cast<uint32_t>(systemTime_);
        case kSystimh: {
            // Used once; a read without a preceding SYSTIML read gets the current high half.
            const uint32_t high = heldHigh_.value_or(static_cast<uint32_t>(systemTime_ >> 32));
            heldHigh_.reset();
            return high;
        }
        case kTiminca:
            return timinca_;
        case kTsyncTxCtl:
            return tx_.control;
        case kTsyncRxCtl:
            return rx_.control;
        case kTxStmpl:
            return static_cast<uint32_t>(tx_.stamp);
        case kRxStmpl:
            return static_cast<uint32_t>(rx_.stamp);
        case kTxStmph:
        case kRxStmph: {
            Latch& latch = reg == kTxStmph ? tx_ : rx_;
            // Read the low half first: once valid is clear, a new stamp may replace both halves.
            latch.control &= ~kTsyncValid;
            return static_cast<uint32_t>(latch.stamp >> 32);
        }
        case kRxSatrh:
            return static_cast<uint32_t>(sequenceId_) << 16;
        case kTsauxc:
            return frozen_ ? kTsauxcFreeze : 0;
        default:
            return 0;
    }
}

void TimesyncPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    // Time up to now is counted under the old rate and freeze state before the write changes them.
    Advance(nowNs);
    switch (reg) {
        case kSystiml:
            systemTime_ = (systemTime_ & ~kLowHalf) | Merged(static_cast<uint32_t>(systemTime_), value, lanes);
            break;
        case kSystimh: {
            const uint64_t high = Merged(static_cast<uint32_t>(systemTime_ >> 32), value, lanes);
            systemTime_ = (high << 32) | (systemTime_ & kLowHalf);
            break;
        }
        case kTiminca:
            timinca_ = Merged(timinca_, value, lanes);
            // Time gathered under the old rate does not count towards the first period of the new
            // one.
            pendingNs_ = 0;
            break;
        case kTimadjl:
            timadjl_ = Merged(timadjl_, value, lanes);
            if (setup_.adjust == AdjustForm::kSingle) {
                // TIMADJL 0x80000064 moves the clock back by 100.
                systemTime_ = Moved(systemTime_, timadjl_ & kSingleMagnitudeBits, (timadjl_ & kSignBit) != 0);
            }
            break;
        case kTimadjh:
            if (setup_.adjust == AdjustForm::kPair) {
                // Uses the TIMADJL value stored earlier, so the low half must be written first:
                // 100, then TIMADJH 0x80000000, moves the clock back by 100.
                const uint64_t magnitude = (static_cast<uint64_t>(value & kSignedMagnitudeBits) << 32) | timadjl_;
                systemTime_ = Moved(systemTime_, magnitude, (value & kSignBit) != 0);
            }
            break;
        case kTsyncTxCtl:
        case kTsyncRxCtl: {
            Latch& latch = reg == kTsyncTxCtl ? tx_ : rx_;
            // Only the enable bit can be written; valid changes through latching, reading the high
            // half and reset.
            latch.control = Merged(latch.control, value, lanes & kTsyncEnable);
            break;
        }
        case kTsauxc:
            if ((lanes & kTsauxcFreeze) != 0) frozen_ = (value & kTsauxcFreeze) != 0;
            break;
        default:
            break;
    }
}

// The clock and its rate return to their configured values. startNs_ and nextStamp_ are kept, so
// the schedule goes on from where it was, but a later stamp latches only once its enable bit is
// set again.
void TimesyncPart::DeviceReset(uint64_t nowNs) {
    Advance(nowNs);
    systemTime_ = setup_.systemTime;
    timinca_ = setup_.timinca;
    pendingNs_ = 0;
    fraction_ = 0;
    timadjl_ = 0;
    frozen_ = false;
    heldHigh_.reset();
    tx_ = {};
    rx_ = {};
    sequenceId_ = 0;
}

namespace {

using description::json;
using description::Malformed;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr std::string_view kTimesyncKeyList[] = {"increment", "adjust", "timinca", "system_time", "stamps"};
constexpr ObjectKeys kTimesyncKeys{"gbe.timesync", kTimesyncKeyList};
constexpr std::string_view kStampKeyList[] = {"direction", "at_us", "stamp", "sequence_id"};
constexpr ObjectKeys kStampKeys{"gbe.timesync.stamps[]", kStampKeyList};
constexpr const ObjectKeys* kObjectList[] = {&kTimesyncKeys, &kStampKeys};

constexpr description::Named<IncrementForm> kIncrementForms[] = {{"period", IncrementForm::kPeriod},
                                                                 {"signed", IncrementForm::kSigned}};
constexpr description::Named<AdjustForm> kAdjustForms[] = {{"pair", AdjustForm::kPair},
                                                           {"single", AdjustForm::kSingle}};
constexpr description::Named<StampDirection> kDirections[] = {{"tx", StampDirection::kTx}, {"rx", StampDirection::kRx}};

// The key must be present, which callers check first. The last line relies on Malformed not
// returning, as it dereferences the pointer.
template <typename Value, size_t N>
Value NamedValue(const json& object, const char* key, const description::Named<Value> (&table)[N],
                 const std::string& where) {
    const std::string at = where + "." + key;
    if (!object[key].is_string()) Malformed(at, "expected a name");
    const Value* value = description::FindNamed(table, object[key].get<std::string>());
    if (value == nullptr) Malformed(at, "unknown name");
    return *value;
}

ScheduledStamp LoadStamp(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kStampKeys, where);
    if (!entry.contains("direction") || !entry.contains("at_us")) Malformed(where, "needs \"direction\" and \"at_us\"");
    ScheduledStamp stamp{.direction = NamedValue(entry, "direction", kDirections, where),
                         .atNs = DurationNs(entry, "at_us", where)};
    if (entry.contains("stamp")) stamp.stamp = description::Number(entry["stamp"], where + ".stamp");
    if (entry.contains("sequence_id")) {
        // Transmit stamps have no sequence number, so the key is refused there even with the value
        // 0.
        if (stamp.direction != StampDirection::kRx) Malformed(where + ".sequence_id", "only of a receive stamp");
        stamp.sequenceId = static_cast<uint16_t>(NumberAtMost(entry["sequence_id"], 0xFFFF, where + ".sequence_id"));
    }
    return stamp;
}

}  // namespace

// The span points at static arrays, so it stays valid for the whole run.
std::span<const description::ObjectKeys* const> TimesyncObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadTimesync(const json& options, const std::string& where) {
    description::OnlyKeys(options, kTimesyncKeys, where);
    TimesyncSetup setup;
    if (options.contains("increment")) setup.increment = NamedValue(options, "increment", kIncrementForms, where);
    if (options.contains("adjust")) setup.adjust = NamedValue(options, "adjust", kAdjustForms, where);
    if (options.contains("timinca")) {
        setup.timinca = static_cast<uint32_t>(NumberAtMost(options["timinca"], 0xFFFFFFFF, where + ".timinca"));
    }
    if (options.contains("system_time")) {
        setup.systemTime = description::Number(options["system_time"], where + ".system_time");
    }
    if (options.contains("stamps")) {
        description::ForEachEntry(
            options["stamps"], where + ".stamps", [&](const json& entry, const std::string& at, size_t) {
                setup.stamps.push_back(LoadStamp(entry, at));
                // Equal times are accepted and latch in list order; 5 followed by 3 is refused.
                if (setup.stamps.size() > 1 && setup.stamps.back().atNs < setup.stamps[setup.stamps.size() - 2].atNs) {
                    Malformed(at + ".at_us", "earlier than the previous stamp's");
                }
            });
    }
    // The load time becomes the zero point for every at_us.
    return std::make_shared<TimesyncPart>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
