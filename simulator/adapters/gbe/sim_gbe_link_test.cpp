// The gigabit controller's "link" part: STATUS link bits, signal detect, the
// serdes words, the PCS registers and the PHY reset block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_link.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;

// STATUS bit 19, which the part does not claim. It reads set by default here, so comparisons of
// the whole register include it.
constexpr uint32_t kMasterEnable = 0x00080000;

class GbeLinkTest : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" on 0000:03:00.0 whose "link" option is `link`, with the model options `more` beside it.
    Controller& Bind(const std::string& link, const std::string& more = "") {
        // `more` comes without braces of its own, as it joins the outer object: {"link": {...},
        // "registers": {...}}.
        const std::string options = R"({"link": )" + link + (more.empty() ? "" : ", " + more) + "}";
        return BindGbe(json::parse(options));
    }
    uint64_t Read(uint64_t reg) { return controller_->Read(reg, 4); }
    // Sets bit 26 of CTRL, the device reset bit.
    void DeviceReset() { controller_->Write(0x0000, 4, 1u << 26); }
};

// The expected bits are duplex 0x1, link 0x2, speed from bit 6 and the 2500 field from bit 12.
// 1000 full duplex is 0x80 + 0x2 + 0x1 = 0x83; 2500 half duplex is 0x1000 + 0x80 + 0x2 = 0x1082.
TEST_F(GbeLinkTest, StatusComesUpAtTheSetTimeWithItsSpeedAndDuplex) {
    const struct {
        const char* link;
        uint32_t up;
    } cases[] = {
        {R"({"up_after_us": 300000})", 0x0083},  // 1000 full by default
        {R"({"up_after_us": 300000, "speed": 100, "full_duplex": false})", 0x0042},
        {R"({"up_after_us": 300000, "speed": 10})", 0x0003},
        {R"({"up_after_us": 300000, "speed": 2500, "full_duplex": false})", 0x1082},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.link);
        Controller& gbe = Bind(each.link);
        EXPECT_EQ(Read(0x0008), kMasterEnable) << "down: link, speed and duplex read 0";
        // One microsecond short of the set time, so the next wait of 1 lands exactly on the edge.
        Wait(299999);
        EXPECT_EQ(Read(0x0008), kMasterEnable);
        Wait(1);
        EXPECT_EQ(Read(0x0008), kMasterEnable | each.up);
        gbe.Write(0x0008, 4, 0);
        // 0x30C3 masks duplex, link, speed and the 2500 field; the write of 0 may change bits
        // outside it.
        EXPECT_EQ(Read(0x0008) & 0x30C3, each.up) << "writes do not change the link bits";
        DeviceReset();
        EXPECT_EQ(Read(0x0008), kMasterEnable | each.up) << "a device reset keeps the link up";
    }
}

TEST_F(GbeLinkTest, StatusNeverUpOrReadInTurn) {
    Bind(R"({"never": true, "speed": 100})");
    Wait(100'000'000);
    EXPECT_EQ(Read(0x0008), kMasterEnable);

    Bind(R"({"status": [0, "0xFFFFFFFF", "0x1041"]})");
    EXPECT_EQ(Read(0x0008), kMasterEnable);
    // From 0xFFFFFFFF the part lets through 0x30C3 alone. Bit 19 in the result comes from the
    // store, as it also does when the list says 0.
    EXPECT_EQ(Read(0x0008), kMasterEnable | 0x30C3) << "only the link bits are the part's";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(0x0008), kMasterEnable | 0x1041) << "the last repeats";
}

constexpr uint64_t kIcr = 0x00C0;
constexpr uint32_t kLinkChange = 1u << 2;

