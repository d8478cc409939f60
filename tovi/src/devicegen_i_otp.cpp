// The one-time-programmable area byte by byte over the module's unit and lock-bit operations, and the firmware load.
#include "tovi/src/devicegen_i_otp.h"

#include <algorithm>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_otp.h"
#include "tovi/src/heap_array.h"

namespace {

// Turns unit-wide accesses to the one-time-programmable area into byte-wise ones, measures its
// free space and passes firmware images to the module. The whole-area read and write first get the
// size through one shared check, then walk the bytes, touching the device once per 4-byte unit and
// once per lock granule. Both keep running counts that a local finish step hands back on every
// exit after it is set up. The free-space query reads the data and lock bits into temporary
// buffers through the public read and scans those.
constexpr UINT32 kUnitBytes = 4;
// The area's last bytes are never offered as free.
constexpr UINT32 kReservedTailBytes = 16;

using Trace = device_i_otp::Trace;

// The size and the unit-size check both whole-area operations begin with.
TOVI_STATUS AreaSize(TOVI_ADAPTER_HANDLE Handle, UINT32& size) {
    // The size query comes first, so its own status reaches the caller; the unit size is looked at
    // only once the query has succeeded. The byte arithmetic below is fixed to 4-byte units, so
    // another unit size has to stop here.
    if (const TOVI_STATUS status = ToviGetOtpSize(Handle, &size); status != TOVI_SUCCESS) return status;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    if (adapter->OtpInfo.AccessUnitSizeInBytes != kUnitBytes) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED);
    return TOVI_SUCCESS;
}

UINT8 ByteOfUnit(UINT32 unit, UINT32 offset) {
    // The product is evaluated before the shift. Offset 6 in unit 0x00FF2211 is place 2, so the
    // shift is 16 and the result is 0xFF.
    return static_cast<UINT8>(unit >> 8 * (offset % kUnitBytes));
}

}  // namespace

TOVI_STATUS _ToviGetOtpSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Enter _ToviGetOtpSize funtion\n");
    BOOLEAN available = FALSE;
    // Availability is settled before Size is looked at, and a failure leaves *Size as it was.
    if (const TOVI_STATUS status = ToviIsOtpAvailable(Handle, &available); status != TOVI_SUCCESS) return status;
    if (!available) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Size == nullptr) return TOVI_INVALID_PARAMETER;
    *Size = UINT32{adapter->OtpInfo.AccessUnitSizeInBytes} * adapter->OtpInfo.SizeInAccessUnits;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviReadOtp(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BytesRead, BOOLEAN* LockBits,
                         UINT32* LockBitsRead) {
    const Trace trace("Enter _ToviReadOtp funtion\n");
    UINT32 bytes = 0;
    UINT32 locks = 0;
    // Every exit goes through here, so the counts are stored even when nothing was read; they are
    // then 0.
    auto finish = [&](TOVI_STATUS status) {
        if (BytesRead != nullptr) *BytesRead = bytes;
        if (LockBitsRead != nullptr) *LockBitsRead = locks;
        return trace(status);
    };
    if (Buffer == nullptr) return finish(TOVI_INVALID_PARAMETER);
    UINT32 size = 0;
    if (const TOVI_STATUS status = AreaSize(Handle, size); status != TOVI_SUCCESS) return finish(status);
    const UINT32 granule = _ToviOtpLockGranuleBytes(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->OtpInfo);
    UINT32 unit = 0;
    for (UINT32 offset = 0; offset < size; ++offset) {
        // The unit is fetched at its first byte and kept for the next three, so 256 bytes take 64
        // unit reads.
        if (offset % kUnitBytes == 0) {
            if (const TOVI_STATUS status = ToviReadOtp32(Handle, offset, &unit); status != TOVI_SUCCESS) {
                return finish(status);
            }
        }
        Buffer[offset] = ByteOfUnit(unit, offset);
        // The lock bit is read at the first byte of a granule, so a short last granule is
        // included: 40 bytes with 16-byte granules give reads at 0, 16 and 32. A granule of 0
        // means no lock bits and also keeps the modulo from dividing by zero.
        if (LockBits != nullptr && granule != 0 && offset % granule == 0) {
            if (const TOVI_STATUS status = ToviGetOtpLockBit(Handle, offset, &LockBits[locks]);
                status != TOVI_SUCCESS) {
                return finish(status);
            }
            ++locks;
        }
        // Counted last, so a byte whose lock bit could not be read is not included, although
        // Buffer already holds it.
        bytes = offset + 1;
    }
    return finish(TOVI_SUCCESS);
}

