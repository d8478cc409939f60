// The flash software interface over a simulated interface and chip: the
// register writes it makes, the chip's bytes afterwards, progress, ownership
// and the debug lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "simulator/adapters/parts/sim_serial_flash_part.h"
#include "simulator/sim_machine.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/toviflash.h"
#include "tovi/src/toviflash_test_support.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::Line;
using tovi_test::kAdapterHandleInvalid;
using tovi_test::kFlashDoesNotExist;
using tovi_test::kNotEnoughSpace;
using tovi_test_module::SlotRecorder;
using Table = TOVI_NDI_FUNCTION_TABLE;

// The codes are written out as numbers, so a change in how the module composes a status shows up
// as a failing comparison here.
constexpr TOVI_STATUS kTimeout = 0xC86A0004;
constexpr TOVI_STATUS kFlashImageBad = 0xC86A2010;
constexpr TOVI_STATUS kEraseFailed = 0xC86A2025;

// The same three offsets go into the adapter's FlashInfo and into the simulated interface's
// layout. The two must agree, or the code under test would write registers the simulation does not
// answer on.
constexpr TOVI_REGISTER kControl = 0x20;
constexpr TOVI_REGISTER kData = 0x24;
constexpr TOVI_REGISTER kCounter = 0x28;
// 64 KB, which is sixteen sectors of 0x1000 bytes. The range tests depend on 0x10000 being the
// first offset past the end.
constexpr UINT32 kFlashBytes = 0x10000;
constexpr UINT32 kEntry = TOVI_DEBUG_FUNCTION_ENTRY;
constexpr UINT32 kFlash = TOVI_DEBUG_FLASH;
constexpr UINT32 kRegion = TOVI_DEBUG_FLASH | TOVI_DEBUG_ERROR;

// The progress callback is a plain function pointer without a context argument, so the percentages
// have to land in a global. The fixture's constructor empties it, which keeps one test's reports
// out of the next.
std::vector<UINT32> g_progress;
void KeepProgress(UINT32 percent) {
    g_progress.push_back(percent);
}

class FlswTest : public toviflash_test::FlashRegistersTest {
protected:
    // The body runs after the members are built, so flash_ exists when UseInterface needs it. The
    // ownership recorders have also taken their slots by then, and the body must leave those two
    // slots alone for the ownership counts to work.
    FlswTest() {
        g_progress.clear();
        adapter_.FlashInfo.FlashId = TOVI_GENERIC_FLASH_ID;
        adapter_.FlashInfo.UsableFlashSize = kFlashBytes;
        adapter_.FlashInfo.FlswFlashOffsets = {{kControl}, {kData}, {kCounter}};
        // As the module would fill them.
        adapter_.NdiFunctions.ToviFuncWriteFlash8 = &ToviFlswWriteFlash8;
        adapter_.NdiFunctions.ToviFuncEraseFlashRegion = &ToviFlswEraseFlashRegion;
        UseInterface({});
        // The exact comparisons of log lines depend on this mask: each expected line carries the
        // bits it was printed under, and entry lines are expected too.
        ToviEnableDebugPrint(kEntry | kFlash | TOVI_DEBUG_ERROR);
    }

    // Puts a fresh interface in front of the chip flash_ points to at that moment. Calling it
    // again changes the faults but keeps the chip's bytes; a test that replaces flash_ has to call
    // it again, or the old chip stays attached.
    void UseInterface(sim::FlswFaults faults) {
        Attach(std::make_shared<sim::FlswRegisters>(
            flash_, sim::FlswRegisters::Layout{.control = kControl, .data = kData, .counter = kCounter},
            sim::FlswTimings{}, faults));
    }
    // Values written to one register, in order. The order between different registers is lost
    // here; a test that cares about it compares writes_ itself.
    std::vector<UINT32> Values(TOVI_REGISTER offset) const {
        std::vector<UINT32> values;
        for (const auto& write : WritesOf(offset)) values.push_back(write.value);
        return values;
    }
    // Looks at the simulated chip directly, so checking the contents adds no register traffic. The
    // range must lie inside the chip, since subspan does not check it.
    std::vector<UINT8> Chip(UINT32 at, UINT32 length) const {
        const auto bytes = flash_->Bytes().subspan(at, length);
        return {bytes.begin(), bytes.end()};
    }
    // Sets chip bytes behind the interface's back. Filling with 0x00 before an erase test makes
    // each erased byte stand out as 0xFF.
    void Program(UINT32 at, UINT32 length, UINT8 value) { std::fill_n(flash_->Bytes().begin() + at, length, value); }
    // Write ownership was given back as often as it was taken.
    void ExpectOwnershipReturned(size_t taken) const {
        // The counts run from the start of the test and are not reset by clearing writes_, so
        // `taken` is the total of all calls made so far. The second argument of each acquire call
        // must be TRUE.
        EXPECT_EQ(acquire_.Calls().size(), taken);
        EXPECT_EQ(release_.Calls().size(), taken);
        for (const auto& call : acquire_.Calls()) EXPECT_EQ(std::get<1>(call), TRUE);
        EXPECT_EQ(adapter_.FlashInfo.FlashWriteOwnership, FALSE);
    }

