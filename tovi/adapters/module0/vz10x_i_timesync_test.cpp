// Module 0's hardware clock on the simulated controller's "timesync" part, by adapter type: the system timer set-up,
// the rate and time adjustments with their wide arithmetic, system time and stamps, the target-time clock, the stamp
// check with its shared count, and the set-up the offload mode asks for.
#include "tovi/adapters/module0/vz10x_i_timesync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_timesync.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_timesync.h"

namespace {

using sim::gbe::Path;
using vz10x_test::RegisterAccess;

// Register offsets as they appear in the access log. 64-bit quantities are split over a low and a
// high register, and the tests check which half is touched first as well as the values.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kSdpControl = 0x003C;
constexpr UINT32 kEtherTypeFilter0 = 0x5CB0;
constexpr UINT32 kTimestampControl = 0x5F50;
constexpr UINT32 kSystiml = 0xB600;
constexpr UINT32 kSystimh = 0xB604;
constexpr UINT32 kTiminca = 0xB608;
constexpr UINT32 kTimadjl = 0xB60C;
constexpr UINT32 kTimadjh = 0xB610;
constexpr UINT32 kTsyncTxCtl = 0xB614;
constexpr UINT32 kTxStmpl = 0xB618;
constexpr UINT32 kTxStmph = 0xB61C;
constexpr UINT32 kTsyncRxCtl = 0xB620;
constexpr UINT32 kRxStmpl = 0xB624;
constexpr UINT32 kRxStmph = 0xB628;
constexpr UINT32 kRxSatrh = 0xB630;
constexpr UINT32 kRxMtrl = 0xB634;
constexpr UINT32 kTsauxc = 0xB640;
constexpr UINT32 kTrgttiml = 0xB644;
constexpr UINT32 kTrgttimh = 0xB648;
constexpr UINT32 kSystimr = 0xB6F8;

// Returned by the stamp getters and the clear calls alike when the direction's control register
// has no valid bit.
constexpr TOVI_STATUS kNoTimestamp = 0xC86A2030;
constexpr TOVI_STATUS kCheckFailed = 0xC86A202F;
constexpr TOVI_STATUS kNotSupported = 0xC86A2026;
// Used both to switch this level of debug output on and to pick its lines out of the system log,
// so the two uses must agree.
constexpr UINT32 kTrace = 0x100000;

// The magnitude of the smallest INT64 is 2^63, one more than INT64 can hold, so this value
// exercises each step that negates an adjustment.
constexpr INT64 kInt64Min = std::numeric_limits<INT64>::min();
constexpr INT64 kInt64Max = std::numeric_limits<INT64>::max();
constexpr UINT64 kUint64Max = std::numeric_limits<UINT64>::max();

// An expected register write. The tests compare whole sequences of these, so an extra, missing or
// reordered access fails.
RegisterAccess W(uint64_t offset, uint64_t value) {
    return {true, Path::kMemory, offset, value};
}
// An expected register read; the value is what the controller returned, which also pins down the
// register's state at that moment.
RegisterAccess R(uint64_t offset, uint64_t value) {
    return {false, Path::kMemory, offset, value};
}

TOVI_TIMESYNC_PERIOD Period(UINT64 value, TOVI_TIMESYNC_UNIT unit) {
    return {value, unit};
}

// Compares value and unit as stored, without converting: 1000 ps and 1 ns differ here, and the
// timer set-up cases rely on that. Its callers use EXPECT_TRUE because gtest's templates would
// look for the operator by argument-dependent lookup, which does not see into this unnamed
// namespace.
bool operator==(const TOVI_TIMESYNC_PERIOD& a, const TOVI_TIMESYNC_PERIOD& b) {
    return a.Value == b.Value && a.Unit == b.Unit;
}

// The controller of a type with the clock, with the "timesync" part of `options`.
struct Kind {
    const char* name;
    // Given to Open as the device to simulate; the adapter type below is what the library must
    // then work out from it.
    UINT16 device;
    TOVI_MAC_TYPE type;
};
constexpr Kind kVz122 = {"type 62", KEVRA_DEV_ID_VZ122_0, 62};
constexpr Kind kVz123 = {"type 64", KEVRA_DEV_ID_VZ123_0, 64};
constexpr Kind kVz126 = {"type 68", KEVRA_DEV_ID_VZ126_0, 68};

// Shared base of the tests below. A test opens a controller with OpenKind, arranges registers or
// the adapter's record, makes one library call and compares the log. Table tests close and reopen
// for each case, so no register state passes from one to the next.
class Vz10xTimesyncTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // Opens the adapter on a simulated controller whose two JSON options are spliced in as text,
    // so both must be valid JSON objects. The assertions leave only this function when they fail,
    // not the calling test.
    void OpenKind(const Kind& kind, const std::string& timesync = "{}", const std::string& registers = "{}") {
        ASSERT_EQ(Open(kind.device, R"({"timesync": )" + timesync + R"(, "registers": )" + registers + "}"),
                  TOVI_SUCCESS);
        ASSERT_EQ(ToviGetMacType(h_), kind.type);
        part_ = sim::gbe::FindPart<sim::gbe::TimesyncPart>(*gbe_);
        ASSERT_NE(part_, nullptr);
        // Tracing goes on before the log is dropped, so the log that a test compares begins with
        // its own first call and holds nothing from opening.
        ToviEnableDebugPrint(kTrace);
        Forget();
    }
    // Goes through the controller's read path, so it has the side effects of a real read: peeking
    // at the high half of a stamp releases that stamp.
    UINT32 Peek(UINT32 reg) { return static_cast<UINT32>(gbe_->Read(reg, 4)); }
    // Changes the stored register value directly. It leaves no entry in the access log, so a test
    // may poke after OpenKind and still expect an empty log.
    void Poke(UINT32 reg, UINT32 value) { gbe_->Registers().Poke(reg, value); }
    // Sets the enable bit, 0x10, in both stamp control registers. Without it the controller
    // latches nothing, so this must come before LatchTx or LatchRx.
    void Enable() {
        gbe_->Write(kTsyncTxCtl, 4, 0x10);
        gbe_->Write(kTsyncRxCtl, 4, 0x10);
        Forget();
    }
    // A reference into the open adapter's own record: writing through it changes what the next
    // library call sees.
    TOVI_TIMESYNC_INFO& Info() { return Adapter().TimesyncInfo; }

