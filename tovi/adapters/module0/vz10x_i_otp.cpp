// The vz126's one-time-programmable memory and shadow-RAM writes of module 0.
#include "tovi/adapters/module0/vz10x_i_otp.h"

#include <algorithm>
#include <optional>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_otp.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_EEPROM;

// Bit 0 of this register is the protection state that _ToviVz126GetOtpProtectionStatus reports.
constexpr UINT32 kOtpProtection = 0x12114;
// The 64 data words follow one another from here, 0x12120 to 0x1221C, and end just below the lock
// registers.
constexpr UINT32 kOtpData = 0x12120;
// One 32-bit register for each lock bit, with the bit itself in bit 0. At 8 bytes a lock bit, the
// 256 bytes take 32 registers, 0x12220 to 0x1229C.
constexpr UINT32 kOtpLock = 0x12220;
// Serves two purposes: the unlock value and the closing 0 are written here, and the ready state is
// polled from the same address.
constexpr UINT32 kOtpControl = 0x12324;
constexpr UINT32 kSrwr = 0x12018;

constexpr UINT8 kUnitBytes = 4;
constexpr UINT16 kUnits = 64;
constexpr UINT8 kUnitsPerLockBit = 2;
// Both programming time-outs are scaled from this: 384 us for a data word and 12 us for a lock
// bit.
constexpr UINT32 kBitWriteUs = 10;

// Ready means bit 0 set and bit 2 clear; the other bits are ignored.
constexpr UINT32 kReadyFlags = 0x5;
constexpr UINT32 kReadyPattern = 0x1;
constexpr UINT32 kReadyStepUs = 5;
constexpr UINT32 kAttempts = 10;
// A lock bit's first ready wait is this many times a later one's.
constexpr UINT32 kFirstLockAttemptFactor = 32;

constexpr UINT32 kShadowRamWords = 2048;
constexpr UINT32 kSrwrStart = 1u << 0;
constexpr UINT32 kSrwrDone = 1u << 1;
constexpr UINT32 kSrwrIndexShift = 2;
// The 14 bits between the index shift of 2 and the data shift of 16. This limits the register
// field and is wider than the 2048 words of kShadowRamWords.
constexpr UINT32 kSrwrLargestIndex = 0x3FFF;
constexpr UINT32 kSrwrDataShift = 16;
constexpr UINT32 kSrwrPolls = 100;
constexpr UINT32 kSrwrPollUs = 5;

// Shared by all adapters of the process. While it is empty both OTP writes are refused; the reads
// do not need it. Program dereferences it unchecked, so a caller must test it first.
std::optional<UINT32> Global_Vz126OtpUnlockValue;

TOVI_STATUS Status(const TOVI_CODE& Code) {
    return ToviMakeCode(Code);
}

// A null description becomes an empty text, since a null pointer must not reach the %s of the
// traces.
const CHAR* Text(TOVI_STATUS Status) {
    const CHAR* text = ToviGetStatusCodeDescription(Status);
    return text == nullptr ? "" : text;
}

// 0 for a live handle whose OtpInfo area holds `ByteOffset`; the refusal otherwise.
TOVI_STATUS CheckOffset(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Past the area the lock index would address registers beyond the lock array.
    const UINT32 size = UINT32{adapter->OtpInfo.SizeInAccessUnits} * adapter->OtpInfo.AccessUnitSizeInBytes;
    // With 64 units of 4 bytes, offset 0xFF passes and 0x100 is refused. A size of 0 refuses every
    // offset, so the OtpInfo fields must be filled in first.
    return ByteOffset < size ? TOVI_SUCCESS : TOVI_INVALID_PARAMETER;
}

// Rounds down to the word that holds the byte: offset 6 gives 0x12124, as offset 4 does.
UINT32 DataRegister(UINT32 ByteOffset) {
    return kOtpData + ByteOffset / kUnitBytes * kUnitBytes;
}

// Offset 0x14 with 8 bytes a lock bit is granule 2, so register 0x12228. The test for 0 prevents a
// division by zero when the units per lock bit are not set.
UINT32 LockRegister(const TOVI_OTP_INFORMATION& Info, UINT32 ByteOffset) {
    const UINT32 granule = UINT32{Info.AccessUnitSizeInBytes} * Info.AccessUnitsPerLockBit;
    return kOtpLock + 4 * (granule == 0 ? 0 : ByteOffset / granule);
}

