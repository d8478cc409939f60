// The shared code's dispatchers, its SFP media byte, controller identification and set-up with its
// init-params runners, and the default tables' register routines over recorded MAC register slots.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_access_test_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::Line;
using tovi_test_module::SlotRecorder;

// These two bits are the level half of a recorded Line: entry traces carry kTrace, failures carry
// kError. The fixture switches on both, so the tests can compare whole log lines, level included.
constexpr UINT32 kTrace = 0x10000;
constexpr UINT32 kError = 0x40;

// One register access as the MAC register slots saw it.
using kevra_test::Access;

// A record over a live adapter whose MAC register slots read a register map and keep every access in order.
class KevraTest : public tovi_api_test::LiveAdapterTest {
protected:
    KevraTest() {
        // The rest of hw_ is value-initialised, so operation slots start out null and flags start
        // out zero; a test fills in just what its case needs.
        hw_.back = h_;
        // The map's operator[] creates a missing entry as zero, so a register that no test has set
        // reads as 0, and that read is still recorded.
        reads_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32* value) {
            *value = registers_[offset];
            accesses_.push_back({'R', offset, *value});
            return TOVI_STATUS{0};
        });
        // Writes go into the map the reads use, so a routine that polls a register gets back its
        // own last value. Nothing here sets or clears a bit by itself the way a device might,
        // which is why waits for a ready bit run out.
        writes_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32 value) {
            registers_[offset] = value;
            accesses_.push_back({'W', offset, value});
            return TOVI_STATUS{0};
        });
        // Without this mask the entry traces and error lines the tests compare would depend on
        // whatever debug setting was in force before.
        ToviEnableDebugPrint(kTrace | kError);
    }

    // The shared code's own lines (the core traces its register slots under the same category).
    std::vector<Line> KevraLines() {
        std::vector<Line> lines;
        for (Line& line : LogLines()) {
            // The match is on the text anywhere in the message, so a line is kept for naming a
            // kevra routine, whatever its level, and the original order is preserved.
            if (line.second.find("kevra") != std::string::npos) lines.push_back(std::move(line));
        }
        return lines;
    }

    kevra_hw hw_{};
    std::map<UINT32, UINT32> registers_;
    std::vector<Access> accesses_;
    // The recorders are declared after the map and the list because members are destroyed in
    // reverse order: the callbacks capture this, and what they use must outlive them.
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadMacRegister32> reads_{h_, 0};
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteMacRegister32> writes_{h_, 0};
};

// ---- dispatchers ---------------------------------------------------------------------------------

