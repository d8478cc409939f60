/*
 * Checks console output, both logs, paging and hex dumps through the public functions, against a
 * simulated machine and real files in a working directory of each test's own. The fixture clears
 * the module's static state before and after each test, since open files, flags and positions
 * would otherwise carry over. Most tests capture standard output and compare it byte for byte,
 * escape sequences included, then read the log files back. Console failures are provoked in a
 * forked child, so that the test process keeps its own output stream. The paging tests add a
 * terminal size and scripted input and count the prompts.
 */
#include "common/display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/errorlist.h"
#include "common/string_list.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "machine/machine.h"
#include "simulator/sim_machine.h"

namespace {

namespace fs = std::filesystem;

// Every test runs in a fresh working directory, since the first error
// message creates error.log there.
class DisplayTest : public testing::Test {
protected:
    void SetUp() override { display_testing::ResetState(); }
    // Runs before the members are destroyed, so the log files are closed while work_ still exists.
    void TearDown() override { display_testing::ResetState(); }

    // A failed assertion here leaves only this helper; the calling test goes on.
    void OpenLog() { ASSERT_EQ(SetLogFilePath((dir_ / "run.log").c_str()), 0u); }
    std::string LogText() const { return FileContent(dir_ / "run.log"); }
    std::string ErrorLogText() const { return FileContent(dir_ / "error.log"); }

    // Also expects status 0, so it suits hidden verbose messages, which succeed with empty output,
    // but not formatting failures.
    template <typename... Args>
    std::string Printed(uint32_t type, const char* format, Args... args) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(TextOutput(type, format, args...), 0u);
        return testing::internal::GetCapturedStdout();
    }

    sim::Machine& m_ = sim::Reset();
    ScopedWorkDir work_;
    const fs::path& dir_ = work_.Path();
};

TEST_F(DisplayTest, ColoursEachTypeAndLogsTheBareText) {
    struct Case {
        uint32_t type;
        const char* text;
        const char* console;
    };
    constexpr std::array<Case, 8> cases = {{
        {MSG_INFO, "info\n", "info\n\x1b[0m"},
        {MSG_VERBOSE, "detail\n", "detail\n\x1b[0m"},
        {MSG_VERBOSE_WARNING, "progress\n", "\x1b[33mprogress\n\x1b[0m"},
        {MSG_ERROR, "failed\n", "\x1b[31mfailed\n\x1b[0m"},
        {MSG_WARNING, "careful\n", "\x1b[33mcareful\n\x1b[0m"},
        {MSG_SUCCESS, "matched\n", "\x1b[32mmatched\n\x1b[0m"},
        // Beyond the colour table: plain information, no error recorded.
        {6, "six\n", "six\n\x1b[0m"},
        {UINT32_MAX, "max\n", "max\n\x1b[0m"},
    }};
    // Without this the two verbose types would print nothing and be missing from the log.
    SetVerbose(1);
    OpenLog();
    std::string expectedLog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Printed(c.type, "%s", c.text), c.console);
        expectedLog += c.text;
    }
    // The log gets the text without colour or reset sequences.
    EXPECT_EQ(LogText(), expectedLog);
    EXPECT_STREQ(GetLastKnownError(), "failed\n");
    // The first three messages came before the error that opened error.log, so they are only in
    // the run log.
    EXPECT_EQ(ErrorLogText(), "failed\ncareful\nmatched\nsix\nmax\n");
}

TEST_F(DisplayTest, VerboseTypesNeedTheFlagToBeExactlyOne) {
    OpenLog();
    TextOutput(MSG_ERROR, "boom\n");  // so the error log is open too
    // The flag is compared with 1, so 2 and -1 hide verbose messages just as 0 does.
    for (const int flag : {0, 2, -1}) {
        SetVerbose(flag);
        for (const uint32_t type : {MSG_VERBOSE, MSG_VERBOSE_WARNING}) {
            SCOPED_TRACE(testing::Message() << "flag " << flag << " type " << type);
            EXPECT_EQ(Printed(type, "hidden %d\n", flag), "");
        }
    }
    SetVerbose(1);
    EXPECT_EQ(Printed(MSG_VERBOSE, "shown\n"), "shown\n\x1b[0m");
    // Six hidden messages were sent in between, and neither log shows a trace of them.
    EXPECT_EQ(LogText(), "boom\nshown\n");
    EXPECT_EQ(ErrorLogText(), "boom\nshown\n");
}

