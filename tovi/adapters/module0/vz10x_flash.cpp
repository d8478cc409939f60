// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_flash.h"

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_stubs.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/tovicodes.h"

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

void _ToviVz10xDetectFlash(TOVI_ADAPTER_STRUCTURE*, _TOVI_DEVICE*) {}

void _ToviVz10xFlswFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE*) {}

TOVI_STATUS _ToviVz10xMapAndIdFlash(TOVI_ADAPTER_STRUCTURE*) {
    return Vz10xQuietStub();
}

void _ToviVz10xSerialFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE*) {}

void _ToviVz126InitFlashFunctions(TOVI_ADAPTER_STRUCTURE*) {}

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_STATUS ToviVz10xGetFlashAddress(TOVI_ADAPTER_HANDLE, void**, TOVI_PHYSICAL_ADDRESS*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xReadFlashIo16(TOVI_ADAPTER_HANDLE, UINT32, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xReadFlashIo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xReadFlashIo8(TOVI_ADAPTER_HANDLE, UINT32, UINT8*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xWriteFlashIo16(TOVI_ADAPTER_HANDLE, UINT32, UINT16) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xWriteFlashIo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xWriteFlashIo8(TOVI_ADAPTER_HANDLE, UINT32, UINT8) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xDisableFlashWrites(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xEnableFlashWrites(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetFlashChipId(TOVI_ADAPTER_HANDLE, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetFlashInfoStructure(TOVI_ADAPTER_HANDLE, TOVI_FLASH_INFORMATION*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetFlashSize(TOVI_ADAPTER_HANDLE, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetFlashVerifyStartOffset(TOVI_ADAPTER_HANDLE, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xQuelmarEraseFlashImage(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xQuelmarWriteFlashImage(TOVI_ADAPTER_HANDLE, UINT8*, UINT32, TOVI_WRITE_FLASH_CALLBACK) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xRegisterSetEraseFlashImage(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVth8EraseFlashImage(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVth8EraseFlashRegion(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVth8ReadFlash16(TOVI_ADAPTER_HANDLE, UINT32, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVth8ReadFlash32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVth8ReadFlash8(TOVI_ADAPTER_HANDLE, UINT32, UINT8*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVth8WriteFlash16(TOVI_ADAPTER_HANDLE, UINT32, UINT16) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVth8WriteFlash32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVth8WriteFlash8(TOVI_ADAPTER_HANDLE, UINT32, UINT8) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xVarnokEraseFlashImage(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126GetModuleFromComboImage(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES, UINT8*, UINT32, UINT8**,
                                              UINT32*) {
    return Vz10xNotBuiltStub();
}

// ---- built ----------------------------------------------------------------------------------------------------------

namespace {
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdEepromValid = 1u << 8;
constexpr UINT32 kEecdFlashPresent = 1u << 19;
constexpr UINT32 kFla = 0x001C;
constexpr UINT32 kFlaSecureMode = 1u << 6;
constexpr UINT32 kFlashTrace = TOVI_DEBUG_FLASH;

constexpr UINT32 kFlashSizeWord = 0x0F;
constexpr UINT32 kVz126FlashSizeWord = 0x11;
constexpr UINT32 kVz124FlashSizeWord = 0x28;
constexpr UINT32 kSmallestFlash = 0x10000;
constexpr UINT32 kVz126SmallestSizeCode = 3;
constexpr UINT32 kKeptForFirmware = 0x20000;
constexpr UINT32 kFirmwareAreaFrom = 0x40000;

UINT16 EepromWord(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Word) {
    UINT16 value = 0;
    (void)ToviReadEeprom16(Adapter, Word, &value);
    return value;
}
}  // namespace

BOOLEAN _ToviVz10xIsVarnokOnboardNvmFlash(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    const kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    return (type == 30 || type == 31) && hw != nullptr && hw->nvm.type == kevra_nvm_flash_hw ? TRUE : FALSE;
}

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

UINT32 _ToviVz10xGetEepromFlashSize(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (_ToviVz10xIsEepromValid(Adapter) != TRUE) return kSmallestFlash;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    UINT32 code = 0;
    if (type == 65) {
        code = EepromWord(Adapter, kVz124FlashSizeWord) >> 1 & 0x7;
    } else if (type > 67) {
        code = EepromWord(Adapter, kVz126FlashSizeWord) & 0x7;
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
    if (!whole && size >= kFirmwareAreaFrom) size -= kKeptForFirmware;
    return size;
}

TOVI_FLASH_MODE _ToviVz126GetFlashProgrammingMode(TOVI_ADAPTER_HANDLE Handle) {
    UINT32 eecd = 0;
    if (ToviReadMacRegister32(Handle, kEecd, &eecd) != TOVI_SUCCESS || (eecd & kEecdFlashPresent) == 0) {
        return TOVI_FLASH_MODE_NO_FLASH_DETECTED;
    }
    UINT32 fla = 0;
    (void)ToviReadMacRegister32(Handle, kFla, &fla);
    return (fla & kFlaSecureMode) != 0 ? TOVI_FLASH_MODE_PROTECTED : TOVI_FLASH_MODE_UNPROTECTED;
}