    // Looked up again at each OpenKind, so that a table test uses the part of the controller it
    // has just opened.
    sim::gbe::TimesyncPart* part_ = nullptr;
};

// ---- system timer -------------------------------------------------------------------------------------------------

TEST_F(Vz10xTimesyncTest, TheSystemTimerSetUpWritesTiminca) {
    // A marker that no case would compute. Finding it afterwards proves that the set-up left the
    // stored resolution alone.
    const TOVI_TIMESYNC_PERIOD kept = Period(77, TOVI_TIMESYNC_SECONDS);
    const struct {
        const char* name;
        Kind kind;
        TOVI_TIMESYNC_PERIOD resolution;
        // The top 8 bits hold the period and the low 24 the increment. At 1 fs a 16 ns cycle is
        // 16,000,000 units, 0xF42400, which still fits; at 4 ps it is 16,000 / 4 = 4000, 0xFA0. A
        // resolution of zero or coarser than 16 ns falls back to one 16 ns unit per cycle.
        UINT32 timinca;
        // What the record holds afterwards. A replaced resolution is stored in its own unit where
        // that can express it, so 0 fs becomes 16,000,000 fs, while 1 us becomes 16 ns.
        TOVI_TIMESYNC_PERIOD stored;
    } cases[] = {
        // Below 64: 16 ns cycles of 16,000,000 fs each.
        {"default 1 fs", kVz122, Period(1, TOVI_TIMESYNC_FEMTOSECONDS), 0x01F42400, kept},
        {"1 ns", kVz122, Period(1, TOVI_TIMESYNC_NANOSECONDS), 0x01000010, kept},
        {"4 ps", kVz122, Period(4, TOVI_TIMESYNC_PICOSECONDS), 0x01000FA0, kept},
        {"16 ns exactly", kVz122, Period(16, TOVI_TIMESYNC_NANOSECONDS), 0x01000001, kept},
        {"0 ns", kVz122, Period(0, TOVI_TIMESYNC_NANOSECONDS), 0x01000001, Period(16, TOVI_TIMESYNC_NANOSECONDS)},
        {"0 fs", kVz122, Period(0, TOVI_TIMESYNC_FEMTOSECONDS), 0x01000001,
         Period(16'000'000, TOVI_TIMESYNC_FEMTOSECONDS)},
        {"32 ns", kVz122, Period(32, TOVI_TIMESYNC_NANOSECONDS), 0x01000001, Period(16, TOVI_TIMESYNC_NANOSECONDS)},
        {"1 us", kVz122, Period(1, TOVI_TIMESYNC_MICROSECONDS), 0x01000001, Period(16, TOVI_TIMESYNC_NANOSECONDS)},
        // From 64: TIMINCA 0, and the 1 ns clock stored when it differs.
        {"64: 1 ns", kVz123, Period(1, TOVI_TIMESYNC_NANOSECONDS), 0, kept},
        {"64: 1 ps", kVz123, Period(1, TOVI_TIMESYNC_PICOSECONDS), 0, Period(1000, TOVI_TIMESYNC_PICOSECONDS)},
        {"64: 5 ns", kVz123, Period(5, TOVI_TIMESYNC_NANOSECONDS), 0, Period(1, TOVI_TIMESYNC_NANOSECONDS)},
        {"64: 1 us", kVz123, Period(1, TOVI_TIMESYNC_MICROSECONDS), 0, Period(1, TOVI_TIMESYNC_NANOSECONDS)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenKind(c.kind);
        // Placed after the open, since opening may fill in the record itself, and before the call
        // whose effect on it is checked.
        Info().SystemTimerResolution = kept;
        EXPECT_EQ(ToviTimesyncSetupSystemTimer(h_, c.resolution), TOVI_SUCCESS);
        // A single write and no read: the set-up replaces the whole register instead of merging
        // into it.
        EXPECT_EQ(Log(), (std::vector<RegisterAccess>{W(kTiminca, c.timinca)}));
        EXPECT_TRUE(Info().SystemTimerResolution == c.stored)
            << Info().SystemTimerResolution.Value << " unit " << Info().SystemTimerResolution.Unit;
        Close();
    }
}

// ---- clock-rate correction ----------------------------------------------------------------------------------------

TEST_F(Vz10xTimesyncTest, TheRateCorrectionComputesTheTrueValueBeforeItsClampOrItsThirtyTwoBits) {
    const struct {
        const char* name;
        Kind kind;
        // The register's content before the call, which the correction starts from; it is seeded
        // through the controller's options.
        UINT32 timinca;
        UINT64 lapsed;
        // Only the ratio to the time lapsed matters. Below type 64, increment 16 with -1000 over
        // 2000 moves by 16 x 1000 / 2000 = 8, down to 8. Multiplying first needs more than 64
        // bits: 16 x 2^62 is 2^66, although the quotient is again 16.
        INT64 adjustment;
        // From type 64 the sum is cut to 32 bits and only then turned into sign and magnitude.
        // 0x7FFFFFFF plus 2 is 0x80000001, which as a signed value is -(2^31 - 1), hence
        // 0xFFFFFFFF. For -2^35 the low 32 bits are 0, so no sign bit is written either.
        UINT32 written;
    } cases[] = {
        // Below 64: period 1 and the increment moved by inc x |adjustment| / lapsed, clamped to 1..0xFFFFFF.
        {"faster", kVz122, 0x01000010, 1000, 1000, 0x01000020},
        {"slower", kVz122, 0x01000010, 2000, -1000, 0x01000008},
        {"no change keeps the increment, period 1", kVz122, 0x02000010, 1000, 0, 0x01000010},
        {"down to 0 clamps to 1", kVz122, 0x01000010, 1000, -1000, 0x01000001},
        {"below 0 clamps to 1", kVz122, 0x01000010, 1, -1000, 0x01000001},
        {"above 24 bits clamps", kVz122, 0x01FFFFF0, 1, 1, 0x01FFFFFF},
        {"inc x |adjustment| beyond 64 bits", kVz122, 0x01000010, UINT64{1} << 62, INT64{1} << 62, 0x01000020},
        {"INT64_MIN as 2^63", kVz122, 0x01000010, UINT64{1} << 63, kInt64Min, 0x01000001},
        {"largest both ways", kVz122, 0x01FFFFFF, kUint64Max, kInt64Max, 0x01FFFFFF},
        // From 64: sign and magnitude plus adjustment x 2^35 / lapsed.
        {"64: 2^40 over 2^45", kVz123, 0, UINT64{1} << 45, INT64{1} << 40, 0x40000000},
        {"64: 2^28 over 2^35", kVz123, 0, UINT64{1} << 35, INT64{1} << 28, 0x10000000},
        {"64: from -16 up one", kVz123, 0x80000010, UINT64{1} << 35, 1, 0x8000000F},
        {"64: from 5 down four", kVz123, 5, UINT64{1} << 33, -1, 0x00000001},
        {"64: truncated toward zero", kVz123, 0, UINT64{1} << 36, -3, 0x80000001},
        {"64: INT64_MIN keeps 32 bits of -2^35", kVz123, 0, UINT64{1} << 63, kInt64Min, 0x00000000},
        {"64: 32 bits of 2^31 + 1", kVz123, 0x7FFFFFFF, UINT64{1} << 35, 2, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenKind(c.kind, R"({"timinca": )" + std::to_string(c.timinca) + "}");
        EXPECT_EQ(ToviTimesyncAdjustForClockRateError(h_, c.lapsed, c.adjustment), TOVI_SUCCESS);
        // One read and one write, also where the value does not change or a clamp applies.
        EXPECT_EQ(Log(), (std::vector<RegisterAccess>{R(kTiminca, c.timinca), W(kTiminca, c.written)}));
        Close();
    }
}

// The time lapsed is the divisor, so zero has to be answered before the computation. The two
// families differ in their answer, 0 for type 62 and 1 for type 64, and neither touches a
// register.
TEST_F(Vz10xTimesyncTest, NoTimeLapsedAnswersByTypeWithoutAnyAccess) {
    for (const auto& [kind, status] : {std::pair{kVz122, TOVI_STATUS{0}}, std::pair{kVz123, TOVI_STATUS{1}}}) {
        SCOPED_TRACE(kind.name);
        OpenKind(kind);
        EXPECT_EQ(ToviTimesyncAdjustForClockRateError(h_, 0, 1000), status);
        EXPECT_TRUE(Log().empty());
        Close();
    }
}

// ---- time adjustment ----------------------------------------------------------------------------------------------

TEST_F(Vz10xTimesyncTest, TheTimeAdjustmentWritesItsFormAndMovesTheClock) {
    // A small start makes the larger negative adjustments pass below zero, so the cases also cover
    // a clock that wraps modulo 2^64.
    constexpr UINT64 kStart = 5000;
    const struct {
        const char* name;
        Kind kind;
        INT64 adjustment;
        // The pair form puts the low 32 bits of the magnitude in TIMADJL and the rest in TIMADJH
        // with the sign in bit 31, so -5 is 5 and 0x80000000. The single form has the sign in bit
        // 31 of TIMADJL itself. For INT64_MIN the top bit of the magnitude falls on the sign bit,
        // which leaves a magnitude of zero.
        std::vector<RegisterAccess> writes;
    } cases[] = {
        {"pair, positive", kVz122, 0x123456789, {W(kTimadjl, 0x23456789), W(kTimadjh, 0x00000001)}},
        {"pair, negative", kVz122, -5, {W(kTimadjl, 5), W(kTimadjh, 0x80000000)}},
        {"pair, largest", kVz122, kInt64Max, {W(kTimadjl, 0xFFFFFFFF), W(kTimadjh, 0x7FFFFFFF)}},
        {"pair, INT64_MIN", kVz122, kInt64Min, {W(kTimadjl, 0), W(kTimadjh, 0x80000000)}},
        {"single, largest in TIMADJL", kVz126, 999'999'900, {W(kTimadjl, 999'999'900)}},
        {"single, negative", kVz126, -999'999'900, {W(kTimadjl, 0x80000000 | 999'999'900)}},
        {"single, zero writes nothing", kVz126, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decides only how the simulated controller reads the adjustment; the library picks its
        // own form from the adapter type, and the two have to match for the clock to move
        // correctly.
        const bool single = c.kind.type > 67;
        OpenKind(c.kind, std::string(R"({"system_time": )") + std::to_string(kStart) +
                             (single ? R"(, "adjust": "single"})" : "}"));
        EXPECT_EQ(ToviTimesyncWriteTimeAdjustment(h_, c.adjustment), TOVI_SUCCESS);
        EXPECT_EQ(Writes(), c.writes);
        // The pair form cannot carry 2^63; every other adjustment moves the clock by itself.
        if (c.adjustment != kInt64Min) {
            // The cast makes a negative adjustment an addition modulo 2^64: 5000 + (2^64 - 5) is
            // 4995.
            EXPECT_EQ(part_->SystemTime(), kStart + static_cast<UINT64>(c.adjustment));
        }
        Close();
    }
}

// Beyond 999,999,900 in either direction the single register is not used. The current time is
// read, the adjustment added and the sum written back with the clock stopped, which the four
// writes show.
TEST_F(Vz10xTimesyncTest, OnType68ALargerAdjustmentMovesTheSystemTimeItself) {
    const struct {
        const char* name;
        UINT64 start;
        // The sum wraps modulo 2^64. In the last case 2^64 - 11 plus 2^40 gives 2^40 - 11, and
        // INT64_MIN from 5000 gives 2^63 + 5000.
        INT64 adjustment;
    } cases[] = {
        {"just above", 5000, 999'999'901},
        {"negative", UINT64{1} << 40, -999'999'901},
        {"INT64_MIN", 5000, kInt64Min},
        {"wrapping past 2^64", kUint64Max - 10, INT64{1} << 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TSAUXC starts as 1 so that the writes can show its other bits surviving: bit 31 goes on
        // to stop the clock, then the register returns to 1.
        OpenKind(kVz126, R"({"adjust": "single", "system_time": ")" + std::to_string(c.start) + R"("})",
                 R"({"0xB640": 1})");
        EXPECT_EQ(ToviTimesyncWriteTimeAdjustment(h_, c.adjustment), TOVI_SUCCESS);
        const UINT64 moved = c.start + static_cast<UINT64>(c.adjustment);
        EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(kTsauxc, 0x80000001), W(kSystiml, moved & 0xFFFFFFFF),
                                                         W(kSystimh, moved >> 32), W(kTsauxc, 1)}));
        // Exact equality holds because the simulated time is not advanced between the open and
        // this check.
        EXPECT_EQ(part_->SystemTime(), moved);
        Close();
    }
}

// ---- system time and stamps ---------------------------------------------------------------------------------------

TEST_F(Vz10xTimesyncTest, TheSystemTimeReadsLowThenHighAndSystimrFirstFrom64) {
    // One type from each side of the boundary at 64, with different values in the two halves so
    // that swapping them would show.
    for (const Kind& kind : {kVz122, kVz123}) {
        SCOPED_TRACE(kind.name);
        OpenKind(kind, R"({"system_time": "0x0000000500000007"})");
        UINT64 time = 0;
        EXPECT_EQ(ToviTimesyncGetSystemTime(h_, &time), TOVI_SUCCESS);
        EXPECT_EQ(time, 0x0000000500000007u);
        std::vector<RegisterAccess> reads = {R(kSystiml, 7), R(kSystimh, 5)};
        // Types from 64 on read SYSTIMR ahead of the two halves. Its value is not part of the
        // result, but the read has to be there and has to come first.
        if (kind.type > 63) reads.insert(reads.begin(), R(kSystimr, 0));
        EXPECT_EQ(Log(), reads);
        Close();
    }
}

// The stop bit, 31, is set before the first half is written and cleared after the second, so the
// clock cannot tick between them and carry into a half-written value. Bit 0 of TSAUXC is kept
// throughout.
TEST_F(Vz10xTimesyncTest, SettingTheSystemTimeStopsTheRunningClockAroundBothHalves) {
    OpenKind(kVz122, R"({"timinca": "0x01000010"})", R"({"0xB640": "0x00000001"})");
    EXPECT_EQ(_ToviVz10xTimesyncSetSystemTime(h_, 0x0123456789ABCDEF), TOVI_SUCCESS);
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{R(kTsauxc, 1), W(kTsauxc, 0x80000001), W(kSystiml, 0x89ABCDEF),
                                                  W(kSystimh, 0x01234567), W(kTsauxc, 1)}));
    EXPECT_EQ(part_->SystemTime(), 0x0123456789ABCDEFu);
    // With period 1 and increment 16 the clock gains 16 for each full 16 ns cycle. In 1000 ns
    // there are 62 such cycles, so it gains 62 x 16 = 992 and the remaining 8 ns do not count yet.
    machine_.Clock().Advance(1000);
    EXPECT_EQ(part_->SystemTime(), 0x0123456789ABCDEFu + 992) << "running again";
}

