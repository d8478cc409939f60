// The gigabit controller's "flash_window" part driven by hand through the second window: the register layout,
// cycles over a flash that programs by AND and erases by block, their virtual times, foreign cycles, the faults,
// the record and the loader's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_flash_window.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;
using sim::gbe::FlashWindowPart;
using sim::gbe::Path;

// The offsets are spelled out again here instead of taken from `sim::gbe`, so a changed constant
// in the header fails these tests instead of moving along with them.
constexpr uint64_t kGfpreg = 0x00;
constexpr uint64_t kHsfsts = 0x04;
constexpr uint64_t kHsflctl = 0x06;
constexpr uint64_t kLinearAddr = 0x08;
constexpr uint64_t kData = 0x10;

// The tests mostly compare under the mask 0x0027, which is these three bits plus in progress; it
// leaves out the erase size (bits 3-4) and descriptor valid, which depend on the options.
constexpr uint16_t kDone = 0x0001;
constexpr uint16_t kError = 0x0002;
constexpr uint16_t kAccessError = 0x0004;
constexpr uint16_t kInProgress = 0x0020;
constexpr uint16_t kDescriptorValid = 0x4000;

// HSFLCTL `flcycle` values.
constexpr unsigned kRead = 0;
// The part accepts this cycle value but ends the cycle with done and error, as the last row of the
// fault table expects.
constexpr unsigned kReserved = 1;
constexpr unsigned kWrite = 2;
constexpr unsigned kErase = 3;

// Binds the part to a simulated function and reaches its registers only through the second window,
// as a driver would. A test calls `Bind` first, since the other helpers use the controller it
// sets; `Start` leaves a cycle running for timing checks, while `Run` and `ReadFlash` carry one to
// its end and clear its status. `part_` is a plain pointer into the bound controller, for looking
// at the flash array and the cycle list behind the registers.
class GbeFlashWindowTest : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" on 0000:03:00.0 with its flash window on BAR 1 answered by a "flash_window" of `options`.
    FlashWindowPart& Bind(const std::string& options) {
        // Each `Bind` starts from a reset machine, so a test can bind several times; use the
        // reference from the latest call, as earlier ones belong to a controller that has been
        // replaced.
        machine_ = &sim::Reset();
        // Bus 3 with the other address parts at their defaults gives "0000:03:00.0", the subject
        // the record test looks for.
        function_ =
            sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 3}, sim_gbe_test::kVendor, sim_gbe_test::kDevice);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7C00000, .size = 0x20000});
        function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7E00000, .size = 0x1000});
        // `flash_bar` has to name the BAR set up just above and has to accompany `flash_window`,
        // or the options are refused.
        const json modelOptions{{"flash_bar", 1}, {"flash_window", json::parse(options)}};
        controller_ = std::dynamic_pointer_cast<Controller>(sim::BindAdapter(*function_, 0, "gbe", modelOptions));
        // The lookup answers null for a controller without the part; the option passed above is
        // what makes the dereference below valid.
        part_ = sim::gbe::FindFlashWindow(*controller_);
        return *part_;
    }
    // Widths are in bytes, 1 to 4 here, so the narrowing to 32 bits loses nothing.
    uint32_t Window(uint64_t offset, unsigned width) {
        return static_cast<uint32_t>(controller_->ReadThrough(Path::kFlashWindow, offset, width));
    }
    void SetWindow(uint64_t offset, unsigned width, uint32_t value) {
        controller_->WriteThrough(Path::kFlashWindow, offset, width, value);
    }
    // Two bytes only: a four-byte read at this offset would bring HSFLCTL along in the upper half.
    uint16_t Status() { return static_cast<uint16_t>(Window(kHsfsts, 2)); }
    // Starts a cycle as the driver does: address, data, then HSFLCTL with `flcgo`.
    void Start(unsigned cycle, uint32_t address, unsigned bytes = 1, uint32_t data = 0) {
        // Address and data must be in place before the HSFLCTL write, because that write starts
        // the cycle with whatever the two registers hold.
        SetWindow(kLinearAddr, 4, address);
        SetWindow(kData, 4, data);
        // The count field holds bytes minus one, so `bytes` must be 1 to 4; 0 would wrap. A 2-byte
        // write gives 1 << 8 | 2 << 1 | 1 = 0x0105.
        SetWindow(kHsflctl, 2, (bytes - 1) << 8 | cycle << 1 | 1);
    }
    // Runs a cycle to its end and clears the status bits it left; answers them.
    uint16_t Run(unsigned cycle, uint32_t address, unsigned bytes = 1, uint32_t data = 0) {
        Start(cycle, address, bytes, data);
        // One second of virtual time outlasts even a 64 KiB erase at the default speed (320 ms),
        // so a cycle still in progress afterwards is a hung one.
        Wait(1'000'000);
        // Taken before the clear below, which would wipe the bits to be answered. Without that
        // clear, a done bit left over could pass for the end of the next cycle.
        const uint16_t status = Status();
        SetWindow(kHsfsts, 2, 0x0007);
        return status & 0x0027;
    }
    // Reads all four data bytes whatever the count, so callers also see that the bytes beyond it
    // are 0. Clearing the status in `Run` leaves FLASH_DATA alone.
    uint32_t ReadFlash(uint32_t address, unsigned bytes) {
        EXPECT_EQ(Run(kRead, address, bytes), kDone);
        return Window(kData, 4);
    }

    FlashWindowPart* part_ = nullptr;
};

