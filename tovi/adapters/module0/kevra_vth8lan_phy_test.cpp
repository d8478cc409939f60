/*
 * Exercises the PHY side of the kevra driver against a simulated adapter that is described in
 * JSON. A test builds the model through Setup, runs a driver routine on hw_, then compares the
 * returned status, the register accesses, the log lines and the state left in the model. Many
 * tests are tables of rows, and each row gets a fresh Setup so that registers and timing do not
 * carry over. The list of recorded PHY writes is global instead, so it has to be emptied between
 * rows that use it. Forget() drops what the preparation itself logged, and therefore stands just
 * before the call under test.
 */
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vth8lan_test_support.h"

namespace {

using kevra_test::PhyOffset;
using kevra_test::VthBank0;
using sim::description::json;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kExtcnfCtrl = 0x0F00;
// Bit 5 of EXTCNF_CTRL, so 0x00010000 becomes 0x00010020 while software owns the flag. Most tests
// end by checking that it is clear again.
constexpr UINT32 kSwflag = 1u << 5;

// The PHY writes a slot took, when a test puts the recorder in it (which answers success here).
using kevra_test::g_phy_writes;
using kevra_test::PhyWrite;
using kevra_test::RecordPhyWrite;

class KevraVthPhyTest : public kevra_test::VthAdapterTest {
protected:
    // The recorder's list is a global that outlives the fixture, and gtest builds a new fixture
    // per test, so clearing it here starts each test empty. Rows inside one test share the fixture
    // and have to clear it themselves.
    KevraVthPhyTest() { g_phy_writes.clear(); }

    // The model with these options, this MAC type and the family's PHY slots over the qk accessors; with `window`
    // also the flash window mapped and the family's NVM set up.
    void Setup(kevra_mac_type type, json options, json window = nullptr) {
        // A fatal assertion inside a helper only returns from that helper. The wrapper also ends
        // Setup, so the slots are not filled over a half-prepared adapter; callers wrap Setup in
        // the same way for the same reason.
        ASSERT_NO_FATAL_FAILURE(Prepare(type, std::move(options), std::move(window)));
        UseQkPhySlots(kevra_phy_unknown);
    }
};

// ---- the software flag ------------------------------------------------------------------------------------------

TEST_F(KevraVthPhyTest, AcquireTakesAFreeFlagAndGivesUpOnABusyOrDeafOne) {
    struct Row {
        const char* name;
        json swflag;
        INT32 status;
        size_t reads;                // of EXTCNF_CTRL
        std::vector<UINT32> writes;  // to EXTCNF_CTRL
        uint64_t at_least_ms;
        std::vector<std::string> reports;
    };
    // A free flag costs two reads, one to see it clear and one to see that the write held. A stuck
    // flag is never written, because software already appears to own it. When the flag does not
    // stick, the 1001 reads are the first look plus 1000 polls, and the second write takes the
    // request back: 0x00010020, then 0x00010000.
    const Row rows[] = {
        {"free", json::object(), KEVRA_SUCCESS, 2, {0x00010020}, 0, {}},
        {"stuck",
         {{"held_forever", true}},
         KEVRA_ERR_CONFIG,
         100,
         {},
         100,
         {"kevra_acquire_swflag_vth8lan: SW has already locked the resource.\n"}},
        {"never sticks",
         {{"never_sticks", true}},
         KEVRA_ERR_CONFIG,
         1001,
         {0x00010020, 0x00010000},
         1000,
         {"kevra_acquire_swflag_vth8lan: Failed to acquire the semaphore, FW or HW has it: FWSM=0x00008040 "
          "EXTCNF_CTRL=0x00010000)\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(
            Setup(kevra_vqt2lan, {{"semaphores", {{"swflag", row.swflag}}},
                                  {"registers", Registers({{"0x0F00", 0x00010000}, {"0x5B54", 0x00008040}})}}));
        // Taken after Setup so that only the acquire is timed. NowUs() counts microseconds, hence
        // the factor 1000 on the row's milliseconds.
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_acquire_swflag_vth8lan(&hw_), row.status);
        EXPECT_GE(NowUs() - start, row.at_least_ms * 1000);
        EXPECT_EQ(ReadsOf(kExtcnfCtrl), row.reads);
        EXPECT_EQ(WritesTo(kExtcnfCtrl), row.writes);
        EXPECT_EQ(Reports(), row.reports);
        std::vector<std::string> lock_lines;
        for (const std::string& line : Messages()) {
            // rfind with position 0 can match only at the start of the line, which makes it a
            // prefix test. Other log lines are left to the Reports() check above.
            if (line.rfind("Shared code requesting", 0) == 0) lock_lines.push_back(line);
        }
        std::vector<std::string> expected{"Shared code requesting mutex acquire, we ignore\n"};
        // A failed acquire has to drop the mutex it took on entry, or the next caller would find
        // it held. After a success the mutex stays taken until kevra_release_swflag_vth8lan, so
        // only the acquire line is expected.
        if (row.status != KEVRA_SUCCESS) expected.push_back("Shared code requesting mutex release, we ignore\n");
        EXPECT_EQ(lock_lines, expected);
    }
}

TEST_F(KevraVthPhyTest, ReleaseClearsTheFlagOrReportsItGone) {
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vth8lan, json::object()));
    ASSERT_EQ(kevra_acquire_swflag_vth8lan(&hw_), KEVRA_SUCCESS);
    Forget();
    kevra_release_swflag_vth8lan(&hw_);
    // The register held nothing but the flag, so clearing bit 5 leaves 0.
    EXPECT_EQ(WritesTo(kExtcnfCtrl), (std::vector<UINT32>{0}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Shared code requesting mutex release, we ignore\n"}));

    // The second release finds the flag already clear. It must leave the register alone, yet still
    // release the mutex so that acquires and releases of it stay paired.
    Forget();
    kevra_release_swflag_vth8lan(&hw_);
    EXPECT_TRUE(WritesTo(kExtcnfCtrl).empty());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_release_swflag_vth8lan: Semaphore unexpectedly released "
                                                    "by sw/fw/hw\n",
                                                    "Shared code requesting mutex release, we ignore\n"}));
}

