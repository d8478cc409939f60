/*
 * Runs the latency, receive-address, multicast and jumbo-frame routines on a simulated adapter and
 * compares the register and PHY contents they leave with worked values. Setup merges the options
 * of a case into one model and installs a link query that answers g_speed; a test then adjusts
 * hw_, calls the routine and reads back recorded MAC writes, final register values and log lines.
 * Loops call Setup again for each row, because the checks compare exact lists of writes.
 */
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vth8lan_test_support.h"
#include "tovi/src/tovioctllib.h"

namespace {

using sim::description::json;

constexpr UINT32 kSvcr = 0x00F0;
constexpr UINT32 kHighWater = 0x00F4;
constexpr UINT32 kLtr = 0x00F8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kReg5F04 = 0x5F04;
constexpr UINT32 kRarCrc = 0x5F50;
// A store has the interconnect register number from bit 16 and the data in the low 16 bits, so
// 0x0010FBFF puts 0xFBFF in register 16. With bit 21 set the write only selects a register to
// read.
constexpr UINT32 kJaltor = 0x0034;
constexpr UINT32 kJaltorReadEnable = 1u << 21;

// The speed the MAC's link-up query answers.
UINT16 g_speed = 0;
// Succeeds whatever the speed, so the speed 0 case is refused by the routine's own check and not
// by a failed query.
INT32 LinkUpInfo(kevra_hw*, UINT16* speed, UINT16* duplex) {
    *speed = g_speed;
    *duplex = 2;
    return KEVRA_SUCCESS;
}

class KevraVthPowerATest : public kevra_test::VthAdapterTest {
protected:
    KevraVthPowerATest() {
        g_speed = 0;
        // The PCI latency limits are read through the driver.
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
    }

    // The model with a VQT-kind PHY at address 1 (these keys) and these other options (their "phy" part kept),
    // the family's PHY slots.
    void Setup(kevra_mac_type type, json phy, json others) {
        // Taken before others is moved from below, after which its contents can't be relied on.
        const json part = others.value("phy", json::object());
        json options = WithPhy("vz133", std::move(phy), std::move(others));
        options["phy"].update(part);
        ASSERT_NO_FATAL_FAILURE(Prepare(type, std::move(options), nullptr));
        UseQkPhySlots(kevra_phy_unknown);
        hw_.mac.ops.get_link_up_info = LinkUpInfo;
    }

