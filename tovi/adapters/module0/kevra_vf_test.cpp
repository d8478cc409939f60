// The virtual function's MAC against a scripted physical function: the mailbox slots are test doubles that record
// every request and answer from a script, and the VF's own registers (CTRL, STATUS) are the simulated controller's.
#include "tovi/adapters/module0/kevra_vf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"

namespace {

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;

using Words = std::vector<UINT32>;

// Fixture whose mailbox slots are static functions that log each call in calls_ and answer from
// replies_, writeStatus_ and resetChecks_. A test fills those fields, calls one VF operation, then
// checks the calls, the registers touched and the state left in hw_.
class KevraVfTest : public kevra_test::GbeAdapterTest {
protected:
    // One call of a mailbox slot: the words a write carried, or the count a read asked for.
    struct Call {
        std::string slot;
        Words words;
        UINT16 size = 0;
        // Simulated time of the call; the reset tests subtract two of these to prove that a delay
        // took place.
        uint64_t atUs = 0;
    };

    KevraVfTest() {
        // Set before a slot can be called, because the static doubles find their fixture only
        // through this pointer.
        current_ = this;
        Bind("{}");
        hw_.mac.type = kevra_vfadapt;
        // The generic initialisers run first and InstallPf last, so that the doubles are what
        // remains in the slots they share.
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_phy_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        kevra_init_mbx_ops_generic(&hw_);
        hw_.mac.mta_reg_count = 128;
        hw_.mbx.size = 16;
        // Starts as if a reset had already succeeded; tests that concern the time before a reset
        // set this to 0 themselves.
        hw_.mbx.timeout = KEVRA_VF_MBX_TIMEOUT;
        InstallPf();
    }
    ~KevraVfTest() override { current_ = nullptr; }

    void InstallPf() {
        // Replaces the four slots that the VF code calls; the others keep what the generic
        // initialiser gave them.
        kevra_mbx_operations& ops = hw_.mbx.ops;
        ops.write_posted = WritePosted;
        ops.read_posted = ReadPosted;
        ops.check_for_rst = CheckForRst;
        ops.read = Read;
    }

    // Static, since a slot is a plain function pointer with no room for a fixture. The call is
    // logged before the status is returned, so a write made to fail still shows its words.
    static INT32 WritePosted(kevra_hw*, UINT32* msg, UINT16 size, UINT16 mbx_id) {
        EXPECT_EQ(mbx_id, 0);
        current_->calls_.push_back({"write_posted", Words(msg, msg + size), size, current_->NowUs()});
        return current_->writeStatus_;
    }
    static INT32 ReadPosted(kevra_hw*, UINT32* msg, UINT16 size, UINT16 mbx_id) {
        EXPECT_EQ(mbx_id, 0);
        // A read has no words to log, so only the size asked for is kept.
        current_->calls_.push_back({"read_posted", {}, size, current_->NowUs()});
        return current_->Answer(msg, size);
    }
    static INT32 Read(kevra_hw*, UINT32* msg, UINT16 size, UINT16 mbx_id) {
        EXPECT_EQ(mbx_id, 0);
        // Logged under its own name so that a test can tell this immediate read from a posted one,
        // which the link check must not use.
        current_->calls_.push_back({"read", {}, size, current_->NowUs()});
        return current_->Answer(msg, size);
    }
    static INT32 CheckForRst(kevra_hw*, UINT16 mbx_id) {
        EXPECT_EQ(mbx_id, 0);
        current_->calls_.push_back({"check_for_rst", {}, 0, current_->NowUs()});
        // Follows the check slots' convention: success means a reset is shown. Each such answer
        // uses up one of resetChecks_, and at 0 the reset is over.
        if (current_->resetChecks_ == 0) return KEVRA_ERR_MBX;
        --current_->resetChecks_;
        return KEVRA_SUCCESS;
    }
    // The next scripted reply, its words up to `size`; none left: no message.
    INT32 Answer(UINT32* msg, UINT16 size) {
        if (replies_.empty()) return KEVRA_ERR_MBX;
        const Words reply = replies_.front();
        replies_.pop_front();
        // Copies no more than the caller asked for and no more than the script holds; with a
        // shorter reply, the rest of the caller's buffer keeps its old words.
        std::copy_n(reply.begin(), std::min<size_t>(size, reply.size()), msg);
        return KEVRA_SUCCESS;
    }

    // Reduces the log to slot names, so that one comparison checks both which slots were called
    // and in which order.
    std::vector<std::string> Slots() const {
        std::vector<std::string> slots;
        for (const Call& call : calls_) slots.push_back(call.slot);
        return slots;
    }
    std::vector<Call> CallsOf(const std::string& slot) const {
        std::vector<Call> found;
        std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
                     [&](const Call& call) { return call.slot == slot; });
        return found;
    }
    // Clears the log between table rows. The script fields are not reset here, so a row may set
    // its replies before or after this call, but leftovers from an earlier row must be replaced by
    // the test.
    void ForgetAll() {
        Forget();
        calls_.clear();
    }

