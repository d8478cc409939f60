/*
 * Reads a firmware image, works out which partitions it carries and hands the chosen ones to
 * Update. A file goes through CopyFileToBuffer, DetermineImageType classifies the bytes, a
 * selection step builds a list of _PARTITION_ITEM from the table or from a walk over consecutive
 * partitions, and SendItems joins the listed bytes into one buffer. A restore point skips the list
 * and is sent as it stands. The first table parsed is cached in s_dwqt and read through g_dwqt, so
 * ParsingImageForDWQ has to succeed before g_dwqt is used. Failures come back as status codes, and
 * g_fwuError keeps the last one recorded.
 */
#include "rendlet/rendlelib.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "common/fileio.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "rendlet/common.h"
#include "rendlet/linux_wrapper.h"

// Points into s_dwqt, which owns the table. It is null until ParsingImageForDWQ has succeeded
// once, and the loops over g_dwqt->entries rely on that success instead of testing the pointer.
const _DWQ_TABLE* g_dwqt = nullptr;

namespace {

// Filled by the first image that has a table and then kept. Later calls to ParsingImageForDWQ
// answer from here until ResetPartitionTableCache empties it.
std::optional<_DWQ_TABLE> s_dwqt;

using MallocBuffer = MallocPtr<uint8_t>;

// Bounds-checked reads over the image's bytes. Offsets come from the file,
// so every check is done in 64 bits where a sum cannot wrap.
class Image {
public:
    Image(const uint8_t* data, uint32_t length) : bytes_(data, length) {}

