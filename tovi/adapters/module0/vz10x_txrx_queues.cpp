// The current transmit and receive queues and their enabling, the MAC's transmit and receive units, how free
// descriptors are counted, and the copies of the queues' control records.
#include <array>
#include <cstring>
#include <span>

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kTraceInit = TOVI_DEBUG_INIT;
constexpr UINT32 kTraceMethod = TOVI_DEBUG_TRANSMIT_RING | TOVI_DEBUG_OFFLOAD;

constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kRctlEnable = 1u << 1;
constexpr UINT32 kRctlStoreBad = 1u << 2;
constexpr UINT32 kRctlUnicastPromiscuous = 1u << 3;
constexpr UINT32 kRctlMulticastPromiscuous = 1u << 4;
constexpr UINT32 kRctlBroadcastAccept = 1u << 15;
// The five bits add up to 0x801E. ToviVz10xSetReceiveUnit sets them together on enable and clears
// the same set on disable, so a bit added here takes part in both directions.
constexpr UINT32 kRctlReceiveAll =
    kRctlEnable | kRctlStoreBad | kRctlUnicastPromiscuous | kRctlMulticastPromiscuous | kRctlBroadcastAccept;
// This is a subset of kRctlReceiveAll with the value 0x8018. Taking it out of 0x801E leaves 0x6,
// the enable and store-bad bits, so reception still runs without the accept-everything bits.
constexpr UINT32 kRctlPromiscuous = kRctlUnicastPromiscuous | kRctlMulticastPromiscuous | kRctlBroadcastAccept;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kTctlEnable = 1u << 1;
constexpr UINT32 kTxArbitration = 0x3840;
constexpr UINT32 kTxArbitrationQueueEnable = 1u << 10;
constexpr UINT32 kTxArbitrationLowBits = 0x3;
constexpr UINT32 kRxQueue0Tail = 0x2818;
constexpr UINT32 kRxControlBit12Register = 0x2814;
constexpr UINT32 kRxControlBit12 = 1u << 12;
constexpr UINT32 kReceiveAddressHigh0 = 0x05404;
constexpr UINT32 kReceiveAddressStride = 8;
constexpr UINT32 kReceiveAddressEntries = 15;
constexpr UINT32 kReceiveAddressValid = 1u << 31;
constexpr UINT32 kRegister5800 = 0x5800;
constexpr UINT32 kMultipleQueues = 0x5818;
// This mask covers two bits, and its users test it differently: ToviVz10xSetReceiveUnit wants both
// set, while _ToviVz10xIsQueueEnabled is content with either.
constexpr UINT32 kPoolsInUse = 0x3;
constexpr UINT32 kFpgaSettleMs = 500;

constexpr UINT32 kMethodsWithHeadWriteback = 7;
constexpr UINT32 kMethodsPlain = 3;

TOVI_ADAPTER_STRUCTURE* AdapterOf(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}

TOVI_STATUS Unavailable() {
    return ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
}

TOVI_STATUS HandleInvalid() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

UINT32 TxQueueRegister(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, Vz10xQueueRegister Register) {
    return Vz10xQueueRegisterOffset(AdapterOf(Handle)->ToviMacType, true, Queue, Register);
}
UINT32 RxQueueRegister(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, Vz10xQueueRegister Register) {
    return Vz10xQueueRegisterOffset(AdapterOf(Handle)->ToviMacType, false, Queue, Register);
}

// True when at least one bit of the mask is set. A mask of several bits is therefore not checked
// for completeness; a caller that needs them all must compare against the mask itself.
bool BitSet(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Bit) {
    return (_ToviReadMacReg(Handle, Register) & Bit) != 0;
}

