// Update images: their layouts, the parsing helpers the policy check, the
// partition selection and the version command share, the partition list
// entry those build, and the selection of what a full, partial or restore
// update sends.
//
// Every multi-byte field is little-endian. Every parser takes the image's
// length and reads nothing outside it: a structure that does not lie within
// the image is treated as absent at that place.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rendlet/linux_wrapper.h"

// ---- partition tags -----------------------------------------------------------
// Four ASCII characters read as a little-endian u32.
constexpr uint32_t PartitionTag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

inline constexpr uint32_t PARTITION_TAG_GOLX = PartitionTag("GOLX");  // main firmware
inline constexpr uint32_t PARTITION_TAG_WIRQ = PartitionTag("WIRQ");  // main firmware
inline constexpr uint32_t PARTITION_TAG_BYMT = PartitionTag("BYMT");
inline constexpr uint32_t PARTITION_TAG_PHUV = PartitionTag("PHUV");
inline constexpr uint32_t PARTITION_TAG_JUSK = PartitionTag("JUSK");
inline constexpr uint32_t PARTITION_TAG_ZOQC = PartitionTag("ZOQC");
inline constexpr uint32_t PARTITION_TAG_JARK = PartitionTag("JARK");  // appended update module

// ---- image types (DetermineImageType) -------------------------------------------
inline constexpr uint32_t IMAGE_TYPE_FULL = 0;
inline constexpr uint32_t IMAGE_TYPE_SINGLE_PARTITION = 1;
inline constexpr uint32_t IMAGE_TYPE_RESTORE_POINT = 2;
inline constexpr uint32_t IMAGE_TYPE_OTHER = 3;

// Internal results the callers turn into their own codes.
inline constexpr uint32_t PARSE_NO_VALID_PARTITION = 1;
inline constexpr uint32_t PARSE_NO_PARTITION_TABLE = 2;

// ---- layout -------------------------------------------------------------------
inline constexpr uint32_t DWQ_MARKER = PartitionTag("$DWQ");
inline constexpr uint32_t CPD_MARKER = PartitionTag("$CPD");
inline constexpr uint32_t MN2_MARKER = PartitionTag("$MN2");

inline constexpr uint32_t DWQ_HEADER_OFFSET = 0x10;
inline constexpr uint32_t DWQ_ENTRIES_OFFSET = 0x30;
inline constexpr uint32_t SINGLE_PARTITION_NAME_OFFSET = 12;  // the $CPD name of a file without a table

inline constexpr uint32_t CPD_HEADER_SIZE = 16;
inline constexpr uint32_t CPD_ENTRY_SIZE = 24;
inline constexpr uint32_t CPD_ENTRY_NAME_SIZE = 12;
inline constexpr uint32_t CPD_ENTRY_OFFSET_MASK = 0x1FFFFFF;

inline constexpr uint32_t MN2_HEADER_LENGTH_OFFSET = 4;
inline constexpr uint32_t MN2_SIZE_OFFSET = 24;
inline constexpr uint32_t MN2_MARKER_OFFSET = 28;
inline constexpr uint32_t MN2_VERSION_OFFSET = 36;
inline constexpr uint32_t MN2_MIN_SIZE_WORDS = 162;
inline constexpr uint32_t MN2_MAX_SIZE_WORDS = 2048;

inline constexpr uint32_t EXTENSION_HEADER_SIZE = 8;
inline constexpr uint32_t EXTENSION_TYPE_PARTITION_INFO = 3;
inline constexpr uint32_t EXTENSION_TYPE_SKU = 12;
// Fields of the partition-information record.
inline constexpr uint32_t EXT3_NAME_OFFSET = 8;
inline constexpr uint32_t EXT3_LENGTH_OFFSET = 12;
inline constexpr uint32_t EXT3_UPV_OFFSET = 52;
inline constexpr uint32_t EXT3_DATA_FORMAT_OFFSET = 56;
inline constexpr uint32_t EXT3_INSTANCE_OFFSET = 60;
inline constexpr uint32_t EXT3_MIN_LENGTH = 64;
// The SKU record's flag byte.
inline constexpr uint32_t EXT12_SKU_FLAG_OFFSET = 41;
inline constexpr uint8_t EXT12_SKU_FLAG = 0x04;

