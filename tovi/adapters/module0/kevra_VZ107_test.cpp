// The VZ107/VZ108 family against the simulated controller: set-up and the PHY identifier, the NVM geometry and
// size word, the reset of each revision, initialisation from PBA, copper link set-up, the link check, the
// downshifted duplex, the PHY reset, power-down, LEDs and counters.
#include "tovi/adapters/module0/kevra_VZ107.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "tovi/adapters/module0/kevra_VZ107_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Register offsets shared by the memory checks through WritesTo and, for CTRL, by the I/O window
// filter below. Offset 0 is CTRL on both paths, so a CTRL check has to say which path it means.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kLedCtl = 0x0E00;
constexpr UINT32 kManc = 0x5820;
// The reset checks OR these bits into the CTRL value a test preloads: from 0x00000041, bit 26
// gives 0x04000041 and bit 31 gives 0x80000041.
constexpr UINT32 kCtrlReset = 1u << 26;
constexpr UINT32 kCtrlPhyReset = 1u << 31;

// For the tests that expect the same set-up steps from all four kinds. Tests whose outcome depends
// on chip or revision mostly carry their own row table instead.
const std::vector<kevra_mac_type> kTypes = {kevra_VZ107, kevra_VZ107_rev_2, kevra_VZ108, kevra_VZ108_rev_2};

// Fixture for the family tests. The constructor binds a default controller so that tests which
// call only Family still have a device to read. The usual order is Family, then a bind, then
// changes to hw_ or Spec(), then the call under test; Family starts from a fresh record, so
// anything set in hw_ before it is lost.
class KevraVZ107Test : public kevra_test::VZ107Test {
protected:
    KevraVZ107Test() { Bind("{}"); }

    // The NVM set-up over an SPI or Microwire EEPROM with these words, EECD reading `eecd`.
    INT32 NvmOver(const std::string& eecd, json eeprom, kevra_nvm_override override = kevra_nvm_override_none) {
        Family(kevra_VZ107);
        // Set between Family and the NVM set-up: Family would discard it, and
        // kevra_init_nvm_params_VZ107 needs it in place when it picks the type and geometry.
        hw_.nvm.override = override;
        BindJson({{"registers", {{"0x0010", eecd}}}, {"eeprom", eeprom}});
        return kevra_init_nvm_params_VZ107(&hw_);
    }
    static json Spi(unsigned bits, std::vector<unsigned> words) {
        // Pads or cuts the image to 64 words, so word 0x12 exists and reads 0 when the caller
        // passes fewer. `words` is a copy, so the caller's vector keeps its length.
        words.resize(0x40, 0);
        return {{"protocol", "spi"}, {"address_bits", bits}, {"words", words}};
    }
    // The I/O window's writes of CTRL in the model's log.
    std::vector<UINT32> PortWritesOfCtrl() const {
        std::vector<UINT32> values;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            // The offset alone is not enough, because a memory write of CTRL has the same one.
            // Values stay in log order, so a test can compare the whole sequence.
            if (access.write && access.path == sim::gbe::Path::kIo && access.offset == kCtrl) {
                values.push_back(static_cast<UINT32>(access.value));
            }
        }
        return values;
    }
};

// ---- set-up --------------------------------------------------------------------------------------------

