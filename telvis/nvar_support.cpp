// Looking variables up and reading them through the kernel client's file
// requests.
#include "telvis/nvar_support.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "common/vobi_api.h"
#include "telvis/nvar_support_internal.h"
#include "telvis/plat_info.h"
#include "telvis/vobi_exchange.h"
#include "telvis/vrask_client.h"

namespace {

using namespace nvar_text;

constexpr UINT32 kNotFound = 1;               // of the lookup
constexpr UINT32 kUnusableArgumentLine = 25;  // the line a read prints for an unusable argument
constexpr UINT32 kReplyBufferNotAllocated = 5;
constexpr UINT32 kLookupNotFound = 2;  // of NvarRetrievePreProcess
constexpr UINT32 kExpectedLength = 4;  // the `extra` of a decoded retrieval

constexpr size_t kRuleIdOffset = VRASK_FILE_DATA_OFFSET;
// With the data at offset 8, a rule record has its identifier at 8, its length byte at 15 and its
// value from 16.
constexpr size_t kRuleLengthOffset = VRASK_FILE_DATA_OFFSET + 7;
constexpr size_t kRuleValueOffset = VRASK_FILE_DATA_OFFSET + NVAR_RULE_HEADER;

bool IsEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

bool IsRule(const _NVAR_SUPPORT_ENTRY& entry) {
    return (entry.Flags & NVAR_FLAG_RULE) != 0;
}

// A non-empty `name` names the row by either of its keys, ignoring case.
bool NamesRow(const _NVAR_SUPPORT_ENTRY& row, const char* name) {
    return Compare(row.Name, name) == 0 || (row.ShortName[0] != '\0' && Compare(row.ShortName, name) == 0);
}

// A given path must match first, and a name then narrows the choice unless the row has neither
// key. Without a path, only rows marked NVAR_ATTR_BY_NAME can be found. The name must not be empty
// in that case, which GetNvarFileInfo ensures by refusing two empty arguments.
bool Matches(const _NVAR_SUPPORT_ENTRY& row, const char* name, const char* path) {
    if (!IsEmpty(path)) {
        if (Compare(row.FilePath, path) != 0) return false;
        const bool keyed = row.Name[0] != '\0' || row.ShortName[0] != '\0';
        return IsEmpty(name) || !keyed || NamesRow(row, name);
    }
    return (row.Attributes & NVAR_ATTR_BY_NAME) != 0 && NamesRow(row, name);
}

void CloseVarFile() {
    if (gVarFileHandle != nullptr) {
        std::fclose(gVarFileHandle);
        // Clearing the handle makes a repeated call harmless; otherwise the next one would close
        // the same file twice.
        gVarFileHandle = nullptr;
    }
}

// The value's length as the reply gives it: the firmware's count, never more
// than was received after the header nor than the caller's 512 bytes hold,
// and for a rule variable without the record header.
UINT32 ValueLength(std::span<const UINT8> reply, bool rule) {
    // The size test keeps the unsigned subtraction from wrapping on a reply shorter than its
    // header. For example, 24 bytes received with a firmware count of 100 give 16 data bytes, and
    // for a rule variable 16 - 8 = 8.
    const size_t received = reply.size() > VRASK_FILE_DATA_OFFSET ? reply.size() - VRASK_FILE_DATA_OFFSET : 0;
    const size_t data = std::min<size_t>({le::Read32Or(reply, 4, 0), received, NVAR_DATA_MAX});
    if (!rule) return static_cast<UINT32>(data);
    return data > NVAR_RULE_HEADER ? static_cast<UINT32>(data - NVAR_RULE_HEADER) : 0;
}

}  // namespace

