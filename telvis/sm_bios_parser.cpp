/*
 * Finds the SMBIOS table in physical memory, copies it, and reads strings, a version or firmware
 * status registers out of its structures. Each public read makes a new copy through
 * smBiosGetSmTableFromEFI and hands it to WalkTable, which steps through it with GetNextTableType
 * and passes every structure before the end marker to a visitor. The walk's position lives in one
 * global cursor, so walks cannot be nested or run at the same time. Structures and the strings
 * taken from them point into the copied table and must not be kept longer than it.
 */
#include "telvis/sm_bios_parser.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/string_list.h"
#include "machine/machine.h"
#include "machine/seam_io.h"

namespace {

constexpr uint32_t kTableDataRow = 63;  // 63 to 67: the entry point's fields
constexpr uint32_t kTableTypeRow = 68;
constexpr uint32_t kBadFormatRow = 78;
constexpr uint32_t kFoundTypeRow = 79;
constexpr uint32_t kNotFoundRow = 80;

constexpr uint32_t kWalkFailed = STATUS_FAILURE;

// Type 0 needs more than this many formatted bytes.
constexpr uint8_t kBiosInformationMinimum = 21;
// Each entry is the offset of a byte that holds a string number, not the text itself: field 0
// reads byte 4, field 1 byte 5 and field 2 byte 8.
constexpr uint8_t kBiosStringOffsets[] = {4, 5, 8};  // by _TYPEX_FIELDS
// Type 131: the signature text and the four version parts.
constexpr size_t kMakerSignatureOffset = 0x38;
constexpr std::string_view kMakerSignature = "tUlk";
constexpr size_t kMakerVersionOffset = 8;
// Type 14: the group's name and its first item's type.
constexpr size_t kGroupNameOffset = 4;
constexpr size_t kGroupItemTypeOffset = 5;
constexpr std::string_view kStatusGroup = "$YRO";
// The status record structure.
constexpr size_t kRecordMarkerOffset = 4;
constexpr size_t kRecordCountOffset = 5;
constexpr size_t kRecordsOffset = 6;
// One byte plus six four-byte registers: 1 + 6 * 4 = 25.
constexpr size_t kRecordLength = 25;  // name string number, then FWSTS1 to FWSTS6
constexpr size_t kRegistersLength = 24;
constexpr uint8_t kMaxRecords = 3;
constexpr std::string_view kStatusRecordName = "YRO1";

// fgets-sized chunks of the system table's lines.
constexpr size_t kSystabChunk = 62;
constexpr size_t kSystabMaximum = 0x10000;

bool Verbose() {
    return gVerbose != 0;
}

// Folds ASCII letters only, so the result does not depend on the locale. The sizes are compared
// first, which keeps std::equal within `b`.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// One structure: its formatted part and string set, within the table.
struct Structure {
    // Not owned. Whoever builds a Structure must make sure that it has at least four bytes and
    // that the formatted length fits within them; MakeStructure and GetNextTableType both check
    // this.
    std::span<const uint8_t> bytes;

    uint8_t Type() const { return bytes[0]; }
    uint8_t FormattedLength() const { return bytes[1]; }
    // Whether the formatted part holds `count` bytes from `offset`.
    bool Holds(size_t offset, size_t count) const { return offset + count <= FormattedLength(); }