TEST_F(KevraVZ107Test, SetUpInstallsTheHooksAndTheFamilyTables) {
    for (const kevra_mac_type type : kTypes) {
        SCOPED_TRACE(type);
        // Family runs the function table set-up and the MAC parameters. The NVM and PHY hooks are
        // compared as pointers here and are not run.
        Family(type);
        EXPECT_EQ(hw_.mac.ops.init_params, kevra_init_mac_params_VZ107);
        EXPECT_EQ(hw_.nvm.ops.init_params, kevra_init_nvm_params_VZ107);
        EXPECT_EQ(hw_.phy.ops.init_params, kevra_init_phy_params_VZ107);
        EXPECT_EQ(hw_.phy.media_type, kevra_media_type_copper);
        EXPECT_EQ(hw_.mac.mta_reg_count, 128);
        EXPECT_EQ(hw_.mac.rar_entry_count, 15);
        EXPECT_TRUE(hw_.mac.asf_firmware_present);
        const kevra_mac_operations& ops = hw_.mac.ops;
        EXPECT_EQ(ops.get_bus_info, kevra_get_bus_info_pci_generic);
        EXPECT_EQ(ops.set_lan_id, kevra_set_lan_id_single_port);
        EXPECT_EQ(ops.reset_hw, kevra_reset_hw_VZ107);
        EXPECT_EQ(ops.init_hw, kevra_init_hw_VZ107);
        EXPECT_EQ(ops.setup_link, kevra_setup_link_generic);
        EXPECT_EQ(ops.setup_physical_interface, kevra_setup_copper_link_VZ107);
        EXPECT_EQ(ops.check_for_link, kevra_check_for_link_VZ107);
        EXPECT_EQ(ops.get_link_up_info, kevra_get_link_up_info_VZ107);
        EXPECT_EQ(ops.update_mc_addr_list, kevra_update_mc_addr_list_generic);
        EXPECT_EQ(ops.write_vfta, kevra_write_vfta_generic);
        EXPECT_EQ(ops.clear_vfta, kevra_clear_vfta_generic);
        EXPECT_EQ(ops.id_led_init, kevra_id_led_init_generic);
        EXPECT_EQ(ops.setup_led, kevra_setup_led_VZ107);
        EXPECT_EQ(ops.cleanup_led, kevra_cleanup_led_VZ107);
        EXPECT_EQ(ops.led_on, kevra_led_on_generic);
        EXPECT_EQ(ops.led_off, kevra_led_off_generic);
        EXPECT_EQ(ops.clear_hw_cntrs, kevra_clear_hw_cntrs_VZ107);
    }
}

TEST_F(KevraVZ107Test, PhySetUpTakesOnlyTheYdk2Identifier) {
    Family(kevra_VZ108);
    // Taken before the PHY set-up runs, which must keep the acquire hook it finds rather than
    // install its own. The comparison further down would prove nothing if this were read after
    // BindYdk.
    const void* const acquire = reinterpret_cast<const void*>(hw_.phy.ops.acquire);
    BindYdk();
    const kevra_phy_info& phy = hw_.phy;
    EXPECT_EQ(phy.id, PHYID_YDK2);
    EXPECT_EQ(phy.addr, 1u);
    // 0x2F is bits 0 to 3 and bit 5; bit 4 is left out of the mask.
    EXPECT_EQ(phy.autoneg_mask, 0x2F);
    EXPECT_EQ(phy.reset_delay_us, 10000u);
    EXPECT_EQ(phy.type, kevra_phy_ydk);
    EXPECT_EQ(reinterpret_cast<const void*>(phy.ops.acquire), acquire);
    EXPECT_EQ(phy.ops.check_polarity, kevra_check_polarity_ydk);
    EXPECT_EQ(phy.ops.force_speed_duplex, kevra_phy_force_speed_duplex_ydk);
    EXPECT_EQ(phy.ops.get_cable_length, kevra_get_cable_length_ydk_VZ107);
    EXPECT_EQ(phy.ops.get_cfg_done, kevra_get_cfg_done_generic);
    EXPECT_EQ(phy.ops.get_info, kevra_get_phy_info_ydk);
    EXPECT_EQ(phy.ops.read_reg, kevra_read_phy_reg_ydk);
    EXPECT_EQ(phy.ops.write_reg, kevra_write_phy_reg_ydk);
    EXPECT_EQ(phy.ops.reset, kevra_phy_hw_reset_VZ107);
    EXPECT_EQ(phy.ops.set_d3_lplu_state, kevra_set_d3_lplu_state_VZ107);
    EXPECT_EQ(phy.ops.power_up, kevra_power_up_phy_copper);
    EXPECT_EQ(phy.ops.power_down, kevra_power_down_phy_copper_VZ107);

    // A fresh record keeps the identifier and hooks accepted above from carrying over. BindYdk
    // asserts that PHY set-up succeeds, so this refusal and the next one bind their description by
    // hand.
    Family(kevra_VZ108);
    BindJson({{"phy", {{"phys", json::array({{{"address", 1}, {"kind", "ydk"}, {"id", PHYID_YDK3}}})}}}});
    EXPECT_EQ(kevra_init_phy_params_VZ107(&hw_), KEVRA_ERR_PHY);
    // A failed identifier read is its own status (MDIC's -2), before any identifier is taken.
    Family(kevra_VZ108);
    BindJson({{"phy",
               {{"phys", json::array({{{"address", 1}, {"kind", "ydk"}, {"id", PHYID_YDK2}}})},
                {"mdic", {{"error", true}}}}}});
    EXPECT_EQ(kevra_init_phy_params_VZ107(&hw_), KEVRA_ERR_PHY);
    // Both refusals return KEVRA_ERR_PHY, so the status cannot tell them apart. The identifier
    // still being 0 shows that this one ended at the failed read and not at the comparison with
    // PHYID_YDK2.
    EXPECT_EQ(hw_.phy.id, 0u);
}

