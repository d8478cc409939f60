// The VZ121 family's media detection, PHY set-up, PHY register paths and low-power link settings against the
// simulated controller: MDIO and I2C PHYs, the SFP cage and its module, the SW_FW_SYNC ownership.
#include "tovi/adapters/module0/kevra_VZ121.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Two fields of this register matter in the tests. Bits 22-23 hold the link mode, from 0x00000000
// for the internal PHY to 0x00C00000 for SerDes, and bit 25 (0x02000000) turns the I2C interface
// on. A mode of 0x00C00000 with I2C on therefore reads 0x02C00000.
constexpr UINT32 kCtrlExt = 0x00018;
// A command here is 0x08000000 for a read or 0x04000000 for a write, plus the PHY address shifted
// left by 21, the register shifted left by 16 and the data in the low 16 bits. Writing 2 to
// register 22 of the PHY at address 1 gives 0x04000000 + 0x00200000 + 0x00160000 + 2 = 0x04360002.
constexpr UINT32 kMdic = 0x00020;
// Bit 31 says that an SGMII PHY is managed over MDIO, and the PHY address sits from bit 21 up:
// 0x80A00000 is MDIO in use with address 5, since 5 << 21 is 0x00A00000.
constexpr UINT32 kMdicnfg = 0x00E04;
// The low-power tests work on the three lowest bits: 0x1 for smart speed, 0x2 for low-power link
// in D0 and 0x4 for the same in D3. The other bits must survive each change.
constexpr UINT32 kPhyPm = 0x00E14;
// The layout differs from MDIC: the address is shifted left by 24, a read adds 0x08000000 and a
// write adds no operation bit, and the data bytes are swapped. Reading register 2 at address 3 is
// 0x08000000 + 0x03000000 + 0x00020000 = 0x0B020000.
constexpr UINT32 kI2ccmd = 0x01028;
constexpr UINT32 kSwFwSync = 0x05B5C;

const std::string kI2cError = "kevra_read_phy_reg_i2c: I2CCMD Error bit set\n";
// Compared as a whole string, so the wording and the closing newline have to match what the
// routine logs.
const std::string kSfpError = "kevra_read_sfp_data_byte: I2CCMD Error bit set\n";

// Each test describes a simulated controller with Bind or BindJson, prepares hw_ with Family and
// the small helpers, calls one routine and then checks hw_, the recorded accesses and the logged
// messages. Binding leaves the callbacks in hw_ as they were, so a test can bind a second
// description and go on with the same record; Family is what wipes it.
class KevraVZ121PhyTest : public kevra_test::GbeAdapterTest {
protected:
    KevraVZ121PhyTest() {
        Family(kevra_VZ123);
        Bind("{}");
    }

    // The record as the MAC and NVM set-up leave it, before the PHY set-up.
    void Family(kevra_mac_type type, kevra_media_type media = kevra_media_type_copper, bool sgmii = false) {
        // Starts from a zeroed record so that nothing set by an earlier table row leaks into the
        // next. It also means that whatever a test sets in hw_ itself has to come after the call
        // to Family.
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.io_base = kIoBase;
        hw_.mac.type = type;
        // The generic set-up fills in placeholder operations first. The tests rely on them to tell
        // an installed routine from an untouched one, for example reset staying at
        // kevra_null_ops_generic on SerDes media.
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_phy_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        // Set after the generic set-up so that it can't replace them. The ownership checks watch
        // SW_FW_SYNC, which needs the family's own routines here.
        hw_.mac.ops.acquire_swfw_sync = kevra_acquire_swfw_sync_VZ121;
        hw_.mac.ops.release_swfw_sync = kevra_release_swfw_sync_VZ121;
        hw_.nvm.word_size = 64;
        hw_.phy.media_type = media;
        hw_.dev_spec._VZ121.sgmii_active = sgmii ? TRUE : FALSE;
    }
    // Register access straight through MDIC at address 1, no ownership.
    void MdicPhy() {
        // Address 1 shows up as 0x00200000 in the MDIC commands that the tests using this helper
        // expect.
        hw_.phy.addr = 1;
        hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_mdic;
    }
    // The family's register paths take and give back ownership through these two callbacks.
    // Without this call the generic placeholders stay in place and no SW_FW_SYNC write would be
    // seen.
    void OwnedPhy() {
        hw_.phy.ops.acquire = kevra_acquire_phy_VZ121;
        hw_.phy.ops.release = kevra_release_phy_VZ121;
    }
    // Goes straight to MDIC at hw_.phy.addr, whatever read_reg holds. It adds an MDIC command of
    // its own to the record, so a test that checks the exact command list has to take that list
    // first.
    UINT16 PhyRegister(UINT32 offset) {
        UINT16 value = 0;
        EXPECT_EQ(kevra_read_phy_reg_mdic(&hw_, offset, &value), KEVRA_SUCCESS);
        return value;
    }
    // The register's writes and SW_FW_SYNC's, in order.
    std::vector<Access> WritesWithOwnership(UINT32 offset) const {
        // Both registers go into one list because the order between them is what is being checked:
        // a command must lie between the write that takes ownership and the write that gives it
        // back. Reads are left out, so polling doesn't disturb the comparison.
        std::vector<Access> writes;
        for (const Access& access : accesses_) {
            if (access.kind == 'W' && (access.offset == offset || access.offset == kSwFwSync)) writes.push_back(access);
        }
        return writes;
    }
    std::vector<std::string> MessagesOf(const std::string& routine) {
        std::vector<std::string> lines;
        for (const std::string& line : Messages()) {
            // rfind with start position 0 can match only at the beginning of the line, so this is
            // a prefix test. The added colon keeps a routine whose name merely begins with the
            // same text from matching.
            if (line.rfind(routine + ":", 0) == 0) lines.push_back(line);
        }
        return lines;
    }
};

// ---- media detection --------------------------------------------------------------------------------------

