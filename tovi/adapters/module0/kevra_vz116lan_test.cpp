// The vz116lan family's set-up, SW_FW_SYNC and its resources, the NVM, the Jaltor and VZ139 register access, the
// cable length and the counters against the simulated controller.
#include "tovi/adapters/module0/kevra_vz116lan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "tovi/adapters/module0/kevra_VZ121.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace {

using kevra_test::Access;

// Checks the family's set-up, semaphore, NVM, register access, cable length and counter functions
// one at a time against a simulated controller. Family builds the hw_ record without init-params,
// while Port also runs those and clears the log, leaving a record ready for a single call. Most
// checks compare the exact sequence of register writes, so the order in which a semaphore is
// taken, used and given back is part of what is tested. Several tests call Port on a healthy model
// and then Bind a faulty one, which keeps the prepared record while the device under it changes.
constexpr UINT32 kMdic = 0x0020;
constexpr UINT32 kJaltor = 0x0034;
constexpr UINT32 kSwsm = 0x5B50;
constexpr UINT32 kSwFwSync = 0x5B5C;

// The messages are kept whole because tests compare the complete message list, which also proves
// that nothing else was reported.
const std::string kTimeout = "kevra_acquire_swfw_sync_vz116lan: Driver can't access resource, SW_FW_SYNC timeout.\n";
const std::string kNotReleased =
    "kevra_release_swfw_sync_vz116lan: Failed to get hardware semaphore, SW_FW_SYNC not released.\n";
const std::string kSmbiStuck = "kevra_get_hw_semaphore_generic: Driver can't access device - SMBI bit is set.\n";

// Model options: a VZ139 at address 1 with `entry`'s keys, `phy`'s keys beside "phys" and `top`'s beside "phy",
// each a list of keys without braces.
std::string Options(const std::string& entry = "", const std::string& phy = "", const std::string& top = "") {
    // An empty fragment adds neither text nor comma, so each combination of arguments still gives
    // valid JSON.
    return R"({"phy": {"phys": [{"address": 1, "kind": "vz139")" + (entry.empty() ? "" : ", " + entry) + "}]" +
           (phy.empty() ? "" : ", " + phy) + "}" + (top.empty() ? "" : ", " + top) + "}";
}
// The 64 words match the word_size the helpers put in the record, so the driver's range check and
// the model agree.
const std::string kEeprom = R"("eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 64})";

class KevraVz116lanTest : public kevra_test::GbeAdapterTest {
protected:
    KevraVz116lanTest() { Bind(Options()); }

    // The record as set-up leaves it with the family's hook run, no init-params yet.
    void Family(UINT16 deviceId = KEVRA_DEV_ID_VZ116LAN_0) {
        FreshRecord(deviceId);
        // FALSE installs the family's hook without running the init-params, so a test can change
        // the record, for example the NVM override, before they run.
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, FALSE), KEVRA_SUCCESS);
        // Guards the later checks: an identifier mapped to another family would otherwise run that
        // family's functions.
        ASSERT_EQ(hw_.mac.type, kevra_vz116lan);
        hw_.nvm.word_size = 64;
    }
    // A copper port with these model options, its three init-params run.
    void Port(const std::string& options, UINT32 port = 0) {
        Bind(options);
        Family();
        // The order matters: the MAC step fills bus.func, so the wanted port is assigned only
        // after it, and the PHY step comes last because it reaches the PHY under that port's
        // semaphore mask.
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        // Set a second time because the NVM step works out the size from the device and overwrites
        // the value Family stored.
        hw_.nvm.word_size = 64;
        hw_.bus.func = port;
        ASSERT_EQ(kevra_init_phy_params(&hw_), KEVRA_SUCCESS);
        Forget();
    }
    const sim::gbe::PhyDevice& Phy() { return *sim::gbe::FindPhy(*gbe_)->Phy(1); }
};

// ---- set-up -------------------------------------------------------------------------------------------

