// Flash image writing by method, erase and verification, and byte access to a mapped flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/parts/sim_parallel_flash_part.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/toviflash.h"
#include "tovi/src/toviflash_serial_test_support.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::Line;
using tovi_test_module::SlotRecorder;
using toviflash_test::Address;
using toviflash_test::Frame;
using Table = TOVI_NDI_FUNCTION_TABLE;

// Drives the flash routines through simulated hardware and compares what they send, read, answer
// and log with exact expectations. Fixtures set up an adapter's flash fields and fill its function
// slots. Parallel parts sit behind recording slot handlers, a serial chip behind simulated pins,
// and shared images meet handlers that only record. A whole-image write reaches the erase slot
// first and the writer chosen by chip identifier after it, so both phases show up in the same
// recorded sequence. Progress percentages go to one global list, which the fixtures or tests clear
// before use.
const TOVI_STATUS kHandleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
const TOVI_STATUS kNotImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
const TOVI_STATUS kTimeout = ToviMakeCode(TOVI_ERR_TIMEOUT);
const TOVI_STATUS kBadIndex = ToviMakeCode(TOVI_ERR_FLASH_BAD_INDEX);
const TOVI_STATUS kBadImage = ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
const TOVI_STATUS kWriteFailed = ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
const TOVI_STATUS kTooSmall = ToviMakeCode(TOVI_ERR_FLASH_TOO_SMALL);
const TOVI_STATUS kIdUnknown = ToviMakeCode(TOVI_ERR_FLASH_ID_UNKNOWN);
const TOVI_STATUS kIoFailure = ToviMakeCode(TOVI_ERR_IO_FAILURE);
const TOVI_STATUS kBadEeprom = ToviMakeCode(TOVI_ERR_EEPROM_BAD_IMAGE);

// What the progress callbacks were given, in order.
std::vector<UINT32> g_progress;
// The progress callback is a plain function pointer that carries no context, which is why the
// percentages land in a global instead of a fixture member.
void KeepProgress(UINT32 percent) {
    g_progress.push_back(percent);
}

// Each byte is the seed plus seven times its index, cut to eight bits: Pattern(3, 0x51) gives
// 0x51, 0x58, 0x5F. Seven is odd, so the values repeat only after 256 bytes, and a byte written to
// a neighbouring offset shows up as a difference. A long pattern therefore also contains 0xFF, the
// value of an erased byte.
std::vector<UINT8> Pattern(size_t size, UINT8 seed) {
    std::vector<UINT8> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<UINT8>(seed + i * 7);
    return bytes;
}

// ---- methods by chip ------------------------------------------------------------------------

TEST(FlashWriteMethods, EachIdentifierHasOneMethodAndPagePartsTheirPageSize) {
    // Catches an identifier listed twice: insert reports false on the second row. A duplicate
    // would leave the later row unreachable by a lookup that stops at the first match.
    std::set<UINT16> seen;
    for (const TOVI_FLASH_WRITE_METHOD_ROW& row : Global_FlashWriteMethods) {
        EXPECT_TRUE(seen.insert(row.FlashId).second) << std::hex << row.FlashId;
        // Compares addresses, not contents, so the lookup has to hand out the table's own row.
        EXPECT_EQ(_ToviGetFlashWriteMethod(row.FlashId), &row);
        if (row.Method == TOVI_FLASH_WRITE_PAGE) {
            EXPECT_TRUE(row.PageSize == 64 || row.PageSize == 128 || row.PageSize == 256) << std::hex << row.FlashId;
        } else {
            // The page size has a meaning for page parts only and is held at zero in the other
            // rows.
            EXPECT_EQ(row.PageSize, 0u) << std::hex << row.FlashId;
        }
        // The verified serial method is not something a row may name; identifiers without a row
        // are the ones written as serial flashes, as the null lookups at the end of this test
        // show.
        EXPECT_NE(row.Method, TOVI_FLASH_WRITE_VERIFIED_SERIAL);
    }
    struct Case {
        UINT16 id;
        TOVI_FLASH_WRITE_METHOD method;
        UINT32 pageSize;
    };
    // A sample with fixed answers for each method. The loop over the table checks only that rows
    // are consistent, so a row given the wrong method would pass there and fail here.
    constexpr Case kCases[] = {
        {0x012A, TOVI_FLASH_WRITE_NON_POLLING, 0}, {0x5AB0, TOVI_FLASH_WRITE_NON_POLLING, 0},
        {0x5AB1, TOVI_FLASH_WRITE_NON_POLLING, 0}, {0x31BD, TOVI_FLASH_WRITE_NON_POLLING, 0},
        {0x1F03, TOVI_FLASH_WRITE_POLLING, 0},     {0xBFD5, TOVI_FLASH_WRITE_POLLING, 0},
        {0x2027, TOVI_FLASH_WRITE_POLLING, 0},     {0x1FBA, TOVI_FLASH_WRITE_PAGE, 256},
        {0x1FDC, TOVI_FLASH_WRITE_PAGE, 64},       {0x1F35, TOVI_FLASH_WRITE_PAGE, 128},
        {0xBF3D, TOVI_FLASH_WRITE_PAGE, 128},
    };
    for (const Case& c : kCases) {
        const TOVI_FLASH_WRITE_METHOD_ROW* row = _ToviGetFlashWriteMethod(c.id);
        ASSERT_NE(row, nullptr) << std::hex << c.id;
        EXPECT_EQ(row->Method, c.method) << std::hex << c.id;
        EXPECT_EQ(row->PageSize, c.pageSize) << std::hex << c.id;
    }
    // Serial chips and the generic row are written as serial flashes.
    for (const UINT16 id : {UINT16{0xEF40}, UINT16{0xFDFD}, UINT16{0x1F44}})
        EXPECT_EQ(_ToviGetFlashWriteMethod(id), nullptr);
}

// ---- memory-mapped access -------------------------------------------------------------------

class MappedFlashTest : public tovi_api_test::LiveAdapterTest {
protected:
    // Byte i of the flash holds 0x10 + i, so a value read tells which offset it came from. The
    // mapped address points straight into flash_, which lets the tests see writes without reading
    // them back through the module.
    MappedFlashTest() {
        tovi_test::EnterMappingMode(machine_);
        std::iota(flash_.begin(), flash_.end(), UINT8{0x10});
        adapter_.FlashInfo.FlashId = 0xBFD5;
        adapter_.FlashInfo.UsableFlashSize = kSize;
        adapter_.FlashInfo.MappedFlashAddress = flash_.data();
    }
    static constexpr UINT32 kSize = 16;
    std::array<UINT8, kSize> flash_{};
};