// The enable bit sits in a different place per family. Types from 60 on have it in the queue's own
// control register, types 20 to 59 in a per-queue arbitration register, and below 20 nothing is
// written. Queue is not checked here, so the caller must have compared it with the queue count.
void EnableTxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue) {
    const TOVI_MAC_TYPE type = AdapterOf(Handle)->ToviMacType;
    if (type >= 60) {
        ToviVz10xUpdateMacRegister(Handle, TxQueueRegister(Handle, Queue, Vz10xQueueRegister::Control), 0,
                                   VZ10X_QUEUE_ENABLE);
    } else if (type >= 20) {
        // The arbitration registers lie 0x100 apart, so queue 0 uses 0x3840 and queue 1 uses
        // 0x3940.
        const UINT32 reg = kTxArbitration + 0x100 * Queue;
        const UINT32 clear = type == 51 ? kTxArbitrationLowBits : 0;
        // On type 51 the two low bits are replaced by 01 while bit 10 is set, which makes the set
        // mask 0x401. Other types in this branch set only bit 10 and keep their low bits.
        const UINT32 set = kTxArbitrationQueueEnable | (type == 51 ? 1 : 0);
        ToviVz10xUpdateMacRegister(Handle, reg, clear, set);
    }
}

// The copy is shallow: pointers inside the record still refer to the driver's own rings and lists,
// so the receiver must not free them. Buffer must have room for a whole Record. Missing records
// and a queue number out of range give different codes, which is why the data pointer is tested
// before the size.
template <typename Record>
TOVI_STATUS CopyRecord(std::span<Record> Queues, UINT32 Queue, void* Buffer) {
    if (Queues.data() == nullptr) return Unavailable();
    if (Queue >= Queues.size()) return TOVI_INVALID_PARAMETER;
    std::memcpy(Buffer, &Queues[Queue], sizeof(Record));
    return TOVI_SUCCESS;
}

// Field selects the counter to read, so one body serves both the transmit and the receive records.
// Count is zeroed before the queues are looked at, so a caller that passed a valid pointer reads 0
// after a failure and not a stale number.
template <typename Record>
TOVI_STATUS AllocationAmount(std::span<Record> Queues, UINT32 Queue, UINT32* Count, UINT32 Record::*Field) {
    if (Count == nullptr) return TOVI_INVALID_PARAMETER;
    *Count = 0;
    if (Queues.data() == nullptr) return Unavailable();
    if (Queue >= Queues.size()) return TOVI_INVALID_PARAMETER;
    *Count = Queues[Queue].*Field;
    return TOVI_SUCCESS;
}

// The text is used as a format string with one argument, the direction, so it must hold exactly
// one %s.
struct MethodTrace {
    TOVI_RESOURCE_METHOD method;
    const char* text;
};
// The table is also the list of accepted methods: _ToviVz10xSetResourceCalculationMethod refuses a
// value that has no entry here.
constexpr std::array<MethodTrace, 4> kMethodTraces = {{
    {TOVI_RESOURCE_METHOD_DEFAULT, "Setting %s resource calculation method to default\n"},
    {TOVI_RESOURCE_METHOD_WRITE_BACK, "Setting %s resource calculation method to writeback\n"},
    {TOVI_RESOURCE_METHOD_HEAD_TAIL, "Setting %s resource calculation method to head/tail math\n"},
    {TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK, "Setting %s resource calculation method to head writeback\n"},
}};

}  // namespace

// ---- counts and current queues --------------------------------------------------------------------------------

UINT32 _ToviVz10xGetTxQueueCount(TOVI_ADAPTER_HANDLE Handle) {
    // A null interface counts as no queues, so a test of the form queue >= count then refuses
    // every queue number.
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    return interface == nullptr ? 0 : interface->NumberOfTxQueues;
}

UINT32 _ToviVz10xGetRxQueueCount(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    return interface == nullptr ? 0 : interface->NumberOfRxQueues;
}

UINT32 _ToviVz10xGetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle) {
    // The fallback 0 is also a valid queue number, so it does not reveal a missing interface. The
    // functions that use it to pick a record check the record span as well.
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    return interface == nullptr ? 0 : interface->CurrentTxQueue;
}

UINT32 _ToviVz10xGetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    return interface == nullptr ? 0 : interface->CurrentRxQueue;
}