TEST_F(KevraVz116lanTest, SetUpInstallsTheCopperFamily) {
    // With these two seeds the MAC step finds port 1 and a valid ARC subsystem; both results are
    // read from the device, not taken from defaults.
    Bind(Options("", "", R"("registers": {"0x5B54": "0x00000004", "0x0008": "0x00000004"})"));
    Family();
    ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
    const kevra_mac_info& mac = hw_.mac;
    EXPECT_EQ(hw_.phy.media_type, kevra_media_type_copper);
    EXPECT_EQ(mac.mta_reg_count, 128u);
    EXPECT_EQ(mac.rar_entry_count, 15u);
    EXPECT_TRUE(mac.asf_firmware_present);
    EXPECT_TRUE(mac.has_fwsm);
    EXPECT_TRUE(mac.arc_subsystem_valid);
    EXPECT_FALSE(mac.adaptive_ifs);
    EXPECT_EQ(hw_.bus.func, 1u);
    // The ops tables are how generic code reaches the family, so a wrong pointer here would send a
    // shared path to the wrong routine without any build error.
    EXPECT_EQ(mac.ops.check_for_link, &kevra_check_for_copper_link_generic);
    EXPECT_EQ(mac.ops.setup_physical_interface, &kevra_setup_copper_link_vz116lan);
    EXPECT_EQ(mac.ops.reset_hw, &kevra_reset_hw_vz116lan);
    EXPECT_EQ(mac.ops.init_hw, &kevra_init_hw_vz116lan);
    EXPECT_EQ(mac.ops.read_mac_addr, &kevra_read_mac_addr_vz116lan);
    EXPECT_EQ(mac.ops.clear_hw_cntrs, &kevra_clear_hw_cntrs_vz116lan);
    EXPECT_EQ(mac.ops.get_link_up_info, &kevra_get_link_up_info_vz116lan);
    EXPECT_EQ(mac.ops.get_bus_info, &kevra_get_bus_info_pcie_generic);

    ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.nvm.ops.acquire, &kevra_acquire_nvm_vz116lan);
    EXPECT_EQ(hw_.nvm.ops.release, &kevra_release_nvm_vz116lan);
    EXPECT_EQ(hw_.nvm.ops.read, &kevra_read_nvm_eerd);
    EXPECT_EQ(hw_.nvm.ops.write, &kevra_write_nvm_vz116lan);

    hw_.nvm.word_size = 64;
    ASSERT_EQ(kevra_init_phy_params(&hw_), KEVRA_SUCCESS);
    const kevra_phy_info& phy = hw_.phy;
    EXPECT_EQ(phy.type, kevra_phy_vz139);
    EXPECT_EQ(phy.id, PHYID_VZ139);
    EXPECT_EQ(phy.addr, 1u);
    // All of the low six bits except bit 4.
    EXPECT_EQ(phy.autoneg_mask, 0x002F);
    EXPECT_EQ(phy.reset_delay_us, 100u);
    EXPECT_EQ(phy.ops.read_reg, &kevra_read_phy_reg_vz139_vz116lan);
    EXPECT_EQ(phy.ops.cfg_on_link_up, &kevra_cfg_on_link_up_vz116lan);
    EXPECT_EQ(phy.ops.get_cfg_done, &kevra_get_cfg_done_vz116lan);
    EXPECT_EQ(phy.ops.power_down, &kevra_power_down_phy_copper_vz116lan);
}

TEST_F(KevraVz116lanTest, TheSerdesPortHasNoPhyAndAnotherPhyIsRefused) {
    Family(KEVRA_DEV_ID_VZ116LAN_SERDES);
    ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.phy.media_type, kevra_media_type_internal_serdes);
    EXPECT_EQ(hw_.mac.ops.check_for_link, &kevra_check_for_serdes_link_generic);
    EXPECT_EQ(hw_.mac.ops.setup_physical_interface, &kevra_setup_fiber_serdes_link_generic);
    // On the serdes port the PHY step succeeds without doing anything: the type becomes none and
    // no MDIC command is issued.
    EXPECT_EQ(kevra_init_phy_params(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.phy.type, kevra_phy_none);
    EXPECT_TRUE(WritesTo(kMdic).empty());

    // Written out by hand because Options fixes the kind to vz139. The PHY answers, but its
    // identifier is not the family's, so the step must fail rather than go on with the wrong
    // register layout.
    Bind(R"({"phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410C50"}]}})");
    Family();
    ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_init_phy_params(&hw_), KEVRA_ERR_PHY);
}

