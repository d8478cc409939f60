// The 10-gigabit module's adapter layer.
#pragma once

#include "tovi/src/device_i.h"

// Initialises a physical function's adapter.
TOVI_STATUS _ToviTanvoInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                        TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