// ---- NVM -----------------------------------------------------------------------------------------------

TEST_F(KevraVZ107Test, SpiSizeComesFromWord0x12) {
    // The size field is bits 10 to 12 of the word. A field n above 0 gives 2^(n+7) words: 0x0400
    // has n = 1 and gives 256, 0x0800 has n = 2 and gives 512, 0x1C00 has n = 7 and gives 16384. A
    // field of 0 gives 64, not 128, and 0xE3FF shows that the bits around the field have no
    // effect.
    const struct {
        unsigned word;
        UINT16 size;
    } rows[] = {{0x0000, 64}, {0x0800, 512}, {0x1C00, 16384}, {0x0400, 256}, {0xE3FF, 64}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        // 0x13 entries make 0x12 the last valid index; Spi then pads the rest with zeros.
        std::vector<unsigned> words(0x13, 0);
        words[0x12] = row.word;
        // 0x2400 sets EECD bits 13 and 10. Bit 13 alone, as in 0x2000 below, is still SPI but with
        // 8 address bits and 8-byte pages.
        EXPECT_EQ(NvmOver("0x00002400", Spi(16, words)), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.type, kevra_nvm_eeprom_spi);
        EXPECT_EQ(hw_.nvm.word_size, row.size);
        EXPECT_EQ(hw_.nvm.address_bits, 16);
        EXPECT_EQ(hw_.nvm.page_size, 32);
        EXPECT_EQ(hw_.nvm.opcode_bits, 8);
        EXPECT_EQ(hw_.nvm.delay_usec, 1);
        EXPECT_EQ(hw_.nvm.ops.read, kevra_read_nvm_spi);
        EXPECT_EQ(hw_.nvm.ops.write, kevra_write_nvm_spi);
        EXPECT_EQ(hw_.nvm.ops.acquire, kevra_acquire_nvm_generic);
        EXPECT_EQ(hw_.nvm.ops.release, kevra_release_nvm_generic);
        EXPECT_EQ(hw_.nvm.ops.update, kevra_update_nvm_checksum_generic);
        EXPECT_EQ(hw_.nvm.ops.validate, kevra_validate_nvm_checksum_generic);
        EXPECT_EQ(hw_.nvm.ops.valid_led_default, kevra_valid_led_default_generic);
    }
    // A small part and the small override: 8 address bits, 8-byte pages.
    EXPECT_EQ(NvmOver("0x00002000", Spi(8, {})), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.nvm.address_bits, 8);
    EXPECT_EQ(hw_.nvm.page_size, 8);
    // EECD reads 0 here, so neither bit asks for SPI or for the wide address. Both come from the
    // override alone.
    EXPECT_EQ(NvmOver("0x00000000", Spi(16, {}), kevra_nvm_override_spi_large), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.nvm.type, kevra_nvm_eeprom_spi);
    EXPECT_EQ(hw_.nvm.address_bits, 16);
}

TEST_F(KevraVZ107Test, AFailedSizeReadIsReturnedWith64Words) {
    // Word 0x12 holds 0x0800, which would size the part at 512 words if it could be read. With the
    // grant withheld the result must be 64, so a read that slipped through would show.
    json eeprom = Spi(16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0800});
    eeprom["grant"] = {{"never", true}};
    const INT32 status = NvmOver("0x00002400", eeprom);
    // The failure reaches the caller, yet the type and a usable word size are already filled in.
    EXPECT_EQ(status, KEVRA_ERR_NVM);
    EXPECT_EQ(hw_.nvm.type, kevra_nvm_eeprom_spi);
    EXPECT_EQ(hw_.nvm.word_size, 64);
}

