// Module 0's link routines on adapters brought up through the library on a simulated controller: the link state by
// media, the link reset's paths and the record it gives back, the Jaltor lock-loss workaround around a loopback's
// speed query, link capabilities, the link-change test, pause time, default settings, and the link modes with the
// registers each one writes, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i_link.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/device_i_linkmode.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"

namespace {

using sim::gbe::Path;
using tovi_test::kAdapterHandleInvalid;
using vz10x_test::PhyAccess;
using vz10x_test::RegisterAccess;

// The link reset answers this when the set-up has run but the PHY shows no link, as in the two
// reset rows whose linkUp is false.
constexpr TOVI_STATUS kNoLink = 0xC86A2008;
// Answered by the link-mode calls on an adapter below type 60; the type 55 cases expect it.
constexpr TOVI_STATUS kNotSupported = 0xC86A2026;

// Register offsets, used both to preset the simulated registers and to name the writes a mode
// change is expected to make.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kConnsw = 0x0034;
constexpr UINT32 kPcsLctl = 0x4208;

// A copper PHY at address 1 whose status register reads `status` values in turn; STATUS shows a 1000 full link.
std::string CopperOptions(const std::string& status, const std::string& extra = "") {
    // `status` is spliced in as a JSON list such as "[0, 4]". `extra` lands inside the PHY object,
    // after the brace that closes "values", so when it is not empty it has to start with a comma,
    // as in `, "registers": {"16": "0x00E0"}`.
    return R"({"link": {"speed": 1000}, "phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410C90",)"
           R"( "values": {"1": )" +
           status + "}" + extra + "}]}}";
}

// Shared fixture for the tests below. It adds to the adapter fixture a clean link-mode table, an
// opening that leaves the PHY identified, and a filter over the logged PHY accesses.
class Vz10xLinkTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // Link-mode names are looked up without an adapter handle, so they outlive a single adapter.
    // Resetting them before and after each test keeps names registered in one test from being
    // found by the next.
    Vz10xLinkTest() { device_i_linkmode_testing::ResetState(); }
    ~Vz10xLinkTest() override { device_i_linkmode_testing::ResetState(); }

    // The controller opened, its PHY identified, the logs empty.
    void OpenWithPhy(UINT16 deviceId, const std::string& options) {
        // ASSERT_EQ returns from the function it stands in, which is why this helper returns void.
        ASSERT_EQ(Open(deviceId, options), TOVI_SUCCESS);
        // The id is thrown away; the call is made only for its effect of having the PHY
        // identified.
        UINT32 id = 0;
        (void)ToviGetPhyId(h_, &id);
        // Drops the accesses made while opening and identifying, so a test can compare a complete
        // list of PHY reads, as the two-read copper test does.
        Forget();
    }
    // Gives the reads of one PHY register in the order they were made. The page is not compared,
    // so the same register number on another page would be listed too.
    std::vector<PhyAccess> PhyReads(unsigned reg) const {
        std::vector<PhyAccess> reads;
        for (const PhyAccess& access : PhyAccesses()) {
            if (access.kind == 'R' && access.reg == reg) reads.push_back(access);
        }
        return reads;
    }
};

// ---- link state -----------------------------------------------------------------------------------------------------

TEST_F(Vz10xLinkTest, CopperWithoutLinkOrLoopbackReportsNoLinkNoSpeedNoMedia) {
    OpenWithPhy(KEVRA_DEV_ID_VZ123_0, CopperOptions("[0]"));
    // The media type is written after the opening, so the branch under test does not depend on
    // what the opening detected.
    Hw().phy.media_type = kevra_media_type_copper;
    // LinkEstablished starts as TRUE so that the FALSE expected below can only come from the
    // reader having written it.
    TOVI_LINK_STATE state{.Size = sizeof(TOVI_LINK_STATE), .LinkEstablished = TRUE};
    ASSERT_EQ(ToviGetLinkState(h_, &state), TOVI_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, FALSE);
    EXPECT_EQ(state.LinkSpeedDuplex, TOVI_SPEED_DUPLEX_INVALID);
    // MediaPresent follows the link on copper: FALSE here without a link, TRUE in the next test
    // with one.
    EXPECT_EQ(state.MediaPresent, FALSE);
    EXPECT_EQ(state.MediaType, TOVI_MEDIA_COPPER);
    EXPECT_EQ(state.LoopbackMode, TOVI_LOOPBACK_MODE_NONE);
}

