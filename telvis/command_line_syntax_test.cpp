/*
 * Checks the option tables twice: record by record, and by sending argument lists through the
 * shared parser. The parser writes its marks into the same tables and its values into global
 * variables, so each parse must start from ResetState followed by a new InitCommandLine. The
 * fixture's Parse does both, runs the arguments and keeps the printed text in printed_. The cases
 * then compare the result's flags and id, the globals and that text.
 */
#include "telvis/command_line_syntax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_command_line.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "simulator/sim_machine.h"
#include "telvis/telvis.h"

namespace {

// The range counts leave out the placeholder at index 0 and the end record: 13 parameter records
// give 11 options, and 5 value records give 3 values. The placeholder carries the same end flag as
// the last record, so the flag alone does not tell the two apart.
TEST(TelvisCommandLineTables, HoldTheOptionsValuesAndEndMarks) {
    EXPECT_EQ(FindParamRange(ParamList), 11u);
    EXPECT_EQ(FindSubParamRange(SubParamList), 3u);
    EXPECT_EQ(ParamList[0].flags, PARAM_FLAG_END);
    EXPECT_EQ(ParamList[12].flags, PARAM_FLAG_END);
    EXPECT_EQ(SubParamList[4].flags, SUBPARAM_FLAG_END);
    EXPECT_EQ(RuleSequences[8].items[0].flags, RULE_FLAG_END);
    EXPECT_STREQ(ExecutableName, "Telvis.exe");

    // Here value is an index into SubParamList, with 0 for an option that takes no text; FEAT,
    // VALUE and VERBOSE point at records 1, 2 and 3.
    const struct {
        uint32_t option;
        const char* name;
        int32_t value;
        bool hidden;
    } options[] = {
        {OPTION_EXP, "EXP", 0, false},       {OPTION_HELP, "H|?", 0, false},     {OPTION_VER, "VER", 0, false},
        {OPTION_VUKVER, "VUKVER", 0, false}, {OPTION_INTVER, "INTVER", 0, true}, {OPTION_FEAT, "FEAT", 1, false},
        {OPTION_VALUE, "VALUE", 2, false},   {OPTION_FWSTS, "FWSTS", 0, false},  {OPTION_VERBOSE, "VERBOSE", 3, false},
        {OPTION_PAGE, "PAGE", 0, false},     {OPTION_VORIK, "VORIK", 0, true},
    };
    for (const auto& o : options) {
        const _PARAM_LIST_ENTRY& entry = ParamList[o.option];
        SCOPED_TRACE(o.name);
        EXPECT_STREQ(entry.name, o.name);
        EXPECT_EQ(entry.subParamIndex, o.value);
        EXPECT_EQ(entry.flags, 0);
        EXPECT_EQ(entry.isVisible, nullptr);
        // An empty help text is what marks a hidden option; isVisible stays null for hidden and
        // shown options alike.
        EXPECT_EQ(entry.helpText[0] == '\0', o.hidden);
    }

    EXPECT_EQ(SubParamList[1].flags, 0x24);
    EXPECT_EQ(SubParamList[2].flags, 0x24);
    EXPECT_EQ(SubParamList[3].flags, 0x20);
    EXPECT_EQ(SubParamList[1].globalEntries, G_FeatureName);
    EXPECT_EQ(SubParamList[2].globalEntries, G_FeatureVal);
    EXPECT_EQ(SubParamList[3].globalEntries, G_LogFileName);
    // These are the buffer sizes the parser checks texts against. The longest text it takes is two
    // characters shorter, 198 and 126, as TextsFitTheirVariables shows.
    EXPECT_EQ(G_FeatureName[0].size, 200u);
    EXPECT_EQ(G_FeatureVal[0].size, 200u);
    EXPECT_EQ(G_LogFileName[0].size, 128u);
    // Each chain has to end in an empty entry, with a null destination and kind 0, because the
    // arrays carry no count.
    for (const _GLOBAL_ENTRY* chain : {G_Verbose, G_Page, G_Vorik, G_LogFileName, G_FeatureName, G_FeatureVal}) {
        EXPECT_TRUE(chain[1].destination.IsNull());
        EXPECT_EQ(chain[1].kind, 0);
    }
    // The option itself stores a four-byte 1, so gVerbose becomes 1 whether or not a log file name
    // follows -verbose.
    EXPECT_EQ(G_Verbose[0].kind, GLOBAL_KIND_FIXED_VALUE);
    EXPECT_EQ(G_Verbose[0].size, 4u);
    EXPECT_EQ(G_Verbose[0].value, 1u);
}

class TelvisCommandLine : public testing::Test {
protected:
    // The display and the tables are shared by the whole process, so both are cleared before the
    // first registration and again in the destructor, whatever an earlier test left behind.
    TelvisCommandLine() {
        display_testing::ResetState();
        command_line_syntax_testing::ResetState();
        InitCommandLine(ParamList, SubParamList, ExecutableName, &HelpStart[0][0], &HelpEnd[0][0],
                        &DefaultExample[0][0]);
    }
    ~TelvisCommandLine() override {
        display_testing::ResetState();
        command_line_syntax_testing::ResetState();
    }

