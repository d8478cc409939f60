/*
 * Loads the known flash devices from a text parts file or a binary VSCC table and answers lookups
 * against them. SpiLoadDevicesFile reads the whole file into a zeroed buffer and picks the format
 * from the path. Text is cleaned, cut into lines and parsed field by field, while binary entries
 * are sorted by key into two tables. Both routes replace the process-global supported table, so a
 * load has to come before a lookup, and a pointer into a table must not be kept across the next
 * load.
 */
#include "telvis/spi_flash_utils_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/fileio.h"
#include "common/little_endian.h"
#include "telvis/spi_flash_utils.h"

// Allocated with calloc or realloc and owned here, so it must be released with free, and its count
// must be reset with it.
_SPI_FLASH_DEVICE* g_pSupportedDevices = nullptr;
uint32_t g_NumSupportedDevices = 0;
// Receives the binary entries whose low 16 key bits are zero. A text load neither fills nor frees
// it.
_SPI_FLASH_DEVICE* g_pHistoricalDevices = nullptr;
uint32_t g_NumHistoricalDevices = 0;
char g_KnownVsccCreationTimeStr[KNOWN_VSCC_CREATION_TEXT_SIZE]{};
// Set only by a successful binary load. After a text load alone it stays 0, UninitializeVsccCheck
// then does nothing, and SpiRelease is what frees the table.
int g_VsccTableCreated = 0;

