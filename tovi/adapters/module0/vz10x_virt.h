// Module 0's virtual functions: the location test, their device records and their initialisation, and the
// physical function's SR-IOV enabling.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

// A location the library made (its signature) whose IsVirtualDevice byte is 1.
BOOLEAN _ToviVz10xVirtIsVirtualDevice(_TOVI_DEVICE_LOCATION* DeviceLocation);
TOVI_STATUS _ToviVz10xGetVirtualDeviceInformation(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device);
TOVI_STATUS _ToviVz10xVirtInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                            TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);

TOVI_STATUS _ToviVz10xEnableVirtualDevices(TOVI_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xScanForEnabledVirtualDevices(TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location,
                                                   UINT32* Count);
