// Module 3's flash access: the serial and software-interface registers, mapping and identification, the getters,
// the write-enable field, FLOP, the register-set erase and the VZ403's programming mode.
#include "tovi/adapters/module3/tanvo_flash.h"

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_eeprom.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/os_i.h"
#include "tovi/src/strings.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_FLASH;

constexpr UINT32 kEec = 0x10010;
// Two bits of EEC steer flash writes: 0x20 enables them, 0x10 disables them, and the register-set
// erase clears both. Code that changes the field must clear it first, or an old bit would mix with
// the new value.
constexpr UINT32 kEecWriteField = 0x30;
constexpr UINT32 kEecWritesEnabled = 0x20;
constexpr UINT32 kEecWritesDisabled = 0x10;
constexpr UINT32 kEecFlashPresent = 1u << 8;

constexpr UINT32 kFla = 0x1001C;
constexpr UINT32 kFlaClock = 1u << 0;
constexpr UINT32 kFlaChipSelect = 1u << 1;
constexpr UINT32 kFlaDataIn = 1u << 2;
constexpr UINT32 kFlaDataOut = 1u << 3;
constexpr UINT8 kFlaDataOutPosition = 3;
constexpr UINT32 kFlaRequest = 1u << 4;
constexpr UINT32 kFlaGrant = 1u << 5;
constexpr UINT32 kFlaSecured = 1u << 6;
// FLA carries two three-bit size codes, at bits 17 and 12. The second is consulted only when the
// first reads zero.
constexpr UINT32 kFlaSizeCodeShift = 17;
constexpr UINT32 kFlaOtherSizeCodeShift = 12;
constexpr UINT32 kFlaBusy = 1u << 30;
constexpr UINT32 kFlaEraseStart = 1u << 31;

constexpr UINT32 kFlop = 0x1013C;
constexpr UINT32 kBarControl = 0x110F4;
constexpr UINT32 kBarControlLarge = 0x11048;
constexpr UINT32 kBarControlWhole = 1u << 13;
constexpr UINT32 kBarControlLargeWhole = 1u << 2;

constexpr TOVI_FLSW_FLASH_OFFSETS kVz403Flsw{{0x15F48}, {0x15F4C}, {0x15F50}};

// Bounds on the busy loops: 10000 polls of 100 microseconds give the grant about one second, and
// 100000 polls of 1 millisecond give an erase about 100 seconds.
constexpr UINT32 kGrantPolls = 10000;
constexpr UINT32 kGrantPollUs = 100;
constexpr UINT32 kErasePolls = 100000;
constexpr UINT32 kErasePollMs = 1;

constexpr UINT32 kIdentifyWindow = 0x5555;
// Sizes are this unit shifted left by a code from 0 to 7, so they run from 64 KiB to 8 MiB.
constexpr UINT32 kSizeUnit = 0x10000;
constexpr UINT32 kSizeCodeMask = 0x7;
constexpr UINT16 kNoFlashId = 0xFFFF;
constexpr UINT32 kPcieConfigPointerWord = 6;
constexpr UINT32 kBarSizeWordBehindPointer = 7;

TOVI_STATUS NoFlash() {
    return ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
}

TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// The access status is dropped. If a failed read stores nothing, the caller sees 0, which the
// tests here take as every flag being clear.
UINT32 Read(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    UINT32 value = 0;
    (void)ToviReadMacRegister32(Handle, Register, &value);
    return value;
}

void Write(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value) {
    (void)ToviWriteMacRegister32(Handle, Register, Value);
}

UINT32 High(UINT64 Value) {
    return static_cast<UINT32>(Value >> 32);
}

UINT32 Low(UINT64 Value) {
    return static_cast<UINT32>(Value);
}

// Read-modify-write, so the other EEC bits survive. Field is not masked and must therefore lie
// within kEecWriteField.
void SetWriteField(TOVI_ADAPTER_HANDLE Handle, UINT32 Field) {
    Write(Handle, kEec, (Read(Handle, kEec) & ~kEecWriteField) | Field);
}

