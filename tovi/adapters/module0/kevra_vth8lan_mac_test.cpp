/*
 * Checks the MAC-level routines of the vth8lan family (set-up, receive addresses, reset,
 * initialisation, statistics and LEDs) against a modelled device that records register accesses. A
 * test first builds the device and hw_, with Prepare for a bare type or with SetupFamily for the
 * driver's own set-up, then replaces the slots it wants to observe, calls one routine and judges
 * it by the kept writes, reads, messages and final register values. The replaced slots are plain
 * functions, so what they record and answer lives in namespace globals that the fixture's
 * constructor resets. Most tests loop over a table of rows, and state that must not leak between
 * rows is reset inside the loop.
 */
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vth8lan_test_support.h"
#include "tovi/src/linuxtovilibrary.h"

namespace {

using kevra_test::PhyOffset;
using sim::description::json;

// The JSON descriptions below spell the same offsets as strings, such as "0x003C" for kReg003C, so
// changing a constant here does not move the register a test seeds.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kReg003C = 0x003C;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kLedctl = 0x0E00;
constexpr UINT32 kExtcnfCtrl = 0x0F00;
constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kReg1008 = 0x1008;
constexpr UINT32 kReg100C = 0x100C;
constexpr UINT32 kReg3004 = 0x3004;
constexpr UINT32 kTxdctl0 = 0x3828;
constexpr UINT32 kTxdctl1 = 0x3928;
constexpr UINT32 kReg3840 = 0x3840;
constexpr UINT32 kReg3940 = 0x3940;
constexpr UINT32 kReg5008 = 0x5008;
constexpr UINT32 kGcr = 0x5B00;
constexpr UINT32 kReg5F50 = 0x5F50;
// Page 768, register 30: the one PHY register the VQT LED routines are expected to write.
constexpr UINT32 kLedConfig = PhyOffset(768, 30);

// ---- test doubles for the slots these routines call through ------------------------------------------------

using kevra_test::g_phy_write_status;
using kevra_test::g_phy_writes;
using kevra_test::PhyWrite;
using kevra_test::RecordPhyWrite;

// The configuration-done wait: when it ran, measured in accesses, and what it answers.
std::vector<size_t> g_cfg_done_at;
// What RecordCfgDone returns. An error here lets a test follow the reset out through its failing
// path.
INT32 g_cfg_done_status = KEVRA_SUCCESS;
// Borrowed pointer to the running fixture's accesses_. A plain function in an ops slot has no
// access to the fixture, so the list is reached through this global; it must be set whenever
// RecordCfgDone can run.
const std::vector<kevra_test::Access>* g_accesses = nullptr;
// Stores how many accesses had been made when the wait was called. That number compares directly
// with an index from FirstWrite: a write at index 5 came before the wait exactly when the stored
// count is 6 or more.
INT32 RecordCfgDone(kevra_hw*) {
    g_cfg_done_at.push_back(g_accesses->size());
    return g_cfg_done_status;
}

// The answer of CountSetupLink. Initialisation passes the link set-up's status on as its own
// result, so an error placed here is expected back from the routine.
INT32 g_setup_link_status = KEVRA_SUCCESS;
int g_setup_link_calls = 0;
// Takes the place of the link set-up, so that initialisation can be tested without bringing a link
// up, and counts the calls.
INT32 CountSetupLink(kevra_hw*) {
    ++g_setup_link_calls;
    return g_setup_link_status;
}

// An id_led_init that fails, for showing that initialisation carries on regardless.
INT32 FailIdLed(kevra_hw*) {
    return KEVRA_ERR_CONFIG;
}
// An NVM read that fails and leaves the output word untouched.
INT32 FailNvmRead(kevra_hw*, UINT16, UINT16, UINT16*) {
    return KEVRA_ERR_NVM;
}

// Fixture for the MAC tests: it ties the global records above to the lifetime of one test and adds
// a search over the kept accesses for checking order.
class KevraVthMacTest : public kevra_test::VthAdapterTest {
protected:
    // GoogleTest builds a new fixture for each test, but the globals outlive it, so records and
    // answers go back to their defaults here. This happens once per test, not once per table row.
    KevraVthMacTest() {
        g_phy_writes.clear();
        g_phy_write_status = KEVRA_SUCCESS;
        g_cfg_done_at.clear();
        g_cfg_done_status = KEVRA_SUCCESS;
        g_accesses = &accesses_;
        g_setup_link_status = KEVRA_SUCCESS;
        g_setup_link_calls = 0;
    }
    // accesses_ dies with the fixture, so the borrowed pointer must not outlive it.
    ~KevraVthMacTest() override { g_accesses = nullptr; }

