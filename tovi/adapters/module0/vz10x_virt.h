// Module 0's virtual functions: the location test, their device records and their initialisation, and the
// physical function's SR-IOV enabling.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/tovicodes.h"

// A location the library made (its signature) whose IsVirtualDevice byte is 1.
BOOLEAN _ToviVz10xVirtIsVirtualDevice(_TOVI_DEVICE_LOCATION* DeviceLocation);
// The VF number a VF location's 7-bit device field encodes (16 + 2 * number); below 16 it is negative (0xFFFFFFFF).
UINT32 _ToviVz10xGetVfNumber(_TOVI_DEVICE_LOCATION DeviceLocation);
// The device record of an enabled VF of a VZ122 parent: 0xC86A4002 for a location that is no VF, a parent of
// another type, a VF number the parent has not enabled or a window beyond 4 GB.
TOVI_STATUS _ToviVz10xGetVirtualDeviceInformation(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device);
TOVI_STATUS _ToviVz10xVirtInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                            TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);

// Enables 0 to 15 VFs (1 above) or disables them through the parent's SR-IOV capability at extended offset
// 0x160; a parent without it is left alone.
TOVI_STATUS _ToviVz10xEnableVirtualDevices(TOVI_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices, BOOLEAN Enable);
// *Count: the room in Location on input, the number of enabled VFs on output; null Location or too little room
// answers 0xC86A0002 with nothing listed.
TOVI_STATUS _ToviVz10xScanForEnabledVirtualDevices(TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location,
                                                   UINT32* Count);
