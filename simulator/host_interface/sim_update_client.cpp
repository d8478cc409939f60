/*
 * Plays the firmware's side of an update: it reports versions and identifiers, takes an image
 * through start, data and end requests, and hands out a restore point in pieces. Answer logs a
 * request and has Reply act on its type; Reply changes the session and state as it builds the
 * message. A fixed reply and then a fault may replace, alter or drop that message, but the effects
 * of Reply stand. A start request clears what data requests collect, and the results of an end
 * request show up in later version replies.
 */
#include "simulator/host_interface/sim_update_client.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Little-endian fields at the protocol's offsets.
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    // Writing byte by byte allows unaligned offsets such as 142 and does not depend on the host's
    // byte order. The caller must have sized the vector to at least offset + 4.
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
void PutVersion(std::vector<uint8_t>& bytes, size_t offset, const FirmwareVersion& version) {
    Put16(bytes, offset, version.major);
    Put16(bytes, offset + 2, version.minor);
    Put16(bytes, offset + 4, version.hotfix);
    Put16(bytes, offset + 6, version.build);
}
// Bytes beyond the request read as 0.
uint32_t Get32(std::span<const uint8_t> bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (offset + i < bytes.size()) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}
uint8_t Get8(std::span<const uint8_t> bytes, size_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0;
}

std::vector<uint8_t> Header(uint32_t type, uint32_t status, size_t length) {
    std::vector<uint8_t> reply(length, 0);
    Put32(reply, 0, type);
    Put32(reply, 4, status);
    return reply;
}

constexpr size_t kVersionReplyLength = 56;
constexpr size_t kStartReplyLength = 24;
constexpr size_t kDataReplyLength = 8;
constexpr size_t kEndReplyLength = 28;
constexpr size_t kPlatformTypeReplyLength = 12;
constexpr size_t kVerifyOemIdReplyLength = 8;
constexpr size_t kOemIdReplyLength = 24;
constexpr size_t kRestorePointSizeReplyLength = 12;
constexpr size_t kRestorePointPieceOffset = 16;
constexpr size_t kAttributesReplyLength = 232;
constexpr size_t kAttributesEntriesOffset = 24;
constexpr size_t kAttributesEntryLength = 48;
// Four entries end at 24 + 4 * 48 = 216, inside the 232-byte reply.
constexpr size_t kAttributesEntriesMax = 4;
constexpr size_t kUpdateInfoReplyLength = 28;
constexpr size_t kDataChunkOffset = 11;

// Reads the fields at fixed offsets with absent bytes as 0, so a truncated request still parses.
// The raw copy in bytes lets a caller tell a missing field from one sent as 0. The whole password
// array is filled whatever passwordLength says.
StartRequest ParseStart(std::span<const uint8_t> request) {
    StartRequest start;
    start.length = Get32(request, 4);
    start.jarkLength = Get32(request, 8);
    start.partial = Get8(request, 12);
    start.passwordLength = Get8(request, 13);
    for (size_t i = 0; i < start.password.size(); ++i) start.password[i] = Get8(request, 14 + i);
    start.partitionTag = Get32(request, 46);
    start.reserved = Get32(request, 50);
    start.flags = Get32(request, 54);
    for (size_t i = 0; i < start.oemId.size(); ++i) start.oemId[i] = Get8(request, 58 + i);
    start.ignore = Get32(request, 74);
    start.bytes.assign(request.begin(), request.end());
    return start;
}

}  // namespace

ClientId UpdateClientId() {
    return *ClientIdFromText(kUpdateClientIdText);
}

std::vector<uint32_t> UpdateProgressWords(std::initializer_list<uint32_t> percentages) {
    std::vector<uint32_t> words;
    for (uint32_t percent : percentages) words.push_back(Fwsts2Word(kFirmwareStateUpdate, percent));
    return words;
}

// Assigning a whole new FaultState drops the counts of an earlier fault for the type, so skip and
// times start afresh.
void UpdateClient::InjectFault(uint32_t requestType, ReplyFault fault) {
    faults_[requestType] = FaultState{.fault = std::move(fault)};
}

// Only the message is replaced: Answer still runs Reply, so a start request with a fixed answer
// still opens a new session. The bytes are used as given, with no type or status filled in.
void UpdateClient::SetFixedReply(uint32_t requestType, std::vector<uint8_t> reply) {
    fixed_[requestType] = std::move(reply);
}

std::vector<std::vector<uint8_t>> UpdateClient::RequestsOfType(uint32_t type) const {
    std::vector<std::vector<uint8_t>> matching;
    for (const auto& request : requests_) {
        // The size test keeps out shorter requests, whose missing type bytes Get32 would read as
        // 0; a lone byte 5 would otherwise match type 5.
        if (request.size() >= 4 && Get32(request, 0) == type) matching.push_back(request);
    }
    return matching;
}

