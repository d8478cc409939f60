// PCI Express extended configuration space.
#include "tovi/src/pciexp_i.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "common/little_endian.h"
#include "common/vendor_ids.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pci_i.h"
#include "tovi/src/tovibios.h"
#include "tovi/src/tovioctllib.h"

// Saved images, one entry for each function. An entry counts as free while the first dword of its
// image is 0. Restoring does not free an entry, so a function keeps its place and a later store
// overwrites it.
_TOVI_PCIEXP_CONFIG_STORE_ENTRY Global_PciExpConfigStore[TOVI_PCIEXP_CONFIG_STORE_SIZE];
// The path saved at power-off, device first and then the bridges above it in rising order.
// ToviPowerOnSlot takes it from the end, so the order of filling matters.
_TOVI_DEVICE_LOCATION Global_SavedDeviceLocations[TOVI_PCIEXP_SAVED_LOCATIONS];
// Holds the number of saved locations, which is also the index of the next free place, not the
// index of the last one.
UINT32 Global_SavedDeviceLocationMaxIndex = 0;

namespace {

constexpr UINT32 kDebug = 0x400000;
constexpr UINT32 kCapabilitiesPointerOffset = 52;
constexpr UINT32 kHeaderTypeDword = 3;
// The header type is byte 14, which is byte 2 of dword 3. Its top bit marks several functions and
// is therefore bit 16 + 7 = 23 of the dword.
constexpr UINT32 kMultiFunctionBit = 1u << 23;
constexpr size_t kClassCodeOffset = 11;
constexpr size_t kHeaderTypeOffset = 14;
// Byte 25 of a bridge header names the bus directly below the bridge, which is how a device is
// matched to its parent.
constexpr size_t kSecondaryBusOffset = 25;
constexpr UINT8 kBridgeClass = 6;
constexpr UINT32 kFunctions = 8;
constexpr UINT32 kHeaderDwords = 16;
constexpr UINT32 kRegistersSize = sizeof(_TOVI_PCIEXP_CAPABILITY_REGISTERS);

// Makes a failure the answer unless an earlier one already is.
void KeepFirstFailure(TOVI_STATUS& first, TOVI_STATUS status) {
    if (first == TOVI_SUCCESS) first = status;
}

// The count is compared with what is left after the offset, because a sum could wrap: offset 4
// with count 0xFFFFFFFE adds up to 2 in 32 bits. Offset 4092 with count 4 fits, and so does offset
// 4096 with count 0.
bool FitsConfigSpace(UINT32 offset, UINT32 count) {
    return offset <= TOVI_PCIEXP_CONFIG_SPACE_SIZE && count <= TOVI_PCIEXP_CONFIG_SPACE_SIZE - offset;
}

// Works on its own copy, so the caller's location keeps its function number.
_TOVI_DEVICE_LOCATION WithFunction(_TOVI_DEVICE_LOCATION location, UINT32 function) {
    location.Pci.Function = function & 0x7;
    return location;
}

bool SameFunction(const _TOVI_DEVICE_LOCATION& a, const _TOVI_DEVICE_LOCATION& b) {
    return a.Pci.Bus == b.Pci.Bus && a.Pci.Device == b.Pci.Device && a.Pci.Function == b.Pci.Function;
}

// The first dword of an image is the vendor and device id, which is not 0 for a device that
// answered. An image whose first read failed can be all zero, and its entry then still counts as
// free.
bool StoreEntryUsed(const _TOVI_PCIEXP_CONFIG_STORE_ENTRY& entry) {
    return le::Read32Or(entry.ConfigSpace, 0) != 0;
}

// The location a slot id's first four bytes name, the rest zero.
_TOVI_DEVICE_LOCATION LocationOfSlot(UINT32 slot) {
    _TOVI_DEVICE_LOCATION location{};
    std::memcpy(&location, &slot, sizeof slot);
    return location;
}

// A configuration header of 64 dwords, in one read where the path allows.
TOVI_STATUS ReadHeader(_TOVI_DEVICE_LOCATION location, _PCI_DEVICE& image) {
    return ToviGetPciDeviceInformation(location, &image, TOVI_PCI_CONFIG_DWORDS);
}

// A view into the image, not a copy: the image must outlive the span.
std::span<const UINT8> Bytes(const _PCI_DEVICE& image) {
    return {reinterpret_cast<const UINT8*>(&image), sizeof image};
}

// The block is longer than a dword, so the range functions refuse an offset that is not a multiple
// of 4. Capabilities start on dwords, so an offset taken from the capability list passes.
TOVI_STATUS ReadRegisters(_TOVI_DEVICE_LOCATION location, UINT32 offset, _TOVI_PCIEXP_CAPABILITY_REGISTERS& registers) {
    return ToviReadPciExConfigspace(location, offset, kRegistersSize, &registers);
}

TOVI_STATUS WriteRegisters(_TOVI_DEVICE_LOCATION location, UINT32 offset,
                           const _TOVI_PCIEXP_CAPABILITY_REGISTERS& registers) {
    return ToviWritePciExConfigSpace(location, offset, kRegistersSize, reinterpret_cast<const UINT8*>(&registers));
}

// The registers of the slot's bridge and that bridge's location.
struct SlotRegisters {
    TOVI_STATUS status = TOVI_SUCCESS;
    _TOVI_PCIEXP_CAPABILITY_REGISTERS registers{};
    _TOVI_DEVICE_LOCATION bridge{};
    UINT32 offset = 0;
};

// The slot queries concern the slot, which may be empty, so the device
// itself is not asked for its capability.
SlotRegisters ReadSlotRegisters(_TOVI_DEVICE_LOCATION* location) {
    SlotRegisters slot;
    UINT32 bridgeSlot = 0;
    slot.status = ToviGetPciExpCapRegSetOfVBridge(location, TRUE, &slot.registers, &bridgeSlot, &slot.offset);
    slot.bridge = LocationOfSlot(bridgeSlot);
    return slot;
}

// The scan over segment 0 that ToviScanPciExBus counts and lists with.
TOVI_STATUS ProbePciEx(_TOVI_DEVICE_LOCATION* list, UINT16* count) {
    if (count == nullptr) return TOVI_INVALID_PARAMETER;
    // With a list, the count comes in as its capacity; without one, it is not read and the scan
    // counts to the end.
    const UINT32 capacity = list != nullptr ? *count : 0;
    UINT32 found = 0;
    // True when the list is full.
    auto add = [&](UINT32 bus, UINT32 device, UINT32 function) {
        if (list != nullptr) {
            if (found >= capacity) return true;
            // The first four bytes of a location: bus 3, device 0x1C, function 5 gives 0x03, 0xBC,
            // 0, 0. The zeros are the unused byte and segment 0; the rest of the entry stays as
            // the caller left it.
            const UINT8 slot[4] = {static_cast<UINT8>(bus), static_cast<UINT8>(device | function << 5), 0, 0};
            std::memcpy(&list[found], slot, sizeof slot);
        }
        ++found;
        return list != nullptr && found == capacity;
    };
    auto present = [](_TOVI_DEVICE_LOCATION location) {
        UINT32 id = 0;
        // An id of all ones is what a bus returns when nobody answers, and 0 is no valid id
        // either, so both count as absent even if the read succeeded.
        return ToviReadPciExConfig32(location, 0, &id) == TOVI_SUCCESS && id != 0 && id != 0xFFFFFFFF;
    };
    // A list without room is full from the start, so no probe is sent and the count comes back as
    // 0.
    bool full = list != nullptr && capacity == 0;
    for (UINT32 bus = 0; bus < 256 && !full; ++bus) {
        for (UINT32 device = 0; device < 32 && !full; ++device) {
            _TOVI_DEVICE_LOCATION first{};
            first.Pci.Bus = bus;
            first.Pci.Device = device;
            if (!present(first)) continue;
            full = add(bus, device, 0);
            // Functions 1 to 7 are probed only if function 0 is there and announces them, which
            // saves seven reads for most devices and avoids listing echoes of function 0.
            if (full || !_ToviIsMultiFunctionDevice(first)) continue;
            for (UINT32 function = 1; function < kFunctions && !full; ++function) {
                if (present(WithFunction(first, function))) full = add(bus, device, function);
            }
        }
    }
    *count = static_cast<UINT16>(found > 0xFFFF ? 0xFFFF : found);
    return TOVI_SUCCESS;
}

}  // namespace

