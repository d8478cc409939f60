/*
 * Builds requests for the firmware's kernel client, carries some of them out and turns the replies
 * into data or tool statuses. The two version queries go through HeaderQuery and VraskExchange to
 * VobiExchange, which connects, sends, receives and closes. GetFpfVobiCommand performs these steps
 * itself, because its reply goes straight into the caller's buffer. The file request builders,
 * reply parsers and result mappings stand apart from the transport, so a caller combines them
 * around an exchange of its own. The handles are shared by the process without a lock, so calls on
 * the same one must not overlap.
 */
#include "telvis/vrask_client.h"

#include <array>
#include <cstring>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"

namespace {

constexpr uint32_t kWarningPrefix = 86;  // "\nWarning %d: "
constexpr uint32_t kFwStatusLine = 56;   // "FW returned status: 0x%X\n"
constexpr uint32_t kVersionFormat = 64;  // "%d.%d.%d.%d"
// Callers of GetVukVersion must supply this many bytes, as no size is passed in.
constexpr uint32_t kValueSize = 4096;

// GetVukVersion and GetIntVersion share one handle; the fuse read has its own.
VOBI_CLIENT_HANDLE VraskClient{.fd = -1};
VOBI_CLIENT_HANDLE VobiClient{.fd = -1};

// The message is the struct's memory as it stands, so field order and padding are part of the wire
// format. The callers' return types, 8 and 5 bytes, stop the build if a struct changes size.
template <typename T>
std::array<UINT8, sizeof(T)> ArrayOf(const T& record) {
    std::array<UINT8, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Same image as ArrayOf, but in a vector, so that a write request can append its data.
template <typename T>
std::vector<UINT8> BytesOf(const T& record) {
    const auto* first = reinterpret_cast<const UINT8*>(&record);
    return {first, first + sizeof record};
}

// The name with its terminator in the 64-byte field; false when it does not fit.
bool PutName(char (&field)[VRASK_FILE_NAME_LENGTH], const char* name) {
    if (name == nullptr) return false;
    // Looks at no more than 64 characters, so a longer name is not read to its end. 63 characters
    // pass; 64 leave no room for the terminator.
    const size_t length = strnlen(name, VRASK_FILE_NAME_LENGTH);
    if (length >= VRASK_FILE_NAME_LENGTH) return false;
    // Copies the characters without a terminator. It is there because the callers zero the whole
    // message first, which also keeps stray memory out of the unused part.
    std::memcpy(field, name, length);
    return true;
}

struct ResultMapping {
    UINT8 result;
    UINT32 status;
};

// In the three tables a non-zero result maps to result + 506, for example 2 to 508 and 22 to 528.
// Results that are not listed get the caller's fallback, not a computed status.
constexpr ResultMapping kFileReadResults[] = {
    {.result = 0, .status = 0},    {.result = 2, .status = 508}, {.result = 3, .status = 509},
    {.result = 5, .status = 511},  {.result = 7, .status = 513}, {.result = 11, .status = 517},
    {.result = 22, .status = 528},
};
constexpr ResultMapping kFileWriteResults[] = {
    {.result = 0, .status = 0},   {.result = 2, .status = 508}, {.result = 3, .status = 509},
    {.result = 5, .status = 511}, {.result = 7, .status = 513}, {.result = 11, .status = 517},
};
// Shorter than the read and write tables: 5 and 11 are not listed, so for attributes they end in
// the fallback.
constexpr ResultMapping kFileAttributesResults[] = {
    {.result = 0, .status = 0},
    {.result = 2, .status = 508},
    {.result = 3, .status = 509},
    {.result = 7, .status = 513},
};

constexpr UINT32 MapResult(std::span<const ResultMapping> table, UINT8 result, UINT32 otherwise) {
    for (const ResultMapping& row : table) {
        if (row.result == result) return row.status;
    }
    return otherwise;
}

// A body-less request on the handle the version queries share.
UINT32 HeaderQuery(UINT8 group, UINT8 command, UINT32 minimum, UINT32 errorCode, VraskBytes& reply) {
    // The count can be dropped, as the exchange cuts `reply` to the bytes received.
    UINT32 received = 0;
    return VraskExchange(VraskClient, VraskHeaderRequest(group, command), minimum, errorCode, reply, received);
}

}  // namespace

// Starts at -1, since 0 is a valid descriptor number and ResetState may close a handle that was
// never connected.
VOBI_CLIENT_HANDLE HciClient{.fd = -1};

std::array<UINT8, 4> VraskHeaderRequest(UINT8 group, UINT8 command) {
    // The mask keeps a command's other bits off the wire; VraskCheckReply compares the echoed
    // command under the same mask.
    return {group, static_cast<UINT8>(command & VRASK_COMMAND_MASK), 0, 0};
}

std::array<UINT8, 8> VraskRuleRequest(UINT32 rule) {
    const _VRASK_RULE_REQUEST request{.header = {.group = VRASK_GROUP_RULES, .command = VRASK_COMMAND_READ_RULE},
                                      .rule = rule};
    return ArrayOf(request);
}

std::array<UINT8, 5> VraskSlotRequest(UINT8 slot) {
    const _VRASK_SLOT_REQUEST request{.header = {.group = VRASK_GROUP_GENERAL, .command = VRASK_COMMAND_GET_SLOT},
                                      .slot = slot};
    return ArrayOf(request);
}

UINT32 VraskFileReadRequest(const char* name, UINT32 offset, UINT32 size, UINT8 flags, VraskBytes& request) {
    // The zeroing is needed: PutName relies on it for the terminator.
    _VRASK_FILE_READ_REQUEST message{};
    message.header = {.group = VRASK_GROUP_FILE, .command = VRASK_COMMAND_FILE_READ};
    // Leaves `request` as it was, so a caller must look at the status before sending it.
    if (!PutName(message.name, name)) return STATUS_FAILURE;
    message.offset = offset;
    message.size = size;
    message.flags = flags;
    request = BytesOf(message);
    return STATUS_SUCCESS;
}

UINT32 VraskFileAttributesRequest(const char* name, VraskBytes& request) {
    _VRASK_FILE_ATTRIBUTES_REQUEST message{};
    message.header = {.group = VRASK_GROUP_FILE, .command = VRASK_COMMAND_FILE_ATTRIBUTES};
    if (!PutName(message.name, name)) return STATUS_FAILURE;
    message.one = 1;
    request = BytesOf(message);
    return STATUS_SUCCESS;
}

// `length` goes into the header as given and `data` is appended whole. Neither is derived from the
// other, so the caller has to keep them in step.
UINT32 VraskFileWriteRequest(const char* name, UINT32 offset, UINT32 length, UINT8 flags, std::span<const UINT8> data,
                             VraskBytes& request) {
    _VRASK_FILE_WRITE_HEADER message{};
    message.header = {.group = VRASK_GROUP_FILE, .command = VRASK_COMMAND_FILE_WRITE};
    if (!PutName(message.name, name)) return STATUS_FAILURE;
    message.offset = offset;
    message.length = length;
    message.flags = flags;
    request = BytesOf(message);
    request.insert(request.end(), data.begin(), data.end());
    return STATUS_SUCCESS;
}

void PrintVraskError(UINT32 code) {
    PrintClientError(code);
}

// The failure's error line is printed inside VobiExchange, so callers should not print it again.
// On success `received` is at least 1, because an empty reply counts as a failure there.
UINT32 VraskExchange(VOBI_CLIENT_HANDLE& handle, std::span<const UINT8> request, UINT32 minimum, UINT32 errorCode,
                     VraskBytes& reply, UINT32& received) {
    received = 0;
    const UINT32 status = VobiExchange(handle, GuidList[VOBI_CLIENT_KERNEL], request, minimum,
                                       VOBI_DEFAULT_RECEIVE_SIZE, errorCode, reply);
    if (status == STATUS_SUCCESS) received = static_cast<UINT32>(reply.size());
    return status;
}

// The byte right before the data holds its length. The result is a view into `reply`, valid while
// the caller keeps those bytes; a length that runs past the end gives nullopt, not a shortened
// view.
std::optional<std::span<const UINT8>> VraskRuleData(std::span<const UINT8> reply) {
    if (reply.size() < VRASK_RULE_DATA_OFFSET) return std::nullopt;
    const size_t length = reply[VRASK_RULE_DATA_OFFSET - 1];
    if (length > reply.size() - VRASK_RULE_DATA_OFFSET) return std::nullopt;
    return reply.subspan(VRASK_RULE_DATA_OFFSET, length);
}

std::optional<std::span<const UINT8>> VraskFileData(std::span<const UINT8> reply) {
    if (reply.size() < VRASK_FILE_DATA_OFFSET) return std::nullopt;
    const size_t length = le::Read32Or(reply, 4);
    // Subtracting from the size, already known to be large enough, cannot wrap, whereas adding the
    // offset to a length near 0xFFFFFFFF could where size_t has 32 bits.
    if (length > reply.size() - VRASK_FILE_DATA_OFFSET) return std::nullopt;
    return reply.subspan(VRASK_FILE_DATA_OFFSET, length);
}

UINT32 GetVukVersion(char* text) {
    if (text == nullptr) return STATUS_NULL_ARGUMENT;
    VraskBytes reply;
    const UINT32 status = HeaderQuery(VRASK_GROUP_GENERAL, VRASK_COMMAND_GET_VUK_VERSION, VRASK_VUK_VERSION_MIN_LENGTH,
                                      TELVIS_ERROR_UPDATE_CLIENT, reply);
    if (status != STATUS_SUCCESS) return status;
    // Fields beyond a short reply read as 0, as from the cleared buffer.
    const std::span<const UINT8> bytes(reply);
    const UINT32 composed =
        ComposeStr(text, kValueSize, kValueSize - 1, GetTelvisString(kVersionFormat), le::Read16Or(bytes, 22),
                   le::Read16Or(bytes, 20), le::Read16Or(bytes, 26), le::Read16Or(bytes, 24));
    // A failed exchange has printed its own line and returned above; a formatting failure is
    // passed on here.
    if (composed != STATUS_SUCCESS) SetTelvisError(composed);
    return composed;
}

// `build` is written after a successful exchange and keeps its value on a failure.
UINT32 GetIntVersion(UINT32* build) {
    if (build == nullptr) return STATUS_NULL_ARGUMENT;
    VraskBytes reply;
    const UINT32 status = HeaderQuery(VRASK_GROUP_BUILD, VRASK_COMMAND_GET_INTERNAL_BUILD,
                                      VRASK_INTERNAL_BUILD_MIN_LENGTH, TELVIS_ERROR_KERNEL_CLIENT, reply);
    if (status != STATUS_SUCCESS) return status;
    *build = le::Read32Or(reply, 4);
    return STATUS_SUCCESS;
}

UINT32 GetFpfVobiCommand(const char* name, UINT32 size, UINT8* reply) {
    return GetFpfVobiCommand(name, size, reply, nullptr);
}

// `reply` must have room for VRASK_FPF_REPLY_CAPACITY bytes, whatever `size` says, since `size` is
// just the amount requested from the firmware. The return value is either a transport status, with
// its error line printed, or the result byte of the reply.
UINT32 GetFpfVobiCommand(const char* name, UINT32 size, UINT8* reply, UINT32* received) {
    if (received != nullptr) *received = 0;
    if (name == nullptr || reply == nullptr) return STATUS_NULL_ARGUMENT;
    VraskBytes request;
    if (VraskFileReadRequest(name, 0, size, 0, request) != STATUS_SUCCESS) {
        // Null names were turned away above, so this is a name of 64 or more characters. Nothing
        // has been connected yet, so there is nothing to close.
        PrintVraskError(STATUS_FAILURE);
        return STATUS_FAILURE;
    }
    UINT32 status = VobiConnectClient(GuidList[VOBI_CLIENT_KERNEL], &VobiClient);
    // Carries the buffer's capacity into the receive and the number of bytes received out of it.
    UINT32 length = VRASK_FPF_REPLY_CAPACITY;
    if (status == STATUS_SUCCESS) {
        status = VobiSendMessage(&VobiClient, request.data(), static_cast<UINT32>(request.size()), 0);
    }
    if (status == STATUS_SUCCESS) {
        std::memset(reply, 0, VRASK_FPF_REPLY_CLEARED);
        status = VobiReceiveMessage(&VobiClient, reply, &length, 0);
        // The buffer was just cleared, so without this an empty reply would be read as result 0, a
        // success.
        if (status == STATUS_SUCCESS && length == 0) status = STATUS_NO_MESSAGE;
    }
    // Reached on every outcome of the three steps, a failed connection included, so the handle is
    // closed before the status is judged.
    VobiUninitialize(&VobiClient);
    if (status != STATUS_SUCCESS) {
        PrintVraskError(TELVIS_ERROR_FUSE_CLIENT);
        return status;
    }
    if (received != nullptr) *received = length;

    const UINT8 result = reply[offsetof(_VRASK_HEADER, result)];
    // The listed results go back silently. Others are also shown in verbose output, for example 7
    // as "FW returned status: 0x7", and returned unchanged, except that 5 becomes
    // TELVIS_STATUS_FW_RESULT.
    switch (result) {
        case 0:
        case 11:
        case 15:
        case 16:
        case 23:
            return result;
        default:
            TextOutput(MSG_VERBOSE, GetCommonString(kFwStatusLine), static_cast<unsigned>(result));
            return result == 5 ? TELVIS_STATUS_FW_RESULT : result;
    }
}

// Accepts a reply that is at least a header long, carries the response flag and names the same
// group and command as the request. It does not look at the result byte, which the mapping
// functions below translate.
UINT32 VraskCheckReply(std::span<const UINT8> reply, UINT8 group, UINT8 command) {
    if (reply.size() < sizeof(_VRASK_HEADER)) return TELVIS_STATUS_NVAR_GENERAL;
    const UINT8 echoed = reply[offsetof(_VRASK_HEADER, command)];
    // Both commands are masked, so the response flag in the echoed byte does not count as a
    // difference.
    if ((echoed & VRASK_RESPONSE_FLAG) == 0 || reply[0] != group ||
        (echoed & VRASK_COMMAND_MASK) != (command & VRASK_COMMAND_MASK)) {
        return TELVIS_STATUS_NVAR_GENERAL;
    }
    return STATUS_SUCCESS;
}

UINT32 VraskFileReadResult(UINT8 result) {
    return MapResult(kFileReadResults, result, TELVIS_STATUS_NVAR_GENERAL);
}

UINT32 VraskFileWriteResult(UINT8 result) {
    return MapResult(kFileWriteResults, result, TELVIS_STATUS_NVAR_GENERAL);
}

// An unlisted result ends in STATUS_NO_MESSAGE here, while reads and writes end in
// TELVIS_STATUS_NVAR_GENERAL.
UINT32 VraskFileAttributesResult(UINT8 result) {
    return MapResult(kFileAttributesResults, result, STATUS_NO_MESSAGE);
}

// Result 1 is a success that also sets `flag`. The flag is left alone for the other results, so
// the caller has to clear it beforehand; it may be null.
UINT32 VraskCommitResult(std::span<const UINT8> reply, UINT32* flag) {
    if (reply.size() < sizeof(_VRASK_HEADER) || (reply[1] & VRASK_RESPONSE_FLAG) == 0) {
        return TELVIS_STATUS_NVAR_GENERAL;
    }
    switch (reply[offsetof(_VRASK_HEADER, result)]) {
        case 0:
            return STATUS_SUCCESS;
        case 1:
            if (flag != nullptr) *flag = 1;
            return STATUS_SUCCESS;
        // Counts as success for the caller; the warning is the one sign that it differed from
        // result 0.
        case 8:
            TextOutput(MSG_WARNING, GetCommonString(kWarningPrefix), static_cast<int>(TELVIS_STATUS_NVAR_NO_COMMIT));
            TextOutput(MSG_WARNING, "%s\n", GetErrorString(TELVIS_STATUS_NVAR_NO_COMMIT));
            return STATUS_SUCCESS;
        case 10:
            return 516;
        default:
            return TELVIS_STATUS_NVAR_GENERAL;
    }
}

namespace vrask_client_testing {
// Closes the three handles, connected or not, so that a test starts without one left over from the
// test before.
void ResetState() {
    VobiUninitialize(&VraskClient);
    VobiUninitialize(&VobiClient);
    VobiUninitialize(&HciClient);
}
}  // namespace vrask_client_testing
