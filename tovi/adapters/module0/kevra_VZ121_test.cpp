// The VZ121 family's set-up, NVM and resource ownership against the simulated controller: the SWSM semaphore, the
// EEPROM, the firmware's SW_FW_SYNC bits and configuration-done bits.
#include "tovi/adapters/module0/kevra_VZ121.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vz126.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Offsets that the recorded register accesses are matched against. The JSON device descriptions
// name EECD by the same offset, spelled as the string "0x0010".
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kMngEepromCtrl = 0x1010;
constexpr UINT32 kSwsm = 0x5B50;
constexpr UINT32 kSwFwSync = 0x5B5C;

// The four expected reports are compared whole, final newline included. Since the tests compare
// the complete list of messages, an extra report fails them as surely as a missing one.
const std::string kSmbiMessage = "kevra_get_hw_semaphore_generic: Driver can't access device - SMBI bit is set.\n";
const std::string kSyncTimeout = "kevra_acquire_swfw_sync_VZ121: Driver can't access resource, SW_FW_SYNC timeout.\n";
const std::string kNotReleased =
    "kevra_release_swfw_sync_VZ121: Failed to get hardware semaphore, SW_FW_SYNC not released.\n";
const std::string kBitBang = "kevra_acquire_nvm_VZ121: Nvm bit banging access error detected and cleared.\n";

// Most tests here call the family's routines straight on hw_ after Family has prepared it. Those
// that go through kevra_setup_init_funcs wipe hw_ first, so that nothing Family stored can satisfy
// their checks.
class KevraVZ121Test : public kevra_test::GbeAdapterTest {
protected:
    // The starting point of each test is a VZ121 on a device with an empty description. A test
    // that needs another device binds again, and one that needs another type calls Family again.
    KevraVZ121Test() {
        Family(kevra_VZ121);
        Bind("{}");
    }

    // The record as set-up leaves it before the family's init-params routines run.
    void Family(kevra_mac_type type, UINT16 deviceId = 0x7A66) {
        // The type is stored by hand because kevra_set_mac_type, which looks it up from the device
        // identifier, does not run on this path. The identifier therefore need not belong to the
        // type.
        hw_.mac.type = type;
        hw_.device_id = deviceId;
        // The same order as in kevra_setup_init_funcs: generic slots first, then the family's own.
        // The other way round, the generic fill could overwrite the two sync slots stored below.
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_phy_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        kevra_init_mbx_ops_generic(&hw_);
        hw_.mac.ops.acquire_swfw_sync = kevra_acquire_swfw_sync_VZ121;
        hw_.mac.ops.release_swfw_sync = kevra_release_swfw_sync_VZ121;
        // Matches the 64-word EEPROMs that the NVM ownership tests bind without running the NVM
        // set-up. BindNvm replaces it with the size that set-up works out from EECD.
        hw_.nvm.word_size = 64;
    }

    // Binds an SPI EEPROM of 512 words (16 address bits) with these words and runs the NVM set-up over it.
    void BindNvm(const std::vector<unsigned>& words, const json& eerd = json::object()) {
        // EECD 0x1C00 has to agree with the EEPROM described beside it. Its size field, bits 11 to
        // 14, holds 3, which gives 2^(3 + 6) = 512 words, and bit 10 (0x0400) selects 16 address
        // bits.
        BindJson(
            json{{"registers", {{"0x0010", "0x1C00"}}},
                 {"eeprom",
                  {{"protocol", "spi"}, {"address_bits", 16}, {"word_count", 512}, {"words", words}, {"eerd", eerd}}}});
        // A failed ASSERT returns from this helper only, and the calling test carries on. The
        // checks on size and read routine matter because the checksum tests compare the list of
        // words fetched through EERD.
        ASSERT_EQ(kevra_init_nvm_params_VZ121(&hw_), KEVRA_SUCCESS);
        ASSERT_EQ(hw_.nvm.word_size, 512);
        ASSERT_EQ(hw_.nvm.ops.read, &kevra_read_nvm_eerd);
        // Drops what the set-up itself recorded, so that a test sees only the words and messages
        // of the call it makes next.
        Forget();
    }
    // The writes to SWSM and SW_FW_SYNC in order.
    std::vector<Access> OwnershipWrites() const {
        // Keeps both registers in one list. WritesTo shows a single register, which could not
        // prove that the SW_FW_SYNC write falls between taking and dropping the semaphore.
        std::vector<Access> writes;
        for (const Access& access : accesses_) {
            // Reads are left out because the number of polls is not part of the order being
            // checked.
            if (access.kind == 'W' && (access.offset == kSwsm || access.offset == kSwFwSync)) writes.push_back(access);
        }
        return writes;
    }

    // Only its address counts: kevra_setup_init_funcs refuses a null hw_addr. Four bytes could not
    // back offsets such as 0x5B50; the simulated controller answers those.
    UINT8 mapped_[4] = {};
};

// Both ends are included, so Range(0x00, 0x3F) gives 64 words, a full checksum section with its
// checksum word last. A first above last gives an empty list.
std::vector<unsigned> Range(unsigned first, unsigned last) {
    std::vector<unsigned> words;
    for (unsigned i = first; i <= last; ++i) words.push_back(i);
    return words;
}

// ---- MAC set-up -----------------------------------------------------------------------------------------

