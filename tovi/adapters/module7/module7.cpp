// Empty module slot 7.
#include "tovi/src/tovimodules.h"

// Fixed answers for an inactive slot: nothing is scanned or filled, and requests to name or open a
// device fail.
BOOLEAN ToviIsActiveModule7(void) {
    return FALSE;
}

// A constant, not an entry of Global_DeviceValidityTable, so changes to that table have no effect
// here.
UINT32 ToviGetValidityCodeModule7(void) {
    return 0;
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule7(void*, void*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviModuleGetDeviceInformationModule7(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsSupportedDeviceModule7(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

TOVI_STATUS ToviGetDeviceBrandingStringModule7(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

TOVI_STATUS ToviInitializeAdapterModule7(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