TEST_F(KevraTest, DispatchersOverEmptySlotsGiveTheirFixedAnswerAndTouchNothing) {
    UINT8 bytes[6] = {};
    UINT16 word = 0;
    UINT16 other = 0;
    kevra_nvm_protected_block block{};
    kevra_hw* hw = &hw_;
    // nullopt: the routine returns nothing.
    using Run = std::function<std::optional<INT32>()>;
    // Wraps a routine without a result so it fits the same table as the others. Its row then
    // expects nullopt, which cannot be confused with a routine that answered 0.
    auto none = [](auto call) {
        return Run([call] {
            call();
            return std::optional<INT32>{};
        });
    };
    // The answer for an empty slot is chosen per routine and follows no pattern a caller could
    // rely on: kevra_read_nvm gives -3 while kevra_write_nvm gives 0, and
    // kevra_update_nvm_checksum gives -3. Changing one of these values changes what callers see on
    // a family that leaves the slot empty.
    const std::vector<std::tuple<const char*, Run, std::optional<INT32>>> rows = {
        {"kevra_get_bus_info", [&] { return kevra_get_bus_info(hw); }, 0},
        {"kevra_clear_vfta", none([&] { kevra_clear_vfta(hw); }), std::nullopt},
        {"kevra_write_vfta", none([&] { kevra_write_vfta(hw, 5, 1); }), std::nullopt},
        {"kevra_update_mc_addr_list", none([&] { kevra_update_mc_addr_list(hw, bytes, 1); }), std::nullopt},
        {"kevra_check_for_link", [&] { return kevra_check_for_link(hw); }, -3},
        {"kevra_check_mng_mode", [&] { return kevra_check_mng_mode(hw); }, 0},
        {"kevra_reset_hw", [&] { return kevra_reset_hw(hw); }, -3},
        {"kevra_init_hw", [&] { return kevra_init_hw(hw); }, -3},
        {"kevra_setup_link", [&] { return kevra_setup_link(hw); }, -3},
        {"kevra_get_speed_and_duplex", [&] { return kevra_get_speed_and_duplex(hw, &word, &other); }, -3},
        {"kevra_setup_led", [&] { return kevra_setup_led(hw); }, 0},
        {"kevra_cleanup_led", [&] { return kevra_cleanup_led(hw); }, 0},
        {"kevra_blink_led", [&] { return kevra_blink_led(hw); }, 0},
        {"kevra_id_led_init", [&] { return kevra_id_led_init(hw); }, 0},
        {"kevra_led_on", [&] { return kevra_led_on(hw); }, 0},
        {"kevra_led_off", [&] { return kevra_led_off(hw); }, 0},
        {"kevra_config_collision_dist", none([&] { kevra_config_collision_dist(hw); }), std::nullopt},
        {"kevra_rar_set", none([&] { kevra_rar_set(hw, bytes, 1); }), std::nullopt},
        {"kevra_validate_mdi_setting", [&] { return kevra_validate_mdi_setting(hw); }, 0},
        {"kevra_get_mac_addr", none([&] { kevra_get_mac_addr(hw, bytes); }), std::nullopt},
        {"kevra_clear_hw_cntrs", none([&] { kevra_clear_hw_cntrs(hw); }), std::nullopt},
        {"kevra_set_obff_timer", [&] { return kevra_set_obff_timer(hw, 9); }, 0},
        {"kevra_power_up_fiber_serdes_link", none([&] { kevra_power_up_fiber_serdes_link(hw); }), std::nullopt},
        {"kevra_shutdown_fiber_serdes_link", none([&] { kevra_shutdown_fiber_serdes_link(hw); }), std::nullopt},
        {"kevra_get_thermal_sensor_data", [&] { return kevra_get_thermal_sensor_data(hw); }, 0},
        {"kevra_init_thermal_sensor_thresh", [&] { return kevra_init_thermal_sensor_thresh(hw); }, 0},
        {"kevra_check_polarity", [&] { return kevra_check_polarity(hw); }, 0},
        {"kevra_check_reset_block", [&] { return kevra_check_reset_block(hw); }, 0},
        {"kevra_acquire_phy", [&] { return kevra_acquire_phy(hw); }, 0},
        {"kevra_cfg_on_link_up", [&] { return kevra_cfg_on_link_up(hw); }, 0},
        {"kevra_get_cable_length", [&] { return kevra_get_cable_length(hw); }, 0},
        {"kevra_get_phy_info", [&] { return kevra_get_phy_info(hw); }, 0},
        {"kevra_phy_hw_reset", [&] { return kevra_phy_hw_reset(hw); }, 0},
        {"kevra_phy_commit", [&] { return kevra_phy_commit(hw); }, 0},
        {"kevra_read_phy_reg", [&] { return kevra_read_phy_reg(hw, 2, &word); }, 0},
        {"kevra_write_phy_reg", [&] { return kevra_write_phy_reg(hw, 2, 0x1234); }, 0},
        {"kevra_set_d0_lplu_state", [&] { return kevra_set_d0_lplu_state(hw, TRUE); }, 0},
        {"kevra_set_d3_lplu_state", [&] { return kevra_set_d3_lplu_state(hw, TRUE); }, 0},
        {"kevra_release_phy", none([&] { kevra_release_phy(hw); }), std::nullopt},
        {"kevra_power_down_phy", none([&] { kevra_power_down_phy(hw); }), std::nullopt},
        {"kevra_validate_nvm_checksum", [&] { return kevra_validate_nvm_checksum(hw); }, -3},
        {"kevra_update_nvm_checksum", [&] { return kevra_update_nvm_checksum(hw); }, -3},
        {"kevra_reload_nvm", none([&] { kevra_reload_nvm(hw); }), std::nullopt},
        {"kevra_read_nvm", [&] { return kevra_read_nvm(hw, 0, 1, &word); }, -3},
        {"kevra_write_nvm", [&] { return kevra_write_nvm(hw, 0, 1, &word); }, 0},
        {"kevra_get_protected_block_size", [&] { return kevra_get_protected_block_size(hw, &block, &word, 1); }, -3},
        {"kevra_get_protected_blocks",
         [&] { return kevra_get_protected_blocks(hw, &block, &other, 0xFFFFFFFF, &word, 1); }, -3},
        {"kevra_read_protected_blocks", [&] { return kevra_read_protected_blocks(hw, &block, 1, &word, 1); }, -3},
        {"kevra_write_protected_blocks", [&] { return kevra_write_protected_blocks(hw, &block, 1, &word, 1); }, -3},
    };
    for (const auto& [name, run, expected] : rows) {
        SCOPED_TRACE(name);
        // The copy is taken per row, so a change to hw_ is reported under the name of the routine
        // that made it.
        const kevra_hw before = hw_;
        // Both outputs are set to non-zero patterns before each run. A dispatcher that cleared its
        // output on the empty path would therefore fail the checks below, as would one that stored
        // a value.
        word = 0x5A5A;
        other = 0xA5A5;
        EXPECT_EQ(run(), expected);
        EXPECT_EQ(std::memcmp(&before, &hw_, sizeof hw_), 0);
        EXPECT_EQ(word, 0x5A5A);
        EXPECT_EQ(other, 0xA5A5);
    }
    // Checked once for the whole table: none of the rows may reach a register or print a line, so
    // the dispatchers themselves have no entry trace.
    EXPECT_EQ(accesses_, std::vector<Access>{});
    EXPECT_EQ(KevraLines(), std::vector<Line>{});
}

// A slot that keeps its arguments and answers a fixed value.
struct Seen {
    // Static because the slots are plain function pointers: a lambda converts to one only if it
    // captures nothing, so it needs somewhere outside the test body to leave its arguments.
    static inline std::vector<UINT32> arguments;
    static inline kevra_hw* hw = nullptr;
};

// Covers four shapes of slot: one with two outputs, one with a BOOLEAN answer, one that fails
// after storing data, and one without a result. In each case the dispatcher must neither alter the
// arguments nor translate the answer.
TEST_F(KevraTest, DispatchersPassArgumentsAndResultsThrough) {
    // The static vector outlives a test, so it is emptied before use.
    Seen::arguments.clear();
    hw_.mac.ops.get_link_up_info = [](kevra_hw* hw, UINT16* speed, UINT16* duplex) -> INT32 {
        Seen::hw = hw;
        *speed = 1000;
        *duplex = 2;
        return 7;
    };
    hw_.mac.ops.check_mng_mode = [](kevra_hw*) -> BOOLEAN { return TRUE; };
    // Stores a word and still answers -1, so the test can tell that the failure comes back
    // unchanged and that the data already written is left in place.
    hw_.nvm.ops.read = [](kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) -> INT32 {
        Seen::arguments = {offset, words};
        data[0] = 0xBEEF;
        return -1;
    };
    hw_.mac.ops.write_vfta = [](kevra_hw*, UINT32 offset, UINT32 value) { Seen::arguments = {offset, value}; };

    UINT16 speed = 0;
    UINT16 duplex = 0;
    EXPECT_EQ(kevra_get_speed_and_duplex(&hw_, &speed, &duplex), 7);
    EXPECT_EQ(Seen::hw, &hw_);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(duplex, 2);
    EXPECT_EQ(kevra_check_mng_mode(&hw_), TRUE);
    UINT16 word = 0;
    // The count of 3 is merely handed on. The slot above stores one word, so a single variable is
    // enough here; a slot that honoured the count would need room for three.
    EXPECT_EQ(kevra_read_nvm(&hw_, 0x37, 3, &word), -1);
    EXPECT_EQ(Seen::arguments, (std::vector<UINT32>{0x37, 3}));
    EXPECT_EQ(word, 0xBEEF);
    // The value has its top and bottom bits set, so a narrowed argument would show up.
    kevra_write_vfta(&hw_, 127, 0x80000001);
    EXPECT_EQ(Seen::arguments, (std::vector<UINT32>{127, 0x80000001}));
}