    // The index of the first write to `offset` in the kept accesses, or the number of accesses.
    size_t FirstWrite(UINT32 offset) const {
        // A missing write sorts after every real one. EXPECT_LT(FirstWrite(a), FirstWrite(b))
        // therefore fails when a was not written, but passes when only b is missing, which is why
        // the tests also check b's written values.
        for (size_t i = 0; i < accesses_.size(); ++i) {
            if (accesses_[i].kind == 'W' && accesses_[i].offset == offset) return i;
        }
        return accesses_.size();
    }
};

// ---- set-up -------------------------------------------------------------------------------------------------------

TEST_F(KevraVthMacTest, SetupInstallsEachTypesTableAndParameters) {
    using RarSet = void (*)(kevra_hw*, UINT8*, UINT32);
    using McList = void (*)(kevra_hw*, UINT8*, UINT32);
    // One device id with the type, counts and routines that set-up must derive from it. Both FPGA
    // ids map to the VTH9 type and differ from the plain VTH9 row just in the fpga flag.
    struct Row {
        const char* name;
        UINT16 device_id;
        kevra_mac_type type;
        UINT16 rar_entries;
        RarSet rar_set;
        McList mc_list;
        INT32 (*setup_physical)(kevra_hw*);
        BOOLEAN (*mng_mode)(kevra_hw*);
        INT32 (*phy_init)(kevra_hw*);
        bool vqt_leds;
        bool obff;
        UINT8 revision;  // the PCI revision is 0x5B
        bool fpga;
        bool lock_loss;
    };
    const RarSet generic_rar = kevra_rar_set_generic;
    const McList generic_mc = kevra_update_mc_addr_list_generic;
    // The VQT types are expected to keep the low four bits of the PCI revision, 0x5B & 0xF = 0xB,
    // while the other rows expect 0. The lock-loss workaround is on for VTH8 alone, and the OBFF
    // timer is set for VQT-kmo alone.
    const Row rows[] = {
        {"VTH8", KEVRA_DEV_ID_VTH8LAN_0, kevra_vth8lan, 6, generic_rar, generic_mc, kevra_setup_copper_link_vth8lan,
         kevra_check_mng_mode_vth8lan, kevra_init_phy_params_vth8lan, false, false, 0, false, true},
        {"VTH9", KEVRA_DEV_ID_VTH9LAN_0, kevra_vth9lan, 7, generic_rar, generic_mc, kevra_setup_copper_link_vth8lan,
         kevra_check_mng_mode_vth8lan, kevra_init_phy_params_vth8lan, false, false, 0, false, false},
        {"VTH9 FPGA A", TOVI_VTH_FPGA_DEVICE_ID_A, kevra_vth9lan, 7, generic_rar, generic_mc,
         kevra_setup_copper_link_vth8lan, kevra_check_mng_mode_vth8lan, kevra_init_phy_params_vth8lan, false, false, 0,
         true, false},
        {"VTH9 FPGA B", TOVI_VTH_FPGA_DEVICE_ID_B, kevra_vth9lan, 7, generic_rar, generic_mc,
         kevra_setup_copper_link_vth8lan, kevra_check_mng_mode_vth8lan, kevra_init_phy_params_vth8lan, false, false, 0,
         true, false},
        {"VTH10", KEVRA_DEV_ID_VTH10LAN_0, kevra_vth10lan, 7, generic_rar, generic_mc, kevra_setup_copper_link_vth8lan,
         kevra_check_mng_mode_vth8lan, kevra_init_phy_params_vth8lan, false, false, 0, false, false},
        {"VQT", KEVRA_DEV_ID_VQTLAN_0, kevra_vqtlan, 7, generic_rar, generic_mc, kevra_setup_copper_link_vth8lan,
         kevra_check_mng_mode_vqtlan, kevra_init_phy_params_vqtlan, true, false, 0xB, false, false},
        {"VQT2", KEVRA_DEV_ID_VQT2LAN_0, kevra_vqt2lan, 5, kevra_rar_set_vqt2lan, kevra_update_mc_addr_list_vqt2lan,
         kevra_setup_copper_link_vth8lan, kevra_check_mng_mode_vqtlan, kevra_init_phy_params_vqtlan, true, false, 0xB,
         false, false},
        {"VQT-kmo", KEVRA_DEV_ID_VQT_KMO_0, kevra_vqt_kmo, 12, kevra_rar_set_vqt_kmo, kevra_update_mc_addr_list_vqt2lan,
         kevra_setup_copper_link_vqt_kmo, kevra_check_mng_mode_vqtlan, kevra_init_phy_params_vqtlan, true, true, 0xB,
         false, false},
    };
    // The revision is read from the function's configuration space, which the driver closed here cannot reach.
    struct Driverless {
        // The destructor puts the global back to FALSE even when an ASSERT leaves the test early,
        // so later tests do not run in driverless mode.
        Driverless() { Global_DriverlessMode = TRUE; }
        ~Driverless() { Global_DriverlessMode = FALSE; }
    } driverless;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Has to come before SetupFamily, since set-up is what reads the revision.
        function_->SetRevision(0x5B);
        (void)SetupFamily(row.device_id, WithPhy("vz133"));
        // A fatal failure inside a helper returns from that helper only, so it is looked for here
        // to keep the test from checking a half-built hw_.
        ASSERT_FALSE(HasFatalFailure());
        // The status of SetupFamily is dropped above; a failed MAC initialisation is recognised by
        // its log line instead.
        for (const std::string& line : Messages()) EXPECT_EQ(line.find("MAC Initialization Error"), std::string::npos);
        const kevra_mac_info& mac = hw_.mac;
        const kevra_mac_operations& ops = mac.ops;
        EXPECT_EQ(mac.type, row.type);
        EXPECT_EQ(mac.rar_entry_count, row.rar_entries);
        EXPECT_EQ(mac.mta_reg_count, 32);
        EXPECT_EQ(hw_.phy.media_type, kevra_media_type_copper);
        EXPECT_TRUE(mac.asf_firmware_present);
        EXPECT_TRUE(mac.has_fwsm);
        EXPECT_FALSE(mac.arc_subsystem_valid);
        EXPECT_TRUE(mac.adaptive_ifs);
        EXPECT_EQ(mac.is_fpga, row.fpga ? TRUE : FALSE);
        EXPECT_EQ(hw_.revision_id, row.revision);
        EXPECT_EQ(hw_.dev_spec.vth8lan.jltr_lock_loss_workaround_enabled, row.lock_loss ? TRUE : FALSE);

        EXPECT_EQ(ops.init_params, kevra_init_mac_params_vth8lan);
        EXPECT_EQ(hw_.nvm.ops.init_params, kevra_init_nvm_params_vth8lan);
        EXPECT_EQ(hw_.phy.ops.init_params, row.phy_init);
        EXPECT_EQ(ops.get_bus_info, kevra_get_bus_info_vth8lan);
        EXPECT_EQ(ops.set_lan_id, kevra_set_lan_id_single_port);
        EXPECT_EQ(ops.reset_hw, kevra_reset_hw_vth8lan);
        EXPECT_EQ(ops.init_hw, kevra_init_hw_vth8lan);
        EXPECT_EQ(ops.setup_link, kevra_setup_link_vth8lan);
        EXPECT_EQ(ops.setup_physical_interface, row.setup_physical);
        EXPECT_EQ(ops.check_for_link, kevra_check_for_copper_link_vth8lan);
        EXPECT_EQ(ops.get_link_up_info, kevra_get_link_up_info_vth8lan);
        EXPECT_EQ(ops.clear_hw_cntrs, kevra_clear_hw_cntrs_vth8lan);
        EXPECT_EQ(ops.check_mng_mode, row.mng_mode);
        EXPECT_EQ(ops.rar_set, row.rar_set);
        EXPECT_EQ(ops.update_mc_addr_list, row.mc_list);
        if (row.vqt_leds) {
            EXPECT_EQ(ops.id_led_init, kevra_id_led_init_vqtlan);
            EXPECT_EQ(ops.blink_led, kevra_null_ops_generic);
            EXPECT_EQ(ops.setup_led, kevra_setup_led_vqtlan);
            EXPECT_EQ(ops.cleanup_led, kevra_cleanup_led_vqtlan);
            EXPECT_EQ(ops.led_on, kevra_led_on_vqtlan);
            EXPECT_EQ(ops.led_off, kevra_led_off_vqtlan);
        } else {
            EXPECT_EQ(ops.id_led_init, kevra_id_led_init_generic);
            EXPECT_EQ(ops.blink_led, kevra_blink_led_generic);
            EXPECT_EQ(ops.setup_led, kevra_setup_led_generic);
            EXPECT_EQ(ops.cleanup_led, kevra_cleanup_led_vth8lan);
            EXPECT_EQ(ops.led_on, kevra_led_on_vth8lan);
            EXPECT_EQ(ops.led_off, kevra_led_off_vth8lan);
        }
        if (row.obff) {
            EXPECT_EQ(ops.set_obff_timer, kevra_set_obff_timer_vqt_kmo);
        } else {
            EXPECT_EQ(ops.set_obff_timer, kevra_null_set_obff_timer);
        }

        // The generic query knows no link width here: one lane is taken.
        hw_.bus.width = kevra_bus_width_pcie_x4;
        // Width x4 and function 3 are values the query must replace, so the x1 width and function
        // 0 below can come only from the call.
        hw_.bus.func = 3;
        EXPECT_EQ(kevra_get_bus_info(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.bus.type, kevra_bus_type_pci_express);
        EXPECT_EQ(hw_.bus.width, kevra_bus_width_pcie_x1);
        EXPECT_EQ(hw_.bus.func, 0);
    }
}

// The hook is run on a type outside the family. It must recognise that from hw_ and leave the
// three init_params slots as they were, because those are the entry points through which a
// family's tables get installed.
TEST_F(KevraVthMacTest, HookLeavesOtherFamiliesAlone) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kevra_VZ121, json::object(), nullptr));
    // A copy by value, so the call below cannot change what it is compared with.
    const kevra_hw before = hw_;
    kevra_init_function_pointers_vth8lan(&hw_);
    EXPECT_EQ(hw_.mac.ops.init_params, before.mac.ops.init_params);
    EXPECT_EQ(hw_.nvm.ops.init_params, before.nvm.ops.init_params);
    EXPECT_EQ(hw_.phy.ops.init_params, before.phy.ops.init_params);
}

