/*
 * Describes the update tool's command line to the shared parser as linked tables, and holds the
 * variables and handlers that receive the values. An option record can name an action chain
 * directly and, through subParamIndex, a value record with a chain of its own. A chain entry
 * stores a fixed number, copies text into a buffer or names a handler, which may refuse the value.
 * The rule sequences say which options may stand together, and the id of the matching one is the
 * result of the parse. Variables and parser marks are global and outlast a parse, so ResetState
 * has to come before another one in the same process.
 */
#include "rendlet/command_line_syntax.h"

#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/command_line_tables.h"
#include "rendlet/common.h"

// This pointer and the next two point into argv and own nothing, so argv must outlive their use.
// Null means that no value was given, which is a valid outcome for FWVER.
char* _imageFile = nullptr;
char* _partId = nullptr;
char* _password = nullptr;
// Written as a whole by Update_oemId once the text has passed every check, so it never holds half
// an identifier.
uint8_t gOemId[FWU_OEM_ID_LENGTH] = {};
char _instId[INSTANCE_ID_TEXT_SIZE] = {};
char gLogFileName[LOG_FILE_NAME_SIZE] = {};
// The five switches are 0 until their option's chain stores 1. Their type matters, since the
// chains pass the variable's size along with its address.
uint32_t gVerbose = 0;
uint32_t gNoPrompt = 0;
uint32_t gVersion = 0;
uint32_t _forceReset = 0;
uint32_t _allowsv = 0;

// ---- action chains ------------------------------------------------------------

constexpr _GLOBAL_ENTRY G_NoPrompt[2] = {
    {.destination = &gNoPrompt, .kind = GLOBAL_KIND_FIXED_VALUE, .size = sizeof gNoPrompt, .value = 1}, {}};
constexpr _GLOBAL_ENTRY G_verbose[2] = {
    {.destination = &gVerbose, .kind = GLOBAL_KIND_FIXED_VALUE, .size = sizeof gVerbose, .value = 1}, {}};
constexpr _GLOBAL_ENTRY G_version[2] = {
    {.destination = &gVersion, .kind = GLOBAL_KIND_FIXED_VALUE, .size = sizeof gVersion, .value = 1}, {}};
constexpr _GLOBAL_ENTRY G_forceReset[2] = {
    {.destination = &_forceReset, .kind = GLOBAL_KIND_FIXED_VALUE, .size = sizeof _forceReset, .value = 1}, {}};
constexpr _GLOBAL_ENTRY G_allowsv[2] = {
    {.destination = &_allowsv, .kind = GLOBAL_KIND_FIXED_VALUE, .size = sizeof _allowsv, .value = 1}, {}};
// The size limits the copy. The longest text the parser takes is two characters less than the
// buffer: 126 for these 128 bytes and 31 for the 33 of _instId. Longer text fails the parse
// instead of being cut.
constexpr _GLOBAL_ENTRY G_LogFileName[2] = {
    {.destination = gLogFileName, .kind = GLOBAL_KIND_COPY_TEXT, .size = sizeof gLogFileName}, {}};
constexpr _GLOBAL_ENTRY G_instId[2] = {{.destination = _instId, .kind = GLOBAL_KIND_COPY_TEXT, .size = sizeof _instId},
                                       {}};
// The values of F, SAVE and FWVER all end up in _imageFile. No accepted sequence contains two of
// these options, so in a valid parse they cannot overwrite each other; a new sequence must keep to
// that.
constexpr _GLOBAL_ENTRY G_UpdateFileName[2] = {{.destination = &Update_imageFile, .kind = GLOBAL_KIND_HANDLER}, {}};
// Shared by PARTID and PARTVER, which likewise never meet in one sequence.
constexpr _GLOBAL_ENTRY G_partId[2] = {{.destination = &Update_partitionId, .kind = GLOBAL_KIND_HANDLER}, {}};
constexpr _GLOBAL_ENTRY G_password[2] = {{.destination = &Update_password, .kind = GLOBAL_KIND_HANDLER}, {}};
constexpr _GLOBAL_ENTRY G_oemId[2] = {{.destination = &Update_oemId, .kind = GLOBAL_KIND_HANDLER}, {}};

