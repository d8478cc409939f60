// Queue counts, FIFO partition, packet size, offload capabilities and the driver-loaded bit of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

UINT32 _ToviVz10xCalculateMaxPacketSize(TOVI_ADAPTER_HANDLE Handle);
void _ToviVz10xDetermineQueueCounts(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags);
void _ToviVz10xInitOffloadDefaults(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xInitializeOffloadCapabilities(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xPartitionFifo(TOVI_ADAPTER_HANDLE Handle, UINT32 Partitioning);
void _ToviVz10xSetDriverLoadedBit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Loaded);
