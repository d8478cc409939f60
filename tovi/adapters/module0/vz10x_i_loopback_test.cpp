// Module 0's loopback: the mode switch and its rewrites of the caller's settings, the mode read back, MAC,
// transceiver and mPHY loopback, the PHY scripts per adapter type, PHY kind and speed, and external loopback, each
// checked as the ordered writes and waits the controller saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i_loopback.h"
#include "tovi/adapters/module0/vz10x_i_loopback_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_linkmode.h"

namespace {

using vz10x_loopback_test::Jaltor;
using vz10x_loopback_test::Mac;
using vz10x_loopback_test::Mphy;
using vz10x_loopback_test::Paged;
using vz10x_loopback_test::Phy;
using vz10x_loopback_test::Step;
using vz10x_loopback_test::Wait;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kSerdes = 0x0024;
constexpr UINT32 kJlt = 0x0034;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kPcsLctl = 0x4208;
constexpr UINT32 kLinkTrace = 0x1000;
constexpr UINT32 kPollTrace = 0x101000;

// CTRL before each script: bit 6 kept by every speed word, and a speed field the scripts must clear.
constexpr UINT32 kCtrlBefore = 0x00000340;
constexpr UINT32 kCtrlKept = 0x00000040;
// CTRL_EXT before each script: bits 19 and 22 that scripts clear.
constexpr UINT32 kCtrlExtBefore = 0x00480000;

// A copper PHY at address 1 of `kind` with identifier `id`; `more` adds keys of the "phy" part.
std::string PhyOptions(const std::string& kind, const std::string& id, const std::string& more = "") {
    return R"({"phy": {"phys": [{"address": 1, "kind": ")" + kind + R"(", "id": ")" + id + R"("}])" + more + "}}";
}

class Vz10xLoopbackTest : public vz10x_loopback_test::LoopbackTest {
protected:
    Vz10xLoopbackTest() { device_i_linkmode_testing::ResetState(); }
    ~Vz10xLoopbackTest() override { device_i_linkmode_testing::ResetState(); }

