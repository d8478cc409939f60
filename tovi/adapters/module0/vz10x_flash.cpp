// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_flash.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"
#include "tovi/src/device_i_api.h"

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
constexpr UINT32 kEecdFlashPresent = 1u << 19;
constexpr UINT32 kFla = 0x001C;
constexpr UINT32 kFlaSecureMode = 1u << 6;
}  // namespace

TOVI_FLASH_MODE _ToviVz126GetFlashProgrammingMode(TOVI_ADAPTER_HANDLE Handle) {
    UINT32 eecd = 0;
    if (ToviReadMacRegister32(Handle, kEecd, &eecd) != TOVI_SUCCESS || (eecd & kEecdFlashPresent) == 0) {
        return TOVI_FLASH_MODE_NO_FLASH_DETECTED;
    }
    UINT32 fla = 0;
    (void)ToviReadMacRegister32(Handle, kFla, &fla);
    return (fla & kFlaSecureMode) != 0 ? TOVI_FLASH_MODE_PROTECTED : TOVI_FLASH_MODE_UNPROTECTED;
}
