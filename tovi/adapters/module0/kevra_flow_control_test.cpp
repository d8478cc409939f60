// Flow control and the copper, fiber and serdes link checks against the simulated controller's registers, with
// the NVM, PHY and MAC slots a family would fill played by test routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_trace.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Runs the generic flow-control and link routines against a bound register description, then
// compares register writes, log messages, status codes and the fields left in hw_. The fixture
// puts static routines into the NVM, PHY and MAC slots; they answer from fixture members, and some
// push marks into the list that also holds register accesses, so one comparison covers the order
// of slot calls and writes. A test binds registers and sets those members first, calls a routine,
// then looks at Writes, WritesTo, ReadsOf or Messages. A derived fixture sends tables of fiber and
// serdes cases through one helper. The static routines reach the fixture through a single static
// pointer, so two fixtures cannot be live at once.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kFcal = 0x0028;
constexpr UINT32 kFcah = 0x002C;
constexpr UINT32 kFct = 0x0030;
constexpr UINT32 kFcttv = 0x0170;
constexpr UINT32 kTxcw = 0x0178;
constexpr UINT32 kRxcw = 0x0180;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kFcrtl = 0x2160;
constexpr UINT32 kFcrth = 0x2168;
constexpr UINT32 kPcsLctl = 0x4208;
constexpr UINT32 kPcsLstat = 0x420C;
constexpr UINT32 kPcsAnadv = 0x4218;
constexpr UINT32 kPcsLpab = 0x421C;

constexpr INT32 kNvmFault = -1;
// ReadPhy returns this for a register listed in phyFails_. It differs from kConfig, so a test can
// tell a PHY status that was passed on from one the routine under test chose itself.
constexpr INT32 kPhyFault = -2;
// The status expected when a flow-control mode is refused, and from the copper link check when
// autoneg is off. Written as a number, it makes a changed return code show up as a failure.
constexpr INT32 kConfig = -3;

// Marks in the access list where a slot routine ran.
constexpr char kSlotCall = 'S';
// These three numbers go into the offset field of a slot mark. They cannot be mistaken for
// register offsets, because a mark has kind 'S' and the comparison covers the kind too.
constexpr UINT32 kSetupPhysical = 1;
constexpr UINT32 kCollisionDist = 2;
constexpr UINT32 kCheckForLink = 3;

// Builds an expected write for comparison with a recorded one; the fields are kind, offset and
// value in that order.
Access W(UINT32 offset, UINT32 value) {
    return {'W', offset, value};
}

// Upper-case digits without padding, so 0x0F becomes "0xF" and 0 becomes "0x0". The longest result
// is "0x", eight digits and the terminator, 11 bytes, which fits the buffer. BindRegisters uses
// the text as register keys, so the format matters beyond trace output.
std::string Hex(UINT32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Shared state for the link tests: the slot routines below read their answers from its members and
// leave their traces there. A test changes a member to steer what the code under test sees through
// a slot.
class KevraFlowControlTest : public kevra_test::GbeAdapterTest {
protected:
    KevraFlowControlTest() {
        hw_.mac.type = kevra_VZ121;
        // Fills the MAC slots before the assignments below, so the test's own routines are the
        // ones left in the table. Moving it after them could put the generic routines back.
        kevra_init_mac_ops_generic(&hw_);
        hw_.nvm.ops.read = ReadNvm;
        hw_.phy.ops.read_reg = ReadPhy;
        hw_.mac.ops.setup_physical_interface = SetupPhysical;
        hw_.mac.ops.config_collision_dist = CollisionDist;
        hw_.mac.ops.get_link_up_info = LinkUpInfo;
        hw_.mac.ops.check_for_link = CheckForLink;
        hw_.phy.media_type = kevra_media_type_copper;
        hw_.mac.autoneg = TRUE;
        // Room for words 0x00 to 0x3F, all zero. Word 0x0F, the one the default mode comes from,
        // therefore reads as "none" until a test sets it.
        words_.assign(0x40, 0);
        // The slot routines dereference this pointer without a check, so it has to be set before a
        // routine under test can reach one of them.
        current_ = this;
        Bind("{}");
    }
    // Drops the pointer with the fixture, so that no slot routine can use an object that is gone;
    // the next fixture sets it again.
    ~KevraFlowControlTest() override { current_ = nullptr; }

    // Registers by offset: a number is the reset value, a list the values read in turn.
    void BindRegisters(const std::map<UINT32, json>& registers) {
        // JSON objects take text keys, so each offset goes through Hex: kCtrl becomes "0x0" and
        // kPcsLstat "0x420C". A value may be a number or an array, which is why the map holds json
        // and not UINT32.
        json object = json::object();
        for (const auto& [offset, value] : registers) object[Hex(offset)] = value;
        BindJson(json{{"registers", object}});
    }

    static INT32 ReadNvm(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) {
        KevraFlowControlTest& self = *current_;
        // Recorded before the status is looked at, so a failed read still counts. One entry stands
        // for one call and holds its first word's offset, however many words were asked for.
        self.nvmReads_.push_back(offset);
        // A failure leaves data untouched, so the caller gets a status and no usable word.
        if (self.nvmStatus_ != KEVRA_SUCCESS) return self.nvmStatus_;
        // The checked at() throws when a read runs past the 0x40 words, so a wrong offset fails
        // the test instead of returning stray memory.
        for (UINT16 i = 0; i < words; ++i) data[i] = self.words_.at(offset + i);
        return KEVRA_SUCCESS;
    }
    // PHY registers answer their values in turn, the last repeating; a register in phyFails_ fails.
    static INT32 ReadPhy(kevra_hw*, UINT32 offset, UINT16* data) {
        KevraFlowControlTest& self = *current_;
        // Failing reads are recorded as well, because this comes before the phyFails_ test. The
        // expected lists can thus show how far a routine got.
        self.phyReads_.push_back(offset);
        if (self.phyFails_.contains(offset)) return kPhyFault;
        // Indexing creates an empty entry for a register the test did not set up; such a register
        // then reads as 0 with success.
        std::vector<UINT16>& values = self.phy_[offset];
        // The position outlives a change of phy_. A test that replaces a list already read from
        // must clear phyNext_, or reading starts in the middle of the new list or past its end.
        size_t& next = self.phyNext_[offset];
        *data = values.empty() ? 0 : values[next];
        // Stops on the last value so that it repeats. With {0x0000, 0x0020} the first read gives
        // 0x0000 and later ones 0x0020; with an empty list the position stays 0.
        if (next + 1 < values.size()) ++next;
        return KEVRA_SUCCESS;
    }
    static INT32 SetupPhysical(kevra_hw*) {
        // The mark is pushed whatever status follows, so a test can see that a failing set-up was
        // at least tried.
        current_->accesses_.push_back({kSlotCall, kSetupPhysical, 0});
        return current_->setupPhysicalStatus_;
    }
    static void CollisionDist(kevra_hw*) { current_->accesses_.push_back({kSlotCall, kCollisionDist, 0}); }
    // Both outputs are filled even when the status is a failure. The duplex codes are 1 for half
    // and 2 for full, as the speed and duplex tests expect them.
    static INT32 LinkUpInfo(kevra_hw*, UINT16* speed, UINT16* duplex) {
        *speed = 1000;
        *duplex = current_->duplex_;
        return current_->linkInfoStatus_;
    }
    static INT32 CheckForLink(kevra_hw* hw) {
        // The value field keeps autoneg_failed as it stood during the call. The poll test needs
        // this, since the poll may change the flag again before it returns.
        current_->accesses_.push_back({kSlotCall, kCheckForLink, hw->mac.autoneg_failed ? 1u : 0u});
        return current_->checkForLinkStatus_;
    }
    // A nonzero answer means blocked. The number is not one of the status codes used here, so it
    // would be noticed if link set-up handed it back instead of KEVRA_SUCCESS.
    static INT32 ResetBlocked(kevra_hw*) { return 12; }

    // Leaves out reads but keeps slot marks, in the order they happened. An empty result therefore
    // says that no marking slot routine ran either, not just that no register was written.
    std::vector<Access> Writes() const {
        std::vector<Access> writes;
        for (const Access& access : accesses_) {
            if (access.kind != 'R') writes.push_back(access);
        }
        return writes;
    }
    // Puts the "routine: " prefix that log lines carry in front of each text, so the tables can
    // hold the bare messages. The list is taken by value and changed in place.
    std::vector<std::string> Named(const std::string& routine, std::vector<std::string> texts) {
        for (std::string& text : texts) text = routine + ": " + text;
        return texts;
    }

    // Slot routines are plain function pointers and cannot capture a fixture, hence this static
    // link from them to the running test.
    static inline KevraFlowControlTest* current_ = nullptr;
    std::vector<UINT16> words_;
    // Any value other than KEVRA_SUCCESS makes ReadNvm fail with exactly that value.
    INT32 nvmStatus_ = KEVRA_SUCCESS;
    std::vector<UINT16> nvmReads_;
    // Answers by PHY register number, read in turn with the positions kept in phyNext_.
    std::map<UINT32, std::vector<UINT16>> phy_;
    std::map<UINT32, size_t> phyNext_;
    std::set<UINT32> phyFails_;
    std::vector<UINT32> phyReads_;
    INT32 setupPhysicalStatus_ = KEVRA_SUCCESS;
    // What LinkUpInfo reports as duplex: full by default, so a resolved mode survives unless a
    // test sets 1.
    UINT16 duplex_ = 2;
    INT32 linkInfoStatus_ = KEVRA_SUCCESS;
    INT32 checkForLinkStatus_ = KEVRA_SUCCESS;
};

// ---- default mode, link set-up and watermarks ------------------------------------------------------

TEST_F(KevraFlowControlTest, DefaultModeComesFromBits12And13OfWord0x0F) {
    // Only bits 12 and 13 count. 0x2FFF masked with 0x3000 is 0x2000, transmit pause; 0xDFFF
    // leaves 0x1000, full; 0xCFFF leaves nothing, none, although every other bit is set. Bit 12
    // decides for full whether or not bit 13 is set with it.
    const struct {
        UINT16 word;
        kevra_fc_mode mode;
    } cases[] = {
        {0x0000, kevra_fc_none}, {0x1000, kevra_fc_full},     {0x2000, kevra_fc_tx_pause}, {0x3000, kevra_fc_full},
        {0xCFFF, kevra_fc_none}, {0x2FFF, kevra_fc_tx_pause}, {0xDFFF, kevra_fc_full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.word));
        words_[0x0F] = c.word;
        // Cleared for each case so that the last check proves exactly one read per call.
        nvmReads_.clear();
        // The routine overwrites the requested mode with the one it found, so the request has to
        // be put back to default on each pass.
        hw_.fc.requested_mode = kevra_fc_default;
        EXPECT_EQ(kevra_set_default_fc_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.fc.requested_mode, c.mode);
        EXPECT_EQ(nvmReads_, std::vector<UINT16>{0x0F});
    }
}