    // Shared with the interface that UseInterface builds, so bytes programmed through registers
    // can be read back through this pointer.
    std::shared_ptr<sim::SerialFlash> flash_ = std::make_shared<sim::SerialFlash>(
        sim::SerialFlashOptions{.chip = sim::FlashComponent{.size = kFlashBytes, .jedecId = 0xEF4016}});
    // Both recorders answer 0, success, until a test sets another answer.
    SlotRecorder<&Table::ToviFuncAcquireFlashOwnership> acquire_{h_, 0};
    SlotRecorder<&Table::ToviFuncReleaseFlashOwnership> release_{h_, 0};
};

// The values wrap after 0xFF, so the pattern repeats every 256 bytes. Bursts of 256 bytes
// therefore carry identical data, and the tests need the command addresses as well to prove that
// each burst went to its place.
std::vector<UINT8> Pattern(size_t length, UINT8 first) {
    std::vector<UINT8> bytes(length);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// ---- primitives -----------------------------------------------------------------------------

TEST_F(FlswTest, CommandsAndCountersOutOfRangeTouchNoRegister) {
    // The command word keeps the address in its low 24 bits, so 0x1000000 is the first address
    // that does not fit. An opcode of 0x10000000 is refused as well, before the register is
    // written.
    EXPECT_EQ(_ToviWriteFlswFlashCommand(h_, 0, 0x1000000), 1u);
    EXPECT_EQ(_ToviWriteFlswFlashCommand(h_, 0x10000000, 0), 1u);
    // 4095 is the largest count the interface takes, so 4096 is the first one refused.
    EXPECT_EQ(_ToviSetFlswFlashBurstCounter(h_, 4096), 1u);
    EXPECT_TRUE(writes_.empty());

    EXPECT_EQ(_ToviSetFlswFlashBurstCounter(h_, 4095), 0u);
    EXPECT_EQ(_ToviWriteFlswFlashCommand(h_, TOVI_FLSW_OPCODE_READ, 0xFFFFFC), 0u);
    // Comparing writes_ as a whole also fixes the order of the two calls. The read opcode adds no
    // bits, so the command word is the bare address.
    EXPECT_EQ(writes_, (std::vector<toviflash_test::RegisterWrite>{{kCounter, 4095}, {kControl, 0x00FFFFFC}}));
    EXPECT_EQ(_ToviSetFlswFlashBurstCounter(bad_, 4), kAdapterHandleInvalid);
}

TEST_F(FlswTest, ARejectedCommandIsReported) {
    UseInterface({.rejectCommands = true});
    EXPECT_EQ(_ToviWriteFlswFlashCommand(h_, TOVI_FLSW_OPCODE_WRITE, 0x100), 1u);
    // The opcode 0x01000000 combined with address 0x100. The word does reach the register: the
    // refusal is learned from the interface afterwards, not from a check beforehand.
    EXPECT_EQ(Values(kControl), (std::vector<UINT32>{0x01000100}));
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kFlash, "Hardware rejected opcode=1000000, addr=100\n"}}));
}

