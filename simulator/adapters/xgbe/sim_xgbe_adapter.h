// The "xgbe" adapter model: a 10-gigabit controller on the adapters' shared
// controller core (parts/sim_controller_core.h). Its register window is the
// first `register_window` bytes of its memory BAR; the rest of the BAR is a
// plain store on the path kFlashWindow. A write of CTRL bit 26, through any
// path, is its device reset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/pci/sim_pci.h"

namespace sim::xgbe {

inline constexpr uint64_t kRegisterWindow = 0x20000;
// The VZ403's register window.
inline constexpr uint64_t kLargeRegisterWindow = 0x40000;
inline constexpr uint64_t kCtrl = 0x0000;
inline constexpr uint64_t kStatus = 0x0008;
inline constexpr uint32_t kCtrlMasterDisable = 1u << 2;
inline constexpr uint32_t kCtrlLinkReset = 1u << 3;
inline constexpr uint32_t kCtrlReset = 1u << 26;
inline constexpr uint32_t kStatusLanIdShift = 2;
inline constexpr uint32_t kStatusMasterEnable = 1u << 19;
inline constexpr uint64_t kSwsm = 0x10140;
inline constexpr uint32_t kSwsmSmbi = 1u << 0;
inline constexpr uint32_t kSwsmSwesmbi = 1u << 1;
inline constexpr uint64_t kSwFwSync = 0x10160;
// Read-only on production silicon: a driver's write-and-compare there tells debug silicon apart.
inline constexpr uint64_t kWriteProbe = 0x5010;
// EERD: a write setting the start bit completes at once (done set, all-ones data) until an EEPROM stands behind it.
inline constexpr uint64_t kEerd = 0x10014;
inline constexpr uint32_t kEerdStart = 1u << 0;
inline constexpr uint32_t kEerdDone = 1u << 1;
inline constexpr uint32_t kEerdData = 0xFFFF0000;

// The statistics registers that clear when read: runs of `count` registers `stride` bytes apart from `first`.
struct CounterRun {
    uint64_t first;
    unsigned count;
    uint64_t stride;
};
inline constexpr CounterRun kCounters[] = {
    {0x4000, 3, 4},   {0x4010, 1, 4},   {0x3FA0, 8, 4},   {0x4034, 2, 4},   {0x4040, 1, 4},   {0x3F60, 1, 4},
    {0x3F68, 1, 4},   {0xCF60, 1, 4},   {0xCF68, 1, 4},   {0x41A4, 2, 4},   {0x3F00, 8, 4},   {0x3F20, 8, 4},
    {0xCF00, 8, 4},   {0xCF20, 8, 4},   {0x4140, 8, 4},   {0x4160, 8, 4},   {0x3240, 8, 4},   {0x405C, 10, 4},
    {0x4088, 4, 4},   {0x3FC0, 8, 4},   {0x40A4, 6, 4},   {0xCF90, 1, 4},   {0x40C0, 2, 4},   {0x40D0, 10, 4},
    {0x1030, 16, 64}, {0x6030, 16, 64}, {0x1034, 16, 64}, {0x6034, 16, 64}, {0x1038, 16, 64}, {0x8700, 16, 8},
    {0x8704, 16, 8},  {0x1430, 16, 64}};

class Controller : public adapter::Controller {
public:
    static constexpr char kModelName[] = "xgbe";

    Controller(PciAddress address, uint64_t registerWindow);

    // The memory BAR: the register window, then the plain store.
    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    uint64_t registerWindow_;
};

// CTRL bits 3 (link reset) and 26 (device reset) read set for `reads` reads after a write setting them (restarting
// at each such write), then 0; or for ever. The device reset a bit 26 write starts leaves them.
class CtrlResetPart : public adapter::Part {
public:
    // nullopt: the bits never clear.
    explicit CtrlResetPart(std::optional<unsigned> reads) : reads_(reads) {}

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;

private:
    struct Bit {
        uint32_t mask;
        bool set = false;
        unsigned readsLeft = 0;
    };
    std::optional<unsigned> reads_;
    Bit bits_[2] = {{kCtrlLinkReset}, {kCtrlReset}};
};

}  // namespace sim::xgbe
