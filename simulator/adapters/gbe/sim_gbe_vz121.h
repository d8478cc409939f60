// The "vz121" part of the gigabit controller: the family's own register bits.
// Each group is the part's only when the description names it:
// - EECD (0x00010): the size field (bits 11-14), bit 8 NVM present, bit 10
//   16-bit addressing and bit 19 flash detected as straps writes leave; the
//   bit-bang error flags 15-17, bit 15 cleared by writing it 1, all three by
//   writing bit 18 (which reads 0).
// - CTRL (0x00000 and its alias 0x00004) bits 26 and 29: a write setting one
//   reads back set for a time, then clear.
// - STATUS (0x00008) bit 20: set by every device reset, a write of 1 clears it.
// - The 8-bit indirect registers 0x00024, 0x05B44, 0x05B48, 0x05B4C: a write
//   (data bits 0-7, offset bits 8-15) stores the byte at that offset and is
//   recorded; bit 31 (ready) reads set after a write unless the register is
//   faulty.
// - Queue enable, bit 25 of the receive (0x02828) and transmit (0x03828)
//   descriptor controls of queues 0-3 (0x100 apart): set at once, clear a time
//   after a write clearing it, or never.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint32_t kEecdNvmPresent = 1u << 8;
inline constexpr uint32_t kEecdAddress16 = 1u << 10;
inline constexpr unsigned kEecdSizeShift = 11;
inline constexpr uint32_t kEecdSizeField = 0xFu << kEecdSizeShift;
inline constexpr uint32_t kEecdErrorFlags = 0x7u << 15;
inline constexpr uint32_t kEecdErrorFirst = 1u << 15;
inline constexpr uint32_t kEecdErrorClear = 1u << 18;
inline constexpr uint32_t kEecdFlashDetected = 1u << 19;
inline constexpr uint32_t kStatusDeviceReset = 1u << 20;
inline constexpr uint32_t kIndirectReady = 1u << 31;
inline constexpr std::array<uint64_t, 4> kIndirectRegisters = {0x00024, 0x05B44, 0x05B48, 0x05B4C};
inline constexpr uint64_t kRxQueueControl = 0x02828;
inline constexpr uint64_t kTxQueueControl = 0x03828;
inline constexpr uint64_t kQueueStride = 0x100;
inline constexpr unsigned kQueues = 4;
inline constexpr uint32_t kQueueEnable = 1u << 25;

struct Vz121Eecd {
    uint32_t sizeField = 0;
    bool nvmPresent = true;
    bool address16 = false;
    bool flashDetected = false;
    // Of bits 15-17, set from the start.
    uint32_t errors = 0;
};

struct Vz121Queues {
    bool enabled = false;
    uint64_t disableNs = 0;
    bool neverDisables = false;
};

struct Vz121Setup {
    std::optional<Vz121Eecd> eecd;
    // How long bits 26 and 29 of CTRL read back set.
    std::optional<uint64_t> ctrlClearNs;
    // STATUS bit 20 at the start.
    std::optional<bool> statusResetDone;
    // Indirect registers whose ready bit never sets.
    std::optional<std::set<uint64_t>> indirectNeverReady;
    std::optional<Vz121Queues> queues;
};

class Vz121Part : public Part {
public:
    explicit Vz121Part(Vz121Setup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

private:
    struct Indirect {
        std::map<uint8_t, uint8_t> bytes;
        std::optional<uint8_t> lastOffset;
    };
    struct Queue {
        bool enabled = false;
        // Set while a disable is under way.
        std::optional<uint64_t> disabledAtNs;
    };
    uint32_t ReadQueue(const Queue& queue, uint64_t nowNs) const;
    Queue* QueueAt(uint64_t reg);

    Vz121Setup setup_;
    uint32_t eecdErrors_ = 0;
    std::array<std::optional<uint64_t>, 2> ctrlSetNs_{};  // bits 26 and 29
    bool statusResetDone_ = false;
    std::map<uint64_t, Indirect> indirect_;
    std::array<Queue, 2 * kQueues> queues_{};
};

// The description objects of the "vz121" option, for the documentation check.
std::span<const description::ObjectKeys* const> Vz121Objects();
// The part from the "vz121" option.
std::shared_ptr<Part> LoadVz121(const description::json& options, const std::string& where);

}  // namespace sim::gbe