TEST_F(KevraVZ121PhyTest, MediaFollowsTheLinkModeAndTheModule) {
    const std::vector<std::string> none;
    const std::vector<std::string> unrecognised = {
        "kevra_set_sfp_media_type_VZ121: PHY module has not been recognized\n"};
    // Each row gives the link mode, the MDIO flag and the module's bytes, then the expected
    // outcome. Only the SGMII mode without MDIO and the SerDes mode look at the module. There byte
    // 0 must be 2 or 3 for the module to count as plugged, and byte 6 selects the media: 0x08
    // gives copper, while 0x01, 0x02 and 0x20 give SerDes.
    const struct {
        const char* name;
        UINT32 ctrlExt;
        bool mdio;
        json sfp;  // the "sfp" part, or null for none
        kevra_media_type media;
        bool sgmii;
        bool plugged;
        int flags;  // byte 6 as kept, -1 when not read
        // Reading the module costs two writes: I2C switched on, then the old value put back. A
        // third write sets the link mode that fits the module, even if it is the same: 0x00C00000
        // becomes 0x00800000 for 1000BASE-T but is written again unchanged for 1000BASE-SX. The
        // 100BASE-FX, unknown and non-SFP rows have no third write, so the mode stays as found.
        std::vector<UINT32> ctrlExtWrites;
        std::vector<std::string> messages;
    } rows[] = {
        {"internal PHY", 0x00000000, false, nullptr, kevra_media_type_copper, false, false, -1, {}, none},
        {"1000BASE-KX", 0x00400000, false, nullptr, kevra_media_type_internal_serdes, false, false, -1, {}, none},
        {"SGMII over MDIO", 0x00800000, true, nullptr, kevra_media_type_copper, true, false, -1, {}, none},
        {"1000BASE-T module",
         0x00C00000,
         false,
         {{"bytes", {3, 0, 0, 0, 0, 0, 0x08}}},
         kevra_media_type_copper,
         true,
         true,
         0x08,
         {0x02C00000, 0x00C00000, 0x00800000},
         none},
        {"100BASE-FX module",
         0x00C00000,
         false,
         {{"bytes", {3, 0, 0, 0, 0, 0, 0x20}}},
         kevra_media_type_internal_serdes,
         true,
         true,
         0x20,
         {0x02C00000, 0x00C00000},
         none},
        {"1000BASE-SX module",
         0x00C00000,
         false,
         {{"bytes", {3, 0, 0, 0, 0, 0, 0x01}}},
         kevra_media_type_internal_serdes,
         false,
         true,
         0x01,
         {0x02C00000, 0x00C00000, 0x00C00000},
         none},
        {"1000BASE-LX soldered module on SGMII",
         0x00800000,
         false,
         {{"bytes", {2, 0, 0, 0, 0, 0, 0x02}}},
         kevra_media_type_internal_serdes,
         false,
         true,
         0x02,
         {0x02800000, 0x00800000, 0x00C00000},
         none},
        {"unknown compliance",
         0x00C00000,
         false,
         {{"bytes", {3, 0, 0, 0, 0, 0, 0x00}}},
         kevra_media_type_internal_serdes,
         false,
         true,
         0x00,
         {0x02C00000, 0x00C00000},
         unrecognised},
        {"not an SFP",
         0x00C00000,
         false,
         {{"bytes", {1, 0, 0, 0, 0, 0, 0x08}}},
         kevra_media_type_internal_serdes,
         false,
         false,
         0x08,
         {0x02C00000, 0x00C00000},
         none},
        // The cage starts powered down: the link mode rewrite keeps it powered.
        {"powered-down cage",
         0x00C00000,
         false,
         {{"bytes", {3, 0, 0, 0, 0, 0, 0x08}}, {"powered_down", true}},
         kevra_media_type_copper,
         true,
         true,
         0x08,
         {0x02C00000, 0x00C00000, 0x00800000},
         none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        json options{{"registers", {{"0x0018", row.ctrlExt}, {"0x0E04", row.mdio ? 0x80000000u : 0u}}},
                     {"phy", json::object()}};
        // Rows whose sfp is null leave the part out of the description altogether, since those
        // modes are decided without a module.
        if (!row.sfp.is_null()) options["sfp"] = row.sfp;
        BindJson(options);
        Family(kevra_VZ123, kevra_media_type_unknown);
        // These three fields start with stale values that differ from what many rows expect. A
        // routine that failed to reset the module and SGMII flags would be caught by the rows that
        // expect FALSE.
        hw_.dev_spec._VZ121.module_plugged = TRUE;
        hw_.dev_spec._VZ121.sgmii_active = TRUE;
        hw_.dev_spec._VZ121.eth_flags = std::bit_cast<sfp_kevra_flags>(UINT8{0x80});
        EXPECT_EQ(kevra_get_media_type_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.phy.media_type, row.media);
        EXPECT_EQ(hw_.dev_spec._VZ121.sgmii_active, row.sgmii ? TRUE : FALSE);
        EXPECT_EQ(hw_.dev_spec._VZ121.module_plugged, row.plugged ? TRUE : FALSE);
        // The stale 0x80 must still be there when byte 6 was not read, and must be replaced by the
        // byte otherwise. std::bit_cast compiles only while sfp_kevra_flags is exactly one byte in
        // size.
        EXPECT_EQ(std::bit_cast<UINT8>(hw_.dev_spec._VZ121.eth_flags), row.flags < 0 ? 0x80 : row.flags);
        EXPECT_EQ(WritesTo(kCtrlExt), row.ctrlExtWrites);
        EXPECT_EQ(Messages(), row.messages);
    }
}

TEST_F(KevraVZ121PhyTest, SgmiiWithoutModuleTriesThreeTimesThenTakesCopper) {
    Bind(R"({"registers": {"0x0018": "0x00800000"}, "phy": {}, "sfp": {"absent": true}})");
    const uint64_t startUs = NowUs();
    // The error is returned even though a usable media type is set: the record falls back to what
    // the link mode says. A caller that stops at the status would miss that media_type and
    // sgmii_active are already filled in.
    EXPECT_EQ(kevra_get_media_type_VZ121(&hw_), KEVRA_ERR_PHY);
    const uint64_t elapsedUs = NowUs() - startUs;
    // The window bounds the retries: two waits of 100 ms between three attempts fit in it, while a
    // third full wait after the last attempt would not.
    EXPECT_GE(elapsedUs, 200000u);
    EXPECT_LT(elapsedUs, 300000u);
    // One command per attempt, each a read of register 0 at address 0, which is byte 0 of the
    // module. The routine gives up there and does not go on to byte 6.
    EXPECT_EQ(WritesTo(kI2ccmd), (std::vector<UINT32>{0x08000000, 0x08000000, 0x08000000}));
    EXPECT_EQ(hw_.phy.media_type, kevra_media_type_copper);
    EXPECT_TRUE(hw_.dev_spec._VZ121.sgmii_active);
    EXPECT_FALSE(hw_.dev_spec._VZ121.module_plugged);
    // I2C on and the old value restored, with no third write: a failed read leaves the link mode
    // alone.
    EXPECT_EQ(WritesTo(kCtrlExt), (std::vector<UINT32>{0x02800000, 0x00800000}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{kSfpError, kSfpError, kSfpError}));

    // SerDes mode falls back to the internal SerDes.
    Bind(R"({"registers": {"0x0018": "0x00C00000"}, "phy": {}, "sfp": {"absent": true}})");
    EXPECT_EQ(kevra_get_media_type_VZ121(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(hw_.phy.media_type, kevra_media_type_internal_serdes);
    // hw_ is carried over from the SGMII half of the test, where this flag was set, so FALSE here
    // shows that the routine clears it itself.
    EXPECT_FALSE(hw_.dev_spec._VZ121.sgmii_active);
}

TEST_F(KevraVZ121PhyTest, MdioUseReadsMdicOrMdicnfgByType) {
    // The two oldest types report MDIO use in MDIC and the next five in MDICNFG. The last two
    // types read neither register and answer FALSE.
    const struct {
        kevra_mac_type type;
        UINT32 reads;  // the register read, 0 for none
    } rows[] = {
        {kevra_VZ121, kMdic},    {kevra_VZ122, kMdic},    {kevra_VZ123, kMdicnfg},
        {kevra_vz124, kMdicnfg}, {kevra_vz125, kMdicnfg}, {kevra_vz126, kMdicnfg},
        {kevra_vz127, kMdicnfg}, {kevra_vqt_kmo, 0},      {kevra_vfadapt_vz124, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // The pair isolates bit 31: the first value has that bit alone, the second has every other
        // bit. A test of a wrong bit, or of the whole value against zero, would fail on one of
        // them.
        for (const UINT32 value : {0x80000000u, 0x7FFFFFFFu}) {
            Forget();
            // Both registers return the same value, so the answer alone can't show which one was
            // read; the read counts below settle that. The lambdas capture by copy because they
            // stay in scripts_ after the loop variable is gone.
            scripts_[kMdic] = [value] { return value; };
            scripts_[kMdicnfg] = [value] { return value; };
            hw_.mac.type = row.type;
            EXPECT_EQ(kevra_sgmii_uses_mdio_VZ121(&hw_), row.reads != 0 && value == 0x80000000u ? TRUE : FALSE);
            EXPECT_EQ(ReadsOf(kMdic), row.reads == kMdic ? 1u : 0u);
            EXPECT_EQ(ReadsOf(kMdicnfg), row.reads == kMdicnfg ? 1u : 0u);
        }
    }
}

// ---- PHY set-up -------------------------------------------------------------------------------------------

TEST_F(KevraVZ121PhyTest, SetUpOnNonCopperMediaOnlyInstallsTheI2cBytes) {
    // Without a copper PHY there is nothing to identify, so set-up must succeed without touching
    // the hardware. The I2C byte routines are still installed, and the remaining operations keep
    // their generic placeholders, as reset shows.
    for (const kevra_media_type media : {kevra_media_type_internal_serdes, kevra_media_type_fiber}) {
        Family(kevra_VZ123, media);
        Forget();
        EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.phy.type, kevra_phy_none);
        EXPECT_EQ(hw_.phy.ops.read_i2c_byte, &kevra_read_i2c_byte_generic);
        EXPECT_EQ(hw_.phy.ops.write_i2c_byte, &kevra_write_i2c_byte_generic);
        EXPECT_EQ(hw_.phy.ops.reset, &kevra_null_ops_generic);
        EXPECT_EQ(accesses_, std::vector<Access>{});
    }
}

TEST_F(KevraVZ121PhyTest, SetUpInstallsEachIdentifierRowsOperations) {
    using Check = INT32 (*)(kevra_hw*);
    using Lplu = INT32 (*)(kevra_hw*, BOOLEAN);
    // What separates the rows: four of the 0x0141 identifiers use the gen2 cable length routine,
    // while 0x01410CC0 and 0x01410CD0 use the older one, and all six have no low-power link
    // support. The VZ126 internal PHY shares the m88 routines but takes the VZ123 low-power ones.
    // The YDK rows mix a D0 routine of this family with the generic D3 routine.
    const struct {
        UINT32 id;
        kevra_phy_type type;
        Check polarity;
        Check info;
        Check cable;
        Check force;
        Lplu d0;
        Lplu d3;
    } rows[] = {
        {PHYID_VZ126_INTERNAL, kevra_phy_vz126, kevra_check_polarity_m88, kevra_get_phy_info_m88,
         kevra_get_cable_length_m88_gen2, kevra_phy_force_speed_duplex_m88, kevra_set_d0_lplu_state_VZ123,
         kevra_set_d3_lplu_state_VZ123},
        {0x01410C90, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88_gen2,
         kevra_phy_force_speed_duplex_m88, kevra_null_lplu_state, kevra_null_lplu_state},
        {0x01410DC0, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88_gen2,
         kevra_phy_force_speed_duplex_m88, kevra_null_lplu_state, kevra_null_lplu_state},
        {0x01410DF0, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88_gen2,
         kevra_phy_force_speed_duplex_m88, kevra_null_lplu_state, kevra_null_lplu_state},
        {0x01410EA0, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88_gen2,
         kevra_phy_force_speed_duplex_m88, kevra_null_lplu_state, kevra_null_lplu_state},
        {0x01410CC0, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88,
         kevra_phy_force_speed_duplex_m88, kevra_null_lplu_state, kevra_null_lplu_state},
        {0x01410CD0, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88,
         kevra_phy_force_speed_duplex_m88, kevra_null_lplu_state, kevra_null_lplu_state},
        {PHYID_VZ123_INTERNAL, kevra_phy_VZ123, kevra_check_polarity_VZ133, kevra_get_phy_info_VZ133,
         kevra_get_cable_length_VZ133, kevra_phy_force_speed_duplex_VZ133, kevra_set_d0_lplu_state_VZ123,
         kevra_set_d3_lplu_state_VZ123},
        {PHYID_VZ124_INTERNAL, kevra_phy_VZ123, kevra_check_polarity_VZ133, kevra_get_phy_info_VZ133,
         kevra_get_cable_length_VZ133, kevra_phy_force_speed_duplex_VZ133, kevra_set_d0_lplu_state_VZ123,
         kevra_set_d3_lplu_state_VZ123},
        {PHYID_YDK3, kevra_phy_ydk_3, kevra_check_polarity_ydk, kevra_get_phy_info_ydk, kevra_get_cable_length_ydk_2,
         kevra_phy_force_speed_duplex_ydk, kevra_set_d0_lplu_state_VZ121, kevra_set_d3_lplu_state_generic},
        {PHYID_YDK3_REV1, kevra_phy_ydk_3, kevra_check_polarity_ydk, kevra_get_phy_info_ydk,
         kevra_get_cable_length_ydk_2, kevra_phy_force_speed_duplex_ydk, kevra_set_d0_lplu_state_VZ121,
         kevra_set_d3_lplu_state_generic},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.id);
        // CTRL_EXT starts with the I2C bit set so that clearing it is a visible change: 0x02000000
        // must be written back as 0x00000000.
        BindJson(json{{"registers", {{"0x0018", "0x02000000"}}},
                      {"phy", {{"phys", {{{"address", 1}, {"kind", "m88"}, {"id", row.id}}}}}}});
        Family(kevra_VZ123);
        // Set before the call because set-up may replace it with the media swap variant for some
        // PHYs; the check further down needs a known value to compare with.
        hw_.mac.ops.check_for_link = kevra_check_for_copper_link_generic;
        EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), KEVRA_SUCCESS);
        const kevra_phy_info& phy = hw_.phy;
        EXPECT_EQ(phy.addr, 1u);
        EXPECT_EQ(phy.id, row.id);
        EXPECT_EQ(phy.type, row.type);
        EXPECT_EQ(phy.ops.check_polarity, row.polarity);
        EXPECT_EQ(phy.ops.get_info, row.info);
        EXPECT_EQ(phy.ops.get_cable_length, row.cable);
        EXPECT_EQ(phy.ops.force_speed_duplex, row.force);
        EXPECT_EQ(phy.ops.set_d0_lplu_state, row.d0);
        EXPECT_EQ(phy.ops.set_d3_lplu_state, row.d3);
        // Register 16 of page 2 reads 0: no media swap.
        EXPECT_EQ(hw_.mac.ops.check_for_link, &kevra_check_for_copper_link_generic);
        // What every copper PHY gets.
        EXPECT_EQ(phy.autoneg_mask, 0x2F);
        EXPECT_EQ(phy.reset_delay_us, 100u);
        EXPECT_EQ(phy.ops.power_up, &kevra_power_up_phy_copper);
        EXPECT_EQ(phy.ops.power_down, &kevra_power_down_phy_copper_VZ121);
        EXPECT_EQ(phy.ops.acquire, &kevra_acquire_phy_VZ121);
        EXPECT_EQ(phy.ops.release, &kevra_release_phy_VZ121);
        EXPECT_EQ(phy.ops.check_reset_block, &kevra_check_reset_block_generic);
        EXPECT_EQ(phy.ops.commit, &kevra_phy_sw_reset_generic);
        EXPECT_EQ(phy.ops.get_cfg_done, &kevra_get_cfg_done_VZ121);
        EXPECT_EQ(phy.ops.reset, &kevra_phy_hw_reset_generic);
        EXPECT_EQ(phy.ops.read_reg, &kevra_read_phy_reg_VZ123);
        EXPECT_EQ(phy.ops.write_reg, &kevra_write_phy_reg_VZ123);
        EXPECT_EQ(phy.ops.read_i2c_byte, &kevra_read_i2c_byte_generic);
        EXPECT_EQ(phy.ops.write_i2c_byte, &kevra_write_i2c_byte_generic);
        EXPECT_EQ(WritesTo(kCtrlExt).front(), 0x00000000u) << "I2C disabled without SGMII";
    }

    // The upper half, 0x0141, is the same as in the m88 rows, but the model is in none of them. A
    // known vendor is not enough: set-up fails if the whole identifier has no match.
    BindJson(json{{"phy", {{"phys", {{{"address", 1}, {"id", 0x01410C20}}}}}}});
    Family(kevra_VZ123);
    EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), KEVRA_ERR_PHY);
}