    // The adapter with CTRL and CTRL_EXT at their known values, its PHY seen as `phyType` on copper.
    void OpenScripted(UINT16 device, const std::string& options, kevra_phy_type phyType,
                      kevra_media_type media = kevra_media_type_copper) {
        OpenAdapter(device, options);
        UINT32 id = 0;
        (void)ToviGetPhyId(h_, &id);
        Hw().phy.type = phyType;
        Hw().phy.media_type = media;
        gbe_->Registers().Poke(kCtrl, kCtrlBefore);
        gbe_->Registers().Poke(kCtrlExt, kCtrlExtBefore);
        Start();
    }
    // The module's link and loopback messages to the system log from now on.
    void Traced() {
        ToviEnableDebugPrint(TOVI_DEBUG_LINK | TOVI_DEBUG_PCIEXP);
        // The log's first line takes its own virtual time.
        ToviMaskedDebugPrint(TOVI_DEBUG_LINK, "%s", "");
        Start();
    }
    BOOLEAN SetMode(TOVI_LINK_SETTINGS& settings) { return _ToviVz10xSetLoopbackMode(&Adapter(), &settings); }
    TOVI_LINK_SETTINGS Settings(TOVI_LOOPBACK_MODE mode, TOVI_SPEED_DUPLEX forced = TOVI_1000_FULL) {
        TOVI_LINK_SETTINGS settings = Adapter().LinkSettings;
        settings.AutoNegEnabled = TRUE;
        settings.LoopbackMode = mode;
        settings.ForcedSpeedDuplex = forced;
        return settings;
    }
};

// The M88 receiver disabled, then the script's 500 us.
const std::vector<Step> kReceiverDisabled = {Phy(29, 0x001F), Phy(30, 0x8FFC), Phy(29, 0x001A), Phy(30, 0x8FF0),
                                             Wait(500)};

std::vector<Step> Joined(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// ---- PHY scripts: adapter type, PHY kind and speed give one ordered sequence ----------------------------------

struct ScriptCase {
    std::string name;
    UINT16 device;
    std::string options;
    kevra_phy_type phyType;
    UINT16 speed;
    BOOLEAN result;
    std::vector<Step> steps;
};

class Vz10xPhyScriptTest : public Vz10xLoopbackTest, public testing::WithParamInterface<ScriptCase> {};

TEST_P(Vz10xPhyScriptTest, WritesTheScriptInOrderAndRemembersPhyOnSuccess) {
    const ScriptCase& row = GetParam();
    OpenScripted(row.device, row.options, row.phyType);
    Interface().LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    EXPECT_EQ(_ToviVz10xSetPhyLoopback(&Adapter(), row.speed), row.result);
    EXPECT_EQ(Steps(), row.steps);
    EXPECT_EQ(Interface().LoopbackMode, row.result ? TOVI_LOOPBACK_MODE_PHY : TOVI_LOOPBACK_MODE_NONE);
}

const std::string kM88Long = PhyOptions("m88", "0x01410C90");
// Register 0x0034 left to the store, as the later families' switch control.
const std::string kM88NoJaltor = PhyOptions("m88", "0x01410C90", R"(, "jaltor": false)");
const std::string kM88Short = PhyOptions("plain", "0x01410C00");
const std::string kYdk = PhyOptions("ydk", "0x02A80380");
const std::string kM88Paged = PhyOptions("m88", "0x01410CD0");
const std::string kQk = PhyOptions("qk", "0x0D5E0160");
const std::string kVz126 = PhyOptions("vz143", "0x0D5E0010");
const std::string kVz134 = R"({"phy": {"phys": [{"address": 1, "kind": "vz134"}]}})";

INSTANTIATE_TEST_SUITE_P(
    Scripts, Vz10xPhyScriptTest,
    testing::Values(
        // The long form's 100 Mb reset word is the 100 Mb loopback word with bit 15.
        ScriptCase{"M88LongFormAt100OnType7", KEVRA_DEV_ID_VZ104_0, kM88Long, kevra_phy_m88, 100, TRUE,
                   Joined({Phy(16, 0x0808), Phy(0, 0x9140), Phy(0, 0x8140), Phy(0, 0x8100), Phy(20, 0x0C14),
                           Phy(0, 0xA100), Phy(0, 0x6100), Mac(kCtrl, kCtrlKept | 0x19C1)},
                          kReceiverDisabled)},
        ScriptCase{"M88LongFormAt10OnType8", KEVRA_DEV_ID_VZ105_0, kM88Long, kevra_phy_m88, 10, TRUE,
                   Joined({Phy(16, 0x0808), Phy(0, 0x9140), Phy(0, 0x8140), Phy(0, 0x8100), Phy(20, 0x0C04),
                           Phy(0, 0x8100), Phy(0, 0x4100), Mac(kCtrl, kCtrlKept | 0x18C1)},
                          kReceiverDisabled)},
        // Copper with an M88 PHY: the 1000 Mb word carries bit 7 in place of bit 0's duplex check.
        ScriptCase{"M88ShortFormAt1000OnType30", KEVRA_DEV_ID_VZ113_0, kM88Short, kevra_phy_m88, 1000, TRUE,
                   Joined({Phy(22, 0), Phy(0, 0x4140), Mac(kCtrl, kCtrlKept | 0x1A81)}, kReceiverDisabled)},
        ScriptCase{"M88InvalidSpeedStillDisablesTheReceiver", KEVRA_DEV_ID_VZ104_0, kM88Long, kevra_phy_m88, 55, FALSE,
                   kReceiverDisabled},
        ScriptCase{"YdkAt10OnType20",
                   KEVRA_DEV_ID_VZ111_0,
                   kYdk,
                   kevra_phy_ydk,
                   10,
                   TRUE,
                   {Phy(0, 0x4100), Phy(16, 0x4000), Mac(kCtrl, kCtrlKept | 0x1801), Mac(kCtrl, kCtrlKept | 0x1801),
                    Wait(500)}},
        ScriptCase{
            "YdkAt1000OnType20WaitsBeforeCtrl",
            KEVRA_DEV_ID_VZ111_0,
            kYdk,
            kevra_phy_ydk,
            1000,
            TRUE,
            {Phy(0, 0x4140), Wait(250000), Mac(kCtrl, kCtrlKept | 0x1A01), Mac(kCtrl, kCtrlKept | 0x1A01), Wait(500)}},
        ScriptCase{"YdkInvalidSpeedWritesNothing", KEVRA_DEV_ID_VZ111_0, kYdk, kevra_phy_ydk, 0, FALSE, {Wait(500)}},
        // The VTH/VQT family's CTRL words have bit 6 added; an Oxu PHY loops back at 100 Mb for a 1000 Mb request.
        ScriptCase{"OxuAt1000OnType50LoopsBackAt100",
                   KEVRA_DEV_ID_VTH8LAN_0,
                   kQk,
                   kevra_phy_oxu,
                   1000,
                   TRUE,
                   {Phy(0, 0x6100), Mac(kCtrl, kCtrlKept | 0x1941), Wait(500), Mac(kCtrlExt, 0x00408000)}},
        ScriptCase{"OxuAt10OnType50",
                   KEVRA_DEV_ID_VTH8LAN_0,
                   kQk,
                   kevra_phy_oxu,
                   10,
                   TRUE,
                   {Phy(0, 0x4100), Mac(kCtrl, kCtrlKept | 0x1841), Wait(500), Mac(kCtrlExt, 0x00408000)}},
        ScriptCase{"RulvikWithAnotherPhyKindFails", KEVRA_DEV_ID_VTH8LAN_0, kQk, kevra_phy_ydk, 1000, FALSE, {}},
        // Drevok on type 31: ILOS, the page-2 mode 4 for any speed but 100 and 1000, then the Ydk script.
        ScriptCase{"DrevokAt10OnType31",
                   KEVRA_DEV_ID_VZ114_1,
                   kM88Paged,
                   kevra_phy_m88,
                   10,
                   TRUE,
                   {Mac(kCtrl, 0x000003C0), Paged(2, 21, 0x0004), Paged(2, 0, 0x8000), Wait(1000), Paged(2, 0, 0x4100),
                    Phy(16, 0x4000), Mac(kCtrl, 0x000018C1), Mac(kCtrl, 0x000018C1), Wait(500)}},
        ScriptCase{"DrevokAtAnotherSpeedUsesMode4AndFailsInTheYdkScript",
                   KEVRA_DEV_ID_VZ114_1,
                   kM88Paged,
                   kevra_phy_m88,
                   55,
                   FALSE,
                   {Mac(kCtrl, 0x000003C0), Paged(2, 21, 0x0004), Paged(2, 0, 0x8000), Wait(1000 + 500)}},
        ScriptCase{"Vz126At100",
                   KEVRA_DEV_ID_VZ126_0,
                   kVz126,
                   kevra_phy_vz126,
                   100,
                   TRUE,
                   {Mac(kCtrlExt, 0x00080000), Mac(kCtrl, kCtrlKept | 0x1901), Paged(2, 21, 0x4005),
                    Paged(0, 0, 0xE100), Wait(250000), Paged(0, 0, 0x6100), Wait(250000 + 500)}},
        ScriptCase{"Vz126At1000",
                   KEVRA_DEV_ID_VZ126_0,
                   kVz126,
                   kevra_phy_vz126,
                   1000,
                   TRUE,
                   {Mac(kCtrlExt, 0x00080000), Mac(kCtrl, kCtrlKept | 0x1A01), Paged(2, 21, 0x4006),
                    Paged(0, 0, 0xC140), Wait(250000), Paged(0, 0, 0x4140), Wait(250000 + 500)}},
        ScriptCase{
            "Vz126InvalidSpeedWritesNothing", KEVRA_DEV_ID_VZ126_0, kVz126, kevra_phy_vz126, 0, FALSE, {Wait(500)}}),
    vz10x_test::CaseName());

// ---- the mode switch --------------------------------------------------------------------------------------------

struct ModeCase {
    std::string name;
    UINT16 device;
    std::string options;
    kevra_phy_type phyType;
    kevra_media_type media;
    TOVI_LOOPBACK_MODE mode;
    TOVI_SPEED_DUPLEX forced;
    BOOLEAN result;
    TOVI_LOOPBACK_MODE settingsAfter;
    TOVI_LOOPBACK_MODE remembered;
    std::vector<Step> steps;
    std::set<uint64_t> registers = vz10x_loopback_test::kScriptRegisters;
};

class Vz10xModeTest : public Vz10xLoopbackTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(Vz10xModeTest, ResultSettingsRememberedModeAndWrites) {
    const ModeCase& row = GetParam();
    OpenScripted(row.device, row.options, row.phyType, row.media);
    Interface().LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    TOVI_LINK_SETTINGS settings = Settings(row.mode, row.forced);
    EXPECT_EQ(SetMode(settings), row.result);
    EXPECT_EQ(settings.LoopbackMode, row.settingsAfter);
    EXPECT_EQ(Interface().LoopbackMode, row.remembered);
    EXPECT_EQ(Steps(row.registers), row.steps);
}

const std::vector<Step> kGbeModeScript = {Mac(0x0E0C, 0x00820000), Mphy(0x0000, 0x000100C0), Mphy(0x000A, 0x00000800),
                                          Mphy(0x0004, 0x00600060)};
const std::string kVz125 = PhyOptions("m88", "0x01410CD0");
// An mPHY whose window stays busy after every control write.
const std::string kVz125Busy = PhyOptions("m88", "0x01410CD0", R"(, "mphy": {"busy_reads": 100000})");

INSTANTIATE_TEST_SUITE_P(
    Modes, Vz10xModeTest,
    testing::Values(
        ModeCase{"VsiIsInvalid",
                 KEVRA_DEV_ID_VZ122_0,
                 kM88Long,
                 kevra_phy_m88,
                 kevra_media_type_copper,
                 TOVI_LOOPBACK_MODE_VSI,
                 TOVI_1000_FULL,
                 FALSE,
                 TOVI_LOOPBACK_MODE_NONE,
                 TOVI_LOOPBACK_MODE_NONE,
                 {}},
        ModeCase{"SevenIsInvalid",
                 KEVRA_DEV_ID_VZ122_0,
                 kM88Long,
                 kevra_phy_m88,
                 kevra_media_type_copper,
                 static_cast<TOVI_LOOPBACK_MODE>(7),
                 TOVI_1000_FULL,
                 FALSE,
                 TOVI_LOOPBACK_MODE_NONE,
                 TOVI_LOOPBACK_MODE_NONE,
                 {}},
        ModeCase{"InvalidOnType67RunsOnlyTheGbeScript", KEVRA_DEV_ID_VZ125_0, kVz125, kevra_phy_m88,
                 kevra_media_type_copper, TOVI_LOOPBACK_MODE_VSI, TOVI_1000_FULL, FALSE, TOVI_LOOPBACK_MODE_NONE,
                 TOVI_LOOPBACK_MODE_NONE, kGbeModeScript},
        ModeCase{"TransceiverOnCopperType60WritesNothing",
                 KEVRA_DEV_ID_VZ121_0,
                 kM88Long,
                 kevra_phy_m88,
                 kevra_media_type_copper,
                 TOVI_LOOPBACK_MODE_TRANSCEIVER,
                 TOVI_1000_FULL,
                 FALSE,
                 TOVI_LOOPBACK_MODE_TRANSCEIVER,
                 TOVI_LOOPBACK_MODE_NONE,
                 {}},
        ModeCase{"TransceiverOnType7BecomesPhyAtTheForcedSpeed", KEVRA_DEV_ID_VZ104_0, kM88Long, kevra_phy_m88,
                 kevra_media_type_copper, TOVI_LOOPBACK_MODE_TRANSCEIVER, TOVI_100_FULL, TRUE, TOVI_LOOPBACK_MODE_PHY,
                 TOVI_LOOPBACK_MODE_PHY,
                 Joined({Phy(16, 0x0808), Phy(0, 0x9140), Phy(0, 0x8140), Phy(0, 0x8100), Phy(20, 0x0C14),
                         Phy(0, 0xA100), Phy(0, 0x6100), Mac(kCtrl, kCtrlKept | 0x19C1)},
                        kReceiverDisabled)},
        // The VTH/VQT family: the Jaltor script and its 500 ms, the speed field kept, RCTL never touched.
        ModeCase{"MacOnType52",
                 KEVRA_DEV_ID_VTH10LAN_0,
                 kQk,
                 kevra_phy_VZ135,
                 kevra_media_type_copper,
                 TOVI_LOOPBACK_MODE_MAC,
                 TOVI_1000_FULL,
                 TRUE,
                 TOVI_LOOPBACK_MODE_MAC,
                 TOVI_LOOPBACK_MODE_MAC,
                 {Jaltor(2, 0x05CC), Jaltor(3, 0x1000), Jaltor(0x1F, 0x2590), Wait(500000),
                  Mac(kCtrl, kCtrlBefore | 0x1A41)}},
        // Link down: ILOS; then the speed field cleared, RCTL's MAC loopback bit, and the PHY's two control words.
        ModeCase{"MacOnType31EndsWithTheTwoPhyControlWords",
                 KEVRA_DEV_ID_VZ114_1,
                 kM88Long,
                 kevra_phy_m88,
                 kevra_media_type_copper,
                 TOVI_LOOPBACK_MODE_MAC,
                 TOVI_1000_FULL,
                 TRUE,
                 TOVI_LOOPBACK_MODE_MAC,
                 TOVI_LOOPBACK_MODE_MAC,
                 {Mac(kCtrl, 0x00000080 | kCtrlKept | 0x1A41), Mac(kRctl, 0x00000040), Phy(0, 0x2140), Phy(0, 0xA140)}},
        ModeCase{"FpgaWithThe100MbIdentifierBecomesExternalAt100",
                 TOVI_FPGA_DEVICE_ID_100M,
                 kM88Long,
                 kevra_phy_m88,
                 kevra_media_type_copper,
                 TOVI_LOOPBACK_MODE_PHY,
                 TOVI_1000_FULL,
                 TRUE,
                 TOVI_LOOPBACK_MODE_EXTERNAL,
                 TOVI_LOOPBACK_MODE_EXTERNAL,
                 {Phy(0, 0xA100), Wait(10000), Phy(0, 0x2100), Wait(10000), Mac(kCtrl, kCtrlKept | 0x1941)}},
        ModeCase{"FpgaBoardBStaysAPhyLoopback",
                 TOVI_VTH_FPGA_DEVICE_ID_B,
                 kQk,
                 kevra_phy_oxu,
                 kevra_media_type_copper,
                 TOVI_LOOPBACK_MODE_PHY,
                 TOVI_1000_FULL,
                 TRUE,
                 TOVI_LOOPBACK_MODE_PHY,
                 TOVI_LOOPBACK_MODE_PHY,
                 {Phy(0, 0x6100), Mac(kCtrl, kCtrlKept | 0x1941), Wait(500), Mac(kCtrlExt, 0x00408000)}},
        // A failing mPHY step: FALSE and NONE, the CTRL and PCS_LCTL writes made before it stay.
        ModeCase{"MphyWithAFailingMphyWrite",
                 KEVRA_DEV_ID_VZ125_0,
                 kVz125Busy,
                 kevra_phy_m88,
                 kevra_media_type_internal_serdes,
                 TOVI_LOOPBACK_MODE_MPHY,
                 TOVI_1000_FULL,
                 FALSE,
                 TOVI_LOOPBACK_MODE_MPHY,
                 TOVI_LOOPBACK_MODE_NONE,
                 {Mac(kCtrl, kCtrlKept | 0x1A41), Mac(kPcsLctl, 0x00000039), Mac(0x0E0C, 0x00830000)},
                 {kCtrl, kPcsLctl, 0x0E0C}},
        // Type 60 with the PCS link down: ILOS, then SerDes enabled and its 10 ms.
        ModeCase{"TransceiverOnType60WithLinkDown",
                 KEVRA_DEV_ID_VZ121_0,
                 kM88Long,
                 kevra_phy_m88,
                 kevra_media_type_internal_serdes,
                 TOVI_LOOPBACK_MODE_TRANSCEIVER,
                 TOVI_1000_FULL,
                 TRUE,
                 TOVI_LOOPBACK_MODE_TRANSCEIVER,
                 TOVI_LOOPBACK_MODE_TRANSCEIVER,
                 {Mac(kCtrl, kCtrlBefore), Mac(kPcsLctl, 0x0000003D), Mac(kCtrl, kCtrlBefore | 0x80),
                  Mac(kSerdes, 0x00000410), Wait(10000)}},
        // Type 62: the SerDes word without the wait.
        ModeCase{"TransceiverOnType62HasNoWait",
                 KEVRA_DEV_ID_VZ122_0,
                 kM88NoJaltor,
                 kevra_phy_m88,
                 kevra_media_type_internal_serdes,
                 TOVI_LOOPBACK_MODE_TRANSCEIVER,
                 TOVI_1000_FULL,
                 TRUE,
                 TOVI_LOOPBACK_MODE_TRANSCEIVER,
                 TOVI_LOOPBACK_MODE_TRANSCEIVER,
                 {Mac(kRctl, 0x000000C0), Mac(kSerdes, 0x00000410), Mac(kCtrl, (kCtrlBefore & 0xE7FFFFF7) | 0x41),
                  Mac(kJlt, 0x00000000), Mac(kPcsLctl, 0x0000003D)}}),
    vz10x_test::CaseName());

TEST_F(Vz10xLoopbackTest, InvalidModeSaysSoWithItsValue) {
    OpenScripted(KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_m88);
    Traced();
    TOVI_LINK_SETTINGS settings = Settings(static_cast<TOVI_LOOPBACK_MODE>(7));
    EXPECT_FALSE(SetMode(settings));
    EXPECT_EQ(Traces(kLinkTrace),
              std::vector<std::string>{"Invalid Loopback Mode 7 specified - not setting loopback.\n"});
}

TEST_F(Vz10xLoopbackTest, NoneOnFiberType40WithoutASavedCtrlExtSkipsThatWrite) {
    OpenScripted(KEVRA_DEV_ID_VZ116LAN_0, kM88Long, kevra_phy_m88, kevra_media_type_fiber);
    Traced();
    ASSERT_EQ(Adapter().DeviceSpecific, nullptr);
    gbe_->Registers().Poke(kRctl, 0x000080C2);
    Start();
    Interface().LoopbackMode = TOVI_LOOPBACK_MODE_MAC;
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_NONE);
    EXPECT_TRUE(SetMode(settings));
    EXPECT_EQ(Steps(), (std::vector<Step>{Mac(kRctl, 0x00008002)}));
    EXPECT_EQ(Interface().LoopbackMode, TOVI_LOOPBACK_MODE_NONE);
    EXPECT_EQ(Traces(kLinkTrace), (std::vector<std::string>{"Ensuring loopback mode is not set.\n",
                                                            "No saved CTRL_EXT value to restore\n"}));
}

TEST_F(Vz10xLoopbackTest, NoneOnCopperClearsPhyLoopbackAndResetsThePhy) {
    OpenScripted(KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_m88);
    Traced();
    (void)ToviWritePhyRegister16(h_, 0, 0x4140);
    Start();
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_NONE);
    EXPECT_TRUE(SetMode(settings));
    const std::vector<Step> phy = StepsOf('P');
    ASSERT_FALSE(phy.empty());
    EXPECT_EQ(phy.front(), Phy(0, 0x0140));
    EXPECT_EQ(Traces(kLinkTrace),
              (std::vector<std::string>{"Ensuring loopback mode is not set.\n", "Resetting PHY via shared code\n"}));
}

