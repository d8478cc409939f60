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

// ---- chip identification ------------------------------------------------------------------
// TRUE with the first row of *FlashId; otherwise FALSE, row 0 and *FlashId = 0xFDFD.
BOOLEAN _ToviGetFlashChipInformationById(UINT16* FlashId, TOVI_FLASH_CHIP_INFORMATION** Row);
// Fills FlashInfo from the row with its size replaced, and unprotects a chip that needs it.
TOVI_STATUS _ToviSerialPopulateFlashInformation(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_CHIP_INFORMATION* Row,
                                                UINT32 FlashSize);
TOVI_STATUS ToviUnprotectFlash(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviSerialFlashWriteStatusRegister(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Unprotect);
// Two bytes read after a command, the first the high byte.
void _ToviSerialGetFlashIdGeneric(TOVI_ADAPTER_HANDLE Handle, UINT16* FlashId);
BOOLEAN _ToviSerialGetFlashIdAndSizeJedec(TOVI_ADAPTER_HANDLE Handle, UINT32* FlashSize, UINT16* FlashId,
                                          TOVI_FLASH_CHIP_INFORMATION** Row);
BOOLEAN _ToviSerialGetFlashIdAndSizeLegacy(TOVI_ADAPTER_HANDLE Handle, UINT32* FlashSize, UINT16* FlashId,
                                           TOVI_FLASH_CHIP_INFORMATION** Row);
// JEDEC, then the legacy commands; neither finding the chip answers 0xC86A200D.
TOVI_STATUS _ToviSerialGetFlashInformation(TOVI_ADAPTER_HANDLE Handle);
// A parallel part, identified through the module's byte access.
TOVI_STATUS _ToviGetFlashIdAndSize(TOVI_ADAPTER_HANDLE Handle, UINT32* FlashSize, UINT16* FlashId);
UINT32 _ToviGetFlashSizeById(UINT16 FlashId);

// ---- serial flash over two registers' pins (the handle must be live for the primitives) -----
void _ToviSerialFlashSetCS(TOVI_ADAPTER_HANDLE Handle, BOOLEAN High);
void _ToviSerialFlashSetSI(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Bit);
UINT8 _ToviSerialFlashGetSO(TOVI_ADAPTER_HANDLE Handle);
void _ToviSerialFlashRaiseClock(TOVI_ADAPTER_HANDLE Handle);
void _ToviSerialFlashLowerClock(TOVI_ADAPTER_HANDLE Handle);
void _ToviSerialFlashClockOutBit(TOVI_ADAPTER_HANDLE Handle, UINT8 Bit);
void _ToviSerialFlashClockOutCommand(TOVI_ADAPTER_HANDLE Handle, UINT8 Byte);
UINT8 _ToviSerialFlashClockInBit(TOVI_ADAPTER_HANDLE Handle);
void _ToviSerialFlashWriteEnable(TOVI_ADAPTER_HANDLE Handle);
void _ToviSerialFlashWriteDisable(TOVI_ADAPTER_HANDLE Handle);
UINT8 _ToviSerialFlashReadStatusRegister(TOVI_ADAPTER_HANDLE Handle);

TOVI_STATUS ToviSerialReadFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
TOVI_STATUS ToviSerialReadFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
TOVI_STATUS ToviSerialReadFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
TOVI_STATUS ToviSerialReadFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT32 Length, UINT8* Buffer);
// The caller enables writes first; the 16- and 32-bit forms wait out each byte and enable again.
TOVI_STATUS ToviSerialWriteFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Value);
TOVI_STATUS ToviSerialWriteFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Value);
TOVI_STATUS ToviSerialWriteFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value);
// Byte streams inside a chip-select window the caller opens (Atmel) or frame by frame (SST).
TOVI_STATUS _ToviAtmelSerialWriteFlashFirst8(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT8 Value);
TOVI_STATUS _ToviAtmelSerialWriteFlashNext8(TOVI_ADAPTER_HANDLE Handle, UINT8 Value);
TOVI_STATUS _ToviSstSerialWriteFlashFirst8(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT8 Value);
TOVI_STATUS _ToviSstSerialWriteFlashNext8(TOVI_ADAPTER_HANDLE Handle, UINT8 Value);