TEST_F(KevraVZ121PhyTest, SetUpPicksTheRegisterPathByTypeAndSgmii) {
    using Read = INT32 (*)(kevra_hw*, UINT32, UINT16*);
    using Write = INT32 (*)(kevra_hw*, UINT32, UINT16);
    // SGMII without MDIO goes through the I2C path whatever the controller type. In all other rows
    // the type decides, and the vz124 pair shows the difference: with SGMII and MDIO it keeps the
    // VZ123 path, without MDIO it changes to the SGMII one.
    const struct {
        kevra_mac_type type;
        bool sgmii;
        bool mdio;
        Read read;
        Write write;
    } rows[] = {
        {kevra_VZ121, false, false, kevra_read_phy_reg_ydk, kevra_write_phy_reg_ydk},
        {kevra_VZ122, false, false, kevra_read_phy_reg_ydk, kevra_write_phy_reg_ydk},
        {kevra_VZ123, false, false, kevra_read_phy_reg_VZ123, kevra_write_phy_reg_VZ123},
        {kevra_vz124, false, false, kevra_read_phy_reg_VZ123, kevra_write_phy_reg_VZ123},
        {kevra_vz125, false, false, kevra_read_phy_reg_VZ123, kevra_write_phy_reg_VZ123},
        {kevra_vz126, false, false, kevra_read_phy_reg_vz143, kevra_write_phy_reg_vz143},
        {kevra_vz127, false, false, kevra_read_phy_reg_vz143, kevra_write_phy_reg_vz143},
        {kevra_vz124, true, true, kevra_read_phy_reg_VZ123, kevra_write_phy_reg_VZ123},
        {kevra_vz124, true, false, kevra_read_phy_reg_sgmii_VZ121, kevra_write_phy_reg_sgmii_VZ121},
        {kevra_VZ121, true, false, kevra_read_phy_reg_sgmii_VZ121, kevra_write_phy_reg_sgmii_VZ121},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << (row.sgmii ? " SGMII" : "") << (row.mdio ? " MDIO" : ""));
        // The same PHY at MDIO address 1 and at I2C address 1; VZ121's MDIC bit 31 stays clear.
        BindJson(json{
            {"registers", {{"0x0E04", row.mdio ? 0x80200000u : 0u}}},
            {"phy", {{"phys", {{{"address", 1}, {"id", 0x01410CC0}}, {{"i2c_address", 1}, {"id", 0x01410CC0}}}}}}});
        Family(row.type, kevra_media_type_copper, row.sgmii);
        EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.phy.ops.read_reg, row.read);
        EXPECT_EQ(hw_.phy.ops.write_reg, row.write);
        // The reset routine and the I2C bit depend on SGMII alone, not on MDIO: the row with both
        // still gets the SGMII reset and has I2C turned on.
        EXPECT_EQ(hw_.phy.ops.reset, row.sgmii ? &kevra_phy_hw_reset_sgmii_VZ121 : &kevra_phy_hw_reset_generic);
        EXPECT_EQ(WritesTo(kCtrlExt).front(), row.sgmii ? 0x02000000u : 0x00000000u);
        EXPECT_EQ(hw_.phy.addr, 1u);
        EXPECT_EQ(hw_.phy.type, kevra_phy_m88);
    }
}

