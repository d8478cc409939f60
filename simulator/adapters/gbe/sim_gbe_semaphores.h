// The "semaphores" part of the gigabit controller (the adapters' shared
// semaphore bits): SWSM (0x5B50) bit 0 SMBI and bit 1 SWESMBI, and
// EXTCNF_CTRL (0x0F00) bit 5, the software flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/parts/sim_semaphore_bits.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kSwsm = 0x5B50;
inline constexpr uint32_t kSwsmSmbi = 1u << 0;
inline constexpr uint32_t kSwsmSwesmbi = 1u << 1;
inline constexpr uint64_t kExtcnfCtrl = 0x0F00;
inline constexpr uint32_t kExtcnfSwFlag = 1u << 5;

using adapter::SemaphoreBit;
using adapter::SemaphoresPart;

extern const description::ObjectKeys kSemaphoresKeys;
extern const description::ObjectKeys kSemaphoreBitKeys;
// The part from the "semaphores" option.
std::shared_ptr<Part> LoadSemaphores(const description::json& options, const std::string& where);

}  // namespace sim::gbe
