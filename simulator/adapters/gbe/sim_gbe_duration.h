// The virtual times of a "gbe" description are the adapters' shared readers'.
#pragma once

#include "simulator/adapters/parts/sim_duration.h"

namespace sim::gbe {

using adapter::DurationNs;
using adapter::kLongestDurationUs;

}  // namespace sim::gbe
