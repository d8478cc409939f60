// Receive filters and pools of module 0's data path.
// Not built yet: "Not Implemented", or the empty answer of a query.
#include "tovi/adapters/module0/vz10x_stubs.h"
#include "tovi/adapters/module0/vz10x_txrx.h"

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