TEST_F(Vz10xLinkTest, CopperReadsThePhyStatusTwiceAndTakesTheSecondValue) {
    // The first read shows the latched-low link bit, the second the link now.
    OpenWithPhy(KEVRA_DEV_ID_VZ123_0, CopperOptions("[0, 4]"));
    Hw().phy.media_type = kevra_media_type_copper;
    TOVI_LINK_STATE state{.Size = sizeof(TOVI_LINK_STATE)};
    ASSERT_EQ(ToviGetLinkState(h_, &state), TOVI_SUCCESS);
    // Exactly two reads of register 1 on page 0, with the values 0 and then 4. Bit 2 (value 4) is
    // the link bit; a reader that stopped after the first read would report no link here.
    EXPECT_EQ(PhyReads(1), (std::vector<PhyAccess>{{'R', 0, 1, 0}, {'R', 0, 1, 4}}));
    EXPECT_EQ(state.LinkEstablished, TRUE);
    EXPECT_EQ(state.MediaPresent, TRUE);
    EXPECT_EQ(state.LinkSpeedDuplex, TOVI_1000_FULL);
}

TEST_F(Vz10xLinkTest, FiberTakesTheLinkFromStatusAndReportsGigabitWithoutAskingTheSharedCode) {
    // STATUS says 10 Mb/s half duplex: a speed query would have said so.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0, R"({"link": {"status": ["0x2"]}})"), TOVI_SUCCESS);
    Hw().phy.media_type = kevra_media_type_fiber;
    TOVI_LINK_STATE state{.Size = sizeof(TOVI_LINK_STATE)};
    ASSERT_EQ(ToviGetLinkState(h_, &state), TOVI_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, TRUE);
    // STATUS is 0x2, so only the link bit is set while the speed bits and the duplex bit are
    // clear. Gigabit full duplex therefore cannot have been decoded from the register; the fiber
    // path supplies it.
    EXPECT_EQ(state.LinkSpeedDuplex, TOVI_1000_FULL);
    EXPECT_EQ(state.MediaType, TOVI_MEDIA_FIBER);
    EXPECT_TRUE(PhyAccesses().empty());
}

TEST_F(Vz10xLinkTest, LinkStateRefusesANullRecordAndAStaleHandle) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0), TOVI_SUCCESS);
    EXPECT_EQ(ToviVz10xGetLinkState(h_, nullptr), TOVI_INVALID_PARAMETER);
    // A zeroed structure that never went through an open gives the stale handle. The null record
    // above is tried on a live handle, so each refusal has a single cause.
    TOVI_ADAPTER_STRUCTURE stale{};
    TOVI_LINK_STATE state{};
    EXPECT_EQ(ToviVz10xGetLinkState(&stale, &state), kAdapterHandleInvalid);
}

// Type 50 in a loopback: the speed query runs with the lock-loss workaround off, which then comes back as it was.
struct WorkaroundCase {
    std::string name;
    // Placed in the state record before the call, because that is where the copper reader takes
    // the loopback mode from.
    TOVI_LOOPBACK_MODE loopback;
    // Workaround setting before the query, and also the one expected after it.
    BOOLEAN before;
    // The workaround, when on during the query, reads the lock-loss register of page 770.
    bool onDuringQuery;
};

class Vz10xLockLossTest : public Vz10xLinkTest, public testing::WithParamInterface<WorkaroundCase> {};

TEST_P(Vz10xLockLossTest, WorkaroundIsOffDuringALoopbackQueryAndRestoredOnlyWhenItWasOn) {
    const WorkaroundCase& row = GetParam();
    OpenWithPhy(KEVRA_DEV_ID_VTH8LAN_0,
                R"({"link": {"speed": 1000}, "phy": {"phys": [{"address": 1, "kind": "qk", "id": "0x0D5E0160",)"
                R"( "registers": {"1": "0x4", "770.19": "0x0"}}]}})");
    ASSERT_EQ(Adapter().ToviMacType, 50u);
    Hw().phy.type = kevra_phy_ydk_3;
    kevra_set_jltr_lock_loss_workaround_vth8lan(&Hw(), row.before);
    // Page 770 accesses made during the set-up must not count, so the log is emptied just before
    // the query.
    Forget();
    TOVI_LINK_STATE state{.Size = sizeof(TOVI_LINK_STATE), .LoopbackMode = row.loopback};
    _ToviVz10xReadCopperLinkState(&Adapter(), &state);
    EXPECT_EQ(state.LinkSpeedDuplex, TOVI_1000_FULL);
    // Guards both directions: a reader that forgot to restore would fail the row that starts with
    // TRUE, and one that switched the workaround on regardless would fail the row that starts with
    // FALSE.
    EXPECT_EQ(kevra_get_jltr_lock_loss_workaround_vth8lan(&Hw()), row.before);
    bool lockLossRead = false;
    // The setting reads the same before and after the query, so its state during the query has to
    // be seen from outside: a read on page 770 means the workaround ran, and no such read means it
    // was off.
    for (const PhyAccess& access : PhyAccesses()) lockLossRead |= access.kind == 'R' && access.page == 770;
    EXPECT_EQ(lockLossRead, row.onDuringQuery) << testing::PrintToString(PhyAccesses());
}