TOVI_STATUS _ToviWriteOtp(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BytesWritten, BOOLEAN* LockBits,
                          UINT32* LockBitsWritten) {
    const Trace trace("Enter _ToviWriteOtp funtion\n");
    // Without the count nothing tells how much Buffer holds.
    if (Buffer == nullptr || BytesWritten == nullptr) return trace(TOVI_INVALID_PARAMETER);
    // The incoming count is saved first, because finish overwrites *BytesWritten, on failures too.
    const UINT32 given = *BytesWritten;
    UINT32 bytes = 0;
    UINT32 locks = 0;
    auto finish = [&](TOVI_STATUS status) {
        *BytesWritten = bytes;
        if (LockBitsWritten != nullptr) *LockBitsWritten = locks;
        return trace(status);
    };
    UINT32 size = 0;
    if (const TOVI_STATUS status = AreaSize(Handle, size); status != TOVI_SUCCESS) return finish(status);
    const UINT32 granule = _ToviOtpLockGranuleBytes(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->OtpInfo);
    const UINT32 count = std::min(given, size);
    UINT32 unit = 0;
    for (UINT32 offset = 0; offset < count; ++offset) {
        const UINT32 place = offset % kUnitBytes;
        // The byte is widened before the shift so that a value such as 0x80 at place 3 does not
        // shift into the sign bit of an int.
        unit |= UINT32{Buffer[offset]} << 8 * place;
        const bool lastOfUnit = place == kUnitBytes - 1;
        if (lastOfUnit || offset + 1 == count) {
            const UINT32 unitOffset = offset - place;
            // The count ended inside a unit, so the bytes it does not cover are taken from the
            // device before the whole unit is written.
            if (!lastOfUnit) {
                UINT32 current = 0;
                if (const TOVI_STATUS status = ToviReadOtp32(Handle, unitOffset, &current); status != TOVI_SUCCESS) {
                    return finish(status);
                }
                // Here place is at most 2, which keeps the shift at 24 or less; a shift by 32
                // would be undefined. With place 1 the mask is 0xFFFF, so a current 0x00FF0000 and
                // new bytes 0x11, 0x22 give 0x00FF2211.
                const UINT32 covered = (UINT32{1} << 8 * (place + 1)) - 1;
                unit |= current & ~covered;
            }
            if (const TOVI_STATUS status = ToviWriteOtp32(Handle, unitOffset, unit); status != TOVI_SUCCESS) {
                return finish(status);
            }
            // Bytes are merged with OR, so leftovers of this unit would corrupt the next one.
            unit = 0;
        }
        // This has to follow the unit write, since a locked granule refuses writes. FALSE entries
        // are passed on and counted as well, which keeps locks in step with the granules.
        if (LockBits != nullptr && granule != 0 && offset % granule == granule - 1) {
            if (const TOVI_STATUS status = ToviSetOtpLockBit(Handle, offset, LockBits[locks]); status != TOVI_SUCCESS) {
                return finish(status);
            }
            ++locks;
        }
        bytes = offset + 1;
    }
    return finish(TOVI_SUCCESS);
}

TOVI_STATUS _ToviGetAvailableOtpSize(TOVI_ADAPTER_HANDLE Handle, UINT32* AvailableSize) {
    const Trace trace("_Enter ToviGetAvailableOtpSize funtion\n");
    if (AvailableSize == nullptr) return trace(TOVI_INVALID_PARAMETER);
    *AvailableSize = 0;
    UINT32 size = 0;
    if (ToviGetOtpSize(Handle, &size) != TOVI_SUCCESS || size == 0) {
        return trace(ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED));
    }
    const TOVI_OTP_INFORMATION& info = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->OtpInfo;
    UINT32 lockCount = _ToviOtpLockBitCount(info);
    const UINT32 granule = _ToviOtpLockGranuleBytes(info);
    const tovi_heap::Array<UINT8> data = tovi_heap::AllocateArray<UINT8>(size);
    // Without lock bits the pointer stays null, and the check below treats null as a failed
    // allocation only when lock bits exist.
    const tovi_heap::Array<BOOLEAN> locks = lockCount == 0 ? nullptr : tovi_heap::AllocateArray<BOOLEAN>(lockCount);
    if (data == nullptr || (lockCount != 0 && locks == nullptr)) {
        return trace(ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED));
    }
    UINT32 read = size;
    if (const TOVI_STATUS status =
            ToviReadOtp(Handle, data.get(), &read, locks.get(), lockCount == 0 ? nullptr : &lockCount);
        status != TOVI_SUCCESS) {
        return trace(status);
    }
    // The granule test comes first, so the null lock buffer of an area without lock bits is not
    // indexed.
    const auto locked = [&](UINT32 offset) { return granule != 0 && locks[offset / granule] != FALSE; };
    const auto blank = [&](UINT32 offset) {
        return std::all_of(&data[offset], &data[offset + kUnitBytes], [](UINT8 byte) { return byte == 0; });
    };
    // Compared before subtracting, because a 12-byte area would otherwise wrap around to a huge
    // limit.
    const UINT32 limit = size > kReservedTailBytes ? size - kReservedTailBytes : 0;
    UINT32 offset = 0;
    // Skips the used front. A locked granule is left in one jump to the start of the next, 0 to 16
    // with 16-byte granules, while a used unit moves the offset by 4.
    while (offset < limit && (locked(offset) || !blank(offset))) {
        offset = locked(offset) ? (offset / granule + 1) * granule : offset + kUnitBytes;
    }
    // The first free run is the one measured, even if a longer one follows: with units 0 and 2
    // used it runs from 4 to 8 and the answer is 4. If the skip reached or passed limit, the
    // second loop does not run and the answer is 0.
    const UINT32 start = offset;
    while (offset < limit && !locked(offset) && blank(offset)) offset += kUnitBytes;
    *AvailableSize = offset - start;
    return trace(TOVI_SUCCESS);
}

TOVI_STATUS _ToviLoadFirmware(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize) {
    const TOVI_STATUS invalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalid;
    if (Buffer == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status =
        _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncLoadFirmware>(*adapter, Handle, Buffer, BufferSize);
    if (status == TOVI_SUCCESS) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Firmware loaded successfully.");
    } else {
        // The description may be null, which %s must not receive, hence the empty text below.
        const CHAR* text = ToviGetStatusCodeDescription(status);
        ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_ERROR,
                             "Firmware load failed with status code %d: %s", static_cast<int>(status),
                             text == nullptr ? "" : text);
    }
    return status;
}
