// The operations that talk to the controller's management firmware or read identity data: firmware status,
// version texts and load, the firmware reset, raw host-interface commands, the circuit breaker, the physical
// function's mailbox and the manufacturing data.
#include "tovi/adapters/module0/vz10x_i_firmware.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "tovi/adapters/module0/kevra_manage.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// The circuit breaker and the host interface are driven by plain writes to these MAC registers,
// while kFwsm, the two kUlt registers and kVfInterruptCause are only read here.
constexpr UINT32 kFwsm = 0x5B54;
constexpr UINT32 kFwsmValid = 1u << 15;
constexpr UINT32 kCircuitBreakerControl = 0x5B60;
constexpr UINT32 kCircuitBreakerAddress = 0x5B64;
constexpr UINT32 kCircuitBreakerReadData = 0x5B68;
constexpr UINT32 kCircuitBreakerWriteData = 0x5B6C;
constexpr UINT32 kUltLow = 0x5B7C;
constexpr UINT32 kUltHigh = 0x5B80;
constexpr UINT32 kHostInterfaceControl = 0x8F00;
constexpr UINT32 kVfInterruptCause = 0x0C80;

// Writing 1 or 3 to the control register starts a read or a write, and bit 2 of the same register
// then reports completion. 50 polls with 2 us after each limit the wait to about 100 us.
constexpr UINT32 kCircuitBreakerRead = 1;
constexpr UINT32 kCircuitBreakerWrite = 3;
constexpr UINT32 kCircuitBreakerDone = 1u << 2;
constexpr UINT32 kCircuitBreakerPolls = 50;
constexpr UINT32 kCircuitBreakerPollUs = 2;

constexpr UINT32 kFirmwareResetRequest = 0x40;
constexpr UINT32 kFirmwareResetConfirm = 0x80;
constexpr UINT32 kFirmwareResetWaitMs = 2;

// 1000 polls with 1 ms after each make a receive give up after about one second. The word limit
// applies to sending and receiving alike, through ValidMail.
constexpr UINT32 kMailboxPolls = 1000;
constexpr UINT32 kMailboxPollMs = 1;
constexpr UINT16 kMailboxWords = 16;

constexpr UINT8 kHostCommandClockOff = 0x2F;
constexpr UINT16 kHostHeaderBytes = sizeof(kevra_host_command_header);
constexpr size_t kChecksumByte = 3;

constexpr UINT32 kVz126VersionPointerWord = 0x10;
constexpr UINT32 kVz126VersionPointerBits = 0x7FFF;
constexpr UINT32 kVz126VersionBlockShift = 12;
constexpr UINT32 kVz126VersionOffset = 0x290;
constexpr UINT32 kVz124VersionPointerWord = 0x51;

constexpr UINT32 kStatusTrace = TOVI_DEBUG_FLASH;
constexpr UINT32 kEepromErrorTrace = TOVI_DEBUG_ERROR | TOVI_DEBUG_EEPROM;
constexpr UINT32 kFlashErrorTrace = TOVI_DEBUG_ERROR | TOVI_DEBUG_FLASH;

// The manufacturing data's adapter types start above this one.
constexpr TOVI_MAC_TYPE kLastTypeWithoutUlt = 59;
// Both ends are accepted: a decoded year of 6 or 12 passes, 5 or 13 makes the whole record count
// as not available.
constexpr UINT8 kFirstValidUltYear = 6;
constexpr UINT8 kLastValidUltYear = 12;
constexpr UINT8 kUltLocationNegative = 1u << 6;

// Drops the write's status. The circuit breaker operations judge the outcome by the done bit
// instead, and the firmware reset reports nothing to its caller.
void Write(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value) {
    (void)ToviWriteMacRegister32(Handle, Register, Value);
}

