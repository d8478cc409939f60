// The descriptor rings of the queues: their DMA memory, buffer-index lists, head write-back words and receive
// buffers, the per-queue ring registers of each family, and the MAC's transmit and receive defaults.
#include <algorithm>
#include <array>
#include <span>

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/adapters/module0/vz10x_virt.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kTraceDma = TOVI_DEBUG_DMA;
constexpr UINT32 kTraceStart = TOVI_DEBUG_ADAPTER_START;
constexpr UINT32 kTraceRing = TOVI_DEBUG_TRANSMIT_RING;
constexpr UINT32 kTraceData = TOVI_DEBUG_DATA_PATH;
constexpr UINT32 kTraceSrrctl = TOVI_DEBUG_PCIEXP | TOVI_DEBUG_ADAPTER_START;

// Both this value and 0 mean that the caller leaves the amount to the driver; see IsDefault.
constexpr UINT32 kDefaultAmount = 0xFFFFFFFF;
constexpr UINT32 kDefaultPoolBuffers = 64;
constexpr UINT32 kDefaultTxQueue0 = 32;
constexpr UINT32 kDefaultTxOtherQueues = 8;
// This applies when the per-queue transmit allocation is itself called with a default amount.
// ToviVz10xAllocateTransmitResources has already turned a default into 32 or 8 by then.
constexpr UINT32 kDefaultTxQueueAlone = 64;
constexpr UINT32 kDefaultRxQueue0 = 64;
constexpr UINT32 kDefaultRxOtherQueues = 16;
constexpr UINT32 kCountGranule = 8;

constexpr UINT32 kDescriptorBytes = sizeof(TOVI_GENERIC_DESCRIPTOR);
constexpr UINT32 kRingAlignment = 4096;
constexpr UINT32 kHeadWordBytes = sizeof(UINT32);
// An address that is a multiple of 16 has its low four bits clear, which leaves bit 0 of the low
// address register free to carry kHeadWritebackEnable.
constexpr UINT32 kHeadWordAlignment = 16;
constexpr UINT32 kRxBufferAlignment = 256;

constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kRctlEnable = 1u << 1;
constexpr UINT32 kRctlBits10And11 = 0x00000C00;
constexpr UINT32 kRxExtendedStatus = 0x5008;
constexpr UINT32 kRxExtendedStatusEnable = 1u << 15;
// There is one such register per queue, 4 bytes apart, so queue 2 uses 0x5AD8.
constexpr UINT32 kVmolr = 0x5AD0;
constexpr UINT32 kVmolrDefaults = 0x59010000;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kTctlVthBit28 = 1u << 28;
// These bits are added to what the register holds. Bit 1, the transmit enable, is not among them,
// so the defaults alone do not start the unit; ToviVz10xSetTransmitUnit does.
constexpr UINT32 kTctlDefaults = 0x0003F0F8;
constexpr UINT32 kTipg = 0x0410;
constexpr UINT32 kTipgOldest = 0x00A0080A;
constexpr UINT32 kTipgCopper = 0x00602008;
constexpr UINT32 kTipgOther = 0x00602009;
constexpr UINT32 kHeadWritebackEnable = 1;
constexpr std::array<UINT32, 5> kVz101RxExtraRegisters = {0x2900, 0x2904, 0x2908, 0x2910, 0x2918};

TOVI_ADAPTER_STRUCTURE* AdapterOf(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}

TOVI_STATUS AllocationFailed() {
    return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
}

// DMA addresses are 64 bits wide but the registers take 32, so an address is split in two:
// 0x123456789 gives 0x1 here and 0x23456789 from Low.
UINT32 High(UINT64 Value) {
    return static_cast<UINT32>(Value >> 32);
}
UINT32 Low(UINT64 Value) {
    return static_cast<UINT32>(Value);
}

// Without the test for 0, a caller passing 0 would ask for a ring with no descriptors.
bool IsDefault(UINT32 Amount) {
    return Amount == 0 || Amount == kDefaultAmount;
}

// The descriptors a ring of `Amount` gets, rounded up to a multiple of 8; computed wide so that no amount wraps.
UINT64 RoundedCount(UINT32 Amount) {
    // An amount of 1 gives 8, 64 stays 64 and 65 gives 72. For 0xFFFFFFFE the result is
    // 0x100000000, which 32-bit arithmetic would have turned into 0; RingFits must see the wide
    // value before it is narrowed.
    return (UINT64{Amount} + kCountGranule - 1) / kCountGranule * kCountGranule;
}

// A ring must fit one DMA block.
bool RingFits(UINT64 Count) {
    return Count * kDescriptorBytes <= ToviGetMaximumContiguousAllocationSize();
}

bool IsVirtualFunction(TOVI_ADAPTER_HANDLE Adapter) {
    return _ToviVz10xIsVirtualFunction(AdapterOf(Adapter)->VendorInfo.Device) != FALSE;
}

