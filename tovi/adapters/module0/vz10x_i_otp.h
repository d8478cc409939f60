// The vz126's one-time-programmable memory and shadow-RAM writes of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"

TOVI_STATUS _ToviVz126GetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* LockBit);
TOVI_STATUS _ToviVz126GetOtpProtectionStatus(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* ProtectingEnabled);
TOVI_STATUS _ToviVz126InitializeOtp(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz126IsOtpAvailable(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* OtpAvailable);
TOVI_STATUS _ToviVz126ReadOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Buffer);
TOVI_STATUS _ToviVz126SetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN LockBit);
TOVI_STATUS _ToviVz126WriteOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Buffer);
TOVI_STATUS _ToviVz126WriteOtpToShadowRam(TOVI_ADAPTER_HANDLE Handle, UINT8* DataBuffer, UINT32 NoOfBytesInBuffer);
