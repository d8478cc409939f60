// The gigabit shared code against a bundled machine whose controller has an
// M88 PHY that completes autonegotiation 300 ms after a restart, a link at
// 1000 full and management firmware answering one command: the slots a copper
// family fills, the link set-up, the link check half a second later with flow
// control resolved from the partner's pause, and a host-interface command, in
// the order the record shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_fixture.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_manage.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT16 kController = 0x7A66;
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlRxPause = 1u << 27;
constexpr UINT32 kCtrlTxPause = 1u << 28;

class GbeLinkEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    GbeLinkEndToEnd() : BundledMachineTest("gbe-link.json") {}

    // The steps the record shows: the PHY restart, each CTRL write, each host command.
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        for (const sim::Event& event : machine_->GetRecord().Events()) {
            if (event.kind == "gbe_phy_access" && event.arguments.size() > 1) {
                steps.push_back("phy " + event.arguments[1]);
            } else if (event.kind == "adapter_register_write" && event.value == kCtrl && event.data.size() == 4) {
                const UINT32 ctrl = le::Read32Or(event.data, 0, 0);
                steps.push_back((ctrl & (kCtrlRxPause | kCtrlTxPause)) == (kCtrlRxPause | kCtrlTxPause)
                                    ? "ctrl with pause"
                                    : "ctrl");
            } else if (event.kind == "gbe_host_command") {
                steps.push_back("host command");
            }
        }
        return steps;
    }
};

TEST_F(GbeLinkEndToEnd, LinkSetUpThenFlowControlAfterLinkThenAHostCommand) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 0), tovi_test::kMakerVendorId, kController,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    ASSERT_EQ(kevra_setup_init_funcs(&hw, FALSE), 0);

    // What a copper family's set-up would leave.
    hw.phy.addr = 1;
    hw.phy.id = 0x01410C20;
    hw.phy.type = kevra_phy_m88;
    hw.phy.media_type = kevra_media_type_copper;
    hw.phy.ops.read_reg = kevra_read_phy_reg_m88;
    hw.phy.ops.write_reg = kevra_write_phy_reg_m88;
    hw.phy.ops.force_speed_duplex = kevra_phy_force_speed_duplex_m88;
    hw.mac.ops.setup_physical_interface = kevra_setup_copper_link_generic;
    hw.mac.ops.get_link_up_info = kevra_get_speed_and_duplex_copper_generic;
    hw.mac.ops.check_for_link = kevra_check_for_copper_link_generic;
    hw.mac.autoneg = TRUE;
    hw.phy.autoneg_mask = 0x2F;
    hw.phy.autoneg_advertised = 0x2F;
    hw.fc.requested_mode = kevra_fc_full;
    machine_->GetRecord().Clear();

    ASSERT_EQ(kevra_setup_link_generic(&hw), 0);
    EXPECT_EQ(hw.fc.current_mode, kevra_fc_full);
    ToviDelayMilliseconds(500);

    hw.mac.get_link_status = TRUE;
    ASSERT_EQ(kevra_check_for_link(&hw), 0);
    EXPECT_FALSE(hw.mac.get_link_status) << "the link was found";
    EXPECT_EQ(hw.fc.current_mode, kevra_fc_full) << "both sides advertise pause";
    UINT16 speed = 0;
    UINT16 duplex = 0;
    EXPECT_EQ(kevra_get_speed_and_duplex(&hw, &speed, &duplex), 0);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(duplex, 2);

    hw.mac.arc_subsystem_valid = TRUE;
    hw.mac.asf_firmware_present = TRUE;
    UINT32 command[2] = {0x00000431, 0};
    ASSERT_EQ(kevra_host_interface_command(&hw, command, sizeof(command)), 0);
    EXPECT_EQ(command[0], 0x00000B31u);
    EXPECT_EQ(command[1], 0x12345678u);

    // The restart of autonegotiation; the MAC forced to the requested mode, then to the resolved one.
    const std::vector<std::string> wanted = {"phy restart", "ctrl with pause", "ctrl with pause", "host command"};
    EXPECT_EQ(Steps(), wanted);
}

}  // namespace