TEST_F(KevraVz116lanTest, NvmGeometryFollowsEecdAndTheOverride) {
    // The word count is 64 shifted left by EECD bits 11-14: 0x1000 holds 2 and gives 256, and
    // 0x3800 holds 7 and gives 8192. From 8 upwards the result stays at 16384, which is why
    // 0x7800, holding 15, gives no more than 0x4000. Bit 10 selects 32-byte pages with 16 address
    // bits, unless an override decides it.
    const struct {
        UINT32 eecd;
        kevra_nvm_override override;
        UINT16 words, pageSize, addressBits;
    } cases[] = {
        {0x00000000, kevra_nvm_override_none, 64, 8, 8},      {0x00000400, kevra_nvm_override_none, 64, 32, 16},
        {0x00000400, kevra_nvm_override_spi_small, 64, 8, 8}, {0x00000000, kevra_nvm_override_spi_large, 64, 32, 16},
        {0x00001000, kevra_nvm_override_none, 256, 8, 8},     {0x00003800, kevra_nvm_override_none, 8192, 8, 8},
        {0x00004000, kevra_nvm_override_none, 16384, 8, 8},   {0x00007800, kevra_nvm_override_none, 16384, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eecd);
        Bind(R"({"registers": {"0x0010": )" + std::to_string(c.eecd) + "}}");
        Family();
        // Must be in place before the NVM step, which reads it while choosing page size and
        // address width.
        hw_.nvm.override = c.override;
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.type, kevra_nvm_eeprom_spi);
        EXPECT_EQ(hw_.nvm.word_size, c.words);
        EXPECT_EQ(hw_.nvm.page_size, c.pageSize);
        EXPECT_EQ(hw_.nvm.address_bits, c.addressBits);
        EXPECT_EQ(hw_.nvm.opcode_bits, 8);
        EXPECT_EQ(hw_.nvm.delay_usec, 1);
    }
}

// ---- semaphores ----------------------------------------------------------------------------------------

TEST_F(KevraVz116lanTest, AFirmwareHeldNvmIsTriedFiftyTimesFiveMillisecondsApart) {
    // Firmware claims lie 16 bits above the software ones, so 0x00010000 blocks the NVM mask
    // 0x0001.
    Port(Options("", "", R"("sync": {"firmware": [{"bits": "0x00010000", "forever": true}]})"));
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_acquire_nvm_vz116lan(&hw_), KEVRA_ERR_SWFW_SYNC);
    // Fifty tries at 5 ms make 250,000 us of simulated time; the upper limit of 255,000 us leaves
    // less than one further interval.
    EXPECT_GE(NowUs() - start, 50u * 5000);
    EXPECT_LT(NowUs() - start, 51u * 5000);
    EXPECT_EQ(ReadsOf(kSwFwSync), 50u);
    // A refused mask must not be written at all, since that would touch a register another owner
    // is using.
    EXPECT_TRUE(WritesTo(kSwFwSync).empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{kTimeout});
    // The EEPROM was never requested.
    EXPECT_TRUE(WritesTo(0x0010).empty());
}

