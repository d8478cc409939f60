// The transmit-buffer pool, the transmit counts of a queue and the generic
// descriptor copies.
#include "tovi/src/devicegen_i_pool.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/os_i.h"

namespace {

// Keeps an adapter's transmit buffers in its TxControl, reports how much a transmit queue can
// still take, and moves descriptors between a ring and a local record. Allocation fills an array
// of records; a hand-out marks one with its queue and a use count, and reference and release
// compare the queue with that mark. Buffers, Count and Index are shared by these steps; the
// hand-out, reference and release change them under the pool's SpinLock, while allocation, free
// and reset take no lock. The resource count joins the adapter's own descriptor query with a count
// of unused records.
constexpr UINT32 kPoolDebugMask = TOVI_DEBUG_DMA;
constexpr UINT32 kShortDescriptorBytes = sizeof(TOVI_GENERIC_DESCRIPTOR);
constexpr UINT32 kLongDescriptorBytes = 2 * sizeof(TOVI_GENERIC_DESCRIPTOR);

TOVI_TX_CONTROL& Pool(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->TxControl;
}

// A pool without an array gives an empty span, so callers can loop over it or compare an index
// with its size and need no null test of their own.
std::span<TOVI_TX_BUFFER> Buffers(const TOVI_TX_CONTROL& Pool) {
    if (Pool.Buffers == nullptr) return {};
    return {Pool.Buffers, Pool.Count};
}

// The owner is stored as queue plus one so that a zeroed record means no owner: queue 0 is stored
// as 1, queue 5 as 6.
bool OwnedBy(const TOVI_TX_BUFFER& Buffer, UINT32 Queue) {
    return Buffer.OwnedByQueuePlusOne == Queue + 1;
}

// Holds the pool's lock for a scope.

UINT32 DescriptorBytes(UINT32 Kind) {
    return Kind < TOVI_GENERIC_DESCRIPTOR_LONG_KIND ? kShortDescriptorBytes : kLongDescriptorBytes;
}

// The rings are the driver's memory: the process reaches them itself only
// when they are mapped into it.
bool DirectAccess(BOOLEAN Direct) {
    // Asking for direct access is not enough: with the mapping off the caller still gets copies.
    // The mapping is queried on each call, so it must not change between a fetch and its return.
    return Direct != FALSE && ToviCanMapMemoryToUserSpace() != FALSE;
}

}  // namespace

// ---- pool -----------------------------------------------------------------------------

