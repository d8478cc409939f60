// The serial flash's two front ends: the flash software interface over the
// chip (bursts, erases, busy then done, its faults), and the "serial_flash"
// key building the chip with both front ends behind the generic model.
#include "simulator/adapters/parts/sim_serial_flash_part.h"
#include "simulator/adapters/adapters_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/generic/sim_generic_adapter.h"
#include "simulator/sim_machine.h"
#include "simulator/spi_flash/sim_serial_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Flsw = sim::FlswRegisters;

constexpr uint64_t kControl = 0x20;
constexpr uint64_t kData = 0x24;
constexpr uint64_t kCounter = 0x28;
// Valid addresses end at 0x1FFFF; the failing commands below use 0x20000 itself as the first
// address outside.
constexpr uint64_t kChipSize = 0x20000;
// The simulated clock counts nanoseconds.
constexpr uint64_t kUs = 1000;
constexpr uint32_t kState = Flsw::kBusy | Flsw::kDone;

// Drives the registers directly over a chip of its own, with no PCI function in between. Each test
// must call Build before it touches flsw_ or flash_; time passes only when a test advances the
// machine's clock.
class FlswTest : public ::testing::Test {
protected:
    void SetUp() override { machine_ = &sim::Reset(); }

    // A second call within a test replaces both chip and registers, so contents, errors and bursts
    // start afresh while the clock runs on.
    void Build(sim::FlswFaults faults = {}, uint8_t status = 0) {
        flash_ = std::make_shared<sim::SerialFlash>(sim::SerialFlashOptions{
            .chip = sim::FlashComponent{.size = kChipSize, .jedecId = 0xEF4016}, .status = status});
        flsw_ = std::make_unique<Flsw>(flash_, Flsw::Layout{.control = kControl, .data = kData, .counter = kCounter},
                                       sim::FlswTimings{}, faults);
    }
    // The counter goes first because the control write copies it into the burst. Control is read
    // back with no time passed in between, so an erase that was just started still shows busy.
    uint32_t Command(uint32_t opcode, uint32_t address, uint32_t counter = 0) {
        flsw_->Write(kCounter, counter);
        flsw_->Write(kControl, opcode << Flsw::kOpcodeShift | address);
        return flsw_->Read(kControl);
    }
    // Polls as a driver does, 1 us between reads; the polls until done.
    uint64_t PollsUntilDone(uint64_t limit = 100'000) {
        // The first poll comes before any time passes, so 10 us of busy takes 11 polls: those at 0
        // to 9 us see busy, the one at 10 us sees done.
        for (uint64_t polls = 1; polls <= limit; ++polls) {
            if ((flsw_->Read(kControl) & kState) == Flsw::kDone) return polls;
            machine_->Clock().Advance(kUs);
        }
        // One more than the limit means it never became done.
        return limit + 1;
    }
    Bytes At(uint64_t address, size_t count) const {
        const auto bytes = flash_->Bytes().subspan(address, count);
        return {bytes.begin(), bytes.end()};
    }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<sim::SerialFlash> flash_;
    std::unique_ptr<Flsw> flsw_;
};