// ---- dwords and bytes --------------------------------------------------------------

TOVI_STATUS _ToviOSReadPciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value) {
    return _ToviOSReadPciConfig32(Location, Dword, Value);
}

TOVI_STATUS _ToviOSWritePciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value) {
    return _ToviOSWritePciConfig32(Location, Dword, Value);
}

// The gate for dword reads: the range and block functions come through here, so a number past the
// extended space or a null pointer is stopped before it reaches the operating system.
TOVI_STATUS ToviReadPciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value) {
    if (Value == nullptr || Dword >= TOVI_PCIEXP_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    return _ToviOSReadPciExConfig32(Location, Dword, Value);
}

TOVI_STATUS ToviWritePciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value) {
    if (Dword >= TOVI_PCIEXP_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    return _ToviOSWritePciExConfig32(Location, Dword, Value);
}

// The mask is applied only after a successful read, so on failure the value is whatever the read
// left. A null pointer is refused by that read and never followed here.
TOVI_STATUS ToviReadPciExConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 ByteMask, UINT32* Value) {
    const TOVI_STATUS status = ToviReadPciExConfig32(Location, Dword, Value);
    if (status != TOVI_SUCCESS) return status;
    UINT32 kept = 0;
    for (unsigned i = 0; i < 4; ++i) {
        // Bit i keeps byte i in its place: mask 0x5 becomes 0x00FF00FF.
        if ((ByteMask >> i & 1) != 0) kept |= 0xFFu << (8 * i);
    }
    *Value &= kept;
    return TOVI_SUCCESS;
}

// Whole dwords and the two aligned halves have routines of their own; other masks are written byte
// by byte. A mask with none of its low four bits set writes nothing and succeeds.
TOVI_STATUS ToviWritePciExConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT8 ByteMask, UINT32 Value) {
    if (Dword >= TOVI_PCIEXP_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    const UINT32 offset = Dword * 4;
    switch (ByteMask) {
        case 0xF:
            return ToviWritePciExConfig32(Location, Dword, Value);
        case 0x3:
            return ToviWritePciExConfig16(Location, offset, static_cast<UINT16>(Value));
        case 0xC:
            // The upper half goes to the offset two bytes on, so it is shifted down first:
            // 0xAABBCCDD writes 0xAABB there.
            return ToviWritePciExConfig16(Location, offset + 2, static_cast<UINT16>(Value >> 16));
        default:
            break;
    }
    TOVI_STATUS status = TOVI_SUCCESS;
    // Mask 0x6 with 0xAABBCCDD writes 0xCC at offset + 1 and 0xBB at offset + 2.
    for (UINT32 n = 0; n < 4; ++n) {
        if ((ByteMask >> n & 1) != 0)
            status = ToviWritePciExConfig8(Location, offset + n, static_cast<UINT8>(Value >> (8 * n)));
    }
    return status;
}

TOVI_STATUS ToviWritePciExConfig8(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT8 Value) {
    if (ByteOffset > TOVI_PCIEXP_CONFIG_SPACE_SIZE - 1) return TOVI_INVALID_PARAMETER;
    return ToviWritePciExConfigSpace(Location, ByteOffset, 1, &Value);
}

// The last valid offset is 4094, so that both bytes fit. Two bytes are less than a dword, so the
// range write sends them one at a time and an odd offset works too.
TOVI_STATUS ToviWritePciExConfig16(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT16 Value) {
    if (ByteOffset > TOVI_PCIEXP_CONFIG_SPACE_SIZE - 2) return TOVI_INVALID_PARAMETER;
    std::array<UINT8, 2> bytes{};
    le::Write16(bytes, 0, Value);
    return ToviWritePciExConfigSpace(Location, ByteOffset, 2, bytes.data());
}

// ---- ranges --------------------------------------------------------------------------

TOVI_STATUS _ToviOsReadPciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                        void* Buffer) {
    if (Buffer == nullptr || !FitsConfigSpace(ByteOffset, ByteCount)) return TOVI_INVALID_PARAMETER;
    // Whole dwords are read from ByteOffset / 4 on, so they must start there.
    if (ByteCount >= 4 && ByteOffset % 4 != 0) return TOVI_INVALID_PARAMETER;
    auto* out = static_cast<UINT8*>(Buffer);
    const std::span<UINT8> bytes(out, ByteCount);
    const UINT32 dwords = ByteCount / 4;
    for (UINT32 i = 0; i < dwords; ++i) {
        UINT32 value = 0;
        const TOVI_STATUS status = ToviReadPciExConfig32(Location, ByteOffset / 4 + i, &value);
        if (status != TOVI_SUCCESS) return status;
        // Stored low byte first, so the buffer has the byte order of the configuration space on
        // any host.
        le::Write32(bytes, 4 * size_t{i}, value);
    }
    // Starts after the last whole dword. For counts below 4 that is index 0, which is why such
    // short reads may begin at any offset.
    for (UINT32 j = 4 * dwords; j < ByteCount; ++j) {
        const TOVI_STATUS status = _ToviOsReadPciExByteIoctl(Location, ByteOffset + j, out + j);
        if (status != TOVI_SUCCESS) return status;
    }
    return TOVI_SUCCESS;
}