TEST_F(KevraVz116lanTest, ARefusedHardwareSemaphoreFailsAtOnceAndABoundedReleaseWritesNothing) {
    // The hardware semaphore never comes free, and software bit 0x0008 is already set so that the
    // release below has something it could wrongly clear.
    Bind(R"({"semaphores": {"smbi": {"held_forever": true}}, "sync": {"software": "0x0008"}})");
    Family();
    // Without the hardware semaphore the register may not even be read. The single message shows
    // that this failure ends the acquire at once instead of entering the fifty-try loop.
    EXPECT_EQ(kevra_acquire_swfw_sync_vz116lan(&hw_, 0x0001), KEVRA_ERR_SWFW_SYNC);
    EXPECT_EQ(ReadsOf(kSwFwSync), 0u);
    EXPECT_EQ(Messages(), std::vector<std::string>{kSmbiStuck});

    Forget();
    kevra_release_mac_csr_vz116lan(&hw_);
    const std::vector<std::string> messages = Messages();
    // One message for each refused attempt plus the final one. The release returns void, so that
    // last message is the only sign that the mask is still set.
    ASSERT_EQ(messages.size(), KEVRA_SWFW_RELEASE_ATTEMPTS + 1);
    EXPECT_EQ(messages.back(), kNotReleased);
    EXPECT_EQ(messages.front(), kSmbiStuck);
    EXPECT_EQ(ReadsOf(kSwFwSync), 0u);
    EXPECT_TRUE(WritesTo(kSwFwSync).empty());
    // The seeded bit is still there: giving up leaves the resource marked as owned.
    EXPECT_EQ(gbe_->Read(kSwFwSync, 4), 0x0008u);
}

TEST_F(KevraVz116lanTest, EachResourceTakesItsMaskUnderSwsmAndGivesItBack) {
    // The EEPROM is needed for the nvm row, whose acquire also requests the device's grant after
    // taking the mask.
    Port(Options("", "", kEeprom));
    const struct {
        const char* what;
        INT32 (*acquire)(kevra_hw*);
        void (*release)(kevra_hw*);
        UINT32 port;
        UINT32 mask;
    } cases[] = {
        {"phy 0", kevra_acquire_phy_vz116lan, kevra_release_phy_vz116lan, 0, 0x0002},
        {"phy 1", kevra_acquire_phy_vz116lan, kevra_release_phy_vz116lan, 1, 0x0004},
        {"mac csr", kevra_acquire_mac_csr_vz116lan, kevra_release_mac_csr_vz116lan, 0, 0x0008},
        {"nvm", kevra_acquire_nvm_vz116lan, kevra_release_nvm_vz116lan, 1, 0x0001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The port picks the PHY mask, 0x0002 for port 0 and 0x0004 for port 1. The nvm row runs
        // on port 1 to show that its mask 0x0001 does not depend on the port.
        hw_.bus.func = c.port;
        Forget();
        ASSERT_EQ(c.acquire(&hw_), KEVRA_SUCCESS);
        // Read in mid-hold, when exactly this one mask may be set.
        EXPECT_EQ(gbe_->Read(kSwFwSync, 4), c.mask);
        c.release(&hw_);
        EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{c.mask, 0}));
        // Each SW_FW_SYNC write is made while SWSM bit 1 is held.
        bool held = false;
        // Replays the log in order, with `held` following bit 1 of the latest SWSM write. The
        // semaphore guards only the short update of SW_FW_SYNC, so it must also be free again at
        // the end.
        for (const Access& access : accesses_) {
            if (access.kind == 'W' && access.offset == kSwsm) held = (access.value & 0x2) != 0;
            if (access.kind == 'W' && access.offset == kSwFwSync) {
                EXPECT_TRUE(held);
            }
        }
        EXPECT_FALSE(held);
    }
}

TEST_F(KevraVz116lanTest, AnNvmWhoseGrantNeverComesGivesItsMaskBack) {
    Port(Options("", "",
                 R"("eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 64, "grant": {"never": true}})"));
    // The mask is taken before the EEPROM is requested, so a failure of the second step has to
    // undo the first; otherwise the NVM would stay locked for the other port and the firmware.
    EXPECT_NE(kevra_acquire_nvm_vz116lan(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{1, 0}));
}

// ---- configuration done -------------------------------------------------------------------------------