// ---- receive addresses --------------------------------------------------------------------------------------------

TEST_F(KevraVthMacTest, EntryZeroIsWrittenDirectlyAndValidUnlessAllZero) {
    // An address and the two register words it must turn into. The low word holds the first four
    // bytes with the first one lowest, so 02 11 22 33 gives 0x33221102. The high word holds 44 55
    // as 0x5544 plus bit 31, the valid bit, giving 0x80005544. An all-zero address leaves bit 31
    // clear, which empties the entry.
    struct Row {
        const char* name;
        std::array<UINT8, 6> addr;
        UINT32 low;
        UINT32 high;
    };
    const Row rows[] = {
        {"address", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x33221102, 0x80005544},
        {"all zero", {}, 0, 0},
    };
    for (const auto rar_set : {kevra_rar_set_vqt2lan, kevra_rar_set_vqt_kmo}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Entry 0 starts out holding another valid address, so the all-zero row has something
            // to erase. For the kmo routine a lock_count of 1 refuses all the shared entries, as
            // the next test shows, and entry 0 must still be written.
            ASSERT_NO_FATAL_FAILURE(Prepare(
                rar_set == kevra_rar_set_vqt2lan ? kevra_vqt2lan : kevra_vqt_kmo,
                {{"vth",
                  {{"receive_addresses", {{"addresses", {{"0", {0x11111111, 0x80001111}}}}, {"lock_count", 1}}}}}},
                nullptr));
            // Above index 0, so the entry count is not what decides here.
            hw_.mac.rar_entry_count = 12;
            std::array<UINT8, 6> addr = row.addr;
            rar_set(&hw_, addr.data(), 0);
            EXPECT_EQ(WritesTo(0x5400), (std::vector<UINT32>{row.low}));
            EXPECT_EQ(WritesTo(0x5404), (std::vector<UINT32>{row.high}));
            EXPECT_EQ(Reg(0x5404), row.high);
            // No flag for entry 0: it is software's alone.
            EXPECT_TRUE(WritesTo(kExtcnfCtrl).empty());
            EXPECT_EQ(Reports(), std::vector<std::string>{});
        }
    }
}

// Goes through all indexes from 1 to one past the end for several firmware lock counts. An
// accepted index must be written under the software flag; a refused one must touch neither the
// registers nor the flag, and must be reported.
TEST_F(KevraVthMacTest, KmoWritesOnlyTheSharedEntriesFirmwareLeavesToSoftware) {
    struct Row {
        UINT32 lock_count;
        UINT32 last_written;  // indexes 1 to this are written, the rest of 1-12 refused
    };
    // How the lock count limits the indexes: 0 locks nothing, so 1 to 11 are written; 1 locks all
    // the shared entries; a larger number n leaves 1 to n to software, so 3 allows 1, 2 and 3.
    // Index 12 is refused in each row because the entry count is 12 and the last entry is 11.
    const Row rows[] = {{3, 3}, {1, 0}, {0, 11}, {7, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lock_count);
        ASSERT_NO_FATAL_FAILURE(
            Prepare(kevra_vqt_kmo, {{"vth", {{"receive_addresses", {{"lock_count", row.lock_count}}}}}}, nullptr));
        hw_.mac.rar_entry_count = 12;
        for (UINT32 index = 1; index <= 12; ++index) {
            SCOPED_TRACE(index);
            // Drops the previous index's accesses and messages, so the exact lists below belong to
            // this index alone.
            Forget();
            // The index is the address's last byte, which makes each entry's high word different:
            // index 3 must give 0x80000300.
            std::array<UINT8, 6> addr = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<UINT8>(index)};
            kevra_rar_set_vqt_kmo(&hw_, addr.data(), index);
            // An entry takes eight bytes, low word first. Index 3 has its words at 0x5418 and
            // 0x541C.
            const UINT32 low = 0x5400 + 8 * index;
            if (index <= row.last_written) {
                EXPECT_EQ(WritesTo(low), (std::vector<UINT32>{0x00000002}));
                EXPECT_EQ(WritesTo(low + 4), (std::vector<UINT32>{0x80000000 | index << 8}));
                EXPECT_EQ(Reg(low + 4), 0x80000000 | index << 8);
                // Under the flag, given back.
                EXPECT_EQ(WritesTo(kExtcnfCtrl), (std::vector<UINT32>{0x20, 0}));
                EXPECT_EQ(Reports(), std::vector<std::string>{});
            } else {
                EXPECT_TRUE(WritesTo(low).empty());
                EXPECT_TRUE(WritesTo(low + 4).empty());
                EXPECT_TRUE(WritesTo(kExtcnfCtrl).empty());
                EXPECT_EQ(Reports(), (std::vector<std::string>{"kevra_rar_set_vqt_kmo: Failed to write receive "
                                                               "address at index " +
                                                               std::to_string(index) + "\n"}));
            }
        }
    }
}

