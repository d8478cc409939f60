// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_eeprom.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

TOVI_STATUS ToviVz10xGetEepromSize(TOVI_ADAPTER_HANDLE, UINT32*) {
    return Vz10xQuietStub();
}

void _ToviVz10xInitNvmParams(TOVI_ADAPTER_STRUCTURE*) {}

void _ToviVz10xUpdateEepromRegister(TOVI_ADAPTER_STRUCTURE*) {}

TOVI_STATUS _ToviVz126InitializeOtp(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_STATUS ToviVz10xCalculateEepromChecksum(TOVI_ADAPTER_HANDLE, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xReadEeprom16(TOVI_ADAPTER_HANDLE, UINT32, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xWriteEeprom16(TOVI_ADAPTER_HANDLE, UINT32, UINT16) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xManuallyDetectEeprom(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xValidateEepromChecksum(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE, UINT16*) {
    return Vz10xNotBuiltStub();
}

BOOLEAN ToviVz10xIsEepromSizeWordReadOnly(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<BOOLEAN>();
}

TOVI_STATUS ToviVz10xUpdateEepromChecksum(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xEvaluateManageabilityCrcs(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGenericCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGenericUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGenericVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_ASF_SUPPORT _ToviVz10xGetAsfEepromSupport(TOVI_ADAPTER_HANDLE, UINT16*, UINT32) {
    return Vz10xNotBuiltStub<TOVI_ASF_SUPPORT>();
}

TOVI_STATUS _ToviVz111EraseEepromImage(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xWriteEepromImage(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xWriteEepromImageKeepConfig(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, UINT16*, UINT32, void*,
                                                UINT16) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, UINT16*, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz12xWriteEepromImage(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetEepromVersion(TOVI_ADAPTER_HANDLE, CHAR*) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz10xGetLanPort(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetOtpVersion(TOVI_ADAPTER_HANDLE, CHAR*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xReadETrackId(TOVI_ADAPTER_HANDLE, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE, TOVI_MAC_ADDRESS_TYPE, UINT8*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xWriteETrackId(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE, TOVI_MAC_ADDRESS_TYPE, UINT8*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz123ReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE, TOVI_MAC_ADDRESS_TYPE, UINT8*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz123WriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE, TOVI_MAC_ADDRESS_TYPE, UINT8*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126GetOtpLockBit(TOVI_ADAPTER_HANDLE, UINT32, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126GetOtpProtectionStatus(TOVI_ADAPTER_HANDLE, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126IsOtpAvailable(TOVI_ADAPTER_HANDLE, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126ReadOtp32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126SetOtpLockBit(TOVI_ADAPTER_HANDLE, UINT32, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126WriteOtp32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126WriteOtpToShadowRam(TOVI_ADAPTER_HANDLE, UINT8*, UINT32) {
    return Vz10xNotBuiltStub();
}
