#include "tovi/adapters/module3/tanvo_bypass.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, what an adapter's initialisation, start, stop, reset or release calls does
// nothing and succeeds.
void _ToviTanvoIcspDetectRegister(TOVI_ADAPTER_STRUCTURE*) {}

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS _ToviTanvoClearBypassLog(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoEnableBypassWatchdogTimer(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetBypassMode(TOVI_ADAPTER_HANDLE, TOVI_BYPASS_EVENT, TOVI_BYPASS_MODE*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetBypassWatchdogSettings(TOVI_ADAPTER_HANDLE, BOOLEAN*, TOVI_BYPASS_WD_TIMEOUT*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetBypassMode(TOVI_ADAPTER_HANDLE, TOVI_BYPASS_EVENT, TOVI_BYPASS_MODE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetBypassWatchdogTimer(TOVI_ADAPTER_HANDLE, TOVI_BYPASS_WD_TIMEOUT) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
