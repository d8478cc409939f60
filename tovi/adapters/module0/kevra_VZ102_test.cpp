// The VZ102/VZ103 family's set-up, the management frames bit-banged through CTRL and decoded from the pin writes,
// the PHY's reset pin, MAC reset and initialisation, the TBI flags and the statistics correction.
#include "tovi/adapters/module0/kevra_VZ102.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Runs the VZ102/VZ103 routines against a simulated adapter and judges them by the register
// accesses, messages, simulator events and simulated time they leave behind. A typical test builds
// a fresh hardware record with Family, fills its operation tables through the init-params calls,
// binds a simulated device with chosen registers, PHY or EEPROM, then calls one routine. The
// fixture's record, access log and device are shared by the helpers, so the order matters: a fresh
// record loses flags set earlier, and Forget comes after preparation where the log has to hold the
// tested call alone. Management frames are rebuilt bit by bit from the CTRL writes and compared
// with the frame the simulator decoded.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kVet = 0x0038;
// These three CTRL bits are the management pins: bit 21 the clock, bit 20 the data and bit 24 the
// data line's direction, set while the host drives. A write of 0x01300000 after one with the clock
// low is therefore a rising edge carrying a 1 from the host.
constexpr UINT32 kMdc = 1u << 21;
constexpr UINT32 kMdio = 1u << 20;
constexpr UINT32 kMdioOut = 1u << 24;

// The bits one frame put on the data line: at each rising clock while the host drove it.
struct PinLog {
    std::vector<int> driven;
    std::vector<int> released;  // rising clocks while the line was the PHY's
};

// Adds the family's preparation steps and the pin decoder to the shared adapter fixture. The
// helpers change the fixture's own record and log in place, so a test that loops over devices
// calls Family again at the top of each pass.
class KevraVZ102Test : public kevra_test::GbeAdapterTest {
protected:
    KevraVZ102Test() { Bind("{}"); }

    // The record as set-up leaves it with the family's hook run, no init-params yet.
    void Family(UINT16 deviceId) {
        // An ASSERT that fails in this helper returns from the helper alone, and the calling test
        // goes on. Tests therefore still check the status of the steps they run themselves.
        FreshRecord(deviceId);
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, FALSE), KEVRA_SUCCESS);
    }
    // A VZ102 copper port whose PHY is reached through the pins; an M88 at `address` when given.
    void Copper(const json& phy = {{"kind", "m88"}, {"id", PHYID_M88_3}}, const json& extra = json::object()) {
        Family(KEVRA_DEV_ID_VZ102_0);
        // The MAC set-up runs before the device is bound, so its accesses are not aimed at the
        // device configured below.
        ASSERT_EQ(kevra_init_mac_params_VZ102(&hw_), KEVRA_SUCCESS);
        json options = extra;
        options["mdio_pins"] = json::object();
        if (!phy.is_null()) {
            json one = phy;
            // A PHY without an address gets 1, the same address put into the record below. A test
            // that passes another address has to change the record too, or its frames find no PHY.
            if (!one.contains("address")) one["address"] = 1;
            options["phy"] = {{"phys", json::array({one})}};
        }
        BindJson(options);
        // Address and accessors are filled in by hand because kevra_init_phy_params would pulse
        // the reset pin and read the PHY's identifier first, and those frames would mix with the
        // one under test.
        hw_.phy.addr = 1;
        hw_.phy.ops.read_reg = kevra_read_phy_reg_VZ102;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_VZ102;
    }
    // Replays the CTRL writes in order and samples the data bit wherever the clock goes from low
    // to high. The direction bit of that same write decides whether the sample belongs to the host
    // or to the PHY's turn. Reads and other registers are passed over, and the clock counts as low
    // before the first write.
    PinLog Pins() const {
        PinLog log;
        UINT32 last = 0;
        for (const Access& access : accesses_) {
            if (access.kind != 'W' || access.offset != kCtrl) continue;
            if ((last & kMdc) == 0 && (access.value & kMdc) != 0) {
                ((access.value & kMdioOut) != 0 ? log.driven : log.released)
                    .push_back((access.value & kMdio) != 0 ? 1 : 0);
            }
            // Updated after every CTRL write, not just at edges, because a write that lowers the
            // clock is what makes the next high one count as a new bit.
            last = access.value;
        }
        return log;
    }
    // Packs bits with the first one on the wire as the most significant: 0, 1, 0, 1 gives 5. At
    // most 64 bits fit, and at() throws when the log is shorter than the range asked for, so a
    // short frame fails the test instead of reading past the end.
    static UINT64 Bits(const std::vector<int>& bits, size_t first, size_t count) {
        UINT64 value = 0;
        for (size_t i = first; i < first + count; ++i) value = value << 1 | static_cast<UINT64>(bits.at(i));
        return value;
    }
    // Returns copies of the matching events in the order recorded, so an empty result means the
    // simulator noted nothing of that kind.
    std::vector<sim::Event> Records(const std::string& kind) {
        std::vector<sim::Event> out;
        for (const sim::Event& event : machine_.GetRecord().Events()) {
            if (event.kind == kind) out.push_back(event);
        }
        return out;
    }
    // Counts reads as well as writes, so a result of 0 rules out even a look at the register.
    size_t CtrlAccesses() const {
        size_t count = 0;
        for (const Access& access : accesses_) count += access.offset == kCtrl ? 1 : 0;
        return count;
    }
};