    // The offset is tested first so that the subtraction cannot wrap. In a 100-byte image, offset
    // 96 with length 4 holds and offset 97 with length 4 does not. A zero length holds at offset
    // 100 but not at 101.
    bool Holds(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    // Gives no value when the four bytes are not all inside the image. Callers that have already
    // checked the range with Holds dereference the result directly.
    std::optional<uint32_t> U32(uint64_t offset) const {
        return Holds(offset, 4) ? le::Read32(bytes_, static_cast<size_t>(offset)) : std::nullopt;
    }

    std::optional<uint16_t> U16(uint64_t offset) const {
        return Holds(offset, 2) ? le::Read16(bytes_, static_cast<size_t>(offset)) : std::nullopt;
    }

    // Only after Holds(offset, length).
    const uint8_t* At(uint64_t offset) const { return bytes_.data() + offset; }

private:
    // A borrowed view: the caller's buffer must outlive the Image and any pointer taken from At.
    std::span<const uint8_t> bytes_;
};

// Each length is 9 for 8 visible characters, so the literal's terminating zero is part of the
// name. An entry whose name merely starts with one of these and goes on with another character
// does not match.
constexpr std::array<std::string_view, 7> kManifestNames = {
    std::string_view("GOLX.man", 9), std::string_view("WIRQ.man", 9), std::string_view("BYMT.man", 9),
    std::string_view("PHUV.man", 9), std::string_view("JUSK.man", 9), std::string_view("ZOQC.man", 9),
    std::string_view("JARK.man", 9)};

bool NamesManifest(const uint8_t* entryName) {
    // Reads nine bytes without a check of its own. FindManifest confirms that the whole directory
    // is in the image before it calls this.
    const std::string_view name(reinterpret_cast<const char*>(entryName), 9);
    for (const std::string_view candidate : kManifestNames) {
        if (name == candidate) return true;
    }
    return false;
}

bool IsMainTag(uint32_t tag) {
    return tag == PARTITION_TAG_GOLX || tag == PARTITION_TAG_WIRQ;
}

// The table lies within the image whole, or it is not there at all.
bool HasTable(const Image& image, uint32_t* count) {
    // The entry count sits in the word after the marker. If the image is too short for either
    // word, the optional is empty and the answer is simply that there is no table.
    const auto marker = image.U32(DWQ_HEADER_OFFSET);
    const auto entries = image.U32(DWQ_HEADER_OFFSET + 4);
    if (!marker || *marker != DWQ_MARKER || !entries) return false;
    // The count comes from the file, so the product is made in 64 bits. With 16-byte entries, for
    // example, a count of 0x10000000 would come out as 0 in 32 bits and pass. A count of zero is
    // accepted as an empty table.
    if (!image.Holds(DWQ_ENTRIES_OFFSET, static_cast<uint64_t>(*entries) * sizeof(_DWQ_ENTRY))) return false;
    *count = *entries;
    return true;
}

_DWQ_ENTRY ReadEntry(const Image& image, uint32_t index) {
    _DWQ_ENTRY entry;
    // Copied instead of cast, because the image bytes need not be aligned for the struct. The
    // index must be below the count HasTable returned, since At does no check.
    std::memcpy(&entry, image.At(DWQ_ENTRIES_OFFSET + static_cast<uint64_t>(index) * sizeof(_DWQ_ENTRY)), sizeof entry);
    return entry;
}

void SetError(uint32_t status) {
    // A success leaves an earlier error in place. Fail differs here: it stores whatever it is
    // given, success included.
    if (status != FWU_SUCCESS) g_fwuError = status;
}

// The manifest of the partition whose $CPD is at `offset`. With `checked`
// the manifest passes the size rules and lies whole within the image, and
// its extension area is known; without, only its fields through the version.
struct ManifestAt {
    // Both positions count bytes from the start of the image, not from the partition. The two
    // extension fields stay 0 after an unchecked search.
    uint64_t position = 0;
    uint64_t extensions = 0;
    uint32_t extensionsLength = 0;
};

// Checks the directory, finds its manifest entry, then checks the manifest it points at. Each step
// proves the range that the next one dereferences, so the checks cannot be reordered freely. It
// never touches g_fwuError; the callers decide whether a missing manifest is an error.
std::optional<ManifestAt> FindManifest(const Image& image, uint32_t offset, bool checked) {
    const auto marker = image.U32(offset);
    const auto count = image.U32(static_cast<uint64_t>(offset) + 4);
    if (!marker || *marker != CPD_MARKER || !count || *count == 0) return std::nullopt;
    // A directory is valid only whole: one that claims more entries than the
    // file holds is no directory, even when its first entry is readable.
    const uint64_t directory = static_cast<uint64_t>(offset) + CPD_HEADER_SIZE;
    if (!image.Holds(directory, static_cast<uint64_t>(*count) * CPD_ENTRY_SIZE)) return std::nullopt;

    std::optional<uint32_t> itemOffset;
    // Stops at the first entry with a manifest name; later ones are ignored.
    for (uint32_t i = 0; i < *count && !itemOffset; ++i) {
        const uint64_t entry = directory + static_cast<uint64_t>(i) * CPD_ENTRY_SIZE;
        if (NamesManifest(image.At(entry))) {
            // The word after the name holds more than the offset, so the mask keeps only the
            // offset bits.
            itemOffset = *image.U32(entry + CPD_ENTRY_NAME_SIZE) & CPD_ENTRY_OFFSET_MASK;
        }
    }
    if (!itemOffset) return std::nullopt;

    ManifestAt manifest;
    // The entry's offset is relative to the partition. A partition at 0x1000 with an item offset
    // of 0x58 has its manifest at 0x1058. The sum is made in 64 bits, so it cannot wrap back into
    // the image.
    manifest.position = static_cast<uint64_t>(offset) + *itemOffset;
    // Covers the manifest up to the end of its version, which is four 16-bit numbers and so 8
    // bytes. The unguarded reads below and those in GetFwVersion depend on this check.
    if (manifest.position == 0 || !image.Holds(manifest.position, MN2_VERSION_OFFSET + 8)) return std::nullopt;
    if (*image.U32(manifest.position + MN2_MARKER_OFFSET) != MN2_MARKER) return std::nullopt;
    if (!checked) return manifest;

    const uint32_t size = *image.U32(manifest.position + MN2_SIZE_OFFSET);
    const uint32_t header = *image.U32(manifest.position + MN2_HEADER_LENGTH_OFFSET);
    // Size and header length count 4-byte words. Requiring the header to be shorter than the whole
    // keeps the subtraction below from wrapping and leaves at least one word of extensions.
    if (size < MN2_MIN_SIZE_WORDS || size > MN2_MAX_SIZE_WORDS || header >= size) return std::nullopt;
    if (!image.Holds(manifest.position, static_cast<uint64_t>(size) * 4)) return std::nullopt;
    // For a size of 300 words and a header of 161, the extensions would start 644 bytes into the
    // manifest and run for 556 bytes. The 32-bit product on the next line cannot overflow, because
    // size * 4 was just shown to fit in the image.
    manifest.extensions = manifest.position + static_cast<uint64_t>(header) * 4;
    manifest.extensionsLength = (size - header) * 4;
    return manifest;
}

// Partition-information fields of the partition at `offset`.
struct PartitionInfo {
    uint32_t name;
    uint32_t upv;
    uint32_t instance;
    uint32_t length;
};

// Goes from the partition's directory to its manifest, then to the partition-information record in
// the manifest's extension area. If one of these is missing there is no result, and the callers
// take that as no valid partition.
std::optional<PartitionInfo> ReadPartitionInfo(const Image& image, uint32_t offset) {
    const auto manifest = FindManifest(image, offset, true);
    if (!manifest) return std::nullopt;
    const uint8_t* area = image.At(manifest->extensions);
    const uint8_t* record = FindExtension(area, manifest->extensionsLength, EXTENSION_TYPE_PARTITION_INFO);
    if (record == nullptr) return std::nullopt;
    // A record shorter than its fields still has them read, but never from
    // beyond the image.
    const uint64_t at = manifest->extensions + static_cast<uint64_t>(record - area);
    if (!image.Holds(at, EXT3_MIN_LENGTH)) return std::nullopt;
    return PartitionInfo{.name = *image.U32(at + EXT3_NAME_OFFSET),
                         .upv = *image.U32(at + EXT3_UPV_OFFSET),
                         .instance = *image.U32(at + EXT3_INSTANCE_OFFSET),
                         .length = *image.U32(at + EXT3_LENGTH_OFFSET)};
}

// The next partition of a walk, or none when this one's length would not
// move the walk on (0) or would wrap the position.
std::optional<uint32_t> NextPosition(uint32_t position, uint32_t length) {
    // Written as a subtraction so that the test itself cannot overflow. From position 0xFFFFFF00 a
    // length of 0xFF gives 0xFFFFFFFF, while 0x100 would wrap to 0 and gives none.
    if (length == 0 || length > std::numeric_limits<uint32_t>::max() - position) return std::nullopt;
    return position + length;
}

}  // namespace

// On success the caller owns a malloc'ed buffer and must free it, with FreeMemory or a
// MallocBuffer. Both outputs are cleared before the file is opened, so after a failed read they
// hold null and 0.
uint32_t CopyFileToBuffer(const char* path, uint8_t** buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    *buffer = nullptr;
    *length = 0;
    OwnedFile file(FileOpen(path, "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        SetError(FWU_FILE_OPEN_OR_READ);
        return FWU_FILE_OPEN_OR_READ;
    }
    // ftell returns -1 on failure, which is why the value stays signed until it has been tested.
    const long end = std::ftell(file.get());
    // The length and its terminating byte must fit a u32.
    if (end < 0 || static_cast<unsigned long>(end) >= std::numeric_limits<uint32_t>::max()) {
        SetError(FWU_INVALID_FILE);
        return FWU_INVALID_FILE;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        SetError(FWU_FILE_OPEN_OR_READ);
        return FWU_FILE_OPEN_OR_READ;
    }
    const auto size = static_cast<uint32_t>(end);
    // The extra byte also means that an empty file still gets a real one-byte buffer, as malloc(0)
    // may return null and would look like a lack of memory.
    MallocBuffer data(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1)));
    if (!data) {
        SetError(FWU_NO_MEMORY);
        return FWU_NO_MEMORY;
    }
    // A short read is an error, so a file that shrinks between measuring and reading is not passed
    // on half filled.
    if (std::fread(data.get(), 1, size, file.get()) != size) {
        SetError(FWU_FW_READ_FILE);
        return FWU_FW_READ_FILE;
    }
    // The terminating zero lies just past the data and is not counted in the returned length.
    data.get()[size] = 0;
    *buffer = data.release();
    *length = size;
    return FWU_SUCCESS;
}

