// Module 0's descriptor: the core's seven entry points, the adapter types and the branding table.
#include "tovi/adapters/module0/module0.h"

#include <algorithm>
#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_virt.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/pci_i.h"
#include "tovi/src/tovimodules.h"

namespace {

// ---- branding ---------------------------------------------------------------------------------------------------
// The maker's boards carry its vendor as their subsystem vendor; the row for every other subsystem comes last in
// each type, so that a board's own row is found first.
constexpr UINT16 kDesktopBoard = 0x0001;
// Compared with the subsystem device identifier. With a device of type kevra_VZ121, subsystem
// 0x0002 selects "Corva(R) VZ121 Gigabit Server Adapter".
constexpr UINT16 kServerBoard = 0x0002;
// Only kevra_VZ111 has a row for this board. On any other type, subsystem 0x0003 matches no board
// row and ends at the type's kEverySubsystem row.
constexpr UINT16 kDualPortServerBoard = 0x0003;
// The wildcard takes the place of a subsystem identifier. The vth, vqt and virtual function types
// have this row alone, so their names never depend on the board.
constexpr UINT16 kEverySubsystem = TOVI_BRANDING_ANY_ID;

// One product name for a controller type rather than for a single device identifier.
// ToviBrandingRows joins these rows with kModule0Devices through the type, so a new identifier of
// a known type needs no new product here.
struct Module0Product {
    // The join key, matched against kevra_device_id_entry::mac_type. A type without any row here
    // gives its devices no name of their own.
    kevra_mac_type Type;
    UINT16 SubDevice;
    const CHAR* Name;
};

// Every device of a type gets each of its type's rows, in this order.
constexpr Module0Product kModule0Products[] = {
    {kevra_VZ101, kDesktopBoard, "Corva(R) VZ101 Gigabit Desktop Adapter"},
    {kevra_VZ101, kServerBoard, "Corva(R) VZ101 Gigabit Server Adapter"},
    {kevra_VZ101, kEverySubsystem, "Corva(R) VZ101 Gigabit Network Connection"},
    {kevra_VZ102, kDesktopBoard, "Corva(R) VZ102 Gigabit Desktop Adapter"},
    {kevra_VZ102, kServerBoard, "Corva(R) VZ102 Gigabit Server Adapter"},
    {kevra_VZ102, kEverySubsystem, "Corva(R) VZ102 Gigabit Network Connection"},
    {kevra_VZ103, kDesktopBoard, "Corva(R) VZ103 Gigabit Desktop Adapter"},
    {kevra_VZ103, kServerBoard, "Corva(R) VZ103 Gigabit Server Adapter"},
    {kevra_VZ103, kEverySubsystem, "Corva(R) VZ103 Gigabit Network Connection"},
    {kevra_VZ104, kDesktopBoard, "Corva(R) VZ104 Gigabit Desktop Adapter"},
    {kevra_VZ104, kServerBoard, "Corva(R) VZ104 Gigabit Server Adapter"},
    {kevra_VZ104, kEverySubsystem, "Corva(R) VZ104 Gigabit Network Connection"},
    {kevra_VZ105, kDesktopBoard, "Corva(R) VZ105 Gigabit Desktop Adapter"},
    {kevra_VZ105, kServerBoard, "Corva(R) VZ105 Gigabit Server Adapter"},
    {kevra_VZ105, kEverySubsystem, "Corva(R) VZ105 Gigabit Network Connection"},
    {kevra_VZ105_rev_3, kDesktopBoard, "Corva(R) VZ105 rev. 3 Gigabit Desktop Adapter"},
    {kevra_VZ105_rev_3, kServerBoard, "Corva(R) VZ105 rev. 3 Gigabit Server Adapter"},
    {kevra_VZ105_rev_3, kEverySubsystem, "Corva(R) VZ105 rev. 3 Gigabit Network Connection"},
    {kevra_VZ106, kDesktopBoard, "Corva(R) VZ106 Gigabit Desktop Adapter"},
    {kevra_VZ106, kServerBoard, "Corva(R) VZ106 Gigabit Server Adapter"},
    {kevra_VZ106, kEverySubsystem, "Corva(R) VZ106 Gigabit Network Connection"},
    {kevra_VZ106_rev_3, kDesktopBoard, "Corva(R) VZ106 rev. 3 Gigabit Desktop Adapter"},
    {kevra_VZ106_rev_3, kServerBoard, "Corva(R) VZ106 rev. 3 Gigabit Server Adapter"},
    {kevra_VZ106_rev_3, kEverySubsystem, "Corva(R) VZ106 rev. 3 Gigabit Network Connection"},
    {kevra_VZ107, kDesktopBoard, "Corva(R) VZ107 Gigabit Desktop Adapter"},
    {kevra_VZ107, kServerBoard, "Corva(R) VZ107 Gigabit Server Adapter"},
    {kevra_VZ107, kEverySubsystem, "Corva(R) VZ107 Gigabit Network Connection"},
    {kevra_VZ107_rev_2, kDesktopBoard, "Corva(R) VZ107 rev. 2 Gigabit Desktop Adapter"},
    {kevra_VZ107_rev_2, kServerBoard, "Corva(R) VZ107 rev. 2 Gigabit Server Adapter"},
    {kevra_VZ107_rev_2, kEverySubsystem, "Corva(R) VZ107 rev. 2 Gigabit Network Connection"},
    {kevra_VZ108, kDesktopBoard, "Corva(R) VZ108 Gigabit Desktop Adapter"},
    {kevra_VZ108, kServerBoard, "Corva(R) VZ108 Gigabit Server Adapter"},
    {kevra_VZ108, kEverySubsystem, "Corva(R) VZ108 Gigabit Network Connection"},
    {kevra_VZ108_rev_2, kDesktopBoard, "Corva(R) VZ108 rev. 2 Gigabit Desktop Adapter"},
    {kevra_VZ108_rev_2, kServerBoard, "Corva(R) VZ108 rev. 2 Gigabit Server Adapter"},
    {kevra_VZ108_rev_2, kEverySubsystem, "Corva(R) VZ108 rev. 2 Gigabit Network Connection"},
    {kevra_VZ111, kDesktopBoard, "Corva(R) VZ111 Gigabit Desktop Adapter"},
    {kevra_VZ111, kServerBoard, "Corva(R) VZ111 Gigabit Server Adapter"},
    {kevra_VZ111, kDualPortServerBoard, "Corva(R) VZ111 Gigabit Dual Port Server Adapter"},
    {kevra_VZ111, kEverySubsystem, "Corva(R) VZ111 Gigabit Network Connection"},
    {kevra_VZ112, kDesktopBoard, "Corva(R) VZ112 Gigabit Desktop Adapter"},
    {kevra_VZ112, kServerBoard, "Corva(R) VZ112 Gigabit Server Adapter"},
    {kevra_VZ112, kEverySubsystem, "Corva(R) VZ112 Gigabit Network Connection"},
    {kevra_VZ113, kDesktopBoard, "Corva(R) VZ113 Gigabit Desktop Adapter"},
    {kevra_VZ113, kServerBoard, "Corva(R) VZ113 Gigabit Server Adapter"},
    {kevra_VZ113, kEverySubsystem, "Corva(R) VZ113 Gigabit Network Connection"},
    {kevra_VZ114, kDesktopBoard, "Corva(R) VZ114 Gigabit Desktop Adapter"},
    {kevra_VZ114, kServerBoard, "Corva(R) VZ114 Gigabit Server Adapter"},
    {kevra_VZ114, kEverySubsystem, "Corva(R) VZ114 Gigabit Network Connection"},
    {kevra_VZ115, kDesktopBoard, "Corva(R) VZ115 Gigabit Desktop Adapter"},
    {kevra_VZ115, kServerBoard, "Corva(R) VZ115 Gigabit Server Adapter"},
    {kevra_VZ115, kEverySubsystem, "Corva(R) VZ115 Gigabit Network Connection"},
    {kevra_vz116lan, kDesktopBoard, "Corva(R) VZ116 Gigabit Desktop Adapter"},
    {kevra_vz116lan, kServerBoard, "Corva(R) VZ116 Gigabit Server Adapter"},
    {kevra_vz116lan, kEverySubsystem, "Corva(R) VZ116 Gigabit Network Connection"},
    {kevra_vth8lan, kEverySubsystem, "Corva(R) VTH8 Gigabit Network Connection"},
    {kevra_vth9lan, kEverySubsystem, "Corva(R) VTH9 Gigabit Network Connection"},
    {kevra_vth10lan, kEverySubsystem, "Corva(R) VTH10 Gigabit Network Connection"},
    {kevra_vqtlan, kEverySubsystem, "Corva(R) VQT Gigabit Network Connection"},
    {kevra_vqt2lan, kEverySubsystem, "Corva(R) VQT2 Gigabit Network Connection"},
    {kevra_vqt_kmo, kEverySubsystem, "Corva(R) VQT-KMO Gigabit Network Connection"},
    {kevra_VZ121, kDesktopBoard, "Corva(R) VZ121 Gigabit Desktop Adapter"},
    {kevra_VZ121, kServerBoard, "Corva(R) VZ121 Gigabit Server Adapter"},
    {kevra_VZ121, kEverySubsystem, "Corva(R) VZ121 Gigabit Network Connection"},
    {kevra_VZ122, kDesktopBoard, "Corva(R) VZ122 Gigabit Desktop Adapter"},
    {kevra_VZ122, kServerBoard, "Corva(R) VZ122 Gigabit Server Adapter"},
    {kevra_VZ122, kEverySubsystem, "Corva(R) VZ122 Gigabit Network Connection"},
    {kevra_VZ123, kDesktopBoard, "Corva(R) VZ123 Gigabit Desktop Adapter"},
    {kevra_VZ123, kServerBoard, "Corva(R) VZ123 Gigabit Server Adapter"},
    {kevra_VZ123, kEverySubsystem, "Corva(R) VZ123 Gigabit Network Connection"},
    {kevra_vz124, kDesktopBoard, "Corva(R) VZ124 Gigabit Desktop Adapter"},
    {kevra_vz124, kServerBoard, "Corva(R) VZ124 Gigabit Server Adapter"},
    {kevra_vz124, kEverySubsystem, "Corva(R) VZ124 Gigabit Network Connection"},
    {kevra_vz125, kDesktopBoard, "Corva(R) VZ125 Gigabit Desktop Adapter"},
    {kevra_vz125, kServerBoard, "Corva(R) VZ125 Gigabit Server Adapter"},
    {kevra_vz125, kEverySubsystem, "Corva(R) VZ125 Gigabit Network Connection"},
    {kevra_vz126, kDesktopBoard, "Corva(R) VZ126 Gigabit Desktop Adapter"},
    {kevra_vz126, kServerBoard, "Corva(R) VZ126 Gigabit Server Adapter"},
    {kevra_vz126, kEverySubsystem, "Corva(R) VZ126 Gigabit Network Connection"},
    {kevra_vz127, kDesktopBoard, "Corva(R) VZ127 Gigabit Desktop Adapter"},
    {kevra_vz127, kServerBoard, "Corva(R) VZ127 Gigabit Server Adapter"},
    {kevra_vz127, kEverySubsystem, "Corva(R) VZ127 Gigabit Network Connection"},
    {kevra_vfadapt, kEverySubsystem, "Corva(R) VZ122 Gigabit Virtual Function"},
    {kevra_vfadapt_vz124, kEverySubsystem, "Corva(R) VZ124 Gigabit Virtual Function"},
};

// Indexed by the value of kevra_mac_type, so the names must stand in the order of the enumeration:
// a type inserted in the middle needs its name at the same place, or all later names shift by one.
// Entry 0 is kevra_undefined and has no name.
constexpr std::array<const CHAR*, kevra_num_macs> kMacTypeStrings = {
    nullptr,    "VZ101",       "VZ102",   "VZ103",       "VZ104",  "VZ105",   "VZ105_rev_3",   "VZ106", "VZ106_rev_3",
    "VZ107",    "VZ107_rev_2", "VZ108",   "VZ108_rev_2", "VZ111",  "VZ112",   "VZ113",         "VZ114", "VZ115",
    "vz116lan", "vth8lan",     "vth9lan", "vth10lan",    "vqtlan", "vqt2lan", "vqt_kmo",       "VZ121", "VZ122",
    "VZ123",    "vz124",       "vz125",   "vz126",       "vz127",  "vfadapt", "vfadapt_vz124",
};
// An array with too few initialisers is filled up with null pointers, so a forgotten name leaves
// the last entry null and stops the build here. Too many names do not compile in the first place.
// The check sees the number of names, not their order.
static_assert(kMacTypeStrings.back() != nullptr, "one name per kevra_mac_type");

// The module's devices: the shared code's, then the aliases under their targets' types.
constexpr auto kModule0Devices = [] {
    // The two extra elements are for the aliases. A further alias needs a larger array here, its
    // own assignment below and its own translation in _ToviVz10xGetMacIdFromPci.
    std::array<kevra_device_id_entry, kevra_device_ids.size() + 2> devices{};
    std::ranges::copy(kevra_device_ids, devices.begin());
    // Runs during compilation only. If Id were not in kevra_device_ids, the search would return
    // the end and reading mac_type through it is not allowed in a constant expression, so an
    // unknown target breaks the build instead of yielding a wrong type.
    const auto typeOf = [](UINT16 Id) {
        return std::ranges::find(kevra_device_ids, Id, &kevra_device_id_entry::device_id)->mac_type;
    };
    // The row keeps the alias's own identifier and borrows only the type. A device is therefore
    // named by the identifier it really reports, while its product names are those of the target's
    // type.
    devices[kevra_device_ids.size()] = {VZ10X_VTH9LAN_ALIAS_DEVICE_ID, typeOf(VZ10X_VTH9LAN_TARGET_DEVICE_ID)};
    devices[kevra_device_ids.size() + 1] = {VZ10X_VZ121_ALIAS_DEVICE_ID, typeOf(VZ10X_VZ121_TARGET_DEVICE_ID)};
    return devices;
}();

// Each device contributes as many rows as its type has products, and the 1 is the default row at
// the end: 412 + 1 = 413. One more VZ121 device, for instance, adds three rows, and the constant
// in module0.h must then become 416.
static_assert(ToviBrandedRowCount(kModule0Devices, kModule0Products, &kevra_device_id_entry::mac_type) + 1 ==
              TOVI_MODULE0_ADAPTER_LOOKUP_TABLE_ROWS);

}  // namespace

