// Module 3's descriptor: the core's seven entry points, the adapter types and the branding table.
#include "tovi/adapters/module3/module3.h"

#include <algorithm>
#include <array>

#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_i.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_virt.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/pci_i.h"
#include "tovi/src/tovimodules.h"

namespace {

// ---- branding ---------------------------------------------------------------------------------------------------
// The maker's boards carry its vendor as their subsystem vendor; the row for every other subsystem comes last in
// each type, so that a board's own row is found first.
constexpr UINT16 kDesktopBoard = 0x0001;
constexpr UINT16 kServerBoard = 0x0002;
constexpr UINT16 kDualPortServerBoard = 0x0003;
constexpr UINT16 kEverySubsystem = TOVI_BRANDING_ANY_ID;

// Type is the link to the device list: a row applies to the devices that carry the same type, so a
// product row without such a device has no effect.
struct Module3Product {
    tanvo_mac_type Type;
    UINT16 SubDevice;
    const CHAR* Name;
};

// Every device of a type gets each of its type's rows, in this order.
constexpr Module3Product kModule3Products[] = {
    {tanvo_mac_VZ411EB, kDesktopBoard, "Corva(R) VZ411 10 Gigabit Desktop Adapter"},
    {tanvo_mac_VZ411EB, kServerBoard, "Corva(R) VZ411 10 Gigabit Server Adapter"},
    {tanvo_mac_VZ411EB, kEverySubsystem, "Corva(R) VZ411 10 Gigabit Network Connection"},
    {tanvo_mac_VZ412EB, kDesktopBoard, "Corva(R) VZ412 10 Gigabit Desktop Adapter"},
    {tanvo_mac_VZ412EB, kServerBoard, "Corva(R) VZ412 10 Gigabit Server Adapter"},
    {tanvo_mac_VZ412EB, kDualPortServerBoard, "Corva(R) VZ412 10 Gigabit Dual Port Server Adapter"},
    {tanvo_mac_VZ412EB, kEverySubsystem, "Corva(R) VZ412 10 Gigabit Network Connection"},
    {tanvo_mac_VZ412_vf, kEverySubsystem, "Corva(R) VZ412 10 Gigabit Virtual Function"},
    {tanvo_mac_VZ402, kDesktopBoard, "Corva(R) VZ402 10 Gigabit Desktop Adapter"},
    {tanvo_mac_VZ402, kServerBoard, "Corva(R) VZ402 10 Gigabit Server Adapter"},
    {tanvo_mac_VZ402, kEverySubsystem, "Corva(R) VZ402 10 Gigabit Network Connection"},
    {tanvo_mac_VZ402_vf, kEverySubsystem, "Corva(R) VZ402 10 Gigabit Virtual Function"},
    {tanvo_mac_VZ403, kServerBoard, "Corva(R) VZ403 10 Gigabit Server Adapter"},
    {tanvo_mac_VZ403, kEverySubsystem, "Corva(R) VZ403 10 Gigabit Network Connection"},
};

// The position is the tanvo_mac_type value, so the strings have to stay in the order of that
// enumeration. A string missing at the end would compile and leave a null entry.
constexpr std::array<const CHAR*, tanvo_num_macs> kMacTypeStrings = {
    nullptr, "VZ411EB", "VZ412EB", "VZ412_vf", "VZ402", "VZ402_vf", "VZ403", "VZ403_vf",
};

struct Module3Device {
    UINT16 Id;
    tanvo_mac_type Type;
};

// The devices the module drives, in list order; the VZ403's virtual functions are none of them.
constexpr auto kModule3Devices = [] {
    // The size has to equal the number of ids added below. One id too many indexes past the array,
    // which a constant expression rejects at compile time; one too few leaves a zeroed entry at
    // the end.
    std::array<Module3Device, 45> devices{};
    size_t at = 0;
    const auto add = [&](const auto& ids, tanvo_mac_type type) {
        for (const UINT16 id : ids) devices[at++] = {id, type};
    };
    add(TANVO_VZ411_DEVICE_IDS, tanvo_mac_VZ411EB);
    add(TANVO_VZ412_DEVICE_IDS, tanvo_mac_VZ412EB);
    add(TANVO_VZ412_VF_DEVICE_IDS, tanvo_mac_VZ412_vf);
    add(TANVO_VZ402_DEVICE_IDS, tanvo_mac_VZ402);
    add(TANVO_VZ402_VF_DEVICE_IDS, tanvo_mac_VZ402_vf);
    add(TANVO_VZ403_DEVICE_IDS, tanvo_mac_VZ403);
    return devices;
}();

// Holds the table size declared in the header to the two lists. A VZ412EB device adds four rows
// and a VZ403 device two, so a new id or product row needs that constant changed as well; the 1 is
// the row that belongs to no product.
static_assert(ToviBrandedRowCount(kModule3Devices, kModule3Products, &Module3Device::Type) + 1 ==
              TOVI_MODULE3_ADAPTER_LOOKUP_TABLE_ROWS);

// Fills the scratch record's identity as the shared code reads it.
void CopyIdentity(tanvo_hw& Hw, UINT16 Device, UINT8 Revision, UINT16 Vendor, UINT16 SubDevice, UINT16 SubVendor) {
    // The type starts as unknown and is worked out later from the ids. Four parameters share the
    // type UINT16, so the compiler does not notice two of them swapped in a call.
    Hw.mac.type = tanvo_mac_unknown;
    Hw.device_id = Device;
    Hw.revision_id = Revision;
    Hw.vendor_id = Vendor;
    Hw.subsystem_device_id = SubDevice;
    Hw.subsystem_vendor_id = SubVendor;
}

}  // namespace