TEST_F(MappedFlashTest, ReadsAndWritesOnlyWhollyWithinTheFlash) {
    struct Case {
        unsigned width;
        UINT32 index;
        TOVI_STATUS status;
    };
    // An access is accepted when index plus width is at most 16. Four bytes at 12 cover 12 to 15
    // and fit, at 13 they would reach 16. Index 0xFFFFFFFF guards against wrapping: in 32 bits
    // 0xFFFFFFFF + 4 is 3, which would look like a place inside the flash.
    constexpr Case kCases[] = {
        {1, 0, 0},  {1, 15, 0}, {1, 16, 1}, {2, 14, 0},         {2, 15, 1},
        {4, 12, 0}, {4, 13, 1}, {4, 15, 1}, {4, 0xFFFFFFFF, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "@" << c.index);
        // Restores the contents, since an accepted write in the previous case has changed flash_
        // and the expected value is computed from the index alone.
        std::iota(flash_.begin(), flash_.end(), UINT8{0x10});
        UINT32 read = 0xEEEEEEEE;
        UINT8 read8 = 0;
        UINT16 read16 = 0;
        TOVI_STATUS status = 0;
        if (c.width == 1) status = ToviMemReadFlash8(h_, c.index, &read8);
        if (c.width == 2) status = ToviMemReadFlash16(h_, c.index, &read16);
        if (c.width == 4) status = ToviMemReadFlash32(h_, c.index, &read);
        EXPECT_EQ(status, c.status);
        if (c.status == 0) {
            UINT32 expected = 0;
            // Builds the little-endian value from the known contents. Two bytes at index 14 are
            // 0x1E and 0x1F, so the read has to give 0x1F1E.
            for (unsigned byte = 0; byte < c.width; ++byte) expected |= UINT32(0x10 + c.index + byte) << (8 * byte);
            const UINT32 got = c.width == 1 ? read8 : c.width == 2 ? read16 : read;
            EXPECT_EQ(got, expected);
        }

        // The copy is the expectation for a refused write: no byte may change, not even those of a
        // wide write that would still have fitted.
        const std::array<UINT8, kSize> before = flash_;
        const uint64_t startNs = machine_.Clock().MonotonicNs();
        if (c.width == 1) status = ToviMemWriteFlash8(h_, c.index, 0xA1);
        if (c.width == 2) status = ToviMemWriteFlash16(h_, c.index, 0xB2A1);
        if (c.width == 4) status = ToviMemWriteFlash32(h_, c.index, 0xD4C3B2A1);
        EXPECT_EQ(status, c.status);
        std::array<UINT8, kSize> expected = before;
        if (c.status == 0) {
            constexpr UINT8 kWritten[] = {0xA1, 0xB2, 0xC3, 0xD4};
            // The low byte of the value goes to the lowest offset, so 0xB2A1 at index 14 leaves
            // 0xA1 at 14 and 0xB2 at 15, and the other fourteen bytes keep their value.
            std::copy_n(kWritten, c.width, expected.begin() + c.index);
            // An accepted write has to let at least 2000 ns pass on the simulated clock before it
            // returns. Refused writes are not held to this.
            EXPECT_GE(machine_.Clock().MonotonicNs() - startNs, 2000u);
        }
        EXPECT_EQ(flash_, expected);
    }
}

TEST_F(MappedFlashTest, RefusesWithoutMappingOutputOrLiveHandle) {
    UINT32 value = 0;
    UINT8 byte = 0;
    // A missing output pointer, a missing mapping and an index out of range share the plain answer
    // 1, while a dead handle has a status of its own.
    EXPECT_EQ(ToviMemReadFlash32(h_, 0, nullptr), 1u);
    EXPECT_EQ(ToviMemReadFlash8(bad_, 0, &byte), kHandleInvalid);
    EXPECT_EQ(ToviMemWriteFlash8(bad_, 0, 1), kHandleInvalid);
    adapter_.FlashInfo.MappedFlashAddress = nullptr;
    EXPECT_EQ(ToviMemReadFlash32(h_, 0, &value), 1u);
    EXPECT_EQ(ToviMemWriteFlash16(h_, 0, 1), 1u);
    // A flash marked absent has no size to lie within.
    adapter_.FlashInfo.MappedFlashAddress = flash_.data();
    adapter_.FlashInfo.FlashId = 0xFFFF;
    EXPECT_EQ(ToviMemReadFlash8(h_, 0, &byte), 1u);
}

TEST(GenericEraseFlashRegion, AlwaysTimesOut) {
    // The answer is the same even for a null handle and an empty region, so a caller gets a
    // timeout status and not a handle error. The literal pins the numeric value that ToviMakeCode
    // yields for kTimeout.
    EXPECT_EQ(_ToviGenericEraseFlashRegion(nullptr, 0, 0), 0xC86A0004u);
    EXPECT_EQ(ToviGetStatusCodeDescription(kTimeout), std::string("Timeout Error"));
}

// ---- a parallel part behind slots 111 and 118 -----------------------------------------------

struct FlashWrite {
    UINT32 offset;
    UINT8 value;
    // Lets whole vectors of writes be compared with EXPECT_EQ; the stream operator below makes a
    // mismatch print as offset and value.
    friend bool operator==(const FlashWrite&, const FlashWrite&) = default;
    friend std::ostream& operator<<(std::ostream& out, const FlashWrite& w) {
        return out << std::hex << "{0x" << w.offset << ", 0x" << int(w.value) << "}";
    }
};

// Connects the byte slots to a simulated parallel part and records the calls on the way. The
// handlers use part_ when they are called, not when they are installed, so a test may swap in
// another part midway. Part has to be called before anything reads or writes, because part_ starts
// out null and the adapter has no matching identifier or size yet.
class ParallelImageTest : public tovi_api_test::LiveAdapterTest {
protected:
    ParallelImageTest() {
        g_progress.clear();
        ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
        read_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT8* value) {
            // Counted before the failure check, so a read that is made to fail still shows up in
            // readsAt_.
            ++readsAt_[offset];
            // An empty optional equals no offset, so nothing fails until a test sets failReadAt_.
            // The other return spells out TOVI_STATUS{0} because both returns of the lambda must
            // have the same type.
            if (failReadAt_ == offset) return kWriteFailed;
            *value = static_cast<UINT8>(part_->Read(offset, 1));
            return TOVI_STATUS{0};
        });
        write_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT8 value) {
            part_->Write(offset, 1, value);
            return TOVI_STATUS{0};
        });
        // The erase slot runs the real generic erase, so a whole-image write goes through it as on
        // a module. As it is a recorder, a test can count the erases or replace them with a
        // failing answer.
        erase_.OnCall([](TOVI_ADAPTER_HANDLE handle) { return ToviGenericEraseFlashImage(handle); });
    }

    sim::ParallelFlashPart& Part(uint64_t size, UINT16 id) { return Part({.size = size, .id = id}); }
    sim::ParallelFlashPart& Part(sim::ParallelFlashOptions options) {
        // Taken before the options are moved into the part, since both flash sizes below are still
        // needed afterwards.
        const uint64_t size = options.size;
        adapter_.FlashInfo.FlashId = options.id;
        part_ = std::make_shared<sim::ParallelFlashPart>(std::move(options));
        adapter_.FlashInfo.UsableFlashSize = static_cast<UINT32>(size);
        adapter_.FlashInfo.ActualFlashSize = static_cast<UINT32>(size);
        // The reference points into the object held by part_. A later call of Part replaces that
        // object, so an earlier reference must not be used after it.
        return *part_;
    }
    // Gives the offset and value of each recorded write, oldest first. Calls pile up over the
    // whole test, so writes of an erase come before those of the image that follows it.
    std::vector<FlashWrite> Writes() const {
        std::vector<FlashWrite> writes;
        for (const auto& call : write_.Calls()) writes.push_back({std::get<1>(call), std::get<2>(call)});
        return writes;
    }

    std::shared_ptr<sim::ParallelFlashPart> part_;
    // Number of reads per offset. Being an ordered map, its first and last keys are the lowest and
    // highest offsets read, and its size is the number of distinct offsets.
    std::map<UINT32, size_t> readsAt_;
    std::optional<UINT32> failReadAt_;
    SlotRecorder<&Table::ToviFuncReadFlash8> read_{h_, 0};
    SlotRecorder<&Table::ToviFuncWriteFlash8> write_{h_, 0};
    SlotRecorder<&Table::ToviFuncFlashWriteEnable> enable_{h_, 0};
    SlotRecorder<&Table::ToviFuncFlashWriteDisable> disable_{h_, 0};
    SlotRecorder<&Table::ToviFuncEraseFlashImage> erase_{h_, 0};
};

