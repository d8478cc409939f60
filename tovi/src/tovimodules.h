// The ten adapter-module slots: each slot's seven descriptor entry points
// and the validity constants they must agree with.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

constexpr UINT32 TOVI_MODULE_COUNT = 10;

// One constant per slot; a module's validity entry point answers its own
// entry. Empty slots hold 0, which no module's constant equals.
extern const UINT32 Global_DeviceValidityTable[TOVI_MODULE_COUNT];

#define TOVI_DECLARE_MODULE_ENTRY_POINTS(N)                                                                          \
    BOOLEAN ToviIsActiveModule##N(void);                                                                             \
    UINT32 ToviGetValidityCodeModule##N(void);                                                                       \
    TOVI_STATUS ToviModuleScanForVirtualDevicesModule##N(void* Argument1, void* Argument2);                          \
    TOVI_STATUS ToviModuleGetDeviceInformationModule##N(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device); \
    BOOLEAN ToviIsSupportedDeviceModule##N(_TOVI_DEVICE_LOCATION* DeviceLocation);                                   \
    TOVI_STATUS ToviGetDeviceBrandingStringModule##N(_TOVI_DEVICE_LOCATION* DeviceLocation, CHAR* BrandingString,    \
                                                     UINT32* BrandingStringLength);                                  \
    TOVI_STATUS ToviInitializeAdapterModule##N(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,       \
                                               TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags)

TOVI_DECLARE_MODULE_ENTRY_POINTS(0);
TOVI_DECLARE_MODULE_ENTRY_POINTS(1);
TOVI_DECLARE_MODULE_ENTRY_POINTS(2);
TOVI_DECLARE_MODULE_ENTRY_POINTS(3);
TOVI_DECLARE_MODULE_ENTRY_POINTS(4);
TOVI_DECLARE_MODULE_ENTRY_POINTS(5);
TOVI_DECLARE_MODULE_ENTRY_POINTS(6);
TOVI_DECLARE_MODULE_ENTRY_POINTS(7);
TOVI_DECLARE_MODULE_ENTRY_POINTS(8);
TOVI_DECLARE_MODULE_ENTRY_POINTS(9);

#undef TOVI_DECLARE_MODULE_ENTRY_POINTS

// The device-information answer of a module that knows none of its family
// yet. Only a virtual function can be one of a module's own, and only
// through its parent, so the parent is still looked up: a failure there is
// the caller's to see, not hidden behind "not ours".
TOVI_STATUS ToviModuleAnswerForUnknownFamily(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device);
