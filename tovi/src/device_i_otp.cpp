// The public one-time-programmable memory operations: checks before the module's slots.
#include "tovi/src/device_i_otp.h"

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"

namespace {

using Frame = device_i_otp::Trace;

// The member pointer picks the slot at compile time, and the adapter goes in twice: by reference
// for the helper to find its table, and by address as the handle the slot takes first. The
// remaining arguments are deduced and passed by value, so their types must suit the slot's
// signature. An empty slot answers 0xC86A0003.
template <auto Member, typename... Arguments>
TOVI_STATUS CallSlot(TOVI_ADAPTER_STRUCTURE& adapter, Arguments... arguments) {
    return _ToviCallStatusSlot<Member>(adapter, &adapter, arguments...);
}

using Table = TOVI_NDI_FUNCTION_TABLE;

// The checks both whole-area operations begin with; `fits` tells from the
// area's size whether *BufferSize is acceptable.
template <typename Fits>
TOVI_STATUS CheckArea(TOVI_ADAPTER_HANDLE Handle, const UINT8* Buffer, const UINT32* BufferSize,
                      const BOOLEAN* LockBits, const UINT32* LockBitCount, Fits fits) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Comparing the two null tests with != is true when exactly one of the lock pointers is given,
    // so both or neither pass. This has to come before the sizes below are read through the
    // pointers.
    if (adapter == nullptr || Buffer == nullptr || BufferSize == nullptr ||
        (LockBits == nullptr) != (LockBitCount == nullptr)) {
        return TOVI_INVALID_PARAMETER;
    }
    UINT32 size = 0;
    // The size comes from the public operation, which adds its own lines to the log. Its failure
    // is handed on unchanged, which is also how the whole-area operations learn that there is no
    // area.
    if (const TOVI_STATUS status = ToviGetOtpSize(Handle, &size); status != TOVI_SUCCESS) return status;
    // The count needed comes from OtpInfo, while the size comes from the slot. With 10 units and 4
    // per lock bit, (10 + 4 - 1) / 4 is 3, so a count of 2 is refused and 3 or more passes.
    // Without lock pointers only the size matters.
    if ((LockBitCount != nullptr && *LockBitCount < _ToviOtpLockBitCount(adapter->OtpInfo)) ||
        !fits(*BufferSize, size)) {
        return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    }
    return TOVI_SUCCESS;
}

// The answer of an operation that needs the area: the query's failure, or
// "Feature not enabled in HW" when there is none; 0 when there is one.
TOVI_STATUS NeedOtp(TOVI_ADAPTER_HANDLE Handle) {
    // Starting from FALSE makes a query that succeeds without writing the flag count as no area.
    BOOLEAN available = FALSE;
    const TOVI_STATUS status = ToviIsOtpAvailable(Handle, &available);
    // The status goes first: a failing query is answered with its own code even if it set the flag
    // to TRUE.
    if (status != TOVI_SUCCESS) return status;
    return available ? TOVI_SUCCESS : ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED);
}

// The size's failure, or 1 for an offset at or beyond the area's end.
TOVI_STATUS NeedInside(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset) {
    UINT32 size = 0;
    if (const TOVI_STATUS status = ToviGetOtpSize(Handle, &size); status != TOVI_SUCCESS) return status;
    // Offsets count from 0, so a 4-byte area accepts 0 and refuses 4.
    return ByteOffset < size ? TOVI_SUCCESS : TOVI_INVALID_PARAMETER;
}

}  // namespace

namespace device_i_otp {

Trace::Trace(const CHAR* entry) {
    // The entry text is an argument rather than the format, so a percent sign in it would be
    // printed as it stands. It brings its own line break.
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "%s", entry);
}

// Handing the status back lets an operation wrap each return value in the frame. The object keeps
// nothing, so the line depends on the status alone.
TOVI_STATUS Trace::operator()(TOVI_STATUS status) const {
    if (status != TOVI_SUCCESS) {
        // A module's own code has no registered text.
        const CHAR* text = ToviGetStatusCodeDescription(status);
        // A null pointer must not reach %s, hence the empty text: 0xC86A1009 gives "c86a1009 - ".
        ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "%08x - %s\n", status, text == nullptr ? "" : text);
    }
    return status;
}

}  // namespace device_i_otp