    // One fixture at a time: the constructor sets it and the destructor clears it.
    static inline KevraVfTest* current_ = nullptr;
    std::vector<Call> calls_;
    // Used up from the front, one entry for each read of either kind.
    std::deque<Words> replies_;
    // Returned by every posted write until a test changes it.
    INT32 writeStatus_ = KEVRA_SUCCESS;
    // How many more reset checks show a reset.
    UINT32 resetChecks_ = 0;
    // Gives hw_addr something to point at in the set-up test, which expects no register access.
    UINT8 mapped_[4] = {};
};

using Address = std::array<UINT8, 6>;

// Turns a raw array into a type that compares by content; two built-in arrays would not. The
// reference parameter accepts only arrays of exactly six bytes.
Address AddrOf(const UINT8 (&bytes)[6]) {
    Address address{};
    std::copy_n(bytes, 6, address.begin());
    return address;
}

// ---- set-up --------------------------------------------------------------------------------------

TEST_F(KevraVfTest, SetUpFillsTheVfTablesForBothVfTypes) {
    struct Row {
        UINT16 deviceId;
        kevra_mac_type type;
    };
    // Two device ids for each of the two VF types; they must end in the same tables and differ
    // only in mac.type.
    const Row rows[] = {
        {KEVRA_DEV_ID_VFADAPT_0, kevra_vfadapt},
        {KEVRA_DEV_ID_VFADAPT_1, kevra_vfadapt},
        {KEVRA_DEV_ID_VFADAPT_VZ124_0, kevra_vfadapt_vz124},
        {KEVRA_DEV_ID_VFADAPT_VZ124_1, kevra_vfadapt_vz124},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.deviceId);
        // A fresh structure for each row, so that pointers filled by the row before cannot make
        // this one pass.
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.hw_addr = mapped_;
        hw_.device_id = row.deviceId;
        // These start with the opposite of what set-up must leave, so the checks below prove a
        // write and not just a zeroed structure.
        hw_.mac.asf_firmware_present = TRUE;
        hw_.mac.arc_subsystem_valid = TRUE;
        hw_.mac.adaptive_ifs = TRUE;
        hw_.phy.media_type = kevra_media_type_copper;
        // Non-zero on purpose, like the statistics below: the mailbox's set-up has to bring both
        // back to 0.
        hw_.mbx.timeout = 7;
        hw_.mbx.stats.msgs_rx = 3;
        ForgetAll();
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, TRUE), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.type, row.type);
        // The init_params slots come from kevra_init_function_pointers_vf; the operations checked
        // further down show that those initialisers were also run.
        EXPECT_EQ(hw_.mac.ops.init_params, &kevra_init_mac_params_vf);
        EXPECT_EQ(hw_.nvm.ops.init_params, &kevra_init_nvm_params_vf);
        EXPECT_EQ(hw_.phy.ops.init_params, &kevra_init_phy_params_vf);
        EXPECT_EQ(hw_.mbx.ops.init_params, &kevra_init_mbx_params_vf);

        EXPECT_EQ(hw_.phy.media_type, kevra_media_type_unknown);
        EXPECT_FALSE(hw_.mac.asf_firmware_present);
        EXPECT_FALSE(hw_.mac.arc_subsystem_valid);
        EXPECT_FALSE(hw_.mac.adaptive_ifs);
        EXPECT_EQ(hw_.mac.mta_reg_count, 128);
        EXPECT_EQ(hw_.mac.rar_entry_count, 1);
        const kevra_mac_operations& mac = hw_.mac.ops;
        EXPECT_EQ(mac.setup_link, &kevra_setup_link_vf);
        EXPECT_EQ(mac.get_bus_info, &kevra_get_bus_info_pcie_vf);
        EXPECT_EQ(mac.reset_hw, &kevra_reset_hw_vf);
        EXPECT_EQ(mac.init_hw, &kevra_init_hw_vf);
        EXPECT_EQ(mac.check_for_link, &kevra_check_for_link_vf);
        EXPECT_EQ(mac.get_link_up_info, &kevra_get_link_up_info_vf);
        EXPECT_EQ(mac.update_mc_addr_list, &kevra_update_mc_addr_list_vf);
        EXPECT_EQ(mac.rar_set, &kevra_rar_set_vf);
        EXPECT_EQ(mac.read_mac_addr, &kevra_read_mac_addr_vf);

        EXPECT_EQ(hw_.nvm.type, kevra_nvm_none);
        EXPECT_EQ(hw_.nvm.ops.acquire, &kevra_acquire_vf);
        EXPECT_EQ(hw_.nvm.ops.release, &kevra_release_vf);
        EXPECT_EQ(hw_.phy.type, kevra_phy_vf);
        EXPECT_EQ(hw_.phy.ops.acquire, &kevra_acquire_vf);
        EXPECT_EQ(hw_.phy.ops.release, &kevra_release_vf);

        // The VF side's mailbox settings: posted operations off until a reset answers.
        EXPECT_EQ(hw_.mbx.timeout, 0u);
        EXPECT_EQ(hw_.mbx.usec_delay, 500u);
        EXPECT_EQ(hw_.mbx.size, 16);
        EXPECT_EQ(hw_.mbx.stats.msgs_rx, 0u);
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(accesses_.empty()) << "set-up touches no register";
    }
}

