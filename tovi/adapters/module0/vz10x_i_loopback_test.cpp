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

// Register offsets shared by three uses: Poke() sets a starting value through them, Mac() names
// them in an expected write, and MacReads() counts reads of them. The expected values in the
// tables below are full register words, so a preset and the bits a script keeps have to be worked
// out together.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kSerdes = 0x0024;
constexpr UINT32 kJlt = 0x0034;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kPcsLctl = 0x4208;
// Selectors for Traces(): the first picks the link messages, the second those of the status
// polling and external loopback scripts. The second is 0x1000 with bit 20 added. Several tests
// compare the whole returned list, so a message printed under the other selector changes their
// result.
constexpr UINT32 kLinkTrace = 0x1000;
constexpr UINT32 kPollTrace = 0x101000;

// CTRL before each script: bit 6 kept by every speed word, and a speed field the scripts must clear.
constexpr UINT32 kCtrlBefore = 0x00000340;
// What is left of kCtrlBefore once bits 8 and 9 are cleared: 0x340 without 0x300 is 0x40. The
// speed words put 0, 1 or 2 in that field for 10, 100 and 1000 Mb, as in 0x1801, 0x1901 and
// 0x1A01. A script that merely ORed in the 100 Mb word would write 0x1B41 where the tables expect
// 0x1941.
constexpr UINT32 kCtrlKept = 0x00000040;
// CTRL_EXT before each script: bits 19 and 22 that scripts clear.
constexpr UINT32 kCtrlExtBefore = 0x00480000;

// A copper PHY at address 1 of `kind` with identifier `id`; `more` adds keys of the "phy" part.
std::string PhyOptions(const std::string& kind, const std::string& id, const std::string& more = "") {
    // `more` is pasted inside the "phy" object and the text closes with two braces, so it may also
    // end that object and open another. For instance `}, "link": {"status": ["0xC3"]` closes "phy"
    // and leaves "link" to take the first closing brace. The arguments are inserted verbatim, so
    // they must already be valid JSON text.
    return R"({"phy": {"phys": [{"address": 1, "kind": ")" + kind + R"(", "id": ")" + id + R"("}])" + more + "}}";
}

// Base of the tests here. It opens an adapter on the simulated controller, forces the PHY kind the
// module will see, and empties the record before the call under test, so that Steps() and Traces()
// hold what that call did.
class Vz10xLoopbackTest : public vz10x_loopback_test::LoopbackTest {
protected:
    // The link mode code keeps state outside the adapter object. It is reset on the way in and
    // again on the way out, so neither an earlier test nor this one leaks settings into the next.
    Vz10xLoopbackTest() { device_i_linkmode_testing::ResetState(); }
    ~Vz10xLoopbackTest() override { device_i_linkmode_testing::ResetState(); }

    // The adapter with CTRL and CTRL_EXT at their known values, its PHY seen as `phyType` on copper.
    void OpenScripted(UINT16 device, const std::string& options, kevra_phy_type phyType,
                      kevra_media_type media = kevra_media_type_copper) {
        // The order matters here. The PHY is identified first and its kind and media are
        // overwritten afterwards, so the row's kind decides the path whatever identifier the
        // simulator reports. That is how the one description kQk can run as kevra_phy_oxu,
        // kevra_phy_ydk and kevra_phy_VZ135.
        OpenAdapter(device, options);
        UINT32 id = 0;
        (void)ToviGetPhyId(h_, &id);
        Hw().phy.type = phyType;
        Hw().phy.media_type = media;
        // Poked after opening, because bringing the adapter up may leave its own values in both
        // registers and the expected words are computed from these.
        gbe_->Registers().Poke(kCtrl, kCtrlBefore);
        gbe_->Registers().Poke(kCtrlExt, kCtrlExtBefore);
        // Start() comes last so that the accesses made while opening, identifying and poking are
        // not counted among the steps of the script.
        Start();
    }
    // The module's link and loopback messages to the system log from now on.
    void Traced() {
        // Called after the adapter is open, so that messages printed while it comes up are not in
        // the lists the tests compare.
        ToviEnableDebugPrint(TOVI_DEBUG_LINK | TOVI_DEBUG_PCIEXP);
        // The log's first line takes its own virtual time.
        ToviMaskedDebugPrint(TOVI_DEBUG_LINK, "%s", "");
        // Drops the priming line and the time it took. Without it the empty message would show in
        // Traces() and its time could be added to the script's first wait.
        Start();
    }
    // Takes the settings by reference since the switch rewrites the caller's LoopbackMode: an
    // invalid mode comes back as NONE, and a transceiver request on type 7 comes back as PHY.
    // Tests read the field again after the call.
    BOOLEAN SetMode(TOVI_LINK_SETTINGS& settings) { return _ToviVz10xSetLoopbackMode(&Adapter(), &settings); }
    // Works on a copy of the adapter's current settings, so building a request does not alter the
    // adapter. Tests that look at Adapter().LinkSettings afterwards therefore see what the module
    // stored there and not what was asked for.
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

// Takes the first list by value, so shared constants such as kReceiverDisabled are never changed
// and calls can be nested to chain three or more pieces. The two lists are simply placed end to
// end: neighbouring waits are not merged here, so a row whose pieces would meet at two waits has
// to write their sum itself.
std::vector<Step> Joined(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// ---- PHY scripts: adapter type, PHY kind and speed give one ordered sequence ----------------------------------

struct ScriptCase {
    // Becomes the suffix of the generated test's name through CaseName(). GoogleTest requires
    // these suffixes to be unique within the suite and made of plain letters and digits, so a
    // duplicate or a space here breaks the registration of the tests.
    std::string name;
    UINT16 device;
    std::string options;
    // The kind written over the identified one. It need not agree with the simulated PHY in
    // `options`.
    kevra_phy_type phyType;
    // Speed in Mb/s, handed straight to the PHY loopback call. Rows use 55 and 0 as speeds that no
    // script accepts.
    UINT16 speed;
    BOOLEAN result;
    // The complete expected sequence, compared for equality: an extra write, a missing one or a
    // swapped pair fails the row. Waits are in microseconds and are part of the sequence.
    std::vector<Step> steps;
};

class Vz10xPhyScriptTest : public Vz10xLoopbackTest, public testing::WithParamInterface<ScriptCase> {};

// Calls the PHY loopback entry directly, without the mode switch, so no rewriting of the request
// comes into play.
TEST_P(Vz10xPhyScriptTest, WritesTheScriptInOrderAndRemembersPhyOnSuccess) {
    const ScriptCase& row = GetParam();
    OpenScripted(row.device, row.options, row.phyType);
    // Set to NONE first so that the last check can tell a stored PHY from a left-over value. A
    // failing script must leave NONE in place even when it has written registers, as the M88 row
    // at speed 55 does.
    Interface().LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    EXPECT_EQ(_ToviVz10xSetPhyLoopback(&Adapter(), row.speed), row.result);
    EXPECT_EQ(Steps(), row.steps);
    EXPECT_EQ(Interface().LoopbackMode, row.result ? TOVI_LOOPBACK_MODE_PHY : TOVI_LOOPBACK_MODE_NONE);
}

// Description of the simulated PHY for the long M88 script. The identifier and the simulator kind
// go with the device identifier of a row, while the kind the module acts on comes from phyType.
const std::string kM88Long = PhyOptions("m88", "0x01410C90");
// Register 0x0034 left to the store, as the later families' switch control.
const std::string kM88NoJaltor = PhyOptions("m88", "0x01410C90", R"(, "jaltor": false)");
// Differs from kM88Long in both simulator kind and identifier; the type 30 row using it expects
// the short script, which starts at register 22 and has no reset words in register 0.
const std::string kM88Short = PhyOptions("plain", "0x01410C00");
const std::string kYdk = PhyOptions("ydk", "0x02A80380");
// Differs from kM88Long in its identifier alone. The type 31 rows use it, and their expected steps
// name a page, as in Paged(2, 21, 0x0004).
const std::string kM88Paged = PhyOptions("m88", "0x01410CD0");
const std::string kQk = PhyOptions("qk", "0x0D5E0160");
const std::string kVz126 = PhyOptions("vz143", "0x0D5E0010");
// Written out in full because PhyOptions() puts an "id" key in each description it builds, and
// this one has none.
const std::string kVz134 = R"({"phy": {"phys": [{"address": 1, "kind": "vz134"}]}})";

// Register 0 follows the IEEE 802.3 control layout: bit 15 reset, bit 14 loopback, bit 12
// auto-negotiation, bit 8 full duplex, bits 6 and 13 the speed. So 0x4140, 0x6100 and 0x4100 are
// loopback at 1000, 100 and 10 Mb, and 0xA100 is a reset at 100 Mb without loopback. Two waits
// with no recorded write between them form one step, hence Wait(1000 + 500) when the Drevok part
// is followed by a Ydk script that rejects its speed.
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
    // Suffix of the generated test name, under the same uniqueness rule as in ScriptCase.
    std::string name;
    UINT16 device;
    std::string options;
    kevra_phy_type phyType;
    // Decides, together with the device, whether a transceiver request runs a SerDes script: on
    // type 60 the copper row writes nothing and fails, while the internal SerDes row runs the
    // script.
    kevra_media_type media;
    TOVI_LOOPBACK_MODE mode;
    // The forced speed in the request. It matters when the switch turns the request into a PHY
    // loopback: TOVI_100_FULL on type 7 leads to the 100 Mb script.
    TOVI_SPEED_DUPLEX forced;
    BOOLEAN result;
    // The mode found in the caller's settings after the call. It can differ from the remembered
    // mode: a transceiver request on type 60 copper keeps TRANSCEIVER in the settings although
    // nothing is remembered.
    TOVI_LOOPBACK_MODE settingsAfter;
    // The mode left in the interface's LoopbackMode. In the rows that fail it stays NONE.
    TOVI_LOOPBACK_MODE remembered;
    std::vector<Step> steps;
    // Which MAC registers Steps() reports. A row narrows the set when the script also touches
    // registers that are not part of what it checks, as the failing mPHY row does with CTRL,
    // PCS_LCTL and 0x0E0C.
    std::set<uint64_t> registers = vz10x_loopback_test::kScriptRegisters;
};

class Vz10xModeTest : public Vz10xLoopbackTest, public testing::WithParamInterface<ModeCase> {};

// Checks four results of one call: the return value, the rewritten request, the remembered mode
// and the ordered writes. They are kept apart because a failure may still rewrite the request or
// leave register writes behind.
TEST_P(Vz10xModeTest, ResultSettingsRememberedModeAndWrites) {
    const ModeCase& row = GetParam();
    OpenScripted(row.device, row.options, row.phyType, row.media);
    Interface().LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    // Built after the adapter is open, since it starts from a copy of the adapter's own link
    // settings.
    TOVI_LINK_SETTINGS settings = Settings(row.mode, row.forced);
    EXPECT_EQ(SetMode(settings), row.result);
    EXPECT_EQ(settings.LoopbackMode, row.settingsAfter);
    EXPECT_EQ(Interface().LoopbackMode, row.remembered);
    EXPECT_EQ(Steps(row.registers), row.steps);
}

// Run by the switch on type 67 even for a mode it then rejects:
// InvalidOnType67RunsOnlyTheGbeScript expects exactly these steps together with FALSE. The mPHY
// row expects 0x00830000 in register 0x0E0C, which is this script's 0x00820000 with bit 16 added.
const std::vector<Step> kGbeModeScript = {Mac(0x0E0C, 0x00820000), Mphy(0x0000, 0x000100C0), Mphy(0x000A, 0x00000800),
                                          Mphy(0x0004, 0x00600060)};
// The same text as kM88Paged, under a name of its own as the base for the type 67 rows and their
// busy mPHY variant.
const std::string kVz125 = PhyOptions("m88", "0x01410CD0");
// An mPHY whose window stays busy after every control write.
const std::string kVz125Busy = PhyOptions("m88", "0x01410CD0", R"(, "mphy": {"busy_reads": 100000})");

// CTRL words are built from the value before the call. MAC loopback on type 31 clears the speed
// field and adds bit 7, giving 0x80 | 0x40 | 0x1A41 = 0x1AC1, whereas type 52 keeps the field and
// ends at 0x340 | 0x1A41 = 0x1B41. In RCTL, 0x40 is MAC loopback and 0xC0 transceiver loopback. On
// type 62 the mask 0xE7FFFFF7 drops bits 3, 27 and 28 and the result is 0x341.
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

// The message carries the number as the caller gave it, although the switch replaces the mode in
// the settings with NONE, so the log still tells what was asked for.
TEST_F(Vz10xLoopbackTest, InvalidModeSaysSoWithItsValue) {
    OpenScripted(KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_m88);
    Traced();
    TOVI_LINK_SETTINGS settings = Settings(static_cast<TOVI_LOOPBACK_MODE>(7));
    EXPECT_FALSE(SetMode(settings));
    // Compares the whole list, so the rejected request must print this line and no other link
    // message.
    EXPECT_EQ(Traces(kLinkTrace),
              std::vector<std::string>{"Invalid Loopback Mode 7 specified - not setting loopback.\n"});
}

TEST_F(Vz10xLoopbackTest, NoneOnFiberType40WithoutASavedCtrlExtSkipsThatWrite) {
    OpenScripted(KEVRA_DEV_ID_VZ116LAN_0, kM88Long, kevra_phy_m88, kevra_media_type_fiber);
    Traced();
    // The case depends on there being no saved value, and this ends the test at once if opening
    // the adapter stored one. The counterpart with a saved CTRL_EXT is
    // Type40FiberMacLoopbackAndNoneRestoringCtrlExt, which opens with other flags.
    ASSERT_EQ(Adapter().DeviceSpecific, nullptr);
    // Bits 6 and 7 are the loopback field and the rest must survive: 0x80C2 becomes 0x8002. Bits 1
    // and 15 are there to show that the field is cleared without rewriting the whole register.
    gbe_->Registers().Poke(kRctl, 0x000080C2);
    Start();
    // A mode other than NONE, so that the later check proves the switch stored NONE instead of
    // leaving the field alone.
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
    // The preparing write to register 0 goes through the module's own PHY access and would
    // otherwise be the first step found below.
    Start();
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_NONE);
    EXPECT_TRUE(SetMode(settings));
    const std::vector<Step> phy = StepsOf('P');
    // Stops the test before front() is used, which is undefined on an empty vector.
    ASSERT_FALSE(phy.empty());
    // Bit 14 alone is cleared: 0x4140 becomes 0x0140, so speed and duplex stay. Just the first PHY
    // write is compared, because the reset that follows makes writes of its own.
    EXPECT_EQ(phy.front(), Phy(0, 0x0140));
    EXPECT_EQ(Traces(kLinkTrace),
              (std::vector<std::string>{"Ensuring loopback mode is not set.\n", "Resetting PHY via shared code\n"}));
}