// A buffer of the host interface, zeroed, with the command in byte 0, no data and its checksum.
using HostCommandBuffer = std::array<UINT32, sizeof(kevra_host_command_info) / sizeof(UINT32)>;
// The command is built as bytes and then copied into dwords, because the shared code takes dwords
// while the checksum works on bytes. Byte 1 stays 0, so the checksum covers the header alone. On a
// little-endian host command 0x12 becomes the first dword 0xEE000012.
HostCommandBuffer MakeHostCommand(UINT8 Command) {
    HostCommandBuffer words{};
    std::array<UINT8, sizeof(words)> bytes{};
    bytes[0] = Command;
    (void)_ToviVz10xUpdateHostInterfaceChecksum(bytes.data(), kHostHeaderBytes + bytes[1]);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// Passes the whole zero-padded buffer, not just the header. `Hw` is not checked here, so callers
// must have done that, and the result is a shared-code status rather than a TOVI_STATUS.
INT32 SendHostCommand(kevra_hw* Hw, UINT8 Command) {
    HostCommandBuffer words = MakeHostCommand(Command);
    return kevra_host_interface_command(Hw, words.data(), sizeof(words));
}

// Up to the poll limit, 2 us apart: the circuit breaker's done bit.
TOVI_STATUS AwaitCircuitBreaker(TOVI_ADAPTER_HANDLE Handle) {
    // The bit is tested before the delay, so an access that has already finished costs no wait.
    for (UINT32 poll = 0; poll < kCircuitBreakerPolls; ++poll) {
        if ((_ToviReadMacReg(Handle, kCircuitBreakerControl) & kCircuitBreakerDone) != 0) return TOVI_SUCCESS;
        ToviDelayMicroseconds(kCircuitBreakerPollUs);
    }
    return ToviMakeCode(TOVI_ERR_TIMEOUT);
}

// Bits [First, First + Width) of `Raw`, their order reversed over the group's width.
UINT32 UltGroup(UINT64 Raw, unsigned First, unsigned Width) {
    // The mask is built in 64 bits and the shift binds tighter than `&`. A year of 10 (binary
    // 1010) is stored as 0101 in bits 2 to 5: shifting by 2 and masking with 0xF gives 5, and
    // swapping over four bits gives 10 again.
    const auto bits = static_cast<UINT32>(Raw >> First & ((UINT64{1} << Width) - 1));
    return _ToviBitSwap(bits, Width);
}

// A 7-bit location whose bit 6 is its sign; the sign is written either way, so that a reused record keeps no
// earlier one.
void DecodeLocation(UINT32 Bits, UINT8& Location, BOOLEAN& Negative) {
    // Sign and magnitude, not two's complement: 0x45 has bit 6 set and becomes location 5 with the
    // negative flag, while 0x05 becomes 5 without it.
    Negative = (Bits & kUltLocationNegative) != 0 ? TRUE : FALSE;
    Location = static_cast<UINT8>(Bits & ~UINT32{kUltLocationNegative});
}

// On a receive the caller must set MsgSize too, since it says how many words to fetch. A size of 0
// passes, 17 is refused.
bool ValidMail(const TOVI_VIRTUAL_MAIL_MSG* Msg) {
    return Msg != nullptr && Msg->MsgSize <= kMailboxWords;
}

}  // namespace

// ---- firmware status, version and load -----------------------------------------------------------------------

TOVI_STATUS _ToviVz126GetFirmwareStatus(TOVI_ADAPTER_HANDLE Handle, TOVI_FIRMWARE_STATUS* FirmwareStatus) {
    // Starts as the result for a missing pointer, so that a null `FirmwareStatus` skips the
    // register read and still reaches the error trace at the end.
    TOVI_STATUS status = 1;
    if (FirmwareStatus != nullptr) {
        UINT32 fwsm = 0;
        status = ToviReadMacRegister32(Handle, kFwsm, &fwsm);
        if (status == TOVI_SUCCESS) {
            // A clear valid bit is not a failure of the call: the result stays TOVI_SUCCESS and
            // only `*FirmwareStatus` tells. If the register read fails, `*FirmwareStatus` is left
            // as it was.
            if ((fwsm & kFwsmValid) != 0) {
                ToviMaskedDebugPrint(kStatusTrace, "Firmware is valid.\n");
                *FirmwareStatus = TOVI_FIRMWARE_VALID;
            } else {
                ToviMaskedDebugPrint(kStatusTrace, "Firmware is corrupted!.\n");
                *FirmwareStatus = TOVI_FIRMWARE_INVALID;
            }
        }
    }
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kStatusTrace, "Error: _ToviVz126GetFirmwareStatus returned %x\n", status);
    }
    return status;
}