UINT32 RxRegister(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue, Vz10xQueueRegister Register) {
    return Vz10xQueueRegisterOffset(AdapterOf(Adapter)->ToviMacType, false, Queue, Register);
}
UINT32 TxRegister(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue, Vz10xQueueRegister Register) {
    return Vz10xQueueRegisterOffset(AdapterOf(Adapter)->ToviMacType, true, Queue, Register);
}

// The allocator is handed a 32-bit size, so a product beyond that is refused here; the cast would
// otherwise cut it and yield a list shorter than the caller believes. Null covers both this
// refusal and a failed allocation.
template <typename Element>
Element* AllocateList(UINT64 Count) {
    if (Count * sizeof(Element) > 0xFFFFFFFFULL) return nullptr;
    return static_cast<Element*>(ToviAllocateMemory(static_cast<UINT32>(Count * sizeof(Element))));
}

// The list is taken by reference so that the owner's pointer becomes null too. A second call then
// does nothing, and the null tests in the allocation functions see that the list is gone.
template <typename Element>
void FreeList(Element*& List) {
    if (List != nullptr) ToviFreeMemory(List);
    List = nullptr;
}

// The ring and its buffer-index list, every entry without a buffer; false when either is missing.
bool AllocateTxRing(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT& Record, UINT32 Count) {
    // On a false return the record keeps whatever was obtained so far. The caller has to release
    // it, as _ToviVz10xAllocateTransmitResourcesPerQueue does through its free function.
    Record.TxDescCount = Count;
    Record.TxDescVirtual = static_cast<TOVI_GENERIC_DESCRIPTOR*>(
        ToviAllocateDeviceDmaMemory(Handle, Count * kDescriptorBytes, kRingAlignment, &Record.TxDescPhysical));
    if (Record.TxDescVirtual == nullptr) return false;
    ToviMaskedDebugPrint(kTraceDma, "TX descriptor ring at physical addr: 0x%08X'%08X\n", High(Record.TxDescPhysical),
                         Low(Record.TxDescPhysical));
    // The list runs parallel to the ring, with one entry per descriptor, so both must be made with
    // the same count.
    Record.BufferIndex = AllocateList<UINT32>(Count);
    if (Record.BufferIndex == nullptr) return false;
    // The marker is needed because an entry must be able to say that its descriptor has no buffer
    // attached.
    std::fill_n(Record.BufferIndex, Count, TOVI_NO_TRANSMIT_BUFFER);
    return true;
}

// The ring and its stored images; false when either is missing.
bool AllocateRxRing(TOVI_ADAPTER_HANDLE Handle, _KEVRA_RX_CONTROL_STRUCT& Record, UINT32 Count) {
    Record.RxDescCount = Count;
    Record.RxDescVirtual = static_cast<TOVI_GENERIC_DESCRIPTOR*>(
        ToviAllocateDeviceDmaMemory(Handle, Count * kDescriptorBytes, kRingAlignment, &Record.RxDescPhysical));
    if (Record.RxDescVirtual == nullptr) return false;
    ToviMaskedDebugPrint(kTraceDma, "RX descriptor ring at physical addr: 0x%08X'%08X\n", High(Record.RxDescPhysical),
                         Low(Record.RxDescPhysical));
    // The images have one entry per descriptor under the same index as the ring, and set-up clears
    // each one when it arms the descriptor beside it.
    Record.RxDescStored = AllocateList<TOVI_GENERIC_DESCRIPTOR>(Count);
    return Record.RxDescStored != nullptr;
}

// 0x5008 bit 15 follows the descriptor type of the current receive queue.
void SetExtendedStatusByCurrentQueue(TOVI_ADAPTER_HANDLE Adapter) {
    const bool advanced = _ToviVz10xGetRxDescriptorType(Adapter) == TOVI_DESCRIPTOR_ADVANCED;
    // Exactly one of the two masks is nonzero, so bit 15 ends up set for advanced descriptors and
    // clear for any other type, whatever it was before.
    ToviVz10xUpdateMacRegister(Adapter, kRxExtendedStatus, advanced ? 0 : kRxExtendedStatusEnable,
                               advanced ? kRxExtendedStatusEnable : 0);
}

// The state is read first, so the control register of a queue that already runs is not written
// again. FALSE asks about the receive direction.
void EnableRxQueueUnlessEnabled(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue) {
    if (ToviIsQueueEnabled(Adapter, Queue, FALSE) != FALSE) return;
    ToviVz10xUpdateMacRegister(Adapter, RxRegister(Adapter, Queue, Vz10xQueueRegister::Control), 0, VZ10X_QUEUE_ENABLE);
}

void SetRctlEnableIfClear(TOVI_ADAPTER_HANDLE Adapter) {
    const UINT32 rctl = _ToviReadMacReg(Adapter, kRctl);
    if ((rctl & kRctlEnable) == 0) (void)ToviWriteMacRegister32(Adapter, kRctl, rctl | kRctlEnable);
}

