// The adapter lifecycle: a device location becomes a live adapter in the
// handle table and goes back; the handle check and the support tests.
#include <memory>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/linux/library/linuxdevice_i.h"
#include "tovi/src/tovimodules.h"
#include "tovi/src/tovioctllib.h"

namespace {

// Result of ToviGetDeviceFamily when there is no location or the search writes no module number.
constexpr UINT32 kNoFamily = 0xFFFFFFFF;

// Frees the adapter and its private block and gives its table entry back.
void ForgetAdapter(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // The entry goes before the memory does. The handle check compares pointers against this
    // table, so a freed adapter must not stay listed.
    for (auto& entry : Global_ToviAdapters) {
        if (entry == Adapter) entry = nullptr;
    }
    // The private block is reached through the adapter, so it has to be freed first.
    ToviFreeMemory(Adapter->Private);
    ToviFreeMemory(Adapter);
}

// Everything a live adapter holds of the core and the OS part, in reverse
// order of taking; the OS part is released here and nowhere else.
void DismantleAdapter(TOVI_ADAPTER_STRUCTURE* Adapter) {
    (void)_ToviReleaseAdapterOs(Adapter);
    // The lock lives inside the adapter structure and must be given up before ForgetAdapter frees
    // that memory.
    ToviFreeSpinLock(&Adapter->TxControl.SpinLock);
    ForgetAdapter(Adapter);
}

// A failed initialisation leaves nothing listed: a slot kept for the caller
// would hold the in-use mark and a downed interface until a release that
// the caller, given an error, has no reason to make.
TOVI_STATUS GiveBack(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_ADAPTER_HANDLE* Handle, TOVI_STATUS Status) {
    // The adapter is gone after this call. Status is the caller's original error, so nothing that
    // happens during dismantling can replace it.
    DismantleAdapter(Adapter);
    *Handle = nullptr;
    return Status;
}

// Runs once a slot is taken and before the OS part and the module, which then overwrite what they
// know better. Calling it later would wipe their results. Private and DeviceLocation are left as
// they are.
void SetDefaults(TOVI_ADAPTER_STRUCTURE& Adapter, UINT32 InitFlags, const _TOVI_DEVICE& Device) {
    Adapter.ResetDelay = 0;
    Adapter.InitFlags = InitFlags;
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "InitFlags: 0x%08x\n", InitFlags);
    Adapter.ToviMacType = 0;
    Adapter.RegisterSet = nullptr;
    Adapter.HardwarePhysicalAddress = 0;
    Adapter.HardwareIoAddress = 0;
    Adapter.IsPciXMode = FALSE;
    Adapter.AdapterInitialized = FALSE;
    Adapter.OsDeviceDetails = nullptr;
    Adapter.FlashInfo = TOVI_FLASH_INFORMATION{};
    Adapter.VendorInfo = TOVI_ADAPTER_VENDOR_INFO{
        .Vendor = Device.VendorId,
        .Device = Device.DeviceId,
        .SubVendor = Device.SubVendorId,
        .SubDevice = Device.SubSystemId,
        .Revision = Device.RevisionId,
    };
    Adapter.LinkSettings = TOVI_LINK_SETTINGS{
        .Size = sizeof(TOVI_LINK_SETTINGS),
        .AutoNegEnabled = FALSE,
        .AutoNegAdvertisedSpeedDuplex = TOVI_SPEED_DUPLEX_INVALID,
        .AutoNegAdvertisedFlowControl = TOVI_FLOW_CONTROL_NONE,
        .ForcedSpeedDuplex = TOVI_SPEED_DUPLEX_INVALID,
        .LoopbackMode = TOVI_LOOPBACK_MODE_INVALID,
        .WaitForAutoNegToComplete = FALSE,
    };
    _ToviInitAdapterDefaultFunctions(&Adapter);
    (void)ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
    // Clearing comes before the lock is set up; the other way round would wipe the fresh lock.
    Adapter.TxControl = TOVI_TX_CONTROL{};
    ToviInitializeSpinLock(&Adapter.TxControl.SpinLock);
}

// Lets a unique_ptr hand library memory back through ToviFreeMemory on every return path.
struct FreeWithLibrary {
    void operator()(void* Address) const { ToviFreeMemory(Address); }
};

}  // namespace

