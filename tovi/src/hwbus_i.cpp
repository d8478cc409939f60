// The device model: device records from configuration space, the device-id
// substitution table, and finding locations by scanning the bus.
#include "tovi/src/hwbus_i.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/vendor_ids.h"
#include "tovi/src/pci_i.h"

// Entry points that ToviGetDeviceInformation calls for virtual functions, one per module family.
// An entry may be null, in which case such a device is answered with an invalid-parameter status.
TOVI_VIRTUAL_DEVICE_INFORMATION Global_VirtualDeviceInformation = {
    .Gigabit = ToviModuleGetDeviceInformationModule0,
    .TenGigabit = ToviModuleGetDeviceInformationModule3,
};

namespace {

// Bus, device, function and segment of a PCI slot; not the dword and byte fields.
constexpr UINT32 kSlotMask = 0xFF00FFFF;

// Copies the bytes because the source may be unaligned or of another type. The pointer must be
// non-null with four readable bytes behind it.
UINT32 FirstDword(const void* bytes) {
    UINT32 value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Device records are packed, so their location is copied, never pointed at.
_TOVI_DEVICE_LOCATION LocationOf(const _TOVI_DEVICE& device) {
    _TOVI_DEVICE_LOCATION location;
    std::memcpy(&location, reinterpret_cast<const UINT8*>(&device) + offsetof(_TOVI_DEVICE, DeviceLocation),
                sizeof location);
    return location;
}

_TOVI_DEVICE_LOCATION LocationOf(const _TOVI_SUBST_DEVICE_ENTRY& entry) {
    _TOVI_DEVICE_LOCATION location;
    std::memcpy(&location, reinterpret_cast<const UINT8*>(&entry) + offsetof(_TOVI_SUBST_DEVICE_ENTRY, DeviceLocation),
                sizeof location);
    return location;
}

// Written bytewise for the same reason as the reads above: the field may sit unaligned inside the
// packed record.
void SetLocation(_TOVI_DEVICE& device, const _TOVI_DEVICE_LOCATION& location) {
    std::memcpy(reinterpret_cast<UINT8*>(&device) + offsetof(_TOVI_DEVICE, DeviceLocation), &location, sizeof location);
}

// Without a table entry the record stays as it is. With one, the device id is replaced and the
// vendor becomes CORVA_PCI_VENDOR_ID, unless the record already carries the second vendor's id,
// which is kept. Applying it twice gives the same result.
void ApplySubstitution(const _TOVI_DEVICE_LOCATION& location, _TOVI_DEVICE& device) {
    if (const _TOVI_SUBST_DEVICE_ENTRY* entry = _ToviFindSubstitution(&location)) {
        device.DeviceId = entry->DeviceId;
        if (device.VendorId != TOVI_SECOND_VENDOR_ID) device.VendorId = CORVA_PCI_VENDOR_ID;
    }
}

// How many BARs a header of this type holds: a PCI-to-PCI bridge has two,
// its bus numbers and windows follow them; a CardBus bridge has one. A
// layout not known has none to read.
UINT32 BarCount(UINT8 HeaderType) {
    // Bit 7 of the header type marks a multi-function device and says nothing about the layout, so
    // it is dropped: 0x81 is treated as 1, a bridge with two BARs.
    switch (HeaderType & 0x7F) {
        case 0:
            return TOVI_MAX_IO_RESOURCES;
        case 1:
            return 2;
        case 2:
            return 1;
        default:
            return 0;
    }
}

// The machine's device locations, counted and listed; empty when there are
// none, the list cannot be had or the scan fails.
std::vector<_TOVI_DEVICE_LOCATION> ListDevices() {
    // The bus is scanned twice, first to learn the size and then to fill the list.
    const UINT32 count = ToviGetDeviceCount();
    if (count == 0) return {};
    // Running out of memory is turned into an empty list here, so that no exception leaves the
    // library's plain functions.
    try {
        std::vector<_TOVI_DEVICE_LOCATION> list(count);
        UINT32 capacity = count;
        if (ToviScanForDevices(list.data(), &capacity) != TOVI_SUCCESS) return {};
        return list;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

// ---- device records -------------------------------------------------------------

void _ToviFillIoResources(const _PCI_DEVICE* Config, _TOVI_DEVICE* Device) {
    const UINT32 bars[TOVI_MAX_IO_RESOURCES] = {Config->Bar0, Config->Bar1, Config->Bar2,
                                                Config->Bar3, Config->Bar4, Config->Bar5};
    const UINT32 barCount = BarCount(Config->HeaderType);
    UINT32 count = 0;
    for (UINT32 i = 0; i < barCount; ++i) {
        const UINT32 bar = bars[i];
        // Unused BARs are skipped and the results packed together, so an index into IoResource is
        // not a BAR number: with only Bar0 and Bar2 in use, they land in entries 0 and 1.
        if (bar == 0) continue;
        // The low four bits of a memory BAR are flags for type and prefetching, not address.
        _TOVI_IO_RESOURCE resource{.Type = TOVI_IO_TYPE_MEM, .MemoryAddress = bar & ~0xFu};
        // Bit 0 separates I/O space from memory space, so it is tested before the memory type
        // bits, which mean nothing for an I/O BAR.
        if ((bar & 1) != 0) {
            resource.Type = TOVI_IO_TYPE_IO;
        } else if (i % 2 == 0 && (bar >> 1 & 3) == 2 && i + 1 < barCount) {
            // Type bits equal to 2 mark a 64-bit BAR whose upper half is the next dword. Bar0 =
            // 0xF000000C with Bar1 = 0x1 gives 0x1F0000000. The following index is then skipped,
            // or the upper half would be listed as a resource of its own.
            resource.MemoryAddress |= UINT64{bars[i + 1]} << 32;
            ++i;
        }
        // Cannot overrun the array: each pass adds at most one entry, and barCount is at most
        // TOVI_MAX_IO_RESOURCES.
        Device->IoResource[count++] = resource;
    }
    // Entries past this count are not cleared here; _ToviFillDeviceStructureFromPci zeroes the
    // whole record beforehand.
    Device->ResourceCount = count;
}

TOVI_STATUS _ToviFillDeviceStructureFromPci(const _TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE* Device) {
    if (Location == nullptr || Device == nullptr) return TOVI_INVALID_PARAMETER;
    // The hardware's header: a record substitutes by its own rule, which
    // keeps the second vendor's identifier where an image would not.
    UINT32 dwords[TOVI_PCI_HEADER_DWORDS] = {};
    // Read into a local buffer before the record is touched, so a failed read leaves the caller's
    // Device as it was.
    const TOVI_STATUS status = _ToviOSReadPciConfigSpace(*Location, TOVI_PCI_HEADER_DWORDS, dwords);
    if (status != TOVI_SUCCESS) return status;
    _PCI_DEVICE header{};
    std::memcpy(&header, dwords, sizeof dwords);

    *Device = {};
    // Set by hand because ToviIsDeviceAToviDevice decides by it whether the other functions accept
    // the record.
    Device->Signature = TOVI_DEVICE_SIGNATURE;
    Device->VendorId = header.VendorId;
    Device->DeviceId = header.DeviceId;
    Device->RevisionId = header.RevisionId;
    Device->SubSystemId = header.SubsystemId;
    Device->SubVendorId = header.SubsystemVendorId;
    Device->Class = header.ClassCode;
    Device->SubClass = header.SubclassCode;
    Device->InterruptInfo.Valid = TRUE;
    Device->InterruptInfo.Irq = header.InterruptLine;
    SetLocation(*Device, *Location);
    _ToviFillIoResources(&header, Device);
    // Must follow the copying of the header's ids, which would otherwise overwrite the substituted
    // ones.
    ApplySubstitution(*Location, *Device);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviFillDeviceStructure(const _TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE* Device) {
    return _ToviFillDeviceStructureFromPci(Location, Device);
}

TOVI_STATUS ToviGetDeviceInformation(_TOVI_DEVICE_LOCATION Location, _TOVI_DEVICE* Device) {
    if (Device == nullptr) return TOVI_INVALID_PARAMETER;
    // Stands as the answer for a virtual device whose module is neither of the two known kinds, or
    // whose entry point is null.
    TOVI_STATUS status = TOVI_INVALID_PARAMETER;
    // A virtual function is described by its module's callback, a physical device by its own
    // configuration header.
    if (_ToviIsVirtualDeviceLocation(&Location)) {
        TOVI_MODULE_GET_DEVICE_INFORMATION module = nullptr;
        if (Location.Vf.SupportedModule == TOVI_VF_MODULE_GIGABIT) module = Global_VirtualDeviceInformation.Gigabit;
        if (Location.Vf.SupportedModule == TOVI_VF_MODULE_10GIGABIT) {
            module = Global_VirtualDeviceInformation.TenGigabit;
        }
        if (module != nullptr) status = module(Location, Device);
    } else {
        status = _ToviFillDeviceStructure(&Location, Device);
    }
    // A physical record has already been substituted while it was filled, and the repeat changes
    // nothing. The step is needed for virtual devices, whose records come from the module
    // callback.
    ApplySubstitution(Location, *Device);
    return status;
}

// Index counts only resources of the requested Type. With memory, I/O and memory entries, index 1
// of the memory type is the third entry. The answer is 0 when there is no such resource or the
// record is not a valid one.
UINT64 ToviGetMemoryResource(const _TOVI_DEVICE* Device, UINT32 Index, UINT32 Type) {
    if (!ToviIsDeviceAToviDevice(Device)) return 0;
    const UINT32 count = Device->ResourceCount;  // packed: read by value
    // The count comes from the caller's record, so it is capped to keep the loop inside the array.
    const UINT32 used = std::min(count, TOVI_MAX_IO_RESOURCES);
    UINT32 seen = 0;
    for (UINT32 i = 0; i < used; ++i) {
        if (Device->IoResource[i].Type != Type) continue;
        // The counter moves on for every resource of the type, whether or not this is the one
        // wanted.
        if (seen++ == Index) return Device->IoResource[i].MemoryAddress;
    }
    return 0;
}

TOVI_STATUS _ToviGetPciDeviceFromToviDevice(const _TOVI_DEVICE* Device, _PCI_DEVICE* Config) {
    if (Config == nullptr || !ToviIsDeviceAToviDevice(Device)) return TOVI_INVALID_PARAMETER;
    // Zeroed because the buffer is copied to Config whatever the status; dwords that a failed fill
    // did not reach are handed over as 0.
    UINT32 dwords[TOVI_PCI_HEADER_DWORDS] = {};
    const TOVI_STATUS status = _ToviFillPciConfigSpec(LocationOf(*Device), dwords, TOVI_PCI_HEADER_DWORDS);
    std::memcpy(Config, dwords, sizeof dwords);
    return status;
}

TOVI_STATUS ToviGetPciDeviceFromToviDevice(const _TOVI_DEVICE* Device, _PCI_DEVICE* Config) {
    return _ToviGetPciDeviceFromToviDevice(Device, Config);
}

TOVI_STATUS ToviGetDeviceLocationFromToviDevice(const _TOVI_DEVICE* Device, _TOVI_DEVICE_LOCATION* Location) {
    if (Device == nullptr || Location == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS notValid = ToviMakeCode(TOVI_ERR_NOT_A_VALID_PCI_SLOT);
    // Null pointers are answered as an invalid parameter, but a record without the proper
    // signature as an invalid slot, so callers can tell the two apart.
    if (!ToviIsDeviceAToviDevice(Device)) return notValid;
    *Location = LocationOf(*Device);
    return TOVI_SUCCESS;
}

// ---- substitution -------------------------------------------------------------

const _TOVI_SUBST_DEVICE_ENTRY* _ToviFindSubstitution(const _TOVI_DEVICE_LOCATION* Location) {
    if (Location == nullptr) return nullptr;
    for (const _TOVI_SUBST_DEVICE_ENTRY& entry : Global_SubstDeviceTable) {
        // A device id of 0 marks a free entry, whose stored location must not be matched.
        if (entry.DeviceId == 0) continue;
        const _TOVI_DEVICE_LOCATION stored = LocationOf(entry);
        // The result points into the global table, so a later ToviSubstituteDeviceId for the same
        // slot changes what it shows.
        if (ToviDoDeviceLocationsMatch(&stored, Location)) return &entry;
    }
    return nullptr;
}

TOVI_STATUS ToviSubstituteDeviceId(const _TOVI_DEVICE_LOCATION* Location, UINT16 DeviceId, void* Record) {
    // An id of 0 is refused because it would make the stored entry look free.
    if (Location == nullptr || DeviceId == 0) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS full = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    // Bits 16 to 23 are masked out, so locations that differ only there count as the same slot.
    const UINT32 slot = FirstDword(Location) & kSlotMask;
    // Takes the first entry that is free or already belongs to the slot. Entries fill from the
    // front, so a second call for a slot finds its old entry before any free one and replaces the
    // id instead of adding a duplicate.
    auto* entry = std::find_if(std::begin(Global_SubstDeviceTable), std::end(Global_SubstDeviceTable),
                               [&](const _TOVI_SUBST_DEVICE_ENTRY& e) {
                                   const _TOVI_DEVICE_LOCATION stored = LocationOf(e);
                                   return e.DeviceId == 0 || (FirstDword(&stored) & kSlotMask) == slot;
                               });
    // With the table full, neither the table nor Record has been changed.
    if (entry == std::end(Global_SubstDeviceTable)) return full;
    entry->DeviceId = DeviceId;
    std::memcpy(reinterpret_cast<UINT8*>(entry) + offsetof(_TOVI_SUBST_DEVICE_ENTRY, DeviceLocation), Location,
                sizeof(_TOVI_DEVICE_LOCATION));

    // Record may be a device record or a configuration header, and the signature decides which.
    // Anything else that is not null is written as a _PCI_DEVICE, so the caller must pass one of
    // these two types, or null to update the table alone.
    if (ToviIsDeviceAToviDevice(Record)) {
        auto* device = static_cast<_TOVI_DEVICE*>(Record);
        device->DeviceId = DeviceId;
        if (device->VendorId != TOVI_SECOND_VENDOR_ID) device->VendorId = CORVA_PCI_VENDOR_ID;
    } else if (Record != nullptr) {
        auto* config = static_cast<_PCI_DEVICE*>(Record);
        config->DeviceId = DeviceId;
        // Unlike a device record, a configuration header does not keep the second vendor's id.
        config->VendorId = CORVA_PCI_VENDOR_ID;
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviGetSubstitutedDeviceId(const _TOVI_DEVICE_LOCATION* Location, UINT16* DeviceId) {
    if (Location == nullptr || DeviceId == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS notValid = ToviMakeCode(TOVI_ERR_NOT_A_VALID_PCI_SLOT);
    const _TOVI_SUBST_DEVICE_ENTRY* entry = _ToviFindSubstitution(Location);
    // PCI slots without a substitution are reported as an error, and DeviceId stays unwritten.
    if (entry == nullptr) return notValid;
    *DeviceId = entry->DeviceId;
    return TOVI_SUCCESS;
}

// ---- scans ------------------------------------------------------------------------

TOVI_STATUS _ToviScanForDevices(_TOVI_DEVICE_LOCATION* List, UINT32* Count) {
    return ToviScanPciBus(List, Count);
}

TOVI_STATUS ToviScanForDevices(_TOVI_DEVICE_LOCATION* List, UINT32* Count) {
    if (Count == nullptr) return TOVI_INVALID_PARAMETER;
    // Count is the list's capacity on entry and the number of devices on return. The size query, a
    // null list with a count of 0, comes back from the bus scan as not enough space with Count
    // filled in.
    const TOVI_STATUS status = _ToviScanForDevices(List, Count);
    // Asking for the count alone succeeds.
    return status != TOVI_SUCCESS && *Count != 0 ? TOVI_SUCCESS : status;
}

TOVI_STATUS ToviScanForPhysicalDevices(_TOVI_DEVICE_LOCATION* List, UINT32* Count) {
    return ToviScanForDevices(List, Count);
}

UINT32 ToviGetDeviceCount(void) {
    UINT32 count = 0;
    // Uses the inner scan because ToviScanForDevices would turn the expected not-enough-space
    // answer into success. With room for 0 entries, that status is what signals that devices
    // exist; any other means there are none to count.
    if (_ToviScanForDevices(nullptr, &count) != TOVI_ERR_NOT_ENOUGH_SPACE.Value()) return 0;
    return count;
}

// ---- locations by slot and by header -------------------------------------------------

TOVI_STATUS ToviGetDeviceLocationFromPciSlot(const void* Slot, _TOVI_DEVICE_LOCATION* Location) {
    if (Slot == nullptr || Location == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS notValid = ToviMakeCode(TOVI_ERR_NOT_A_VALID_PCI_SLOT);
    // Only the first dword of Slot is needed for the search; the signature case below reads a
    // whole location from it.
    const UINT32 slot = FirstDword(Slot);
    // Kept as the library always answered it: a signed input is taken as the location itself.
    if (slot == TOVI_DEVICE_SIGNATURE) {
        std::memcpy(Location, Slot, sizeof *Location);
        return TOVI_SUCCESS;
    }
    for (const _TOVI_DEVICE_LOCATION& entry : ListDevices()) {
        // Both sides are masked, so the caller's dword and byte fields do not matter. The scanned
        // entry is returned, not a copy of the input.
        if ((FirstDword(&entry) & kSlotMask) == (slot & kSlotMask)) {
            *Location = entry;
            return TOVI_SUCCESS;
        }
    }
    return notValid;
}

TOVI_STATUS ToviGetDeviceLocationFromPciExpressSlot(PCI_EXPRESS_SLOT_ID Slot, _TOVI_DEVICE_LOCATION* Location) {
    if (Location == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS notValid = ToviMakeCode(TOVI_ERR_NOT_A_VALID_PCI_SLOT);
    UINT32 count = 0;
    // First call, with a null list, only to learn how many entries to allocate.
    if (ToviScanForPhysicalDevices(nullptr, &count) != TOVI_SUCCESS || count == 0) return notValid;
    std::vector<_TOVI_DEVICE_LOCATION> list;
    try {
        list.resize(count);
    } catch (const std::bad_alloc&) {
        return notValid;
    }
    UINT32 capacity = count;
    // Unlike the count query, a failure of this second scan is passed to the caller with its own
    // status.
    const TOVI_STATUS status = ToviScanForPhysicalDevices(list.data(), &capacity);
    if (status != TOVI_SUCCESS) return status;
    UINT8 slot[4];
    std::memcpy(slot, &Slot, sizeof slot);
    for (const _TOVI_DEVICE_LOCATION& entry : list) {
        const auto* bytes = reinterpret_cast<const UINT8*>(&entry);
        // The first two bytes of the slot id decide the match, and the first such device in scan
        // order wins.
        if (bytes[0] == slot[0] && bytes[1] == slot[1]) {
            *Location = entry;
            return TOVI_SUCCESS;
        }
    }
    return notValid;
}

TOVI_STATUS ToviGetDeviceLocationFromPciDevice(const _PCI_DEVICE* Config, _TOVI_DEVICE_LOCATION* Location) {
    if (Config == nullptr || Location == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS notValid = ToviMakeCode(TOVI_ERR_NOT_A_VALID_PCI_SLOT);
    for (const _TOVI_DEVICE_LOCATION& entry : ListDevices()) {
        // Zeroed for each device, so nothing from the previous one can take part in the
        // comparison.
        _TOVI_DEVICE device{};
        if (ToviGetDeviceInformation(entry, &device) != TOVI_SUCCESS) break;
        // The record has been through substitution, so Config must carry the substituted ids to
        // match a device that has an entry. Cards with the same five values cannot be told apart;
        // the first in scan order is returned.
        if (device.DeviceId == Config->DeviceId && device.VendorId == Config->VendorId &&
            device.SubVendorId == Config->SubsystemVendorId && device.SubSystemId == Config->SubsystemId &&
            device.RevisionId == Config->RevisionId) {
            *Location = entry;
            return TOVI_SUCCESS;
        }
    }
    return notValid;
}
