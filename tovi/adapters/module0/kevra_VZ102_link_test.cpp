// The VZ102/VZ103 family's link against the simulated controller: copper set-up and check with the M88 on the
// management pins, the MAC following PHY register 17, forced speed with the 10 Mb/s polarity workaround, the TBI
// store-bad-packets switch, the fiber check and set-up, LEDs and the VZ103 VLAN filter quirk.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_VZ102.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace {

using sim::description::json;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kIcs = 0x00C8;
constexpr UINT32 kIms = 0x00D0;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTxcw = 0x0178;
constexpr UINT32 kRxcw = 0x0180;
// Bits 20, 21, 24 and 25 of CTRL. PHY management on the VZ102 toggles them in the same register
// that holds speed, duplex and link control, so CTRL values are compared with these bits masked
// out.
constexpr UINT32 kPinBits = 0x03300000;  // the management pins

// Each test builds its adapter with Family or Copper, calls the driver and then judges it by what
// it left behind: the logged register accesses, the frames seen on the management pins, the
// driver's messages and the fields of hw_. A table test rebuilds the adapter for every row, so no
// row inherits state from the one before.
class KevraVZ102LinkTest : public kevra_test::GbeAdapterTest {
protected:
    KevraVZ102LinkTest() { Bind("{}"); }

    // Runs the set-up in driver order: function pointers first, then the MAC and NVM parameters.
    // PHY set-up is left out because it needs a PHY bound first; Copper adds it. A failed ASSERT
    // here leaves this helper but not the calling test.
    void Family(UINT16 deviceId) {
        FreshRecord(deviceId);
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, FALSE), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
    }
    // A VZ102 copper port, its M88 on the pins at address 1 with these keys; the PHY set-up run.
    void Copper(json phy, json extra = json::object()) {
        Family(KEVRA_DEV_ID_VZ102_0);
        // Both descriptions are taken by value and completed here. Keys the caller gave, such as
        // "registers", "values" or "link", stay; address, kind and id are overwritten.
        phy["address"] = 1;
        phy["kind"] = "m88";
        phy["id"] = PHYID_M88_3;
        extra["mdio_pins"] = json::object();
        extra["phy"] = {{"phys", json::array({phy})}};
        // The PHY has to be on the pins before kevra_init_phy_params runs, so binding comes first.
        BindJson(extra);
        ASSERT_EQ(kevra_init_phy_params(&hw_), KEVRA_SUCCESS);
        hw_.mac.autoneg = TRUE;
        hw_.phy.autoneg_advertised = 0x2F;
        hw_.fc.requested_mode = kevra_fc_none;
        hw_.fc.current_mode = kevra_fc_none;
        // Drops what set-up logged, so that a test sees just the accesses of the call it makes.
        Forget();
    }
    // CTRL writes that change more than the management pins.
    std::vector<UINT32> CtrlWrites() const {
        std::vector<UINT32> out;
        std::optional<UINT32> last;
        for (const UINT32 value : WritesTo(kCtrl)) {
            // The comparison is with the write just before, not with the last one kept, and the
            // first write is kept whatever it changes. Writes of 0x381, 0x01000381 and 0x1A01 give
            // 0x381 and 0x1A01. Kept values still carry their pin bits, so callers mask them
            // again.
            if (!last || (value & ~kPinBits) != (*last & ~kPinBits)) out.push_back(value);
            last = value;
        }
        return out;
    }
    // The PHY writes carried out on the pins: register and value.
    std::vector<std::pair<unsigned, unsigned>> PhyWrites() {
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const sim::Event& event : machine_.GetRecord().Events()) {
            if (event.kind == "gbe_mdio_frame" && event.arguments.at(0) == "write") {
                // Data bytes 2 and 3 are the low and high halves of the value: 0xF0 and 0xFF give
                // 0xFFF0.
                out.emplace_back(event.data.at(1), event.data.at(2) | event.data.at(3) << 8);
            }
        }
        return out;
    }
    bool Said(const std::string& line) {
        for (const std::string& message : Messages()) {
            if (message == line) return true;
        }
        return false;
    }
};

// ---- copper ------------------------------------------------------------------------------------------------

