// Transmit and receive on module 0's rings by polling: posting descriptors with pool buffers, counting free and
// completed descriptors, confirming transmissions, loading and releasing many packets at once, taking received
// packets and re-arming their descriptors.
#include <algorithm>
#include <cstring>
#include <span>

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_DATA_PATH;
// Stands for the currently selected queue in the functions that translate it. Elsewhere it is
// simply a number past the queue count and is refused.
constexpr UINT32 kCurrentQueue = 0xFFFFFFFF;
// As a packet count for loading it asks for the whole ring to be filled, whatever the number of
// free descriptors.
constexpr UINT32 kAllDescriptors = 0xFFFFFFFF;
// Free descriptors held back when posting one at a time. The last descriptor of a packet may go
// out with exactly this many left, so that a packet already begun can be finished.
constexpr UINT32 kReservedResources = 3;
constexpr UINT32 kMaxDescriptorLength = 0xFFFF;
constexpr UINT32 kLengthMask = 0xFFFF;
// One poll per microsecond, so a confirm timeout is roughly a number of microseconds.
constexpr UINT32 kConfirmStepUs = 1;

constexpr UINT32 kFlagEndOfPacket = 1u << 0;
constexpr UINT32 kFlagInsertVlan = 1u << 2;
// The tag sits in the upper half of the flags, the same place it has in the fourth dword of a
// legacy descriptor, so it is copied over without a shift.
constexpr UINT32 kFlagVlanTag = 0xFFFF0000;

constexpr UINT32 kTxDone = 1u << 0;  // d3
constexpr UINT32 kTxEndOfPacket = 1u << 24;
constexpr UINT32 kTxLegacy = 0x0A000000;  // insert FCS, report status
constexpr UINT32 kTxAdvanced = 0x2A000000;
constexpr UINT32 kTxInsertVlan = 1u << 30;
// Types from 60 on take this kind in their advanced data descriptors, lower types the next one.
constexpr UINT32 kTxDataKind3 = 0x00300000;
constexpr UINT32 kTxDataKind1 = 0x00100000;
constexpr UINT32 kTxExtendedContext = 0x20000000;
constexpr UINT32 kTxAdvancedContext = 0x20200000;
// The payload length starts at bit 14 of the fourth dword. The 14 bits below it hold other fields
// and have to survive when the length is written.
constexpr UINT32 kTxPayloadShift = 14;
constexpr UINT32 kTxLowD3Bits = 0x3FFF;
constexpr UINT32 kTxStatusNibble = 0x0F;
constexpr UINT32 kTxStatusByte = 0xFF;
// The legacy command bits plus end of packet, because a loaded packet fits in one descriptor. The
// advanced value adds bit 29 and the data kind.
constexpr UINT32 kLoadedLegacy = 0x0B000000;
constexpr UINT32 kLoadedAdvanced = 0x2B000000 | 0x00300000;
constexpr UINT16 kPacketTypeBit4 = 1u << 4;

constexpr UINT32 kRxDone = 1u << 0;
constexpr UINT32 kRxEndOfPacket = 1u << 1;
constexpr UINT32 kRxVlan = 1u << 3;
constexpr UINT32 kWordDone = 1u << 0;
constexpr UINT32 kSecurityPacketTypeValid = 1u << 15;  // d0, type 62
constexpr UINT32 kSecurityPacketTypeShift = 4;
constexpr UINT32 kSecurityPacketTypeMask = 0x7;
constexpr UINT32 kWordPacketTypeShift = 20;

constexpr UINT32 kStatCrcErrors = 0x4000;
constexpr UINT32 kStatAlignmentErrors = 0x4004;
constexpr UINT32 kStatPacketsReceived = 0x40D0;
constexpr UINT32 kStatPacketsTransmitted = 0x40D4;

// An unchecked cast: the handle has to be validated before this or TypeOf is used.
TOVI_ADAPTER_STRUCTURE* AdapterOf(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}
TOVI_MAC_TYPE TypeOf(TOVI_ADAPTER_HANDLE Handle) {
    return AdapterOf(Handle)->ToviMacType;
}

TOVI_STATUS Unavailable() {
    return ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
}
TOVI_STATUS HandleInvalid() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}
TOVI_STATUS HardwareFailure() {
    return ToviMakeCode(TOVI_ERR_HARDWARE_FAILURE);
}

UINT32 High(UINT64 Value) {
    return static_cast<UINT32>(Value >> 32);
}
UINT32 Low(UINT64 Value) {
    return static_cast<UINT32>(Value);
}
// Wraps at the end of the ring: in a ring of 256, 255 is followed by 0. An index already past the
// end also goes to 0.
UINT32 Next(UINT32 Index, UINT32 Count) {
    return Index + 1 >= Count ? 0 : Index + 1;
}
// The count must not be 0, or index 0 would wrap to 0xFFFFFFFF. FindTx and FindRx refuse such
// rings.
UINT32 Previous(UINT32 Index, UINT32 Count) {
    return Index == 0 ? Count - 1 : Index - 1;
}

// The queue's record when it has a ring; 0xC86A2014 without the array or the ring, 1 for a queue past the count.
TOVI_STATUS FindTx(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, _KEVRA_TX_CONTROL_STRUCT*& Record) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    if (interface == nullptr || interface->TxControl == nullptr) return Unavailable();
    if (Queue >= interface->NumberOfTxQueues) return TOVI_INVALID_PARAMETER;
    Record = &interface->TxControl[Queue];
    // The record is already assigned when this fails, so callers have to go by the status and not
    // by the pointer. A nonzero count also matters later, when indexes are reduced modulo the
    // count.
    if (Record->TxDescVirtual == nullptr || Record->TxDescCount == 0 || Record->BufferIndex == nullptr) {
        return Unavailable();
    }
    return TOVI_SUCCESS;
}

// Answers with the same codes as FindTx. The buffer arrays are not part of the check, so code that
// touches a receive buffer tests them itself.
TOVI_STATUS FindRx(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, _KEVRA_RX_CONTROL_STRUCT*& Record) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    if (interface == nullptr || interface->RxControl == nullptr) return Unavailable();
    if (Queue >= interface->NumberOfRxQueues) return TOVI_INVALID_PARAMETER;
    Record = &interface->RxControl[Queue];
    if (Record->RxDescVirtual == nullptr || Record->RxDescCount == 0) return Unavailable();
    return TOVI_SUCCESS;
}