// Only the place and size of the ring are programmed here, with the length in bytes and not in
// descriptors. Head and tail are left to StartRxRing, which lets the families put their enabling
// steps between the two.
void WriteRxRing(TOVI_ADAPTER_HANDLE Adapter, const _KEVRA_RX_CONTROL_STRUCT& Record, UINT32 Queue) {
    (void)ToviWriteMacRegister32(Adapter, RxRegister(Adapter, Queue, Vz10xQueueRegister::BaseLow),
                                 Low(Record.RxDescPhysical));
    (void)ToviWriteMacRegister32(Adapter, RxRegister(Adapter, Queue, Vz10xQueueRegister::BaseHigh),
                                 High(Record.RxDescPhysical));
    (void)ToviWriteMacRegister32(Adapter, RxRegister(Adapter, Queue, Vz10xQueueRegister::Length),
                                 Record.RxDescCount * kDescriptorBytes);
}

// Head 0 and, unless a virtual function's tail stays, tail at count - 1: one descriptor stays the software's.
void StartRxRing(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT& Record, UINT32 Queue, bool WriteTail) {
    (void)ToviWriteMacRegister32(Adapter, RxRegister(Adapter, Queue, Vz10xQueueRegister::Head), 0);
    // For a ring of 64 the tail becomes 63. With head 0 the device then owns descriptors 0 to 62;
    // a tail equal to the head would mean that it owns none.
    if (WriteTail) {
        (void)ToviWriteMacRegister32(Adapter, RxRegister(Adapter, Queue, Vz10xQueueRegister::Tail),
                                     Record.RxDescCount - 1);
    }
    // The software's own index starts at the head, where the device fills first, and not at the
    // value written to the tail register.
    Record.RxDescTailIndex = 0;
}

}  // namespace

// ---- transmit -----------------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xAllocateTransmitResources(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData) {
    const bool byDefault = IsDefault(AllocationAmount);
    // An explicit amount sizes the shared buffer pool as well as each ring. With 100, the pool is
    // asked for 100 buffers and each queue gets 104 descriptors, because only the ring count is
    // rounded.
    const UINT32 poolSize = byDefault ? kDefaultPoolBuffers : AllocationAmount;
    // A ring that cannot be had is refused before a pool is made for it.
    if (!byDefault && !RingFits(RoundedCount(AllocationAmount))) return AllocationFailed();

    TOVI_STATUS status = TOVI_SUCCESS;
    // The pool belongs to the adapter, not to one queue, so it is made only when it is empty. A
    // later call, such as the one made when a queue is first selected, keeps the buffers that are
    // there.
    if (AdapterOf(Handle)->TxControl.Count == 0) {
        status = _ToviAllocateTransmitBuffers(Handle, poolSize, Vz10xDataBufferSize(), 0);
        // A pool that came out smaller than requested is good enough to go on with; other failures
        // end the call before any ring is made.
        if (status != TOVI_SUCCESS && status != ToviMakeCode(TOVI_ERR_ALLOCATED_LESS_THAN_REQUESTED)) return status;
    }
    const std::span<_KEVRA_TX_CONTROL_STRUCT> queues = Vz10xTxQueues(Handle);
    for (UINT32 q = 0; q < queues.size(); ++q) {
        // By default queue 0 gets 32 descriptors and the others 8 each, so four queues take 32 + 3
        // * 8 = 56. An explicit amount goes to each queue in full and is not divided among them.
        const UINT32 amount = !byDefault ? AllocationAmount : q == 0 ? kDefaultTxQueue0 : kDefaultTxOtherQueues;
        status = _ToviVz10xAllocateTransmitResourcesPerQueue(Handle, amount, CustomData, &queues[q]);
    }
    return status;
}

