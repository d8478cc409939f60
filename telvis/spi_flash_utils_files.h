// The flash device definition files: the text parts file and the binary
// known-VSCC file, the supported and historical device tables they fill, and
// the look-ups that device identification makes in them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "telvis/flash_device.h"

// ---- tool statuses of the loader ------------------------------------------------
// Each text takes the file's name as its "%s".
inline constexpr uint32_t TELVIS_ERROR_DEVICES_FILE_NOT_FOUND = 310;
inline constexpr uint32_t TELVIS_ERROR_DEVICES_FILE_ACCESS = 311;
inline constexpr uint32_t TELVIS_ERROR_DEVICES_FILE_OPEN = 312;  // any other open error, or an empty file
inline constexpr uint32_t TELVIS_ERROR_DEVICES_FILE_MEMORY = 313;
inline constexpr uint32_t TELVIS_ERROR_DEVICES_FILE_READ = 314;  // short read, or a bad binary file
inline constexpr uint32_t TELVIS_ERROR_DEVICES_FILE_PARSE = 315;
inline constexpr uint32_t TELVIS_ERROR_DEVICES_ERASE_SIZE = 321;
inline constexpr uint32_t TELVIS_ERROR_DEVICES_GRANULARITY = 322;
inline constexpr uint32_t TELVIS_ERROR_DEVICES_WRITE_STATUS = 323;
inline constexpr uint32_t TELVIS_ERROR_DEVICES_TABLE_MEMORY = 5;  // growing the supported table

// ---- the binary known-VSCC file (little-endian) ----------------------------------
// A path that contains this name is loaded as the binary file.
inline constexpr const char* KNOWN_VSCC_FILE_NAME = "kozdata.bin";
inline constexpr size_t KNOWN_VSCC_CREATION_TEXT_SIZE = 64;
inline constexpr size_t KNOWN_VSCC_SIGNATURE_OFFSET = 64;
inline constexpr uint32_t KNOWN_VSCC_SIGNATURE = 0xDEADBEEF;
inline constexpr size_t KNOWN_VSCC_VERSION_OFFSET = 68;
inline constexpr uint8_t KNOWN_VSCC_VERSION = 2;
inline constexpr size_t KNOWN_VSCC_COUNT_OFFSET = 72;  // u16
inline constexpr size_t KNOWN_VSCC_HEADER_SIZE = 74;
// Manufacturer, device type, capacity, then the u32 VSCC value.
inline constexpr size_t KNOWN_VSCC_ENTRY_SIZE = 7;
// Most values one identifier's check collects.
inline constexpr uint32_t KNOWN_VSCC_MAX_MATCHES = 50;

// ---- the text parts file ------------------------------------------------------------
inline constexpr size_t SPI_DEVICE_NAME_MAX = 32;  // characters of a name kept

// ---- the tables (allocated with malloc, owned here) ---------------------------------
extern _SPI_FLASH_DEVICE* g_pSupportedDevices;
extern uint32_t g_NumSupportedDevices;
extern _SPI_FLASH_DEVICE* g_pHistoricalDevices;  // manufacturer-only entries of the binary file
extern uint32_t g_NumHistoricalDevices;
extern char g_KnownVsccCreationTimeStr[KNOWN_VSCC_CREATION_TEXT_SIZE];
extern int g_VsccTableCreated;  // 1 once a binary file was loaded

// Loads one file; a path holding KNOWN_VSCC_FILE_NAME is the binary file,
// any other the text file. 0, or one of the statuses above.
uint32_t SpiLoadDevicesFile(const char* path);
// Cleans a text buffer in place: comments, blank lines and blanks dropped,
// each line ending in ",". 1, or 0 when the work buffer cannot be had or the
// cleaned text does not fit in `length` bytes (the text is left unchanged).
int PreProcessFileBuffer(char* text, int length);
// Replaces both tables by those of a binary file image; 1 or 0.
int CreateKnownVsccCheckTable(const uint8_t* file, uint32_t length);
// 1 when `vscc` is a known VSCC value of the identifier; else 0 with `out`
// the first known value, or 0 when none is known.
int CheckDeviceVsccValById(uint32_t id, uint16_t vscc, uint32_t* out);
// Collects up to `max` VSCC values of the identifier; 1 when any was found.
int LookupVsccValTableById(uint8_t manufacturer, uint8_t capacity, uint8_t deviceType, uint32_t* values, uint32_t max,
                           uint32_t* found);
// Copies the loaded binary file's creation text when it is shorter than `size`; 1 or 0.
int GetKnownVsccTableCreateTime(char* buffer, uint32_t size);
// Frees the supported table.
void SpiRelease();
// After a binary load: frees both tables and clears the controller state
// that was set up with them. Otherwise nothing.
void UninitializeVsccCheck();

namespace spi_flash_utils_files_testing {
// Frees both tables and empties the unit's state, as at start.
void ResetState();
}  // namespace spi_flash_utils_files_testing
