// Module 0 through the library alone, on a bundled machine: a VZ122 with an M88 PHY put into PHY loopback at
// 1000 Mb by a link reset, the mode read back through the link state, then taken down again; its statistics
// totals over counters that count between reads; its time-sync clock and stamps; and the vz126's forms of both.
#include <gtest/gtest.h>

#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_hw_stats.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

class Vz10xLoopbackEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Vz10xLoopbackEndToEnd() : BundledMachineTest("gbe-module0-loopback.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }

    // The values written to the PHY's control register, in order.
    std::vector<unsigned> PhyControlWrites() const {
        std::vector<unsigned> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_phy_access")) {
            if (event.subject == "0000:03:00.0" && event.data.size() >= 6 && event.data[0] == 'W' && event.value == 0) {
                writes.push_back(static_cast<unsigned>(event.data[4] | event.data[5] << 8));
            }
        }
        return writes;
    }
};

constexpr TOVI_STATUS kNotEnoughSpace = 0xC86A0002;
constexpr TOVI_STATUS kNoTimestamp = 0xC86A2030;
constexpr UINT64 kOneMsNs = 1'000'000;

// The adapter on the bus fully initialised, or null when that fails or it is not of the type.
TOVI_ADAPTER_HANDLE Open(unsigned bus, TOVI_MAC_TYPE type) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(ToviInitializeAdapter(tovi_test::Slot(bus, 0), nullptr, &handle, TOVI_INIT_FLAG_FULL), TOVI_SUCCESS);
    if (handle == nullptr) return nullptr;
    EXPECT_EQ(ToviGetMacType(handle), type);
    return ToviGetMacType(handle) == type ? handle : nullptr;
}

// With time synchronisation switched on through the offload mode.
TOVI_ADAPTER_HANDLE OpenWithTimesync(unsigned bus, TOVI_MAC_TYPE type) {
    TOVI_ADAPTER_HANDLE handle = Open(bus, type);
    if (handle == nullptr) return nullptr;
    EXPECT_EQ(ToviSetOffloadMode(handle, ToviGetOffloadMode(handle) | TOVI_OFFLOAD_TIMESYNC), TOVI_SUCCESS);
    return handle;
}

UINT64 SystemTime(TOVI_ADAPTER_HANDLE handle) {
    UINT64 time = 0;
    EXPECT_EQ(ToviTimesyncGetSystemTime(handle, &time), TOVI_SUCCESS);
    return time;
}