TEST_F(KevraVz116lanTest, ConfigurationDoneIsBit18OnPort0AndBit19OnPort1) {
    // Port 0 never finishes and port 1 does after 3 ms, so waiting on the wrong port's bit would
    // show as a false failure or a false success.
    Bind(R"({"sync": {"config_done": [{"port": 0, "never": true}, {"port": 1, "after_us": 3000}]}})");
    Family();
    hw_.bus.func = 1;
    EXPECT_EQ(kevra_get_cfg_done_vz116lan(&hw_), KEVRA_SUCCESS);
    EXPECT_GE(NowUs(), 3000u);
    EXPECT_TRUE(Messages().empty());

    hw_.bus.func = 0;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_get_cfg_done_vz116lan(&hw_), KEVRA_ERR_RESET);
    // The wait lasts at least 100 ms before it is reported as an error.
    EXPECT_GE(NowUs() - start, 100'000u);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"kevra_get_cfg_done_vz116lan: MNG configuration cycle has not completed.\n"});
}

// ---- NVM ----------------------------------------------------------------------------------------------

TEST_F(KevraVz116lanTest, AWriteFixesWords19And1BInTheCallersBuffer) {
    Port(Options("", "", kEeprom));
    // Starting at 0x18, index 1 is word 0x19 and index 3 is word 0x1B. Word 0x19 goes from 0x0000
    // to 0x1000, and 0xFFFF without bits 6-9 (0x03C0) becomes 0xFC3F; the neighbours must stay as
    // given.
    UINT16 words[] = {0xFFFF, 0x0000, 0x1234, 0xFFFF, 0x5678};
    ASSERT_EQ(kevra_write_nvm_vz116lan(&hw_, 0x18, 5, words), KEVRA_SUCCESS);
    const UINT16 expected[] = {0xFFFF, 0x1000, 0x1234, 0xFC3F, 0x5678};
    for (int i = 0; i < 5; ++i) {
        // The buffer and the device are both compared, because the fix-up is visible to the
        // caller: reusing the array later means using the changed words.
        EXPECT_EQ(words[i], expected[i]) << i;
        EXPECT_EQ(Word(static_cast<UINT16>(0x18 + i)), expected[i]) << i;
    }
    // Taken and given back around the write.
    EXPECT_EQ(gbe_->Read(kSwFwSync, 4), 0u);
    EXPECT_FALSE(WritesTo(kSwFwSync).empty());

    // A write past both words changes nothing of the caller's.
    UINT16 other[] = {0xFFFF, 0xFFFF};
    ASSERT_EQ(kevra_write_nvm_vz116lan(&hw_, 0x1C, 2, other), KEVRA_SUCCESS);
    EXPECT_EQ(other[0], 0xFFFF);
    EXPECT_EQ(other[1], 0xFFFF);
}

// ---- Jaltor and VZ139 ------------------------------------------------------------------------------------

TEST_F(KevraVz116lanTest, JaltorAccessHoldsTheMacCsrMaskAndKeepsTheLowFiveBits) {
    Port(Options("", R"("jaltor": {"registers": {"9": "0x1200"}})"));
    // 0x684 & 0x1F is 4 and 0x689 & 0x1F is 9. The write therefore goes out as 4 << 16 with its
    // data, and the read as 9 << 16 plus bit 21.
    ASSERT_EQ(kevra_write_jltr_reg_vz116lan(&hw_, 0x684, 0xFFFF), KEVRA_SUCCESS);
    UINT16 value = 0;
    ASSERT_EQ(kevra_read_jltr_reg_vz116lan(&hw_, 0x689, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x1200);
    EXPECT_EQ(WritesTo(kJaltor), (std::vector<UINT32>{0x0004FFFF, 0x00290000}));
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{0x0008, 0, 0x0008, 0}));
    // The register is written and read only while the mask is held.
    UINT32 sync = 0;
    // `sync` follows the latest SW_FW_SYNC write, so at each Jaltor access it tells which mask is
    // held at that moment.
    for (const Access& access : accesses_) {
        if (access.kind == 'W' && access.offset == kSwFwSync) sync = access.value;
        if (access.offset == kJaltor) {
            EXPECT_EQ(sync, 0x0008u);
        }
    }

    // A refused mask reaches no register.
    Bind(R"({"sync": {"firmware": [{"bits": "0x00080000", "forever": true}]}})");
    // The firmware now owns the matching bit, and the mask is taken before the register is
    // touched, so both calls fail without a Jaltor write.
    EXPECT_EQ(kevra_write_jltr_reg_vz116lan(&hw_, 4, 1), KEVRA_ERR_SWFW_SYNC);
    EXPECT_EQ(kevra_read_jltr_reg_vz116lan(&hw_, 4, &value), KEVRA_ERR_SWFW_SYNC);
    EXPECT_TRUE(WritesTo(kJaltor).empty());
}

