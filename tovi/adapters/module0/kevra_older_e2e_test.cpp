// The older families against a bundled machine: a VZ102 copper adapter whose
// M88 PHY is reached through the management pins of CTRL, and port 1 of a
// vz116lan controller whose shared resources are taken through SW_FW_SYNC.
// Each is set up with the device, reset, initialised and checked for link;
// the record shows the PHY frames on the pins and the semaphore bits taken
// and given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_fixture.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kSwFwSync = 0x5B5C;

struct Frame {
    std::string operation;
    unsigned address = 0;
    unsigned reg = 0;
    unsigned data = 0;
    bool operator==(const Frame&) const = default;
};

class GbeOlderEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    GbeOlderEndToEnd() : BundledMachineTest("gbe-older.json") {}

    // Set-up with the device, reset, the station address, initialisation and one link check.
    static void BringUp(kevra_hw& hw) {
        // As the adapter module's default settings leave them.
        hw.mac.autoneg = TRUE;
        hw.phy.autoneg_advertised = 0x2F;
        ASSERT_EQ(kevra_setup_init_funcs(&hw, TRUE), 0);
        ASSERT_EQ(kevra_reset_hw(&hw), 0);
        ASSERT_EQ(kevra_read_mac_addr(&hw), 0);
        ASSERT_EQ(kevra_init_hw(&hw), 0);
        hw.mac.get_link_status = TRUE;
        ASSERT_EQ(kevra_check_for_link(&hw), 0);
        EXPECT_FALSE(hw.mac.get_link_status) << "the link was seen";
    }

    std::vector<const sim::Event*> Events(const std::string& subject, const std::string& kind) const {
        std::vector<const sim::Event*> events;
        for (const sim::Event& event : machine_->GetRecord().Events()) {
            if (event.subject == subject && event.kind == kind) events.push_back(&event);
        }
        return events;
    }
    std::vector<Frame> Frames() const {
        std::vector<Frame> frames;
        for (const sim::Event* event : Events("0000:03:00.0", "gbe_mdio_frame")) {
            const std::span<const uint8_t> data(event->data);
            frames.push_back({event->arguments.at(0), data[0], data[1], le::Read16(data, 2).value_or(0)});
        }
        return frames;
    }
    // The values written to a register through the memory BAR, in order.
    std::vector<UINT32> Writes(const std::string& subject, UINT32 offset) const {
        std::vector<UINT32> values;
        for (const sim::Event* event : Events(subject, "adapter_register_write")) {
            if (event->value == offset && event->arguments.empty()) {
                values.push_back(le::Read32Or(std::span<const uint8_t>(event->data), 0));
            }
        }
        return values;
    }
};

TEST_F(GbeOlderEndToEnd, Vz102CopperTalksToItsPhyThroughTheControlPins) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 0), tovi_test::kMakerVendorId, 0x7A01,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    BringUp(hw);
    EXPECT_EQ(hw.mac.type, kevra_VZ102);
    EXPECT_EQ(hw.phy.media_type, kevra_media_type_copper);
    EXPECT_EQ(hw.phy.id, PHYID_M88_3);
    const UINT8 station[6] = {0x02, 0x1E, 0x7C, 0x00, 0x01, 0x02};
    EXPECT_EQ(std::vector<UINT8>(hw.mac.addr, hw.mac.addr + 6), std::vector<UINT8>(station, station + 6));

    // The PHY's reset pin was pulsed before the identifier was read over the pins.
    EXPECT_FALSE(Events("0000:03:00.0", "gbe_mdio_pin_reset").empty());
    const std::vector<Frame> frames = Frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Frame{"read", 1, 2, 0x0141}));
    EXPECT_EQ(frames[1], (Frame{"read", 1, 3, 0x0C50}));
    bool restarted = false;
    for (const Frame& frame : frames)
        restarted |= frame.operation == "write" && frame.reg == 0 && (frame.data & 0x0200);
    EXPECT_TRUE(restarted) << "autonegotiation restarted through the pins";
    EXPECT_TRUE(Events("0000:03:00.0", "gbe_phy_access").size() >= frames.size());

    // The MAC follows the PHY's 1000 Mb/s full duplex: speed and duplex forced from register 17.
    const std::vector<UINT32> ctrl = Writes("0000:03:00.0", kCtrl);
    ASSERT_FALSE(ctrl.empty());
    EXPECT_EQ(ctrl.back() & 0x1B01u, 0x1A01u);
}

TEST_F(GbeOlderEndToEnd, Vz116lanPortOneTakesAndGivesBackItsSharedResources) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 0, 1), tovi_test::kMakerVendorId, 0x7A3C,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    BringUp(hw);
    EXPECT_EQ(hw.mac.type, kevra_vz116lan);
    EXPECT_EQ(hw.bus.func, 1);
    EXPECT_EQ(hw.phy.id, PHYID_VZ139);
    EXPECT_TRUE(hw.dev_spec._vz116lan.mdic_wa_enable) << "Jaltor mode 00b keeps the page-select check";
    const UINT8 station[6] = {0x02, 0x1E, 0x7C, 0x00, 0x01, 0x03};
    EXPECT_EQ(std::vector<UINT8>(hw.mac.addr, hw.mac.addr + 6), std::vector<UINT8>(station, station + 6));

    // Each write either takes one resource that was free or gives back what was held; port 1's PHY is bit 2,
    // the shared MAC registers bit 3; nothing stays held.
    const std::vector<UINT32> sync = Writes("0000:03:00.1", kSwFwSync);
    ASSERT_FALSE(sync.empty());
    UINT32 held = 0;
    UINT32 taken = 0;
    for (const UINT32 value : sync) {
        SCOPED_TRACE(value);
        EXPECT_EQ(value & 0xFFFF0000u, 0u);
        EXPECT_EQ(value & 0x0002u, 0u) << "never port 0's PHY";
        const UINT32 set = value & ~held;
        const UINT32 cleared = held & ~value;
        EXPECT_TRUE((set != 0) != (cleared != 0)) << "one change per write";
        if (set != 0) {
            EXPECT_EQ(set & (set - 1), 0u) << "one resource at a time";
        }
        taken |= set;
        held = value;
    }
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(taken & 0x000Cu, 0x000Cu) << "the PHY and the Jaltor registers were both taken";
}

}  // namespace