// If there is a table, it alone decides the type; the single-partition name is looked at only
// without one. An image that fits no kind is still a success with IMAGE_TYPE_OTHER, so callers
// must test the type as well as the status.
uint32_t DetermineImageType(const uint8_t* image, uint32_t length, uint32_t* type) {
    if (image == nullptr || type == nullptr) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    const Image view(image, length);
    uint32_t count = 0;
    if (HasTable(view, &count)) {
        uint32_t mainPartitions = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const _DWQ_ENTRY entry = ReadEntry(view, i);
            // A main partition counts only if it is not empty and lies whole in the image. With
            // valid "GOLX" and "WIRQ" entries the total is 2 and the image is full; if one of them
            // has length 0 the total is 1 and the type is other.
            if (IsMainTag(entry.tag) && entry.length != 0 && view.Holds(entry.offset, entry.length)) ++mainPartitions;
        }
        *type = mainPartitions >= 2 ? IMAGE_TYPE_FULL : IMAGE_TYPE_OTHER;
        return FWU_SUCCESS;
    }
    // A file too short to hold this word gives no value and ends up as IMAGE_TYPE_OTHER.
    const auto name = view.U32(SINGLE_PARTITION_NAME_OFFSET);
    if (name && (*name == PARTITION_TAG_PHUV || *name == PARTITION_TAG_BYMT)) {
        *type = IMAGE_TYPE_SINGLE_PARTITION;
    } else if (name && IsMainTag(*name)) {
        *type = IMAGE_TYPE_RESTORE_POINT;
    } else {
        *type = IMAGE_TYPE_OTHER;
    }
    return FWU_SUCCESS;
}

// Caches the table on first use and raises *end to the highest offset just past a table entry.
// *end is read as well as written, because the maximum starts from the caller's value, so it must
// be set before the call.
uint32_t ParsingImageForDWQ(const uint8_t* image, uint32_t imageLength, uint32_t* end) {
    if (image == nullptr || end == nullptr) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    if (!s_dwqt) {
        const Image view(image, imageLength);
        uint32_t count = 0;
        // Returned without recording an error, because GetFwVersion accepts an image with no
        // table. TableEnd turns the same code into FWU_INVALID_FILE for callers that need one.
        if (!HasTable(view, &count)) return PARSE_NO_PARTITION_TABLE;
        try {
            // Built in a local and moved into s_dwqt only when complete, so running out of memory
            // leaves the cache empty and not half filled.
            _DWQ_TABLE table;
            std::memcpy(&table.header, view.At(DWQ_HEADER_OFFSET), sizeof table.header);
            table.entries.resize(count);
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (count != 0) {
                std::memcpy(table.entries.data(), view.At(DWQ_ENTRIES_OFFSET),
                            static_cast<size_t>(count) * sizeof(_DWQ_ENTRY));
            }
            s_dwqt = std::move(table);
        } catch (const std::bad_alloc&) {
            SetError(FWU_NO_MEMORY);
            return FWU_NO_MEMORY;
        }
        g_dwqt = &*s_dwqt;
    }
    uint64_t areaEnd = *end;
    for (const _DWQ_ENTRY& entry : s_dwqt->entries) {
        // Offset and length are file words that have not been checked against the image, so they
        // are added in 64 bits. 0xFFFFF000 + 0x2000 is 0x100001000, which the next step clamps to
        // 0xFFFFFFFF. A walk that starts there ends at once, since no 32-bit image length is
        // greater.
        areaEnd = std::max(areaEnd, static_cast<uint64_t>(entry.offset) + entry.length);
    }
    *end = static_cast<uint32_t>(std::min<uint64_t>(areaEnd, std::numeric_limits<uint32_t>::max()));
    return FWU_SUCCESS;
}

// Steps through records that each begin with a type word and a length word, the length covering
// the whole record. Returns the first record of the wanted type as a pointer into the caller's
// area, or null if there is none or the chain is broken.
const uint8_t* FindExtension(const uint8_t* records, uint32_t length, uint32_t type) {
    if (records == nullptr) return nullptr;
    const std::span<const uint8_t> area(records, length);
    uint32_t position = 0;
    // position never passes length, because each step was checked against what remained, so this
    // subtraction cannot wrap. Leftover bytes too few for a header end the search.
    while (length - position >= EXTENSION_HEADER_SIZE) {
        const uint32_t recordType = le::Read32Or(area, position);
        const uint32_t recordLength = le::Read32Or(area, position + 4);
        // A length below the header size could stall the loop, 0 being the plain case, and one
        // above the remainder would leave the area. The test comes before the type match, so a
        // record with a bad length is not returned even if its type fits.
        if (recordLength < EXTENSION_HEADER_SIZE || recordLength > length - position) return nullptr;
        if (recordType == type) return records + position;
        position += recordLength;
    }
    return nullptr;
}

// Reads one partition's identity. PARSE_NO_VALID_PARTITION comes back without an entry in
// g_fwuError and with the outputs untouched, and each caller gives it its own meaning:
// LoadUpvAndInstanceID fails, while FindAppendedModule just ends its walk.
uint32_t GetUpvAndInstanceID(const uint8_t* image, uint32_t imageLength, uint32_t offset, uint32_t* name, uint32_t* upv,
                             uint32_t* instance, uint32_t* length) {
    if (image == nullptr) {
        SetError(FWU_FILE_OPEN_OR_READ);
        return FWU_FILE_OPEN_OR_READ;
    }
    if (name == nullptr || upv == nullptr || instance == nullptr || length == nullptr) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    const auto info = ReadPartitionInfo(Image(image, imageLength), offset);
    if (!info) return PARSE_NO_VALID_PARTITION;
    *name = info->name;
    *upv = info->upv;
    *instance = info->instance;
    *length = info->length;
    return FWU_SUCCESS;
}