TEST_F(KevraVZ121PhyTest, SgmiiWithMdioTakesTheAddressFromMdicnfg) {
    // The only PHY is at address 5, so set-up can succeed only by taking the address from MDICNFG:
    // 0x80A00000 holds 5 << 21 beside the MDIO bit. Assuming address 1 would find nothing.
    Bind(R"({"registers": {"0x0E04": "0x80A00000"},
             "phy": {"phys": [{"address": 5, "id": "0x01410CC0"}]}})");
    Family(kevra_VZ123, kevra_media_type_copper, true);
    EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.phy.addr, 5u);
    EXPECT_EQ(hw_.phy.id, 0x01410CC0u);
    EXPECT_EQ(hw_.phy.type, kevra_phy_m88);
}

TEST_F(KevraVZ121PhyTest, SgmiiScanOverI2cStopsAtTheVendor) {
    // Both PHYs carry the vendor 0x0141, so finding address 3 in the result proves that the scan
    // runs upwards and stops at the first match. The cage starts powered down to show that the
    // scan powers it.
    Bind(R"({"registers": {"0x0018": "0x00800000"},
             "phy": {"phys": [{"i2c_address": 3, "id": "0x01410CC0"}, {"i2c_address": 4, "id": "0x01410CD0"}]},
             "sfp": {"absent": true, "powered_down": true}})");
    Family(kevra_VZ123, kevra_media_type_copper, true);
    const uint64_t startUs = NowUs();
    EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), KEVRA_SUCCESS);
    // Powering the cage is followed by a wait of at least 300 ms, so that a PHY behind it has time
    // to answer before the first address is tried.
    EXPECT_GE(NowUs() - startUs, 300000u);
    EXPECT_EQ(hw_.phy.addr, 3u);
    EXPECT_EQ(hw_.phy.id, 0x01410CC0u);
    EXPECT_EQ(hw_.phy.type, kevra_phy_m88);
    // register 2 at addresses 1 to 3, then the identifier's two registers at 3
    EXPECT_EQ(WritesTo(kI2ccmd), (std::vector<UINT32>{0x09020000, 0x0A020000, 0x0B020000, 0x0B020000, 0x0B030000}));
    // I2C on, then the cage powered for the scan and left so
    EXPECT_EQ(WritesTo(kCtrlExt), (std::vector<UINT32>{0x02800080, 0x02800000, 0x02800000}));
    // Filtered by routine, because the lower-level I2C reads may log lines of their own for the
    // addresses that don't answer.
    EXPECT_EQ(MessagesOf("kevra_init_phy_params_VZ121"),
              (std::vector<std::string>{"kevra_init_phy_params_VZ121: PHY address 1 was unreadable\n",
                                        "kevra_init_phy_params_VZ121: PHY address 2 was unreadable\n",
                                        "kevra_init_phy_params_VZ121: Vendor ID 0x00000141 read at address 3\n"}));
}