TEST_F(GbeFlashWindowTest, RegistersFollowTheirLayout) {
    // GFPREG is the last sector << 16 | the first, so the default sectors 1 and 2 give 0x00020001;
    // a first sector above the last is accepted as it stands. The erase size sits at bit 3: 1
    // gives 0x0008, 3 gives 0x0018.
    const struct {
        const char* options;
        uint32_t gfpreg;
        uint16_t hsfsts;
    } cases[] = {
        {"{}", 0x00020001, kDescriptorValid | 0x0008},
        {R"({"first_sector": 2, "last_sector": 1})", 0x00010002, kDescriptorValid | 0x0008},
        {R"({"first_sector": "0x1FFF", "last_sector": "0x1FFF", "berasesz": 3})", 0x1FFF1FFF,
         kDescriptorValid | 0x0018},
        {R"({"berasesz": 0, "descriptor_valid": false})", 0x00020001, 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Bind(c.options);
        EXPECT_EQ(Window(kGfpreg, 4), c.gfpreg);
        EXPECT_EQ(Status(), c.hsfsts);
        SetWindow(kGfpreg, 4, 0);
        // Sets every bit except the three write-1-to-clear ones, so a writable erase size,
        // in-progress or descriptor bit would show in the next read.
        SetWindow(kHsfsts, 2, 0xFFF8);
        EXPECT_EQ(Window(kGfpreg, 4), c.gfpreg) << "GFPREG is read-only";
        EXPECT_EQ(Status(), c.hsfsts) << "only bits 0-2 take writes";
    }

    Bind("{}");
    // Every bit of the low nibble but `flcgo` is set, so the value is stored without starting a
    // cycle.
    SetWindow(kHsflctl, 2, 0xFF0E);
    EXPECT_EQ(Window(kHsflctl, 2), 0xFF0Eu) << "HSFLCTL keeps what is written";
    EXPECT_EQ(Window(kHsfsts, 4), 0xFF0E4008u) << "HSFSTS and HSFLCTL share a dword";
    EXPECT_TRUE(part_->Cycles().empty()) << "no cycle without flcgo";
    SetWindow(0x20, 4, 0x12345678);
    EXPECT_EQ(Window(0x20, 4), 0x12345678u) << "the rest of the window stays a plain store";
}

TEST_F(GbeFlashWindowTest, CyclesProgramByAndEraseByBlockAndReadBack) {
    // Contents are laid low byte first: "FF BF" reads back as 0xBFFF, and the words 0x1234, 0xABCD
    // become 34 12 CD AB, which is why the single byte at 0x2001 is 0x12.
    FlashWindowPart& part = Bind(R"({"contents": [{"at": "0x1026", "bytes": "FF BF"},
                                                  {"at": "0x2000", "words": ["0x1234", "0xABCD"]}]})");
    EXPECT_EQ(ReadFlash(0x1026, 2), 0xBFFFu);
    EXPECT_EQ(ReadFlash(0x2000, 4), 0xABCD1234u);
    EXPECT_EQ(ReadFlash(0x2001, 1), 0x12u) << "the bytes not read are 0";

    // The low byte goes to the lower address: 0xFF & 0x0F = 0x0F at 0x1026 and 0xBF & 0x3C = 0x3C
    // at 0x1027.
    EXPECT_EQ(Run(kWrite, 0x1026, 2, 0xFFFF3C0F), kDone);
    EXPECT_EQ(ReadFlash(0x1026, 2), 0x3C0Fu) << "0xBFFF & 0x3C0F; only the counted bytes program";
    EXPECT_EQ(Run(kWrite, 0x1027, 1, 0x40), kDone);
    EXPECT_EQ(part.Flash()[0x1027], 0x00) << "a 0 bit stays 0: 0x3C & 0x40";

    // 0x1026 lies in the 4 KiB block 0x1000; the erase leaves the block before and after as they are.
    part.Flash()[0x0FFF] = 0x11;
    // Written straight into the array, which skips the AND rule and records no cycle. A write
    // cycle could not do this: the byte holds 0x34, and 0x34 & 0x22 is 0x20.
    part.Flash()[0x2000] = 0x22;
    // The last byte of the block is given as the address, so an erase that began at the address
    // itself would miss 0x1026.
    EXPECT_EQ(Run(kErase, 0x1FFF), kDone);
    EXPECT_EQ(part.Flash()[0x0FFF], 0x11);
    EXPECT_EQ(part.Flash()[0x1026], 0xFF);
    EXPECT_EQ(part.Flash()[0x1027], 0xFF);
    EXPECT_EQ(part.Flash()[0x2000], 0x22);
    EXPECT_EQ(part.Cycles().back().address, 0x1000u) << "aligned down";
    EXPECT_EQ(part.Cycles().back().bytes, 4096u);
}

