// The update client's messages: the common header, the message types and the
// layouts that both programs read. Every multi-byte field is little-endian;
// requests are built zero-filled, so a field not named here is 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/zelm_types.h"

// ---- message types (a reply's type is its request's plus 1) -----------------
inline constexpr UINT32 FWU_GET_VERSION = 0;
// Type 0 is the version request itself, so a zero-filled buffer already carries the request's type
// and never this reply's.
inline constexpr UINT32 FWU_GET_VERSION_REPLY = 1;
inline constexpr UINT32 FWU_START = 2;
inline constexpr UINT32 FWU_START_REPLY = 3;
inline constexpr UINT32 FWU_DATA = 4;
inline constexpr UINT32 FWU_DATA_REPLY = 5;
inline constexpr UINT32 FWU_END = 6;
// By the plus-one rule an END is answered with type 7, in the layout of _FWU_END_REPLY.
inline constexpr UINT32 FWU_GET_INFO = 8;
inline constexpr UINT32 FWU_GET_INFO_REPLY = 9;
inline constexpr UINT32 FWU_GET_FEATURE_STATE = 10;
inline constexpr UINT32 FWU_GET_FEATURE_STATE_REPLY = 11;
inline constexpr UINT32 FWU_GET_FEATURE_CAPABILITY = 12;
inline constexpr UINT32 FWU_GET_FEATURE_CAPABILITY_REPLY = 13;
inline constexpr UINT32 FWU_GET_PLATFORM_TYPE = 14;
inline constexpr UINT32 FWU_GET_PLATFORM_TYPE_REPLY = 15;
inline constexpr UINT32 FWU_VERIFY_OEM_ID = 16;
inline constexpr UINT32 FWU_VERIFY_OEM_ID_REPLY = 17;
inline constexpr UINT32 FWU_GET_OEM_ID = 18;
inline constexpr UINT32 FWU_GET_OEM_ID_REPLY = 19;
// These numbers are part of the messages themselves, so the gaps before 24 and before 36 have to
// stay: renumbering would change what is sent.
inline constexpr UINT32 FWU_GET_RESTORE_POINT_SIZE = 24;
inline constexpr UINT32 FWU_GET_RESTORE_POINT_SIZE_REPLY = 25;
inline constexpr UINT32 FWU_GET_IPU_ATTRIBUTES = 26;
inline constexpr UINT32 FWU_GET_IPU_ATTRIBUTES_REPLY = 27;
inline constexpr UINT32 FWU_GET_UPDATE_INFO_STATUS = 28;
inline constexpr UINT32 FWU_GET_UPDATE_INFO_STATUS_REPLY = 29;
inline constexpr UINT32 FWU_GET_SECURITY_INFO = 30;
inline constexpr UINT32 FWU_GET_SECURITY_INFO_REPLY = 31;
inline constexpr UINT32 FWU_GET_RESTORE_POINT_DATA = 36;
inline constexpr UINT32 FWU_GET_RESTORE_POINT_DATA_REPLY = 37;

// ---- lengths ------------------------------------------------------------------
inline constexpr UINT32 FWU_HEADER_LENGTH = 4;        // a request without a body
// Each reply layout below opens with these two fields, so the first 8 bytes are enough to judge
// type and status before the rest is interpreted.
inline constexpr UINT32 FWU_REPLY_HEADER_LENGTH = 8;  // type and status
inline constexpr UINT32 FWU_START_LENGTH = 90;
inline constexpr UINT32 FWU_START_REPLY_LENGTH = 24;
inline constexpr UINT32 FWU_DATA_HEADER_LENGTH = 12;  // a DATA message is this plus its chunk
// The chunk starts one byte before FWU_DATA_HEADER_LENGTH, so a message runs one byte past its
// chunk. A 100-byte chunk fills offsets 11 to 110 of a 112-byte message, and the byte at 111 stays
// 0.
inline constexpr UINT32 FWU_DATA_CHUNK_OFFSET = 11;
inline constexpr UINT32 FWU_DATA_REPLY_LENGTH = 8;
inline constexpr UINT32 FWU_END_REPLY_LENGTH = 28;
inline constexpr UINT32 FWU_VERSION_REPLY_LENGTH = 56;
inline constexpr UINT32 FWU_PLATFORM_TYPE_REPLY_LENGTH = 12;
inline constexpr UINT32 FWU_VERIFY_OEM_ID_LENGTH = 20;
// There is room for the type and status alone, so the outcome of the check has to be read from the
// status.
inline constexpr UINT32 FWU_VERIFY_OEM_ID_REPLY_LENGTH = 8;
inline constexpr UINT32 FWU_OEM_ID_REPLY_LENGTH = 24;  // the identifier ends here
inline constexpr UINT32 FWU_RESTORE_POINT_SIZE_REPLY_LENGTH = 12;
inline constexpr UINT32 FWU_RESTORE_POINT_DATA_HEADER_LENGTH = 16;  // the piece follows
inline constexpr UINT32 FWU_IPU_ATTRIBUTES_LENGTH = 8;
inline constexpr UINT32 FWU_IPU_ATTRIBUTES_REPLY_LENGTH = 232;
inline constexpr UINT32 FWU_UPDATE_INFO_STATUS_LENGTH = 24;
inline constexpr UINT32 FWU_UPDATE_INFO_STATUS_REPLY_LENGTH = 28;