    // The Jaltor writes that store (not those selecting a register to read).
    std::vector<UINT32> JaltorStores() const {
        std::vector<UINT32> stores;
        for (const UINT32 value : WritesTo(kJaltor)) {
            // A read starts with a write that has bit 21 set and would otherwise count as a store.
            if ((value & kJaltorReadEnable) == 0) stores.push_back(value);
        }
        return stores;
    }
    bool Traced(const std::string& routine) {
        for (const auto& [mask, text] : LogLines()) {
            if (mask == kTrace && text == "Entering " + routine + "\n") return true;
        }
        return false;
    }
};

// ---- LTR and OBFF -----------------------------------------------------------------------------------------

TEST_F(KevraVthPowerATest, LtrFollowsBufferFrameSpeedAndThePciLimit) {
    // The latency is the time to fill the receive buffer less two frames. For 24 KiB at 1000 Mb/s
    // that is (24576 - 3044) x 8 = 172,256 ns. Each scale step divides by 32, rounding up, until
    // the value fits 10 bits: scale 2, value 169, encoded 0x08A9.
    struct Row {
        const char* name;
        bool link;
        UINT32 rxa_kib, frame, speed;
        UINT16 snoop, no_snoop;
        INT32 status;
        // In ltr both halves repeat the encoded latency, with bit 15 set when there is link; bit
        // 30 is set either way. The mark is the buffer size less what arrives during the latency:
        // 21,532 bytes count as 21, and 24 - 21 = 3.
        UINT32 ltr, mark;  // written, when status is 0
        std::vector<std::string> reports;
    };
    // The larger PCI value is the limit: 0x08A9 passes the smaller 0x0801 in the first row and is
    // not capped. In the third row 0x0C96 is capped to 0x0C8D, 141 x 32,768 ns; 577 units arrive
    // in that time and 600 - 577 = 23. A latency of zero gives mark 0.
    const Row rows[] = {
        {"1 Gb under the limit", true, 24, 1522, 1000, 0x1001, 0x0801, 0, 0xC8A988A9, 3, {}},
        {"no link", false, 24, 1522, 1000, 0x1001, 0x1001, 0, 0x40000000, 0, {}},
        // 600 KiB times 8,192,000 passes 32 bits.
        {"capped by the larger limit", true, 600, 1522, 1000, 0x0400, 0x0C8D, 0, 0xCC8D8C8D, 23, {}},
        {"frame size 0",
         true,
         24,
         0,
         1000,
         0x1001,
         0x1001,
         KEVRA_ERR_CONFIG,
         0,
         0,
         {"kevra_platform_pm_vqt_kmo: max_frame_size not set.\n"}},
        {"speed 0",
         true,
         24,
         1522,
         0,
         0x1001,
         0x1001,
         KEVRA_ERR_CONFIG,
         0,
         0,
         {"kevra_platform_pm_vqt_kmo: Speed not set.\n"}},
        {"scale 6",
         true,
         65535,
         1522,
         10,
         0x1FFF,
         0x1FFF,
         KEVRA_ERR_CONFIG,
         0,
         0,
         {"kevra_platform_pm_vqt_kmo: Invalid LTR latency scale 6\n"}},
        {"mark above 31",
         true,
         600,
         1522,
         1000,
         0x0401,
         0x0401,
         KEVRA_ERR_CONFIG,
         0,
         0,
         {"kevra_platform_pm_vqt_kmo: Invalid high water mark 600\n"}},
        // Scale 5 value 147 capped to scale 5 value 128, a latency of 2^32 ns.
        {"limit past 32 bits",
         true,
         6000,
         1522,
         10,
         0x1480,
         0x0000,
         KEVRA_ERR_CONFIG,
         0,
         0,
         {"kevra_platform_pm_vqt_kmo: Invalid high water mark 632\n"}},
        {"link without buffer", true, 0, 1522, 1000, 0x1001, 0x1001, 0, 0xC0008000, 0, {}},
        {"link with a limit of 0", true, 24, 1522, 1000, 0x0000, 0x0000, 0, 0xC0008000, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fatal failure inside Setup ends only Setup; this wrapper makes it end the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(
            Setup(kevra_vqt_kmo, json::object(),
                  {{"registers", {{"0x00F0", 0x00340000}, {"0x00F4", 0xAAAAAAAA}}},
                   {"vth",
                    {{"config", {{"max_snoop_latency", row.snoop}, {"max_no_snoop_latency", row.no_snoop}}},
                     {"packet_buffer", {{"receive_kib", row.rxa_kib}, {"transmit_kib", 8}}}}}}));
        hw_.mac.max_frame_size = row.frame;
        g_speed = static_cast<UINT16>(row.speed);
        EXPECT_EQ(kevra_platform_pm_vqt_kmo(&hw_, row.link ? TRUE : FALSE), row.status);
        EXPECT_EQ(Reports(), row.reports);
        EXPECT_TRUE(Traced("kevra_platform_pm_vqt_kmo"));
        if (row.status != KEVRA_SUCCESS) {
            // The checks come before the three writes, so a refused case leaves none of them half
            // done.
            EXPECT_TRUE(WritesTo(kLtr).empty());
            EXPECT_TRUE(WritesTo(kHighWater).empty());
            EXPECT_TRUE(WritesTo(kSvcr).empty());
            continue;
        }
        EXPECT_EQ(WritesTo(kLtr), std::vector<UINT32>{row.ltr});
        // Only the low five bits of the seed are replaced: a mark of 23 (0x17) gives 0xAAAAAAB7.
        EXPECT_EQ(WritesTo(kHighWater), std::vector<UINT32>{0xAAAAAAA0 | row.mark});
        EXPECT_EQ(WritesTo(kSvcr), std::vector<UINT32>{0x00341001});
    }
}

// The masked value is multiplied by 256 and divided by 1000, then stored in the upper half: 1000
// gives 256, or 0x0100. 0x1FFFFF is masked to 0xFFFFF and gives 0x41893, whose top digit does not
// fit the 16 bits, which leaves 0x1893.
TEST_F(KevraVthPowerATest, ObffTimerTakesTheLow20BitsOfItrAndKeepsTheLowHalf) {
    const std::pair<UINT32, UINT32> rows[] = {{1000, 0x0100ABCD}, {0x1FFFFF, 0x1893ABCD}, {0, 0x0000ABCD}};
    for (const auto& [itr, svcr] : rows) {
        SCOPED_TRACE(itr);
        ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt_kmo, json::object(), {{"registers", {{"0x00F0", 0x5555ABCD}}}}));
        EXPECT_EQ(kevra_set_obff_timer_vqt_kmo(&hw_, itr), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(kSvcr), std::vector<UINT32>{svcr});
        EXPECT_TRUE(Traced("kevra_set_obff_timer_vqt_kmo"));
    }
}