// The last row is the control. Without a loopback the workaround stays on and page 770 is read,
// which proves that the missing read in the first row comes from the switch-off and not from a
// simulated PHY that never shows one.
INSTANTIATE_TEST_SUITE_P(
    Type50, Vz10xLockLossTest,
    testing::Values(WorkaroundCase{"LoopbackWithWorkaroundOn", TOVI_LOOPBACK_MODE_PHY, TRUE, false},
                    WorkaroundCase{"LoopbackWithWorkaroundOff", TOVI_LOOPBACK_MODE_MAC, FALSE, false},
                    WorkaroundCase{"NoLoopbackKeepsItOn", TOVI_LOOPBACK_MODE_NONE, TRUE, true}),
    vz10x_test::CaseName());

// ---- link reset -----------------------------------------------------------------------------------------------------

struct ResetCase {
    std::string name;
    TOVI_LOOPBACK_MODE loopback;
    // Selects the PHY status list, "[4]" or "[0]". A list of one value answers the same on both
    // reads of the copper reader.
    bool linkUp;
    TOVI_STATUS status;
    // LoopbackMode in the caller's record after the call. The adapter's stored copy is checked
    // separately and may differ.
    TOVI_LOOPBACK_MODE after;
};

class Vz10xResetLinkTest : public Vz10xLinkTest, public testing::WithParamInterface<ResetCase> {};

TEST_P(Vz10xResetLinkTest, StatusAndTheCallersLoopbackMode) {
    const ResetCase& row = GetParam();
    OpenWithPhy(KEVRA_DEV_ID_VZ123_0, CopperOptions(row.linkUp ? "[4]" : "[0]"));
    Hw().phy.media_type = kevra_media_type_copper;
    TOVI_LINK_SETTINGS settings = Adapter().LinkSettings;
    settings.LoopbackMode = row.loopback;
    TOVI_LINK_STATE state{.Size = sizeof(TOVI_LINK_STATE)};
    EXPECT_EQ(ToviResetLink(h_, &settings, &state), row.status);
    EXPECT_EQ(settings.LoopbackMode, row.after);
    // The state is filled in whatever the status: the VSI row ends with "invalid handle" and still
    // reports the link as established.
    EXPECT_EQ(state.LinkEstablished, row.linkUp ? TRUE : FALSE);
    // The adapter keeps the mode as it was asked for, while the caller's record may come back
    // changed. With INVALID passed in, the caller gets NONE and the stored settings hold INVALID;
    // with VSI, the caller gets NONE and the stored settings hold VSI.
    EXPECT_EQ(Adapter().LinkSettings.LoopbackMode, row.loopback);
}

// A loopback the adapter cannot set (VSI here) keeps the status "invalid handle" the reset starts with.
INSTANTIATE_TEST_SUITE_P(
    Paths, Vz10xResetLinkTest,
    testing::Values(
        ResetCase{"InvalidComesBackNone", TOVI_LOOPBACK_MODE_INVALID, true, TOVI_SUCCESS, TOVI_LOOPBACK_MODE_NONE},
        ResetCase{"NoneTakesLoopbackDownFirst", TOVI_LOOPBACK_MODE_NONE, true, TOVI_SUCCESS, TOVI_LOOPBACK_MODE_NONE},
        ResetCase{"NoLinkAfterTheSetUp", TOVI_LOOPBACK_MODE_INVALID, false, kNoLink, TOVI_LOOPBACK_MODE_NONE},
        ResetCase{"MacLoopbackSet", TOVI_LOOPBACK_MODE_MAC, true, TOVI_SUCCESS, TOVI_LOOPBACK_MODE_MAC},
        ResetCase{"MacLoopbackWithoutLink", TOVI_LOOPBACK_MODE_MAC, false, kNoLink, TOVI_LOOPBACK_MODE_MAC},
        ResetCase{"LoopbackNotSet", TOVI_LOOPBACK_MODE_VSI, true, kAdapterHandleInvalid, TOVI_LOOPBACK_MODE_NONE}),
    vz10x_test::CaseName());

