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
// Module 0's constant: its validity entry point answers it too.
inline constexpr UINT32 TOVI_MODULE0_VALIDITY_CODE = 0x54560A00;
// Module 3's, as module 0's.
inline constexpr UINT32 TOVI_MODULE3_VALIDITY_CODE = 0x54560A03;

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

// One slot's seven entry points.
using TOVI_MODULE_IS_ACTIVE = BOOLEAN (*)(void);
using TOVI_MODULE_GET_VALIDITY_CODE = UINT32 (*)(void);
using TOVI_MODULE_SCAN_FOR_VIRTUAL_DEVICES = TOVI_STATUS (*)(void* Argument1, void* Argument2);
using TOVI_MODULE_IS_SUPPORTED_DEVICE = BOOLEAN (*)(_TOVI_DEVICE_LOCATION* DeviceLocation);
using TOVI_MODULE_GET_DEVICE_BRANDING_STRING = TOVI_STATUS (*)(_TOVI_DEVICE_LOCATION* DeviceLocation,
                                                               CHAR* BrandingString, UINT32* BrandingStringLength);
using TOVI_MODULE_INITIALIZE_ADAPTER = TOVI_STATUS (*)(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                                       TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
struct TOVI_MODULE_ENTRY_POINTS {
    TOVI_MODULE_IS_ACTIVE IsActive;
    TOVI_MODULE_GET_VALIDITY_CODE GetValidityCode;
    TOVI_MODULE_SCAN_FOR_VIRTUAL_DEVICES ScanForVirtualDevices;
    TOVI_MODULE_GET_DEVICE_INFORMATION GetDeviceInformation;
    TOVI_MODULE_IS_SUPPORTED_DEVICE IsSupportedDevice;
    TOVI_MODULE_GET_DEVICE_BRANDING_STRING GetDeviceBrandingString;
    TOVI_MODULE_INITIALIZE_ADAPTER InitializeAdapter;
};

// Slot N holds module N's own entry points, bound at build time. Only
// tests put another module in a slot, and they put the original back.
extern TOVI_MODULE_ENTRY_POINTS Global_ToviModuleTable[TOVI_MODULE_COUNT];
// What Global_ToviModuleTable holds at process start.
extern const TOVI_MODULE_ENTRY_POINTS Global_ToviBuiltInModules[TOVI_MODULE_COUNT];

// ---- the module switches ------------------------------------------------------
// Each answers for one slot; a module number above 9 answers FALSE, 0 or
// 0xC86A201F.
BOOLEAN ToviModuleIsActive(UINT32 Module);
UINT32 ToviModuleGetValidityCode(UINT32 Module);
BOOLEAN ToviModuleIsSupportedDevice(_TOVI_DEVICE_LOCATION* Location, UINT32 Module);
TOVI_STATUS ToviModuleGetDeviceBrandingString(_TOVI_DEVICE_LOCATION* Location, CHAR* BrandingString,
                                              UINT32* BrandingStringLength, UINT32 Module);
// 0xC86A201E when the module's validity constant is not its table entry.
TOVI_STATUS ToviModuleInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                        TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags, UINT32 Module);
// The first module, 0 to 9, that recognises the location; *Module is
// written only when one does (and the pointer is not null).
BOOLEAN ToviDoesAnyModuleSupportDevice(_TOVI_DEVICE_LOCATION* Location, UINT32* Module);
// TRUE when some recognising module also carries its validity constant.
BOOLEAN ToviIsAdaptersModuleValid(_TOVI_DEVICE_LOCATION* Location);
// The first recognising module's answer; 0xC86A201F when none recognises it.
TOVI_STATUS ToviModuleGetDeviceInformation(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device);
// Every module's scan, results ignored; always 0.
TOVI_STATUS ToviModuleScanForVirtualDevices(void* Argument1, void* Argument2);

namespace tovimodules_testing {
// Puts every slot's own module back.
void ResetState();
}  // namespace tovimodules_testing

// The device-information answer of a module that knows none of its family
// yet. Only a virtual function can be one of a module's own, and only
// through its parent, so the parent is still looked up: a failure there is
// the caller's to see, not hidden behind "not ours".
TOVI_STATUS ToviModuleAnswerForUnknownFamily(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device);
