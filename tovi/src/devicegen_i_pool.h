// The adapter's transmit-buffer pool (DMA buffers handed out in rotation to
// transmit queues, with reference counts), the counts the generic API
// reports for a transmit queue, and the descriptor copies between the
// driver's rings and local records.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/tovicodes.h"

// One 16-byte descriptor; a 32-byte one (kind 4 and above) is two in a row.
typedef struct _TOVI_GENERIC_DESCRIPTOR {
    union {
        UINT64 QuadWord;
        struct {
            UINT32 LowDword;
            UINT32 HighDword;
        };
    } LowPart;
    union {
        UINT64 QuadWord;
        struct {
            UINT32 LowDword;
            UINT32 HighDword;
        };
    } HighPart;
} TOVI_GENERIC_DESCRIPTOR;

static_assert(sizeof(TOVI_GENERIC_DESCRIPTOR) == 16);

// Kinds below this one are 16-byte descriptors.
inline constexpr UINT32 TOVI_GENERIC_DESCRIPTOR_LONG_KIND = 4;
// The hand-out's answer when no buffer is free; also the released index.
inline constexpr UINT32 TOVI_NO_TRANSMIT_BUFFER = 0xFFFFFFFF;
// Fewer buffers than this after a failed allocation give the pool up.
inline constexpr UINT32 TOVI_MINIMUM_TRANSMIT_BUFFERS = 8;

// ---- pool -----------------------------------------------------------------------------
// The pool functions take a live handle unchecked. Allocation, free and
// reset must not run while buffers are handed out.
//
// An existing pool is freed first; 0xC86A2013 when the record array cannot
// be made (nothing changed) or fewer than 8 buffers were obtained (no pool
// left), 0xC86A202E when 8 or more but not all were (those kept).
TOVI_STATUS _ToviAllocateTransmitBuffers(TOVI_ADAPTER_HANDLE Handle, UINT32 Count, UINT32 Size, UINT32 Alignment);
// Always 0.
TOVI_STATUS _ToviFreeTransmitBuffers(TOVI_ADAPTER_HANDLE Handle);
// The buffer's index, or TOVI_NO_TRANSMIT_BUFFER.
UINT32 _ToviGetNextAvailableTransmitBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
// 1 for a bad index or a queue that does not own the buffer.
TOVI_STATUS _ToviIncrementTransmitBufferReferenceAt(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32 Queue);
// FALSE when released (*Index then TOVI_NO_TRANSMIT_BUFFER). The owner is
// cleared at the first release whatever count remains.
BOOLEAN _ToviReleaseTransmitBufferAt(TOVI_ADAPTER_HANDLE Handle, UINT32* Index, UINT32 Queue);
// 0xC86A2003 for an empty pool.
TOVI_STATUS _ToviResetAllTransmitBuffers(TOVI_ADAPTER_HANDLE Handle);
// The number of free buffers.
UINT32 _ToviGetTransmitBufferCount(TOVI_ADAPTER_HANDLE Handle);

// ---- counts of a queue -----------------------------------------------------------------
// A handle that is not live answers 0 and leaves *Count; an empty slot 0xC86A0003.
TOVI_STATUS _ToviGetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count);
// The smaller of the free descriptors and the free buffers; *Count is left
// when the descriptor query fails (0 for a handle that is not live).
TOVI_STATUS _ToviGetTransmitResourceCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count);

// ---- descriptors ---------------------------------------------------------------------------
// Direct access works on the ring slot itself where the rings are mapped
// into the process; otherwise the descriptor goes through LocalCopy.
TOVI_GENERIC_DESCRIPTOR* _ToviFetchGenericDescriptor(void* RingDescriptor, TOVI_GENERIC_DESCRIPTOR* LocalCopy,
                                                     UINT32 Kind, BOOLEAN Direct);
void _ToviReturnGenericDescriptor(void* RingDescriptor, TOVI_GENERIC_DESCRIPTOR* Descriptor, UINT32 Kind,
                                  BOOLEAN Direct);
// Host and device byte order are the same here: the descriptor is unchanged.
TOVI_GENERIC_DESCRIPTOR* _ToviSwapGenericDescriptor(TOVI_GENERIC_DESCRIPTOR* Descriptor, UINT32 Kind);
void _ToviDebugPrintDescriptor(TOVI_GENERIC_DESCRIPTOR* Descriptor, UINT32 Kind);
