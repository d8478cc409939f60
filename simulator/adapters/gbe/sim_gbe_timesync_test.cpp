// The gigabit controller's "timesync" part: the system time counting with virtual time in both TIMINCA forms, the
// freeze bit, the adjustments, and the stamps latched one at a time and released by their high halves.
#include "simulator/adapters/gbe/sim_gbe_timesync.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"

namespace {

using sim::description::json;

constexpr uint64_t kSystiml = 0xB600;
constexpr uint64_t kSystimh = 0xB604;
constexpr uint64_t kTiminca = 0xB608;
constexpr uint64_t kTimadjl = 0xB60C;
constexpr uint64_t kTimadjh = 0xB610;
constexpr uint64_t kTsyncTxCtl = 0xB614;
constexpr uint64_t kTxStmpl = 0xB618;
constexpr uint64_t kTxStmph = 0xB61C;
constexpr uint64_t kTsyncRxCtl = 0xB620;
constexpr uint64_t kRxStmpl = 0xB624;
constexpr uint64_t kRxStmph = 0xB628;
constexpr uint64_t kRxSatrh = 0xB630;
constexpr uint64_t kTsauxc = 0xB640;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;

// Binds a controller with one "timesync" option and reads its clock through registers, so the
// tests check what a driver would see; the returned part serves for the calls that have no
// register, such as LatchTx.
class GbeTimesyncTest : public sim_gbe_test::GbeFixture {
protected:
    sim::gbe::TimesyncPart& Bind(const std::string& options) {
        // The options text is spliced in as the value of "timesync", so it has to be a complete
        // JSON object; "{}" takes the defaults.
        BindGbe(json::parse(R"({"timesync": )" + options + "}"));
        auto* part = sim::gbe::FindPart<sim::gbe::TimesyncPart>(*controller_);
        EXPECT_NE(part, nullptr);
        return *part;
    }
    uint64_t Time() {
        // The low half is read first, in a statement of its own: that read holds the high half, so
        // the two halves belong to one moment. Inside a single expression the order of the two
        // reads would be unspecified.
        const uint32_t low = Read32(kSystiml);
        return (static_cast<uint64_t>(Read32(kSystimh)) << 32) | low;
    }
};

TEST_F(GbeTimesyncTest, ThePeriodFormAddsTheIncrementEachPeriodOfSixteenNanoseconds) {
    Bind("{}");
    Wait(10);
    EXPECT_EQ(Time(), 0u) << "TIMINCA 0 leaves the clock standing";
    const struct {
        uint32_t timinca;
        uint64_t waitUs;
        uint64_t advance;
    } cases[] = {
        {0x01000010, 1, 992},   // 62 whole 16 ns periods of 16
        {0x01000010, 1, 1008},  // the half period left over counts in the next microsecond
        {0x02000003, 1, 93},    // 31 periods of 32 ns, 3 each
        {0x00000010, 5, 0},     // period 0: standing
        {0x01000000, 5, 0},     // increment 0: standing
        {0x01F42400, 1, 62 * 16'000'000},
    };
    // The cases share one binding and run in order, because leftovers carry over. 1 µs is 62.5
    // periods of 16 ns: the first case counts 62 (62 * 16 = 992) and the second, with the kept
    // half, 63 (63 * 16 = 1008).
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.timinca);
        // The second case repeats the first one's value and skips the write, so the half period
        // carries over with no TIMINCA write in between.
        if (Read32(kTiminca) != c.timinca) Write32(kTiminca, c.timinca);
        EXPECT_EQ(Read32(kTiminca), c.timinca);
        const uint64_t before = Time();
        Wait(c.waitUs);
        EXPECT_EQ(Time() - before, c.advance);
    }
}

TEST_F(GbeTimesyncTest, TheSignedFormCountsNanosecondsCorrectedPerEightNanosecondCycle) {
    Bind(R"({"increment": "signed"})");
    const struct {
        uint32_t timinca;
        uint64_t advance;
    } cases[] = {
        {0x00000000, 1000},
        {0x20000000, 1015},  // + 1/8 ns a cycle: 15.625 over 125 cycles, the fraction kept
        {0xA0000000, 985},   // - 1/8 ns a cycle: 984.375 on top of the kept .625
    };
    // Order matters here too. The first case shows that a zero TIMINCA runs at plain nanoseconds
    // in this form. The second adds 125 / 8 = 15.625 and leaves .625, which survives the next
    // TIMINCA write: 984.375 + .625 = 985.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.timinca);
        Write32(kTiminca, c.timinca);
        const uint64_t before = Time();
        Wait(1);
        EXPECT_EQ(Time() - before, c.advance);
    }
}