// ---- records ------------------------------------------------------------------
#pragma pack(push, 1)
struct _DWQ_HEADER {
    uint32_t marker;
    uint32_t count;
    uint8_t reserved[24];
};

struct _DWQ_ENTRY {
    uint32_t tag;
    uint8_t reserved0[4];
    uint32_t offset;
    uint32_t length;
    uint8_t reserved1[16];
};
#pragma pack(pop)
static_assert(sizeof(_DWQ_HEADER) == 32 && sizeof(_DWQ_ENTRY) == 32);

// The run's copy of the first partition table parsed.
struct _DWQ_TABLE {
    _DWQ_HEADER header;
    std::vector<_DWQ_ENTRY> entries;  // header.count of them
};

// Null until the first successful ParsingImageForDWQ; then kept for the run.
extern const _DWQ_TABLE* g_dwqt;

// One entry of a selection list.
struct _PARTITION_ITEM {
    uint32_t tag;
    uint32_t upv;       // partition version word (1 for GOLX and WIRQ)
    uint32_t instance;  // instance identifier (1 for GOLX and WIRQ)
    uint32_t offset;    // in the image file
    uint32_t length;    // bytes to send
    uint32_t order;     // place in the send buffer from 1; 0 not yet placed
};
static_assert(sizeof(_PARTITION_ITEM) == 24);
using PARTITION_ITEM = _PARTITION_ITEM;

// ---- functions ----------------------------------------------------------------
// Reads the whole file into a new buffer (malloc) one byte longer than the
// file, that byte zero; the caller frees it with FreeMemory. 8714 open or
// seek failure, 8771 a position beyond what a length holds, 8710, 8762.
uint32_t CopyFileToBuffer(const char* path, uint8_t** buffer, uint32_t* length);

// 0 full, 1 single partition, 2 restore point, 3 anything else. 8806 null.
uint32_t DetermineImageType(const uint8_t* image, uint32_t length, uint32_t* type);

// Raises *end to the end of the table's area (largest offset + length,
// saturated at UINT32_MAX). The first call of the run copies the table into
// g_dwqt; later calls answer from that copy. 2 when there is no copy yet and
// the image holds no table; 8806 null; 8710.
uint32_t ParsingImageForDWQ(const uint8_t* image, uint32_t imageLength, uint32_t* end);

// The first record of `type` in an extension area, or null. The walk stops at
// a record shorter than 8 bytes or one that passes the end of the area.
const uint8_t* FindExtension(const uint8_t* records, uint32_t length, uint32_t type);

// The partition-information record of the partition whose $CPD is at
// `offset`. 1 when no valid partition lies there; 8714 null image.
uint32_t GetUpvAndInstanceID(const uint8_t* image, uint32_t imageLength, uint32_t offset, uint32_t* name, uint32_t* upv,
                             uint32_t* instance, uint32_t* length);

// Walks consecutive partitions from `start`. Replace mode (`replace` non-zero)
// overwrites the first item tagged `tag` whose UPV equals the partition's;
// append mode writes items[*count] (room for one more item is the caller's)
// and increments *count. 8707 where no valid partition lies (a partition of
// length 0 included); 8714 null image.
uint32_t LoadUpvAndInstanceID(const uint8_t* image, uint32_t imageLength, uint32_t start, uint32_t tag,
                              uint32_t instance, uint32_t upv, _PARTITION_ITEM* items, uint32_t* count, uint32_t* found,
                              int replace);

// Copies the items into *sendBuffer ordered by their order field. 8741 an
// order position without an item; 8771 an item outside the image; 8714 null
// image; 8806 null send buffer or items. `imageType` is not used.
uint32_t ExtractPartitionsToBuffer(const uint8_t* image, uint32_t imageLength, uint8_t** sendBuffer, uint32_t size,
                                   const _PARTITION_ITEM* items, uint32_t count, uint32_t imageType);

// The number of distinct (tag, instance) pairs; 0 without working memory.
uint32_t _countNonDuplicates(const _PARTITION_ITEM* items, uint32_t count);

// *result 1 for a restore-point image, else 0.
uint32_t IsRestorePointImage(const char* path, uint32_t* result);