TEST_F(KevraVZ121Test, SetUpFillsEachTypeOfTheFamily) {
    // Holds what differs between the types. Whatever the loop checks without looking at the row
    // has to be the same for the five types.
    struct Row {
        kevra_mac_type type;
        UINT16 deviceId;
        UINT16 rar;
        UINT16 uta;
        // True expects the generic VLAN filter pair, false the pair of vz124. The write and clear
        // routines are checked against the same flag because they must be switched together.
        bool genericVfta;
        bool crossoverMdi;
        // The loop starts the flag at TRUE, so true here means that set-up left it alone and false
        // that set-up cleared it.
        bool eeeDisable;
        // Tells whether the mailbox set-up is expected to fill the record. Where it is false, the
        // marks 7, 9 and 5 that the loop stores must survive.
        bool pfMailbox;
        INT32 (*reset)(kevra_hw*);
    };
    // The device identifier is the input and the type is an expected result, since
    // kevra_setup_init_funcs looks the type up before it picks a family hook.
    const Row rows[] = {
        {kevra_VZ121, 0x7A66, 16, 0, true, false, true, false, kevra_reset_hw_VZ121},
        {kevra_VZ122, 0x7A6D, 24, 128, true, false, true, true, kevra_reset_hw_VZ121},
        {kevra_VZ123, 0x7A76, 24, 128, true, true, true, false, kevra_reset_hw_VZ123},
        {kevra_vz124, 0x7A83, 32, 128, false, true, false, true, kevra_reset_hw_VZ123},
        {kevra_vz125, 0x7A8B, 32, 128, false, true, false, true, kevra_reset_hw_VZ123},
    };
    // A copper port (link mode 0) with an M88 PHY at the internal address.
    BindJson(json{{"phy", {{"phys", {{{"address", 1}, {"kind", "plain"}, {"id", "0x01410CC0"}}}}}}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // Wiping the record keeps slots of the previous type from passing for this one's. The
        // handle and the mapped address go with it and have to be put back before set-up runs.
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.hw_addr = mapped_;
        hw_.device_id = row.deviceId;
        hw_.dev_spec._VZ121.eee_disable = TRUE;
        // Marks that differ from what the mailbox set-up stores (16, 0 and 0), so that a set-up
        // that ran can be told from one that left the record alone.
        hw_.mbx.size = 7;
        hw_.mbx.usec_delay = 9;
        hw_.mbx.stats.msgs_tx = 5;
        Forget();
        // TRUE makes the call run the MAC, NVM, PHY and mailbox init-params routines after the
        // family hook, which is why slots of all four groups can be checked below.
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, TRUE), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.type, row.type);
        EXPECT_EQ(hw_.mac.ops.init_params, &kevra_init_mac_params_VZ121);
        EXPECT_EQ(hw_.nvm.ops.init_params, &kevra_init_nvm_params_VZ121);
        EXPECT_EQ(hw_.mbx.ops.init_params, &kevra_init_mbx_params_pf);
        EXPECT_EQ(hw_.mac.mta_reg_count, 128);
        EXPECT_EQ(hw_.mac.rar_entry_count, row.rar);
        EXPECT_EQ(hw_.mac.uta_reg_count, row.uta);
        EXPECT_EQ(hw_.phy.ops.init_params, &kevra_init_phy_params_VZ121);
        EXPECT_EQ(hw_.phy.media_type, kevra_media_type_copper);
        EXPECT_EQ(hw_.phy.type, kevra_phy_m88);
        // The expected function is chosen from the row inside the check, so a type with one slot
        // of each pair fails on the slot that is wrong.
        EXPECT_EQ(hw_.mac.ops.write_vfta, row.genericVfta ? &kevra_write_vfta_generic : &kevra_write_vfta_vz124);
        EXPECT_EQ(hw_.mac.ops.clear_vfta, row.genericVfta ? &kevra_clear_vfta_generic : &kevra_clear_vfta_vz124);
        EXPECT_EQ(hw_.mac.ops.reset_hw, row.reset);
        EXPECT_EQ(hw_.mac.ops.init_hw, &kevra_init_hw_VZ121);
        EXPECT_EQ(hw_.mac.ops.setup_physical_interface, &kevra_setup_copper_link_VZ121);
        EXPECT_EQ(hw_.mac.ops.shutdown_serdes, &kevra_shutdown_serdes_link_VZ121);
        EXPECT_EQ(hw_.mac.ops.power_up_serdes, &kevra_power_up_serdes_link_VZ121);
        EXPECT_EQ(hw_.mac.ops.check_for_link, &kevra_check_for_link_VZ121);
        EXPECT_EQ(hw_.mac.ops.read_mac_addr, &kevra_read_mac_addr_VZ121);
        EXPECT_EQ(hw_.mac.ops.config_collision_dist, &kevra_config_collision_dist_VZ121);
        EXPECT_EQ(hw_.mac.ops.clear_hw_cntrs, &kevra_clear_hw_cntrs_VZ121);
        EXPECT_EQ(hw_.mac.ops.get_link_up_info, &kevra_get_link_up_info_VZ121);
        EXPECT_EQ(hw_.mac.ops.validate_mdi_setting, row.crossoverMdi ? &kevra_validate_mdi_setting_crossover_generic
                                                                     : &kevra_validate_mdi_setting_generic);
        EXPECT_EQ(hw_.dev_spec._VZ121.eee_disable, row.eeeDisable ? TRUE : FALSE);
        EXPECT_FALSE(hw_.dev_spec._VZ121.clear_semaphore_once);
        EXPECT_TRUE(hw_.mac.asf_firmware_present);
        EXPECT_TRUE(hw_.mac.has_fwsm);
        EXPECT_EQ(hw_.mac.ops.get_bus_info, &kevra_get_bus_info_pcie_generic);
        EXPECT_EQ(hw_.mac.ops.setup_link, &kevra_setup_link_generic);
        EXPECT_EQ(hw_.mac.ops.update_mc_addr_list, &kevra_update_mc_addr_list_generic);
        EXPECT_EQ(hw_.mac.ops.led_on, &kevra_led_on_generic);
        EXPECT_EQ(hw_.mac.ops.get_thermal_sensor_data, &kevra_get_thermal_sensor_data_generic);
        EXPECT_EQ(hw_.mac.ops.init_thermal_sensor_thresh, &kevra_init_thermal_sensor_thresh_generic);
        EXPECT_EQ(hw_.mac.ops.acquire_swfw_sync, &kevra_acquire_swfw_sync_VZ121);
        EXPECT_EQ(hw_.mac.ops.release_swfw_sync, &kevra_release_swfw_sync_VZ121);
        EXPECT_EQ(hw_.nvm.ops.acquire, &kevra_acquire_nvm_VZ121);
        // VZ121 leaves this slot empty, and kevra_get_protected_blocks then answers
        // KEVRA_ERR_CONFIG. VZ122 has a routine of its own, and the three later types share the
        // one of VZ123.
        EXPECT_EQ(hw_.nvm.ops.get_protected_blocks, row.type == kevra_VZ121   ? nullptr
                                                    : row.type == kevra_VZ122 ? &kevra_get_protected_blocks_VZ122
                                                                              : &kevra_get_protected_blocks_VZ123);
        EXPECT_EQ(hw_.mbx.size, row.pfMailbox ? 16 : 7);
        EXPECT_EQ(hw_.mbx.usec_delay, row.pfMailbox ? 0u : 9u);
        EXPECT_EQ(hw_.mbx.stats.msgs_tx, row.pfMailbox ? 0u : 5u);
        // Zero for both kinds of row, because the record was wiped before the call and no mark was
        // stored here.
        EXPECT_EQ(hw_.mbx.timeout, 0u);
        EXPECT_TRUE(Messages().empty());
    }
}