// The VZ411 reads its flash BAR's size code from the EEPROM; without a pointer to follow the smallest BAR stands.
UINT32 Vz411BarSize(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (_ToviTanvoVerifyEepromChecksum(Adapter) != TRUE) return kSizeUnit;
    UINT16 pointer = 0;
    // Zero and 0xFFFF both count as no pointer; following either would read a word that has
    // nothing to do with the BAR size.
    if (ToviReadEeprom16(Adapter, kPcieConfigPointerWord, &pointer) != TOVI_SUCCESS || pointer == 0 ||
        pointer == 0xFFFF) {
        return kSizeUnit;
    }
    UINT16 word = 0;
    if (ToviReadEeprom16(Adapter, UINT32{pointer} + kBarSizeWordBehindPointer, &word) != TOVI_SUCCESS) {
        return kSizeUnit;
    }
    // The shift binds before the mask, so the code sits in bits 8 to 10 of the word. A word of
    // 0x0300 gives code 3 and a size of 0x80000.
    return kSizeUnit << (word >> 8 & kSizeCodeMask);
}

// The bytes the flash BAR reaches. Without its whole-flash bit the top of a larger flash is the firmware's; a BAR no
// larger than that share keeps its size.
UINT32 BarSize(TOVI_ADAPTER_STRUCTURE* Adapter) {
    switch (Adapter->ToviMacType) {
        case TOVI_TANVO_MAC_VZ411:
            return Vz411BarSize(Adapter);
        case TOVI_TANVO_MAC_VZ403: {
            constexpr UINT32 kFirmwareShare = 0x40000;
            const UINT32 control = Read(Adapter, kBarControlLarge);
            const UINT32 size = kSizeUnit << (control >> 6 & kSizeCodeMask);
            // With the whole-flash bit clear, code 4 gives 0x100000 less 0x40000, which is
            // 0xC0000. Code 2 gives exactly 0x40000 and is left alone, since subtracting would
            // leave nothing.
            return (control & kBarControlLargeWhole) == 0 && size > kFirmwareShare ? size - kFirmwareShare : size;
        }
        default: {
            constexpr UINT32 kFirmwareShare = 0x20000;
            const UINT32 control = Read(Adapter, kBarControl);
            // Same rule as for the VZ403, but the code sits at bit 8 and the share is 0x20000:
            // code 2 with the whole-flash bit clear yields 0x40000 less 0x20000, so 0x20000.
            const UINT32 size = kSizeUnit << (control >> 8 & kSizeCodeMask);
            return (control & kBarControlWhole) == 0 && size > kFirmwareShare ? size - kFirmwareShare : size;
        }
    }
}

// `*Length` bytes at the flash's physical address; on failure nothing is mapped and its status is answered.
TOVI_STATUS MapFlash(const TOVI_FLASH_INFORMATION& Flash, void** Mapped, UINT32* Length) {
    *Mapped = nullptr;
    // The length goes in by pointer, so callers must use the value it holds afterwards, both for
    // the recorded size and for unmapping.
    const TOVI_STATUS status = ToviMmapAddress(Mapped, Flash.FlashAddress, Length);
    if (status == TOVI_SUCCESS && *Mapped != nullptr) return TOVI_SUCCESS;
    // A failure status that still came with an address is undone here, so the caller never has to
    // unmap after an error.
    if (*Mapped != nullptr) (void)ToviUnmapAddress(*Mapped, Flash.FlashAddress, *Length);
    *Mapped = nullptr;
    // A mapping call that reports success but delivers a null address is answered as a missing
    // flash.
    return status != TOVI_SUCCESS ? status : NoFlash();
}

// The getters' answer for the identifier the mapping left.
TOVI_STATUS LookupStatus(const TOVI_ADAPTER_STRUCTURE& Adapter) {
    const CHAR* name = nullptr;
    return _ToviLookupFlashChipIdAndStatus(Adapter.FlashInfo.FlashId, &name);
}

}  // namespace