// Rows are made device by device, with the products of a device in the order of kModule0Products.
// That order matters to the lookup, because a wildcard row placed before a board's row would hide
// it. The last argument is the name in the default row.
const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, TOVI_MODULE0_ADAPTER_LOOKUP_TABLE_ROWS>
    Global_Module0AdapterLookupTable = ToviBrandingRows<TOVI_MODULE0_ADAPTER_LOOKUP_TABLE_ROWS>(
        kModule0Devices, kModule0Products, TOVI_MAKER_VENDOR_ID, &kevra_device_id_entry::device_id,
        &kevra_device_id_entry::mac_type, kMacTypeStrings, "Corva(R) Gigabit Network Adapter");

// ---- adapter types ----------------------------------------------------------------------------------------------

BOOLEAN _ToviVz10xIsVirtualFunction(UINT16 DeviceId) {
    // A plain search of four identifiers. It looks at the device identifier alone, so the vendor
    // has to be checked elsewhere.
    return std::ranges::find(VZ10X_VF_DEVICE_IDS, DeviceId) != VZ10X_VF_DEVICE_IDS.end();
}

// Copies the identity into a kevra_hw, replaces an alias by its target, lets kevra_set_mac_type
// derive mac.type and translates that into the module's numbering. The vendor is copied but not
// tested: a foreign device with a VZ121 identifier also yields 60. A caller that passes Hw must
// set mac.type beforehand, since for an unknown identifier the result is derived from the value
// already there.
TOVI_MAC_TYPE _ToviVz10xGetMacIdFromPci(_PCI_DEVICE* PciDevice, kevra_hw* Hw) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering _ToviVz10xGetMacIdFromPci\n");
    if (PciDevice == nullptr) return 0;
    // Declared outside the if block because Hw points into it until the final return. It stays
    // empty when the caller brings its own record.
    tovi_heap::Array<kevra_hw> scratch;
    if (Hw == nullptr) {
        scratch = tovi_heap::AllocateArray<kevra_hw>(1);
        // A failed allocation gives the same 0 as an unknown device, so callers can't tell the two
        // apart.
        if (scratch == nullptr) return 0;
        Hw = scratch.get();
        // The starting value decides the answer for an unknown identifier: kevra_undefined maps to
        // type 0.
        Hw->mac.type = kevra_undefined;
    }
    // These five fields have to be in place before kevra_set_mac_type runs, as it is handed
    // nothing but the record.
    Hw->device_id = PciDevice->DeviceId;
    Hw->revision_id = PciDevice->RevisionId;
    Hw->vendor_id = PciDevice->VendorId;
    Hw->subsystem_device_id = PciDevice->SubsystemId;
    Hw->subsystem_vendor_id = PciDevice->SubsystemVendorId;
    // The replacement is made in Hw only, so PciDevice still shows the alias to the caller. The
    // two tests can't chain: both targets are in kevra_device_ids, and module0_ids.h asserts that
    // neither alias is.
    if (Hw->device_id == VZ10X_VTH9LAN_ALIAS_DEVICE_ID) Hw->device_id = VZ10X_VTH9LAN_TARGET_DEVICE_ID;
    if (Hw->device_id == VZ10X_VZ121_ALIAS_DEVICE_ID) Hw->device_id = VZ10X_VZ121_TARGET_DEVICE_ID;
    // An identifier the shared code does not know leaves mac.type as it was.
    (void)kevra_set_mac_type(Hw);
    // For example, the VZ121 alias becomes KEVRA_DEV_ID_VZ121_0, which gives kevra_VZ121 and so
    // 60.
    return ToviVz10xAdapterTypeOf(Hw->mac.type);
}