// One case only: ten million polls, each a register read and a microsecond.
TEST_F(FlswTest, AnInterfaceNeverDoneTimesOutAfterTenSeconds) {
    UseInterface({.neverDone = true});
    // A command the interface never finishes.
    ASSERT_EQ(_ToviWriteFlswFlashCommand(h_, TOVI_FLSW_OPCODE_READ, 0), 0u);
    // Drops the write of the setup command, so the check on the control register further down sees
    // what the erase alone wrote.
    writes_.clear();
    const uint64_t readsBefore = reads_;
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t virtualStart = sim::Current().Clock().MonotonicNs();

    EXPECT_EQ(ToviFlswEraseFlashRegion(h_, 0, 0x1000), kTimeout);

    // One register read per poll and one microsecond between polls: 10,000,000 polls make the ten
    // seconds of virtual time checked next.
    EXPECT_EQ(reads_ - readsBefore, 10'000'000u);
    const uint64_t waited = sim::Current().Clock().MonotonicNs() - virtualStart;
    EXPECT_GE(waited, 10'000'000'000u);
    EXPECT_LT(waited, 11'000'000'000u);
    // The delays advance the simulated clock, not the real one. This bound catches a change that
    // makes the polls really sleep or become very slow.
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(60));
    EXPECT_EQ(LogLines(),
              (std::vector<Line>{{kEntry, "Entering ToviFlswEraseFlashRegion\n"}, {kFlash, "Flash not ready!\n"}}));
    // The wait comes before both the command and the ownership request, so a timeout leaves no
    // erase command written and nothing to give back.
    EXPECT_TRUE(Values(kControl).empty());
    ExpectOwnershipReturned(0);
}

TEST_F(FlswTest, TheStateReportsAFailedOperation) {
    // Replaces the chip, so the interface has to be attached again. The constructor's interface
    // still refers to the earlier chip.
    flash_ = std::make_shared<sim::SerialFlash>(
        sim::SerialFlashOptions{.chip = sim::FlashComponent{.size = kFlashBytes, .jedecId = 0xEF4016}, .status = 0x1C});
    UseInterface({});
    // Starts as TRUE so that the FALSE expected below can only come from the call having written
    // it.
    BOOLEAN failed = TRUE;
    EXPECT_EQ(_ToviGetFlswFlashOperationDone(h_, &failed), 0u);
    EXPECT_EQ(failed, FALSE);

    // The erase command itself is accepted with 0. The failure is visible only through the flag of
    // the following query, whose own status is still 0, so a caller must look at both.
    EXPECT_EQ(_ToviWriteFlswFlashCommand(h_, TOVI_FLSW_OPCODE_SECTOR_ERASE, 0x1000), 0u);
    EXPECT_EQ(_ToviGetFlswFlashOperationDone(h_, &failed), 0u);
    EXPECT_EQ(failed, TRUE);
}

// ---- single accesses ------------------------------------------------------------------------

TEST_F(FlswTest, SingleReadsTakeTheLowBytesOfTheWordRead) {
    const auto bytes = Pattern(4, 0x11);
    std::copy(bytes.begin(), bytes.end(), flash_->Bytes().begin() + 0x10);
    UINT8 byte = 0;
    UINT16 half = 0;
    UINT32 word = 0;
    EXPECT_EQ(ToviFlswReadFlash8(h_, 0x10, &byte), 0u);
    EXPECT_EQ(ToviFlswReadFlash16(h_, 0x10, &half), 0u);
    EXPECT_EQ(ToviFlswReadFlash32(h_, 0x10, &word), 0u);
    // The chip holds 11 12 13 14 from offset 0x10. The lowest address supplies the lowest byte, so
    // two bytes give 0x1211 and four give 0x14131211.
    EXPECT_EQ(byte, 0x11);
    EXPECT_EQ(half, 0x1211);
    EXPECT_EQ(word, 0x14131211u);
    // The counter is set to the width of the access in bytes before each command. Reads take no
    // write ownership, hence the zero below.
    EXPECT_EQ(Values(kCounter), (std::vector<UINT32>{1, 2, 4}));
    EXPECT_EQ(Values(kControl), (std::vector<UINT32>{0x10, 0x10, 0x10}));
    ExpectOwnershipReturned(0);
}

TEST_F(FlswTest, SingleWritesProgramTheChipUnderOwnership) {
    // The three addresses leave gaps after the narrower writes. Those gaps must still read 0xFF,
    // which shows that a one-byte or two-byte write programs no more than its width.
    EXPECT_EQ(ToviFlswWriteFlash8(h_, 0x200, 0xA5), 0u);
    EXPECT_EQ(ToviFlswWriteFlash16(h_, 0x204, 0x1234), 0u);
    EXPECT_EQ(ToviFlswWriteFlash32(h_, 0x208, 0x89ABCDEF), 0u);
    EXPECT_EQ(Chip(0x200, 12),
              (std::vector<UINT8>{0xA5, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xEF, 0xCD, 0xAB, 0x89}));
    EXPECT_EQ(Values(kCounter), (std::vector<UINT32>{1, 2, 4}));
    EXPECT_EQ(Values(kControl), (std::vector<UINT32>{0x01000200, 0x01000204, 0x01000208}));
    EXPECT_EQ(Values(kData), (std::vector<UINT32>{0xA5, 0x1234, 0x89ABCDEF}));
    // Each single write takes ownership once and gives it back, so three writes make three pairs.
    ExpectOwnershipReturned(3);
}

TEST_F(FlswTest, SingleAccessesOutsideTheFlashOrTooWideAnswerOne) {
    UINT32 word = 0;
    // The first byte at 0xFFFF is inside the flash but the second is not, so the whole access is
    // refused rather than shortened.
    EXPECT_EQ(_ToviFlswReadData(h_, kFlashBytes - 1, 2, &word), 1u);
    EXPECT_EQ(_ToviFlswWriteData(h_, 0xFFFFFFFF, 1, 0), 1u);  // no wrap to offset 0
    EXPECT_EQ(_ToviFlswReadData(h_, 0, 5, &word), 1u);
    EXPECT_TRUE(writes_.empty());
    // The text has no newline of its own; the system log ends each line.
    const Line beyond{kFlash, "Error: Trying to write beyond Flash Size\n"};
    // Three calls were refused but two lines appear: the width of 5 is refused silently. A read
    // beyond the end uses the same text as a write.
    EXPECT_EQ(LogLines(), (std::vector<Line>{beyond, beyond}));
    EXPECT_EQ(ToviFlswReadFlash32(bad_, 0, &word), kAdapterHandleInvalid);
    EXPECT_EQ(ToviFlswWriteFlash8(bad_, 0, 0), kAdapterHandleInvalid);
    // With this id the adapter counts as having no flash, which is answered with its own code and
    // without taking ownership.
    adapter_.FlashInfo.FlashId = 0xFFFF;
    EXPECT_EQ(ToviFlswWriteFlash8(h_, 0, 0), kFlashDoesNotExist);
    ExpectOwnershipReturned(0);
}

// The interface's answer stands whatever the ownership slots answer, and what was taken is given back.
TEST_F(FlswTest, OwnershipIsGivenBackOnEveryPath) {
    // A failed acquire does not stop the write; the byte is still programmed and the call answers
    // 0.
    acquire_.Answer(0xC86A2019);
    EXPECT_EQ(ToviFlswWriteFlash8(h_, 0x10, 0x00), 0u);
    EXPECT_EQ(Chip(0x10, 1), (std::vector<UINT8>{0x00}));
    // Nothing was held, so nothing reached the release slot.
    EXPECT_EQ(acquire_.Calls().size(), 1u);
    EXPECT_TRUE(release_.Calls().empty());
    acquire_.Answer(0);

    UseInterface({.rejectCommands = true});
    std::vector<UINT8> image(0x10, 0);
    EXPECT_EQ(ToviFlswWriteFlash32(h_, 0x20, 0), 1u);             // taken before the command
    EXPECT_EQ(ToviFlswEraseFlashRegion(h_, 0x1000, 0x1000), 1u);  // taken per chunk
    EXPECT_EQ(_ToviFlswWriteFlashData(h_, 0x20, 0x10, reinterpret_cast<UINT32*>(image.data()), nullptr), 1u);
    // One call from the first half, one from the 32-bit write and one from the erase chunk. The
    // refused burst write adds none, because it asks for ownership only after its command is
    // accepted.
    EXPECT_EQ(acquire_.Calls().size(), 1u + 2u);
    EXPECT_EQ(release_.Calls().size(), 2u);
    EXPECT_EQ(adapter_.FlashInfo.FlashWriteOwnership, FALSE);
    const auto lines = LogLines();
    // Searched for rather than compared as a whole list, since the calls above log other lines as
    // well.
    EXPECT_NE(std::find(lines.begin(), lines.end(), Line{kFlash, "Cannot erase sector 00001000\n"}), lines.end());
}

// ---- bursts ---------------------------------------------------------------------------------

TEST_F(FlswTest, TenBytesAreOneBurstAndTwoSingleBytes) {
    auto bytes = Pattern(10, 0x10);
    EXPECT_EQ(_ToviFlswWriteFlashData(h_, 0x100, 10, reinterpret_cast<UINT32*>(bytes.data()), &KeepProgress), 0u);
    // Ten bytes are two whole words sent as one burst of 8, then two leftover bytes at 0x108 and
    // 0x109 with a command each. Eleven bytes are read back below to show that the one after the
    // data stays erased.
    EXPECT_EQ(Values(kCounter), (std::vector<UINT32>{8, 1, 1}));
    EXPECT_EQ(Values(kControl), (std::vector<UINT32>{0x01000100, 0x01000108, 0x01000109}));
    EXPECT_EQ(Values(kData), (std::vector<UINT32>{0x13121110, 0x17161514, 0x18, 0x19}));
    EXPECT_EQ(Chip(0x100, 11), (std::vector<UINT8>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0xFF}));
    // The partial burst counts no full burst; the single bytes end at 100.
    EXPECT_EQ(g_progress, (std::vector<UINT32>{0, 100}));
    ExpectOwnershipReturned(3);
}

