// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_properties.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

TOVI_STATUS ToviVz10xReadAdapterMacAddress(TOVI_ADAPTER_HANDLE, UINT8*) {
    return Vz10xQuietStub();
}

TOVI_STATUS ToviVz10xSetInterrupts(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVqt2ConfigureJumboFrames(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xQuietStub();
}

TOVI_STATUS _ToviVz10xGetBusInfo(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xQuietStub();
}

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_STATUS ToviVz10xClearAdapterStatistics(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xGetAdapterStatistics(TOVI_ADAPTER_HANDLE, void*, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS ToviVz10xToggleAdapterLed(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVqtConfigureEcc(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xConfigureK1(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz10xGetAdapterMsiXInterruptMask(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

UINT32 _ToviVz10xGetFilterCount(TOVI_ADAPTER_HANDLE, TOVI_HW_FILTER_TYPE) {
    return Vz10xNotBuiltStub<UINT32>();
}

UINT32 _ToviVz10xGetNumOfSupportedVfs(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

UINT32 _ToviVz10xGetNumberOfRarEntries(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetVfDeviceCount(TOVI_ADAPTER_HANDLE, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xReadPartNumberString(TOVI_ADAPTER_HANDLE, CHAR*, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetMacAddress(TOVI_ADAPTER_HANDLE, UINT32, UINT8*) {
    return Vz10xNotBuiltStub();
}