void _ToviTanvoSetFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return;
    TOVI_SERIAL_FLASH_OFFSETS& offsets = Adapter->FlashInfo.SerialFlashOffsets;
    // Clearing the whole structure first keeps values from an earlier setup out of the fields not
    // assigned below.
    offsets = TOVI_SERIAL_FLASH_OFFSETS{};
    offsets.FlashClockRegister = {.RegisterOffset = kFla, .Sck = kFlaClock, .Cs = kFlaChipSelect};
    offsets.FlashDataRegister = {
        .RegisterOffset = kFla, .Si = kFlaDataIn, .So = kFlaDataOut, .SoPosition = kFlaDataOutPosition};
    // The serial code reaches the pins through these two callbacks: the first requests the
    // interface and waits for the grant, the second drops the request.
    offsets._ToviEnableSerialFlashInterface = _ToviTanvoSerialFlashEnableBitInterface;
    offsets._ToviDisableSerialFlashInterface = _ToviTanvoSerialFlashDisableBitInterface;
}

void _ToviTanvoSetFlswFlashRegisters(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return;
    Adapter->FlashInfo.FlswFlashOffsets =
        Adapter->ToviMacType == TOVI_TANVO_MAC_VZ403 ? kVz403Flsw : TOVI_FLSW_FLASH_OFFSETS{};
}

// Works in two passes: a short window is mapped while the chip is identified, then released, and
// the flash is mapped again at the length that identification and the BAR allow. Repeated calls
// return early once this has succeeded, which lets each getter call it unconditionally.
TOVI_STATUS _ToviTanvoMapAndIdFlash(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return InvalidHandle();
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    // An adapter not initialized for flash gets its identity fields reset, so the getters look up
    // 0xFFFF rather than an identifier left from before.
    if ((Adapter->InitFlags & TOVI_INIT_FLAG_FLASH) == 0) {
        flash.ActualFlashSize = 0;
        flash.UsableFlashSize = 0;
        flash.FlashId = kNoFlashId;
        flash.FlashWritePercentage = 0;
        flash.FlashChipInfo.FlashId = kNoFlashId;
        return NoFlash();
    }
    if (flash.MappedFlashAddress != nullptr) return TOVI_SUCCESS;
    const bool vz403 = Adapter->ToviMacType == TOVI_TANVO_MAC_VZ403;
    // The mode cannot change within one call: read once, it serves every step that asks.
    const TOVI_FLASH_MODE mode =
        vz403 ? _ToviVZ403GetFlashProgrammingMode(Adapter) : TOVI_FLASH_MODE_SECURITY_NOT_SUPPORTED;
    // A protected flash gives its mapping back once identified; its usable size marks it.
    if (vz403 && mode != TOVI_FLASH_MODE_NO_FLASH_DETECTED && flash.UsableFlashSize != 0) return TOVI_SUCCESS;
    const bool secured = vz403 && mode == TOVI_FLASH_MODE_PROTECTED;

    ToviMaskedDebugPrint(kTrace, "Flash Address: %08X'%08X\n", High(flash.FlashAddress), Low(flash.FlashAddress));
    // A zero physical address means there is nothing to map, so the fields are left as they are.
    if (flash.FlashAddress == 0) return NoFlash();

    void* window = nullptr;
    UINT32 windowLength = kIdentifyWindow;
    if (const TOVI_STATUS status = MapFlash(flash, &window, &windowLength); status != TOVI_SUCCESS) {
        flash.UsableFlashSize = 0;
        return status;
    }
    // Provisional value while identification runs; the final mapping replaces it, or sets it to
    // zero on failure.
    flash.UsableFlashSize = windowLength;
    if (secured) {
        (void)_ToviVZ403GetSecuredFlashId(Adapter);
    } else {
        (void)_ToviSerialGetFlashInformation(Adapter);
    }
    // Identifier and size are taken as soon as identification ends. The size bounds the second
    // mapping, and the identifier is stored again once that mapping stands.
    const UINT16 id = flash.FlashId;
    const UINT32 actual = flash.ActualFlashSize;
    ToviMaskedDebugPrint(kTrace, "Flash ID: %04X Size: %08X\n", static_cast<unsigned>(id), actual);
    (void)_ToviTanvoSetFlashOpcodesInRegisterSet(Adapter);
    (void)ToviUnmapAddress(window, flash.FlashAddress, windowLength);

    const UINT32 bar = BarSize(Adapter);
    UINT32 length = actual;
    // The mapping must not run past the BAR. A 0x200000 byte chip behind a 0x100000 byte BAR is
    // mapped, and reported as usable, at 0x100000; a BAR larger than the chip changes nothing.
    if (bar < actual) {
        ToviMaskedDebugPrint(kTrace, "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
                             static_cast<int>(bar));
        length = bar;
    }
    void* mapped = nullptr;
    if (const TOVI_STATUS status = MapFlash(flash, &mapped, &length); status != TOVI_SUCCESS) {
        flash.MappedFlashAddress = nullptr;
        // With no mapping and a usable size of zero, neither early return above applies, so a
        // later call tries again.
        flash.UsableFlashSize = 0;
        return status;
    }
    flash.MappedFlashAddress = mapped;
    flash.FlashId = id;
    flash.FlashWritePercentage = 0;
    flash.UsableFlashSize = length;
    if (!secured) return TOVI_SUCCESS;

    // From here on only the flash software interface reaches the flash.
    _ToviVZ403InitFlashFunctions(Adapter);
    (void)ToviUnmapAddress(mapped, flash.FlashAddress, length);
    // The BAR limit no longer matters once the mapping is gone, so the full chip size becomes
    // usable. That nonzero size is also what makes later calls return early.
    flash.MappedFlashAddress = nullptr;
    flash.UsableFlashSize = flash.ActualFlashSize;
    return TOVI_SUCCESS;
}