inline constexpr UINT32 FWU_PASSWORD_MAX_LENGTH = 32;
inline constexpr UINT32 FWU_OEM_ID_LENGTH = 16;
inline constexpr UINT32 FWU_IPU_MAX_PARTITIONS = 4;
// 0x800000 bytes are 8 MiB.
inline constexpr UINT32 FWU_RESTORE_POINT_MAX_SIZE = 0x800000;

// START flags word.
inline constexpr UINT32 FWU_START_FLAG_RESTORE_POINT = 0x1;

// Local-update interfaces (version reply offset 44).
inline constexpr UINT16 FWU_INTERFACES_DISABLED = 0;
inline constexpr UINT16 FWU_INTERFACES_ENABLED = 1;
// A third state, not a flag bit: a plain test for nonzero would treat this value the same as
// FWU_INTERFACES_ENABLED.
inline constexpr UINT16 FWU_INTERFACES_PASSWORD = 2;

// Firmware statuses of single replies.
inline constexpr UINT32 FWU_STATUS_OEM_ID_MISMATCH = 534;
inline constexpr UINT32 FWU_STATUS_OEM_ID_NOT_SUPPORTED = 129;

// ---- layouts ------------------------------------------------------------------
#pragma pack(push, 1)

// A firmware version: major, minor, hotfix, build.
struct _FWU_VERSION {
    UINT16 major;
    UINT16 minor;
    UINT16 hotfix;
    UINT16 build;
};

struct _FWU_REPLY_HEADER {
    UINT32 type;
    UINT32 status;
};

// The reserved arrays hold the named fields at their offsets: lastUpdateStatus ends at 24, so 4
// bytes bring version to 28; version ends at 36, so 8 more bring localUpdateInterfaces to 44.
struct _FWU_GET_VERSION_REPLY {
    UINT32 type;
    UINT32 status;
    UINT32 sku;
    UINT32 hwSku;
    UINT32 vendorId;
    UINT32 lastUpdateStatus;
    UINT8 reserved0[4];
    _FWU_VERSION version;
    UINT8 reserved1[8];
    UINT16 localUpdateInterfaces;
    UINT8 reserved2[2];
    UINT32 dataFormatVersion;
    UINT32 lastResetType;
};

// The two lengths are counted apart. For 0x1000 bytes of partition data followed by a 0x200-byte
// module, length is 0x1000 and jarkLength is 0x200, not a total in either field.
struct _FWU_START_MSG {
    UINT32 type;
    UINT32 length;      // partition data, without the appended update module
    UINT32 jarkLength;  // the appended update module (full update only)
    UINT8 partial;
    UINT8 passwordLength;
    // A password of the full 32 bytes leaves no room for a terminating zero, so passwordLength,
    // not a terminator, marks its end.
    UINT8 password[FWU_PASSWORD_MAX_LENGTH];
    UINT32 partitionTag;
    UINT32 reserved;
    UINT32 flags;
    UINT8 oemId[FWU_OEM_ID_LENGTH];
    UINT32 ignore;
    UINT8 reserved1[12];
};