TEST_F(KevraFlowControlTest, AFailedWordReadRequestsFullAndPassesItsStatusOn) {
    // The value matches none of the named status codes, so getting it back shows that it was
    // passed on and not replaced.
    nvmStatus_ = -7;
    // Starts from "none" so that finding "full" afterwards proves the routine set it on the
    // failure path.
    hw_.fc.requested_mode = kevra_fc_none;
    EXPECT_EQ(kevra_set_default_fc_generic(&hw_), -7);
    EXPECT_EQ(hw_.fc.requested_mode, kevra_fc_full);

    // Link set-up stops there: no flow-control register is written.
    hw_.fc.requested_mode = kevra_fc_default;
    EXPECT_EQ(kevra_setup_link_generic(&hw_), -7);
    EXPECT_EQ(hw_.fc.requested_mode, kevra_fc_full);
    // Writes keeps slot marks, so an empty list also shows that the physical set-up was not
    // reached.
    EXPECT_TRUE(Writes().empty());
}

TEST_F(KevraFlowControlTest, LinkSetUpWritesTypeAddressTimerThenWatermarksInOrder) {
    hw_.fc.requested_mode = kevra_fc_full;
    // Pause time and watermarks are the caller's to supply before link set-up; the values here
    // differ from one another, so a value written to the wrong register would be seen.
    hw_.fc.pause_time = 0x0680;
    hw_.fc.low_water = 0x00003A98;
    hw_.fc.high_water = 0x00004E20;
    hw_.fc.send_xon = TRUE;
    EXPECT_EQ(kevra_setup_link_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.fc.current_mode, kevra_fc_full);
    // The physical set-up comes first, then type, high and low address, timer, and last the
    // watermarks. The address is the standard pause multicast address with its first byte in the
    // lowest bits of the low register. The low watermark is 0x3A98 with bit 31 added because
    // send_xon is TRUE, giving 0x80003A98.
    const std::vector<Access> expected = {
        {kSlotCall, kSetupPhysical, 0}, W(0x0030, 0x8808), W(0x002C, 0x0100),
        W(0x0028, 0x00C28001),          W(0x0170, 0x0680), W(0x2160, 0x80003A98),
        W(0x2168, 0x00004E20),
    };
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(Messages(), Named("kevra_setup_link_generic", {"After fix-ups FlowControl is now = 3\n",
                                                             "Initializing the Flow Control address, type and "
                                                             "timer regs\n"}));
    EXPECT_TRUE(nvmReads_.empty()) << "a requested mode is kept";
}

TEST_F(KevraFlowControlTest, LinkSetUpTakesTheNvmModeWhenDefaultIsRequested) {
    // Bit 13 alone selects transmit pause, which is a mode that writes watermarks, so the mode
    // taken from the word can be seen in the registers too.
    words_[0x0F] = 0x2000;
    hw_.fc.requested_mode = kevra_fc_default;
    hw_.fc.low_water = 0x100;
    hw_.fc.high_water = 0x200;
    EXPECT_EQ(kevra_setup_link_generic(&hw_), KEVRA_SUCCESS);
    // The NVM mode replaces the request itself and is then copied to the current mode. Later
    // resolution compares against the requested mode, so "default" must not remain there.
    EXPECT_EQ(hw_.fc.requested_mode, kevra_fc_tx_pause);
    EXPECT_EQ(hw_.fc.current_mode, kevra_fc_tx_pause);
    // No bit 31 here, as this test does not ask for send_xon; the value is low_water unchanged.
    EXPECT_EQ(WritesTo(kFcrtl), std::vector<UINT32>{0x100});
    EXPECT_EQ(WritesTo(kFcrth), std::vector<UINT32>{0x200});
    EXPECT_EQ(Messages().at(0), "kevra_setup_link_generic: After fix-ups FlowControl is now = 2\n");
}

TEST_F(KevraFlowControlTest, LinkSetUpWritesNothingWhenResetIsBlockedOrThePhysicalSetUpFails) {
    hw_.fc.requested_mode = kevra_fc_full;
    hw_.phy.ops.check_reset_block = ResetBlocked;
    EXPECT_EQ(kevra_setup_link_generic(&hw_), KEVRA_SUCCESS);
    // Looks at the raw list and not at Writes, so register reads are ruled out as well. A blocked
    // reset counts as success: the link is left as it is.
    EXPECT_TRUE(accesses_.empty());
    EXPECT_TRUE(Messages().empty());

    // With no routine in the slot, set-up goes on as if nothing were blocked, which lets the
    // second half reach the physical set-up.
    hw_.phy.ops.check_reset_block = nullptr;
    setupPhysicalStatus_ = kPhyFault;
    EXPECT_EQ(kevra_setup_link_generic(&hw_), kPhyFault);
    // The mark shows the physical set-up ran; nothing follows it, so its failure stops the
    // flow-control registers from being touched.
    EXPECT_EQ(Writes(), (std::vector<Access>{{kSlotCall, kSetupPhysical, 0}}));
}

