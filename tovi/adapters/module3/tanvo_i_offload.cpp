#include "tovi/adapters/module3/tanvo_i_offload.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, what an adapter's initialisation, start, stop, reset or release calls does
// nothing and succeeds.
void _ToviTanvoInitOffloadDefaults(TOVI_ADAPTER_STRUCTURE*) {}
TOVI_STATUS _ToviTanvoInitializeOffloadCapabilities(TOVI_ADAPTER_HANDLE) {
    return TOVI_SUCCESS;
}

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS _ToviTanvoCheckValidTimeStamp(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
UINT32 _ToviTanvoGetIpSecMaxSaCount(TOVI_ADAPTER_HANDLE) {
    return {};
}
UINT32 _ToviTanvoGetUsedSaCount(TOVI_ADAPTER_HANDLE) {
    return {};
}
BOOLEAN _ToviTanvoIsRscCapable(TOVI_ADAPTER_HANDLE) {
    return {};
}
TOVI_STATUS _ToviTanvoTimesyncAdjustForClockRateError(TOVI_ADAPTER_HANDLE, UINT64, INT64) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTimesyncClearRxPacketTimestamp(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTimesyncClearTxPacketTimestamp(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTimesyncGetRxPacketTimestamp(TOVI_ADAPTER_HANDLE, UINT64*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTimesyncGetRxTimestampSequenceId(TOVI_ADAPTER_HANDLE, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTimesyncGetSystemTime(TOVI_ADAPTER_HANDLE, UINT64*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTimesyncGetTxPacketTimestamp(TOVI_ADAPTER_HANDLE, UINT64*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoTimesyncWriteTimeAdjustment(TOVI_ADAPTER_HANDLE, INT64) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
