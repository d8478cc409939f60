/*
 * Answers each VZ411 revision-0 data-path call with the TOVI_ERR_NOT_IMPLEMENTED code that
 * ToviMakeCode builds. The parameters are unnamed and untouched: no handle is looked at, no
 * hardware is reached and no output is written. The functions share no state, so they can be
 * called in any order.
 */
#include "tovi/adapters/module3/tanvo_txrx_VZ411_rev0.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS _ToviTanvoVZ411Rev0GetReceiveResourceCountOnQueue(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411Rev0GetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411Rev0LoadPackets(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// The data, length, flags and descriptor keep whatever the caller put there, so the status has to
// be checked before they are read.
TOVI_STATUS _ToviTanvoVZ411Rev0ReceiveDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32*, UINT32*,
                                                               void*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411Rev0SetHwMacAddressPacketClassification(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411Rev0TransmitDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*,
                                                                void*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// Returns at once: the timeout is not waited out.
TOVI_STATUS _ToviTanvoVZ411Rev0TransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32,
                                                             UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411Rev0TransmitPackets(TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
