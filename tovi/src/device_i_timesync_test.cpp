// Time-synchronisation period arithmetic, the target-time clock set-up and
// the settings' accessors, over a live adapter.
#include "tovi/src/device_i_timesync.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"

// Found by argument lookup only in the record's own (global) namespace.
bool operator==(const TOVI_TIMESYNC_PERIOD& a, const TOVI_TIMESYNC_PERIOD& b) {
    // Both members must match, so two equal lengths of time in different units compare unequal:
    // {1, 4} is not {1000, 3}. The tests rely on this to pin down the unit a function chose as
    // well as the value.
    return a.Value == b.Value && a.Unit == b.Unit;
}

// GoogleTest prints a failed comparison through this operator; without it the message would show
// the record's raw bytes.
std::ostream& operator<<(std::ostream& out, const TOVI_TIMESYNC_PERIOD& p) {
    return out << "{" << p.Value << ", " << p.Unit << "}";
}

namespace {

constexpr UINT64 kAllOnes = ~UINT64{0};

// Takes the unit as a plain number so that the tables stay short. Unit 0 is the finest, and one
// step up is worth 1000 of the unit below.
TOVI_TIMESYNC_PERIOD Period(UINT64 value, UINT32 unit) {
    return {value, static_cast<TOVI_TIMESYNC_UNIT>(unit)};
}

// The period in the coarser unit is rewritten in the finer one, whichever argument it is, and the
// other stays as it was. {5, 3} beside {7, 2} becomes {5000, 2}, and {2, 5} beside unit 0 is
// multiplied by 1000 five times.
TEST(TimesyncArithmetic, ConvertPeriod) {
    struct Case {
        TOVI_TIMESYNC_PERIOD first, second, firstAfter, secondAfter;
    };
    const Case cases[] = {
        {Period(5, 3), Period(7, 2), Period(5000, 2), Period(7, 2)},
        {Period(7, 2), Period(5, 3), Period(7, 2), Period(5000, 2)},
        {Period(2, 5), Period(9, 0), Period(2000000000000000, 0), Period(9, 0)},
        {Period(3, 2), Period(4, 2), Period(3, 2), Period(4, 2)},
        // Unsigned 64-bit: the product wraps.
        {Period(kAllOnes, 1), Period(1, 0), Period(kAllOnes - 999, 0), Period(1, 0)},
    };
    for (const Case& c : cases) {
        // The call rewrites its arguments in place, so each row is copied first; the row's own
        // values are still needed for the failure text.
        TOVI_TIMESYNC_PERIOD first = c.first;
        TOVI_TIMESYNC_PERIOD second = c.second;
        EXPECT_EQ(_ToviTimesyncConvertPeriod(&first, &second), 0u);
        EXPECT_EQ(first, c.firstAfter) << c.first << c.second;
        EXPECT_EQ(second, c.secondAfter) << c.first << c.second;
    }
    // With either pointer null the answer is 1, and the period that was passed must not be
    // rescaled.
    TOVI_TIMESYNC_PERIOD kept = Period(5, 3);
    EXPECT_EQ(_ToviTimesyncConvertPeriod(&kept, nullptr), 1u);
    EXPECT_EQ(_ToviTimesyncConvertPeriod(nullptr, &kept), 1u);
    EXPECT_EQ(kept, Period(5, 3));
}

// The result starts one unit above the frequency's with 1000 as the dividend, and each step down
// multiplies the dividend by 1000 until it divides evenly or unit 0 is reached. {8000, 1} fails
// with 1000 in unit 2, then gives 1000000 / 8000 = 125 in unit 1. In unit 0 the remainder is
// dropped: {7, 0} gives 142857.
TEST(TimesyncArithmetic, ConvertFrequency) {
    struct Case {
        TOVI_TIMESYNC_PERIOD frequency;
        TOVI_STATUS status;
        TOVI_TIMESYNC_PERIOD period;
    };
    const Case cases[] = {
        {Period(4, 2), 0, Period(250, 3)},
        {Period(125, 1), 0, Period(8, 2)},
        // 1000, 10^6 and 10^9 are no multiples of 3: the unit falls to 0.
        {Period(3, 2), 0, Period(333333333333, 0)},
        {Period(7, 0), 0, Period(142857, 0)},
        {Period(8000, 1), 0, Period(125, 1)},
        {Period(1, 5), 0, Period(1000, 6)},
        {Period(0, 2), 1, Period(0, 3)},
    };
    for (const Case& c : cases) {
        // No row expects this value, so an output the call left alone would show. The zero
        // frequency depends on it: it fails with 1 and still has to write {0, 3}.
        TOVI_TIMESYNC_PERIOD period = Period(0xDEAD, 7);
        EXPECT_EQ(_ToviTimesyncConvertFrequency(c.frequency, &period), c.status) << c.frequency;
        EXPECT_EQ(period, c.period) << c.frequency;
    }
    EXPECT_EQ(_ToviTimesyncConvertFrequency(Period(4, 2), nullptr), 1u);
}

// The delay is the number of whole steps in the span once both share a unit. A step of {16, 2} in
// a span of {1, 4} is 1000000 / 16 = 62500; a span just short of one step gives 0, and so does a
// step of zero instead of a division by it.
TEST(TimesyncArithmetic, CalculateDelay) {
    struct Case {
        TOVI_TIMESYNC_PERIOD step, span;
        UINT64 delay;
    };
    const Case cases[] = {
        {Period(16, 2), Period(1, 4), 62500}, {Period(3, 1), Period(10, 1), 3}, {Period(1, 4), Period(5000000, 2), 5},
        {Period(1, 4), Period(999999, 2), 0}, {Period(0, 2), Period(1, 4), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(_ToviTimesyncCalculateDelay(c.step, c.span), c.delay) << c.step << c.span;
}

class TimesyncTest : public tovi_api_test::LiveAdapterTest {
protected:
    TimesyncTest() { ToviEnableDebugPrint(TOVI_DEBUG_PCIEXP); }

    // Returns the logged lines without their masks, after checking that each was logged under the
    // mask the constructor enables.
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& [mask, text] : LogLines()) {
            EXPECT_EQ(mask, TOVI_DEBUG_PCIEXP);
            texts.push_back(text);
        }
        return texts;
    }
};

// The expected delay is half the whole timer steps in one period, rounded down. For "clock kept
// off" the resolution {1, 2} is 1000000 in unit 0, so 333333333333 holds 333333 steps and the
// delay is 166666. In the first row a single step halves to 0, which is still a success.
TEST_F(TimesyncTest, TargetTimeClock) {
    struct Case {
        const char* what;
        TOVI_TIMESYNC_PERIOD resolution, frequency;
        BOOLEAN enable;
        TOVI_STATUS status;
        TOVI_TIMESYNC_PERIOD sdpPeriod;
        UINT64 sdpDelay;
        BOOLEAN sdpClock;
        const char* line;
    };
    // Seeded as the old period. The row whose period {4, 2} is shorter than the resolution {8, 2}
    // must leave it in place, although it clears the delay and the clock flag.
    const TOVI_TIMESYNC_PERIOD before = Period(77, 4);
    const Case cases[] = {
        {"period equals resolution", Period(8, 2), Period(125, 1), TRUE, 0, Period(8, 2), 0, TRUE, "Sdp Delay = 0\n"},
        {"faster than the timer", Period(8, 2), Period(250, 1), TRUE, 1, before, 0, FALSE, "Sdp Delay = 0\n"},
        {"delay above 2^31", Period(1, 0), Period(1, 2), TRUE, 0, Period(1000000000000, 0), 500000000000, TRUE,
         "Sdp Delay = 500000000000\n"},
        {"clock kept off", Period(1, 2), Period(3, 2), FALSE, 0, Period(333333333333, 0), 166666, FALSE,
         "Sdp Delay = 166666\n"},
        {"resolution in a coarser unit", Period(1, 3), Period(1, 2), TRUE, 0, Period(1000, 3), 500, TRUE,
         "Sdp Delay = 500\n"},
    };
    for (const Case& c : cases) {
        adapter_.TimesyncInfo = {};
        adapter_.TimesyncInfo.SystemTimerResolution = c.resolution;
        adapter_.TimesyncInfo.SdpPeriod = before;
        // The delay and the flag start at values that no row with a 0 or a FALSE expects, so those
        // results prove a write.
        adapter_.TimesyncInfo.SdpDelay = 99;
        adapter_.TimesyncInfo.EnableSdpClock = TRUE;
        SystemLog().clear();
        EXPECT_EQ(ToviTimesyncSetupTargetTimeClock(h_, c.frequency, c.enable), c.status) << c.what;
        EXPECT_EQ(adapter_.TimesyncInfo.SdpPeriod, c.sdpPeriod) << c.what;
        EXPECT_EQ(adapter_.TimesyncInfo.SdpDelay, c.sdpDelay) << c.what;
        EXPECT_EQ(adapter_.TimesyncInfo.EnableSdpClock, c.sdpClock) << c.what;
        // The stored resolution must survive even where the sum needs it in another unit.
        EXPECT_EQ(adapter_.TimesyncInfo.SystemTimerResolution, c.resolution) << c.what;
        EXPECT_EQ(Texts(), std::vector<std::string>{c.line}) << c.what;
    }
}

// The delay line is logged for a refused handle too, with 0 as its value.
TEST_F(TimesyncTest, TargetTimeClockWithABadHandle) {
    EXPECT_EQ(ToviTimesyncSetupTargetTimeClock(bad_, Period(125, 1), TRUE), 1u);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Sdp Delay = 0\n"});
}

TEST_F(TimesyncTest, AccessorsKeepTheSettings) {
    EXPECT_EQ(ToviSetTimesyncSystemTimerResolution(h_, Period(8, 2)), 0u);
    TOVI_TIMESYNC_PERIOD resolution{};
    EXPECT_EQ(ToviGetTimesyncSystemTimerResolution(h_, &resolution), 0u);
    EXPECT_EQ(resolution, Period(8, 2));

    EXPECT_EQ(ToviSetTimesyncMode(h_, TOVI_TIMESYNC_SLAVE), 0u);
    TOVI_TIMESYNC_MODE mode = TOVI_TIMESYNC_MASTER;
    EXPECT_EQ(ToviGetTimesyncMode(h_, &mode), 0u);
    EXPECT_EQ(mode, TOVI_TIMESYNC_SLAVE);

    // Filled by position, so the order of the record's members matters here. The mode and the
    // resolution differ from those set above, which shows that the whole record is replaced.
    const TOVI_TIMESYNC_INFO info = {TOVI_TIMESYNC_MASTER, Period(1, 0), Period(500, 2), 1234, TRUE};
    EXPECT_EQ(ToviSetTimesyncParams(h_, &info), 0u);
    TOVI_TIMESYNC_INFO out{};
    EXPECT_EQ(ToviGetTimesyncParams(h_, &out), 0u);
    EXPECT_EQ(out.Mode, TOVI_TIMESYNC_MASTER);
    EXPECT_EQ(out.SystemTimerResolution, Period(1, 0));
    EXPECT_EQ(out.SdpPeriod, Period(500, 2));
    EXPECT_EQ(out.SdpDelay, 1234u);
    EXPECT_EQ(out.EnableSdpClock, TRUE);
}

TEST_F(TimesyncTest, AccessorsRefuseBadHandlesAndNullPointers) {
    // Known settings to compare with at the end: none of the refused calls may change the mode or
    // the resolution of the live adapter.
    adapter_.TimesyncInfo = {TOVI_TIMESYNC_SLAVE, Period(8, 2), Period(4, 3), 5, TRUE};
    TOVI_TIMESYNC_PERIOD resolution = Period(1, 1);
    TOVI_TIMESYNC_MODE mode = TOVI_TIMESYNC_MASTER;
    TOVI_TIMESYNC_INFO info{};
    EXPECT_EQ(ToviSetTimesyncSystemTimerResolution(bad_, Period(2, 2)), 1u);
    EXPECT_EQ(ToviGetTimesyncSystemTimerResolution(bad_, &resolution), 1u);
    EXPECT_EQ(ToviGetTimesyncSystemTimerResolution(h_, nullptr), 1u);
    EXPECT_EQ(ToviSetTimesyncMode(bad_, TOVI_TIMESYNC_MASTER), 1u);
    EXPECT_EQ(ToviGetTimesyncMode(bad_, &mode), 1u);
    EXPECT_EQ(ToviGetTimesyncMode(h_, nullptr), 1u);
    EXPECT_EQ(ToviSetTimesyncParams(bad_, &info), 1u);
    EXPECT_EQ(ToviSetTimesyncParams(h_, nullptr), 1u);
    EXPECT_EQ(ToviGetTimesyncParams(bad_, &info), 1u);
    EXPECT_EQ(ToviGetTimesyncParams(h_, nullptr), 1u);
    // The getters that were given a bad handle must leave the caller's variables at their starting
    // values.
    EXPECT_EQ(resolution, Period(1, 1));
    EXPECT_EQ(mode, TOVI_TIMESYNC_MASTER);
    EXPECT_EQ(info.SdpDelay, 0u);
    EXPECT_EQ(adapter_.TimesyncInfo.Mode, TOVI_TIMESYNC_SLAVE);
    EXPECT_EQ(adapter_.TimesyncInfo.SystemTimerResolution, Period(8, 2));
}

}  // namespace
