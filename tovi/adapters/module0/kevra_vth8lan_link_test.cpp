/*
 * Runs copper link set-up, the link check, the speed readout with its lock-loss retries and
 * flow-control set-up against a simulated device. A test describes the device as JSON options, has
 * the fixture prepare hw_ from them, adjusts fields and function slots, calls the routine under
 * test and compares registers, PHY state and reports. Tests built on a table of rows prepare the
 * device again for each row, so the changes to hw_ come after that step. Hooks installed as plain
 * function pointers keep their state in globals, which the fixture's constructor resets before a
 * test body runs.
 */
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vth8lan_test_support.h"

namespace {

using kevra_test::PhyOffset;
using sim::description::json;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kFextnvm6 = 0x0010;
constexpr UINT32 kTipg = 0x0410;
constexpr UINT32 kPhyCtrl = 0x0F10;
constexpr UINT32 kFcttv = 0x0170;
constexpr UINT32 kFcrtv = 0x5F40;
constexpr UINT32 kFwsm = 0x5B54;
constexpr UINT32 kFwsmResetPermitted = 0x40;
constexpr uint32_t kPciDeviceId = 0x02;

// The lock-loss path's PHY: read_reg answers register 1 with link and 770.19 with the loss until enough resets.
struct LockLossPhy {
    UINT32 resets = 0;
    // Number of resets after which the loss stops showing; 0 means it is never reported.
    UINT32 clears_after = 0;
    UINT32 lock_loss_reads = 0;
    std::vector<uint64_t> reset_us;
    // The clock is injected because the reset hook receives only the hw pointer and cannot reach
    // the fixture's simulated time.
    std::function<uint64_t()> now;
};
LockLossPhy g_lock;

// A register other than the two handled below reads as zero, and no read fails, so an error from
// the routine under test cannot come from here.
INT32 LockLossRead(kevra_hw*, UINT32 offset, UINT16* data) {
    *data = 0;
    if (offset == 1) *data = 0x0004;
    if (offset == PhyOffset(770, 19)) {
        // Each read is counted, so the test can tell how many times the loss was looked at. With
        // clears_after 3, the reads after 0, 1 and 2 resets return 0x0002 and those after the
        // third return 0.
        ++g_lock.lock_loss_reads;
        *data = g_lock.resets < g_lock.clears_after ? 0x0002 : 0x0000;
    }
    return KEVRA_SUCCESS;
}
INT32 LockLossReset(kevra_hw*) {
    ++g_lock.resets;
    // The time is stored per reset so that the test can check the spacing between neighbours, not
    // just the total.
    g_lock.reset_us.push_back(g_lock.now());
    return KEVRA_SUCCESS;
}

UINT32 g_physical_interface_calls = 0;
// Returned by the hook below; a test changes it to make the physical interface fail.
INT32 g_physical_interface_status = KEVRA_SUCCESS;
INT32 CountingPhysicalInterface(kevra_hw*) {
    ++g_physical_interface_calls;
    return g_physical_interface_status;
}

class KevraVthLinkTest : public kevra_test::VthAdapterTest {
protected:
    KevraVthLinkTest() {
        g_lock = {};
        // The lambda holds this fixture object, and gtest builds a new one per test, so the clock
        // has to be set again here. One left from an earlier test would point at a destroyed
        // object.
        g_lock.now = [this] { return NowUs(); };
        g_physical_interface_calls = 0;
        g_physical_interface_status = KEVRA_SUCCESS;
    }

    // A link check ready to run: the model, the qk PHY slots, the link expected and negotiated.
    void PrepareCheck(kevra_mac_type type, kevra_phy_type phy_type, json options, UINT16 device_id = 0) {
        // A fatal failure in here only leaves this helper, so callers wrap the call in the same
        // macro to stop their own test as well.
        ASSERT_NO_FATAL_FAILURE(Prepare(type, std::move(options), nullptr, device_id));
        UseQkPhySlots(phy_type);
        hw_.phy.media_type = kevra_media_type_copper;
        hw_.mac.ops.get_link_up_info = kevra_get_link_up_info_vth8lan;
        // Without this request the check returns at once, as LinkCheckDoesNothingUnlessAskedTo
        // shows.
        hw_.mac.get_link_status = TRUE;
        hw_.mac.autoneg = TRUE;
        hw_.mac.max_frame_size = 1522;
    }