// ---- the mode read back -------------------------------------------------------------------------------------------

struct ReadCase {
    std::string name;
    UINT32 rctl;
    UINT16 phyControl;
    TOVI_LOOPBACK_MODE remembered;
    TOVI_LOOPBACK_MODE expected;
};

class Vz10xReadModeTest : public Vz10xLoopbackTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(Vz10xReadModeTest, FromRctlThenPhyControlThenTheRememberedMode) {
    const ReadCase& row = GetParam();
    OpenScripted(KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_m88);
    gbe_->Registers().Poke(kRctl, row.rctl);
    (void)ToviWritePhyRegister16(h_, 0, row.phyControl);
    Interface().LoopbackMode = row.remembered;
    TOVI_LOOPBACK_MODE mode = TOVI_LOOPBACK_MODE_INVALID;
    EXPECT_EQ(_ToviVz10xGetLoopbackMode(&Adapter(), &mode, TOVI_MEDIA_COPPER), TOVI_SUCCESS);
    EXPECT_EQ(mode, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Vz10xReadModeTest,
    testing::Values(
        ReadCase{"Rctl40IsMac", 0x40, 0x0140, TOVI_LOOPBACK_MODE_NONE, TOVI_LOOPBACK_MODE_MAC},
        ReadCase{"RctlC0IsTransceiver", 0xC0, 0x0140, TOVI_LOOPBACK_MODE_NONE, TOVI_LOOPBACK_MODE_TRANSCEIVER},
        ReadCase{"Rctl80WithPhyLoopbackIsPhy", 0x80, 0x4140, TOVI_LOOPBACK_MODE_NONE, TOVI_LOOPBACK_MODE_PHY},
        ReadCase{"Rctl80WithoutIsTheRememberedMode", 0x80, 0x0140, TOVI_LOOPBACK_MODE_EXTERNAL,
                 TOVI_LOOPBACK_MODE_EXTERNAL},
        ReadCase{"Rctl00WithoutIsTheRememberedMode", 0x00, 0x0140, TOVI_LOOPBACK_MODE_NONE, TOVI_LOOPBACK_MODE_NONE}),
    vz10x_test::CaseName());

TEST_F(Vz10xLoopbackTest, Type50ReadsPhyFromJaltorRegister3) {
    OpenScripted(KEVRA_DEV_ID_VTH8LAN_0,
                 PhyOptions("qk", "0x0D5E0160", R"(, "jaltor": {"registers": {"3": "0x2000"}})"), kevra_phy_VZ135);
    TOVI_LOOPBACK_MODE mode = TOVI_LOOPBACK_MODE_INVALID;
    EXPECT_EQ(_ToviVz10xGetLoopbackMode(&Adapter(), &mode, TOVI_MEDIA_COPPER), TOVI_SUCCESS);
    EXPECT_EQ(mode, TOVI_LOOPBACK_MODE_PHY);
}

// ---- PHY loopback around the scripts ------------------------------------------------------------------------------

TEST_F(Vz10xLoopbackTest, NonIntegratedScriptIsTriedTenTimesThenFails) {
    OpenScripted(KEVRA_DEV_ID_VZ102_0, PhyOptions("m88", "0x01410C90", R"(}, "mdio_pins": {)"), kevra_phy_m88);
    EXPECT_FALSE(_ToviVz10xSetPhyLoopback(&Adapter(), 1000));
    const std::vector<Step> phy = StepsOf('P');
    EXPECT_EQ(std::ranges::count(phy, Phy(0, 0x8100)), 10);
    EXPECT_EQ(std::ranges::count(phy, Phy(30, 0x8FF0)), 10);
}

TEST_F(Vz10xLoopbackTest, AdapterStoppedIsRestoredOnSuccessAndOnFailure) {
    OpenScripted(KEVRA_DEV_ID_VZ111_0, kYdk, kevra_phy_ydk);
    for (const UINT16 speed : {UINT16{1000}, UINT16{0}}) {
        Adapter().AdapterStopped = TRUE;
        EXPECT_EQ(_ToviVz10xSetPhyLoopback(&Adapter(), speed), speed == 1000 ? TRUE : FALSE);
        EXPECT_EQ(Adapter().AdapterStopped, TRUE);
        Adapter().AdapterStopped = FALSE;
        (void)_ToviVz10xSetPhyLoopback(&Adapter(), speed);
        EXPECT_EQ(Adapter().AdapterStopped, FALSE);
    }
}

// Link bits but never the 1000 Mb bit: 500 polls 10 ms apart, each saying so, and the Ydk script's result.
TEST_F(Vz10xLoopbackTest, SoltrimWithoutTheSpeedBitPollsFiveHundredTimes) {
    OpenScripted(KEVRA_DEV_ID_VZ121_0, R"({"link": {"status": ["0x3"]}})", kevra_phy_m88);
    Traced();
    EXPECT_TRUE(_ToviVz10xSetPhyLoopback(&Adapter(), 1000));
    EXPECT_EQ(MacReads(kStatus), 500u);
    const std::vector<std::string> polls = Traces(kPollTrace);
    ASSERT_EQ(polls.size(), 500u);
    EXPECT_EQ(polls.front(), "Soltrim link up indication after 10 iterations\n");
    EXPECT_EQ(polls.back(), "Soltrim link up indication after 5000 iterations\n");
}

TEST_F(Vz10xLoopbackTest, SoltrimStopsAtThePollShowingTheSpeed) {
    OpenScripted(KEVRA_DEV_ID_VZ121_0, R"({"link": {"status": ["0x43"]}})", kevra_phy_m88);
    Traced();
    EXPECT_TRUE(_ToviVz10xSetPhyLoopback(&Adapter(), 100));
    EXPECT_EQ(MacReads(kStatus), 1u);
    EXPECT_EQ(Traces(kPollTrace),
              (std::vector<std::string>{"Soltrim link up indication after 10 iterations\n",
                                        "Soltrim 100mbit loopback link detected after 10 iterations\n"}));
}

// The family's PHY path selects each register's page (the offset's bits above 5) first, through register 22, or
// 29 for registers 30 and 31.
TEST_F(Vz10xLoopbackTest, InitScriptRunsOnlyOnType40WithAYdk3Phy) {
    OpenScripted(KEVRA_DEV_ID_VZ116LAN_0, PhyOptions("plain", "0x02A80380"), kevra_phy_ydk_3);
    _ToviVz10xPhyInitScripts(h_);
    constexpr std::array<std::array<unsigned, 2>, 30> kScript = {{
        {0x0000, 0x8000}, {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0},
        {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x001F, 0x0000},
        {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x012A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065},
        {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210},
        {0x1895, 0x0003}, {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {0x001F, 0x0000}, {0x0000, 0x1340},
    }};
    std::vector<Step> expected;
    for (const auto& [reg, value] : kScript) {
        expected.push_back(Phy((reg & 0x1F) >= 30 ? 29 : 22, reg >> 5));
        expected.push_back(Phy(reg & 0x1F, value));
    }
    EXPECT_EQ(StepsOf('P'), expected);
    Hw().phy.type = kevra_phy_ydk;
    Start();
    _ToviVz10xPhyInitScripts(h_);
    EXPECT_TRUE(StepsOf('P').empty());
}

// ---- external loopback --------------------------------------------------------------------------------------------

struct ExternalCase {
    std::string name;
    UINT16 device;
    std::string options;
    kevra_phy_type phyType;
    TOVI_SPEED_DUPLEX forced;
    BOOLEAN result;
    std::vector<Step> steps;
};

class Vz10xExternalTest : public Vz10xLoopbackTest, public testing::WithParamInterface<ExternalCase> {};

TEST_P(Vz10xExternalTest, WritesAndResult) {
    const ExternalCase& row = GetParam();
    OpenScripted(row.device, row.options, row.phyType);
    Interface().LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, row.forced);
    EXPECT_EQ(_ToviVz10xSetExternalLoopback(&Adapter(), &settings), row.result);
    EXPECT_EQ(Steps(), row.steps);
    EXPECT_EQ(Interface().LoopbackMode, row.result ? TOVI_LOOPBACK_MODE_EXTERNAL : TOVI_LOOPBACK_MODE_NONE);
}

const std::vector<Step> kForced100 = {Phy(0, 0xA100), Wait(10000), Phy(0, 0x2100), Wait(10000),
                                      Mac(kCtrl, kCtrlKept | 0x1941)};

INSTANTIATE_TEST_SUITE_P(
    External, Vz10xExternalTest,
    testing::Values(
        ExternalCase{"HalfDuplex100OnType53WritesOnlyTheTail",
                     KEVRA_DEV_ID_VQTLAN_0,
                     kQk,
                     kevra_phy_VZ135,
                     TOVI_100_HALF,
                     FALSE,
                     {Paged(770, 17, 0x9004)}},
        ExternalCase{"HalfDuplex100OnType67WritesOnlyTheTail",
                     KEVRA_DEV_ID_VZ125_0,
                     kM88Long,
                     kevra_phy_m88,
                     TOVI_100_HALF,
                     FALSE,
                     {Paged(6, 18, 0x0008)}},
        ExternalCase{"Forced10",
                     KEVRA_DEV_ID_VZ122_0,
                     kM88Long,
                     kevra_phy_m88,
                     TOVI_10_FULL,
                     TRUE,
                     {Phy(0, 0x8100), Wait(10000), Phy(0, 0x0100), Wait(10000), Mac(kCtrl, kCtrlKept | 0x1841)}},
        ExternalCase{"MaxWithoutAScriptIsTheForced100", KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_oxu,
                     vz10x_loopback_test::kSpeedDuplexMax, TRUE, kForced100},
        ExternalCase{
            "GigabitWithoutAScriptFails", KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_oxu, TOVI_1000_FULL, FALSE, {}},
        ExternalCase{"Ydk3Gigabit",
                     KEVRA_DEV_ID_VZ122_0,
                     kYdk,
                     kevra_phy_ydk_3,
                     TOVI_1000_FULL,
                     TRUE,
                     {Phy(0, 0x0140), Phy(9, 0x1B00), Phy(18, 0x1610), Paged(0x1F37 >> 5, 0x1F37 & 0x1F, 0x3F1C)}}),
    vz10x_test::CaseName());

TEST_F(Vz10xLoopbackTest, GigabitWithoutAScriptSaysSo) {
    OpenScripted(KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_oxu);
    Traced();
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, TOVI_1000_FULL);
    EXPECT_FALSE(_ToviVz10xSetExternalLoopback(&Adapter(), &settings));
    EXPECT_EQ(Traces(kPollTrace),
              std::vector<std::string>{"Error: 1gb or max external loopback specified but no PHY type programmed.\n"});
}