TEST_F(KevraTest, ReadMacAddrFillsBothAddressesFromSlotZeroWithAnEmptySlot) {
    hw_.mac.type = kevra_VZ121;  // a family whose registers need no translation
    // The address is stored lowest byte first: 0x78563412 yields 12 34 56 78, and the low half of
    // the second register, 0xBC9A, yields 9A BC. The top bit of that register is no part of the
    // address and must not leak into the result.
    registers_[0x05400] = 0x78563412;
    registers_[0x05404] = 0x8000BC9A;
    EXPECT_EQ(kevra_read_mac_addr(&hw_), 0);
    const std::array<UINT8, 6> expected = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    EXPECT_EQ(std::to_array(hw_.mac.perm_addr), expected);
    EXPECT_EQ(std::to_array(hw_.mac.addr), expected);
    // One read per register, low half first. A second pass over the registers to fill the other
    // address would fail this comparison.
    EXPECT_EQ(accesses_, (std::vector<Access>{{'R', 0x05400, 0x78563412}, {'R', 0x05404, 0x8000BC9A}}));

    // A family's own routine replaces the register reads.
    accesses_.clear();
    hw_.mac.ops.read_mac_addr = [](kevra_hw*) -> INT32 { return -1; };
    EXPECT_EQ(kevra_read_mac_addr(&hw_), -1);
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

// The steps below share hw_ and the register map, so later ones run on what earlier ones left
// behind. Moving a step may mean setting its registers and fields again.
TEST_F(KevraTest, DirectRoutinesRunTheirGenericFormsWhateverTheTablesHold) {
    hw_.mac.type = kevra_VZ121;  // a family whose registers need no translation
    registers_[0x0000] = 0x00000241;
    hw_.fc.current_mode = kevra_fc_full;
    EXPECT_EQ(kevra_force_mac_fc(&hw_), 0);
    // The bits already in the register survive: 0x00000241 | 0x18000000 = 0x18000241.
    EXPECT_EQ(registers_[0x0000], 0x18000241u) << "receive and transmit pause, bits 27 and 28";

    // Group 01:00:5E:00:00:FB with 128 MTA registers and filter type 0: address bits 36-47, 0xFB0.
    hw_.mac.mta_reg_count = 128;
    UINT8 group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
    EXPECT_EQ(kevra_hash_mc_addr(&hw_, group), 0xFB0u);
    // The SerDes control's byte 0x1B := 0x23; the register never shows ready.
    EXPECT_EQ(kevra_write_8bit_ctrl_reg(&hw_, 0x0024, 0x1B, 0x23), -2);
    EXPECT_EQ(registers_[0x0024], 0x00001B23u);
    // Not on PCI Express: nothing to stop.
    hw_.bus.type = kevra_bus_type_pci;
    // kevra_force_mac_fc left its pause bits in this register, so the plain value is restored to
    // make an unwanted change visible.
    registers_[0x0000] = 0x00000241;
    EXPECT_EQ(kevra_disable_pcie_master(&hw_), 0);
    EXPECT_EQ(registers_[0x0000], 0x00000241u);
    hw_.mac.adaptive_ifs = TRUE;
    // A non-zero start shows that the reset really writes 0 and does not just find it there.
    registers_[0x0458] = 55;
    kevra_reset_adaptive(&hw_);
    EXPECT_EQ(registers_[0x0458], 0u);
    EXPECT_EQ(hw_.mac.ifs_min_val, 40);
    EXPECT_EQ(hw_.mac.ifs_max_val, 80);
    // More collisions than the ratio allows over enough packets: the first step is the minimum.
    hw_.mac.collision_delta = 1000;
    hw_.mac.tx_packet_delta = 2000;
    // Relies on the kevra_reset_adaptive call above, which set the minimum of 40 and the maximum
    // of 80. The first step taken here is that 40, written to the same register the reset had
    // cleared.
    kevra_update_adaptive(&hw_);
    EXPECT_TRUE(hw_.mac.in_ifs_mode);
    EXPECT_EQ(registers_[0x0458], 40u);

    // Header bytes 10 00 00 00 00 00 04 00 sum to 0x14: the checksum byte becomes 0xEC.
    kevra_host_mng_command_header hdr{};
    hdr.command_id = 0x10;
    hdr.command_length = 4;
    EXPECT_EQ(kevra_mng_write_cmd_header(&hw_, &hdr), 0);
    // The eight header bytes go out as two little-endian words. The checksum sits in byte 1, so 10
    // EC 00 00 becomes 0x0000EC10, and the length sits in bytes 6 and 7, so 00 00 04 00 becomes
    // 0x00040000. The checksum brings the byte sum to zero modulo 256: 0x14 + 0xEC = 0x100.
    EXPECT_EQ(registers_[0x8800], 0x0000EC10u);
    EXPECT_EQ(registers_[0x8804], 0x00040000u);

    UINT8 bytes[4] = {1, 2, 3, 4};
    UINT8 sum = 0;
    // Offset 8 lands just behind the header, at 0x8800 + 8 = 0x8808. The bytes are packed lowest
    // first, and the running sum comes to 1 + 2 + 3 + 4 = 10, ready for a header checksum.
    EXPECT_EQ(kevra_mng_host_if_write(&hw_, bytes, 4, 8, &sum), 0);
    EXPECT_EQ(registers_[0x8808], 0x04030201u);
    EXPECT_EQ(sum, 10);
    // A length of zero is refused with -4 and not treated as an empty write that succeeds.
    EXPECT_EQ(kevra_mng_host_if_write(&hw_, bytes, 0, 8, &sum), -4);

    // Without the manageability subsystem the host interface stays shut and transmit filtering off.
    EXPECT_EQ(kevra_mng_enable_host_if(&hw_), -11);
    EXPECT_EQ(kevra_mng_write_dhcp_info(&hw_, bytes, 4), -11);
    // Set beforehand so the FALSE below can only come from the routine. Note that it answers 0
    // although filtering ends up off, so the result alone does not tell a caller the outcome.
    hw_.mac.tx_pkt_filtering = TRUE;
    EXPECT_EQ(kevra_enable_tx_pkt_filtering(&hw_), 0);
    EXPECT_EQ(hw_.mac.tx_pkt_filtering, FALSE);

    hw_.nvm.ops.read = [](kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) -> INT32 {
        // Word 8 answers 0x1234 and any other word 0x5678, so the number read from words 8 and 9
        // is 0x1234 << 16 | 0x5678 = 0x12345678.
        for (UINT16 i = 0; i < words; ++i) data[i] = offset + i == 8 ? 0x1234 : 0x5678;
        return 0;
    };
    UINT32 value = 0;
    EXPECT_EQ(kevra_read_pba_num(&hw_, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(kevra_read_pba_length(&hw_, &value), 0);
    EXPECT_EQ(value, 11u) << "a numeric PBA reads as 11 bytes";
    // Exactly the 11 bytes reported above: the digits 1234 and 56, a dash, a fixed 0, the digits
    // 78, and the terminating zero. The string form therefore differs from the plain hexadecimal
    // number.
    UINT8 text[11] = {};
    EXPECT_EQ(kevra_read_pba_string(&hw_, text, sizeof text), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "123456-078");
}

TEST_F(KevraTest, PowerUpPhyRunsSetupLinkWithOrWithoutPowerUp) {
    // Static so that the lambdas below can record into it without a capture and still convert to
    // function pointers.
    static std::vector<std::string> calls;
    hw_.mac.ops.setup_link = [](kevra_hw*) -> INT32 {
        calls.push_back("setup_link");
        return -2;
    };
    for (const bool withPowerUp : {false, true}) {
        SCOPED_TRACE(withPowerUp);
        calls.clear();
        // The named pointer gives the conditional expression below its type; a lambda and nullptr
        // have no common type of their own.
        void (*powerUp)(kevra_hw*) = [](kevra_hw*) { calls.push_back("power_up"); };
        hw_.phy.ops.power_up = withPowerUp ? powerUp : nullptr;
        kevra_power_up_phy(&hw_);
        // Power has to come up before the link is set up, and a missing power_up slot must not
        // keep setup_link from running.
        EXPECT_EQ(calls, withPowerUp ? (std::vector<std::string>{"power_up", "setup_link"})
                                     : std::vector<std::string>{"setup_link"});
    }
}

// Pins the bit layout of the structure, which the language leaves to the compiler. std::bit_cast
// also refuses to build if the structure is not exactly one byte.
TEST(SfpKevraFlags, EachBitOfTheIdByteNamesItsMedium) {
    const std::vector<std::pair<UINT8, std::function<unsigned(sfp_kevra_flags)>>> rows = {
        {0x01, [](sfp_kevra_flags f) { return unsigned{f.sx_1000}; }},
        {0x02, [](sfp_kevra_flags f) { return unsigned{f.lx_1000}; }},
        {0x04, [](sfp_kevra_flags f) { return unsigned{f.cx_1000}; }},
        {0x08, [](sfp_kevra_flags f) { return unsigned{f.t_1000}; }},
        {0x10, [](sfp_kevra_flags f) { return unsigned{f.lx_100}; }},
        {0x20, [](sfp_kevra_flags f) { return unsigned{f.fx_100}; }},
        {0x40, [](sfp_kevra_flags f) { return unsigned{f.bx10_10}; }},
        {0x80, [](sfp_kevra_flags f) { return unsigned{f.px_10}; }},
    };
    for (const auto& [byte, member] : rows) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << unsigned{byte});
        // Each single-bit byte is checked against all eight members, not just its own, so two
        // swapped or overlapping members fail.
        for (const auto& [other, otherMember] : rows) {
            EXPECT_EQ(otherMember(std::bit_cast<sfp_kevra_flags>(byte)), other == byte ? 1u : 0u);
        }
    }
}

// ---- identification ------------------------------------------------------------------------------

struct TypeRange {
    kevra_mac_type type;
    UINT16 first;
    // Inclusive: a type with a single identifier has first equal to last.
    UINT16 last;
};

// Consecutive from 0x7A00 in type order, with each type's count of identifiers.
constexpr TypeRange kTypeRanges[] = {
    {kevra_VZ101, 0x7A00, 0x7A00},       {kevra_VZ102, 0x7A01, 0x7A02},       {kevra_VZ103, 0x7A03, 0x7A06},
    {kevra_VZ104, 0x7A07, 0x7A0B},       {kevra_VZ105, 0x7A0C, 0x7A0D},       {kevra_VZ105_rev_3, 0x7A0E, 0x7A10},
    {kevra_VZ106, 0x7A11, 0x7A13},       {kevra_VZ106_rev_3, 0x7A14, 0x7A1A}, {kevra_VZ107, 0x7A1B, 0x7A1D},
    {kevra_VZ107_rev_2, 0x7A1E, 0x7A21}, {kevra_VZ108, 0x7A22, 0x7A23},       {kevra_VZ108_rev_2, 0x7A24, 0x7A24},
    {kevra_VZ111, 0x7A25, 0x7A30},       {kevra_VZ112, 0x7A31, 0x7A34},       {kevra_VZ113, 0x7A35, 0x7A37},
    {kevra_VZ114, 0x7A38, 0x7A3A},       {kevra_VZ115, 0x7A3B, 0x7A3B},       {kevra_vz116lan, 0x7A3C, 0x7A3F},
    {kevra_vth8lan, 0x7A40, 0x7A47},     {kevra_vth9lan, 0x7A48, 0x7A53},     {kevra_vth10lan, 0x7A54, 0x7A59},
    {kevra_vqtlan, 0x7A5A, 0x7A5F},      {kevra_vqt2lan, 0x7A60, 0x7A61},     {kevra_vqt_kmo, 0x7A62, 0x7A65},
    {kevra_VZ121, 0x7A66, 0x7A6C},       {kevra_VZ122, 0x7A6D, 0x7A75},       {kevra_VZ123, 0x7A76, 0x7A82},
    {kevra_vz124, 0x7A83, 0x7A8A},       {kevra_vz125, 0x7A8B, 0x7A8E},       {kevra_vz126, 0x7A8F, 0x7A98},
    {kevra_vz127, 0x7A99, 0x7A9B},       {kevra_vfadapt, 0x7A9C, 0x7A9D},     {kevra_vfadapt_vz124, 0x7A9E, 0x7A9F},
};

TEST_F(KevraTest, EachTypesFirstAndLastIdentifierGiveItsType) {
    for (const TypeRange& range : kTypeRanges) {
        for (const UINT16 id : {range.first, range.last}) {
            SCOPED_TRACE(testing::Message() << "device 0x" << std::hex << id);
            // Cleared for each identifier. Otherwise the type found for a range's first identifier
            // would still be there for its last, and a lookup that stored nothing could pass.
            hw_.mac.type = kevra_undefined;
            hw_.device_id = id;
            EXPECT_EQ(kevra_set_mac_type(&hw_), 0);
            EXPECT_EQ(hw_.mac.type, range.type);
        }
    }
    EXPECT_EQ(KevraLines().front(), (Line{kTrace, "Entering kevra_set_mac_type\n"}));
    // Every identifier once, every one of them in a range above.
    std::set<UINT16> ids;
    // The set holds distinct values: 160 of them between 0x7A00 and 0x7A9F, a span of exactly 0xA0
    // = 160, means no identifier in that span is absent from the table.
    for (const kevra_device_id_entry& entry : kevra_device_ids) ids.insert(entry.device_id);
    EXPECT_EQ(ids.size(), 160u);
    EXPECT_EQ(*ids.begin(), 0x7A00);
    EXPECT_EQ(*ids.rbegin(), 0x7A9F);
}

// ---- set-up --------------------------------------------------------------------------------------

// Puts a family's hook in and takes it out again.
class ScopedHook {
public:
    // The type must fall inside a row of the table, since row_ stays null otherwise and is used
    // right after the loop. The replacement applies to the whole row, so other types in the same
    // range get the test's hook as well.
    ScopedHook(kevra_mac_type type, void (*hook)(kevra_hw*)) {
        for (kevra_family_hook_row& row : kevra_family_hooks) {
            if (type >= row.first && type <= row.last) row_ = &row;
        }
        previous_ = row_->hook;
        row_->hook = hook;
    }
    // kevra_family_hooks is shared by the whole program, so the old hook has to return even when a
    // test leaves early; otherwise later set-ups would run a test's routine.
    ~ScopedHook() { row_->hook = previous_; }
    // A copy would put the old hook back a second time, possibly over one installed since.
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

private:
    kevra_family_hook_row* row_ = nullptr;
    void (*previous_)(kevra_hw*) = nullptr;
};

// Serves by its address: a test compares the slot with it to see that set-up did not overwrite the
// slot.
INT32 Sentinel(kevra_hw*) {
    return 99;
}

// What the init-params routines of a family under test did.
struct Family {
    // Static for the same reason as in Seen: the hook and the init routines are plain function
    // pointers and cannot carry state.
    static inline std::vector<std::string> ran;
    static inline INT32 macAnswer = 0;
};

class SetupTest : public KevraTest {
protected:
    SetupTest() {
        // Static members keep their contents from one test to the next, so each fixture starts
        // them afresh.
        Family::ran.clear();
        Family::macAnswer = 0;
        // Set-up asks for mapped registers and fails with -3 on a null address; any non-null
        // address will do here, because register accesses end in the recorders.
        hw_.hw_addr = mapped_;
        hw_.device_id = 0x7A66;  // a VZ121
        // A marker that differs from the 10 the NVM runner stores. If it is still 7 after set-up,
        // that runner did not get as far as its settings.
        hw_.nvm.semaphore_delay = 7;
    }
    // A family whose hook fills the four init_params with routines that keep their order.
    static void FamilyHook(kevra_hw* hw) {
        Family::ran.push_back("hook");
        hw->mac.ops.init_params = [](kevra_hw*) -> INT32 {
            Family::ran.push_back("mac");
            // The MAC routine is the one whose answer a test can choose, which is enough to stop
            // the sequence at its first area.
            return Family::macAnswer;
        };
        // push_back returns nothing, so the comma expression supplies the 0 that reports success.
        hw->nvm.ops.init_params = [](kevra_hw*) -> INT32 { return Family::ran.push_back("nvm"), 0; };
        hw->phy.ops.init_params = [](kevra_hw*) -> INT32 { return Family::ran.push_back("phy"), 0; };
        hw->mbx.ops.init_params = [](kevra_hw*) -> INT32 { return Family::ran.push_back("mbx"), 0; };
    }
    UINT8 mapped_[4] = {};
};

TEST_F(SetupTest, AnUnknownDeviceLeavesTypeAndTablesAlone) {
    // One past the last known identifier, 0x7A9F.
    hw_.device_id = 0x7AA0;
    hw_.mac.type = kevra_VZ122;
    hw_.mac.ops.init_params = Sentinel;
    EXPECT_EQ(kevra_setup_init_funcs(&hw_, TRUE), -5);
    EXPECT_EQ(hw_.mac.type, kevra_VZ122);
    EXPECT_EQ(hw_.mac.ops.init_params, &Sentinel);
    // rar_set was null from the start, so finding it null shows that the default tables were not
    // filled in either. Identification has to succeed before any slot is touched.
    EXPECT_EQ(hw_.mac.ops.rar_set, nullptr);
    EXPECT_EQ(KevraLines(), (std::vector<Line>{{kTrace, "Entering kevra_set_mac_type\n"},
                                               {kError,
                                                "kevra_setup_init_funcs: ERROR: MAC type could not be "
                                                "set properly.\n"}}));
}

// Shows the order inside set-up: the type is determined first, the mapping is checked next, and
// the tables come last. A caller that gets -3 here is left with a valid type but empty slots.
TEST_F(SetupTest, UnmappedRegistersSetTheTypeButNoTable) {
    hw_.hw_addr = nullptr;
    EXPECT_EQ(kevra_setup_init_funcs(&hw_, TRUE), -3);
    EXPECT_EQ(hw_.mac.type, kevra_VZ121);
    EXPECT_EQ(hw_.mac.ops.rar_set, nullptr);
    EXPECT_EQ(KevraLines().back(), (Line{kError, "kevra_setup_init_funcs: ERROR: Registers not mapped\n"}));
}

TEST_F(SetupTest, WithoutInitDeviceTheHookRunsButNoRunner) {
    ScopedHook hook(kevra_VZ121, FamilyHook);
    EXPECT_EQ(kevra_setup_init_funcs(&hw_, FALSE), 0);
    EXPECT_EQ(Family::ran, std::vector<std::string>{"hook"});
    // With FALSE the tables are filled but the NVM runner has not stored its delay; a caller who
    // chooses this has to call the runners before relying on such settings.
    EXPECT_EQ(hw_.nvm.semaphore_delay, 7u);
}

TEST_F(SetupTest, InitDeviceRunsTheFourAreasInOrder) {
    ScopedHook hook(kevra_VZ121, FamilyHook);
    EXPECT_EQ(kevra_setup_init_funcs(&hw_, TRUE), 0);
    // The four area names can appear only if the hook's own init_params routines are in the slots
    // when the runners start, so nothing may overwrite them after the hook has run.
    EXPECT_EQ(Family::ran, (std::vector<std::string>{"hook", "mac", "nvm", "phy", "mbx"}));
    EXPECT_EQ(hw_.nvm.semaphore_delay, 10u);
}

TEST(FamilyHooks, EveryMacTypeHasExactlyOneFamilyWithAHook) {
    // Starts at the first real type and stops before kevra_num_macs, so kevra_undefined needs no
    // row. A gap would leave a type without a hook, and an overlap would make the choice depend on
    // row order.
    for (unsigned type = kevra_VZ101; type < kevra_num_macs; ++type) {
        SCOPED_TRACE(type);
        int rows = 0;
        for (const kevra_family_hook_row& row : kevra_family_hooks) {
            if (type >= row.first && type <= row.last) {
                ++rows;
                EXPECT_NE(row.hook, nullptr);
            }
        }
        EXPECT_EQ(rows, 1);
    }
}

TEST_F(SetupTest, AFailingMacInitStopsBeforeTheNvmRunner) {
    ScopedHook hook(kevra_VZ121, FamilyHook);
    Family::macAnswer = -5;
    EXPECT_EQ(kevra_setup_init_funcs(&hw_, TRUE), -5);
    // The MAC answer is returned as it is, and the NVM, PHY and mailbox routines are skipped: the
    // first failure ends the sequence.
    EXPECT_EQ(Family::ran, (std::vector<std::string>{"hook", "mac"}));
    EXPECT_EQ(hw_.nvm.semaphore_delay, 7u);
    EXPECT_EQ(KevraLines().back(), (Line{kError, "kevra_init_mac_params: MAC Initialization Error\n"}));
}

TEST_F(SetupTest, AnEmptyInitParamsSlotIsAConfigurationError) {
    ScopedHook hook(kevra_VZ121, [](kevra_hw* hw) {
        // FamilyHook goes first because it fills all four slots; clearing the NVM slot before it
        // would have no effect.
        FamilyHook(hw);
        hw->nvm.ops.init_params = nullptr;
    });
    EXPECT_EQ(kevra_setup_init_funcs(&hw_, TRUE), -3);
    EXPECT_EQ(Family::ran, (std::vector<std::string>{"hook", "mac"}));
    // The delay is still 7, so the runner looks at its slot before it stores any setting.
    EXPECT_EQ(hw_.nvm.semaphore_delay, 7u);
    EXPECT_EQ(KevraLines().back(), (Line{kError, "kevra_init_nvm_params: nvm.init_nvm_params was NULL\n"}));
}

TEST_F(SetupTest, EachRunnerNamesItsAreaWhenItsSlotIsEmptyOrFails) {
    // Each row holds the address of the slot inside hw_, so the loop can empty it and fill it
    // without knowing the area. The runners are called directly here, with no set-up before them.
    const std::vector<std::tuple<INT32 (*)(kevra_hw*), INT32 (**)(kevra_hw*), const char*, const char*>> rows = {
        {kevra_init_mac_params, &hw_.mac.ops.init_params, "kevra_init_mac_params: mac.init_mac_params was NULL\n",
         "kevra_init_mac_params: MAC Initialization Error\n"},
        {kevra_init_nvm_params, &hw_.nvm.ops.init_params, "kevra_init_nvm_params: nvm.init_nvm_params was NULL\n",
         "kevra_init_nvm_params: NVM Initialization Error\n"},
        {kevra_init_phy_params, &hw_.phy.ops.init_params, "kevra_init_phy_params: phy.init_phy_params was NULL\n",
         "kevra_init_phy_params: PHY Initialization Error\n"},
        {kevra_init_mbx_params, &hw_.mbx.ops.init_params, "kevra_init_mbx_params: mbx.init_mbx_params was NULL\n",
         "kevra_init_mbx_params: Mailbox Initialization Error\n"},
    };
    for (const auto& [runner, slot, nullMessage, errorMessage] : rows) {
        SCOPED_TRACE(nullMessage);
        *slot = nullptr;
        // The log is emptied before both calls, so the comparison proves that the runner prints
        // its error line and nothing else, not even an entry trace.
        SystemLog().clear();
        EXPECT_EQ(runner(&hw_), -3);
        EXPECT_EQ(KevraLines(), (std::vector<Line>{{kError, nullMessage}}));
        *slot = [](kevra_hw*) -> INT32 { return -2; };
        SystemLog().clear();
        EXPECT_EQ(runner(&hw_), -2);
        EXPECT_EQ(KevraLines(), (std::vector<Line>{{kError, errorMessage}}));
    }
}

// Slot numbers of each table that hold null.
template <typename Table>
std::vector<int> NullSlots(const Table& table) {
    // Views the table as an array of pointers, which holds as long as it contains nothing but
    // function pointers of the size of void*. A slot's number is its position in the declaration,
    // so inserting or moving a member shifts the numbers the tests list.
    std::array<void*, sizeof(Table) / sizeof(void*)> slots{};
    std::memcpy(slots.data(), &table, sizeof table);
    std::vector<int> empty;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] == nullptr) empty.push_back(static_cast<int>(i));
    }
    return empty;
}

