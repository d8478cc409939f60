#include "simulator/host_interface/sim_kernel_files.h"

#include <algorithm>

#include "common/little_endian.h"

namespace sim {

namespace {

constexpr uint8_t kResponseFlag = 0x80;
constexpr uint8_t kResultNotFound = 2;
constexpr size_t kNameOffset = 4;
constexpr size_t kNameLength = 64;
constexpr size_t kOffsetField = 68;
constexpr size_t kSizeField = 72;
constexpr size_t kFlagsField = 76;
constexpr size_t kLengthField = 4;
constexpr size_t kDataOffset = 8;
constexpr size_t kRuleHeaderLength = 8;
constexpr size_t kRuleLengthByte = 7;

// The header and a data length of 0: how a failed read is answered.
std::vector<uint8_t> FailedRead(std::vector<uint8_t> header, uint8_t result) {
    header[3] = result;
    header.resize(kDataOffset, 0);
    return header;
}

}  // namespace

std::string KernelFileName(std::span<const uint8_t> request) {
    std::string name;
    for (size_t i = kNameOffset; i < std::min(request.size(), kNameOffset + kNameLength); ++i) {
        if (request[i] == 0) break;
        name.push_back(static_cast<char>(request[i]));
    }
    return name;
}

std::optional<std::vector<uint8_t>> KernelFileReadReply(const KernelFiles& files,
                                                        const KernelFileBehaviours& behaviours,
                                                        std::span<const uint8_t> request) {
    std::vector<uint8_t> reply = {kKernelFileGroup, kKernelFileRead | kResponseFlag, 0, 0};
    const std::string name = KernelFileName(request);
    const auto found = files.find(name);
    const auto behaviourFound = behaviours.find(name);
    if (found == files.end() && behaviourFound == behaviours.end()) {
        reply[3] = kResultNotFound;
        return reply;
    }
    const KernelFileBehaviour behaviour =
        behaviourFound == behaviours.end() ? KernelFileBehaviour{} : behaviourFound->second;
    if (behaviour.noReply) return std::nullopt;

    const uint8_t flags = request.size() > kFlagsField ? request[kFlagsField] : 0;
    if (behaviour.result != 0) {
        reply = FailedRead(std::move(reply), behaviour.result);
    } else if (behaviour.hashed && (flags & kKernelFileHashedFlag) == 0) {
        reply = FailedRead(std::move(reply), kKernelResultHashOnly);
    } else {
        const std::span<const uint8_t> contents =
            found == files.end() ? std::span<const uint8_t>{} : std::span<const uint8_t>(found->second);
        const size_t offset = std::min<size_t>(le::Read32Or(request, kOffsetField), contents.size());
        const size_t length = std::min<size_t>(le::Read32Or(request, kSizeField), contents.size() - offset);
        le::Append32(reply, static_cast<uint32_t>(length));
        const auto data = contents.subspan(offset, length);
        reply.insert(reply.end(), data.begin(), data.end());
    }
    if (behaviour.claimedLength) le::Write32(reply, kLengthField, *behaviour.claimedLength);
    if (behaviour.replyLength) reply.resize(*behaviour.replyLength, 0);
    return reply;
}

void PutRuleRecord(std::vector<uint8_t>& file, uint32_t rule, uint32_t offset, std::span<const uint8_t> value,
                   std::optional<uint8_t> lengthByte) {
    const size_t end = size_t{offset} + kRuleHeaderLength + value.size();
    if (file.size() < end) file.resize(end, 0);
    const auto record = std::span<uint8_t>(file).subspan(offset, kRuleHeaderLength + value.size());
    std::fill_n(record.begin(), kRuleHeaderLength, uint8_t{0});
    le::Write32(record, 0, rule);
    record[kRuleLengthByte] = lengthByte.value_or(static_cast<uint8_t>(value.size()));
    std::copy(value.begin(), value.end(), record.begin() + kRuleHeaderLength);
}

}  // namespace sim