// The physical-interface slot depends on the media type, so the media has to be known when the
// slot is filled. Register 0x0018 with bit 22 set stands for link mode 1, and the serdes routine
// must be picked without a PHY being looked for.
TEST_F(KevraVZ121Test, SetUpDetectsTheMediaFirstAndLinksAPcsPortThroughTheSerdesRoutines) {
    // Link mode 1 (1000BASE-KX): the internal SerDes, no PHY to find.
    BindJson(json{{"registers", {{"0x0018", "0x00400000"}}}});
    hw_ = kevra_hw{};
    hw_.back = h_;
    hw_.hw_addr = mapped_;
    hw_.device_id = 0x7A83;
    ASSERT_EQ(kevra_setup_init_funcs(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.phy.media_type, kevra_media_type_internal_serdes);
    EXPECT_EQ(hw_.phy.type, kevra_phy_none);
    EXPECT_EQ(hw_.mac.ops.setup_physical_interface, &kevra_setup_serdes_link_VZ121);
    EXPECT_FALSE(hw_.dev_spec._VZ121.sgmii_active);
    EXPECT_EQ(ReadsOf(0x0020), 0u) << "no MDIC access";
}

// Calls the MAC init-params routine directly, as the dispatch table sends these two types to the
// vz126 hook instead of the VZ121 one.
TEST_F(KevraVZ121Test, TheLaterTypesForceTheSemaphoreOnceAndTakeTheVz126SyncPair) {
    for (const kevra_mac_type type : {kevra_vz126, kevra_vz127}) {
        SCOPED_TRACE(type);
        Family(type);
        // Family has just stored the VZ121 pair. Emptying both slots makes sure that the pair
        // found afterwards was put there by the routine under test.
        hw_.mac.ops.acquire_swfw_sync = nullptr;
        hw_.mac.ops.release_swfw_sync = nullptr;
        hw_.dev_spec._VZ121.eee_disable = TRUE;
        EXPECT_EQ(kevra_init_mac_params_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.rar_entry_count, 16);
        EXPECT_EQ(hw_.mac.uta_reg_count, 128);
        // The opposite of the five earlier types, for which SetUpFillsEachTypeOfTheFamily expects
        // this flag to be false.
        EXPECT_TRUE(hw_.dev_spec._VZ121.clear_semaphore_once);
        EXPECT_FALSE(hw_.dev_spec._VZ121.eee_disable);
        EXPECT_EQ(hw_.mac.ops.acquire_swfw_sync, &kevra_acquire_swfw_sync_vz126);
        EXPECT_EQ(hw_.mac.ops.release_swfw_sync, &kevra_release_swfw_sync_vz126);
    }
}

// The port number is the two-bit field at bits 2 and 3 of register 0x0008: 0x0C >> 2 is 3 and 0x04
// >> 2 is 1. The ARC flag is false for firmware mode 0 and true for the modes 2 and 7 tried here.
TEST_F(KevraVZ121Test, FirmwareModeAndPortComeFromTheRegisters) {
    struct Row {
        unsigned mode;
        const char* status;
        BOOLEAN arc;
        UINT16 func;
    };
    const Row rows[] = {{0, "0x00000000", FALSE, 0}, {2, "0x0000000C", TRUE, 3}, {7, "0x00000004", TRUE, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        BindJson(json{{"registers", {{"0x0008", row.status}}}, {"host_interface", {{"mode", row.mode}}}});
        // Starts from the opposite of the expected value, so a routine that did not write the flag
        // would fail in each row.
        hw_.mac.arc_subsystem_valid = !row.arc;
        EXPECT_EQ(kevra_init_mac_params_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.arc_subsystem_valid, row.arc);
        EXPECT_EQ(hw_.bus.func, row.func);
    }
}

// Walks the nine identifiers 0x7A6D to 0x7A75, of which only the last must be marked as an FPGA.
TEST_F(KevraVZ121Test, OnlyTheFpgaIdentifiersMarkAnFpga) {
    for (UINT16 id = 0x7A6D; id <= 0x7A75; ++id) {
        SCOPED_TRACE(id);
        Family(kevra_VZ122, id);
        // Starts from the wrong answer, TRUE for ordinary parts and FALSE for the FPGA, so the
        // routine has to both clear the flag and set it.
        hw_.mac.is_fpga = id != 0x7A75;
        EXPECT_EQ(kevra_init_mac_params_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.is_fpga, id == 0x7A75 ? TRUE : FALSE);
    }
    // The loop reaches only a small range of identifiers, so the length of the table is pinned
    // separately. A change to the table has to be matched here.
    EXPECT_EQ(FPGA_DEVICE_IDS_VZ121.size(), 6u);
}

// ---- NVM set-up -----------------------------------------------------------------------------------------

TEST_F(KevraVZ121Test, NvmGeometryFollowsEecdAndTheOverride) {
    using ReadFn = INT32 (*)(kevra_hw*, UINT16, UINT16, UINT16*);
    struct Row {
        const char* eecd;
        kevra_nvm_override override;
        UINT16 words;
        UINT16 page;
        UINT16 addressBits;
        ReadFn read;
    };
    // The word count is 2^(size + 6), with size from EECD bits 11 to 14 and the exponent limited
    // to 15. 0x4000 holds size 8, giving 2^14 = 0x4000 words; 0x7800 holds 15, whose 21 is cut to
    // 15, giving 0x8000. Bit 10 chooses 16 address bits and 32-byte pages over 8 and 8, and an
    // override replaces that bit. At 0x8000 words the page is 128 whatever the bit says, and reads
    // go over SPI instead of EERD.
    const Row rows[] = {
        {"0x00007800", kevra_nvm_override_none, 0x8000, 128, 8, kevra_read_nvm_spi},
        {"0x00007C00", kevra_nvm_override_none, 0x8000, 128, 16, kevra_read_nvm_spi},
        {"0x00004000", kevra_nvm_override_none, 0x4000, 8, 8, kevra_read_nvm_eerd},
        {"0x00001000", kevra_nvm_override_none, 256, 8, 8, kevra_read_nvm_eerd},
        {"0x00000400", kevra_nvm_override_none, 64, 32, 16, kevra_read_nvm_eerd},
        {"0x00000000", kevra_nvm_override_none, 64, 8, 8, kevra_read_nvm_eerd},
        {"0x00000400", kevra_nvm_override_spi_small, 64, 8, 8, kevra_read_nvm_eerd},
        {"0x00000000", kevra_nvm_override_spi_large, 64, 32, 16, kevra_read_nvm_eerd},
        {"0x00007800", kevra_nvm_override_spi_small, 0x8000, 128, 8, kevra_read_nvm_spi},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.eecd) + " override " + std::to_string(row.override));
        BindJson(json{{"registers", {{"0x0010", row.eecd}}}});
        // Stored before the set-up that consults it, and in each row, so that an override does not
        // carry over to the next one.
        hw_.nvm.override = row.override;
        EXPECT_EQ(kevra_init_nvm_params_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.word_size, row.words);
        EXPECT_EQ(hw_.nvm.page_size, row.page);
        EXPECT_EQ(hw_.nvm.address_bits, row.addressBits);
        EXPECT_EQ(hw_.nvm.ops.read, row.read);
        EXPECT_EQ(hw_.nvm.type, kevra_nvm_eeprom_spi);
        EXPECT_EQ(hw_.nvm.opcode_bits, 8);
        EXPECT_EQ(hw_.nvm.delay_usec, 1);
        // Writes go over SPI in each row, also where the reads of the same part go through EERD.
        EXPECT_EQ(hw_.nvm.ops.write, &kevra_write_nvm_spi);
        EXPECT_EQ(hw_.nvm.ops.release, &kevra_release_nvm_VZ121);
        EXPECT_EQ(hw_.nvm.ops.valid_led_default, &kevra_valid_led_default_VZ121);
    }
}

