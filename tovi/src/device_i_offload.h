// The adapter's offload state and the feature parameter records the modules
// program into the hardware: offload capability and mode bits, packet
// steering and five-tuple filters with their generated do-not-match
// filters, receive-side scaling, segmentation, IPsec and MACsec records,
// and the unit's manufacturing data.
//
// The filter and association arrays hanging from the adapter's records are
// allocated here on the first store that needs them and freed by the module
// in its release; the caller's records carry the caller's own arrays, and
// only element data crosses between the two.
#pragma once

#include <array>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/tovicodes.h"

// The last loop index the do-not-match filter search tries.
inline constexpr UINT16 TOVI_STREAMAR_DO_NOT_MATCH_LAST_INDEX = 7999;
inline constexpr UINT16 TOVI_5TUPLE_DO_NOT_MATCH_LAST_INDEX = 1999;
// Above this MAC type the generated five-tuple filters carry protocol 0.
inline constexpr TOVI_MAC_TYPE TOVI_5TUPLE_PROTOCOL_LAST_MAC_TYPE = 0x3F;

// The RSS hash key every module programs, byte by byte: the published verification key of receive-side scaling,
// so that hashes can be checked against published values.
inline constexpr std::array<UINT8, 40> ToviRssRandomKey = {
    0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
    0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
    0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA,
};

// ---- offload bits (a bad handle: 0 or FALSE) ------------------------------------------
TOVI_OFFLOAD_CAPABILITIES ToviGetOffloadCapabilities(TOVI_ADAPTER_HANDLE Handle);
// TRUE when every bit of Offload is supported (so 0 gives TRUE).
BOOLEAN ToviIsOffloadCapable(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES Offload);
TOVI_OFFLOAD_CAPABILITIES ToviGetOffloadMode(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN ToviIsOffloadEnabled(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES Offload);
// 1 for a bad handle or an unsupported bit; the module's status otherwise,
// with every offload recorded as off when the module refuses.
TOVI_STATUS ToviSetOffloadMode(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES EnableOffloadMode);
// On success the enabled offloads become the arbiter's bit alone (Enable 1) or none.
TOVI_STATUS ToviSetHwDceArbiterConfiguration(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                             UINT32* NumberOfUserPriorities);

// ---- parameter records (a bad handle or a null record: 1) ------------------------------
TOVI_STATUS ToviGetFDParams(TOVI_ADAPTER_HANDLE Handle, TOVI_STREAMAR_INFO* Info);
// CopyFilters 1 also copies the caller's filters and generates the
// do-not-match filters; then a caller without an array gets 1 with the
// record already stored. 0xC86A2013 when the filter array cannot be
// allocated, the adapter's record unchanged.
TOVI_STATUS ToviSetFDParams(TOVI_ADAPTER_HANDLE Handle, TOVI_STREAMAR_INFO* Info, BOOLEAN CopyFilters);
TOVI_STATUS ToviGet5TupleParams(TOVI_ADAPTER_HANDLE Handle, TOVI_5TUPLE_INFO* Info);
// As ToviSetFDParams, for the five-tuple filters.
TOVI_STATUS ToviSetTupleParams(TOVI_ADAPTER_HANDLE Handle, TOVI_5TUPLE_INFO* Info, BOOLEAN CopyFilters);
TOVI_STATUS ToviSetRssParams(TOVI_ADAPTER_HANDLE Handle, TOVI_RSS_INFO* Info);
TOVI_STATUS ToviGetTsoParams(TOVI_ADAPTER_HANDLE Handle, TOVI_TSO_INFO* Info);
TOVI_STATUS ToviSetTsoParams(TOVI_ADAPTER_HANDLE Handle, TOVI_TSO_INFO* Info);
TOVI_STATUS ToviGetIpSecParams(TOVI_ADAPTER_HANDLE Handle, TOVI_IPSEC_INFO* Info);
// 0xC86A2013 when the association array cannot be allocated, the adapter's record unchanged.
TOVI_STATUS ToviSetIpSecParams(TOVI_ADAPTER_HANDLE Handle, TOVI_IPSEC_INFO* Info);
TOVI_STATUS ToviGetMacSecParams(TOVI_ADAPTER_HANDLE Handle, TOVI_MACSEC_INFO* Info);
TOVI_STATUS ToviSetMacSecParams(TOVI_ADAPTER_HANDLE Handle, TOVI_MACSEC_INFO* Info);
// Zeroes the record, then the module fills it.
TOVI_STATUS ToviGetUltData(TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* Data);
