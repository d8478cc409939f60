// Flash detection, identification and access of module 0.
#include "tovi/adapters/module0/vz10x_flash.h"

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/strings.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

namespace {
// EECD carries bits for several users here: bit 8 stands in for the checksum on onboard NVM flash,
// bit 19 reports a flash part on type 68, and bits 4 and 5 hold the write-control field defined
// further down.
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdEepromValid = 1u << 8;
constexpr UINT32 kEecdFlashPresent = 1u << 19;
constexpr UINT32 kFla = 0x001C;
constexpr UINT32 kFlaSecureMode = 1u << 6;
constexpr UINT32 kFlashTrace = TOVI_DEBUG_FLASH;

// EEPROM word offsets. Which word holds the size code depends on the MAC type, and
// _ToviVz10xGetEepromFlashSize makes that choice.
constexpr UINT32 kFlashSizeWord = 0x0F;
constexpr UINT32 kVz126FlashSizeWord = 0x11;
constexpr UINT32 kVz124FlashSizeWord = 0x28;
// Size codes are shift counts on this 64 KB base, so code 0 gives 64 KB and code 7, the largest a
// three-bit field can hold, gives 8 MB.
constexpr UINT32 kSmallestFlash = 0x10000;
constexpr UINT32 kVz126SmallestSizeCode = 3;
constexpr UINT32 kKeptForFirmware = 0x20000;
constexpr UINT32 kFirmwareAreaFrom = 0x40000;

// The status is dropped on purpose of a simple result: value starts at 0, so a failed read that
// leaves it alone counts as a word of 0, which decodes to the smallest size code.
UINT16 EepromWord(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Word) {
    UINT16 value = 0;
    (void)ToviReadEeprom16(Adapter, Word, &value);
    return value;
}
}  // namespace

// Needs both a type 30 or 31 adapter and shared code that reports hardware flash as its NVM.
// Without shared code the answer is FALSE, so callers need no null check of their own.
BOOLEAN _ToviVz10xIsVarnokOnboardNvmFlash(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    const kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    return (type == 30 || type == 31) && hw != nullptr && hw->nvm.type == kevra_nvm_flash_hw ? TRUE : FALSE;
}

// Onboard NVM flash is judged by the valid bit in EECD, and a failed register read counts as
// invalid. The other adapters go through the checksum over the EEPROM words.
BOOLEAN _ToviVz10xIsEepromValid(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kFlashTrace, "Entering _ToviVz10xIsEepromValid");
    if (_ToviVz10xIsVarnokOnboardNvmFlash(Adapter) == TRUE) {
        UINT32 eecd = 0;
        if (ToviReadMacRegister32(Adapter, kEecd, &eecd) != TOVI_SUCCESS) return FALSE;
        return (eecd & kEecdEepromValid) != 0 ? TRUE : FALSE;
    }
    ToviMaskedDebugPrint(kFlashTrace, "Validating EEPROM checksum");
    return _ToviVz10xVerifyEepromChecksum(Adapter);
}

// Turns the EEPROM's size code into bytes. An invalid EEPROM gives 64 KB, because none of its
// words can then be used. MapAndIdentify uses the result as an upper limit on the size of the part
// it found.
UINT32 _ToviVz10xGetEepromFlashSize(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (_ToviVz10xIsEepromValid(Adapter) != TRUE) return kSmallestFlash;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    UINT32 code = 0;
    // Shifts bind tighter than the mask, so each line moves the field down first and then cuts it.
    // For a type below 20, word 0x0F = 0x0400 gives 0x0400 >> 9 = 2, and 0x10000 << 2 is 256 KB.
    if (type == 65) {
        code = EepromWord(Adapter, kVz124FlashSizeWord) >> 1 & 0x7;
    } else if (type > 67) {
        code = EepromWord(Adapter, kVz126FlashSizeWord) & 0x7;
        // Codes 1 and 2 are folded into 0 on these types, so the sizes go from 64 KB straight to
        // 512 KB at code 3.
        if (code < kVz126SmallestSizeCode) code = 0;
    } else if (type < 20) {
        code = EepromWord(Adapter, kFlashSizeWord) >> 9 & 0x3;
    } else {
        code = EepromWord(Adapter, kFlashSizeWord) >> 8 & 0x7;
    }
    UINT32 size = kSmallestFlash << code;
    if (type < 64) return size;
    // Without the bit, the top 128 KB of a larger flash belong to the firmware.
    const bool whole = type == 64 ? (EepromWord(Adapter, kFlashSizeWord) & (1u << 5)) != 0
                                  : (EepromWord(Adapter, kVz124FlashSizeWord) & 1u) != 0;
    // A 512 KB flash without the bit shrinks to 0x60000. The threshold of 0x40000 leaves 128 KB
    // and smaller flashes alone; subtracting from a 128 KB one would leave nothing.
    if (!whole && size >= kFirmwareAreaFrom) size -= kKeptForFirmware;
    return size;
}

