// The fixture of the library's end-to-end tests: a fresh simulated machine
// from one bundled description in tovi/machines, and the library's state as
// at process start.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/little_endian.h"

#include "simulator/sim_machine.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"

namespace tovi_e2e {

// One register write as the record holds it: the path is "memory" unless the model names another.
struct RegisterWrite {
    UINT32 offset = 0;
    UINT32 value = 0;
    std::string path;
    bool operator==(const RegisterWrite&) const = default;
};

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

    // The register writes recorded for one function, in order; only those at `offset` when it is given.
    std::vector<RegisterWrite> RegisterWrites(const std::string& subject,
                                              std::optional<UINT32> offset = std::nullopt) const {
        std::vector<RegisterWrite> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("adapter_register_write")) {
            if (event.subject != subject || (offset && static_cast<UINT32>(event.value) != *offset)) continue;
            writes.push_back({static_cast<UINT32>(event.value), le::Read32Or(std::span<const uint8_t>(event.data), 0),
                              event.arguments.empty() ? "memory" : event.arguments[0]});
        }
        return writes;
    }
    // The configuration dwords written to one function at a byte offset, in order.
    std::vector<UINT32> ConfigWrites(const std::string& subject, UINT32 offset) const {
        std::vector<UINT32> values;
        for (const sim::Event& event : machine_->GetRecord().OfKind("pci_config_write")) {
            if (event.subject == subject && static_cast<UINT32>(event.value) == offset) {
                values.push_back(le::Read32Or(std::span<const uint8_t>(event.data), 0));
            }
        }
        return values;
    }

    sim::Machine* machine_ = nullptr;

private:
    std::string description_;
};

}  // namespace tovi_e2e
