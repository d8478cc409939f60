// The VZ111 family's set-up, semaphores and NVM against the simulated controller: the family's own bits (SMBI held
// by firmware, SWSM2, the flash strap and commit, EEWR), the semaphores, the EEPROM and configuration done.
#include "tovi/adapters/module0/kevra_VZ111.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_manage.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// The JSON descriptions in the tests spell some of these offsets as strings ("0x0010" is kEecd,
// "0x0F00" kExtcnfCtrl, "0x5B50" kSwsm), so a changed offset has to be changed in both places.
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kExtcnfCtrl = 0x0F00;
constexpr UINT32 kEewr = 0x102C;
constexpr UINT32 kMngEepromCtrl = 0x1010;
constexpr UINT32 kSwsm = 0x5B50;
constexpr UINT32 kSwsm2 = 0x5B58;
constexpr UINT32 kHostIfControl = 0x8F00;

// Tests compare messages whole, with the function name in front and the line end behind, so
// rewording a driver message breaks them.
const std::string kSmbiStuck = "kevra_get_hw_semaphore_VZ111: Driver can't access device - SMBI bit is set.\n";
const std::string kNoNvm = "kevra_get_hw_semaphore_VZ111: Driver can't access the NVM\n";
// The VZ114 wrapper test expects this text too, VZ113 name included, because the refusal is
// reported under that name for both types.
const std::string kNoPhy = "kevra_get_hw_semaphore_VZ113: Driver can't access the PHY\n";
const std::string kStartvek = "kevra_init_mac_params_VZ111: Please update your VZ111 Startvek\n";
// Printed without a line end; the sink ends every line.
const std::string kMutexAcquire = "Shared code requesting mutex acquire, we ignore\n";
const std::string kMutexRelease = "Shared code requesting mutex release, we ignore\n";

// A copper identifier of each type.
UINT16 CopperId(kevra_mac_type type) {
    switch (type) {
        case kevra_VZ111:
            return 0x7A25;
        case kevra_VZ112:
            return 0x7A31;
        case kevra_VZ113:
            return 0x7A35;
        case kevra_VZ114:
            return 0x7A38;
        default:
            // This is VZ115's identifier, and a type not named above gets it as well. Family()
            // would then find VZ115 in mac.type and fail its comparison, so asking for a type
            // outside the family shows up there.
            return 0x7A3B;
    }
}

class KevraVZ111Test : public kevra_test::GbeAdapterTest {
protected:
    KevraVZ111Test() { Bind("{}"); }

    // The record as set-up leaves it with the family's hook run, no init-params yet.
    void Family(kevra_mac_type type, UINT16 deviceId = 0) {
        // Starting from an empty record keeps counters, slots and addresses of an earlier row out
        // of the next one. Fields a test presets, such as smb_counter or nvm.override, must
        // therefore be set after this call.
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.hw_addr = mapped_;
        hw_.io_base = kIoBase;
        hw_.device_id = deviceId != 0 ? deviceId : CopperId(type);
        // The driver derives mac.type from the device identifier, and the next check confirms it.
        // A failing ASSERT leaves just this helper and not the calling test, so later failures in
        // the same test may be mere consequences of this one.
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, FALSE), KEVRA_SUCCESS);
        ASSERT_EQ(hw_.mac.type, type);
        // The semaphore's poll limit is the word size plus one, so 64 words give the 65 polls that
        // the semaphore tests count. BindNvm() replaces this value when the NVM set-up works out
        // the size from EECD.
        hw_.nvm.word_size = 64;
    }
    // Binds these options and runs the NVM set-up of the type over them.
    void BindNvm(kevra_mac_type type, json options) {
        // Family() has to come first: it clears the record, and the NVM set-up then reads EECD
        // from the machine described by these options.
        Family(type);
        BindJson(options);
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        // Drops what the set-up itself recorded, so a test that follows sees the accesses and
        // messages of the call it checks and nothing earlier.
        Forget();
    }
    // An SPI EEPROM of 2,048 words (16 address bits, EECD size 5), optionally on the family's flash strap.
    static json Nvm(const std::vector<unsigned>& words, bool flash, json vz111 = json::object()) {
        // The options arrive by value, so adding the strap changes a copy and leaves the caller's
        // row as it was.
        if (flash) vz111["flash_nvm"] = true;
        // EECD 0x2C00 is the size field 5 at bit 11 (0x2800) plus 0x400 for 16 address bits. The
        // driver computes 2^(5 + 6) = 2,048 words, which has to agree with word_count below. A
        // change to one needs a change to the other.
        return json{{"vz111", vz111},
                    {"registers", {{"0x0010", "0x00002C00"}}},
                    {"eeprom", {{"protocol", "spi"}, {"address_bits", 16}, {"word_count", 2048}, {"words", words}}}};
    }
    // The accesses to one register in order.
    std::vector<Access> AccessesOf(UINT32 offset) const {
        // Reads and writes stay interleaved as they happened, which the separate results of
        // WritesTo() and ReadsOf() can't show. The EEWR test depends on this when it looks at the
        // neighbours of a write.
        std::vector<Access> list;
        for (const Access& access : accesses_) {
            if (access.offset == offset) list.push_back(access);
        }
        return list;
    }
    size_t Records(const std::string& kind) { return machine_.GetRecord().OfKind(kind).size(); }

    // Serves just to give hw_addr a non-null address; the tests describe and inspect registers
    // through the bound machine and do not touch these bytes.
    UINT8 mapped_[4] = {};
};

// 64 words whose checksum word makes the sum 0xBABA, with these words changed first.
std::vector<unsigned> ChecksummedWords(std::vector<std::pair<unsigned, unsigned>> changes) {
    std::vector<unsigned> words(0x40, 0);
    // Offsets must lie below 0x40, since the index is not checked. A change to word 0x3F would be
    // lost, because the checksum replaces it below.
    for (const auto& [offset, value] : changes) words[offset] = value;
    unsigned sum = 0;
    for (unsigned i = 0; i < 0x3F; ++i) sum += words[i];
    // The subtraction may wrap, and the mask brings it back to 16 bits. With word 0x23 at 0x8000
    // the result is 0xBABA - 0x8000 = 0x3ABA; with a sum of 0xFFFF it wraps to 0xBABB. With no
    // changes it is 0xBABA itself.
    words[0x3F] = (0xBABA - sum) & 0xFFFF;
    return words;
}

// ---- MAC set-up ---------------------------------------------------------------------------------------