TEST_F(GbeFlashWindowTest, EraseBlockFollowsBerasesz) {
    // Time scales from 20 ms for 4 KiB: 256 bytes take 20000 * 256 / 4096 = 1250 µs. The one
    // address 0x103FF aligns down to 0x10300 for 256-byte blocks and to 0x10000 for the larger
    // ones.
    const struct {
        unsigned berasesz;
        uint32_t first;
        uint32_t bytes;
        uint64_t us;
    } cases[] = {
        {0, 0x10300, 256, 1250}, {1, 0x10000, 4096, 20000}, {2, 0x10000, 8192, 40000}, {3, 0x10000, 65536, 320000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.berasesz);
        // A flash filled with zeros makes the erased range visible, as its bytes turn to 0xFF
        // while the neighbours on both sides stay 0.
        FlashWindowPart& part = Bind(R"({"fill": 0, "berasesz": )" + std::to_string(c.berasesz) + "}");
        // `Start` and not `Run`, which would wait far past the end and miss the exact microsecond
        // at which done appears.
        Start(kErase, 0x103FF);
        Wait(c.us - 1);
        EXPECT_EQ(Status() & (kInProgress | kDone), kInProgress) << "still erasing";
        Wait(1);
        EXPECT_EQ(Status() & (kInProgress | kDone), kDone);
        EXPECT_EQ(part.Flash()[c.first - 1], 0x00);
        EXPECT_EQ(part.Flash()[c.first], 0xFF);
        EXPECT_EQ(part.Flash()[c.first + c.bytes - 1], 0xFF);
        EXPECT_EQ(part.Flash()[c.first + c.bytes], 0x00);
    }
}