// ---- receive addresses and the multicast table -------------------------------------------------------------

TEST_F(KevraVthPowerATest, ReceiveAddressCrcIsTheEthernetCrc) {
    struct Row {
        UINT8 mac[6];
        UINT32 crc;
    };
    Row rows[] = {
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, 0x8B0D303E},
        {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, 0x3A676C1C},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0xB1C2A1A3},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x41D9ED00},
    };
    for (Row& row : rows) EXPECT_EQ(kevra_calc_rx_da_crc(row.mac), row.crc);
}

// Entries: 0 valid 02:00:00:00:00:01, 5 given but not valid, 15 (the last shared one on VQT-kmo) valid
// AA:BB:CC:DD:EE:FF, 16 valid but past the shared ones.
const json kAddresses = {{"entries", 32},
                         {"addresses",
                          {{"0", {0x00000002, 0x80000100}},
                           {"5", {0x44332211, 0x00006655}},
                           {"15", {0xDDCCBBAA, 0x8000FFEE}},
                           {"16", {0x12345678, 0x80009ABC}}}}};

// Entry n fills four wakeup words from 16 + 4n, so entry 15 starts at 76. A count of 12 still
// copies through entry 15, as four shared entries follow the counted ones. Entries without the
// valid bit are copied too, with 0 in the fourth word.
TEST_F(KevraVthPowerATest, CopyToPhyWritesEveryEntryUpToTheSharedOnes) {
    ASSERT_NO_FATAL_FAILURE(
        Setup(kevra_vqt_kmo, {{"wakeup", {{"80", 0x0BAD}}}}, {{"vth", {{"receive_addresses", kAddresses}}}}));
    hw_.mac.rar_entry_count = 12;
    kevra_copy_rx_addrs_to_phy_vth8lan(&hw_);
    const std::vector<std::pair<UINT16, std::vector<UINT16>>> copies = {
        {16, {0x0002, 0x0000, 0x0100, 0x8000}}, {20, {0x0000, 0x0000, 0x0000, 0x0000}},
        {36, {0x2211, 0x4433, 0x6655, 0x0000}}, {76, {0xBBAA, 0xDDCC, 0xFFEE, 0x8000}},
        {80, {0x0BAD, 0x0000, 0x0000, 0x0000}},  // entry 16: untouched
    };
    for (const auto& [first, words] : copies) {
        SCOPED_TRACE(first);
        for (UINT16 i = 0; i < 4; ++i) EXPECT_EQ(Phy().Wakeup(static_cast<uint16_t>(first + i)), words[i]);
    }
    EXPECT_TRUE(Traced("kevra_copy_rx_addrs_to_phy_vth8lan"));
    EXPECT_EQ(Reg(0x0F00) & 0x20, 0u);  // the flag given back

    // A flag that cannot be taken: no copy.
    ASSERT_NO_FATAL_FAILURE(
        Setup(kevra_vqt_kmo, json::object(),
              {{"vth", {{"receive_addresses", kAddresses}}}, {"semaphores", {{"swflag", {{"held_forever", true}}}}}}));
    hw_.mac.rar_entry_count = 12;
    kevra_copy_rx_addrs_to_phy_vth8lan(&hw_);
    EXPECT_EQ(Phy().Wakeup(16), 0);
    EXPECT_EQ(Phy().Wakeup(18), 0);
}

