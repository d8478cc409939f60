// Checking a variable against an expected value, and the listings of the
// variables that can be named and of one variable's accepted texts.
#include "telvis/nvar_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "telvis/nvar_support_internal.h"

namespace {

using namespace nvar_text;

constexpr UINT32 kListEntryMax = 84;  // characters of one listing entry
// Every block has this many slots, however few are filled. It also bounds the walk over a value
// list, so a list without an end mark cannot run past the block.
constexpr UINT32 kValueTextSlots = 95;
constexpr UINT32 kNoMemory = 5;

constexpr const char* kListingNotes[] = {
    "\n Note: Some of these variables are not supported when running with \n",
    "       1.5MB ZELM FW on the target system.\n",
    "\n Note: The '#' for hash variables should be replaced with an entry index.\n",
    "       The valid range is 0 to 31. Variables \"OEM Default Certificate\",\n",
    "       \"OEMCustomCert1\", \"OEMCustomCert2\", and \"OEMCustomCert3\"\n",
    "       correspond to all three fields for Hash Entries: \"Active\",\n",
    "       \"Friendly Name\", and \"Stream\" for Hash entries 19-22\n",
};

// A compare run by a caller that only warns reports its failures as warnings.
void PrintCheckLine(UINT32 code, const char* name, bool asWarning) {
    // The two routes differ in more than colour: the warning route writes prefix and text itself,
    // and the tests expect it to leave the last known error unset. The error text serves as the
    // format here, with the name as its argument.
    if (!asWarning) {
        nvar_internal::PrintVariableError(code, code, name);
        return;
    }
    TextOutput(MSG_WARNING, GetCommonString(kWarningPrefix), static_cast<int>(code));
    TextOutput(MSG_WARNING, GetErrorString(code), name);
}

// Nothing to compare with: no data came (`notFound`), or the firmware refused the read.
void ReportNoData(const char* name, bool notFound, bool asWarning) {
    // These lines are verbose only, so a quiet run shows just the line for NVAR_STATUS_FAILED at
    // the end. A refused read that did bring data skips the "not found" line.
    if (notFound) TextOutput(MSG_VERBOSE, GetCommonString(kVariableNotFound), name);
    TextOutput(MSG_VERBOSE, GetCommonString(kErrorPrefix), static_cast<int>(NVAR_STATUS_NOT_FOUND));
    // This text takes no name, so it is printed as an argument, unlike the formats in
    // PrintCheckLine.
    TextOutput(MSG_VERBOSE, "%s\n", GetErrorString(NVAR_STATUS_NOT_FOUND));
    PrintCheckLine(NVAR_STATUS_FAILED, name, asWarning);
}

// Hidden wins over everything else. A row must then be reachable by name or be a counted one, and
// the filtered listing also asks for its flag.
bool Listed(const _NVAR_SUPPORT_ENTRY& row, bool filtered) {
    if ((row.Attributes & NVAR_ATTR_HIDDEN) != 0) return false;
    if ((row.Attributes & (NVAR_ATTR_BY_NAME | NVAR_ATTR_COUNTED)) == 0) return false;
    return !filtered || (row.Flags & NVAR_FLAG_LISTED) != 0;
}

// "Name", or "Name" (same as "ShortName"), cut at the entry's length.
std::string ListingEntry(const _NVAR_SUPPORT_ENTRY& row) {
    std::string entry = "\"" + std::string(row.Name) + "\"";
    if (row.ShortName[0] != '\0') entry += " (same as \"" + std::string(row.ShortName) + "\")";
    // The cut counts the quotes and the "same as" part, so a longer entry may lose its closing
    // quote or bracket.
    if (entry.size() > kListEntryMax) entry.resize(kListEntryMax);
    return entry;
}

// The block comes from calloc, so it has to go back through free and not delete.
struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
};

// A variable without value texts is described by its format and an example.
struct FormatHint {
    UINT32 word;
    UINT32 example;
};

// The order decides: a text row is a string even if it is also hashed, and names are looked at
// only after both marks. GPIO pairs the plain hex word with the long hash example.
FormatHint HintFor(const _NVAR_SUPPORT_ENTRY& entry) {
    if ((entry.Flags & NVAR_FLAG_TEXT) != 0) return {kStringWord, kAnyText};
    if ((entry.Attributes & NVAR_ATTR_HASHED) != 0) return {kHashWords, kHashExample};
    const std::string_view name(entry.Name);
    if (name == "GPIO") return {kHexWord, kHashExample};
    if (name == "Firmware Update OEM ID") return {kHexWord, kGuidExample};
    return {kHexWord, kZeroNumber};
}

// Needs a slotSize of at least 1, since slotSize - 1 would wrap at zero; RetrieveStringListForNvar
// refuses zero first. A long text is cut and still succeeds: "Enabled" in a slot of 4 becomes
// "Ena".
UINT32 FillSlot(char* slot, UINT32 slotSize, const char* text) {
    return ComposeStr(slot, slotSize, slotSize - 1, "%s", text);
}

}  // namespace