// The four raw MDIC commands of the VZ134 script, in order, 100 ms apart.
TEST_F(Vz10xLoopbackTest, Vz134GigabitWritesFourRawMdicCommands100MsApart) {
    OpenScripted(KEVRA_DEV_ID_VQTLAN_0, kVz134, kevra_phy_VZ134);
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, TOVI_1000_FULL);
    EXPECT_TRUE(_ToviVz10xSetExternalLoopback(&Adapter(), &settings));
    std::vector<uint64_t> words;
    std::vector<uint64_t> times;
    for (const sim::gbe::TrailEntry& entry : gbe_->Trail()) {
        const bool raw = entry.value == 0x045D000B || entry.value == 0x045E3C00 || entry.value == 0x045D0011 ||
                         entry.value == 0x045E7553;
        if (entry.kind == sim::gbe::TrailEntry::Kind::kRegister && entry.write && entry.offset == 0x0020 && raw) {
            words.push_back(entry.value);
            times.push_back(entry.timeNs);
        }
    }
    EXPECT_EQ(words, (std::vector<uint64_t>{0x045D000B, 0x045E3C00, 0x045D0011, 0x045E7553}));
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 100'000'000u);
}

// 10 Mb on a VZ134 is auto-negotiation advertising 10 full duplex only, then page 776 and the 500 ms.
TEST_F(Vz10xLoopbackTest, Vz134At10UsesALinkResetAdvertisingOnly10Full) {
    OpenScripted(KEVRA_DEV_ID_VQTLAN_0, kVz134, kevra_phy_VZ134);
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, TOVI_10_FULL);
    EXPECT_TRUE(_ToviVz10xSetExternalLoopback(&Adapter(), &settings));
    EXPECT_EQ(Adapter().LinkSettings.AutoNegAdvertisedSpeedDuplex, TOVI_10_FULL);
    EXPECT_EQ(Adapter().LinkSettings.ForcedSpeedDuplex, TOVI_SPEED_DUPLEX_NONE);
    const std::vector<Step> steps = Steps();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(std::vector<Step>(steps.end() - 3, steps.end()),
              (std::vector<Step>{Paged(776, 18, 0x0101), Wait(500000), Paged(770, 17, 0x9004)}));
    EXPECT_EQ(std::ranges::count(steps, Phy(0, 0x8100)), 0);
}