// Presence is settled before protection: a failed EECD read is reported like a clear presence bit,
// and the secure bit is looked at only after that test has passed.
TOVI_FLASH_MODE _ToviVz126GetFlashProgrammingMode(TOVI_ADAPTER_HANDLE Handle) {
    UINT32 eecd = 0;
    if (ToviReadMacRegister32(Handle, kEecd, &eecd) != TOVI_SUCCESS || (eecd & kEecdFlashPresent) == 0) {
        return TOVI_FLASH_MODE_NO_FLASH_DETECTED;
    }
    UINT32 fla = 0;
    (void)ToviReadMacRegister32(Handle, kFla, &fla);
    return (fla & kFlaSecureMode) != 0 ? TOVI_FLASH_MODE_PROTECTED : TOVI_FLASH_MODE_UNPROTECTED;
}

namespace {
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kVz126Fla = 0x1201C;
constexpr UINT32 kFlop = 0x103C;
constexpr UINT32 kBarctrl = 0x05BFC;
constexpr UINT32 kVz123Barctrl = 0x05BBC;
constexpr UINT32 kBarctrlFlashMask = 0x2700;
constexpr UINT32 kJedecId = 0x12068;
constexpr UINT32 kFlashInRegisterBar = 0x20000;

// Two-bit field in EECD: 10 enables writes and 01 disables them. The register-driven erase uses
// the third setting, 00, for as long as it runs.
constexpr UINT32 kEecdWriteField = 0x30;
constexpr UINT32 kEecdWritesEnabled = 0x20;
constexpr UINT32 kEecdWritesDisabled = 0x10;

// Request and grant form a handshake for the serial pins in FLA: software sets bit 4 and waits for
// bit 5 before it drives them.
constexpr UINT32 kFlaRequest = 1u << 4;
constexpr UINT32 kFlaGrant = 1u << 5;
constexpr UINT32 kFlaBusy = 1u << 30;
constexpr UINT32 kFlaErase = 1u << 31;
// 10000 polls of 100 microseconds bound the wait for the grant at about one second. The erase
// limit below comes to 100000 polls of 1 ms, about 100 seconds.
constexpr UINT32 kGrantPolls = 10000;
constexpr UINT32 kGrantPollUs = 100;
constexpr UINT32 kErasePolls = 100000;
constexpr UINT32 kErasePollMs = 1;

constexpr UINT32 kCtrlFlashPinDrive = 1u << 22;
constexpr UINT32 kCtrlFlashPinEnable = 1u << 23;
constexpr UINT32 kCtrlExtFlashPins = 3u << 10;
constexpr UINT32 kCtrlExtFlashEnable = 1u << 4;

constexpr UINT32 kFlop4KbSectors = 1u << 16;
constexpr UINT32 kFlopBurstWrites = 1u << 18;
constexpr UINT32 kSmallSector4Kb = 4096;
constexpr UINT8 kSstManufacturer = 0xBF;

// Added to the byte index when the I/O address port is written, so flash byte 0x10 is addressed as
// 0x80010.
constexpr UINT32 kIoFlashWindow = 0x80000;
constexpr UINT16 kIoAddressPort = 0;
constexpr UINT16 kIoDataPort = 4;

constexpr UINT32 kInitFlagFlash = 0x40000000;
constexpr UINT32 kIdentifyMapLength = 0x5555;
constexpr UINT16 kNoFlashId = 0xFFFF;
// The first 8 KB hold NVM content that the Quelmar erase and write routines must preserve; the
// image proper starts right behind it.
constexpr UINT32 kKeptNvmBytes = 0x2000;
constexpr UINT32 kFlopDefinedFlashSize = 0x80000;

TOVI_STATUS NoFlash() {
    return ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
}

TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

TOVI_ADAPTER_STRUCTURE* AdapterOf(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}

// Type 68 has this register at another offset. Code that drives the serial pins or starts an erase
// must take the offset from here so that both register layouts work.
UINT32 FlaOffset(const TOVI_ADAPTER_STRUCTURE* Adapter) {
    return Adapter->ToviMacType == 68 ? kVz126Fla : kFla;
}

// Resets identification and sizes but leaves FlashAddress and MappedFlashAddress alone, so a
// window that is still mapped can still be released.
void ClearFlashRecord(TOVI_FLASH_INFORMATION& flash) {
    flash.FlashId = kNoFlashId;
    flash.FlashChipInfo.FlashId = kNoFlashId;
    flash.UsableFlashSize = 0;
    flash.ActualFlashSize = 0;
    flash.FlashWritePercentage = 0;
}

// The window at `Address` when BARCTRL exposes the flash through the register BAR, else none.
UINT64 RegisterBarWindow(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Barctrl) {
    // A result of 0 is the "no window" value that MapAndIdentify tests for. With any bit of the
    // mask set, such as 0x100, the flash lies 0x20000 above the start of the register BAR.
    if ((_ToviReadMacReg(Adapter, Barctrl) & kBarctrlFlashMask) == 0) return 0;
    return Adapter->HardwarePhysicalAddress + kFlashInRegisterBar;
}

// Idle lines between sequences: deselected, data in low, clock low.
void IdleSerialPins(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // Chip select goes first, so that the changes on the data and clock lines that follow are not
    // taken as part of a command.
    _ToviSerialFlashSetCS(Adapter, TRUE);
    _ToviSerialFlashSetSI(Adapter, FALSE);
    _ToviSerialFlashLowerClock(Adapter);
}

// Maps at flash.FlashAddress and records the pointer together with the length the mapping call
// hands back. On failure the record stays as it was, and a null pointer returned with a success
// status is treated as no flash.
TOVI_STATUS MapWindow(TOVI_FLASH_INFORMATION& flash, UINT32 Length) {
    void* mapped = nullptr;
    UINT32 length = Length;
    const TOVI_STATUS status = ToviMmapAddress(&mapped, flash.FlashAddress, &length);
    if (status != TOVI_SUCCESS || mapped == nullptr) return status != TOVI_SUCCESS ? status : NoFlash();
    flash.MappedFlashAddress = mapped;
    flash.UsableFlashSize = length;
    return TOVI_SUCCESS;
}

// Clearing the pointer makes a second call harmless and tells _ToviVz10xMapAndIdFlash that no
// window is held. Length has to be the length of the mapping being released, which is why callers
// pass it in.
void UnmapWindow(TOVI_FLASH_INFORMATION& flash, UINT32 Length) {
    if (flash.MappedFlashAddress == nullptr) return;
    (void)ToviUnmapAddress(flash.MappedFlashAddress, flash.FlashAddress, Length);
    flash.MappedFlashAddress = nullptr;
}

// The serial identification and what follows it on the family; `size` and `id` as it left the record.
void IdentifySerial(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32& size, UINT16& id) {
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    TOVI_STATUS status = _ToviSerialGetFlashInformation(Adapter);
    size = flash.ActualFlashSize;
    id = flash.FlashId;
    // Type 40 can carry a part that does not answer the serial identification, so it gets a second
    // try through the other routine, which fills size and id directly instead of through the
    // record.
    if (type == 40 && status != TOVI_SUCCESS) status = _ToviGetFlashIdAndSize(Adapter, &size, &id);
    if (status == TOVI_SUCCESS && type >= 60) _ToviVz10xSetFlashOpcodesInRegisterSet(Adapter);
    if (_ToviVz10xIsVarnokOnboardNvmFlash(Adapter) == TRUE) {
        (void)_ToviVz10xIdentifyVarnokOnboardFlash(Adapter, status);
        // The onboard identification works on the record, so the copies taken above may be stale
        // and are read again.
        size = flash.ActualFlashSize;
        id = flash.FlashId;
    } else if (_ToviVz10xIsEepromValid(Adapter) != TRUE) {
        // Covers the case where identification failed and the opcodes were not programmed above.
        // For types below 60 other than 30 and 31, the call returns without writing.
        _ToviVz10xSetFlashOpcodesInRegisterSet(Adapter);
    }
}

// Identification for every family but the VTH ones: map a first window, identify the part, limit the size to
// what the EEPROM configures and keep the window of that size mapped.
TOVI_STATUS MapAndIdentify(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    const bool window = flash.FlashAddress != 0;
    // A window is required except on type 68, which can be identified through registers alone.
    if (!window && type != 68) return NoFlash();
    if (window) {
        if (const TOVI_STATUS status = MapWindow(flash, kIdentifyMapLength); status != TOVI_SUCCESS) return status;
    }
    // Saved now because identification may change UsableFlashSize, while the unmap further down
    // needs the length this first window was mapped with.
    const UINT32 identifyLength = flash.UsableFlashSize;
    UINT32 size = 0;
    UINT16 id = 0;
    // Types 1 to 10 except 7 are identified through the mapped window. Type 7 goes the serial way,
    // using the pins set up in _ToviVz10xSerialFlashDetectRegisters.
    if (type >= 1 && type <= 10 && type != 7) {
        (void)_ToviGetFlashIdAndSize(Adapter, &size, &id);
    } else if (type == 68 && ToviGetFlashProgrammingMode(Adapter) == TOVI_FLASH_MODE_PROTECTED) {
        (void)_ToviVz126GetSecuredFlashId(Adapter);
        size = flash.ActualFlashSize;
        id = flash.FlashId;
    } else {
        IdentifySerial(Adapter, size, id);
    }
    flash.FlashChipInfo.FlashSize = size;
    if (window) {
        ToviMaskedDebugPrint(kFlashTrace, "Flash ID: %04X Size: %08X", id, size);
        // The short identification window is released before the full one is mapped, since the
        // record has room for one mapping.
        UnmapWindow(flash, identifyLength);
    }

    UINT32 usable = size;
    // Types 30 and 31 keep the full size of the part. For the others the EEPROM can lower the size
    // but not raise it: a 0x80000 part configured as 0x40000 ends up with 0x40000 usable, while
    // ActualFlashSize still says 0x80000.
    if (type != 30 && type != 31) {
        const UINT32 configured = _ToviVz10xGetEepromFlashSize(Adapter);
        if (configured < size) {
            ToviMaskedDebugPrint(kFlashTrace,
                                 "Physical flash size is larger than EEPROM setting - setting flash size to %d",
                                 configured);
            usable = configured;
        }
    }
    flash.ActualFlashSize = size;
    if (window && usable != 0) (void)MapWindow(flash, usable);
    flash.FlashWritePercentage = 0;
    flash.FlashId = id;
    // Has to follow MapWindow, which stores the mapped length in this same field.
    flash.UsableFlashSize = usable;

    // One read is spent on type 64 right after mapping, so that a later caller does not get the
    // first one. Its value and status are only traced and do not affect the result.
    if (type == 64 && flash.MappedFlashAddress != nullptr) {
        UINT8 first = 0;
        const TOVI_STATUS status = ToviReadFlash8(Adapter, 0, &first);
        ToviMaskedDebugPrint(kFlashTrace, "Workaround for first FLASH read: value 0x%02X (0x%08x)", first, status);
    }
    // Type 68 ends without a mapping and with the full size of the part, so the EEPROM limit does
    // not last here. The non-zero usable size left behind is also what _ToviVz10xMapAndIdFlash
    // takes as the sign that identification is done.
    if (type == 68) {
        _ToviVz126InitFlashFunctions(Adapter);
        UnmapWindow(flash, usable);
        flash.UsableFlashSize = flash.ActualFlashSize;
    }
    return TOVI_SUCCESS;
}

// Maps and identifies, then checks that `Width` bytes at `ByteIndex` lie within the flash.
TOVI_STATUS PrepareIoAccess(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 ByteIndex, UINT32 Width) {
    // Shared first half of all the port accesses. It leaves the flash address in the address port,
    // and the caller then uses the data port, so the two steps must stay together: another access
    // in between would replace the address.
    if (const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(Adapter); status != TOVI_SUCCESS) return status;
    // The sum is made in 64 bits because index 0xFFFFFFFF plus 1 would wrap to 0 and pass. With
    // 0x40000 usable bytes, index 0x3FFFE is accepted for two bytes and rejected for four.
    if (UINT64{ByteIndex} + Width > Adapter->FlashInfo.UsableFlashSize) return TOVI_INVALID_PARAMETER;
    (void)ToviWritePort32(static_cast<UINT16>(Adapter->HardwareIoAddress + kIoAddressPort), kIoFlashWindow + ByteIndex);
    return TOVI_SUCCESS;
}

// The low two bits of the index select the byte lane inside the 32-bit data port: index 0x1003
// uses port base + 4 + 3.
UINT16 DataPort(const TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 ByteIndex) {
    return static_cast<UINT16>(Adapter->HardwareIoAddress + kIoDataPort + (ByteIndex & 3));
}

TOVI_STATUS SetWriteField(TOVI_ADAPTER_HANDLE Handle, UINT32 Field) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    // Read, change and write back, because the other EECD bits must keep their values.
    const UINT32 eecd = _ToviReadMacReg(adapter, kEecd);
    (void)ToviWriteMacRegister32(adapter, kEecd, (eecd & ~kEecdWriteField) | Field);
    return TOVI_SUCCESS;
}
}  // namespace