    // A PHY of this kind with its link, and STATUS showing the same speed and duplex.
    static json LinkedPhy(const char* kind, int speed, bool full_duplex, json phy = json::object(),
                          json others = json::object()) {
        const json link = {{"speed", speed}, {"full_duplex", full_duplex}};
        // The parameters are taken by value, so this replaces a "link" entry in the copies and
        // leaves the caller's JSON as it was.
        phy["link"] = link;
        others["link"] = link;
        return WithPhy(kind, std::move(phy), std::move(others));
    }
};

// Settings 0 and 3 both set bit 7 and leave bit 6 alone, so 0x1240 becomes 0x12C0. Setting 1
// clears both bits (0x12C0 to 0x1200), and setting 2 clears bit 7 and sets bit 6 (0x1280 to
// 0x1240).
TEST_F(KevraVthLinkTest, OxuCrossoverFollowsMdix) {
    struct Row {
        UINT8 mdix;
        UINT16 before;
        UINT16 after;
    };
    // Bit 7 automatic, bit 6 forced MDI-X; the other bits kept.
    const Row rows[] = {
        {0, 0x1240, 0x12C0}, {0, 0x1200, 0x1280}, {3, 0x1240, 0x12C0}, {3, 0x0000, 0x0080},
        {1, 0x12C0, 0x1200}, {1, 0x0040, 0x0000}, {2, 0x1280, 0x1240}, {2, 0x0000, 0x0040},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mdix " << int{row.mdix} << " from 0x" << std::hex << row.before);
        json options = {{"phy", {{"phys", json::array({{{"address", 1}, {"registers", {{"28", row.before}}}}})}}},
                        {"registers", Registers({{"0x0000", 0x00001800}})}};
        options["phy"]["jaltor"] = {{"registers", {{"9", 0x0100}}}};
        ASSERT_NO_FATAL_FAILURE(Prepare(kevra_vth8lan, options, nullptr));
        // This test calls Prepare directly rather than PrepareCheck, so it fills the PHY slots
        // that set-up goes through by hand.
        kevra_phy_operations& ops = hw_.phy.ops;
        ops.acquire = kevra_acquire_swflag_vth8lan;
        ops.release = kevra_release_swflag_vth8lan;
        ops.read_reg = kevra_read_phy_reg_ydk;
        ops.write_reg = kevra_write_phy_reg_ydk;
        hw_.phy.addr = 1;
        hw_.phy.type = kevra_phy_oxu;
        hw_.phy.mdix = row.mdix;
        hw_.phy.autoneg_mask = 0x002F;
        hw_.mac.autoneg = TRUE;

        EXPECT_EQ(kevra_setup_copper_link_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Phy().Register(0, 28), row.after);
        // CTRL started as 0x1800. The mask covers bits 12, 11 and 6: set-up has to clear the first
        // two and set the last.
        EXPECT_EQ(Reg(kCtrl) & 0x00001840, 0x00000040u);
        EXPECT_EQ(JaltorStores(4), std::vector<UINT16>{0xFFFF});
        // Register 9 was seeded with 0x0100, so a single store of 0x013F shows a read-modify-write
        // that keeps bit 8 and sets bits 0 to 5.
        EXPECT_EQ(JaltorStores(9), std::vector<UINT16>{0x013F});
    }
}

// The KMO routine has to leave CTRL in the same state as the one above, with bits 11 and 12
// cleared and bit 6 set, but without a write to 0x0034.
TEST_F(KevraVthLinkTest, KmoCopperSetUpLeavesTheJaltorAlone) {
    ASSERT_NO_FATAL_FAILURE(
        PrepareCheck(kevra_vqt_kmo, kevra_phy_VZ133, WithPhy("vz133", {}, {{"registers", {{"0x0000", 0x1800}}}})));
    hw_.phy.autoneg_mask = 0x002F;

    EXPECT_EQ(kevra_setup_copper_link_vqt_kmo(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(Reg(kCtrl) & 0x00001840, 0x00000040u);
    EXPECT_TRUE(WritesTo(0x0034).empty());
}

TEST_F(KevraVthLinkTest, LinkCheckDoesNothingUnlessAskedTo) {
    ASSERT_NO_FATAL_FAILURE(PrepareCheck(kevra_vqt2lan, kevra_phy_VZ133, LinkedPhy("vz133", 10, false)));
    hw_.mac.get_link_status = FALSE;
    // A non-zero seed, because the checks that do run clear this field; finding 0x0006 afterwards
    // proves the early return came first.
    hw_.dev_spec.vth8lan.eee_lp_ability = 0x0006;

    EXPECT_EQ(kevra_check_for_copper_link_vth8lan(&hw_), KEVRA_SUCCESS);
    // This is stricter than looking for writes: the early return must not even read a register.
    EXPECT_TRUE(accesses_.empty());
    EXPECT_EQ(hw_.dev_spec.vth8lan.eee_lp_ability, 0x0006);
}

// Only 10 Mb half duplex changes TIPG, from 0x00603008 to 0x006030FF, and zeroes the EMI value.
// The preamble field depends on duplex alone, which is why the 100 half row expects 0x1000 there
// but an untouched gap.
TEST_F(KevraVthLinkTest, Vqt2TenHalfWidensTheGapAndHalfDuplexTrimsPreambles) {
    struct Row {
        int speed;
        bool full_duplex;
        UINT32 tipg;
        UINT16 emi;
        UINT16 preamble;  // 770.16 bits 12-14
    };
    const Row rows[] = {
        {10, false, 0x006030FF, 0x0000, 0x1000},
        {10, true, 0x00603008, 0x1234, 0x0000},
        {100, false, 0x00603008, 0x1234, 0x1000},
        {1000, true, 0x00603008, 0x1234, 0x0000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.speed << (row.full_duplex ? " full" : " half"));
        const json phy = {{"emi", {{"0x3412", 0x1234}}}, {"registers", {{"770.16", 0x7001}}}};
        ASSERT_NO_FATAL_FAILURE(PrepareCheck(
            kevra_vqt2lan, kevra_phy_VZ133,
            LinkedPhy("vz133", row.speed, row.full_duplex, phy, {{"registers", {{"0x0410", 0x00603008}}}})));
        hw_.dev_spec.vth8lan.eee_lp_ability = 0x0006;

        EXPECT_EQ(kevra_check_for_copper_link_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Reg(kTipg), row.tipg);
        EXPECT_EQ(Phy().Emi(0x3412), row.emi);
        // The register starts at 0x7001. Half duplex turns bits 12-14 from 7 into 1, giving
        // 0x1001, full duplex clears them, giving 0x0001, and bit 0 survives both.
        EXPECT_EQ(Phy().Register(770, 16), 0x0001 | row.preamble);
        // Finding the link consumes the request, so a further check would return early until
        // something sets it again.
        EXPECT_FALSE(hw_.mac.get_link_status);
        EXPECT_EQ(hw_.dev_spec.vth8lan.eee_lp_ability, 0);
        // The software flag must be free again once the check returns.
        EXPECT_EQ(Reg(KEVRA_EXTCNF_CTRL) & KEVRA_EXTCNF_CTRL_SWFLAG, 0u);
    }
}

// The configured link is 10 half, which would change the gap and the EMI value if it were up. Both
// must stay as seeded, while the partner's EEE ability is cleared even without a link.
TEST_F(KevraVthLinkTest, LinkCheckWithoutLinkKeepsAsking) {
    json options = LinkedPhy("vz133", 10, false, {{"emi", {{"0x3412", 0x1234}}}});
    // The link is taken down in the PHY's own description, and the line below keeps the simulated
    // link from coming up by itself.
    options["phy"]["phys"][0]["link"]["up"] = false;
    options["link"] = {{"never", true}};
    ASSERT_NO_FATAL_FAILURE(PrepareCheck(kevra_vqt2lan, kevra_phy_VZ133, options));
    hw_.dev_spec.vth8lan.eee_lp_ability = 0x0006;

    EXPECT_EQ(kevra_check_for_copper_link_vth8lan(&hw_), KEVRA_SUCCESS);
    // The request stays set, so the next call looks for the link again.
    EXPECT_TRUE(hw_.mac.get_link_status);
    EXPECT_EQ(hw_.dev_spec.vth8lan.eee_lp_ability, 0);
    EXPECT_EQ(Phy().Emi(0x3412), 0x1234);
    EXPECT_TRUE(WritesTo(kTipg).empty());
}

// At 1 Gb, register 7 gets two stores, 0x0004 and then 0x0006: bit 1 is dropped and put back. Only
// 100 half clears both FEXTNVM6 bits, and the three other non-gigabit rows clear just bit 8. In
// 770.18 only the field in bits 8-13 moves: 0x9F01 becomes 0x8501 with 0x05 at 100 half and 0xB201
// with 0x32 at 10 full.
TEST_F(KevraVthLinkTest, ClockRequestDevicesSetK1AndThePllPerSpeed) {
    struct Row {
        const char* name;
        int speed;  // 0: no link
        bool full_duplex;
        std::vector<UINT16> k1_stores;
        UINT32 fextnvm6;
        UINT16 pll;  // 770.18
    };
    // FEXTNVM6 starts with bits 8 and 9 set, 770.18 with 0x1F00 in bits 8-13 and bits 0 and 15 beside them.
    const Row rows[] = {
        {"1 Gb", 1000, true, {0x0004, 0x0006}, 0x00000301, 0x9F01},
        {"100 half", 100, false, {}, 0x00000001, 0x8501},
        {"10 full", 10, true, {}, 0x00000201, 0xB201},
        {"100 full", 100, true, {}, 0x00000201, 0x9F01},
        {"no link", 0, true, {}, 0x00000201, 0x9F01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The no-link row uses speed 0 as a marker, so a real speed is put in its place here and
        // the link is taken down below.
        json options = LinkedPhy("vz133", row.speed == 0 ? 1000 : row.speed, row.full_duplex,
                                 {{"registers", {{"770.18", 0x9F01}}}}, {{"vth", {{"fextnvm6", 0x00000301}}}});
        if (row.speed == 0) {
            options["phy"]["phys"][0]["link"]["up"] = false;
            options["link"] = {{"never", true}};
        }
        options["phy"]["jaltor"] = {{"registers", {{"7", 0x0006}}}};
        function_->SetWord(kPciDeviceId, KEVRA_DEV_ID_VQT_KMO_CLKREQ_A);
        ASSERT_NO_FATAL_FAILURE(PrepareCheck(kevra_vqt_kmo, kevra_phy_VZ133, options, KEVRA_DEV_ID_VQT_KMO_CLKREQ_A));

        EXPECT_EQ(kevra_check_for_copper_link_vth8lan(&hw_), KEVRA_SUCCESS);
        // The vectors are compared whole, so a missing, extra or reordered store fails the row.
        EXPECT_EQ(JaltorStores(7), row.k1_stores);
        EXPECT_EQ(Reg(kFextnvm6), row.fextnvm6);
        EXPECT_EQ(Phy().Register(770, 18), row.pll);
        EXPECT_EQ(Reg(KEVRA_EXTCNF_CTRL) & KEVRA_EXTCNF_CTRL_SWFLAG, 0u);
    }

    // The other identifiers of the type keep EECD at that offset: nothing is written there.
    function_->SetWord(kPciDeviceId, KEVRA_DEV_ID_VQT_KMO_0);
    ASSERT_NO_FATAL_FAILURE(PrepareCheck(kevra_vqt_kmo, kevra_phy_VZ133, LinkedPhy("vz133", 1000, true)));
    EXPECT_EQ(kevra_check_for_copper_link_vth8lan(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(WritesTo(kFextnvm6).empty());
}

// The negotiated outcome is success, but forced link settings make the check return
// KEVRA_ERR_CONFIG without a report. A failure inside flow control is reported and passed on.
TEST_F(KevraVthLinkTest, LinkCheckEndsInFlowControlResolution) {
    struct Row {
        const char* name;
        BOOLEAN autoneg;
        bool partner_read_fails;
        INT32 status;
        std::vector<std::string> reports;
    };
    const Row rows[] = {
        {"negotiated", TRUE, false, KEVRA_SUCCESS, {}},
        {"forced", FALSE, false, KEVRA_ERR_CONFIG, {}},
        {"flow control fails",
         TRUE,
         true,
         KEVRA_ERR_PHY,
         {"kevra_check_for_copper_link_vth8lan: Error configuring flow control\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Bit 10, the pause bit of the standard advertisement word, is set both here in 0x0DE1 and
        // in the partner's 0x45E1, so both ends offer symmetric pause and a request for full
        // resolves to full.
        json options = LinkedPhy("vz133", 1000, true, {{"registers", {{"4", 0x0DE1}}}});
        options["phy"]["phys"][0]["link"]["partner"] = 0x45E1;
        if (row.partner_read_fails)
            options["phy"]["mdic"]["fail"] = json::array({{{"register", 5}, {"direction", "read"}}});
        ASSERT_NO_FATAL_FAILURE(PrepareCheck(kevra_vqt2lan, kevra_phy_VZ133, options));
        hw_.mac.autoneg = row.autoneg;
        hw_.fc.requested_mode = kevra_fc_full;

        EXPECT_EQ(kevra_check_for_copper_link_vth8lan(&hw_), row.status);
        // This holds for the failing rows too: an error after the link was found does not bring
        // the request back.
        EXPECT_FALSE(hw_.mac.get_link_status);
        std::vector<std::string> reports;
        for (const std::string& line : Reports()) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that skips lines reported by other routines.
            if (line.rfind("kevra_check_for_copper_link_vth8lan", 0) == 0) reports.push_back(line);
        }
        EXPECT_EQ(reports, row.reports);
        if (row.status == KEVRA_SUCCESS) {
            EXPECT_EQ(hw_.fc.current_mode, kevra_fc_full);
        }
    }
}

// A round reads the loss register twice and resets the PHY if the loss shows, for at most ten
// rounds. Clearing after 3 resets takes four rounds and 8 reads. Clearing after 10 still fails,
// because no round is left to see it. The last four rows keep the loss present but miss one
// condition each, so the register is not read.
TEST_F(KevraVthLinkTest, LockLossResetsThePhyUntilItClears) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        kevra_phy_type phy_type;
        int speed;
        BOOLEAN armed;
        UINT32 clears_after;  // resets
        UINT32 resets;
        INT32 status;
    };
    const Row rows[] = {
        {"no loss", kevra_vth8lan, kevra_phy_ydk_3, 1000, TRUE, 0, 0, KEVRA_SUCCESS},
        {"clears after 3", kevra_vth8lan, kevra_phy_ydk_3, 1000, TRUE, 3, 3, KEVRA_SUCCESS},
        {"clears after 10", kevra_vth8lan, kevra_phy_ydk_3, 1000, TRUE, 10, 10, KEVRA_ERR_PHY},
        {"persists", kevra_vth8lan, kevra_phy_ydk_3, 1000, TRUE, 100, 10, KEVRA_ERR_PHY},
        {"disarmed", kevra_vth8lan, kevra_phy_ydk_3, 1000, FALSE, 100, 0, KEVRA_SUCCESS},
        {"at 100 Mb", kevra_vth8lan, kevra_phy_ydk_3, 100, TRUE, 100, 0, KEVRA_SUCCESS},
        {"OXU", kevra_vth8lan, kevra_phy_oxu, 1000, TRUE, 100, 0, KEVRA_SUCCESS},
        {"VTH9", kevra_vth9lan, kevra_phy_ydk_3, 1000, TRUE, 100, 0, KEVRA_SUCCESS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json options = {{"link", {{"speed", row.speed}}}, {"registers", Registers({{"0x0F10", 0x00000001}})}};
        options["phy"]["jaltor"] = {{"registers", {{"3", 0x0002}}}};
        ASSERT_NO_FATAL_FAILURE(Prepare(row.type, options, nullptr));
        hw_.phy.type = row.phy_type;
        hw_.phy.ops.acquire = kevra_acquire_swflag_vth8lan;
        hw_.phy.ops.release = kevra_release_swflag_vth8lan;
        hw_.phy.ops.read_reg = LockLossRead;
        hw_.phy.ops.reset = LockLossReset;
        hw_.dev_spec.vth8lan.jltr_lock_loss_workaround_enabled = row.armed;
        // Starts the counters and the time list afresh for this row but carries the clock over,
        // since the fixture's constructor set it just once for the whole test.
        g_lock = {.clears_after = row.clears_after, .now = g_lock.now};
        const uint64_t start = NowUs();

        UINT16 speed = 0;
        UINT16 duplex = 0;
        EXPECT_EQ(kevra_get_link_up_info_vth8lan(&hw_, &speed, &duplex), row.status);
        // Speed and duplex are filled in even in the rows where the call returns an error.
        EXPECT_EQ(speed, row.speed);
        EXPECT_EQ(duplex, 2);
        EXPECT_EQ(g_lock.resets, row.resets);
        for (size_t n = 1; n < g_lock.reset_us.size(); ++n) {
            EXPECT_GE(g_lock.reset_us[n] - g_lock.reset_us[n - 1], 5000u) << "reset " << n;
        }
        // The gaps above say nothing about the wait after the last reset; the total does. Ten
        // resets need at least 50000 microseconds.
        EXPECT_GE(NowUs() - start, 5000u * row.resets);
        const bool given_up = row.status != KEVRA_SUCCESS;
        EXPECT_EQ(g_lock.lock_loss_reads,
                  row.type == kevra_vth8lan && row.phy_type == kevra_phy_ydk_3 && row.speed == 1000 && row.armed
                      ? 2 * (given_up ? 10 : row.resets + 1)
                      : 0u);
        // Giving up turns 0x01 into 0x49, which sets bits 3 and 6 and keeps bit 0.
        EXPECT_EQ(Reg(kPhyCtrl), given_up ? 0x00000049u : 0x00000001u);
        // On giving up, register 3 gets bit 12 set on top of its seeded 0x0002 and is then written
        // back without it.
        EXPECT_EQ(JaltorStores(3), given_up ? (std::vector<UINT16>{0x1002, 0x0002}) : std::vector<UINT16>{});
    }
}

// A default request becomes full, while rx_pause and none are kept. The MAC type is the same in
// all rows, so the PHY type alone decides whether 0x5F40 and 769.27 are written.
TEST_F(KevraVthLinkTest, SetupLinkFixesFlowControlAndProgramsPauseTimes) {
    struct Row {
        const char* name;
        kevra_phy_type phy_type;
        kevra_fc_mode requested;
        kevra_fc_mode resolved;
        bool refresh;  // 0x5F40 and 769.27
    };
    const Row rows[] = {
        {"VZ134", kevra_phy_VZ134, kevra_fc_default, kevra_fc_full, true},
        {"VZ133", kevra_phy_VZ133, kevra_fc_rx_pause, kevra_fc_rx_pause, true},
        {"VZ135", kevra_phy_VZ135, kevra_fc_default, kevra_fc_full, true},
        {"vz131", kevra_phy_vz131, kevra_fc_none, kevra_fc_none, true},
        {"YDK3", kevra_phy_ydk_3, kevra_fc_default, kevra_fc_full, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(PrepareCheck(kevra_vqtlan, row.phy_type,
                                             WithPhy("vz133", {}, {{"registers", Registers({{"0x5B54", 0x40}})}})));
        hw_.mac.ops.setup_physical_interface = CountingPhysicalInterface;
        // The constructor runs once per test, not per row, so the count has to be cleared here for
        // the expectation of exactly one call.
        g_physical_interface_calls = 0;
        hw_.fc.requested_mode = row.requested;
        hw_.fc.pause_time = 0x0680;
        hw_.fc.refresh_time = 0x0400;

        EXPECT_EQ(kevra_setup_link_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(g_physical_interface_calls, 1u);
        EXPECT_EQ(hw_.fc.requested_mode, row.resolved);
        EXPECT_EQ(hw_.fc.current_mode, row.resolved);
        const std::string fixed =
            "kevra_setup_link_vth8lan: After fix-ups FlowControl is now = " + std::to_string(row.resolved) + "\n";
        EXPECT_EQ(Reports().at(0), fixed);
        EXPECT_EQ(WritesTo(kFcttv), std::vector<UINT32>{0x0680});
        EXPECT_EQ(WritesTo(kFcrtv), row.refresh ? std::vector<UINT32>{0x0400} : std::vector<UINT32>{});
        // The PHY register receives the pause time, 0x0680, and not the refresh time that goes to
        // 0x5F40.
        EXPECT_EQ(Phy().Register(769, 27), row.refresh ? 0x0680 : 0x0000);
    }
}

// A blocked reset makes set-up return success without doing anything, whereas a failing interface
// passes its error on. In neither case may pause times be programmed.
TEST_F(KevraVthLinkTest, SetupLinkStopsAtABlockOrAFailedInterface) {
    struct Row {
        const char* name;
        UINT32 fwsm;
        BOOLEAN reset_disable;
        INT32 interface_status;
        UINT32 interface_calls;
        INT32 status;
    };
    const Row rows[] = {
        {"FWSM bit 6 clear", 0x00000000, FALSE, KEVRA_SUCCESS, 0, KEVRA_SUCCESS},
        {"reset_disable", kFwsmResetPermitted, TRUE, KEVRA_SUCCESS, 0, KEVRA_SUCCESS},
        {"interface fails", kFwsmResetPermitted, FALSE, KEVRA_ERR_PHY, 1, KEVRA_ERR_PHY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(PrepareCheck(kevra_vqt2lan, kevra_phy_VZ133,
                                             WithPhy("vz133", {}, {{"registers", {{"0x5B54", row.fwsm}}}})));
        hw_.mac.ops.setup_physical_interface = CountingPhysicalInterface;
        g_physical_interface_status = row.interface_status;
        hw_.phy.reset_disable = row.reset_disable;
        hw_.fc.requested_mode = kevra_fc_default;
        hw_.fc.pause_time = 0x0680;

        EXPECT_EQ(kevra_setup_link_vth8lan(&hw_), row.status);
        // The count is not cleared between rows. The expectations 0, 0 and 1 hold because only the
        // last row calls the hook; a row added after it would need a reset.
        EXPECT_EQ(g_physical_interface_calls, row.interface_calls);
        EXPECT_TRUE(WritesTo(kFcttv).empty());
        EXPECT_TRUE(WritesTo(kFcrtv).empty());
        EXPECT_EQ(Phy().Register(769, 27), 0);
        if (row.interface_calls == 0) {
            EXPECT_EQ(hw_.fc.requested_mode, kevra_fc_default);
            size_t writes = 0;
            // Only writes are counted, because set-up has to read FWSM to learn that it is
            // blocked.
            for (const auto& access : accesses_) writes += access.kind == 'W' ? 1 : 0;
            EXPECT_EQ(writes, 0u);
        }
    }
}

}  // namespace