// ---- set-up ------------------------------------------------------------------------------------------------

TEST_F(KevraVZ102Test, SetUpFollowsKindAndMedia) {
    struct Row {
        UINT16 id;
        kevra_mac_type type;
        bool fiber;
        // Bit 0 is compatibility and bit 1 is store-bad-packets. From 3, the VZ102 fiber port
        // loses bit 0 and ends at 2, while a VZ102 copper port keeps both. The VZ103 rows stay at
        // 3 and get the message, since the flags are refused for that kind.
        UINT32 tbiAfter;  // from 3
        bool tbiMessage;
    };
    const Row rows[] = {{KEVRA_DEV_ID_VZ102_0, kevra_VZ102, false, 3, false},
                        {KEVRA_DEV_ID_VZ102_FIBER, kevra_VZ102, true, 2, false},
                        {KEVRA_DEV_ID_VZ103_0, kevra_VZ103, false, 3, true},
                        {KEVRA_DEV_ID_VZ103_FIBER, kevra_VZ103, true, 3, true}};
    EXPECT_EQ(KEVRA_DEV_ID_VZ102_FIBER, 0x7A02);
    EXPECT_EQ(KEVRA_DEV_ID_VZ103_FIBER, 0x7A06);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Family(row.id);
        EXPECT_EQ(hw_.mac.type, row.type);
        // Both flags are set after Family, which would wipe them, and before the MAC set-up, so a
        // bit that set-up clears can be told from one that was never set.
        hw_.dev_spec._VZ102.tbi_compatibility = 3;
        Forget();
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        const kevra_mac_operations& ops = hw_.mac.ops;
        EXPECT_EQ(hw_.phy.media_type, row.fiber ? kevra_media_type_fiber : kevra_media_type_copper);
        EXPECT_EQ(hw_.mac.mta_reg_count, 128);
        EXPECT_EQ(hw_.mac.rar_entry_count, 15);
        EXPECT_EQ(ops.setup_physical_interface,
                  row.fiber ? kevra_setup_fiber_link_VZ102 : kevra_setup_copper_link_VZ102);
        EXPECT_EQ(ops.check_for_link, row.fiber ? kevra_check_for_fiber_link_VZ102 : kevra_check_for_copper_link_VZ102);
        EXPECT_EQ(ops.get_link_up_info, row.fiber ? kevra_get_speed_and_duplex_fiber_serdes_generic
                                                  : kevra_get_speed_and_duplex_copper_generic);
        EXPECT_EQ(ops.get_bus_info, kevra_get_bus_info_pci_generic);
        EXPECT_EQ(ops.set_lan_id, kevra_set_lan_id_multi_port_pci);
        EXPECT_EQ(ops.reset_hw, kevra_reset_hw_VZ102);
        EXPECT_EQ(ops.init_hw, kevra_init_hw_VZ102);
        EXPECT_EQ(ops.setup_link, kevra_setup_link_VZ102);
        EXPECT_EQ(ops.write_vfta, kevra_write_vfta_VZ102);
        EXPECT_EQ(ops.clear_vfta, kevra_clear_vfta_generic);
        EXPECT_EQ(ops.led_on, kevra_led_on_VZ102);
        EXPECT_EQ(ops.led_off, kevra_led_off_VZ102);
        EXPECT_EQ(ops.clear_hw_cntrs, kevra_clear_hw_cntrs_VZ102);
        EXPECT_EQ(ops.update_mc_addr_list, kevra_update_mc_addr_list_generic);
        EXPECT_EQ(hw_.dev_spec._VZ102.tbi_compatibility, row.tbiAfter);
        const std::vector<std::string> tbi = {
            "kevra_set_tbi_compatibility_VZ102: TBI compatibility workaround for VZ102 only.\n"};
        EXPECT_EQ(Messages(), row.tbiMessage ? tbi : std::vector<std::string>{});

        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.type, kevra_nvm_eeprom_microwire);
        // 64 words go with 6 address bits, as 2 to the 6th is 64. The two values have to change
        // together, or part of the EEPROM could not be addressed.
        EXPECT_EQ(hw_.nvm.word_size, 64);
        EXPECT_EQ(hw_.nvm.delay_usec, 50);
        EXPECT_EQ(hw_.nvm.address_bits, 6);
        EXPECT_EQ(hw_.nvm.opcode_bits, 3);
        EXPECT_EQ(hw_.nvm.ops.read, kevra_read_nvm_microwire);
        EXPECT_EQ(hw_.nvm.ops.write, kevra_write_nvm_microwire);
        EXPECT_EQ(hw_.nvm.ops.update, kevra_update_nvm_checksum_generic);
        EXPECT_EQ(hw_.nvm.ops.validate, kevra_validate_nvm_checksum_generic);
        EXPECT_EQ(hw_.nvm.ops.valid_led_default, kevra_valid_led_default_generic);
        // A fiber port has no PHY to find: set-up succeeds with the type none and without a single
        // register access. The log is emptied first because the MAC and NVM set-up may have filled
        // it.
        if (row.fiber) {
            Forget();
            EXPECT_EQ(kevra_init_phy_params(&hw_), KEVRA_SUCCESS);
            EXPECT_EQ(hw_.phy.type, kevra_phy_none);
            EXPECT_TRUE(accesses_.empty());
        }
    }
}

