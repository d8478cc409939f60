// The manageability check values over images and over the adapter's EEPROM slots, and the size
// detection over an EEPROM that aliases its words beyond its size. Expected CRCs come from the
// bitwise reference below, never from the table.
#include "tovi/src/tovieeprom.h"
#include "tovi/src/eeprom_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::Line;
using tovi_api_test::LiveAdapterTest;
using tovi_test::kEepromBadIndex;
using tovi_test_module::SlotRecorder;
using Table = TOVI_NDI_FUNCTION_TABLE;
using Image = std::vector<UINT16>;

// An evaluation that folds its causes together answers kCalculationFailed when the check value
// could not be computed, kReadFailed when the stored word could not be read and kWriteFailure when
// it could not be written.
constexpr TOVI_STATUS kWriteFailure = 0xC86A200C;
constexpr TOVI_STATUS kReadFailed = 0xC86A2029;
constexpr TOVI_STATUS kCalculationFailed = 0xC86A202A;
constexpr TOVI_STATUS kAsf1Mismatch = 0xC86A202B;
constexpr TOVI_STATUS kAsf2ChecksumMismatch = 0xC86A202C;
constexpr TOVI_STATUS kCrcMismatch = 0xC86A202D;
constexpr TOVI_STATUS kModuleFailure = 0xC86A0004;
constexpr BOOLEAN kUpdate = 1;
constexpr BOOLEAN kCheck = 0;