// Resolves the name to a table row, reads the current value through GetNvarValue and leaves the
// comparing to NvarRetrievePostProcess. Returns success on a match, NVAR_STATUS_MISMATCH on a
// difference, and NVAR_STATUS_FAILED if there was no value to compare.
UINT32 CompareNvarValue(const char* name, const void* expected, UINT32 expectedLength, bool asText, bool asWarning) {
    if (name == nullptr || expected == nullptr) return STATUS_NULL_ARGUMENT;
    TextOutput(MSG_VERBOSE, GetCommonString(kRetrieving), name);

    _NVAR_SUPPORT_ENTRY row{};
    if (GetNvarFileInfo(name, nullptr, &row) != STATUS_SUCCESS) {
        nvar_internal::ForgetUnknown(name);
        // ReportNoData ends with the same line, so an unknown name shows it twice in a verbose
        // run, before and after the lines on missing data.
        PrintCheckLine(NVAR_STATUS_FAILED, name, asWarning);
        ReportNoData(name, true, asWarning);
        return NVAR_STATUS_FAILED;
    }

    UINT8 reply[NVAR_REPLY_AREA] = {};
    UINT32 length = 0;
    UINT32 fwStatus = 0;
    const UINT32 status = GetNvarValue(&row, 0, reply, sizeof reply, &length, &fwStatus, true);
    // Data that came with a failed status is not compared; a length of zero alone is enough to
    // give up, even with a good status.
    if (length == 0 || status != STATUS_SUCCESS) {
        ReportNoData(name, length == 0, asWarning);
        return NVAR_STATUS_FAILED;
    }

    const _NVAR_OUTPUT_KIND kind = asText ? NvarCompareString : NvarCompareData;
    // A text compare reads its text to the terminator, which the caller's
    // `expectedLength` characters need not hold.
    std::string text;
    void* given = const_cast<void*>(expected);  // the compare kinds only read it
    if (asText) {
        const char* chars = static_cast<const char*>(expected);
        text.assign(chars, strnlen(chars, expectedLength));
        // Points into `text`, which is declared outside this branch so that it outlives the
        // compare below.
        given = text.data();
    }
    // Any result but a match ends as a mismatch, including a text that could not be parsed, such
    // as a malformed GUID.
    if (NvarRetrievePostProcess(&row, reply, length, kind, given, expectedLength) == NVAR_RESULT_MATCH) {
        TextOutput(MSG_VERBOSE, GetCommonString(kCheckPassed), name);
        TextOutput(MSG_VERBOSE, "\n");
        return STATUS_SUCCESS;
    }
    PrintCheckLine(NVAR_STATUS_MISMATCH, name, asWarning);
    TextOutput(asWarning ? MSG_WARNING : MSG_ERROR, "\n");
    return NVAR_STATUS_MISMATCH;
}

void DisplaySupportedNvars(bool filtered) {
    std::vector<std::string> entries;
    try {
        for (const _NVAR_SUPPORT_ENTRY& row : gNvars) {
            // The end marker closes the table: rows behind it are not listed.
            if (std::strcmp(row.Name, NVAR_END_OF_LIST) == 0) break;
            if (Listed(row, filtered) && row.Name[0] != '\0') entries.push_back(ListingEntry(row));
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    // The order ignores case, which puts "eDP Port Configuration" between "Domain Name" and
    // "Embedded Host Based Configuration Enabled".
    std::sort(entries.begin(), entries.end(),
              [](const std::string& a, const std::string& b) { return Compare(a.c_str(), b.c_str()) < 0; });

    TextOutput(MSG_INFO, "%s", GetCommonString(kSupportedVariables));
    TextOutput(MSG_INFO, "====================\n\n");
    for (const std::string& entry : entries) {
        TextOutput(MSG_INFO, " %s ", entry.c_str());
        TextOutput(MSG_INFO, "\n");
    }
    for (const char* note : kListingNotes) TextOutput(MSG_INFO, "%s", note);
}

// On success the caller owns `*list` and releases it with free. `*list` and `*count` are set only
// after all copies succeeded, so a failure leaves them as they were and the block is freed here.
UINT32 RetrieveStringListForNvar(const _NVAR_SUPPORT_ENTRY* entry, char** list, UINT32* count, UINT32 slotSize,
                                 char* firstText) {
    if (entry == nullptr || list == nullptr || count == nullptr || firstText == nullptr || slotSize == 0) {
        return STATUS_NULL_ARGUMENT;
    }
    // calloc refuses a block whose size does not fit, so no product wraps.
    std::unique_ptr<char, FreeBlock> block(static_cast<char*>(std::calloc(kValueTextSlots, slotSize)));
    if (!block) return kNoMemory;
    char* const slots = block.get();

    UINT32 texts = 0;
    // With a value list the first text is slot 0. If that list has no usable index, the zeroed
    // block makes it an empty string.
    const char* first = slots;
    if (entry->ValueList != nullptr) {
        // The count is tested before the index is read. A negative index or one above
        // STRING_SUPPORT_LAST ends the list, so neither reaches the string table.
        for (const INT32* index = entry->ValueList;
             texts < kValueTextSlots && *index >= 0 && *index <= STRING_SUPPORT_LAST; ++index, ++texts) {
            char* const slot = slots + static_cast<size_t>(texts) * slotSize;
            if (const UINT32 status = FillSlot(slot, slotSize, gStringSupportTable[*index].Text);
                status != STATUS_SUCCESS) {
                return status;
            }
        }
    } else {
        const FormatHint hint = HintFor(*entry);
        // Only the format word goes into the list; the example is handed out through `firstText`
        // alone. "Host Name" gives one slot "String" and the first text "Any".
        if (const UINT32 status = FillSlot(slots, slotSize, GetCommonString(hint.word)); status != STATUS_SUCCESS) {
            return status;
        }
        first = GetCommonString(hint.example);
        texts = 1;
    }
    // The first text is cut like a slot's.
    if (const UINT32 status = CopyStrN(firstText, slotSize, first, slotSize - 1); status != STATUS_SUCCESS) {
        return status;
    }
    *count = texts;
    *list = block.release();
    return STATUS_SUCCESS;
}
