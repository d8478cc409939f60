/*
 * Checks the stamps, their differences and the sleeps against the simulated machine. Tests that
 * need a clock reset the machine, move its virtual time and compare what the timer reports. The
 * arithmetic and null-pointer tests use hand-made stamps and need no machine.
 */
#include "common/timer.h"

#include <gtest/gtest.h>
#include <array>
#include <cstdint>
#include <set>

#include "common/test_clock.h"
#include "simulator/sim_machine.h"

namespace {

TEST(GetTime, TakesWholeSecondsOfTheMachineClock) {
    sim::Machine& m = sim::Reset();
    m.Clock().SetRealtimeSeconds(1800000000);
    // Three quarters into the second, a clock that rounded up or passed on the fraction would fail
    // below.
    m.Clock().AdvanceMs(750);
    // The -1 in both fields shows that GetTime writes the milliseconds too, rather than leaving
    // them alone.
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
    // Twenty starting points, 0 to 950 ms. Counted from a whole second, offset 50 ends at 1.95 s
    // and measures 1 s, while offset 100 ends at 2.0 s and measures 2 s.
    for (uint64_t offsetMs = 0; offsetMs < 1000; offsetMs += 50) {
        sim::Machine& m = sim::Reset();
        m.Clock().AdvanceMs(offsetMs);
        _TIME_STAMP start{};
        _TIME_STAMP end{};
        ASSERT_EQ(GetTime(&start), 0u);
        m.Clock().AdvanceMs(1900);
        ASSERT_EQ(GetTime(&end), 0u);

        // 7 is no possible result here, so an output left unwritten is noticed.
        uint64_t ms = 7;
        uint64_t s = 7;
        ASSERT_EQ(GetTimeDiffInMilliseconds(&start, &end, &ms), 0u);
        ASSERT_EQ(GetTimeDiffInSeconds(&start, &end, &s), 0u);
        EXPECT_TRUE(ms == 1000 || ms == 2000) << "offset " << offsetMs << ": " << ms;
        EXPECT_EQ(ms, s * 1000);
        seen.insert(ms);
    }
    // Both results must turn up; the check inside the loop would also accept a clock that gave
    // just one of them.
    EXPECT_EQ(seen, (std::set<uint64_t>{1000, 2000}));
}

TEST(GetTimeDiff, CountsTheFieldsAndNeverGoesNegative) {
    struct Case {
        _TIME_STAMP start;
        _TIME_STAMP end;
        uint64_t ms;
        uint64_t s;
    };
    // In the last case the span in seconds just fits, at 2^64 - 1, but a thousand times that does
    // not, so the milliseconds stop at the maximum.
    constexpr std::array<Case, 7> cases = {{
        {{100, 250}, {103, 100}, 2850, 3},
        {{100, 0}, {100, 0}, 0, 0},
        // A clock set back: no time has passed rather than a wrapped value.
        {{103, 100}, {100, 250}, 0, 0},
        {{100, 500}, {100, 0}, 0, 0},
        {{5, 0}, {-5, 0}, 0, 0},
        {{INT64_MAX, 0}, {INT64_MIN, 0}, 0, 0},
        {{INT64_MIN, 0}, {INT64_MAX, 0}, UINT64_MAX, UINT64_MAX},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.seconds << "." << c.start.milliseconds << " to " << c.end.seconds
                                        << "." << c.end.milliseconds);
        uint64_t ms = 7;
        uint64_t s = 7;
        EXPECT_EQ(GetTimeDiffInMilliseconds(&c.start, &c.end, &ms), 0u);
        EXPECT_EQ(GetTimeDiffInSeconds(&c.start, &c.end, &s), 0u);
        EXPECT_EQ(ms, c.ms);
        EXPECT_EQ(s, c.s);
    }
}

// Each call has one null pointer, so every check in both functions is needed to pass.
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
    // The start is never moved, so the expected totals add up: 250, then 3,250, then 5,003,250 ms.
    const uint64_t before = m.Clock().MonotonicNs();
    EXPECT_EQ(SleepInMilliseconds(250), 0);
    EXPECT_EQ(MsSince(m, before), 250u);
    EXPECT_EQ(SleepInSeconds(3), 0u);
    EXPECT_EQ(MsSince(m, before), 3'250u);
    // Large millisecond counts must not wrap in the microsecond conversion.
    EXPECT_EQ(SleepInMilliseconds(5'000'000), 0);
    // 5,000,000 ms is 5,000,000,000 us; wrapped to 32 bits it would sleep for only about 705 s.
    EXPECT_EQ(MsSince(m, before), 5'003'250u);
}

}  // namespace
