// How a variable's value is shown, written, compared and handed to a getter.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "telvis/nvar_support.h"
#include "telvis/nvar_support_internal.h"

// Shared output of the write path: VarWriteToFile appends to it but neither opens nor closes it,
// so it has to be open before a variable is dispatched with NvarWriteToFile. Null means no file is
// open, and the write is then refused.
FILE* gVarFileHandle = nullptr;

namespace {

using namespace nvar_text;

// commonStrings rows.

constexpr char kEncryptedNote[] = "Displayed NVAR value is encrypted.\n\n";
constexpr UINT32 kInlineBytes = 16;  // longer values are shown as a hex dump
constexpr UINT32 kDumpRow = 16;
constexpr UINT32 kDumpLabelWrap = 256;

bool IsHashed(const _NVAR_SUPPORT_ENTRY* entry) {
    return (entry->Attributes & NVAR_ATTR_HASHED) != 0;
}

bool IsText(const _NVAR_SUPPORT_ENTRY* entry) {
    return (entry->Flags & NVAR_FLAG_TEXT) != 0;
}

bool HasList(const _NVAR_SUPPORT_ENTRY* entry) {
    return entry->ValueList != nullptr;
}

// A text value ends at its first NUL or at its length, whichever comes first.
std::string_view TextOf(const UINT8* data, UINT32 length) {
    // The bytes need not hold a NUL, since strnlen stops at length: 41 42 00 43 with length 4
    // gives "AB". The view points into the caller's buffer and is valid only as long as that
    // buffer is.
    const auto* text = reinterpret_cast<const char*>(data);
    return {text, strnlen(text, length)};
}

// The "%.*s" precision must be an int; a size_t passed through the variable arguments would have
// the wrong type. The precision is also what stops the print, as a view from TextOf may have no
// NUL after it.
int Width(std::string_view text) {
    return static_cast<int>(text.size());
}

// The rows a value list names, up to its end mark.
std::vector<const _STRING_SUPPORT_ENTRY*> ListedRows(const INT32* list) {
    std::vector<const _STRING_SUPPORT_ENTRY*> rows;
    // Any negative index or one above STRING_SUPPORT_LAST ends the list, so a row listed after
    // such an index is never reached. A null list gives no rows, which lets callers skip their own
    // check. The pointers returned refer to gStringSupportTable itself, and list order is kept.
    for (const INT32* index = list; index != nullptr && *index >= 0 && *index <= STRING_SUPPORT_LAST; ++index) {
        rows.push_back(&gStringSupportTable[*index]);
    }
    return rows;
}

// Only the bits in ValueMask count when a byte is matched to a row. With mask 0x0F the byte 0x35
// becomes 0x05 and matches a row whose Value is 0x05. The row's own Value is not masked, so a row
// with a bit outside the mask can never match.
UINT8 Masked(const _NVAR_SUPPORT_ENTRY* entry, UINT8 value) {
    return static_cast<UINT8>(value & entry->ValueMask);
}

// The texts of every listed row the value matches, joined by " / "; false
// when none matches and nothing was printed.
bool PrintMatches(const _NVAR_SUPPORT_ENTRY* entry, UINT8 value) {
    bool any = false;
    for (const _STRING_SUPPORT_ENTRY* row : ListedRows(entry->ValueList)) {
        if (row->Value != Masked(entry, value)) continue;
        // The separator goes before every text but the first, so two matches print as "A / B" with
        // nothing trailing.
        TextOutput(MSG_INFO, any ? " / %s" : "%s", row->Text);
        any = true;
    }
    return any;
}

// The matching texts and a newline, or the byte itself when none matches.
void PrintListValue(const _NVAR_SUPPORT_ENTRY* entry, UINT8 value) {
    if (PrintMatches(entry, value)) {
        TextOutput(MSG_INFO, "\n");
    } else {
        // The byte is shown unmasked, so bits that ValueMask ignores for matching are still
        // visible.
        TextOutput(MSG_INFO, "%02X\n", value);
    }
}

void PrintBytes(std::span<const UINT8> bytes) {
    for (UINT8 byte : bytes) TextOutput(MSG_INFO, "%02X ", byte);
}

// A short value inline, a longer one as a hex dump.
void ShowBytes(const UINT8* data, UINT32 count) {
    if (count <= kInlineBytes) {
        PrintBytes({data, count});
        TextOutput(MSG_INFO, "\n");
    } else {
        NvarDisplayBuffer(data, count, 0);
    }
}

void PrintReportHead(const _NVAR_SUPPORT_ENTRY* entry, uint32_t what) {
    // This message row is itself the format and must keep its single %s for the name. The second
    // row is passed as an argument, so a percent sign in it would print literally.
    TextOutput(MSG_INFO, GetCommonString(kVariableLine), entry->Name);
    TextOutput(MSG_INFO, "%s", GetCommonString(what));
}

// A text compare's report up to the firmware's side, which the caller adds.
void ReportTextUpToReturned(const _NVAR_SUPPORT_ENTRY* entry, const char* expected, bool quoted) {
    PrintReportHead(entry, kDataMismatch);
    TextOutput(MSG_INFO, "%s", GetCommonString(kExpecting));
    if (quoted) {
        TextOutput(MSG_INFO, " \"%s\"\n", expected);
    } else {
        TextOutput(MSG_INFO, " %s\n", expected);
    }
    TextOutput(MSG_INFO, "%s", GetCommonString(kFwReturned));
}

// The two sides carry separate lengths because a size mismatch is reported through here too; each
// side picks inline or dump form by its own length.
void ReportBytes(const _NVAR_SUPPORT_ENTRY* entry, uint32_t what, const UINT8* expected, UINT32 expectedLength,
                 const UINT8* data, UINT32 length) {
    PrintReportHead(entry, what);
    TextOutput(MSG_INFO, "%s", GetCommonString(kExpecting));
    ShowBytes(expected, expectedLength);
    TextOutput(MSG_INFO, "%s", GetCommonString(kFwReturned));
    ShowBytes(data, length);
}

// Goes out at verbose level, unlike the mismatch reports. VarCompareData alone uses it;
// VarCompareString returns a match without printing.
UINT32 ReportMatch(const _NVAR_SUPPORT_ENTRY* entry) {
    TextOutput(MSG_VERBOSE, GetCommonString(kVariableLine), entry->Name);
    TextOutput(MSG_VERBOSE, "%s", GetCommonString(kDataMatch));
    return NVAR_RESULT_MATCH;
}

bool SameBytes(const UINT8* a, const UINT8* b, UINT32 count) {
    return count == 0 || std::memcmp(a, b, count) == 0;
}

// A one-byte or list value: the byte in Raw and, with a list, a text value
// for the getter; a byte no listed row names stands in Text as well.
void RetrieveListed(const _NVAR_SUPPORT_ENTRY* entry, UINT8 value, _NVAR_VALUE_RECORD* record) {
    record->Raw[0] = value;
    if (!HasList(entry)) return;
    record->Kind = NVAR_VALUE_TEXT;
    std::memset(record->Text, 0, sizeof record->Text);
    bool matched = false;
    // Matching uses the masked byte, while the byte stored is the unmasked one.
    for (const _STRING_SUPPORT_ENTRY* row : ListedRows(entry->ValueList)) matched |= row->Value == Masked(entry, value);
    if (!matched) record->Text[0] = static_cast<char>(value);
}

}  // namespace

