// The VZ107/VZ108 PHY tuning against the simulated controller: the cable table, the cable length, the
// initialisation script and fuse adjustment, the DSP and FFE adjustment inside their bracket, D3 low-power link-up,
// the TTL workaround, the VZ108 transmit FIFO workaround and the accessors.
#include "tovi/adapters/module0/kevra_VZ107.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_VZ107_test_support.h"

namespace {

using sim::description::json;

// The FIFO test presets this register to 0x10A, expects 0x108 (bit 1 cleared) while the FIFO
// pointers move, and 0x10A again at the end.
constexpr UINT32 kTctl = 0x0400;

// A test describes the controller as JSON, runs one tuning routine, then judges it by the log of
// register accesses and the state left in Spec(). Both helpers below start from a fresh family and
// binding, so the result of an earlier scenario cannot satisfy a later expectation.
class KevraVZ107TuningTest : public kevra_test::VZ107Test {
protected:
    // An empty description is enough for tests that look at hw_ fields alone, such as the accessor
    // test; tests that need register contents bind their own over it.
    KevraVZ107TuningTest() { Bind("{}"); }

    // The first revision of VZ108 with the script on and 0x20D0/0x20D1 reading these; the script run.
    std::vector<PhyAccess> FuseRun(unsigned fused, unsigned control = 0) {
        Family(kevra_VZ108);
        // Description keys are decimal page and register, and the offset is page * 32 + register:
        // 262.16 is 262 * 32 + 16 = 0x20D0, 262.17 is 0x20D1.
        BindYdk({{"registers", {{"262.16", fused}, {"262.17", control}}}});
        // The fuse adjustment runs as part of the script, and the script does nothing while this
        // flag is off.
        Spec().phy_init_script = TRUE;
        EXPECT_EQ(kevra_phy_init_script_VZ107(&hw_), KEVRA_SUCCESS);
        std::vector<PhyAccess> fuse = PhyWrites();
        // Drops the script's other writes. The order of those kept is unchanged, so callers can
        // also check that 0x20DC is written before 0x20DE.
        std::erase_if(fuse, [](const PhyAccess& a) { return a.offset != 0x20DC && a.offset != 0x20DE; });
        return fuse;
    }
    // A 1000 Mb/s link with these signal levels and registers, on the second revision.
    void LinkAt1000(std::initializer_list<unsigned> levels, json registers = json::object(),
                    json values = json::object()) {
        Family(kevra_VZ107_rev_2);
        json phyRegisters = Levels(levels);
        // The caller's registers are merged over the signal levels; on an equal key the caller's
        // value wins.
        phyRegisters.update(registers);
        // Has to differ from 0x0003, the value the bracket writes here, or a missing restore would
        // not show in the log.
        phyRegisters["378.27"] = "0x0A0A";  // 0x2F5B (page 0x17A, register 27) before a change
        json phy = {{"registers", phyRegisters}};
        // A "values" entry makes a register return a sequence of readings instead of one fixed
        // content. The idle error test relies on the last reading repeating: {0, 5, 0} has to
        // serve 101 reads.
        if (!values.empty()) phy["values"] = values;
        BindYdk(phy, {{"link", {{"speed", 1000}}}});
    }
};

// ---- cable length --------------------------------------------------------------------------------------

TEST(KevraVZ107CableTable, IsTheStepFunction) {
    // Maps a length to the number of table entries that hold it; the counts add up to the 128
    // entries.
    const std::map<UINT16, size_t> counts = {{5, 17}, {10, 7}, {20, 5}, {25, 7}, {30, 4},   {40, 9},   {50, 7},
                                             {60, 9}, {70, 6}, {80, 6}, {90, 9}, {100, 14}, {110, 18}, {120, 10}};
    const auto& table = kevra_VZ107_cable_length_table;
    ASSERT_EQ(table.size(), 128u);
    std::map<UINT16, size_t> seen;
    for (const UINT16 length : table) ++seen[length];
    EXPECT_EQ(seen, counts);
    // Sorted order and the counts together fix the whole table: 17 entries of 5 fill indexes 0 to
    // 16, so index 17 has to be the first 10. The single lookups below spell out a few of these
    // edges.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_EQ(table[16], 5);
    EXPECT_EQ(table[17], 10);
    EXPECT_EQ(table[46], 40);
    EXPECT_EQ(table[60], 60);
    EXPECT_EQ(table[127], 120);
}

TEST_F(KevraVZ107TuningTest, CableLengthFromTheFourSignalLevels) {
    const struct {
        std::initializer_list<unsigned> levels;
        // The bounds lie 10 either side of a table length and the length is their middle, rounded
        // down. Level 1 has table length 5: the lower bound stops at 0 instead of -5, the upper is
        // 15, and (0 + 15) / 2 gives 7.
        UINT16 min, max, length;
    } rows[] = {{{60, 60, 60, 60}, 50, 70, 60},
                {{30, 40, 50, 50}, 30, 50, 40},
                {{1, 1, 1, 1}, 0, 15, 7},
                {{126, 126, 126, 126}, 110, 130, 120}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        Family(kevra_VZ107);
        BindYdk({{"registers", Levels(row.levels)}});
        EXPECT_EQ(kevra_get_cable_length_ydk_VZ107(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.phy.min_cable_length, row.min);
        EXPECT_EQ(hw_.phy.max_cable_length, row.max);
        EXPECT_EQ(hw_.phy.cable_length, row.length);
    }
    // A level out of range, in any pair: -2 and the fields as they were.
    for (const auto& levels : {std::initializer_list<unsigned>{60, 0, 60, 60}, {60, 60, 60, 127}}) {
        Family(kevra_VZ107);
        BindYdk({{"registers", Levels(levels)}});
        // Marker values: a routine that stored a result before it had checked all four levels
        // would overwrite them. The rejected levels are 0 and 127, while 126 is still accepted in
        // the rows above.
        hw_.phy.min_cable_length = 1;
        hw_.phy.max_cable_length = 2;
        hw_.phy.cable_length = 3;
        EXPECT_EQ(kevra_get_cable_length_ydk_VZ107(&hw_), KEVRA_ERR_PHY);
        EXPECT_EQ(hw_.phy.min_cable_length, 1);
        EXPECT_EQ(hw_.phy.max_cable_length, 2);
        EXPECT_EQ(hw_.phy.cable_length, 3);
    }
}

// ---- initialisation script -----------------------------------------------------------------------------

TEST_F(KevraVZ107TuningTest, ScriptOfEachRevision) {
    // The tuning writes sit in a bracket: 0x2F5B is set to 0x0003 and register 0 to 0x0140 before
    // them, then register 0 gets 0x3300 and 0x2F5B its old value back. The order is part of the
    // expectation.
    const std::vector<PhyAccess> first = {{'W', 0x2F5B, 0x0003}, {'W', 0x0000, 0x0140}, {'W', 0x1F95, 0x0001},
                                          {'W', 0x1F71, 0xBD21}, {'W', 0x1F79, 0x0018}, {'W', 0x1F30, 0x1600},
                                          {'W', 0x1F31, 0x0014}, {'W', 0x1F32, 0x161C}, {'W', 0x1F94, 0x0003},
                                          {'W', 0x1F96, 0x003F}, {'W', 0x2010, 0x0008}, {'W', 0x0000, 0x3300},
                                          {'W', 0x2F5B, 0x0A0A}};
    // The same bracket around a single tuning write, for the second revisions of both types.
    const std::vector<PhyAccess> second = {{'W', 0x2F5B, 0x0003},
                                           {'W', 0x0000, 0x0140},
                                           {'W', 0x1F73, 0x0099},
                                           {'W', 0x0000, 0x3300},
                                           {'W', 0x2F5B, 0x0A0A}};
    // VZ108's first revision is absent because its script also trims the fuses;
    // FuseAdjustmentOnVZ108 covers that part.
    for (const kevra_mac_type type : {kevra_VZ107, kevra_VZ107_rev_2, kevra_VZ108_rev_2}) {
        SCOPED_TRACE(type);
        Family(type);
        BindYdk({{"registers", {{"378.27", "0x0A0A"}}}});
        const uint64_t start = NowUs();
        // Off: nothing at all.
        EXPECT_EQ(kevra_phy_init_script_VZ107(&hw_), KEVRA_SUCCESS);
        // Checks the complete access log, so even a stray read with the script off would fail
        // here.
        EXPECT_TRUE(accesses_.empty());
        kevra_init_script_state_VZ107(&hw_, TRUE);
        EXPECT_EQ(kevra_phy_init_script_VZ107(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(PhyWrites(), type == kevra_VZ107 ? first : second);
        // One read saves the old value. A second read taken inside the bracket would pick up
        // 0x0003 and restore that instead.
        EXPECT_EQ(PhyReadsOf(0x2F5B), 1u);
        // The script's waits add up to at least 65 ms, counted from before the run that was
        // switched off.
        EXPECT_GE(NowUs() - start, 65'000u);
    }
    // A failing PHY: the first read's status, the script still tried.
    Family(kevra_VZ107);
    BindJson({{"phy", {{"phys", json::array({{{"address", 1}, {"kind", "ydk"}}})}, {"mdic", {{"error", true}}}}}});
    (void)kevra_init_phy_params_VZ107(&hw_);
    kevra_init_script_state_VZ107(&hw_, TRUE);
    // Clears the accesses made by set-up, so that the expectation on register 0 sees the script's
    // own writes alone.
    Forget();
    EXPECT_EQ(kevra_phy_init_script_VZ107(&hw_), KEVRA_ERR_PHY);
    // Writes that fail are still logged. Both ends of the bracket appear, so an early error does
    // not cut the script short.
    EXPECT_EQ(PhyWritesTo(0x0000), (std::vector<UINT16>{0x0140, 0x3300}));
}

TEST_F(KevraVZ107TuningTest, FuseAdjustmentOnVZ108) {
    // The word splits into kept top bits, a fine part (mask 0xF80) and a coarse part (mask 0x70).
    // 0x1A50 is 0x1000 + 0xA00 + 0x50; above coarse 0x40 the coarse part drops by 0x10 and the
    // fine part by 0x80, giving 0x1000 + 0x980 + 0x40 = 0x19C0. At coarse 0x40 exactly, the fine
    // part alone drops, by 0x500.
    const struct {
        unsigned fused;
        UINT16 written;
    } rows[] = {
        {0x1A50, 0x19C0},  // coarse 0x50 to 0x40, fine 0xA00 to 0x980
        {0x0640, 0x0140},  // coarse 0x40: fine 0x600 to 0x100
        {0x0140, 0x0040},  // fine 0x100 would go below 0: stops at 0
        {0x2060, 0x2050},  // coarse above the middle, fine 0: stays 0
        {0x0F30, 0x0F30},  // coarse below the middle: as fused
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fused);
        // The trimmed word is written even when it equals the fused one, as in the last row, and
        // 0x20DE follows it.
        EXPECT_EQ(FuseRun(row.fused), (std::vector<PhyAccess>{{'W', 0x20DC, row.written}, {'W', 0x20DE, 0x0002}}));
    }
    // 0x20D1 bit 8: nothing read of 0x20D0, nothing written.
    EXPECT_TRUE(FuseRun(0x1A50, 0x0100).empty());
    EXPECT_EQ(PhyReadsOf(0x20D0), 0u);
    // Only the first revision of VZ108 has the fuses trimmed.
    Family(kevra_VZ108_rev_2);
    BindYdk({{"registers", {{"262.16", 0x1A50}}}});
    kevra_init_script_state_VZ107(&hw_, TRUE);
    kevra_phy_init_script_VZ107(&hw_);
    // The script does run on this type, yet not even the control word is read: the type is decided
    // before any fuse access.
    EXPECT_EQ(PhyReadsOf(0x20D1), 0u);
    EXPECT_TRUE(PhyWritesTo(0x20DC).empty());
}

// ---- DSP and FFE adjustment ----------------------------------------------------------------------------

TEST_F(KevraVZ107TuningTest, DspActivatedOnALongCableAndResetAtLinkDownInsideTheBracket) {
    // The four registers carry different settings of bits 14 and 15 over distinct low bits.
    // Activation must clear the two top bits and keep the rest: 0xC123 becomes 0x0123, and 0x0003
    // is written back unchanged.
    LinkAt1000({60, 60, 60, 60},
               {{"139.17", "0xC123"}, {"147.17", "0x4001"}, {"163.17", "0x8002"}, {"195.17", "0x0003"}});
    Spec().dsp_config = kevra_dsp_config_enabled;
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().dsp_config, kevra_dsp_config_activated);
    // Activation at link up writes the four registers directly, without the bracket around
    // register 0 that link down needs.
    EXPECT_EQ(PhyWrites(),
              (std::vector<PhyAccess>{
                  {'W', 0x1171, 0x0123}, {'W', 0x1271, 0x0001}, {'W', 0x1471, 0x0002}, {'W', 0x1871, 0x0003}}));
    // A second link up changes nothing more.
    Forget();
    // The state is already activated, so this call has nothing left to do. Forget() clears the log
    // but leaves Spec() as it was.
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_TRUE(PhyWritesTo(0x1171).empty());

    Forget();
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, FALSE), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().dsp_config, kevra_dsp_config_enabled);
    // Link down sets bit 15 in each of the four registers, 0x0123 to 0x8123, this time inside the
    // bracket; 0x2F5B ends with the value seeded by LinkAt1000.
    EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{{'W', 0x2F5B, 0x0003},
                                                   {'W', 0x0000, 0x0140},
                                                   {'W', 0x1171, 0x8123},
                                                   {'W', 0x1271, 0x8001},
                                                   {'W', 0x1471, 0x8002},
                                                   {'W', 0x1871, 0x8003},
                                                   {'W', 0x0000, 0x3300},
                                                   {'W', 0x2F5B, 0x0A0A}}));
    // The waits inside the bracket take at least 40 ms.
    EXPECT_GE(NowUs() - start, 40'000u);
    // Nothing activated: link down writes nothing.
    Forget();
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, FALSE), KEVRA_SUCCESS);
    EXPECT_TRUE(PhyAccesses().empty());
}