// ---- options and their values -----------------------------------------------------

constinit _PARAM_LIST_ENTRY ParamList[PARAM_LIST_RECORDS] = {
    {.flags = PARAM_FLAG_END, .helpText = ""},
    {.name = "H|?", .helpText = "Displays help screen."},
    {.name = "VER", .globalEntries = G_version, .helpText = "Displays version information."},
    {.name = "EXP", .helpText = "Displays example usage of this tool."},
    {.name = "VERBOSE",
     .globalEntries = G_verbose,
     .subParamIndex = 3,
     .helpText = "Display the debug information of the tool."},
    {.name = "F", .subParamIndex = 2, .helpText = "File used for updating the FW."},
    {.name = "Y", .globalEntries = G_NoPrompt, .helpText = "Automatically answer Yes to prompts."},
    {.name = "SAVE", .subParamIndex = 8, .helpText = "Save the current FW to an update image."},
    {.name = "FWVER", .subParamIndex = 4, .helpText = "Display the FW Version of current FW or update image."},
    {.name = "PARTID", .subParamIndex = 5, .helpText = "Provide specific Partition ID to perform partial update."},
    {.name = "INSTID", .subParamIndex = 6, .helpText = ""},
    {.name = "ALLOWSV", .globalEntries = G_allowsv, .helpText = "Allows same version firmware updates."},
    {.name = "FORCERESET",
     .globalEntries = G_forceReset,
     .helpText = "Automatically Reboots system after update (if needed)."},
    {.name = "OEMID", .subParamIndex = 7, .helpText = "OEM ID needed to perform firmware update."},
    {.name = "PASS", .subParamIndex = 1, .helpText = "ZrPK password. Optional with the '-f' option. "},
    {.name = "PARTVER", .subParamIndex = 9, .helpText = "Display the Version of specific partition."},
    {.flags = PARAM_FLAG_END},
};

// The value may be left out: -fwver alone is valid and leaves _imageFile null.
constexpr uint8_t kFreeText = SUBPARAM_FLAG_ANY;
// The option fails without its value, as -f or -save does when it stands alone.
constexpr uint8_t kMandatoryText = SUBPARAM_FLAG_ANY | SUBPARAM_FLAG_MANDATORY;

constinit _SUB_PARAM_ENTRY SubParamList[SUB_PARAM_LIST_RECORDS] = {
    {.flags = SUBPARAM_FLAG_END},
    {.globalEntries = G_password, .flags = kMandatoryText, .displayName = " <pass>"},
    {.globalEntries = G_UpdateFileName, .flags = kMandatoryText, .displayName = " <file>"},
    {.globalEntries = G_LogFileName, .flags = kFreeText, .displayName = "<file>"},
    {.globalEntries = G_UpdateFileName, .flags = kFreeText, .displayName = "<file>"},
    {.globalEntries = G_partId, .flags = kFreeText, .displayName = "<Partition ID>"},
    {.globalEntries = G_instId, .flags = kFreeText, .displayName = "<Instance ID>"},
    {.globalEntries = G_oemId, .flags = kMandatoryText, .displayName = " <UUID>"},
    {.globalEntries = G_UpdateFileName, .flags = kMandatoryText, .displayName = " <file>"},
    {.globalEntries = G_partId, .flags = kMandatoryText, .displayName = " <Partition ID>"},
    {.flags = SUBPARAM_FLAG_END},
};

// ---- accepted combinations ------------------------------------------------------

