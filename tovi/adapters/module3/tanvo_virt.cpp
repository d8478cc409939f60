#include "tovi/adapters/module3/tanvo_virt.h"

#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"

BOOLEAN _ToviTanvoVirtIsVirtualDevice(_TOVI_DEVICE_LOCATION* DeviceLocation) {
    return ToviIsDeviceLocationAToviDeviceLocation(DeviceLocation) && DeviceLocation->Vf.IsVirtualDevice == 1;
}

// No virtual function is opened until its adapters exist.
TOVI_STATUS _ToviTanvoVirtInitializeAdapter(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}

// Until the module describes its virtual functions, it answers as a module that knows none of them.
TOVI_STATUS _ToviTanvoGetVirtualDeviceInformation(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device) {
    return ToviModuleAnswerForUnknownFamily(DeviceLocation, Device);
}

TOVI_STATUS _ToviTanvoEnableVirtualDevices(TOVI_ADAPTER_HANDLE, UINT32, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoScanForEnabledVirtualDevices(TOVI_ADAPTER_HANDLE, TOVI_DEVICE_LOCATION*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