namespace nvar_internal {

// The printed number and the message text are separate arguments because they can differ: a failed
// raw read of an unknown name shows code 10 with the text of 57.
void PrintVariableError(UINT32 code, UINT32 textCode, const char* name) {
    TextOutput(MSG_ERROR, GetCommonString(kErrorPrefix), static_cast<int>(code));
    TextOutput(MSG_ERROR, GetErrorString(textCode), name);
}

// A name the table does not know ends any output to the variable file.
void ForgetUnknown(const char* name) {
    TextOutput(MSG_VERBOSE, GetCommonString(kInvalidName), name);
    CloseVarFile();
}

// Runs one request over a fresh connection: connect, check the message size, send, receive,
// disconnect. It uses the shared HciClient and uninitializes it on every path. On success
// `received` is at least 1; on failure it is 0, so a caller can't take stale bytes for a reply.
UINT32 HciExchange(std::span<const UINT8> request, std::span<UINT8> reply, UINT32& received,
                   const HciExchangeRules& rules) {
    // Starts as the room for the reply, limited by the buffer's real size, and afterwards holds
    // the count received.
    received = static_cast<UINT32>(std::min<size_t>(VOBI_DEFAULT_RECEIVE_SIZE, reply.size()));
    UINT32 status = VobiConnectClient(GuidList[VOBI_CLIENT_KERNEL], &HciClient);
    // A client whose messages are shorter than the caller's minimum is turned away before anything
    // is sent, and without a printed line.
    if (status == STATUS_SUCCESS && GetBufferSize(&HciClient) < rules.minimum) {
        VobiUninitialize(&HciClient);
        received = 0;
        return TELVIS_STATUS_LENGTH_TOO_SMALL;
    }
    if (status == STATUS_SUCCESS) {
        status = VobiSendMessage(&HciClient, request.data(), static_cast<UINT32>(request.size()), 0);
    }
    if (status == STATUS_SUCCESS) status = VobiReceiveMessage(&HciClient, reply.data(), &received, 0);
    VobiUninitialize(&HciClient);
    // The transport tells an empty reply (or a read that brought nothing) by
    // "no message"; either way no reply came.
    if ((status == STATUS_SUCCESS || status == STATUS_NO_MESSAGE) && received == 0) status = rules.errorCode;
    // The transport's own status goes back to the caller, while the printed line uses the caller's
    // error code. The two can therefore differ.
    if (status != STATUS_SUCCESS) {
        received = 0;
        if (rules.printed) PrintVraskError(rules.errorCode);
    }
    return status;
}

}  // namespace nvar_internal

using nvar_internal::ForgetUnknown;
using nvar_internal::HciExchange;
using nvar_internal::PrintVariableError;
using nvar_internal::ShownName;

UINT32 GetNvarFileInfo(const char* name, const char* path, _NVAR_SUPPORT_ENTRY* entry) {
    if (entry == nullptr) return kNotFound;
    // An entry that is already filled counts as found, whatever name or path is passed. Callers
    // must clear the entry before looking up another variable.
    if (entry->Found != 0) return STATUS_SUCCESS;
    if (IsEmpty(name) && IsEmpty(path)) return kNotFound;
    for (const _NVAR_SUPPORT_ENTRY& row : gNvars) {
        // The terminator is tested before matching, so it can't be returned as a variable.
        if (std::strcmp(row.Name, NVAR_END_OF_LIST) == 0) break;
        if (!Matches(row, name, path)) continue;
        *entry = row;
        // Set after the copy, which overwrites the whole entry including this field.
        entry->Found = 1;
        return STATUS_SUCCESS;
    }
    return kNotFound;
}

// Checks the arguments and the firmware's state, builds the request, learns the message size, then
// exchanges and checks the reply. `length` and `fwStatus` are written only once a reply has come,
// so callers set them to 0 beforehand. A reply reporting a failure still sets both but leaves
// `buffer` untouched.
UINT32 GetNvarValue(const _NVAR_SUPPORT_ENTRY* entry, UINT8 flags, UINT8* buffer, UINT32 bufferSize, UINT32* length,
                    UINT32* fwStatus, bool printErrors) {
    if (entry == nullptr || buffer == nullptr || length == nullptr || fwStatus == nullptr ||
        bufferSize < NVAR_REPLY_AREA) {
        if (printErrors) PrintVraskError(kUnusableArgumentLine);
        return STATUS_NULL_ARGUMENT;
    }
    if (const UINT32 state = IsOpCodeNormal(); state != STATUS_SUCCESS) {
        // Printed even when `printErrors` is false.
        TextOutput(MSG_INFO, "%s", GetCommonString(kNotFunctionalRead));
        return state;
    }

    const bool hashed = (entry->Attributes & NVAR_ATTR_HASHED) != 0;
    const bool rule = IsRule(*entry);
    // A hashed row asks for the 32-byte hash instead of its own size, and a rule row for 8 bytes
    // more. A 4-byte rule value thus asks for 12 bytes.
    const UINT32 size = (hashed ? NVAR_HASH_SIZE : entry->Size) + (rule ? NVAR_RULE_HEADER : 0);
    const UINT8 requestFlags = static_cast<UINT8>(flags | (hashed ? VRASK_FILE_FLAG_HASHED : 0));
    VraskBytes request;
    if (const UINT32 built = VraskFileReadRequest(entry->FilePath, entry->Offset, size, requestFlags, request);
        built != STATUS_SUCCESS) {
        return built;
    }

    // A first connection only learns how long the client's messages may be.
    VOBI_CLIENT_HANDLE probe{.fd = -1};
    if (VobiConnectClient(GuidList[VOBI_CLIENT_KERNEL], &probe) != STATUS_SUCCESS) {
        VobiUninitialize(&probe);
        return TELVIS_ERROR_KERNEL_CLIENT;
    }
    const UINT32 maxLength = GetBufferSize(&probe);
    VobiUninitialize(&probe);
    std::vector<UINT8> reply;
    try {
        // At least `bufferSize` long and zeroed: the final copy takes that many bytes however
        // short the answer was, and the part not received reads as zeros.
        reply.assign(std::max(maxLength, bufferSize), 0);
    } catch (const std::bad_alloc&) {
        return kReplyBufferNotAllocated;
    }

    UINT32 received = 0;
    if (const UINT32 status = HciExchange(request, reply, received, {.errorCode = TELVIS_ERROR_KERNEL_CLIENT});
        status != STATUS_SUCCESS) {
        return status;
    }
    const std::span<const UINT8> answer(reply.data(), received);
    UINT32 status = VraskCheckReply(answer, VRASK_GROUP_FILE, VRASK_COMMAND_FILE_READ);
    // The result field is indexed only after the reply check has passed; this order must stay.
    if (status == STATUS_SUCCESS) status = VraskFileReadResult(answer[offsetof(_VRASK_HEADER, result)]);
    *fwStatus = status;
    *length = ValueLength(answer, rule);
    // Only a read the firmware answered well reaches the caller's buffer.
    if (status != STATUS_SUCCESS) return status;
    // Copies the reply from its start, header included, so callers find the data at
    // VRASK_FILE_DATA_OFFSET.
    return ByteCopy(buffer, bufferSize, reply.data(), bufferSize);
}

