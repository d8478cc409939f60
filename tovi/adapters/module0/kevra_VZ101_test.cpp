// The VZ101 family against the simulated controller: its set-up, its register layout (receive addresses, multicast
// and VLAN tables, flow-control thresholds at their own offsets), the Microwire EEPROM, the link set-up without
// transmit pause, the revision-2 MWI handling around initialisation and reset, LEDs and counters.
#include "tovi/adapters/module0/kevra_VZ101.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/src/device_i_records.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Each test drives routines of the VZ101 family on a simulated controller and compares what they
// did with literal values: the ordered register accesses, PCI configuration writes, debug messages
// and the fields left in hw_. The fixture binds an EEPROM first, then runs the family's set-up and
// forgets its traffic, so a test body starts with tables installed and an empty record. Tests that
// run a routine twice, or over several rows, must start the record afresh in between, because most
// comparisons are exact. Register state is planted with Poke, and read results can be replaced
// through scripts_.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTctl = 0x0400;

// The record, machine and access log come from the base fixture; this class adds the family's
// set-up and two filters over what was recorded. State changed in one test does not reach the
// next, since googletest builds a new fixture for each.
class KevraVZ101Test : public kevra_test::GbeAdapterTest {
protected:
    KevraVZ101Test() {
        // These words spell the address 00:11:22:33:44:55 with the low byte of each word first:
        // 0x1100 gives 00 then 11. They are bound before Family() so that set-up already has a
        // device behind it.
        BindEeprom({0x1100, 0x3322, 0x5544});
        Family();
    }

    // The record as set-up leaves it with the three init-params run.
    void Family() {
        // ASSERT_EQ returns from the function it stands in, which is why this is a void method and
        // not part of the constructor. If set-up fails here, the fatal failure makes googletest
        // skip the test body.
        FreshRecord(KEVRA_DEV_ID_VZ101_0);
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, TRUE), KEVRA_SUCCESS);
        Forget();
    }
    // A 64-word Microwire EEPROM holding these first words, and these register reset values.
    void BindEeprom(const std::vector<unsigned>& words, const json& registers = json::object()) {
        // Six address bits reach 2^6 = 64 words, so word_count and address_bits have to change
        // together. They also match the word_size and address_bits that set-up stores in hw_.nvm.
        BindJson({{"registers", registers},
                  {"eeprom", {{"protocol", "microwire"}, {"address_bits", 6}, {"word_count", 64}, {"words", words}}}});
    }
    // The writes, in order, to any of these registers.
    std::vector<Access> WritesAmong(const std::vector<UINT32>& offsets) const {
        // One pass over the log keeps the relative order of writes to different registers, so
        // comparing the result proves sequence as well as values. Reads are left out, so flushes
        // between the writes do not disturb the comparison.
        std::vector<Access> out;
        for (const Access& access : accesses_) {
            if (access.kind == 'W' && std::find(offsets.begin(), offsets.end(), access.offset) != offsets.end())
                out.push_back(access);
        }
        return out;
    }
    // Offset 0x04 of PCI configuration space is the command register. Its value is joined from the
    // first two bytes, low byte first: 0x17, 0x00 becomes 0x0017. One-byte writes are passed over,
    // as they hold no whole command word.
    std::vector<uint64_t> CommandWrites() const {
        std::vector<uint64_t> words;
        for (const auto& event : machine_.GetRecord().OfKind("pci_config_write")) {
            if (event.value == 0x04 && event.data.size() >= 2) words.push_back(event.data[0] | event.data[1] << 8);
        }
        return words;
    }
};

// ---- set-up ---------------------------------------------------------------------------------------------

