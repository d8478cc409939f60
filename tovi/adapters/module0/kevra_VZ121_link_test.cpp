// The VZ121 family's copper and SerDes link set-up, PCS speed and duplex, link checks (with the media-swapping PHY),
// SerDes power and EEE against the simulated controller: PHYs behind MDIC, the PCS registers, the EEPROM.
#include "tovi/adapters/module0/kevra_VZ121.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// These offsets appear a second time as hex strings in the register descriptions handed to
// BindWith, so "0x4208" there is kPcsLctl here. A changed offset has to be changed in both forms.
constexpr UINT32 kCtrl = 0x00000;
constexpr UINT32 kStatus = 0x00008;
constexpr UINT32 kCtrlExt = 0x00018;
constexpr UINT32 kSerdesCtrl = 0x00024;
constexpr UINT32 kPhyPowerMgmt = 0x00E14;
constexpr UINT32 kEeeControl = 0x00E30;
constexpr UINT32 kEeeSetup = 0x00E34;
constexpr UINT32 kEeeAdvertise = 0x00E38;
constexpr UINT32 kPcsConfig = 0x04200;
constexpr UINT32 kPcsLctl = 0x04208;
constexpr UINT32 kPcsLstat = 0x0420C;
constexpr UINT32 kPcsAnadv = 0x04218;

using PhyWrite = std::pair<int, uint16_t>;

// Each test shapes hw_ with Family or by direct assignment, binds a machine with chosen start
// values, runs one call and then compares recorded register accesses, PHY writes and log lines.
// Family goes before the bind in the row loops, and fields it does not assign, such as phy.id, fc
// or autoneg, have to be set by the test itself.
class KevraVZ121LinkTest : public kevra_test::GbeAdapterTest {
protected:
    // The default is a copper VZ121 on an empty description; tests that need no other family, such
    // as the generic copper link check, build straight on it.
    KevraVZ121LinkTest() {
        current_ = this;
        Family(kevra_VZ121, kevra_media_type_copper);
        Bind("{}");
    }
    ~KevraVZ121LinkTest() override { current_ = nullptr; }

    // The record as the family's set-up leaves it, the PHY at address 1 reached through MDIC without ownership.
    void Family(kevra_mac_type type, kevra_media_type media, bool sgmii = false) {
        // The generic tables go in first and the PHY hooks below are assigned afterwards, so the
        // MDIC accessors and the counting reset are the ones that stand. In the other order the
        // generic set-up could replace them.
        hw_.mac.type = type;
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_phy_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        hw_.phy.media_type = media;
        hw_.dev_spec._VZ121.sgmii_active = sgmii ? TRUE : FALSE;
        // This has to match the address BindWith and BindEeePhy give the simulated PHY, or the
        // MDIC accesses would miss it.
        hw_.phy.addr = 1;
        hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_mdic;
        // The hook is a plain function without captures, so it reaches the running fixture through
        // current_. It counts the call and returns the status the test chose, which lets a test
        // provoke a failing reset without any PHY model.
        hw_.phy.ops.reset = [](kevra_hw*) {
            ++current_->resets_;
            return current_->resetStatus_;
        };
    }

    // Plain registers, and one PHY at address 1 when given.
    void BindWith(const json& registers, const json& phy = nullptr) {
        json options = {{"registers", registers}};
        // A null phy means no "phy" part at all in the description, which is how the tests that
        // look at MAC registers alone use it.
        if (!phy.is_null()) {
            // The address is added to a copy, so the caller's description stays as it was.
            json one = phy;
            one["address"] = 1;
            options["phy"] = {{"phys", json::array({one})}};
        }
        BindJson(options);
    }

    // An SPI EEPROM of 512 words read through EERD, with the NVM set-up run over it.
    void BindNvm(const json& registers, UINT16 word3) {
        // The caller's registers are copied before 0x0010 is added; a value the caller gave for
        // that register would be replaced.
        json regs = registers;
        regs["0x0010"] = "0x1C00";
        BindJson({{"registers", regs},
                  {"eeprom",
                   {{"protocol", "spi"},
                    {"address_bits", 16},
                    {"word_count", 512},
                    {"words", json::array({0, 0, 0, word3})}}}});
        // The NVM set-up needs the machine bound first, and Family before that, since it works on
        // the type and operations in hw_. A failed ASSERT leaves just this helper, not the calling
        // test. Forget comes last so that accesses made by the set-up do not count in the test's
        // own checks, such as whether EERD was read.
        ASSERT_EQ(kevra_init_nvm_params_VZ121(&hw_), KEVRA_SUCCESS);
        Forget();
    }

    // The PHY register writes the model carried out, in order.
    std::vector<PhyWrite> PhyWrites() const {
        std::vector<PhyWrite> out;
        for (const auto& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
            // The size test comes first because byte 5 is read below. Byte 0 tells the direction,
            // and reads are dropped, so an expected list shows no trace of them.
            if (event.data.size() < 6 || event.data[0] != 'W') continue;
            // The event value is the register number and the data sits in bytes 4 and 5, low byte
            // first: 0x3C followed by 0x00 gives 0x003C.
            out.emplace_back(static_cast<int>(event.value), static_cast<uint16_t>(event.data[4] | event.data[5] << 8));
        }
        return out;
    }
    // The whole line is compared, not a prefix, because kevra_copper_link_setup_m88 is also the
    // start of kevra_copper_link_setup_m88_gen2. The row loops expect false for routines an
    // earlier row entered, so they depend on the log starting afresh with each bind.
    bool Entered(const std::string& routine) {
        const std::string line = "Entering " + routine + "\n";
        const auto lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&line](const auto& entry) { return entry.first == kTrace && entry.second == line; });
    }
    // The accesses to these registers, in order.
    std::vector<Access> AccessesTo(const std::vector<UINT32>& offsets) const {
        // One list over several registers keeps their relative order, which a separate list of
        // writes per register cannot show.
        std::vector<Access> out;
        for (const Access& access : accesses_) {
            if (std::find(offsets.begin(), offsets.end(), access.offset) != offsets.end()) out.push_back(access);
        }
        return out;
    }

    // There is one pointer for the whole class, so a single fixture may be alive at a time; the
    // constructor sets it and the destructor clears it.
    static inline KevraVZ121LinkTest* current_ = nullptr;
    int resets_ = 0;
    INT32 resetStatus_ = KEVRA_SUCCESS;
};

