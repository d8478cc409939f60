// The kernel client's message header and the requests of the update tool
// that use it. Multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/zelm_types.h"

inline constexpr UINT8 VRASK_RESPONSE_FLAG = 0x80;  // in the command byte of a reply
inline constexpr UINT8 VRASK_COMMAND_MASK = 0x7F;

#pragma pack(push, 1)
struct _VRASK_HEADER {
    UINT8 group;
    UINT8 command;  // bit 7 set in replies
    UINT8 reserved;
    UINT8 result;  // the firmware's result code, 0 success
};
#pragma pack(pop)
static_assert(sizeof(_VRASK_HEADER) == 4);
static_assert(offsetof(_VRASK_HEADER, result) == 3);
using VRASK_HEADER = _VRASK_HEADER;

// ---- partition versions (the update tool) ------------------------------------
inline constexpr UINT8 VRASK_GROUP_PARTITION = 0x05;
inline constexpr UINT8 VRASK_COMMAND_PARTITION_VERSION = 0x05;
inline constexpr UINT32 VRASK_PARTITION_VERSION_MIN_LENGTH = 200;  // maximum message length needed

#pragma pack(push, 1)
struct _VRASK_PARTITION_VERSION_ENTRY {
    UINT32 tag;
    UINT8 reserved0[4];
    UINT16 major;
    UINT16 minor;
    UINT16 hotfix;
    UINT16 build;
    UINT8 reserved1[32];
};

// The reply's fixed part; `count` entries follow, as many as the reply holds.
struct _VRASK_PARTITION_VERSION_REPLY_HEADER {
    _VRASK_HEADER header;
    UINT32 count;
};
#pragma pack(pop)
static_assert(sizeof(_VRASK_PARTITION_VERSION_ENTRY) == 48);
static_assert(offsetof(_VRASK_PARTITION_VERSION_ENTRY, major) == 8);
static_assert(offsetof(_VRASK_PARTITION_VERSION_ENTRY, build) == 14);
static_assert(sizeof(_VRASK_PARTITION_VERSION_REPLY_HEADER) == 8);
