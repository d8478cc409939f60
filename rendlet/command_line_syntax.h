// The update tool's command line: its options, their values, the option
// combinations it accepts and the example screen, as tables for the shared
// parser; the handlers the parser calls for option values; and the
// variables the command line fills, which the front end reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_line_parser.h"
#include "common/fwu_messages.h"

// ---- options (1-based indices of ParamList) ---------------------------------------
enum : uint32_t {
    OPTION_HELP = 1,
    OPTION_VER,
    OPTION_EXP,
    OPTION_VERBOSE,
    OPTION_F,
    OPTION_Y,
    OPTION_SAVE,
    OPTION_FWVER,
    OPTION_PARTID,
    OPTION_INSTID,
    OPTION_ALLOWSV,
    OPTION_FORCERESET,
    OPTION_OEMID,
    OPTION_PASS,
    OPTION_PARTVER,
};

// ---- identifiers of the accepted sequences ----------------------------------------
inline constexpr uint32_t SEQUENCE_VERSION_BANNER = 0;
inline constexpr uint32_t SEQUENCE_FULL_UPDATE = 1;  // or the restore of a restore point
inline constexpr uint32_t SEQUENCE_PARTIAL_UPDATE = 2;
inline constexpr uint32_t SEQUENCE_PARTIAL_UPDATE_INSTANCE = 3;
inline constexpr uint32_t SEQUENCE_SAVE_RESTORE_POINT = 4;
inline constexpr uint32_t SEQUENCE_FW_VERSION = 5;
inline constexpr uint32_t SEQUENCE_END = 6;  // the end record's
inline constexpr uint32_t SEQUENCE_PARTITION_VERSION = 7;

// ---- table sizes ----------------------------------------------------------------
inline constexpr size_t PARAM_LIST_RECORDS = 17;      // placeholder, 15 options, end
inline constexpr size_t SUB_PARAM_LIST_RECORDS = 11;  // placeholder, 9 values, end
inline constexpr size_t RULE_SEQUENCE_RECORDS = 8;    // 7 sequences, end
inline constexpr size_t DEFAULT_EXAMPLE_ROWS = 7;     // 6 rows, empty end row
inline constexpr size_t HELP_TEXT_SIZE = 80;

inline constexpr size_t INSTANCE_ID_TEXT_SIZE = 33;
inline constexpr size_t LOG_FILE_NAME_SIZE = 128;
inline constexpr size_t OEM_ID_TEXT_LENGTH = 36;

// ---- the tables (the parser marks what it found in them: one parse per run) --------
extern _PARAM_LIST_ENTRY ParamList[PARAM_LIST_RECORDS];
extern _SUB_PARAM_ENTRY SubParamList[SUB_PARAM_LIST_RECORDS];
extern _RULE_SEQ_LIST RuleSequences[RULE_SEQUENCE_RECORDS];

extern const char ExecutableName[];
extern const char HelpStart[HELP_TEXT_SIZE];  // empty
extern const char HelpEnd[HELP_TEXT_SIZE];    // empty
extern const char DefaultExample[DEFAULT_EXAMPLE_ROWS][TEXT_TABLE_ROW_SIZE];

// Action chains: one action and the empty entry that ends the pair.
extern const _GLOBAL_ENTRY G_NoPrompt[2];
extern const _GLOBAL_ENTRY G_verbose[2];
extern const _GLOBAL_ENTRY G_version[2];
extern const _GLOBAL_ENTRY G_forceReset[2];
extern const _GLOBAL_ENTRY G_allowsv[2];
extern const _GLOBAL_ENTRY G_LogFileName[2];
extern const _GLOBAL_ENTRY G_instId[2];
extern const _GLOBAL_ENTRY G_UpdateFileName[2];
extern const _GLOBAL_ENTRY G_partId[2];
extern const _GLOBAL_ENTRY G_password[2];
extern const _GLOBAL_ENTRY G_oemId[2];

// ---- what the command line gave (zero or null at start) ---------------------------
extern char* _imageFile;                   // F, SAVE or FWVER value
extern char* _partId;                      // PARTID or PARTVER value
extern char* _password;                    // PASS value: never printed or logged
extern uint8_t gOemId[FWU_OEM_ID_LENGTH];  // OEMID value in identifier byte layout
extern char _instId[INSTANCE_ID_TEXT_SIZE];
extern char gLogFileName[LOG_FILE_NAME_SIZE];
extern uint32_t gVerbose;
extern uint32_t gNoPrompt;  // prompts answer themselves
extern uint32_t gVersion;
extern uint32_t _forceReset;
extern uint32_t _allowsv;

// ---- option value handlers: 0 accepts the value ------------------------------------
// Keep the pointer to argv[index].
int Update_imageFile(uint32_t index, char** argv);
int Update_File(uint32_t index, char** argv);
int Update_partitionId(uint32_t index, char** argv);
int Update_password(uint32_t index, char** argv);
// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hex digits) into gOemId:
// the first group as a little-endian u32, the next two as little-endian
// u16, the last two byte by byte in text order. 1 and g_fwuError = 8745
// for any other text, gOemId then unchanged.
int Update_oemId(uint32_t index, char** argv);

// Equality ignoring case: 0, else the difference of the first unequal
// upper-cased characters; 1 when either is null.
int _stringcompare(const char* a, const char* b);

namespace command_line_syntax_testing {
// Clears the variables and the parser's marks in the tables, as at start.
void ResetState();
}  // namespace command_line_syntax_testing