TOVI_STATUS _ToviVz10xAllocateTransmitResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                                        void* /*CustomData*/, _KEVRA_TX_CONTROL_STRUCT* TxControl) {
    // The record is passed by address, so there is no queue number to check and null is the one
    // bad record that can be recognised.
    if (TxControl == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    const UINT32 amount = IsDefault(AllocationAmount) ? kDefaultTxQueueAlone : AllocationAmount;
    _KEVRA_TX_CONTROL_STRUCT& record = *TxControl;
    bool failed = false;
    // An existing ring is kept whatever amount is asked for. To change its size, the queue must be
    // freed first.
    if (record.TxDescVirtual == nullptr) {
        ToviMaskedDebugPrint(kTraceDma, "ToviVz10xAllocateTransmitResources: AllocationAmount is %d", amount);
        const UINT64 count = RoundedCount(amount);
        if (count == 0) {
            record.TxDescCount = 0;
            ToviMaskedDebugPrint(kTraceDma, "TX descriptor count is zero - skipping allocation.\n");
            failed = true;
        } else if (!RingFits(count)) {
            failed = true;
        } else {
            // The count is narrowed only after RingFits has compared it with the largest block in
            // 64-bit arithmetic.
            failed = !AllocateTxRing(Handle, record, static_cast<UINT32>(count));
        }
    }
    // The word is allocated whichever resource method is chosen now, so the method can be switched
    // later without new memory; set-up decides whether the device is told about it. The test
    // stands apart from the ring's, so a queue that has a ring but no word gets one here.
    if (!failed && record.TxHeadVirtual == nullptr && AdapterOf(Handle)->ToviMacType >= 60) {
        record.TxHeadVirtual = static_cast<UINT32*>(
            ToviAllocateDeviceDmaMemory(Handle, kHeadWordBytes, kHeadWordAlignment, &record.TxHeadPhysical));
        if (record.TxHeadVirtual == nullptr) {
            failed = true;
        } else {
            ToviMaskedDebugPrint(kTraceDma, "TX head writeback at physical addr: 0x%08X'%08X\n",
                                 High(record.TxHeadPhysical), Low(record.TxHeadPhysical));
        }
    }
    // A failure at either stage goes through the free function, so the queue ends with no ring, no
    // head word and no buffer-index list, and not with a part of them.
    if (!failed) return TOVI_SUCCESS;
    (void)_ToviVz10xFreeTransmitResourcesPerQueue(Handle, TxControl);
    return AllocationFailed();
}

// The pointers are nulled as they are freed, so the function can be called again, or on a record
// that was only partly filled, which the failure path of the allocation relies on. A null record
// counts as nothing to do.
TOVI_STATUS _ToviVz10xFreeTransmitResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT* TxControl) {
    if (TxControl == nullptr) return TOVI_SUCCESS;
    _KEVRA_TX_CONTROL_STRUCT& record = *TxControl;
    if (record.TxDescVirtual != nullptr) {
        ToviMaskedDebugPrint(kTraceDma, "Freeing TX descriptors.\n");
        ToviFreeDeviceDmaMemory(Handle, record.TxDescVirtual);
        record.TxDescVirtual = nullptr;
        record.TxDescPhysical = 0;
    }
    if (record.TxHeadVirtual != nullptr) {
        ToviMaskedDebugPrint(kTraceDma, "Freeing TX Head write-back memory.\n");
        ToviFreeDeviceDmaMemory(Handle, record.TxHeadVirtual);
        record.TxHeadVirtual = nullptr;
        record.TxHeadPhysical = 0;
    }
    FreeList(record.BufferIndex);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xFreeTransmitResources(TOVI_ADAPTER_HANDLE Handle) {
    // The rings and their buffer-index lists go before the pool, so no list is left naming buffers
    // of a pool that has been freed.
    for (_KEVRA_TX_CONTROL_STRUCT& queue : Vz10xTxQueues(Handle)) {
        (void)_ToviVz10xFreeTransmitResourcesPerQueue(Handle, &queue);
    }
    (void)_ToviFreeTransmitBuffers(Handle);
    return TOVI_SUCCESS;
}

void _ToviVz10xSetupTransmitStructuresPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_TX_CONTROL_STRUCT* TxControl,
                                               UINT32 Queue) {
    // A queue without a ring is passed over silently. This lets _ToviVz10xSetupTransmitStructures
    // walk the queues without asking which of them were allocated.
    if (TxControl == nullptr || TxControl->TxDescVirtual == nullptr) return;
    _KEVRA_TX_CONTROL_STRUCT& record = *TxControl;
    (void)ToviKMemset(record.TxDescVirtual, 0, UINT64{record.TxDescCount} * kDescriptorBytes);
    // The software's view is reset to an empty ring: next and oldest both stand at 0 and the
    // available count is the full ring. This must agree with the head and tail registers, which
    // are both written as 0 below, since equal values mean that there is nothing to send.
    record.TxNextAvailDesc = 0;
    record.TxNumDescAvail = record.TxDescCount;
    // Buffer entries left from earlier use would no longer match the cleared descriptors, so they
    // are marked as having no buffer.
    if (record.BufferIndex != nullptr) std::fill_n(record.BufferIndex, record.TxDescCount, TOVI_NO_TRANSMIT_BUFFER);
    record.TxOldestUsedDesc = 0;

    (void)ToviWriteMacRegister32(Adapter, TxRegister(Adapter, Queue, Vz10xQueueRegister::BaseLow),
                                 Low(record.TxDescPhysical));
    (void)ToviWriteMacRegister32(Adapter, TxRegister(Adapter, Queue, Vz10xQueueRegister::BaseHigh),
                                 High(record.TxDescPhysical));
    (void)ToviWriteMacRegister32(Adapter, TxRegister(Adapter, Queue, Vz10xQueueRegister::Length),
                                 record.TxDescCount * kDescriptorBytes);
    // The offsets depend on the MAC type and the queue, so they are worked out once and kept in
    // the record.
    record.HeadOffset = TxRegister(Adapter, Queue, Vz10xQueueRegister::Head);
    record.TailOffset = TxRegister(Adapter, Queue, Vz10xQueueRegister::Tail);
    (void)ToviWriteMacRegister32(Adapter, record.HeadOffset, 0);
    (void)ToviWriteMacRegister32(Adapter, record.TailOffset, 0);

    // Without its word the device would write the head to bus address 0.
    if (AdapterOf(Adapter)->ToviMacType < 60 || record.TxHeadVirtual == nullptr ||
        ToviGetCurrentResourceMethod(Adapter, TRUE) != TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK) {
        return;
    }
    ToviMaskedDebugPrint(kTraceRing, "Turning on head write-back feature.\n");
    // The enable flag shares the register with the low address half. With the word at 0x12345670,
    // the value written is 0x12345671.
    const UINT32 low = Low(record.TxHeadPhysical) | kHeadWritebackEnable;
    const UINT32 high = High(record.TxHeadPhysical);
    (void)ToviWriteMacRegister32(Adapter, TxRegister(Adapter, Queue, Vz10xQueueRegister::HeadWritebackLow), low);
    (void)ToviWriteMacRegister32(Adapter, TxRegister(Adapter, Queue, Vz10xQueueRegister::HeadWritebackHigh), high);
    ToviMaskedDebugPrint(kTraceRing, "Wrote 0x%X to TDWBAL\n", low);
    ToviMaskedDebugPrint(kTraceRing, "Wrote 0x%X to TDWBAH\n", high);
    (void)ToviKMemset(record.TxHeadVirtual, 0, kHeadWordBytes);
}