TEST_F(KevraVZ107Test, MicrowireGeometryByEecdBit10OrTheOverride) {
    // The simulated part keeps 8 address bits in every row, even where the driver settles on 6.
    // The mismatch is harmless because this set-up sends the part no command.
    const json microwire = {{"protocol", "microwire"}, {"address_bits", 8}, {"words", {1, 2}}};
    // Without an override, bit 10 picks between 64 words with 6 address bits and 256 words with 8;
    // each size is 2 to the power of its address bits. The next two rows set the override against
    // bit 10, and the last sets it against bit 13 as well, which would otherwise mean SPI. The
    // override wins each time.
    const struct {
        const char* eecd;
        kevra_nvm_override override;
        UINT16 words;
        UINT16 bits;
    } rows[] = {{"0x00000000", kevra_nvm_override_none, 64, 6},
                {"0x00000400", kevra_nvm_override_none, 256, 8},
                {"0x00000000", kevra_nvm_override_microwire_large, 256, 8},
                {"0x00000400", kevra_nvm_override_microwire_small, 64, 6},
                {"0x00002400", kevra_nvm_override_microwire_small, 64, 6}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.eecd) + " " + std::to_string(row.override));
        EXPECT_EQ(NvmOver(row.eecd, microwire, row.override), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.type, kevra_nvm_eeprom_microwire);
        EXPECT_EQ(hw_.nvm.word_size, row.words);
        EXPECT_EQ(hw_.nvm.address_bits, row.bits);
        EXPECT_EQ(hw_.nvm.opcode_bits, 3);
        EXPECT_EQ(hw_.nvm.delay_usec, 50);
        EXPECT_EQ(hw_.nvm.ops.read, kevra_read_nvm_microwire);
        EXPECT_EQ(hw_.nvm.ops.write, kevra_write_nvm_microwire);
        // Nothing read from the part.
        EXPECT_TRUE(machine_.GetRecord().OfKind("gbe_eeprom_command").empty());
    }
}

// ---- reset ---------------------------------------------------------------------------------------------

TEST_F(KevraVZ107Test, ResetOfEachRevision) {
    // Two independent choices. The chip decides the path of the device reset: the I/O window for
    // the VZ107 kinds, memory for the VZ108 kinds. The revision decides whether a PHY reset comes
    // first: yes on the first revisions, no on the second. The four rows cover each combination.
    const struct {
        kevra_mac_type type;
        bool ports;
        bool phyReset;
    } rows[] = {{kevra_VZ107, true, true},
                {kevra_VZ107_rev_2, true, false},
                {kevra_VZ108, false, true},
                {kevra_VZ108_rev_2, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type);
        BindYdk(json::object(),
                {{"registers", {{"0x0000", "0x00000041"}, {"0x0E00", "0x00000F0F"}, {"0x5820", "0x00002001"}}}});
        kevra_init_script_state_VZ107(&hw_, TRUE);
        // Any nonzero value would do: it makes the zero expected after the reset show that the
        // reset cleared it.
        Spec().tx_fifo_head = 4096;
        const unsigned resets = gbe_->DeviceResets();
        const uint64_t start = NowUs();
        Forget();

        EXPECT_EQ(kevra_reset_hw_VZ107(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(gbe_->DeviceResets(), resets + 1);
        EXPECT_EQ(Spec().tx_fifo_head, 0u);
        // Interrupts are masked on both sides of the global reset, hence the repeated message and
        // the two all-ones writes to 0x00D8 checked next.
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{"kevra_reset_hw_VZ107: Masking off all interrupts\n",
                                            "kevra_reset_hw_VZ107: Issuing a global reset to VZ107/VZ108 MAC\n",
                                            "kevra_reset_hw_VZ107: Masking off all interrupts\n"}));
        EXPECT_EQ(WritesTo(0x00D8), (std::vector<UINT32>{0xFFFFFFFF, 0xFFFFFFFF}));
        EXPECT_EQ(WritesTo(0x0100), std::vector<UINT32>{0});
        EXPECT_EQ(WritesTo(0x0400), std::vector<UINT32>{0x00000008});
        EXPECT_EQ(ReadsOf(0x00C0), 1u);
        // CTRL through memory: the PHY reset bit on the first revisions, the device reset on the VZ108 kinds.
        std::vector<UINT32> memory;
        // On kevra_VZ108 both pushes apply and their order is part of the check: 0x80000041 for
        // the PHY, then 0x04000041 for the device, the second without bit 31.
        if (row.phyReset) memory.push_back(0x00000041 | kCtrlPhyReset);
        if (!row.ports) memory.push_back(0x00000041 | kCtrlReset);
        EXPECT_EQ(WritesTo(kCtrl), memory);
        EXPECT_EQ(PortWritesOfCtrl(), row.ports ? std::vector<UINT32>{0x00000041 | kCtrlReset} : std::vector<UINT32>{});
        // After the device reset: MANC bit 13 cleared; the first revisions' script and LEDs.
        EXPECT_EQ(WritesTo(kManc), std::vector<UINT32>{0x00000001});
        // From 0x00000F0F, bits 10 and 11 are cleared and bits 24 to 26 set, while the other bits
        // stay: 0x0700030F. The second revisions leave the register alone.
        EXPECT_EQ(WritesTo(kLedCtl), row.phyReset ? std::vector<UINT32>{0x0700030F} : std::vector<UINT32>{});
        // Comparing two booleans checks both directions: the value must be there on the first
        // revisions and must not be there on the second.
        EXPECT_EQ(PhyRegister(0x2010) == 0x0008, row.phyReset);
        // 10 ms quiet, 5 ms under PHY reset, 20 ms after the device reset, and the script's 65 ms.
        EXPECT_GE(NowUs() - start, row.phyReset ? 100'000u : 30'000u);
    }
}

