// Empty module slot 9.
#include "tovi/src/tovimodules.h"

// Constant answers that fill an inactive slot: harmless queries succeed with no effect, and
// opening a device is refused.
BOOLEAN ToviIsActiveModule9(void) {
    return FALSE;
}

UINT32 ToviGetValidityCodeModule9(void) {
    return 0;
}

// Zero devices is a success here, not an error; neither argument is read or written.
TOVI_STATUS ToviModuleScanForVirtualDevicesModule9(void*, void*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviModuleGetDeviceInformationModule9(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsSupportedDeviceModule9(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

TOVI_STATUS ToviGetDeviceBrandingStringModule9(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

TOVI_STATUS ToviInitializeAdapterModule9(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
