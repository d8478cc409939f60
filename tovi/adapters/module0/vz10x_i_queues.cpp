// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_queues.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

void _ToviVz10xDetermineQueueCounts(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32) {
    auto* interface = static_cast<TOVI_KEVRA_INTERFACE*>(Adapter->AdapterInterface);
    interface->NumberOfTxQueues = 1;
    interface->NumberOfRxQueues = 1;
}

void _ToviVz10xInitOffloadDefaults(TOVI_ADAPTER_HANDLE) {}

TOVI_STATUS _ToviVz10xInitializeOffloadCapabilities(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVz10xPartitionFifo(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xQuietStub();
}

void _ToviVz10xSetDriverLoadedBit(TOVI_ADAPTER_HANDLE, BOOLEAN) {}

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

UINT32 _ToviVz10xCalculateMaxPacketSize(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}