// Covers the four ways a shared address can end on VQT2: stored, written but refused by the
// hardware, past the last entry, and not attempted because the software flag could not be taken.
// The routine returns nothing, so failures show in the messages.
TEST_F(KevraVthMacTest, Vqt2WritesSharedAddressesAndReportsOnesThatDoNotStick) {
    struct Row {
        const char* name;
        UINT32 index;
        json semaphores;
        bool written;  // the SHRA registers were written
        bool sticks;
        std::vector<std::string> reports;
    };
    // In the locked row both words are written, but reading back shows that they did not hold, and
    // two messages follow. SHRA numbers start at 0, so index 2 is reported as SHRA[1]. The FWSM
    // value in the text is the one seeded at 0x5B54. Index 5 fails on the entry count of 5, before
    // any write.
    const Row rows[] = {
        {"free", 1, json::object(), true, true, {}},
        {"locked by firmware",
         2,
         json::object(),
         true,
         false,
         {"kevra_rar_set_vqt2lan: SHRA[1] might be locked by ZELM - FWSM=0x00008040\n",
          "kevra_rar_set_vqt2lan: Failed to write receive address at index 2\n"}},
        {"past the entries",
         5,
         json::object(),
         false,
         false,
         {"kevra_rar_set_vqt2lan: Failed to write receive address at index 5\n"}},
        {"flag not taken",
         3,
         {{"swflag", {{"held_forever", true}}}},
         false,
         false,
         {"kevra_acquire_swflag_vth8lan: SW has already locked the resource.\n",
          "kevra_rar_set_vqt2lan: Failed to write receive address at index 3\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Shared address 2 is the controller's entry 8.
        ASSERT_NO_FATAL_FAILURE(Prepare(kevra_vqt2lan,
                                        {{"registers", Registers({{"0x5B54", 0x00008040}})},
                                         {"semaphores", row.semaphores},
                                         {"vth", {{"receive_addresses", {{"locked", {8}}}}}}},
                                        nullptr));
        // Entries 0 to 4 exist, which makes index 5 the first one out of range.
        hw_.mac.rar_entry_count = 5;
        std::array<UINT8, 6> addr = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
        kevra_rar_set_vqt2lan(&hw_, addr.data(), row.index);
        // Index 2 gives 0x5440, which equals 0x5400 + 8 * 8: this is why locking the controller's
        // entry 8 blocks shared address 2.
        const UINT32 low = 0x05430 + 8 * row.index;
        const std::vector<UINT32> none;
        // Bytes 02 AA BB CC form 0xCCBBAA02, and DD EE with the valid bit form 0x8000EEDD.
        EXPECT_EQ(WritesTo(low), row.written ? std::vector<UINT32>{0xCCBBAA02} : none);
        EXPECT_EQ(WritesTo(low + 4), row.written ? std::vector<UINT32>{0x8000EEDD} : none);
        // Reading back is checked just for an address that must hold. The other rows are judged by
        // their writes and messages.
        if (row.sticks) {
            EXPECT_EQ(Reg(low + 4), 0x8000EEDDu);
        }
        EXPECT_EQ(Reports(), row.reports);
    }
}

// ---- reset --------------------------------------------------------------------------------------------------------

class KevraVthMacResetTest : public KevraVthMacTest {
protected:
    // The model without a PHY, firmware's FWSM, the PHY slots the reset calls: the family's reset block and a
    // recorded configuration-done wait.
    void Setup(kevra_mac_type type, UINT32 fwsm, json window = nullptr, json others = json::object()) {
        // Replaces any "registers" entry passed in others, so callers seed registers here and not
        // through that argument. The nonzero seeds show that the reset changes single bits: the
        // low bits of 0x0000, 0x003C and 0x3004 must survive into the written values.
        others["registers"] =
            Registers({{"0x0000", 0x00000041}, {"0x5B54", fwsm}, {"0x003C", 0x0C001234}, {"0x3004", 0x00000001}});
        // On failure this returns from Setup only, so callers wrap Setup in the same macro to stop
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(Prepare(type, std::move(others), std::move(window)));
        // The real block check stays in place, so the FWSM value passed in decides whether the PHY
        // may be reset; the wait is replaced by the recorder.
        hw_.phy.ops.check_reset_block = kevra_check_reset_block_vth8lan;
        hw_.phy.ops.get_cfg_done = RecordCfgDone;
        // Setup runs once per row while the constructor runs once per test, so earlier waits are
        // dropped here. g_cfg_done_status is left as the test set it.
        g_cfg_done_at.clear();
    }
};

// With PHY resets blocked, the routine must still reset the device, but without the PHY reset bit
// and without the configuration wait. The table holds the writes that differ by type.
TEST_F(KevraVthMacResetTest, BlockedPhyResetOnlyResetsTheDeviceWithEachTypesExtras) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        bool fpga;
        std::vector<UINT32> pba, reg1008, reg5f50, reg003c, reg3004;
    };
    const std::vector<UINT32> none;
    // An empty list means the register must not be written at all. VQT2 turns the seeded
    // 0x0C001234 into 0x08001234 by clearing bit 26, and 0x3004 goes from 0x00000001 to 0x00050001
    // on everything but the FPGA.
    const Row rows[] = {
        {"VTH8", kevra_vth8lan, false, {8}, {16}, none, none, {0x00050001}},
        {"VTH9", kevra_vth9lan, false, none, none, none, none, {0x00050001}},
        {"VTH9 FPGA", kevra_vth9lan, true, none, none, none, none, none},
        {"VTH10", kevra_vth10lan, false, none, none, none, none, {0x00050001}},
        {"VQT", kevra_vqtlan, false, none, none, {0x65656565}, none, {0x00050001}},
        {"VQT2", kevra_vqt2lan, false, none, none, none, {0x08001234}, {0x00050001}},
        {"VQT-kmo", kevra_vqt_kmo, false, none, none, none, none, {0x00050001}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Firmware valid but not permitting PHY resets (bit 6 clear).
        ASSERT_NO_FATAL_FAILURE(Setup(row.type, 0x00008000, kevra_test::VthBank0()));
        // Set after Setup, so that the flag is in place when the reset reads it; it suppresses the
        // write to 0x3004.
        hw_.mac.is_fpga = row.fpga ? TRUE : FALSE;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_reset_hw_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_GE(NowUs() - start, 30000u);  // 10 ms quiet, 20 ms in reset

        // The seeded 0x41 plus bit 26, the device reset. Bit 31, the PHY reset, stays out because
        // firmware blocks it.
        EXPECT_EQ(WritesTo(kCtrl), (std::vector<UINT32>{0x04000041}));
        EXPECT_TRUE(g_cfg_done_at.empty());
        // Interrupts are masked twice, before the reset and again among the closing writes. A
        // reset that ends at a failed configuration wait gets no further than the first.
        EXPECT_EQ(WritesTo(kImc), (std::vector<UINT32>{0xFFFFFFFF, 0xFFFFFFFF}));
        EXPECT_EQ(WritesTo(kRctl), (std::vector<UINT32>{0}));
        EXPECT_EQ(WritesTo(kTctl), (std::vector<UINT32>{0x00000008}));
        EXPECT_EQ(ReadsOf(kIcr), 1u);
        // Transmit control has to be written before the reset starts.
        EXPECT_LT(FirstWrite(kTctl), FirstWrite(kCtrl));
        EXPECT_EQ(WritesTo(kPba), row.pba);
        EXPECT_EQ(WritesTo(kReg1008), row.reg1008);
        EXPECT_EQ(WritesTo(kReg5F50), row.reg5f50);
        EXPECT_EQ(WritesTo(kReg003C), row.reg003c);
        EXPECT_EQ(WritesTo(kReg3004), row.reg3004);
        // Where no write is expected the order check would prove nothing, since FirstWrite then
        // returns the access count and the comparison holds by itself.
        if (!row.reg5f50.empty()) {
            EXPECT_LT(FirstWrite(kCtrl), FirstWrite(kReg5F50));
        }
        // The flag is taken before the reset and left for the reset to clear.
        EXPECT_EQ(WritesTo(kExtcnfCtrl), (std::vector<UINT32>{0x20}));
        EXPECT_LT(FirstWrite(kExtcnfCtrl), FirstWrite(kCtrl));
        EXPECT_EQ(Reports(), (std::vector<std::string>{"kevra_reset_hw_vth8lan: Masking off all interrupts\n",
                                                       "kevra_reset_hw_vth8lan: Issuing a global reset to vth8lan\n"}));
        const std::vector<std::string> lines = Messages();
        // Keeps lines.size() - 2 from wrapping below zero.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "kevra_reset_hw_vth8lan: Issuing a global reset to vth8lan\n");
        // The mutex message shows up in Messages() but not in the Reports() list checked above. It
        // must come last, after the line announcing the reset.
        EXPECT_EQ(lines.back(), "Shared code requesting mutex release, we ignore\n");
    }
}

// On VQT the reset reads NVM word 0x1B before it touches the device, and remembers the result in
// nvm_k1_enabled.
TEST_F(KevraVthMacResetTest, VqtReadsTheK1WordFirstAndStopsWhenItCannot) {
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqtlan, 0x00008000, kevra_test::VthBank0(0x1B, {0x0001})));
    EXPECT_EQ(kevra_reset_hw_vth8lan(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(hw_.dev_spec.vth8lan.nvm_k1_enabled);

    // Every bit but bit 0 is set, so an answer of FALSE shows that bit 0 alone decides.
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqtlan, 0x00008000, kevra_test::VthBank0(0x1B, {0xFFFE})));
    // Starts from the opposite value, so FALSE has to come from the reset itself.
    hw_.dev_spec.vth8lan.nvm_k1_enabled = TRUE;
    EXPECT_EQ(kevra_reset_hw_vth8lan(&hw_), KEVRA_SUCCESS);
    EXPECT_FALSE(hw_.dev_spec.vth8lan.nvm_k1_enabled);

    // This FWSM value permits a PHY reset, so the missing configuration wait below is due to the
    // early return and not to a block.
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqtlan, 0x00008040));
    hw_.nvm.ops.read = FailNvmRead;
    EXPECT_EQ(kevra_reset_hw_vth8lan(&hw_), KEVRA_ERR_NVM);
    // The failed read ends the routine before the flag is taken and before the reset bit is
    // written, so no lock is left behind.
    EXPECT_TRUE(WritesTo(kCtrl).empty());
    EXPECT_TRUE(WritesTo(kExtcnfCtrl).empty());
    EXPECT_TRUE(WritesTo(kReg5F50).empty());
    EXPECT_TRUE(WritesTo(kReg3004).empty());
    EXPECT_TRUE(g_cfg_done_at.empty());
}

