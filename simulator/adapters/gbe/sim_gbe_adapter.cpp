/*
 * Tells the shared controller core which register writes are a device reset, counting only reset
 * bits that lie in the written lanes.
 */
#include "simulator/adapters/gbe/sim_gbe_adapter.h"

namespace sim::gbe {

Controller::Controller(PciAddress address, ControllerOptions options)
    : adapter::Controller(address, [options](uint64_t reg, uint32_t value, uint32_t lanes) {
          const uint32_t resetBits = kCtrlReset | (options.resetBit29 ? kCtrlPhyReset : 0);
          return (reg == kCtrl || reg == kCtrlAlias) && (value & lanes & resetBits) != 0;
      }) {}

}  // namespace sim::gbe