TEST_F(ParallelImageTest, WaitBit6ToggleEndsWhenTwoReadsAgreeOrAfterAThousandRounds) {
    Part({.size = 0x20000, .id = 0xBFD5, .neverSettles = true});
    EXPECT_EQ(_ToviFlashWaitBit6Toggle(h_), 0u);
    // One round is two reads of offset 0. An idle part gives the same bit 6 both times, so the
    // wait ends after the first round.
    EXPECT_EQ(readsAt_[0], 2u);

    // A program that never completes: bit 6 differs between any two reads.
    for (const FlashWrite& w : {FlashWrite{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x10, 0x00}})
        ToviWriteFlash8(h_, w.offset, w.value);
    // Makes sure the three unlock writes and the data byte really started a program; otherwise the
    // wait below would succeed for the wrong reason.
    ASSERT_TRUE(part_->Busy());
    readsAt_.clear();
    const uint64_t startNs = machine_.Clock().MonotonicNs();
    EXPECT_EQ(_ToviFlashWaitBit6Toggle(h_), kWriteFailed);
    // A thousand rounds of two reads each, after which the wait gives up with the write failure
    // status.
    EXPECT_EQ(readsAt_[0], 2000u);
    // Each round has to take at least 10,000 ns, so giving up takes at least 10 ms of simulated
    // time. This keeps the limit from being a mere count of fast reads.
    EXPECT_GE(machine_.Clock().MonotonicNs() - startNs, 1000u * 10'000);
}

TEST_F(ParallelImageTest, VerifyComparesTheWholeBufferAndNamesTheFirstDifference) {
    sim::ParallelFlashPart& part = Part(0x20000, 0xBFD5);
    const std::vector<UINT8> image = Pattern(0x1800, 3);
    part.SetBytes(0, image);
    std::vector<UINT8> buffer = image;
    UINT32 failOffset = 0xAAAA;
    EXPECT_EQ(_ToviVerifyFlash(h_, 0, buffer.data(), 0x1800, &failOffset, &KeepProgress), 0u);
    // On success the failure offset is left alone, so a caller cannot take its value as a sign of
    // success.
    EXPECT_EQ(failOffset, 0xAAAAu);
    // Progress is reported at every 1000th byte as a whole percentage of the 6144 bytes: 0, 16,
    // 32, 48, 65, 81 and 97. No closing 100 is reported by verification.
    EXPECT_EQ(g_progress, (std::vector<UINT32>{0, 1000 * 100 / 0x1800, 2000 * 100 / 0x1800, 3000 * 100 / 0x1800,
                                               4000 * 100 / 0x1800, 5000 * 100 / 0x1800, 6000 * 100 / 0x1800}));
    EXPECT_EQ(readsAt_.size(), 0x1800u);

    // Two neighbouring bytes differ, so the offset reported below tells the first difference from
    // the last one.
    buffer[0x123] ^= 1;
    buffer[0x124] ^= 1;
    EXPECT_EQ(_ToviVerifyFlash(h_, 0, buffer.data(), 0x1800, &failOffset, nullptr), 1u);
    EXPECT_EQ(failOffset, 0x123u);
    // Both the failure offset and the progress callback may be null; the difference is still
    // answered with 1.
    EXPECT_EQ(_ToviVerifyFlash(h_, 0, buffer.data(), 0x1800, nullptr, nullptr), 1u);

    failOffset = 0;
    failReadAt_ = 0x123;
    const TOVI_STATUS readFailed = ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED);
    EXPECT_EQ(readFailed, 0xC86A2011u);
    // The 0x100 bytes compared end before offset 0x123, so neither the failing read nor the
    // changed bytes are reached.
    EXPECT_EQ(_ToviVerifyFlash(h_, 0, buffer.data(), 0x100, &failOffset, nullptr), 0u);
    // The slot fails with the write failure status, but verification answers with its own read
    // failure status. Offset 0x123 also holds a differing byte, which shows that a failed read is
    // reported as such and not as a difference.
    EXPECT_EQ(_ToviVerifyFlash(h_, 0, buffer.data(), 0x1800, &failOffset, nullptr), readFailed);
    EXPECT_EQ(failOffset, 0x123u);
}

TEST_F(ParallelImageTest, VerifyWithOffsetsReadsFromTheBasePlusTheStartAndNeedsRoomForTheBuffer) {
    sim::ParallelFlashPart& part = Part(0x8000, 0x1FDC);
    const std::vector<UINT8> bytes = Pattern(0x8000, 9);
    part.SetBytes(0, bytes);
    SlotRecorder<&Table::ToviFuncGetFlashVerifyStartOffset> base(h_, 0);
    UINT32 baseOffset = 0;
    // The handler reads baseOffset at call time, so each case below sets the base just by
    // assigning the variable.
    base.OnCall([&](TOVI_ADAPTER_HANDLE, UINT32* start) {
        *start = baseOffset;
        return TOVI_STATUS{0};
    });
    struct Case {
        UINT32 base;
        UINT32 start;
        UINT32 size;
        TOVI_STATUS status;
    };
    // Base, start and size together may reach 0x8000 but not pass it. Base 0x10 and start 0x100
    // leave 0x8000 - 0x110 bytes, which is accepted; one byte more is refused. In the last case
    // 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and seem to fit.
    const Case kCases[] = {
        {0, 0, 0x8000, 0},
        {0x10, 0x100, 0x200, 0},
        {0x10, 0x100, 0x8000 - 0x110, 0},
        {0x10, 0x100, 0x8000 - 0x10F, kTooSmall},
        {0, 0, 0x8001, kTooSmall},
        {0, 0xFFFFFFFF, 2, kTooSmall},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.base << " " << c.start << " " << c.size);
        baseOffset = c.base;
        readsAt_.clear();
        // The sum is taken in 64 bits and capped at the end of the data, so the iterator stays
        // valid for the start of 0xFFFFFFFF. The resize then cuts the buffer to the size asked
        // for, or pads it with zeros.
        std::vector<UINT8> buffer(bytes.begin() + std::min<size_t>(c.base + uint64_t{c.start}, bytes.size()),
                                  bytes.end());
        buffer.resize(c.size);
        EXPECT_EQ(_ToviVerifyFlash(h_, c.start, buffer.data(), c.size, nullptr, nullptr), c.status);
        if (c.status == 0 && c.size != 0) {
            // The reads cover exactly the range from base plus start to its last byte: for base
            // 0x10, start 0x100 and size 0x200 that is 0x110 to 0x30F.
            EXPECT_EQ(readsAt_.begin()->first, c.base + c.start);
            EXPECT_EQ(readsAt_.rbegin()->first, c.base + c.start + c.size - 1);
        }
        if (c.status != 0) {
            // The size check comes before the first read, so a refused range leaves the part
            // untouched.
            EXPECT_TRUE(readsAt_.empty());
        }
    }
    // A module that cannot tell its base offset ends the verification.
    base.OnCall({});
    // With the handler removed above, the recorder gives this fixed answer. A status other than
    // not implemented is passed on to the caller.
    base.Answer(kTimeout);
    UINT8 byte = bytes[0];
    EXPECT_EQ(_ToviVerifyFlash(h_, 0, &byte, 1, nullptr, nullptr), kTimeout);
    // A module without this function is no error: the base counts as 0, so the byte at offset 0 is
    // compared and matches.
    base.Answer(kNotImplemented);
    EXPECT_EQ(_ToviVerifyFlash(h_, 0, &byte, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(_ToviVerifyFlash(bad_, 0, &byte, 1, nullptr, nullptr), kHandleInvalid);
}

using LargeFlashTest = tovi_api_test::LiveAdapterTest;

// Over 43 MB, i x 100 no longer fits 32 bits.
TEST_F(LargeFlashTest, VerifyPercentagesKeepRising) {
    // The limit is 2^32 / 100, about 42,949,672. At i = 42,950,000 a 32-bit product would wrap and
    // the percentage would drop back to 0, which the sorted check below would catch.
    constexpr UINT32 kSize = 45'000'000;
    // Static, because the read slot takes a plain function pointer and its lambda can therefore
    // capture nothing.
    static std::vector<UINT8> flash;
    flash.assign(kSize, 0x5A);
    adapter_.FlashInfo.FlashId = 0xBFD5;
    adapter_.FlashInfo.UsableFlashSize = kSize;
    adapter_.NdiFunctions.ToviFuncReadFlash8 = [](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT8* value) {
        *value = flash[offset];
        return TOVI_STATUS{0};
    };
    g_progress.clear();
    std::vector<UINT8> buffer(kSize, 0x5A);
    EXPECT_EQ(_ToviVerifyFlash(h_, 0, buffer.data(), kSize, nullptr, &KeepProgress), 0u);
    // One report for every 1000 bytes, from i = 0 to i = 44,999,000, makes 45,000 reports. The
    // last of them is 99.99 percent, cut to 99.
    ASSERT_EQ(g_progress.size(), kSize / 1000);
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
    EXPECT_EQ(g_progress.back(), 99u);
    flash = {};
}

TEST_F(ParallelImageTest, BlankFlashIsNotErasedAgain) {
    Part(0x20000, 0xBFD5);
    EXPECT_EQ(ToviGenericEraseFlashImage(h_), 0u);
    // A blank part is recognised by reading each of its bytes as 0xFF. No command is sent and
    // writing is not even enabled.
    EXPECT_TRUE(write_.Calls().empty());
    EXPECT_TRUE(enable_.Calls().empty());
    EXPECT_EQ(readsAt_.size(), 0x20000u);
    // With an invalid handle the check answers that the flash is filled, so a failed check is not
    // mistaken for a blank flash.
    EXPECT_EQ(_ToviCheckFlashFilled(bad_), TRUE);
    EXPECT_EQ(ToviGenericEraseFlashImage(bad_), kHandleInvalid);
}

TEST_F(ParallelImageTest, TenFailingErasesEndTheWriteBeforeAnyByte) {
    Part(0x20000, 0xBFD5);
    erase_.OnCall({});
    // Replaces the real erase with one that always times out. The image write calls the slot ten
    // times, answers with the erase's own status and logs one line, not one per attempt.
    erase_.Answer(kTimeout);
    std::vector<UINT8> image = Pattern(0x100, 1);
    EXPECT_EQ(ToviGenericWriteFlashImage(h_, image.data(), 0x100, &KeepProgress), kTimeout);
    EXPECT_EQ(erase_.Calls().size(), 10u);
    EXPECT_TRUE(write_.Calls().empty());
    EXPECT_TRUE(enable_.Calls().empty());
    EXPECT_EQ(LogLines(), (std::vector<Line>{{TOVI_DEBUG_FLASH, "Flash erase error\n"}}));
}

TEST_F(ParallelImageTest, WholeImageRefusesWhatTheFlashCannotHold) {
    Part(0x20000, 0xBFD5);
    std::vector<UINT8> image(0x20001, 0);
    // One byte more than the part holds. This check and the one for a missing image come before
    // the erase, so a refused call does not cost the flash its contents.
    EXPECT_EQ(ToviGenericWriteFlashImage(h_, image.data(), 0x20001, nullptr), kBadImage);
    EXPECT_EQ(ToviGenericWriteFlashImage(h_, nullptr, 0x10, nullptr), kBadImage);
    EXPECT_EQ(ToviGenericWriteFlashImage(bad_, image.data(), 0x10, nullptr), kHandleInvalid);
    EXPECT_TRUE(erase_.Calls().empty());
}

// The JEDEC unlock sequence: 0xAA to 0x5555, 0x55 to 0x2AAA, then the command to 0x5555. A command
// of 0xA0 announces a program, while 0x80 followed by a second sequence with 0x10 erases the chip.
std::vector<FlashWrite> Unlock(UINT8 command) {
    return {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, command}};
}