// The counterpart of the range read, with the same split into dwords and single bytes. Writes go
// out in rising order and are not undone: after a failure the registers before it already have
// their new values.
TOVI_STATUS _ToviOsWritePciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                         const UINT8* Data) {
    if (Data == nullptr || !FitsConfigSpace(ByteOffset, ByteCount)) return TOVI_INVALID_PARAMETER;
    if (ByteCount >= 4 && ByteOffset % 4 != 0) return TOVI_INVALID_PARAMETER;
    const std::span<const UINT8> bytes(Data, ByteCount);
    const UINT32 dwords = ByteCount / 4;
    for (UINT32 i = 0; i < dwords; ++i) {
        const UINT32 value = le::Read32Or(bytes, 4 * size_t{i});
        const TOVI_STATUS status = ToviWritePciExConfig32(Location, ByteOffset / 4 + i, value);
        if (status != TOVI_SUCCESS) return status;
    }
    for (UINT32 j = 4 * dwords; j < ByteCount; ++j) {
        const TOVI_STATUS status = _ToviOsWritePciExByteIoctl(Location, ByteOffset + j, Data[j]);
        if (status != TOVI_SUCCESS) return status;
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviReadPciExConfigspace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                     void* Buffer) {
    return _ToviOsReadPciExConfigSpace(Location, ByteOffset, ByteCount, Buffer);
}

TOVI_STATUS ToviWritePciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                      const UINT8* Data) {
    return _ToviOsWritePciExConfigSpace(Location, ByteOffset, ByteCount, Data);
}