TEST_F(KevraVZ121PhyTest, SgmiiScanWithoutVendorFailsAtAddressZero) {
    // The PHY at address 6 answers, but with vendor 0x0D5E, the upper half of its identifier. The
    // scan must pass over it and go on to 7 instead of taking the first PHY that responds.
    Bind(R"({"registers": {"0x0018": "0x00800000"},
             "phy": {"phys": [{"i2c_address": 6, "id": "0x0D5E0130"}]}, "sfp": {"absent": true}})");
    Family(kevra_VZ123, kevra_media_type_copper, true);
    const uint64_t startUs = NowUs();
    EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), KEVRA_ERR_PHY);
    EXPECT_GE(NowUs() - startUs, 300000u);
    // After a fruitless scan the address is set to 0, not left at the last one tried, 7.
    EXPECT_EQ(hw_.phy.addr, 0u);
    EXPECT_EQ(WritesTo(kI2ccmd), (std::vector<UINT32>{0x09020000, 0x0A020000, 0x0B020000, 0x0C020000, 0x0D020000,
                                                      0x0E020000, 0x0F020000}));
    std::vector<std::string> expected;
    // Seven lines in address order. Address 6 is reported with the vendor it returned, since
    // reading it worked; the others are reported as unreadable.
    for (int addr = 1; addr <= 7; ++addr) {
        expected.push_back(addr == 6 ? "kevra_init_phy_params_VZ121: Vendor ID 0x00000D5E read at address 6\n"
                                     : "kevra_init_phy_params_VZ121: PHY address " + std::to_string(addr) +
                                           " was unreadable\n");
    }
    EXPECT_EQ(MessagesOf("kevra_init_phy_params_VZ121"), expected);
    EXPECT_EQ(WritesTo(kCtrlExt).back(), 0x02800000u) << "written back";
}

TEST_F(KevraVZ121PhyTest, FpgaScansAddressesWithoutOwnership) {
    Bind(R"({"phy": {"phys": [{"address": 2, "id": "0x0D5E0130"}]}})");
    Family(kevra_VZ123);
    // Has to follow Family, which zeroes the record. On an FPGA set-up leaves the ownership
    // callbacks at their placeholders, so no SW_FW_SYNC write may appear.
    hw_.mac.is_fpga = TRUE;
    EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.phy.ops.acquire, &kevra_null_ops_generic);
    EXPECT_EQ(hw_.phy.ops.release, &kevra_null_phy_generic);
    EXPECT_EQ(hw_.phy.addr, 2u);
    EXPECT_EQ(hw_.phy.type, kevra_phy_VZ123);
    EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{});
    // from address 0 up to the identifier's registers at 2
    const std::vector<UINT32> mdic = WritesTo(kMdic);
    // An assertion that ends the test, because the iterators below step back from the end and
    // would leave the vector if it held too few commands.
    ASSERT_GE(mdic.size(), 3u);
    // The first command reads register 2 at address 0, so the scan starts there and not at 1. The
    // last two read registers 2 and 3 at address 2, where 2 << 21 gives 0x00400000. The commands
    // in between are left unchecked.
    EXPECT_EQ(mdic.front(), 0x08020000u);
    EXPECT_EQ(std::vector<UINT32>(mdic.end() - 2, mdic.end()), (std::vector<UINT32>{0x08420000, 0x08430000}));
}