TEST_F(ParallelImageTest, PollingPartSkipsErasedBytesAndEndsAtAHundredPercent) {
    sim::ParallelFlashPart& part = Part(0x20000, 0xBFD5);
    std::vector<UINT8> image = Pattern(0x1000, 0x30);
    // Every third byte is made equal to an erased one. The part starts blank, so these bytes
    // already hold the right value and need no program command.
    for (size_t i = 0; i < image.size(); i += 3) image[i] = 0xFF;
    ASSERT_EQ(ToviGenericWriteFlashImage(h_, image.data(), 0x1000, &KeepProgress), 0u);
    std::vector<FlashWrite> expected;
    for (UINT32 i = 0; i < 0x1000; ++i) {
        // Goes by the value and not by the index, since the pattern yields some 0xFF bytes of its
        // own that are skipped as well.
        if (image[i] == 0xFF) continue;
        const std::vector<FlashWrite> unlock = Unlock(0xA0);
        expected.insert(expected.end(), unlock.begin(), unlock.end());
        expected.push_back({i, image[i]});
    }
    EXPECT_EQ(Writes(), expected);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), part.Bytes().begin()));
    EXPECT_TRUE(std::all_of(part.Bytes().begin() + 0x1000, part.Bytes().end(), [](UINT8 b) { return b == 0xFF; }));
    // A report at every 1024th of the 4096 bytes gives 0, 25, 50 and 75, and this writer adds a
    // closing 100.
    EXPECT_EQ(g_progress, (std::vector<UINT32>{0, 25, 50, 75, 100}));
    // Only the writer enables and disables writing here. The erase finds the part blank and
    // returns before it would do so.
    EXPECT_EQ(enable_.Calls().size(), 1u);
    EXPECT_EQ(disable_.Calls().size(), 1u);
}

TEST_F(ParallelImageTest, SixCommandEraseBlanksAFilledJedecPart) {
    sim::ParallelFlashPart& part = Part(0x20000, 0xBFD5);
    const std::vector<UINT8> data = Pattern(0x100, 1);
    // Data in the last 4 KB only, so the blank check has to look at more than the start of the
    // part to notice it.
    part.SetBytes(0x1F000, data);
    EXPECT_EQ(ToviGenericEraseFlashImage(h_), 0u);
    // Two unlock sequences of three writes make up the six commands; an erase that succeeds at
    // once sends them a single time.
    std::vector<FlashWrite> expected = Unlock(0x80);
    const std::vector<FlashWrite> second = Unlock(0x10);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Writes(), expected);
    EXPECT_TRUE(std::all_of(part.Bytes().begin(), part.Bytes().end(), [](UINT8 b) { return b == 0xFF; }));
    EXPECT_EQ(enable_.Calls().size(), 1u);
    EXPECT_EQ(disable_.Calls().size(), 1u);
}

TEST_F(ParallelImageTest, PagePartWritesSixtyFourBytePagesAndGivesUpOnAStuckByteAfterTenPasses) {
    sim::ParallelFlashPart& part = Part({.size = 0x8000, .id = 0x1FDC, .pageBytes = 64});
    std::vector<UINT8> image = Pattern(200, 0x41);
    ASSERT_EQ(ToviGenericWriteFlashImage(h_, image.data(), 200, &KeepProgress), 0u);
    std::vector<FlashWrite> expected;
    // The 200 bytes make pages at 0, 64, 128 and 192. Each is opened by one unlock sequence, and
    // the last page is loaded with just its 8 remaining bytes, without padding.
    for (UINT32 page = 0; page < 200; page += 64) {
        const std::vector<FlashWrite> unlock = Unlock(0xA0);
        expected.insert(expected.end(), unlock.begin(), unlock.end());
        for (UINT32 i = page; i < std::min<UINT32>(page + 64, 200); ++i) expected.push_back({i, image[i]});
    }
    EXPECT_EQ(Writes(), expected);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), part.Bytes().begin()));
    std::vector<uint64_t> pages;
    for (const sim::Event& event : machine_.GetRecord().OfKind("parallel_flash_command")) pages.push_back(event.value);
    EXPECT_EQ(pages, (std::vector<uint64_t>{0, 64, 128, 192}));
    // Reports are tied to byte counts far larger than this image, so only the opening 0 appears,
    // with no closing 100.
    EXPECT_EQ(g_progress, (std::vector<UINT32>{0}));

    // Byte 70 lies in the second page, 64 to 127, so the first page is written normally before the
    // writer gets stuck.
    Part({.size = 0x8000, .id = 0x1FDC, .pageBytes = 64, .stuckBytes = {70}});
    readsAt_.clear();
    write_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT8 value) {
        part_->Write(offset, 1, value);
        return TOVI_STATUS{0};
    });
    // The writer is called directly. Going through the image write would run the blank check
    // first, whose reads would be added to the counts below.
    EXPECT_EQ(_ToviPageFlashWriteImage(h_, image.data(), 200, nullptr), kWriteFailed);
    // Ten passes over the page each read it back, so byte 70 and the page's first byte are both
    // read ten times. The page at 128 is never reached.
    EXPECT_EQ(readsAt_[70], 10u);
    EXPECT_EQ(readsAt_[64], 10u);
    EXPECT_EQ(readsAt_.count(128), 0u);
}