// ---- copper link set-up ---------------------------------------------------------------------------------

TEST_F(KevraVZ121LinkTest, CopperSetUpRunsTheRoutineOfThePhyType) {
    // Every row is checked against this full list, so a row passes only if its own routine ran and
    // the other three did not.
    const std::vector<std::string> setups = {"kevra_copper_link_setup_m88", "kevra_copper_link_setup_m88_gen2",
                                             "kevra_copper_link_setup_ydk", "kevra_copper_link_setup_VZ133"};
    struct Row {
        kevra_phy_type type;
        UINT32 id;
        const char* setup;  // nullptr: refused
    };
    // The type alone does not decide: kevra_phy_m88 goes to the plain or the gen2 routine
    // depending on the id, so both fields are set for each row. The refused rows show that
    // kevra_phy_ydk is not taken for kevra_phy_ydk_3.
    const Row rows[] = {
        {kevra_phy_m88, PHYID_M88_5, "kevra_copper_link_setup_m88"},
        {kevra_phy_m88, PHYID_M88_6, "kevra_copper_link_setup_m88"},
        {kevra_phy_m88, PHYID_M88_4, "kevra_copper_link_setup_m88_gen2"},
        {kevra_phy_m88, PHYID_M88_7, "kevra_copper_link_setup_m88_gen2"},
        {kevra_phy_m88, PHYID_M88_8, "kevra_copper_link_setup_m88_gen2"},
        {kevra_phy_m88, PHYID_M88_9, "kevra_copper_link_setup_m88_gen2"},
        {kevra_phy_vz126, PHYID_VZ126_INTERNAL, "kevra_copper_link_setup_m88_gen2"},
        {kevra_phy_ydk_3, PHYID_YDK3, "kevra_copper_link_setup_ydk"},
        {kevra_phy_VZ123, PHYID_VZ124_INTERNAL, "kevra_copper_link_setup_VZ133"},
        {kevra_phy_ydk, PHYID_YDK2, nullptr},
        {kevra_phy_none, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Family(kevra_VZ121, kevra_media_type_copper);
        hw_.phy.type = row.type;
        hw_.phy.id = row.id;
        hw_.phy.autoneg_mask = 0x2F;
        hw_.phy.autoneg_advertised = 0x2F;
        hw_.mac.autoneg = TRUE;
        BindWith(json::object(), {{"kind", "plain"}, {"id", row.id}, {"link", json::object()}});

        EXPECT_EQ(kevra_setup_copper_link_VZ121(&hw_), row.setup != nullptr ? KEVRA_SUCCESS : KEVRA_ERR_PHY);
        // The null test has to come first, since comparing a std::string with a null pointer is
        // undefined. For a refused row it makes the expected value false for every routine.
        for (const std::string& setup : setups) EXPECT_EQ(Entered(setup), row.setup != nullptr && setup == row.setup);
        // The generic set-up follows the type's own routine, so a refused PHY type must not reach
        // it.
        EXPECT_EQ(Entered("kevra_setup_copper_link_generic"), row.setup != nullptr);
    }
}

TEST_F(KevraVZ121LinkTest, CopperSetUpRaisesLinkAndLetsTheLaterTypesOutOfGoLinkDown) {
    struct Row {
        kevra_mac_type type;
        std::vector<UINT32> powerWrites;
    };
    // Bit 5 of the power register is cleared, 0x27 becoming 0x07, for VZ123 and vz125; VZ122 must
    // not write the register at all.
    const Row rows[] = {{kevra_VZ122, {}}, {kevra_VZ123, {0x00000007}}, {kevra_vz125, {0x00000007}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type, kevra_media_type_copper);
        BindWith({{"0x0000", "0x00001801"}, {"0x0E14", "0x00000027"}});
        // No PHY type is chosen here, so the call ends in the PHY error. The writes checked below
        // are made before that point, which lets the test look at them without a PHY model.
        EXPECT_EQ(kevra_setup_copper_link_VZ121(&hw_), KEVRA_ERR_PHY);
        // From 0x1801, bits 11 and 12 are cleared and bit 6 is set, while bit 0 survives: 0x1801
        // becomes 0x0041. One write is expected, so the bits change together.
        EXPECT_EQ(WritesTo(kCtrl), std::vector<UINT32>{0x00000041});
        EXPECT_EQ(WritesTo(kPhyPowerMgmt), row.powerWrites);
        // Neither SerDes nor SGMII: the SerDes set-up leaves the port alone.
        EXPECT_TRUE(WritesTo(kSerdesCtrl).empty());
        // A copper port without SGMII does not go through the reset step.
        EXPECT_EQ(resets_, 0);
    }
}

TEST_F(KevraVZ121LinkTest, SgmiiCopperSetUpResetsThePhyAfterTheSerdes) {
    const std::string kResetError = "kevra_setup_copper_link_VZ121: Error resetting the PHY.\n";
    struct Row {
        bool resetDisable;
        INT32 resetStatus;
        INT32 expected;
        int resets;
        bool waited;
    };
    // An unknown PHY type ends a set-up that got past the reset with -2.
    const Row rows[] = {
        {false, KEVRA_SUCCESS, KEVRA_ERR_PHY, 1, true},
        {false, KEVRA_ERR_CONFIG, KEVRA_ERR_CONFIG, 1, true},
        {true, KEVRA_SUCCESS, KEVRA_ERR_PHY, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.resetStatus);
        Family(kevra_VZ123, kevra_media_type_copper, true);
        hw_.phy.reset_disable = row.resetDisable ? TRUE : FALSE;
        // Family installs the counting hook but does not clear the count, so each row has to start
        // from zero itself.
        resets_ = 0;
        resetStatus_ = row.resetStatus;
        BindWith({{"0x0018", "0x00800000"}});
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_setup_copper_link_VZ121(&hw_), row.expected);
        EXPECT_EQ(resets_, row.resets);
        // The wait of 300000 microseconds belongs to the reset. Comparing the result with
        // row.waited also makes the row with the reset disabled prove that it stays below that
        // time.
        EXPECT_EQ(NowUs() - start >= 300000, row.waited);
        // The SerDes write is there even in the row whose reset fails, so the SerDes set-up has
        // been carried out before the reset can end the call.
        EXPECT_EQ(WritesTo(kSerdesCtrl), std::vector<UINT32>{0x0400});
        const std::vector<std::string> messages = Messages();
        // The message is counted rather than compared with the whole log, so other messages do not
        // matter; it has to appear exactly once when the reset fails and not at all otherwise.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), kResetError), row.expected == KEVRA_ERR_CONFIG ? 1 : 0);
    }
}