// VZ102 accepts PHYID_M88_3 and VZ103 accepts PHYID_M88_2; the other one ends in KEVRA_ERR_PHY.
// The VZ102 row with the wrong PHY still expects a pin reset, which shows that the reset comes
// before the identifier is judged.
TEST_F(KevraVZ102Test, CopperPhySetUpResetsThroughThePinAndWantsTheKindsM88) {
    struct Row {
        UINT16 device;
        UINT32 id;
        bool disabled;
        INT32 status;
        bool pinReset;
    };
    const Row rows[] = {{KEVRA_DEV_ID_VZ102_0, PHYID_M88_3, false, KEVRA_SUCCESS, true},
                        {KEVRA_DEV_ID_VZ102_0, PHYID_M88_3, true, KEVRA_SUCCESS, false},
                        {KEVRA_DEV_ID_VZ102_0, PHYID_M88_2, false, KEVRA_ERR_PHY, true},
                        {KEVRA_DEV_ID_VZ103_0, PHYID_M88_2, false, KEVRA_SUCCESS, false},
                        {KEVRA_DEV_ID_VZ103_0, PHYID_M88_3, true, KEVRA_ERR_PHY, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.device << " " << row.id << " " << row.disabled);
        Family(row.device);
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        // The PHY sits on the pins and at address 1 for both kinds, so the difference in recorded
        // frames comes from the accessors the driver picked and not from the simulated board.
        BindJson({{"mdio_pins", json::object()},
                  {"phy", {{"phys", json::array({{{"address", 1}, {"kind", "m88"}, {"id", row.id}}})}}}});
        // Has to come before the PHY set-up, which consults the flag when it decides whether to
        // pulse the reset pin.
        kevra_disable_init_phy_VZ102(&hw_, row.disabled ? TRUE : FALSE);
        EXPECT_EQ(kevra_init_phy_params(&hw_), row.status);
        const bool vz102 = row.device == KEVRA_DEV_ID_VZ102_0;
        // These fields are checked for the failing rows as well: a refused PHY leaves the record
        // filled, with the identifier that was read, and just the status tells the caller.
        EXPECT_EQ(hw_.phy.addr, 1u);
        EXPECT_EQ(hw_.phy.autoneg_mask, 0x2F);
        EXPECT_EQ(hw_.phy.reset_delay_us, 10000u);
        EXPECT_EQ(hw_.phy.type, kevra_phy_m88);
        EXPECT_EQ(hw_.phy.id, row.id);
        EXPECT_EQ(hw_.phy.ops.read_reg, vz102 ? kevra_read_phy_reg_VZ102 : kevra_read_phy_reg_m88);
        EXPECT_EQ(hw_.phy.ops.write_reg, vz102 ? kevra_write_phy_reg_VZ102 : kevra_write_phy_reg_m88);
        EXPECT_EQ(hw_.phy.ops.reset, vz102 ? kevra_phy_hw_reset_VZ102 : kevra_phy_hw_reset_generic);
        EXPECT_EQ(hw_.phy.ops.force_speed_duplex, kevra_phy_force_speed_duplex_VZ102);
        EXPECT_EQ(hw_.phy.ops.get_cfg_done, kevra_get_cfg_done_generic);
        EXPECT_EQ(hw_.phy.ops.get_info, kevra_get_phy_info_m88);
        EXPECT_EQ(hw_.phy.ops.commit, kevra_phy_sw_reset_generic);
        EXPECT_EQ(Records("gbe_mdio_pin_reset").size(), row.pinReset ? 1u : 0u);
        // VZ103's PHY answers over MDIC, never on the pins.
        EXPECT_EQ(Records("gbe_mdio_frame").empty(), !vz102);
        // The flag is VZ102's alone.
        EXPECT_EQ(hw_.dev_spec._VZ102.init_phy_disabled, row.disabled && vz102 ? TRUE : FALSE);
    }
}