// A ring that was allocated but never set up has no offsets yet; the queue's own registers are meant.
UINT32 TxRegister(TOVI_ADAPTER_HANDLE Handle, const _KEVRA_TX_CONTROL_STRUCT& Record, UINT32 Queue,
                  Vz10xQueueRegister Register) {
    // An offset of 0 stands for not set up. Anything other than Head is taken as Tail here.
    const UINT32 recorded = Register == Vz10xQueueRegister::Head ? Record.HeadOffset : Record.TailOffset;
    return recorded != 0 ? recorded : Vz10xQueueRegisterOffset(TypeOf(Handle), true, Queue, Register);
}
UINT32 RxRegister(TOVI_ADAPTER_HANDLE Handle, const _KEVRA_RX_CONTROL_STRUCT& Record, UINT32 Queue,
                  Vz10xQueueRegister Register) {
    const UINT32 recorded = Register == Vz10xQueueRegister::Head ? Record.HeadOffset : Record.TailOffset;
    return recorded != 0 ? recorded : Vz10xQueueRegisterOffset(TypeOf(Handle), false, Queue, Register);
}

// A slot that is entirely zero has nothing posted in it, so the free count accepts it without a
// done bit.
bool AllZero(const TOVI_GENERIC_DESCRIPTOR& Descriptor) {
    return Descriptor.LowPart.QuadWord == 0 && Descriptor.HighPart.QuadWord == 0;
}

TOVI_GENERIC_DESCRIPTOR Fetch(TOVI_GENERIC_DESCRIPTOR* Slot, UINT32 Access) {
    TOVI_GENERIC_DESCRIPTOR local{};
    // The routine returns a pointer, which is copied by value before the local image goes out of
    // scope.
    return *_ToviFetchGenericDescriptor(Slot, &local, Access, TRUE);
}

// Always through the copy routine: the image is the module's, the slot the device's.
void Store(TOVI_GENERIC_DESCRIPTOR* Slot, TOVI_GENERIC_DESCRIPTOR Descriptor, UINT32 Access) {
    _ToviReturnGenericDescriptor(Slot, &Descriptor, Access, FALSE);
}

// The head the device wrote to memory, read directly where memory can be mapped to user space and
// through the copy routine otherwise. TxHeadVirtual must not be null; the callers test it first.
UINT32 HeadWriteback(const _KEVRA_TX_CONTROL_STRUCT& Record) {
    if (ToviCanMapMemoryToUserSpace() != FALSE) return *Record.TxHeadVirtual;
    UINT32 head = 0;
    ToviKtoUMemcpy(&head, Record.TxHeadVirtual, sizeof head);
    return head;
}

// The bytes one pool buffer holds.
UINT32 PoolBufferBytes(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_TX_CONTROL& pool = AdapterOf(Handle)->TxControl;
    const UINT32 size = Vz10xDataBufferSize();
    // Once the pool has buffers its own size may be the smaller one, and a copy must not run past
    // either limit.
    return pool.Buffers != nullptr ? std::min(size, pool.Size) : size;
}

// Passes the address of the ring's own index entry, not a copy, so that the release routine can
// update the entry itself. Its status is ignored.
void ReleaseBuffer(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT& Record, UINT32 Index, UINT32 Queue) {
    (void)_ToviReleaseTransmitBufferAt(Handle, &Record.BufferIndex[Index], Queue);
}

// Context descriptors carry settings and no packet. Types 21 to 59 use the extended form and types
// from 60 on the advanced one; below 21 nothing counts as a context.
bool IsContextOfType(TOVI_MAC_TYPE Type, UINT32 D2) {
    const UINT32 kind = D2 & VZ10X_TX_KIND_MASK;
    if (Type >= 21 && Type <= 59) return kind == kTxExtendedContext;
    if (Type >= 60) return kind == kTxAdvancedContext;
    return false;
}

// Walks from the next slot to be used, which in a full ring is the oldest one, and counts until it
// meets a descriptor the device has not finished. Counting has a side effect: the buffers of
// finished descriptors go back to the pool on the way.
UINT32 WritebackCount(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT& Record, UINT32 Queue) {
    const TOVI_MAC_TYPE type = TypeOf(Handle);
    const UINT32 count = Record.TxDescCount;
    UINT32 free = 0;
    UINT32 index = Record.TxNextAvailDesc % count;
    // Bounded to one lap, because a completely finished ring has no busy slot to stop at.
    for (UINT32 visited = 0; visited < count; ++visited, index = Next(index, count)) {
        const TOVI_GENERIC_DESCRIPTOR d =
            Fetch(&Record.TxDescVirtual[index], VZ10X_DESC_LOWPART_AS_QUADWORD_HIGHPART_AS_DWORDS);
        // Empty slots and contexts are counted as free without looking at the done bit and without
        // releasing a buffer.
        if (!AllZero(d) && !IsContextOfType(type, d.HighPart.LowDword)) {
            if ((d.HighPart.HighDword & kTxDone) == 0) {
                ToviMaskedDebugPrint(kTrace, "Desc index %d not clean, TX resources available: %d\n", index, free);
                break;
            }
            ReleaseBuffer(Handle, Record, index, Queue);
        }
        ++free;
    }
    // One slot stays unused, because a tail that caught up with the head would make a full ring
    // look empty. A clean ring of 8 gives 7; five free slots before a busy one give 4.
    return free == 0 ? 0 : free - 1;
}

// Head from the register unless the write-back word gave it.
TOVI_STATUS HeadTailCount(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT& Record, UINT32 Queue, bool HaveHead,
                          UINT32 Head, UINT32& Free) {
    ToviMaskedDebugPrint(kTrace, "Using Head/Tail position for TX resource count\n");
    const UINT32 count = Record.TxDescCount;
    if (!HaveHead) Head = _ToviReadMacReg(Handle, TxRegister(Handle, Record, Queue, Vz10xQueueRegister::Head));
    const UINT32 tail = _ToviReadMacReg(Handle, TxRegister(Handle, Record, Queue, Vz10xQueueRegister::Tail));
    // Both values index the ring below, so a reading outside it ends here. This includes a
    // register that reads as all ones.
    if (Head >= count || tail >= count) return HardwareFailure();
    // The free slots run from the tail up to the head, less one. With 256 descriptors, tail 10 and
    // head 20 leave 9, while tail 20 and head 10 leave 256 - 10 - 1 = 245.
    if (Head > tail) {
        Free = Head - tail - 1;
        ToviMaskedDebugPrint(kTrace, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n", tail,
                             Head, count, Free);
    } else {
        Free = count - (tail - Head) - 1;
        ToviMaskedDebugPrint(kTrace, "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n", tail,
                             Head, count, Free);
    }
    // The slots just behind the head are the ones most recently finished. Their buffers are
    // released going backwards, until a slot holds none or the free slots are used up, so a slot
    // still in flight is not reached.
    UINT32 index = Previous(Head, count);
    for (UINT32 n = 0; n < Free && Record.BufferIndex[index] != TOVI_NO_TRANSMIT_BUFFER; ++n) {
        ReleaseBuffer(Handle, Record, index, Queue);
        index = Previous(index, count);
    }
    return TOVI_SUCCESS;
}