// Finds the version in two steps: an EEPROM word names a flash block, and a flash word at a fixed
// offset in that block holds the version. `Buffer` must have room for
// VZ10X_FIRMWARE_VERSION_BUFFER_SIZE bytes and is written only when both reads succeed.
TOVI_STATUS _ToviVz126GetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer) {
    if (Buffer == nullptr) return 1;
    // Comes before the EEPROM read, as the pointer is of no use without a flash to follow it into.
    if (ToviGetFlashProgrammingMode(Handle) == TOVI_FLASH_MODE_NO_FLASH_DETECTED) {
        ToviMaskedDebugPrint(kFlashErrorTrace, "Flash not present");
        return ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
    }
    UINT16 pointer = 0;
    TOVI_STATUS status = ToviReadEeprom16(Handle, kVz126VersionPointerWord, &pointer);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kEepromErrorTrace, "Error reading EEPROM");
        return status;
    }
    // The low 15 bits count blocks of 4 KiB. The largest pointer gives 0x7FFF000 + 0x290, so the
    // sum cannot overflow 32 bits.
    const UINT32 address = ((pointer & kVz126VersionPointerBits) << kVz126VersionBlockShift) + kVz126VersionOffset;
    // The high byte is printed before the dot and the low byte after it, both in decimal: 0x0A05
    // gives "REV:10.5".
    UINT16 version = 0;
    status = ToviReadFlash16(Handle, address, &version);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashErrorTrace, "Error reading FLASH");
        return status;
    }
    (void)std::snprintf(Buffer, VZ10X_FIRMWARE_VERSION_BUFFER_SIZE, "REV:%d.%d", version >> 8, version & 0xFF);
    return TOVI_SUCCESS;
}

// Follows two pointers: word 0x51 holds P, word P + 1 holds the block's start, and words 5 to 7 of
// the block hold the date and revision. With a = 0x1207, b = 0xAB15 and c = 0x0302 the text is
// "DATE:18-7-21 REV:3.2"; the high byte of b is not used.
TOVI_STATUS _ToviVz124GetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer) {
    if (Buffer == nullptr) return 1;
    // Word offsets in 32 bits: a pointer near the top must reach the EEPROM layer's range check, not word 0.
    const auto read = [Handle](UINT32 Word, UINT16& Value) {
        const TOVI_STATUS status = ToviReadEeprom16(Handle, Word, &Value);
        if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kEepromErrorTrace, "Failed to read EEPROM.");
        return status;
    };
    UINT16 pointer = 0;
    UINT16 block = 0;
    UINT16 a = 0;
    UINT16 b = 0;
    UINT16 c = 0;
    // Each read needs the value of an earlier one, so the first failure stops the chain and
    // returns with `Buffer` untouched.
    TOVI_STATUS status = read(kVz124VersionPointerWord, pointer);
    if (status == TOVI_SUCCESS) status = read(UINT32{pointer} + 1, block);
    if (status == TOVI_SUCCESS) status = read(UINT32{block} + 5, a);
    if (status == TOVI_SUCCESS) status = read(UINT32{block} + 6, b);
    if (status != TOVI_SUCCESS) return status;
    // The revision word is treated differently: if it cannot be read, the date is still written
    // with "REV:0.0" and the read's error is returned. An error status therefore does not prove
    // that `Buffer` is unchanged.
    status = read(UINT32{block} + 7, c);
    if (status != TOVI_SUCCESS) c = 0;
    (void)std::snprintf(Buffer, VZ10X_FIRMWARE_VERSION_BUFFER_SIZE, "DATE:%d-%d-%d REV:%d.%d", a >> 8, a & 0xFF,
                        b & 0xFF, c >> 8, c & 0xFF);
    return status;
}