TEST_F(KevraVZ107TuningTest, DspStaysOnAShortCableAtOtherSpeedsAndWhenDisabled) {
    LinkAt1000({30, 40, 50, 50});
    Spec().dsp_config = kevra_dsp_config_enabled;
    // On a short cable an enabled FFE would start the idle error scan, and that could write
    // 0x1F35. Blocking it leaves the DSP decision as the one thing under test.
    Spec().ffe_config = kevra_ffe_config_blocked;
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().dsp_config, kevra_dsp_config_enabled);
    EXPECT_TRUE(PhyWrites().empty());

    LinkAt1000({60, 60, 60, 60});
    Spec().dsp_config = kevra_dsp_config_disabled;
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().dsp_config, kevra_dsp_config_disabled);
    EXPECT_TRUE(PhyWrites().empty());

    Family(kevra_VZ107_rev_2);
    BindYdk({{"registers", Levels({60, 60, 60, 60})}}, {{"link", {{"speed", 100}}}});
    Spec().dsp_config = kevra_dsp_config_enabled;
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_SUCCESS);
    // Below 1000 Mb/s the routine returns before it measures the cable: no read is logged, not
    // just no write.
    EXPECT_TRUE(PhyAccesses().empty());
}

TEST_F(KevraVZ107TuningTest, LinkUpFailuresAreReturned) {
    LinkAt1000({60, 60, 60, 60});
    // Returns a code that the PHY paths do not use, so the expectation shows it is passed on
    // unchanged.
    hw_.mac.ops.get_link_up_info = [](kevra_hw*, UINT16*, UINT16*) { return KEVRA_ERR_CONFIG; };
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_ERR_CONFIG);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "kevra_config_dsp_after_link_change_VZ107: Error getting link speed and duplex\n"});
    // A bad signal level: the cable length's -2, the DSP left.
    LinkAt1000({60, 60, 0, 60});
    Spec().dsp_config = kevra_dsp_config_enabled;
    // The third pair reads 0. The new binding has to have put the real link query back, or this
    // call would return KEVRA_ERR_CONFIG again.
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_ERR_PHY);
    EXPECT_EQ(Spec().dsp_config, kevra_dsp_config_enabled);
}

