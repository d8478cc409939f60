// Packet-buffer FIFO and descriptor-cache access of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

UINT32 ToviVz10xGetFifoSize(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVZ123GetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                   UINT32* EndDword);
UINT32 _ToviVZ123GetFifoSize(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVZ123ReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
TOVI_STATUS _ToviVZ123ReadSelectedFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, TOVI_FIFO_TYPE FifoType,
                                         UINT32* Value);
TOVI_STATUS _ToviVZ123WriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data);
TOVI_STATUS _ToviVz10xGetDescriptorCacheRange(TOVI_ADAPTER_HANDLE Handle,
                                              TOVI_DESCRIPTOR_CACHE_TYPE DescriptorCacheType, UINT32* StartDword,
                                              UINT32* EndDword);
UINT32 _ToviVz10xGetDescriptorCacheSize(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                   UINT32* EndDword);
TOVI_STATUS _ToviVz10xReadDescriptorCache32(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value);
TOVI_STATUS _ToviVz10xReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
TOVI_STATUS _ToviVz10xWriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data);
TOVI_STATUS _ToviVz126GetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                   UINT32* EndDword);
UINT32 _ToviVz126GetFifoSize(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz126ReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
TOVI_STATUS _ToviVz126ReadSelectedFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, TOVI_FIFO_TYPE FifoType,
                                         UINT32* Value);
TOVI_STATUS _ToviVz126WriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data);
TOVI_STATUS _ToviYelvanGetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                    UINT32* EndDword);
UINT32 _ToviYelvanGetFifoSize(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviYelvanReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
TOVI_STATUS _ToviYelvanWriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data);
