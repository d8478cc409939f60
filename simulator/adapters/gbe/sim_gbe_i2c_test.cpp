// The gigabit controller's "i2c" part driven by hand from the I2C protocol:
// the open-drain lines of 0x102C, the thermal chip's transactions and its
// faults, and the record of what went over the wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;
using Tokens = std::vector<std::string>;

// These values are spelled out separately from the part's own constants, so changing a bit on one
// side makes tests fail instead of moving both sides together.
constexpr uint64_t kI2cParams = 0x102C;
constexpr uint32_t kClockOut = 1u << 9;
constexpr uint32_t kDataOut = 1u << 10;
constexpr uint32_t kDataRelease = 1u << 11;
constexpr uint32_t kDataIn = 1u << 12;
constexpr uint32_t kClockRelease = 1u << 13;
constexpr uint32_t kClockIn = 1u << 14;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;

// Drives the bus in layers: Lines sets the pins, Start, Stop and Bit build protocol steps from it,
// and Send and Receive build bytes from Bit. Start and Bit leave the clock low for the next step,
// while Stop leaves both lines released, so a new transaction has to begin with Start.
class GbeI2cTest : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" on 0000:03:00.0 with `i2c` as its "i2c" option.
    void Bind(const std::string& i2c) { BindGbe(json::parse(R"({"i2c": )" + i2c + "}"), sim_gbe_test::kVz121Device); }
    uint32_t Pins() { return static_cast<uint32_t>(controller_->Read(kI2cParams, 4)); }
    void Write(uint32_t value) {
        // Simulated time moves on after the write, which is what lets a clock hold run out.
        controller_->Write(kI2cParams, 4, value);
        Wait(5);
    }
    // Lets go of a line (it floats high) or pulls it low, both in one write.
    void Lines(bool clock, bool data) { Write((clock ? kClockRelease : 0) | (data ? kDataRelease : 0)); }
    bool DataLine() { return (Pins() & kDataIn) != 0; }

    void Start() {
        // Data goes up while the clock is low, so the one data change under a high clock is the
        // fall that makes the start. From a low clock this works equally as a repeated start.
        Lines(false, true);
        Lines(true, true);
        Lines(true, false);
        Lines(false, false);
    }
    void Stop() {
        // Needs a low clock on entry: from two released lines this first write would drop data
        // under a high clock and make a start.
        Lines(false, false);
        Lines(true, false);
        Lines(true, true);
    }
    // One clock pulse, waiting out a chip that holds the clock low.
    bool Bit(bool out) {
        // The clock must already be low here, or a change of data would count as a start or stop.
        Lines(false, out);
        Lines(true, out);
        // Each Pins() read also gives the part the access it needs to raise a held clock. The
        // limit of 100 keeps a clock that stays low from hanging the test.
        for (int wait = 0; wait < 100 && (Pins() & kClockIn) == 0; ++wait) Wait(1);
        const bool in = DataLine();
        Lines(false, out);
        return in;
    }
    // Sends `byte`; true when it was acknowledged.
    bool Send(uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) Bit((byte >> bit & 1) != 0);
        // The driver lets go of data for the ninth clock, so a low line there is the chip's
        // acknowledge.
        return !Bit(true);
    }
    uint8_t Receive(bool ack) {
        unsigned byte = 0;
        for (int bit = 0; bit < 8; ++bit) byte = byte << 1 | (Bit(true) ? 1 : 0);
        // An acknowledge is a low bit, hence the inversion.
        Bit(!ack);
        return static_cast<uint8_t>(byte);
    }
    // The chip's register `reg` through a repeated start; nullopt when a byte went unanswered.
    std::optional<uint8_t> ReadRegister(uint8_t reg) {
        std::optional<uint8_t> value;
        Start();
        // The first unanswered byte skips the rest, but Stop still runs, so a failed read is
        // recorded too.
        if (Send(0xF8) && Send(reg)) {
            Start();
            // Refusing the single byte makes the chip let go of data; after an acknowledge it
            // would send the next byte and could hold the line low through the stop.
            if (Send(0xF9)) value = Receive(false);
        }
        Stop();
        return value;
    }
    void WriteRegisters(uint8_t reg, const std::vector<uint8_t>& values) {
        Start();
        EXPECT_TRUE(Send(0xF8));
        EXPECT_TRUE(Send(reg));
        for (uint8_t value : values) EXPECT_TRUE(Send(value));
        Stop();
    }
    std::vector<sim::Event> Transactions() const { return machine_->GetRecord().OfKind("gbe_i2c_transaction"); }
    std::vector<Tokens> Wire() const {
        std::vector<Tokens> wire;
        for (const sim::Event& event : Transactions()) wire.push_back(event.arguments);
        return wire;
    }
};