TOVI_STATUS _ToviVz10xSetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    const std::span<_KEVRA_TX_CONTROL_STRUCT> queues = Vz10xTxQueues(Handle);
    // With an empty span even queue 0 is refused here, before interface is dereferenced.
    if (QueueNumber >= queues.size()) return TOVI_INVALID_PARAMETER;
    interface->CurrentTxQueue = QueueNumber;
    // A one-queue adapter answers 1, though its queue is selected and enabled.
    TOVI_STATUS result = TOVI_INVALID_PARAMETER;
    if (queues.size() > 1) {
        result = TOVI_SUCCESS;
        if (queues[QueueNumber].TxDescVirtual == nullptr) {
            // This call walks the whole set of queues with default amounts, not just the selected
            // one. Queues that already have a ring keep it, and only the selected queue is set up
            // afterwards.
            result = ToviVz10xAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
            if (result == TOVI_SUCCESS) {
                _ToviVz10xSetupTransmitStructuresPerQueue(Handle, &queues[QueueNumber], QueueNumber);
            }
        }
    }
    EnableTxQueue(Handle, QueueNumber);
    return result;
}

TOVI_STATUS _ToviVz10xSetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Handle);
    if (QueueNumber >= queues.size()) return TOVI_INVALID_PARAMETER;
    interface->CurrentRxQueue = QueueNumber;
    // With a single queue nothing is allocated on selection; its ring comes from
    // ToviVz10xAllocateReceiveResources. With several queues, one that already has a ring is left
    // as it is, so switching back to it does not reset its descriptors.
    if (queues.size() == 1 || queues[QueueNumber].RxDescVirtual != nullptr) return TOVI_SUCCESS;
    // The amount 0 asks for the default, which is 64 descriptors for queue 0 and 16 for the
    // others.
    const TOVI_STATUS status = _ToviVz10xAllocateReceiveResourcesPerQueue(Handle, 0, nullptr, QueueNumber);
    if (status != TOVI_SUCCESS) return status;
    // Set-up also enables the queue.
    _ToviVz10xSetupReceiveStructuresPerQueue(Handle, &queues[QueueNumber], QueueNumber);
    return TOVI_SUCCESS;
}

BOOLEAN _ToviVz10xIsQueueEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit) {
    const TOVI_MAC_TYPE type = AdapterOf(Handle)->ToviMacType;
    // This is the answer for combinations of type and direction that read no register below: queue
    // 0 counts as enabled and the others do not.
    bool enabled = QueueNumber == 0;
    if (Transmit != FALSE) {
        if (type >= 60) {
            enabled =
                BitSet(Handle, TxQueueRegister(Handle, QueueNumber, Vz10xQueueRegister::Control), VZ10X_QUEUE_ENABLE);
        } else if (type >= 50 && type <= 56) {
            enabled = BitSet(Handle, kTxArbitration + 0x100 * QueueNumber, kTxArbitrationQueueEnable);
        }
    } else if (type >= 60) {
        enabled = BitSet(Handle, RxQueueRegister(Handle, QueueNumber, Vz10xQueueRegister::Control), VZ10X_QUEUE_ENABLE);
    } else if (type == 52 && QueueNumber != 0) {
        // Either of the two bits is enough here. Queue 0 never gets this far and keeps the answer
        // set at the top.
        enabled = BitSet(Handle, kMultipleQueues, kPoolsInUse);
    }
    return enabled ? TRUE : FALSE;
}

TOVI_STATUS _ToviVz10xDisableRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue) {
    // Only types from 60 on have the per-queue control register that is written below, so older
    // types are refused even for a valid queue number.
    if (Queue >= _ToviVz10xGetRxQueueCount(Handle) || AdapterOf(Handle)->ToviMacType < 60) {
        return TOVI_INVALID_PARAMETER;
    }
    ToviVz10xUpdateMacRegister(Handle, RxQueueRegister(Handle, Queue, Vz10xQueueRegister::Control), VZ10X_QUEUE_ENABLE,
                               0);
    return TOVI_SUCCESS;
}

