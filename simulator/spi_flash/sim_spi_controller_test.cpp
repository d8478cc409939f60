/*
 * Drives the emulated flash controller the way a program would, through a mapping of its BAR, and
 * checks the answers against the flash bytes, the access log, the virtual clock and the machine's
 * record. The fixture resets the machine, fills a flash with a known pattern and installs a
 * controller over it; tests that need other options build again on the same machine. Later tests
 * leave the controller aside to check the image builder, then load whole descriptions as JSON and
 * run cycles on the result.
 */
#include "simulator/spi_flash/sim_spi_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"
#include "simulator/spi_flash/sim_flash_chip.h"
#include "simulator/spi_flash/sim_flash_image.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Components = std::vector<sim::FlashComponent>;

constexpr uint32_t kBar = 0xFE010000;
constexpr uint64_t kMiB = 1024 * 1024;

// The controller's registers through a mapping of its BAR, as a program reaches them.
class Bus {
public:
    explicit Bus(uint64_t base) : mapped_(static_cast<uint8_t*>(machine::MapPhysical(base, 0x1000, true))) {
        EXPECT_NE(mapped_, nullptr);
    }
    ~Bus() { machine::UnmapPhysical(mapped_, 0x1000); }
    // A copy would unmap the same block twice.
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The access width counts: the log keeps it, and a 32-bit read at 0x04 is a status poll that
    // may move the clock, while an 8-bit read at 0x06 is not.
    uint32_t R32(uint32_t offset) { return machine::Load32(mapped_ + offset); }
    uint8_t R8(uint32_t offset) { return machine::Load8(mapped_ + offset); }
    void W32(uint32_t offset, uint32_t value) { machine::Store32(mapped_ + offset, value); }
    void W8(uint32_t offset, uint8_t value) { machine::Store8(mapped_ + offset, value); }

    // One cycle set up as the information tool's engine does it: clear the
    // status, the type and count by read-modify-write of the dword, the
    // address, then go through the control low byte. Answers the control
    // half read back after the set-up.
    uint32_t Start(uint32_t type, uint32_t address, unsigned count) {
        // Writes back just those of the three result bits that are set, which clears them. The
        // zeros above them also reset type and count.
        W32(sim::kSpiStatus, R32(sim::kSpiStatus) & 7);
        const uint32_t control = R32(sim::kSpiStatus) & ~(0xFu << 17 | 0x3Fu << 24);
        // 64 bytes are stored as 0x3F, so count must be 1 to 64. The fixed status bits read in the
        // line before are written back too and ignored.
        W32(sim::kSpiStatus, control | type << 17 | (count - 1) << 24);
        const uint32_t readBack = R32(sim::kSpiStatus) >> 16;
        W32(sim::kSpiAddress, (R32(sim::kSpiAddress) & 0xF8000000) | address);
        // The low byte reads with go 0 and still holds the type, so setting bit 0 starts the cycle
        // prepared above.
        W8(sim::kSpiControlLow, R8(sim::kSpiControlLow) | 1);
        return readBack;
    }
    // Polls until done or 1,000 polls; the status then.
    uint32_t Finish() {
        uint32_t status = R32(sim::kSpiStatus);
        // The first poll of a running cycle answers busy and moves the clock to its end, so a
        // normal cycle takes two reads. The cap ends the loop when done never comes.
        for (int polls = 0; (status & sim::kSpiDone) == 0 && polls < 1000; ++polls) status = R32(sim::kSpiStatus);
        return status & 0xFFFF;
    }
    uint32_t Run(uint32_t type, uint32_t address, unsigned count) {
        Start(type, address, count);
        return Finish();
    }
    Bytes Window(unsigned count) {
        Bytes bytes;
        for (unsigned i = 0; i < count; ++i) bytes.push_back(R8(sim::kSpiData + i));
        return bytes;
    }
    void Fill(const Bytes& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) W8(sim::kSpiData + static_cast<uint32_t>(i), bytes[i]);
    }

private:
    uint8_t* mapped_;
};

class SpiControllerTest : public ::testing::Test {
protected:
    // A controller over `components` with `options`, installed at 0:31.5.
    void Build(std::vector<sim::FlashComponent> components, sim::SpiControllerOptions options = {}) {
        // Drops the old mapping before a new controller takes over the same BAR address.
        bus_.reset();
        flash_ = std::make_shared<sim::FlashChip>(std::move(components));
        const std::span<uint8_t> bytes = flash_->Bytes();
        // 7 × 256 is a multiple of 256, so the first term repeats every 256 bytes; the block
        // number added makes neighbouring 4-KB blocks differ. The byte at 0x1FC0 is 0x40 + 1 =
        // 0x41. At 0x10 this gives no descriptor signature, so the descriptor counts as invalid
        // unless the options say otherwise.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
        controller_ = std::make_shared<sim::SpiController>(m_, flash_, std::move(options));
        sim::InstallSpiFunction(m_, controller_, kBar, 0x1E7C, 0x51A4);
        bus_ = std::make_unique<Bus>(kBar);
    }
    void SetUp() override { Build({{.size = kMiB, .jedecId = 0xEF4017}}); }

    Bytes FlashAt(uint64_t address, size_t length) {
        const auto bytes = flash_->Bytes().subspan(address, length);
        return {bytes.begin(), bytes.end()};
    }

    // The initializer runs anew for each test, before SetUp, because the framework makes a fresh
    // fixture object per test. Members are destroyed in reverse order, so the mapping goes before
    // the fixture's hold on the controller.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::FlashChip> flash_;
    std::shared_ptr<sim::SpiController> controller_;
    std::unique_ptr<Bus> bus_;
};

