// Writing variables and committing what was written.
#include "telvis/nvar_support.h"

#include <array>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "telvis/nvar_support_internal.h"
#include "telvis/plat_info.h"
#include "telvis/vobi_exchange.h"
#include "telvis/vrask_client.h"

namespace {

using namespace nvar_text;

using nvar_internal::HciExchange;

constexpr UINT32 kNoMemory = 5;
constexpr UINT32 kUnknownName = 10;    // what a write of an unknown name returns
constexpr size_t kFileSizeOffset = 4;  // of the attribute reply

constexpr char kWriteOnceNote[] =
    "\n\"%s\" NVAR's value can only be programmed into FW once, following write attempts will not be effective.\n";
constexpr char kReservedBitsNote[] =
    "\nSome of the bits in \"%s\" are reserved. DWQ will update configurable bits only.\n";
constexpr const char* kReservedBitsRows[] = {"FeatureShipState", "OEMSkuRule"};

// A buffer that may hold a secret value: wiped before its memory goes back.
class WipedBytes {
public:
    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() {
        if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
    }

    VraskBytes& Bytes() { return bytes_; }

private:
    VraskBytes bytes_;
};

bool IsRule(const _NVAR_SUPPORT_ENTRY& entry) {
    return (entry.Flags & NVAR_FLAG_RULE) != 0;
}

// The firmware keeps a hashed or encrypted value's hash, not the value in
// the field, so its length is the caller's.
bool KeepsHash(const _NVAR_SUPPORT_ENTRY& entry) {
    return (entry.Attributes & NVAR_ATTR_HASHED) != 0 || (entry.Flags & NVAR_FLAG_ENCRYPTED) != 0;
}

bool IsText(const _NVAR_SUPPORT_ENTRY& entry) {
    return (entry.Flags & NVAR_FLAG_TEXT) != 0;
}

// A rule record and a plain text field are followed by the next field of
// the same file, which a longer value would overwrite.
bool FitsItsField(const _NVAR_SUPPORT_ENTRY& entry, UINT32 length) {
    const bool bounded = IsRule(entry) || (IsText(entry) && !KeepsHash(entry));
    return !bounded || length <= entry.Size;
}

// The data the write sends: a rule record (header and value), or as many of
// the caller's bytes as the value takes; 3 when they do not cover the file's
// size.
UINT32 WriteData(const _NVAR_SUPPORT_ENTRY& entry, std::span<const UINT8> value, std::span<const UINT8> attributes,
                 std::vector<UINT8>& ruleRecord, std::span<const UINT8>& data) {
    if (IsRule(entry)) {
        ruleRecord.reserve(NVAR_RULE_HEADER + value.size());
        le::Append32(ruleRecord, entry.RuleId);
        ruleRecord.insert(ruleRecord.end(), {0, 0, 0, static_cast<UINT8>(value.size())});
        ruleRecord.insert(ruleRecord.end(), value.begin(), value.end());
        data = ruleRecord;
        return STATUS_SUCCESS;
    }
    if (IsText(entry) || KeepsHash(entry)) {
        data = value;
        return STATUS_SUCCESS;
    }
    // Any other value fills the file as the firmware sizes it.
    UINT32 size = le::Read32Or(attributes, kFileSizeOffset, 0);
    if (size == 0) size = static_cast<UINT32>(value.size());
    if (size > value.size() || size > NVAR_WRITE_MAX) return STATUS_NULL_ARGUMENT;
    data = value.first(size);
    return STATUS_SUCCESS;
}

// A write of `value`, already checked; `fwStatus` gets the mapped result of
// the firmware's reply.
UINT32 Write(const _NVAR_SUPPORT_ENTRY& entry, UINT8 flags, std::span<const UINT8> value, UINT32& fwStatus) {
    if (const UINT32 state = IsOpCodeNormal(); state != STATUS_SUCCESS) {
        TextOutput(MSG_INFO, "%s", GetCommonString(kNotFunctionalWrite));
        return state;
    }
    std::array<UINT8, NVAR_ATTRIBUTE_REPLY_SIZE> attributes{};
    if (const UINT32 status = GetNvarAttribute(&entry, attributes.data()); status != STATUS_SUCCESS) return status;

    WipedBytes ruleRecord;
    WipedBytes request;
    try {
        std::span<const UINT8> data;
        if (const UINT32 status = WriteData(entry, value, attributes, ruleRecord.Bytes(), data);
            status != STATUS_SUCCESS) {
            return status;
        }
        const UINT8 flagByte = static_cast<UINT8>(flags | (IsRule(entry) ? 0 : VRASK_FILE_FLAG_NOT_RULE));
        if (const UINT32 built = VraskFileWriteRequest(entry.FilePath, entry.Offset, static_cast<UINT32>(data.size()),
                                                       flagByte, data, request.Bytes());
            built != STATUS_SUCCESS) {
            return built;
        }
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }

    std::array<UINT8, VOBI_DEFAULT_RECEIVE_SIZE> reply{};
    UINT32 received = 0;
    if (const UINT32 status = HciExchange(request.Bytes(), reply, received,
                                          {.errorCode = TELVIS_ERROR_KERNEL_CLIENT,
                                           .printed = false,
                                           .minimum = static_cast<UINT32>(request.Bytes().size())});
        status != STATUS_SUCCESS) {
        return status;
    }
    const std::span<const UINT8> answer(reply.data(), received);
    UINT32 status = VraskCheckReply(answer, VRASK_GROUP_FILE, VRASK_COMMAND_FILE_WRITE);
    if (status == STATUS_SUCCESS) status = VraskFileWriteResult(answer[offsetof(_VRASK_HEADER, result)]);
    fwStatus = status;
    return status;
}

bool HasReservedBits(const _NVAR_SUPPORT_ENTRY& row) {
    for (const char* name : kReservedBitsRows) {
        if (Compare(row.Name, name) == 0) return true;
    }
    return false;
}

}  // namespace