TEST_F(KevraVZ111Test, SetUpInstallsTheFamilyAndEachTypesSlots) {
    using MngFn = BOOLEAN (*)(kevra_hw*);
    using LedFn = INT32 (*)(kevra_hw*);
    using LanFn = void (*)(kevra_hw*);
    // Holds just the values that differ between the types. What the five types share is checked
    // directly in the loop, so a slot that becomes type-specific moves from there into this row.
    struct Row {
        kevra_mac_type type;
        BOOLEAN fwsm;
        LanFn lanId;
        MngFn mng;
        LedFn ledOn;
        LedFn blink;
    };
    const Row rows[] = {
        {kevra_VZ111, TRUE, kevra_set_lan_id_multi_port_pcie, kevra_check_mng_mode_generic, kevra_led_on_generic,
         kevra_blink_led_generic},
        {kevra_VZ112, TRUE, kevra_set_lan_id_multi_port_pcie, kevra_check_mng_mode_generic, kevra_led_on_generic,
         kevra_blink_led_generic},
        {kevra_VZ113, TRUE, kevra_set_lan_id_single_port, kevra_check_mng_mode_generic, kevra_led_on_generic,
         kevra_blink_led_generic},
        {kevra_VZ114, FALSE, kevra_set_lan_id_single_port, kevra_check_mng_mode_VZ114, kevra_led_on_VZ114,
         kevra_null_ops_generic},
        {kevra_VZ115, FALSE, kevra_set_lan_id_single_port, kevra_check_mng_mode_VZ114, kevra_led_on_VZ114,
         kevra_null_ops_generic},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type);
        EXPECT_EQ(hw_.mac.ops.init_params, &kevra_init_mac_params_VZ111);
        EXPECT_EQ(hw_.nvm.ops.init_params, &kevra_init_nvm_params_VZ111);
        EXPECT_EQ(hw_.phy.ops.init_params, &kevra_init_phy_params_VZ111);
        EXPECT_EQ(hw_.mbx.ops.init_params, &kevra_null_ops_generic);
        // A value other than zero, so that the zero expected after the set-up proves a reset and
        // not merely the cleared record from Family().
        hw_.dev_spec._VZ111.smb_counter = 5;
        // Goes through the general entry point, which has to reach the family's function by way of
        // the init_params slot checked above. Several later tests call the family's function
        // directly instead.
        ASSERT_EQ(kevra_init_mac_params(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.mta_reg_count, 128);
        EXPECT_EQ(hw_.mac.rar_entry_count, 15);
        EXPECT_TRUE(hw_.mac.asf_firmware_present);
        EXPECT_TRUE(hw_.mac.adaptive_ifs);
        EXPECT_EQ(hw_.mac.has_fwsm, row.fwsm);
        EXPECT_EQ(hw_.dev_spec._VZ111.smb_counter, 0u);
        const kevra_mac_operations& ops = hw_.mac.ops;
        EXPECT_EQ(ops.get_bus_info, &kevra_get_bus_info_pcie_generic);
        EXPECT_EQ(ops.reset_hw, &kevra_reset_hw_VZ111);
        EXPECT_EQ(ops.init_hw, &kevra_init_hw_VZ111);
        EXPECT_EQ(ops.setup_link, &kevra_setup_link_VZ111);
        EXPECT_EQ(ops.update_mc_addr_list, &kevra_update_mc_addr_list_generic);
        EXPECT_EQ(ops.write_vfta, &kevra_write_vfta_generic);
        EXPECT_EQ(ops.clear_vfta, &kevra_clear_vfta_VZ111);
        EXPECT_EQ(ops.read_mac_addr, &kevra_read_mac_addr_VZ111);
        EXPECT_EQ(ops.id_led_init, &kevra_id_led_init_generic);
        EXPECT_EQ(ops.setup_led, &kevra_setup_led_generic);
        EXPECT_EQ(ops.cleanup_led, &kevra_cleanup_led_generic);
        EXPECT_EQ(ops.led_off, &kevra_led_off_generic);
        EXPECT_EQ(ops.clear_hw_cntrs, &kevra_clear_hw_cntrs_VZ111);
        EXPECT_EQ(ops.set_lan_id, row.lanId);
        EXPECT_EQ(ops.check_mng_mode, row.mng);
        EXPECT_EQ(ops.led_on, row.ledOn);
        EXPECT_EQ(ops.blink_led, row.blink);
    }
}

TEST_F(KevraVZ111Test, SetUpWithInitDeviceRunsTheFamilysThreeAreas) {
    // One copper and one fiber identifier: the PHY area must find a PHY for 0x7A25 and settle on
    // none for 0x7A34 without failing the whole set-up.
    for (const auto& [id, phy] : {std::pair{UINT16{0x7A25}, kevra_phy_ydk_2}, {UINT16{0x7A34}, kevra_phy_none}}) {
        SCOPED_TRACE(id);
        Bind("{}");
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.hw_addr = mapped_;
        hw_.device_id = id;
        // With TRUE the one call also runs the init-params of the areas. The three checks below
        // take one result from each: a MAC slot, an NVM slot and the PHY type.
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, TRUE), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.ops.reset_hw, &kevra_reset_hw_VZ111);
        EXPECT_EQ(hw_.nvm.ops.write, &kevra_write_nvm_VZ111);
        EXPECT_EQ(hw_.phy.type, phy);
    }
}

