/*
 * Builds update images in memory for tests, from the bottom up: records go into a partition, and
 * partitions go into a back-to-back run or a full image with a table. BuildPartition does the
 * layout work, while BuildPartitions and BuildFullImage call it, decide where its bytes land and
 * report those offsets. Numeric fields go through PutU16 and PutU32, which grow the buffer; names
 * go through PutName, which needs the room to exist already. Several length fields can be set
 * apart from the real sizes, so an image may contradict itself.
 */
#include "rendlet/test_image_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "common/little_endian.h"

namespace test_image {

namespace {

// Works by integer division, so any nonzero alignment will do, not just a power of two: 40 aligned
// to 16 gives 55 / 16 * 16 = 48, and 48 stays 48.
size_t AlignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The inverse of Tag: the lowest byte becomes the first character.
std::string TagText(uint32_t tag) {
    std::string text(4, '\0');
    for (size_t i = 0; i < 4; ++i) text[i] = static_cast<char>(tag >> (8 * i) & 0xFF);
    return text;
}

// Does not grow the buffer, so the bytes written must already lie inside it. A longer name is cut
// at the width without a terminator; a shorter one leaves the bytes behind it untouched.
void PutName(Bytes& bytes, size_t offset, const std::string& name, size_t width) {
    std::memcpy(bytes.data() + offset, name.data(), std::min(name.size(), width));
}

// The length field is not checked against the data, so a record can claim more or fewer bytes than
// it has.
Bytes Record(uint32_t type, uint32_t length, const Bytes& data) {
    Bytes record(8 + data.size());
    PutU32(record, 0, type);
    PutU32(record, 4, length);
    std::copy(data.begin(), data.end(), record.begin() + 8);
    return record;
}

}  // namespace

uint32_t Tag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

void PutU16(Bytes& bytes, size_t offset, uint16_t value) {
    // Growing fills the gap before the field with zeros.
    if (bytes.size() < offset + 2) bytes.resize(offset + 2);
    le::Write16(bytes, offset, value);
}

void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    le::Write32(bytes, offset, value);
}

PartitionContent Partition(uint32_t tag, uint32_t instance, uint32_t upv) {
    PartitionContent content;
    content.name = tag;
    content.instance = instance;
    content.upv = upv;
    return content;
}

Bytes BuildPartition(const PartitionContent& content, PartitionLayout* layout) {
    std::vector<std::string> entries = content.entriesBefore;
    const std::string manifestName = content.manifestEntry.value_or(TagText(content.name) + ".man");
    // An empty name leaves the manifest out of the directory, but the manifest itself is still
    // laid out below.
    if (!manifestName.empty()) entries.push_back(manifestName);

    // The directory is a 16-byte header and 24 bytes per entry: one entry ends at 40, so the
    // manifest starts at 48.
    const size_t manifest = AlignUp(16 + 24 * entries.size(), 16);

    // Records: the caller's, then the SKU record, then the partition information.
    Bytes records;
    for (const ExtensionRecord& r : content.recordsBefore) {
        const Bytes bytes = Record(r.type, r.length.value_or(static_cast<uint32_t>(8 + r.data.size())), r.data);
        records.insert(records.end(), bytes.begin(), bytes.end());
    }
    if (content.skuFlag) {
        Bytes data(40);  // the flag byte lies at 41 of the record
        data[41 - 8] = *content.skuFlag ? 0x04 : 0x00;
        const Bytes bytes = Record(12, 48, data);
        records.insert(records.end(), bytes.begin(), bytes.end());
    }
    // Kept relative to the first record. The fields of this record are filled in last, because its
    // default length is the size of the whole partition, not yet known here.
    const size_t partitionInfoAt = records.size();
    if (content.partitionInfo) {
        const Bytes bytes = Record(3, content.partitionInfoRecordLength, Bytes(56));
        records.insert(records.end(), bytes.begin(), bytes.end());
    }

    // With one directory entry and the default 32 header words, the records start at 48 + 128 =
    // 176.
    const size_t extensions = manifest + static_cast<size_t>(content.headerWords) * 4;
    // The buffer must hold the claimed manifest size, the records really written and the fixed
    // fields, whose version ends at 36 + 4 * 2 = 44. A manifestWords that is too small thus gives
    // a wrong size field, not a write past the end.
    const size_t manifestEnd = std::max(
        {manifest + static_cast<size_t>(content.manifestWords) * 4, extensions + records.size(), manifest + 44});
    const size_t size = manifestEnd + content.padding;

    Bytes bytes(size);
    PutName(bytes, 0, "$CPD", 4);
    PutU32(bytes, 4, static_cast<uint32_t>(entries.size()));
    PutU32(bytes, 12, content.name);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t entry = 16 + 24 * i;
        PutName(bytes, entry, entries[i], 12);
        // Only the manifest entry (the last) points at anything.
        if (i + 1 == entries.size() && !manifestName.empty())
            PutU32(bytes, entry + 12, static_cast<uint32_t>(manifest));
    }
    PutU32(bytes, manifest + 4, content.headerWords);
    PutU32(bytes, manifest + 24, content.manifestWords);
    PutName(bytes, manifest + 28, "$MN2", 4);
    for (size_t i = 0; i < 4; ++i) PutU16(bytes, manifest + 36 + 2 * i, content.version[i]);
    // Copied after the manifest's fields, so records placed by a headerWords below 11 overwrite
    // some of them.
    std::copy(records.begin(), records.end(), bytes.begin() + static_cast<ptrdiff_t>(extensions));
    if (content.partitionInfo) {
        const size_t info = extensions + partitionInfoAt;
        PutU32(bytes, info + 8, content.name);
        // The default counts the padding too.
        PutU32(bytes, info + 12, content.partitionLength.value_or(static_cast<uint32_t>(size)));
        PutU32(bytes, info + 52, content.upv);
        PutU32(bytes, info + 56, content.dataFormat);
        PutU32(bytes, info + 60, content.instance);
    }
    if (layout != nullptr) {
        *layout = PartitionLayout{.manifest = static_cast<uint32_t>(manifest),
                                  .extensions = static_cast<uint32_t>(extensions),
                                  .size = static_cast<uint32_t>(size)};
    }
    return bytes;
}

