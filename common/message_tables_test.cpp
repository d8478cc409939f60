/*
 * Pins the error and common string tables: their sizes, a sample of rows, and what the lookups
 * return past the end. Codes are positions in the tables, so a row added or dropped in the middle
 * would shift the texts after it, and the size and row checks are there to notice that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/errorlist.h"
#include "common/string_list.h"

namespace {

TEST(ErrorStrings, TableShapeAndBounds) {
    ASSERT_EQ(ErrorStringTable().size(), 565u);
    int singleSpace = 0, empty = 0;
    for (const char* text : ErrorStringTable()) {
        // A fatal check, because the next two lines read through the pointer.
        ASSERT_NE(text, nullptr);
        singleSpace += std::strcmp(text, " ") == 0;
        empty += *text == '\0';
    }
    EXPECT_EQ(singleSpace, 26);
    EXPECT_EQ(empty, 2);
    // Codes 1 and 299 are the two empty rows counted above.
    EXPECT_STREQ(GetErrorString(1), "");
    EXPECT_STREQ(GetErrorString(299), "");
    // 565 is the first code past the last row, 564; the largest 32-bit value also covers a lookup
    // that would treat the code as negative.
    for (uint32_t beyond : {565u, 566u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(GetErrorString(beyond), "Failure. Unexpected error occurred") << beyond;
    }
    EXPECT_STREQ(GetErrorString(564), "Failed to retrieve FW Type");
}

TEST(ErrorStrings, RowsAsWritten) {
    const struct {
        uint32_t code;
        const char* text;
    } rows[] = {
        {0, "\n"},
        {6, "Error accessing the function \"GetSystemFirmwareTable\" from \"kernel32.dll\"\n"},
        {14, "An unknown error occured while working with the file \"%s\".\n"},  // typo kept
        {17, "ZELM Access Denied"},
        {18, "ZELM Access Denied"},
        {87, " "},
        {362, "Not able to open the file \"%s\"."},
        {455, "User response was invalid. Please select from the correct responses. \n"},
        {460, "Error determining possible system states.\n"},
    };
    for (const auto& row : rows) EXPECT_STREQ(GetErrorString(row.code), row.text) << row.code;
    // Three codes share one text; the strings' contents are compared, not their addresses.
    EXPECT_STREQ(GetErrorString(79), GetErrorString(122));
    EXPECT_STREQ(GetErrorString(79), GetErrorString(542));
}

TEST(CommonStrings, TableShapeBoundsAndRows) {
    ASSERT_EQ(CommonStringTable().size(), 115u);
    for (const char* text : CommonStringTable()) ASSERT_NE(text, nullptr);
    // Past its end this table answers an empty string, where the error table answers a general
    // failure text.
    EXPECT_STREQ(GetCommonString(115), "");
    EXPECT_STREQ(GetCommonString(32), " Binary Data : 0x%X Total, Displaying 0x%X \n");
    EXPECT_STREQ(GetCommonString(33), "- Press any key to continue -");
    EXPECT_STREQ(GetCommonString(88), "%s Y/<N> or q to quit : ");
    EXPECT_STREQ(GetCommonString(114),
                 "Slave attached flash (SAF) mode.\n   Total Installed SPI Memory is not available to DWQ");
}

}  // namespace
