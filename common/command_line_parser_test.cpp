/*
 * Drives a table-based command line parser from the outside: constant tables describe options,
 * their values and the permitted option sequences, and the tests check what comes back for given
 * lines. A parse returns flags and a sequence id, writes values into the global variables the
 * tables point at, and may print a help or example screen, so the tests look at all three results.
 * Parsing marks entries in the tables and fills the globals, so a second parse in one test needs a
 * new Fresh() first. Later groups call the comparison, action and display helpers directly, some
 * with small tables of their own that must be registered through InitCommandLine before anything
 * is displayed.
 */
#include "common/command_line_parser.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "simulator/sim_machine.h"

namespace {

// ---- variables the test tables write ---------------------------------------
int gVerbose;
int gPage;
int gModeAlone;
char gLogFileName[128];
char gFeatureName[200];
uint64_t gLevel;
char gMode[16];
char gPairA[16];
uint32_t gPairB;
// Status that RunHandler hands back; a test sets it after Fresh(), which clears it, and before the
// parse.
int gRunResult;
uint32_t gRunArgIndex;
std::string gRunText;

// Stands in for a real option handler: it records which token it was given and returns whatever
// status the test chose. The text is copied into a string because the argv pointers stop being
// valid once SetArgs replaces the arguments.
int RunHandler(uint32_t argIndex, char** argv) {
    gRunArgIndex = argIndex;
    gRunText = argv[argIndex];
    return gRunResult;
}

// Zeroes each destination, so that a variable still empty after a parse proves its action did not
// run. A value left over from an earlier line would otherwise pass for a fresh one.
void ResetVariables() {
    gVerbose = gPage = gModeAlone = 0;
    std::memset(gLogFileName, 0, sizeof gLogFileName);
    std::memset(gFeatureName, 0, sizeof gFeatureName);
    gLevel = 0;
    std::memset(gMode, 0, sizeof gMode);
    std::memset(gPairA, 0, sizeof gPairA);
    gPairB = 0;
    gRunResult = 0;
    gRunArgIndex = 0;
    gRunText.clear();
}

// An action list ends at an empty entry. The size is the width in bytes of the variable written,
// so it has to agree with the type of the destination.
constexpr _GLOBAL_ENTRY G_Verbose[] = {
    {.destination = &gVerbose, .kind = GLOBAL_KIND_FIXED_VALUE, .size = 4, .value = 1}, {}};
constexpr _GLOBAL_ENTRY G_Page[] = {{.destination = &gPage, .kind = GLOBAL_KIND_FIXED_VALUE, .size = 4, .value = 1},
                                    {}};
constexpr _GLOBAL_ENTRY G_ModeAlone[] = {
    {.destination = &gModeAlone, .kind = GLOBAL_KIND_FIXED_VALUE, .size = 4, .value = 1}, {}};
// A copied text may be at most two characters shorter than the size given here: the size limit
// test stores 198 characters in the 200 bytes of gFeatureName and has 199 refused.
constexpr _GLOBAL_ENTRY G_LogFileName[] = {{.destination = gLogFileName, .kind = GLOBAL_KIND_COPY_TEXT, .size = 128},
                                           {}};
constexpr _GLOBAL_ENTRY G_FeatureName[] = {{.destination = gFeatureName, .kind = GLOBAL_KIND_COPY_TEXT, .size = 200},
                                           {}};
constexpr _GLOBAL_ENTRY G_Level[] = {{.destination = &gLevel, .kind = GLOBAL_KIND_NUMBER, .size = 8}, {}};
constexpr _GLOBAL_ENTRY G_Mode[] = {{.destination = gMode, .kind = GLOBAL_KIND_COPY_TEXT, .size = 16}, {}};
constexpr _GLOBAL_ENTRY G_PairA[] = {{.destination = gPairA, .kind = GLOBAL_KIND_COPY_TEXT, .size = 16}, {}};
constexpr _GLOBAL_ENTRY G_PairB[] = {{.destination = &gPairB, .kind = GLOBAL_KIND_NUMBER, .size = 4}, {}};
// For a handler the destination is the function itself, so no size is given.
constexpr _GLOBAL_ENTRY G_Run[] = {{.destination = &RunHandler, .kind = GLOBAL_KIND_HANDLER}, {}};

// Accepts 0 to 10 or exactly 0xFFFFFFFF. The alternative flag ties the second range to the first;
// the empty entry lacks it and so ends the list.
constexpr _PARAM_RANGE_ENTRY kLevelRanges[] = {
    {.min = 0, .max = 10}, {.flags = RANGE_FLAG_ALTERNATIVE, .min = 0xFFFFFFFF, .max = 0xFFFFFFFF}, {}};
constexpr _PARAM_RANGE_ENTRY kPairRanges[] = {{.min = 1, .max = 9}, {}};
// One row can hold several texts separated by a bar, so these two rows allow three values: fast,
// slow and Auto.
constexpr char kModeTexts[][ALLOWED_TEXT_ROW_SIZE] = {"fast|slow", "Auto", ""};

// Option indices of the main table.
enum : uint32_t { kH = 1, kExp, kVerbose, kPage, kFeat, kLevel, kMode, kModeAlone, kRun, kExact, kPair, kHidden };

// Row order must match the option enum, because sequences and tests refer to options by index. Row
// 0 is a placeholder, which makes 0 an invalid option index and leaves a subParamIndex of 0 free
// to mean that the option takes no value. MODE appears twice, once with a value and once alone,
// and the token after it decides which entry matches.
constexpr std::array<_PARAM_LIST_ENTRY, 14> kParams = {{
    {.flags = PARAM_FLAG_END, .helpText = ""},
    {.name = "H|?", .helpText = "Display help screen"},
    {.name = "EXP", .helpText = "Display example usage of this tool"},
    {.name = "VERBOSE", .globalEntries = G_Verbose, .subParamIndex = 1, .helpText = "Display the debug information"},
    {.name = "PAGE", .globalEntries = G_Page, .helpText = "Pause after each screenful"},
    {.name = "FEAT", .subParamIndex = 2, .helpText = "Retrieve a setting"},
    {.name = "LEVEL", .subParamIndex = 3, .helpText = "Set the level"},
    {.name = "MODE", .subParamIndex = 4, .helpText = "Choose the mode"},
    {.name = "MODE", .globalEntries = G_ModeAlone, .flags = PARAM_FLAG_ALONE, .helpText = "Show the mode"},
    {.name = "RUN", .subParamIndex = 5, .helpText = "Run a step"},
    {.name = "Exact", .flags = PARAM_FLAG_CASE_SENSITIVE, .helpText = "Case matters"},
    {.name = "PAIR", .subParamIndex = 6, .helpText = "Give a pair"},
    {.name = "HIDDEN", .helpText = ""},
    {.flags = PARAM_FLAG_END},
}};

// Options refer to these rows by index, so a row inserted in the middle shifts every later
// subParamIndex. Row 6 is chained, which makes row 7 the second value of the same option: PAIR
// points at 6 and takes two tokens.
constexpr std::array<_SUB_PARAM_ENTRY, 9> kSubParams = {{
    {.flags = SUBPARAM_FLAG_END},
    {.globalEntries = G_LogFileName, .flags = SUBPARAM_FLAG_ANY, .displayName = "[filename]"},
    {.globalEntries = G_FeatureName, .flags = SUBPARAM_FLAG_ANY | SUBPARAM_FLAG_MANDATORY, .displayName = "<name>"},
    {.globalEntries = G_Level,
     .allowedValues = kLevelRanges,
     .flags = SUBPARAM_FLAG_RANGE | SUBPARAM_FLAG_MANDATORY,
     .displayName = "<level>"},
    {.globalEntries = G_Mode,
     .allowedValues = kModeTexts,
     .flags = SUBPARAM_FLAG_FIXED | SUBPARAM_FLAG_MANDATORY,
     .displayName = "<mode>"},
    {.globalEntries = G_Run, .flags = SUBPARAM_FLAG_ANY | SUBPARAM_FLAG_MANDATORY, .displayName = "<step>"},
    {.globalEntries = G_PairA,
     .flags = SUBPARAM_FLAG_ANY | SUBPARAM_FLAG_MANDATORY | SUBPARAM_FLAG_CHAINED,
     .displayName = "<a>"},
    {.globalEntries = G_PairB,
     .allowedValues = kPairRanges,
     .flags = SUBPARAM_FLAG_RANGE | SUBPARAM_FLAG_MANDATORY,
     .displayName = "<b>"},
    {.flags = SUBPARAM_FLAG_END},
}};

constexpr _RULE_SEQ_ENTRY Mandatory(uint32_t option) {
    return {option, RULE_FLAG_MANDATORY};
}
constexpr _RULE_SEQ_ENTRY Optional(uint32_t option) {
    return {option, 0};
}
// Closes the item list of a sequence. A sequence that starts with it closes the list of sequences.
constexpr _RULE_SEQ_ENTRY kEndItem{0, RULE_FLAG_END};

constexpr uint32_t kDefaultId = 7;

// A parse reports the id, not the position, and the two differ: id 6 stands before id 5. Tests
// that edit sequences_ use the position, so reordering rows changes what they edit. No sequence
// uses id 0, which is what a refused line returns. EXP is in none of them, since the parser
// answers it itself.
constexpr std::array<_RULE_SEQ_LIST, 10> kSequences = {{
    {.id = kDefaultId, .items = {Optional(kVerbose), Optional(kPage), Optional(kHidden), kEndItem}},
    {.id = 1, .items = {Mandatory(kH), kEndItem}},
    {.id = 2, .items = {Mandatory(kFeat), Optional(kVerbose), Optional(kPage), kEndItem}},
    {.id = 3, .items = {Mandatory(kLevel), Optional(kVerbose), kEndItem}},
    {.id = 4, .items = {Mandatory(kMode), kEndItem}},
    {.id = 6, .items = {Mandatory(kModeAlone), kEndItem}},
    {.id = 5, .items = {Mandatory(kRun), kEndItem}},
    {.id = 8, .items = {Mandatory(kExact), kEndItem}},
    {.id = 9, .items = {Mandatory(kPair), kEndItem}},
    {.id = 99, .items = {kEndItem}},
}};

// Serves both as the first argument of each line and as the name printed in the usage line, which
// ShowsHelp looks for.
constexpr char kExecutable[] = "tool";
constexpr char kNoRows[TEXT_TABLE_ROW_SIZE] = "";
// Rows are 255 characters apart whatever they hold.
constexpr char kExampleRows[3][TEXT_TABLE_ROW_SIZE] = {"\n  tool -feat x\n", "  Shows x.\n", ""};

// Fresh mutable copies of the tables for every test, a large terminal so that
// the help screen does not page, and a scratch working directory for the
// error log that an error line opens.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }

    // A fresh run: the tables, the variables and the console state as at start.
    void Fresh() {
        // The simulated machine is reset first, because the terminal size is set on the state that
        // the reset leaves behind.
        sim::Reset().SetTerminalSize(1000, 80);
        display_testing::ResetState();
        ResetVariables();
        // The constant tables are copied since a parse sets found and matched flags in them, and
        // several tests edit rows to build special cases.
        params_ = kParams;
        subParams_ = kSubParams;
        sequences_ = kSequences;
        // The parser keeps these pointers, so a test may change a row after this call and the next
        // parse sees the change. The arrays are members and therefore stay in place for the whole
        // test.
        InitCommandLine(params_.data(), subParams_.data(), kExecutable, kNoRows, kNoRows, &kExampleRows[0][0]);
    }

    // Clears the display state again, so output settings from this test do not reach a test that
    // uses another fixture.
    void TearDown() override { display_testing::ResetState(); }

    // Parses "tool" followed by `args`; the vectors stay alive for the
    // pointers the handlers keep.
    _PARSE_RESULT Parse(std::vector<std::string> args) {
        SetArgs(std::move(args));
        // The count leaves out the closing null pointer, so a line without arguments is passed as
        // 1, the program name alone. The final 0 means that such a line still has to fit a
        // sequence.
        return ParseCommandLine(static_cast<int>(argv_.size()) - 1, argv_.data(), sequences_.data(), 0);
    }

    // The same, with what it printed (escape sequences removed).
    _PARSE_RESULT ParseCapturing(std::vector<std::string> args, std::string* printed) {
        // Capturing has to start before the parse and be collected after it, which is why the
        // result is held in a local until the text has been fetched.
        testing::internal::CaptureStdout();
        const _PARSE_RESULT result = Parse(std::move(args));
        *printed = StripEscapes(testing::internal::GetCapturedStdout());
        return result;
    }

    // Builds an argument vector of the form main receives. Calling it again invalidates the
    // pointers of the previous line.
    void SetArgs(std::vector<std::string> args) {
        args_ = std::move(args);
        // The program name goes in before any pointer is taken: inserting moves the strings, and a
        // short string keeps its characters inside the object, so earlier pointers would dangle.
        args_.insert(args_.begin(), kExecutable);
        argv_.clear();
        for (std::string& arg : args_) {
            argv_.push_back(arg.data());
        }
        // A null pointer follows the last argument, as the C standard has it for main; Parse
        // subtracts it from the count.
        argv_.push_back(nullptr);
    }

    std::array<_PARAM_LIST_ENTRY, kParams.size()> params_{};
    std::array<_SUB_PARAM_ENTRY, kSubParams.size()> subParams_{};
    std::array<_RULE_SEQ_LIST, kSequences.size()> sequences_{};
    // Owns the characters that argv_ points into, so the two must be replaced together.
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    ScopedWorkDir work_;
};

// Recognises the help screen by the start of its usage line, the program name followed by the
// first option. The text must already be free of escape sequences, or colour codes could split the
// phrase.
bool ShowsHelp(const std::string& printed) {
    return printed.find("tool [-H|?] ") != std::string::npos;
}

// ---- choosing a sequence ----------------------------------------------------

using CommandLineParse = ParserTest;

// The default sequence has no mandatory item, so an empty line fits it and yields id 7 rather than
// the help screen.
TEST_F(CommandLineParse, NoArgumentsChooseTheDefaultSequence) {
    std::string printed;
    const _PARSE_RESULT result = ParseCapturing({}, &printed);
    EXPECT_EQ(result.flags, PARSE_FLAG_VALID);
    EXPECT_EQ(result.id, kDefaultId);
    EXPECT_EQ(printed, "");
}

// Calls the parser directly because Parse passes 0 as the last argument. With 1 there, the same
// empty line is accepted without choosing a sequence, hence id 0 instead of 7.
TEST_F(CommandLineParse, AllowEmptyAcceptsNoArgumentsWithIdZero) {
    SetArgs({});
    const _PARSE_RESULT result = ParseCommandLine(1, argv_.data(), sequences_.data(), 1);
    EXPECT_EQ(result.flags, PARSE_FLAG_VALID);
    EXPECT_EQ(result.id, 0u);
}

struct LineCase {
    std::vector<std::string> args;
    // Compared for equality, so a case also fails if an unexpected extra flag is set.
    uint32_t flags;
    uint32_t id;
};

// GoogleTest finds this overload by argument type and uses it to describe a failing case. Each
// argument is cut to 24 characters to keep the message readable.
void PrintTo(const LineCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) {
        *os << arg.substr(0, 24) << ' ';
    }
}

// Combines the fixture, which prepares new tables for each case, with access to the case itself.
class CommandLineParseCases : public ParserTest, public ::testing::WithParamInterface<LineCase> {};