TEST_F(KevraFlowControlTest, WatermarksOnlyWhenSendingPauseFrames) {
    // Modes that send no pause frames write zero to both registers instead of leaving old
    // thresholds behind. send_xon affects the low one alone, by adding bit 31: 0x1234 becomes
    // 0x80001234. An unresolved default mode is treated like "none" here and is not an error,
    // unlike in the commit and force routines.
    const struct {
        kevra_fc_mode mode;
        BOOLEAN send_xon;
        UINT32 low;
        UINT32 high;
    } cases[] = {
        {kevra_fc_none, TRUE, 0, 0},
        {kevra_fc_rx_pause, TRUE, 0, 0},
        {kevra_fc_tx_pause, FALSE, 0x00001234, 0x00005678},
        {kevra_fc_tx_pause, TRUE, 0x80001234, 0x00005678},
        {kevra_fc_full, TRUE, 0x80001234, 0x00005678},
        {kevra_fc_default, TRUE, 0, 0},
    };
    hw_.fc.low_water = 0x1234;
    hw_.fc.high_water = 0x5678;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        accesses_.clear();
        hw_.fc.current_mode = c.mode;
        hw_.fc.send_xon = c.send_xon;
        EXPECT_EQ(kevra_set_fc_watermarks_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Writes(), (std::vector<Access>{W(kFcrtl, c.low), W(kFcrth, c.high)}));
    }
}

// ---- the transmit word and the MAC's pause bits ------------------------------------------------------

TEST_F(KevraFlowControlTest, CommitWritesTheTransmitWordOfTheModeAndKeepsIt) {
    // Bits 31 and 5 are in every word; bit 7 advertises pause and bit 8 asymmetric pause. Full
    // gives 0x20 + 0x80 + 0x100 = 0x1A0 and transmit only 0x120. Receive only shares the word of
    // full, because the two bits cannot express it; the resolution later separates them by the
    // requested mode.
    const struct {
        kevra_fc_mode mode;
        UINT32 txcw;
    } cases[] = {
        {kevra_fc_none, 0x80000020},
        {kevra_fc_rx_pause, 0x800001A0},
        {kevra_fc_full, 0x800001A0},
        {kevra_fc_tx_pause, 0x80000120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        accesses_.clear();
        hw_.fc.current_mode = c.mode;
        EXPECT_EQ(kevra_commit_fc_settings_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Writes(), std::vector<Access>{W(kTxcw, c.txcw)});
        // The copy in hw_ has to match the register, since the fiber and serdes link checks
        // restore the transmit word from it after a forced link.
        EXPECT_EQ(hw_.mac.txcw, c.txcw);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(KevraFlowControlTest, CommitAndForceRefuseAnInvalidModeWithoutWriting) {
    // Both values lie outside the four usable modes; 4 is the one just past kevra_fc_full, which
    // prints as 3.
    for (const UINT32 mode : {255u, 4u}) {
        SCOPED_TRACE(mode);
        Forget();
        // A recognisable old value, so that any change to the stored word by the refused commit
        // would be seen.
        hw_.mac.txcw = 0x12345678;
        hw_.fc.current_mode = static_cast<kevra_fc_mode>(mode);
        EXPECT_EQ(kevra_commit_fc_settings_generic(&hw_), kConfig);
        EXPECT_EQ(kevra_force_mac_fc_generic(&hw_), kConfig);
        EXPECT_TRUE(Writes().empty());
        EXPECT_EQ(hw_.mac.txcw, 0x12345678u);
        // The force routine logs the mode before judging it, so it leaves two lines where the
        // commit leaves one.
        EXPECT_EQ(Messages(), (std::vector<std::string>{
                                  "kevra_commit_fc_settings_generic: Flow control param set incorrectly\n",
                                  "kevra_force_mac_fc_generic: hw->fc.current_mode = " + std::to_string(mode) + "\n",
                                  "kevra_force_mac_fc_generic: Flow control param set incorrectly\n"}));
    }
}

TEST_F(KevraFlowControlTest, ForceSetsReceivePauseBit27AndTransmitPauseBit28KeepingTheRest) {
    // The starting values hold pause bits that must go or lack ones that must come. For receive
    // pause, 0x10000241 loses bit 28 and gains bit 27, giving 0x08000241, while the low bits 0x241
    // pass through unchanged.
    const struct {
        kevra_fc_mode mode;
        UINT32 before;
        UINT32 after;
    } cases[] = {
        {kevra_fc_none, 0x18000241, 0x00000241},
        {kevra_fc_rx_pause, 0x10000241, 0x08000241},
        {kevra_fc_tx_pause, 0x08000241, 0x10000241},
        {kevra_fc_full, 0x00000241, 0x18000241},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        BindRegisters({{kCtrl, c.before}});
        hw_.fc.current_mode = c.mode;
        EXPECT_EQ(kevra_force_mac_fc_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kCtrl), std::vector<UINT32>{c.after});
        EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_force_mac_fc_generic: hw->fc.current_mode = " +
                                                       std::to_string(c.mode) + "\n"});
    }
}

// ---- resolution after link up -------------------------------------------------------------------------

TEST_F(KevraFlowControlTest, CopperResolutionFollowsBothAdvertisementsAndTheRequest) {
    const std::string kNone = "Flow Control = NONE.\n";
    const std::string kRx = "Flow Control = Rx PAUSE frames only.\n";
    const std::string kTx = "Flow Control = Tx PAUSE frames only.\n";
    const std::string kFull = "Flow Control = FULL.\n";
    // Both sides with pause give full if full was requested, otherwise receive only, even when
    // transmit was requested, as the last row shows. Ours asymmetric alone against a partner with
    // both bits gives transmit; ours with both against asymmetric alone gives receive. Any other
    // pair in the table ends in none: 0x0800 against 0x0800 has no side willing to receive pause
    // frames.
    const struct {
        UINT16 ours;     // register 4: bit 10 pause, bit 11 asymmetric
        UINT16 partner;  // register 5
        kevra_fc_mode requested;
        kevra_fc_mode result;
        UINT32 ctrl;  // the last device control write
        std::string message;
    } cases[] = {
        {0x0400, 0x0400, kevra_fc_full, kevra_fc_full, 0x18000000, kFull},
        {0x0C00, 0x0C00, kevra_fc_full, kevra_fc_full, 0x18000000, kFull},
        {0x0C00, 0x0C00, kevra_fc_rx_pause, kevra_fc_rx_pause, 0x08000000, kRx},
        {0x0400, 0x0800, kevra_fc_tx_pause, kevra_fc_none, 0x00000000, kNone},
        {0x0800, 0x0C00, kevra_fc_full, kevra_fc_tx_pause, 0x10000000, kTx},
        {0x0C00, 0x0800, kevra_fc_full, kevra_fc_rx_pause, 0x08000000, kRx},
        {0x0C00, 0x0800, kevra_fc_rx_pause, kevra_fc_rx_pause, 0x08000000, kRx},
        {0x0800, 0x0800, kevra_fc_full, kevra_fc_none, 0x00000000, kNone},
        {0x0800, 0x0400, kevra_fc_full, kevra_fc_none, 0x00000000, kNone},
        {0x0000, 0x0C00, kevra_fc_full, kevra_fc_none, 0x00000000, kNone},
        {0x0400, 0x0000, kevra_fc_full, kevra_fc_none, 0x00000000, kNone},
        {0x0C00, 0x0400, kevra_fc_tx_pause, kevra_fc_rx_pause, 0x08000000, kRx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.ours) + " " + Hex(c.partner) + " requested " + std::to_string(c.requested));
        BindRegisters({{kCtrl, 0x00000041}});
        // Bit 5 of PHY register 1, 0x0020, says autonegotiation is complete; without it registers
        // 4 and 5 would not be consulted.
        phy_ = {{1, {0x0020}}, {4, {c.ours}}, {5, {c.partner}}};
        phyNext_.clear();
        hw_.fc.requested_mode = c.requested;
        // Starting from "none" makes the first forced write leave 0x41 bare, so it can be told
        // from the resolved write in the rows that end with pause bits set.
        hw_.fc.current_mode = kevra_fc_none;
        EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.fc.current_mode, c.result);
        // The first write forces the old mode, the second the resolved one.
        EXPECT_EQ(WritesTo(kCtrl), (std::vector<UINT32>{0x00000041, c.ctrl | 0x41}));
        const std::vector<std::string> messages = Messages();
        // The three lines are the first force, the resolution and the second force, so the
        // resolution's own message is at index 1. The assertion stops the test before that index
        // could run past the list.
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[1], "kevra_config_fc_after_link_up_generic: " + c.message);
    }
}

