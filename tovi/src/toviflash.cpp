// Flash chip identification: the JEDEC and older commands over the serial pins, and parallel parts.
#include "tovi/src/toviflash.h"

#include <span>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/os_i.h"
#include "tovi/src/toviflash_serial_i.h"

namespace {

constexpr UINT8 kJedecIdOpcode = 0x9F;
constexpr UINT8 kWriteStatusOpcode = 0x01;
constexpr UINT8 kWriteEnableOpcode = 0x06;
// SST parts take this opcode instead of 0x06 ahead of a status register write; the strategy in the
// chip record decides between the two.
constexpr UINT8 kSstStatusWriteEnableOpcode = 0x50;
constexpr UINT8 kStatusUnprotected = 0x02;
constexpr UINT8 kStatusProtected = 0xBE;
constexpr UINT32 kUnprotectSettleMs = 10;
constexpr UINT8 kAtmelManufacturer = 0x1F;

// Parallel parts accept a command only after 0xAA and 0x55 have been written to these two
// addresses in this order.
constexpr UINT32 kParallelUnlock1 = 0x5555;
constexpr UINT32 kParallelUnlock2 = 0x2AAA;
constexpr UINT32 kParallelSettleUs = 10;

TOVI_STATUS HandleInvalid() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// The older identification commands in the order tried; 0x15 takes no address.
struct LegacyCommand {
    UINT8 Opcode;
    bool ZeroAddress;
};
constexpr LegacyCommand kLegacyCommands[] = {{0x90, true}, {0xAB, true}, {0x15, false}};

// A few Numonyx answers name a finer row by their capacity code.
UINT16 RefinedJedecId(UINT16 FlashId, UINT8 Capacity) {
    // The device type alone is shared by several parts, so the capacity byte picks the row: 0x2020
    // with capacity 0x15 becomes 0x20FE. A capacity outside the listed values keeps the original
    // ID.
    if (FlashId == 0x2020) {
        if (Capacity == 0x10) return 0x20FC;
        if (Capacity == 0x11) return 0x20FD;
        if (Capacity >= 0x12 && Capacity <= 0x17) return 0x20FE;
    }
    if (FlashId == 0x2080 && Capacity == 0x15) return 0x20FB;
    return FlashId;
}

UINT32 SizeFromCapacity(UINT8 Manufacturer, UINT8 Capacity) {
    // Atmel's code is a multiple of 128 KiB, so 4 gives 524288 bytes. For the others it is the
    // exponent of two: 0x15 gives 1 << 21 = 2097152. The limit of 32 also avoids a shift wider
    // than the type, which C++ leaves undefined.
    if (Manufacturer == kAtmelManufacturer) return UINT32{Capacity} << 17;
    // An absent chip answers 0xFF: no such size.
    return Capacity < 32 ? UINT32{1} << Capacity : 0;
}

// One parallel-flash command: the two unlock writes and the command byte.
void ParallelCommand(TOVI_ADAPTER_HANDLE Handle, UINT8 Command) {
    ToviWriteFlash8(Handle, kParallelUnlock1, 0xAA);
    ToviWriteFlash8(Handle, kParallelUnlock2, 0x55);
    ToviWriteFlash8(Handle, kParallelUnlock1, Command);
}

}  // namespace

// `FlashId` is both input and output. On a miss it is overwritten with the generic ID and `Row` is
// set to the first table entry, so a caller with valid arguments can read the row after either
// result, but must keep its own copy of the ID if it still needs it.
BOOLEAN _ToviGetFlashChipInformationById(UINT16* FlashId, TOVI_FLASH_CHIP_INFORMATION** Row) {
    if (FlashId == nullptr || Row == nullptr) return FALSE;
    for (const TOVI_FLASH_CHIP_INFORMATION& row : Global_FlashChipTable) {
        if (row.FlashId == *FlashId) {
            // The table is read-only; the record type is the C interface's.
            *Row = const_cast<TOVI_FLASH_CHIP_INFORMATION*>(&row);
            return TRUE;
        }
    }
    *Row = const_cast<TOVI_FLASH_CHIP_INFORMATION*>(&Global_FlashChipTable[0]);
    *FlashId = TOVI_GENERIC_FLASH_ID;
    return FALSE;
}