// Checks flags and id together, then ties the printed output to the flags, so a refused line that
// stays silent fails as well.
TEST_P(CommandLineParseCases, GivesFlagsAndSequence) {
    std::string printed;
    const _PARSE_RESULT result = ParseCapturing(GetParam().args, &printed);
    EXPECT_EQ(result.flags, GetParam().flags);
    EXPECT_EQ(result.id, GetParam().id);
    // Help and not-valid lines show the help screen; valid parses print nothing.
    EXPECT_EQ(ShowsHelp(printed), (result.flags & PARSE_FLAG_VALID) == 0 || (result.flags & PARSE_FLAG_HELP) != 0)
        << printed;
}

// A lone help option counts as a valid line although no sequence is chosen, so its id stays 0.
constexpr uint32_t kHelpShown = PARSE_FLAG_VALID | PARSE_FLAG_HELP;

// A line is accepted when exactly one sequence covers all its options. For example, -HIDDEN alone
// fits the default sequence, but with -FEAT it fits none: the default has no FEAT and id 2 has no
// HIDDEN. In -MODE bogus the value is not an allowed text, and the alone entry does not match
// before a plain token, so neither MODE row applies. In -PAIR x 10 the second value is outside 1
// to 9.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineParseCases,
    ::testing::Values(
        // help alone is answered by the parser, help with more is no sequence
        LineCase{{"-H"}, kHelpShown, 0}, LineCase{{"/?"}, kHelpShown, 0}, LineCase{{"-h"}, kHelpShown, 0},
        LineCase{{"-?"}, kHelpShown, 0}, LineCase{{"-H", "-VERBOSE"}, 0, 0}, LineCase{{"-h", "-h"}, 0, 0},
        // options with either prefix, names in any case
        LineCase{{"-FEAT", "x"}, PARSE_FLAG_VALID, 2}, LineCase{{"/feat", "x", "-Verbose"}, PARSE_FLAG_VALID, 2},
        LineCase{{"-PAGE", "-FEAT", "x"}, PARSE_FLAG_VALID, 2},
        // an option given twice fits nothing
        LineCase{{"-PAGE", "-PAGE"}, 0, 0}, LineCase{{"-VERBOSE", "-VERBOSE"}, 0, 0},
        LineCase{{"-FEAT", "x", "-FEAT", "y"}, 0, 0},
        // a mandatory value missing at the end leaves the option unmatched
        LineCase{{"-FEAT"}, 0, 0}, LineCase{{"-VERBOSE", "-FEAT"}, 0, 0},
        // stray values, unknown and bare prefixes, options of no sequence
        LineCase{{"stray"}, 0, 0}, LineCase{{"-PAGE", "stray"}, 0, 0}, LineCase{{"-NOPE"}, 0, 0}, LineCase{{"-"}, 0, 0},
        LineCase{{"-HIDDEN", "-FEAT", "x"}, 0, 0}, LineCase{{"-HIDDEN"}, PARSE_FLAG_VALID, kDefaultId},
        // -EXP followed by an option is parsed as options
        LineCase{{"-EXP", "-FEAT", "x"}, 0, 0},
        // case-sensitive name
        LineCase{{"-Exact"}, PARSE_FLAG_VALID, 8}, LineCase{{"-EXACT"}, 0, 0},
        // one name, two entries: with a value, or alone at the end or before an option
        LineCase{{"-MODE", "fast"}, PARSE_FLAG_VALID, 4}, LineCase{{"-MODE", "AUTO"}, PARSE_FLAG_VALID, 4},
        LineCase{{"-MODE"}, PARSE_FLAG_VALID, 6}, LineCase{{"-MODE", "bogus"}, 0, 0},
        // chained values: both are mandatory
        LineCase{{"-PAIR", "x", "5"}, PARSE_FLAG_VALID, 9}, LineCase{{"-PAIR", "x"}, 0, 0},
        LineCase{{"-PAIR", "x", "10"}, 0, 0}));

TEST_F(CommandLineParse, ActionsOfTheChosenSequenceRun) {
    // PAGE occurs in the default sequence and in id 2, MODE with a value only in id 4, so the line
    // as a whole fits nothing.
    EXPECT_EQ(Parse({"-MODE", "slow", "-PAGE"}).flags, 0u);  // no sequence has both

    Fresh();
    const _PARSE_RESULT result = Parse({"-PAIR", "abc", "7"});
    ASSERT_EQ(result.flags, PARSE_FLAG_VALID);
    // The chained values go to separate destinations: the first token is copied as text, the
    // second converted to a number.
    EXPECT_STREQ(gPairA, "abc");
    EXPECT_EQ(gPairB, 7u);
    EXPECT_EQ(gVerbose, 0);

    Fresh();
    // Without a value the second MODE row matches. Its action sets gModeAlone, and gMode must stay
    // empty because the row with a value was not the one chosen.
    ASSERT_EQ(Parse({"-MODE"}).id, 6u);
    EXPECT_EQ(gModeAlone, 1);
    EXPECT_STREQ(gMode, "");
}

// An optional value that accepts any text is ambiguous when the next token starts with a prefix.
// The parser looks that token up: -PAGE is a known option and ends the value, while -notanoption
// is unknown and becomes the file name.
TEST_F(CommandLineParse, OptionalFreeValueGivesWayToAKnownOptionOnly) {
    ASSERT_EQ(Parse({"-VERBOSE", "-PAGE"}).id, kDefaultId);
    EXPECT_EQ(gVerbose, 1);
    EXPECT_EQ(gPage, 1);
    EXPECT_STREQ(gLogFileName, "");

    Fresh();
    const _PARSE_RESULT result = Parse({"-VERBOSE", "-notanoption"});
    EXPECT_EQ(result.flags, PARSE_FLAG_VALID);
    EXPECT_EQ(result.id, kDefaultId);
    EXPECT_STREQ(gLogFileName, "-notanoption");
    EXPECT_EQ(gPage, 0);

    Fresh();
    // With nothing after it, the optional value is simply absent and VERBOSE still matches.
    ASSERT_EQ(Parse({"-PAGE", "-VERBOSE"}).id, kDefaultId);
    EXPECT_EQ(gVerbose, 1);
    EXPECT_STREQ(gLogFileName, "");
}

// A mandatory value takes the next token whatever it looks like, so -PAGE is stored as the name
// here and its own action does not run.
TEST_F(CommandLineParse, MandatoryFreeValueTakesAnOptionLikeToken) {
    ASSERT_EQ(Parse({"-FEAT", "-PAGE"}).id, 2u);
    EXPECT_STREQ(gFeatureName, "-PAGE");
    EXPECT_EQ(gPage, 0);
}

TEST_F(CommandLineParse, TextsAtTheSizeLimit) {
    // Longest text that fits: gFeatureName has 200 bytes and the copy accepts up to its size minus
    // two.
    const std::string fits(198, 'a');
    const _PARSE_RESULT stored = Parse({"-FEAT", fits});
    EXPECT_EQ(stored.flags, PARSE_FLAG_VALID);
    EXPECT_EQ(std::string(gFeatureName), fits);

    // Tries the first length refused, the length of the buffer itself and one far beyond it. Each
    // must give the special flag with id 0 and without the help screen.
    for (const size_t length : {199u, 200u, 500u}) {
        Fresh();
        std::string printed;
        const _PARSE_RESULT result = ParseCapturing({"-FEAT", std::string(length, 'b')}, &printed);
        EXPECT_EQ(result.flags, PARSE_FLAG_TEXT_TOO_LONG) << length;
        EXPECT_EQ(result.id, 0u);
        EXPECT_EQ(printed, "") << "no help screen for a text too long";
    }
}