TEST_F(KevraVz116lanTest, Registers30And31SelectTheirPageThroughRegister29OthersThrough22) {
    Port(Options(R"("registers": {"193.16": "0x0800", "7.30": "0x0030"})"));
    UINT16 value = 0;
    // Expected as 0x043600C1, a write of page 193 (0xC1) to register 22, then 0x08300000, a read
    // of register 16. The address 1 adds 0x20 to the register's byte, so 22 (0x16) appears as
    // 0x36.
    ASSERT_EQ(kevra_read_phy_reg_vz139_vz116lan(&hw_, 193u << 5 | 16, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x0800);
    ASSERT_EQ(kevra_read_phy_reg_vz139_vz116lan(&hw_, 7u << 5 | 30, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x0030);
    ASSERT_EQ(kevra_write_phy_reg_vz139_vz116lan(&hw_, 2u << 5 | 31, 0x0031), KEVRA_SUCCESS);
    // Register 29 is itself a page select but not one of the two special registers, so this goes
    // through register 22 with page 0 before the data is written.
    ASSERT_EQ(kevra_write_phy_reg_vz139_vz116lan(&hw_, 29, 0x0029), KEVRA_SUCCESS);
    // Address 1; write 0x04000000, read 0x08000000; register in bits 16-20.
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x043600C1, 0x08300000, 0x043D0007, 0x083E0000, 0x043D0002,
                                                    0x043F0031, 0x04360000, 0x043D0029}));
    EXPECT_EQ(Phy().Register(2, 31), 0x0031);
    // Four accesses give four take-and-release pairs: the page select and the data access share
    // one hold, so nobody else can change the page between them.
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{2, 0, 2, 0, 2, 0, 2, 0}));
}

TEST_F(KevraVz116lanTest, WithTheWorkaroundAPageSelectThatReadsBackWrongFailsUntouched) {
    Port(Options(R"("registers": {"2.21": "0x0003"})"));
    hw_.dev_spec._vz116lan.mdic_wa_enable = TRUE;
    UINT16 value = 0;
    uint64_t start = NowUs();
    // The select is written, register 22 is read back and compared with page 2, and only then is
    // register 21 read. The waits around these steps account for the 600 us.
    ASSERT_EQ(kevra_read_phy_reg_vz139_vz116lan(&hw_, 2u << 5 | 21, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x0003);
    EXPECT_GE(NowUs() - start, 600u);
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x04360002, 0x08360000, 0x08350000}));

    // select_reads makes the page select read back as 1 instead of the 2 written. The record is
    // kept from Port, so the workaround is still on.
    Bind(Options(R"("registers": {"2.21": "0x0003"}, "select_reads": 1)"));
    EXPECT_EQ(kevra_write_phy_reg_vz139_vz116lan(&hw_, 2u << 5 | 21, 0x0017), KEVRA_ERR_PHY);
    // No data command follows the mismatch; going on could write 0x0017 to the same register of
    // another page.
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x04360002, 0x08360000}));
    EXPECT_EQ(Phy().Register(2, 21), 0x0003);
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{2, 0}));

    // Without the workaround nothing is read back.
    hw_.dev_spec._vz116lan.mdic_wa_enable = FALSE;
    Forget();
    start = NowUs();
    // The model still reads the select back wrongly, yet the call succeeds because with the flag
    // off that value is not looked at.
    EXPECT_EQ(kevra_write_phy_reg_vz139_vz116lan(&hw_, 2u << 5 | 21, 0x0017), KEVRA_SUCCESS);
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x04360002, 0x04350017}));
    EXPECT_LT(NowUs() - start, 400u);
}