TEST_F(KevraVZ101Test, SetUpInstallsTheFamilysTables) {
    // The constructor has already run set-up, so this test only inspects pointers and sizes.
    // Comparing function addresses catches a generic routine left where the family needs its own,
    // which behaviour alone might hide.
    EXPECT_EQ(hw_.mac.ops.init_params, &kevra_init_mac_params_VZ101);
    EXPECT_EQ(hw_.nvm.ops.init_params, &kevra_init_nvm_params_VZ101);
    EXPECT_EQ(hw_.phy.ops.init_params, &kevra_init_phy_params_VZ101);
    EXPECT_EQ(hw_.phy.media_type, kevra_media_type_fiber);
    EXPECT_EQ(hw_.mac.mta_reg_count, 128);
    EXPECT_EQ(hw_.mac.rar_entry_count, 15);
    const kevra_mac_operations& mac = hw_.mac.ops;
    EXPECT_EQ(mac.get_bus_info, &kevra_get_bus_info_VZ101);
    EXPECT_EQ(mac.set_lan_id, &kevra_set_lan_id_multi_port_pci);
    EXPECT_EQ(mac.reset_hw, &kevra_reset_hw_VZ101);
    EXPECT_EQ(mac.init_hw, &kevra_init_hw_VZ101);
    EXPECT_EQ(mac.setup_link, &kevra_setup_link_VZ101);
    EXPECT_EQ(mac.setup_physical_interface, &kevra_setup_fiber_serdes_link_generic);
    EXPECT_EQ(mac.check_for_link, &kevra_check_for_fiber_link_generic);
    EXPECT_EQ(mac.get_link_up_info, &kevra_get_speed_and_duplex_fiber_serdes_generic);
    EXPECT_EQ(mac.update_mc_addr_list, &kevra_update_mc_addr_list_generic);
    EXPECT_EQ(mac.write_vfta, &kevra_write_vfta_generic);
    EXPECT_EQ(mac.clear_vfta, &kevra_clear_vfta_generic);
    EXPECT_EQ(mac.read_mac_addr, &kevra_read_mac_addr_VZ101);
    EXPECT_EQ(mac.rar_set, &kevra_rar_set_VZ101);
    EXPECT_EQ(mac.led_on, &kevra_led_on_VZ101);
    EXPECT_EQ(mac.led_off, &kevra_led_off_VZ101);
    EXPECT_EQ(mac.clear_hw_cntrs, &kevra_clear_hw_cntrs_VZ101);
    // This hook stays null while the two below it hold a do-nothing routine, so a caller must test
    // id_led_init before calling it but can call the other two directly.
    EXPECT_EQ(mac.id_led_init, nullptr);
    EXPECT_EQ(mac.setup_led, &kevra_null_ops_generic);
    EXPECT_EQ(mac.cleanup_led, &kevra_null_ops_generic);

    const kevra_nvm_info& nvm = hw_.nvm;
    EXPECT_EQ(nvm.type, kevra_nvm_eeprom_microwire);
    EXPECT_EQ(nvm.word_size, 64);
    EXPECT_EQ(nvm.address_bits, 6);
    EXPECT_EQ(nvm.opcode_bits, 3);
    EXPECT_EQ(nvm.delay_usec, 50);
    EXPECT_EQ(nvm.ops.acquire, &kevra_null_ops_generic) << "the part has no grant";
    EXPECT_EQ(nvm.ops.read, &kevra_read_nvm_microwire);
    EXPECT_EQ(nvm.ops.write, &kevra_write_nvm_microwire);
    // Release holds a real routine although acquire does nothing, so code that skips the release
    // because no grant exists would also skip kevra_stop_nvm.
    EXPECT_EQ(nvm.ops.release, &kevra_stop_nvm);
    EXPECT_EQ(nvm.ops.update, &kevra_update_nvm_checksum_generic);
    EXPECT_EQ(nvm.ops.validate, &kevra_validate_nvm_checksum_generic);
    EXPECT_EQ(hw_.phy.type, kevra_phy_none);
    EXPECT_EQ(hw_.mbx.ops.init_params, &kevra_null_ops_generic);
}

// ---- MAC address, bus, receive addresses, LEDs -------------------------------------------------------------

TEST_F(KevraVZ101Test, MacAddressComesFromTheFirstThreeWordsLowByteFirst) {
    // Function 1 is chosen so that an address changed per port would show up here: all six bytes
    // must still come out exactly as the EEPROM stores them.
    hw_.bus.func = 1;
    ASSERT_EQ(kevra_read_mac_addr(&hw_), KEVRA_SUCCESS);
    const UINT8 expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_TRUE(std::equal(expected, expected + 6, hw_.mac.perm_addr)) << "no LAN-1 flip on this family";
    EXPECT_TRUE(std::equal(expected, expected + 6, hw_.mac.addr));
}