// Follows a permitted PHY reset as far as the configuration wait, and checks which types first
// gate the PHY configuration.
TEST_F(KevraVthMacResetTest, PermittedPhyResetGatesVqt2WithoutFirmwareAndWaitsForConfiguration) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        UINT32 fwsm;
        bool gated;
    };
    // Bit 6 of FWSM permits the PHY reset and bit 15 marks firmware as valid. Gating needs both
    // the VQT2 type and bit 15 clear: 0x00008040 on VQT2 does not gate, nor does 0x00000040 on
    // VQT-kmo.
    const Row rows[] = {
        {"VQT2 without firmware", kevra_vqt2lan, 0x00000040, true},
        {"VQT2 with firmware", kevra_vqt2lan, 0x00008040, false},
        {"VQT-kmo without firmware", kevra_vqt_kmo, 0x00000040, false},
        {"VTH9", kevra_vth9lan, 0x00000040, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Setup(row.type, row.fwsm));
        // A failing wait ends the reset with its status, before the closing writes.
        g_cfg_done_status = KEVRA_ERR_RESET;
        EXPECT_EQ(kevra_reset_hw_vth8lan(&hw_), KEVRA_ERR_RESET);
        // The seeded 0x41 with bit 26 for the device and bit 31 for the PHY, both in a single
        // write.
        EXPECT_EQ(WritesTo(kCtrl), (std::vector<UINT32>{0x84000041}));
        ASSERT_EQ(g_cfg_done_at.size(), 1u);
        // The wait makes sense only once the reset has been started.
        EXPECT_GT(g_cfg_done_at[0], FirstWrite(kCtrl));
        const std::vector<UINT32> extcnf = WritesTo(kExtcnfCtrl);
        if (row.gated) {
            // The gate bit 0x80 goes in first, then the software flag 0x20 is added to it, giving
            // 0xA0. Nothing ungates here, because the failing wait ends the routine earlier.
            EXPECT_EQ(extcnf, (std::vector<UINT32>{0x80, 0xA0}));
        } else {
            EXPECT_EQ(extcnf, (std::vector<UINT32>{0x20}));
        }
        EXPECT_LT(FirstWrite(kExtcnfCtrl), FirstWrite(kCtrl));
        // One mask write and none to 0x3004: the closing writes were not reached.
        EXPECT_EQ(WritesTo(kImc).size(), 1u);
        EXPECT_TRUE(WritesTo(kReg3004).empty());
    }
}