TEST_F(KevraVZ111Test, TheMediaFollowsTheDeviceLists) {
    using LinkFn = INT32 (*)(kevra_hw*);
    using InfoFn = INT32 (*)(kevra_hw*, UINT16*, UINT16*);
    const std::vector<UINT16> fiber = {0x7A2D, 0x7A2E, 0x7A34, 0x7A37, 0x7A3A};
    const std::vector<UINT16> serdes = {0x7A2F, 0x7A30, 0x7A33, 0x7A39};
    // The family's identifiers are contiguous, so the loop covers all 23 of them. Nine are in the
    // lists above and the other 14 must come out as copper, which also catches an identifier
    // missing from the driver's own lists.
    for (UINT16 id = 0x7A25; id <= 0x7A3B; ++id) {
        SCOPED_TRACE(id);
        const bool isFiber = std::find(fiber.begin(), fiber.end(), id) != fiber.end();
        const bool isSerdes = std::find(serdes.begin(), serdes.end(), id) != serdes.end();
        kevra_media_type media = kevra_media_type_copper;
        LinkFn setup = kevra_setup_copper_link_VZ111;
        LinkFn check = kevra_check_for_copper_link_generic;
        InfoFn info = kevra_get_speed_and_duplex_copper_generic;
        if (isFiber || isSerdes) {
            media = isFiber ? kevra_media_type_fiber : kevra_media_type_internal_serdes;
            setup = kevra_setup_fiber_serdes_link_VZ111;
            // Fiber and serdes share the set-up and the speed query and differ in the media type
            // and in this link check.
            check = isFiber ? kevra_check_for_fiber_link_generic : kevra_check_for_serdes_link_VZ111;
            info = kevra_get_speed_and_duplex_fiber_serdes_generic;
        }
        // The bounds are the last identifier of each type and must stay in ascending order, as the
        // first match wins. For example 0x7A34 fails the first test, passes the second and is a
        // VZ112.
        Family(id <= 0x7A30   ? kevra_VZ111
               : id <= 0x7A34 ? kevra_VZ112
               : id <= 0x7A37 ? kevra_VZ113
               : id <= 0x7A3A ? kevra_VZ114
                              : kevra_VZ115,
               id);
        ASSERT_EQ(kevra_init_mac_params_VZ111(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.phy.media_type, media);
        EXPECT_EQ(hw_.mac.ops.setup_physical_interface, setup);
        EXPECT_EQ(hw_.mac.ops.check_for_link, check);
        EXPECT_EQ(hw_.mac.ops.get_link_up_info, info);
        EXPECT_EQ(hw_.mac.is_fpga, id == 0x7A3B ? TRUE : FALSE);
    }
}

TEST_F(KevraVZ111Test, AVZ113TakesTheFirmwareModeFromFwsm) {
    // The value 0x4 lies in the mode field and turns the flag on. In 0x11 bits 0 and 4 are set,
    // outside that field, so a driver that tested the whole register for non-zero would fail on
    // the third pair.
    for (const auto& [fwsm, arc] : {std::pair{"0x00000000", FALSE}, {"0x00000004", TRUE}, {"0x00000011", FALSE}}) {
        SCOPED_TRACE(fwsm);
        Family(kevra_VZ113);
        BindJson(json{{"registers", {{"0x5B54", fwsm}}}});
        // Starts from the opposite of the expected value, so a set-up that left the field alone
        // would fail for each of the three register values.
        hw_.mac.arc_subsystem_valid = !arc;
        ASSERT_EQ(kevra_init_mac_params_VZ111(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.arc_subsystem_valid, arc);
    }
}

TEST_F(KevraVZ111Test, SetUpClearsAStuckSmbiOncePerCard) {
    struct Row {
        kevra_mac_type type;
        bool swsm2Locked;
        const char* swsm;
        // An empty list means the register was not written at all. That differs from {0x0} in the
        // next field, where the driver did write and the value had SMBI clear.
        std::vector<UINT32> swsm2Writes;
        std::vector<UINT32> swsmWrites;
        bool reported;
    };
    // On the two-port types a free SWSM2 lock is taken first and SMBI is then cleared, keeping the
    // other bits: 0x3 becomes 0x2. The write happens even if SMBI was clear, but the message
    // appears only if it was set. A lock already held means the clearing is skipped, and a set
    // SMBI then goes unreported.
    const Row rows[] = {
        {kevra_VZ111, false, "0x00000003", {0x2}, {0x2}, true},
        {kevra_VZ112, false, "0x00000000", {0x2}, {0x0}, false},
        {kevra_VZ111, true, "0x00000001", {}, {}, false},
        {kevra_VZ112, true, "0x00000001", {}, {}, false},
        // The one-port types have no lock to look at.
        {kevra_VZ113, true, "0x00000001", {}, {0x0}, true},
        {kevra_VZ114, false, "0x00000001", {}, {0x0}, true},
        {kevra_VZ115, false, "0x00000000", {}, {0x0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + row.swsm);
        Family(row.type);
        BindJson(json{{"registers", {{"0x5B50", row.swsm}}}, {"vz111", {{"swsm2_locked", row.swsm2Locked}}}});
        hw_.dev_spec._VZ111.smb_counter = 3;
        ASSERT_EQ(kevra_init_mac_params_VZ111(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kSwsm2), row.swsm2Writes);
        EXPECT_EQ(WritesTo(kSwsm), row.swsmWrites);
        EXPECT_EQ(Messages(), row.reported ? std::vector<std::string>{kStartvek} : std::vector<std::string>{});
        // The counter restarts in all the rows, including those where the lock was already held
        // and SMBI was left alone.
        EXPECT_EQ(hw_.dev_spec._VZ111.smb_counter, 0u);
        // Whether this set-up took the lock or found it taken, it remains set afterwards. That is
        // what limits the clearing to one time per card.
        if (row.type == kevra_VZ111 || row.type == kevra_VZ112) {
            EXPECT_NE(kevra_read_reg(&hw_, kSwsm2) & 0x2, 0u);
        }
    }
}

// ---- semaphores ---------------------------------------------------------------------------------------

TEST_F(KevraVZ111Test, AfterThreeStuckSmbiSightingsTheSemaphorePollsOnce) {
    // Firmware holds SMBI through 100 reads from each release on: more than the 65 polls of a 64-word NVM.
    Family(kevra_VZ111);
    // The stuck period is longer than a full round of polling, so each of the first three calls
    // runs to its limit instead of seeing SMBI go free halfway.
    Bind(R"({"vz111": {"smbi_stuck": {"polls": 100, "forever": true}}})");
    for (UINT32 round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        Forget();
        const uint64_t start = NowUs();
        // A held SMBI costs time, a message and a count, but doesn't fail the call.
        EXPECT_EQ(kevra_get_hw_semaphore_VZ111(&hw_), KEVRA_SUCCESS) << "SWESMBI alone decides";
        // The counter stands at 0, 1 and 2 when the first three calls begin, and they poll in
        // full. From the fourth call on it has reached 3 and the limit drops to one poll, so
        // firmware that keeps the bit no longer delays each access.
        const size_t smbiPolls = round <= 3 ? 65 : 1;
        // The SMBI polls, then one read-modify-write of SWESMBI and its read back.
        EXPECT_EQ(ReadsOf(kSwsm), smbiPolls + 2);
        // Polls are 50 microseconds apart, so a full round takes at least 65 * 50 = 3,250
        // microseconds and a shortened one at least 50.
        EXPECT_GE(NowUs() - start, 50 * smbiPolls);
        EXPECT_EQ(WritesTo(kSwsm).size(), 1u);
        EXPECT_EQ(WritesTo(kSwsm)[0] & 0x2, 0x2u);
        EXPECT_EQ(Messages(), std::vector<std::string>{kSmbiStuck});
        EXPECT_EQ(hw_.dev_spec._VZ111.smb_counter, round);
        kevra_put_hw_semaphore_VZ111(&hw_);
        // The release clears both bits, SMBI (0x1) and SWESMBI (0x2), so it also lets go of an
        // SMBI that firmware was holding.
        EXPECT_EQ(WritesTo(kSwsm).back() & 0x3, 0u);
    }
    // The MAC set-up starts the count again.
    ASSERT_EQ(kevra_init_mac_params_VZ111(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.dev_spec._VZ111.smb_counter, 0u);
}

TEST_F(KevraVZ111Test, AFreeSmbiIsNotCountedAndASwesmbiThatNeverSticksFails) {
    Family(kevra_VZ112);
    Bind("{}");
    EXPECT_EQ(kevra_get_hw_semaphore_VZ111(&hw_), KEVRA_SUCCESS);
    // One poll that finds SMBI free, the read of the read-modify-write, and the read back that
    // shows SWESMBI has stuck.
    EXPECT_EQ(ReadsOf(kSwsm), 3u);
    EXPECT_EQ(hw_.dev_spec._VZ111.smb_counter, 0u);
    EXPECT_TRUE(Messages().empty());

    Bind(R"({"semaphores": {"swesmbi": {"never_sticks": true}}})");
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_get_hw_semaphore_VZ111(&hw_), KEVRA_ERR_NVM);
    EXPECT_GE(NowUs() - start, 65u * 50);
    // SWESMBI is requested anew in each of the 65 attempts. After the last one the driver writes
    // 0x0, so a failed call leaves no request behind and the caller has nothing to release.
    std::vector<UINT32> expected(65, 0x2);
    expected.push_back(0x0);
    EXPECT_EQ(WritesTo(kSwsm), expected);
    EXPECT_EQ(Messages(), std::vector<std::string>{kNoNvm});
}

TEST_F(KevraVZ111Test, TheSoftwareFlagIsTriedTenTimesTwoMillisecondsApart) {
    Family(kevra_VZ113);
    Bind("{}");
    EXPECT_EQ(kevra_get_hw_semaphore_VZ113(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(WritesTo(kExtcnfCtrl), std::vector<UINT32>{0x20});
    kevra_put_hw_semaphore_VZ113(&hw_);
    EXPECT_EQ(WritesTo(kExtcnfCtrl), (std::vector<UINT32>{0x20, 0x00}));
    EXPECT_TRUE(Messages().empty());

    // The register starts with an unrelated bit set, 0x100, to show that taking and returning the
    // flag preserve the rest of the register.
    Bind(R"({"registers": {"0x0F00": "0x00000100"}, "semaphores": {"swflag": {"never_sticks": true}}})");
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_get_hw_semaphore_VZ113(&hw_), KEVRA_ERR_PHY);
    // Ten tries with 2,000 microseconds after each make 20,000. The upper bound leaves room for
    // the register accesses but not for an eleventh try.
    EXPECT_GE(NowUs() - start, 20000u);
    EXPECT_LT(NowUs() - start, 21000u);
    // Each try writes 0x100 | 0x20 = 0x120, and the final 0x100 takes the request back after the
    // failure.
    std::vector<UINT32> expected(10, 0x120);
    expected.push_back(0x100);
    EXPECT_EQ(WritesTo(kExtcnfCtrl), expected);
    EXPECT_EQ(Messages(), std::vector<std::string>{kNoPhy});
}

TEST_F(KevraVZ111Test, TheVZ114WrappersLogAroundTheFlag) {
    Family(kevra_VZ114);
    Bind("{}");
    EXPECT_EQ(kevra_get_hw_semaphore_VZ114(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMutexAcquire});
    // Clears the accesses and messages of the acquire, so the release is judged alone.
    Forget();
    kevra_put_hw_semaphore_VZ114(&hw_);
    EXPECT_EQ(WritesTo(kExtcnfCtrl), std::vector<UINT32>{0x00});
    EXPECT_EQ(Messages(), std::vector<std::string>{kMutexRelease});

    Bind(R"({"semaphores": {"swflag": {"never_sticks": true}}})");
    EXPECT_EQ(kevra_get_hw_semaphore_VZ114(&hw_), KEVRA_ERR_PHY);
    // The order matters: a failed acquire reports the refusal and then prints the release message
    // itself, with no release call from the test.
    EXPECT_EQ(Messages(), (std::vector<std::string>{kMutexAcquire, kNoPhy, kMutexRelease}));
}

// ---- NVM set-up and ownership ---------------------------------------------------------------------------

TEST_F(KevraVZ111Test, NvmGeometryFollowsEecdTheOverrideAndTheFlashStrap) {
    struct Row {
        kevra_mac_type type;
        const char* eecd;
        kevra_nvm_override override;
        bool flashStrap;
        kevra_nvm_type nvmType;
        UINT16 words;
        UINT16 page;
        UINT16 addressBits;
    };
    // The size field is EECD bits 11 to 14 and gives 2^(field + 6) words: 0x2000 holds 4, hence
    // 1,024. For 0x7800 the field is 15 and the result is capped at 2^14 = 16,384. Bit 10 picks
    // page 32 with 16 address bits, or 8 and 8, unless an override decides. The flash has a fixed
    // 2,048 words but still takes its page and address bits from EECD.
    const Row rows[] = {
        {kevra_VZ111, "0x00000400", kevra_nvm_override_none, false, kevra_nvm_eeprom_spi, 64, 32, 16},
        {kevra_VZ111, "0x00000000", kevra_nvm_override_none, false, kevra_nvm_eeprom_spi, 64, 8, 8},
        {kevra_VZ112, "0x00000400", kevra_nvm_override_spi_small, false, kevra_nvm_eeprom_spi, 64, 8, 8},
        {kevra_VZ112, "0x00000000", kevra_nvm_override_spi_large, false, kevra_nvm_eeprom_spi, 64, 32, 16},
        {kevra_VZ111, "0x00002000", kevra_nvm_override_none, false, kevra_nvm_eeprom_spi, 1024, 8, 8},
        {kevra_VZ111, "0x00007800", kevra_nvm_override_none, false, kevra_nvm_eeprom_spi, 16384, 8, 8},
        // The strap means the flash only on the types that carry one.
        {kevra_VZ111, "0x00000400", kevra_nvm_override_none, true, kevra_nvm_eeprom_spi, 64, 32, 16},
        {kevra_VZ113, "0x00001000", kevra_nvm_override_none, false, kevra_nvm_eeprom_spi, 256, 8, 8},
        {kevra_VZ113, "0x00001400", kevra_nvm_override_none, true, kevra_nvm_flash_hw, 2048, 32, 16},
        {kevra_VZ114, "0x00000000", kevra_nvm_override_none, true, kevra_nvm_flash_hw, 2048, 8, 8},
        {kevra_VZ115, "0x00000000", kevra_nvm_override_none, true, kevra_nvm_flash_hw, 2048, 8, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + row.eecd + (row.flashStrap ? " strap" : ""));
        Family(row.type);
        BindJson(json{{"registers", {{"0x0010", row.eecd}}},
                      {"vz111", {{"flash_nvm", row.flashStrap}, {"auto_update", true}}}});
        // Has to sit between Family(), which clears the record, and the set-up, which reads the
        // override.
        hw_.nvm.override = row.override;
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.type, row.nvmType);
        EXPECT_EQ(hw_.nvm.word_size, row.words);
        EXPECT_EQ(hw_.nvm.page_size, row.page);
        EXPECT_EQ(hw_.nvm.address_bits, row.addressBits);
        EXPECT_EQ(hw_.nvm.opcode_bits, 8);
        EXPECT_EQ(hw_.nvm.delay_usec, 1);
        const bool flash = row.nvmType == kevra_nvm_flash_hw;
        // Auto-update is switched on in the description of every row, so the cleared bit
        // 0x00100000 is the driver's doing. On SPI parts the set-up must leave EECD unwritten.
        if (flash) {
            ASSERT_EQ(WritesTo(kEecd).size(), 1u);
            EXPECT_EQ(WritesTo(kEecd)[0] & 0x00100000, 0u);
            EXPECT_EQ(kevra_read_reg(&hw_, kEecd) & 0x00100000, 0u) << "auto-update off";
        } else {
            EXPECT_TRUE(WritesTo(kEecd).empty());
        }
        // These two types protect the NVM with the software flag in EXTCNF_CTRL, through the
        // logging wrappers. The other three use SWSM, as the ownership test below shows.
        const bool wrappers = row.type == kevra_VZ114 || row.type == kevra_VZ115;
        EXPECT_EQ(hw_.nvm.ops.acquire, wrappers ? &kevra_get_hw_semaphore_VZ114 : &kevra_acquire_nvm_VZ111);
        EXPECT_EQ(hw_.nvm.ops.release, wrappers ? &kevra_put_hw_semaphore_VZ114 : &kevra_release_nvm_VZ111);
        EXPECT_EQ(hw_.nvm.ops.read, &kevra_read_nvm_eerd);
        EXPECT_EQ(hw_.nvm.ops.write, &kevra_write_nvm_VZ111);
        EXPECT_EQ(hw_.nvm.ops.validate, &kevra_validate_nvm_checksum_VZ111);
        EXPECT_EQ(hw_.nvm.ops.update, &kevra_update_nvm_checksum_VZ111);
        EXPECT_EQ(hw_.nvm.ops.valid_led_default, &kevra_valid_led_default_VZ111);
    }
}

TEST_F(KevraVZ111Test, NvmOwnershipTakesTheSemaphoreAndTheGrantExceptOnVZ113) {
    for (const kevra_mac_type type : {kevra_VZ111, kevra_VZ112, kevra_VZ113}) {
        SCOPED_TRACE(type);
        BindNvm(type, Nvm({}, false));
        EXPECT_EQ(kevra_acquire_nvm_VZ111(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kSwsm), std::vector<UINT32>{0x2});
        // VZ113 stops at the semaphore. The other two go on to request the EEPROM grant with bit
        // 0x40 of EECD, which the release below has to withdraw again.
        EXPECT_EQ(WritesTo(kEecd).empty(), type == kevra_VZ113);
        EXPECT_TRUE(WritesTo(kExtcnfCtrl).empty()) << "the software flag is not the NVM's";
        if (type != kevra_VZ113) {
            EXPECT_EQ(WritesTo(kEecd)[0] & 0x40, 0x40u);
        }
        Forget();
        kevra_release_nvm_VZ111(&hw_);
        EXPECT_EQ(WritesTo(kSwsm), std::vector<UINT32>{0x0});
        EXPECT_EQ(kevra_read_reg(&hw_, kEecd) & 0x40, 0u);
    }
    // A refused grant gives the semaphore back.
    Family(kevra_VZ111);
    Bind(R"({"eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 64, "grant": {"never": true}}})");
    EXPECT_EQ(kevra_acquire_nvm_VZ111(&hw_), KEVRA_ERR_NVM);
    // The semaphore is taken before the grant is requested, so a refusal must undo it. Otherwise
    // SWESMBI would stay set after a failed acquire.
    EXPECT_EQ(WritesTo(kSwsm), (std::vector<UINT32>{0x2, 0x0}));
}

// ---- NVM writes ---------------------------------------------------------------------------------------

TEST_F(KevraVZ111Test, WritesFixWordsInTheCallersBufferAndInTheNvm) {
    struct Row {
        kevra_mac_type type;
        bool flash;
        // Bit 12 gets set, which is why the test writes 0x0000 here: 0x0000 becomes 0x1000 on all
        // five types.
        UINT16 word19;
        // Bits 6 to 9 get cleared, 0xFFFF & ~0x03C0 = 0xFC3F, except on VZ114, where bit 6 alone
        // is cleared and leaves 0xFFBF.
        UINT16 word1B;
        // Bit 5 gets cleared, giving 0xFFDF, but just where the type really uses the flash. VZ111
        // and VZ112 with the strap set keep 0xFFFF.
        UINT16 word4A;
    };
    // Words 0x10-0x4F are written 0xFFFF, word 0x19 as 0x0000.
    const Row rows[] = {
        {kevra_VZ111, false, 0x1000, 0xFC3F, 0xFFFF}, {kevra_VZ111, true, 0x1000, 0xFC3F, 0xFFFF},
        {kevra_VZ112, false, 0x1000, 0xFC3F, 0xFFFF}, {kevra_VZ112, true, 0x1000, 0xFC3F, 0xFFFF},
        {kevra_VZ113, false, 0x1000, 0xFC3F, 0xFFFF}, {kevra_VZ113, true, 0x1000, 0xFC3F, 0xFFDF},
        {kevra_VZ114, false, 0x1000, 0xFFBF, 0xFFFF}, {kevra_VZ114, true, 0x1000, 0xFFBF, 0xFFDF},
        {kevra_VZ115, false, 0x1000, 0xFC3F, 0xFFFF}, {kevra_VZ115, true, 0x1000, 0xFC3F, 0xFFDF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + (row.flash ? " flash" : " spi"));
        BindNvm(row.type, Nvm(std::vector<unsigned>(0x60, 0x1234), row.flash));
        std::vector<UINT16> data(0x40, 0xFFFF);
        // The buffer begins at word 0x10, so a word's index is its offset minus 0x10; word 0x19 is
        // element 9.
        data[0x19 - 0x10] = 0x0000;
        ASSERT_EQ(kevra_write_nvm_VZ111(&hw_, 0x10, 0x40, data.data()), KEVRA_SUCCESS);
        std::vector<UINT16> expected(0x40, 0xFFFF);
        expected[0x19 - 0x10] = row.word19;
        expected[0x1B - 0x10] = row.word1B;
        expected[0x4A - 0x10] = row.word4A;
        // The driver corrects the words in the buffer it is given, so a caller must expect its
        // data to be changed by a write.
        EXPECT_EQ(data, expected);
        std::vector<UINT16> stored(0x42);
        // Reads 0x42 words from 0x0F to 0x50, one more than was written on either side, to catch a
        // write that starts early or runs on too far.
        ASSERT_EQ(kevra_read_nvm_eerd(&hw_, 0x0F, 0x42, stored.data()), KEVRA_SUCCESS);
        EXPECT_EQ(stored.front(), 0x1234) << "word 0x0F untouched";
        EXPECT_EQ(stored.back(), 0x1234) << "word 0x50 untouched";
        EXPECT_EQ(std::vector<UINT16>(stored.begin() + 1, stored.end() - 1), expected);
        // The SPI types write on the pins, the others through EEWR.
        EXPECT_EQ(WritesTo(kEewr).empty(), row.type == kevra_VZ111 || row.type == kevra_VZ112);
    }
}

TEST_F(KevraVZ111Test, EewrWritesWaitForDoneBeforeAndAfterEachWord) {
    BindNvm(kevra_VZ113, Nvm({}, false, json{{"eewr", {{"word_us", 200}}}}));
    UINT16 data[] = {0xAAAA, 0x5555};
    const uint64_t start = NowUs();
    ASSERT_EQ(kevra_write_nvm_VZ111(&hw_, 0x20, 2, data), KEVRA_SUCCESS);
    EXPECT_GE(NowUs() - start, 400u);
    // The data sits in the upper 16 bits, the word offset is shifted left by 2 and bit 0 starts
    // the write: 0x20 << 2 = 0x80, plus 1 is 0x81. Word 0x21 gives 0x85 in the same way.
    EXPECT_EQ(WritesTo(kEewr), (std::vector<UINT32>{0xAAAA0081, 0x55550085}));
    // Each start comes after a read showing done, and is followed by reads until one shows done again.
    const std::vector<Access> eewr = AccessesOf(kEewr);
    // An ASSERT, because front() and back() below are undefined on an empty list.
    ASSERT_GE(eewr.size(), 6u);
    EXPECT_EQ(eewr.front().kind, 'R');
    EXPECT_NE(eewr.front().value & 0x2, 0u);
    // Starts at 1 so that a preceding entry exists; the first access has just been shown to be a
    // read.
    for (size_t i = 1; i < eewr.size(); ++i) {
        if (eewr[i].kind != 'W') continue;
        EXPECT_EQ(eewr[i - 1].kind, 'R');
        EXPECT_NE(eewr[i - 1].value & 0x2, 0u);
        EXPECT_EQ(eewr[i + 1].kind, 'R');
        EXPECT_EQ(eewr[i + 1].value & 0x2, 0u) << "busy right after the start";
    }
    EXPECT_EQ(eewr.back().kind, 'R');
    EXPECT_NE(eewr.back().value & 0x2, 0u);
    EXPECT_EQ(Word(0x20), 0xAAAA);
    EXPECT_EQ(Word(0x21), 0x5555);
}

TEST_F(KevraVZ111Test, AnEewrWriteThatNeverEndsStopsTheLoop) {
    BindNvm(kevra_VZ114, Nvm({}, true, json{{"eewr", {{"never_done_words", {0x21}}}}}));
    UINT16 data[] = {1, 2, 3};
    EXPECT_EQ(kevra_write_nvm_VZ111(&hw_, 0x20, 3, data), KEVRA_ERR_NVM);
    // The write of word 0x21 is started and times out. Word 0x22, which would have been
    // 0x00030089, is never started.
    EXPECT_EQ(WritesTo(kEewr), (std::vector<UINT32>{0x00010081, 0x00020085}));

    Forget();
    // Word 2047 is the last one, so two words from there run past the end. The request is refused
    // as a whole, without writing the one word that would fit.
    EXPECT_EQ(kevra_write_nvm_VZ111(&hw_, 2047, 2, data), KEVRA_ERR_NVM);
    EXPECT_TRUE(WritesTo(kEewr).empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_write_nvm_VZ111: nvm parameter(s) out of bounds\n"});

    // A type outside the family writes nothing.
    hw_.mac.type = kevra_VZ121;
    Forget();
    EXPECT_EQ(kevra_write_nvm_VZ111(&hw_, 0x20, 1, data), KEVRA_ERR_NVM);
    EXPECT_TRUE(WritesTo(kEewr).empty());
}

// ---- checksum and flash commit --------------------------------------------------------------------------

TEST_F(KevraVZ111Test, ValidationSetsTheChecksumFixBitOnFlashNvmOnly) {
    struct Row {
        kevra_mac_type type;
        bool flash;
        unsigned word10;
        unsigned word23;
        UINT16 word23After;
        size_t updates;
    };
    // The fix applies to a flash NVM when bit 4 of word 0x10 and bit 15 of word 0x23 are both
    // clear. The rows after the first two break one condition at a time: bit 4 set, the fix bit
    // already there, an SPI part, and a type that ignores the strap.
    const Row rows[] = {
        {kevra_VZ114, true, 0x0000, 0x0001, 0x8001, 1},  {kevra_VZ113, true, 0x0000, 0x0001, 0x8001, 1},
        {kevra_VZ114, true, 0x0010, 0x0001, 0x0001, 0},  {kevra_VZ114, true, 0x0000, 0x8001, 0x8001, 0},
        {kevra_VZ114, false, 0x0000, 0x0001, 0x0001, 0}, {kevra_VZ111, true, 0x0000, 0x0001, 0x0001, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + (row.flash ? " flash " : " spi ") + std::to_string(row.word10) + " " +
                     std::to_string(row.word23));
        const std::vector<unsigned> words = ChecksummedWords({{0x10, row.word10}, {0x23, row.word23}});
        BindNvm(row.type, Nvm(words, row.flash, json{{"flash_opcode", "0xDB"}}));
        EXPECT_EQ(kevra_validate_nvm_checksum_VZ111(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Word(0x23), row.word23After);
        const UINT16 checksum = Word(0x3F);
        // Setting bit 15 adds 0x8000 to the sum, so the checksum must fall by as much. With word
        // 0x23 at 1 it goes from 0xBAB9 to 0x3AB9. Without the fix the stored checksum stays as it
        // was.
        EXPECT_EQ(checksum, row.updates != 0 ? static_cast<UINT16>(words[0x3F] - 0x8000) : words[0x3F]);
        EXPECT_EQ(Records("gbe_flash_update"), row.updates);
        EXPECT_EQ(WritesTo(kHostIfControl),
                  row.updates != 0 ? (std::vector<UINT32>{0x40, 0x80}) : std::vector<UINT32>{});
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(KevraVZ111Test, AFlashNvmWithTheFixBitSetIsOnlyValidated) {
    std::vector<unsigned> words = ChecksummedWords({{0x23, 0x8000}});
    // Puts the sum off by one. Had the fix path run, it would have written a new checksum and
    // hidden the damage; the error together with the absence of a commit shows that the contents
    // were only checked.
    words[0x3F] ^= 1;
    BindNvm(kevra_VZ114, Nvm(words, true));
    EXPECT_EQ(kevra_validate_nvm_checksum_VZ111(&hw_), KEVRA_ERR_NVM);
    EXPECT_EQ(Records("gbe_flash_update"), 0u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_validate_nvm_checksum_generic: NVM Checksum Invalid\n"});
}

TEST_F(KevraVZ111Test, TheUpdateCommitsTheFlashAndWaitsForIt) {
    struct Row {
        const char* name;
        bool flash;
        json vz111;
        INT32 status;
        std::vector<UINT32> hostIf;
        size_t updates;
        uint64_t minUs;
        uint64_t maxUs;
    };
    // The time windows show what was waited for. A normal commit takes 100,000 microseconds here,
    // and an earlier one still running adds its own time: 30,000 + 10,000 = 40,000. A wait that
    // doesn't end is given up after 2,000,000. If that is the earlier commit, neither a request
    // nor a host interface write may follow.
    const Row rows[] = {
        {"spi", false, json::object(), KEVRA_SUCCESS, {}, 0, 0, 100000},
        {"flash", true, json{{"flash_opcode", 0x12}}, KEVRA_SUCCESS, {}, 1, 100000, 110000},
        {"host interface", true, json{{"flash_opcode", "0xDB"}}, KEVRA_SUCCESS, {0x40, 0x80}, 1, 100000, 110000},
        {"previous",
         true,
         json{{"flash_update", {{"previous_us", 30000}, {"after_us", 10000}}}},
         KEVRA_SUCCESS,
         {},
         1,
         40000,
         50000},
        {"never ends", true, json{{"flash_update", {{"never", true}}}}, KEVRA_ERR_NVM, {}, 1, 2000000, 2010000},
        {"previous never ends",
         true,
         json{{"flash_update", {{"previous_never", true}}}, {"flash_opcode", "0xDB"}},
         KEVRA_ERR_NVM,
         {},
         0,
         2000000,
         2010000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindNvm(kevra_VZ114, Nvm(ChecksummedWords({}), row.flash, row.vz111));
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_update_nvm_checksum_VZ111(&hw_), row.status);
        const uint64_t took = NowUs() - start;
        EXPECT_GE(took, row.minUs);
        EXPECT_LT(took, row.maxUs);
        EXPECT_EQ(WritesTo(kHostIfControl), row.hostIf);
        EXPECT_EQ(Records("gbe_flash_update"), row.updates);
        size_t requests = 0;
        // Other writes to EECD can occur, so the loop counts just those that carry the commit
        // request bit. The total must match the commits the machine recorded.
        for (const UINT32 value : WritesTo(kEecd)) requests += (value & 0x00080000) != 0 ? 1 : 0;
        EXPECT_EQ(requests, row.updates);
        if (row.status != KEVRA_SUCCESS) {
            EXPECT_GE(ReadsOf(kEecd), 2000u);
        }
        // The other 63 words are zero, so the checksum is 0xBABA. It is in place even in the rows
        // that fail, as the word is written before the commit begins.
        EXPECT_EQ(Word(0x3F), 0xBABA);
    }
}

TEST_F(KevraVZ111Test, AFailingChecksumWriteEndsTheUpdateBeforeTheCommit) {
    BindNvm(kevra_VZ114, Nvm(ChecksummedWords({}), true, json{{"eewr", {{"never", true}}}}));
    // The checksum write comes first and its error ends the update, so a flash with an unfinished
    // checksum is not committed.
    EXPECT_EQ(kevra_update_nvm_checksum_VZ111(&hw_), KEVRA_ERR_NVM);
    EXPECT_EQ(Records("gbe_flash_update"), 0u);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "kevra_update_nvm_checksum_generic: NVM Write Error while updating checksum.\n"});
}

// ---- LED default, configuration done, LAA, MAC address, manageability ------------------------------------

TEST_F(KevraVZ111Test, TheLedDefaultIsFixedByType) {
    struct Row {
        kevra_mac_type type;
        unsigned word;
        bool failing;
        UINT16 data;
    };
    // A word that cannot be read counts as 0xFFFF and the call still succeeds. VZ111 and VZ112
    // replace 0x0000 and 0xFFFF by 0x8911, so a failed read gives 0x8911 there. The other types
    // replace 0xF746 by 0x1811 and pass the rest on, so a failed read gives 0xFFFF.
    const Row rows[] = {
        {kevra_VZ113, 0xF746, false, 0x1811}, {kevra_VZ114, 0xF746, false, 0x1811},
        {kevra_VZ115, 0xF746, false, 0x1811}, {kevra_VZ113, 0xFFFF, false, 0xFFFF},
        {kevra_VZ113, 0x0000, false, 0x0000}, {kevra_VZ113, 0x1234, true, 0xFFFF},
        {kevra_VZ111, 0x0000, false, 0x8911}, {kevra_VZ111, 0xFFFF, false, 0x8911},
        {kevra_VZ112, 0x1234, true, 0x8911},  {kevra_VZ111, 0xF746, false, 0xF746},
        {kevra_VZ112, 0x1234, false, 0x1234},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + std::to_string(row.word) + (row.failing ? " failing" : ""));
        // The LED word is word 4, the fifth in this list; the same number is used for the failing
        // read below.
        json options = Nvm({0, 0, 0, 0, row.word}, false);
        if (row.failing) options["eeprom"]["eerd"] = json{{"failing_words", {4}}};
        BindNvm(row.type, options);
        // Matches none of the expected results, so a function that returned success without
        // storing anything would be caught.
        UINT16 data = 0x5555;
        EXPECT_EQ(kevra_valid_led_default_VZ111(&hw_, &data), KEVRA_SUCCESS);
        EXPECT_EQ(data, row.data);
    }
}

TEST_F(KevraVZ111Test, ConfigurationDoneWaitsForBit18) {
    Family(kevra_VZ111);
    Bind(R"({"vz111": {"config_done": {"after_us": 3000}}})");
    uint64_t start = NowUs();
    EXPECT_EQ(kevra_get_cfg_done_VZ111(&hw_), KEVRA_SUCCESS);
    // Polling goes in steps of about a millisecond, so the end may be noticed a little after the
    // 3,000 microseconds. The upper bound allows for one extra step.
    EXPECT_GE(NowUs() - start, 3000u);
    EXPECT_LT(NowUs() - start, 4500u);
    EXPECT_TRUE(Messages().empty());

    Bind(R"({"vz111": {"config_done": {"never": true}}})");
    start = NowUs();
    EXPECT_EQ(kevra_get_cfg_done_VZ111(&hw_), KEVRA_ERR_RESET);
    EXPECT_GE(NowUs() - start, 100000u);
    EXPECT_LT(NowUs() - start, 101000u);
    // The limit is 100 polls, one millisecond apart, which makes the 100,000 microseconds checked
    // above.
    EXPECT_EQ(ReadsOf(kMngEepromCtrl), 100u);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"kevra_get_cfg_done_VZ111: MNG configuration cycle has not completed.\n"});
}

TEST_F(KevraVZ111Test, TheLaaStateIsVZ111sAndKeepsTheAddressInTheLastSlot) {
    const UINT8 addr[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (const kevra_mac_type type : {kevra_VZ111, kevra_VZ112, kevra_VZ113, kevra_VZ114, kevra_VZ115}) {
        SCOPED_TRACE(type);
        Family(type);
        Bind("{}");
        // Needed for the slot number: the set-up stores 15 receive-address entries, and the
        // address goes into the last of them, slot 14, at 0x5400 + 14 * 8 = 0x5470.
        ASSERT_EQ(kevra_init_mac_params_VZ111(&hw_), KEVRA_SUCCESS);
        std::copy(std::begin(addr), std::end(addr), hw_.mac.addr);
        Forget();
        kevra_set_laa_state_VZ111(&hw_, TRUE);
        const bool laa = type == kevra_VZ111;
        EXPECT_EQ(kevra_get_laa_state_VZ111(&hw_), laa ? TRUE : FALSE);
        // Slot 14: 0x5470 and 0x5474, the high word with the address-valid bit.
        EXPECT_EQ(WritesTo(0x5470), laa ? std::vector<UINT32>{0x33221102} : std::vector<UINT32>{});
        EXPECT_EQ(WritesTo(0x5474), laa ? std::vector<UINT32>{0x80005544} : std::vector<UINT32>{});
        Forget();
        kevra_set_laa_state_VZ111(&hw_, FALSE);
        EXPECT_FALSE(kevra_get_laa_state_VZ111(&hw_));
        // Turning the state off touches no register, so the address written before stays in its
        // slot.
        EXPECT_TRUE(accesses_.empty());
    }
}

TEST_F(KevraVZ111Test, OnlyVZ111LooksForTheAlternateAddressFirst) {
    // Word 3 (compatibility) cannot be read; the address itself is in receive-address slot 0.
    for (const kevra_mac_type type : {kevra_VZ111, kevra_VZ112}) {
        SCOPED_TRACE(type);
        json options = Nvm({}, false);
        options["eeprom"]["eerd"] = json{{"failing_words", {3}}};
        options["registers"]["0x5400"] = "0x33221100";
        options["registers"]["0x5404"] = "0x80005544";
        BindNvm(type, options);
        const INT32 status = kevra_read_mac_addr_VZ111(&hw_);
        EXPECT_EQ(status, type == kevra_VZ111 ? KEVRA_ERR_NVM : KEVRA_SUCCESS);
        // Byte 5 comes from bits 8 to 15 of 0x5404, here 0x55. VZ111 returns with the error before
        // reading the slot, so the zero from Family()'s cleared record is still there.
        EXPECT_EQ(hw_.mac.perm_addr[5], type == kevra_VZ111 ? 0x00 : 0x55);
    }
}

TEST_F(KevraVZ111Test, VZ114ManageabilityIsWord0FBits13And14AndAnUnreadWordCountsAsOn) {
    struct Row {
        unsigned word;
        bool failing;
        BOOLEAN on;
    };
    // Either of the two bits is enough. 0x9FFF has all bits set except these two and must count as
    // off. The last row holds an off value that can't be read, so its TRUE comes from the failure
    // alone.
    const Row rows[] = {{0x0000, false, FALSE}, {0x2000, false, TRUE},  {0x4000, false, TRUE},
                        {0x6000, false, TRUE},  {0x9FFF, false, FALSE}, {0x0000, true, TRUE}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.word) + (row.failing ? " failing" : ""));
        std::vector<unsigned> words(0x10, 0);
        words[0x0F] = row.word;
        json options = Nvm(words, false);
        if (row.failing) options["eeprom"]["eerd"] = json{{"failing_words", {0x0F}}};
        BindNvm(kevra_VZ114, options);
        EXPECT_EQ(kevra_check_mng_mode_VZ114(&hw_), row.on);
        EXPECT_EQ(EerdWords(), std::vector<unsigned>{0x0F});
    }
}

