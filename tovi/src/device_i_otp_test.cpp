// The public OTP operations: their checks before the module's slots, the
// one-way rules for units and lock bits, the frame of lines, and the whole
// area written and read through the core's byte-level slots over a
// simulated part.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "tovi/src/device_i_otp.h"
#include "tovi/src/device_i_otp_test_support.h"

namespace {

using tovi_api_test::Line;
using tovi_otp_test::kAccessFailed;
using tovi_otp_test::kEntry;
using tovi_otp_test::kNoOtp;
using tovi_otp_test::kNotEnoughSpace;
using tovi_otp_test::kResult;
using tovi_otp_test::OtpModelTest;
using tovi_otp_test::Recorder;
using tovi_otp_test::Table;

// Written as numbers, so a change in the codes the operations build makes these tests fail.
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kCannotUpdate = 0xC86A1008;

// Tests that do not call Build rely on the fixture's area of 256 bytes, in which one lock bit
// guards 16 bytes. The recorders count what reaches the module's slots, which is how a test shows
// that a check refused a call early.
class OtpTest : public OtpModelTest {
protected:
    // What ToviIsOtpAvailable's slot answers from now on.
    void Availability(BOOLEAN available, TOVI_STATUS status = 0) {
        // Both values are captured by copy because the callback runs after this method has
        // returned. The flag is written even along with a failure, so a test can pair TRUE with a
        // failing query.
        available_.OnCall([available, status](TOVI_ADAPTER_HANDLE, BOOLEAN* answer) {
            *answer = available;
            return status;
        });
    }
};

TEST_F(OtpTest, AUnitOnlyGainsBits) {
    // Against a stored 0x0F, 0x1F adds bit 4, 0x0E would clear bit 0, and 0x0F changes nothing.
    // 0xF0000000 adds four bits but would drop the low four, so it is refused as well.
    const struct {
        UINT32 value;
        TOVI_STATUS status;
        bool written;
    } cases[] = {{0x1F, 0, true}, {0x0E, kCannotUpdate, false}, {0x0F, 0, false}, {0xF0000000, kCannotUpdate, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Set up again for each case, so that every value meets 0x0F and not what the case before
        // wrote.
        Build(64, 4);
        // Units are 4 bytes wide, so unit 2 is the one at byte offset 8.
        Part().SetUnit(2, 0x0000000F);
        const size_t before = write32_.Calls().size();
        EXPECT_EQ(ToviWriteOtp32(h_, 8, c.value), c.status);
        // A fatal check, because back() below must not run on an empty list.
        ASSERT_EQ(write32_.Calls().size(), before + (c.written ? 1 : 0));
        if (c.written) {
            EXPECT_EQ(write32_.Calls().back(), std::make_tuple(h_, 8u, c.value));
        }
        EXPECT_EQ(Part().Unit(2), c.written ? c.value : 0x0Fu);
    }
}

TEST_F(OtpTest, AUnitOffsetIsAlignedInsideTheArea) {
    UINT32 value = 0;
    EXPECT_EQ(ToviReadOtp32(h_, 6, &value), 1u);
    EXPECT_EQ(ToviWriteOtp32(h_, 6, 1), 1u);
    EXPECT_EQ(ToviReadOtp32(h_, 0, nullptr), 1u);
    EXPECT_EQ(ToviReadOtp32(bad_, 0, &value), 1u);
    // One unit and no lock bits: offset 0 is the only one that is both aligned and inside.
    Build(1, 0);
    EXPECT_EQ(ToviReadOtp32(h_, 8, &value), 1u) << "a 4-byte area";
    EXPECT_EQ(ToviReadOtp32(h_, 4, &value), 1u);
    // None of the refused calls above, the misaligned write included, got as far as the read slot.
    EXPECT_TRUE(read32_.Calls().empty());
    Part().SetUnit(0, 0xA5A5A5A5);
    EXPECT_EQ(ToviReadOtp32(h_, 0, &value), 0u);
    EXPECT_EQ(value, 0xA5A5A5A5u);
}

TEST_F(OtpTest, EveryAnswerButZeroEndsWithItsLine) {
    UINT32 value = 0;
    // Refused before any nested operation runs, so this call leaves only its entry and result
    // lines.
    EXPECT_EQ(ToviReadOtp32(h_, 6, &value), 1u);
    EXPECT_EQ(ToviReadOtp32(h_, 0, &value), 0u);
    // A successful read shows its nesting: the availability query, then the size query, whose core
    // slot writes a line of its own and asks for availability again. The spelling "funtion" is
    // part of the text that slot writes and has to match.
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kEntry, "Enter ToviReadOtp32 function\n"},
                                             {kResult, "00000001 - A parameter was invalid\n"},
                                             {kEntry, "Enter ToviReadOtp32 function\n"},
                                             {kEntry, "Enter ToviIsOtpAvailable function\n"},
                                             {kEntry, "Enter ToviGetOtpSize function\n"},
                                             {kEntry, "Enter _ToviGetOtpSize funtion\n"},
                                             {kEntry, "Enter ToviIsOtpAvailable function\n"}}));

    // Drops the lines checked so far, so the next comparison sees only the two initializations.
    SystemLog().clear();
    Recorder<&Table::ToviFuncInitializeOtp> init(h_, 0);
    EXPECT_EQ(ToviInitializeOtp(h_), 0u);
    init.Answer(kAccessFailed);
    EXPECT_EQ(ToviInitializeOtp(h_), kAccessFailed);
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kEntry, "Enter ToviInitializeOtp function\n"},
                                             {kEntry, "Enter ToviInitializeOtp function\n"},
                                             {kResult, "c86a1009 - \n"}}))
        << "a module's own code has no text";
}