struct _FWU_END_REPLY {
    UINT32 type;
    UINT32 status;
    UINT32 resetType;
    UINT8 reserved[16];
};

struct _FWU_PLATFORM_TYPE_REPLY {
    UINT32 type;
    UINT32 status;
    UINT8 platformType[4];
};

// The identifier travels here as 16 plain bytes, the same width as the split fields of
// _FWU_OEM_ID_REPLY: 4 + 2 + 2 + 8.
struct _FWU_VERIFY_OEM_ID_MSG {
    UINT32 type;
    UINT8 oemId[FWU_OEM_ID_LENGTH];
};

struct _FWU_OEM_ID_REPLY {
    UINT32 type;
    UINT32 status;
    // The first three parts are little-endian numbers, while data4 is a run of bytes in storage
    // order. A data1 of 0x12345678 is stored as 78 56 34 12, so printing the identifier needs the
    // numbers and the bytes handled differently.
    UINT32 data1;
    UINT16 data2;
    UINT16 data3;
    UINT8 data4[8];
};

struct _FWU_RESTORE_POINT_SIZE_REPLY {
    UINT32 type;
    UINT32 status;
    UINT32 size;
};

// A piece at offset 0x1000 with length 0x800 covers the image up to 0x1800. Both fields are 32
// bits wide and their sum can wrap, so a bounds check has to compare length with the room left
// after offset.
struct _FWU_RESTORE_POINT_DATA_REPLY {
    UINT32 type;
    UINT32 status;
    UINT32 offset;  // where the piece lies in the image
    UINT32 length;  // the piece follows this header
};

struct _FWU_IPU_ATTRIBUTES_MSG {
    UINT32 type;
    UINT32 extended;
};

// One partition that can be updated by itself.
struct _FWU_IPU_PARTITION_ENTRY {
    UINT32 tag;
    UINT8 reserved0[4];
    _FWU_VERSION version;
    // The installed and expected pairs have the same types, so swapping them would keep the entry
    // at 48 bytes; the offset assertions below are what catch such a change.
    UINT32 installedInstance;
    UINT32 installedUpv;
    UINT32 expectedInstance;
    UINT32 expectedUpv;
    UINT8 reserved1[16];
};

// The part of the attribute reply that the update tool keeps.
struct _FWU_IPU_PARTITION_ATTRIBUTES {
    // The fields before entries take 24 bytes and the four entries 4 * 48 = 192, which gives 216.
    // The array has a fixed size, so count has to be checked against FWU_IPU_MAX_PARTITIONS before
    // it bounds a loop.
    UINT32 type;
    UINT32 status;
    UINT8 reserved0[8];
    UINT32 reserved1;
    UINT32 count;  // at most FWU_IPU_MAX_PARTITIONS
    _FWU_IPU_PARTITION_ENTRY entries[FWU_IPU_MAX_PARTITIONS];
};

// The kept part comes first, so it can be taken from the front of the reply; the 16 bytes after it
// bring 216 to the 232 of FWU_IPU_ATTRIBUTES_REPLY_LENGTH.
struct _FWU_IPU_ATTRIBUTES_REPLY {
    _FWU_IPU_PARTITION_ATTRIBUTES attributes;
    UINT8 reserved[16];
};

struct _FWU_UPDATE_INFO_STATUS_REPLY {
    UINT32 type;
    UINT32 status;
    UINT8 info[4];
    UINT8 reserved[16];
};

#pragma pack(pop)

// These assertions tie the structures to the lengths and offsets of the messages, so an inserted,
// resized or reordered field stops the build instead of shifting what is sent or read.
static_assert(sizeof(_FWU_VERSION) == 8);
static_assert(sizeof(_FWU_GET_VERSION_REPLY) == FWU_VERSION_REPLY_LENGTH);
static_assert(offsetof(_FWU_GET_VERSION_REPLY, sku) == 8);
static_assert(offsetof(_FWU_GET_VERSION_REPLY, hwSku) == 12);
static_assert(offsetof(_FWU_GET_VERSION_REPLY, vendorId) == 16);
static_assert(offsetof(_FWU_GET_VERSION_REPLY, lastUpdateStatus) == 20);
static_assert(offsetof(_FWU_GET_VERSION_REPLY, version) == 28);
static_assert(offsetof(_FWU_GET_VERSION_REPLY, localUpdateInterfaces) == 44);
static_assert(offsetof(_FWU_GET_VERSION_REPLY, dataFormatVersion) == 48);
static_assert(offsetof(_FWU_GET_VERSION_REPLY, lastResetType) == 52);