TEST_F(KevraVZ102LinkTest, MacFollowsPhyRegister17) {
    // Bits 15 and 14 of register 17 give the speed and bit 13 full duplex. For 0xA000 the MAC gets
    // bit 9 (1000 Mb/s) and bit 0 (full duplex) on top of the forcing bits 0x1800, hence 0x1A01;
    // 0x6000 gives bit 8 and bit 0, hence 0x1901. CTRL starts with all four clearable bits set, so
    // a missed clear would show: the 0x0000 row would end at 0x1B81 instead of 0x1800.
    struct Row {
        UINT16 reg17;
        UINT32 ctrl;
    };
    // From CTRL 0x00000381: bits 0, 7, 8 and 9 cleared first, forcing bits set.
    const Row rows[] = {{0xA000, 0x00001A00 | 0x1}, {0x8000, 0x00001A00}, {0x6000, 0x00001901},
                        {0x4000, 0x00001900},       {0x2000, 0x00001801}, {0x0000, 0x00001800}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reg17);
        Copper({{"registers", {{"17", row.reg17}}}}, {{"registers", {{"0x0000", "0x00000381"}}}});
        EXPECT_EQ(kevra_config_mac_to_phy_VZ102(&hw_), KEVRA_SUCCESS);
        const std::vector<UINT32> writes = CtrlWrites();
        ASSERT_FALSE(writes.empty());
        // Reading register 17 over the pins writes CTRL too, so the MAC's configuration is looked
        // for in the last write kept.
        EXPECT_EQ(writes.back() & ~kPinBits, row.ctrl);
    }
    // A failing read leaves CTRL alone; an empty slot does nothing at all.
    hw_.phy.ops.read_reg = [](kevra_hw*, UINT32, UINT16*) -> INT32 { return KEVRA_ERR_PHY; };
    Forget();
    EXPECT_EQ(kevra_config_mac_to_phy_VZ102(&hw_), KEVRA_ERR_PHY);
    EXPECT_TRUE(WritesTo(kCtrl).empty());
    hw_.phy.ops.read_reg = nullptr;
    Forget();
    EXPECT_EQ(kevra_config_mac_to_phy_VZ102(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
}

TEST_F(KevraVZ102LinkTest, CopperSetUpResetsThePhyAndConfiguresTheMacOnceLinked) {
    Copper({{"link", json::object()}, {"registers", {{"17", "0xA000"}}}}, {{"link", {{"speed", 1000}}}});
    // Set beforehand so that the check below proves the set-up clears it and resets the PHY all
    // the same.
    hw_.phy.reset_disable = TRUE;
    EXPECT_EQ(kevra_setup_copper_link_VZ102(&hw_), KEVRA_SUCCESS);
    const std::vector<UINT32> writes = CtrlWrites();
    ASSERT_GE(writes.size(), 2u);
    // The first CTRL write already holds bits 11 and 12, which force speed and duplex, and bit 6,
    // which sets the link up: 0x1800 + 0x40.
    EXPECT_EQ(writes.front() & ~kPinBits, 0x00001840u);
    // The mask 0x1B81 covers the two forcing bits and the speed and duplex bits 0, 7, 8 and 9. Bit
    // 6 and the pins are left out of the comparison. 0x1A01 is forced 1000 Mb/s full duplex, as
    // register 17 reports.
    EXPECT_EQ(writes.back() & 0x1B81u, 0x1A01u);
    EXPECT_FALSE(hw_.phy.reset_disable);
    size_t pinResets = 0;
    for (const sim::Event& event : machine_.GetRecord().Events()) pinResets += event.kind == "gbe_mdio_pin_reset";
    EXPECT_EQ(pinResets, 1u) << "the PHY reset through its pin";
    EXPECT_TRUE(Said("kevra_setup_copper_link_VZ102: Valid link established!!!\n"));

    Copper({{"link", {{"up", false}}}});
    // A missing link is not an error here: the call still returns success, and the message alone
    // tells the two outcomes apart.
    EXPECT_EQ(kevra_setup_copper_link_VZ102(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(Said("kevra_setup_copper_link_VZ102: Unable to establish link!!!\n"));
    EXPECT_FALSE(Said("kevra_setup_copper_link_VZ102: Valid link established!!!\n"));
}

TEST_F(KevraVZ102LinkTest, ForcedTenMegabitsRunsThePolarityWorkaround) {
    // Register 1 never settles: the wait loop runs to its end.
    Copper({{"values", {{"1", json::array({0x7949})}}}});
    hw_.mac.autoneg = FALSE;
    hw_.mac.forced_speed_duplex = 1;  // 10 half
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_polarity_reversal_workaround_VZ102(&hw_), KEVRA_SUCCESS);
    // 20 passes of 100 ms, 1 s, three 50 ms steps and the final poll's 20 x 100 ms.
    EXPECT_GE(NowUs() - start, 5'000'000u);
    // Register 29 selects the page that register 30 then writes. The first three writes come
    // before the 1 s pause and the other five after it; both groups end by putting register 29
    // back to 0. The comparison is ordered, so a swapped or missing step fails.
    const std::vector<std::pair<unsigned, unsigned>> expected = {
        {29, 0x0019}, {30, 0xFFFF}, {29, 0x0000}, {29, 0x0019}, {30, 0xFFF0}, {30, 0xFF00}, {30, 0x0000}, {29, 0x0000}};
    EXPECT_EQ(PhyWrites(), expected);

    // Settled at once: the loop stops; only bit 2 left counts as settled.
    Copper({{"values", {{"1", json::array({0x0004})}}}});
    const uint64_t quick = NowUs();
    EXPECT_EQ(kevra_polarity_reversal_workaround_VZ102(&hw_), KEVRA_SUCCESS);
    // What remains is the 1 s pause and three 50 ms steps, 1.15 s, so even one extra 100 ms pass
    // would break the limit.
    EXPECT_LT(NowUs() - quick, 1'200'000u);

    // No write slot: nothing.
    hw_.phy.ops.write_reg = nullptr;
    Forget();
    EXPECT_EQ(kevra_polarity_reversal_workaround_VZ102(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
}

TEST_F(KevraVZ102LinkTest, ForcedLinkCheckAnswersConfigErrorAfterTheWorkaroundAtTenOnly) {
    // Forced setting 2 takes the 10 Mb/s path with the workaround; 8 skips it. Both return
    // KEVRA_ERR_CONFIG although the link is up, since with autoneg off there is no negotiated
    // result to go on with.
    for (const UINT8 forced : {UINT8{2}, UINT8{8}}) {
        SCOPED_TRACE(forced);
        Copper({{"link", json::object()}, {"values", {{"1", json::array({0x0004})}}}},
               {{"registers", {{"0x00C0", "0x00000007"}}}});
        hw_.mac.autoneg = FALSE;
        hw_.mac.forced_speed_duplex = forced;
        hw_.mac.get_link_status = TRUE;
        EXPECT_EQ(kevra_check_for_copper_link_VZ102(&hw_), KEVRA_ERR_CONFIG);
        EXPECT_FALSE(hw_.mac.get_link_status);
        if (forced == 2) {
            // Interrupts are all masked for the workaround. Afterwards the pending causes read
            // from ICR are raised again without bit 2, link status change, so 0x7 becomes 0x3. The
            // mask then enabled, 0x9D, does include bit 2, so later link changes are reported.
            EXPECT_EQ(WritesTo(kImc), std::vector<UINT32>{0xFFFFFFFF});
            EXPECT_EQ(WritesTo(kIcs), std::vector<UINT32>{0x00000003});
            EXPECT_EQ(WritesTo(kIms), std::vector<UINT32>{0x0000009D});
            EXPECT_FALSE(PhyWrites().empty());
        } else {
            EXPECT_TRUE(WritesTo(kImc).empty());
            EXPECT_TRUE(WritesTo(kIms).empty());
            EXPECT_TRUE(PhyWrites().empty());
        }
    }
    // No link yet, or nothing to check: 0.
    Copper({{"link", {{"up", false}}}});
    hw_.mac.get_link_status = TRUE;
    EXPECT_EQ(kevra_check_for_copper_link_VZ102(&hw_), KEVRA_SUCCESS);
    // The flag stays set while the link is down, so the next check polls the PHY again; once it is
    // clear, the check returns without touching a register.
    EXPECT_TRUE(hw_.mac.get_link_status);
    hw_.mac.get_link_status = FALSE;
    Forget();
    EXPECT_EQ(kevra_check_for_copper_link_VZ102(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
}

// In tbi_compatibility bit 0 means the mode is on and bit 1 that bad packets are being stored; bit
// 2 of RCTL is the matching hardware switch. At 1000 Mb/s both are turned on, 1 to 3 and 0x2 to
// 0x6, and at 100 Mb/s both are turned off. RCTL is not written when the state already fits or the
// mode is off.
TEST_F(KevraVZ102LinkTest, StoreBadPacketsFollowsTheSpeedUnderTbiCompatibility) {
    struct Row {
        UINT16 speed;
        UINT32 flagsBefore;
        UINT32 rctlBefore;
        UINT32 flagsAfter;
        std::vector<UINT32> rctlWrites;
    };
    const Row rows[] = {{100, 3, 0x00000006, 1, {0x00000002}},
                        {1000, 1, 0x00000002, 3, {0x00000006}},
                        {1000, 3, 0x00000006, 3, {}},
                        {100, 1, 0x00000002, 1, {}},
                        {1000, 0, 0x00000002, 0, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.speed << " " << row.flagsBefore);
        // The speed is given to both sides, in PHY register 17 and in the controller's link
        // description, and the two must agree.
        const UINT16 reg17 = row.speed == 1000 ? 0xA000 : 0x6000;
        Copper({{"link", json::object()}, {"registers", {{"17", reg17}}}},
               {{"link", {{"speed", row.speed}}}, {"registers", {{"0x0100", row.rctlBefore}}}});
        hw_.mac.get_link_status = TRUE;
        hw_.dev_spec._VZ102.tbi_compatibility = row.flagsBefore;
        EXPECT_EQ(kevra_check_for_copper_link_VZ102(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.dev_spec._VZ102.tbi_compatibility, row.flagsAfter);
        EXPECT_EQ(WritesTo(kRctl), row.rctlWrites);
    }
}

// ---- fiber -------------------------------------------------------------------------------------------------

TEST_F(KevraVZ102LinkTest, FiberCheckForcesTheLinkOnTheSecondMissAndReleasesItOnConfigWords) {
    constexpr UINT32 kTxcwWord = 0x800001A0;
    struct Row {
        const char* name;
        UINT32 ctrl;
        UINT32 status;
        UINT32 rxcw;
        BOOLEAN failedBefore;
        BOOLEAN failedAfter;
        std::vector<UINT32> txcw;
        std::vector<UINT32> ctrlWrites;
        BOOLEAN hasLink;
        const char* message;
    };
    const Row rows[] = {
        {"first miss", 0x00000000, 0, 0, FALSE, TRUE, {}, {}, FALSE, nullptr},
        {"second miss",
         0x00000000,
         0,
         0,
         TRUE,
         TRUE,
         {0x000001A0},
         {0x00000041},
         FALSE,
         "kevra_check_for_fiber_link_VZ102: NOT RXing /C/, disable AutoNeg and force link.\n"},
        {"/C/ while forced",
         0x00000041,
         0,
         0x20000000,
         TRUE,
         TRUE,
         {kTxcwWord},
         {0x00000001},
         TRUE,
         "kevra_check_for_fiber_link_VZ102: RXing /C/, enable AutoNeg and stop forcing link.\n"},
        {"/C/ not forced", 0x00000001, 0, 0x20000000, FALSE, FALSE, {}, {}, FALSE, nullptr},
        {"no signal", 0x00080000, 0, 0, TRUE, TRUE, {}, {}, FALSE, nullptr},
        {"link up", 0x00000040, 0x2, 0, TRUE, TRUE, {}, {}, FALSE, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Family(KEVRA_DEV_ID_VZ102_FIBER);
        BindJson({{"registers", {{"0x0000", row.ctrl}}}});
        // STATUS and RXCW are answered from the row on each read, so their values hold whatever
        // the driver writes.
        scripts_[kStatus] = [&row] { return row.status; };
        scripts_[kRxcw] = [&row] { return row.rxcw; };
        hw_.mac.txcw = kTxcwWord;
        hw_.mac.autoneg_failed = row.failedBefore;
        hw_.fc.current_mode = kevra_fc_none;
        EXPECT_EQ(kevra_check_for_fiber_link_VZ102(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.autoneg_failed, row.failedAfter);
        EXPECT_EQ(WritesTo(kTxcw), row.txcw);
        // The first writes are the check's; flow control may write CTRL after them.
        const std::vector<UINT32> ctrl = WritesTo(kCtrl);
        // Has to be fatal: the prefix taken next would run past the end of a shorter list.
        ASSERT_GE(ctrl.size(), row.ctrlWrites.size());
        EXPECT_EQ(std::vector<UINT32>(ctrl.begin(), ctrl.begin() + static_cast<long>(row.ctrlWrites.size())),
                  row.ctrlWrites);
        // An empty prefix matches any list, so rows that expect no write need this separate check.
        if (row.ctrlWrites.empty()) {
            EXPECT_TRUE(ctrl.empty());
        }
        EXPECT_EQ(hw_.mac.serdes_has_link, row.hasLink);
        if (row.message != nullptr) {
            EXPECT_TRUE(Said(row.message));
        }
        // The scripts refer to the current row, so they are removed before the adapter is rebuilt
        // for the next one.
        scripts_.clear();
    }
}

TEST_F(KevraVZ102LinkTest, FiberSetUpReleasesLinkResetAndStopsWithoutSignal) {
    Family(KEVRA_DEV_ID_VZ102_FIBER);
    BindJson({{"registers", {{"0x0000", "0x00000008"}}}, {"link", {{"signal", true}}}});
    hw_.fc.requested_mode = kevra_fc_none;
    hw_.fc.current_mode = kevra_fc_none;
    EXPECT_EQ(kevra_setup_fiber_link_VZ102(&hw_), KEVRA_SUCCESS);
    // CTRL reads 0x00080008: bit 3, link reset, from the description and bit 19 from the simulated
    // signal pin. Clearing bit 3 leaves 0x00080000. Since bit 19 high counts as no signal here,
    // set-up then stops with the message checked below and still returns success.
    EXPECT_EQ(WritesTo(kCtrl), std::vector<UINT32>{0x00080000});
    const std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "kevra_setup_fiber_link_VZ102: Auto-negotiation enabled\n");
    EXPECT_EQ(messages.back(), "kevra_setup_fiber_link_VZ102: No signal detected\n");
}

// ---- LEDs and VLAN filter ------------------------------------------------------------------------------------

TEST_F(KevraVZ102LinkTest, LedPinPolarityByKindAndMedia) {
    struct Row {
        UINT16 device;
        UINT32 on;
        UINT32 off;
    };
    // From CTRL 0x00000001.
    const Row rows[] = {{KEVRA_DEV_ID_VZ102_0, 0x00440001, 0x00400001},
                        {KEVRA_DEV_ID_VZ102_FIBER, 0x00440001, 0x00400001},
                        {KEVRA_DEV_ID_VZ103_0, 0x00400001, 0x00440001},
                        {KEVRA_DEV_ID_VZ103_FIBER, 0x00440001, 0x00400001}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        Family(row.device);
        Bind(R"({"registers": {"0x0000": "0x00000001"}})");
        EXPECT_EQ(kevra_led_on_VZ102(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(kevra_led_off_VZ102(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kCtrl), (std::vector<UINT32>{row.on, row.off}));
    }
}

// The offset counts 32-bit entries from 0x5600, so entry 3 lies at 0x560C and entry 2 at 0x5608.
// On the VZ103 an odd entry is followed by a write of the previous entry's own value; even
// entries, and any on the VZ102, take a single write.
TEST_F(KevraVZ102LinkTest, Vz103OddVlanEntryRewritesThePreviousOne) {
    struct Row {
        UINT16 device;
        UINT32 offset;
        std::vector<std::pair<UINT32, UINT32>> writes;
    };
    const Row rows[] = {{KEVRA_DEV_ID_VZ103_0, 3, {{0x560C, 0x12345678}, {0x5608, 0xAAAA5555}}},
                        {KEVRA_DEV_ID_VZ103_0, 2, {{0x5608, 0x12345678}}},
                        {KEVRA_DEV_ID_VZ102_0, 3, {{0x560C, 0x12345678}}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.device << " " << row.offset);
        Family(row.device);
        BindJson({{"registers", {{"0x5608", "0xAAAA5555"}}}});
        kevra_write_vfta_VZ102(&hw_, row.offset, 0x12345678);
        std::vector<std::pair<UINT32, UINT32>> writes;
        for (const kevra_test::Access& access : accesses_) {
            // Reads are left out of the comparison, because the VZ103 path has to read the
            // previous entry to write it back. The order of the writes is kept.
            if (access.kind == 'W') writes.emplace_back(access.offset, access.value);
        }
        EXPECT_EQ(writes, row.writes);
        // Entry 2 must hold its old contents after entry 3 is written, and the new value when it
        // is itself the target.
        EXPECT_EQ(static_cast<UINT32>(gbe_->Read(0x5608, 4)), row.offset == 2 ? 0x12345678u : 0xAAAA5555u);
    }
}

}  // namespace