// CRC-8, polynomial 0x07, shifted bit by bit.
UINT8 ReferenceCrc(const std::vector<UINT8>& bytes) {
    UINT8 crc = 0;
    for (const UINT8 byte : bytes) {
        crc ^= byte;
        // When the top bit is set, the shift pushes it out of the byte and the polynomial is
        // folded in. For the byte 0x01, seven shifts give 0x80 and the eighth gives 0x100 ^ 0x07,
        // cut to 0x07, which is table entry 1.
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<UINT8>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

UINT8 TableCrc(const std::vector<UINT8>& bytes) {
    UINT8 crc = 0;
    // With an 8-bit CRC the whole old value goes into the index, so no shifted remainder has to be
    // combined with the table entry.
    for (const UINT8 byte : bytes) crc = Global_CrcTable[crc ^ byte];
    return crc;
}

// Words `first` to `first + count - 1`, low byte first.
std::vector<UINT8> BytesOf(const Image& image, UINT32 first, UINT32 count) {
    // The indexing is unchecked, so a caller must keep `first + count` within the image.
    std::vector<UINT8> bytes;
    for (UINT32 i = first; i < first + count; ++i) {
        bytes.push_back(static_cast<UINT8>(image[i] & 0xFF));
        bytes.push_back(static_cast<UINT8>(image[i] >> 8));
    }
    return bytes;
}

UINT16 Swap(UINT16 word) {
    // The shifted word is wider than 16 bits until the cast drops the excess: 0x01C0 becomes
    // 0xC001. Swapping twice gives the word back, so the same helper serves for storing and for
    // reading.
    return static_cast<UINT16>(word << 8 | word >> 8);
}

// Words that differ from word to word, so that a misplaced range changes the check value.
Image Patterned(UINT32 size) {
    Image image(size);
    // The sum wraps at 16 bits, starting 0x1357, 0x1458, 0x1559. As the factor is odd, no value
    // repeats within 65536 words, the largest image used here.
    for (UINT32 i = 0; i < size; ++i) image[i] = static_cast<UINT16>(i * 0x0101 + 0x1357);
    return image;
}

TEST(CrcTable, IsTheTableOfPolynomialSeven) {
    EXPECT_EQ(Global_CrcTable[0], 0x00);
    EXPECT_EQ(Global_CrcTable[1], 0x07);
    // 0xF4 is the published check value of this CRC for the digits 1 to 9, with a start value of 0
    // and no final inversion. It ties the table to the standard independently of the reference
    // function.
    EXPECT_EQ(TableCrc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xF4);
    EXPECT_EQ(TableCrc({0x00}), 0x00);
    for (unsigned byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(Global_CrcTable[byte], ReferenceCrc({static_cast<UINT8>(byte)})) << byte;
    }
}

class EepromImageTest : public LiveAdapterTest {
protected:
    // Each test gets its own fresh copy, so edits do not carry over. The valid indices are 0 to
    // 1023.
    Image image_ = Patterned(1024);
    UINT32 Size() const { return static_cast<UINT32>(image_.size()); }
};

// Index 1024 is the first one outside the image. The index is judged before the output pointer: a
// null pointer with index 1024 still answers the bad index, and with index 0 it answers 1.
TEST_F(EepromImageTest, BufferAccessorsKeepToTheImage) {
    UINT16 value = 0;
    EXPECT_EQ(_ToviReadEepromBuffer16(h_, 5, image_.data(), Size(), &value), 0u);
    EXPECT_EQ(value, image_[5]);
    EXPECT_EQ(_ToviWriteEepromBuffer16(h_, 1023, image_.data(), Size(), 0xBEEF), 0u);
    EXPECT_EQ(image_.back(), 0xBEEF);
    EXPECT_EQ(_ToviReadEepromBuffer16(h_, 1024, image_.data(), Size(), &value), kEepromBadIndex);
    EXPECT_EQ(_ToviReadEepromBuffer16(h_, 1024, image_.data(), Size(), nullptr), kEepromBadIndex);
    EXPECT_EQ(_ToviReadEepromBuffer16(h_, 0, image_.data(), Size(), nullptr), 1u);
    const Image before = image_;
    EXPECT_EQ(_ToviWriteEepromBuffer16(h_, 1024, image_.data(), Size(), 0), kEepromBadIndex);
    EXPECT_EQ(image_, before);
}

// The length 5 in word 0x40 counts the length word itself, so words 0x40 to 0x44 are covered and
// the CRC goes to 0x40 + 5 = 0x45. The 0xAB planted in that word's low byte must be gone after the
// update, because the whole word is written as CRC << 8.
TEST_F(EepromImageTest, FirmwareCrcReplacesTheWholeEndWord) {
    image_[0x40] = 5;
    image_[0x45] = 0x00AB;
    ASSERT_EQ(_ToviEvaluateEepromFwCrc(h_, image_.data(), Size(), 0x40, kUpdate), 0u);
    const UINT8 crc = ReferenceCrc(BytesOf(image_, 0x40, 5));
    EXPECT_EQ(image_[0x45], crc << 8);
    EXPECT_EQ(_ToviEvaluateEepromFwCrc(h_, image_.data(), Size(), 0x40, kCheck), 0u);
    UINT8 out = 0;
    UINT16 end = 0;
    EXPECT_EQ(_ToviCalculateEepromFwCrc(h_, image_.data(), Size(), 0x40, &out, &end), 0u);
    EXPECT_EQ(std::pair(out, end), std::pair(crc, UINT16{0x45}));

    // Word 0x43 lies inside the covered range, so the stored CRC no longer fits. The second
    // evaluation meets the same mismatch, which shows that the first one repaired nothing.
    image_[0x43] ^= 0x0100;
    EXPECT_EQ(_ToviEvaluateEepromFwCrc(h_, image_.data(), Size(), 0x40, kCheck), kCrcMismatch);
    // Any other value than 1 only checks.
    EXPECT_EQ(_ToviEvaluateEepromFwCrc(h_, image_.data(), Size(), 0x40, 2), kCrcMismatch);
}

// With length 0 the end word is the start word and the CRC of no bytes is 0, which matches the
// zero high byte of the length word. The other rows separate a failing calculation from a failing
// read of the end word.
TEST_F(EepromImageTest, FirmwareAreaEnds) {
    struct Case {
        const char* name;
        UINT32 size;
        UINT16 start;
        UINT16 length;
        TOVI_STATUS check;
    };
    // An end word of 0xFFF0 + 0x0F = 0xFFFF is refused although an image of 0x10000 words contains
    // it. From start 1000, length 100 runs out of the image while still being covered, but length
    // 24 covers 1000 to 1023 and misses only the end word, 1024.
    const Case cases[] = {
        // The zero length word is checked against itself.
        {"empty area", 1024, 0x40, 0, 0},
        {"end word 0", 1024, 0, 0, 0},
        {"end word 0xFFFF", 0x10000, 0xFFF0, 0x0F, kReadFailed},
        {"start above the size", 1024, 1025, 0, kCalculationFailed},
        {"covered word beyond the image", 1024, 1000, 100, kCalculationFailed},
        {"end word beyond the image", 1024, 1000, 24, kReadFailed},
    };
    for (const Case& c : cases) {
        Image image = Patterned(c.size);
        // A start outside the image has no length word to plant, and the guard keeps the test
        // itself from writing past the vector.
        if (c.start < c.size) image[c.start] = c.length;
        const Image before = image;
        EXPECT_EQ(_ToviEvaluateEepromFwCrc(h_, image.data(), c.size, c.start, kCheck), c.check) << c.name;
        EXPECT_EQ(image, before) << c.name;
    }
    UINT8 crc = 0;
    UINT16 end = 0;
    // Both outputs are required; leaving out either one answers 1.
    EXPECT_EQ(_ToviCalculateEepromFwCrc(h_, image_.data(), Size(), 0x40, nullptr, &end), 1u);
    EXPECT_EQ(_ToviCalculateEepromFwCrc(h_, image_.data(), Size(), 0x40, &crc, nullptr), 1u);
}

// Pointer word 0x50 leads to 0x300, where the length 4 counts only the covered words 0x302 to
// 0x305, not itself or the CRC in 0x301. The comparison takes in all of word 0x301, so its high
// byte must be 0 after the update.
TEST_F(EepromImageTest, SidebandCrcIsTheWholeWordAfterTheLength) {
    image_[0x50] = 0x300;
    image_[0x300] = 4;
    ASSERT_EQ(_ToviEvaluateEepromSidebandCrc(h_, image_.data(), Size(), 0x50, kUpdate), 0u);
    EXPECT_EQ(image_[0x301], ReferenceCrc(BytesOf(image_, 0x302, 4)));
    EXPECT_EQ(_ToviEvaluateEepromSidebandCrc(h_, image_.data(), Size(), 0x50, kCheck), 0u);
    // 0x305 is the last covered word, so a range ending one word early would miss this change.
    // Flipping the same bit again below restores it before the word behind the range is tried.
    image_[0x305] ^= 0x0001;
    EXPECT_EQ(_ToviEvaluateEepromSidebandCrc(h_, image_.data(), Size(), 0x50, kCheck), kCrcMismatch);
    // The word after the range is not covered.
    image_[0x305] ^= 0x0001;
    image_[0x306] ^= 0x0001;
    EXPECT_EQ(_ToviEvaluateEepromSidebandCrc(h_, image_.data(), Size(), 0x50, kCheck), 0u);
}

// The calculation and the evaluation are judged separately because they disagree on several
// pointers. An erased pointer of 0xFFFF, for example, calculates without error, yet its evaluation
// answers a failed read.
TEST_F(EepromImageTest, SidebandPointers) {
    struct Case {
        const char* name;
        UINT16 pointer;
        UINT16 length;
        TOVI_STATUS calculation;
        TOVI_STATUS evaluation;
    };
    // The area at 0x300 = 768 covers words from 770 on. Length 255 would reach word 1024 and is
    // refused, while 254 ends at 1023 and is accepted. That last row then mismatches on a check,
    // since the patterned word 769 has a nonzero high byte and cannot equal a bare CRC.
    const Case cases[] = {
        {"no area", 0x0000, 0, 0, 0},
        {"erased pointer", 0xFFFF, 0, 0, kReadFailed},
        {"pointer beyond the image", 0x0500, 0, kCalculationFailed, kCalculationFailed},
        // A length read from erased EEPROM would run the range past word 65535.
        {"erased length", 0x0300, 0xFFFF, kEepromBadIndex, kCalculationFailed},
        {"range one word past the end", 0x0300, 1024 - 0x0300 - 1, kEepromBadIndex, kCalculationFailed},
        {"range up to the last word", 0x0300, 1024 - 0x0300 - 2, 0, kCrcMismatch},
    };
    for (const Case& c : cases) {
        Image image = Patterned(1024);
        image[0x50] = c.pointer;
        if (c.pointer < image.size()) image[c.pointer] = c.length;
        const Image before = image;
        UINT8 crc = 0;
        // The odd start value shows that the calculation stores the pointer it read even when it
        // goes on to fail.
        UINT16 pointer = 0x1234;
        EXPECT_EQ(_ToviCalculateEepromSidebandCrc(h_, image.data(), 1024, 0x50, &crc, &pointer), c.calculation)
            << c.name;
        EXPECT_EQ(pointer, c.pointer) << c.name;
        // The check has to come before the update: a successful update stores a matching CRC,
        // after which the mismatch expected from the check would no longer occur.
        for (const BOOLEAN update : {kCheck, kUpdate}) {
            // An update turns only the mismatch into success. A bad pointer or length gives the
            // same status in both modes.
            const TOVI_STATUS expected = update == kUpdate && c.evaluation == kCrcMismatch ? 0 : c.evaluation;
            EXPECT_EQ(_ToviEvaluateEepromSidebandCrc(h_, image.data(), 1024, 0x50, update), expected) << c.name;
            // Whenever the evaluation fails or there is no area, the image must come out
            // untouched, even for an update. Only the successful update is exempt.
            if (expected != 0 || c.pointer == 0) {
                EXPECT_EQ(image, before) << c.name;
            }
        }
    }
}

// The header 0xEE06 gives the length 6, which counts the header itself, so words 0x200 to 0x205
// are covered. The old CRC 0xEE is not part of the calculation.
TEST_F(EepromImageTest, Asf2CrcKeepsTheHeadersLength) {
    image_[0x60] = 0x200;
    image_[0x200] = 0xEE06;
    ASSERT_EQ(_ToviEvaluateEepromAsf2Crc(h_, image_.data(), Size(), 0x60, kUpdate), 0u);
    // The header enters the CRC as its length byte followed by 0 in place of the CRC byte.
    // Otherwise storing the result would change the very data it was computed from.
    std::vector<UINT8> covered{0x06, 0x00};
    const std::vector<UINT8> rest = BytesOf(image_, 0x201, 5);
    covered.insert(covered.end(), rest.begin(), rest.end());
    EXPECT_EQ(image_[0x200], ReferenceCrc(covered) << 8 | 0x06);
    EXPECT_EQ(_ToviEvaluateEepromAsf2Crc(h_, image_.data(), Size(), 0x60, kCheck), 0u);
    image_[0x205] ^= 0x8000;
    EXPECT_EQ(_ToviEvaluateEepromAsf2Crc(h_, image_.data(), Size(), 0x60, kCheck), kCrcMismatch);

    // A zero pointer means no area and succeeds even for an update. The erased value fails as a
    // read, and 0x400, the first index beyond 1024 words, fails in the calculation.
    image_[0x60] = 0;
    EXPECT_EQ(_ToviEvaluateEepromAsf2Crc(h_, image_.data(), Size(), 0x60, kUpdate), 0u);
    image_[0x60] = 0xFFFF;
    EXPECT_EQ(_ToviEvaluateEepromAsf2Crc(h_, image_.data(), Size(), 0x60, kCheck), kReadFailed);
    image_[0x60] = 0x400;
    EXPECT_EQ(_ToviEvaluateEepromAsf2Crc(h_, image_.data(), Size(), 0x60, kCheck), kCalculationFailed);
}

// The block starts at word 448, clear of the fixed range 256 to 400, and its 92 words end at 539.
// The stored word at 540 is the value that brings the sum of all the swapped words to 0 modulo
// 65536.
TEST_F(EepromImageTest, Asf2ChecksumAddsUpToZero) {
    constexpr UINT16 kBlock = 0x1C0;
    image_[248] = Swap(kBlock);
    // The two unused arguments are given odd values here and zeros in the check further down, so a
    // dependence on them would show up as a mismatch.
    ASSERT_EQ(_ToviEvaluateEepromAsf2Checksum(h_, image_.data(), Size(), 0x1111, 0x2222, kUpdate), 0u);
    UINT32 sum = 0;
    for (UINT32 i = 256; i <= 400; ++i) sum += Swap(image_[i]);
    for (UINT32 i = kBlock; i < kBlock + 92u; ++i) sum += Swap(image_[i]);
    sum += Swap(image_[kBlock + 92]);
    EXPECT_EQ(sum % 0x10000, 0u);
    EXPECT_EQ(_ToviEvaluateEepromAsf2Checksum(h_, image_.data(), Size(), 0, 0, kCheck), 0u);
    UINT16 checksum = 0;
    EXPECT_EQ(_ToviCalculateEepromAsf2Checksum(h_, image_.data(), Size(), kBlock, &checksum), 0u);
    // The calculation returns the checksum in plain order, while the EEPROM keeps it with its
    // bytes exchanged, like the words it covers.
    EXPECT_EQ(Swap(checksum), image_[kBlock + 92]);

    // These are the two ends of the fixed range and the last word of the block, 448 + 91 = 539,
    // where an off-by-one limit would go unnoticed without a test.
    for (const UINT32 covered : {256u, 400u, UINT32{kBlock} + 91}) {
        Image changed = image_;
        changed[covered] ^= 0x0010;
        EXPECT_EQ(_ToviEvaluateEepromAsf2Checksum(h_, changed.data(), Size(), 0, 0, kCheck), kAsf2ChecksumMismatch)
            << covered;
    }
}

TEST_F(EepromImageTest, Asf2ChecksumPointers) {
    struct Case {
        const char* name;
        UINT16 word248;
        TOVI_STATUS check;
    };
    const Case cases[] = {
        {"no block", 0x0000, 0},
        {"erased", 0xFFFF, kReadFailed},
        // Block 0x03B0 swapped: 0x03B0 + 92 lies past 1024 words.
        {"block beyond the EEPROM", 0xB003, kEepromBadIndex},
        // 0x03A4 + 92 is exactly the size: the stored word is the first beyond, its write fails.
        {"stored word at the size", 0xA403, kEepromBadIndex},
    };
    for (const Case& c : cases) {
        Image image = Patterned(1024);
        image[248] = c.word248;
        const Image before = image;
        EXPECT_EQ(_ToviEvaluateEepromAsf2Checksum(h_, image.data(), 1024, 0, 0, kUpdate), c.check) << c.name;
        // All the rows ask for an update, yet none may change the image: the row without a block
        // has nothing to store and the others fail.
        EXPECT_EQ(image, before) << c.name;
    }
}

// Byte address 128 is word 64. The 367 bytes are 183 whole words, 64 to 246, plus the low byte of
// word 247, whose high byte then takes the CRC. Data and check value therefore share one word.
TEST_F(EepromImageTest, Asf1CrcIsTheHighByteAfterTheCoveredBytes) {
    ASSERT_EQ(_ToviEvaluateEepromAsf1Crc(h_, image_.data(), Size(), 247, 128, kUpdate), 0u);
    std::vector<UINT8> covered = BytesOf(image_, 64, 183);
    covered.push_back(static_cast<UINT8>(image_[247] & 0xFF));
    ASSERT_EQ(covered.size(), 367u);
    EXPECT_EQ(image_[247] >> 8, ReferenceCrc(covered));
    // The low byte belongs to the covered data, so the update has to merge the CRC into the word
    // and keep that byte as it was.
    EXPECT_EQ(image_[247] & 0xFF, Patterned(1024)[247] & 0xFF);
    EXPECT_EQ(_ToviEvaluateEepromAsf1Crc(h_, image_.data(), Size(), 247, 128, kCheck), 0u);
    image_[64] ^= 0x0001;
    EXPECT_EQ(_ToviEvaluateEepromAsf1Crc(h_, image_.data(), Size(), 247, 128, kCheck), kAsf1Mismatch);
    // Only the low byte of the CRC word is covered.
    image_[64] ^= 0x0001;
    image_[247] ^= 0x0001;
    EXPECT_EQ(_ToviEvaluateEepromAsf1Crc(h_, image_.data(), Size(), 247, 128, kCheck), kAsf1Mismatch);
    EXPECT_EQ(_ToviEvaluateEepromAsf1Crc(h_, image_.data(), Size(), 1024, 128, kCheck), kEepromBadIndex);
}

// Each calculation has a fixed minimum image size, tried at one word below and exactly at it. The
// minimum does not follow from the words actually read: the ASF 1 CRC from byte 0 needs only 184
// words but asks for 256.
TEST_F(EepromImageTest, CalculationsNeedTheirSize) {
    struct Case {
        const char* name;
        UINT32 smallest;  // the smallest size that works
        std::function<TOVI_STATUS(UINT16*, UINT32, bool)> calculate;
    };
    UINT8 crc = 0;
    UINT16 word = 0;
    const Case cases[] = {
        {"sideband", 511,
         [&](UINT16* image, UINT32 size, bool out) {
             return _ToviCalculateEepromSidebandCrc(h_, image, size, 0x50, out ? &crc : nullptr, &word);
         }},
        {"ASF 2 CRC", 511,
         [&](UINT16* image, UINT32 size, bool out) {
             return _ToviCalculateEepromAsf2Crc(h_, image, size, 0x50, &crc, out ? &word : nullptr);
         }},
        {"ASF 2 checksum", 496,
         [&](UINT16* image, UINT32 size, bool out) {
             return _ToviCalculateEepromAsf2Checksum(h_, image, size, 0x100, out ? &word : nullptr);
         }},
        {"ASF 1 CRC", 256,
         [&](UINT16* image, UINT32 size, bool out) {
             return _ToviCalculateEepromAsf1Crc(h_, image, size, 0, out ? &crc : nullptr);
         }},
    };
    for (const Case& c : cases) {
        // In an image of zeros the pointer word 0x50 is 0, so the sideband and ASF 2 CRC
        // calculations succeed without an area. That leaves the size and the output pointer as the
        // only causes of failure.
        Image image(c.smallest, 0);
        EXPECT_EQ(c.calculate(image.data(), c.smallest - 1, true), 1u) << c.name;
        EXPECT_EQ(c.calculate(image.data(), c.smallest, true), 0u) << c.name;
        EXPECT_EQ(c.calculate(image.data(), c.smallest, false), 1u) << c.name;
    }
}

// ---- through the adapter's EEPROM slots -------------------------------------------------------

using AdapterEepromTest = LiveAdapterTest;

// A null image sends the accesses to the adapter's slots. Length 3 at 0x40 covers 0x40 to 0x42 and
// puts the CRC in 0x43.
TEST_F(AdapterEepromTest, ChecksOverTheSlots) {
    tovi_test::SlotEeprom eeprom(h_, Patterned(1024));
    eeprom.words[0x40] = 3;
    ASSERT_EQ(_ToviEvaluateEepromFwCrc(h_, nullptr, 0, 0x40, kUpdate), 0u);
    // Word 0x40 is read twice, first as the length and then as covered data. The end word 0x43 is
    // read even for an update that goes on to replace it.
    EXPECT_EQ(eeprom.reads, (std::vector<UINT32>{0x40, 0x40, 0x41, 0x42, 0x43}));
    EXPECT_EQ(eeprom.writes,
              (std::vector<std::pair<UINT32, UINT16>>{{0x43, ReferenceCrc(BytesOf(eeprom.words, 0x40, 3)) << 8}}));
    EXPECT_EQ(_ToviEvaluateEepromFwCrc(h_, nullptr, 0, 0x40, kCheck), 0u);
    UINT16 value = 0;
    // The size 5 is smaller than the index 0x43, yet the read succeeds, because the size argument
    // limits only an image and not the adapter's EEPROM.
    EXPECT_EQ(_ToviReadEepromBuffer16(h_, 0x43, nullptr, 5, &value), 0u);
    EXPECT_EQ(value, eeprom.words[0x43]);
}

// One slot access is made to fail per row, to pin down which status each evaluation reports for
// it. The areas planted first give every operation a valid layout, so that the chosen failure is
// the one that decides the result.
TEST_F(AdapterEepromTest, ReadAndWriteFailures) {
    tovi_test::SlotEeprom eeprom(h_, Patterned(1024));
    eeprom.words[0x40] = 3;
    eeprom.words[0x50] = 0x300;
    eeprom.words[0x300] = 2;
    eeprom.words[0x60] = 0x200;
    eeprom.words[0x200] = 0x0004;
    // The block pointer is stored swapped, which puts the checksum word at 0x1C0 + 92 = 540, the
    // address whose write fails in one of the rows.
    eeprom.words[248] = Swap(0x1C0);
    struct Case {
        const char* name;
        std::map<UINT32, TOVI_STATUS> reads;
        std::map<UINT32, TOVI_STATUS> writes;
        std::function<TOVI_STATUS()> evaluate;
        TOVI_STATUS expected;
    };
    const Case cases[] = {
        {"firmware covered word",
         {{0x41, kModuleFailure}},
         {},
         [&] { return _ToviEvaluateEepromFwCrc(h_, nullptr, 0, 0x40, kCheck); },
         kCalculationFailed},
        {"firmware end word",
         {{0x43, kModuleFailure}},
         {},
         [&] { return _ToviEvaluateEepromFwCrc(h_, nullptr, 0, 0x40, kCheck); },
         kReadFailed},
        {"firmware write",
         {},
         {{0x43, kModuleFailure}},
         [&] { return _ToviEvaluateEepromFwCrc(h_, nullptr, 0, 0x40, kUpdate); },
         kWriteFailure},
        {"sideband pointer",
         {{0x50, kModuleFailure}},
         {},
         [&] { return _ToviEvaluateEepromSidebandCrc(h_, nullptr, 0, 0x50, kCheck); },
         kCalculationFailed},
        {"sideband CRC word",
         {{0x301, kModuleFailure}},
         {},
         [&] { return _ToviEvaluateEepromSidebandCrc(h_, nullptr, 0, 0x50, kCheck); },
         kReadFailed},
        {"sideband write",
         {},
         {{0x301, kModuleFailure}},
         [&] { return _ToviEvaluateEepromSidebandCrc(h_, nullptr, 0, 0x50, kUpdate); },
         kWriteFailure},
        {"ASF 2 header write",
         {},
         {{0x200, kModuleFailure}},
         [&] { return _ToviEvaluateEepromAsf2Crc(h_, nullptr, 0, 0x60, kUpdate); },
         kWriteFailure},
        {"ASF 2 checksum pointer",
         {{248, kModuleFailure}},
         {},
         [&] { return _ToviEvaluateEepromAsf2Checksum(h_, nullptr, 0, 0, 0, kCheck); },
         kReadFailed},
        // The update and the ASF 1 operations answer the slot's own status.
        {"ASF 2 checksum write",
         {},
         {{0x1C0 + 92, kModuleFailure}},
         [&] { return _ToviEvaluateEepromAsf2Checksum(h_, nullptr, 0, 0, 0, kUpdate); },
         kModuleFailure},
        {"ASF 1 CRC word",
         {{247, kModuleFailure}},
         {},
         [&] { return _ToviEvaluateEepromAsf1Crc(h_, nullptr, 0, 247, 128, kCheck); },
         kModuleFailure},
        {"ASF 1 write",
         {},
         {{247, kModuleFailure}},
         [&] { return _ToviEvaluateEepromAsf1Crc(h_, nullptr, 0, 247, 128, kUpdate); },
         kModuleFailure},
    };
    for (const Case& c : cases) {
        // Assigning both maps replaces the failures of the previous row, so they do not add up
        // from row to row.
        eeprom.failingReads = c.reads;
        eeprom.failingWrites = c.writes;
        EXPECT_EQ(c.evaluate(), c.expected) << c.name;
    }
}

// The range is 0x302 to 0x304 and its middle word cannot be read. The sideband calculation still
// answers 0, unlike the firmware CRC, whose evaluation reports a failed calculation for a covered
// word that cannot be read.
TEST_F(AdapterEepromTest, AFailedReadInsideARangeFeedsThePreviousWordAgain) {
    tovi_test::SlotEeprom eeprom(h_, Patterned(1024));
    eeprom.words[0x50] = 0x300;
    eeprom.words[0x300] = 3;
    eeprom.failingReads = {{0x303, kModuleFailure}};
    UINT8 crc = 0;
    UINT16 pointer = 0;
    ASSERT_EQ(_ToviCalculateEepromSidebandCrc(h_, nullptr, 0, 0x50, &crc, &pointer), 0u);
    // The expected CRC is taken over a copy in which word 0x303 repeats word 0x302, which is the
    // byte sequence the calculation really consumed.
    Image fed = eeprom.words;
    fed[0x303] = fed[0x302];
    EXPECT_EQ(crc, ReferenceCrc(BytesOf(fed, 0x302, 3)));
}

// Pointer word 0x1000 lies beyond the 1024-word EEPROM, so its value comes from the flash at byte
// address 0x1000 * 2 = 0x2000. The pointer found there, 0x200, is inside the EEPROM again, and the
// header and covered words are read through the EEPROM slot.
TEST_F(AdapterEepromTest, Asf2PointerBeyondTheEepromIsReadFromTheFlash) {
    tovi_test::SlotEeprom eeprom(h_, Patterned(1024));
    eeprom.words[0x200] = 0x0003;
    SlotRecorder<&Table::ToviFuncGetFlashSize> flashSize(h_, 0);
    flashSize.OnCall([](TOVI_ADAPTER_HANDLE, UINT32* size) {
        *size = 0x20000;
        return TOVI_STATUS{0};
    });
    SlotRecorder<&Table::ToviFuncReadFlash16> flash(h_, 0);
    flash.OnCall([](TOVI_ADAPTER_HANDLE, UINT32, UINT16* value) {
        *value = 0x200;
        return TOVI_STATUS{0};
    });
    UINT8 crc = 0;
    UINT16 pointer = 0;
    ASSERT_EQ(_ToviCalculateEepromAsf2Crc(h_, nullptr, 0, 0x1000, &crc, &pointer), 0u);
    ASSERT_EQ(flash.Calls().size(), 1u);
    EXPECT_EQ(std::get<1>(flash.Calls()[0]), 0x2000u);
    EXPECT_EQ(pointer, 0x200);
    // The header 0x0003 counts itself, which leaves the two words 0x201 and 0x202 after its length
    // byte and the zero in place of the CRC.
    std::vector<UINT8> covered{0x03, 0x00};
    const std::vector<UINT8> rest = BytesOf(eeprom.words, 0x201, 2);
    covered.insert(covered.end(), rest.begin(), rest.end());
    EXPECT_EQ(crc, ReferenceCrc(covered));
    // The EEPROM slot must not even be asked for the word that lies outside it.
    EXPECT_EQ(std::count(eeprom.reads.begin(), eeprom.reads.end(), 0x1000u), 0);
}

// ---- size detection ---------------------------------------------------------------------------

class DetectSizeTest : public LiveAdapterTest {
protected:
    // The expected log lines appear only with these debug classes enabled, so they are switched on
    // before any test body runs.
    DetectSizeTest() { ToviEnableDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_EEPROM | TOVI_DEBUG_INIT); }

    // The detection's own lines, without the word accessors' traces.
    std::vector<Line> DetectionLines() {
        std::vector<Line> lines;
        for (const Line& line : LogLines()) {
            const std::string& text = line.second;
            if (text.starts_with("Read ") || text.starts_with("Wrote ") || text.starts_with("Write ")) continue;
            lines.push_back(line);
        }
        return lines;
    }
};

// The pattern 0xA5A5 written at 32767 lands in the last real word, since a smaller EEPROM wraps
// the index: 32767 modulo 4096 is 4095. Probes at 16383, 8191 and 4095 then see the pattern and
// 2047 does not, so the size is 4096. The two reads of 32767 are the one that saves the old word
// and the one that verifies the pattern.
TEST_F(DetectSizeTest, ProbesFindTheAliasingSize) {
    struct Case {
        UINT32 size;
        std::vector<UINT32> reads;
    };
    const Case cases[] = {
        {4096, {32767, 32767, 16383, 8191, 4095, 2047}},
        {32768, {32767, 32767, 16383}},
        {128, {32767, 32767, 16383, 8191, 4095, 2047, 1023, 511, 255, 127, 63}},
    };
    for (const Case& c : cases) {
        // All sizes run within one test, so lines from the previous size would otherwise be
        // compared again.
        SystemLog().clear();
        Image words(c.size, 0);
        // The marker sits in the word the pattern overwrites. The detection must write it back at
        // `size - 1`, which leaves the contents as they were.
        words.back() = 0x1234;
        tovi_test::SlotEeprom eeprom(h_, words);
        UINT32 size = 0;
        _ToviGenericDetectEepromSize(h_, &size);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(adapter_.EepromInfo.SizeInWords, c.size);
        EXPECT_EQ(eeprom.reads, c.reads) << c.size;
        EXPECT_EQ(eeprom.writes, (std::vector<std::pair<UINT32, UINT16>>{{32767, 0xA5A5}, {c.size - 1, 0x1234}}))
            << c.size;
        EXPECT_EQ(eeprom.words, words) << c.size;
        EXPECT_EQ(DetectionLines(),
                  (std::vector<Line>{{0x00050200, "Entering _ToviGenericDetectEepromSize\n"},
                                     {TOVI_DEBUG_EEPROM, "Testing for a 32768 word EEPROM\n"},
                                     {TOVI_DEBUG_EEPROM, "Size is " + std::to_string(c.size) + " word\n"}}))
            << c.size;
    }
}

// Without aliasing, the pattern does not stick at 32767, 16383 or 8191, and the detection starts
// again with the next smaller candidate until 4095 accepts it.
TEST_F(DetectSizeTest, AFirstProbeWithoutThePatternTriesTheNextCandidate) {
    // A 4096-word EEPROM that does not alias: words past it read 0 and take no writes.
    Image words(32768, 0);
    words[4095] = 0x1234;
    tovi_test::SlotEeprom eeprom(h_, words);
    for (UINT32 index = 4096; index < 32768; ++index) eeprom.failingWrites[index] = kModuleFailure;
    UINT32 size = 0;
    _ToviGenericDetectEepromSize(h_, &size);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(eeprom.words[4095], 0x1234);
    const std::vector<Line> lines = DetectionLines();
    // The size logged is twice the candidate whose probe first missed the pattern. A miss at 32768
    // therefore logs 65536, although that pass found nothing, and the miss at 2048 after a hit at
    // 4096 logs the final 4096.
    const std::vector<Line> expected{
        {0x00050200, "Entering _ToviGenericDetectEepromSize\n"},
        {TOVI_DEBUG_EEPROM, "Testing for a 32768 word EEPROM\n"},
        {TOVI_DEBUG_EEPROM, "Size is 65536 word\n"},
        {TOVI_DEBUG_EEPROM, "Testing for a 16384 word EEPROM\n"},
        {TOVI_DEBUG_EEPROM, "Size is 32768 word\n"},
        {TOVI_DEBUG_EEPROM, "Testing for a 8192 word EEPROM\n"},
        {TOVI_DEBUG_EEPROM, "Size is 16384 word\n"},
        {TOVI_DEBUG_EEPROM, "Testing for a 4096 word EEPROM\n"},
        {TOVI_DEBUG_EEPROM, "Size is 4096 word\n"},
    };
    EXPECT_EQ(lines, expected);
}

// The start value 77 shows that the output is not even cleared when the handle is refused.
TEST_F(DetectSizeTest, ABadHandleTouchesNothing) {
    UINT32 size = 77;
    _ToviGenericDetectEepromSize(bad_, &size);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(stale_->EepromInfo.SizeInWords, 0u);
}

}  // namespace