TEST_F(KevraVz116lanTest, AFailingPageSelectIsReturnedAndThePhyGivenBack) {
    Port(Options());
    // Swapped in after Port, whose PHY step has to succeed first. Offset 16 means page 0, and the
    // select of that page is the write that fails.
    Bind(Options("", R"("mdic": {"fail": [{"register": 22, "direction": "write"}]})"));
    UINT16 value = 0;
    EXPECT_EQ(kevra_read_phy_reg_vz139_vz116lan(&hw_, 16, &value), KEVRA_ERR_PHY);
    // The one command is the failed select: the read must not follow, and the PHY mask is given
    // back all the same.
    EXPECT_EQ(WritesTo(kMdic).size(), 1u);
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{2, 0}));
}

// ---- cable length -------------------------------------------------------------------------------------

TEST_F(KevraVz116lanTest, CableLengthByIndex) {
    // The length is the mean of minimum and maximum, rounded down: index 5 takes entries 5 and 10,
    // 60 and 255, and gives 157. Index 6 would need entry 11, one past the end of the table, so it
    // is refused.
    const struct {
        UINT16 index;
        INT32 status;
        UINT16 min, max, length;
    } cases[] = {
        {0, KEVRA_SUCCESS, 0, 60, 30}, {3, KEVRA_SUCCESS, 150, 180, 165}, {5, KEVRA_SUCCESS, 60, 255, 157},
        {6, KEVRA_ERR_PHY, 1, 2, 3},   {0xFFF7, KEVRA_ERR_PHY, 1, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Port(Options(R"("registers": {"5.26": )" + std::to_string(c.index) + "}"));
        // Distinct marker values show that a refused index leaves all three fields as they were.
        hw_.phy.min_cable_length = 1;
        hw_.phy.max_cable_length = 2;
        hw_.phy.cable_length = 3;
        EXPECT_EQ(kevra_get_cable_length_vz116lan(&hw_), c.status);
        EXPECT_EQ(hw_.phy.min_cable_length, c.min);
        EXPECT_EQ(hw_.phy.max_cable_length, c.max);
        EXPECT_EQ(hw_.phy.cable_length, c.length);
    }
    // No PHY access at all: nothing to measure.
    hw_.phy.ops.read_reg = nullptr;
    EXPECT_EQ(kevra_get_cable_length_vz116lan(&hw_), KEVRA_SUCCESS);
}

// ---- counters -----------------------------------------------------------------------------------------

TEST_F(KevraVz116lanTest, CountersReadTheThirtyFamilyRegistersAfterTheGenericSet) {
    Family();
    Forget();
    kevra_clear_hw_cntrs_vz116lan(&hw_);
    std::vector<UINT32> reads;
    for (const Access& access : accesses_) {
        if (access.kind == 'R') reads.push_back(access.offset);
    }
    const std::vector<UINT32> expected = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC,
                                          0x40E0, 0x40E4, 0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C,
                                          0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124, 0x4104,
                                          0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120};
    // Requires more than thirty reads, which proves that the generic set ran as well and keeps the
    // iterator arithmetic below within the vector.
    ASSERT_GT(reads.size(), expected.size());
    // Compares the last thirty reads in order, so moving, dropping or adding a counter in the
    // family's list fails here.
    EXPECT_EQ(std::vector<UINT32>(reads.end() - 30, reads.end()), expected);
}

}  // namespace