// Copies the image into dword storage, hands it to the shared code and translates that code's
// status into this library's codes.
TOVI_STATUS _ToviVz127LoadFirmware(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize) {
    kevra_hw* hw = ToviVz10xSharedCode(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle));
    if (hw == nullptr || Buffer == nullptr) return 1;
    // The shared code takes dwords; the caller's bytes need not be aligned for them.
    std::vector<UINT32> words;
    try {
        // Rounds up to whole dwords, 6 bytes giving 2, with the tail zeroed by resize. The sum is
        // done in 64 bits because 0xFFFFFFFF + 3 would wrap in 32 bits and give an empty vector
        // for the copy below.
        words.resize((UINT64{BufferSize} + 3) / 4);
    } catch (const std::bad_alloc&) {
        return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    }
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (BufferSize != 0) std::memcpy(words.data(), Buffer, BufferSize);
    // The size goes on unrounded, so the shared code can still refuse a length that is not a whole
    // number of dwords.
    switch (kevra_load_firmware(hw, words.data(), BufferSize)) {
        case KEVRA_SUCCESS:
            return TOVI_SUCCESS;
        case KEVRA_ERR_INVALID_ARGUMENT:
            return 1;
        case KEVRA_ERR_CONFIG:
            return ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED);
        default:
            return ToviMakeCode(TOVI_ERR_HOST_INTERFACE_FAILURE);
    }
}

void _ToviVz10xResetFirmware(TOVI_ADAPTER_HANDLE Handle) {
    const kevra_hw* hw = ToviVz10xSharedCode(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle));
    // Without a valid ARC subsystem flag the reset is skipped silently, and no register is
    // written.
    if (hw == nullptr || !hw->mac.arc_subsystem_valid) return;
    // The request must come before the confirmation, and each write gets its own 2 ms wait, so the
    // call blocks for at least 4 ms.
    Write(Handle, kHostInterfaceControl, kFirmwareResetRequest);
    ToviDelayMilliseconds(kFirmwareResetWaitMs);
    Write(Handle, kHostInterfaceControl, kFirmwareResetConfirm);
    ToviDelayMilliseconds(kFirmwareResetWaitMs);
}

// ---- host interface ---------------------------------------------------------------------------------------------

UINT8 _ToviVz10xUpdateHostInterfaceChecksum(UINT8* Buffer, UINT16 Size) {
    // The header is 4 bytes long, so this check also guarantees that byte 3 exists.
    if (Buffer == nullptr || Size < kHostHeaderBytes) return 0;
    const std::span<UINT8> bytes(Buffer, Size);
    // The old checksum must be out of the sum, or a second call on the same buffer would give a
    // different result.
    bytes[kChecksumByte] = 0;
    UINT8 sum = 0;
    for (const UINT8 byte : bytes) sum = static_cast<UINT8>(sum + byte);
    // The two's complement of the sum: bytes adding up to 0x12 get 0xEE, and 0x12 + 0xEE is 0x100,
    // which is 0 in eight bits.
    bytes[kChecksumByte] = static_cast<UINT8>(0 - sum);
    return bytes[kChecksumByte];
}

TOVI_STATUS _ToviVz10xHostInterfaceCommand(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Command) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    if (hw == nullptr) return 1;
    // The flag is tested first, so nothing is sent when it is clear. Only the low 8 bits of
    // `Command` are used. Both kinds of failure give the same code.
    if (!hw->mac.arc_subsystem_valid || SendHostCommand(hw, static_cast<UINT8>(Command)) != KEVRA_SUCCESS) {
        return ToviMakeCode(TOVI_ERR_HOST_INTERFACE_FAILURE);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xHostInterfaceClockOff(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // Also proves that the adapter has shared code and a valid ARC subsystem flag, which is why
    // the second send does not check them again.
    const TOVI_STATUS status = _ToviVz10xHostInterfaceCommand(Adapter, 0);
    if (status != TOVI_SUCCESS) return status;
    return static_cast<TOVI_STATUS>(SendHostCommand(ToviVz10xSharedCode(Adapter), kHostCommandClockOff));
}

// ---- circuit breaker -----------------------------------------------------------------------------------------

TOVI_STATUS _ToviWriteCircuitBreakerReg32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value) {
    const auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    if (adapter == nullptr) return 1;
    if (!ToviVz10xIsVthFamily(adapter->ToviMacType)) return ToviWriteMacRegister32(Handle, RegisterOffset, Value);
    // Address and data must be in place before the control write, because that write starts the
    // access.
    Write(Handle, kCircuitBreakerAddress, RegisterOffset);
    Write(Handle, kCircuitBreakerWriteData, Value);
    Write(Handle, kCircuitBreakerControl, kCircuitBreakerWrite);
    return AwaitCircuitBreaker(Handle);
}