namespace {

constexpr uint32_t kTextIdentifierFlags = SPI_DEVICE_FLAGS_READ_ID;

using Buffer = MallocPtr<char>;

// Both arguments are references, so the global pointer and count are cleared together and no
// lookup can walk a freed table. Since free accepts null, repeated calls are harmless.
void FreeTable(_SPI_FLASH_DEVICE*& table, uint32_t& count) {
    std::free(table);
    table = nullptr;
    count = 0;
}

// ---- the text parts file -------------------------------------------------------------

// Everything outside the printable range, newline included, is a blank.
bool IsBlank(char c) {
    // The cast makes bytes 0x80 to 0xFF negative whether or not plain char is signed, so they fall
    // below 0x21 and count as blanks.
    const auto byte = static_cast<signed char>(c);
    return byte < 0x21 || byte > 0x7E;
}

// A number as the file writes it: decimal, 0x hexadecimal or 0 octal.
uint64_t ParseNumber(std::string_view field) {
    // The copy supplies the terminator strtoull needs, which a view into the line lacks. A field
    // without a leading number gives 0, and one too large gives the highest 64-bit value.
    const std::string text(field);
    return std::strtoull(text.c_str(), nullptr, 0);
}

// Stores the numbered field (1 to 7) of a line into its record. The checked
// fields are tested whole, so that a value too wide for its byte cannot wrap
// into a valid one; the answer is the field's validation status.
uint32_t StoreField(_SPI_FLASH_DEVICE& record, int index, std::string_view field) {
    if (index == 1) {
        // A longer name is cut and no terminator is written; the bytes after the name are zero
        // because BuildTextTable cleared the record.
        std::memcpy(record.name, field.data(), std::min(field.size(), SPI_DEVICE_NAME_MAX));
        return 0;
    }
    const uint64_t value = ParseNumber(field);
    switch (index) {
        case 2:
            record.id = (static_cast<uint32_t>(value) & SPI_DEVICE_KEY_MASK) | kTextIdentifierFlags;
            return 0;
        case 3:
            // For example, 67108864 bits are stored as 8388608 bytes.
            record.size = static_cast<uint32_t>(value / 8);  // the file gives bits
            return 0;
        case 4:
            record.eraseBlockSize = static_cast<uint32_t>(value);
            return value == 256 || value == 4096 || value == 65536 ? 0 : TELVIS_ERROR_DEVICES_ERASE_SIZE;
        case 5:
            record.eraseOpcode = static_cast<uint8_t>(value);
            return 0;
        case 6:
            record.writeGranularity = static_cast<uint8_t>(value);
            // A value of 257 would be stored as 1, but the test still sees 257 and reports it.
            return value == 1 || value == 64 ? 0 : TELVIS_ERROR_DEVICES_GRANULARITY;
        case 7:
            record.enableWriteStatus = static_cast<uint8_t>(value);
            return value <= 1 ? 0 : TELVIS_ERROR_DEVICES_WRITE_STATUS;
        default:
            return 0;
    }
}

// Fills one record from a cleaned line; the validation status of its fields
// in the order erase block size, write granularity, enable-write-status flag.
uint32_t ParseLine(_SPI_FLASH_DEVICE& record, std::string_view line) {
    std::array<uint32_t, 8> checks{};
    // A field missing from the line is checked as the zero its record holds.
    checks[4] = TELVIS_ERROR_DEVICES_ERASE_SIZE;
    // Field 7 needs no such preset, because the zero left by a missing flag is a valid value.
    checks[6] = TELVIS_ERROR_DEVICES_GRANULARITY;
    int index = 1;
    // A field counts only when a comma follows it, which is why cleaning ends each line with one.
    // Text after the seventh comma is ignored.
    for (size_t comma = line.find(','); comma != std::string_view::npos && index <= 7; comma = line.find(',')) {
        checks[static_cast<size_t>(index)] = StoreField(record, index, line.substr(0, comma));
        line.remove_prefix(comma + 1);
        ++index;
    }
    for (const size_t field : {4, 6, 7}) {
        if (checks[field] != 0) return checks[field];
    }
    return 0;
}

// Replaces the supported table by the records of the cleaned text.
uint32_t BuildTextTable(std::string_view text) {
    FreeTable(g_pSupportedDevices, g_NumSupportedDevices);
    uint32_t firstFailure = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // allocated; the global still owns it and the next FreeTable releases it.
        void* grown = std::realloc(g_pSupportedDevices, (g_NumSupportedDevices + 1) * sizeof(_SPI_FLASH_DEVICE));
        if (grown == nullptr) return TELVIS_ERROR_DEVICES_TABLE_MEMORY;
        g_pSupportedDevices = static_cast<_SPI_FLASH_DEVICE*>(grown);
        _SPI_FLASH_DEVICE& record = g_pSupportedDevices[g_NumSupportedDevices++];
        // Memory added by realloc is uninitialised, and both the missing-field checks and the end
        // of the name rely on zeros.
        record = {};
        const uint32_t status = ParseLine(record, text.substr(0, end));
        // A bad line does not stop the load: its record stays in the table, later lines are still
        // parsed, and the first failure is what the caller gets.
        if (firstFailure == 0) firstFailure = status;
        text.remove_prefix(end + 1);
    }
    return firstFailure;
}

uint32_t LoadTextFile(char* buffer, size_t capacity, size_t length) {
    // Ends a last line that has no newline of its own, so that it gets its comma too. The capacity
    // must exceed the length for this write to fit.
    buffer[length] = '\n';
    // The buffer's spare room holds zeros, which cleaning drops as blanks; it
    // leaves the "," added at each line end space to grow into.
    if (PreProcessFileBuffer(buffer, static_cast<int>(capacity)) == 0) return TELVIS_ERROR_DEVICES_FILE_PARSE;
    // The search is bounded by the capacity because cleaned text that fills the buffer exactly has
    // no zero after it.
    return BuildTextTable(std::string_view(buffer, strnlen(buffer, capacity)));
}

// ---- the binary known-VSCC file ----------------------------------------------------------

uint32_t LoadBinaryFile(std::span<const uint8_t> file) {
    if (le::Read32(file, KNOWN_VSCC_SIGNATURE_OFFSET) != KNOWN_VSCC_SIGNATURE ||
        file.size() <= KNOWN_VSCC_HEADER_SIZE) {
        return TELVIS_ERROR_DEVICES_FILE_READ;
    }
    if (CreateKnownVsccCheckTable(file.data(), static_cast<uint32_t>(file.size())) == 0) {
        return TELVIS_ERROR_DEVICES_FILE_READ;
    }
    return 0;
}