TEST_F(KevraVthMacResetTest, PermittedPhyResetRunsThePostResetSequence) {
    // VTH9's post-reset sequence touches no PHY: it only waits.
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vth9lan, 0x00000040));
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_reset_hw_vth8lan(&hw_), KEVRA_SUCCESS);
    // The 30 ms of a plain reset plus the 10 ms that follow a PHY reset.
    EXPECT_GE(NowUs() - start, 40000u);  // and 10 ms of post-reset quiet
    EXPECT_EQ(g_cfg_done_at.size(), 1u);
    EXPECT_EQ(WritesTo(kImc).size(), 2u);
    EXPECT_EQ(WritesTo(kReg3004), (std::vector<UINT32>{0x00050001}));
}

// Runs the gated reset on a fully set-up adapter with its own slots instead of the recorder, so
// the post-reset sequence runs for real and the gate can be seen to open again.
TEST_F(KevraVthMacTest, Vqt2ResetWithoutFirmwareGatesAroundThePhyReset) {
    ASSERT_EQ(SetupFamily(KEVRA_DEV_ID_VQT2LAN_0,
                          WithPhy("vz133", json::object(),
                                  {{"registers", Registers({{"0x5B54", 0x00000040}})}, {"vth", json::object()}})),
              KEVRA_SUCCESS);
    // Set-up makes accesses of its own; without this, front() below could return one of those.
    Forget();
    EXPECT_EQ(kevra_reset_hw(&hw_), KEVRA_SUCCESS);
    const std::vector<UINT32> ctrl = WritesTo(kCtrl);
    ASSERT_FALSE(ctrl.empty());
    // Both reset bits must be in the first write. The other bits depend on what set-up left, so
    // they are masked off.
    EXPECT_EQ(ctrl.front() & 0x84000000, 0x84000000u);
    const std::vector<UINT32> extcnf = WritesTo(kExtcnfCtrl);
    ASSERT_FALSE(extcnf.empty());
    // The gate alone, before the software flag joins it, and ahead of the reset.
    EXPECT_EQ(extcnf.front(), 0x80u);
    EXPECT_LT(FirstWrite(kExtcnfCtrl), FirstWrite(kCtrl));
    // Ungated once the post-reset sequence has run.
    EXPECT_EQ(Reg(kExtcnfCtrl) & 0x80, 0u);
    EXPECT_EQ(Phy().Emi(0x4805), 0x1387u);
    // Of this pair of bits, 26 must be clear and 27 set, the same change the VQT2 row of the
    // blocked reset shows.
    EXPECT_EQ(Reg(kReg003C) & 0x0C000000, 0x08000000u);
    EXPECT_EQ(Reg(kReg3004) & 0x00050000, 0x00050000u);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"kevra_reset_hw_vth8lan: Masking off all interrupts\n",
                                                   "kevra_reset_hw_vth8lan: Issuing a global reset to vth8lan\n"}));
}

// ---- hardware initialisation -----------------------------------------------------------------------------------

TEST_F(KevraVthMacTest, InitSetsEachTypesFixedBits) {
    // The starting state and the final register values for one type. disable_bits turns off the
    // fixed-bit step, which separates what that step adds from what initialisation does anyway.
    struct Row {
        const char* name;
        kevra_mac_type type;
        bool disable_bits;
        UINT32 tctl;
        UINT32 reg3940_before;
        UINT32 ctrl_ext, reg3840, reg3940, reg5008, txdctl, gcr;
        UINT32 reg100c, ctrl;
        bool status_written;
    };
    // Bit 17 of CTRL_EXT is set in all rows, bit 22 only with the fixed bits, and bit 20 on the
    // VQT types. TXDCTL starts at 0x12345678: bits 0-5 become 0x1F, bits 16-21 become 1 and bit 24
    // is set, giving 0x1301565F; the fixed bits add bit 22, giving 0x1341565F. In register 0x3940,
    // bit 28 follows the opposite of TCTL's bit 28, so the VTH9 row starts with it set and must
    // end at 0x45000000.
    const Row rows[] = {
        {"VTH8", kevra_vth8lan, false, 0, 0, 0x00420000, 0x3D800000, 0x55000000, 0x000300C0, 0x1341565F, 0x3F, 0, 0,
         true},
        {"VTH9", kevra_vth9lan, false, 1u << 28, 0x10000000, 0x00420000, 0x0D800000, 0x45000000, 0xC0, 0x1341565F, 0, 0,
         0, false},
        {"VTH10", kevra_vth10lan, false, 0, 0, 0x00420000, 0x0D800000, 0x55000000, 0xC0, 0x1341565F, 0, 0, 0, false},
        {"VQT", kevra_vqtlan, false, 0, 0, 0x00520000, 0x0D800000, 0x55000000, 0xC0, 0x1341565F, 0, 0, 0, false},
        {"VQT2", kevra_vqt2lan, false, 0, 0, 0x00520000, 0x0D800000, 0x55000000, 0xC0, 0x1341565F, 0, 0, 0, false},
        {"VQT-kmo", kevra_vqt_kmo, false, 0, 0, 0x00520000, 0x0D800000, 0x55000000, 0xC0, 0x1341565F, 0, 1u << 16,
         1u << 19, false},
        {"VQT-kmo without the bits", kevra_vqt_kmo, true, 0, 0, 0x00020000, 0, 0, 0, 0x1301565F, 0, 0, 0, false},
        {"VTH8 without the bits", kevra_vth8lan, true, 0, 0, 0x00020000, 0, 0, 0, 0x1301565F, 0x3F, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Prepare(row.type,
                                        {{"registers", Registers({{"0x0008", 0x80080000},
                                                                  {"0x0400", row.tctl},
                                                                  {"0x3828", 0x12345678},
                                                                  {"0x3928", 0x12345678},
                                                                  {"0x3940", row.reg3940_before},
                                                                  {"0x5B00", 0x0000002A}})}},
                                        nullptr));
        hw_.mac.disable_hw_init_bits = row.disable_bits ? TRUE : FALSE;
        hw_.mac.rar_entry_count = 5;
        hw_.mac.mta_reg_count = 32;
        hw_.bus.type = kevra_bus_type_pci_express;
        hw_.mac.ops.setup_link = CountSetupLink;
        // An empty slot must be tolerated: initialisation is expected to go on and reach the link
        // set-up.
        hw_.mac.ops.id_led_init = nullptr;
        // The link set-up fails, its status is returned, and yet the register values and the
        // statistics read below are still required.
        g_setup_link_status = KEVRA_ERR_PHY;
        g_setup_link_calls = 0;
        EXPECT_EQ(kevra_init_hw_vth8lan(&hw_), KEVRA_ERR_PHY);
        EXPECT_EQ(g_setup_link_calls, 1);

        EXPECT_EQ(Reg(kCtrlExt), row.ctrl_ext);
        EXPECT_EQ(Reg(kReg3840), row.reg3840);
        EXPECT_EQ(Reg(kReg3940), row.disable_bits ? row.reg3940_before : row.reg3940);
        EXPECT_EQ(Reg(kReg5008), row.reg5008);
        EXPECT_EQ(Reg(kTxdctl0), row.txdctl);
        EXPECT_EQ(Reg(kTxdctl1), row.txdctl);
        // Seeded with 0x2A, so both outcomes are visible: VTH8 must set all six low bits, the
        // other types must clear them, with or without the fixed bits.
        EXPECT_EQ(Reg(kGcr), row.gcr);
        EXPECT_EQ(Reg(kReg100C), row.reg100c);
        EXPECT_EQ(Reg(kCtrl), row.ctrl);
        const std::vector<UINT32> status_writes = WritesTo(kStatus);
        EXPECT_EQ(status_writes.size(), row.status_written ? 1u : 0u);
        // Status is seeded with bit 31 set, and the write that VTH8 makes must clear it.
        for (const UINT32 value : status_writes) EXPECT_EQ(value & 0x80000000, 0u);
        // Exactly one zero goes to each of the 32 multicast table registers, and the next check
        // shows that the loop in the routine stops at mta_reg_count.
        for (UINT32 n = 0; n < 32; ++n) EXPECT_EQ(WritesTo(0x5200 + 4 * n), (std::vector<UINT32>{0}));
        EXPECT_EQ(WritesTo(0x5200 + 4 * 32), std::vector<UINT32>{});
        // The receive addresses up to the count, then the statistics read after the link set-up.
        EXPECT_EQ(WritesTo(0x5404 + 8 * 4).size(), 1u);
        // With five entries, entry 4 has its high word at 0x5424; 0x542C would be a sixth.
        EXPECT_TRUE(WritesTo(0x5404 + 8 * 5).empty());
        EXPECT_EQ(ReadsOf(0x4124), 1u);
    }
}