// A failure stores a count of 0; success without a place for the count answers 1.
TOVI_STATUS StoreCount(UINT32* Count, UINT32 Value, TOVI_STATUS Status) {
    // Written before the status is examined, so a failed call does not leave an old count behind.
    if (Count != nullptr) *Count = Value;
    if (Status != TOVI_SUCCESS) return Status;
    return Count == nullptr ? TOVI_INVALID_PARAMETER : TOVI_SUCCESS;
}

}  // namespace

// ---- counts ---------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xGetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        UINT32* ResourceCount) {
    // An invalid handle returns at once and leaves the count untouched, unlike the failures below,
    // which store 0.
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    _KEVRA_TX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindTx(Handle, Queue, record); status != TOVI_SUCCESS) {
        return StoreCount(ResourceCount, 0, status);
    }
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    // For these two types the default method is replaced by descriptor write-back. The choice is
    // stored in the adapter, so it also holds for later calls, but a method that was set
    // explicitly is kept.
    if ((adapter->ToviMacType == 30 || adapter->ToviMacType == 31) &&
        adapter->TxResourceMethod == TOVI_RESOURCE_METHOD_DEFAULT) {
        adapter->TxResourceMethod = TOVI_RESOURCE_METHOD_WRITE_BACK;
    }
    const TOVI_RESOURCE_METHOD method = ToviGetCurrentResourceMethod(Handle, TRUE);
    UINT32 free = 0;
    if (method == TOVI_RESOURCE_METHOD_WRITE_BACK) {
        free = WritebackCount(Handle, *record, Queue);
    } else if (method == TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK && record->TxHeadVirtual != nullptr) {
        ToviMaskedDebugPrint(kTrace, "Using Head-Writeback to calculate TX resource count\n");
        const UINT32 head = HeadWriteback(*record);
        // The word comes from memory the device writes, so it is checked before use and has its
        // own error code, apart from the one for bad register values.
        if (head >= record->TxDescCount) {
            ToviMaskedDebugPrint(kTrace, "Invalid value read from head writeback: Head = 0x%x, Descriptors 0x%x\n",
                                 head, record->TxDescCount);
            return StoreCount(ResourceCount, 0, ToviMakeCode(TOVI_ERR_HEAD_WRITEBACK_FAILED));
        }
        // The head is passed along, which leaves the tail as the single register to read.
        if (const TOVI_STATUS status = HeadTailCount(Handle, *record, Queue, true, head, free); status != 0) {
            return StoreCount(ResourceCount, 0, status);
        }
    } else if (const TOVI_STATUS status = HeadTailCount(Handle, *record, Queue, false, 0, free); status != 0) {
        return StoreCount(ResourceCount, 0, status);
    }
    return StoreCount(ResourceCount, free, TOVI_SUCCESS);
}

TOVI_STATUS ToviVz10xGetTransmitResourceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* ResourceCount) {
    return _ToviGetTransmitResourceCountOnQueue(Handle, ToviGetCurrentTxQueue(Handle), ResourceCount);
}

// Counts received descriptors waiting to be read and also keeps the number in the record.
// Descriptors and buffers are not changed, so the call can be repeated.
TOVI_STATUS _ToviVz10xGetReceiveResourceCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount) {
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    _KEVRA_RX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindRx(Handle, Queue, record); status != TOVI_SUCCESS) {
        return StoreCount(ResourceCount, 0, status);
    }
    const UINT32 count = record->RxDescCount;
    UINT32 done = 0;
    if (ToviGetCurrentResourceMethod(Handle, FALSE) == TOVI_RESOURCE_METHOD_HEAD_TAIL) {
        const UINT32 head = _ToviReadMacReg(Handle, RxRegister(Handle, *record, Queue, Vz10xQueueRegister::Head));
        const UINT32 tail = _ToviReadMacReg(Handle, RxRegister(Handle, *record, Queue, Vz10xQueueRegister::Tail));
        // The remembered count is reset too, so that it does not keep an earlier value after a bad
        // reading.
        if (head >= count || tail >= count) {
            record->RxDescDoneCount = 0;
            return StoreCount(ResourceCount, 0, HardwareFailure());
        }
        done = head > tail ? head - tail : count - (tail - head);
    } else {
        const bool legacy = record->DescriptorType == TOVI_DESCRIPTOR_LEGACY;
        // RxDescTailIndex is the next slot to be read, not the value in the tail register. The
        // walk ends at the first slot without a done bit, or after one lap.
        UINT32 index = record->RxDescTailIndex % count;
        while (done < count) {
            const TOVI_GENERIC_DESCRIPTOR d =
                Fetch(&record->RxDescVirtual[index], VZ10X_DESC_LOWPART_AS_QUADWORD_HIGHPART_AS_DWORDS);
            // Legacy descriptors report their status in the fourth dword, the other formats in the
            // third.
            const UINT32 status = legacy ? d.HighPart.HighDword : d.HighPart.LowDword;
            if ((status & kRxDone) == 0) break;
            ++done;
            index = Next(index, count);
        }
    }
    record->RxDescDoneCount = done;
    return StoreCount(ResourceCount, done, TOVI_SUCCESS);
}

TOVI_STATUS ToviVz10xGetReceiveResourceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* ResourceCount) {
    return _ToviVz10xGetReceiveResourceCountOnQueue(Handle, ToviGetCurrentRxQueue(Handle), ResourceCount);
}

