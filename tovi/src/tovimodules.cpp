// The module slots: validity constants, the table of each slot's entry
// points, and the switches and support tests over them.
#include "tovi/src/tovimodules.h"

#include <algorithm>
#include <iterator>

// Arbitrary but distinct, so that a module built for another slot is caught.
const UINT32 Global_DeviceValidityTable[TOVI_MODULE_COUNT] = {
    // clang-format off
    TOVI_MODULE0_VALIDITY_CODE, 0x54560A01, 0x54560A02, TOVI_MODULE3_VALIDITY_CODE, 0x54560A04, 0x54560A05,
    0x54560A06, 0, 0, 0,
    // clang-format on
};

// Builds one slot by pasting N onto the seven function names, so N must be a plain digit. The
// fields are named in the order of the struct, as designated initialisers require.
#define TOVI_MODULE_ENTRY_POINTS_OF(N)                                                      \
    TOVI_MODULE_ENTRY_POINTS {                                                              \
        .IsActive = ToviIsActiveModule##N, .GetValidityCode = ToviGetValidityCodeModule##N, \
        .ScanForVirtualDevices = ToviModuleScanForVirtualDevicesModule##N,                  \
        .GetDeviceInformation = ToviModuleGetDeviceInformationModule##N,                    \
        .IsSupportedDevice = ToviIsSupportedDeviceModule##N,                                \
        .GetDeviceBrandingString = ToviGetDeviceBrandingStringModule##N,                    \
        .InitializeAdapter = ToviInitializeAdapterModule##N,                                \
    }

// The constant copy from which the live table is filled at start and again by ResetState.
const TOVI_MODULE_ENTRY_POINTS Global_ToviBuiltInModules[TOVI_MODULE_COUNT] = {
    TOVI_MODULE_ENTRY_POINTS_OF(0), TOVI_MODULE_ENTRY_POINTS_OF(1), TOVI_MODULE_ENTRY_POINTS_OF(2),
    TOVI_MODULE_ENTRY_POINTS_OF(3), TOVI_MODULE_ENTRY_POINTS_OF(4), TOVI_MODULE_ENTRY_POINTS_OF(5),
    TOVI_MODULE_ENTRY_POINTS_OF(6), TOVI_MODULE_ENTRY_POINTS_OF(7), TOVI_MODULE_ENTRY_POINTS_OF(8),
    TOVI_MODULE_ENTRY_POINTS_OF(9),
};
#undef TOVI_MODULE_ENTRY_POINTS_OF

// The live table, which the switches call through. It must stay below the built-in table, since
// objects in one file are initialised in the order they are defined and this one copies from the
// other.
TOVI_MODULE_ENTRY_POINTS Global_ToviModuleTable[TOVI_MODULE_COUNT] = {
    Global_ToviBuiltInModules[0], Global_ToviBuiltInModules[1], Global_ToviBuiltInModules[2],
    Global_ToviBuiltInModules[3], Global_ToviBuiltInModules[4], Global_ToviBuiltInModules[5],
    Global_ToviBuiltInModules[6], Global_ToviBuiltInModules[7], Global_ToviBuiltInModules[8],
    Global_ToviBuiltInModules[9],
};

// One case per module slot, each calling that slot's entry; a number past
// the last slot takes the default.
#define TOVI_MODULE_SWITCH(Module, Default, Call)  \
    switch (Module) {                              \
        case 0:                                    \
            return Global_ToviModuleTable[0].Call; \
        case 1:                                    \
            return Global_ToviModuleTable[1].Call; \
        case 2:                                    \
            return Global_ToviModuleTable[2].Call; \
        case 3:                                    \
            return Global_ToviModuleTable[3].Call; \
        case 4:                                    \
            return Global_ToviModuleTable[4].Call; \
        case 5:                                    \
            return Global_ToviModuleTable[5].Call; \
        case 6:                                    \
            return Global_ToviModuleTable[6].Call; \
        case 7:                                    \
            return Global_ToviModuleTable[7].Call; \
        case 8:                                    \
            return Global_ToviModuleTable[8].Call; \
        case 9:                                    \
            return Global_ToviModuleTable[9].Call; \
        default:                                   \
            return (Default);                      \
    }

// The macro returns from each case and from the default, so nothing may follow it in a body.
BOOLEAN ToviModuleIsActive(UINT32 Module){TOVI_MODULE_SWITCH(Module, FALSE, IsActive())}

// A number past the last slot answers 0, which is also the entry of slots 7 to 9. The answer alone
// therefore does not tell whether the slot exists.
UINT32 ToviModuleGetValidityCode(UINT32 Module){TOVI_MODULE_SWITCH(Module, 0u, GetValidityCode())}

BOOLEAN ToviModuleIsSupportedDevice(_TOVI_DEVICE_LOCATION* Location,
                                    UINT32 Module){TOVI_MODULE_SWITCH(Module, FALSE, IsSupportedDevice(Location))}

// For a number past the last slot neither the string nor its length is written. The module's
// validity constant is not checked here.
TOVI_STATUS ToviModuleGetDeviceBrandingString(_TOVI_DEVICE_LOCATION* Location, CHAR* BrandingString,
                                              UINT32* BrandingStringLength, UINT32 Module) {
    TOVI_MODULE_SWITCH(Module, ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE),
                       GetDeviceBrandingString(Location, BrandingString, BrandingStringLength))
}