// ---- units ----------------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xSetTransmitUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    // The unit bit is set before the queue is selected again. The result of that selection is
    // dropped because _ToviVz10xSetCurrentTxQueue answers TOVI_INVALID_PARAMETER on a one-queue
    // adapter even though it did its work. Disabling clears only the unit bit and leaves the
    // queue's own enable bit alone.
    if (Enable != FALSE) {
        ToviVz10xUpdateMacRegister(Handle, kTctl, 0, kTctlEnable);
        // Selecting the queue again enables it.
        (void)ToviSetCurrentTxQueue(Handle, _ToviVz10xGetCurrentTxQueue(Handle));
    } else {
        ToviVz10xUpdateMacRegister(Handle, kTctl, kTctlEnable, 0);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xSetReceiveUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    // Both branches start from this one reading, so the bits outside kRctlReceiveAll are written
    // back unchanged.
    UINT32 rctl = _ToviReadMacReg(Handle, kRctl);
    if (Enable != FALSE) {
        rctl |= kRctlReceiveAll;
        // Both bits must be set for this case; a register value of 0x1 or 0x2 keeps the
        // promiscuous bits on.
        if (type > 61 && (_ToviReadMacReg(Handle, kMultipleQueues) & kPoolsInUse) == kPoolsInUse) {
            ToviMaskedDebugPrint(kTraceInit,
                                 "Kqsel is set. Disabling promiscuious modes unicast, multicast, and broadcast in "
                                 "RCTL register\n");
            rctl &= ~kRctlPromiscuous;
        }
        (void)ToviWriteMacRegister32(Handle, kRctl, rctl);
        const kevra_hw* hw = ToviVz10xSharedCode(adapter);
        const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Handle);
        // The wait comes before the tail is written. A ring of 64 descriptors then gets tail 63,
        // the same count - 1 that StartRxRing uses.
        if (type == 64 && hw != nullptr && hw->mac.is_fpga != FALSE) {
            ToviDelayMilliseconds(kFpgaSettleMs);
            // Only a ring has a tail to move.
            if (!queues.empty() && queues[0].RxDescCount != 0) {
                (void)ToviWriteMacRegister32(Handle, kRxQueue0Tail, queues[0].RxDescCount - 1);
            }
        }
        // Only address entry 0 becomes valid again, although disabling invalidates 15 entries.
        // Whoever needs the others must set them up anew after a disable and enable cycle.
        ToviVz10xUpdateMacRegister(Handle, kReceiveAddressHigh0, 0, kReceiveAddressValid);
        // The register is written with the value it already holds, so the tail position does not
        // change. On the type 64 FPGA path that is the count - 1 written just above.
        if (type >= 60) (void)ToviWriteMacRegister32(Handle, kRxQueue0Tail, _ToviReadMacReg(Handle, kRxQueue0Tail));
    } else {
        (void)ToviWriteMacRegister32(Handle, kRctl, rctl & ~kRctlReceiveAll);
        // Entries 0 to 14 are covered, with the high registers running from 0x5404 to 0x5474 in
        // steps of 8. Only the valid bit is cleared; the rest of each register stays.
        for (UINT32 n = 0; n < kReceiveAddressEntries; ++n) {
            ToviVz10xUpdateMacRegister(Handle, kReceiveAddressHigh0 + kReceiveAddressStride * n, kReceiveAddressValid,
                                       0);
        }
        (void)ToviWriteMacRegister32(Handle, kRegister5800, 0);
    }
    // This applies to one device only and runs after enabling as well as after disabling.
    if (adapter->VendorInfo.Device == VZ10X_VZ121_TARGET_DEVICE_ID) {
        ToviVz10xUpdateMacRegister(Handle, kRxControlBit12Register, kRxControlBit12, 0);
    }
    return TOVI_SUCCESS;
}