TEST_F(SpiControllerTest, OneReadCycleRunsThroughTheRegisterSequence) {
    // Drops accesses logged since installation, so that log[0] is the first one Start makes.
    controller_->ClearAccessLog();
    // Idle status reads cost no time, so the clock still shows this value at the go.
    const uint64_t go = m_.Clock().MonotonicNs();
    bus_->Start(sim::kSpiCycleRead, 0x1FC0, 64);
    // Busy at once, and the first poll waits out the cycle.
    EXPECT_EQ(controller_->Peek(sim::kSpiStatus) & 0x27, sim::kSpiInProgress);
    // 0x27 keeps done, both errors and in progress. The poll takes its answer before it moves the
    // clock, hence busy here and done two lines down.
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 0x27, sim::kSpiInProgress);
    EXPECT_EQ(m_.Clock().MonotonicNs(), go + sim::SpiController::kCycleNs);
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 0x27, sim::kSpiDone);
    EXPECT_EQ(bus_->Window(64), FlashAt(0x1FC0, 64));

    // The sequence as the block saw it: the clear, the set-up, the address, the go byte.
    const auto& log = controller_->AccessLog();
    ASSERT_GE(log.size(), 9u);
    const std::array<std::tuple<bool, uint64_t, unsigned>, 9> expected = {{{false, 4, 4},
                                                                           {true, 4, 4},
                                                                           {false, 4, 4},
                                                                           {true, 4, 4},
                                                                           {false, 4, 4},
                                                                           {false, 8, 4},
                                                                           {true, 8, 4},
                                                                           {false, 6, 1},
                                                                           {true, 6, 1}}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::make_tuple(log[i].write, log[i].offset, log[i].width), expected[i]) << i;
    }
    // 63 in the count bits, type 0, and bit 13 copied from the status by the read-modify-write.
    EXPECT_EQ(log[3].value, 0x3F000000u | sim::kSpiCycleRead << 17 | sim::kSpiJumperNotInstalled);
    EXPECT_EQ(log[6].value, 0x1FC0u);
    EXPECT_EQ(log[8].value, 0x01u);

    const auto cycles = m_.GetRecord().OfKind("spi_cycle");
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].subject, "read");
    EXPECT_EQ(cycles[0].value, 0x1FC0);
    EXPECT_EQ(cycles[0].arguments, (std::vector<std::string>{"64", "done"}));
}

TEST_F(SpiControllerTest, GoByADwordWriteAndGoReadsZero) {
    bus_->W32(sim::kSpiAddress, 0xF8000100);  // bits 31:27 are kept, the address is 26:0
    // One dword carries go, type and count; 15 in the count field means 16 bytes, and it must be
    // stored before the cycle starts.
    bus_->W32(sim::kSpiStatus, sim::kSpiGo | sim::kSpiCycleRead << 17 | 15u << 24);
    EXPECT_EQ(bus_->R32(sim::kSpiAddress), 0xF8000100u);
    EXPECT_EQ(bus_->Finish() & 7, sim::kSpiDone);
    EXPECT_EQ(bus_->Window(16), FlashAt(0x100, 16));
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & sim::kSpiGo, 0u);
    // A control write without go starts nothing; done clears by writing 1.
    bus_->W32(sim::kSpiStatus, sim::kSpiCycleRead << 17);
    EXPECT_EQ(controller_->Cycles(), 1u);
    bus_->W8(sim::kSpiStatus, sim::kSpiDone);
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 7, 0u);
    // A go while a cycle runs is not a cycle.
    bus_->Start(sim::kSpiCycleRead, 0, 4);
    // No status read has come since the go in Start, so the clock has not moved and that cycle
    // still runs. The count of two is the dword go and Start's.
    bus_->W8(sim::kSpiControlLow, 1);
    EXPECT_EQ(controller_->Cycles(), 2u);
}

TEST_F(SpiControllerTest, ReadIdentifierGivesEachComponentsBytesManufacturerFirst) {
    Build({{.size = kMiB, .jedecId = 0xEF4014}, {.size = kMiB / 2, .jedecId = 0xC22013}});
    // Marks the window, so the sixth byte shows where the zeros of a count of 5 stop.
    bus_->Fill(Bytes(8, 0xAA));
    EXPECT_EQ(bus_->Run(sim::kSpiCycleReadId, 0, 5) & 7, sim::kSpiDone);
    EXPECT_EQ(bus_->Window(6), (Bytes{0xEF, 0x40, 0x14, 0, 0, 0xAA}));
    EXPECT_EQ(bus_->R32(sim::kSpiData), 0x001440EFu);
    // The second component answers at the first one's size.
    EXPECT_EQ(bus_->Run(sim::kSpiCycleReadId, kMiB, 5) & 7, sim::kSpiDone);
    EXPECT_EQ(bus_->Window(3), (Bytes{0xC2, 0x20, 0x13}));
    // 1.5 MiB is the first address past both components, so no identifier is found and the cycle
    // ends with an error.
    EXPECT_EQ(bus_->Run(sim::kSpiCycleReadId, kMiB + kMiB / 2, 5) & 7, sim::kSpiDone | sim::kSpiCycleError);
    EXPECT_EQ(m_.GetRecord().OfKind("spi_cycle")[1].subject, "read_id");
}

