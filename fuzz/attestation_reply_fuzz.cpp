// The attestation client's replies to the information tool's two queries
// (re-key needed, group identifier), from the input (reply_sequence.h; the
// operation chooses the query).
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/client_reply_fuzz.h"
#include "fuzz/reply_sequence.h"
#include "simulator/host_interface/sim_attestation_client.h"
#include "telvis/getfeature.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reply_sequence::QuietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reply_sequence::Input input(data, size);
    client_reply_fuzz::Answer(input, sim::AttestationClientId(),
                              [](sim::HostInterfaceDevice& device) { sim::InstallAttestationClient(device); });
    std::array<char, TELVIS_VALUE_SIZE> value{};
    if (input.Operation() % 2 == 0) {
        GetReKeyNeeded(value.data());
    } else {
        GetQattestGid(value.data());
    }
    return 0;
}