// The meaning of `text` depends on `kind`: expected bytes, `extra` of them, for NvarCompareData; a
// C string for NvarCompareString; the record to fill for NvarRetrieve. The casts cannot detect a
// wrong pairing, so callers must keep the two in step. Display and file output ignore both
// arguments.
UINT32 VarDisplayCompare(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                         void* text, UINT32 extra) {
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    switch (kind) {
        case NvarDisplay:
            return VarDisplayToScreen(entry, data, length);
        case NvarWriteToFile:
            return VarWriteToFile(entry, data, length);
        case NvarCompareData:
            return VarCompareData(entry, data, length, static_cast<const UINT8*>(text), extra);
        case NvarCompareString:
            return VarCompareString(entry, data, length, static_cast<const char*>(text));
        case NvarRetrieve:
            return VarRetrieveData(entry, data, length, static_cast<_NVAR_VALUE_RECORD*>(text));
    }
    // Reached only by a kind that none of the cases names.
    return NVAR_RESULT_INVALID;
}

UINT32 VarDisplayToScreen(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length) {
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    TextOutput(MSG_INFO, "%s", GetCommonString(kValuePrefix));
    // The order of these tests decides the form. A single byte is tested first, so a one-byte text
    // value shows as a list text or hex, not as a character. After that text wins over a list, and
    // a list over plain bytes.
    if (length == 1) {
        if (HasList(entry)) {
            PrintListValue(entry, data[0]);
        } else {
            TextOutput(MSG_INFO, "%02X\n", data[0]);
        }
    } else if (IsText(entry)) {
        const std::string_view value = TextOf(data, length);
        if (value.empty()) {
            TextOutput(MSG_INFO, "\"\"\n");
        } else {
            TextOutput(MSG_INFO, "%.*s\n", Width(value), value.data());
        }
    } else if (HasList(entry) && length > 0) {
        // A longer list value is judged by its first byte alone.
        PrintListValue(entry, data[0]);
    } else if (length <= kInlineBytes) {
        const std::span<const UINT8> bytes(data, length);
        PrintBytes(bytes);
        if (length == 2) {
            // The number form reads the bytes as little-endian: 34 12 prints as "34 12 (0x1234)".
            TextOutput(MSG_INFO, "(0x%04X)", le::Read16Or(bytes, 0));
        } else if (length == 3 || length == 4) {
            // Three bytes are widened with a zero top byte so they can be read as a 32-bit word:
            // 01 02 03 gives 0x00030201.
            std::array<UINT8, 4> word{};
            std::copy(bytes.begin(), bytes.end(), word.begin());
            TextOutput(MSG_INFO, "(0x%08X)", le::Read32Or(word, 0));
        }
        TextOutput(MSG_INFO, "\n");
    } else {
        NvarDisplayBuffer(data, length, 0);
    }
    TextOutput(MSG_INFO, "\n");
    if (IsHashed(entry) || (entry->Flags & NVAR_FLAG_ENCRYPTED) != 0) TextOutput(MSG_INFO, "%s", kEncryptedNote);
    return NVAR_RESULT_SHOWN;
}