// Walks the partitions that lie back to back from start and stops at the first one it can use.
// With replace 0 it appends that partition to items; otherwise it overwrites a listed item of the
// same tag. Reaching the end without a match is still a success, so *found has to be read too.
uint32_t LoadUpvAndInstanceID(const uint8_t* image, uint32_t imageLength, uint32_t start, uint32_t tag,
                              uint32_t instance, uint32_t upv, _PARTITION_ITEM* items, uint32_t* count, uint32_t* found,
                              int replace) {
    if (found != nullptr) *found = 0;
    if (image == nullptr) {
        SetError(FWU_FILE_OPEN_OR_READ);
        return FWU_FILE_OPEN_OR_READ;
    }
    // A null list is allowed only when replacing in an empty list, where nothing can be written.
    // Appending needs room for one more item after *count; the capacity is not known here, so the
    // caller must provide it.
    if (found == nullptr || count == nullptr || (items == nullptr && (replace == 0 || *count != 0))) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    for (uint32_t position = start; position < imageLength;) {
        uint32_t partName = 0;
        uint32_t partUpv = 0;
        uint32_t partInstance = 0;
        uint32_t partLength = 0;
        const uint32_t status =
            GetUpvAndInstanceID(image, imageLength, position, &partName, &partUpv, &partInstance, &partLength);
        // In this walk every partition up to the match must be valid. Bytes that do not parse
        // before the image ends are an error, not the end of the list.
        if (status == PARSE_NO_VALID_PARTITION) {
            SetError(FWU_INTERNAL_ERROR);
            return FWU_INTERNAL_ERROR;
        }
        if (status != FWU_SUCCESS) return status;
        // A partition that would not move the walk on is no valid partition.
        const auto next = NextPosition(position, partLength);
        if (!next) {
            SetError(FWU_INTERNAL_ERROR);
            return FWU_INTERNAL_ERROR;
        }

        const bool wanted = partName == tag && partInstance == instance;
        if (replace != 0 && wanted) {
            _PARTITION_ITEM* const last = items + *count;
            _PARTITION_ITEM* item = std::find_if(items, last, [tag](const _PARTITION_ITEM& i) { return i.tag == tag; });
            // The replacement must carry exactly the UPV already listed, all 32 bits. If it does
            // not, the walk goes on to later partitions. The upv argument plays no part in this
            // mode.
            if (item != last && item->upv == partUpv) {
                // The item's order is left alone, so the replacement is sent in the same place as
                // the one it displaces.
                item->tag = partName;
                item->offset = position;
                item->upv = partUpv;
                item->instance = partInstance;
                item->length = partLength;
                *found = 1;
                return FWU_SUCCESS;
            }
        } else if (replace == 0 && wanted && (partUpv >> 16) == (upv >> 16)) {
            // Order 0 matches no slot in ExtractPartitionsToBuffer, so the caller has to set it
            // before sending; SelectPartial sets it to 1.
            items[*count] = _PARTITION_ITEM{.tag = tag,
                                            .upv = partUpv,
                                            .instance = partInstance,
                                            .offset = position,
                                            .length = partLength,
                                            .order = 0};
            ++*count;
            *found = 1;
            return FWU_SUCCESS;
        }

        position = *next;
    }
    return FWU_SUCCESS;
}

// Writes the items one after another in ascending order into a buffer the caller has already
// allocated, with size as its capacity. The orders must be exactly 1 to count, each used once.
uint32_t ExtractPartitionsToBuffer(const uint8_t* image, uint32_t imageLength, uint8_t** sendBuffer, uint32_t size,
                                   const _PARTITION_ITEM* items, uint32_t count, uint32_t /*imageType*/) {
    if (image == nullptr) {
        SetError(FWU_FILE_OPEN_OR_READ);
        return FWU_FILE_OPEN_OR_READ;
    }
    if (sendBuffer == nullptr || *sendBuffer == nullptr || (items == nullptr && count != 0)) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    const Image view(image, imageLength);
    const std::span<const _PARTITION_ITEM> list(items, count);
    uint32_t used = 0;
    // One pass over the list for each order number. Items with orders 2 and 1 are therefore
    // written second item first, whatever their place in the list.
    for (uint32_t order = 1; order <= count; ++order) {
        bool placed = false;
        for (const _PARTITION_ITEM& item : list) {
            if (item.order != order) continue;
            placed = true;
            if (!view.Holds(item.offset, item.length)) {
                SetError(FWU_INVALID_FILE);
                return FWU_INVALID_FILE;
            }
            // An empty item still counts as placed; there is just nothing to copy.
            if (item.length == 0) continue;
            const uint32_t status = ByteCopy(*sendBuffer + used, size - used, view.At(item.offset), item.length);
            if (status != 0) return status;
            used += item.length;
        }
        // A gap in the numbering stops the update. Orders 1, 1 and 3 fail at 2, although three
        // items are present.
        if (!placed) {
            SetError(FWU_UPDATE_FAILED);
            return FWU_UPDATE_FAILED;
        }
    }
    return FWU_SUCCESS;
}

// Counts distinct pairs of tag and instance; a difference in UPV alone does not make an item
// distinct. Pairs (A,1), (A,1), (A,2) give 2. Each item is compared with those before it, which is
// quadratic but needs no memory.
uint32_t _countNonDuplicates(const _PARTITION_ITEM* items, uint32_t count) {
    if (items == nullptr) return 0;
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; ++j) {
            seen = items[j].tag == items[i].tag && items[j].instance == items[i].instance;
        }
        if (!seen) ++distinct;
    }
    return distinct;
}

// *result is cleared before the file is read, so it is 0 after a failed read as well as for other
// kinds of image. Only the returned status tells the two apart.
uint32_t IsRestorePointImage(const char* path, uint32_t* result) {
    if (result == nullptr) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    *result = 0;
    uint8_t* raw = nullptr;
    uint32_t length = 0;
    const uint32_t status = CopyFileToBuffer(path, &raw, &length);
    if (status != FWU_SUCCESS) return status;
    // Takes ownership at once, so the returns below free the buffer.
    const MallocBuffer image(raw);
    uint32_t type = IMAGE_TYPE_OTHER;
    const uint32_t typeStatus = DetermineImageType(image.get(), length, &type);
    if (typeStatus != FWU_SUCCESS) return typeStatus;
    *result = type == IMAGE_TYPE_RESTORE_POINT ? 1 : 0;
    return FWU_SUCCESS;
}

uint32_t GetFwVersion(const char* path, uint16_t* major, uint16_t* minor, uint16_t* hotfix, uint16_t* build) {
    if (major == nullptr || minor == nullptr || hotfix == nullptr || build == nullptr) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    // Without a path the question is about the firmware on the machine, not a file. GetLastStatus
    // must succeed first; the value it delivers is not looked at, only its return code.
    if (path == nullptr || *path == '\0') {
        uint32_t lastStatus = 0;
        const uint32_t status = GetLastStatus(&lastStatus);
        if (status != FWU_SUCCESS) return status;
        return _GetFwVersion(major, minor, hotfix, build);
    }

    uint8_t* raw = nullptr;
    uint32_t length = 0;
    const uint32_t status = CopyFileToBuffer(path, &raw, &length);
    if (status != FWU_SUCCESS) return status;
    const MallocBuffer image(raw);
    const Image view(image.get(), length);

    uint32_t end = 0;
    const uint32_t tableStatus = ParsingImageForDWQ(image.get(), length, &end);
    if (tableStatus != FWU_SUCCESS && tableStatus != PARSE_NO_PARTITION_TABLE) return tableStatus;
    // An image without a table, or with no "GOLX" entry, is taken to start with the partition
    // itself, so the manifest is sought from offset 0. With a table, the first "GOLX" entry gives
    // the base.
    uint32_t base = 0;
    if (tableStatus == FWU_SUCCESS) {
        for (const _DWQ_ENTRY& entry : g_dwqt->entries) {
            if (entry.tag == PARTITION_TAG_GOLX) {
                base = entry.offset;
                break;
            }
        }
    }
    // Unchecked, because only the version is needed: a manifest whose size words break the rules
    // can still report it. FindManifest has shown that all 8 version bytes are in the image, so
    // the four reads below need no test.
    const auto manifest = FindManifest(view, base, false);
    if (!manifest) {
        SetError(FWU_INVALID_FILE);
        return FWU_INVALID_FILE;
    }
    *major = *view.U16(manifest->position + MN2_VERSION_OFFSET);
    *minor = *view.U16(manifest->position + MN2_VERSION_OFFSET + 2);
    *hotfix = *view.U16(manifest->position + MN2_VERSION_OFFSET + 4);
    *build = *view.U16(manifest->position + MN2_VERSION_OFFSET + 6);
    return FWU_SUCCESS;
}