// ---- transmit -----------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xTransmitDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                       UINT32 DataLength, UINT32* /*TransmitFlags*/,
                                                       void* TxDescriptor) {
    ToviMaskedDebugPrint(kTrace, "In ToviTransmitDataAndDescriptorOnQueue function\n");
    // A null descriptor is answered with the invalid-handle code, not with invalid parameter.
    if (_ToviIsHandleValid(Handle) == FALSE || TxDescriptor == nullptr) return HandleInvalid();
    _KEVRA_TX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindTx(Handle, Queue, record); status != TOVI_SUCCESS) return status;
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;

    TOVI_GENERIC_DESCRIPTOR d{};
    // Works on a private copy, so the caller's descriptor changes only when data was attached.
    std::memcpy(&d, TxDescriptor, sizeof d);
    const Vz10xTxDescriptorKind kind = Vz10xTxKindOf(d);
    const bool context =
        kind == Vz10xTxDescriptorKind::ExtendedContext || kind == Vz10xTxDescriptorKind::AdvancedContext;
    const bool dataKind = kind == Vz10xTxDescriptorKind::ExtendedData || kind == Vz10xTxDescriptorKind::AdvancedData;
    // A context has no buffer address in its lower half, so it is transferred as four dwords.
    // Other descriptors move the address as one quadword.
    const UINT32 access = context ? VZ10X_DESC_ALL_DWORDS : VZ10X_DESC_LOWPART_AS_QUADWORD_HIGHPART_AS_DWORDS;
    // Data given together with a context descriptor is ignored.
    const bool withData = !context && Data != nullptr;
    // A buffer holds what it holds, and the descriptor's length field 16 bits.
    if (withData && (DataLength > PoolBufferBytes(Handle) || DataLength > kMaxDescriptorLength)) {
        return TOVI_INVALID_PARAMETER;
    }

    UINT32 resources = 0;
    // A post without data needs no pool buffer, so the descriptor count alone decides. Either way
    // the count has to come before a buffer is taken, since counting is what returns finished
    // buffers.
    const TOVI_STATUS counted = withData ? _ToviGetTransmitResourceCountOnQueue(Handle, Queue, &resources)
                                         : _ToviVz10xGetTransmitDescriptorCountOnQueue(Handle, Queue, &resources);
    if (counted != TOVI_SUCCESS) return counted;
    record->TxNumDescAvail = resources;
    // Four free descriptors are enough for a post, three are enough only with the end-of-packet
    // bit set, and two or fewer are refused.
    if (resources <= kReservedResources &&
        (resources != kReservedResources || (d.HighPart.LowDword & kTxEndOfPacket) == 0)) {
        return Unavailable();
    }

    const UINT32 index = record->TxNextAvailDesc % record->TxDescCount;
    if (withData) {
        const UINT32 buffer = _ToviGetNextAvailableTransmitBuffer(Handle, Queue);
        const TOVI_TX_BUFFER* pool = buffer == TOVI_NO_TRANSMIT_BUFFER ? nullptr : ToviGetTxBuffer(Handle, buffer);
        if (pool == nullptr) return Unavailable();
        // From here the slot owns the buffer. Counting and confirming find it through this entry
        // when they release it.
        record->BufferIndex[index] = buffer;
        ToviMaskedDebugPrint(kTrace, "Copying buffer - transmit flags = NULL\n");
        ToviUtoKMemcpy(pool->VirtualAddress, Data, DataLength);
        d.LowPart.QuadWord = pool->PhysicalAddress;
        // The length is merged by OR, so the descriptor's low 16 bits should be 0 on entry. For 60
        // bytes, 0x2B300000 becomes 0x2B30003C.
        d.HighPart.LowDword |= DataLength & kLengthMask;
        // With segmentation enabled and this packet type bit set, the payload length already in
        // the descriptor is kept, because one buffer's length need not be that of the payload.
        const bool segmented = (adapter->OffloadInfo.EnabledOffload & TOVI_OFFLOAD_TSO) != 0 &&
                               (adapter->PacketContextInfo.PacketType & kPacketTypeBit4) != 0;
        if (dataKind && type >= 60 && !segmented) {
            // The payload length goes above the 14 bits that are kept: 60 bytes give 60 << 14 =
            // 0x000F0000.
            d.HighPart.HighDword = (d.HighPart.HighDword & kTxLowD3Bits) | DataLength << kTxPayloadShift;
        }
        // A done bit left over in the descriptor would make the slot look finished before the
        // device has sent it. The width of the cleared status field depends on the type.
        d.HighPart.HighDword &= ~(type == 31 || type >= 52 ? kTxStatusNibble : kTxStatusByte);
        // The caller gets the descriptor back as posted, with its buffer address and lengths.
        std::memcpy(TxDescriptor, &d, sizeof d);
    }

    ToviMaskedDebugPrint(kTrace, "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                         d.LowPart.HighDword, d.LowPart.LowDword, d.HighPart.HighDword, d.HighPart.LowDword);
    // Must come before the tail write: once the tail has moved, the device may read this slot.
    Store(&record->TxDescVirtual[index], d, access);
    record->TxNextAvailDesc = Next(index, record->TxDescCount);
    const UINT32 tail = TxRegister(Handle, *record, Queue, Vz10xQueueRegister::Tail);
    ToviMaskedDebugPrint(kTrace, "Tailoffset = 0x%08X and NextAvailDesc = %08X\n", tail, record->TxNextAvailDesc);
    (void)ToviWriteMacRegister32(Handle, tail, record->TxNextAvailDesc);
    return TOVI_SUCCESS;
}

// Posts the descriptor as it stands: with no data, neither a buffer nor the length and status
// fields are touched.
TOVI_STATUS _ToviVz10xTransmitDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* TxDescriptor) {
    return _ToviVz10xTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, TxDescriptor);
}