// ---- firmware ---------------------------------------------------------------------------------------------------

TEST_F(KevraVthPhyTest, ResetBlockAndManageabilityFollowFwsm) {
    struct Row {
        UINT32 fwsm;
        bool reset_disable;
        INT32 block;
        bool vth_mng, vqt_mng;
    };
    // Bit 6 lifts the reset block unless reset_disable is set, whatever the other bits say.
    // Manageability needs bit 15: 0x0004 gives false for both checks. The vth8 check wants bit 2
    // without bits 1 and 3, so 0x8004 passes while 0x8006 and 0x800C fail; the vqt check accepts
    // all three because it looks at bit 2 alone.
    const Row rows[] = {
        {0x0040, false, KEVRA_SUCCESS, false, false},       {0x0040, true, KEVRA_BLK_PHY_RESET, false, false},
        {0x0000, false, KEVRA_BLK_PHY_RESET, false, false}, {0x8004, false, KEVRA_BLK_PHY_RESET, true, true},
        {0x8006, false, KEVRA_BLK_PHY_RESET, false, true},  {0x8044, false, KEVRA_SUCCESS, true, true},
        {0x0004, false, KEVRA_BLK_PHY_RESET, false, false}, {0x800C, false, KEVRA_BLK_PHY_RESET, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.fwsm) + (row.reset_disable ? " reset_disable" : ""));
        ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqtlan, {{"registers", Registers({{"0x5B54", row.fwsm}})}}));
        hw_.phy.reset_disable = row.reset_disable;
        EXPECT_EQ(kevra_check_reset_block_vth8lan(&hw_), row.block);
        // Comparing with FALSE turns the driver's BOOLEAN into a bool, so any nonzero value counts
        // as true.
        EXPECT_EQ(kevra_check_mng_mode_vth8lan(&hw_) != FALSE, row.vth_mng);
        EXPECT_EQ(kevra_check_mng_mode_vqtlan(&hw_) != FALSE, row.vqt_mng);
    }
    // From the firmware's own mode bits too.
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqtlan, {{"host_interface", {{"mode", 3}}}}));
    // Mode 3 is the same case as the 0x8006 row, where bits 1 to 3 also hold 3, so the vth8 check
    // must refuse it.
    EXPECT_FALSE(kevra_check_mng_mode_vth8lan(&hw_));
}

TEST_F(KevraVthPhyTest, GatingTouchesBit7OnVqt2AndKmoOnly) {
    for (const kevra_mac_type type : {kevra_vth8lan, kevra_vth10lan, kevra_vqtlan, kevra_vqt2lan, kevra_vqt_kmo}) {
        SCOPED_TRACE(static_cast<int>(type));
        ASSERT_NO_FATAL_FAILURE(Setup(type, {{"registers", Registers({{"0x0F00", 0x00010001}})}}));
        kevra_gate_hw_phy_config_vth8lan(&hw_, TRUE);
        kevra_gate_hw_phy_config_vth8lan(&hw_, FALSE);
        const bool gated = type == kevra_vqt2lan || type == kevra_vqt_kmo;
        // Starting from 0x00010001, gating sets bit 7 (0x80) and gives 0x00010081, and ungating
        // restores the first value. The bits already set have to survive both writes. The other
        // MAC types must not write the register at all.
        const std::vector<UINT32> writes = gated ? std::vector<UINT32>{0x00010081, 0x00010001} : std::vector<UINT32>{};
        EXPECT_EQ(WritesTo(kExtcnfCtrl), writes);
    }
}

