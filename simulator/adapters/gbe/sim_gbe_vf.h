// The "vf" part of the gigabit controller: the controller is one virtual function (VF) of a PF, a register file of
// 16 KB. STATUS (0x0008) reads link up, full duplex and 1000 Mb/s (0x83) or what the description gives, whatever is
// written. The five statistics registers (0x0F10 good packets received, 0x0F14 good packets transmitted, 0x0F18
// good octets received, 0x0F34 good octets transmitted, 0x0F3C multicast packets received) count on: reads leave
// them, writes are ignored, they wrap at 2^32 and a device reset leaves them; a test sets them. With a "dma" part
// beside it, each frame that part transmits counts 1 and its length, and each frame it writes into a receive ring
// (its "gbe_dma_receive" record) counts 1 and its length, a multicast one also in 0x0F3C; and, as a VF has neither
// TCTL nor RCTL of its own, bit 1 of 0x0100 and 0x0400 reads set so that the queues run on their own enable bit 25
// (other bits of those registers, and bit 1 without "dma", read as written). Every other register is the store's.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kVfGoodPacketsReceived = 0x0F10;
inline constexpr uint64_t kVfGoodPacketsTransmitted = 0x0F14;
inline constexpr uint64_t kVfGoodOctetsReceived = 0x0F18;
inline constexpr uint64_t kVfGoodOctetsTransmitted = 0x0F34;
inline constexpr uint64_t kVfMulticastReceived = 0x0F3C;
inline constexpr uint64_t kVfCounters[] = {kVfGoodPacketsReceived, kVfGoodPacketsTransmitted, kVfGoodOctetsReceived,
                                           kVfGoodOctetsTransmitted, kVfMulticastReceived};
// Link up (bit 1), full duplex (bit 0), 1000 Mb/s (bits 7:6 = 10b).
inline constexpr uint32_t kVfDefaultStatus = 0x00000083;
inline constexpr unsigned kMostVfNumber = 15;

struct VfSetup {
    unsigned number = 0;
    uint32_t status = kVfDefaultStatus;
};

class DmaPart;

class VfPart : public Part {
public:
    explicit VfPart(VfSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    void Joined(Part& other) override;

    unsigned Number() const { return setup_.number; }
    // The counter at `offset` (one of kVfCounters) from now on counts on from `value`; another offset throws
    // std::invalid_argument.
    void SetVfCounter(uint64_t offset, uint32_t value);
    // What a read of the counter at `offset` answers now.
    uint32_t VfCounter(uint64_t offset);

private:
    // What the record's last event seen looked like, to tell that the record was cleared since.
    struct Seen {
        size_t index = 0;
        std::string kind;
        std::string subject;
        int64_t value = 0;
        uint64_t timeNs = 0;
        size_t bytes = 0;
    };

    uint32_t& Counter(uint64_t offset);
    // Counts what the dma part moved since the last look.
    void Catch();
    // The record's events up to `seen` are counted.
    void Remember(size_t seen);

    VfSetup setup_;
    uint32_t counters_[std::size(kVfCounters)] = {};
    // Bit 1 of 0x0100 and 0x0400 as written.
    uint32_t rctl_ = 0;
    uint32_t tctl_ = 0;
    DmaPart* dma_ = nullptr;
    size_t transmittedSeen_ = 0;
    Seen received_;
};

// The description objects of the "vf" option, for the documentation check.
std::span<const description::ObjectKeys* const> VfObjects();
// The part from the "vf" option.
std::shared_ptr<Part> LoadVirtualFunction(const description::json& options, const std::string& where);

}  // namespace sim::gbe