TEST_F(FlswTest, ThreeHundredWordsAreFiveBursts) {
    auto bytes = Pattern(1200, 0);
    // From an odd address: the buffer need not be word-aligned.
    std::vector<UINT8> unaligned(1201);
    std::copy(bytes.begin(), bytes.end(), unaligned.begin() + 1);
    EXPECT_EQ(_ToviFlswWriteFlashData(h_, 0x400, 1200, reinterpret_cast<UINT32*>(unaligned.data() + 1), &KeepProgress),
              0u);
    // A write burst holds at most 64 words, 256 bytes. 300 words are four full bursts and one of
    // 44 words, 176 bytes.
    EXPECT_EQ(Values(kCounter), (std::vector<UINT32>{256, 256, 256, 256, 176}));
    EXPECT_EQ(Values(kControl), (std::vector<UINT32>{0x01000400, 0x01000500, 0x01000600, 0x01000700, 0x01000800}));
    EXPECT_EQ(Values(kData).size(), 300u);
    EXPECT_EQ(Chip(0x400, 1200), bytes);
    // Only full bursts count: 64 x 100 / 300 = 21, then 42, 64 and 85. The short last burst
    // repeats 85, so a caller must not wait for 100 as the sign of completion.
    EXPECT_EQ(g_progress, (std::vector<UINT32>{21, 42, 64, 85, 85}));
    ExpectOwnershipReturned(5);
    EXPECT_EQ(LogLines().front(), (Line{kEntry, "Entering _ToviFlswWriteFlashData\n"}));
}