TEST_F(KevraVZ107Test, WithoutAnIoBarOnlyTheVZ107KindsRefuseTheResetAndTouchNothing) {
    const struct {
        kevra_mac_type type;
        INT32 status;
    } rows[] = {
        {kevra_VZ107, KEVRA_ERR_CONFIG}, {kevra_VZ107_rev_2, KEVRA_ERR_CONFIG}, {kevra_VZ108_rev_2, KEVRA_SUCCESS}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type);
        // The adapter's address and the hardware record's copy are both cleared, after Family has
        // rebuilt the record.
        adapter_.HardwareIoAddress = 0;
        hw_.io_base = 0;
        Bind(R"({"registers": {"0x5820": "0x2000"}})");
        const unsigned resets = gbe_->DeviceResets();
        EXPECT_EQ(kevra_reset_hw_VZ107(&hw_), row.status);
        EXPECT_TRUE(PortWritesOfCtrl().empty());
        if (row.status == KEVRA_SUCCESS) {
            EXPECT_EQ(gbe_->DeviceResets(), resets + 1) << "through memory";
            continue;
        }
        EXPECT_EQ(gbe_->DeviceResets(), resets);
        // The refusal has to come before the first register access. Found any later, it would
        // leave the adapter with interrupts masked and no reset to follow.
        EXPECT_TRUE(accesses_.empty());
        EXPECT_TRUE(Messages().empty());
    }
}

// ---- initialisation ------------------------------------------------------------------------------------

TEST_F(KevraVZ107Test, InitTakesTheFifoFromPbaAndReturnsTheLinkSetUpStatus) {
    Family(kevra_VZ108);
    BindYdk({{"registers", {{"20", "0x0068"}}}}, {{"registers", {{"0x1000", "0x00100030"}, {"0x3828", "0x00FF0000"}}}});
    // The stub's error must come back as the result of the whole initialisation, while the checks
    // below show that the FIFO, the MTA and the counters were still handled.
    hw_.mac.ops.setup_link = [](kevra_hw*) { return KEVRA_ERR_CONFIG; };
    EXPECT_EQ(kevra_init_hw_VZ107(&hw_), KEVRA_ERR_CONFIG);
    // PBA is 0x00100030. The upper half, 0x10, is 16 KB of transmit FIFO, or 16384 bytes. The
    // lower half, 0x30, is the 48 KB before it, and the start is counted in 8-byte units: 48 *
    // 1024 / 8 = 6144 = 0x1800.
    EXPECT_EQ(Spec().tx_fifo_size, 16384u);
    EXPECT_EQ(Spec().tx_fifo_start, 0x1800u);
    EXPECT_EQ(Spec().spd_default, 0x0068);
    // Bits 16-21 and 24 cleared, then 16 and 24 set: bits 22-23 stay.
    EXPECT_EQ(WritesTo(0x3828), std::vector<UINT32>{0x00C10000 | 0x01010000});
    // The 128 entries run from 0x5200 to 0x53FC, each written exactly once with zero. ASSERT stops
    // at the first wrong entry instead of reporting up to 128.
    for (UINT32 i = 0; i < 128; ++i) ASSERT_EQ(WritesTo(0x5200 + 4 * i), std::vector<UINT32>{0}) << i;
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"kevra_init_hw_VZ107: Initializing the IEEE VLAN\n",
                                        "kevra_init_rx_addrs_generic: Programming MAC Address into RAR[0]\n",
                                        "kevra_init_rx_addrs_generic: Clearing RAR[1-14]\n",
                                        "kevra_init_hw_VZ107: Zeroing the MTA\n"}));
    EXPECT_TRUE(Entered("kevra_clear_hw_cntrs_VZ107"));

    // A failed read of PHY register 20 ends it before PBA is read.
    Family(kevra_VZ108);
    // The PHY must first be identified over a working MDIC so that its hooks are installed. The
    // second bind then swaps in a controller whose MDIC fails, and the error can arise inside the
    // initialisation itself.
    BindYdk();
    BindJson({{"phy", {{"phys", json::array({{{"address", 1}, {"kind", "ydk"}}})}, {"mdic", {{"error", true}}}}}});
    EXPECT_NE(kevra_init_hw_VZ107(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(ReadsOf(0x1000), 0u);
}

TEST_F(KevraVZ107Test, CounterClearingReadsTheFamilysCountersInOrder) {
    Family(kevra_VZ107);
    kevra_clear_hw_cntrs_VZ107(&hw_);
    std::vector<UINT32> reads;
    for (const Access& access : accesses_) {
        // Keeps the reads in the statistics range and drops other accesses, so the order below is
        // that of the counters alone.
        if (access.kind == 'R' && access.offset >= 0x4000 && access.offset <= 0x4140) reads.push_back(access.offset);
    }
    const std::vector<UINT32> family = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8,
                                        0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC, 0x4004, 0x400C,
                                        0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC};
    // The family's counters come last, after others that this test does not list. The assertion
    // shows that there are others and also keeps the iterator arithmetic below from going before
    // the start of `reads`.
    ASSERT_GT(reads.size(), family.size());
    EXPECT_EQ(std::vector<UINT32>(reads.end() - static_cast<long>(family.size()), reads.end()), family);
}

