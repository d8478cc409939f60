// The 10-gigabit module until its family's devices are known: it recognises
// nothing, so a virtual function's parent is never one of its own.
#include "tovi/src/tovimodules.h"

BOOLEAN ToviIsActiveModule3(void) {
    return TRUE;
}

UINT32 ToviGetValidityCodeModule3(void) {
    return Global_DeviceValidityTable[3];
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule3(void*, void*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviModuleGetDeviceInformationModule3(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device) {
    return ToviModuleAnswerForUnknownFamily(DeviceLocation, Device);
}

BOOLEAN ToviIsSupportedDeviceModule3(_TOVI_DEVICE_LOCATION*) {
    return FALSE;
}

TOVI_STATUS ToviGetDeviceBrandingStringModule3(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}

TOVI_STATUS ToviInitializeAdapterModule3(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
}