// Returns the start of each partition in a run that begins at offset 0. Lengths of 0x1000 and
// 0x800 in a 0x1800-byte buffer give 0 and 0x1000. May throw std::bad_alloc, which
// DisplayBufferContent catches.
std::vector<uint32_t> BufferPartitionOffsets(std::span<const uint8_t> buffer) {
    std::vector<uint32_t> offsets;
    if (buffer.data() == nullptr || buffer.size() > std::numeric_limits<uint32_t>::max()) return offsets;
    const Image view(buffer.data(), static_cast<uint32_t>(buffer.size()));
    std::optional<uint32_t> position = 0;
    while (position && *position < buffer.size()) {
        const auto info = ReadPartitionInfo(view, *position);
        // Anything that is not a partition ends the walk, and the offsets found so far are kept.
        if (!info) break;
        offsets.push_back(*position);
        position = NextPosition(*position, info->length);
    }
    return offsets;
}

void DisplayBufferContent(uint8_t** buffer, uint32_t length) {
    if (buffer == nullptr || *buffer == nullptr) return;
    try {
        BufferPartitionOffsets({*buffer, length});
    } catch (const std::bad_alloc&) {
        // It shows nothing, so a walk cut short loses nothing.
    }
}

// The counterpart of the malloc in CopyFileToBuffer, so it must be given only pointers from the
// malloc family.
void FreeMemory(void* pointer) {
    if (pointer != nullptr) std::free(pointer);
}

// Reports where a partition's manifest and extension area lie, as offsets from the start of the
// image. If there is no valid manifest, *area is left as it was and g_fwuError is not changed.
uint32_t GetManifestArea(const uint8_t* image, uint32_t imageLength, uint32_t offset, _MANIFEST_AREA* area) {
    if (image == nullptr) {
        SetError(FWU_FILE_OPEN_OR_READ);
        return FWU_FILE_OPEN_OR_READ;
    }
    if (area == nullptr) {
        SetError(FWU_INVALID_POINTER);
        return FWU_INVALID_POINTER;
    }
    const auto manifest = FindManifest(Image(image, imageLength), offset, true);
    if (!manifest) return PARSE_NO_VALID_PARTITION;
    // A checked manifest lies whole within the image, so its offsets fit.
    *area = _MANIFEST_AREA{.manifest = static_cast<uint32_t>(manifest->position),
                           .extensions = static_cast<uint32_t>(manifest->extensions),
                           .extensionsLength = manifest->extensionsLength};
    return FWU_SUCCESS;
}

// ---- partition selection ----------------------------------------------------------

namespace {

uint32_t Fail(uint32_t status) {
    // Stores success too, so WithImageFile clears an older error when its run succeeds. Handing
    // the status back lets callers record and return it in one statement.
    g_fwuError = status;
    return status;
}

bool IsUpdatableTag(uint32_t tag) {
    return tag == PARTITION_TAG_PHUV || tag == PARTITION_TAG_BYMT || tag == PARTITION_TAG_JUSK ||
           tag == PARTITION_TAG_ZOQC;
}

// Runs `run` over the file's bytes; the buffer is freed on every path.
template <typename Run>
uint32_t WithImageFile(const char* path, Run&& run) {
    uint8_t* raw = nullptr;
    uint32_t length = 0;
    uint32_t status = CopyFileToBuffer(path, &raw, &length);
    if (status == FWU_SUCCESS) {
        // The buffer lives only until run returns, so run must not keep the pointer.
        const MallocBuffer image(raw);
        status = run(image.get(), length);
    }
    return Fail(status);
}

// The table area of a full image: 2 (no table) is no usable image here.
uint32_t TableEnd(const uint8_t* image, uint32_t length, uint32_t* end) {
    *end = 0;
    const uint32_t status = ParsingImageForDWQ(image, length, end);
    if (status == PARSE_NO_PARTITION_TABLE) return Fail(FWU_INVALID_FILE);
    return status;
}

// The sum of the item lengths. The lengths are the file's words: an item
// that does not lie within the file, or items that add up to more than a
// transfer can carry, make no usable image, and are refused before any
// buffer is sized from them.
uint32_t ItemsLength(const uint8_t* image, uint32_t length, std::span<const _PARTITION_ITEM> items, uint32_t* total) {
    const Image view(image, length);
    uint64_t sum = 0;
    for (const _PARTITION_ITEM& item : items) {
        if (!view.Holds(item.offset, item.length)) return Fail(FWU_INVALID_FILE);
        // Summed in 64 bits so that the limit below can be tested. Two items of 0x90000000 bytes
        // give 0x120000000 and are refused, where a 32-bit sum would have shown 0x20000000.
        sum += item.length;
    }
    if (sum > std::numeric_limits<uint32_t>::max()) return Fail(FWU_INVALID_FILE);
    *total = static_cast<uint32_t>(sum);
    return FWU_SUCCESS;
}

// A zero-filled buffer that exists even for nothing to send.
MallocBuffer ZeroedBuffer(uint64_t size) {
    // calloc may return null for zero bytes, which SendItems would report as a lack of memory.
    return MallocBuffer(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : static_cast<size_t>(size), 1)));
}