// Runs the same steps for both directions, which differ only in their registers. The valid bit is
// checked first, then low and high half are read in that order, since reading the high half
// releases the stamp.
TEST_F(Vz10xTimesyncTest, AStampIsReadOnceWhileValidAndClearedByItsHighHalf) {
    struct Direction {
        const char* name;
        bool tx;
        UINT32 control;
        UINT32 low;
        UINT32 high;
    };
    for (const Direction& d : {Direction{"tx", true, kTsyncTxCtl, kTxStmpl, kTxStmph},
                               Direction{"rx", false, kTsyncRxCtl, kRxStmpl, kRxStmph}}) {
        SCOPED_TRACE(d.name);
        OpenKind(kVz122);
        Enable();
        auto get = [&](UINT64* stamp) {
            return d.tx ? ToviTimesyncGetTxPacketTimestamp(h_, stamp) : ToviTimesyncGetRxPacketTimestamp(h_, stamp);
        };
        auto clear = [&] {
            return d.tx ? ToviTimesyncClearTxPacketTimestamp(h_) : ToviTimesyncClearRxPacketTimestamp(h_);
        };
        auto latch = [&](UINT64 stamp) { return d.tx ? part_->LatchTx(stamp) : part_->LatchRx(stamp, 0x1234); };

        // A non-zero start value shows that a failed get also writes 0 to the caller's variable
        // instead of leaving it alone.
        UINT64 stamp = 0xDEAD;
        EXPECT_EQ(get(&stamp), kNoTimestamp);
        EXPECT_EQ(stamp, 0u);
        // Without the valid bit, only the control register is read and the stamp registers are
        // left alone.
        EXPECT_EQ(Log(), (std::vector<RegisterAccess>{R(d.control, 0x10)}));

        ASSERT_TRUE(latch(0x1122334455667788));
        Forget();
        EXPECT_EQ(get(&stamp), TOVI_SUCCESS);
        EXPECT_EQ(stamp, 0x1122334455667788u);
        // 0x11 is the enable bit 0x10 together with the valid bit 1, set when the stamp was
        // latched.
        EXPECT_EQ(Log(),
                  (std::vector<RegisterAccess>{R(d.control, 0x11), R(d.low, 0x55667788), R(d.high, 0x11223344)}));
        EXPECT_EQ(get(&stamp), kNoTimestamp) << "released";

        // With no stamp latched, clearing reports the same status as getting does, so a caller
        // must not take it for a failure of the hardware.
        EXPECT_EQ(clear(), kNoTimestamp);
        ASSERT_TRUE(latch(0x99));
        EXPECT_EQ(clear(), TOVI_SUCCESS);
        EXPECT_TRUE(latch(0x98)) << "cleared: the next stamp latches";
        Close();
    }
}

