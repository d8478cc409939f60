// The "mdio_pins" part of the gigabit controller: a clause-22 management slave on four CTRL pins over the PHYs of
// the "phy" part. CTRL bit 20 is the data line, bit 21 the clock, bit 24 the data direction (1: the host drives),
// bit 25 the clock direction. At each rising clock edge while the host drives, the slave samples the data line:
// it wants `preamble_ones` ones, then start 01, opcode 01 (write) or 10 (read), a 5-bit PHY address and a 5-bit
// register; a write then takes two turnaround bits and 16 data bits, a read answers on the edge after the header
// (turnaround, the slave drives 0) and the 16 next edges (the data, MSB first) while bit 24 is input. A frame
// without its preamble or start is ignored. Each frame is recorded as a `gbe_mdio_frame`.
// CTRL_EXT bit 8 (direction) and bit 4 (value) are the PHY's reset pin: while it is driven low the PHY reads all
// ones and drops writes; releasing it puts every PHY's page state back to page 0, recorded as a
// `gbe_mdio_pin_reset` whose value is how long the pin was held low, in ns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint32_t kMdioPinData = 1u << 20;
inline constexpr uint32_t kMdioPinClock = 1u << 21;
inline constexpr uint32_t kMdioPinDataOut = 1u << 24;
inline constexpr uint32_t kMdioPinClockOut = 1u << 25;
inline constexpr uint32_t kMdioPinsCtrlMask = kMdioPinData | kMdioPinClock | kMdioPinDataOut | kMdioPinClockOut;
inline constexpr uint32_t kPhyResetPinValue = 1u << 4;
inline constexpr uint32_t kPhyResetPinOut = 1u << 8;
inline constexpr uint32_t kPhyResetPinMask = kPhyResetPinValue | kPhyResetPinOut;

struct MdioPinsSetup {
    unsigned preambleOnes = 32;  // ones the slave needs before the start bits
    bool idleHigh = true;        // what the data line reads when nobody drives it
    bool resetPin = true;        // CTRL_EXT bits 4 and 8 are the PHY's reset pin
};

class PhyPart;

class MdioPinsPart : public Part {
public:
    explicit MdioPinsPart(MdioPinsSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    void Joined(Part& other) override;

private:
    enum class Phase { kPreamble, kStart, kHeader, kWriteRest, kReadTurnaround, kReadData };
    void RisingEdge(uint64_t nowNs);
    void Sample(bool bit, uint64_t nowNs);
    void Idle();
    bool PhyInReset() const { return resetLowSinceNs_.has_value(); }
    void Record(bool write, unsigned address, unsigned reg, uint16_t data, uint64_t nowNs);
    void ResetPin(uint32_t ext, uint64_t nowNs);

    MdioPinsSetup setup_;
    PhyPart* phy_ = nullptr;
    uint32_t ctrl_ = 0;  // the four CTRL pins as written
    uint32_t ext_ = 0;   // the two CTRL_EXT pins as written
    Phase phase_ = Phase::kPreamble;
    unsigned ones_ = 0;
    unsigned bits_ = 0;     // bits of the current phase so far
    uint32_t shifted_ = 0;  // the bits sampled in the current phase
    unsigned header_ = 0;   // opcode, address and register
    uint16_t readData_ = 0;
    bool driving_ = false;    // the slave drives the data line
    bool drivenBit_ = false;  // what it drives
    std::optional<uint64_t> resetLowSinceNs_;
};

// The description objects of the "mdio_pins" option, for the documentation check.
std::span<const description::ObjectKeys* const> MdioPinsObjects();
// The part from the "mdio_pins" option.
std::shared_ptr<Part> LoadMdioPins(const description::json& options, const std::string& where);

}  // namespace sim::gbe