TEST_F(FlswTest, BurstsWithoutAProgressCallback) {
    auto bytes = Pattern(10, 0x40);
    EXPECT_EQ(_ToviFlswWriteFlashData(h_, 0x300, 10, reinterpret_cast<UINT32*>(bytes.data()), nullptr), 0u);
    // Eight bytes, not ten: burst reads take whole words only, as BurstRangeChecks shows with a
    // size of 6.
    std::vector<UINT8> back(8);
    EXPECT_EQ(_ToviFlswReadFlashData(h_, 0x300, 8, reinterpret_cast<UINT32*>(back.data()), nullptr), 0u);
    EXPECT_EQ(back, std::vector<UINT8>(bytes.begin(), bytes.begin() + 8));
}

TEST_F(FlswTest, ReadsAreBurstsOf1023Words) {
    const auto bytes = Pattern(8192, 3);
    std::copy(bytes.begin(), bytes.end(), flash_->Bytes().begin() + 0x2000);
    std::vector<UINT8> back(8192);
    EXPECT_EQ(_ToviFlswReadFlashData(h_, 0x2000, 8192, reinterpret_cast<UINT32*>(back.data()), &KeepProgress), 0u);
    EXPECT_EQ(back, bytes);
    // 4092 is the largest multiple of four within the counter's limit of 4095. 8192 bytes leave 8
    // after two full bursts, and the addresses advance by 0xFFC each time.
    EXPECT_EQ(Values(kCounter), (std::vector<UINT32>{4092, 4092, 8}));
    EXPECT_EQ(Values(kControl), (std::vector<UINT32>{0x2000, 0x2FFC, 0x3FF8}));
    // 102300 x full bursts / 2048 words.
    EXPECT_EQ(g_progress, (std::vector<UINT32>{49, 99, 99}));
    ExpectOwnershipReturned(0);
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kEntry, "Entering _ToviFlswReadFlashData\n"}}));
}

