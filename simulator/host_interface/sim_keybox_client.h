// The firmware's keybox client as a model of its two requests, each a
// 16-byte little-endian header {u32 interface version 0x00010000, u32
// command, u32 status 0, u32 data length}: provisioning (command 0x000A000E,
// length 144, the keybox's 144 bytes after the header) and the query
// (command 0x000A000F, length 0). A reply is the header alone: the interface
// version, the request's command with bit 31 set, the status and length 0.
//
// Where the protocol says nothing, the model chooses:
// - a provisioning reply with status 0 keeps the keybox and leaves the
//   client provisioned;
// - the query answers status 0 when provisioned, else 5;
// - a request of another command, version or length gets status 1 (its
//   command echoed as for any reply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "simulator/host_interface/sim_host_interface.h"

namespace sim {

inline constexpr char kKeyboxClientIdText[] = "FBF6FCF1-96CF-4E2E-A6A6-1BAB8CBE36B1";
ClientId KeyboxClientId();

// A fault on every reply: none at all, the reply cut or zero-padded, or late.
struct KeyboxReplyFault {
    bool noReply = false;
    std::optional<size_t> length;
    uint64_t delayMs = 0;
};

class KeyboxClient : public FirmwareClient {
public:
    static constexpr size_t kHeaderLength = 16;
    static constexpr size_t kKeyboxLength = 144;
    static constexpr uint32_t kInterfaceVersion = 0x00010000;
    static constexpr uint32_t kCommandProvision = 0x000A000E;
    static constexpr uint32_t kCommandQuery = 0x000A000F;
    static constexpr uint32_t kResponseFlag = 0x80000000;
    static constexpr uint32_t kStatusNotProvisioned = 5;
    static constexpr uint32_t kStatusBadRequest = 1;

    struct State {
        bool provisioned = false;
        std::vector<uint8_t> keybox;  // the last keybox accepted
        // What every reply carries instead of the model's own fields.
        uint32_t version = kInterfaceVersion;
        std::optional<uint32_t> command;
        uint32_t length = 0;
        std::optional<uint32_t> status;
    };

    ClientReply Answer(std::span<const uint8_t> request) override;

    State& GetState() { return state_; }
    void InjectFault(KeyboxReplyFault fault) { fault_ = fault; }

    const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }

private:
    State state_;
    KeyboxReplyFault fault_;
    std::vector<std::vector<uint8_t>> requests_;
};

std::shared_ptr<KeyboxClient> InstallKeyboxClient(HostInterfaceDevice& device, uint32_t maxMessageLength = 4096);

}  // namespace sim
