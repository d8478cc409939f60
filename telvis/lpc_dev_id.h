// The chipset table: every LPC bridge the information tool knows, by the
// device identifier of 0:31.0 (vendor CORVA_PCI_VENDOR_ID), with the chipset
// type that decides support, flash layout and region names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/product_ids.h"
#include "common/zelm_types.h"

inline constexpr size_t LPC_DEVICE_NAME_SIZE = 102;  // NUL-terminated

struct _LPC_DEVICE_ID {
    UINT16 id;
    char name[LPC_DEVICE_NAME_SIZE];
    INT32 vqtType;
    UINT32 platformType;  // 0 to 3
};
static_assert(sizeof(_LPC_DEVICE_ID) == 112);
static_assert(offsetof(_LPC_DEVICE_ID, id) == 0 && offsetof(_LPC_DEVICE_ID, name) == 2 &&
              offsetof(_LPC_DEVICE_ID, vqtType) == 104 && offsetof(_LPC_DEVICE_ID, platformType) == 108);

inline constexpr size_t NUM_LPC_DEVICE_IDS = 386;
// The last row: identifier 0xFFFF, "Unknown platform", type -1, platform 0.
inline constexpr UINT16 LPC_UNKNOWN_DEVICE_ID = 0xFFFF;

// The chipset types this version supports.
inline constexpr INT32 VQT_TYPE_FIRST_SUPPORTED = 11;
inline constexpr INT32 VQT_TYPE_LAST_SUPPORTED = 17;
constexpr bool IsSupportedVqtType(INT32 type) {
    return type >= VQT_TYPE_FIRST_SUPPORTED && type <= VQT_TYPE_LAST_SUPPORTED;
}

// In table order; the first row with an identifier wins.
extern const std::array<_LPC_DEVICE_ID, NUM_LPC_DEVICE_IDS> LpcDeviceIds;

// The one identifier of two rows of different chipset types: family 14's
// first row, and a later row of type 9 that it hides.
inline constexpr UINT16 LPC_SHARED_DEVICE_ID = product_ids::LPC_BRIDGE_ID_BLOCKS[14].first;