TEST_F(GbeFlashWindowTest, CycleTimesAndWriteOneToClear) {
    Bind(R"({"read_us": 7, "write_us": 30})");
    const struct {
        unsigned cycle;
        uint64_t us;
    } cases[] = {{kRead, 7}, {kWrite, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cycle);
        Start(c.cycle, 0x100);
        EXPECT_EQ(Window(kHsflctl, 2) & 1, 0u) << "flcgo reads 0";
        Wait(c.us - 1);
        EXPECT_EQ(Status() & 0x0027, kInProgress);
        Wait(1);
        EXPECT_EQ(Status() & 0x0027, kDone);
        // Done is 0 in this value, and a 0 written to a write-1-to-clear bit leaves it set.
        SetWindow(kHsfsts, 2, kError | kAccessError);
        EXPECT_EQ(Status() & 0x0027, kDone) << "writing other bits leaves done";
        // Also readies the next row, which expects to see in progress alone.
        SetWindow(kHsfsts, 2, kDone);
        EXPECT_EQ(Status() & 0x0027, 0u);
    }
    Bind("{}");
    Start(kRead, 0);
    Wait(9);
    EXPECT_EQ(Status() & kInProgress, kInProgress) << "default 10 µs";
    Wait(1);
    EXPECT_EQ(Status() & 0x0027, kDone);
}

TEST_F(GbeFlashWindowTest, FaultsTakeTheirChosenCycles) {
    // The first fault has no "fault" name and so takes the default, error. The third has no count
    // and hits once.
    FlashWindowPart& part = Bind(R"({"size": "0x10000", "faults": [
        {"cycle": "write", "address": "0x2001", "count": 2},
        {"cycle": "read", "skip": 1, "forever": true},
        {"fault": "unprogrammed", "cycle": "erase", "address": "0x3000"}]})");
    // The rows run in order on one part and share the fault counters, so moving or adding a row
    // changes which later cycles fail. A cycle outside a fault's kind or bytes does not use up its
    // count: the write at 0x2002 leaves the second failure for the write after it.
    const struct {
        unsigned cycle;
        uint32_t address;
        unsigned bytes;
        uint16_t status;
    } cases[] = {
        {kWrite, 0x2000, 2, kDone | kError},  // covers 0x2001
        {kWrite, 0x2002, 2, kDone},           // does not
        {kWrite, 0x2001, 1, kDone | kError},  // second of two
        {kWrite, 0x2001, 1, kDone},           // the count is spent
        {kRead, 0x2000, 1, kDone},            // skipped
        {kRead, 0x2000, 1, kDone | kError},   // then for ever
        {kRead, 0x4000, 4, kDone | kError},
        {kErase, 0x3FFF, 1, kDone},  // unprogrammed
        {kErase, 0x4000, 1, kDone},
        {kWrite, 0xFFFF, 2, kDone | kError | kAccessError},  // past the flash
        {kErase, 0x10000, 1, kDone | kError | kAccessError},
        {kReserved, 0x2000, 1, kDone | kError},
    };
    // Zeros laid before the run tell a real erase from one that only reports done: 0x4000 must
    // turn to 0xFF, 0x3000 must not.
    part.Flash()[0x3000] = 0x00;
    part.Flash()[0x4000] = 0x00;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // All writes carry zeros, so a byte still 0xFF afterwards was never programmed.
        EXPECT_EQ(Run(cases[i].cycle, cases[i].address, cases[i].bytes, 0), cases[i].status);
    }
    EXPECT_EQ(part.Flash()[0x2000], 0xFF) << "failed writes change nothing";
    EXPECT_EQ(part.Flash()[0x2001], 0x00) << "the fourth write programmed";
    EXPECT_EQ(part.Flash()[0x2002], 0x00);
    EXPECT_EQ(part.Flash()[0x3000], 0x00) << "the erase ended done but left the block";
    EXPECT_EQ(part.Flash()[0x4000], 0xFF);
    // The write at 0xFFFF reached one byte past the 64 KiB flash; the byte that did fit is left
    // unprogrammed too.
    EXPECT_EQ(part.Flash()[0xFFFF], 0xFF);
}

