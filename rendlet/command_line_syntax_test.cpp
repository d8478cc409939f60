/*
 * Checks the update tool's command line on three levels: the tables as plain data, whole argument
 * lines run through the shared parser, and the value handlers called directly. The fixture brings
 * the display, the variables, the parser's marks and the error code back to their start and then
 * registers the real tables. Its Parse method clears the variables and marks again, so one test
 * can try many lines and look at the result, the printed text and the globals after each. Many
 * counts and ids are written as literals, so a change to a table usually has to be repeated here.
 */
#include "rendlet/command_line_syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_command_line.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "rendlet/common.h"
#include "rendlet/rendlet_test_support.h"
#include "simulator/sim_machine.h"

namespace {

// ---- the tables ----------------------------------------------------------------------

TEST(CommandLineTables, HoldTheirRecordsAndEndMarks) {
    EXPECT_EQ(std::size(ParamList), 17u);
    EXPECT_EQ(std::size(SubParamList), 11u);
    EXPECT_EQ(std::size(RuleSequences), 8u);
    // The range counts the records between the two end marks: 17 - 2 options here and 11 - 2
    // values below.
    EXPECT_EQ(FindParamRange(ParamList), 15u);
    EXPECT_EQ(FindSubParamRange(SubParamList), 9u);

    EXPECT_EQ(ParamList[0].flags, PARAM_FLAG_END);
    EXPECT_EQ(ParamList[16].flags, PARAM_FLAG_END);
    EXPECT_EQ(ParamList[0].name[0], '\0');
    for (size_t i = 1; i <= 15; ++i) {
        const _PARAM_LIST_ENTRY& option = ParamList[i];
        SCOPED_TRACE(option.name);
        EXPECT_NE(option.name[0], '\0');
        EXPECT_EQ(option.flags, 0);
        EXPECT_EQ(option.isVisible, nullptr);
        ASSERT_NE(option.helpText, nullptr);
        // INSTID alone is left out of the help.
        EXPECT_EQ(option.helpText[0] == '\0', std::string(option.name) == "INSTID");
        // 0 marks an option that takes no value; 1 to 9 are positions in SubParamList.
        EXPECT_GE(option.subParamIndex, 0);
        EXPECT_LE(option.subParamIndex, 9);
    }
    // The first and last names tie the option numbers to the table: a record added or dropped
    // between them would move PARTVER away from its number.
    EXPECT_STREQ(ParamList[OPTION_HELP].name, "H|?");
    EXPECT_STREQ(ParamList[OPTION_PARTVER].name, "PARTVER");

    EXPECT_EQ(SubParamList[0].flags, SUBPARAM_FLAG_END);
    EXPECT_EQ(SubParamList[10].flags, SUBPARAM_FLAG_END);
    std::set<int32_t> used;
    for (size_t i = 1; i <= 15; ++i) {
        if (ParamList[i].subParamIndex != 0) {
            // The insertion fails if a second option uses the same value record. Sharing the chain
            // behind it is allowed: records 2, 4 and 8 all point to G_UpdateFileName.
            EXPECT_TRUE(used.insert(ParamList[i].subParamIndex).second);
        }
    }
    EXPECT_EQ(used.size(), 9u);  // each value belongs to one option
    for (size_t v = 1; v <= 9; ++v) {
        const _SUB_PARAM_ENTRY& value = SubParamList[v];
        SCOPED_TRACE(v);
        // With the mandatory bit masked out, exactly the free text flag must remain, so a record
        // with any further flag fails here.
        EXPECT_EQ(value.flags & ~SUBPARAM_FLAG_MANDATORY, SUBPARAM_FLAG_ANY);
        // A mandatory value's display name starts with a blank.
        EXPECT_EQ((value.flags & SUBPARAM_FLAG_MANDATORY) != 0, value.displayName[0] == ' ');
        ASSERT_NE(value.globalEntries, nullptr);
        EXPECT_FALSE(value.globalEntries[0].destination.IsNull());
        EXPECT_TRUE(value.globalEntries[1].destination.IsNull());
    }

    // Pairs: one action and the empty end.
    for (const _GLOBAL_ENTRY* chain : {G_NoPrompt, G_verbose, G_version, G_forceReset, G_allowsv, G_LogFileName,
                                       G_instId, G_UpdateFileName, G_partId, G_password, G_oemId}) {
        // The null destination is what separates the end entry from an action, so the first entry
        // must have one and the second must not.
        EXPECT_FALSE(chain[0].destination.IsNull());
        EXPECT_TRUE(chain[1].destination.IsNull());
        EXPECT_EQ(chain[1].kind, 0);
    }
    EXPECT_EQ(G_LogFileName[0].size, 128u);
    EXPECT_EQ(G_instId[0].size, 33u);
}

TEST(CommandLineTables, SequencesNameListedOptionsAndDifferInTheirMandatoryOptions) {
    EXPECT_EQ(RuleSequences[7].id, SEQUENCE_END);
    EXPECT_EQ(RuleSequences[7].items[0].flags, RULE_FLAG_END);
    std::vector<uint32_t> ids;
    // Sequences are told apart by their mandatory options alone. {F}, {F, PARTID} and {F, PARTID,
    // INSTID} count as different although each contains the one before.
    std::set<std::set<uint32_t>> mandatorySets;
    // The bound leaves out the end record, which has no options and would fail the check for a
    // mandatory one.
    for (size_t s = 0; s + 1 < std::size(RuleSequences); ++s) {
        const _RULE_SEQ_LIST& sequence = RuleSequences[s];
        SCOPED_TRACE(sequence.id);
        ids.push_back(sequence.id);
        std::set<uint32_t> options;
        std::set<uint32_t> mandatory;
        size_t i = 0;
        // The index is tested before the item is read, so a sequence without an end item stops at
        // the array's edge and is reported after the loop.
        for (; i < RULE_SEQ_ITEM_COUNT && (sequence.items[i].flags & RULE_FLAG_END) == 0; ++i) {
            const _RULE_SEQ_ENTRY& item = sequence.items[i];
            EXPECT_GE(item.paramIndex, 1u);
            EXPECT_LE(item.paramIndex, 15u);
            EXPECT_EQ(item.flags & ~RULE_FLAG_MANDATORY, 0);
            EXPECT_TRUE(options.insert(item.paramIndex).second) << "option listed twice";
            if ((item.flags & RULE_FLAG_MANDATORY) != 0) mandatory.insert(item.paramIndex);
        }
        EXPECT_LT(i, RULE_SEQ_ITEM_COUNT) << "no end item";
        EXPECT_FALSE(mandatory.empty());
        EXPECT_TRUE(mandatorySets.insert(mandatory).second);
    }
    // This is the table's order, not the numeric one: the partition version has id 7 but stands
    // second. Id 6 is missing because the end record has it.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 7, 1, 2, 3, 4, 5}));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), SEQUENCE_VERSION_BANNER), 1);

    EXPECT_STREQ(ExecutableName, "Rendlet.exe");
    EXPECT_EQ(HelpStart[0], '\0');
    EXPECT_EQ(HelpEnd[0], '\0');
    EXPECT_EQ(DefaultExample[6][0], '\0');
    for (size_t r = 0; r < 6; ++r) EXPECT_NE(DefaultExample[r][0], '\0');
}

// ---- parsing with the real tables ------------------------------------------------

class CommandLineTest : public testing::Test {
protected:
    CommandLineTest() {
        display_testing::ResetState();
        command_line_syntax_testing::ResetState();
        // ResetState for the command line does not touch the error code, so it is cleared
        // separately.
        g_fwuError = 0;
        InitCommandLine(ParamList, SubParamList, ExecutableName, HelpStart, HelpEnd, &DefaultExample[0][0]);
    }
    // _imageFile, _partId and _password may still point at arguments held by run_. This body runs
    // before the members are destroyed, so the pointers are cleared while their targets still
    // exist.
    ~CommandLineTest() override {
        display_testing::ResetState();
        command_line_syntax_testing::ResetState();
    }

