#include "common/timer.h"

#include <array>
#include <gtest/gtest.h>
#include <set>

#include "simulator/sim_machine.h"

namespace {

TEST(GetTime, TakesWholeSecondsOfTheMachineClock) {
    sim::Machine& m = sim::Reset();
    m.Clock().SetRealtimeSeconds(1800000000);
    m.Clock().AdvanceMs(750);
    _TIME_STAMP stamp{-1, -1};
    EXPECT_EQ(GetTime(&stamp), 0u);
    EXPECT_EQ(stamp.seconds, 1800000000);
    EXPECT_EQ(stamp.milliseconds, 0);
    EXPECT_EQ(GetTime(nullptr), 3u);
}

// The clock counts whole seconds, so 1.9 s measure as one or two seconds
// depending on where in a second the first stamp falls, and never between.
TEST(GetTimeDiff, ResolvesWholeSecondsOnly) {
    std::set<uint64_t> seen;
    for (uint64_t offsetMs = 0; offsetMs < 1000; offsetMs += 50) {
        sim::Machine& m = sim::Reset();
        m.Clock().AdvanceMs(offsetMs);
        _TIME_STAMP start{};
        _TIME_STAMP end{};
        ASSERT_EQ(GetTime(&start), 0u);
        m.Clock().AdvanceMs(1900);
        ASSERT_EQ(GetTime(&end), 0u);

        uint64_t ms = 7;
        uint64_t s = 7;
        ASSERT_EQ(GetTimeDiffInMilliseconds(&start, &end, &ms), 0u);
        ASSERT_EQ(GetTimeDiffInSeconds(&start, &end, &s), 0u);
        EXPECT_TRUE(ms == 1000 || ms == 2000) << "offset " << offsetMs << ": " << ms;
        EXPECT_EQ(ms, s * 1000);
        seen.insert(ms);
    }
    EXPECT_EQ(seen, (std::set<uint64_t>{1000, 2000}));
}

TEST(GetTimeDiff, CountsMillisecondFieldsAndNeverGoesNegative) {
    const _TIME_STAMP start{100, 250};
    const _TIME_STAMP end{103, 100};
    uint64_t ms = 0;
    EXPECT_EQ(GetTimeDiffInMilliseconds(&start, &end, &ms), 0u);
    EXPECT_EQ(ms, 2850u);
    // A clock set back: no time has passed rather than an undefined value.
    EXPECT_EQ(GetTimeDiffInMilliseconds(&end, &start, &ms), 0u);
    EXPECT_EQ(ms, 0u);
}

TEST(GetTimeDiff, NullPointersFail) {
    const _TIME_STAMP stamp{};
    uint64_t out = 0;
    EXPECT_EQ(GetTimeDiffInMilliseconds(nullptr, &stamp, &out), 3u);
    EXPECT_EQ(GetTimeDiffInMilliseconds(&stamp, nullptr, &out), 3u);
    EXPECT_EQ(GetTimeDiffInMilliseconds(&stamp, &stamp, nullptr), 3u);
    EXPECT_EQ(GetTimeDiffInSeconds(nullptr, &stamp, &out), 3u);
    EXPECT_EQ(GetTimeDiffInSeconds(&stamp, nullptr, &out), 3u);
    EXPECT_EQ(GetTimeDiffInSeconds(&stamp, &stamp, nullptr), 3u);
}

TEST(Sleep, AdvancesTheVirtualClockByTheRequest) {
    sim::Machine& m = sim::Reset();
    const uint64_t before = m.Clock().MonotonicNs();
    EXPECT_EQ(SleepInMilliseconds(250), 0);
    EXPECT_EQ(m.Clock().MonotonicNs() - before, 250'000'000u);
    EXPECT_EQ(SleepInSeconds(3), 0u);
    EXPECT_EQ(m.Clock().MonotonicNs() - before, 3'250'000'000u);
    // Large millisecond counts must not wrap in the microsecond conversion.
    EXPECT_EQ(SleepInMilliseconds(5'000'000), 0);
    EXPECT_EQ(m.Clock().MonotonicNs() - before, 5'003'250'000'000u);
}

}  // namespace
