#include "tovi/adapters/module0/vz10x_virt.h"

#include "tovi/adapters/module0/vz10x_stubs.h"

BOOLEAN _ToviVz10xVirtIsVirtualDevice(_TOVI_DEVICE_LOCATION* DeviceLocation) {
    return ToviIsDeviceLocationAToviDeviceLocation(DeviceLocation) && DeviceLocation->Vf.IsVirtualDevice == 1;
}

// Stub until the virtual functions' discovery is built: not on any initialisation, start, stop, reset or release
// path, so it answers "Not Implemented".
TOVI_STATUS _ToviVz10xGetVirtualDeviceInformation(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*) {
    return Vz10xNotBuiltStub();
}

// Stub until the virtual-function adapter is built: the whole initialisation is the missing routine, so it answers
// "Not Implemented" rather than a success that leaves no adapter behind.
TOVI_STATUS _ToviVz10xVirtInitializeAdapter(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return Vz10xNotBuiltStub();
}

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_STATUS _ToviVz10xEnableVirtualDevices(TOVI_ADAPTER_HANDLE, UINT32, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xScanForEnabledVirtualDevices(TOVI_ADAPTER_HANDLE, TOVI_DEVICE_LOCATION*, UINT32*) {
    return Vz10xNotBuiltStub();
}