TEST_F(Vz10xLinkTest, ResetLinkWithoutRecordsUsesTheStoredSettingsAndLeavesThemAlone) {
    OpenWithPhy(KEVRA_DEV_ID_VZ123_0, CopperOptions("[4]"));
    Hw().phy.media_type = kevra_media_type_copper;
    // A copy taken by value before the reset, since the reset works from the very record it is
    // compared with.
    const TOVI_LINK_SETTINGS stored = Adapter().LinkSettings;
    EXPECT_EQ(ToviResetLink(h_, nullptr, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(Adapter().LinkSettings.LoopbackMode, stored.LoopbackMode);
}

TEST_F(Vz10xLinkTest, ResetLinkWithoutScratchRecordsAnswersInvalidHandleAndTouchesNothing) {
    OpenWithPhy(KEVRA_DEV_ID_VZ123_0, CopperOptions("[4]"));
    TOVI_LINK_SETTINGS settings = Adapter().LinkSettings;
    // The allocation failure is set up right before the reset and lifted with -1 right after it,
    // before any check, so that neither the expectations nor the teardown run with a failing heap.
    os_i_testing::FailHeapAllocationsAfter(1);
    const TOVI_STATUS status = ToviVz10xResetLink(h_, &settings, nullptr);
    os_i_testing::FailHeapAllocationsAfter(-1);
    EXPECT_EQ(status, kAdapterHandleInvalid);
    // A reset that gets through turns INVALID into NONE in this record, so an unchanged INVALID
    // shows that the call gave up before that step.
    EXPECT_EQ(settings.LoopbackMode, TOVI_LOOPBACK_MODE_INVALID);
    // The scratch records are obtained before any hardware access, so running out of memory leaves
    // the link as it was.
    EXPECT_TRUE(Log().empty());
}

TEST_F(Vz10xLinkTest, ResetLinkOnType60ClearsSmartSpeedInPhyRegister16) {
    OpenWithPhy(KEVRA_DEV_ID_VZ121_0, CopperOptions("[4]", R"(, "registers": {"16": "0x00E0"})"));
    // Makes sure the device id really gives type 60, the type this smart speed case is about.
    ASSERT_EQ(Adapter().ToviMacType, 60u);
    Hw().phy.media_type = kevra_media_type_copper;
    TOVI_LINK_SETTINGS settings = Adapter().LinkSettings;
    (void)ToviResetLink(h_, &settings, nullptr);
    std::vector<PhyAccess> writes16;
    for (const PhyAccess& access : PhyAccesses()) {
        if (access.kind == 'W' && access.reg == 16) writes16.push_back(access);
    }
    // back() on an empty vector is undefined, so the test has to stop here if register 16 was
    // never written.
    ASSERT_FALSE(writes16.empty());
    // Register 16 starts as 0x00E0, that is bits 7, 6 and 5. Only the last write counts, as the
    // link set-up may write the register several times: bit 7 (0x80) must be gone and bits 6 and 5
    // (0x60) must still be set.
    EXPECT_EQ(writes16.back().value & 0x80u, 0u);
    EXPECT_EQ(writes16.back().value & 0x60u, 0x60u);
}

TEST_F(Vz10xLinkTest, ResetPhyWithoutAnIdentifiedPhyIsRefused) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0), TOVI_SUCCESS);
    // Id 0 is how an unidentified PHY looks to the reset. It is written by hand so the case does
    // not depend on whether the opening has already found one.
    Hw().phy.id = 0;
    EXPECT_EQ(ToviVz10xResetPhy(h_), kAdapterHandleInvalid);
}

// ---- link change, pause time, defaults ------------------------------------------------------------------------------

TEST_F(Vz10xLinkTest, LinkChangeIsSeenOnceBecauseTheReadClearsIt) {
    // 0x00C0 is the interrupt cause register and 0x4 its link-change bit. The simulated register
    // drops that bit when read, so the first call sees 0x4 and answers TRUE, and the second sees 0
    // and answers FALSE.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0, R"({"registers": {"0x00C0": {"value": "0x4", "read_to_clear": "0x4"}}})"),
              TOVI_SUCCESS);
    EXPECT_EQ(ToviHasLinkChanged(h_), TRUE);
    EXPECT_EQ(ToviHasLinkChanged(h_), FALSE);
}

TEST_F(Vz10xLinkTest, LinkComingUpIsALinkChangeSeenOnce) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0, R"({"link": {"up_after_us": 500000}})"), TOVI_SUCCESS);
    // Shows that no link change is pending before the link comes up, so the TRUE after the delay
    // belongs to the link itself.
    EXPECT_EQ(ToviHasLinkChanged(h_), FALSE);
    // 600 ms carries the controller past the 500000 microseconds after which its link comes up.
    ToviDelayMilliseconds(600);
    EXPECT_EQ(ToviHasLinkChanged(h_), TRUE);
    EXPECT_EQ(ToviHasLinkChanged(h_), FALSE);
}

