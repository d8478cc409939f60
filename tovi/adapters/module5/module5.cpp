// Module 5 until its family's devices are known: it recognises nothing.
#include "tovi/src/tovimodules.h"

// Stub entry points for an active module slot: scans and information requests succeed without
// doing anything, while naming or opening a device returns an error.
BOOLEAN ToviIsActiveModule5(void) {
    return TRUE;
}

// Read from the table on each call, so a later change to entry 5 shows here.
UINT32 ToviGetValidityCodeModule5(void) {
    return Global_DeviceValidityTable[5];
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule5(void*, void*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviModuleGetDeviceInformationModule5(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsSupportedDeviceModule5(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

TOVI_STATUS ToviGetDeviceBrandingStringModule5(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

TOVI_STATUS ToviInitializeAdapterModule5(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