// ---- PHY access -------------------------------------------------------------------------------------------------

TEST_F(KevraVthPhyTest, EmiGoesThroughRegisters16And17AndSlowModeSetsBit10) {
    ASSERT_NO_FATAL_FAILURE(Setup(
        kevra_vqt2lan, WithPhy("vz133", {{"emi", {{"0x4805", "0x1111"}}}, {"registers", {{"769.16", "0x0003"}}}})));
    UINT16 value = 0;
    EXPECT_EQ(kevra_read_emi_reg_locked(&hw_, 0x4805, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x1111);
    EXPECT_EQ(kevra_write_emi_reg_locked(&hw_, 0x0887, 0x0034), KEVRA_SUCCESS);
    EXPECT_EQ(Phy().Emi(0x0887), 0x0034);
    EXPECT_EQ(kevra_set_mdio_slow_mode_qk(&hw_), KEVRA_SUCCESS);
    // Bit 10 is 0x0400, so 0x0003 becomes 0x0403: the routine reads, modifies and writes back
    // rather than storing a fixed value.
    EXPECT_EQ(Phy().Register(769, 16), 0x0403);
    EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u) << "slow mode takes and gives back the flag";

    // The address write failing: its status, and the data port untouched.
    json options = WithPhy("vz133", {{"emi", {{"0x4805", "0x1111"}}}});
    // Only writes to register 16, the address half of an EMI access, are made to fail. Going on to
    // the data write would store the value at whatever address was selected before, so the routine
    // has to stop at the first error.
    options["phy"]["mdic"] = {{"fail", json::array({json{{"register", 16}, {"direction", "write"}}})}};
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt2lan, options));
    EXPECT_EQ(kevra_write_emi_reg_locked(&hw_, 0x4805, 0x2222), KEVRA_ERR_PHY);
    EXPECT_EQ(Phy().Emi(0x4805), 0x1111);
}

TEST_F(KevraVthPhyTest, AccessibilityTest) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        json options;
        UINT32 known_id;
        bool accessible;
        INT32 flag_status;
        UINT32 id;
        UINT32 revision;
        bool flag_held;
    };
    // Registers 2 and 3 hold the PHY identifier, and a bus on which nothing answers reads as all
    // ones. Such a reading must not be taken for an id, so this row expects the same outcome as
    // the silent PHY.
    json all_ones = WithPhy("vz133", {{"registers", {{"2", "0xFFFF"}, {"3", "0xFFFF"}}}});
    // With no known id the probe stores what it reads, the id with its low four bits zero and the
    // revision apart. A reading that differs from the known id leads to a second attempt in slow
    // mode, after which the new id is accepted. That attempt gives the flag up and takes it back;
    // in the last row taking it back fails, so the caller returns without the flag and must learn
    // so through flag_status.
    const Row rows[] = {
        {"answers, learnt", kevra_vqt2lan, WithPhy("vz133", {{"revision", 3}}), 0, true, 0, 0x0D5E00D0, 3, true},
        {"answers, known", kevra_vqt2lan, WithPhy("vz133"), 0x0D5E00D0, true, 0, 0x0D5E00D0, 0, true},
        {"another PHY, read again slowly", kevra_vqt2lan, WithPhy("vz131", {{"revision", 2}}), 0x0D5E00D0, true, 0,
         0x0D5E0120, 2, true},
        {"silent", kevra_vqt2lan, WithPhy("vz133", {{"silent", "always"}}), 0, false, 0, 0, 0, true},
        {"all ones", kevra_vqt2lan, all_ones, 0, false, 0, 0, 0, true},
        {"flag refused on the way back", kevra_vqt2lan,
         WithPhy("vz133", {{"silent", "always"}}, {{"semaphores", {{"swflag", {{"never_sticks", true}}}}}}), 0, false,
         KEVRA_ERR_CONFIG, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Setup(row.type, row.options));
        hw_.phy.id = row.known_id;
        // Written directly rather than through the acquire routine, which would fail in the
        // never_sticks row before the probe was reached.
        kevra_write_reg(&hw_, kExtcnfCtrl, kSwflag);  // held by the caller
        Forget();
        // A value unlike the 0 that five of the rows expect, so a probe that forgot to set its
        // output would be noticed.
        INT32 flag_status = 99;
        EXPECT_EQ(kevra_phy_is_accessible_flag_vqtlan(&hw_, &flag_status) != FALSE, row.accessible);
        EXPECT_EQ(flag_status, row.flag_status);
        EXPECT_EQ(hw_.phy.id, row.id);
        EXPECT_EQ(hw_.phy.revision, row.revision);
        // Whoever calls the probe has to know whether there is still a flag to release. It is kept
        // even when the PHY turned out not to be accessible, and lost only when taking it back
        // failed.
        EXPECT_EQ((Reg(kExtcnfCtrl) & kSwflag) != 0, row.flag_held);
        // The plain form answers the same.
        if (row.flag_held) {
            // Runs on the state the first call left, including a learnt id, so it also shows that
            // probing twice gives the same answer. It is skipped where the flag was lost, since
            // the probe is meant to be entered with the flag held.
            EXPECT_EQ(kevra_phy_is_accessible_vqtlan(&hw_) != FALSE, row.accessible);
        }
    }
}

