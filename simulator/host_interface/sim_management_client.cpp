/*
 * Answers queries about link, provisioning, interfaces and identity from a settable state, in two
 * stages. Answer logs the request, drops one too short for a header and has Reply build the normal
 * message for the command; a fault filed under that command may then drop or alter it. Reply is
 * const, so a fault has no state change to undo. The length check in Answer is what lets Header
 * copy from the request without a check of its own.
 */
#include "simulator/host_interface/sim_management_client.h"

#include <algorithm>

namespace sim {

namespace {

constexpr size_t kHeaderLength = 12;
constexpr size_t kStatusOffset = 12;
constexpr size_t kLinkReplyLength = 41;
constexpr size_t kWordReplyLength = 20;
constexpr size_t kInterfaceReplyLength = 36;
constexpr size_t kIpv6CountOffset = 154;
constexpr size_t kIpv6FirstAddress = 158;
constexpr size_t kIpv6Stride = 54;
constexpr size_t kIpv6TextLength = 46;
// Room for one address slot: 158 + 54 = 212, so the reply has this size even with an empty list.
constexpr size_t kIpv6MinimumLength = 212;
constexpr size_t kUuidReplyLength = 32;

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
// Bytes past the end read as 0, so a bare 12-byte settings request selects interface 0.
uint32_t Get32(std::span<const uint8_t> bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (offset + i < bytes.size()) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

// The request's first 8 header bytes, the body length and the status.
std::vector<uint8_t> Header(std::span<const uint8_t> request, size_t length, uint32_t status) {
    // The floor of 16 bytes guarantees room for the status word. The body length is taken from the
    // final size: a 41-byte reply states 41 - 12 = 29.
    std::vector<uint8_t> reply(std::max(length, kHeaderLength + 4), 0);
    std::copy_n(request.begin(), 8, reply.begin());
    Put32(reply, 8, static_cast<uint32_t>(reply.size() - kHeaderLength));
    Put32(reply, kStatusOffset, status);
    return reply;
}

}  // namespace

ClientId ManagementClientId() {
    return *ClientIdFromText(kManagementClientIdText);
}

size_t ManagementClient::CountOf(uint32_t command) const {
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [command](const auto& request) {
        // A request too short for a header is logged but not counted, since Get32 would fill its
        // missing command bytes with 0. Requests that a fault left unanswered do count.
        return request.size() >= kHeaderLength && Get32(request, 4) == command;
    }));
}

std::vector<uint8_t> ManagementClient::Reply(uint32_t command, std::span<const uint8_t> request) const {
    switch (command) {
        case kGetLinkStatus: {
            std::vector<uint8_t> reply = Header(request, kLinkReplyLength, 0);
            Put32(reply, 36, state_.linkUp);
            return reply;
        }
        case kGetProvisioningState:
        case kGetProvisioningMode:
        case kGetPrivacyLevel: {
            std::vector<uint8_t> reply = Header(request, kWordReplyLength, 0);
            Put32(reply, 16,
                  command == kGetProvisioningState  ? state_.provisioningState
                  : command == kGetProvisioningMode ? state_.provisioningMode
                                                    : state_.privacyLevel);
            return reply;
        }
        case kGetInterfaceSettings: {
            const uint32_t which = Get32(request, kHeaderLength);
            if (which >= state_.interfaces.size()) return Header(request, kInterfaceReplyLength, kStatusUnknownRequest);
            const Interface& interface = state_.interfaces[which];
            std::vector<uint8_t> reply = Header(request, kInterfaceReplyLength, interface.status);
            // With an error status the address and MAC bytes stay 0. The MAC takes bytes 30 to 35
            // and so ends the 36-byte reply exactly.
            if (interface.status == 0) {
                Put32(reply, 20, interface.ipv4);
                std::copy(interface.mac.begin(), interface.mac.end(), reply.begin() + 30);
            }
            return reply;
        }
        case kGetIpv6Settings: {
            const uint32_t which = Get32(request, kHeaderLength);
            if (which >= state_.interfaces.size()) return Header(request, kIpv6MinimumLength, kStatusUnknownRequest);
            const Interface& interface = state_.interfaces[which];
            const size_t count = interface.ipv6Addresses.size();
            // Two addresses need 158 + 2 * 54 = 266 bytes. The size follows the real list, not
            // ipv6Count, so a claimed count of 5 with two addresses still gives 266.
            std::vector<uint8_t> reply = Header(
                request, std::max(kIpv6MinimumLength, kIpv6FirstAddress + count * kIpv6Stride), interface.ipv6Status);
            Put32(reply, kIpv6CountOffset, interface.ipv6Count.value_or(static_cast<uint32_t>(count)));
            for (size_t i = 0; i < count; ++i) {
                const std::string& text = interface.ipv6Addresses[i];
                // At most 46 of a slot's 54 bytes are written; a shorter text is followed by the
                // zeros Header put there.
                std::copy_n(text.begin(), std::min(text.size(), kIpv6TextLength),
                            reply.begin() + static_cast<ptrdiff_t>(kIpv6FirstAddress + i * kIpv6Stride));
            }
            return reply;
        }
        case kGetSystemUuid: {
            std::vector<uint8_t> reply = Header(request, kUuidReplyLength, 0);
            std::copy(state_.uuid.begin(), state_.uuid.end(), reply.begin() + 16);
            return reply;
        }
        default:
            return Header(request, kHeaderLength + 4, kStatusUnknownRequest);
    }
}

ClientReply ManagementClient::Answer(std::span<const uint8_t> request) {
    requests_.emplace_back(request.begin(), request.end());
    if (request.size() < kHeaderLength) return {};
    const uint32_t command = Get32(request, 4);
    std::vector<uint8_t> reply = Reply(command, request);
    if (auto found = faults_.find(command); found != faults_.end()) {
        const ManagementReplyFault& fault = found->second;
        if (fault.noReply) return {};
        // The status is written while the reply still has its 16 bytes or more; cutting first
        // could leave no room for it. The resize leaves the body length at 8 as built, so the two
        // can disagree, and edit works on the resized bytes.
        if (fault.status) Put32(reply, kStatusOffset, *fault.status);
        if (fault.length) reply.resize(*fault.length, 0);
        if (fault.edit) fault.edit(reply);
    }
    return {.message = std::move(reply)};
}

std::shared_ptr<ManagementClient> InstallManagementClient(HostInterfaceDevice& device, uint32_t maxMessageLength) {
    auto model = std::make_shared<ManagementClient>();
    device.AddClient({.id = ManagementClientId(), .maxMessageLength = maxMessageLength, .model = model});
    return model;
}

}  // namespace sim