UINT32 VarWriteToFile(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length) {
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    // Nobody opened the file to write to.
    if (gVarFileHandle == nullptr) return NVAR_RESULT_INVALID;
    FILE* file = gVarFileHandle;
    std::fprintf(file, "\"%s\" = ", entry->Name);
    // The declared Size is tested here, where the screen form tests the length received.
    if (entry->Size == 1 && length > 0) {
        // One text only: the file holds one value a line.
        for (const _STRING_SUPPORT_ENTRY* row : ListedRows(entry->ValueList)) {
            if (row->Value != Masked(entry, data[0])) continue;
            std::fprintf(file, "%s\n", row->Text);
            return NVAR_RESULT_SHOWN;
        }
        // Reached when no row matches and also when there is no list, since ListedRows is then
        // empty.
        std::fprintf(file, "%02X\n", data[0]);
    } else if (IsText(entry) && length == 1) {
        std::fprintf(file, "%02X\n", data[0]);
    } else if (IsText(entry)) {
        const std::string_view value = TextOf(data, length);
        std::fprintf(file, "%.*s\n\n", Width(value), value.data());
    } else {
        // Written on one line whatever the length; the 16-byte limit of the screen form does not
        // apply.
        for (UINT8 byte : std::span(data, length)) std::fprintf(file, "%02X ", byte);
        std::fprintf(file, "\n");
    }
    return NVAR_RESULT_SHOWN;
}

UINT32 VarCompareData(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, const UINT8* expected,
                      UINT32 expectedLength) {
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    if (expected == nullptr) return NVAR_RESULT_DIFFER;
    // Only a whole hash is compared.
    if (IsHashed(entry) && length != NVAR_HASH_SIZE) return NVAR_RESULT_DIFFER;
    // Lengths are settled before contents, so the byte comparison below can use one length for
    // both buffers.
    if (length != expectedLength) {
        ReportBytes(entry, kDataSizeMismatch, expected, expectedLength, data, length);
        return NVAR_RESULT_DIFFER;
    }
    if (SameBytes(expected, data, length)) return ReportMatch(entry);
    ReportBytes(entry, kDataMismatch, expected, length, data, length);
    return NVAR_RESULT_DIFFER;
}