    // String `number` (from 1) of the set; none for 0 or a missing string.
    std::optional<std::string_view> String(uint8_t number) const {
        if (number == 0) return std::nullopt;
        size_t at = FormattedLength();
        // The strings start right after the formatted part, each ended by a zero byte. With a
        // formatted length of 4 and the strings "AB" and "CD", number 2 skips from 4 to 7 and
        // returns "CD". The counter cannot wrap past 255 before it reaches `number`.
        for (uint8_t n = 1; at < bytes.size(); ++n) {
            const auto* start = reinterpret_cast<const char*>(bytes.data() + at);
            const size_t length = strnlen(start, bytes.size() - at);
            // An empty string marks the end of the set, and text that runs to the end of the
            // structure has no terminator; both count as missing.
            if (length == 0 || at + length >= bytes.size()) return std::nullopt;
            if (n == number) return std::string_view(start, length);
            at += length + 1;
        }
        return std::nullopt;
    }
};

std::optional<Structure> MakeStructure(const uint8_t* structure, uint32_t length) {
    // The length is tested before structure[1] is read, so a short buffer is not read past its
    // end.
    if (structure == nullptr || length < 4 || structure[1] < 4 || structure[1] > length) return std::nullopt;
    return Structure{{structure, length}};
}

// The walker's place in the table it was last started on.
struct Cursor {
    // Both pointers refer to the caller's table. A null `next` means that no walk is in progress.
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    bool havePrevious = false;
    uint8_t previousType = 0;
    uint8_t previousLength = 0;
};
// Shared by all walks: starting one overwrites the position of any other.
Cursor g_cursor;

enum class WalkEnd { kVisitorStopped, kEndOfTable, kMalformed };

// Visits every structure up to type 127; `visit` returns true to stop. The
// cursor does not outlive the table it points into.
template <typename Visitor>
WalkEnd WalkTable(std::span<const uint8_t> table, Visitor visit) {
    // The destructor runs on every way out, including a visitor that stops early. A later call
    // with a null table then fails and does not read a table that may have been freed.
    struct Reset {
        ~Reset() { g_cursor = {}; }
    } reset;
    const uint8_t* start = table.data();
    for (;;) {
        uint8_t type = 0;
        const uint8_t* structure = nullptr;
        uint32_t structureLength = 0;
        uint8_t formattedLength = 0;
        if (GetNextTableType(start, &type, &structure, &structureLength, &formattedLength,
                             static_cast<uint32_t>(table.size())) != 0) {
            TextOutput(MSG_VERBOSE_WARNING, "%s", GetCommonString(kBadFormatRow));
            return WalkEnd::kMalformed;
        }
        // A null table tells GetNextTableType to go on from its cursor; passing the table again
        // would restart at the first structure forever.
        start = nullptr;
        // The end marker is not shown to the visitor, so a search for that type finds nothing.
        if (type == SMBIOS_TYPE_END) return WalkEnd::kEndOfTable;
        if (visit(Structure{{structure, structureLength}})) return WalkEnd::kVisitorStopped;
    }
}

// A missing item counts as success unless verbose output is on. The caller's buffer is not written
// in either case, so the status alone does not show whether there was data.
uint32_t NotFound() {
    if (!Verbose()) return STATUS_SUCCESS;
    TextOutput(MSG_VERBOSE, "%s", GetCommonString(kNotFoundRow));
    return STATUS_SMBIOS_NOT_FOUND;
}

// The value of the "SMBIOS" key in the system table's text, if any.
std::optional<uint64_t> SystabSmbiosLine(std::string_view text) {
    while (!text.empty()) {
        // Read as fixed chunks: a longer line continues as a chunk of its own.
        size_t take = std::min(text.size(), kSystabChunk);
        if (const size_t newline = text.substr(0, take).find('\n'); newline != std::string_view::npos) {
            // Takes the newline along with the line, so the next round starts on the following
            // line. A 130-character line without a newline is read as chunks of 62, 62 and 6.
            take = newline + 1;
        }
        std::string_view chunk = text.substr(0, take);
        text.remove_prefix(take);
        if (!chunk.empty() && chunk.back() == '\n') chunk.remove_suffix(1);
        const size_t equals = chunk.find('=');
        // The key must match exactly, case included, so a longer key such as "SMBIOS3" is passed
        // over.
        if (equals == std::string_view::npos || chunk.substr(0, equals) != "SMBIOS") continue;
        const std::string value(chunk.substr(equals + 1));
        // Base 0 accepts 0x-prefixed hexadecimal as well as decimal. Text that is not a number
        // gives 0, which SmBiosSearchBase treats like a missing key.
        return std::strtoull(value.c_str(), nullptr, 0);
    }
    return std::nullopt;
}

}  // namespace

