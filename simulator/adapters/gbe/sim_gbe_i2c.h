// The "i2c" part of the gigabit controller: the two open-drain lines the
// driver bit-bangs through the I2C parameters register (0x102C) and the
// thermal chip on them. Bits 9 (clock out), 10 (data out), 11 (data out
// disabled) and 13 (clock out disabled) read as written; bits 12 and 14 are
// the data and clock lines, low while anyone pulls them low. A write that
// moves both lines moves data first, so a data change with the clock
// released sets up the bit before the rising edge instead of making a start
// or stop. The chip answers at 0xF8 (write) and 0xF9 (read) with a register
// pointer; every transaction from a start to its stop is recorded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kI2cParams = 0x102C;
inline constexpr uint32_t kI2cClockOut = 1u << 9;
inline constexpr uint32_t kI2cDataOut = 1u << 10;
inline constexpr uint32_t kI2cDataOutDisable = 1u << 11;
inline constexpr uint32_t kI2cDataIn = 1u << 12;
inline constexpr uint32_t kI2cClockOutDisable = 1u << 13;
inline constexpr uint32_t kI2cClockIn = 1u << 14;
inline constexpr uint8_t kThermalChipAddress = 0xF8;
// The chip's temperature and limit registers of sensor index 0..3.
inline constexpr std::array<uint8_t, 4> kThermalTempRegisters = {0x00, 0x01, 0x23, 0x2A};
inline constexpr std::array<uint8_t, 4> kThermalLimitRegisters = {0x20, 0x19, 0x1A, 0x30};

struct I2cSetup {
    // The chip's 256 byte registers (temperatures, limits and the rest).
    std::array<uint8_t, 256> registers{};
    // The first `noAckCount` address bytes for the chip go unanswered, or
    // every one with `noAckForever`.
    unsigned noAckCount = 0;
    bool noAckForever = false;
    // After each byte it takes in, the chip holds the clock low this long
    // from the driver's letting go of it.
    uint64_t clockLowNs = 0;
    bool dataStuckLow = false;
};

class I2cPart : public Part {
public:
    explicit I2cPart(I2cSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

private:
    enum class Phase { kIdle, kReceive, kAckOut, kTransmit, kAckIn, kIgnore };

    bool Clock(uint64_t nowNs) const;
    bool Data() const;
    // A clock the chip held rises at the first access after its time.
    void Settle(uint64_t nowNs);
    void ClockEdge(bool rising);
    void StartOrStop(bool start, uint64_t nowNs);
    void TakeBit(bool bit);
    void WireBit(bool bit);
    void ByteTaken();
    void Send();
    void CutShort();

    I2cSetup setup_;
    uint32_t pins_ = 0;
    // The data line at the last rising clock edge, until a start or stop
    // during that high clock shows it was no bit.
    std::optional<bool> sampled_;
    // The chip's side.
    Phase phase_ = Phase::kIdle;
    unsigned bits_ = 0;
    uint8_t shift_ = 0;
    bool pullData_ = false;
    // A byte taken: the next release of the clock is held.
    bool stretch_ = false;
    std::optional<uint64_t> holdUntilNs_;
    bool addressed_ = false;
    bool reading_ = false;
    bool pointerSet_ = false;
    uint8_t pointer_ = 0;
    unsigned noAckLeft_ = 0;
    // The wire as a monitor sees it, from a start to its stop.
    bool open_ = false;
    unsigned wireBits_ = 0;
    unsigned wireShift_ = 0;
    std::vector<std::string> tokens_;
    std::vector<uint8_t> bytes_;
};

extern const description::ObjectKeys kI2cKeys;
extern const description::ObjectKeys kI2cSensorKeys;
// The description objects of the "i2c" option, for the documentation check.
std::span<const description::ObjectKeys* const> I2cObjects();
// The part from the "i2c" option.
std::shared_ptr<Part> LoadI2c(const description::json& options, const std::string& where);

}  // namespace sim::gbe
