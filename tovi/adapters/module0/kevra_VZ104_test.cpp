// The VZ104 family against the simulated controller: set-up with the media by device identifier and the EEPROM
// geometry, the PHY identifier check, the MAC address with the LAN-1 flip, the resets through the I/O window and
// through 0x0004, initialisation, the copper PHY mode, the serdes amplitude and VCO steps, the PHY power-down and
// counters.
#include "tovi/adapters/module0/kevra_VZ104.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_VZ101.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Byte offsets into the register window mapped from memory. The expected access lists compare
// against these offsets, whereas port writes are recorded separately by I/O address.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlDuplicate = 0x0004;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kTxdctl = 0x3828;
constexpr UINT32 kManc = 0x5820;

using PhyWrite = std::pair<UINT32, UINT16>;

// Bind replaces the simulated controller and Family rebuilds the driver's record, so a test that
// changes both calls Bind first. Values that a test puts into hw_ have to come after Family, which
// starts from a fresh record.
class KevraVZ104Test : public kevra_test::GbeAdapterTest {
protected:
    KevraVZ104Test() {
        Bind(json{});
        Family(KEVRA_DEV_ID_VZ104_0);
    }

    // The record as set-up leaves it with the family's hook run, and the MAC and NVM init-params.
    void Family(UINT16 deviceId) {
        // ASSERT_EQ can stand only in a function that returns void, so these checks could not move
        // into the constructor body.
        FreshRecord(deviceId);
        // FALSE leaves the init-params calls to the caller. The MAC and NVM ones follow here,
        // while the PHY one is left out and its fields are filled in by hand.
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, FALSE), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        // These are the same values that the PHY init-params would install, as the PHY set-up test
        // checks. Setting them directly gives working PHY access without reading the identifier.
        hw_.phy.addr = 1;
        hw_.phy.ops.read_reg = kevra_read_phy_reg_m88;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_m88;
        hw_.phy.ops.commit = kevra_phy_sw_reset_generic;
        hw_.phy.type = kevra_phy_m88;
        // Drops what set-up recorded, so that a test compares only the traffic it causes itself.
        Forget();
    }
    // A 64-word Microwire EEPROM with these first words, an M88 PHY at address 1 with these extra keys, registers.
    void Bind(const json& phy, const std::vector<unsigned>& words = {}, const json& registers = json::object()) {
        // The address and kind are overwritten whatever the caller passes, and the identifier is
        // filled in only if it is missing. A PHY at another address therefore needs BindJson
        // directly.
        json one = phy;
        one["address"] = 1;
        one["kind"] = "m88";
        if (!one.contains("id")) one["id"] = PHYID_M88_1;
        BindJson({{"registers", registers},
                  {"eeprom", {{"protocol", "microwire"}, {"address_bits", 6}, {"word_count", 64}, {"words", words}}},
                  {"phy", {{"phys", json::array({one})}}}});
    }
    // The PHY register writes the model carried out, in order.
    std::vector<PhyWrite> PhyWrites() const {
        // Event value holds the register number and the decoded data holds the direction and the
        // 16-bit value. Reads are dropped, so the read half of a read-modify-write doesn't show in
        // the result.
        std::vector<PhyWrite> out;
        for (const auto& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
            const kevra_test::PhyAccessData data = kevra_test::DecodePhyAccessData(event.data);
            if (data.direction == 'W') out.emplace_back(static_cast<UINT32>(event.value), data.value);
        }
        return out;
    }
    // In these events the value is the port address and the data holds the bytes written, lowest
    // byte first.
    std::vector<sim::Event> PortWrites() const { return machine_.GetRecord().OfKind("port_out"); }
    bool HasMessage(const std::string& text) {
        // The match is on the whole line, including the module prefix and the closing newline.
        const std::vector<std::string> lines = Messages();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// ---- set-up ---------------------------------------------------------------------------------------------

TEST_F(KevraVZ104Test, SetUpInstallsTheFamilyWithTheMediaByDeviceIdentifier) {
    using LinkFn = INT32 (*)(kevra_hw*);
    using InfoFn = INT32 (*)(kevra_hw*, UINT16*, UINT16*);
    // The identifiers are spelled out as numbers instead of taken from the header's arrays, so a
    // wrong entry in those arrays cannot also alter the expectation.
    const std::vector<UINT16> fiber = {0x7A0D, 0x7A13, 0x7A10, 0x7A19, 0x7A1A};
    const std::vector<UINT16> serdes = {0x7A0F, 0x7A18};
    // Both ends are included, which makes 20 identifiers: five fiber, two serdes and the remaining
    // 13 copper.
    for (UINT16 id = 0x7A07; id <= 0x7A1A; ++id) {
        SCOPED_TRACE(id);
        Family(id);
        const bool isFiber = std::find(fiber.begin(), fiber.end(), id) != fiber.end();
        const bool isSerdes = std::find(serdes.begin(), serdes.end(), id) != serdes.end();
        kevra_media_type media = kevra_media_type_copper;
        LinkFn setup = kevra_setup_copper_link_VZ104;
        LinkFn check = kevra_check_for_copper_link_generic;
        InfoFn info = kevra_get_speed_and_duplex_copper_generic;
        // Fiber and serdes share the set-up and the speed query but differ in media type and link
        // check, so both flags matter inside this branch.
        if (isFiber || isSerdes) {
            media = isFiber ? kevra_media_type_fiber : kevra_media_type_internal_serdes;
            setup = kevra_setup_fiber_serdes_link_VZ104;
            check = isFiber ? kevra_check_for_fiber_link_generic : kevra_check_for_serdes_link_generic;
            info = kevra_get_speed_and_duplex_fiber_serdes_generic;
        }
        EXPECT_EQ(hw_.phy.media_type, media);
        const kevra_mac_operations& ops = hw_.mac.ops;
        EXPECT_EQ(ops.setup_physical_interface, setup);
        EXPECT_EQ(ops.check_for_link, check);
        EXPECT_EQ(ops.get_link_up_info, info);
        EXPECT_EQ(ops.init_params, &kevra_init_mac_params_VZ104);
        EXPECT_EQ(hw_.nvm.ops.init_params, &kevra_init_nvm_params_VZ104);
        EXPECT_EQ(hw_.phy.ops.init_params, &kevra_init_phy_params_VZ104);
        EXPECT_EQ(hw_.mac.mta_reg_count, 128);
        EXPECT_EQ(hw_.mac.rar_entry_count, 15);
        EXPECT_EQ(ops.get_bus_info, &kevra_get_bus_info_pci_generic);
        EXPECT_EQ(ops.set_lan_id, &kevra_set_lan_id_multi_port_pci);
        EXPECT_EQ(ops.reset_hw, &kevra_reset_hw_VZ104);
        EXPECT_EQ(ops.init_hw, &kevra_init_hw_VZ104);
        EXPECT_EQ(ops.setup_link, &kevra_setup_link_generic);
        EXPECT_EQ(ops.update_mc_addr_list, &kevra_update_mc_addr_list_generic);
        EXPECT_EQ(ops.write_vfta, &kevra_write_vfta_generic);
        EXPECT_EQ(ops.clear_vfta, &kevra_clear_vfta_generic);
        EXPECT_EQ(ops.read_mac_addr, &kevra_read_mac_addr_VZ104);
        EXPECT_EQ(ops.rar_set, &kevra_rar_set_generic);
        EXPECT_EQ(ops.id_led_init, &kevra_id_led_init_generic);
        EXPECT_EQ(ops.setup_led, &kevra_setup_led_generic);
        EXPECT_EQ(ops.cleanup_led, &kevra_cleanup_led_generic);
        EXPECT_EQ(ops.led_on, &kevra_led_on_generic);
        EXPECT_EQ(ops.led_off, &kevra_led_off_generic);
        EXPECT_EQ(ops.clear_hw_cntrs, &kevra_clear_hw_cntrs_VZ104);
        const kevra_nvm_operations& nvm = hw_.nvm.ops;
        EXPECT_EQ(hw_.nvm.type, kevra_nvm_eeprom_microwire);
        EXPECT_EQ(hw_.nvm.opcode_bits, 3);
        EXPECT_EQ(hw_.nvm.delay_usec, 50);
        EXPECT_EQ(nvm.acquire, &kevra_acquire_nvm_generic);
        EXPECT_EQ(nvm.release, &kevra_release_nvm_generic);
        EXPECT_EQ(nvm.read, &kevra_read_nvm_microwire);
        EXPECT_EQ(nvm.write, &kevra_write_nvm_microwire);
        EXPECT_EQ(nvm.update, &kevra_update_nvm_checksum_generic);
        EXPECT_EQ(nvm.validate, &kevra_validate_nvm_checksum_generic);
        EXPECT_EQ(nvm.valid_led_default, &kevra_valid_led_default_generic);
    }
}

// With no override, bit 9 (0x200) picks 256 words with 8 address bits when set and 64 words with 6
// when clear. The small and large rows set the bit against the override to show that the override
// wins. The SPI override is neither of the two Microwire ones and ends at the size for a clear
// bit. In each row the words equal 2 to the power of the address bits.
TEST_F(KevraVZ104Test, EepromGeometryFollowsTheOverrideElseEecdBit9) {
    const struct {
        kevra_nvm_override override;
        UINT32 eecd;
        UINT16 words;
        UINT16 bits;
    } rows[] = {
        {kevra_nvm_override_none, 0x000, 64, 6},
        {kevra_nvm_override_none, 0x200, 256, 8},
        {kevra_nvm_override_microwire_small, 0x200, 64, 6},
        {kevra_nvm_override_microwire_large, 0x000, 256, 8},
        {kevra_nvm_override_spi_large, 0x000, 64, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.override);
        gbe_->Registers().Poke(kEecd, row.eecd);
        hw_.nvm.override = row.override;
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.word_size, row.words);
        EXPECT_EQ(hw_.nvm.address_bits, row.bits);
    }
}