TEST_F(FlswTest, BurstRangeChecks) {
    struct Case {
        UINT32 offset;
        UINT32 size;
        bool read;
    };
    std::vector<UINT8> buffer(16);
    // The first case is not a whole number of words. The next two run 4 bytes past the end, and
    // the last two would wrap to 0x10 in 32-bit arithmetic and look valid.
    for (const Case& each : {Case{0, 6, true}, Case{kFlashBytes - 4, 8, true}, Case{kFlashBytes - 4, 8, false},
                             Case{0xFFFFFFF0, 0x20, false}, Case{0xFFFFFFF0, 0x20, true}}) {
        auto* words = reinterpret_cast<UINT32*>(buffer.data());
        const TOVI_STATUS status = each.read ? _ToviFlswReadFlashData(h_, each.offset, each.size, words, nullptr)
                                             : _ToviFlswWriteFlashData(h_, each.offset, each.size, words, nullptr);
        EXPECT_EQ(status, 1u) << each.offset << " + " << each.size;
    }
    EXPECT_TRUE(writes_.empty());
}

TEST_F(FlswTest, ImageReads) {
    const auto bytes = Pattern(kFlashBytes, 7);
    std::copy(bytes.begin(), bytes.end(), flash_->Bytes().begin());
    std::vector<UINT8> image(kFlashBytes + 4);

    UINT32 size = kFlashBytes - 4;
    // `size` goes in as the room available and comes back as the room needed. A null image with
    // too small a size gets the same answer, which lets a caller ask for the size first.
    EXPECT_EQ(_ToviFlswReadFlashImage(h_, image.data(), &size, nullptr), kNotEnoughSpace);
    EXPECT_EQ(size, kFlashBytes);
    size = 0x100;
    EXPECT_EQ(_ToviFlswReadFlashImage(h_, nullptr, &size, nullptr), kNotEnoughSpace);
    EXPECT_EQ(size, kFlashBytes);
    EXPECT_TRUE(writes_.empty());

    // The size passed in is also the length to read, so a larger buffer is refused instead of
    // being filled up to the end of the flash.
    size = kFlashBytes + 4;  // refused by the range check
    EXPECT_EQ(_ToviFlswReadFlashImage(h_, image.data(), &size, nullptr), 1u);
    size = kFlashBytes;
    EXPECT_EQ(_ToviFlswReadFlashImage(h_, image.data(), &size, nullptr), 0u);
    EXPECT_EQ(std::vector<UINT8>(image.begin(), image.begin() + kFlashBytes), bytes);
    EXPECT_EQ(LogLines().front(), (Line{kFlash, "Entering _ToviFlswReadFlashImage\n"}));
    EXPECT_EQ(_ToviFlswReadFlashImage(bad_, image.data(), &size, nullptr), kAdapterHandleInvalid);
}

// ---- regions --------------------------------------------------------------------------------