// Fills the buffer with dwords from the start of the space and stops at the first failure. The
// status tells of that failure, but the buffer is still usable up to there.
TOVI_STATUS ToviGetPciExDeviceInformation(_TOVI_DEVICE_LOCATION Location, UINT32* Buffer, UINT32 DwordCount) {
    if (Buffer == nullptr || DwordCount == 0 || DwordCount > TOVI_PCIEXP_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    // Cleared first, so the dwords after a failed read are 0 and not old contents of the caller's
    // buffer.
    std::memset(Buffer, 0, size_t{DwordCount} * 4);
    TOVI_STATUS status = TOVI_SUCCESS;
    for (UINT32 dword = 0; dword < DwordCount; ++dword) {
        status = ToviReadPciExConfig32(Location, dword, &Buffer[dword]);
        if (status != TOVI_SUCCESS) break;
    }
    // The substituted id goes in last, even after a failed read, so the image shows it whatever
    // the device answered: id 0x2411 ends up in the high half above the vendor id.
    if (UINT16 deviceId = 0; ToviGetSubstitutedDeviceId(&Location, &deviceId) == TOVI_SUCCESS) {
        Buffer[0] = UINT32{CORVA_PCI_VENDOR_ID} | UINT32{deviceId} << 16;
    }
    return status;
}

// ---- capabilities -------------------------------------------------------------------

UINT8* ToviFindPciExCapability(_PCI_DEVICE* Config, UINT8 CapabilityId, UINT32* Offset) {
    return ToviFindPciCapability(Config, CapabilityId, Offset);
}

// Walks the list with a read for each byte it needs instead of fetching an image, so it gets by
// with the few dwords the list touches. The answer is a status and not a truth value: compare it
// with TOVI_SUCCESS. A read failure is passed on and differs from a capability that is not there.
TOVI_STATUS ToviHasPciExCapability(_TOVI_DEVICE_LOCATION* Location, UINT8 CapabilityId, UINT32* Offset) {
    const TOVI_STATUS notFound = ToviMakeCode(TOVI_ERR_PCI_CAPABILITY_NOT_FOUND);
    if (Location == nullptr) return TOVI_INVALID_PARAMETER;
    _TOVI_DEVICE_LOCATION local{};
    // For one kind of location only the first four bytes name the slot; the rest of the local copy
    // then stays zero, so other data in the structure cannot reach the reads.
    std::memcpy(&local, Location, ToviIsDeviceLocationAToviDeviceLocation(Location) ? 4 : sizeof local);

    auto byteAt = [&](UINT32 offset, UINT8& byte) {
        UINT32 dword = 0;
        const TOVI_STATUS status = ToviReadPciExConfig32(local, offset / 4, &dword);
        // Offset 0x41 is byte 1 of dword 16, so the dword is shifted right by 8 and cut to its low
        // byte.
        byte = static_cast<UINT8>(dword >> (8 * (offset % 4)));
        return status;
    };
    UINT32 at = kCapabilitiesPointerOffset;
    // The limit ends a list that loops back on itself, which then counts as a list without the
    // capability.
    for (UINT32 step = 0; step < TOVI_PCIEXP_CAPABILITY_WALK_LIMIT; ++step) {
        UINT8 pointer = 0;
        if (const TOVI_STATUS status = byteAt(at, pointer); status != TOVI_SUCCESS) return status;
        if (pointer == 0 || pointer == 0xFF) return notFound;
        UINT8 id = 0;
        if (const TOVI_STATUS status = byteAt(pointer, id); status != TOVI_SUCCESS) return status;
        if (id == CapabilityId) {
            if (Offset != nullptr) *Offset = pointer;
            return TOVI_SUCCESS;
        }
        // The byte after the id is the next pointer. If the header points to 0x40 and the id there
        // is a different one, the next round reads its pointer from 0x41.
        at = UINT32{pointer} + 1;
    }
    return notFound;
}

TOVI_STATUS ToviIsPciExAdapter(_TOVI_DEVICE_LOCATION* Location) {
    return ToviHasPciExCapability(Location, TOVI_PCIEXP_CAPABILITY_ID, nullptr);
}

// A header that cannot be read counts as a single function, so callers go on with just the
// location they were given.
BOOLEAN _ToviIsMultiFunctionDevice(_TOVI_DEVICE_LOCATION Location) {
    UINT32 header = 0;
    if (ToviReadPciExConfig32(Location, kHeaderTypeDword, &header) != TOVI_SUCCESS) return FALSE;
    return (header & kMultiFunctionBit) != 0 ? TRUE : FALSE;
}

TOVI_STATUS ToviGetPciExpressBaseAddress(UINT32* Address) {
    return _ToviGetPciExpressBaseAddress(_TOVI_DEVICE_LOCATION{}, Address);
}

// ---- listing ---------------------------------------------------------------------------

TOVI_STATUS _ToviReadPciExDevice(_TOVI_DEVICE_LOCATION* List, UINT16* Count) {
    return ProbePciEx(List, Count);
}

// The status can be dropped: the probe fails only for a null count, which cannot happen here.
UINT16 _ToviReadPciExDeviceCount(void) {
    UINT16 count = 0;
    ProbePciEx(nullptr, &count);
    return count;
}

TOVI_STATUS ToviScanPciExBus(_TOVI_DEVICE_LOCATION* List, UINT32* Count) {
    return _ToviScanBusRetrying(_ToviReadPciExDevice, List, Count);
}

// ---- store and restore ----------------------------------------------------------------

INT32 _ToviFindStorageForConfigSpace(_TOVI_DEVICE_LOCATION Location, BOOLEAN* IsNew) {
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviFindStorageForConfigSpace \n");
    INT32 index = -1;
    // Only a used entry belongs to a device: the zeroed location of a free
    // one would otherwise claim function 0 of device 0 on bus 0.
    for (UINT32 i = 0; i < TOVI_PCIEXP_CONFIG_STORE_SIZE; ++i) {
        const _TOVI_PCIEXP_CONFIG_STORE_ENTRY& entry = Global_PciExpConfigStore[i];
        if (StoreEntryUsed(entry) && SameFunction(entry.DeviceLocation, Location)) {
            ToviMaskedDebugPrint(kDebug, "found a match in PciExpConfigStore\n");
            if (IsNew != nullptr) *IsNew = FALSE;
            index = static_cast<INT32>(i);
            break;
        }
    }
    if (index < 0) {
        ToviMaskedDebugPrint(kDebug, "Now we will try to find an empty spot in PciExpConfigStore\n");
        for (UINT32 i = 0; i < TOVI_PCIEXP_CONFIG_STORE_SIZE; ++i) {
            if (!StoreEntryUsed(Global_PciExpConfigStore[i])) {
                if (IsNew != nullptr) *IsNew = TRUE;
                index = static_cast<INT32>(i);
                break;
            }
        }
    }
    // The trace shows the table size in place of -1, so a printed index equal to the size means
    // that no place was found.
    ToviMaskedDebugPrint(kDebug, "Index at the end of TovifindStorageForConfigSpace %d\n",
                         index < 0 ? static_cast<int>(TOVI_PCIEXP_CONFIG_STORE_SIZE) : index);
    return index;
}

// Saves a single function, or for a multi-function device the functions that answer. One failure
// does not stop the others, and the first is reported. If nothing at all could be stored, the
// answer is the lack of space.
TOVI_STATUS _ToviStoreConfigSpace(_TOVI_DEVICE_LOCATION Location) {
    const TOVI_STATUS noSpace = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    ToviMaskedDebugPrint(kDebug, " FUNC: _ToviStoreConfigSpace \n");

    // An image read that fails part way is still kept; the answer tells.
    TOVI_STATUS result = TOVI_SUCCESS;
    bool stored = false;
    auto store = [&](_TOVI_DEVICE_LOCATION function) {
        const INT32 index = _ToviFindStorageForConfigSpace(function, nullptr);
        ToviMaskedDebugPrint(kDebug, "Index returned from ToviFindStorageForConfigSpace %d\n", index);
        if (index < 0) {
            KeepFirstFailure(result, noSpace);
            return;
        }
        std::array<UINT32, TOVI_PCIEXP_CONFIG_DWORDS> image{};
        const TOVI_STATUS status = ToviGetPciExDeviceInformation(function, image.data(), TOVI_PCIEXP_CONFIG_DWORDS);
        _TOVI_PCIEXP_CONFIG_STORE_ENTRY& entry = Global_PciExpConfigStore[index];
        std::memcpy(entry.ConfigSpace, image.data(), sizeof entry.ConfigSpace);
        entry.DeviceLocation = function;
        ToviMaskedDebugPrint(kDebug, "Status returned from tovigetPciExdevInfo %d\n", static_cast<int>(status));
        KeepFirstFailure(result, status);
        // Set even if the image read failed, because the partial image is in the store by now.
        stored = true;
    };

    if (_ToviIsMultiFunctionDevice(Location)) {
        ToviMaskedDebugPrint(kDebug, "Multiport adapter\n");
        for (UINT32 n = 0; n < kFunctions; ++n) {
            const _TOVI_DEVICE_LOCATION function = WithFunction(Location, n);
            UINT32 id = 0;
            // Function numbers may have gaps, so an absent one is passed over and does not end the
            // loop.
            if (ToviReadPciExConfig32(function, 0, &id) != TOVI_SUCCESS || id == 0xFFFFFFFF) continue;
            ToviMaskedDebugPrint(kDebug, "Function %d is implemented\n", static_cast<int>(n));
            store(function);
        }
    } else {
        store(Location);
    }
    return stored ? result : noSpace;
}

// Writes back the image of the given function first and then those of its sibling functions.
// Entries are found by bus, device and function, so the device must be at the place it had when it
// was stored.
TOVI_STATUS _ToviRestoreConfigSpace(_TOVI_DEVICE_LOCATION Location) {
    const TOVI_STATUS missing = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    ToviMaskedDebugPrint(kDebug, " FUNC: _ToviRestoreConfigSpace \n");
    // Starts as TRUE because the search leaves it alone when the store is full without a match;
    // that case must also end as missing.
    BOOLEAN isNew = TRUE;
    const INT32 index = _ToviFindStorageForConfigSpace(Location, &isNew);
    if (isNew || index < 0) {
        ToviMaskedDebugPrint(kDebug, "The Config space is missing in the store, cannot be restored\n");
        return missing;
    }
    const UINT8* image = Global_PciExpConfigStore[index].ConfigSpace;
    ToviMaskedDebugPrint(kDebug, "about to write vendor id %x%x, device id %x%x\n", image[0], image[1], image[2],
                         image[3]);
    TOVI_STATUS result = ToviWritePciExConfigSpace(Location, 0, TOVI_PCIEXP_CONFIG_SPACE_SIZE, image);

    if (_ToviIsMultiFunctionDevice(Location)) {
        ToviMaskedDebugPrint(kDebug, "Multiport device, need to write back config for all other functions !!\n");
        for (UINT32 n = 0; n < kFunctions; ++n) {
            const _TOVI_DEVICE_LOCATION function = WithFunction(Location, n);
            if (SameFunction(function, Location)) {
                ToviMaskedDebugPrint(kDebug, "skipping the original function this time");
                continue;
            }
            // Set again in each round for the same reason; a FALSE left from the function before
            // would pass for a match.
            BOOLEAN other = TRUE;
            const INT32 at = _ToviFindStorageForConfigSpace(function, &other);
            // A sibling that was never stored is no failure: absent functions were skipped when
            // storing, too.
            if (other || at < 0) continue;
            KeepFirstFailure(result, ToviWritePciExConfigSpace(function, 0, TOVI_PCIEXP_CONFIG_SPACE_SIZE,
                                                               Global_PciExpConfigStore[at].ConfigSpace));
        }
    }
    return result;
}

// Brings the maximum payload size of the device and the bridge above it to the smaller of the two,
// since neither may send packets larger than the other takes. At most one of them is written, and
// equal sizes need no write.
TOVI_STATUS _ToviInitializePciExConfig(_TOVI_DEVICE_LOCATION* Location) {
    if (Location == nullptr) return TOVI_INVALID_PARAMETER;
    _TOVI_DEVICE_LOCATION bridge{};
    TOVI_STATUS status = ToviGetPciExpParentBridge(Location, &bridge);
    if (status != TOVI_SUCCESS) return status;

    _PCI_DEVICE device{};
    status = ReadHeader(*Location, device);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kDebug, "PCIe Init Error: cannot get PCI device information\n");
        return status;
    }
    UINT32 deviceCap = 0;
    // Without the capability there is no payload field to match, so this counts as success; the
    // same holds for the bridge below.
    if (ToviFindPciExCapability(&device, TOVI_PCIEXP_CAPABILITY_ID, &deviceCap) == nullptr) {
        ToviMaskedDebugPrint(kDebug, "PCIe Init Error: cannot get PCI capability structure\n");
        return TOVI_SUCCESS;
    }
    _PCI_DEVICE parent{};
    status = ReadHeader(bridge, parent);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kDebug, "PCIe Init Error: cannot get Bridge device information\n");
        return status;
    }
    UINT32 bridgeCap = 0;
    if (ToviFindPciExCapability(&parent, TOVI_PCIEXP_CAPABILITY_ID, &bridgeCap) == nullptr) {
        ToviMaskedDebugPrint(kDebug, "PCIe Init Error: cannot get Bridge capability structure\n");
        return TOVI_SUCCESS;
    }

    // Capabilities start on a dword, so Device Control begins one.
    const UINT32 deviceDword = (deviceCap + 8) / 4;
    const UINT32 bridgeDword = (bridgeCap + 8) / 4;
    const UINT32 deviceControl = le::Read32Or(Bytes(device), size_t{deviceDword} * 4);
    const UINT32 bridgeControl = le::Read32Or(Bytes(parent), size_t{bridgeDword} * 4);
    const UINT32 devicePayload = deviceControl & TOVI_PCIEXP_DEVCTL_PAYLOAD_MASK;
    const UINT32 bridgePayload = bridgeControl & TOVI_PCIEXP_DEVCTL_PAYLOAD_MASK;
    // The masked fields are compared in place, since both sit at the same bits. A device field of
    // 2 (512 bytes) over a bridge field of 1 (256 bytes) writes 1 to the device and keeps its
    // other bits.
    if (devicePayload > bridgePayload) {
        return ToviWritePciExConfig32(*Location, deviceDword,
                                      (deviceControl & ~TOVI_PCIEXP_DEVCTL_PAYLOAD_MASK) | bridgePayload);
    }
    if (bridgePayload > devicePayload) {
        return ToviWritePciExConfig32(bridge, bridgeDword,
                                      (bridgeControl & ~TOVI_PCIEXP_DEVCTL_PAYLOAD_MASK) | devicePayload);
    }
    return TOVI_SUCCESS;
}