TEST_F(OtpTest, EmptySlotsAnswerNotImplemented) {
    // make_unique value-initializes the structure, which leaves its slots null.
    const auto bare = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    // A handle is accepted only while its adapter is registered, so without this line the calls
    // would answer 1 instead of reaching the empty slots.
    Global_ToviAdapters[1] = bare.get();
    BOOLEAN flag = FALSE;
    UINT32 value = 0;
    EXPECT_EQ(ToviInitializeOtp(bare.get()), kNotImplemented);
    EXPECT_EQ(ToviIsOtpAvailable(bare.get(), &flag), kNotImplemented);
    EXPECT_EQ(ToviGetOtpSize(bare.get(), &value), kNotImplemented);
    EXPECT_EQ(ToviReadOtp32(bare.get(), 0, &value), kNotImplemented) << "the query's answer";
    EXPECT_EQ(ToviGetAvailableOtpSize(bare.get(), &value), kNoOtp) << "a failing query counts as no area";
    // Unregistered before the adapter is destroyed at the end of the test, so the table keeps no
    // dangling pointer.
    Global_ToviAdapters[1] = nullptr;
    EXPECT_EQ(LogLines().back(), (Line{kResult, "c86a0005 - Feature not enabled in HW\n"}));
}

TEST_F(OtpTest, BadHandlesAndMissingPointersAnswerOne) {
    // Room for the whole 256-byte area and its 16 lock bits, so each call below can fail only for
    // its one bad argument.
    UINT8 buffer[256] = {};
    UINT32 size = sizeof buffer;
    UINT32 count = 16;
    BOOLEAN locks[16] = {};
    BOOLEAN flag = FALSE;
    TOVI_OTP_INFORMATION info{};
    // The calls run in order while the array is being initialized. Offset 256 is the first one
    // past the area, and the two calls with a single lock pointer cover both ways of breaking the
    // pair.
    const TOVI_STATUS answers[] = {
        ToviInitializeOtp(bad_),
        ToviIsOtpAvailable(bad_, &flag),
        ToviIsOtpAvailable(h_, nullptr),
        ToviGetOtpSize(h_, nullptr),
        ToviReadOtp(bad_, buffer, &size, nullptr, nullptr),
        ToviReadOtp(h_, nullptr, &size, nullptr, nullptr),
        ToviReadOtp(h_, buffer, nullptr, nullptr, nullptr),
        ToviReadOtp(h_, buffer, &size, locks, nullptr),
        ToviWriteOtp(h_, buffer, &size, nullptr, &count),
        ToviWriteOtp(h_, nullptr, &size, nullptr, nullptr),
        ToviGetOtpLockBit(h_, 0, nullptr),
        ToviGetOtpLockBit(h_, 256, &flag),
        ToviSetOtpLockBit(bad_, 0, TRUE),
        ToviSetOtpLockBit(h_, 256, TRUE),
        ToviGetOtpProtectionStatus(h_, nullptr),
        ToviGetAvailableOtpSize(h_, nullptr),
        ToviGetOtpInfoStructure(h_, nullptr),
        ToviGetOtpInfoStructure(bad_, &info),
    };
    for (size_t i = 0; i < std::size(answers); ++i) EXPECT_EQ(answers[i], 1u) << "case " << i;
    // The lock recorders matter for the offsets of 256: neither getting nor setting a lock bit
    // there may reach the module.
    EXPECT_TRUE(read_.Calls().empty());
    EXPECT_TRUE(write_.Calls().empty());
    EXPECT_TRUE(getLock_.Calls().empty());
    EXPECT_TRUE(setLock_.Calls().empty());
}

