// Tests only: time passed on the simulated machine's clock.
#pragma once

#include <cstdint>

#include "simulator/sim_machine.h"

// Whole milliseconds since `startNs`, so that the small step the clock may
// take on each read does not count.
inline uint64_t MsSince(sim::Machine& m, uint64_t startNs) {
    return (m.Clock().MonotonicNs() - startNs) / 1'000'000;
}
