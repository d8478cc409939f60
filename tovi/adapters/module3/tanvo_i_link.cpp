/*
 * Gives module 3's link operations bodies that ignore their arguments, so no handle is checked, no
 * register is reached and no output pointer is written. The two entries that take the adapter
 * structure itself are quiet: one returns TOVI_SUCCESS, the other returns nothing. The
 * handle-taking operations that return a status answer with the code ToviMakeCode builds from
 * TOVI_ERR_NOT_IMPLEMENTED, and the remaining ones return a value-initialised result. They share
 * no state and need no order of calls.
 */
#include "tovi/adapters/module3/tanvo_i_link.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, what an adapter's initialisation, start, stop, reset or release calls does
// nothing and succeeds.
TOVI_STATUS _ToviTanvoSetLoopbackMode(TOVI_ADAPTER_STRUCTURE*, TOVI_LINK_SETTINGS*) {
    return TOVI_SUCCESS;
}
// LinkSettings keeps whatever the caller put there, so it must not be read afterwards as if
// defaults had been filled in.
void _ToviTanvoSetupDefaultLinkSettings(TOVI_ADAPTER_STRUCTURE*, TOVI_LINK_SETTINGS*) {}

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS _ToviTanvoGetFlowControlPauseTime(TOVI_ADAPTER_HANDLE, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetLinkCapabilities(TOVI_ADAPTER_HANDLE, TOVI_SPEED_DUPLEX*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_LINK_MODE _ToviTanvoGetLinkMode(TOVI_ADAPTER_HANDLE) {
    return {};
}
TOVI_STATUS _ToviTanvoGetLinkSettings(TOVI_ADAPTER_HANDLE, TOVI_LINK_SETTINGS*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetLinkState(TOVI_ADAPTER_HANDLE, TOVI_LINK_STATE*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_MEDIA_TYPE _ToviTanvoGetMediaType(TOVI_ADAPTER_HANDLE) {
    return {};
}
TOVI_SFP_TYPE _ToviTanvoGetSfpType(TOVI_ADAPTER_HANDLE) {
    return {};
}
// Neither the mode array nor the count is written, so the status has to be tested before the count
// is used.
TOVI_STATUS _ToviTanvoGetSupportedLinkMode(TOVI_ADAPTER_HANDLE, TOVI_LINK_MODE*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetSupportedPhysicalLayerType(TOVI_ADAPTER_HANDLE, TOVI_PHYSICAL_LAYER_TYPE*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// The empty BOOLEAN is zero, which a caller reads as "no change".
BOOLEAN _ToviTanvoHasLinkChanged(TOVI_ADAPTER_HANDLE) {
    return {};
}
TOVI_STATUS _ToviTanvoResetLink(TOVI_ADAPTER_HANDLE, TOVI_LINK_SETTINGS*, TOVI_LINK_STATE*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetFlowControlPauseTime(TOVI_ADAPTER_HANDLE, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetLineLoopback(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetLinkMode(TOVI_ADAPTER_HANDLE, TOVI_LINK_MODE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
