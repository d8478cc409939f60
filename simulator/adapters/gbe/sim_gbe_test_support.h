// Tests only: a "gbe" controller on 0000:03:00.0 bound in a fresh machine or described for the loader, and the
// check that a part's loader refuses its options.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace sim_gbe_test {

inline constexpr uint16_t kVendor = 0x1E7C;
inline constexpr uint16_t kDevice = 0x7A66;
// A VZ121 family function, for the parts of that family.
inline constexpr uint16_t kVz121Device = 0x7A83;

// A machine description: 0000:03:00.0 (`device`, a hex text) with BAR 0 at 0xF7C00000 and a "gbe" of the model
// options `options` on it.
inline std::string GbeDescription(const std::string& options, const std::string& device = "0x7a66") {
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": ")" + device + R"(",
        "bars": [{"kind": "mem32", "address": "0xf7c00000", "size": "0x20000"}]}],
        "adapters": [{"address": "0000:03:00.0", "model": "gbe", "model_options": )" +
           options + "}]}";
}

// A part's loader `load` refuses `options`, naming `message`.
template <typename Load>
void ExpectPartRefused(Load load, const std::string& options, const std::string& message) {
    try {
        load(sim::description::json::parse(options), "part");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
}

class GbeFixture : public ::testing::Test {
protected:
    // Binds a "gbe" of `options` to BAR 0 (0x20000 bytes of memory) of a new function `device`.
    sim::gbe::Controller& BindGbe(const sim::description::json& options, uint16_t device = kDevice) {
        machine_ = &sim::Reset();
        function_ = sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 3}, kVendor, device);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7C00000, .size = 0x20000});
        controller_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function_, 0, "gbe", options));
        return *controller_;
    }
    void Wait(uint64_t us) { machine_->Clock().Advance(us * 1000); }
    uint32_t Read32(uint64_t reg) { return static_cast<uint32_t>(controller_->Read(reg, 4)); }
    void Write32(uint64_t reg, uint32_t value) { controller_->Write(reg, 4, value); }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<sim::PciFunction> function_;
    std::shared_ptr<sim::gbe::Controller> controller_;
};

}  // namespace sim_gbe_test