// Types 68 and 69 with an M88 PHY: page 6, CTRL_EXT and the three page-0 register-0 steps before the link reset.
// (This PHY keeps register 18 on every page: the write of page 6 shows as its page-0 register.)
TEST_F(Vz10xLoopbackTest, Type68WithAnM88PhyPreparesRegister0BeforeTheLinkReset) {
    OpenScripted(KEVRA_DEV_ID_VZ126_0, kM88Long, kevra_phy_m88);
    (void)ToviWritePhyRegister16Ex(h_, 0, 0, 0x5040);
    Start();
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, TOVI_1000_FULL);
    EXPECT_TRUE(_ToviVz10xSetExternalLoopback(&Adapter(), &settings));
    const std::vector<Step> steps = Steps();
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(std::vector<Step>(steps.begin(), steps.begin() + 5),
              (std::vector<Step>{Phy(18, 0x0008), Mac(kCtrlExt, 0x00080000), Paged(0, 0, 0x1140), Paged(0, 0, 0x1340),
                                 Paged(0, 0, 0x9340)}));
    EXPECT_EQ(Adapter().LinkSettings.AutoNegAdvertisedSpeedDuplex, TOVI_1000_FULL);
}

}  // namespace

namespace {

// ---- line loopback and the mPHY registers -------------------------------------------------------------------------

TEST_F(Vz10xLoopbackTest, LineLoopbackOnAnotherPhyIsNotImplemented) {
    OpenScripted(KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_m88);
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, TRUE), 0xC86A0003u);
    EXPECT_TRUE(StepsOf('P').empty());
}

