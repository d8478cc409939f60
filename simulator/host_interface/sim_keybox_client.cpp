/*
 * Models the firmware's side of keybox provisioning and the query for it. Answer logs each
 * request, judges it with WellFormed, lets the settable state override the verdict, stores an
 * accepted keybox and builds the reply header from the state. The injected fault acts at both
 * ends: silence returns before the keybox state changes, while a length or delay touches only the
 * finished reply.
 */
#include "simulator/host_interface/sim_keybox_client.h"

#include "common/little_endian.h"

namespace sim {

namespace {

constexpr size_t kVersionOffset = 0;
constexpr size_t kCommandOffset = 4;
constexpr size_t kStatusOffset = 8;
constexpr size_t kLengthOffset = 12;

// The data length a well-formed request of `command` carries.
std::optional<uint32_t> DataLength(uint32_t command) {
    if (command == KeyboxClient::kCommandProvision) return KeyboxClient::kKeyboxLength;
    if (command == KeyboxClient::kCommandQuery) return 0;
    return std::nullopt;
}

// Ties the size to the command: a provisioning request must be exactly 16 + 144 = 160 bytes and a
// query 16, and the header's length field must agree.
bool WellFormed(std::span<const uint8_t> request, uint32_t command) {
    const std::optional<uint32_t> length = DataLength(command);
    return length && request.size() == KeyboxClient::kHeaderLength + *length &&
           le::Read32Or(request, kVersionOffset, 0) == KeyboxClient::kInterfaceVersion &&
           le::Read32Or(request, kStatusOffset, 1) == 0 && le::Read32Or(request, kLengthOffset, 0) == *length;
}

}  // namespace

ClientId KeyboxClientId() {
    return *ClientIdFromText(kKeyboxClientIdText);
}

ClientReply KeyboxClient::Answer(std::span<const uint8_t> request) {
    requests_.emplace_back(request.begin(), request.end());
    if (fault_.noReply) return {};
    const uint32_t command = le::Read32Or(request, kCommandOffset, 0);
    uint32_t status = kStatusBadRequest;
    if (WellFormed(request, command)) {
        status = command == kCommandQuery && !state_.provisioned ? kStatusNotProvisioned : 0;
    }
    // A forced status replaces the verdict before the keybox is stored, so a forced error on a
    // good provisioning request leaves the old keybox in place.
    status = state_.status.value_or(status);
    // WellFormed is asked again because a forced status of 0 can also cover a malformed request,
    // whose bytes must not become the keybox.
    if (status == 0 && command == kCommandProvision && WellFormed(request, command)) {
        state_.keybox.assign(request.begin() + kHeaderLength, request.end());
        state_.provisioned = true;
    }

    std::vector<uint8_t> reply(kHeaderLength, 0);
    le::Write32(reply, kVersionOffset, state_.version);
    le::Write32(reply, kCommandOffset, state_.command.value_or(command | kResponseFlag));
    le::Write32(reply, kStatusOffset, status);
    le::Write32(reply, kLengthOffset, state_.length);
    if (fault_.length) reply.resize(*fault_.length, 0);
    return {.message = std::move(reply), .delayMs = fault_.delayMs};
}

std::shared_ptr<KeyboxClient> InstallKeyboxClient(HostInterfaceDevice& device, uint32_t maxMessageLength) {
    auto model = std::make_shared<KeyboxClient>();
    device.AddClient({.id = KeyboxClientId(), .maxMessageLength = maxMessageLength, .model = model});
    return model;
}

}  // namespace sim
