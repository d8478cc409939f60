#include "tovi/adapters/module3/tanvo_i.h"

#include "tovi/src/tovicodes.h"

// No adapter is opened until the lifecycle exists.
TOVI_STATUS _ToviTanvoInitializeAdapter(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
