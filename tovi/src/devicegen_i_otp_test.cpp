// The OTP area byte by byte over the unit and lock-bit operations: the read
// and write with their lock bits by granule, the write bounded by the
// caller's count, the free run, and the firmware load.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tovi/src/device_i_otp_test_support.h"
#include "tovi/src/devicegen_i_otp.h"
#include "tovi/src/os_i.h"

namespace {

using tovi_api_test::Line;
using tovi_otp_test::kAccessFailed;
using tovi_otp_test::kEntry;
using tovi_otp_test::kNoOtp;
using tovi_otp_test::kResult;
using tovi_otp_test::OtpModelTest;
using tovi_otp_test::Recorder;
using tovi_otp_test::Table;

// Checks the byte-wise area functions against a modelled part, looking at returned data and
// counts, the unit and lock calls that reached the module, and the log. Build gives a test a part
// of another shape, while the recorders go on collecting calls across builds, so some checks slice
// off earlier calls or expect a running total. Outputs are preset to this value where a test must
// show that the function really wrote them.
constexpr UINT32 kUnset = 0xDEAD;

class AreaTest : public OtpModelTest {
protected:
    // The failure countdown outlives a single test, so it is switched off here, even when an
    // assertion ended the test early.
    ~AreaTest() override { os_i_testing::FailHeapAllocationsAfter(-1); }