TEST_F(FlswTest, BurstsMoveLittleEndianWordsAndEachWrittenWordIsBusyItsTime) {
    Build();
    EXPECT_EQ(flsw_->Read(kControl), Flsw::kDone) << "idle";
    // Opening a write burst leaves the chip idle; only the data words that follow make it busy.
    // The low bits read back opcode 1 and address 0x100.
    EXPECT_EQ(Command(1, 0x100, 6), 0x01000100u | Flsw::kAccepted | Flsw::kDone);
    EXPECT_EQ(flsw_->Read(kCounter), 6u);
    // The low byte goes to the lowest address: 0x11 to 0x100, up to 0x44 at 0x103.
    flsw_->Write(kData, 0x44332211);
    EXPECT_EQ(flsw_->Read(kControl) & kState, Flsw::kBusy);
    EXPECT_EQ(PollsUntilDone(), 11u) << "10 us busy, seen by 1-us polls";
    // Two of the six bytes are left, so 0x55 and 0x66 are programmed and the upper half 0xAAAA is
    // dropped.
    flsw_->Write(kData, 0xAAAA6655);
    EXPECT_EQ(PollsUntilDone(), 11u);
    // With nothing left in the burst this write is ignored, which the untouched 0xFF at 0x106
    // shows.
    flsw_->Write(kData, 0x00000000);
    EXPECT_EQ(At(0x100, 7), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF})) << "the burst's six bytes only";
    EXPECT_EQ(flsw_->Read(kControl) & Flsw::kError, 0u);

    // Bursts need no alignment: from 0x101 the first word holds the bytes 22 33 44 55, and the
    // fifth byte comes alone.
    Command(0, 0x101, 5);
    EXPECT_EQ(flsw_->Read(kData), 0x55443322u);
    EXPECT_EQ(flsw_->Read(kData), 0x66u) << "one byte left, the upper ones 0";
    EXPECT_EQ(flsw_->Read(kData), 0u) << "the burst is over";

    flsw_->Write(kCounter, 0x1FFF);
    EXPECT_EQ(flsw_->Read(kCounter), 0xFFFu) << "12 bits";
}

TEST_F(FlswTest, ErasesAndFailures) {
    Build();
    // Bytes() reaches the storage directly, without commands or busy time. Zeros everywhere let an
    // erase show up as 0xFF.
    std::fill(flash_->Bytes().begin(), flash_->Bytes().end(), 0x00);
    // 0x1234 lies inside the sector 0x1000 to 0x1FFF, and the bytes on both sides of it must stay
    // 0x00.
    EXPECT_EQ(Command(2, 0x1234) & (kState | Flsw::kError | Flsw::kAccepted), Flsw::kAccepted | Flsw::kBusy);
    EXPECT_EQ(At(0x0FFF, 1), Bytes{0x00});
    EXPECT_EQ(At(0x1000, 1), Bytes{0xFF});
    EXPECT_EQ(At(0x1FFF, 2), (Bytes{0xFF, 0x00})) << "the 4-KB sector holding the address";
    // The clock has not moved since the sector erase began, so the chip refuses this one and the
    // refusal appears as the error bit.
    EXPECT_EQ(Command(3, 0) & Flsw::kError, Flsw::kError) << "the chip is still erasing";
    machine_->Clock().Advance(50'000 * kUs);
    EXPECT_EQ(Command(3, 0) & (kState | Flsw::kError), Flsw::kBusy);
    EXPECT_EQ(flash_->Bytes()[0], 0xFF);
    // Stops 1 us short of the whole erase time, so the two reads around the last step pin down the
    // exact moment it ends.
    machine_->Clock().Advance(2'000'000 * kUs - kUs);
    EXPECT_EQ(flsw_->Read(kControl) & kState, Flsw::kBusy) << "the chip's own erase time";
    machine_->Clock().Advance(kUs);
    EXPECT_EQ(flsw_->Read(kControl) & kState, Flsw::kDone);

    // Opcodes 5 and 15 have no operation; the other three are valid opcodes at addresses past the
    // end, which are refused before the chip is asked.
    const struct {
        uint32_t opcode, address;
    } failing[] = {{5, 0}, {15, 0x10}, {0, kChipSize}, {1, 0xFFFFFF}, {2, kChipSize}};
    for (const auto& c : failing) {
        SCOPED_TRACE(testing::Message() << c.opcode << " at " << c.address);
        EXPECT_EQ(Command(c.opcode, c.address) & (kState | Flsw::kError | Flsw::kAccepted),
                  Flsw::kAccepted | Flsw::kError | Flsw::kDone);
        // The failure flag is set anew by each accepted command, so a valid one leaves no trace of
        // the error before it.
        EXPECT_EQ(Command(0, 0, 4) & Flsw::kError, 0u) << "the next command clears the error";
    }

    // The fresh chip starts with status 0x08, under which it refuses programming and erasing.
    // Opening the burst still succeeds; the error appears only once a data word reaches the chip.
    Build({}, 0x08);
    Command(1, 0, 4);
    flsw_->Write(kData, 0);
    EXPECT_EQ(flsw_->Read(kControl) & (kState | Flsw::kError), Flsw::kError | Flsw::kDone) << "protected";
    EXPECT_EQ(Command(2, 0) & Flsw::kError, Flsw::kError);
    EXPECT_EQ(flash_->Bytes()[0], 0xFF);
}

TEST_F(FlswTest, RejectedCommandsRunNothingAndNeverDoneStaysBusy) {
    Build({.rejectCommands = true});
    flash_->Bytes()[0] = 0x00;
    // Address and opcode are stored before the rejection is decided, so they read back although
    // nothing ran.
    EXPECT_EQ(Command(2, 0), 0x02000000u | Flsw::kDone) << "no bit 28";
    EXPECT_EQ(flash_->Bytes()[0], 0x00) << "nothing erased";
    // A rejected write command opens no burst, so the data word has nowhere to go. Byte 1 would
    // have become 0x56; byte 0 was already cleared above and would prove less.
    Command(1, 0, 4);
    flsw_->Write(kData, 0x12345678);
    EXPECT_EQ(flash_->Bytes()[1], 0xFF) << "nothing written";

    Build({.neverDone = true});
    // The fault takes effect with the first command, so a driver that checks for idle beforehand
    // still gets through.
    EXPECT_EQ(flsw_->Read(kControl) & kState, Flsw::kDone) << "done before the first command";
    EXPECT_EQ(Command(0, 0, 4) & (kState | Flsw::kAccepted), Flsw::kAccepted | Flsw::kBusy);
    // 20 seconds of simulated time, and the result is the limit plus one.
    EXPECT_EQ(PollsUntilDone(20'000'000), 20'000'001u);
    // The fault changes only the reported state; the burst itself works and returns four erased
    // bytes.
    EXPECT_EQ(flsw_->Read(kData), 0xFFFFFFFFu) << "the read still runs";
}

// One function at 0000:03:00.0 with 128 KB of BAR 0 and a serial flash of `flash`.
std::string Description(const std::string& flash) {
    // The text of `flash` is inserted as it stands, so a caller can pass something that is not an
    // object at all.
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x2410", "hex": "06 00", "at": 4,
                        "bars": [{"index": 0, "address": "0xf7c00000", "size": "0x20000"}]}],
               "adapters": [{"address": "0000:03:00.0", "serial_flash": )" +
           flash + "}]}";
}

