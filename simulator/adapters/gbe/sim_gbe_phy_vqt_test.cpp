// The "phy" part's VQT-generation PHYs driven by hand through MDIC and the
// CTRL and CTRL_EXT bits, with command words built from MDIC's layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"

namespace {

using sim::description::json;

// MDIC: bits 0-15 data, 16-20 register, 21-25 address, 26 write, 27 read, 28 ready.
constexpr uint64_t kMdicOffset = 0x0020;
// The three MDIC constants are whole masks for bits 26, 27 and 28. The address and register fields
// are shifted in by the helpers below.
constexpr uint32_t kWrite = 0x04000000;
constexpr uint32_t kRead = 0x08000000;
constexpr uint32_t kReady = 0x10000000;
constexpr uint64_t kCtrlOffset = 0x0000;
constexpr uint64_t kCtrlExtOffset = 0x0018;
constexpr uint64_t kExtcnfCtrlOffset = 0x0F00;
// Bits 16, 31 and 26 are written to CTRL.
constexpr uint32_t kLanphypc = 1u << 16;
constexpr uint32_t kPhyReset = 1u << 31;
constexpr uint32_t kDeviceReset = 1u << 26;
// Bits 2 and 11 belong to CTRL_EXT, so they must not be mixed with the CTRL masks above.
constexpr uint32_t kCycleDone = 1u << 2;
constexpr uint32_t kForceSmbus = 1u << 11;

// Binds a controller whose only described option is "phy" and reaches its PHYs both ways: through
// MDIC commands, as a driver would, and through Phy(), which looks at the stored values directly.
// The tables below bind again for each case, before any register is touched.
class GbePhyVqtTest : public sim_gbe_test::GbeFixture {
protected:
    void Bind(const std::string& phy) { BindGbe(json::parse(R"({"phy": )" + phy + "}")); }

