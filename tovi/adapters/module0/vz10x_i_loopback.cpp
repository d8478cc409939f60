// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_loopback.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

TOVI_STATUS _ToviVz10xSetMphyGbeMode(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

void _ToviVz10xPhyInitScripts(TOVI_ADAPTER_HANDLE) {}

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_STATUS TovIVz10xReadMphyRegister32(TOVI_ADAPTER_HANDLE, TOVI_REGISTER, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xWriteMphyRegister32(TOVI_ADAPTER_HANDLE, TOVI_REGISTER, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetLineLoopback(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetMphyKroltMode(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetMphyLoopbackInKroltMode(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

// ---- not built yet: no loopback is set, and none can be ----

BOOLEAN _ToviVz10xSetLoopbackMode(TOVI_ADAPTER_STRUCTURE*, TOVI_LINK_SETTINGS*) {
    return Vz10xNotBuiltStub<BOOLEAN>();
}

TOVI_STATUS _ToviVz10xGetLoopbackMode(TOVI_ADAPTER_STRUCTURE*, TOVI_LOOPBACK_MODE* LoopbackMode, TOVI_MEDIA_TYPE) {
    if (LoopbackMode != nullptr) *LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    return TOVI_SUCCESS;
}
