// Receive-side scaling and packet filters of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

// A MAC address entry of the adapter that is valid, names Queue (or Queue modulo the queues per pool) as its pool
// and holds MacAdr. A queues-per-pool count of 0 counts as 1.
BOOLEAN _ToviVz10xCheckMacAdrForQueue(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue);
// Type 62 only. A receive-queue count of 0 counts as 1; without Ethertype filters nothing is written and the
// answer is "Not Implemented".
TOVI_STATUS _ToviVz10xEnableEth2FilterRx(TOVI_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                         UINT16 Ethertype, BOOLEAN Enable);
UINT32 _ToviVz10xGetQueueFromRDTable(TOVI_ADAPTER_HANDLE Handle, UINT32 Index);
// With Kqsel pools on, QueueCount is 0 and RdTableEntries is left as it was.
TOVI_STATUS _ToviVz10xGetRssHwSpecs(TOVI_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries);
TOVI_STATUS _ToviVz10xUpdatePacketContextInfo(TOVI_ADAPTER_HANDLE Handle, TOVI_PACKET_CONTEXT_INFO* PacketContextInfo);
// Reached by the offload defaults at initialisation. Without five-tuple filters nothing is stored.
TOVI_STATUS _ToviVz10xSetupTupleDefaults(TOVI_ADAPTER_HANDLE Handle);

// ---- set-ups the offload mode calls ---------------------------------------------------------------------------
// Entry n of the 128 is queue n modulo the RSS queue count; a count of 0 (Kqsel pools on) puts every entry on 0.
TOVI_STATUS _ToviVz10xSetupRssRedirectionTable(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetupRss(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Programs the adapter's five-tuple filter rows (FiveTupleInfo); "Initialization Failed" for an Enable other than
// TRUE and FALSE, or for TRUE without rows.
TOVI_STATUS _ToviVz10xSetupTupleFilters(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xDisableTupleFilter(TOVI_ADAPTER_HANDLE Handle, UINT32 FilterNumber);