TEST_F(CommandLineParse, HandlerStatusDecidesTheResult) {
    const _PARSE_RESULT accepted = Parse({"-RUN", "step1"});
    EXPECT_EQ(accepted.flags, PARSE_FLAG_VALID);
    EXPECT_EQ(accepted.id, 5u);
    // Counting the program name as 0, -RUN is argument 1 and step1 is argument 2.
    EXPECT_EQ(gRunArgIndex, 2u) << "the handler gets the value token";
    EXPECT_EQ(gRunText, "step1");

    Fresh();
    // Status 3 is also what a text copy returns for a text that does not fit, so a handler
    // returning it gets the same outcome: the too-long flag and no help screen.
    gRunResult = 3;
    std::string printed;
    const _PARSE_RESULT tooLong = ParseCapturing({"-RUN", "step1"}, &printed);
    EXPECT_EQ(tooLong.flags, PARSE_FLAG_TEXT_TOO_LONG);
    EXPECT_EQ(tooLong.id, 0u);
    EXPECT_EQ(printed, "");

    Fresh();
    // Another nonzero status is a plain refusal, treated like a line that fits no sequence, with
    // the help screen.
    gRunResult = 5;
    const _PARSE_RESULT refused = ParseCapturing({"-RUN", "step1"}, &printed);
    EXPECT_EQ(refused.flags, 0u);
    EXPECT_EQ(refused.id, 0u);
    EXPECT_TRUE(ShowsHelp(printed));
}

TEST_F(CommandLineParse, SequencesNamingUnknownOptionsFitNothing) {
    // Position 2 holds the FEAT sequence. The index kHidden + 1 is 13, the end row of the option
    // table, so it names no option.
    sequences_[2].items[1] = Optional(kHidden + 1);
    uint32_t id = 0;
    // Sets by hand the mark that shows PAGE was on the line. The default sequence lists PAGE, yet
    // one bad index in another sequence must make the whole check fail before it marks any item.
    params_[kPage].flags |= PARAM_FLAG_FOUND;
    EXPECT_EQ(VerifyRuleSequences(&id, 1, params_.data(), sequences_.data()), 1u);
    for (const _RULE_SEQ_ENTRY& item : sequences_[0].items) {
        EXPECT_EQ(item.flags & RULE_FLAG_MATCHED, 0) << "nothing is marked";
    }
}

TEST_F(CommandLineParse, TwoFittingSequencesAreNoChoice) {
    // Replaces the help sequence by one whose single item is an optional PAGE. The default
    // sequence also allows PAGE, so two sequences now fit.
    sequences_[1] = {.id = 42, .items = {Optional(kPage), kEndItem}};
    uint32_t id = 0;
    // With no option found both sequences fit too, as neither has a mandatory item. Two fits count
    // as a failure; the first one does not win.
    EXPECT_EQ(VerifyRuleSequences(&id, 0, params_.data(), sequences_.data()), 1u);
    EXPECT_EQ(Parse({"-PAGE"}).flags, 0u);
}

// ---- values -----------------------------------------------------------------

struct RangeCase {
    std::string token;
    // 0 accepts the token. 1 means it is outside the ranges or not a number. 2 refuses it for the
    // way it is written, such as 80 digits or 4294967295 with a leading zero.
    uint32_t expected;
};

// Shows a long token by its length alone, since 79 and 80 zeros could hardly be told apart in a
// message.
void PrintTo(const RangeCase& c, std::ostream* os) {
    if (c.token.size() > 24) {
        *os << c.token.size() << " characters";
    } else {
        *os << '"' << c.token << '"';
    }
}

// Needs no registered tables, because the comparison gets its list of ranges as an argument.
class ParserRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ParserRanges, CompareRangeEntry) {
    EXPECT_EQ(CompareRangeEntry(GetParam().token.c_str(), kLevelRanges), GetParam().expected) << GetParam().token;
}

// Both ends of a range belong to it: 10 passes and 11 does not, and 0X0b is 11 too. 4294967294 and
// 4294967296 lie on either side of the single allowed value; cut to 32 bits the latter would
// become 0 and pass wrongly. A sign is not accepted, so +5 fails although 5 is in range. A run of
// 79 zeros still reads as 0, one of 80 is refused for its length.
INSTANTIATE_TEST_SUITE_P(Tokens, ParserRanges,
                         ::testing::Values(RangeCase{"0", 0}, RangeCase{"10", 0}, RangeCase{"11", 1},
                                           RangeCase{"0x0A", 0}, RangeCase{"0X0b", 1}, RangeCase{"4294967294", 1},
                                           RangeCase{"4294967295", 0}, RangeCase{"0xFFFFFFFF", 0},
                                           RangeCase{"0xffffFFFF", 0}, RangeCase{"0XFFFFFFFF", 0},
                                           RangeCase{"04294967295", 2}, RangeCase{"0x0FFFFFFFF", 2},
                                           RangeCase{"4294967296", 1}, RangeCase{"12a", 1}, RangeCase{"-1", 1},
                                           RangeCase{"+5", 1}, RangeCase{"0xG", 1}, RangeCase{"", 1},
                                           RangeCase{"0x", 1}, RangeCase{"99999999999999999999", 1},
                                           RangeCase{std::string(79, '0'), 0}, RangeCase{std::string(80, '0'), 2}));

TEST(ParserRangeLists, EdgesAlternativesAndBadRanges) {
    constexpr _PARAM_RANGE_ENTRY kFull[] = {{.min = 0, .max = UINT64_MAX}, {}};
    EXPECT_EQ(CompareRangeEntry("18446744073709551615", kFull), 0u);
    EXPECT_EQ(CompareRangeEntry("0xFFFFFFFFFFFFFFFF", kFull), 0u);
    // One more than the largest 64-bit value. If the conversion wrapped, the result would be 0,
    // which this range contains.
    EXPECT_EQ(CompareRangeEntry("18446744073709551616", kFull), 1u);

    // The list has no empty entry at its end: the third range lacks the alternative flag and so
    // already marks the end. That is why 55 is refused even though 50 to 60 is written here.
    constexpr _PARAM_RANGE_ENTRY kTwo[] = {
        {.min = 1, .max = 5}, {.flags = RANGE_FLAG_ALTERNATIVE, .min = 100, .max = 200}, {.min = 50, .max = 60}};
    EXPECT_EQ(CompareRangeEntry("1", kTwo), 0u);
    EXPECT_EQ(CompareRangeEntry("200", kTwo), 0u);
    EXPECT_EQ(CompareRangeEntry("201", kTwo), 1u);
    EXPECT_EQ(CompareRangeEntry("55", kTwo), 1u) << "a range without the alternative flag is a new list";

    constexpr _PARAM_RANGE_ENTRY kInverted[] = {{.min = 9, .max = 1}, {}};
    EXPECT_EQ(CompareRangeEntry("5", kInverted), 1u);
    // A missing list rejects the value instead of letting everything through.
    EXPECT_EQ(CompareRangeEntry("5", nullptr), 1u);

    // A range whose minimum exceeds its maximum holds nothing; the alternatives after it are still tried.
    constexpr _PARAM_RANGE_ENTRY kInvertedFirst[] = {{.min = 9, .max = 1},
                                                     {.flags = RANGE_FLAG_ALTERNATIVE, .min = 20, .max = 30},
                                                     {.flags = RANGE_FLAG_ALTERNATIVE, .min = 7, .max = 3},
                                                     {.flags = RANGE_FLAG_ALTERNATIVE, .min = 40, .max = 40},
                                                     {}};
    // 25 is tried against 9 to 1, which holds nothing, and then found in 20 to 30. Reaching 40
    // means stepping over a second inverted range.
    EXPECT_EQ(CompareRangeEntry("25", kInvertedFirst), 0u);
    EXPECT_EQ(CompareRangeEntry("40", kInvertedFirst), 0u);
    EXPECT_EQ(CompareRangeEntry("5", kInvertedFirst), 1u);
    // The written ends of an inverted range are no members of it either: 9 and 1 both fail.
    EXPECT_EQ(CompareRangeEntry("9", kInvertedFirst), 1u);
    EXPECT_EQ(CompareRangeEntry("1", kInvertedFirst), 1u);
}