// Decides where the flash window lies, without mapping anything. The address starts as memory
// resource 1 and each family then confirms, replaces or clears it; 0 means that there is no
// window. It must run before _ToviVz10xMapAndIdFlash, which relies on the stored address.
void _ToviVz10xDetectFlash(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device) {
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    UINT64 address = ToviGetMemoryResource(Device, 1, TOVI_IO_TYPE_MEM);
    if (type > 67) {
        const UINT32 jedec = _ToviReadMacReg(Adapter, kJedecId);
        // All ones in the low byte, or in the three upper bytes, means there is no usable
        // identification. The window is dropped along with the id.
        if ((jedec & 0xFF) == 0xFF || jedec >= 0xFFFFFF00u) {
            flash.FlashId = kNoFlashId;
            address = 0;
        } else {
            const UINT32 manufacturer = jedec >> 8 & 0xFF;
            // The manufacturer forms the high byte of the id. The low byte comes from bits 16 to
            // 23, except for manufacturer 0xBF, where it is the top byte: 0x0013EF00 gives 0xEF13,
            // and 0x8E25BF00 gives 0xBF8E.
            flash.FlashId = static_cast<UINT16>(
                manufacturer == kSstManufacturer ? 0xBF00 | jedec >> 24 : manufacturer << 8 | (jedec >> 16 & 0xFF));
            address = RegisterBarWindow(Adapter, kBarctrl);
        }
    } else if ((type >= 60 && type <= 63) || type == 31) {
        // On these types resource 1 counts as flash only if the device has a second memory
        // resource as well.
        if (ToviGetMemoryResource(Device, 2, TOVI_IO_TYPE_MEM) == 0) address = 0;
    } else if (type == 64) {
        address = RegisterBarWindow(Adapter, kVz123Barctrl);
    } else if (type >= 65 && type <= 67) {
        address = RegisterBarWindow(Adapter, kBarctrl);
    }
    flash.FlashAddress = address;
}