void _ToviVz10xSetupTransmitStructures(TOVI_ADAPTER_HANDLE Adapter) {
    const std::span<_KEVRA_TX_CONTROL_STRUCT> queues = Vz10xTxQueues(Adapter);
    for (UINT32 q = 0; q < queues.size(); ++q) _ToviVz10xSetupTransmitStructuresPerQueue(Adapter, &queues[q], q);
}

TOVI_STATUS _ToviVz10xSetupTxDefaults(TOVI_ADAPTER_HANDLE Adapter) {
    // The type decides both the extra control bit and the timing value; the media type matters
    // only for the latter.
    const TOVI_MAC_TYPE type = AdapterOf(Adapter)->ToviMacType;
    const TOVI_MEDIA_TYPE media = ToviGetMediaType(Adapter);
    UINT32 tctl = _ToviReadMacReg(Adapter, kTctl);
    // The bit is added to the reading, not written alone, so settings already in the register, the
    // enable bit among them, survive.
    if (type == 50 || type == 51) tctl |= kTctlVthBit28;
    (void)ToviWriteMacRegister32(Adapter, kTctl, tctl | kTctlDefaults);
    // Types 1 and 2 take their value whatever the media. For the rest, copper and other media
    // differ by 1 in the lowest digit, 0x00602008 against 0x00602009.
    const UINT32 gap = type == 1 || type == 2 ? kTipgOldest : media == TOVI_MEDIA_COPPER ? kTipgCopper : kTipgOther;
    (void)ToviWriteMacRegister32(Adapter, kTipg, gap);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xResetAllTransmitBuffers(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    // An adapter without transmit records has nothing to reset, which counts as success and not as
    // an error.
    if (interface == nullptr || interface->TxControl == nullptr) return TOVI_SUCCESS;
    // An empty pool has nothing to reset.
    (void)_ToviResetAllTransmitBuffers(Handle);
    // The queue lists must be cleared together with the pool; otherwise an entry would still name
    // a buffer that the pool regards as free. Descriptors and ring registers are not touched.
    for (_KEVRA_TX_CONTROL_STRUCT& queue : Vz10xTxQueues(Handle)) {
        if (queue.BufferIndex != nullptr) std::fill_n(queue.BufferIndex, queue.TxDescCount, TOVI_NO_TRANSMIT_BUFFER);
    }
    return TOVI_SUCCESS;
}

// ---- receive ------------------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xAllocateReceiveResources(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData) {
    // The other queues get their rings when they are first selected.
    if (Vz10xRxQueues(Handle).empty()) return TOVI_SUCCESS;
    // Only queue 0 is served here, and the span was found non-empty above, so index 0 exists.
    return _ToviVz10xAllocateReceiveResourcesPerQueue(Handle, AllocationAmount, CustomData, 0);
}

