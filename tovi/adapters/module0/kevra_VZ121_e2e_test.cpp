// The VZ121 family against a bundled machine: a vz124 port 0 whose internal
// PHY links at 1000 full after autonegotiation, with four checksummed NVM
// sections and a thermal chip of two sensors. The family's own set-up, a
// reset and initialisation, the link half a second later, both thermal
// routines; the record shows the MAC reset and every PHY access inside the
// port's PHY ownership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_fixture.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT16 kController = 0x7A83;
constexpr UINT32 kCtrl = 0x00000;
constexpr UINT32 kMdic = 0x00020;
constexpr UINT32 kSwFwSync = 0x05B5C;
constexpr UINT32 kCtrlMacReset = 1u << 26;
constexpr UINT32 kPhy0Ownership = 0x0002;

UINT32 Word(const std::vector<uint8_t>& data) {
    return UINT32{data[0]} | UINT32{data[1]} << 8 | UINT32{data[2]} << 16 | UINT32{data[3]} << 24;
}

class GbeVz124EndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    GbeVz124EndToEnd() : BundledMachineTest("gbe-vz124.json") {}

    // Register writes of the record, in order: offset and value.
    std::vector<std::pair<UINT32, UINT32>> Writes() const {
        std::vector<std::pair<UINT32, UINT32>> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("adapter_register_write")) {
            if (event.data.size() == 4) writes.emplace_back(static_cast<UINT32>(event.value), Word(event.data));
        }
        return writes;
    }
};

TEST_F(GbeVz124EndToEnd, SetUpResetInitialiseLinkAndReadTheSensors) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 0), tovi_test::kMakerVendorId, kController,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    ASSERT_EQ(kevra_setup_init_funcs(&hw, TRUE), 0);
    EXPECT_EQ(hw.mac.type, kevra_vz124);
    EXPECT_EQ(hw.phy.media_type, kevra_media_type_copper);
    EXPECT_EQ(hw.phy.addr, 1u);
    EXPECT_EQ(hw.phy.id, PHYID_VZ124_INTERNAL);
    EXPECT_EQ(hw.phy.type, kevra_phy_VZ123);
    EXPECT_EQ(hw.nvm.word_size, 512);

    // As the adapter module switches autonegotiation on.
    hw.mac.autoneg = TRUE;
    hw.phy.autoneg_advertised = hw.phy.autoneg_mask;
    hw.fc.requested_mode = kevra_fc_default;

    EXPECT_EQ(kevra_get_bus_info(&hw), 0);
    EXPECT_EQ(hw.bus.func, 0);
    EXPECT_EQ(kevra_validate_nvm_checksum(&hw), 0);
    EXPECT_EQ(kevra_reset_hw(&hw), 0);
    EXPECT_EQ(kevra_init_hw(&hw), 0);
    ToviDelayMilliseconds(500);

    hw.mac.get_link_status = TRUE;
    EXPECT_EQ(kevra_check_for_link(&hw), 0);
    EXPECT_FALSE(hw.mac.get_link_status) << "the link was found";
    UINT16 speed = 0;
    UINT16 duplex = 0;
    EXPECT_EQ(kevra_get_speed_and_duplex(&hw, &speed, &duplex), 0);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(duplex, 2);

    EXPECT_EQ(kevra_init_thermal_sensor_thresh(&hw), 0);
    EXPECT_EQ(kevra_get_thermal_sensor_data(&hw), 0);
    const kevra_thermal_sensor_data& thermal = hw.mac.thermal_sensor_data;
    EXPECT_EQ(thermal.sensor[1].location, 1);
    EXPECT_EQ(thermal.sensor[1].caution_thresh, 0x50);
    EXPECT_EQ(thermal.sensor[1].max_op_thresh, 0x46);
    EXPECT_EQ(thermal.sensor[1].temp, 0x30) << "read from the chip";
    EXPECT_EQ(thermal.sensor[2].location, 2);
    EXPECT_EQ(thermal.sensor[2].caution_thresh, 0x55);
    EXPECT_EQ(thermal.sensor[2].max_op_thresh, 0x4B);
    EXPECT_EQ(thermal.sensor[2].temp, 0) << "the data routine reads the first external sensor only";

    bool macReset = false;
    bool owned = false;
    size_t phyAccesses = 0;
    for (const auto& [offset, value] : Writes()) {
        if (offset == kCtrl && (value & kCtrlMacReset) != 0) macReset = true;
        if (offset == kSwFwSync) owned = (value & kPhy0Ownership) != 0;
        if (offset == kMdic) {
            ++phyAccesses;
            EXPECT_TRUE(owned) << "MDIC written outside the PHY ownership: 0x" << std::hex << value;
        }
    }
    EXPECT_TRUE(macReset);
    EXPECT_GT(phyAccesses, 0u);
}

}  // namespace
