// The update client's replies as the information tool reads them: the input
// answers the requests of one operation (its first byte chooses it) of the
// start-up with its caches, the queries and the getters that send their own
// requests.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fuzz/reply_sequence.h"
#include "fuzz/update_reply_fuzz.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_network.h"
#include "telvis/plat_info.h"

namespace {

using Getter = uint32_t (*)(char*);

void RunGetters(std::initializer_list<Getter> getters) {
    std::vector<char> value(4096);
    for (Getter getter : getters) getter(value.data());
}

void RunOperation(uint8_t operation) {
    uint32_t installed = 0, expected = 0, state = 0;
    UINT8 info[FWU_INFO_LENGTH] = {};
    UINT8 platformType[FWU_PLATFORM_TYPE_REPLY_LENGTH] = {};
    switch (operation % 7) {
        case 0:
            // The start-up, then the rows that read its caches.
            InitializePlatInfo();
            RunGetters({GetVendorInfo, GetFwVersion, GetFwCap, GetBrxPresentEnablement, GetStdPresentEnablement,
                        GetSmbPresentEnablement, GetNfcPresentEnablement, GetBrxState, GetVelmor});
            break;
        case 1:
            GetFwuInfoMsg(info);
            RetrieveBiosBootState(&state);
            GetFwuPlatformTypeMsg(platformType);
            break;
        case 2:
            RunGetters({GetCryptographyFuseFeature, GetZelmLastReset, GetBiosBootState});
            break;
        case 3:
            RunGetters({GetLocalFwuState, GetFwuOemIdMsg});
            break;
        case 4:
            RunGetters({GetSecurityVersion, GetIfrRecovery});
            break;
        case 5:
            RunGetters({GetPhuvIdFeature});
            break;
        case 6:
            GetFwuIpuAttrbMsgWlanUcodeInfo(&installed, &expected);
            RunGetters({GetWlanUcodeMismatch, GetWlanUcodeFw, GetWlanUcodeFwName});
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reply_sequence::QuietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reply_sequence::Input input(data, size);
    update_reply_fuzz::InstallFirmware(
        reply_sequence::FreshDevice({plat_info_testing::ResetState, getfeature_testing::ResetState}), input);
    RunOperation(input.Operation());
    return 0;
}
