// The gigabit controller's "mdio_pins" part driven by hand: clause-22 frames clocked through CTRL reaching the
// PHYs of the "phy" part, frames it must ignore, the PHY's reset pin in CTRL_EXT, and the refused options.
#include "simulator/adapters/gbe/sim_gbe_mdio_pins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"

namespace {

using sim::description::json;

constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kCtrlExt = 0x0018;
constexpr uint32_t kData = 1u << 20;
constexpr uint32_t kClock = 1u << 21;
constexpr uint32_t kDataOut = 1u << 24;
constexpr uint32_t kClockOut = 1u << 25;
constexpr uint32_t kOthers = 0x00440041;  // LED pin, set link up, full duplex: the store's

class GbeMdioPinsTest : public sim_gbe_test::GbeFixture {
protected:
    void BindPins(const json& pins = json::object(),
                  const json& phys = json::array(
                      {{{"address", 1}, {"kind", "m88"}, {"id", 0x01410C50}, {"registers", {{"4", "0x01E1"}}}}})) {
        BindGbe({{"mdio_pins", pins}, {"phy", {{"phys", phys}}}});
    }
    // One bit driven by the host: data, then a clock pulse.
    void Drive(bool bit) {
        const uint32_t base = kOthers | kDataOut | kClockOut | (bit ? kData : 0);
        Write32(kCtrl, base);
        Write32(kCtrl, base | kClock);
        Write32(kCtrl, base);
    }
    void Shift(uint64_t value, unsigned count) {
        for (unsigned bit = count; bit-- > 0;) Drive((value >> bit & 1u) != 0);
    }
    // The host's side of a read after the 14 header bits: turnaround, 16 bits sampled after each rising clock.
    uint16_t Collect() {
        const uint32_t base = kOthers | kClockOut;
        Write32(kCtrl, base);
        Write32(kCtrl, base | kClock);
        Write32(kCtrl, base);
        uint16_t value = 0;
        for (int i = 0; i < 16; ++i) {
            Write32(kCtrl, base | kClock);
            value = static_cast<uint16_t>(value << 1 | ((Read32(kCtrl) & kData) != 0 ? 1 : 0));
            Write32(kCtrl, base);
        }
        Write32(kCtrl, base | kClock);
        Write32(kCtrl, base);
        return value;
    }
    uint16_t ReadFrame(unsigned address, unsigned reg) {
        Shift(0xFFFFFFFF, 32);
        Shift(0x1800 | address << 5 | reg, 14);
        return Collect();
    }
    void WriteFrame(unsigned address, unsigned reg, uint16_t value) {
        Shift(0xFFFFFFFF, 32);
        Shift((0x5002u | address << 7 | reg << 2) << 16 | value, 32);
    }
    std::vector<sim::Event> Records(const std::string& kind) {
        std::vector<sim::Event> out;
        for (const sim::Event& event : machine_->GetRecord().Events()) {
            if (event.kind == kind) out.push_back(event);
        }
        return out;
    }
    uint16_t Stored(unsigned reg) { return sim::gbe::FindPhy(*controller_)->Phy(1)->Register(0, reg); }
};

TEST_F(GbeMdioPinsTest, WriteAndReadFramesReachThePhy) {
    BindPins();
    WriteFrame(1, 0, 0x1140);
    EXPECT_EQ(Stored(0), 0x1140);
    EXPECT_EQ(ReadFrame(1, 4), 0x01E1);
    EXPECT_EQ(ReadFrame(1, 2), 0x0141);
    const auto frames = Records("gbe_mdio_frame");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].arguments, std::vector<std::string>{"write"});
    EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{1, 0, 0x40, 0x11}));
    EXPECT_EQ(frames[0].value, 0x1140);
    EXPECT_EQ(frames[1].arguments, std::vector<std::string>{"read"});
    EXPECT_EQ(frames[1].data, (std::vector<uint8_t>{1, 4, 0xE1, 0x01}));
    // The PHY part notes the accesses on its own path name.
    const auto accesses = Records("gbe_phy_access");
    ASSERT_EQ(accesses.size(), 3u);
    EXPECT_EQ(accesses[0].arguments.at(0), "mdio_pins");
    // An absent address reads all ones.
    EXPECT_EQ(ReadFrame(7, 2), 0xFFFF);
    // The other CTRL bits stayed the store's.
    EXPECT_EQ(Read32(kCtrl) & ~(kData | kClock | kDataOut | kClockOut), kOthers);
}

