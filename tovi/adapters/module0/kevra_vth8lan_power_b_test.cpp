/*
 * Checks the K1, EEE, low-power link-up, suspend and resume routines by starting an adapter from
 * known register values and comparing what each routine leaves behind. Setup uses the simulated
 * PHY, while SetupFake swaps in a map that can also ignore writes to chosen registers. Each row
 * builds its adapter first, then fills in hw_ and the map, calls the routine and looks at recorded
 * MAC writes, interconnect stores and final PHY contents. The map lasts for a whole test, so rows
 * seed the PHY registers they compare.
 */
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vth8lan_test_support.h"

namespace {

using kevra_test::PhyOffset;
using sim::description::json;

// A PHY of the test's own for the VTH routines, which reach it only through read_reg and write_reg.
std::map<UINT32, UINT16> g_fake_phy;
std::set<UINT32> g_fake_stuck;  // registers whose writes the PHY ignores
// The lookup adds a missing register with value 0, so even a read leaves an entry; the suspend
// test for older types relies on this to show that the PHY was left alone.
INT32 FakeRead(kevra_hw*, UINT32 offset, UINT16* data) {
    *data = g_fake_phy[offset];
    return KEVRA_SUCCESS;
}
// A stuck register still reports success, so a routine can notice the refusal only by reading the
// value back.
INT32 FakeWrite(kevra_hw*, UINT32 offset, UINT16 data) {
    if (!g_fake_stuck.contains(offset)) g_fake_phy[offset] = data;
    return KEVRA_SUCCESS;
}

class KevraVthPowerBTest : public kevra_test::VthAdapterTest {
protected:
    // Runs once per test, not once per row: what one row leaves in the two globals is still there
    // for the next.
    KevraVthPowerBTest() {
        g_fake_phy.clear();
        g_fake_stuck.clear();
    }

    // The model with these options, this MAC and PHY type and the family's PHY slots over the qk accessors.
    void Setup(kevra_mac_type type, kevra_phy_type phy_type, json options = json::object()) {
        ASSERT_NO_FATAL_FAILURE(Prepare(type, std::move(options), nullptr));
        UseQkPhySlots(phy_type);
    }
    // As above over the test's PHY.
    void SetupFake(kevra_mac_type type, kevra_phy_type phy_type, json options = json::object()) {
        Setup(type, phy_type, std::move(options));
        // Has to follow Setup, which fills the PHY slots through UseQkPhySlots.
        hw_.phy.ops.read_reg = FakeRead;
        hw_.phy.ops.write_reg = FakeWrite;
    }
};

// Bit 1 of interconnect register 7 turns K1 on. With nvm_k1_enabled true it stays off only at 1
// Gb: 0x0004 is stored there, 0x0006 at 100 Mb or without link. The no-link row keeps a 1 Gb
// status to show that the status does not count once the link is down.
TEST_F(KevraVthPowerBTest, K1FollowsTheLinkSpeedOnVqtWithTheControlBracketRestored) {
    struct Row {
        const char* name;
        const char* kind;
        kevra_phy_type phy_type;
        const char* status_reg;
        UINT16 status;
        BOOLEAN link;
        UINT16 k1_after;  // Jaltor 7
        UINT16 k1_link;   // 770.19
    };
    // The two PHY types report speed in different places: register 17 uses the top two bits
    // (0x8000 for 1 Gb, 0x4000 for 100 Mb), register 26 bits 9 and 8 (0x0200 and 0x0100).
    const Row rows[] = {
        {"VZ134 at 1 Gb", "vz134", kevra_phy_VZ134, "17", 0x8C00, true, 0x0004, 0x0100},
        {"VZ134 at 100 Mb", "vz134", kevra_phy_VZ134, "17", 0x4C00, true, 0x0006, 0x0100},
        {"VZ133 at 1 Gb", "vz133", kevra_phy_VZ133, "26", 0x1240, true, 0x0004, 0x0100},
        {"VZ133 at 100 Mb", "vz133", kevra_phy_VZ133, "26", 0x1140, true, 0x0006, 0x0100},
        {"no link", "vz134", kevra_phy_VZ134, "17", 0x8C00, false, 0x0006, 0x4100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json options = WithPhy(row.kind, {{"registers", {{row.status_reg, row.status}}}},
                               {{"registers", {{"0x0000", 0x00000340}, {"0x0018", 0x00000010}}}});
        options["phy"]["jaltor"] = {{"registers", {{"7", 0x0004}}}};
        ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqtlan, row.phy_type, options));
        hw_.dev_spec.vth8lan.nvm_k1_enabled = true;

        EXPECT_EQ(kevra_k1_gig_workaround_qk(&hw_, row.link), KEVRA_SUCCESS);
        EXPECT_EQ(JaltorStores(7), std::vector<UINT16>{row.k1_after});
        EXPECT_EQ(Phy().Register(770, 19), row.k1_link);
        // The first write of each pair is temporary and the second restores the value found.
        // 0x0340 loses bits 8 and 9 and gains 0x0800, giving 0x0840; register 0x0018 gains bit 15
        // meanwhile.
        EXPECT_EQ(WritesTo(0x0000), (std::vector<UINT32>{0x00000840, 0x00000340}));
        EXPECT_EQ(WritesTo(0x0018), (std::vector<UINT32>{0x00008010, 0x00000010}));
        EXPECT_EQ(Reg(KEVRA_EXTCNF_CTRL) & KEVRA_EXTCNF_CTRL_SWFLAG, 0u);
    }