// A receive queue needs three things: the ring, the stored images, and one DMA buffer per
// descriptor with its two address lists. They are made in two stages, each skipped when its memory
// is already there, and a failure in either releases the whole queue.
TOVI_STATUS _ToviVz10xAllocateReceiveResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                                       void* /*CustomData*/, UINT32 Queue) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    if (interface == nullptr || interface->RxControl == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    if (Queue >= interface->NumberOfRxQueues) return TOVI_INVALID_PARAMETER;
    // An explicit amount applies to any queue. Otherwise queue 0 gets 64 descriptors and each
    // further queue 16, both already multiples of 8.
    const UINT32 amount = !IsDefault(AllocationAmount) ? AllocationAmount
                          : Queue == 0                 ? kDefaultRxQueue0
                                                       : kDefaultRxOtherQueues;
    _KEVRA_RX_CONTROL_STRUCT& record = interface->RxControl[Queue];
    bool failed = false;
    // As on the transmit side, an existing ring keeps its size and the amount is then ignored.
    if (record.RxDescVirtual == nullptr) {
        const UINT64 count = RoundedCount(amount);
        if (count == 0) {
            record.RxDescCount = 0;
            ToviMaskedDebugPrint(kTraceDma, "RX descriptor count is zero - skipping allocation.\n");
            failed = true;
        } else if (!RingFits(count)) {
            failed = true;
        } else {
            failed = !AllocateRxRing(Handle, record, static_cast<UINT32>(count));
        }
    }
    // The buffer stage depends on RxDescCount, which the ring stage sets, so the two cannot change
    // places. It also runs for a queue that has its ring but no buffers.
    if (record.RxBuffersVirtual == nullptr && !failed) {
        // The two lists share one index: entry i of this one holds the bus address for the device,
        // and entry i of the other the address the driver uses for the same buffer.
        record.RxBuffersPhysical = AllocateList<UINT64>(record.RxDescCount);
        record.RxBuffersVirtual = AllocateList<UINT8*>(record.RxDescCount);
        failed = record.RxBuffersPhysical == nullptr || record.RxBuffersVirtual == nullptr;
        record.RxNumBuffers = record.RxDescCount;
        if (record.RxNumBuffers == 0 || failed) {
            ToviMaskedDebugPrint(kTraceDma, "RX buffers count is zero - skipping allocation.\n");
            failed = true;
        } else {
            // _ToviVz10xSetupRxDefaultsOnQueue takes the size it programs into the device from the
            // same function. The two must agree, or the device could write past the end of a
            // buffer.
            const UINT32 size = Vz10xDataBufferSize();
            for (UINT32 i = 0; i < record.RxNumBuffers; ++i) {
                void* buffer =
                    ToviAllocateDeviceDmaMemory(Handle, size, kRxBufferAlignment, &record.RxBuffersPhysical[i]);
                if (buffer == nullptr) {
                    ToviMaskedDebugPrint(kTraceDma, "ToviVz10xAllocateReceiveResources: Rx Buffer Alloc Failed\n");
                    // One missing buffer fails the whole queue; a ring with fewer buffers than
                    // descriptors is not accepted.
                    failed = true;
                    break;
                }
                record.RxBuffersVirtual[i] = static_cast<UINT8*>(buffer);
                (void)ToviKMemset(buffer, 0, size);
            }
        }
    }
    if (!failed) return TOVI_SUCCESS;
    (void)_ToviVz10xFreeReceiveResourcesPerQueue(Handle, Queue);
    return AllocationFailed();
}

