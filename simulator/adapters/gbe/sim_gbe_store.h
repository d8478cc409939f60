// The gigabit controller's register store is the adapters' shared one.
#pragma once

#include "simulator/adapters/parts/sim_register_store.h"

namespace sim::gbe {

using adapter::Change;
using adapter::Lanes;
using adapter::RegisterSetup;
using adapter::Store;
using adapter::Trigger;

}  // namespace sim::gbe