TEST_F(DisplayTest, FormattingFailuresPrintNothing) {
    OpenLog();
    const char* empty = "";
    const char* none = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(TextOutput(MSG_INFO, empty), STATUS_COMPOSE_LIST_EMPTY);
    // An error whose text comes out empty is refused before it is recorded, so the checks below
    // find neither a last error nor an error.log.
    EXPECT_EQ(TextOutput(MSG_ERROR, "%s", empty), STATUS_COMPOSE_LIST_EMPTY);
    EXPECT_EQ(TextOutput(MSG_INFO, none), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(GetLastKnownError(), nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "error.log"));
}

TEST_F(DisplayTest, LongMessageIsCutTo4095Characters) {
    OpenLog();
    const std::string text(5000, 'a');
    // The buffer holds 4096 bytes and the last is the terminator, which leaves 4095 characters of
    // the 5000.
    const std::string kept(4095, 'a');
    EXPECT_EQ(Printed(MSG_INFO, "%s", text.c_str()), kept + kConsoleReset);
    EXPECT_EQ(LogText(), kept);
}

// The status of one message printed by a child whose standard output is
// `console`: the real stream's buffering and failures, and this process's
// own output untouched.
int StatusOnConsole(const char* console, bool buffered, const char* text) {
    std::fflush(nullptr);  // so that the child writes nothing of ours again
    const pid_t child = ::fork();
    // The child leaves through _exit, so it runs no exit handlers and does not continue with the
    // remaining tests.
    if (child == 0) {
        const int fd = ::open(console, O_WRONLY);
        // 255 marks a failed setup, which no case expects, so it cannot pass for a console status.
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(255);
        if (!buffered) std::setvbuf(stdout, nullptr, _IONBF, 0);
        ::_exit(static_cast<int>(TextOutput(MSG_INFO, "%s", text)));
    }
    int status = 0;
    // -1 covers a failed fork, a failed wait and a child that did not exit normally.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(DisplayTest, AConsoleThatRefusesTheTextAnswers56) {
    struct Case {
        const char* console;
        bool buffered;
        const char* text;
        int status;
    };
    // On Linux /dev/full accepts an open but refuses every write for lack of space, while
    // /dev/null takes everything. The first case therefore shows that the redirection itself does
    // not cause the 56.
    constexpr std::array<Case, 4> cases = {{
        {"/dev/null", true, "taken\n", 0},
        // Held in the stream's buffer until the flush, which is where it fails.
        {"/dev/full", true, "no line end", 56},
        {"/dev/full", true, "line\n", 56},
        // Unbuffered: the write of the message itself fails.
        {"/dev/full", false, "unbuffered\n", 56},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.console << " " << c.text);
        EXPECT_EQ(StatusOnConsole(c.console, c.buffered, c.text), c.status);
    }
}

TEST_F(DisplayTest, ErrorLogStartsAtTheFirstError) {
    OpenLog();
    std::string before;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) {
        TextOutput(MSG_INFO, "line %d\n", i);
        before += "line " + std::to_string(i) + "\n";
    }
    // Ten information lines have gone to the run log by now, and none of them may have created the
    // error log.
    EXPECT_FALSE(fs::exists(dir_ / "error.log"));
    TextOutput(MSG_ERROR, "first error\n");
    TextOutput(MSG_WARNING, "warning\n");
    TextOutput(MSG_ERROR, "second error\n");
    TextOutput(MSG_SUCCESS, "done\n");
    testing::internal::GetCapturedStdout();

    const std::string after = "first error\nwarning\nsecond error\ndone\n";
    // Once open, the error log takes messages of other types too, here a warning and a success.
    EXPECT_EQ(ErrorLogText(), after);
    EXPECT_EQ(LogText(), before + after);
}

