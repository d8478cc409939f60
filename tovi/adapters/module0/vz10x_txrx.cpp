// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_txrx.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

TOVI_STATUS ToviVz10xAllocateReceiveResources(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return Vz10xQuietStub();
}

TOVI_STATUS ToviVz10xAllocateTransmitResources(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return Vz10xQuietStub();
}

TOVI_STATUS ToviVz10xFreeReceiveResources(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

TOVI_STATUS ToviVz10xFreeTransmitResources(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVz10xResetAllTransmitBuffers(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVz10xSetupRxDefaults(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVz10xSetupTxDefaults(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVz10xSetupTxRxResources(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

TOVI_STATUS ToviVz10xSetReceiveUnit(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xQuietStub();
}

TOVI_STATUS ToviVz10xSetTransmitUnit(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVz10xSetCurrentRxQueue(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVz10xSetCurrentTxQueue(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xQuietStub();
}

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_DESCRIPTOR_TYPE _ToviVz10xGetRxDescriptorType(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<TOVI_DESCRIPTOR_TYPE>();
}

TOVI_DESCRIPTOR_TYPE _ToviVz10xGetTxDescriptorType(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<TOVI_DESCRIPTOR_TYPE>();
}

TOVI_STATUS _ToviVz10xSetRxDescriptorType(TOVI_ADAPTER_HANDLE, TOVI_DESCRIPTOR_TYPE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetTxDescriptorType(TOVI_ADAPTER_HANDLE, TOVI_DESCRIPTOR_TYPE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xFreeReceiveResourcesPerQueue(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xGetRxControlStructure(TOVI_ADAPTER_HANDLE, void*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xGetTxControlStructure(TOVI_ADAPTER_HANDLE, void*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xDisableRxQueue(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz10xGetCurrentRxQueue(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

UINT32 _ToviVz10xGetCurrentTxQueue(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetRxControlStructureForQueue(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz10xGetRxQueueCount(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetRxResourceAllocationAmount(TOVI_ADAPTER_HANDLE, UINT32*) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz10xGetSupportedResourceMethods(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetTxControlStructureForQueue(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz10xGetTxQueueCount(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetTxResourceAllocationAmount(TOVI_ADAPTER_HANDLE, UINT32*) {
    return Vz10xNotBuiltStub();
}

BOOLEAN _ToviVz10xIsQueueEnabled(TOVI_ADAPTER_HANDLE, UINT32, BOOLEAN) {
    return Vz10xNotBuiltStub<BOOLEAN>();
}

TOVI_STATUS _ToviVz10xSetResourceCalculationMethod(TOVI_ADAPTER_HANDLE, TOVI_RESOURCE_METHOD, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xUpdateTxRxStatistics(TOVI_ADAPTER_HANDLE, BOOLEAN, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

void* _ToviVz10xGetCurrentRxHwBuffer(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub<void*>();
}

void* _ToviVz10xGetCurrentTxHwBuffer(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub<void*>();
}

UINT32 _ToviVz10xGetHwStatFailures(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetReceiveResourceCountOnQueue(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGiveCurrentRxResourceBackToHw(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xLoadPackets(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xReceiveDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32*, UINT32*, void*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xReceiveDataOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32*, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTransmitDataAndDescOnQueueAndConfirm(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*,
                                                           void*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTransmitDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*, void*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTransmitDataOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTransmitDescriptorOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTransmitPackets(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetOffloadMode(TOVI_ADAPTER_HANDLE, TOVI_OFFLOAD_CAPABILITIES) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetNoOfKqselPoolsSupported(TOVI_ADAPTER_HANDLE, UINT32*, UINT32*, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetRarEntry(TOVI_ADAPTER_HANDLE, UINT32, UINT8*, UINT64*, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

BOOLEAN _ToviVz10xIsVlanIdEnabled(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub<BOOLEAN>();
}

TOVI_STATUS _ToviVz10xSetHwDceArbiterConfiguration(TOVI_ADAPTER_HANDLE, BOOLEAN, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetHwMacAddressPacketClassification(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetPromiscuousMode(TOVI_ADAPTER_HANDLE, TOVI_PROMISCUOUS_MODE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetRarEntry(TOVI_ADAPTER_HANDLE, UINT8*, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetStoreBadPacket(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetupVlanFiltering(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub();
}