// The PHY's power-down asks the manageability check first; a word 0x0F that cannot be read keeps the PHY up.
struct PhyRecorder {
    // The PHY slots are plain function pointers without room for an object, so the recorder's
    // functions and its list are static. The list therefore outlives a row and must be cleared
    // before each use.
    static inline std::vector<std::pair<UINT32, UINT16>> writes;
    static INT32 Read(kevra_hw*, UINT32, UINT16* data) {
        *data = 0x1140;
        return KEVRA_SUCCESS;
    }
    static INT32 Write(kevra_hw*, UINT32 offset, UINT16 data) {
        writes.emplace_back(offset, data);
        return KEVRA_SUCCESS;
    }
};

TEST_F(KevraVZ111Test, AVZ114WhoseManageabilityWordFailsKeepsThePhyPowered) {
    struct Row {
        unsigned word;
        bool failing;
        bool poweredDown;
    };
    const Row rows[] = {{0x0000, false, true}, {0x2000, false, false}, {0x0000, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.word) + (row.failing ? " failing" : ""));
        std::vector<unsigned> words(0x10, 0);
        words[0x0F] = row.word;
        json options = Nvm(words, false);
        if (row.failing) options["eeprom"]["eerd"] = json{{"failing_words", {0x0F}}};
        BindNvm(kevra_VZ114, options);
        // Installs the VZ114 manageability check that the power-down consults; BindNvm() alone
        // does not run the MAC set-up.
        ASSERT_EQ(kevra_init_mac_params_VZ111(&hw_), KEVRA_SUCCESS);
        // The PHY's init-params are not run in this test, so the slots the power-down needs are
        // filled by hand.
        hw_.phy.ops.check_reset_block = kevra_check_reset_block_generic;
        hw_.phy.ops.read_reg = PhyRecorder::Read;
        hw_.phy.ops.write_reg = PhyRecorder::Write;
        PhyRecorder::writes.clear();
        kevra_power_down_phy_copper_VZ111(&hw_);
        // PHY control (register 0) with bit 11, power down.
        using Writes = std::vector<std::pair<UINT32, UINT16>>;
        // The recorder answers reads with 0x1140, and bit 11 (0x0800) added to that gives 0x1940.
        // An empty list shows that the PHY was left as it was.
        EXPECT_EQ(PhyRecorder::writes, (row.poweredDown ? Writes{{0x00, 0x1940}} : Writes{}));
    }
}

}  // namespace