// Describes to the generic serial code which register bits are clock, select, data in and data
// out. SoPosition must match the So mask, since it is that mask's bit number: 0x40000 is bit 18
// and 0x8 is bit 3.
void _ToviVz10xSerialFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_SERIAL_FLASH_OFFSETS& offsets = Adapter->FlashInfo.SerialFlashOffsets;
    if (Adapter->ToviMacType == 7) {
        offsets.FlashClockRegister = {.RegisterOffset = kCtrlExt, .Sck = 0x40, .Cs = 0x80};
        offsets.FlashDataRegister = {.RegisterOffset = kCtrl, .Si = 0x80000, .So = 0x40000, .SoPosition = 18};
    } else {
        const UINT32 fla = FlaOffset(Adapter);
        offsets.FlashClockRegister = {.RegisterOffset = fla, .Sck = 0x1, .Cs = 0x2};
        offsets.FlashDataRegister = {.RegisterOffset = fla, .Si = 0x4, .So = 0x8, .SoPosition = 3};
    }
    // The generic serial code brackets its bit-level access with these two hooks, which test the
    // MAC type again to choose the same pins as above.
    offsets._ToviEnableSerialFlashInterface = _ToviVz10xSerialFlashEnableBitInterface;
    offsets._ToviDisableSerialFlashInterface = _ToviVz10xSerialFlashDisableBitInterface;
}

