// The VZ111 family's reset, initialisation, link set-up, SerDes state machine, PHY set-up and small routines against
// the simulated controller: RXCW, STATUS and TXCW, the PHYs behind MDIC, the semaphores, the counters.
#include "tovi/adapters/module0/kevra_VZ111.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Byte offsets into the controller's register space. Reg, WritesTo, ReadsOf and scripts_ take them
// as numbers, while the descriptions given to BindWith name the same registers as hexadecimal
// strings, so "0x0F10" there and kPhyPm here must stay in step.
constexpr UINT32 kCtrl = 0x00000;
constexpr UINT32 kStatus = 0x00008;
constexpr UINT32 kEecd = 0x00010;
constexpr UINT32 kCtrlExt = 0x00018;
constexpr UINT32 kMdic = 0x00020;
constexpr UINT32 kSerdesCtl = 0x00024;
constexpr UINT32 kTxcw = 0x00178;
constexpr UINT32 kRxcw = 0x00180;
constexpr UINT32 kTctl = 0x00400;
constexpr UINT32 kLedctl = 0x00E00;
constexpr UINT32 kExtcnfCtrl = 0x00F00;
constexpr UINT32 kPhyPm = 0x00F10;
constexpr UINT32 kEcc = 0x01100;
constexpr UINT32 kTxdctl0 = 0x03828;
constexpr UINT32 kTxdctl1 = 0x03928;
constexpr UINT32 kTarc0 = 0x03840;
constexpr UINT32 kTarc1 = 0x03940;
constexpr UINT32 kRfctl = 0x05008;
constexpr UINT32 kSwsm = 0x05B50;
constexpr UINT32 kGcr = 0x05B00;
constexpr UINT32 kGcr2 = 0x05B64;

// RXCW bits from which the SerDes rows build their scripted reads. They are combined freely, so
// kSync | kConfig | kInvalid is one read with all three set.
constexpr UINT32 kSync = 0x40000000;
constexpr UINT32 kConfig = 0x20000000;
constexpr UINT32 kInvalid = 0x08000000;

// Each test, or each row of one, goes through the same order: Family wipes and refills hw_, the
// test overrides single fields or operations, BindWith or BindJson sets up the simulated
// controller, then the routine runs and the recorded accesses are compared. Calling Family later
// would wipe the overrides.
class KevraVZ111LinkTest : public kevra_test::GbeAdapterTest {
protected:
    KevraVZ111LinkTest() {
        Family(kevra_VZ111, kevra_media_type_copper);
        Bind("{}");
    }

    // The record as the family's set-up leaves it, before the routines under test.
    void Family(kevra_mac_type type, kevra_media_type media) {
        // Wiping the whole record keeps a row from inheriting state of the row before it, such as
        // a replaced operation or the locally administered address flag. It also clears back and
        // io_base, which is why they are set again right after.
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.io_base = kIoBase;
        hw_.mac.type = type;
        // Only the generic operation tables are installed here. A test that needs a routine of the
        // family behind an operation has to assign it after this call.
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_phy_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        hw_.phy.media_type = media;
        // Fifteen address slots make slot 14 the last one, which the tests of the locally
        // administered address rely on. The 128 multicast registers are likewise the bound of the
        // loop in the initialisation test.
        hw_.mac.rar_entry_count = 15;
        hw_.mac.mta_reg_count = 128;
        hw_.nvm.word_size = 64;
        hw_.bus.type = kevra_bus_type_pci_express;
    }

    // Plain registers, and one PHY at address 1 when given.
    void BindWith(const json& registers, const json& phy = nullptr, const json& extra = json::object()) {
        // Works on a copy of extra. The registers argument replaces a "registers" key in it, and a
        // given PHY replaces its "phy" key.
        json options = extra;
        options["registers"] = registers;
        // The default argument nullptr becomes a JSON null, which leaves the description without a
        // "phy" entry made here. An empty object is not null and would still create a PHY.
        if (!phy.is_null()) {
            // The address is stamped on a copy, over one the caller may have put there. Tests that
            // call the MDIC routines without the PHY set-up must set hw_.phy.addr to 1 to reach
            // it.
            json one = phy;
            one["address"] = 1;
            options["phy"] = {{"phys", json::array({one})}};
        }
        BindJson(options);
    }

    // Asks the simulated device itself, not the driver's access path, so a test sees the final
    // content of a register however many writes led to it.
    UINT32 Reg(UINT32 offset) { return static_cast<UINT32>(gbe_->Read(offset, 4)); }

    // Lines of one routine's messages.
    std::vector<std::string> MessagesOf(const std::string& routine) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        // The ": " belongs to the prefix to keep a routine from matching another whose name merely
        // begins with its own.
        std::vector<std::string> out;
        for (const std::string& line : Messages()) {
            if (line.rfind(routine + ": ", 0) == 0) out.push_back(line);
        }
        return out;
    }
    // The whole trace line must match, the newline included. This is how the tests learn which
    // nested routine ran when it leaves no distinctive register access.
    bool Entered(const std::string& routine) {
        const std::string line = "Entering " + routine + "\n";
        const auto lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&line](const auto& entry) { return entry.first == kTrace && entry.second == line; });
    }
    // The register read offsets in order.
    std::vector<UINT32> ReadOffsets() const {
        // Repeats are kept and nothing is sorted, because the counter test compares the sequence
        // itself.
        std::vector<UINT32> out;
        for (const Access& access : accesses_) {
            if (access.kind == 'R') out.push_back(access.offset);
        }
        return out;
    }

    // Power-down writes of PHY register 0 seen by the write double.
    static inline int phyWrites_ = 0;
};

// ---- the SerDes state machine -----------------------------------------------------------------------------

