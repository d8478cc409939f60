// The adapter of a bundled machine description opened by a module that
// reaches the 32-bit registers through the window in configuration space,
// as the gigabit module does: the public register operations go through the
// driver's configuration requests, and the memory BAR shows the same
// registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ConfigWrite = std::pair<int64_t, Bytes>;

// BAR 0 of the description's adapter.
constexpr uint64_t kBar0 = 0xF0000000;

class AdapterWindowEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    AdapterWindowEndToEnd() : BundledMachineTest("adapter-window.json") {}

    // The adapter's configuration writes from the `from`-th on.
    std::vector<ConfigWrite> ConfigWrites(size_t from = 0) const {
        std::vector<ConfigWrite> writes;
        for (const auto& event : machine_->GetRecord().OfKind("pci_config_write")) {
            if (event.subject == "0000:03:00.0") writes.emplace_back(event.value, event.data);
        }
        writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(std::min(from, writes.size())));
        return writes;
    }
};

TEST_F(AdapterWindowEndToEnd, PublicRegisterOperationsGoThroughTheWindowAndTheBarShowsTheSameRegisters) {
    tovi_test_module::ScopedModule module(
        0, {.devices = {{tovi_test::kMakerVendorId, 0x2410}}, .csrWindow = tovi_test_module::CsrWindow{}});
    testing::internal::CaptureStdout();
    ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
    testing::internal::GetCapturedStdout();
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0, 0), nullptr, &handle, TOVI_INIT_FLAG_TAKE_FROM_DRIVER),
              TOVI_SUCCESS);
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(handle);
    EXPECT_EQ(adapter->PciCsrIoInfo.PciIoAddrOffset, 38u);
    EXPECT_EQ(adapter->PciCsrIoInfo.PciIoDataOffset, 39u);
    EXPECT_EQ(adapter->PciCsrIoInfo.PciIoAddrEnMask, 0x80000000u);
    EXPECT_EQ(adapter->NdiFunctions.ToviFuncReadMacRegister32, &_ToviGenericReadMacRegister32Pci);
    EXPECT_EQ(adapter->NdiFunctions.ToviFuncWriteMacRegister32, &_ToviGenericWriteMacRegister32Pci);
    ASSERT_NE(adapter->RegisterSet, nullptr);

    const size_t before = ConfigWrites().size();
    const size_t writeRequests = RequestCount("0x802/5");
    const size_t readRequests = RequestCount("0x802/4");
    UINT32 value = 0;
    EXPECT_EQ(ToviReadMacRegister32(handle, 0x8, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x80080783u) << "the description's register";
    EXPECT_EQ(ToviWriteMacRegister32(handle, 0x100, 0xA5C3F00D), TOVI_SUCCESS);

    // Five configuration writes, all the driver's requests, and one read.
    EXPECT_EQ(ConfigWrites(before), (std::vector<ConfigWrite>{{0x98, {0x08, 0x00, 0x00, 0x80}},
                                                              {0x98, {0x08, 0x00, 0x00, 0x00}},
                                                              {0x98, {0x00, 0x01, 0x00, 0x80}},
                                                              {0x9C, {0x0D, 0xF0, 0xC3, 0xA5}},
                                                              {0x98, {0x00, 0x01, 0x00, 0x00}}}));
    EXPECT_EQ(RequestCount("0x802/5") - writeRequests, 5u);
    EXPECT_EQ(RequestCount("0x802/4") - readRequests, 1u);
    const auto registerWrites = machine_->GetRecord().OfKind("adapter_register_write");
    ASSERT_EQ(registerWrites.size(), 1u);
    EXPECT_EQ(registerWrites[0].value, 0x100);
    EXPECT_EQ(registerWrites[0].data, (Bytes{0x0D, 0xF0, 0xC3, 0xA5}));

    // The memory BAR: the module's own 16-bit slots over its mapping, and a mapping of the test's.
    UINT16 low = 0;
    UINT16 high = 0;
    EXPECT_EQ(ToviReadMacRegister16(handle, 0x100, &low), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadMacRegister16(handle, 0x102, &high), TOVI_SUCCESS);
    EXPECT_EQ(low, 0xF00Du);
    EXPECT_EQ(high, 0xA5C3u);
    void* mapped = machine::MapPhysical(kBar0, 0x1000, true);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(machine::Load32(static_cast<uint8_t*>(mapped) + 0x8), 0x80080783u);
    // And back: a write through the BAR is what the window reads.
    EXPECT_EQ(ToviWriteMacRegister16(handle, 0x10A, 0x1234), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadMacRegister32(handle, 0x108, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x12340000u);
    machine::UnmapPhysical(mapped, 0x1000);

    EXPECT_EQ(_ToviReadMacReg(handle, 0x100), 0xA5C3F00Du);
    EXPECT_EQ(_ToviRead64BitMacReg(handle, 0xFC), 0xA5C3F00D00000000u);
    EXPECT_EQ(_ToviRead64BitMacReg(handle, 0x104), 0x1234000000000000u);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    EXPECT_EQ(module.CallsOf("ReleaseAdapter").size(), 1u);
    EXPECT_EQ(ToviExitOs(), TOVI_SUCCESS);
}

}  // namespace