// Type 68 alone has these registers. For the others the offsets are zeroed, so nothing stays from
// an earlier setup.
void _ToviVz10xFlswFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_FLSW_FLASH_OFFSETS& offsets = Adapter->FlashInfo.FlswFlashOffsets;
    if (Adapter->ToviMacType == 68) {
        offsets = {{0x12048}, {0x1204C}, {0x12050}};
    } else {
        offsets = {};
    }
}

// Entry point for everything that needs the flash record; repeated calls are cheap because the
// work is done once. A success status does not prove that a flash exists: two of the paths below
// return it with an empty record, so callers must also look at FlashId or the sizes.
TOVI_STATUS _ToviVz10xMapAndIdFlash(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    ToviMaskedDebugPrint(kFlashTrace, "Entering ToviVz10xMapAndIdFlash, MacType: %x", static_cast<unsigned>(type));
    // Type 67, or an adapter opened without the flash flag, gets an empty record and an error
    // before any flash register is touched.
    if (type == 67 || (Adapter->InitFlags & kInitFlagFlash) == 0) {
        ClearFlashRecord(flash);
        return NoFlash();
    }
    const bool vz126 = type == 68;
    const bool noVz126Flash = vz126 && ToviGetFlashProgrammingMode(Adapter) == TOVI_FLASH_MODE_NO_FLASH_DETECTED;
    // Type 68 gives up its mapping after identification, so the usable size serves as its "done"
    // mark. The other types use the mapped pointer tested next.
    if (vz126 && !noVz126Flash && flash.UsableFlashSize != 0) return TOVI_SUCCESS;
    if (flash.MappedFlashAddress != nullptr) return TOVI_SUCCESS;
    if (noVz126Flash) {
        flash.FlashId = kNoFlashId;
        flash.FlashChipInfo.FlashId = kNoFlashId;
        flash.UsableFlashSize = 0;
        flash.ActualFlashSize = 0;
        return TOVI_SUCCESS;
    }
    // Without onboard NVM flash the id is set to 0, not 0xFFFF. ToviVz10xGetFlashAddress checks
    // for exactly that value.
    if ((type == 30 || type == 31) && _ToviVz10xIsVarnokOnboardNvmFlash(Adapter) != TRUE) {
        flash.FlashId = 0;
        flash.UsableFlashSize = 0;
        flash.ActualFlashSize = 0;
        return TOVI_SUCCESS;
    }
    if (ToviVz10xIsVthFamily(type)) {
        const kevra_hw* hw = ToviVz10xSharedCode(Adapter);
        // The VTH family goes through its flash controller, and so does an adapter without shared
        // code. An FPGA falls through to the ordinary window identification.
        if (hw == nullptr || hw->mac.is_fpga != TRUE) return _ToviVz10xMapVthFlashController(Adapter);
    }
    return MapAndIdentify(Adapter);
}

