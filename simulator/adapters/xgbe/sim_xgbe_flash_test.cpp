// The 10-gigabit controller's "flash" option driven by hand: the window onto the chip (reads, programming while EEC
// allows it), the FLA erase that waits for FLOP's chip-erase opcode, secure mode, the flash software interface over
// the chip past the shadow RAM, the authentication register, and the plain registers a description sets beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/parts/sim_eeprom_engine.h"
#include "simulator/adapters/parts/sim_flash_part.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/adapters/xgbe/sim_xgbe_adapter.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::xgbe::Controller;

constexpr uint64_t kBar0 = 0xF0000000;
constexpr uint64_t kFlashBar = 0xF6000000;
constexpr uint64_t kFlashBarBytes = 0x100000;
constexpr uint64_t kEec = 0x10010;
constexpr uint64_t kFla = 0x1001C;
constexpr uint64_t kFlop = 0x1013C;
constexpr uint64_t kControl = 0x15F48;
constexpr uint64_t kData = 0x15F4C;
constexpr uint64_t kCounter = 0x15F50;
constexpr uint64_t kAuthentication = 0x15F54;
constexpr uint32_t kSck = 0x1;
constexpr uint32_t kCs = 0x2;
constexpr uint32_t kSi = 0x4;
constexpr uint32_t kSo = 0x8;
constexpr uint32_t kRequest = 0x10;
constexpr uint32_t kBusy = 0x40000000;
constexpr uint32_t kErase = 0x80000000;
// Bits 5:4 read 10b here and 01b in the next constant; the window programs the chip only on 10b.
constexpr uint32_t kWritesEnabled = 0x20;
constexpr uint32_t kWritesDisabled = 0x10;
// The interface's control: opcodes in bits 27:24, bit 28 taken, bits 30:29 done 10b / busy 01b, bit 31 failed.
constexpr uint32_t kRead = 0x00000000;
constexpr uint32_t kWrite = 0x01000000;
constexpr uint32_t kSectorErase = 0x02000000;
constexpr uint32_t kDeviceErase = 0x03000000;
constexpr uint32_t kTaken = 0x10000000;
constexpr uint32_t kFlswBusy = 0x20000000;
constexpr uint32_t kDone = 0x40000000;
constexpr uint32_t kFailed = 0x80000000;

// A 64 KB chip with five described bytes. The rest reads erased, so the dword at 4 is 0xFFFFFF5A:
// 0x5A in the low byte, then three 0xFF. The text has no outer braces, so that tests can put
// further keys before it.
constexpr char kChip[] = R"("size": 65536, "jedec_id": "0xEF4013", "data": "3C3C3C3C5A")";

