// The hardware layer's identification, its family set-up and the dispatchers over empty and filled slots.
#include "tovi/adapters/module3/tanvo_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovicodes.h"

namespace {

using tovi_api_test::Line;

// These two levels are switched on by the fixture and also appear as the first member of each
// expected log line, so both uses must stay in step.
constexpr UINT32 kTrace = 0x10000;
constexpr UINT32 kError = 0x40;
// The fixed answer of an INT32 dispatcher whose slot is empty. It is the largest INT32, so it
// can't be mistaken for the negative codes that the stub slots below return.
constexpr INT32 kEmpty = 0x7FFFFFFF;

// Each test gets a new record with every field zero, hence with empty operation tables, phy.id 0
// and no queue limits. A test fills in just the slots and fields it is about.
class TanvoApiTest : public tovi_api_test::LiveAdapterTest {
protected:
    // The base class and the member initialiser of hw_ have run before this body, so h_ and the
    // record are ready for use. The vendor is set to the accepted one here, so that an
    // identification fails on the vendor only where a test changes it. Both print levels must be
    // on, since later tests compare complete lists of lines.
    TanvoApiTest() {
        hw_->back = h_;
        hw_->vendor_id = TOVI_VENDOR_ID;
        ToviEnableDebugPrint(kTrace | kError);
    }