TEST_F(DisplayTest, ErrorLogWaitsForAWritableDirectory) {
    testing::internal::CaptureStdout();
    TextOutput(MSG_ERROR, "one\n");
    // The error log is already open, so it is the mode check and not a failed open that skips the
    // next lines. The check reads mode bits, so the outcome does not depend on which user runs the
    // test.
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    EXPECT_EQ(CheckWritePermission(), 0xFFFFFFFFu);
    TextOutput(MSG_INFO, "skipped\n");
    EXPECT_EQ(LogError("skipped too\n"), 0u);
    // Writing resumes with the same open file, which is why "two" directly follows "one" in the
    // log.
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
    EXPECT_EQ(CheckWritePermission(), 0u);
    TextOutput(MSG_INFO, "two\n");
    EXPECT_EQ(LogError("three\n"), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ErrorLogText(), "one\ntwo\nthree\n");
}

TEST_F(DisplayTest, CheckWritePermissionOfAMissingDirectory) {
    const fs::path gone = dir_ / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    // With the current directory removed, getcwd has no path to give, and the check ends before it
    // reaches stat.
    fs::remove(gone);
    EXPECT_EQ(CheckWritePermission(), STATUS_CWD_PATH);
    // Returns to a directory that exists before the fixture is torn down.
    fs::current_path(dir_);
}

TEST_F(DisplayTest, PlantedErrorLogLinkIsNotFollowed) {
    std::ofstream(dir_ / "victim") << "keep";
    // The first link leads to an existing file whose content must survive; the second leads
    // nowhere and is used further down.
    fs::create_symlink(dir_ / "victim", dir_ / "error.log");
    fs::create_symlink(dir_ / "created", dir_ / "dangling");

    EXPECT_EQ(Printed(MSG_ERROR, "boom\n"), "\x1b[31mboom\n\x1b[0m");
    // The first error could not open the log, so this one tries again and must be refused as well.
    // Both messages still reach the console.
    EXPECT_EQ(Printed(MSG_ERROR, "again\n"), "\x1b[31magain\n\x1b[0m");
    EXPECT_STREQ(GetLastKnownError(), "again\n");
    // No error log is open, so there is nothing to write and the answer is success.
    EXPECT_EQ(LogError("more\n"), 0u);
    EXPECT_EQ(_saveLastKnownErrorToLog(nullptr), STATUS_FILE_OPEN);
    EXPECT_EQ(FileContent(dir_ / "victim"), "keep");

    // A link to a file that does not exist yet must not create it either.
    fs::remove(dir_ / "error.log");
    // Renaming moves the link itself, so error.log now points to a file that does not exist.
    fs::rename(dir_ / "dangling", dir_ / "error.log");
    EXPECT_EQ(_saveLastKnownErrorToLog("text"), STATUS_FILE_OPEN);
    Printed(MSG_ERROR, "third\n");
    EXPECT_FALSE(fs::exists(dir_ / "created"));
}

TEST_F(DisplayTest, LastErrorKeepsItsOwnCopy) {
    EXPECT_EQ(GetLastKnownError(), nullptr);
    testing::internal::CaptureStdout();
    TextOutput(MSG_ERROR, "code %d\n", 7);
    // Longer than the recorded error, so it would show up in the last error if both shared one
    // buffer.
    TextOutput(MSG_INFO, "something else entirely\n");
    // A warning goes to the open error log but does not replace the last error.
    TextOutput(MSG_WARNING, "w\n");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(GetLastKnownError(), "code 7\n");
    Printed(MSG_ERROR, "code %d\n", 8);
    EXPECT_STREQ(GetLastKnownError(), "code 8\n");
}