// The image version of the file at `path`, or without a path the running
// firmware's version.
uint32_t GetFwVersion(const char* path, uint16_t* major, uint16_t* minor, uint16_t* hotfix, uint16_t* build);

// Walks the partitions of a buffer from its start (BufferPartitionOffsets);
// shows nothing.
void DisplayBufferContent(uint8_t** buffer, uint32_t length);

// Where that walk finds partitions: from offset 0, each at the previous
// one's type-3 partition length, up to the first place that holds no valid
// partition or a length that would not move the walk on.
std::vector<uint32_t> BufferPartitionOffsets(std::span<const uint8_t> buffer);

// Frees a buffer of CopyFileToBuffer; null is ignored.
void FreeMemory(void* pointer);

// Where the manifest of the partition whose $CPD is at a given offset lies,
// checked as GetUpvAndInstanceID checks it; all offsets are in the image.
struct _MANIFEST_AREA {
    uint32_t manifest;
    uint32_t extensions;
    uint32_t extensionsLength;
};
// 1 when no valid manifest lies there; 8714 null image; 8806 null output.
uint32_t GetManifestArea(const uint8_t* image, uint32_t imageLength, uint32_t offset, _MANIFEST_AREA* area);

// ---- partition selection ----------------------------------------------------------
// Each builds the list of partitions an update sends, assembles them in
// their order and hands them to Update. The file entry points load the
// image, run the buffer function and leave the result in g_fwuError. The
// password, OEM identifier (16 bytes or null), flags and callback go to
// Update unchanged; `reserved` goes to offset 50 of START. The reset flags
// marked unused are taken for the interface only.

// Full update: the two main partitions, one partition per updatable entry of
// the firmware (in the firmware's order) and the appended "JARK" partition.
uint32_t RendleFull(const char* path, const char* password, uint32_t resetFlag, uint32_t reserved, const uint8_t* oemId,
                    uint32_t flags, FWU_SEND_STATUS_CALLBACK callback);
uint32_t RendleFullBuffer(const uint8_t* image, uint32_t length, const char* password, uint32_t resetFlag,
                          uint32_t reserved, const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback);
uint32_t _RendleFullImage(const uint8_t* image, uint32_t length, const char* password, uint32_t reserved,
                          const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback);

// Partial update of partition `tag` as the firmware expects it (its last
// entry with the tag). *upv (may be null) receives the expected UPV.
uint32_t RendlePartial(const char* path, uint32_t tag, uint32_t resetFlag, uint32_t* upv, const char* password,
                       uint32_t reserved, const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback);
uint32_t RendlePartialBuffer(const uint8_t* image, uint32_t length, uint32_t tag, uint32_t resetFlag, uint32_t* upv,
                             const char* password, uint32_t reserved, const uint8_t* oemId, uint32_t flags,
                             FWU_SEND_STATUS_CALLBACK callback);
uint32_t _RendlePartialBuffer(const uint8_t* image, uint32_t length, uint32_t tag, uint32_t* upv, const char* password,
                              uint32_t reserved, const uint8_t* oemId, uint32_t flags,
                              FWU_SEND_STATUS_CALLBACK callback);

// Partial update of partition `tag` with the given instance identifier;
// no password and no OEM identifier. A set reset flag makes START ask for
// the reset (g_ignore). `out` is not written.
uint32_t RendlePartialWithInstanceId(const char* path, uint32_t tag, uint32_t instance, uint32_t resetFlag,
                                     uint32_t* out, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback);
uint32_t RendlePartialWithInstanceIdBuffer(const uint8_t* image, uint32_t length, uint32_t tag, uint32_t instance,
                                           uint32_t resetFlag, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback);

// Restore of a restore-point image: the whole file is sent.
uint32_t RendleRestore(const char* path, const char* password, uint32_t resetFlag, uint32_t reserved,
                       const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback);
uint32_t RendleRestoreBuffer(const uint8_t* image, uint32_t length, const char* password, uint32_t reserved,
                             const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback);

namespace rendlelib_testing {
// Forgets the partition table copy, as at the start of a run.
void ResetPartitionTableCache();
}  // namespace rendlelib_testing