TEST_F(FlswTest, RegionErasesCoverTheWholeRegion) {
    struct Case {
        UINT32 offset;
        UINT32 size;
        std::vector<UINT32> sectors;
        size_t chunks;
    };
    // A region is widened to whole sectors: 0x1800 + 0x1000 ends at 0x2800 and so touches the
    // sectors at 0x1000 and 0x2000. `chunks` counts ownership requests, one per 16 KB started;
    // 0x5000 bytes need two.
    const std::vector<Case> cases{
        {0x1800, 0x1000, {0x02001000, 0x02002000}, 1},
        {0x1000, 0x1000, {0x02001000}, 1},
        {0x0FFF, 2, {0x02000000, 0x02001000}, 1},
        {0x0, 0x5000, {0x02000000, 0x02001000, 0x02002000, 0x02003000, 0x02004000}, 2},
        {0x2000, 0, {}, 0},
    };
    for (const Case& each : cases) {
        // Clears the writes of the case before. The ownership recorder keeps counting over the
        // cases, which is why a difference is taken for it.
        writes_.clear();
        const size_t acquiredBefore = acquire_.Calls().size();
        Program(0, kFlashBytes, 0x00);
        EXPECT_EQ(ToviFlswEraseFlashRegion(h_, each.offset, each.size), 0u);
        EXPECT_EQ(Values(kControl), each.sectors) << each.offset;
        EXPECT_EQ(acquire_.Calls().size() - acquiredBefore, each.chunks) << each.offset;
        for (UINT32 sector = 0; sector < kFlashBytes; sector += 0x1000) {
            const bool erased = std::find(each.sectors.begin(), each.sectors.end(),
                                          TOVI_FLSW_OPCODE_SECTOR_ERASE | sector) != each.sectors.end();
            // Each sector is compared in full, so an erase that spills into a neighbour fails just
            // as one that misses a sector does.
            EXPECT_EQ(Chip(sector, 0x1000), std::vector<UINT8>(0x1000, erased ? 0xFF : 0x00)) << sector;
        }
    }
    EXPECT_EQ(adapter_.FlashInfo.FlashWriteOwnership, FALSE);
    EXPECT_EQ(release_.Calls().size(), acquire_.Calls().size());
}

TEST_F(FlswTest, ChunksOfSixteenKilobytesWaitTenMillisecondsBetween) {
    std::vector<uint64_t> taken;
    // Ownership is requested at the start of each chunk, so the virtual time of the two requests
    // measures one chunk and the pause after it.
    acquire_.OnCall([&](TOVI_ADAPTER_HANDLE, BOOLEAN) {
        taken.push_back(sim::Current().Clock().MonotonicNs());
        return TOVI_SUCCESS;
    });
    EXPECT_EQ(ToviFlswEraseFlashRegion(h_, 0, 0x5000), 0u);
    ASSERT_EQ(taken.size(), 2u);
    // Four sectors of the interface's 50 ms, then the pause.
    const uint64_t between = taken[1] - taken[0];
    // 4 x 50 ms + 10 ms = 210 ms. The upper bound leaves less than a millisecond for polling.
    EXPECT_GE(between, 210'000'000u);
    EXPECT_LT(between, 211'000'000u);
}

TEST_F(FlswTest, RegionErasesBeyondTheFlashAnswerOne) {
    // 0xF800 + 0x1000 = 0x10800, past the end by half a sector. The entry line is logged before
    // the check, so refused calls log two lines each.
    EXPECT_EQ(ToviFlswEraseFlashRegion(h_, 0xF800, 0x1000), 1u);
    EXPECT_EQ(ToviFlswEraseFlashRegion(h_, 0xFFFFF000, 0x2000), 1u);  // no wrap to 0x1000
    EXPECT_TRUE(writes_.empty());
    EXPECT_EQ(LogLines(),
              (std::vector<Line>{
                  {kEntry, "Entering ToviFlswEraseFlashRegion\n"},
                  {kFlash, "Region offset: 0000f800 + Region Size: 00001000 exceeded FlashSize: 00010000\n"},
                  {kEntry, "Entering ToviFlswEraseFlashRegion\n"},
                  {kFlash, "Region offset: fffff000 + Region Size: 00002000 exceeded FlashSize: 00010000\n"}}));
    ExpectOwnershipReturned(0);
}