TEST_F(DisplayTest, SaveLastKnownErrorReplacesTheErrorLog) {
    // With no recorded error and no text given, the call succeeds without creating a file.
    EXPECT_EQ(_saveLastKnownErrorToLog(nullptr), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "error.log"));
    testing::internal::CaptureStdout();
    TextOutput(MSG_ERROR, "bad\n");
    TextOutput(MSG_INFO, "later\n");
    testing::internal::GetCapturedStdout();
    // error.log held both "bad" and "later" until now; saving leaves the recorded error alone.
    ASSERT_EQ(_saveLastKnownErrorToLog(nullptr), 0u);
    EXPECT_EQ(ErrorLogText(), "bad\n");
    ASSERT_EQ(_saveLastKnownErrorToLog("given"), 0u);
    EXPECT_EQ(ErrorLogText(), "given");
}

TEST_F(DisplayTest, LogFilesOpenWriteAndCloseOnce) {
    EXPECT_EQ(SetLogFilePath(nullptr), 0u);
    EXPECT_EQ(SetLogFilePath(""), 0u);
    EXPECT_EQ(Log("nowhere"), 0u);
    EXPECT_EQ(LogToFile(nullptr, "nowhere"), 0u);
    EXPECT_EQ(LogError("nowhere"), 0u);
    // The parent directory does not exist, so the open fails and no log is set.
    EXPECT_EQ(SetLogFilePath((dir_ / "missing" / "run.log").c_str()), STATUS_FILE_OPEN);

    OpenLog();
    EXPECT_EQ(Log("banner\n"), 0u);
    Printed(MSG_INFO, "message\n");
    ExitHandler();
    ExitHandler();  // nothing left to close
    // Exit cleared the file pointer, so this succeeds without writing, and the text is absent from
    // the log below.
    EXPECT_EQ(Log("after exit\n"), 0u);
    EXPECT_EQ(LogText(), "banner\nmessage\n");
}

TEST_F(DisplayTest, ChosenErrorLogTakesThePlaceOfErrorLog) {
    // A chosen log is open from the start and so receives "early", while the default error.log
    // would begin at "bad". The error then finds a log open and creates no second one.
    ASSERT_EQ(SetErrorLogFilePath((dir_ / "mine.log").c_str()), 0u);
    Printed(MSG_INFO, "early\n");
    Printed(MSG_ERROR, "bad\n");
    EXPECT_EQ(LogError("noted\n"), 0u);
    EXPECT_EQ(FileContent(dir_ / "mine.log"), "early\nbad\nnoted\n");
    EXPECT_FALSE(fs::exists(dir_ / "error.log"));
}

// Each call answers the position it replaces and saves it for the reset. The last one saves the
// wrapped -1, so the reset brings back UINT64_MAX and not 100.
TEST_F(DisplayTest, CursorPositionIsSavedAndRestored) {
    EXPECT_EQ(SetCursorPosition(100), 0u);
    EXPECT_EQ(SetCursorPosition(-1), 100u);
    EXPECT_EQ(SetCursorPosition(5), UINT64_MAX);
    EXPECT_EQ(ResetCursorPosition(), UINT64_MAX);
}

// ---- paging -----------------------------------------------------------------

class PagingTest : public DisplayTest {
protected:
    void SetUp() override {
        // The base setup must come first, because it switches paging off.
        DisplayTest::SetUp();
        SetPauseScreen(1);
    }
    // Prints `lines` one-row messages and answers how many prompts they caused.
    size_t PromptsFor(int lines) {
        testing::internal::CaptureStdout();
        for (int i = 0; i < lines; ++i) {
            TextOutput(MSG_INFO, "x\n");
        }
        return Occurrences(testing::internal::GetCapturedStdout(), kPagePrompt);
    }
};

