// The kernel client's replies to every request the information tool sends
// it (versions, rule and slot reads, self-test and C-link states, fuse and
// configuration-variable reads).
//
// Input: the configuration variable's row, a byte count, then the replies
// (reply_sequence.h; the operation chooses the request).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "fuzz/client_reply_fuzz.h"
#include "fuzz/reply_sequence.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "telvis/getfeature.h"
#include "telvis/getfpf.h"
#include "telvis/nvar_support.h"
#include "telvis/plat_info.h"
#include "telvis/vrask_client.h"

namespace {

struct Arguments {
    const char* variable;  // a row's name
    UINT32 count;          // bytes asked for
};

using Request = std::function<void(const Arguments&)>;

template <auto getter>
Request Getter() {
    return [](const Arguments&) {
        std::array<char, TELVIS_VALUE_SIZE> value{};
        getter(value.data());
    };
}

template <auto reader, typename Out, size_t N>
Request FuseReader() {
    return [](const Arguments&) {
        std::array<Out, N> out{};
        reader(out.data());
    };
}

Request Variable(_NVAR_OUTPUT_KIND kind) {
    return [kind](const Arguments& arguments) {
        // Kind 1 writes to the variable file the caller opened; the reset closes it.
        if (kind == NvarWriteToFile) gVarFileHandle = std::tmpfile();
        _NVAR_VALUE_RECORD record{};
        RetrieveNvarValue(arguments.variable, &record, kind, true);
    };
}

const std::array<Request, 29> kRequests{
    [](const Arguments&) {
        std::array<char, TELVIS_VALUE_SIZE> text{};
        GetVukVersion(text.data());
    },
    [](const Arguments&) {
        UINT32 build = 0;
        GetIntVersion(&build);
    },
    Getter<GetBrxGlobalState>(),
    Getter<GetOemTagFeature>(),
    Getter<GetSlot1SysIndIDFeature>(),
    Getter<GetSlot2SysIndIDFeature>(),
    Getter<GetSlot3SysIndIDFeature>(),
    Getter<GetAutobistFeature>(),
    Getter<GetClinkAllowedStateFeature>(),
    [](const Arguments&) {
        std::array<UINT8, KZU_RULE_BUFFER_LENGTH> rule{};
        GetGlobalLockFromRule(rule.data());
    },
    [](const Arguments& arguments) {
        std::array<UINT8, VRASK_FPF_REPLY_CAPACITY> reply{};
        GetFpfVobiCommand("/fpf/SbPolicies", arguments.count, reply.data());
    },
    FuseReader<RetrieveFpfOemPublicKeyHash, UINT8, FPF_HASH_SIZE>(),
    FuseReader<RetrieveFpfSecureBootPolicy, UINT8, 2>(),
    FuseReader<RetrieveFpfXbn, UINT8, 1>(),
    FuseReader<RetrieveFpfXbnOvrEnforcement, UINT8, 1>(),
    FuseReader<RetrieveFpfAcmSvn, UINT8, 1>(),
    FuseReader<RetrieveFpfKmSvn, UINT8, 1>(),
    FuseReader<RetrieveFpfBsmmSvn, UINT8, 1>(),
    FuseReader<RetrieveFpfAntiHammering, UINT8, 1>(),
    FuseReader<RetrieveFpfEkRevokeState, UINT16, 1>(),
    FuseReader<RetrieveFpfHozKeyHash, UINT8, FPF_HASH_SIZE>(),
    FuseReader<RetrieveFpfEnf, UINT8, 1>(),
    FuseReader<RetrieveFpfClearDetection, UINT8, 1>(),
    Variable(NvarDisplay),
    Variable(NvarWriteToFile),
    Variable(NvarCompareData),
    Variable(NvarCompareString),
    Variable(NvarRetrieve),
    [](const Arguments& arguments) {
        std::array<UINT8, NVAR_DATA_MAX> raw{};
        RetrieveNvarValueSize(arguments.variable, raw.data(), arguments.count);
    },
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reply_sequence::QuietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    reply_sequence::Input input(data + 2, size - 2);
    client_reply_fuzz::Answer(input, sim::KernelClientId(),
                              [](sim::HostInterfaceDevice& device) { sim::InstallKernelClient(device); });
    // The variables, the terminator row left out; counts up to 510 pass the
    // largest a raw read takes (504).
    const Arguments arguments{gNvars[data[0] % (NVAR_TABLE_ROWS - 1)].Name, static_cast<UINT32>(data[1]) * 2};
    kRequests[input.Operation() % kRequests.size()](arguments);
    // What the next input must not see: the variable file.
    nvar_support_testing::ResetState();
    return 0;
}