TEST_F(KevraVthPowerATest, MulticastWordsReachTheWakeupPage) {
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt2lan, json::object(), json::object()));
    hw_.mac.mta_reg_count = 32;
    // Filter type 0 hashes bytes 4-5 to 10 bits: 4 and 20 in word 0, 0x203 is word 16 bit 3.
    UINT8 list[] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01, 0x01, 0x00, 0x5E,
                    0x00, 0x00, 0x05, 0x01, 0x00, 0x5E, 0x00, 0xC0, 0x80};
    kevra_update_mc_addr_list_vqt2lan(&hw_, list, 3);
    EXPECT_EQ(Reg(0x5200), 0x00100010u);
    EXPECT_EQ(Phy().Wakeup(128), 0x0010);
    EXPECT_EQ(Phy().Wakeup(129), 0x0010);
    // A table word takes two PHY words from 128 on, low half first, so word 16 lands on 160 and
    // 161.
    EXPECT_EQ(Phy().Wakeup(160), 0x0008);
    EXPECT_EQ(Phy().Wakeup(161), 0x0000);
    EXPECT_EQ(Reg(0x0F00) & 0x20, 0u);
    EXPECT_TRUE(Traced("kevra_update_mc_addr_list_vqt2lan"));
}

// ---- the jumbo workaround ----------------------------------------------------------------------------------

const json kJumboPhy = {{"registers",
                         {{"769.20", 0x0001},
                          {"769.23", 0xFFFF},
                          {"769.16", 0xFFFF},
                          {"776.20", 0xFFFF},
                          {"776.23", 0x0000},
                          {"770.17", 0x0000}}}};