// Table order is the order of the example screen.
constinit _RULE_SEQ_LIST RuleSequences[RULE_SEQUENCE_RECORDS] = {
    {.id = SEQUENCE_VERSION_BANNER, .items = {RuleMandatory(OPTION_VER), kRuleItemsEnd}},
    {.id = SEQUENCE_PARTITION_VERSION,
     .items = {RuleMandatory(OPTION_PARTVER), RuleOptional(OPTION_VERBOSE), kRuleItemsEnd}},
    {.id = SEQUENCE_FULL_UPDATE,
     .items = {RuleMandatory(OPTION_F), RuleOptional(OPTION_OEMID), RuleOptional(OPTION_ALLOWSV),
               RuleOptional(OPTION_FORCERESET), RuleOptional(OPTION_VERBOSE), RuleOptional(OPTION_Y),
               RuleOptional(OPTION_PASS), kRuleItemsEnd}},
    {.id = SEQUENCE_PARTIAL_UPDATE,
     .items = {RuleMandatory(OPTION_F), RuleMandatory(OPTION_PARTID), RuleOptional(OPTION_FORCERESET),
               RuleOptional(OPTION_VERBOSE), RuleOptional(OPTION_Y), RuleOptional(OPTION_PASS),
               RuleOptional(OPTION_ALLOWSV), kRuleItemsEnd}},
    {.id = SEQUENCE_PARTIAL_UPDATE_INSTANCE,
     .items = {RuleMandatory(OPTION_F), RuleMandatory(OPTION_PARTID), RuleMandatory(OPTION_INSTID),
               RuleOptional(OPTION_FORCERESET), RuleOptional(OPTION_VERBOSE), RuleOptional(OPTION_Y),
               RuleOptional(OPTION_PASS), kRuleItemsEnd}},
    {.id = SEQUENCE_SAVE_RESTORE_POINT,
     .items = {RuleMandatory(OPTION_SAVE), RuleOptional(OPTION_VERBOSE), kRuleItemsEnd}},
    {.id = SEQUENCE_FW_VERSION, .items = {RuleMandatory(OPTION_FWVER), RuleOptional(OPTION_VERBOSE), kRuleItemsEnd}},
    {.id = SEQUENCE_END, .items = {kRuleItemsEnd}},
};

// ---- texts ------------------------------------------------------------------------

constexpr char ExecutableName[] = "Rendlet.exe";
constexpr char HelpStart[HELP_TEXT_SIZE] = {};
constexpr char HelpEnd[HELP_TEXT_SIZE] = {};

// The parser receives only a pointer to the first character, so the rows must keep their fixed
// width and the last one must stay empty to end the table.
constexpr char DefaultExample[DEFAULT_EXAMPLE_ROWS][TEXT_TABLE_ROW_SIZE] = {
    "\n  Rendlet.exe -f upd.bin \n",
    "  This usage will update the FW via YRO with the bin file provided.\n\n",
    "  Rendlet.exe -f upd.bin -partid <bymt or phuv>\n",
    "  This usage will perform a partial update  of the FW via YRO.\n\n",
    "  Rendlet.exe -fwver\n",
    "  This usage will display the FW Version of current FW.\n\n",
    "",
};

// ---- handlers ----------------------------------------------------------------------

