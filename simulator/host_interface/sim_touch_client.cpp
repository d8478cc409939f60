/*
 * Echoes the first four request bytes and, for an exact touch information request, appends the
 * record that the caller can edit. Answer logs first, then applies silence, builds the reply and
 * lets a length fault cut or pad it.
 */
#include "simulator/host_interface/sim_touch_client.h"

#include <algorithm>

namespace sim {

namespace {

bool IsTouchInfoRequest(std::span<const uint8_t> request) {
    constexpr std::array<uint8_t, TouchClient::kRequestLength> kExpected = {TouchClient::kTouchInfoCommand, 0, 0, 0};
    return std::ranges::equal(request, kExpected);
}

}  // namespace

ClientId TouchClientId() {
    return *ClientIdFromText(kTouchClientIdText);
}

ClientReply TouchClient::Answer(std::span<const uint8_t> request) {
    requests_.emplace_back(request.begin(), request.end());
    if (fault_.noReply) return {};
    // A request under four bytes is echoed as far as it goes and zero-filled to four: {1, 0} gives
    // {1, 0, 0, 0} with no record.
    std::vector<uint8_t> reply(request.begin(), request.begin() + std::min(request.size(), kHeaderLength));
    reply.resize(kHeaderLength, 0);
    if (IsTouchInfoRequest(request)) reply.insert(reply.end(), record_.begin(), record_.end());
    if (fault_.length) reply.resize(*fault_.length, 0);
    return {.message = std::move(reply), .delayMs = fault_.delayMs};
}

std::shared_ptr<TouchClient> InstallTouchClient(HostInterfaceDevice& device, uint32_t maxMessageLength) {
    auto model = std::make_shared<TouchClient>();
    device.AddClient({.id = TouchClientId(), .maxMessageLength = maxMessageLength, .model = model});
    return model;
}

}  // namespace sim
