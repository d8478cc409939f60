// The data path's records and descriptor formats, and the descriptor type of the queues.
#include "tovi/adapters/module0/vz10x_txrx.h"

#include <algorithm>

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kTraceStart = TOVI_DEBUG_ADAPTER_START;
constexpr UINT32 kRxExtendedStatus = 0x5008;
constexpr UINT32 kRxExtendedStatusEnable = 1u << 15;

constexpr UINT32 kStatusEndOfPacket = 1u << 1;
// Error bits 0-2 report in word bits 1-3, bits 4-7 in place; error bit 3 has no flag.
constexpr UINT32 kLowErrors = 0x07;
constexpr UINT32 kHighErrors = 0xF0;

// Bits 0-2 move up by one, which leaves bit 0 of the word free for the end-of-packet mark. Errors
// of 0x25 give 0x05 << 1 | 0x20 = 0x2A, and 0x08 alone gives 0.
UINT32 ErrorFlags(UINT32 Errors) {
    return (Errors & kLowErrors) << 1 | (Errors & kHighErrors);
}

// The same types for which Vz10xGenerationOf answers Extended when the descriptor type is
// advanced.
bool IsExtendedRange(TOVI_MAC_TYPE Type) {
    return Type >= 20 && Type <= 59;
}

}  // namespace

// A view into the interface record's array, not a copy: writes through it change the adapter's
// queues. The empty span for a missing interface or array lets callers loop without a null check.
std::span<_KEVRA_TX_CONTROL_STRUCT> Vz10xTxQueues(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    if (interface == nullptr || interface->TxControl == nullptr) return {};
    return {interface->TxControl, interface->NumberOfTxQueues};
}

std::span<_KEVRA_RX_CONTROL_STRUCT> Vz10xRxQueues(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    if (interface == nullptr || interface->RxControl == nullptr) return {};
    return {interface->RxControl, interface->NumberOfRxQueues};
}

// A largest DMA block of 4096 gives 4096, while one of 1 MB is capped at 16384.
UINT32 Vz10xDataBufferSize() {
    return std::min(ToviGetMaximumContiguousAllocationSize(), VZ10X_LARGEST_RX_BUFFER);
}

// The word is both input and output: some unfinished packets leave it as it was, so the caller has
// to give it a value first.
void Vz10xFillReceiveStatusWord(TOVI_MAC_TYPE Type, TOVI_DESCRIPTOR_TYPE DescriptorType,
                                const TOVI_GENERIC_DESCRIPTOR& Descriptor, UINT32* StatusWord) {
    if (StatusWord == nullptr) return;
    if (Vz10xGenerationOf(Type, DescriptorType) == Vz10xDescriptorGeneration::Legacy) {
        const auto legacy = Vz10xFromGeneric<Vz10xLegacyRxDescriptor>(Descriptor);
        // This assignment has to come before the tag is ORed in, or it would wipe it. End of
        // packet with Errors 0x01 and tag 0x0064 gives 0x00640003.
        if (legacy.EndOfPacket != 0) *StatusWord = 1 | ErrorFlags(legacy.Errors);
        if (legacy.Vlan != 0) *StatusWord |= static_cast<UINT32>(legacy.VlanTag) << 16;
        return;
    }
    const auto written = Vz10xFromGeneric<Vz10xWritebackRxDescriptor>(Descriptor);
    if (written.EndOfPacket != 0) {
        *StatusWord = 1 | ErrorFlags(written.Errors);
    } else if (IsExtendedRange(Type)) {
        *StatusWord = 0;
    }
}

// ---- descriptor types ----------------------------------------------------------------------------------------

TOVI_DESCRIPTOR_TYPE _ToviVz10xGetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    const std::span<_KEVRA_TX_CONTROL_STRUCT> queues = Vz10xTxQueues(Handle);
    // The order of the tests matters: a null interface yields an empty span, so CurrentTxQueue is
    // read only when there is a record. Handle itself must be a valid adapter.
    if (static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->ToviMacType < 20 || queues.empty() ||
        interface->CurrentTxQueue >= queues.size()) {
        return TOVI_DESCRIPTOR_LEGACY;
    }
    return queues[interface->CurrentTxQueue].DescriptorType;
}

TOVI_DESCRIPTOR_TYPE _ToviVz10xGetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Handle);
    // As for transmit, the empty check guards the read of CurrentRxQueue, and an index past the
    // last queue answers legacy instead of reading beyond the array.
    if (static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->ToviMacType < 20 || queues.empty() ||
        interface->CurrentRxQueue >= queues.size()) {
        return TOVI_DESCRIPTOR_LEGACY;
    }
    return queues[interface->CurrentRxQueue].DescriptorType;
}

TOVI_STATUS _ToviVz10xSetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type) {
    // The adapter type is checked first, so an old type answers "not supported" even for a Type
    // that is out of range.
    if (static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->ToviMacType < 20) {
        return ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    }
    if (Type > TOVI_DESCRIPTOR_ADVANCED) return TOVI_INVALID_PARAMETER;
    // Rings are not rebuilt: the type applies to descriptors built from now on.
    for (_KEVRA_TX_CONTROL_STRUCT& queue : Vz10xTxQueues(Handle)) {
        // Queues already of this type are passed over, so the trace appears once per queue that
        // changes and repeating a call prints nothing.
        if (queue.DescriptorType == Type) continue;
        queue.DescriptorType = Type;
        ToviMaskedDebugPrint(kTraceStart, "Setting TX descriptor type %d\n", Type);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type) {
    const TOVI_MAC_TYPE macType = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->ToviMacType;
    if (macType < 20) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    if (Type > TOVI_DESCRIPTOR_ADVANCED) return TOVI_INVALID_PARAMETER;
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    // Remembered because setting up a queue below may move the current queue; it is selected again
    // after the loop if it did.
    const UINT32 current = interface->CurrentRxQueue;
    const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Handle);
    for (UINT32 i = 0; i < queues.size(); ++i) {
        _KEVRA_RX_CONTROL_STRUCT& queue = queues[i];
        // An unchanged queue keeps its ring as it stands, without being set up again.
        if (queue.DescriptorType == Type) continue;
        queue.DescriptorType = Type;
        if (IsExtendedRange(macType)) {
            const bool advanced = Type == TOVI_DESCRIPTOR_ADVANCED;
            // Exactly one of the two masks carries the bit: the last for advanced, the one before
            // it for any other type. The register offset has no queue index, so queues that change
            // in the same call repeat the same update.
            ToviVz10xUpdateMacRegister(Handle, kRxExtendedStatus, advanced ? 0 : kRxExtendedStatusEnable,
                                       advanced ? kRxExtendedStatusEnable : 0);
        }
        // Unlike transmit, a receive ring is set up again at once, after the new type has been
        // stored in its record. A queue without a ring only records the type.
        if (queue.RxDescVirtual != nullptr) (void)_ToviVz10xSetupRxDefaultsOnQueue(Handle, i);
    }
    if (interface->CurrentRxQueue != current) (void)ToviSetCurrentRxQueue(Handle, current);
    return TOVI_SUCCESS;
}