// The identifier is the upper 16 bits of RXSATRH: 0xBEEF0000 gives 0xBEEF. The single read in the
// log shows that the valid bit is not consulted, so checking that a stamp is present is up to the
// caller.
TEST_F(Vz10xTimesyncTest, TheSequenceIdentifierIsRxsatrhsHighHalf) {
    OpenKind(kVz122);
    Enable();
    ASSERT_TRUE(part_->LatchRx(1, 0xBEEF));
    UINT16 id = 0;
    EXPECT_EQ(ToviTimesyncGetRxSequenceId(h_, &id), TOVI_SUCCESS);
    EXPECT_EQ(id, 0xBEEF);
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{R(kRxSatrh, 0xBEEF0000)}));
}

// ---- target-time clock --------------------------------------------------------------------------------------------

TEST_F(Vz10xTimesyncTest, TheTargetTimeClockSetUpDrivesTheOutputAndClearsTheTarget) {
    // Both settings run the same five accesses; only the output bit 0x100 in the SDP control
    // register depends on the argument.
    for (const BOOLEAN enable : {TRUE, FALSE}) {
        SCOPED_TRACE(static_cast<int>(enable));
        OpenKind(kVz122, "{}", R"({"0xB640": "0x00000101", "0xB644": 5, "0xB648": 6})");
        // Stops the clock through the controller's write path, so the call has a stop bit to
        // clear. The last write keeps 0x101 and drops only bit 31.
        gbe_->Write(kTsauxc, 4, 0x80000101);
        Forget();
        EXPECT_EQ(_ToviVz10xTimesyncSetupTargetTimeClock(h_, enable), TOVI_SUCCESS);
        EXPECT_EQ(Log(),
                  (std::vector<RegisterAccess>{W(kSdpControl, enable ? 0x100 : 0), W(kTrgttiml, 0), W(kTrgttimh, 0),
                                               R(kTsauxc, 0x80000101), W(kTsauxc, 0x00000101)}));
        Close();
    }
}

