// The firmware's attestation client as a model of the two queries the
// information tool makes: a 32-byte request whose u32 at 16 is the query
// (0x00030000 the re-key state, 0x00010005 the group identifier). Its reply
// is 40 bytes: the request's first 12 bytes, the u32 words at 12 and 24 (0
// when the query is answered), the re-key flags word at 32 and the group
// identifier at 36.
//
// Where the protocol says nothing, the model chooses:
// - a request of another length or with another query is answered with the
//   word at 12 set to 1 and neither value;
// - each query's reply carries only its own value (the other reads 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "simulator/host_interface/sim_host_interface.h"

namespace sim {

inline constexpr char kAttestationClientIdText[] = "F908627D-13BF-4A04-B91F-A64E9245323D";
ClientId AttestationClientId();

// A fault on every reply: none at all, the reply cut or zero-padded, or late.
struct AttestationReplyFault {
    bool noReply = false;
    std::optional<size_t> length;
    uint64_t delayMs = 0;
};

class AttestationClient : public FirmwareClient {
public:
    static constexpr size_t kRequestLength = 32;
    static constexpr size_t kReplyLength = 40;
    static constexpr size_t kQueryOffset = 16;
    static constexpr size_t kStatusOffset = 12;
    static constexpr size_t kSecondStatusOffset = 24;
    static constexpr size_t kReKeyFlagsOffset = 32;
    static constexpr size_t kGroupIdOffset = 36;
    static constexpr uint32_t kReKeyQuery = 0x00030000;
    static constexpr uint32_t kGroupIdQuery = 0x00010005;
    static constexpr uint32_t kStatusUnknownRequest = 1;

    struct State {
        uint32_t reKeyFlags = 0;  // bit 6: a re-key is needed
        uint32_t groupId = 0;
        uint32_t status = 0;        // the word at 12 of every answered query
        uint32_t secondStatus = 0;  // the word at 24
    };

    ClientReply Answer(std::span<const uint8_t> request) override;

    State& GetState() { return state_; }
    void InjectFault(AttestationReplyFault fault) { fault_ = fault; }

    // Requests answered or not, in order.
    const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }

private:
    State state_;
    AttestationReplyFault fault_;
    std::vector<std::vector<uint8_t>> requests_;
};

std::shared_ptr<AttestationClient> InstallAttestationClient(HostInterfaceDevice& device,
                                                            uint32_t maxMessageLength = 4096);

}  // namespace sim