TEST_F(KevraFlowControlTest, CopperResolutionAtHalfDuplexEndsInNone) {
    // The pause bits start set and the first force for "full" keeps them, so the closing zero
    // write shows that they were really taken away.
    BindRegisters({{kCtrl, 0x18000000}});
    phy_ = {{1, {0x0020}}, {4, {0x0C00}}, {5, {0x0C00}}};
    hw_.fc.requested_mode = kevra_fc_full;
    hw_.fc.current_mode = kevra_fc_full;
    // Both sides advertise everything, which would resolve to full; half duplex then overrides
    // that. The reads of registers 4 and 5 show the negotiation was evaluated first and duplex
    // applied afterwards.
    duplex_ = 1;
    EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.fc.current_mode, kevra_fc_none);
    EXPECT_EQ(WritesTo(kCtrl), (std::vector<UINT32>{0x18000000, 0x00000000}));
    EXPECT_EQ(phyReads_, (std::vector<UINT32>{1, 1, 4, 5}));
}

TEST_F(KevraFlowControlTest, CopperResolutionDecidesOnTheSecondStatusRead) {
    // A latched "complete" in the first read does not count.
    phy_ = {{1, {0x0020, 0x0000}}, {4, {0x0C00}}, {5, {0x0C00}}};
    // A mode with a single pause bit, so the one write of 0x08000000 can be traced to the initial
    // forcing.
    hw_.fc.current_mode = kevra_fc_rx_pause;
    EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(phyReads_, (std::vector<UINT32>{1, 1}));
    EXPECT_EQ(WritesTo(kCtrl), std::vector<UINT32>{0x08000000}) << "only the forcing of step one";
    EXPECT_EQ(Messages().back(), "kevra_config_fc_after_link_up_generic: Copper PHY and Auto Neg has not completed.\n");

    // The reverse order: incomplete first, complete second. Now the routine goes on to read both
    // advertisements, proving it decides on the second value.
    phy_[1] = {0x0000, 0x0020};
    // The first half left register 1's position at its second value, so without this the new list
    // would not be read from its start.
    phyNext_.clear();
    phyReads_.clear();
    EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(phyReads_, (std::vector<UINT32>{1, 1, 4, 5}));
}

TEST_F(KevraFlowControlTest, CopperResolutionPassesFailuresOn) {
    // A PHY failure adds no message of its own, so the last line is still that of the initial
    // force. A link-info failure does log, and comes after the advertisements were read. In all
    // four cases the second device control write is not reached.
    const struct {
        std::set<UINT32> failingPhy;
        INT32 linkInfo;
        INT32 result;
        std::string lastMessage;
    } cases[] = {
        {{1}, KEVRA_SUCCESS, kPhyFault, "kevra_force_mac_fc_generic: hw->fc.current_mode = 3\n"},
        {{4}, KEVRA_SUCCESS, kPhyFault, "kevra_force_mac_fc_generic: hw->fc.current_mode = 3\n"},
        {{5}, KEVRA_SUCCESS, kPhyFault, "kevra_force_mac_fc_generic: hw->fc.current_mode = 3\n"},
        {{}, -9, -9, "kevra_config_fc_after_link_up_generic: Error getting link speed and duplex\n"},
    };
    for (const auto& c : cases) {
        Forget();
        phy_ = {{1, {0x0020}}, {4, {0x0400}}, {5, {0x0400}}};
        phyFails_ = c.failingPhy;
        linkInfoStatus_ = c.linkInfo;
        hw_.fc.requested_mode = kevra_fc_full;
        hw_.fc.current_mode = kevra_fc_full;
        EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), c.result);
        EXPECT_EQ(Messages().back(), c.lastMessage);
        EXPECT_EQ(WritesTo(kCtrl).size(), 1u) << "only the forcing of step one";
    }
}

TEST_F(KevraFlowControlTest, ResolutionForcesFirstOnlyForCopperWithoutOrSerialMediaWithFailedAutoneg) {
    // Copper forces when autoneg_failed is clear, fiber and serdes when it is set, and an unknown
    // medium not at all. The condition is thus reversed between copper and the serial media, which
    // is easy to break when editing it.
    const struct {
        kevra_media_type media;
        BOOLEAN autonegFailed;
        bool forced;
    } cases[] = {
        {kevra_media_type_copper, FALSE, true},         {kevra_media_type_copper, TRUE, false},
        {kevra_media_type_fiber, TRUE, true},           {kevra_media_type_fiber, FALSE, false},
        {kevra_media_type_internal_serdes, TRUE, true}, {kevra_media_type_internal_serdes, FALSE, false},
        {kevra_media_type_unknown, TRUE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.media) + (c.autonegFailed ? " failed" : ""));
        Forget();
        hw_.phy.media_type = c.media;
        hw_.mac.autoneg = FALSE;  // nothing to resolve afterwards
        hw_.mac.autoneg_failed = c.autonegFailed;
        // Transmit pause turns the forcing into one clear write of 0x10000000, so a missing or
        // unwanted force stands out.
        hw_.fc.current_mode = kevra_fc_tx_pause;
        EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kCtrl), c.forced ? std::vector<UINT32>{0x10000000} : std::vector<UINT32>{});
    }

    // A mode the force refuses ends the resolution with its status.
    Forget();
    hw_.phy.media_type = kevra_media_type_copper;
    hw_.mac.autoneg_failed = FALSE;
    hw_.fc.current_mode = kevra_fc_default;
    EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), kConfig);
    // The force routine logs its refusal first, then the resolution adds this line; the return
    // value stays the one from the force.
    EXPECT_EQ(Messages().back(), "kevra_config_fc_after_link_up_generic: Error forcing flow control settings\n");
    EXPECT_TRUE(phyReads_.empty());
}