TEST_F(KevraVZ121PhyTest, MediaSwapProbeReturnsToPageZero) {
    // The mode sits in register 16 of page 2 from bit 7 up, so 0x0100 >> 7 is 2 and 0x0180 >> 7 is
    // 3. These two install the media swap link check. Modes 1 and 4 lie just outside on either
    // side, and a failed read must leave the link check as it was.
    const struct {
        const char* name;
        json mdic;
        UINT16 macControl;
        INT32 status;
        bool swap;
    } rows[] = {
        {"mode 2", json::object(), 0x0100, KEVRA_SUCCESS, true},
        {"mode 3", json::object(), 0x0180, KEVRA_SUCCESS, true},
        {"mode 1", json::object(), 0x0080, KEVRA_SUCCESS, false},
        {"mode 4", json::object(), 0x0200, KEVRA_SUCCESS, false},
        {"failing read",
         {{"fail", {{{"page", 2}, {"register", 16}, {"direction", "read"}}}}},
         0x0100,
         KEVRA_ERR_PHY,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BindJson(json{
            {"phy",
             {{"mdic", row.mdic},
              {"phys",
               {{{"address", 1}, {"kind", "m88"}, {"id", 0x01410C90}, {"registers", {{"2.16", row.macControl}}}}}}}}});
        Family(kevra_VZ123);
        hw_.mac.ops.check_for_link = kevra_check_for_copper_link_generic;
        EXPECT_EQ(kevra_init_phy_params_VZ121(&hw_), row.status);
        EXPECT_EQ(hw_.mac.ops.check_for_link,
                  row.swap ? &kevra_check_for_link_media_swap : &kevra_check_for_copper_link_generic);
        // page 2 selected, register 16 read, page 0 selected again
        const std::vector<UINT32> mdic = WritesTo(kMdic);
        ASSERT_GE(mdic.size(), 3u);
        // Writing 2 to register 22 selects the page, 0x08300000 reads register 16, and writing 0
        // selects page 0 again. The last step is expected even when the read fails, because later
        // accesses to ordinary registers would otherwise land on page 2.
        EXPECT_EQ(std::vector<UINT32>(mdic.end() - 3, mdic.end()),
                  (std::vector<UINT32>{0x04360002, 0x08300000, 0x04360000}));
        // Asks the PHY itself which page is selected. It comes after the command list was taken,
        // as this read adds a command.
        EXPECT_EQ(PhyRegister(22), 0);
    }
}

// ---- register paths -----------------------------------------------------------------------------------------

TEST_F(KevraVZ121PhyTest, RegisterPathsAccessUnderTheOwnership) {
    using Read = INT32 (*)(kevra_hw*, UINT32, UINT16*);
    using Write = INT32 (*)(kevra_hw*, UINT32, UINT16);
    // The same access on both paths shows how the commands differ. Address 2 is 0x02000000 for I2C
    // and 0x00400000 for MDIC, and 0xBEEF written to register 0x11 goes out as 0xEFBE in I2CCMD
    // but unswapped in MDIC.
    const struct {
        const char* name;
        Read read;
        Write write;
        json phy;
        UINT32 command;  // MDIC or I2CCMD
        UINT32 readCommand;
        UINT32 writeCommand;
    } rows[] = {
        {"SGMII over I2C",
         kevra_read_phy_reg_sgmii_VZ121,
         kevra_write_phy_reg_sgmii_VZ121,
         {{"i2c_address", 2}, {"registers", {{"16", 0x1234}}}},
         kI2ccmd,
         0x0A100000,
         0x0211EFBE},
        {"VZ123 over MDIC",
         kevra_read_phy_reg_VZ123,
         kevra_write_phy_reg_VZ123,
         {{"address", 2}, {"registers", {{"16", 0x1234}}}},
         kMdic,
         0x08500000,
         0x0451BEEF},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BindJson(json{{"phy", {{"phys", {row.phy}}}}});
        OwnedPhy();
        hw_.phy.addr = 2;
        UINT16 data = 0;
        EXPECT_EQ(row.read(&hw_, 0x10, &data), KEVRA_SUCCESS);
        EXPECT_EQ(data, 0x1234);
        EXPECT_EQ(row.write(&hw_, 0x11, 0xBEEF), KEVRA_SUCCESS);
        // Ownership is taken and given back for each access, not held across the two. The bit 0x2
        // is set before the command and cleared after it, for the read and the write alike.
        EXPECT_EQ(WritesWithOwnership(row.command), (std::vector<Access>{{'W', kSwFwSync, 0x2},
                                                                         {'W', row.command, row.readCommand},
                                                                         {'W', kSwFwSync, 0x0},
                                                                         {'W', kSwFwSync, 0x2},
                                                                         {'W', row.command, row.writeCommand},
                                                                         {'W', kSwFwSync, 0x0}}));
        // Reads back the value just written, so on the I2C path a byte swap done in one direction
        // only would show up here as 0xEFBE.
        EXPECT_EQ(row.read(&hw_, 0x11, &data), KEVRA_SUCCESS);
        EXPECT_EQ(data, 0xBEEF);

        // A refused ownership is returned, the register untouched.
        BindJson(json{{"semaphores", {{"smbi", {{"held_forever", true}}}}}, {"phy", json::object()}});
        EXPECT_EQ(row.read(&hw_, 0x10, &data), KEVRA_ERR_SWFW_SYNC);
        EXPECT_EQ(row.write(&hw_, 0x10, 0), KEVRA_ERR_SWFW_SYNC);
        // With the semaphore held elsewhere, neither routine may issue a command, and neither may
        // claim the bit in SW_FW_SYNC.
        EXPECT_EQ(WritesTo(row.command), std::vector<UINT32>{});
        EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{});
    }
}