TEST_F(SpiControllerTest, ErasesSetTheirAlignedBlockToAllOnes) {
    for (uint64_t a = 0; a < 0x40000; ++a) flash_->Bytes()[a] = 0;
    // 0x11010 lies in the block 0x11000 to 0x11FFF; the bytes at 0x10FFF and 0x12000 must stay 0.
    EXPECT_EQ(bus_->Run(sim::kSpiCycleErase4k, 0x11010, 1) & 7, sim::kSpiDone);
    EXPECT_EQ(FlashAt(0x11000, 0x1000), Bytes(0x1000, 0xFF));
    EXPECT_EQ(FlashAt(0x10FFF, 1), Bytes{0});
    EXPECT_EQ(FlashAt(0x12000, 1), Bytes{0});
    // The block is 0x20000 to 0x2FFFF. The count of 1 plays no part in an erase.
    EXPECT_EQ(bus_->Run(sim::kSpiCycleErase64k, 0x23456, 1) & 7, sim::kSpiDone);
    EXPECT_EQ(FlashAt(0x20000, 0x10000), Bytes(0x10000, 0xFF));
    EXPECT_EQ(FlashAt(0x1FFFF, 1), Bytes{0});
    EXPECT_EQ(FlashAt(0x30000, 1), Bytes{0});
    const auto cycles = m_.GetRecord().OfKind("spi_cycle");
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[0].subject, "erase_4k");
    EXPECT_EQ(cycles[1].subject, "erase_64k");
    EXPECT_EQ(cycles[1].value, 0x23456);
}

TEST_F(SpiControllerTest, ProgrammingOnlyClearsBits) {
    sim::FlashChip chip(Components{{.size = 4096}});
    EXPECT_EQ(chip.Bytes()[100], 0xFF);
    EXPECT_TRUE(chip.Program(100, Bytes{0xF0}));
    // 0xF0 AND 0x3C is 0x30: bits cleared by the first call stay clear.
    EXPECT_TRUE(chip.Program(100, Bytes{0x3C}));
    EXPECT_EQ(chip.Bytes()[100], 0x30);
    // Two bytes at 4095 reach past the 4,096; the call is refused whole, so the last byte is not
    // written either.
    EXPECT_FALSE(chip.Program(4095, Bytes{0, 0}));
    EXPECT_EQ(chip.Bytes()[4095], 0xFF);
    EXPECT_THROW(sim::FlashChip(Components{}), std::invalid_argument);
    EXPECT_THROW(sim::FlashChip(Components{{.size = 1}, {.size = 1}, {.size = 1}}), std::invalid_argument);

    // Through the engine: the window's bytes AND the flash's.
    flash_->Bytes()[0x200] = 0xF0;
    flash_->Bytes()[0x201] = 0x0F;
    bus_->Fill({0x3C, 0xFF});
    EXPECT_EQ(bus_->Run(sim::kSpiCycleWrite, 0x200, 2) & 7, sim::kSpiDone);
    EXPECT_EQ(FlashAt(0x200, 2), (Bytes{0x30, 0x0F}));
    const auto cycles = m_.GetRecord().OfKind("spi_cycle");
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].subject, "write");
    EXPECT_EQ(cycles[0].data, (Bytes{0x3C, 0xFF}));
}