TOVI_STATUS _ToviEraseFlashSectors(TOVI_ADAPTER_HANDLE Handle, UINT32 Length, UINT8 Opcode, UINT32 SectorSize);
TOVI_STATUS ToviEraseFlashSectorRange(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length);
TOVI_STATUS _ToviSerialEraseFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length);
TOVI_STATUS ToviEraseSectorsForImage(TOVI_ADAPTER_HANDLE Handle, UINT32 ImageSize);
TOVI_STATUS _ToviSerialEraseFlashImage(TOVI_ADAPTER_HANDLE Handle);

// ---- the flash software interface (control, data and counter registers) --------------------
inline constexpr UINT32 TOVI_FLSW_ADDRESS_MASK = 0x00FFFFFF;
inline constexpr UINT32 TOVI_FLSW_OPCODE_MASK = 0x0F000000;
inline constexpr UINT32 TOVI_FLSW_OPCODE_READ = 0x00000000;
inline constexpr UINT32 TOVI_FLSW_OPCODE_WRITE = 0x01000000;
inline constexpr UINT32 TOVI_FLSW_OPCODE_SECTOR_ERASE = 0x02000000;
inline constexpr UINT32 TOVI_FLSW_OPCODE_DEVICE_ERASE = 0x03000000;
inline constexpr UINT32 TOVI_FLSW_ACCEPTED = 0x10000000;
inline constexpr UINT32 TOVI_FLSW_STATE_MASK = 0x60000000;
inline constexpr UINT32 TOVI_FLSW_STATE_DONE = 0x40000000;
inline constexpr UINT32 TOVI_FLSW_STATE_BUSY = 0x20000000;
inline constexpr UINT32 TOVI_FLSW_ERROR = 0x80000000;
inline constexpr UINT32 TOVI_FLSW_MAX_BURST_BYTES = 4095;
inline constexpr UINT32 TOVI_FLSW_SECTOR_SIZE = 0x1000;

TOVI_STATUS _ToviSetFlswFlashBurstCounter(TOVI_ADAPTER_HANDLE Handle, UINT32 Bytes);
TOVI_STATUS _ToviWriteFlswFlashCommand(TOVI_ADAPTER_HANDLE Handle, UINT32 Opcode, UINT32 Address);
TOVI_STATUS _ToviGetFlswFlashOperationDone(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* State);
TOVI_STATUS _ToviFlswReadData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Count, UINT32* Value);
TOVI_STATUS _ToviFlswWriteData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Count, UINT32 Value);
TOVI_STATUS ToviFlswReadFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
TOVI_STATUS ToviFlswReadFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
TOVI_STATUS ToviFlswReadFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
TOVI_STATUS ToviFlswWriteFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Value);
TOVI_STATUS ToviFlswWriteFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Value);
TOVI_STATUS ToviFlswWriteFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value);
TOVI_STATUS _ToviFlswReadFlashData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size, UINT32* Buffer,
                                   TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS _ToviFlswWriteFlashData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size, UINT32* Buffer,
                                    TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS _ToviFlswReadFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BufferSize,
                                    TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS _ToviFlswWriteFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size, UINT32 Offset,
                                      TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS ToviFlswEraseFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size);
