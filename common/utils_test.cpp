/*
 * Drives the console functions with text placed on the simulated machine's standard input. The
 * prompt tests go through one helper that supplies the input, captures the output and returns both
 * answer and text. Several tests then read one more character, which shows exactly how much input
 * a call consumed. The exit code and text-filling tests need no input.
 */
#include "common/utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/display.h"
#include "common/test_console.h"
#include "machine/machine.h"
#include "simulator/sim_machine.h"

namespace {

using testing::HasSubstr;

// Printed once per question asked, so counting it counts the prompts. The trailing space is part
// of the match.
constexpr std::string_view kPromptTail = "Y/<N> or q to quit : ";
constexpr std::string_view kInvalid = "User response was invalid. Please select from the correct responses. \n";

// GoogleTest builds a new fixture for each test, so the machine is reset first, as the member is
// initialised, and the display state after it in SetUp.
class PromptTest : public testing::Test {
protected:
    void SetUp() override { display_testing::ResetState(); }

    // The answer and what was printed.
    std::pair<uint8_t, std::string> Ask(std::string input, uint32_t autoYes = 0) {
        machine_.SetInput(std::move(input));
        // 0 is none of the three answers, so an answer never written cannot pass for one.
        uint8_t answer = 0;
        testing::internal::CaptureStdout();
        const uint32_t status = PromptUser("Continue?", &answer, autoYes);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0u);
        return {answer, printed};
    }

    sim::Machine& machine_ = sim::Reset();
};

TEST_F(PromptTest, AnswersByTheFirstValidLine) {
    struct Case {
        const char* input;
        uint8_t answer;
        size_t prompts;
    };
    // A reply is read up to its newline or five characters. "abcde" is cut, so the rest of its
    // line is discarded before asking again; "abcd" plus newline fills the five without a cut, and
    // discarding there would swallow the "n" line. A "y" without its newline is no valid answer,
    // so the end of input decides: no.
    constexpr std::array<Case, 13> cases = {{
        {"Y\n", 1, 1},
        {"n\n", 2, 1},
        {"Q\n", 3, 1},
        {"\n", 2, 1},  // Enter alone takes the default
        {"\r\n", 2, 1},
        {"yes\ny\n", 1, 2},       // only the single letter counts
        {"abcdefgh\ny\n", 1, 2},  // the rest of a long line is not the next answer
        {"abcde\nq\n", 3, 2},     // cut at exactly five characters
        {"abcd\nn\n", 2, 2},      // five with the newline: not cut
        {"x\n\n", 2, 2},
        {"", 2, 1},         // end of input
        {"y", 2, 1},        // input ends before the line does
        {"maybe\n", 2, 2},  // invalid, then end of input
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        const auto [answer, printed] = Ask(c.input);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Occurrences(printed, kPromptTail), c.prompts);
        // Each refused line brings one complaint and one more prompt; the accepted one brings no
        // complaint.
        EXPECT_EQ(Occurrences(printed, kInvalid), c.prompts - 1);
    }
}

TEST_F(PromptTest, PrintsTheQuestionAndTheComplaint) {
    const auto [answer, printed] = Ask("yes\nn\n");
    EXPECT_EQ(answer, 2);
    EXPECT_THAT(printed, HasSubstr("Continue? Y/<N> or q to quit : "));
    EXPECT_THAT(printed, HasSubstr(std::string(kInvalid)));
    // The complaint must come before the repeated question, not after it.
    EXPECT_LT(printed.find(kInvalid), printed.rfind(kPromptTail));
}

TEST_F(PromptTest, ReadsNoFurtherThanTheAcceptedLine) {
    const auto [answer, printed] = Ask("abcdefgh\ny\nZ");
    EXPECT_EQ(answer, 1);
    // "abcde" is read, "fgh" and its newline are discarded, "y" and its newline are accepted, and
    // Z must still be waiting.
    EXPECT_EQ(machine::ReadInputChar(), 'Z');
}

TEST_F(PromptTest, AutoYesAnswersWithoutReading) {
    const auto [answer, printed] = Ask("n\n", 1);
    EXPECT_EQ(answer, 1);
    EXPECT_THAT(printed, HasSubstr("Y \n"));
    EXPECT_EQ(Occurrences(printed, kPromptTail), 0u);
    // The waiting "n" would have answered no; finding it unread proves that the input was not
    // touched.
    EXPECT_EQ(machine::ReadInputChar(), 'n');
}