// The control register goes back to 0 whatever the programming's outcome.
class Unlocked {
public:
    Unlocked(TOVI_ADAPTER_HANDLE Handle, UINT32 Value) : handle_(Handle) {
        (void)ToviWriteMacRegister32(handle_, kOtpControl, Value);
    }
    ~Unlocked() { (void)ToviWriteMacRegister32(handle_, kOtpControl, 0); }
    // A copy would write 0 on its own destruction and lock the memory while the first object is
    // still programming.
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    TOVI_ADAPTER_HANDLE handle_;
};

// Unlocked, up to kAttempts of: done once `holds()`; wait for ready (its failure ends it); write; wait again (its
// outcome unused). `waitUs(attempt)` is each attempt's ready time-out.
template <typename Holds, typename WaitUs>
TOVI_STATUS Program(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value, Holds holds, WaitUs waitUs) {
    // Constructed ahead of the loop so that each return below passes through its destructor. The
    // unlock value is therefore written even when the memory already holds what is wanted.
    const Unlocked unlocked(Handle, *Global_Vz126OtpUnlockValue);
    for (UINT32 attempt = 0; attempt < kAttempts; ++attempt) {
        // Testing before writing spares a needless programming cycle, and from the second attempt
        // on it is also the read-back of the previous write.
        if (holds()) return TOVI_SUCCESS;
        const UINT32 wait = waitUs(attempt);
        if (const TOVI_STATUS status =
                _ToviVz126PoolOnOtpWriteState(Handle, kReadyFlags, kReadyPattern, wait, kReadyStepUs);
            status != TOVI_SUCCESS) {
            return status;
        }
        (void)ToviWriteMacRegister32(Handle, Register, Value);
        (void)_ToviVz126PoolOnOtpWriteState(Handle, kReadyFlags, kReadyPattern, wait, kReadyStepUs);
    }
    // Reached when none of the attempts found the value in place at its start.
    return Status(TOVI_ERR_OTP_ACCESS_FAILED);
}

}  // namespace

// The value is copied, so the caller's pointer is not kept. A null pointer withdraws the value,
// and later OTP writes are refused again.
TOVI_STATUS _ToviVz126InstallOtpUnlockValue(const UINT32* UnlockValue) {
    if (UnlockValue == nullptr) {
        Global_Vz126OtpUnlockValue.reset();
    } else {
        Global_Vz126OtpUnlockValue = *UnlockValue;
    }
    return TOVI_SUCCESS;
}

// Fills in the adapter's record only and touches no register. The offset check, the lock register
// index and the write time-outs all depend on these fields.
TOVI_STATUS _ToviVz126InitializeOtp(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    TOVI_OTP_INFORMATION& info = adapter->OtpInfo;
    info.AccessUnitSizeInBytes = kUnitBytes;
    info.SizeInAccessUnits = kUnits;
    info.AccessUnitsPerLockBit = kUnitsPerLockBit;
    info.OneBitWriteTimeoutUs = kBitWriteUs;
    ToviMaskedDebugPrint(kTrace,
                         "_ToviVz126InitializeOtp: AccessUnitSizeInBytes = %u, SizeInAccessUnits = %u, "
                         "AccessUnitsPerLockBit = %u, OneBitWriteTimeoutUs = %u\n",
                         unsigned{info.AccessUnitSizeInBytes}, unsigned{info.SizeInAccessUnits},
                         unsigned{info.AccessUnitsPerLockBit}, unsigned{info.OneBitWriteTimeoutUs});
    return TOVI_SUCCESS;
}

