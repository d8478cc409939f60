// PHY status, resets and power against the simulated controller's PHYs, the PHY table filled as a family would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace {

// Offsets for the checks made at register level. Recorded writes are looked up under kCtrl and
// kMdic, while a read of kStatus is hooked by the hardware reset fixture to mark a flush.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kMdic = 0x0020;
// Written into fields before a call. No measured length expected below equals it, so a field that
// still holds it was not stored to.
constexpr UINT16 kUntouched = 0x5A5A;

// One PHY register access as the model recorded it; page 0 for a register common to every page.
struct PhyAccess {
    // Holds 'R' or 'W' as decoded from the record, to be compared with the constants below.
    char direction;
    int page;
    int reg;
    uint32_t value;
    // Compares all four fields, so an EXPECT_EQ on two vectors checks the order, page, register
    // and value of the accesses at once.
    bool operator==(const PhyAccess&) const = default;
};

// googletest finds this by argument lookup when a comparison fails. The stream goes back to
// decimal at the end, because the hex flag would otherwise stick and change how later page and
// register numbers print.
std::ostream& operator<<(std::ostream& out, const PhyAccess& a) {
    return out << a.direction << " page " << a.page << " reg " << a.reg << " = 0x" << std::hex << a.value << std::dec;
}

constexpr char R = 'R';
constexpr char W = 'W';

// Slots filled as the families fill them, over MDIC at PHY address 1; each test binds its PHY.
class KevraPhyStatusTest : public kevra_test::GbeAdapterTest {
protected:
    // UseMdic has to follow kevra_init_phy_ops_generic so that the MDIC accessors are what the two
    // register slots end up holding. The empty configuration bound last gives a test a machine
    // even if it binds nothing itself.
    KevraPhyStatusTest() {
        hw_.mac.type = kevra_VZ121;
        hw_.revision_id = 3;
        kevra_init_phy_ops_generic(&hw_);
        hw_.phy.addr = 1;
        hw_.phy.media_type = kevra_media_type_copper;
        UseMdic();
        Bind("{}");
    }

    // Also called in the middle of a test to put the slots back after the ydk accessors were used.
    void UseMdic() {
        hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_mdic;
    }
    // A PHY at address 1 of this kind with these page 0 registers, and optionally failing accesses.
    void BindPhy(const std::string& kind, const std::string& registers, const std::string& fail = "[]") {
        // Both arguments are pasted in as raw JSON, so they must be well formed: registers is an
        // object, fail an array. A key is a register number, or page and register as in "141.17",
        // and values are decimal. With "plain", {"17": 640} and the default fail, the text is
        // {"phy": {"phys": [{"address": 1, "kind": "plain", "registers": {"17": 640}}], "mdic":
        // {"fail": []}}}.
        Bind(R"({"phy": {"phys": [{"address": 1, "kind": ")" + kind + R"(", "registers": )" + registers +
             R"(}], "mdic": {"fail": )" + fail + "}}}");
    }
    void SetCableFields(UINT16 min, UINT16 max, UINT16 length) {
        hw_.phy.min_cable_length = min;
        hw_.phy.max_cable_length = max;
        hw_.phy.cable_length = length;
    }

    // Rebuilds the accesses in the order they were recorded. An access made to fail does not show
    // up: the expected lists for failing reads and writes below simply lack it.
    std::vector<PhyAccess> PhyAccesses() const {
        std::vector<PhyAccess> out;
        for (const auto& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
            const kevra_test::PhyAccessData fields = kevra_test::DecodePhyAccessData(event.data);
            // The register number travels as the event's own value; direction, page and data come
            // out of the decoded payload.
            out.push_back({fields.direction, fields.page, static_cast<int>(event.value), fields.value});
        }
        return out;
    }
    std::vector<PhyAccess> PhyWrites() const {
        std::vector<PhyAccess> writes = PhyAccesses();
        // Removal keeps the remaining writes in order, which the expected sequences depend on.
        // Page selects are writes too and stay in.
        std::erase_if(writes, [](const PhyAccess& a) { return a.direction != W; });
        return writes;
    }
};

// ---- calibration tables ------------------------------------------------------------------------

TEST(KevraCableTables, HoldTheCalibrationValues) {
    // Two neighbouring entries serve as the bounds of a length. Index 5 gives 140 to 255, and
    // index 6 holds the last entry with nothing after it, which is why the routine is expected to
    // refuse it.
    const auto& m88 = kevra_m88_cable_length_table;
    ASSERT_EQ(m88.size(), 7u);
    EXPECT_EQ((std::vector<UINT16>(m88.begin(), m88.end())), (std::vector<UINT16>{0, 50, 80, 110, 140, 140, 255}));
    EXPECT_TRUE(std::is_sorted(m88.begin(), m88.end()));

    const auto& ydk = kevra_ydk_2_cable_length_table;
    ASSERT_EQ(ydk.size(), 113u);
    // The sum changes if any single entry is altered, but not if two are swapped; the samples
    // below pin down positions.
    EXPECT_EQ(std::accumulate(ydk.begin(), ydk.end(), 0u), 6389u);
    EXPECT_EQ(*std::max_element(ydk.begin(), ydk.end()), 124);
    // Indexes 15 and 16, and 106 and 107, sit on either side of a drop in the values. Index 112 is
    // the last one, so a level of 113 is the first outside the table.
    const std::vector<std::pair<size_t, UINT16>> samples = {{0, 0},    {7, 0},     {8, 3},     {15, 21},
                                                            {16, 0},   {20, 6},    {40, 37},   {60, 72},
                                                            {95, 121}, {106, 124}, {107, 104}, {112, 124}};
    for (const auto& [index, metres] : samples) EXPECT_EQ(ydk[index], metres) << "index " << index;
    // Each row of 16 rises, but for the last row's restart at 107.
    for (size_t i = 1; i < ydk.size(); ++i) {
        // Index 16 would compare the 0 that starts the second row with the 21 that ends the first,
        // and index 107 would compare 104 with 124. Both drops belong to the table.
        if (i % 16 != 0 && i != 107) {
            EXPECT_LE(ydk[i - 1], ydk[i]) << "index " << i;
        }
    }
}

// ---- cable length ------------------------------------------------------------------------------

struct CableCase {
    const char* name;
    const char* kind;
    // Matters to kevra_get_cable_length_m88_gen2, whose cases differ by identifier in the page and
    // register they expect to be read. The cases for the other routines pass 0.
    UINT32 id;
    // Called directly, not through the get_cable_length slot.
    INT32 (*routine)(kevra_hw*);
    const char* registers;
    const char* fail;
    INT32 status;
    // The m88 routine takes its index from bits 7 to 9 of register 17: 640 is 0x0280, index 5, so
    // the bounds are 140 and 255 and the length is their midpoint, 395 / 2 = 197 in integer
    // division. A gen2 reading that is already a distance fills all three fields with the same
    // number, and VZ133 stores the length alone.
    UINT16 min, max, length;          // kUntouched: left as they were
    std::vector<PhyAccess> accesses;  // empty: not checked
};

// Lets a failing case be reported by its name, since the struct would otherwise be printed as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const CableCase& c) {
    return out << c.name;
}