    // Builds the command, writes it and takes the low 16 bits of the answer as data. Address 2,
    // register 17 gives 0x00400000 | 0x00110000 | 0x08000000 = 0x08510000. The ready bit is
    // expected even from a silent or resetting PHY, whose data then reads 0xFFFF.
    uint16_t MdicRead(unsigned address, unsigned reg) {
        Write32(kMdicOffset, address << 21 | reg << 16 | kRead);
        const uint32_t answer = Read32(kMdicOffset);
        EXPECT_NE(answer & kReady, 0u);
        return static_cast<uint16_t>(answer);
    }
    // The value is 16 bits wide, so it cannot spill into the register field. Reading MDIC back
    // checks only that the write completed, not what was stored.
    void MdicWrite(unsigned address, unsigned reg, uint16_t value) {
        Write32(kMdicOffset, address << 21 | reg << 16 | kWrite | value);
        EXPECT_NE(Read32(kMdicOffset) & kReady, 0u);
    }
    // Page `page` selected as the qk accessors do: register 31 := page << 5 at address 1.
    void SelectPage(uint16_t page) { MdicWrite(1, 31, static_cast<uint16_t>(page << 5)); }
    // Looks up the device at address 1 without an MDIC cycle, so a check made here neither depends
    // on the selected page nor clears a value that is cleared by reading. A Bind with a PHY at
    // address 1 has to come first.
    const sim::gbe::PhyDevice& Phy() { return *sim::gbe::FindPhy(*controller_)->Phy(1); }
    // Raises the bit for 10 microseconds and drops it again. The power cycle is counted from the
    // second write, so returning from here does not mean that the PHY answers yet.
    void Pulse() {
        Write32(kCtrlOffset, kLanphypc);
        Wait(10);
        Write32(kCtrlOffset, 0);
    }
};

// Register 2 holds the upper half of the identifier and register 3 the lower half with the
// revision in its last four bits. The id 0x12345678 with revision 2 therefore reads 0x1234 and
// 0x5672.
TEST_F(GbePhyVqtTest, IdentifiersAndRevisionsByKind) {
    const struct {
        const char* entry;
        uint16_t reg2, reg3;
    } cases[] = {
        {R"({"address": 1, "kind": "vz134"})", 0x0D5E, 0x0090},
        {R"({"address": 1, "kind": "vz133", "revision": 3})", 0x0D5E, 0x00D3},
        {R"({"address": 1, "kind": "vz135", "revision": 1})", 0x0D5E, 0x0111},
        {R"({"address": 1, "kind": "vz131"})", 0x0D5E, 0x0120},
        {R"({"address": 1, "kind": "vz133", "id": "0x12345678", "revision": 2})", 0x1234, 0x5672},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Bind(std::string(R"({"phys": [)") + c.entry + "]}");
        // One entry at address 1 answers at address 2 as well, and no page has been selected
        // before these reads.
        for (const unsigned address : {1u, 2u}) {
            EXPECT_EQ(MdicRead(address, 2), c.reg2);
            EXPECT_EQ(MdicRead(address, 3), c.reg3);
        }
    }
}

// Register keys are "page.register". The same register number can mean different storage at
// addresses 1 and 2, so every access here depends on both the address and the last page selected.
TEST_F(GbePhyVqtTest, PagesEmiAndWakeupWindow) {
    Bind(R"({"phys": [{"address": 1, "kind": "vz133", "registers": {"768.25": "0x0400", "0.25": "0x0025",
               "778.16": 7, "778.30": 9}, "emi": {"0x4805": "0x1111"}, "wakeup": {"130": "0xABCD"}}]})");
    SelectPage(0);
    EXPECT_EQ(MdicRead(1, 25), 0x0400) << "address 1 with page 0 reaches page 768";
    EXPECT_EQ(MdicRead(2, 25), 0x0025) << "address 2 reaches page 0";
    // Written through page 0 at address 1, the value must be found on page 768, both in the store
    // and when that page is selected by its own number.
    MdicWrite(1, 26, 0x02C9);
    EXPECT_EQ(Phy().Register(768, 26), 0x02C9);
    SelectPage(768);
    EXPECT_EQ(MdicRead(1, 26), 0x02C9) << "page 768 selected as itself";

    SelectPage(0);
    // At address 2, register 16 takes the EMI address and register 17 is the data at that address.
    // The address stays in force, so the write of 0x1387 below still goes to 0x4805.
    MdicWrite(2, 16, 0x4805);
    EXPECT_EQ(MdicRead(2, 17), 0x1111);
    MdicWrite(2, 17, 0x1387);
    MdicWrite(2, 16, 0x0887);
    MdicWrite(2, 17, 0x0034);
    EXPECT_EQ(MdicRead(2, 16), 0x0887);
    // Both EMI values are checked after the second write, which shows that changing the address
    // did not disturb the first one.
    EXPECT_EQ(Phy().Emi(0x4805), 0x1387);
    EXPECT_EQ(Phy().Emi(0x0887), 0x0034);

    // Both registers were given nonzero values, so the second read of each can tell clearing from
    // a register that was empty all along.
    SelectPage(778);
    EXPECT_EQ(MdicRead(1, 16), 7);
    EXPECT_EQ(MdicRead(1, 16), 0) << "statistics clear when read";
    EXPECT_EQ(MdicRead(1, 30), 9);
    EXPECT_EQ(MdicRead(1, 30), 0);

    // The wake-up window: 769.17 bit 2 opens it, then page 800 registers 17 (number) and 18 (data).
    SelectPage(769);
    // The window has to be opened on page 769 before page 800 is used.
    MdicWrite(1, 17, 0x0004);
    SelectPage(800);
    MdicWrite(1, 17, 130);
    EXPECT_EQ(MdicRead(1, 18), 0xABCD);
    // A new number in register 17 redirects register 18, so this write goes to word 128 and not to
    // word 130.
    MdicWrite(1, 17, 128);
    MdicWrite(1, 18, 0x5678);
    EXPECT_EQ(Phy().Wakeup(128), 0x5678) << "a multicast word's copy, seen by the test";
}

TEST_F(GbePhyVqtTest, Vz134StatusAndDebugPorts) {
    Bind(R"({"phys": [{"address": 1, "kind": "vz134", "revision": 1, "registers": {"16": "0x0060"},
               "debug": {"3": "0x0003"}, "link": {"speed": 1000}}]})");
    SelectPage(0);
    EXPECT_EQ(MdicRead(2, 17) & 0xCC00, 0x8C00) << "1 Gb link up in register 17";
    // 0x43 is 100 0011 in binary. Keeping six bits drops the top one and leaves 0x03, so the data
    // write below replaces the described debug register 3.
    MdicWrite(2, 29, 0x43);
    MdicWrite(2, 30, 0x7EFF);
    EXPECT_EQ(MdicRead(2, 29), 0x03) << "six address bits";
    EXPECT_EQ(MdicRead(2, 30), 0x7EFF);
    EXPECT_EQ(MdicRead(2, 16), 0x0060) << "no EMI window: register 16 is its own";
}