// Family has to run before the NVM set-up, which selects the checksum pair and the
// protected-blocks routine by MAC type.
TEST_F(KevraVZ121Test, EachTypeGetsItsChecksumPair) {
    using CheckFn = INT32 (*)(kevra_hw*);
    struct Row {
        kevra_mac_type type;
        CheckFn validate;
        CheckFn update;
        kevra_get_protected_blocks_fn* blocks;
    };
    // VZ121, VZ122 and vz126 keep the generic pair over one section. VZ123 has its own because a
    // compatibility bit decides how many sections count, and vz124 and vz125 share a pair that
    // goes by sections without asking for that bit.
    const Row rows[] = {
        {kevra_VZ121, kevra_validate_nvm_checksum_generic, kevra_update_nvm_checksum_generic, nullptr},
        {kevra_VZ122, kevra_validate_nvm_checksum_generic, kevra_update_nvm_checksum_generic,
         kevra_get_protected_blocks_VZ122},
        {kevra_VZ123, kevra_validate_nvm_checksum_VZ123, kevra_update_nvm_checksum_VZ123,
         kevra_get_protected_blocks_VZ123},
        {kevra_vz124, kevra_validate_nvm_checksum_vz124, kevra_update_nvm_checksum_vz124,
         kevra_get_protected_blocks_VZ123},
        {kevra_vz125, kevra_validate_nvm_checksum_vz124, kevra_update_nvm_checksum_vz124,
         kevra_get_protected_blocks_VZ123},
        {kevra_vz126, kevra_validate_nvm_checksum_generic, kevra_update_nvm_checksum_generic, nullptr},
    };
    BindJson(json{{"registers", {{"0x0010", "0x00001000"}}}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type);
        // A mark no SPI set-up leaves behind: the serial EEPROM path stores 8, while vz126 must
        // come out with the 3 untouched.
        hw_.nvm.opcode_bits = 3;
        EXPECT_EQ(kevra_init_nvm_params_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.ops.validate, row.validate);
        EXPECT_EQ(hw_.nvm.ops.update, row.update);
        EXPECT_EQ(hw_.nvm.ops.get_protected_blocks, row.blocks);
        // The later types keep their flash: no serial EEPROM geometry.
        EXPECT_EQ(hw_.nvm.type, row.type == kevra_vz126 ? kevra_nvm_flash_hw : kevra_nvm_eeprom_spi);
        EXPECT_EQ(hw_.nvm.opcode_bits, row.type == kevra_vz126 ? 3 : 8);
    }
}