// Finds the value inside a reply and passes it to the row's handler. `reply` must point to a whole
// 512-byte area, and `length` is the one GetNvarValue gave, which for a rule variable already
// leaves out the record header.
UINT32 NvarRetrievePostProcess(_NVAR_SUPPORT_ENTRY* entry, const UINT8* reply, UINT32 length, _NVAR_OUTPUT_KIND kind,
                               void* text, UINT32 extra) {
    if (entry == nullptr || reply == nullptr || kind > NvarRetrieve || entry->Handler == nullptr) {
        return NVAR_RESULT_INVALID;
    }
    // The reply is the 512-byte area of a read; a length past it is not taken.
    if (!IsRule(*entry)) {
        return entry->Handler(entry, reply + VRASK_FILE_DATA_OFFSET, std::min(length, NVAR_DATA_MAX), kind, text,
                              extra);
    }
    // Another rule's record means that this variable has no value here, which is reported as
    // nothing and not as an error.
    if (le::Read32Or(std::span(reply, kRuleValueOffset), kRuleIdOffset, 0) != entry->RuleId) {
        return NVAR_RESULT_NOTHING;
    }
    // The record must say it holds the value, and the value must have come.
    const UINT32 recordLength = reply[kRuleLengthOffset];
    // The rule value starts 8 bytes into the data, so at most 504 - 8 = 496 bytes of it fit.
    const UINT32 received = std::min(length, NVAR_DATA_MAX - NVAR_RULE_HEADER);
    // Both counts must cover the size: a record claiming 4 bytes of which 2 arrived fails for a
    // 4-byte variable, and the message shows 2 against 4.
    if (recordLength < entry->Size || received < entry->Size) {
        TextOutput(MSG_VERBOSE, GetCommonString(kUnexpectedSize), static_cast<int>(std::min(recordLength, received)),
                   static_cast<int>(entry->Size));
        return NVAR_RESULT_INVALID;
    }
    // Passes the row's size and not the received length, so bytes after the value don't reach the
    // handler.
    return entry->Handler(entry, reply + kRuleValueOffset, entry->Size, kind, text, extra);
}

