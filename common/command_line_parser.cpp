/*
 * Matches argv against a program's option, value and sequence tables, stores what was given
 * through action chains, and prints help and example screens from the same tables. InitCommandLine
 * has to register the tables first, because the parsing and display code reach them through
 * file-level pointers. ParseCommandLine then works in passes: MatchOption and VerifySubParameters
 * mark entries found and note their argv positions, VerifyRuleSequences looks for the one sequence
 * covering the marked options, and UpdateGlobalContext runs that sequence's actions. The marks in
 * the tables link the passes, so their order can't change.
 */
#include "common/command_line_parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"

namespace {

// Limit for one token including its terminator, so 79 characters is the longest text that can
// match an option, an allowed text or a range.
constexpr size_t kTokenBufferSize = 80;
constexpr size_t kHelpLineSize = 255;
constexpr size_t kLineLimit = 79;
// Width of the " %2d. " number in front of a sequence. Continuation lines start with the same five
// spaces, and RULE_SEQ_MAX_SEARCHED keeps the number to two digits.
constexpr size_t kSequenceIndent = 5;

// These are indexes for GetCommonString. All but the error prefix are printed as plain text; the
// prefix serves as a format string.
constexpr uint32_t kStringExamplesIntro = 26;
constexpr uint32_t kStringExamplesHint1 = 27;
constexpr uint32_t kStringExamplesHint2 = 28;
constexpr uint32_t kStringSequencesIntro = 29;
constexpr uint32_t kStringNoSequences = 30;
constexpr uint32_t kStringSequencesOutro = 31;
constexpr uint32_t kStringErrorPrefix = 85;

// The tables are borrowed, not copied. They must outlive the parse and be writable, since found
// marks and argv positions are stored in their entries.
_PARAM_LIST_ENTRY* s_paramList = nullptr;
_SUB_PARAM_ENTRY* s_subParamList = nullptr;
const char* s_executableName = nullptr;
// These advance as their rows are printed.
const char* s_helpStart = nullptr;
const char* s_helpEnd = nullptr;
const char* s_defaultExample = nullptr;

// Fixed-size text fields need not hold a terminator when full.
template <size_t N>
std::string_view Field(const char (&field)[N]) {
    // The view points into the table entry itself. It has no terminator of its own, so callers
    // print it with "%.*s" or copy it into a std::string first.
    return {field, strnlen(field, N)};
}

// Building a string_view from a null pointer is undefined, so null is turned into an empty view
// here.
std::string_view Text(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// A token the parser can hold; one of 80 or more characters is held as empty.
std::string_view HeldToken(const char* token) {
    if (token == nullptr) {
        return {};
    }
    // The scan stops at 80 characters, so an overlong token is recognised without reading it to
    // its end. Its empty view then matches nothing, because MatchesAlternative refuses empty
    // tokens.
    const size_t length = strnlen(token, kTokenBufferSize);
    return length < kTokenBufferSize ? std::string_view(token, length) : std::string_view();
}

// Looks at the first character only, so "-5" and "/tmp" count as prefixed too. An empty token is
// fine: its first character is the terminator.
bool HasOptionPrefix(const char* token) {
    return token != nullptr && (token[0] == '-' || token[0] == '/');
}

// The size check must come first, because std::equal below takes no end for the second text and
// would read past a shorter one.
bool SameText(std::string_view a, std::string_view b, bool caseSensitive) {
    if (a.size() != b.size()) {
        return false;
    }
    if (caseSensitive) {
        return a == b;
    }
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // may be; hence the casts to unsigned char.
    return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The alternatives of a name or an allowed-text row are separated by '|' and spaces.
bool MatchesAlternative(std::string_view linked, std::string_view token, bool caseSensitive) {
    if (token.empty()) {
        return false;
    }
    size_t start = 0;
    while (start < linked.size()) {
        // When no separator is left, find_first_of gives npos and the minimum turns it into the
        // end of the text. For "H|?" the pieces are 0 to 1 and 2 to 3, then start becomes 4 and
        // the loop ends. Neighbouring separators, as in "a | b", give empty pieces, which end >
        // start skips.
        const size_t end = std::min(linked.find_first_of("| ", start), linked.size());
        if (end > start && SameText(linked.substr(start, end - start), token, caseSensitive)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// argv[1] against "-x" / "/x" without regard to case.
bool IsSwitch(const char* token, std::string_view name) {
    return HasOptionPrefix(token) && SameText(std::string_view(token + 1), name, false);
}

bool HasHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Counted afresh from the table at each call, and 0 when no list is registered. Valid option
// indexes run from 1 up to and including this number.
uint32_t OptionCount() {
    return FindParamRange(s_paramList);
}
uint32_t ValueCount() {
    return FindSubParamRange(s_subParamList);
}

// Hidden is a fixed property of the table row, while IsVisible asks a callback at run time. Both
// affect only what is displayed: MatchOption consults neither, so such an option can still be
// given.
bool IsHidden(const _PARAM_LIST_ENTRY& option) {
    return option.helpText == nullptr || option.helpText[0] == '\0';
}

bool IsVisible(const _PARAM_LIST_ENTRY& option) {
    return option.isVisible == nullptr || option.isVisible() != 0;
}

// The option's value entry, or none when it takes none or names no entry.
_SUB_PARAM_ENTRY* ValueOf(const _PARAM_LIST_ENTRY& option) {
    // Index 0 means no value. Negative and too large indexes are treated alike, so display code
    // never indexes outside the value list.
    if (option.subParamIndex <= 0 || static_cast<uint32_t>(option.subParamIndex) > ValueCount()) {
        return nullptr;
    }
    return &s_subParamList[option.subParamIndex];
}

size_t DisplayNameLength(const _PARAM_LIST_ENTRY& option) {
    const _SUB_PARAM_ENTRY* value = ValueOf(option);
    return value != nullptr ? Field(value->displayName).size() : 0;
}

// Items is deduced as the array itself, not a pointer, so the loop also ends after the last
// element when a full sequence carries no end flag.
template <typename Items, typename Visit>
void ForEachItem(Items& items, Visit&& visit) {
    for (auto& item : items) {
        if ((item.flags & RULE_FLAG_END) != 0) {
            break;
        }
        visit(item);
    }
}

template <typename Sequences, typename Visit>
void ForEachSequence(Sequences* sequences, Visit&& visit) {
    if (sequences == nullptr) {
        return;
    }
    // An end flag on the first item closes the whole list, so a sequence without items can't be
    // expressed. At most RULE_SEQ_MAX_SEARCHED sequences are looked at, even if the table goes on.
    for (uint32_t s = 0; s < RULE_SEQ_MAX_SEARCHED; ++s) {
        if ((sequences[s].items[0].flags & RULE_FLAG_END) != 0) {
            break;
        }
        visit(s, sequences[s]);
    }
}

// The pointer is taken by reference and left on the empty closing row, so a second call with the
// same table prints nothing. A row that fills all 255 characters needs no terminator, but the
// table must end with an empty row.
void PrintRows(const char*& table) {
    while (table != nullptr && table[0] != '\0') {
        TextOutput(MSG_INFO, "%.*s", static_cast<int>(strnlen(table, TEXT_TABLE_ROW_SIZE)), table);
        table += TEXT_TABLE_ROW_SIZE;
    }
}

void PrintCommonString(uint32_t index) {
    TextOutput(MSG_INFO, "%s", GetCommonString(index));
}

// The value is cut to the target's width first and then copied from a variable of exactly that
// width, which works for either byte order and needs no alignment of the target. With size 1,
// 0x1FF stores 0xFF. Any other size writes nothing and returns false.
bool StoreSized(void* target, uint64_t value, uint32_t size) {
    switch (size) {
        case 1: {
            const auto narrow = static_cast<uint8_t>(value);
            std::memcpy(target, &narrow, sizeof narrow);
            return true;
        }
        case 2: {
            const auto narrow = static_cast<uint16_t>(value);
            std::memcpy(target, &narrow, sizeof narrow);
            return true;
        }
        case 4: {
            const auto narrow = static_cast<uint32_t>(value);
            std::memcpy(target, &narrow, sizeof narrow);
            return true;
        }
        case 8:
            std::memcpy(target, &value, sizeof value);
            return true;
        default:
            return false;
    }
}

uint32_t RunChain(const _GLOBAL_ENTRY* chain, char** argv, uint32_t index, uint32_t argIndex) {
    // An option or value without actions has nothing to do.
    if (chain == nullptr) {
        return 0;
    }
    // For an option's chain this is the option token itself, for a value's chain the value token.
    // Number and text actions fail on a null text; the other kinds don't use it.
    const char* text = argv != nullptr ? argv[argIndex] : nullptr;
    return UpdateGlobalEntry(chain, text, index, argIndex, argv);
}

void MarkFound(_PARAM_LIST_ENTRY& option, int argIndex) {
    option.flags |= PARAM_FLAG_FOUND;
    option.argIndex = static_cast<uint16_t>(argIndex);
}

// Tries every option on argv[i]; returns how many matched and where the scan
// goes on.
uint32_t MatchOption(int argc, char** argv, int i, int* next) {
    const std::string_view token = HeldToken(argv[i]);
    // Refuses a lone "-" or "/", a token too long to be held, and anything without a prefix.
    // Returning 0 makes ParseCommandLine reject the line.
    if (token.size() < 2 || !HasOptionPrefix(argv[i]) || s_paramList == nullptr) {
        return 0;
    }
    const char* name = argv[i] + 1;
    uint32_t matches = 0;
    const uint32_t count = OptionCount();
    // The search doesn't stop at the first hit: the caller needs the number of matches to tell an
    // unknown option (0) from an ambiguous one (2 or more).
    for (uint32_t e = 0; e <= count; ++e) {
        _PARAM_LIST_ENTRY& option = s_paramList[e];
        const int caseSensitive = (option.flags & PARAM_FLAG_CASE_SENSITIVE) != 0 ? 1 : 0;
        if (CompareSyntaxString(&option, nullptr, name, caseSensitive) != 0) {
            continue;
        }
        if (option.subParamIndex != 0) {
            int index = i + 1;
            // On success index is the last token taken, so the scan goes on one further. For an
            // option at 1 with values at 2 and 3, index returns as 3 and next becomes 4. If an
            // optional value was not taken, index falls back to the option and next is 2.
            if (VerifySubParameters(option.subParamIndex, argc, argv, &index) != 0) {
                continue;
            }
            *next = index + 1;
        } else {
            // An option flagged PARAM_FLAG_ALONE doesn't match when a bare word follows it, so the
            // line is rejected at the option rather than at the word.
            const bool alone = i + 1 >= argc || HasOptionPrefix(argv[i + 1]);
            if ((option.flags & PARAM_FLAG_ALONE) != 0 && !alone) {
                continue;
            }
            *next = i + 1;
        }
        MarkFound(option, i);
        ++matches;
    }
    return matches;
}

const _RULE_SEQ_LIST* FindSequence(const _RULE_SEQ_LIST* sequences, uint32_t id) {
    const _RULE_SEQ_LIST* found = nullptr;
    ForEachSequence(sequences, [&](uint32_t, const _RULE_SEQ_LIST& sequence) {
        // When several sequences share an id, the first one in the table is used.
        if (found == nullptr && sequence.id == id) {
            found = &sequence;
        }
    });
    return found;
}

uint32_t FindOptionByName(const char* name) {
    const uint32_t count = OptionCount();
    // Starts at 1 so that 0 is free to mean "no such option". Names are given without a prefix and
    // compared without case, even for options the parser treats as case-sensitive; the first match
    // wins.
    for (uint32_t i = 1; i <= count; ++i) {
        if (CompareSyntaxString(&s_paramList[i], nullptr, name, 0) == 0) {
            return i;
        }
    }
    return 0;
}

// A sequence is shown only if it lists every option asked for, in any order. Asking for a hidden
// option therefore shows no sequence at all.
bool SequenceShown(const _RULE_SEQ_LIST& sequence, std::span<const uint32_t> given) {
    for (const uint32_t option : given) {
        if (IsHidden(s_paramList[option])) {
            return false;
        }
        bool listed = false;
        ForEachItem(sequence.items, [&](const _RULE_SEQ_ENTRY& item) { listed = listed || item.paramIndex == option; });
        if (!listed) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Only the pointers are kept, so the strings and tables must stay alive. The help and example
// texts are consumed as they are printed; registering them again sets them back to their first
// row.
void InitCommandLine(_PARAM_LIST_ENTRY* paramList, _SUB_PARAM_ENTRY* subParamList, const char* executableName,
                     const char* helpStart, const char* helpEnd, const char* defaultExample) {
    s_paramList = paramList;
    s_subParamList = subParamList;
    s_executableName = executableName;
    s_helpStart = helpStart;
    s_helpEnd = helpEnd;
    s_defaultExample = defaultExample;
}

_PARSE_RESULT ParseCommandLine(int argc, char** argv, _RULE_SEQ_LIST* sequences, int allowEmpty) {
    constexpr _PARSE_RESULT kInvalid{0, 0};
    if (argc < 0 || argv == nullptr) {
        argc = 0;
    }
    // A bare program name is accepted here without consulting the sequences, so no action runs and
    // the id is 0.
    if (allowEmpty == 1 && argc == 1) {
        return {PARSE_FLAG_VALID, 0};
    }
    // Help is recognised only as the sole argument. Together with other arguments, "-h" goes
    // through the option table like any other token.
    if (argc == 2 && (IsSwitch(argv[1], "h") || IsSwitch(argv[1], "?"))) {
        DisplayHelpMenu();
        return {PARSE_FLAG_VALID | PARSE_FLAG_HELP, 0};
    }

    uint32_t count = 0;
    if (argc > 1) {
        // "-EXP" followed by another option is not taken as the example switch but parsed
        // normally, which leaves a program free to define its own option of that name.
        if (IsSwitch(argv[1], "EXP") && (argc == 2 || !HasOptionPrefix(argv[2]))) {
            DisplayExample(argc, argv, sequences);
            return {PARSE_FLAG_VALID | PARSE_FLAG_EXAMPLE, 0};
        }
        for (int i = 1; i < argc;) {
            int next = i + 1;
            // Exactly one option must match. On success next lies beyond any values taken, so
            // values are not examined as options.
            if (MatchOption(argc, argv, i, &next) != 1) {
                DisplayHelpMenu();
                return kInvalid;
            }
            ++count;
            i = next;
        }
    }

    uint32_t id = 0;
    // This call also marks the matched items in the sequences, which UpdateGlobalContext relies on
    // to know which actions to run. No action has run up to this point, so a line rejected here or
    // earlier has changed no program variable through an action.
    if (VerifyRuleSequences(&id, count, s_paramList, sequences) != 0) {
        DisplayHelpMenu();
        return kInvalid;
    }
    const uint32_t status = UpdateGlobalContext(id, argv, s_paramList, sequences);
    if (status == 0) {
        return {PARSE_FLAG_VALID, id};
    }
    // A handler that returns the same number ends up here as well, since its status is passed
    // through unchanged.
    if (status == PARSER_STATUS_TEXT_TOO_LONG) {
        // Not a misuse of the options: the caller reports it without the help.
        return {PARSE_FLAG_TEXT_TOO_LONG, 0};
    }
    DisplayHelpMenu();
    return kInvalid;
}

uint32_t VerifyRuleSequences(uint32_t* id, uint32_t count, _PARAM_LIST_ENTRY* options, _RULE_SEQ_LIST* sequences) {
    if (id == nullptr || options == nullptr || sequences == nullptr) {
        return 1;
    }
    const uint32_t optionCount = FindParamRange(options);
    // All indexes are checked before the second pass, because that pass uses them directly to
    // index options. One bad index anywhere rejects the line, even if another sequence would have
    // fitted.
    bool badIndex = false;
    ForEachSequence(sequences, [&](uint32_t, _RULE_SEQ_LIST& sequence) {
        ForEachItem(sequence.items,
                    [&](const _RULE_SEQ_ENTRY& item) { badIndex = badIndex || item.paramIndex > optionCount; });
    });
    if (badIndex) {
        return 1;
    }

    uint32_t fitting = 0;
    ForEachSequence(sequences, [&](uint32_t, _RULE_SEQ_LIST& sequence) {
        uint32_t matched = 0;
        uint32_t mandatory = 0;
        uint32_t mandatoryMatched = 0;
        ForEachItem(sequence.items, [&](_RULE_SEQ_ENTRY& item) {
            const bool found = (options[item.paramIndex].flags & PARAM_FLAG_FOUND) != 0;
            if (found) {
                item.flags |= RULE_FLAG_MATCHED;
                ++matched;
            }
            if ((item.flags & RULE_FLAG_MANDATORY) != 0) {
                ++mandatory;
                mandatoryMatched += found ? 1 : 0;
            }
        });
        // The first test demands that the sequence covers all options given, the second that all
        // its mandatory ones were given. For "-a -b" count is 2: a sequence with mandatory a and
        // optional b gives matched 2 and mandatory 1 of 1 and fits, while one listing only a gives
        // matched 1 and fails. An option given twice raises count to 2 but matches a single item
        // once, so it fails too.
        if (matched == count && mandatoryMatched == mandatory) {
            ++fitting;
            *id = sequence.id;
        }
    });
    // Two fitting sequences are as bad as none, because it would be unclear whose actions to run.
    // *id may have been written even then and means something only when 0 is returned.
    return fitting == 1 ? 0 : 1;
}

uint32_t VerifySubParameters(int32_t subParamIndex, int argc, char** argv, int* index) {
    const uint32_t valueCount = ValueCount();
    if (index == nullptr || subParamIndex <= 0 || static_cast<uint32_t>(subParamIndex) > valueCount) {
        return 1;
    }
    const auto first = static_cast<uint32_t>(subParamIndex);
    // The option was the last token. *index stays at argc, so the caller's next position lies
    // beyond the end and its scan stops.
    if (*index >= argc) {
        return (s_subParamList[first].flags & SUBPARAM_FLAG_MANDATORY) != 0 ? 1 : 0;
    }

    int position = *index;
    // Starts out as the option's own position, which is what the caller gets back when no value is
    // taken.
    int last = position - 1;
    uint32_t current = first;
    while (position < argc) {
        _SUB_PARAM_ENTRY& entry = s_subParamList[current];
        const char* token = argv[position];
        // Only a value that is both free and optional can give way. A mandatory free value takes
        // the next token as it is, even one such as "-v" that names an option.
        const bool optionalFree =
            (entry.flags & SUBPARAM_FLAG_ANY) != 0 && (entry.flags & SUBPARAM_FLAG_MANDATORY) == 0;
        // An optional free value gives way to a following option.
        if (optionalFree && HasOptionPrefix(token) && IsEntryFoundInParamlist(token) != 0) {
            break;
        }
        // Values are positional: a token refused by one entry is not tried on the next. It is left
        // for the caller, which goes on to examine it as an option.
        if (CompareSubParam(token, &entry) != 0) {
            break;
        }
        entry.flags |= SUBPARAM_FLAG_FOUND;
        entry.argIndex = static_cast<uint16_t>(position);
        last = position;
        ++position;
        // The comparison with valueCount keeps a chained flag on the last entry from leading into
        // the terminator.
        if ((entry.flags & SUBPARAM_FLAG_CHAINED) == 0 || current + 1 > valueCount) {
            break;
        }
        ++current;
    }
    *index = last;

    // Walks the chain again from its start, including entries the loop above never reached. With
    // two chained mandatory values and a single token, the first is marked found, the second is
    // not, and the result is 1.
    for (uint32_t k = first; k <= valueCount; ++k) {
        const uint8_t flags = s_subParamList[k].flags;
        if ((flags & SUBPARAM_FLAG_MANDATORY) != 0 && (flags & SUBPARAM_FLAG_FOUND) == 0) {
            return 1;
        }
        if ((flags & SUBPARAM_FLAG_CHAINED) == 0) {
            break;
        }
    }
    return 0;
}

uint32_t CompareSubParam(const char* token, _SUB_PARAM_ENTRY* entry) {
    // An entry already marked found refuses a further token, so a second use of the same option
    // can't overwrite the argv position of the first.
    if (token == nullptr || entry == nullptr || (entry->flags & SUBPARAM_FLAG_FOUND) != 0) {
        return 1;
    }
    // The kinds are tried in the order fixed, range, any, and the first flag set decides alone. An
    // entry with none of them accepts nothing.
    if ((entry->flags & SUBPARAM_FLAG_FIXED) != 0) {
        return CompareFixedEntry(token, entry);
    }
    // The two failure codes of CompareRangeEntry are folded into one here, since callers only ask
    // whether the token was accepted.
    if ((entry->flags & SUBPARAM_FLAG_RANGE) != 0) {
        return CompareRangeEntry(token, static_cast<const _PARAM_RANGE_ENTRY*>(entry->allowedValues)) == 0 ? 0 : 1;
    }
    return (entry->flags & SUBPARAM_FLAG_ANY) != 0 ? 0 : 1;
}

uint32_t CompareSyntaxString(const _PARAM_LIST_ENTRY* optionEntry, const void* allowedTexts, const char* token,
                             int caseSensitive) {
    const std::string_view held = HeldToken(token);
    // Only the value 1 asks for an exact comparison; any other number ignores case.
    const bool exact = caseSensitive == 1;
    if (optionEntry != nullptr && MatchesAlternative(Field(optionEntry->name), held, exact)) {
        return 0;
    }
    if (allowedTexts != nullptr) {
        // The untyped table is read as rows of fixed width, so its declaration must use the same
        // row size and close with an empty row, which is the only thing that stops the loop.
        const auto* rows = static_cast<const char(*)[ALLOWED_TEXT_ROW_SIZE]>(allowedTexts);
        for (size_t r = 0; rows[r][0] != '\0'; ++r) {
            if (MatchesAlternative(Field(rows[r]), held, exact)) {
                return 0;
            }
        }
    }
    return 1;
}

uint32_t CompareRangeEntry(const char* token, const _PARAM_RANGE_ENTRY* ranges) {
    if (token == nullptr || ranges == nullptr) {
        return 1;
    }
    const size_t length = strnlen(token, kTokenBufferSize);
    if (length >= kTokenBufferSize) {
        return 2;
    }
    const std::string_view text(token, length);
    const bool hex = HasHexPrefix(text);
    const std::string_view digits = hex ? text.substr(2) : text;
    // An empty text is no number, not a zero.
    if (digits.empty()) {
        return 1;
    }
    // Every character must be a digit, so signs, spaces and trailing letters are refused: "-5" and
    // "12k" both give 1. The cast keeps the character functions defined for characters above 127.
    for (const char c : digits) {
        const auto u = static_cast<unsigned char>(c);
        if (hex ? std::isxdigit(u) == 0 : std::isdigit(u) == 0) {
            return 1;
        }
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    (void)end;
    if (error != std::errc()) {
        return 1;  // beyond 64 bits: within no range
    }
    // This value is accepted only in its plain spelling: 4294967295 has ten characters and passes,
    // 04294967295 has eleven and gives 2, as does 0x0FFFFFFFF. The hex comparison ignores case.
    if (value == 0xFFFFFFFFu) {
        const bool usual = hex ? SameText(text, "0xFFFFFFFF", false) : length <= 10;
        if (!usual) {
            return 2;
        }
    }
    // The first range is tested whatever its flag says; later ones only while they are marked as
    // alternatives. With 1 to 5 followed by an alternative 10 to 20, the value 12 fails the first
    // and passes the second. The entry after the last range is read as well, so a table needs a
    // closing entry without that flag, even after a single range.
    for (const _PARAM_RANGE_ENTRY* range = ranges; range == ranges || (range->flags & RANGE_FLAG_ALTERNATIVE) != 0;
         ++range) {
        // A bad range holds nothing, but a later alternative still may.
        if (range->min <= range->max && value >= range->min && value <= range->max) {
            return 0;
        }
    }
    return 1;
}

uint32_t CompareFixedEntry(const char* token, const _SUB_PARAM_ENTRY* valueEntry) {
    if (valueEntry == nullptr || valueEntry->allowedValues == nullptr) {
        return 1;
    }
    const int caseSensitive = (valueEntry->flags & SUBPARAM_FLAG_CASE_SENSITIVE) != 0 ? 1 : 0;
    return CompareSyntaxString(nullptr, valueEntry->allowedValues, token, caseSensitive);
}

uint32_t IsEntryFoundInParamlist(const char* token) {
    if (token == nullptr || token[0] == '\0' || s_paramList == nullptr) {
        return 0;
    }
    const uint32_t count = OptionCount();
    for (uint32_t e = 0; e <= count; ++e) {
        const int caseSensitive = (s_paramList[e].flags & PARAM_FLAG_CASE_SENSITIVE) != 0 ? 1 : 0;
        // The first character is skipped unseen, so the caller has to make sure it is a prefix.
        // Unlike FindOptionByName, this respects each option's own case rule.
        if (CompareSyntaxString(&s_paramList[e], nullptr, token + 1, caseSensitive) == 0) {
            return 1;
        }
    }
    return 0;
}

uint32_t UpdateGlobalContext(uint32_t id, char** argv, _PARAM_LIST_ENTRY* options, _RULE_SEQ_LIST* sequences) {
    const _RULE_SEQ_LIST* sequence = FindSequence(sequences, id);
    if (sequence == nullptr || options == nullptr) {
        return 1;
    }
    const uint32_t optionCount = FindParamRange(options);
    const uint32_t valueCount = ValueCount();
    // Actions run in the order of the sequence's items, not in the order typed. The first failing
    // status ends the walk, and what earlier actions stored stays stored.
    for (const _RULE_SEQ_ENTRY& item : sequence->items) {
        if ((item.flags & RULE_FLAG_END) != 0) {
            break;
        }
        if ((item.flags & RULE_FLAG_MATCHED) == 0) {
            continue;
        }
        if (item.paramIndex > optionCount) {
            return 1;
        }
        const _PARAM_LIST_ENTRY& option = options[item.paramIndex];
        // The option's own chain runs before those of its values, so a handler on a value can
        // count on what the option has already set.
        if (const uint32_t status = RunChain(option.globalEntries, argv, item.paramIndex, option.argIndex);
            status != 0) {
            return status;
        }
        if (option.subParamIndex == 0) {
            continue;
        }
        if (option.subParamIndex < 0 || static_cast<uint32_t>(option.subParamIndex) > valueCount) {
            return 1;
        }
        // Follows the same chain that VerifySubParameters walked. Values not given are passed over
        // without ending the walk, and v is the number that an index action on the value would
        // store.
        for (auto v = static_cast<uint32_t>(option.subParamIndex); v <= valueCount; ++v) {
            const _SUB_PARAM_ENTRY& value = s_subParamList[v];
            if ((value.flags & SUBPARAM_FLAG_FOUND) != 0) {
                if (const uint32_t status = RunChain(value.globalEntries, argv, v, value.argIndex); status != 0) {
                    return status;
                }
            }
            if ((value.flags & SUBPARAM_FLAG_CHAINED) == 0) {
                break;
            }
        }
    }
    return 0;
}

uint32_t UpdateGlobalEntry(const _GLOBAL_ENTRY* entry, const char* text, uint32_t index, uint32_t argIndex,
                           char** argv) {
    if (entry == nullptr) {
        return 1;
    }
    if (entry->destination.IsNull()) {
        return 0;
    }
    uint32_t status = 0;
    int base = 10;
    // The first entry runs regardless of its chained flag; later ones need both the flag and a
    // destination. The entry after the last one is read to decide this, so a chain must be closed
    // by one that fails the test.
    for (const _GLOBAL_ENTRY* e = entry;
         e == entry || ((e->kind & GLOBAL_KIND_CHAINED) != 0 && !e->destination.IsNull()); ++e) {
        const auto actions = static_cast<uint8_t>(e->kind & ~GLOBAL_KIND_CHAINED);
        // Keeps only the lowest bit that is set: 0x06 has the bits 0x02 and 0x04, and 0x02
        // remains, so the entry stores a number and copies no text.
        const auto kind = static_cast<uint8_t>(actions & -actions);  // the lowest kind bit acts
        void* target = e->destination.variable;
        // An entry without the pointer its kind needs has nothing to act on.
        if (kind == GLOBAL_KIND_HANDLER ? e->destination.handler == nullptr : target == nullptr) {
            continue;
        }
        switch (kind) {
            case GLOBAL_KIND_SET_BIT:
                if (e->size != 1 && e->size != 2 && e->size != 4 && e->size != 8) {
                    status = 1;
                } else if (e->bitNumber < 8 * e->size) {
                    StoreSized(target, uint64_t{1} << e->bitNumber, e->size);
                }
                break;
            case GLOBAL_KIND_NUMBER: {
                if (text == nullptr) {
                    return 1;
                }
                if (HasHexPrefix(text)) {
                    base = 16;
                }
                const long long number = std::strtoll(text, nullptr, base);
                if (!StoreSized(target, static_cast<uint64_t>(number), e->size)) {
                    status = 1;
                }
                break;
            }
            case GLOBAL_KIND_COPY_TEXT:
                if (text == nullptr) {
                    return 1;
                }
                // Room for the text, its terminator and one spare character.
                if (uint64_t{std::strlen(text)} + 2 > e->size) {
                    status = PARSER_STATUS_TEXT_TOO_LONG;
                } else if (CopyStr(static_cast<char*>(target), e->size, text) != 0) {
                    status = 1;
                }
                break;
            case GLOBAL_KIND_FIXED_VALUE:
                StoreSized(target, e->value, e->size);
                break;
            case GLOBAL_KIND_FIXED_TEXT: {
                // The table text may fill its field without a terminator, so it goes through a
                // std::string, which adds the one CopyStr needs.
                const std::string fixed(Field(e->text));
                CopyStr(static_cast<char*>(target), e->size, fixed.c_str());
                break;
            }
            case GLOBAL_KIND_INDEX:
                StoreSized(target, index, e->size);
                break;
            case GLOBAL_KIND_HANDLER:
                // A handler's non-zero status ends the chain at once, whereas a failure in the
                // storing kinds is remembered and the remaining entries still run.
                if (const int result = e->destination.handler(argIndex, argv); result != 0) {
                    return static_cast<uint32_t>(result);
                }
                break;
            default:
                break;
        }
    }
    return status;
}

void DisplayHelpMenu() {
    SetPauseScreen(1);
    PrintRows(s_helpStart);
    const std::string_view executable = Text(s_executableName);
    TextOutput(MSG_INFO, "%.*s ", static_cast<int>(executable.size()), executable.data());

    const uint32_t count = OptionCount();
    // Width of the name column, taken from the longest name plus display name among the visible
    // options. The 3 covers the dash, the space after the display name and one more.
    size_t width = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        const _PARAM_LIST_ENTRY& option = s_paramList[i];
        if (IsVisible(option)) {
            width = std::max(width, Field(option.name).size() + DisplayNameLength(option) + 3);
        }
    }

    const std::string indent(std::min(executable.size() + 1, width), ' ');
    size_t column = executable.size() + 1;
    for (uint32_t i = 1; i <= count; ++i) {
        const _PARAM_LIST_ENTRY& option = s_paramList[i];
        if (!IsVisible(option) || IsHidden(option)) {
            continue;
        }
        const std::string_view name = Field(option.name);
        column += name.size();
        // Breaks the usage line before an option that would pass the line limit. The 5 allows for
        // the brackets, dash and space around the name.
        if (executable.size() + 5 + column > kLineLimit) {
            TextOutput(MSG_INFO, "\n%s", indent.c_str());
            column = executable.size() + 1;
        }
        TextOutput(MSG_INFO, "[-%.*s] ", static_cast<int>(name.size()), name.data());
        column += 4;
    }
    TextOutput(MSG_INFO, "\n\n");

    // Starts at entry 0, unlike the loops above, so it needs its own check for a missing list:
    // with a count of 0 it would still run once.
    for (uint32_t i = 0; i <= count && s_paramList != nullptr; ++i) {
        const _PARAM_LIST_ENTRY& option = s_paramList[i];
        if (IsHidden(option) || !IsVisible(option)) {
            continue;
        }
        const std::string_view name = Field(option.name);
        const _SUB_PARAM_ENTRY* value = ValueOf(option);
        const std::string_view display = value != nullptr ? Field(value->displayName) : std::string_view();
        std::string line = "-";
        line += name;
        size_t used = name.size();
        if (!display.empty()) {
            line += display;
            line += ' ';
            used += display.size() + 1;
        }
        // Pads so that the help texts line up. If "o" with value "file" is the longest, width is
        // 8: "-ofile " is 7 characters and needs no padding, while "-v" has used 1, gets 8 - 2 - 1
        // = 5 spaces and also reaches 7.
        if (width > 2 + used) {
            line.append(width - 2 - used, ' ');
        }
        line += option.helpText;
        line += " \n";
        if (line.size() > kHelpLineSize - 1) {
            line.resize(kHelpLineSize - 1);
        }
        // A '%' in a help text is text, not a conversion.
        TextOutput(MSG_INFO, "%s", line.c_str());
    }

    PrintRows(s_helpEnd);
    SetPauseScreen(0);
}

void DisplayExample(int argc, char** argv, _RULE_SEQ_LIST* sequences) {
    SetPauseScreen(1);
    if (argc == 2) {
        PrintCommonString(kStringExamplesIntro);
        PrintRows(s_defaultExample);
        PrintCommonString(kStringExamplesHint1);
        PrintCommonString(kStringExamplesHint2);
        return;
    }

    TextOutput(MSG_INFO, "\n");
    std::array<uint32_t, EXAMPLE_MAX_ARGUMENTS> given{};
    size_t givenCount = 0;
    // Arguments beyond the ones held are ignored.
    for (int a = 2; a < argc && argv != nullptr && givenCount < given.size(); ++a) {
        const uint32_t option = FindOptionByName(argv[a]);
        if (option == 0) {
            // Both texts are used as format strings here, so the first must have a conversion
            // fitting the error number and the second one fitting a string.
            TextOutput(MSG_ERROR, GetCommonString(kStringErrorPrefix), PARSER_ERROR_UNKNOWN_EXAMPLE_OPTION);
            TextOutput(MSG_ERROR, GetErrorString(PARSER_ERROR_UNKNOWN_EXAMPLE_OPTION), argv[a]);
            SetPauseScreen(0);
            return;
        }
        given[givenCount++] = option;
    }

    uint32_t shown = 0;
    const std::span<const uint32_t> wanted(given.data(), givenCount);
    ForEachSequence(sequences, [&](uint32_t s, const _RULE_SEQ_LIST& sequence) {
        // Besides covering the options asked for, a sequence is left out if one of its mandatory
        // options is hidden, as printing it would show an incomplete command line.
        if (!SequenceShown(sequence, wanted) || IsHiddenSequence(s, sequences) != 0) {
            return;
        }
        // The introduction waits for the first match, so that it doesn't appear above the message
        // that nothing was found.
        if (shown == 0) {
            PrintCommonString(kStringSequencesIntro);
        }
        DisplaySequenceFormat(s, sequences, ++shown);
    });
    PrintCommonString(shown == 0 ? kStringNoSequences : kStringSequencesOutro);
    SetPauseScreen(0);
}

void DisplaySequenceFormat(uint32_t sequenceIndex, const _RULE_SEQ_LIST* sequences, uint32_t number) {
    if (sequences == nullptr || s_paramList == nullptr) {
        return;
    }
    const _RULE_SEQ_LIST& sequence = sequences[sequenceIndex];
    const uint32_t count = OptionCount();
    // Visibility is settled in a pass of its own, because the number and earlier items could not
    // be taken back once printed. Only options that carry the examples flag can suppress the
    // sequence.
    bool suppressed = false;
    ForEachItem(sequence.items, [&](const _RULE_SEQ_ENTRY& item) {
        if (item.paramIndex > count) {
            return;
        }
        const _PARAM_LIST_ENTRY& option = s_paramList[item.paramIndex];
        suppressed = suppressed || ((option.flags & PARAM_FLAG_VISIBILITY_EXAMPLES) != 0 &&
                                    option.isVisible != nullptr && option.isVisible() == 0);
    });
    if (suppressed) {
        return;
    }

    TextOutput(MSG_INFO, " %2d. ", static_cast<int>(number));
    size_t column = kSequenceIndent;
    ForEachItem(sequence.items, [&](const _RULE_SEQ_ENTRY& item) {
        if (item.paramIndex > count) {
            return;
        }
        const _PARAM_LIST_ENTRY& option = s_paramList[item.paramIndex];
        if (IsHidden(option)) {
            return;
        }
        const bool optional = (item.flags & RULE_FLAG_MANDATORY) == 0;
        const std::string_view name = Field(option.name);
        const _SUB_PARAM_ENTRY* value = ValueOf(option);
        const bool valueOptional = value != nullptr && (value->flags & SUBPARAM_FLAG_MANDATORY) == 0;
        const std::string_view display = value != nullptr ? Field(value->displayName) : std::string_view();

        const size_t width = name.size() + (optional ? 4 : 2) + display.size() + (valueOptional ? 2 : 0);
        if (column + width > kLineLimit) {
            TextOutput(MSG_INFO, "\n     ");
            column = kSequenceIndent;
        } else {
            column += width;
        }
        if (name.empty()) {
            return;
        }
        // Brackets mark what may be left out: an optional "o" with a mandatory value "file" prints
        // as "[ofile]", a mandatory one with an optional value as "o[file]".
        std::string shown;
        if (optional) {
            shown += '[';
        }
        shown += name;
        if (value != nullptr) {
            if (valueOptional) {
                shown += '[';
            }
            shown += display;
            if (valueOptional) {
                shown += ']';
            }
        }
        if (optional) {
            shown += ']';
        }
        shown += ' ';
        TextOutput(MSG_INFO, "%s", shown.c_str());
    });
    TextOutput(MSG_INFO, "\n");
}

uint32_t CompareLinkedStrings(const char* linkedStrings, const char* token, int caseSensitive) {
    return MatchesAlternative(Text(linkedStrings), HeldToken(token), caseSensitive == 1) ? 0 : 1;
}

uint32_t IsHiddenSequence(uint32_t sequenceIndex, const _RULE_SEQ_LIST* sequences) {
    if (sequences == nullptr || s_paramList == nullptr) {
        return 0;
    }
    const uint32_t count = OptionCount();
    bool hidden = false;
    ForEachItem(sequences[sequenceIndex].items, [&](const _RULE_SEQ_ENTRY& item) {
        // Hidden optional items don't count, since DisplaySequenceFormat simply leaves them out.
        // Indexes beyond the list are skipped, not reported.
        if ((item.flags & RULE_FLAG_MANDATORY) != 0 && item.paramIndex <= count) {
            hidden = hidden || IsHidden(s_paramList[item.paramIndex]);
        }
    });
    return hidden ? 1 : 0;
}

// Entry 0 is not an option, so index 0 is refused, and with no registered list every index is.
uint32_t CheckParamValid(uint32_t paramIndex) {
    return paramIndex >= 1 && paramIndex <= OptionCount() ? 0 : 1;
}

uint32_t FindSubParamRange(const _SUB_PARAM_ENTRY* subParamList) {
    uint32_t count = 0;
    if (subParamList != nullptr) {
        // Entry 0 is never inspected; counting starts at entry 1 and stops before the first end
        // flag. The list must hold such a terminator, as nothing else bounds the loop.
        while ((subParamList[count + 1].flags & SUBPARAM_FLAG_END) == 0) {
            ++count;
        }
    }
    return count;
}

// Works like FindSubParamRange: entry 0, two options and a terminator give 2, which is also the
// last valid index. A null list gives 0.
uint32_t FindParamRange(const _PARAM_LIST_ENTRY* paramList) {
    uint32_t count = 0;
    if (paramList != nullptr) {
        while ((paramList[count + 1].flags & PARAM_FLAG_END) == 0) {
            ++count;
        }
    }
    return count;
}

// Kept for the interface; the help screen prints the value kinds itself.
void PrintSubParamType() {}

void ParserDisplayHelp() {}