// ---- resource methods and amounts -----------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xSetResourceCalculationMethod(TOVI_ADAPTER_HANDLE Handle, TOVI_RESOURCE_METHOD Method,
                                                   BOOLEAN Transmit) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    const bool transmit = Transmit != FALSE;
    // Head write-back needs the memory word that the transmit allocation makes only for types from
    // 60 on, and receive queues have no such word. The refusal comes before either method field is
    // touched.
    if (Method == TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK && (!transmit || adapter->ToviMacType < 60)) {
        return TOVI_INVALID_PARAMETER;
    }
    // A method without a table entry falls out of the loop, so the stored method stays as it was.
    for (const MethodTrace& entry : kMethodTraces) {
        if (entry.method != Method) continue;
        ToviMaskedDebugPrint(kTraceMethod, entry.text, transmit ? "transmit" : "receive");
        (transmit ? adapter->TxResourceMethod : adapter->RxResourceMethod) = Method;
        return TOVI_SUCCESS;
    }
    return TOVI_INVALID_PARAMETER;
}

UINT32 _ToviVz10xGetSupportedResourceMethods(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Transmit) {
    // The larger value is given under the same condition that lets
    // _ToviVz10xSetResourceCalculationMethod accept head write-back, so the two tests must change
    // together.
    return Transmit != FALSE && AdapterOf(Handle)->ToviMacType >= 60 ? kMethodsWithHeadWriteback : kMethodsPlain;
}

TOVI_STATUS _ToviVz10xGetTxResourceAllocationAmount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count) {
    return AllocationAmount(Vz10xTxQueues(Handle), _ToviVz10xGetCurrentTxQueue(Handle), Count,
                            &_KEVRA_TX_CONTROL_STRUCT::TxDescCount);
}

TOVI_STATUS _ToviVz10xGetRxResourceAllocationAmount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count) {
    return AllocationAmount(Vz10xRxQueues(Handle), _ToviVz10xGetCurrentRxQueue(Handle), Count,
                            &_KEVRA_RX_CONTROL_STRUCT::RxDescCount);
}

// ---- control records ------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xGetTxControlStructure(TOVI_ADAPTER_HANDLE Handle, void* TxControl) {
    if (TxControl == nullptr) return TOVI_INVALID_PARAMETER;
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    return CopyRecord(Vz10xTxQueues(Handle), _ToviVz10xGetCurrentTxQueue(Handle), TxControl);
}

TOVI_STATUS ToviVz10xGetRxControlStructure(TOVI_ADAPTER_HANDLE Handle, void* RxControl) {
    if (RxControl == nullptr) return TOVI_INVALID_PARAMETER;
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    return CopyRecord(Vz10xRxQueues(Handle), _ToviVz10xGetCurrentRxQueue(Handle), RxControl);
}

TOVI_STATUS _ToviVz10xGetTxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* TxControl) {
    // The count is checked before the records, so an adapter that reports no queues answers
    // TOVI_INVALID_PARAMETER and not the unavailable code from CopyRecord.
    if (TxControl == nullptr || QueueNumber >= ToviGetTxQueueCount(Handle)) return TOVI_INVALID_PARAMETER;
    return CopyRecord(Vz10xTxQueues(Handle), QueueNumber, TxControl);
}

TOVI_STATUS _ToviVz10xGetRxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* RxControl) {
    if (RxControl == nullptr || QueueNumber >= ToviGetRxQueueCount(Handle)) return TOVI_INVALID_PARAMETER;
    return CopyRecord(Vz10xRxQueues(Handle), QueueNumber, RxControl);
}

// Unlike the copying functions, this hands out the address of the live record. Changes made
// through it act on the driver's own state, and the pointer is good only as long as the queue
// array exists. After the handle check the output is nulled first, so the later failures leave a
// null pointer behind.
TOVI_STATUS ToviVz10xGetTxControlPointer(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT** TxControl) {
    if (TxControl == nullptr) return TOVI_INVALID_PARAMETER;
    if (_ToviIsHandleValid(Handle) == FALSE) return HandleInvalid();
    *TxControl = nullptr;
    const std::span<_KEVRA_TX_CONTROL_STRUCT> queues = Vz10xTxQueues(Handle);
    if (queues.data() == nullptr) return Unavailable();
    const UINT32 current = _ToviVz10xGetCurrentTxQueue(Handle);
    if (current >= queues.size()) return TOVI_INVALID_PARAMETER;
    *TxControl = &queues[current];
    return TOVI_SUCCESS;
}