// Copies the row into the adapter's record, because the table itself is read-only and the detected
// size has to replace the row's own, which may be 0.
TOVI_STATUS _ToviSerialPopulateFlashInformation(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_CHIP_INFORMATION* Row,
                                                UINT32 FlashSize) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Row == nullptr) return TOVI_INVALID_PARAMETER;
    TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    flash.ActualFlashSize = FlashSize;
    flash.SerialFlash = TRUE;
    flash.FlashId = Row->FlashId;
    flash.FlashChipInfo = *Row;
    flash.FlashChipInfo.FlashSize = FlashSize;
    // This must come after the copy above: the unprotect step reads `NeedsUnprotect` and the
    // strategy from the adapter's record, not from `Row`. Its status does not affect the result
    // here.
    if (Row->NeedsUnprotect != FALSE) ToviUnprotectFlash(Handle);
    return TOVI_SUCCESS;
}

// A chip whose record does not ask for it is left alone and counts as success. Otherwise the
// status write is enclosed by enabling and disabling the serial interface, and the wait follows
// before the caller can go on to use the chip.
TOVI_STATUS ToviUnprotectFlash(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (adapter->FlashInfo.FlashChipInfo.NeedsUnprotect == FALSE) return TOVI_SUCCESS;
    toviflash_serial::EnableInterface(*adapter);
    const TOVI_STATUS status = _ToviSerialFlashWriteStatusRegister(Handle, TRUE);
    toviflash_serial::DisableInterface(*adapter);
    ToviDelayMilliseconds(kUnprotectSettleMs);
    return status;
}

// The caller must have enabled the serial interface, as this method only sends the frames. The
// strategy must already be in the adapter's record, since it selects the enabling opcode.
TOVI_STATUS _ToviSerialFlashWriteStatusRegister(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Unprotect) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT,
                         "Entering _ToviSerialFlashWriteStatusRegister - writing status register\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    const bool sst = adapter->FlashInfo.FlashChipInfo.Strategy == TOVI_FLASH_SST_STRATEGY;
    // The enabling opcode needs a frame of its own, because a serial flash acts on it when chip
    // select is released. The status opcode and its value then have to share the next frame.
    toviflash_serial::SendOpcodeFrame(Handle, sst ? kSstStatusWriteEnableOpcode : kWriteEnableOpcode);
    _ToviSerialFlashSetCS(Handle, FALSE);
    _ToviSerialFlashClockOutCommand(Handle, kWriteStatusOpcode);
    _ToviSerialFlashClockOutCommand(Handle, Unprotect != FALSE ? kStatusUnprotected : kStatusProtected);
    _ToviSerialFlashSetCS(Handle, TRUE);
    return TOVI_SUCCESS;
}

// Expects an open frame with the identification command already sent, and leaves closing it to the
// caller. The first byte becomes the high one, so 0x20 followed by 0x15 gives 0x2015.
void _ToviSerialGetFlashIdGeneric(TOVI_ADAPTER_HANDLE Handle, UINT16* FlashId) {
    if (FlashId == nullptr) return;
    const UINT8 high = toviflash_serial::ClockInFirstByte(Handle);
    const UINT8 low = toviflash_serial::ClockInNextByte(Handle);
    *FlashId = static_cast<UINT16>(high << 8 | low);
}

// Reads manufacturer, device type and capacity in one frame and looks up the first two as a 16-bit
// ID. `Row`, `FlashId` and `FlashSize` are also filled in when nothing is found, so the return
// value is what tells a real match from the generic entry.
BOOLEAN _ToviSerialGetFlashIdAndSizeJedec(TOVI_ADAPTER_HANDLE Handle, UINT32* FlashSize, UINT16* FlashId,
                                          TOVI_FLASH_CHIP_INFORMATION** Row) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || FlashSize == nullptr || FlashId == nullptr || Row == nullptr) return FALSE;
    toviflash_serial::EnableInterface(*adapter);
    _ToviSerialFlashSetCS(Handle, FALSE);
    _ToviSerialFlashClockOutCommand(Handle, kJedecIdOpcode);
    const UINT8 manufacturer = toviflash_serial::ClockInFirstByte(Handle);
    const UINT8 deviceType = toviflash_serial::ClockInNextByte(Handle);
    const UINT8 capacity = toviflash_serial::ClockInNextByte(Handle);
    _ToviSerialFlashSetCS(Handle, TRUE);
    toviflash_serial::DisableInterface(*adapter);

    *FlashId = static_cast<UINT16>(manufacturer << 8 | deviceType);
    BOOLEAN found = _ToviGetFlashChipInformationById(FlashId, Row);
    if (found != FALSE) {
        // Refining waits for a match because a failed lookup has already replaced the ID with the
        // generic one. The refined ID is looked up anew, and that second result decides the return
        // value.
        const UINT16 refined = RefinedJedecId(*FlashId, capacity);
        if (refined != *FlashId) {
            *FlashId = refined;
            found = _ToviGetFlashChipInformationById(FlashId, Row);
        }
    }
    *FlashSize = (*Row)->FlashSize != 0 ? (*Row)->FlashSize : SizeFromCapacity(manufacturer, capacity);
    return found;
}