static_assert(sizeof(_FWU_START_MSG) == FWU_START_LENGTH);
static_assert(offsetof(_FWU_START_MSG, jarkLength) == 8);
static_assert(offsetof(_FWU_START_MSG, partial) == 12);
static_assert(offsetof(_FWU_START_MSG, passwordLength) == 13);
static_assert(offsetof(_FWU_START_MSG, password) == 14);
// The password ends at 14 + 32 = 46, which is not a multiple of 4. Without the packing the
// compiler would move this field to 48 and the message would grow from 90 to 92 bytes. A plain
// UINT32 pointer to it would be misaligned.
static_assert(offsetof(_FWU_START_MSG, partitionTag) == 46);
static_assert(offsetof(_FWU_START_MSG, reserved) == 50);
static_assert(offsetof(_FWU_START_MSG, flags) == 54);
static_assert(offsetof(_FWU_START_MSG, oemId) == 58);
static_assert(offsetof(_FWU_START_MSG, ignore) == 74);

static_assert(sizeof(_FWU_END_REPLY) == FWU_END_REPLY_LENGTH);
static_assert(offsetof(_FWU_END_REPLY, resetType) == 8);
static_assert(sizeof(_FWU_PLATFORM_TYPE_REPLY) == FWU_PLATFORM_TYPE_REPLY_LENGTH);
static_assert(sizeof(_FWU_VERIFY_OEM_ID_MSG) == FWU_VERIFY_OEM_ID_LENGTH);
static_assert(sizeof(_FWU_OEM_ID_REPLY) == FWU_OEM_ID_REPLY_LENGTH);
static_assert(offsetof(_FWU_OEM_ID_REPLY, data2) == 12 && offsetof(_FWU_OEM_ID_REPLY, data4) == 16);
static_assert(sizeof(_FWU_RESTORE_POINT_SIZE_REPLY) == FWU_RESTORE_POINT_SIZE_REPLY_LENGTH);
static_assert(sizeof(_FWU_RESTORE_POINT_DATA_REPLY) == FWU_RESTORE_POINT_DATA_HEADER_LENGTH);
static_assert(sizeof(_FWU_IPU_ATTRIBUTES_MSG) == FWU_IPU_ATTRIBUTES_LENGTH);

static_assert(sizeof(_FWU_IPU_PARTITION_ENTRY) == 48);
static_assert(offsetof(_FWU_IPU_PARTITION_ENTRY, version) == 8);
static_assert(offsetof(_FWU_IPU_PARTITION_ENTRY, installedInstance) == 16);
static_assert(offsetof(_FWU_IPU_PARTITION_ENTRY, installedUpv) == 20);
static_assert(offsetof(_FWU_IPU_PARTITION_ENTRY, expectedInstance) == 24);
static_assert(offsetof(_FWU_IPU_PARTITION_ENTRY, expectedUpv) == 28);
static_assert(sizeof(_FWU_IPU_PARTITION_ATTRIBUTES) == 216);
static_assert(offsetof(_FWU_IPU_PARTITION_ATTRIBUTES, count) == 20);
static_assert(offsetof(_FWU_IPU_PARTITION_ATTRIBUTES, entries) == 24);
static_assert(sizeof(_FWU_IPU_ATTRIBUTES_REPLY) == FWU_IPU_ATTRIBUTES_REPLY_LENGTH);

static_assert(sizeof(_FWU_UPDATE_INFO_STATUS_REPLY) == FWU_UPDATE_INFO_STATUS_REPLY_LENGTH);
static_assert(offsetof(_FWU_UPDATE_INFO_STATUS_REPLY, info) == 8);

using FWU_VERSION = _FWU_VERSION;
using FWU_IPU_PARTITION_ENTRY = _FWU_IPU_PARTITION_ENTRY;
using FWU_IPU_PARTITION_ATTRIBUTES = _FWU_IPU_PARTITION_ATTRIBUTES;