// Joins devices and products into one flat table, which the branding lookup below hands on with
// its row count.
const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, TOVI_MODULE3_ADAPTER_LOOKUP_TABLE_ROWS>
    Global_Module3AdapterLookupTable = ToviBrandingRows<TOVI_MODULE3_ADAPTER_LOOKUP_TABLE_ROWS>(
        kModule3Devices, kModule3Products, TOVI_VENDOR_ID, &Module3Device::Id, &Module3Device::Type, kMacTypeStrings,
        "Corva(R) 10 Gigabit Network Adapter");

// ---- adapter types ----------------------------------------------------------------------------------------------

TOVI_MAC_TYPE _ToviTanvoGetMacTypeFromSharedCode(tanvo_hw* Hw) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering _ToviTanvoGetMacTypeFromSharedCode\n");
    Hw->mac.type = tanvo_mac_unknown;
    // Device ids mean something only within one vendor, so another vendor's device stops here with
    // its type still unknown.
    if (Hw->vendor_id != TOVI_VENDOR_ID) return 0;
    (void)tanvo_set_mac_type(Hw);
    // The type field decides, not the status of the call above. An unknown type and the VZ403's
    // virtual functions both end in the default and give 0, in line with the device list.
    switch (Hw->mac.type) {
        case tanvo_mac_VZ411EB:
            return TOVI_TANVO_MAC_VZ411;
        case tanvo_mac_VZ412EB:
            return TOVI_TANVO_MAC_VZ412;
        case tanvo_mac_VZ402:
            return TOVI_TANVO_MAC_VZ402;
        case tanvo_mac_VZ403:
            return TOVI_TANVO_MAC_VZ403;
        // Both families' virtual functions share one adapter type, so the result no longer tells
        // which physical family they belong to.
        case tanvo_mac_VZ412_vf:
        case tanvo_mac_VZ402_vf:
            return TOVI_TANVO_MAC_VF;
        default:
            return 0;
    }
}

// Works on a scratch record that is released on return. A null device and a failed allocation also
// give 0, which a caller cannot tell from a device the module does not drive.
TOVI_MAC_TYPE _ToviTanvoGetMacTypeFromPci(_PCI_DEVICE* PciDevice) {
    if (PciDevice == nullptr) return 0;
    const auto scratch = tovi_heap::AllocateArray<tanvo_hw>(1);
    if (scratch == nullptr) return 0;
    CopyIdentity(scratch[0], PciDevice->DeviceId, PciDevice->RevisionId, PciDevice->VendorId, PciDevice->SubsystemId,
                 PciDevice->SubsystemVendorId);
    return _ToviTanvoGetMacTypeFromSharedCode(scratch.get());
}

BOOLEAN _ToviIsKrevoTanvoDevice(_PCI_DEVICE* PciDevice) {
    return _ToviTanvoGetMacTypeFromPci(PciDevice) != 0 ? TRUE : FALSE;
}

