// The NFC client's reply to the information tool's version request, from
// the input (reply_sequence.h; the operation is not read).
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/client_reply_fuzz.h"
#include "fuzz/reply_sequence.h"
#include "simulator/host_interface/sim_nfc_client.h"
#include "telvis/getfeature.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reply_sequence::QuietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reply_sequence::Input input(data, size);
    client_reply_fuzz::Answer(input, sim::NfcClientId(),
                              [](sim::HostInterfaceDevice& device) { sim::InstallNfcClient(device); });
    std::array<char, TELVIS_VALUE_SIZE> value{};
    GetNfcFwVer(value.data());
    return 0;
}