TEST_F(Vz10xLinkTest, PauseTimeIsKeptInSixteenBitsAndReadFromTheRegister) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0, R"({"registers": {"0x0170": "0x0000BEEF"}})"), TOVI_SUCCESS);
    EXPECT_EQ(ToviSetFlowControlPauseTime(h_, 0x12345678), TOVI_SUCCESS);
    // Only the low half is kept: 0x12345678 becomes 0x5678, and the call still reports success
    // although the upper half is lost.
    EXPECT_EQ(Hw().fc.pause_time, 0x5678);
    UINT32 pause = 0;
    EXPECT_EQ(ToviGetFlowControlPauseTime(h_, &pause), TOVI_SUCCESS);
    // The getter reads register 0x0170 and not the value just stored in fc.pause_time. Until a
    // link set-up writes that value out the two can differ, here 0xBEEF against 0x5678.
    EXPECT_EQ(pause, 0xBEEFu);
    EXPECT_EQ(ToviVz10xGetFlowControlPauseTime(h_, nullptr), TOVI_INVALID_PARAMETER);
}

TEST_F(Vz10xLinkTest, DefaultSettingsByMedia) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0), TOVI_SUCCESS);
    TOVI_LINK_SETTINGS settings{};
    Hw().phy.media_type = kevra_media_type_copper;
    _ToviVz10xSetDefaultLinkSettings(&Adapter(), &settings);
    EXPECT_EQ(settings.Size, 28u);
    EXPECT_EQ(settings.AutoNegEnabled, TRUE);
    // 0x2F is 0x0F, the set that a 10/100 PHY reports in the capability table below, plus 0x20 for
    // 1000 full duplex.
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x2F);
    EXPECT_EQ(settings.ForcedSpeedDuplex, TOVI_SPEED_DUPLEX_INVALID);
    EXPECT_EQ(settings.LoopbackMode, TOVI_LOOPBACK_MODE_INVALID);
    Hw().phy.media_type = kevra_media_type_fiber;
    _ToviVz10xSetDefaultLinkSettings(&Adapter(), &settings);
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, TOVI_1000_FULL);
    // Copper leaves the forced speed INVALID because it negotiates among several; fiber gets its
    // single speed in both the advertised and the forced field.
    EXPECT_EQ(settings.ForcedSpeedDuplex, TOVI_1000_FULL);

    // Sends the fiber settings into the shared code's record and back, to show that the two
    // mappings agree with each other on the speed fields.
    _ToviVz10xMapLinkSettingsToShared(&settings, &Hw());
    TOVI_LINK_SETTINGS back{};
    _ToviVz10xMapSharedToLinkSettings(&Hw(), &back);
    EXPECT_EQ(back.AutoNegAdvertisedSpeedDuplex, TOVI_1000_FULL);
    EXPECT_EQ(back.ForcedSpeedDuplex, TOVI_1000_FULL);
    // `back` starts zeroed, and zero is the NONE mode, so INVALID here means the mapping wrote the
    // field itself and did not merely leave it alone.
    EXPECT_EQ(back.LoopbackMode, TOVI_LOOPBACK_MODE_INVALID);
}

// ---- link capabilities ----------------------------------------------------------------------------------------------

struct CapabilityCase {
    std::string name;
    UINT16 device;
    kevra_media_type media;
    BOOLEAN sgmii;
    bool fx;
    kevra_phy_type phy;
    // Expected capabilities as a bit mask, written as a number because a row usually combines
    // several TOVI_SPEED_DUPLEX values.
    UINT32 caps;
};

class Vz10xCapabilityTest : public Vz10xLinkTest, public testing::WithParamInterface<CapabilityCase> {};

TEST_P(Vz10xCapabilityTest, Capabilities) {
    const CapabilityCase& row = GetParam();
    ASSERT_EQ(Open(row.device), TOVI_SUCCESS);
    // The fields that describe the board are overwritten after the opening, so one simulated
    // controller per device id is enough for every combination of media, PHY and flags.
    Hw().phy.media_type = row.media;
    Hw().phy.type = row.phy;
    Hw().dev_spec._VZ121.sgmii_active = row.sgmii;
    Hw().dev_spec._VZ121.eth_flags.fx_100 = row.fx ? 1 : 0;
    TOVI_SPEED_DUPLEX caps = TOVI_SPEED_DUPLEX_NONE;
    EXPECT_EQ(ToviGetLinkCapabilities(h_, &caps), TOVI_SUCCESS);
    EXPECT_EQ(static_cast<UINT32>(caps), row.caps);
}