// The next target is (now / interval + 1) x interval. It is written only if the output level fits:
// low for an even multiple, high for an odd one. An enabled target that lies no more than one
// interval ahead is left pending.
TEST_F(Vz10xTimesyncTest, TheTargetTimeUpdateSetsTheNextMultipleOfTheIntervalOnTheRightLevel) {
    const struct {
        const char* name;
        UINT64 now;
        // Stored as SdpDelay. Zero cannot divide the time, so it returns status 1 before any
        // register is read.
        UINT64 interval;
        // Bit 0 says that a target is armed. When it is clear the old target is not compared,
        // whatever it holds.
        UINT32 tsauxc;
        // Compared as a full 64-bit value. The far target 0x300000000 has a low half of 0, so
        // comparing low halves alone could not tell that it lies 2^33 ahead, beyond the interval
        // of 2^31.
        UINT64 target;
        // Bit 0x40000 is the present output level. With now 1000 and interval 1000 the target is
        // multiple 2, even, so it is written only while the level is low; 3000 is multiple 3 and
        // needs it high.
        UINT32 ctrl;
        // Leaving the target alone because it is pending or the level does not fit still counts as
        // 0. Status 1 is for an interval of zero or a next multiple past 2^64, such as 2 x (2^63 +
        // 1).
        TOVI_STATUS status;
        bool written;
        UINT64 next;
    } cases[] = {
        {"no interval", 1000, 0, 1, 0, 0, 1, false, 0},
        {"pending within one interval", 1000, 1000, 1, 1500, 0, 0, false, 0},
        {"pending exactly one interval on", 1000, 1000, 1, 2000, 0, 0, false, 0},
        {"target passed, even multiple, level low", 1000, 1000, 1, 500, 0, 0, true, 2000},
        {"target passed, even multiple, level high", 1000, 1000, 1, 500, 0x40000, 0, false, 0},
        {"not enabled: no comparison", 1000, 1000, 0, 1500, 0, 0, true, 2000},
        {"odd multiple, level high", 2500, 1000, 0, 0, 0x40000, 0, true, 3000},
        {"odd multiple, level low", 2500, 1000, 0, 0, 0, 0, false, 0},
        {"far target, odd multiple, level high", 0x100000000, 0x80000000, 1, 0x300000000, 0x40000, 0, true,
         0x180000000},
        {"next multiple beyond 2^64", (UINT64{1} << 63) + 1, (UINT64{1} << 63) + 1, 0, 0, 0, 1, false, 0},
        {"counter at its end", kUint64Max, 1, 0, 0, 0, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenKind(kVz122, R"({"system_time": ")" + std::to_string(c.now) + R"("})");
        Poke(kTsauxc, c.tsauxc);
        Poke(kTrgttiml, static_cast<UINT32>(c.target));
        Poke(kTrgttimh, static_cast<UINT32>(c.target >> 32));
        Poke(kCtrl, c.ctrl);
        Info().SdpDelay = c.interval;
        EXPECT_EQ(ToviTimesyncIncrementTargetTimeClock(h_), c.status);
        if (c.interval == 0) {
            EXPECT_TRUE(Log().empty());
        }
        std::vector<RegisterAccess> writes;
        if (c.written) {
            // Both halves are written before bit 0 of TSAUXC is set, so the target is not armed by
            // this call until it is complete.
            writes = {W(kTrgttiml, c.next & 0xFFFFFFFF), W(kTrgttimh, c.next >> 32), W(kTsauxc, c.tsauxc | 1)};
        }
        EXPECT_EQ(Writes(), writes);
        Close();
    }
}

// The system time is 2^32 + 1000 and the target 1500. The low halves alone would make the target
// look pending, but as 64-bit values it has passed, so the Reset line follows. Each half is
// printed as eight hexadecimal digits.
TEST_F(Vz10xTimesyncTest, TheTargetTimeUpdateTracesTheTimesItCompares) {
    OpenKind(kVz122, R"({"system_time": "0x00000001000003E8"})");
    Poke(kTsauxc, 1);
    Poke(kTrgttiml, 0x5DC);
    Poke(kTrgttimh, 0);
    Info().SdpDelay = 1000;
    EXPECT_EQ(ToviTimesyncIncrementTargetTimeClock(h_), TOVI_SUCCESS);
    EXPECT_EQ(Traces(kTrace), (std::vector<std::string>{"SystemTime   00000001'000003E8\n",
                                                        "TargetTime   00000000'000005DC\n", "Reset\n"}));
}

// ---- stamp check --------------------------------------------------------------------------------------------------

class Vz10xStampCheckTest : public Vz10xTimesyncTest {
protected:
    // Starts each test from a type 62 copper adapter with stamping on and nothing latched. Tests
    // that need the tolerance for a missing transmit stamp switch the medium afterwards.
    void SetUp() override {
        OpenKind(kVz122);
        Hw().phy.media_type = kevra_media_type_copper;
        Enable();
        // The count is the process's: a failed receive check starts it again.
        ASSERT_EQ(ToviCheckValidTimeStamp(h_), kCheckFailed);
        // The failed check above leaves traces of its own, which would otherwise mix with those a
        // test compares.
        SystemLog().clear();
    }
    // Changes only the medium recorded for the open adapter; the simulated controller stays as it
    // was opened.
    void BeSerdes() { Hw().phy.media_type = kevra_media_type_internal_serdes; }
    // A check with a receive stamp latched and, when `tx`, a transmit one.
    TOVI_STATUS Check(bool tx, UINT64 rxStamp = 0x10, UINT64 txStamp = 0x20) {
        // The latch has to succeed, which needs the receive stamp of the preceding check to have
        // been released by then.
        EXPECT_TRUE(part_->LatchRx(rxStamp));
        if (tx) {
            EXPECT_TRUE(part_->LatchTx(txStamp));
        }
        return ToviCheckValidTimeStamp(h_);
    }
};

// The checks run in a fixed order: receive valid bit, transmit valid bit, receive stamp, transmit
// stamp. The first to fail ends the call, so its trace is the last one. A stamp counts as zero
// only if both halves are zero.
TEST_F(Vz10xStampCheckTest, EachMissingOrZeroStampFailsWithItsTrace) {
    const struct {
        const char* name;
        bool rx;
        bool tx;
        UINT64 rxStamp;
        UINT64 txStamp;
        TOVI_STATUS status;
        // The exact lines. The control value is 0x10 in both missing-stamp messages, but the
        // transmit one prints it in decimal, as 16.
        std::vector<std::string> traces;
    } cases[] = {
        {"no receive stamp", false, true, 0x10, 0x20, kCheckFailed, {"Valid Bit not set for Rx 0x10\n"}},
        {"no transmit stamp",
         true,
         false,
         0x10,
         0x20,
         kCheckFailed,
         {"TSYNCRXCTL set to Rx 0x11\n", "Valid Bit not set for Tx 16\n"}},
        {"both", true, true, 0x10, 0x20, TOVI_SUCCESS, {"TSYNCRXCTL set to Rx 0x11\n"}},
        {"high halves only", true, true, 0x100000000, 0x200000000, TOVI_SUCCESS, {"TSYNCRXCTL set to Rx 0x11\n"}},
        {"receive stamp 0",
         true,
         true,
         0,
         0x20,
         kCheckFailed,
         {"TSYNCRXCTL set to Rx 0x11\n", "Timestamp is 0 for Rx 0 0\n"}},
        {"transmit stamp 0",
         true,
         true,
         0x10,
         0,
         kCheckFailed,
         {"TSYNCRXCTL set to Rx 0x11\n", "Timestamp is 0 for Tx 0 0\n"}},
    };
    // The cases share the adapter opened by SetUp, so each has to leave both directions unlatched
    // for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rx) {
            EXPECT_TRUE(part_->LatchRx(c.rxStamp));
        }
        if (c.tx) {
            EXPECT_TRUE(part_->LatchTx(c.txStamp));
        }
        SystemLog().clear();
        EXPECT_EQ(ToviCheckValidTimeStamp(h_), c.status);
        EXPECT_EQ(Traces(kTrace), c.traces);
        // Whatever is left latched goes, so that the next case starts free.
        (void)Peek(kRxStmph);
        (void)Peek(kTxStmph);
    }
}

