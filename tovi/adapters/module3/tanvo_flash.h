// Module 3's flash access and flash module operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

// Maps and identifies the flash once; a later call returns at once while the mapping (or, on a protected VZ403,
// the identification) stands. A failed mapping leaves nothing mapped and the usable size 0, so the next getter
// tries again.
TOVI_STATUS _ToviTanvoMapAndIdFlash(TOVI_ADAPTER_STRUCTURE* Adapter);
// The serial flash on FLA's pins, the whole record set anew.
void _ToviTanvoSetFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE* Adapter);
// The flash software interface's registers on a VZ403, none on the others.
void _ToviTanvoSetFlswFlashRegisters(TOVI_ADAPTER_STRUCTURE* Adapter);
// The library's serial flash code calls these around each bit-banged sequence; a grant that never comes is waited
// out (about a second) without a failure.
void _ToviTanvoSerialFlashEnableBitInterface(TOVI_ADAPTER_STRUCTURE* Adapter);
void _ToviTanvoSerialFlashDisableBitInterface(TOVI_ADAPTER_STRUCTURE* Adapter);
// FLOP from the identified chip's erase opcodes, written only when it holds other ones; always 0.
TOVI_STATUS _ToviTanvoSetFlashOpcodesInRegisterSet(TOVI_ADAPTER_STRUCTURE* Adapter);
// A secured flash: the protected row sized by FLA's size codes, else the row of the current identifier; always 0.
TOVI_STATUS _ToviVZ403GetSecuredFlashId(TOVI_ADAPTER_STRUCTURE* Adapter);
// On a VZ403 in protected mode only: the flash slots over the flash software interface and the module operations.
void _ToviVZ403InitFlashFunctions(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviTanvoDisableFlashWrites(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoEnableFlashWrites(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoGetFlashAddress(TOVI_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                      TOVI_PHYSICAL_ADDRESS* PhysicalAddress);
TOVI_STATUS _ToviTanvoGetFlashChipId(TOVI_ADAPTER_HANDLE Handle, UINT16* ChipId);
TOVI_STATUS _ToviTanvoGetFlashInfoStructure(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_INFORMATION* FlashInfo);
TOVI_STATUS _ToviTanvoGetFlashSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
TOVI_STATUS _ToviTanvoRegisterSetEraseFlashImage(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVZ402GetFlashModuleSize(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleSize);
TOVI_STATUS _ToviVZ402GetModuleFromComboImage(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer,
                                              UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
BOOLEAN _ToviVZ402IsFlashModuleSupported(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module);
TOVI_STATUS _ToviVZ402ReadFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                      UINT8* Buffer, UINT32 BufferSize);
TOVI_STATUS _ToviVZ402WriteProtectedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                               TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
TOVI_STATUS _ToviVZ402WriteSharedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                            TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
TOVI_STATUS _ToviVZ403GetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer);
TOVI_FLASH_MODE _ToviVZ403GetFlashProgrammingMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVZ403GetModuleFromComboImage(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer,
                                              UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize);

// ---- flash modules, combined images and module update (tanvo_flash_modules.cpp) ----
// _ToviVZ403GetFirmwareVersion writes "REV:<high>.<low>" of at most 32 bytes with its terminator into Buffer.
BOOLEAN _ToviVZ403IsFlashModuleSupported(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module);
TOVI_STATUS _ToviVZ403GetFlashModuleSize(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleSize);
TOVI_STATUS _ToviVZ403ReadFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                      UINT8* Buffer, UINT32 BufferSize);
TOVI_STATUS _ToviVZ403WriteProtectedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                               TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
TOVI_STATUS _ToviVZ403WriteSharedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                            TOVI_WRITE_FLASH_CALLBACK DisplayPercent);
// A module's pointer word (0 for the shadow RAM, which has none); 1 for an unsupported module.
TOVI_STATUS _ToviVZ402GetFlashModulePointer(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module,
                                            UINT16* ModulePointer);
TOVI_STATUS _ToviVZ403GetFlashModulePointer(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module,
                                            UINT16* ModulePointer);
// The firmware's update id of a module; 0 for one it does not update.
UINT16 _ToviVZ403GetModuleId(TOVI_FLASH_MODULES Module);
// The module's byte offset in the flash, from its pointer word on the device.
TOVI_STATUS _ToviVZ402GetFlashModuleOffset(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleOffset);
TOVI_STATUS _ToviVZ403GetFlashModuleOffset(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleOffset);
// The whole module replaced by `*BufferSize` bytes of `Buffer`.
TOVI_STATUS _ToviVZ402WriteFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                                       UINT32* BufferSize);
TOVI_STATUS _ToviVZ403WriteFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                                       UINT32* BufferSize);
// `BufferSize` bytes laid over the module from `Offset` on; the range must lie within the module.
TOVI_STATUS _ToviVZ402UpdateFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                        UINT8* Buffer, UINT32 BufferSize);
TOVI_STATUS _ToviVZ403UpdateFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                        UINT8* Buffer, UINT32 BufferSize);
