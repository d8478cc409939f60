// Tests only: a machine description of adapters that the loader must refuse.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "simulator/sim_machine.h"

namespace sim_adapters_test {

// Loading `description` into a fresh machine throws, naming `message`.
inline void ExpectRefused(const std::string& description, const std::string& message) {
    try {
        sim::LoadDescription(sim::Reset(), description);
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
}

}  // namespace sim_adapters_test