// Tries the commands until one yields a known ID. These answers carry no capacity byte, so the
// size can come only from the row. If none matches, `FlashSize` keeps its old value and `FlashId`
// is the generic ID.
BOOLEAN _ToviSerialGetFlashIdAndSizeLegacy(TOVI_ADAPTER_HANDLE Handle, UINT32* FlashSize, UINT16* FlashId,
                                           TOVI_FLASH_CHIP_INFORMATION** Row) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || FlashSize == nullptr || FlashId == nullptr || Row == nullptr) return FALSE;
    BOOLEAN found = FALSE;
    // One enable and one disable around all three commands.
    toviflash_serial::EnableInterface(*adapter);
    for (const LegacyCommand& command : kLegacyCommands) {
        _ToviSerialFlashSetCS(Handle, FALSE);
        _ToviSerialFlashClockOutCommand(Handle, command.Opcode);
        if (command.ZeroAddress) toviflash_serial::ClockOutAddress(Handle, 0);
        UINT16 id = 0;
        _ToviSerialGetFlashIdGeneric(Handle, &id);
        _ToviSerialFlashSetCS(Handle, TRUE);
        found = _ToviGetFlashChipInformationById(&id, Row);
        *FlashId = id;
        if (found != FALSE) {
            *FlashSize = (*Row)->FlashSize;
            break;
        }
    }
    toviflash_serial::DisableInterface(*adapter);
    return found;
}

// The older commands are sent only when the JEDEC attempt fails. If both fail, the two ID fields
// become generic and the remaining flash fields stay as they were.
TOVI_STATUS _ToviSerialGetFlashInformation(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    UINT32 size = 0;
    UINT16 id = 0;
    TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
    if (_ToviSerialGetFlashIdAndSizeJedec(Handle, &size, &id, &row) != FALSE ||
        _ToviSerialGetFlashIdAndSizeLegacy(Handle, &size, &id, &row) != FALSE) {
        _ToviSerialPopulateFlashInformation(Handle, row, size);
        return TOVI_SUCCESS;
    }
    adapter->FlashInfo.FlashId = TOVI_GENERIC_FLASH_ID;
    adapter->FlashInfo.FlashChipInfo.FlashId = TOVI_GENERIC_FLASH_ID;
    return ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
}

// Command 0x90 switches the part to identification mode, where address 0 answers the manufacturer
// and address 1 the device. An ID missing from the size table still returns success, with a size
// of 0.
TOVI_STATUS _ToviGetFlashIdAndSize(TOVI_ADAPTER_HANDLE Handle, UINT32* FlashSize, UINT16* FlashId) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT,
                         "Entering _ToviGetFlashIdAndSize - Issuing Parallel Flash ID Command\n");
    if (FlashSize == nullptr || FlashId == nullptr) return TOVI_INVALID_PARAMETER;
    ToviFlashWriteEnable(Handle);
    ParallelCommand(Handle, 0x90);
    ToviDelayMicroseconds(kParallelSettleUs);
    UINT8 manufacturer = 0;
    UINT8 device = 0;
    ToviReadFlash8(Handle, 0, &manufacturer);
    ToviReadFlash8(Handle, 1, &device);
    *FlashId = static_cast<UINT16>(manufacturer << 8 | device);
    // 0xF0 returns the part to normal reading and must precede the write disable, because the
    // command itself consists of flash writes.
    ParallelCommand(Handle, 0xF0);
    ToviDelayMicroseconds(kParallelSettleUs);
    ToviFlashWriteDisable(Handle);
    *FlashSize = _ToviGetFlashSizeById(*FlashId);
    return TOVI_SUCCESS;
}

// A result of 0 stands for an unknown part, which is also logged with its ID.
UINT32 _ToviGetFlashSizeById(UINT16 FlashId) {
    for (const TOVI_PARALLEL_FLASH_SIZE& part : std::span(Global_ParallelFlashSizes)) {
        if (part.FlashId == FlashId) return part.Size;
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Flash ID 0x%04x not recognized\n", FlashId);
    return 0;
}