TOVI_STATUS _ToviAllocateTransmitBuffers(TOVI_ADAPTER_HANDLE Handle, UINT32 Count, UINT32 Size, UINT32 Alignment) {
    const TOVI_STATUS allocationFailed = ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    const TOVI_STATUS allocatedLess = ToviMakeCode(TOVI_ERR_ALLOCATED_LESS_THAN_REQUESTED);
    TOVI_TX_CONTROL& pool = Pool(Handle);

    // The product is formed in 64 bits because the allocator takes a 32-bit size. With 24-byte
    // records a Count of 0x0AAAAAAB needs 0x100000008 bytes, which would be cut to 8.
    const uint64_t arrayBytes = uint64_t{Count} * sizeof(TOVI_TX_BUFFER);
    if (arrayBytes > std::numeric_limits<UINT32>::max()) return allocationFailed;
    // The new array is obtained before the old pool is freed, so both early returns leave a live
    // pool usable.
    auto* records = static_cast<TOVI_TX_BUFFER*>(ToviAllocateMemory(static_cast<UINT32>(arrayBytes)));
    if (records == nullptr) return allocationFailed;
    // A reused array would keep the old length and lose the buffers its records held.
    if (pool.Buffers != nullptr) _ToviFreeTransmitBuffers(Handle);
    std::fill_n(records, Count, TOVI_TX_BUFFER{});
    pool.Buffers = records;

    UINT32 obtained = 0;
    for (TOVI_TX_BUFFER& buffer : std::span(records, Count)) {
        buffer.VirtualAddress = ToviAllocateDeviceDmaMemory(Handle, Size, Alignment, &buffer.PhysicalAddress);
        // Stopping at the first failure keeps the obtained buffers at the front of the array
        // without gaps, so their number alone describes the pool.
        if (buffer.VirtualAddress == nullptr) {
            ToviMaskedDebugPrint(kPoolDebugMask, "_ToviAllocateTransmitBuffers: Buffer allocation Failed\n");
            break;
        }
        ToviKMemset(buffer.VirtualAddress, 0, Size);
        ++obtained;
    }

    // The free below gives back exactly the buffers obtained.
    pool.Count = obtained;
    pool.Index = 0;
    // Both tests are needed: 3 buffers asked for and 3 obtained is a success although 3 is below
    // the minimum. Of 20 asked for, 7 obtained are given up and 8 are kept.
    if (obtained < Count && obtained < TOVI_MINIMUM_TRANSMIT_BUFFERS) {
        _ToviFreeTransmitBuffers(Handle);
        return allocationFailed;
    }
    // Size is written only for a pool that remains; giving up leaves the earlier value, as does
    // the free.
    pool.Size = Size;
    if (obtained < Count) {
        ToviMaskedDebugPrint(kPoolDebugMask,
                             "_ToviAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated %d "
                             "buffers\n",
                             static_cast<int>(obtained));
        return allocatedLess;
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviFreeTransmitBuffers(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(kPoolDebugMask, "_ToviFreeTransmitBuffers Freeing TX buffers.\n");
    TOVI_TX_CONTROL& pool = Pool(Handle);
    if (pool.Buffers != nullptr) {
        // Only the first Count records are visited, which is why the allocation sets Count before
        // it may call here. The buffers go before the array because their addresses are read from
        // it.
        for (TOVI_TX_BUFFER& buffer : Buffers(pool)) ToviFreeDeviceDmaMemory(Handle, buffer.VirtualAddress);
        ToviFreeMemory(pool.Buffers);
    }
    if (pool.BlastAllocInfo != nullptr) {
        ToviFreeMemory(pool.BlastAllocInfo);
        pool.BlastAllocInfo = nullptr;
    }
    pool.Buffers = nullptr;
    pool.Count = 0;
    pool.Index = 0;
    return TOVI_SUCCESS;
}

UINT32 _ToviGetNextAvailableTransmitBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue) {
    TOVI_TX_CONTROL& pool = Pool(Handle);
    ToviSpinLockGuard lock(pool.SpinLock);
    const std::span<TOVI_TX_BUFFER> buffers = Buffers(pool);
    if (buffers.empty()) return TOVI_NO_TRANSMIT_BUFFER;
    for (UINT32 step = 0; step < pool.Count; ++step) {
        // Index is widened so that the sum cannot wrap. With Count 4 and Index 3 the steps visit
        // 3, 0, 1 and 2, one full round at most.
        const UINT32 index = static_cast<UINT32>((uint64_t{pool.Index} + step) % pool.Count);
        TOVI_TX_BUFFER& buffer = buffers[index];
        if (buffer.UseCount != 0) continue;
        buffer.OwnedByQueuePlusOne = Queue + 1;
        ++buffer.UseCount;
        // One step per hand-out, however far the search went.
        pool.Index = pool.Index + 1 >= pool.Count ? 0 : pool.Index + 1;
        return index;
    }
    return TOVI_NO_TRANSMIT_BUFFER;
}

TOVI_STATUS _ToviIncrementTransmitBufferReferenceAt(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32 Queue) {
    TOVI_TX_CONTROL& pool = Pool(Handle);
    const std::span<TOVI_TX_BUFFER> buffers = Buffers(pool);
    // The range test also refuses an empty pool and the index a release leaves behind. A free
    // buffer has owner 0, so queue 0, whose mark is 1, cannot add a reference to it.
    if (Index >= buffers.size() || !OwnedBy(buffers[Index], Queue)) return TOVI_INVALID_PARAMETER;
    ToviSpinLockGuard lock(pool.SpinLock);
    ++buffers[Index].UseCount;
    return TOVI_SUCCESS;
}

BOOLEAN _ToviReleaseTransmitBufferAt(TOVI_ADAPTER_HANDLE Handle, UINT32* Index, UINT32 Queue) {
    TOVI_TX_CONTROL& pool = Pool(Handle);
    const std::span<TOVI_TX_BUFFER> buffers = Buffers(pool);
    if (Index == nullptr || *Index >= buffers.size() || !OwnedBy(buffers[*Index], Queue)) return TRUE;
    ToviSpinLockGuard lock(pool.SpinLock);
    TOVI_TX_BUFFER& buffer = buffers[*Index];
    // Taking one from an unsigned zero would give 0xFFFFFFFF and make a free buffer look in use.
    if (buffer.UseCount == 0) return TRUE;
    --buffer.UseCount;
    buffer.OwnedByQueuePlusOne = 0;
    *Index = TOVI_NO_TRANSMIT_BUFFER;
    return FALSE;
}

TOVI_STATUS _ToviResetAllTransmitBuffers(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS startRequired = ToviMakeCode(TOVI_ERR_ADAPTER_START_REQUIRED);
    TOVI_TX_CONTROL& pool = Pool(Handle);
    // The rewind comes before the empty test, so Index is 0 even when the call asks for a started
    // adapter.
    pool.Index = 0;
    const std::span<TOVI_TX_BUFFER> buffers = Buffers(pool);
    if (buffers.empty()) return startRequired;
    for (TOVI_TX_BUFFER& buffer : buffers) {
        buffer.UseCount = 0;
        buffer.OwnedByQueuePlusOne = 0;
    }
    return TOVI_SUCCESS;
}

UINT32 _ToviGetTransmitBufferCount(TOVI_ADAPTER_HANDLE Handle) {
    const std::span<const TOVI_TX_BUFFER> buffers = Buffers(Pool(Handle));
    // The records are counted anew on each call; there is no separate free counter to keep in step
    // with hand-out and release.
    return static_cast<UINT32>(
        std::count_if(buffers.begin(), buffers.end(), [](const TOVI_TX_BUFFER& b) { return b.UseCount == 0; }));
}

// ---- counts of a queue -----------------------------------------------------------------

TOVI_STATUS _ToviGetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count) {
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    // The handle is judged before Count, so a dead handle answers success even with a null Count,
    // and its function table is not read.
    if (!_ToviIsHandleValid(Handle)) return TOVI_SUCCESS;
    if (Count == nullptr) return TOVI_INVALID_PARAMETER;
    const auto slot =
        static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->NdiFunctions.ToviFuncGetTransmitDescriptorCountOnQueue;
    if (slot == nullptr) return notImplemented;
    return slot(Handle, Queue, Count);
}