uint32_t OpenStatus(int error) {
    switch (error) {
        case ENOENT:
            return TELVIS_ERROR_DEVICES_FILE_NOT_FOUND;
        case EACCES:
            return TELVIS_ERROR_DEVICES_FILE_ACCESS;
        default:
            return TELVIS_ERROR_DEVICES_FILE_OPEN;
    }
}

}  // namespace

uint32_t SpiLoadDevicesFile(const char* path) {
    // Cleared first so that an open that fails without setting errno maps to the general open
    // status and not to a stale error.
    errno = 0;
    const OwnedFile file(FileOpen(path, "rb"));
    if (file == nullptr) return OpenStatus(errno);
    int32_t size = 0;
    if (FileGetSize(file.get(), &size) != 0 || size == 0) return TELVIS_ERROR_DEVICES_FILE_OPEN;
    const auto length = static_cast<size_t>(size);
    // The name is searched for in the whole path and case matters, so a matching directory name
    // also selects the binary format.
    const bool binary = std::strstr(path, KNOWN_VSCC_FILE_NAME) != nullptr;
    // The text grows by at most half its length when every line gains a ",".
    const size_t capacity = binary ? length + 3 : 2 * (length + 1) + 1;
    // PreProcessFileBuffer takes its length as an int, so a larger capacity could not be passed
    // on.
    if (capacity > INT_MAX) return TELVIS_ERROR_DEVICES_FILE_MEMORY;
    const Buffer buffer(static_cast<char*>(std::calloc(capacity, 1)));
    if (buffer == nullptr) return TELVIS_ERROR_DEVICES_FILE_MEMORY;
    int32_t count = 0;
    if (FileRead(file.get(), buffer.get(), static_cast<uint32_t>(length), &count) != 0 || count != size) {
        return TELVIS_ERROR_DEVICES_FILE_READ;
    }
    if (binary) return LoadBinaryFile({reinterpret_cast<const uint8_t*>(buffer.get()), length});
    return LoadTextFile(buffer.get(), capacity, length);
}

// Cleans the text in place through a work copy, one state per position within a line. Comment
// lines and empty lines vanish, and blanks inside a line are dropped too, so "AB 12, 8" becomes
// "AB12,8,". Returns 0 with the text unchanged if the result does not fit.
int PreProcessFileBuffer(char* text, int length) {
    if (text == nullptr || length < 0) return 0;
    enum class Line { kStart, kComment, kLeadingBlanks, kBegun };
    const auto size = static_cast<size_t>(length);
    // Each input byte gives at most two (a line end gains its ","), and a final newline may follow.
    const size_t workSize = 2 * size + 1;
    const Buffer work(static_cast<char*>(std::malloc(workSize)));
    if (work == nullptr) return 0;
    size_t out = 0;
    Line state = Line::kStart;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        switch (state) {
            case Line::kStart:
                // Only a semicolon in the very first column starts a comment; after leading blanks
                // or other text it is kept as data.
                if (c == ';') {
                    state = Line::kComment;
                } else if (c == '\n') {
                } else if (IsBlank(c)) {
                    state = Line::kLeadingBlanks;
                } else {
                    work.get()[out++] = c;
                    state = Line::kBegun;
                }
                break;
            case Line::kComment:
                if (c == '\n') state = Line::kStart;
                break;
            case Line::kLeadingBlanks:
                if (c == '\n') {
                    state = Line::kStart;
                } else if (!IsBlank(c)) {
                    work.get()[out++] = c;
                    state = Line::kBegun;
                }
                break;
            case Line::kBegun:
                if (c == '\n') {
                    // Reading the previous byte is valid because this state is entered only after
                    // a byte was written.
                    if (work.get()[out - 1] != ',') work.get()[out++] = ',';
                    work.get()[out++] = '\n';
                    state = Line::kStart;
                } else if (!IsBlank(c)) {
                    work.get()[out++] = c;
                }
                break;
        }
    }
    // Text with nothing but comments becomes a single newline, which BuildTextTable turns into one
    // zero record that fails the erase size check.
    if (out == 0 || work.get()[out - 1] != '\n') work.get()[out++] = '\n';
    // Cutting the text would silently lose its last lines.
    if (out > size) return 0;
    // Clearing first leaves zeros behind shorter text, and LoadTextFile finds its end by them.
    std::memset(text, 0, size);
    std::memcpy(text, work.get(), out);
    return 1;
}