// ---- ownership ------------------------------------------------------------------------------------------

TEST_F(KevraVZ121Test, AFreeResourceIsTakenUnderTheSemaphore) {
    // Another owner's bit is already set, to show that taking and giving back 0x0002 leaves it as
    // it was.
    Bind(R"({"sync": {"software": "0x0004"}})");
    EXPECT_EQ(kevra_acquire_swfw_sync_VZ121(&hw_, 0x0002), KEVRA_SUCCESS);
    // SWSM 0x2 takes the semaphore, SW_FW_SYNC goes from 0x4 to 0x4 | 0x2 = 0x6, and SWSM 0 drops
    // the semaphore. The read and write of the shared register have to stay inside it, or a bit
    // another owner sets in between would be lost.
    EXPECT_EQ(OwnershipWrites(), (std::vector<Access>{{'W', kSwsm, 0x2}, {'W', kSwFwSync, 0x6}, {'W', kSwsm, 0x0}}));
    Forget();
    kevra_release_swfw_sync_VZ121(&hw_, 0x0002);
    // Only the caller's bit is cleared, 0x6 & ~0x2 = 0x4, again between taking and dropping the
    // semaphore.
    EXPECT_EQ(OwnershipWrites(), (std::vector<Access>{{'W', kSwsm, 0x2}, {'W', kSwFwSync, 0x4}, {'W', kSwsm, 0x0}}));
    EXPECT_TRUE(Messages().empty());
}

// The masks do not form one run of shifts: ports 0 and 1 use 0x02 and 0x04, ports 2 and 3 use 0x20
// and 0x40. A mask computed as 0x02 << port would be wrong from port 2 on.
TEST_F(KevraVZ121Test, EachPortTakesItsOwnPhyMask) {
    const std::pair<const char*, UINT32> ports[] = {
        {"0x00000000", 0x0002}, {"0x00000004", 0x0004}, {"0x00000008", 0x0020}, {"0x0000000C", 0x0040}};
    for (const auto& [status, mask] : ports) {
        SCOPED_TRACE(mask);
        BindJson(json{{"registers", {{"0x0008", status}}}});
        // Fills bus.func from the status register. It must come before the acquire, which picks
        // the mask by port; Forget then drops the accesses made here.
        kevra_set_lan_id_multi_port_pcie(&hw_);
        Forget();
        EXPECT_EQ(kevra_acquire_phy_VZ121(&hw_), KEVRA_SUCCESS);
        kevra_release_phy_VZ121(&hw_);
        EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{mask, 0}));
    }
}

TEST_F(KevraVZ121Test, APhyTheFirmwareHoldsIsWaitedFor) {
    Bind(R"({"registers": {"0x0008": "0x0000000C"},
             "sync": {"firmware": [{"bits": "0x00400000", "until_us": 20000}]}})");
    // Status 0x0C makes this port 3, whose software bit is 0x0040. The firmware claims the same
    // resource 16 bits higher, at 0x00400000, so the acquire has to test both halves.
    kevra_set_lan_id_multi_port_pcie(&hw_);
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_acquire_phy_VZ121(&hw_), KEVRA_SUCCESS);
    const uint64_t took = NowUs() - start;
    EXPECT_GE(took, 20000u);
    // One millisecond of room for the short waits inside the semaphore; a further retry of 5 ms
    // would go over it.
    EXPECT_LT(took, 21000u);
    // Tries at 0, 5, 10 and 15 ms see the firmware's bit; the fifth takes the resource.
    EXPECT_EQ(ReadsOf(kSwFwSync), 5u);
    EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{0x0040});
    // Five tries with two writes each, take and drop. The semaphore is given up between tries, so
    // that an owner who needs it to clear a bit can get in.
    EXPECT_EQ(WritesTo(kSwsm).size(), 10u);
    EXPECT_TRUE(Messages().empty());
}

