// Tests only (the member functions are in vz10x_test_support.cpp, compiled once): a physical function of module 0
// brought up through the library's ToviInitializeAdapter on a simulated "gbe" at 0000:03:00.0 (memory BAR 0 at
// 0xF7C00000, I/O BAR 2 at 0xE000, decoding on, the library's driver loaded), so that its windows are the module's own:
// the mapped register set, the I/O ports and, where the test asks for them, the configuration-space window and an MSI-X
// BAR. What the controller saw comes back as register accesses with their path, PHY accesses with their page and port
// writes; the model's log, the record, the system log and the library's state start empty for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"

namespace vz10x_test {

// One access as the controller's log keeps it (a run of alike accesses is one).
struct RegisterAccess {
    bool write;
    sim::gbe::Path path;
    uint64_t offset;
    uint64_t value;
    bool operator==(const RegisterAccess&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RegisterAccess& access);

// One PHY register access the controller carried out: 'R' or 'W', the page the PHY put it on (0 for a register of
// every page), the register and the value.
struct PhyAccess {
    char kind;
    unsigned page;
    unsigned reg;
    unsigned value;
    bool operator==(const PhyAccess&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PhyAccess& access);

// A dword written to a port.
struct PortWrite {
    uint64_t port;
    uint32_t value;
    bool operator==(const PortWrite&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PortWrite& write);

// A parameterised case's name: its row's own.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

class Vz10xAdapterTest : public testing::Test {
protected:
    static constexpr UINT64 kMemoryBar = 0xF7C00000;
    static constexpr UINT16 kIoBase = 0xE000;
    // Where the BAR that the options' "msix_bar" names lies.
    static constexpr UINT64 kMsixBar = 0xF7C20000;

    Vz10xAdapterTest();
    ~Vz10xAdapterTest() override;

    // The controller `deviceId` with the model's `options`, opened with `initFlags`; its status.
    TOVI_STATUS Open(UINT16 deviceId, const std::string& options = "{}", UINT32 initFlags = 0) {
        Install(deviceId, options);
        return OpenInstalled(initFlags);
    }
    // The function and its model alone, for a test that shapes them further before OpenInstalled. Installing
    // again replaces the function.
    void Install(UINT16 deviceId, const std::string& options = "{}");
    // The registers through configuration dwords 38 and 39 too, as the types with that window have them.
    void BindConfigurationWindow();
    TOVI_STATUS OpenInstalled(UINT32 initFlags = 0);
    void Close();

    TOVI_ADAPTER_STRUCTURE& Adapter() { return *static_cast<TOVI_ADAPTER_STRUCTURE*>(h_); }
    kevra_hw& Hw() { return *ToviVz10xSharedCode(&Adapter()); }

    // The model's log, the record and the system log start again.
    void Forget();
    // Since the last Forget(): the controller's register accesses, its PHY accesses and the port writes.
    std::vector<RegisterAccess> Log() const;
    // The writes of Log(), in order.
    std::vector<RegisterAccess> Writes() const;
    std::vector<PhyAccess> PhyAccesses() const;
    std::vector<PortWrite> PortWrites() const;
    std::string& SystemLog() { return log_.Content(); }
    std::vector<tovi_api_test::Line> LogLines() { return tovi_api_test::Lines(SystemLog()); }
    // The texts of the system log's lines written under `mask`.
    std::vector<std::string> Traces(UINT32 mask);

    sim::Machine& machine_ = sim::Reset();
    sim::FileNode& log_ = machine_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    std::shared_ptr<sim::ToviDriver> driver_;
    std::shared_ptr<sim::PciFunction> function_;
    std::shared_ptr<sim::gbe::Controller> gbe_;
    TOVI_ADAPTER_HANDLE h_ = nullptr;

private:
    static void ResetLibrary();
};

}  // namespace vz10x_test