// ---- hot plug ---------------------------------------------------------------------------

TOVI_STATUS ToviGetPciExpParentBridge(_TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE_LOCATION* Bridge) {
    if (Location == nullptr || Bridge == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS invalidSlot = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    UINT32 count = ToviGetDeviceCount();
    if (count == 0) return invalidSlot;
    std::vector<_TOVI_DEVICE_LOCATION> devices(count);
    if (ToviScanForDevices(devices.data(), &count) != TOVI_SUCCESS) return invalidSlot;
    // The second call may report fewer devices than the first; the extra entries are cut off so
    // that zeroed ones are not taken for devices. The list never grows past what was allocated.
    devices.resize(std::min<size_t>(devices.size(), count));

    for (_TOVI_DEVICE_LOCATION& device : devices) {
        _PCI_DEVICE header{};
        // A device that cannot be read is passed over, so one that fails does not hide the bridge
        // from the search.
        if (ReadHeader(device, header) != TOVI_SUCCESS) continue;
        if (ToviHasPciExCapability(&device, TOVI_PCIEXP_CAPABILITY_ID, nullptr) != TOVI_SUCCESS) continue;
        if (Bytes(header)[kClassCodeOffset] != kBridgeClass) continue;
        ToviMaskedDebugPrint(kDebug, "%d.%d.%d has PCI Express Capability\n", static_cast<int>(device.Pci.Bus),
                             static_cast<int>(device.Pci.Device), static_cast<int>(device.Pci.Function));
        if (Bytes(header)[kSecondaryBusOffset] == Location->Pci.Bus) {
            *Bridge = device;
            return TOVI_SUCCESS;
        }
    }
    return invalidSlot;
}

// Climbs from the device to the first bridge above it whose slot is hot-plug capable, and hands
// back that bridge with its registers. With Save, the functions passed on the way are stored, but
// not the hot-plug bridge itself, which is not behind the slot and keeps its power.
TOVI_STATUS FindHotPlugDevice(_TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE_LOCATION* Bridge, void* Registers,
                              UINT32* CapabilityOffset, BOOLEAN Save) {
    const TOVI_STATUS invalidSlot = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    const TOVI_STATUS noSpace = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    if (Location == nullptr || Bridge == nullptr || Registers == nullptr || CapabilityOffset == nullptr) {
        return TOVI_INVALID_PARAMETER;
    }
    // Any failure empties the saved list, also when Save is FALSE, so a later power-on cannot
    // restore half a path.
    auto fail = [](TOVI_STATUS status) {
        Global_SavedDeviceLocationMaxIndex = 0;
        return status;
    };
    _TOVI_DEVICE_LOCATION current = *Location;
    // A bridge forwarding its own bus would make the walk go round for ever.
    for (UINT32 level = 0; level < TOVI_PCIEXP_HIERARCHY_LIMIT; ++level) {
        _TOVI_DEVICE_LOCATION bridge{};
        const TOVI_STATUS status = ToviGetPciExpParentBridge(&current, &bridge);
        if (status != TOVI_SUCCESS) return fail(status);
        if (Save) {
            // Checked before storing, because the next line but one writes at this index.
            if (Global_SavedDeviceLocationMaxIndex >= TOVI_PCIEXP_SAVED_LOCATIONS) return fail(noSpace);
            _ToviStoreConfigSpace(current);
            Global_SavedDeviceLocations[Global_SavedDeviceLocationMaxIndex++] = current;
        }
        UINT32 offset = 0;
        if (ToviHasPciExCapability(&bridge, TOVI_PCIEXP_CAPABILITY_ID, &offset) != TOVI_SUCCESS) {
            current = bridge;
            continue;
        }
        _TOVI_PCIEXP_CAPABILITY_REGISTERS registers{};
        const TOVI_STATUS read = ReadRegisters(bridge, offset, registers);
        // The caller's block is overwritten at each level and so ends with the registers of the
        // last bridge read. Its contents count only when the call succeeds.
        std::memcpy(Registers, &registers, sizeof registers);
        if (read != TOVI_SUCCESS) return fail(read);
        if ((registers.SlotCapabilities & TOVI_PCIEXP_SLOTCAP_HOT_PLUG_CAPABLE) != 0) {
            *Bridge = bridge;
            *CapabilityOffset = offset;
            return TOVI_SUCCESS;
        }
        current = bridge;
    }
    return fail(invalidSlot);
}

// Takes the location of the bridge itself, not of the card, and turns its hot-plug interrupt off;
// the other control bits are written back as read.
TOVI_STATUS ToviInitHotPlug(_TOVI_DEVICE_LOCATION Location) {
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviInitHotPlug \n");
    UINT32 offset = 0;
    TOVI_STATUS status = ToviHasPciExCapability(&Location, TOVI_PCIEXP_CAPABILITY_ID, &offset);
    if (status != TOVI_SUCCESS) return status;
    _TOVI_PCIEXP_CAPABILITY_REGISTERS registers{};
    status = ReadRegisters(Location, offset, registers);
    if (status != TOVI_SUCCESS) return status;
    registers.SlotControl &= static_cast<UINT16>(~TOVI_PCIEXP_SLOTCTL_HOT_PLUG_INTERRUPT);
    status = WriteRegisters(Location, offset, registers);
    // The wait comes even after a failed write; the status of that write is what the caller gets.
    ToviDelayMilliseconds(TOVI_PCIEXP_HOT_PLUG_SETTLE_MS);
    return status;
}

namespace {

// Both power switches act on the hot-plug bridge above the slot, through a
// copy of its registers taken when the bridge was found.
struct HotPlugSlot {
    _TOVI_DEVICE_LOCATION bridge{};
    _TOVI_PCIEXP_CAPABILITY_REGISTERS registers{};
    UINT32 offset = 0;
};

// The location is a copy, so its address can be passed on without the search touching the
// caller's.
TOVI_STATUS FindHotPlugSlot(_TOVI_DEVICE_LOCATION Location, BOOLEAN Save, HotPlugSlot& Slot) {
    return FindHotPlugDevice(&Location, &Slot.bridge, &Slot.registers, &Slot.offset, Save);
}

}  // namespace

// Finds the hot-plug bridge, disables its interrupt, sets the power bit and reads it back. The
// interrupt has to go first, since the power change itself would raise hot-plug events. With Save,
// the path is stored before the power goes, because the devices lose their configuration with it.
TOVI_STATUS ToviPowerOffSlot(_TOVI_DEVICE_LOCATION Location, BOOLEAN Save) {
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviPowerOffSlot \n");
    HotPlugSlot slot;
    TOVI_STATUS status = FindHotPlugSlot(Location, Save, slot);
    if (status != TOVI_SUCCESS) return status;
    ToviMaskedDebugPrint(kDebug, "we need to turn off hotplug interrupt, since the card is hotplug capable\n");
    status = ToviInitHotPlug(slot.bridge);
    if (status != TOVI_SUCCESS) return status;
    ToviMaskedDebugPrint(kDebug, "Found Virtual bridge\n");
    // Without a power controller the control bit has no effect. The interrupt is already disabled
    // at this point and stays so.
    if ((slot.registers.SlotCapabilities & TOVI_PCIEXP_SLOTCAP_POWER_CONTROLLER) == 0) {
        ToviMaskedDebugPrint(kDebug, "The slot doesnot have Power controller present, cannot switch off power\n");
        return notImplemented;
    }
    ToviMaskedDebugPrint(kDebug, (slot.registers.SlotControl & TOVI_PCIEXP_SLOTCTL_POWER_OFF) != 0
                                     ? "power is already off\n"
                                     : "power is on!!!!!\n");
    // The copy was read before the hot-plug interrupt was disabled; writing
    // it back as read would enable it again for the power change.
    slot.registers.SlotControl &= static_cast<UINT16>(~TOVI_PCIEXP_SLOTCTL_HOT_PLUG_INTERRUPT);
    // The bit works in reverse: set means off, clear means on. It is written even if the power is
    // off already.
    slot.registers.SlotControl |= TOVI_PCIEXP_SLOTCTL_POWER_OFF;
    status = WriteRegisters(slot.bridge, slot.offset, slot.registers);
    if (status != TOVI_SUCCESS) return status;
    ToviMaskedDebugPrint(kDebug, "Wrote 1 to turn off power\n");
    ToviDelayMilliseconds(TOVI_PCIEXP_POWER_OFF_WAIT_MS);
    status = ReadRegisters(slot.bridge, slot.offset, slot.registers);
    if (status != TOVI_SUCCESS) return status;
    // Success rests on the value read back after the wait, not on the write having gone through.
    if ((slot.registers.SlotControl & TOVI_PCIEXP_SLOTCTL_POWER_OFF) != 0) return TOVI_SUCCESS;
    ToviMaskedDebugPrint(kDebug, "power is still on!!!!!\n");
    return notImplemented;
}

// Clears the power bit, waits, checks that it stayed clear and then, if asked, restores the path
// that ToviPowerOffSlot saved.
TOVI_STATUS ToviPowerOnSlot(_TOVI_DEVICE_LOCATION Location, BOOLEAN Restore) {
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviPowerOnSlot \n");
    HotPlugSlot slot;
    // Searching with Save set to FALSE leaves the saved list as power-off filled it; saving here
    // would add the blank configuration of the devices.
    TOVI_STATUS status = FindHotPlugSlot(Location, FALSE, slot);
    if (status != TOVI_SUCCESS) return status;

    slot.registers.SlotControl &= static_cast<UINT16>(~TOVI_PCIEXP_SLOTCTL_POWER_OFF);
    status = WriteRegisters(slot.bridge, slot.offset, slot.registers);
    if (status != TOVI_SUCCESS) return status;
    ToviDelayMilliseconds(TOVI_PCIEXP_POWER_ON_WAIT_MS);
    ToviMaskedDebugPrint(kDebug, "Wrote 0 to turn on power\n");
    status = ReadRegisters(slot.bridge, slot.offset, slot.registers);
    if (status != TOVI_SUCCESS) return status;
    if ((slot.registers.SlotControl & TOVI_PCIEXP_SLOTCTL_POWER_OFF) != 0) {
        ToviMaskedDebugPrint(kDebug, "power is still off!!!!!\n");
        return notImplemented;
    }
    ToviMaskedDebugPrint(kDebug, "power is back and on\n");
    if (!Restore) return TOVI_SUCCESS;

    // Bridges first, from the top down to the device.
    while (Global_SavedDeviceLocationMaxIndex > 0) {
        // Power-off put the device at index 0 and the bridges after it. With two entries, the
        // bridge at 1 is restored first; until it has its bus numbers back, the device below it
        // cannot be reached.
        const UINT32 last = Global_SavedDeviceLocationMaxIndex - 1;
        status = _ToviRestoreConfigSpace(Global_SavedDeviceLocations[last]);
        ToviMaskedDebugPrint(kDebug, "Status from restore config space %d\n", static_cast<int>(status));
        if (status != TOVI_SUCCESS) return status;
        ToviDelayMilliseconds(TOVI_PCIEXP_RESTORE_WAIT_MS);
        // Lowered only after a successful restore, so a failed entry stays at the end of the list
        // and a further call would begin with it.
        Global_SavedDeviceLocationMaxIndex = last;
    }
    return TOVI_SUCCESS;
}

// Searches the headers directly and needs no device list. It starts on the slot's own bus and goes
// down to 0, since a bridge normally sits on a lower bus than the one it leads to. The slot may be
// empty; only its bus number is used.
TOVI_STATUS ToviFindVirtualBridgeAssociatedWithTheSlot(_TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE_LOCATION* Bridge) {
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviFindVirtualBridgeAssociatedWithTheSlot \n");
    const TOVI_STATUS notSlot = ToviMakeCode(TOVI_ERR_NOT_A_VALID_PCI_SLOT);
    if (Location == nullptr || Bridge == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT32 slotBus = Location->Pci.Bus;
    // The counter is signed so that it can pass below 0 and end the loop.
    for (INT32 bus = static_cast<INT32>(slotBus); bus >= 0; --bus) {
        for (UINT32 device = 0; device < 32; ++device) {
            for (UINT32 function = 0; function < kFunctions; ++function) {
                _TOVI_DEVICE_LOCATION candidate{};
                candidate.Pci.Bus = static_cast<UINT32>(bus);
                candidate.Pci.Device = device;
                candidate.Pci.Function = function;
                std::array<UINT32, kHeaderDwords> header{};
                // The status is not needed: the header is cleared before the read, and a header of
                // zeros has type 0, which the bridge test below turns down.
                ToviGetPciExDeviceInformation(candidate, header.data(), kHeaderDwords);
                const auto* bytes = reinterpret_cast<const UINT8*>(header.data());
                if ((header[0] & 0xFFFF) == 0xFFFF || header[0] >> 16 == 0xFFFF) continue;
                // The low bits of the header type are 1 for a bridge. The mask drops the
                // multi-function bit, so 0x81 is accepted as well.
                if ((bytes[kHeaderTypeOffset] & 0x0F) != 1 || bytes[kSecondaryBusOffset] != slotBus) continue;
                ToviMaskedDebugPrint(kDebug, "The Viryual Bridge  Bus %x, Dev %x and Function %x\n",
                                     static_cast<unsigned>(bus), device, function);
                auto* out = reinterpret_cast<UINT8*>(Bridge);
                // Copies just the bytes for bus and for device with function. The rest of the
                // caller's structure stays as it was, so it should be zeroed beforehand.
                std::memcpy(out, &candidate, 2);
                return TOVI_SUCCESS;
            }
        }
    }
    return notSlot;
}

// Reads the capability registers of the bridge above a slot. SkipCheck leaves out the question
// whether the device itself is PCI Express, which an empty slot could not answer.
TOVI_STATUS ToviGetPciExpCapRegSetOfVBridge(_TOVI_DEVICE_LOCATION* Location, BOOLEAN SkipCheck, void* Registers,
                                            UINT32* BridgeSlot, UINT32* CapabilityOffset) {
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviGetPciExpCapRegSetOfVBridge \n");
    if (Location == nullptr || Registers == nullptr) return TOVI_INVALID_PARAMETER;
    if (!SkipCheck) {
        if (const TOVI_STATUS status = ToviIsPciExAdapter(Location); status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kDebug, "Adapter at %d.%d.%d not PCI Express Capable\n",
                                 static_cast<int>(Location->Pci.Bus), static_cast<int>(Location->Pci.Device),
                                 static_cast<int>(Location->Pci.Function));
            return status;
        }
    }
    _TOVI_DEVICE_LOCATION bridge{};
    TOVI_STATUS status = ToviFindVirtualBridgeAssociatedWithTheSlot(Location, &bridge);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kDebug, "Could not find Virtual Bridge associated with slot\n");
        return status;
    }
    // Filled as soon as the bridge is known, so it can hold a valid slot even if the capability is
    // then not found.
    if (BridgeSlot != nullptr) std::memcpy(BridgeSlot, &bridge, sizeof *BridgeSlot);
    UINT32 offset = 0;
    // Without the capability there are no slot registers to read: the
    // header's bytes in their place would pass for them.
    status = ToviHasPciExCapability(&bridge, TOVI_PCIEXP_CAPABILITY_ID, &offset);
    if (status == TOVI_SUCCESS) status = ToviReadPciExConfigspace(bridge, offset, kRegistersSize, Registers);
    // Written on failure too: it is 0 when the bridge has no such capability, so the status
    // decides whether it can be used.
    if (CapabilityOffset != nullptr) *CapabilityOffset = offset;
    return status;
}

