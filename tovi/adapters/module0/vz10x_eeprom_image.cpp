// EEPROM image writing and the EEPROM's identity words of module 0: MAC addresses, LAN port, versions and ETrack.
// Not built yet: each answers "Not Implemented", or the empty answer of a query.
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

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