TEST_F(Vz10xLoopbackEndToEnd, PhyLoopbackAt1000IsSetReadBackAndTakenDown) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &handle, 0), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetMacType(handle), 62u);
    machine_->GetRecord().Clear();

    TOVI_LINK_SETTINGS settings{};
    ASSERT_EQ(ToviGetLinkSettings(handle, &settings), TOVI_SUCCESS);
    settings.LoopbackMode = TOVI_LOOPBACK_MODE_PHY;
    settings.ForcedSpeedDuplex = TOVI_1000_FULL;
    TOVI_LINK_STATE state{.Size = sizeof(TOVI_LINK_STATE)};
    EXPECT_EQ(ToviResetLink(handle, &settings, &state), TOVI_SUCCESS);
    EXPECT_EQ(settings.LoopbackMode, TOVI_LOOPBACK_MODE_PHY);
    // The Soltrim script's word, then the Ydk script's.
    EXPECT_EQ(PhyControlWrites(), (std::vector<unsigned>{0x4140, 0x4140}));

    TOVI_LINK_STATE read{.Size = sizeof(TOVI_LINK_STATE)};
    ASSERT_EQ(ToviGetLinkState(handle, &read), TOVI_SUCCESS);
    EXPECT_EQ(read.LoopbackMode, TOVI_LOOPBACK_MODE_PHY);

    machine_->GetRecord().Clear();
    settings.LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    (void)ToviResetLink(handle, &settings, &state);
    // The loopback bit cleared first.
    const std::vector<unsigned> down = PhyControlWrites();
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.front(), 0x0140u);
    ASSERT_EQ(ToviGetLinkState(handle, &read), TOVI_SUCCESS);
    EXPECT_EQ(read.LoopbackMode, TOVI_LOOPBACK_MODE_NONE);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(Vz10xLoopbackEndToEnd, StatisticsAccumulateOverClearOnReadCountersAndClear) {
    TOVI_ADAPTER_HANDLE handle = Open(3, 62);
    ASSERT_NE(handle, nullptr);

    kevra_hw_stats first{};
    ASSERT_EQ(ToviGetAdapterStatistics(handle, &first, sizeof first), TOVI_SUCCESS);
    // One byte short: refused, yet the counts read are kept.
    kevra_hw_stats ignored{};
    EXPECT_EQ(ToviGetAdapterStatistics(handle, &ignored, sizeof ignored - 1), kNotEnoughSpace);
    kevra_hw_stats third{};
    ASSERT_EQ(ToviGetAdapterStatistics(handle, &third, sizeof third), TOVI_SUCCESS);
    ASSERT_EQ(ToviClearAdapterStatistics(handle), TOVI_SUCCESS);
    kevra_hw_stats cleared{};
    ASSERT_EQ(ToviGetAdapterStatistics(handle, &cleared, sizeof cleared), TOVI_SUCCESS);

    struct Row {
        const char* name;
        UINT64 kevra_hw_stats::*field;
        UINT64 afterFirst, afterThird, afterClear;
    };
    // Per call each counter answers what it counted since its last read (the description's values); 0x40FC is
    // read twice above type 59, the second read seeing only what came after the first; 0x403C goes to htdpmc there.
    constexpr Row kRows[] = {
        {"crcerrs", &kevra_hw_stats::crcerrs, 2, 6, 2},
        {"tpt", &kevra_hw_stats::tpt, 6, 18, 6},
        {"tncrs", &kevra_hw_stats::tncrs, 1, 3, 1},
        {"htdpmc", &kevra_hw_stats::htdpmc, 4, 12, 4},
        {"cexterr", &kevra_hw_stats::cexterr, 0, 0, 0},
        {"gprc", &kevra_hw_stats::gprc, 5, 5 + 7 + 9, 1},
        {"gorc", &kevra_hw_stats::gorc, 0x2'0000'0010, 0x6'0000'0030, 0x2'0000'0010},
        {"tsctfc", &kevra_hw_stats::tsctfc, 9, 9 + 3 + 3, 3},
        {"cbrmpc", &kevra_hw_stats::cbrmpc, 2, 2 + 3 + 3, 3},
        {"gptc", &kevra_hw_stats::gptc, 0, 0, 0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(first.*row.field, row.afterFirst);
        EXPECT_EQ(third.*row.field, row.afterThird);
        EXPECT_EQ(cleared.*row.field, row.afterClear);
    }
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(Vz10xLoopbackEndToEnd, Vz126ReadsTsctcButNotTncrs) {
    TOVI_ADAPTER_HANDLE handle = Open(4, 68);
    ASSERT_NE(handle, nullptr);
    kevra_hw_stats stats{};
    ASSERT_EQ(ToviGetAdapterStatistics(handle, &stats, sizeof stats), TOVI_SUCCESS);
    EXPECT_EQ(stats.tsctc, 5u);
    EXPECT_EQ(stats.tncrs, 0u);
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(Vz10xLoopbackEndToEnd, TimesyncClockRunsAndStampsLatchUntilTheirHighHalfIsRead) {
    const UINT64 loaded = machine_->Clock().MonotonicNs();
    TOVI_ADAPTER_HANDLE handle = OpenWithTimesync(3, 62);
    ASSERT_NE(handle, nullptr);
    ASSERT_LT(machine_->Clock().MonotonicNs(), loaded + 1000 * kOneMsNs) << "the set-up ran past the first stamp";

    // The default 1 fs resolution on a 16 ns clock: TIMINCA 0x01F42400, 10^6 per nanosecond.
    const UINT64 start = SystemTime(handle);
    EXPECT_EQ(start, 0x2'FFFF'0000u);
    machine_->Clock().Advance(kOneMsNs);
    EXPECT_EQ(SystemTime(handle), start + 1'000'000'000'000u);

    // The first receive stamp holds the latch, so the one at 1.1 s is lost.
    machine_->Clock().AdvanceTo(loaded + 1500 * kOneMsNs);
    UINT64 stamp = 0;
    UINT16 sequence = 0;
    EXPECT_EQ(ToviTimesyncGetRxPacketTimestamp(handle, &stamp), TOVI_SUCCESS);
    EXPECT_EQ(stamp, 0xAB'1234'5678u);
    EXPECT_EQ(ToviTimesyncGetRxSequenceId(handle, &sequence), TOVI_SUCCESS);
    EXPECT_EQ(sequence, 7u);
    EXPECT_EQ(ToviTimesyncGetRxPacketTimestamp(handle, &stamp), kNoTimestamp);
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(ToviTimesyncGetTxPacketTimestamp(handle, &stamp), TOVI_SUCCESS);
    EXPECT_EQ(stamp, 0xCD'8765'4321u);
    EXPECT_EQ(ToviTimesyncGetTxPacketTimestamp(handle, &stamp), kNoTimestamp);

    // Released, the latch takes the next stamp.
    machine_->Clock().AdvanceTo(loaded + 2500 * kOneMsNs);
    EXPECT_EQ(ToviTimesyncGetRxPacketTimestamp(handle, &stamp), TOVI_SUCCESS);
    EXPECT_EQ(stamp, 0xEF'0000'0001u);
    EXPECT_EQ(ToviTimesyncGetRxSequenceId(handle, &sequence), TOVI_SUCCESS);
    EXPECT_EQ(sequence, 9u);
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(Vz10xLoopbackEndToEnd, Vz126ClockCountsNanosecondsAndTakesAdjustmentsBothWays) {
    TOVI_ADAPTER_HANDLE handle = OpenWithTimesync(4, 68);
    ASSERT_NE(handle, nullptr);
    // Running since the start at 1000, whatever TIMINCA's 0 from the set-up.
    const UINT64 start = SystemTime(handle);
    EXPECT_GT(start, 1000u);
    machine_->Clock().Advance(kOneMsNs);
    EXPECT_EQ(SystemTime(handle), start + kOneMsNs);
    // Up to 999,999,900 through TIMADJL, beyond it by setting the clock: no time passes, so each lands exactly.
    UINT64 expected = start + kOneMsNs;
    for (const INT64 adjustment : {INT64{500}, INT64{-200}, INT64{999'999'900}, INT64{999'999'901}}) {
        SCOPED_TRACE(adjustment);
        EXPECT_EQ(ToviTimesyncWriteTimeAdjustment(handle, adjustment), TOVI_SUCCESS);
        expected += static_cast<UINT64>(adjustment);
        EXPECT_EQ(SystemTime(handle), expected);
    }
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

}  // namespace