// ---- link ----------------------------------------------------------------------------------------------

TEST_F(KevraVZ107Test, CopperSetUpByRevision) {
    for (const kevra_mac_type type : kTypes) {
        SCOPED_TRACE(type);
        Family(type);
        BindYdk({{"link", {{"partner", "0x01E1"}}}},
                {{"registers", {{"0x0000", "0x00001800"}, {"0x0E00", "0x0000FF00"}}}});
        hw_.mac.autoneg = TRUE;
        hw_.phy.autoneg_advertised = 0x2F;
        // This and the next two settings start opposite to what the call should leave:
        // reset_disable must be cleared, mdix must become 1 on the first revisions, and an active
        // FFE must drop back to enabled.
        hw_.phy.reset_disable = TRUE;
        hw_.phy.mdix = 0;
        Spec().ffe_config = kevra_ffe_config_active;
        EXPECT_EQ(kevra_setup_copper_link_VZ107(&hw_), KEVRA_SUCCESS);
        const bool first = type == kevra_VZ107 || type == kevra_VZ108;
        EXPECT_EQ(Spec().dsp_config, first ? kevra_dsp_config_disabled : kevra_dsp_config_enabled);
        EXPECT_EQ(hw_.phy.mdix, first ? 1 : 0);
        EXPECT_FALSE(hw_.phy.reset_disable);
        EXPECT_EQ(Spec().ffe_config, kevra_ffe_config_enabled);
        ASSERT_FALSE(WritesTo(kCtrl).empty());
        // From 0x00001800, bits 11 and 12 are cleared and bit 6 is set. Only the first write is
        // compared, because later link steps may write CTRL again; the ASSERT before it keeps
        // front() off an empty vector.
        EXPECT_EQ(WritesTo(kCtrl).front(), 0x00000040u);
        ASSERT_FALSE(WritesTo(kLedCtl).empty());
        // Unlike the reset, this step changes the LED register on all four kinds: 0x0000FF00 loses
        // bits 10 and 11 and gains bits 24 to 26.
        EXPECT_EQ(WritesTo(kLedCtl).front(), 0x0700F300u);
        EXPECT_TRUE(Entered("kevra_copper_link_setup_ydk"));
        EXPECT_TRUE(Entered("kevra_setup_copper_link_generic"));
    }
    // Without autonegotiation an active FFE stays.
    Family(kevra_VZ107_rev_2);
    BindYdk();
    hw_.mac.autoneg = FALSE;
    Spec().ffe_config = kevra_ffe_config_active;
    kevra_setup_copper_link_VZ107(&hw_);
    EXPECT_EQ(Spec().ffe_config, kevra_ffe_config_active);
}