// Assembles the items (and a partition appended after them) and sends them.
struct Appended {
    // Offset and length both 0 mean that nothing is appended. That passes the range check in
    // SendItems and copies no bytes.
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Lengths are checked first, then the buffer is allocated, filled and sent. Items totalling 0x3000
// bytes and an appended partition of 0x400 give a 0x3400-byte buffer with the appended part at
// 0x3000. Update gets the two lengths separately, as the buffer itself does not mark the boundary.
uint32_t SendItems(const uint8_t* image, uint32_t length, uint32_t imageType, std::span<const _PARTITION_ITEM> items,
                   Appended jark, const char* password, uint32_t partial, uint32_t tag, uint32_t reserved,
                   const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    uint32_t itemsLength = 0;
    if (const uint32_t status = ItemsLength(image, length, items, &itemsLength); status != FWU_SUCCESS) return status;
    // The appended partition's length is its own record's word: it must lie in the file.
    if (!Image(image, length).Holds(jark.offset, jark.length)) return Fail(FWU_INVALID_FILE);
    MallocBuffer buffer = ZeroedBuffer(uint64_t{itemsLength} + jark.length);
    if (!buffer) return Fail(FWU_NO_MEMORY);
    uint8_t* send = buffer.get();
    if (const uint32_t status = ExtractPartitionsToBuffer(image, length, &send, itemsLength, items.data(),
                                                          static_cast<uint32_t>(items.size()), imageType);
        status != FWU_SUCCESS) {
        return status;
    }
    if (jark.length != 0) std::memcpy(send + itemsLength, image + jark.offset, jark.length);
    return Update(send, itemsLength, jark.length, password, partial, tag, reserved, oemId, flags, callback);
}

// The "JARK" partition among the partitions that follow the table's area;
// none when the walk meets something that is not a partition.
uint32_t FindAppendedModule(const uint8_t* image, uint32_t length, uint32_t start, Appended* jark) {
    *jark = {};
    for (uint32_t position = start; position < length;) {
        uint32_t name = 0;
        uint32_t upv = 0;
        uint32_t instance = 0;
        uint32_t partLength = 0;
        const uint32_t status = GetUpvAndInstanceID(image, length, position, &name, &upv, &instance, &partLength);
        // What follows the table's area need not be a partition, so this means none was found and
        // is not an error.
        if (status == PARSE_NO_VALID_PARTITION) return FWU_SUCCESS;
        if (status != FWU_SUCCESS) return status;
        // Matched by the name in the partition's own record, since these partitions are found by
        // walking and not through a table entry.
        if (name == PARTITION_TAG_JARK) {
            *jark = Appended{.offset = position, .length = partLength};
            return FWU_SUCCESS;
        }
        if (partLength == 0) return Fail(FWU_INTERNAL_ERROR);
        const auto next = NextPosition(position, partLength);
        if (!next) return FWU_SUCCESS;  // it would end beyond the file
        position = *next;
    }
    return FWU_SUCCESS;
}

// The partition a table entry points at. An entry that leads to no valid
// partition makes the image unusable: 8771, never the parser's own 1.
uint32_t ReadListedPartition(const uint8_t* image, uint32_t length, uint32_t offset, uint32_t* name, uint32_t* upv,
                             uint32_t* instance, uint32_t* partLength) {
    const uint32_t status = GetUpvAndInstanceID(image, length, offset, name, upv, instance, partLength);
    // The parser's code is only for internal use, so it is replaced by a proper error before it
    // can reach a caller.
    if (status == PARSE_NO_VALID_PARTITION) return Fail(FWU_INVALID_FILE);
    return status == FWU_SUCCESS ? status : Fail(status);
}

// How a partial update picks its partition from the table.
struct PartialRule {
    bool zoqcListed;  // "ZOQC" table entries are considered
    bool compareUpv;  // the upper UPV halves must agree
};

// The partial update's list: the table's partitions that match, else the
// first match among the partitions after the table's area (or from the
// start of a single-partition file). Exactly one distinct partition.
uint32_t SelectPartial(const uint8_t* image, uint32_t length, uint32_t imageType, uint32_t tag, uint32_t instance,
                       uint32_t upv, PartialRule rule, std::vector<_PARTITION_ITEM>& items) {
    // Stays 0 for a single-partition file, so the walk begins at its first byte. For a full image
    // TableEnd moves it past the table's partitions.
    uint32_t start = 0;
    if (imageType == IMAGE_TYPE_FULL) {
        if (const uint32_t status = TableEnd(image, length, &start); status != FWU_SUCCESS) return status;
        for (const _DWQ_ENTRY& entry : g_dwqt->entries) {
            if (!IsUpdatableTag(entry.tag) || (entry.tag == PARTITION_TAG_ZOQC && !rule.zoqcListed)) continue;
            uint32_t name = 0;
            uint32_t partUpv = 0;
            uint32_t partInstance = 0;
            uint32_t partLength = 0;
            if (const uint32_t status =
                    ReadListedPartition(image, length, entry.offset, &name, &partUpv, &partInstance, &partLength);
                status != FWU_SUCCESS) {
                return status;
            }
            // Compares the name and instance from the partition's own record, not the tag in the
            // table entry. The item added below takes its offset and length from the table.
            if (partInstance == instance && name == tag && (!rule.compareUpv || (partUpv >> 16) == (upv >> 16))) {
                items.push_back(_PARTITION_ITEM{.tag = entry.tag,
                                                .upv = partUpv,
                                                .instance = instance,
                                                .offset = entry.offset,
                                                .length = entry.length,
                                                .order = 1});
            }
        }
    }
    // The walk is a fallback: one match in the table is enough to skip it.
    if (items.empty()) {
        items.resize(1);  // the walk's room for the one item it may append
        uint32_t count = 0;
        uint32_t found = 0;
        const uint32_t status =
            LoadUpvAndInstanceID(image, length, start, tag, instance, upv, items.data(), &count, &found, 0);
        // Cut back to what was really written before the status is looked at. Without this, a
        // failed search would leave one blank item that counts as a match.
        items.resize(count);
        if (status != FWU_SUCCESS) return status;
        if (found != 0) items.back().order = 1;
    }
    const auto count = static_cast<uint32_t>(items.size());
    // An empty list fails here, as does one that holds different partitions. Repeated entries with
    // the same tag and instance count as one.
    const bool one = count == 1 || (count >= 2 && _countNonDuplicates(items.data(), count) == 1);
    return one ? FWU_SUCCESS : Fail(FWU_INVALID_FILE);
}

// The last of the firmware's entries for `tag`, or none.
const _FWU_IPU_PARTITION_ENTRY* LastEntryFor(const _FWU_IPU_PARTITION_ATTRIBUTES& attributes, uint32_t tag) {
    const _FWU_IPU_PARTITION_ENTRY* last = nullptr;
    // The count is reported by the firmware, so it is capped to the fixed size of the array.
    const uint32_t n = std::min(attributes.count, FWU_IPU_MAX_PARTITIONS);
    for (uint32_t s = 0; s < n; ++s) {
        if (attributes.entries[s].tag == tag) last = &attributes.entries[s];
    }
    return last;
}

// A partial update takes a full image or a single-partition file.
uint32_t PartialImageType(const uint8_t* image, uint32_t length, uint32_t* type) {
    if (const uint32_t status = DetermineImageType(image, length, type); status != FWU_SUCCESS) return status;
    if (*type == IMAGE_TYPE_RESTORE_POINT || *type == IMAGE_TYPE_OTHER) return Fail(FWU_INVALID_FILE);
    return FWU_SUCCESS;
}

}  // namespace