// ---- the management frames -------------------------------------------------------------------------------

TEST_F(KevraVZ102Test, WriteShiftsPreambleThenTheWholeFrame) {
    // A write has no turn for the PHY, so the host drives every bit: 32 ones of preamble, 16
    // header bits and 16 data bits make 64 rising clocks and none with the line released.
    Copper();
    const uint64_t start = NowUs();
    ASSERT_EQ(kevra_write_phy_reg_VZ102(&hw_, 0, 0x1140), KEVRA_SUCCESS);
    const PinLog pins = Pins();
    ASSERT_EQ(pins.driven.size(), 64u);
    EXPECT_TRUE(pins.released.empty());
    EXPECT_EQ(Bits(pins.driven, 0, 32), 0xFFFFFFFFu);
    // The header is start 01, write 01, PHY address 00001, register 00000 and turnaround 10.
    // Written together that is 0101 0000 1000 0010, or 0x5082.
    EXPECT_EQ(Bits(pins.driven, 32, 16), 0x5082u);
    EXPECT_EQ(Bits(pins.driven, 48, 16), 0x1140u);
    // Each bit: set, raise, lower, each with its flush and 10 us.
    EXPECT_GE(NowUs() - start, 64u * 30u);
    // Both lines driven throughout; bits other than the pins as CTRL held them.
    for (const UINT32 value : WritesTo(kCtrl)) EXPECT_EQ(value & 0x03000000u, 0x03000000u);
    const auto frames = Records("gbe_mdio_frame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].arguments, std::vector<std::string>{"write"});
    // The simulator's record holds the PHY address, the register and the value with its low byte
    // first, so 0x1140 shows as 0x40, 0x11.
    EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{1, 0, 0x40, 0x11}));
    // Looks into the PHY itself, so the test also proves that the value arrived and not just that
    // the bits had the right shape.
    EXPECT_EQ(sim::gbe::FindPhy(*gbe_)->Phy(1)->Register(0, 0), 0x1140);
}

TEST_F(KevraVZ102Test, ReadShiftsTheHeaderReleasesTheLineAndClocksInSixteenBits) {
    Copper();
    UINT16 value = 0;
    ASSERT_EQ(kevra_read_phy_reg_VZ102(&hw_, 2, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x0141);
    const PinLog pins = Pins();
    // The host drives 46 bits here: 32 of preamble and a 14-bit header. It stops before the
    // turnaround, since from there on the line is the PHY's.
    ASSERT_EQ(pins.driven.size(), 46u);
    EXPECT_EQ(Bits(pins.driven, 0, 32), 0xFFFFFFFFu);
    // Start 01, read 10, PHY address 00001 and register 00010 make 01 1000 0010 0010, or 0x1822.
    EXPECT_EQ(Bits(pins.driven, 32, 14), 0x1822u);
    // Turnaround, 16 data clocks, one more.
    EXPECT_EQ(pins.released.size(), 18u);
    // The release itself: data and direction cleared, the clock low.
    const std::vector<UINT32> writes = WritesTo(kCtrl);
    // The first CTRL write without the direction bit is the moment of handing over. The clock has
    // to be low in it, or the release itself could count as a rising edge and shift the data by
    // one bit.
    const auto release = std::find_if(writes.begin(), writes.end(), [](UINT32 v) { return (v & kMdioOut) == 0; });
    ASSERT_NE(release, writes.end());
    EXPECT_EQ(*release & (kMdioOut | kMdio | kMdc), 0u);
    const auto frames = Records("gbe_mdio_frame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].arguments, std::vector<std::string>{"read"});
    EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{1, 2, 0x41, 0x01}));

    // Another address answers nobody: all ones.
    hw_.phy.addr = 5;
    ASSERT_EQ(kevra_read_phy_reg_VZ102(&hw_, 2, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0xFFFF);
}

TEST_F(KevraVZ102Test, OutOfRangeOffsetOrAddressIsRefusedWithoutTouchingCtrl) {
    Copper();
    struct Row {
        UINT32 addr;
        UINT32 offset;
        const char* shown;
    };
    // Register and PHY address are five-bit fields, so 31 is the last good value and 32 the first
    // refused one. The row 33 with 31 has a good register, which pins the refusal on the address.
    // The text column is the number that broke the range.
    const Row rows[] = {{1, 32, "32"}, {1, 0xFFFF, "65535"}, {32, 0, "32"}, {33, 31, "33"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        hw_.phy.addr = row.addr;
        Forget();
        // A recognisable start value shows that a refused read leaves the caller's variable as it
        // was.
        UINT16 value = 0x5A5A;
        EXPECT_EQ(kevra_read_phy_reg_VZ102(&hw_, row.offset, &value), KEVRA_ERR_PARAM);
        EXPECT_EQ(value, 0x5A5A);
        EXPECT_EQ(kevra_write_phy_reg_VZ102(&hw_, row.offset, 0x1234), KEVRA_ERR_PARAM);
        EXPECT_EQ(CtrlAccesses(), 0u);
        EXPECT_TRUE(Records("gbe_mdio_frame").empty());
        const std::string tail = std::string(": PHY Address ") + row.shown + " is out of range\n";
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{"kevra_read_phy_reg_VZ102" + tail, "kevra_write_phy_reg_VZ102" + tail}));
    }
}