TEST_F(GbeMdioPinsTest, FramesWithoutPreambleOrStartAreIgnored) {
    struct Row {
        const char* name;
        unsigned ones;
        uint64_t frame;  // 32 bits after the ones
    };
    const Row rows[] = {
        {"31 ones", 31, 0x50821234},   {"start 00", 32, 0x10821234},  {"start 11", 32, 0xD0821234},
        {"opcode 00", 32, 0x40821234}, {"opcode 11", 32, 0x70821234},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindPins();
        Shift(0xFFFFFFFF, row.ones);
        Shift(row.frame, 32);
        EXPECT_EQ(Stored(0), 0);
        EXPECT_TRUE(Records("gbe_mdio_frame").empty());
        // The slave is ready for the next good frame.
        WriteFrame(1, 0, 0x0140);
        EXPECT_EQ(Stored(0), 0x0140);
    }
    // A read whose host never lets go of the line: dropped at the turnaround.
    BindPins();
    Shift(0xFFFFFFFF, 32);
    Shift(0x1822, 14);
    Shift(0x3, 2);
    EXPECT_TRUE(Records("gbe_mdio_frame").empty());
    // Clock edges with the clock line not driven are no edges.
    Shift(0xFFFFFFFF, 32);
    Shift(0x5082, 16);
    for (int i = 0; i < 16; ++i) {
        Write32(kCtrl, kDataOut);
        Write32(kCtrl, kDataOut | kClock);
    }
    EXPECT_TRUE(Records("gbe_mdio_frame").empty());
}

TEST_F(GbeMdioPinsTest, DataLineReadsTheHostWhileItDrivesAndIdlesHighOrAsSet) {
    BindPins();
    Write32(kCtrl, kDataOut | kData);
    EXPECT_EQ(Read32(kCtrl), kDataOut | kData);
    Write32(kCtrl, kDataOut);
    EXPECT_EQ(Read32(kCtrl), kDataOut);
    Write32(kCtrl, 0);
    EXPECT_EQ(Read32(kCtrl), kData);
    BindPins({{"idle_high", false}});
    Write32(kCtrl, kData);
    EXPECT_EQ(Read32(kCtrl), 0u);
    // A device reset lets go of every pin.
    BindPins();
    Write32(kCtrl, kDataOut | kClockOut | kClock);
    Write32(kCtrl, 0x04000000);
    EXPECT_EQ(Read32(kCtrl) & (kDataOut | kClockOut | kClock), 0u);
}

TEST_F(GbeMdioPinsTest, PreambleLengthCanBeChosen) {
    BindPins({{"preamble_ones", 1}});
    Shift(0x1, 1);
    Shift(0x50821234, 32);
    EXPECT_EQ(Stored(0), 0x1234);
}

TEST_F(GbeMdioPinsTest, ResetPinHoldsThePhyAndSelectsPageZero) {
    BindPins();
    WriteFrame(1, 22, 3);
    EXPECT_EQ(ReadFrame(1, 22), 3);
    Write32(kCtrlExt, 0x00000110);
    Write32(kCtrlExt, 0x00000100);  // driven low
    EXPECT_EQ(Read32(kCtrlExt), 0x00000100u);
    Wait(10000);
    // Held in reset: reads all ones, writes dropped.
    EXPECT_EQ(ReadFrame(1, 4), 0xFFFF);
    WriteFrame(1, 4, 0x0DE1);
    const auto held = Records("gbe_mdio_frame");
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(held[2].arguments, (std::vector<std::string>{"read", "phy_in_reset"}));
    Write32(kCtrlExt, 0x00000110);
    const auto resets = Records("gbe_mdio_pin_reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_GE(resets[0].value, 10'000'000);
    EXPECT_EQ(ReadFrame(1, 22), 0);
    EXPECT_EQ(ReadFrame(1, 4), 0x01E1);
    // Low as an input is no reset.
    Write32(kCtrlExt, 0x00000000);
    Write32(kCtrlExt, 0x00000010);
    EXPECT_EQ(Records("gbe_mdio_pin_reset").size(), 1u);

    // Without the pin the bits are the store's and nothing resets.
    BindPins({{"reset_pin", false}});
    WriteFrame(1, 22, 3);
    Write32(kCtrlExt, 0x00000100);
    Write32(kCtrlExt, 0x00000110);
    EXPECT_TRUE(Records("gbe_mdio_pin_reset").empty());
    EXPECT_EQ(ReadFrame(1, 22), 3);
}

TEST_F(GbeMdioPinsTest, RefusesMalformedOptions) {
    const struct {
        const char* options;
        const char* message;
    } rows[] = {
        {R"([])", "must be an object"},
        {R"({"unknown": 1})", "unknown"},
        {R"({"preamble_ones": 0})", "must be 1 to 64"},
        {R"({"preamble_ones": 65})", "preamble_ones"},
        {R"({"preamble_ones": "many"})", "preamble_ones"},
        {R"({"idle_high": 1})", "idle_high"},
        {R"({"reset_pin": "yes"})", "reset_pin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadMdioPins, row.options, row.message);
    }
}

}  // namespace