TOVI_STATUS ToviInitializeOtp(TOVI_ADAPTER_HANDLE Handle) {
    // The frame is built before any check, so a refused handle still leaves an entry line followed
    // by its result line. The lines of nested operations fall between the two.
    const Frame frame("Enter ToviInitializeOtp function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return frame(TOVI_INVALID_PARAMETER);
    return frame(CallSlot<&Table::ToviFuncInitializeOtp>(*adapter));
}

TOVI_STATUS ToviIsOtpAvailable(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* OtpAvailable) {
    const Frame frame("Enter ToviIsOtpAvailable function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || OtpAvailable == nullptr) return frame(TOVI_INVALID_PARAMETER);
    return frame(CallSlot<&Table::ToviFuncIsOtpAvailable>(*adapter, OtpAvailable));
}

TOVI_STATUS ToviGetOtpSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size) {
    const Frame frame("Enter ToviGetOtpSize function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Size == nullptr) return frame(TOVI_INVALID_PARAMETER);
    return frame(CallSlot<&Table::ToviFuncGetOtpSize>(*adapter, Size));
}

TOVI_STATUS ToviReadOtp(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BufferSize, BOOLEAN* LockBits,
                        UINT32* LockBitCount) {
    const Frame frame("Enter ToviReadOtp function\n");
    // A buffer larger than the area is accepted: for 40 bytes, 39 is refused while 40 and 41 pass.
    const TOVI_STATUS status = CheckArea(Handle, Buffer, BufferSize, LockBits, LockBitCount,
                                         [](UINT32 given, UINT32 size) { return given >= size; });
    if (status != TOVI_SUCCESS) return frame(status);
    // CheckArea gives back only a status, so the adapter is looked up again. It has already
    // refused a handle that yields none.
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    return frame(CallSlot<&Table::ToviFuncReadOtp>(*adapter, Buffer, BufferSize, LockBits, LockBitCount));
}

TOVI_STATUS ToviWriteOtp(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BufferSize, BOOLEAN* LockBits,
                         UINT32* LockBitCount) {
    const Frame frame("Enter ToviWriteOtp function\n");
    // The limit is an upper one here: for 256 bytes, 248 passes and 249 is refused. When lock bits
    // are given, their count must still cover the whole area, not just the bytes being written.
    const TOVI_STATUS checked =
        CheckArea(Handle, Buffer, BufferSize, LockBits, LockBitCount,
                  [](UINT32 given, UINT32 size) { return given <= _ToviOtpWritableSize(size); });
    if (checked != TOVI_SUCCESS) return frame(checked);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // The slot writes no more than *BufferSize bytes: the caller's buffer may hold no more.
    const TOVI_STATUS status = CallSlot<&Table::ToviFuncWriteOtp>(*adapter, Buffer, BufferSize, LockBits, LockBitCount);
    // After a failed write the shadow RAM is left alone.
    if (status != TOVI_SUCCESS) return frame(status);
    // The slot is optional, so it is tested first. Calling it while empty would answer "not
    // implemented" for a write that had succeeded.
    if (adapter->NdiFunctions.ToviFuncWriteOtpToShadowRam == nullptr) return frame(TOVI_SUCCESS);
    // The length is read after the write slot had the pointer, so it is whatever that slot left in
    // *BufferSize. A failure here becomes the answer although the area itself has already been
    // written.
    return frame(CallSlot<&Table::ToviFuncWriteOtpToShadowRam>(*adapter, Buffer, *BufferSize));
}

TOVI_STATUS ToviReadOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value) {
    const Frame frame("Enter ToviReadOtp32 function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Alignment is checked before the module is asked anything: offset 6 leaves a remainder of 2
    // and is refused.
    if (adapter == nullptr || Value == nullptr || ByteOffset % 4 != 0) return frame(TOVI_INVALID_PARAMETER);
    // Availability comes before the range, so a missing area answers "feature not enabled"
    // whatever the offset.
    if (const TOVI_STATUS status = NeedOtp(Handle); status != TOVI_SUCCESS) return frame(status);
    if (const TOVI_STATUS status = NeedInside(Handle, ByteOffset); status != TOVI_SUCCESS) return frame(status);
    return frame(CallSlot<&Table::ToviFuncReadOtp32>(*adapter, ByteOffset, Value));
}

TOVI_STATUS ToviWriteOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value) {
    const Frame frame("Enter ToviWriteOtp32 function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || ByteOffset % 4 != 0) return frame(TOVI_INVALID_PARAMETER);
    if (const TOVI_STATUS status = NeedOtp(Handle); status != TOVI_SUCCESS) return frame(status);
    UINT32 current = 0;
    // This read also does the range check: an offset beyond the area fails there, and its status
    // becomes the answer.
    if (const TOVI_STATUS status = ToviReadOtp32(Handle, ByteOffset, &current); status != TOVI_SUCCESS) {
        return frame(status);
    }
    // An unchanged value would pass the bit test below too, so without this line it would be
    // written again.
    if (Value == current) return frame(TOVI_SUCCESS);
    // Bits only go from 0 to 1.
    if ((current & ~Value) != 0) return frame(ToviMakeCode(TOVI_ERR_OTP_CANNOT_UPDATE));
    // Only values that add bits arrive here. From 0x0F, 0x1F passes because 0x0F & ~0x1F is 0,
    // while 0x0E leaves bit 0 over and is refused. The whole new value is passed, not just the
    // added bits.
    return frame(CallSlot<&Table::ToviFuncWriteOtp32>(*adapter, ByteOffset, Value));
}

TOVI_STATUS ToviGetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* LockBit) {
    const Frame frame("Enter ToviGetOtpLockBit function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || LockBit == nullptr) return frame(TOVI_INVALID_PARAMETER);
    // No alignment is asked for, since a lock bit covers every byte of its granule.
    if (const TOVI_STATUS status = NeedInside(Handle, ByteOffset); status != TOVI_SUCCESS) return frame(status);
    return frame(CallSlot<&Table::ToviFuncGetOtpLockBit>(*adapter, ByteOffset, LockBit));
}

TOVI_STATUS ToviSetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN LockBit) {
    const Frame frame("Enter ToviSetOtpLockBit function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return frame(TOVI_INVALID_PARAMETER);
    // Starting from TRUE means that a query which succeeds without writing the bit never leads to
    // a lock being set.
    BOOLEAN current = TRUE;
    if (const TOVI_STATUS status = ToviGetOtpLockBit(Handle, ByteOffset, &current); status != TOVI_SUCCESS) {
        return frame(status);
    }
    if (current == LockBit) return frame(TOVI_SUCCESS);
    // A lock cannot be undone; values other than TRUE and FALSE change nothing.
    if (current == TRUE && LockBit == FALSE) return frame(ToviMakeCode(TOVI_ERR_OTP_CANNOT_UPDATE));
    if (current == FALSE && LockBit == TRUE) {
        // The braces fix the deduced argument type as BOOLEAN, whatever type TRUE itself has.
        return frame(CallSlot<&Table::ToviFuncSetOtpLockBit>(*adapter, ByteOffset, BOOLEAN{TRUE}));
    }
    // Reached for a value such as 2, whether the bit is locked or not.
    return frame(TOVI_SUCCESS);
}

TOVI_STATUS ToviGetOtpProtectionStatus(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* ProtectingEnabled) {
    const Frame frame("Enter ToviGetOtpProtectionStatus function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || ProtectingEnabled == nullptr) return frame(TOVI_INVALID_PARAMETER);
    if (const TOVI_STATUS status = NeedOtp(Handle); status != TOVI_SUCCESS) return frame(status);
    return frame(CallSlot<&Table::ToviFuncGetOtpProtectionStatus>(*adapter, ProtectingEnabled));
}

TOVI_STATUS ToviGetAvailableOtpSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size) {
    const Frame frame("Enter ToviGetAvailableOtpSize function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Size == nullptr) return frame(TOVI_INVALID_PARAMETER);
    // A failing query counts as no area here.
    if (NeedOtp(Handle) != TOVI_SUCCESS) return frame(ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED));
    return frame(CallSlot<&Table::ToviFuncGetAvailableOtpSize>(*adapter, Size));
}

TOVI_STATUS ToviGetOtpInfoStructure(TOVI_ADAPTER_HANDLE Handle, TOVI_OTP_INFORMATION* Info) {
    const Frame frame("Enter ToviGetOtpInfoStructure function\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Info == nullptr) return frame(TOVI_INVALID_PARAMETER);
    BOOLEAN available = FALSE;
    const TOVI_STATUS status = ToviIsOtpAvailable(Handle, &available);
    // The flag alone decides. If it is TRUE the geometry is copied even when the query returned a
    // failure; if it is FALSE, Info stays untouched and the query's status is the answer, which
    // may be 0.
    if (!available) return frame(status);
    *Info = adapter->OtpInfo;
    return frame(TOVI_SUCCESS);
}