// Builds the normal reply, whose type is the request's plus 1. Only the end request sets delayMs
// and none, so the caller must initialize both.
std::vector<uint8_t> UpdateClient::Reply(uint32_t type, std::span<const uint8_t> request, uint64_t& delayMs,
                                         bool& none) {
    switch (type) {
        case kGetVersion: {
            std::vector<uint8_t> reply = Header(type + 1, 0, kVersionReplyLength);
            Put32(reply, 8, state_.sku);
            Put32(reply, 12, state_.hwSku);
            Put32(reply, 16, state_.vendorId);
            Put32(reply, 20, state_.lastStatus);
            PutVersion(reply, 28, state_.version);
            Put16(reply, 44, state_.interfaces);
            Put32(reply, 48, state_.dataFormatVersion);
            Put32(reply, 52, state_.lastResetType);
            return reply;
        }
        case kStart:
            // A new session forgets the previous one's chunks, but lastStatus and lastResetType in
            // state_ are left alone here.
            start_ = ParseStart(request);
            chunkLengths_.clear();
            payload_.clear();
            ended_ = false;
            return Header(type + 1, 0, kStartReplyLength);
        case kData: {
            const uint32_t length = Get32(request, 4);
            const size_t carried = request.size() > kDataChunkOffset ? request.size() - kDataChunkOffset : 0;
            // The smaller of the claimed and carried lengths is kept: a 100-byte request claiming
            // 120 carries 89 bytes, so 89 reach payload_ while chunkLengths_ records 120.
            const size_t taken = std::min<size_t>(length, carried);
            chunkLengths_.push_back(length);
            payload_.insert(payload_.end(), request.begin() + kDataChunkOffset,
                            request.begin() + static_cast<ptrdiff_t>(kDataChunkOffset + taken));
            return Header(type + 1, 0, kDataReplyLength);
        }
        case kEnd: {
            ended_ = true;
            // The results are stored before the reply is decided, so a later version request sees
            // them even when this request gets no answer.
            state_.lastStatus = session_.endStatus;
            state_.lastResetType = session_.endResetType;
            if (registers_ && !session_.statusAfterEnd.empty()) {
                registers_->ScriptDword(kFwsts2Offset, session_.statusAfterEnd);
            }
            // An unset delay means silence, whereas a delay of 0 still gives an answer.
            if (!session_.endReplyDelayMs) {
                none = true;
                return {};
            }
            delayMs = *session_.endReplyDelayMs;
            std::vector<uint8_t> reply = Header(type + 1, session_.endStatus, kEndReplyLength);
            Put32(reply, 8, session_.endResetType);
            return reply;
        }
        case kGetInfo: {
            std::vector<uint8_t> reply = Header(type + 1, 0, kInfoReplyLength);
            Put32(reply, 24, state_.biosBootState);
            Put32(reply, 28, state_.infoFlags);
            return reply;
        }
        case kGetFeatureState:
        case kGetFeatureCapability: {
            std::vector<uint8_t> reply = Header(type + 1, 0, kFeatureReplyLength);
            Put32(reply, 8, type == kGetFeatureState ? state_.featureState : state_.featureCapability);
            return reply;
        }
        case kGetSecurityInfo: {
            std::vector<uint8_t> reply = Header(type + 1, 0, kSecurityInfoReplyLength);
            Put32(reply, 92, state_.securityVersion);
            Put32(reply, 142, state_.ifrRecovery);
            return reply;
        }
        case kGetPlatformType: {
            std::vector<uint8_t> reply = Header(type + 1, 0, kPlatformTypeReplyLength);
            Put32(reply, 8, state_.platformType);
            return reply;
        }
        case kVerifyOemId: {
            const std::array<uint8_t, 16> expected = state_.oemId.value_or(std::array<uint8_t, 16>{});
            bool match = true;
            for (size_t i = 0; i < expected.size(); ++i) match = match && Get8(request, 4 + i) == expected[i];
            return Header(type + 1, match ? 0 : kStatusOemIdMismatch, kVerifyOemIdReplyLength);
        }
        case kGetOemId: {
            std::vector<uint8_t> reply =
                Header(type + 1, state_.oemId ? 0 : kStatusOemIdNotSupported, kOemIdReplyLength);
            if (state_.oemId) std::copy(state_.oemId->begin(), state_.oemId->end(), reply.begin() + 8);
            return reply;
        }
        case kGetRestorePointSize: {
            // Asking for the size rewinds the read position, so a fresh pass over the data has to
            // begin with this request.
            restoreOffset_ = 0;
            std::vector<uint8_t> reply = Header(type + 1, 0, kRestorePointSizeReplyLength);
            Put32(reply, 8, static_cast<uint32_t>(state_.restorePoint.size()));
            return reply;
        }
        case kGetRestorePointData: {
            const size_t room =
                maxMessageLength_ > kRestorePointPieceOffset ? maxMessageLength_ - kRestorePointPieceOffset : 0;
            // A nonzero restorePointPiece takes precedence over the room in a message. With a
            // 4096-byte maximum the room is 4080, so 5000 bytes go out as 4080, then 920, then
            // empty pieces at offset 5000.
            const size_t piece = state_.restorePointPiece != 0 ? state_.restorePointPiece : room;
            // The clamp keeps the subtraction below from wrapping if the restore point has become
            // shorter since the last piece.
            const size_t offset = std::min<size_t>(restoreOffset_, state_.restorePoint.size());
            const size_t length = std::min(piece, state_.restorePoint.size() - offset);
            std::vector<uint8_t> reply = Header(type + 1, 0, kRestorePointPieceOffset + length);
            Put32(reply, 8, static_cast<uint32_t>(offset));
            Put32(reply, 12, static_cast<uint32_t>(length));
            std::copy_n(state_.restorePoint.begin() + static_cast<ptrdiff_t>(offset), length,
                        reply.begin() + kRestorePointPieceOffset);
            restoreOffset_ = static_cast<uint32_t>(offset + length);
            return reply;
        }
        case kGetIpuAttributes: {
            std::vector<uint8_t> reply = Header(type + 1, 0, kAttributesReplyLength);
            // The count can differ from the entries sent: six partitions report 6 but fill four
            // entries, and partitionCount overrides the number alone.
            Put32(reply, 20, state_.partitionCount.value_or(static_cast<uint32_t>(state_.partitions.size())));
            const size_t listed = std::min(state_.partitions.size(), kAttributesEntriesMax);
            for (size_t i = 0; i < listed; ++i) {
                const UpdatablePartition& partition = state_.partitions[i];
                const size_t at = kAttributesEntriesOffset + i * kAttributesEntryLength;
                Put32(reply, at, partition.tag);
                PutVersion(reply, at + 8, partition.version);
                Put32(reply, at + 16, partition.installedInstance);
                Put32(reply, at + 20, partition.installedUpv);
                Put32(reply, at + 24, partition.expectedInstance);
                Put32(reply, at + 28, partition.expectedUpv);
            }
            return reply;
        }
        case kGetUpdateInfoStatus: {
            std::vector<uint8_t> reply = Header(type + 1, 0, kUpdateInfoReplyLength);
            Put32(reply, 8, state_.updateInfo);
            return reply;
        }
        default:
            return Header(type + 1, kStatusUnknownRequest, 8);
    }
}