TEST_F(KevraVZ107Test, LinkCheck) {
    // Nothing to do while the status is current.
    Family(kevra_VZ107_rev_2);
    // Register 1 reports link through bit 2, yet it must not even be read: the fresh record's
    // get_link_status is false, and that flag alone decides whether the check does anything.
    BindYdk({{"registers", {{"1", "0x0004"}}}});
    EXPECT_EQ(kevra_check_for_link_VZ107(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());

    // Forced with link: the state moves, then -3.
    hw_.mac.get_link_status = TRUE;
    hw_.mac.autoneg = FALSE;
    // The error does not mean that the link is missing. The flag is already cleared and the
    // downshift check has run; what is skipped is the DSP adjustment that the autonegotiated case
    // below makes.
    EXPECT_EQ(kevra_check_for_link_VZ107(&hw_), KEVRA_ERR_CONFIG);
    EXPECT_FALSE(hw_.mac.get_link_status);
    EXPECT_TRUE(Entered("kevra_check_downshift_generic"));
    EXPECT_FALSE(Entered("kevra_config_dsp_after_link_change_VZ107"));

    // Autonegotiated: the DSP adjustment for link up, collision distance, flow control.
    Family(kevra_VZ107_rev_2);
    BindYdk({{"registers", {{"1", "0x0004"}}}}, {{"link", {{"speed", 100}}}});
    hw_.mac.get_link_status = TRUE;
    hw_.mac.autoneg = TRUE;
    EXPECT_EQ(kevra_check_for_link_VZ107(&hw_), KEVRA_SUCCESS);
    EXPECT_FALSE(hw_.mac.get_link_status);
    EXPECT_TRUE(Entered("kevra_config_dsp_after_link_change_VZ107"));
    EXPECT_TRUE(Entered("kevra_config_collision_dist_generic"));
    EXPECT_TRUE(Entered("kevra_config_fc_after_link_up_generic"));

    // No link: the adjustment for link down undoes an activated DSP; the status stays to be fetched.
    Family(kevra_VZ107_rev_2);
    BindYdk();
    hw_.mac.get_link_status = TRUE;
    Spec().dsp_config = kevra_dsp_config_activated;
    EXPECT_EQ(kevra_check_for_link_VZ107(&hw_), KEVRA_SUCCESS);
    // The flag stays set so that the next check reads the PHY again. Clearing it here would make
    // later checks return at once and miss the link coming up.
    EXPECT_TRUE(hw_.mac.get_link_status);
    EXPECT_EQ(Spec().dsp_config, kevra_dsp_config_enabled);
    EXPECT_EQ(PhyWritesTo(0x1171), std::vector<UINT16>{0x8000});
}

TEST_F(KevraVZ107Test, DownshiftedDuplexFollowsThePartner) {
    // Duplex 1 is half and 2 is full. Bit 0 of register 6 says whether the partner negotiates, and
    // register 5 holds its abilities: 0x0100 is full and 0x0080 half at 100, 0x0040 full and
    // 0x0020 half at 10. The third row offers everything but does not negotiate, so it gets half.
    // At 1000 the MAC's full duplex stands although register 5 is 0.
    const struct {
        unsigned speed;
        unsigned expansion;
        unsigned partner;
        UINT16 duplex;
    } rows[] = {
        {100, 0x0001, 0x0080, 1}, {100, 0x0001, 0x0100, 2}, {100, 0x0000, 0x01E0, 1},
        {10, 0x0001, 0x0020, 1},  {10, 0x0001, 0x0040, 2},  {1000, 0x0001, 0x0000, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.speed) + " " + std::to_string(row.partner));
        Family(kevra_VZ107);
        BindYdk({{"registers", {{"5", row.partner}, {"6", row.expansion}}}}, {{"link", {{"speed", row.speed}}}});
        // This flag is what makes the routine consult the PHY; the last case of the test leaves it
        // unset and expects no PHY access.
        hw_.phy.speed_downgraded = TRUE;
        UINT16 speed = 0;
        UINT16 duplex = 0;
        EXPECT_EQ(kevra_get_link_up_info_VZ107(&hw_, &speed, &duplex), KEVRA_SUCCESS);
        EXPECT_EQ(speed, row.speed);
        EXPECT_EQ(duplex, row.duplex);
    }
    // A partner able to do full duplex never raises what the MAC reported.
    Family(kevra_VZ107);
    BindYdk({{"registers", {{"5", 0x0100}, {"6", 0x0001}}}}, {{"link", {{"speed", 100}, {"full_duplex", false}}}});
    hw_.phy.speed_downgraded = TRUE;
    UINT16 halfSpeed = 0;
    UINT16 halfDuplex = 0;
    EXPECT_EQ(kevra_get_link_up_info_VZ107(&hw_, &halfSpeed, &halfDuplex), KEVRA_SUCCESS);
    EXPECT_EQ(halfDuplex, 1);
    // Not downshifted: the MAC's answer, no PHY read.
    Family(kevra_VZ107);
    BindYdk({}, {{"link", {{"speed", 100}, {"full_duplex", true}}}});
    UINT16 speed = 0;
    UINT16 duplex = 0;
    EXPECT_EQ(kevra_get_link_up_info_VZ107(&hw_, &speed, &duplex), KEVRA_SUCCESS);
    EXPECT_EQ(duplex, 2);
    EXPECT_TRUE(PhyAccesses().empty());
}