BOOLEAN ToviIsKrevo1000Device(_PCI_DEVICE* PciDevice) {
    // The vendor has to be tested here, because the type lookup below accepts a known device
    // identifier from any vendor.
    if (PciDevice == nullptr || PciDevice->VendorId != TOVI_MAKER_VENDOR_ID) return FALSE;
    // Passing no record makes the lookup start from kevra_undefined, so that an unknown identifier
    // reliably ends in 0.
    return _ToviVz10xGetMacIdFromPci(PciDevice, nullptr) != 0;
}

// Rebuilds a PCI image from the stored VendorInfo, so no configuration space is read and
// VendorInfo must be filled in first. VendorInfo itself is left alone and goes on showing an alias
// as it is.
BOOLEAN _ToviVz10xSetMacIdFromPci(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return FALSE;
    // The remaining fields stay zero; the type lookup reads only the five set here.
    _PCI_DEVICE image{};
    image.VendorId = Adapter->VendorInfo.Vendor;
    image.DeviceId = Adapter->VendorInfo.Device;
    image.SubsystemId = Adapter->VendorInfo.SubDevice;
    image.SubsystemVendorId = Adapter->VendorInfo.SubVendor;
    image.RevisionId = Adapter->VendorInfo.Revision;
    // The cast is unchecked: AdapterInterface must be null or point to a TOVI_KEVRA_INTERFACE.
    auto* interface = static_cast<TOVI_KEVRA_INTERFACE*>(Adapter->AdapterInterface);
    // Without an interface record the lookup works on a temporary one and only the type survives.
    // With one, Shared keeps the identity for later use. ToviMacType is overwritten even on
    // failure, normally with 0.
    Adapter->ToviMacType = _ToviVz10xGetMacIdFromPci(&image, interface == nullptr ? nullptr : &interface->Shared);
    return Adapter->ToviMacType != 0;
}

