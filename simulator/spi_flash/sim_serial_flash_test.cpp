// The serial flash as a program sees it through the pins: every frame below
// is clocked bit by bit as a driver does (chip select low; per bit SI, clock
// high, clock low; SO read from the data register), and the whole operations
// a controller in front of the chip uses.
#include "simulator/spi_flash/sim_serial_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulator/adapters/parts/sim_serial_flash_part.h"
#include "simulator/sim_machine.h"

namespace {

constexpr uint64_t kClock = 0x10;
constexpr uint64_t kData = 0x14;
constexpr uint64_t kChipSize = 0x20000;
// Virtual time is counted in nanoseconds, so these are the factors for micro- and milliseconds.
constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000 * kUs;

using Bytes = std::vector<uint8_t>;

// Drives the pins register by register, each edge followed by 1 us.
class Wire {
public:
    explicit Wire(std::shared_ptr<sim::SerialFlash> flash)
        : pins_(std::move(flash), sim::SerialFlashPins::Layout{.clock = kClock, .data = kData}) {}

    void Select(bool on) {
        // Chip select and the clock share one register, so the other bit is carried over from the
        // copy in clock_. Selecting clears the bit, as the line is active low.
        clock_ = on ? clock_ & ~sim::SerialFlashPins::kCs : clock_ | sim::SerialFlashPins::kCs;
        pins_.Write(kClock, clock_);
    }
    void ClockOut(uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            // SI has to be set before the rising edge, which samples it. With two edges of 1 us
            // per bit, a byte takes 16 us.
            pins_.Write(kData, (byte >> bit & 1) != 0 ? sim::SerialFlashPins::kSi : 0);
            Edge(true);
            Edge(false);
        }
    }
    bool So() { return (pins_.Read(kData) & sim::SerialFlashPins::kSo) >> 3 != 0; }
    uint8_t ClockIn(bool first) {
        // The first answer bit is on SO once the command is clocked in.
        unsigned value = first ? (So() ? 1 : 0) : 0;
        // The first byte needs seven clocks, since its top bit came out with the header's last
        // falling edge; later bytes need all eight. An eighth clock on the first byte would shift
        // the whole answer by one bit.
        for (int bit = first ? 1 : 0; bit < 8; ++bit) {
            Edge(true);
            Edge(false);
            value = value << 1 | (So() ? 1 : 0);
        }
        return static_cast<uint8_t>(value);
    }
    // One frame: `out` clocked in, then `answer` bytes read.
    Bytes Frame(const Bytes& out, size_t answer = 0) {
        Select(true);
        for (const uint8_t byte : out) ClockOut(byte);
        Bytes in;
        for (size_t i = 0; i < answer; ++i) in.push_back(ClockIn(i == 0));
        // Raising chip select is what makes the chip record and execute the frame, so effects can
        // be checked once this returns.
        Select(false);
        return in;
    }
    uint8_t Status() { return Frame({0x05}, 1)[0]; }
    Bytes Read(uint32_t address, size_t count) {
        return Frame({0x03, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>(address)},
                     count);
    }

private:
    void Edge(bool high) {
        clock_ = high ? clock_ | sim::SerialFlashPins::kSck : clock_ & ~sim::SerialFlashPins::kSck;
        pins_.Write(kClock, clock_);
        // Advancing the clock here makes every frame cost time: a one-byte status poll takes 30
        // us, which the waits in the tests below allow for.
        sim::Current().Clock().Advance(kUs);
    }

    sim::SerialFlashPins pins_;
    // Starts with chip select high, so the first Select(true) is a real falling edge that opens a
    // frame.
    uint32_t clock_ = sim::SerialFlashPins::kCs;
};

class SerialFlashTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    // The tests with several cases call this again, so that each case has its own clock and an
    // empty record to count frames in.
    void Fresh() { machine_ = &sim::Reset(); }

    // A 128-KB chip answering EF 40 16 unless `options` says otherwise.
    void Build(sim::SerialFlashOptions options = {}) {
        // A chip is filled in whenever none is given, so a test for an absent chip has to
        // construct the flash itself.
        if (!options.chip) options.chip = sim::FlashComponent{.size = kChipSize, .jedecId = 0xEF4016};
        options.owner = "0000:03:00.0";
        // The wire shares the flash with the fixture, so a test can act through the pins and look
        // at the same bytes directly.
        flash_ = std::make_shared<sim::SerialFlash>(std::move(options));
        wire_ = std::make_unique<Wire>(flash_);
    }
    void Wait(uint64_t ns) { machine_->Clock().Advance(ns); }
    std::vector<sim::Event> Commands() const { return machine_->GetRecord().OfKind("spi_command"); }
    // Copies straight from the chip's bytes: this works while the chip is busy, takes no virtual
    // time and adds no frame to the record. The range must lie within the chip.
    Bytes At(uint64_t address, size_t count) const {
        const auto bytes = flash_->Bytes().subspan(address, count);
        return {bytes.begin(), bytes.end()};
    }
    void Fill(uint8_t value) { std::fill(flash_->Bytes().begin(), flash_->Bytes().end(), value); }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<sim::SerialFlash> flash_;
    std::unique_ptr<Wire> wire_;
};