// Both valid bits are read before either stamp, and each stamp is read high half first, the
// opposite of the order the getters use. Different values in the four halves make a mix-up
// visible.
TEST_F(Vz10xStampCheckTest, TheReadsGoHighHalfFirst) {
    Forget();
    EXPECT_EQ(Check(true, 0x0000000300000004, 0x0000000500000006), TOVI_SUCCESS);
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{R(kTsyncRxCtl, 0x11), R(kTsyncTxCtl, 0x11), R(kRxStmph, 3),
                                                  R(kRxStmpl, 4), R(kTxStmph, 5), R(kTxStmpl, 6)}));
}

// The count goes up with each tolerated miss: calls 1 to 99 succeed, the 100th fails and so do
// later ones, until a check that finds both stamps starts it from zero.
TEST_F(Vz10xStampCheckTest, OnAType62SerdesTheHundredthMissingTransmitStampInARowFails) {
    BeSerdes();
    for (int call = 1; call < 100; ++call) ASSERT_EQ(Check(false), TOVI_SUCCESS) << call;
    EXPECT_EQ(Check(false), kCheckFailed) << "the 100th";
    EXPECT_EQ(Check(false), kCheckFailed) << "and on";
    // A check with both stamps starts the count again.
    EXPECT_EQ(Check(true), TOVI_SUCCESS);
    // A full second round of 99 successes proves that the count went back to zero and was not
    // merely lowered.
    for (int call = 1; call < 100; ++call) ASSERT_EQ(Check(false), TOVI_SUCCESS) << call;
    EXPECT_EQ(Check(false), kCheckFailed);
}

// The tolerance covers only the transmit side. A receive stamp that is valid but zero still fails
// the check, even when the missing transmit stamp would have been excused.
TEST_F(Vz10xStampCheckTest, AToleratedMissingStampStillNeedsANonZeroReceiveStamp) {
    BeSerdes();
    EXPECT_EQ(Check(false, 0), kCheckFailed) << "receive stamp 0";
    // No transmit stamp was ever latched: its halves read 0, which the missing one excuses.
    EXPECT_EQ(Check(false), TOVI_SUCCESS);
}

