/*
 * Holds the command line's grammar as data: tables for a parser to walk, plus the texts for help
 * and examples. An option record names the globals it sets and, by index, the value that may
 * follow it; the value record names the buffer that receives its text. The rule sequences then say
 * which options may stand together. For example, -feat X -value Y fits the compare sequence and
 * not the plain get sequence, which has no item for -value. The tables also carry parser marks, so
 * they are writable and need clearing between runs.
 */
#include "telvis/command_line_syntax.h"

#include "common/command_line_tables.h"
#include "telvis/telvis.h"

// ---- action chains ------------------------------------------------------------

constexpr _GLOBAL_ENTRY G_Verbose[2] = {
    {.destination = &gVerbose, .kind = GLOBAL_KIND_FIXED_VALUE, .size = sizeof gVerbose, .value = 1}, {}};
// A switch needs no handler: its chain stores the fixed value 1 into the flag, using the flag's
// own size. The empty second record closes the chain and must stay last.
constexpr _GLOBAL_ENTRY G_Page[2] = {
    {.destination = &gPauseScreen, .kind = GLOBAL_KIND_FIXED_VALUE, .size = sizeof gPauseScreen, .value = 1}, {}};
constexpr _GLOBAL_ENTRY G_Vorik[2] = {
    {.destination = &gVorik, .kind = GLOBAL_KIND_FIXED_VALUE, .size = sizeof gVorik, .value = 1}, {}};
// The destination is the array itself, and sizeof gives its whole capacity as the limit for the
// copy. If the global became a pointer, sizeof would give the pointer's size instead.
constexpr _GLOBAL_ENTRY G_LogFileName[2] = {
    {.destination = gLogFileName, .kind = GLOBAL_KIND_COPY_TEXT, .size = sizeof gLogFileName}, {}};
constexpr _GLOBAL_ENTRY G_FeatureName[2] = {
    {.destination = gFeatureName, .kind = GLOBAL_KIND_COPY_TEXT, .size = sizeof gFeatureName}, {}};
constexpr _GLOBAL_ENTRY G_FeatureVal[2] = {
    {.destination = gFeatureVal, .kind = GLOBAL_KIND_COPY_TEXT, .size = sizeof gFeatureVal}, {}};

// ---- options and their values -----------------------------------------------------

constinit _PARAM_LIST_ENTRY ParamList[PARAM_LIST_RECORDS] = {
    {.flags = PARAM_FLAG_END, .helpText = ""},
    {.name = "EXP", .helpText = "Display example usage of this tool"},
    {.name = "H|?", .helpText = "Display help screen"},
    {.name = "VER", .helpText = "Display version information"},
    {.name = "VUKVER", .helpText = "Display Corva (R) VUK version"},
    {.name = "INTVER", .helpText = ""},
    {.name = "FEAT", .subParamIndex = 1, .helpText = "Retrieve a related platform setting"},
    {.name = "VALUE", .subParamIndex = 2, .helpText = "An expected platform setting value"},
    {.name = "FWSTS", .helpText = "Retrieve/decode ZELM Firmware status register"},
    {.name = "VERBOSE",
     .globalEntries = G_Verbose,
     .subParamIndex = 3,
     .helpText = "Display the debug information of the tool"},
    {.name = "PAGE", .globalEntries = G_Page, .helpText = "Pause after each screenful of information"},
    {.name = "VORIK", .globalEntries = G_Vorik, .helpText = ""},
    {.flags = PARAM_FLAG_END},
};

// Without the mandatory flag the value may be left out, so -verbose can stand alone or be followed
// by a file name.
constexpr uint8_t kFreeText = SUBPARAM_FLAG_ANY;
// For -feat and -value, which mean nothing without the text after them.
constexpr uint8_t kMandatoryText = SUBPARAM_FLAG_ANY | SUBPARAM_FLAG_MANDATORY;

// Options refer to these records by position: FEAT uses 1, VALUE 2 and VERBOSE 3. Inserting or
// moving a record means changing each subParamIndex after it. Record 0 is an end mark, so no real
// value has index 0.
constinit _SUB_PARAM_ENTRY SubParamList[SUB_PARAM_LIST_RECORDS] = {
    {.flags = SUBPARAM_FLAG_END},
    {.globalEntries = G_FeatureName, .flags = kMandatoryText, .displayName = "<name>"},
    {.globalEntries = G_FeatureVal, .flags = kMandatoryText, .displayName = "<value>"},
    {.globalEntries = G_LogFileName, .flags = kFreeText, .displayName = "[filename]"},
    {.flags = SUBPARAM_FLAG_END},
};