TEST_F(KevraFlowControlTest, SerdesResolutionUsesPcsBits7And8AndSetsForcedFlowControl) {
    // The same rules as for copper, with pause in bit 7 and asymmetric pause in bit 8. For example
    // 0x100 against 0x180 gives transmit only, and 0x180 against 0x100 receive only.
    const struct {
        UINT32 ours;
        UINT32 partner;
        kevra_fc_mode requested;
        kevra_fc_mode result;
        UINT32 ctrl;
    } cases[] = {
        {0x080, 0x080, kevra_fc_full, kevra_fc_full, 0x18000000},
        {0x180, 0x180, kevra_fc_rx_pause, kevra_fc_rx_pause, 0x08000000},
        {0x100, 0x180, kevra_fc_full, kevra_fc_tx_pause, 0x10000000},
        {0x180, 0x100, kevra_fc_full, kevra_fc_rx_pause, 0x08000000},
        {0x100, 0x100, kevra_fc_full, kevra_fc_none, 0x00000000},
        // Bits 10-11 mean nothing here.
        {0xC00, 0xC00, kevra_fc_full, kevra_fc_none, 0x00000000},
    };
    hw_.phy.media_type = kevra_media_type_internal_serdes;
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.ours) + " " + Hex(c.partner));
        // Bit 16 of the PCS status, 0x00010000, marks autonegotiation as complete. The control
        // word starts at 0x41 so that the test can see its other bits kept.
        BindRegisters({{kPcsLstat, 0x00010000}, {kPcsAnadv, c.ours}, {kPcsLpab, c.partner}, {kPcsLctl, 0x41}});
        hw_.fc.requested_mode = c.requested;
        EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.fc.current_mode, c.result);
        // Bit 7 is added to the PCS control, 0x41 becoming 0xC1, before the device control gets
        // the resolved mode. There is no initial force, as autoneg has not failed, so the device
        // control is written once.
        EXPECT_EQ(Writes(), (std::vector<Access>{W(kPcsLctl, 0xC1), W(kCtrl, c.ctrl)}));
        EXPECT_TRUE(phyReads_.empty());
    }

    Forget();
    // Every low bit is set except the completion bit 16. Both advertisements would give pause, so
    // resolving too early would show up as a write.
    BindRegisters({{kPcsLstat, 0x0000FFFF}, {kPcsAnadv, 0x80}, {kPcsLpab, 0x80}});
    EXPECT_EQ(kevra_config_fc_after_link_up_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_config_fc_after_link_up_generic: PCS Auto Neg has not "
                                                   "completed.\n"});
}

// ---- speed and duplex --------------------------------------------------------------------------------

