// Tests only: what the configuration-variable unit's tests share: the row
// look-up, the reset of every unit they touch, and a simulated machine whose
// firmware is in normal operation and answers through its kernel client.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/display.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/nvar_support.h"
#include "telvis/telvis_reset_test_support.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace nvar_test {

// What `call` printed, without the colour escapes.
template <typename Call>
std::string Shown(Call call) {
    return StripEscapes(telvis_test::Printed(call));
}

inline _NVAR_SUPPORT_ENTRY Row(const char* name) {
    _NVAR_SUPPORT_ENTRY row{};
    EXPECT_EQ(GetNvarFileInfo(name, nullptr, &row), 0u) << name;
    return row;
}

using telvis_test::ResetUnits;

class KernelClientTest : public testing::Test {
protected:
    KernelClientTest() {
        ResetUnits();
        Global_DriverlessMode = TRUE;
        Status(telvis_test::kFwStatusRegisters[0]);
    }
    ~KernelClientTest() override { ResetUnits(); }

    void Status(uint32_t fwsts1) {
        std::array<uint32_t, 6> registers = telvis_test::kFwStatusRegisters;
        registers[0] = fwsts1;
        sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, registers);
    }
    size_t Connects() const { return m_.GetRecord().Count("vobi_connect"); }

    ScopedWorkDir work_;
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<sim::KernelClient> kernel_ = sim::InstallKernelClient(*device_);
};

}  // namespace nvar_test
