// Validity constants of the module slots.
#include "tovi/src/tovimodules.h"

// Arbitrary but distinct, so that a module built for another slot is caught.
const UINT32 Global_DeviceValidityTable[TOVI_MODULE_COUNT] = {
    0x54560A00, 0x54560A01, 0x54560A02, 0x54560A03, 0x54560A04, 0x54560A05, 0x54560A06, 0, 0, 0,
};

TOVI_STATUS ToviModuleAnswerForUnknownFamily(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device) {
    const TOVI_STATUS invalidSlot = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    if (Device == nullptr) return TOVI_INVALID_PARAMETER;
    Device->DeviceId = 0;
    if (!_ToviIsVirtualDeviceLocation(&DeviceLocation)) return invalidSlot;

    _TOVI_DEVICE_LOCATION parent{};
    TOVI_STATUS status = ToviGetDeviceLocationFromPciExpressSlot(DeviceLocation.Vf.ParentDevice, &parent);
    if (status != TOVI_SUCCESS) return status;
    _TOVI_DEVICE parentDevice{};
    status = ToviGetDeviceInformation(parent, &parentDevice);
    if (status != TOVI_SUCCESS) return status;
    // No parent is of the family yet.
    return invalidSlot;
}
