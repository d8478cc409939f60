// Module 3's flash access and flash module operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

TOVI_STATUS _ToviTanvoMapAndIdFlash(TOVI_ADAPTER_STRUCTURE* Adapter);
void _ToviTanvoSetFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE* Adapter);
void _ToviTanvoSetFlswFlashRegisters(TOVI_ADAPTER_STRUCTURE* Adapter);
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
