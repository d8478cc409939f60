/*
 * Pins the exact text of the message table and of the error reporter. The table tests read rows
 * directly, while the reporter tests capture standard output around one SetTelvisError call and
 * compare it with expected strings, colour codes included. Console state is shared by the whole
 * process, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/display.h"
#include "common/test_workdir.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"

namespace {

// The console's colour codes around one output, as TextOutput writes them.
std::string Red(const std::string& text) {
    // Wraps one TextOutput call, not a whole report: a prefix and its message are two calls, so
    // expected values join two wrapped pieces and would not match a single wrap around both.
    return "\x1b[31m" + text + "\x1b[0m";
}
std::string Yellow(const std::string& text) {
    return "\x1b[33m" + text + "\x1b[0m";
}

TEST(TelvisStrings, CountBoundsAndRows) {
    EXPECT_EQ(TelvisStringTable().size(), 129u);
    EXPECT_EQ(TELVIS_STRING_COUNT, 129u);
    EXPECT_STREQ(GetTelvisString(129), "");
    EXPECT_STREQ(GetTelvisString(0xFFFFFFFFu), "");
    // This compares pointers, not characters: the exported array and the getter must hand out the
    // very same string.
    EXPECT_EQ(telvisStrings[64], GetTelvisString(64));

    struct Row {
        uint32_t index;
        const char* text;
    };
    for (const Row& row : {
             Row{0, "%s: Success - Value matches FW value.\n"},
             Row{34, "Not set"},
             Row{64, "%d.%d.%d.%d"},
             Row{65, "Corva(R) Internal Build Version: %d\n"},
             Row{82, "Corva (R) VUK Version: %s\n"},
             Row{84, "\nUnable to clean up Telvis before exiting."},
             Row{127, "Provisioned"},
             Row{128, "Not Provisioned"},
         }) {
        // The row index is streamed so that a failure names the row, as the loop shares one
        // assertion.
        EXPECT_STREQ(GetTelvisString(row.index), row.text) << row.index;
    }
}

// The reset runs on both sides, so a test neither inherits console state nor leaves any behind.
// The work_ member is built before the constructor body and destroyed after the destructor body,
// so both resets happen while it exists.
class SetTelvisErrorTest : public testing::Test {
protected:
    SetTelvisErrorTest() { display_testing::ResetState(); }
    ~SetTelvisErrorTest() override { display_testing::ResetState(); }

    // Returns only what this one call wrote to standard output, so an empty result means that
    // nothing was printed there.
    static std::string Report(uint32_t code, const char* text) {
        testing::internal::CaptureStdout();
        SetTelvisError(code, text);
        return testing::internal::GetCapturedStdout();
    }

    ScopedWorkDir work_;
};

// Compares whole outputs, so spacing counts: with an empty or null detail the plain form still
// leaves a blank before the newline, as in code 43. Code 13 shows a format text without %s, where
// the detail "f" does not appear.
TEST_F(SetTelvisErrorTest, EachCodeTakesItsForm) {
    struct Case {
        uint32_t code;
        const char* text;
        std::string shown;
    };
    const Case cases[] = {
        // Error text, then the detail after a space.
        {43, "", Red("\nError 43: ") + Red("Application or driver internal error \n")},
        {86, "x",
         Red("\nError 86: ") +
             Red("Communication error between application and Corva(R) ZELM module (FWU client) x\n")},
        {2, nullptr, Red("\nError 2: ") + Red("Failure. Unexpected error occurred \n")},
        {559, "", Red("\nError 559: ") + Red("Failed to retrieve Corva (R) Internal Build Version \n")},
        // The only warning.
        {9, "ro",
         Yellow("\nWarning 9: ") +
             Yellow("Error log is not created because tool is likely running on a read-only media ro\n")},
        // The error text formats the detail.
        {80, "run.log", Red("\nError 80: ") + Red("Fail to create verbose log file run.log") + Red("\n")},
        {90, "OEM Tag", Red("\nError 90: ") + Red("OEM Tag feature was not available.\n") + Red("\n")},
        {13, "f", Red("\nError 13: ") + Red("An unknown error occurred while opening the file") + Red("\n")},
        // The prefix alone: the caller prints the values.
        {91, "ignored", Red("\nError 91: ")},
        // Codes outside the lists print nothing.
        {0, "", ""},
        {1, "x", ""},
        {32, "", ""},
        {87, "", ""},
        {478, "", ""},
        {560, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Report(c.code, c.text), c.shown) << c.code;
}

TEST_F(SetTelvisErrorTest, RangeEdgesArePrinted) {
    // Both ends of every listed range print an error line; the codes just
    // outside them do not.
    for (uint32_t code :
         {2u, 5u, 11u, 12u, 25u, 46u, 76u, 79u, 81u, 85u, 88u, 92u, 102u, 105u, 114u, 477u, 479u, 483u}) {
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the output begins with the prefix; the message after it is not checked.
        EXPECT_EQ(Report(code, "").rfind(Red("\nError " + std::to_string(code) + ": "), 0), 0u) << code;
    }
    // These sit next to a range or in a gap: 103 and 104, for example, lie between {92, 102} and
    // {105, 114}, so a range widened by one at either end would fail here.
    for (uint32_t code : {6u, 24u, 26u, 42u, 44u, 75u, 103u, 104u, 115u, 476u, 480u, 482u, 484u, 558u}) {
        EXPECT_EQ(Report(code, ""), "") << code;
    }
}

}  // namespace
