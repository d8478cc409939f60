// Packet-buffer FIFO and descriptor-cache access of module 0. Offsets are dwords from the start of the whole FIFO
// (or cache), sizes bytes; ranges are [StartDword, EndDword). An invalid handle, a null result pointer or an offset
// past the FIFO (or cache) gives 1; size queries answer 0 for an invalid handle.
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

// Each set's parts, in bytes: the VZ123 port's own receive and transmit buffers, the receive buffers of every
// enabled port together, and a port's receive size as its EEPROM word gives it (word 0 for a port above 3).
UINT32 _ToviVZ123GetRxFifoSize(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVZ123GetTxFifoSize(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVZ123GetCombinedRxFifoSize(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVZ123DecodeRxFifoSizeFromEeprom(TOVI_ADAPTER_HANDLE Handle, UINT32 Port);
UINT32 _ToviVz126GetRxFifoSize(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz126GetMngRxFifoSize(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz126GetTxFifoSize(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz126GetMngTxFifoSize(TOVI_ADAPTER_HANDLE Handle);
// The vz126 read and write: `Value` is read into or written from. An offset past the last region gives 1 with no
// register access.
TOVI_STATUS _ToviVz126FifoAccess32(TOVI_ADAPTER_HANDLE Handle, BOOLEAN IsItFifoWrite, UINT32 DwordOffset,
                                   UINT32* Value);