int CreateKnownVsccCheckTable(const uint8_t* file, uint32_t length) {
    if (file == nullptr || length < KNOWN_VSCC_HEADER_SIZE) return 0;
    const std::span<const uint8_t> image(file, length);
    const uint8_t version = image[KNOWN_VSCC_VERSION_OFFSET];
    const uint16_t entries = le::Read16Or(image, KNOWN_VSCC_COUNT_OFFSET);

    // The tables of an earlier load are replaced, so they go first.
    FreeTable(g_pSupportedDevices, g_NumSupportedDevices);
    FreeTable(g_pHistoricalDevices, g_NumHistoricalDevices);
    const auto discard = [] {
        FreeTable(g_pSupportedDevices, g_NumSupportedDevices);
        FreeTable(g_pHistoricalDevices, g_NumHistoricalDevices);
        return 0;
    };
    g_pSupportedDevices = static_cast<_SPI_FLASH_DEVICE*>(std::calloc(entries, sizeof(_SPI_FLASH_DEVICE)));
    g_pHistoricalDevices = static_cast<_SPI_FLASH_DEVICE*>(std::calloc(entries, sizeof(_SPI_FLASH_DEVICE)));
    // Either table may have to take all the entries, so both get the full count. A zero count is
    // refused explicitly because calloc may return a non-null pointer for it.
    if (g_pSupportedDevices == nullptr || g_pHistoricalDevices == nullptr || version != KNOWN_VSCC_VERSION ||
        entries == 0) {
        return discard();
    }
    // The terminator must lie within the text field, so the copy below, terminator included, fits
    // the global of the same size.
    const void* textEnd = std::memchr(file, '\0', KNOWN_VSCC_CREATION_TEXT_SIZE);
    if (textEnd == nullptr) return discard();
    std::memcpy(g_KnownVsccCreationTimeStr, file, static_cast<const uint8_t*>(textEnd) - file + 1);

    // Entries are read up to the end of the file, and a partial one at the end is ignored.
    for (size_t at = KNOWN_VSCC_HEADER_SIZE; le::Fits(length, at, KNOWN_VSCC_ENTRY_SIZE); at += KNOWN_VSCC_ENTRY_SIZE) {
        // The key is stored high byte first: 0x12, 0x34, 0x56 give 0x123456. The VSCC value after
        // it is little-endian.
        const uint32_t key = static_cast<uint32_t>(image[at]) << 16 | static_cast<uint32_t>(image[at + 1]) << 8 |
                             static_cast<uint32_t>(image[at + 2]);
        const bool historical = (key & 0xFFFF) == 0;
        _SPI_FLASH_DEVICE* table = historical ? g_pHistoricalDevices : g_pSupportedDevices;
        uint32_t& count = historical ? g_NumHistoricalDevices : g_NumSupportedDevices;
        // Each table holds the entry count; entries past it for their kind are ignored.
        if (count == entries) continue;
        table[count].id = key;
        table[count].vscc = le::Read32Or(image, at + 3);
        ++count;
    }
    g_VsccTableCreated = 1;
    return 1;
}