TEST_F(KevraVZ111LinkTest, SerdesStateMachineFollowsEveryRow) {
    // The word kept in hw_.mac.txcw and the content of the TXCW register differ on purpose, so the
    // value written tells its source. 0x800001A0 comes from the record, 0x000001A0 is the record's
    // word without its top bit, and 0x80000120 is the register's own content with that bit added.
    constexpr UINT32 kAutonegWord = 0x800001A0;
    constexpr UINT32 kTxcwRegister = 0x00000120;
    // Bit 0x40 is set at the start. Going back to auto-negotiation clears it, giving 0x08, and
    // forcing the link keeps it and adds 0x1, giving 0x49.
    constexpr UINT32 kCtrlStart = 0x00000048;
    const std::string kPrefix = "kevra_check_for_serdes_link_VZ111: ";
    // A value that is none of the states the other rows use. Its row expects the same writes and
    // message as the row for the down state.
    const auto other = static_cast<kevra_serdes_link_state>(7);
    struct Row {
        const char* name;
        kevra_serdes_link_state start;
        std::vector<UINT32> rxcw;  // in turn, the last repeating
        UINT32 status;
        bool fcFails;
        kevra_serdes_link_state state;
        BOOLEAN hasLink;  // the start is the opposite, but where the row keeps it (then TRUE)
        bool keepsLink;
        std::vector<UINT32> txcwWrites;
        std::vector<UINT32> ctrlWrites;
        const char* message;  // nullptr: none
        INT32 result;
        size_t rxcwReads;
    };
    // Every check takes two RXCW reads before it decides. If the second shows synchronisation with
    // invalid symbols, up to five more follow. In the last row these pass although two carry
    // kInvalid, since kSync and kConfig are set with it; 2 + 5 gives 7 reads and negotiation
    // restarts. In the row before, the fourth read has kInvalid alone, so the loop ends there with
    // the link down.
    const Row rows[] = {
        {"an_up stays",
         kevra_serdes_link_autoneg_complete,
         {kSync},
         0x2,
         false,
         kevra_serdes_link_autoneg_complete,
         TRUE,
         false,
         {},
         {},
         nullptr,
         0,
         2},
        {"an_up loses link",
         kevra_serdes_link_autoneg_complete,
         {kSync},
         0x0,
         false,
         kevra_serdes_link_autoneg_progress,
         FALSE,
         false,
         {},
         {},
         "AN_UP     -> AN_PROG\n",
         0,
         2},
        {"forced_up sees /C/",
         kevra_serdes_link_forced_up,
         {kSync | kConfig},
         0x2,
         false,
         kevra_serdes_link_autoneg_progress,
         FALSE,
         false,
         {kAutonegWord},
         {0x00000008},
         "FORCED_UP -> AN_PROG\n",
         0,
         2},
        {"forced_up stays",
         kevra_serdes_link_forced_up,
         {kSync},
         0x0,
         false,
         kevra_serdes_link_forced_up,
         TRUE,
         false,
         {},
         {},
         nullptr,
         0,
         2},
        {"an_prog completes",
         kevra_serdes_link_autoneg_progress,
         {kSync | kConfig},
         0x2,
         false,
         kevra_serdes_link_autoneg_complete,
         TRUE,
         false,
         {},
         {},
         "AN_PROG   -> AN_UP\n",
         0,
         2},
        {"an_prog goes down",
         kevra_serdes_link_autoneg_progress,
         {kSync | kConfig},
         0x0,
         false,
         kevra_serdes_link_down,
         TRUE,
         true,
         {},
         {},
         "AN_PROG   -> DOWN\n",
         0,
         2},
        {"an_prog forced up",
         kevra_serdes_link_autoneg_progress,
         {kSync},
         0x0,
         false,
         kevra_serdes_link_forced_up,
         TRUE,
         false,
         {0x000001A0},
         {0x00000049},
         "AN_PROG   -> FORCED_UP\n",
         0,
         2},
        {"an_prog flow control fails",
         kevra_serdes_link_autoneg_progress,
         {kSync},
         0x0,
         true,
         kevra_serdes_link_autoneg_progress,
         TRUE,
         true,
         {0x000001A0},
         {0x00000049},
         "Error config flow control\n",
         KEVRA_ERR_CONFIG,
         2},
        {"down",
         kevra_serdes_link_down,
         {kSync},
         0x2,
         false,
         kevra_serdes_link_autoneg_progress,
         FALSE,
         false,
         {kAutonegWord},
         {0x00000008},
         "DOWN      -> AN_PROG\n",
         0,
         2},
        {"unknown state",
         other,
         {kSync | kConfig},
         0x2,
         false,
         kevra_serdes_link_autoneg_progress,
         FALSE,
         false,
         {kAutonegWord},
         {0x00000008},
         "DOWN      -> AN_PROG\n",
         0,
         2},
        // The second read decides.
        {"not synchronised",
         kevra_serdes_link_autoneg_complete,
         {kSync, 0},
         0x2,
         false,
         kevra_serdes_link_down,
         FALSE,
         false,
         {},
         {},
         "ANYSTATE  -> DOWN\n",
         0,
         2},
        {"invalid symbols, then lost",
         kevra_serdes_link_forced_up,
         {kSync | kInvalid, kSync | kInvalid, kSync, kInvalid},
         0x2,
         false,
         kevra_serdes_link_down,
         FALSE,
         false,
         {},
         {},
         "ANYSTATE  -> DOWN\n",
         0,
         4},
        {"invalid symbols five reads",
         kevra_serdes_link_autoneg_complete,
         {kSync | kInvalid, kSync | kInvalid, kSync | kConfig | kInvalid, kSync, kSync | kConfig | kInvalid, kSync,
          kSync},
         0x2,
         false,
         kevra_serdes_link_autoneg_progress,
         FALSE,
         false,
         {kTxcwRegister | 0x80000000},
         {},
         "ANYSTATE  -> AN_PROG\n",
         0,
         7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Family(kevra_VZ111, kevra_media_type_internal_serdes);
        // The state machine copies this word to TXCW when it restarts negotiation from the forced
        // or down state, and drops its top bit when it forces the link.
        hw_.mac.txcw = kAutonegWord;
        hw_.mac.serdes_link_state = row.start;
        // Starting from the opposite value proves that the routine itself wrote the flag. The rows
        // with keepsLink start from TRUE and expect TRUE, which proves that it left the flag
        // alone.
        hw_.mac.serdes_has_link = row.keepsLink ? TRUE : (row.hasLink ? FALSE : TRUE);
        // A forced flow-control mode that is not one: its configuration fails.
        hw_.mac.autoneg_failed = row.fcFails ? TRUE : FALSE;
        // In the failing row TXCW and CTRL have already been written when flow control is
        // configured. The row therefore expects both writes together with the error, while the
        // state stays at auto-negotiation in progress and is not moved to forced up.
        hw_.fc.current_mode = row.fcFails ? static_cast<kevra_fc_mode>(7) : kevra_fc_full;
        BindWith({{"0x0000", kCtrlStart}, {"0x0178", kTxcwRegister}});
        // Lives outside the lambda because the script is called once per RXCW read and has to
        // remember its place.
        size_t next = 0;
        // The index stops at the last element. With {kSync, 0} the first read returns kSync, the
        // second 0, and a third would return 0 again.
        scripts_[kRxcw] = [&row, &next] { return row.rxcw[std::min(next++, row.rxcw.size() - 1)]; };
        scripts_[kStatus] = [&row] { return row.status; };

        EXPECT_EQ(kevra_check_for_serdes_link_VZ111(&hw_), row.result);
        EXPECT_EQ(hw_.mac.serdes_link_state, row.state);
        EXPECT_EQ(hw_.mac.serdes_has_link, row.hasLink);
        EXPECT_EQ(WritesTo(kTxcw), row.txcwWrites);
        EXPECT_EQ(WritesTo(kCtrl), row.ctrlWrites);
        // The count pins the length of the retry loop: a row that decides at once needs 2 reads,
        // the one that uses up the loop needs 7.
        EXPECT_EQ(ReadsOf(kRxcw), row.rxcwReads);
        const auto lines = MessagesOf("kevra_check_for_serdes_link_VZ111");
        if (row.message == nullptr) {
            // A state that does not change must log nothing, so a stable link does not fill the
            // log at every check.
            EXPECT_TRUE(lines.empty());
        } else {
            // Comparing the whole vector also rules out a second transition within one call.
            EXPECT_EQ(lines, std::vector<std::string>{kPrefix + row.message});
        }
        // The scripts hold references to row and next, which end with this pass of the loop. Left
        // in place, they would dangle at the next register read.
        scripts_.clear();
    }
}

// ---- reset ------------------------------------------------------------------------------------------------

TEST_F(KevraVZ111LinkTest, ResetTakesTheFlagByTypeAndFinishesTheNvm) {
    // The three write lists are complete and in order, so an empty list means that the register
    // must not be written at all.
    struct Row {
        kevra_mac_type type;
        bool flashNvm;
        UINT32 eecd;  // bit 9: auto-read done
        INT32 result;
        std::vector<UINT32> flagWrites;
        std::vector<UINT32> ctrlExtWrites;
        std::vector<UINT32> eecdWrites;
    };
    // 0x2C0 is the done bit 0x200 plus 0xC0. VZ111 and VZ112 write it back without 0xC0, leaving
    // 0x200. From VZ113 on the flag 0x20 is taken in EXTCNF_CTRL instead, and VZ114 and VZ115
    // write it back to 0. The last row lacks 0x200, so the wait for the NVM fails, yet the
    // CTRL_EXT write for flash has been made by then.
    const Row rows[] = {
        {kevra_VZ111, false, 0x2C0, KEVRA_SUCCESS, {}, {}, {0x200}},
        {kevra_VZ112, false, 0x2C0, KEVRA_SUCCESS, {}, {}, {0x200}},
        // VZ113 takes the flag and keeps it (the device reset clears it, no write does).
        {kevra_VZ113, false, 0x2C0, KEVRA_SUCCESS, {0x20}, {}, {}},
        {kevra_VZ114, true, 0x2C0, KEVRA_SUCCESS, {0x20, 0x00}, {0x2000}, {}},
        {kevra_VZ115, false, 0x2C0, KEVRA_SUCCESS, {0x20, 0x00}, {}, {}},
        {kevra_VZ113, true, 0x0C0, KEVRA_ERR_RESET, {0x20}, {0x2000}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << (row.flashNvm ? " flash" : "") << " " << row.eecd);
        Family(row.type, kevra_media_type_internal_serdes);
        hw_.nvm.type = row.flashNvm ? kevra_nvm_flash_hw : kevra_nvm_eeprom_spi;
        // Set to a state other than down, so that a completed reset visibly changes it and a
        // failed one visibly does not.
        hw_.mac.serdes_link_state = kevra_serdes_link_autoneg_complete;
        // TCTL starts at 0x0A so that the write of 0x08 expected below shows bit 0x2 being cleared
        // and the other bit kept.
        BindWith({{"0x0010", row.eecd}, {"0x0400", "0x0000000A"}});

        EXPECT_EQ(kevra_reset_hw_VZ111(&hw_), row.result);
        EXPECT_EQ(WritesTo(kExtcnfCtrl), row.flagWrites);
        EXPECT_EQ(WritesTo(kCtrlExt), row.ctrlExtWrites);
        EXPECT_EQ(WritesTo(kEecd), row.eecdWrites);
        EXPECT_EQ(WritesTo(kTctl), std::vector<UINT32>{0x00000008});
        EXPECT_EQ(WritesTo(0x00100), std::vector<UINT32>{0});
        // The flag is held across the MAC reset.
        const auto reset = std::find_if(accesses_.begin(), accesses_.end(), [](const Access& a) {
            return a.kind == 'W' && a.offset == kCtrl && (a.value & 0x04000000) != 0;
        });
        // Without a reset write the comparisons below would have no reference point, so the test
        // stops here.
        ASSERT_NE(reset, accesses_.end());
        for (auto it = accesses_.begin(); it != accesses_.end(); ++it) {
            if (it->kind != 'W' || it->offset != kExtcnfCtrl) continue;
            // Checks both directions at once: a write of 0x20 must come before the reset, and
            // another value, here the release with 0x00, must come after it.
            EXPECT_EQ(it < reset, it->value == 0x20);
        }
        // When the NVM does not finish, the routine returns before its last steps. The register at
        // 0x000C0 is then not read, and the SerDes state keeps the value set above.
        const bool done = row.result == KEVRA_SUCCESS;
        EXPECT_EQ(hw_.mac.serdes_link_state, done ? kevra_serdes_link_down : kevra_serdes_link_autoneg_complete);
        EXPECT_EQ(ReadsOf(0x000C0), done ? 1u : 0u);
    }
}

// The test never sets the address flag itself. Family clears it, so finding it TRUE afterwards
// shows that the reset turned it on.
TEST_F(KevraVZ111LinkTest, ResetOfVZ111WritesTheLocallyAdministeredAddress) {
    Family(kevra_VZ111, kevra_media_type_copper);
    const UINT8 addr[6] = {0x00, 0x1B, 0x21, 0x11, 0x22, 0x33};
    std::copy(std::begin(addr), std::end(addr), hw_.mac.addr);
    // 0x200 is the auto-read done bit; without it the reset would end with an error before the
    // address is written.
    BindWith({{"0x0010", "0x200"}});
    EXPECT_EQ(kevra_reset_hw_VZ111(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(kevra_get_laa_state_VZ111(&hw_));
    // The address goes into slot 14, the last of 15. The low register holds the first four bytes
    // with the first in the lowest position: 00 1B 21 11 becomes 0x11211B00.
    EXPECT_EQ(WritesTo(KevraRarLow(14)), std::vector<UINT32>{0x11211B00});
    // The high register holds the last two bytes, 22 33 as 0x3322, plus the top bit 0x80000000
    // that marks the slot as valid. Only the final write is compared, so earlier ones to the same
    // register are allowed.
    EXPECT_EQ(WritesTo(KevraRarHigh(14)).back(), 0x80003322u);
}

// ---- initialisation ---------------------------------------------------------------------------------------

TEST_F(KevraVZ111LinkTest, InitialisationSetsTheFixedBitsOfEachType) {
    // The tctl and tarc1Start fields are starting values that vary because one TARC1 bit depends
    // on TCTL. The other registers start alike for all rows.
    struct Row {
        kevra_mac_type type;
        bool disabled;
        UINT32 tctl;
        UINT32 tarc1Start;
        // Final values.
        UINT32 txdctl0, txdctl1, tarc0, tarc1, ctrl, ctrlExt, ecc, rfctl, gcr, gcr2;
    };
    // TARC1 as an example: VZ111 starts at 0x60000000, loses those two bits, gains 0x07400000 and,
    // as TCTL bit 28 is clear, also 0x10000000, which gives 0x17400000. VZ112 has TCTL bit 28 set,
    // so 0x10000000 is removed from 0x70000000 and the result is 0x07400000. The disabled rows
    // keep the starting TARC values, but TXDCTL0 still becomes 0x01410005 and VZ114 still gets
    // 0x08000000 in GCR.
    const Row rows[] = {
        {kevra_VZ111, false, 0x00000000, 0x60000000, 0x01410005, 0x01410005, 0x07800000, 0x17400000, 0x20000000,
         0x00800000, 0x1, 0x00030000, 0x00000000, 0x0},
        {kevra_VZ112, false, 0x10000000, 0x70000000, 0x01410005, 0x01410005, 0x07800000, 0x07400000, 0x20000000,
         0x00800000, 0x0, 0x00030000, 0x00000000, 0x0},
        {kevra_VZ113, false, 0x00000000, 0x60000000, 0x01410005, 0x007F0005, 0x00000000, 0x60000000, 0x00000000,
         0x00480000, 0x0, 0x00030000, 0x08000000, 0x0},
        {kevra_VZ114, false, 0x00000000, 0x60000000, 0x01410005, 0x007F0005, 0x04000000, 0x60000000, 0x00000000,
         0x00480000, 0x0, 0x00000000, 0x08400000, 0x1},
        {kevra_VZ115, false, 0x00000000, 0x60000000, 0x01410005, 0x007F0005, 0x04000000, 0x60000000, 0x00000000,
         0x00480000, 0x0, 0x00000000, 0x08400000, 0x1},
        {kevra_VZ114, true, 0x00000000, 0x60000000, 0x01410005, 0x003F0005, 0x78000000, 0x60000000, 0x20000000,
         0x00880000, 0x0, 0x00000000, 0x08000000, 0x0},
        {kevra_VZ111, true, 0x00000000, 0x60000000, 0x01410005, 0x01410005, 0x78000000, 0x60000000, 0x20000000,
         0x00880000, 0x0, 0x00000000, 0x00000000, 0x0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << (row.disabled ? " disabled" : ""));
        Family(row.type, kevra_media_type_copper);
        // Turns off the fixed bits only. The rest of the initialisation, including the descriptor
        // thresholds in TXDCTL0, still has to run.
        hw_.mac.disable_hw_init_bits = row.disabled ? TRUE : FALSE;
        // Family leaves the generic table in place, so the family's own filter clearing has to be
        // hooked up by hand to be part of this run.
        hw_.mac.ops.clear_vfta = kevra_clear_vfta_VZ111;
        // The link set-up has its own tests; its status is what the initialisation returns.
        hw_.mac.ops.setup_link = [](kevra_hw*) { return INT32{7}; };
        // The starting values have ones where bits must be cleared and zeros where they must be
        // set. TXDCTL0, for instance, goes from 0x003F0005 to 0x01410005: the field 0x003F0000 is
        // replaced by 0x01410000 and the low 0x5 survives.
        BindWith({{"0x3828", "0x003F0005"},
                  {"0x3928", "0x003F0005"},
                  {"0x3840", "0x78000000"},
                  {"0x3940", row.tarc1Start},
                  {"0x0400", row.tctl},
                  {"0x0000", "0x20000000"},
                  {"0x0018", "0x00880000"}});

        // The value 7 comes from the replaced link set-up. Although it is not success, the
        // counters must still be cleared, as the trace check at the end of the loop shows.
        EXPECT_EQ(kevra_init_hw_VZ111(&hw_), 7);
        EXPECT_EQ(Reg(kTxdctl0), row.txdctl0);
        EXPECT_EQ(Reg(kTxdctl1), row.txdctl1);
        EXPECT_EQ(Reg(kTarc0), row.tarc0);
        EXPECT_EQ(Reg(kTarc1), row.tarc1);
        EXPECT_EQ(Reg(kCtrl), row.ctrl);
        EXPECT_EQ(Reg(kCtrlExt), row.ctrlExt);
        EXPECT_EQ(Reg(kEcc), row.ecc);
        EXPECT_EQ(Reg(kRfctl), row.rfctl);
        EXPECT_EQ(Reg(kGcr), row.gcr);
        EXPECT_EQ(Reg(kGcr2), row.gcr2);
        // Each of the 128 multicast registers must be written exactly once, with zero; a second
        // write would make the vector longer.
        for (UINT32 i = 0; i < 128; ++i) EXPECT_EQ(WritesTo(KevraMta(i)), std::vector<UINT32>{0});
        EXPECT_EQ(WritesTo(KevraVfta(0)), std::vector<UINT32>{0});
        EXPECT_TRUE(Entered("kevra_clear_hw_cntrs_VZ111"));
    }
}

// The slot is spared only when both conditions hold, the type VZ111 and the flag. VZ112 with the
// flag set still has all 15 slots written.
TEST_F(KevraVZ111LinkTest, InitialisationLeavesTheLastAddressSlotToTheLaa) {
    struct Row {
        kevra_mac_type type;
        bool laa;
        UINT32 slots;
    };
    const Row rows[] = {{kevra_VZ111, true, 14}, {kevra_VZ111, false, 15}, {kevra_VZ112, true, 15}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.laa);
        Family(row.type, kevra_media_type_copper);
        // Has to follow Family, which wipes the record and this flag with it.
        hw_.dev_spec._VZ111.laa_is_present = row.laa ? TRUE : FALSE;
        hw_.mac.ops.setup_link = [](kevra_hw*) { return KEVRA_SUCCESS; };
        BindWith(json::object());
        EXPECT_EQ(kevra_init_hw_VZ111(&hw_), KEVRA_SUCCESS);
        // With slots at 14, slots 0 to 13 expect one write of the low register and slot 14 none. A
        // write there would overwrite the locally administered address during initialisation.
        for (UINT32 slot = 0; slot < 15; ++slot)
            EXPECT_EQ(WritesTo(KevraRarLow(slot)).size(), slot < row.slots ? 1u : 0u);
    }
}

// ---- link set-up ------------------------------------------------------------------------------------------

TEST_F(KevraVZ111LinkTest, LinkSetUpTurnsTheDefaultFlowControlIntoFullOnTheFlashTypes) {
    struct Row {
        kevra_mac_type type;
        kevra_fc_mode requested;
        kevra_fc_mode after;
    };
    // Only the default request is replaced, and only from VZ113 on. The VZ114 row asks for receive
    // pause and must keep it, so an explicit choice is never overridden.
    const Row rows[] = {{kevra_VZ111, kevra_fc_default, kevra_fc_default},
                        {kevra_VZ112, kevra_fc_default, kevra_fc_default},
                        {kevra_VZ113, kevra_fc_default, kevra_fc_full},
                        {kevra_VZ115, kevra_fc_default, kevra_fc_full},
                        {kevra_VZ114, kevra_fc_rx_pause, kevra_fc_rx_pause}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type, kevra_media_type_copper);
        // Both input and result: the family routine changes this field in place before it hands
        // over to the generic set-up.
        hw_.fc.requested_mode = row.requested;
        // Firmware owns the PHY: the generic set-up stops before its own fix-ups.
        hw_.phy.ops.check_reset_block = [](kevra_hw*) { return KEVRA_BLK_PHY_RESET; };
        BindWith(json::object());
        // A blocked PHY is not an error for the link set-up, so success is expected although no
        // link is configured.
        EXPECT_EQ(kevra_setup_link_VZ111(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.fc.requested_mode, row.after);
    }
}

TEST_F(KevraVZ111LinkTest, CopperSetUpRunsTheRoutineOfThePhyType) {
    struct Row {
        kevra_phy_type type;
        const char* setup;  // nullptr: refused
    };
    // The m88 and wy types share one routine. kevra_phy_ydk is refused although kevra_phy_ydk_2 is
    // accepted, so the two must not be treated as one.
    const Row rows[] = {{kevra_phy_m88, "kevra_copper_link_setup_m88"},
                        {kevra_phy_wy, "kevra_copper_link_setup_m88"},
                        {kevra_phy_ydk_2, "kevra_copper_link_setup_ydk"},
                        {kevra_phy_ydk, nullptr},
                        {kevra_phy_none, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Family(kevra_VZ113, kevra_media_type_copper);
        hw_.phy.type = row.type;
        hw_.phy.addr = 1;
        // The plain MDIC accessors take no semaphore, so the test needs none of the family's PHY
        // operations.
        hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_mdic;
        hw_.phy.autoneg_mask = 0x2F;
        hw_.phy.autoneg_advertised = 0x2F;
        hw_.mac.autoneg = TRUE;
        // CTRL starts with the bits 0x1800 set, which the routine has to clear while it sets 0x40.
        // That makes the first write 0x00000040.
        BindWith({{"0x0000", "0x00001800"}}, {{"kind", "plain"}, {"link", json::object()}});

        const INT32 status = kevra_setup_copper_link_VZ111(&hw_);
        if (row.setup == nullptr) {
            // Only the refusal has a fixed status here. For the accepted types the trace lines
            // below tell what ran.
            EXPECT_EQ(status, KEVRA_ERR_PHY);
        }
        ASSERT_FALSE(WritesTo(kCtrl).empty());
        // Looks at the first write alone because later steps of the link set-up may write CTRL
        // again. It is expected for refused types too, as CTRL is prepared before the PHY type is
        // examined.
        EXPECT_EQ(WritesTo(kCtrl).front(), 0x00000040u);
        // The null test comes first and short-circuits, since building a std::string from a null
        // pointer is undefined. For a refused type the expected value is then simply false.
        EXPECT_EQ(Entered("kevra_copper_link_setup_m88"),
                  row.setup != nullptr && std::string(row.setup).ends_with("m88"));
        EXPECT_EQ(Entered("kevra_copper_link_setup_ydk"),
                  row.setup != nullptr && std::string(row.setup).ends_with("ydk"));
        // The generic part follows the routine of the PHY type, and a refused type must not reach
        // it.
        EXPECT_EQ(Entered("kevra_setup_copper_link_generic"), row.setup != nullptr);
    }
}

TEST_F(KevraVZ111LinkTest, FibreSetUpWritesTheSerdesControlOnTheEarlyTypes) {
    for (const kevra_mac_type type : {kevra_VZ111, kevra_VZ112, kevra_VZ113, kevra_VZ114}) {
        SCOPED_TRACE(type);
        Family(type, kevra_media_type_internal_serdes);
        BindWith(json::object());
        EXPECT_EQ(kevra_setup_fiber_serdes_link_VZ111(&hw_), KEVRA_SUCCESS);
        // The comparison depends on the order of the enumeration, in which VZ111 and VZ112 come
        // before the later types. Those two write 0x0400 once; the others must leave the register
        // untouched.
        EXPECT_EQ(WritesTo(kSerdesCtl), type <= kevra_VZ112 ? std::vector<UINT32>{0x0400} : std::vector<UINT32>{});
        EXPECT_TRUE(Entered("kevra_setup_fiber_serdes_link_generic"));
    }
}

// ---- PHY set-up -------------------------------------------------------------------------------------------

TEST_F(KevraVZ111LinkTest, PhySetUpChecksTheIdentifierOfEachType) {
    const std::string kUnknown = "kevra_init_phy_params_VZ111: PHY ID unknown: type = 0x";
    struct Row {
        const char* name;
        kevra_mac_type type;
        bool fpga;
        const char* kind;
        UINT32 id;
        int revision;
        INT32 result;
        kevra_phy_type phyType;
        UINT32 phyId;
        bool reads;  // the identifier comes from the PHY
        const char* message;
    };
    // VZ111 and VZ112 take a constant identifier without asking the PHY, which is why the second
    // row passes with an identifier of 0. The later types read it and accept only their own:
    // PHYID_M88_5 is right for VZ113 and refused on VZ114. Revisions 0 and 3 of PHYID_WY_2 yield
    // the same phy.id, so the revision is kept apart from it.
    const Row rows[] = {
        {"VZ111 known", kevra_VZ111, false, "ydk", 0x01410CC0, 0, KEVRA_SUCCESS, kevra_phy_ydk_2, PHYID_YDK2, false,
         nullptr},
        {"VZ112 known", kevra_VZ112, false, "ydk", 0, 0, KEVRA_SUCCESS, kevra_phy_ydk_2, PHYID_YDK2, false, nullptr},
        {"VZ113 m88", kevra_VZ113, false, "m88", PHYID_M88_5, 2, KEVRA_SUCCESS, kevra_phy_m88, PHYID_M88_5, true,
         nullptr},
        {"VZ113 other m88", kevra_VZ113, false, "m88", PHYID_M88_6, 0, KEVRA_ERR_PHY, kevra_phy_m88, PHYID_M88_6, true,
         "01410cd0\n"},
        {"VZ114 wy", kevra_VZ114, false, "wy", PHYID_WY_2, 0, KEVRA_SUCCESS, kevra_phy_wy, PHYID_WY_2, true, nullptr},
        {"VZ114 wy revision 3", kevra_VZ114, false, "wy", PHYID_WY_2, 3, KEVRA_SUCCESS, kevra_phy_wy, PHYID_WY_2, true,
         nullptr},
        {"VZ115 m88 revision 1", kevra_VZ115, false, "wy", PHYID_M88_6, 1, KEVRA_SUCCESS, kevra_phy_wy, PHYID_M88_6,
         true, nullptr},
        {"VZ114 VZ113's PHY", kevra_VZ114, false, "wy", PHYID_M88_5, 0, KEVRA_ERR_PHY, kevra_phy_wy, PHYID_M88_5, true,
         "01410cc0\n"},
        {"VZ114 on an FPGA", kevra_VZ114, true, "m88", PHYID_M88_6, 0, KEVRA_SUCCESS, kevra_phy_m88, PHYID_M88_6, true,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Family(row.type, kevra_media_type_copper);
        hw_.mac.is_fpga = row.fpga ? TRUE : FALSE;
        BindWith(json::object(), {{"kind", row.kind}, {"id", row.id}, {"revision", row.revision}});

        EXPECT_EQ(kevra_init_phy_params_VZ111(&hw_), row.result);
        EXPECT_EQ(hw_.phy.type, row.phyType);
        EXPECT_EQ(hw_.phy.id, row.phyId);
        // Where the identifier is a constant, no revision is read from the PHY and there is
        // nothing to compare.
        if (row.reads) {
            EXPECT_EQ(hw_.phy.revision, static_cast<UINT32>(row.revision));
        }
        // Both sides are reduced to a yes or no, as the number of MDIC polls is of no interest
        // here.
        EXPECT_EQ(ReadsOf(kMdic) != 0, row.reads);
        EXPECT_EQ(hw_.phy.addr, 1u);
        EXPECT_EQ(hw_.phy.autoneg_mask, 0x2F);
        EXPECT_EQ(hw_.phy.reset_delay_us, 100u);
        const auto lines = MessagesOf("kevra_init_phy_params_VZ111");
        if (row.message == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            // The message prints the identifier as eight lower-case hexadecimal digits without the
            // revision, for example 01410cd0.
            EXPECT_EQ(lines, std::vector<std::string>{kUnknown + row.message});
        }
    }
}

// Compares the installed function pointers themselves, so nothing has to be called to see which
// variant a type received.
TEST_F(KevraVZ111LinkTest, PhySetUpInstallsTheTableOfEachType) {
    struct Row {
        kevra_mac_type type;
        bool fpga;
        INT32 (*read)(kevra_hw*, UINT32, UINT16*);
        INT32 (*acquire)(kevra_hw*);
        void (*release)(kevra_hw*);
        INT32 (*cfgDone)(kevra_hw*);
        INT32 (*cable)(kevra_hw*);
        INT32 (*d0)(kevra_hw*, BOOLEAN);
        INT32 (*d3)(kevra_hw*, BOOLEAN);
    };
    // The semaphore splits at VZ114: VZ113 still uses the VZ111 pair for its PHY. The FPGA flag
    // changes the PHY accessors, m88 in place of wy2 in the last row, but not the semaphore or the
    // low-power routines.
    const Row rows[] = {
        {kevra_VZ111, false, kevra_read_phy_reg_ydk, kevra_get_hw_semaphore_VZ111, kevra_put_hw_semaphore_VZ111,
         kevra_get_cfg_done_VZ111, kevra_get_cable_length_ydk_2, kevra_set_d0_lplu_state_VZ111,
         kevra_set_d3_lplu_state_generic},
        {kevra_VZ113, false, kevra_read_phy_reg_m88, kevra_get_hw_semaphore_VZ111, kevra_put_hw_semaphore_VZ111,
         kevra_get_cfg_done_generic, kevra_get_cable_length_m88, kevra_set_d0_lplu_state_VZ111,
         kevra_set_d3_lplu_state_generic},
        {kevra_VZ114, false, kevra_read_phy_reg_wy2, kevra_get_hw_semaphore_VZ114, kevra_put_hw_semaphore_VZ114,
         kevra_get_cfg_done_generic, kevra_get_cable_length_m88, kevra_set_d0_lplu_state_VZ114,
         kevra_set_d3_lplu_state_VZ114},
        {kevra_VZ115, true, kevra_read_phy_reg_m88, kevra_get_hw_semaphore_VZ114, kevra_put_hw_semaphore_VZ114,
         kevra_get_cfg_done_generic, kevra_get_cable_length_m88, kevra_set_d0_lplu_state_VZ114,
         kevra_set_d3_lplu_state_VZ114},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type, kevra_media_type_copper);
        hw_.mac.is_fpga = row.fpga ? TRUE : FALSE;
        // No PHY is described here. The status is discarded below because the table is filled
        // before the identifier is read and is complete even if that read fails.
        BindWith(json::object());
        (void)kevra_init_phy_params_VZ111(&hw_);
        const kevra_phy_operations& ops = hw_.phy.ops;
        EXPECT_EQ(ops.read_reg, row.read);
        EXPECT_EQ(ops.acquire, row.acquire);
        EXPECT_EQ(ops.release, row.release);
        EXPECT_EQ(ops.get_cfg_done, row.cfgDone);
        EXPECT_EQ(ops.get_cable_length, row.cable);
        EXPECT_EQ(ops.set_d0_lplu_state, row.d0);
        EXPECT_EQ(ops.set_d3_lplu_state, row.d3);
        EXPECT_EQ(ops.power_down, kevra_power_down_phy_copper_VZ111);
        EXPECT_EQ(ops.check_reset_block, kevra_check_reset_block_generic);
    }
}

// Covers the two early ends of the PHY set-up: media without a copper PHY, and a PHY that cannot
// be read.
TEST_F(KevraVZ111LinkTest, PhySetUpOfOtherMediaAndFailedReads) {
    Family(kevra_VZ114, kevra_media_type_fiber);
    BindWith(json::object());
    EXPECT_EQ(kevra_init_phy_params_VZ111(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.phy.type, kevra_phy_none);
    // For fibre the routine must return before it touches a register.
    EXPECT_TRUE(accesses_.empty());

    // Only types that read their identifier over MDIC can fail this way, so VZ111 and VZ112 have
    // no place in this list.
    for (const kevra_mac_type type : {kevra_VZ113, kevra_VZ114}) {
        SCOPED_TRACE(type);
        Family(type, kevra_media_type_copper);
        // MDIC answers every access with its error bit.
        BindJson({{"phy",
                   {{"phys", json::array({{{"address", 1}, {"kind", type == kevra_VZ113 ? "m88" : "wy"}}})},
                    {"mdic", {{"error", true}}}}}});
        EXPECT_NE(kevra_init_phy_params_VZ111(&hw_), KEVRA_SUCCESS);
        // The failed read is reported by its own message. The one about an unknown identifier must
        // not follow, since there is no identifier to judge.
        EXPECT_EQ(MessagesOf("kevra_init_phy_params_VZ111"),
                  std::vector<std::string>{"kevra_init_phy_params_VZ111: Error getting PHY ID\n"});
    }
}

TEST_F(KevraVZ111LinkTest, VZ113PhyAccessTakesTheSwsmSemaphoreOnly) {
    Family(kevra_VZ113, kevra_media_type_copper);
    BindWith(json::object(), {{"kind", "m88"}, {"id", PHYID_M88_5}, {"registers", {{"16", "0x1234"}}}});
    // Installs the accessors and the semaphore pair that the read below goes through, so the rest
    // of the test is pointless if it fails.
    ASSERT_EQ(kevra_init_phy_params_VZ111(&hw_), KEVRA_SUCCESS);
    // Drops the accesses of the set-up, which took the semaphore as well, so that the checks see a
    // single register read.
    Forget();
    UINT16 value = 0;
    EXPECT_EQ(kevra_read_phy_reg(&hw_, 16, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    const std::vector<UINT32> swsm = WritesTo(kSwsm);
    ASSERT_FALSE(swsm.empty());
    // Taking the semaphore shows as bit 0x2 in the first SWSM write, and the release as bits 0x1
    // and 0x2 both clear in the last.
    EXPECT_NE(swsm.front() & 0x2, 0u);
    EXPECT_EQ(swsm.back() & 0x3, 0u);
    EXPECT_TRUE(WritesTo(kExtcnfCtrl).empty());
    // The MDIC access lies between the take and the release.
    const auto first = std::find_if(accesses_.begin(), accesses_.end(),
                                    [](const Access& a) { return a.kind == 'W' && a.offset == kSwsm; });
    const auto mdic = std::find_if(accesses_.begin(), accesses_.end(),
                                   [](const Access& a) { return a.kind == 'W' && a.offset == kMdic; });
    // Searching backwards finds the last SWSM write, the release.
    const auto last = std::find_if(accesses_.rbegin(), accesses_.rend(),
                                   [](const Access& a) { return a.kind == 'W' && a.offset == kSwsm; });
    ASSERT_NE(mdic, accesses_.end());
    EXPECT_LT(first, mdic);
    // base() of a reverse iterator points one past the element it stands for. As the MDIC write is
    // not itself an SWSM write, lying before that point means lying before the release.
    EXPECT_LT(mdic, last.base());
}

// ---- low-power link-up and power-down ---------------------------------------------------------------------

TEST_F(KevraVZ111LinkTest, D0LowPowerLinkUpOfThePhy) {
    struct Row {
        BOOLEAN active;
        kevra_smart_speed smart;
        UINT16 power, port;  // after, from 0x0002 and 0x0080 (inactive) or 0 and 0x0080 (active)
    };
    // Activation sets 0x0002 in register 25 and clears 0x0080 in register 16 whatever the smart
    // speed setting. Deactivation clears 0x0002 and then follows the setting: on sets 0x0080, off
    // clears it, default leaves the register as it was.
    const Row rows[] = {
        {TRUE, kevra_smart_speed_on, 0x0002, 0x0000},
        {FALSE, kevra_smart_speed_on, 0x0000, 0x0080},
        {FALSE, kevra_smart_speed_off, 0x0000, 0x0000},
        {FALSE, kevra_smart_speed_default, 0x0000, 0x0080},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int{row.active} << " " << row.smart);
        Family(kevra_VZ111, kevra_media_type_copper);
        hw_.phy.addr = 1;
        hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_mdic;
        hw_.phy.smart_speed = row.smart;
        // The description names PHY registers in decimal, so "25" and "16" are the 0x19 and 0x10
        // read back below.
        BindWith(json::object(), {{"kind", "plain"}, {"registers", {{"25", row.active ? 0 : 2}, {"16", "0x0080"}}}});
        EXPECT_EQ(kevra_set_d0_lplu_state_VZ111(&hw_, row.active), KEVRA_SUCCESS);
        UINT16 power = 0;
        UINT16 port = 0;
        // Read back through MDIC, so the check sees what reached the PHY and not a value left in
        // the driver.
        ASSERT_EQ(kevra_read_phy_reg_mdic(&hw_, 0x19, &power), KEVRA_SUCCESS);
        ASSERT_EQ(kevra_read_phy_reg_mdic(&hw_, 0x10, &port), KEVRA_SUCCESS);
        EXPECT_EQ(power, row.power);
        EXPECT_EQ(port, row.port);
    }

    // Without a read operation nothing happens; a failing read is returned.
    Family(kevra_VZ111, kevra_media_type_copper);
    hw_.phy.ops.read_reg = nullptr;
    BindWith(json::object());
    EXPECT_EQ(kevra_set_d0_lplu_state_VZ111(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
    // Uses the deactivating call, so the two calls together cover both directions of the early
    // return.
    hw_.phy.ops.read_reg = [](kevra_hw*, UINT32, UINT16*) { return KEVRA_ERR_PHY; };
    EXPECT_EQ(kevra_set_d0_lplu_state_VZ111(&hw_, FALSE), KEVRA_ERR_PHY);
}

TEST_F(KevraVZ111LinkTest, LowPowerLinkUpOfVZ114InTheMacRegister) {
    struct Row {
        bool d3;
        BOOLEAN active;
        UINT16 advertised;
        UINT32 start;
        std::vector<UINT32> writes;
    };
    // The D0 routine handles bit 0x2 and the D3 routine bit 0x4, and each keeps the rest: 0x6
    // becomes 0x4 or 0x2, and 0x1 becomes 0x5. Activation for D3 depends on the advertised speeds.
    // 0x03, 0x0F and 0x2F allow it, while 0x0E does not and leaves the register unwritten.
    // Deactivation happens even with 0x0E.
    const Row rows[] = {
        {false, TRUE, 0x2F, 0x0, {0x2}}, {false, FALSE, 0x2F, 0x6, {0x4}}, {true, TRUE, 0x03, 0x0, {0x4}},
        {true, TRUE, 0x0F, 0x1, {0x5}},  {true, TRUE, 0x2F, 0x0, {0x4}},   {true, TRUE, 0x0E, 0x0, {}},
        {true, FALSE, 0x0E, 0x6, {0x2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.d3 << " " << int{row.active} << " " << row.advertised);
        Family(kevra_VZ114, kevra_media_type_copper);
        hw_.phy.autoneg_advertised = row.advertised;
        BindWith({{"0x0F10", row.start}});
        const INT32 status =
            row.d3 ? kevra_set_d3_lplu_state_VZ114(&hw_, row.active) : kevra_set_d0_lplu_state_VZ114(&hw_, row.active);
        EXPECT_EQ(status, KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kPhyPm), row.writes);
    }
}

TEST_F(KevraVZ111LinkTest, PowerDownOnlyWithoutManageabilityAndResetBlock) {
    struct Row {
        bool hasCheck;
        bool managed;
        bool blocked;
        bool powersDown;
    };
    // All three conditions must be met: the reset-block check exists, management is not active,
    // and the PHY reset is not blocked. Each later row breaks exactly one of them.
    const Row rows[] = {{true, false, false, true},
                        {false, false, false, false},
                        {true, true, false, false},
                        {true, false, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.hasCheck << row.managed << row.blocked);
        Family(kevra_VZ113, kevra_media_type_copper);
        hw_.phy.ops.check_reset_block = row.hasCheck ? kevra_check_reset_block_generic : nullptr;
        // The two lambdas have different types, but neither captures anything, so both convert to
        // the same function pointer type and can share the conditional.
        hw_.mac.ops.check_mng_mode =
            row.managed ? [](kevra_hw*) { return BOOLEAN{TRUE}; } : [](kevra_hw*) { return BOOLEAN{FALSE}; };
        // The value has bit 0x0800 clear, so the power-down bit counted in the write double can
        // only have been set by the routine.
        hw_.phy.ops.read_reg = [](kevra_hw*, UINT32, UINT16* data) {
            *data = 0x1140;
            return KEVRA_SUCCESS;
        };
        // The operation is a plain function pointer and its lambda cannot capture, which is why
        // the count is kept in a static member.
        hw_.phy.ops.write_reg = [](kevra_hw*, UINT32 offset, UINT16 data) {
            if (offset == 0 && (data & 0x0800) != 0) ++phyWrites_;
            return KEVRA_SUCCESS;
        };
        // The static counter outlives rows and tests, so it has to start from zero each time.
        phyWrites_ = 0;
        // Bit 0x00040000 is what kevra_check_reset_block_generic reads as a blocked PHY reset.
        BindWith({{"0x5820", row.blocked ? "0x00040000" : "0x0"}});
        kevra_power_down_phy_copper_VZ111(&hw_);
        EXPECT_EQ(phyWrites_, row.powersDown ? 1 : 0);
    }
}

// ---- the PHY error check ----------------------------------------------------------------------------------

TEST_F(KevraVZ111LinkTest, PhyErrorCheckSeesSaturatedCounters) {
    struct Row {
        UINT16 receive;
        UINT16 idle;
        const char* failing;  // the register whose read fails, or nullptr
        BOOLEAN saturated;
        bool readsIdle;
    };
    // The receive counter in register 21 must be 0xFFFF before register 10 is read at all, so
    // 0xFFFE ends the check at once. Of register 10 only the low byte counts: 0x12FF is saturated
    // and 0x00FE is not. A failing read of either register gives FALSE, not an error.
    const Row rows[] = {
        {0xFFFF, 0x12FF, nullptr, TRUE, true},   {0xFFFF, 0x00FE, nullptr, FALSE, true},
        {0xFFFE, 0x00FF, nullptr, FALSE, false}, {0xFFFF, 0x00FF, "21", FALSE, false},
        {0xFFFF, 0x00FF, "10", FALSE, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.receive << " " << row.idle << " " << (row.failing ? row.failing : ""));
        Family(kevra_VZ114, kevra_media_type_copper);
        hw_.phy.addr = 1;
        hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
        json phy = {{"address", 1}, {"kind", "plain"}, {"registers", {{"21", row.receive}, {"10", row.idle}}}};
        json mdic = json::object();
        if (row.failing != nullptr) {
            // The row holds the register as text, which the trace message can print directly, and
            // it is turned into a number for the fault description.
            mdic["fail"] = json::array({{{"register", std::stoi(row.failing)}, {"direction", "read"}}});
        }
        BindJson({{"phy", {{"phys", json::array({phy})}, {"mdic", mdic}}}});
        EXPECT_EQ(kevra_check_phy_VZ114(&hw_), row.saturated);
        size_t idleReads = 0;
        // The PHY register number sits in bits 16 to 20 of an MDIC command, and register 10 is
        // 0x0A. A read that fails still issues its command, so the last row counts one.
        for (const UINT32 value : WritesTo(kMdic)) idleReads += ((value >> 16) & 0x1F) == 0x0A ? 1 : 0;
        EXPECT_EQ(idleReads, row.readsIdle ? 1u : 0u);
    }
}

// ---- VLAN filter, LED, counters ---------------------------------------------------------------------------

TEST_F(KevraVZ111LinkTest, VlanClearingKeepsTheManageabilityVlan) {
    struct Row {
        kevra_mac_type type;
        UINT16 vlan;
        UINT32 entry;  // 128: none kept
        UINT32 bit;
    };
    // The identifier selects a word by its upper bits and a bit by its lowest five: 100 gives word
    // 100 / 32 = 3 and bit 4, hence 0x10, and 4095 gives word 127 and bit 31. Identifier 0 keeps
    // nothing, and VZ111 and VZ112 ignore the cookie.
    const Row rows[] = {{kevra_VZ113, 100, 3, 0x10},
                        {kevra_VZ115, 4095, 127, 0x80000000},
                        {kevra_VZ114, 0, 128, 0},
                        {kevra_VZ111, 100, 128, 0},
                        {kevra_VZ112, 31, 128, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.vlan);
        Family(row.type, kevra_media_type_copper);
        hw_.mng_cookie.vlan_id = row.vlan;
        BindWith(json::object());
        kevra_clear_vfta_VZ111(&hw_);
        for (UINT32 i = 0; i < KEVRA_VFTA_DWORDS; ++i) {
            // Each word is written once with its final value. The kept VLAN is never cleared and
            // set again, so management traffic sees no gap. Entry 128 matches no index, so those
            // rows expect zeros throughout.
            EXPECT_EQ(WritesTo(KevraVfta(i)), std::vector<UINT32>{i == row.entry ? row.bit : 0}) << i;
        }
        // Each write is flushed by a STATUS read before the next.
        for (size_t i = 0; i < accesses_.size(); ++i) {
            if (accesses_[i].kind != 'W') continue;
            // Guards the index below and at the same time demands a flush after the very last
            // write.
            ASSERT_LT(i + 1, accesses_.size());
            EXPECT_EQ(accesses_[i + 1].kind, 'R');
            EXPECT_EQ(accesses_[i + 1].offset, kStatus);
        }
    }
}

TEST_F(KevraVZ111LinkTest, LedOnInvertsTheOnFieldsWithoutLink) {
    struct Row {
        UINT32 mode2;
        UINT32 status;
        UINT32 written;
    };
    // Each byte of the word drives one LED. A byte whose low four bits are 0xE, meaning on, gets
    // its invert bit 0x40 while there is no link. In 0x8E0F0E03 the bytes 8E and 0E become CE and
    // 4E, while 0F and 03 stay. With STATUS bit 0x2 set, the link is up and the word is written
    // unchanged.
    const Row rows[] = {{0x8E0F0E03, 0x0, 0xCE0F4E03},
                        {0x8E0F0E03, 0x2, 0x8E0F0E03},
                        {0x0E0E0E0E, 0x0, 0x4E4E4E4E},
                        {0x07060504, 0x0, 0x07060504}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.mode2 << " " << row.status);
        Family(kevra_VZ114, kevra_media_type_copper);
        hw_.mac.ledctl_mode2 = row.mode2;
        BindWith(json::object());
        scripts_[kStatus] = [&row] { return row.status; };
        EXPECT_EQ(kevra_led_on_VZ114(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kLedctl), std::vector<UINT32>{row.written});
        // The script refers to the row of this pass and must not outlive it.
        scripts_.clear();
    }
}

// These counters clear when they are read, so the reads themselves are the work of the routine and
// its read sequence is what there is to check.
TEST_F(KevraVZ111LinkTest, CountersAreReadInTheirOrderAfterTheBaseOnes) {
    const std::vector<UINT32> family = {
        0x0405C, 0x04060, 0x04064, 0x04068, 0x0406C, 0x04070, 0x040D8, 0x040DC, 0x040E0, 0x040E4,
        0x040E8, 0x040EC, 0x04004, 0x0400C, 0x04034, 0x0403C, 0x040F8, 0x040FC, 0x040B4, 0x040B8,
        0x040BC, 0x04100, 0x04124, 0x04104, 0x04108, 0x0410C, 0x04110, 0x04118, 0x0411C, 0x04120,
    };
    Family(kevra_VZ111, kevra_media_type_copper);
    BindWith(json::object());
    // Running the generic routine alone records its sequence, so the test need not list those
    // offsets itself.
    kevra_clear_hw_cntrs_base_generic(&hw_);
    const std::vector<UINT32> base = ReadOffsets();
    // Empties the record, so that the second sequence holds only what the family routine reads,
    // its own call of the generic one included.
    Forget();
    kevra_clear_hw_cntrs_VZ111(&hw_);
    std::vector<UINT32> expected = base;
    expected.insert(expected.end(), family.begin(), family.end());
    EXPECT_EQ(ReadOffsets(), expected);
    // Clearing statistics must not disturb the running controller, so no write to CTRL is allowed.
    EXPECT_TRUE(WritesTo(kCtrl).empty());
}

}  // namespace