// The limit is 200 tries 5 ms apart, which makes the 1,000,000 us measured here. The timeout is
// reported once, after the last try, and SW_FW_SYNC is not written.
TEST_F(KevraVZ121Test, AResourceHeldForEverTimesOut) {
    Bind(R"({"sync": {"firmware": [{"bits": "0x00400000", "forever": true}]}})");
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_acquire_swfw_sync_VZ121(&hw_, 0x0040), KEVRA_ERR_SWFW_SYNC);
    const uint64_t took = NowUs() - start;
    EXPECT_GE(took, 1000000u);
    EXPECT_LT(took, 1010000u);
    EXPECT_EQ(ReadsOf(kSwFwSync), 200u);
    EXPECT_TRUE(WritesTo(kSwFwSync).empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{kSyncTimeout});
    // A software owner blocks in the same way: here the other port's bit is the one asked for.
    Bind(R"({"sync": {"software": "0x0040"}})");
    // The mask 0x0060 asks for a free bit, 0x0020, and a taken one, 0x0040. One busy bit refuses
    // the whole request, and the free one is not claimed on its own.
    EXPECT_EQ(kevra_acquire_swfw_sync_VZ121(&hw_, 0x0060), KEVRA_ERR_SWFW_SYNC);
    EXPECT_TRUE(WritesTo(kSwFwSync).empty());
}

// Failing to get the semaphore ends the acquire without the 200 retries that a busy resource gets,
// hence one semaphore message and no timeout message. SW_FW_SYNC is not even read, since its value
// means nothing without the semaphore.
TEST_F(KevraVZ121Test, AHeldSemaphoreFailsTheAcquireAtOnce) {
    Bind(R"({"semaphores": {"smbi": {"held_forever": true}}})");
    EXPECT_EQ(kevra_acquire_swfw_sync_VZ121(&hw_, 0x0002), KEVRA_ERR_SWFW_SYNC);
    EXPECT_EQ(ReadsOf(kSwFwSync), 0u);
    EXPECT_TRUE(WritesTo(kSwFwSync).empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{kSmbiMessage});
}

TEST_F(KevraVZ121Test, TheReleaseGivesUpAfterItsBoundAndLeavesTheBitsSet) {
    // 65 polls of 50 us per attempt: the 200 attempts end near 650 ms, before the firmware lets go at 1 s.
    Bind(R"({"sync": {"software": "0x0002"}, "semaphores": {"smbi": {"held_us": 1000000}}})");
    const uint64_t start = NowUs();
    kevra_release_swfw_sync_VZ121(&hw_, 0x0002);
    // 200 attempts of 65 polls at 50 us come to 650,000 us, so the release returns while SMBI is
    // still held.
    EXPECT_LT(NowUs() - start, 1000000u);
    EXPECT_EQ(ReadsOf(kSwFwSync), 0u);
    EXPECT_TRUE(WritesTo(kSwFwSync).empty());
    // Each failed attempt reports the semaphore, and the release adds one message of its own at
    // the end. It returns no status, so that last message is the only sign that the bits are still
    // set.
    std::vector<std::string> expected(200, kSmbiMessage);
    expected.push_back(kNotReleased);
    EXPECT_EQ(Messages(), expected);

    // Moves the clock from about 650 ms to 1050 ms, past the point where SMBI is let go. The
    // acquire below then gets the semaphore each time and fails on the 0x0002 bit left behind.
    ToviDelayMilliseconds(400);
    Forget();
    EXPECT_EQ(kevra_acquire_swfw_sync_VZ121(&hw_, 0x0002), KEVRA_ERR_SWFW_SYNC);
    EXPECT_EQ(ReadsOf(kSwFwSync), 200u);
    EXPECT_EQ(Messages(), std::vector<std::string>{kSyncTimeout});
}

// ---- NVM ownership and configuration done ---------------------------------------------------------------

TEST_F(KevraVZ121Test, TheNvmAcquireClearsTheBitBangErrorsOfItsType) {
    // The error entries are bit numbers to preset in EECD, and eecdWrites lists the values written
    // to it in order. A row with two writes clears the errors first and then requests the grant.
    struct Row {
        kevra_mac_type type;
        std::vector<int> errors;
        std::vector<UINT32> eecdWrites;
        bool reported;
        UINT32 flagsAfter;
    };
    // EECD reads bit 8 (an NVM is present) besides the flags; 0x40 is the grant request, whose write also clears
    // a bit 15 it carries back.
    const Row rows[] = {
        {kevra_VZ123, {15}, {0x00008100, 0x00000140}, true, 0},
        {kevra_vz124, {16}, {0x00050100, 0x00000140}, true, 0},
        {kevra_vz124, {15, 17}, {0x00068100, 0x00000140}, true, 0},
        {kevra_vz124, {}, {0x00000140}, false, 0},
        {kevra_VZ123, {16}, {0x00010140}, false, 0x00010000},
        {kevra_VZ122, {15}, {0x00008140}, false, 0},
        {kevra_vz125, {16}, {0x00010140}, false, 0x00010000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + std::to_string(row.errors.size()));
        // Family comes before the acquire because the set of EECD bits that count as errors
        // depends on the type.
        Family(row.type);
        BindJson(json{{"vz121", {{"eecd", {{"errors", row.errors}}}}},
                      {"eeprom", {{"protocol", "spi"}, {"address_bits", 8}, {"word_count", 64}}}});
        EXPECT_EQ(kevra_acquire_nvm_VZ121(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kEecd), row.eecdWrites);
        // The mask covers bits 15, 16 and 17, the three error flags used in the rows.
        EXPECT_EQ(kevra_read_reg(&hw_, kEecd) & 0x00038000, row.flagsAfter);
        EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{0x0001});
        EXPECT_EQ(Messages(), row.reported ? std::vector<std::string>{kBitBang} : std::vector<std::string>{});
        Forget();
        kevra_release_nvm_VZ121(&hw_);
        EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{0x0000});
    }
}

