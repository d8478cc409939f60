// Flash detection, identification and access of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_records.h"

TOVI_STATUS ToviVz10xGetFlashAddress(TOVI_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                     TOVI_PHYSICAL_ADDRESS* PhysicalAddress);
TOVI_STATUS ToviVz10xReadFlashIo16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
TOVI_STATUS ToviVz10xReadFlashIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
TOVI_STATUS ToviVz10xReadFlashIo8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
TOVI_STATUS ToviVz10xWriteFlashIo16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
TOVI_STATUS ToviVz10xWriteFlashIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
TOVI_STATUS ToviVz10xWriteFlashIo8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
void _ToviVz10xDetectFlash(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device);
TOVI_STATUS _ToviVz10xDisableFlashWrites(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xEnableFlashWrites(TOVI_ADAPTER_HANDLE Handle);
void _ToviVz10xFlswFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviVz10xGetFlashChipId(TOVI_ADAPTER_HANDLE Handle, UINT16* ChipId);
TOVI_STATUS _ToviVz10xGetFlashInfoStructure(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_INFORMATION* FlashInfo);
TOVI_STATUS _ToviVz10xGetFlashSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
TOVI_STATUS _ToviVz10xGetFlashVerifyStartOffset(TOVI_ADAPTER_HANDLE Handle, UINT32* ImageStart);
TOVI_STATUS _ToviVz10xMapAndIdFlash(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviVz10xQuelmarEraseFlashImage(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xQuelmarWriteFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                             TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
TOVI_STATUS _ToviVz10xRegisterSetEraseFlashImage(TOVI_ADAPTER_HANDLE Handle);
void _ToviVz10xSerialFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviVth8EraseFlashImage(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVth8EraseFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 RegionOffset, UINT32 RegionSize);
TOVI_STATUS _ToviVth8ReadFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
TOVI_STATUS _ToviVth8ReadFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
TOVI_STATUS _ToviVth8ReadFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
TOVI_STATUS _ToviVth8WriteFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
TOVI_STATUS _ToviVth8WriteFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
TOVI_STATUS _ToviVth8WriteFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
TOVI_STATUS _ToviVz10xVarnokEraseFlashImage(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz126GetModuleFromComboImage(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer,
                                              UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
void _ToviVz126InitFlashFunctions(TOVI_ADAPTER_STRUCTURE* Adapter);
// The vz126 flash in secure mode: the protected identifier and the size FLA gives.
TOVI_STATUS _ToviVz126GetSecuredFlashId(TOVI_ADAPTER_STRUCTURE* Adapter);
// The on-board NVM flash of a VZ113/VZ114 after the serial identification answered `SerialStatus`.
TOVI_STATUS _ToviVz10xIdentifyVarnokOnboardFlash(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_STATUS SerialStatus);
// The VTH families' flash controller window.
TOVI_STATUS _ToviVz10xMapVthFlashController(TOVI_ADAPTER_STRUCTURE* Adapter);
// FLOP from the identified chip's erase opcodes (types 30, 31 and 60 on).
void _ToviVz10xSetFlashOpcodesInRegisterSet(TOVI_ADAPTER_STRUCTURE* Adapter);
// The chip row from FLOP's sector-erase opcode, sized 512 KB.
TOVI_STATUS _ToviVz10xSetSerialCommandsFromRegisterSet(TOVI_ADAPTER_STRUCTURE* Adapter);
// The serial flash code's callbacks around each bit-banged sequence.
void _ToviVz10xSerialFlashEnableBitInterface(TOVI_ADAPTER_STRUCTURE* Adapter);
void _ToviVz10xSerialFlashDisableBitInterface(TOVI_ADAPTER_STRUCTURE* Adapter);

// The NVM of a VZ113/VZ114 is the on-board flash.
BOOLEAN _ToviVz10xIsVarnokOnboardNvmFlash(TOVI_ADAPTER_STRUCTURE* Adapter);
// EECD bit 8 on an on-board NVM flash, else the EEPROM's checksum.
BOOLEAN _ToviVz10xIsEepromValid(TOVI_ADAPTER_STRUCTURE* Adapter);
// The flash size in bytes the EEPROM configures; 64 KB without a valid EEPROM.
UINT32 _ToviVz10xGetEepromFlashSize(TOVI_ADAPTER_STRUCTURE* Adapter);

// The vz126 flash: none behind EECD bit 19, else protected when FLA says secure mode.
TOVI_FLASH_MODE _ToviVz126GetFlashProgrammingMode(TOVI_ADAPTER_HANDLE Handle);