TEST_F(SerialFlashTest, IdentificationOpcodesAnswerAfterTheirHeader) {
    struct Case {
        const char* name;
        std::set<uint8_t> identifies;
        std::optional<uint16_t> legacyId;
        bool present;
        Bytes jedec, legacy90, legacyAB, legacy15;
    };
    // The expected answers are one byte longer than the identifiers, to show that 0xFF follows
    // once an identifier is used up.
    const Case cases[] = {
        {"every opcode, legacy from the identifier",
         {0x9F, 0x90, 0xAB, 0x15},
         std::nullopt,
         true,
         {0xEF, 0x40, 0x16, 0xFF},
         {0xEF, 0x40, 0xFF},
         {0xEF, 0x40, 0xFF},
         {0xEF, 0x40, 0xFF}},
        {"a legacy identifier of its own",
         {0x9F, 0x90, 0xAB, 0x15},
         0xBF48,
         true,
         {0xEF, 0x40, 0x16, 0xFF},
         {0xBF, 0x48, 0xFF},
         {0xBF, 0x48, 0xFF},
         {0xBF, 0x48, 0xFF}},
        {"0xAB only",
         {0xAB},
         0x1F65,
         true,
         {0xFF, 0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF},
         {0x1F, 0x65, 0xFF},
         {0xFF, 0xFF, 0xFF}},
        {"no chip",
         {0x9F, 0x90, 0xAB, 0x15},
         std::nullopt,
         false,
         {0xFF, 0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        if (c.present) {
            Build({.identifies = c.identifies, .legacyId = c.legacyId});
        } else {
            flash_ = std::make_shared<sim::SerialFlash>(sim::SerialFlashOptions{});
            wire_ = std::make_unique<Wire>(flash_);
        }
        EXPECT_EQ(wire_->Frame({0x9F}, 4), c.jedec);
        EXPECT_EQ(wire_->Frame({0x90, 0, 0, 0}, 3), c.legacy90);
        EXPECT_EQ(wire_->Frame({0xAB, 0, 0, 0}, 3), c.legacyAB);
        EXPECT_EQ(wire_->Frame({0x15}, 3), c.legacy15);
        // With no chip SO stays at 1, so even the status reads as all ones.
        EXPECT_EQ(wire_->Status(), c.present ? 0x00 : 0xFF);
        const auto commands = Commands();
        ASSERT_EQ(commands.size(), 5u) << "an absent chip's frames are recorded too";
        // The second frame is the 0x90 one, whose three address bytes are recorded whether or not
        // a chip answers.
        EXPECT_EQ(commands[1].arguments, std::vector<std::string>{"0x000000"});
        for (const auto& command : commands) EXPECT_TRUE(command.data.empty()) << "answers carry no data";
    }
}

TEST_F(SerialFlashTest, TheLatchAndProtectionGuardProgramsAndStatusWrites) {
    Build({.status = 0x1C});
    EXPECT_EQ(wire_->Status(), 0x1C) << "protected from the start";
    wire_->Frame({0x06});
    EXPECT_EQ(wire_->Status(), 0x1E) << "the latch";
    wire_->Frame({0x02, 0x00, 0x00, 0x10, 0x12});
    EXPECT_EQ(At(0x10, 1), Bytes{0xFF}) << "protected: refused";
    EXPECT_EQ(wire_->Status(), 0x1C) << "and the latch cleared";

    // The refused program has just cleared the latch and 0x50 has not been sent, so nothing
    // permits this write.
    wire_->Frame({0x01, 0x00});
    EXPECT_EQ(wire_->Status(), 0x1C) << "a status write needs the latch or 0x50";
    wire_->Frame({0x50});
    // 0x03 sets only the two bits that are not stored, so the register becomes 0x00 and the
    // protection is lifted; the 0x01 read next is the busy bit.
    wire_->Frame({0x01, 0x03});
    EXPECT_EQ(wire_->Status(), 0x01) << "written (bits 0 and 1 are the chip's), busy";
    // The poll above took 30 us, so the next one samples the status about 9.945 ms into the 10 ms
    // write, and the one after the second wait falls behind its end.
    Wait(10 * kMs - 100 * kUs);
    EXPECT_EQ(wire_->Status() & 0x01, 0x01) << "still writing";
    Wait(100 * kUs);
    EXPECT_EQ(wire_->Status(), 0x00);
    wire_->Frame({0x01, 0x1C});
    EXPECT_EQ(wire_->Status(), 0x00) << "0x50 allowed one status write only";

    wire_->Frame({0x06});
    wire_->Frame({0x02, 0x00, 0x00, 0x10, 0x12});
    EXPECT_EQ(At(0x10, 1), Bytes{0x12});
    // Without this wait the next frame would be ignored as busy, and the test would not show that
    // it was the missing latch that refused it.
    Wait(20 * kUs);
    wire_->Frame({0x02, 0x00, 0x00, 0x11, 0x34});
    EXPECT_EQ(At(0x11, 1), Bytes{0xFF}) << "the program cleared the latch";
}

TEST_F(SerialFlashTest, APageProgramWrapsInItsPageAndOnlyClearsBits) {
    Build();
    // Set directly, without an erase, so that the program meets zero bits it cannot set again:
    // 0xF2 over 0x0F leaves 0x02.
    flash_->Bytes()[0x1FF] = 0x0F;
    wire_->Frame({0x06});
    // The frame starts two bytes before the page's end at 0x1FF, so 0x33 and 0x44 go to 0x100 and
    // 0x101.
    wire_->Frame({0x02, 0x00, 0x01, 0xFE, 0x11, 0xF2, 0x33, 0x44});
    EXPECT_EQ(At(0x1FE, 2), (Bytes{0x11, 0x02})) << "0xF2 over 0x0F";
    EXPECT_EQ(At(0x100, 3), (Bytes{0x33, 0x44, 0xFF})) << "wrapped to the page's start";
    EXPECT_EQ(At(0x200, 1), Bytes{0xFF}) << "the next page untouched";

    Wait(20 * kUs);
    EXPECT_EQ(wire_->Read(0x1FE, 2), (Bytes{0x11, 0x02}));
    flash_->Bytes()[0] = 0x5A;
    // The three bytes come from 0x1FFFF, 0x0 and 0x1.
    EXPECT_EQ(wire_->Read(kChipSize - 1, 3), (Bytes{0xFF, 0x5A, 0xFF})) << "a read wraps at the chip's end";

    // Index 0 is the write enable and index 1 the page program.
    const auto program = Commands()[1];
    EXPECT_EQ(program.value, 0x02);
    EXPECT_EQ(program.subject, "0000:03:00.0");
    EXPECT_EQ(program.arguments, std::vector<std::string>{"0x0001fe"});
    EXPECT_EQ(program.data, (Bytes{0x11, 0xF2, 0x33, 0x44}));
}

TEST_F(SerialFlashTest, AnAutoIncrementStreamHoldsTheLatchUntilWriteDisable) {
    Build();
    wire_->Frame({0x06});
    wire_->Frame({0xAF, 0x00, 0x00, 0x40, 0xA1});
    for (const uint8_t byte : {0xA2, 0xA3}) {
        // The next opcode is complete 14 us into its frame, so with this wait it arrives 16 us
        // after the last byte, past the 10 us that byte keeps the chip busy.
        Wait(2 * kUs);
        wire_->Frame({0xAF, byte});
    }
    EXPECT_EQ(At(0x40, 4), (Bytes{0xA1, 0xA2, 0xA3, 0xFF}));
    EXPECT_EQ(wire_->Status(), 0x02) << "the latch held, each byte done in 10 us";
    wire_->Frame({0x04});
    EXPECT_EQ(wire_->Status(), 0x00);
    // The write disable ended the stream, so this frame is read with an address again; it fails
    // only for want of the latch.
    wire_->Frame({0xAF, 0x00, 0x00, 0x43, 0xA4});
    EXPECT_EQ(At(0x43, 1), Bytes{0xFF}) << "a new stream needs the latch";

    const auto commands = Commands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[1].arguments, std::vector<std::string>{"0x000040"});
    EXPECT_TRUE(commands[2].arguments.empty()) << "later frames carry no address";
    EXPECT_EQ(commands[2].data, Bytes{0xA2});
}

TEST_F(SerialFlashTest, ErasesClearTheirAlignedBlockAndStayBusyTheirTime) {
    struct Case {
        Bytes frame;
        uint64_t start, size, busyNs;
    };
    // The addresses lie inside their blocks on purpose: 0x001234 must clear from 0x1000 with 0x20
    // but from 0x1200 with the 0x100-byte 0xDB.
    const Case cases[] = {
        {{0x20, 0x00, 0x12, 0x34}, 0x1000, 0x1000, 50 * kMs},
        {{0xDB, 0x00, 0x12, 0x34}, 0x1200, 0x100, 50 * kMs},
        {{0x52, 0x00, 0x92, 0x34}, 0x8000, 0x8000, 300 * kMs},
        {{0xD8, 0x01, 0x12, 0x34}, 0x10000, 0x10000, 300 * kMs},
        {{0xC7}, 0, kChipSize, 2000 * kMs},
        {{0x60}, 0, kChipSize, 2000 * kMs},
        {{0x62}, 0, kChipSize, 2000 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frame));
        Fresh();
        Build();
        // With all bytes at zero, the number of 0xFF bytes afterwards is the number erased; the
        // two ends checked below place the block.
        Fill(0x00);
        wire_->Frame({0x06});
        wire_->Frame(c.frame);
        const auto bytes = flash_->Bytes();
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), static_cast<std::ptrdiff_t>(c.size));
        EXPECT_EQ(bytes[c.start], 0xFF);
        EXPECT_EQ(bytes[c.start + c.size - 1], 0xFF);
        // The poll then samples 35 us before the erase ends and is over 20 us before it, so the
        // second wait leads 30 us past the end.
        Wait(c.busyNs - 50 * kUs);
        EXPECT_EQ(wire_->Status(), 0x01) << "busy, the latch cleared";
        Wait(50 * kUs);
        EXPECT_EQ(wire_->Status(), 0x00);
    }
}