TEST_F(KevraVthMacTest, InitGoesOnWhenTheIdLedFailsAndSkipsItOnFpga) {
    for (const bool fpga : {false, true}) {
        SCOPED_TRACE(fpga);
        ASSERT_NO_FATAL_FAILURE(Prepare(kevra_vth9lan, json::object(), nullptr));
        hw_.mac.is_fpga = fpga ? TRUE : FALSE;
        hw_.mac.ops.setup_link = CountSetupLink;
        // On the FPGA this routine must not be called, which shows as the missing LED message.
        hw_.mac.ops.id_led_init = FailIdLed;
        hw_.mac.rar_entry_count = 7;
        hw_.mac.mta_reg_count = 32;
        EXPECT_EQ(kevra_init_hw_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(g_setup_link_calls, 1);
        // The messages in their required order: LED, receive addresses, multicast table. The range
        // 1-6 comes from the entry count of 7, with entry 0 holding the adapter's own address.
        std::vector<std::string> expected;
        if (!fpga) expected.push_back("kevra_init_hw_vth8lan: Error initializing identification LED\n");
        expected.push_back("kevra_init_rx_addrs_generic: Programming MAC Address into RAR[0]\n");
        expected.push_back("kevra_init_rx_addrs_generic: Clearing RAR[1-6]\n");
        expected.push_back("kevra_init_hw_vth8lan: Zeroing the MTA\n");
        EXPECT_EQ(Reports(), expected);
        // The counter is otherwise reset just once per test, and the second pass expects 1 again.
        g_setup_link_calls = 0;
    }
}

// Initialisation must reset the PHY when it is a vz134 and leave a vz133 alone. FWSM is seeded so
// that the reset is permitted in both rows, which leaves the PHY kind as the deciding difference.
TEST_F(KevraVthMacTest, InitResetsAVz134Phy) {
    struct Row {
        const char* kind;
        bool phy_reset;
    };
    for (const Row& row : {Row{"vz134", true}, Row{"vz133", false}}) {
        SCOPED_TRACE(row.kind);
        ASSERT_EQ(SetupFamily(KEVRA_DEV_ID_VQTLAN_0,
                              WithPhy(row.kind, {{"registers", {{"769.17", 0x0013}}}},
                                      {{"registers", Registers({{"0x5B54", 0x00008040}})}, {"vth", json::object()}})),
                  KEVRA_SUCCESS);
        // Leaves out any reset that set-up itself has made.
        Forget();
        hw_.mac.ops.setup_link = CountSetupLink;
        g_setup_link_calls = 0;
        EXPECT_EQ(kevra_init_hw_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(g_setup_link_calls, 1);
        bool reset = false;
        // Bit 31 of CTRL is the PHY reset; one write carrying it is enough.
        for (const UINT32 value : WritesTo(kCtrl)) reset = reset || (value & 0x80000000) != 0;
        EXPECT_EQ(reset, row.phy_reset);
        // For the vz134 bit 4 of the seeded 0x0013 must also be cleared, giving 0x0003.
        EXPECT_EQ(Phy().Register(769, 17), row.phy_reset ? 0x0003u : 0x0013u);
    }
}

// ---- statistics ----------------------------------------------------------------------------------------------------

TEST_F(KevraVthMacTest, StatisticsClearReadsTheFamilyCountersAndThePhyPage) {
    struct Row {
        const char* name;
        kevra_phy_type phy;
        json semaphores;
        bool phy_read;
    };
    const Row rows[] = {
        {"VZ133", kevra_phy_VZ133, json::object(), true},
        {"vz131", kevra_phy_vz131, json::object(), true},
        {"OXU", kevra_phy_oxu, json::object(), false},
        {"flag busy", kevra_phy_VZ133, {{"swflag", {{"held_forever", true}}}}, false},
    };
    // Registers 16 to 30 of page 778 start at 0x110 to 0x11E. None is zero, so a register found at
    // 0 afterwards has been read and thereby cleared.
    json statistics = json::object();
    for (UINT32 reg = 16; reg <= 30; ++reg) statistics["778." + std::to_string(reg)] = 0x100 + reg;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Prepare(
            kevra_vqt2lan, WithPhy("vz133", {{"registers", statistics}}, {{"semaphores", row.semaphores}}), nullptr));
        // The model stays a vz133 throughout; this sets the PHY type the routine sees, which
        // decides whether the page is read.
        UseQkPhySlots(row.phy);
        constexpr std::array<UINT32, 11> kFamilyCounters = {0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC,
                                                            0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124};
        // The base routine runs alone first, to learn how often it reads each of these counters.
        // The family routine must add exactly one read to that.
        kevra_clear_hw_cntrs_base_generic(&hw_);
        std::vector<size_t> base_reads;
        for (const UINT32 counter : kFamilyCounters) base_reads.push_back(ReadsOf(counter));
        // Starts the count again, so the reads of the base run are not mixed in.
        accesses_.clear();
        kevra_clear_hw_cntrs_vth8lan(&hw_);
        for (size_t i = 0; i < kFamilyCounters.size(); ++i) {
            EXPECT_EQ(ReadsOf(kFamilyCounters[i]), base_reads[i] + 1) << std::hex << kFamilyCounters[i];
        }
        for (UINT32 reg = 16; reg <= 30; ++reg) {
            // Register 22 must keep its value 0x116 even when the page is read. With an OXU PHY or
            // a busy flag the whole page stays as seeded, although the MAC counters above are
            // still read.
            const bool cleared = row.phy_read && reg != 22;
            EXPECT_EQ(Phy().Register(778, reg), cleared ? 0u : 0x100 + reg) << reg;
        }
        // Whatever happened, the flag is not left held.
        EXPECT_EQ(Reg(kExtcnfCtrl) & 0x20, row.semaphores.empty() ? 0u : 0x20u);
    }
}