// Fills in the flash information from the chip table and the FLA size code, for a flash in
// protected mode. The caller's mapping step depends on the size this leaves behind.
TOVI_STATUS _ToviVZ403GetSecuredFlashId(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return TOVI_SUCCESS;
    UINT16 id = Adapter->FlashInfo.FlashId;
    TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
    (void)_ToviGetFlashChipInformationById(&id, &row);
    UINT32 size = row->FlashSize;
    UINT16 protectedId = TOVI_PROTECTED_FLASH_ID;
    TOVI_FLASH_CHIP_INFORMATION* protectedRow = nullptr;
    // A protected row without a size of its own means the table cannot tell how large the chip is,
    // so the size comes from FLA. Otherwise the row found for the current identifier is used, with
    // its table size.
    if (_ToviGetFlashChipInformationById(&protectedId, &protectedRow) == TRUE && protectedRow->FlashSize == 0) {
        const UINT32 fla = Read(Adapter, kFla);
        UINT32 code = fla >> kFlaSizeCodeShift & kSizeCodeMask;
        // With bits 17 to 19 zero and 4 in bits 12 to 14, the code becomes 4 and the size 0x10000
        // shifted by 4, which is 0x100000.
        if (code == 0) code = fla >> kFlaOtherSizeCodeShift & kSizeCodeMask;
        Adapter->FlashInfo.FlashId = TOVI_PROTECTED_FLASH_ID;
        row = protectedRow;
        size = kSizeUnit << code;
    }
    (void)_ToviSerialPopulateFlashInformation(Adapter, row, size);
    return TOVI_SUCCESS;
}

// Needs FlashChipInfo filled in, so it has to run after identification.
TOVI_STATUS _ToviTanvoSetFlashOpcodesInRegisterSet(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return TOVI_SUCCESS;
    const TOVI_FLASH_CHIP_INFORMATION& chip = Adapter->FlashInfo.FlashChipInfo;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    // VZ411 and VZ412 get the large-sector opcode, other types the small-sector one, so the erase
    // granularity depends on the MAC type.
    const UINT8 sectorErase =
        type == TOVI_TANVO_MAC_VZ411 || type == TOVI_TANVO_MAC_VZ412 ? chip.LargeSectorErase : chip.SmallSectorErase;
    // Chip erase goes in the second byte and sector erase in the lowest: 0xC7 and 0xD8 combine to
    // 0xC7D8.
    const UINT32 opcodes = UINT32{chip.ChipErase} << 8 | sectorErase;
    // The register is written only when its whole value differs, so repeated calls cause no
    // needless writes.
    if (Read(Adapter, kFlop) != opcodes) {
        Write(Adapter, kFlop, opcodes);
        ToviMaskedDebugPrint(kTrace, "Wrote %X to FLOP register\n", opcodes);
    }
    return TOVI_SUCCESS;
}