// ---- the mode read back -------------------------------------------------------------------------------------------

struct ReadCase {
    std::string name;
    // Bits 6 and 7 decide first: 0x40 means MAC and 0xC0 transceiver. With 0x00 or 0x80 the answer
    // comes from the next source.
    UINT32 rctl;
    // PHY register 0. Bit 14 gives PHY loopback, so 0x4140 is PHY and 0x0140 passes the question
    // on to the remembered mode.
    UINT16 phyControl;
    TOVI_LOOPBACK_MODE remembered;
    TOVI_LOOPBACK_MODE expected;
};

class Vz10xReadModeTest : public Vz10xLoopbackTest, public testing::WithParamInterface<ReadCase> {};

// Sets up all three sources and reads the mode once. Rctl80WithPhyLoopbackIsPhy shows the order:
// RCTL is undecided, register 0 has bit 14 set, and the result is PHY although NONE is remembered.
TEST_P(Vz10xReadModeTest, FromRctlThenPhyControlThenTheRememberedMode) {
    const ReadCase& row = GetParam();
    OpenScripted(KEVRA_DEV_ID_VZ122_0, kM88Long, kevra_phy_m88);
    gbe_->Registers().Poke(kRctl, row.rctl);
    (void)ToviWritePhyRegister16(h_, 0, row.phyControl);
    // Set after the PHY write, so the stored mode is the row's own when the read takes place.
    Interface().LoopbackMode = row.remembered;
    // Starts from a value that no row expects, so a call that reports success without storing a
    // mode fails.
    TOVI_LOOPBACK_MODE mode = TOVI_LOOPBACK_MODE_INVALID;
    EXPECT_EQ(_ToviVz10xGetLoopbackMode(&Adapter(), &mode, TOVI_MEDIA_COPPER), TOVI_SUCCESS);
    EXPECT_EQ(mode, row.expected);
}

// Only RCTL values 0x40 and 0xC0 settle the matter alone. The row remembering EXTERNAL shows why
// the stored mode is needed: neither RCTL nor PHY register 0 shows an external loopback, so
// without it the read would find none.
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

// On this type the sign of PHY loopback is taken from Jaltor register 3. Here the simulator starts
// that register at 0x2000, bit 13, and the test writes nothing to PHY register 0.
TEST_F(Vz10xLoopbackTest, Type50ReadsPhyFromJaltorRegister3) {
    OpenScripted(KEVRA_DEV_ID_VTH8LAN_0,
                 PhyOptions("qk", "0x0D5E0160", R"(, "jaltor": {"registers": {"3": "0x2000"}})"), kevra_phy_VZ135);
    TOVI_LOOPBACK_MODE mode = TOVI_LOOPBACK_MODE_INVALID;
    EXPECT_EQ(_ToviVz10xGetLoopbackMode(&Adapter(), &mode, TOVI_MEDIA_COPPER), TOVI_SUCCESS);
    EXPECT_EQ(mode, TOVI_LOOPBACK_MODE_PHY);
}

// ---- PHY loopback around the scripts ------------------------------------------------------------------------------

TEST_F(Vz10xLoopbackTest, NonIntegratedScriptIsTriedTenTimesThenFails) {
    // The extra text closes "phy" and opens an empty "mdio_pins" object, which the two final
    // braces then complete.
    OpenScripted(KEVRA_DEV_ID_VZ102_0, PhyOptions("m88", "0x01410C90", R"(}, "mdio_pins": {)"), kevra_phy_m88);
    EXPECT_FALSE(_ToviVz10xSetPhyLoopback(&Adapter(), 1000));
    const std::vector<Step> phy = StepsOf('P');
    // One write from the early part of the script and one from its end are counted. Ten of each
    // means that every attempt ran through to the receiver part, and that FALSE was returned after
    // the tenth and not at the first failure.
    EXPECT_EQ(std::ranges::count(phy, Phy(0, 0x8100)), 10);
    EXPECT_EQ(std::ranges::count(phy, Phy(30, 0x8FF0)), 10);
}

TEST_F(Vz10xLoopbackTest, AdapterStoppedIsRestoredOnSuccessAndOnFailure) {
    OpenScripted(KEVRA_DEV_ID_VZ111_0, kYdk, kevra_phy_ydk);
    // 1000 makes the Ydk script succeed and 0 makes it fail. Each speed is run with the flag
    // starting TRUE and then FALSE, so code that merely set or cleared the flag on leaving would
    // fail one of the two.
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
    // 0x3 sets bits 0 and 1 but neither speed bit, so the poll keeps finding a link without ever
    // seeing the requested speed.
    OpenScripted(KEVRA_DEV_ID_VZ121_0, R"({"link": {"status": ["0x3"]}})", kevra_phy_m88);
    Traced();
    // Running out of polls is not a failure: the return value is that of the Ydk script which ran
    // before.
    EXPECT_TRUE(_ToviVz10xSetPhyLoopback(&Adapter(), 1000));
    EXPECT_EQ(MacReads(kStatus), 500u);
    const std::vector<std::string> polls = Traces(kPollTrace);
    // Ends the test if the count differs, before front() and back() are used. The number in each
    // message grows by 10 per poll, so it counts milliseconds: 500 polls run from 10 to 5000.
    ASSERT_EQ(polls.size(), 500u);
    EXPECT_EQ(polls.front(), "Soltrim link up indication after 10 iterations\n");
    EXPECT_EQ(polls.back(), "Soltrim link up indication after 5000 iterations\n");
}

