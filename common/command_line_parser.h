// The command-line rule parser. Each program describes its command line as
// tables: options, option values, accepted option combinations (rule
// sequences) and the actions that store what was given. The parser matches
// argv against them, runs the actions of the one sequence that fits and
// prints the help and example screens.
//
// The tables are the program's own mutable process-global data: a parse
// writes found marks and argv positions into them, so one parse is made per
// run.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- option list (_PARAM_LIST_ENTRY.flags) --------------------------------
inline constexpr uint8_t PARAM_FLAG_FOUND = 0x01;  // set by the parser
inline constexpr uint8_t PARAM_FLAG_CASE_SENSITIVE = 0x02;
inline constexpr uint8_t PARAM_FLAG_VISIBILITY_EXAMPLES = 0x04;  // isVisible also hides -EXP sequences
inline constexpr uint8_t PARAM_FLAG_END = 0x40;                  // entry 0 and the terminator
inline constexpr uint8_t PARAM_FLAG_ALONE = 0x80;                // only last or before another option

// ---- value list (_SUB_PARAM_ENTRY.flags) ----------------------------------
inline constexpr uint8_t SUBPARAM_FLAG_FOUND = 0x01;  // set by the parser
inline constexpr uint8_t SUBPARAM_FLAG_CASE_SENSITIVE = 0x02;
inline constexpr uint8_t SUBPARAM_FLAG_MANDATORY = 0x04;
inline constexpr uint8_t SUBPARAM_FLAG_FIXED = 0x08;  // one of the allowed texts
inline constexpr uint8_t SUBPARAM_FLAG_RANGE = 0x10;  // a number within the ranges
inline constexpr uint8_t SUBPARAM_FLAG_ANY = 0x20;    // any text
inline constexpr uint8_t SUBPARAM_FLAG_END = 0x40;
inline constexpr uint8_t SUBPARAM_FLAG_CHAINED = 0x80;  // the next entry is a further value

// ---- numeric ranges (_PARAM_RANGE_ENTRY.flags) ----------------------------
inline constexpr uint8_t RANGE_FLAG_ALTERNATIVE = 0x80;  // a further range of the one before

// ---- actions (_GLOBAL_ENTRY.kind) -----------------------------------------
inline constexpr uint8_t GLOBAL_KIND_SET_BIT = 0x01;
inline constexpr uint8_t GLOBAL_KIND_NUMBER = 0x02;
inline constexpr uint8_t GLOBAL_KIND_COPY_TEXT = 0x04;
inline constexpr uint8_t GLOBAL_KIND_FIXED_VALUE = 0x08;
inline constexpr uint8_t GLOBAL_KIND_FIXED_TEXT = 0x10;
inline constexpr uint8_t GLOBAL_KIND_INDEX = 0x20;
inline constexpr uint8_t GLOBAL_KIND_CHAINED = 0x40;  // on an entry after the first
inline constexpr uint8_t GLOBAL_KIND_HANDLER = 0x80;

// ---- rule sequence items (_RULE_SEQ_ENTRY.flags) --------------------------
inline constexpr uint8_t RULE_FLAG_MATCHED = 0x01;  // set by the parser
inline constexpr uint8_t RULE_FLAG_MANDATORY = 0x04;
inline constexpr uint8_t RULE_FLAG_END = 0x40;

// ---- parse result (_PARSE_RESULT.flags) -----------------------------------
inline constexpr uint32_t PARSE_FLAG_VALID = 0x1;
inline constexpr uint32_t PARSE_FLAG_HELP = 0x2;
inline constexpr uint32_t PARSE_FLAG_EXAMPLE = 0x4;
inline constexpr uint32_t PARSE_FLAG_TEXT_TOO_LONG = 0x8;

// ---- sizes and codes ------------------------------------------------------
inline constexpr size_t PARAM_NAME_SIZE = 56;
inline constexpr size_t SUBPARAM_DISPLAY_NAME_SIZE = 40;
inline constexpr size_t GLOBAL_TEXT_SIZE = 20;
inline constexpr size_t ALLOWED_TEXT_ROW_SIZE = 32;  // rows of _SUB_PARAM_ENTRY.allowedValues
inline constexpr size_t TEXT_TABLE_ROW_SIZE = 255;   // rows of the help and example tables
inline constexpr size_t RULE_SEQ_ITEM_COUNT = 128;
inline constexpr uint32_t RULE_SEQ_MAX_SEARCHED = 81;
inline constexpr uint32_t EXAMPLE_MAX_ARGUMENTS = 32;
// A copied text (or a handler) that did not fit its destination.
inline constexpr uint32_t PARSER_STATUS_TEXT_TOO_LONG = 3;
// The caller's report of a line that is not valid.
inline constexpr uint32_t PARSER_ERROR_INVALID_OPTIONS = 46;
// An -EXP argument that names no option.
inline constexpr uint32_t PARSER_ERROR_UNKNOWN_EXAMPLE_OPTION = 47;

// A handler of kind GLOBAL_KIND_HANDLER: gets the argv index of the token its
// chain belongs to; 0 goes on, anything else ends the chain with that status.
using GlobalHandler = int (*)(uint32_t argIndex, char** argv);

// What an action writes to: a variable, or for a handler the function. Kept
// as two pointers so that both kinds initialise tables at compile time
// (`.destination = &gVerbose` or `.destination = &MyHandler`).
struct GlobalDestination {
    void* variable = nullptr;
    GlobalHandler handler = nullptr;

    constexpr GlobalDestination() = default;
    constexpr GlobalDestination(std::nullptr_t) {}
    constexpr GlobalDestination(void* target) : variable(target) {}
    constexpr GlobalDestination(GlobalHandler function) : handler(function) {}