// The id is stored even when identification fails, so the caller sees what the record holds. On
// success the returned status is that of the chip table lookup, so an id missing from the table
// can still give an error beside a filled-in id. The size and structure getters below work the
// same way.
TOVI_STATUS _ToviVz10xGetFlashChipId(TOVI_ADAPTER_HANDLE Handle, UINT16* ChipId) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (ChipId == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(adapter);
    *ChipId = adapter->FlashInfo.FlashId;
    if (status != TOVI_SUCCESS) return status;
    const CHAR* name = nullptr;
    return _ToviLookupFlashChipIdAndStatus(adapter->FlashInfo.FlashId, &name);
}

TOVI_STATUS _ToviVz10xGetFlashSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Size == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(adapter);
    *Size = adapter->FlashInfo.UsableFlashSize;
    if (status != TOVI_SUCCESS) return status;
    const CHAR* name = nullptr;
    return _ToviLookupFlashChipIdAndStatus(adapter->FlashInfo.FlashId, &name);
}

// The structure is copied whole, including the mapped pointer. The copy shares the adapter's
// window and does not own it.
TOVI_STATUS _ToviVz10xGetFlashInfoStructure(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_INFORMATION* FlashInfo) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (FlashInfo == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(adapter);
    *FlashInfo = adapter->FlashInfo;
    if (status != TOVI_SUCCESS) return status;
    const CHAR* name = nullptr;
    return _ToviLookupFlashChipIdAndStatus(adapter->FlashInfo.FlashId, &name);
}

// The mapping status is ignored because the three tests on the record decide. Type 68 gets the
// no-flash error after an ordinary identification, as its window has been released by then.
// PhysicalAddress is optional.
TOVI_STATUS ToviVz10xGetFlashAddress(TOVI_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                     TOVI_PHYSICAL_ADDRESS* PhysicalAddress) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (VirtualAddress == nullptr) return TOVI_INVALID_PARAMETER;
    (void)_ToviVz10xMapAndIdFlash(adapter);
    const TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    if (flash.FlashId == 0 || flash.FlashAddress == 0 || flash.MappedFlashAddress == nullptr) return NoFlash();
    *VirtualAddress = flash.MappedFlashAddress;
    if (PhysicalAddress != nullptr) *PhysicalAddress = flash.FlashAddress;
    return TOVI_SUCCESS;
}

// The port routines differ in width and direction alone. PrepareIoAccess maps, checks the range
// and writes the address, and on an error the data port is not touched.
TOVI_STATUS ToviVz10xReadFlashIo8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    if (const TOVI_STATUS status = PrepareIoAccess(adapter, ByteIndex, 1); status != TOVI_SUCCESS) return status;
    *Value = ToviReadPort8(DataPort(adapter, ByteIndex));
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xReadFlashIo16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    if (const TOVI_STATUS status = PrepareIoAccess(adapter, ByteIndex, 2); status != TOVI_SUCCESS) return status;
    *Value = ToviReadPort16(DataPort(adapter, ByteIndex));
    return TOVI_SUCCESS;
}

// Uses the data port at its base, without the lane offset of the narrower accesses, because four
// bytes fill the whole port.
TOVI_STATUS ToviVz10xReadFlashIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    if (const TOVI_STATUS status = PrepareIoAccess(adapter, ByteIndex, 4); status != TOVI_SUCCESS) return status;
    *Value = ToviReadPort32(static_cast<UINT16>(adapter->HardwareIoAddress + kIoDataPort));
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xWriteFlashIo8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (const TOVI_STATUS status = PrepareIoAccess(adapter, ByteIndex, 1); status != TOVI_SUCCESS) return status;
    (void)ToviWritePort8(DataPort(adapter, ByteIndex), Data);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xWriteFlashIo16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (const TOVI_STATUS status = PrepareIoAccess(adapter, ByteIndex, 2); status != TOVI_SUCCESS) return status;
    (void)ToviWritePort16(DataPort(adapter, ByteIndex), Data);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xWriteFlashIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (const TOVI_STATUS status = PrepareIoAccess(adapter, ByteIndex, 4); status != TOVI_SUCCESS) return status;
    (void)ToviWritePort32(static_cast<UINT16>(adapter->HardwareIoAddress + kIoDataPort), Data);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xEnableFlashWrites(TOVI_ADAPTER_HANDLE Handle) {
    return SetWriteField(Handle, kEecdWritesEnabled);
}