// Resources are given back in reverse when a later step fails. The mask bit 0x0001 is taken, the
// grant is requested with 0x40 and withdrawn with 0, and then the mask is cleared, so a refused
// grant does not lock others out.
TEST_F(KevraVZ121Test, ARefusedGrantGivesTheNvmMaskBack) {
    Bind(R"({"eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 64, "grant": {"never": true}}})");
    EXPECT_EQ(kevra_acquire_nvm_VZ121(&hw_), KEVRA_ERR_NVM);
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{0x0001, 0x0000}));
    EXPECT_EQ(WritesTo(kEecd), (std::vector<UINT32>{0x00000040, 0x00000000}));
    // Also when the mask itself cannot be had, nothing else is touched.
    Bind(R"({"sync": {"firmware": [{"bits": "0x00010000", "forever": true}]}})");
    // 0x00010000 is the firmware's half of the NVM bit, 0x0001 << 16. The acquire stops there with
    // the sync error, before a grant is requested.
    EXPECT_EQ(kevra_acquire_nvm_VZ121(&hw_), KEVRA_ERR_SWFW_SYNC);
    EXPECT_TRUE(WritesTo(kEecd).empty());
}

// Port 3 is set never to finish, yet port 2 must succeed: only the caller's own bit may be waited
// for.
TEST_F(KevraVZ121Test, ConfigurationDoneWaitsForThePortsBit) {
    Bind(R"({"registers": {"0x0008": "0x00000008"},
             "sync": {"config_done": [{"port": 2, "after_us": 3000}, {"port": 3, "never": true}]}})");
    kevra_set_lan_id_multi_port_pcie(&hw_);
    uint64_t start = NowUs();
    EXPECT_EQ(kevra_get_cfg_done_VZ121(&hw_), KEVRA_SUCCESS);
    EXPECT_GE(NowUs() - start, 3000u);
    EXPECT_LT(NowUs() - start, 4500u);
    // One read per millisecond, at 0, 1, 2 and 3 ms; the fourth finds the bit set.
    EXPECT_EQ(ReadsOf(kMngEepromCtrl), 4u);
    EXPECT_TRUE(Messages().empty());

    Bind(R"({"registers": {"0x0008": "0x00000008"}, "sync": {"config_done": [{"port": 2, "never": true}]}})");
    start = NowUs();
    // Running out of time still returns KEVRA_SUCCESS. After 100 reads 1 ms apart the message is
    // the only trace, so a caller cannot learn from the status that the configuration did not
    // finish.
    EXPECT_EQ(kevra_get_cfg_done_VZ121(&hw_), KEVRA_SUCCESS);
    EXPECT_GE(NowUs() - start, 100000u);
    EXPECT_LT(NowUs() - start, 101000u);
    EXPECT_EQ(ReadsOf(kMngEepromCtrl), 100u);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"kevra_get_cfg_done_VZ121: MNG configuration cycle has not completed.\n"});
}

// Stands in for the PHY write routine. The slot is a plain function pointer without room for a
// context, so the recorded writes live in a static list that is shared by the rows and has to be
// cleared before each.
struct ScriptRecorder {
    static inline std::vector<std::pair<UINT32, UINT16>> writes;
    static INT32 Write(kevra_hw*, UINT32 offset, UINT16 data) {
        writes.emplace_back(offset, data);
        // Reports success so that a script which stops at a failed write would still run to its
        // end.
        return KEVRA_SUCCESS;
    }
};

// The script of 32 writes runs only when both conditions hold: EECD bit 8 is clear, meaning no NVM
// is present, and the PHY is a ydk_3. The other two rows break one condition each and expect no
// write.
TEST_F(KevraVZ121Test, AYdk3WithoutNvmGetsItsScript) {
    struct Row {
        const char* eecd;
        kevra_phy_type phy;
        size_t writes;
    };
    const Row rows[] = {
        {"0x00000000", kevra_phy_ydk_3, 32}, {"0x00000100", kevra_phy_ydk_3, 0}, {"0x00000000", kevra_phy_m88, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.eecd) + " " + std::to_string(row.phy));
        BindJson(json{{"registers", {{"0x0010", row.eecd}}}});
        hw_.phy.type = row.phy;
        hw_.phy.ops.write_reg = ScriptRecorder::Write;
        ScriptRecorder::writes.clear();
        EXPECT_EQ(kevra_get_cfg_done_VZ121(&hw_), KEVRA_SUCCESS);
        // Stops the test on a wrong count, so front() and back() below are not called on an empty
        // list.
        ASSERT_EQ(ScriptRecorder::writes.size(), row.writes);
        if (row.writes != 0) {
            // The count and the two ends pin the script; a change to a value in the middle would
            // not show here.
            EXPECT_EQ(ScriptRecorder::writes.front(), (std::pair<UINT32, UINT16>{0x2F5B, 0x9018}));
            EXPECT_EQ(ScriptRecorder::writes.back(), (std::pair<UINT32, UINT16>{0x0000, 0x1340}));
        }
    }
}

// ---- checksums and LED default --------------------------------------------------------------------------