// Protected ranges and, with the descriptor valid, the permission register.
TEST_F(SpiControllerTest, DenialsSetTheAccessErrorAndDoNothing) {
    // One row per rule; status is the error bit expected beside done, 0 for a cycle that goes
    // through.
    struct Case {
        const char* name;
        bool descriptorValid;
        uint32_t permissions;
        std::optional<uint32_t> range0;
        uint32_t type;
        uint32_t address;
        uint32_t status;
    };
    constexpr uint32_t kWriteProtected = sim::kSpiProtectWrite | 0x0001u << 16 | 0x0001;  // 0x1000..0x1FFF
    constexpr uint32_t kReadProtected = sim::kSpiProtectRead | 0x0001u << 16 | 0x0001;
    // The write at 0x1FF8 ends just inside the protected block; the 64-KB erase at 0x8000 covers 0
    // to 0xFFFF and so includes it. An 8-byte read at 0xFFC runs to 0x1003 and touches it; one at
    // 0xFF8 stops at 0xFFF. Permission 0x0BFB has bit 2 clear in both bytes, 0x0BFF only in the
    // write byte; bit 1 is set in both bytes of either, so region 1 takes a write.
    const Case cases[] = {
        {"write into a write-protected range", false, 0xFFFF, kWriteProtected, sim::kSpiCycleWrite, 0x1FF8,
         sim::kSpiAccessError},
        {"erase over it", false, 0xFFFF, kWriteProtected, sim::kSpiCycleErase64k, 0x8000, sim::kSpiAccessError},
        {"read of it", false, 0xFFFF, kWriteProtected, sim::kSpiCycleRead, 0x1000, 0},
        {"read of a read-protected range", false, 0xFFFF, kReadProtected, sim::kSpiCycleRead, 0xFFC,
         sim::kSpiAccessError},
        {"next to it", false, 0xFFFF, kReadProtected, sim::kSpiCycleRead, 0xFF8, 0},
        {"no read bit for the firmware region", true, 0x0BFB, std::nullopt, sim::kSpiCycleRead, 0x3000,
         sim::kSpiAccessError},
        {"no write bit for it", true, 0x0BFF, std::nullopt, sim::kSpiCycleWrite, 0x3000, sim::kSpiAccessError},
        {"a region with its bits", true, 0x0BFB, std::nullopt, sim::kSpiCycleWrite, 0x1000, 0},
        {"outside every region", true, 0, std::nullopt, sim::kSpiCycleRead, 0xF0000, 0},
        {"descriptor invalid", false, 0, std::nullopt, sim::kSpiCycleRead, 0x3000, 0},
        {"region 8 has no bit", true, 0, std::nullopt, sim::kSpiCycleRead, 0xC0000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Region 1 is 0x1000 to 0x2FFF, region 2 is 0x3000 to 0x7FFFF and region 8 the block at
        // 0xC0000, so 0xF0000 belongs to none.
        sim::SpiControllerOptions options{.descriptorValid = c.descriptorValid,
                                          .regions = {{.index = 0, .base = 0, .limit = 0},
                                                      {.index = 1, .base = 1, .limit = 2},
                                                      {.index = 2, .base = 3, .limit = 0x7F},
                                                      {.index = 8, .base = 0xC0, .limit = 0xC0}},
                                          .permissions = c.permissions};
        options.protectedRanges[0] = c.range0;
        Build({{.size = kMiB}}, options);
        // 128 KB covers each address a refused row uses, including the whole 64-KB erase block.
        const Bytes before = FlashAt(0, 0x20000);
        bus_->Fill(Bytes(8, 0));
        const Bytes window = bus_->Window(8);
        EXPECT_EQ(bus_->Run(c.type, c.address, 8) & 7, sim::kSpiDone | c.status);
        if (c.status != 0) {
            EXPECT_EQ(FlashAt(0, 0x20000), before);
            EXPECT_EQ(bus_->Window(8), window);
            // Build keeps the same machine, so the latest record entry is this row's.
            EXPECT_EQ(m_.GetRecord().OfKind("spi_cycle").back().arguments[1], "access_error");
        }
    }
}

TEST_F(SpiControllerTest, BeyondTheFlashIsACycleError) {
    const uint64_t end = kMiB;
    const Bytes before = FlashAt(end - 0x10000, 0x10000);
    // Only 16 of the 64 bytes exist; the cycle is refused whole.
    EXPECT_EQ(bus_->Run(sim::kSpiCycleRead, end - 16, 64) & 7, sim::kSpiDone | sim::kSpiCycleError);
    EXPECT_EQ(bus_->Run(sim::kSpiCycleRead, end - 64, 64) & 7, sim::kSpiDone);
    EXPECT_EQ(bus_->Run(sim::kSpiCycleWrite, end - 1, 2) & 7, sim::kSpiDone | sim::kSpiCycleError);
    EXPECT_EQ(bus_->Run(sim::kSpiCycleErase4k, end, 1) & 7, sim::kSpiDone | sim::kSpiCycleError);
    EXPECT_EQ(bus_->Run(5, 0, 1) & 7, sim::kSpiDone | sim::kSpiCycleError);  // no such cycle type
    EXPECT_EQ(FlashAt(end - 0x10000, 0x10000), before);
    EXPECT_EQ(m_.GetRecord().OfKind("spi_cycle")[0].arguments[1], "cycle_error");
}

TEST_F(SpiControllerTest, ACycleIsBusyForItsDurationAfterGo) {
    bus_->Start(sim::kSpiCycleRead, 0, 64);
    const uint64_t go = m_.GetRecord().OfKind("spi_cycle")[0].timeNs;
    // One nanosecond short of the end. The poll still reports busy and moves the clock by that
    // rest, not by a whole cycle.
    m_.Clock().AdvanceTo(go + sim::SpiController::kCycleNs - 1);
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 0x21, sim::kSpiInProgress);
    EXPECT_EQ(m_.Clock().MonotonicNs(), go + sim::SpiController::kCycleNs);
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 0x21, sim::kSpiDone);
    // Idle, a poll costs no time.
    bus_->R32(sim::kSpiStatus);
    // The polls since then moved nothing: done has come, so the controller has nothing to wait
    // for.
    EXPECT_EQ(m_.Clock().MonotonicNs(), go + sim::SpiController::kCycleNs);
}

// Polls the status while `bits` say not ready, as the information tool's
// engine does with a 20,000 ms time-out; the polls taken.
unsigned PollUntilTimeOut(Bus& bus, uint32_t busyWhenSet, uint32_t readyWhenSet) {
    const uint64_t start = sim::Current().Clock().MonotonicNs();
    unsigned polls = 0;
    // Virtual time only: a poll of a stuck controller costs 1 ms plus the step below, so 20 s pass
    // in a little under 20,000 polls without real waiting.
    while (sim::Current().Clock().MonotonicNs() - start <= 20'000'000'000ULL) {
        const uint32_t status = bus.R32(sim::kSpiStatus);
        ++polls;
        // An answer of 0 means the status got ready in time, so a positive result is a time-out. A
        // readyWhenSet of 0 drops the second condition.
        if ((status & busyWhenSet) == 0 && (readyWhenSet == 0 || (status & readyWhenSet) != 0)) return 0;
        sim::Current().Clock().Advance(sim::VirtualClock::kReadStepNs);
    }
    return polls;
}

