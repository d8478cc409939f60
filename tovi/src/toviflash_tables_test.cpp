// The flash chip table and the parallel sizes as given row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tovi/src/toviflash.h"

namespace {

TEST(FlashChipTable, HoldsItsRowsWithTheirOddities) {
    // The row numbers used below, up to 55, are literals. Adding or removing a row stops the build
    // here, and a reordering has to be followed by hand in the checks.
    static_assert(std::size(Global_FlashChipTable) == 56);
    EXPECT_EQ(Global_FlashChipTable[0].FlashId, TOVI_GENERIC_FLASH_ID);
    EXPECT_STREQ(Global_FlashChipTable[0].StringName, "Generic JEDEC Flash");
    std::set<UINT16> ids;
    for (const auto& row : Global_FlashChipTable) {
        // insert().second is false for an id already in the set, so a second row with the same id
        // fails. An id must name exactly one row.
        EXPECT_TRUE(ids.insert(row.FlashId).second) << std::hex << row.FlashId;
        ASSERT_NE(row.StringName, nullptr);
        // The SST parts take the status-register write enable before the write enable.
        if (row.Strategy == TOVI_FLASH_SST_STRATEGY) {
            EXPECT_EQ(row.PreOpMenu, 0x5006) << row.StringName;
            // The high byte of the id is the maker's: 0xBF86 >> 8 gives 0xBF.
            EXPECT_EQ(row.FlashId >> 8, 0xBF) << row.StringName;
        }
    }
    // The value is 0x1000A, ten more than 0x10000, and is pinned exactly for these four rows.
    // Rounding it fails the test.
    for (UINT32 row = 33; row <= 36; ++row) EXPECT_EQ(Global_FlashChipTable[row].LargeSectorSize, 0x1000Au) << row;
    EXPECT_STREQ(Global_FlashChipTable[49].StringName, "EON EN25Q  Family");
    EXPECT_EQ(Global_FlashChipTable[54].FlashId, TOVI_PROTECTED_FLASH_ID);
    EXPECT_EQ(Global_FlashChipTable[55].FlashId, TOVI_40G_PROTECTED_FLASH_ID);
    EXPECT_STREQ(Global_FlashChipTable[20].StringName, "Numonyx M25P05");
    // Row 19 has zero for both sector sizes, so code that divides by a sector size has to handle
    // this row first.
    EXPECT_EQ(Global_FlashChipTable[19].SmallSectorSize, 0u);
    EXPECT_EQ(Global_FlashChipTable[19].LargeSectorSize, 0u);
}

TEST(ParallelFlashSizes, ArePowersOfTwoFrom32KTo512KWithTheMakersTwoParts) {
    std::set<UINT16> ids;
    for (const auto& part : Global_ParallelFlashSizes) {
        EXPECT_TRUE(ids.insert(part.FlashId).second) << std::hex << part.FlashId;
        // A power of two shares no bit with the number below it: 0x20000 & 0x1FFFF is 0. Zero
        // would pass that test too, but the lower bound excludes it.
        EXPECT_TRUE(part.Size >= 0x8000 && part.Size <= 0x80000 && (part.Size & (part.Size - 1)) == 0);
    }
    // An id without a row gives 0 instead of reading past the end, so a missing part shows up as a
    // wrong size.
    const auto size = [](UINT16 id) {
        const auto* end = std::end(Global_ParallelFlashSizes);
        const auto* found = std::find_if(std::begin(Global_ParallelFlashSizes), end,
                                         [&](const TOVI_PARALLEL_FLASH_SIZE& p) { return p.FlashId == id; });
        return found == end ? 0u : found->Size;
    };
    EXPECT_EQ(size(TOVI_MAKER_PARALLEL_FLASH_128K), 0x20000u);
    EXPECT_EQ(size(TOVI_MAKER_PARALLEL_FLASH_256K), 0x40000u);
    EXPECT_EQ(size(0xBFD5), 0x20000u);
    EXPECT_EQ(size(0x1FDC), 0x8000u);
    EXPECT_EQ(size(0xBFD7), 0x80000u);
}

}  // namespace