TEST_F(Vz10xLoopbackTest, SoltrimStopsAtThePollShowingTheSpeed) {
    // 0x43 is the link bits 0x3 plus bit 6, which the poll takes for 100 Mb. The first read
    // therefore satisfies it, and the status register is read once instead of 500 times.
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
    // Type 40 with this PHY kind is the one pairing in the test that must run the script. The
    // second half keeps the adapter and changes the kind.
    OpenScripted(KEVRA_DEV_ID_VZ116LAN_0, PhyOptions("plain", "0x02A80380"), kevra_phy_ydk_3);
    _ToviVz10xPhyInitScripts(h_);
    // Pairs of encoded register and value in the order they must be written. Order is part of the
    // check: the pairs {0x001F, 0x0000} and the writes to register 0 occur more than once, and
    // each must come at its own place.
    constexpr std::array<std::array<unsigned, 2>, 30> kScript = {{
        {0x0000, 0x8000}, {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0},
        {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x001F, 0x0000},
        {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x012A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065},
        {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210},
        {0x1895, 0x0003}, {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {0x001F, 0x0000}, {0x0000, 0x1340},
    }};
    std::vector<Step> expected;
    // Each pair turns into two steps, page first. 0x2F5B is page 0x17A, register 27, so it gives
    // Phy(22, 0x17A) and Phy(27, 0x9018). 0x1F3E is page 0xF9, register 30, so its page goes
    // through register 29 instead.
    for (const auto& [reg, value] : kScript) {
        expected.push_back(Phy((reg & 0x1F) >= 30 ? 29 : 22, reg >> 5));
        expected.push_back(Phy(reg & 0x1F, value));
    }
    EXPECT_EQ(StepsOf('P'), expected);
    // The same open adapter with another PHY kind must write nothing to the PHY. Start() first
    // discards the sixty steps of the run above.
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
    // Speed and duplex of the request. The external scripts are chosen by this and the PHY kind; a
    // half duplex request is refused.
    TOVI_SPEED_DUPLEX forced;
    BOOLEAN result;
    // The complete expected sequence, for failures too: a refused request can still write the
    // closing step of its adapter type.
    std::vector<Step> steps;
};

class Vz10xExternalTest : public Vz10xLoopbackTest, public testing::WithParamInterface<ExternalCase> {};

// Calls the external loopback entry directly with a request that already names EXTERNAL. The
// remembered mode changes to EXTERNAL on success and otherwise stays at the NONE set here.
TEST_P(Vz10xExternalTest, WritesAndResult) {
    const ExternalCase& row = GetParam();
    OpenScripted(row.device, row.options, row.phyType);
    Interface().LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, row.forced);
    EXPECT_EQ(_ToviVz10xSetExternalLoopback(&Adapter(), &settings), row.result);
    EXPECT_EQ(Steps(), row.steps);
    EXPECT_EQ(Interface().LoopbackMode, row.result ? TOVI_LOOPBACK_MODE_EXTERNAL : TOVI_LOOPBACK_MODE_NONE);
}

// Register 0 gets the forced 100 Mb full duplex word 0x2100, first with reset bit 15 (0xA100) and
// then without it, 10 ms after each. Loopback bit 14 stays clear in both, since the signal is to
// return from outside the PHY. CTRL is then forced to the same speed.
const std::vector<Step> kForced100 = {Phy(0, 0xA100), Wait(10000), Phy(0, 0x2100), Wait(10000),
                                      Mac(kCtrl, kCtrlKept | 0x1941)};

// The half duplex rows return FALSE but still expect one write, page 770 on type 53 and page 6 on
// type 67, so that closing write does not depend on the result. A request for the maximum speed
// falls back to forced 100 Mb when the PHY kind has no gigabit script, while an explicit gigabit
// request then fails with no write. The encoded register 0x1F37 is page 0xF9, register 23.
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
    // The message appears under kPollTrace, not under the kLinkTrace selector used for the
    // rejected loopback mode.
    EXPECT_EQ(Traces(kPollTrace),
              std::vector<std::string>{"Error: 1gb or max external loopback specified but no PHY type programmed.\n"});
}

// The four raw MDIC commands of the VZ134 script, in order, 100 ms apart.
TEST_F(Vz10xLoopbackTest, Vz134GigabitWritesFourRawMdicCommands100MsApart) {
    OpenScripted(KEVRA_DEV_ID_VQTLAN_0, kVz134, kevra_phy_VZ134);
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, TOVI_1000_FULL);
    EXPECT_TRUE(_ToviVz10xSetExternalLoopback(&Adapter(), &settings));
    // Reads the raw trail instead of Steps(), because the times of the single commands are needed
    // as well.
    std::vector<uint64_t> words;
    std::vector<uint64_t> times;
    for (const sim::gbe::TrailEntry& entry : gbe_->Trail()) {
        // Other PHY accesses go through the same MDIC register, so the four wanted words are
        // picked out by value. The low 16 bits are the data and bits 16 to 20 the PHY register:
        // 0x045D000B writes 0x000B to register 29, and 0x045E3C00 writes 0x3C00 to register 30.
        const bool raw = entry.value == 0x045D000B || entry.value == 0x045E3C00 || entry.value == 0x045D0011 ||
                         entry.value == 0x045E7553;
        if (entry.kind == sim::gbe::TrailEntry::Kind::kRegister && entry.write && entry.offset == 0x0020 && raw) {
            // Words and times are filled side by side, so entry i of one belongs to entry i of the
            // other.
            words.push_back(entry.value);
            times.push_back(entry.timeNs);
        }
    }
    EXPECT_EQ(words, (std::vector<uint64_t>{0x045D000B, 0x045E3C00, 0x045D0011, 0x045E7553}));
    // Trail times are in nanoseconds, so 100'000'000 is 100 ms. The loop has nothing to compare if
    // fewer than two commands were found; the check of `words` above reports that case.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 100'000'000u);
}

// 10 Mb on a VZ134 is auto-negotiation advertising 10 full duplex only, then page 776 and the 500 ms.
TEST_F(Vz10xLoopbackTest, Vz134At10UsesALinkResetAdvertisingOnly10Full) {
    OpenScripted(KEVRA_DEV_ID_VQTLAN_0, kVz134, kevra_phy_VZ134);
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, TOVI_10_FULL);
    EXPECT_TRUE(_ToviVz10xSetExternalLoopback(&Adapter(), &settings));
    // Looks at the adapter's settings and not at the local request: the link reset works from the
    // adapter's, so the single advertised speed has to be stored there, with no forced speed
    // beside it.
    EXPECT_EQ(Adapter().LinkSettings.AutoNegAdvertisedSpeedDuplex, TOVI_10_FULL);
    EXPECT_EQ(Adapter().LinkSettings.ForcedSpeedDuplex, TOVI_SPEED_DUPLEX_NONE);
    const std::vector<Step> steps = Steps();
    // Guards the end() - 3 below, which would be invalid on a shorter list. Just the last three
    // steps are compared because the link reset before them makes many writes of its own.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(std::vector<Step>(steps.end() - 3, steps.end()),
              (std::vector<Step>{Paged(776, 18, 0x0101), Wait(500000), Paged(770, 17, 0x9004)}));
    // 0x8100 is the reset word with which the forced 10 Mb path starts, as in the row Forced10.
    // Its absence shows that auto-negotiation was used instead.
    EXPECT_EQ(std::ranges::count(steps, Phy(0, 0x8100)), 0);
}

// Types 68 and 69 with an M88 PHY: page 6, CTRL_EXT and the three page-0 register-0 steps before the link reset.
// (This PHY keeps register 18 on every page: the write of page 6 shows as its page-0 register.)
TEST_F(Vz10xLoopbackTest, Type68WithAnM88PhyPreparesRegister0BeforeTheLinkReset) {
    // The page-0 register 0 value 0x5040 written next has loopback bit 14, auto-negotiation bit 12
    // and bit 6 set. The script drops bit 14 and adds full duplex (0x1140), adds bit 9 to restart
    // negotiation (0x1340), then adds reset bit 15 (0x9340). CTRL_EXT loses bit 22 of its starting
    // 0x480000.
    OpenScripted(KEVRA_DEV_ID_VZ126_0, kM88Long, kevra_phy_m88);
    (void)ToviWritePhyRegister16Ex(h_, 0, 0, 0x5040);
    Start();
    TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, TOVI_1000_FULL);
    EXPECT_TRUE(_ToviVz10xSetExternalLoopback(&Adapter(), &settings));
    const std::vector<Step> steps = Steps();
    // Makes sure that begin() + 5 exists. What follows the fifth step belongs to the link reset
    // and is not compared.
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
    // This adapter and PHY pair has no line loopback, and the status says so. The next check makes
    // sure that the refusal comes before any PHY write.
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, TRUE), 0xC86A0003u);
    EXPECT_TRUE(StepsOf('P').empty());
}

// A VZ139 or WY PHY: bit 14 of page 2 register 21, set and cleared.
TEST_F(Vz10xLoopbackTest, LineLoopbackOnAVz139SetsAndClearsPage2Register21Bit14) {
    // Starts page 2 register 21 at 0x1006, so the writes can be seen to touch bit 14 alone: 0x5006
    // when enabling and 0x1006 again when disabling. Both calls are recorded in one list, since
    // Start() is not called between them.
    OpenScripted(KEVRA_DEV_ID_VZ116LAN_0, R"({"phy": {"phys": [{"address": 1, "kind": "vz139"}]}})", kevra_phy_vz139);
    (void)ToviWritePhyRegister16Ex(h_, 2, 21, 0x1006);
    Start();
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(StepsOf('P'), (std::vector<Step>{Paged(2, 21, 0x5006), Paged(2, 21, 0x1006)}));
}