TOVI_STATUS _ToviVz10xDisableFlashWrites(TOVI_ADAPTER_HANDLE Handle) {
    return SetWriteField(Handle, kEecdWritesDisabled);
}

// Packs the chip's erase opcodes into FLOP: chip erase in bits 0 to 7 and small sector erase in
// bits 8 to 15. Opcodes 0xC7 and 0x20 give 0x20C7. On type 30 or 31, a 4 KB sector and a
// manufacturer other than 0xBF raise that to 0x520C7. The chip information must have been filled
// in first.
void _ToviVz10xSetFlashOpcodesInRegisterSet(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kFlashTrace, "Entering _ToviVz10xSetFlashOpcodesInRegisterSet - programming FLOP register");
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    const TOVI_FLASH_CHIP_INFORMATION& chip = Adapter->FlashInfo.FlashChipInfo;
    UINT32 flop = chip.ChipErase | UINT32{chip.SmallSectorErase} << 8;
    if (type == 30 || type == 31) {
        if (chip.SmallSectorSize == kSmallSector4Kb) flop |= kFlop4KbSectors;
        if ((chip.FlashId >> 8) != kSstManufacturer) flop |= kFlopBurstWrites;
    } else if (type < 60) {
        return;
    }
    (void)ToviWriteMacRegister32(Adapter, kFlop, flop);
    ToviMaskedDebugPrint(kFlashTrace, "Wrote 0x%08X to FLOP offset 0x%08X register", flop, kFlop);
}

// Works the other way round from _ToviVz10xSetFlashOpcodesInRegisterSet: it takes the sector erase
// opcode already in FLOP and picks a representative chip id with the same command set. FLOP =
// 0x20C7 gives opcode 0x20 and id 0xBF00. The register says nothing about capacity, so a fixed 512
// KB is used.
TOVI_STATUS _ToviVz10xSetSerialCommandsFromRegisterSet(TOVI_ADAPTER_STRUCTURE* Adapter) {
    struct OpcodeId {
        UINT8 sectorErase;
        UINT16 id;
    };
    constexpr OpcodeId kIds[] = {{0x20, 0xBF00}, {0xD7, 0x9D00}, {0xDB, 0x2000}};
    const UINT32 opcode = _ToviReadMacReg(Adapter, kFlop) >> 8 & 0xFF;
    const auto* found =
        std::find_if(std::begin(kIds), std::end(kIds), [&](const OpcodeId& row) { return row.sectorErase == opcode; });
    if (found == std::end(kIds)) return ToviMakeCode(TOVI_ERR_FLASH_ID_UNKNOWN);
    // Copied out because the table is constant and the lookup takes a pointer to a modifiable id.
    UINT16 id = found->id;
    TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
    (void)_ToviGetFlashChipInformationById(&id, &row);
    return _ToviSerialPopulateFlashInformation(Adapter, row, kFlopDefinedFlashSize);
}

// Takes over the serial pins. Type 7 has no handshake and switches them through CTRL and CTRL_EXT;
// the others ask for them in FLA.
void _ToviVz10xSerialFlashEnableBitInterface(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter->ToviMacType == 7) {
        IdleSerialPins(Adapter);
        (void)ToviWriteMacRegister32(Adapter, kCtrl,
                                     (_ToviReadMacReg(Adapter, kCtrl) & ~kCtrlFlashPinDrive) | kCtrlFlashPinEnable);
        // Read after IdleSerialPins, which changes the clock and select bits in this same
        // register; an older value would undo them. The enable bit follows in a write of its own,
        // once the pins are set up.
        const UINT32 ctrlExt = _ToviReadMacReg(Adapter, kCtrlExt) | kCtrlExtFlashPins;
        (void)ToviWriteMacRegister32(Adapter, kCtrlExt, ctrlExt);
        (void)ToviWriteMacRegister32(Adapter, kCtrlExt, ctrlExt | kCtrlExtFlashEnable);
        return;
    }
    const UINT32 fla = FlaOffset(Adapter);
    (void)ToviWriteMacRegister32(Adapter, fla, _ToviReadMacReg(Adapter, fla) | kFlaRequest);
    for (UINT32 poll = 0; poll < kGrantPolls; ++poll) {
        if ((_ToviReadMacReg(Adapter, fla) & kFlaGrant) != 0) break;
        ToviDelayMicroseconds(kGrantPollUs);
    }
    // The lines are set to idle after the handshake here, since the pin bits belong to software
    // once the grant is given.
    IdleSerialPins(Adapter);
}

