// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_security.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

UINT32 _ToviVz10xGetIpSecMaxSaCount(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

UINT32 _ToviVz10xGetUsedSaCount(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

BOOLEAN _ToviVz10xIsWirelokCapable(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<BOOLEAN>();
}

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

TOVI_STATUS _ToviVz10xSetupMacSecDefaults(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}