// Builds the descriptor that suits the queue's format and hands it to the posting function. Only
// the other formats go through the offload setup, which may ask for a context descriptor.
TOVI_STATUS _ToviVz10xTransmitDataOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength,
                                          UINT32* TransmitFlags) {
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    _KEVRA_TX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindTx(Handle, Queue, record); status != TOVI_SUCCESS) return status;
    TOVI_GENERIC_DESCRIPTOR data{};
    TOVI_GENERIC_DESCRIPTOR context{};
    // Without flags the data counts as a whole packet, so its descriptor ends it.
    const bool last = TransmitFlags == nullptr || (*TransmitFlags & kFlagEndOfPacket) != 0;
    if (record->DescriptorType == TOVI_DESCRIPTOR_LEGACY) {
        data.HighPart.LowDword = kTxLegacy | (last ? kTxEndOfPacket : 0);
        if (TransmitFlags != nullptr && (*TransmitFlags & kFlagInsertVlan) != 0) {
            data.HighPart.LowDword |= kTxInsertVlan;
            data.HighPart.HighDword |= *TransmitFlags & kFlagVlanTag;
        }
    } else {
        // For a last buffer on type 62 this gives 0x2A000000 | 0x01000000 | 0x00300000 =
        // 0x2B300000.
        data.HighPart.LowDword =
            kTxAdvanced | (last ? kTxEndOfPacket : 0) | (TypeOf(Handle) >= 60 ? kTxDataKind3 : kTxDataKind1);
        BOOLEAN contextUsed = FALSE;
        const TOVI_STATUS offloads = _ToviVz10xSetupHwOffloadInDesc(Handle, Queue, &data, &context, &contextUsed);
        if (offloads != TOVI_SUCCESS) return offloads;
        if (contextUsed != FALSE) {
            // The context has to precede the data it applies to, and it takes a ring slot of its
            // own. If posting the data then fails, the context is already in the ring.
            const TOVI_STATUS posted = _ToviVz10xTransmitDescriptorOnQueue(Handle, Queue, &context);
            if (posted != TOVI_SUCCESS) return posted;
        }
    }
    return _ToviVz10xTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags, &data);
}

// Waits for the most recently posted descriptor, so it should be called before anything else is
// posted on the queue. Only that descriptor's buffer is released here; earlier ones are left to
// the next count.
TOVI_STATUS _ToviVz10xConfirmTransmit(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT* TxControl, UINT32 Timeout,
                                      UINT32 Queue) {
    const TOVI_STATUS timedOut = ToviMakeCode(TOVI_ERR_TRANSMIT_TIMEOUT);
    if (TxControl == nullptr || TxControl->TxDescVirtual == nullptr || TxControl->TxDescCount == 0 ||
        TxControl->BufferIndex == nullptr) {
        return Unavailable();
    }
    _KEVRA_TX_CONTROL_STRUCT& record = *TxControl;
    const UINT32 count = record.TxDescCount;
    const bool headWriteback = ToviGetCurrentResourceMethod(Handle, TRUE) == TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK &&
                               record.TxHeadVirtual != nullptr;
    // TxNextAvailDesc names the next free slot, so the last one posted is the slot before it. With
    // 0 next in a ring of 256, that is 255.
    const UINT32 index = Previous(record.TxNextAvailDesc % count, count);
    // Read once before the loop, since the wait is for the head to reach this fixed position.
    const UINT32 tail = _ToviReadMacReg(Handle, TxRegister(Handle, record, Queue, Vz10xQueueRegister::Tail));
    // A timeout of 0 answers as timed out without looking at the descriptor at all.
    if (Timeout == 0) return timedOut;
    for (UINT32 attempt = 0; attempt < Timeout; ++attempt) {
        bool done = false;
        if (headWriteback) {
            const UINT32 head = HeadWriteback(record);
            if (head >= count) return HardwareFailure();
            // When the head has reached the tail, the device has taken everything that was posted.
            done = head == tail;
        } else {
            const TOVI_GENERIC_DESCRIPTOR d =
                Fetch(&record.TxDescVirtual[index], VZ10X_DESC_LOWPART_AS_QUADWORD_HIGHPART_AS_DWORDS);
            done = (d.HighPart.HighDword & kTxDone) != 0;
        }
        if (done) {
            // The finished descriptor's buffer; the head names the next free slot.
            ReleaseBuffer(Handle, record, index, Queue);
            return TOVI_SUCCESS;
        }
        ToviDelayMicroseconds(kConfirmStepUs);
    }
    // The buffer stays with its slot, because the device may still be reading it; a later count
    // can release it.
    return timedOut;
}

namespace {

TOVI_STATUS ConfirmOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 Timeout) {
    _KEVRA_TX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindTx(Handle, Queue, record); status != TOVI_SUCCESS) return status;
    return _ToviVz10xConfirmTransmit(Handle, record, Timeout, Queue);
}

}  // namespace

// A failed post returns its own status and does not wait, since the last descriptor in the ring
// would then belong to an earlier packet.
TOVI_STATUS _ToviVz10xTransmitDataAndDescOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                           UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags,
                                                           void* TxDescriptor) {
    const TOVI_STATUS status =
        _ToviVz10xTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags, TxDescriptor);
    if (status != TOVI_SUCCESS) return status;
    return ConfirmOnQueue(Handle, Queue, Timeout);
}

TOVI_STATUS _ToviVz10xTransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                    UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags) {
    const TOVI_STATUS status = _ToviVz10xTransmitDataOnQueue(Handle, Queue, Data, DataLength, TransmitFlags);
    if (status != TOVI_SUCCESS) return status;
    return ConfirmOnQueue(Handle, Queue, Timeout);
}