class KevraCableLengthTest : public KevraPhyStatusTest, public ::testing::WithParamInterface<CableCase> {};

// Each case binds its PHY, picks the accessors that suit the PHY's paging, presets the three
// fields and then runs one routine. On an error the fields must still hold their presets, so a
// routine may not store a partial result before its last check has passed.
TEST_P(KevraCableLengthTest, SetsTheFieldsFromTheMeasurement) {
    const CableCase& c = GetParam();
    BindPhy(c.kind, c.registers, c.fail);
    hw_.phy.id = c.id;
    // The plain and m88 kinds stay on raw MDIC, where the routine has to handle the page register
    // itself. The vz143 and ydk accessors select the page for the caller, so their expected lists
    // show a write to register 22 or 31 ahead of each read.
    if (std::string(c.kind) == "vz143") {
        hw_.phy.ops.read_reg = kevra_read_phy_reg_vz143;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_vz143;
    } else if (std::string(c.kind) == "ydk") {
        // This accessor writes the whole offset to register 31, the page shifted left by 5 with
        // the register number below it. Page 141 register 17 becomes 141 * 32 + 17 = 4529, or
        // 0x11B1.
        hw_.phy.ops.read_reg = kevra_read_phy_reg_ydk;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_ydk;
    } else if (std::string(c.kind) == "m88") {
        // A page other than 0 selected before, to be kept.
        ASSERT_EQ(kevra_write_phy_reg_mdic(&hw_, 22, 2), KEVRA_SUCCESS);
        // Drops the page select just made from the record. The expected m88 lists begin with the
        // routine's own read of register 22, which finds the 2 written here.
        Forget();
    }
    // Must come before the call, as the expected X values are compared with these presets.
    SetCableFields(kUntouched, kUntouched, kUntouched);

    EXPECT_EQ(c.routine(&hw_), c.status);
    EXPECT_EQ(hw_.phy.min_cable_length, c.min);
    EXPECT_EQ(hw_.phy.max_cable_length, c.max);
    EXPECT_EQ(hw_.phy.cable_length, c.length);
    if (!c.accesses.empty()) {
        EXPECT_EQ(PhyAccesses(), c.accesses);
    }
}

// Marks a table cell whose field must keep its preset, either because the routine fails or because
// it does not set that field.
constexpr UINT16 X = kUntouched;

// The ydk_2 registers carry a level from bit 9 upwards: 10240, 10240, 20480 and 30720 are levels
// 20, 20, 40 and 60, or 6, 6, 37 and 72 metres. Without the lowest and highest, (6 + 37) / 2 = 21,
// and 15 either way gives 6 to 36. Four levels of 8 give 3 metres, where the minimum stops at 0
// instead of wrapping, the maximum is 18 and the length 9. For gen2, bit 10 of page 7 register 21
// tells metres from centimetres: 2500 with the bit clear is 25 metres.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KevraCableLengthTest,
    ::testing::Values(CableCase{"m88 index 5: 140 to 255",
                                "plain",
                                0,
                                kevra_get_cable_length_m88,
                                R"({"17": 640})",
                                "[]",
                                0,
                                140,
                                255,
                                197,
                                {{R, 0, 17, 0x0280}}},
                      CableCase{"m88 index 0 among other bits", "plain", 0, kevra_get_cable_length_m88,
                                R"({"17": 64639})", "[]", 0, 0, 50, 25},
                      CableCase{"m88 index 6: no bound after it", "plain", 0, kevra_get_cable_length_m88,
                                R"({"17": 768})", "[]", KEVRA_ERR_PHY, X, X, X},
                      CableCase{"m88 index 7", "plain", 0, kevra_get_cable_length_m88, R"({"17": 896})", "[]",
                                KEVRA_ERR_PHY, X, X, X},
                      CableCase{"m88 failing read", "plain", 0, kevra_get_cable_length_m88, R"({"17": 640})",
                                R"([{"register": 17, "direction": "read"}])", KEVRA_ERR_PHY, X, X, X},
                      CableCase{"VZ133 metres in bits 2-9, min and max kept", "plain", 0, kevra_get_cable_length_VZ133,
                                R"({"31": 64915})", "[]", 0, X, X, 100},
                      CableCase{"VZ133 0xFF undefined", "plain", 0, kevra_get_cable_length_VZ133, R"({"31": 1020})",
                                "[]", KEVRA_ERR_PHY, X, X, X},
                      CableCase{"ydk_2 20, 20, 40, 60: middle pairs",
                                "ydk",
                                0,
                                kevra_get_cable_length_ydk_2,
                                R"({"141.17": 10240, "149.17": 10240, "165.17": 20480, "197.17": 30720})",
                                "[]",
                                0,
                                6,
                                36,
                                21,
                                {{W, 0, 31, 0x11B1},
                                 {R, 141, 17, 10240},
                                 {W, 0, 31, 0x12B1},
                                 {R, 149, 17, 10240},
                                 {W, 0, 31, 0x14B1},
                                 {R, 165, 17, 20480},
                                 {W, 0, 31, 0x18B1},
                                 {R, 197, 17, 30720}}},
                      CableCase{"ydk_2 short cable: min 0", "ydk", 0, kevra_get_cable_length_ydk_2,
                                R"({"141.17": 4096, "149.17": 4096, "165.17": 4096, "197.17": 4096})", "[]", 0, 0, 18,
                                9},
                      CableCase{"ydk_2 level 0", "ydk", 0, kevra_get_cable_length_ydk_2,
                                R"({"141.17": 10240, "149.17": 511, "165.17": 20480, "197.17": 30720})", "[]",
                                KEVRA_ERR_PHY, X, X, X},
                      CableCase{"ydk_2 level 113", "ydk", 0, kevra_get_cable_length_ydk_2,
                                R"({"141.17": 10240, "149.17": 10240, "165.17": 20480, "197.17": 57856})", "[]",
                                KEVRA_ERR_PHY, X, X, X},
                      CableCase{"ydk_2 failing third read", "ydk", 0, kevra_get_cable_length_ydk_2,
                                R"({"141.17": 10240, "149.17": 10240, "165.17": 20480, "197.17": 30720})",
                                R"([{"page": 165, "register": 17, "direction": "read"}])", KEVRA_ERR_PHY, X, X, X},
                      CableCase{"vz126 internal 350 cm",
                                "vz143",
                                PHYID_VZ126_INTERNAL,
                                kevra_get_cable_length_m88_gen2,
                                R"({"7.17": 350, "7.21": 64511})",
                                "[]",
                                0,
                                3,
                                3,
                                3,
                                {{W, 0, 22, 7}, {R, 7, 17, 350}, {W, 0, 22, 7}, {R, 7, 21, 0xFBFF}}},
                      CableCase{"vz126 internal 350 m", "vz143", PHYID_VZ126_INTERNAL, kevra_get_cable_length_m88_gen2,
                                R"({"7.17": 350, "7.21": 1024})", "[]", 0, 350, 350, 350},
                      CableCase{"0x01410DC0: page 7, page back",
                                "m88",
                                PHYID_M88_7,
                                kevra_get_cable_length_m88_gen2,
                                R"({"7.17": 2500, "7.21": 0})",
                                "[]",
                                0,
                                25,
                                25,
                                25,
                                {{R, 0, 22, 2}, {W, 0, 22, 7}, {R, 7, 17, 2500}, {R, 7, 21, 0}, {W, 0, 22, 2}}},
                      CableCase{"0x01410EA0 in metres", "m88", PHYID_M88_9, kevra_get_cable_length_m88_gen2,
                                R"({"7.17": 42, "7.21": 1024})", "[]", 0, 42, 42, 42},
                      CableCase{"0x01410DF0 failing read on page 7: page back",
                                "m88",
                                PHYID_M88_8,
                                kevra_get_cable_length_m88_gen2,
                                R"({"7.17": 2500})",
                                R"([{"page": 7, "register": 17, "direction": "read"}])",
                                KEVRA_ERR_PHY,
                                X,
                                X,
                                X,
                                {{R, 0, 22, 2}, {W, 0, 22, 7}, {W, 0, 22, 2}}},
                      CableCase{"0x01410C90 index 3 on page 5",
                                "m88",
                                PHYID_M88_4,
                                kevra_get_cable_length_m88_gen2,
                                R"({"5.26": 384})",
                                "[]",
                                0,
                                110,
                                140,
                                125,
                                {{R, 0, 22, 2}, {W, 0, 22, 5}, {R, 5, 26, 384}, {W, 0, 22, 2}}},
                      CableCase{"0x01410C90 index 6: page back",
                                "m88",
                                PHYID_M88_4,
                                kevra_get_cable_length_m88_gen2,
                                R"({"5.26": 768})",
                                "[]",
                                KEVRA_ERR_PHY,
                                X,
                                X,
                                X,
                                {{R, 0, 22, 2}, {W, 0, 22, 5}, {R, 5, 26, 768}, {W, 0, 22, 2}}},
                      CableCase{"another identifier",
                                "m88",
                                PHYID_M88_1,
                                kevra_get_cable_length_m88_gen2,
                                R"({})",
                                "[]",
                                KEVRA_ERR_PHY,
                                X,
                                X,
                                X,
                                {}}));