    // The record is large; a zeroed one on the heap.
    std::unique_ptr<tanvo_hw> hw_ = std::make_unique<tanvo_hw>();
};

// ---- dispatchers ---------------------------------------------------------------------------------

// The answers of the dispatch rule and of its table of differences, over a record whose slots are all empty.
TEST_F(TanvoApiTest, EveryDispatcherOverEmptySlotsGivesItsAnswerAndWritesNothing) {
    // A plain pointer, so that the [=] lambdas below copy it and still work on the one record.
    tanvo_hw* hw = hw_.get();
    // Three different values, none of them 0, so a getter that read a neighbour's field, or no
    // field, would give a wrong number.
    hw->mac.max_tx_queues = 128;
    hw->mac.max_rx_queues = 64;
    hw->mac.num_rar_entries = 16;
    // The output targets start at 0 and are looked at again after the loop, to show that empty
    // slots write nothing through them.
    UINT8 bytes[8] = {};
    UINT16 word = 0;
    UINT16 other = 0;
    UINT32 dword = 0;
    BOOLEAN flag = 0;
    tanvo_link_speed speed = 0;
    // nullopt: the routine returns nothing.
    using Run = std::function<std::optional<INT64>()>;
    // Wraps a routine without a result so that it fits the same table: it makes the call, then
    // gives an empty optional, which equals only the std::nullopt in the answer column.
    const auto none = [](auto call) {
        return Run([call] {
            call();
            return std::optional<INT64>{};
        });
    };
    // Widens each result to INT64, so that INT32, UINT32, BOOLEAN and enum answers share one
    // column and are compared by value: 0xFF from a BOOLEAN stays 255, and -3 stays -3.
    const auto give = [](auto call) { return Run([call] { return std::optional<INT64>{call()}; }); };
    // One dispatcher per entry: its name for the failure message, the wrapped call and the answer
    // expected over an empty slot.
    struct Case {
        const char* what;
        Run run;
        std::optional<INT64> answer;
    };
    // Building the table calls nothing; the loop below does. Lambdas that hand out the address of
    // a local capture by reference, as a copy would hide a stray write from the checks at the end.
    // Those locals live as long as the table, so the references stay valid. A new dispatcher needs
    // an entry here, or its empty-slot answer goes untested.
    const Case cases[] = {
        {"init_hw", give([=] { return tanvo_init_hw(hw); }), kEmpty},
        {"reset_hw", give([=] { return tanvo_reset_hw(hw); }), kEmpty},
        {"start_hw", give([=] { return tanvo_start_hw(hw); }), kEmpty},
        {"clear_hw_cntrs", give([=] { return tanvo_clear_hw_cntrs(hw); }), kEmpty},
        {"enable_relaxed_ordering", none([=] { tanvo_enable_relaxed_ordering(hw); }), std::nullopt},
        {"get_media_type", give([=] { return tanvo_get_media_type(hw); }), tanvo_media_type_unknown},
        {"get_supported_physical_layer", give([=] { return tanvo_get_supported_physical_layer(hw); }), 0},
        {"get_mac_addr", give([&] { return tanvo_get_mac_addr(hw, bytes); }), kEmpty},
        {"get_san_mac_addr", give([&] { return tanvo_get_san_mac_addr(hw, bytes); }), kEmpty},
        {"set_san_mac_addr", give([&] { return tanvo_set_san_mac_addr(hw, bytes); }), kEmpty},
        {"get_device_caps", give([&] { return tanvo_get_device_caps(hw, &word); }), kEmpty},
        {"get_wwn_prefix", give([&] { return tanvo_get_wwn_prefix(hw, &word, &other); }), kEmpty},
        {"get_fcoe_boot_status", give([&] { return tanvo_get_fcoe_boot_status(hw, &word); }), kEmpty},
        {"get_bus_info", give([=] { return tanvo_get_bus_info(hw); }), kEmpty},
        {"stop_adapter", give([=] { return tanvo_stop_adapter(hw); }), kEmpty},
        {"read_analog_reg8", give([&] { return tanvo_read_analog_reg8(hw, 0x24, bytes); }), kEmpty},
        {"write_analog_reg8", give([=] { return tanvo_write_analog_reg8(hw, 0x24, 0x5A); }), kEmpty},
        {"enable_rx_dma", give([=] { return tanvo_enable_rx_dma(hw, 1); }), kEmpty},
        {"disable_sec_rx_path", give([=] { return tanvo_disable_sec_rx_path(hw); }), kEmpty},
        {"enable_sec_rx_path", give([=] { return tanvo_enable_sec_rx_path(hw); }), kEmpty},
        {"acquire_swfw_semaphore", give([=] { return tanvo_acquire_swfw_semaphore(hw, 0x8); }), kEmpty},
        {"release_swfw_semaphore", none([=] { tanvo_release_swfw_semaphore(hw, 0x8); }), std::nullopt},
        {"disable_tx_laser", none([=] { tanvo_disable_tx_laser(hw); }), std::nullopt},
        {"enable_tx_laser", none([=] { tanvo_enable_tx_laser(hw); }), std::nullopt},
        {"flap_tx_laser", none([=] { tanvo_flap_tx_laser(hw); }), std::nullopt},
        {"setup_link", give([=] { return tanvo_setup_link(hw, 0x80, TRUE); }), kEmpty},
        {"check_link", give([&] { return tanvo_check_link(hw, &speed, &flag, FALSE); }), kEmpty},
        {"get_link_capabilities", give([&] { return tanvo_get_link_capabilities(hw, &speed, &flag); }), kEmpty},
        {"led_on", give([=] { return tanvo_led_on(hw, 1); }), kEmpty},
        {"led_off", give([=] { return tanvo_led_off(hw, 1); }), kEmpty},
        {"blink_led_start", give([=] { return tanvo_blink_led_start(hw, 1); }), kEmpty},
        {"blink_led_stop", give([=] { return tanvo_blink_led_stop(hw, 1); }), kEmpty},
        {"insert_mac_addr", give([&] { return tanvo_insert_mac_addr(hw, bytes, 0); }), kEmpty},
        {"set_rar", give([&] { return tanvo_set_rar(hw, 1, bytes, 0, 1); }), kEmpty},
        {"clear_rar", give([=] { return tanvo_clear_rar(hw, 1); }), kEmpty},
        {"set_kqsel", give([=] { return tanvo_set_kqsel(hw, 1, 2); }), kEmpty},
        {"set_kqsel_san_mac", give([=] { return tanvo_set_kqsel_san_mac(hw, 2); }), kEmpty},
        {"clear_kqsel", give([=] { return tanvo_clear_kqsel(hw, 1, 2); }), kEmpty},
        {"init_rx_addrs", give([=] { return tanvo_init_rx_addrs(hw); }), kEmpty},
        {"update_uc_addr_list", give([&] { return tanvo_update_uc_addr_list(hw, bytes, 1, nullptr); }), kEmpty},
        {"update_mc_addr_list", give([&] { return tanvo_update_mc_addr_list(hw, bytes, 1, nullptr, TRUE); }), kEmpty},
        {"enable_mc", give([=] { return tanvo_enable_mc(hw); }), kEmpty},
        {"disable_mc", give([=] { return tanvo_disable_mc(hw); }), kEmpty},
        {"clear_vfta", give([=] { return tanvo_clear_vfta(hw); }), kEmpty},
        {"set_vfta", give([=] { return tanvo_set_vfta(hw, 5, 0, TRUE); }), kEmpty},
        {"set_vlvf", give([&] { return tanvo_set_vlvf(hw, 5, 0, TRUE, &flag); }), kEmpty},
        {"init_uta_tables", give([=] { return tanvo_init_uta_tables(hw); }), kEmpty},
        {"fc_enable", give([=] { return tanvo_fc_enable(hw); }), kEmpty},
        {"set_fw_drv_ver", give([=] { return tanvo_set_fw_drv_ver(hw, 1, 2, 3, 4); }), kEmpty},
        {"get_thermal_sensor_data", give([=] { return tanvo_get_thermal_sensor_data(hw); }), kEmpty},
        {"init_thermal_sensor_thresh", give([=] { return tanvo_init_thermal_sensor_thresh(hw); }), kEmpty},
        {"dmac_config", give([=] { return tanvo_dmac_config(hw); }), kEmpty},
        {"dmac_update_tcs", give([=] { return tanvo_dmac_update_tcs(hw); }), kEmpty},
        {"dmac_config_tcs", give([=] { return tanvo_dmac_config_tcs(hw); }), kEmpty},
        {"bypass_rw", give([&] { return tanvo_bypass_rw(hw, 1, &dword); }), kEmpty},
        {"bypass_valid_rd", give([=] { return tanvo_bypass_valid_rd(hw, 1, 2); }), 0xFF},
        {"bypass_set", give([=] { return tanvo_bypass_set(hw, 1, 2, 3); }), kEmpty},
        {"bypass_rd_eep", give([&] { return tanvo_bypass_rd_eep(hw, 1, bytes); }), kEmpty},
        {"dcb_get_rtrup2tc", none([&] { tanvo_dcb_get_rtrup2tc(hw, bytes); }), std::nullopt},
        {"get_num_of_tx_queues", give([=] { return tanvo_get_num_of_tx_queues(hw); }), 128},
        {"get_num_of_rx_queues", give([=] { return tanvo_get_num_of_rx_queues(hw); }), 64},
        {"get_num_rx_addrs", give([=] { return tanvo_get_num_rx_addrs(hw); }), 16},
        // An unknown PHY whose identification is empty.
        {"identify_phy", give([=] { return tanvo_identify_phy(hw); }), kEmpty},
        {"reset_phy", give([=] { return tanvo_reset_phy(hw); }), -3},
        {"read_phy_reg", give([&] { return tanvo_read_phy_reg(hw, 1, 1, &word); }), kEmpty},
        {"write_phy_reg", give([=] { return tanvo_write_phy_reg(hw, 1, 1, 0x1234); }), kEmpty},
        {"get_phy_firmware_version", give([&] { return tanvo_get_phy_firmware_version(hw, &word); }), kEmpty},
        {"setup_phy_link", give([=] { return tanvo_setup_phy_link(hw); }), kEmpty},
        {"check_phy_link", give([&] { return tanvo_check_phy_link(hw, &speed, &flag); }), kEmpty},
        {"setup_phy_link_speed", give([=] { return tanvo_setup_phy_link_speed(hw, 0x80, TRUE); }), kEmpty},
        {"read_i2c_byte", give([&] { return tanvo_read_i2c_byte(hw, 1, 0xA0, bytes); }), kEmpty},
        {"write_i2c_byte", give([=] { return tanvo_write_i2c_byte(hw, 1, 0xA0, 7); }), kEmpty},
        {"read_i2c_eeprom", give([&] { return tanvo_read_i2c_eeprom(hw, 1, bytes); }), kEmpty},
        {"write_i2c_eeprom", give([=] { return tanvo_write_i2c_eeprom(hw, 1, 7); }), kEmpty},
        {"init_eeprom_params", give([=] { return tanvo_init_eeprom_params(hw); }), kEmpty},
        {"read_eeprom", give([&] { return tanvo_read_eeprom(hw, 1, &word); }), kEmpty},
        {"read_eeprom_buffer", give([&] { return tanvo_read_eeprom_buffer(hw, 1, 1, &word); }), kEmpty},
        {"write_eeprom", give([=] { return tanvo_write_eeprom(hw, 1, 2); }), kEmpty},
        {"write_eeprom_buffer", give([&] { return tanvo_write_eeprom_buffer(hw, 1, 1, &word); }), kEmpty},
        {"validate_eeprom_checksum", give([&] { return tanvo_validate_eeprom_checksum(hw, &word); }), kEmpty},
        {"update_eeprom_checksum", give([=] { return tanvo_update_eeprom_checksum(hw); }), kEmpty},
        {"get_protected_block_size", give([&] { return tanvo_get_protected_block_size(hw, nullptr, &word, 1); }),
         kEmpty},
        {"get_protected_blocks", give([&] { return tanvo_get_protected_blocks(hw, nullptr, &other, 1, &word, 1); }),
         kEmpty},
        {"read_protected_blocks", give([&] { return tanvo_read_protected_blocks(hw, nullptr, 1, &word, 1); }), kEmpty},
        {"write_protected_blocks", give([&] { return tanvo_write_protected_blocks(hw, nullptr, 1, &word, 1); }),
         kEmpty},
    };
    // Taken after the three limits are set, so any difference found later comes from the calls
    // themselves.
    const auto before = std::make_unique<tanvo_hw>(*hw);
    // All calls share one record, so a dispatcher that changed it could upset the entries after
    // it; c.what names the entry that failed.
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.answer) << c.what;
    // Covers the whole record, operation tables included: no dispatcher may fill a slot, or store
    // a PHY type or identifier, when there was nothing to call.
    EXPECT_EQ(std::memcmp(before.get(), hw, sizeof(tanvo_hw)), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(bytes[0], 0u);
    // An empty slot is also silent: no line is logged, although trace and error printing are both
    // on.
    EXPECT_TRUE(LogLines().empty());
}

// A few slots of each table: the arguments reach the slot as given and its answer comes back.
INT32 g_calls = 0;
// The stub slots are lambdas without captures, so they can note what they were given only in
// globals. These outlive a test, so each test that checks g_args clears it first, and g_calls is
// set before it is used.
std::vector<UINT32> g_args;

TEST_F(TanvoApiTest, AFilledSlotGetsItsArgumentsAndGivesItsAnswer) {
    tanvo_hw* hw = hw_.get();
    // Drops what an earlier test in the same process may have left, as the whole vector is
    // compared at the end.
    g_args.clear();
    // The status stubs here each answer with a different negative number, so a result from the
    // wrong slot, or the fixed answer of an empty one, would show.
    hw->mac.ops.set_fw_drv_ver = [](tanvo_hw*, UINT8 a, UINT8 b, UINT8 c, UINT8 d) {
        g_args.insert(g_args.end(), {a, b, c, d});
        return INT32{-5};
    };
    // The dispatcher is named after a semaphore, the slot after a sync; this pins down which slot
    // tanvo_acquire_swfw_semaphore calls.
    hw->mac.ops.acquire_swfw_sync = [](tanvo_hw*, UINT16 mask) {
        g_args.push_back(mask);
        return INT32{-16};
    };
    // This slot takes no hardware record: the dispatcher uses hw to find the slot and passes on
    // just the two registers. FALSE is returned because it differs from the 0xFF of an empty slot.
    hw->mac.ops.bypass_valid_rd = [](UINT32 in, UINT32 out) {
        g_args.insert(g_args.end(), {in, out});
        return BOOLEAN{FALSE};
    };
    hw->mac.ops.get_media_type = [](tanvo_hw*) { return tanvo_media_type_cx4; };
    // Three UINT8 values in a row, so their order is worth checking: 0x10, 0xA2 and 0x5A must
    // arrive as offset, address and data.
    hw->phy.ops.write_i2c_byte = [](tanvo_hw*, UINT8 offset, UINT8 address, UINT8 data) {
        g_args.insert(g_args.end(), {offset, address, data});
        return INT32{-18};
    };
    hw->eeprom.ops.write = [](tanvo_hw*, UINT16 offset, UINT16 data) {
        g_args.insert(g_args.end(), {offset, data});
        return INT32{-1};
    };
    EXPECT_EQ(tanvo_set_fw_drv_ver(hw, 1, 2, 3, 4), -5);
    EXPECT_EQ(tanvo_acquire_swfw_semaphore(hw, 0x8008), -16);
    EXPECT_EQ(tanvo_bypass_valid_rd(hw, 7, 9), FALSE);
    EXPECT_EQ(tanvo_get_media_type(hw), tanvo_media_type_cx4);
    EXPECT_EQ(tanvo_write_i2c_byte(hw, 0x10, 0xA2, 0x5A), -18);
    EXPECT_EQ(tanvo_write_eeprom(hw, 0x2F, 0xBEEF), -1);
    // One vector holds the arguments of all the recording stubs, so it checks the order of the
    // calls as well as that of the arguments. 0x8008 and 0xBEEF have the top bit of a UINT16 set,
    // so a cut to 8 bits or a sign extension on the way would change them. get_media_type adds no
    // entry, as its stub records nothing.
    EXPECT_EQ(g_args, (std::vector<UINT32>{1, 2, 3, 4, 0x8008, 7, 9, 0x10, 0xA2, 0x5A, 0x2F, 0xBEEF}));
}

TEST_F(TanvoApiTest, AKnownPhyIsNotIdentifiedAgainEvenWithoutAnIdentifySlot) {
    // Any known type will do. The identify slot is still empty here, so without the early 0 the
    // answer would be kEmpty.
    hw_->phy.type = tanvo_phy_tn;
    EXPECT_EQ(tanvo_identify_phy(hw_.get()), 0);
    g_calls = 0;
    // The stub both counts and fails: a call would show as a count of 1 and, if passed on, as -3
    // in place of 0.
    hw_->phy.ops.identify = [](tanvo_hw*) { return ++g_calls, INT32{-3}; };
    EXPECT_EQ(tanvo_identify_phy(hw_.get()), 0);
    EXPECT_EQ(g_calls, 0);
}

TEST_F(TanvoApiTest, AResetOfAnUnknownPhyIdentifiesItFirstAndStopsWhenThatFails) {
    // The number given by the identify stub, the answer expected from the reset, and the stubs
    // expected to run, in order.
    struct Case {
        INT32 identified;
        INT32 answer;
        std::vector<UINT32> calls;  // 1 identify, 2 reset
    };
    // In the first round identification gives -17; the caller sees -3, not -17, and reset is never
    // reached. In the second it gives 0, reset runs and its -15 comes back unchanged. The stub
    // never sets phy.type, so the second round shows that the answer of the identification
    // decides, not the type it leaves behind.
    for (const Case& c : {Case{-17, -3, {1}}, Case{0, -15, {1, 2}}}) {
        SCOPED_TRACE(c.identified);
        g_args.clear();
        // Not a counter in this test: it carries the answer for the identify stub, which can't
        // capture c.
        g_calls = c.identified;
        hw_->phy.ops.identify = [](tanvo_hw*) { return g_args.push_back(1), g_calls; };
        hw_->phy.ops.reset = [](tanvo_hw*) { return g_args.push_back(2), INT32{-15}; };
        EXPECT_EQ(tanvo_reset_phy(hw_.get()), c.answer);
        EXPECT_EQ(g_args, c.calls);
    }
    // A known PHY is reset straight away.
    g_args.clear();
    // The identify stub of the last round is still in its slot, so the single 2 recorded below
    // proves that it was skipped, not that it was missing.
    hw_->phy.type = tanvo_phy_aq;
    EXPECT_EQ(tanvo_reset_phy(hw_.get()), -15);
    EXPECT_EQ(g_args, (std::vector<UINT32>{2}));
}

TEST_F(TanvoApiTest, APhyRegisterAccessWithoutAPhyIdentifierIdentifiesFirstWhateverThatAnswers) {
    // Fails on purpose: the accesses below must still reach their slots and give 0. It also leaves
    // phy.id as it was, which matters for the second access.
    hw_->phy.ops.identify = [](tanvo_hw*) { return g_args.push_back(1), INT32{-3}; };
    // The leading 2 marks a read, as 1 marks an identification and 3 a write; the register and
    // device follow it.
    hw_->phy.ops.read_reg = [](tanvo_hw*, UINT32 reg, UINT32 device, UINT16* data) {
        g_args.insert(g_args.end(), {2, reg, device});
        *data = 0x1234;
        return INT32{0};
    };
    hw_->phy.ops.write_reg = [](tanvo_hw*, UINT32 reg, UINT32 device, UINT16 data) {
        g_args.insert(g_args.end(), {3, reg, device, data});
        return INT32{0};
    };
    // The phy.id to start from and the flat record of marks and arguments expected from one read
    // followed by one write.
    struct Case {
        UINT32 id;
        std::vector<UINT32> calls;
    };
    // With id 0 the record reads: 1 identify, 2 read of 0xC800 on device 1, then 1 identify again,
    // 3 write of 0xABCD to the same place. The second identification is there because the stub
    // left the id at 0. With 0x12345678 both marks of an identification are gone and the accesses
    // remain.
    for (const Case& c : {Case{0, {1, 2, 0xC800, 1, 1, 3, 0xC800, 1, 0xABCD}},
                          Case{0x12345678, {2, 0xC800, 1, 3, 0xC800, 1, 0xABCD}}}) {
        SCOPED_TRACE(c.id);
        g_args.clear();
        hw_->phy.id = c.id;
        UINT16 data = 0;
        EXPECT_EQ(tanvo_read_phy_reg(hw_.get(), 0xC800, 1, &data), 0);
        // The value written by the stub has to come through the caller's pointer, not only the
        // status.
        EXPECT_EQ(data, 0x1234);
        EXPECT_EQ(tanvo_write_phy_reg(hw_.get(), 0xC800, 1, 0xABCD), 0);
        EXPECT_EQ(g_args, c.calls);
    }
}

// ---- identification and set-up ------------------------------------------------------------------

TEST_F(TanvoApiTest, EachListGivesItsMacTypeWithTheFoundLine) {
    // A device identifier and the MAC type its list must lead to.
    struct Case {
        UINT16 device;
        tanvo_mac_type type;
    };
    // Identifiers are taken from the ends of the lists: first and last for two of them, the last
    // alone for the others. A search that stopped one entry short would miss the last.
    const Case cases[] = {
        {TANVO_VZ411_DEVICE_IDS.front(), tanvo_mac_VZ411EB},    {TANVO_VZ411_DEVICE_IDS.back(), tanvo_mac_VZ411EB},
        {TANVO_VZ412_DEVICE_IDS.front(), tanvo_mac_VZ412EB},    {TANVO_VZ412_DEVICE_IDS.back(), tanvo_mac_VZ412EB},
        {TANVO_VZ412_VF_DEVICE_IDS.back(), tanvo_mac_VZ412_vf}, {TANVO_VZ402_DEVICE_IDS.back(), tanvo_mac_VZ402},
        {TANVO_VZ402_VF_DEVICE_IDS.back(), tanvo_mac_VZ402_vf}, {TANVO_VZ403_DEVICE_IDS.back(), tanvo_mac_VZ403},
        {TANVO_VZ403_VF_DEVICE_IDS.back(), tanvo_mac_VZ403_vf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The log is compared as a whole, so the lines of the round before, including those from
        // its set-up call, have to go first.
        SystemLog().clear();
        hw_->device_id = c.device;
        // Cleared so that the type found in the round before can't pass for this round's result.
        hw_->mac.type = tanvo_mac_unknown;
        EXPECT_EQ(tanvo_set_mac_type(hw_.get()), 0);
        EXPECT_EQ(hw_->mac.type, c.type);
        // The line holds the type as a number and the routine's name twice, once as prefix and
        // once in the text; the number is built from the expected type, so it follows the enum if
        // that is reordered.
        const std::string found =
            "tanvo_set_mac_type: tanvo_set_mac_type found mac: " + std::to_string(static_cast<int>(c.type)) +
            ", returns: 0\n";
        // Compared before the shared set-up runs, so that only lines of the direct call are
        // counted.
        EXPECT_EQ(LogLines(), (std::vector<Line>{{kTrace, "Entering tanvo_set_mac_type\n"}, {kError, found}}));
        // Every family's set-up as far as it goes.
        EXPECT_EQ(tanvo_init_shared_code(hw_.get()), 0);
    }
}

// The lines as written, through a debug file: the system log would end each one for it.
class TanvoApiFileTest : public TanvoApiTest {
protected:
    // open_memstream keeps the addresses of buffer_ and size_ and updates both on a flush or
    // close, so the two members must outlive the stream. The file pointer is set before file
    // printing is switched on, so printing never finds it null.
    TanvoApiFileTest() {
        file_ = open_memstream(&buffer_, &size_);
        Global_DebugFilePointer = file_;
        Global_FileDebugPrintEnabled = TRUE;
    }
    // The order matters: printing is switched off and the pointer cleared before the stream
    // closes, so no later line goes to a closed file. The buffer is freed last, because fclose
    // still writes to it and leaves it to the caller to free.
    ~TanvoApiFileTest() override {
        Global_FileDebugPrintEnabled = FALSE;
        Global_DebugFilePointer = nullptr;
        std::fclose(file_);
        std::free(buffer_);
    }
    // Gives the lines printed since the last call. The flush is needed first, as buffer_ and size_
    // are not up to date before it. Going back to position 0 makes the next lines overwrite these,
    // and the next flush sets size_ by the new position, so a shorter second batch doesn't bring
    // along the tail of the first.
    std::vector<Line> FileLines() {
        std::fflush(file_);
        std::vector<Line> lines = tovi_api_test::Lines(std::string(buffer_, size_));
        std::fseek(file_, 0, SEEK_SET);
        size_ = 0;
        return lines;
    }

    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* file_ = nullptr;
};

TEST_F(TanvoApiFileTest, AnUnknownDeviceOrVendorIsNotSupportedAndLeavesTypeAndTablesAlone) {
    // A known type is set beforehand, so that leaving it alone can be told from setting it to
    // unknown.
    hw_->mac.type = tanvo_mac_VZ402;
    hw_->device_id = 0x7BFF;
    EXPECT_EQ(tanvo_set_mac_type(hw_.get()), -11);
    // The closing line reports the type kept from before, 4 for tanvo_mac_VZ402, together with
    // -11. The identifier is printed in hex without a prefix, and that line has no newline at its
    // end, which is what this fixture is there to show.
    EXPECT_EQ(FileLines(), (std::vector<Line>{{kTrace, "Entering tanvo_set_mac_type\n"},
                                              {kError, "tanvo_set_mac_type: Unsupported device id: 7bff"},
                                              {kError,
                                               "tanvo_set_mac_type: tanvo_set_mac_type found mac: 4, "
                                               "returns: -11\n"}}));
    EXPECT_EQ(hw_->mac.type, tanvo_mac_VZ402);

    // A listed device with a foreign vendor, so the vendor alone can cause the -11.
    hw_->device_id = TANVO_DEV_ID_VZ412_SFP;
    hw_->vendor_id = 0x1234;
    EXPECT_EQ(tanvo_set_mac_type(hw_.get()), -11);
    // Two lines only: the vendor check returns before the closing line that the unknown device
    // above still got.
    EXPECT_EQ(FileLines(), (std::vector<Line>{{kTrace, "Entering tanvo_set_mac_type\n"},
                                              {kError, "tanvo_set_mac_type: Unsupported vendor id: 1234"}}));
    EXPECT_EQ(hw_->mac.type, tanvo_mac_VZ402);

    // Back to an unknown type and the accepted vendor, so the set-up has only the unlisted device
    // to fail on.
    hw_->mac.type = tanvo_mac_unknown;
    hw_->vendor_id = TOVI_VENDOR_ID;
    hw_->device_id = 0x7BFF;
    const auto before = std::make_unique<tanvo_hw>(*hw_);
    EXPECT_EQ(tanvo_init_shared_code(hw_.get()), -11);
    // A failed set-up must install nothing: the tables, the type and every other field are as they
    // were.
    EXPECT_EQ(std::memcmp(before.get(), hw_.get(), sizeof(tanvo_hw)), 0);
}

TEST_F(TanvoApiTest, AMacTypePastTheLastIsNotSupported) {
    // The unlisted device is part of the case: identification leaves mac.type alone for it,
    // whereas a listed one would replace the value set below.
    hw_->device_id = 0x7BFF;
    // tanvo_num_macs is one past the last real type, so no family's set-up belongs to it and the
    // answer must be -11.
    hw_->mac.type = tanvo_num_macs;
    EXPECT_EQ(tanvo_init_shared_code(hw_.get()), -11);
}

}  // namespace
