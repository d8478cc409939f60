// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_link.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

TOVI_MEDIA_TYPE _ToviVz10xGetMediaType(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub<TOVI_MEDIA_TYPE>();
}

void _ToviVz10xMapLinkSettingsToShared(TOVI_LINK_SETTINGS*, kevra_hw*) {}

void _ToviVz10xSetDefaultLinkSettings(TOVI_ADAPTER_STRUCTURE*, TOVI_LINK_SETTINGS*) {}

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_STATUS ToviVz10xGetFlowControlPauseTime(TOVI_ADAPTER_HANDLE, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xGetLinkSettings(TOVI_ADAPTER_HANDLE, TOVI_LINK_SETTINGS*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xGetLinkState(TOVI_ADAPTER_HANDLE, TOVI_LINK_STATE*) {
    return Vz10xNotBuiltStub();
}

BOOLEAN ToviVz10xHasLinkChanged(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<BOOLEAN>();
}

TOVI_STATUS ToviVz10xResetLink(TOVI_ADAPTER_HANDLE, TOVI_LINK_SETTINGS*, TOVI_LINK_STATE*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xResetPhy(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xSetFlowControlPauseTime(TOVI_ADAPTER_HANDLE, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetLinkCapabilities(TOVI_ADAPTER_HANDLE, TOVI_SPEED_DUPLEX*) {
    return Vz10xNotBuiltStub();
}

TOVI_LINK_MODE _ToviVz10xGetLinkMode(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<TOVI_LINK_MODE>();
}

TOVI_SFP_TYPE _ToviVz10xGetSfpType(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<TOVI_SFP_TYPE>();
}

TOVI_STATUS _ToviVz10xGetSupportedLinkMode(TOVI_ADAPTER_HANDLE, TOVI_LINK_MODE*, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetLinkMode(TOVI_ADAPTER_HANDLE, TOVI_LINK_MODE) {
    return Vz10xNotBuiltStub();
}