TEST_F(Vz10xLoopbackTest, MphyAccessThatCannotCompleteGivesItsStatus) {
    // The mPHY window stays busy far longer than the module waits, so each access gives up.
    // Reading and writing report different status codes, which tells the caller which of the two
    // did not complete.
    OpenScripted(KEVRA_DEV_ID_VZ125_0, kVz125Busy, kevra_phy_m88);
    UINT32 value = 0;
    EXPECT_EQ(TovIVz10xReadMphyRegister32(h_, 0x0004, &value), 0xC86A203Cu);
    EXPECT_EQ(ToviVz10xWriteMphyRegister32(h_, 0x0004, 1), 0xC86A203Du);
    // With a null result pointer the answer is the parameter error and not the busy status, so the
    // pointer is checked before the window's state can matter.
    EXPECT_EQ(TovIVz10xReadMphyRegister32(h_, 0x0004, nullptr), TOVI_INVALID_PARAMETER);
}

}  // namespace

namespace {

// ---- scripts run row after row on one open adapter --------------------------------------------------------------

// A register a row starts from: 'P' a PHY register of a page, 'J' a Jaltor register, 'M' a MAC register.
using Preset = Step;

// A register number above 31 carries its page in bits 5 and up.
constexpr Step Encoded(unsigned reg, uint64_t value) {
    // Splits a register number the way the module's paged access does: 0x1830 is page 0xC1,
    // register 16, and 0x55 is page 2, register 21. The result is the same step as a Paged() one,
    // so both notations can be mixed in a list.
    return Paged(reg >> 5, reg & 0x1F, value);
}

// One request in a run of several on the same adapter. Rows are filled by position, so the members
// with defaults stand last and a new one belongs at the end; inserted earlier it would shift the
// values of the existing rows.
struct PhyScriptRow {
    std::string name;
    kevra_phy_type phyType;
    UINT16 speed;
    // Values written before the call. They carry bits that the script has to keep or clear, which
    // makes a read-modify-write visible in `steps`.
    std::vector<Preset> before;
    std::vector<Step> steps;
    kevra_media_type media = kevra_media_type_copper;
    BOOLEAN result = TRUE;
    // A line the row's script prints among its link messages.
    std::string trace = "";
    // Narrowed by the SGMII rows, where the PHY access itself writes CTRL_EXT and would fill the
    // list with steps that are not the script's.
    std::set<uint64_t> registers = vz10x_loopback_test::kScriptRegisters;
    // The reads of CTRL the script makes; 0 for unchecked.
    size_t ctrlReads = 0;
};

// Runs many rows on one open adapter instead of opening one for each. PHY and Jaltor registers
// keep their values from row to row, so a script that reads and modifies such a register needs a
// preset for it, or its result depends on the row before.
class Vz10xLoopbackTableTest : public Vz10xLoopbackTest {
protected:
    // The adapter open, its PHY identified, the module's messages to the system log.
    void OpenTable(UINT16 device, const std::string& options, UINT32 initFlags = 0) {
        // Unlike OpenScripted(), this leaves kind, media, CTRL and CTRL_EXT alone; Prepare() sets
        // them for each row.
        OpenAdapter(device, options, initFlags);
        UINT32 id = 0;
        (void)ToviGetPhyId(h_, &id);
        Traced();
    }
    // The PHY kind and media, CTRL and CTRL_EXT at their known values, then the presets, the remembered mode NONE,
    // the logs and the trail empty.
    void Prepare(kevra_phy_type phyType, kevra_media_type media, const std::vector<Preset>& presets) {
        // Set for every row, since the kind and media of the previous row are still in place on
        // the shared adapter.
        Hw().phy.type = phyType;
        Hw().phy.media_type = media;
        // Done ahead of the presets, so a row may replace either value: the type 20 rows start
        // CTRL at 0x300 this way.
        gbe_->Registers().Poke(kCtrl, kCtrlBefore);
        gbe_->Registers().Poke(kCtrlExt, kCtrlExtBefore);
        for (const Preset& preset : presets) {
            // A preset's kind selects the route: PHY and Jaltor values are written through the
            // module, MAC values are poked into the simulator. A step of some other kind would end
            // in the last branch and be taken for a MAC register, so waits cannot be presets.
            if (preset.kind == 'P') {
                (void)ToviWritePhyRegister16Ex(h_, preset.page, static_cast<UINT32>(preset.reg),
                                               static_cast<UINT16>(preset.value));
            } else if (preset.kind == 'J') {
                (void)kevra_write_jltr_reg(&Hw(), static_cast<UINT32>(preset.reg), static_cast<UINT16>(preset.value));
            } else {
                gbe_->Registers().Poke(preset.reg, static_cast<UINT32>(preset.value));
            }
        }
        // Last, in this order: the row starts with no remembered loopback, and Start() removes the
        // accesses the presets themselves made.
        Interface().LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
        Start();
    }
    // Searches the messages since the latest Start(). After a table has run it therefore speaks of
    // the last row alone. More than one copy of the line counts as printed too.
    bool Printed(const std::string& line) { return std::ranges::count(Traces(kLinkTrace), line) > 0; }
    // Each row's PHY loopback request on the open adapter: result, steps and the mode remembered.
    void ExpectPhyScripts(const std::vector<PhyScriptRow>& rows) {
        // Rows run in the given order and a failed check does not stop the table, as the EXPECT
        // forms are used throughout.
        for (const PhyScriptRow& row : rows) {
            // Adds the row's name to each failure message; without it a mismatch would not tell
            // which row of the table it came from.
            SCOPED_TRACE(row.name);
            Prepare(row.phyType, row.media, row.before);
            EXPECT_EQ(_ToviVz10xSetPhyLoopback(&Adapter(), row.speed), row.result);
            EXPECT_EQ(Steps(row.registers), row.steps);
            EXPECT_EQ(Interface().LoopbackMode, row.result ? TOVI_LOOPBACK_MODE_PHY : TOVI_LOOPBACK_MODE_NONE);
            if (!row.trace.empty()) {
                EXPECT_TRUE(Printed(row.trace)) << row.trace;
            }
            if (row.ctrlReads != 0) {
                EXPECT_EQ(MacReads(kCtrl), row.ctrlReads);
            }
        }
    }
};

// STATUS with link, full duplex and both speed bits: every Soltrim poll stops at its first read.
const std::string kQkLinked = PhyOptions("qk", "0x0D5E0160", R"(}, "link": {"status": ["0xC3"])");

// The VTH/VQT family by PHY kind: Lsi, Ath, Drevok beyond type 31 and the Rulvik Jaltor path.
TEST_F(Vz10xLoopbackTableTest, VthFamilyPhyScriptsByPhyKindAndSpeed) {
    // The linked status makes the Soltrim poll end after its first 10 ms, so those rows end with
    // Wait(500 + 10000) and not with seconds of polling.
    OpenTable(KEVRA_DEV_ID_VTH8LAN_0, kQkLinked);
    // The part of the Ath script that is the same at each speed. What comes before it is the
    // loopback word, plus one write to register 20 at 1000 Mb.
    const std::vector<Step> athTail = {Phy(29, 0x29),
                                       Phy(30, 0),
                                       Phy(29, 0x11),
                                       Phy(30, 0),
                                       Phy(29, 0x0B),
                                       Phy(30, 0),
                                       Phy(29, 0x03),
                                       Phy(30, 0x03FF),
                                       Wait(250000),
                                       Paged(769, 16, 0x21C0),
                                       Paged(776, 16, 0x0440),
                                       Paged(776, 18, 0x0101),
                                       Wait(500000)};
    // Chosen so that kept bits show. Page 2 register 21 starts at 0x0108 and gets mode 6 or 5 in
    // its low bits, giving 0x010E at 1000 Mb and 0x010D at 100 Mb. Page 769 register 16 starts at
    // 1 and grows to 0x000D and then 0x004D, and register 0 goes from 0x1140 to 0x9140 by reset
    // bit 15.
    const std::vector<Preset> drevokBefore = {Paged(2, 21, 0x0108), Phy(0, 0x1140), Paged(769, 16, 0x0001),
                                              Paged(776, 16, 0x0000), Paged(769, 20, 0x0000)};
    // Begins with the 1 ms wait after the reset in register 0. The steps are the same at both
    // speeds, so the rows differ in the mode before them and in the Ydk words after them.
    const std::vector<Step> drevokPages = {Wait(1000), Paged(769, 16, 0x000D), Paged(776, 16, 0x0040),
                                           Paged(769, 16, 0x004D), Paged(769, 20, 0x0400)};
    // Jaltor register 2 must lose bit 1 (0x05CE to 0x05CC) and register 3 bit 12 (0x3000 to
    // 0x2000). PHY register 16 starts at 1, so the 0x4001 expected at 10 and 100 Mb shows bit 14
    // added and bit 0 kept. Each Rulvik row needs these again, because the row before it has
    // already changed them.
    const std::vector<Preset> rulvikBefore = {Jaltor(2, 0x05CE), Jaltor(3, 0x3000), Phy(16, 0x0001)};
    const std::vector<Step> rulvikJaltor = {Jaltor(2, 0x05CC), Jaltor(3, 0x2000)};
    // CTRL_EXT bit 15 set and bit 19 cleared.
    const Step rulvikCtrlExt = Mac(kCtrlExt, 0x00408000);
    // The Rulvik rows show two scripts in sequence, Soltrim's words and then the Ydk script's, so
    // the register 0 word appears twice at 1000 and 100 Mb. At 10 Mb Soltrim has no such word and
    // register 16 is written twice instead. The Vz131 row at speed 55 succeeds at 1000 Mb, so an
    // unknown speed is not rejected by the Lsi script.
    ExpectPhyScripts({
        {"LsiVz135At100",
         kevra_phy_VZ135,
         100,
         {Phy(21, 0x00FF), Paged(776, 18, 0x0100)},
         {Phy(21, 0x00F7), Paged(776, 18, 0x0101), Paged(0, 19, 0x8001), Phy(0, 0x6100), Wait(500000)},
         kevra_media_type_copper,
         TRUE,
         "Entering Morvane special PHY setup\n"},
        {"LsiVz123At10", kevra_phy_VZ123, 10, {}, {Phy(0, 0x4100), Wait(500000)}},
        {"LsiVz131At1000", kevra_phy_vz131, 1000, {}, {Phy(0, 0x4140), Wait(500000)}},
        {"LsiVz131AtAnotherSpeedLoopsBackAt1000", kevra_phy_vz131, 55, {}, {Phy(0, 0x4140), Wait(500000)}},
        {"AthAt10", kevra_phy_VZ134, 10, {}, Joined({Phy(0, 0x4100)}, athTail)},
        {"AthAt100", kevra_phy_VZ134, 100, {}, Joined({Phy(0, 0x6100)}, athTail)},
        {"AthAt1000",
         kevra_phy_VZ134,
         1000,
         {},
         Joined({Phy(20, 0x002C), Phy(0, 0x4140)}, athTail),
         kevra_media_type_copper,
         TRUE,
         "Enabling Ath PHY Loopback\n"},
        {"DrevokOnWyAt1000", kevra_phy_wy, 1000, drevokBefore,
         Joined(
             Joined({Paged(2, 21, 0x010E), Phy(0, 0x9140)}, drevokPages),
             {Phy(0, 0x4140), Wait(250000), Mac(kCtrl, kCtrlKept | 0x1A41), Mac(kCtrl, kCtrlKept | 0x1A41), Wait(500)}),
         kevra_media_type_copper, TRUE, "Setting Drevok PHY into loopback at 1000 Mbps\n"},
        {"DrevokOnWyAt100", kevra_phy_wy, 100, drevokBefore,
         Joined(Joined({Paged(2, 21, 0x010D), Phy(0, 0x9140)}, drevokPages),
                {Phy(0, 0x6100), Mac(kCtrl, kCtrlKept | 0x1941), Mac(kCtrl, kCtrlKept | 0x1941), Wait(500)})},
        // Jaltor speed word, the two Jaltor bits cleared, then the Soltrim script with its first poll.
        {"RulvikJaltorAt1000", kevra_phy_ydk_3, 1000, rulvikBefore,
         Joined(Joined({Jaltor(0x1F, 0x2590)}, rulvikJaltor),
                {Phy(0, 0x4140), Phy(0, 0x4140), Wait(250000), Mac(kCtrl, kCtrlKept | 0x1A41),
                 Mac(kCtrl, kCtrlKept | 0x1A41), Wait(500 + 10000), rulvikCtrlExt}),
         kevra_media_type_copper, TRUE, "Enabling Rulvik Jaltor phy loopback mode.\n"},
        {"RulvikJaltorAt100", kevra_phy_ydk_3, 100, rulvikBefore,
         Joined(Joined({Jaltor(0x1F, 0x2390)}, rulvikJaltor),
                {Phy(16, 0x4001), Phy(0, 0x6100), Phy(0, 0x6100), Mac(kCtrl, kCtrlKept | 0x1941),
                 Mac(kCtrl, kCtrlKept | 0x1941), Wait(500 + 10000), rulvikCtrlExt})},
        {"RulvikJaltorAt10", kevra_phy_ydk_3, 10, rulvikBefore,
         Joined(Joined({Jaltor(0x1F, 0x2190)}, rulvikJaltor),
                {Phy(16, 0x4001), Phy(0, 0x4100), Phy(16, 0x4001), Mac(kCtrl, kCtrlKept | 0x1841),
                 Mac(kCtrl, kCtrlKept | 0x1841), Wait(500 + 10000), rulvikCtrlExt})},
    });
}

// The long-form M88 script on type 64 (the default path): SGMII's PCS_LCTL speed, and 1000 Mb off copper.
TEST_F(Vz10xLoopbackTableTest, M88SgmiiSpeedAndGigabitOffCopper) {
    OpenTable(KEVRA_DEV_ID_VZ123_0, PhyOptions("m88", "0x01410C90", R"(, "jaltor": false)"));
    // Common start of the long M88 script. In SGMII mode the PCS_LCTL write comes ahead of it, and
    // the speed words follow it.
    const std::vector<Step> opening = {Phy(16, 0x0808), Phy(0, 0x9140), Phy(0, 0x8140)};
    // CTRL_EXT bits 22-23 = 2: the SGMII link mode.
    const std::vector<Preset> sgmii = {Mac(kCtrlExt, 0x00800000), Mac(kPcsLctl, 0x00000C07)};
    // CTRL_EXT left out: in SGMII mode the PHY's access path writes it.
    const std::set<uint64_t> sgmiiRegisters = {kCtrl, kPcsLctl};
    // A short name so that the rows fit their lines; the media has to be spelled out because trace
    // and registers come after it in the row.
    const auto copper = kevra_media_type_copper;
    // Full duplex clear, then set.
    const std::vector<Preset> halfDuplex = {Mac(kStatus, 0x00080000)};
    // Bit 0 of STATUS is the difference between the two presets. Off copper at 1000 Mb the script
    // looks at it after writing CTRL: when it is clear there are a 100 ms wait, a second CTRL read
    // and a second write.
    const std::vector<Preset> fullDuplex = {Mac(kStatus, 0x00080001)};
    // PCS_LCTL starts at 0xC07 with both bits of its speed field set, bits 1 and 2. The script
    // clears them, sets 0x39 and adds the speed: 0xC3D for 1000 Mb, 0xC3B for 100 and 0xC39 for
    // 10, with bits 10 and 11 kept. In the SerDes row without full duplex, 0x1A41 | 0xC0 gives
    // 0x1AC1 and CTRL is read twice; the fiber row with full duplex reads it once.
    ExpectPhyScripts({
        {"SgmiiAt1000", kevra_phy_m88, 1000, sgmii,
         Joined(Joined({Mac(kPcsLctl, 0x00000C3D)}, opening),
                Joined({Phy(0, 0x4140), Mac(kCtrl, kCtrlKept | 0x1A81)}, kReceiverDisabled)),
         copper, TRUE, "Setting M88KEVRA PHY into loopback at 1000 Mbps\n", sgmiiRegisters},
        {"SgmiiAt100", kevra_phy_m88, 100, sgmii,
         Joined(Joined({Mac(kPcsLctl, 0x00000C3B)}, opening), Joined({Phy(0, 0x8100), Phy(20, 0x0C14), Phy(0, 0xA100),
                                                                      Phy(0, 0x6100), Mac(kCtrl, kCtrlKept | 0x19C1)},
                                                                     kReceiverDisabled)),
         copper, TRUE, "Setting M88KEVRA PHY into loopback at 100 Mbps\n", sgmiiRegisters},
        {"SgmiiAt10", kevra_phy_m88, 10, sgmii,
         Joined(Joined({Mac(kPcsLctl, 0x00000C39)}, opening), Joined({Phy(0, 0x8100), Phy(20, 0x0C04), Phy(0, 0x8100),
                                                                      Phy(0, 0x4100), Mac(kCtrl, kCtrlKept | 0x18C1)},
                                                                     kReceiverDisabled)),
         copper, TRUE, "Setting M88KEVRA PHY into loopback at 10 Mbps\n", sgmiiRegisters},
        // Internal SerDes: the word written, 100 ms, CTRL read again; no full duplex adds bits 6-7.
        {"InternalSerdesAt1000WithoutFullDuplex", kevra_phy_m88, 1000, halfDuplex,
         Joined(opening, Joined({Phy(0, 0x4140), Mac(kCtrl, kCtrlKept | 0x1A01), Wait(100000),
                                 Mac(kCtrl, kCtrlKept | 0x1A01 | 0xC0)},
                                kReceiverDisabled)),
         kevra_media_type_internal_serdes, TRUE, "Link seems unstable in PHY Loopback setup\n",
         vz10x_loopback_test::kScriptRegisters, 2},
        {"FiberAt1000WithFullDuplex", kevra_phy_m88, 1000, fullDuplex,
         Joined(opening, Joined({Phy(0, 0x4140), Mac(kCtrl, kCtrlKept | 0x1A01)}, kReceiverDisabled)),
         kevra_media_type_fiber, TRUE, "", vz10x_loopback_test::kScriptRegisters, 1},
    });
    // Applies to the last row, since Prepare() empties the log before each one: with full duplex
    // set, the message about an unstable link must not appear.
    EXPECT_FALSE(Printed("Link seems unstable in PHY Loopback setup\n"));
}

// Type 40 without a YDK-3 PHY: the Fexmor script (0x1830 and 0x55 carry their pages).
TEST_F(Vz10xLoopbackTableTest, FexmorScriptOnType40BySpeed) {
    OpenTable(KEVRA_DEV_ID_VZ116LAN_0, R"({"phy": {"phys": [{"address": 1, "kind": "vz139"}]}})");
    // Written before the speed is looked at: the row at speed 55 fails and still expects this one
    // step.
    const Step start = Encoded(0x1830, 0x01CC);
    // The register encoded as 0x55 is page 2, register 21. Its low bits carry the speed mode, 4, 5
    // or 6 for 10, 100 and 1000 Mb, as in 0x1044, 0x1045 and 0x1046. At 100 and 10 Mb register 0
    // is written with reset bit 15 before the loopback word; at 1000 Mb the loopback word stands
    // alone.
    ExpectPhyScripts({
        {"At100",
         kevra_phy_m88,
         100,
         {},
         {start, Encoded(0x55, 0x1045), Phy(0, 0xA100), Phy(0, 0x6100)},
         kevra_media_type_copper,
         TRUE,
         "Setting Fexmor PHY into loopback at 100 Mbps\n"},
        {"At1000", kevra_phy_m88, 1000, {}, {start, Encoded(0x55, 0x1046), Phy(0, 0x4140)}},
        {"At10", kevra_phy_m88, 10, {}, {start, Encoded(0x55, 0x1044), Phy(0, 0x8100), Phy(0, 0x4100)}},
        {"AtAnotherSpeed", kevra_phy_m88, 55, {}, {start}, kevra_media_type_copper, FALSE},
    });
}

TEST_F(Vz10xLoopbackTableTest, Vz126At10) {
    OpenTable(KEVRA_DEV_ID_VZ126_0, kVz126);
    // Page 2 register 21 starts at 3 so that the replaced mode field shows: the low bits become 4
    // for 10 Mb and bit 14 is added, giving 0x4004. Simply ORing in the mode would have left
    // 0x4007.
    ExpectPhyScripts({
        {"At10",
         kevra_phy_vz126,
         10,
         {Paged(2, 21, 0x0003)},
         {Mac(kCtrlExt, 0x00080000), Mac(kCtrl, kCtrlKept | 0x1801), Paged(2, 21, 0x4004), Paged(0, 0, 0xC100),
          Wait(250000), Paged(0, 0, 0x4100), Wait(250000 + 500)}},
    });
}

// 10 Mb: no Soltrim word of its own, the Ydk script's, and the first poll with a link ends the wait.
TEST_F(Vz10xLoopbackTableTest, SoltrimAt10OnType60) {
    OpenTable(KEVRA_DEV_ID_VZ121_0, PhyOptions("ydk", "0x02A80380", R"(}, "link": {"status": ["0x1"])"));
    // Register 16 goes from 0x0068 to 0x4068, bit 14 added and the rest kept. The last wait joins
    // the Ydk script's 500 us and one 10 ms poll. Status 0x1 carries no speed bit, which is enough
    // at 10 Mb.
    ExpectPhyScripts({
        {"At10",
         kevra_phy_ydk,
         10,
         {Phy(16, 0x0068)},
         {Phy(0, 0x4100), Phy(16, 0x4068), Mac(kCtrl, kCtrlKept | 0x1801), Mac(kCtrl, kCtrlKept | 0x1801),
          Wait(500 + 10000)}},
    });
    // The table has a single row, so the log still holds that row's messages and the whole list
    // can be compared.
    EXPECT_EQ(Traces(kPollTrace),
              (std::vector<std::string>{"Soltrim link up indication after 10 iterations\n",
                                        "Soltrim 10mbit loopback link detected after 10 iterations\n"}));
}

// ---- external loopback scripts row after row ----------------------------------------------------------------------

struct ExternalRow {
    // One external loopback request that must succeed. A script without a link reset is compared
    // as a whole; one with a link reset is compared at its two ends, since the reset's own writes
    // lie between them.
    std::string name;
    kevra_phy_type phyType;
    TOVI_SPEED_DUPLEX forced;
    std::vector<Preset> before;
    // Every step; with a link reset, the first steps.
    std::vector<Step> head;
    // With a link reset: the last steps.
    std::vector<Step> tail = {};
    // The link reset's advertisement; NONE for a script without one.
    TOVI_SPEED_DUPLEX advertised = TOVI_SPEED_DUPLEX_NONE;
    // When given, the line must be printed exactly once under the kPollTrace selector.
    std::string trace = "";
};

class Vz10xExternalTableTest : public Vz10xLoopbackTableTest {
protected:
    // Runs the rows in order on the adapter opened by OpenTable(). There is no result member: each
    // row is expected to return TRUE and to be remembered as EXTERNAL.
    void ExpectExternal(const std::vector<ExternalRow>& rows) {
        for (const ExternalRow& row : rows) {
            SCOPED_TRACE(row.name);
            Prepare(row.phyType, kevra_media_type_copper, row.before);
            // Cleared before each row. Otherwise a row could pass its advertisement check on the
            // value stored by the link reset of an earlier one.
            Adapter().LinkSettings.AutoNegAdvertisedSpeedDuplex = TOVI_SPEED_DUPLEX_NONE;
            TOVI_LINK_SETTINGS settings = Settings(TOVI_LOOPBACK_MODE_EXTERNAL, row.forced);
            EXPECT_TRUE(_ToviVz10xSetExternalLoopback(&Adapter(), &settings));
            EXPECT_EQ(Interface().LoopbackMode, TOVI_LOOPBACK_MODE_EXTERNAL);
            const std::vector<Step> steps = Steps();
            // With no link reset the tail is unused, so a row that fills in `tail` must also set
            // `advertised`, or those steps are never compared.
            if (row.advertised == TOVI_SPEED_DUPLEX_NONE) {
                EXPECT_EQ(steps, row.head);
            } else {
                EXPECT_EQ(Adapter().LinkSettings.AutoNegAdvertisedSpeedDuplex, row.advertised);
                // Keeps the iterator arithmetic below within the list and head and tail from
                // overlapping. Being an ASSERT, it leaves this helper at once, so the remaining
                // rows of the table are not run after it fails.
                ASSERT_GE(steps.size(), row.head.size() + row.tail.size());
                EXPECT_EQ(std::vector<Step>(steps.begin(), steps.begin() + std::ssize(row.head)), row.head);
                EXPECT_EQ(std::vector<Step>(steps.end() - std::ssize(row.tail), steps.end()), row.tail);
            }
            if (!row.trace.empty()) {
                EXPECT_EQ(std::ranges::count(Traces(kPollTrace), row.trace), 1) << row.trace;
            }
        }
    }
};

// The Obrin and Cazmo scripts by PHY kind.
TEST_F(Vz10xExternalTableTest, YdkGigabitScripts) {
    OpenTable(KEVRA_DEV_ID_VZ122_0, kYdk);
    // Obrin first brings CTRL, RCTL and CTRL_EXT to fixed words; Cazmo starts at PHY register 0.
    // Both write register 18 twice, the second time with bit 12 added (0x0C10, then 0x1C10). The
    // Cazmo row asks for the maximum speed and gets the gigabit script, because this PHY kind has
    // one. The encoded 0x1F33 is page 0xF9, register 19.
    ExpectExternal({
        {"Obrin",
         kevra_phy_ydk,
         TOVI_1000_FULL,
         {},
         {Mac(kCtrl, 0x00000040), Mac(kRctl, 0x0000803E), Mac(kCtrlExt, 0x00000DD0), Phy(0, 0x0140), Wait(10000),
          Phy(9, 0x1A00), Phy(18, 0x0C10), Phy(18, 0x1C10), Encoded(0x1F37, 0x0076), Encoded(0x1F33, 0x0001),
          Encoded(0x1F33, 0x0000), Wait(50000)}},
        {"CazmoAtMax",
         kevra_phy_ydk_2,
         vz10x_loopback_test::kSpeedDuplexMax,
         {},
         {Phy(0, 0x0140), Wait(10000), Phy(9, 0x1A00), Phy(18, 0x0C10), Phy(18, 0x1C10), Encoded(0x1F35, 0x0065),
          Encoded(0x1837, 0x3F7C), Encoded(0x1437, 0x3FDC), Encoded(0x1237, 0x3F7C), Encoded(0x1137, 0x3FDC),
          Wait(50000)}},
    });
}

// Type 30: an M88 PHY's link reset, Varnok for a PHY kind with no script of its own.
TEST_F(Vz10xExternalTableTest, GigabitScriptsOnType30) {
    OpenTable(KEVRA_DEV_ID_VZ113_0, kYdk);
    // In the Varnok row register 30 starts at 0x0100 and gains bits 3, 1 and 0 in turn: 0x0108,
    // 0x010A, 0x010B. Register 0 goes from 0x1140 to 0x9140 by the reset bit. The M88 row leaves
    // `head` empty, so nothing is claimed about how the link reset starts, and register 19 goes
    // from 0x0001 to 0x0081.
    ExpectExternal({
        // Register 30 is one register of this PHY: the three bits gather in it.
        {"Varnok",
         kevra_phy_oxu,
         TOVI_1000_FULL,
         {Phy(0, 0x1140), Phy(30, 0x0100)},
         {Phy(18, 0), Phy(9, 0x1B00), Phy(0, 0x9140), Phy(29, 0x07), Phy(30, 0x0108), Phy(29, 0x10), Phy(30, 0x010A),
          Phy(29, 0x12), Phy(30, 0x010B)},
         {},
         TOVI_SPEED_DUPLEX_NONE,
         "Setting up Varnok external loopback at 1gb\n"},
        {"M88LinkResetThenRegister19Bit7",
         kevra_phy_m88,
         TOVI_1000_FULL,
         {Paged(0, 19, 0x0001)},
         {},
         {Paged(0, 19, 0x0081), Wait(100000)},
         TOVI_1000_FULL},
    });
}

// The VQT family (type 53, its tail write last): VZ134 by speed, VZ133 at 100 Mb and the VZ135 link reset.
TEST_F(Vz10xExternalTableTest, VqtFamilyScripts) {
    OpenTable(KEVRA_DEV_ID_VQTLAN_0, kVz134);
    // Past the revisions whose every PHY access waits 10 ms.
    Hw().revision_id = 3;
    // Closes each script on this type whatever the speed or PHY kind. The refused half duplex
    // request in the External suite shows that it is written after a failure as well.
    const Step tail = Paged(770, 17, 0x9004);
    // The gigabit row lists the whole script. Page 0 register 11 gains bit 15 (0x0001 to 0x8001),
    // register 17 gains bit 0, and the four raw MDIC commands appear as plain writes to registers
    // 29 and 30. CTRL is written a second time after the PHY part. At 100 Mb VZ134 and VZ133 do
    // not use the forced path: they negotiate with 100 full duplex as the one advertised speed.
    ExpectExternal({
        {"Vz134Gigabit",
         kevra_phy_VZ134,
         TOVI_1000_FULL,
         {Paged(0, 11, 0x0001), Paged(0, 17, 0x0100)},
         {Mac(kCtrl, kCtrlKept | 0x1A41),
          Wait(100000),
          Paged(0, 11, 0x8001),
          Paged(0, 17, 0x0101),
          Phy(29, 0x000B),
          Wait(100000),
          Phy(30, 0x3C00),
          Wait(100000),
          Phy(29, 0x0011),
          Wait(100000),
          Phy(30, 0x7553),
          Wait(100000),
          Phy(0, 0x8140),
          Wait(100000),
          Paged(769, 16, 0x21C0),
          Paged(776, 16, 0x0440),
          Paged(776, 18, 0x0101),
          Wait(500000),
          Mac(kCtrl, kCtrlKept | 0x1A41),
          Wait(100000),
          tail}},
        {"Vz134At100ByAutoNegotiation",
         kevra_phy_VZ134,
         TOVI_100_FULL,
         {},
         {},
         {Paged(776, 18, 0x0101), Wait(500000), tail},
         TOVI_100_FULL,
         "Using AutoNeg with only 100M FULL for external loopback\n"},
        {"Vz133At100ByAutoNegotiation",
         kevra_phy_VZ133,
         TOVI_100_FULL,
         {},
         {},
         {Paged(776, 18, 0x0101), Wait(500000), tail},
         TOVI_100_FULL,
         "Using AutoNeg with only 100M FULL for external loopback\n"},
        {"Vz135LinkResetThenRegister19Bit7",
         kevra_phy_VZ135,
         TOVI_1000_FULL,
         {},
         {},
         {Paged(0, 19, 0x0080), Wait(100000), tail},
         TOVI_1000_FULL},
    });
}

TEST_F(Vz10xExternalTableTest, FexmorOnType40WithAVz139Phy) {
    OpenTable(KEVRA_DEV_ID_VZ116LAN_0, R"({"phy": {"phys": [{"address": 1, "kind": "vz139"}]}})");
    // Page 6 register 16 gains bit 5, going from 0x0001 to 0x0021, before the link reset. The
    // script ends with a one second wait and has no write after it.
    ExpectExternal({
        {"Vz139",
         kevra_phy_vz139,
         TOVI_1000_FULL,
         {Paged(6, 16, 0x0001)},
         {Paged(6, 16, 0x0021)},
         {Wait(1000000)},
         TOVI_1000_FULL,
         "Setting up FEXMOR 1gb external loopback\n"},
    });
}

// The one board whose 1 Gb external loopback is a plain link reset, whatever its PHY.
TEST_F(Vz10xExternalTableTest, LinkResetBoardAtGigabit) {
    OpenTable(TOVI_EXTLB_LINK_RESET_DEVICE_ID, kM88Long);
    // The row has an M88 PHY, yet its last step is the one second wait and not the register 19
    // write of the M88 script on type 30. The device identifier is thus looked at before the PHY
    // kind.
    ExpectExternal({
        {"M88",
         kevra_phy_m88,
         TOVI_1000_FULL,
         {},
         {},
         {Wait(1000000)},
         TOVI_1000_FULL,
         "Setting up 1gb external loopback\n"},
    });
}

// ---- the mode switch row after row --------------------------------------------------------------------------------

struct ModeRow {
    // One request to the mode switch that must succeed and leave the caller's mode as it was.
    // `fpga` has to be set by name or after all the other members, as it comes last.
    std::string name;
    TOVI_LOOPBACK_MODE mode;
    kevra_media_type media;
    std::vector<Preset> before;
    std::vector<Step> steps;
    TOVI_LOOPBACK_MODE remembered;
    std::string trace = "";
    std::set<uint64_t> registers = vz10x_loopback_test::kScriptRegisters;
    bool fpga = false;
};

class Vz10xModeTableTest : public Vz10xLoopbackTableTest {
protected:
    // The PHY kind is common to the whole table, while media and presets come from each row.
    // Requests that fail or have their mode rewritten belong in ModeCase, since this helper
    // expects TRUE and an unchanged mode.
    void ExpectModes(const std::vector<ModeRow>& rows, kevra_phy_type phyType = kevra_phy_m88) {
        for (const ModeRow& row : rows) {
            SCOPED_TRACE(row.name);
            Prepare(phyType, row.media, row.before);
            // The flag is raised after Prepare() and dropped right after the call, so neither the
            // presets nor the next row run as on an FPGA board.
            Hw().mac.is_fpga = row.fpga;
            TOVI_LINK_SETTINGS settings = Settings(row.mode);
            EXPECT_TRUE(SetMode(settings));
            Hw().mac.is_fpga = false;
            EXPECT_EQ(settings.LoopbackMode, row.mode);
            EXPECT_EQ(Interface().LoopbackMode, row.remembered);
            EXPECT_EQ(Steps(row.registers), row.steps);
            if (!row.trace.empty()) {
                EXPECT_TRUE(Printed(row.trace)) << row.trace;
            }
        }
    }
};

// Further registers used by the SerDes rows. The second is named by its offset. In the third the
// rows use 0x10 for a PCS link that is up and 0 for one that is down.
constexpr UINT32 kTxcw = 0x0178;
constexpr UINT32 k4200 = 0x4200;
constexpr UINT32 kPcsLstat = 0x420C;
const auto kFiber = kevra_media_type_fiber;
const auto kInternalSerdes = kevra_media_type_internal_serdes;

// Types 20 and above 59 off copper: RCTL's loopback field cleared, then the SerDes word without loopback.
ModeRow NoneOffCopper(kevra_media_type media) {
    // RCTL goes from 0x80C2 to 0x8002, which clears the loopback field, bits 6 and 7, and nothing
    // else. The SerDes word 0x400 is the 0x410 of the transceiver scripts without bit 4. The same
    // row follows the transceiver rows on types 20 and 64, so it also checks leaving the mode they
    // entered.
    return {"NoneOffCopperDisablesTheSerdes",
            TOVI_LOOPBACK_MODE_NONE,
            media,
            {Mac(kRctl, 0x000080C2)},
            {Mac(kRctl, 0x00008002), Mac(kSerdes, 0x00000400)},
            TOVI_LOOPBACK_MODE_NONE};
}

TEST_F(Vz10xModeTableTest, Type20SerdesScriptAndNoneOffCopper) {
    OpenTable(KEVRA_DEV_ID_VZ111_0, kYdk);
    // CTRL starts without bit 6 so that setting it shows (0x300 to 0x340), and TXCW starts with
    // bit 31 so that clearing it shows (0x80000001 to 1).
    const std::vector<Preset> before = {Mac(kCtrl, 0x00000300), Mac(kTxcw, 0x80000001)};
    // Bit 1 of STATUS is the link. When it is clear the script writes CTRL once more with bit 7
    // added, 0x340 to 0x3C0; when it is set that write is left out. The SerDes word and its 10 ms
    // come at the end of both.
    ExpectModes({
        {"LinkDownSetsIlos",
         TOVI_LOOPBACK_MODE_TRANSCEIVER,
         kFiber,
         Joined(before, {Mac(kStatus, 0x00080000)}),
         {Mac(kCtrl, 0x00000340), Mac(kTxcw, 0x00000001), Mac(kCtrl, 0x000003C0), Mac(kSerdes, 0x00000410),
          Wait(10000)},
         TOVI_LOOPBACK_MODE_TRANSCEIVER,
         "Fiber/SerDes Gandro script running.\n"},
        {"LinkUp",
         TOVI_LOOPBACK_MODE_TRANSCEIVER,
         kInternalSerdes,
         Joined(before, {Mac(kStatus, 0x00080002)}),
         {Mac(kCtrl, 0x00000340), Mac(kTxcw, 0x00000001), Mac(kSerdes, 0x00000410), Wait(10000)},
         TOVI_LOOPBACK_MODE_TRANSCEIVER},
        NoneOffCopper(kFiber),
    });
}

// Types 64 to 67: the Cobralt script with register 0x4200; the PCS link decides between ILOS and SerDes at once.
TEST_F(Vz10xModeTableTest, Type64SerdesScriptAndNoneOffCopper) {
    OpenTable(KEVRA_DEV_ID_VZ123_0, kM88NoJaltor);
    // CTRL bits 27, 28 and 7 cleared by the script.
    const std::vector<Preset> before = {Mac(kCtrl, 0x18000380), Mac(kJlt, 0x0000000F), Mac(k4200, 0x00000100),
                                        Mac(kPcsLctl, 0x00010000), Mac(kRctl, 0x00008002)};
    // Shared by both link states. CTRL drops bits 7, 27 and 28 of 0x18000380 and gains bits 0 and
    // 6, giving 0x341. RCTL gains 0xC0, JLT loses bit 2 (0xF to 0xB) and register 0x4200 gains bit
    // 0.
    const std::vector<Step> opening = {Mac(kCtrl, 0x00000341), Mac(kRctl, 0x000080C2), Mac(kJlt, 0x0000000B),
                                       Mac(k4200, 0x00000101)};
    // With PCS link down the script also replaces PCS_LCTL by 0x3D, losing the preset bit 16, and
    // adds bit 7 to CTRL, 0x341 to 0x3C1. With the link up it goes straight to the SerDes word.
    ExpectModes({
        {"PcsLinkDown", TOVI_LOOPBACK_MODE_TRANSCEIVER, kInternalSerdes, Joined(before, {Mac(kPcsLstat, 0x00000000)}),
         Joined(opening, {Mac(kPcsLctl, 0x0000003D), Mac(kCtrl, 0x000003C1), Mac(kSerdes, 0x00000410), Wait(10000)}),
         TOVI_LOOPBACK_MODE_TRANSCEIVER, "_ToviVz10xSetSerdesLoopback: setting ILOS\n"},
        {"PcsLinkUp", TOVI_LOOPBACK_MODE_TRANSCEIVER, kFiber, Joined(before, {Mac(kPcsLstat, 0x00000010)}),
         Joined(opening, {Mac(kSerdes, 0x00000410), Wait(10000)}), TOVI_LOOPBACK_MODE_TRANSCEIVER,
         "_ToviVz10xSetSerdesLoopback: Link is up\n"},
        NoneOffCopper(kInternalSerdes),
    });
}

// Above type 67 the script leaves register 0x4200.
TEST_F(Vz10xModeTableTest, Type68SerdesScriptWithoutRegister4200) {
    OpenTable(KEVRA_DEV_ID_VZ126_0, PhyOptions("vz143", "0x0D5E0010", R"(, "jaltor": false)"));
    // The same steps as on type 64 with the link down, minus the write to 0x4200. That register is
    // preset all the same, so it holds a known value if a write to it should appear. JLT starts at
    // 4 and loses that one bit.
    ExpectModes({
        {"PcsLinkDown",
         TOVI_LOOPBACK_MODE_TRANSCEIVER,
         kInternalSerdes,
         {Mac(kJlt, 0x00000004), Mac(k4200, 0x00000000), Mac(kPcsLctl, 0x00010000), Mac(kPcsLstat, 0x00000000)},
         {Mac(kCtrl, 0x00000341), Mac(kRctl, 0x000000C0), Mac(kJlt, 0x00000000), Mac(kPcsLctl, 0x0000003D),
          Mac(kCtrl, 0x000003C1), Mac(kSerdes, 0x00000410), Wait(10000)},
         TOVI_LOOPBACK_MODE_TRANSCEIVER},
    });
}

// A type below 64 with no script of its own: RCTL's transceiver loopback alone.
TEST_F(Vz10xModeTableTest, Type31SerdesIsRctlAlone) {
    OpenTable(KEVRA_DEV_ID_VZ114_1, kM88Paged);
    // 0x8002 | 0xC0 = 0x80C2: the loopback field is set and the other bits are kept. No SerDes
    // word and no wait follow on this type.
    ExpectModes({
        {"Fiber",
         TOVI_LOOPBACK_MODE_TRANSCEIVER,
         kFiber,
         {Mac(kRctl, 0x00008002)},
         {Mac(kRctl, 0x000080C2)},
         TOVI_LOOPBACK_MODE_TRANSCEIVER},
    });
}

// Type 40 with its CTRL_EXT saved by the full initialisation: MAC loopback off copper, then NONE restoring it.
TEST_F(Vz10xModeTableTest, Type40FiberMacLoopbackAndNoneRestoringCtrlExt) {
    // The flags argument asks for the full initialisation, which is what leaves a saved CTRL_EXT
    // behind DeviceSpecific. The test that opens type 40 without it finds a null pointer there.
    OpenTable(KEVRA_DEV_ID_VZ116LAN_0, R"({"phy": {"phys": [{"address": 1, "kind": "vz139"}], "jaltor": false}})",
              0x80000000);
    // The next statement writes through this pointer, so the test has to stop here if it is null.
    // The value stored there is one the controller never held, so the last row can show that the
    // restored word came from the saved copy.
    ASSERT_NE(Adapter().DeviceSpecific, nullptr);
    *static_cast<UINT32*>(Adapter().DeviceSpecific) = 0x00C01234;
    // The first MAC row starts CTRL_EXT with bits 22 and 23 both set and loses them, 0x00C80000 to
    // 0x00080000. The second relies on Prepare()'s 0x00480000 and reaches the same word. The NONE
    // row clears bit 6 of RCTL first and then writes back the saved 0x00C01234.
    ExpectModes({
        {"MacLoopback",
         TOVI_LOOPBACK_MODE_MAC,
         kFiber,
         {Mac(kCtrlExt, 0x00C80000), Mac(kRctl, 0x00008002)},
         {Mac(kCtrlExt, 0x00080000), Mac(kCtrl, kCtrlKept | 0x1A41), Mac(kRctl, 0x00008042), Mac(kJlt, 0x001F0582)},
         TOVI_LOOPBACK_MODE_MAC,
         "WYD2 Fiber/SerDes MAC Loopback - clearing bits 22 & 23 of EXT CTRL\n"},
        {"MacLoopbackWritesJltCtrl",
         TOVI_LOOPBACK_MODE_MAC,
         kFiber,
         {Mac(kRctl, 0x00000000)},
         {Mac(kCtrlExt, 0x00080000), Mac(kCtrl, kCtrlKept | 0x1A41), Mac(kRctl, 0x00000040), Mac(kJlt, 0x001F0582)},
         TOVI_LOOPBACK_MODE_MAC,
         "Writing 0x1F0582 to JLT CTRL\n"},
        {"NoneRestoresTheSavedCtrlExt",
         TOVI_LOOPBACK_MODE_NONE,
         kFiber,
         {Mac(kRctl, 0x00008042)},
         {Mac(kRctl, 0x00008002), Mac(kCtrlExt, 0x00C01234)},
         TOVI_LOOPBACK_MODE_NONE,
         "Writing 0x00c01234 to CTRL_EXT\n"},
    });
}

// Type 62 on copper with the link down: ILOS, and auto-negotiation cleared in PHY register 0 last.
TEST_F(Vz10xModeTableTest, Type62MacLoopbackClearsAutoNegotiation) {
    OpenTable(KEVRA_DEV_ID_VZ122_0, kM88NoJaltor);
    // CTRL is 0x40 | 0x80 | 0x1A41 = 0x1AC1. Register 0 starts at 0x1340 and loses bit 12 alone,
    // leaving 0x0340. It is written last, after MAC loopback is already on in RCTL.
    ExpectModes({
        {"Copper",
         TOVI_LOOPBACK_MODE_MAC,
         kevra_media_type_copper,
         {Mac(kRctl, 0x00000000), Phy(0, 0x1340)},
         {Mac(kCtrl, kCtrlKept | 0x80 | 0x1A41), Mac(kRctl, 0x00000040), Phy(0, 0x0340)},
         TOVI_LOOPBACK_MODE_MAC},
    });
}

// An FPGA board of the VTH/VQT family: the Jaltor speed register gets two words.
TEST_F(Vz10xModeTableTest, VthFpgaMacLoopbackWritesTwoJaltorSpeedWords) {
    OpenTable(KEVRA_DEV_ID_VTH10LAN_0, kQk);
    // The differences from MacOnType52 are in Jaltor register 0x1F: 0x2110 and then 0x2190, which
    // adds bit 7, in place of the single 0x2590. The 500 ms wait and the CTRL word are the same.
    ModeRow row = {"Fpga",
                   TOVI_LOOPBACK_MODE_MAC,
                   kevra_media_type_copper,
                   {},
                   {Jaltor(2, 0x05CC), Jaltor(3, 0x1000), Jaltor(0x1F, 0x2110), Jaltor(0x1F, 0x2190), Wait(500000),
                    Mac(kCtrl, kCtrlBefore | 0x1A41)},
                   TOVI_LOOPBACK_MODE_MAC};
    row.fpga = true;
    ExpectModes({row}, kevra_phy_VZ135);
}

// The SoC adapter: a successful mPHY loopback is remembered as such.
TEST_F(Vz10xModeTableTest, MphyLoopbackSetIsRememberedAsMphy) {
    OpenTable(KEVRA_DEV_ID_VZ125_0, kVz125);
    // The register set leaves out the SerDes control register, which the mPHY script also writes;
    // those writes are counted separately below. PCS_LCTL goes from 0x00010000 to 0x39, so the
    // preset bit 16 is dropped.
    ExpectModes({
        {"Mphy",
         TOVI_LOOPBACK_MODE_MPHY,
         kInternalSerdes,
         {Mac(kPcsLctl, 0x00010000)},
         {Mac(kCtrl, kCtrlKept | 0x1A41), Mac(kPcsLctl, 0x00000039), Mac(0x0E0C, 0x00830000), Mphy(0x0015, 0x13061A20),
          Mphy(0x0024, 0x1E00001C), Mphy(0x0004, 0x00600770)},
         TOVI_LOOPBACK_MODE_MPHY,
         "Setting mPHY loopback mode.\n",
         {kCtrl, kPcsLctl, 0x0E0C}},
    });
    std::vector<uint64_t> serdes;
    // Goes through the recorded register writes directly, as Steps() was told to leave this
    // register out. The record is still that of the one row, since nothing has called Start()
    // since.
    for (const vz10x_test::RegisterAccess& write : Writes()) {
        if (write.offset == kSerdes && write.value == 0x50000000) serdes.push_back(write.value);
    }
    EXPECT_EQ(serdes.size(), 2u);
}

// ---- line loopback on type 30 -------------------------------------------------------------------------------------

TEST_F(Vz10xLoopbackTableTest, LineLoopbackOnType30WithAnM88PhyUsesPage0Register20) {
    OpenTable(KEVRA_DEV_ID_VZ113_0, kM88Long);
    // RCTL and register 0 show no loopback and Prepare() leaves NONE remembered, which is the
    // state in which enabling is allowed. Page 0 register 20 starts at 0x0C60, so enabling gives
    // 0x4C60 by bit 14 and disabling returns the starting value.
    Prepare(kevra_phy_m88, kevra_media_type_copper, {Mac(kRctl, 0), Phy(0, 0x0140), Paged(0, 20, 0x0C60)});
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(StepsOf('P'), (std::vector<Step>{Paged(0, 20, 0x4C60), Paged(0, 20, 0x0C60)}));
    // Another loopback active: enabling is refused and leaves the PHY; disabling still clears the bit.
    Prepare(kevra_phy_m88, kevra_media_type_copper, {Mac(kRctl, 0), Phy(0, 0x0140), Paged(0, 20, 0x4C60)});
    // Set after Prepare(), which resets the remembered mode to NONE. RCTL and PHY register 0 still
    // show no loopback, so the refusal rests on the remembered mode. Register 20 was preset with
    // bit 14 on, which gives the disabling call a bit to clear.
    Interface().LoopbackMode = TOVI_LOOPBACK_MODE_EXTERNAL;
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, TRUE), 0xC86A0003u);
    EXPECT_TRUE(StepsOf('P').empty());
    EXPECT_EQ(_ToviVz10xSetLineLoopback(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(StepsOf('P'), (std::vector<Step>{Paged(0, 20, 0x0C60)}));
}

}  // namespace
