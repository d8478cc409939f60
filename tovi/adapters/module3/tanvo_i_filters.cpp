/*
 * Gives fixed answers to a set of module 3 adapter calls. None of the functions reads its
 * arguments, touches a register, keeps state or writes through an output pointer, so they may be
 * called in any order and with any handle. A caller learns the outcome from the return value
 * alone: enabling the double VLAN tag succeeds, the other status functions answer
 * TOVI_ERR_NOT_IMPLEMENTED, and the functions that return a plain value answer zero.
 */
#include "tovi/adapters/module3/tanvo_i_filters.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, what an adapter's initialisation, start, stop, reset or release calls does
// nothing and succeeds.
TOVI_STATUS _ToviTanvoEnableDoubleVlanTag(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    // TRUE and FALSE get the same answer, so success here says nothing about the tag setting in
    // the hardware.
    return TOVI_SUCCESS;
}

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
BOOLEAN _ToviTanvoCheckMacAdrForQueue(TOVI_ADAPTER_HANDLE, UINT8*, UINT32) {
    // The empty braces give a zero BOOLEAN, which a caller reads as "no match" for any address and
    // queue.
    return {};
}
TOVI_STATUS _ToviTanvoEnableEth2FilterRx(TOVI_ADAPTER_HANDLE, UINT8, UINT8, UINT16, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoEnableRxFcoeFiltering(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetCtsSiaHeaderInfo(TOVI_ADAPTER_HANDLE, TOVI_OFFLOAD_CAPABILITIES, UINT32*, UINT32*, UINT32*,
                                          UINT32*, UINT32*) {
    // The five output values stay as the caller left them, so they must not be used unless the
    // status is success.
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
UINT32 _ToviTanvoGetFilterCount(TOVI_ADAPTER_HANDLE, TOVI_HW_FILTER_TYPE) {
    return {};
}
UINT32 _ToviTanvoGetNumOfSupportedVfs(TOVI_ADAPTER_HANDLE) {
    return {};
}
UINT32 _ToviTanvoGetNumberOfRarEntries(TOVI_ADAPTER_HANDLE) {
    return {};
}
UINT32 _ToviTanvoGetQueueFromRDTable(TOVI_ADAPTER_HANDLE, UINT32) {
    // Zero comes back for every index, and a caller cannot tell it from a real entry that names
    // queue 0.
    return {};
}
TOVI_STATUS _ToviTanvoGetRssHwSpecs(TOVI_ADAPTER_HANDLE, UINT32*, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoRcvPhysicalFunctionMail(TOVI_ADAPTER_HANDLE, TOVI_VIRTUAL_MAIL_MSG*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoReadAdapterMacAddress(TOVI_ADAPTER_HANDLE, UINT8*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSendPhysicalFunctionMail(TOVI_ADAPTER_HANDLE, TOVI_VIRTUAL_MAIL_MSG*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetInterrupts(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetLegacyRxFcoeFiltering(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetMacAddress(TOVI_ADAPTER_HANDLE, UINT32, UINT8*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoSetupRss(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoStartInterruptThrottleTimer(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoUpdatePacketContextInfo(TOVI_ADAPTER_HANDLE, TOVI_PACKET_CONTEXT_INFO*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoUpdateSiaHeaderInfo(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ411SetHwDcbArbiterConfiguration(TOVI_ADAPTER_HANDLE, BOOLEAN, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoVZ412SetHwDcbArbiterConfiguration(TOVI_ADAPTER_HANDLE, BOOLEAN, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
