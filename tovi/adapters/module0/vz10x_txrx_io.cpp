// Transmit and receive operations and the offload fields of module 0's data path.
// Not built yet: "Not Implemented", or the empty answer of a query.
#include "tovi/adapters/module0/vz10x_stubs.h"
#include "tovi/adapters/module0/vz10x_txrx.h"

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