TEST_F(OtpTest, TheReadNeedsRoomForTheWholeAreaAndEveryLockBit) {
    // 10 units, 4 per lock bit: 40 bytes and 3 lock bits, the last one guarding 2 units.
    Build(10, 4);
    UINT8 buffer[40] = {};
    BOOLEAN locks[3] = {};
    // One byte short, one lock bit short, an exact fit, and one more of each than needed.
    const struct {
        UINT32 size;
        UINT32 count;
        TOVI_STATUS status;
    } cases[] = {{39, 3, kNotEnoughSpace}, {40, 2, kNotEnoughSpace}, {40, 3, 0}, {41, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.count << " lock bits");
        // Copies, because the operation writes its answers back through both pointers.
        UINT32 size = c.size;
        UINT32 count = c.count;
        EXPECT_EQ(ToviReadOtp(h_, buffer, &size, locks, &count), c.status);
        if (c.status == 0) {
            // The answer is what the area holds, not what was offered: 41 and 4 come back as 40
            // and 3.
            EXPECT_EQ(size, 40u);
            EXPECT_EQ(count, 3u);
        }
    }
    // Only the two accepted cases reached the slot.
    EXPECT_EQ(read_.Calls().size(), 2u);

    Build(64, 4);
    UINT8 area[256] = {};
    // 64 units of 4 bytes make 256, so this is one byte short, and the size check applies without
    // lock pointers too.
    UINT32 size = 255;
    EXPECT_EQ(ToviReadOtp(h_, area, &size, nullptr, nullptr), kNotEnoughSpace);
    EXPECT_EQ(LogLines().back(), (Line{kResult, "c86a0002 - Not enough space\n"}));
}

TEST_F(OtpTest, AnAreaWithoutLockBitsTakesAnyCount) {
    // Eight units are 32 bytes. With a granule of 0 the needed count is 0, so a count of 0 passes.
    Build(8, 0);
    // Unit 7 covers bytes 28 to 31 and is read out lowest byte first, so 0x04 lands at 28 and 0x01
    // at 31.
    Part().SetUnit(7, 0x01020304);
    UINT8 buffer[32] = {};
    // TRUE serves as a marker that would show any write into the array.
    BOOLEAN locks[1] = {TRUE};
    UINT32 size = 32;
    UINT32 count = 0;
    EXPECT_EQ(ToviReadOtp(h_, buffer, &size, locks, &count), 0u);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(locks[0], TRUE) << "untouched";
    EXPECT_TRUE(getLock_.Calls().empty());
    EXPECT_EQ(buffer[28], 0x04);
    EXPECT_EQ(buffer[31], 0x01);

    std::fill(std::begin(buffer), std::end(buffer), 0x10);
    // The most that may be written, 32 minus 8. That fills units 0 to 5 and leaves unit 6 at zero.
    size = 24;
    EXPECT_EQ(ToviWriteOtp(h_, buffer, &size, locks, &count), 0u);
    EXPECT_TRUE(setLock_.Calls().empty());
    EXPECT_EQ(Part().Unit(5), 0x10101010u);
    EXPECT_EQ(Part().Unit(6), 0u);
}