TEST_F(KevraVZ101Test, MacAddressReadFailureIsReportedAndLeavesTheRestUnwritten) {
    // With a size of 2, words 0 and 1 still read and word 2 fails the bounds check, so the failure
    // comes in the middle of the address.
    hw_.nvm.word_size = 2;  // word 2 lies outside the part
    // 0xEE appears in none of the EEPROM's address bytes, so a byte still holding it was certainly
    // not written.
    std::fill_n(hw_.mac.perm_addr, 6, 0xEE);
    std::fill_n(hw_.mac.addr, 6, 0xEE);
    EXPECT_EQ(kevra_read_mac_addr_VZ101(&hw_), KEVRA_ERR_NVM);
    // Two good words fill bytes 0 to 3 of perm_addr before the third read fails, so a caller must
    // not use perm_addr after an error.
    const UINT8 partly[6] = {0x00, 0x11, 0x22, 0x33, 0xEE, 0xEE};
    EXPECT_TRUE(std::equal(partly, partly + 6, hw_.mac.perm_addr));
    EXPECT_EQ(hw_.mac.addr[0], 0xEE) << "addr is copied only after a whole read";
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_read_nvm_microwire: nvm parameter(s) out of bounds\n",
                                                    "kevra_read_mac_addr_VZ101: NVM Read Error\n"}));
}

