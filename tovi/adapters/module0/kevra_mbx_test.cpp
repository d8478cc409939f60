// The PF/VF mailbox against the simulated controller's register store: both sides' locks, checks, sticky VF bits,
// message moves, the posted operations and their time-out, and the dispatchers.
#include "tovi/adapters/module0/kevra_mbx.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// VF n's PF control register lies at this address plus 4 * n: the tests expect VF 1's at 0x0C04,
// VF 2's at 0x0C08 and VF 3's at 0x0C0C.
constexpr UINT32 kPfControl0 = 0x0C00;
// VF n's message is bit n and its acknowledge bit 16 + n, so 0x00080008 holds both of VF 3's.
constexpr UINT32 kCause = 0x0C80;
// One bit per VF, with no second half for acknowledges: 0x20 is VF 5's reset.
constexpr UINT32 kResetEvents = 0x0C88;
constexpr UINT32 kVfControl = 0x0C40;
// The PF reaches VF n's buffer at this address plus 0x40 * n, so VF 1 starts at 0x0840 and VF 2 at
// 0x0880. The VF side uses this address whatever mbx_id it is given.
constexpr UINT32 kMemory = 0x0800;
// Fills words a call must leave alone; it differs from the test data, so a stray store shows up in
// the comparison.
constexpr UINT32 kSentinel = 0xDEADBEEF;

using Transact = INT32 (*)(kevra_hw*, UINT32*, UINT16, UINT16);
using Check = INT32 (*)(kevra_hw*, UINT16);

// Which side's routines Install puts into the table; a row that carries it can run the same
// expectation against both sides.
enum class Side { kPf, kVf };

// Flattens the counters for a single comparison. The order is sent, received, acknowledges,
// requests, resets, so {0, 0, 1, 1, 0} reads as one acknowledge and one message found.
std::vector<UINT32> Stats(const kevra_mbx_stats& stats) {
    return {stats.msgs_tx, stats.msgs_rx, stats.acks, stats.reqs, stats.rsts};
}

// Shared fixture of the mailbox tests. A test binds a register store, installs one side, then
// calls the routine and compares the recorded accesses, the counters and the traces. Install
// resets the settings, so a test sets timeout and usec_delay after it.
class KevraMbxTest : public kevra_test::GbeAdapterTest {
protected:
    KevraMbxTest() {
        hw_.mac.type = kevra_VZ122;
        // The table gets its default routines first, because the side's init fills in its own
        // slots and the first test relies on the defaults staying where nothing is installed.
        kevra_init_mbx_ops_generic(&hw_);
        Bind("{}");
    }

    // Switches the fixture to one side and may be called again inside a loop: the init zeroes the
    // counters and the timeout, so rows don't inherit from each other. An ASSERT failing here ends
    // this helper, not the calling test.
    void Install(Side side) {
        if (side == Side::kPf) {
            hw_.mac.type = kevra_VZ122;
            ASSERT_EQ(kevra_init_mbx_params_pf(&hw_), KEVRA_SUCCESS);
        } else {
            hw_.mac.type = kevra_vfadapt;
            ASSERT_EQ(kevra_init_mbx_params_vf(&hw_), KEVRA_SUCCESS);
        }
        // The kept VF bits lie outside the mailbox settings, so they are cleared by hand; a bit
        // left by an earlier row would otherwise answer the next row's check.
        hw_.dev_spec.vf.v2p_mailbox = 0;
        // Drops the init's own trace lines, so that Traces shows what the tested call printed.
        SystemLog().clear();
    }
    // Mailbox memory of VF 0 (the VF's own on its side) holds 0x100 + i in word i, and VF 1's first word 0x110
    // shows a read running over.
    void BindMemory(json registers = json::object()) {
        // Seventeen words, one more than a message may hold: word 16 lands at 0x0840, which is VF
        // 1's first word and must stay unread by a read for VF 0.
        for (UINT32 i = 0; i <= 16; ++i) registers[Hex(kMemory + 4 * i)] = Hex(0x100 + i);
        BindJson(json{{"registers", registers}});
    }
    static std::string Hex(UINT32 value) {
        char text[16];
        // At least four digits, wider when the value needs it. The longest result, "0x" with eight
        // digits and the terminator, takes 11 of the 16 bytes.
        std::snprintf(text, sizeof text, "0x%04X", value);
        return text;
    }
    // The shared code's entry traces (the core traces its register slots under the same category).
    std::vector<std::string> Traces() {
        std::vector<std::string> lines;
        // Keeps the lines of the trace category that name a shared-code routine, in the order they
        // were logged, so a comparison checks the call order too.
        for (const auto& [mask, text] : LogLines()) {
            if (mask == kTrace && text.find("kevra") != std::string::npos) lines.push_back(text);
        }
        return lines;
    }
    // The writes among the kept accesses.
    std::vector<Access> WritesOnly() const {
        // For tests whose point is what was changed: the reads a check makes are dropped and the
        // order of the writes is kept.
        std::vector<Access> writes;
        for (const Access& access : accesses_) {
            if (access.kind == 'W') writes.push_back(access);
        }
        return writes;
    }
};

// ---- settings and tables ---------------------------------------------------------------------------------------

struct InstalledOps {
    Transact read;
    Transact write;
    Check msg;
    Check ack;
    Check rst;
};

