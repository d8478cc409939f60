// The firmware's kernel client, as far as the partition-version request
// (group 0x05, command 0x05) goes: the 4-byte header echoed with the
// response bit, a u32 count at 4 and 48-byte entries from 8 (tag at 0, the
// version's four u16 at 8).
//
// The information tool's requests are answered from Info, each only once its
// value is set: the image-building tool's version (group 0xFF command 0x02:
// four u16 at 20, 22, 24, 26 of a 28-byte reply), the internal build (0xF0
// 0x13: u32 at 4), rule reads (0x03 0x02: u8 length at 8, data from 9),
// revenue-share slots (0xFF 0x15: u32 at 4, or a result byte alone), the
// self-test state (0x07 0x01: u32 at 8 and 12) and the C-link state (0x00
// 0x11: u32 at 4), and the file requests (0x0A: attributes 0x01, read
// 0x02, write 0x03, commit 0x04, on the file system of sim_kernel_files.h).
// A rule, slot or file the model does not hold is answered with result 2 and
// the header alone.
//
// Other requests get their fixed reply when one is set, else the header
// echoed with result 1; a request shorter than the header is never answered.
// Faults by request (InjectFault with group and command) apply after the
// fixed reply; a short maximum message length is the client's
// (InstallKernelClient).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_files.h"
#include "simulator/host_interface/sim_update_client.h"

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
    std::optional<uint32_t> count;  // the count (or length) the reply claims at 4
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
    static constexpr uint8_t kResultNotFound = 2;

    // What the information tool asks for; unset values leave their request
    // unknown to the model.
    struct Info {
        std::optional<std::array<uint16_t, 4>> vukWords;  // the u16 at 20, 22, 24, 26
        std::optional<uint32_t> internalBuild;
        std::map<uint32_t, std::vector<uint8_t>> rules;  // rule identifier -> its data
        std::map<uint8_t, uint32_t> slots;               // slot number -> its value
        // slot number -> the result it is answered with, by the header alone
        // (0xE4 invalid index, 0xE5 in use, 0xE6 unused); before `slots`
        std::map<uint8_t, uint8_t> slotResults;
        std::optional<std::pair<uint32_t, uint32_t>> selfTest;  // valid word, state word
        std::optional<uint32_t> clink;
        KernelFiles files;                   // name -> contents
        KernelFileBehaviours fileBehaviour;  // name -> how requests on it are answered
        KernelCommitBehaviour commit;
    };

    ClientReply Answer(std::span<const uint8_t> request) override;

    std::vector<PartitionVersion>& Partitions() { return partitions_; }
    Info& GetInfo() { return info_; }
    // A record of the configuration-rule file, written into its contents.
    void AddRuleRecord(uint32_t rule, uint32_t offset, std::span<const uint8_t> value,
                       std::optional<uint8_t> lengthByte = {}) {
        PutRuleRecord(info_.files[kConfigRuleFile], rule, offset, value, lengthByte);
    }
    // The partition-version request's fault.
    void InjectFault(KernelReplyFault fault) { fault_ = std::move(fault); }
    void ClearFault() { fault_.reset(); }
    // A fault on the replies to any other request.
    void InjectFault(uint8_t group, uint8_t command, KernelReplyFault fault);
    void ClearFaults() { requestFaults_.clear(); }
    void SetFixedReply(uint8_t group, uint8_t command, std::vector<uint8_t> reply);

    const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }
    // The file writes: those pending until the next commit, and every one taken.
    const KernelFileWrites& FileWrites() const { return writes_; }

private:
    std::optional<std::vector<uint8_t>> InfoReply(uint8_t group, uint8_t command,
                                                  std::span<const uint8_t> request) const;

    std::vector<PartitionVersion> partitions_;
    Info info_;
    std::optional<KernelReplyFault> fault_;
    std::map<std::pair<uint8_t, uint8_t>, KernelReplyFault> requestFaults_;
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> fixed_;
    std::vector<std::vector<uint8_t>> requests_;
    KernelFileWrites writes_;
};

std::shared_ptr<KernelClient> InstallKernelClient(HostInterfaceDevice& device, uint32_t maxMessageLength = 4096);

}  // namespace sim