TEST(SerialFlashPartTest, TheKeyBuildsAChipBehindTheGenericModelsRegisters) {
    sim::Machine& machine = sim::Reset();
    sim::LoadDescription(machine, Description(R"({"size": "0x40000", "jedec_id": "0xEF4016", "data": "12 34",
        "identifies": ["0x9F", "0xAB"], "legacy_id": "0x1234", "stuck_bytes": [1], "status": "0x40",
        "sector_erases": {"0x21": "0x800", "0xDB": 0}, "timings_us": {"small_sector_erase": 7},
        "software_interface": {"word_us": 3}})"));
    auto* bar = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, true));
    ASSERT_NE(bar, nullptr);
    using Pins = sim::SerialFlashPins;
    // Mirrors the clock register, starting from its initial value of deselected with the clock
    // low. Each step changes one line and stores the whole register, so the other line keeps its
    // level.
    uint32_t clock = Pins::kCs;
    auto setClock = [&](uint32_t value) { machine::Store32(bar + sim::GenericAdapter::kSerialClock, clock = value); };
    // Runs one chip select frame: sends `out`, then clocks in `answer` bytes, both with the
    // highest bit first.
    auto frame = [&](const Bytes& out, size_t answer) {
        setClock(clock & ~Pins::kCs);
        for (const uint8_t byte : out) {
            for (int bit = 7; bit >= 0; --bit) {
                // The data line must be set before the clock rises, because the rising edge is
                // what passes its level to the chip.
                machine::Store32(bar + sim::GenericAdapter::kSerialData, (byte >> bit & 1) != 0 ? Pins::kSi : 0);
                setClock(clock | Pins::kSck);
                setClock(clock & ~Pins::kSck);
            }
        }
        Bytes in;
        auto so = [&] { return (machine::Load32(bar + sim::GenericAdapter::kSerialData) & Pins::kSo) >> 3; };
        for (size_t i = 0; i < answer; ++i) {
            // The last falling edge of the command has already put the first answer bit on the
            // line. The first byte therefore takes that bit and seven more clocks, and later bytes
            // take eight; an extra clock here would shift the whole answer by one bit.
            uint32_t value = i == 0 ? so() : 0;
            for (int bit = i == 0 ? 1 : 0; bit < 8; ++bit) {
                setClock(clock | Pins::kSck);
                setClock(clock & ~Pins::kSck);
                value = value << 1 | so();
            }
            in.push_back(static_cast<uint8_t>(value));
        }
        setClock(clock | Pins::kCs);
        return in;
    };
    EXPECT_EQ(frame({0x9F}, 3), (Bytes{0xEF, 0x40, 0x16}));
    EXPECT_EQ(frame({0xAB, 0, 0, 0}, 2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(frame({0x90, 0, 0, 0}, 2), (Bytes{0xFF, 0xFF})) << "not in \"identifies\"";
    EXPECT_EQ(frame({0x05}, 1), Bytes{0x40});
    // The read starts at the last address, 0x3FFFF, and wraps to 0, where the description's data
    // begins.
    EXPECT_EQ(frame({0x03, 0x03, 0xFF, 0xFF}, 3), (Bytes{0xFF, 0x12, 0x34})) << "0x40000 bytes, the data at 0";

    // Write enable, which the chip needs before each erase.
    frame({0x06}, 0);
    frame({0x21, 0x00, 0x00, 0x00}, 0);
    // The configured 0x40 with the busy bit 0 added.
    EXPECT_EQ(frame({0x05}, 1), Bytes{0x41}) << "busy erasing";
    machine.Clock().Advance(7 * kUs);
    // Once the 7 us have passed, byte 0 has gone from 0x12 to 0xFF while the stuck byte keeps
    // 0x34.
    EXPECT_EQ(frame({0x03, 0, 0, 0}, 2), (Bytes{0xFF, 0x34})) << "erased, byte 1 stuck";
    frame({0x06}, 0);
    frame({0xDB, 0x00, 0x00, 0x00}, 0);
    // Bit 1, the write enable, is still set because no erase used it up, and bit 0 stays clear.
    EXPECT_EQ(frame({0x05}, 1), Bytes{0x42}) << "0xDB is no erase here";

    const auto commands = machine.GetRecord().OfKind("spi_command");
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().subject, "0000:03:00.0");
    EXPECT_EQ(commands.front().value, 0x9F);

    // The software interface over the same chip, its word time from the description.
    machine::Store32(bar + sim::GenericAdapter::kFlswCounter, 2);
    // Opcode 1 at address 0x10, for the two bytes just put in the counter.
    machine::Store32(bar + sim::GenericAdapter::kFlswControl, 0x01000010);
    EXPECT_EQ(machine::Load32(bar + sim::GenericAdapter::kFlswControl), 0x01000010u | Flsw::kAccepted | Flsw::kDone);
    machine::Store32(bar + sim::GenericAdapter::kFlswData, 0xBEEF);
    // With `word_us` at 3, the chip is still busy after 2 us and done one later.
    machine.Clock().Advance(2 * kUs);
    EXPECT_EQ(machine::Load32(bar + sim::GenericAdapter::kFlswControl) & kState, Flsw::kBusy);
    machine.Clock().Advance(kUs);
    EXPECT_EQ(machine::Load32(bar + sim::GenericAdapter::kFlswControl) & kState, Flsw::kDone);
    // Reading through the pins what the other front end wrote shows that both share one chip;
    // 0xEF, the low byte, comes first.
    EXPECT_EQ(frame({0x03, 0, 0, 0x10}, 2), (Bytes{0xEF, 0xBE}));
    machine::UnmapPhysical(bar, 0x20000);
}