TEST_F(KevraVZ102Test, PinResetDrivesTheLineLowForTenMillisecondsAndResetsThePage) {
    // CTRL_EXT starts with bit 4 high, so pulling the reset line low is a visible change: 0x10
    // becomes 0x100 with bit 8 making the pin an output, then 0x110 lets bit 4 go high again.
    Copper(json{{"kind", "m88"}, {"id", PHYID_M88_3}}, {{"registers", {{"0x0018", "0x00000010"}}}});
    // Register 22 selects the PHY's page. It is moved to 2 first so that finding 0 afterwards can
    // only come from the reset.
    ASSERT_EQ(kevra_write_phy_reg_VZ102(&hw_, 22, 2), KEVRA_SUCCESS);
    // An empty slot leaves out the configuration wait, so the time measured below is that of the
    // pulse alone. It also shows that the reset copes with a null slot.
    hw_.phy.ops.get_cfg_done = nullptr;
    Forget();
    const uint64_t start = NowUs();
    ASSERT_EQ(kevra_phy_hw_reset_VZ102(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(WritesTo(kCtrlExt), (std::vector<UINT32>{0x00000100, 0x00000110}));
    // 10000 us low and 150 us of settling give 10150 us; the upper limit of 10250 us catches an
    // extra wait slipping in.
    EXPECT_GE(NowUs() - start, 10000u + 150u);
    EXPECT_LT(NowUs() - start, 10000u + 150u + 100u);
    const auto resets = Records("gbe_mdio_pin_reset");
    ASSERT_EQ(resets.size(), 1u);
    // The recorded length is in nanoseconds: the 10 ms hold is 10,000,000.
    EXPECT_GE(resets[0].value, 10'000'000);
    UINT16 page = 0xFFFF;
    ASSERT_EQ(kevra_read_phy_reg_VZ102(&hw_, 22, &page), KEVRA_SUCCESS);
    EXPECT_EQ(page, 0);

    // With its slot filled the configuration wait follows.
    hw_.phy.ops.get_cfg_done = kevra_get_cfg_done_generic;
    const uint64_t again = NowUs();
    ASSERT_EQ(kevra_phy_hw_reset_VZ102(&hw_), KEVRA_SUCCESS);
    // The configuration wait adds 10000 us to the 10150 us of the pulse, so at least 20150 us
    // pass.
    EXPECT_GE(NowUs() - again, 10000u + 150u + 10000u);
}

// ---- MAC reset and initialisation ----------------------------------------------------------------------------

TEST_F(KevraVZ102Test, ResetMasksStopsAndResetsThroughTheKindsPath) {
    for (const UINT16 device : {KEVRA_DEV_ID_VZ102_0, KEVRA_DEV_ID_VZ103_0}) {
        SCOPED_TRACE(device);
        Family(device);
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        // With both flags on, the expected 1 after a VZ102 reset shows that store-bad-packets is
        // dropped while compatibility survives.
        hw_.dev_spec._VZ102.tbi_compatibility = 3;
        Bind(R"({"registers": {"0x0000": "0x00000041"}})");
        ASSERT_EQ(kevra_reset_hw_VZ102(&hw_), KEVRA_SUCCESS);
        // Reads are left out so that a flush between two writes does not shift the indexes below.
        // Interrupts are masked first, then the receiver and the transmitter are stopped, all
        // before the reset is issued.
        std::vector<Access> writes;
        for (const Access& access : accesses_) {
            if (access.kind == 'W') writes.push_back(access);
        }
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(writes[0].offset, kImc);
        EXPECT_EQ(writes[0].value, 0xFFFFFFFFu);
        EXPECT_EQ(writes[1].offset, kRctl);
        EXPECT_EQ(writes[1].value, 0u);
        EXPECT_EQ(writes[2].offset, kTctl);
        EXPECT_EQ(writes[2].value, 0x00000008u);
        const std::vector<UINT32> ctrl = WritesTo(kCtrl);
        if (device == KEVRA_DEV_ID_VZ102_0) {
            // The reset bit 26 is added to what CTRL held: 0x00000041 with 0x04000000 gives
            // 0x04000041. The other bits must come through unchanged.
            EXPECT_EQ(ctrl, std::vector<UINT32>{0x04000041});
            EXPECT_EQ(hw_.dev_spec._VZ102.tbi_compatibility, 1u);
        } else {
            // Through the I/O window: no memory write of CTRL.
            EXPECT_TRUE(ctrl.empty());
        }
        // One reset of the simulated device for both kinds shows that the I/O path really reaches
        // it, as the memory log alone would look the same if nothing had been sent.
        EXPECT_EQ(gbe_->DeviceResets(), 1u);
        // The mask is written twice, before and after the reset, and the interrupt cause read is
        // the last access of the routine.
        EXPECT_EQ(WritesTo(kImc), (std::vector<UINT32>{0xFFFFFFFF, 0xFFFFFFFF}));
        EXPECT_EQ(accesses_.back().offset, kIcr);
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{"kevra_reset_hw_VZ102: Masking off all interrupts\n",
                                            "kevra_reset_hw_VZ102: Issuing a global reset to VZ102/VZ103 MAC\n"}));
    }
}

