// The information tool's requests to the kernel client: every request it
// sends, byte for byte, the exchange that carries one request over its own
// connection, and the maps from the firmware's result byte to tool statuses.
// The header is common/vrask.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/vobi_api.h"
#include "common/vrask.h"
#include "common/zelm_types.h"
#include "telvis/vobi_exchange.h"

// ---- groups and commands ------------------------------------------------------
inline constexpr UINT8 VRASK_GROUP_GENERAL = 0xFF;
inline constexpr UINT8 VRASK_COMMAND_GET_VUK_VERSION = 0x02;
inline constexpr UINT8 VRASK_COMMAND_GET_SLOT = 0x15;
inline constexpr UINT8 VRASK_GROUP_BUILD = 0xF0;
inline constexpr UINT8 VRASK_COMMAND_GET_INTERNAL_BUILD = 0x13;
inline constexpr UINT8 VRASK_GROUP_RULES = 0x03;
inline constexpr UINT8 VRASK_COMMAND_READ_RULE = 0x02;
inline constexpr UINT8 VRASK_GROUP_SELF_TEST = 0x07;
inline constexpr UINT8 VRASK_COMMAND_GET_SELF_TEST = 0x01;
inline constexpr UINT8 VRASK_GROUP_CLINK = 0x00;
inline constexpr UINT8 VRASK_COMMAND_GET_CLINK = 0x11;
inline constexpr UINT8 VRASK_GROUP_FILE = 0x0A;
inline constexpr UINT8 VRASK_COMMAND_FILE_ATTRIBUTES = 0x01;
inline constexpr UINT8 VRASK_COMMAND_FILE_READ = 0x02;
inline constexpr UINT8 VRASK_COMMAND_FILE_WRITE = 0x03;
inline constexpr UINT8 VRASK_COMMAND_COMMIT = 0x04;

// Rules read by the information tool.
inline constexpr UINT32 VRASK_RULE_MANAGEABILITY_STATE = 9;
inline constexpr UINT32 VRASK_RULE_GLOBAL_LOCK = 31;
inline constexpr UINT32 VRASK_RULE_OEM_TAG = 43;

// ---- smallest maximum message length per request ----------------------------
inline constexpr UINT32 VRASK_VUK_VERSION_MIN_LENGTH = 28;
inline constexpr UINT32 VRASK_INTERNAL_BUILD_MIN_LENGTH = 8;
inline constexpr UINT32 VRASK_RULE_MIN_LENGTH = 9;
inline constexpr UINT32 VRASK_SLOT_MIN_LENGTH = 8;
inline constexpr UINT32 VRASK_SELF_TEST_MIN_LENGTH = 16;
inline constexpr UINT32 VRASK_CLINK_MIN_LENGTH = 8;

// ---- tool statuses and printed codes ------------------------------------------
inline constexpr UINT32 TELVIS_ERROR_KERNEL_CLIENT = 83;
inline constexpr UINT32 TELVIS_ERROR_FUSE_CLIENT = 84;
inline constexpr UINT32 TELVIS_ERROR_UPDATE_CLIENT = 86;
inline constexpr UINT32 TELVIS_ERROR_FILE_ATTRIBUTES = 397;
inline constexpr UINT32 TELVIS_STATUS_FW_RESULT = 299;  // the fuse read's result 5
inline constexpr UINT32 TELVIS_STATUS_NVAR_GENERAL = 529;
inline constexpr UINT32 TELVIS_STATUS_NVAR_NO_COMMIT = 514;

// ---- layouts ------------------------------------------------------------------
inline constexpr size_t VRASK_FILE_NAME_LENGTH = 64;
inline constexpr UINT32 VRASK_FILE_READ_LENGTH = 77;
inline constexpr UINT32 VRASK_FILE_ATTRIBUTES_LENGTH = 69;
inline constexpr UINT32 VRASK_FILE_WRITE_HEADER_LENGTH = 77;  // the data follows
inline constexpr UINT8 VRASK_FILE_FLAG_HASHED = 0x01;         // read: a hashed variable
inline constexpr UINT8 VRASK_FILE_FLAG_NOT_RULE = 0x01;       // write: not a rule-type variable
inline constexpr UINT32 VRASK_FILE_DATA_OFFSET = 8;           // of a file read reply
inline constexpr UINT32 VRASK_RULE_DATA_OFFSET = 9;           // of a rule read reply

// The fuse read's reply buffer: what its callers provide and the receive asks for.
inline constexpr UINT32 VRASK_FPF_REPLY_CAPACITY = 4108;
inline constexpr UINT32 VRASK_FPF_REPLY_CLEARED = 4104;