TEST_F(SpiControllerTest, EachFault) {
    // Busy from the start: a go is no cycle, and the poll times out.
    controller_->SetFaults({.busyForEver = 0u});
    EXPECT_NE(controller_->Peek(sim::kSpiStatus) & sim::kSpiInProgress, 0u);
    const unsigned polls = PollUntilTimeOut(*bus_, sim::kSpiInProgress, 0);
    EXPECT_GT(polls, 19'000u);
    EXPECT_LT(polls, 21'000u);
    bus_->Start(sim::kSpiCycleRead, 0, 4);
    EXPECT_EQ(controller_->Cycles(), 0u);

    // The second cycle never ends.
    Build({{.size = kMiB}});
    // Build makes a new controller, so its cycles count from 1 again.
    controller_->SetFaults({.busyForEver = 2u});
    EXPECT_EQ(bus_->Run(sim::kSpiCycleRead, 0, 4) & 0x27, sim::kSpiDone);
    bus_->Start(sim::kSpiCycleRead, 0, 4);
    EXPECT_GT(PollUntilTimeOut(*bus_, 0, sim::kSpiDone), 19'000u);
    EXPECT_NE(bus_->R32(sim::kSpiStatus) & sim::kSpiInProgress, 0u);
    // The first block ran no cycle, so entry 1 is the second cycle of this controller.
    EXPECT_EQ(m_.GetRecord().OfKind("spi_cycle")[1].arguments[1], "stuck");

    // Done never: the cycle ends, done does not come.
    Build({{.size = kMiB}});
    controller_->SetFaults({.doneNever = 1u});
    bus_->Start(sim::kSpiCycleRead, 0, 4);
    // The cycle has ended, yet each poll still costs one cycle time until the next go, so the
    // time-out is reached.
    EXPECT_GT(PollUntilTimeOut(*bus_, 0, sim::kSpiDone), 19'000u);
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 0x27, 0u);
    EXPECT_EQ(bus_->Run(sim::kSpiCycleRead, 0, 4) & 0x27, sim::kSpiDone);  // only the first

    // Errors on the nth cycle, which then does nothing.
    Build({{.size = kMiB}});
    controller_->SetFaults({.accessError = 2u, .cycleError = 3u});
    bus_->Fill({1, 2, 3, 4});
    EXPECT_EQ(bus_->Run(sim::kSpiCycleRead, 0, 4) & 7, sim::kSpiDone);
    // The first read has overwritten the window, so the marker is put back before the cycle to be
    // refused.
    bus_->Fill({1, 2, 3, 4});
    EXPECT_EQ(bus_->Run(sim::kSpiCycleRead, 0, 4) & 7, sim::kSpiDone | sim::kSpiAccessError);
    EXPECT_EQ(bus_->Window(4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(bus_->Run(sim::kSpiCycleErase4k, 0, 1) & 7, sim::kSpiDone | sim::kSpiCycleError);
    // The pattern has 0 at address 0, so 0xFF could only come from an erase.
    EXPECT_NE(FlashAt(0, 1), Bytes{0xFF});
    EXPECT_EQ(bus_->Run(sim::kSpiCycleRead, 0, 4) & 7, sim::kSpiDone);

    // The 4-KB erase type reads back as the 64-KB one, and erases 64 KB.
    Build({{.size = kMiB}});
    controller_->SetFaults({.eraseType = sim::SpiEraseFault::kLargeOnly});
    EXPECT_EQ(bus_->Start(sim::kSpiCycleErase4k, 0x1000, 1) >> 1 & 0xF, sim::kSpiCycleErase64k);
    EXPECT_EQ(bus_->Finish() & 7, sim::kSpiDone);
    // 0x1000 was asked for as a 4-KB block, but the 64-KB block holding it starts at 0, so the
    // whole first 64 KB is erased.
    EXPECT_EQ(FlashAt(0, 0x10000), Bytes(0x10000, 0xFF));
    EXPECT_EQ(bus_->Start(sim::kSpiCycleRead, 0, 1) >> 1 & 0xF, sim::kSpiCycleRead);

    // An unknown type instead of either erase: a go is a cycle error.
    Build({{.size = kMiB}});
    controller_->SetFaults({.eraseType = sim::SpiEraseFault::kUnknown});
    EXPECT_EQ(bus_->Start(sim::kSpiCycleErase4k, 0x1000, 1) >> 1 & 0xF, sim::kSpiCycleUnknown);
    EXPECT_EQ(bus_->Finish() & 7, sim::kSpiDone | sim::kSpiCycleError);
    EXPECT_EQ(bus_->Start(sim::kSpiCycleErase64k, 0x1000, 1) >> 1 & 0xF, sim::kSpiCycleUnknown);
}

TEST_F(SpiControllerTest, FixedStatusBitsAndRegisters) {
    // These options change three status bits: SAF and lock-down set bits 7 and 15, and the
    // installed jumper clears bit 13.
    sim::SpiControllerOptions options{.saf = true,
                                      .lockDown = true,
                                      .jumperInstalled = true,
                                      .permissions = 0x0A0B,
                                      .opcodeType = 0x12345678,
                                      .opcodes = {0x02, 0x03, 0x20, 0x9F, 0x06, 0x01, 0x05, 0x50},
                                      .lowerVscc = 0x2005,
                                      .upperVscc = 0x4005};
    Build({{.size = kMiB}}, options);
    // No descriptor signature in the flash: not valid.
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 0xFFFF, sim::kSpiSaf | sim::kSpiLockDown);
    EXPECT_EQ(bus_->R32(sim::kSpiPermissions), 0x0A0Bu);
    EXPECT_EQ(bus_->R32(sim::kSpiOpcodeType), 0x12345678u);
    EXPECT_EQ(bus_->R8(sim::kSpiOpcodeMenu + 3), 0x9F);
    EXPECT_EQ(bus_->R32(sim::kSpiOpcodeMenu + 4), 0x50050106u);
    EXPECT_EQ(bus_->R32(sim::kSpiLowerVscc), 0x2005u);
    EXPECT_EQ(bus_->R32(sim::kSpiUpperVscc), 0x4005u);
    // Read-only registers keep their value.
    bus_->W32(sim::kSpiPermissions, 0);
    // Byte 0x05 holds bits 15:8, with the lock-down flag; a write of 0 there is ignored.
    bus_->W8(sim::kSpiStatus + 1, 0);
    EXPECT_EQ(bus_->R32(sim::kSpiPermissions), 0x0A0Bu);
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 0xFFFF, sim::kSpiSaf | sim::kSpiLockDown);

    Build({{.size = kMiB}});
    EXPECT_EQ(bus_->R32(sim::kSpiStatus) & 0xFFFF, sim::kSpiJumperNotInstalled);
    sim::FlashChip signedFlash(Components{{.size = kMiB}});
    // The four signature bytes go in before the controller is made, as it looks for them only in
    // its constructor.
    signedFlash.Bytes()[0x10] = 0x5A;
    signedFlash.Bytes()[0x11] = 0xA5;
    signedFlash.Bytes()[0x12] = 0xF0;
    signedFlash.Bytes()[0x13] = 0x0F;
    const sim::SpiController valid(m_, std::make_shared<sim::FlashChip>(signedFlash), {});
    EXPECT_TRUE(valid.DescriptorValid());
    EXPECT_NE(valid.Peek(sim::kSpiStatus) & sim::kSpiDescriptorValid, 0u);
}

TEST_F(SpiControllerTest, SixteenRegionsShareRegisters12To15WithProtectedRanges0To3) {
    sim::SpiControllerOptions options{
        .regionCount = 16,
        .regions = {{.index = 1, .base = 0x10, .limit = 0x7FF}, {.index = 13, .base = 0x20, .limit = 0x2F}}};
    // Write-protects 0x4000 to 0x5FFF. With 16 regions the same dword at 0x84 also reads as region
    // 12.
    options.protectedRanges[0] = sim::kSpiProtectWrite | 0x0005u << 16 | 0x0004;
    options.protectedRanges[4] = 0x00090008;
    Build({{.size = kMiB}}, options);
    EXPECT_EQ(bus_->R32(sim::kSpiRegion0 + 4 * 1), 0x07FF0010u);
    EXPECT_EQ(bus_->R32(sim::kSpiRegion0 + 4 * 2), sim::kFlashRegionUnused);
    EXPECT_EQ(bus_->R32(sim::kSpiRegion0 + 4 * 12), 0x80050004u);
    EXPECT_EQ(bus_->R32(sim::kSpiProtectedRange0), 0x80050004u);
    // Range 1 was not set; the register shows region 13, which has the same offset 0x88.
    EXPECT_EQ(bus_->R32(sim::kSpiProtectedRange0 + 4), 0x002F0020u);
    EXPECT_EQ(bus_->R32(sim::kSpiProtectedRange0 + 16), 0x00090008u);
    EXPECT_EQ(sim::SpiRegionRegisters(options)[13], 0x002F0020u);
    // The range register written as region 13 protects nothing.
    EXPECT_EQ(bus_->Run(sim::kSpiCycleWrite, 0x20000, 4) & 7, sim::kSpiDone);
    // Inside range 0, whose bit 31 is set. Region 13's register has both protect bits clear, so
    // the write before this one went through.
    EXPECT_EQ(bus_->Run(sim::kSpiCycleWrite, 0x4000, 4) & 7, sim::kSpiDone | sim::kSpiAccessError);

    // Region 12 is now listed while range 0 has a value: two sources for one register.
    options.regions.push_back({.index = 12});
    EXPECT_THROW(sim::SpiRegionRegisters(options), std::invalid_argument);
    // With 12 regions, the same lists are apart.
    options.regionCount = 12;
    EXPECT_THROW(sim::SpiRegionRegisters(options), std::invalid_argument);  // region 13 past the count
}

TEST_F(SpiControllerTest, TheBaseReadAtConfig0x10IsWhereTheRegistersAnswer) {
    const int fd = machine::Open("/sys/bus/pci/devices/0000:00:1f.5/config", O_RDONLY);
    ASSERT_GE(fd, 0);
    uint32_t bar = 0;
    EXPECT_EQ(machine::Seek(fd, 0x10, SEEK_SET), 0x10);
    EXPECT_EQ(machine::Read(fd, &bar, 4), 4);
    machine::Close(fd);
    // A 32-bit memory BAR that is not prefetchable has its low four flag bits at 0, so the raw
    // value is the address itself.
    EXPECT_EQ(bar, kBar);
    Bus bus(bar);
    EXPECT_EQ(bus.R32(sim::kSpiStatus), controller_->Peek(sim::kSpiStatus));
    EXPECT_EQ(bus.R32(sim::kSpiStatus) & sim::kSpiJumperNotInstalled, sim::kSpiJumperNotInstalled);
}

// ---- the image form --------------------------------------------------------------

TEST(FlashImage, TheFormLandsAtTheDescriptorsOffsets) {
    sim::FlashChip flash(Components{{.size = 16 * kMiB, .jedecId = 0xEF4018}, {.size = 4 * kMiB, .jedecId = 0xEF4016}});
    // Bases and limits count 4-KB blocks, and limits are inclusive. The flash is 20 MiB or 0x1400
    // blocks, so region 3 is its last two.
    const std::vector<sim::FlashRegion> regions = {{.index = 0, .base = 0, .limit = 0},
                                                   {.index = 1, .base = 0x100, .limit = 0x13FD},
                                                   {.index = 2, .base = 1, .limit = 0xFF},
                                                   {.index = 3, .base = 0x13FE, .limit = 0x13FF}};
    sim::FlashImageForm form;
    form.descriptor = sim::FlashDescriptorForm{.masters = {0x00A00F00, 0x11111111, 0x22222222, 0, 0x44444444}};
    form.upperMap =
        sim::FlashUpperMapForm{.table = {{.id = 0xEF4018, .vscc = 0x20052005}, {.id = 0xC22016, .vscc = 0x00002005}}};
    form.gbeBanks = {{.signature = 0xFF}, {.version = 0x0123}};
    form.raw = {{.at = 0x1000, .bytes = {0xDE, 0xAD}}};
    sim::BuildFlashImage(flash, form, sim::RegionRegisters(regions, 10));

    const auto at = [&](uint64_t address, size_t length) {
        const auto bytes = flash.Bytes().subspan(address, length);
        return Bytes(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(at(0x10, 12), (Bytes{0x5A, 0xA5, 0xF0, 0x0F, 0x03, 0x01, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00}));
    EXPECT_EQ(at(0x30, 4), (Bytes{0x35, 0x00, 0x00, 0x00}));  // densities 5 (16 MB) and 3 (4 MB)
    // Each register is stored low byte first, base before limit: region 1 is 0x13FD0100, hence 00
    // 01 FD 13.
    EXPECT_EQ(at(0x40, 16),
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFD, 0x13, 0x01, 0x00, 0xFF, 0x00, 0xFE, 0x13, 0xFF, 0x13}));
    EXPECT_EQ(at(0x64, 4), (Bytes{0xFF, 0x7F, 0x00, 0x00}));  // region 9 unused
    EXPECT_EQ(at(0x68, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));  // past the region section
    EXPECT_EQ(at(0x80, 4), (Bytes{0x00, 0x0F, 0xA0, 0x00}));
    EXPECT_EQ(at(0x90, 4), (Bytes{0x44, 0x44, 0x44, 0x44}));
    EXPECT_EQ(at(0xEFC, 4), (Bytes{0xF0, 0x04, 0x00, 0x00}));
    EXPECT_EQ(at(0xF00, 16),
              (Bytes{0x18, 0x40, 0xEF, 0x00, 0x05, 0x20, 0x05, 0x20, 0x16, 0x20, 0xC2, 0x00, 0x05, 0x20, 0x00, 0x00}));
    // GbE region 0x13FE000..0x13FFFFF: bank 0 invalid, bank 1 valid with its version high byte first.
    EXPECT_EQ(at(0x13FE000 + 0x27, 1), Bytes{0xFF});
    EXPECT_EQ(at(0x13FF000 + 0x27, 1), Bytes{0x80});
    EXPECT_EQ(at(0x13FF000 + 10, 2), (Bytes{0x01, 0x23}));
    EXPECT_EQ(at(0x1000, 3), (Bytes{0xDE, 0xAD, 0xFF}));

    // What does not fit refuses the form.
    const std::pair<const char*, sim::FlashImageForm> refused[] = {
        {"raw past the end", {.raw = {{.at = 20 * kMiB - 1, .bytes = {1, 2}}}}},
        {"three banks", {.gbeBanks = {{}, {}, {}}}},
        {"a size without a density code", {.descriptor = sim::FlashDescriptorForm{}}},
    };
    sim::FlashChip odd(Components{{.size = 3 * kMiB}});
    for (const auto& [name, bad] : refused) {
        EXPECT_THROW(sim::BuildFlashImage(odd, bad, sim::RegionRegisters(regions, 10)), std::invalid_argument) << name;
    }
    // A bank is given, but no region is listed to hold it.
    EXPECT_THROW(sim::BuildFlashImage(flash, {.gbeBanks = {{}}}, sim::RegionRegisters({}, 10)), std::invalid_argument);
    EXPECT_THROW(sim::RegionRegisters(regions, 17), std::invalid_argument);
    EXPECT_THROW(sim::RegionRegisters(regions, 3), std::invalid_argument);
}

// ---- the description section -------------------------------------------------------

constexpr char kDescription[] = R"({
  "pci": [{"address": "0000:00:1f.0", "vendor": "0x1e7c", "device": "0x7a06"}],
  "spi_controller": {
    "bar": "0xFE020000",
    "device": "0x7a24",
    "lock_down": true,
    "region_count": 10,
    "regions": [{"base": 0, "limit": 0}, {"base": "0x200", "limit": "0xFFF"}, {"base": 1, "limit": "0x1FF"},
                {"index": 3, "base": "0x7FFF", "limit": 0}],
    "protected_ranges": [{"index": 4, "base": "0x800", "limit": "0xFFF", "write": true}],
    "permissions": "0x0B0B",
    "opcodes": "06 50 02 03 20 9f d8 01",
    "upper_vscc": "0x2005",
    "flash": {
      "components": [{"size": "0x1000000", "jedec_id": "0xEF4018"}],
      "descriptor": {"masters": ["0x00400400"]},
      "upper_map": {"vscc_table": [{"id": "0xEF4018", "vscc": "0x20052005"}]},
      "raw": [{"at": "0x200000", "hex": "55 aa"}]
    },
    "faults": {"cycle_error": 3}
  }
})";

TEST(SpiControllerDescription, LoadsAndRuns) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, kDescription);
    const auto function = sim::FindPciFunction(m, sim::kSpiPciAddress);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->DeviceId(), 0x7A24);
    EXPECT_EQ(function->Dword(0x10), 0xFE020000u);

    Bus bus(0xFE020000);
    // Descriptor valid comes from the signature in the flash image, which the descriptor part of
    // the description asks for; the text does not set the bit itself.
    EXPECT_EQ(bus.R32(sim::kSpiStatus) & 0xFFFF,
              sim::kSpiDescriptorValid | sim::kSpiLockDown | sim::kSpiJumperNotInstalled);
    // The second list entry has no index and becomes region 1 by its position: base 0x200, limit
    // 0xFFF.
    EXPECT_EQ(bus.R32(sim::kSpiRegion0 + 4), 0x0FFF0200u);
    EXPECT_EQ(bus.R32(sim::kSpiRegion0 + 12), 0x00007FFFu);
    // Bit 31 for write over the limit 0xFFF gives the high half 0x8FFF.
    EXPECT_EQ(bus.R32(sim::kSpiProtectedRange0 + 16), 0x8FFF0800u);
    EXPECT_EQ(bus.R8(sim::kSpiOpcodeMenu + 5), 0x9F);
    EXPECT_EQ(bus.R32(sim::kSpiUpperVscc), 0x2005u);

    // The descriptor's map and the region section, read through the engine.
    EXPECT_EQ(bus.Run(sim::kSpiCycleRead, 0x10, 8) & 7, sim::kSpiDone);
    EXPECT_EQ(bus.Window(8), (Bytes{0x5A, 0xA5, 0xF0, 0x0F, 0x03, 0x00, 0x04, 0x00}));
    EXPECT_EQ(bus.Run(sim::kSpiCycleRead, 0x44, 4) & 7, sim::kSpiDone);
    EXPECT_EQ(bus.Window(4), (Bytes{0x00, 0x02, 0xFF, 0x0F}));
    // This is the third cycle since loading, the one the description's fault names. The same read
    // succeeds as the fourth.
    EXPECT_EQ(bus.Run(sim::kSpiCycleRead, 0x200000, 4) & 7, sim::kSpiDone | sim::kSpiCycleError);
    EXPECT_EQ(bus.Run(sim::kSpiCycleRead, 0x200000, 4) & 7, sim::kSpiDone);
    EXPECT_EQ(bus.Window(3), (Bytes{0x55, 0xAA, 0xFF}));
    // 0x800000 lies in range 4's span. Region 1 covers it too and has its write bit set (0x0B), so
    // the range is what refuses.
    EXPECT_EQ(bus.Run(sim::kSpiCycleWrite, 0x800000, 4) & 7, sim::kSpiDone | sim::kSpiAccessError);

    const std::string record = m.GetRecord().ToJson();
    EXPECT_NE(record.find("\"kind\": \"spi_cycle\""), std::string::npos);
    EXPECT_EQ(m.GetRecord().Count("spi_cycle"), 5u);
}

