// PCI Express extended configuration space: the store of whole
// configuration spaces kept for writing back after a slot power cycle.
#pragma once

#include <cstddef>

#include "device_i.h"
#include "common/zelm_types.h"

constexpr UINT32 TOVI_PCIEXP_CONFIG_SPACE_SIZE = 4096;
constexpr UINT32 TOVI_PCIEXP_CONFIG_STORE_SIZE = 32;

// Free while the image's first dword (vendor and device id) is 0.
typedef struct _TOVI_PCIEXP_CONFIG_STORE_ENTRY {
  _TOVI_DEVICE_LOCATION DeviceLocation;
  UINT8 ConfigSpace[TOVI_PCIEXP_CONFIG_SPACE_SIZE];
} TOVI_PCIEXP_CONFIG_STORE_ENTRY;
static_assert(sizeof(_TOVI_PCIEXP_CONFIG_STORE_ENTRY) == 4112);
static_assert(offsetof(_TOVI_PCIEXP_CONFIG_STORE_ENTRY, ConfigSpace) == 16);

extern _TOVI_PCIEXP_CONFIG_STORE_ENTRY Global_PciExpConfigStore[TOVI_PCIEXP_CONFIG_STORE_SIZE];