// Works on a local copy of the row, which the handler may change without touching the constant
// table. Success does not prove that the record was filled, since a handler result of nothing also
// counts. The caller must clear the record first to tell the difference.
UINT32 RetrieveNvarValue(const char* name, _NVAR_VALUE_RECORD* record, _NVAR_OUTPUT_KIND kind, bool printErrors) {
    if (name == nullptr || record == nullptr) return STATUS_NULL_ARGUMENT;
    TextOutput(MSG_VERBOSE, GetCommonString(kRetrieving), name);

    _NVAR_SUPPORT_ENTRY row{};
    if (GetNvarFileInfo(name, nullptr, &row) != STATUS_SUCCESS) {
        ForgetUnknown(name);
        if (printErrors) PrintVariableError(NVAR_STATUS_FAILED, NVAR_STATUS_FAILED, name);
        return NVAR_STATUS_FAILED;
    }
    // Such a row is refused before any request goes to the firmware.
    if (row.Operations == 0) {
        if (printErrors) PrintVariableError(NVAR_STATUS_NOT_SHOWN, NVAR_STATUS_NOT_SHOWN, name);
        return NVAR_STATUS_NOT_SHOWN;
    }
    const char* shown = ShownName(row);

    UINT8 reply[NVAR_REPLY_AREA] = {};
    UINT32 length = 0;
    UINT32 fwStatus = 0;
    if (const UINT32 status = GetNvarValue(&row, 0, reply, sizeof reply, &length, &fwStatus, printErrors);
        status != STATUS_SUCCESS) {
        if (printErrors) PrintVariableError(NVAR_STATUS_FAILED, NVAR_STATUS_FAILED, shown);
        // The caller gets the read's own status, although the printed line shows code 57.
        return status;
    }
    switch (NvarRetrievePostProcess(&row, reply, length, kind, record, kExpectedLength)) {
        case NVAR_RESULT_NOTHING:
        case NVAR_RESULT_SHOWN:
        case NVAR_RESULT_FILLED:
            return STATUS_SUCCESS;
        // Reached by an invalid value and also by the match and differ results, which are no
        // answer to a retrieval.
        default:
            if (printErrors) PrintVariableError(NVAR_STATUS_FAILED, NVAR_STATUS_FAILED, shown);
            return NVAR_STATUS_FAILED;
    }
}

UINT32 RetrieveNvarValueSize(const char* name, UINT8* buffer, UINT32 count) {
    // The reply area holds 504 data bytes; more cannot be asked for.
    if (name == nullptr || buffer == nullptr || count > NVAR_DATA_MAX) return STATUS_NULL_ARGUMENT;
    TextOutput(MSG_VERBOSE, GetCommonString(kRetrieving), name);

    _NVAR_SUPPORT_ENTRY row{};
    UINT8 reply[NVAR_REPLY_AREA] = {};
    UINT32 length = 0;
    UINT32 status = STATUS_SUCCESS;
    if (GetNvarFileInfo(name, nullptr, &row) != STATUS_SUCCESS) {
        // Does not return yet: the length is still 0, so an unknown name goes on to the not-found
        // exit below.
        ForgetUnknown(name);
        PrintVariableError(NVAR_STATUS_RAW_READ_FAILED, NVAR_STATUS_FAILED, name);
    } else {
        UINT32 fwStatus = 0;
        status = GetNvarValue(&row, 0, reply, sizeof reply, &length, &fwStatus, true);
    }
    // Also taken when the read failed before setting a length, or when a rule reply held no more
    // than its header. The read's own status is then replaced by NVAR_STATUS_NOT_FOUND.
    if (length == 0) {
        TextOutput(MSG_VERBOSE, GetCommonString(kVariableNotFound), name);
        TextOutput(MSG_VERBOSE, GetCommonString(kErrorPrefix), static_cast<int>(NVAR_STATUS_NOT_FOUND));
        TextOutput(MSG_VERBOSE, "%s\n", GetErrorString(NVAR_STATUS_NOT_FOUND));
        PrintVariableError(NVAR_STATUS_FAILED, NVAR_STATUS_FAILED, name);
        return NVAR_STATUS_NOT_FOUND;
    }
    // The data from offset 8, a rule variable's record header included.
    const UINT32 available = length + (IsRule(row) ? NVAR_RULE_HEADER : 0);
    // The status must be tested as well, because a reply with a firmware failure can carry a
    // length while the local buffer is still zeros.
    if (status != STATUS_SUCCESS || count > available) {
        PrintVariableError(NVAR_STATUS_FAILED, NVAR_STATUS_FAILED, name);
        return NVAR_STATUS_RAW_READ_FAILED;
    }
    std::memcpy(buffer, reply + VRASK_FILE_DATA_OFFSET, count);
    return STATUS_SUCCESS;
}

// A lookup that reports a miss with 2 where GetNvarFileInfo gives 1. Unlike ForgetUnknown, it
// leaves the variable output file open.
UINT32 NvarRetrievePreProcess(const char* name, _NVAR_SUPPORT_ENTRY* entry) {
    if (name == nullptr || entry == nullptr) return STATUS_NULL_ARGUMENT;
    if (GetNvarFileInfo(name, nullptr, entry) == STATUS_SUCCESS) return STATUS_SUCCESS;
    TextOutput(MSG_VERBOSE, GetCommonString(kInvalidName), name);
    return kLookupNotFound;
}

namespace nvar_support_testing {
void ResetState() {
    CloseVarFile();
    // The names and their count are cleared together, since the count would otherwise speak of
    // names that are gone.
    for (_GPIO_NAME_ENTRY& row : gGpioStr) row = {};
    gTotalGpioList = 0;
}
}  // namespace nvar_support_testing