TEST_F(KevraFlowControlTest, CopperSpeedAndDuplexFromStatus) {
    // Bit 7 means 1000 and wins over bit 6, 100; neither means 10. Bit 0 is full duplex: 0xC2 is
    // therefore 1000 half. On kevra_vz125 bit 12 alone means 2500 and forces full duplex, but with
    // bit 13 also set it is ignored, so 0x3081 reads as 1000 full. The other type ignores both
    // bits.
    const struct {
        kevra_mac_type type;
        UINT32 status;
        UINT16 speed;
        UINT16 duplex;
        const char* speedText;  // the log ends each print's line
        const char* duplexText;
    } cases[] = {
        {kevra_VZ121, 0x00000083, 1000, 2, "1000 Mbs, \n", "Full Duplex\n"},
        {kevra_VZ121, 0x000000C2, 1000, 1, "1000 Mbs, \n", "Half Duplex\n"},
        {kevra_VZ121, 0x00000041, 100, 2, "100 Mbs, \n", "Full Duplex\n"},
        {kevra_VZ121, 0x00000002, 10, 1, "10 Mbs, \n", "Half Duplex\n"},
        {kevra_VZ121, 0x00001000, 10, 1, "10 Mbs, \n", "Half Duplex\n"},
        {kevra_vz125, 0x00001000, 2500, 2, "2500 Mbs, \n", "Full Duplex\n"},
        {kevra_vz125, 0x00001040, 2500, 2, "2500 Mbs, \n", "Full Duplex\n"},
        {kevra_vz125, 0x00003081, 1000, 2, "1000 Mbs, \n", "Full Duplex\n"},
        {kevra_vz125, 0x00002040, 100, 1, "100 Mbs, \n", "Half Duplex\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.status) + " type " + std::to_string(c.type));
        BindRegisters({{kStatus, c.status}});
        hw_.mac.type = c.type;
        UINT16 speed = 0;
        UINT16 duplex = 0;
        EXPECT_EQ(kevra_get_speed_and_duplex_copper_generic(&hw_, &speed, &duplex), KEVRA_SUCCESS);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(duplex, c.duplex);
        EXPECT_EQ(Messages(), Named("kevra_get_speed_and_duplex_copper_generic", {c.speedText, c.duplexText}));
    }
}

TEST_F(KevraFlowControlTest, FiberAndSerdesAreAlways1000Full) {
    // A status of 0 would read as 10 half on copper. The empty access list below shows the
    // register is not even read, so the answer does not depend on a link.
    BindRegisters({{kStatus, 0}});
    UINT16 speed = 0;
    UINT16 duplex = 0;
    EXPECT_EQ(kevra_get_speed_and_duplex_fiber_serdes_generic(&hw_, &speed, &duplex), KEVRA_SUCCESS);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(duplex, 2);
    EXPECT_TRUE(accesses_.empty());
}

// ---- copper link check ---------------------------------------------------------------------------------

TEST_F(KevraFlowControlTest, CopperCheckRunsOnlyWhileLinkStatusIsWantedAndTheLinkIsUp) {
    // With the flag clear the check returns success without touching the PHY, so callers must set
    // it to have the link looked at again.
    hw_.mac.get_link_status = FALSE;
    EXPECT_EQ(kevra_check_for_copper_link_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(phyReads_.empty());

    hw_.mac.get_link_status = TRUE;
    // The link bit, 0x0004, is missing. Success here does not mean the link is up; the flag stays
    // TRUE so that the next call looks again.
    phy_ = {{1, {0x0000}}};
    EXPECT_EQ(kevra_check_for_copper_link_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(phyReads_, (std::vector<UINT32>{1, 1})) << "one pass";
    EXPECT_TRUE(hw_.mac.get_link_status);
    EXPECT_TRUE(accesses_.empty());

    // A read failure also leaves the flag set, so a passing fault does not stop later checks.
    phyFails_ = {1};
    EXPECT_EQ(kevra_check_for_copper_link_generic(&hw_), kPhyFault);
    EXPECT_TRUE(hw_.mac.get_link_status);
}

TEST_F(KevraFlowControlTest, CopperCheckWithLinkNotesDownshiftSetsCollisionDistanceThenResolves) {
    BindRegisters({{kCtrl, 0x00000041}});
    hw_.phy.type = kevra_phy_m88;
    // 0x0024 joins link up (0x04) and autoneg complete (0x20). Register 17 is read because the PHY
    // type is kevra_phy_m88, and its bit 5 reports the downshift. Pause on both sides with full
    // requested then resolves to full.
    phy_ = {{1, {0x0024}}, {17, {0x0020}}, {4, {0x0C00}}, {5, {0x0400}}};
    hw_.mac.get_link_status = TRUE;
    hw_.fc.requested_mode = kevra_fc_full;
    hw_.fc.current_mode = kevra_fc_none;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_check_for_copper_link_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_LT(NowUs() - start, 1000u) << "no wait";
    EXPECT_FALSE(hw_.mac.get_link_status);
    EXPECT_TRUE(hw_.phy.speed_downgraded);
    // Two reads for the link, one for the downshift, then two more status reads and both
    // advertisements for the resolution.
    EXPECT_EQ(phyReads_, (std::vector<UINT32>{1, 1, 17, 1, 1, 4, 5}));
    EXPECT_EQ(hw_.fc.current_mode, kevra_fc_full);
    // Collision distance is set before flow control. The first control write forces the old mode
    // "none", the second adds bits 27 and 28 to 0x41.
    EXPECT_EQ(Writes(),
              (std::vector<Access>{{kSlotCall, kCollisionDist, 0}, W(kCtrl, 0x00000041), W(kCtrl, 0x18000041)}));
}

TEST_F(KevraFlowControlTest, CopperCheckAnswersConfigOnAForcedLinkAndReportsResolutionFailures) {
    phy_ = {{1, {0x0024}}, {4, {0x0C00}}, {5, {0x0400}}};
    hw_.mac.get_link_status = TRUE;
    hw_.mac.autoneg = FALSE;
    // The link itself is accepted, as the cleared flag shows, but the routine stops before
    // collision distance and flow control.
    EXPECT_EQ(kevra_check_for_copper_link_generic(&hw_), kConfig);
    EXPECT_FALSE(hw_.mac.get_link_status);
    EXPECT_TRUE(Writes().empty());

    // The first call cleared the flag; left clear, it would make the second call return success at
    // once.
    hw_.mac.get_link_status = TRUE;
    hw_.mac.autoneg = TRUE;
    // Register 4 is first read in the resolution, so the link check gets past the link test before
    // it fails.
    phyFails_ = {4};
    EXPECT_EQ(kevra_check_for_copper_link_generic(&hw_), kPhyFault);
    EXPECT_EQ(Messages().back(), "kevra_check_for_copper_link_generic: Error configuring flow control\n");
}

// ---- fiber and serdes link checks -----------------------------------------------------------------------

struct SerialCase {
    const char* name;
    kevra_media_type media;
    UINT32 ctrl;
    UINT32 status;
    std::vector<UINT32> rxcw;  // read in turn
    UINT32 txcw;               // the register as found
    // Value of autoneg_failed before the check. The serial checks use it to tell a first miss from
    // a later one.
    BOOLEAN failedBefore;
    // The full expected result of Writes, so an empty list also rules out slot marks.
    std::vector<Access> writes;
    BOOLEAN failedAfter;
    // Run starts with serdes_has_link TRUE, so FALSE here proves the routine cleared it, while
    // TRUE may mean it was set or left alone.
    BOOLEAN hasLinkAfter;
    std::vector<std::string> messages;
};

// The word the checks restore from hw_.mac.txcw. Without bit 31 it becomes 0x000001A0, the form
// written when the link is forced.
constexpr UINT32 kMacTxcw = 0x800001A0;

// Drives one table row through the fiber or the serdes link check. It reuses the slots and
// register binding of its base and adds the state these checks keep in hw_.mac.
class KevraSerialLinkTest : public KevraFlowControlTest {
protected:
    void Run(const SerialCase& c) {
        SCOPED_TRACE(c.name);
        // The register's transmit word may differ from the stored one: a row for a forced link
        // starts at 0x000001A0 while hw_.mac.txcw still holds the full word to restore.
        BindRegisters({{kCtrl, c.ctrl}, {kStatus, c.status}, {kRxcw, json(c.rxcw)}, {kTxcw, c.txcw}});
        hw_.phy.media_type = c.media;
        hw_.mac.txcw = kMacTxcw;
        hw_.mac.autoneg_failed = c.failedBefore;
        hw_.mac.serdes_has_link = TRUE;
        // Forcing the link ends in forcing this mode, so rows that force expect bits 27 and 28 in
        // the last control write.
        hw_.fc.current_mode = kevra_fc_full;
        const INT32 result = c.media == kevra_media_type_fiber ? kevra_check_for_fiber_link_generic(&hw_)
                                                               : kevra_check_for_serdes_link_generic(&hw_);
        EXPECT_EQ(result, KEVRA_SUCCESS);
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(hw_.mac.autoneg_failed, c.failedAfter);
        EXPECT_EQ(hw_.mac.serdes_has_link, c.hasLinkAfter);
        EXPECT_EQ(Messages(), c.messages);
    }
};

TEST_F(KevraSerialLinkTest, FiberCheckFailsOnceThenForcesAndRestoresOnConfigWords) {
    const std::string forcing = "kevra_check_for_fiber_link_generic: NOT Rx'ing /C/, disable AutoNeg and force link.\n";
    const std::string restoring =
        "kevra_check_for_fiber_link_generic: Rx'ing /C/, enable AutoNeg and stop forcing link.\n";
    const std::string forced = "kevra_force_mac_fc_generic: hw->fc.current_mode = 3\n";
    // Device control bit 19 is the fiber signal and bit 6 the forced link; status bit 1 is link up
    // and receive word bit 29 means /C/. A first miss just sets autoneg_failed. A second one drops
    // bit 31 of the transmit word, adds 0x41 to the control and then the pause bits, ending at
    // 0x18080041. /C/ on a forced link restores the word and clears bit 6, 0x00080041 becoming
    // 0x00080001.
    const SerialCase cases[] = {
        {"signal, no link, no /C/, first time",
         kevra_media_type_fiber,
         0x00080000,
         0,
         {0},
         kMacTxcw,
         FALSE,
         {},
         TRUE,
         TRUE,
         {}},
        {"signal, no link, no /C/, second time",
         kevra_media_type_fiber,
         0x00080000,
         0,
         {0},
         kMacTxcw,
         TRUE,
         {W(kTxcw, 0x000001A0), W(kCtrl, 0x00080041), W(kCtrl, 0x18080041)},
         TRUE,
         TRUE,
         {forcing, forced}},
        {"no signal", kevra_media_type_fiber, 0x00000000, 0, {0}, kMacTxcw, TRUE, {}, TRUE, TRUE, {}},
        {"signal and link", kevra_media_type_fiber, 0x00080000, 0x2, {0}, kMacTxcw, TRUE, {}, TRUE, TRUE, {}},
        {"/C/ on a forced link",
         kevra_media_type_fiber,
         0x00080041,
         0,
         {0x20000000},
         0x000001A0,
         TRUE,
         {W(kTxcw, kMacTxcw), W(kCtrl, 0x00080001)},
         TRUE,
         TRUE,
         {restoring}},
        {"/C/ without forcing",
         kevra_media_type_fiber,
         0x00080001,
         0,
         {0x20000000},
         kMacTxcw,
         TRUE,
         {},
         TRUE,
         TRUE,
         {}},
    };
    for (const SerialCase& c : cases) Run(c);

    // Restoring marks the link up even when it was down.
    const SerialCase wasDown = cases[4];
    // wasDown is taken by position, the "/C/ on a forced link" row. A row inserted above it would
    // silently select another case.
    BindRegisters({{kCtrl, wasDown.ctrl}, {kRxcw, 0x20000000}});
    // Run sets this to TRUE for the table, so it has to be cleared here to see the routine raise
    // it.
    hw_.mac.serdes_has_link = FALSE;
    EXPECT_EQ(kevra_check_for_fiber_link_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(hw_.mac.serdes_has_link);
}

TEST_F(KevraSerialLinkTest, SerdesCheckFollowsSyncAndInvalidCodewords) {
    constexpr UINT32 kConfigWords = 0x20000000;
    // Sync and invalid codewords are judged from the second read of the receive word, while /C/ is
    // judged from the first. Rows with differing values in their lists depend on that.
    constexpr UINT32 kSync = 0x40000000;
    constexpr UINT32 kInvalid = 0x08000000;
    const std::string name = "kevra_check_for_serdes_link_generic: ";
    const auto S = kevra_media_type_internal_serdes;
    // Unlike fiber, no signal bit is needed: the first row has a zero control and still sets
    // autoneg_failed. Bit 31 of the transmit word separates the forced rows from the autoneg ones.
    // In autoneg, status bit 1, then sync, then the absence of invalid codewords are all needed
    // for link. On a forced link, sync with invalid codewords changes nothing and logs nothing.
    // Restoring from /C/ falls through to the autoneg judgement in the same call.
    const SerialCase cases[] = {
        {"no link, no /C/, first time", S, 0, 0, {0}, kMacTxcw, FALSE, {}, TRUE, TRUE, {}},
        {"no link, no /C/, second time",
         S,
         0x00080000,
         0,
         {0},
         kMacTxcw,
         TRUE,
         {W(kTxcw, 0x000001A0), W(kCtrl, 0x00080041), W(kCtrl, 0x18080041)},
         TRUE,
         TRUE,
         {name + "NOT Rx'ing /C/, disable AutoNeg and force link.\n",
          "kevra_force_mac_fc_generic: hw->fc.current_mode = 3\n",
          "kevra_config_fc_after_link_up_generic: PCS Auto Neg has not completed.\n"}},
        {"/C/ on a forced link, then autoneg with link",
         S,
         0x00000041,
         0x2,
         {kConfigWords | kSync, kSync},
         0x000001A0,
         FALSE,
         {W(kTxcw, kMacTxcw), W(kCtrl, 0x00000001)},
         FALSE,
         TRUE,
         {name + "Rx'ing /C/, enable AutoNeg and stop forcing link.\n",
          name + "SERDES: Link up - autoneg completed successfully.\n"}},
        {"/C/ on a forced link without link-up",
         S,
         0x00000041,
         0,
         {kConfigWords},
         0x000001A0,
         FALSE,
         {W(kTxcw, kMacTxcw), W(kCtrl, 0x00000001)},
         FALSE,
         FALSE,
         {name + "Rx'ing /C/, enable AutoNeg and stop forcing link.\n", name + "SERDES: Link down - autoneg failed\n"}},
        {"forced, in sync",
         S,
         0x41,
         0x2,
         {0, kSync},
         0x000001A0,
         FALSE,
         {},
         FALSE,
         TRUE,
         {name + "SERDES: Link up - forced.\n"}},
        {"forced, no sync",
         S,
         0x41,
         0x2,
         {kSync, 0},
         0x000001A0,
         FALSE,
         {},
         FALSE,
         FALSE,
         {name + "SERDES: Link down - force failed.\n"}},
        {"forced, in sync with invalid codewords",
         S,
         0x41,
         0x2,
         {0, kSync | kInvalid},
         0x000001A0,
         FALSE,
         {},
         FALSE,
         TRUE,
         {}},
        {"autoneg, link, in sync",
         S,
         0x1,
         0x2,
         {0, kSync},
         kMacTxcw,
         FALSE,
         {},
         FALSE,
         TRUE,
         {name + "SERDES: Link up - autoneg completed successfully.\n"}},
        {"autoneg, link, invalid codewords",
         S,
         0x1,
         0x2,
         {0, kSync | kInvalid},
         kMacTxcw,
         FALSE,
         {},
         FALSE,
         FALSE,
         {name + "SERDES: Link down - invalid codewords detected in autoneg.\n"}},
        {"autoneg, link, no sync",
         S,
         0x1,
         0x2,
         {kSync, kInvalid},
         kMacTxcw,
         FALSE,
         {},
         FALSE,
         FALSE,
         {name + "SERDES: Link down - no sync.\n"}},
        {"autoneg, /C/ without link-up",
         S,
         0x1,
         0,
         {kConfigWords | kSync},
         kMacTxcw,
         FALSE,
         {},
         FALSE,
         FALSE,
         {name + "SERDES: Link down - autoneg failed\n"}},
    };
    for (const SerialCase& c : cases) Run(c);
}

TEST_F(KevraSerialLinkTest, SerdesRereadsTheReceiveWordAfter10Us) {
    // The first value has no sync and the second has, so the routine must read twice, with the
    // wait between, to see a good link. Neither value carries /C/.
    BindRegisters({{kStatus, 0x2}, {kRxcw, json::array({0, 0x40000000})}, {kTxcw, kMacTxcw}});
    hw_.phy.media_type = kevra_media_type_internal_serdes;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_check_for_serdes_link_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_GE(NowUs() - start, 10u);
    EXPECT_EQ(ReadsOf(kRxcw), 2u);
}

TEST_F(KevraSerialLinkTest, ForcingPassesAResolutionFailureOnWithItsMessage) {
    for (const auto media : {kevra_media_type_fiber, kevra_media_type_internal_serdes}) {
        SCOPED_TRACE(media);
        // Bit 19 gives the fiber check its signal, which it needs to reach the forcing; serdes
        // goes there without it.
        BindRegisters({{kCtrl, 0x00080000}});
        hw_.phy.media_type = media;
        hw_.mac.autoneg_failed = TRUE;
        // The force routine refuses this mode, so the failure comes after the link itself was
        // forced. The check returns that status and adds its own message as the last line.
        hw_.fc.current_mode = kevra_fc_default;
        const INT32 result = media == kevra_media_type_fiber ? kevra_check_for_fiber_link_generic(&hw_)
                                                             : kevra_check_for_serdes_link_generic(&hw_);
        EXPECT_EQ(result, kConfig);
        const std::string routine = media == kevra_media_type_fiber ? "kevra_check_for_fiber_link_generic"
                                                                    : "kevra_check_for_serdes_link_generic";
        EXPECT_EQ(Messages().back(), routine + ": Error configuring flow control\n");
    }
}

// ---- fiber and serdes set-up and poll -------------------------------------------------------------------

TEST_F(KevraFlowControlTest, FiberSetUpCommitsReleasesLinkResetAndPollsUntilLink) {
    // The flush after the control write takes the first value.
    BindRegisters({{kCtrl, 0x00080008}, {kStatus, json::array({0, 0, 0, 0x2})}});
    // Fiber looks at the signal, bit 19, which the bound control value supplies; without it the
    // poll would not start.
    hw_.phy.media_type = kevra_media_type_fiber;
    hw_.fc.current_mode = kevra_fc_tx_pause;
    // Set beforehand so that the cleared flag at the end is the routine's doing.
    hw_.mac.autoneg_failed = TRUE;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_setup_fiber_serdes_link_generic(&hw_), KEVRA_SUCCESS);
    const uint64_t spent = NowUs() - start;
    EXPECT_GE(spent, 31000u) << "1 ms, then three polls of 10 ms";
    // The upper bound is one poll later, so a fourth round of 10 ms would fail the test.
    EXPECT_LT(spent, 41000u);
    EXPECT_FALSE(hw_.mac.autoneg_failed);
    // The transmit word is committed before bit 3, the link reset, is released: 0x00080008 becomes
    // 0x00080000. 0x80000120 is the word for transmit pause.
    EXPECT_EQ(Writes(),
              (std::vector<Access>{{kSlotCall, kCollisionDist, 0}, W(kTxcw, 0x80000120), W(kCtrl, 0x00080000)}));
    EXPECT_EQ(hw_.mac.txcw, 0x80000120u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_setup_fiber_serdes_link_generic: Auto-negotiation enabled\n",
                                                    "kevra_poll_fiber_serdes_link_generic: Valid Link Found\n"}));
}

TEST_F(KevraFlowControlTest, FiberSetUpWithoutSignalStopsButSerdesPolls) {
    // Status shows link up but the control lacks the signal bit, so the two media must part ways
    // on the signal alone.
    BindRegisters({{kCtrl, 0x00000008}, {kStatus, 0x2}});
    hw_.phy.media_type = kevra_media_type_fiber;
    hw_.fc.current_mode = kevra_fc_full;
    EXPECT_EQ(kevra_setup_fiber_serdes_link_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(Messages().back(), "kevra_setup_fiber_serdes_link_generic: No signal detected\n");
    // The link reset is released before the signal is tested, so bit 3 is already clear when fiber
    // stops. The missing signal is logged but is not an error.
    EXPECT_EQ(WritesTo(kCtrl), std::vector<UINT32>{0x00000000});

    Forget();
    hw_.phy.media_type = kevra_media_type_internal_serdes;
    EXPECT_EQ(kevra_setup_fiber_serdes_link_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(Messages().back(), "kevra_poll_fiber_serdes_link_generic: Valid Link Found\n");
}

TEST_F(KevraFlowControlTest, FiberSetUpStopsOnAnInvalidModeBeforeTouchingTheControl) {
    BindRegisters({{kCtrl, 0x00080008}});
    hw_.phy.media_type = kevra_media_type_fiber;
    hw_.fc.current_mode = kevra_fc_default;
    EXPECT_EQ(kevra_setup_fiber_serdes_link_generic(&hw_), kConfig);
    // Collision distance is set before the commit rejects the mode. Neither the transmit word nor
    // the control is written, so the link reset stays asserted.
    EXPECT_EQ(Writes(), (std::vector<Access>{{kSlotCall, kCollisionDist, 0}}));
}

TEST_F(KevraFlowControlTest, PollNeverLinkingTries50TimesThenTakesTheLinkChecksAnswer) {
    // Giving up is not an error in itself: the slot routine's answer becomes the result. The
    // failure flag is set for that call, cleared again when it succeeds and left TRUE when it
    // fails.
    const struct {
        INT32 check;
        INT32 result;
        BOOLEAN failedAfter;
        std::vector<std::string> messages;
    } cases[] = {
        {KEVRA_SUCCESS, KEVRA_SUCCESS, FALSE, {"Never got a valid link from auto-neg!!!\n"}},
        {kPhyFault, kPhyFault, TRUE, {"Never got a valid link from auto-neg!!!\n", "Error while checking for link\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        // Other status bits are set but bit 1 is not, so a poll testing for any nonzero status
        // would end too early.
        BindRegisters({{kStatus, 0x00000081}});
        checkForLinkStatus_ = c.check;
        hw_.mac.autoneg_failed = FALSE;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_poll_fiber_serdes_link_generic(&hw_), c.result);
        const uint64_t spent = NowUs() - start;
        EXPECT_GE(spent, 500000u);
        // Fifty waits of 10 ms make 500 ms; the bound rules out a further one.
        EXPECT_LT(spent, 510000u);
        EXPECT_EQ(ReadsOf(kStatus), 50u);
        // The link check runs with the failure flagged.
        EXPECT_EQ(Writes(), (std::vector<Access>{{kSlotCall, kCheckForLink, 1}}));
        EXPECT_EQ(hw_.mac.autoneg_failed, c.failedAfter);
        EXPECT_EQ(Messages(), Named("kevra_poll_fiber_serdes_link_generic", c.messages));
    }
}

// ---- against the model's link part ------------------------------------------------------------------

TEST_F(KevraFlowControlTest, FiberSetUpWaitsForALinkComingUpAfter35Ms) {
    // Instead of fixed register values, the model raises the link by simulated time. Polls at
    // about 11, 21 and 31 ms miss it and the one at 41 ms finds it.
    BindJson(json::parse(R"({"link": {"up_after_us": 35000, "signal": true}})"));
    hw_.phy.media_type = kevra_media_type_fiber;
    hw_.fc.current_mode = kevra_fc_full;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_setup_fiber_serdes_link_generic(&hw_), KEVRA_SUCCESS);
    const uint64_t spent = NowUs() - start;
    EXPECT_GE(spent, 41000u) << "1 ms, then four polls of 10 ms";
    // A fifth poll would reach 51 ms, so the routine must stop at the first one that sees the
    // link.
    EXPECT_LT(spent, 51000u);
    EXPECT_EQ(Messages().back(), "kevra_poll_fiber_serdes_link_generic: Valid Link Found\n");
}

TEST_F(KevraFlowControlTest, A2500HalfDuplexLinkReads2500FullOnlyOnVz125) {
    // The same link gives two answers: kevra_vz125 honours the 2500 indication and reports full
    // whatever the duplex bit says, while kevra_VZ121 ignores it and reports 1000 with the half
    // duplex that the model shows.
    const struct {
        kevra_mac_type type;
        UINT16 speed;
        UINT16 duplex;
    } cases[] = {
        {kevra_vz125, 2500, 2},
        {kevra_VZ121, 1000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        BindJson(json::parse(R"({"link": {"speed": 2500, "full_duplex": false}})"));
        hw_.mac.type = c.type;
        UINT16 speed = 0;
        UINT16 duplex = 0;
        EXPECT_EQ(kevra_get_speed_and_duplex_copper_generic(&hw_, &speed, &duplex), KEVRA_SUCCESS);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(duplex, c.duplex);
    }
}

TEST_F(KevraFlowControlTest, LinkSetUpLeavesTheRegistersAloneWhileFirmwareBlocksThePhyReset) {
    for (const bool blocked : {true, false}) {
        SCOPED_TRACE(blocked);
        BindJson(json{{"link", {{"reset_blocked", blocked}}}});
        // Uses the real reset check in place of ResetBlocked, so the block is found through a
        // register the model answers.
        hw_.phy.ops.check_reset_block = kevra_check_reset_block_generic;
        hw_.fc.requested_mode = kevra_fc_full;
        EXPECT_EQ(kevra_setup_link_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(ReadsOf(0x5820), 1u);
        // The type register is the first flow-control write, so its presence tells whether set-up
        // went past the reset check.
        EXPECT_EQ(WritesTo(kFct), blocked ? std::vector<UINT32>{} : std::vector<UINT32>{0x8808});
        if (blocked) {
            EXPECT_TRUE(Writes().empty());
        }
    }
}

TEST_F(KevraFlowControlTest, EveryRoutineTracesItsEntry) {
    // A usable mode, so the commit and force routines run through and do not stop at a refusal.
    hw_.fc.current_mode = kevra_fc_none;
    UINT16 speed = 0;
    UINT16 duplex = 0;
    // Statuses are ignored, as many routines run here without a useful link. The names must match
    // the logged entry text letter for letter.
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"kevra_set_default_fc_generic", [&] { kevra_set_default_fc_generic(&hw_); }},
        {"kevra_setup_link_generic", [&] { kevra_setup_link_generic(&hw_); }},
        {"kevra_set_fc_watermarks_generic", [&] { kevra_set_fc_watermarks_generic(&hw_); }},
        {"kevra_commit_fc_settings_generic", [&] { kevra_commit_fc_settings_generic(&hw_); }},
        {"kevra_force_mac_fc_generic", [&] { kevra_force_mac_fc_generic(&hw_); }},
        {"kevra_config_fc_after_link_up_generic", [&] { kevra_config_fc_after_link_up_generic(&hw_); }},
        {"kevra_get_speed_and_duplex_copper_generic",
         [&] { kevra_get_speed_and_duplex_copper_generic(&hw_, &speed, &duplex); }},
        {"kevra_get_speed_and_duplex_fiber_serdes_generic",
         [&] { kevra_get_speed_and_duplex_fiber_serdes_generic(&hw_, &speed, &duplex); }},
        {"kevra_check_for_copper_link_generic", [&] { kevra_check_for_copper_link_generic(&hw_); }},
        {"kevra_check_for_fiber_link_generic", [&] { kevra_check_for_fiber_link_generic(&hw_); }},
        {"kevra_check_for_serdes_link_generic", [&] { kevra_check_for_serdes_link_generic(&hw_); }},
        {"kevra_setup_fiber_serdes_link_generic", [&] { kevra_setup_fiber_serdes_link_generic(&hw_); }},
        {"kevra_poll_fiber_serdes_link_generic", [&] { kevra_poll_fiber_serdes_link_generic(&hw_); }},
    };
    for (const auto& c : cases) {
        // Several routines call others that trace as well; with the log emptied, the first line
        // has to be the entry of the one called here.
        SystemLog().clear();
        c.call();
        const auto lines = LogLines();
        // Reading front() of an empty list would be undefined, so a routine that logs nothing has
        // to stop the test here.
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.front().first, kTrace);
        EXPECT_EQ(lines.front().second, std::string("Entering ") + c.name + "\n");
    }
}

}  // namespace