// Fills descriptors from the tail on without moving the tail, so nothing is sent until
// _ToviVz10xTransmitPackets. Data holds packets of PacketSize back to back. If there are fewer
// packets than descriptors they are used in turn: 3 packets for 8 descriptors go in as 0 1 2 0 1 2
// 0 1.
TOVI_STATUS _ToviVz10xLoadPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                  UINT32 PacketSize, UINT32* PacketCount) {
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    if (Data == nullptr || PacketCount == nullptr || PacketSize == 0 || PacketSize > PoolBufferBytes(Handle)) {
        return TOVI_INVALID_PARAMETER;
    }
    _KEVRA_TX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindTx(Handle, Queue, record); status != TOVI_SUCCESS) return status;
    // A remainder too short for a packet is dropped: 1000 bytes in packets of 300 make 3.
    UINT32 packetsInBuffer = BufferSize / PacketSize;
    UINT32 resources = 0;
    const TOVI_STATUS counted = _ToviGetTransmitResourceCountOnQueue(Handle, Queue, &resources);
    if (counted != TOVI_SUCCESS) return counted;
    if (packetsInBuffer == 0) return TOVI_INVALID_PARAMETER;
    if (resources == 0) return Unavailable();
    // Known before any buffer is taken, so that none is left behind.
    const UINT32 count = record->TxDescCount;
    // Loading starts at the tail register, where the transmit step also starts, and not at
    // TxNextAvailDesc.
    UINT32 index = _ToviReadMacReg(Handle, TxRegister(Handle, *record, Queue, Vz10xQueueRegister::Tail));
    if (index >= count) return HardwareFailure();
    // One pool buffer index per distinct packet, kept so that the descriptors can share the
    // buffers below.
    tovi_heap::Array<UINT32> list = tovi_heap::AllocateArray<UINT32>(packetsInBuffer);
    if (list == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    *PacketCount = *PacketCount == kAllDescriptors ? count : std::min(*PacketCount, resources);

    const auto* bytes = static_cast<const UINT8*>(Data);
    for (UINT32 i = 0; i < packetsInBuffer; ++i) {
        const UINT32 buffer = _ToviGetNextAvailableTransmitBuffer(Handle, Queue);
        const TOVI_TX_BUFFER* pool = buffer == TOVI_NO_TRANSMIT_BUFFER ? nullptr : ToviGetTxBuffer(Handle, buffer);
        if (pool == nullptr) {
            if (i == 0) {
                ToviMaskedDebugPrint(kTrace, "Not enough buffers (%d) to transmit any of the requested packets (%d)\n",
                                     0, packetsInBuffer);
                return Unavailable();
            }
            ToviMaskedDebugPrint(kTrace,
                                 "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have assigned "
                                 "buffer will be transmited\n",
                                 i, packetsInBuffer);
            // Running short after the first packet is no failure: the descriptors are then filled
            // from the packets that did get a buffer.
            packetsInBuffer = i;
            break;
        }
        list[i] = buffer;
        // The offset is computed in 64 bits, so that the product cannot wrap.
        ToviUtoKMemcpy(pool->VirtualAddress, bytes + static_cast<UINT64>(i) * PacketSize, PacketSize);
    }

    TOVI_GENERIC_DESCRIPTOR loaded{};
    loaded.HighPart.LowDword = (PacketSize & kLengthMask) |
                               (record->DescriptorType == TOVI_DESCRIPTOR_ADVANCED ? kLoadedAdvanced : kLoadedLegacy);
    // Done until transmitted, so that loaded descriptors count as finished.
    loaded.HighPart.HighDword = kTxDone;
    for (UINT32 j = 0; j < *PacketCount; ++j) {
        const UINT32 entry = j % packetsInBuffer;
        ToviMaskedDebugPrint(kTrace, "Copying buffer offset %d to descriptor index %d for packetsize %d\n", entry,
                             index, PacketSize);
        const UINT32 buffer = list[entry];
        // A buffer used again needs one more reference, because each descriptor releases it once.
        // With 3 buffers and 8 descriptors, the first two are referenced three times and the third
        // twice.
        if (j >= packetsInBuffer) (void)_ToviIncrementTransmitBufferReferenceAt(Handle, buffer, Queue);
        record->BufferIndex[index] = buffer;
        loaded.LowPart.QuadWord = ToviGetTxBuffer(Handle, buffer)->PhysicalAddress;
        Store(&record->TxDescVirtual[index], loaded, VZ10X_DESC_LOWPART_AS_QUADWORD_HIGHPART_AS_DWORDS);
        index = Next(index, count);
    }
    // Buffers no descriptor took go back to the pool.
    for (UINT32 entry = *PacketCount; entry < packetsInBuffer; ++entry) {
        UINT32 buffer = list[entry];
        (void)_ToviReleaseTransmitBufferAt(Handle, &buffer, Queue);
    }
    return TOVI_SUCCESS;
}

// Sends a batch with a single tail write. With data it loads the ring first; without data it sends
// what an earlier load left there, limited to the free descriptors. PacketCount returns the number
// sent.
TOVI_STATUS _ToviVz10xTransmitPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                      UINT32 PacketSize, UINT32* PacketCount) {
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    if (PacketCount == nullptr) return TOVI_INVALID_PARAMETER;
    _KEVRA_TX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindTx(Handle, Queue, record); status != TOVI_SUCCESS) return status;
    if (Data != nullptr) {
        const TOVI_STATUS loaded = ToviLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
        ToviMaskedDebugPrint(kTrace, "Packet Count from ToviLoadPackets = %d\n", *PacketCount);
        if (loaded != TOVI_SUCCESS) return loaded;
    } else {
        UINT32 resources = 0;
        const TOVI_STATUS counted = _ToviGetTransmitResourceCountOnQueue(Handle, Queue, &resources);
        if (counted != TOVI_SUCCESS) return counted;
        *PacketCount = std::min(*PacketCount, resources);
        ToviMaskedDebugPrint(kTrace, "Packet Count = %d\n", *PacketCount);
    }
    const UINT32 count = record->TxDescCount;
    // Moving the tail by the full count would bring it back to where it started, which looks like
    // no work at all. One descriptor is therefore held back: a ring of 256 sends 255.
    if (*PacketCount == count) --*PacketCount;
    const UINT32 tailRegister = TxRegister(Handle, *record, Queue, Vz10xQueueRegister::Tail);
    UINT32 index = _ToviReadMacReg(Handle, tailRegister);
    if (index >= count) {
        ToviMaskedDebugPrint(kTrace, "Tail value is incorrect (out of the Tx descriptor count range), Index = %d\n",
                             index);
        return HardwareFailure();
    }
    const UINT32 moves = std::min(*PacketCount, count);
    for (UINT32 n = 0; n < moves; ++n) {
        TOVI_GENERIC_DESCRIPTOR d =
            Fetch(&record->TxDescVirtual[index], VZ10X_DESC_LOWPART_AS_QUADWORD_HIGHPART_AS_DWORDS);
        // The load marked these descriptors done. The mark has to go before the tail moves, or a
        // count would take them for finished while they are being sent.
        d.HighPart.HighDword &= ~kTxDone;
        Store(&record->TxDescVirtual[index], d, VZ10X_DESC_LOWPART_AS_QUADWORD_HIGHPART_AS_DWORDS);
        index = Next(index, count);
    }
    (void)ToviWriteMacRegister32(Handle, tailRegister, index);
    // The loading worked from the tail register, so the record is brought back in step with it for
    // the functions that post one descriptor at a time.
    record->TxNextAvailDesc = index;
    return TOVI_SUCCESS;
}

// ---- receive ------------------------------------------------------------------------------------------------------