TEST_F(ParallelImageTest, NonPollingPartProgramsAndVerifiesEachByteAfterTheTwoCommandErase) {
    sim::ParallelFlashPart& part = Part(
        {.size = 0x8000, .id = TOVI_MAKER_PARALLEL_FLASH_128K, .commands = sim::ParallelCommandSet::kProgramVerify});
    // A single zero in the last byte keeps the part from counting as blank; otherwise the erase
    // commands expected below would not be sent.
    part.SetBytes(0x7FFF, std::vector<UINT8>{0x00});
    std::vector<UINT8> image = Pattern(0x500, 0x10);
    ASSERT_EQ(ToviGenericWriteFlashImage(h_, image.data(), 0x500, &KeepProgress), 0u);
    // The erase command 0x20 is written twice. After that each of the 0x8000 bytes is checked by
    // writing 0xA0 to its own offset before it is read.
    std::vector<FlashWrite> expected{{0, 0x20}, {0, 0x20}};
    for (UINT32 i = 0; i < 0x8000; ++i) expected.push_back({i, 0xA0});
    // Every byte takes three writes: 0x40 to set up the program, the data, and 0xC0 to start the
    // verification. Erased values are not skipped here: byte 217 is 0x10 + 217 * 7 = 0x5FF, cut to
    // 0xFF, and is programmed like the others.
    for (UINT32 i = 0; i < 0x500; ++i) expected.insert(expected.end(), {{0, 0x40}, {i, image[i]}, {0, 0xC0}});
    EXPECT_EQ(Writes(), expected);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), part.Bytes().begin()));
    EXPECT_EQ(part.Bytes()[0x7FFF], 0xFF);
    // The second report comes at byte 1024 of 1280, which is 80 percent.
    EXPECT_EQ(g_progress, (std::vector<UINT32>{0, 1024 * 100 / 0x500}));
    // The erase and the writer each enable and disable writing once, so the pairs add up to two.
    EXPECT_EQ(enable_.Calls().size(), 2u);
    EXPECT_EQ(disable_.Calls().size(), 2u);
}

TEST_F(ParallelImageTest, NonPollingPartGivesUpOnAStuckByte) {
    struct Case {
        const char* what;
        TOVI_STATUS (*run)(TOVI_ADAPTER_HANDLE, UINT8*);
        TOVI_STATUS status;
        FlashWrite repeated;
        size_t times;
    };
    // Each case counts a command that marks one attempt. The erase command goes out in pairs, so
    // 20 writes are ten attempts. When programming, bytes 0 to 0x0F take one set-up each and the
    // stuck byte 0x10 takes 25, which makes 41.
    const Case kCases[] = {
        {"erase",
         [](TOVI_ADAPTER_HANDLE h, UINT8*) { return ToviGenericEraseFlashImage(h); },
         kIoFailure,
         {0, 0x20},
         20},
        {"program",
         [](TOVI_ADAPTER_HANDLE h, UINT8* image) { return _ToviNonPollingFlashWriteImage(h, image, 0x20, nullptr); },
         kWriteFailed,
         {0, 0x40},
         0x10 + 25},
    };
    std::vector<UINT8> image = Pattern(0x20, 0x01);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        sim::ParallelFlashPart& part = Part({.size = 0x8000,
                                             .id = TOVI_MAKER_PARALLEL_FLASH_256K,
                                             .commands = sim::ParallelCommandSet::kProgramVerify,
                                             .stuckBytes = {0x10}});
        // The stuck byte is set to 0x00, so the part is not blank for the erase case and cannot
        // match the pattern's 0x71 at offset 0x10 in the program case.
        part.SetBytes(0x10, std::vector<UINT8>{0x00});
        write_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT8 value) {
            part_->Write(offset, 1, value);
            return TOVI_STATUS{0};
        });
        // The recorder keeps the writes of the previous case, so the count starts from here.
        const size_t before = write_.Calls().size();
        EXPECT_EQ(c.run(h_, image.data()), c.status);
        const std::vector<FlashWrite> writes = Writes();
        EXPECT_EQ(static_cast<size_t>(
                      std::count(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end(), c.repeated)),
                  c.times);
    }
}

// ---- a serial chip on the pins, the module's slots over it ----------------------------------

TOVI_STATUS SerialWriteEnable(TOVI_ADAPTER_HANDLE handle) {
    // The slot has to answer a status, which this wrapper supplies as 0 after sending the command
    // on the pins.
    _ToviSerialFlashWriteEnable(handle);
    return 0;
}
TOVI_STATUS SerialWriteDisable(TOVI_ADAPTER_HANDLE handle) {
    _ToviSerialFlashWriteDisable(handle);
    return 0;
}

constexpr UINT32 kSerialSize = 0x10000;
// Describes the chip to the routines under test. The small sector size decides which region
// offsets are aligned and 0x20 is the erase command expected on the pins, while the strategy
// selects the page writer used when byte access through the module will not do.
constexpr TOVI_FLASH_CHIP_INFORMATION kAtmelChip{.FlashId = 0xEF40,
                                                 .SmallSectorSize = 0x1000,
                                                 .LargeSectorSize = 0x10000,
                                                 .StringName = "test chip",
                                                 .Strategy = TOVI_FLASH_ATMEL_STRATEGY,
                                                 .ChipErase = 0xC7,
                                                 .SmallSectorErase = 0x20,
                                                 .LargeSectorErase = 0xD8};

// Write enable, a frame with a command byte but neither address nor data.
const Frame kEnable{0x06, "", {}};
const Frame kDisable{0x04, "", {}};
const Frame kRead{0x03, "", {}};

// Puts the module's own serial functions into the slots, so each byte access becomes command
// frames on simulated pins. Tests compare those frames as well as the bytes that end up in the
// chip. A test has to call Chip before it expects traffic.
class SerialImageTest : public toviflash_test::SerialPinsTest {
protected:
    SerialImageTest() {
        g_progress.clear();
        ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
        TOVI_FLASH_INFORMATION& flash = adapter_.FlashInfo;
        flash.FlashId = kAtmelChip.FlashId;
        flash.FlashChipInfo = kAtmelChip;
        flash.ActualFlashSize = kSerialSize;
        flash.UsableFlashSize = kSerialSize;
        TOVI_NDI_FUNCTION_TABLE& slots = adapter_.NdiFunctions;
        slots.ToviFuncReadFlash8 = &ToviSerialReadFlash8;
        slots.ToviFuncWriteFlash8 = &ToviSerialWriteFlash8;
        slots.ToviFuncFlashWriteEnable = &SerialWriteEnable;
        slots.ToviFuncFlashWriteDisable = &SerialWriteDisable;
    }
    // Builds a 64 KB chip that can have stuck bytes or never report itself ready. Calling it again
    // gives a test a fresh chip for its next case.
    sim::SerialFlash& Chip(std::set<uint64_t> stuck = {}, bool neverReady = false) {
        return Build({.chip = sim::FlashComponent{.size = kSerialSize, .jedecId = 0xEF4010},
                      .stuckBytes = std::move(stuck),
                      .neverReady = neverReady});
    }
    // The frames from the `before`th on, without the status polls.
    static std::vector<Frame> FramesSince(size_t before) {
        // Status polls, opcode 0x05, are dropped because their number depends on how long the chip
        // stays busy, which is not part of the expected sequence.
        const std::vector<Frame> all = Frames();
        std::vector<Frame> since;
        std::copy_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), std::back_inserter(since),
                     [](const Frame& f) { return f.opcode != 0x05; });
        return since;
    }
    // The frames of one byte written through the module and read back.
    static std::vector<Frame> ByteFrames(UINT32 address, UINT8 value) {
        // Write enable goes out twice before the program command, and writing is disabled again
        // before the byte is read back for comparison.
        return {kEnable, kEnable, {0x02, Address(address), {value}}, kDisable, {0x03, Address(address), {}}};
    }
};