TEST_F(PagingTest, PausesBeforeTheMessageThatLeavesThePage) {
    m_.SetTerminalSize(24, 80);
    m_.SetInput("kz");
    OpenLog();
    std::string expected;
    testing::internal::CaptureStdout();
    // 23 rows of 80 cells put the position at 1840 of 1920. The two-row message would end at 2000,
    // so the pause comes before it, after a single newline of padding.
    for (int i = 0; i < 23; ++i) {
        TextOutput(MSG_INFO, "line\n");
        expected += std::string("line\n") + kConsoleReset;
    }
    TextOutput(MSG_INFO, "a\nb\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected + "\n" + kPagePrompt + "\n" + "a\nb\n" + kConsoleReset);
    // This takes the 'z' as well, so the later pause in this test meets the end of input.
    EXPECT_EQ(machine::ReadInputChar(), 'z');  // exactly one character was taken

    std::string logged;
    for (int i = 0; i < 23; ++i) logged += "line\n";
    EXPECT_EQ(LogText(), logged + "a\nb\n");

    // The two rows of "a\nb\n" open the new page: 22 more rows fit.
    EXPECT_EQ(PromptsFor(22), 0u);
    // The page stands at 160 after the pause, and 22 rows bring it to exactly 1920, which still
    // fits. One more row would make 2000.
    EXPECT_EQ(PromptsFor(1), 1u);
}

TEST_F(PagingTest, PadsFromTheNextRowBoundary) {
    m_.SetTerminalSize(24, 80);
    SetCursorPosition(85);  // mid-way through the second row
    // 85 + 1900 is 1985, past the 1920 cells of the page. Padding runs from 160 to 1920, which is
    // 22 newlines, and the new page then holds the 1900 characters of the text.
    const std::string text(1900, 'a');
    const std::string printed = Printed(MSG_INFO, "%s", text.c_str());
    EXPECT_EQ(printed, std::string(22, '\n') + kPagePrompt + "\n" + text + kConsoleReset);
    EXPECT_EQ(SetCursorPosition(0), 1900u);
}

TEST_F(PagingTest, PositionFollowsReturnsAndNewlines) {
    struct Case {
        int start;
        const char* text;
        uint64_t end;
    };
    // The screen is 80 columns wide. In the last case "ab" reaches 2, the return goes back to 0
    // and "c" ends at 1.
    constexpr std::array<Case, 10> cases = {{
        {0, "abc", 3},
        {75, "0123456789", 85},
        {5, "\n", 80},
        {0, "\n", 80},
        {80, "\n", 160},  // a full row's newline skips a row
        {85, "\r", 80},
        {160, "\r", 80},  // the end of a full row goes back to its start
        {79, "\r", 0},
        {0, "\r", 0},
        {0, "ab\rc", 1},
    }};
    m_.SetTerminalSize(24, 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << testing::PrintToString(c.text));
        SetCursorPosition(c.start);
        const std::string printed = Printed(MSG_INFO, "%s", c.text);
        EXPECT_EQ(printed.find(kPagePrompt), std::string::npos);
        // Setting a new position is how the test reads the old one.
        EXPECT_EQ(SetCursorPosition(0), c.end);
    }
}

TEST_F(PagingTest, TerminalSizeAndItsFallback) {
    struct Case {
        bool terminal;
        unsigned rows;
        unsigned columns;
        int linesPerPage;
    };
    // If either dimension is zero, both fall back to 24x80, so the case with 24 rows and no
    // columns also gets 24 lines per page.
    constexpr std::array<Case, 5> cases = {{
        {true, 10, 40, 10},
        {false, 0, 0, 24},  // standard input is no terminal
        {true, 0, 0, 24},
        {true, 0, 80, 24},
        {true, 24, 0, 24},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.terminal << " " << c.rows << "x" << c.columns);
        // Forgets the size measured in the previous case; otherwise that size would apply to this
        // one too.
        display_testing::ResetState();
        SetPauseScreen(1);
        sim::Machine& m = sim::Reset();
        if (c.terminal) {
            m.SetTerminalSize(c.rows, c.columns);
        }
        // Input is at its end: each pause must go on without waiting.
        EXPECT_EQ(PromptsFor(c.linesPerPage), 0u);
        EXPECT_EQ(PromptsFor(1), 1u);
        // The line that caused the pause already fills the first row of the new page, so one line
        // fewer fits. With 10 rows of 40, the position starts at 40 and nine lines bring it to
        // 400.
        EXPECT_EQ(PromptsFor(c.linesPerPage - 1), 0u);
        EXPECT_EQ(PromptsFor(1), 1u);
    }
}