TEST_F(GbeFlashWindowTest, HungAndForeignCyclesHoldInProgress) {
    FlashWindowPart& part = Bind(R"({"faults": [{"fault": "hang", "cycle": "write"}]})");
    Start(kWrite, 0x100, 1, 0);
    Wait(10'000'000);
    EXPECT_EQ(Status() & 0x0027, kInProgress) << "neither done nor error, ever";
    // A hung cycle keeps in progress set, and `flcgo` is ignored while it is; the cycle list still
    // holds only the write.
    Start(kRead, 0x100);
    EXPECT_EQ(part.Cycles().size(), 1u) << "no cycle starts behind it";
    EXPECT_EQ(part.Flash()[0x100], 0xFF);

    const struct {
        const char* options;
        uint64_t busyUs;
    } cases[] = {{R"({"foreign_cycles": [{"from_us": 50, "until_us": 150}]})", 150},
                 {R"({"foreign_cycles": [{"forever": true}]})", 20'000'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        FlashWindowPart& foreign = Bind(c.options);
        // Exactly at `from_us` of the first case, so the start of the range counts as busy; the
        // second case is busy from 0.
        Wait(50);
        EXPECT_EQ(Status() & 0x0027, kInProgress);
        Start(kRead, 0);
        EXPECT_TRUE(foreign.Cycles().empty()) << "flcgo is ignored while another master's cycle runs";
        // Together with the 50 µs above this stops 1 µs short of the end: 50 + 99 = 149 for the
        // first case.
        Wait(c.busyUs - 50 - 1);
        EXPECT_EQ(Status() & 0x0027, kInProgress);
    }
    // Still acts on the part bound in the last pass of the loop, the one held for ever.
    Wait(1);
    EXPECT_EQ(Status() & 0x0027, kInProgress) << "for ever";
    Bind(cases[0].options);
    // At 150 µs the window is free, so `until_us` itself is no longer busy; the foreign cycle
    // leaves no done bit behind.
    Wait(150);
    EXPECT_EQ(Status() & 0x0027, 0u) << "released";
    EXPECT_EQ(Run(kRead, 0), kDone);
}

TEST_F(GbeFlashWindowTest, EveryCycleIsRecorded) {
    // The fault address 16 is 0x10, so only the first of the two writes fails.
    Bind(R"({"berasesz": 0, "faults": [{"cycle": "write", "address": 16}]})");
    Run(kRead, 0x1026, 2);
    Run(kWrite, 0x10, 1, 0xA5);
    Run(kWrite, 0x1027, 2, 0x12345678);
    Run(kErase, 0x1234);
    const auto events = sim::Current().GetRecord().OfKind("gbe_flash_cycle");
    // An assertion that stops the test, because the loop below indexes `expected` by the number of
    // events.
    ASSERT_EQ(events.size(), 4u);
    // The fault name is a third argument only when a cycle took one, and a failed write still
    // records its bytes. Data is low byte first and cut to the count: 2 bytes of 0x12345678 are 78
    // 56. The erase at 0x1234 is recorded at its 256-byte block, 0x1200.
    const struct {
        std::vector<std::string> arguments;
        int64_t address;
        std::vector<uint8_t> data;
    } expected[] = {{{"read", "2"}, 0x1026, {0xFF, 0xFF}},
                    {{"write", "1", "error"}, 0x10, {0xA5}},
                    {{"write", "2"}, 0x1027, {0x78, 0x56}},
                    {{"erase", "256"}, 0x1200, {}}};
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].subject, "0000:03:00.0");
        EXPECT_EQ(events[i].arguments, expected[i].arguments);
        EXPECT_EQ(events[i].value, expected[i].address);
        EXPECT_EQ(events[i].data, expected[i].data);
    }
}

