/*
 * Answers file read, attribute, write and commit requests from a map of contents and a map of
 * per-file behaviours, both owned by the caller and passed in on each call. Replies start from
 * Header, and a behaviour's result replaces the normal answer. Write does not touch the contents:
 * it queues in the pending list, and Commit copies that list into the map, so reads see the bytes
 * only afterwards. A second list keeps the writes taken across commits, and write-once files are
 * checked against it. PutRuleRecord skips the queue and edits a contents vector directly.
 */
#include "simulator/host_interface/sim_kernel_files.h"

#include <algorithm>

#include "common/little_endian.h"

namespace sim {

namespace {

constexpr uint8_t kResponseFlag = 0x80;
constexpr uint8_t kResultNotFound = 2;
// The request fields are contiguous: the name fills 4 to 67, then two u32 fields and one flags
// byte put the write data at 77.
constexpr size_t kNameOffset = 4;
constexpr size_t kNameLength = 64;
constexpr size_t kOffsetField = 68;
constexpr size_t kSizeField = 72;
constexpr size_t kFlagsField = 76;
constexpr size_t kWriteDataOffset = 77;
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

std::vector<uint8_t> Header(uint8_t command, uint8_t result) {
    return {kKernelFileGroup, static_cast<uint8_t>(command | kResponseFlag), 0, result};
}

KernelFileBehaviour BehaviourOf(const KernelFileBehaviours& behaviours, const std::string& name) {
    const auto found = behaviours.find(name);
    return found == behaviours.end() ? KernelFileBehaviour{} : found->second;
}

}  // namespace

std::string KernelFileName(std::span<const uint8_t> request) {
    std::string name;
    // The limit is the shorter of the request and byte 68, so a truncated request gives a shorter
    // or empty name, and a name that fills all 64 bytes needs no NUL.
    for (size_t i = kNameOffset; i < std::min(request.size(), kNameOffset + kNameLength); ++i) {
        if (request[i] == 0) break;
        name.push_back(static_cast<char>(request[i]));
    }
    return name;
}

std::optional<std::vector<uint8_t>> KernelFileReadReply(const KernelFiles& files,
                                                        const KernelFileBehaviours& behaviours,
                                                        std::span<const uint8_t> request) {
    std::vector<uint8_t> reply = Header(kKernelFileRead, 0);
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
    // A set result is tested before the hash rule, so a file with both answers its result even
    // when the hashed flag is missing.
    if (behaviour.result != 0) {
        reply = FailedRead(std::move(reply), behaviour.result);
    } else if (behaviour.hashed && (flags & kKernelFileHashedFlag) == 0) {
        reply = FailedRead(std::move(reply), kKernelResultHashOnly);
    } else {
        const std::span<const uint8_t> contents =
            found == files.end() ? std::span<const uint8_t>{} : std::span<const uint8_t>(found->second);
        // Clamping the offset first keeps the subtraction below from wrapping. In a 32-byte file,
        // offset 30 and size 32 give 2 bytes; offset 40 becomes 32 and gives none.
        const size_t offset = std::min<size_t>(le::Read32Or(request, kOffsetField), contents.size());
        const size_t length = std::min<size_t>(le::Read32Or(request, kSizeField), contents.size() - offset);
        le::Append32(reply, static_cast<uint32_t>(length));
        const auto data = contents.subspan(offset, length);
        reply.insert(reply.end(), data.begin(), data.end());
    }
    // Both branches leave at least 8 bytes, so the claim fits. It has to go in before the resize,
    // which may cut the length field off.
    if (behaviour.claimedLength) le::Write32(reply, kLengthField, *behaviour.claimedLength);
    if (behaviour.replyLength) reply.resize(*behaviour.replyLength, 0);
    return reply;
}

std::vector<uint8_t> KernelFileAttributesReply(const KernelFiles& files, const KernelFileBehaviours& behaviours,
                                               std::span<const uint8_t> request) {
    const std::string name = KernelFileName(request);
    const auto found = files.find(name);
    if (found == files.end() && !behaviours.contains(name)) return Header(kKernelFileAttributes, kResultNotFound);
    const uint8_t result = BehaviourOf(behaviours, name).attributeResult;
    if (result != 0) return Header(kKernelFileAttributes, result);
    std::vector<uint8_t> reply = Header(kKernelFileAttributes, 0);
    le::Append32(reply, found == files.end() ? 0 : static_cast<uint32_t>(found->second.size()));
    return reply;
}

std::vector<uint8_t> KernelFileWrites::Write(const KernelFileBehaviours& behaviours, std::span<const uint8_t> request) {
    KernelFileWrite write{.name = KernelFileName(request),
                          .offset = le::Read32Or(request, kOffsetField, 0),
                          .flags = request.size() > kFlagsField ? request[kFlagsField] : uint8_t{0}};
    const size_t length = le::Read32Or(request, kSizeField, 0);
    const KernelFileBehaviour behaviour = BehaviourOf(behaviours, write.name);
    if (behaviour.writeResult != 0) return Header(kKernelFileWrite, behaviour.writeResult);
    // The size test comes first so that the subtraction cannot wrap. The sum is made in size_t: in
    // 32 bits, offset 0xFFFFFFFF plus length 1 would be 0 and pass the limit. A sum of exactly
    // kKernelFileLimit is accepted.
    if (request.size() < kWriteDataOffset || request.size() - kWriteDataOffset < length ||
        size_t{write.offset} + length > kKernelFileLimit) {
        return Header(kKernelFileWrite, kKernelResultBadWrite);
    }
    // Searches written_, not pending_, so a write-once file stays closed after its first write has
    // been committed.
    const bool taken = std::any_of(written_.begin(), written_.end(),
                                   [&](const KernelFileWrite& earlier) { return earlier.name == write.name; });
    if (behaviour.writeOnce && taken) return Header(kKernelFileWrite, 0);
    const auto data = request.subspan(kWriteDataOffset, length);
    write.data.assign(data.begin(), data.end());
    pending_.push_back(write);
    written_.push_back(std::move(write));
    return Header(kKernelFileWrite, 0);
}

std::vector<uint8_t> KernelFileWrites::Commit(KernelFiles& files, const KernelFileBehaviours& behaviours,
                                              const KernelCommitBehaviour& commit) {
    // A result that is present stops the commit even when it is 0: the reply then reads as
    // success, but nothing lands.
    if (commit.result) return Header(kKernelFileCommit, *commit.result);
    if (commit.lockedAfterEom) return Header(kKernelFileCommit, kKernelCommitLocked);
    if (pending_.empty()) return Header(kKernelFileCommit, kKernelCommitNothing);
    bool reset = false;
    for (const KernelFileWrite& write : pending_) {
        std::vector<uint8_t>& file = files[write.name];
        const size_t end = size_t{write.offset} + write.data.size();
        // Grows the file but never shrinks it: two bytes at 6 in a 4-byte file make it 8 long,
        // with zeros at 4 and 5.
        if (file.size() < end) file.resize(end, 0);
        std::copy(write.data.begin(), write.data.end(), file.begin() + write.offset);
        reset = reset || BehaviourOf(behaviours, write.name).resetOnCommit;
    }
    pending_.clear();
    return Header(kKernelFileCommit, reset ? kKernelCommitReset : 0);
}

void PutRuleRecord(std::vector<uint8_t>& file, uint32_t rule, uint32_t offset, std::span<const uint8_t> value,
                   std::optional<uint8_t> lengthByte) {
    const size_t end = size_t{offset} + kRuleHeaderLength + value.size();
    if (file.size() < end) file.resize(end, 0);
    // Taken after the resize, which may move the vector's storage.
    const auto record = std::span<uint8_t>(file).subspan(offset, kRuleHeaderLength + value.size());
    std::fill_n(record.begin(), kRuleHeaderLength, uint8_t{0});
    le::Write32(record, 0, rule);
    // The cast keeps the low byte, so a 256-byte value is recorded as 0 unless the caller gives a
    // length.
    record[kRuleLengthByte] = lengthByte.value_or(static_cast<uint8_t>(value.size()));
    std::copy(value.begin(), value.end(), record.begin() + kRuleHeaderLength);
}

}  // namespace sim