TEST_F(KevraVthPhyTest, AccessibleKmoLeavesSmbusMode) {
    for (const kevra_mac_type type : {kevra_vqt2lan, kevra_vqt_kmo}) {
        SCOPED_TRACE(static_cast<int>(type));
        ASSERT_NO_FATAL_FAILURE(Setup(type, WithPhy("vz133", {{"registers", {{"769.23", "0x0011"}}}})));
        kevra_write_reg(&hw_, kCtrlExt, 1u << 11);
        // The probe expects its caller to hold the flag, so it is taken first.
        ASSERT_EQ(kevra_acquire_swflag_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_TRUE(kevra_phy_is_accessible_vqtlan(&hw_));
        const bool kmo = type == kevra_vqt_kmo;
        // SMBus mode is switched off on both sides: bit 0 of 769.23 in the PHY (0x0011 to 0x0010)
        // and bit 11 of CTRL_EXT in the MAC. Only the kmo type does this; on VQT2 both bits stay
        // as they were.
        EXPECT_EQ(Phy().Register(769, 23), kmo ? 0x0010 : 0x0011);
        EXPECT_EQ(Reg(kCtrlExt) & (1u << 11), kmo ? 0u : 1u << 11);
    }
}

// ---- configuration after a reset --------------------------------------------------------------------------------

TEST_F(KevraVthPhyTest, SmbusAddressFromTheStrap) {
    struct Row {
        const char* kind;
        kevra_phy_type type;
        UINT32 frequency;
        UINT16 old_value, new_value;
        bool unsupported;
    };
    // The address 0x49 goes into the low seven bits and bits 7 and 9 are set: 0x49 + 0x80 + 0x200
    // = 0x2C9. On the vz131 the frequency less one is split over two bits, its low bit to bit 8
    // and its high bit to bit 12: 2 gives 0x03C9, 3 gives 0x12C9, and 1 clears both for 0x02C9.
    // Frequency 0 has no such code, so the old bits 8 and 12 stay (0x1100 gives 0x13C9) and a
    // message is logged, but the call still succeeds.
    const Row rows[] = {
        {"vz133", kevra_phy_VZ133, 2, 0x1234, 0x12C9, false},  // the frequency is the vz131's only
        {"vz131", kevra_phy_vz131, 2, 0x1000, 0x03C9, false}, {"vz131", kevra_phy_vz131, 3, 0x0100, 0x12C9, false},
        {"vz131", kevra_phy_vz131, 1, 0x1100, 0x02C9, false}, {"vz131", kevra_phy_vz131, 0, 0x1100, 0x13C9, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " " + std::to_string(row.frequency));
        // Puts the address at bit 17 and the two-bit frequency at bit 12 of register 0x000C, where
        // the routine picks them up.
        const UINT32 strap = 0x49u << 17 | row.frequency << 12;
        ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt_kmo, WithPhy(row.kind, {{"registers", {{"768.26", row.old_value}}}},
                                                             {{"registers", Registers({{"0x000C", strap}})}})));
        hw_.phy.type = row.type;
        EXPECT_EQ(kevra_write_smbus_addr(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Phy().Register(768, 26), row.new_value);
        EXPECT_EQ(Reports(), row.unsupported ? std::vector<std::string>{"kevra_write_smbus_addr: Unsupported SMB "
                                                                        "frequency in PHY\n"}
                                             : std::vector<std::string>{});
    }
}