// Builds a list with the two main partitions and one item for each partition the firmware expects.
// It is filled from the table first, then corrected from the partitions after the table's area
// where the instance was wrong. The update goes ahead only if the list is exactly full.
uint32_t _RendleFullImage(const uint8_t* image, uint32_t length, const char* password, uint32_t reserved,
                          const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    uint32_t type = IMAGE_TYPE_OTHER;
    if (const uint32_t status = DetermineImageType(image, length, &type); status != FWU_SUCCESS) return status;
    if (type != IMAGE_TYPE_FULL) return Fail(FWU_INVALID_FILE);
    uint32_t tableEnd = 0;
    if (const uint32_t status = TableEnd(image, length, &tableEnd); status != FWU_SUCCESS) return status;
    _FWU_IPU_PARTITION_ATTRIBUTES attributes{};
    if (const uint32_t status = GetExtendedIpuPartitionAttributes(&attributes, 0); status != FWU_SUCCESS) {
        return status;
    }
    const uint32_t n = std::min(attributes.count, FWU_IPU_MAX_PARTITIONS);
    // One slot for each expected partition plus two for "GOLX" and "WIRQ". With 3 expected
    // partitions the list must hold 5 items, with orders 1 to 5.
    const uint32_t capacity = n + 2;
    std::array<_PARTITION_ITEM, FWU_IPU_MAX_PARTITIONS + 2> list{};
    uint32_t count = 0;
    uint32_t matched = 0;
    // Refuses an item beyond the capacity, so a table with too many main partitions cannot write
    // past the slots in use.
    const auto append = [&](const _PARTITION_ITEM& item) {
        if (count >= capacity) return false;
        list[count++] = item;
        return true;
    };

    for (const _DWQ_ENTRY& entry : g_dwqt->entries) {
        if (IsMainTag(entry.tag)) {
            // The main partitions have fixed places at the front. Expected partitions start at
            // order 3, which is the s + 3 further down.
            const uint32_t order = entry.tag == PARTITION_TAG_GOLX ? 1 : 2;
            if (!append({.tag = entry.tag,
                         .upv = 1,
                         .instance = 1,
                         .offset = entry.offset,
                         .length = entry.length,
                         .order = order})) {
                return Fail(FWU_INVALID_FILE);
            }
            continue;
        }
        if (!IsUpdatableTag(entry.tag) || (entry.tag == PARTITION_TAG_ZOQC && entry.length == 0)) continue;
        uint32_t name = 0;
        uint32_t upv = 0;
        uint32_t instance = 0;
        uint32_t partLength = 0;
        if (const uint32_t status =
                ReadListedPartition(image, length, entry.offset, &name, &upv, &instance, &partLength);
            status != FWU_SUCCESS) {
            return status;
        }

        for (uint32_t s = 0; s < n;) {
            const _FWU_IPU_PARTITION_ENTRY& expected = attributes.entries[s];
            if (expected.tag != name) {
                ++s;
                continue;
            }
            _PARTITION_ITEM* const end = list.data() + count;
            _PARTITION_ITEM* const item =
                std::find_if(list.data(), end, [name](const _PARTITION_ITEM& i) { return i.tag == name; });
            // No item with this name is listed yet, so the partition is added even if its instance
            // is not the expected one. Only a right instance raises matched, and a shortfall there
            // starts the later search.
            if (item == end) {
                if (instance == expected.expectedInstance) ++matched;
                if (!append({.tag = entry.tag,
                             .upv = upv,
                             .instance = instance,
                             .offset = entry.offset,
                             .length = entry.length,
                             .order = s + 3})) {
                    return Fail(FWU_INVALID_FILE);
                }
                s += 2;  // the entry after the one just filled is passed over
                continue;
            }
            // The listed item has the wrong instance and the same UPV, so this partition takes its
            // place. The order is kept, because the slot belongs to the expected entry and not to
            // the partition that fills it.
            if (item->instance != expected.expectedInstance && item->upv == upv) {
                if (instance == expected.expectedInstance) ++matched;
                item->tag = entry.tag;
                item->offset = entry.offset;
                item->upv = upv;
                item->length = entry.length;
                item->instance = instance;
            }
            ++s;
        }
    }
    // Fewer items than slots means that the image lacks a main partition or one the firmware
    // expects.
    if (count != capacity) return Fail(FWU_INVALID_FILE);

    // Partitions the table offers in the wrong instance may follow its area.
    if (n != 0 && matched < n) {
        // Replace mode only overwrites listed items, so count does not change here. A partition
        // that is not found leaves the table's choice in place and is no error.
        for (uint32_t s = 0; s < n; ++s) {
            const _FWU_IPU_PARTITION_ENTRY& expected = attributes.entries[s];
            uint32_t found = 0;
            const uint32_t status =
                LoadUpvAndInstanceID(image, length, tableEnd, expected.tag, expected.expectedInstance,
                                     expected.expectedUpv, list.data(), &count, &found, 1);
            if (status != FWU_SUCCESS) return status;
        }
        if (count != capacity) return Fail(FWU_INVALID_FILE);
    }

    Appended jark;
    if (const uint32_t status = FindAppendedModule(image, length, tableEnd, &jark); status != FWU_SUCCESS) {
        return status;
    }
    // The two zeros are the partial flag and the tag: a full update names no single partition.
    return SendItems(image, length, type, std::span<const _PARTITION_ITEM>(list.data(), count), jark, password, 0, 0,
                     reserved, oemId, flags, callback);
}

uint32_t RendleFullBuffer(const uint8_t* image, uint32_t length, const char* password, uint32_t /*resetFlag*/,
                          uint32_t reserved, const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    return _RendleFullImage(image, length, password, reserved, oemId, flags, callback);
}

uint32_t RendleFull(const char* path, const char* password, uint32_t /*resetFlag*/, uint32_t reserved,
                    const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    return WithImageFile(path, [&](const uint8_t* image, uint32_t length) {
        return _RendleFullImage(image, length, password, reserved, oemId, flags, callback);
    });
}

