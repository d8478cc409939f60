// Module 1 until its family's devices are known: it recognises nothing.
#include "tovi/src/tovimodules.h"

// Fills a module's entry points so that the module counts as active while it claims no device,
// with branding and initialization refused as unsupported.
BOOLEAN ToviIsActiveModule1(void) {
    return TRUE;
}

UINT32 ToviGetValidityCodeModule1(void) {
    return Global_DeviceValidityTable[1];
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule1(void*, void*) {
    return TOVI_SUCCESS;
}

// Success here means nothing was done: the record stays as the caller passed it.
TOVI_STATUS ToviModuleGetDeviceInformationModule1(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsSupportedDeviceModule1(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

TOVI_STATUS ToviGetDeviceBrandingStringModule1(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

TOVI_STATUS ToviInitializeAdapterModule1(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
