/*
 * Answers attestation queries by building a zero-filled reply from the head of the request and the
 * settable state, applying the injected fault last, and registers such a model with a device under
 * its fixed identifier.
 */
#include "simulator/host_interface/sim_attestation_client.h"

#include <algorithm>

#include "common/little_endian.h"

namespace sim {

// The dereference relies on the constant being well-formed identifier text; a mistyped constant
// would leave the optional empty.
ClientId AttestationClientId() {
    return *ClientIdFromText(kAttestationClientIdText);
}

ClientReply AttestationClient::Answer(std::span<const uint8_t> request) {
    requests_.emplace_back(request.begin(), request.end());
    if (fault_.noReply) return {};
    std::vector<uint8_t> reply(kReplyLength, 0);
    std::copy_n(request.begin(), std::min<size_t>(request.size(), kStatusOffset), reply.begin());
    // A request of the wrong length yields 0, which matches neither query and so falls into the
    // unknown-request branch.
    const uint32_t query = request.size() == kRequestLength ? le::Read32Or(request, kQueryOffset) : 0;
    if (query == kReKeyQuery || query == kGroupIdQuery) {
        le::Write32(reply, kStatusOffset, state_.status);
        le::Write32(reply, kSecondStatusOffset, state_.secondStatus);
        if (query == kReKeyQuery) le::Write32(reply, kReKeyFlagsOffset, state_.reKeyFlags);
        if (query == kGroupIdQuery) le::Write32(reply, kGroupIdOffset, state_.groupId);
    } else {
        le::Write32(reply, kStatusOffset, kStatusUnknownRequest);
    }
    // Resizing the finished reply keeps its leading words intact: a length of 20 drops everything
    // from the second status on, and 48 adds eight zero bytes.
    if (fault_.length) reply.resize(*fault_.length, 0);
    return {.message = std::move(reply), .delayMs = fault_.delayMs};
}

std::shared_ptr<AttestationClient> InstallAttestationClient(HostInterfaceDevice& device, uint32_t maxMessageLength) {
    auto model = std::make_shared<AttestationClient>();
    device.AddClient({.id = AttestationClientId(), .maxMessageLength = maxMessageLength, .model = model});
    return model;
}

}  // namespace sim