// The rows show which input wins. The two backplane rows match the Copper row in all but the
// device id, yet give 0x20 and 0x1000, so the id overrides media and PHY. With SGMII active on an
// internal SerDes, the fx flag narrows 0x2F to 0x08. A 10/100 PHY on copper loses the 0x20 bit and
// leaves 0x0F.
INSTANTIATE_TEST_SUITE_P(
    ByBoard, Vz10xCapabilityTest,
    testing::Values(
        CapabilityCase{"Copper", KEVRA_DEV_ID_VZ123_0, kevra_media_type_copper, FALSE, false, kevra_phy_m88, 0x2F},
        CapabilityCase{"Fiber", KEVRA_DEV_ID_VZ123_0, kevra_media_type_fiber, FALSE, false, kevra_phy_m88, 0x20},
        CapabilityCase{"SgmiiSerdes", KEVRA_DEV_ID_VZ123_0, kevra_media_type_internal_serdes, TRUE, false,
                       kevra_phy_m88, 0x2F},
        CapabilityCase{"Sgmii100BaseFx", KEVRA_DEV_ID_VZ123_0, kevra_media_type_internal_serdes, TRUE, true,
                       kevra_phy_m88, 0x08},
        // Below type 64 the family record's flags are not looked at.
        CapabilityCase{"SgmiiFlagIgnoredOnType60", KEVRA_DEV_ID_VZ121_0, kevra_media_type_internal_serdes, TRUE, true,
                       kevra_phy_m88, 0x20},
        CapabilityCase{"TenHundredPhy", KEVRA_DEV_ID_VZ123_0, kevra_media_type_copper, FALSE, false, kevra_phy_oxu,
                       0x0F},
        CapabilityCase{"Backplane1G", VZ10X_VZ125_BACKPLANE_1G_DEVICE_ID, kevra_media_type_copper, FALSE, false,
                       kevra_phy_m88, 0x20},
        CapabilityCase{"Backplane2500", VZ10X_VZ125_BACKPLANE_2_5G_DEVICE_ID, kevra_media_type_copper, FALSE, false,
                       kevra_phy_m88, 0x1000}),
    vz10x_test::CaseName());

// ---- link modes -----------------------------------------------------------------------------------------------------

struct SupportedCase {
    std::string name;
    UINT16 device;
    TOVI_STATUS status;
    std::vector<TOVI_LINK_MODE> modes;
};

class Vz10xSupportedModesTest : public Vz10xLinkTest, public testing::WithParamInterface<SupportedCase> {};

TEST_P(Vz10xSupportedModesTest, ListByType) {
    const SupportedCase& row = GetParam();
    ASSERT_EQ(Open(row.device), TOVI_SUCCESS);
    // Four entries, because the routine is given no array size and may fill that many. 0xEE is not
    // a mode in any row, so an entry that is counted but not written fails the comparison.
    TOVI_LINK_MODE modes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    UINT32 count = 0;
    EXPECT_EQ(_ToviVz10xGetSupportedLinkMode(h_, modes, &count), row.status);
    // Only the first `count` entries are compared. For the unsupported type the count has to stay
    // 0, which makes the list empty.
    EXPECT_EQ(std::vector<TOVI_LINK_MODE>(modes, modes + count), row.modes);
    // A mode the module offers must also have a name, otherwise a caller could not print the list
    // it was given.
    for (TOVI_LINK_MODE mode : row.modes) EXPECT_NE(ToviGetLinkModeString(mode), nullptr) << mode;
}

// Mode 5 is offered on type 64 but not on type 62, which matches the set-mode table, where asking
// for it on type 62 is an invalid parameter.
INSTANTIATE_TEST_SUITE_P(ByType, Vz10xSupportedModesTest,
                         testing::Values(SupportedCase{"Type62", KEVRA_DEV_ID_VZ122_0, TOVI_SUCCESS, {2, 3, 4}},
                                         SupportedCase{"Type64", KEVRA_DEV_ID_VZ123_0, TOVI_SUCCESS, {2, 3, 4, 5}},
                                         SupportedCase{"Type55", KEVRA_DEV_ID_VQT_KMO_0, kNotSupported, {}}),
                         vz10x_test::CaseName());

TEST_F(Vz10xLinkTest, ModeNamesAreRegistered) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0), TOVI_SUCCESS);
    TOVI_LINK_MODE modes[4] = {};
    UINT32 count = 0;
    ASSERT_EQ(_ToviVz10xGetSupportedLinkMode(h_, modes, &count), TOVI_SUCCESS);
    EXPECT_STREQ(ToviGetLinkModeString(2), "Copper");
    EXPECT_STREQ(ToviGetLinkModeString(3), "SGMII");
    EXPECT_STREQ(ToviGetLinkModeString(4), "SerDes");
    EXPECT_STREQ(ToviGetLinkModeString(5), "1000BASE-KX");
}

struct GetModeCase {
    std::string name;
    UINT32 ctrlExt;
    TOVI_LINK_MODE mode;
};

class Vz10xGetModeTest : public Vz10xLinkTest, public testing::WithParamInterface<GetModeCase> {};