    // Parses "Rendlet.exe" and `args`, keeping what it printed.
    _PARSE_RESULT Parse(std::vector<std::string> args) {
        // Without this, values and marks of the previous line would mix with the new one.
        // g_fwuError is not cleared here, so a test that needs it fresh between lines must set it
        // itself.
        command_line_syntax_testing::ResetState();
        const _PARSE_RESULT result = run_.Parse("Rendlet.exe", std::move(args), RuleSequences);
        printed_ = run_.Printed();
        return result;
    }

    ScopedWorkDir work_;
    // GoogleTest builds a new fixture for each test, so each one starts with a freshly reset
    // simulator.
    sim::Machine& m_ = sim::Reset();
    CommandLineRun run_;
    std::string printed_;
};

// All sixteen bytes differ, so any swap of bytes or groups shows in the result. The letters come
// in both cases to cover both branches of the digit parser.
constexpr char kUuid[] = "12345678-9abc-DEF0-1122-334455667788";

TEST_F(CommandLineTest, RepresentativeLinesMatchTheirSequence) {
    struct Case {
        std::vector<std::string> args;
        std::optional<uint32_t> id;  // nullopt: no valid parse
    };
    // Several lines differ by one option to mark the edge of a rule: -allowsv is accepted with
    // -partid but no longer once -instid joins, and -instid without -partid fits no sequence.
    // Option names match in either case, and a slash works like a dash.
    const std::vector<Case> cases = {
        {{"-ver"}, 0},
        {{"-VER"}, 0},
        {{"-partver", "bymt"}, 7},
        {{"-partver", "bymt", "-verbose"}, 7},
        {{"-f", "upd.bin"}, 1},
        {{"/F", "upd.bin", "-y", "-allowsv"}, 1},
        {{"-f", "upd.bin", "-partid", "bymt"}, 2},
        {{"-f", "upd.bin", "-partid", "bymt", "-allowsv", "-pass", "pw"}, 2},
        {{"-f", "upd.bin", "-partid", "bymt", "-instid", "0x12"}, 3},
        {{"-save", "rp.bin"}, 4},
        {{"-fwver"}, 5},
        {{"-fwver", "img.bin", "-verbose", "log.txt"}, 5},
        {{}, std::nullopt},
        {{"-f"}, std::nullopt},  // the file is mandatory
        {{"-save"}, std::nullopt},
        {{"-partver"}, std::nullopt},
        {{"-f", "upd.bin", "-instid", "0x12"}, std::nullopt},
        {{"-f", "upd.bin", "-partid", "bymt", "-instid", "1", "-allowsv"}, std::nullopt},
        {{"-f", "upd.bin", "-oemid"}, std::nullopt},
        {{"-ver", "-f", "upd.bin"}, std::nullopt},
        {{"-fwver", "-save", "x"}, std::nullopt},
        {{"-unknown"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        SCOPED_TRACE(line);
        const _PARSE_RESULT result = Parse(c.args);
        if (c.id) {
            // Comparing the whole flags value also rules out any extra flag beside the valid one,
            // while the failing lines below may carry different error flags.
            EXPECT_EQ(result.flags, PARSE_FLAG_VALID);
            EXPECT_EQ(result.id, *c.id);
        } else {
            EXPECT_EQ(result.flags & PARSE_FLAG_VALID, 0u);
            EXPECT_NE(printed_.find("Rendlet.exe [-H|?]"), std::string::npos) << "the help is shown";
        }
    }
}

TEST_F(CommandLineTest, OptionsFillTheirVariables) {
    ASSERT_EQ(
        Parse({"-f", "upd.bin", "-oemid", kUuid, "-allowsv", "-forcereset", "-verbose", "run.log", "-y", "-pass", "pw"})
            .id,
        SEQUENCE_FULL_UPDATE);
    EXPECT_STREQ(_imageFile, "upd.bin");
    // Argument 0 is the program and 1 is "-f", so the file is argument 2. The pointers are
    // compared here, not the texts.
    EXPECT_EQ(_imageFile, run_.Argument(2));  // the argument itself, not a copy
    EXPECT_STREQ(_password, "pw");
    EXPECT_EQ(_allowsv, 1u);
    EXPECT_EQ(_forceReset, 1u);
    EXPECT_EQ(gVerbose, 1u);
    EXPECT_STREQ(gLogFileName, "run.log");
    EXPECT_EQ(gNoPrompt, 1u);
    EXPECT_EQ(gVersion, 0u);
    EXPECT_EQ(_partId, nullptr);

    ASSERT_EQ(Parse({"-f", "upd.bin", "-partid", "bymt", "-instid", "0x12"}).id, SEQUENCE_PARTIAL_UPDATE_INSTANCE);
    EXPECT_STREQ(_partId, "bymt");
    EXPECT_STREQ(_instId, "0x12");
    // The line before set this to 1, so 0 shows that nothing was carried over.
    EXPECT_EQ(gVerbose, 0u);

    ASSERT_EQ(Parse({"-partver", "phuv"}).id, SEQUENCE_PARTITION_VERSION);
    EXPECT_STREQ(_partId, "phuv");
    ASSERT_EQ(Parse({"-save", "rp.bin"}).id, SEQUENCE_SAVE_RESTORE_POINT);
    EXPECT_STREQ(_imageFile, "rp.bin");
    ASSERT_EQ(Parse({"-ver"}).id, SEQUENCE_VERSION_BANNER);
    EXPECT_EQ(gVersion, 1u);

    ASSERT_EQ(Parse({"-fwver"}).id, SEQUENCE_FW_VERSION);
    // A left-out value stays null, which is how a request for the current firmware differs from
    // one for an image file.
    EXPECT_EQ(_imageFile, nullptr);
    ASSERT_EQ(Parse({"-fwver", "img.bin"}).id, SEQUENCE_FW_VERSION);
    EXPECT_STREQ(_imageFile, "img.bin");
    // The optional value of -fwver must not swallow the next option: -verbose is still recognised
    // as an option and no file is recorded.
    ASSERT_EQ(Parse({"-fwver", "-verbose"}).id, SEQUENCE_FW_VERSION);
    EXPECT_EQ(_imageFile, nullptr);
    EXPECT_EQ(gVerbose, 1u);
    EXPECT_EQ(gLogFileName[0], '\0');
}

TEST_F(CommandLineTest, CopiedValuesMustFitTheirBuffers) {
    // The limit is the buffer size less two: 31 characters pass for the 33 bytes of _instId and 32
    // fail; 126 pass for the 128 bytes of gLogFileName and 127 fail.
    EXPECT_EQ(Parse({"-f", "a", "-partid", "bymt", "-instid", std::string(31, '1')}).flags, PARSE_FLAG_VALID);
    EXPECT_EQ(Parse({"-f", "a", "-partid", "bymt", "-instid", std::string(32, '1')}).flags, PARSE_FLAG_TEXT_TOO_LONG);
    EXPECT_EQ(Parse({"-fwver", "-verbose", std::string(126, 'l')}).flags, PARSE_FLAG_VALID);
    EXPECT_EQ(Parse({"-fwver", "-verbose", std::string(127, 'l')}).flags, PARSE_FLAG_TEXT_TOO_LONG);
}

// ---- the OEM identifier --------------------------------------------------------------

int OemId(const std::string& text) {
    // argv needs writable characters, hence the copy. It may die on return because Update_oemId
    // stores converted bytes and no pointer.
    std::string copy = text;
    char* argv[] = {copy.data(), nullptr};
    return Update_oemId(0, argv);
}

TEST_F(CommandLineTest, AnAcceptedUuidLandsInIdentifierLayout) {
    ASSERT_EQ(OemId(kUuid), 0);
    // The first three groups are reversed bytewise, so 9abc becomes BC 9A and DEF0 becomes F0 DE;
    // from 1122 on the bytes keep the order of the text.
    const std::array<uint8_t, 16> expected = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                              0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::memcmp(gOemId, expected.data(), expected.size()), 0);
    EXPECT_EQ(g_fwuError, 0u);
}

TEST_F(CommandLineTest, EveryOtherUuidTextIsRefusedWith8745) {
    const std::string good = kUuid;
    // The last five have the right length and dashes but hold a blank, a sign or a 0x prefix,
    // which a conversion such as strtoul would accept.
    std::vector<std::string> bad = {
        "",
        good.substr(0, 35),
        good + "0",
        "1234567-89abc-DEF0-1122-334455667788",  // a dash at 7
        "12345678-9abc-DEF0-1122-3344556677GH",
        "12345678-9abc-DEF0-11223-34455667788",
        "12345678-9abc-DEF0-1122-33445566-788",  // a fifth dash
        " 2345678-9abc-DEF0-1122-334455667788",
        "0x345678-9abc-DEF0-1122-334455667788",
        "+2345678-9abc-DEF0-1122-334455667788",
        "12345678-+abc-DEF0-1122-334455667788",
        "12345678-9abc- EF0-1122-334455667788",
    };
    // A character that is no hex digit at each position but the dashes.
    for (size_t i = 0; i < good.size(); ++i) {
        if (good[i] == '-') {
            // A hex digit in place of a dash keeps the length at 36, so only the dash check can
            // refuse this text.
            std::string noDash = good;
            noDash[i] = '0';
            bad.push_back(noDash);
            continue;
        }
        // Six characters at each of the 32 digit positions and one text for each of the four
        // dashes add 196 cases to the twelve above.
        for (const char c : {'g', 'G', 'x', ' ', '-', '\t'}) {
            std::string text = good;
            text[i] = c;
            bad.push_back(text);
        }
    }
    // An accepted identifier goes in first, so a refused text that wrote even a few bytes or
    // cleared the buffer would be noticed.
    ASSERT_EQ(OemId(good), 0);
    const std::array<uint8_t, 16> accepted = std::to_array(gOemId);
    for (const std::string& text : bad) {
        SCOPED_TRACE("\"" + text + "\"");
        // Cleared for each text, because the 8745 left by the one before would otherwise satisfy
        // the check.
        g_fwuError = 0;
        EXPECT_EQ(OemId(text), 1);
        EXPECT_EQ(g_fwuError, 8745u);
        EXPECT_EQ(std::to_array(gOemId), accepted) << "left as it was";
    }
}

TEST_F(CommandLineTest, ARefusedUuidFailsTheParse) {
    const _PARSE_RESULT result = Parse({"-f", "upd.bin", "-oemid", "12345678-9abc-DEF0-1122-3344556677GH"});
    EXPECT_EQ(result.flags & PARSE_FLAG_VALID, 0u);
    EXPECT_EQ(g_fwuError, 8745u);
    // Parse cleared the identifier before the line was read, and the refusal left it that way.
    EXPECT_EQ(std::to_array(gOemId), (std::array<uint8_t, 16>{}));
}

// ---- the password is never shown -----------------------------------------------------

TEST_F(CommandLineTest, ThePasswordAppearsNowhere) {
    const auto log = work_.Path() / "verbose.log";
    // The log is set up directly rather than through the command line, so the test can look for
    // the password in the file as well as in the printed text.
    ASSERT_EQ(SetLogFilePath(log.c_str()), 0u);
    SetVerbose(1);
    constexpr char kSecret[] = "Sup3rSecretPass";
    ASSERT_EQ(Parse({"-f", "upd.bin", "-pass", kSecret, "-verbose"}).id, SEQUENCE_FULL_UPDATE);
    EXPECT_STREQ(_password, kSecret);
    EXPECT_EQ(printed_.find(kSecret), std::string::npos);
    // A line that fails shows the help, and still not the value.
    EXPECT_EQ(Parse({"-f", "upd.bin", "-pass", kSecret, "-instid", "1"}).flags & PARSE_FLAG_VALID, 0u);
    EXPECT_EQ(printed_.find(kSecret), std::string::npos);
    // The option and its placeholder are in the help, so the check above ran on text that does
    // mention the password option.
    EXPECT_NE(printed_.find("-PASS <pass>"), std::string::npos);
    display_testing::ResetState();  // closes the log
    std::ifstream in(log);
    const std::string logged{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty or unreadable log would pass the last check without proving anything, so some known
    // text must be found first.
    EXPECT_NE(logged.find("Rendlet.exe"), std::string::npos) << "the help did reach the log";
    EXPECT_EQ(logged.find(kSecret), std::string::npos);
}

// ---- the example screen --------------------------------------------------------------

TEST_F(CommandLineTest, ExampleScreenShowsTheSixRowsAndTheSequences) {
    const _PARSE_RESULT result = Parse({"-exp"});
    // The example screen counts as a valid parse of its own and is told apart by its extra flag,
    // without any sequence being matched.
    EXPECT_EQ(result.flags, PARSE_FLAG_VALID | PARSE_FLAG_EXAMPLE);
    EXPECT_NE(printed_.find(rendlet_test::kExampleRows), std::string::npos) << printed_;

    // The instance sequence has a hidden mandatory option, so it is not offered.
    Parse({"-exp", "f"});
    // OEMID is optional in the full update and so stands in brackets with its value, while PARTID
    // is mandatory there and only its value is bracketed.
    EXPECT_NE(printed_.find("F <file> [OEMID <UUID>]"), std::string::npos) << printed_;
    EXPECT_NE(printed_.find("F <file> PARTID[<Partition ID>]"), std::string::npos) << printed_;
    EXPECT_EQ(printed_.find("INSTID"), std::string::npos) << printed_;
}

// ---- small helpers -------------------------------------------------------------------

TEST(StringCompare, IgnoresCaseAndGivesTheUpperCasedDifference) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // The pairs of unequal length show the upper-casing in the result: "ab" against "abc" gives
    // -67, where the lower-case letter would give -99. The sign tells which text is greater.
    constexpr std::array<Case, 8> cases = {{
        {"bymt", "BYMT", 0},
        {"Bin", "bIN", 0},
        {"", "", 0},
        {"abc", "abd", 'C' - 'D'},
        {"phuv", "bymt", 'P' - 'B'},
        {"ab", "abc", -'C'},
        {"abc", "ab", 'C'},
        {"zoqc", "ZOQ", 'C'},
    }};
    for (const Case& c : cases) EXPECT_EQ(_stringcompare(c.a, c.b), c.result) << c.a << " / " << c.b;
    // A null text counts as unequal, and the 1 carries no order: it is the same whichever side is
    // null.
    EXPECT_EQ(_stringcompare(nullptr, "a"), 1);
    EXPECT_EQ(_stringcompare("a", nullptr), 1);
}

TEST(ValueHandlers, KeepTheArgumentAtTheirIndex) {
    command_line_syntax_testing::ResetState();
    char a[] = "zero";
    char b[] = "one";
    char* argv[] = {a, b, nullptr};
    EXPECT_EQ(Update_imageFile(1, argv), 0);
    EXPECT_EQ(_imageFile, b);
    // Both file handlers write _imageFile, so the other index is used to make the second write
    // visible.
    EXPECT_EQ(Update_File(0, argv), 0);
    EXPECT_EQ(_imageFile, a);
    EXPECT_EQ(Update_partitionId(1, argv), 0);
    EXPECT_EQ(_partId, b);
    EXPECT_EQ(Update_password(0, argv), 0);
    EXPECT_EQ(_password, a);
    // The variables point at local arrays that end with this test, so they are cleared before
    // later tests can read them.
    command_line_syntax_testing::ResetState();
}

}  // namespace
