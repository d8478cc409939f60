// The firmware's kernel client, as far as the partition-version request
// (group 0x05, command 0x05) goes: the 4-byte header echoed with the
// response bit, a u32 count at 4 and 48-byte entries from 8 (tag at 0, the
// version's four u16 at 8).
//
// Other requests get their fixed reply when one is set, else the header
// echoed with result 1; a request shorter than the header is never answered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "simulator/sim_host_interface.h"
#include "simulator/sim_update_client.h"

namespace sim {

inline constexpr char kKernelClientIdText[] = "8E6A6715-9ABC-4043-88EF-9E39C6F63E0F";
ClientId KernelClientId();

struct PartitionVersion {
    uint32_t tag = 0;
    FirmwareVersion version;
};

// A fault on the partition-version reply, applied in this order.
struct KernelReplyFault {
    bool noReply = false;
    std::optional<uint8_t> result;  // the header's result byte
    std::optional<uint32_t> count;  // the count the reply claims
    std::optional<size_t> length;   // cut or zero-padded to this length
    std::function<void(std::vector<uint8_t>&)> edit;
    uint64_t delayMs = 0;
};

class KernelClient : public FirmwareClient {
public:
    static constexpr uint8_t kGroupPartition = 0x05;
    static constexpr uint8_t kCommandPartitionVersion = 0x05;
    static constexpr uint8_t kResponseFlag = 0x80;
    static constexpr uint8_t kResultUnknownRequest = 1;

    ClientReply Answer(std::span<const uint8_t> request) override;

    std::vector<PartitionVersion>& Partitions() { return partitions_; }
    void InjectFault(KernelReplyFault fault) { fault_ = std::move(fault); }
    void ClearFault() { fault_.reset(); }
    void SetFixedReply(uint8_t group, uint8_t command, std::vector<uint8_t> reply);

    const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }

private:
    std::vector<PartitionVersion> partitions_;
    std::optional<KernelReplyFault> fault_;
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> fixed_;
    std::vector<std::vector<uint8_t>> requests_;
};

std::shared_ptr<KernelClient> InstallKernelClient(HostInterfaceDevice& device, uint32_t maxMessageLength = 4096);

}  // namespace sim
