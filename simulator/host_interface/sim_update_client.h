// The firmware's update client as a model of its protocol: it answers the
// version, platform-type, OEM-identifier, partition-attribute, update-info
// and restore-point requests from its state, and the information tool's
// firmware-information, feature-state, feature-capability and security-info
// requests, runs an update session (START,
// DATA..., END with the end reply that arrives unasked) and keeps every
// request byte for byte.
//
// The layouts are written here from the protocol's offsets, independently
// of the tools' own headers, so that a test compares two readings of it.
//
// Where the protocol says nothing, the model chooses:
// - a request shorter than 4 bytes is never answered;
// - a type the model does not know (and has no fixed reply for) is answered
//   by an 8-byte header: its type + 1 and status 1;
// - the end reply's type is END + 1 (7); START and the end reply update the
//   last status and reset type that the version reply reports.
// Faults of the transport itself are the device's: no device node or a
// failing open (HostInterfaceDevice::FailOpen), a refused connect
// (HostInterfaceClient::refuseError), failing sends (LimitWrite(0)).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/pci/sim_pci.h"

namespace sim {

inline constexpr char kUpdateClientIdText[] = "309DCDE8-CCB1-4062-8F78-600115A34327";
ClientId UpdateClientId();

struct FirmwareVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t hotfix = 0;
    uint16_t build = 0;
    friend auto operator<=>(const FirmwareVersion&, const FirmwareVersion&) = default;
};

// A four-character partition name as the firmware stores it (little-endian).
constexpr uint32_t PartitionTagOf(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24;
}

// A fault on the replies to one message type. The fields apply in order:
// no reply at all; else the normal reply with its type and status replaced,
// cut or zero-padded to `length`, and passed to `edit`.
struct ReplyFault {
    bool noReply = false;
    std::optional<uint32_t> type;
    std::optional<uint32_t> status;
    std::optional<size_t> length;
    std::function<void(std::vector<uint8_t>&)> edit;
    uint64_t delayMs = 0;
    // Requests of the type answered normally before the fault applies, and
    // how many it applies to (nullopt: every one after those).
    unsigned skip = 0;
    std::optional<unsigned> times;
};

// One partition that the firmware lets be updated by itself.
struct UpdatablePartition {
    uint32_t tag = 0;
    FirmwareVersion version;
    uint32_t installedInstance = 0;
    uint32_t installedUpv = 0;
    uint32_t expectedInstance = 0;
    uint32_t expectedUpv = 0;
};

// START as received.
struct StartRequest {
    uint32_t length = 0;
    uint32_t jarkLength = 0;
    uint8_t partial = 0;
    uint8_t passwordLength = 0;
    std::array<uint8_t, 32> password{};
    uint32_t partitionTag = 0;
    uint32_t reserved = 0;
    uint32_t flags = 0;
    std::array<uint8_t, 16> oemId{};
    uint32_t ignore = 0;
    std::vector<uint8_t> bytes;  // the whole message
};

class UpdateClient : public FirmwareClient {
public:
    // Request types.
    static constexpr uint32_t kGetVersion = 0;
    static constexpr uint32_t kStart = 2;
    static constexpr uint32_t kData = 4;
    static constexpr uint32_t kEnd = 6;
    static constexpr uint32_t kGetInfo = 8;
    static constexpr uint32_t kGetFeatureState = 10;
    static constexpr uint32_t kGetFeatureCapability = 12;
    static constexpr uint32_t kGetPlatformType = 14;
    static constexpr uint32_t kVerifyOemId = 16;
    static constexpr uint32_t kGetOemId = 18;
    static constexpr uint32_t kGetRestorePointSize = 24;
    static constexpr uint32_t kGetIpuAttributes = 26;
    static constexpr uint32_t kGetUpdateInfoStatus = 28;
    static constexpr uint32_t kGetSecurityInfo = 30;
    static constexpr uint32_t kGetRestorePointData = 36;

    // Reply lengths of the information tool's requests.
    static constexpr size_t kInfoReplyLength = 52;
    static constexpr size_t kFeatureReplyLength = 12;
    static constexpr size_t kSecurityInfoReplyLength = 146;

    static constexpr uint32_t kStatusOemIdMismatch = 534;
    static constexpr uint32_t kStatusOemIdNotSupported = 129;
    static constexpr uint32_t kStatusUnknownRequest = 1;

