// The gigabit controller's "stats" part: the statistics counters as clear-on-read counts, what each read answers
// by the description and what a test counts on top of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_stats.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;

constexpr uint64_t kCrcErrors = 0x4000;
constexpr uint64_t kGoodPacketsReceived = 0x4074;
constexpr uint64_t kTotalOctetsReceivedLow = 0x40C0;
constexpr uint64_t kTotalOctetsReceivedHigh = 0x40C4;
constexpr uint64_t kLastCounter = 0x4140;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;

// Binds a controller with a "stats" option and reads its counters through the register window,
// while the returned part gives direct access to Count, Pending and Reads.
class GbeStatsTest : public sim_gbe_test::GbeFixture {
protected:
    sim::gbe::StatsPart& Bind(const std::string& stats) {
        // `stats` is JSON text pasted in as the value of the "stats" key, so it must itself be a
        // complete object.
        BindGbe(json::parse(R"({"stats": )" + stats + "}"));
        auto* part = sim::gbe::FindPart<sim::gbe::StatsPart>(*controller_);
        EXPECT_NE(part, nullptr);
        return *part;
    }
    // Reads one after the other in order, since each full read changes what the next one answers.
    std::vector<uint32_t> Reads(uint64_t reg, int count) {
        std::vector<uint32_t> values;
        for (int i = 0; i < count; ++i) values.push_back(Read32(reg));
        return values;
    }
};

// Covers the script forms: a bare list that runs out to 0, a list followed by each_read, each_read
// alone from the first read, and an empty list. Offsets and values may be strings in hexadecimal
// or plain numbers.
TEST_F(GbeStatsTest, EachReadAnswersTheDescribedValueThenTheRepeatedOne) {
    Bind(R"({"counters": {"0x4074": [5, 7], "0x40C0": {"values": ["0x10"], "each_read": 64},
                          "0x4000": {"each_read": 3}, "0x4140": []}})");
    EXPECT_EQ(Reads(kGoodPacketsReceived, 4), (std::vector<uint32_t>{5, 7, 0, 0}));
    EXPECT_EQ(Reads(kTotalOctetsReceivedLow, 3), (std::vector<uint32_t>{0x10, 64, 64}));
    EXPECT_EQ(Reads(kCrcErrors, 2), (std::vector<uint32_t>{3, 3}));
    EXPECT_EQ(Reads(kLastCounter, 1), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Reads(0x4004, 1), (std::vector<uint32_t>{0})) << "a counter not named counts nothing";
}

// The two-byte read answers 0x3344 and clears those bytes, but leaves the last byte alone, so 0x55
// is not added yet. The full read then takes 0x11220000 and brings in 0x55.
TEST_F(GbeStatsTest, ANarrowReadClearsOnlyItsBytesAndTheValuesMoveOnWithTheLastByte) {
    Bind(R"({"counters": {"0x4074": ["0x11223344", "0x55"]}})");
    EXPECT_EQ(controller_->Read(kGoodPacketsReceived, 2), 0x3344u);
    EXPECT_EQ(Read32(kGoodPacketsReceived), 0x11220000u) << "the low half went with the first read";
    EXPECT_EQ(Read32(kGoodPacketsReceived), 0x55u);
    // A read of byte 3 alone covers the last byte, so it moves the script on even though it
    // answers 0; the list is used up and adds nothing.
    EXPECT_EQ(controller_->Read(kGoodPacketsReceived + 3, 1), 0u);
    EXPECT_EQ(Read32(kGoodPacketsReceived), 0u);
}

// The first value is pending from the start: 5 + 10 + 1 = 16. Reading it clears the sum and brings
// in 7, which shows that test events do not shift the script.
TEST_F(GbeStatsTest, ATestCountsOnTopOfTheDescriptionUntilTheNextRead) {
    sim::gbe::StatsPart& stats = Bind(R"({"counters": {"0x4074": [5, 7]}})");
    stats.Count(kGoodPacketsReceived, 10);
    stats.Count(kGoodPacketsReceived, 1);
    EXPECT_EQ(stats.Pending(kGoodPacketsReceived), 16u);
    EXPECT_EQ(stats.Reads(kGoodPacketsReceived), 0u) << "Pending reads nothing";
    EXPECT_EQ(Read32(kGoodPacketsReceived), 16u);
    EXPECT_EQ(Read32(kGoodPacketsReceived), 7u);
    EXPECT_EQ(stats.Reads(kGoodPacketsReceived), 2u);

    // 0xFFFFFFF0 + 0x100 would be 0x1000000F0, which does not fit in 32 bits.
    stats.Count(0x4010, 0xFFFFFFF0);
    stats.Count(0x4010, 0x100);
    EXPECT_EQ(Read32(0x4010), 0xFFFFFFFFu) << "a count stops at its top";
}

// The first call fills the low half to 0xFFFFFFF0 without a carry. The second adds 2 to the high
// half directly and 1 through the carry, leaving 0x10 below. Reading one half does not clear the
// other.
TEST_F(GbeStatsTest, OctetsCarryIntoTheHighHalf) {
    sim::gbe::StatsPart& stats = Bind("{}");
    stats.CountOctets(kTotalOctetsReceivedLow, 0xFFFFFFF0);
    stats.CountOctets(kTotalOctetsReceivedLow, 0x200000020);
    EXPECT_EQ(Read32(kTotalOctetsReceivedLow), 0x10u);
    EXPECT_EQ(Read32(kTotalOctetsReceivedHigh), 3u);
    EXPECT_EQ(Read32(kTotalOctetsReceivedHigh), 0u);
}