TEST_F(PromptTest, NullArgumentsFail) {
    uint8_t answer = 0;
    EXPECT_EQ(PromptUser(nullptr, &answer, 0), 2u);
    // With autoYes set the answer is written without a prompt, so the null check has to come
    // before that branch.
    EXPECT_EQ(PromptUser("Continue?", nullptr, 1), 2u);
    EXPECT_EQ(answer, 0);
}

TEST(GetKeyboardInput, KeepsTheLineWithinTheBuffer) {
    struct Case {
        const char* input;
        uint32_t size;
        const char* text;
        int next;  // the next character left on standard input
    };
    // Size 4 keeps three characters and the terminator, so "abc" loses its newline, while size 5
    // has room for it. A line ends at the first "\r" or "\n", which is why "\r\n" leaves its "\n"
    // for the next read.
    constexpr std::array<Case, 10> cases = {{
        {"abc\nX", 16, "abc\n", 'X'},
        {"\nX", 16, "", 'X'},
        {"\rX", 16, "", 'X'},
        {"abc\r\n", 16, "abc\r", '\n'},
        {"abcdefgh\nX", 4, "abc", 'X'},  // the rest of the line is dropped
        {"abc\nX", 4, "abc", 'X'},
        {"abc\nX", 1, "", 'X'},
        {"ab", 16, "ab", EOF},
        {"", 16, "", EOF},
        {"abc\nX", 5, "abc\n", 'X'},
    }};
    // Bytes beyond the size passed in; a write past the end would change one of them.
    constexpr size_t kGuard = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)) + " size " + std::to_string(c.size));
        sim::Reset().SetInput(c.input);
        std::vector<char> buffer(c.size + kGuard, '#');
        EXPECT_EQ(GetKeyboardInput(buffer.data(), c.size), 0u);
        EXPECT_STREQ(buffer.data(), c.text);
        EXPECT_EQ(std::string(buffer.begin() + c.size, buffer.end()), std::string(kGuard, '#'));
        EXPECT_EQ(machine::ReadInputChar(), c.next);
    }
}

// With no room even for a terminator nothing is stored, yet the line is still consumed and X comes
// next.
TEST(GetKeyboardInput, ZeroSizeWritesNothing) {
    sim::Reset().SetInput("abc\nX");
    char guard = '#';
    EXPECT_EQ(GetKeyboardInput(&guard, 0), 0u);
    EXPECT_EQ(guard, '#');
    EXPECT_EQ(machine::ReadInputChar(), 'X');
    EXPECT_EQ(GetKeyboardInput(nullptr, 4), 2u);
}

TEST(ExitCode, MapsTheFinalStatus) {
    constexpr std::array<std::pair<uint32_t, uint32_t>, 4> cases = {{
        {0, 0},
        {246, 2},
        {1, 1},
        {545, 1},
    }};
    for (const auto& [status, code] : cases) {
        EXPECT_EQ(SetZelmToolErrorEnvironmentVar(status), code) << status;
    }
}

// "Not Available" needs 14 bytes with its terminator, so four are too few and the copy gives 53.
// The other text must be filled all the same, whichever of the two fails.
TEST(GetPellixInfo, FillsBothTextsAndReportsTheFirstFailure) {
    std::array<char, 4> smallName{};
    std::array<char, 256> name{};
    std::array<char, 256> version{};
    EXPECT_EQ(GetPellixInfo(smallName.data(), smallName.size(), version.data(), version.size()), 53u);
    EXPECT_STREQ(version.data(), "Not Available");

    // Cleared so that the text found below comes from this call and not from the one before.
    version.fill(0);
    EXPECT_EQ(GetPellixInfo(name.data(), name.size(), version.data(), version.size()), 0u);
    EXPECT_STREQ(name.data(), "Not Available");
    EXPECT_STREQ(version.data(), "Not Available");

    std::array<char, 4> smallVersion{};
    name.fill(0);
    EXPECT_EQ(GetPellixInfo(name.data(), name.size(), smallVersion.data(), smallVersion.size()), 53u);
    EXPECT_STREQ(name.data(), "Not Available");
}

}  // namespace
