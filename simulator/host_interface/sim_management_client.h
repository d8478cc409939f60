// The firmware's management client as a model of the queries the
// information tool makes. Every message starts with a 12-byte header {u8 1,
// u8 1, u16 0, u32 command, u32 body length}; a reply repeats the request's
// header with its own body length and carries a u32 status at 12.
//
// Replies, each as long as the tool's minimum for it:
//   link status (0x01000001)        41 bytes, u32 at 36: 0 down, 1 up
//   provisioning state (0x04000011) 20 bytes, u32 at 16
//   provisioning mode (0x0400002B)  20 bytes, u32 at 16
//   interface settings (0x04000048) 36 bytes, IPv4 u32 at 20, MAC at 30; the
//                                   interface is the u32 at 12 of the request
//   IPv6 settings (0x04000052)      212 bytes or more: u32 count at 154 and
//                                   46-byte texts every 54 bytes from 158;
//                                   a claimed count may exceed the list
//   system UUID (0x0400005C)        32 bytes, 16 bytes at 16
//   privacy level (0x04000075)      20 bytes, u32 at 16
//
// Where the protocol says nothing, the model chooses:
// - a request shorter than the header is never answered;
// - an unknown command is answered by the header and status 1;
// - an interface other than 0 and 1 gets status 1 and no data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/host_interface/sim_host_interface.h"

namespace sim {

inline constexpr char kManagementClientIdText[] = "12F80028-B4B7-4B2D-ACA8-46E0FF65814C";
ClientId ManagementClientId();

// A fault on the replies to one command, applied in this order.
struct ManagementReplyFault {
    bool noReply = false;
    std::optional<uint32_t> status;  // the status at 12
    std::optional<size_t> length;    // cut or zero-padded to this length
    std::function<void(std::vector<uint8_t>&)> edit;
};

class ManagementClient : public FirmwareClient {
public:
    static constexpr uint32_t kGetLinkStatus = 0x01000001;
    static constexpr uint32_t kGetProvisioningState = 0x04000011;
    static constexpr uint32_t kGetProvisioningMode = 0x0400002B;
    static constexpr uint32_t kGetInterfaceSettings = 0x04000048;
    static constexpr uint32_t kGetIpv6Settings = 0x04000052;
    static constexpr uint32_t kGetSystemUuid = 0x0400005C;
    static constexpr uint32_t kGetPrivacyLevel = 0x04000075;

    static constexpr uint32_t kStatusUnknownRequest = 1;
    static constexpr uint32_t kStatusIpv6Disabled = 2500;

    struct Interface {
        uint32_t status = 0;  // the reply's status to a settings request
        uint32_t ipv4 = 0;
        std::array<uint8_t, 6> mac{};
        uint32_t ipv6Status = 0;
        std::vector<std::string> ipv6Addresses;  // each cut to 46 characters: 46 fill the field, no NUL
        std::optional<uint32_t> ipv6Count;       // the count at 154 claimed instead of the list's
    };

    struct State {
        uint32_t linkUp = 1;
        uint32_t provisioningState = 0;
        uint32_t provisioningMode = 0;
        std::array<Interface, 2> interfaces{};  // 0 wired, 1 wireless
        std::array<uint8_t, 16> uuid{};
        uint32_t privacyLevel = 1;
    };

    ClientReply Answer(std::span<const uint8_t> request) override;

    State& GetState() { return state_; }
    void InjectFault(uint32_t command, ManagementReplyFault fault) { faults_[command] = std::move(fault); }
    void ClearFaults() { faults_.clear(); }

    const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }
    size_t CountOf(uint32_t command) const;

private:
    std::vector<uint8_t> Reply(uint32_t command, std::span<const uint8_t> request) const;

    State state_;
    std::map<uint32_t, ManagementReplyFault> faults_;
    std::vector<std::vector<uint8_t>> requests_;
};

std::shared_ptr<ManagementClient> InstallManagementClient(HostInterfaceDevice& device,
                                                          uint32_t maxMessageLength = 4096);

}  // namespace sim