// Updates one partition chosen by tag, taking its instance and UPV from what the firmware reports.
// *upv is filled as soon as the firmware's entry is known, so it may be set even when a later step
// fails.
uint32_t _RendlePartialBuffer(const uint8_t* image, uint32_t length, uint32_t tag, uint32_t* upv, const char* password,
                              uint32_t reserved, const uint8_t* oemId, uint32_t flags,
                              FWU_SEND_STATUS_CALLBACK callback) {
    uint32_t type = IMAGE_TYPE_OTHER;
    if (const uint32_t status = PartialImageType(image, length, &type); status != FWU_SUCCESS) return status;
    _FWU_IPU_PARTITION_ATTRIBUTES attributes{};
    if (const uint32_t status = GetExtendedIpuPartitionAttributes(&attributes, 1); status != FWU_SUCCESS) {
        return status;
    }
    if (tag == 0) return Fail(FWU_INVALID_PARTITION_ID);
    const _FWU_IPU_PARTITION_ENTRY* expected = LastEntryFor(attributes, tag);
    if (expected == nullptr) return Fail(FWU_CANNOT_READ_FILE_VERSION);
    if (upv != nullptr) *upv = expected->expectedUpv;

    // The item vector may throw; the exception becomes a status here and does not leave the
    // function.
    try {
        std::vector<_PARTITION_ITEM> items;
        if (const uint32_t status =
                SelectPartial(image, length, type, tag, expected->expectedInstance, expected->expectedUpv,
                              {.zoqcListed = true, .compareUpv = true}, items);
            status != FWU_SUCCESS) {
            return status;
        }
        // The empty braces mean no appended partition. The 1 marks the update as partial and tag
        // says which partition it is for.
        return SendItems(image, length, type, items, {}, password, 1, tag, reserved, oemId, flags, callback);
    } catch (const std::bad_alloc&) {
        return Fail(FWU_NO_MEMORY);
    }
}

uint32_t RendlePartialBuffer(const uint8_t* image, uint32_t length, uint32_t tag, uint32_t /*resetFlag*/, uint32_t* upv,
                             const char* password, uint32_t reserved, const uint8_t* oemId, uint32_t flags,
                             FWU_SEND_STATUS_CALLBACK callback) {
    return _RendlePartialBuffer(image, length, tag, upv, password, reserved, oemId, flags, callback);
}

uint32_t RendlePartial(const char* path, uint32_t tag, uint32_t /*resetFlag*/, uint32_t* upv, const char* password,
                       uint32_t reserved, const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    return WithImageFile(path, [&](const uint8_t* image, uint32_t length) {
        return _RendlePartialBuffer(image, length, tag, upv, password, reserved, oemId, flags, callback);
    });
}

uint32_t RendlePartialWithInstanceIdBuffer(const uint8_t* image, uint32_t length, uint32_t tag, uint32_t instance,
                                           uint32_t resetFlag, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    uint32_t type = IMAGE_TYPE_OTHER;
    if (const uint32_t status = PartialImageType(image, length, &type); status != FWU_SUCCESS) return status;
    // Set once the image type is accepted and before the firmware is asked for its attributes.
    // Nothing in this function sets it back.
    if (resetFlag != 0) g_ignore = 1;
    _FWU_IPU_PARTITION_ATTRIBUTES attributes{};
    if (const uint32_t status = GetExtendedIpuPartitionAttributes(&attributes, 1); status != FWU_SUCCESS) {
        return status;
    }
    const _FWU_IPU_PARTITION_ENTRY* expected = LastEntryFor(attributes, tag);
    if (expected == nullptr) return Fail(FWU_CANNOT_READ_FILE_VERSION);

    try {
        std::vector<_PARTITION_ITEM> items;
        // The caller's instance is used in place of the expected one, and table entries are
        // accepted whatever their UPV. The fallback walk in LoadUpvAndInstanceID still compares
        // the upper UPV halves, which is why the expected UPV is passed. "ZOQC" can be found only
        // by that walk.
        if (const uint32_t status = SelectPartial(image, length, type, tag, instance, expected->expectedUpv,
                                                  {.zoqcListed = false, .compareUpv = false}, items);
            status != FWU_SUCCESS) {
            return status;
        }
        // This call takes no password and no OEM ID, so Update gets null for the first and a
        // zero-filled array of the full length for the second.
        constexpr std::array<uint8_t, FWU_OEM_ID_LENGTH> kNoOemId{};
        return SendItems(image, length, type, items, {}, nullptr, 1, tag, 0, kNoOemId.data(), flags, callback);
    } catch (const std::bad_alloc&) {
        return Fail(FWU_NO_MEMORY);
    }
}

uint32_t RendlePartialWithInstanceId(const char* path, uint32_t tag, uint32_t instance, uint32_t resetFlag,
                                     uint32_t* /*out*/, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    return WithImageFile(path, [&](const uint8_t* image, uint32_t length) {
        return RendlePartialWithInstanceIdBuffer(image, length, tag, instance, resetFlag, flags, callback);
    });
}

uint32_t RendleRestoreBuffer(const uint8_t* image, uint32_t length, const char* password, uint32_t reserved,
                             const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    uint32_t type = IMAGE_TYPE_OTHER;
    if (const uint32_t status = DetermineImageType(image, length, &type); status != FWU_SUCCESS) return status;
    // Full images are refused here because they must go through the item list, which picks and
    // orders their partitions.
    if (type != IMAGE_TYPE_RESTORE_POINT) return Fail(FWU_INVALID_FILE);
    // Sends the caller's bytes directly, with no copy and no selection. The appended length,
    // partial flag and tag are all 0.
    return Update(image, length, 0, password, 0, 0, reserved, oemId, flags, callback);
}

uint32_t RendleRestore(const char* path, const char* password, uint32_t /*resetFlag*/, uint32_t reserved,
                       const uint8_t* oemId, uint32_t flags, FWU_SEND_STATUS_CALLBACK callback) {
    // The file's bytes stay allocated until RendleRestoreBuffer returns, which it needs because
    // Update reads them in place.
    return WithImageFile(path, [&](const uint8_t* image, uint32_t length) {
        return RendleRestoreBuffer(image, length, password, reserved, oemId, flags, callback);
    });
}

namespace rendlelib_testing {

// Empties the cache so that the next ParsingImageForDWQ reads the image it is given. The table is
// destroyed, so a copy of g_dwqt taken earlier must not be used afterwards.
void ResetPartitionTableCache() {
    s_dwqt.reset();
    g_dwqt = nullptr;
}

}  // namespace rendlelib_testing
