// The 10-gigabit module's virtual-function adapters.
#pragma once

#include "tovi/src/device_i.h"

// A location the library made (its signature) whose IsVirtualDevice byte is 1.
BOOLEAN _ToviTanvoVirtIsVirtualDevice(_TOVI_DEVICE_LOCATION* DeviceLocation);
TOVI_STATUS _ToviTanvoVirtInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                            TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
TOVI_STATUS _ToviTanvoGetVirtualDeviceInformation(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device);

// Until the physical function's virtual-device operations exist they answer "Not Implemented".
TOVI_STATUS _ToviTanvoEnableVirtualDevices(TOVI_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoScanForEnabledVirtualDevices(TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location,
                                                   UINT32* Count);
