/*
 * Answers requests that start with a four-byte header whose first two bytes name a group and a
 * command. Answer records each request, then looks in turn for a fixed reply, a file operation, a
 * value held in info_ and finally the partition list. Replies carry the response flag in the
 * command byte and the result in byte 3, with any payload from byte 4 on. Injected faults are
 * applied last, to the finished reply, so they can spoil a correct answer in one chosen way.
 */
#include "simulator/host_interface/sim_kernel_client.h"

#include "common/little_endian.h"

namespace sim {

namespace {

constexpr size_t kHeaderLength = 4;
// The entries follow the header and a four-byte count.
constexpr size_t kEntriesOffset = 8;
// Answer fills the tag at 0 and the version at 8 to 15; the rest of an entry stays zero.
constexpr size_t kEntryLength = 48;

constexpr uint8_t kGroupGeneral = 0xFF;
constexpr uint8_t kCommandVukVersion = 0x02;
constexpr uint8_t kCommandSlot = 0x15;
constexpr uint8_t kGroupBuild = 0xF0;
constexpr uint8_t kCommandInternalBuild = 0x13;
constexpr uint8_t kGroupRules = 0x03;
constexpr uint8_t kCommandReadRule = 0x02;
constexpr uint8_t kGroupSelfTest = 0x07;
constexpr uint8_t kCommandSelfTest = 0x01;
constexpr uint8_t kGroupClink = 0x00;
constexpr uint8_t kCommandClink = 0x11;

constexpr size_t kVukReplyLength = 28;
// The rule number takes bytes 4 to 7 and the data length byte 8.
constexpr size_t kRuleDataOffset = 9;
constexpr size_t kSelfTestReplyLength = 16;

// The reply after `fault`, or nullopt for no reply.
std::optional<std::vector<uint8_t>> Faulted(std::vector<uint8_t> reply, const KernelReplyFault& fault) {
    if (fault.noReply) return std::nullopt;
    if (reply.size() < kHeaderLength && fault.result) reply.resize(kHeaderLength, 0);
    if (fault.result) reply[3] = *fault.result;
    if (fault.count) {
        if (reply.size() < 8) reply.resize(8, 0);
        le::Write32(reply, 4, *fault.count);
    }
    if (fault.length) reply.resize(*fault.length, 0);
    if (fault.edit) fault.edit(reply);
    return reply;
}

}  // namespace

ClientId KernelClientId() {
    // Dereferenced unchecked, so the constant must be a well-formed id text.
    return *ClientIdFromText(kKernelClientIdText);
}

void KernelClient::SetFixedReply(uint8_t group, uint8_t command, std::vector<uint8_t> reply) {
    // The response bit is masked off, as Answer does before its lookup, so 0x82 and 0x02 name the
    // same request. A second call replaces the first.
    fixed_[{group, static_cast<uint8_t>(command & 0x7F)}] = std::move(reply);
}

void KernelClient::InjectFault(uint8_t group, uint8_t command, KernelReplyFault fault) {
    requestFaults_[{group, static_cast<uint8_t>(command & 0x7F)}] = std::move(fault);
}

// Returns nullopt for requests it does not know and for values that are not set, which Answer
// turns into an unknown-request result. A missing rule or slot is answered with the not-found
// result instead.
std::optional<std::vector<uint8_t>> KernelClient::InfoReply(uint8_t group, uint8_t command,
                                                            std::span<const uint8_t> request) const {
    std::vector<uint8_t> reply = {group, static_cast<uint8_t>(command | kResponseFlag), 0, 0};
    const auto notFound = [&reply] {
        reply[3] = kResultNotFound;
        return reply;
    };
    if (group == kGroupGeneral && command == kCommandVukVersion && info_.vukWords) {
        reply.resize(kVukReplyLength, 0);
        for (size_t i = 0; i < 4; ++i) le::Write16(reply, 20 + 2 * i, (*info_.vukWords)[i]);
        return reply;
    }
    if (group == kGroupBuild && command == kCommandInternalBuild && info_.internalBuild) {
        reply.resize(8, 0);
        le::Write32(reply, 4, *info_.internalBuild);
        return reply;
    }
    if (group == kGroupRules && command == kCommandReadRule) {
        const uint32_t rule = le::Read32Or(request, 4);
        const auto found = info_.rules.find(rule);
        if (found == info_.rules.end()) return notFound();
        reply.resize(kRuleDataOffset, 0);
        le::Write32(reply, 4, rule);
        reply[8] = static_cast<uint8_t>(found->second.size());
        reply.insert(reply.end(), found->second.begin(), found->second.end());
        return reply;
    }
    if (group == kGroupGeneral && command == kCommandSlot) {
        // A request without a fifth byte asks for slot 0.
        const uint8_t slot = request.size() > 4 ? request[4] : 0;
        // A result set for the slot wins over its value, and the reply is then the bare header.
        if (const auto result = info_.slotResults.find(slot); result != info_.slotResults.end()) {
            reply[3] = result->second;
            return reply;
        }
        const auto found = info_.slots.find(slot);
        if (found == info_.slots.end()) return notFound();
        reply.resize(8, 0);
        le::Write32(reply, 4, found->second);
        return reply;
    }
    if (group == kGroupSelfTest && command == kCommandSelfTest && info_.selfTest) {
        reply.resize(kSelfTestReplyLength, 0);
        le::Write32(reply, 8, info_.selfTest->first);
        le::Write32(reply, 12, info_.selfTest->second);
        return reply;
    }
    if (group == kGroupClink && command == kCommandClink && info_.clink) {
        reply.resize(8, 0);
        le::Write32(reply, 4, *info_.clink);
        return reply;
    }
    return std::nullopt;
}

ClientReply KernelClient::Answer(std::span<const uint8_t> request) {
    // Recorded before the length check, so requests too short to be answered are kept as well.
    requests_.emplace_back(request.begin(), request.end());
    if (request.size() < kHeaderLength) return {};
    const uint8_t group = request[0];
    const uint8_t command = request[1] & 0x7F;
    const auto requestFault = requestFaults_.find({group, command});
    // Wraps a finished reply in the fault injected for this request, if there is one, along with
    // its delay.
    const auto answer = [&](std::vector<uint8_t> reply) -> ClientReply {
        if (requestFault == requestFaults_.end()) return {.message = std::move(reply)};
        return {.message = Faulted(std::move(reply), requestFault->second), .delayMs = requestFault->second.delayMs};
    };
    // Fixed replies come before everything else, the partition list included. The stored bytes are
    // copied, so they serve again next time.
    if (auto fixed = fixed_.find({group, command}); fixed != fixed_.end()) return answer(fixed->second);
    std::vector<uint8_t> reply = {group, static_cast<uint8_t>(command | kResponseFlag), 0, kResultUnknownRequest};
    if (group == kKernelFileGroup) {
        switch (command) {
            case kKernelFileRead: {
                auto fileReply = KernelFileReadReply(info_.files, info_.fileBehaviour, request);
                // When the file read gives no reply, the request's fault and delay are not applied
                // either.
                return fileReply ? answer(std::move(*fileReply)) : ClientReply{};
            }
            case kKernelFileAttributes:
                return answer(KernelFileAttributesReply(info_.files, info_.fileBehaviour, request));
            case kKernelFileWrite:
                return answer(writes_.Write(info_.fileBehaviour, request));
            case kKernelFileCommit:
                return answer(writes_.Commit(info_.files, info_.fileBehaviour, info_.commit));
            default:
                break;
        }
    }
    if (group != kGroupPartition || command != kCommandPartitionVersion) {
        // The default reply is moved from only if InfoReply gave nothing, and both ways return
        // here, so the code below still has it whole.
        return answer(InfoReply(group, command, request).value_or(std::move(reply)));
    }

    reply[3] = 0;
    // With two partitions this is 8 + 2 * 48 = 104 bytes; with none, the header and a count of 0.
    reply.resize(kEntriesOffset + partitions_.size() * kEntryLength, 0);
    le::Write32(reply, 4, static_cast<uint32_t>(partitions_.size()));
    for (size_t i = 0; i < partitions_.size(); ++i) {
        const size_t at = kEntriesOffset + i * kEntryLength;
        le::Write32(reply, at, partitions_[i].tag);
        le::Write16(reply, at + 8, partitions_[i].version.major);
        le::Write16(reply, at + 10, partitions_[i].version.minor);
        le::Write16(reply, at + 12, partitions_[i].version.hotfix);
        le::Write16(reply, at + 14, partitions_[i].version.build);
    }
    // The partition list takes its fault from fault_, not from the faults kept by request.
    if (!fault_) return {.message = std::move(reply)};
    return {.message = Faulted(std::move(reply), *fault_), .delayMs = fault_->delayMs};
}

std::shared_ptr<KernelClient> InstallKernelClient(HostInterfaceDevice& device, uint32_t maxMessageLength) {
    auto model = std::make_shared<KernelClient>();
    // The device and the caller share the model, so state set through the returned pointer shows
    // in later answers.
    device.AddClient({.id = KernelClientId(), .maxMessageLength = maxMessageLength, .model = model});
    return model;
}

}  // namespace sim
