/*
 * Gives module 3's statistics, LED, thermal, firmware, FIFO and descriptor-cache operations bodies
 * that touch neither the adapter nor the caller's buffers. Those that return a status answer with
 * the code ToviMakeCode builds from TOVI_ERR_NOT_IMPLEMENTED, whatever handle, offset or pointer
 * they are given. The two size queries have no status to return and answer zero instead. They keep
 * no state, so they can be called in any order.
 */
#include "tovi/adapters/module3/tanvo_i_stats.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS _ToviTanvoBlinkAdapterLed(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// The flag behind the pointer stays as the caller left it; it means something only after a
// successful status.
TOVI_STATUS _ToviTanvoCheckOverheating(TOVI_ADAPTER_HANDLE, BOOLEAN*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoClearAdapterStatistics(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoClearWakeUpStatus(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// The buffer is neither cleared nor checked against its size, so its former contents survive the
// call.
TOVI_STATUS _ToviTanvoGetAdapterStatistics(TOVI_ADAPTER_HANDLE, void*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetDescriptorCacheRange(TOVI_ADAPTER_HANDLE, TOVI_DESCRIPTOR_CACHE_TYPE, UINT32*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// Value-initialising a UINT32 gives 0, so a loop bounded by this size runs no iterations.
UINT32 _ToviTanvoGetDescriptorCacheSize(TOVI_ADAPTER_HANDLE) {
    return {};
}
TOVI_STATUS _ToviTanvoGetFifoRange(TOVI_ADAPTER_HANDLE, TOVI_FIFO_TYPE, UINT32*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// Answers 0 like the descriptor-cache size, while the matching range query reports its state
// through a status instead.
UINT32 _ToviTanvoGetFifoSize(TOVI_ADAPTER_HANDLE) {
    return {};
}
TOVI_STATUS _ToviTanvoGetFirmwareVersion(TOVI_ADAPTER_HANDLE, CHAR*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetUltData(TOVI_ADAPTER_HANDLE, TOVI_ULT_DATA*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetWakeUpStatus(TOVI_ADAPTER_HANDLE, TOVI_WAKEUP_STATUS*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReadPartNumber(TOVI_ADAPTER_HANDLE, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// The size behind the last pointer is not updated, so it cannot be used to learn how long a buffer
// is needed.
TOVI_STATUS _ToviTanvoReadPartNumberString(TOVI_ADAPTER_HANDLE, CHAR*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReadThermalData(TOVI_ADAPTER_HANDLE, TOVI_THERMAL_DATA*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetWakeUpFilters(TOVI_ADAPTER_HANDLE, TOVI_WAKEUP_FILTERS) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoToggleAdapterLed(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// Has the same answer as the general statistics entry, so choosing by controller makes no
// difference here; the paired VZ411 and VZ412 entries below behave alike too.
TOVI_STATUS _ToviTanvoVZ411GetAdapterStatistics(TOVI_ADAPTER_HANDLE, void*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411ReadFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411WriteFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ412GetUltData(TOVI_ADAPTER_HANDLE, TOVI_ULT_DATA*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ412ReadFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ412WriteFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviVZ403GetFirmwareStatus(TOVI_ADAPTER_HANDLE, TOVI_FIRMWARE_STATUS*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviVZ411ReadDescriptorCache32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviVZ412ReadDescriptorCache32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