// Runs each init over preset values and looks at what was replaced. On VZ121 and VZ123 the PF init
// succeeds yet leaves the table, the settings and the counters alone; on the other listed types it
// installs the full set for its side.
TEST_F(KevraMbxTest, InitParamsInstallTheirSideOnlyOnTheirTypes) {
    constexpr InstalledOps kDefault{kevra_null_mbx_transact, kevra_null_mbx_transact, kevra_null_mbx_check_for_flag,
                                    kevra_null_mbx_check_for_flag, kevra_null_mbx_check_for_flag};
    constexpr InstalledOps kPf{kevra_read_mbx_pf, kevra_write_mbx_pf, kevra_check_for_msg_pf, kevra_check_for_ack_pf,
                               kevra_check_for_rst_pf};
    constexpr InstalledOps kVf{kevra_read_mbx_vf, kevra_write_mbx_vf, kevra_check_for_msg_vf, kevra_check_for_ack_vf,
                               kevra_check_for_rst_vf};
    struct Row {
        kevra_mac_type type;
        INT32 (*init)(kevra_hw*);
        bool installs;
        InstalledOps ops;
        UINT32 usecDelay;
    };
    const std::vector<Row> rows = {
        {kevra_VZ121, kevra_init_mbx_params_pf, false, kDefault, 0},
        {kevra_VZ122, kevra_init_mbx_params_pf, true, kPf, 0},
        {kevra_VZ123, kevra_init_mbx_params_pf, false, kDefault, 0},
        {kevra_vz124, kevra_init_mbx_params_pf, true, kPf, 0},
        {kevra_vz125, kevra_init_mbx_params_pf, true, kPf, 0},
        {kevra_vfadapt, kevra_init_mbx_params_vf, true, kVf, 500},
        {kevra_vfadapt_vz124, kevra_init_mbx_params_vf, true, kVf, 500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        kevra_init_mbx_ops_generic(&hw_);
        // The posted slots are emptied first, so a null afterwards proves that the init did not
        // touch them.
        hw_.mbx.ops.read_posted = nullptr;
        hw_.mbx.ops.write_posted = nullptr;
        hw_.mac.type = row.type;
        // Values that differ from what an init stores (0, 0 or 500, 16), which tells "left alone"
        // apart from "set".
        hw_.mbx.timeout = 2000;
        hw_.mbx.usec_delay = 7;
        hw_.mbx.size = 3;
        hw_.mbx.stats = {1, 2, 3, 4, 5};
        EXPECT_EQ(row.init(&hw_), KEVRA_SUCCESS);
        const kevra_mbx_operations& ops = hw_.mbx.ops;
        EXPECT_EQ(ops.read, row.ops.read);
        EXPECT_EQ(ops.write, row.ops.write);
        EXPECT_EQ(ops.check_for_msg, row.ops.msg);
        EXPECT_EQ(ops.check_for_ack, row.ops.ack);
        EXPECT_EQ(ops.check_for_rst, row.ops.rst);
        EXPECT_EQ(ops.read_posted, row.installs ? &kevra_read_posted_mbx : nullptr);
        EXPECT_EQ(ops.write_posted, row.installs ? &kevra_write_posted_mbx : nullptr);
        EXPECT_EQ(ops.init_params, &kevra_null_ops_generic);
        // An installing init leaves the timeout at 0, which means posted operations start switched
        // off until someone sets a number of tries.
        EXPECT_EQ(hw_.mbx.timeout, row.installs ? 0u : 2000u);
        EXPECT_EQ(hw_.mbx.usec_delay, row.installs ? row.usecDelay : 7u);
        EXPECT_EQ(hw_.mbx.size, row.installs ? 16 : 3);
        EXPECT_EQ(Stats(hw_.mbx.stats),
                  row.installs ? std::vector<UINT32>(5, 0) : (std::vector<UINT32>{1, 2, 3, 4, 5}));
    }
    // The inits work on the hw structure alone; no register may be read or written by them.
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

// ---- dispatchers ------------------------------------------------------------------------------------------------

TEST_F(KevraMbxTest, DispatchersOverEmptySlots) {
    Install(Side::kPf);
    // Empties the slots after Install, so the mailbox size is valid and the missing routines are
    // the sole reason for each result.
    hw_.mbx.ops = kevra_mbx_operations{};
    UINT32 msg[2] = {1, 2};
    struct Row {
        const char* name;
        std::function<INT32()> call;
        INT32 expected;
    };
    // An empty write slot counts as success while an empty read or check slot is an error. The
    // posted write needs its slot and fails, unlike the plain write.
    const std::vector<Row> rows = {
        {"kevra_read_mbx", [&] { return kevra_read_mbx(&hw_, msg, 2, 0); }, KEVRA_ERR_MBX},
        {"kevra_write_mbx", [&] { return kevra_write_mbx(&hw_, msg, 2, 0); }, KEVRA_SUCCESS},
        {"kevra_check_for_msg", [&] { return kevra_check_for_msg(&hw_, 0); }, KEVRA_ERR_MBX},
        {"kevra_check_for_ack", [&] { return kevra_check_for_ack(&hw_, 0); }, KEVRA_ERR_MBX},
        {"kevra_check_for_rst", [&] { return kevra_check_for_rst(&hw_, 0); }, KEVRA_ERR_MBX},
        {"kevra_read_posted_mbx", [&] { return kevra_read_posted_mbx(&hw_, msg, 2, 0); }, KEVRA_ERR_MBX},
        {"kevra_write_posted_mbx", [&] { return kevra_write_posted_mbx(&hw_, msg, 2, 0); }, KEVRA_ERR_MBX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A nonzero timeout keeps the posted calls from failing merely because they are off, so
        // the empty slot is what gets tested.
        hw_.mbx.timeout = 5;
        SystemLog().clear();
        EXPECT_EQ(row.call(), row.expected);
        // One line per call: the posted routines must give up on their own, without entering a
        // poll or another dispatcher.
        EXPECT_EQ(Traces(), std::vector<std::string>{std::string("Entering ") + row.name + "\n"});
    }
    EXPECT_EQ(msg[0], 1u);
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

TEST_F(KevraMbxTest, DispatchersPassTheirArgumentsToTheSlots) {
    Install(Side::kPf);
    // The script returns the same value at each read, so clearing a bit has no effect on later
    // checks. Bit 3 is VF 3's message and bit 19 (0x80000) its acknowledge.
    scripts_[kCause] = [] { return 0x00080008u; };
    scripts_[kResetEvents] = [] { return 0x8u; };
    EXPECT_EQ(kevra_check_for_msg(&hw_, 3), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_check_for_ack(&hw_, 3), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_check_for_rst(&hw_, 3), KEVRA_SUCCESS);
    // VF 2 would need bit 2 (0x4), which is not in 0x00080008, so the check fails and adds neither
    // a write nor a count.
    EXPECT_EQ(kevra_check_for_msg(&hw_, 2), KEVRA_ERR_MBX);
    EXPECT_EQ(WritesOnly(),
              (std::vector<Access>{{'W', kCause, 0x8}, {'W', kCause, 0x80000}, {'W', kResetEvents, 0x8}}));
    EXPECT_EQ(Stats(hw_.mbx.stats), (std::vector<UINT32>{0, 0, 1, 1, 1}));
}

// ---- the size bound: dispatchers, side routines and posted operations alike --------------------------------------

struct SizeRow {
    const char* name;
    Side side;
    Transact call;
};

// The limit is 16 words, so 17 is the smallest refused write. The dispatcher, the side routine and
// the posted form must each refuse it, since callers may enter at either level.
TEST_F(KevraMbxTest, SeventeenWordWritesAreRefusedBeforeAnyAccess) {
    const std::vector<SizeRow> rows = {
        {"kevra_write_mbx pf", Side::kPf, kevra_write_mbx},
        {"kevra_write_mbx_pf", Side::kPf, kevra_write_mbx_pf},
        {"kevra_write_posted_mbx pf", Side::kPf, kevra_write_posted_mbx},
        {"kevra_write_mbx vf", Side::kVf, kevra_write_mbx},
        {"kevra_write_mbx_vf", Side::kVf, kevra_write_mbx_vf},
        {"kevra_write_posted_mbx vf", Side::kVf, kevra_write_posted_mbx},
    };
    std::array<UINT32, 17> msg{};
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        Install(row.side);
        // Posted operations are off after Install; with 5 tries allowed, a posted write is refused
        // for its length and not for being off.
        hw_.mbx.timeout = 5;
        Forget();
        EXPECT_EQ(row.call(&hw_, msg.data(), 17, 0), KEVRA_ERR_MBX);
        EXPECT_EQ(accesses_, std::vector<Access>{});
        EXPECT_EQ(hw_.mbx.stats.msgs_tx, 0u);
        // A refused length is no time-out: the posted operations stay switched on with their
        // number of tries untouched.
        EXPECT_EQ(hw_.mbx.timeout, 5u);
    }
}

// Reads are shortened where writes are refused: the call succeeds, moves 16 words and leaves the
// caller's 17th word as it was.
TEST_F(KevraMbxTest, SeventeenWordReadsMoveSixteen) {
    const std::vector<SizeRow> rows = {
        {"kevra_read_mbx pf", Side::kPf, kevra_read_mbx},
        {"kevra_read_mbx_pf", Side::kPf, kevra_read_mbx_pf},
        {"kevra_read_posted_mbx pf", Side::kPf, kevra_read_posted_mbx},
        {"kevra_read_mbx vf", Side::kVf, kevra_read_mbx},
        {"kevra_read_mbx_vf", Side::kVf, kevra_read_mbx_vf},
        {"kevra_read_posted_mbx vf", Side::kVf, kevra_read_posted_mbx},
    };
    std::vector<UINT32> expected;
    // The expected buffer is 0x100 to 0x10F followed by the sentinel; 0x110 in the last place
    // would mean the read ran into VF 1's memory.
    for (UINT32 i = 0; i < 16; ++i) expected.push_back(0x100 + i);
    expected.push_back(kSentinel);
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A message waiting for the posted read on either side.
        BindMemory({{Hex(kCause), "0x1"}, {Hex(kVfControl), "0x10"}});
        Install(row.side);
        hw_.mbx.timeout = 5;
        std::vector<UINT32> msg(17, kSentinel);
        EXPECT_EQ(row.call(&hw_, msg.data(), 17, 0), KEVRA_SUCCESS);
        EXPECT_EQ(msg, expected);
        // One read per word inside the limit and none at 0x0840. The message words are not fetched
        // twice even when the call passes through several layers.
        for (UINT32 i = 0; i <= 16; ++i) EXPECT_EQ(ReadsOf(kMemory + 4 * i), i < 16 ? 1u : 0u) << i;
        EXPECT_EQ(hw_.mbx.stats.msgs_rx, 1u);
    }
}

// ---- the physical function's side -------------------------------------------------------------------------------

TEST_F(KevraMbxTest, PfWriteLocksClearsStaleBitsOfItsVfAndSends) {
    // Stale message and acknowledge bits of VF 2, and VF 1's bits that must stay.
    BindJson(json{{"registers", {{Hex(kCause), {{"value", "0x00060006"}, {"write_1_to_clear", "0xFFFFFFFF"}}}}}});
    Install(Side::kPf);
    UINT32 msg[3] = {0x11111111, 0x22222222, 0x33333333};
    EXPECT_EQ(kevra_write_mbx(&hw_, msg, 3, 2), KEVRA_SUCCESS);
    // Lock (0x8) and read-back come first, then the message check and the acknowledge check clear
    // stale bits 0x4 and 0x40000, then the words go out and 0x1 closes. Clearing after the send
    // could wipe the acknowledge of this very message.
    EXPECT_EQ(accesses_, (std::vector<Access>{
                             {'W', 0x0C08, 0x8},
                             {'R', 0x0C08, 0x8},
                             {'R', kCause, 0x00060006},
                             {'W', kCause, 0x00000004},
                             {'R', kCause, 0x00060002},
                             {'W', kCause, 0x00040000},
                             {'W', 0x0880, 0x11111111},
                             {'W', 0x0884, 0x22222222},
                             {'W', 0x0888, 0x33333333},
                             {'W', 0x0C08, 0x1},
                         }));
    // VF 1's bits 0x2 and 0x20000 survive, because the checks write back the single bit they were
    // asked about and not the value they read.
    EXPECT_EQ(gbe_->Read(kCause, 4), 0x00020002u);
    // The stale bits are counted like real ones: one acknowledge and one request come from the two
    // checks, beside the message sent.
    EXPECT_EQ(Stats(hw_.mbx.stats), (std::vector<UINT32>{1, 0, 1, 1, 0}));
    EXPECT_EQ(Traces(), (std::vector<std::string>{
                            "Entering kevra_write_mbx\n",
                            "Entering kevra_write_mbx_pf\n",
                            "Entering kevra_obtain_mbx_lock_pf\n",
                            "Entering kevra_check_for_msg_pf\n",
                            "Entering kevra_check_for_ack_pf\n",
                        }));
}

// The PF read makes no stale-bit checks: after the lock it fetches the words and closes with 0x2
// instead of the write's 0x1. VF 1 is served through 0x0C04 and 0x0840.
TEST_F(KevraMbxTest, PfReadLocksReadsAndAcknowledges) {
    BindJson(json{{"registers", {{"0x0840", "0xA1"}, {"0x0844", "0xA2"}, {"0x0848", "0xA3"}}}});
    Install(Side::kPf);
    UINT32 msg[3] = {0, 0, kSentinel};
    EXPECT_EQ(kevra_read_mbx(&hw_, msg, 2, 1), KEVRA_SUCCESS);
    EXPECT_EQ(accesses_, (std::vector<Access>{
                             {'W', 0x0C04, 0x8},
                             {'R', 0x0C04, 0x8},
                             {'R', 0x0840, 0xA1},
                             {'R', 0x0844, 0xA2},
                             {'W', 0x0C04, 0x2},
                         }));
    // Two words were asked for, so the third keeps the sentinel although the register store has
    // 0xA3 waiting there.
    EXPECT_EQ((std::vector<UINT32>(msg, msg + 3)), (std::vector<UINT32>{0xA1, 0xA2, kSentinel}));
    EXPECT_EQ(Stats(hw_.mbx.stats), (std::vector<UINT32>{0, 1, 0, 0, 0}));
}

// The lock is proved by reading it back. When the bit doesn't show, the call must stop after that
// one write and read, with the message, the buffer and the counters untouched.
TEST_F(KevraMbxTest, RefusedLockMovesNothingOnEitherSide) {
    struct Row {
        const char* name;
        Side side;
        UINT32 control;
        Transact call;
    };
    // The calls pass mbx_id 3, so the PF rows script 0x0C00 + 4 * 3 = 0x0C0C. The VF rows use
    // their one control register because they ignore the number.
    const std::vector<Row> rows = {
        {"pf read", Side::kPf, 0x0C0C, kevra_read_mbx_pf},
        {"pf write", Side::kPf, 0x0C0C, kevra_write_mbx_pf},
        {"vf read", Side::kVf, kVfControl, kevra_read_mbx_vf},
        {"vf write", Side::kVf, kVfControl, kevra_write_mbx_vf},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindMemory();
        Install(row.side);
        // The other side holds the buffer: the lock bit never reads back.
        scripts_[row.control] = [] { return 0u; };
        UINT32 msg[2] = {kSentinel, kSentinel};
        EXPECT_EQ(row.call(&hw_, msg, 2, 3), KEVRA_ERR_MBX);
        // The two sides ask for the buffer with different bits: 0x8 in the PF's register, 0x4 in
        // the VF's.
        const UINT32 lock = row.side == Side::kPf ? 0x8 : 0x4;
        EXPECT_EQ(accesses_, (std::vector<Access>{{'W', row.control, lock}, {'R', row.control, 0}}));
        EXPECT_EQ(msg[0], kSentinel);
        EXPECT_EQ(Stats(hw_.mbx.stats), std::vector<UINT32>(5, 0));
        // The script captured for this row's register must not answer the next row, which may use
        // another address.
        scripts_.clear();
    }
}

// Each check must look at its own VF's bit in its own half of the register, write back that bit
// alone, and count just when it found it.
TEST_F(KevraMbxTest, PfChecksClearOnlyTheBitsTheyFound) {
    struct Row {
        const char* name;
        Check check;
        UINT16 vf;
        UINT32 value;  // of the cause or reset events register
        INT32 expected;
        std::vector<Access> writes;
        std::vector<UINT32> stats;
    };
    // In the reset row 0x30 holds VF 4 and VF 5 (bits 4 and 5); asking for VF 5 writes 0x20,
    // leaving VF 4's event for its own check. VF 15's acknowledge is bit 31, the top of the
    // register.
    const std::vector<Row> rows = {
        {"message of VF 3", kevra_check_for_msg_pf, 3, 0x8, 0, {{'W', kCause, 0x8}}, {0, 0, 0, 1, 0}},
        {"VF 3's acknowledge is no message", kevra_check_for_msg_pf, 3, 0x80000, KEVRA_ERR_MBX, {}, {0, 0, 0, 0, 0}},
        {"acknowledge of VF 3", kevra_check_for_ack_pf, 3, 0x80008, 0, {{'W', kCause, 0x80000}}, {0, 0, 1, 0, 0}},
        {"acknowledge of VF 15",
         kevra_check_for_ack_pf,
         15,
         0x80000000,
         0,
         {{'W', kCause, 0x80000000}},
         {0, 0, 1, 0, 0}},
        {"VF 3's message is no acknowledge", kevra_check_for_ack_pf, 3, 0x8, KEVRA_ERR_MBX, {}, {0, 0, 0, 0, 0}},
        {"reset of VF 5", kevra_check_for_rst_pf, 5, 0x30, 0, {{'W', kResetEvents, 0x20}}, {0, 0, 0, 0, 1}},
        {"reset of VF 4 only", kevra_check_for_rst_pf, 5, 0x10, KEVRA_ERR_MBX, {}, {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Install(Side::kPf);
        Forget();
        // Copied before the capture so the scripts hold the number itself and don't refer to the
        // row.
        const UINT32 value = row.value;
        scripts_[kCause] = [value] { return value; };
        scripts_[kResetEvents] = [value] { return value; };
        EXPECT_EQ(row.check(&hw_, row.vf), row.expected);
        EXPECT_EQ(WritesOnly(), row.writes);
        EXPECT_EQ(Stats(hw_.mbx.stats), row.stats);
    }
}

// Without the bound, VF 16's message bit would be bit 16, which is VF 0's acknowledge, so a wrong
// number could consume another function's event. The dispatchers are run too because they pass
// mbx_id through unchanged.
TEST_F(KevraMbxTest, VfNumbersPastFifteenAreRefusedBeforeAnyAccess) {
    UINT32 msg[2] = {1, 2};
    const std::vector<std::pair<const char*, std::function<INT32(UINT16)>>> rows = {
        {"kevra_obtain_mbx_lock_pf", [&](UINT16 vf) { return kevra_obtain_mbx_lock_pf(&hw_, vf); }},
        {"kevra_check_for_msg_pf", [&](UINT16 vf) { return kevra_check_for_msg_pf(&hw_, vf); }},
        {"kevra_check_for_ack_pf", [&](UINT16 vf) { return kevra_check_for_ack_pf(&hw_, vf); }},
        {"kevra_check_for_rst_pf", [&](UINT16 vf) { return kevra_check_for_rst_pf(&hw_, vf); }},
        {"kevra_read_mbx_pf", [&](UINT16 vf) { return kevra_read_mbx_pf(&hw_, msg, 2, vf); }},
        {"kevra_write_mbx_pf", [&](UINT16 vf) { return kevra_write_mbx_pf(&hw_, msg, 2, vf); }},
        {"kevra_read_mbx", [&](UINT16 vf) { return kevra_read_mbx(&hw_, msg, 2, vf); }},
        {"kevra_write_mbx", [&](UINT16 vf) { return kevra_write_mbx(&hw_, msg, 2, vf); }},
        {"kevra_check_for_msg", [&](UINT16 vf) { return kevra_check_for_msg(&hw_, vf); }},
        {"kevra_check_for_rst", [&](UINT16 vf) { return kevra_check_for_rst(&hw_, vf); }},
        {"kevra_write_posted_mbx", [&](UINT16 vf) { return kevra_write_posted_mbx(&hw_, msg, 2, vf); }},
        {"kevra_read_posted_mbx", [&](UINT16 vf) { return kevra_read_posted_mbx(&hw_, msg, 2, vf); }},
    };
    // Everything set: a VF number that slipped through would find its bits.
    BindJson(json{{"registers", {{Hex(kCause), "0xFFFFFFFF"}, {Hex(kResetEvents), "0xFFFFFFFF"}}}});
    for (const auto& [name, call] : rows) {
        // The first number past the limit, the next one, and the largest a 16-bit mbx_id can hold.
        for (const UINT16 vf : {UINT16{16}, UINT16{17}, UINT16{0xFFFF}}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(vf));
            Install(Side::kPf);
            // Switches the posted operations on with a single try, so the posted read reaches the
            // refusing check and then ends without further polls.
            hw_.mbx.timeout = 1;
            Forget();
            EXPECT_EQ(call(vf), KEVRA_ERR_MBX);
            EXPECT_EQ(accesses_, std::vector<Access>{});
            EXPECT_EQ(msg[0], 1u);
        }
    }
}

// ---- the virtual function's side --------------------------------------------------------------------------------

class KevraMbxVfTest : public KevraMbxTest {
protected:
    KevraMbxVfTest() {
        Install(Side::kVf);
        // The VF mailbox register as the function shows it: bits 4, 5 and 7 clear when read; the lock always
        // granted.
        scripts_[kVfControl] = [this] {
            // 0x4 is the lock bit, shown at each read. 0xB0 is 0x10 (message), 0x20 (acknowledge)
            // and 0x80 (reset done), the bits a read clears.
            const UINT32 value = pending_ | 0x4;
            pending_ &= ~0xB0u;
            return value;
        };
    }
    // Bits waiting to be shown by the next register read.
    UINT32 pending_ = 0;
};

// The lock's read-back clears the message bit in the register as a side effect. If the value were
// dropped there, the message would be lost; the kept copy lets the following check still report
// it.
TEST_F(KevraMbxVfTest, MessageBitSeenByTheLockStaysForTheNextCheck) {
    pending_ = 0x10;
    EXPECT_EQ(kevra_obtain_mbx_lock_vf(&hw_), KEVRA_SUCCESS);
    // The lock bit 0x4 was in the value read but is not kept; just the read-to-clear bits are.
    EXPECT_EQ(hw_.dev_spec.vf.v2p_mailbox, 0x10u);
    EXPECT_EQ(kevra_check_for_msg_vf(&hw_, 0), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.dev_spec.vf.v2p_mailbox, 0u);
    EXPECT_EQ(kevra_check_for_msg_vf(&hw_, 0), KEVRA_ERR_MBX);
    // One read by the lock and one by each check: a check reads the register even when a kept bit
    // already answers it, so new bits are gathered too.
    EXPECT_EQ(ReadsOf(kVfControl), 3u);
    EXPECT_EQ(Stats(hw_.mbx.stats), (std::vector<UINT32>{0, 0, 0, 1, 0}));
}

// A read can bring several bits at once. The check uses up its own and the rest must stay in
// v2p_mailbox for the check they belong to.
TEST_F(KevraMbxVfTest, ChecksConsumeOnlyTheirOwnBits) {
    struct Row {
        const char* name;
        UINT32 pending;  // bits the register shows once
        UINT32 held;     // bits it keeps showing
        Check check;
        INT32 expected;
        UINT32 sticky;  // what is kept afterwards
        std::vector<UINT32> stats;
    };
    // 0x30 under the message check uses 0x10 and keeps 0x20; 0x90 under the acknowledge check
    // finds nothing and keeps both bits. The held bit 0x40 also answers the reset check, but it
    // isn't read-to-clear and so is never kept.
    const std::vector<Row> rows = {
        {"message", 0x10, 0, kevra_check_for_msg_vf, 0, 0, {0, 0, 0, 1, 0}},
        {"acknowledge kept for later", 0x30, 0, kevra_check_for_msg_vf, 0, 0x20, {0, 0, 0, 1, 0}},
        {"acknowledge", 0x20, 0, kevra_check_for_ack_vf, 0, 0, {0, 0, 1, 0, 0}},
        {"no acknowledge", 0x90, 0, kevra_check_for_ack_vf, KEVRA_ERR_MBX, 0x90, {0, 0, 0, 0, 0}},
        {"reset done", 0x80, 0, kevra_check_for_rst_vf, 0, 0, {0, 0, 0, 0, 1}},
        {"reset in progress", 0, 0x40, kevra_check_for_rst_vf, 0, 0, {0, 0, 0, 0, 1}},
        {"nothing", 0, 0, kevra_check_for_rst_vf, KEVRA_ERR_MBX, 0, {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Install(Side::kVf);
        pending_ = row.pending;
        const UINT32 held = row.held;
        scripts_[kVfControl] = [this, held] {
            const UINT32 value = pending_ | held;
            pending_ &= ~0xB0u;
            return value;
        };
        EXPECT_EQ(row.check(&hw_, 0), row.expected);
        EXPECT_EQ(hw_.dev_spec.vf.v2p_mailbox, row.sticky);
        EXPECT_EQ(Stats(hw_.mbx.stats), row.stats);
    }
    // A kept bit answers a later check with the register showing nothing.
    Install(Side::kVf);
    // The register shows nothing by now, so the first check can succeed only through the kept bit;
    // the second fails because the first used it up.
    hw_.dev_spec.vf.v2p_mailbox = 0x20;
    EXPECT_EQ(kevra_check_for_ack_vf(&hw_, 0), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_check_for_ack_vf(&hw_, 0), KEVRA_ERR_MBX);
}

// mbx_id 7 is passed on purpose: the addresses stay at 0x0800 and up, showing that the number
// plays no part on this side.
TEST_F(KevraMbxVfTest, WriteAndReadMoveTheWordsBetweenLockAndClosingWrite) {
    UINT32 out[2] = {0xCAFE0001, 0xCAFE0002};
    EXPECT_EQ(kevra_write_mbx(&hw_, out, 2, 7), KEVRA_SUCCESS);
    // The three control reads before the data are the lock's read-back, the message check and the
    // acknowledge check.
    EXPECT_EQ(accesses_, (std::vector<Access>{
                             {'W', kVfControl, 0x4},
                             {'R', kVfControl, 0x4},
                             {'R', kVfControl, 0x4},
                             {'R', kVfControl, 0x4},
                             {'W', 0x0800, 0xCAFE0001},
                             {'W', 0x0804, 0xCAFE0002},
                             {'W', kVfControl, 0x1},
                         }));
    accesses_.clear();
    UINT32 in[3] = {0, 0, kSentinel};
    EXPECT_EQ(kevra_read_mbx(&hw_, in, 2, 7), KEVRA_SUCCESS);
    // The read path has a single control read, the lock's, since it checks for no stale bits. It
    // closes with 0x2, where the write closed with 0x1.
    EXPECT_EQ(accesses_, (std::vector<Access>{
                             {'W', kVfControl, 0x4},
                             {'R', kVfControl, 0x4},
                             {'R', 0x0800, 0xCAFE0001},
                             {'R', 0x0804, 0xCAFE0002},
                             {'W', kVfControl, 0x2},
                         }));
    EXPECT_EQ(in[2], kSentinel);
    EXPECT_EQ(Stats(hw_.mbx.stats), (std::vector<UINT32>{1, 1, 0, 0, 0}));
}

// The lock's own read already takes both stale bits out of the register, so the checks inside the
// write have to find them in the kept copy. Afterwards nothing is kept, and each stale bit was
// counted once.
TEST_F(KevraMbxVfTest, WriteDropsStaleBitsItFindsUnderTheLock) {
    pending_ = 0x30;
    UINT32 out[1] = {0x5};
    EXPECT_EQ(kevra_write_mbx_vf(&hw_, out, 1, 0), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.dev_spec.vf.v2p_mailbox, 0u);
    EXPECT_EQ(Stats(hw_.mbx.stats), (std::vector<UINT32>{1, 0, 1, 1, 0}));
}

// ---- posted operations ------------------------------------------------------------------------------------------

TEST_F(KevraMbxVfTest, PostedReadRunningOutTurnsThePostedOperationsOff) {
    std::vector<uint64_t> checkUs;
    // The register shows the lock bit but no message, and the time of each read is noted to
    // measure the gap between tries.
    scripts_[kVfControl] = [&] {
        checkUs.push_back(NowUs());
        return 0x4u;
    };
    hw_.mbx.timeout = 3;
    UINT32 msg[2] = {kSentinel, kSentinel};
    EXPECT_EQ(kevra_read_posted_mbx(&hw_, msg, 2, 0), KEVRA_ERR_MBX);
    // Running out sets the timeout to 0, which is how later posted calls know not to wait again.
    EXPECT_EQ(hw_.mbx.timeout, 0u);
    // Three tries give three reads. No lock write appears, as the read isn't attempted without a
    // message.
    EXPECT_EQ(accesses_, (std::vector<Access>(3, {'R', kVfControl, 0x4})));
    ASSERT_EQ(checkUs.size(), 3u);
    for (size_t i = 1; i < checkUs.size(); ++i) {
        // Install set the VF delay to 500 us, so neighbouring tries lie one delay apart; a gap of
        // 1000 us would mean two.
        EXPECT_GE(checkUs[i] - checkUs[i - 1], 500u);
        EXPECT_LT(checkUs[i] - checkUs[i - 1], 1000u);
    }
    EXPECT_EQ(msg[0], kSentinel);
    EXPECT_EQ(Stats(hw_.mbx.stats), std::vector<UINT32>(5, 0));
    // Off: the next posted write fails at once.
    accesses_.clear();
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_write_posted_mbx(&hw_, msg, 2, 0), KEVRA_ERR_MBX);
    EXPECT_EQ(accesses_, std::vector<Access>{});
    // No wait: the trace lines alone cost the virtual time of their writes.
    EXPECT_LT(NowUs() - start, 500u);
}

TEST_F(KevraMbxVfTest, PostedReadWaitsForTheMessageThenReads) {
    int reads = 0;
    // 0x14 is the lock bit and the message bit 0x10. The first try sees nothing, the second finds
    // the message, and the third register read is the lock taken by the read itself.
    scripts_[kVfControl] = [&] { return ++reads == 2 ? 0x14u : 0x4u; };
    hw_.mbx.timeout = 3;
    UINT32 msg[1] = {0};
    EXPECT_EQ(kevra_read_posted_mbx(&hw_, msg, 1, 0), KEVRA_SUCCESS);
    // Success on a later try uses up nothing: the number of tries is the same for the next call.
    EXPECT_EQ(hw_.mbx.timeout, 3u);
    EXPECT_EQ(WritesTo(kVfControl), (std::vector<UINT32>{0x4, 0x2}));
    EXPECT_EQ(Stats(hw_.mbx.stats), (std::vector<UINT32>{0, 1, 0, 1, 0}));
}

// A posted write is complete when the other side has acknowledged it, so the poll starts after the
// closing 0x1 and looks for VF 0's bit 16, 0x10000.
TEST_F(KevraMbxTest, PostedWriteSendsThenWaitsForTheAcknowledge) {
    // Stale message check, stale acknowledge check, then the poll: VF 0's acknowledge on its second try.
    BindJson(
        json{{"registers",
              {{Hex(kCause), {{"values", {"0x0", "0x0", "0x0", "0x10000"}}, {"write_1_to_clear", "0xFFFFFFFF"}}}}}});
    Install(Side::kPf);
    hw_.mbx.timeout = 3;
    hw_.mbx.usec_delay = 100;
    UINT32 msg[1] = {0x77};
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_write_posted_mbx(&hw_, msg, 1, 0), KEVRA_SUCCESS);
    // One failed try costs one delay of 100 us; reaching 200 would mean a second wait.
    EXPECT_GE(NowUs() - start, 100u);
    EXPECT_LT(NowUs() - start, 200u);
    EXPECT_EQ(hw_.mbx.timeout, 3u);
    // Two reads are the stale checks made under the lock and two are the poll's tries; the last
    // one clears the acknowledge it found.
    EXPECT_EQ(ReadsOf(kCause), 4u);
    EXPECT_EQ(WritesTo(kCause), (std::vector<UINT32>{0x10000}));
    EXPECT_EQ(WritesTo(kPfControl0), (std::vector<UINT32>{0x8, 0x1}));
    EXPECT_EQ(Stats(hw_.mbx.stats), (std::vector<UINT32>{1, 0, 1, 0, 0}));
}

// Covers the ways a posted call ends before touching a register. A poll whose check slot is empty
// succeeds at once, whereas being off, or lacking the read or write itself, is an error.
TEST_F(KevraMbxTest, PostedOperationsRefusals) {
    UINT32 msg[1] = {kSentinel};
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::function<INT32()> call;
        INT32 expected;
    };
    const std::vector<Row> rows = {
        {"poll for a message while off", [&] { hw_.mbx.timeout = 0; }, [&] { return kevra_poll_for_msg(&hw_, 0); },
         KEVRA_ERR_MBX},
        {"poll for an acknowledge while off", [&] { hw_.mbx.timeout = 0; }, [&] { return kevra_poll_for_ack(&hw_, 0); },
         KEVRA_ERR_MBX},
        {"poll without a message check", [&] { hw_.mbx.ops.check_for_msg = nullptr; },
         [&] { return kevra_poll_for_msg(&hw_, 0); }, KEVRA_SUCCESS},
        {"poll without an acknowledge check", [&] { hw_.mbx.ops.check_for_ack = nullptr; },
         [&] { return kevra_poll_for_ack(&hw_, 0); }, KEVRA_SUCCESS},
        {"posted write while off", [&] { hw_.mbx.timeout = 0; },
         [&] { return kevra_write_posted_mbx(&hw_, msg, 1, 0); }, KEVRA_ERR_MBX},
        {"posted write without a write", [&] { hw_.mbx.ops.write = nullptr; },
         [&] { return kevra_write_posted_mbx(&hw_, msg, 1, 0); }, KEVRA_ERR_MBX},
        {"posted read without a read", [&] { hw_.mbx.ops.read = nullptr; },
         [&] { return kevra_read_posted_mbx(&hw_, msg, 1, 0); }, KEVRA_ERR_MBX},
        {"posted read while off", [&] { hw_.mbx.timeout = 0; }, [&] { return kevra_read_posted_mbx(&hw_, msg, 1, 0); },
         KEVRA_ERR_MBX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Install(Side::kPf);
        // The tries are on by default here, so a row that expects an error for an empty slot isn't
        // answered by the off state; rows about being off set 0 themselves.
        hw_.mbx.timeout = 4;
        row.arrange();
        Forget();
        EXPECT_EQ(row.call(), row.expected);
        EXPECT_EQ(accesses_, std::vector<Access>{});
        EXPECT_EQ(msg[0], kSentinel);
    }
}

TEST_F(KevraMbxTest, PostedWriteFailureIsReturnedWithoutPolling) {
    Install(Side::kPf);
    hw_.mbx.timeout = 4;
    // The lock bit never reads back, so the write fails before it reaches its stale-bit checks.
    scripts_[kPfControl0] = [] { return 0u; };
    UINT32 msg[1] = {1};
    EXPECT_EQ(kevra_write_posted_mbx(&hw_, msg, 1, 0), KEVRA_ERR_MBX);
    // The cause register would be read by the stale checks or by the poll; zero reads rules out
    // both.
    EXPECT_EQ(ReadsOf(kCause), 0u);
    // Unlike a poll running out, a failed send leaves the posted operations switched on.
    EXPECT_EQ(hw_.mbx.timeout, 4u);
}

}  // namespace