void _ToviTanvoSerialFlashEnableBitInterface(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return;
    // Raises the request bit and leaves the other FLA bits alone; the grant bit is then polled
    // until the hardware sets it.
    Write(Adapter, kFla, Read(Adapter, kFla) | kFlaRequest);
    for (UINT32 poll = 0; poll < kGrantPolls; ++poll) {
        const UINT32 fla = Read(Adapter, kFla);
        // The delay follows the read and precedes the test, so even an immediate grant is followed
        // by one 100 microsecond pause before the pins are driven.
        ToviDelayMicroseconds(kGrantPollUs);
        if ((fla & kFlaGrant) != 0) break;
    }
    // Puts chip select, data in and clock into a defined starting state before the first bit is
    // shifted.
    _ToviSerialFlashSetCS(Adapter, TRUE);
    _ToviSerialFlashSetSI(Adapter, FALSE);
    _ToviSerialFlashLowerClock(Adapter);
}

void _ToviTanvoSerialFlashDisableBitInterface(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return;
    // Only the request bit is cleared; the clock, select and data bits keep their last values.
    Write(Adapter, kFla, Read(Adapter, kFla) & ~kFlaRequest);
}

TOVI_STATUS _ToviTanvoEnableFlashWrites(TOVI_ADAPTER_HANDLE Handle) {
    SetWriteField(Handle, kEecWritesEnabled);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviTanvoDisableFlashWrites(TOVI_ADAPTER_HANDLE Handle) {
    SetWriteField(Handle, kEecWritesDisabled);
    return TOVI_SUCCESS;
}

// Erases through the register interface and waits for the busy bit to clear. EEC is saved first
// and put back on both exits, so the caller's write-enable setting outlives the erase.
TOVI_STATUS _ToviTanvoRegisterSetEraseFlashImage(TOVI_ADAPTER_HANDLE Handle) {
    const UINT32 eec = Read(Handle, kEec);
    // Both bits of the write field are cleared before the erase is started, a third setting
    // besides enabled and disabled.
    Write(Handle, kEec, eec & ~kEecWriteField);
    // FLA is written whole rather than merged, so the request and pin bits go to zero along with
    // the start.
    Write(Handle, kFla, kFlaEraseStart);
    // The first check comes without a delay, so an operation that is not busy returns at once.
    bool busy = (Read(Handle, kFla) & kFlaBusy) != 0;
    for (UINT32 wait = 0; busy && wait < kErasePolls; ++wait) {
        ToviDelayMilliseconds(kErasePollMs);
        busy = (Read(Handle, kFla) & kFlaBusy) != 0;
    }
    if (!busy) {
        Write(Handle, kEec, eec);
        return TOVI_SUCCESS;
    }
    const TOVI_STATUS status = ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
    ToviMaskedDebugPrint(kTrace, "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
    Write(Handle, kEec, eec);
    return status;
}

// Presence is tested first, because the secured bit says nothing useful when no flash is detected.
TOVI_FLASH_MODE _ToviVZ403GetFlashProgrammingMode(TOVI_ADAPTER_HANDLE Handle) {
    if ((Read(Handle, kEec) & kEecFlashPresent) == 0) return TOVI_FLASH_MODE_NO_FLASH_DETECTED;
    return (Read(Handle, kFla) & kFlaSecured) != 0 ? TOVI_FLASH_MODE_PROTECTED : TOVI_FLASH_MODE_UNPROTECTED;
}

void _ToviVZ403InitFlashFunctions(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // The comparison relies on the order of the MAC type values: types below the VZ403 keep their
    // table.
    if (Adapter == nullptr || Adapter->ToviMacType < TOVI_TANVO_MAC_VZ403) return;
    if (_ToviVZ403GetFlashProgrammingMode(Adapter) != TOVI_FLASH_MODE_PROTECTED) return;
    // The entries are switched as a group because _ToviTanvoMapAndIdFlash releases the mapping
    // right afterwards; an entry left on mapped access would have no address to work with. An
    // unprotected flash keeps its existing functions.
    TOVI_NDI_FUNCTION_TABLE& t = Adapter->NdiFunctions;
    t.ToviFuncReadFlash32 = ToviFlswReadFlash32;
    t.ToviFuncReadFlash16 = ToviFlswReadFlash16;
    t.ToviFuncReadFlash8 = ToviFlswReadFlash8;
    t.ToviFuncWriteFlash32 = ToviFlswWriteFlash32;
    t.ToviFuncWriteFlash16 = ToviFlswWriteFlash16;
    t.ToviFuncWriteFlash8 = ToviFlswWriteFlash8;
    t.ToviFuncFlashWriteEnable = _ToviFlswFlashWriteEnable;
    t.ToviFuncFlashWriteDisable = _ToviFlswFlashWriteDisable;
    t.ToviFuncEraseFlashRegion = ToviFlswEraseFlashRegion;
    t.ToviFuncReadFlashImage = _ToviFlswReadFlashImage;
    t.ToviFuncWriteFlashRegion = _ToviFlswWriteFlashRegion;
    t.ToviFuncIsFlashModuleSupported = _ToviVZ403IsFlashModuleSupported;
    t.ToviFuncGetFlashModuleSize = _ToviVZ403GetFlashModuleSize;
    t.ToviFuncWriteFlashImage = _ToviVZ403WriteProtectedFlashImage;
    t.ToviFuncWriteSharedFlashImage = _ToviVZ403WriteSharedFlashImage;
    t.ToviFuncReadFlashModule = _ToviVZ403ReadFlashModule;
    t.ToviFuncVerifyFlash = _ToviVerifyFlash;
}

// The mapping status is ignored on purpose of the result: the identifier is stored in either case,
// and the returned status comes from looking it up. A caller must check the status before using
// the value.
TOVI_STATUS _ToviTanvoGetFlashChipId(TOVI_ADAPTER_HANDLE Handle, UINT16* ChipId) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (ChipId == nullptr) return TOVI_INVALID_PARAMETER;
    (void)_ToviTanvoMapAndIdFlash(adapter);
    *ChipId = adapter->FlashInfo.FlashId;
    return LookupStatus(*adapter);
}

// Reports the usable size, which can be smaller than the chip when the BAR limits it.
TOVI_STATUS _ToviTanvoGetFlashSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Size == nullptr) return TOVI_INVALID_PARAMETER;
    (void)_ToviTanvoMapAndIdFlash(adapter);
    *Size = adapter->FlashInfo.UsableFlashSize;
    return LookupStatus(*adapter);
}

