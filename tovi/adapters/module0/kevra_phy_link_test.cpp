// Copper link set-up against the simulated controller's PHYs: advertisement, autonegotiation and its wait, the link
// poll, forced speed and duplex, each family's link controls and master/slave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_trace.h"

namespace {

// Runs the copper link routines against a simulated controller and checks the PHY writes, the
// order of hook calls, the simulated time and the log messages. BindPhy puts one PHY on the bus
// and empties the logs; AnswerInTurn, called after it, scripts what reads of a register return.
// Scripting works on MDIC: Answer looks up the last command in the access log and replaces the
// data half of the reply. The expected writes and read counts come from the machine's own record,
// so scripted reads are counted too. Hooks in the PHY table find the running test through
// current_.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kMdic = 0x0020;
// Tells a read command from a write; Answer lets writes through unscripted.
constexpr UINT32 kMdicRead = 0x08000000;
// Set in each scripted reply, so that the routine polling MDIC takes the command as finished.
constexpr UINT32 kMdicReady = 0x10000000;
constexpr UINT32 kMdicError = 0x40000000;
// A value in turn that answers the read with the error bit.
constexpr int32_t kFail = -1;

using PhyWrite = std::pair<int, uint16_t>;

// An adapter whose PHY table is filled as a family would: paged M88 or YDK access with counted semaphore calls,
// and commit, reset, the low-power slots and the collision distance as routines noting their calls.
class KevraPhyLinkTest : public kevra_test::GbeAdapterTest {
protected:
    // Fills the generic table before assigning slots, since the assignments are meant to replace
    // its entries. The slots are plain function pointers, so the lambdas cannot capture this and
    // go through current_.
    KevraPhyLinkTest() {
        current_ = this;
        hw_.mac.type = kevra_VZ121;
        hw_.revision_id = 3;
        kevra_init_phy_ops_generic(&hw_);
        hw_.phy.addr = 1;
        hw_.phy.media_type = kevra_media_type_copper;
        hw_.phy.ops.acquire = [](kevra_hw*) {
            ++current_->acquires_;
            return KEVRA_SUCCESS;
        };
        hw_.phy.ops.release = [](kevra_hw*) { ++current_->releases_; };
        // Returns the status member as it stands at the time of the call, so a test can make this
        // hook fail by setting commitStatus_ beforehand.
        hw_.phy.ops.commit = [](kevra_hw*) { return current_->Note("commit", current_->commitStatus_); };
        hw_.phy.ops.reset = [](kevra_hw*) { return current_->Note("reset", current_->resetStatus_); };
        hw_.phy.ops.set_d3_lplu_state = [](kevra_hw*, BOOLEAN active) {
            return current_->Note(active ? "d3 on" : "d3 off", current_->d3Status_);
        };
        hw_.phy.ops.set_d0_lplu_state = [](kevra_hw*, BOOLEAN active) {
            return current_->Note(active ? "d0 on" : "d0 off", current_->d0Status_);
        };
        hw_.phy.ops.force_speed_duplex = [](kevra_hw*) { return current_->Note("force", current_->forceStatus_); };
        // This slot returns nothing, so the status handed to Note is dropped and the call can only
        // be observed, not made to fail.
        hw_.mac.ops.config_collision_dist = [](kevra_hw*) { current_->Note("collision", KEVRA_SUCCESS); };
        UseM88();
    }
    // Clears the pointer so that a hook cannot reach a test object that is gone.
    ~KevraPhyLinkTest() override { current_ = nullptr; }

    void UseM88() {
        hw_.phy.ops.read_reg = kevra_read_phy_reg_m88;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_m88;
    }
    // PhyWrites compares the write slot with this routine to decide whether register 31 is a page
    // select, so the slot must hold exactly this function.
    void UseYdk() {
        hw_.phy.ops.read_reg = kevra_read_phy_reg_ydk;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_ydk;
    }

    // One PHY at address 1 of the given kind with these page-0 registers (and a copper link when given); logs,
    // calls and turns start empty.
    void BindPhy(const std::string& kind, UINT32 id, const std::map<int, uint16_t>& registers = {},
                 const sim::description::json& link = nullptr) {
        sim::description::json regs = sim::description::json::object();
        for (const auto& [reg, value] : registers) regs[std::to_string(reg)] = value;
        sim::description::json phy = {{"address", 1}, {"kind", kind}, {"id", id}, {"registers", regs}};
        // Without a link description the key is left out altogether, and the model uses its own
        // default.
        if (!link.is_null()) phy["link"] = link;
        BindJson({{"phy", {{"phys", sim::description::json::array({phy})}}}});
        calls_.clear();
        turns_.clear();
        // Removes the MDIC hook together with its turns, which is why AnswerInTurn has to follow
        // BindPhy. The status members, the access slots and the hw_ settings are not reset here: a
        // later case in the same test inherits them unless it sets them again.
        scripts_.clear();
        acquires_ = 0;
        releases_ = 0;
    }

    // Reads of one PHY register answered in turn (the last repeating; kFail answers with the error bit). The
    // model still carries out each command; only the answer read from MDIC is replaced.
    void AnswerInTurn(int reg, std::vector<int32_t> values) {
        // Scripting a register again replaces its list and starts from the first value; scripts
        // for other registers stay.
        turns_[reg] = {std::move(values), 0};
        // One hook serves all scripted registers, because every PHY register is read through the
        // same MDIC offset.
        scripts_[kMdic] = [this] { return Answer(); };
    }