// ---- polarity and information ------------------------------------------------------------------

struct InfoCase {
    const char* name;
    // Selects the simulated kind as well as the accessors: the ydk cases need page 5, the others
    // read page 0 through MDIC.
    kevra_phy_type type;
    INT32 (*info)(kevra_hw*);
    // Goes into the get_cable_length slot. The oxu cases pass a null pointer and expect 255, so
    // that routine must manage without calling the slot.
    INT32 (*cable)(kevra_hw*);
    const char* registers;
    // Set to the opposite of the expected correction in each case, so the routine has to store the
    // field itself.
    BOOLEAN correction_before;
    // The oxu case with correction off also fixes an order. Its preset TRUE would send the
    // polarity check to register 16, where bit 8 is set, and yield reversed. The expected normal
    // comes out only if FALSE is stored before the polarity is checked.
    BOOLEAN correction;
    kevra_rev_polarity polarity;
    BOOLEAN mdix;
    // Measured by the cable routine when the PHY runs at 1000 Mb/s, and 255 for the slower cases,
    // even where the registers hold a usable reading. VZ133 at 100 has 240 in register 31, which
    // would be 60 metres, and still expects 255.
    UINT16 length;
    // Taken from register 10 at 1000 Mb/s, bit 13 for the local receiver and bit 12 for the remote
    // one: 8192 means local ok and remote not ok. At 100 the case "m88 at 100" has both bits set
    // and expects undefined all the same.
    kevra_1000t_rx_status local, remote;
};

std::ostream& operator<<(std::ostream& out, const InfoCase& c) {
    return out << c.name;
}

class KevraPhyInfoTest : public KevraPhyStatusTest, public ::testing::WithParamInterface<InfoCase> {};

constexpr auto kOk = kevra_1000t_rx_status_ok;
constexpr auto kNotOk = kevra_1000t_rx_status_not_ok;
constexpr auto kUndefined = kevra_1000t_rx_status_undefined;
constexpr auto kNormal = kevra_rev_polarity_normal;
constexpr auto kReversed = kevra_rev_polarity_reversed;

// Every field the routine reports is preset to something else first, so a field it forgets to fill
// shows up as a mismatch and not as a lucky match.
TEST_P(KevraPhyInfoTest, ReadsPolarityCrossoverAndReceivers) {
    const InfoCase& c = GetParam();
    BindPhy(c.type == kevra_phy_ydk ? "ydk" : "plain", c.registers);
    if (c.type == kevra_phy_ydk) {
        hw_.phy.ops.read_reg = kevra_read_phy_reg_ydk;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_ydk;
    }
    hw_.phy.type = c.type;
    // The information routine reaches the cable measurement through this slot, so each case
    // supplies its own.
    hw_.phy.ops.get_cable_length = c.cable;
    hw_.phy.polarity_correction = c.correction_before;
    hw_.phy.cable_polarity = kevra_rev_polarity_undefined;
    // Starts as the opposite of what is expected, for the same reason as correction_before.
    hw_.phy.is_mdix = !c.mdix;
    SetCableFields(kUntouched, kUntouched, kUntouched);
    hw_.phy.local_rx = hw_.phy.remote_rx = static_cast<kevra_1000t_rx_status>(7);

    ASSERT_EQ(c.info(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.phy.polarity_correction, c.correction);
    EXPECT_EQ(hw_.phy.cable_polarity, c.polarity);
    EXPECT_EQ(hw_.phy.is_mdix, c.mdix);
    EXPECT_EQ(hw_.phy.cable_length, c.length);
    EXPECT_EQ(hw_.phy.local_rx, c.local);
    EXPECT_EQ(hw_.phy.remote_rx, c.remote);
    // Register 1 is 4 in each case, the link status bit, so no complaint about a missing link may
    // be logged.
    EXPECT_TRUE(Messages().empty());
}

// The ydk cases borrow the m88 cable routine, which reads the same register 17. In "ydk at 1000"
// its value 51200 is 0xC800: the top two bits say 1000, 0x0800 says crossed, and bits 7 to 9 are
// clear, so table index 0 gives 0 to 50 and a length of 25.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KevraPhyInfoTest,
    ::testing::Values(
        // M88 17: 0x8000 1000, 0x0280 index 5, 0x0040 crossed, 0x0002 reversed; 10: 0x2000 local ok.
        InfoCase{"m88 at 1000", kevra_phy_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88,
                 R"({"1": 4, "16": 2, "17": 33474, "10": 8192})", FALSE, TRUE, kReversed, TRUE, 197, kOk, kNotOk},
        InfoCase{"m88 at 100 (0b11 is not 1000)", kevra_phy_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88,
                 R"({"1": 4, "16": 0, "17": 49792, "10": 12288})", TRUE, FALSE, kNormal, FALSE, 255, kUndefined,
                 kUndefined},
        // YDK 17: 0xC000 1000, 0x0800 crossed; 0xB4 (page 5 reg 20) bit 3 a reversed pair; 10: both ok.
        InfoCase{"ydk at 1000: pair polarity", kevra_phy_ydk, kevra_get_phy_info_ydk, kevra_get_cable_length_m88,
                 R"({"1": 4, "17": 51200, "5.20": 8, "10": 12288})", FALSE, TRUE, kReversed, TRUE, 25, kOk, kOk},
        InfoCase{"ydk at 100: bit 1 of 17", kevra_phy_ydk, kevra_get_phy_info_ydk, kevra_get_cable_length_m88,
                 R"({"1": 4, "17": 32770, "5.20": 0})", FALSE, TRUE, kReversed, FALSE, 255, kUndefined, kUndefined},
        // OXU 17: 0x0010 correction off, 0x0020 reversed then; 16: 0x0100 reversed with correction; 28: 0x0020.
        InfoCase{"oxu correction on", kevra_phy_oxu, kevra_get_phy_info_oxu, nullptr,
                 R"({"1": 4, "16": 256, "17": 32, "28": 32})", FALSE, TRUE, kReversed, TRUE, 255, kUndefined,
                 kUndefined},
        InfoCase{"oxu correction off", kevra_phy_oxu, kevra_get_phy_info_oxu, nullptr,
                 R"({"1": 4, "16": 256, "17": 16, "28": 0})", TRUE, FALSE, kNormal, FALSE, 255, kUndefined, kUndefined},
        // VZ133 26: 0x0200 1000, 0x0400 reversed, 0x0800 crossed; 31: 60 metres.
        InfoCase{"VZ133 at 1000", kevra_phy_VZ133, kevra_get_phy_info_VZ133, kevra_get_cable_length_VZ133,
                 R"({"1": 4, "26": 3584, "31": 240, "10": 4096})", FALSE, TRUE, kReversed, TRUE, 60, kNotOk, kOk},
        InfoCase{"VZ133 at 100", kevra_phy_VZ133, kevra_get_phy_info_VZ133, kevra_get_cable_length_VZ133,
                 R"({"1": 4, "26": 768, "31": 240, "10": 12288})", FALSE, TRUE, kNormal, FALSE, 255, kUndefined,
                 kUndefined}));