TEST_P(Vz10xGetModeTest, ModeFromCtrlExt) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0), TOVI_SUCCESS);
    // The register is set directly in the simulator, so the mode is decoded from exactly this
    // value and not from what the opening left there.
    gbe_->Registers().Poke(kCtrlExt, GetParam().ctrlExt);
    EXPECT_EQ(_ToviVz10xGetLinkMode(h_), GetParam().mode);
}

// Bits 22 and 23 form a two-bit field: 0 is mode 2, 1 (0x00400000) is mode 5, 2 (0x00800000) is
// mode 3 and 3 (0x00C00000) is mode 4. The field value is not the mode number. The first row also
// sets bits 10 and 6 to show that they do not affect the result.
INSTANTIATE_TEST_SUITE_P(Bits22To23, Vz10xGetModeTest,
                         testing::Values(GetModeCase{"Copper", 0x00000440, 2}, GetModeCase{"Kx", 0x00400000, 5},
                                         GetModeCase{"Sgmii", 0x00800000, 3}, GetModeCase{"Serdes", 0x00C00000, 4}),
                         vz10x_test::CaseName());

TEST_F(Vz10xLinkTest, ModeBelowType60IsUnknown) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VQT_KMO_0), TOVI_SUCCESS);
    // The same value means SerDes on type 64. Here the type alone decides, so the answer is
    // UNKNOWN whatever the register holds.
    gbe_->Registers().Poke(kCtrlExt, 0x00C00000);
    EXPECT_EQ(_ToviVz10xGetLinkMode(h_), TOVI_LINK_MODE_UNKNOWN);
    EXPECT_EQ(_ToviVz10xSetLinkMode(h_, 2), kNotSupported);
}

// Before each case: CTRL_EXT 0x00C00440 (SerDes, bits 10 and 6), CONNSW 0, PCS_LCTL bit 18, CTRL 0, EEC bit 8 clear.
struct SetModeCase {
    std::string name;
    UINT16 device;
    TOVI_LINK_MODE mode;
    TOVI_STATUS status;
    // Offset and value of each register write, in the expected order. An empty list means the mode
    // is refused before anything is written.
    std::vector<std::pair<UINT32, UINT32>> writes;
};

class Vz10xSetModeTest : public Vz10xLinkTest, public testing::WithParamInterface<SetModeCase> {};

TEST_P(Vz10xSetModeTest, WritesInOrder) {
    const SetModeCase& row = GetParam();
    ASSERT_EQ(Open(row.device), TOVI_SUCCESS);
    gbe_->Registers().Poke(kCtrlExt, 0x00C00440);
    gbe_->Registers().Poke(kConnsw, 0);
    gbe_->Registers().Poke(kPcsLctl, 0x00040000);
    gbe_->Registers().Poke(kCtrl, 0);
    // 0x0010 is the EEC register, cleared here to give the starting state described above the
    // struct.
    gbe_->Registers().Poke(0x0010, 0);
    Forget();
    EXPECT_EQ(_ToviVz10xSetLinkMode(h_, row.mode), row.status);
    std::vector<std::pair<UINT32, UINT32>> writes;
    // Reads are left out of the comparison, so a mode change may read registers in any order as
    // long as its writes stay the same.
    for (const RegisterAccess& access : Writes()) {
        writes.emplace_back(static_cast<UINT32>(access.offset), static_cast<UINT32>(access.value));
    }
    EXPECT_EQ(writes, row.writes);
}

// Type 60 writes only CTRL_EXT. From 0x00C00440, copper clears the mode field and bit 10, leaving
// 0x40; SGMII first sets the field, giving 0x00800440, and then drops bit 6 in a second write.
// Type 64 leaves bits 10 and 6 alone and writes CTRL_EXT last, after CONNSW and PCS_LCTL. There
// PCS_LCTL starts with bit 18: SGMII swaps it for bit 16, SerDes keeps it and adds bit 16, and KX
// clears both. CTRL is written only for SerDes and KX.
INSTANTIATE_TEST_SUITE_P(
    ByTypeAndMode, Vz10xSetModeTest,
    testing::Values(
        SetModeCase{"CopperOn60", KEVRA_DEV_ID_VZ121_0, 2, TOVI_SUCCESS, {{kCtrlExt, 0x00000040}}},
        SetModeCase{
            "SgmiiOn60", KEVRA_DEV_ID_VZ121_0, 3, TOVI_SUCCESS, {{kCtrlExt, 0x00800440}, {kCtrlExt, 0x00800400}}},
        SetModeCase{"SerdesOn60LeavesCopperBits", KEVRA_DEV_ID_VZ121_0, 4, TOVI_SUCCESS, {{kCtrlExt, 0x00000440}}},
        SetModeCase{"KxOn62", KEVRA_DEV_ID_VZ122_0, 5, TOVI_INVALID_PARAMETER, {}},
        SetModeCase{"SgmiiOn64",
                    KEVRA_DEV_ID_VZ123_0,
                    3,
                    TOVI_SUCCESS,
                    {{kConnsw, 0x00000000}, {kPcsLctl, 0x00010000}, {kCtrlExt, 0x00800440}}},
        SetModeCase{"SerdesOn64",
                    KEVRA_DEV_ID_VZ123_0,
                    4,
                    TOVI_SUCCESS,
                    {{kCtrl, 0x00000080}, {kConnsw, 0x00000004}, {kPcsLctl, 0x00050000}, {kCtrlExt, 0x00C00440}}},
        SetModeCase{"KxOn64",
                    KEVRA_DEV_ID_VZ123_0,
                    5,
                    TOVI_SUCCESS,
                    {{kCtrl, 0x00000A40}, {kConnsw, 0x00000000}, {kPcsLctl, 0x00000000}, {kCtrlExt, 0x00400440}}}),
    vz10x_test::CaseName());