TEST_F(Vz10xStampCheckTest, OnlyType62SerdesToleratesAMissingTransmitStamp) {
    // Copper type 62.
    EXPECT_EQ(Check(false), kCheckFailed);
    (void)Peek(kRxStmph);
    // Overrides only the type the library has recorded. With the medium now SerDes, the type alone
    // is what makes this check fail.
    Adapter().ToviMacType = 64;
    BeSerdes();
    EXPECT_EQ(Check(false), kCheckFailed) << "SerDes on another type";
}

// ---- defaults and the offload set-up ------------------------------------------------------------------------------

TEST_F(Vz10xTimesyncTest, TheDefaultsAreAZeroedRecordWithTheTypesResolution) {
    for (const auto& [kind, unit] :
         {std::pair{kVz122, TOVI_TIMESYNC_FEMTOSECONDS}, std::pair{kVz123, TOVI_TIMESYNC_NANOSECONDS}}) {
        SCOPED_TRACE(kind.name);
        OpenKind(kind);
        // Fills each field with something other than its default, so that a field the call forgot
        // would keep its old value and show up below.
        Info() = {TOVI_TIMESYNC_SLAVE, Period(9, TOVI_TIMESYNC_SECONDS), Period(8, TOVI_TIMESYNC_SECONDS), 7, TRUE};
        EXPECT_EQ(_ToviVz10xSetupTimesyncDefaults(h_), TOVI_SUCCESS);
        EXPECT_EQ(Info().Mode, TOVI_TIMESYNC_MASTER);
        EXPECT_TRUE(Info().SystemTimerResolution == Period(1, unit));
        // A zeroed record reads as 0 femtoseconds, so the period needs no assignment of its own;
        // the resolution does, as it must be 1.
        EXPECT_TRUE(Info().SdpPeriod == Period(0, TOVI_TIMESYNC_FEMTOSECONDS));
        EXPECT_EQ(Info().SdpDelay, 0u);
        EXPECT_EQ(Info().EnableSdpClock, FALSE);
        // The defaults only fill the record. Programming the hardware is left to the offload
        // set-up.
        EXPECT_TRUE(Log().empty());
        Close();
    }
    EXPECT_EQ(_ToviVz10xSetupTimesyncDefaults(nullptr), TOVI_INVALID_PARAMETER);
}