TEST_F(KevraVZ121PhyTest, RegisterPathsRefuseRegistersOutOfRange) {
    Bind(R"({"phy": {"phys": [{"address": 1}, {"i2c_address": 1}]}})");
    OwnedPhy();
    hw_.phy.addr = 1;
    UINT16 data = 0;
    // Beyond register 255 the SGMII path touches nothing, the ownership neither.
    EXPECT_EQ(kevra_read_phy_reg_sgmii_VZ121(&hw_, 256, &data), KEVRA_ERR_PARAM);
    // 256 is the first register number that doesn't fit in the command's eight-bit register field.
    // The check comes before ownership is taken, so there is nothing to give back.
    EXPECT_EQ(kevra_write_phy_reg_sgmii_VZ121(&hw_, 256, 0), KEVRA_ERR_PARAM);
    EXPECT_EQ(accesses_, std::vector<Access>{});
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"kevra_read_phy_reg_sgmii_VZ121: PHY Address 256 is out of range\n",
                                        "kevra_write_phy_reg_sgmii_VZ121: PHY Address 256 is out of range\n"}));

    // Register 32 is MDIC's to refuse; the ownership is given back.
    Forget();
    EXPECT_EQ(kevra_read_phy_reg_VZ123(&hw_, 32, &data), KEVRA_ERR_PARAM);
    // Here the order is the other way round: ownership is taken first and the range check happens
    // further down in the MDIC routine. The release must therefore also run on the error path, or
    // the PHY would stay locked for others.
    EXPECT_EQ(WritesWithOwnership(kMdic), (std::vector<Access>{{'W', kSwFwSync, 0x2}, {'W', kSwFwSync, 0x0}}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_read_phy_reg_mdic: PHY Address 32 is out of range\n"}));
}

TEST_F(KevraVZ121PhyTest, EmiAccessSelectsThenReachesTheData) {
    Bind(R"({"phy": {"phys": [{"address": 1, "registers": {"17": "0xBEEF"}}]}})");
    MdicPhy();
    UINT16 data = 0;
    // EMI registers are reached indirectly: the number is written to PHY register 16, then the
    // data is moved through register 17. The simulated register 17 holds 0xBEEF from the start, so
    // that value must come back.
    EXPECT_EQ(kevra_read_emi_reg(&hw_, 0x000C, &data), KEVRA_SUCCESS);
    EXPECT_EQ(data, 0xBEEF);
    data = 0x5555;
    // FALSE asks for a write, with the value taken through the same pointer that a read would
    // fill.
    EXPECT_EQ(__kevra_access_emi_reg(&hw_, 0x000D, &data, FALSE), KEVRA_SUCCESS);
    // Two commands per access: 0x0430000C selects 0x000C and 0x08310000 reads register 17, then
    // 0x0430000D selects 0x000D and 0x04315555 writes 0x5555 to it.
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x0430000C, 0x08310000, 0x0430000D, 0x04315555}));
}

TEST_F(KevraVZ121PhyTest, EmiAddressFailureEndsTheAccess) {
    Bind(R"({"phy": {"phys": [{"address": 1}], "mdic": {"fail": [{"register": 16, "direction": "write"}]}}})");
    MdicPhy();
    // A marker value, to show that a failed access leaves the caller's variable unchanged.
    UINT16 data = 0x7777;
    EXPECT_EQ(kevra_read_emi_reg(&hw_, 0x000C, &data), KEVRA_ERR_PHY);
    EXPECT_EQ(data, 0x7777);
    // The access ends after the failed select. Going on to register 17 would reach whatever EMI
    // register had been selected before.
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x0430000C}));
}

// ---- resets and power -------------------------------------------------------------------------------------