UINT32 VarCompareString(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, const char* expected) {
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    if (expected == nullptr) return NVAR_RESULT_DIFFER;
    if (IsHashed(entry)) {
        // Only the hash is kept, so a text can only be told apart from an unset value.
        constexpr UINT8 kUnset[NVAR_HASH_SIZE] = {};
        if (length == NVAR_HASH_SIZE && SameBytes(kUnset, data, NVAR_HASH_SIZE)) return NVAR_RESULT_MATCH;
        ReportBytes(entry, kDataMismatch, kUnset, NVAR_HASH_SIZE, data, std::min(length, NVAR_HASH_SIZE));
        return NVAR_RESULT_DIFFER;
    }
    if (HasList(entry) && length > 0) {
        for (const _STRING_SUPPORT_ENTRY* row : ListedRows(entry->ValueList)) {
            // The first row with the expected text decides. If its Value differs from the masked
            // byte the search stops, and a later row with the same text is not tried.
            if (Compare(expected, row->Text) != 0) continue;
            if (row->Value == Masked(entry, data[0])) return NVAR_RESULT_MATCH;
            break;
        }
        ReportTextUpToReturned(entry, expected, true);
        PrintListValue(entry, data[0]);
        return NVAR_RESULT_DIFFER;
    }
    if (IsText(entry)) {
        // Copied into a string because Compare and "%s" need a terminated text, which the view
        // does not promise.
        const std::string value(TextOf(data, length));
        if (Compare(expected, value.c_str()) == 0) return NVAR_RESULT_MATCH;
        ReportTextUpToReturned(entry, expected, true);
        TextOutput(MSG_INFO, " \"%s\"\n", value.c_str());
        return NVAR_RESULT_DIFFER;
    }
    // A binary value has no text to compare with.
    ReportTextUpToReturned(entry, expected, false);
    ShowBytes(data, length);
    return NVAR_RESULT_DIFFER;
}

UINT32 VarRetrieveData(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_VALUE_RECORD* record) {
    if (entry == nullptr || data == nullptr || record == nullptr) return NVAR_RESULT_INVALID;
    record->Length = static_cast<UINT8>(length);
    if (entry->Size == 1 && length > 0) {
        RetrieveListed(entry, data[0], record);
    } else if (IsText(entry)) {
        record->Kind = NVAR_VALUE_TEXT;
        // One place of Text is held back for the NUL written below, so a longer value is cut to
        // fit.
        const std::string_view value = TextOf(data, std::min<UINT32>(length, sizeof record->Text - 1));
        // Length otherwise stays the stored size, not the text's: "AB" followed by two NULs keeps
        // 4.
        if (value.empty()) record->Length = 0;
        std::memcpy(record->Text, value.data(), value.size());
        record->Text[value.size()] = '\0';
    } else if (HasList(entry) && length > 0) {
        RetrieveListed(entry, data[0], record);
    } else if (length > kInlineBytes) {
        std::memcpy(record->Text, data, std::min<UINT32>(length, sizeof record->Text));
    } else {
        record->Kind = NVAR_VALUE_BINARY;
        if (length == 2 || length == 4) {
            std::memcpy(record->Raw, data, length);
        } else if (length == 3) {
            std::memcpy(record->Raw, data, length);
            // Clears the fourth byte so that no earlier content shows when Raw is read as four
            // bytes.
            record->Raw[3] = 0;
        } else {
            // Lengths other than 2, 3 and 4 land in Text though Kind is binary, so a reader needs
            // Length to know which member holds the value.
            std::memcpy(record->Text, data, length);
        }
    }
    return NVAR_RESULT_FILLED;
}

void NvarDisplayBuffer(const UINT8* data, UINT32 count, UINT32 start) {
    if (data == nullptr || count == 0) return;
    TextOutput(MSG_INFO, "\n");
    for (UINT32 row = 0; row < count; row += kDumpRow) {
        if (row == 0) {
            TextOutput(MSG_INFO, "\n  0x0000 : ");
        } else {
            // Labels wrap at 256: the 17th row reads 0x0000 again.
            TextOutput(MSG_INFO, "\n  0x%04X : ", (start + row) % kDumpLabelWrap);
        }
        for (UINT32 cell = row; cell < row + kDumpRow; ++cell) {
            if (cell < count) {
                TextOutput(MSG_INFO, "%02X ", data[start + cell]);
            } else {
                // Three blanks match the width of one "%02X " cell and pad a short last row: 20
                // bytes make a second row of 4 cells and 12 blanks.
                TextOutput(MSG_INFO, "   ");
            }
        }
    }
    TextOutput(MSG_INFO, "\n");
}