TEST(SpiControllerDescription, BindsToAFunctionThePciSectionDescribes) {
    sim::Machine& m = sim::Reset();
    // The function and its BAR come from the pci section, with memory decoding switched on by bit
    // 1 of the dword at 0x04; the controller section gives neither address nor device.
    sim::LoadDescription(m, R"({
      "pci": [{"address": "0000:00:1f.5", "vendor": "0x1e7c", "device": "0x1234",
               "bars": [{"address": "0xFE030000", "size": 4096}], "dwords": {"0x04": 2}}],
      "spi_controller": {"saf": true}
    })");
    Bus bus(0xFE030000);
    EXPECT_NE(bus.R32(sim::kSpiStatus) & sim::kSpiSaf, 0u);
}

TEST(SpiControllerDescription, RefusesWhatCannotBe) {
    // Several rows break a limit by one: 17 regions, protected range 5 after 0 to 4, nine opcodes
    // for a menu of eight. The BAR row is not 4-KB aligned; region 12 of 16 meets protected range
    // 0 on one register; access_error 0 names no cycle, as they count from 1. The last two rows
    // describe the function in the pci section as well, once without a BAR and once with a device
    // id in both places.
    const char* refused[] = {
        R"({"spi_controller": {"colour": 1}})",
        R"({"spi_controller": {"bar": "0xFE010100"}})",
        R"({"spi_controller": {"region_count": 17}})",
        R"({"spi_controller": {"region_count": 16, "regions": [{"index": 12}], "protected_ranges": [{}]}})",
        R"({"spi_controller": {"regions": [{"index": 2}, {"index": 2}]}})",
        R"({"spi_controller": {"protected_ranges": [{"index": 5}]}})",
        R"({"spi_controller": {"opcodes": "01 02 03 04 05 06 07 08 09"}})",
        R"({"spi_controller": {"faults": {"erase_type": "slow"}}})",
        R"({"spi_controller": {"faults": {"access_error": 0}}})",
        R"({"spi_controller": {"flash": {"components": [{"size": 1}, {"size": 1}, {"size": 1}]}}})",
        R"({"spi_controller": {"flash": {"components": [{"jedec_id": 1}]}}})",
        R"({"spi_controller": {"flash": {"gbe_banks": [{}]}}})",
        R"({"spi_controller": {"flash": {"components": [{"size": 4096}], "descriptor": {}}}})",
        R"({"spi_controller": {"flash": {"descriptor": {"densities": [16]}}}})",
        R"({"pci": [{"address": "0000:00:1f.5", "vendor": 1, "device": 2}], "spi_controller": {}})",
        R"({"pci": [{"address": "0000:00:1f.5", "vendor": 1, "device": 2, "bars": [{"size": 4096}]}],
            "spi_controller": {"device": 3}})",
    };
    for (const char* text : refused) {
        // A fresh machine per text, so a load that failed halfway leaves nothing for the next.
        sim::Machine& m = sim::Reset();
        // std::invalid_argument, which the controller and flash classes throw, does not derive
        // from std::runtime_error, so the loader has to report a refusal as the latter.
        EXPECT_THROW(sim::LoadDescription(m, text), std::runtime_error) << text;
    }
}

}  // namespace
