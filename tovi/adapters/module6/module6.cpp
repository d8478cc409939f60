// Module 6 until its family's devices are known: it recognises nothing.
#include "tovi/src/tovimodules.h"

// Stub entry points that keep an active slot with no devices behind it; the support test ignores
// its location, so even null gets FALSE.
BOOLEAN ToviIsActiveModule6(void) {
    return TRUE;
}

UINT32 ToviGetValidityCodeModule6(void) {
    return Global_DeviceValidityTable[6];
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule6(void*, void*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviModuleGetDeviceInformationModule6(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsSupportedDeviceModule6(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

TOVI_STATUS ToviGetDeviceBrandingStringModule6(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

// The handle is not written on this error, so the caller's variable keeps its old value.
TOVI_STATUS ToviInitializeAdapterModule6(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