TEST_F(Vz10xTimesyncTest, TheOffloadSetUpProgramsEachTypesRegisters) {
    // The closing steps shared by each type here: reading the high halves and RXSATRH drops
    // anything latched earlier, and the control registers are read back with just the enable bit
    // set.
    const std::vector<RegisterAccess> releases = {R(kRxStmph, 0), R(kTxStmph, 0), R(kRxSatrh, 0), R(kTsyncTxCtl, 0x10),
                                                  R(kTsyncRxCtl, 0x10)};
    // The target-time set-up with its output off. It appears only for types 62 and 64 in the
    // table; types 31 and 52 go without it.
    const std::vector<RegisterAccess> targetClock = {W(kSdpControl, 0), W(kTrgttiml, 0), W(kTrgttimh, 0), R(kTsauxc, 0),
                                                     W(kTsauxc, 0)};
    // Concatenates the parts in the order given, so that each case lists its accesses in the order
    // they must happen.
    auto join = [](std::vector<std::vector<RegisterAccess>> parts) {
        std::vector<RegisterAccess> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<RegisterAccess> enables = {W(kTsyncTxCtl, 0x10), W(kTsyncRxCtl, 0x10)};
    const struct {
        const char* name;
        Kind kind;
        // The type the library is made to see. For 52 and 31 it differs from the type of the
        // simulated controller, which stays a type 62 one.
        TOVI_MAC_TYPE type;
        // Master or slave changes a single register per type: the timestamp control is 0x100 or 0
        // on types 62 and 64, and on type 52 bit 24 of RXMTRL is set or clear.
        TOVI_TIMESYNC_MODE mode;
        std::vector<RegisterAccess> log;
    } cases[] = {
        {"62 master", kVz122, 62, TOVI_TIMESYNC_MASTER,
         join({enables,
               {W(kTiminca, 0x01F42400)},
               targetClock,
               {W(kEtherTypeFilter0, 0xC40088F7), W(kTimestampControl, 0x100)},
               releases})},
        {"64 slave", kVz123, 64, TOVI_TIMESYNC_SLAVE,
         join({enables,
               {W(kTiminca, 0)},
               targetClock,
               {W(kEtherTypeFilter0, 0xC40088F7), W(kTimestampControl, 0)},
               releases})},
        {"52 master", kVz122, 52, TOVI_TIMESYNC_MASTER,
         join({enables, {W(kTiminca, 0x01F42400), W(kRxMtrl, 0x010088F7)}, releases})},
        {"52 slave", kVz122, 52, TOVI_TIMESYNC_SLAVE,
         join({enables, {W(kTiminca, 0x01F42400), W(kRxMtrl, 0x000088F7)}, releases})},
        {"31 slave", kVz122, 31, TOVI_TIMESYNC_SLAVE,
         join({enables, {W(kTiminca, 0x01F42400), W(kRxMtrl, 0x000088F7)}, releases})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenKind(c.kind);
        // Done after the open, which has already settled the type from the device.
        Adapter().ToviMacType = c.type;
        Info() = {c.mode, Period(1, TOVI_TIMESYNC_FEMTOSECONDS), {}, 0, FALSE};
        EXPECT_EQ(_ToviVz10xSetupTimesyncOffload(h_, FALSE, TRUE), TOVI_SUCCESS);
        EXPECT_EQ(Log(), c.log);
        // The receive control is read twice, and type 31 writes RXMTRL twice: each a folded run of two.
        EXPECT_EQ(gbe_->Log().back().count, 2u);
        if (c.type == 31) {
            const auto rxmtrl = std::ranges::find(gbe_->Log(), kRxMtrl, &sim::gbe::Access::offset);
            ASSERT_NE(rxmtrl, gbe_->Log().end());
            EXPECT_EQ(rxmtrl->count, 2u);
        }
        Close();
    }
}

// The preset values would each leave a different trace if used: 0 ns would give TIMINCA
// 0x01000001, the clock output would write 0x100 to SDP control, and slave would write 0 to the
// timestamp control. The writes found are those of the defaults.
TEST_F(Vz10xTimesyncTest, TheOffloadSetUpWithDefaultsStoresThemFirst) {
    OpenKind(kVz122);
    Info() = {TOVI_TIMESYNC_SLAVE, Period(0, TOVI_TIMESYNC_NANOSECONDS), {}, 0, TRUE};
    EXPECT_EQ(_ToviVz10xSetupTimesyncOffload(h_, TRUE, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(Info().Mode, TOVI_TIMESYNC_MASTER);
    const auto writes = Writes();
    EXPECT_NE(std::ranges::find(writes, W(kTiminca, 0x01F42400)), writes.end()) << "the default 1 fs";
    EXPECT_NE(std::ranges::find(writes, W(kSdpControl, 0)), writes.end()) << "the clock output off";
    EXPECT_NE(std::ranges::find(writes, W(kTimestampControl, 0x100)), writes.end()) << "master";
}

// Disabling changes the two control registers and empties the stamp registers, and nothing else:
// the timer, the filters and the target-time clock are not touched.
TEST_F(Vz10xTimesyncTest, TheOffloadSetUpDisablingClearsTheEnablesAndReleasesTheStamps) {
    OpenKind(kVz122);
    // Bits beside the enables are kept by the read-modify-write.
    gbe_->Write(kTsyncTxCtl, 4, 0x110);
    gbe_->Write(kTsyncRxCtl, 4, 0x210);
    Forget();
    // Stamps are latched while stamping is still enabled, since afterwards the controller refuses
    // them. Their high halves, 7 and 8, identify the releasing reads in the log.
    ASSERT_TRUE(part_->LatchTx(0x0000000700000001));
    ASSERT_TRUE(part_->LatchRx(0x0000000800000001));
    EXPECT_EQ(_ToviVz10xSetupTimesyncOffload(h_, FALSE, FALSE), TOVI_SUCCESS);
    // The control registers read 0x111 and 0x211 because the latched stamps have set bit 0. Only
    // 0x10 is taken out, and the stamps are then released by reading their high halves.
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{R(kTsyncTxCtl, 0x111), W(kTsyncTxCtl, 0x101), R(kTsyncRxCtl, 0x211),
                                                  W(kTsyncRxCtl, 0x201), R(kRxStmph, 8), R(kTxStmph, 7)}));
    EXPECT_TRUE(part_->LatchTx(1) == false) << "disabled";
    EXPECT_EQ(Peek(kTsyncTxCtl) & 1, 0u) << "released";
}

TEST_F(Vz10xTimesyncTest, TheOffloadSetUpRefusesTypesWithoutTheClock) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, R"({"timesync": {}})"), TOVI_SUCCESS);
    Forget();
    // Includes neighbours of the supported types, such as 30 beside 31, 51 and 53 beside 52 and 63
    // beside 64, so a range test in place of exact types would be caught.
    for (const TOVI_MAC_TYPE type : {1, 20, 30, 50, 51, 53, 60, 63}) {
        SCOPED_TRACE(type);
        Adapter().ToviMacType = type;
        EXPECT_EQ(_ToviVz10xSetupTimesyncOffload(h_, TRUE, TRUE), kNotSupported);
    }
    // The refusal comes before anything is written, even with defaults and enabling requested.
    EXPECT_TRUE(Log().empty());
    // A null handle gets the same status as an unsupported type, unlike the defaults function,
    // which answers TOVI_INVALID_PARAMETER.
    EXPECT_EQ(_ToviVz10xSetupTimesyncOffload(nullptr, TRUE, TRUE), kNotSupported);
}

// ---- end to end ---------------------------------------------------------------------------------------------------

// Through the library on a type-64 controller: the set-up the offload mode asks for, a transmit stamp the controller
// latches 100 µs later, read back as the clock stood then, once, and the clock running on.
TEST_F(Vz10xTimesyncTest, SetUpTimeSyncAndReadALatchedStamp) {
    // Makes the simulated clock read TIMINCA as a signed correction to its nominal rate, so that
    // the 0 written by the set-up means running at that rate, not standing still.
    OpenKind(kVz123, R"({"increment": "signed"})");
    ASSERT_EQ(_ToviVz10xSetupTimesyncOffload(h_, TRUE, TRUE), TOVI_SUCCESS);
    UINT64 stamp = 0;
    EXPECT_EQ(ToviTimesyncGetTxPacketTimestamp(h_, &stamp), kNoTimestamp) << "none yet";
    const UINT64 enabledAt = part_->SystemTime();
    machine_.Clock().Advance(100'000);
    const UINT64 latchedAt = part_->SystemTime();
    EXPECT_EQ(latchedAt - enabledAt, 100'000u) << "nanoseconds at the nominal rate of TIMINCA 0";
    // Called without a value, so the stamp is the clock's own time at this moment.
    ASSERT_TRUE(part_->LatchTx());
    // Lets the clock move on before the stamp is fetched, so a getter that returned the current
    // time in place of the latched one would fail.
    machine_.Clock().Advance(50'000);
    ASSERT_EQ(ToviTimesyncGetTxPacketTimestamp(h_, &stamp), TOVI_SUCCESS);
    EXPECT_EQ(stamp, latchedAt);
    UINT64 now = 0;
    ASSERT_EQ(ToviTimesyncGetSystemTime(h_, &now), TOVI_SUCCESS);
    // A lower bound, so that the check still holds if the clock moves on a little further before
    // it is read.
    EXPECT_GE(now, latchedAt + 50'000);
    EXPECT_EQ(ToviTimesyncGetTxPacketTimestamp(h_, &stamp), kNoTimestamp) << "read once";
}

}  // namespace