// A region that does not start on a sector: its last sector is erased before it is programmed.
TEST_F(FlswTest, ARegionWriteErasesThenProgramsTheRegion) {
    Program(0, kFlashBytes, 0x00);
    auto image = Pattern(0x1000, 0x5A);
    // The data covers 0x1800 to 0x27FF, but the erase covers 0x1000 to 0x2FFF. What stood in the
    // rest of those two sectors is lost, so a caller that needs it has to save it first.
    EXPECT_EQ(_ToviFlswWriteFlashRegion(h_, image.data(), 0x1000, 0x1800, &KeepProgress), 0u);
    EXPECT_EQ(Chip(0x1800, 0x1000), image);
    EXPECT_EQ(Chip(0x1000, 0x800), std::vector<UINT8>(0x800, 0xFF));
    EXPECT_EQ(Chip(0x2800, 0x800), std::vector<UINT8>(0x800, 0xFF));
    EXPECT_EQ(Chip(0x0FFF, 1), std::vector<UINT8>{0x00});
    EXPECT_EQ(Chip(0x3000, 1), std::vector<UINT8>{0x00});
    // 0x1000 bytes are 16 full bursts of 64 words: 6400 / 1024 = 6, up to 100 at the last. One
    // erase chunk and 16 bursts give the 17 ownership pairs.
    EXPECT_EQ(g_progress, (std::vector<UINT32>{6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100}));
    ExpectOwnershipReturned(1 + 16);
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Line{kEntry, "Entering _ToviFlswWriteFlashRegion\n"}));
    EXPECT_EQ(lines[1], (Line{kEntry, "Entering ToviFlswEraseFlashRegion\n"}));
}

TEST_F(FlswTest, RegionWritesThatCannotStart) {
    auto image = Pattern(0x100, 1);
    const Line doesNotFit{kRegion, "Flash image doesn't fit flash device\n"};
    struct Case {
        UINT8* image;
        UINT32 size;
        UINT32 offset;
    };
    // Null data, an empty image, one byte too many, and an offset whose end wraps to 0x80 share
    // one answer and one log line.
    for (const Case& each : {Case{nullptr, 0x100, 0}, Case{image.data(), 0, 0},
                             Case{image.data(), 0x100, kFlashBytes - 0xFF}, Case{image.data(), 0x100, 0xFFFFFF80}}) {
        SystemLog().clear();
        EXPECT_EQ(_ToviFlswWriteFlashRegion(h_, each.image, each.size, each.offset, nullptr), kFlashImageBad);
        EXPECT_EQ(LogLines(), (std::vector<Line>{{kEntry, "Entering _ToviFlswWriteFlashRegion\n"}, doesNotFit}));
    }

    SystemLog().clear();
    {
        // The region write erases through the adapter's slot, not by a direct call, and hands the
        // slot's status back unchanged.
        SlotRecorder<&Table::ToviFuncEraseFlashRegion> erase(h_, kEraseFailed);
        EXPECT_EQ(_ToviFlswWriteFlashRegion(h_, image.data(), 0x100, 0x1000, nullptr), kEraseFailed);
        EXPECT_EQ(erase.Calls().size(), 1u);
    }
    EXPECT_EQ(LogLines().back(), (Line{kRegion, "Flash region cannot be erased\n"}));

    SystemLog().clear();
    UseInterface({.rejectCommands = true});
    // The erase is answered with 0 without reaching the interface, so the refused command has to
    // be the first burst of the write.
    SlotRecorder<&Table::ToviFuncEraseFlashRegion> erase(h_, 0);
    EXPECT_EQ(_ToviFlswWriteFlashRegion(h_, image.data(), 0x100, 0x1000, nullptr), 1u);
    EXPECT_EQ(LogLines().back(), (Line{kRegion, "Flash region cannot be written\n"}));

    SystemLog().clear();
    adapter_.FlashInfo.FlashId = 0xFFFF;
    EXPECT_EQ(_ToviFlswWriteFlashRegion(h_, image.data(), 0x100, 0x1000, nullptr), kFlashDoesNotExist);
    EXPECT_EQ(LogLines().back(), (Line{kRegion, "Flash size cannot be defined\n"}));
    EXPECT_EQ(Values(kControl), (std::vector<UINT32>{0x01001000}));  // only the rejected burst command
}

TEST_F(FlswTest, TheInterfaceNeedsNoWriteEnable) {
    EXPECT_EQ(_ToviFlswFlashWriteEnable(h_), 0u);
    // Even an invalid handle is answered with 0: the call has nothing to do and does not look at
    // the handle.
    EXPECT_EQ(_ToviFlswFlashWriteDisable(bad_), 0u);
    EXPECT_TRUE(writes_.empty());
}

}  // namespace