// The masks pick out only the bits under test. In register 17, 1000 Mb/s gives 0x8000, 100 Mb/s
// gives 0x4000, and 0x0C00 is set only with the link up. In register 26, 1000 Mb/s gives 0x0200,
// 100 Mb/s gives 0x0100, 0x0040 follows the link and 0x1000 follows autonegotiation. The last row
// has a link at once but negotiation still pending, hence 0x0040 alone. The half duplex rows widen
// the mask by 0x2000 and expect that bit clear.
TEST_F(GbePhyVqtTest, StatusRegistersFollowTheLink) {
    const struct {
        const char* kind;
        const char* link;
        unsigned reg;
        uint16_t mask, expected;
    } cases[] = {
        {"vz134", R"({"speed": 1000})", 17, 0xCC00, 0x8C00},
        {"vz134", R"({"speed": 100, "full_duplex": false})", 17, 0xEC00, 0x4C00},
        {"vz134", R"({"up": false})", 17, 0xCC00, 0x0000},
        {"vz133", R"({"speed": 1000})", 26, 0x1340, 0x1240},
        {"vz135", R"({"speed": 100})", 26, 0x1340, 0x1140},
        {"vz131", R"({"speed": 10, "full_duplex": false})", 26, 0x3340, 0x1040},
        {"vz133", R"({"up": false})", 26, 0x1040, 0x1000},
        {"vz133", R"({"autoneg_us": 5000, "link_us": 0})", 26, 0x1040, 0x0040},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.link);
        Bind(std::string(R"({"phys": [{"address": 1, "kind": ")") + c.kind + R"(", "link": )" + c.link + "}]}");
        SelectPage(0);
        EXPECT_EQ(MdicRead(2, c.reg) & c.mask, c.expected);
    }
    Bind(R"({"phys": [{"address": 1, "kind": "vz135", "link": {"partner": "0x0100"},
               "emi": {"0x182E": "0x0C00"}}]})");
    // Register 5 is read at address 2 before any page is selected.
    EXPECT_EQ(MdicRead(2, 5), 0x0100) << "partner ability from the link";
    SelectPage(0);
    MdicWrite(2, 16, 0x182E);
    EXPECT_EQ(MdicRead(2, 17), 0x0C00);
    EXPECT_EQ(MdicRead(2, 17), 0) << "the PCS status latches until read";
}