TEST_F(KevraVthPhyTest, OemBitsMirrorPhyControl) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        UINT32 extcnf, fextnvm, phy_ctrl, fwsm;
        BOOLEAN d0;
        UINT16 old_value, new_value;
    };
    // Bit 27 of register 0x0028 enables configuration by software; without it the VQT2 row expects
    // the PHY to stay untouched.
    constexpr UINT32 kSw = 1u << 27;
    // The FWSM bit that lifts the reset block. The "blocked" row leaves it out, and the bits are
    // then still copied but the restart bit 10 is not set: 0x0044 instead of 0x0444.
    constexpr UINT32 kAllowed = 0x40;
    // PHY_CTRL settings end up in bits 2 and 6 of 768.25, and bit 10 asks for a restart. D0 looks
    // at bits 1 and 6 only, while D3 also takes bits 2 and 3. Old copies are cleared first and
    // other bits kept: 0x8044 with nothing to copy becomes 0x8400. On VQT, bit 3 of EXTCNF_CTRL
    // leaves the job to firmware, whereas bit 0 does not stop it, and D3 sets no restart bit.
    const Row rows[] = {
        {"VTH: nothing", kevra_vth10lan, 0, kSw, 0x42, kAllowed, TRUE, 0x0000, 0x0000},
        {"VQT, firmware writes them", kevra_vqtlan, 0x08, kSw, 0x42, kAllowed, TRUE, 0x0000, 0x0000},
        {"VQT2, no software configuration", kevra_vqt2lan, 0, 0, 0x42, kAllowed, TRUE, 0x0000, 0x0000},
        {"D0 from bits 1 and 6", kevra_vqt2lan, 0, kSw, 0x42, kAllowed, TRUE, 0x0000, 0x0444},
        {"D0 ignores bits 2 and 3", kevra_vqt2lan, 0, kSw, 0x0C, kAllowed, TRUE, 0x8044, 0x8400},
        {"D3 from bits 2 and 3", kevra_vqt_kmo, 0, kSw, 0x0C, kAllowed, FALSE, 0x0000, 0x0444},
        {"VQT D3 never restarts", kevra_vqtlan, 0, kSw, 0x42, kAllowed, FALSE, 0x0000, 0x0044},
        {"VQT D0 restarts", kevra_vqtlan, 0x01, kSw, 0x00, kAllowed, TRUE, 0x0000, 0x0400},
        {"blocked", kevra_vqt2lan, 0, kSw, 0x42, 0, TRUE, 0x0000, 0x0044},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Setup(row.type, WithPhy("vz133", {{"registers", {{"768.25", row.old_value}}}},
                                                        {{"registers", Registers({{"0x0F00", row.extcnf},
                                                                                  {"0x0028", row.fextnvm},
                                                                                  {"0x0F10", row.phy_ctrl},
                                                                                  {"0x5B54", row.fwsm}})}})));
        EXPECT_EQ(kevra_oem_bits_config_vth8lan(&hw_, row.d0), KEVRA_SUCCESS);
        EXPECT_EQ(Phy().Register(768, 25), row.new_value);
        EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);
        if (row.type == kevra_vth10lan) {
            // Older types have to be turned away by MAC type before any register is touched. This
            // relies on Setup and the Phy() and Reg() lookups leaving no entry in accesses_.
            EXPECT_TRUE(accesses_.empty());
        }
    }

    // A failed read of the OEM bits is returned, the flag given back.
    json options = WithPhy("vz133", {}, {{"registers", Registers({{"0x0028", kSw}})}});
    // The failing read comes after the flag was taken, so this covers the error path that still
    // has to release it.
    options["phy"]["mdic"] = {{"fail", json::array({json{{"page", 768}, {"register", 25}, {"direction", "read"}}})}};
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt2lan, options));
    EXPECT_EQ(kevra_oem_bits_config_vth8lan(&hw_, TRUE), KEVRA_ERR_PHY);
    EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);
}

// NVM words from 0x40 (EXTCNF_CTRL pointer 0x20): a page change to 769, 769.17 := 0x0ABC, a page change to 770,
// register 0x30 (masked to 16) := 0x0DEF.
const std::vector<uint16_t> kLcdEntries = {0x6020, 0x001F, 0x0ABC, 0x0011, 0x6040, 0x001F, 0x0DEF, 0x0030};
// Each NVM entry is a pair, data first and register second. A pair for register 0x1F only selects
// the page for the pairs after it (769 << 5 = 0x6020), and 0x30 & 0x1F = 16. Four pairs therefore
// give two writes.
const std::vector<PhyWrite> kLcdWrites = {{PhyOffset(769, 17), 0x0ABC}, {PhyOffset(770, 16), 0x0DEF}};

