// The "gbe" adapter model: a gigabit controller behind a memory BAR of
// 0x20000 bytes, built on the adapters' shared controller core
// (parts/sim_controller_core.h). A write of CTRL bit 26 (at 0x0000 or its
// alias 0x0004, through any path), or of bit 29 where the options say so, is
// its device reset.
#pragma once

#include <cstdint>

#include "simulator/adapters/gbe/sim_gbe_store.h"
#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/pci/sim_pci.h"

namespace sim::gbe {

inline constexpr uint64_t kMemoryBarSize = 0x20000;
inline constexpr uint64_t kCtrl = 0x0000;
inline constexpr uint64_t kCtrlAlias = 0x0004;
inline constexpr uint64_t kStatus = 0x0008;
inline constexpr uint64_t kIcr = 0x00C0;
inline constexpr uint32_t kCtrlMasterDisable = 1u << 2;
inline constexpr uint32_t kCtrlReset = 1u << 26;
inline constexpr uint32_t kCtrlPhyReset = 1u << 29;
inline constexpr uint32_t kStatusMasterEnable = 1u << 19;
inline constexpr uint64_t kFirstCounter = 0x4000;
inline constexpr uint64_t kLastCounter = 0x4140;

using adapter::Access;
using adapter::AttachIoWindow;
using adapter::FindPart;
using adapter::Part;
using adapter::Path;
using adapter::PathName;
using adapter::TrailEntry;
using adapter::WindowBlock;

struct ControllerOptions {
    // Bit 29 of CTRL resets the device too (the later MAC types).
    bool resetBit29 = false;
};

class Controller : public adapter::Controller {
public:
    static constexpr char kModelName[] = "gbe";

    Controller(PciAddress address, ControllerOptions options);
};

}  // namespace sim::gbe