TEST_F(GbeFlashWindowTest, DeviceResetLeavesTheFlashController) {
    FlashWindowPart& part = Bind("{}");
    Run(kWrite, 0x40, 1, 0x00);
    SetWindow(kLinearAddr, 4, 0x1234);
    // Goes through the memory BAR; the device reset must reach neither the flash array nor the
    // window's registers.
    controller_->Write(sim::gbe::kCtrl, 4, sim::gbe::kCtrlReset);
    EXPECT_EQ(controller_->DeviceResets(), 1u);
    EXPECT_EQ(part.Flash()[0x40], 0x00);
    EXPECT_EQ(Window(kLinearAddr, 4), 0x1234u);
    EXPECT_EQ(Window(kGfpreg, 4), 0x00020001u);

    SetWindow(kData, 4, 0x5678);
    EXPECT_EQ(controller_->Read(kData, 4), 0u) << "the memory BAR's registers are not the window's";
    // In the window this dword would clear done and start a cycle: its upper half is 0x0005, a
    // one-byte write (2 << 1) with `flcgo`. The one cycle counted below is the `Run` at the top.
    controller_->Write(kHsfsts, 4, 0x00050001);
    EXPECT_EQ(part.Cycles().size(), 1u) << "nor do they start cycles";
}

TEST_F(GbeFlashWindowTest, DefaultFlashIsEightMebibytesOfOnes) {
    FlashWindowPart& part = Bind("{}");
    ASSERT_EQ(part.Flash().size(), 0x800000u);
    EXPECT_EQ(part.Flash()[0], 0xFF);
    EXPECT_EQ(part.Flash()[0x7FFFFF], 0xFF);
    // A cycle must fit as a whole: 0x7FFFFF is the last valid byte, and the second would be
    // 0x800000.
    EXPECT_EQ(Run(kRead, 0x7FFFFF, 2), kDone | kError | kAccessError) << "the second byte lies past the flash";
}

// Software sequencing: the menu (0x98, 0x9C), SSFSTS (0x90 byte) and SSFCTL (0x90 bits 8-31, counted from bit 8).
class GbeFlashWindowSoftwareTest : public GbeFlashWindowTest {
protected:
    // A dword written here covers SSFSTS in its low byte and SSFCTL above it.
    static constexpr uint64_t kSsfsts = 0x90;
    // Entry n is the nth byte of the two dwords, lowest first, so entries 0-3 are 01 02 03 04 and
    // entries 4-7 are 05 9F 20 D8. Call it after `Bind` and before `RunSoftware`.
    void Menu() {
        SetWindow(0x98, 4, 0x04030201);
        SetWindow(0x9C, 4, 0xD8209F05);
    }
    // Starts menu entry `entry` with `bytes` data bytes (0: no data phase) at `address`; runs it to its end and
    // answers the status byte it left, then clears done and error.
    uint8_t RunSoftware(unsigned entry, uint32_t address, unsigned bytes = 0, uint32_t data = 0, bool wait = true) {
        SetWindow(kLinearAddr, 4, address);
        SetWindow(kData, 4, data);
        // Entry 5 with 3 bytes gives 1 << 14 | 2 << 8 | 5 << 4 | 2 = 0x4252. The shift by 8 below
        // puts it in SSFCTL and leaves zeros over SSFSTS, so starting a cycle clears no status.
        const uint32_t control = (bytes != 0 ? 1u << 14 | (bytes - 1) << 8 : 0u) | entry << 4 | 1u << 1;
        SetWindow(kSsfsts, 4, control << 8);
        if (!wait) return static_cast<uint8_t>(Window(kSsfsts, 1));
        Wait(1'000'000);
        const auto status = static_cast<uint8_t>(Window(kSsfsts, 1));
        // A one-byte write, so SSFCTL above it is not touched and no new cycle starts.
        SetWindow(kSsfsts, 1, 0x0C);
        return status;
    }
};