// ---- PHY reset, power and LEDs -------------------------------------------------------------------------

TEST_F(KevraVZ107Test, PhyResetRunsTheScriptAndTheFirstRevisionsLeds) {
    for (const kevra_mac_type type : {kevra_VZ108, kevra_VZ108_rev_2}) {
        SCOPED_TRACE(type);
        Family(type);
        BindYdk({}, {{"registers", {{"0x0E00", "0x00000F00"}}}});
        kevra_init_script_state_VZ107(&hw_, TRUE);
        Forget();
        EXPECT_EQ(kevra_phy_hw_reset_VZ107(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kCtrl).size(), 2u);
        EXPECT_NE(WritesTo(kCtrl).front() & kCtrlPhyReset, 0u);
        // Each revision's script leaves its own mark: 0x0099 at 0x1F73 on the second, 0x0008 at
        // 0x2010 on the first. Each check also fails if the other revision's script ran.
        EXPECT_EQ(PhyRegister(0x1F73) == 0x0099, type == kevra_VZ108_rev_2);
        EXPECT_EQ(PhyRegister(0x2010) == 0x0008, type == kevra_VZ108);
        EXPECT_EQ(WritesTo(kLedCtl), type == kevra_VZ108 ? std::vector<UINT32>{0x07000300} : std::vector<UINT32>{});
    }
}

TEST_F(KevraVZ107Test, PowerDownOnlyWithoutManageability) {
    for (const bool manageability : {false, true}) {
        SCOPED_TRACE(manageability);
        Family(kevra_VZ107);
        BindYdk({{"registers", {{"0", "0x1140"}}}}, {{"registers", {{"0x5820", manageability ? "0x1" : "0x0"}}}});
        kevra_power_down_phy_copper_VZ107(&hw_);
        // Bit 11 of register 0 is the standard power-down bit. It is clear in the preset 0x1140,
        // so finding it set shows that the call did it. With MANC bit 0 set, the PHY must stay
        // powered.
        EXPECT_EQ((PhyRegister(0) & 0x0800) != 0, !manageability);
    }
}

TEST_F(KevraVZ107Test, LedsTakeRegister20AndTheLedControlValues) {
    Family(kevra_VZ107);
    BindYdk({{"registers", {{"20", "0x0C68"}}}});
    // Two distinct patterns, so the value written to LED control shows which of the two fields it
    // came from.
    hw_.mac.ledctl_mode1 = 0x11111111;
    hw_.mac.ledctl_default = 0x22222222;
    EXPECT_EQ(kevra_setup_led_VZ107(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(Spec().spd_default, 0x0C68);
    // Set-up saves the whole register in spd_default and then clears bit 5: 0x0C68 becomes 0x0C48.
    // Clean-up writes the saved value back, so it relies on set-up having run before it.
    EXPECT_EQ(PhyRegister(20), 0x0C48);
    EXPECT_EQ(WritesTo(kLedCtl), std::vector<UINT32>{0x11111111});
    Forget();
    EXPECT_EQ(kevra_cleanup_led_VZ107(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(PhyRegister(20), 0x0C68);
    EXPECT_EQ(WritesTo(kLedCtl), std::vector<UINT32>{0x22222222});

    // A failing PHY leaves LED control alone.
    BindJson({{"phy", {{"phys", json::array({{{"address", 1}, {"kind", "ydk"}}})}, {"mdic", {{"error", true}}}}}});
    // In both routines the PHY access comes first and its error ends the call, so LED control is
    // never changed while register 20 is not.
    EXPECT_NE(kevra_setup_led_VZ107(&hw_), KEVRA_SUCCESS);
    EXPECT_NE(kevra_cleanup_led_VZ107(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(WritesTo(kLedCtl).empty());
}

}  // namespace