TEST_F(KevraVZ101Test, BusInfoIsPlainPciOfUnknownSpeedAndWidth) {
    // Both fields start with definite values, so finding "unknown" afterwards proves that the
    // routine stored it and did not merely leave a default alone.
    hw_.bus.speed = kevra_bus_speed_133;
    hw_.bus.width = kevra_bus_width_64;
    EXPECT_EQ(kevra_get_bus_info(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.bus.type, kevra_bus_type_pci);
    EXPECT_EQ(hw_.bus.speed, kevra_bus_speed_unknown);
    EXPECT_EQ(hw_.bus.width, kevra_bus_width_unknown);
    EXPECT_TRUE(accesses_.empty());
}

TEST_F(KevraVZ101Test, ReceiveAddressSlotsLieAtTheTranslatedBaseWithoutFlush) {
    // The first four bytes pack low byte first into 0x3C211B00. The last two give 0x5E4D, and bit
    // 31 marks the slot valid: 0x80005E4D. Slot n starts at 0x0040 + 8n, so slot 3 is at 0x0058
    // and slot 14 at 0x00B0. An all-zero address leaves bit 31 clear.
    UINT8 address[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
    UINT8 zero[6] = {};
    const struct {
        UINT8* addr;
        UINT32 index;
        std::vector<Access> writes;
    } rows[] = {
        {address, 0, {{'W', 0x0040, 0x3C211B00}, {'W', 0x0044, 0x80005E4D}}},
        {address, 3, {{'W', 0x0058, 0x3C211B00}, {'W', 0x005C, 0x80005E4D}}},
        {zero, 14, {{'W', 0x00B0, 0}, {'W', 0x00B4, 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        // The comparison covers the whole log, so the accesses of the previous row have to go
        // first.
        accesses_.clear();
        kevra_rar_set(&hw_, row.addr, row.index);
        EXPECT_EQ(accesses_, row.writes) << "no STATUS read between or after the halves";
    }
}

TEST_F(KevraVZ101Test, LedsDriveSoftwarePinZeroTheOldWayRound) {
    // The rows cover two CTRL bits: bit 18 is the pin's value and bit 22 makes it an output. On
    // sets both, so 0x1 becomes 0x00440001; off clears bit 18 but keeps the pin an output, so
    // 0x00040001 becomes 0x00400001. Bit 0 shows that other bits survive, and the second row that
    // a repeat changes nothing.
    const struct {
        INT32 (*led)(kevra_hw*);
        UINT32 before;
        UINT32 after;
    } rows[] = {
        {kevra_led_on_VZ101, 0x00000001, 0x00440001},
        {kevra_led_on_VZ101, 0x00440000, 0x00440000},
        {kevra_led_off_VZ101, 0x00040001, 0x00400001},
        {kevra_led_off_VZ101, 0x00000000, 0x00400000},
    };
    for (const auto& row : rows) {
        gbe_->Registers().Poke(kCtrl, row.before);
        EXPECT_EQ(row.led(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(gbe_->Registers().Peek(kCtrl), row.after) << std::hex << row.before;
    }
}

// ---- link set-up -----------------------------------------------------------------------------------------

TEST_F(KevraVZ101Test, LinkSetUpDropsTransmitPauseThenProgramsFlowControlInOrder) {
    // The mode comes from bits 12 and 13 of EEPROM word 0x0F, less what the part cannot do. With
    // bit 12 set, receive pause remains; 0x2000 alone ends as none, because transmit pause is
    // dropped. The last row has the same word as the first, but txEarly takes receive pause away
    // too.
    const struct {
        unsigned word0F;
        BOOLEAN txEarly;
        kevra_fc_mode mode;
    } rows[] = {
        {0x3000, FALSE, kevra_fc_rx_pause}, {0x1000, FALSE, kevra_fc_rx_pause}, {0x2000, FALSE, kevra_fc_none},
        {0x0000, FALSE, kevra_fc_none},     {0x3000, TRUE, kevra_fc_none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word0F);
        // Sixteen words are the fewest that make index 0x0F valid. Binding a part for every row
        // also has to start the record again, or the six-write comparison below would see earlier
        // rows.
        std::vector<unsigned> words(16, 0);
        words[0x0F] = row.word0F;
        BindEeprom(words);
        hw_.fc.requested_mode = kevra_fc_tx_pause;  // the NVM's default replaces what was asked
        hw_.fc.pause_time = 0x0680;
        // Both water marks are non-zero on purpose: the zeros expected in the threshold registers
        // then come from the mode and not from empty settings.
        hw_.fc.low_water = 0x1000;
        hw_.fc.high_water = 0x2000;
        hw_.mac.report_tx_early = row.txEarly;
        EXPECT_EQ(kevra_setup_link(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.fc.requested_mode, row.mode);
        EXPECT_EQ(hw_.fc.current_mode, row.mode);
        // Flow control address low, high, type, transmit timer, then both thresholds at the family's offsets
        // (0 as the part sends no pause).
        EXPECT_EQ(WritesAmong({0x0028, 0x002C, 0x0030, 0x0170, 0x0168, 0x0160}),
                  (std::vector<Access>{{'W', 0x0028, 0x00C28001},
                                       {'W', 0x002C, 0x0100},
                                       {'W', 0x0030, 0x8808},
                                       {'W', 0x0170, 0x0680},
                                       {'W', 0x0168, 0},
                                       {'W', 0x0160, 0}}));
        const std::vector<std::string> messages = Messages();
        // The routine prints the mode as a number, so receive pause appears as 1 and none as 0.
        const std::string fixedUp = std::string("kevra_setup_link_VZ101: After fix-ups FlowControl is now = ") +
                                    (row.mode == kevra_fc_rx_pause ? "1" : "0") + "\n";
        EXPECT_NE(std::find(messages.begin(), messages.end(), fixedUp), messages.end());
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "kevra_setup_link_VZ101: Initializing Flow Control address, type and timer regs\n"),
                  messages.end());
        // Nothing feeds the simulated fiber a signal, and the set-up still returned success above:
        // a missing signal is reported, not treated as an error.
        EXPECT_NE(
            std::find(messages.begin(), messages.end(), "kevra_setup_fiber_serdes_link_generic: No signal detected\n"),
            messages.end());
    }
}

TEST_F(KevraVZ101Test, LinkSetUpStopsAtAFailedDefaultOrPhysicalInterface) {
    // Word 0x0F is 15, outside a part of 8 words, so reading the default fails before anything is
    // programmed.
    hw_.nvm.word_size = 8;  // word 0x0F out of reach
    EXPECT_EQ(kevra_setup_link_VZ101(&hw_), KEVRA_ERR_NVM);
    EXPECT_EQ(hw_.fc.requested_mode, kevra_fc_full) << "the default routine's fallback";
    EXPECT_TRUE(WritesAmong({0x0028, 0x002C, 0x0030, 0x0170}).empty());

    // The full size is restored so that the default reads well again and the second failure can
    // only come from the physical interface.
    hw_.nvm.word_size = 64;
    // A lambda without captures converts to the plain function pointer the table holds. The empty
    // list of writes below then proves that the flow-control registers are programmed after this
    // step, not before it.
    hw_.mac.ops.setup_physical_interface = [](kevra_hw*) { return KEVRA_ERR_CONFIG; };
    accesses_.clear();
    EXPECT_EQ(kevra_setup_link_VZ101(&hw_), KEVRA_ERR_CONFIG);
    EXPECT_TRUE(WritesAmong({0x0028, 0x002C, 0x0030, 0x0170}).empty());
}

// ---- initialisation and reset ------------------------------------------------------------------------------

TEST_F(KevraVZ101Test, InitialisationUsesTheFamilysTablesAndReturnsTheLinkStatus) {
    const UINT8 address[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
    std::copy_n(address, 6, hw_.mac.addr);
    // Fairness is requested here and withdrawn in the second half of the test, so both outcomes of
    // the flag are checked against bit 2 of CTRL.
    hw_.dev_spec._VZ101.dma_fairness = TRUE;
    gbe_->Registers().Poke(kCtrl, 0x00000001);
    EXPECT_EQ(kevra_init_hw(&hw_), KEVRA_SUCCESS);

    EXPECT_EQ(WritesTo(0x0038), std::vector<UINT32>{0}) << "VLAN ether type";
    // The tables cover 0x0600 to 0x07FC and 0x0200 to 0x03FC. Comparing with a one-element list
    // requires exactly one zero write per entry, so both a skipped and a doubled entry fail.
    for (UINT32 i = 0; i < 128; ++i) {
        EXPECT_EQ(WritesTo(0x0600 + 4 * i), std::vector<UINT32>{0}) << "VLAN filter " << i;
        EXPECT_EQ(WritesTo(0x0200 + 4 * i), std::vector<UINT32>{0}) << "MTA " << i;
    }
    // This family's multicast and VLAN tables sit at 0x0200 and 0x0600, so a write to 0x5200 or
    // 0x5600 would mean the address was not translated.
    EXPECT_TRUE(WritesTo(0x5200).empty());
    EXPECT_TRUE(WritesTo(0x5600).empty());
    EXPECT_EQ(WritesTo(0x0040), std::vector<UINT32>{0x3C211B00});
    EXPECT_EQ(WritesTo(0x0044), std::vector<UINT32>{0x80005E4D});
    // Slot 14 is the last one, with its high half at 0x0040 + 112 + 4 = 0x00B4. The next slot
    // would begin at 0x00B8 and must stay untouched.
    EXPECT_EQ(WritesTo(0x0040 + 8 * 14 + 4), std::vector<UINT32>{0});
    EXPECT_TRUE(WritesTo(0x0040 + 8 * 15).empty()) << "15 slots";
    EXPECT_EQ(gbe_->Registers().Peek(kCtrl) & 0x4, 0x4u) << "DMA fairness";
    // 0x40EC is the last register of the counter list, so one read of it shows that the list ran
    // to its end once.
    EXPECT_EQ(ReadsOf(0x40EC), 1u) << "the counters cleared";
    EXPECT_EQ(WritesTo(0x0028), std::vector<UINT32>{0x00C28001}) << "the link set up";
    EXPECT_TRUE(WritesTo(kRctl).empty()) << "revision 2 only";
    const std::vector<std::string> messages = Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "kevra_init_hw_VZ101: Zeroing the MTA\n"), messages.end());
    // The link is set up before the counters are cleared.
    const auto linkAt = std::find(accesses_.begin(), accesses_.end(), Access{'W', 0x0028, 0x00C28001});
    const auto countersAt = std::find_if(accesses_.begin(), accesses_.end(),
                                         [](const Access& a) { return a.kind == 'R' && a.offset == 0x40EC; });
    // If the link write were missing, linkAt would be the end of the log and this comparison would
    // fail as well. The read count above covers the case of missing counter reads.
    EXPECT_LT(linkAt, countersAt);

    hw_.mac.ops.setup_physical_interface = [](kevra_hw*) { return KEVRA_ERR_PHY; };
    hw_.dev_spec._VZ101.dma_fairness = FALSE;
    // CTRL starts at zero here, so a fairness bit set without the request could not hide behind an
    // earlier value.
    gbe_->Registers().Poke(kCtrl, 0);
    Forget();
    EXPECT_EQ(kevra_init_hw(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(gbe_->Registers().Peek(kCtrl), 0u);
    EXPECT_EQ(ReadsOf(0x40EC), 1u) << "counters cleared after a failed link set-up too";
}

TEST_F(KevraVZ101Test, ResetQuiescesIssuesTheGlobalResetAndReloadsTheNvm) {
    gbe_->Registers().Poke(kCtrl, 0x00000041);
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_reset_hw(&hw_), KEVRA_SUCCESS);
    EXPECT_GE(NowUs() - start, 12000u) << "10 ms quiesce, 2 ms after the reload";
    EXPECT_EQ(gbe_->DeviceResets(), 1u);
    // The whole sequence is fixed. Interrupts, receiver and transmitter are stopped and flushed
    // before CTRL is read and written back with bit 26 added: 0x41 becomes 0x04000041. The
    // CTRL_EXT pair is the NVM reload. Interrupts are masked a second time after the reset, and
    // the final cause read discards what is pending.
    const std::vector<Access> expected = {
        {'W', kImc, 0xFFFFFFFF}, {'W', kRctl, 0},          {'W', kTctl, 0x8},  {'R', kStatus, 0x00080000},
        {'R', kCtrl, 0x41},      {'W', kCtrl, 0x04000041}, {'R', kCtrlExt, 0}, {'W', kCtrlExt, 0x2000},
        {'R', kStatus, 0x80000}, {'W', kImc, 0xFFFFFFFF},  {'R', kIcr, 0},
    };
    EXPECT_EQ(accesses_, expected);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"kevra_reset_hw_VZ101: Masking off all interrupts\n",
                                        "kevra_reset_hw_VZ101: Issuing a global reset to VZ101/VZ102 MAC\n"}));
    EXPECT_TRUE(CommandWrites().empty()) << "revision 2 only";
}

TEST_F(KevraVZ101Test, RevisionTwoTurnsMwiOffAndOnlyBackOnWhenItWasOn) {
    adapter_.InitFlags = TOVI_INIT_FLAG_COMMAND_REGISTER;
    hw_.revision_id = 2;
    // Bit 4 (0x0010) of the command word enables MWI. Saved as 0x0017 it was on, so 0x0007 is
    // written and then 0x0017 again. Saved as 0x0007 it was off, so only the first write is
    // allowed and the register must stay at 0x0007.
    for (const UINT16 saved : {UINT16{0x0017}, UINT16{0x0007}}) {
        SCOPED_TRACE(saved);
        hw_.bus.pci_cmd_word = saved;
        const std::vector<uint64_t> writes =
            saved == 0x0017 ? std::vector<uint64_t>{0x0007, 0x0017} : std::vector<uint64_t>{0x0007};

        // The command word as each STATUS flush and the interrupt-cause read see it.
        std::vector<UINT16> commandAt;
        // The dword at this offset holds the command word in its low half and the status word
        // above it, so the cast keeps the half that matters.
        const auto command = [this] { return static_cast<UINT16>(function_->Dword(sim::kPciCommandOffset)); };
        // The script notes the command word and then passes the read on to the device, so the
        // driver still sees the true STATUS. It refers to variables of this loop pass, so it has
        // to be removed before the pass ends.
        scripts_[kStatus] = [&] {
            commandAt.push_back(command());
            return static_cast<UINT32>(gbe_->Read(kStatus, 4));
        };
        scripts_[kIcr] = [&] {
            commandAt.push_back(command());
            return UINT32{0};
        };

        // The register is set on the simulated function before Forget(), so this preparation does
        // not count among the driver's command writes.
        function_->SetWord(sim::kPciCommandOffset, 0x0017);
        Forget();
        EXPECT_EQ(kevra_reset_hw_VZ101(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(CommandWrites(), writes);
        EXPECT_EQ(Messages().front(), "kevra_reset_hw_VZ101: Disabling MWI on VZ101 rev 2\n");
        // Off before the quiesce's flush, back on only after the reset, the reload and the cause read.
        ASSERT_FALSE(commandAt.empty());
        EXPECT_EQ(commandAt.front(), 0x0007);
        EXPECT_EQ(commandAt.back(), 0x0007);
        EXPECT_EQ(command(), saved == 0x0017 ? 0x0017 : 0x0007);
        // The reset's observations are dropped so that the indexes used below count only what
        // initialisation produced.
        commandAt.clear();

        function_->SetWord(sim::kPciCommandOffset, 0x0017);
        Forget();
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_init_hw_VZ101(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(CommandWrites(), writes);
        EXPECT_EQ(Messages().front(), "kevra_init_hw_VZ101: Disabling MWI on VZ101 rev 2.0\n");
        // The receiver is held in reset while the addresses are programmed: 1 before, 0 after, each flushed.
        EXPECT_EQ(WritesTo(kRctl), (std::vector<UINT32>{1, 0}));
        const auto first = std::find(accesses_.begin(), accesses_.end(), Access{'W', kRctl, 1});
        ASSERT_NE(first, accesses_.end());
        // The access right after the write must be a STATUS read: that read pushes the posted
        // write out to the device before the driver waits.
        EXPECT_EQ(std::next(first)->offset, kStatus);
        const auto rar0 = std::find_if(accesses_.begin(), accesses_.end(),
                                       [](const Access& a) { return a.kind == 'W' && a.offset == 0x0040; });
        const auto last = std::find(accesses_.begin(), accesses_.end(), Access{'W', kRctl, 0});
        // Slot 0 stands for the address programming: it must fall after the write of 1 and before
        // the write of 0.
        EXPECT_LT(first, rar0);
        EXPECT_LT(rar0, last);
        ASSERT_NE(last, accesses_.end());
        EXPECT_EQ(std::next(last)->offset, kStatus);
        // MWI comes back only after the receiver's release has been flushed.
        const auto flushes = std::count_if(accesses_.begin(), std::next(last, 2),
                                           [](const Access& a) { return a.kind == 'R' && a.offset == kStatus; });
        // Each STATUS read adds one entry to commandAt, and the count runs up to the read that
        // follows the release. Entry flushes - 1 therefore shows the command word at that moment.
        // The size check keeps the index in range.
        ASSERT_GE(commandAt.size(), static_cast<size_t>(flushes));
        EXPECT_EQ(commandAt[flushes - 1], 0x0007);
        EXPECT_EQ(command(), saved == 0x0017 ? 0x0017 : 0x0007);
        EXPECT_GE(NowUs() - start, 6000u);
        // The scripts hold references to commandAt and command, which end with this pass, so they
        // must not be left installed for the next one.
        scripts_.clear();
    }
}

TEST_F(KevraVZ101Test, CountersReadTheGenericListThenTheFamilysInOrder) {
    kevra_clear_hw_cntrs(&hw_);
    // The first 37 offsets are the generic list, ending at 0x40F4; the family's 12 follow, from
    // 0x405C to 0x40EC. The step backwards in address marks the seam, so sorting this list would
    // lose what the test checks.
    const std::vector<UINT32> expected = {
        0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038, 0x4040, 0x4048, 0x404C,
        0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080, 0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4,
        0x40A8, 0x40AC, 0x40B0, 0x40C0, 0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4, 0x405C, 0x4060,
        0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC,
    };
    std::vector<UINT32> reads;
    for (const Access& access : accesses_) {
        // The counters clear when they are read, so a write anywhere in the log is an error even
        // if the order of the reads is right.
        EXPECT_EQ(access.kind, 'R');
        reads.push_back(access.offset);
    }
    EXPECT_EQ(reads, expected);
}

}  // namespace