TEST_F(SerialFlashTest, WhileBusyOnlyTheStatusIsAnswered) {
    // 150 us is long enough for the next two frames, 94 us together, to fall within the program.
    // The map given here replaces the default one, which leaves 0x20 as the sole sector erase.
    Build({.sectorErases = {{0x20, 0x1000}}, .timings = {.pageProgramNs = 150 * kUs}});
    wire_->Frame({0x06});
    wire_->Frame({0x02, 0x00, 0x00, 0x00, 0x00});
    wire_->Frame({0x06});
    EXPECT_EQ(wire_->Read(0, 1), Bytes{0xFF}) << "the read is ignored";
    // A status frame that streams sees the program end within it.
    const Bytes polled = wire_->Frame({0x05}, 8);
    EXPECT_EQ(polled.front(), 0x01);
    EXPECT_EQ(polled.back(), 0x00) << "112 us of clocking later";
    EXPECT_EQ(wire_->Read(0, 1), Bytes{0x00});
    wire_->Frame({0x20, 0x00, 0x00, 0x00});
    EXPECT_EQ(At(0, 1), Bytes{0x00}) << "the write enable was ignored while busy";
    // Without an entry in the map 0xD8 carries no address, and its three further bytes count as
    // data of an unknown command.
    wire_->Frame({0xD8, 0x00, 0x00, 0x00});
    wire_->Frame({0xC7, 0x00});
    EXPECT_EQ(At(0, 1), Bytes{0x00}) << "0xD8 is no erase here; 0xC7 needs the latch";

    const auto commands = Commands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[2].value, 0x06);
    EXPECT_EQ(commands[2].arguments, std::vector<std::string>{"busy"});
    EXPECT_EQ(commands[3].arguments, (std::vector<std::string>{"0x000000", "busy"}));
    EXPECT_TRUE(commands[4].arguments.empty()) << "status is answered while busy";
}

