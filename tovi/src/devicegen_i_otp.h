// The one-time-programmable area byte by byte over the public unit and
// lock-bit operations (the gigabit module installs these in slots 269 to
// 271 and 278), and the generic firmware load. Bytes of a unit are
// little-endian; a lock-bit buffer holds one BOOLEAN per lock bit.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

// Unit size x unit count; no area answers 0xC86A0005.
TOVI_STATUS _ToviGetOtpSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
// Reads the whole area into Buffer (which holds it) and, when LockBits is
// given, every lock bit. *BytesRead and *LockBitsRead (when given) tell how
// far it got.
TOVI_STATUS _ToviReadOtp(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BytesRead, BOOLEAN* LockBits,
                         UINT32* LockBitsRead);
// Writes the first *BytesWritten bytes (on entry: what Buffer holds) and
// nothing beyond them or the area; a unit they cover in part keeps its
// current value in the rest. A lock bit is set from the next lock byte once
// its granule's last byte is written, so a granule written in part stays
// open. On return *BytesWritten and *LockBitsWritten tell how far it got.
TOVI_STATUS _ToviWriteOtp(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BytesWritten, BOOLEAN* LockBits,
                          UINT32* LockBitsWritten);
// The longest run of zero units not locked after the used front, within all
// but the area's last 16 bytes.
TOVI_STATUS _ToviGetAvailableOtpSize(TOVI_ADAPTER_HANDLE Handle, UINT32* AvailableSize);
// Hands the image to the module (slot 263).
TOVI_STATUS _ToviLoadFirmware(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize);
