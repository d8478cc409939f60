// The flash device record that the SPI flash unit shares: installed
// components, the descriptor's VSCC table, the default slave-attached-flash
// device, and the tables loaded from the definition files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/zelm_types.h"

inline constexpr size_t SPI_DEVICE_NAME_SIZE = 36;  // at most 32 characters and a NUL

struct _SPI_FLASH_DEVICE {
    char name[SPI_DEVICE_NAME_SIZE];
    uint32_t id;  // bits 23:0 the key (manufacturer << 16 | type << 8 | capacity), 31:24 flags
    uint32_t size;
    uint32_t eraseBlockSize;
    uint8_t eraseOpcode;        // 0xFF unknown
    uint8_t writeGranularity;   // 1 or 64
    uint8_t enableWriteStatus;  // 0 or 1
    uint8_t reserved;
    uint32_t vscc;
};
static_assert(sizeof(_SPI_FLASH_DEVICE) == 56);
static_assert(offsetof(_SPI_FLASH_DEVICE, id) == 36 && offsetof(_SPI_FLASH_DEVICE, size) == 40 &&
              offsetof(_SPI_FLASH_DEVICE, eraseBlockSize) == 44 && offsetof(_SPI_FLASH_DEVICE, eraseOpcode) == 48 &&
              offsetof(_SPI_FLASH_DEVICE, writeGranularity) == 49 &&
              offsetof(_SPI_FLASH_DEVICE, enableWriteStatus) == 50 && offsetof(_SPI_FLASH_DEVICE, vscc) == 52);

inline constexpr uint32_t SPI_DEVICE_KEY_MASK = 0x00FFFFFF;
inline constexpr uint32_t SPI_DEVICE_FLAGS_READ_ID = 0xE0000000;  // read-identifier cycles and the text file
inline constexpr uint32_t SPI_DEVICE_FLAGS_SAF = 0x80000000;      // the default SAF record
inline constexpr uint32_t SPI_DEVICE_INFO_VALID = 0x80000000;     // bit 31 of the first installed record
