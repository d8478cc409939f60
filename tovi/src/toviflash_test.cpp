/*
 * Checks how a flash chip is identified, how its status register is written and how its size and
 * table row are found. The serial tests put a simulated chip on the adapter's pins, call the
 * driver and compare the recorded frames, in order, with the expected ones. The counted enable and
 * disable calls show which frames lie between them, and the virtual clock shows the waits. The
 * parallel test instead routes the adapter's byte access functions to a simulated part. Since the
 * frame record builds up, tests with several runs clear it before each new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "simulator/adapters/parts/sim_parallel_flash_part.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/toviflash.h"
#include "tovi/src/toviflash_serial_test_support.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using toviflash_test::Frame;

// The simulated chip's real size, which often differs from the size a test expects. The driver
// goes by the identifier: a chip of this size answering 0x202011 is reported as 0x20000.
constexpr uint64_t kChipSize = 0x100000;
const TOVI_STATUS kFlashAbsent = ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);

// The expected identification frames, in the order the driver tries them. Their data is empty
// because Frames() drops the bytes of commands that answer.
const Frame kJedec{0x9F, "", {}};
const Frame kLegacy90{0x90, "0x000000", {}};
const Frame kLegacyAB{0xAB, "0x000000", {}};
const Frame kLegacy15{0x15, "", {}};

class FlashIdentificationTest : public toviflash_test::SerialPinsTest {};

TEST_F(FlashIdentificationTest, JedecAnswersPickTheRowAndTheSize) {
    struct Case {
        uint32_t jedec;
        UINT16 flashId;
        const char* name;
        UINT32 size;
    };
    // In the first four rows and for 0xEF4016 the last byte is a shift count: 0x18 is 24, so the
    // size is 1 << 24. The other two differ: 0x1F6602 gives 2 << 17, and 0xEF1100 gives 0x40000
    // although its last byte is 0. The flash id is usually the upper two bytes, but 0x202011,
    // 0x202014 and 0x208015 get ids of their own.
    const Case cases[] = {
        {0x202011, 0x20FD, "Numonyx M25P10", 0x20000},       {0x202018, 0x2020, "Numonyx M25P Family", 1u << 24},
        {0x202014, 0x20FE, "Numonyx M25P", 1u << 20},        {0x208015, 0x20FB, "Numonyx M25PE16", 0x200000},
        {0xEF4016, 0xEF40, "Winbond W25Q Family", 0x400000}, {0x1F6602, 0x1F66, "Atmel 25FS Family", 2u << 17},
        {0xEF1100, 0xEF11, "Winbond W25P20", 0x40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames() reads the whole record, so without this the previous case's frame would be
        // counted again.
        sim::Current().GetRecord().Clear();
        // Cleared so that a row left by the previous case cannot satisfy the checks.
        adapter_.FlashInfo.FlashChipInfo = {};
        BuildChip(kChipSize, c.jedec);
        EXPECT_EQ(_ToviSerialGetFlashInformation(h_), 0u);
        const TOVI_FLASH_INFORMATION& flash = adapter_.FlashInfo;
        EXPECT_EQ(flash.FlashId, c.flashId);
        EXPECT_EQ(flash.ActualFlashSize, c.size);
        EXPECT_EQ(flash.FlashChipInfo.FlashId, c.flashId);
        EXPECT_EQ(flash.FlashChipInfo.FlashSize, c.size);
        EXPECT_STREQ(flash.FlashChipInfo.StringName, c.name);
        EXPECT_EQ(flash.SerialFlash, TRUE);
        // One frame only: once the JEDEC answer is known, no legacy command follows, and these
        // chips get no status write.
        EXPECT_EQ(Frames(), std::vector<Frame>{kJedec});
    }
}

TEST_F(FlashIdentificationTest, AnAbsentChipTriesEveryCommandAndEndsGeneric) {
    Build({});
    // Starts from an id that is not the generic one, so the check below proves that a failed
    // identification overwrites it.
    adapter_.FlashInfo.FlashChipInfo.FlashId = 0x1234;
    EXPECT_EQ(_ToviSerialGetFlashInformation(h_), kFlashAbsent);
    EXPECT_EQ(adapter_.FlashInfo.FlashId, TOVI_GENERIC_FLASH_ID);
    EXPECT_EQ(adapter_.FlashInfo.FlashChipInfo.FlashId, TOVI_GENERIC_FLASH_ID);
    EXPECT_EQ(Frames(), (std::vector<Frame>{kJedec, kLegacy90, kLegacyAB, kLegacy15}));

    // All ones: capacity 0xFF, a size no 32-bit shift gives.
    UINT32 size = 1;
    UINT16 id = 0;
    TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
    // The size goes in as 1 and must come back as 0, so a failure also writes its outputs: no
    // size, the generic id and the table's first row.
    EXPECT_EQ(_ToviSerialGetFlashIdAndSizeJedec(h_, &size, &id, &row), FALSE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(id, TOVI_GENERIC_FLASH_ID);
    EXPECT_EQ(row, &Global_FlashChipTable[0]);
}

TEST_F(FlashIdentificationTest, LegacyCommandsStopAtTheFirstKnownAnswerInsideOneBracket) {
    // The chip answers 0xAB alone, so 0x9F and 0x90 find nothing and 0x15 must never be sent.
    Build({.chip = sim::FlashComponent{.size = kChipSize, .jedecId = 0x1F6000}, .identifies = {0xAB}});
    UINT32 size = 0;
    UINT16 id = 0;
    TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
    EXPECT_EQ(_ToviSerialGetFlashIdAndSizeLegacy(h_, &size, &id, &row), TRUE);
    EXPECT_EQ(id, 0x1F60);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_STREQ(row->StringName, "Atmel 25F1024");
    EXPECT_EQ(Frames(), (std::vector<Frame>{kLegacy90, kLegacyAB}));
    ASSERT_EQ(interfaceCalls_.enables.size(), 1u);
    ASSERT_EQ(interfaceCalls_.disables.size(), 1u);
    // No frame before the enable and two before the disable: both commands share one bracket
    // instead of opening one each.
    EXPECT_EQ(interfaceCalls_.enables[0].frames, 0u);
    EXPECT_EQ(interfaceCalls_.disables[0].frames, 2u);

    // JEDEC finds nothing (0x9F reads all ones), the second legacy command the chip.
    sim::Current().GetRecord().Clear();
    EXPECT_EQ(_ToviSerialGetFlashInformation(h_), 0u);
    EXPECT_EQ(adapter_.FlashInfo.FlashId, 0x1F60);
    EXPECT_EQ(adapter_.FlashInfo.ActualFlashSize, 0x20000u);
    EXPECT_EQ(Frames(), (std::vector<Frame>{kJedec, kLegacy90, kLegacyAB}));
}

TEST_F(FlashIdentificationTest, ChipsThatNeedItAreUnprotectedInsideTheBracketThenGivenTenMilliseconds) {
    struct Case {
        uint32_t jedec;
        int64_t enableOpcode;
    };
    // The opcode sent ahead of the status write depends on the chip: 0x06 for the first, 0x50 for
    // the second.
    const Case cases[] = {{0x1F4500, 0x06}, {0xBF4100, 0x50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jedec);
        sim::Current().GetRecord().Clear();
        interfaceCalls_ = {};
        sim::SerialFlash& chip =
            Build({.chip = sim::FlashComponent{.size = kChipSize, .jedecId = c.jedec}, .status = 0x1C});
        EXPECT_EQ(_ToviSerialGetFlashInformation(h_), 0u);
        // The written 0x02 has none of the bits of the initial status 0x1C. No 0x05 frame appears,
        // so the driver waits by time and does not poll the status.
        EXPECT_EQ(Frames(), (std::vector<Frame>{kJedec, {c.enableOpcode, "", {}}, {0x01, "", {0x02}}}));
        // The identification's bracket, then the unprotect's around the two status frames.
        ASSERT_EQ(interfaceCalls_.enables.size(), 2u);
        ASSERT_EQ(interfaceCalls_.disables.size(), 2u);
        EXPECT_EQ(interfaceCalls_.enables[1].frames, 1u);
        EXPECT_EQ(interfaceCalls_.disables[1].frames, 3u);
        // The wait comes after the disable, so the interface is already released while the chip
        // finishes its write.
        EXPECT_EQ(sim::Current().Clock().MonotonicNs() - interfaceCalls_.disables[1].timeNs, 10'000'000u);
        EXPECT_EQ(chip.Status() & sim::SerialFlash::kStatusProtection, 0);
        EXPECT_FALSE(chip.Busy());
    }
}

TEST_F(FlashIdentificationTest, StatusWriteProtectsWithItsOwnByteAndRefusesABadHandle) {
    BuildChip(kChipSize, 0xEF4016);
    ToviEnableDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT);
    EXPECT_EQ(_ToviSerialFlashWriteStatusRegister(h_, FALSE), 0u);
    EXPECT_EQ(Frames(), (std::vector<Frame>{{0x06, "", {}}, {0x01, "", {0xBE}}}));
    // The bad handle is refused before any frame is sent, yet the entry line is logged for this
    // call too. That is why two lines but only two frames, both from the first call, are expected.
    EXPECT_EQ(_ToviSerialFlashWriteStatusRegister(bad_, TRUE), ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE));
    const tovi_api_test::Line entry{TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT,
                                    "Entering _ToviSerialFlashWriteStatusRegister - writing status register\n"};
    EXPECT_EQ(LogLines(), (std::vector<tovi_api_test::Line>{entry, entry}));
    EXPECT_EQ(Frames().size(), 2u);
}

TEST_F(FlashIdentificationTest, PopulateNeedsAHandleAndARow) {
    EXPECT_EQ(_ToviSerialPopulateFlashInformation(nullptr, &adapter_.FlashInfo.FlashChipInfo, 0),
              TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviSerialPopulateFlashInformation(h_, nullptr, 0), TOVI_INVALID_PARAMETER);
}

TEST_F(FlashIdentificationTest, ParallelPartsAnswerTheUnlockedIdentifyCommand) {
    sim::ParallelFlashPart part(0x20000, 0xBFD5);
    using Table = TOVI_NDI_FUNCTION_TABLE;
    tovi_test_module::SlotRecorder<&Table::ToviFuncWriteFlash8> write(h_, 0);
    tovi_test_module::SlotRecorder<&Table::ToviFuncReadFlash8> read(h_, 0);
    tovi_test_module::SlotRecorder<&Table::ToviFuncFlashWriteEnable> enable(h_, 0);
    tovi_test_module::SlotRecorder<&Table::ToviFuncFlashWriteDisable> disable(h_, 0);
    // Forwards each write to the part so that it follows the command sequence, while the recorder
    // keeps the arguments for the checks below.
    write.OnCall([&](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT8 value) -> TOVI_STATUS {
        part.Write(offset, 1, value);
        return 0;
    });
    read.OnCall([&](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT8* value) -> TOVI_STATUS {
        *value = static_cast<UINT8>(part.Read(offset, 1));
        return 0;
    });
    const uint64_t start = sim::Current().Clock().MonotonicNs();

    UINT32 size = 0;
    UINT16 id = 0;
    EXPECT_EQ(_ToviGetFlashIdAndSize(h_, &size, &id), 0u);
    EXPECT_EQ(id, 0xBFD5);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_FALSE(part.Identifying());
    std::vector<std::pair<UINT32, UINT8>> writes;
    // Element 0 of a recorded call is the handle, 1 the offset and 2 the value.
    for (const auto& call : write.Calls()) writes.emplace_back(std::get<1>(call), std::get<2>(call));
    // Three writes enter identify mode, ending in 0x90, and three leave it, ending in 0xF0.
    // Without the second group the part would go on answering identifiers instead of its contents.
    EXPECT_EQ(writes,
              (std::vector<std::pair<UINT32, UINT8>>{
                  {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xF0}}));
    ASSERT_EQ(read.Calls().size(), 2u);
    EXPECT_EQ(std::get<1>(read.Calls()[0]), 0u);
    EXPECT_EQ(std::get<1>(read.Calls()[1]), 1u);
    EXPECT_EQ(enable.Calls().size(), 1u);
    EXPECT_EQ(disable.Calls().size(), 1u);
    EXPECT_EQ(sim::Current().Clock().MonotonicNs() - start, 20'000u);

    ToviEnableDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT);
    EXPECT_EQ(_ToviGetFlashIdAndSize(h_, nullptr, &id), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviGetFlashIdAndSize(h_, &size, nullptr), TOVI_INVALID_PARAMETER);
    // Still the six writes of the first call: null outputs are refused before the part is touched,
    // though after the entry line is logged.
    EXPECT_EQ(write.Calls().size(), 6u);
    const tovi_api_test::Line entry{TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT,
                                    "Entering _ToviGetFlashIdAndSize - Issuing Parallel Flash ID Command\n"};
    EXPECT_EQ(LogLines(), (std::vector<tovi_api_test::Line>{entry, entry}));
}

TEST_F(FlashIdentificationTest, UnknownParallelIdentifiersHaveNoSize) {
    ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
    EXPECT_EQ(_ToviGetFlashSizeById(TOVI_MAKER_PARALLEL_FLASH_256K), 0x40000u);
    EXPECT_EQ(_ToviGetFlashSizeById(0x1234), 0u);
    // Only the unknown id logs a line; the successful lookup before it stays silent.
    EXPECT_EQ(LogLines(), (std::vector<tovi_api_test::Line>{{TOVI_DEBUG_FLASH, "Flash ID 0x1234 not recognized\n"}}));
}

TEST_F(FlashIdentificationTest, ChipLookupFallsBackToTheGenericRow) {
    struct Case {
        UINT16 asked;
        BOOLEAN found;
        UINT16 flashId;
        size_t row;
    };
    const Case cases[] = {{0xBF86, TRUE, 0xBF86, 42}, {0xFAFA, TRUE, 0xFAFA, 54}, {0x1234, FALSE, 0xFDFD, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        UINT16 id = c.asked;
        TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
        // The id is both input and output. For 0x1234 the call returns FALSE but rewrites the id
        // to 0xFDFD and points at row 0, so the caller has a row either way.
        EXPECT_EQ(_ToviGetFlashChipInformationById(&id, &row), c.found);
        EXPECT_EQ(id, c.flashId);
        EXPECT_EQ(row, &Global_FlashChipTable[c.row]);
    }
}

}  // namespace
