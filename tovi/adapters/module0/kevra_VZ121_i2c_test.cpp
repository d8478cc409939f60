// The I2C bit-bang bus on the I2C parameters register and the thermal-sensor routines, against the simulated
// controller, with the ownership, NVM and PHY-table I2C slots played by test routines.
#include "tovi/adapters/module0/kevra_VZ121.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_gbe_test_support.h"

namespace {

using kevra_test::Access;

constexpr UINT32 kI2cParams = 0x0102C;

std::string Hex(UINT32 value) {
    // Sixteen bytes are enough for a 32-bit value, which needs at most 11: the prefix, eight
    // digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Builds the "routine: text" form that the routines' messages take, so a table row can list the
// bare texts. The vector is taken by value and prefixed in place.
std::vector<std::string> Named(const std::string& routine, std::vector<std::string> texts) {
    for (std::string& text : texts) text = routine + ": " + text;
    return texts;
}

// ---- the bus ----------------------------------------------------------------------------------------------------

// Marks in the access list where the ownership routines ran: 'A' acquire (value 1: refused), 'F' release; the
// offset is the mask.
constexpr char kAcquire = 'A';
constexpr char kRelease = 'F';

// Puts the ownership routines' marks into the same list as the register accesses, so one ordered
// list shows whether the I2C register was touched inside or outside a hold. The grants counter
// decides which acquires succeed, and the two time lists measure the pause between attempts.
class KevraI2cTest : public kevra_test::GbeAdapterTest {
protected:
    KevraI2cTest() {
        hw_.mac.type = kevra_VZ121;
        hw_.mac.ops.acquire_swfw_sync = Acquire;
        hw_.mac.ops.release_swfw_sync = Release;
        // The MAC table takes plain functions that receive no fixture, so they find the running
        // test through this pointer. It has to be set before a routine under test can ask for
        // ownership.
        current_ = this;
    }
    ~KevraI2cTest() override { current_ = nullptr; }

    // The model with this "i2c" object, switched to bit-bang mode; the lists start after the switch.
    void BindBus(const std::string& i2c) {
        Bind(R"({"i2c": )" + i2c + "}");
        ASSERT_EQ(kevra_set_i2c_bb(&hw_), KEVRA_SUCCESS);
        Forget();
    }

    // A grant count of 0 refuses, a positive one is used up by one per grant, and a negative one
    // stays as it is and grants without end. With 1, the first call succeeds and leaves 0, and the
    // second is refused.
    static INT32 Acquire(kevra_hw*, UINT16 mask) {
        KevraI2cTest& self = *current_;
        // The time is noted before the decision, so a refused acquire has an entry here too but
        // gets no matching release entry.
        self.acquireUs_.push_back(self.NowUs());
        const bool refused = self.grants_ == 0;
        // The mark is added for refusals as well, with value 1. The hold check relies on that
        // value to tell a refused take from a real one.
        self.accesses_.push_back({kAcquire, mask, refused ? 1u : 0u});
        if (refused) return KEVRA_ERR_SWFW_SYNC;
        if (self.grants_ > 0) --self.grants_;
        return KEVRA_SUCCESS;
    }
    static void Release(kevra_hw*, UINT16 mask) {
        current_->accesses_.push_back({kRelease, mask, 0});
        current_->releaseUs_.push_back(current_->NowUs());
    }

    // The wire's transactions as the model recorded them.
    std::vector<std::vector<std::string>> Transactions() const {
        // One inner list covers the wire from a start to its stop. A repeated start in between
        // stays in the same list, which is why a byte read appears as one transaction with two
        // starts.
        std::vector<std::vector<std::string>> wire;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_i2c_transaction")) {
            wire.push_back(event.arguments);
        }
        return wire;
    }
    // Every access to the I2C register happens while the ownership is held, and holds pair up.
    void ExpectBusTouchedOnlyWhileHeld() const {
        // Walks the list as a two-state machine: a granted acquire opens a hold, a release closes
        // it, and an I2C register access must fall between the two. A refused acquire leaves the
        // state at not held, so a release after it is reported.
        bool held = false;
        for (const Access& access : accesses_) {
            if (access.kind == kAcquire) {
                EXPECT_FALSE(held) << "acquired twice";
                EXPECT_EQ(access.offset, 0x0002u);
                held = access.value == 0;
            } else if (access.kind == kRelease) {
                EXPECT_TRUE(held) << "released without holding";
                EXPECT_EQ(access.offset, 0x0002u);
                held = false;
            } else if (access.offset == kI2cParams) {
                EXPECT_TRUE(held) << access;
            }
        }
        // An error path that returns without releasing passes the checks in the loop and shows up
        // here.
        EXPECT_FALSE(held) << "left held";
    }
    size_t Count(char kind) const {
        size_t count = 0;
        for (const Access& access : accesses_) count += access.kind == kind ? 1 : 0;
        return count;
    }

    // Static because the routines in the operations table are static too; the constructor and
    // destructor keep it pointing at the live fixture.
    static inline KevraI2cTest* current_ = nullptr;
    // Acquires granted before refusing; negative: all.
    int grants_ = -1;
    // Entry i of this list and entry i of the release times belong to the same attempt as long as
    // every acquire is granted. The retry test depends on this when it subtracts release i - 1
    // from acquire i.
    std::vector<uint64_t> acquireUs_;
    std::vector<uint64_t> releaseUs_;
};

// Both registers are changed by read-modify-write, and the preset bits show that the rest
// survives. 0x10000001 gains 0x02000000 and becomes 0x12000001; 0x42 gains 0x2900 and becomes
// 0x2942. Of those added bits, 0x2000 is the one the clock primitives clear and 0x0800 the one the
// data primitive clears when they drive their lines.
TEST_F(KevraI2cTest, BitBangSwitchSetsTheInterfaceEnableThenTheModeAndReleasesBothLines) {
    Bind(R"({"registers": {"0x00018": "0x10000001", "0x0102C": "0x00000042"}})");
    EXPECT_EQ(kevra_set_i2c_bb(&hw_), KEVRA_SUCCESS);
    // The reads of 0x00008 are flushes whose value does not matter, so the expected entries borrow
    // whatever was read and compare only kind, offset and position. The bounds-checked access
    // makes a list that is too short fail the test instead of reading past its end.
    const std::vector<Access> expected = {
        {'R', 0x00018, 0x10000001}, {'W', 0x00018, 0x12000001}, {'R', 0x00008, accesses_.at(2).value},
        {'R', 0x0102C, 0x00000042}, {'W', 0x0102C, 0x00002942}, {'R', 0x00008, accesses_.at(5).value},
    };
    EXPECT_EQ(accesses_, expected);
}

// Both clock primitives clear 0x2000, which drives the line, and differ in the level bit 0x0200.
// Raising turns 0x2400 into 0x0600 and lowering turns 0x2600 into 0x0400, with the data bit 0x0400
// untouched in both.
TEST_F(KevraI2cTest, PinPrimitivesWriteTheWorkingCopyAndFlush) {
    Bind("{}");
    const struct {
        const char* name;
        void (*pin)(kevra_hw*, UINT32*);
        UINT32 copy;
        UINT32 written;
    } rows[] = {
        {"raise from released", kevra_raise_i2c_clk, 0x00002400, 0x00000600},
        {"raise keeps other bits", kevra_raise_i2c_clk, 0xFFFFFFFF, 0xFFFFDFFF},
        {"lower", kevra_lower_i2c_clk, 0x00002600, 0x00000400},
        {"lower keeps other bits", kevra_lower_i2c_clk, 0xFFFFFFFF, 0xFFFFDDFF},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Empties the access list so that indexes 0 and 1 below are this row's write and flush.
        Forget();
        UINT32 copy = row.copy;
        row.pin(&hw_, &copy);
        // The caller's copy must hold the written value, because the next primitive builds on the
        // copy and does not read the register first.
        EXPECT_EQ(copy, row.written);
        ASSERT_EQ(accesses_.size(), 2u);
        EXPECT_EQ(accesses_[0], (Access{'W', kI2cParams, row.written}));
        EXPECT_EQ(accesses_[1].offset, 0x00008u);
    }
}

// Driving data clears 0x0800, puts the level in 0x0400 and sets 0x2000; the result is judged by
// the input bit 0x1000 of the value read back. In the first row 0x0200 becomes 0x2600 and 0x1000
// comes back, so a 1 was seen. In the third row the read value lacks 0x1000 although a 1 was
// driven, which gives status 19.
TEST_F(KevraI2cTest, SetDataChecksTheLineAfterThreeMicroseconds) {
    Bind("{}");
    const struct {
        UINT32 copy;
        BOOLEAN data;
        UINT32 line;  // what the register reads back
        UINT32 written;
        INT32 status;
        std::vector<std::string> messages;
    } rows[] = {
        {0x00000200, TRUE, 0x00001000, 0x00002600, 0, {}},
        {0x00000E00, FALSE, 0x00000000, 0x00002200, 0, {}},
        {0xFFFFFFFF, TRUE, 0xFFFFEFFF, 0xFFFFF7FF, 19,
         Named("kevra_set_i2c_data", {"Error - I2C data was not set to 1.\n"})},
        {0x00000000, FALSE, 0x00001000, 0x00002000, 19,
         Named("kevra_set_i2c_data", {"Error - I2C data was not set to 0.\n"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Hex(row.copy));
        Forget();
        uint64_t readUs = 0;
        // The script runs at the moment the register is read, so it can note the simulated time of
        // that read as well as supply the line level.
        scripts_[kI2cParams] = [&] {
            readUs = NowUs();
            return row.line;
        };
        UINT32 copy = row.copy;
        const uint64_t startUs = NowUs();
        EXPECT_EQ(kevra_set_i2c_data(&hw_, &copy, row.data), row.status);
        EXPECT_EQ(copy, row.line) << "the copy is what the register read";
        ASSERT_EQ(accesses_.size(), 3u);
        EXPECT_EQ(accesses_[0], (Access{'W', kI2cParams, row.written}));
        EXPECT_EQ(accesses_[1].offset, 0x00008u);
        EXPECT_EQ(accesses_[2], (Access{'R', kI2cParams, row.line}));
        // The line needs time to settle before it is sampled. This is a lower bound only, so a
        // longer wait would pass as well.
        EXPECT_GE(readUs - startUs, 3u);
        EXPECT_EQ(Messages(), row.messages);
    }
}

// Reads and writes share the opening: address 0xF8, then the register number. A read then sends a
// second start and 0xF9, the same address with the read bit set, and the master ends it by not
// acknowledging the single byte.
TEST_F(KevraI2cTest, ByteReadAndWriteCarryTheChipsRegistersUnderMask2) {
    BindBus(R"({"sensors": [{"index": 1, "temp": "0x46", "limit": "0x55"}]})");
    UINT8 data = 0;
    EXPECT_EQ(kevra_read_i2c_byte_generic(&hw_, 0x01, 0xF8, &data), KEVRA_SUCCESS);
    EXPECT_EQ(data, 0x46);
    EXPECT_EQ(Transactions(), (std::vector<std::vector<std::string>>{{"start", "0xF8", "ack", "0x01", "ack", "start",
                                                                      "0xF9", "ack", "0x46", "nack", "stop"}}));
    // The first and last entries being the ownership marks means no register access comes before
    // the take or after the release.
    EXPECT_EQ(accesses_.front(), (Access{kAcquire, 0x0002, 0}));
    EXPECT_EQ(accesses_.back(), (Access{kRelease, 0x0002, 0}));
    ExpectBusTouchedOnlyWhileHeld();
    EXPECT_EQ(Messages(), std::vector<std::string>{});

    // Forgetting empties the wire record along with the access list, as the next check expects to
    // find the write alone.
    Forget();
    EXPECT_EQ(kevra_write_i2c_byte_generic(&hw_, 0x19, 0xF8, 0x50), KEVRA_SUCCESS);
    EXPECT_EQ(Transactions(),
              (std::vector<std::vector<std::string>>{{"start", "0xF8", "ack", "0x19", "ack", "0x50", "ack", "stop"}}));
    EXPECT_EQ(accesses_.front(), (Access{kAcquire, 0x0002, 0}));
    EXPECT_EQ(accesses_.back(), (Access{kRelease, 0x0002, 0}));
    ExpectBusTouchedOnlyWhileHeld();

    data = 0;
    // Register 0x19 was set up with the limit 0x55, so reading 0x50 shows that the write reached
    // the chip.
    EXPECT_EQ(kevra_read_i2c_byte_generic(&hw_, 0x19, 0xF8, &data), KEVRA_SUCCESS);
    EXPECT_EQ(data, 0x50);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
}

// A read makes up to nine attempts, each with its own acquire and release. The bus is cleared
// before the release, while the 100 ms pause comes after it, so other users of the resource can
// take it during the wait.
TEST_F(KevraI2cTest, AFailingReadClearsTheBusWhileHeldAndRetriesEvery100Ms) {
    const std::string noAck = "kevra_get_i2c_ack: I2C ack was not received.\n";
    const std::string retrying = "kevra_read_i2c_byte_generic: I2C byte read error - Retrying.\n";
    const std::string failed = "kevra_read_i2c_byte_generic: I2C byte read error.\n";
    // A chip stretching the clock has acknowledged: the bus clear meets its acknowledge on the data line, at its
    // start and again at the second start after the chip took the nine pulses as a byte.
    const std::string notOne = "kevra_set_i2c_data: Error - I2C data was not set to 1.\n";
    // The two clock rows bracket how long a stretched clock is waited for: 10 us is tolerated and
    // the first attempt succeeds, while 20 us counts as a bus failure on each attempt.
    const struct {
        const char* name;
        const char* i2c;
        INT32 status;
        size_t attempts;
        std::vector<std::string> perFailure;  // messages of one failed attempt before its verdict
    } rows[] = {
        {"no acknowledge", R"({"no_ack": true})", 19, 9, {noAck}},
        {"clock held 20 us", R"({"clock_low_us": 20})", 19, 9, {notOne, notOne}},
        {"clock held 10 us: waited for", R"({"clock_low_us": 10, "registers": {"1": "0x2D"}})", 0, 1, {}},
        {"three unacknowledged addresses, then answered",
         R"({"no_ack": 3, "registers": {"1": "0x2D"}})",
         0,
         4,
         {noAck}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BindBus(row.i2c);
        // These lists belong to this fixture and are not emptied by the forgetting inside the bus
        // binding, so a row has to clear them itself to keep its indexes aligned.
        acquireUs_.clear();
        releaseUs_.clear();
        UINT8 data = 0;
        EXPECT_EQ(kevra_read_i2c_byte_generic(&hw_, 0x01, 0xF8, &data), row.status);
        EXPECT_EQ(Count(kAcquire), row.attempts);
        EXPECT_EQ(Count(kRelease), row.attempts);
        ExpectBusTouchedOnlyWhileHeld();
        for (size_t i = 1; i < acquireUs_.size(); ++i) {
            // The gap runs from one attempt's release to the next one's acquire. The upper bound
            // of 101 ms shows that nothing lengthy, such as the bus clear, happens outside the
            // hold.
            EXPECT_GE(acquireUs_[i] - releaseUs_[i - 1], 100000u) << i;
            EXPECT_LT(acquireUs_[i] - releaseUs_[i - 1], 101000u) << i;
        }
        std::vector<std::string> expected;
        // Rebuilds the messages attempt by attempt. For the row that answers on the fourth
        // attempt, attempts 1 to 3 add the missing acknowledge and the retry text, and attempt 4
        // breaks out, giving six messages. For nine failures, eight retry texts are followed by
        // the final one.
        for (size_t attempt = 1; attempt <= 9 && attempt <= row.attempts; ++attempt) {
            if (attempt == row.attempts && row.status == KEVRA_SUCCESS) break;
            expected.insert(expected.end(), row.perFailure.begin(), row.perFailure.end());
            expected.push_back(attempt == 9 ? failed : retrying);
        }
        EXPECT_EQ(Messages(), expected);
        if (row.status == KEVRA_SUCCESS) {
            EXPECT_EQ(data, 0x2D);
        }
        // The wire is compared for the missing-acknowledge rows only. In a failed attempt the nine
        // pulses of the bus clear look like a byte to the chip: eight released bits read as 0xFF
        // and the ninth as a missing acknowledge.
        if (row.perFailure == std::vector<std::string>{noAck}) {
            // Each failed attempt's address, then the bus clear: start, nine pulses with data released, start, stop.
            const std::vector<std::string> failedAttempt = {"start", "0xF8", "nack",  "start",
                                                            "0xFF",  "nack", "start", "stop"};
            const std::vector<std::string> read = {"start", "0xF8", "ack",  "0x01", "ack", "start",
                                                   "0xF9",  "ack",  "0x2D", "nack", "stop"};
            const std::vector<std::vector<std::string>> wire = Transactions();
            ASSERT_EQ(wire.size(), row.attempts);
            for (size_t i = 0; i < wire.size(); ++i) {
                // Only the last transaction of a successful row is the complete read. With four
                // attempts, indexes 0 to 2 must be failures and index 3 the read.
                const bool answered = row.status == KEVRA_SUCCESS && i + 1 == wire.size();
                EXPECT_EQ(wire[i], answered ? read : failedAttempt) << i;
            }
        }
    }
}

// The start condition returns no status, so its failure appears as a message and the attempt goes
// on to the address. 0xF8 is sent from its top bit, which is 1, so the very first bit clocked out
// is the one that reports the error.
TEST_F(KevraI2cTest, DataStuckLowFailsTheFirstOneBit) {
    BindBus(R"({"data_stuck_low": true})");
    UINT8 data = 0;
    EXPECT_EQ(kevra_read_i2c_byte_generic(&hw_, 0x01, 0xF8, &data), KEVRA_ERR_I2C_BUS);
    EXPECT_EQ(Count(kAcquire), 9u);
    ExpectBusTouchedOnlyWhileHeld();
    const std::string notOne = "kevra_set_i2c_data: Error - I2C data was not set to 1.\n";
    // Start (its 1), the address's first bit, then the bus clear's start, its 1, its second start and the stop's 1.
    const std::vector<std::string> attempt = {
        notOne, notOne, "kevra_clock_out_i2c_bit: I2C data was not set to 1\n", notOne, notOne, notOne, notOne};
    std::vector<std::string> expected;
    for (int i = 1; i <= 9; ++i) {
        expected.insert(expected.end(), attempt.begin(), attempt.end());
        // One attempt gives seven bus messages and one verdict, so the nine attempts give 72 in
        // all, and only the last verdict lacks the retry wording.
        expected.push_back(i == 9 ? "kevra_read_i2c_byte_generic: I2C byte read error.\n"
                                  : "kevra_read_i2c_byte_generic: I2C byte read error - Retrying.\n");
    }
    EXPECT_EQ(Messages(), expected);
}

// Unlike a read, a write is not retried: one acquire, one bus clear, one release and a single
// verdict. A caller that wants another try has to call again.
TEST_F(KevraI2cTest, AFailingWriteClearsTheBusOnceWhileHeld) {
    const struct {
        const char* name;
        const char* i2c;
        std::vector<std::string> messages;
    } rows[] = {
        {"no acknowledge",
         R"({"no_ack": true})",
         {"kevra_get_i2c_ack: I2C ack was not received.\n", "kevra_write_i2c_byte_generic: I2C byte write error.\n"}},
        {"clock held 20 us",
         R"({"clock_low_us": 20})",
         {"kevra_set_i2c_data: Error - I2C data was not set to 1.\n",
          "kevra_set_i2c_data: Error - I2C data was not set to 1.\n",
          "kevra_write_i2c_byte_generic: I2C byte write error.\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BindBus(row.i2c);
        EXPECT_EQ(kevra_write_i2c_byte_generic(&hw_, 0x19, 0xF8, 0x50), KEVRA_ERR_I2C_BUS);
        EXPECT_EQ(Count(kAcquire), 1u);
        EXPECT_EQ(Count(kRelease), 1u);
        ExpectBusTouchedOnlyWhileHeld();
        EXPECT_EQ(Messages(), row.messages);
    }
}

// The silent chip is what forces a retry, so with one grant the first attempt fails on the bus and
// the second is turned away. The result is then the ownership status, not the bus error of the
// earlier attempt.
TEST_F(KevraI2cTest, RefusedOwnershipLeavesTheBusAlone) {
    BindBus(R"({"no_ack": true})");
    const struct {
        const char* name;
        int grants;
        size_t acquires;
    } rows[] = {{"refused at once", 0, 1}, {"refused on the first retry", 1, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Forget();
        // Set again for each row because the acquire routine counts it down.
        grants_ = row.grants;
        UINT8 data = 0;
        EXPECT_EQ(kevra_read_i2c_byte_generic(&hw_, 0x01, 0xF8, &data), KEVRA_OWNERSHIP_NOT_TAKEN);
        EXPECT_EQ(Count(kAcquire), row.acquires);
        // One release fewer than acquires: the refused take must not be followed by a release,
        // which would give up a resource this caller does not hold.
        EXPECT_EQ(Count(kRelease), row.acquires - 1);
        ExpectBusTouchedOnlyWhileHeld();
    }
    Forget();
    grants_ = 0;
    EXPECT_EQ(kevra_write_i2c_byte_generic(&hw_, 0x19, 0xF8, 0x50), KEVRA_OWNERSHIP_NOT_TAKEN);
    // The refused mark is the whole list, so a write without ownership does not touch a single
    // register, not even to clear the bus.
    EXPECT_EQ(accesses_, (std::vector<Access>{{kAcquire, 0x0002, 1}}));
    EXPECT_EQ(Messages(), std::vector<std::string>{});
}

// ---- thermal sensor ------------------------------------------------------------------------------------------

struct ChipAccess {
    // The rows below list these in order: chip register, device address, then the byte written or
    // returned.
    UINT8 reg;
    UINT8 dev_addr;
    UINT8 data;
    bool operator==(const ChipAccess&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ChipAccess& access) {
    // The bytes are widened to int because a stream would print an 8-bit value as a character.
    return out << "{0x" << std::hex << int{access.reg} << ", 0x" << int{access.dev_addr} << ", 0x" << int{access.data}
               << "}";
}

// A thermal record as the tests compare it.
struct Sensor {
    // Rows give the fields in this order, and an empty initialiser stands for a record that was
    // cleared and not filled.
    int location;
    int temp;
    int caution_thresh;
    int max_op_thresh;
    bool operator==(const Sensor&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sensor& s) {
    return out << "{location " << s.location << ", temp 0x" << std::hex << s.temp << ", caution 0x" << s.caution_thresh
               << ", max_op 0x" << s.max_op_thresh << "}";
}

// Copies the four fields into ints, so equality covers exactly these and a failed check prints
// numbers.
Sensor Of(const kevra_thermal_sensor& s) {
    return {s.location, s.temp, s.caution_thresh, s.max_op_thresh};
}

// Plays the NVM and the sensor chip at the level of whole words and bytes, so these tests cover
// block parsing and record filling without the bit-level bus.
class KevraThermalTest : public kevra_test::GbeAdapterTest {
protected:
    // The defaults meet the routines' conditions, vz124 on port 0; a test that wants a refusal
    // changes them. The low bytes of the three registers fill record 0: 0x34 becomes its
    // temperature, 0x78 its max_op threshold and 0x60 its caution threshold.
    KevraThermalTest() {
        hw_.mac.type = kevra_vz124;
        hw_.bus.func = 0;
        hw_.nvm.ops.read = ReadNvm;
        hw_.phy.ops.read_i2c_byte = ReadChip;
        hw_.phy.ops.write_i2c_byte = WriteChip;
        current_ = this;
        // Bits above the low byte show the routines keep only that byte.
        Bind(R"({"registers": {"0x08100": "0x00C7A534", "0x08104": "0x0003EE78", "0x0810C": "0x12345660"}})");
    }
    ~KevraThermalTest() override { current_ = nullptr; }

    // Words that a row does not list read as 0, so a row needs to name only the ones it cares
    // about. When reads are set to fail, the caller's buffer is left untouched.
    static INT32 ReadNvm(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) {
        KevraThermalTest& self = *current_;
        if (self.nvmFails_) return -1;
        for (UINT16 i = 0; i < words; ++i) {
            // The cast wraps the sum to 16 bits, so a read that runs past word 0xFFFF continues at
            // word 0.
            const auto word = self.words_.find(static_cast<UINT16>(offset + i));
            data[i] = word != self.words_.end() ? word->second : 0;
        }
        return KEVRA_SUCCESS;
    }
    // Delivers the byte even when the status is a failure, which lets a test see whether the
    // caller uses it. A register outside the map throws, so a read of an unexpected one fails the
    // test.
    static INT32 ReadChip(kevra_hw*, UINT8 reg, UINT8 dev_addr, UINT8* data) {
        KevraThermalTest& self = *current_;
        *data = self.chip_.at(reg);
        self.chipReads_.push_back({reg, dev_addr, *data});
        return self.chipStatus_;
    }
    // Only records the write; the temperature map stays as it was, so limits cannot show up in
    // later reads.
    static INT32 WriteChip(kevra_hw*, UINT8 reg, UINT8 dev_addr, UINT8 data) {
        current_->chipWrites_.push_back({reg, dev_addr, data});
        return current_->chipStatus_;
    }

    static inline KevraThermalTest* current_ = nullptr;
    std::map<UINT16, UINT16> words_;
    bool nvmFails_ = false;
    INT32 chipStatus_ = KEVRA_SUCCESS;
    // The chip's temperature registers of sensor indexes 0 to 3.
    std::map<UINT8, UINT8> chip_ = {{0x00, 0x11}, {0x01, 0x2D}, {0x23, 0x33}, {0x2A, 0x3C}};
    std::vector<ChipAccess> chipReads_;
    std::vector<ChipAccess> chipWrites_;
};

using Records = std::array<Sensor, 3>;

// Record 0 as both routines leave it from the controller's registers.
constexpr Sensor kInternalThresholds = {1, 0, 0x60, 0x78};

// Runs both routines over each NVM layout, the threshold routine first and the data routine on the
// records it left. Record 0 comes from the controller's own registers and is filled in every row,
// even where the block is absent or its interface type is refused.
TEST_F(KevraThermalTest, SensorBlocksProgramTheChipAndFillTheRecords) {
    const struct {
        const char* name;
        // Word 0x3E points to the block. In its first word, bits 0 to 2 are the sensor count, bits
        // 3 to 5 the interface type and the bits from 6 up the delta: 0x0282 is two sensors, type
        // 0, delta 10. Each sensor word has its threshold in the low byte, its index in bits 8 and
        // 9 and its location from bit 10: 0x0A55 is threshold 0x55, index 2, location 2. The rows
        // with pointers 0 and 0xFFFF place a plausible block there, so following such a pointer
        // would be noticed.
        std::map<UINT16, UINT16> words;
        bool nvmFails;
        INT32 status;  // of both routines
        // The index picks the limit register: 0 gives 0x20, 1 gives 0x19, 2 gives 0x1A and 3 gives
        // 0x30. All sensors in the count are programmed, including those that have no record.
        std::vector<ChipAccess> limits;
        // The caution threshold is the NVM byte and max_op is that byte less the delta, stopping
        // at 0: 0x50 less 10 is 0x46, while 0x10 less 20 is 0. The array has three records, so a
        // fourth or fifth sensor is programmed but not stored.
        Records thresholds;
        // The data routine starts at sensor 1 and stops before the count, or before 3 if that is
        // lower, so a count of 1 reads nothing and a count of 3 reads two. A sensor with location
        // 0 is skipped. The index picks the register here too: 0x00, 0x01, 0x23 or 0x2A for
        // indexes 0 to 3.
        std::vector<ChipAccess> temperatureReads;
        std::array<UINT8, 3> temps;
    } rows[] = {
        {"two sensors, delta 10: the data routine reads sensor 1 only",
         {{0x3E, 0x0040}, {0x40, 0x0282}, {0x41, 0x0550}, {0x42, 0x0A55}},
         false,
         0,
         {{0x19, 0xF8, 0x50}, {0x1A, 0xF8, 0x55}},
         {{kInternalThresholds, {1, 0, 0x50, 0x46}, {2, 0, 0x55, 0x4B}}},
         {{0x01, 0xF8, 0x2D}},
         {0x34, 0x2D, 0x00}},
        {"a delta at or above the threshold gives 0, one below gives 1",
         {{0x3E, 0x0100}, {0x100, 0x0502}, {0x101, 0x0414}, {0x102, 0x0B15}},
         false,
         0,
         {{0x20, 0xF8, 0x14}, {0x30, 0xF8, 0x15}},
         {{kInternalThresholds, {1, 0, 0x14, 0x00}, {2, 0, 0x15, 0x01}}},
         {{0x00, 0xF8, 0x11}},
         {0x34, 0x11, 0x00}},
        {"threshold 0x10, delta 20",
         {{0x3E, 0x0100}, {0x100, 0x0501}, {0x101, 0x0410}},
         false,
         0,
         {{0x20, 0xF8, 0x10}},
         {{kInternalThresholds, {1, 0, 0x10, 0x00}, {}}},
         {},
         {0x34, 0x00, 0x00}},
        {"five sensors: all programmed, location 0 kept out of the records, reads stop before sensor 3",
         {{0x3E, 0x0040},
          {0x40, 0x0005},
          {0x41, 0x0C30},
          {0x42, 0x0131},
          {0x43, 0x0632},
          {0x44, 0x0733},
          {0x45, 0x0034}},
         false,
         0,
         {{0x20, 0xF8, 0x30}, {0x19, 0xF8, 0x31}, {0x1A, 0xF8, 0x32}, {0x30, 0xF8, 0x33}, {0x20, 0xF8, 0x34}},
         {{kInternalThresholds, {3, 0, 0x30, 0x30}, {}}},
         {{0x00, 0xF8, 0x11}},
         {0x34, 0x11, 0x00}},
        {"three sensors: the data routine reads sensors 1 and 2",
         {{0x3E, 0x0040}, {0x40, 0x0003}, {0x41, 0x0630}, {0x42, 0x0B31}, {0x43, 0x0432}},
         false,
         0,
         {{0x1A, 0xF8, 0x30}, {0x30, 0xF8, 0x31}, {0x20, 0xF8, 0x32}},
         {{kInternalThresholds, {1, 0, 0x30, 0x30}, {2, 0, 0x31, 0x31}}},
         {{0x23, 0xF8, 0x33}, {0x2A, 0xF8, 0x3C}},
         {0x34, 0x33, 0x3C}},
        {"no block (pointer 0)",
         {{0x3E, 0x0000}, {0x00, 0x0282}},
         false,
         0,
         {},
         {{kInternalThresholds}},
         {},
         {0x34, 0x00, 0x00}},
        {"no block (pointer 0xFFFF)",
         {{0x3E, 0xFFFF}, {0xFFFF, 0x0282}},
         false,
         0,
         {},
         {{kInternalThresholds}},
         {},
         {0x34, 0x00, 0x00}},
        {"no sensors",
         {{0x3E, 0x0040}, {0x40, 0x0280}, {0x41, 0x0550}},
         false,
         0,
         {},
         {{kInternalThresholds}},
         {},
         {0x34, 0x00, 0x00}},
        {"NVM reads failing: no block",
         {{0x3E, 0x0040}, {0x40, 0x0282}, {0x41, 0x0550}},
         true,
         0,
         {},
         {{kInternalThresholds}},
         {},
         {0x34, 0x00, 0x00}},
        {"sensor-interface type 1",
         {{0x3E, 0x0040}, {0x40, 0x000A}, {0x41, 0x0550}, {0x42, 0x0A55}},
         false,
         KEVRA_NOT_APPLICABLE,
         {},
         {{kInternalThresholds}},
         {},
         {0x34, 0x00, 0x00}},
        {"sensor-interface type 7",
         {{0x3E, 0x0040}, {0x40, 0x0039}, {0x41, 0x0550}},
         false,
         KEVRA_NOT_APPLICABLE,
         {},
         {{kInternalThresholds}},
         {},
         {0x34, 0x00, 0x00}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        words_ = row.words;
        nvmFails_ = row.nvmFails;
        chipReads_.clear();
        chipWrites_.clear();
        // The filler differs from every expected value, so the zero records in the rows prove that
        // the threshold routine clears the structure before filling it.
        std::memset(&hw_.mac.thermal_sensor_data, 0xEE, sizeof hw_.mac.thermal_sensor_data);

        EXPECT_EQ(kevra_init_thermal_sensor_thresh_generic(&hw_), row.status);
        EXPECT_EQ(chipWrites_, row.limits);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Of(hw_.mac.thermal_sensor_data.sensor[i]), row.thresholds[i]) << i;

        EXPECT_EQ(kevra_get_thermal_sensor_data_generic(&hw_), row.status);
        // The write list was not cleared between the calls, so equality with the limits shows that
        // the data routine writes nothing to the chip.
        EXPECT_TRUE(chipWrites_ == row.limits);
        EXPECT_EQ(chipReads_, row.temperatureReads);
        for (int i = 0; i < 3; ++i) {
            Records expected = row.thresholds;
            // Only the temperature differs from what the threshold routine left, so this also
            // checks that reading the sensors keeps locations and thresholds.
            expected[i].temp = row.temps[i];
            EXPECT_EQ(Of(hw_.mac.thermal_sensor_data.sensor[i]), expected[i]) << i;
        }
    }
}

// A failed limit write does not stop the second one or the filling of the records, and both
// routines still report success. The temperature is stored whatever the read's status, here the
// 0x2D that the chip routine delivered along with its error.
TEST_F(KevraThermalTest, ChipFailuresAreIgnored) {
    words_ = {{0x3E, 0x0040}, {0x40, 0x0282}, {0x41, 0x0550}, {0x42, 0x0A55}};
    chipStatus_ = KEVRA_ERR_I2C_BUS;
    EXPECT_EQ(kevra_init_thermal_sensor_thresh_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(chipWrites_.size(), 2u);
    EXPECT_EQ(Of(hw_.mac.thermal_sensor_data.sensor[2]), (Sensor{2, 0, 0x55, 0x4B}));
    EXPECT_EQ(kevra_get_thermal_sensor_data_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.mac.thermal_sensor_data.sensor[1].temp, 0x2D);
}

TEST_F(KevraThermalTest, OnlyVz124Port0HasTheSensor) {
    const struct {
        kevra_mac_type type;
        // Each row breaks one condition at a time: the right type on another port, or another type
        // on port 0.
        UINT16 func;
    } rows[] = {{kevra_vz124, 1}, {kevra_vz124, 3}, {kevra_VZ123, 0}, {kevra_VZ121, 0}, {kevra_vz125, 0}};
    // A valid two-sensor block is present, so the type and port check alone accounts for the
    // refusal.
    words_ = {{0x3E, 0x0040}, {0x40, 0x0282}, {0x41, 0x0550}, {0x42, 0x0A55}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " port " << row.func);
        hw_.mac.type = row.type;
        hw_.bus.func = row.func;
        std::memset(&hw_.mac.thermal_sensor_data, 0xEE, sizeof hw_.mac.thermal_sensor_data);
        const kevra_thermal_sensor_data before = hw_.mac.thermal_sensor_data;
        EXPECT_EQ(kevra_init_thermal_sensor_thresh_generic(&hw_), KEVRA_NOT_APPLICABLE);
        EXPECT_EQ(kevra_get_thermal_sensor_data_generic(&hw_), KEVRA_NOT_APPLICABLE);
        // The filler must survive both calls: a refusal comes before the records are cleared,
        // unlike the refusal of an unknown interface type.
        EXPECT_EQ(std::memcmp(&before, &hw_.mac.thermal_sensor_data, sizeof before), 0);
    }
    // Checked once after the loop, as the lists gather what all ten calls did; the controller's
    // registers are not even read.
    EXPECT_TRUE(accesses_.empty());
    EXPECT_TRUE(chipWrites_.empty());
    EXPECT_TRUE(chipReads_.empty());
}

}  // namespace