int LookupVsccValTableById(uint8_t manufacturer, uint8_t capacity, uint8_t deviceType, uint32_t* values, uint32_t max,
                           uint32_t* found) {
    if (values == nullptr || found == nullptr || max == 0 || manufacturer == 0) return 0;
    // The parameter order differs from the key order: manufacturer 0x12, capacity 0x56 and device
    // type 0x34 make 0x123456.
    const uint32_t key = static_cast<uint32_t>(manufacturer) << 16 | static_cast<uint32_t>(deviceType) << 8 | capacity;
    const bool historical = capacity == 0 && deviceType == 0;
    const _SPI_FLASH_DEVICE* table = historical ? g_pHistoricalDevices : g_pSupportedDevices;
    const uint32_t count = historical ? g_NumHistoricalDevices : g_NumSupportedDevices;
    if (table == nullptr || count == 0) return 0;
    uint32_t stored = 0;
    for (const _SPI_FLASH_DEVICE& record : std::span(table, count)) {
        // Several records may share a key; their values are returned in table order, and those
        // beyond max are dropped silently.
        if (stored == max) break;
        if (record.id == key) values[stored++] = record.vscc;
    }
    *found = stored;
    return stored != 0 ? 1 : 0;
}

// Returns 1 when a known value for the device has the given low half. On 0, out holds the first
// known value, or zero if the device was not found.
int CheckDeviceVsccValById(uint32_t id, uint16_t vscc, uint32_t* out) {
    if (out == nullptr) return 0;
    *out = 0;
    const uint32_t key = id & SPI_DEVICE_KEY_MASK;
    std::array<uint32_t, KNOWN_VSCC_MAX_MATCHES> values{};
    uint32_t found = 0;
    if (LookupVsccValTableById(static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key),
                               static_cast<uint8_t>(key >> 8), values.data(), KNOWN_VSCC_MAX_MATCHES, &found) == 0) {
        return 0;
    }
    for (const uint32_t value : std::span(values.data(), found)) {
        // Only the low 16 bits are compared, so a table value of 0x00012005 matches 0x2005.
        if ((value & 0xFFFF) == vscc) {
            *out = vscc;
            return 1;
        }
    }
    *out = values[0];
    return 0;
}

int GetKnownVsccTableCreateTime(char* buffer, uint32_t size) {
    if (buffer == nullptr) return 0;
    const size_t length = strnlen(g_KnownVsccCreationTimeStr, KNOWN_VSCC_CREATION_TEXT_SIZE);
    // The terminator needs room as well: a text of 10 characters takes a buffer of at least 11.
    // Before a binary load the result is an empty string.
    if (length >= size) return 0;
    std::memcpy(buffer, g_KnownVsccCreationTimeStr, length + 1);
    return 1;
}

// Leaves the historical table and the created flag alone, so UninitializeVsccCheck can still
// finish the clean-up after a binary load.
void SpiRelease() {
    FreeTable(g_pSupportedDevices, g_NumSupportedDevices);
}

void UninitializeVsccCheck() {
    if (g_VsccTableCreated == 0) return;
    // The controller state declared in spi_flash_utils.h is cleared along with the tables, so the
    // register base must be found again before further use.
    g_NumInstalledDevices = 0;
    FreeTable(g_pSupportedDevices, g_NumSupportedDevices);
    FreeTable(g_pHistoricalDevices, g_NumHistoricalDevices);
    g_UseHwSequencing = 0;
    g_DescriptorValid = 0;
    g_RegisterBase = 0;
    g_HwSequencingAvail = 0;
    g_VsccTableCreated = 0;
}

namespace spi_flash_utils_files_testing {
// Frees the tables whatever the created flag says and also clears the creation text, but leaves
// the controller state untouched.
void ResetState() {
    FreeTable(g_pSupportedDevices, g_NumSupportedDevices);
    FreeTable(g_pHistoricalDevices, g_NumHistoricalDevices);
    std::memset(g_KnownVsccCreationTimeStr, 0, sizeof g_KnownVsccCreationTimeStr);
    g_VsccTableCreated = 0;
}
}  // namespace spi_flash_utils_files_testing
