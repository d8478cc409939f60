// Module 3's descriptor: its adapter types, the device tests and its branding table. The seven descriptor entry
// points are declared with the other modules' in tovi/src/tovimodules.h.
#pragma once

#include <array>

#include "common/zelm_types.h"
#include "tovi/adapters/module3/tanvo_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/strings.h"

// ---- adapter types ----------------------------------------------------------------------------------------------
// Compared numerically throughout the module: a virtual function counts as above every physical type.
inline constexpr TOVI_MAC_TYPE TOVI_TANVO_MAC_VZ411 = 0x30001;
inline constexpr TOVI_MAC_TYPE TOVI_TANVO_MAC_VZ412 = 0x30002;
inline constexpr TOVI_MAC_TYPE TOVI_TANVO_MAC_VZ402 = 0x30003;
inline constexpr TOVI_MAC_TYPE TOVI_TANVO_MAC_VZ403 = 0x30004;
inline constexpr TOVI_MAC_TYPE TOVI_TANVO_MAC_VF = 0x30064;

// A device whose adapter type is not 0.
BOOLEAN _ToviIsKrevoTanvoDevice(_PCI_DEVICE* PciDevice);
// The adapter type of the device, 0 when it is not one of the module's.
TOVI_MAC_TYPE _ToviTanvoGetMacTypeFromPci(_PCI_DEVICE* PciDevice);
// Fixes the adapter's ToviMacType from its VendorInfo; FALSE for type 0 (or no scratch record, type untouched).
BOOLEAN _ToviTanvoSetMacTypeFromPci(TOVI_ADAPTER_STRUCTURE* Adapter);
// The adapter type of the record's identity; mac.type is set on the way.
TOVI_MAC_TYPE _ToviTanvoGetMacTypeFromSharedCode(tanvo_hw* Hw);
// A VZ412 or VZ402 virtual function; the VZ403's are not the module's.
BOOLEAN _ToviTanvoIsVirtualFunction(UINT16 DeviceId);

// ---- branding ---------------------------------------------------------------------------------------------------
inline constexpr UINT32 TOVI_MODULE3_ADAPTER_LOOKUP_TABLE_ROWS = 144;
// The module's products; the last row is the default.
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, TOVI_MODULE3_ADAPTER_LOOKUP_TABLE_ROWS>
    Global_Module3AdapterLookupTable;
