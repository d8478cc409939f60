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
// The on-board NVM flash by trial of each candidate's erase opcodes; id 0xFFFF and size 0 when none erases.
TOVI_STATUS _ToviVz10xGetVarnokFlashIdAndSize(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32* Size, UINT16* Id);
// The on-board NVM flash as EECD's size and FLOP's device-erase opcode configure it.
TOVI_STATUS _ToviVz10xGetConfiguredVarnokFlashIdAndSize(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32* Size, UINT16* Id);
// One commit of the shadow RAM with a candidate's opcodes; success when it erased a test byte.
TOVI_STATUS _ToviVz10xFillAndCommitShadowRam(TOVI_ADAPTER_STRUCTURE* Adapter, UINT8 DeviceErase, UINT8 SectorErase,
                                             UINT32 SectorBytes, BOOLEAN Burst);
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

// ---- the vz126 flash: modules, whole images, the authenticated firmware update and the verify ----
TOVI_STATUS _ToviVz126GetFlashModulePointer(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Word);
// The byte offset an NVM module pointer word gives (bit 15: 4 KB blocks in bits 14:0); 0 and 0xFFFF are not checked.
UINT32 _ToviVz126FlashPointerToOffset(UINT16 Pointer);
TOVI_STATUS _ToviVz126GetFlashModuleOffset(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* Offset);
TOVI_STATUS _ToviVz126GetFlashModuleOffsetFromBuffer(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module,
                                                     UINT8* Buffer, UINT32 BufferSize, UINT32* Offset);
BOOLEAN _ToviVz126IsFlashModuleSupported(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module);
TOVI_STATUS _ToviVz126GetFlashModuleSize(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleSize);
TOVI_STATUS _ToviVz126GetFlashModuleSizeFromBuffer(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                                                   UINT32 BufferSize, UINT32* ModuleSize);
TOVI_STATUS _ToviVz126ReadFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                      UINT8* Buffer, UINT32 BufferSize);
TOVI_STATUS _ToviVz126AcquireFlashOwnership(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Write);
TOVI_STATUS _ToviVz126ReleaseFlashOwnership(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN _ToviVz126IsFlashRegionProtected(TOVI_ADAPTER_HANDLE Handle, UINT32 Start, UINT32 Size);
TOVI_STATUS _ToviVz126WriteFlashRegionWithProtectionCheck(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                                          UINT32 Offset, TOVI_WRITE_FLASH_CALLBACK Progress);
TOVI_STATUS _ToviVz126EraseFlashImage(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz126WriteFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
TOVI_STATUS _ToviVz126ProtectMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize);
// Word 0x3F of an image of at least 128 bytes made to bring words 0x00-0x3F to the checksum.
TOVI_STATUS _ToviVZ10xUpdateChecksumInImage(UINT8* Image, UINT32 ImageSize);
TOVI_STATUS _ToviVz126WriteSharedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                            TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
TOVI_STATUS _ToviVz126UpdateFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                        UINT8* Buffer, UINT32 BufferSize);
TOVI_STATUS _ToviVz126WriteFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 FlashOffset,
                                       UINT8* Buffer, UINT32* Length);
TOVI_STATUS _ToviVz126WriteProtectedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                               TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
TOVI_STATUS _ToviVerifyFlashVz126(TOVI_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Image, UINT32 ImageSize,
                                  UINT32* FailOffset, TOVI_WRITE_FLASH_CALLBACK DisplayPercent);

// ---- the VTH/VQT flash controller's software sequencing ----
// The opcode menu, one byte per entry; the controller takes it as two 32-bit registers, entry 0 in the low byte.
struct SW_SEQ_OPCODE_MENU {
    UINT8 WriteStatusReg;
    UINT8 ProgramData;
    UINT8 ReadData;
    UINT8 WriteDisable;
    UINT8 ReadStatusReg;
    UINT8 ReadId;
    UINT8 SmallSectorErase;
    UINT8 LargeBlockErase;
    constexpr UINT32 OpcodeMenuLow32() const {
        return UINT32{WriteStatusReg} | UINT32{ProgramData} << 8 | UINT32{ReadData} << 16 | UINT32{WriteDisable} << 24;
    }
    constexpr UINT32 OpcodeMenuHigh32() const {
        return UINT32{ReadStatusReg} | UINT32{ReadId} << 8 | UINT32{SmallSectorErase} << 16 |
               UINT32{LargeBlockErase} << 24;
    }
};
// Two bits per menu entry, entry 0 in bits 1:0.
using SW_SEQ_OPCODE_TYPES = UINT16;

TOVI_STATUS ToviVthDetectFlashComponents(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVthSetSoftwareSequencing(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVthFlashControlInitSwSeq(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVthFlashControlSSReadData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Data);
TOVI_STATUS ToviVthFlashControlSSWriteData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Data);
TOVI_STATUS ToviVthFlashControlSSEraseFlash(TOVI_ADAPTER_HANDLE Handle);
// The image from offset 0 through software sequencing: its region erased, each byte written once (the verify reads
// it back). The core's generic writer would erase and write over FLA's pins, which reach no chip on these controllers.
TOVI_STATUS _ToviVthFlashControlSSWriteFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                                  TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
TOVI_STATUS ToviVthFlashControlSSEraseRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size);
TOVI_STATUS ToviVthFlashControlWriteEnable(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVthFlashControlWriteDisable(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVthFlashSSTWriteEnable(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVthFlashControlGetFlashId(TOVI_ADAPTER_HANDLE Handle, UINT16* FlashId);
// Starts the prepared cycle and polls its status `Timeout` times, 1 microsecond apart.
TOVI_STATUS ToviVthFlashControlSSCycle(TOVI_ADAPTER_HANDLE Handle, UINT32 Timeout);
// Waits for no cycle in progress and clears done and error.
TOVI_STATUS ToviVthFlashControlSSInitCycle(TOVI_ADAPTER_HANDLE Handle);
// The control word, bits 31:8 of the register at 0x90.
TOVI_STATUS ToviVthFlashControlSSReadCtrl(TOVI_ADAPTER_HANDLE Handle, UINT32* Control);
TOVI_STATUS ToviVthFlashControlSSWriteCtrl(TOVI_ADAPTER_HANDLE Handle, UINT32 Control);
TOVI_STATUS ToviVthFlashControlSSReadStatus(TOVI_ADAPTER_HANDLE Handle, UINT8* Status);
TOVI_STATUS ToviVthFlashControlSSWriteStatus(TOVI_ADAPTER_HANDLE Handle, UINT8 Status);
TOVI_STATUS ToviVthFlashControlSSWriteOpcodeMenu(TOVI_ADAPTER_HANDLE Handle, const SW_SEQ_OPCODE_MENU* Menu);
TOVI_STATUS ToviVthFlashControlSSWriteOpcodeTypes(TOVI_ADAPTER_HANDLE Handle, SW_SEQ_OPCODE_TYPES Types);