TEST_F(KevraVthPhyTest, SoftwareConfigurationWritesTheNvmEntries) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        kevra_phy_type phy_type;
        UINT16 device_id;
        UINT32 fextnvm, extcnf_bits, entries;
        std::vector<PhyWrite> writes;
        bool smbus_and_led;
    };
    // Bit 27 or bit 0 of register 0x0028 enables the walk, depending on the device: 0x7A46 and
    // 0x7A47 go by bit 0, 0x7A40 by bit 27. The rows with 0x08000001 set both, so nothing but the
    // PHY or MAC type can explain the refusal. The count is in pairs, so 3 ends right after the
    // second page change and only the first write is made. With a count of 0 the SMBus address and
    // LED setup are left out as well.
    const Row rows[] = {
        {"VQT2", kevra_vqt2lan, kevra_phy_VZ133, 0x7A60, 1u << 27, 0, 4, kLcdWrites, true},
        {"VQT-kmo, entries cut short", kevra_vqt_kmo, kevra_phy_VZ133, 0x7A62, 1u << 27, 0, 3, {kLcdWrites[0]}, true},
        {"VQT, firmware's OEM bits", kevra_vqtlan, kevra_phy_VZ133, 0x7A5A, 1u << 27, 0x08, 4, kLcdWrites, false},
        {"VQT, software writes disabled", kevra_vqtlan, kevra_phy_VZ133, 0x7A5A, 1u << 27, 0x01, 4, {}, false},
        {"VQT2, not enabled", kevra_vqt2lan, kevra_phy_VZ133, 0x7A60, 1u << 0, 0, 4, {}, false},
        {"VQT2, no entries", kevra_vqt2lan, kevra_phy_VZ133, 0x7A60, 1u << 27, 0, 0, {}, false},
        {"VTH8 YDK3, bit 0 device", kevra_vth8lan, kevra_phy_ydk_3, 0x7A46, 1u << 0, 0, 4, kLcdWrites, false},
        {"VTH8 YDK3, bit 0 device, bit 27 only", kevra_vth8lan, kevra_phy_ydk_3, 0x7A47, 1u << 27, 0, 4, {}, false},
        {"VTH8 YDK3, other device", kevra_vth8lan, kevra_phy_ydk_3, 0x7A40, 1u << 27, 0, 4, kLcdWrites, false},
        {"VTH8, other PHY", kevra_vth8lan, kevra_phy_oxu, 0x7A40, 0x08000001, 0, 4, {}, false},
        {"VTH9", kevra_vth9lan, kevra_phy_ydk_3, 0x7A48, 0x08000001, 0, 4, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The upper half of EXTCNF_CTRL points to the entries in double words, so 0x20 means NVM
        // word 0x40, where VthBank0 places them.
        const UINT32 extcnf = 0x20u << 16 | row.extcnf_bits;
        ASSERT_NO_FATAL_FAILURE(Setup(row.type,
                                      WithPhy("vz133", {{"registers", {{"768.26", "0x0000"}}}},
                                              {{"registers", Registers({{"0x0F00", extcnf},
                                                                        {"0x0F08", row.entries << 16},
                                                                        {"0x0028", row.fextnvm},
                                                                        {"0x0E00", 0x00AB1234},
                                                                        {"0x000C", 0x49u << 17}})}}),
                                      VthBank0(0x40, kLcdEntries)));
        hw_.phy.type = row.phy_type;
        hw_.device_id = row.device_id;
        // Entries pass through this slot and are recorded instead of reaching the model. The SMBus
        // and LED values take another path, which is why they are looked up in the model below.
        hw_.phy.ops.write_reg_locked = RecordPhyWrite;
        EXPECT_EQ(kevra_sw_lcd_config_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(g_phy_writes, row.writes);
        // 0x02C9 is the strap address 0x49 with bits 7 and 9 set, and 0x1234 is the low half of
        // register 0x0E00 (0x00AB1234).
        EXPECT_EQ(Phy().Register(768, 26), row.smbus_and_led ? 0x02C9 : 0x0000);
        EXPECT_EQ(Phy().Register(768, 30), row.smbus_and_led ? 0x1234 : 0x0000);
        EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);
        const bool nothing = row.writes.empty() && !row.smbus_and_led;
        // These two kinds are refused by type alone, before any access. Other rows that write
        // nothing have to read the enable bits or the count first, so the log is not checked for
        // them.
        if (nothing && (row.type == kevra_vth9lan || row.phy_type == kevra_phy_oxu)) {
            EXPECT_TRUE(accesses_.empty());
        }
        g_phy_writes.clear();
    }
}

TEST_F(KevraVthPhyTest, SoftwareConfigurationStopsAtAFailure) {
    const json registers = Registers({{"0x0F00", 0x20u << 16}, {"0x0F08", 4u << 16}, {"0x0028", 1u << 27}});
    // The SMBus address unreadable: nothing else written.
    json options = WithPhy("vz133", {}, {{"registers", registers}});
    // The SMBus address is handled before the entries, so a failure there has to leave the
    // recorder empty.
    options["phy"]["mdic"] = {{"fail", json::array({json{{"page", 768}, {"register", 26}, {"direction", "read"}}})}};
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt2lan, options, VthBank0(0x40, kLcdEntries)));
    hw_.phy.ops.write_reg_locked = RecordPhyWrite;
    EXPECT_EQ(kevra_sw_lcd_config_vth8lan(&hw_), KEVRA_ERR_PHY);
    EXPECT_TRUE(g_phy_writes.empty());
    EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);

    // An entry write failing ends the walk with its status.
    ASSERT_NO_FATAL_FAILURE(
        Setup(kevra_vqt2lan, WithPhy("vz133", {}, {{"registers", registers}}), VthBank0(0x40, kLcdEntries)));
    // Records the write and then fails it, so the list shows how far the walk got. The page change
    // before it makes no write, hence a single element is expected rather than two.
    hw_.phy.ops.write_reg_locked = [](kevra_hw* hw, UINT32 offset, UINT16 data) {
        RecordPhyWrite(hw, offset, data);
        return KEVRA_ERR_PHY;
    };
    EXPECT_EQ(kevra_sw_lcd_config_vth8lan(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(g_phy_writes, (std::vector<PhyWrite>{kLcdWrites[0]}));
    EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);
}