TEST_F(GbeTimesyncTest, TsauxcBit31StopsTheClockAndItsOtherBitsAreTheStores) {
    Bind(R"({"timinca": "0x01000010"})");
    // Bit 31 stops the clock; bit 0 is set along with it to show that an unrelated bit reads back
    // as written.
    Write32(kTsauxc, 0x80000001);
    const uint64_t frozen = Time();
    Wait(100);
    EXPECT_EQ(Time(), frozen);
    EXPECT_EQ(Read32(kTsauxc), 0x80000001u);
    // The halves are written one after the other while the clock stands, so no carry can move the
    // value between the two writes.
    Write32(kSystiml, 0x89ABCDEF);
    Write32(kSystimh, 0x01234567);
    Wait(100);
    EXPECT_EQ(Time(), 0x0123456789ABCDEFu) << "set exactly while stopped";
    // Clearing bit 31 alone starts the clock again. The 200 µs spent stopped would have added
    // 200000; the check below expects just the 62 periods of the last microsecond.
    Write32(kTsauxc, 0x00000001);
    Wait(1);
    EXPECT_EQ(Time(), 0x0123456789ABCDEFu + 992) << "the stopped time is not counted";
    EXPECT_EQ(Read32(kTsauxc), 0x00000001u);
}

TEST_F(GbeTimesyncTest, ReadingTheLowHalfHoldsTheHighHalfForTheNextHighRead) {
    // The start is 0x100 = 256 below a carry into the high half, so the 992 added by one
    // microsecond crosses it between the low and the high read.
    Bind(R"({"timinca": "0x01000010", "system_time": "0x1FFFFFF00"})");
    EXPECT_EQ(Read32(kSystiml), 0xFFFFFF00u);
    Wait(1);
    EXPECT_EQ(Read32(kSystimh), 1u) << "held by the low read";
    // The first high read used up the hold, so a second one without a new low read sees the
    // carried value.
    EXPECT_EQ(Read32(kSystimh), 2u) << "live again";
}

TEST_F(GbeTimesyncTest, TheAdjustmentMovesTheClockAtTheWriteOfItsForm) {
    const struct {
        const char* options;
        uint32_t low;
        uint32_t high;
        uint64_t after;
    } cases[] = {
        {R"({"system_time": 1000})", 100, 0x00000000, 1100},
        {R"({"system_time": 1000})", 50, 0x80000000, 950},
        {R"({"system_time": 1000})", 0, 0x00000001, 0x100000000 + 1000},
        {R"({"system_time": 1000, "adjust": "single"})", 0x80000010, 0, 984},
        {R"({"system_time": 1000, "adjust": "single"})", 0xC0000020, 0, 968},
        {R"({"system_time": 1000, "adjust": "single"})", 0x00000020, 5, 1032},
    };
    // No case sets "timinca", so the clock stands and each result is exact. The default form takes
    // its sign from bit 31 of the high half (1000 - 50 = 950); "single" takes it from bit 31 of
    // the low half (1000 - 0x10 = 984) and ignores the high half, as the 5 in the last case shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " 0x" << std::hex << c.low << " 0x" << c.high);
        // A new binding for each case puts the system time back to 1000, so adjustments do not add
        // up across the table.
        Bind(c.options);
        Write32(kTimadjl, c.low);
        Write32(kTimadjh, c.high);
        EXPECT_EQ(Time(), c.after);
        EXPECT_EQ(Read32(kTimadjl), c.low) << "kept as written";
        EXPECT_EQ(Read32(kTimadjh), c.high);
    }
}

TEST_F(GbeTimesyncTest, AStampLatchesWhileEnabledAndFreeAndTheHighHalfReleasesIt) {
    auto& part = Bind(R"({"timinca": "0x01000010", "system_time": 5000})");
    EXPECT_FALSE(part.LatchTx(0x1122334455667788)) << "not enabled";
    // Bit 4 enables the latch and bit 0 tells that a stamp is held. Writing both must leave bit 0
    // clear, or software could fake a stamp.
    Write32(kTsyncTxCtl, 0x11);
    EXPECT_EQ(Read32(kTsyncTxCtl), 0x10u) << "the valid bit is not written";
    EXPECT_TRUE(part.LatchTx(0x1122334455667788));
    EXPECT_FALSE(part.LatchTx(0x99)) << "one at a time";
    EXPECT_EQ(Read32(kTsyncTxCtl), 0x11u);
    EXPECT_EQ(Read32(kTxStmpl), 0x55667788u);
    EXPECT_EQ(Read32(kTsyncTxCtl), 0x11u) << "the low half does not release";
    // This read both returns the high half and frees the latch, so a driver has to read the low
    // half before it.
    EXPECT_EQ(Read32(kTxStmph), 0x11223344u);
    EXPECT_EQ(Read32(kTsyncTxCtl), 0x10u) << "the high half does";
    EXPECT_EQ(Read32(kTxStmph), 0x11223344u) << "the last stamp stays readable";

    EXPECT_FALSE(part.LatchRx(0x1)) << "the receive latch has its own enable";
    Write32(kTsyncRxCtl, 0x10);
    // Moves the clock off its start of 5000, so that the stamp below proves to be the time of the
    // latch and not the initial value.
    Wait(1);
    // Without a stamp of its own the latch takes the system time; the sequence ID shows up in the
    // upper 16 bits of 0xB630.
    EXPECT_TRUE(part.LatchRx(std::nullopt, 0xBEEF));
    EXPECT_EQ(Read32(kTsyncRxCtl), 0x11u);
    EXPECT_EQ(Read32(kRxSatrh) >> 16, 0xBEEFu);
    EXPECT_EQ(Read32(kRxStmpl), 5000u + 992) << "the system time when it latched";
    EXPECT_EQ(Read32(kRxStmph), 0u);
    EXPECT_EQ(Read32(kTsyncRxCtl), 0x10u);
}

