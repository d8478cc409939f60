// The firmware's touch client as a model of the one request the information
// tool makes: the 4-byte request {1, 0, 0, 0}. Its reply is 52 bytes: the
// request's four bytes, then the 48-byte touch information record.
//
// Where the protocol says nothing, the model chooses:
// - any other request is answered by its own four bytes only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "simulator/host_interface/sim_host_interface.h"

namespace sim {

inline constexpr char kTouchClientIdText[] = "3E8D0870-271A-4208-8EB5-9ACB9402AE04";
ClientId TouchClientId();

// A fault on every reply: none at all, the reply cut or zero-padded, or late.
struct TouchReplyFault {
    bool noReply = false;
    std::optional<size_t> length;
    uint64_t delayMs = 0;
};

class TouchClient : public FirmwareClient {
public:
    static constexpr size_t kRequestLength = 4;
    static constexpr size_t kHeaderLength = 4;
    static constexpr size_t kRecordLength = 48;
    static constexpr size_t kReplyLength = kHeaderLength + kRecordLength;
    static constexpr uint8_t kTouchInfoCommand = 1;

    // The record's fields, offsets within the record.
    static constexpr size_t kStatusOffset = 0;
    static constexpr size_t kVendorOffset = 4;
    static constexpr size_t kDeviceOffset = 6;
    static constexpr size_t kHwRevisionOffset = 8;
    static constexpr size_t kFwRevisionOffset = 12;
    static constexpr size_t kFrameSizeOffset = 16;
    static constexpr size_t kFeedbackSizeOffset = 20;
    static constexpr size_t kSensorModeOffset = 24;
    static constexpr size_t kMaxPointsOffset = 28;
    static constexpr size_t kSpiFrequencyOffset = 29;
    static constexpr size_t kSpiIoModeOffset = 30;

    ClientReply Answer(std::span<const uint8_t> request) override;

    // The record as the reply carries it, little-endian.
    std::array<uint8_t, kRecordLength>& Record() { return record_; }
    void InjectFault(TouchReplyFault fault) { fault_ = fault; }

    // Requests answered or not, in order.
    const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }

private:
    std::array<uint8_t, kRecordLength> record_{};
    TouchReplyFault fault_;
    std::vector<std::vector<uint8_t>> requests_;
};

std::shared_ptr<TouchClient> InstallTouchClient(HostInterfaceDevice& device, uint32_t maxMessageLength = 4096);

}  // namespace sim