// ---- finding the table ------------------------------------------------------------

std::vector<uint8_t> SmBiosMemMap(uint64_t start, uint64_t end) {
    // Also keeps the subtraction below from wrapping, as the addresses are unsigned.
    if (end <= start) return {};
    const machine::UniqueFd memory(SMBIOS_MEMORY_DEVICE, O_RDONLY);
    if (!memory) return {};
    const long pageSize = machine::PageSize();
    if (pageSize <= 0) return {};
    // With 4096-byte pages, start 0xF0010 and end 0xF0030, the offset is 0x10 and the length 0x20,
    // so 0x30 bytes are mapped from 0xF0000.
    const uint64_t offset = start % static_cast<uint64_t>(pageSize);
    const size_t length = static_cast<size_t>(end - start);
    // The mapping starts at the page boundary, so it must also cover the
    // bytes between that boundary and `start`.
    const size_t mappedLength = static_cast<size_t>(offset) + length;
    void* mapped = machine::MapPhysical(start - offset, mappedLength, false);
    if (mapped == nullptr) return {};
    std::vector<uint8_t> copy(length);
    machine::CopyFromMapped(copy.data(), static_cast<const uint8_t*>(mapped) + offset, length);
    // Takes the same address and length as the mapping. The caller keeps only the copy, so no
    // pointer into the mapping survives.
    machine::UnmapPhysical(mapped, mappedLength);
    return copy;
}

uint64_t SmBiosSearchBase() {
    // The first file that can be read decides. If it has no usable key the legacy base is used,
    // and the remaining paths are not tried.
    for (const char* path : SMBIOS_SYSTAB_PATHS) {
        const std::optional<std::string> text = machine::ReadSmallFile(path, kSystabMaximum);
        if (!text) continue;
        const std::optional<uint64_t> base = SystabSmbiosLine(*text);
        return base.value_or(0) != 0 ? *base : SMBIOS_LEGACY_BASE;
    }
    return SMBIOS_LEGACY_BASE;
}

std::optional<SmBiosEntryPoint> ScanSmBiosTableEntryPoint(std::span<const uint8_t> range) {
    constexpr std::string_view kAnchor = "_SM_";
    // Written as a sum because the size is unsigned: subtracting the entry length from a shorter
    // range would wrap. An empty range gives no iterations, and of several anchors the first one
    // wins.
    for (size_t at = 0; at + SMBIOS_ENTRY_POINT_LENGTH <= range.size(); ++at) {
        if (std::memcmp(range.data() + at, kAnchor.data(), kAnchor.size()) != 0) continue;
        const std::span<const uint8_t> entry = range.subspan(at, SMBIOS_ENTRY_POINT_LENGTH);
        return SmBiosEntryPoint{.majorVersion = entry[6],
                                .minorVersion = entry[7],
                                .tableLength = le::Read16Or(entry, 0x16),
                                .tableAddress = le::Read32Or(entry, 0x18),
                                .structureCount = le::Read16Or(entry, 0x1C)};
    }
    return std::nullopt;
}

