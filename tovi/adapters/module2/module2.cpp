// Module 2 until its family's devices are known: it recognises nothing.
#include "tovi/src/tovimodules.h"

// Gives the module an active but empty presence: its support check turns down every location, and
// branding and initialization answer with the unsupported-device code.
BOOLEAN ToviIsActiveModule2(void) {
    return TRUE;
}

UINT32 ToviGetValidityCodeModule2(void) {
    return Global_DeviceValidityTable[2];
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule2(void*, void*) {
    return TOVI_SUCCESS;
}

// The caller's record is left untouched although the status is success.
TOVI_STATUS ToviModuleGetDeviceInformationModule2(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsSupportedDeviceModule2(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

TOVI_STATUS ToviGetDeviceBrandingStringModule2(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

TOVI_STATUS ToviInitializeAdapterModule2(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