    constexpr bool IsNull() const { return variable == nullptr && handler == nullptr; }
};

struct _GLOBAL_ENTRY {
    GlobalDestination destination;
    uint8_t kind;
    uint32_t bitNumber;           // GLOBAL_KIND_SET_BIT
    uint32_t size;                // bytes; for the text kinds the capacity including the zero
    uint32_t value;               // GLOBAL_KIND_FIXED_VALUE
    char text[GLOBAL_TEXT_SIZE];  // GLOBAL_KIND_FIXED_TEXT
};

struct _PARAM_LIST_ENTRY {
    char name[PARAM_NAME_SIZE];  // alternatives split at '|' and ' ', e.g. "H|?"
    const _GLOBAL_ENTRY* globalEntries;
    int32_t subParamIndex;  // 0: the option takes no value
    uint8_t flags;
    uint16_t argIndex;  // set by the parser
    int (*isVisible)(void);
    const char* helpText;  // empty: a hidden option
};

struct _PARAM_RANGE_ENTRY {
    uint8_t flags;
    uint64_t min;
    uint64_t max;
};

struct _SUB_PARAM_ENTRY {
    const _GLOBAL_ENTRY* globalEntries;
    // SUBPARAM_FLAG_RANGE: _PARAM_RANGE_ENTRY[]; SUBPARAM_FLAG_FIXED:
    // char[][ALLOWED_TEXT_ROW_SIZE] ended by an empty row.
    const void* allowedValues;
    uint8_t flags;
    uint16_t argIndex;  // set by the parser
    char displayName[SUBPARAM_DISPLAY_NAME_SIZE];
};

struct _RULE_SEQ_ENTRY {
    uint32_t paramIndex;  // 1-based option index
    uint8_t flags;
};

struct _RULE_SEQ_LIST {
    uint32_t id;
    _RULE_SEQ_ENTRY items[RULE_SEQ_ITEM_COUNT];
};

struct _PARSE_RESULT {
    uint32_t flags;  // PARSE_FLAG_*
    uint32_t id;     // the fitting sequence's id; 0 unless valid
};

// The text tables are rows of TEXT_TABLE_ROW_SIZE characters from their first
// row, ended by an empty row; each is printed once per run.
void InitCommandLine(_PARAM_LIST_ENTRY* paramList, _SUB_PARAM_ENTRY* subParamList, const char* executableName,
                     const char* helpStart, const char* helpEnd, const char* defaultExample);
_PARSE_RESULT ParseCommandLine(int argc, char** argv, _RULE_SEQ_LIST* sequences, int allowEmpty);
void DisplayHelpMenu();
void DisplayExample(int argc, char** argv, _RULE_SEQ_LIST* sequences);
void DisplaySequenceFormat(uint32_t sequenceIndex, const _RULE_SEQ_LIST* sequences, uint32_t number);

// ---- the parser's steps, over the registered tables -----------------------
// 0 when exactly one sequence fits (its id in *id), else 1.
uint32_t VerifyRuleSequences(uint32_t* id, uint32_t count, _PARAM_LIST_ENTRY* options, _RULE_SEQ_LIST* sequences);
// *index: the token after the option on entry, the last value token taken (or
// the option) on return. 0, or 1 when a mandatory value is missing.
uint32_t VerifySubParameters(int32_t subParamIndex, int argc, char** argv, int* index);
// 0 when the value entry accepts the token, else 1.
uint32_t CompareSubParam(const char* token, _SUB_PARAM_ENTRY* entry);
// 0 when the token is one of the option's alternatives or allowed texts, else 1.
uint32_t CompareSyntaxString(const _PARAM_LIST_ENTRY* optionEntry, const void* allowedTexts, const char* token,
                             int caseSensitive);
// 0 within one of the ranges (one whose minimum exceeds its maximum holds
// nothing); 1 outside all, or not a number; 2 a token of 80 or more
// characters, or 0xFFFFFFFF from an unusual text.
uint32_t CompareRangeEntry(const char* token, const _PARAM_RANGE_ENTRY* ranges);
uint32_t CompareFixedEntry(const char* token, const _SUB_PARAM_ENTRY* valueEntry);
// 1 when the token, without its prefix character, names a registered option.
uint32_t IsEntryFoundInParamlist(const char* token);
uint32_t UpdateGlobalContext(uint32_t id, char** argv, _PARAM_LIST_ENTRY* options, _RULE_SEQ_LIST* sequences);
// Runs one action chain; 0, 1, PARSER_STATUS_TEXT_TOO_LONG or a handler's status.
uint32_t UpdateGlobalEntry(const _GLOBAL_ENTRY* entry, const char* text, uint32_t index, uint32_t argIndex,
                           char** argv);

// ---- helpers no program calls ---------------------------------------------
// 0 when the token equals one of the '|'/' '-separated alternatives, else 1.
uint32_t CompareLinkedStrings(const char* linkedStrings, const char* token, int caseSensitive);
// 1 when a mandatory item of the sequence is a hidden option (empty help).
uint32_t IsHiddenSequence(uint32_t sequenceIndex, const _RULE_SEQ_LIST* sequences);
// 0 when paramIndex is an option of the registered list, else 1.
uint32_t CheckParamValid(uint32_t paramIndex);
// The number of values (M) or options (N) between entry 0 and the terminator.
uint32_t FindSubParamRange(const _SUB_PARAM_ENTRY* subParamList);
uint32_t FindParamRange(const _PARAM_LIST_ENTRY* paramList);
void PrintSubParamType();
void ParserDisplayHelp();