using CommandLineValues = ParserTest;

// Follows numbers from the token through the range check into gLevel, in decimal and in
// hexadecimal with either letter case.
TEST_F(CommandLineValues, RangeValuesEndToEnd) {
    ASSERT_EQ(Parse({"-LEVEL", "4294967295"}).id, 3u);
    EXPECT_EQ(gLevel, 0xFFFFFFFFu);

    Fresh();
    ASSERT_EQ(Parse({"-LEVEL", "0xffffFFFF"}).id, 3u);
    EXPECT_EQ(gLevel, 0xFFFFFFFFu);

    Fresh();
    ASSERT_EQ(Parse({"-LEVEL", "0x0a", "-VERBOSE"}).id, 3u);
    EXPECT_EQ(gLevel, 10u);
    EXPECT_EQ(gVerbose, 1);

    Fresh();
    // The range check answers 2 for this spelling rather than 1; for the parse as a whole that is
    // a refusal as well.
    EXPECT_EQ(Parse({"-LEVEL", "04294967295"}).flags, 0u);
}

TEST_F(CommandLineValues, AllowedTextsAndTheirCase) {
    // Row 4 is the mode value. Its texts are compared without regard to case until the flag set
    // below asks for it.
    EXPECT_EQ(CompareFixedEntry("SLOW", &subParams_[4]), 0u);
    // The whole token has to equal an allowed text; beginning with one is not enough.
    EXPECT_EQ(CompareFixedEntry("slower", &subParams_[4]), 1u);
    subParams_[4].flags |= SUBPARAM_FLAG_CASE_SENSITIVE;
    EXPECT_EQ(CompareFixedEntry("SLOW", &subParams_[4]), 1u);
    EXPECT_EQ(CompareFixedEntry("slow", &subParams_[4]), 0u);
    EXPECT_EQ(CompareFixedEntry("Auto", &subParams_[4]), 0u);
    // Row 1 is the file name, which has no list of allowed texts, so there is nothing a token
    // could match.
    EXPECT_EQ(CompareFixedEntry("x", &subParams_[1]), 1u) << "no list rejects";

    // A value already taken is not taken again.
    subParams_[4].flags |= SUBPARAM_FLAG_FOUND;
    // The text is allowed, so it is the found mark that causes the refusal. The mark keeps one
    // table row from taking two tokens in the same parse.
    EXPECT_EQ(CompareSubParam("slow", &subParams_[4]), 1u);
}

TEST_F(CommandLineValues, NamesAndRowsWithoutTerminatorStayInBounds) {
    // Full fields: the comparison must not read past them.
    std::memset(params_[kPage].name, 'P', PARAM_NAME_SIZE);
    // The name fills its field with no room for a terminator and still has to match a token of the
    // same length. The next check adds one character, which must not match, so the end of the
    // field has to count as the end of the name.
    EXPECT_EQ(CompareSyntaxString(&params_[kPage], nullptr, std::string(PARAM_NAME_SIZE, 'P').c_str(), 0), 0u);
    EXPECT_EQ(CompareSyntaxString(&params_[kPage], nullptr, std::string(PARAM_NAME_SIZE + 1, 'P').c_str(), 0), 1u);

    char rows[2][ALLOWED_TEXT_ROW_SIZE] = {};
    // Fills the first row alone; the second stays zero and closes the list.
    std::memset(rows[0], 'r', ALLOWED_TEXT_ROW_SIZE);
    EXPECT_EQ(CompareSyntaxString(nullptr, rows, std::string(ALLOWED_TEXT_ROW_SIZE, 'r').c_str(), 0), 0u);

    // A space separates texts just as a bar does, so C matches the last part of the string. The
    // final argument turns on case sensitivity, which makes the same token fail in the next check.
    EXPECT_EQ(CompareLinkedStrings("A|b c", "C", 0), 0u);
    EXPECT_EQ(CompareLinkedStrings("A|b c", "C", 1), 1u);
    // The empty piece between two bars is not a text, so an empty token does not match it.
    EXPECT_EQ(CompareLinkedStrings("A||b", "", 0), 1u);
}

TEST_F(CommandLineValues, HelpersOverTheRegisteredTables) {
    // The range functions return the last usable index, not a count: 12 for the options and 7 for
    // the values, each just before its end row.
    EXPECT_EQ(FindParamRange(params_.data()), kHidden);
    EXPECT_EQ(FindSubParamRange(subParams_.data()), 7u);
    EXPECT_EQ(CheckParamValid(1), 0u);
    EXPECT_EQ(CheckParamValid(kHidden), 0u);
    EXPECT_EQ(CheckParamValid(0), 1u);
    EXPECT_EQ(CheckParamValid(kHidden + 1), 1u);
    // These lookups use the tables registered by Fresh(). The token carries its prefix, and case
    // is ignored unless the row asks for it, as the row Exact does.
    EXPECT_EQ(IsEntryFoundInParamlist("/page"), 1u);
    EXPECT_EQ(IsEntryFoundInParamlist("-EXACT"), 0u);
    EXPECT_EQ(IsHiddenSequence(0, sequences_.data()), 0u) << "hidden but optional";
    // Item 2 of the default sequence is HIDDEN, whose help text is empty. Being optional it does
    // not hide the sequence; made mandatory it does.
    sequences_[0].items[2].flags |= RULE_FLAG_MANDATORY;
    EXPECT_EQ(IsHiddenSequence(0, sequences_.data()), 1u);

    // A value index beyond the list is no value.
    params_[kFeat].subParamIndex = 8;
    int index = 2;
    // No line has been parsed in this test, so argv_ is still empty and the index must be refused
    // before any token is read. Index 8 is the end row of the values; -1 checks the lower side.
    EXPECT_EQ(VerifySubParameters(8, 3, argv_.data(), &index), 1u);
    EXPECT_EQ(VerifySubParameters(-1, 3, argv_.data(), &index), 1u);
    EXPECT_EQ(Parse({"-FEAT", "x"}).flags, 0u);
}

// ---- actions ----------------------------------------------------------------

alignas(8) unsigned char gTarget[32];
int gHandlerCalls;

// Returns the argument index it was given, so the expected status 4 shows both that the handler
// ran and that it received the right index.
int CountingHandler(uint32_t argIndex, char**) {
    ++gHandlerCalls;
    return static_cast<int>(argIndex);
}

struct ActionCase {
    const char* name;
    // Room for two actions and an end: entries a case does not fill are zero and lack the chained
    // flag, which stops the chain.
    std::array<_GLOBAL_ENTRY, 3> chain;
    const char* text;
    uint32_t status;
    // gTarget afterwards: 0xAA where untouched; the bounded copies clear the
    // rest of their destination.
    std::array<uint8_t, 8> bytes;
    int handlerCalls;
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.name;
}

// Filler that differs from the zeros some actions write, so a cleared byte can be told from an
// untouched one.
constexpr uint8_t U = 0xAA;
constexpr std::array<uint8_t, 8> kUntouched = {U, U, U, U, U, U, U, U};

class ParserActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ParserActions, UpdateGlobalEntry) {
    const ActionCase& c = GetParam();
    // The target is shared by all cases, so the filler is put back before each one.
    std::memset(gTarget, U, sizeof gTarget);
    gHandlerCalls = 0;
    // 7 is the index that the index action stores, and 4 the argument index passed to handlers;
    // both numbers appear in the expected results.
    EXPECT_EQ(UpdateGlobalEntry(c.chain.data(), c.text, 7, 4, nullptr), c.status);
    EXPECT_EQ(std::memcmp(gTarget, c.bytes.data(), c.bytes.size()), 0);
    EXPECT_EQ(gHandlerCalls, c.handlerCalls);
}

