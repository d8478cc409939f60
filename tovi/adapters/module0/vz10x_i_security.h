// IPsec, Wirelok and CM-tag offloads of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

// Busy polls of the receive SA command: at most this many, this far apart, then "Timeout Error".
inline constexpr UINT32 VZ10X_IPSEC_BUSY_POLLS = 10'000;
inline constexpr UINT32 VZ10X_IPSEC_BUSY_POLL_US = 100;
// Security associations of each table on the type that has them.
inline constexpr UINT32 VZ10X_IPSEC_SA_COUNT = 256;

UINT32 _ToviVz10xGetIpSecMaxSaCount(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xGetUsedSaCount(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN _ToviVz10xIsWirelokCapable(TOVI_ADAPTER_HANDLE Handle);
// Reached by the offload defaults at initialisation. The defaults' keys repeat the test key word in all four words.
TOVI_STATUS _ToviVz10xSetupMacSecDefaults(TOVI_ADAPTER_HANDLE Handle);
// The test key word the defaults use, for the whole process: VZ10X_WIRELOK_TEST_KEY_PATTERN until a program sets
// another (that constant puts it back). It reaches the adapters whose defaults are stored after the call (opened for
// full operation); an open adapter keeps its keys, which ToviSetMacSecParams replaces. Nothing answers "Not
// Implemented" without it. See tovi/adapters/module0/README.md.
void _ToviVz10xSetWirelokTestKeyPattern(UINT32 Pattern);

// Reached by the offload-mode operation. Programs the adapter's SA rows (adding, deleting, or rewriting only the
// transmit side), up to NoOfSaToInit rows when it is not 0 and up to the first row whose key is zero. Deleting zeroes
// the row's key and salt in the adapter's record. 0xC86A2026 when enabling on a type without the tables, 1 without
// rows or when a row to delete has no receive entry, 0xC86A0004 when the table stays busy; rows before stay
// programmed.
TOVI_STATUS _ToviVz10xSetupIpSecOffload(TOVI_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable);
// The write's status.
TOVI_STATUS _ToviVz10xIpSecSetEnableBit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableTxIpSec, BOOLEAN EnableRxIpSec);
// Reached by the offload-mode operation; each enabling call shifts the record's TxPnThreshold right by 8.
TOVI_STATUS _ToviVz10xSetupMacSecOffload(TOVI_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable);
// Reached by the offload-mode operation; 0xC86A2026 when enabling on a type without it.
TOVI_STATUS _ToviVz10xSetupCmTagOffload(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
