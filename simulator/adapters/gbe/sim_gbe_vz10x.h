// The "vz10x" part of the gigabit controller: the older families' plain registers with reset values of their own,
// the transmit FIFO pointers (head 0x3410, tail 0x3418, saved head 0x3420, saved tail 0x3428), the transmit
// descriptor head and tail (0x3810, 0x3818), PBA (0x1000) and MANC (0x5820) but for the bits the "host_interface"
// (0, 1, 17, 30) and "link" (18) parts answer. Each named register keeps what is written and returns to its given
// value at a device reset; registers not named stay the store's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kVz10xPba = 0x1000;
inline constexpr uint64_t kVz10xTxFifoHead = 0x3410;
inline constexpr uint64_t kVz10xTxFifoTail = 0x3418;
inline constexpr uint64_t kVz10xTxFifoSavedHead = 0x3420;
inline constexpr uint64_t kVz10xTxFifoSavedTail = 0x3428;
inline constexpr uint64_t kVz10xTxDescriptorHead = 0x3810;
inline constexpr uint64_t kVz10xTxDescriptorTail = 0x3818;
inline constexpr uint64_t kVz10xManc = 0x5820;
// MANC bits other parts answer: the host interface's 0, 1, 17 and 30, the link part's 18.
inline constexpr uint32_t kVz10xMancOthers = (1u << 0) | (1u << 1) | (1u << 17) | (1u << 18) | (1u << 30);

struct Vz10xSetup {
    // Reset value by register offset; only these registers are the part's.
    std::map<uint64_t, uint32_t> resetValues;
    // Where refusals name the description.
    std::string where = "vz10x";
};

class Vz10xPart : public Part {
public:
    explicit Vz10xPart(Vz10xSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    // Refuses a part claiming one of its bits.
    void Joined(Part& other) override;

private:
    Vz10xSetup setup_;
    std::map<uint64_t, uint32_t> values_;
};

// The description objects of the "vz10x" option, for the documentation check.
std::span<const description::ObjectKeys* const> Vz10xObjects();
// The part from the "vz10x" option.
std::shared_ptr<Part> LoadVz10x(const description::json& options, const std::string& where);

}  // namespace sim::gbe