// Most rows come in pairs for one routine: the deciding bit alone, then a value with that bit
// clear and others set, so that a mask too wide or too narrow fails one of the two.
TEST_F(KevraPhyStatusTest, PolarityRoutinesTestTheirKindsBits) {
    struct Case {
        const char* name;
        INT32 (*routine)(kevra_hw*);
        // Of consequence to the oxu rows, where it decides whether register 16 or 17 is consulted.
        BOOLEAN correction;
        // For ydk the pair bits are 3 to 6 of page 5 register 20: 120 is 0x78, all four, and 65415
        // is 0xFF87, everything else. They count at 1000, when both top bits of register 17 are
        // set (49152 is 0xC000). With 32768 the speed is another one and bit 1 of register 17
        // decides instead.
        const char* registers;
        kevra_rev_polarity polarity;
    } cases[] = {
        {"m88 17 bit 1", kevra_check_polarity_m88, FALSE, R"({"17": 2})", kReversed},
        {"m88 other bits", kevra_check_polarity_m88, FALSE, R"({"17": 65533})", kNormal},
        {"VZ133 26 bit 10", kevra_check_polarity_VZ133, FALSE, R"({"26": 1024})", kReversed},
        {"VZ133 other bits", kevra_check_polarity_VZ133, FALSE, R"({"26": 64511})", kNormal},
        {"oxu corrected: 16 bit 8", kevra_check_polarity_oxu, TRUE, R"({"16": 256, "17": 0})", kReversed},
        {"oxu corrected ignores 17", kevra_check_polarity_oxu, TRUE, R"({"16": 0, "17": 32})", kNormal},
        {"oxu uncorrected: 17 bit 5", kevra_check_polarity_oxu, FALSE, R"({"16": 0, "17": 32})", kReversed},
        {"ydk 100 ignores the pairs", kevra_check_polarity_ydk, FALSE, R"({"17": 32768, "5.20": 120})", kNormal},
        {"ydk 1000 any pair", kevra_check_polarity_ydk, FALSE, R"({"17": 49152, "5.20": 64})", kReversed},
        {"ydk 1000 ignores bit 1", kevra_check_polarity_ydk, FALSE, R"({"17": 49154, "5.20": 65415})", kNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One simulated kind and one read accessor serve all rows. The ydk routine needs page 5,
        // and the m88, VZ133 and oxu registers are reached on page 0 through the same accessor.
        BindPhy("ydk", c.registers);
        hw_.phy.ops.read_reg = kevra_read_phy_reg_ydk;
        hw_.phy.polarity_correction = c.correction;
        // Reset for each row, or the previous row's result could pass for this one's.
        hw_.phy.cable_polarity = kevra_rev_polarity_undefined;
        EXPECT_EQ(c.routine(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.phy.cable_polarity, c.polarity);
    }
    // Bit 1 is set here, so a routine that ignored the failed read and went on could still not
    // report reversed unnoticed.
    BindPhy("plain", R"({"17": 2})", R"([{"register": 17, "direction": "read"}])");
    // The loop left the ydk read accessor in the slot; the plain PHY is read over MDIC again.
    UseMdic();
    hw_.phy.cable_polarity = kevra_rev_polarity_undefined;
    EXPECT_EQ(kevra_check_polarity_m88(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(hw_.phy.cable_polarity, kevra_rev_polarity_undefined);
}

// Checks what stops the information routines early, and that each cause gives its own status:
// KEVRA_ERR_CONFIG for no link or the wrong medium, KEVRA_ERR_PHY for a register or measurement
// that fails.
TEST_F(KevraPhyStatusTest, InformationNeedsLinkAndM88NeedsCopper) {
    using Info = INT32 (*)(kevra_hw*);
    const Info routines[] = {kevra_get_phy_info_m88, kevra_get_phy_info_ydk, kevra_get_phy_info_oxu,
                             kevra_get_phy_info_VZ133};
    const char* const names[] = {"kevra_get_phy_info_m88", "kevra_get_phy_info_ydk", "kevra_get_phy_info_oxu",
                                 "kevra_get_phy_info_VZ133"};
    for (size_t i = 0; i < std::size(routines); ++i) {
        SCOPED_TRACE(names[i]);
        // 65531 is 0xFFFB, every bit of register 1 but the link status bit, so no other bit may be
        // taken for link. Register 17 is full of ones to make a premature read of crossover
        // visible.
        BindPhy("plain", R"({"1": 65531, "17": 65535})");
        hw_.phy.is_mdix = FALSE;
        EXPECT_EQ(routines[i](&hw_), KEVRA_ERR_CONFIG);
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{std::string(names[i]) + ": Phy info is only valid if link is up\n"});
        EXPECT_EQ(hw_.phy.is_mdix, FALSE);
        // Only register 1 was read.
        for (const PhyAccess& a : PhyAccesses()) EXPECT_EQ(a.reg, 1) << a;
    }

    BindPhy("plain", R"({"1": 4})");
    // Link is up in this configuration, so the medium alone causes the refusal. It is checked
    // before any register is touched, as the empty access list shows.
    hw_.phy.media_type = kevra_media_type_fiber;
    EXPECT_EQ(kevra_get_phy_info_m88(&hw_), KEVRA_ERR_CONFIG);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"kevra_get_phy_info_m88: Phy info is only valid for copper media\n"});
    EXPECT_TRUE(PhyAccesses().empty());

    // A failing cable measurement ends the information with its status.
    BindPhy("plain", R"({"1": 4, "26": 512, "31": 1020})");
    hw_.phy.media_type = kevra_media_type_copper;
    // 512 in register 26 means 1000 Mb/s, so the cable is measured, and 1020 in register 31 is
    // 0xFF in bits 2 to 9, which this routine rejects.
    hw_.phy.ops.get_cable_length = kevra_get_cable_length_VZ133;
    EXPECT_EQ(kevra_get_phy_info_VZ133(&hw_), KEVRA_ERR_PHY);

    // So does a link poll that cannot read, or register 10 unreadable at 1000 Mb/s; neither is a missing link.
    const std::pair<const char*, const char*> failures[] = {
        {R"({"1": 4})", R"([{"register": 1, "direction": "read"}])"},
        {R"({"1": 4, "26": 512, "31": 240})", R"([{"register": 10, "direction": "read"}])"},
    };
    for (const auto& [registers, fail] : failures) {
        SCOPED_TRACE(fail);
        // In the second row register 31 holds 240, a valid 60 metres, so the cable measurement
        // from the slot set above passes and the read of register 10 is what fails.
        BindPhy("plain", registers, fail);
        hw_.phy.local_rx = hw_.phy.remote_rx = kevra_1000t_rx_status_undefined;
        EXPECT_EQ(kevra_get_phy_info_VZ133(&hw_), KEVRA_ERR_PHY);
        // The receiver states are stored after register 10 has been read successfully, so both
        // failures leave them as they were.
        EXPECT_EQ(hw_.phy.local_rx, kevra_1000t_rx_status_undefined);
        EXPECT_EQ(hw_.phy.remote_rx, kevra_1000t_rx_status_undefined);
        // A failed read must not be reported as a link that is down, since the caller would then
        // look for the wrong cause.
        for (const std::string& message : Messages()) EXPECT_EQ(message.find("only valid"), std::string::npos);
    }
}

// ---- downshift ---------------------------------------------------------------------------------

TEST_F(KevraPhyStatusTest, DownshiftReadsEachKindsRegister) {
    // Three groups: m88, vz139, wy, VZ134 and vz126 use bit 5 of register 17, the three ydk types
    // use bit 15 of register 19, and oxu and VZ133 read nothing and report no downgrade with
    // success.
    struct Case {
        kevra_phy_type type;
        // 65503 is 0xFFDF, all but bit 5, and 32767 is all but bit 15. Where the other register is
        // given too, it holds the opposite answer or all ones, so reading the wrong one shows.
        const char* registers;
        BOOLEAN downgraded;
        std::vector<PhyAccess> accesses;
    } cases[] = {
        {kevra_phy_m88, R"({"17": 32, "19": 0})", TRUE, {{R, 0, 17, 32}}},
        {kevra_phy_vz139, R"({"17": 65503, "19": 65535})", FALSE, {{R, 0, 17, 65503}}},
        {kevra_phy_wy, R"({"17": 32})", TRUE, {{R, 0, 17, 32}}},
        {kevra_phy_VZ134, R"({"17": 32})", TRUE, {{R, 0, 17, 32}}},
        {kevra_phy_vz126, R"({"17": 32})", TRUE, {{R, 0, 17, 32}}},
        {kevra_phy_ydk, R"({"17": 65535, "19": 32768})", TRUE, {{R, 0, 19, 32768}}},
        {kevra_phy_ydk_2, R"({"17": 65535, "19": 32767})", FALSE, {{R, 0, 19, 32767}}},
        {kevra_phy_ydk_3, R"({"19": 32768})", TRUE, {{R, 0, 19, 32768}}},
        {kevra_phy_oxu, R"({"17": 65535, "19": 65535})", FALSE, {}},
        {kevra_phy_VZ133, R"({"17": 65535, "19": 65535})", FALSE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        BindPhy("plain", c.registers);
        hw_.phy.type = c.type;
        // Starts opposite to the expected answer, which also proves that oxu and VZ133 store FALSE
        // and do not just return.
        hw_.phy.speed_downgraded = !c.downgraded;
        EXPECT_EQ(kevra_check_downshift_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.phy.speed_downgraded, c.downgraded);
        EXPECT_EQ(PhyAccesses(), c.accesses);
    }
    BindPhy("plain", R"({"19": 0})", R"([{"register": 19, "direction": "read"}])");
    hw_.phy.type = kevra_phy_ydk;
    // Preset to TRUE while register 19 reads as no downgrade, so the flag keeps TRUE only if a
    // failed read leaves it alone.
    hw_.phy.speed_downgraded = TRUE;
    EXPECT_EQ(kevra_check_downshift_generic(&hw_), KEVRA_ERR_PHY);
    EXPECT_EQ(hw_.phy.speed_downgraded, TRUE);
}

// ---- resets ------------------------------------------------------------------------------------

// A hardware reset whose semaphore and configuration-done slots note when they ran.
class KevraPhyHwResetTest : public KevraPhyStatusTest {
protected:
    KevraPhyHwResetTest() {
        // The slots are plain function pointers, and a lambda that captures cannot convert to one.
        // Theirs reach the fixture through this static pointer instead, so one fixture of this
        // class may be alive at a time.
        current_ = this;
        hw_.phy.ops.check_reset_block = kevra_check_reset_block_generic;
        // Returns acquireStatus_, which a test sets beforehand to have the semaphore refused.
        hw_.phy.ops.acquire = [](kevra_hw*) {
            current_->Note("acquire");
            return current_->acquireStatus_;
        };
        hw_.phy.ops.release = [](kevra_hw*) { current_->Note("release"); };
        // The real wait runs between two notes so that its length can be measured, and its own
        // status is replaced by cfgStatus_ for the test to choose.
        hw_.phy.ops.get_cfg_done = [](kevra_hw* hw) {
            current_->Note("cfg_done");
            kevra_get_cfg_done_generic(hw);
            current_->Note("cfg_done end");
            return current_->cfgStatus_;
        };
        // The time the reset must be held, measured below between the two flushes.
        hw_.phy.reset_delay_us = 100;
        // Runs when the driver reads the status register, the read that follows each write to
        // CTRL. It makes the moment of the flush visible in the event list.
        scripts_[kStatus] = [this] {
            Note("flush");
            return 0u;
        };
    }
    // Clears the pointer so that no slot is left leading to a destroyed fixture.
    ~KevraPhyHwResetTest() override { current_ = nullptr; }

    // Stamps the event with the simulated clock, so differences between events are the delays the
    // driver asked for plus the cost of its accesses.
    void Note(const std::string& what) { events_.push_back({what, NowUs()}); }
    std::vector<std::string> EventNames() const {
        std::vector<std::string> names;
        for (const auto& [name, at] : events_) names.push_back(name);
        return names;
    }
    // Uses at(), so a missing event throws and fails the test instead of reading past the end.
    uint64_t At(size_t index) const { return events_.at(index).second; }

    static inline KevraPhyHwResetTest* current_ = nullptr;
    std::vector<std::pair<std::string, uint64_t>> events_;
    INT32 acquireStatus_ = KEVRA_SUCCESS;
    INT32 cfgStatus_ = KEVRA_SUCCESS;
};

// Follows the whole sequence: block check, semaphore, bit 31 set, hold, bit 31 cleared, settle,
// release, configuration wait. The event list fixes the order and the stamps fix the delays
// between the steps.
TEST_F(KevraPhyHwResetTest, PulsesCtrlBit31UnderTheSemaphoreThenWaitsForConfiguration) {
    Bind(R"({"registers": {"0x0000": "0x00100241"}, "phy": {"phys": [{"address": 1}]}})");
    EXPECT_EQ(kevra_phy_hw_reset_generic(&hw_), KEVRA_SUCCESS);
    // The second write is the first value of CTRL again, so the other bits, 0x00100241 here,
    // survive the pulse.
    EXPECT_EQ(WritesTo(kCtrl), (std::vector<UINT32>{0x80100241, 0x00100241}));
    EXPECT_EQ(EventNames(),
              (std::vector<std::string>{"acquire", "flush", "flush", "release", "cfg_done", "cfg_done end"}));
    // Events 1 and 2 are the flushes after setting and clearing bit 31, so their distance is how
    // long the PHY is held in reset: at least reset_delay_us, 100.
    EXPECT_GE(At(2) - At(1), 100u);
    EXPECT_LT(At(2) - At(1), 150u);
    // After the pulse a further 150 microseconds pass before the semaphore is given back, which
    // keeps others off the PHY until it has settled.
    EXPECT_GE(At(3) - At(2), 150u);
    EXPECT_LT(At(3) - At(2), 200u);
    // The configuration wait comes after the release, so these 10 milliseconds are not spent
    // holding the semaphore.
    EXPECT_GE(At(5) - At(4), 10000u);
    EXPECT_TRUE(PhyWrites().empty());
    // The reset blocked by firmware was asked first, and not blocked.
    EXPECT_EQ(ReadsOf(0x5820), 1u);
}

TEST_F(KevraPhyHwResetTest, BlockedRefusedOrOnTheFpga) {
    // Bit 18 of this register blocks the reset. The routine then returns success without doing
    // anything, so a caller cannot tell from the status that no reset took place.
    Bind(R"({"registers": {"0x5820": "0x00040000"}})");
    EXPECT_EQ(kevra_phy_hw_reset_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(WritesTo(kCtrl).empty());
    EXPECT_TRUE(events_.empty());

    Bind("{}");
    acquireStatus_ = KEVRA_ERR_SWFW_SYNC;
    EXPECT_EQ(kevra_phy_hw_reset_generic(&hw_), KEVRA_ERR_SWFW_SYNC);
    EXPECT_TRUE(WritesTo(kCtrl).empty());
    // A refused acquire is not followed by a release, because the semaphore was not obtained.
    EXPECT_EQ(EventNames(), std::vector<std::string>{"acquire"});

    // The FPGA build of 0x01410CD0 gets register 24 after the configuration wait, whatever it answered.
    struct Case {
        // Both conditions have to hold: the second row has the identifier without the FPGA flag
        // and the third the flag with another identifier, and neither writes.
        BOOLEAN fpga;
        UINT32 id;
        std::vector<PhyAccess> writes;
    } cases[] = {
        {TRUE, PHYID_M88_6, {{W, 0, 24, 0x4104}}},
        {FALSE, PHYID_M88_6, {}},
        {TRUE, PHYID_M88_5, {}},
    };
    for (const Case& c : cases) {
        Bind(R"({"phy": {"phys": [{"address": 1}]}})");
        // Drops the notes of the refused attempt above and of the previous row.
        events_.clear();
        acquireStatus_ = KEVRA_SUCCESS;
        // The failing configuration wait supplies the final status, and the first row still
        // expects its write to register 24.
        cfgStatus_ = KEVRA_ERR_RESET;
        hw_.mac.is_fpga = c.fpga;
        hw_.phy.id = c.id;
        EXPECT_EQ(kevra_phy_hw_reset_generic(&hw_), KEVRA_ERR_RESET);
        EXPECT_EQ(PhyWrites(), c.writes);
    }
}

TEST_F(KevraPhyStatusTest, SoftwareAndDspResets) {
    // 4416 is 0x1140. The software reset must read it first and add bit 15, giving 0x9140, so that
    // the other control bits are kept.
    BindPhy("plain", R"({"0": 4416})");
    EXPECT_EQ(kevra_phy_sw_reset_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(PhyAccesses(), (std::vector<PhyAccess>{{R, 0, 0, 0x1140}, {W, 0, 0, 0x9140}}));

    BindPhy("plain", R"({"0": 4416})", R"([{"register": 0, "direction": "read"}])");
    EXPECT_EQ(kevra_phy_sw_reset_generic(&hw_), KEVRA_ERR_PHY);
    // With the old value unknown there is nothing correct to write back, so the failed read ends
    // the reset.
    EXPECT_TRUE(PhyWrites().empty());

    BindPhy("plain", R"({})");
    EXPECT_EQ(kevra_phy_reset_dsp_generic(&hw_), KEVRA_SUCCESS);
    // The reset is the value 0x00C1 followed by zero, in this order; zero is what ends it.
    EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{{W, 0, 30, 0x00C1}, {W, 0, 30, 0x0000}}));

    BindPhy("plain", R"({})", R"([{"register": 30, "direction": "write"}])");
    EXPECT_EQ(kevra_phy_reset_dsp_generic(&hw_), KEVRA_ERR_PHY);
    // The MDIC word joins the write operation 0x04000000, PHY address 1 at bit 21 (0x00200000),
    // register 30 at bit 16 (0x001E0000) and the data 0x00C1.
    EXPECT_EQ(WritesTo(kMdic), std::vector<UINT32>{0x043E00C1});  // the second write was never sent

    // Without the register operations there is nothing to reset.
    Bind("{}");
    // Both routines must test the slots before calling through them, and an absent operation
    // counts as success.
    hw_.phy.ops.read_reg = nullptr;
    hw_.phy.ops.write_reg = nullptr;
    EXPECT_EQ(kevra_phy_sw_reset_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_phy_reset_dsp_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
}

TEST_F(KevraPhyStatusTest, ResetBlockAndConfigurationDone) {
    // 0xFFFBFFFF has every bit set but bit 18 and does not block, so that bit alone decides.
    const std::pair<const char*, INT32> cases[] = {{"0x00040000", KEVRA_BLK_PHY_RESET},
                                                   {"0xFFFFFFFF", KEVRA_BLK_PHY_RESET},
                                                   {"0xFFFBFFFF", KEVRA_SUCCESS},
                                                   {"0x00000000", KEVRA_SUCCESS}};
    for (const auto& [manc, status] : cases) {
        Bind(std::string(R"({"registers": {"0x5820": ")") + manc + R"("}})");
        EXPECT_EQ(kevra_check_reset_block_generic(&hw_), status) << manc;
    }
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_get_cfg_done_generic(&hw_), KEVRA_SUCCESS);
    // The generic routine waits a fixed 10 milliseconds; the upper limit allows it 100
    // microseconds more.
    EXPECT_GE(NowUs() - start, 10000u);
    EXPECT_LT(NowUs() - start, 10100u);
}

// ---- power -------------------------------------------------------------------------------------

TEST_F(KevraPhyStatusTest, PowerUpAndDownSetRegisterZeroAndTheInternalPhysBit) {
    struct Case {
        const char* name;
        void (*routine)(kevra_hw*);
        kevra_phy_type type;
        // The last row makes register 16 unreadable and still expects the write to register 0: one
        // failing register does not hold back the other.
        const char* registers;
        const char* fail;
        std::vector<PhyAccess> writes;
        // Powering down ends with a wait of 1 millisecond, which also takes place when the read
        // failed. Powering up has no such wait.
        uint64_t waitUs;
    } cases[] = {
        {"down",
         kevra_power_down_phy_copper,
         kevra_phy_m88,
         R"({"0": 4416, "16": 0})",
         "[]",
         {{W, 0, 0, 0x1940}},
         1000},
        {"up", kevra_power_up_phy_copper, kevra_phy_m88, R"({"0": 6464, "16": 2})", "[]", {{W, 0, 0, 0x1140}}, 0},
        {"vz126 down",
         kevra_power_down_phy_copper,
         kevra_phy_vz126,
         R"({"0": 4416, "16": 4096})",
         "[]",
         {{W, 0, 16, 0x1002}, {W, 0, 0, 0x1940}},
         1000},
        {"vz126 up",
         kevra_power_up_phy_copper,
         kevra_phy_vz126,
         R"({"0": 6464, "16": 4098})",
         "[]",
         {{W, 0, 16, 0x1000}, {W, 0, 0, 0x1140}},
         0},
        // A register whose read failed is not written.
        {"down after a failing read",
         kevra_power_down_phy_copper,
         kevra_phy_m88,
         R"({"0": 4416})",
         R"([{"register": 0, "direction": "read"}])",
         {},
         1000},
        {"up after a failing read",
         kevra_power_up_phy_copper,
         kevra_phy_m88,
         R"({"0": 6464})",
         R"([{"register": 0, "direction": "read"}])",
         {},
         0},
        {"vz126 down, 16 failing",
         kevra_power_down_phy_copper,
         kevra_phy_vz126,
         R"({"0": 4416, "16": 0})",
         R"([{"register": 16, "direction": "read"}])",
         {{W, 0, 0, 0x1940}},
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BindPhy("plain", c.registers, c.fail);
        hw_.phy.type = c.type;
        const uint64_t start = NowUs();
        c.routine(&hw_);
        EXPECT_EQ(PhyWrites(), c.writes);
        EXPECT_GE(NowUs() - start, c.waitUs);
        // Leaves 500 microseconds for the PHY accesses themselves.
        EXPECT_LT(NowUs() - start, c.waitUs + 500);
    }
}

// Register 25 carries the low power bit, bit 2 (0x0F0B to 0x0F0F), and register 16 the smart speed
// bit, bit 7 (0xF0F0 to 0xF070). They are handled in that order, so a failure on 16 leaves 25
// already changed, while a failure on 25 leaves 16 untouched.
TEST_F(KevraPhyStatusTest, D3LowPowerLinkUp) {
    struct Case {
        const char* name;
        BOOLEAN active;
        // Switching on takes effect for the three sets 0x03, 0x0F and 0x2F. For others, such as
        // 0x20 or 0x08, nothing is written and the status is still success.
        UINT16 advertised;
        // Consulted when switching off: on sets the bit, off clears it, default leaves register 16
        // alone. When switching on, smart speed is cleared whatever is asked, as the row with 0x2F
        // and smart speed on shows.
        kevra_smart_speed smart;
        const char* fail;
        INT32 status;
        std::vector<PhyAccess> writes;
    } cases[] = {
        {"1000 full alone: left as it is", TRUE, 0x20, kevra_smart_speed_default, "[]", 0, {}},
        {"all speeds but 1000 half",
         TRUE,
         0x2F,
         kevra_smart_speed_on,
         "[]",
         0,
         {{W, 0, 25, 0x0F0F}, {W, 0, 16, 0xF070}}},
        {"10 half and full", TRUE, 0x03, kevra_smart_speed_default, "[]", 0, {{W, 0, 25, 0x0F0F}, {W, 0, 16, 0xF070}}},
        {"10/100", TRUE, 0x0F, kevra_smart_speed_default, "[]", 0, {{W, 0, 25, 0x0F0F}, {W, 0, 16, 0xF070}}},
        {"100 full alone", TRUE, 0x08, kevra_smart_speed_default, "[]", 0, {}},
        {"off, smart speed default", FALSE, 0x2F, kevra_smart_speed_default, "[]", 0, {{W, 0, 25, 0x0F0B}}},
        {"off, smart speed on", FALSE, 0x2F, kevra_smart_speed_on, "[]", 0, {{W, 0, 25, 0x0F0B}, {W, 0, 16, 0xF0F0}}},
        {"off, smart speed off", FALSE, 0x2F, kevra_smart_speed_off, "[]", 0, {{W, 0, 25, 0x0F0B}, {W, 0, 16, 0xF070}}},
        {"25 unreadable",
         TRUE,
         0x2F,
         kevra_smart_speed_default,
         R"([{"register": 25, "direction": "read"}])",
         KEVRA_ERR_PHY,
         {}},
        {"25 unwritable",
         FALSE,
         0x2F,
         kevra_smart_speed_on,
         R"([{"register": 25, "direction": "write"}])",
         KEVRA_ERR_PHY,
         {}},
        {"16 unreadable",
         TRUE,
         0x2F,
         kevra_smart_speed_default,
         R"([{"register": 16, "direction": "read"}])",
         KEVRA_ERR_PHY,
         {{W, 0, 25, 0x0F0F}}},
        {"16 unwritable",
         FALSE,
         0x2F,
         kevra_smart_speed_off,
         R"([{"register": 16, "direction": "write"}])",
         KEVRA_ERR_PHY,
         {{W, 0, 25, 0x0F0B}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BindPhy("plain", R"({"25": 3851, "16": 61680})", c.fail);  // 0x0F0B, 0xF0F0
        hw_.phy.autoneg_advertised = c.advertised;
        hw_.phy.smart_speed = c.smart;
        EXPECT_EQ(kevra_set_d3_lplu_state_generic(&hw_, c.active), c.status);
        // Switching off writes 0x0F0B although the register already holds it, so the write is
        // expected even where no bit changes.
        EXPECT_EQ(PhyWrites(), c.writes);
    }
    Bind("{}");
    // Without a read operation the routine has to return success before it touches anything.
    hw_.phy.ops.read_reg = nullptr;
    EXPECT_EQ(kevra_set_d3_lplu_state_generic(&hw_, TRUE), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
}

// ---- the ydk_3 script and the VZ134 link stall --------------------------------------------------

// The script's writes as the write slot saw them.
struct ScriptRecorder {
    // Static because the write slot takes a plain function. Both members therefore outlive a test
    // and must be set again before each run.
    static inline std::vector<std::pair<UINT32, UINT16>> writes;
    static inline INT32 status = KEVRA_SUCCESS;
    // Records the write before answering, so failed writes are listed too.
    static INT32 Write(kevra_hw*, UINT32 offset, UINT16 data) {
        writes.emplace_back(offset, data);
        return status;
    }
};

// First the slot is replaced, to see the exact offsets and the effect of errors, then the real ydk
// accessor is used, to see that the same writes arrive at the simulated PHY.
TEST_F(KevraPhyStatusTest, Ydk3ScriptWritesItsSequenceWhateverTheyAnswer) {
    // Each offset holds the page above bit 5 and the register below it: 0x2F5B is page 378,
    // register 27. Order counts, and offset 0x0000 is written twice with different values, so this
    // cannot be turned into a map.
    const std::vector<std::pair<UINT32, UINT16>> script = {
        {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0}, {0x2011, 0x0000},
        {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x0000, 0x0140}, {0x1F30, 0x1606},
        {0x1F31, 0xB814}, {0x1F35, 0x002A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A},
        {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F77, 0x1DEC}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003},
        {0x1796, 0x0008}, {0x1798, 0xD008}, {0x1898, 0xD918}, {0x187A, 0x0800}, {0x0019, 0x008D}, {0x001B, 0x2080},
        {0x0014, 0x0045}, {0x0000, 0x1340},
    };
    // With KEVRA_ERR_PHY each write reports failure, and still the full sequence and a successful
    // status are expected.
    for (const INT32 answer : {KEVRA_SUCCESS, KEVRA_ERR_PHY}) {
        SCOPED_TRACE(answer);
        ScriptRecorder::writes.clear();
        ScriptRecorder::status = answer;
        // The message is logged once per run, so the log is emptied to compare each run by itself.
        SystemLog().clear();
        hw_.phy.ops.write_reg = ScriptRecorder::Write;
        EXPECT_EQ(kevra_phy_init_script_ydk3(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(ScriptRecorder::writes, script);
        EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_phy_init_script_ydk3: Running YDK 3 PHY init script\n"});
    }

    // Over the paged ydk operations every write reaches its page, even with MDIC failing throughout.
    Bind(R"({"phy": {"phys": [{"address": 1, "kind": "ydk"}]}})");
    hw_.phy.ops.write_reg = kevra_write_phy_reg_ydk;
    EXPECT_EQ(kevra_phy_init_script_ydk3(&hw_), KEVRA_SUCCESS);
    std::vector<std::pair<UINT32, UINT16>> reached;
    for (const PhyAccess& a : PhyWrites()) {
        // Puts page and register back together into the script's offset. Leaving out register 31
        // removes the page selects and loses nothing, as no script entry addresses that register.
        if (a.reg != 31) reached.emplace_back(static_cast<UINT32>(a.page) << 5 | a.reg, static_cast<UINT16>(a.value));
    }
    EXPECT_EQ(reached, script);
    Bind(R"({"phy": {"phys": [{"address": 1, "kind": "ydk"}], "mdic": {"error": true}}})");
    EXPECT_EQ(kevra_phy_init_script_ydk3(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(PhyAccesses().empty());
}

TEST_F(KevraPhyStatusTest, Vz134LinkStallWorkaround) {
    struct Case {
        const char* name;
        kevra_phy_type type;
        // 35840 is 0x8C00: speed bits 0x8000 with 0x0800 and 0x0400, all of which are needed.
        // 45055 is 0xAFFF and adds bit 13 and everything below bit 10 without effect. 34816 is
        // 0x8800, which lacks 0x0400, and 19456 is 0x4C00, another speed. Bit 14 of register 0,
        // 16384, is loopback and ends the routine early.
        const char* registers;
        const char* fail;
        INT32 status;
        std::vector<PhyAccess> writes;
        // The 200 milliseconds come before the first write: the row whose first write fails has
        // waited in full and written nothing. Rows that need no workaround do not wait.
        uint64_t waitMs;
    } cases[] = {
        {"1000 resolved with link",
         kevra_phy_VZ134,
         R"({"0": 4416, "17": 35840})",
         "[]",
         0,
         {{W, 776, 16, 0x0404}, {W, 776, 16, 0x0400}},
         200},
        {"duplex bit does not matter",
         kevra_phy_VZ134,
         R"({"0": 4416, "17": 45055})",
         "[]",
         0,
         {{W, 776, 16, 0x0404}, {W, 776, 16, 0x0400}},
         200},
        {"not resolved", kevra_phy_VZ134, R"({"0": 4416, "17": 34816})", "[]", 0, {}, 0},
        {"100", kevra_phy_VZ134, R"({"0": 4416, "17": 19456})", "[]", 0, {}, 0},
        {"loopback", kevra_phy_VZ134, R"({"0": 16384, "17": 35840})", "[]", 0, {}, 0},
        {"control unreadable: goes on",
         kevra_phy_VZ134,
         R"({"0": 16384, "17": 35840})",
         R"([{"register": 0, "direction": "read"}])",
         0,
         {{W, 776, 16, 0x0404}, {W, 776, 16, 0x0400}},
         200},
        {"17 unreadable",
         kevra_phy_VZ134,
         R"({"17": 35840})",
         R"([{"register": 17, "direction": "read"}])",
         KEVRA_ERR_PHY,
         {},
         0},
        {"first write failing",
         kevra_phy_VZ134,
         R"({"17": 35840})",
         R"([{"page": 776, "register": 16, "direction": "write"}])",
         KEVRA_ERR_PHY,
         {},
         200},
        {"another kind", kevra_phy_m88, R"({"17": 35840})", "[]", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand because BindPhy has no place for the debug ports, which this kind is given
        // here.
        Bind(std::string(R"({"phy": {"phys": [{"address": 1, "kind": "qk", "debug_ports": [29, 30], "registers": )") +
             c.registers + R"(}], "mdic": {"fail": )" + c.fail + "}}}");
        hw_.phy.type = c.type;
        hw_.phy.revision = 0;
        // Page 776 is reached through these accessors, which do their own page selection.
        hw_.phy.ops.read_reg = kevra_read_phy_reg_qk;
        hw_.phy.ops.write_reg = kevra_write_phy_reg_qk;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_link_stall_workaround_qk(&hw_), c.status);
        std::vector<PhyAccess> writes = PhyWrites();
        // Takes out the page selects on registers 22 and 31 so that the two writes of the
        // workaround itself remain.
        std::erase_if(writes, [](const PhyAccess& a) { return a.reg == 22 || a.reg == 31; });  // page selects
        EXPECT_EQ(writes, c.writes);
        EXPECT_GE(NowUs() - start, c.waitMs * 1000);
        EXPECT_LT(NowUs() - start, c.waitMs * 1000 + 1000);
        // For another type the check comes before any access, so even reads are absent.
        if (c.type != kevra_phy_VZ134) {
            EXPECT_TRUE(PhyAccesses().empty());
        }
    }
}

}  // namespace