// GoogleTest builds the test name from this, so each case name has to be unique and made of
// letters and digits.
std::string ActionName(const ::testing::TestParamInfo<ActionCase>& info) {
    return info.param.name;
}

// The value comes before the bit number here, unlike in the structure. A set-bit case therefore
// passes 0 for the value first.
constexpr _GLOBAL_ENTRY Entry(uint8_t kind, uint32_t size, uint32_t value = 0, uint32_t bit = 0) {
    return {.destination = gTarget, .kind = kind, .bitNumber = bit, .size = size, .value = value};
}

constexpr _GLOBAL_ENTRY kHandlerEntry = {.destination = &CountingHandler, .kind = GLOBAL_KIND_HANDLER};
// Second in a chain, a handler runs only if it carries the chained flag, so this copy adds the
// flag to the kind.
constexpr _GLOBAL_ENTRY kChainedHandler = {.destination = &CountingHandler,
                                           .kind = GLOBAL_KIND_HANDLER | GLOBAL_KIND_CHAINED};
constexpr _GLOBAL_ENTRY kFixedText = {
    .destination = gTarget, .kind = GLOBAL_KIND_FIXED_TEXT, .size = 8, .text = "hello"};
constexpr _GLOBAL_ENTRY kFixedTextSmall = {
    .destination = gTarget, .kind = GLOBAL_KIND_FIXED_TEXT, .size = 3, .text = "hello"};

// Expected bytes are little endian: bit 9 makes 0x200, stored as 0, 2, 0, 0, and 258 is stored as
// 2, 1. In LastFailureIsTheStatus the copy fails with 3, the set-bit with 1, and the last entry
// still writes its 5; the result is 1, as a later success does not clear a failure. A handler
// differs: its nonzero status ends the chain at once, so the 9 after it is not written.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParserActions,
    ::testing::Values(
        ActionCase{"SetBitOverwrites", {Entry(GLOBAL_KIND_SET_BIT, 4, 0, 9)}, nullptr, 0, {0, 2, 0, 0, U, U, U, U}, 0},
        ActionCase{"SetBitBeyondWidth", {Entry(GLOBAL_KIND_SET_BIT, 1, 0, 8)}, nullptr, 0, kUntouched, 0},
        ActionCase{"SetBitBadSize", {Entry(GLOBAL_KIND_SET_BIT, 3, 0, 1)}, nullptr, 1, kUntouched, 0},
        ActionCase{"NumberDecimal", {Entry(GLOBAL_KIND_NUMBER, 2)}, "258", 0, {2, 1, U, U, U, U, U, U}, 0},
        ActionCase{"NumberHex", {Entry(GLOBAL_KIND_NUMBER, 4)}, "0x1F", 0, {0x1F, 0, 0, 0, U, U, U, U}, 0},
        ActionCase{"NumberSigned", {Entry(GLOBAL_KIND_NUMBER, 1)}, "-1", 0, {0xFF, U, U, U, U, U, U, U}, 0},
        ActionCase{"NumberBadSize", {Entry(GLOBAL_KIND_NUMBER, 3)}, "5", 1, kUntouched, 0},
        ActionCase{"NumberNoText", {Entry(GLOBAL_KIND_NUMBER, 4)}, nullptr, 1, kUntouched, 0},
        ActionCase{"CopyFits", {Entry(GLOBAL_KIND_COPY_TEXT, 5)}, "abc", 0, {'a', 'b', 'c', 0, 0, U, U, U}, 0},
        ActionCase{"CopyTooLong", {Entry(GLOBAL_KIND_COPY_TEXT, 5)}, "abcd", 3, kUntouched, 0},
        ActionCase{"CopyTinyDestination", {Entry(GLOBAL_KIND_COPY_TEXT, 1)}, "", 3, kUntouched, 0},
        ActionCase{"CopyNoText", {Entry(GLOBAL_KIND_COPY_TEXT, 5)}, nullptr, 1, kUntouched, 0},
        ActionCase{"FixedValueNarrow",
                   {Entry(GLOBAL_KIND_FIXED_VALUE, 2, 0x12345678)},
                   nullptr,
                   0,
                   {0x78, 0x56, U, U, U, U, U, U},
                   0},
        ActionCase{"FixedValueWide",
                   {Entry(GLOBAL_KIND_FIXED_VALUE, 8, 0x80000001)},
                   nullptr,
                   0,
                   {1, 0, 0, 0x80, 0, 0, 0, 0},
                   0},
        ActionCase{"FixedValueBadSize", {Entry(GLOBAL_KIND_FIXED_VALUE, 3, 1)}, nullptr, 0, kUntouched, 0},
        ActionCase{"FixedText", {kFixedText}, nullptr, 0, {'h', 'e', 'l', 'l', 'o', 0, 0, 0}, 0},
        ActionCase{"FixedTextTooSmall", {kFixedTextSmall}, nullptr, 0, {0, 0, 0, U, U, U, U, U}, 0},
        ActionCase{"Index", {Entry(GLOBAL_KIND_INDEX, 1)}, nullptr, 0, {7, U, U, U, U, U, U, U}, 0},
        ActionCase{"HandlerStatusEndsTheChain",
                   {kHandlerEntry, Entry(GLOBAL_KIND_FIXED_VALUE | GLOBAL_KIND_CHAINED, 1, 9)},
                   nullptr,
                   4,
                   kUntouched,
                   1},
        ActionCase{"LowestKindBitActs",
                   {Entry(GLOBAL_KIND_FIXED_VALUE | GLOBAL_KIND_INDEX, 1, 9)},
                   nullptr,
                   0,
                   {9, U, U, U, U, U, U, U},
                   0},
        ActionCase{"ChainedEntriesRun",
                   {Entry(GLOBAL_KIND_FIXED_VALUE, 4, 0x01010101), Entry(GLOBAL_KIND_INDEX | GLOBAL_KIND_CHAINED, 1)},
                   nullptr,
                   0,
                   {7, 1, 1, 1, U, U, U, U},
                   0},
        ActionCase{"UnchainedEntryIsAnotherChain",
                   {Entry(GLOBAL_KIND_FIXED_VALUE, 1, 1), Entry(GLOBAL_KIND_INDEX, 1)},
                   nullptr,
                   0,
                   {1, U, U, U, U, U, U, U},
                   0},
        ActionCase{"LastFailureIsTheStatus",
                   {Entry(GLOBAL_KIND_COPY_TEXT, 2), Entry(GLOBAL_KIND_SET_BIT | GLOBAL_KIND_CHAINED, 3),
                    Entry(GLOBAL_KIND_FIXED_VALUE | GLOBAL_KIND_CHAINED, 1, 5)},
                   "ab",
                   1,
                   {5, U, U, U, U, U, U, U},
                   0},
        ActionCase{
            "HandlerAfterFailureStillRuns", {Entry(GLOBAL_KIND_COPY_TEXT, 2), kChainedHandler}, "ab", 4, kUntouched, 1},
        ActionCase{"NullDestinationDoesNothing",
                   {_GLOBAL_ENTRY{.kind = GLOBAL_KIND_FIXED_VALUE, .size = 1, .value = 3}},
                   nullptr,
                   0,
                   kUntouched,
                   0}),
    ActionName);

// An empty chain that is present succeeds, but a null one counts as a failure.
TEST(ParserActionsNull, NullChainFails) {
    EXPECT_EQ(UpdateGlobalEntry(nullptr, "x", 0, 0, nullptr), 1u);
}

// ---- help screen ------------------------------------------------------------

int Hidden() {
    // Zero tells the display code to leave the option out. Options without such a callback are
    // shown.
    return 0;
}