std::vector<uint8_t> smBiosGetSmTableFromEFI() {
    const uint64_t base = SmBiosSearchBase();
    std::optional<SmBiosEntryPoint> entry;
    {
        // The block frees this copy before the table itself is mapped. The entry point holds plain
        // values, so it stays valid.
        const std::vector<uint8_t> range = SmBiosMemMap(base, base + SMBIOS_SEARCH_LENGTH);
        entry = ScanSmBiosTableEntryPoint(range);
    }
    // A missing entry point and a failed mapping both end as an empty vector, which the public
    // reads handle as a missing table.
    if (!entry) return {};
    if (Verbose()) {
        TextOutput(MSG_INFO, "%s", GetCommonString(kTableDataRow));
        TextOutput(MSG_INFO, GetCommonString(kTableDataRow + 1), entry->majorVersion, entry->minorVersion);
        TextOutput(MSG_INFO, GetCommonString(kTableDataRow + 2), entry->tableAddress);
        TextOutput(MSG_INFO, GetCommonString(kTableDataRow + 3), entry->tableLength, entry->tableLength);
        TextOutput(MSG_INFO, GetCommonString(kTableDataRow + 4), entry->structureCount, entry->structureCount);
    }
    // The sum is widened to 64 bits because a table near 4 GiB would wrap: 0xFFFFF000 + 0x2000
    // must be 0x100001000 and not 0x1000.
    return SmBiosMemMap(entry->tableAddress, uint64_t{entry->tableAddress} + entry->tableLength);
}

// ---- walking it -------------------------------------------------------------------

