// Module 0's descriptor: its adapter types, the device tests, its per-adapter interface record and its branding
// table. The seven descriptor entry points are declared with the other modules' in tovi/src/tovimodules.h.
#pragma once

#include <array>
#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_hw_stats.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/strings.h"

// ---- adapter types ----------------------------------------------------------------------------------------------
// The adapter type of each kevra_mac_type, by its value; the module's other units test these numbers, often by range,
// so the gaps are part of the numbering. A value past the table is type 0.
inline constexpr std::array<TOVI_MAC_TYPE, kevra_num_macs> Global_Module0AdapterTypes = {
    0,   // kevra_undefined
    1,   // kevra_VZ101
    3,   // kevra_VZ102
    6,   // kevra_VZ103
    7,   // kevra_VZ104
    8,   // kevra_VZ105
    8,   // kevra_VZ105_rev_3
    8,   // kevra_VZ106
    8,   // kevra_VZ106_rev_3
    11,  // kevra_VZ107
    11,  // kevra_VZ107_rev_2
    13,  // kevra_VZ108
    13,  // kevra_VZ108_rev_2
    20,  // kevra_VZ111
    20,  // kevra_VZ112
    30,  // kevra_VZ113
    31,  // kevra_VZ114
    31,  // kevra_VZ115
    40,  // kevra_vz116lan
    50,  // kevra_vth8lan
    51,  // kevra_vth9lan
    52,  // kevra_vth10lan
    53,  // kevra_vqtlan
    54,  // kevra_vqt2lan
    55,  // kevra_vqt_kmo
    60,  // kevra_VZ121
    62,  // kevra_VZ122
    64,  // kevra_VZ123
    65,  // kevra_vz124
    67,  // kevra_vz125
    68,  // kevra_vz126
    69,  // kevra_vz127
    63,  // kevra_vfadapt
    67,  // kevra_vfadapt_vz124
};

constexpr TOVI_MAC_TYPE ToviVz10xAdapterTypeOf(kevra_mac_type MacType) {
    return MacType < Global_Module0AdapterTypes.size() ? Global_Module0AdapterTypes[MacType] : 0;
}

// Driven by module 0: the maker's vendor and an identifier the shared code knows (directly or as an alias).
BOOLEAN ToviIsKrevo1000Device(_PCI_DEVICE* PciDevice);
// The adapter type of the device, 0 when it is not one of the module's. Hw, when given, keeps the identity fields
// and mac.type for the shared code's set-up; the alias identifiers reach it as their targets.
TOVI_MAC_TYPE _ToviVz10xGetMacIdFromPci(_PCI_DEVICE* PciDevice, kevra_hw* Hw);
// Fixes the adapter's ToviMacType from its VendorInfo, through its interface record's kevra_hw.
BOOLEAN _ToviVz10xSetMacIdFromPci(TOVI_ADAPTER_STRUCTURE* Adapter);
// One of VZ10X_VF_DEVICE_IDS.
BOOLEAN _ToviVz10xIsVirtualFunction(UINT16 DeviceId);

// ---- the per-adapter record -----------------------------------------------------------------------------------
// Their fields belong to the queue-control records; the interface record only points at them.
struct _KEVRA_TX_CONTROL_STRUCT;
struct _KEVRA_RX_CONTROL_STRUCT;

// One per adapter, behind AdapterInterface. Shared comes first so that the shared code's kevra_hw pointer and this
// record's are one pointer.
typedef struct _TOVI_KEVRA_INTERFACE {
    kevra_hw Shared;
    UINT32 NumberOfTxQueues;
    UINT32 NumberOfRxQueues;
    UINT32 CurrentTxQueue;
    UINT32 CurrentRxQueue;
    _KEVRA_TX_CONTROL_STRUCT* TxControl;  // NumberOfTxQueues records, or null
    _KEVRA_RX_CONTROL_STRUCT* RxControl;  // NumberOfRxQueues records, or null
    TOVI_LOOPBACK_MODE LoopbackMode;
    kevra_hw_stats HwStats;
} TOVI_KEVRA_INTERFACE;
static_assert(offsetof(_TOVI_KEVRA_INTERFACE, Shared) == 0);

// ---- branding ---------------------------------------------------------------------------------------------------
inline constexpr UINT32 TOVI_MODULE0_ADAPTER_LOOKUP_TABLE_ROWS = 413;
// The module's products; the last row is the default.
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, TOVI_MODULE0_ADAPTER_LOOKUP_TABLE_ROWS>
    Global_Module0AdapterLookupTable;