// Blinks the slot's power indicator for a fixed time and then turns it off. The state it had
// before is not brought back.
TOVI_STATUS ToviFlashSlotLeds(_TOVI_DEVICE_LOCATION* Location) {
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviFlashSlotLeds \n");
    SlotRegisters slot = ReadSlotRegisters(Location);
    if (slot.status != TOVI_SUCCESS) return slot.status;
    // A slot without a power indicator has nothing to flash, so no register is written.
    if ((slot.registers.SlotCapabilities & TOVI_PCIEXP_SLOTCAP_POWER_INDICATOR) == 0) return notImplemented;
    // Replaces the indicator field in the local copy and writes the block; the second call starts
    // from the copy the first one changed.
    auto indicate = [&](UINT16 state) {
        slot.registers.SlotControl =
            static_cast<UINT16>((slot.registers.SlotControl & ~TOVI_PCIEXP_SLOTCTL_POWER_INDICATOR_MASK) | state);
        return WriteRegisters(slot.bridge, slot.offset, slot.registers);
    };
    if (const TOVI_STATUS status = indicate(TOVI_PCIEXP_SLOTCTL_POWER_INDICATOR_BLINK); status != TOVI_SUCCESS) {
        return status;
    }
    ToviDelayMilliseconds(TOVI_PCIEXP_LED_BLINK_MS);
    return indicate(TOVI_PCIEXP_SLOTCTL_POWER_INDICATOR_OFF);
}