TEST_F(GbeFlashWindowSoftwareTest, CyclesRunTheMenusOpcodesOnTheFlash) {
    auto& part =
        Bind(R"({"size": 65536, "identifier": "EF4017", "contents": [{"at": "0x1000", "bytes": "11223344"}]})");
    Menu();
    // One dword holds two 16-bit registers, the prefix opcodes below and the opcode types above;
    // each must also read on its own.
    SetWindow(0x94, 4, 0xFA6F0006);
    EXPECT_EQ(Window(0x94, 2), 0x0006u);
    EXPECT_EQ(Window(0x96, 2), 0xFA6Fu);
    EXPECT_EQ(Window(0x9C, 4), 0xD8209F05u);
    // Entry 5 (0x9F), 3 bytes.
    EXPECT_EQ(RunSoftware(5, 0, 3), 0x04);
    // The identifier's first byte lands lowest: EF 40 17 reads as 0x1740EF.
    EXPECT_EQ(Window(kData, 4), 0x1740EFu);
    // Entry 2 (0x03), 4 bytes at 0x1000.
    EXPECT_EQ(RunSoftware(2, 0x1000, 4), 0x04);
    EXPECT_EQ(Window(kData, 4), 0x44332211u);
    // Entry 1 (0x02) programs by AND.
    EXPECT_EQ(RunSoftware(1, 0x2000, 1, 0x3C), 0x04);
    EXPECT_EQ(part.Flash()[0x2000], 0x3C);
    // Entry 6 (0x20) erases the 4 KiB sector; entry 7 (0xD8) the 64 KiB block.
    EXPECT_EQ(RunSoftware(6, 0x1234), 0x04);
    EXPECT_EQ(part.Flash()[0x1000], 0xFF);
    // The sector erase covered 0x1000-0x1FFF only, so the byte programmed at 0x2000 survives until
    // the block erase, which aligns 0x2345 down to 0.
    EXPECT_EQ(part.Flash()[0x2000], 0x3C);
    EXPECT_EQ(RunSoftware(7, 0x2345), 0x04);
    EXPECT_EQ(part.Flash()[0x2000], 0xFF);
    // The go bit reads 0; the control word stays.
    EXPECT_EQ(Window(kSsfsts, 4) >> 8 & 0x2, 0u);
    // 0x70 is the menu entry field of the last cycle, 7 << 4.
    EXPECT_EQ(Window(kSsfsts, 4) >> 8 & 0x70, 0x70u);
    const auto events = sim::Current().GetRecord().OfKind("gbe_flash_cycle");
    // One event for each `RunSoftware` call; the register writes above record none.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].arguments, (std::vector<std::string>{"software", "3"}));
    // The opcode comes first in the recorded data, then the bytes read; the count in the arguments
    // leaves the opcode out.
    EXPECT_EQ(events[0].data, (std::vector<uint8_t>{0x9F, 0xEF, 0x40, 0x17}));
    EXPECT_EQ(events[3].arguments, (std::vector<std::string>{"software", "0"}));
    // The address is recorded as given, unlike a hardware-sequenced erase, whose record holds the
    // start of the block.
    EXPECT_EQ(events[3].value, 0x1234);
}

TEST_F(GbeFlashWindowSoftwareTest, AnIdentifierOpcodeAloneAnswers) {
    Bind(R"({"identifier": "EF4017", "identifier_opcode": "0xAB"})");
    SetWindow(0x98, 4, 0x04030201);
    SetWindow(0x9C, 4, 0x00009F05);
    RunSoftware(5, 0, 3);
    EXPECT_EQ(Window(kData, 4), 0u);
    // Swaps the opcode behind entry 5 and starts the same entry again: the menu is looked up when
    // a cycle starts, so 0xAB now runs and gets the identifier.
    SetWindow(0x9C, 4, 0x0000AB05);
    RunSoftware(5, 0, 3);
    EXPECT_EQ(Window(kData, 4), 0x1740EFu);
}

TEST_F(GbeFlashWindowSoftwareTest, FaultsEndWithAnErrorOrNever) {
    // Opcode 32 is 0x20, menu entry 6. The byte 00 at address 0 would turn to 0xFF if the hung
    // erase had any effect.
    auto& part = Bind(R"({"contents": [{"at": 0, "bytes": "00"}],
                          "software_faults": [{"opcode": 3, "skip": 1}, {"opcode": 32, "fault": "hang"}]})");
    Menu();
    EXPECT_EQ(RunSoftware(2, 0, 1), 0x04);
    // With one cycle skipped and the default count of 1, just this second 0x03 cycle fails (done
    // and error, 0x04 | 0x08); the third is right again.
    EXPECT_EQ(RunSoftware(2, 0, 1), 0x0C);
    EXPECT_EQ(RunSoftware(2, 0, 1), 0x04);
    // Only in progress is left after the full wait, and the clear at the end of `RunSoftware` does
    // not release the cycle.
    EXPECT_EQ(RunSoftware(6, 0), 0x01);
    EXPECT_EQ(part.Flash()[0], 0x00) << "a hung erase erases nothing";
    // No other cycle starts while it runs.
    SetWindow(kSsfsts, 4, (2u << 4 | 1u << 14 | 1u << 1) << 8);
    EXPECT_EQ(part.SoftwareCycles().size(), 4u);
}