// Bit 14 of 769.20 is raised before the settings change and dropped as the last step, so 0x0001 is
// expected again after both calls.
TEST_F(KevraVthPowerATest, JumboOnTakesCrcsCopiesAndSettingsThenOffUndoesThem) {
    ASSERT_NO_FATAL_FAILURE(Setup(kevra_vqt_kmo, kJumboPhy,
                                  {{"registers", {{"0x5F04", 0x00004000}, {"0x0100", 0x00000002}}},
                                   {"phy", {{"jaltor", {{"registers", {{"1", 0x0100}, {"16", 0xF5FF}}}}}}},
                                   {"vth", {{"receive_addresses", kAddresses}}}}));
    hw_.mac.rar_entry_count = 12;
    EXPECT_EQ(kevra_zr_jumbo_workaround_vth8lan(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_EQ(Reg(kRarCrc), 0x8B0D303Eu);
    EXPECT_EQ(Reg(kRarCrc + 4 * 15), 0x3A676C1Cu);
    // Only valid entries up to the shared ones get a CRC: 5 lacks the valid bit and 16 lies
    // beyond.
    EXPECT_TRUE(WritesTo(kRarCrc + 4 * 5).empty());
    EXPECT_TRUE(WritesTo(kRarCrc + 4 * 16).empty());
    EXPECT_EQ(Phy().Wakeup(76), 0xBBAA);
    EXPECT_EQ(Phy().Wakeup(79), 0x8000);
    EXPECT_EQ(Reg(kReg5F04), 0x00038000u);
    EXPECT_EQ(Reg(kRctl), 0x04000002u);
    // Register 1 gains bit 0; in register 16 bits 8 to 11 become 0xB, both when enabling and when
    // disabling.
    EXPECT_EQ(JaltorStores(), (std::vector<UINT32>{0x00010101, 0x0010FBFF}));
    // In 769.23 the seven bits from bit 5 become 0x37 (0xF01F | 0x06E0), and in 776.20 the ten
    // bits from bit 2 become 0x1A (0xF003 | 0x0068). 776.23 is replaced whole.
    const std::vector<std::pair<std::pair<uint16_t, uint16_t>, uint16_t>> on = {
        {{769, 23}, 0xF6FF}, {{769, 16}, 0xDFFF}, {{776, 20}, 0xF06B},
        {{776, 23}, 0xF100}, {{770, 17}, 0x0400}, {{769, 20}, 0x0001},
    };
    for (const auto& [reg, value] : on) {
        SCOPED_TRACE(std::to_string(reg.first) + "." + std::to_string(reg.second));
        EXPECT_EQ(Phy().Register(reg.first, reg.second), value);
    }

    // Drops the writes recorded for the enable call, whose CRC write would otherwise fail the next
    // check but one.
    Forget();
    EXPECT_EQ(kevra_zr_jumbo_workaround_vth8lan(&hw_, FALSE), KEVRA_SUCCESS);
    EXPECT_TRUE(WritesTo(kRarCrc).empty());
    EXPECT_EQ(Reg(kReg5F04), 0x00000000u);
    EXPECT_EQ(Reg(kRctl), 0x00000002u);
    EXPECT_EQ(JaltorStores(), (std::vector<UINT32>{0x00010100, 0x0010FBFF}));
    // Disabling sets fixed values and does not bring back those found earlier: 776.20 was seeded
    // with 0xFFFF and ends at 0xF023, its field holding 8.
    const std::vector<std::pair<std::pair<uint16_t, uint16_t>, uint16_t>> off = {
        {{769, 23}, 0xF01F}, {{769, 16}, 0xFFFF}, {{776, 20}, 0xF023},
        {{776, 23}, 0x7E00}, {{770, 17}, 0x0000}, {{769, 20}, 0x0001},
    };
    for (const auto& [reg, value] : off) {
        SCOPED_TRACE(std::to_string(reg.first) + "." + std::to_string(reg.second));
        EXPECT_EQ(Phy().Register(reg.first, reg.second), value);
    }
    EXPECT_TRUE(Traced("kevra_zr_jumbo_workaround_vth8lan"));
}

// A PHY error returns at once, before the step that drops bit 14 of 769.20, so the seeded 0x0001
// ends as 0x4001 whether enabling or disabling.
TEST_F(KevraVthPowerATest, JumboLeavesBit14SetAfterAFailedWriteAndSkipsOtherTypes) {
    for (const BOOLEAN enable : {TRUE, FALSE}) {
        SCOPED_TRACE(enable);
        ASSERT_NO_FATAL_FAILURE(
            Setup(kevra_vqt2lan, kJumboPhy,
                  {{"phy", {{"mdic", {{"fail", {{{"page", 776}, {"register", 23}, {"direction", "write"}}}}}}}}}));
        hw_.mac.rar_entry_count = 5;
        EXPECT_EQ(kevra_zr_jumbo_workaround_vth8lan(&hw_, enable), KEVRA_ERR_PHY);
        EXPECT_EQ(Phy().Register(769, 20), 0x4001);
        EXPECT_EQ(Phy().Register(770, 17), 0x0000);  // the step after the failure not taken
    }
    for (const kevra_mac_type type : {kevra_vth8lan, kevra_vth10lan, kevra_vqtlan}) {
        SCOPED_TRACE(static_cast<int>(type));
        ASSERT_NO_FATAL_FAILURE(Setup(type, kJumboPhy, json::object()));
        EXPECT_EQ(kevra_zr_jumbo_workaround_vth8lan(&hw_, TRUE), KEVRA_SUCCESS);
        EXPECT_TRUE(accesses_.empty());
        EXPECT_EQ(Phy().Register(769, 20), 0x0001);
    }
}

}  // namespace