    // The PHY register writes the model carried out, in order (page selects of the YDK path left out).
    std::vector<PhyWrite> PhyWrites() const {
        std::vector<PhyWrite> out;
        for (const auto& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
            // Skips reads, and records too short to hold write data that can be decoded.
            if (event.data.size() < 6 || event.data[0] != 'W') continue;
            const int reg = static_cast<int>(event.value);
            // Only the YDK path drops register 31. With the M88 routines in place a write to it
            // stays in the list.
            if (reg == 31 && hw_.phy.ops.write_reg == kevra_write_phy_reg_ydk) continue;
            out.emplace_back(reg, static_cast<uint16_t>(kevra_test::DecodePhyAccessData(event.data).value));
        }
        return out;
    }
    // Counts read commands carried out by the model, not polls of MDIC. A read that is answered
    // with the error bit counts as well.
    size_t PhyReadsOf(int reg) const {
        size_t reads = 0;
        for (const auto& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
            reads += !event.data.empty() && event.data[0] == 'R' && event.value == reg ? 1 : 0;
        }
        return reads;
    }
    // Compares whole messages, with the routine's name in front and the newline at the end, and
    // says nothing about their order.
    bool HasMessage(const std::string& text) {
        const std::vector<std::string> lines = Messages();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // Logs the call as name@count and passes the status back to the hook. For example "commit@2"
    // says that two PHY writes had been carried out when commit was called, which ties the call
    // order to the write list.
    INT32 Note(const std::string& what, INT32 status) {
        // The PHY writes before the call, so a test can place it among them.
        calls_.push_back(what + "@" + std::to_string(PhyWrites().size()));
        return status;
    }

    // Shared by all instances, so hooks report to the test object constructed last; just one may
    // be alive at a time.
    static inline KevraPhyLinkTest* current_ = nullptr;
    std::vector<std::string> calls_;
    int acquires_ = 0;
    int releases_ = 0;
    INT32 commitStatus_ = KEVRA_SUCCESS;
    INT32 resetStatus_ = KEVRA_SUCCESS;
    INT32 d3Status_ = KEVRA_SUCCESS;
    INT32 d0Status_ = KEVRA_SUCCESS;
    INT32 forceStatus_ = KEVRA_SUCCESS;

private:
    struct Turn {
        std::vector<int32_t> values;
        // Number of answers already given. It may run past the end of values and is limited where
        // it is used.
        size_t next;
    };

    // Stands in for a read of MDIC. A command of 0x08210000 has the read bit and names register 1;
    // with 0x0004 as the scripted value the reply is 0x18210004, the command's upper half with the
    // ready bit and the new data.
    UINT32 Answer() {
        // Reads the model in each case, even if the reply is replaced. The live value also answers
        // writes and registers without a script.
        const auto live = static_cast<UINT32>(gbe_->Read(kMdic, 4));
        // Walks back to the latest write of MDIC, the command being answered. The index is one
        // past that entry, so 0 is left to mean that no command was found.
        size_t index = accesses_.size();
        while (index > 0 && !(accesses_[index - 1].kind == 'W' && accesses_[index - 1].offset == kMdic)) --index;
        if (index == 0) return live;
        const UINT32 command = accesses_[index - 1].value;
        // The register number sits in bits 16-20 of the command.
        const auto turn = turns_.find(static_cast<int>((command >> 16) & 0x1F));
        if ((command & kMdicRead) == 0 || turn == turns_.end()) return live;
        // Every read of MDIC after one command sees the same answer.
        if (answered_ != index) {
            // Remembers the command by its place in the log. Without this, a routine polling MDIC
            // several times for one command would use up several turns.
            answered_ = index;
            // Holds on to the last value once the list is used up: {0x0000, 0x0004} answers the
            // third and later reads with 0x0004. The list must have at least one value, as size()
            // - 1 would wrap on an empty one.
            value_ = turn->second.values[std::min(turn->second.next, turn->second.values.size() - 1)];
            ++turn->second.next;
        }
        // Register values fill 16 bits at most, so -1 in the 32-bit list cannot be mistaken for
        // one. The ready bit goes with the error bit, as the command has ended.
        if (value_ == kFail) return command | kMdicReady | kMdicError;
        return (command & 0xFFFF0000u) | kMdicReady | static_cast<uint16_t>(value_);
    }

    std::map<int, Turn> turns_;
    // Zero stands for no command answered yet; a command that was found has an index of at least
    // 1.
    size_t answered_ = 0;
    int32_t value_ = 0;
};

// ---- advertisement and autonegotiation -----------------------------------------------------------

TEST_F(KevraPhyLinkTest, AdvertisementFollowsTheSpeedsAndTheFlowControlMode) {
    // kSetup calls the advertisement step alone and leaves autoneg_advertised as given. kAutoneg
    // calls the whole routine, which first limits the value to the mask and ends with a write of
    // register 0.
    enum Routine { kSetup, kAutoneg };
    const struct {
        const char* name;
        Routine routine;
        UINT16 mask;
        // One bit for each speed and duplex, from 0x01 for 10 half to 0x20 for 1000 full. The
        // lower four become bits 5-8 of register 4: 0x03 gives 0x0060, and with the kept selector
        // bit 0x0001 the write is 0x0061.
        UINT16 advertised;
        // Decides bits 10 and 11 of register 4. Receive pause and full set both, transmit pause
        // sets 11 and clears 10, none clears both. So 0x0401 with transmit pause and 100 full
        // becomes 0x0901.
        UINT32 fc;
        // Held before the call. The cases start with speed or pause bits that must disappear, so a
        // routine that only added bits would be noticed.
        uint16_t reg4;
        uint16_t reg9;
        INT32 status;
        // Writes in order. The list is empty for the bad flow control mode, because both registers
        // are worked out before either is written.
        std::vector<PhyWrite> writes;
        UINT16 advertisedAfter;
        std::vector<std::string> messages;
    } cases[] = {
        {"1000 half alone",
         kSetup,
         0x3F,
         0x10,
         kevra_fc_full,
         0x01E1,
         0x0300,
         0,
         {{4, 0x0C01}, {9, 0x0000}},
         0x10,
         {"kevra_phy_setup_autoneg: autoneg_advertised 10\n",
          "kevra_phy_setup_autoneg: Advertise 1000mb Half duplex request denied!\n",
          "kevra_phy_setup_autoneg: Auto-Neg Advertising c01\n"}},
        {"nothing asked: the whole mask",
         kAutoneg,
         0x2F,
         0,
         kevra_fc_none,
         0x0C01,
         0x0100,
         0,
         {{4, 0x01E1}, {9, 0x0200}, {0, 0x1340}},
         0x2F,
         {"kevra_copper_link_autoneg: Reconfiguring auto-neg advertisement params\n",
          "kevra_phy_setup_autoneg: Advertise 10mb Half duplex\n",
          "kevra_phy_setup_autoneg: Advertise 10mb Full duplex\n",
          "kevra_phy_setup_autoneg: Advertise 100mb Half duplex\n",
          "kevra_phy_setup_autoneg: Advertise 100mb Full duplex\n",
          "kevra_phy_setup_autoneg: Advertise 1000mb Full duplex\n",
          "kevra_copper_link_autoneg: Restarting Auto-Neg\n"}},
        {"receive pause",
         kAutoneg,
         0x2F,
         0x08,
         kevra_fc_rx_pause,
         0x0001,
         0,
         0,
         {{4, 0x0D01}, {9, 0}, {0, 0x1340}},
         0x08,
         {}},
        {"full", kAutoneg, 0x2F, 0x08, kevra_fc_full, 0x0001, 0, 0, {{4, 0x0D01}, {9, 0}, {0, 0x1340}}, 0x08, {}},
        {"transmit pause: asymmetric only",
         kAutoneg,
         0x2F,
         0x08,
         kevra_fc_tx_pause,
         0x0401,
         0,
         0,
         {{4, 0x0901}, {9, 0}, {0, 0x1340}},
         0x08,
         {}},
        {"outside the mask",
         kAutoneg,
         0x0F,
         0x30,
         kevra_fc_none,
         0x0C01,
         0x0200,
         0,
         {{4, 0x01E1}, {0, 0x1340}},
         0x0F,
         {}},
        {"mask without gigabit: register 9 untouched",
         kSetup,
         0x0F,
         0x03,
         kevra_fc_none,
         0x0C01,
         0x0200,
         0,
         {{4, 0x0061}},
         0x03,
         {}},
        {"flow control out of range",
         kAutoneg,
         0x2F,
         0x08,
         static_cast<UINT32>(kevra_fc_default),
         0x0001,
         0,
         KEVRA_ERR_CONFIG,
         {},
         0x08,
         {"kevra_phy_setup_autoneg: Flow control param set incorrectly\n",
          "kevra_copper_link_autoneg: Error Setting up Auto-Negotiation\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Register 0 starts as 0x0140, so the restart shows as 0x1340: bit 12 enables negotiation
        // and bit 9 restarts it, with the other bits kept.
        BindPhy("m88", 0x01410C20, {{0, 0x0140}, {4, c.reg4}, {9, c.reg9}});
        hw_.phy.autoneg_mask = c.mask;
        hw_.phy.autoneg_advertised = c.advertised;
        hw_.phy.autoneg_wait_to_complete = FALSE;
        hw_.fc.current_mode = static_cast<kevra_fc_mode>(c.fc);
        // Starts FALSE, so that TRUE afterwards proves the routine set it and FALSE proves that a
        // failure left it alone.
        hw_.mac.get_link_status = FALSE;
        EXPECT_EQ(c.routine == kSetup ? kevra_phy_setup_autoneg(&hw_) : kevra_copper_link_autoneg(&hw_), c.status);
        EXPECT_EQ(PhyWrites(), c.writes);
        EXPECT_EQ(hw_.phy.autoneg_advertised, c.advertisedAfter);
        // Bit 0x20 of the mask decides whether register 9 is touched at all. With it, the register
        // is read once even when the call later fails on flow control.
        EXPECT_EQ(PhyReadsOf(9), (c.mask & 0x20) != 0 ? 1u : 0u);
        for (const std::string& message : c.messages) EXPECT_TRUE(HasMessage(message)) << message;
        if (c.routine == kAutoneg) {
            EXPECT_EQ(hw_.mac.get_link_status, c.status == 0 ? TRUE : FALSE);
        }
        // The semaphore has to be given back as often as it was taken, on the failing paths too.
        EXPECT_EQ(acquires_, releases_);
    }

    // An unreadable register 4 or 9 ends the advertisement before anything is written.
    for (const int reg : {4, 9}) {
        SCOPED_TRACE(reg);
        BindPhy("m88", 0x01410C20, {{4, 0x01E1}, {9, 0x0300}});
        AnswerInTurn(reg, {kFail});
        hw_.phy.autoneg_mask = 0x2F;
        hw_.phy.autoneg_advertised = 0x2F;
        hw_.fc.current_mode = kevra_fc_full;
        EXPECT_EQ(kevra_phy_setup_autoneg(&hw_), KEVRA_ERR_PHY);
        EXPECT_TRUE(PhyWrites().empty());
    }
}

// Each pass reads register 1 twice and looks at bit 5 of the second value, then waits 100 ms if it
// is clear. In the first case 0x0004 and 0x0024 are the reads of pass two, so one wait and four
// reads are spent. Without completion, 45 passes make 90 reads and 4.5 seconds, and the result is
// still success.
TEST_F(KevraPhyLinkTest, AutonegotiationWaitEndsAtCompletionOrAfterFortyFivePasses) {
    const struct {
        const char* name;
        std::vector<int32_t> status;
        INT32 result;
        size_t reads;
        uint64_t minUs;
        // Leaves some time above the waits for the register accesses themselves, but less than one
        // more pass would take.
        uint64_t maxUs;
        bool errorMessage;
    } cases[] = {
        {"complete at the second pass", {0x0000, 0x0000, 0x0004, 0x0024}, 0, 4, 100000, 110000, false},
        {"never complete", {0x0000}, 0, 90, 4500000, 4550000, false},
        {"second read of a pass fails", {0x0000, 0x0000, 0x0000, kFail}, KEVRA_ERR_PHY, 4, 100000, 110000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindPhy("m88", 0x01410C20);
        AnswerInTurn(1, c.status);
        hw_.phy.autoneg_mask = 0x2F;
        hw_.phy.autoneg_wait_to_complete = TRUE;
        hw_.fc.current_mode = kevra_fc_full;
        hw_.mac.get_link_status = FALSE;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_copper_link_autoneg(&hw_), c.result);
        const uint64_t spent = NowUs() - start;
        EXPECT_GE(spent, c.minUs);
        EXPECT_LT(spent, c.maxUs);
        EXPECT_EQ(PhyReadsOf(1), c.reads);
        // The routine marks the link for checking after the wait, so a read error during the wait
        // leaves the flag FALSE although negotiation was restarted.
        EXPECT_EQ(hw_.mac.get_link_status, c.result == 0 ? TRUE : FALSE);
        EXPECT_EQ(HasMessage("kevra_wait_autoneg: Error while waiting for autoneg to complete\n"), c.errorMessage);
        EXPECT_NE(SystemLog().find("Entering kevra_wait_autoneg\n"), std::string::npos);
    }
}

TEST_F(KevraPhyLinkTest, AutonegotiationWaitsForAPhyCompletingAfterTheRestart) {
    // The model itself completes negotiation 300 ms after the restart, instead of scripted
    // answers. The restart precedes the first pass, so the pass that starts after three waits is
    // the first to see completion.
    BindPhy("m88", 0x01410C20, {{0, 0x0140}}, {{"autoneg_us", 300000}});
    hw_.phy.autoneg_mask = 0x2F;
    hw_.phy.autoneg_wait_to_complete = TRUE;
    hw_.fc.current_mode = kevra_fc_full;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_copper_link_autoneg(&hw_), 0);
    const uint64_t spent = NowUs() - start;
    // Three passes of 100 ms, complete at the fourth.
    EXPECT_GE(spent, 300000u);
    EXPECT_LT(spent, 400000u);
    EXPECT_EQ(PhyReadsOf(1), 8u);
    const std::vector<PhyWrite> writes = PhyWrites();
    ASSERT_EQ(writes.size(), 3u);
    // The restart is the last of the three writes, after the advertisement in registers 4 and 9,
    // so negotiation begins with the new abilities.
    EXPECT_EQ(writes[2], (PhyWrite{0, 0x1340}));

    // The link came up after the last read: the first read of a pass clears the latched indication.
    BOOLEAN link = FALSE;
    EXPECT_EQ(kevra_phy_has_link_generic(&hw_, 1, 0, &link), 0);
    EXPECT_EQ(link, TRUE);
}

// ---- link poll -------------------------------------------------------------------------------------

TEST_F(KevraPhyLinkTest, LinkPollDecidesOnTheSecondReadOfEachPass) {
    // A failed first read costs one interval and the pass goes on to its second read; a failed
    // second read ends the poll with the error. The wait also follows the last unsuccessful pass,
    // so 3 passes of 2000 us take 6000 us and not 4000.
    const struct {
        const char* name;
        std::vector<int32_t> status;
        UINT32 iterations;
        UINT32 intervalUs;
        INT32 result;
        // What the routine leaves in its output. In the failing row it is TRUE beside the error,
        // since the poll stopped before its passes ran out.
        BOOLEAN link;
        size_t reads;
        uint64_t minUs;
    } cases[] = {
        {"link latched low, then up", {0x0000, 0x0004}, 5, 100, 0, TRUE, 2, 0},
        {"first read fails: waits, then the second finds link", {kFail, 0x0004}, 5, 100, 0, TRUE, 2, 100},
        {"never: every pass waits, milliseconds from 1000 us", {0x0000}, 3, 2000, 0, FALSE, 6, 6000},
        {"second read fails", {0x0000, kFail}, 5, 100, KEVRA_ERR_PHY, TRUE, 2, 0},
        {"no passes asked", {0x0004}, 0, 100, 0, FALSE, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindPhy("m88", 0x01410C20);
        AnswerInTurn(1, c.status);
        // Starts as the opposite of the expected answer, so an output left unwritten fails the
        // check.
        BOOLEAN link = c.link ? FALSE : TRUE;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_phy_has_link_generic(&hw_, c.iterations, c.intervalUs, &link), c.result);
        EXPECT_EQ(link, c.link);
        EXPECT_EQ(PhyReadsOf(1), c.reads);
        EXPECT_GE(NowUs() - start, c.minUs);
    }
}

TEST_F(KevraPhyLinkTest, LinkPollWithoutAReadOperationAnswersNoLink) {
    BindPhy("m88", 0x01410C20, {{1, 0x0004}});
    // An empty slot must be noticed before any register access; the initial TRUE below shows that
    // the answer is really written.
    hw_.phy.ops.read_reg = nullptr;
    BOOLEAN link = TRUE;
    EXPECT_EQ(kevra_phy_has_link_generic(&hw_, 10, 10, &link), 0);
    EXPECT_EQ(link, FALSE);
    EXPECT_TRUE(accesses_.empty());
}

// ---- forced speed and duplex -------------------------------------------------------------------------

TEST_F(KevraPhyLinkTest, ForcedModePreparationSetsPhyControlAndCtrl) {
    const struct {
        // Uses the bits of the advertisement mask, one at a time: 0x01 and 0x02 are 10 half and
        // full, 0x04 and 0x08 are 100 half and full.
        UINT8 forced;
        UINT16 control;
        // From 0x321 the old speed bits 8-9, bit 5 and the duplex bit 0 are cleared, and bits 11
        // and 12 are set. Then 100 adds bit 8 and full duplex adds bit 0, giving 0x1901 for 100
        // full.
        UINT32 ctrl;
        const char* duplexMessage;
        const char* speedMessage;
    } cases[] = {
        {0x01, 0x0000, 0x00001800, "Half Duplex", "Forcing 10mb"},
        {0x02, 0x0100, 0x00001801, "Full Duplex", "Forcing 10mb"},
        {0x04, 0x2000, 0x00001900, "Half Duplex", "Forcing 100mb"},
        {0x08, 0x2100, 0x00001901, "Full Duplex", "Forcing 100mb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.forced));
        Bind(R"({"registers": {"0": {"value": "0x00000321"}}})");
        calls_.clear();
        hw_.fc.current_mode = kevra_fc_full;
        hw_.mac.forced_speed_duplex = c.forced;
        UINT16 control = 0x1140;  // autonegotiation, full duplex, 1000
        kevra_phy_force_speed_duplex_setup(&hw_, &control);
        EXPECT_EQ(control, c.control);
        EXPECT_EQ(WritesTo(kCtrl), std::vector<UINT32>{c.ctrl});
        EXPECT_EQ(hw_.fc.current_mode, kevra_fc_none);
        // The count of 0 shows that no PHY register was written: the new control value is only
        // handed back, and the caller writes it.
        EXPECT_EQ(calls_, std::vector<std::string>{"collision@0"});
        EXPECT_EQ(Messages(), (std::vector<std::string>{
                                  std::string("kevra_phy_force_speed_duplex_setup: ") + c.duplexMessage + "\n",
                                  std::string("kevra_phy_force_speed_duplex_setup: ") + c.speedMessage + "\n"}));
    }
}

TEST_F(KevraPhyLinkTest, ForceRoutinesRunTheirFamilyStepAndPollTwiceWithoutLink) {
    const struct {
        const char* name;
        INT32 (*force)(kevra_hw*);
        const char* routine;
        bool ydk;
        std::map<int, uint16_t> registers;
        // Register 0 goes from 0x1140 to 0x2100, which is 100 full without negotiation. Then the
        // family step clears its own bits: 6 and 7 of register 28 for OXU (0x00C5 to 0x0005), 12
        // and 13 of register 18 for YDK (0x3001 to 0x0001). VZ133 has no such step.
        std::vector<PhyWrite> writes;
        std::string familyMessage;
        std::string waiting;
    } cases[] = {
        {"VZ133",
         kevra_phy_force_speed_duplex_VZ133,
         "kevra_phy_force_speed_duplex_VZ133",
         false,
         {{0, 0x1140}},
         {{0, 0x2100}},
         "",
         "kevra_phy_force_speed_duplex_VZ133: Waiting for forced speed/duplex link on VZ133 phy\n"},
        {"OXU",
         kevra_phy_force_speed_duplex_oxu,
         "kevra_phy_force_speed_duplex_oxu",
         false,
         {{0, 0x1140}, {28, 0x00C5}},
         {{0, 0x2100}, {28, 0x0005}},
         "kevra_phy_force_speed_duplex_oxu: OXU PMC: 5\n",
         "kevra_phy_force_speed_duplex_oxu: Waiting for forced speed/duplex link on OXU phy.\n"},
        {"YDK",
         kevra_phy_force_speed_duplex_ydk,
         "kevra_phy_force_speed_duplex_ydk",
         true,
         {{0, 0x1140}, {18, 0x3001}},
         {{0, 0x2100}, {18, 0x0001}},
         "kevra_phy_force_speed_duplex_ydk: YDK PSCR: 1\n",
         "kevra_phy_force_speed_duplex_ydk: Waiting for forced speed/duplex link on YDK phy.\n"},
    };
    for (const auto& c : cases) {
        for (const bool linkUp : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (linkUp ? " with link" : " without link"));
            BindPhy(c.ydk ? "ydk" : "plain", 0x0D5E00D0, c.registers);
            if (c.ydk) {
                UseYdk();
            } else {
                UseM88();
            }
            AnswerInTurn(1, {linkUp ? 0x0004 : 0x0000});
            hw_.mac.forced_speed_duplex = 0x08;
            hw_.phy.autoneg_wait_to_complete = TRUE;
            const uint64_t start = NowUs();
            // A link that does not come up is only logged; the routine still succeeds.
            EXPECT_EQ(c.force(&hw_), 0);
            EXPECT_EQ(PhyWrites(), c.writes);
            EXPECT_EQ(WritesTo(kCtrl).size(), 1u);
            if (!c.familyMessage.empty()) {
                EXPECT_TRUE(HasMessage(c.familyMessage));
            }
            EXPECT_TRUE(HasMessage(c.waiting));
            EXPECT_EQ(HasMessage(std::string(c.routine) + ": Link taking longer than expected.\n"), !linkUp);
            // Two polls of 20 passes 100 ms apart, the second even after link was found.
            EXPECT_EQ(PhyReadsOf(1), linkUp ? 4u : 80u);
            if (!linkUp) {
                EXPECT_GE(NowUs() - start, 4000000u);
            }
        }
    }

    // Without the wait nothing is polled; a failing family read ends the routine after register 0.
    BindPhy("m88", 0x0D5E0050, {{0, 0x1140}});
    hw_.phy.autoneg_wait_to_complete = FALSE;
    hw_.mac.forced_speed_duplex = 0x08;
    AnswerInTurn(28, {kFail});
    EXPECT_EQ(kevra_phy_force_speed_duplex_oxu(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(PhyWrites(), (std::vector<PhyWrite>{{0, 0x2100}}));
    EXPECT_EQ(PhyReadsOf(1), 0u);
}

// Register 16 first loses its crossover bits 5-6 (0x0068 to 0x0008), except on the internal PHY.
// If the first poll finds no link, a first-generation part gets its DSP restarted through
// registers 29 and 30. Registers 20 and 16 are written at the end for that generation, with or
// without link; bit 11 turns 0x0008 into 0x0808.
TEST_F(KevraPhyLinkTest, M88ForceRestartsTheFirstGenerationDspAndRestoresItsClock) {
    const struct {
        const char* name;
        UINT32 id;
        kevra_phy_type type;
        bool linkUp;
        std::vector<PhyWrite> writes;
        // The message is expected from the parts that have no DSP restart. The first generation
        // restarts without logging it.
        bool longer;
    } cases[] = {
        {"first generation without link",
         0x01410C20,
         kevra_phy_m88,
         false,
         {{16, 0x0008}, {0, 0x2100}, {29, 0x001D}, {30, 0x00C1}, {30, 0x0000}, {20, 0x0070}, {16, 0x0808}},
         false},
        {"first generation with link",
         0x01410C20,
         kevra_phy_m88,
         true,
         {{16, 0x0008}, {0, 0x2100}, {20, 0x0070}, {16, 0x0808}},
         false},
        {"second generation without link", 0x01410C90, kevra_phy_m88, false, {{16, 0x0008}, {0, 0x2100}}, true},
        {"internal PHY keeps its crossover", 0x0D5E0010, kevra_phy_vz126, false, {{0, 0x2100}}, true},
        {"another kind on this path", 0x0D5E0090, kevra_phy_VZ134, false, {{16, 0x0008}, {0, 0x2100}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindPhy("m88", c.id, {{0, 0x1140}, {16, 0x0068}});
        AnswerInTurn(1, {c.linkUp ? 0x0004 : 0x0000});
        // The generation is told by the identifier and not by the type: 0x01410C20 and 0x01410C90
        // are both kevra_phy_m88 here but expect different writes.
        hw_.phy.id = c.id;
        hw_.phy.type = c.type;
        hw_.mac.forced_speed_duplex = 0x08;
        hw_.phy.autoneg_wait_to_complete = TRUE;
        EXPECT_EQ(kevra_phy_force_speed_duplex_m88(&hw_), 0);
        EXPECT_EQ(PhyWrites(), c.writes);
        // Number of PHY writes done once register 0 is written: one for the internal PHY, which
        // skips register 16, otherwise two. The collision hook runs before that write and commit
        // directly after it.
        const size_t afterControl = c.type == kevra_phy_vz126 ? 1 : 2;
        EXPECT_EQ(calls_, (std::vector<std::string>{"collision@" + std::to_string(afterControl - 1),
                                                    "commit@" + std::to_string(afterControl)}));
        EXPECT_TRUE(HasMessage("kevra_phy_force_speed_duplex_m88: Waiting for forced speed/duplex link on M88 phy.\n"));
        EXPECT_EQ(HasMessage("kevra_phy_force_speed_duplex_m88: Link taking longer than expected.\n"), c.longer);
        EXPECT_EQ(HasMessage("kevra_phy_force_speed_duplex_m88: M88KEVRA PSCR: 8\n"), c.type != kevra_phy_vz126);
        EXPECT_EQ(PhyReadsOf(1), c.linkUp ? 4u : 80u);
    }

    // A failing commit ends the routine before any poll.
    BindPhy("m88", 0x01410C20, {{0, 0x1140}});
    hw_.phy.type = kevra_phy_m88;
    hw_.phy.autoneg_wait_to_complete = TRUE;
    commitStatus_ = KEVRA_ERR_PHY;
    EXPECT_EQ(kevra_phy_force_speed_duplex_m88(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(PhyReadsOf(1), 0u);
}

// ---- generic copper set-up -------------------------------------------------------------------------

TEST_F(KevraPhyLinkTest, GenericCopperSetupForcesOrNegotiatesThenChecksLink) {
    // Forced, no link: the force slot, ten quick polls, no MAC finish.
    BindPhy("m88", 0x01410C20);
    hw_.mac.autoneg = FALSE;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_setup_copper_link_generic(&hw_), 0);
    EXPECT_GE(NowUs() - start, 100u);
    // Ten passes of two reads; with 10 us after each pass this also explains the 100 us above.
    EXPECT_EQ(PhyReadsOf(1), 20u);
    EXPECT_EQ(calls_, std::vector<std::string>{"force@0"});
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_setup_copper_link_generic: Forcing Speed and Duplex\n",
                                                    "kevra_setup_copper_link_generic: Unable to establish link!!!\n"}));

    // Forced, failing.
    BindPhy("m88", 0x01410C20);
    forceStatus_ = KEVRA_ERR_PHY;
    EXPECT_EQ(kevra_setup_copper_link_generic(&hw_), KEVRA_ERR_PHY);
    EXPECT_TRUE(HasMessage("kevra_setup_copper_link_generic: Error Forcing Speed and Duplex\n"));
    EXPECT_EQ(PhyReadsOf(1), 0u);
    // BindPhy leaves the status members alone, so the failure must be taken back by hand before
    // the next step.
    forceStatus_ = KEVRA_SUCCESS;

    // Forced with link: the collision distance, then flow control forced on the MAC from the mode.
    BindPhy("m88", 0x01410C20, {{1, 0x0004}});
    hw_.fc.current_mode = kevra_fc_none;
    EXPECT_EQ(kevra_setup_copper_link_generic(&hw_), 0);
    EXPECT_TRUE(HasMessage("kevra_setup_copper_link_generic: Valid link established!!!\n"));
    // Asserts the length because two entries are read next. It is a lower bound, as this part of
    // the test checks only the first two calls.
    ASSERT_GE(calls_.size(), 2u);
    EXPECT_EQ(calls_[0], "force@0");
    EXPECT_EQ(calls_[1], "collision@0");

    // Negotiated: advertisement, restart and the link check; a failing restart ends it.
    BindPhy("m88", 0x01410C20, {{0, 0x0140}});
    // Register 0 is read after registers 4 and 9 have been written, so this failure leaves the new
    // advertisement in the PHY without a restart.
    AnswerInTurn(0, {kFail});
    hw_.mac.autoneg = TRUE;
    hw_.phy.autoneg_mask = 0x2F;
    EXPECT_EQ(kevra_setup_copper_link_generic(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(PhyWrites(), (std::vector<PhyWrite>{{4, 0x01E0}, {9, 0x0200}}));
    EXPECT_EQ(PhyReadsOf(1), 0u);
}

// ---- family link set-up ------------------------------------------------------------------------------

TEST_F(KevraPhyLinkTest, YdkSetupTurnsSmartSpeedOffForGigabitAloneBeforeMasterSlave) {
    BindPhy("ydk", 0x0D5E0150, {{16, 0x0085}, {18, 0x2001}, {9, 0x1A00}});
    UseYdk();
    hw_.phy.type = kevra_phy_ydk;
    hw_.mac.autoneg = TRUE;
    // Gigabit full as the only advertised speed is what makes the routine clear bit 7 of register
    // 16 (0x0085 to 0x0005) and bit 12 of register 9 (0x1A00 to 0x0A00). Forcing master then sets
    // bit 12 again, hence two writes of register 9.
    hw_.phy.autoneg_advertised = 0x20;
    hw_.phy.mdix = 0;
    hw_.phy.ms_type = kevra_ms_force_master;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_copper_link_setup_ydk(&hw_), 0);
    // The routine waits 100 ms after the PHY reset before it goes on.
    EXPECT_GE(NowUs() - start, 100000u);
    EXPECT_EQ(PhyWrites(), (std::vector<PhyWrite>{{18, 0x3001}, {16, 0x0005}, {9, 0x0A00}, {9, 0x1A00}}));
    // The reset and both low-power calls come before the first register write.
    EXPECT_EQ(calls_, (std::vector<std::string>{"reset@0", "d3 off@0", "d0 off@0"}));
    // Bit 12 was cleared just before, so the PHY is found automatic.
    EXPECT_EQ(hw_.phy.original_ms_type, kevra_ms_auto);
    EXPECT_EQ(acquires_, releases_);

    const struct {
        const char* name;
        // Works on bits 12 and 13 of register 18, which starts as 0x2001: 1 clears both (0x0001),
        // 2 leaves only 13 (0x2001), and 0 sets 12 and keeps 13 (0x3001).
        UINT8 mdix;
        BOOLEAN autoneg;
        UINT16 advertised;
        // Only kevra_phy_ydk goes through the low-power slots; kevra_phy_ydk_2 is expected to call
        // reset alone.
        kevra_phy_type type;
        std::vector<PhyWrite> writes;
        std::vector<std::string> calls;
    } cases[] = {
        {"MDI only, forced", 1, FALSE, 0x2F, kevra_phy_ydk, {{18, 0x0001}}, {"reset@0", "d3 off@0", "d0 off@0"}},
        {"MDI-X only, forced", 2, FALSE, 0x2F, kevra_phy_ydk, {{18, 0x2001}}, {"reset@0", "d3 off@0", "d0 off@0"}},
        {"automatic, all speeds", 0, TRUE, 0x2F, kevra_phy_ydk_2, {{18, 0x3001}, {9, 0x1A00}}, {"reset@0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindPhy("ydk", 0x0D5E0150, {{16, 0x0085}, {18, 0x2001}, {9, 0x1A00}});
        hw_.phy.type = c.type;
        hw_.phy.mdix = c.mdix;
        hw_.mac.autoneg = c.autoneg;
        hw_.phy.autoneg_advertised = c.advertised;
        // With this mode register 9 is written back as it was, so the automatic case still shows a
        // write of 0x1A00. The forced cases do not reach register 9.
        hw_.phy.ms_type = kevra_ms_hw_default;
        EXPECT_EQ(kevra_copper_link_setup_ydk(&hw_), 0);
        EXPECT_EQ(PhyWrites(), c.writes);
        EXPECT_EQ(calls_, c.calls);
    }

    // Each failing step is returned with its message; a disabled reset touches nothing.
    const struct {
        // Points at a status member of this test, which is set for one round and put back at its
        // end.
        INT32* status;
        const char* message;
    } failures[] = {
        {&resetStatus_, "kevra_copper_link_setup_ydk: Error resetting the PHY.\n"},
        {&d3Status_, "kevra_copper_link_setup_ydk: Error Disabling LPLU D3\n"},
        {&d0Status_, "kevra_copper_link_setup_ydk: Error Disabling LPLU D0\n"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.message);
        BindPhy("ydk", 0x0D5E0150);
        hw_.phy.type = kevra_phy_ydk;
        *f.status = KEVRA_ERR_PHY;
        EXPECT_EQ(kevra_copper_link_setup_ydk(&hw_), KEVRA_ERR_PHY);
        EXPECT_EQ(Messages(), std::vector<std::string>{f.message});
        EXPECT_TRUE(PhyWrites().empty());
        *f.status = KEVRA_SUCCESS;
    }
    BindPhy("ydk", 0x0D5E0150);
    hw_.phy.reset_disable = TRUE;
    EXPECT_EQ(kevra_copper_link_setup_ydk(&hw_), 0);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(accesses_.empty());
}

TEST_F(KevraPhyLinkTest, M88SetupsWriteCrossoverAndPolarity) {
    enum Generation { kFirst, kSecond };
    const struct {
        Generation generation;
        UINT32 id;
        UINT8 mdix;
        BOOLEAN noPolarityCorrection;
        // The expected register 16 without bit 13. The first generation keeps that bit from the
        // starting 0x2062, so the check adds 0x2000; the second clears it. For example mdix 1
        // clears bits 1, 5 and 6 and sets 11, so the first generation writes 0x2800.
        uint16_t written;
    } cases[] = {
        // first generation: bit 11 set, crossover in bits 5-6, polarity in bit 1
        {kFirst, 0x01410C20, 0, FALSE, 0x0860},
        {kFirst, 0x01410C20, 1, FALSE, 0x0800},
        {kFirst, 0x01410C20, 2, TRUE, 0x0822},
        {kFirst, 0x01410C20, 3, FALSE, 0x0840},
        // second generation: bits 11, 12 and 14 set, 13 clear
        {kSecond, 0x01410DC0, 0, FALSE, 0x5860},
        {kSecond, 0x01410DC0, 1, TRUE, 0x5802},
        {kSecond, 0x01410DC0, 2, FALSE, 0x5820},
        {kSecond, 0x01410DC0, 3, FALSE, 0x5840},
        {kSecond, 0x01410C90, 3, FALSE, 0x5860},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.generation == kFirst ? "first " : "second ") << std::hex << c.id
                                        << " mdix " << int{c.mdix});
        BindPhy("m88", c.id, {{16, 0x2062}, {20, 0x0E00}});
        hw_.phy.id = c.id;
        hw_.phy.type = kevra_phy_m88;
        // Revisions below 4 of the first generation may also rewrite register 20. Revision 4 keeps
        // this test to the single write of register 16.
        hw_.phy.revision = 4;
        hw_.phy.mdix = c.mdix;
        hw_.phy.disable_polarity_correction = c.noPolarityCorrection;
        if (c.generation == kFirst) {
            EXPECT_EQ(kevra_copper_link_setup_m88(&hw_), 0);
            EXPECT_EQ(PhyWrites(), (std::vector<PhyWrite>{{16, static_cast<uint16_t>(c.written | 0x2000)}}));
        } else {
            EXPECT_EQ(kevra_copper_link_setup_m88_gen2(&hw_), 0);
            EXPECT_EQ(PhyWrites(), (std::vector<PhyWrite>{{16, c.written}}));
        }
        EXPECT_EQ(calls_, std::vector<std::string>{"commit@1"});
    }
}

TEST_F(KevraPhyLinkTest, M88SetupPerKindAndRevision) {
    const struct {
        const char* name;
        INT32 (*setup)(kevra_hw*);
        UINT32 id;
        kevra_phy_type type;
        // Selects the register 20 values. From 0x0B1C, revision 2 of 0x01410CC0 clears bits 9-10
        // and keeps 11, and revision 3 of another part clears 9-11. Both also set bits 5 and 6,
        // giving 0x097C and 0x017C.
        UINT32 revision;
        std::vector<PhyWrite> writes;
        std::vector<std::string> calls;
    } cases[] = {
        {"0x01410CC0 revision 2: 20 bits 9-10 clear, 11 set",
         kevra_copper_link_setup_m88,
         0x01410CC0,
         kevra_phy_m88,
         2,
         {{16, 0x0860}, {20, 0x097C}},
         {"commit@2"}},
        {"revision 3 of another: 20 bits 9-11 clear, 8 set",
         kevra_copper_link_setup_m88,
         0x01410C20,
         kevra_phy_m88,
         3,
         {{16, 0x0860}, {20, 0x017C}},
         {"commit@2"}},
        {"wy: bit 11 set after the crossover",
         kevra_copper_link_setup_m88,
         0x0D5E0030,
         kevra_phy_wy,
         0,
         {{16, 0x0860}},
         {"commit@1"}},
        {"wy second part: bit 11 off and committed first, then the debug writes",
         kevra_copper_link_setup_m88,
         0x0D5E0040,
         kevra_phy_wy,
         0,
         {{16, 0x0060}, {16, 0x0860}, {29, 0x0003}, {30, 0x0000}},
         {"commit@1", "commit@4"}},
        {"VZ134: 20 bit 5 set, 2-4 clear after the commit",
         kevra_copper_link_setup_m88,
         0x0D5E0090,
         kevra_phy_VZ134,
         0,
         {{16, 0x0860}, {20, 0x0B20}},
         {"commit@1"}},
        {"internal PHY: master/slave after the commit",
         kevra_copper_link_setup_m88_gen2,
         0x0D5E0010,
         kevra_phy_vz126,
         0,
         {{16, 0x5860}, {9, 0x0B00}},
         {"commit@1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindPhy("m88", c.id, {{16, 0x0000}, {20, 0x0B1C}, {9, 0x1B00}});
        hw_.phy.id = c.id;
        hw_.phy.type = c.type;
        hw_.phy.revision = c.revision;
        // Matters to the internal PHY alone, where bit 12 of register 9 is cleared (0x1B00 to
        // 0x0B00). The other rows list no write of register 9, so they would fail if this step ran
        // for them.
        hw_.phy.ms_type = kevra_ms_auto;
        EXPECT_EQ(c.setup(&hw_), 0);
        EXPECT_EQ(PhyWrites(), c.writes);
        EXPECT_EQ(calls_, c.calls);
    }

    // A failing commit is returned with its message; a disabled reset reads nothing.
    for (INT32 (*setup)(kevra_hw*) : {kevra_copper_link_setup_m88, kevra_copper_link_setup_m88_gen2}) {
        BindPhy("m88", 0x01410C20);
        hw_.phy.type = kevra_phy_m88;
        hw_.phy.revision = 4;
        commitStatus_ = KEVRA_ERR_PHY;
        EXPECT_EQ(setup(&hw_), KEVRA_ERR_PHY);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages()[0].find(": Error committing the PHY changes\n"), std::string::npos);
        // Restored by hand so that the second routine in the loop starts with a commit that
        // succeeds until it is told to fail.
        commitStatus_ = KEVRA_SUCCESS;
        BindPhy("m88", 0x01410C20);
        hw_.phy.reset_disable = TRUE;
        EXPECT_EQ(setup(&hw_), 0);
        EXPECT_TRUE(accesses_.empty());
        // Left TRUE, this would make the second routine return at once and miss its failing
        // commit.
        hw_.phy.reset_disable = FALSE;
    }
}

TEST_F(KevraPhyLinkTest, Vz133StyleSetupPerKindAndCrossover) {
    const struct {
        kevra_phy_type type;
        UINT8 mdix;
        // In the second row register 22 gains bits 10 and 11 (0x0001 to 0x0C01) and register 18
        // loses its crossover bits 9-10 (0x0601 to 0x0001). Mode 2 sets bit 9 instead, and 0 and 3
        // both set bit 10.
        std::vector<PhyWrite> writes;
        std::vector<std::string> calls;
    } cases[] = {
        {kevra_phy_VZ133, 0, {{22, 0x8C01}, {18, 0x0401}, {9, 0x0300}}, {}},
        {kevra_phy_VZ135, 1, {{22, 0x0C01}, {18, 0x0001}, {9, 0x0300}}, {}},
        {kevra_phy_vz131, 2, {{22, 0x0C01}, {18, 0x0201}, {9, 0x0300}}, {}},
        {kevra_phy_VZ123, 3, {{22, 0x8C01}, {18, 0x0401}, {9, 0x0300}}, {"reset@0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.type << " mdix " << int{c.mdix});
        BindPhy("plain", 0x0D5E00D0, {{22, 0x0001}, {18, 0x0601}, {9, 0x1300}});
        hw_.phy.type = c.type;
        hw_.phy.mdix = c.mdix;
        hw_.phy.ms_type = kevra_ms_auto;
        EXPECT_EQ(kevra_copper_link_setup_VZ133(&hw_), 0);
        EXPECT_EQ(PhyWrites(), c.writes);
        EXPECT_EQ(calls_, c.calls);
        // Register 9 held 0x1300, with bit 12 set and bit 11 clear, which reads as forced slave.
        // The value is recorded before automatic mode clears bit 12 and writes 0x0300.
        EXPECT_EQ(hw_.phy.original_ms_type, kevra_ms_force_slave);
    }

    BindPhy("m88", 0x0D5E0130);
    hw_.phy.type = kevra_phy_VZ123;
    resetStatus_ = KEVRA_ERR_PHY;
    EXPECT_EQ(kevra_copper_link_setup_VZ133(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_copper_link_setup_VZ133: Error resetting the PHY.\n"});
    EXPECT_TRUE(PhyWrites().empty());
}

// Forcing slave sets bit 12 and clears 11, so 0x1A00 becomes 0x1200; forcing master sets both.
// Automatic clears bit 12 alone, so 0x1A00 becomes 0x0A00 with bit 11 left over, and the third row
// shows that such a value is found as automatic.
TEST_F(KevraPhyLinkTest, MasterSlaveRecordsWhatThePhyHeldAndWritesTheMode) {
    const struct {
        uint16_t held;
        kevra_ms_type found;
        kevra_ms_type mode;
        uint16_t written;
    } cases[] = {
        {0x1A00, kevra_ms_force_master, kevra_ms_force_slave, 0x1200},
        {0x1200, kevra_ms_force_slave, kevra_ms_force_master, 0x1A00},
        {0x0A00, kevra_ms_auto, kevra_ms_force_slave, 0x1200},
        {0x1A00, kevra_ms_force_master, kevra_ms_auto, 0x0A00},
        {0x1200, kevra_ms_force_slave, kevra_ms_hw_default, 0x1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.held << " mode " << std::dec << c.mode);
        BindPhy("m88", 0x01410C20, {{9, c.held}});
        hw_.phy.ms_type = c.mode;
        // Starts with a mode that none of the rows expects to find, so the routine has to store
        // its own finding each time.
        hw_.phy.original_ms_type = kevra_ms_hw_default;
        EXPECT_EQ(kevra_set_master_slave_mode(&hw_), 0);
        EXPECT_EQ(hw_.phy.original_ms_type, c.found);
        EXPECT_EQ(PhyWrites(), (std::vector<PhyWrite>{{9, c.written}}));
    }

    BindPhy("m88", 0x01410C20);
    AnswerInTurn(9, {kFail});
    EXPECT_EQ(kevra_set_master_slave_mode(&hw_), KEVRA_ERR_PHY);
    EXPECT_TRUE(PhyWrites().empty());
}

}  // namespace