TOVI_STATUS _ToviGetTransmitResourceCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count) {
    // A handle that is not live has no pool to read.
    if (!_ToviIsHandleValid(Handle)) {
        if (Count != nullptr) *Count = 0;
        return TOVI_SUCCESS;
    }
    if (Count == nullptr) return TOVI_INVALID_PARAMETER;
    // The query writes to this local, so a failing slot cannot disturb the caller's value.
    UINT32 descriptors = 0;
    const TOVI_STATUS status = _ToviGetTransmitDescriptorCountOnQueue(Handle, Queue, &descriptors);
    if (status == TOVI_SUCCESS) *Count = std::min(descriptors, _ToviGetTransmitBufferCount(Handle));
    return status;
}

// ---- descriptors ---------------------------------------------------------------------------

TOVI_GENERIC_DESCRIPTOR* _ToviFetchGenericDescriptor(void* RingDescriptor, TOVI_GENERIC_DESCRIPTOR* LocalCopy,
                                                     UINT32 Kind, BOOLEAN Direct) {
    // The caller must go on with the returned pointer: with direct access LocalCopy is not
    // written. Otherwise LocalCopy needs room for 32 bytes when the kind is a long one.
    if (DirectAccess(Direct)) return static_cast<TOVI_GENERIC_DESCRIPTOR*>(RingDescriptor);
    ToviKtoUMemcpy(LocalCopy, RingDescriptor, DescriptorBytes(Kind));
    return LocalCopy;
}

void _ToviReturnGenericDescriptor(void* RingDescriptor, TOVI_GENERIC_DESCRIPTOR* Descriptor, UINT32 Kind,
                                  BOOLEAN Direct) {
    // Direct access worked on the ring slot already.
    if (DirectAccess(Direct)) return;
    // Pass the Kind used for the fetch: a long kind reads 32 bytes from Descriptor and writes 32
    // to the ring.
    ToviUtoKMemcpy(RingDescriptor, _ToviSwapGenericDescriptor(Descriptor, Kind), DescriptorBytes(Kind));
}

TOVI_GENERIC_DESCRIPTOR* _ToviSwapGenericDescriptor(TOVI_GENERIC_DESCRIPTOR* Descriptor, UINT32) {
    return Descriptor;
}

void _ToviDebugPrintDescriptor(TOVI_GENERIC_DESCRIPTOR* Descriptor, UINT32 Kind) {
    if (Descriptor == nullptr) return;
    constexpr UINT32 mask = TOVI_DEBUG_DATA_PATH;
    const TOVI_GENERIC_DESCRIPTOR& first = Descriptor[0];
    if (Kind < TOVI_GENERIC_DESCRIPTOR_LONG_KIND) {
        ToviMaskedDebugPrint(mask, " LowPart.LowDword:\t%08X LowPart.HighDword:\t%08X\n", first.LowPart.LowDword,
                             first.LowPart.HighDword);
        ToviMaskedDebugPrint(mask, " HighPart.LowDword:\t%08X HighPart.HighDword:\t%08X\n", first.HighPart.LowDword,
                             first.HighPart.HighDword);
        return;
    }
    // The second record is read for long kinds only, so a lone 16-byte descriptor must come with a
    // kind below 4.
    const TOVI_GENERIC_DESCRIPTOR& second = Descriptor[1];
    ToviMaskedDebugPrint(mask, " PartOne.LowDword:\t%08X LowPart.HighDword:\t%08X\n", first.LowPart.LowDword,
                         first.LowPart.HighDword);
    ToviMaskedDebugPrint(mask, " PartTwo.LowDword:\t%08X HighPart.HighDword:\t%08X\n", first.HighPart.LowDword,
                         first.HighPart.HighDword);
    ToviMaskedDebugPrint(mask, " PartThree.LowDword:\t%08X PartThree.HighDword:\t%08X\n", second.LowPart.LowDword,
                         second.LowPart.HighDword);
    ToviMaskedDebugPrint(mask, " PartFour.LowDword:\t%08X PartFour.HighDword:\t%08X\n", second.HighPart.LowDword,
                         second.HighPart.HighDword);
}