TEST_F(GbeLinkTest, TheTimedLinkUpSetsTheLinkChangeCauseUntilIcrIsRead) {
    Bind(R"({"up_after_us": 300000})");
    Wait(299999);
    EXPECT_EQ(Read(kIcr), 0u) << "no change yet";
    Wait(1);
    // Offset 1 covers bits 8-15. The cause is bit 2, so its byte is not read and the cause must
    // survive for the full read that follows.
    EXPECT_EQ(controller_->Read(kIcr + 1, 1), 0u) << "a read of another byte";
    EXPECT_EQ(Read(kIcr), kLinkChange) << "the link came up, whether STATUS was read or not";
    EXPECT_EQ(Read(kIcr), 0u) << "the read cleared it";
    // The link stays up all this time. The cause marks the moment of coming up, not the state, so
    // it does not return.
    Wait(1'000'000);
    EXPECT_EQ(Read(kIcr), 0u) << "one change only";

    Bind(R"({"up_after_us": 300000})");
    Wait(300000);
    // The reset comes at the very time of the link-up, without an ICR read between, so it alone
    // has to drop the waiting cause.
    DeviceReset();
    EXPECT_EQ(Read(kIcr), 0u) << "a device reset clears the cause; the link stays up";
    EXPECT_EQ(Read(0x0008) & 0x2, 0x2u);

    // A speed without a time means a link up at once. Neither description has a moment at which
    // the link changes.
    for (const char* link : {R"({"speed": 100})", R"({"never": true})"}) {
        SCOPED_TRACE(link);
        Bind(link);
        Wait(1'000'000);
        EXPECT_EQ(Read(kIcr), 0u) << "up from the start, or never up: no change";
    }
}

TEST_F(GbeLinkTest, EachChangeOfTheScriptedLinkSetsTheCause) {
    // The first value is also the state the link starts in, so reading it makes no change. The
    // changes come at the third value (down), the fifth (up) and the sixth (down).
    Bind(R"({"status": ["0x2", "0x2", 0, 0, "0x83", 0]})");
    const struct {
        bool up;
        uint32_t icr;  // after that STATUS read
    } reads[] = {{true, 0}, {true, 0}, {false, kLinkChange}, {false, 0}, {true, kLinkChange}};
    // ICR is read after each STATUS read, so a cause left over from an earlier step would show up
    // in the next one.
    for (const auto& each : reads) {
        EXPECT_EQ(Read(0x0008) & 0x2, each.up ? 0x2u : 0u);
        EXPECT_EQ(Read(kIcr), each.icr);
    }
    // Takes the sixth value, a change from 0x83 to 0. The read after it repeats 0 and adds no
    // change.
    Read(0x0008);  // down
    Read(0x0008);  // down again: the last repeats
    EXPECT_EQ(Read(kIcr), kLinkChange) << "changes since the last ICR read make one cause";
    EXPECT_EQ(Read(kIcr), 0u);
}

TEST_F(GbeLinkTest, IcrsOtherBitsAreTheStoresReadToClear) {
    Controller& gbe = Bind(R"({"status": [0, "0x2"]})", R"("registers": {"0x00C0": "0x81"})");
    // Two reads are needed: the first gives 0, the starting state, and the second gives 0x2, the
    // change that sets bit 2.
    Read(0x0008);
    Read(0x0008);
    EXPECT_EQ(Read(kIcr), 0x81u | kLinkChange);
    EXPECT_EQ(Read(kIcr), 0u);
    // Writing ones stores them here and does not clear them. 0xFFFFFFFB is the written value
    // without bit 2.
    gbe.Write(kIcr, 4, 0xFFFFFFFF);
    EXPECT_EQ(Read(kIcr), 0xFFFFFFFBu) << "writes are stored; bit 2 stays the part's";
    EXPECT_EQ(Read(kIcr), 0u);

    // Without STATUS the part claims no ICR bit.
    Bind(R"({"signal": true})");
    // With no STATUS key the same bit 2 takes the written value and is cleared by the read like
    // its neighbours.
    controller_->Write(kIcr, 4, kLinkChange);
    EXPECT_EQ(Read(kIcr), kLinkChange);
    EXPECT_EQ(Read(kIcr), 0u);
}

TEST_F(GbeLinkTest, ClaimsOnlyWhatItsKeysName) {
    // STATUS from the store when no STATUS key is given; the master disable still clears bit 19.
    Controller& gbe = Bind(R"({"signal": true})", R"("registers": {"0x0008": "0x00080083"})");
    EXPECT_EQ(Read(0x0008), 0x00080083u);
    gbe.Write(0x0000, 4, 0x00000044);
    EXPECT_EQ(Read(0x0000), 0x00080044u) << "signal detect set beside the stored CTRL bits";
    gbe.Write(0x0000, 4, 0x00000004);
    EXPECT_EQ(Read(0x0008), 0x00000083u) << "bit 19 stays the store's";

    Bind(R"({"up_after_us": 0, "signal": false})");
    // Writes bits 19 and 6. Bit 6 reads back, but bit 19 reads 0, because "signal": false claims
    // it as well.
    controller_->Write(0x0000, 4, 0x00080040);
    EXPECT_EQ(Read(0x0000), 0x00000040u) << "writes do not set signal detect";
    EXPECT_EQ(Read(0x0008), kMasterEnable | 0x0083) << "up from the start";
}

