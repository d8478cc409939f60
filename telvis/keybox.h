// The keybox client: provisions a 144-byte keybox from a file the user names
// and tells whether one is provisioned. The keybox is a secret: its bytes go
// to the firmware and nowhere else (no output, no log), and every copy is
// wiped before its storage is given back. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/zelm_types.h"

// The 16-byte header of every request and reply, little-endian.
struct _KEYBOX_HEADER {
    UINT32 version;  // KEYBOX_INTERFACE_VERSION
    UINT32 command;  // a reply's carries KEYBOX_RESPONSE_FLAG
    UINT32 status;   // 0 in a request; the firmware's result in a reply
    UINT32 length;   // of the data that follows: 144 in a provisioning request, else 0
};
static_assert(sizeof(_KEYBOX_HEADER) == 16);
static_assert(offsetof(_KEYBOX_HEADER, length) == 12);

inline constexpr UINT32 KEYBOX_INTERFACE_VERSION = 0x00010000;
inline constexpr UINT32 KEYBOX_COMMAND_PROVISION = 0x000A000E;
inline constexpr UINT32 KEYBOX_COMMAND_QUERY = 0x000A000F;
inline constexpr UINT32 KEYBOX_RESPONSE_FLAG = 0x80000000;
inline constexpr UINT32 KEYBOX_TIMEOUT_MS = 10000;

// The keybox file: exactly 144 bytes, read as a 16-byte part and a 128-byte
// part into the request after its header.
inline constexpr size_t KEYBOX_FILE_SIZE = 144;
inline constexpr size_t KEYBOX_FILE_FIRST_PART = 16;
inline constexpr size_t KEYBOX_PROVISION_REQUEST_SIZE = sizeof(_KEYBOX_HEADER) + KEYBOX_FILE_SIZE;

// The firmware's provisioning results that have their own status.
inline constexpr UINT32 KEYBOX_FW_BAD_CRC = 0xF0004;
inline constexpr UINT32 KEYBOX_FW_BAD_MAGIC = 0xF000B;
inline constexpr UINT32 KEYBOX_FW_CEK_INVALID = 0xF0034;
inline constexpr UINT32 KEYBOX_FW_CEK_NOT_AVAILABLE = 0xF0035;
inline constexpr UINT32 KEYBOX_FW_AFTER_EOM = 0xF0036;
inline constexpr UINT32 KEYBOX_FW_UNKNOWN_ERROR = 0xF0037;

// Statuses of this unit (their texts are in the error table).
inline constexpr UINT32 KEYBOX_STATUS_OPEN_FAILED = 435;
inline constexpr UINT32 KEYBOX_STATUS_FILE_SIZE = 436;
inline constexpr UINT32 KEYBOX_STATUS_PROVISION_VERSION = 437;
inline constexpr UINT32 KEYBOX_STATUS_PROVISION_COMMAND = 438;
inline constexpr UINT32 KEYBOX_STATUS_PROVISION_LENGTH = 439;
inline constexpr UINT32 KEYBOX_STATUS_CEK_INVALID = 440;
inline constexpr UINT32 KEYBOX_STATUS_CEK_NOT_AVAILABLE = 441;
inline constexpr UINT32 KEYBOX_STATUS_AFTER_EOM = 442;
inline constexpr UINT32 KEYBOX_STATUS_UNKNOWN_ERROR = 443;
inline constexpr UINT32 KEYBOX_STATUS_BAD_CRC = 444;
inline constexpr UINT32 KEYBOX_STATUS_BAD_MAGIC = 445;
inline constexpr UINT32 KEYBOX_STATUS_PROVISION_STATUS = 446;
inline constexpr UINT32 KEYBOX_STATUS_QUERY_VERSION = 447;
inline constexpr UINT32 KEYBOX_STATUS_QUERY_COMMAND = 448;
inline constexpr UINT32 KEYBOX_STATUS_QUERY_LENGTH = 449;
inline constexpr UINT32 KEYBOX_STATUS_NOT_PROVISIONED = 450;
// The reply buffer could not be allocated.
inline constexpr UINT32 KEYBOX_STATUS_NO_MEMORY = 5;

// Sends the keybox in the file at `path`: 0 when the firmware accepted it;
// 2 without a path; 435 the file does not open; 436 it is not a regular
// file of exactly 144 bytes or reads short; 437 to 446 by the reply; 43 for
// a connection with maximum length 0; the transport's statuses.
UINT32 ProvisionKeybox(const char* path);

// 0 when a keybox is provisioned, 450 when none is, 447 to 449 by the reply,
// 43 for a connection with maximum length 0, the transport's statuses.
UINT32 IsKeyboxProvisioned();

// The getter: "Provisioned", "Not Provisioned" or "Unknown" into the 4096-byte
// value buffer; returns the formatting status.
UINT32 GetKeyboxProv(char* value);