// All ones stand for a failure, including a null location, which the register read refuses.
UINT32 ToviGetPhysicalSlotNumber(_TOVI_DEVICE_LOCATION* Location) {
    ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviGetPhysicalSlotNumber \n");
    const SlotRegisters slot = ReadSlotRegisters(Location);
    if (slot.status != TOVI_SUCCESS) return 0xFFFFFFFF;
    // The slot number takes the top bits of the register, so the shift alone isolates it and no
    // mask is needed.
    return slot.registers.SlotCapabilities >> TOVI_PCIEXP_SLOTCAP_PHYSICAL_SLOT_SHIFT;
}

// Reads the presence bit of the bridge above the slot, so it works when no card is there to
// answer. A failure to find or read that bridge also gives FALSE.
BOOLEAN ToviIsCardPresent(_TOVI_DEVICE_LOCATION* Location) {
    ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviIsCardPresent \n");
    if (Location == nullptr) return FALSE;
    const SlotRegisters slot = ReadSlotRegisters(Location);
    if (slot.status != TOVI_SUCCESS) return FALSE;
    return (slot.registers.SlotStatus & TOVI_PCIEXP_SLOTSTS_PRESENCE_DETECT) != 0 ? TRUE : FALSE;
}

BOOLEAN ToviIsHotplugCapable(_TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE_LOCATION* Parent) {
    ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviIsHotplugCapable \n");
    // Devices on bus 0 sit directly on the root, with no bridge above them whose slot could be
    // hot-plugged.
    if (Location == nullptr || Location->Pci.Bus == 0) return FALSE;
    _TOVI_DEVICE_LOCATION current = *Location;
    for (UINT32 level = 0; level < TOVI_PCIEXP_HIERARCHY_LIMIT; ++level) {
        _TOVI_DEVICE_LOCATION bridge{};
        if (ToviGetPciExpParentBridge(&current, &bridge) != TOVI_SUCCESS) return FALSE;
        // Updated on each level, so it can hold a bridge even when the answer is FALSE.
        if (Parent != nullptr) *Parent = bridge;
        const SlotRegisters slot = ReadSlotRegisters(Location);
        if (slot.status == TOVI_SUCCESS &&
            (slot.registers.SlotCapabilities & TOVI_PCIEXP_SLOTCAP_HOT_PLUG_CAPABLE) != 0) {
            return TRUE;
        }
        if (bridge.Pci.Bus == 0) return FALSE;
        current = bridge;
    }
    return FALSE;
}