TEST_F(GbeI2cTest, LinesAreLowWhileAnyonePullsThem) {
    Bind("{}");
    struct Case {
        uint32_t written;
        bool clock;
        bool data;
    };
    // One bit of a pair is enough to release its line. The last two rows set both bits of one line
    // and neither of the other, which stays low.
    const Case cases[] = {
        {0x0000, false, false},  // as reset: both driven low
        {kClockRelease | kDataRelease, true, true},
        {kClockOut | kDataOut, true, true},  // driven high
        {kClockRelease | kDataOut, true, true},
        {kClockRelease | kClockOut, true, false},
        {kDataRelease | kDataOut, false, true},
    };
    EXPECT_EQ(Pins(), 0u);
    for (const Case& c : cases) {
        Write(c.written);
        EXPECT_EQ(Pins(), c.written | (c.clock ? kClockIn : 0) | (c.data ? kDataIn : 0)) << std::hex << c.written;
    }
    Bind(R"({"data_stuck_low": true})");
    Lines(true, true);
    EXPECT_EQ(Pins(), kClockRelease | kDataRelease | kClockIn);
    Start();
    Stop();
    EXPECT_TRUE(Transactions().empty()) << "data never moves, so no start";
}

TEST_F(GbeI2cTest, ReadsEachSensorThroughARepeatedStartAndRecordsTheWire) {
    Bind(R"({"sensors": [{"index": 0, "temp": "0x31", "limit": "0x5A"}, {"index": 1, "temp": "0x46", "limit": "0x55"},
                         {"index": 2, "temp": "0x80", "limit": "0x01"}, {"index": 3, "temp": "0xFF", "limit": "0x7E"}],
             "registers": {"0x42": "0x99"}})");
    struct Case {
        uint8_t reg;
        uint8_t value;
    };
    const Case cases[] = {{0x00, 0x31}, {0x20, 0x5A}, {0x01, 0x46}, {0x19, 0x55}, {0x23, 0x80},
                          {0x1A, 0x01}, {0x2A, 0xFF}, {0x30, 0x7E}, {0x42, 0x99}, {0x43, 0x00}};
    // Register 0x43 is in no option and reads as the default 0x00.
    for (const Case& c : cases) EXPECT_EQ(ReadRegister(c.reg), c.value) << std::hex << unsigned{c.reg};

    const auto events = Transactions();
    ASSERT_EQ(events.size(), std::size(cases));
    // Event 2 is the read of register 0x01; both of its starts fall in one event because no stop
    // lies between them.
    EXPECT_EQ(events[2].arguments,
              (Tokens{"start", "0xF8", "ack", "0x01", "ack", "start", "0xF9", "ack", "0x46", "nack", "stop"}));
    // The data holds the bytes of both directions in wire order, address bytes included.
    EXPECT_EQ(events[2].data, (std::vector<uint8_t>{0xF8, 0x01, 0xF9, 0x46}));
    EXPECT_EQ(events[2].subject, "0000:03:00.0");

    // Acknowledged bytes go on from the pointer.
    Start();
    Send(0xF8);
    Send(0x19);
    Start();
    Send(0xF9);
    EXPECT_EQ(Receive(true), 0x55);
    // The pointer has stepped from 0x19 to 0x1A, the limit of sensor 2.
    EXPECT_EQ(Receive(false), 0x01);
    Stop();
    EXPECT_EQ(Wire().back(), (Tokens{"start", "0xF8", "ack", "0x19", "ack", "start", "0xF9", "ack", "0x55", "ack",
                                     "0x01", "nack", "stop"}));
}

TEST_F(GbeI2cTest, WritesLimitsOnFromThePointerButNotTemperatures) {
    Bind(R"({"sensors": [{"index": 1, "temp": "0x46"}]})");
    // The pointer steps after each value, so 0x50 lands in 0x19 and 0x55 in 0x1A.
    WriteRegisters(0x19, {0x50, 0x55});
    // The helper expects this byte to be acknowledged even though the later read still finds 0x46.
    WriteRegisters(0x01, {0x10});
    EXPECT_EQ(Wire().front(), (Tokens{"start", "0xF8", "ack", "0x19", "ack", "0x50", "ack", "0x55", "ack", "stop"}));
    EXPECT_EQ(ReadRegister(0x19), 0x50);
    EXPECT_EQ(ReadRegister(0x1A), 0x55);
    EXPECT_EQ(ReadRegister(0x01), 0x46);

    // A device reset ends a transaction under way unrecorded; the registers stay.
    const size_t before = Transactions().size();
    Start();
    Send(0xF8);
    controller_->Write(kCtrl, 4, kCtrlReset);
    // The mask 0x7E00 covers bits 9 to 14: the four output bits and both line levels.
    EXPECT_EQ(Pins() & 0x7E00, 0u);
    // After the reset both lines are low, so data rises before the clock does and no stop is seen.
    Lines(true, true);
    EXPECT_EQ(ReadRegister(0x19), 0x50);
    ASSERT_EQ(Transactions().size(), before + 1);
    EXPECT_EQ(Wire().back(),
              (Tokens{"start", "0xF8", "ack", "0x19", "ack", "start", "0xF9", "ack", "0x50", "nack", "stop"}));
}