TEST_F(PagingTest, OffByDefaultAndAskedOnce) {
    SetPauseScreen(0);
    m_.SetTerminalSize(2, 80);
    // With paging off the messages neither measure the terminal nor move the position, so the page
    // below still starts at 0.
    EXPECT_EQ(PromptsFor(5), 0u);
    SetPauseScreen(1);
    EXPECT_EQ(PromptsFor(2), 0u);
    m_.SetTerminalSize(100, 80);  // measured already
    // The third line ends at 240, past the 160 cells of the 2x80 page measured first. With 100
    // rows it would have fitted.
    EXPECT_EQ(PromptsFor(1), 1u);
}

// ---- hex dumps ----------------------------------------------------------------

TEST_F(DisplayTest, DisplayBufferLayout) {
    // The first 16 bytes fill a row with readable characters. The last four try the edges of the
    // text column: 0x7E is the highest byte shown as itself, and 0x7F and 0x2F lie just outside
    // the range.
    const std::array<uint8_t, 20> data = {'0', '1', '2', '3', '4', '5', '6',  '7',  '8',  '9',
                                          'A', 'B', 'C', 'D', 'E', 'F', 0x00, 0x7E, 0x7F, 0x2F};
    OpenLog();
    testing::internal::CaptureStdout();
    DisplayBuffer(data.data(), static_cast<uint32_t>(data.size()), 0);
    const std::string expected =
        "  ------    ----------------------------------------------- \n"
        "  0x0000 :  30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46: 0123456789ABCDEF \n"
        "  0x0010 :  00 7E 7F 2F" +
        std::string(12 * 3, ' ') + ": .~.. \n\n";
    // The dump is printed in many small messages, each with its own reset sequence, so these are
    // stripped before comparing.
    EXPECT_EQ(StripEscapes(testing::internal::GetCapturedStdout()), expected);
    EXPECT_EQ(LogText(), expected);
}

TEST_F(DisplayTest, DisplayBufferStaysInsideTheBuffer) {
    const std::array<uint8_t, 4> data = {'a', 'b', 'c', 'd'};
    testing::internal::CaptureStdout();
    // The count asks for 100 bytes but the length is 4, so the dump must stop after four.
    DisplayBuffer(data.data(), static_cast<uint32_t>(data.size()), 100);
    const std::string expected =
        "  ------    ----------------------------------------------- \n"
        "  0x0000 :  61 62 63 64" +
        std::string(12 * 3, ' ') + ": abcd \n\n";
    EXPECT_EQ(StripEscapes(testing::internal::GetCapturedStdout()), expected);
}

TEST_F(DisplayTest, DisplayHexDataBufferLayout) {
    std::array<uint8_t, 18> data{};
    // The sum passes 0xFF at index 16, so the second row starts again at 00.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xF0 + i);
    testing::internal::CaptureStdout();
    // The total of 0x20 only appears in the heading; the 18 bytes shown, 0x12, come from the
    // count.
    DisplayHexDataBuffer(0x20, data.data(), static_cast<uint32_t>(data.size()));
    // Adds nothing to the captured text, as the comparison below shows.
    DbgDisplayDumpBuffer(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(StripEscapes(testing::internal::GetCapturedStdout()),
              " Binary Data : 0x20 Total, Displaying 0x12 \n"
              "  ------------------------------------------------------------\n"
              "\n  0x00 : F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF "
              "\n  0x10 : 00 01 \n");
}

}  // namespace