namespace {

// Plain dispatch without a validity check; ToviModuleInitializeAdapter makes that check before
// calling it.
TOVI_STATUS InitializeInSlot(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                             TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags, UINT32 Module){
    TOVI_MODULE_SWITCH(Module, ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE),
                       InitializeAdapter(DeviceLocation, DeviceInfo, Handle, InitFlags))}

TOVI_STATUS DeviceInformationInSlot(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device, UINT32 Module){
    TOVI_MODULE_SWITCH(Module, ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE),
                       GetDeviceInformation(DeviceLocation, Device))}

// A number past the last slot counts as success, as there is nothing to scan.
TOVI_STATUS ScanInSlot(void* Argument1, void* Argument2, UINT32 Module) {
    TOVI_MODULE_SWITCH(Module, TOVI_SUCCESS, ScanForVirtualDevices(Argument1, Argument2))
}

bool CarriesItsValidity(UINT32 Module) {
    // The range test must come first, as it keeps the table from being read past its end. The code
    // comes from the live table and the constant from the slot number, so a module placed in the
    // wrong slot fails: one answering 0x54560A03 passes in slot 3 but not in slot 4.
    return Module < TOVI_MODULE_COUNT && ToviModuleGetValidityCode(Module) == Global_DeviceValidityTable[Module];
}

}  // namespace

#undef TOVI_MODULE_SWITCH

TOVI_STATUS ToviModuleInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                        TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags, UINT32 Module) {
    const TOVI_STATUS noSignature = ToviMakeCode(TOVI_ERR_NO_VALIDITY_SIGNATURE);
    // Tested ahead of the validity, because CarriesItsValidity is also false for such a number and
    // module 10 would then get the missing-signature error.
    if (Module >= TOVI_MODULE_COUNT) return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    // The module's initialisation is not entered unless its constant matches, so on this return
    // Handle and DeviceInfo are untouched.
    if (!CarriesItsValidity(Module)) return noSignature;
    return InitializeInSlot(DeviceLocation, DeviceInfo, Handle, InitFlags, Module);
}

// Slots are asked in ascending order and the search stops at the first match, so when two modules
// recognise a device the lower number wins.
BOOLEAN ToviDoesAnyModuleSupportDevice(_TOVI_DEVICE_LOCATION* Location, UINT32* Module) {
    for (UINT32 module = 0; module < TOVI_MODULE_COUNT; ++module) {
        if (ToviModuleIsSupportedDevice(Location, module)) {
            if (Module != nullptr) *Module = module;
            return TRUE;
        }
    }
    return FALSE;
}

BOOLEAN ToviIsAdaptersModuleValid(_TOVI_DEVICE_LOCATION* Location) {
    for (UINT32 module = 0; module < TOVI_MODULE_COUNT; ++module) {
        // A recognising module without its constant does not end the search. If slot 2 recognises
        // the device with a wrong constant and slot 5 with the right one, this answers TRUE, while
        // ToviDoesAnyModuleSupportDevice reports slot 2.
        if (ToviModuleIsSupportedDevice(Location, module) && CarriesItsValidity(module)) return TRUE;
    }
    return FALSE;
}

TOVI_STATUS ToviModuleGetDeviceInformation(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device) {
    UINT32 module = 0;
    // The modules are given the address of this function's own copy, so the caller's location
    // structure stays as it was. Only recognition counts here, not the validity constant.
    if (!ToviDoesAnyModuleSupportDevice(&DeviceLocation, &module)) {
        return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    }
    return DeviceInformationInSlot(DeviceLocation, Device, module);
}

TOVI_STATUS ToviModuleScanForVirtualDevices(void* Argument1, void* Argument2) {
    // A failed scan does not keep the later slots from being scanned, and inactive modules are not
    // skipped.
    for (UINT32 module = 0; module < TOVI_MODULE_COUNT; ++module) (void)ScanInSlot(Argument1, Argument2, module);
    return TOVI_SUCCESS;
}

// No path returns success: a parent that is found and answers still ends in the invalid-slot
// error.
TOVI_STATUS ToviModuleAnswerForUnknownFamily(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device) {
    const TOVI_STATUS invalidSlot = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    if (Device == nullptr) return TOVI_INVALID_PARAMETER;
    // Cleared before the first lookup, so the caller finds 0 here whichever error follows.
    Device->DeviceId = 0;
    // Must precede the parent lookup, which reads the Vf part of the location; that part has
    // meaning only for a virtual function.
    if (!_ToviIsVirtualDeviceLocation(&DeviceLocation)) return invalidSlot;

    _TOVI_DEVICE_LOCATION parent{};
    TOVI_STATUS status = ToviGetDeviceLocationFromPciExpressSlot(DeviceLocation.Vf.ParentDevice, &parent);
    if (status != TOVI_SUCCESS) return status;
    _TOVI_DEVICE parentDevice{};
    // Only the status is used; what is learned about the parent is dropped. An error goes back
    // unchanged, so the caller can tell a failed parent from a device that is not the module's.
    status = ToviGetDeviceInformation(parent, &parentDevice);
    if (status != TOVI_SUCCESS) return status;
    // No parent is of the family yet.
    return invalidSlot;
}

namespace tovimodules_testing {
void ResetState() {
    // Copies all ten slots, so a test need not remember which ones it replaced.
    std::copy(std::begin(Global_ToviBuiltInModules), std::end(Global_ToviBuiltInModules),
              std::begin(Global_ToviModuleTable));
}
}  // namespace tovimodules_testing
