// The public one-time-programmable memory operations. Bits of the area can
// be set but never cleared and a lock cannot be undone, so the checks here
// refuse what would try before the module's slots (267 to 278) are called.
// Every operation writes an entry line and, for a non-zero answer, one line
// "%08x - %s\n" with the status and its text.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/tovicodes.h"

// The geometry the module left in the adapter's OtpInfo. One lock bit guards
// a granule of units, the last granule perhaps partial, so the count is
// rounded up; a granule of 0 units means the area has no lock bits.
constexpr UINT32 _ToviOtpLockBitCount(const TOVI_OTP_INFORMATION& Info) {
    if (Info.AccessUnitsPerLockBit == 0) return 0;
    return (UINT32{Info.SizeInAccessUnits} + Info.AccessUnitsPerLockBit - 1) / Info.AccessUnitsPerLockBit;
}
// Bytes guarded by one lock bit, in 32 bits (64 units of 4 bytes is 256).
constexpr UINT32 _ToviOtpLockGranuleBytes(const TOVI_OTP_INFORMATION& Info) {
    return UINT32{Info.AccessUnitSizeInBytes} * Info.AccessUnitsPerLockBit;
}
// What ToviWriteOtp accepts: all but the last 8 bytes, 0 for a smaller area.
constexpr UINT32 _ToviOtpWritableSize(UINT32 OtpSize) {
    return OtpSize > 8 ? OtpSize - 8 : 0;
}

namespace device_i_otp {
// The frame of the OTP operations: `entry` (mask 0x10000) is written at once,
// and the call operator writes "%08x - %s\n" (mask 0x40000) for a non-zero
// status and gives the status back.
class Trace {
public:
    explicit Trace(const CHAR* entry);
    TOVI_STATUS operator()(TOVI_STATUS status) const;
};
}  // namespace device_i_otp

TOVI_STATUS ToviInitializeOtp(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviIsOtpAvailable(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* OtpAvailable);
// Size in bytes.
TOVI_STATUS ToviGetOtpSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
// LockBits and LockBitCount are given both or neither. *BufferSize must hold
// the whole area and *LockBitCount every lock bit (else 0xC86A0002); the
// module answers through them how far it got.
TOVI_STATUS ToviReadOtp(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BufferSize, BOOLEAN* LockBits,
                        UINT32* LockBitCount);
// Writes the first *BufferSize bytes (at most the size minus 8), then copies
// them into the shadow RAM when the module has one.
TOVI_STATUS ToviWriteOtp(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BufferSize, BOOLEAN* LockBits,
                         UINT32* LockBitCount);
// ByteOffset a multiple of 4 inside the area.
TOVI_STATUS ToviReadOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value);
// A value that would clear a programmed bit answers 0xC86A1008; the current
// value answers 0 without a write.
TOVI_STATUS ToviWriteOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value);
// The lock bit that covers the byte.
TOVI_STATUS ToviGetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* LockBit);
// Unlocking a locked bit answers 0xC86A1008; the module is called only to lock an unlocked one.
TOVI_STATUS ToviSetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN LockBit);
TOVI_STATUS ToviGetOtpProtectionStatus(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* ProtectingEnabled);
TOVI_STATUS ToviGetAvailableOtpSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
// A copy of OtpInfo when the area is available.
TOVI_STATUS ToviGetOtpInfoStructure(TOVI_ADAPTER_HANDLE Handle, TOVI_OTP_INFORMATION* Info);