// Undoes the enable step in reverse for type 7: the enable bit goes first, then the CTRL pin bit,
// and the two CTRL_EXT pin bits last. The lines are idled beforehand so that the part is
// deselected when the pins are let go.
void _ToviVz10xSerialFlashDisableBitInterface(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter->ToviMacType == 7) {
        IdleSerialPins(Adapter);
        const UINT32 ctrlExt = _ToviReadMacReg(Adapter, kCtrlExt) & ~kCtrlExtFlashEnable;
        (void)ToviWriteMacRegister32(Adapter, kCtrlExt, ctrlExt);
        (void)ToviWriteMacRegister32(Adapter, kCtrl, _ToviReadMacReg(Adapter, kCtrl) & ~kCtrlFlashPinEnable);
        (void)ToviWriteMacRegister32(Adapter, kCtrlExt, ctrlExt & ~kCtrlExtFlashPins);
        return;
    }
    // Dropping the request bit hands the pins back; the other FLA bits are written back as read.
    const UINT32 fla = FlaOffset(Adapter);
    (void)ToviWriteMacRegister32(Adapter, fla, _ToviReadMacReg(Adapter, fla) & ~kFlaRequest);
}

// Lets the hardware erase the whole part with the opcode held in its registers. The EECD write
// field is cleared for the duration, and the saved value goes back on success and on timeout
// alike, so the earlier write setting survives.
TOVI_STATUS _ToviVz10xRegisterSetEraseFlashImage(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    const UINT32 fla = FlaOffset(adapter);
    const UINT32 eecd = _ToviReadMacReg(adapter, kEecd);
    (void)ToviWriteMacRegister32(adapter, kEecd, eecd & ~kEecdWriteField);
    (void)ToviWriteMacRegister32(adapter, fla, kFlaErase);
    bool done = false;
    for (UINT32 poll = 0; poll < kErasePolls && !done; ++poll) {
        // Bit 30 stays set while the erase runs. The delay is skipped once it clears, so a
        // finished erase returns at once.
        done = (_ToviReadMacReg(adapter, fla) & kFlaBusy) == 0;
        if (!done) ToviDelayMilliseconds(kErasePollMs);
    }
    (void)ToviWriteMacRegister32(adapter, kEecd, eecd);
    if (done) return TOVI_SUCCESS;
    ToviMaskedDebugPrint(kFlashTrace, "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.");
    return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
}

TOVI_STATUS _ToviVz10xQuelmarEraseFlashImage(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_FLASH_INFORMATION info{};
    if (const TOVI_STATUS status = ToviGetFlashInfoStructure(Handle, &info); status != TOVI_SUCCESS) return status;
    // Besides rejecting a part with no room behind the NVM, this keeps the unsigned subtraction
    // below from wrapping. A 0x80000 part has 0x7E000 bytes erased, starting at 0x2000.
    if (info.ActualFlashSize <= kKeptNvmBytes) return NoFlash();
    return ToviEraseFlashSectorRange(Handle, kKeptNvmBytes, info.ActualFlashSize - kKeptNvmBytes);
}

// Builds one buffer from the NVM now in the flash and the new image, then writes it from the start
// of the flash. Image covers the part from 0x2000 on and must not contain the NVM itself.
TOVI_STATUS _ToviVz10xQuelmarWriteFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                             TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    TOVI_FLASH_INFORMATION info{};
    if (const TOVI_STATUS status = ToviGetFlashInfoStructure(Handle, &info); status != TOVI_SUCCESS) return status;
    // The 64-bit sum keeps a huge ImageSize from wrapping past the check. On a 0x80000 part the
    // largest image accepted is 0x7E000 bytes. The check also ensures that the buffer size fits
    // the 32-bit cast in the final call.
    if (Image == nullptr || UINT64{ImageSize} + kKeptNvmBytes > info.ActualFlashSize) {
        return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    }
    std::vector<UINT8> whole;
    try {
        // Allocation failure is turned into a status here, so that this exception does not reach
        // callers that expect a code.
        whole.resize(UINT64{ImageSize} + kKeptNvmBytes);
    } catch (const std::bad_alloc&) {
        return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    }
    // The NVM in front of the image is written back as it is; unread, it would be lost.
    for (UINT32 i = 0; i < kKeptNvmBytes; ++i) {
        // One failed read ends the operation before anything has been written, so the flash keeps
        // its contents.
        if (ToviReadFlash8(Handle, i, &whole[i]) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
    }
    std::copy_n(Image, ImageSize, whole.begin() + kKeptNvmBytes);
    return ToviGenericWriteFlashImage(Handle, whole.data(), static_cast<UINT32>(whole.size()), DisplayPercent);
}

TOVI_STATUS _ToviVz10xGetFlashVerifyStartOffset(TOVI_ADAPTER_HANDLE, UINT32*) {
    return TOVI_SUCCESS;
}
