// The information tool's reader of the platform's SMBIOS structure table
// (32-bit entry point "_SM_"): the BIOS version, the version of the
// firmware's BIOS extension, and the firmware status registers that the BIOS
// copies into an OEM record when the host-interface device is hidden.
//
// The table is found through the EFI system table or by a scan of the legacy
// BIOS area, and copied out of physical memory read-only on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The command line's -VERBOSE flag.
extern int gVerbose;

inline constexpr const char* SMBIOS_SYSTAB_PATHS[] = {"/sys/firmware/efi/systab", "/proc/efi/systab"};
inline constexpr const char* SMBIOS_MEMORY_DEVICE = "/dev/mem";
inline constexpr uint64_t SMBIOS_LEGACY_BASE = 0xF0000;
inline constexpr uint64_t SMBIOS_SEARCH_LENGTH = 0x10000;
// The 2.x entry point: every field the reader takes lies within it.
inline constexpr uint32_t SMBIOS_ENTRY_POINT_LENGTH = 0x1F;

inline constexpr uint8_t SMBIOS_TYPE_BIOS_INFORMATION = 0;
inline constexpr uint8_t SMBIOS_TYPE_GROUP_ASSOCIATIONS = 14;
inline constexpr uint8_t SMBIOS_TYPE_END = 127;
inline constexpr uint8_t SMBIOS_TYPE_MAKER = 131;
// The record type when no "$YRO" group names one.
inline constexpr uint8_t SMBIOS_DEFAULT_RECORD_TYPE = 0xFF;
inline constexpr uint32_t SMBIOS_NO_GROUP = 0xFFFFFFFF;

inline constexpr uint32_t STATUS_SMBIOS_NOT_FOUND = 7;

// The extractors' field selector (type 0 strings).
enum _TYPEX_FIELDS : uint32_t {
    TYPE0_VENDOR = 0,
    TYPE0_BIOS_VERSION = 1,
    TYPE0_RELEASE_DATE = 2,
};

// Type 0 with field 0, 1 or 2: vendor, BIOS version or release date; type
// 131: "%d.%d.%d.%04d" (field ignored). 0 (also when nothing was found and
// verbose output is off), 3 for a null text or zero size, 7 when verbose.
uint32_t GetSmBiosData(uint32_t type, uint32_t field, char* text, uint32_t size);
// FWSTS1 to FWSTS6 (24 bytes) from the "YRO1" record; size above 23. 0
// (the registers untouched when nothing was found outside verbose mode), 3,
// or 7 when there is no table (or, verbose, no record).
uint32_t GetFwStsFromSmBios(uint8_t* registers, uint32_t size);
// For a type-14 structure of `length` bytes (formatted part and strings):
// its first item's type when its group is "$YRO", else 0xFFFFFFFF.
uint32_t GetSmBiosTableType14ZelmFwstsData(const uint8_t* structure, uint32_t length);

// ---- the reader's steps -----------------------------------------------------------
struct SmBiosEntryPoint {
    uint8_t majorVersion;
    uint8_t minorVersion;
    uint16_t tableLength;
    uint32_t tableAddress;
    uint16_t structureCount;
};

// A copy of physical memory [start, end); empty for an empty range or any failure.
std::vector<uint8_t> SmBiosMemMap(uint64_t start, uint64_t end);
// Where the scan starts: the EFI system table's SMBIOS line, else 0xF0000.
uint64_t SmBiosSearchBase();
// The first "_SM_" anchor with its whole entry point inside `range`.
std::optional<SmBiosEntryPoint> ScanSmBiosTableEntryPoint(std::span<const uint8_t> range);
// The structure table (empty: none).
std::vector<uint8_t> smBiosGetSmTableFromEFI();

// The structure walker: with a table, from its first structure; with null,
// from the cursor. 0, or non-zero when no well-formed structure lies within
// the table (the cursor is then gone).
uint32_t GetNextTableType(const uint8_t* table, uint8_t* type, const uint8_t** structure, uint32_t* structureLength,
                          uint8_t* formattedLength, uint32_t tableLength);

// The extractors, on one structure of `length` bytes: 0 when copied.
uint32_t GetSmBiosTableType0Data(const uint8_t* structure, uint32_t length, _TYPEX_FIELDS field, char* text,
                                 uint32_t size);
uint32_t GetSmBiosTableType131Data(const uint8_t* structure, uint32_t length, char* text, uint32_t size);