// ---- the descriptor ---------------------------------------------------------------------------------------------

BOOLEAN ToviIsActiveModule0(void) {
    return TRUE;
}

UINT32 ToviGetValidityCodeModule0(void) {
    // Has to agree with entry 0 of the core's Global_DeviceValidityTable.
    return TOVI_MODULE0_VALIDITY_CODE;
}

TOVI_STATUS ToviModuleScanForVirtualDevicesModule0(void*, void*) {
    // Neither argument is read or written, so null pointers are accepted and a caller's count
    // stays as it was.
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviModuleGetDeviceInformationModule0(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device) {
    // Goes straight to the virtual function code without asking ToviIsSupportedDeviceModule0,
    // unlike the branding and initialisation entry points below.
    return _ToviVz10xGetVirtualDeviceInformation(DeviceLocation, Device);
}

// Decides in one of three ways: a plain PCI location is read directly, a physical location made by
// the library is read through its device record, and a virtual function made by the library is
// judged by its module number without any read.
BOOLEAN ToviIsSupportedDeviceModule0(_TOVI_DEVICE_LOCATION* DeviceLocation) {
    const auto device = tovi_heap::AllocateArray<_TOVI_DEVICE>(1);
    const auto pci = tovi_heap::AllocateArray<_PCI_DEVICE>(1);
    // A failed allocation counts as an unsupported device, even where a virtual function would not
    // have needed the buffers.
    if (DeviceLocation == nullptr || device == nullptr || pci == nullptr) return FALSE;
    // A virtual function the library listed is answered from its location alone.
    const bool virtualDevice = DeviceLocation->Vf.IsVirtualDevice == 1;
    // The status of the reads is dropped, as this function can only answer yes or no; the vendor
    // and device identifiers in pci then decide.
    if (!ToviIsDeviceLocationAToviDeviceLocation(DeviceLocation)) {
        (void)ToviGetPciDeviceInformation(*DeviceLocation, pci.get(), TOVI_PCI_HEADER_DWORDS);
    } else if (!virtualDevice) {
        (void)ToviGetDeviceInformation(*DeviceLocation, device.get());
        (void)ToviGetPciDeviceFromToviDevice(device.get(), pci.get());
    }
    // Must come before the identity test: for a virtual function of the library nothing was read
    // into pci. One that belongs to the 10 gigabit module is refused here.
    if (virtualDevice) return DeviceLocation->Vf.SupportedModule == TOVI_VF_MODULE_GIGABIT ? TRUE : FALSE;
    return ToviIsKrevo1000Device(pci.get());
}

TOVI_STATUS ToviGetDeviceBrandingStringModule0(_TOVI_DEVICE_LOCATION* DeviceLocation, CHAR* BrandingString,
                                               UINT32* BrandingStringLength) {
    const TOVI_STATUS notSupported = ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    // The refusal comes before the outputs are handed on, so the caller's string and length remain
    // unchanged.
    if (!ToviIsSupportedDeviceModule0(DeviceLocation)) return notSupported;
    // The row count is passed separately because data() gives a bare pointer without a size.
    return _ToviGetDeviceBrandingStringFromModuleTable(DeviceLocation, BrandingString, BrandingStringLength,
                                                       Global_Module0AdapterLookupTable.data(),
                                                       TOVI_MODULE0_ADAPTER_LOOKUP_TABLE_ROWS);
}

TOVI_STATUS ToviInitializeAdapterModule0(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                         TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
    const TOVI_STATUS notSupported = ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    // DeviceLocation was passed by value, so the address is that of this call's own copy. A
    // refused device leaves Handle untouched.
    if (!ToviIsSupportedDeviceModule0(&DeviceLocation)) return notSupported;
    // True only for a location that carries the library's signature and has IsVirtualDevice equal
    // to 1; any other supported device takes the physical path.
    if (_ToviVz10xVirtIsVirtualDevice(&DeviceLocation)) {
        return _ToviVz10xVirtInitializeAdapter(DeviceLocation, DeviceInfo, Handle, InitFlags);
    }
    return ToviVz10xInitializeAdapter(DeviceLocation, DeviceInfo, Handle, InitFlags);
}