#pragma pack(push, 1)
struct _VRASK_RULE_REQUEST {
    _VRASK_HEADER header;
    UINT32 rule;
};
struct _VRASK_SLOT_REQUEST {
    _VRASK_HEADER header;
    UINT8 slot;  // 1, 2 or 3
};
struct _VRASK_FILE_READ_REQUEST {
    _VRASK_HEADER header;
    char name[VRASK_FILE_NAME_LENGTH];
    UINT32 offset;
    UINT32 size;
    UINT8 flags;
};
struct _VRASK_FILE_ATTRIBUTES_REQUEST {
    _VRASK_HEADER header;
    char name[VRASK_FILE_NAME_LENGTH];
    UINT8 one;
};
struct _VRASK_FILE_WRITE_HEADER {
    _VRASK_HEADER header;
    char name[VRASK_FILE_NAME_LENGTH];
    UINT32 offset;
    UINT32 length;
    UINT8 flags;
};
#pragma pack(pop)
static_assert(sizeof(_VRASK_RULE_REQUEST) == 8);
static_assert(sizeof(_VRASK_SLOT_REQUEST) == 5);
static_assert(sizeof(_VRASK_FILE_READ_REQUEST) == VRASK_FILE_READ_LENGTH);
static_assert(offsetof(_VRASK_FILE_READ_REQUEST, offset) == 68);
static_assert(offsetof(_VRASK_FILE_READ_REQUEST, size) == 72);
static_assert(offsetof(_VRASK_FILE_READ_REQUEST, flags) == 76);
static_assert(sizeof(_VRASK_FILE_ATTRIBUTES_REQUEST) == VRASK_FILE_ATTRIBUTES_LENGTH);
static_assert(sizeof(_VRASK_FILE_WRITE_HEADER) == VRASK_FILE_WRITE_HEADER_LENGTH);

// ---- requests -----------------------------------------------------------------
using VraskBytes = std::vector<UINT8>;

// A body-less request: the header alone.
std::array<UINT8, 4> VraskHeaderRequest(UINT8 group, UINT8 command);
std::array<UINT8, 8> VraskRuleRequest(UINT32 rule);
std::array<UINT8, 5> VraskSlotRequest(UINT8 slot);
// The file requests: 2 when the name does not fit its 64 bytes with the
// terminator (or is absent), else 0 with `request` built.
UINT32 VraskFileReadRequest(const char* name, UINT32 offset, UINT32 size, UINT8 flags, VraskBytes& request);
UINT32 VraskFileAttributesRequest(const char* name, VraskBytes& request);
// `length` is the length field as sent (for a rule-type variable the data's
// length plus its 8-byte rule header); `data` follows the fixed part.
UINT32 VraskFileWriteRequest(const char* name, UINT32 offset, UINT32 length, UINT8 flags, std::span<const UINT8> data,
                             VraskBytes& request);

// ---- exchange -----------------------------------------------------------------
// The kernel client's error line: "\nError %d: " with `code`, then its text.
void PrintVraskError(UINT32 code);

// One request on `handle`, connected for it and closed again: the connection
// must allow `minimum` bytes (else 43), the reply buffer is the connection's
// maximum length and the receive asks for at most 2048 bytes of it. On
// success `reply` holds the reply and `received` its length (never 0);
// failures print `errorCode` (or 43, 25) and return the status.
UINT32 VraskExchange(VOBI_CLIENT_HANDLE& handle, std::span<const UINT8> request, UINT32 minimum, UINT32 errorCode,
                     VraskBytes& reply, UINT32& received);

// The rule data of a rule read reply, when its length byte stays inside the
// reply.
std::optional<std::span<const UINT8>> VraskRuleData(std::span<const UINT8> reply);
// The data of a file read reply, when its length stays inside the reply.
std::optional<std::span<const UINT8>> VraskFileData(std::span<const UINT8> reply);

// The handle of the configuration-variable and keybox requests; closed
// between requests.
extern VOBI_CLIENT_HANDLE HciClient;

// ---- the three requests of this unit ---------------------------------------------
// The image-building tool's version "major.minor.hotfix.build" into a 4096-byte text.
UINT32 GetVukVersion(char* text);
UINT32 GetIntVersion(UINT32* build);
// Reads `size` bytes of the firmware file `name`; `reply` holds at least
// 4108 bytes and receives the whole reply (the data from offset 8).
// `received` (may be null) gets the reply's length once one is in, else 0:
// the caller learns whether the data it asked for arrived.
UINT32 GetFpfVobiCommand(const char* name, UINT32 size, UINT8* reply, UINT32* received);
UINT32 GetFpfVobiCommand(const char* name, UINT32 size, UINT8* reply);

// ---- result maps of the configuration-variable requests -------------------------
// 529 unless `reply` answers `group`/`command` with the response flag set.
UINT32 VraskCheckReply(std::span<const UINT8> reply, UINT8 group, UINT8 command);
UINT32 VraskFileReadResult(UINT8 result);
UINT32 VraskFileWriteResult(UINT8 result);
UINT32 VraskFileAttributesResult(UINT8 result);
// The commit's reply: 0 for results 0, 1 (setting *flag to 1) and 8 (after
// the warning line for 514); 516 for 10; 529 otherwise or without the
// response flag.
UINT32 VraskCommitResult(std::span<const UINT8> reply, UINT32* flag);

namespace vrask_client_testing {
// Closes the unit's handles.
void ResetState();
}  // namespace vrask_client_testing