// ---- SFP ------------------------------------------------------------------------------------------------------------

TEST_F(Vz10xLinkTest, SfpTypeFollowsThePluggedFlagAndTheMedia) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0), TOVI_SUCCESS);
    // The media is copper while the flag is clear, so NOT_PRESENT shows that the plugged flag
    // takes precedence over the media type.
    Hw().dev_spec._VZ121.module_plugged = FALSE;
    Hw().phy.media_type = kevra_media_type_copper;
    EXPECT_EQ(ToviGetSfpType(h_), TOVI_SFP_NOT_PRESENT);
    EXPECT_EQ(_ToviVZ10xIsSfpModulePlugged(h_), FALSE);
    Hw().dev_spec._VZ121.module_plugged = TRUE;
    EXPECT_EQ(ToviGetSfpType(h_), TOVI_SFP_COPPER);
    Hw().phy.media_type = kevra_media_type_internal_serdes;
    EXPECT_EQ(ToviGetSfpType(h_), TOVI_SFP_FIBER);
    // A plugged module with an unrecognised media type is reported as UNKNOWN, which keeps it
    // distinct from an empty cage.
    Hw().phy.media_type = kevra_media_type_unknown;
    EXPECT_EQ(ToviGetSfpType(h_), TOVI_SFP_UNKNOWN);
}

TEST_F(Vz10xLinkTest, ResetLinkTracesTheNewSettingsTheSetUpAndTheState) {
    OpenWithPhy(KEVRA_DEV_ID_VZ123_0, CopperOptions("[4]"));
    Hw().phy.media_type = kevra_media_type_copper;
    TOVI_LINK_SETTINGS settings = Adapter().LinkSettings;
    // Switched on only after the opening and the PHY identification, so their messages do not get
    // into the lists compared below.
    ToviEnableDebugPrint(TOVI_DEBUG_LINK | TOVI_DEBUG_MEDIA);
    ASSERT_EQ(ToviVz10xResetLink(h_, &settings, nullptr), TOVI_SUCCESS);
    // Traces selects by the exact mask: the entry message carries both bits and is therefore
    // absent from the TOVI_DEBUG_LINK list that follows.
    EXPECT_EQ(Traces(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_LINK),
              std::vector<std::string>{"Entering ToviVz10xResetLink ....\n"});
    // The settings are traced as the caller passed them, with LoopbackMode still INVALID (0xFFFF),
    // before the reset turns it into NONE. The order of the last two lines shows that the state is
    // read only after the set-up has succeeded.
    EXPECT_EQ(Traces(TOVI_DEBUG_LINK), (std::vector<std::string>{
                                           "ToviVz10xResetLink - New specified settings:\n",
                                           " AutoNegEnabled               = 1\n",
                                           " AutoNegAdvertisedFlowControl = 0x0\n",
                                           " AutoNegAdvertisedSpeedDuplex = 0x2F\n",
                                           " ForcedSpeedDuplex            = 0xFFFF\n",
                                           " LoopbackMode                 = 0xFFFF\n",
                                           "kevra_setup_link success\n",
                                           "Calling ToviGetLinkState\n",
                                       }));
    // The state is read and traced even though the caller passed null for it, because the reset
    // then uses a record of its own. LoopbackMode is 0x0 by now, the NONE that replaced INVALID,
    // and 0x20 is 1000 full duplex.
    EXPECT_EQ(Traces(TOVI_DEBUG_MEDIA), (std::vector<std::string>{
                                            "Loopback mode 0\n",
                                            "ToviVz10xGetLinkState: returning(00000000)\n",
                                            " LinkEstablished = 1\n",
                                            " LinkSpeedDuplex = 0x20\n",
                                            " MediaType       = 0\n",
                                            " LoopbackMode    = 0x0\n",
                                        }));
}

}  // namespace
