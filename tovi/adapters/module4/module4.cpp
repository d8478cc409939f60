// Module 4 until its family's devices are known: it recognises nothing.
#include "tovi/src/tovimodules.h"

// Stub entry points that touch no hardware: the module reports itself active, yet its support test
// refuses each location and naming or opening a device fails.
BOOLEAN ToviIsActiveModule4(void) {
    return TRUE;
}

UINT32 ToviGetValidityCodeModule4(void) {
    return Global_DeviceValidityTable[4];
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule4(void*, void*) {
    return TOVI_SUCCESS;
}

// Success does not mean a record was filled: the caller's structure stays as it was passed.
TOVI_STATUS ToviModuleGetDeviceInformationModule4(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsSupportedDeviceModule4(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

TOVI_STATUS ToviGetDeviceBrandingStringModule4(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

TOVI_STATUS ToviInitializeAdapterModule4(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