// The answer is TRUE for every live adapter; no register is consulted.
TOVI_STATUS _ToviVz126IsOtpAvailable(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* OtpAvailable) {
    if (_ToviLiveAdapter(Handle) == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (OtpAvailable == nullptr) return TOVI_INVALID_PARAMETER;
    *OtpAvailable = TRUE;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz126ReadOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Buffer) {
    if (const TOVI_STATUS status = CheckOffset(Handle, ByteOffset); status != TOVI_SUCCESS) return status;
    if (Buffer == nullptr) return TOVI_INVALID_PARAMETER;
    // The whole word is returned whichever of its bytes the offset names, so offsets 4 to 7 read
    // the same value.
    const TOVI_STATUS status = ToviReadMacRegister32(Handle, DataRegister(ByteOffset), Buffer);
    ToviMaskedDebugPrint(kTrace, "_ToviVz126ReadOtp32: ByteOffset = 0x%X, Value = 0x%08X, Status = 0x%08X\n",
                         ByteOffset, *Buffer, status);
    return status;
}

TOVI_STATUS _ToviVz126GetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* LockBit) {
    if (const TOVI_STATUS status = CheckOffset(Handle, ByteOffset); status != TOVI_SUCCESS) return status;
    if (LockBit == nullptr) return TOVI_INVALID_PARAMETER;
    // The cast relies on CheckOffset having accepted the handle as a live adapter.
    const UINT32 reg = LockRegister(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->OtpInfo, ByteOffset);
    // Gives *LockBit a defined value even if the read fails without storing one; the returned
    // status then tells the caller.
    UINT32 value = 0;
    const TOVI_STATUS status = ToviReadMacRegister32(Handle, reg, &value);
    *LockBit = (value & 1) != 0 ? TRUE : FALSE;
    ToviMaskedDebugPrint(kTrace, "_ToviVz126GetOtpLockBit: ByteOffset = 0x%X, Register = 0x%X, LockBit = %u\n",
                         ByteOffset, reg, unsigned{*LockBit});
    return status;
}

TOVI_STATUS _ToviVz126GetOtpProtectionStatus(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* ProtectingEnabled) {
    if (_ToviLiveAdapter(Handle) == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (ProtectingEnabled == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32 value = 0;
    (void)ToviReadMacRegister32(Handle, kOtpProtection, &value);
    *ProtectingEnabled = (value & 1) != 0 ? TRUE : FALSE;
    ToviMaskedDebugPrint(kTrace, "_ToviVz126GetOtpProtectionStatus: ProtectingEnabled = %u\n",
                         unsigned{*ProtectingEnabled});
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz126PoolOnOtpWriteState(TOVI_ADAPTER_HANDLE Handle, UINT32 Flags, UINT32 Pattern, UINT32 TimeOutUs,
                                          UINT32 StepUs) {
    const TOVI_STATUS failed = Status(TOVI_ERR_OTP_ACCESS_FAILED);
    // A time-out of 0 fails without even one read of the register.
    if (TimeOutUs == 0) return failed;
    // A step of 0 would never reach the time-out.
    const UINT32 step = std::max(StepUs, UINT32{1});
    UINT32 waited = 0;
    while (true) {
        UINT32 value = 0;
        // A failed register read counts as not ready and is tried again until the time-out.
        if (ToviReadMacRegister32(Handle, kOtpControl, &value) == TOVI_SUCCESS && (value & Flags) == Pattern) {
            return TOVI_SUCCESS;
        }
        // Checked after the read, so the state is sampled once more when the time is used up. A
        // time-out of 12 us in steps of 5 counts 0, 5, 10, 12 and makes four reads.
        if (waited >= TimeOutUs) return failed;
        ToviDelayMicroseconds(step);
        // Adding no more than the remainder keeps the sum from passing TimeOutUs, and so from
        // wrapping around when the time-out is near the UINT32 maximum.
        waited += std::min(step, TimeOutUs - waited);
    }
}

TOVI_STATUS _ToviVz126WriteOtp32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Buffer) {
    if (const TOVI_STATUS status = CheckOffset(Handle, ByteOffset); status != TOVI_SUCCESS) return status;
    if (!Global_Vz126OtpUnlockValue) return Status(TOVI_ERR_NOT_IMPLEMENTED);
    const UINT32 reg = DataRegister(ByteOffset);
    // 10 us gives 384 us. The multiplication must come first: 384 / 10 alone truncates to 38 and
    // would give 380.
    const UINT32 timeOut = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->OtpInfo.OneBitWriteTimeoutUs * 384 / 10;
    // The complement differs from Buffer in every bit, so a read that stores nothing cannot pass
    // for a match.
    const auto holds = [&] {
        // The read-back is the word itself, whatever byte of it the offset names.
        UINT32 current = ~Buffer;
        return ToviReadOtp32(Handle, reg - kOtpData, &current) == TOVI_SUCCESS && current == Buffer;
    };
    const TOVI_STATUS status = Program(Handle, reg, Buffer, holds, [&](UINT32) { return timeOut; });
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "_ToviVz126WriteOtp32: %s ByteOffset = 0x%X, Value = 0x%08X, Register = 0x%X\n",
                             Text(status), ByteOffset, Buffer, reg);
    }
    return status;
}

