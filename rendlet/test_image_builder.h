// Tests only: update images built byte by byte, well-formed or broken on
// purpose. The layout is written out here independently of the parser's
// constants, so that a wrong constant there shows up as a failing test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace test_image {

using Bytes = std::vector<uint8_t>;

// A four-character tag as the image stores it (little-endian u32).
uint32_t Tag(const char (&text)[5]);

// Little-endian fields, the image grown to hold them where it is shorter.
void PutU16(Bytes& bytes, size_t offset, uint16_t value);
void PutU32(Bytes& bytes, size_t offset, uint32_t value);

// One extension record of a manifest.
struct ExtensionRecord {
    uint32_t type = 0;
    Bytes data;                      // after the 8-byte record header
    std::optional<uint32_t> length;  // the length field; default 8 + data.size()
};

// One partition: its $CPD directory, $MN2 manifest and extension records.
struct PartitionContent {
    uint32_t name = 0;                         // $CPD name and partition-information name
    std::optional<std::string> manifestEntry;  // directory name; default "<name>.man", "" none
    std::vector<std::string> entriesBefore;    // other directory entries ahead of the manifest's
    std::array<uint16_t, 4> version{1, 2, 3, 4};
    uint32_t upv = 0x00010000;
    uint32_t instance = 0;
    uint32_t dataFormat = 0;
    bool partitionInfo = true;                   // write the type-3 record
    std::optional<uint32_t> partitionLength;     // its length field; default the partition's bytes
    uint32_t partitionInfoRecordLength = 64;     // the type-3 record's own length field
    std::optional<bool> skuFlag;                 // write a type-12 record with this flag
    std::vector<ExtensionRecord> recordsBefore;  // ahead of the type-12 and type-3 records
    uint32_t manifestWords = 162;                // size field
    uint32_t headerWords = 32;                   // header length field
    uint32_t padding = 0;                        // bytes after the manifest
};

// A partition whose name, manifest entry and record name all say `tag`.
PartitionContent Partition(uint32_t tag, uint32_t instance = 0, uint32_t upv = 0x00010000);

struct PartitionLayout {
    uint32_t manifest;    // offset of the $MN2 manifest from the $CPD
    uint32_t extensions;  // offset of the extension area from the $CPD
    uint32_t size;        // bytes of the whole partition
};

Bytes BuildPartition(const PartitionContent& content, PartitionLayout* layout = nullptr);

// Partitions back to back, each where the previous one ends: a
// single-partition or restore-point file, or what follows a table's area.
Bytes BuildPartitions(std::span<const PartitionContent> contents, std::vector<uint32_t>* offsets = nullptr);

// Where the parts of a full image lie.
struct TableEntry {
    uint32_t tag;
    uint32_t offset;
    uint32_t length;
};
struct FullImage {
    Bytes bytes;
    std::vector<TableEntry> entries;        // as written in the table
    std::vector<uint32_t> unlistedOffsets;  // of the partitions after the table's area
    uint32_t tableEnd = 0;                  // end of the table's area
};

struct FullImageContent {
    std::vector<PartitionContent> listed;    // in the table, in this order
    std::vector<PartitionContent> unlisted;  // after the table's area (the appended "JARK")
    Bytes trailer;                           // raw bytes after everything else
};

FullImage BuildFullImage(const FullImageContent& content);

// Offset of table entry `index` in a full image, and of its fields.
constexpr size_t TableEntryOffset(size_t index) {
    return 0x30 + 32 * index;
}
constexpr size_t kEntryOffsetField = 8;
constexpr size_t kEntryLengthField = 12;

// The first `length` bytes of an image.
Bytes Truncated(const Bytes& bytes, size_t length);

bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace test_image
