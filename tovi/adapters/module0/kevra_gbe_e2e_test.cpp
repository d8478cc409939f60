// The gigabit shared code against the simulated controller of a bundled
// machine: the family set-up without the device's own initialisation, then
// the receive addresses, a multicast list and the VLAN table as the record
// shows their register writes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_fixture.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT16 kController = 0x7A66;

class GbeEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    GbeEndToEnd() : BundledMachineTest("gbe-basic.json") {}

    // The register writes recorded since the last call: offset and value.
    std::vector<std::pair<UINT32, UINT32>> Writes() {
        std::vector<std::pair<UINT32, UINT32>> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("adapter_register_write")) {
            writes.emplace_back(static_cast<UINT32>(event.value), le::Read32Or(event.data, 0, 0));
        }
        machine_->GetRecord().Clear();
        return writes;
    }
};

TEST_F(GbeEndToEnd, SetUpThenTheReceiveFiltersReachTheController) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 0), tovi_test::kMakerVendorId, kController,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    EXPECT_EQ(hw.bus.pci_cmd_word, 0x0007) << "saved before the set-up";
    EXPECT_NE(hw.hw_addr, nullptr);
    EXPECT_EQ(hw.io_base, 0xE000u);

    ASSERT_EQ(kevra_setup_init_funcs(&hw, FALSE), 0);
    EXPECT_EQ(hw.mac.type, kevra_VZ121);
    Writes();

    // Receive addresses: slot 0 from addr, every other slot cleared (low, then high).
    hw.mac.addr[0] = 0x00;
    hw.mac.addr[1] = 0x1B;
    hw.mac.addr[2] = 0x21;
    hw.mac.addr[3] = 0x3C;
    hw.mac.addr[4] = 0x4D;
    hw.mac.addr[5] = 0x5E;
    kevra_init_rx_addrs_generic(&hw, 4);
    const std::vector<std::pair<UINT32, UINT32>> rar = Writes();
    const std::vector<std::pair<UINT32, UINT32>> wantedRar = {
        {0x05400, 0x3C211B00}, {0x05404, 0x80005E4D},  //
        {0x05408, 0},          {0x0540C, 0},          {0x05410, 0}, {0x05414, 0}, {0x05418, 0}, {0x0541C, 0},
    };
    EXPECT_EQ(rar, wantedRar);

    // Two multicast addresses: their hash bits, written from the highest register down.
    hw.mac.mta_reg_count = 128;
    hw.mac.mc_filter_type = 0;
    UINT8 list[12] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34, 0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    kevra_update_mc_addr_list_generic(&hw, list, 2);
    const std::vector<std::pair<UINT32, UINT32>> mta = Writes();
    ASSERT_EQ(mta.size(), 128u);
    EXPECT_EQ(mta.front().first, 0x05200u + 4 * 127);
    EXPECT_EQ(mta.back().first, 0x05200u);
    std::vector<std::pair<UINT32, UINT32>> set;
    for (const auto& write : mta) {
        if (write.second != 0) set.push_back(write);
    }
    // 0x341 -> register 0x1A bit 1; 0x010 -> register 0 bit 16.
    EXPECT_EQ(set, (std::vector<std::pair<UINT32, UINT32>>{{0x05268, 0x2}, {0x05200, 0x10000}}));

    // The VLAN table: all 128 dwords cleared, in order.
    kevra_clear_vfta_generic(&hw);
    const std::vector<std::pair<UINT32, UINT32>> vfta = Writes();
    ASSERT_EQ(vfta.size(), 128u);
    for (UINT32 at = 0; at < vfta.size(); ++at) {
        EXPECT_EQ(vfta[at], (std::pair<UINT32, UINT32>{0x5600 + 4 * at, 0})) << at;
    }
}

}  // namespace
