// The firmware's NFC client as a model of the one request the information
// tool makes: the 11-byte version request, all zero but a u16 1 at 8 and a
// u8 1 at 10. Its reply is 25 bytes, all zero but the status byte at 1 and
// the firmware version's three bytes at 12 to 14.
//
// Where the protocol says nothing, the model chooses:
// - any other request is answered by the 25 bytes with status 1 and no
//   version.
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

inline constexpr char kNfcClientIdText[] = "D2DE1625-382D-417D-48A4-EFABBA8A1206";
ClientId NfcClientId();

// A fault on every reply: none at all, or the reply cut or zero-padded.
struct NfcReplyFault {
    bool noReply = false;
    std::optional<size_t> length;
};

class NfcClient : public FirmwareClient {
public:
    static constexpr size_t kRequestLength = 11;
    static constexpr size_t kReplyLength = 25;
    static constexpr size_t kStatusOffset = 1;
    static constexpr size_t kVersionOffset = 12;
    static constexpr uint8_t kStatusUnknownRequest = 1;

    struct State {
        uint8_t status = 0;  // the version reply's status byte
        std::array<uint8_t, 3> version{};
    };

    ClientReply Answer(std::span<const uint8_t> request) override;

    State& GetState() { return state_; }
    void InjectFault(NfcReplyFault fault) { fault_ = fault; }

    const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }

private:
    State state_;
    NfcReplyFault fault_;
    std::vector<std::vector<uint8_t>> requests_;
};

std::shared_ptr<NfcClient> InstallNfcClient(HostInterfaceDevice& device, uint32_t maxMessageLength = 4096);

}  // namespace sim