TEST_F(SerialImageTest, RegionAtASectorBoundaryErasesFromThereAndWritesThroughTheModule) {
    sim::SerialFlash& chip = Chip();
    std::vector<UINT8> image = Pattern(3, 0x51);
    // Offset 0x3000 is three small sectors of 0x1000, so it is aligned and one sector erase is
    // enough for three bytes.
    ASSERT_EQ(ToviGenericWriteFlashRegion(h_, image.data(), 3, 0x3000, &KeepProgress), 0u);
    std::vector<Frame> frames = Frames(false);
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[0], kEnable);
    EXPECT_EQ(frames[1], kEnable);
    EXPECT_EQ(frames[2], (Frame{0x20, Address(0x3000), {}}));
    // The dummy read of byte 0 and the enable around the writer.
    EXPECT_EQ(frames[3], (Frame{0x03, Address(0), {}}));
    // Follows the four frames checked above: two enables around the writer, five frames for each
    // of the three bytes and a closing disable, 18 frames in all.
    std::vector<Frame> expected{kEnable, kEnable};
    for (UINT32 i = 0; i < 3; ++i) {
        const std::vector<Frame> byte = ByteFrames(0x3000 + i, image[i]);
        expected.insert(expected.end(), byte.begin(), byte.end());
    }
    expected.push_back(kDisable);
    EXPECT_EQ(std::vector<Frame>(frames.begin() + 4, frames.end()), expected);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.Bytes().begin() + 0x3000));
    EXPECT_EQ(g_progress, (std::vector<UINT32>{0}));
}

TEST_F(SerialImageTest, RegionRefusalsNameTheirReason) {
    Chip();
    struct Case {
        const char* what;
        UINT32 smallSector;
        UINT32 largeSector;
        UINT32 offset;
        UINT32 size;
        TOVI_STATUS status;
        std::vector<Line> lines;
    };
    // The small sector size decides when there is one, else the large one: 0x3800 is 0x800 past a
    // 0x1000 boundary, and 0x4000 is no multiple of 0x8000. Offset 0x10001 is unaligned too but is
    // reported as out of range, so that check comes first. In the last case 0xF000 + 0x1001 passes
    // the 0x10000 bytes by one.
    const Case kCases[] = {
        {"misaligned",
         0x1000,
         0x10000,
         0x3800,
         0x10,
         kBadIndex,
         {{TOVI_DEBUG_FLASH,
           "Flash region offset does not align to Flash sector size.  Sector size = 0x1000 and "
           "requested Region Offset = 0x3800\n"}}},
        {"large sectors only",
         0,
         0x8000,
         0x4000,
         0x10,
         kBadIndex,
         {{TOVI_DEBUG_FLASH,
           "Flash region offset does not align to Flash sector size.  Sector size = 0x8000 and "
           "requested Region Offset = 0x4000\n"}}},
        {"no sector erase",
         0,
         0,
         0x1000,
         0x10,
         kBadIndex,
         {{TOVI_DEBUG_FLASH,
           "Flash sector erase not supported on this hardware.  Unable to program flash at region "
           "offset 0x1000\n"}}},
        {"beyond the flash",
         0x1000,
         0,
         kSerialSize + 1,
         0,
         kBadIndex,
         {{TOVI_DEBUG_FLASH, "Incorrect Region Offset 0x10001\n"}}},
        {"larger than the rest", 0x1000, 0, 0xF000, 0x1001, kBadImage, {}},
    };
    std::vector<UINT8> image(0x1001, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case compares the whole log, so lines of the one before must be gone.
        SystemLog().clear();
        adapter_.FlashInfo.FlashChipInfo.SmallSectorSize = c.smallSector;
        adapter_.FlashInfo.FlashChipInfo.LargeSectorSize = c.largeSector;
        EXPECT_EQ(ToviGenericWriteFlashRegion(h_, image.data(), c.size, c.offset, nullptr), c.status);
        EXPECT_EQ(LogLines(), c.lines);
    }
    // None of the refusals sent a frame, which means the checks are finished before the first
    // sector could be erased.
    EXPECT_EQ(FrameCount(), 0u);
    EXPECT_EQ(ToviGenericWriteFlashRegion(h_, nullptr, 1, 0, nullptr), kBadImage);
    EXPECT_EQ(ToviGenericWriteFlashRegion(bad_, image.data(), 1, 0, nullptr), kHandleInvalid);
    // Writing a region is available for serial flashes only. Image, size and offset are valid
    // here, so the flag alone causes the refusal.
    adapter_.FlashInfo.SerialFlash = FALSE;
    EXPECT_EQ(ToviGenericWriteFlashRegion(h_, image.data(), 1, 0, nullptr), kNotImplemented);
    EXPECT_EQ(FrameCount(), 0u);
}

TEST_F(SerialImageTest, BeyondTheUsableSizeTheChipsPageWriterTakesOver) {
    // The module now reaches only the first 0x1000 bytes while the chip holds 0x10000. An image at
    // 0x1000 therefore cannot go byte by byte through the slots.
    adapter_.FlashInfo.UsableFlashSize = 0x1000;
    const std::vector<UINT8> image = Pattern(300, 0x22);
    struct Case {
        TOVI_FLASH_WRITE_STRATEGY strategy;
        std::vector<Frame> frames;
    };
    // The 300 bytes split at the 256-byte page boundary: 256 bytes at 0x1000 and the other 44 at
    // 0x1100, each page with its own enables.
    std::vector<Frame> atmel{kEnable, kEnable, {0x02, Address(0x1000), {image.begin(), image.begin() + 256}},
                             kEnable, kEnable, {0x02, Address(0x1100), {image.begin() + 256, image.end()}}};
    std::vector<Frame> sst;
    for (UINT32 page = 0; page < 300; page += 256) {
        // This strategy sends the address only with the first byte of a page. The bytes after it
        // follow as frames of the command 0xAF and one data byte, and a write disable ends the
        // run. The second page thus has one addressed frame and 43 short ones.
        sst.insert(sst.end(), {kEnable, kEnable, {0xAF, Address(0x1000 + page), {image[page]}}});
        for (UINT32 i = page + 1; i < std::min<UINT32>(page + 256, 300); ++i) sst.push_back({0xAF, "", {image[i]}});
        sst.push_back(kDisable);
    }
    const Case kCases[] = {{TOVI_FLASH_ATMEL_STRATEGY, atmel}, {TOVI_FLASH_SST_STRATEGY, sst}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.strategy);
        interfaceCalls_ = {};
        g_progress.clear();
        sim::SerialFlash& chip = Chip();
        adapter_.FlashInfo.FlashChipInfo.Strategy = c.strategy;
        std::vector<UINT8> data = image;
        const size_t before = FrameCount();
        ASSERT_EQ(_ToviWriteFlashVerifiedImage(h_, data.data(), 300, 0x1000, &KeepProgress), 0u);
        EXPECT_EQ(FramesSince(before), c.frames);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.Bytes().begin() + 0x1000));
        EXPECT_EQ(g_progress, (std::vector<UINT32>{0}));
        // The pin interface is enabled once for the whole image and not once per page, and is
        // given back at the end.
        EXPECT_EQ(interfaceCalls_.enables.size(), 1u);
        EXPECT_EQ(interfaceCalls_.disables.size(), 1u);
    }
    adapter_.FlashInfo.FlashChipInfo.Strategy = TOVI_FLASH_DUMMY_STRATEGY;
    std::vector<UINT8> data = image;
    const size_t before = FrameCount();
    // A strategy without a page writer is refused before any frame is sent. The answer is the same
    // for a flash not marked as serial, even when the image lies within the usable size.
    EXPECT_EQ(_ToviWriteFlashVerifiedImage(h_, data.data(), 300, 0x1000, nullptr), kIdUnknown);
    EXPECT_EQ(kIdUnknown, 0x086A200Eu);
    EXPECT_EQ(FrameCount(), before);
    adapter_.FlashInfo.SerialFlash = FALSE;
    EXPECT_EQ(_ToviWriteFlashVerifiedImage(h_, data.data(), 1, 0, nullptr), kIdUnknown);
}

