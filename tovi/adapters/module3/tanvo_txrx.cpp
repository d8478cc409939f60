/*
 * Answers module 3's transmit and receive calls with fixed results, without touching the adapter
 * or the hardware. Setup, release and queue-selection calls in the first group report success, so
 * a sequence built from them can run to its end. In the second group, operations return a
 * not-implemented status and plain queries return a zero-like value. No function reads its
 * arguments, writes through a pointer or keeps state, so the order of calls has no effect on any
 * answer.
 */
#include "tovi/adapters/module3/tanvo_txrx.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, what an adapter's initialisation, start, stop, reset or release calls does
// nothing and succeeds.
TOVI_STATUS _ToviTanvoAllocateReceiveResources(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    // The count and the pointer are unnamed and unread, so a count of 0 or a null pointer gets the
    // same answer. Success does not mean that descriptors or buffers exist.
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoAllocateTransmitResources(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoFreeReceiveResources(TOVI_ADAPTER_HANDLE) {
    // No record of allocations is kept, so this succeeds without an earlier allocation and however
    // often it is called.
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoFreeTransmitResources(TOVI_ADAPTER_HANDLE) {
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoSetCurrentRxQueue(TOVI_ADAPTER_HANDLE, UINT32) {
    // The queue number is not stored. After selecting queue 3, _ToviTanvoGetCurrentRxQueue still
    // answers 0.
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoSetCurrentTxQueue(TOVI_ADAPTER_HANDLE, UINT32) {
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoSetNumberOfRxPB(TOVI_ADAPTER_STRUCTURE*, TANVO_RX_FIFO_CONFIG) {
    // From here to the end of the group the argument is the adapter structure itself, not a
    // handle; it is never dereferenced.
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoSetNumberOfTxPB(TOVI_ADAPTER_STRUCTURE*, TANVO_TX_FIFO_CONFIG) {
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoSetupRxDefaults(TOVI_ADAPTER_STRUCTURE*) {
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoSetupTxDefaults(TOVI_ADAPTER_STRUCTURE*) {
    return TOVI_SUCCESS;
}
TOVI_STATUS _ToviTanvoSetupTxRxResources(TOVI_ADAPTER_STRUCTURE*) {
    // The allocation and default-setting functions above are not called from here, so each of them
    // answers only for its own direct callers.
    return TOVI_SUCCESS;
}

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS _ToviTanvoAllocateTxBlastResources(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    // ToviMakeCode turns the bare error constant into the TOVI_STATUS that callers test. The
    // UINT32 behind the pointer keeps the caller's value, so the status must be checked before it
    // is read.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoBlastTransmitPackets(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoDisableRxQueue(TOVI_ADAPTER_HANDLE, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoFreeReceiveResourcesPerQueue(TOVI_ADAPTER_HANDLE, UINT32) {
    // The answer differs from that of _ToviTanvoFreeReceiveResources, which succeeds: a caller
    // that releases queue by queue must expect an error.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
UINT32 _ToviTanvoGetCurrentRxQueue(TOVI_ADAPTER_HANDLE) {
    // Empty braces value-initialise the return type, which gives 0 for a UINT32. The signature has
    // no room for an error, so a caller cannot tell this 0 from a real answer.
    return {};
}
UINT32 _ToviTanvoGetCurrentTxQueue(TOVI_ADAPTER_HANDLE) {
    return {};
}
UINT32 _ToviTanvoGetHwStatFailures(TOVI_ADAPTER_HANDLE) {
    return {};
}
TOVI_STATUS _ToviTanvoGetNoOfKqselPoolsSupported(TOVI_ADAPTER_HANDLE, UINT32*, UINT32*, BOOLEAN*) {
    // All three results stay unwritten, so a caller that ignores the status reads whatever its
    // variables held before.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetRarEntry(TOVI_ADAPTER_HANDLE, UINT32, UINT8*, UINT64*, BOOLEAN*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetReceiveResourceCountOnQueue(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetRxControlStructure(TOVI_ADAPTER_HANDLE, void*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetRxControlStructureForQueue(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_DESCRIPTOR_TYPE _ToviTanvoGetRxDescriptorType(TOVI_ADAPTER_HANDLE) {
    // For an enumeration the braces give the value 0, whether or not an enumerator has that
    // number. _ToviTanvoSetRxDescriptorType does not change this answer.
    return {};
}
UINT32 _ToviTanvoGetRxQueueCount(TOVI_ADAPTER_HANDLE) {
    // With a count of 0, a loop over the receive queues runs no iterations.
    return {};
}
TOVI_STATUS _ToviTanvoGetRxResourceAllocationAmount(TOVI_ADAPTER_HANDLE, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
UINT32 _ToviTanvoGetSupportedResourceMethods(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    // The BOOLEAN is not read, so both of its values get the same 0.
    return {};
}
TOVI_STATUS _ToviTanvoGetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetTxControlStructure(TOVI_ADAPTER_HANDLE, void*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetTxControlStructureForQueue(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_DESCRIPTOR_TYPE _ToviTanvoGetTxDescriptorType(TOVI_ADAPTER_HANDLE) {
    return {};
}
UINT32 _ToviTanvoGetTxQueueCount(TOVI_ADAPTER_HANDLE) {
    return {};
}
TOVI_STATUS _ToviTanvoGetTxResourceAllocationAmount(TOVI_ADAPTER_HANDLE, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
BOOLEAN _ToviTanvoIsQueueEnabled(TOVI_ADAPTER_HANDLE, UINT32, BOOLEAN) {
    // The answer is false for every queue number and for either value of the last argument.
    return {};
}
BOOLEAN _ToviTanvoIsVlanIdEnabled(TOVI_ADAPTER_HANDLE, UINT32) {
    return {};
}
TOVI_STATUS _ToviTanvoLoadBlastPacket(TOVI_ADAPTER_HANDLE, UINT8*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoLoadPackets(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoMoveAndSetupRxResourcesToQueue(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReceiveDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32*, UINT32*, void*) {
    // Neither the buffer nor the two UINT32 values are written, so a size the caller passed in
    // must not be taken as a received length.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReceiveDataOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetHwMacAddressPacketClassification(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetOffloadMode(TOVI_ADAPTER_HANDLE, TOVI_OFFLOAD_CAPABILITIES) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetPromiscuousMode(TOVI_ADAPTER_HANDLE, TOVI_PROMISCUOUS_MODE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetRarEntry(TOVI_ADAPTER_HANDLE, UINT8*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetReceiveUnit(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    // Switching on and switching off get the same error, so a caller that stops the unit during
    // cleanup must expect it too.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetResourceCalculationMethod(TOVI_ADAPTER_HANDLE, TOVI_RESOURCE_METHOD, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetRxDescriptorType(TOVI_ADAPTER_HANDLE, TOVI_DESCRIPTOR_TYPE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetStoreBadPacket(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetTransmitUnit(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetTxDescriptorType(TOVI_ADAPTER_HANDLE, TOVI_DESCRIPTOR_TYPE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetupVlanFiltering(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTransmitDataAndDescOnQueueAndConfirm(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*,
                                                           void*) {
    // The error comes back at once, with no waiting and no change to the UINT32 behind the
    // pointer.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTransmitDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*, void*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTransmitDataOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTransmitDescriptorOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTransmitPackets(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoUpdateTxRxStatistics(TOVI_ADAPTER_HANDLE, BOOLEAN, BOOLEAN) {
    // Nothing is accumulated, so _ToviTanvoGetHwStatFailures answers 0 after this call as before
    // it.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411EnableRoundRobinTxQueue(TOVI_ADAPTER_HANDLE) {
    // VZ411 and VZ412 have separate entry points with the same answer, and neither checks which
    // device the handle belongs to.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ412EnableRoundRobinTxQueue(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