namespace {

// The receive status word with the offload checks of the written-back descriptor.
void FillStatusWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, const _KEVRA_RX_CONTROL_STRUCT& Record,
                    TOVI_GENERIC_DESCRIPTOR& Descriptor, UINT32* Word) {
    const TOVI_MAC_TYPE type = TypeOf(Handle);
    Vz10xFillReceiveStatusWord(type, Record.DescriptorType, Descriptor, Word);
    // The legacy format has its checks done by now; what remains is tracing, so the offload checks
    // below are skipped.
    if (Vz10xGenerationOf(type, Record.DescriptorType) == Vz10xDescriptorGeneration::Legacy) {
        const UINT32 d3 = Descriptor.HighPart.HighDword;
        if ((d3 & kRxEndOfPacket) != 0) {
            ToviMaskedDebugPrint(kTrace, "Legacy Descriptor Rx Error byte = 0x%08x\n", d3 >> 8 & 0xFF);
        }
        if ((d3 & kRxVlan) != 0) {
            ToviMaskedDebugPrint(kTrace, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", d3 >> 16);
        }
        return;
    }
    TOVI_GENERIC_DESCRIPTOR* received = &Descriptor;
    // The second check runs only if the first reports that its feature is off. Both need a
    // finished descriptor.
    if ((*Word & kWordDone) != 0 &&
        _ToviVz10xCheckIpSecInRxDesc(Handle, Queue, &received, Word) == ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED)) {
        (void)_ToviVz10xCheckWirelokInRxDesc(Handle, Queue, &received, Word);
    }
    const UINT32 d0 = Descriptor.LowPart.LowDword;
    // Moves d0 bits 4 to 6 into bits 20 to 22 of the word. A d0 of 0x8050 has the valid bit and
    // packet type 5, which adds 0x00500000.
    if (type == 62 && (d0 & kSecurityPacketTypeValid) != 0) {
        *Word |= (d0 >> kSecurityPacketTypeShift & kSecurityPacketTypeMask) << kWordPacketTypeShift;
    }
    if (type >= 64) (void)_ToviVz10xCheckRssInRxDesc(Handle, Queue, &received, Word);
}

}  // namespace

// Takes the next packet if there is one and re-arms its slot. Data, length, flags and descriptor
// are each optional, but the packet is consumed on success even if the caller asked for none of
// them.
TOVI_STATUS _ToviVz10xReceiveDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                      UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor) {
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    _KEVRA_RX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindRx(Handle, Queue, record); status != TOVI_SUCCESS) return status;
    const UINT32 index = record->RxDescTailIndex % record->RxDescCount;
    TOVI_GENERIC_DESCRIPTOR* slot = &record->RxDescVirtual[index];
    TOVI_GENERIC_DESCRIPTOR d = Fetch(slot, VZ10X_DESC_ALL_DWORDS);

    const bool legacy = record->DescriptorType == TOVI_DESCRIPTOR_LEGACY;
    // Legacy descriptors keep status and errors in the two low bytes of the fourth dword and the
    // length in the third. The other formats have status and errors in the third dword and the
    // length in the fourth.
    const UINT32 status = legacy ? d.HighPart.HighDword & 0xFF : d.HighPart.LowDword;
    const UINT32 errors = legacy ? d.HighPart.HighDword >> 8 & 0xFF : d.HighPart.LowDword >> 24;
    const UINT32 length = (legacy ? d.HighPart.LowDword : d.HighPart.HighDword) & kLengthMask;
    // Filled in before the done check, so the caller gets a status word even when no packet is
    // waiting.
    if (ReceiveFlags != nullptr) FillStatusWord(Handle, Queue, *record, d, ReceiveFlags);

    // The slot is left as it is, so polling can simply call again. The caller's length is not
    // changed on this path.
    if ((status & kRxDone) == 0) {
        ToviMaskedDebugPrint(kTrace, "ToviVz10xReceiveDataAndDescriptor: Resource not available\n");
        ToviMaskedDebugPrint(kTrace, "Descriptor:\n");
        ToviMaskedDebugPrint(kTrace, "  Buffer Address: %08X'%08X\n", d.LowPart.HighDword, d.LowPart.LowDword);
        ToviMaskedDebugPrint(kTrace, "  Length: 0x%X\n", length);
        ToviMaskedDebugPrint(kTrace, "  Status: 0x%X\n", status);
        ToviMaskedDebugPrint(kTrace, "  Errors: 0x%X\n", errors);
        ToviMaskedDebugPrint(kTrace, "Descriptor V-Address: %08X\n", Low(reinterpret_cast<UINT64>(slot)));
        ToviMaskedDebugPrint(kTrace, "Descriptor Physical:  %08X\n",
                             Low(record->RxDescPhysical + UINT64{index} * sizeof(TOVI_GENERIC_DESCRIPTOR)));
        return Unavailable();
    }

    // A missing buffer or a length of 0 skips the copy, and the packet is then dropped when the
    // slot is re-armed.
    if (Data != nullptr && DataLength != nullptr && *DataLength != 0) {
        const bool haveBuffer = record->RxBuffersVirtual != nullptr && index < record->RxNumBuffers &&
                                record->RxBuffersVirtual[index] != nullptr;
        // The device's length is not trusted beyond the buffer it wrote.
        *DataLength = haveBuffer ? std::min({*DataLength, length, Vz10xDataBufferSize()}) : 0;
        // The length was cut to the smallest limit: a 1514-byte packet and a caller's buffer of 64
        // give 64, and the rest is lost.
        if (haveBuffer) {
            const UINT64 physical = record->RxBuffersPhysical != nullptr ? record->RxBuffersPhysical[index] : 0;
            ToviMaskedDebugPrint(kTrace, "%d) Length of packet = %d\n", index, length);
            ToviMaskedDebugPrint(kTrace, "%d) Buffer Address: %08X'%08X\n", index, d.LowPart.HighDword,
                                 d.LowPart.LowDword);
            ToviMaskedDebugPrint(kTrace, "%d) RX Ctrls Buffer Address: %08X'%08X\n", index, High(physical),
                                 Low(physical));
            ToviKtoUMemcpy(Data, record->RxBuffersVirtual[index], *DataLength);
        }
    }
    if (RxDescriptor != nullptr) std::memcpy(RxDescriptor, &d, sizeof d);
    // Has to come last: it overwrites the descriptor and returns the buffer to the device, which
    // may fill it again at once.
    _ToviVz10xGiveRxDescToHardware(Handle, Queue, index);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xReceiveDataOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength,
                                         UINT32* ReceiveFlags) {
    return _ToviVz10xReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, ReceiveFlags, nullptr);
}