namespace {

// Stores the pointer, not a copy, so later changes to the argument show through the variable. A
// null argv is refused with 1 and leaves the variable as it was; the index must lie within argv,
// as it is not checked here.
int KeepArgument(char*& variable, uint32_t index, char** argv) {
    if (argv == nullptr) return 1;
    variable = argv[index];
    return 0;
}

// The optional keeps the digit 0 apart from no digit at all: '0' gives a present value of 0, 'c'
// gives 12 and 'g' gives nothing.
constexpr std::optional<uint8_t> HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// The groups have 8, 4, 4, 4 and 12 digits, so the dashes fall at 8, 8 + 5 = 13, 18 and 23.
constexpr bool IsDashPosition(size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// The value of the hex digits text[from, from + count): only after the
// whole text was checked.
constexpr uint32_t HexField(std::string_view text, size_t from, size_t count) {
    uint32_t value = 0;
    // Each digit moves the earlier ones up four bits: "9abc" grows through 0x9, 0x9a and 0x9ab to
    // 0x9abc. More than eight digits would overflow the 32 bits, and a character that is no digit
    // would dereference an empty optional.
    for (size_t i = from; i < from + count; ++i) value = value << 4 | *HexDigit(text[i]);
    return value;
}

// Every position but the four dashes must be a hex digit, so no field can
// be read short, signed, prefixed or with blanks.
std::optional<std::array<uint8_t, FWU_OEM_ID_LENGTH>> ParseOemId(const char* text) {
    if (text == nullptr) return std::nullopt;
    // Looking at 37 characters is enough to tell a text of 36 from a longer one, however long the
    // argument is.
    const std::string_view uuid(text, strnlen(text, OEM_ID_TEXT_LENGTH + 1));
    if (uuid.size() != OEM_ID_TEXT_LENGTH) return std::nullopt;
    for (size_t i = 0; i < uuid.size(); ++i) {
        // The test on HexDigit asks whether there is a value, not whether it is nonzero, so '0'
        // passes.
        if (IsDashPosition(i) ? uuid[i] != '-' : !HexDigit(uuid[i])) return std::nullopt;
    }
    std::array<uint8_t, FWU_OEM_ID_LENGTH> id{};
    const uint32_t data1 = HexField(uuid, 0, 8);
    const uint32_t data2 = HexField(uuid, 9, 4);
    const uint32_t data3 = HexField(uuid, 14, 4);
    // Shifting puts the low byte first whatever the byte order of the host: 0x12345678 is stored
    // as 78 56 34 12.
    for (size_t i = 0; i < 4; ++i) id[i] = static_cast<uint8_t>(data1 >> (8 * i));
    // The cast keeps the low byte, so 0x9abc is stored as bc and then 9a.
    id[4] = static_cast<uint8_t>(data2);
    id[5] = static_cast<uint8_t>(data2 >> 8);
    id[6] = static_cast<uint8_t>(data3);
    id[7] = static_cast<uint8_t>(data3 >> 8);
    // The last two groups, without their dash, pair by pair in text order.
    size_t byte = 8;
    // Pairs are read at 19 and 21, then i meets the dash at 23 and steps to 24; six more pairs up
    // to 34 fill the identifier's last byte.
    for (size_t i = 19; i < uuid.size(); i += 2) {
        if (uuid[i] == '-') ++i;
        id[byte++] = static_cast<uint8_t>(HexField(uuid, i, 2));
    }
    return id;
}

}  // namespace

int Update_imageFile(uint32_t index, char** argv) {
    return KeepArgument(_imageFile, index, argv);
}

int Update_File(uint32_t index, char** argv) {
    return KeepArgument(_imageFile, index, argv);
}

int Update_partitionId(uint32_t index, char** argv) {
    return KeepArgument(_partId, index, argv);
}

int Update_password(uint32_t index, char** argv) {
    return KeepArgument(_password, index, argv);
}

int Update_oemId(uint32_t index, char** argv) {
    // A null argv is passed on as a null text, so it is refused with the same error as a malformed
    // identifier.
    const auto id = ParseOemId(argv != nullptr ? argv[index] : nullptr);
    if (!id) {
        // The return value only says that the text was refused; the reason reaches the front end
        // through this variable.
        g_fwuError = FWU_OEM_ID_INCORRECT;
        return 1;
    }
    std::memcpy(gOemId, id->data(), id->size());
    return 0;
}

int _stringcompare(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return 1;
    for (size_t i = 0;; ++i) {
        // toupper is undefined for negative values other than EOF, which a plain char above 127
        // could give, hence the casts.
        const int x = std::toupper(static_cast<unsigned char>(a[i]));
        const int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y) return x - y;
        // Both characters are equal here, so one test finds the end of both strings. If one string
        // is shorter, its terminator already differed above: "ab" against "abc" returns 0 - 'C'.
        if (x == 0) return 0;
    }
}

namespace command_line_syntax_testing {

void ResetState() {
    _imageFile = nullptr;
    _partId = nullptr;
    _password = nullptr;
    std::memset(gOemId, 0, sizeof gOemId);
    std::memset(_instId, 0, sizeof _instId);
    std::memset(gLogFileName, 0, sizeof gLogFileName);
    gVerbose = gNoPrompt = gVersion = _forceReset = _allowsv = 0;
    // The parser leaves its marks in the tables themselves, so clearing the variables alone would
    // carry the last parse's findings into the next.
    ClearParserMarks(ParamList, SubParamList, RuleSequences);
}

}  // namespace command_line_syntax_testing