// Each row is one history of a single bound PHY, so its steps build on each other. A bit set by
// kForce stays set through later steps until kUnforce. That separates "until_pulse", which answers
// after the pulse with the bit still set, from "until_pulse_unforced", which also waits for the
// bit to be cleared.
TEST_F(GbePhyVqtTest, SilenceAndTheLanphypcCycle) {
    // What the PHY answers for register 2 at each step: F all ones, A its identifier.
    enum Step { kCheck, kPulse, kWait10Ms, kForce, kUnforce };
    const struct {
        const char* silent;
        std::vector<std::pair<Step, bool>> steps;  // after the step: does the PHY answer
    } cases[] = {
        {"until_pulse", {{kCheck, false}, {kForce, false}, {kPulse, false}, {kWait10Ms, true}, {kUnforce, true}}},
        {"until_smbus_forced", {{kCheck, false}, {kForce, true}, {kUnforce, true}}},
        {"until_pulse_unforced",
         {{kCheck, false}, {kForce, false}, {kPulse, false}, {kWait10Ms, false}, {kUnforce, true}}},
        {"always", {{kPulse, false}, {kWait10Ms, false}, {kForce, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.silent);
        Bind(std::string(R"({"phys": [{"address": 1, "kind": "vz133", "silent": ")") + c.silent + "\"}]}");
        for (const auto& [step, answers] : c.steps) {
            SCOPED_TRACE(static_cast<int>(step));
            switch (step) {
                case kCheck:
                    break;
                case kPulse:
                    Pulse();
                    break;
                case kWait10Ms:
                    // The default cycle is 10000 microseconds, and the extra 1000 keeps this step
                    // clear of the exact boundary, which the next test checks.
                    Wait(10000 + 1000);
                    break;
                case kForce:
                    Write32(kCtrlExtOffset, kForceSmbus);
                    // The bit reads back even while the PHY is silent.
                    EXPECT_EQ(Read32(kCtrlExtOffset) & kForceSmbus, kForceSmbus);
                    break;
                case kUnforce:
                    Write32(kCtrlExtOffset, 0);
                    break;
            }
            // Both addresses are tried, with a different identifier register at each, since
            // silence has to cover the whole PHY.
            EXPECT_EQ(MdicRead(1, 2), answers ? 0x0D5E : 0xFFFF);
            EXPECT_EQ(MdicRead(2, 3), answers ? 0x00D0 : 0xFFFF);
        }
    }
}

// Pins the end of the cycle to the microsecond. With "lanphypc_us" at 2500 the bit is held for
// 5000, released, still not done after 2499 and done after one more.
TEST_F(GbePhyVqtTest, CycleDoneBitAfterThePulse) {
    const struct {
        const char* options;
        uint64_t cycleUs;
    } cases[] = {{R"({"phys": [{"address": 1, "kind": "vz131"}]})", 10000},
                 {R"({"phys": [{"address": 1, "kind": "vz131"}], "lanphypc_us": 2500})", 2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Bind(c.options);
        EXPECT_EQ(Read32(kCtrlExtOffset) & kCycleDone, 0u);
        Write32(kCtrlOffset, kLanphypc);
        EXPECT_EQ(Read32(kCtrlOffset) & kLanphypc, kLanphypc);
        // Holding the bit for twice the cycle would finish it if counting began at the rising
        // edge.
        Wait(c.cycleUs * 2);
        EXPECT_EQ(Read32(kCtrlExtOffset) & kCycleDone, 0u) << "counted from the pulse's end";
        Write32(kCtrlOffset, 0);
        Wait(c.cycleUs - 1);
        EXPECT_EQ(Read32(kCtrlExtOffset) & kCycleDone, 0u);
        Wait(1);
        EXPECT_EQ(Read32(kCtrlExtOffset) & kCycleDone, kCycleDone);
        Write32(kCtrlOffset, kLanphypc);
        EXPECT_EQ(Read32(kCtrlExtOffset) & kCycleDone, 0u) << "a new pulse starts a new cycle";
    }
}

// Each case first changes a paged register, an EMI register and a register of the second PHY, so
// that the reset has something to undo or to leave alone. The quiet time is then checked to the
// microsecond.
TEST_F(GbePhyVqtTest, ResetsBringBackTheFirstValues) {
    const struct {
        const char* name;
        const char* extra;
        uint32_t assert;  // CTRL bits written to start the reset (bit 31 is cleared again)
        uint64_t quietUs;
    } cases[] = {
        {"PHY reset bit", "", kPhyReset, 1000},
        {"device reset", "", kDeviceReset, 1000},
        {"both, with a longer PHY reset", R"(, "phy_reset_us": 3000)", kDeviceReset | kPhyReset, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bind(std::string(R"({"phys": [{"address": 1, "kind": "vz133", "registers": {"769.17": "0x0010"},
                 "emi": {"0x4805": 1}}, {"address": 4, "kind": "ydk"}])") +
             c.extra + "}");
        SelectPage(769);
        MdicWrite(1, 17, 0x0004);
        SelectPage(0);
        MdicWrite(2, 16, 0x4805);
        MdicWrite(2, 17, 2);
        MdicWrite(4, 9, 0x0909);
        Write32(kCtrlOffset, c.assert);
        // Bit 31 alone holds the PHY in reset until it is cleared, and the quiet time starts at
        // that clearing, so the 100 microseconds before it do not count. With the device reset bit
        // set as well, nothing is cleared here and the time runs from the first write.
        if (c.assert == kPhyReset) {
            EXPECT_EQ(MdicRead(1, 2), 0xFFFF) << "held in reset";
            Wait(100);
            EXPECT_EQ(MdicRead(1, 2), 0xFFFF);
            Write32(kCtrlOffset, 0);
        }
        Wait(c.quietUs - 1);
        EXPECT_EQ(MdicRead(2, 3), 0xFFFF) << "still resetting";
        Wait(1);
        EXPECT_EQ(MdicRead(2, 3), 0x00D0);
        // The described 0x0010 and 1 are back in place of the written 0x0004 and 2.
        EXPECT_EQ(Phy().Register(769, 17), 0x0010);
        EXPECT_EQ(Phy().Emi(0x4805), 1);
        EXPECT_EQ(MdicRead(1, 31), 0) << "page 0 again";
        EXPECT_EQ(MdicRead(4, 9), 0x0909) << "an older kind keeps its registers";
    }
}

// 0x20 is bit 5 of EXTCNF_CTRL. The reset clears it whether or not "swflag" is described, except
// when the flag is described as held forever.
TEST_F(GbePhyVqtTest, DeviceResetClearsTheSoftwareFlag) {
    const struct {
        const char* semaphores;
        uint32_t afterReset;
    } cases[] = {{R"({})", 0}, {R"({"swflag": {}})", 0}, {R"({"swflag": {"held_forever": true}})", 0x20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.semaphores);
        BindGbe(json::parse(std::string(R"({"semaphores": )") + c.semaphores + "}"));
        Write32(kExtcnfCtrlOffset, 0x20);
        EXPECT_EQ(Read32(kExtcnfCtrlOffset), 0x20u);
        Write32(kCtrlOffset, kDeviceReset | kPhyReset);
        EXPECT_EQ(Read32(kExtcnfCtrlOffset), c.afterReset);
    }
}

TEST_F(GbePhyVqtTest, OlderKindsLeaveTheControlBitsToTheStore) {
    Bind(R"({"phys": [{"address": 1, "kind": "qk"}]})");
    Write32(kCtrlExtOffset, kCycleDone);
    EXPECT_EQ(Read32(kCtrlExtOffset), kCycleDone) << "no VQT PHY: CTRL_EXT is plain";
    Write32(kCtrlOffset, kPhyReset);
    // Register 2 was given no value, so it reads 0. A PHY in reset would answer 0xFFFF.
    EXPECT_EQ(MdicRead(1, 2), 0) << "a qk PHY does not reset with bit 31";
}

// Each row pairs a faulty "phy" option with words expected in the refusal. Revision 16 is refused
// because a revision has only the four low bits of register 3, and address 2 because these kinds
// occupy both 1 and 2.
TEST(GbePhyVqtDescription, RefusesMalformedVqtEntries) {
    const struct {
        const char* phy;
        const char* message;
    } cases[] = {
        {R"({"phys": [{"address": 2, "kind": "vz133"}]})", "addresses 1 and 2"},
        {R"({"phys": [{"address": 1, "kind": "vz136"}]})", "\"vz131\""},
        {R"({"phys": [{"address": 1, "kind": "vz133", "revision": 16}]})", "at most 15"},
        {R"({"phys": [{"address": 1, "kind": "vz134", "emi": {"1": 1}}]})", "EMI registers"},
        {R"({"phys": [{"address": 1, "kind": "qk", "emi": {"1": 1}}]})", "EMI registers"},
        {R"({"phys": [{"address": 1, "kind": "vz133", "emi": {"0x10000": 1}}]})", "at most 65535"},
        {R"({"phys": [{"address": 1, "kind": "vz133", "debug": {"1": 1}}]})", "debug registers"},
        {R"({"phys": [{"address": 1, "kind": "qk", "silent": "until_pulse"}]})", "VQT kinds"},
        {R"({"phys": [{"address": 1, "kind": "vz133", "silent": "sometimes"}]})", "\"until_pulse\""},
        {R"({"phys": [{"address": 1, "kind": "vz133", "silent": true}]})", "\"always\""},
        {R"({"phys": [{"address": 1, "kind": "vz133", "link": {"speed": 2500}}]})", "10, 100 or 1000"},
        {R"({"phys": [{"address": 1, "kind": "vz133", "link": {"full_duplex": 1}}]})", "true or false"},
        {R"({"lanphypc_us": 3600000001})", "at most"},
        {R"({"phy_reset_us": -1})", "phy_reset_us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phy);
        sim_adapters_test::ExpectRefused(sim_gbe_test::GbeDescription(std::string(R"({"phy": )") + c.phy + "}"),
                                         c.message);
    }
}

}  // namespace