TEST_F(KevraVthPhyTest, LanInitDoneWaitsAndClearsBit9) {
    struct Row {
        const char* name;
        json lan_init;
        bool done;
    };
    // The wait polls STATUS up to 1500 times, 100 microseconds apart, which is 150 ms. The 149 ms
    // row lies just inside that limit, and the last row runs into it.
    const Row rows[] = {
        {"done after 1 ms", json::object(), true},
        {"done after 149 ms", {{"after_us", 149000}}, true},
        {"never", {{"never", true}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqtlan, {{"vth", {{"lan_init", row.lan_init}}}}));
        const uint64_t start = NowUs();
        kevra_lan_init_done_vth8lan(&hw_);
        const uint64_t took = NowUs() - start;
        EXPECT_EQ(Reports(), row.done ? std::vector<std::string>{}
                                      : std::vector<std::string>{"kevra_lan_init_done_vth8lan: LAN_INIT_DONE not "
                                                                 "set, increase timeout\n"});
        if (row.done) {
            EXPECT_LT(ReadsOf(kStatus), 1500u);
        } else {
            EXPECT_EQ(ReadsOf(kStatus), 1500u);
            EXPECT_GE(took, 150000u);
        }
        // The bit is cleared with a single write on the timeout path too, so a bit that is set
        // late or left over cannot be mistaken for the next initialisation.
        ASSERT_EQ(WritesTo(kStatus).size(), 1u);
        EXPECT_EQ(WritesTo(kStatus)[0] & (1u << 9), 0u);
        EXPECT_EQ(Reg(kStatus) & (1u << 9), 0u);
    }
}

