/*
 * Checks byte order and bounds of the little-endian helpers on small arrays. Reads and writes that
 * run past the end must report it and leave the buffer unchanged, while appends grow a vector.
 */
#include "common/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

TEST(LittleEndian, ReadsOnlyWhatFits) {
    constexpr std::array<uint8_t, 6> bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(le::Read16(bytes, 0), 0x2211);
    EXPECT_EQ(le::Read32(bytes, 2), 0x66554433u);
    EXPECT_EQ(le::Read32(bytes, 3), std::nullopt);
    // An offset equal to the length is valid in itself, but no bytes are left there for the field.
    EXPECT_EQ(le::Read16(bytes, 6), std::nullopt);
    EXPECT_EQ(le::Read64(bytes, 0), std::nullopt);
    EXPECT_EQ(le::Read16(bytes, std::numeric_limits<size_t>::max()), std::nullopt);  // no wrap
    EXPECT_EQ(le::Read32Or(bytes, 4, 7), 7u);
    static_assert(le::Read16Or(std::array<uint8_t, 2>{0x34, 0x12}, 0) == 0x1234);
}

TEST(LittleEndian, WritesOnlyWhatFits) {
    std::array<uint8_t, 5> bytes{};
    EXPECT_TRUE(le::Write32(bytes, 1, 0xA1B2C3D4));
    EXPECT_EQ(bytes, (std::array<uint8_t, 5>{0, 0xD4, 0xC3, 0xB2, 0xA1}));
    // One byte is left at offset 4 and two are needed; the next check shows that even the byte
    // that would fit was not touched.
    EXPECT_FALSE(le::Write16(bytes, 4, 0xFFFF));
    EXPECT_EQ(bytes[4], 0xA1);
    std::vector<uint8_t> built;
    le::Append16(built, 0x0102);
    le::Append32(built, 0x03040506);
    EXPECT_EQ(built, (std::vector<uint8_t>{0x02, 0x01, 0x06, 0x05, 0x04, 0x03}));
}
