// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_rss.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

BOOLEAN _ToviVz10xCheckMacAdrForQueue(TOVI_ADAPTER_HANDLE, UINT8*, UINT32) {
    return Vz10xNotBuiltStub<BOOLEAN>();
}

TOVI_STATUS _ToviVz10xEnableEth2FilterRx(TOVI_ADAPTER_HANDLE, UINT8, UINT8, UINT16, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz10xGetQueueFromRDTable(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetRssHwSpecs(TOVI_ADAPTER_HANDLE, UINT32*, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xUpdatePacketContextInfo(TOVI_ADAPTER_HANDLE, TOVI_PACKET_CONTEXT_INFO*) {
    return Vz10xNotBuiltStub();
}

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

TOVI_STATUS _ToviVz10xSetupTupleDefaults(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}