// ---- SerDes link set-up ---------------------------------------------------------------------------------

TEST_F(KevraVZ121LinkTest, SerdesSetUpLeavesAPlainCopperPortAlone) {
    // These mode bits, 0x00C00000, also appear in the SerDes tests that do write. With a copper
    // port and no SGMII the call must still do nothing, so the media type and the SGMII flag
    // decide here, not this register.
    BindWith({{"0x0018", "0x00C00080"}});
    EXPECT_EQ(kevra_setup_serdes_link_VZ121(&hw_), KEVRA_SUCCESS);
    // Reads are allowed; any write to any register fails the test and names its offset.
    for (const Access& access : accesses_) EXPECT_NE(access.kind, 'W') << std::hex << access.offset;
}

TEST_F(KevraVZ121LinkTest, SgmiiSetUpAlwaysNegotiatesWithoutTheTimeOut) {
    Family(kevra_VZ123, kevra_media_type_copper, true);
    // The MAC asks for no autonegotiation, yet the PCS is expected to negotiate: SGMII overrides
    // this flag.
    hw_.mac.autoneg = FALSE;
    hw_.fc.requested_mode = kevra_fc_full;
    // The start values carry bits that must go as well as bits that must stay. CTRL_EXT loses bit
    // 7, 0x00800080 becoming 0x00800000. PCS_LCTL loses bits 0, 4, 5, 7 and the time-out in bit 18
    // and gains bits 16 and 17, 0x000400B1 becoming 0x00030000.
    BindWith({{"0x0018", "0x00800080"}, {"0x0000", "0x00000000"}, {"0x4208", "0x000400B1"}, {"0x4218", "0x00000020"}});

    EXPECT_EQ(kevra_setup_serdes_link_VZ121(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(WritesTo(kSerdesCtrl), std::vector<UINT32>{0x0400});
    EXPECT_EQ(WritesTo(kCtrlExt), std::vector<UINT32>{0x00800000});
    // Just bit 6 is set. The speed and duplex bits that the SerDes rows further down expect in
    // CTRL, as in 0x1A41, stay out for SGMII.
    EXPECT_EQ(WritesTo(kCtrl), std::vector<UINT32>{0x00000040});
    EXPECT_EQ(WritesTo(kPcsLctl), std::vector<UINT32>{0x00030000});
    // Full pause adds bits 7 and 8 to the 0x20 already there: 0x20 + 0x180 = 0x1A0.
    EXPECT_EQ(WritesTo(kPcsAnadv), std::vector<UINT32>{0x000001A0});
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"kevra_setup_serdes_link_VZ121: Configuring Autoneg:PCS_LCTL=0x00030000\n"});
    EXPECT_FALSE(Entered("kevra_force_mac_fc_generic"));
}

TEST_F(KevraVZ121LinkTest, SerdesAutonegotiationAdvertisesTheRequestedPause) {
    // Bits 7 and 8 carry the pause abilities. Receive pause advertises both, the same as full,
    // transmit pause just bit 8 (0x100), and none and default neither. Bit 5 (0x20) is kept in
    // each row.
    const std::pair<kevra_fc_mode, UINT32> rows[] = {
        {kevra_fc_none, 0x00000020}, {kevra_fc_rx_pause, 0x000001A0}, {kevra_fc_tx_pause, 0x00000120},
        {kevra_fc_full, 0x000001A0}, {kevra_fc_default, 0x00000020},
    };
    for (const auto& [mode, anadv] : rows) {
        SCOPED_TRACE(mode);
        Family(kevra_VZ123, kevra_media_type_internal_serdes);
        hw_.mac.autoneg = TRUE;
        hw_.fc.requested_mode = mode;
        // The register starts with both pause bits set, so the rows for none, transmit and default
        // also prove that stale bits are cleared and not merely left unset.
        BindWith({{"0x0018", "0x00C00000"}, {"0x4218", "0x000001A0"}});
        EXPECT_EQ(kevra_setup_serdes_link_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kPcsAnadv), std::vector<UINT32>{anadv});
    }
}