// A VZ139 or WY PHY: bit 14 of page 2 register 21, set and cleared.
TEST_F(Vz10xLoopbackTest, LineLoopbackOnAVz139SetsAndClearsPage2Register21Bit14) {
    OpenScripted(KEVRA_DEV_ID_VZ116LAN_0, R"({"phy": {"phys": [{"address": 1, "kind": "vz139"}]}})", kevra_phy_vz139);
    (void)ToviWritePhyRegister16Ex(h_, 2, 21, 0x1006);
    Start();
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(StepsOf('P'), (std::vector<Step>{Paged(2, 21, 0x5006), Paged(2, 21, 0x1006)}));
}

TEST_F(Vz10xLoopbackTest, MphyAccessThatCannotCompleteGivesItsStatus) {
    OpenScripted(KEVRA_DEV_ID_VZ125_0, kVz125Busy, kevra_phy_m88);
    UINT32 value = 0;
    EXPECT_EQ(TovIVz10xReadMphyRegister32(h_, 0x0004, &value), 0xC86A203Cu);
    EXPECT_EQ(ToviVz10xWriteMphyRegister32(h_, 0x0004, 1), 0xC86A203Du);
    EXPECT_EQ(TovIVz10xReadMphyRegister32(h_, 0x0004, nullptr), TOVI_INVALID_PARAMETER);
}

}  // namespace