// After the first read the count already holds 7, so the write replaces it and 7 is never
// answered. The reset drops the 9 counted at 0x4010 and starts the list at 5 again.
TEST_F(GbeStatsTest, AWriteStoresTheCountAndADeviceResetStartsAgain) {
    sim::gbe::StatsPart& stats = Bind(R"({"counters": {"0x4074": [5, 7]}})");
    EXPECT_EQ(Read32(kGoodPacketsReceived), 5u);
    Write32(kGoodPacketsReceived, 0x1234);
    EXPECT_EQ(Read32(kGoodPacketsReceived), 0x1234u) << "the write took the place of the second value";
    stats.Count(0x4010, 9);
    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(controller_->DeviceResets(), 1u);
    EXPECT_EQ(Read32(0x4010), 0u);
    EXPECT_EQ(Reads(kGoodPacketsReceived, 3), (std::vector<uint32_t>{5, 7, 0}));
}

// With a "stats" part present, the value that "registers" gives 0x4074 cannot be read. 0x4144 is
// one register past the range and keeps the store's behaviour, so a second read still answers
// 0x44.
TEST_F(GbeStatsTest, ACounterIsTheStatsPartsAndItsNeighboursStayTheStores) {
    BindGbe(json::parse(R"({"registers": {"0x4074": "0x99", "0x4144": "0x44"}, "stats": {}})"));
    EXPECT_EQ(Read32(kGoodPacketsReceived), 0u) << "the store's value is hidden";
    EXPECT_EQ(Read32(0x4144), 0x44u);
    EXPECT_EQ(Read32(0x4144), 0x44u) << "past the counters nothing clears";
}

// The offsets lie just past the range, between two counters and just below the range. 0x4140 is
// itself a counter, but as a low half it would need 0x4144 for its high half.
TEST_F(GbeStatsTest, ATestNamingNoCounterIsRefused) {
    sim::gbe::StatsPart& stats = Bind("{}");
    EXPECT_THROW(stats.Count(0x4144, 1), std::invalid_argument);
    EXPECT_THROW(stats.Count(0x4002, 1), std::invalid_argument);
    EXPECT_THROW(stats.CountOctets(kLastCounter, 1), std::invalid_argument) << "its high half lies past the counters";
    EXPECT_THROW((void)stats.Pending(0x3FFC), std::invalid_argument);
}

// A part answering a counter's bits, which the stats part cannot share.
class CounterClaimant : public sim::gbe::Part {
public:
    // One bit is enough for the refusal, as Joined looks for a mask other than 0 and not for the
    // whole register.
    std::vector<Field> Fields() const override { return {{0x4010, 0x1}}; }
    uint32_t ReadField(uint64_t, uint64_t) override { return 0; }
    void WriteField(uint64_t, uint32_t, uint32_t, uint64_t) override {}
};

TEST_F(GbeStatsTest, AnotherPartAnsweringACounterIsRefused) {
    Bind("{}");
    try {
        controller_->AddPart(std::make_shared<CounterClaimant>());
        // Reached only if AddPart accepts the part; the expected path leaves through the catch
        // below.
        ADD_FAILURE() << "added";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("counter 0x4010 belongs to another part"), std::string::npos)
            << error.what();
    }
}

// Each message is a piece of text the refusal must contain, mostly the key or offset at fault. The
// offsets try one register either side of the range and an unaligned one; 0x100000000 is the first
// value too large for 32 bits.
TEST(GbeStatsDescription, RefusesMalformedOptions) {
    const struct {
        const char* stats;
        const char* message;
    } cases[] = {
        {R"({"count": {}})", "count"},
        {R"({"counters": []})", "counters"},
        {R"({"counters": {"0x3FFC": [1]}})", "0x3FFC"},
        {R"({"counters": {"0x4144": [1]}})", "0x4144"},
        {R"({"counters": {"0x4002": [1]}})", "multiple of 4"},
        {R"({"counters": {"0x4074": 5}})", "0x4074"},
        {R"({"counters": {"0x4074": ["0x100000000"]}})", "0x4074"},
        {R"({"counters": {"0x4074": {"value": 1}}})", "value"},
        {R"({"counters": {"0x4074": {"each_read": -1}}})", "each_read"},
        {R"({"counters": {"0x4074": {"values": 3}}})", "values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stats);
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadStats, c.stats, c.message);
    }
}

// Goes through a whole machine description and mapped memory instead of the fixture, so the option
// has to reach the part by the ordinary loading path.
TEST(GbeStatsDescription, AMachineDescriptionGivesTheCounters) {
    sim::Machine& machine = sim::Reset();
    // Command value 0x0002 sets the PCI memory space bit, which lets the function decode its
    // memory BAR.
    sim::LoadDescription(machine,
                         sim_gbe_test::GbeDescription(
                             R"({"config": {"command": "0x0002"}, "stats": {"counters": {"0x40F4": [2, 1]}}})"));
    auto* registers = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, false));
    ASSERT_NE(registers, nullptr);
    // Each load is a real clear-on-read access, so the three expectations depend on their order:
    // 2, then 1, then 0 once the list is used up.
    EXPECT_EQ(machine::Load32(registers + 0x40F4), 2u);
    EXPECT_EQ(machine::Load32(registers + 0x40F4), 1u);
    EXPECT_EQ(machine::Load32(registers + 0x40F4), 0u);
    machine::UnmapPhysical(registers, 0x20000);
}

}  // namespace