// The DMA blocks are released before the lists that hold their addresses, and RxNumBuffers is
// zeroed last because it bounds the loop over the buffers.
TOVI_STATUS _ToviVz10xFreeReceiveResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    if (interface == nullptr || interface->RxControl == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    if (Queue >= interface->NumberOfRxQueues) return TOVI_INVALID_PARAMETER;
    _KEVRA_RX_CONTROL_STRUCT& record = interface->RxControl[Queue];
    if (record.RxDescVirtual != nullptr) {
        ToviMaskedDebugPrint(kTraceDma, "Freeing RX descriptors.\n");
        ToviFreeDeviceDmaMemory(Handle, record.RxDescVirtual);
        record.RxDescVirtual = nullptr;
        record.RxDescPhysical = 0;
    }
    if (record.RxBuffersVirtual != nullptr) {
        ToviMaskedDebugPrint(kTraceDma, "Freeing RX buffers.\n");
        for (UINT32 i = 0; i < record.RxNumBuffers; ++i) {
            // Entries without a buffer are skipped, since an allocation may have stopped partway
            // through the list.
            if (record.RxBuffersVirtual[i] == nullptr) continue;
            ToviFreeDeviceDmaMemory(Handle, record.RxBuffersVirtual[i]);
            record.RxBuffersVirtual[i] = nullptr;
            if (record.RxBuffersPhysical != nullptr) record.RxBuffersPhysical[i] = 0;
        }
        FreeList(record.RxBuffersVirtual);
    }
    // These two lists are freed outside the block above, so they are released even when the list
    // of virtual addresses was never obtained.
    FreeList(record.RxBuffersPhysical);
    FreeList(record.RxDescStored);
    record.RxNumBuffers = 0;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xFreeReceiveResources(TOVI_ADAPTER_HANDLE Handle) {
    // This is the answer when there are no receive queues at all, because the loop then does not
    // run. Otherwise it is replaced by the result of freeing a queue.
    TOVI_STATUS status = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const UINT32 queues = static_cast<UINT32>(Vz10xRxQueues(Handle).size());
    for (UINT32 q = 0; q < queues; ++q) status = _ToviVz10xFreeReceiveResourcesPerQueue(Handle, q);
    return status;
}

void _ToviVz10xSetupReceiveStructuresPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                              UINT32 Queue) {
    // A queue whose ring has not been allocated yet is passed over, which is the normal state of
    // queues other than 0 until they are first selected.
    if (RxControl == nullptr || RxControl->RxDescVirtual == nullptr) return;
    _KEVRA_RX_CONTROL_STRUCT& record = *RxControl;
    const TOVI_MAC_TYPE type = AdapterOf(Adapter)->ToviMacType;
    ToviMaskedDebugPrint(kTraceStart, "_ToviVz10xSetupReceiveStructuresPerQueue: Queue Number is %d\n", Queue);
    ToviMaskedDebugPrint(kTraceStart, "_ToviVz10xSetupReceiveStructuresPerQueue: RxControl is %p\n", RxControl);
    ToviMaskedDebugPrint(kTraceStart, "_ToviVz10xSetupReceiveStructuresPerQueue: Desc Type is %d\n",
                         record.DescriptorType);
    // The register offsets are stored in the record here, before the family function below
    // programs the ring.
    record.TailOffset = RxRegister(Adapter, Queue, Vz10xQueueRegister::Tail);
    record.HeadOffset = RxRegister(Adapter, Queue, Vz10xQueueRegister::Head);
    record.RxDescDoneCount = 0;

    // Only advanced descriptors on types from 60 on are given a header address, and it is the same
    // buffer as the data address. In other cases the header address is 0.
    const bool headerBuffer = type > 59 && record.DescriptorType == TOVI_DESCRIPTOR_ADVANCED;
    for (UINT32 i = 0; i < record.RxDescCount; ++i) {
        // A descriptor without a buffer of its own is armed with address 0, so the address list is
        // never read beyond RxNumBuffers.
        const UINT64 buffer =
            record.RxBuffersPhysical != nullptr && i < record.RxNumBuffers ? record.RxBuffersPhysical[i] : 0;
        // The descriptor is built in a local variable and then put into the ring in one call
        // covering all its quadwords.
        TOVI_GENERIC_DESCRIPTOR armed =
            Vz10xToGeneric(Vz10xRxReadDescriptor{.BufferAddress = buffer, .HeaderAddress = headerBuffer ? buffer : 0});
        ToviMaskedDebugPrint(kTraceData, "Setup: setting desc %d buffer address to 0x%08x'%08x\n", i, High(buffer),
                             Low(buffer));
        _ToviReturnGenericDescriptor(&record.RxDescVirtual[i], &armed, VZ10X_DESC_ALL_QUADWORDS, FALSE);
        // Images kept from earlier use would describe descriptors that have just been armed again,
        // so they are cleared along with them.
        if (record.RxDescStored != nullptr) record.RxDescStored[i] = TOVI_GENERIC_DESCRIPTOR{};
    }

    // The ring has to be filled before this point, because the functions called here write the
    // tail that hands descriptors to the device. Type 64 and up take the first branch, 60 to 63
    // the second, 20 to 59 the third and lower types the last.
    if (type > 63) {
        _ToviVz123SetupReceiveRegistersPerQueue(Adapter, RxControl, Queue);
    } else if (type >= 60) {
        _ToviVz121SetupReceiveRegistersPerQueue(Adapter, RxControl, Queue);
    } else if (type >= 20) {
        _ToviVz111SetupReceiveRegistersPerQueue(Adapter, RxControl, Queue);
    } else {
        _ToviVz10xSetupReceiveRegistersPerQueue(Adapter, RxControl, Queue);
    }
}

void _ToviVz10xSetupReceiveStructures(TOVI_ADAPTER_HANDLE Adapter) {
    const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Adapter);
    // The index passed must be the record's place in the array, since it selects the registers
    // that the record's ring is written to.
    for (UINT32 q = 0; q < queues.size(); ++q) _ToviVz10xSetupReceiveStructuresPerQueue(Adapter, &queues[q], q);
}

void _ToviVz10xSetupReceiveRegistersPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                             UINT32 Queue) {
    WriteRxRing(Adapter, *RxControl, Queue);
    // The tail is left alone on a virtual function; the head is written in both cases.
    StartRxRing(Adapter, *RxControl, Queue, !IsVirtualFunction(Adapter));
    // Type 1 alone has five more registers to clear, and this comes after the ring is in place.
    if (AdapterOf(Adapter)->ToviMacType != 1) return;
    for (const UINT32 reg : kVz101RxExtraRegisters) (void)ToviWriteMacRegister32(Adapter, reg, 0);
}

void _ToviVz111SetupReceiveRegistersPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                             UINT32 Queue) {
    SetExtendedStatusByCurrentQueue(Adapter);
    // The call below clears these bits as well, but on a virtual function it returns before
    // reaching that step, so here they are cleared in both cases.
    ToviVz10xUpdateMacRegister(Adapter, kRctl, kRctlBits10And11, 0);
    (void)_ToviVz10xSetupRxDefaultsOnQueue(Adapter, Queue);
    WriteRxRing(Adapter, *RxControl, Queue);
    StartRxRing(Adapter, *RxControl, Queue, !IsVirtualFunction(Adapter));
}