uint32_t GetNextTableType(const uint8_t* table, uint8_t* type, const uint8_t** structure, uint32_t* structureLength,
                          uint8_t* formattedLength, uint32_t tableLength) {
    // Returns before the cursor is touched, so a walk in progress can still be continued.
    if (type == nullptr || structure == nullptr || structureLength == nullptr || formattedLength == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    // A non-null table restarts the walk and also forgets the previous structure, so nothing is
    // printed about an earlier table.
    if (table != nullptr) g_cursor = {.next = table, .end = table + tableLength};
    const uint8_t* at = g_cursor.next;
    if (at == nullptr) return kWalkFailed;
    // This is 0 when the last structure ended exactly at the table's end. A table without an end
    // marker is therefore reported as a failure by the next call.
    const size_t remaining = static_cast<size_t>(g_cursor.end - at);
    // A header that does not fit, or a formatted part shorter than the header
    // or longer than the table, is malformed.
    if (remaining < 4 || at[1] < 4 || at[1] > remaining) {
        g_cursor = {};
        return kWalkFailed;
    }
    const uint8_t length = at[1];
    // Reports the previous structure once the type or length changes, so a run of equal ones gives
    // one line. The structure returned last has no line yet, because that takes a further call.
    if (Verbose() && g_cursor.havePrevious && (at[0] != g_cursor.previousType || length != g_cursor.previousLength)) {
        TextOutput(MSG_VERBOSE, GetCommonString(kTableTypeRow), g_cursor.previousType, g_cursor.previousType,
                   g_cursor.previousLength, g_cursor.previousLength);
    }
    g_cursor.havePrevious = true;
    g_cursor.previousType = at[0];
    g_cursor.previousLength = length;

    // The search for two zero bytes starts right after the formatted part. With a length of 4 and
    // the string "AB" it stops at 6, and the structure is 8 bytes long. Without strings it stops
    // at 4, which gives 6.
    size_t end = length;
    while (end + 1 < remaining && (at[end] != 0 || at[end + 1] != 0)) ++end;
    // The closing pair is missing, so the walk is dropped. The outputs are assigned only after
    // this check and keep their old values on failure.
    if (end + 1 >= remaining) {
        g_cursor = {};
        return kWalkFailed;
    }
    *type = at[0];
    *structure = at;
    *formattedLength = length;
    *structureLength = static_cast<uint32_t>(end + 2);
    g_cursor.next = at + end + 2;
    return STATUS_SUCCESS;
}

uint32_t GetSmBiosTableType0Data(const uint8_t* structure, uint32_t length, _TYPEX_FIELDS field, char* text,
                                 uint32_t size) {
    const std::optional<Structure> s = MakeStructure(structure, length);
    if (!s || text == nullptr || size == 0) return kWalkFailed;
    // Passing this check means at least 22 formatted bytes, which covers the offsets 4, 5 and 8.
    // It also bounds `field` before it is used as an index below.
    if (s->FormattedLength() <= kBiosInformationMinimum || field >= std::size(kBiosStringOffsets)) return kWalkFailed;
    const std::optional<std::string_view> value = s->String(s->bytes[kBiosStringOffsets[field]]);
    // The terminator needs a byte too: a buffer of 8 takes at most 7 characters. Longer text is
    // refused, not shortened.
    if (!value || value->size() >= size) return kWalkFailed;
    std::memcpy(text, value->data(), value->size());
    text[value->size()] = '\0';
    return STATUS_SUCCESS;
}

uint32_t GetSmBiosTableType131Data(const uint8_t* structure, uint32_t length, char* text, uint32_t size) {
    const std::optional<Structure> s = MakeStructure(structure, length);
    if (!s || text == nullptr || size == 0) return kWalkFailed;
    // The signature lies in the formatted part; its terminator may be the
    // first byte after it (a 0x3C-byte structure), which the string set or
    // its end always holds.
    if (!s->Holds(kMakerSignatureOffset, kMakerSignature.size())) return kWalkFailed;
    const auto* signature = reinterpret_cast<const char*>(s->bytes.data() + kMakerSignatureOffset);
    // Five bytes are examined, the four letters and their terminator, or fewer if the structure
    // ends sooner.
    const size_t room = std::min(kMakerSignature.size() + 1, s->bytes.size() - kMakerSignatureOffset);
    const size_t signatureLength = strnlen(signature, room);
    // Reaching `room` means that no terminator was found, so a longer text that merely begins with
    // the signature is refused.
    if (signatureLength == room || !EqualNoCase(std::string_view(signature, signatureLength), kMakerSignature)) {
        return kWalkFailed;
    }
    const std::span<const uint8_t> v = s->bytes;
    // The parts are 16-bit values at offsets 8, 10, 12 and 14. 16, 1, 25 and 7 give
    // "16.1.25.0007". Unlike the type 0 text, a result too long for the buffer is cut to fit and
    // still counts as success.
    std::snprintf(text, size, "%d.%d.%d.%04d", le::Read16Or(v, kMakerVersionOffset),
                  le::Read16Or(v, kMakerVersionOffset + 2), le::Read16Or(v, kMakerVersionOffset + 4),
                  le::Read16Or(v, kMakerVersionOffset + 6));
    return STATUS_SUCCESS;
}

uint32_t GetSmBiosTableType14ZelmFwstsData(const uint8_t* structure, uint32_t length) {
    const std::optional<Structure> s = MakeStructure(structure, length);
    // The item type at offset 5 is the last byte used, so holding it also guarantees the name's
    // string number at offset 4.
    if (!s || s->Type() != SMBIOS_TYPE_GROUP_ASSOCIATIONS || !s->Holds(kGroupItemTypeOffset, 1)) {
        return SMBIOS_NO_GROUP;
    }
    const std::optional<std::string_view> name = s->String(s->bytes[kGroupNameOffset]);
    if (!name || !EqualNoCase(*name, kStatusGroup)) return SMBIOS_NO_GROUP;
    return s->bytes[kGroupItemTypeOffset];
}

// ---- the public reads -------------------------------------------------------------

uint32_t GetSmBiosData(uint32_t type, uint32_t field, char* text, uint32_t size) {
    if (text == nullptr || size == 0) return STATUS_NULL_ARGUMENT;
    const std::vector<uint8_t> table = smBiosGetSmTableFromEFI();
    if (table.empty()) return NotFound();
    bool copied = false;
    // The visitor stops only after a successful copy. A structure of the right type that cannot be
    // read is skipped, and a later one of the same type may still supply the text.
    const WalkEnd end = WalkTable(table, [&](const Structure& s) {
        if (s.Type() != type) return false;
        const auto* bytes = s.bytes.data();
        const auto length = static_cast<uint32_t>(s.bytes.size());
        if (type == SMBIOS_TYPE_BIOS_INFORMATION) {
            // The range is tested on the plain integer before the cast, so an out-of-range field
            // does not become an enum value.
            copied = field < std::size(kBiosStringOffsets) &&
                     GetSmBiosTableType0Data(bytes, length, static_cast<_TYPEX_FIELDS>(field), text, size) == 0;
        } else if (type == SMBIOS_TYPE_MAKER) {
            copied = GetSmBiosTableType131Data(bytes, length, text, size) == 0;
        } else {
            // Other types are only reported. Nothing is copied, so the walk goes on and each match
            // is printed.
            TextOutput(MSG_INFO, GetCommonString(kFoundTypeRow), s.Type());
        }
        return copied;
    });
    if (copied) return STATUS_SUCCESS;
    // The walk has already printed its bad-format row, so the not-found row is left out here. The
    // status is the same as NotFound() would give.
    if (end == WalkEnd::kMalformed) return Verbose() ? STATUS_SMBIOS_NOT_FOUND : STATUS_SUCCESS;
    return NotFound();
}

uint32_t GetFwStsFromSmBios(uint8_t* registers, uint32_t size) {
    if (registers == nullptr || size == 0) return STATUS_NULL_ARGUMENT;
    // A buffer too small for the six registers is refused with the same status as a null one. A
    // larger one is accepted, and only its first 24 bytes are written.
    if (size < kRegistersLength) return STATUS_NULL_ARGUMENT;
    const std::vector<uint8_t> table = smBiosGetSmTableFromEFI();
    if (table.empty()) {
        // Unlike NotFound(), a missing table is an error here whether or not verbose output is on.
        if (Verbose()) TextOutput(MSG_VERBOSE, "%s", GetCommonString(kNotFoundRow));
        return STATUS_SMBIOS_NOT_FOUND;
    }

    // Stays in force when the first walk finds no matching group or ends on a malformed structure.
    uint32_t recordType = SMBIOS_DEFAULT_RECORD_TYPE;
    WalkTable(table, [&](const Structure& s) {
        const uint32_t item = GetSmBiosTableType14ZelmFwstsData(s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
        // A group that names the default type changes nothing, so the search goes on for one that
        // names another type.
        if (item == SMBIOS_NO_GROUP || item == SMBIOS_DEFAULT_RECORD_TYPE) return false;
        recordType = item;
        return true;
    });

    bool copied = false;
    // A second walk from the start is needed because the record structure may come before the
    // group that names its type.
    WalkTable(table, [&](const Structure& s) {
        // Ensures that the marker at offset 4 and the count at offset 5 are inside the formatted
        // part before they are read.
        if (s.Type() != recordType || s.FormattedLength() <= kRecordCountOffset) return false;
        // The loop below also checks that each record fits. With a formatted length of 56 and a
        // count of 3, the records at 6 and 31 are read and the one at 56 is not.
        const uint8_t count = s.bytes[kRecordCountOffset];
        if (s.bytes[kRecordMarkerOffset] != 1 || count < 1 || count > kMaxRecords) return false;
        // A count larger than the records held: the whole ones are still read.
        for (uint8_t i = 0; i < count && s.Holds(kRecordsOffset + size_t{i} * kRecordLength, kRecordLength); ++i) {
            const uint8_t* record = s.bytes.data() + kRecordsOffset + size_t{i} * kRecordLength;
            const std::optional<std::string_view> name = s.String(record[0]);
            if (!name || !EqualNoCase(*name, kStatusRecordName)) continue;
            // Skips the name's string number and copies the 24 register bytes behind it. The size
            // check at the top makes sure that they fit.
            std::memcpy(registers, record + 1, kRegistersLength);
            copied = true;
            return true;
        }
        return false;
    });
    // A table without a matching record follows the verbose-dependent rule of NotFound(), so
    // `registers` can be unwritten although the status is success.
    return copied ? STATUS_SUCCESS : NotFound();
}
