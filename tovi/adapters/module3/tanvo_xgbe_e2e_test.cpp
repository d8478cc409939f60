// Module 3 against its bundled machine: through the library alone it takes the physical function and refuses
// the VZ403 virtual function beside it; on the controller opened through the test module, the hardware layer's
// set-up, bus information, the firmware-shared semaphore, the stop, the start and the counter clear reach the
// model as their writes in order.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/strings.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr const char* kController = "0000:04:00.0";

struct Write {
    UINT32 offset = 0;
    UINT32 value = 0;
    bool operator==(const Write&) const = default;
};

class XgbeEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    XgbeEndToEnd() : BundledMachineTest("xgbe-basic.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        loadedUs_ = machine_->Clock().MonotonicNs() / 1000;
    }

    void StartPlatform() {
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }
    // The controller's register writes recorded since the last call.
    std::vector<Write> Writes() {
        std::vector<Write> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("adapter_register_write")) {
            if (event.subject != kController) continue;
            writes.push_back({static_cast<UINT32>(event.value), le::Read32Or(std::span<const uint8_t>(event.data), 0)});
        }
        machine_->GetRecord().Clear();
        return writes;
    }

    uint64_t loadedUs_ = 0;  // the controller's clock starts with the description
};

TEST_F(XgbeEndToEnd, ModuleThreeTakesThePhysicalFunctionAndNoModuleTheVZ403VirtualFunction) {
    StartPlatform();
    _TOVI_DEVICE_LOCATION controller = tovi_test::Slot(4, 0);
    EXPECT_EQ(ToviGetDeviceFamily(&controller), 3u);
    CHAR name[128] = {};
    UINT32 length = sizeof name;
    ASSERT_EQ(ToviGetDeviceBrandingString(&controller, name, &length), TOVI_SUCCESS);
    EXPECT_STREQ(name, "Corva(R) VZ412 10 Gigabit Desktop Adapter");

    _TOVI_DEVICE_LOCATION vf = tovi_test::Slot(4, 0, 1);
    TOVI_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(ToviInitializeAdapter(vf, nullptr, &handle, 0), tovi_test::kWrongModule);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(XgbeEndToEnd, TheHardwareLayerSetsUpTalksToFirmwareStopsAndStarts) {
    tanvo_fixture::XgbeAdapter adapter(*machine_, {.device = TANVO_DEV_ID_VZ412_SFP});
    ASSERT_EQ(adapter.OpenStatus(), TOVI_SUCCESS);
    tanvo_hw& hw = adapter.Hw();

    ASSERT_EQ(tanvo_init_shared_code(&hw), 0);
    EXPECT_EQ(hw.mac.type, tanvo_mac_VZ412EB);
    EXPECT_EQ(hw.mac.ops.start_hw, &tanvo_start_hw_generic);
    EXPECT_EQ(hw.mac.ops.stop_adapter, &tanvo_stop_adapter_generic);
    EXPECT_EQ(hw.mac.ops.acquire_swfw_sync, &tanvo_acquire_swfw_sync);
    EXPECT_TRUE(Writes().empty()) << "the set-up only reads";

    // Link status 0x0082 in the description: x8 at 5 GT/s; function 0.
    ASSERT_EQ(tanvo_get_bus_info(&hw), 0);
    EXPECT_EQ(hw.bus.type, tanvo_bus_type_pci_express);
    EXPECT_EQ(hw.bus.width, tanvo_bus_width_pcie_x8);
    EXPECT_EQ(hw.bus.speed, tanvo_bus_speed_5000);
    EXPECT_EQ(hw.bus.func, 0);
    EXPECT_EQ(hw.bus.lan_id, 0);
    EXPECT_TRUE(Writes().empty());

    // Firmware holds the MAC registers' resource (0x8 << 5) for the machine's first 12 ms: each round takes and
    // gives back the EEPROM semaphore and waits 5 ms; the first round after the span sets the mask.
    const uint64_t before = adapter.NowUs() - loadedUs_;
    ASSERT_LT(before, 12000u) << "the span is still running";
    ASSERT_EQ(tanvo_acquire_swfw_sync(&hw, 0x8), 0);
    EXPECT_GE(adapter.NowUs() - loadedUs_, 12000u);
    const size_t rounds = (12000 - before + 4999) / 5000 + 1;
    std::vector<Write> acquire;
    for (size_t round = 0; round < rounds; ++round) {
        acquire.push_back({0x10140, 0x2});
        if (round + 1 == rounds) acquire.push_back({0x10160, 0x8});
        acquire.push_back({0x10140, 0x0});
    }
    EXPECT_EQ(Writes(), acquire);
    tanvo_release_swfw_sync(&hw, 0x8);
    EXPECT_EQ(Writes(), (std::vector<Write>{{0x10140, 0x2}, {0x10160, 0x0}, {0x10140, 0x0}}));

    // Two queues each way, as a family sets them; the receive descriptor controls hold their enable bit.
    hw.mac.max_tx_queues = 2;
    hw.mac.max_rx_queues = 2;
    adapter.Model().Registers().Poke(0x1028, 0x02000000);
    adapter.Model().Registers().Poke(0x1068, 0x02000001);
    ASSERT_EQ(tanvo_stop_adapter(&hw), 0);
    EXPECT_EQ(hw.adapter_stopped, TRUE);
    EXPECT_EQ(Writes(), (std::vector<Write>{{0x3000, 0x0},
                                            {0x888, 0xFFFFFFFF},
                                            {0x6028, 0x04000000},
                                            {0x6068, 0x04000000},
                                            {0x1028, 0x04000000},
                                            {0x1068, 0x04000001},
                                            {0x0, 0x4}}));

    // The start clears the counters, sets CTRL_EXT bit 16 and leaves the stopped state.
    adapter.Model().Registers().Poke(0x4000, 7);
    ASSERT_EQ(tanvo_start_hw(&hw), 0);
    EXPECT_EQ(hw.adapter_stopped, FALSE);
    EXPECT_EQ(Writes(), (std::vector<Write>{{0x18, 0x10000}}));
    EXPECT_EQ(adapter.Model().Registers().Peek(0x4000), 0u);

    adapter.Model().Registers().Poke(0x4000, 7);
    ASSERT_EQ(tanvo_clear_hw_cntrs(&hw), 0);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(adapter.Model().Registers().Peek(0x4000), 0u);
}

}  // namespace