// ---- accepted combinations ------------------------------------------------------

constinit _RULE_SEQ_LIST RuleSequences[RULE_SEQUENCE_RECORDS] = {
    {.id = SEQUENCE_RUN,
     .items = {RuleOptional(OPTION_VORIK), RuleOptional(OPTION_VERBOSE), RuleOptional(OPTION_PAGE), kRuleItemsEnd}},
    {.id = SEQUENCE_HELP, .items = {RuleMandatory(OPTION_HELP), kRuleItemsEnd}},
    {.id = SEQUENCE_GET_FEATURE,
     .items = {RuleOptional(OPTION_VORIK), RuleMandatory(OPTION_FEAT), RuleOptional(OPTION_VERBOSE),
               RuleOptional(OPTION_PAGE), kRuleItemsEnd}},
    {.id = SEQUENCE_COMPARE_FEATURE,
     .items = {RuleMandatory(OPTION_FEAT), RuleMandatory(OPTION_VALUE), RuleOptional(OPTION_VERBOSE),
               RuleOptional(OPTION_PAGE), kRuleItemsEnd}},
    {.id = SEQUENCE_FWSTS, .items = {RuleMandatory(OPTION_FWSTS), RuleOptional(OPTION_VERBOSE), kRuleItemsEnd}},
    {.id = SEQUENCE_VERSION, .items = {RuleMandatory(OPTION_VER), kRuleItemsEnd}},
    {.id = SEQUENCE_VUK_VERSION,
     .items = {RuleMandatory(OPTION_VUKVER), RuleOptional(OPTION_VERBOSE), RuleOptional(OPTION_PAGE), kRuleItemsEnd}},
    {.id = SEQUENCE_INTERNAL_VERSION,
     .items = {RuleMandatory(OPTION_INTVER), RuleOptional(OPTION_VERBOSE), RuleOptional(OPTION_PAGE), kRuleItemsEnd}},
    // The end of the table.
    {.items = {kRuleItemsEnd}},
};

// ---- texts ------------------------------------------------------------------------

constexpr char ExecutableName[] = "Telvis.exe";
// With no initialisers the rows are zero-filled, so the first one is already the empty row that
// closes the other text tables: there is nothing to print ahead of the option list.
constexpr char HelpStart[HELP_TEXT_ROWS][TEXT_TABLE_ROW_SIZE] = {};
// Rows have a fixed size, and a literal that does not fit with its terminator will not compile.
// Longer text is split over rows, which carry their own line breaks.
constexpr char HelpEnd[HELP_TEXT_ROWS][TEXT_TABLE_ROW_SIZE] = {
    "\nNote: Name/value more than one word has to be between quotations.\n",
    "",
};

// The three examples fit the run, get-feature and compare-feature sequences in turn, so a change
// to those rules should be matched here.
constexpr char DefaultExample[DEFAULT_EXAMPLE_ROWS][TEXT_TABLE_ROW_SIZE] = {
    "\n  Telvis\n",
    "  This usage will display Corva(R) ZELM related feature details.\n\n",
    "  Telvis -feat \"BIOS Boot State\"\n",
    "  This usage will retrieve/display \"BIOS Boot State\" feature value.\n\n",
    "  Telvis -feat \"Local Rendle\" -value \"Enabled\"\n",
    "  This usage will retrieve/compare \"Local Rendle\" feature value\n",
    "  against user supplied value \"Enabled\".\n\n",
    "",
};

namespace command_line_syntax_testing {

// For tests that parse more than once in a process, where the tables and globals outlive each
// parse.
void ResetState() {
    // The namespace must be spelled out, or the call would find this function and recurse.
    telvis_testing::ResetState();
    // Marks left in the three tables by one parse would otherwise be seen by the next.
    ClearParserMarks(ParamList, SubParamList, RuleSequences);
}

}  // namespace command_line_syntax_testing