Bytes BuildPartitions(std::span<const PartitionContent> contents, std::vector<uint32_t>* offsets) {
    Bytes bytes;
    for (const PartitionContent& content : contents) {
        // Taken before the append, when the size is still the start of this partition.
        if (offsets != nullptr) offsets->push_back(static_cast<uint32_t>(bytes.size()));
        const Bytes partition = BuildPartition(content);
        bytes.insert(bytes.end(), partition.begin(), partition.end());
    }
    return bytes;
}

FullImage BuildFullImage(const FullImageContent& content) {
    FullImage image;
    const size_t count = content.listed.size();
    // Makes room for the table first, so that its entries can be filled in as partitions are
    // appended behind it. Two entries end at 0x30 + 64 = 0x70.
    image.bytes.resize(TableEntryOffset(count));
    PutName(image.bytes, 0x10, "$DWQ", 4);
    PutU32(image.bytes, 0x14, static_cast<uint32_t>(count));

    for (size_t i = 0; i < count; ++i) {
        // Listed partitions start at multiples of 16; unlisted ones follow without alignment.
        image.bytes.resize(AlignUp(image.bytes.size(), 16));
        const Bytes partition = BuildPartition(content.listed[i]);
        const TableEntry entry{.tag = content.listed[i].name,
                               .offset = static_cast<uint32_t>(image.bytes.size()),
                               .length = static_cast<uint32_t>(partition.size())};
        image.bytes.insert(image.bytes.end(), partition.begin(), partition.end());
        PutU32(image.bytes, TableEntryOffset(i), entry.tag);
        PutU32(image.bytes, TableEntryOffset(i) + kEntryOffsetField, entry.offset);
        PutU32(image.bytes, TableEntryOffset(i) + kEntryLengthField, entry.length);
        image.entries.push_back(entry);
        // Stays 0 with an empty table; unlisted partitions then start at 0x30.
        image.tableEnd = std::max(image.tableEnd, entry.offset + entry.length);
    }
    // The walk after the table starts right where its area ends.
    image.bytes.resize(std::max<size_t>(image.bytes.size(), image.tableEnd));
    for (const PartitionContent& partition : content.unlisted) {
        image.unlistedOffsets.push_back(static_cast<uint32_t>(image.bytes.size()));
        const Bytes bytes = BuildPartition(partition);
        image.bytes.insert(image.bytes.end(), bytes.begin(), bytes.end());
    }
    image.bytes.insert(image.bytes.end(), content.trailer.begin(), content.trailer.end());
    return image;
}

// A length beyond the end gives the whole image.
Bytes Truncated(const Bytes& bytes, size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(length, bytes.size())));
}

bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the state is tested lets a failed flush count as a failure too.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace test_image
