// Receive-side scaling and packet filters of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

BOOLEAN _ToviVz10xCheckMacAdrForQueue(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue);
TOVI_STATUS _ToviVz10xEnableEth2FilterRx(TOVI_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                         UINT16 Ethertype, BOOLEAN Enable);
UINT32 _ToviVz10xGetQueueFromRDTable(TOVI_ADAPTER_HANDLE Handle, UINT32 Index);
TOVI_STATUS _ToviVz10xGetRssHwSpecs(TOVI_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries);
TOVI_STATUS _ToviVz10xUpdatePacketContextInfo(TOVI_ADAPTER_HANDLE Handle, TOVI_PACKET_CONTEXT_INFO* PacketContextInfo);
// Reached by the offload defaults at initialisation.
TOVI_STATUS _ToviVz10xSetupTupleDefaults(TOVI_ADAPTER_HANDLE Handle);