TEST_F(GbeLinkTest, ControlRegistersKeepWhatIsWrittenUntilADeviceReset) {
    const struct {
        const char* key;
        uint64_t reg;
    } cases[] = {{"txcw", 0x0178}, {"pcs_lctl", 0x4208}, {"pcs_anadv", 0x4218}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.key);
        Controller& gbe = Bind(std::string(R"({")") + each.key + R"(": "0x800001A0"})");
        EXPECT_EQ(Read(each.reg), 0x800001A0u);
        gbe.Write(each.reg, 4, 0x00000120);
        EXPECT_EQ(Read(each.reg), 0x00000120u);
        // Offset 3 is the top byte, so 0x00000120 becomes 0x80000120 and the lower three bytes
        // stay.
        gbe.Write(each.reg + 3, 1, 0x80);
        EXPECT_EQ(Read(each.reg), 0x80000120u) << "a byte write changes its lane only";
        DeviceReset();
        EXPECT_EQ(Read(each.reg), 0x800001A0u);
    }
}

TEST_F(GbeLinkTest, StatusWordsReadInTurnIgnoreWritesAndRestartAtADeviceReset) {
    const struct {
        const char* key;
        uint64_t reg;
    } cases[] = {{"rxcw", 0x0180}, {"pcs_lstat", 0x420C}, {"pcs_lpab", 0x421C}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.key);
        Controller& gbe = Bind(std::string(R"({")") + each.key + R"(": [0, "0x40000000", "0x60000000"]})");
        EXPECT_EQ(Read(each.reg), 0u);
        // The write must neither change the register nor use up a value: the next read gives the
        // second value of the list.
        gbe.Write(each.reg, 4, 0xFFFFFFFF);
        for (const uint32_t expected : {0x40000000u, 0x60000000u, 0x60000000u}) EXPECT_EQ(Read(each.reg), expected);
        // The reads before had reached the last value; the reset goes back to the first.
        DeviceReset();
        EXPECT_EQ(Read(each.reg), 0u);
    }
    Bind(R"({"rxcw": "0x48000000"})");
    EXPECT_EQ(Read(0x0180), 0x48000000u) << "a single value";
    EXPECT_EQ(Read(0x0180), 0x48000000u);
}

TEST_F(GbeLinkTest, ResetBlockedIsManageabilityBit18Alone) {
    Controller& gbe = Bind(R"({"reset_blocked": true})");
    EXPECT_EQ(Read(0x5820), 0x00040000u);
    gbe.Write(0x5820, 4, 0x00000003);
    EXPECT_EQ(Read(0x5820), 0x00040003u) << "the other bits stay the store's";

    Bind(R"({"reset_blocked": false})");
    // Ones are written everywhere, and bit 18 alone reads 0: 0xFFFFFFFF without 0x00040000.
    controller_->Write(0x5820, 4, 0xFFFFFFFF);
    EXPECT_EQ(Read(0x5820), 0xFFFBFFFFu);
}

std::string Description(const std::string& link) {
    return sim_gbe_test::GbeDescription(R"({"link": )" + link + "}");
}

// The table holds neighbouring failures apart by their message. Speed 1001 passes the limit but is
// not in the list, while 10000 fails the limit itself; 0x100000000 is one more than 32 bits hold;
// "txcw" takes a single value and no list.
TEST(GbeLinkDescription, RefusesMalformedParts) {
    const struct {
        const char* link;
        const char* message;
    } cases[] = {
        {R"({"up": 1})", "up"},
        {R"({"speed": 1001})", "10, 100, 1000 or 2500"},
        {R"({"speed": 10000})", "at most 2500"},
        {R"({"never": true, "up_after_us": 5})", "excludes \"up_after_us\""},
        {R"({"status": [1], "speed": 100})", "excludes"},
        {R"({"status": 1})", "expected a list"},
        {R"({"rxcw": []})", "a value or a list"},
        {R"({"pcs_lstat": ["0x100000000"]})", "at most"},
        {R"({"txcw": [1]})", "txcw"},
        {R"({"signal": 1})", "signal"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.link);
        sim_adapters_test::ExpectRefused(Description(each.link), each.message);
    }
}

}  // namespace