// ---- LEDs ----------------------------------------------------------------------------------------------------------

TEST_F(KevraVthMacTest, VqtIdLedInitBuildsBothImagesFromTheNvmWord) {
    // Field 0: 5 (link-up in both), field 1: 7 (inverted link-up when off), field 2: 3 (inverted link-up when on),
    // field 3: 1 (nothing).
    ASSERT_NO_FATAL_FAILURE(
        Prepare(kevra_vqtlan, {{"registers", Registers({{"0x0E00", 0x0007BDEF}})}}, kevra_test::VthBank0(4, {0x1375})));
    EXPECT_EQ(kevra_id_led_init_vqtlan(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.mac.ledctl_default, 0x0007BDEFu);
    // Fields are five bits wide. In the off image field 0 goes from 0xF to 2 and field 1 from 0xF
    // to 0xA, while field 2 and the bits above it keep the register's value: 0xBDEF becomes
    // 0xBD42.
    EXPECT_EQ(hw_.mac.ledctl_mode1, 0x0007BD42u);
    // In the on image field 0 becomes 2 and field 2 becomes 0xA, with field 1 left at 0xF: 0xBDEF
    // becomes 0xA9E2.
    EXPECT_EQ(hw_.mac.ledctl_mode2, 0x0007A9E2u);
}

TEST_F(KevraVthMacTest, VqtLedsWriteThePhyImageTurningLinkUpFieldsRoundWithoutLink) {
    struct Row {
        const char* name;
        INT32 (*routine)(kevra_hw*);
        UINT32 status;
        UINT16 data;
    };
    // Fields: 0 link-up (2), 1 inverted link-up (0xA), 2 another mode (3); bit 15 outside every field.
    const Row rows[] = {
        {"off, link down", kevra_led_off_vqtlan, 0x00080000, 0x8C4A},
        {"off, link up", kevra_led_off_vqtlan, 0x00080002, 0x8D42},
        {"on, link down", kevra_led_on_vqtlan, 0x00080000, 0x0C4A},
        {"on, link up", kevra_led_on_vqtlan, 0x00080002, 0x0D42},
        {"set-up", kevra_setup_led_vqtlan, 0x00080000, 0x8D42},
        {"cleanup", kevra_cleanup_led_vqtlan, 0x00080000, 0x1234},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Prepare(kevra_vqt2lan, {{"registers", Registers({{"0x0008", row.status}})}}, nullptr));
        hw_.phy.ops.write_reg = RecordPhyWrite;
        // Off and set-up use the mode1 image, on uses mode2 and cleanup the default. The PHY
        // register has 16 bits, so the upper halves given here must not show up in the written
        // data.
        hw_.mac.ledctl_mode1 = 0x12348D42;
        hw_.mac.ledctl_mode2 = 0x00000D42;
        hw_.mac.ledctl_default = 0xFFFF1234;
        g_phy_writes.clear();
        // A failing write shows that the routines hand the PHY status back.
        g_phy_write_status = KEVRA_ERR_PHY;
        EXPECT_EQ(row.routine(&hw_), KEVRA_ERR_PHY);
        EXPECT_EQ(g_phy_writes, (std::vector<PhyWrite>{{kLedConfig, row.data}}));
    }
}

TEST_F(KevraVthMacTest, VthLedsUseTheOxuRegisterOrTheMacImages) {
    struct Row {
        const char* name;
        INT32 (*routine)(kevra_hw*);
        UINT16 oxu_value;
        UINT32 ledctl;
    };
    // An OXU PHY gets a fixed value in its register 27, where on and off differ in bit 0. With
    // another PHY the MAC's LED register takes a whole image: mode2 for on, mode1 for off, the
    // default for cleanup.
    const Row rows[] = {
        {"on", kevra_led_on_vth8lan, 0x0027, 0x22222222},
        {"off", kevra_led_off_vth8lan, 0x0026, 0x11111111},
        {"cleanup", kevra_cleanup_led_vth8lan, 0x0000, 0x00000D0D},
    };
    for (const Row& row : rows) {
        for (const bool oxu : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (oxu ? " OXU" : " other PHY"));
            ASSERT_NO_FATAL_FAILURE(
                Prepare(kevra_vth8lan, {{"registers", Registers({{"0x0E00", 0x0000ABCD}})}}, nullptr));
            hw_.phy.type = oxu ? kevra_phy_oxu : kevra_phy_ydk_3;
            hw_.phy.ops.write_reg = RecordPhyWrite;
            hw_.mac.ledctl_mode1 = 0x11111111;
            hw_.mac.ledctl_mode2 = 0x22222222;
            hw_.mac.ledctl_default = 0x00000D0D;
            g_phy_writes.clear();
            // The error must come back on the OXU path. On the other path it must not appear,
            // since no PHY write is made there.
            g_phy_write_status = KEVRA_ERR_PHY;
            if (oxu) {
                EXPECT_EQ(row.routine(&hw_), KEVRA_ERR_PHY);
                EXPECT_EQ(g_phy_writes, (std::vector<PhyWrite>{{27, row.oxu_value}}));
                EXPECT_TRUE(WritesTo(kLedctl).empty());
            } else {
                EXPECT_EQ(row.routine(&hw_), KEVRA_SUCCESS);
                EXPECT_TRUE(g_phy_writes.empty());
                EXPECT_EQ(WritesTo(kLedctl), (std::vector<UINT32>{row.ledctl}));
            }
        }
    }
}

}  // namespace