// The interface needs no write enable.
TOVI_STATUS _ToviFlswFlashWriteEnable(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviFlswFlashWriteDisable(TOVI_ADAPTER_HANDLE Handle);

// ---- image writing, erase and verification ------------------------------------------------
// How a chip is programmed, chosen by FlashInfo.FlashId; an identifier not listed is written as a serial flash.
typedef enum _TOVI_FLASH_WRITE_METHOD {
    TOVI_FLASH_WRITE_NON_POLLING = 0,  // 0x40 program, 0xC0 verify; two-command erase
    TOVI_FLASH_WRITE_POLLING = 1,      // byte program, bit 6 toggles while busy
    TOVI_FLASH_WRITE_PAGE = 2,         // a page of bytes after one program sequence
    TOVI_FLASH_WRITE_VERIFIED_SERIAL = 3,
} TOVI_FLASH_WRITE_METHOD;

typedef struct _TOVI_FLASH_WRITE_METHOD_ROW {
    UINT16 FlashId;
    TOVI_FLASH_WRITE_METHOD Method;
    UINT32 PageSize;  // page parts only
} TOVI_FLASH_WRITE_METHOD_ROW;
inline constexpr UINT32 TOVI_FLASH_WRITE_METHOD_COUNT = 24;
extern const TOVI_FLASH_WRITE_METHOD_ROW Global_FlashWriteMethods[TOVI_FLASH_WRITE_METHOD_COUNT];
// The row of FlashId, or null.
const TOVI_FLASH_WRITE_METHOD_ROW* _ToviGetFlashWriteMethod(UINT16 FlashId);

TOVI_STATUS ToviGenericWriteFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                       TOVI_WRITE_FLASH_CALLBACK Progress);
// Serial flashes only, at a sector-aligned offset.
TOVI_STATUS ToviGenericWriteFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, UINT32 RegionOffset,
                                        TOVI_WRITE_FLASH_CALLBACK Progress);
// The first 8 KB hold two EEPROM banks, the flash contents follow. The manageability checksums are brought
// up to date in Image itself.
TOVI_STATUS ToviGenericWriteSharedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                             TOVI_WRITE_FLASH_CALLBACK Progress);
// A serial write at a flash offset: the module's byte access with read-back, else the chip's page writer.
TOVI_STATUS _ToviWriteFlashVerifiedImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Data, UINT32 Length, UINT32 Offset,
                                         TOVI_WRITE_FLASH_CALLBACK Progress);

// The writers run between ToviFlashWriteEnable and ToviFlashWriteDisable; a null Progress is not called.
TOVI_STATUS _ToviNonPollingFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                           TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS _ToviPollingFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                        TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS _ToviPageFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                     TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS _ToviSerialFlashUsingBarsWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Data, UINT32 Length, UINT32 Offset,
                                                TOVI_WRITE_FLASH_CALLBACK Progress);
// 256-byte pages over the pins.
TOVI_STATUS _ToviAtmelSerialFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Data, UINT32 Length, UINT32 Offset,
                                            TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS _ToviSstSerialFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Data, UINT32 Length, UINT32 Offset,
                                          TOVI_WRITE_FLASH_CALLBACK Progress);

// A blank flash is not erased again.
TOVI_STATUS ToviGenericEraseFlashImage(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviSixByteCommandErase(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTwoByteCommandErase(TOVI_ADAPTER_HANDLE Handle);
// TRUE (also for an invalid handle) unless every byte below UsableFlashSize reads 0xFF.
BOOLEAN _ToviCheckFlashFilled(TOVI_ADAPTER_HANDLE Handle);
// 0 once bit 6 of byte 0 reads the same twice in a row, within 1000 rounds.
TOVI_STATUS _ToviFlashWaitBit6Toggle(TOVI_ADAPTER_HANDLE Handle);
// Always 0xC86A0004.
TOVI_STATUS _ToviGenericEraseFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size);
// Buffer[i] against the flash byte at the module's base + StartingOffset + i; 1 and *FailOffset = i at the
// first difference. FailOffset may be null.
TOVI_STATUS _ToviVerifyFlash(TOVI_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer, UINT32 BufferSize,
                             UINT32* FailOffset, TOVI_WRITE_FLASH_CALLBACK DisplayPercent);

// A flash mapped at FlashInfo.MappedFlashAddress; an access must lie wholly within ToviGetFlashSize.
TOVI_STATUS ToviMemReadFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
TOVI_STATUS ToviMemReadFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
TOVI_STATUS ToviMemReadFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
TOVI_STATUS ToviMemWriteFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Value);
TOVI_STATUS ToviMemWriteFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Value);
TOVI_STATUS ToviMemWriteFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value);