// Each test binds a fresh controller, often once per table row, and drives it through register
// reads and writes while Bytes() looks at the chip behind them. Bytes() and Flash() look the part
// up on every call, so they follow the latest Bind; a span or reference kept across a Bind would
// not.
class XgbeFlashTest : public ::testing::Test {
protected:
    // 0000:04:00.0 with memory BAR 0 of `barSize` bytes, a flash BAR 1 of 1 MB and I/O BAR 2, decoding both.
    Controller& Bind(const std::string& options, uint64_t barSize = 0x40000) {
        // The reset replaces the simulated machine, so rows of a table do not share clock, records
        // or chip contents. The pointer does not own the machine.
        machine_ = &sim::Reset();
        function_ = sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 4}, 0x1E7C, 0x7B10);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kBar0, .size = barSize});
        function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kFlashBar, .size = kFlashBarBytes});
        function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = 0xE000, .size = 0x20});
        function_->SetWord(sim::kPciCommandOffset, sim::kPciCommandIoSpace | sim::kPciCommandMemorySpace);
        controller_ =
            std::dynamic_pointer_cast<Controller>(sim::BindAdapter(*function_, 0, "xgbe", json::parse(options)));
        return *controller_;
    }
    // Passes when binding throws a runtime_error whose text contains `message`. A bind that
    // succeeds is reported by ADD_FAILURE, which does not throw and so does not land in the catch
    // below.
    void ExpectRefused(const std::string& options, const std::string& message) {
        try {
            Bind(options);
            ADD_FAILURE() << "bound " << options;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    sim::adapter::FlashPart& Flash() { return *sim::adapter::FindPart<sim::adapter::FlashPart>(*controller_); }
    std::span<uint8_t> Bytes() { return Flash().Bytes(); }
    // The clock counts nanoseconds, hence the factor 1000. Time moves only when a test advances
    // it, which is what lets the tests check the last microsecond before a deadline.
    void Wait(uint64_t us) { machine_->Clock().Advance(us * 1000); }
    // Goes straight to the controller and not through a mapped BAR, so `reg` is an offset in BAR
    // 0. The flash's own BAR 1 needs FlashBarRead and FlashBarWrite instead.
    uint32_t Read32(uint64_t reg) { return static_cast<uint32_t>(controller_->Read(reg, 4)); }
    void Write32(uint64_t reg, uint32_t value) { controller_->Write(reg, 4, value); }
    // The dword at `offset` of the flash's own BAR, through the machine's memory.
    uint32_t FlashBarRead(uint64_t offset) {
        // Mapped and unmapped around each access, so no mapping outlives the machine that a later
        // Bind resets.
        auto* bar = static_cast<uint8_t*>(machine::MapPhysical(kFlashBar, kFlashBarBytes, true));
        const uint32_t value = machine::Load32(bar + offset);
        machine::UnmapPhysical(bar, kFlashBarBytes);
        return value;
    }
    void FlashBarWrite(uint64_t offset, uint32_t value) {
        auto* bar = static_cast<uint8_t*>(machine::MapPhysical(kFlashBar, kFlashBarBytes, true));
        machine::Store32(bar + offset, value);
        machine::UnmapPhysical(bar, kFlashBarBytes);
    }
    // The chip's answer to 0x9F in one frame on FLA's pins, requested meanwhile.
    std::vector<uint8_t> JedecThroughPins() {
        // Shifts one byte out and one in, highest bit first. The answer bit is sampled while the
        // clock is low, before the rising edge, and the falling edge at the end of the round
        // brings out the next one. kRequest is in every write, because a write without it would
        // give up the pins in mid-frame.
        auto exchange = [&](uint8_t out) {
            uint8_t in = 0;
            for (int bit = 7; bit >= 0; --bit) {
                const uint32_t si = (out >> bit & 1) != 0 ? kSi : 0;
                Write32(kFla, kRequest | si);
                in = static_cast<uint8_t>(in << 1 | ((Read32(kFla) & kSo) != 0 ? 1 : 0));
                Write32(kFla, kRequest | si | kSck);
                Write32(kFla, kRequest | si);
            }
            return in;
        };
        // Chip select is active low: raising it and then dropping it starts a new frame, whatever
        // state the pins were in.
        Write32(kFla, kRequest | kCs);
        Write32(kFla, kRequest);
        exchange(0x9F);
        std::vector<uint8_t> id;
        for (int i = 0; i < 3; ++i) id.push_back(exchange(0));
        // Deselecting ends the command; the request is dropped only afterwards, in a write of its
        // own.
        Write32(kFla, kRequest | kCs);
        Write32(kFla, 0);
        return id;
    }
    std::vector<uint32_t> FlswRead(uint32_t address, size_t words) {
        // The byte count has to be set before the control write, which starts the read. Each read
        // of the data register then yields the next dword, so two words from address 0 need a
        // count of 8 and two reads.
        Write32(kCounter, static_cast<uint32_t>(4 * words));
        Write32(kControl, kRead | address);
        std::vector<uint32_t> out;
        for (size_t i = 0; i < words; ++i) out.push_back(Read32(kData));
        return out;
    }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<sim::PciFunction> function_;
    std::shared_ptr<Controller> controller_;
};

// The same checks run for a window behind 0x20000, behind the larger register window and in BAR 1,
// since the option only moves the window and not its behaviour.
TEST_F(XgbeFlashTest, TheWindowReadsTheChipToTheBarsEndAndProgramsOnlyWhileEecEnablesWrites) {
    struct Case {
        const char* name;
        std::string options;
        uint64_t barSize;
        // The window's first byte in BAR 0; none: the flash's own BAR 1.
        std::optional<uint64_t> base;
        // An offset in the chip, not in the BAR: size minus 4, so 0xFFFFFC for 16 MB and 0xFFFC
        // for 64 KB.
        uint64_t lastDword;
    };
    const Case cases[] = {
        {"16 MB behind BAR 0 past 0x20000",
         R"({"flash": {"size": 16777216, "jedec_id": "0xEF4018", "data": "3C3C3C3C5A"}})", 0x2000000, 0x20000,
         0xFFFFFC},
        {"the large register window", std::string(R"({"register_window": "0x40000", "flash": {)") + kChip + "}}",
         0x80000, 0x40000, 0xFFFC},
        {"a BAR of its own", std::string(R"({"flash": {"bar": 1, )") + kChip + "}}", 0x20000, std::nullopt, 0xFFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bind(c.options, c.barSize);
        // Picks the road by `base`: an offset in BAR 0 through the controller, or BAR 1 through
        // mapped memory.
        auto read = [&](uint64_t byte) { return c.base ? Read32(*c.base + byte) : FlashBarRead(byte); };
        auto write = [&](uint64_t byte, uint32_t value) {
            c.base ? Write32(*c.base + byte, value) : FlashBarWrite(byte, value);
        };
        // Marks the chip's very last byte, which is the top byte of a little-endian dword; the
        // three erased bytes below it give 0x42FFFFFF.
        Bytes()[c.lastDword + 3] = 0x42;
        EXPECT_EQ(read(0), 0x3C3C3C3Cu);
        EXPECT_EQ(read(4), 0xFFFFFF5Au);
        EXPECT_EQ(read(c.lastDword), 0x42FFFFFFu);

        // The enabling row must stay last: its write really changes the chip, and the rows before
        // it expect the original bytes. Programming can only clear bits, so 0x3C and 0xF0 leave
        // 0x30. The row 0x30 sets both bits, 11b, which does not enable writes either.
        const struct {
            uint32_t eec;
            uint32_t expected;
        } writes[] = {
            {0x00, 0x3C3C3C3C}, {kWritesDisabled, 0x3C3C3C3C}, {0x30, 0x3C3C3C3C}, {kWritesEnabled, 0x30303030}};
        for (const auto& w : writes) {
            SCOPED_TRACE(w.eec);
            Write32(kEec, w.eec);
            write(0, 0xF0F0F0F0);
            EXPECT_EQ(read(0), w.expected) << "a write programs, clearing bits, only with EEC bits 5:4 = 10b";
        }
    }
    // The window spans 0x20000 bytes of this BAR but the chip only 0x10000. Beyond it reads give
    // all ones, and a write is dropped even while EEC enables writes.
    Bind(std::string(R"({"flash": {)") + kChip + "}}", 0x40000);
    EXPECT_EQ(Read32(0x20000 + 0x10000), 0xFFFFFFFFu) << "past the chip";
    Write32(kEec, kWritesEnabled);
    Write32(0x20000 + 0x10000, 0);
    EXPECT_EQ(Read32(0x20000 + 0x10000), 0xFFFFFFFFu);
}

TEST_F(XgbeFlashTest, TheFlaEraseEmptiesTheChipOnlyWithAChipEraseOpcodeInFlop) {
    struct Case {
        uint32_t flop;
        bool erased;
    };
    // Only bits 15:8 count: 0xC720 holds C7 there and erases, while 0x20C7 holds the same value in
    // the low byte and does not. 0xD820 has an opcode in the right place, but not one that erases
    // the whole chip.
    const Case cases[] = {{0x0000C720, true},  {0x00006020, true},  {0x000062D8, true},
                          {0x000020C7, false}, {0x0000D820, false}, {0x00000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flop);
        Bind(std::string(R"({"flash": {"erase_us": 500, )") + kChip + "}}");
        Write32(kFlop, c.flop);
        Write32(kFla, kErase);
        // The bytes are already empty right after the write, while busy is still set; the model's
        // erase time delays the busy bit and not the contents.
        EXPECT_EQ(Bytes()[0], c.erased ? 0xFF : 0x3C);
        EXPECT_EQ(Flash().Erases(), c.erased ? 1u : 0u);
        // The erase bit does not read back; busy stands in its place.
        EXPECT_EQ(Read32(kFla) & (kBusy | kErase), kBusy) << "busy its time either way";
        // Busy must hold through microsecond 499 and be gone at exactly 500, the described
        // erase_us.
        Wait(499);
        EXPECT_EQ(Read32(kFla) & kBusy, kBusy);
        Wait(1);
        EXPECT_EQ(Read32(kFla) & kBusy, 0u);
    }
}

// Runs one sequence with secure mode off and on. The pins, the window and the FLA erase must all
// lose the chip, while the software interface reads the same words in both rows.
TEST_F(XgbeFlashTest, InSecureModeOnlyTheSoftwareInterfaceReachesTheChip) {
    struct Case {
        bool secure;
        uint32_t fla;
        std::vector<uint8_t> jedec;
        uint32_t window;
        uint8_t afterErase;
    };
    // The size codes make 3 << 17 = 0x60000 and 5 << 12 = 0x5000, together 0x65000; secure mode
    // adds 0x40.
    const Case cases[] = {
        {false, 0x00065000, {0xEF, 0x40, 0x13}, 0x30303030, 0xFF},
        {true, 0x00065040, {0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0x3C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secure);
        Bind(std::string(R"({"flash": {"size_exponent": 3, "second_size_exponent": 5, "secure_mode": )") +
             (c.secure ? "true" : "false") + ", " + kChip + "}}");
        // The mask drops bits 3:0, the pin levels, which are not part of what is compared.
        EXPECT_EQ(Read32(kFla) & ~0xFu, c.fla) << "bit 6 secure, bits 19:17 = 3, bits 14:12 = 5";
        Write32(kFla, 0);
        EXPECT_EQ(Read32(kFla) & ~0xFu, c.fla) << "read only";
        EXPECT_EQ(JedecThroughPins(), c.jedec);
        EXPECT_EQ(FlswRead(0, 2), (std::vector<uint32_t>{0x3C3C3C3C, 0xFFFFFF5A}));
        Write32(kEec, kWritesEnabled);
        Write32(0x20000, 0xF0F0F0F0);
        // Open, 0x3C programmed with 0xF0 reads 0x30. Sealed, the window reads all ones, and that
        // value alone does not tell whether the write got through.
        EXPECT_EQ(Read32(0x20000), c.window);
        Write32(kFlop, 0xC720);
        Write32(kFla, kErase);
        // In the secure row 0x3C proves two things: neither the window's write above nor this
        // erase touched the chip.
        EXPECT_EQ(Bytes()[0], c.afterErase);
    }
}

TEST_F(XgbeFlashTest, TheSoftwareInterfaceReachesTheChipPastTheShadowRam) {
    // The words are 0x1234 and 0x5678 in decimal, and the first lands in the low half of the
    // dword. Sixteen words make a shadow RAM of 32 bytes, so the chip shows through from 0x20 on.
    Bind(std::string(R"({"eeprom": {"address_bits": 16, "words": [4660, 22136], "word_count": 16},
                         "flash": {"flsw": {"word_us": 20, "sector_us": 300}, )") +
         kChip + "}}");
    EXPECT_EQ(FlswRead(0, 1), (std::vector<uint32_t>{0x56781234})) << "the shadow RAM's words";
    EXPECT_EQ(Read32(kControl), kRead | kTaken | kDone);
    // Placed on the first byte past the shadow RAM, so an error of one word in the boundary would
    // show.
    Bytes()[0x20] = 0x11;
    EXPECT_EQ(FlswRead(0x20, 1), (std::vector<uint32_t>{0xFFFFFF11})) << "the chip from byte 32 on";

    // A write takes count, control and data in this order. Busy is set once the data is given and
    // lasts word_us; the control register keeps the opcode and address throughout.
    Write32(kCounter, 4);
    Write32(kControl, kWrite | 0x2000);
    Write32(kData, 0x0F0F0F0F);
    EXPECT_EQ(Read32(kControl), kWrite | kTaken | kFlswBusy | 0x2000);
    Wait(20);
    EXPECT_EQ(Read32(kControl), kWrite | kTaken | kDone | 0x2000);
    EXPECT_EQ(Bytes()[0x2000], 0x0F);

    // An erase needs no data, so the control write alone starts it. 0x0F becomes 0xFF, which
    // programming could not do.
    Write32(kControl, kSectorErase | 0x2000);
    Wait(300);
    EXPECT_EQ(Read32(kControl) & (kDone | kFlswBusy | kFailed), kDone);
    EXPECT_EQ(Bytes()[0x2000], 0xFF);

    // 0x10000 is the first address behind a 64 KB chip. The command still ends, with done and
    // failed both set, so a polling loop would not hang on it.
    Write32(kControl, kRead | 0x10000);
    EXPECT_EQ(Read32(kControl) & (kDone | kFailed), kDone | kFailed) << "past the chip";

    Bind(std::string(R"({"flash": {)") + kChip + "}}");
    EXPECT_EQ(FlswRead(0, 1), (std::vector<uint32_t>{0x3C3C3C3C})) << "without an EEPROM the chip from byte 0";
}

TEST_F(XgbeFlashTest, TheChipsInterfaceHangsOrRefusesAsDescribed) {
    struct Case {
        const char* flsw;
        uint32_t control;
        uint8_t byte;
    };
    // A hanging erase is taken and stays busy; a refused one reads done without the taken bit.
    // Both leave the chip's bytes alone, so taken, and not done, tells a refusal from a success.
    const Case cases[] = {
        {"{}", kDeviceErase | kTaken | kDone, 0xFF},
        {R"({"erase_hangs": 1})", kDeviceErase | kTaken | kFlswBusy, 0x3C},
        {R"({"reject": true})", kDeviceErase | kDone, 0x3C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flsw);
        Bind(std::string(R"({"flash": {"flsw": )") + c.flsw + ", " + kChip + "}}");
        Write32(kControl, kDeviceErase);
        // Ten milliseconds is enough for the default device erase to finish, so busy in the second
        // row means a hang and not a slow erase.
        Wait(10'000);
        EXPECT_EQ(Read32(kControl), c.control);
        EXPECT_EQ(Bytes()[0], c.byte);
    }
}

TEST_F(XgbeFlashTest, EachAuthenticationStartIsRecordedWithItsModuleAndEndsAsDescribed) {
    struct Case {
        const char* authentication;
        uint32_t before;
        uint32_t after;
    };
    // Bit 31 stays set and the low bits keep the module id. A good end adds bit 29, giving
    // 0xA0000001; a bad one adds bit 30 as well, giving 0xE0000001; "never" leaves the value as it
    // was under way. Before the first start the register shows the previous result, bit 29 unless
    // that failed.
    const Case cases[] = {
        {R"({"us": 300})", 0x20000000, 0xA0000001},
        {R"({"us": 300, "result": "bad"})", 0x20000000, 0xE0000001},
        {R"({"us": 300, "result": "never"})", 0x20000000, 0x80000001},
        {R"({"us": 300, "previous": "failed"})", 0, 0xA0000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authentication);
        Bind(std::string(R"({"eeprom": {"address_bits": 16, "word_count": 128}, "flash": {"authentication": )") +
             c.authentication + "}}");
        // These words are set directly so that the end of the test can show that authentication
        // left the EEPROM alone.
        std::vector<uint16_t>& words = sim::adapter::FindPart<sim::adapter::EepromEngine>(*controller_)->Words();
        words[0x10] = 0x8020;
        words[0x40] = 0x8080;
        EXPECT_EQ(Read32(kAuthentication), c.before);
        Write32(kAuthentication, 0x80000001);
        EXPECT_EQ(Read32(kAuthentication), 0x80000001u) << "under way, bits 15:0 as written";
        Wait(299);
        EXPECT_EQ(Read32(kAuthentication), 0x80000001u);
        Wait(1);
        EXPECT_EQ(Read32(kAuthentication), c.after);
        Write32(kAuthentication, 0x800000FE);
        EXPECT_EQ(Read32(kAuthentication), 0x800000FEu) << "a second start waits again";
        // Without bit 31 a write is no start, so the count stays at two.
        Write32(kAuthentication, 0x00000005);
        EXPECT_EQ(Flash().Authentications(), 2u);
        const std::vector<sim::Event> starts = machine_->GetRecord().OfKind("xgbe_flash_authentication");
        ASSERT_EQ(starts.size(), 2u);
        // The event carries the module id alone: 0x800000FE is recorded as 0xFE.
        EXPECT_EQ(starts[0].value, 1);
        EXPECT_EQ(starts[1].value, 0xFE);
        EXPECT_EQ(starts[0].subject, "0000:04:00.0");
        EXPECT_EQ(words[0x10], 0x8020) << "the firmware pointer stays";
        EXPECT_EQ(words[0x40], 0x8080);
    }
}

TEST_F(XgbeFlashTest, TheRegistersAroundTheFlashArePlainOnesTheDescriptionSets) {
    Bind(std::string(R"({"registers": {"0x110F4": "0x2200", "0x11048": "0xC4", "0x10210": "0x40",
                                       "0x10010": "0x120"},
                         "eeprom": {"address_bits": 16, "word_count": 64}, "flash": {)") +
         kChip + "}}");
    // EEC is compared only in bits 8, 5 and 4. The other rows are compared whole.
    const struct {
        uint64_t reg;
        uint32_t mask;
        uint32_t value;
        uint32_t written;
    } registers[] = {
        {0x110F4, 0xFFFFFFFF, 0x2200, 0x0500},
        {0x11048, 0xFFFFFFFF, 0xC4, 0x40},
        {0x10210, 0xFFFFFFFF, 0x40, 0},
        {kEec, 0x130, 0x120, 0x110},
    };
    for (const auto& r : registers) {
        SCOPED_TRACE(r.reg);
        EXPECT_EQ(Read32(r.reg) & r.mask, r.value);
        Write32(r.reg, r.written);
        EXPECT_EQ(Read32(r.reg) & r.mask, r.written);
    }
}

// Each row breaks one rule: a size 4 bytes above 16 MB, a code beyond three bits, a BAR that is
// taken or not memory, or a key or value that is not listed. Matching a piece of the message makes
// sure the refusal comes for that reason.
TEST_F(XgbeFlashTest, TheLoaderRefusesWhatItCannotModel) {
    const struct {
        const char* options;
        const char* message;
    } cases[] = {
        {R"({"flash": {"size": 16777220, "jedec_id": 1}})", "up to 16 MB"},
        {R"({"flash": {"second_size_exponent": 8}})", "second_size_exponent"},
        {R"({"flash": {"bar": 0}})", "the registers' own BAR"},
        {R"({"flash": {"bar": 2}})", "not a memory BAR"},
        {R"({"flash": {"bar": 1}, "msix_bar": 1})", "the MSI-X table's BAR"},
        {R"({"flash": {"pins_at": "0x1201C"}})", "pins_at"},
        {R"({"flash": {"flsw": {"hangs": 1}}})", "hangs"},
        {R"({"flash": {"authentication": {"result": "maybe"}}})", "\"ok\", \"bad\", \"never\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        ExpectRefused(c.options, c.message);
    }
}

}  // namespace