TEST_F(GbeTimesyncTest, TheDescriptionsStampsLatchAtTheirTimesOrAreLostWhileOneIsHeld) {
    auto& part = Bind(R"({"timinca": "0x01000010", "stamps": [
        {"direction": "tx", "at_us": 10, "stamp": "0xAB00000001"},
        {"direction": "tx", "at_us": 12, "stamp": 2},
        {"direction": "rx", "at_us": 20, "sequence_id": 7},
        {"direction": "tx", "at_us": 30}]})");
    // Both latches are enabled before the first stamp is due at 10 µs, since a stamp that finds
    // its latch disabled is not taken.
    Write32(kTsyncTxCtl, 0x10);
    Write32(kTsyncRxCtl, 0x10);
    Wait(9);
    EXPECT_EQ(Read32(kTsyncTxCtl), 0x10u);
    Wait(6);
    EXPECT_EQ(Read32(kTsyncTxCtl), 0x11u);
    EXPECT_EQ(Read32(kTxStmpl), 1u) << "the first; the one at 12 µs found the latch held";
    // Reading the high half frees the transmit latch, which the stamp at 30 µs needs; the one at
    // 12 µs is gone and does not come back.
    EXPECT_EQ(Read32(kTxStmph), 0xABu);
    Wait(10);
    EXPECT_EQ(Read32(kTsyncRxCtl), 0x11u);
    EXPECT_EQ(Read32(kRxSatrh), 0x00070000u);
    const uint64_t at20 = 20'000 / 16 * 16;
    EXPECT_EQ(Read32(kRxStmpl), at20) << "the system time at 20 µs";
    // Now at 35 µs: 35000 / 16 gives 2187 whole periods, so the clock reads 34992, while the stamp
    // keeps 30000, the time it latched and not the time it is read.
    Wait(10);
    EXPECT_EQ(part.SystemTime(), 35'000 / 16 * 16);
    EXPECT_EQ(Read32(kTxStmpl), 30'000 / 16 * 16);
}

TEST_F(GbeTimesyncTest, ADeviceResetReturnsTheClockAndTheLatchesToTheirStart) {
    auto& part = Bind(R"({"timinca": "0x01000010", "system_time": 7})");
    Write32(kTiminca, 0x01000001);
    Write32(kTsauxc, 0x80000000);
    Write32(kTsyncTxCtl, 0x10);
    // The stamp has to be held before the reset, or the zero checks after it would prove nothing.
    ASSERT_TRUE(part.LatchTx(3));
    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(Read32(kTiminca), 0x01000010u);
    EXPECT_EQ(Read32(kTsauxc), 0u);
    EXPECT_EQ(Read32(kTsyncTxCtl), 0u);
    // A reset wipes the stamp itself, unlike a release by the high half, which leaves the last
    // stamp readable.
    EXPECT_EQ(Read32(kTxStmpl), 0u);
    EXPECT_EQ(Time(), 7u);
}

TEST(GbeTimesyncDescription, RefusesMalformedOptions) {
    const struct {
        const char* timesync;
        const char* message;
    } cases[] = {
        {R"({"rate": 1})", "rate"},
        {R"({"increment": "fast"})", "unknown name"},
        {R"({"adjust": 1})", "expected a name"},
        {R"({"timinca": "0x100000000"})", "at most"},
        {R"({"stamps": {}})", "expected an array"},
        {R"({"stamps": [{"at_us": 1}]})", "needs \"direction\" and \"at_us\""},
        {R"({"stamps": [{"direction": "up", "at_us": 1}]})", "unknown name"},
        {R"({"stamps": [{"direction": "tx", "at_us": 1, "sequence_id": 1}]})", "only of a receive stamp"},
        {R"({"stamps": [{"direction": "rx", "at_us": 1, "sequence_id": 65536}]})", "at most"},
        {R"({"stamps": [{"direction": "rx", "at_us": 5}, {"direction": "tx", "at_us": 4}]})",
         "earlier than the previous stamp's"},
    };
    // Each message is a fragment that the refusal has to contain, so a case cannot pass by being
    // refused for another reason. The numeric cases sit one above their limits: 0x100000000 for 32
    // bits, 65536 for 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timesync);
        sim_adapters_test::ExpectRefused(
            sim_gbe_test::GbeDescription(std::string(R"({"timesync": )") + c.timesync + "}"), c.message);
    }
}

}  // namespace