TEST_F(KevraVZ104Test, PhySetUpAcceptsOnlyTheFamilysM88) {
    const struct {
        json phy;
        INT32 status;
    } rows[] = {
        {{{"id", PHYID_M88_1}}, KEVRA_SUCCESS},
        {{{"id", PHYID_M88_3}}, KEVRA_ERR_PHY},
        {{{"id", PHYID_M88_1}, {"address", 2}}, KEVRA_ERR_PHY},  // nothing at address 1: all ones
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phy.dump());
        json one = row.phy;
        // A row without an address gets 1, the address that PHY set-up uses. The third row moves
        // the PHY to 2, so the identifier read finds nothing.
        const int address = one.value("address", 1);
        one["kind"] = "m88";
        one["address"] = address;
        BindJson({{"phy", {{"phys", json::array({one})}}}});
        // The record starts blank and skips Family, which would fill in PHY fields by hand and
        // hide whether set-up installs them.
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.hw_addr = mapped_;
        hw_.device_id = KEVRA_DEV_ID_VZ106_REV_3_0;
        // TRUE makes set-up run the PHY init-params as well and hand back their status.
        EXPECT_EQ(kevra_setup_init_funcs(&hw_, TRUE), row.status);
        EXPECT_EQ(HasMessage("kevra_init_phy_params: PHY Initialization Error\n"), row.status != KEVRA_SUCCESS);
        // These checks run for the failing rows too: the address, delay and function pointers must
        // be in place even when the identifier is refused.
        const kevra_phy_info& phy = hw_.phy;
        EXPECT_EQ(phy.type, kevra_phy_m88);
        EXPECT_EQ(phy.addr, 1u);
        EXPECT_EQ(phy.autoneg_mask, 0x2F);
        EXPECT_EQ(phy.reset_delay_us, 10000u);
        EXPECT_EQ(phy.ops.check_polarity, &kevra_check_polarity_m88);
        EXPECT_EQ(phy.ops.force_speed_duplex, &kevra_phy_force_speed_duplex_m88);
        EXPECT_EQ(phy.ops.get_cable_length, &kevra_get_cable_length_m88);
        EXPECT_EQ(phy.ops.get_info, &kevra_get_phy_info_m88);
        EXPECT_EQ(phy.ops.read_reg, &kevra_read_phy_reg_m88);
        EXPECT_EQ(phy.ops.write_reg, &kevra_write_phy_reg_m88);
        EXPECT_EQ(phy.ops.commit, &kevra_phy_sw_reset_generic);
        EXPECT_EQ(phy.ops.reset, &kevra_phy_hw_reset_generic);
        EXPECT_EQ(phy.ops.get_cfg_done, &kevra_get_cfg_done_generic);
        EXPECT_EQ(phy.ops.power_up, &kevra_power_up_phy_copper);
        EXPECT_EQ(phy.ops.power_down, &kevra_power_down_phy_copper_VZ104);
    }
    // The identifier alone is not enough outside the family's MAC types.
    hw_.mac.type = kevra_VZ107;
    Bind(json{});
    EXPECT_EQ(kevra_init_phy_params_VZ104(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(hw_.phy.id, PHYID_M88_1);
}

TEST_F(KevraVZ104Test, PhySetUpReturnsAFailedIdentifierRead) {
    // The fault is set on the MDIC access itself, so a correct identifier in the PHY doesn't help.
    BindJson({{"phy",
               {{"phys", json::array({{{"address", 1}, {"kind", "m88"}, {"id", PHYID_M88_1}}})},
                {"mdic", {{"error", true}}}}}});
    const INT32 status = kevra_init_phy_params_VZ104(&hw_);
    EXPECT_NE(status, KEVRA_SUCCESS);
    UINT16 value = 0;
    // The expected status comes from a direct read of register 2 under the same fault, not from a
    // fixed code. Set-up must pass the read's error on instead of turning it into its own.
    EXPECT_EQ(status, kevra_read_phy_reg_m88(&hw_, 2, &value)) << "the read's own status";
}

// ---- MAC address ------------------------------------------------------------------------------------------

TEST_F(KevraVZ104Test, TheSecondLanFunctionTakesTheAddressOneAbove) {
    // Each word holds two address bytes, low byte first: 0x1100 gives 00 11, 0x3322 gives 22 33
    // and 0x0244 gives 44 02.
    Bind(json{}, {0x1100, 0x3322, 0x0244});
    for (const UINT16 func : {UINT16{0}, UINT16{1}}) {
        SCOPED_TRACE(func);
        hw_.bus.func = func;
        ASSERT_EQ(kevra_read_mac_addr(&hw_), KEVRA_SUCCESS);
        // The last byte is even, so flipping its lowest bit adds one: 0x02 becomes 0x03 for
        // function 1.
        const UINT8 last = func == 1 ? 0x03 : 0x02;
        const UINT8 expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
        // The permanent and the current address must both carry the adjusted byte.
        EXPECT_TRUE(std::equal(expected, expected + 6, hw_.mac.perm_addr));
        EXPECT_TRUE(std::equal(expected, expected + 6, hw_.mac.addr));
    }
    // The address takes up words 0 to 2, so a size of one word puts the later ones out of range
    // and the read fails.
    hw_.nvm.word_size = 1;
    EXPECT_EQ(kevra_read_mac_addr_VZ104(&hw_), KEVRA_ERR_NVM);
    EXPECT_TRUE(HasMessage("kevra_read_mac_addr_VZ104: NVM Read Error\n"));
}

// ---- reset -----------------------------------------------------------------------------------------------

TEST_F(KevraVZ104Test, ResetGoesThroughTheIoWindowOrTheDuplicateByType) {
    const struct {
        const char* name;
        UINT16 id;
        bool ioBar;
        bool ports;
        bool duplicate;
        unsigned resets;
    } rows[] = {
        {"VZ106 through the ports", KEVRA_DEV_ID_VZ106_0, true, true, false, 1},
        {"VZ104 through the ports", KEVRA_DEV_ID_VZ104_0, true, true, false, 1},
        {"VZ106_rev_3 at 0x0004", KEVRA_DEV_ID_VZ106_REV_3_0, true, false, true, 1},
        {"VZ105_rev_3 at 0x0004", KEVRA_DEV_ID_VZ105_REV_3_0, true, false, true, 1},
        {"VZ106_rev_3 at 0x0004 without an I/O BAR", KEVRA_DEV_ID_VZ106_REV_3_0, false, false, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both bits of the preset matter: 0x2001 must come back as 0x0001, which shows that bit 13
        // is cleared and the rest is kept.
        Bind(json{}, {}, {{"0x5820", "0x00002001"}});
        Family(row.id);
        // Zero stands for a missing I/O BAR. The adapter and the hardware record each hold the
        // base, so the two are changed together.
        adapter_.HardwareIoAddress = row.ioBar ? kIoBase : 0;
        hw_.io_base = row.ioBar ? kIoBase : 0;
        // A nonzero control value shows that the reset bit is added to what was read: 0x00000041
        // with bit 26 becomes 0x04000041.
        gbe_->Registers().Poke(kCtrl, 0x00000041);
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_reset_hw(&hw_), KEVRA_SUCCESS);
        // The bound is the sum of both waits, 10000 + 5000 microseconds. It is only a lower limit,
        // so extra delays pass.
        EXPECT_GE(NowUs() - start, 15000u) << "10 ms quiesce, 5 ms after the reset";
        EXPECT_EQ(gbe_->DeviceResets(), row.resets);

        const std::vector<sim::Event> ports = PortWrites();
        if (row.ports) {
            ASSERT_EQ(ports.size(), 2u);
            // The I/O window takes two writes: the register offset at the base, here 0 for device
            // control, then the value at base + 4. The bytes 41 00 00 04 are 0x04000041 in
            // little-endian order.
            EXPECT_EQ(ports[0].value, kIoBase);
            EXPECT_EQ(ports[0].data, (std::vector<uint8_t>{0, 0, 0, 0}));
            EXPECT_EQ(ports[1].value, kIoBase + 4);
            EXPECT_EQ(ports[1].data, (std::vector<uint8_t>{0x41, 0, 0, 0x04}));
        } else {
            EXPECT_TRUE(ports.empty());
        }
        // The order is part of the check. Interrupts are masked and receive and transmit stopped
        // before the reset, and the status read flushes those writes. Control is read just before
        // the reset so that the write keeps its current bits.
        std::vector<Access> expected = {{'W', kImc, 0xFFFFFFFF},
                                        {'W', kRctl, 0},
                                        {'W', kTctl, 0x8},
                                        {'R', kStatus, 0x00080000},
                                        {'R', kCtrl, 0x41}};
        // On this path the reset is a memory write and belongs right after the control read. On
        // the port path nothing appears here, because port writes are not in this list.
        if (row.duplicate) expected.push_back({'W', kCtrlDuplicate, 0x04000041});
        const UINT32 manc = 0x2001;
        // After the reset, bit 13 of 0x5820 is cleared, then the interrupts are masked a second
        // time and the cause register is read once.
        expected.insert(expected.end(), {{'R', kManc, manc}, {'W', kManc, 0x0001}, {'W', kImc, 0xFFFFFFFF}});
        expected.push_back({'R', kIcr, 0});
        EXPECT_EQ(accesses_, expected) << "the reset write never goes to 0x0000 through memory";
        EXPECT_EQ(Messages(), (std::vector<std::string>{
                                  "kevra_reset_hw_VZ104: Masking off all interrupts\n",
                                  "kevra_reset_hw_VZ104: Issuing a global reset to VZ104/VZ105/VZ106 MAC\n"}));
    }
}

TEST_F(KevraVZ104Test, WithoutAnIoBarTheFirstRevisionsRefuseTheResetAndTouchNothing) {
    for (const UINT16 id : {KEVRA_DEV_ID_VZ104_0, KEVRA_DEV_ID_VZ105_0, KEVRA_DEV_ID_VZ106_0}) {
        SCOPED_TRACE(id);
        Bind(json{});
        Family(id);
        adapter_.HardwareIoAddress = 0;
        hw_.io_base = 0;
        const uint64_t start = NowUs();
        // The refusal has to come before the first register access. If it came later, the
        // interrupts would be masked and the receiver stopped with no reset to follow. The third
        // revisions don't need the ports and reset without them, as the previous test shows.
        EXPECT_EQ(kevra_reset_hw(&hw_), KEVRA_ERR_CONFIG);
        EXPECT_EQ(gbe_->DeviceResets(), 0u);
        EXPECT_TRUE(PortWrites().empty());
        EXPECT_TRUE(accesses_.empty());
        EXPECT_TRUE(Messages().empty());
        EXPECT_LT(NowUs() - start, 10000u) << "no 10 ms quiesce";
    }
}

// ---- initialisation --------------------------------------------------------------------------------------

TEST_F(KevraVZ104Test, InitialisationRunsTheFamilysStepsAndReturnsTheLinkStatus) {
    // The vet column expects a zero written to 0x0038, which the VZ104 and the first VZ105 get.
    // The bit17 column is true for the two identifiers in the header's list.
    const struct {
        UINT16 id;
        bool vet;
        bool bit17;
    } rows[] = {
        {KEVRA_DEV_ID_VZ104_0, true, false},        {KEVRA_DEV_ID_VZ105_0, true, false},
        {KEVRA_DEV_ID_VZ105_REV_3_0, false, false}, {KEVRA_DEV_ID_VZ106_0, false, false},
        {KEVRA_DEV_ID_VZ106_REV_3_0, false, false}, {KEVRA_DEV_ID_VZ106_REV_3_2, false, true},
        {KEVRA_DEV_ID_VZ106_REV_3_3, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // Both registers start with bits that initialisation must keep, so a plain overwrite would
        // fail the checks below.
        Bind(json{}, {}, {{"0x3828", "0x803F1234"}, {"0x0018", "0x00000100"}});
        Family(row.id);
        // The failing link set-up serves two checks: its status must be what initialisation
        // returns, and the steps after it must still run.
        hw_.mac.ops.setup_link = [](kevra_hw*) { return KEVRA_ERR_CONFIG; };
        EXPECT_EQ(kevra_init_hw(&hw_), KEVRA_ERR_CONFIG);
        EXPECT_EQ(WritesTo(0x0038), row.vet ? std::vector<UINT32>{0} : std::vector<UINT32>{});
        // Only the last of the 128 filter registers is checked: 0x5600 + 4 * 127 = 0x57FC.
        EXPECT_EQ(WritesTo(0x5600 + 4 * 127), std::vector<UINT32>{0}) << "VLAN filter cleared";
        EXPECT_EQ(WritesTo(0x05400), std::vector<UINT32>{0}) << "slot 0 from addr";
        // Every MTA write is flushed before the next.
        for (UINT32 i = 0; i < 128; ++i) {
            // Finds the first zero write to entry i. The access right behind it must be the status
            // read that flushes it, so batching the writes under one flush would fail.
            const auto at = std::find(accesses_.begin(), accesses_.end(), Access{'W', KevraMta(i), 0});
            ASSERT_NE(at, accesses_.end()) << i;
            EXPECT_EQ(std::next(at)->offset, kStatus) << i;
        }
        // Bits 16 to 21 are cleared and 0x01010000 is set: 0x803F1234 becomes 0x80001234, then
        // 0x81011234. The low half is untouched.
        EXPECT_EQ(WritesTo(kTxdctl), std::vector<UINT32>{0x81011234}) << "after a failed link set-up too";
        // 0x40BC is the last register of the counter list, so a single read shows that clearing
        // ran to its end, and only once.
        EXPECT_EQ(ReadsOf(0x40BC), 1u);
        // Setting bit 17 turns 0x00000100 into 0x00020100. The other identifiers must not write
        // the register at all, not even with its old value.
        EXPECT_EQ(WritesTo(kCtrlExt), row.bit17 ? std::vector<UINT32>{0x00020100} : std::vector<UINT32>{});
        EXPECT_TRUE(HasMessage("kevra_init_hw_VZ104: Initializing the IEEE VLAN\n"));
        EXPECT_TRUE(HasMessage("kevra_init_hw_VZ104: Zeroing the MTA\n"));
        EXPECT_FALSE(HasMessage("kevra_init_hw_VZ104: Error initializing identification LED\n"));
    }
}

TEST_F(KevraVZ104Test, InitialisationGoesOnAfterAFailedLedIdentification) {
    hw_.mac.ops.id_led_init = [](kevra_hw*) { return KEVRA_ERR_NVM; };
    // Link set-up succeeds here, so an error from initialisation could come only from the LED
    // step, which must log its failure and go no further with it.
    hw_.mac.ops.setup_link = [](kevra_hw*) { return KEVRA_SUCCESS; };
    EXPECT_EQ(kevra_init_hw_VZ104(&hw_), KEVRA_SUCCESS);
    const std::vector<std::string> messages = Messages();
    ASSERT_FALSE(messages.empty());
    // Being the first message places the LED step ahead of the VLAN and MTA steps, and the
    // transmit write below shows that the run went on to the end.
    EXPECT_EQ(messages.front(), "kevra_init_hw_VZ104: Error initializing identification LED\n");
    EXPECT_EQ(WritesTo(kTxdctl).size(), 1u);
}

TEST_F(KevraVZ104Test, PcixReadCountIsCappedBelowTheThirdRevisionOfVZ105Only) {
    for (const auto& [id, capped] :
         {std::pair{KEVRA_DEV_ID_VZ105_1, true}, {KEVRA_DEV_ID_VZ105_REV_3_0, false}, {KEVRA_DEV_ID_VZ106_0, false}}) {
        SCOPED_TRACE(id);
        Family(id);
        // The programmed count sits in bits 2 and 3 of this word and the allowed one in bits 5 and
        // 6 of the word at 0xEA. 0x000C is 3 and 0x0020 is 1, so capping leaves 0x0004. Both are
        // set again on every pass, since the first pass changes the programmed count.
        function_->SetWord(0xE6, 0x000C);  // programmed 3
        function_->SetWord(0xEA, 0x0020);  // allowed 1
        // Set after Family, which would otherwise replace it with a fresh record's value.
        hw_.bus.type = kevra_bus_type_pcix;
        hw_.mac.ops.setup_link = [](kevra_hw*) { return KEVRA_SUCCESS; };
        hw_.mac.ops.id_led_init = [](kevra_hw*) { return KEVRA_SUCCESS; };
        EXPECT_EQ(kevra_init_hw_VZ104(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(machine_.GetRecord().OfKind("pci_config_write").size(), capped ? 1u : 0u);
        // The word at 0xE6 is the upper half of the dword at 0xE4. The shift binds tighter than
        // the mask, so the mask applies to the shifted value.
        EXPECT_EQ(function_->Dword(0xE4) >> 16 & 0x000C, capped ? 0x0004u : 0x000Cu);
    }
}

// ---- copper link -----------------------------------------------------------------------------------------

TEST_F(KevraVZ104Test, CopperLinkSetsThePhyModeFromTheNvmOnTheThirdRevisionOfVZ105) {
    // Word 7 asks for the mode when bit 15 is set and the word isn't 0xFFFF, which counts as
    // unprogrammed. So 0x8000 and 0xFFFE write the mode, while 0xFFFF and 0x7FFF don't.
    // VZ106_rev_3 ignores the word and gets only the register 16 write, and the first VZ105 gets
    // neither.
    const struct {
        UINT16 id;
        unsigned word7;
        std::vector<PhyWrite> modeWrites;  // PHY writes before the M88 set-up's register 16
        BOOLEAN resetDisable;
    } rows[] = {
        {KEVRA_DEV_ID_VZ105_REV_3_0, 0x8000, {{0x1D, 0x000B}, {0x1E, 0x8104}, {0x10, 0x0008}}, FALSE},
        {KEVRA_DEV_ID_VZ105_REV_3_0, 0xFFFE, {{0x1D, 0x000B}, {0x1E, 0x8104}, {0x10, 0x0008}}, FALSE},
        {KEVRA_DEV_ID_VZ105_REV_3_0, 0xFFFF, {{0x10, 0x0008}}, TRUE},
        {KEVRA_DEV_ID_VZ105_REV_3_0, 0x7FFF, {{0x10, 0x0008}}, TRUE},
        {KEVRA_DEV_ID_VZ106_REV_3_0, 0x8000, {{0x10, 0x0008}}, TRUE},
        {KEVRA_DEV_ID_VZ105_0, 0x8000, {}, TRUE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        std::vector<unsigned> words(8, 0);
        words[7] = row.word7;
        // Presets both force bits, 0x0800 and 0x1000, so the check after the call can see them
        // cleared while 0x0040 is set.
        Bind({{"link", json::object()}}, words, {{"0x0000", "0x00001800"}});
        Family(row.id);
        hw_.phy.reset_disable = TRUE;  // the M88 set-up then leaves the PHY alone
        // Without auto-negotiation the set-up takes the forced path, which the stub below
        // completes without touching the PHY.
        hw_.mac.autoneg = FALSE;
        hw_.phy.ops.force_speed_duplex = [](kevra_hw*) { return KEVRA_SUCCESS; };
        EXPECT_EQ(kevra_setup_copper_link_VZ104(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(gbe_->Registers().Peek(kCtrl) & 0x1840, 0x0040u) << "link up set, speed and duplex not forced";
        std::vector<PhyWrite> writes = PhyWrites();
        // Writing the mode clears reset_disable, so the M88 set-up adds writes of its own and only
        // the leading ones are compared. In the other rows the whole list must match, which rules
        // out extra writes.
        if (!row.resetDisable) {
            ASSERT_GT(writes.size(), row.modeWrites.size()) << "the M88 set-up runs once the mode is set";
            writes.resize(row.modeWrites.size());
        }
        EXPECT_EQ(writes, row.modeWrites);
        EXPECT_EQ(hw_.phy.reset_disable, row.resetDisable);
    }
}

TEST_F(KevraVZ104Test, CopperLinkStopsAtTheFirstFailure) {
    Bind(json{}, {0, 0, 0, 0, 0, 0, 0, 0x8000});
    Family(KEVRA_DEV_ID_VZ105_REV_3_0);
    // Word 7 lies beyond a size of four, so the failure comes before the first PHY write.
    hw_.nvm.word_size = 4;
    EXPECT_EQ(kevra_setup_copper_link_VZ104(&hw_), KEVRA_ERR_NVM) << "the NVM read's own status";
    EXPECT_TRUE(PhyWrites().empty());

    hw_.nvm.word_size = 64;
    // The stub returns a parameter error but the caller must see a PHY error: a failed mode write
    // is translated, unlike the NVM and register 16 reads, whose status passes through.
    hw_.phy.ops.write_reg = [](kevra_hw*, UINT32, UINT16) { return KEVRA_ERR_PARAM; };
    hw_.phy.reset_disable = TRUE;
    EXPECT_EQ(kevra_setup_copper_link_VZ104(&hw_), KEVRA_ERR_PHY) << "a failed mode write is a PHY failure";
    // The flag may be cleared only once the mode has been written, so a failed write leaves it
    // set.
    EXPECT_TRUE(hw_.phy.reset_disable);

    // Family puts the real PHY functions back. This identifier skips the mode step, so the first
    // PHY access to fail is the read of register 16.
    Family(KEVRA_DEV_ID_VZ106_REV_3_0);
    hw_.phy.ops.read_reg = [](kevra_hw*, UINT32, UINT16*) { return KEVRA_ERR_PARAM; };
    EXPECT_EQ(kevra_setup_copper_link_VZ104(&hw_), KEVRA_ERR_PARAM) << "register 16's read";
}

// ---- fiber and serdes link -------------------------------------------------------------------------------

TEST_F(KevraVZ104Test, SerdesLinkSetsTheAmplitudeThenTheVcoSpeedInOrder) {
    // The amplitude is the low part of word 6, so 0x0013 writes 3 to register 0x1A. 0xFFFF means
    // no value and skips that write, and fiber ports ignore the word. The VCO steps go through
    // 0x1D, which selects a debug register, and 0x1E, which holds its data.
    const struct {
        const char* name;
        UINT16 id;
        unsigned word6;
        std::vector<PhyWrite> writes;
    } rows[] = {
        {"serdes",
         KEVRA_DEV_ID_VZ105_REV_3_1,
         0x0013,
         {{0x1A, 0x0003}, {0x1D, 5}, {0x1E, 0x0E01}, {0x1D, 4}, {0x1E, 0x0802}, {0x1D, 0x0007}}},
        {"serdes, no amplitude word",
         KEVRA_DEV_ID_VZ106_REV_3_4,
         0xFFFF,
         {{0x1D, 5}, {0x1E, 0x0E01}, {0x1D, 4}, {0x1E, 0x0802}, {0x1D, 0x0007}}},
        {"fiber, third revision",
         KEVRA_DEV_ID_VZ106_REV_3_5,
         0x0013,
         {{0x1D, 5}, {0x1E, 0x0E01}, {0x1D, 4}, {0x1E, 0x0802}, {0x1D, 0x0007}}},
        {"fiber, first revision", KEVRA_DEV_ID_VZ106_2, 0x0013, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<unsigned> words(8, 0);
        words[6] = row.word6;
        // The starting values make each change visible. Debug register 5 loses bit 8, from 0x0F01
        // to 0x0E01, and debug register 4 gains bit 11, from 0x0002 to 0x0802.
        Bind({{"debug", {{"5", "0x0F01"}, {"4", "0x0002"}}}}, words);
        Family(row.id);
        // The VCO steps move the debug address to 5 and 4 and must then restore it. Starting from
        // 7 explains the last expected write, and Forget keeps this preparing write out of the
        // comparison.
        ASSERT_EQ(kevra_write_phy_reg_m88(&hw_, 0x1D, 7), KEVRA_SUCCESS);  // the debug address in use
        Forget();
        // Goes in through the general entry point, so the path from there to the family's function
        // is tested too.
        EXPECT_EQ(kevra_setup_link(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(PhyWrites(), row.writes);
        EXPECT_TRUE(HasMessage("kevra_setup_fiber_serdes_link_generic: Auto-negotiation enabled\n"))
            << "the generic set-up follows";
    }
}

TEST_F(KevraVZ104Test, SerdesLinkReturnsTheFirstFailure) {
    Family(KEVRA_DEV_ID_VZ105_REV_3_1);
    // The amplitude word is number 6, out of range for a size of four, so the serdes port fails
    // before it reaches the PHY.
    hw_.nvm.word_size = 4;
    EXPECT_EQ(kevra_setup_fiber_serdes_link_VZ104(&hw_), KEVRA_ERR_NVM);
    EXPECT_TRUE(PhyWrites().empty());
    EXPECT_TRUE(WritesTo(0x0178).empty()) << "no generic set-up";

    Family(KEVRA_DEV_ID_VZ106_REV_3_5);
    hw_.phy.ops.read_reg = [](kevra_hw*, UINT32, UINT16*) { return KEVRA_ERR_PARAM; };
    EXPECT_EQ(kevra_setup_fiber_serdes_link_VZ104(&hw_), KEVRA_ERR_PARAM);
    // The debug address has to be read and saved before it is changed, so a failing read leaves
    // the PHY unwritten.
    EXPECT_TRUE(PhyWrites().empty());
}

// ---- PHY power, counters ---------------------------------------------------------------------------------

TEST_F(KevraVZ104Test, PhyStaysPoweredWhileManageabilityUsesTheSmbus) {
    // Bit 0 of 0x5820 keeps the PHY powered. The second value has bit 13 set and bit 0 clear, so
    // manageability bits other than bit 0 don't all block the power-down.
    for (const auto& [manc, down] : {std::pair{"0x00000001", false}, {"0x00002000", true}}) {
        SCOPED_TRACE(manc);
        Bind({{"registers", {{"0", "0x1140"}}}}, {}, {{"0x5820", manc}});
        Family(KEVRA_DEV_ID_VZ104_0);
        kevra_power_down_phy_copper_VZ104(&hw_);
        // Power-down sets bit 11 of PHY control register 0 and keeps the rest: 0x1140 becomes
        // 0x1940.
        const std::vector<PhyWrite> expected = down ? std::vector<PhyWrite>{{0, 0x1940}} : std::vector<PhyWrite>{};
        EXPECT_EQ(PhyWrites(), expected);
    }
}

TEST_F(KevraVZ104Test, CountersReadTheGenericListThenBothFamilyListsInOrder) {
    kevra_clear_hw_cntrs(&hw_);
    // The sequence is not in ascending order, for instance 0x405C follows 0x40F4 where the next
    // list begins, so it must not be sorted.
    const std::vector<UINT32> expected = {
        0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038, 0x4040, 0x4048,
        0x404C, 0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080, 0x4088, 0x408C, 0x4090, 0x4094,
        0x40A0, 0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x40C0, 0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0,
        0x40F4, 0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8,
        0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC,
    };
    std::vector<UINT32> reads;
    // Every recorded access is taken, whatever its direction, so a stray register write would also
    // break the comparison.
    for (const Access& access : accesses_) reads.push_back(access.offset);
    EXPECT_EQ(reads, expected);
}

}  // namespace
