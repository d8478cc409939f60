// The fixture of the library's end-to-end tests: a fresh simulated machine
// from one bundled description in tovi/machines, and the library's state as
// at process start.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "simulator/sim_machine.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"

namespace tovi_e2e {

class BundledMachineTest : public ::testing::Test {
protected:
    explicit BundledMachineTest(std::string description) : description_(std::move(description)) {}

    void SetUp() override {
        machine_ = &sim::Reset();
        tovicodes_testing::ResetState();
        tovimodules_testing::ResetState();
        device_i_testing::ResetState();
        tovi_test::ResetOsState();
        sim::LoadDescriptionFile(*machine_, std::string(ZELM_TOVI_MACHINES) + "/" + description_);
    }
    void TearDown() override {
        if (Global_ToviDeviceFileDescriptor >= 0) ToviExitOs();
        device_i_testing::ResetState();
        tovi_test::ResetOsState();
    }

    // How many driver requests of one "code/function" the record holds.
    size_t RequestCount(const std::string& subject) const {
        size_t count = 0;
        for (const auto& event : machine_->GetRecord().OfKind("tovi_request")) count += event.subject == subject;
        return count;
    }

    sim::Machine* machine_ = nullptr;

private:
    std::string description_;
};

}  // namespace tovi_e2e