TEST_F(KevraVZ121Test, AVZ123WithoutTheCompatibilityBitChecksOnlySectionZero) {
    // Must precede BindNvm, whose NVM set-up selects the checksum routines by the type in force at
    // that moment.
    Family(kevra_VZ123);
    // Section 0 sums to 0xBABA in its checksum word; the other sections are left blank (0xFFFF).
    std::vector<unsigned> words(0x40, 0);
    // Words 0x00 to 0x3F have to add up to 0xBABA in 16 bits. The others are zero, so the checksum
    // word carries the whole sum, and word 3 stays without its compatibility bit.
    words[0x3F] = 0xBABA;
    BindNvm(words);
    EXPECT_EQ(kevra_validate_nvm_checksum(&hw_), KEVRA_SUCCESS);
    // Word 3 is read first, on its own, to look for the bit, and once more as part of section 0.
    std::vector<unsigned> expected = {3};
    for (unsigned w : Range(0x00, 0x3F)) expected.push_back(w);
    EXPECT_EQ(EerdWords(), expected);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(KevraVZ121Test, AVZ123UpdateSetsTheCompatibilityBitAndAllFourSections) {
    Family(kevra_VZ123);
    // 0x140 words reach exactly to the last checksum word, 0x13F, of the fourth section.
    BindNvm(std::vector<unsigned>(0x140, 0));
    EXPECT_EQ(kevra_update_nvm_checksum(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Word(0x003), 0x8000);
    // Setting the compatibility bit adds 0x8000 to section 0, so its checksum is 0xBABA - 0x8000 =
    // 0x3ABA. The bit has to be stored before this sum is taken, or the section would no longer
    // validate.
    EXPECT_EQ(Word(0x03F), 0x3ABA);
    EXPECT_EQ(Word(0x0BF), 0xBABA);
    EXPECT_EQ(Word(0x0FF), 0xBABA);
    EXPECT_EQ(Word(0x13F), 0xBABA);
    // The words between the sections are not part of any.
    EXPECT_EQ(Word(0x07F), 0x0000);
    Forget();
    EXPECT_EQ(kevra_validate_nvm_checksum(&hw_), KEVRA_SUCCESS);
    // With the bit now set, the same validation that stopped after section 0 in the test before
    // goes through all four sections.
    std::vector<unsigned> expected = {3};
    for (unsigned first : {0x000u, 0x080u, 0x0C0u, 0x100u}) {
        for (unsigned w : Range(first, first + 0x3F)) expected.push_back(w);
    }
    EXPECT_EQ(EerdWords(), expected);
}

// Unlike VZ123, this type goes straight to the sections: the expected reads do not begin with a
// separate look at word 3.
TEST_F(KevraVZ121Test, AVz124StopsAtTheFirstCorruptSection) {
    Family(kevra_vz124);
    std::vector<unsigned> words(0x140, 0);
    words[0x03F] = 0xBABA;
    words[0x0BF] = 0xBABA;
    // One less than the 0xBABA that a section of zeros needs, which makes the third section the
    // corrupt one.
    words[0x0FF] = 0xBAB9;
    words[0x13F] = 0xBABA;
    BindNvm(words);
    EXPECT_EQ(kevra_validate_nvm_checksum(&hw_), KEVRA_ERR_NVM);
    std::vector<unsigned> expected;
    // The fourth section, at 0x100, is missing from the list because the first bad sum ends the
    // check.
    for (unsigned first : {0x000u, 0x080u, 0x0C0u}) {
        for (unsigned w : Range(first, first + 0x3F)) expected.push_back(w);
    }
    EXPECT_EQ(EerdWords(), expected);
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_validate_nvm_checksum_with_offset: NVM Checksum Invalid\n"});

    // A read that fails stops the section with its own status and message.
    BindNvm(words, json{{"failing_words", {0x0A0}}});
    EXPECT_EQ(kevra_validate_nvm_checksum(&hw_), KEVRA_ERR_NVM);
    EXPECT_EQ(EerdWords().back(), 0x0A0u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_validate_nvm_checksum_with_offset: NVM Read Error\n"});
    Forget();
    // An update has to read a section before it can compute the checksum, so the same word stops
    // it, with the update's own message.
    EXPECT_EQ(kevra_update_nvm_checksum(&hw_), KEVRA_ERR_NVM);
    EXPECT_EQ(EerdWords().back(), 0x0A0u);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "kevra_update_nvm_checksum_with_offset: NVM Read Error while updating checksum.\n"});
}

TEST_F(KevraVZ121Test, TheLedDefaultDependsOnTheMedia) {
    struct Row {
        unsigned word;
        bool failing;
        kevra_media_type media;
        UINT16 data;
        INT32 status;
    };
    // 0x0000 and 0xFFFF count as unset and give way to the default of the media, 0x1118 for the
    // internal serdes and 0x8911 otherwise; a real setting such as 0x1234 is kept. After a failed
    // read the error is returned, but the data still holds the media's default.
    const Row rows[] = {
        {0x0000, false, kevra_media_type_internal_serdes, 0x1118, KEVRA_SUCCESS},
        {0xFFFF, false, kevra_media_type_internal_serdes, 0x1118, KEVRA_SUCCESS},
        {0x0000, false, kevra_media_type_copper, 0x8911, KEVRA_SUCCESS},
        {0xFFFF, false, kevra_media_type_copper, 0x8911, KEVRA_SUCCESS},
        {0x1234, false, kevra_media_type_internal_serdes, 0x1234, KEVRA_SUCCESS},
        {0x1234, true, kevra_media_type_copper, 0x8911, KEVRA_ERR_NVM},
        {0x1234, true, kevra_media_type_internal_serdes, 0x1118, KEVRA_ERR_NVM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.word) + (row.failing ? " failing" : ""));
        std::vector<unsigned> words(8, 0);
        // Word 4 holds the LED setting, and it is also the word made to fail in the last two rows.
        words[4] = row.word;
        BindNvm(words, row.failing ? json{{"failing_words", {4}}} : json::object());
        hw_.phy.media_type = row.media;
        // A mark that matches no expected result, so a routine that returned without storing
        // anything would be caught.
        UINT16 data = 0x5555;
        EXPECT_EQ(kevra_valid_led_default_VZ121(&hw_, &data), row.status);
        EXPECT_EQ(data, row.data);
    }
}

}  // namespace