    // Only VQT has the workaround; K1 itself is configured on any type.
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt2lan, kevra_phy_VZ133, WithPhy("vz133")));
    EXPECT_EQ(kevra_k1_gig_workaround_qk(&hw_, true), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());

    // A flag that is never granted: its status, and neither the PHY nor the interconnect touched.
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqtlan, kevra_phy_VZ134,
                                  WithPhy("vz134", {}, {{"semaphores", {{"swflag", {{"never_sticks", true}}}}}})));
    EXPECT_EQ(kevra_k1_gig_workaround_qk(&hw_, false), KEVRA_ERR_CONFIG);
    EXPECT_TRUE(WritesTo(0x0034).empty());
    EXPECT_EQ(Phy().Register(770, 19), 0x0000);
}

// A status without 0x1000 means autonegotiation is not complete, and nothing is written even
// though 0x0240 has the 1 Gb bit. Otherwise the low three bits of 0x0024 become 7 at 1 Gb and 3 at
// lower speeds: 0xF8 gives 0xFF or 0xFB.
TEST_F(KevraVthPowerBTest, Vqt2K1WorkaroundSetsTheInterconnectBySpeed) {
    struct Row {
        const char* name;
        UINT16 status;        // register 26
        UINT32 kmrn_written;  // 0x0024, read as 0x000000F8
        UINT16 lpi;           // 772.20, from 0x0000 or 0x0080
        UINT16 link_config;   // 770.17, from 0x0500
        bool touched;
    };
    const Row rows[] = {
        {"1 Gb", 0x1240, 0x000000FF, 0x0000, 0x0400, true},
        {"100 Mb", 0x1140, 0x000000FB, 0x0080, 0x0500, true},
        {"10 Mb", 0x1040, 0x000000FB, 0x0080, 0x0500, true},
        {"autonegotiation not complete", 0x0240, 0, 0x0080, 0x0500, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Bit 7 starts opposite to the expected result, set for 1 Gb and clear for the slower
        // speeds, so a routine that wrote nothing would fail the row.
        const UINT16 lpi_before = (row.status & 0x0200) != 0 ? 0x0080 : 0x0000;
        ASSERT_NO_FATAL_FAILURE(Setup(
            kevra_vqt2lan, kevra_phy_VZ133,
            WithPhy("vz133",
                    {{"registers",
                      {{"26", row.status}, {"772.20", row.touched ? lpi_before : 0x0080}, {"770.17", 0x0500}}}})));
        // The read is scripted to a fixed base, so the check uses the recorded write and not the
        // register.
        scripts_[0x0024] = [] { return 0x000000F8u; };

        EXPECT_EQ(kevra_k1_workaround_zr(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(0x0024), row.touched ? std::vector<UINT32>{row.kmrn_written} : std::vector<UINT32>{});
        EXPECT_EQ(Phy().Register(772, 20), row.lpi);
        EXPECT_EQ(Phy().Register(770, 17), row.link_config);
    }
}

// Both LPI enables are cleared first, so 0x6001 falls to 0x0001 when EEE is disabled. A speed is
// then enabled if both sides have its bit: 0x0004 for 1 Gb turns on 0x4000, and 0x0002 for 100 Mb
// turns on 0x2000.
TEST_F(KevraVthPowerBTest, EeeNegotiatesLpiFromBothSidesAndAlwaysClearsThePcsStatus) {
    struct Row {
        const char* name;
        const char* kind;
        kevra_phy_type phy_type;
        const char* advertisement;
        const char* partner;
        const char* pcs;
        BOOLEAN disabled;
        // Bit 8 is the partner's 100 Mb full duplex ability. Without it the 100 Mb enable stays
        // off and 0x0002 is dropped from the stored partner ability, so 0x0006 becomes 0x0004.
        UINT16 partner_100_full;  // register 5
        UINT16 lpi;               // 772.20 from 0x6001
        // The starting 0x1234 survives when EEE is disabled, because the partner's word is not
        // stored then.
        UINT16 lp_ability;        // from 0x1234
    };
    const Row rows[] = {
        {"VZ135 disabled", "vz135", kevra_phy_VZ135, "0x040E", "0x040F", "0x182E", true, 0x0100, 0x0001, 0x1234},
        {"VZ135 both speeds", "vz135", kevra_phy_VZ135, "0x040E", "0x040F", "0x182E", false, 0x0100, 0x6001, 0x0006},
        {"vz131 without 100 full", "vz131", kevra_phy_vz131, "0x8001", "0x8002", "0x9401", false, 0x0000, 0x4001,
         0x0004},
        {"vz131 disabled", "vz131", kevra_phy_vz131, "0x8001", "0x8002", "0x9401", true, 0x0000, 0x0001, 0x1234},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Setup(
            kevra_vqt_kmo, row.phy_type,
            WithPhy(row.kind, {{"registers", {{"772.20", 0x6001}, {"5", row.partner_100_full}}},
                               {"emi", {{row.advertisement, 0x0006}, {row.partner, 0x0006}, {row.pcs, 0x00FF}}}})));
        hw_.dev_spec.vth8lan.eee_disable = row.disabled;
        hw_.dev_spec.vth8lan.eee_lp_ability = 0x1234;

        EXPECT_EQ(kevra_set_eee_vqtlan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Phy().Register(772, 20), row.lpi);
        EXPECT_EQ(hw_.dev_spec.vth8lan.eee_lp_ability, row.lp_ability);
        // Base 16 accepts the 0x prefix, so one string serves as option key and as address. The
        // disabled rows expect 0 too, so this step must stay outside the eee_disable check.
        EXPECT_EQ(Phy().Emi(static_cast<uint16_t>(std::stoul(row.pcs, nullptr, 16))), 0x0000);
    }

    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt_kmo, kevra_phy_VZ133, WithPhy("vz133")));
    EXPECT_EQ(kevra_set_eee_vqtlan(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
}

// Bit 2 follows active. Bit 10 is added when FWSM has 0x0040, the sign that PHY resets are
// allowed, and is not taken away otherwise: in the last row 0x0405 loses bit 2 but keeps the
// 0x0400 it came with.
TEST_F(KevraVthPowerBTest, VqtLpluSetsBit2AndBit10OnlyWhereResetsAreAllowed) {
    struct Row {
        BOOLEAN active;
        UINT32 fwsm;
        UINT16 before;
        UINT16 after;
    };
    const Row rows[] = {
        {true, 0x0040, 0x0001, 0x0405},
        {true, 0x0000, 0x0001, 0x0005},
        {false, 0x0040, 0x0005, 0x0401},
        {false, 0x0000, 0x0405, 0x0401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "active " << int{row.active} << " FWSM " << row.fwsm);
        ASSERT_NO_FATAL_FAILURE(Setup(
            kevra_vqt2lan, kevra_phy_VZ133,
            WithPhy("vz133", {{"registers", {{"768.25", row.before}}}}, {{"registers", {{"0x5B54", row.fwsm}}}})));
        EXPECT_EQ(kevra_set_lplu_state_vqtlan(&hw_, row.active), KEVRA_SUCCESS);
        EXPECT_EQ(Phy().Register(768, 25), row.after);
    }
}

// In register 0x0F10 bit 1 is the D0 setting and bit 2 the D3 one; other bits are kept, so 0x0040
// becomes 0x0042. On YDK3, turning it on clears SmartSpeed, bit 7 of PHY register 16. Turning it
// off sets or clears that bit by smart_speed, and the default leaves it alone.
TEST_F(KevraVthPowerBTest, VthLpluInD0AndD3) {
    struct Row {
        const char* name;
        bool d3;
        kevra_mac_type type;
        kevra_phy_type phy_type;
        kevra_smart_speed smart_speed;
        // Matters only when D3 is turned on: 0x002F, 0x000F and 0x0003 go ahead, while 1 Gb only
        // (0x0020) and 100 full only (0x0008) change nothing and still return success. Turning D3
        // off ignores it, as the last row shows.
        UINT16 advertised;
        BOOLEAN active;
        UINT32 phy_ctrl_before;
        UINT16 port_before;  // register 16
        std::vector<UINT32> phy_ctrl_writes;
        UINT16 port_after;
        // VTH8 with YDK3 gets a pulse when the setting goes on: bit 12 is set and cleared again,
        // so 0x0001 gives the two stores 0x1001 and 0x0001. VTH9 gets none.
        std::vector<UINT16> downshift;  // Jaltor 3 stores, from 0x0001
    };
    const Row rows[] = {
        {"D0 OXU", false, kevra_vth8lan, kevra_phy_oxu, kevra_smart_speed_on, 0x002F, true, 0, 0x0080, {}, 0x0080, {}},
        {"D0 VTH8 YDK3 on",
         false,
         kevra_vth8lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_on,
         0x002F,
         true,
         0x0040,
         0x0081,
         {0x0042},
         0x0001,
         {0x1001, 0x0001}},
        {"D0 VTH9 YDK3 on",
         false,
         kevra_vth9lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_on,
         0x002F,
         true,
         0,
         0x0080,
         {0x0002},
         0x0000,
         {}},
        {"D0 YDK3 off, SmartSpeed on",
         false,
         kevra_vth9lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_on,
         0x002F,
         false,
         0x0006,
         0x0001,
         {0x0004},
         0x0081,
         {}},
        {"D0 YDK3 off, SmartSpeed off",
         false,
         kevra_vth9lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_off,
         0x002F,
         false,
         0x0002,
         0x0081,
         {0x0000},
         0x0001,
         {}},
        {"D0 YDK3 off, SmartSpeed default",
         false,
         kevra_vth9lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_default,
         0x002F,
         false,
         0x0002,
         0x0081,
         {0x0000},
         0x0081,
         {}},
        {"D0 WY on",
         false,
         kevra_vth10lan,
         kevra_phy_wy,
         kevra_smart_speed_on,
         0x002F,
         true,
         0,
         0x0080,
         {0x0002},
         0x0080,
         {}},
        {"D3 OXU on, all speeds",
         true,
         kevra_vth8lan,
         kevra_phy_oxu,
         kevra_smart_speed_on,
         0x002F,
         true,
         0,
         0x0080,
         {0x0004},
         0x0080,
         {}},
        {"D3 VTH8 YDK3 on, 10 only",
         true,
         kevra_vth8lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_on,
         0x0003,
         true,
         0,
         0x0080,
         {0x0004},
         0x0000,
         {0x1001, 0x0001}},
        {"D3 on, all but 1 Gb",
         true,
         kevra_vth9lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_on,
         0x000F,
         true,
         0,
         0x0080,
         {0x0004},
         0x0000,
         {}},
        {"D3 on, 1 Gb only",
         true,
         kevra_vth8lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_on,
         0x0020,
         true,
         0,
         0x0080,
         {},
         0x0080,
         {}},
        {"D3 on, 100 full only",
         true,
         kevra_vth9lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_on,
         0x0008,
         true,
         0,
         0x0080,
         {},
         0x0080,
         {}},
        {"D3 off, 1 Gb only",
         true,
         kevra_vth9lan,
         kevra_phy_ydk_3,
         kevra_smart_speed_off,
         0x0020,
         false,
         0x0006,
         0x0080,
         {0x0002},
         0x0000,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json options = {{"registers", {{"0x0F10", row.phy_ctrl_before}}},
                        {"phy", {{"jaltor", {{"registers", {{"3", 1}}}}}}}};
        ASSERT_NO_FATAL_FAILURE(SetupFake(row.type, row.phy_type, options));
        hw_.phy.smart_speed = row.smart_speed;
        hw_.phy.autoneg_advertised = row.advertised;
        // Seeded for each row, since the map still holds what the previous row left here.
        g_fake_phy[16] = row.port_before;

        const INT32 status = row.d3 ? kevra_set_d3_lplu_state_vth8lan(&hw_, row.active)
                                    : kevra_set_d0_lplu_state_vth8lan(&hw_, row.active);
        EXPECT_EQ(status, KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(0x0F10), row.phy_ctrl_writes);
        EXPECT_EQ(g_fake_phy[16], row.port_after);
        EXPECT_EQ(JaltorStores(3), row.downshift);
    }
}

// Runs at most two passes. A pass adds 0x0048 to 0x0F10, puts 2 in bits 8 and 9 of 776.18 (0x0F00
// becomes 0x0E00) and reads that back. If it did not take, the first pass resets the PHY through
// bit 31 of register 0x0000 and tries again; the second gives up without another reset.
TEST_F(KevraVthPowerBTest, Ydk3PowerDownResetsThePhyOnceWhenTheRegulatorStaysOn) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        kevra_phy_type phy_type;
        bool stuck;
        std::vector<UINT32> phy_ctrl_writes;  // from 0x0001
        std::vector<UINT32> ctrl_writes;      // from 0x00000040
        UINT16 power_gate;                    // 776.18 from 0x0F00
        size_t downshifts;
    };
    const Row rows[] = {
        {"takes it", kevra_vth8lan, kevra_phy_ydk_3, false, {0x0049}, {}, 0x0E00, 1},
        {"refuses", kevra_vth9lan, kevra_phy_ydk_3, true, {0x0049, 0x0049}, {0x80000040}, 0x0F00, 0},
        {"not YDK3", kevra_vth8lan, kevra_phy_wy, false, {}, {}, 0x0F00, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(
            SetupFake(row.type, row.phy_type, {{"registers", {{"0x0F10", 0x0001}, {"0x0000", 0x00000040}}}}));
        g_fake_phy[PhyOffset(776, 18)] = 0x0F00;
        // The register stays stuck for the rows after this one, so a new row that needs it
        // writable must come earlier or erase it.
        if (row.stuck) g_fake_stuck.insert(PhyOffset(776, 18));

        kevra_ydk3_phy_powerdown_workaround_vth8lan(&hw_);
        // The PHY reset bit of the model clears itself; the value written is what counts.
        std::vector<UINT32> phy_ctrl = WritesTo(0x0F10);
        EXPECT_EQ(phy_ctrl.size(), row.phy_ctrl_writes.size());
        if (!phy_ctrl.empty()) {
            EXPECT_EQ(phy_ctrl.front(), 0x0049u);
        }
        EXPECT_EQ(WritesTo(0x0000), row.ctrl_writes);
        EXPECT_EQ(g_fake_phy[PhyOffset(776, 18)], row.power_gate);
        // One downshift makes two stores, bit 12 set and then cleared.
        EXPECT_EQ(JaltorStores(3).size(), 2 * row.downshifts);
    }
}

// VZ133 up to revision 2 gets 0x0444 written outright, so the seeded bit 0 is lost. Revision 3 and
// the other PHY type keep 0x0001, and the call succeeds for them too.
TEST_F(KevraVthPowerBTest, QkPowerDownOnlyOnEarlyVz133Revisions) {
    struct Row {
        kevra_phy_type phy_type;
        UINT8 revision;
        UINT16 oem_bits;
    };
    const Row rows[] = {{kevra_phy_VZ133, 2, 0x0444},
                        {kevra_phy_VZ133, 0, 0x0444},
                        {kevra_phy_VZ133, 3, 0x0001},
                        {kevra_phy_VZ135, 1, 0x0001}};
    for (const Row& row : rows) {
        // Converted to int because a UINT8 would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "PHY " << row.phy_type << " revision " << int{row.revision});
        ASSERT_NO_FATAL_FAILURE(SetupFake(kevra_vqtlan, row.phy_type));
        hw_.revision_id = row.revision;
        g_fake_phy[PhyOffset(768, 25)] = 0x0001;
        EXPECT_EQ(kevra_qk_phy_powerdown_workaround_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(g_fake_phy[PhyOffset(768, 25)], row.oem_bits);
    }
}

// 0x0006 gains 0x0040 and becomes 0x0046. When EEE at 100 Mb is usable, the two low-power link-up
// bits 0x0006 go as well, leaving 0x0040, and 772.18 gains 0x0800 in their place.
TEST_F(KevraVthPowerBTest, SuspendPreparesTheVz131ForSx) {
    struct Row {
        const char* name;
        UINT32 fwsm;
        BOOLEAN eee_disable;
        // 100 full is bit 3 (0x0008), present in 0x002F and missing from 0x0027. Without it EEE at
        // 100 Mb does not count, though both sides hold its bit 0x0002.
        UINT16 autoneg_advertised;
        UINT32 phy_ctrl;  // written, from 0x0006
        UINT16 udov;      // 772.18 from 0x0001
        // This column and the next two change only when FWSM lacks 0x8000, that is without valid
        // firmware: 800.70 gains 0x0080, 769.28 gains 0x1000 and 772.26 loses 0x0010.
        UINT16 wakeup;    // 800.70 from 0x0001
        UINT16 fifo;      // 769.28 from 0x0001
        UINT16 pll;       // 772.26 from 0x0011
    };
    const Row rows[] = {
        {"100 Mb EEE, no firmware", 0x0000, false, 0x002F, 0x0040, 0x0801, 0x0081, 0x1001, 0x0001},
        {"firmware valid", 0x8000, false, 0x002F, 0x0040, 0x0801, 0x0001, 0x0001, 0x0011},
        {"EEE disabled", 0x0000, true, 0x002F, 0x0046, 0x0001, 0x0081, 0x1001, 0x0001},
        {"100 full not advertised", 0x0000, false, 0x0027, 0x0046, 0x0001, 0x0081, 0x1001, 0x0001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json phy = {{"registers", {{"772.18", 0x0001}, {"769.28", 0x0001}, {"772.26", 0x0011}, {"772.29", 0x0000}}},
                    {"wakeup", {{"70", 0x0001}}},
                    {"emi", {{"0x8001", 0x0002}}}};
        ASSERT_NO_FATAL_FAILURE(
            Setup(kevra_vqt_kmo, kevra_phy_vz131,
                  WithPhy("vz131", phy,
                          {{"registers", {{"0x0F10", 0x0006}, {"0x0010", 0x00000300}, {"0x5B54", row.fwsm}}}})));
        hw_.device_id = KEVRA_DEV_ID_VQT_KMO_CLKREQ_A;
        hw_.dev_spec.vth8lan.eee_disable = row.eee_disable;
        hw_.dev_spec.vth8lan.eee_lp_ability = 0x0002;
        hw_.phy.autoneg_advertised = row.autoneg_advertised;

        kevra_suspend_workarounds_vth8lan(&hw_);
        EXPECT_EQ(WritesTo(0x0010), std::vector<UINT32>{0x00000200});
        // An assertion that stops the test, because front on an empty vector is undefined.
        ASSERT_FALSE(WritesTo(0x0F10).empty());
        EXPECT_EQ(WritesTo(0x0F10).front(), row.phy_ctrl);
        EXPECT_EQ(Phy().Register(772, 18), row.udov);
        EXPECT_EQ(Phy().Wakeup(70), row.wakeup);
        EXPECT_EQ(Phy().Register(769, 28), row.fifo);
        EXPECT_EQ(Phy().Register(772, 26), row.pll);
        EXPECT_EQ(Phy().Register(772, 29), 0x0002);
        EXPECT_EQ(Reg(KEVRA_EXTCNF_CTRL) & KEVRA_EXTCNF_CTRL_SWFLAG, 0u);
    }
}

// The low-power link-up bit 0x0002 is kept here, so 0x0002 becomes 0x0042. VTH8 with YDK3 also
// gets the bit 12 pulse on interconnect register 3, this time from 0.
TEST_F(KevraVthPowerBTest, SuspendOfOlderTypesOnlyDisablesGigabit) {
    ASSERT_NO_FATAL_FAILURE(
        SetupFake(kevra_vth8lan, kevra_phy_ydk_3,
                  {{"registers", {{"0x0F10", 0x0002}}}, {"phy", {{"jaltor", {{"registers", {{"3", 0}}}}}}}}));
    kevra_suspend_workarounds_vth8lan(&hw_);
    EXPECT_EQ(WritesTo(0x0F10), std::vector<UINT32>{0x0042});
    EXPECT_EQ(JaltorStores(3), (std::vector<UINT16>{0x1000, 0x0000}));
    // Stricter than comparing values: a mere read would have added an entry.
    EXPECT_TRUE(g_fake_phy.empty());
}

TEST_F(KevraVthPowerBTest, ResumeBringsThePhyUpAndRestoresTheVz131) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        const char* kind;
        kevra_phy_type phy_type;
        UINT32 fwsm;
        UINT16 udov;    // 772.18 from 0x0801
        UINT16 pll;     // 772.26 from 0x0001
        UINT16 wakeup;  // 800.70 from 0x0081
        UINT16 halt;    // 772.29 from 0x0003
        std::vector<std::string> reports;
    };
    // FWSM has 0x0040 in the rows where the bring-up may go ahead. The last row lacks it, so the
    // power toggle is refused and the status -2 shows up in the second report.
    const Row rows[] = {
        {"VQT-kmo, no firmware", kevra_vqt_kmo, "vz131", kevra_phy_vz131, 0x0040, 0x0001, 0x0011, 0x0000, 0x0001, {}},
        {"VQT2, firmware valid", kevra_vqt2lan, "vz131", kevra_phy_vz131, 0x8040, 0x0001, 0x0001, 0x0081, 0x0001, {}},
        {"other PHY", kevra_vqt_kmo, "vz133", kevra_phy_VZ133, 0x0040, 0x0801, 0x0001, 0x0081, 0x0003, {}},
        {"older type", kevra_vth10lan, "vz131", kevra_phy_vz131, 0x0040, 0x0801, 0x0001, 0x0081, 0x0003, {}},
        {"bring-up blocked",
         kevra_vqt2lan,
         "vz131",
         kevra_phy_vz131,
         0x0000,
         0x0801,
         0x0001,
         0x0081,
         0x0003,
         {"kevra_init_phy_workarounds_vqtlan: Required LANPHYPC toggle blocked by ZELM\n",
          "kevra_resume_workarounds_vqtlan: Failed to init PHY flow ret_val=-2\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json phy = {{"registers", {{"772.18", 0x0801}, {"772.26", 0x0001}, {"772.29", 0x0003}}},
                    {"wakeup", {{"70", 0x0081}}}};
        // The blocked bring-up needs the power cycle: the PHY does not answer before it.
        if (row.fwsm == 0) phy["silent"] = "until_pulse";
        ASSERT_NO_FATAL_FAILURE(Prepare(
            row.type, WithPhy(row.kind, phy, {{"registers", {{"0x5B54", row.fwsm}}}, {"vth", json::object()}})));
        UseQkPhySlots(row.phy_type);
        // The PHY reset of the bring-up waits for the PHY through the family's configuration-done wait.
        hw_.phy.ops.get_cfg_done = kevra_get_cfg_done_vth8lan;
        hw_.phy.reset_delay_us = 100;

        kevra_resume_workarounds_vqtlan(&hw_);
        EXPECT_EQ(Phy().Register(772, 18), row.udov);
        EXPECT_EQ(Phy().Register(772, 26), row.pll);
        EXPECT_EQ(Phy().Wakeup(70), row.wakeup);
        EXPECT_EQ(Phy().Register(772, 29), row.halt);
        EXPECT_EQ(Reports(), row.reports);
        // Holds for the failed bring-up too, so an early return must not keep the flag.
        EXPECT_EQ(Reg(KEVRA_EXTCNF_CTRL) & KEVRA_EXTCNF_CTRL_SWFLAG, 0u);
        if (row.type == kevra_vth10lan) {
            // The type is checked before the bring-up, so an older MAC sees no register access at
            // all.
            EXPECT_TRUE(accesses_.empty());
        }
    }
}

}  // namespace
