// The vz116lan family's copper link set-up, forced speed, set-up after link, reset and initialisation against the
// simulated controller with a VZ139 PHY.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_vz116lan.h"

namespace {

using kevra_test::Access;

// Runs the copper link, forced-speed, after-link, reset and init paths of the driver on a
// simulated controller and judges them by the register traffic they cause. A test describes the
// model in JSON through Options, and Port binds it, fills a fresh hw_ record and clears the access
// log, so that what follows belongs to the call under test. Checks then read three things: the
// ordered controller accesses, the PHY registers left in the model, and the driver's messages.
// Binding has to come before the record's set-up, because set-up already talks to the device.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kJaltor = 0x0034;
constexpr UINT32 kSwFwSync = 0x5B5C;

// Model options: a VZ139 with a link at address 1 with `entry`'s keys, `phy`'s beside "phys", `top`'s beside "phy".
std::string Options(const std::string& entry = "", const std::string& phy = "", const std::string& top = "") {
    // Each non-empty fragment brings its own leading comma here, so callers pass bare keys with no
    // braces and no comma; an empty fragment adds nothing and the JSON stays valid.
    return R"({"phy": {"phys": [{"address": 1, "kind": "vz139", "link": {})" + (entry.empty() ? "" : ", " + entry) +
           "}]" + (phy.empty() ? "" : ", " + phy) + "}" + (top.empty() ? "" : ", " + top) + "}";
}

class KevraVz116lanLinkTest : public kevra_test::GbeAdapterTest {
protected:
    KevraVz116lanLinkTest() { Bind(Options()); }

    // A copper port 0 with these model options, its three init-params run.
    void Port(const std::string& options) {
        Bind(options);
        FreshRecord(KEVRA_DEV_ID_VZ116LAN_0);
        // TRUE makes this one call run the init-params as well, so the ops tables and the PHY data
        // are filled before a test changes single fields.
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, TRUE), KEVRA_SUCCESS);
        hw_.nvm.word_size = 64;
        hw_.mac.autoneg = TRUE;
        // Set-up has already produced register traffic; without this the exact write lists
        // expected below would include it.
        Forget();
    }
    const sim::gbe::PhyDevice& Phy() { return *sim::gbe::FindPhy(*gbe_)->Phy(1); }
    bool Said(const std::string& line) {
        const std::vector<std::string> lines = Messages();
        // Compares the whole line, so the function-name prefix and the final newline must be part
        // of `line`.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The position of the first write of `value` to `offset` among the accesses.
    size_t WriteAt(UINT32 offset, UINT32 value) const {
        for (size_t i = 0; i < accesses_.size(); ++i) {
            if (accesses_[i].kind == 'W' && accesses_[i].offset == offset && accesses_[i].value == value) return i;
        }
        // The log size stands for "not found", so a caller must compare the result with
        // accesses_.size() before trusting an order.
        return accesses_.size();
    }
};

// ---- copper link set-up ------------------------------------------------------------------------------------