    // The byte offsets each lock-bit slot was called with.
    template <typename Calls>
    static std::vector<UINT32> Offsets(const Calls& calls) {
        // Element 1 of each recorded call is the byte offset; element 0 is the handle.
        std::vector<UINT32> offsets;
        for (const auto& call : calls) offsets.push_back(std::get<1>(call));
        return offsets;
    }
    // Builds an evenly spaced list: Every(15, 16, 16) is 15, 31 and so on up to 255, the last byte
    // of each 16-byte granule.
    static std::vector<UINT32> Every(UINT32 first, UINT32 step, UINT32 count) {
        std::vector<UINT32> offsets;
        for (UINT32 i = 0; i < count; ++i) offsets.push_back(first + i * step);
        return offsets;
    }
};

TEST_F(AreaTest, TheReadFillsTheAreaAndOneLockByteAtTheStartOfEachGranule) {
    std::vector<uint8_t> data(256);
    // Falling values differ for every byte and from the offsets, so swapped bytes or an offset
    // stored in place of data would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xFF - i);
    Part().SetBytes(0, data);
    // Bits 1 and 15 cover an inner granule and the last one, whose lock bit is read at offset 240.
    Part().SetLocked(1);
    Part().SetLocked(15);
    std::vector<UINT8> buffer(256);
    BOOLEAN locks[16] = {};
    UINT32 bytes = kUnset;
    UINT32 count = kUnset;
    EXPECT_EQ(_ToviReadOtp(h_, buffer.data(), &bytes, locks, &count), 0u);
    EXPECT_EQ(bytes, 256u);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(Offsets(getLock_.Calls()), Every(0, 16, 16));
    EXPECT_EQ(Offsets(read32_.Calls()), Every(0, 4, 64));
    for (UINT32 bit = 0; bit < 16; ++bit) EXPECT_EQ(locks[bit], (bit == 1 || bit == 15) ? TRUE : FALSE) << bit;
    EXPECT_EQ(LogLines().front(), (Line{kEntry, "Enter _ToviReadOtp funtion\n"}));
}

TEST_F(AreaTest, TheWriteSetsALockBitAfterTheLastByteOfEachGranule) {
    std::vector<UINT8> buffer(256);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<UINT8>(i);
    BOOLEAN locks[16] = {};
    // Only bits 0 and 3 are requested, so set calls are expected at offsets 15 and 63, the last
    // bytes of those granules. The other 14 entries still count as handled, which is why count is
    // 16.
    locks[0] = TRUE;
    locks[3] = TRUE;
    UINT32 bytes = 256;
    UINT32 count = kUnset;
    EXPECT_EQ(_ToviWriteOtp(h_, buffer.data(), &bytes, locks, &count), 0u);
    EXPECT_EQ(bytes, 256u);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(Part().Bytes(), std::vector<uint8_t>(buffer.begin(), buffer.end()));
    EXPECT_EQ(Offsets(getLock_.Calls()), Every(15, 16, 16)) << "each bit is read before it is set";
    EXPECT_EQ(Offsets(setLock_.Calls()), (std::vector<UINT32>{15, 63}));
    EXPECT_TRUE(Part().Locked(0));
    EXPECT_TRUE(Part().Locked(3));
    EXPECT_FALSE(Part().Locked(1));
    EXPECT_EQ(write32_.Calls().size(), 64u);
    const auto locksRecorded = machine_.GetRecord().OfKind("otp_lock");
    ASSERT_EQ(locksRecorded.size(), 2u);
    // The recorded value is the bit index: offset 63 divided by 16 is 3.
    EXPECT_EQ(locksRecorded[1].value, 3);
}

TEST_F(AreaTest, LockBitsFollowTheGranuleWhateverItsSize) {
    // With 4-byte units the three shapes are 256 bytes under one lock bit, 40 bytes in granules of
    // 16, and 40 bytes with no lock bits. In the second, reads happen at granule starts and
    // include the short one at 32, while sets need a granule's last byte, and 47 lies outside the
    // area.
    const struct {
        UINT16 units;
        UINT8 perLockBit;
        std::vector<UINT32> readAt;
        std::vector<UINT32> setAt;
    } cases[] = {
        {64, 64, {0}, {255}},            // a granule of 256 bytes
        {10, 4, {0, 16, 32}, {15, 31}},  // the last granule holds 2 units and is never written whole
        {10, 0, {}, {}},                 // no lock bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << " units, " << int{c.perLockBit} << " per lock bit");
        Build(c.units, c.perLockBit);
        std::vector<UINT8> buffer(c.units * 4u, 0x01);
        std::vector<BOOLEAN> locks(4, TRUE);
        UINT32 bytes = 0;
        UINT32 count = kUnset;
        // Calls from earlier cases stay in the recorder, so this case's calls begin at this index.
        const size_t readsBefore = getLock_.Calls().size();
        ASSERT_EQ(_ToviReadOtp(h_, buffer.data(), &bytes, locks.data(), &count), 0u);
        EXPECT_EQ(count, c.readAt.size());
        const std::vector<UINT32> reads = Offsets(getLock_.Calls());
        EXPECT_EQ(std::vector<UINT32>(reads.begin() + readsBefore, reads.end()), c.readAt);

        // The read has replaced both buffers with the contents of the blank part, so they are
        // filled again before the write.
        std::fill(buffer.begin(), buffer.end(), 0x01);
        std::fill(locks.begin(), locks.end(), TRUE);
        const size_t setsBefore = setLock_.Calls().size();
        bytes = static_cast<UINT32>(buffer.size());
        ASSERT_EQ(_ToviWriteOtp(h_, buffer.data(), &bytes, locks.data(), &count), 0u);
        EXPECT_EQ(bytes, buffer.size());
        EXPECT_EQ(count, c.setAt.size());
        const std::vector<UINT32> sets = Offsets(setLock_.Calls());
        EXPECT_EQ(std::vector<UINT32>(sets.begin() + setsBefore, sets.end()), c.setAt);
        // The last unit is written even where its granule is too short to get its lock bit set.
        EXPECT_EQ(Part().Unit(c.units - 1), 0x01010101u);
    }
}

TEST_F(AreaTest, TheWriteStopsAtTheCallersCountAndKeepsTheRestOfAPartlyCoveredUnit) {
    // The two upper bytes of unit 1 are not fully zero, so losing them in the partial write would
    // be noticed.
    Part().SetUnit(1, 0x00FF0000);
    // Exactly the 6 bytes given: the sanitizer build sees any read past them.
    constexpr UINT8 kGiven[] = {1, 2, 3, 4, 0x11, 0x22};
    const auto buffer = std::make_unique<UINT8[]>(std::size(kGiven));
    std::copy(std::begin(kGiven), std::end(kGiven), buffer.get());
    // Only entry 0 is TRUE. Its granule ends at byte 15 and the write stops after byte 5, so the
    // request must not be carried out.
    BOOLEAN locks[16] = {TRUE};
    UINT32 bytes = 6;
    UINT32 count = kUnset;
    EXPECT_EQ(_ToviWriteOtp(h_, buffer.get(), &bytes, locks, &count), 0u);
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(count, 0u) << "granule 0 is not written whole";
    EXPECT_EQ(Part().Unit(0), 0x04030201u);
    // Bytes 0x11 and 0x22 land in the low half, and 0x00FF stays from the value set above.
    EXPECT_EQ(Part().Unit(1), 0x00FF2211u);
    EXPECT_EQ(Part().Unit(2), 0u);
    EXPECT_EQ(write32_.Calls().back(), std::make_tuple(h_, 4u, 0x00FF2211u));
    EXPECT_TRUE(setLock_.Calls().empty());
    EXPECT_FALSE(Part().Locked(0));

    // A count beyond the area writes the area.
    Build(64, 4);
    // The count is cut to 256, so the last 44 bytes are not used.
    std::vector<UINT8> whole(300, 0x80);
    bytes = 300;
    EXPECT_EQ(_ToviWriteOtp(h_, whole.data(), &bytes, nullptr, nullptr), 0u);
    EXPECT_EQ(bytes, 256u);
    // Bytes with the top bit set also exercise the shift into the highest byte of a unit.
    EXPECT_EQ(Part().Unit(63), 0x80808080u);
}

TEST_F(AreaTest, AFailureEndsTheOperationAndTheCountsTellHowFarItGot) {
    // Unit 5 starts at offset 20, so 20 bytes arrive, and the lock bits read at 0 and 16 make the
    // count 2.
    Part().FailUnit(5);
    std::vector<UINT8> buffer(256, 0x01);
    BOOLEAN locks[16] = {};
    UINT32 bytes = kUnset;
    UINT32 count = kUnset;
    EXPECT_EQ(_ToviReadOtp(h_, buffer.data(), &bytes, locks, &count), kAccessFailed);
    EXPECT_EQ(bytes, 20u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(LogLines().back(), (Line{kResult, "c86a1009 - \n"}));

    // Unit 4 lies in locked granule 1: its write is refused at its last byte.
    Build(64, 4);
    Part().SetLocked(1);
    std::fill(buffer.begin(), buffer.end(), 0x01);
    bytes = 256;
    EXPECT_EQ(_ToviWriteOtp(h_, buffer.data(), &bytes, locks, &count), kAccessFailed);
    // Bytes 16 to 18 were counted as they were gathered; the write is issued at byte 19 and
    // refused, so that byte is not counted. The one lock entry belongs to granule 0, handled at
    // byte 15.
    EXPECT_EQ(bytes, 19u);
    EXPECT_EQ(count, 1u);

    // A unit size other than 4 fails at once.
    Build(64, 4, 2);
    bytes = kUnset;
    count = kUnset;
    EXPECT_EQ(_ToviReadOtp(h_, buffer.data(), &bytes, locks, &count), kNoOtp);
    EXPECT_EQ(std::make_pair(bytes, count), std::make_pair(0u, 0u));
    // The count goes in as 128 and must come back as 0, since the unit size is rejected before any
    // unit is touched.
    bytes = 128;
    count = kUnset;
    EXPECT_EQ(_ToviWriteOtp(h_, buffer.data(), &bytes, locks, &count), kNoOtp);
    EXPECT_EQ(std::make_pair(bytes, count), std::make_pair(0u, 0u));
    EXPECT_EQ(write32_.Calls().size(), 5u) << "units 0 to 3 and the refused unit 4";
}

TEST_F(AreaTest, TheSizeIsUnitsTimesTheirBytesWhenTheAreaIsThere) {
    UINT32 size = kUnset;
    EXPECT_EQ(_ToviGetOtpSize(h_, &size), 0u);
    EXPECT_EQ(size, 256u);
    // The query itself succeeds but reports no area, which is a different path from the failing
    // query further down.
    available_.OnCall([](TOVI_ADAPTER_HANDLE, BOOLEAN* available) {
        *available = FALSE;
        return TOVI_STATUS{0};
    });
    SystemLog().clear();
    EXPECT_EQ(_ToviGetOtpSize(h_, &size), kNoOtp);
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kEntry, "Enter _ToviGetOtpSize funtion\n"},
                                             {kEntry, "Enter ToviIsOtpAvailable function\n"}}))
        << "no status line of its own";
    // The handler is removed so that the plain answer set next takes effect.
    available_.OnCall({});
    available_.Answer(kAccessFailed);
    SystemLog().clear();
    EXPECT_EQ(_ToviGetOtpSize(h_, &size), kAccessFailed);
    // Still the value from the first call: neither failure wrote to size.
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kEntry, "Enter _ToviGetOtpSize funtion\n"},
                                             {kEntry, "Enter ToviIsOtpAvailable function\n"},
                                             {kResult, "c86a1009 - \n"}}));
}

