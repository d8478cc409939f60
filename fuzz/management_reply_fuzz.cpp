// The management client's replies as the information tool's network getters
// read them: the input answers the requests of one getter (its first byte
// chooses it), through the real exchanges.
#include <cstdint>
#include <vector>

#include "fuzz/reply_sequence.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/sim_machine.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_network.h"
#include "telvis/plat_info.h"

namespace {

using Getter = uint32_t (*)(char*);

// The operation byte is taken modulo these 13 entries, so 14 picks the second, GetBrxIpv6Enable.
// Reordering or inserting entries changes which getter a stored input reaches.
constexpr Getter kGetters[] = {GetBrxLinkStatus,       GetBrxIpv6Enable,   GetBrxWirelessIpv6Enable, GetBrxIpv6Addr,
                               GetBrxWirelessIpv6Addr, GetBrxPrivacyLevel, GetBrxSystemUuid,         GetBrxMacAddress,
                               GetBrxWirelessMacAddr,  GetBrxIpv4Addr,     GetBrxWirelessIpv4Addr,   GetBrxConfigState,
                               GetBrxProvisioningMode};

// The management client of the bundled corporate machine.
void ShapeFirmware(sim::ManagementClient& brx) {
    sim::ManagementClient::State& state = brx.GetState();
    state.linkUp = 1;
    state.privacyLevel = 2;
    state.provisioningState = 2;
    state.provisioningMode = 2;
    for (uint8_t i = 0; i < state.uuid.size(); ++i) state.uuid[i] = i;
    state.interfaces[0].ipv4 = 0xC0A80001;
    state.interfaces[0].mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    state.interfaces[0].ipv6Addresses = {"fe80::1", "2001:db8::7"};
    state.interfaces[1].ipv4 = 0x0A000009;
    state.interfaces[1].mac = {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    state.interfaces[1].ipv6Addresses = {"fe80::2"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reply_sequence::QuietConsole();
    return 0;
}

// An empty input is still a full run: operation 0, a maximum length of 4096 and no replies, so the
// model answers every request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reply_sequence::Input input(data, size);
    sim::HostInterfaceDevice& device =
        reply_sequence::FreshDevice({plat_info_testing::ResetState, getfeature_testing::ResetState});
    auto brx = sim::InstallManagementClient(device, input.MaxLength());
    ShapeFirmware(*brx);
    // Has to follow the installation, as it does nothing when the device has no client of this
    // identifier. The wrapper it puts in front of the model keeps a reference to the local input,
    // so the getter must send its requests before this function returns. The state set above can
    // show only in replies the model gives after the input's own run out.
    reply_sequence::AnswerFromInput(device, sim::ManagementClientId(), input);
    std::vector<char> value(4096);
    kGetters[input.Operation() % std::size(kGetters)](value.data());
    return 0;
}
