// The link-mode registry and the link-mode operations of the adapter API.
#include "tovi/src/device_i_linkmode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"

// Keeps a fixed table that pairs link-mode numbers with names, and answers link-mode requests
// through the adapter's function slots. Naming fills the table from the front, and the lookup
// relies on that order. The current mode comes from the module first and from the media type when
// the module reports 0. Setting a mode builds on both queries: it compares the current mode, reads
// the supported list in two calls, and only then reaches the module's set slot.
TOVI_LINK_MODE_ENTRY Global_LinkModeStruct[TOVI_LINK_MODE_REGISTRY_SIZE];

TOVI_LINK_MODE _ToviMakeLinkMode(TOVI_LINK_MODE LinkMode, const CHAR* Name) {
    if (Name == nullptr) return LinkMode;
    TOVI_LINK_MODE_ENTRY* free = nullptr;
    for (TOVI_LINK_MODE_ENTRY& entry : Global_LinkModeStruct) {
        if (entry.InUse) {
            if (entry.LinkMode == LinkMode) return LinkMode;
        } else if (free == nullptr) {
            // The scan goes on after the first free entry is noted, because a match anywhere in
            // the table must prevent a second entry for the number.
            free = &entry;
        }
    }
    if (free == nullptr) return LinkMode;
    const std::string_view name(Name, strnlen(Name, TOVI_LINK_MODE_NAME_LENGTH - 1));
    free->InUse = 1;
    free->LinkMode = LinkMode;
    // At most 127 characters are copied into the zeroed 128, so the name stays terminated.
    std::fill(std::begin(free->Name), std::end(free->Name), '\0');
    std::copy(name.begin(), name.end(), free->Name);
    return LinkMode;
}

CHAR* ToviGetLinkModeString(TOVI_LINK_MODE LinkMode) {
    for (TOVI_LINK_MODE_ENTRY& entry : Global_LinkModeStruct) {
        // Entries fill from the front, so the first unused one ends the search; clearing a single
        // entry in the middle would hide the names behind it.
        if (!entry.InUse) return nullptr;
        if (entry.LinkMode == LinkMode) return entry.Name;
    }
    return nullptr;
}

TOVI_LINK_MODE ToviGetLinkMode(TOVI_ADAPTER_HANDLE Handle) {
    // Runs before the handle check, so even a refused handle leaves 0 named.
    _ToviMakeLinkMode(TOVI_LINK_MODE_UNKNOWN, "Unknown");
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_LINK_MODE_UNKNOWN;
    const TOVI_GET_LINK_MODE slot = adapter->NdiFunctions.ToviFuncGetLinkMode;
    const TOVI_LINK_MODE current = slot != nullptr ? slot(Handle) : TOVI_LINK_MODE_UNKNOWN;
    if (current != TOVI_LINK_MODE_UNKNOWN) return current;
    switch (ToviGetMediaType(Handle)) {
        case TOVI_MEDIA_COPPER:
            return _ToviMakeLinkMode(TOVI_LINK_MODE_COPPER, "Copper");
        case TOVI_MEDIA_FIBER:
            return _ToviMakeLinkMode(TOVI_LINK_MODE_FIBER, "Fiber");
        case TOVI_MEDIA_INTERNAL_SERDES:
            return _ToviMakeLinkMode(TOVI_LINK_MODE_SERDES, "SerDes");
        default:
            return TOVI_LINK_MODE_UNKNOWN;
    }
}

TOVI_STATUS ToviGetSupportedLinkModes(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE* LinkModes, UINT32* Count) {
    // The module fills this array instead of the caller's, so a caller with room for 5 is not
    // overrun when the module writes 8.
    std::array<TOVI_LINK_MODE, TOVI_LINK_MODE_REGISTRY_SIZE> modes{};
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_STATUS notEnoughSpace = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    if (Count == nullptr) return notEnoughSpace;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalidHandle;
    const UINT32 capacity = *Count;
    *Count = 0;
    const TOVI_GET_SUPPORTED_LINK_MODES slot = adapter->NdiFunctions.ToviFuncGetSupportedLinkModes;
    // Without a slot the count stays 0: a capacity of 3 then ends as not enough space, while
    // capacity 0 with a non-null array returns not implemented.
    const TOVI_STATUS status =
        slot != nullptr ? slot(Handle, modes.data(), Count) : ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    // The local array holds 128 modes: a larger count cannot be copied from it.
    if (*Count != capacity || LinkModes == nullptr || *Count > modes.size()) return notEnoughSpace;
    std::copy_n(modes.begin(), capacity, LinkModes);
    return status;
}

TOVI_STATUS ToviSetLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE LinkMode) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalidHandle;
    if (ToviGetLinkMode(Handle) == LinkMode) return TOVI_SUCCESS;
    UINT32 count = 0;
    // The null array makes this call refuse, so its status is ignored; the count it leaves sizes
    // the array and is the exact capacity the second call needs.
    ToviGetSupportedLinkModes(Handle, nullptr, &count);
    const tovi_heap::Array<TOVI_LINK_MODE> modes = tovi_heap::AllocateArray<TOVI_LINK_MODE>(count);
    const TOVI_STATUS status = ToviGetSupportedLinkModes(Handle, modes.get(), &count);
    if (status != TOVI_SUCCESS || count == 0) return status;
    const std::span<const TOVI_LINK_MODE> listed(modes.get(), count);
    if (std::find(listed.begin(), listed.end(), LinkMode) == listed.end()) return TOVI_SUCCESS;
    const TOVI_SET_LINK_MODE slot = adapter->NdiFunctions.ToviFuncSetLinkMode;
    return slot != nullptr ? slot(Handle, LinkMode) : ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}

namespace device_i_linkmode_testing {
void ResetState() {
    std::fill(std::begin(Global_LinkModeStruct), std::end(Global_LinkModeStruct), TOVI_LINK_MODE_ENTRY{});
}
}  // namespace device_i_linkmode_testing
