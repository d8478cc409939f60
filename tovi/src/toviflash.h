// The adapter's flash record and its parts: the registers of the serial
// and software flash interfaces, and one row of the flash chip table.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/os_i.h"

typedef struct _TOVI_ADAPTER_STRUCTURE TOVI_ADAPTER_STRUCTURE;

typedef enum _TOVI_FLASH_WRITE_STRATEGY {
    TOVI_FLASH_ATMEL_STRATEGY = 0,
    TOVI_FLASH_SST_STRATEGY = 1,
    TOVI_FLASH_DUMMY_STRATEGY = 2,
} TOVI_FLASH_WRITE_STRATEGY;

typedef struct _TOVI_SERIAL_FLASH_CLOCK_REGISTER {
    TOVI_REGISTER RegisterOffset;
    UINT32 Sck;  // clock line
    UINT32 Cs;   // chip select
} TOVI_SERIAL_FLASH_CLOCK_REGISTER;

typedef struct _TOVI_SERIAL_FLASH_DATA_REGISTER {
    TOVI_REGISTER RegisterOffset;
    UINT32 Si;  // into the chip
    UINT32 So;  // out of the chip
    UINT8 SoPosition;
} TOVI_SERIAL_FLASH_DATA_REGISTER;

typedef struct _TOVI_SERIAL_FLASH_OFFSETS {
    TOVI_SERIAL_FLASH_CLOCK_REGISTER FlashClockRegister;
    TOVI_SERIAL_FLASH_DATA_REGISTER FlashDataRegister;
    // Optional, called around serial sequences.
    void (*_ToviEnableSerialFlashInterface)(TOVI_ADAPTER_STRUCTURE* Adapter);
    void (*_ToviDisableSerialFlashInterface)(TOVI_ADAPTER_STRUCTURE* Adapter);
} TOVI_SERIAL_FLASH_OFFSETS;

typedef struct _TOVI_FLSW_REGISTER {
    TOVI_REGISTER RegisterOffset;
} TOVI_FLSW_REGISTER;

typedef struct _TOVI_FLSW_FLASH_OFFSETS {
    TOVI_FLSW_REGISTER FlashFlswCtlRegister;
    TOVI_FLSW_REGISTER FlashFlswDataRegister;
    TOVI_FLSW_REGISTER FlashFlswCntRegister;
} TOVI_FLSW_FLASH_OFFSETS;

typedef struct _TOVI_FLASH_CHIP_INFORMATION {
    UINT16 FlashId;
    UINT32 FlashSize;  // 0: from the identification answer
    UINT32 SmallSectorSize;
    UINT32 LargeSectorSize;
    const CHAR* StringName;
    TOVI_FLASH_WRITE_STRATEGY Strategy;
    UINT8 ChipErase;
    UINT8 SmallSectorErase;
    UINT8 LargeSectorErase;
    UINT8 FastRead;
    UINT8 BulkWrite;
    UINT16 PreOpMenu;
    BOOLEAN NeedsUnprotect;
} TOVI_FLASH_CHIP_INFORMATION;

typedef struct _TOVI_FLASH_INFORMATION {
    UINT16 FlashId;
    UINT32 UsableFlashSize;
    UINT32 ActualFlashSize;
    TOVI_PHYSICAL_ADDRESS FlashAddress;
    void* MappedFlashAddress;
    UINT32 FlashWritePercentage;
    BOOLEAN ExpansionRomBarModified;
    UINT32 OldExpansionRomBar;
    TOVI_SERIAL_FLASH_OFFSETS SerialFlashOffsets;
    TOVI_FLSW_FLASH_OFFSETS FlswFlashOffsets;
    TOVI_FLASH_CHIP_INFORMATION FlashChipInfo;
    BOOLEAN SerialFlash;
    BOOLEAN FlashReadOwnership;
    BOOLEAN FlashWriteOwnership;
} TOVI_FLASH_INFORMATION;

// ---- the flash chip table ---------------------------------------------------------------
// Searched in order by FlashId; row 0 is the generic fallback.
inline constexpr UINT32 TOVI_FLASH_CHIP_TABLE_SIZE = 56;
inline constexpr UINT16 TOVI_GENERIC_FLASH_ID = 0xFDFD;
// What the modules give a flash reached only through a protected interface.
inline constexpr UINT16 TOVI_PROTECTED_FLASH_ID = 0xFAFA;
inline constexpr UINT16 TOVI_40G_PROTECTED_FLASH_ID = 0xFEFE;
extern const TOVI_FLASH_CHIP_INFORMATION Global_FlashChipTable[TOVI_FLASH_CHIP_TABLE_SIZE];

// ---- parallel parts ---------------------------------------------------------------------
// The maker's own two parts (its manufacturer code in the high byte).
inline constexpr UINT16 TOVI_MAKER_PARALLEL_FLASH_128K = 0x5AB0;
inline constexpr UINT16 TOVI_MAKER_PARALLEL_FLASH_256K = 0x5AB1;

typedef struct _TOVI_PARALLEL_FLASH_SIZE {
    UINT16 FlashId;
    UINT32 Size;
} TOVI_PARALLEL_FLASH_SIZE;
inline constexpr UINT32 TOVI_PARALLEL_FLASH_SIZE_COUNT = 24;
// Any identifier not listed has size 0.
extern const TOVI_PARALLEL_FLASH_SIZE Global_ParallelFlashSizes[TOVI_PARALLEL_FLASH_SIZE_COUNT];