TEST_F(KevraVZ107TuningTest, FfeActiveAfterSixIdleErrorsOnAShortCableAndDefaultAtLinkDown) {
    // Key 10 is PHY register 0x000A, the idle error count. The second reading, 6, is above the
    // limit of 5, so the scan ends after two reads.
    LinkAt1000({30, 40, 50, 50}, json::object(), {{"10", {0, 6}}});
    Spec().ffe_config = kevra_ffe_config_enabled;
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().ffe_config, kevra_ffe_config_active);
    EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{{'W', 0x1F35, 0x0069}}));
    EXPECT_EQ(PhyReadsOf(0x000A), 2u);

    Forget();
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, FALSE), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().ffe_config, kevra_ffe_config_enabled);
    // The default goes back through the same bracket that the DSP reset uses, whereas the
    // activation above was one bare write.
    EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{{'W', 0x2F5B, 0x0003},
                                                   {'W', 0x0000, 0x0140},
                                                   {'W', 0x1F35, 0x002A},
                                                   {'W', 0x0000, 0x3300},
                                                   {'W', 0x2F5B, 0x0A0A}}));
}

TEST_F(KevraVZ107TuningTest, AFailedFfeWriteLeavesTheStateForTheNextLinkUp) {
    Family(kevra_VZ107_rev_2);
    json registers = Levels({30, 40, 50, 50});
    registers["378.27"] = "0x0A0A";
    const json phy = {
        {"address", 1}, {"kind", "ydk"}, {"id", PHYID_YDK2}, {"registers", registers}, {"values", {{"10", {0, 6}}}}};
    // Page 249 * 32 + 21 = 0x1F35. The entry fails writes to this one register, so the link query,
    // the cable measurement and the scan still work and the FFE write is the first thing to go
    // wrong.
    const json fail = json::array({{{"page", 249}, {"register", 21}, {"direction", "write"}}});  // 0x1F35
    BindJson({{"phy", {{"phys", json::array({phy})}, {"mdic", {{"fail", fail}}}}}, {"link", {{"speed", 1000}}}});
    // An ASSERT, because without an identified PHY the link-up call below would test nothing of
    // the FFE.
    ASSERT_EQ(kevra_init_phy_params_VZ107(&hw_), KEVRA_SUCCESS);
    Spec().ffe_config = kevra_ffe_config_enabled;
    EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_ERR_PHY);
    // Marked active without the write having landed, the state would make the next link up skip
    // the scan and leave the register at its old setting.
    EXPECT_EQ(Spec().ffe_config, kevra_ffe_config_enabled);
}