TEST_F(KevraVz116lanLinkTest, CopperSetUpWritesTheJaltorAndPhyWordsInOrder) {
    // The seeds make each read-modify-write show what it keeps. In a Jaltor word the register
    // number sits in bits 16-20 and the data in the low 16: 0x00290000 selects register 9 for
    // reading, and 0x0009123F writes back its 0x1200 with 0x003F added. Register 2 goes from
    // 0x0001 to 0x0011 and register 31 from 0x0004 to 0x2004 in the same way.
    Port(Options(R"("registers": {"26": "0x2001", "193.16": "0x0800"})",
                 R"("jaltor": {"registers": {"9": "0x1200", "2": "0x0001", "31": "0x0004"}})",
                 R"("registers": {"0x0000": "0x00001800", "0x0018": "0x00C00000"})"));
    hw_.phy.disable_polarity_correction = TRUE;
    ASSERT_EQ(kevra_setup_copper_link_vz116lan(&hw_), KEVRA_SUCCESS);
    ASSERT_FALSE(WritesTo(kCtrl).empty());
    // From the seeded 0x1800, bits 11 and 12 are cleared and bit 6 is set, all in the first write.
    EXPECT_EQ(WritesTo(kCtrl).front(), 0x00000040u);
    EXPECT_EQ(WritesTo(kCtrlExt).front(), 0u);
    // Data writes and read selects (bit 21) of the Jaltor register; the generic set-up's link (10 Mb/s half by
    // STATUS) ends with the set-up after link.
    EXPECT_EQ(WritesTo(kJaltor), (std::vector<UINT32>{0x0004FFFF, 0x00290000, 0x0009123F, 0x00220000, 0x00020011,
                                                      0x00000808, 0x003F0000, 0x001F2004, 0x00100004}));
    // Bit 4 plus 7 in the low three bits; the forced-speed path leaves 4 or 5 in those three bits
    // instead.
    EXPECT_EQ(Phy().Register(2, 21), 0x0017);
    // Bits 5-6 are the crossover choice for the default mdix, and bit 1 comes from
    // disable_polarity_correction set above.
    EXPECT_EQ(Phy().Register(0, 16) & 0x0062, 0x0062);
    // Only bit 13 of the seeded 0x2001 is cleared.
    EXPECT_EQ(Phy().Register(0, 26), 0x0001);
    EXPECT_EQ(Phy().Register(193, 20), 0x0001);
    EXPECT_EQ(Phy().Register(194, 18), 0x0010);
    // Cleared by the set-up, set again for the half-duplex link.
    std::vector<UINT16> written193;
    // In these events `value` is the PHY register, data[0] the direction, data[2] the page and
    // data[4] and data[5] the word, low byte first. Reading the record rather than the final
    // register is what reveals the intermediate 0x0000.
    for (const auto& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
        if (event.value == 16 && event.data[0] == 'W' && event.data[2] == 193)
            written193.push_back(static_cast<UINT16>(event.data[4] | event.data[5] << 8));
    }
    EXPECT_EQ(written193, (std::vector<UINT16>{0x0000, 0x0800}));
    EXPECT_EQ(gbe_->Read(kSwFwSync, 4), 0u);
}

TEST_F(KevraVz116lanLinkTest, CrossoverFollowsMdixAndManageabilityKeeps193) {
    // mdix 1 clears both crossover bits, 2 sets bit 5 alone, and 0 and 3 set both. Register 16 is
    // seeded with 0x0062, so bit 1 also has to be cleared when polarity correction is not
    // disabled.
    const struct {
        UINT8 mdix;
        UINT16 crossover;
    } cases[] = {{0, 0x0060}, {1, 0x0000}, {2, 0x0020}, {3, 0x0060}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mdix);
        Port(Options(R"("registers": {"16": "0x0062", "193.16": "0x0800"})"));
        hw_.phy.mdix = c.mdix;
        // Replaced after Port, because Port starts from a fresh record. With management mode
        // reported, the set-up must leave 193.20 alone and must not clear 193.16.
        hw_.mac.ops.check_mng_mode = [](kevra_hw*) -> BOOLEAN { return TRUE; };
        ASSERT_EQ(kevra_setup_copper_link_vz116lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Phy().Register(0, 16) & 0x0062, c.crossover);
        EXPECT_EQ(Phy().Register(193, 20), 0x0000);
        // Only the set-up after link (half duplex by STATUS) writes 193.16.
        std::vector<UINT16> written193;
        for (const auto& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
            if (event.value == 16 && event.data[0] == 'W' && event.data[2] == 193)
                written193.push_back(static_cast<UINT16>(event.data[4] | event.data[5] << 8));
        }
        EXPECT_EQ(written193, std::vector<UINT16>{0x0800});
    }
}