TEST_F(SerialImageTest, AByteThatDoesNotReadBackFallsBackToThePageWriter) {
    sim::SerialFlash& chip = Chip({0x1001});
    // The stuck byte holds 0x00 and the image wants 0x22 there, so reading it back cannot give the
    // right value.
    chip.Bytes()[0x1001] = 0x00;
    std::vector<UINT8> image{0x11, 0x22, 0x33};
    ASSERT_EQ(_ToviWriteFlashVerifiedImage(h_, image.data(), 3, 0x1000, nullptr), 0u);
    const std::vector<Frame> frames = Frames(false);
    const auto programsOf = [&](UINT32 address) {
        return std::count_if(frames.begin(), frames.end(), [&](const Frame& f) {
            // Counts programs of a single byte only, so the closing three-byte page frame at
            // 0x1000 is not taken for a second attempt at that byte.
            return f.opcode == 0x02 && f.address == Address(address) && f.data.size() == 1;
        });
    };
    EXPECT_EQ(programsOf(0x1000), 1);
    // The byte is tried 25 times before the module's path gives up. Byte 0x1002 is not attempted
    // that way.
    EXPECT_EQ(programsOf(0x1001), 25);
    // The page writer starts over with the whole image and not at the failed byte. The status
    // returned is then its own, so the call answers 0 in spite of the logged failure.
    EXPECT_EQ(frames.back(), (Frame{0x02, Address(0x1000), {0x11, 0x22, 0x33}}));
    EXPECT_EQ(LogLines(), (std::vector<Line>{{TOVI_DEBUG_FLASH,
                                              "_ToviSerialFlashUsingBarsWriteImage: Flash write failed for offset "
                                              "0x1001\n"}}));
}

TEST_F(SerialImageTest, PageWritersGiveUpOnAChipThatStaysBusy) {
    struct Case {
        decltype(&_ToviAtmelSerialFlashWriteImage) writer;
        const char* line;
    };
    const Case kCases[] = {
        {&_ToviAtmelSerialFlashWriteImage, "_ToviAtmelSerialFlashWriteImage: Flash write failed for offset 0x2000\n"},
        {&_ToviSstSerialFlashWriteImage, "_ToviSstSerialFlashWriteImage: Flash write failed for offset 0x2000\n"},
    };
    // Three pages long, so a writer that went on after the first busy page would log further
    // offsets or poll more often than expected.
    std::vector<UINT8> image = Pattern(600, 1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        SystemLog().clear();
        interfaceCalls_ = {};
        Chip({}, true);
        const size_t before = FrameCount();
        EXPECT_EQ(c.writer(h_, image.data(), 600, 0x2000, nullptr), kWriteFailed);
        EXPECT_EQ(LogLines(), (std::vector<Line>{{TOVI_DEBUG_FLASH, c.line}}));
        size_t statusReads = 0;
        const std::vector<Frame> frames = Frames();
        for (size_t i = before; i < frames.size(); ++i) statusReads += frames[i].opcode == 0x05;
        // A chip that stays busy is polled 1000 times in total, all for the first page.
        EXPECT_EQ(statusReads, 1000u);
        EXPECT_EQ(interfaceCalls_.enables.size(), 1u);
        // The interface is given back on failure as well; otherwise it would stay claimed after
        // the call.
        EXPECT_EQ(interfaceCalls_.disables.size(), 1u);
    }
    EXPECT_EQ(_ToviAtmelSerialFlashWriteImage(bad_, image.data(), 1, 0, nullptr), kHandleInvalid);
}

TEST_F(SerialImageTest, WholeImageErasesTheSectorsItNeedsAndWritesFromZero) {
    sim::SerialFlash& chip = Chip();
    // Everything is filled with zeros so that erased bytes, which read 0xFF, stand out from
    // untouched ones.
    std::fill(chip.Bytes().begin(), chip.Bytes().end(), UINT8{0});
    std::vector<UINT8> image = Pattern(0x800, 5);
    ASSERT_EQ(ToviGenericWriteFlashImage(h_, image.data(), 0x800, &KeepProgress), 0u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.Bytes().begin()));
    // The image ends at 0x800 but the erase works on a whole sector of 0x1000. The rest of that
    // sector is therefore blank, while the next sector keeps its old zeros.
    EXPECT_EQ(chip.Bytes()[0x800], 0xFF);
    EXPECT_EQ(chip.Bytes()[0x1000], 0x00);
    EXPECT_EQ(g_progress, (std::vector<UINT32>{0, 50}));
    EXPECT_EQ(Frames(false)[2], (Frame{0x20, Address(0), {}}));
    // The whole chip counts, not what the module can reach.
    adapter_.FlashInfo.UsableFlashSize = 0x100;
    // One byte more than the chip holds. The refusal has to come from the actual size, since the
    // usable size set above is far smaller than images that are still allowed.
    std::vector<UINT8> tooLarge(kSerialSize + 1, 0);
    EXPECT_EQ(ToviGenericWriteFlashImage(h_, tooLarge.data(), kSerialSize + 1, nullptr), kBadImage);
}

// ---- shared image ---------------------------------------------------------------------------

class SharedImageTest : public tovi_api_test::LiveAdapterTest {
protected:
    // Sets up an emulated EEPROM of 2048 words, which fixes the layout of a shared image: bytes 0
    // to 4095 are the first bank, 4096 to 8191 the second, and the flash part starts at 8192. The
    // three slots only note their order and keep copies of what they were given, so nothing is
    // written to a chip.
    SharedImageTest() {
        ToviEnableDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_FLASH | TOVI_DEBUG_EEPROM);
        adapter_.EepromInfo.SizeInWords = 2048;
        adapter_.EepromInfo.Type = TOVI_EEPROM_EMULATED;
        adapter_.FlashInfo.FlashId = 0xEF40;
        adapter_.FlashInfo.SerialFlash = TRUE;
        adapter_.FlashInfo.ActualFlashSize = kFlashSize;
        adapter_.FlashInfo.UsableFlashSize = kFlashSize;
        crcs_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT16* words, UINT32 count, BOOLEAN update) {
            order_.push_back("crcs");
            crcWords_ = count;
            crcUpdate_ = update;
            // Stands for the new checksums: a word in each bank and one in the flash part.
            words[0] = 0x1234;
            // Word 2049 is word 1 of the second bank, at bytes 4098 and 4099; word 4096 is the
            // first of the flash part, at byte 8192.
            words[2048 + 1] = 0x5678;
            words[4096] = 0x9ABC;
            return TOVI_STATUS{0};
        });
        region_.OnCall(
            [this](TOVI_ADAPTER_HANDLE, UINT8* image, UINT32 size, UINT32 offset, TOVI_WRITE_FLASH_CALLBACK) {
                order_.push_back("region");
                // Copied during the call, so later changes to the caller's image cannot alter what
                // the test compares.
                regionBytes_.assign(image, image + size);
                regionOffset_ = offset;
                // Read at call time, which lets a test make the region write fail just by
                // assigning the member.
                return regionAnswer_;
            });
        eeprom_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT16* words, UINT32 count, BOOLEAN, BOOLEAN, UINT16*) {
            order_.push_back("eeprom");
            eepromWords_.assign(words, words + count);
            return TOVI_STATUS{0};
        });
    }
    static constexpr UINT32 kFlashSize = 0x200000;

    std::vector<std::string> order_;
    UINT32 crcWords_ = 0;
    BOOLEAN crcUpdate_ = FALSE;
    std::vector<UINT8> regionBytes_;
    UINT32 regionOffset_ = 0;
    TOVI_STATUS regionAnswer_ = 0;
    std::vector<UINT16> eepromWords_;
    SlotRecorder<&Table::ToviFuncEvaluateManageabilityCrcs> crcs_{h_, 0};
    SlotRecorder<&Table::ToviFuncWriteFlashRegion> region_{h_, 0};
    SlotRecorder<&Table::ToviFuncWriteSharedEepromImage> eeprom_{h_, 0};
};