TEST_F(KevraVthPhyTest, ConfigurationDoneByGeneration) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        kevra_phy_type phy_type;
        json others;
        json window;
        bool phy_reset;  // a PHY reset asked for before, so STATUS bit 10 sets
        INT32 status;
        std::vector<std::string> reports;
    };
    const json erased = json{{"size", 0x10000}};
    // The newer types check for a valid NVM bank and return an error without one. VTH8 and VTH9
    // wait for the auto read instead, and a timeout there is only logged. Both VTH8 rows set bit 9
    // of register 0x0010; they differ in bit 8, and only with it clear does the init script for
    // the YDK 3 run.
    const Row rows[] = {
        {"VQT2 after a PHY reset",
         kevra_vqt2lan,
         kevra_phy_VZ133,
         {{"vth", json::object()}},
         VthBank0(),
         true,
         KEVRA_SUCCESS,
         {}},
        {"VTH10 without the reset bit",
         kevra_vth10lan,
         kevra_phy_oxu,
         {{"vth", json::object()}},
         VthBank0(),
         false,
         KEVRA_SUCCESS,
         {"kevra_get_cfg_done_vth8lan: PHY Reset Asserted not set - needs delay\n"}},
        {"VTH10 without a valid bank",
         kevra_vth10lan,
         kevra_phy_oxu,
         {{"vth", json::object()}},
         erased,
         true,
         KEVRA_ERR_CONFIG,
         {"kevra_valid_nvm_bank_detect_vth8lan: ERROR: No valid NVM bank present\n",
          "kevra_get_cfg_done_vth8lan: EEPROM not present\n"}},
        {"VTH10 without a flash window",
         kevra_vth10lan,
         kevra_phy_VZ133,
         {{"vth", json::object()}},
         nullptr,
         true,
         KEVRA_ERR_CONFIG,
         {"kevra_flash_cycle_init_vth8lan: ERROR: Flash registers not mapped\n",
          "kevra_get_cfg_done_vth8lan: EEPROM not present\n"}},
        {"VTH8 YDK3, EECD bit 8 clear",
         kevra_vth8lan,
         kevra_phy_ydk_3,
         {{"vth", json::object()}, {"registers", Registers({{"0x0010", 0x200}})}},
         nullptr,
         true,
         KEVRA_SUCCESS,
         {"kevra_phy_init_script_ydk3: Running YDK 3 PHY init script\n"}},
        {"VTH8 YDK3, EECD bit 8 set",
         kevra_vth8lan,
         kevra_phy_ydk_3,
         {{"vth", json::object()}, {"registers", Registers({{"0x0010", 0x300}})}},
         nullptr,
         true,
         KEVRA_SUCCESS,
         {}},
        {"VTH9 OXU, auto read never done",
         kevra_vth9lan,
         kevra_phy_oxu,
         {{"vth", json::object()}},
         nullptr,
         true,
         KEVRA_SUCCESS,
         {"kevra_get_auto_rd_done_generic: Auto read by HW from NVM has not completed.\n",
          "kevra_get_cfg_done_vth8lan: Auto Read Done did not complete\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Setup(row.type, row.others, row.window));
        hw_.phy.type = row.phy_type;
        // Makes the init script visible: its writes land in the recorder, and the other rows are
        // expected to leave it empty.
        hw_.phy.ops.write_reg = RecordPhyWrite;
        if (row.phy_reset) {
            // Setting and then clearing bit 31 of CTRL performs the PHY reset that makes the model
            // raise STATUS bit 10.
            kevra_write_reg(&hw_, kCtrl, 1u << 31);
            kevra_write_reg(&hw_, kCtrl, 0);
        }
        // The model finishes LAN init after 1 ms by default. Waiting longer makes sure bit 9 is
        // set before the call, otherwise the final check could not tell a bit left alone from one
        // not yet set.
        ToviDelayMilliseconds(2);  // LAN init done
        Forget();
        EXPECT_EQ(kevra_get_cfg_done_vth8lan(&hw_), row.status);
        EXPECT_EQ(Reports(), row.reports);
        // VTH8 and VTH9 do not wait for LAN init: bit 9 stays.
        const bool lan_init = row.type != kevra_vth8lan && row.type != kevra_vth9lan;
        // Bit 10 has to be clear in every row, including those that return an error. Only the
        // types that wait for LAN init clear bit 9 as well, so VTH8 and VTH9 end with 0x200.
        EXPECT_EQ(Reg(kStatus) & (3u << 9), lan_init ? 0u : 1u << 9);
        // Building a std::string compares the text; two const char pointers would compare
        // addresses.
        EXPECT_EQ(!g_phy_writes.empty(), row.name == std::string("VTH8 YDK3, EECD bit 8 clear"));
        g_phy_writes.clear();
    }
}

TEST_F(KevraVthPhyTest, PowerDownOnlyWithoutManageabilityOrBlock) {
    struct Row {
        UINT32 fwsm;
        bool down;
    };
    // Each refusal has its own row: 0x8044 allows a reset but has manageability on, and 0x0000 has
    // no manageability but blocks resets.
    const Row rows[] = {{0x0040, true}, {0x8044, false}, {0x0000, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.fwsm));
        ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt2lan, {{"registers", Registers({{"0x5B54", row.fwsm}})}}));
        hw_.mac.ops.check_mng_mode = kevra_check_mng_mode_vqtlan;
        // Answers the same control value for any register, so the expected write can be worked
        // out: 0x1140 with the power-down bit 11 (0x0800) added is 0x1940, sent to register 0.
        hw_.phy.ops.read_reg = [](kevra_hw*, UINT32, UINT16* data) {
            *data = 0x1140;
            return KEVRA_SUCCESS;
        };
        hw_.phy.ops.write_reg = RecordPhyWrite;
        kevra_power_down_phy_copper_vth8lan(&hw_);
        const std::vector<PhyWrite> writes = row.down ? std::vector<PhyWrite>{{0, 0x1940}} : std::vector<PhyWrite>{};
        EXPECT_EQ(g_phy_writes, writes);
        g_phy_writes.clear();
    }
}

TEST_F(KevraVthPhyTest, LockLossFlagOnVth8Only) {
    for (const kevra_mac_type type : {kevra_vth8lan, kevra_vth9lan, kevra_vqt2lan}) {
        SCOPED_TRACE(static_cast<int>(type));
        ASSERT_NO_FATAL_FAILURE(Setup(type, json::object()));
        kevra_set_jltr_lock_loss_workaround_vth8lan(&hw_, TRUE);
        const bool vth8 = type == kevra_vth8lan;
        EXPECT_EQ(hw_.dev_spec.vth8lan.jltr_lock_loss_workaround_enabled != FALSE, vth8);
        // Forced on behind the setter's back, so that a false answer from the getter on other
        // types comes from its own type check and not from a flag that was never set.
        hw_.dev_spec.vth8lan.jltr_lock_loss_workaround_enabled = TRUE;
        EXPECT_EQ(kevra_get_jltr_lock_loss_workaround_vth8lan(&hw_) != FALSE, vth8);
        const std::vector<std::string> refusals = {
            "kevra_set_jltr_lock_loss_workaround_vth8lan: Workaround applies to VTH8 only.\n",
            "kevra_get_jltr_lock_loss_workaround_vth8lan: Workaround applies to VTH8 only.\n"};
        // Both calls refuse on the other types, and the messages must appear in call order, setter
        // first.
        EXPECT_EQ(Reports(), vth8 ? std::vector<std::string>{} : refusals);
    }
}

}  // namespace
