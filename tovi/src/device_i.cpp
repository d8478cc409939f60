// Device records, locations and the adapter handle table.
#include "tovi/src/device_i.h"

#include <cstring>

#include "tovi/src/device_i_adapter.h"

// Holds the substitution and adapter handle tables, and classifies records and locations by their
// raw bytes.
_TOVI_SUBST_DEVICE_ENTRY Global_SubstDeviceTable[TOVI_SUBST_DEVICE_TABLE_SIZE];
_TOVI_ADAPTER_STRUCTURE* Global_ToviAdapters[TOVI_MAX_ADAPTERS];

namespace {

// The copy allows unaligned input, such as the location at offset 123 of a packed device record;
// index 1 reads bytes 4 to 7.
UINT32 DwordAt(const void* bytes, size_t index) {
    UINT32 value = 0;
    std::memcpy(&value, static_cast<const UINT8*>(bytes) + 4 * index, sizeof value);
    return value;
}

}  // namespace

BOOLEAN ToviIsDeviceAToviDevice(const void* Record) {
    return Record != nullptr && DwordAt(Record, 0) == TOVI_DEVICE_SIGNATURE ? TRUE : FALSE;
}

BOOLEAN ToviIsDeviceLocationAToviDeviceLocation(const _TOVI_DEVICE_LOCATION* Location) {
    return Location != nullptr && DwordAt(Location, 1) == TOVI_DEVICE_SIGNATURE ? TRUE : FALSE;
}

// Bytes 8 to 15 are ignored, so locations differing only in ParentSlotId or SupportedModule match.
BOOLEAN ToviDoDeviceLocationsMatch(const _TOVI_DEVICE_LOCATION* A, const _TOVI_DEVICE_LOCATION* B) {
    return A != nullptr && B != nullptr && std::memcmp(A, B, 8) == 0 ? TRUE : FALSE;
}

// Byte 14 is IsVirtualDevice; only exactly 1 counts, so 2 gives FALSE.
BOOLEAN _ToviIsVirtualDeviceLocation(const _TOVI_DEVICE_LOCATION* Location) {
    return Location != nullptr && reinterpret_cast<const UINT8*>(Location)[14] == 1 ? TRUE : FALSE;
}

namespace device_i_testing {
void ResetState() {
    for (auto& adapter : Global_ToviAdapters) adapter = nullptr;
    Global_DeviceDmaTraceLine = 0;
}
}  // namespace device_i_testing
