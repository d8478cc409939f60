#include "tovi/adapters/module3/tanvo_eeprom.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS ToviTanvoWriteEepromImageKeepConfig(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, UINT16*, UINT32, void*,
                                                UINT16) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoCalculateEepromChecksum(TOVI_ADAPTER_HANDLE, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoEvaluateEepromManageabilityCrcs(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_ASF_SUPPORT _ToviTanvoGetAsfEepromSupport(TOVI_ADAPTER_HANDLE, UINT16*, UINT32) {
    return {};
}
TOVI_STATUS _ToviTanvoGetEepromSize(TOVI_ADAPTER_HANDLE, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetEepromVersion(TOVI_ADAPTER_HANDLE, CHAR*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
UINT32 _ToviTanvoGetLanPort(TOVI_ADAPTER_HANDLE) {
    return {};
}
BOOLEAN _ToviTanvoIsEepromWordPointer(TOVI_ADAPTER_HANDLE, UINT32) {
    return {};
}
TOVI_STATUS _ToviTanvoManuallyDetectEeprom(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReadETrackId(TOVI_ADAPTER_HANDLE, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReadEeprom16(TOVI_ADAPTER_HANDLE, UINT32, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReadEepromBuffer16(TOVI_ADAPTER_HANDLE, UINT32, UINT32, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE, TOVI_MAC_ADDRESS_TYPE, UINT8*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoUpdateEepromChecksum(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoWriteETrackId(TOVI_ADAPTER_HANDLE, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoWriteEeprom16(TOVI_ADAPTER_HANDLE, UINT32, UINT16) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoWriteEepromBuffer16(TOVI_ADAPTER_HANDLE, UINT32, UINT32, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoWriteEepromImage(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, UINT16*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE, TOVI_MAC_ADDRESS_TYPE, UINT8*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoWriteSharedEepromImage(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, BOOLEAN, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