// ---- the memory-mapped configuration window ---------------------------------------------

namespace {

// The device's window address, or the status that there is none.
TOVI_STATUS WindowOf(_TOVI_DEVICE_LOCATION location, UINT32& address) {
    const TOVI_STATUS status = _ToviGetPciExpressBaseAddress(location, &address);
    if (status != TOVI_SUCCESS) return status;
    // The lookup can succeed with an address of 0, which means there is no window; mapping it
    // would reach physical memory at 0.
    return address == 0 ? ToviMakeCode(TOVI_ERR_ACPI_NOT_FOUND) : TOVI_SUCCESS;
}

}  // namespace

// Reads through the memory-mapped window instead of the operating system's config path. The window
// belongs to this one function, so the dword number times 4 is the offset within it: dword 64 is
// byte 256.
TOVI_STATUS _ToviGenericReadPciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value) {
    if (Value == nullptr || Dword >= TOVI_PCIEXP_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    UINT32 address = 0;
    if (const TOVI_STATUS status = WindowOf(Location, address); status != TOVI_SUCCESS) return status;
    ToviMaskedDebugPrint(kDebug, "ToviReadPciExConfig32\n");
    const ToviPhysicalMapping window(address, TOVI_PCIEXP_CONFIG_SPACE_SIZE);
    window.CopyOut(Value, Dword * 4, sizeof *Value);
    // The mapping's status is the answer, so a failed mapping reaches the caller this way.
    return window.Status();
}

TOVI_STATUS _ToviGenericWritePciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value) {
    if (Dword >= TOVI_PCIEXP_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    UINT32 address = 0;
    if (const TOVI_STATUS status = WindowOf(Location, address); status != TOVI_SUCCESS) return status;
    const ToviPhysicalMapping window(address, TOVI_PCIEXP_CONFIG_SPACE_SIZE);
    // The physical address shown is the window address plus the byte offset: dword 4 of a window
    // at 0xE0100000 prints 0xE0100010.
    ToviMaskedDebugPrint(kDebug,
                         "PCI-E write 0x%08x to DWORD 0x%04x, Phys: 0x%08x - PCI-E Base: 0x%08x, PCI-E Byte Offset: "
                         "0x%08x\n",
                         Value, Dword, address + Dword * 4, address, Dword * 4);
    window.CopyIn(Dword * 4, &Value, sizeof Value);
    return window.Status();
}

TOVI_STATUS _ToviGenericReadPciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                             void* Buffer) {
    ToviMaskedDebugPrint(kDebug, " FUNC: ToviReadPciExConfigspace\n");
    // Stricter than FitsConfigSpace alone, which lets offset 4096 with count 0 pass; here the
    // offset itself must lie within the space.
    if (Buffer == nullptr || ByteOffset >= TOVI_PCIEXP_CONFIG_SPACE_SIZE || !FitsConfigSpace(ByteOffset, ByteCount)) {
        return TOVI_INVALID_PARAMETER;
    }
    UINT32 address = 0;
    if (const TOVI_STATUS status = WindowOf(Location, address); status != TOVI_SUCCESS) return status;
    const ToviPhysicalMapping window(address, TOVI_PCIEXP_CONFIG_SPACE_SIZE);
    if (window.Mapped()) {
        auto* out = static_cast<UINT8*>(Buffer);
        // Both the offset and the count must be multiples of 4 for the dword loop. Otherwise the
        // range goes out in one copy, and the width of its accesses is up to CopyOut.
        if (ByteOffset % 4 == 0 && ByteCount % 4 == 0) {
            // Dword by dword, as configuration registers want to be read.
            for (UINT32 i = 0; i < ByteCount; i += 4) window.CopyOut(out + i, ByteOffset + i, 4);
        } else {
            window.CopyOut(out, ByteOffset, ByteCount);
        }
    }
    return window.Status();
}

// Checks its range like the window read, but hands the whole block to one copy, whatever its
// alignment.
TOVI_STATUS _ToviGenericWritePciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                              const void* Data) {
    if (Data == nullptr || ByteOffset > TOVI_PCIEXP_CONFIG_SPACE_SIZE - 1 || !FitsConfigSpace(ByteOffset, ByteCount)) {
        return TOVI_INVALID_PARAMETER;
    }
    UINT32 address = 0;
    if (const TOVI_STATUS status = WindowOf(Location, address); status != TOVI_SUCCESS) return status;
    ToviMaskedDebugPrint(kDebug, "ToviWritePCiExConfigSpace\n");
    const ToviPhysicalMapping window(address, TOVI_PCIEXP_CONFIG_SPACE_SIZE);
    window.CopyIn(ByteOffset, Data, ByteCount);
    return window.Status();
}
