// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_timesync.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_STATUS _ToviVz10xCheckValidTimeStamp(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncAdjustForClockRateError(TOVI_ADAPTER_HANDLE, UINT64, INT64) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncClearRxPacketTimestamp(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncClearTxPacketTimestamp(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncGetRxPacketTimestamp(TOVI_ADAPTER_HANDLE, UINT64*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncGetRxSequenceId(TOVI_ADAPTER_HANDLE, UINT16*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncGetSystemTime(TOVI_ADAPTER_HANDLE, UINT64*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncGetTxPacketTimestamp(TOVI_ADAPTER_HANDLE, UINT64*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncSetupSystemTimer(TOVI_ADAPTER_HANDLE, TOVI_TIMESYNC_PERIOD) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xTimesyncWriteTimeAdjustment(TOVI_ADAPTER_HANDLE, INT64) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xUpdateTargetTimeClock(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz123TimesyncAdjustForClockRateError(TOVI_ADAPTER_HANDLE, UINT64, INT64) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz123TimesyncSetupSystemTimer(TOVI_ADAPTER_HANDLE, TOVI_TIMESYNC_PERIOD) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126TimesyncWriteTimeAdjustment(TOVI_ADAPTER_HANDLE, INT64) {
    return Vz10xNotBuiltStub();
}

// ---- reached by initialisation, start, stop, reset or release: do nothing and succeed ----

TOVI_STATUS _ToviVz10xSetupTimesyncDefaults(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}