TEST_F(OtpTest, AWriteOfAllButTheLastEightBytesTouchesNothingBeyondTheCallersBuffer) {
    // Exactly 248 bytes on the heap: the sanitizer build sees any read past them.
    constexpr UINT32 kGiven = 248;
    const auto buffer = std::make_unique<UINT8[]>(kGiven);
    // The values run from 1 to 248, so no written byte is zero or equal to another, and one that
    // is missing or misplaced shows up.
    for (UINT32 i = 0; i < kGiven; ++i) buffer[i] = static_cast<UINT8>(i + 1);
    BOOLEAN locks[16] = {};
    UINT32 size = kGiven;
    UINT32 count = 16;
    EXPECT_EQ(ToviWriteOtp(h_, buffer.get(), &size, locks, &count), 0u);
    EXPECT_EQ(size, kGiven);
    // 248 bytes fill 15 granules of 16 and half of the last one, which therefore does not count.
    EXPECT_EQ(count, 15u) << "the last granule (bytes 240 to 255) is not written whole";
    const std::vector<uint8_t> bytes = Part().Bytes();
    EXPECT_TRUE(std::equal(buffer.get(), buffer.get() + kGiven, bytes.begin()));
    EXPECT_TRUE(std::all_of(bytes.begin() + kGiven, bytes.end(), [](uint8_t b) { return b == 0; }));
    // The last unit written starts at 244; one starting at 248 would need bytes the caller never
    // gave.
    for (const auto& call : write32_.Calls()) EXPECT_LT(std::get<1>(call), kGiven);
    // 248 bytes in units of 4 make 62 writes to the part, one for each unit.
    EXPECT_EQ(machine_.GetRecord().Count("otp_write"), 62u);

    // One byte over the limit is refused before the write slot is called.
    size = kGiven + 1;
    const size_t writes = write_.Calls().size();
    EXPECT_EQ(ToviWriteOtp(h_, buffer.get(), &size, nullptr, nullptr), kNotEnoughSpace);
    EXPECT_EQ(write_.Calls().size(), writes);
}

TEST_F(OtpTest, TheWrittenBytesGoToTheShadowRamWhenTheModuleHasOne) {
    UINT8 buffer[16] = {0xAB};
    UINT32 size = sizeof buffer;
    {
        // Occupies the shadow slot for this block only. Once the recorder is gone the slot is
        // empty again, which the last write of the test depends on.
        Recorder<&Table::ToviFuncWriteOtpToShadowRam> shadow(h_, 0);
        shadow.OnCall([this](TOVI_ADAPTER_HANDLE, UINT8* data, UINT32 length) {
            Part().WriteShadow(std::span<const uint8_t>(data, length));
            return TOVI_STATUS{0};
        });
        EXPECT_EQ(ToviWriteOtp(h_, buffer, &size, nullptr, nullptr), 0u);
        ASSERT_EQ(shadow.Calls().size(), 1u);
        // The caller's own pointer is handed on, not a copy, together with the length in bytes.
        EXPECT_EQ(shadow.Calls()[0], std::make_tuple(h_, buffer, 16u));
        EXPECT_EQ(Part().ShadowRam(), std::vector<uint8_t>(std::begin(buffer), std::end(buffer)));
        shadow.Answer(kAccessFailed);
        // Removing the callback lets the fixed answer set above take effect.
        shadow.OnCall({});
        // The area accepts the same bytes again, so the failure seen here comes from the shadow
        // copy alone.
        EXPECT_EQ(ToviWriteOtp(h_, buffer, &size, nullptr, nullptr), kAccessFailed);

        write_.OnCall({});
        write_.Answer(kAccessFailed);
        EXPECT_EQ(ToviWriteOtp(h_, buffer, &size, nullptr, nullptr), kAccessFailed);
        // The two calls are the successful copy and the failing one; the failed write added none.
        EXPECT_EQ(shadow.Calls().size(), 2u) << "not after a failed write";
        // Puts the core's write back, so the final call really writes to the part.
        write_.OnCall(_ToviWriteOtp);
    }
    EXPECT_EQ(ToviWriteOtp(h_, buffer, &size, nullptr, nullptr), 0u) << "no slot 272";
}