// Copies the whole structure, including the mapped address, which still belongs to the adapter and
// must not be unmapped through the copy.
TOVI_STATUS _ToviTanvoGetFlashInfoStructure(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_INFORMATION* FlashInfo) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (FlashInfo == nullptr) return TOVI_INVALID_PARAMETER;
    (void)_ToviTanvoMapAndIdFlash(adapter);
    *FlashInfo = adapter->FlashInfo;
    return LookupStatus(*adapter);
}

TOVI_STATUS _ToviTanvoGetFlashAddress(TOVI_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                      TOVI_PHYSICAL_ADDRESS* PhysicalAddress) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (VirtualAddress == nullptr) return TOVI_INVALID_PARAMETER;
    (void)_ToviTanvoMapAndIdFlash(adapter);
    const TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    // Unlike the other getters, this one judges by the mapping itself and writes its outputs only
    // on success. A protected VZ403 flash ends here, since its mapping was given back after
    // identification.
    if (flash.FlashId == 0 || flash.FlashAddress == 0 || flash.MappedFlashAddress == nullptr) return NoFlash();
    *VirtualAddress = flash.MappedFlashAddress;
    // The physical address is optional; pass null when only the virtual one is wanted.
    if (PhysicalAddress != nullptr) *PhysicalAddress = flash.FlashAddress;
    return TOVI_SUCCESS;
}
