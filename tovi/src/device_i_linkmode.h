// Link modes: the process-wide registry that names the modules' link-mode
// numbers, and the adapter operations over the link-mode slots.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/tovicodes.h"

inline constexpr UINT32 TOVI_LINK_MODE_REGISTRY_SIZE = 128;
inline constexpr size_t TOVI_LINK_MODE_NAME_LENGTH = 128;

// The modes the core names itself; every other number is a module's.
inline constexpr TOVI_LINK_MODE TOVI_LINK_MODE_UNKNOWN = 0;
inline constexpr TOVI_LINK_MODE TOVI_LINK_MODE_FIBER = 1;
inline constexpr TOVI_LINK_MODE TOVI_LINK_MODE_COPPER = 2;
inline constexpr TOVI_LINK_MODE TOVI_LINK_MODE_SERDES = 4;

typedef struct _TOVI_LINK_MODE_ENTRY {
    BOOLEAN InUse;
    UINT32 LinkMode;
    CHAR Name[TOVI_LINK_MODE_NAME_LENGTH];
} TOVI_LINK_MODE_ENTRY;

// Filled first-free from index 0, never cleared: a name handed out stays
// valid for the life of the process.
extern TOVI_LINK_MODE_ENTRY Global_LinkModeStruct[TOVI_LINK_MODE_REGISTRY_SIZE];

// Names the number unless it is named already (or the registry is full, or
// Name is null); always answers LinkMode, so a module can wrap its numbers.
TOVI_LINK_MODE _ToviMakeLinkMode(TOVI_LINK_MODE LinkMode, const CHAR* Name);
// Null for a number nobody named.
CHAR* ToviGetLinkModeString(TOVI_LINK_MODE LinkMode);

// 0 ("Unknown") when neither the module nor the media type tells.
TOVI_LINK_MODE ToviGetLinkMode(TOVI_ADAPTER_HANDLE Handle);
// *Count: the caller's capacity on entry, the module's number of modes on
// return. "Not enough space" unless the capacity equals that number (at most
// 128) and LinkModes is not null; ask first with a null array and 0.
TOVI_STATUS ToviGetSupportedLinkModes(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE* LinkModes, UINT32* Count);
// A mode the adapter does not list answers 0 and changes nothing.
TOVI_STATUS ToviSetLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE LinkMode);

namespace device_i_linkmode_testing {
// Empties the link-mode registry, as at process start.
void ResetState();
}  // namespace device_i_linkmode_testing
