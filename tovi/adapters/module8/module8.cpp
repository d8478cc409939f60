// Empty module slot 8.
#include "tovi/src/tovimodules.h"

// Placeholder entry points for an inactive slot, which keep no state and give the same answer
// whatever the arguments.
BOOLEAN ToviIsActiveModule8(void) {
    return FALSE;
}

UINT32 ToviGetValidityCodeModule8(void) {
    return 0;
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule8(void*, void*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviModuleGetDeviceInformationModule8(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsSupportedDeviceModule8(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

// Neither the text buffer nor the length is written, so check the status before using them.
TOVI_STATUS ToviGetDeviceBrandingStringModule8(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

TOVI_STATUS ToviInitializeAdapterModule8(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