TEST_F(KevraVfTest, TheVfOwnsNoLockAndTakesItsAddressAndBusFromSoftware) {
    EXPECT_EQ(kevra_acquire_vf(&hw_), KEVRA_ERR_PHY);
    kevra_release_vf(&hw_);

    // Values other than the expected ones, so that the call has to change both fields.
    hw_.bus.speed = kevra_bus_speed_33;
    hw_.bus.type = kevra_bus_type_pci;
    EXPECT_EQ(kevra_get_bus_info_pcie_vf(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.bus.speed, kevra_bus_speed_2500);
    EXPECT_EQ(hw_.bus.type, kevra_bus_type_reserved);

    const UINT8 perm[6] = {0x02, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4};
    std::copy_n(perm, 6, hw_.mac.perm_addr);
    EXPECT_EQ(kevra_read_mac_addr_vf(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(AddrOf(hw_.mac.addr), AddrOf(perm));
    EXPECT_EQ(kevra_setup_link_vf(&hw_), KEVRA_SUCCESS);
    // None of these calls reaches a register or the mailbox: the bus values are fixed and the
    // address is copied from perm_addr.
    EXPECT_TRUE(accesses_.empty());
    EXPECT_TRUE(calls_.empty());
}

// ---- reset ---------------------------------------------------------------------------------------

TEST_F(KevraVfTest, ResetTakesThePermanentAddressOnlyFromAnAcknowledgedResetReply) {
    // What perm_addr must still hold after a reply that does not count.
    const UINT8 before[6] = {0x02, 0x01, 0x01, 0x01, 0x01, 0x01};
    struct Row {
        const char* name;
        std::optional<Words> reply;
        INT32 status;
        Address perm;
    };
    // Word 1 of 0x44332211 unpacks to 11 22 33 44. In the first row the 0xABCD above 0x6655 must
    // vanish, leaving 55 66. The third row's 0xA0000001 has both acknowledge and clear to send,
    // which the exact comparison refuses.
    const Row rows[] = {
        {"acknowledged",
         Words{0x80000001, 0x44332211, 0xABCD6655},
         KEVRA_SUCCESS,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {"refused", Words{0x40000001, 0x44332211, 0x00006655}, KEVRA_ERR_MAC_INIT, AddrOf(before)},
        {"acknowledged with clear to send", Words{0xA0000001, 0x44332211, 0x00006655}, KEVRA_ERR_MAC_INIT,
         AddrOf(before)},
        {"acknowledging another type", Words{0x80000002, 0x44332211, 0x00006655}, KEVRA_ERR_MAC_INIT, AddrOf(before)},
        {"no reply", std::nullopt, KEVRA_ERR_MBX, AddrOf(before)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Put back for each row, because the acknowledged one overwrites it.
        std::copy_n(before, 6, hw_.mac.perm_addr);
        hw_.mbx.timeout = 0;
        replies_.clear();
        if (row.reply) replies_.push_back(*row.reply);
        // One check shows the reset and the next does not, which gives the two check_for_rst calls
        // expected below.
        resetChecks_ = 1;
        scripts_[kCtrl] = [] { return 0x00000241u; };
        ForgetAll();

        EXPECT_EQ(kevra_reset_hw_vf(&hw_), row.status);
        EXPECT_EQ(AddrOf(hw_.mac.perm_addr), row.perm);
        EXPECT_EQ(hw_.mbx.timeout, 2000u) << "posted operations are on once the reset is over";
        // Bit 26 is added to the value read, 0x241, and the other bits are written back as they
        // were.
        EXPECT_EQ(WritesTo(kCtrl), Words{0x04000241});
        EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_reset_hw_vf: Issuing a function level reset to MAC\n"});
        ASSERT_EQ(Slots(), (std::vector<std::string>{"check_for_rst", "check_for_rst", "write_posted", "read_posted"}));
        // The reset request is a single word with no argument.
        EXPECT_EQ(calls_[2].words, Words{0x00000001});
        // Word 0 and the two address words.
        EXPECT_EQ(calls_[3].size, 3);
        EXPECT_GE(calls_[3].atUs - calls_[2].atUs, 10000u) << "10 ms for the PF to answer";
    }
}

TEST_F(KevraVfTest, ResetWaitsForTheFunctionResetAtMost200PollsMore) {
    struct Row {
        UINT32 checksShowingReset;
        INT32 status;
        size_t checks;
    };
    // The code makes one check before its 200 polls. With 200 checks showing the reset, the 201st
    // finds it over; with 201, the last one still shows it and the call fails.
    const Row rows[] = {
        {0, KEVRA_SUCCESS, 1},
        {200, KEVRA_SUCCESS, 201},
        {201, KEVRA_ERR_MAC_INIT, 201},
        {1000, KEVRA_ERR_MAC_INIT, 201},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.checksShowingReset);
        hw_.mbx.timeout = 0;
        resetChecks_ = row.checksShowingReset;
        // Assigned, not appended: a row that times out never reads its reply, which would
        // otherwise be left for the next one.
        replies_ = {Words{0x80000001, 0, 0}};
        ForgetAll();
        EXPECT_EQ(kevra_reset_hw_vf(&hw_), row.status);
        const std::vector<Call> checks = CallsOf("check_for_rst");
        ASSERT_EQ(checks.size(), row.checks);
        // With 201 checks there are 200 waits between the first and the last, so at least 1000 us.
        EXPECT_GE(checks.back().atUs - checks.front().atUs, 5 * (row.checks - 1)) << "5 us between polls";
        if (row.status != KEVRA_SUCCESS) {
            EXPECT_EQ(calls_.size(), checks.size()) << "no message once the reset does not end";
            // A reset that does not end must not turn posted operations on.
            EXPECT_EQ(hw_.mbx.timeout, 0u);
        }
    }
}

// ---- station address -----------------------------------------------------------------------------------

TEST_F(KevraVfTest, StationAddressRequestAndTheRefusalThatRestoresThePermanentAddress) {
    const UINT8 perm[6] = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
    const UINT8 wanted[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    struct Row {
        const char* name;
        std::optional<Words> reply;
        INT32 writeStatus;
        bool restored;
    };
    // A refusal counts only if the rest of word 0, apart from clear to send, is the bare request
    // type. So 0x60000002 restores the address, while 0x40000003 and 0x40010002 do not.
    const Row rows[] = {
        {"acknowledged", Words{0x80000002, 0, 0}, KEVRA_SUCCESS, false},
        {"refused", Words{0x40000002, 0, 0}, KEVRA_SUCCESS, true},
        {"refused with clear to send", Words{0x60000002, 0, 0}, KEVRA_SUCCESS, true},
        {"refusal of another type", Words{0x40000003, 0, 0}, KEVRA_SUCCESS, false},
        {"refusal with an argument", Words{0x40010002, 0, 0}, KEVRA_SUCCESS, false},
        {"no reply", std::nullopt, KEVRA_SUCCESS, false},
        {"write failed", Words{0x40000002, 0, 0}, KEVRA_ERR_MBX, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both addresses are set again for each row, since a refusal copies one over the other.
        std::copy_n(perm, 6, hw_.mac.perm_addr);
        std::copy_n(wanted, 6, hw_.mac.addr);
        replies_.clear();
        if (row.reply) replies_.push_back(*row.reply);
        writeStatus_ = row.writeStatus;
        ForgetAll();

        // Initialising reports success in each row, refusals and mailbox failures included; the
        // outcome shows only in mac.addr.
        EXPECT_EQ(kevra_init_hw_vf(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(AddrOf(hw_.mac.addr), row.restored ? AddrOf(perm) : AddrOf(wanted));
        ASSERT_FALSE(calls_.empty());
        EXPECT_EQ(calls_[0].slot, "write_posted");
        // Bytes 02 11 22 33 are read low byte first into 0x33221102, and 44 55 into the low half
        // of the last word.
        EXPECT_EQ(calls_[0].words, (Words{0x00000002, 0x33221102, 0x00005544}));
        if (row.writeStatus == KEVRA_SUCCESS) {
            ASSERT_EQ(calls_.size(), 2u);
            EXPECT_EQ(calls_[1].slot, "read_posted");
            EXPECT_EQ(calls_[1].size, 3);
        } else {
            // After a failed write there is no answer to wait for, so no read may follow.
            EXPECT_EQ(calls_.size(), 1u);
        }
        EXPECT_TRUE(accesses_.empty());
    }
}

TEST_F(KevraVfTest, TheRarIndexIsNotSent) {
    const UINT8 wanted[6] = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
    // The cast is needed because the parameter is not const; the function only reads the bytes.
    // Index 5 must leave no trace in the three words.
    kevra_rar_set_vf(&hw_, const_cast<UINT8*>(wanted), 5);
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_[0].words, (Words{0x00000002, 0xCCDDEEFF, 0x0000AABB}));
}

// ---- link ------------------------------------------------------------------------------------------------

TEST_F(KevraVfTest, LinkCheckFollowsResetsStatusAndThePfsWord) {
    struct Row {
        const char* name;
        UINT32 timeout;
        bool resetShown;
        bool linkStatusBefore;
        UINT32 status;
        std::optional<UINT32> word;
        INT32 result;
        bool linkStatusAfter;
        bool statusRead;
        bool wordRead;
    };
    // In the first three rows posted operations are off, which forces the examination although the
    // link was already settled. Clear to send is then an error, where after a reset it settles the
    // link. In the other rows timeout 2000 leaves the decision to the reset check and the flag.
    const Row rows[] = {
        {"before any reset, clear to send", 0, false, false, 0x2, 0x20000000, KEVRA_ERR_MAC_INIT, true, true, true},
        {"before any reset, refused", 0, false, false, 0x2, 0x40000000, KEVRA_ERR_MAC_INIT, true, true, true},
        {"before any reset, no word", 0, false, false, 0x2, std::nullopt, KEVRA_SUCCESS, true, true, true},
        {"nothing to re-examine", 2000, false, false, 0x2, 0x20000000, KEVRA_SUCCESS, false, false, false},
        {"a reset, then clear to send", 2000, true, false, 0x2, 0x20000000, KEVRA_SUCCESS, false, true, true},
        {"clear to send wins over refusal", 2000, false, true, 0x2, 0x60000000, KEVRA_SUCCESS, false, true, true},
        {"no link", 2000, false, true, 0x0, 0x20000000, KEVRA_SUCCESS, true, true, false},
        {"no word", 2000, false, true, 0x2, std::nullopt, KEVRA_SUCCESS, true, true, true},
        {"refused", 2000, false, true, 0x2, 0x40000000, KEVRA_ERR_MAC_INIT, true, true, true},
        {"acknowledged only", 2000, false, true, 0x2, 0x80000000, KEVRA_SUCCESS, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hw_.mbx.timeout = row.timeout;
        // A single reset shown is enough, as the link check asks only once.
        resetChecks_ = row.resetShown ? 1 : 0;
        hw_.mac.get_link_status = row.linkStatusBefore ? TRUE : FALSE;
        // Captures a reference to an element of rows, which outlives the call below.
        scripts_[kStatus] = [&row] { return row.status; };
        replies_.clear();
        // The braces make a vector of one word; the same number in parentheses would be taken as a
        // length.
        if (row.word) replies_.push_back({*row.word});
        ForgetAll();

        EXPECT_EQ(kevra_check_for_link_vf(&hw_), row.result);
        EXPECT_EQ(hw_.mac.get_link_status != FALSE, row.linkStatusAfter);
        // A settled link returns before STATUS is read, and a link that is down returns before the
        // mailbox is read.
        EXPECT_EQ(ReadsOf(kStatus), row.statusRead ? 1u : 0u);
        const std::vector<Call> reads = CallsOf("read");
        ASSERT_EQ(reads.size(), row.wordRead ? 1u : 0u);
        if (row.wordRead) {
            EXPECT_EQ(reads[0].size, 1);
        }
        EXPECT_TRUE(CallsOf("read_posted").empty()) << "the link check never waits for a message";
        EXPECT_EQ(hw_.mbx.timeout, row.timeout);
    }
}

TEST_F(KevraVfTest, SpeedAndDuplexComeFromStatus) {
    struct Row {
        UINT32 status;
        UINT16 speed;
        UINT16 duplex;
        std::vector<std::string> messages;  // the log ends each print's line
    };
    // Bit 7 gives 1000 even with bit 6 set, as in 0xC2; bit 6 alone gives 100 and neither gives
    // 10. Bit 0 chooses the duplex, 2 for full and 1 for half. 0xFFFFFF3E sets the bits outside
    // those three and must still read as 10, half.
    const Row rows[] = {
        {0x00000083, 1000, 2, {"kevra_get_link_up_info_vf: 1000 Mbs, \n", "kevra_get_link_up_info_vf: Full Duplex\n"}},
        {0x000000C2, 1000, 1, {"kevra_get_link_up_info_vf: 1000 Mbs, \n", "kevra_get_link_up_info_vf: Half Duplex\n"}},
        {0x00000041, 100, 2, {"kevra_get_link_up_info_vf: 100 Mbs, \n", "kevra_get_link_up_info_vf: Full Duplex\n"}},
        {0x00000040, 100, 1, {"kevra_get_link_up_info_vf: 100 Mbs, \n", "kevra_get_link_up_info_vf: Half Duplex\n"}},
        {0xFFFFFF3E, 10, 1, {"kevra_get_link_up_info_vf: 10 Mbs, \n", "kevra_get_link_up_info_vf: Half Duplex\n"}},
        {0x00000001, 10, 2, {"kevra_get_link_up_info_vf: 10 Mbs, \n", "kevra_get_link_up_info_vf: Full Duplex\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        scripts_[kStatus] = [&row] { return row.status; };
        ForgetAll();
        UINT16 speed = 0;
        UINT16 duplex = 0;
        EXPECT_EQ(kevra_get_link_up_info_vf(&hw_, &speed, &duplex), KEVRA_SUCCESS);
        EXPECT_EQ(speed, row.speed);
        EXPECT_EQ(duplex, row.duplex);
        EXPECT_EQ(Messages(), row.messages);
        // Speed and duplex are taken from the register alone, without asking the physical
        // function.
        EXPECT_TRUE(calls_.empty());
    }
}

// ---- multicast, VLAN and frame size --------------------------------------------------------------------------

TEST_F(KevraVfTest, MulticastSendsAtMostThirtyHashesAndDropsTheReply) {
    std::vector<UINT8> list;
    // Byte 3 differs between the forty addresses, but the hash uses only bytes 4 and 5, so each
    // gives 0x341.
    for (int i = 0; i < 40; ++i) list.insert(list.end(), {0x01, 0x00, 0x5E, static_cast<UINT8>(i), 0x12, 0x34});
    // A reply of all ones, refusal bit included, must have no effect.
    replies_ = {Words(16, 0xFFFFFFFF)};
    kevra_update_mc_addr_list_vf(&hw_, list.data(), 40);

    ASSERT_EQ(Slots(), (std::vector<std::string>{"write_posted", "read_posted"}));
    // Thirty equal hashes, two to a word, fill words 1 to 15 with 0x03410341.
    Words expected(16, 0x03410341);
    // The count in bits 16-23 is the limited one, 30 = 0x1E, beside request type 3.
    expected[0] = 0x001E0003;
    EXPECT_EQ(calls_[0].words, expected);
    EXPECT_EQ(calls_[1].size, 16);
    // The first message gives the caller's count, 40, while only the thirty hashes sent are
    // reported after it.
    std::vector<std::string> messages = {"kevra_update_mc_addr_list_vf: MC Addr Count = 40\n"};
    messages.insert(messages.end(), 30, "kevra_update_mc_addr_list_vf: Hash value = 0x341\n");
    EXPECT_EQ(Messages(), messages);
    EXPECT_TRUE(accesses_.empty());
}

TEST_F(KevraVfTest, MulticastHashesFillEachWordLowHalfFirst) {
    // With a shift of 4, byte 4 supplies the low four bits and byte 5 the eight above: F0 and FF
    // give 0x00F | 0xFF0 = 0xFFF.
    const UINT8 list[] = {
        0x01, 0x00, 0x5E, 0x00, 0x00, 0x01,  // 0x010
        0x01, 0x00, 0x5E, 0x00, 0xF0, 0xFF,  // 0xFFF
        0x01, 0x00, 0x5E, 0x00, 0x20, 0x00,  // 0x002
    };
    kevra_update_mc_addr_list_vf(&hw_, const_cast<UINT8*>(list), 3);
    Words expected(16, 0);
    expected[0] = 0x00030003;
    // The first hash, 0x010, is in the low half and the second, 0xFFF, in the high half; the third
    // opens the next word.
    expected[1] = 0x0FFF0010;
    expected[2] = 0x00000002;
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_[0].words, expected);

    // No address: word 0 and fifteen zero words all the same.
    ForgetAll();
    // A null list is allowed with a count of 0, because the loop that reads it does not run.
    kevra_update_mc_addr_list_vf(&hw_, nullptr, 0);
    expected.assign(16, 0);
    expected[0] = 0x00000003;
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_[0].words, expected);
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_update_mc_addr_list_vf: MC Addr Count = 0\n"});
}

TEST_F(KevraVfTest, HashTakesAddressBytesFourAndFiveByTableSize) {
    struct Row {
        UINT16 mtaCount;
        UINT8 byte4;
        UINT8 byte5;
        UINT32 hash;
    };
    // The shift grows with the table: 0 for 8 registers, 2 for 32, 3 for 64 and 4 for 128. Byte 5
    // of 0x34 thus becomes 0x034, 0x0D0, 0x1A0 and 0x340; only in the last case does 0x12 in byte
    // 4 add a bit, making 0x341.
    const Row rows[] = {
        {128, 0x12, 0x34, 0x341},
        {128, 0xFF, 0xFF, 0xFFF},
        {128, 0x0F, 0x00, 0x000},
        {128, 0xF0, 0x80, 0x80F},
        {8, 0x12, 0x34, 0x034},
        {32, 0x12, 0x34, 0x0D0},
        {64, 0x12, 0x34, 0x1A0},
        // Counts that are no table size hash to 0 instead of searching for a shift for ever.
        {0, 0x12, 0x34, 0},
        {4, 0x12, 0x34, 0},
        {100, 0x12, 0x34, 0},
        {256, 0x12, 0x34, 0},
    };
    for (const Row& row : rows) {
        // The bytes are converted to int so that a failure prints numbers and not characters.
        SCOPED_TRACE(testing::Message() << row.mtaCount << " " << int{row.byte4} << " " << int{row.byte5});
        hw_.mac.mta_reg_count = row.mtaCount;
        hw_.mac.mc_filter_type = 3;  // not looked at
        UINT8 address[6] = {0x01, 0x00, 0x5E, 0x7F, row.byte4, row.byte5};
        EXPECT_EQ(kevra_hash_mc_addr_vf(&hw_, address), row.hash);
    }
}

TEST_F(KevraVfTest, VlanAndFrameSizeRequestsAreTwoWordsWithADroppedReply) {
    struct Row {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*request)(kevra_hw*);
        Words words;
    };
    // Bit 16 of word 0 tells adding from removing: 0x00010004 against 0x00000004. The VLAN id or
    // frame size goes unchanged into word 1.
    const Row rows[] = {
        {"VLAN add", [](kevra_hw* hw) { kevra_vfta_set_vf(hw, 100, TRUE); }, {0x00010004, 100}},
        {"VLAN remove", [](kevra_hw* hw) { kevra_vfta_set_vf(hw, 4095, FALSE); }, {0x00000004, 4095}},
        {"frame size", [](kevra_hw* hw) { kevra_rlpml_set_vf(hw, 9018); }, {0x00000005, 9018}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const INT32 writeStatus : {KEVRA_SUCCESS, KEVRA_ERR_MBX}) {
            writeStatus_ = writeStatus;
            // A refusal, which these requests read and drop. It is assigned afresh because a
            // failed write leaves it unread.
            replies_ = {Words(16, 0x40000000)};
            ForgetAll();
            row.request(&hw_);
            ASSERT_FALSE(calls_.empty());
            EXPECT_EQ(calls_[0].slot, "write_posted");
            EXPECT_EQ(calls_[0].words, row.words);
            if (writeStatus == KEVRA_SUCCESS) {
                ASSERT_EQ(calls_.size(), 2u);
                EXPECT_EQ(calls_[1].slot, "read_posted");
                // The read asks for the whole mailbox although the request was only two words.
                EXPECT_EQ(calls_[1].size, 16);
            } else {
                EXPECT_EQ(calls_.size(), 1u) << "no reply awaited after a failed write";
            }
        }
    }
}

// ---- promiscuous mode ----------------------------------------------------------------------------------------

TEST_F(KevraVfTest, PromiscuousModeNeedsTheAcknowledge) {
    struct Row {
        const char* name;
        // Kept as a plain number and cast at the call, as the tests of types past the table do
        // too.
        UINT32 type;
        std::optional<UINT32> reply;
        INT32 writeStatus;
        INT32 status;
        std::vector<std::string> slots;
        UINT32 word;
    };
    const std::vector<std::string> both = {"write_posted", "read_posted"};
    // The mode goes into bits 16 and 17: unicast 0x00010006, multicast 0x00020006, both
    // 0x00030006. Turning the mode off still sends a request, with neither bit set. A reply
    // without the acknowledge bit is an error even if it carries no refusal.
    const Row rows[] = {
        {"disabled", kevra_promisc_disabled, 0x80000006, KEVRA_SUCCESS, KEVRA_SUCCESS, both, 0x00000006},
        {"unicast", kevra_promisc_unicast, 0x80010006, KEVRA_SUCCESS, KEVRA_SUCCESS, both, 0x00010006},
        {"multicast", kevra_promisc_multicast, 0x80020006, KEVRA_SUCCESS, KEVRA_SUCCESS, both, 0x00020006},
        {"enabled", kevra_promisc_enabled, 0x80030006, KEVRA_SUCCESS, KEVRA_SUCCESS, both, 0x00030006},
        {"reply without acknowledge", kevra_promisc_enabled, 0x00030006, KEVRA_SUCCESS, KEVRA_ERR_MAC_INIT, both,
         0x00030006},
        {"refused", kevra_promisc_enabled, 0x40030006, KEVRA_SUCCESS, KEVRA_ERR_MAC_INIT, both, 0x00030006},
        {"no reply", kevra_promisc_unicast, std::nullopt, KEVRA_SUCCESS, KEVRA_ERR_MBX, both, 0x00010006},
        {"write failed", kevra_promisc_unicast, 0x80010006, KEVRA_ERR_MBX, KEVRA_ERR_MBX, {"write_posted"}, 0x00010006},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row whose write fails leaves its reply unread, so the queue is emptied first.
        replies_.clear();
        if (row.reply) replies_.push_back({*row.reply});
        writeStatus_ = row.writeStatus;
        ForgetAll();
        EXPECT_EQ(kevra_promisc_set_vf(&hw_, static_cast<kevra_promisc_type>(row.type)), row.status);
        ASSERT_EQ(Slots(), row.slots);
        EXPECT_EQ(calls_[0].words, Words{row.word});
        if (row.slots.size() > 1) {
            EXPECT_EQ(calls_[1].size, 1);
        }
    }

    // A type past the table is refused before the mailbox.
    for (const UINT32 type : {4u, 0x10000u}) {
        ForgetAll();
        // 4 is the first value past the table, and 0x10000 would become 0 if the type were cut to
        // 16 bits. The enum's fixed UINT32 base makes both casts well defined.
        EXPECT_EQ(kevra_promisc_set_vf(&hw_, static_cast<kevra_promisc_type>(type)), KEVRA_ERR_MAC_INIT);
        EXPECT_TRUE(calls_.empty());
        EXPECT_TRUE(accesses_.empty());
    }
}

// ---- the real VF mailbox ------------------------------------------------------------------------------

TEST_F(KevraVfTest, ResetAndInitThroughTheVfMailboxAgainstTheModelsPf) {
    // Runs against the simulated controller's own mailbox: its physical function gives an address
    // on reset, refuses the address request and acknowledges promiscuous mode.
    Bind(R"({"mailbox": {"side": "vf", "reset_done_us": 100,
                         "pf": {"answers": {"reset": {"address": "02 11 22 33 44 55"},
                                            "set_address": {"reply": "nack"},
                                            "promiscuous": {"reply": "ack"}}}}})");
    hw_.mac.type = kevra_vfadapt;
    // Puts the real VF mailbox slots where the constructor had installed the doubles, so the
    // messages below are found in the machine's record and not in calls_.
    ASSERT_EQ(kevra_init_mbx_params_vf(&hw_), KEVRA_SUCCESS);
    const UINT8 wanted[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    // Differs from the address the reset will give, so that the refusal has something to undo.
    std::copy_n(wanted, 6, hw_.mac.addr);

    ASSERT_EQ(kevra_reset_hw_vf(&hw_), KEVRA_SUCCESS);
    const UINT8 perm[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(AddrOf(hw_.mac.perm_addr), AddrOf(perm));
    EXPECT_EQ(hw_.mbx.timeout, 2000u);
    // Sends the wanted address and still reports success, although the answer is a refusal.
    EXPECT_EQ(kevra_init_hw_vf(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(AddrOf(hw_.mac.addr), AddrOf(perm)) << "the PF refused the address";
    EXPECT_EQ(kevra_promisc_set_vf(&hw_, kevra_promisc_enabled), KEVRA_SUCCESS);

    struct Seen {
        std::string direction;
        Words words;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_mailbox_message")) {
        Words words;
        // Rebuilds the 32-bit words from the recorded bytes, low byte first, and stops when fewer
        // than four are left.
        for (size_t at = 0; at + 4 <= event.data.size(); at += 4) {
            words.push_back(le::Read32Or(std::span<const uint8_t>(event.data), at));
        }
        seen.push_back({event.arguments.at(0), words});
    }
    // Three requests, each followed by its answer. The refusal, 0x40000002, repeats the wanted
    // address, yet mac.addr ends as perm_addr, which shows that the VF restores it from its own
    // copy and not from the reply.
    const std::vector<Seen> expected = {
        {"vf_to_pf", {0x00000001}},
        {"pf_to_vf", {0x80000001, 0x33221102, 0x00005544}},
        {"vf_to_pf", {0x00000002, 0xCCBBAA02, 0x0000EEDD}},
        {"pf_to_vf", {0x40000002, 0xCCBBAA02, 0x0000EEDD}},
        {"vf_to_pf", {0x00030006}},
        {"pf_to_vf", {0x80000006}},
    };
    // Has to stop the test on a mismatch, because the loop indexes both vectors by the expected
    // length.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].direction, expected[i].direction);
        EXPECT_EQ(seen[i].words, expected[i].words);
    }
}

// ---- without a mailbox -------------------------------------------------------------------------------------

TEST_F(KevraVfTest, WithoutMailboxSlotsEveryRequestFailsQuietly) {
    // Value-initialised, so the slots are null and the VF code must check each one before calling
    // it.
    hw_.mbx.ops = kevra_mbx_operations{};
    const UINT8 perm[6] = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
    std::copy_n(perm, 6, hw_.mac.perm_addr);
    resetChecks_ = 0;
    scripts_[kStatus] = [] { return 0x2u; };
    // With no check slot no reset is shown, so the code goes on to the message and fails at the
    // missing read slot, before perm_addr is touched.
    EXPECT_EQ(kevra_reset_hw_vf(&hw_), KEVRA_ERR_MBX);
    EXPECT_EQ(AddrOf(hw_.mac.perm_addr), AddrOf(perm));
    EXPECT_EQ(kevra_promisc_set_vf(&hw_, kevra_promisc_enabled), KEVRA_ERR_MBX);
    EXPECT_EQ(kevra_check_for_link_vf(&hw_), KEVRA_SUCCESS);
    // Returns nothing, so the test can only show that the call comes back without using a slot.
    kevra_rlpml_set_vf(&hw_, 1522);
    EXPECT_TRUE(calls_.empty());
}

}  // namespace