TEST_F(SerialFlashTest, StuckBytesNeverReadyAndFramesCutShort) {
    Build({.stuckBytes = {0x1001}});
    // Differs from the erased value, so that a byte wrongly erased would show.
    flash_->Bytes()[0x1001] = 0x00;
    wire_->Frame({0x06});
    // One address byte is missing, so the header never completes and the latch stays set for the
    // full erase that follows.
    wire_->Frame({0x20, 0x00, 0x10});
    EXPECT_EQ(wire_->Status(), 0x02) << "an erase cut short does nothing";
    wire_->Frame({0x20, 0x00, 0x10, 0x00});
    EXPECT_EQ(At(0x1000, 3), (Bytes{0xFF, 0x00, 0xFF})) << "the stuck byte kept through the erase";
    Wait(50 * kMs);
    wire_->Frame({0x06});
    wire_->Frame({0x02, 0x00, 0x10, 0x00, 0x11, 0x22});
    EXPECT_EQ(At(0x1000, 2), (Bytes{0x11, 0x00})) << "and through the program";
    // The page program has only just ended its frame, so its 20 us are still running.
    EXPECT_EQ(flash_->ProgramBytes(0x1000, Bytes{0x01}, 0), false) << "still programming";

    Fresh();
    Build({.neverReady = true});
    // The write enable is ignored as well, which is why the status reads 0x01 and not 0x03.
    wire_->Frame({0x06});
    EXPECT_EQ(wire_->Status(), 0x01);
    // An hour of virtual time.
    Wait(3600'000 * kMs);
    EXPECT_EQ(wire_->Status(), 0x01) << "for ever";
    EXPECT_EQ(wire_->Frame({0x9F}, 3), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST_F(SerialFlashTest, WholeOperationsNeedNoLatchButRespectBusyRangeAndProtection) {
    Build();
    EXPECT_TRUE(flash_->ProgramBytes(0x10, Bytes{0x12, 0x34}, 5 * kUs));
    EXPECT_EQ(At(0x10, 2), (Bytes{0x12, 0x34}));
    Bytes out(2);
    EXPECT_FALSE(flash_->ReadBytes(0x10, out)) << "busy";
    EXPECT_FALSE(flash_->EraseAll(0));
    Wait(5 * kUs);
    EXPECT_TRUE(flash_->ReadBytes(0x10, out));
    EXPECT_EQ(out, (Bytes{0x12, 0x34}));
    // The second byte would lie past the end; the operation is refused whole instead of wrapping
    // to address 0 as a read through the pins does.
    EXPECT_FALSE(flash_->ProgramBytes(kChipSize - 1, Bytes{0, 0}, 0)) << "beyond the chip";
    EXPECT_FALSE(flash_->EraseBlock(kChipSize, 0x1000, 0));
    // 0x0FFF lies in the block from 0 to 0xFFF, so the bytes programmed at 0x10 are erased with
    // it.
    EXPECT_TRUE(flash_->EraseBlock(0x0FFF, 0x1000, 0));
    EXPECT_EQ(At(0x10, 1), Bytes{0xFF});
    EXPECT_TRUE(Commands().empty()) << "whole operations are no frames";

    Fresh();
    // A single protection bit is enough to refuse programs and erases, while the read at the end
    // still succeeds.
    Build({.status = 0x04});
    EXPECT_FALSE(flash_->ProgramBytes(0, Bytes{0}, 0));
    EXPECT_FALSE(flash_->EraseBlock(0, 0x1000, 0));
    EXPECT_FALSE(flash_->EraseAll(0));
    EXPECT_TRUE(flash_->ReadBytes(0, out));

    const std::map<uint8_t, uint64_t> readOpcode{{0x03, 0x1000}};
    const std::map<uint8_t, uint64_t> noBytes{{0x21, 0}};
    // 0x03 is the read command, so it cannot also be a sector erase; the second map fails for its
    // size of 0 bytes.
    EXPECT_THROW(sim::SerialFlash({.sectorErases = readOpcode}), std::invalid_argument);
    EXPECT_THROW(sim::SerialFlash({.sectorErases = noBytes}), std::invalid_argument);
}

}  // namespace