    struct State {
        uint32_t sku = 0;
        uint32_t hwSku = 0;
        uint32_t vendorId = 0;
        uint32_t lastStatus = 0;
        uint32_t lastResetType = 0;
        FirmwareVersion version;
        uint16_t interfaces = 1;  // 0 disabled, 1 enabled, 2 password protected
        uint32_t dataFormatVersion = 1;
        uint32_t platformType = 0;
        uint32_t featureState = 0;       // feature-state word at 8
        uint32_t featureCapability = 0;  // capability word at 8
        uint32_t biosBootState = 0;      // information reply, u32 at 24
        uint32_t infoFlags = 0;          // information reply, u32 at 28
        uint32_t securityVersion = 0;    // security-info reply, u32 at 92
        uint32_t ifrRecovery = 0;        // security-info reply, u32 at 142
        // Nullopt: the firmware has no OEM identifier (status 129 to a get;
        // a verify matches only all zeros).
        std::optional<std::array<uint8_t, 16>> oemId = std::array<uint8_t, 16>{};
        std::vector<UpdatablePartition> partitions;  // the reply holds the first four
        std::optional<uint32_t> partitionCount;      // the count the reply claims; default the list's size
        uint32_t updateInfo = 0;
        std::vector<uint8_t> restorePoint;
        // Bytes per restore-point piece; 0: as many as a reply of the maximum
        // message length holds.
        uint32_t restorePointPiece = 0;
    };

    // How an update ends once END arrives.
    struct Session {
        uint32_t endStatus = 0;
        uint32_t endResetType = 0;
        std::optional<uint64_t> endReplyDelayMs = 0;  // nullopt: no end reply ever
        // FWSTS2 words the status register reads in turn after END (the last
        // repeating), in the driven function; empty leaves it alone.
        std::vector<uint32_t> statusAfterEnd = {Fwsts2Word(kFirmwareStateUpdate, 100)};
    };

    explicit UpdateClient(uint32_t maxMessageLength = 4096) : maxMessageLength_(maxMessageLength) {}

    ClientReply Answer(std::span<const uint8_t> request) override;

    State& GetState() { return state_; }
    Session& GetSession() { return session_; }
    // FWSTS2 of this function follows the update (see Session).
    void DriveStatusRegisters(std::shared_ptr<PciFunction> function) { registers_ = std::move(function); }

    // Replaces the fault on one request type; ClearFaults removes them all.
    void InjectFault(uint32_t requestType, ReplyFault fault);
    void ClearFaults() { faults_.clear(); }
    // Answers every request of `requestType` with these bytes (before faults).
    void SetFixedReply(uint32_t requestType, std::vector<uint8_t> reply);

    // Every request, whole, in order.
    const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }
    std::vector<std::vector<uint8_t>> RequestsOfType(uint32_t type) const;
    size_t CountOf(uint32_t type) const { return RequestsOfType(type).size(); }
    // The session since the last START: that START, the DATA chunks' lengths
    // and their bytes joined, and whether END came.
    const std::optional<StartRequest>& Start() const { return start_; }
    const std::vector<uint32_t>& DataChunkLengths() const { return chunkLengths_; }
    const std::vector<uint8_t>& DataPayload() const { return payload_; }
    bool EndReceived() const { return ended_; }

private:
    std::vector<uint8_t> Reply(uint32_t type, std::span<const uint8_t> request, uint64_t& delayMs, bool& none);

    uint32_t maxMessageLength_;
    State state_;
    Session session_;
    std::shared_ptr<PciFunction> registers_;

    struct FaultState {
        ReplyFault fault;
        unsigned seen = 0;
        unsigned applied = 0;
    };
    std::map<uint32_t, FaultState> faults_;
    std::map<uint32_t, std::vector<uint8_t>> fixed_;

    std::vector<std::vector<uint8_t>> requests_;
    std::optional<StartRequest> start_;
    std::vector<uint32_t> chunkLengths_;
    std::vector<uint8_t> payload_;
    bool ended_ = false;
    uint32_t restoreOffset_ = 0;
};

// Registers the model with `device` as the update client and returns it.
std::shared_ptr<UpdateClient> InstallUpdateClient(HostInterfaceDevice& device, uint32_t maxMessageLength = 4096);

// FWSTS2 words of an update at these percentages (state 7).
std::vector<uint32_t> UpdateProgressWords(std::initializer_list<uint32_t> percentages);

}  // namespace sim