TEST_F(KevraVZ121PhyTest, SgmiiResetWritesRegister27ThenSoftResets) {
    const std::string soft = "kevra_phy_hw_reset_sgmii_VZ121: Soft resetting SGMII attached PHY...\n";
    Bind(R"({"phy": {"phys": [{"address": 1, "registers": {"0": "0x1140"}}]}})");
    MdicPhy();
    hw_.phy.ops.commit = kevra_phy_sw_reset_generic;
    EXPECT_EQ(kevra_phy_hw_reset_sgmii_VZ121(&hw_), KEVRA_SUCCESS);
    // 0x8084 goes to register 27 first. The soft reset then reads register 0 and writes it back
    // with bit 15 set: 0x1140 | 0x8000 = 0x9140, keeping the other settings.
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x043B8084, 0x08200000, 0x04209140}));
    EXPECT_EQ(Messages(), std::vector<std::string>{soft});

    Bind(R"({"phy": {"phys": [{"address": 1}], "mdic": {"fail": [{"register": 27, "direction": "write"}]}}})");
    EXPECT_EQ(kevra_phy_hw_reset_sgmii_VZ121(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x043B8084})) << "no soft reset after the failure";

    Forget();
    // A record without a write routine counts as having nothing to reset: the call succeeds and
    // touches no register, although commit is still set. The message is logged all the same.
    hw_.phy.ops.write_reg = nullptr;
    EXPECT_EQ(kevra_phy_hw_reset_sgmii_VZ121(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(accesses_, std::vector<Access>{});
    EXPECT_EQ(Messages(), std::vector<std::string>{soft});
}

TEST_F(KevraVZ121PhyTest, CopperPowerDownOnlyWithoutPassThroughOrResetBlock) {
    // The PHY may be powered down only when management doesn't need it. Pass-through takes both
    // the MANC bit 0x00020000 and mode 2 in FWSM, where 0x4 >> 1 is 2; the first two rows each
    // have just one of them and still power down. A missing reset-block callback also keeps the
    // PHY on.
    const struct {
        const char* name;
        bool resetBlockCheck;
        UINT32 manc;
        UINT32 fwsm;  // mode 2 in bits 1-3 is pass-through
        bool poweredDown;
    } rows[] = {
        {"free", true, 0x00000000, 0x4, true},
        {"management receive in another mode", true, 0x00020000, 0x6, true},
        {"no reset-block check", false, 0x00000000, 0x0, false},
        {"pass-through", true, 0x00020000, 0x4, false},
        {"reset blocked", true, 0x00040000, 0x0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BindJson(json{{"registers", {{"0x5820", row.manc}, {"0x5B54", row.fwsm}}},
                      {"phy", {{"phys", {{{"address", 1}, {"registers", {{"0", 0x1140}}}}}}}}});
        Family(kevra_VZ123);
        MdicPhy();
        // Family has just cleared both flags. They are set alike for all rows, so the rows differ
        // only in the callback and the two registers.
        hw_.mac.asf_firmware_present = TRUE;
        hw_.mac.has_fwsm = TRUE;
        hw_.phy.ops.check_reset_block = row.resetBlockCheck ? kevra_check_reset_block_generic : nullptr;
        kevra_power_down_phy_copper_VZ121(&hw_);
        // Bit 11 of the control register is power-down, so 0x1140 | 0x0800 gives 0x1940. An
        // unchanged 0x1140 means the PHY was left running.
        EXPECT_EQ(PhyRegister(0), row.poweredDown ? 0x1940 : 0x1140);
    }
}

// ---- low-power link ---------------------------------------------------------------------------------------

TEST_F(KevraVZ121PhyTest, D0LpluOfYdkPhysSetsPowerAndSmartSpeed) {
    // Bit 0x0002 of register 0x19 is the low-power link and bit 0x0080 of register 0x10 is smart
    // speed. Turning the first on forces the second off: 0x0084 becomes 0x0004. Turning it off
    // sets or clears smart speed as configured, and with the default setting register 0x10 isn't
    // written, which leaves one write. Bit 0x0004 is present in most rows to show that other bits
    // are kept.
    const struct {
        BOOLEAN active;
        kevra_smart_speed smartSpeed;
        UINT16 power;  // register 0x19 before
        UINT16 port;   // register 0x10 before
        UINT16 powerAfter;
        UINT16 portAfter;
        size_t writes;
    } rows[] = {
        {TRUE, kevra_smart_speed_on, 0x0000, 0x0084, 0x0002, 0x0004, 2},
        {FALSE, kevra_smart_speed_on, 0x0006, 0x0004, 0x0004, 0x0084, 2},
        {FALSE, kevra_smart_speed_off, 0x0006, 0x0084, 0x0004, 0x0004, 2},
        {FALSE, kevra_smart_speed_default, 0x0006, 0x0084, 0x0004, 0x0084, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int{row.active} << " " << row.smartSpeed);
        BindJson(json{{"phy", {{"phys", {{{"address", 1}, {"registers", {{"25", row.power}, {"16", row.port}}}}}}}}});
        MdicPhy();
        hw_.phy.smart_speed = row.smartSpeed;
        EXPECT_EQ(kevra_set_d0_lplu_state_VZ121(&hw_, row.active), KEVRA_SUCCESS);
        size_t writes = 0;
        // Reads are also started by writing MDIC, so the write operation bit has to be tested to
        // count real register writes.
        for (const UINT32 command : WritesTo(kMdic)) writes += (command & 0x04000000) != 0 ? 1 : 0;
        EXPECT_EQ(writes, row.writes);
        EXPECT_EQ(PhyRegister(0x19), row.powerAfter);
        EXPECT_EQ(PhyRegister(0x10), row.portAfter);
    }

    Bind(R"({"phy": {"phys": [{"address": 1}], "mdic": {"fail": [{"register": 25, "direction": "write"}]}}})");
    EXPECT_EQ(kevra_set_d0_lplu_state_VZ121(&hw_, TRUE), KEVRA_ERR_PHY);
    // Register 0x19 is read and the write with bit 0x0002 fails. Nothing follows, so smart speed
    // in register 0x10 is left alone when the first step didn't work.
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x08390000, 0x04390002}));

    Forget();
    // A record without a read routine is treated as having no such setting: success, and no
    // register access.
    hw_.phy.ops.read_reg = nullptr;
    EXPECT_EQ(kevra_set_d0_lplu_state_VZ121(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

TEST_F(KevraVZ121PhyTest, VZ123LpluOnThePowerManagementRegister) {
    using Lplu = INT32 (*)(kevra_hw*, BOOLEAN);
    // Turning low-power link on clears smart speed: D0 takes 0x21 to 0x22 and D3 takes it to 0x24,
    // with 0x20 kept. Turning it off clears its own bit and then sets, clears or keeps smart speed
    // as configured. D3 on also depends on the advertised modes: 0x03, 0x0F and 0x2F allow it,
    // while 0x05 and 0x20 leave the value as it was.
    const struct {
        const char* name;
        Lplu routine;
        BOOLEAN active;
        kevra_smart_speed smartSpeed;
        UINT16 advertised;
        UINT32 before;
        UINT32 after;
    } rows[] = {
        {"D0 on", kevra_set_d0_lplu_state_VZ123, TRUE, kevra_smart_speed_on, 0x2F, 0x00000021, 0x00000022},
        {"D0 off, smart speed on", kevra_set_d0_lplu_state_VZ123, FALSE, kevra_smart_speed_on, 0x2F, 0x00000022,
         0x00000021},
        {"D0 off, smart speed off", kevra_set_d0_lplu_state_VZ123, FALSE, kevra_smart_speed_off, 0x2F, 0x00000027,
         0x00000024},
        {"D0 off, smart speed default", kevra_set_d0_lplu_state_VZ123, FALSE, kevra_smart_speed_default, 0x2F,
         0x00000003, 0x00000001},
        {"D3 on, 10/100", kevra_set_d3_lplu_state_VZ123, TRUE, kevra_smart_speed_on, 0x03, 0x00000021, 0x00000024},
        {"D3 on, 10/100 full", kevra_set_d3_lplu_state_VZ123, TRUE, kevra_smart_speed_on, 0x0F, 0x00000003, 0x00000006},
        {"D3 on, all", kevra_set_d3_lplu_state_VZ123, TRUE, kevra_smart_speed_on, 0x2F, 0x00000001, 0x00000004},
        {"D3 on, 10/100 half only", kevra_set_d3_lplu_state_VZ123, TRUE, kevra_smart_speed_on, 0x05, 0x00000001,
         0x00000001},
        {"D3 on, 1000 only", kevra_set_d3_lplu_state_VZ123, TRUE, kevra_smart_speed_on, 0x20, 0x00000001, 0x00000001},
        {"D3 off, smart speed on", kevra_set_d3_lplu_state_VZ123, FALSE, kevra_smart_speed_on, 0x2F, 0x00000026,
         0x00000023},
        {"D3 off, smart speed off", kevra_set_d3_lplu_state_VZ123, FALSE, kevra_smart_speed_off, 0x2F, 0x00000007,
         0x00000002},
        {"D3 off, smart speed default", kevra_set_d3_lplu_state_VZ123, FALSE, kevra_smart_speed_default, 0x2F,
         0x00000005, 0x00000001},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BindJson(json{{"registers", {{"0x0E14", row.before}}}});
        hw_.phy.smart_speed = row.smartSpeed;
        hw_.phy.autoneg_advertised = row.advertised;
        EXPECT_EQ(row.routine(&hw_, row.active), KEVRA_SUCCESS);
        // Exactly one write is expected per call, including the rows where the value doesn't
        // change.
        EXPECT_EQ(WritesTo(kPhyPm), std::vector<UINT32>{row.after});
    }
}

}  // namespace