TEST_F(KevraVZ102Test, WithoutAnIoBarOnlyTheVZ103RefusesTheResetAndTouchesNothing) {
    for (const UINT16 device : {KEVRA_DEV_ID_VZ102_0, KEVRA_DEV_ID_VZ103_0}) {
        SCOPED_TRACE(device);
        Family(device);
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        // The I/O address is cleared in the adapter and in the record alike, so neither place
        // still offers a window.
        adapter_.HardwareIoAddress = 0;
        hw_.io_base = 0;
        Bind("{}");
        if (device == KEVRA_DEV_ID_VZ102_0) {
            EXPECT_EQ(kevra_reset_hw_VZ102(&hw_), KEVRA_SUCCESS);
            EXPECT_EQ(gbe_->DeviceResets(), 1u) << "through memory";
            continue;
        }
        // The refusal comes before the interrupt mask is written and before the first message, so
        // a caller that gets KEVRA_ERR_CONFIG still has the device in the state it had before.
        EXPECT_EQ(kevra_reset_hw_VZ102(&hw_), KEVRA_ERR_CONFIG);
        EXPECT_EQ(gbe_->DeviceResets(), 0u);
        EXPECT_TRUE(accesses_.empty());
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(KevraVZ102Test, LinkSetUpLoadsTheNvmPinsIntoCtrlExt) {
    Family(KEVRA_DEV_ID_VZ102_FIBER);
    ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
    ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
    std::vector<unsigned> words(64, 0);
    // The word's bits land four places higher in CTRL_EXT: 0x00A0 becomes 0x0A00. The register's
    // earlier 0x12345678 leaves no trace, so the value is replaced and not merged.
    words[0x0F] = 0x00A0;
    BindJson({{"registers", {{"0x0018", "0x12345678"}, {"0x0000", "0x00080000"}}},
              {"eeprom", {{"protocol", "microwire"}, {"address_bits", 6}, {"word_count", 64}, {"words", words}}}});
    hw_.fc.requested_mode = kevra_fc_none;
    EXPECT_EQ(kevra_setup_link_VZ102(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(WritesTo(kCtrlExt), std::vector<UINT32>{0x00000A00});

    // A failing read: its message and -1, nothing written.
    hw_.nvm.ops.read = [](kevra_hw*, UINT16, UINT16, UINT16*) -> INT32 { return KEVRA_ERR_NVM; };
    Forget();
    EXPECT_EQ(kevra_setup_link_VZ102(&hw_), KEVRA_ERR_NVM);
    EXPECT_TRUE(WritesTo(kCtrlExt).empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_setup_link_VZ102: NVM Read Error\n"});

    // VZ103 has no pins to load.
    Family(KEVRA_DEV_ID_VZ103_FIBER);
    ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
    // With the slot empty, an attempt to read the NVM through it could not succeed, so success
    // here shows that the VZ103 path skips the read.
    hw_.nvm.ops.read = nullptr;
    hw_.fc.requested_mode = kevra_fc_none;
    Forget();
    EXPECT_EQ(kevra_setup_link_VZ102(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(WritesTo(kCtrlExt).empty());
}

TEST_F(KevraVZ102Test, InitialisationClearsFiltersSetsFairnessAndClearsCounters) {
    for (const bool fairness : {true, false}) {
        Family(KEVRA_DEV_ID_VZ102_FIBER);
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        hw_.dev_spec._VZ102.dma_fairness = fairness ? TRUE : FALSE;
        // Link set-up is made to fail on purpose. The same error must come back from
        // initialisation, yet the counters below must still have been read, so a failed link does
        // not cut the work short.
        hw_.mac.ops.setup_link = [](kevra_hw*) -> INT32 { return KEVRA_ERR_CONFIG; };
        Bind(R"({"registers": {"0x0000": "0x00080000"}})");
        EXPECT_EQ(kevra_init_hw_VZ102(&hw_), KEVRA_ERR_CONFIG);
        EXPECT_EQ(WritesTo(kVet), std::vector<UINT32>{0});
        // The 128 table entries lie four bytes apart, from 0x5200 to 0x53FC, and each must be
        // written with 0 exactly once.
        for (UINT32 i = 0; i < 128; ++i) EXPECT_EQ(WritesTo(0x5200 + 4 * i), std::vector<UINT32>{0}) << i;
        // Fairness adds bit 2 to the CTRL value, 0x00080000 becoming 0x00080004. With it off CTRL
        // is not written at all.
        EXPECT_EQ(WritesTo(kCtrl), fairness ? std::vector<UINT32>{0x00080004} : std::vector<UINT32>{});
        // The family's own counters after the base set, in order.
        std::vector<UINT32> tail;
        for (const Access& access : accesses_) {
            if (access.kind == 'R' && access.offset >= 0x4000 && access.offset < 0x4100) tail.push_back(access.offset);
        }
        const std::vector<UINT32> family = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0,
                                            0x40E4, 0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC};
        ASSERT_GE(tail.size(), family.size());
        // Compares the last 18 counter reads, because the base set comes first and its length does
        // not matter here. The cast keeps the offset signed for the iterator subtraction.
        EXPECT_EQ(std::vector<UINT32>(tail.end() - static_cast<long>(family.size()), tail.end()), family);
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{"kevra_init_rx_addrs_generic: Programming MAC Address into RAR[0]\n",
                                            "kevra_init_rx_addrs_generic: Clearing RAR[1-14]\n",
                                            "kevra_init_hw_VZ102: Zeroing the MTA\n"}));
    }
}

// ---- TBI compatibility -----------------------------------------------------------------------------------------

TEST_F(KevraVZ102Test, TbiFlagsAreVz102sAlone) {
    // The flags go 1, then 3, then 2 when compatibility is switched off, as that call leaves bit 1
    // alone. Asking for store-bad-packets in that state clears bit 1 instead of setting it, which
    // gives 0.
    Family(KEVRA_DEV_ID_VZ102_0);
    kevra_set_tbi_compatibility_VZ102(&hw_, TRUE);
    EXPECT_TRUE(kevra_tbi_compatibility_enabled_VZ102(&hw_));
    EXPECT_FALSE(kevra_tbi_sbp_enabled_VZ102(&hw_));
    kevra_set_tbi_sbp_VZ102(&hw_, TRUE);
    EXPECT_EQ(hw_.dev_spec._VZ102.tbi_compatibility, 3u);
    EXPECT_TRUE(kevra_tbi_sbp_enabled_VZ102(&hw_));
    kevra_set_tbi_compatibility_VZ102(&hw_, FALSE);
    EXPECT_EQ(hw_.dev_spec._VZ102.tbi_compatibility, 2u);
    // Store-bad-packets only with compatibility on.
    kevra_set_tbi_sbp_VZ102(&hw_, TRUE);
    EXPECT_EQ(hw_.dev_spec._VZ102.tbi_compatibility, 0u);
    EXPECT_TRUE(Messages().empty());

    Family(KEVRA_DEV_ID_VZ103_0);
    // Both bits are planted directly in a VZ103 record. The setter must leave them at 3 and the
    // two queries must still answer no, so the kind is checked and not just the bits.
    hw_.dev_spec._VZ102.tbi_compatibility = 3;
    Forget();
    kevra_set_tbi_compatibility_VZ102(&hw_, FALSE);
    EXPECT_FALSE(kevra_tbi_compatibility_enabled_VZ102(&hw_));
    EXPECT_FALSE(kevra_tbi_sbp_enabled_VZ102(&hw_));
    EXPECT_EQ(hw_.dev_spec._VZ102.tbi_compatibility, 3u);
    const std::string only = ": TBI compatibility workaround for VZ102 only.\n";
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_set_tbi_compatibility_VZ102" + only,
                                                    "kevra_tbi_compatibility_enabled_VZ102" + only,
                                                    "kevra_tbi_sbp_enabled_VZ102" + only}));
}

// The correction counts a frame one byte shorter than given, takes it out of the error counters
// and puts it among the good ones. The rows sit at the edges of the size bins, where that one byte
// decides which counters move.
TEST_F(KevraVZ102Test, StatisticsCorrectionMovesTheFrameWithoutGoingBelowZero) {
    Family(KEVRA_DEV_ID_VZ102_0);
    struct Row {
        const char* name;
        UINT32 sbp;  // the flags
        UINT32 frameLen;
        std::vector<UINT8> dest;
        UINT32 maxFrame;
        kevra_hw_stats start;
        kevra_hw_stats expected;
    };
    kevra_hw_stats base{};
    // Starting values above 0 let a counter that goes down be seen: crcerrs falls from 5 to 4, and
    // a bin that loses the frame goes from 10 to 9.
    base.crcerrs = 5;
    base.prc64 = 10, base.prc127 = 10, base.prc255 = 10, base.prc511 = 10, base.prc1023 = 10, base.prc1522 = 10;
    base.roc = 2;
    // Starts from a copy of the base and changes the named fields, so each row spells out just its
    // differences and other counters are expected to stay put.
    const auto with = [&base](auto change) {
        kevra_hw_stats stats = base;
        change(stats);
        return stats;
    };
    const std::vector<UINT8> unicast = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    kevra_hw_stats zero{};
    const Row rows[] = {
        {"65 to prc64", 3, 65, unicast, 1518, base,
         with([](kevra_hw_stats& s) { s.crcerrs = 4, s.gprc = 1, s.gorc = 64, s.prc64 = 11, s.prc127 = 9; })},
        {"FF 00 multicast", 3, 101, {0xFF, 0x00, 0, 0, 0, 0}, 1518, base, with([](kevra_hw_stats& s) {
             // 101 bytes become 100, which stays inside the 65 to 127 bin, so no size counter
             // moves. The address decides between mprc here and bprc in the next row.
             s.crcerrs = 4, s.gprc = 1, s.gorc = 100, s.mprc = 1;
         })},
        {"FF FF broadcast", 3, 101, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1518, base, with([](kevra_hw_stats& s) {
             s.crcerrs = 4, s.gprc = 1, s.gorc = 100, s.bprc = 1;
         })},
        {"max frame oversize", 3, 1519, unicast, 1518, base,
         with([](kevra_hw_stats& s) { s.crcerrs = 4, s.gprc = 1, s.gorc = 1518, s.roc = 1; })},
        {"1523 to prc1522", 3, 1523, unicast, 1518, base,
         with([](kevra_hw_stats& s) { s.crcerrs = 4, s.gprc = 1, s.gorc = 1522, s.prc1522 = 11; })},
        {"1024 to prc1023", 3, 1024, unicast, 1518, base,
         with([](kevra_hw_stats& s) { s.crcerrs = 4, s.gprc = 1, s.gorc = 1023, s.prc1023 = 11, s.prc1522 = 9; })},
        {"store-bad-packets off", 1, 65, unicast, 1518, base, base},
        {"counters at 0 stay 0", 3, 65, unicast, 64, zero,
         [] {
             // With zero counters, taking the frame out of crcerrs, prc127 or roc would wrap to a
             // huge value. Those stay at 0, and just the good-frame side goes up.
             kevra_hw_stats s{};
             s.gprc = 1, s.gorc = 64, s.prc64 = 1;
             return s;
         }()},
        {"frame_len 0", 3, 0, unicast, 1518, base, base},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hw_.dev_spec._VZ102.tbi_compatibility = row.sbp;
        kevra_hw_stats stats = row.start;
        // The row is const, so a copy of the address provides the writable pointer.
        std::vector<UINT8> dest = row.dest;
        kevra_tbi_adjust_stats_VZ102(&hw_, &stats, row.frameLen, dest.data(), row.maxFrame);
        // The comparison over the whole structure catches a change in a counter no row names; the
        // single checks after it show the actual numbers when a row fails.
        EXPECT_EQ(std::memcmp(&stats, &row.expected, sizeof stats), 0);
        EXPECT_EQ(stats.crcerrs, row.expected.crcerrs);
        EXPECT_EQ(stats.gorc, row.expected.gorc);
        EXPECT_EQ(stats.prc64, row.expected.prc64);
        EXPECT_EQ(stats.prc127, row.expected.prc127);
        EXPECT_EQ(stats.roc, row.expected.roc);
    }
    // Null arguments change nothing.
    hw_.dev_spec._VZ102.tbi_compatibility = 3;
    kevra_hw_stats stats = base;
    kevra_tbi_adjust_stats_VZ102(&hw_, &stats, 65, nullptr, 1518);
    EXPECT_EQ(std::memcmp(&stats, &base, sizeof stats), 0);
    std::vector<UINT8> dest = unicast;
    // There is nothing to compare when the statistics are null: the call passes by returning
    // normally.
    kevra_tbi_adjust_stats_VZ102(&hw_, nullptr, 65, dest.data(), 1518);
}

}  // namespace