TEST(SerialFlashPartTest, WithoutASizeNoChipAnswers) {
    sim::Machine& machine = sim::Reset();
    sim::LoadDescription(machine, Description(R"({"software_interface": {"never_done": false}})"));
    auto* bar = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, true));
    ASSERT_NE(bar, nullptr);
    // With no chip to drive it, the line reads high.
    EXPECT_EQ(machine::Load32(bar + sim::GenericAdapter::kSerialData) & sim::SerialFlashPins::kSo,
              sim::SerialFlashPins::kSo);
    // A read at address 0 is accepted but fails at once, since even the first address lies outside
    // a chip of no bytes.
    machine::Store32(bar + sim::GenericAdapter::kFlswControl, 0);
    EXPECT_EQ(machine::Load32(bar + sim::GenericAdapter::kFlswControl), Flsw::kAccepted | Flsw::kDone | Flsw::kError);
    machine::UnmapPhysical(bar, 0x20000);
}

TEST(SerialFlashPartTest, RefusesFlashesItCannotBuild) {
    // Several cases sit right on a limit: 0x1000001 is one byte over 16 MB, 0x1000000 the first
    // value too wide for 24 bits, 0x10000 for 16 bits, and stuck byte 16 the first address past a
    // 16-byte chip.
    const struct {
        const char* flash;
        const char* message;
    } cases[] = {
        {"8", "adapters[0].serial_flash: expected an object"},
        {R"({"size": 4096})", "adapters[0].serial_flash: needs \"jedec_id\" with \"size\""},
        {R"({"size": 0, "jedec_id": 1})", "adapters[0].serial_flash.size: 1 to 16 MB"},
        {R"({"size": "0x1000001", "jedec_id": 1})", "adapters[0].serial_flash.size: 1 to 16 MB"},
        {R"({"size": 4096, "jedec_id": "0x1000000"})", "adapters[0].serial_flash.jedec_id: does not fit 24"},
        {R"({"jedec_id": 1})", "adapters[0].serial_flash.jedec_id: needs \"size\""},
        {R"({"data": "00"})", "adapters[0].serial_flash.data: needs \"size\""},
        {R"({"size": 2, "jedec_id": 1, "data": "00 00 00"})", "adapters[0].serial_flash.data: more bytes"},
        {R"({"size": 2, "jedec_id": 1, "data": 5})", "adapters[0].serial_flash.data: expected hex"},
        {R"({"identifies": ["0x9E"]})", "adapters[0].serial_flash.identifies: an identification opcode"},
        {R"({"identifies": "0x9F"})", "adapters[0].serial_flash.identifies: expected a list"},
        {R"({"legacy_id": "0x10000"})", "adapters[0].serial_flash.legacy_id: does not fit 16"},
        {R"({"status": 2})", "adapters[0].serial_flash.status: bits 0 and 1 are the chip's"},
        {R"({"status": 256})", "adapters[0].serial_flash.status: does not fit 8"},
        {R"({"size": 16, "jedec_id": 1, "stuck_bytes": [16]})",
         "adapters[0].serial_flash.stuck_bytes: an address below"},
        {R"({"never_ready": 1})", "adapters[0].serial_flash: \"never_ready\" is true or false"},
        {R"({"sector_erases": {"0x100": 4096}})", "adapters[0].serial_flash.sector_erases.0x100: does not fit 8"},
        {R"({"sector_erases": {"0x02": 4096}})", "adapters[0].serial_flash.sector_erases: a sector erase opcode"},
        {R"({"sector_erases": []})", "adapters[0].serial_flash.sector_erases: expected an object"},
        {R"({"timings_us": {"page": 1}})", "adapters[0].serial_flash.timings_us: unknown key \"page\""},
        {R"({"timings_us": {"chip_erase": "0x100000000"}})",
         "adapters[0].serial_flash.timings_us.chip_erase: does not fit 32"},
        {R"({"software_interface": {"never_done": "yes"}})",
         "adapters[0].serial_flash.software_interface: \"never_done\" is true or false"},
        {R"({"software_interface": {"word": 1}})", "adapters[0].serial_flash.software_interface: unknown key \"word\""},
        {R"({"sizes": 1})", "adapters[0].serial_flash: unknown key \"sizes\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flash);
        sim_adapters_test::ExpectRefused(Description(c.flash), c.message);
    }
}

}  // namespace