TEST_F(KevraVZ107TuningTest, IdleErrorScanLengthensOnceAnErrorIsSeen) {
    // The first read comes before the first 1 ms wait and one read follows each wait, so 20 ms
    // take 21 reads and 100 ms take 101. The scan ends early once the counts add up to more than
    // 5: 3 + 3 = 6 at the fifth read, while a total of exactly 5 runs to the end.
    const struct {
        std::vector<unsigned> counts;
        size_t reads;
    } rows[] = {
        {{0, 0}, 21},      // 20 ms without an error
        {{0, 5, 0}, 101},  // one sighting: 100 ms
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}, 101},  // 5 in all
        {{0, 0, 0, 3, 3}, 5},  // more than 5 over two reads
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reads);
        LinkAt1000({30, 40, 50, 50}, json::object(), {{"10", row.counts}});
        Spec().ffe_config = kevra_ffe_config_enabled;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_config_dsp_after_link_change_VZ107(&hw_, TRUE), KEVRA_SUCCESS);
        EXPECT_EQ(PhyReadsOf(0x000A), row.reads);
        // The row with five reads is the one that crosses the limit, so the number of reads
        // doubles as the expected outcome.
        EXPECT_EQ(Spec().ffe_config, row.reads == 5 ? kevra_ffe_config_active : kevra_ffe_config_enabled);
        // One wait fewer than there are reads: 21 reads mean at least 20,000 microseconds.
        EXPECT_GE(NowUs() - start, (row.reads - 1) * 1000u);
    }
}

