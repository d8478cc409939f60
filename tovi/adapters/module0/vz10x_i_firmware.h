// Firmware, host interface, mailbox and manufacturing data of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

// The version operations write at most this many bytes, the terminating zero included.
inline constexpr UINT32 VZ10X_FIRMWARE_VERSION_BUFFER_SIZE = 32;

TOVI_STATUS _ToviVz10xGetUltData(TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* UltBuffer);
TOVI_STATUS _ToviVz10xRcvPhysicalFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg);
TOVI_STATUS _ToviVz10xSendPhysicalFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg);
TOVI_STATUS _ToviVz124GetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer);
TOVI_STATUS _ToviVz126GetFirmwareStatus(TOVI_ADAPTER_HANDLE Handle, TOVI_FIRMWARE_STATUS* FirmwareStatus);
TOVI_STATUS _ToviVz126GetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer);
TOVI_STATUS _ToviVz127LoadFirmware(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize);

// ---- exported, no caller inside the library ------------------------------------------------------------------
void _ToviVz10xResetFirmware(TOVI_ADAPTER_HANDLE Handle);
// Sets byte 3 of a host-interface command so that its first `Size` bytes add up to 0 modulo 256, and answers it;
// a null buffer or one shorter than the header is left alone and answers 0.
UINT8 _ToviVz10xUpdateHostInterfaceChecksum(UINT8* Buffer, UINT16 Size);
TOVI_STATUS _ToviVz10xHostInterfaceCommand(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Command);
// Command 0x2F's result is the shared code's own (a negative shared-code status on failure).
TOVI_STATUS _ToviVz10xHostInterfaceClockOff(TOVI_ADAPTER_STRUCTURE* Adapter);
// Through the manageability circuit breaker on the VTH/VQT types, the plain MAC access on the others.
TOVI_STATUS _ToviWriteCircuitBreakerReg32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value);
TOVI_STATUS _ToviReadCircuitBreakerReg32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value);