TOVI_STATUS _ToviReadCircuitBreakerReg32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value) {
    const auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    if (adapter == nullptr || Value == nullptr) return 1;
    if (!ToviVz10xIsVthFamily(adapter->ToviMacType)) return ToviReadMacRegister32(Handle, RegisterOffset, Value);
    Write(Handle, kCircuitBreakerAddress, RegisterOffset);
    Write(Handle, kCircuitBreakerControl, kCircuitBreakerRead);
    const TOVI_STATUS status = AwaitCircuitBreaker(Handle);
    // After a timeout the data register is not read and `*Value` keeps what the caller had in it.
    if (status != TOVI_SUCCESS) return status;
    return ToviReadMacRegister32(Handle, kCircuitBreakerReadData, Value);
}

// ---- the physical function's mailbox -------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xSendPhysicalFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg) {
    kevra_hw* hw = ToviVz10xSharedCode(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle));
    if (hw == nullptr || !ValidMail(Msg)) return 1;
    // Every failure of the shared code is reported as a timeout, whatever its own status was.
    if (kevra_write_mbx(hw, Msg->MsgData, Msg->MsgSize, Msg->VfNumber) != KEVRA_SUCCESS) {
        return ToviMakeCode(TOVI_ERR_TIMEOUT);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xRcvPhysicalFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg) {
    kevra_hw* hw = ToviVz10xSharedCode(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle));
    if (hw == nullptr || !ValidMail(Msg)) return 1;
    // One cause bit per function number, so number 3 waits for 0x8. The mask keeps the shift below
    // 32, beyond which it would be undefined.
    const UINT32 cause = 1u << (Msg->VfNumber & 31);
    for (UINT32 poll = 0; poll < kMailboxPolls; ++poll) {
        if ((_ToviReadMacReg(Handle, kVfInterruptCause) & cause) != 0) {
            // A failed read ends the wait at once instead of polling on.
            if (kevra_read_mbx(hw, Msg->MsgData, Msg->MsgSize, Msg->VfNumber) != KEVRA_SUCCESS) {
                return ToviMakeCode(TOVI_ERR_TIMEOUT);
            }
            return TOVI_SUCCESS;
        }
        ToviDelayMilliseconds(kMailboxPollMs);
    }
    return ToviMakeCode(TOVI_ERR_TIMEOUT);
}

// ---- manufacturing data --------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xGetUltData(TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* UltBuffer) {
    const auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    if (adapter == nullptr || UltBuffer == nullptr) return 1;
    // Decided by the adapter type alone, before any register is touched.
    if (adapter->ToviMacType <= kLastTypeWithoutUlt) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    // The two reads may be evaluated in either order, so nothing here may depend on which comes
    // first.
    const UINT64 raw = UINT64{_ToviReadMacReg(Handle, kUltHigh)} << 32 | _ToviReadMacReg(Handle, kUltLow);
    if (raw == 0) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);

    // From here on the record is filled in, even if the year is refused below. Only `Valid` tells
    // the caller whether to use it, and it is never cleared here, so the caller must do so
    // beforehand.
    UltBuffer->Raw = raw;
    TOVI_ULT& ult = UltBuffer->Ult;
    // The groups lie end to end from bit 0 to bit 50, so changing one width moves every group
    // after it.
    ult.Fab = static_cast<UINT8>(UltGroup(raw, 0, 2));
    ult.Year = static_cast<UINT8>(UltGroup(raw, 2, 4));
    ult.WorkWeek = static_cast<UINT8>(UltGroup(raw, 6, 6));
    ult.WaferLot = static_cast<UINT16>(UltGroup(raw, 12, 10));
    // Number and run are reversed together as one 14-bit group and must be split only afterwards:
    // 0x2F1A gives lot 0x2F1 and run 0xA.
    const UINT32 lot = UltGroup(raw, 22, 14);
    ult.LotNumber = lot >> 4;
    ult.LotRun = static_cast<UINT8>(lot & 0xF);
    DecodeLocation(UltGroup(raw, 36, 7), ult.XLocation, ult.XLocationNegative);
    DecodeLocation(UltGroup(raw, 43, 7), ult.YLocation, ult.YLocationNegative);
    ult.Parity = static_cast<UINT8>(raw >> 50 & 1);

    if (ult.Year < kFirstValidUltYear || ult.Year > kLastValidUltYear) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    UltBuffer->Valid = TRUE;
    return TOVI_SUCCESS;
}
