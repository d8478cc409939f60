// The vz126's one-time-programmable memory and shadow-RAM writes of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"

// The value the OTP control register must hold while the OTP is programmed is the maker's and is not carried by the
// library: a program (or a test) installs it for the whole process; the value is copied, a null pointer removes it.
// Without one the two programming routines answer "Not Implemented" (0xC86A0003) and touch no register, so
// ToviWriteOtp32 of a new value, ToviSetOtpLockBit locking a bit and ToviWriteOtp answer it; reads need no value.
// See tovi/adapters/module0/README.md.
TOVI_STATUS _ToviVz126InstallOtpUnlockValue(const UINT32* UnlockValue);
// An invented value, not the maker's: the one the tests install and the simulated machines accept. The library
// never installs it by itself.
inline constexpr UINT32 TOVI_VZ126_INVENTED_OTP_UNLOCK_VALUE = 0x3C5A9E10;

TOVI_STATUS _ToviVz126GetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* LockBit);
TOVI_STATUS _ToviVz126GetOtpProtectionStatus(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* ProtectingEnabled);
TOVI_STATUS _ToviVz126InitializeOtp(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz126IsOtpAvailable(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* OtpAvailable);
// The offset routines below refuse, with 1 and no register access, a byte offset outside the area the adapter's
// OtpInfo describes.
TOVI_STATUS _ToviVz126ReadOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Buffer);
TOVI_STATUS _ToviVz126SetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN LockBit);
TOVI_STATUS _ToviVz126WriteOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Buffer);
// Clears all 2,048 shadow-RAM words, then writes the image's little-endian words (an odd last byte is ignored).
TOVI_STATUS _ToviVz126WriteOtpToShadowRam(TOVI_ADAPTER_HANDLE Handle, UINT8* DataBuffer, UINT32 NoOfBytesInBuffer);

// Waits until (OTP control & Flags) == Pattern, reading every StepUs for at most TimeOutUs (0: fails at once).
TOVI_STATUS _ToviVz126PoolOnOtpWriteState(TOVI_ADAPTER_HANDLE Handle, UINT32 Flags, UINT32 Pattern, UINT32 TimeOutUs,
                                          UINT32 StepUs);
// One shadow-RAM word; WordIndex at most 0x3FFF.
TOVI_STATUS _ToviVz126WriteShadowRam16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
