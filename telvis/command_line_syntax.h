// The information tool's command line: its options, their values, the
// option combinations it accepts and the help and example screens, as tables
// for the shared parser. The variables they fill are the start-up unit's
// (telvis/telvis.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_line_parser.h"

// ---- options (1-based indices of ParamList) ---------------------------------------
enum : uint32_t {
    OPTION_EXP = 1,
    OPTION_HELP,
    OPTION_VER,
    OPTION_VUKVER,
    OPTION_INTVER,
    OPTION_FEAT,
    OPTION_VALUE,
    OPTION_FWSTS,
    OPTION_VERBOSE,
    OPTION_PAGE,
    OPTION_VORIK,
};

// ---- identifiers of the accepted sequences (the command each runs) -----------------
inline constexpr uint32_t SEQUENCE_RUN = 0;
inline constexpr uint32_t SEQUENCE_HELP = 1;
inline constexpr uint32_t SEQUENCE_GET_FEATURE = 2;
inline constexpr uint32_t SEQUENCE_COMPARE_FEATURE = 3;
inline constexpr uint32_t SEQUENCE_FWSTS = 4;
inline constexpr uint32_t SEQUENCE_VERSION = 5;
inline constexpr uint32_t SEQUENCE_VUK_VERSION = 6;
inline constexpr uint32_t SEQUENCE_INTERNAL_VERSION = 7;

// ---- table sizes ----------------------------------------------------------------
inline constexpr size_t PARAM_LIST_RECORDS = 13;     // placeholder, 11 options, end
inline constexpr size_t SUB_PARAM_LIST_RECORDS = 5;  // placeholder, 3 values, end
inline constexpr size_t RULE_SEQUENCE_RECORDS = 9;   // 8 sequences, end
inline constexpr size_t DEFAULT_EXAMPLE_ROWS = 8;    // 7 rows, empty end row
inline constexpr size_t HELP_TEXT_ROWS = 2;          // the end table: one row, empty end row

// ---- the tables (the parser marks what it found in them: one parse per run) --------
extern _PARAM_LIST_ENTRY ParamList[PARAM_LIST_RECORDS];
extern _SUB_PARAM_ENTRY SubParamList[SUB_PARAM_LIST_RECORDS];
extern _RULE_SEQ_LIST RuleSequences[RULE_SEQUENCE_RECORDS];

extern const char ExecutableName[];
extern const char HelpStart[HELP_TEXT_ROWS][TEXT_TABLE_ROW_SIZE];  // empty
extern const char HelpEnd[HELP_TEXT_ROWS][TEXT_TABLE_ROW_SIZE];
extern const char DefaultExample[DEFAULT_EXAMPLE_ROWS][TEXT_TABLE_ROW_SIZE];

// Action chains: one action and the empty entry that ends the pair.
extern const _GLOBAL_ENTRY G_Verbose[2];
extern const _GLOBAL_ENTRY G_Page[2];
extern const _GLOBAL_ENTRY G_Vorik[2];
extern const _GLOBAL_ENTRY G_LogFileName[2];
extern const _GLOBAL_ENTRY G_FeatureName[2];
extern const _GLOBAL_ENTRY G_FeatureVal[2];

namespace command_line_syntax_testing {
// Clears the variables the command line fills and the parser's marks in the
// tables, as at start.
void ResetState();
}  // namespace command_line_syntax_testing