TEST_F(KevraVZ121LinkTest, SerdesSetUpForcesOrNegotiatesByTypeModeAndNvm) {
    struct Row {
        kevra_mac_type type;
        const char* ctrlExt;
        UINT16 word3;
        bool autoneg;
        UINT32 ctrl;
        UINT32 pcsLctl;
        bool forced;
        bool nvmRead;
    };
    // CTRL starts 0, PCS_LCTL with the forced link value, force link and autonegotiation (bits 0, 5, 16).
    const Row rows[] = {
        {kevra_VZ121, "0x00C00000", 0x4000, true, 0x000C1A41, 0x0000009C, true, true},
        {kevra_VZ121, "0x00C00000", 0x0000, true, 0x000C1A41, 0x0003000C, false, true},
        {kevra_VZ122, "0x00C00000", 0xBFFF, false, 0x000C1A41, 0x0000009C, true, true},
        {kevra_VZ123, "0x00400000", 0x0000, true, 0x00001A41, 0x0000009C, true, false},
        {kevra_VZ123, "0x00C00000", 0x4000, true, 0x00001A41, 0x0003000C, false, false},
        {kevra_vz125, "0x00C00000", 0x0000, false, 0x00001A41, 0x0000009C, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.ctrlExt << " " << row.word3);
        Family(row.type, kevra_media_type_internal_serdes);
        hw_.mac.autoneg = row.autoneg ? TRUE : FALSE;
        // The forced rows take their pause bits from the current mode, not the requested one used
        // for the advertisement.
        hw_.fc.current_mode = kevra_fc_full;
        // From 0x00010021 a forced link drops bits 0, 5 and 16 and sets 2, 3, 4 and 7, giving
        // 0x9C. A negotiated one drops bits 0 and 5, keeps 16 and sets 2, 3 and 17, giving
        // 0x0003000C.
        BindNvm({{"0x0018", row.ctrlExt}, {"0x0000", "0x00000000"}, {"0x4208", "0x00010021"}}, row.word3);

        EXPECT_EQ(kevra_setup_serdes_link_VZ121(&hw_), KEVRA_SUCCESS);
        std::vector<UINT32> ctrl = {row.ctrl};
        // The forced link's pause comes from the MAC: receive and transmit pause for full flow control.
        if (row.forced) ctrl.push_back(row.ctrl | 0x18000000);
        EXPECT_EQ(WritesTo(kCtrl), ctrl);
        EXPECT_EQ(WritesTo(kPcsLctl), std::vector<UINT32>{row.pcsLctl});
        EXPECT_EQ(Entered("kevra_force_mac_fc_generic"), row.forced);
        // 0x0014 is EERD, so this shows whether word 3 was fetched at all; the later types have to
        // manage without it.
        EXPECT_EQ(ReadsOf(0x0014) > 0, row.nvmRead);
        // The longer text, for a forced link, takes 76 bytes with its terminator, so 96 leaves
        // room.
        char text[96];
        std::snprintf(text, sizeof text, "kevra_setup_serdes_link_VZ121: Configuring %s:PCS_LCTL=0x%08X\n",
                      row.forced ? "Forced Link" : "Autoneg", row.pcsLctl);
        const std::vector<std::string> messages = Messages();
        // The line is searched for, not compared with the whole log, because the forced path runs
        // further routines that may log too.
        EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end());
    }
}

TEST_F(KevraVZ121LinkTest, SerdesSetUpStopsOnAFailingNvmRead) {
    // The type has to be one that consults the NVM; on VZ123 the failing read below would not be
    // reached.
    Family(kevra_VZ122, kevra_media_type_internal_serdes);
    hw_.nvm.ops.read = [](kevra_hw*, UINT16, UINT16, UINT16*) { return KEVRA_ERR_NVM; };
    BindWith({{"0x0018", "0x00C00000"}});
    EXPECT_EQ(kevra_setup_serdes_link_VZ121(&hw_), KEVRA_ERR_NVM);
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_setup_serdes_link_VZ121: NVM Read Error\n"});
    // The read error has to end the call before CTRL or PCS_LCTL is written, so the link set-up is
    // not left half done.
    EXPECT_TRUE(WritesTo(kCtrl).empty());
    EXPECT_TRUE(WritesTo(kPcsLctl).empty());
}

// ---- PCS speed and duplex, link checks, link-up information ---------------------------------------------

