// Firmware, host interface, mailbox and manufacturing data of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

TOVI_STATUS _ToviVz10xGetUltData(TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* UltBuffer);
TOVI_STATUS _ToviVz10xRcvPhysicalFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg);
TOVI_STATUS _ToviVz10xSendPhysicalFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg);
TOVI_STATUS _ToviVz124GetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer);
TOVI_STATUS _ToviVz126GetFirmwareStatus(TOVI_ADAPTER_HANDLE Handle, TOVI_FIRMWARE_STATUS* FirmwareStatus);
TOVI_STATUS _ToviVz126GetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer);
TOVI_STATUS _ToviVz127LoadFirmware(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize);