// Leaves the parser unregistered in SetUp, since each test brings a table shaped for the layout it
// checks and has to register it before capturing.
class HelpScreen : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Reset().SetTerminalSize(1000, 80);
        display_testing::ResetState();
    }
    void TearDown() override { display_testing::ResetState(); }

    // Takes a plain function because the help screen reads the registered tables and needs no
    // arguments. Escape sequences are kept, so a test can look for them or strip them.
    static std::string Capture(void (*print)()) {
        testing::internal::CaptureStdout();
        print();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(HelpScreen, ExactTextOfASmallTable) {
    // These local tables are registered by pointer, so they must outlive each call that prints
    // from them.
    std::array<_PARAM_LIST_ENTRY, 6> params = {{
        {.flags = PARAM_FLAG_END, .helpText = ""},
        {.name = "H|?", .helpText = "Show %s help %d%%"},
        {.name = "NAME", .subParamIndex = 1, .helpText = "Give a name"},
        {.name = "SECRET", .isVisible = Hidden, .helpText = "Never shown"},
        {.name = "INTERNAL", .helpText = ""},
        {.flags = PARAM_FLAG_END},
    }};
    std::array<_SUB_PARAM_ENTRY, 3> values = {{
        {.flags = SUBPARAM_FLAG_END},
        {.flags = SUBPARAM_FLAG_ANY | SUBPARAM_FLAG_MANDATORY, .displayName = "<n>"},
        {.flags = SUBPARAM_FLAG_END},
    }};
    // Each text table ends at an empty row. The start rows are printed before the usage line and
    // the end rows after the option list.
    const char start[3][TEXT_TABLE_ROW_SIZE] = {"Start\n", "Row2\n", ""};
    const char end[2][TEXT_TABLE_ROW_SIZE] = {"End\n", ""};
    InitCommandLine(params.data(), values.data(), "t", start[0], end[0], nullptr);

    // The percent signs in the first help text must come out unchanged, which shows that help
    // texts are not used as format strings.
    const std::string raw = Capture(DisplayHelpMenu);
    // Width 11 comes from INTERNAL: hidden by its empty help, yet visible.
    EXPECT_EQ(StripEscapes(raw),
              "Start\nRow2\n"
              "t [-H|?] [-NAME] \n\n"
              "-H|?      Show %s help %d%% \n"
              "-NAME<n>  Give a name \n"
              "End\n");
    EXPECT_NE(raw.find(kConsoleReset), std::string::npos);

    // The text tables have been used up; the rest is printed again.
    EXPECT_EQ(StripEscapes(Capture(DisplayHelpMenu)),
              "t [-H|?] [-NAME] \n\n"
              "-H|?      Show %s help %d%% \n"
              "-NAME<n>  Give a name \n");
}

// Shared by the wrapping tests for the usage line and for the sequence list; the fifth name has
// the length that decides where the line breaks.
struct WrapCase {
    const char* fifthName;
    const char* expected;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << "fifth name " << c.fifthName;
}

// The executable name is 4 characters: an option wraps when 9 + the column
// with its name exceeds 79. After four names of 10 the column is 61, so a
// fifth name of 9 reaches 70 and stays, one of 10 reaches 71 and wraps.
class UsageLineWrap : public HelpScreen, public ::testing::WithParamInterface<WrapCase> {};

// The column of 61 comes from the 5 characters of the name and its space plus four options of 14:
// a name of 10, two brackets, a dash and a space.
TEST_P(UsageLineWrap, AtColumn79) {
    std::array<_PARAM_LIST_ENTRY, 8> params = {{
        {.flags = PARAM_FLAG_END, .helpText = ""},
        {.name = "AAAAAAAAAA", .helpText = "a"},
        {.name = "BBBBBBBBBB", .helpText = "b"},
        {.name = "CCCCCCCCCC", .helpText = "c"},
        {.name = "DDDDDDDDDD", .helpText = "d"},
        {.name = "", .helpText = "e"},
        {.name = "FFFFFFFFFF", .helpText = "f"},
        {.flags = PARAM_FLAG_END},
    }};
    // The name is an array inside the structure, so a pointer from the case cannot initialise it
    // and the text is copied in, limited to the field.
    std::snprintf(params[5].name, PARAM_NAME_SIZE, "%s", GetParam().fifthName);
    std::array<_SUB_PARAM_ENTRY, 2> values = {{{.flags = SUBPARAM_FLAG_END}, {.flags = SUBPARAM_FLAG_END}}};
    InitCommandLine(params.data(), values.data(), "prog", kNoRows, kNoRows, kNoRows);
    EXPECT_EQ(StripEscapes(Capture(DisplayHelpMenu)), GetParam().expected);
}

// The two cases differ by one character in the fifth name, on either side of the limit. The
// continued line is indented by 5, the width of the program name and its space, and the padding of
// the option list follows the longest name.
INSTANTIATE_TEST_SUITE_P(
    Boundary, UsageLineWrap,
    ::testing::Values(WrapCase{"EEEEEEEEE",
                               "prog [-AAAAAAAAAA] [-BBBBBBBBBB] [-CCCCCCCCCC] [-DDDDDDDDDD] [-EEEEEEEEE] \n"
                               "     [-FFFFFFFFFF] \n\n"
                               "-AAAAAAAAAA a \n-BBBBBBBBBB b \n-CCCCCCCCCC c \n-DDDDDDDDDD d \n-EEEEEEEEE  e \n"
                               "-FFFFFFFFFF f \n"},
                      WrapCase{"EEEEEEEEEE",
                               "prog [-AAAAAAAAAA] [-BBBBBBBBBB] [-CCCCCCCCCC] [-DDDDDDDDDD] \n"
                               "     [-EEEEEEEEEE] [-FFFFFFFFFF] \n\n"
                               "-AAAAAAAAAA a \n-BBBBBBBBBB b \n-CCCCCCCCCC c \n-DDDDDDDDDD d \n-EEEEEEEEEE e \n"
                               "-FFFFFFFFFF f \n"}));

TEST_F(HelpScreen, WithoutALargeTerminalThePagerWaits) {
    // Undoes the tall terminal from SetUp. Empty input lets the prompt return, so the test does
    // not hang.
    sim::Reset();  // no terminal: 24 x 80, and the prompt reads the empty input
    std::vector<_PARAM_LIST_ENTRY> params(32);
    params.front() = {.flags = PARAM_FLAG_END, .helpText = ""};
    // Fills rows 1 to 30, leaving the first and last as end rows. Thirty option lines exceed the
    // 24 lines of the screen, which is what brings up the prompt.
    for (size_t i = 1; i + 1 < params.size(); ++i) {
        params[i] = {.name = "OPT", .helpText = "some option"};
    }
    params.back() = {.flags = PARAM_FLAG_END};
    std::array<_SUB_PARAM_ENTRY, 2> values = {{{.flags = SUBPARAM_FLAG_END}, {.flags = SUBPARAM_FLAG_END}}};
    InitCommandLine(params.data(), values.data(), "prog", kNoRows, kNoRows, kNoRows);
    EXPECT_NE(Capture(DisplayHelpMenu).find(kPagePrompt), std::string::npos);
}

// ---- example screen ---------------------------------------------------------

using ExampleScreen = ParserTest;

// The texts around the sequences that -EXP lists.
constexpr char kSequencesIntro[] =
    " The parameters provided are supported in the following command-line sequences:\n\n";
// Ends the listing when at least one sequence was shown; otherwise the text below is printed in
// its place.
constexpr char kSequencesOutro[] =
    "\n Using -EXP without any additional input will display examples of \n common command-line input.\n";
constexpr char kNoSequences[] = " There are no valid command-line sequences with the parameters provided.\n";

// With nothing after it, -EXP prints the example rows handed to InitCommandLine, framed by the
// parser's own texts, and the line still counts as valid.
TEST_F(ExampleScreen, AloneShowsTheDefaultExamples) {
    std::string printed;
    const _PARSE_RESULT result = ParseCapturing({"-EXP"}, &printed);
    EXPECT_EQ(result.flags, PARSE_FLAG_VALID | PARSE_FLAG_EXAMPLE);
    EXPECT_EQ(printed,
              " Below are examples of common command-line input:\n"
              "\n  tool -feat x\n"
              "  Shows x.\n"
              "\n Using -EXP followed by parameters (without - or / prefix) will display\n"
              " all supported command-line sequences with the parameters given. \n");
}

// Names after -EXP need no prefix. The sequences containing VERBOSE are numbered in the order they
// are shown, so id 7 appears as 1. Optional items get brackets, and an optional value gets its
// own; the display name already has a pair, hence the double ones around filename.
TEST_F(ExampleScreen, ListsTheSequencesOfTheGivenOptions) {
    std::string printed;
    const _PARSE_RESULT result = ParseCapturing({"/exp", "verbose"}, &printed);
    EXPECT_EQ(result.flags, PARSE_FLAG_VALID | PARSE_FLAG_EXAMPLE);
    // The default sequence is listed: its hidden option is optional.
    EXPECT_EQ(printed, std::string("\n") + kSequencesIntro +
                           "  1. [VERBOSE[[filename]]] [PAGE] \n"
                           "  2. FEAT<name> [VERBOSE[[filename]]] [PAGE] \n"
                           "  3. LEVEL<level> [VERBOSE[[filename]]] \n" +
                           kSequencesOutro);
}

// The default sequence contains HIDDEN, but asking for an option without help text shows nothing.
// The second line names three visible options that no single sequence contains together, with the
// same answer.
TEST_F(ExampleScreen, HiddenOptionsShowNoSequences) {
    std::string printed;
    ParseCapturing({"-EXP", "HIDDEN"}, &printed);
    EXPECT_EQ(printed, std::string("\n") + kNoSequences);

    Fresh();
    ParseCapturing({"-EXP", "PAGE", "FEAT", "PAIR"}, &printed);
    EXPECT_EQ(printed, std::string("\n") + kNoSequences);
}

TEST_F(ExampleScreen, VisibilityCallbackCanHideSequences) {
    // Changing the row after registration is enough, as the parser reads the same array. FEAT is
    // mandatory in its sequence, so hiding it removes that sequence, while the LEVEL one remains.
    params_[kFeat].isVisible = Hidden;
    params_[kFeat].flags |= PARAM_FLAG_VISIBILITY_EXAMPLES;
    std::string printed;
    ParseCapturing({"-EXP", "VERBOSE"}, &printed);
    EXPECT_EQ(printed.find("FEAT"), std::string::npos) << printed;
    EXPECT_NE(printed.find("LEVEL<level>"), std::string::npos);
}

// Keeps the raw output because the colour codes are part of what is checked. The lookup stops at
// the unknown name: FEAT after it leads to no listing, and no sequence is shown for PAGE.
TEST_F(ExampleScreen, UnknownOptionIsError47) {
    testing::internal::CaptureStdout();
    const _PARSE_RESULT result = Parse({"-EXP", "PAGE", "NOSUCH", "FEAT"});
    const std::string raw = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.flags, PARSE_FLAG_VALID | PARSE_FLAG_EXAMPLE);
    EXPECT_EQ(raw,
              "\n\x1b[0m"
              "\x1b[31m\nError 47: \x1b[0m"
              "\x1b[31mThe following Parameter is not a valid option: NOSUCH \n\x1b[0m");
    // The table text holds a placeholder, which the printed line above fills with the token as it
    // was typed.
    EXPECT_STREQ(GetErrorString(47), "The following Parameter is not a valid option: %s \n");
}