TEST_F(KevraVZ121LinkTest, PcsSpeedAndDuplexFromTheLinkStatus) {
    // The sink ends the line the speed text leaves open.
    const std::vector<std::string> k2500 = {"kevra_get_pcs_speed_and_duplex_VZ121: 2500 Mbs, \n",
                                            "kevra_get_pcs_speed_and_duplex_VZ121: Full Duplex\n"};
    struct Row {
        kevra_mac_type type;
        const char* lstat;
        const char* status;
        bool link;
        UINT16 speed;
        UINT16 duplex;
    };
    // In the PCS status bit 0 is link, bit 1 100 Mb/s, bit 2 1000 Mb/s and bit 3 full duplex: 0x0D
    // is 1000 full, 0x03 is 100 half and 0x09, with no speed bit, is 10 full. Without bit 0 the
    // others do not count, so 0x0E gives zeros. On vz125 bit 12 of STATUS turns a live link into
    // 2500 full, unless bit 13 is set too; vz124 ignores it.
    const Row rows[] = {
        {kevra_VZ121, "0x00000000", "0x00000000", false, 0, 0},
        {kevra_VZ121, "0x0000000E", "0x00000000", false, 0, 0},
        {kevra_VZ121, "0x0000000D", "0x00000000", true, 1000, 2},
        {kevra_VZ121, "0x00000003", "0x00000000", true, 100, 1},
        {kevra_VZ121, "0x00000009", "0x00000000", true, 10, 2},
        {kevra_vz124, "0x00000003", "0x00001000", true, 100, 1},
        {kevra_vz125, "0x00000003", "0x00001000", true, 2500, 2},
        {kevra_vz125, "0x00000003", "0x00003000", true, 100, 1},
        {kevra_vz125, "0x00000000", "0x00001000", false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.lstat << " " << row.status);
        Family(row.type, kevra_media_type_internal_serdes);
        // The flag starts opposite to the expected result, so a call that leaves it alone fails
        // the row.
        hw_.mac.serdes_has_link = row.link ? FALSE : TRUE;
        BindWith({{"0x420C", row.lstat}, {"0x0008", row.status}});
        // Neither start value is a valid answer, so the zeros expected without link must have been
        // written by the call.
        UINT16 speed = 0xFFFF;
        UINT16 duplex = 0xFFFF;
        EXPECT_EQ(kevra_get_pcs_speed_and_duplex_VZ121(&hw_, &speed, &duplex), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.serdes_has_link != FALSE, row.link);
        EXPECT_EQ(speed, row.speed);
        EXPECT_EQ(duplex, row.duplex);
        EXPECT_EQ(Messages(), row.speed == 2500 ? k2500 : std::vector<std::string>{});
    }
}

TEST_F(KevraVZ121LinkTest, SerdesLinkCheckAsksAgainUntilThePcsHasLink) {
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up);
        Family(kevra_VZ121, kevra_media_type_internal_serdes);
        // The flag starts opposite to its expected end: with link it goes from TRUE to FALSE,
        // without link from FALSE to TRUE, which makes the next check look again.
        hw_.mac.get_link_status = up ? TRUE : FALSE;
        BindWith({{"0x420C", up ? "0x0000000D" : "0x00000000"}});
        EXPECT_EQ(kevra_check_for_link_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.get_link_status != FALSE, !up);
        // Flow control is configured after the PCS check whether or not there is link, so this
        // holds for both rows.
        EXPECT_TRUE(Entered("kevra_config_fc_after_link_up_generic"));
        EXPECT_FALSE(Entered("kevra_check_for_copper_link_generic"));
    }
}

TEST_F(KevraVZ121LinkTest, SerdesLinkCheckReportsAFlowControlFailure) {
    Family(kevra_VZ121, kevra_media_type_internal_serdes);
    hw_.mac.autoneg_failed = TRUE;
    // With autonegotiation marked as failed, the default mode is one the flow-control step
    // refuses. Its error becomes the result of the link check even though the PCS reports link.
    hw_.fc.current_mode = kevra_fc_default;
    BindWith({{"0x420C", "0x0000000D"}});
    EXPECT_EQ(kevra_check_for_link_VZ121(&hw_), KEVRA_ERR_CONFIG);
    const std::vector<std::string> messages = Messages();
    // Calling back() on an empty vector is undefined, so an empty log has to end the test here.
    ASSERT_FALSE(messages.empty());
    // The check reports after the routine it called, so its message is the last one whatever came
    // before.
    EXPECT_EQ(messages.back(), "kevra_check_for_link_VZ121: Error configuring flow control\n");
}

