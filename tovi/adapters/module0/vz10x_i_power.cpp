// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_power.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

INT32 _ToviVz10xAccessPhyWakeupRegMemory(TOVI_ADAPTER_HANDLE, UINT32, UINT16*, BOOLEAN, BOOLEAN) {
    // A status, as the shared code's: "Not Implemented".
    return static_cast<INT32>(Vz10xNotBuiltStub());
}

TOVI_STATUS _ToviVz10xBlinkAdapterLed(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xClearWakeUpStatus(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetEeeParameter(TOVI_ADAPTER_HANDLE, TOVI_EEE_PARAMS, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetEeeStatus(TOVI_ADAPTER_HANDLE, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetWakeUpStatus(TOVI_ADAPTER_HANDLE, TOVI_WAKEUP_STATUS*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetEeeParameter(TOVI_ADAPTER_HANDLE, TOVI_EEE_PARAMS, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetEeeParametersDefaults(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetEeeSupport(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSetWakeUpFilters(TOVI_ADAPTER_HANDLE, TOVI_WAKEUP_FILTERS) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz124BlinkAdapterLeds(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz124CheckOverheating(TOVI_ADAPTER_HANDLE, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz124GetOverheatingMitigation(TOVI_ADAPTER_HANDLE, TOVI_OVH_MITIGATION_TYPES*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz124ReadThermalData(TOVI_ADAPTER_HANDLE, TOVI_THERMAL_DATA*) {
    return Vz10xNotBuiltStub();
}