TEST_F(GbeI2cTest, AWriteMovingBothLinesMovesDataFirst) {
    Bind("{}");
    Start();
    Lines(true, true);  // data up while the clock is low: no stop, a bit
    EXPECT_TRUE(Transactions().empty());
    // This fall completes the pulse and makes it the one bit of "0b1". The pulse that carries the
    // stop adds no second bit.
    Lines(false, true);
    Stop();
    Lines(false, true);
    Lines(true, false);  // data down while the clock is low: no start, a 0 bit in no transaction
    Lines(false, false);
    Lines(true, false);
    // Data rises under a high clock, which is a stop, but with no transaction open it leaves no
    // record.
    Lines(true, true);
    EXPECT_EQ(Wire(), (std::vector<Tokens>{{"start", "0b1", "stop"}}));
}

TEST_F(GbeI2cTest, NineClocksFreeTheDataLineFromASendingChip) {
    Bind(R"({"sensors": [{"index": 0, "temp": "0x00"}]})");
    Start();
    Send(0xF8);
    Send(0x00);
    Start();
    Send(0xF9);
    Bit(true);  // the chip drives the first 0 and keeps it
    Lines(true, true);
    EXPECT_FALSE(DataLine());
    bool freed = false;
    // The chip is on its second bit here. The first fall in the loop ends that bit and the seventh
    // ends the eighth, when the chip frees the line to listen for an acknowledge, so seven pulses
    // are enough.
    for (int pulse = 0; pulse < 9 && !freed; ++pulse) {
        Lines(false, true);
        Lines(true, true);
        freed = DataLine();
    }
    EXPECT_TRUE(freed);
    Start();
    Stop();
    EXPECT_EQ(ReadRegister(0x00), 0x00) << "the chip answers again";
}

TEST_F(GbeI2cTest, FaultsOfTheChip) {
    struct Case {
        const char* options;
        std::vector<bool> answered;  // one read of register 0x01 each
    };
    const Case cases[] = {
        {R"({"no_ack": true})", {false, false, false}},
        {R"({"no_ack": 2})", {false, false, true}},
        {R"({"no_ack": false})", {true}},
    };
    for (const Case& c : cases) {
        Bind(c.options);
        // With a count of 2, the first two reads each lose their 0xF8 and go no further; the third
        // gets both of its address bytes answered.
        for (bool answered : c.answered) EXPECT_EQ(ReadRegister(0x01).has_value(), answered) << c.options;
        const Tokens answered = {"start", "0xF8", "ack", "0x01", "ack", "start", "0xF9", "ack", "0x00", "nack", "stop"};
        const Tokens unanswered = {"start", "0xF8", "nack", "stop"};
        EXPECT_EQ(Wire().front(), c.answered.front() ? answered : unanswered) << c.options;
    }
    Bind("{}");
    Start();
    EXPECT_FALSE(Send(0xA0)) << "another address goes unanswered";
    EXPECT_FALSE(Send(0x01)) << "and so does the rest";
    Stop();
}

TEST_F(GbeI2cTest, TheChipHoldsTheClockAfterEachByteItTakes) {
    Bind(R"({"clock_low_us": 20, "sensors": [{"index": 1, "temp": "0x46"}]})");
    Start();
    // The address goes out bit by bit without its ninth clock, because Send would wait out the
    // hold being measured.
    for (int bit = 7; bit >= 0; --bit) Bit((0xF8 >> bit & 1) != 0);
    Wait(30);  // counted from the release, not from the byte's end
    // Taken before the release, so the wait inside Write counts towards the measured time;
    // dividing by 1000 turns nanoseconds into microseconds.
    const uint64_t released = machine_->Clock().MonotonicNs() / 1000;
    Lines(true, true);
    EXPECT_EQ(Pins() & (kClockIn | kDataIn), 0u) << "clock held, data acknowledged";
    while ((Pins() & kClockIn) == 0) Wait(1);
    const uint64_t rose = machine_->Clock().MonotonicNs() / 1000;
    EXPECT_GE(rose - released, 20u);
    EXPECT_LE(rose - released, 22u);
    EXPECT_FALSE(DataLine()) << "the acknowledge";
    // Ends the ninth pulse by hand, so Send begins with the clock low.
    Lines(false, true);
    EXPECT_TRUE(Send(0x01));
    Start();
    EXPECT_TRUE(Send(0xF9));
    EXPECT_EQ(Receive(false), 0x46) << "bytes it sends are not held";
    Stop();
    EXPECT_EQ(Wire().back(),
              (Tokens{"start", "0xF8", "ack", "0x01", "ack", "start", "0xF9", "ack", "0x46", "nack", "stop"}));
}

TEST_F(GbeI2cTest, RefusesMalformedOptions) {
    // In order: an index past 3, a missing index, a register number and a value above 0xFF, an
    // unknown sensor key and an unknown option key.
    for (const char* options :
         {R"({"sensors": [{"index": 4}]})", R"({"sensors": [{"temp": 1}]})", R"({"registers": {"0x100": 1}})",
          R"({"registers": {"1": 256}})", R"({"sensors": [{"index": 1, "offset": 2}]})", R"({"clock": 1})"}) {
        EXPECT_THROW(Bind(options), std::runtime_error) << options;
    }
}

}  // namespace
