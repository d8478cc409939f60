/*
 * Routes each access of the memory BAR by its offset and models CTRL's self-clearing reset bits.
 * Offsets below the register window take the memory path and the rest the flash window, unrebased.
 * The lambda handed to the base reports a device reset when a write sets CTRL bit 26 in lanes it
 * carries.
 */
#include "simulator/adapters/xgbe/sim_xgbe_adapter.h"

namespace sim::xgbe {

Controller::Controller(PciAddress address, uint64_t registerWindow)
    : adapter::Controller(address, [](uint64_t reg, uint32_t value,
                                      uint32_t lanes) { return reg == kCtrl && (value & lanes & kCtrlReset) != 0; }),
      registerWindow_(registerWindow) {}

uint64_t Controller::Read(uint64_t offset, unsigned width) {
    return ReadThrough(offset < registerWindow_ ? adapter::Path::kMemory : adapter::Path::kFlashWindow, offset, width);
}

void Controller::Write(uint64_t offset, unsigned width, uint64_t value) {
    WriteThrough(offset < registerWindow_ ? adapter::Path::kMemory : adapter::Path::kFlashWindow, offset, width, value);
}

std::vector<adapter::Part::Field> CtrlResetPart::Fields() const {
    return {{kCtrl, kCtrlLinkReset | kCtrlReset}};
}

uint32_t CtrlResetPart::ReadField(uint64_t, uint64_t) {
    uint32_t value = 0;
    for (Bit& bit : bits_) {
        if (!bit.set) continue;
        // Tested before the bit is returned: with reads_ = 1 the first read after a write shows
        // the bit and the second clears it. With nullopt nothing counts down.
        if (reads_ && bit.readsLeft == 0) {
            bit.set = false;
            continue;
        }
        value |= bit.mask;
        if (reads_) --bit.readsLeft;
    }
    return value;
}

void CtrlResetPart::WriteField(uint64_t, uint32_t value, uint32_t lanes, uint64_t) {
    for (Bit& bit : bits_) {
        if ((value & lanes & bit.mask) == 0) continue;
        bit.set = true;
        bit.readsLeft = reads_.value_or(0);
    }
}

}  // namespace sim::xgbe