TEST_F(ExampleScreen, ArgumentsBeyond32AreIgnored) {
    std::vector<std::string> args = {"-EXP"};
    // Thirty-two valid names use up the limit, so the eight unknown ones after them must cause no
    // error. Repeating FEAT adds nothing: the single sequence containing it is listed once.
    args.insert(args.end(), 32, "FEAT");
    args.insert(args.end(), 8, "NOSUCH");
    std::string printed;
    const _PARSE_RESULT result = ParseCapturing(args, &printed);
    EXPECT_EQ(result.flags, PARSE_FLAG_VALID | PARSE_FLAG_EXAMPLE);
    EXPECT_EQ(printed, std::string("\n") + kSequencesIntro + "  1. FEAT<name> [VERBOSE[[filename]]] [PAGE] \n" +
                           kSequencesOutro);

    Fresh();
    args.assign(1, "-EXP");
    // Now 31 valid names come first, which puts the unknown one at place 32, the last that is
    // examined.
    args.insert(args.end(), 31, "FEAT");
    args.push_back("NOSUCH");
    ParseCapturing(args, &printed);
    EXPECT_NE(printed.find("NOSUCH"), std::string::npos) << "the 32nd is still looked up";
}

// Items of widths 16, 14, 14 and 19 bring the column from 5 to 68: a fifth
// optional item of width 11 (a name of 7) ends at column 79 and stays, one of
// width 12 wraps. The item after a wrap starts again at column 5.
class SequenceLineWrap : public HelpScreen, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(SequenceLineWrap, AtColumn79) {
    std::array<_PARAM_LIST_ENTRY, 8> params = {{
        {.flags = PARAM_FLAG_END, .helpText = ""},
        {.name = "AAAAAAAAAA", .subParamIndex = 1, .helpText = "a"},
        {.name = "BBBBBBBBBB", .helpText = "b"},
        {.name = "CCCCCCCCCC", .helpText = "c"},
        {.name = "DDDDDDDDDD", .subParamIndex = 2, .helpText = "d"},
        {.name = "", .helpText = "e"},
        {.name = "FFFFFFFFFF", .helpText = "f"},
        {.flags = PARAM_FLAG_END},
    }};
    std::snprintf(params[5].name, PARAM_NAME_SIZE, "%s", GetParam().fifthName);
    std::array<_SUB_PARAM_ENTRY, 4> values = {{
        {.flags = SUBPARAM_FLAG_END},
        {.flags = SUBPARAM_FLAG_ANY | SUBPARAM_FLAG_MANDATORY, .displayName = " <x>"},
        {.flags = SUBPARAM_FLAG_ANY, .displayName = "<y>"},
        {.flags = SUBPARAM_FLAG_END},
    }};
    // The numbers index the local option table above, where 5 is the row whose name changes. The
    // second sequence holds just the end item and closes the list.
    const std::array<_RULE_SEQ_LIST, 2> sequences = {{
        {.id = 0, .items = {Mandatory(1), Optional(2), Optional(3), Optional(4), Optional(5), Optional(6), kEndItem}},
        {.items = {kEndItem}},
    }};
    InitCommandLine(params.data(), values.data(), "prog", kNoRows, kNoRows, kNoRows);
    testing::internal::CaptureStdout();
    // Prints the sequence at position 0 under the number 12. The number is padded to three places
    // and followed by a point and a space, so items start at column 5 for 1 as well as for 12.
    DisplaySequenceFormat(0, sequences.data(), 12);
    EXPECT_EQ(StripEscapes(testing::internal::GetCapturedStdout()), GetParam().expected);
}

// One extra character moves the fifth item to the next line. The sixth lands there in both cases,
// indented by 5 to line up with the first item.
INSTANTIATE_TEST_SUITE_P(
    Boundary, SequenceLineWrap,
    ::testing::Values(WrapCase{"EEEEEEE",
                               " 12. AAAAAAAAAA <x> [BBBBBBBBBB] [CCCCCCCCCC] [DDDDDDDDDD[<y>]] [EEEEEEE] \n"
                               "     [FFFFFFFFFF] \n"},
                      WrapCase{"EEEEEEEE",
                               " 12. AAAAAAAAAA <x> [BBBBBBBBBB] [CCCCCCCCCC] [DDDDDDDDDD[<y>]] \n"
                               "     [EEEEEEEE] [FFFFFFFFFF] \n"}));

}  // namespace