// Prepares a slot for the next packet and moves the tail to it. A queue without a ring or an index
// past its end is ignored silently, since there is no status to return.
void _ToviVz10xGiveRxDescToHardware(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue, UINT32 Index) {
    _KEVRA_RX_CONTROL_STRUCT* record = nullptr;
    if (FindRx(Adapter, Queue, record) != TOVI_SUCCESS || Index >= record->RxDescCount) return;
    TOVI_GENERIC_DESCRIPTOR* slot = &record->RxDescVirtual[Index];
    TOVI_GENERIC_DESCRIPTOR d = Fetch(slot, VZ10X_DESC_ALL_QUADWORDS);
    // Keeps the descriptor as the device wrote it, because the slot is overwritten below.
    if (record->RxDescStored != nullptr) record->RxDescStored[Index] = d;
    const UINT64 buffer =
        record->RxBuffersPhysical != nullptr && Index < record->RxNumBuffers ? record->RxBuffersPhysical[Index] : 0;
    // On these types the write-back replaces the address fields, so both halves are loaded again.
    // The lowest bit of the upper half is also the done bit, which an even buffer address leaves
    // clear.
    if (TypeOf(Adapter) >= 60 && record->DescriptorType != TOVI_DESCRIPTOR_LEGACY) {
        d.LowPart.QuadWord = buffer;
        d.HighPart.QuadWord = buffer;
        ToviMaskedDebugPrint(kTrace, "Setting desc %d buffer address to 0x%08x'%08x\n", Index, High(buffer),
                             Low(buffer));
    } else {
        // Zeroing the upper half clears the done bit. The legacy format keeps its buffer address
        // in the lower half, so only the advanced one needs it written again.
        d.HighPart.QuadWord = 0;
        if (record->DescriptorType == TOVI_DESCRIPTOR_ADVANCED) d.LowPart.QuadWord = buffer;
    }
    // The slot must be ready before the tail write below hands it to the device.
    Store(slot, d, VZ10X_DESC_ALL_QUADWORDS);
    (void)ToviWriteMacRegister32(Adapter, RxRegister(Adapter, *record, Queue, Vz10xQueueRegister::Tail), Index);
    // The tail register names the slot just re-armed, while this index names the one to read next,
    // so the two differ by one.
    record->RxDescTailIndex = Next(Index, record->RxDescCount);
}

// Re-arms the next slot to be read without checking that a packet has arrived. A packet waiting
// there is skipped.
TOVI_STATUS _ToviVz10xGiveCurrentRxResourceBackToHw(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue) {
    if (Queue == kCurrentQueue) Queue = _ToviVz10xGetCurrentRxQueue(Handle);
    _KEVRA_RX_CONTROL_STRUCT* record = nullptr;
    if (const TOVI_STATUS status = FindRx(Handle, Queue, record); status != TOVI_SUCCESS) return status;
    _ToviVz10xGiveRxDescToHardware(Handle, Queue, record->RxDescTailIndex % record->RxDescCount);
    return TOVI_SUCCESS;
}

// ---- hardware buffers and statistics --------------------------------------------------------------------------

void* _ToviVz10xGetCurrentTxHwBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue) {
    if (Queue == kCurrentQueue) Queue = _ToviVz10xGetCurrentTxQueue(Handle);
    _KEVRA_TX_CONTROL_STRUCT* record = nullptr;
    if (FindTx(Handle, Queue, record) != TOVI_SUCCESS) return nullptr;
    // The entry belongs to the slot that will be posted next, so it names a buffer only if loading
    // or an earlier round left one there.
    const UINT32 buffer = record->BufferIndex[record->TxNextAvailDesc % record->TxDescCount];
    if (buffer == TOVI_NO_TRANSMIT_BUFFER) return nullptr;
    const TOVI_TX_BUFFER* pool = ToviGetTxBuffer(Handle, buffer);
    return pool == nullptr ? nullptr : pool->VirtualAddress;
}

void* _ToviVz10xGetCurrentRxHwBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue) {
    if (Queue == kCurrentQueue) Queue = _ToviVz10xGetCurrentRxQueue(Handle);
    _KEVRA_RX_CONTROL_STRUCT* record = nullptr;
    if (FindRx(Handle, Queue, record) != TOVI_SUCCESS || record->RxBuffersVirtual == nullptr) return nullptr;
    const UINT32 index = record->RxDescTailIndex % record->RxDescCount;
    // A ring can have more descriptors than buffers, so the index is checked against the buffer
    // count as well.
    return index < record->RxNumBuffers ? record->RxBuffersVirtual[index] : nullptr;
}

// Each register reading is added to a running total, so the registers are taken to hold what has
// happened since the last reading. The two directions are updated independently.
TOVI_STATUS ToviVz10xUpdateTxRxStatistics(TOVI_ADAPTER_HANDLE Handle, BOOLEAN TxStats, BOOLEAN RxStats) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    if (interface == nullptr) return HandleInvalid();
    if (TxStats != FALSE) interface->HwStats.tpt += _ToviReadMacReg(Handle, kStatPacketsTransmitted);
    if (RxStats != FALSE) interface->HwStats.tpr += _ToviReadMacReg(Handle, kStatPacketsReceived);
    return TOVI_SUCCESS;
}

// Returns the running totals, not just the new failures: 2 CRC errors and 3 alignment errors so
// far give 5, and a second call without new ones gives 5 again. Without an interface the answer is
// 0, the same as for no failures.
UINT32 _ToviVz10xGetHwStatFailures(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    if (interface == nullptr) return 0;
    kevra_hw_stats& stats = interface->HwStats;
    stats.crcerrs += _ToviReadMacReg(Handle, kStatCrcErrors);
    UINT32 failures = Low(stats.crcerrs);
    // The alignment counter is read and added only for types from 3 on; lower types report CRC
    // errors alone.
    if (TypeOf(Handle) >= 3) {
        stats.algnerrc += _ToviReadMacReg(Handle, kStatAlignmentErrors);
        failures += Low(stats.algnerrc);
    }
    return failures;
}