TEST_F(AreaTest, TheFreeRunStartsAfterTheUsedFrontAndEndsBeforeTheLast16Bytes) {
    // With 256 bytes the scan ends at 240. The second case puts its bit in byte 5, so the blank
    // test has to look beyond a unit's first byte. With unit 25 used the run goes from 4 to 100,
    // which is 96; with granule 3 locked it ends at 48, which is 44.
    const struct {
        const char* name;
        std::vector<std::pair<UINT32, UINT32>> units;  // index, value
        std::vector<UINT32> locked;
        UINT32 expected;
    } cases[] = {
        {"blank", {}, {}, 240},
        {"first 8 bytes used", {{0, 1}, {1, 0x100}}, {}, 232},
        {"first granule locked", {}, {0}, 224},
        {"a used unit ends the run", {{0, 1}, {25, 1}}, {}, 96},
        {"a locked granule ends the run", {{0, 1}}, {3}, 44},
        {"a gap in the front is the run", {{0, 1}, {2, 1}}, {}, 4},
        {"used up to the tail",
         {{56, 1}, {57, 1}, {58, 1}, {59, 1}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         0},
        {"only the tail is free", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(64, 4);
        for (const auto& [index, value] : c.units) Part().SetUnit(index, value);
        for (const UINT32 bit : c.locked) Part().SetLocked(bit);
        UINT32 available = kUnset;
        // This call takes the public entry point; the next test calls the underscored function
        // directly.
        EXPECT_EQ(ToviGetAvailableOtpSize(h_, &available), 0u);
        EXPECT_EQ(available, c.expected);
    }
}

TEST_F(AreaTest, TheFreeRunOfSmallOrUnreadableAreas) {
    UINT32 available = kUnset;
    // Three units without lock bits also cover the path where no lock buffer is allocated.
    Build(3, 0);
    EXPECT_EQ(_ToviGetAvailableOtpSize(h_, &available), 0u) << "12 bytes: all of them tail";
    EXPECT_EQ(available, 0u);

    // An area of size 0 is reported as missing, unlike the 12-byte one, which succeeds with
    // nothing free.
    adapter_.OtpInfo.SizeInAccessUnits = 0;
    available = kUnset;
    EXPECT_EQ(_ToviGetAvailableOtpSize(h_, &available), kNoOtp);
    EXPECT_EQ(available, 0u);

    Build(64, 4);
    Part().FailUnit(10);
    available = kUnset;
    EXPECT_EQ(_ToviGetAvailableOtpSize(h_, &available), kAccessFailed);
    EXPECT_EQ(available, 0u);

    // One allocation succeeds, the data buffer, and the next fails. Both come before the read, so
    // the failing unit 10 set above plays no part.
    os_i_testing::FailHeapAllocationsAfter(1);
    available = kUnset;
    EXPECT_EQ(_ToviGetAvailableOtpSize(h_, &available), 0xC86A2013u) << "the lock buffer";
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(LogLines().back(), (Line{kResult, "c86a2013 - Resource allocation failed\n"}));
    EXPECT_EQ(LogLines().front(), (Line{kEntry, "_Enter ToviGetAvailableOtpSize funtion\n"}));
}

TEST_F(AreaTest, TheFirmwareGoesToTheModule) {
    UINT8 image[4] = {1, 2, 3, 4};
    // A bad handle and a null image are turned down before the module is called, and neither
    // leaves a log line.
    EXPECT_EQ(_ToviLoadFirmware(bad_, image, 4), 0xC86A2001u);
    EXPECT_EQ(_ToviLoadFirmware(h_, nullptr, 4), 1u);
    EXPECT_TRUE(LogLines().empty());
    // No module function is installed yet, so the answer is the not-implemented code.
    EXPECT_EQ(_ToviLoadFirmware(h_, image, 4), 0xC86A0003u);
    {
        // The recorder fills the slot for this block, first answering 0 and then a failure.
        Recorder<&Table::ToviFuncLoadFirmware> load(h_, 0);
        EXPECT_EQ(_ToviLoadFirmware(h_, image, 4), 0u);
        EXPECT_EQ(load.Calls(), (std::vector{std::make_tuple(h_, &image[0], 4u)}));
        load.Answer(kAccessFailed);
        EXPECT_EQ(_ToviLoadFirmware(h_, image, 4), kAccessFailed);
    }
    // Codes are logged as signed decimals: 0xC86A0003 appears as -932577277 and 0xC86A1009 as
    // -932573175. The error bit is set only on the failure lines.
    EXPECT_EQ(LogLines(),
              (std::vector<Line>{
                  {kEntry | TOVI_DEBUG_ERROR, "Firmware load failed with status code -932577277: Not Implemented\n"},
                  {kEntry, "Firmware loaded successfully.\n"},
                  {kEntry | TOVI_DEBUG_ERROR, "Firmware load failed with status code -932573175: \n"}}))
        << "the sink ends each line";
}

}  // namespace