    // Parses "Telvis.exe" and `args`, keeping what it printed.
    _PARSE_RESULT Parse(std::vector<std::string> args) {
        // Marks from the previous parse would otherwise still stand in the tables, and old values
        // in the globals, when one test parses several lines.
        command_line_syntax_testing::ResetState();
        // The help and example texts are printed once per registration.
        InitCommandLine(ParamList, SubParamList, ExecutableName, &HelpStart[0][0], &HelpEnd[0][0],
                        &DefaultExample[0][0]);
        const _PARSE_RESULT result = run_.Parse("Telvis.exe", std::move(args), RuleSequences);
        printed_ = run_.Printed();
        return result;
    }

    ScopedWorkDir work_;
    sim::Machine& m_ = sim::Reset();
    CommandLineRun run_;
    std::string printed_;
};

// Each case gives the arguments, the sequence they must select and the variables they must fill.
// Options may come in different orders and in upper or lower case: -value before -feat still
// selects the compare sequence, and -PAGE works as -page does.
TEST_F(TelvisCommandLine, EachSequenceAnswersItsCommandAndFillsItsVariables) {
    struct Case {
        std::vector<std::string> args;
        uint32_t id;
        int verbose = 0;
        int page = 0;
        int vorik = 0;
        std::string feature = "";
        std::string value = "";
        std::string log = "";
    };
    // Fields left out of a case stand for 0 or an empty text and are compared too, so a value
    // carried over from the case before would fail here.
    const std::vector<Case> cases = {
        {{}, SEQUENCE_RUN},
        {{"-vorik", "-verbose", "run.log", "-page"}, SEQUENCE_RUN, 1, 1, 1, "", "", "run.log"},
        {{"-PAGE", "-VERBOSE"}, SEQUENCE_RUN, 1, 1},
        {{"-feat", "FW Version"}, SEQUENCE_GET_FEATURE, 0, 0, 0, "FW Version"},
        {{"-vorik", "-feat", "x", "-verbose", "-page"}, SEQUENCE_GET_FEATURE, 1, 1, 1, "x"},
        {{"-feat", "Local Rendle", "-value", "Enabled"}, SEQUENCE_COMPARE_FEATURE, 0, 0, 0, "Local Rendle", "Enabled"},
        {{"-value", "v", "-feat", "n", "-page", "-verbose", "a.log"},
         SEQUENCE_COMPARE_FEATURE,
         1,
         1,
         0,
         "n",
         "v",
         "a.log"},
        {{"-fwsts"}, SEQUENCE_FWSTS},
        {{"-fwsts", "-verbose"}, SEQUENCE_FWSTS, 1},
        {{"-ver"}, SEQUENCE_VERSION},
        {{"-vukver", "-page"}, SEQUENCE_VUK_VERSION, 0, 1},
        {{"-intver", "-verbose"}, SEQUENCE_INTERNAL_VERSION, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const _PARSE_RESULT result = Parse(c.args);
        // The whole flag word is compared, so an accepted line must raise no other flag beside the
        // valid one.
        EXPECT_EQ(result.flags, PARSE_FLAG_VALID);
        EXPECT_EQ(result.id, c.id);
        EXPECT_EQ(gVerbose, c.verbose);
        EXPECT_EQ(gPauseScreen, c.page);
        EXPECT_EQ(gVorik, c.vorik);
        EXPECT_EQ(gFeatureName, c.feature);
        EXPECT_EQ(gFeatureVal, c.value);
        EXPECT_EQ(gLogFileName, c.log);
        EXPECT_EQ(printed_, "");
    }
}

TEST_F(TelvisCommandLine, RefusedFormsShowTheHelp) {
    // The lines cover an unknown option, a stray word, a repeated option, a missing text and
    // options that do not go together. For example, -fwsts goes with -verbose but not with -page,
    // -value needs -feat, and -vorik goes with -feat alone but not once -value is added.
    const std::vector<std::vector<std::string>> refused = {
        {"-bogus"},
        {"word"},
        {"-verbose", "-verbose"},
        {"-fwsts", "-page"},
        {"-feat", "x", "-value", "y", "-vorik"},
        {"-ver", "-vorik"},
        {"-value", "x"},
        {"-feat"},
        {"-fwsts", "-vorik"},
        {"-vukver", "-vorik"},
        {"-intver", "-vorik"},
        {"-ver", "-verbose"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        const _PARSE_RESULT result = Parse(args);
        // Just the valid bit is tested, which leaves open what other flags a refusal sets.
        EXPECT_EQ(result.flags & PARSE_FLAG_VALID, 0u);
        EXPECT_NE(printed_.find("Telvis.exe [-EXP] [-H|?]"), std::string::npos) << printed_;
    }
}

// INTVER and VORIK are accepted by the parser, as the sequence cases show, yet neither the help
// nor the examples may mention them.
TEST_F(TelvisCommandLine, HelpAndExamplesLeaveTheHiddenOptionsOut) {
    // The option's name is "H|?", two spellings of one option, and the prefix may be a dash or a
    // slash.
    for (const char* help : {"-h", "/?", "-?"}) {
        SCOPED_TRACE(help);
        const _PARSE_RESULT result = Parse({help});
        EXPECT_NE(result.flags & PARSE_FLAG_HELP, 0u);
        EXPECT_NE(printed_.find("-FWSTS             Retrieve/decode ZELM Firmware status register"), std::string::npos)
            << printed_;
        EXPECT_TRUE(printed_.ends_with("\nNote: Name/value more than one word has to be between quotations.\n"));
        EXPECT_EQ(printed_.find("INTVER"), std::string::npos);
        EXPECT_EQ(printed_.find("VORIK"), std::string::npos);
    }
    const _PARSE_RESULT examples = Parse({"-exp"});
    EXPECT_NE(examples.flags & PARSE_FLAG_EXAMPLE, 0u);
    for (const char* row : {"\n  Telvis\n", "  This usage will display Corva(R) ZELM related feature details.\n\n",
                            "  Telvis -feat \"BIOS Boot State\"\n",
                            "  This usage will retrieve/display \"BIOS Boot State\" feature value.\n\n",
                            "  Telvis -feat \"Local Rendle\" -value \"Enabled\"\n",
                            "  This usage will retrieve/compare \"Local Rendle\" feature value\n",
                            "  against user supplied value \"Enabled\".\n\n"}) {
        // Exactly one occurrence is asked for, so a row that is missing and a table printed twice
        // both fail.
        EXPECT_EQ(Occurrences(printed_, row), 1u) << row;
    }
    EXPECT_EQ(printed_.find("INTVER"), std::string::npos);
    EXPECT_EQ(printed_.find("VORIK"), std::string::npos);
}

// Each pair sits on the two sides of a limit: a 200-byte variable takes 198 characters and refuses
// 199, and the 128-byte log name takes 126 and refuses 127.
TEST_F(TelvisCommandLine, TextsFitTheirVariables) {
    const struct {
        std::vector<std::string> args;
        bool valid;
    } cases[] = {
        {{"-feat", std::string(198, 'a')}, true},
        {{"-feat", std::string(199, 'a')}, false},
        {{"-feat", "n", "-value", std::string(198, 'v')}, true},
        {{"-feat", "n", "-value", std::string(199, 'v')}, false},
        {{"-verbose", std::string(126, 'l')}, true},
        {{"-verbose", std::string(127, 'l')}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back().size());
        const _PARSE_RESULT result = Parse(c.args);
        if (c.valid) {
            EXPECT_EQ(result.flags, PARSE_FLAG_VALID);
        } else {
            // An overlong text raises its own flag and nothing else, and unlike the refused forms
            // it does not bring up the help.
            EXPECT_EQ(result.flags, PARSE_FLAG_TEXT_TOO_LONG);
            EXPECT_EQ(printed_.find("Telvis.exe [-EXP]"), std::string::npos) << "no help for a long text";
        }
    }
}

}  // namespace