TEST_F(GbeFlashWindowSoftwareTest, TheDescriptorIsLaidAtTheStart) {
    // The section number counts 16-byte units: 4 puts the component section at 4 * 16 = 0x40,
    // where the density is then found. The number itself follows the four signature bytes.
    auto& part = Bind(R"({"descriptor": {"component_section": 4, "density": 3}})");
    const std::vector<uint8_t> head(part.Flash().begin(), part.Flash().begin() + 6);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x5A, 0xA5, 0xF0, 0x0F, 0x04, 0x00}));
    EXPECT_EQ(part.Flash()[0x40], 0x03);
}

TEST_F(GbeFlashWindowTest, LoaderRefusesMalformedOptions) {
    // `message` is a fragment of the expected refusal. Several rows sit just past a limit: two
    // bytes at 4095 end one past a 4096-byte flash, 65536 is one above a 16-bit word, and sector
    // 0x2000 is one above the 0x1FFF that the layout test accepts.
    const struct {
        const char* options;
        const char* message;
    } cases[] = {
        {R"({"sizes": 4096})", "sizes"},
        {R"({"size": 4097})", "a multiple of 4096"},
        {R"({"size": 0})", "a multiple of 4096"},
        {R"({"size": "0x4001000"})", "size"},
        {R"({"fill": 256})", "fill"},
        {R"({"size": 4096, "contents": [{"at": 4095, "bytes": "FFFF"}]})", "does not fit"},
        {R"({"contents": [{"at": 0, "bytes": "FF", "words": [1]}]})", "one of"},
        {R"({"contents": [{"bytes": "FF"}]})", "needs \"at\""},
        {R"({"contents": [{"at": 0, "words": [65536]}]})", "words[0]"},
        {R"({"first_sector": "0x2000"})", "first_sector"},
        {R"({"berasesz": 4})", "berasesz"},
        {R"({"foreign_cycles": [{"from_us": 5, "until_us": 5}]})", "after"},
        {R"({"foreign_cycles": [{}]})", "one of"},
        {R"({"faults": [{"fault": "stuck"}]})", "unknown name"},
        {R"({"faults": [{"cycle": "reserved"}]})", "unknown name"},
        {R"({"faults": [{"count": 0}]})", "at least 1"},
        {R"({"faults": [{"count": 2, "forever": true}]})", "exclude"},
        {R"({"software_faults": [{"fault": "unprogrammed"}]})", "unknown name"},
        {R"({"software_faults": [{"opcode": 256}]})", "opcode"},
        {R"({"identifier_opcode": 256})", "identifier_opcode"},
        {R"({"identifier": 5})", "hex text"},
        {R"({"descriptor": {"density": 8}})", "density"},
        {R"({"descriptor": {"component_section": 0}})", "component_section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        sim::Reset();
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadFlashWindow, c.options, c.message);
    }
    // `RequireFlashBar` checks the adapter's whole options, not the part's own, so the text here
    // wraps `flash_window` in an outer object.
    sim_gbe_test::ExpectPartRefused(
        [](const json& options, const std::string& where) { sim::gbe::RequireFlashBar(options, where); },
        R"({"flash_window": {}})", "needs \"flash_bar\"");
    // The same options with `flash_bar` added must pass, which shows that its absence alone caused
    // the refusal above.
    EXPECT_NO_THROW(sim::gbe::RequireFlashBar(json::parse(R"({"flash_window": {}, "flash_bar": 1})"), "gbe"));
}

}  // namespace