// ---- D3 low-power link-up ------------------------------------------------------------------------------

TEST_F(KevraVZ107TuningTest, D3LowPowerLinkUpBitByRevision) {
    // Bit 4 of register 20 is the low-power link-up, bit 7 of register 16 SmartSpeed. Activation
    // sets the first and clears the second, whatever SmartSpeed setting is asked for, but not for
    // an advertisement of 0x01. Deactivation clears bit 4 and lets the setting decide: on sets bit
    // 7, off clears it, default leaves it.
    const struct {
        BOOLEAN active;
        UINT16 advertised;
        kevra_smart_speed smart;
        UINT16 reg20, reg16;
    } rows[] = {
        {TRUE, 0x2F, kevra_smart_speed_default, 0x0011, 0x0001},  {TRUE, 0x0F, kevra_smart_speed_on, 0x0011, 0x0001},
        {TRUE, 0x01, kevra_smart_speed_default, 0x0001, 0x0081},  // unchanged
        {FALSE, 0x2F, kevra_smart_speed_on, 0x0001, 0x0081},      {FALSE, 0x2F, kevra_smart_speed_off, 0x0001, 0x0001},
        {FALSE, 0x2F, kevra_smart_speed_default, 0x0001, 0x0081},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.active) + " " + std::to_string(row.advertised) + " " +
                     std::to_string(row.smart));
        Family(kevra_VZ108_rev_2);
        // Starting from the state opposite to the one asked for.
        BindYdk({{"registers", {{"20", row.active ? "0x0001" : "0x0011"}, {"16", "0x0081"}, {"25", "0x0004"}}}});
        hw_.phy.autoneg_advertised = row.advertised;
        hw_.phy.smart_speed = row.smart;
        EXPECT_EQ(kevra_set_d3_lplu_state_VZ107(&hw_, row.active), KEVRA_SUCCESS);
        EXPECT_EQ(PhyRegister(20), row.reg20);
        EXPECT_EQ(PhyRegister(16), row.reg16);
        // Seeded with bit 2 set, so both setting and clearing that bit by mistake would be noticed
        // on the second revision.
        EXPECT_EQ(PhyRegister(25), 0x0004);
    }
    // The first revisions: register 25 bit 2.
    Family(kevra_VZ107);
    BindYdk({{"registers", {{"20", "0x0001"}, {"16", "0x0081"}}}});
    hw_.phy.autoneg_advertised = 0x2F;
    EXPECT_EQ(kevra_set_d3_lplu_state_VZ107(&hw_, TRUE), KEVRA_SUCCESS);
    // Register 25 was not seeded, so its bit 2 comes from this call; register 20 has to keep its
    // value on the first revisions.
    EXPECT_EQ(PhyRegister(25), 0x0004);
    EXPECT_EQ(PhyRegister(20), 0x0001);
    EXPECT_EQ(PhyRegister(16), 0x0001);
}