// Refusals up to the support check leave *Handle as the caller had it. From the slot search on it
// is written, and a failure in the OS part or the module sets it back to null.
TOVI_STATUS ToviInitializeAdapter(TOVI_DEVICE_LOCATION DeviceLocation, void* DeviceInfo, TOVI_ADAPTER_HANDLE* Handle,
                                  UINT32 InitFlags) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT, "Entering ToviInitializeAdapter\n");
    if (Handle == nullptr) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Returning early, parameter invalid\n");
        return TOVI_INVALID_PARAMETER;
    }
    if ((InitFlags & TOVI_INIT_FLAG_FULL) != 0 && ToviIsDriverlessMode()) {
        return ToviMakeCode(TOVI_ERR_DRIVER_CONNECTION_FAILED);
    }

    // A slot that finds no device keeps the caller's location rather than garbage.
    _TOVI_DEVICE_LOCATION location = DeviceLocation;
    // A location already in the library's own form skips the lookup by PCI slot.
    if (!ToviIsDeviceLocationAToviDeviceLocation(&DeviceLocation)) {
        (void)ToviGetDeviceLocationFromPciSlot(&DeviceLocation, &location);
    }

    // Zero-filled because the read's status is ignored: where no device answers, the vendor
    // information becomes zeros.
    _TOVI_DEVICE localDevice{};
    _TOVI_DEVICE* device = &localDevice;
    if (DeviceInfo == nullptr) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "DeviceInfo was NULL - read device from location.\n");
        (void)ToviGetDeviceInformation(location, &localDevice);
    } else if (ToviIsDeviceAToviDevice(DeviceInfo)) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "TOVI_DEVICE detected\n");
        // The caller's record is used in place, so its ids reach VendorInfo even where they differ
        // from the device at the location.
        device = static_cast<_TOVI_DEVICE*>(DeviceInfo);
    } else {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "PCI_DEVICE detected\n");
        (void)ToviGetDeviceInformation(location, &localDevice);
    }

    // Support is judged by location alone, before a slot is taken, so a refusal here has nothing
    // to give back.
    if (!ToviIsSupportedDeviceLocation(&location)) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT,
                             "Returning Early. Device is not supported; returns TOVI_WRONG_MODULE_FOR_DEVICE\n");
        return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    }

    TOVI_ADAPTER_STRUCTURE* adapter = nullptr;
    TOVI_STATUS status = _ToviFindAvailableAdapterStructure(location, &adapter);
    *Handle = adapter;
    if (status != TOVI_SUCCESS || adapter == nullptr) {
        (void)_ToviReleaseAdapterOs(nullptr);
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "ToviInitializeAdapter returning %x\n", status);
        return status;
    }

    SetDefaults(*adapter, InitFlags, *device);

    // A virtual function is never taken from a network driver of its own;
    // the stored flags still say what the caller asked.
    UINT32 effectiveFlags = InitFlags;
    // With 0x30000000 from the caller, InitFlags keeps 0x30000000 while the OS part and the module
    // get 0x20000000.
    if (_ToviIsVirtualDeviceLocation(&location)) effectiveFlags &= ~TOVI_INIT_FLAG_TAKE_FROM_DRIVER;

    // The OS part comes first; if it fails, the module is never called.
    status = _ToviInitializeAdapterOs(location, device, adapter, effectiveFlags);
    if (status != TOVI_SUCCESS) return GiveBack(adapter, Handle, status);

    UINT32 module = 0;
    status = ToviDoesAnyModuleSupportDevice(&location, &module)
                 ? ToviModuleInitializeAdapter(location, device, Handle, effectiveFlags, module)
                 : ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    // GiveBack frees the adapter, so the return below must come before the post-initialisation
    // step that uses it.
    if (status != TOVI_SUCCESS) (void)GiveBack(adapter, Handle, status);
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "ToviInitializeAdapter returning %x\n", status);
    if (status != TOVI_SUCCESS) return status;
    return _ToviPostInitializeAdapterOs(adapter);
}

// The module's release function runs first, while the OS part and the lock still exist. Neither
// its result nor an empty function slot stops the dismantling, so a valid handle always yields
// success.
TOVI_STATUS ToviReleaseAdapter(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    if (adapter->NdiFunctions.ToviFuncReleaseAdapter != nullptr) {
        (void)adapter->NdiFunctions.ToviFuncReleaseAdapter(Handle);
    } else {
        (void)ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE, "Starting _ToviReleaseAdapterOs\n");
    DismantleAdapter(adapter);
    return TOVI_SUCCESS;
}

BOOLEAN _ToviIsHandleValidFunc(const void* Handle, const char*, UINT32) {
    // Free table entries are null too, so without this test a null handle would match one of them.
    if (Handle == nullptr) return FALSE;
    for (const auto* entry : Global_ToviAdapters) {
        if (entry == Handle) return TRUE;
    }
    return FALSE;
}

TOVI_STATUS ToviMarkAdapterNotInUse(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) {
        ToviDebugPrint("Invalid Adapter Handle - Couldnt mark adapter\n");
        return invalidHandle;
    }
    const auto* adapter = static_cast<const TOVI_ADAPTER_STRUCTURE*>(Handle);
    // FALSE asks for the mark to be cleared; the adapter stays listed and live. If no mark was
    // changed, the caller gets the in-use error.
    if (_ToviMarkAdapterInUse(Handle, adapter->DeviceLocation, FALSE)) return TOVI_SUCCESS;
    return ToviMakeCode(TOVI_ERR_ADAPTER_IN_USE);
}

BOOLEAN ToviIsSupportedDeviceLocation(TOVI_DEVICE_LOCATION* Location) {
    if (Location == nullptr) return FALSE;
    return ToviDoesAnyModuleSupportDevice(Location, nullptr);
}

BOOLEAN ToviIsSupportedDevice(PCI_DEVICE* PciDevice) {
    if (PciDevice == nullptr) return FALSE;
    // Owns the block for the rest of the function, including the return when no device matches the
    // header.
    const std::unique_ptr<_TOVI_DEVICE_LOCATION, FreeWithLibrary> location(
        static_cast<_TOVI_DEVICE_LOCATION*>(ToviAllocateMemory(sizeof(_TOVI_DEVICE_LOCATION))));
    if (location == nullptr) return FALSE;
    if (ToviGetDeviceLocationFromPciDevice(PciDevice, location.get()) != TOVI_SUCCESS) return FALSE;
    return ToviIsSupportedDeviceLocation(location.get());
}

UINT32 ToviGetDeviceFamily(TOVI_DEVICE_LOCATION* Location) {
    UINT32 family = kNoFamily;
    if (Location != nullptr) (void)ToviDoesAnyModuleSupportDevice(Location, &family);
    return family;
}