TEST_F(SharedImageTest, SecondBankGoesToTheEepromAsItWasAndTheFlashPartWithNewChecksums) {
    std::vector<UINT8> image = Pattern(0x100000, 0);
    // A bank counts as holding an image by its first byte. In the values used by these tests, 0x40
    // and 0x45 have 01 as their two top bits and are accepted, while 0x35 has 00 and 0x80 has 10
    // and are refused.
    image[0] = 0x35;
    image[4096] = 0x45;
    image[4097] = 0x01;
    image[4098] = 0x02;
    image[4099] = 0x03;
    image[8192] = 0x77;
    image[8193] = 0x66;
    const std::vector<UINT8> original = image;
    EXPECT_EQ(ToviGenericWriteSharedFlashImage(h_, image.data(), 0x100000, &KeepProgress), 0u);
    EXPECT_EQ(order_, (std::vector<std::string>{"crcs", "region", "eeprom"}));
    // The checksum function is given the whole image counted in words, so 0x100000 bytes become
    // 0x80000.
    EXPECT_EQ(crcWords_, 0x80000u);
    EXPECT_EQ(crcUpdate_, TRUE);
    // The EEPROM bank as the caller gave it: copied before the checksums were brought up to date.
    ASSERT_EQ(eepromWords_.size(), 2048u);
    // Bytes 0x45 and 0x01 form the little-endian word 0x0145.
    EXPECT_EQ(eepromWords_[0], 0x0145);
    // Still the caller's 0x0302, although the checksum handler wrote 0x5678 over this very word
    // before the EEPROM slot was called.
    EXPECT_EQ(eepromWords_[1], 0x0302);
    EXPECT_EQ(eepromWords_[2047], original[8190] | original[8191] << 8);
    const auto& call = eeprom_.Calls()[0];
    EXPECT_EQ(std::get<2>(call), 2048u);
    EXPECT_EQ(std::get<3>(call), FALSE);
    EXPECT_EQ(std::get<4>(call), TRUE);
    EXPECT_EQ(std::get<5>(call), nullptr);
    // The caller's image carries the new checksums.
    EXPECT_EQ(image[0], 0x34);
    EXPECT_EQ(image[1], 0x12);
    EXPECT_EQ(image[4098], 0x78);
    EXPECT_EQ(image[4099], 0x56);
    EXPECT_EQ(regionOffset_, 8192u);
    ASSERT_EQ(regionBytes_.size(), 0x100000u - 8192);
    // The flash part is passed on after the update, with the new word 0x9ABC first as 0xBC and
    // 0x9A, unlike the EEPROM bank.
    EXPECT_EQ(regionBytes_[0], 0xBC);
    EXPECT_EQ(regionBytes_[1], 0x9A);
    EXPECT_TRUE(std::equal(regionBytes_.begin() + 2, regionBytes_.end(), original.begin() + 8194));
    EXPECT_EQ(std::get<4>(region_.Calls()[0]), &KeepProgress);
    EXPECT_EQ(LogLines(), (std::vector<Line>{
                              {TOVI_DEBUG_FUNCTION_ENTRY, "Entering ToviGenericWriteSharedFlashImage. \n"},
                              {TOVI_DEBUG_FLASH, "Writing Flash portion of shared flash image.\n"},
                              {TOVI_DEBUG_FLASH | TOVI_DEBUG_EEPROM, "Writing EEPROM portion of shared flash image.\n"},
                          }));
}

TEST_F(SharedImageTest, FirstBankWinsWhenBothHoldAnImage) {
    std::vector<UINT8> image(0x100000, 0);
    image[0] = 0x40;
    image[1] = 0x0A;
    image[4096] = 0x7F;
    EXPECT_EQ(ToviGenericWriteSharedFlashImage(h_, image.data(), 0x100000, nullptr), 0u);
    ASSERT_EQ(eepromWords_.size(), 2048u);
    // From the first bank, bytes 0x40 and 0x0A; the second bank would have given 0x007F. The
    // checksum handler's 0x1234 does not appear either, because the bank was copied beforehand.
    EXPECT_EQ(eepromWords_[0], 0x0A40);
}

TEST_F(SharedImageTest, AFlashPartThatFailsIsAnsweredAndTheEepromLeftAsItWas) {
    std::vector<UINT8> image(0x100000, 0);
    image[0] = 0x40;
    regionAnswer_ = 0xC86A2011;
    EXPECT_EQ(ToviGenericWriteSharedFlashImage(h_, image.data(), 0x100000, nullptr), 0xC86A2011u);
    // The EEPROM comes last and is skipped when the region write fails, so its old contents
    // survive a flash part that could not be written.
    EXPECT_EQ(order_, (std::vector<std::string>{"crcs", "region"}));
}

TEST_F(SharedImageTest, RefusalsTouchNoSlot) {
    struct Case {
        const char* what;
        UINT32 size;
        UINT8 bank0;
        UINT8 bank1;
        TOVI_EEPROM_TYPE type;
        TOVI_STATUS status;
    };
    // The size has to lie between 0x100000 and the flash size, and the cases sit one byte outside
    // each end. The two size cases and the EEPROM type case have acceptable banks, so a bank check
    // cannot be what refuses them.
    const Case kCases[] = {
        {"neither bank", 0x100000, 0x35, 0x80, TOVI_EEPROM_EMULATED, kBadEeprom},
        {"below 1 MB", 0xFFFFF, 0x40, 0x40, TOVI_EEPROM_EMULATED, kBadImage},
        {"larger than the flash", kFlashSize + 1, 0x40, 0x40, TOVI_EEPROM_EMULATED, kBadImage},
        {"a real EEPROM", 0x100000, 0x40, 0x40, TOVI_EEPROM_SPI, kNotImplemented},
    };
    std::vector<UINT8> image(kFlashSize + 1, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        image[0] = c.bank0;
        image[4096] = c.bank1;
        adapter_.EepromInfo.Type = c.type;
        EXPECT_EQ(ToviGenericWriteSharedFlashImage(h_, image.data(), c.size, nullptr), c.status);
    }
    // The last case left the type at a real EEPROM, yet a missing image is answered with 1 and a
    // bad handle with its own status, so both are checked before the type.
    EXPECT_EQ(ToviGenericWriteSharedFlashImage(h_, nullptr, 0x100000, nullptr), 1u);
    EXPECT_EQ(ToviGenericWriteSharedFlashImage(bad_, image.data(), 0x100000, nullptr), kHandleInvalid);
    EXPECT_TRUE(order_.empty());

    // A checksum update that fails is answered before anything is written.
    adapter_.EepromInfo.Type = TOVI_EEPROM_EMULATED;
    crcs_.OnCall({});
    crcs_.Answer(kBadEeprom);
    // The banks still hold the 0x40 bytes of the last case, so this call passes the earlier checks
    // and gets as far as the checksum update.
    EXPECT_EQ(ToviGenericWriteSharedFlashImage(h_, image.data(), 0x100000, nullptr), kBadEeprom);
    EXPECT_TRUE(region_.Calls().empty());
    EXPECT_TRUE(eeprom_.Calls().empty());
}

}  // namespace