UINT32 GetNvarAttribute(const _NVAR_SUPPORT_ENTRY* entry, UINT8* reply) {
    if (entry == nullptr || reply == nullptr) return STATUS_NULL_ARGUMENT;
    VraskBytes request;
    if (const UINT32 built = VraskFileAttributesRequest(entry->FilePath, request); built != STATUS_SUCCESS) {
        return built;
    }
    // Cleared, so that a reply too short to carry the file size gives 0.
    const std::span<UINT8> buffer(reply, NVAR_ATTRIBUTE_REPLY_SIZE);
    std::memset(buffer.data(), 0, buffer.size());
    UINT32 received = 0;
    if (const UINT32 status = HciExchange(request, buffer, received, {.errorCode = TELVIS_ERROR_FILE_ATTRIBUTES});
        status != STATUS_SUCCESS) {
        return status;
    }
    // A reply without a result byte has no result to map.
    if (received < sizeof(_VRASK_HEADER)) return STATUS_NO_MESSAGE;
    return VraskFileAttributesResult(buffer[offsetof(_VRASK_HEADER, result)]);
}

UINT32 SetNvarValue(const _NVAR_SUPPORT_ENTRY* entry, UINT8 flags, const UINT8* data, UINT32 length, UINT32* fwStatus) {
    if (entry == nullptr || data == nullptr || fwStatus == nullptr || length == 0 || length > NVAR_WRITE_MAX ||
        !FitsItsField(*entry, length)) {
        return STATUS_NULL_ARGUMENT;
    }
    return Write(*entry, flags, std::span(data, length), *fwStatus);
}

UINT32 ModifyNvarValue(const char* name, const UINT8* data, UINT32 length) {
    if (name == nullptr || data == nullptr || length == 0) return STATUS_NULL_ARGUMENT;
    TextOutput(MSG_VERBOSE, GetCommonString(kRetrieving), name);
    _NVAR_SUPPORT_ENTRY row{};
    if (GetNvarFileInfo(name, nullptr, &row) != STATUS_SUCCESS) {
        nvar_internal::ForgetUnknown(name);
        nvar_internal::PrintVariableError(kUnknownName, NVAR_STATUS_FAILED, name);
        return kUnknownName;
    }
    UINT32 fwStatus = 0;
    const UINT32 status = SetNvarValue(&row, 0, data, length, &fwStatus);
    if (status != STATUS_SUCCESS) return status;
    const char* shown = nvar_internal::ShownName(row);
    if ((row.Attributes & NVAR_ATTR_WRITE_ONCE) != 0) {
        TextOutput(MSG_INFO, kWriteOnceNote, shown);
    } else if (HasReservedBits(row)) {
        TextOutput(MSG_INFO, kReservedBitsNote, shown);
    }
    return STATUS_SUCCESS;
}

UINT32 CommitNvarValues(UINT32* resetRequired) {
    if (resetRequired == nullptr) return STATUS_NULL_ARGUMENT;
    const auto request = VraskHeaderRequest(VRASK_GROUP_FILE, VRASK_COMMAND_COMMIT);
    std::array<UINT8, VOBI_DEFAULT_RECEIVE_SIZE> reply{};
    UINT32 received = 0;
    if (const UINT32 status = HciExchange(request, reply, received, {.errorCode = TELVIS_ERROR_KERNEL_CLIENT});
        status != STATUS_SUCCESS) {
        return status;
    }
    return VraskCommitResult(std::span(reply.data(), received), resetRequired);
}