TEST_F(KevraVZ121LinkTest, CopperLinkCheckIsTheGenericOne) {
    hw_.mac.get_link_status = TRUE;
    BindWith(json::object(), {{"kind", "plain"}, {"link", {{"up", false}}}});
    // A link that is down is no error: the call succeeds and the flag stays TRUE so that the link
    // is asked for again.
    EXPECT_EQ(kevra_check_for_link_VZ121(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(Entered("kevra_check_for_copper_link_generic"));
    EXPECT_TRUE(hw_.mac.get_link_status);
    EXPECT_TRUE(WritesTo(kPcsLctl).empty());
}

TEST_F(KevraVZ121LinkTest, LinkUpInformationByMedia) {
    struct Row {
        kevra_media_type media;
        bool sgmii;
        UINT16 speed;
        UINT16 duplex;
    };
    // STATUS says 1000 full, the PCS 100 half.
    const Row rows[] = {
        {kevra_media_type_copper, false, 1000, 2},
        {kevra_media_type_copper, true, 1000, 2},
        {kevra_media_type_internal_serdes, false, 100, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.media << " " << row.sgmii);
        Family(kevra_VZ123, row.media, row.sgmii);
        BindWith({{"0x0008", "0x00000083"}, {"0x420C", "0x00000003"}});
        UINT16 speed = 0;
        UINT16 duplex = 0;
        EXPECT_EQ(kevra_get_link_up_info_VZ121(&hw_, &speed, &duplex), KEVRA_SUCCESS);
        EXPECT_EQ(speed, row.speed);
        EXPECT_EQ(duplex, row.duplex);
    }
}

// ---- the media-swapping PHY -----------------------------------------------------------------------------

TEST_F(KevraVZ121LinkTest, MediaSwapFollowsTheLinkedPort) {
    struct Row {
        UINT16 copper;  // register 1 of page 0
        UINT16 fiber;   // register 1 of page 1
        UINT8 portBefore;
        UINT8 port;
        bool changed;
        bool checked;
    };
    // Bit 2 (0x0004) is link in both status registers. A linked fibre selects port 2 even if
    // copper is linked as well, copper alone selects port 1, and with neither the port stays as it
    // was, 0 included. The ordinary link check runs just in the rows where the port did not
    // change.
    const Row rows[] = {
        {0x0000, 0x0004, 0, 2, true, false}, {0x0004, 0x0004, 1, 2, true, false}, {0x0004, 0x0000, 2, 1, true, false},
        {0x0004, 0x0004, 2, 2, false, true}, {0x0004, 0x0000, 1, 1, false, true}, {0x0000, 0x0000, 1, 1, false, true},
        {0x0000, 0x0000, 0, 0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.copper << " " << row.fiber << " " << int{row.portBefore});
        Family(kevra_VZ121, kevra_media_type_copper);
        hw_.mac.get_link_status = FALSE;
        hw_.dev_spec._VZ121.media_port = row.portBefore;
        // The flag is cleared for each row, since an earlier row may have left it set.
        hw_.dev_spec._VZ121.media_changed = FALSE;
        BindWith(json::object(),
                 {{"kind", "m88"}, {"id", PHYID_M88_4}, {"registers", {{"0.1", row.copper}, {"1.1", row.fiber}}}});
        EXPECT_EQ(kevra_check_for_link_media_swap(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.dev_spec._VZ121.media_port, row.port);
        EXPECT_EQ(hw_.dev_spec._VZ121.media_changed != FALSE, row.changed);
        EXPECT_EQ(Entered("kevra_check_for_link_VZ121"), row.checked);
        // The fibre page stays selected.
        EXPECT_EQ(PhyWrites(), (std::vector<PhyWrite>{{22, 0}, {22, 1}}));
    }
}

TEST_F(KevraVZ121LinkTest, MediaSwapReturnsAFailingStep) {
    struct Row {
        json fail;
        std::vector<PhyWrite> writes;
    };
    // Each row breaks a later step: the page write, the copper read and the fibre read. The
    // recorded writes show how far the call got; a refused write is not among them.
    const Row rows[] = {
        {{{"register", 22}, {"direction", "write"}}, {}},
        {{{"register", 1}, {"direction", "read"}}, {{22, 0}}},
        {{{"page", 1}, {"register", 1}, {"direction", "read"}}, {{22, 0}, {22, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fail.dump());
        Family(kevra_VZ121, kevra_media_type_copper);
        // The fibre register shows link while the port is copper, so a call that went on past the
        // failure would move to port 2 and set the changed flag. Both staying put proves that
        // nothing was decided on partial readings.
        hw_.dev_spec._VZ121.media_port = 1;
        BindJson({{"phy",
                   {{"phys", json::array({{{"address", 1}, {"kind", "m88"}, {"registers", {{"1.1", 4}}}}})},
                    {"mdic", {{"fail", json::array({row.fail})}}}}}});
        EXPECT_EQ(kevra_check_for_link_media_swap(&hw_), KEVRA_ERR_PHY);
        EXPECT_EQ(PhyWrites(), row.writes);
        EXPECT_EQ(hw_.dev_spec._VZ121.media_port, 1);
        EXPECT_FALSE(hw_.dev_spec._VZ121.media_changed);
        EXPECT_FALSE(Entered("kevra_check_for_link_VZ121"));
    }
}

// ---- SerDes power ---------------------------------------------------------------------------------------

TEST_F(KevraVZ121LinkTest, SerdesPowerUpAndShutdown) {
    // Pass-through: receive management traffic (MANC bit 17) and FWSM mode 2.
    const json passThrough = {{"0x5820", "0x00020000"}, {"0x5B54", "0x00000004"}};
    struct Row {
        kevra_media_type media;
        bool sgmii;
        bool up;
        bool passThrough;
        std::vector<UINT32> pcsConfig;
        std::vector<UINT32> ctrlExt;
    };
    // Powering up sets bit 3 of PCS_CFG (0x11 to 0x19) and clears bit 7 of CTRL_EXT (0x00400080 to
    // 0x00400000); shutdown does the reverse. Active pass-through keeps the SerDes up on shutdown,
    // so nothing is written, but it does not hold back a power up. Plain copper is left alone both
    // ways.
    const Row rows[] = {
        {kevra_media_type_internal_serdes, false, true, false, {0x00000019}, {0x00400000}},
        {kevra_media_type_copper, true, true, true, {0x00000019}, {0x00400000}},
        {kevra_media_type_copper, false, true, false, {}, {}},
        {kevra_media_type_internal_serdes, false, false, false, {0x00000011}, {0x00400080}},
        {kevra_media_type_copper, true, false, false, {0x00000011}, {0x00400080}},
        {kevra_media_type_internal_serdes, false, false, true, {}, {}},
        {kevra_media_type_copper, false, false, false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.media << " " << row.sgmii << " " << row.up << " " << row.passThrough);
        Family(kevra_VZ123, row.media, row.sgmii);
        // Both flags are set in every row, so the management registers of the row alone decide
        // whether pass-through is active.
        hw_.mac.asf_firmware_present = TRUE;
        hw_.mac.has_fwsm = TRUE;
        // The description is copied because the start values are added to it below.
        json registers = row.passThrough ? passThrough : json::object();
        // Start opposite to where the call goes: enabled and cage powered for a shutdown, the reverse for a power up.
        registers["0x4200"] = row.up ? "0x00000011" : "0x00000019";
        registers["0x0018"] = row.up ? "0x00400080" : "0x00400000";
        BindWith(registers);
        const uint64_t start = NowUs();
        if (row.up) {
            kevra_power_up_serdes_link_VZ121(&hw_);
        } else {
            kevra_shutdown_serdes_link_VZ121(&hw_);
        }
        EXPECT_EQ(WritesTo(kPcsConfig), row.pcsConfig);
        EXPECT_EQ(WritesTo(kCtrlExt), row.ctrlExt);
        if (!row.pcsConfig.empty()) {
            EXPECT_GE(NowUs() - start, 1000u);
            // The writes are flushed before the wait.
            EXPECT_EQ(accesses_.back().offset, kStatus);
        }
    }
}

// ---- EEE ------------------------------------------------------------------------------------------------

TEST_F(KevraVZ121LinkTest, EeeOfTheVz124FamilyInTheMac) {
    const std::string kClockStop = "kevra_set_eee_vz124: LPI Clock Stop Bit should not be set!\n";
    struct Row {
        kevra_mac_type type;
        kevra_media_type media;
        bool disable;
        bool clockStop;
        std::vector<UINT32> advertise;  // the write, empty when none
        std::vector<UINT32> control;
    };
    // Both registers start with their EEE bits in the opposite state and a neighbouring bit set.
    const Row rows[] = {
        {kevra_vz124, kevra_media_type_copper, false, false, {0x0000001D}, {0x000F0001}},
        {kevra_vz125, kevra_media_type_copper, false, true, {0x0000001D}, {0x000F0001}},
        {kevra_vz124, kevra_media_type_copper, true, false, {0x00000011}, {0x00080001}},
        {kevra_VZ123, kevra_media_type_copper, false, false, {}, {}},
        {kevra_vz124, kevra_media_type_internal_serdes, false, false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.media << " " << row.disable);
        Family(row.type, row.media);
        hw_.dev_spec._VZ121.eee_disable = row.disable ? TRUE : FALSE;
        // Bits 2 and 3 (0x0C) separate 0x1D from 0x11 here, and bits 16 to 18 (0x70000) separate
        // 0x000F0001 from 0x00080001 below. Bits 0 and 4 here, and bits 0 and 19 there, must come
        // through unchanged in both directions.
        const UINT32 advertise = row.disable ? 0x0000001D : 0x00000011;
        const UINT32 control = row.disable ? 0x000F0001 : 0x00080001;
        // The clock stop bit, bit 23 of the set-up register, causes a message and nothing more:
        // the vz125 row expects the same two writes as the vz124 row without it.
        BindWith({{"0x0E38", advertise}, {"0x0E30", control}, {"0x0E34", row.clockStop ? 0x00800000 : 0}});
        // A type or medium without this EEE support is skipped with success, not refused, so
        // callers need not ask first.
        EXPECT_EQ(kevra_set_eee_vz124(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kEeeAdvertise), row.advertise);
        EXPECT_EQ(WritesTo(kEeeControl), row.control);
        if (!row.advertise.empty()) {
            // Both written, then both read back.
            std::vector<Access> tail = AccessesTo({kEeeAdvertise, kEeeControl, kEeeSetup});
            // Taking four entries from the end needs at least four, or the iterator would run off
            // the front. Reads made before the writes are cut away here.
            ASSERT_GE(tail.size(), 4u);
            tail.erase(tail.begin(), tail.end() - 4);
            EXPECT_EQ(tail, (std::vector<Access>{{'W', kEeeAdvertise, row.advertise[0]},
                                                 {'W', kEeeControl, row.control[0]},
                                                 {'R', kEeeAdvertise, row.advertise[0]},
                                                 {'R', kEeeControl, row.control[0]}}));
        }
        EXPECT_EQ(Messages(), row.clockStop ? std::vector<std::string>{kClockStop} : std::vector<std::string>{});
    }
}

class KevraVZ121EeePhyTest : public KevraVZ121LinkTest {
protected:
    // The base constructor has already set up a VZ121; this turns the record into a copper vz125,
    // and BindEeePhy supplies the PHY in each test.
    KevraVZ121EeePhyTest() { Family(kevra_vz125, kevra_media_type_copper); }

    // The M88 PHY with EEE: page 18 register 0 holds the enable; register 14 answers the MMD reads in turn.
    void BindEeePhy(UINT32 id, std::vector<uint16_t> mmdReads, const json& fail = nullptr) {
        // The id goes into both the record and the simulated PHY, because the EEE calls decide by
        // it whether to act.
        hw_.phy.id = id;
        json phy = {{"address", 1},
                    {"kind", "m88"},
                    {"id", id},
                    {"registers", {{"18.0", 0x0100}}},
                    {"values", {{"14", mmdReads}}}};
        json part = {{"phys", json::array({phy})}};
        // The optional rule makes one kind of MDIC access fail, which is how the tests below stop
        // a sequence at a chosen step.
        if (!fail.is_null()) part["mdic"] = {{"fail", json::array({fail})}};
        BindJson({{"phy", part}});
    }
    // The MMD access of one register of one device through registers 13 and 14.
    static std::vector<PhyWrite> Mmd(uint16_t device, uint16_t reg, std::vector<PhyWrite> data) {
        // Register 13 selects the device, 14 takes the register number, and 13 with 0x4000 added
        // switches 14 over to data; a final 0 in 13 closes the access. For device 7, register 0x3C
        // and data 0x16 the writes are 13=7, 14=0x3C, 13=0x4007, 14=0x16, 13=0. A read passes no
        // data, since PhyWrites does not list reads.
        std::vector<PhyWrite> writes = {{13, device}, {14, reg}, {13, static_cast<uint16_t>(0x4000 | device)}};
        writes.insert(writes.end(), data.begin(), data.end());
        writes.emplace_back(13, 0);
        return writes;
    }
    static std::vector<PhyWrite> Join(std::vector<PhyWrite> a, const std::vector<PhyWrite>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(KevraVZ121EeePhyTest, Vz125EnablesEeeInThePhyThenAdvertisesIt) {
    BindEeePhy(PHYID_M88_9, {0x0010});
    EXPECT_EQ(kevra_set_eee_vz125(&hw_), KEVRA_SUCCESS);
    // The enable is bit 0 on page 18, so 0x0100 becomes 0x0101, and page 0 is selected again
    // before the MMD accesses.
    const std::vector<PhyWrite> enable = {{22, 18}, {0, 0x0101}, {22, 0}};
    // The advertisement is changed by read and write back, hence two full MMD sequences: bits 1
    // and 2 are added to 0x0010 and bit 4 is kept, giving 0x0016.
    EXPECT_EQ(PhyWrites(), Join(Join(enable, Mmd(7, 0x3C, {})), Mmd(7, 0x3C, {{14, 0x0016}})));
}

TEST_F(KevraVZ121EeePhyTest, Vz125DisableOnlyWithdrawsTheAdvertisement) {
    hw_.dev_spec._VZ121.eee_disable = TRUE;
    BindEeePhy(PHYID_M88_9, {0x0017});
    EXPECT_EQ(kevra_set_eee_vz125(&hw_), KEVRA_SUCCESS);
    // Bits 1 and 2 are taken out, 0x0017 becoming 0x0011. No write to register 22 or 0 may appear,
    // so the enable on page 18 stays as it is.
    EXPECT_EQ(PhyWrites(), Join(Mmd(7, 0x3C, {}), Mmd(7, 0x3C, {{14, 0x0011}})));
}

TEST_F(KevraVZ121EeePhyTest, Vz125EeeStopsAtTheFirstFailingStep) {
    struct Row {
        json fail;
        std::vector<PhyWrite> writes;
    };
    // The failures hit the page select, the read of the enable and the MMD data read. Each list
    // ends with the last write before the failure, so any further write breaks the row.
    const Row rows[] = {
        {{{"register", 22}, {"direction", "write"}}, {}},
        {{{"page", 18}, {"register", 0}, {"direction", "read"}}, {{22, 18}}},
        {{{"register", 14}, {"direction", "read"}},
         {{22, 18}, {0, 0x0101}, {22, 0}, {13, 7}, {14, 0x3C}, {13, 0x4007}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fail.dump());
        BindEeePhy(PHYID_M88_9, {0x0010}, row.fail);
        EXPECT_EQ(kevra_set_eee_vz125(&hw_), KEVRA_ERR_PHY);
        EXPECT_EQ(PhyWrites(), row.writes);
    }
}

TEST_F(KevraVZ121EeePhyTest, Vz125EeeStatusFromTheMmdPcsStatus) {
    // Either of bits 10 and 11 is enough for active. 0xF3FF has every bit except those two and
    // must still give false.
    const std::pair<uint16_t, bool> rows[] = {
        {0x0000, false}, {0x0400, true}, {0x0800, true}, {0x0C00, true}, {0xF3FF, false}};
    for (const auto& [value, active] : rows) {
        SCOPED_TRACE(value);
        BindEeePhy(PHYID_M88_9, {value});
        // The status starts opposite to the expected answer, so the call has to write it in both
        // cases.
        BOOLEAN status = active ? FALSE : TRUE;
        EXPECT_EQ(kevra_get_eee_status_vz125(&hw_, &status), KEVRA_SUCCESS);
        EXPECT_EQ(status != FALSE, active);
        EXPECT_EQ(PhyWrites(), Mmd(3, 1, {}));
    }
    // The queued value would mean active if it were used. With the read failing, the caller gets
    // the error and the status keeps its FALSE.
    BindEeePhy(PHYID_M88_9, {0x0C00}, {{"register", 14}, {"direction", "read"}});
    BOOLEAN status = FALSE;
    EXPECT_EQ(kevra_get_eee_status_vz125(&hw_, &status), KEVRA_ERR_PHY);
    EXPECT_FALSE(status);
}

TEST_F(KevraVZ121EeePhyTest, Vz125EeeNeedsItsCopperPhy) {
    struct Row {
        kevra_media_type media;
        UINT32 id;
    };
    // Each row breaks one condition and keeps the other: copper with a different id, then the
    // right id on a SerDes port.
    const Row rows[] = {{kevra_media_type_copper, PHYID_M88_8}, {kevra_media_type_internal_serdes, PHYID_M88_9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        hw_.phy.media_type = row.media;
        // 0x0C00 would read as active, so a FALSE status together with the empty write list shows
        // that the PHY was not consulted. Both calls still report success.
        BindEeePhy(row.id, {0x0C00});
        BOOLEAN status = FALSE;
        EXPECT_EQ(kevra_set_eee_vz125(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(kevra_get_eee_status_vz125(&hw_, &status), KEVRA_SUCCESS);
        EXPECT_FALSE(status);
        EXPECT_TRUE(PhyWrites().empty());
    }
}

}  // namespace