void _ToviVz121SetupReceiveRegistersPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                             UINT32 Queue) {
    const bool virtualFunction = IsVirtualFunction(Adapter);
    // On a virtual function the shared receive control register and the queue's enable bit are
    // left alone. Elsewhere both are switched on before the ring registers are written, the
    // reverse of the order used for type 64 and up.
    if (!virtualFunction) {
        SetRctlEnableIfClear(Adapter);
        EnableRxQueueUnlessEnabled(Adapter, Queue);
    }
    (void)_ToviVz10xSetupRxDefaultsOnQueue(Adapter, Queue);
    WriteRxRing(Adapter, *RxControl, Queue);
    StartRxRing(Adapter, *RxControl, Queue, !virtualFunction);
}

void _ToviVz123SetupReceiveRegistersPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                             UINT32 Queue) {
    // The order matters on these types: the base and length are in place before the queue is
    // enabled, and head and tail are written only when both the queue and the receive unit are on.
    // Moving the last step up would write the tail to a queue that is not yet running.
    WriteRxRing(Adapter, *RxControl, Queue);
    EnableRxQueueUnlessEnabled(Adapter, Queue);
    (void)_ToviVz10xSetupRxDefaultsOnQueue(Adapter, Queue);
    SetRctlEnableIfClear(Adapter);
    // The tail is written without asking whether this is a virtual function, unlike in the other
    // three register functions.
    StartRxRing(Adapter, *RxControl, Queue, true);
}

TOVI_STATUS _ToviVz10xSetupRxDefaultsOnQueue(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue) {
    const UINT32 rxSize = Vz10xDataBufferSize();
    // A virtual function has its own way of setting these defaults, so none of the register writes
    // below happen for it.
    if (IsVirtualFunction(Adapter)) return _ToviVz10xVirtSetupRxDefaultsOnQueue(Adapter, Queue);
    const TOVI_MAC_TYPE type = AdapterOf(Adapter)->ToviMacType;
    // The current register value is passed in and the buffer size worked into it, so the result
    // can be written back whole.
    const UINT32 rctl = Vz10xRctlForBufferSize(type, _ToviReadMacReg(Adapter, kRctl), rxSize);
    (void)ToviWriteMacRegister32(Adapter, kRctl, rctl);
    // The register is indexed by queue, and the defaults are added to the bits it already has.
    if (type > 61) {
        const UINT32 vmolr = _ToviReadMacReg(Adapter, kVmolr + 4 * Queue) | kVmolrDefaults;
        (void)ToviWriteMacRegister32(Adapter, kVmolr + 4 * Queue, vmolr);
        ToviMaskedDebugPrint(kTraceStart, "Wrote 0x%08x to the VMOLR\n", vmolr);
    }
    // The control register is read again here, so the size settings written a few lines up are
    // included before bits 10 and 11 are taken out.
    if (type >= 20 && type <= 59) {
        const UINT32 cleared = _ToviReadMacReg(Adapter, kRctl) & ~kRctlBits10And11;
        (void)ToviWriteMacRegister32(Adapter, kRctl, cleared);
        ToviMaskedDebugPrint(kTraceStart, "Wrote 0x%08x to the RCTL\n", cleared);
        SetExtendedStatusByCurrentQueue(Adapter);
    }
    if (type >= 60) {
        const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Adapter);
        // A queue number beyond the records is treated as using legacy descriptors, which avoids
        // reading past the array.
        const TOVI_DESCRIPTOR_TYPE descriptorType =
            Queue < queues.size() ? queues[Queue].DescriptorType : TOVI_DESCRIPTOR_LEGACY;
        // From type 60 on the buffer size is also set per queue, together with the descriptor
        // type. Changing a queue's descriptor type therefore has no effect on the device until
        // this runs again for that queue.
        const UINT32 reg = RxRegister(Adapter, Queue, Vz10xQueueRegister::Srrctl);
        const UINT32 srrctl = Vz10xSrrctlForBufferSize(_ToviReadMacReg(Adapter, reg), rxSize, descriptorType);
        (void)ToviWriteMacRegister32(Adapter, reg, srrctl);
        ToviMaskedDebugPrint(kTraceSrrctl, "Wrote 0x%08x to the SRRCTL%d\n", srrctl, Queue);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetupRxDefaults(TOVI_ADAPTER_HANDLE Adapter) {
    // This covers queue 0 only; the other queues get their defaults when their receive structures
    // are set up.
    return _ToviVz10xSetupRxDefaultsOnQueue(Adapter, 0);
}

TOVI_STATUS _ToviVz10xSetupTxRxResources(TOVI_ADAPTER_HANDLE Adapter) {
    // Nothing is allocated here, so the rings must exist beforehand; queues without one are
    // skipped in both passes. Neither pass returns a status, and the result is success even if no
    // queue was set up.
    _ToviVz10xSetupReceiveStructures(Adapter);
    _ToviVz10xSetupTransmitStructures(Adapter);
    return TOVI_SUCCESS;
}
