/*
 * Answers requests to the simulated kernel client and keeps a copy of each one, even those too
 * short to answer. A fixed reply set for the group and command wins; otherwise the
 * partition-version request is built from the partition list, and the rest are refused. The
 * injected fault then distorts only that built reply. Installing the client registers it with the
 * device and returns the shared model, through which a test changes partitions or faults between
 * requests.
 */
#include "simulator/sim_kernel_client.h"

#include <algorithm>

namespace sim {

namespace {

constexpr size_t kHeaderLength = 4;
constexpr size_t kEntriesOffset = 8;
constexpr size_t kEntryLength = 48;

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

ClientId KernelClientId() { return *ClientIdFromText(kKernelClientIdText); }

// The response bit is masked off here as in Answer, so 0x85 and 0x05 name the same entry. A second
// call replaces the first reply.
void KernelClient::SetFixedReply(uint8_t group, uint8_t command, std::vector<uint8_t> reply) {
    fixed_[{group, static_cast<uint8_t>(command & 0x7F)}] = std::move(reply);
}

ClientReply KernelClient::Answer(std::span<const uint8_t> request) {
    requests_.emplace_back(request.begin(), request.end());
    if (request.size() < kHeaderLength) return {};
    const uint8_t group = request[0];
    const uint8_t command = request[1] & 0x7F;
    if (auto fixed = fixed_.find({group, command}); fixed != fixed_.end()) {
        return {.message = fixed->second};
    }
    std::vector<uint8_t> reply = {group, static_cast<uint8_t>(command | kResponseFlag), 0, kResultUnknownRequest};
    if (group != kGroupPartition || command != kCommandPartitionVersion) return {.message = std::move(reply)};

    reply[3] = 0;
    // Growing with zeros leaves entry bytes that are not set below at zero. Two partitions make 8
    // + 2 * 48 = 104 bytes.
    reply.resize(kEntriesOffset + partitions_.size() * kEntryLength, 0);
    Put32(reply, 4, static_cast<uint32_t>(partitions_.size()));
    for (size_t i = 0; i < partitions_.size(); ++i) {
        const size_t at = kEntriesOffset + i * kEntryLength;
        Put32(reply, at, partitions_[i].tag);
        Put16(reply, at + 8, partitions_[i].version.major);
        Put16(reply, at + 10, partitions_[i].version.minor);
        Put16(reply, at + 12, partitions_[i].version.hotfix);
        Put16(reply, at + 14, partitions_[i].version.build);
    }
    uint64_t delayMs = 0;
    // The edit comes after the resize, so it sees the final length and has the last word.
    if (fault_) {
        if (fault_->noReply) return {};
        if (fault_->result) reply[3] = *fault_->result;
        if (fault_->count) Put32(reply, 4, *fault_->count);
        if (fault_->length) reply.resize(*fault_->length, 0);
        if (fault_->edit) fault_->edit(reply);
        delayMs = fault_->delayMs;
    }
    return {.message = std::move(reply), .delayMs = delayMs};
}

std::shared_ptr<KernelClient> InstallKernelClient(HostInterfaceDevice& device, uint32_t maxMessageLength) {
    auto model = std::make_shared<KernelClient>();
    device.AddClient({.id = KernelClientId(), .maxMessageLength = maxMessageLength, .model = model});
    return model;
}

}  // namespace sim
