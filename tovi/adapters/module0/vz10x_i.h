// The adapter layer of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

// MAC registers through the I/O window: the offset goes to port HardwareIoAddress, the value through the port four
// above it. No offset translation on this path; the shared code's port-I/O register routines call these directly.
TOVI_STATUS ToviVz10xReadMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value);
TOVI_STATUS ToviVz10xWriteMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value);

// A physical function from its location to a usable adapter.
TOVI_STATUS ToviVz10xInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                       TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