TEST_F(KevraVz116lanLinkTest, AFailedCommitIsReportedAndResetDisableSkipsThePhySetUp) {
    // The commit writes PHY register 0, so failing writes to that register breaks the PHY set-up
    // midway. The five Jaltor writes counted below are those for registers 4, 9 and 2, which come
    // before it; the ones for 0, 31 and 16 must not appear.
    Port(Options("", R"("mdic": {"fail": [{"register": 0, "direction": "write"}]})"));
    EXPECT_EQ(kevra_setup_copper_link_vz116lan(&hw_), KEVRA_ERR_PHY);
    EXPECT_TRUE(Said("kevra_copper_link_setup_vz139_vz116lan: Error Resetting the PHY\n"));
    // Nothing after the PHY set-up was written.
    EXPECT_EQ(WritesTo(kJaltor).size(), 5u);
    // The error path has to give back its semaphore masks too.
    EXPECT_EQ(gbe_->Read(kSwFwSync, 4), 0u);

    Port(Options(R"("registers": {"2.21": "0x0100"})"));
    // With resets disabled the PHY part is skipped but the link set-up still succeeds: 2.21 keeps
    // its seeded value, and the log must not show that function being entered.
    hw_.phy.reset_disable = TRUE;
    ASSERT_EQ(kevra_setup_copper_link_vz116lan(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(Phy().Register(2, 21), 0x0100);
    for (const auto& [mask, text] : LogLines()) EXPECT_NE(text, "Entering kevra_copper_link_setup_vz139_vz116lan\n");
}

// ---- forced speed -----------------------------------------------------------------------------------

TEST_F(KevraVz116lanLinkTest, ForcedTenMegabitSets2_21ToFourOthersToFive) {
    // From the seeded 0x0007 the low three bits are replaced, not merely added to, and bit 4 is
    // set: 0x01 and 0x02 give 0x0014, while 0x04 and 0x08 give 0x0015.
    const struct {
        UINT8 forced;
        UINT16 expected;
    } cases[] = {{0x01, 0x0014}, {0x02, 0x0014}, {0x04, 0x0015}, {0x08, 0x0015}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forced);
        Port(Options(R"("registers": {"16": "0x0062", "2.21": "0x0007"})"));
        hw_.mac.forced_speed_duplex = c.forced;
        ASSERT_EQ(kevra_phy_force_speed_duplex_vz116lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Phy().Register(2, 21), c.expected);
        // Forcing the speed clears crossover bits 5-6 and keeps bit 1, so 0x0062 becomes 0x0002.
        EXPECT_EQ(Phy().Register(0, 16), 0x0002);
        EXPECT_TRUE(Said("kevra_phy_force_speed_duplex_vz116lan: VZ139 PSCR: 2\n"));
    }
}

TEST_F(KevraVz116lanLinkTest, ForcedSpeedWaitsForTheLinkWhenAsked) {
    Port(Options());
    hw_.phy.autoneg_wait_to_complete = TRUE;
    hw_.mac.forced_speed_duplex = 0x08;
    ASSERT_EQ(kevra_phy_force_speed_duplex_vz116lan(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(Said("kevra_phy_force_speed_duplex_vz116lan: Waiting for forced speed/duplex link on VZ139 phy.\n"));
}

// ---- set-up after link --------------------------------------------------------------------------------

TEST_F(KevraVz116lanLinkTest, AfterLinkTheJaltorAnd193_16FollowTheSpeed) {
    // Speed decides the Jaltor word and the low ten bits of 0x0410: 0 and 8 at 1000, 4 and 9 below
    // it. The seeded 0xFFFFFFFF shows that the upper bits of 0x0410 survive. Bit 11 of 193.16 is
    // set only for half duplex below 1000.
    const struct {
        const char* status;
        UINT32 jaltor;
        UINT32 reg410;
        UINT16 reg193;
    } cases[] = {
        {"0x00000083", 0x00100000, 0xFFFFFC08, 0x0001},  // 1000 full
        {"0x00000082", 0x00100000, 0xFFFFFC08, 0x0001},  // 1000 half
        {"0x00000042", 0x00100004, 0xFFFFFC09, 0x0801},  // 100 half
        {"0x00000043", 0x00100004, 0xFFFFFC09, 0x0001},  // 100 full
        {"0x00000002", 0x00100004, 0xFFFFFC09, 0x0801},  // 10 half
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The listed values answer successive reads of 193.16. Bit 0 is missing from the first
        // one, so an expected result with bit 0 set proves that the write was not built on that
        // first reading.
        Port(Options(R"("values": {"193.16": ["0x0800", "0x0801", "0x0801"]})", "",
                     std::string(R"("registers": {"0x0410": "0xFFFFFFFF", "0x0008": ")") + c.status + "\"}"));
        ASSERT_EQ(kevra_cfg_on_link_up_vz116lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kJaltor), std::vector<UINT32>{c.jaltor});
        EXPECT_EQ(WritesTo(0x0410), std::vector<UINT32>{c.reg410});
        // The first pair differs, the second agrees.
        EXPECT_EQ(Phy().Register(193, 16), c.reg193);
    }
    // The record keeps its copper set-up and only the media type changes; a port that is not
    // copper must return success without a single register access.
    hw_.phy.media_type = kevra_media_type_internal_serdes;
    Forget();
    EXPECT_EQ(kevra_cfg_on_link_up_vz116lan(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
}

TEST_F(KevraVz116lanLinkTest, TheLinkQueryRunsTheSetUpAfterLink) {
    Port(Options("", "", R"("registers": {"0x0008": "0x00000083"})"));
    UINT16 speed = 0;
    UINT16 duplex = 0;
    // Called through the ops table: a successful query of a copper port also applies the
    // after-link settings, so the query is not read-only.
    ASSERT_EQ(hw_.mac.ops.get_link_up_info(&hw_, &speed, &duplex), KEVRA_SUCCESS);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(duplex, 2);
    EXPECT_EQ(WritesTo(kJaltor), std::vector<UINT32>{0x00100000});
}

// ---- reset and initialisation -------------------------------------------------------------------------------

TEST_F(KevraVz116lanLinkTest, TheResetHoldsThePhyMaskAcrossTheDeviceReset) {
    Port(Options(
        "", R"("jaltor": {"registers": {"9": "0x0001"}})",
        R"("registers": {"0x0010": "0x00000200"}, "eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 64})"));
    ASSERT_EQ(kevra_reset_hw_vz116lan(&hw_), KEVRA_SUCCESS);
    // 0x0002 is port 0's PHY mask. WriteAt finds the first match, so the first write of zero
    // falling after the reset proves that the mask was not dropped in between.
    const size_t taken = WriteAt(kSwFwSync, 0x0002);
    size_t resetWrite = accesses_.size();
    for (size_t i = 0; i < accesses_.size(); ++i) {
        // Matches bit 26, the device reset, instead of a full value, because the other control
        // bits are not what this test is about.
        if (accesses_[i].kind == 'W' && accesses_[i].offset == kCtrl && (accesses_[i].value & 0x04000000) != 0) {
            resetWrite = i;
            break;
        }
    }
    const size_t given = WriteAt(kSwFwSync, 0x0000);
    ASSERT_LT(resetWrite, accesses_.size());
    EXPECT_LT(taken, resetWrite);
    EXPECT_GT(given, resetWrite);
    EXPECT_LT(given, accesses_.size());
    EXPECT_EQ(WritesTo(0x00D8), (std::vector<UINT32>{0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(WritesTo(0x0100), std::vector<UINT32>{0});
    EXPECT_EQ(WritesTo(0x0400), std::vector<UINT32>{0x00000008});
    // Register 9 is read and written back with bit 9 added: 0x0001 becomes 0x0201.
    EXPECT_EQ(WritesTo(kJaltor), (std::vector<UINT32>{0x00290000, 0x00090201}));
    EXPECT_TRUE(Said("kevra_reset_hw_vz116lan: Masking off all interrupts\n"));
    EXPECT_TRUE(Said("kevra_reset_hw_vz116lan: Issuing a global reset to MAC\n"));
    EXPECT_EQ(ReadsOf(0x00C0), 1u);
}

TEST_F(KevraVz116lanLinkTest, AResetWithoutThePhyMaskIssuesNoDeviceReset) {
    Port(Options());
    // The model is swapped only after Port, since the init-params need the PHY themselves. A
    // firmware claim sits 16 bits above the software bit, so 0x00020000 blocks mask 0x0002.
    Bind(Options("", "", R"("sync": {"firmware": [{"bits": "0x00020000", "forever": true}]})"));
    EXPECT_EQ(kevra_reset_hw_vz116lan(&hw_), KEVRA_ERR_SWFW_SYNC);
    for (const UINT32 value : WritesTo(kCtrl)) {
        EXPECT_EQ(value & 0x04000000, 0u);
    }
}

TEST_F(KevraVz116lanLinkTest, InitSetsTheFamilyBitsAndTheWorkaroundFromTheJaltorMode) {
    // The workaround is off only for mode 0x0004. The 0x000C case shows that testing bit 2 alone
    // is not enough, because bit 3 must be clear as well.
    const struct {
        UINT16 mode;
        BOOLEAN workaround;
    } cases[] = {{0x0004, FALSE}, {0x0000, TRUE}, {0x000C, TRUE}, {0x2008, TRUE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Port(Options("", R"("jaltor": {"registers": {"31": )" + std::to_string(c.mode) + "}}",
                     R"("registers": {"0x0400": "0x10000000", "0x3840": "0x7FF00000", "0x3940": "0x10000000",
                                      "0x5F04": "0x00100000", "0x0404": "0xFFFFFFFF"})"));
        // Starts from the opposite value, so the expected one can only come from the init itself.
        hw_.dev_spec._vz116lan.mdic_wa_enable = !c.workaround;
        ASSERT_EQ(kevra_init_hw_vz116lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.dev_spec._vz116lan.mdic_wa_enable, c.workaround);
        // The first write is the family bit 22, the second the queue set-up that follows it.
        EXPECT_EQ(WritesTo(0x3828), (std::vector<UINT32>{0x00400000, 0x01410000}));
        EXPECT_EQ(WritesTo(0x3928), (std::vector<UINT32>{0x00400000, 0x01410000}));
        // Bits 27-30 of the seed are cleared and bits 20-26 kept; a port that is not copper loses
        // bit 20 too.
        EXPECT_EQ(WritesTo(0x3840), std::vector<UINT32>{0x07F00000});
        EXPECT_EQ(WritesTo(0x3940), std::vector<UINT32>{0x00000000});
        EXPECT_EQ(WritesTo(0x5008), std::vector<UINT32>{0x00030000});
        // Bits 10-19 are replaced by 0x40 (0x40 << 10 is 0x10000), and the bits on both sides keep
        // their ones.
        EXPECT_EQ(WritesTo(0x0404), std::vector<UINT32>{0xFFF103FF});
        EXPECT_EQ(WritesTo(0x5F04), std::vector<UINT32>{0x00000000});
        EXPECT_EQ(gbe_->Read(0x0400, 4) & 0x11000000, 0x11000000u);
        EXPECT_EQ(gbe_->Read(0x0410, 4) & 0x3FF, 8u);
        EXPECT_TRUE(Said("kevra_init_hw_vz116lan: Initializing the IEEE VLAN\n"));
        EXPECT_TRUE(Said("kevra_init_hw_vz116lan: Zeroing the MTA\n"));
        // Entry 127 is the last of the 128 table entries, so a loop ending one short would fail
        // here.
        EXPECT_EQ(WritesTo(0x5200 + 4 * 127), std::vector<UINT32>{0});
        EXPECT_EQ(gbe_->Read(kSwFwSync, 4), 0u);
    }
}

TEST_F(KevraVz116lanLinkTest, InitOfAPortNotCopperClearsBit20AndWithoutFamilyBitsLeavesThem) {
    Port(Options("", "", R"("registers": {"0x3840": "0x7FF00000"})"));
    hw_.phy.media_type = kevra_media_type_internal_serdes;
    kevra_init_hw_vz116lan(&hw_);
    EXPECT_EQ(WritesTo(0x3840), std::vector<UINT32>{0x07E00000});

    Port(Options("", "", R"("registers": {"0x3840": "0x7FF00000"})"));
    hw_.mac.disable_hw_init_bits = TRUE;
    ASSERT_EQ(kevra_init_hw_vz116lan(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(WritesTo(0x3840).empty());
    // The flag removes only the family's own write to 0x3828; the ordinary queue set-up still
    // writes its full value.
    EXPECT_EQ(WritesTo(0x3828), std::vector<UINT32>{0x01410000});
}

}  // namespace