TOVI_STATUS _ToviVz126SetOtpLockBit(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN LockBit) {
    if (const TOVI_STATUS status = CheckOffset(Handle, ByteOffset); status != TOVI_SUCCESS) return status;
    if (!Global_Vz126OtpUnlockValue) return Status(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_OTP_INFORMATION& info = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->OtpInfo;
    const UINT32 reg = LockRegister(info, ByteOffset);
    const bool wanted = LockBit != FALSE;
    // 10 us gives 12 us; dividing 12 by 10 first would truncate to 1 and lose the margin.
    const UINT32 timeOut = info.OneBitWriteTimeoutUs * 12 / 10;
    const auto holds = [&] {
        // Starts as the opposite of what is wanted, so only a value really read can end the
        // programming.
        BOOLEAN current = wanted ? FALSE : TRUE;
        return ToviGetOtpLockBit(Handle, ByteOffset, &current) == TOVI_SUCCESS && (current != FALSE) == wanted;
    };
    // The first attempt may wait 12 * 32 = 384 us, as long as a data word's time-out; later ones
    // wait 12 us.
    const auto waitUs = [&](UINT32 attempt) { return attempt == 0 ? timeOut * kFirstLockAttemptFactor : timeOut; };
    // The lock bit covers the whole 8-byte granule, so locking offset 0x10 also locks the
    // neighbouring word at 0x14.
    const TOVI_STATUS status = Program(Handle, reg, wanted ? 1u : 0u, holds, waitUs);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "_ToviVz126SetOtpLockBit: %s ByteOffset = 0x%X, LockBit = %u, Register = 0x%X\n",
                             Text(status), ByteOffset, wanted ? 1u : 0u, reg);
    }
    return status;
}

// Data, index and start bit go out in one register write: word 5 with data 0xABCD is 0xABCD0015.
// The done bit is then polled in the same register, with at most 100 delays of 5 us.
TOVI_STATUS _ToviVz126WriteShadowRam16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
    if (_ToviLiveAdapter(Handle) == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // A larger index would spill into the data bits.
    if (WordIndex > kSrwrLargestIndex) return TOVI_INVALID_PARAMETER;
    (void)ToviWriteMacRegister32(Handle, kSrwr,
                                 UINT32{Data} << kSrwrDataShift | WordIndex << kSrwrIndexShift | kSrwrStart);
    for (UINT32 poll = 0; poll < kSrwrPolls; ++poll) {
        UINT32 value = 0;
        if (ToviReadMacRegister32(Handle, kSrwr, &value) == TOVI_SUCCESS && (value & kSrwrDone) != 0) {
            return TOVI_SUCCESS;
        }
        ToviDelayMicroseconds(kSrwrPollUs);
    }
    return Status(TOVI_ERR_TIMEOUT);
}

// The contents come from DataBuffer; no OTP register is read here. A null buffer is refused even
// with a length of 0, while a valid one with length 0 just clears the shadow RAM.
TOVI_STATUS _ToviVz126WriteOtpToShadowRam(TOVI_ADAPTER_HANDLE Handle, UINT8* DataBuffer, UINT32 NoOfBytesInBuffer) {
    if (_ToviLiveAdapter(Handle) == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (DataBuffer == nullptr) return TOVI_INVALID_PARAMETER;
    // An odd last byte is dropped: 5 bytes give 2 words.
    const UINT32 words = NoOfBytesInBuffer / 2;
    // Tested before the clearing starts, so a buffer over 4096 bytes leaves the shadow RAM
    // unchanged.
    if (words > kShadowRamWords) return TOVI_INVALID_PARAMETER;
    // Clearing all 2048 words first leaves zeros behind a shorter buffer instead of old contents.
    // A failure here or in the copy below stops at once, and the words already written stay as
    // they are.
    for (UINT32 word = 0; word < kShadowRamWords; ++word) {
        if (const TOVI_STATUS status = _ToviVz126WriteShadowRam16(Handle, word, 0); status != TOVI_SUCCESS) {
            return status;
        }
    }
    for (UINT32 word = 0; word < words; ++word) {
        // The lower byte comes first: bytes 0x34, 0x12 make the word 0x1234.
        const auto data = static_cast<UINT16>(DataBuffer[2 * word] | DataBuffer[2 * word + 1] << 8);
        if (const TOVI_STATUS status = _ToviVz126WriteShadowRam16(Handle, word, data); status != TOVI_SUCCESS) {
            return status;
        }
    }
    return TOVI_SUCCESS;
}