ClientReply UpdateClient::Answer(std::span<const uint8_t> request) {
    requests_.emplace_back(request.begin(), request.end());
    if (request.size() < 4) return {};
    const uint32_t type = Get32(request, 0);

    uint64_t delayMs = 0;
    bool none = false;
    std::vector<uint8_t> reply = Reply(type, request, delayMs, none);
    // A fixed reply is also sent where the end request would have been silent.
    if (auto fixed = fixed_.find(type); fixed != fixed_.end()) {
        reply = fixed->second;
        none = false;
    }

    if (auto found = faults_.find(type); found != faults_.end()) {
        FaultState& state = found->second;
        const ReplyFault& fault = state.fault;
        ++state.seen;
        // With skip 1 and times 2 the first request of the type passes, the second and third are
        // faulted and the fourth passes again; without times the fault does not run out.
        if (state.seen > fault.skip && (!fault.times || state.applied < *fault.times)) {
            ++state.applied;
            if (fault.noReply) return {};
            // A short or empty reply grows to 8 bytes so that the type and status writes stay
            // inside it. The resize to the fault's length comes after them for the same reason.
            if (reply.size() < 8 && (fault.type || fault.status)) reply.resize(8, 0);
            if (fault.type) Put32(reply, 0, *fault.type);
            if (fault.status) Put32(reply, 4, *fault.status);
            if (fault.length) reply.resize(*fault.length, 0);
            if (fault.edit) fault.edit(reply);
            // Adds to the end request's own delay instead of replacing it. Clearing none then
            // turns that request's silence into a message made of whatever the fault put in the
            // reply.
            delayMs += fault.delayMs;
            none = false;
        }
    }
    if (none) return {};
    return {.message = std::move(reply), .delayMs = delayMs};
}

// The model gets the same limit as the device because Reply sizes restore point pieces from it.
// The returned pointer shares the registered model, so later changes to its state show in its
// replies.
std::shared_ptr<UpdateClient> InstallUpdateClient(HostInterfaceDevice& device, uint32_t maxMessageLength) {
    auto model = std::make_shared<UpdateClient>(maxMessageLength);
    device.AddClient({.id = UpdateClientId(), .maxMessageLength = maxMessageLength, .model = model});
    return model;
}

}  // namespace sim