TEST_F(OtpTest, ALockCannotBeUndone) {
    // Lock bit 2 guards bytes 32 to 47.
    Part().SetLocked(2);
    // Offset 47 is the last byte under the locked bit, while 48 and 64 fall under bits 3 and 4,
    // both still open. The value 2 is neither TRUE nor FALSE and succeeds without effect in either
    // state.
    const struct {
        UINT32 offset;
        BOOLEAN lock;
        TOVI_STATUS status;
        bool called;
    } cases[] = {
        {32, FALSE, kCannotUpdate, false},
        {47, TRUE, 0, false},
        {32, 2, 0, false},
        {48, TRUE, 0, true},
        {64, FALSE, 0, false},
        {64, 2, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << int{c.lock});
        const size_t before = setLock_.Calls().size();
        EXPECT_EQ(ToviSetOtpLockBit(h_, c.offset, c.lock), c.status);
        ASSERT_EQ(setLock_.Calls().size(), before + (c.called ? 1 : 0));
        if (c.called) {
            EXPECT_EQ(setLock_.Calls().back(), std::make_tuple(h_, c.offset, BOOLEAN{TRUE}));
        }
    }
    EXPECT_TRUE(Part().Locked(3));
    EXPECT_FALSE(Part().Locked(4));

    // A failing read of the bit is the answer, and the module is not asked to lock.
    getLock_.OnCall({});
    getLock_.Answer(kAccessFailed);
    // Offset 80 falls under bit 5, which is still open, so only the failing query keeps the lock
    // from being set.
    EXPECT_EQ(ToviSetOtpLockBit(h_, 80, TRUE), kAccessFailed);
    // The one call is the case at offset 48.
    EXPECT_EQ(setLock_.Calls().size(), 1u);
}

TEST_F(OtpTest, OperationsThatNeedTheAreaAnswerItsAbsence) {
    Recorder<&Table::ToviFuncGetOtpProtectionStatus> protection(h_, 0);
    BOOLEAN flag = FALSE;
    UINT32 value = 0;
    // The query itself succeeds here and reports no area, unlike the failing one further down.
    Availability(FALSE);
    EXPECT_EQ(ToviGetOtpProtectionStatus(h_, &flag), kNoOtp);
    EXPECT_EQ(ToviGetAvailableOtpSize(h_, &value), kNoOtp);
    EXPECT_EQ(ToviReadOtp32(h_, 0, &value), kNoOtp);
    EXPECT_EQ(ToviWriteOtp32(h_, 0, 1), kNoOtp);
    EXPECT_EQ(ToviGetOtpSize(h_, &value), kNoOtp) << "the core's size slot";
    // The flag says TRUE but the query fails. The protection status passes that failure on, while
    // the available size turns it into "feature not enabled".
    Availability(TRUE, kAccessFailed);
    EXPECT_EQ(ToviGetOtpProtectionStatus(h_, &flag), kAccessFailed);
    EXPECT_EQ(ToviGetAvailableOtpSize(h_, &value), kNoOtp);
    // In both states the operations were answered by the checks alone.
    EXPECT_TRUE(protection.Calls().empty());
    EXPECT_TRUE(free_.Calls().empty());
    EXPECT_TRUE(read32_.Calls().empty());

    Availability(TRUE);
    protection.OnCall([](TOVI_ADAPTER_HANDLE, BOOLEAN* enabled) {
        *enabled = TRUE;
        return TOVI_STATUS{0};
    });
    EXPECT_EQ(ToviGetOtpProtectionStatus(h_, &flag), 0u);
    EXPECT_EQ(flag, TRUE);
    EXPECT_EQ(ToviGetAvailableOtpSize(h_, &value), 0u);
    EXPECT_EQ(value, 240u);
}

TEST_F(OtpTest, TheGeometryIsCopiedOnlyWhenTheAreaIsThere) {
    Build(64, 4);
    // A value to recognize, showing that the whole structure is copied and not just the size.
    adapter_.OtpInfo.OneBitWriteTimeoutUs = 77;
    const struct {
        BOOLEAN available;
        TOVI_STATUS query;
        TOVI_STATUS status;
    } cases[] = {{TRUE, 0, 0}, {TRUE, kAccessFailed, 0}, {FALSE, 0, 0}, {FALSE, kAccessFailed, kAccessFailed}};
    // Of the four pairings, the two with TRUE copy and answer 0 even if the query failed. With
    // FALSE the query's status comes through and nothing is copied.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.available} << " " << c.query);
        Availability(c.available, c.query);
        // Zeroed for each case, so fields that were not copied read as 0.
        TOVI_OTP_INFORMATION info{};
        EXPECT_EQ(ToviGetOtpInfoStructure(h_, &info), c.status);
        EXPECT_EQ(info.SizeInAccessUnits, c.available ? 64 : 0);
        EXPECT_EQ(info.OneBitWriteTimeoutUs, c.available ? 77u : 0u);
    }
}

}  // namespace