// ---- TTL workaround ------------------------------------------------------------------------------------

TEST_F(KevraVZ107TuningTest, TtlStepsWhileAParallelDetectionFaultKeepsTheLinkDown) {
    Family(kevra_VZ108);
    BindYdk({{"registers", {{"6", "0x0010"}}}});
    EXPECT_FALSE(kevra_ttl_workaround_enabled_VZ107(&hw_));
    // Off: nothing.
    EXPECT_EQ(kevra_ydk_ttl_workaround_VZ108(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(PhyAccesses().empty());

    kevra_set_ttl_workaround_state_VZ107(&hw_, TRUE);
    EXPECT_TRUE(kevra_ttl_workaround_enabled_VZ107(&hw_));
    std::vector<UINT16> written;
    std::vector<UINT16> counters;
    // Twelve calls cover one full sequence of eleven and the start of the next.
    for (int step = 0; step < 12; ++step) {
        EXPECT_EQ(kevra_ydk_ttl_workaround_VZ108(&hw_), KEVRA_SUCCESS);
        counters.push_back(Spec().dsp_reset_counter);
    }
    // The first call finds the fault, writes 2 and leaves the counter at 2. Calls 2 to 10
    // alternate 0 and 2, ending on 0 with the counter at 11. The eleventh writes 0 and clears the
    // counter, so the twelfth starts again with 2.
    EXPECT_EQ(PhyWritesTo(0x1F33), (std::vector<UINT16>{2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 0, 2}));
    EXPECT_EQ(counters, (std::vector<UINT16>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 2}));
    // The fault is looked at only when a sequence starts.
    EXPECT_EQ(PhyReadsOf(0x0006), 2u);

    // Link up: the setting back to 0 once.
    Family(kevra_VZ108);
    BindYdk({{"registers", {{"1", "0x0004"}, {"6", "0x0010"}}}});
    kevra_set_ttl_workaround_state_VZ107(&hw_, TRUE);
    // Pretends that a sequence was under way when the link came up.
    Spec().dsp_reset_counter = 4;
    EXPECT_EQ(kevra_ydk_ttl_workaround_VZ108(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_ydk_ttl_workaround_VZ108(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().dsp_reset_counter, 0);
    // One write for two calls: the first puts the setting back and clears the counter, and with a
    // counter of 0 the second has nothing to undo.
    EXPECT_EQ(PhyWritesTo(0x1F33), std::vector<UINT16>{0});

    // Link down without the fault: nothing written.
    Family(kevra_VZ107);
    BindYdk();
    kevra_set_ttl_workaround_state_VZ107(&hw_, TRUE);
    EXPECT_EQ(kevra_ydk_ttl_workaround_VZ108(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(PhyWrites().empty());
}

TEST_F(KevraVZ107TuningTest, TtlFlagBelongsToTheFirstRevisions) {
    for (const kevra_mac_type type : {kevra_VZ107_rev_2, kevra_VZ108_rev_2}) {
        SCOPED_TRACE(type);
        Family(type);
        BindYdk({{"registers", {{"6", "0x0010"}}}});
        kevra_set_ttl_workaround_state_VZ107(&hw_, TRUE);
        EXPECT_FALSE(Spec().ttl_workaround);
        // Set past the setter, which has just refused it, to show that the query tests the
        // controller type as well as the flag.
        Spec().ttl_workaround = TRUE;
        EXPECT_FALSE(kevra_ttl_workaround_enabled_VZ107(&hw_));
        EXPECT_EQ(kevra_ydk_ttl_workaround_VZ108(&hw_), KEVRA_SUCCESS);
        EXPECT_TRUE(PhyAccesses().empty());
    }
}

// ---- transmit FIFO -------------------------------------------------------------------------------------

TEST_F(KevraVZ107TuningTest, FifoWrapWorkaround) {
    // The FIFO counts as idle when head equals tail in all three pairs: descriptors, FIFO pointers
    // and saved pointers.
    const json idle = {{"tx_fifo", {{"head", 64}, {"tail", 64}, {"saved_head", 96}, {"saved_tail", 96}}},
                       {"tx_descriptor", {{"head", 5}, {"tail", 5}}}};
    Family(kevra_VZ108);
    BindJson({{"vz10x", idle}, {"registers", {{"0x0400", "0x0000010A"}}}});
    Spec().tx_fifo_size = 10240;
    Spec().tx_fifo_start = 0x600;
    // 1,000 bytes take 1,024 of FIFO space: no risk up to a head of 10,207.
    Spec().tx_fifo_head = 10207;
    // At this head 10,240 - 10,207 = 33 bytes are left before the end of the FIFO.
    EXPECT_EQ(kevra_fifo_workaround_VZ108(&hw_, 1000), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
    // Small packets never are.
    Spec().tx_fifo_head = 10239;
    EXPECT_EQ(kevra_fifo_workaround_VZ108(&hw_, 977), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());

    // One byte further on, 32 bytes are left, and the same packet now calls for the pointer reset.
    Spec().tx_fifo_head = 10208;
    EXPECT_EQ(kevra_fifo_workaround_VZ108(&hw_, 1000), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().tx_fifo_head, 0u);
    std::vector<std::pair<UINT32, UINT32>> writes;
    std::vector<UINT32> idleReads;
    for (const auto& access : accesses_) {
        if (access.kind == 'W') writes.emplace_back(access.offset, access.value);
        // Reads after the first write belong to the reset itself, and the TCTL read serves its
        // later change and restore, so neither counts as an idle check.
        if (access.kind == 'R' && writes.empty() && access.offset != kTctl) idleReads.push_back(access.offset);
    }
    EXPECT_EQ(idleReads, (std::vector<UINT32>{0x3818, 0x3810, 0x3418, 0x3410, 0x3428, 0x3420}));
    // The transmitter is off while the four pointers move to tx_fifo_start and gets its old
    // control value back last.
    EXPECT_EQ(writes, (std::vector<std::pair<UINT32, UINT32>>{{kTctl, 0x00000108},
                                                              {0x3418, 0x600},
                                                              {0x3410, 0x600},
                                                              {0x3428, 0x600},
                                                              {0x3420, 0x600},
                                                              {kTctl, 0x0000010A}}));
    // The write list above holds no 0x0008, so this last access is a read; it comes after the
    // restored TCTL and flushes it.
    EXPECT_EQ(accesses_.back().offset, 0x0008u);

    // Any pair unequal: -8, nothing written, the head kept.
    for (const auto& [group, key] :
         {std::pair{"tx_descriptor", "tail"}, {"tx_fifo", "tail"}, {"tx_fifo", "saved_tail"}}) {
        SCOPED_TRACE(std::string(group) + "." + key);
        json busy = idle;
        // 7 differs from the heads 5, 64 and 96, so it breaks whichever pair the case names.
        busy[group][key] = 7;
        BindJson({{"vz10x", busy}});
        // Needed because the successful reset above left the head at 0. The FIFO size and start
        // carry over, as Family() is not called again.
        Spec().tx_fifo_head = 10208;
        EXPECT_EQ(kevra_fifo_workaround_VZ108(&hw_, 1000), KEVRA_ERR_FIFO);
        EXPECT_EQ(Spec().tx_fifo_head, 10208u);
        EXPECT_TRUE(WritesTo(kTctl).empty());
        EXPECT_TRUE(WritesTo(0x3410).empty());
    }
    // Only VZ108's first revision.
    for (const kevra_mac_type type : {kevra_VZ107, kevra_VZ108_rev_2}) {
        Family(type);
        BindJson({{"vz10x", idle}});
        // The same size, head and packet length that forced the reset above, so the controller
        // type alone makes the difference.
        Spec().tx_fifo_size = 10240;
        Spec().tx_fifo_head = 10208;
        EXPECT_EQ(kevra_fifo_workaround_VZ108(&hw_, 1000), KEVRA_SUCCESS);
        EXPECT_TRUE(accesses_.empty());
    }
}

TEST_F(KevraVZ107TuningTest, FifoHeadUpdateWrapsOnlyPastTheSize) {
    // A packet takes its length plus 16, rounded up to a multiple of 16. 240 takes 256, and 9,984
    // + 256 = 10,240 stays, being equal to the size; 496 takes 512, and 10,000 + 512 - 10,240 =
    // 272. Likewise 1 takes 32 and 17 takes 48.
    const struct {
        UINT32 head, length, after;
    } rows[] = {{9984, 240, 10240}, {10000, 496, 272}, {0, 1, 32}, {0, 17, 48}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.head);
        Family(kevra_VZ108);
        Spec().tx_fifo_size = 10240;
        Spec().tx_fifo_head = row.head;
        kevra_update_tx_fifo_head_VZ108(&hw_, row.length);
        EXPECT_EQ(Spec().tx_fifo_head, row.after);
    }
    // On the second revision the update does nothing, so the head stays at 0 instead of moving to
    // 256.
    Family(kevra_VZ108_rev_2);
    Spec().tx_fifo_size = 10240;
    kevra_update_tx_fifo_head_VZ108(&hw_, 240);
    EXPECT_EQ(Spec().tx_fifo_head, 0u);
}

// ---- accessors -----------------------------------------------------------------------------------------

TEST_F(KevraVZ107TuningTest, AccessorsActOnlyForTheYdkPhy) {
    Family(kevra_VZ107);
    hw_.phy.type = kevra_phy_ydk;
    kevra_set_dsp_config_VZ107(&hw_, kevra_dsp_config_activated);
    kevra_set_ffe_config_VZ107(&hw_, kevra_ffe_config_blocked);
    kevra_init_script_state_VZ107(&hw_, TRUE);
    // Start values that differ from those just stored, so a getter that wrote nothing would be
    // caught.
    kevra_dsp_config dsp = kevra_dsp_config_undefined;
    kevra_ffe_config ffe = kevra_ffe_config_enabled;
    kevra_get_dsp_config_VZ107(&hw_, &dsp);
    kevra_get_ffe_config_VZ107(&hw_, &ffe);
    EXPECT_EQ(dsp, kevra_dsp_config_activated);
    EXPECT_EQ(ffe, kevra_ffe_config_blocked);
    EXPECT_TRUE(Spec().phy_init_script);
    EXPECT_TRUE(Messages().empty());

    hw_.phy.type = kevra_phy_m88;
    kevra_set_dsp_config_VZ107(&hw_, kevra_dsp_config_enabled);
    kevra_get_dsp_config_VZ107(&hw_, &dsp);
    kevra_set_ffe_config_VZ107(&hw_, kevra_ffe_config_active);
    kevra_get_ffe_config_VZ107(&hw_, &ffe);
    kevra_init_script_state_VZ107(&hw_, FALSE);
    // Reset again before the second pair of calls, to show that a refused getter leaves its output
    // argument untouched.
    dsp = kevra_dsp_config_undefined;
    ffe = kevra_ffe_config_enabled;
    kevra_get_dsp_config_VZ107(&hw_, &dsp);
    kevra_get_ffe_config_VZ107(&hw_, &ffe);
    EXPECT_EQ(dsp, kevra_dsp_config_undefined);
    EXPECT_EQ(ffe, kevra_ffe_config_enabled);
    // The refused setters above were given other values than the stored ones, so a store that
    // slipped through would show here.
    EXPECT_EQ(Spec().dsp_config, kevra_dsp_config_activated);
    EXPECT_EQ(Spec().ffe_config, kevra_ffe_config_blocked);
    EXPECT_TRUE(Spec().phy_init_script);
    const std::string dspOnly = ": Supported only on YDK (Rev 1) PHY.\n";
    // One message for each refused call, in call order. The script setter has its own wording, and
    // the last two lines come from the repeated getters.
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "kevra_set_dsp_config_VZ107" + dspOnly, "kevra_get_dsp_config_VZ107" + dspOnly,
                              "kevra_set_ffe_config_VZ107" + dspOnly, "kevra_get_ffe_config_VZ107" + dspOnly,
                              "kevra_init_script_state_VZ107: Initialization script not necessary.\n",
                              "kevra_get_dsp_config_VZ107" + dspOnly, "kevra_get_ffe_config_VZ107" + dspOnly}));
}

}  // namespace