TEST_F(SetupTest, AfterSetUpOnlyTheListedSlotsStayEmpty) {
    // No ScopedHook here, so the hook registered for the VZ121 row runs. The lists below thus
    // describe the defaults together with whatever that hook adds or replaces.
    EXPECT_EQ(kevra_setup_init_funcs(&hw_, FALSE), 0);
    // id_led_init, shutdown_serdes, power_up_serdes, get_thermal_sensor_data, init_thermal_sensor_thresh,
    // acquire_swfw_sync, release_swfw_sync.
    EXPECT_EQ(NullSlots(hw_.mac.ops), (std::vector<int>{1, 16, 17, 28, 29, 30, 31}));
    EXPECT_EQ(NullSlots(hw_.phy.ops), std::vector<int>{});
    // get_protected_blocks: only a family's table walks.
    EXPECT_EQ(NullSlots(hw_.nvm.ops), std::vector<int>{10});
    EXPECT_EQ(NullSlots(hw_.mbx.ops), std::vector<int>{});
    // Filling the tables is pure memory work: with init_device FALSE no register may be read or
    // written.
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

TEST_F(SetupTest, EmptyOperationsTraceTheirEntryAndWriteNoOutput) {
    EXPECT_EQ(kevra_setup_init_funcs(&hw_, FALSE), 0);
    // Drops the lines set-up itself printed, so that the list below holds just the traces of the
    // operations.
    SystemLog().clear();
    UINT16 word = 0x5A5A;
    UINT16 other = 0xA5A5;
    UINT8 byte = 0x5A;
    // The routine answers 0 but leaves speed and duplex as they were, so success does not mean the
    // outputs were stored. Compare the dispatcher over a null slot, which answers -3: filling a
    // slot with an empty routine turns that error into a success.
    EXPECT_EQ(hw_.mac.ops.get_link_up_info(&hw_, &word, &other), 0);
    EXPECT_EQ(hw_.mac.ops.check_mng_mode(&hw_), FALSE);
    EXPECT_EQ(hw_.phy.ops.read_reg(&hw_, 1, &word), 0);
    EXPECT_EQ(hw_.phy.ops.read_i2c_byte(&hw_, 0, 0xA0, &byte), 0);
    EXPECT_EQ(hw_.nvm.ops.read(&hw_, 0, 1, &word), 0);
    EXPECT_EQ(hw_.nvm.ops.valid_led_default(&hw_, &word), 0);
    EXPECT_EQ(hw_.mbx.ops.check_for_msg(&hw_, 0), 0);
    hw_.phy.ops.power_down(&hw_);
    EXPECT_EQ(word, 0x5A5A);
    EXPECT_EQ(other, 0xA5A5);
    EXPECT_EQ(byte, 0x5A);
    // The traced names show which routine sits in which slot. Some slots share a general one:
    // power_down traces kevra_null_phy_generic, and check_for_msg traces
    // kevra_null_mbx_check_for_flag.
    EXPECT_EQ(KevraLines(), (std::vector<Line>{
                                {kTrace, "Entering kevra_null_link_info\n"},
                                {kTrace, "Entering kevra_null_mng_mode\n"},
                                {kTrace, "Entering kevra_null_read_reg\n"},
                                {kTrace, "Entering kevra_read_i2c_byte_null\n"},
                                {kTrace, "Entering kevra_null_read_nvm\n"},
                                {kTrace, "Entering kevra_null_led_default\n"},
                                {kTrace, "Entering kevra_null_mbx_check_for_flag\n"},
                                {kTrace, "Entering kevra_null_phy_generic\n"},
                            }));
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

TEST_F(KevraTest, PfMailboxSettingsOnlyOnTheTypesWithVirtualFunctions) {
    // VZ123 lies between two types that do get the settings, so the routine has to pick its types
    // one by one; a range from VZ122 to vz125 would be wrong.
    const std::vector<std::pair<kevra_mac_type, bool>> rows = {
        {kevra_VZ121, false}, {kevra_VZ122, true}, {kevra_VZ123, false},
        {kevra_vz124, true},  {kevra_vz125, true}, {kevra_vz126, false},
    };
    for (const auto& [type, pf] : rows) {
        SCOPED_TRACE(type);
        hw_.mac.type = type;
        // All starting values are non-zero, so clearing a field and leaving it alone give
        // different results.
        hw_.mbx.timeout = 2000;
        hw_.mbx.usec_delay = 500;
        hw_.mbx.size = 3;
        hw_.mbx.stats = {1, 2, 3, 4, 5};
        SystemLog().clear();
        // The answer is 0 for both groups of types, so a caller cannot learn from it whether the
        // settings were made.
        EXPECT_EQ(kevra_init_mbx_params_pf(&hw_), 0);
        EXPECT_EQ(hw_.mbx.timeout, pf ? 0u : 2000u);
        EXPECT_EQ(hw_.mbx.usec_delay, pf ? 0u : 500u);
        EXPECT_EQ(hw_.mbx.size, pf ? 16 : 3);
        const kevra_mbx_stats& stats = hw_.mbx.stats;
        EXPECT_EQ((std::vector<UINT32>{stats.msgs_tx, stats.msgs_rx, stats.acks, stats.reqs, stats.rsts}),
                  pf ? std::vector<UINT32>(5, 0) : (std::vector<UINT32>{1, 2, 3, 4, 5}));
        EXPECT_EQ(KevraLines(), (std::vector<Line>{{kTrace, "Entering kevra_init_mbx_params_pf\n"}}));
    }
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

TEST_F(KevraTest, TheOtherEmptyRoutinesAnswerZeroAndOnlyTraceTheirName) {
    UINT8 bytes[6] = {};
    UINT16 word = 0x5A5A;
    UINT32 dword = 0xA5A5A5A5;
    kevra_hw* hw = &hw_;
    // Where a routine returns nothing, the lambda supplies the 0 itself; for those rows the real
    // checks are the trace line and the unchanged hw_. The name in a row doubles as the expected
    // trace text, so renaming a routine means changing both.
    const std::vector<std::pair<const char*, std::function<INT32()>>> rows = {
        {"kevra_null_ops_generic", [&] { return kevra_null_ops_generic(hw); }},
        {"kevra_null_mac_generic", [&] { return kevra_null_mac_generic(hw), 0; }},
        {"kevra_null_set_obff_timer", [&] { return kevra_null_set_obff_timer(hw, 9); }},
        {"kevra_null_update_mc", [&] { return kevra_null_update_mc(hw, bytes, 1), 0; }},
        {"kevra_null_write_vfta", [&] { return kevra_null_write_vfta(hw, 5, 1), 0; }},
        {"kevra_null_rar_set", [&] { return kevra_null_rar_set(hw, bytes, 1), 0; }},
        {"kevra_null_mac_addr", [&] { return kevra_null_mac_addr(hw, bytes), 0; }},
        {"kevra_null_write_nvm", [&] { return kevra_null_write_nvm(hw, 0, 1, &word); }},
        {"kevra_null_nvm_generic", [&] { return kevra_null_nvm_generic(hw), 0; }},
        {"kevra_null_mbx_transact", [&] { return kevra_null_mbx_transact(hw, &dword, 1, 0); }},
    };
    for (const auto& [name, run] : rows) {
        SCOPED_TRACE(name);
        const kevra_hw before = hw_;
        SystemLog().clear();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(KevraLines(), (std::vector<Line>{{kTrace, std::string("Entering ") + name + "\n"}}));
        EXPECT_EQ(std::memcmp(&before, &hw_, sizeof hw_), 0);
    }
    // The buffers are shared by all rows and checked once at the end, so a failure here does not
    // say which routine wrote to them.
    EXPECT_EQ(std::to_array(bytes), (std::array<UINT8, 6>{}));
    EXPECT_EQ(word, 0x5A5A);
    EXPECT_EQ(dword, 0xA5A5A5A5u);
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

// ---- the default tables' register routines ---------------------------------------------------------

TEST_F(KevraTest, RarSetMarksOnlyANonZeroAddressValidAndFlushesEachHalf) {
    hw_.mac.type = kevra_VZ121;  // a family whose registers need no translation
    UINT8 zero[6] = {};
    // Slot 1 lies at 0x05400 + 8 = 0x05408. An all-zero address is still written, but without the
    // top bit of the high half, so the slot ends up cleared and not marked valid.
    kevra_rar_set_generic(&hw_, zero, 1);
    UINT8 address[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
    // Slots from 16 on do not continue the first block, where this one would be at 0x05480; they
    // start at 0x054E0. The address packs lowest byte first into 0x3C211B00 and 0x5E4D, and the
    // valid bit makes the second 0x80005E4D.
    kevra_rar_set_generic(&hw_, address, 16);
    // The read of 0x0008 after each write is the flush. It keeps the two halves in order, so the
    // valid bit in the high half cannot reach the device before the low half it belongs to.
    EXPECT_EQ(accesses_, (std::vector<Access>{
                             {'W', 0x05408, 0x00000000},
                             {'R', 0x0008, 0},
                             {'W', 0x0540C, 0x00000000},
                             {'R', 0x0008, 0},
                             {'W', 0x054E0, 0x3C211B00},
                             {'R', 0x0008, 0},
                             {'W', 0x054E4, 0x80005E4D},
                             {'R', 0x0008, 0},
                         }));
}

TEST_F(KevraTest, SmallRegisterRoutinesOfTheDefaultTables) {
    // Starting from all ones shows which bits the routine clears: 0xFFFFFFFF becomes 0xFFC3FFFF,
    // so bits 18 to 21 drop and the rest stay.
    registers_[0x0400] = 0xFFFFFFFF;
    kevra_config_collision_dist_generic(&hw_);
    // Bit 0 is there to show that the reload request, bit 13, is added to the existing value:
    // 0x00000001 becomes 0x00002001.
    registers_[0x0018] = 0x00000001;
    kevra_reload_nvm_generic(&hw_);
    // Set this late because the two flushes above read the same register and are expected to
    // record 0. The function number comes from bits 2 and 3: 0x0C >> 2 = 3.
    registers_[0x0008] = 0x0000000C;
    kevra_set_lan_id_multi_port_pcie(&hw_);
    EXPECT_EQ(hw_.bus.func, 3);
    EXPECT_EQ(accesses_, (std::vector<Access>{
                             {'R', 0x0400, 0xFFFFFFFF},
                             {'W', 0x0400, 0xFFC3FFFF},
                             {'R', 0x0008, 0},
                             {'R', 0x0018, 0x00000001},
                             {'W', 0x0018, 0x00002001},
                             {'R', 0x0008, 0},
                             {'R', 0x0008, 0x0000000C},
                         }));
}

TEST_F(KevraTest, MdiSettingIsRefusedOnlyForAutomaticModesWithAutonegotiationOff) {
    const std::vector<std::tuple<BOOLEAN, UINT8, INT32, UINT8>> rows = {
        // autoneg, mdix in, result, mdix out
        {TRUE, 0, 0, 0}, {TRUE, 3, 0, 3}, {FALSE, 1, 0, 1}, {FALSE, 2, 0, 2}, {FALSE, 0, -3, 1}, {FALSE, 3, -3, 1},
    };
    // On refusal the routine also repairs the field: with autonegotiation off, modes 0 and 3
    // answer -3 and leave mdix at 1. As the row {FALSE, 1, 0, 1} shows, a second call would then
    // succeed, so a caller that ignores the error goes on with mode 1.
    for (const auto& [autoneg, mdixIn, result, mdixOut] : rows) {
        // The conversions to int make the one-byte values print as numbers and not as characters.
        SCOPED_TRACE(testing::Message() << "autoneg " << int{autoneg} << " mdix " << int{mdixIn});
        hw_.mac.autoneg = autoneg;
        hw_.phy.mdix = mdixIn;
        SystemLog().clear();
        EXPECT_EQ(kevra_validate_mdi_setting_generic(&hw_), result);
        EXPECT_EQ(hw_.phy.mdix, mdixOut);
        // The entry trace comes first in both cases, so the last line is the error on refusal and
        // the trace itself on success.
        const Line last = result != 0
                              ? Line{kError, "kevra_validate_mdi_setting_generic: Invalid MDI setting detected\n"}
                              : Line{kTrace, "Entering kevra_validate_mdi_setting_generic\n"};
        EXPECT_EQ(KevraLines().back(), last);
    }
}

}  // namespace
