// Module 0's loopback through the library alone, on a bundled machine: a VZ122 with an M88 PHY put into PHY
// loopback at 1000 Mb by a link reset, the mode read back through the link state, then taken down again.
#include <gtest/gtest.h>

#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

class Vz10xLoopbackEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Vz10xLoopbackEndToEnd() : BundledMachineTest("gbe-module0-loopback.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }

    // The values written to the PHY's control register, in order.
    std::vector<unsigned> PhyControlWrites() const {
        std::vector<unsigned> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_phy_access")) {
            if (event.subject == "0000:03:00.0" && event.data.size() >= 6 && event.data[0] == 'W' && event.value == 0) {
                writes.push_back(static_cast<unsigned>(event.data[4] | event.data[5] << 8));
            }
        }
        return writes;
    }
};

TEST_F(Vz10xLoopbackEndToEnd, PhyLoopbackAt1000IsSetReadBackAndTakenDown) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &handle, 0), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetMacType(handle), 62u);
    machine_->GetRecord().Clear();

    TOVI_LINK_SETTINGS settings{};
    ASSERT_EQ(ToviGetLinkSettings(handle, &settings), TOVI_SUCCESS);
    settings.LoopbackMode = TOVI_LOOPBACK_MODE_PHY;
    settings.ForcedSpeedDuplex = TOVI_1000_FULL;
    TOVI_LINK_STATE state{.Size = sizeof(TOVI_LINK_STATE)};
    EXPECT_EQ(ToviResetLink(handle, &settings, &state), TOVI_SUCCESS);
    EXPECT_EQ(settings.LoopbackMode, TOVI_LOOPBACK_MODE_PHY);
    // The Soltrim script's word, then the Ydk script's.
    EXPECT_EQ(PhyControlWrites(), (std::vector<unsigned>{0x4140, 0x4140}));

    TOVI_LINK_STATE read{.Size = sizeof(TOVI_LINK_STATE)};
    ASSERT_EQ(ToviGetLinkState(handle, &read), TOVI_SUCCESS);
    EXPECT_EQ(read.LoopbackMode, TOVI_LOOPBACK_MODE_PHY);

    machine_->GetRecord().Clear();
    settings.LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    (void)ToviResetLink(handle, &settings, &state);
    // The loopback bit cleared first.
    const std::vector<unsigned> down = PhyControlWrites();
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.front(), 0x0140u);
    ASSERT_EQ(ToviGetLinkState(handle, &read), TOVI_SUCCESS);
    EXPECT_EQ(read.LoopbackMode, TOVI_LOOPBACK_MODE_NONE);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

}  // namespace
