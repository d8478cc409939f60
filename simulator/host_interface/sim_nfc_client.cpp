/*
 * Answers a version request with the state's status and version bytes, and other input with an
 * error status in a reply of the same size. Answer logs the request before the fault can silence
 * it, and a length fault is applied last, to either kind of reply.
 */
#include "simulator/host_interface/sim_nfc_client.h"

#include <algorithm>

#include "common/little_endian.h"

namespace sim {

namespace {

bool IsVersionRequest(std::span<const uint8_t> request) {
    // The size check must come first: std::equal below takes its count from the request and would
    // read past expected for a longer one.
    if (request.size() != NfcClient::kRequestLength) return false;
    std::array<uint8_t, NfcClient::kRequestLength> expected{};
    le::Write16(expected, 8, 1);
    expected[10] = 1;
    return std::equal(request.begin(), request.end(), expected.begin());
}

}  // namespace

ClientId NfcClientId() {
    return *ClientIdFromText(kNfcClientIdText);
}

ClientReply NfcClient::Answer(std::span<const uint8_t> request) {
    requests_.emplace_back(request.begin(), request.end());
    if (fault_.noReply) return {};
    std::vector<uint8_t> reply(kReplyLength, 0);
    if (IsVersionRequest(request)) {
        reply[kStatusOffset] = state_.status;
        std::copy(state_.version.begin(), state_.version.end(), reply.begin() + kVersionOffset);
    } else {
        reply[kStatusOffset] = kStatusUnknownRequest;
    }
    if (fault_.length) reply.resize(*fault_.length, 0);
    return {.message = std::move(reply)};
}

std::shared_ptr<NfcClient> InstallNfcClient(HostInterfaceDevice& device, uint32_t maxMessageLength) {
    auto model = std::make_shared<NfcClient>();
    device.AddClient({.id = NfcClientId(), .maxMessageLength = maxMessageLength, .model = model});
    return model;
}

}  // namespace sim
