// Generic offload helpers: the current security association, the packet
// context copy and the offload defaults the modules store.
#include "tovi/src/devicegen_i_offload.h"

#include <algorithm>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/heap_array.h"

namespace {

// Reads and stores the offload state kept in the adapter structure, and builds the parameter
// blocks for the default set-up. The getters and the index setter work on the structure directly,
// apart from the used count, which comes from a module function. The two set-up functions fill a
// local block and pass it to the public setter. Handle checks differ from function to function, so
// a caller has to know which ones rely on it for a valid handle.
constexpr UINT32 kIpSecTestAddressLastWord = 0xFFFFFFFF;

}  // namespace

UINT32 _ToviGetUsedIpSecSaCount(TOVI_ADAPTER_HANDLE Handle) {
    if (!_ToviIsHandleValid(Handle)) return 0;
    const auto slot = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->NdiFunctions.ToviFuncGetUsedSaCount;
    return slot == nullptr ? 0 : slot(Handle);
}

UINT8 _ToviGetCurrentIpSecSa(TOVI_ADAPTER_HANDLE Handle, TOVI_IPSEC_SA_INFO* Sa) {
    // Unchecked by contract; null is the one handle that cannot be read.
    if (Handle == nullptr) {
        if (Sa != nullptr) *Sa = TOVI_IPSEC_SA_INFO{};
        return 0;
    }
    const TOVI_IPSEC_INFO& ipsec = static_cast<const TOVI_ADAPTER_STRUCTURE*>(Handle)->IpSecInfo;
    const UINT8 current = ipsec.CurrentSa;
    if (Sa == nullptr) return current;
    // CurrentSa is stored without a range check, so it is compared with the count before it
    // indexes the array. With a count of 16, a stored 16 yields a zeroed entry, yet the answer is
    // still 16.
    const bool present = ipsec.SaInfo != nullptr && current < ToviGetIpSecMaxSecurityAssociations(Handle);
    *Sa = present ? ipsec.SaInfo[current] : TOVI_IPSEC_SA_INFO{};
    return current;
}

TOVI_STATUS _ToviSetCurrentIpSecSa(TOVI_ADAPTER_HANDLE Handle, UINT8 Index) {
    static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->IpSecInfo.CurrentSa = Index;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviGetPacketContextInfo(TOVI_ADAPTER_HANDLE Handle, TOVI_PACKET_CONTEXT_INFO* Context) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    if (Context == nullptr) return TOVI_INVALID_PARAMETER;
    *Context = static_cast<const TOVI_ADAPTER_STRUCTURE*>(Handle)->PacketContextInfo;
    return TOVI_SUCCESS;
}

void _ToviSetupTsoDefaults(TOVI_ADAPTER_HANDLE Handle) {
    // Members not named here are value-initialized, so the setter sees no indeterminate fields.
    TOVI_TSO_INFO tso{.Mss = TOVI_TSO_DEFAULT_MSS};
    ToviSetTsoParams(Handle, &tso);
}

TOVI_STATUS _ToviSetupIpSecDefaults(TOVI_ADAPTER_HANDLE Handle) {
    const UINT32 count = ToviGetIpSecMaxSecurityAssociations(Handle);
    // Without associations there is no association 0 to install.
    if (count == 0) return TOVI_SUCCESS;
    // The array has room for count entries, but only entry 0 is filled, which matches NoOfSaToInit
    // = 1 below.
    auto associations = tovi_heap::AllocateArray<TOVI_IPSEC_SA_INFO>(count);
    if (associations == nullptr) return TOVI_SUCCESS;

    TOVI_IPSEC_SA_INFO& first = associations[0];
    std::copy(TOVI_IPSEC_TEST_KEY_WORDS.begin(), TOVI_IPSEC_TEST_KEY_WORDS.end(), first.Key);
    first.Salt = TOVI_IPSEC_TEST_SALT;
    first.IpAddress[3] = kIpSecTestAddressLastWord;
    first.SpiValue = TOVI_IPSEC_TEST_SPI;

    // SaInfo borrows the work array, which is released when this function returns; the pointer is
    // good for the duration of the call below.
    TOVI_IPSEC_INFO parameters{.SaInfo = associations.get(),
                               .NoOfSaToInit = 1,
                               .CurrentSa = 0,
                               .EnableTxIpSec = TRUE,
                               .EnableRxIpSec = TRUE,
                               .DeleteAll = FALSE,
                               .DescriptorOnly = FALSE};
    return ToviSetIpSecParams(Handle, &parameters);
}