// Takes the identity from the adapter's VendorInfo, which therefore has to be filled beforehand.
// An unrecognised device stores 0 as the type, while a failed allocation leaves the earlier type
// in place; both return FALSE.
BOOLEAN _ToviTanvoSetMacTypeFromPci(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return FALSE;
    const auto scratch = tovi_heap::AllocateArray<tanvo_hw>(1);
    if (scratch == nullptr) {
        ToviMaskedDebugPrint(TOVI_DEBUG_DMA, "tanvo_hw mem allocation failed!");
        return FALSE;
    }
    const TOVI_ADAPTER_VENDOR_INFO& info = Adapter->VendorInfo;
    CopyIdentity(scratch[0], info.Device, info.Revision, info.Vendor, info.SubDevice, info.SubVendor);
    Adapter->ToviMacType = _ToviTanvoGetMacTypeFromSharedCode(scratch.get());
    return Adapter->ToviMacType != 0 ? TRUE : FALSE;
}

// Goes by the device id alone, without the vendor, and knows the VZ412 and VZ402 lists; an id of a
// VZ403 virtual function gives FALSE.
BOOLEAN _ToviTanvoIsVirtualFunction(UINT16 DeviceId) {
    return std::ranges::find(TANVO_VZ412_VF_DEVICE_IDS, DeviceId) != TANVO_VZ412_VF_DEVICE_IDS.end() ||
                   std::ranges::find(TANVO_VZ402_VF_DEVICE_IDS, DeviceId) != TANVO_VZ402_VF_DEVICE_IDS.end()
               ? TRUE
               : FALSE;
}

// ---- the descriptor ---------------------------------------------------------------------------------------------

BOOLEAN ToviIsActiveModule3(void) {
    return TRUE;
}

UINT32 ToviGetValidityCodeModule3(void) {
    return TOVI_MODULE3_VALIDITY_CODE;
}

// The module's virtual functions are listed through their physical function's adapter instead.
TOVI_STATUS ToviModuleScanForVirtualDevicesModule3(void*, void*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviModuleGetDeviceInformationModule3(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device) {
    return _ToviTanvoGetVirtualDeviceInformation(DeviceLocation, Device);
}

BOOLEAN ToviIsSupportedDeviceModule3(_TOVI_DEVICE_LOCATION* DeviceLocation) {
    const auto device = tovi_heap::AllocateArray<_TOVI_DEVICE>(1);
    const auto pci = tovi_heap::AllocateArray<_PCI_DEVICE>(1);
    if (DeviceLocation == nullptr || device == nullptr || pci == nullptr) return FALSE;
    // A location in the library's own form goes through its device record, which is then converted
    // to a PCI record; any other location has its configuration header read directly. The statuses
    // are dropped, so the answer rests on the ids that end up in pci.
    if (ToviIsDeviceLocationAToviDeviceLocation(DeviceLocation)) {
        (void)ToviGetDeviceInformation(*DeviceLocation, device.get());
        (void)ToviGetPciDeviceFromToviDevice(device.get(), pci.get());
    } else {
        (void)ToviGetPciDeviceInformation(*DeviceLocation, pci.get(), TOVI_PCI_HEADER_DWORDS);
    }
    return _ToviIsKrevoTanvoDevice(pci.get());
}

TOVI_STATUS ToviGetDeviceBrandingStringModule3(_TOVI_DEVICE_LOCATION* DeviceLocation, CHAR* BrandingString,
                                               UINT32* BrandingStringLength) {
    // Checked first, so that a device of another module is answered with the unsupported code and
    // not looked up in this table.
    if (!ToviIsSupportedDeviceModule3(DeviceLocation)) return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    return _ToviGetDeviceBrandingStringFromModuleTable(DeviceLocation, BrandingString, BrandingStringLength,
                                                       Global_Module3AdapterLookupTable.data(),
                                                       TOVI_MODULE3_ADAPTER_LOOKUP_TABLE_ROWS);
}

TOVI_STATUS ToviInitializeAdapterModule3(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                         TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
    if (!ToviIsSupportedDeviceModule3(&DeviceLocation)) return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    // The support check accepts virtual functions as well as physical ones, so the two have to be
    // parted here: each kind has an initialization of its own, and both get the caller's arguments
    // unchanged.
    if (_ToviTanvoVirtIsVirtualDevice(&DeviceLocation)) {
        return _ToviTanvoVirtInitializeAdapter(DeviceLocation, DeviceInfo, Handle, InitFlags);
    }
    return _ToviTanvoInitializeAdapter(DeviceLocation, DeviceInfo, Handle, InitFlags);
}
