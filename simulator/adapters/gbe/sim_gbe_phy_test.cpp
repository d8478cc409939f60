// The gigabit controller's "phy" part driven by hand through MDIC, I2CCMD,
// the Jaltor register and the mPHY window, with command words built from
// the registers' layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;

// MDIC: bits 0-15 data, 16-20 register, 21-25 address, 26 write, 27 read, 28 ready, 30 error.
constexpr uint64_t kMdic = 0x0020;
// A command needs exactly one of the write and read bits; MdicFaults shows that neither, or both
// together, is answered with ready and error.
constexpr uint32_t kMdicWrite = 0x04000000;
constexpr uint32_t kMdicRead = 0x08000000;
constexpr uint32_t kMdicReady = 0x10000000;
// Set together with the ready bit, so a poll that waits for ready also ends on a failed access,
// and the caller has to look at this bit itself.
constexpr uint32_t kMdicError = 0x40000000;
// I2CCMD: bits 0-15 data, 16-23 register (SFP 16-24 offset), 24-26 device, 27 read, 29 ready, 31 error.
constexpr uint64_t kI2ccmd = 0x1028;
// There is no write bit here: a command without bit 27 is a write.
constexpr uint32_t kI2cRead = 0x08000000;
constexpr uint32_t kI2cReady = 0x20000000;
constexpr uint32_t kI2cError = 0x80000000;
constexpr uint64_t kJaltor = 0x0034;
// Set, the write to the Jaltor register asks for a read and its data bits are ignored; clear, the
// low 16 bits are stored in the register named from bit 16 up.
constexpr uint32_t kJaltorReadEnable = 0x00200000;
constexpr uint64_t kMphyControl = 0x0024;
constexpr uint64_t kMphyData = 0x0E10;
constexpr uint32_t kMphyBusy = 0x00010000;
// Must be set in the control word that carries the address; without it the data register reads 0
// and drops writes.
constexpr uint32_t kMphyEnable = 0x40000000;
constexpr uint32_t kMphyDisabled = 0x80000000;

// Gives address and register only; the caller adds the direction bit and the data. For example
// address 1, register 4 is 0x00200000 | 0x00040000 = 0x00240000, and its read command is
// 0x08240000.
constexpr uint32_t MdicCommand(unsigned address, unsigned reg) {
    return address << 21 | reg << 16;
}

// The helpers issue a command and poll for its answer. Mdic and I2c return the whole answer word,
// error bit included, for tests of failures; MdicRead and MdicWrite also expect success, so a test
// uses them only where the access has to work.
class GbePhyTest : public sim_gbe_test::GbeFixture {
protected:
    // Wraps the part in an outer object, so a test writes only what belongs under "phy".
    Controller& Bind(const std::string& phy) { return BindGbe(json::parse(R"({"phy": )" + phy + "}")); }

    // The first answer with `ready` set, within `polls` reads; 0 when none comes.
    uint32_t Await(uint64_t reg, uint32_t ready, unsigned polls = 10) {
        // Each read counts as a poll for the controller's ready_after_polls setting, so the
        // default of 10 bounds how late an answer may come before 0 is returned. 0 cannot be
        // mistaken for an answer, because an answer has the ready bit set.
        for (unsigned i = 0; i < polls; ++i) {
            const auto value = static_cast<uint32_t>(controller_->Read(reg, 4));
            if ((value & ready) != 0) return value;
        }
        return 0;
    }
    uint32_t Mdic(uint32_t command) {
        controller_->Write(kMdic, 4, command);
        return Await(kMdic, kMdicReady);
    }
    uint16_t MdicRead(unsigned address, unsigned reg) {
        const uint32_t answer = Mdic(MdicCommand(address, reg) | kMdicRead);
        // Comparing both bits at once catches an error and also a timeout, where Await's 0 lacks
        // the ready bit. The check does not stop the test, and the low half of the answer is still
        // returned.
        EXPECT_EQ(answer & (kMdicReady | kMdicError), kMdicReady) << "read " << address << "." << reg;
        return static_cast<uint16_t>(answer);
    }
    void MdicWrite(unsigned address, unsigned reg, uint16_t value) {
        const uint32_t answer = Mdic(MdicCommand(address, reg) | kMdicWrite | value);
        EXPECT_EQ(answer & (kMdicReady | kMdicError), kMdicReady) << "write " << address << "." << reg;
    }
    // Makes no expectation of its own: the caller compares the whole word, or masks it with 0xFFFF
    // for the data.
    uint32_t I2c(uint32_t command) {
        controller_->Write(kI2ccmd, 4, command);
        return Await(kI2ccmd, kI2cReady);
    }
};

// An identifier splits over registers 2 and 3: 0x01410C21 reads as 0x0141 and 0x0C21. A described
// register 3 wins over the low half, so the PHY at 6 reads 0x0333 there and keeps 0x0D5E from its
// id.
TEST_F(GbePhyTest, IdentifiersAndAnEmptyAddress) {
    Bind(R"({"phys": [{"address": 1, "kind": "plain", "id": "0x01410C21"},
                      {"address": 4, "kind": "ydk", "id": "0x0D5E0152"},
                      {"address": 6, "kind": "m88", "id": "0x0D5E0152", "registers": {"3": "0x0333"}}]})");
    const struct {
        unsigned address;
        uint16_t reg2, reg3;
    } cases[] = {
        {1, 0x0141, 0x0C21}, {4, 0x0D5E, 0x0152}, {6, 0x0D5E, 0x0333}, {0, 0xFFFF, 0xFFFF}, {7, 0xFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(MdicRead(c.address, 2), c.reg2);
        EXPECT_EQ(MdicRead(c.address, 3), c.reg3);
        // Register 9 was not described, so a present PHY reads 0, while an address without a PHY
        // reads all ones for any register tried here. The expected 0xFFFF in register 2 marks
        // those empty addresses.
        EXPECT_EQ(MdicRead(c.address, 9), c.reg2 == 0xFFFF ? 0xFFFF : 0);
    }
    MdicWrite(1, 2, 0x1234);
    EXPECT_EQ(MdicRead(1, 2), 0x0141) << "identifiers are read only";
    MdicWrite(1, 9, 0x0909);
    EXPECT_EQ(MdicRead(1, 9), 0x0909);
    // A write to an empty address still completes with ready and no error, which MdicWrite checks;
    // it just leaves nothing behind.
    MdicWrite(5, 9, 0x0909);
    EXPECT_EQ(MdicRead(5, 9), 0xFFFF) << "nothing answers at 5";
    // The data bits of a read command do not survive: 0xABCD is replaced by the register's 0,
    // while address, register and read bit come back unchanged.
    const uint32_t answer = Mdic(MdicCommand(1, 4) | kMdicRead | 0xABCD);
    EXPECT_EQ(answer, MdicCommand(1, 4) | kMdicRead | kMdicReady) << "the command with its answer";
}

// One step of a page rule: an MDIC access at `address`; a read expects `value`.
struct Step {
    // Matters for PHYs at two addresses, where the same register number can mean different things
    // at 1 and at 2.
    unsigned address;
    unsigned reg;
    bool write;
    uint16_t value;
};
// Short names for the write flag, so that the step tables below read as scripts.
constexpr bool W = true;
constexpr bool R = false;

// A select in register 31 carries the page above its low five bits: 5 << 5 | 20 is 0xB4, which
// reaches page 5 and reads back whole as 0xB4. On the M88 PHY, 0x0102 in register 22 reaches page
// 2 and also reads back whole. On the WY PHY, writing 5 to register 22 at address 2 makes register
// 31 at address 1 read 5 << 5 = 0xA0, while register 31 at address 2 is ordinary storage.
TEST_F(GbePhyTest, PageRulesOfEachKind) {
    // The wake-up case runs page 800 register 18 both ways. With bit 2 of 769.17 clear (0x0030) it
    // reads its stored 0x1818. After 0x0004 is written there, register 17 takes an address and
    // register 18 reaches the wake-up register at it, 0xBEEF for 0x0101. Writing 0x0030 again
    // brings 0x1818 back, so the window does not overwrite the stored register.
    const struct {
        const char* name;
        // In "registers" a key such as "5.20" is page 5, register 20, and a bare "20" is register
        // 20 on page 0.
        const char* phys;
        // Steps depend on those before them, since the selected page and written values carry
        // over. In the qk debug case 0x43 written to the address port reads back as 0x03, and once
        // page 5 is selected register 0x11 is the stored 5.17 instead of the data port. With the
        // ports moved to 0x1D and 0x1E, writing 5 to register 0x10 leaves the debug address at 3.
        std::vector<Step> steps;
    } cases[] = {
        {"ydk: 31 selects value >> 5, 0-15 on every page",
         R"([{"address": 1, "kind": "ydk", "registers": {"20": "0x0020", "5.20": "0x0520", "4": 4}}])",
         {{1, 20, R, 0x0020},
          {1, 31, W, 5 << 5 | 20},
          {1, 20, R, 0x0520},
          {1, 31, R, 5 << 5 | 20},
          {1, 4, W, 0x4444},
          {1, 21, W, 0x5521},
          {1, 31, W, 0},
          {1, 4, R, 0x4444},
          {1, 21, R, 0},
          {1, 31, W, 5 << 5},
          {1, 21, R, 0x5521}}},
        {"m88: 22 pages every register but 22, 29 picks the debug register 30 reaches",
         R"([{"address": 1, "kind": "m88", "id": "0x01410C20", "registers": {"0": "0x1140", "2.0": "0x2000"},
             "debug": {"5": "0x0505", "0x1F": "0x1F1F"}}])",
         {{1, 0, R, 0x1140},
          {1, 22, W, 0x0102},
          {1, 0, R, 0x2000},
          {1, 22, R, 0x0102},
          {1, 2, R, 0x0141},
          {1, 29, W, 5},
          {1, 30, R, 0x0505},
          {1, 29, W, 0x1F},
          {1, 30, R, 0x1F1F},
          {1, 30, W, 0x3030},
          {1, 22, W, 0},
          {1, 0, R, 0x1140},
          {1, 30, R, 0x3030}}},
        {"vz143: 22 := page, registers below 16 paged too",
         R"([{"address": 2, "kind": "vz143", "registers": {"3.5": "0x0305"}}])",
         {{2, 22, W, 3},
          {2, 5, R, 0x0305},
          {2, 22, R, 3},
          {2, 5, W, 0x5555},
          {2, 22, W, 0},
          {2, 5, R, 0},
          {2, 22, W, 3},
          {2, 5, R, 0x5555}}},
        {"wy: one page state at two addresses",
         R"([{"address": 1, "kind": "wy", "registers": {"770.16": "0x7016", "5.25": "0x0525"}}])",
         {{1, 31, W, 770 << 5},
          {2, 16, R, 0x7016},
          {1, 16, R, 0x7016},
          {2, 22, R, 770},
          {2, 22, W, 5},
          {1, 31, R, 5 << 5},
          {1, 25, R, 0x0525},
          {2, 31, W, 0x3131},
          {1, 31, R, 5 << 5},
          {2, 31, R, 0x3131},
          {2, 22, W, 0},
          {2, 22, R, 0}}},
        {"qk: the page select at address 1 serves address 2",
         R"([{"address": 1, "kind": "qk", "registers": {"5.20": "0x0520"}}])",
         {{1, 31, W, 5 << 5}, {2, 20, R, 0x0520}, {2, 22, R, 5}, {2, 0, W, 0x0800}, {1, 0, R, 0x0800}}},
        {"wake-up registers through 769.17 bit 2 and page 800",
         R"([{"address": 1, "kind": "wy", "registers": {"769.17": "0x0030", "800.18": "0x1818"},
             "wakeup": {"0x0101": "0xBEEF", "0x2A": "0x002A"}}])",
         {{1, 31, W, 800 << 5},
          {1, 18, R, 0x1818},
          {1, 31, W, 769 << 5},
          {1, 17, R, 0x0030},
          {1, 17, W, 0x0004},
          {1, 31, W, 800 << 5},
          {1, 17, W, 0x0101},
          {1, 18, R, 0xBEEF},
          {1, 17, R, 0x0101},
          {1, 18, W, 0x1234},
          {1, 17, W, 0x2A},
          {1, 18, R, 0x002A},
          {1, 17, W, 0x0101},
          {1, 18, R, 0x1234},
          {1, 31, W, 769 << 5},
          {1, 17, W, 0x0030},
          {1, 31, W, 800 << 5},
          {1, 18, R, 0x1818}}},
        {"qk debug ports at address 2 on page 0",
         R"([{"address": 1, "kind": "qk", "registers": {"16": "0x1010", "5.17": "0x0517"},
             "debug": {"3": "0x0303"}}])",
         {{2, 0x10, W, 0x43},
          {2, 0x10, R, 0x03},
          {2, 0x11, R, 0x0303},
          {2, 0x11, W, 0x7EFF},
          {2, 0x11, R, 0x7EFF},
          {1, 0x10, R, 0x1010},
          {1, 31, W, 5 << 5},
          {2, 0x11, R, 0x0517}}},
        {"qk debug ports 0x1D/0x1E",
         R"([{"address": 1, "kind": "qk", "debug_ports": ["0x1D", "0x1E"], "debug": {"3": "0x0303"}}])",
         {{2, 0x1D, W, 0x03}, {2, 0x1E, R, 0x0303}, {2, 0x10, W, 0x05}, {2, 0x11, R, 0}, {2, 0x1E, R, 0x0303}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Binding anew for each case starts it from its own description, with page 0 selected and
        // none of the previous case's writes.
        Bind(std::string(R"({"phys": )") + c.phys + "}");
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Together with the case name this gives the index of the failing step, counted from
            // 0.
            SCOPED_TRACE(i);
            if (step.write) {
                MdicWrite(step.address, step.reg, step.value);
            } else {
                EXPECT_EQ(MdicRead(step.address, step.reg), step.value);
            }
        }
    }
}

// The two PHYs cover both page select styles: the qk PHY's page is checked through register 22 at
// address 2, the YDK PHY's through register 31.
TEST_F(GbePhyTest, ADeviceResetSelectsPageZeroAndKeepsRegisters) {
    Controller& gbe = Bind(R"({"phys": [{"address": 1, "kind": "qk"}, {"address": 3, "kind": "ydk"}]})");
    MdicWrite(1, 31, 7 << 5);
    MdicWrite(1, 20, 0x0720);
    // The low bits are set on purpose: register 31 then holds 0xF4, and reading 0 after the reset
    // shows that the whole select value went, not just its page.
    MdicWrite(3, 31, 7 << 5 | 20);
    MdicWrite(3, 20, 0x3720);
    gbe.Write(sim::gbe::kCtrl, 4, sim::gbe::kCtrlReset);
    EXPECT_EQ(MdicRead(2, 22), 0);
    EXPECT_EQ(MdicRead(3, 31), 0);
    // Register 20 of page 0 was not written, so 0 here proves that page 7 is no longer selected;
    // selecting page 7 again below finds the old value.
    EXPECT_EQ(MdicRead(1, 20), 0);
    MdicWrite(1, 31, 7 << 5);
    EXPECT_EQ(MdicRead(1, 20), 0x0720);
    MdicWrite(3, 31, 7 << 5);
    EXPECT_EQ(MdicRead(3, 20), 0x3720);
}

// An answer is the command word with ready added and the data filled in. A failed read carries no
// data. With echo_register 5 only the register field changes: the data is still register 4's
// 0x0444, not register 5's 0x0555. A fail rule applies only if register, direction and, when
// given, page all match, so the rule for page 2 leaves a read on page 0 alone.
TEST_F(GbePhyTest, MdicFaults) {
    const uint32_t read4 = MdicCommand(1, 4) | kMdicRead;
    const struct {
        const char* mdic;
        uint32_t command;
        // One less than ready_after_polls, because the poll that reaches the count already
        // answers: with 3, two reads show the bare command and the third is ready.
        unsigned notReady;  // reads before the answer
        uint32_t answer;    // 0: never ready within 2000 reads
    } cases[] = {
        {"{}", read4, 0, read4 | kMdicReady | 0x0444},
        {R"({"ready_after_polls": 3})", read4, 2, read4 | kMdicReady | 0x0444},
        {R"({"never_ready": true})", read4, 2000, 0},
        {R"({"error": true})", read4, 0, read4 | kMdicReady | kMdicError},
        {R"({"echo_register": 5})", read4, 0, MdicCommand(1, 5) | kMdicRead | kMdicReady | 0x0444},
        {R"({"fail": [{"register": 4, "direction": "read"}]})", read4, 0, read4 | kMdicReady | kMdicError},
        {R"({"fail": [{"register": 4, "direction": "write"}]})", read4, 0, read4 | kMdicReady | 0x0444},
        {R"({"fail": [{"page": 2, "register": 4, "direction": "read"}]})", read4, 0, read4 | kMdicReady | 0x0444},
        {R"({"fail": [{"register": 4, "direction": "read"}]})", MdicCommand(1, 5) | kMdicRead, 0,
         MdicCommand(1, 5) | kMdicRead | kMdicReady | 0x0555},
        {"{}", MdicCommand(1, 4), 0, MdicCommand(1, 4) | kMdicReady | kMdicError},
        {"{}", MdicCommand(1, 4) | kMdicRead | kMdicWrite, 0,
         MdicCommand(1, 4) | kMdicRead | kMdicWrite | kMdicReady | kMdicError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mdic) + " " + std::to_string(c.command));
        Controller& gbe = Bind(std::string(R"({"phys": [{"address": 1, "registers": {"4": "0x0444", "5": "0x0555"}}],
                                               "mdic": )") +
                               c.mdic + "}");
        gbe.Write(kMdic, 4, c.command);
        // Until it is ready the register reads back exactly the command. Stopping at the first
        // mismatch avoids up to 2000 repeated failures in the case that is never ready.
        for (unsigned i = 0; i < c.notReady; ++i) ASSERT_EQ(gbe.Read(kMdic, 4), c.command) << i;
        if (c.answer != 0) {
            EXPECT_EQ(gbe.Read(kMdic, 4), c.answer);
        }
        // Reading the answer does not consume it; in the case that is never ready the command is
        // still there after the 2000 reads.
        EXPECT_EQ(gbe.Read(kMdic, 4), c.answer != 0 ? c.answer : c.command) << "the answer stays";
    }
}

// The page select to 3 fails, so page 0 stays selected. The write to register 20 then lands on
// page 0, where the rule for page 3 does not match, and it succeeds.
TEST_F(GbePhyTest, AFailedAccessIsNotCarriedOut) {
    Bind(R"({"phys": [{"address": 1, "kind": "ydk"}],
             "mdic": {"fail": [{"page": 3, "register": 20, "direction": "write"},
                               {"register": 31, "direction": "write"}]}})");
    EXPECT_EQ(Mdic(MdicCommand(1, 31) | kMdicWrite | 3 << 5) & kMdicError, kMdicError);
    EXPECT_EQ(MdicRead(1, 31), 0) << "the page select failed";
    MdicWrite(1, 20, 0x0020);
    // Counts the read of register 31 and the write of register 20; the refused page select leaves
    // no record.
    EXPECT_EQ(machine_->GetRecord().Count("gbe_phy_access"), 2u);
}

TEST_F(GbePhyTest, I2cPhyAndSfp) {
    std::string sfp = "[";
    // Byte i is i in the first half and i with its lowest bit flipped in the second: 255 gives
    // 0xFF, 256 gives 0x01, 257 gives 0x00, 511 gives 0xFE. The halves differ, so losing bit 8 of
    // the offset would show.
    for (unsigned i = 0; i < 512; ++i) sfp += std::to_string((i & 0xFF) ^ (i >> 8)) + (i < 511 ? "," : "]");
    Bind(R"({"phys": [{"i2c_address": 2, "registers": {"4": "0x1234", "200": "0xC8C8"}},
                                        {"address": 1}],
                               "i2c": {"sfp": )" +
         sfp + "}}");
    // Device 2 stands in bits 24-26, which sends the command to the I2C PHY; the SFP commands
    // below leave the device at 0 or use bit 24 as the top bit of the offset.
    const uint32_t phyRead4 = 2u << 24 | 4u << 16 | kI2cRead;
    EXPECT_EQ(I2c(phyRead4), phyRead4 | kI2cReady | 0x3412) << "the PHY's bytes swapped on the wire";
    // The value is the same with its bytes swapped, so this checks only that register numbers
    // above 31 are reached.
    EXPECT_EQ(I2c(2u << 24 | 200u << 16 | kI2cRead) & 0xFFFF, 0xC8C8u);
    // The write is swapped on its way in and the read on its way out, so the command side sees the
    // same 0xBBAA again.
    EXPECT_EQ(I2c(2u << 24 | 5u << 16 | 0xBBAA), 2u << 24 | 5u << 16 | kI2cReady | 0xBBAA);
    EXPECT_EQ(I2c(2u << 24 | 5u << 16 | kI2cRead) & 0xFFFF, 0xBBAAu);
    EXPECT_EQ(MdicRead(1, 5), 0) << "the MDIO PHY is another one";

    const struct {
        unsigned offset;
        uint16_t word;
    } reads[] = {{0, 0x0100}, {10, 0x0B0A}, {255, 0x01FF}, {256, 0x0001}, {511, 0xFFFE}};
    // A word holds the byte at the offset in its low half and the following byte in its high half.
    // Offset 255 spans both halves of the contents, 0xFF then 0x01, giving 0x01FF; at 511 the byte
    // past the end reads 0xFF, giving 0xFFFE.
    for (const auto& r : reads) {
        SCOPED_TRACE(r.offset);
        const uint32_t command = r.offset << 16 | kI2cRead;
        EXPECT_EQ(I2c(command), command | kI2cReady | r.word);
    }
    // A byte write: the read phase answers with bit 27, the write phase without it.
    const uint32_t read10 = 10u << 16 | kI2cRead;
    const uint32_t word = I2c(read10);
    ASSERT_EQ(word & (kI2cReady | kI2cRead), kI2cReady | kI2cRead);
    // The byte to write goes in the low half, and the high half repeats what was just read: 0x0B0A
    // becomes 0x0B5A.
    EXPECT_EQ(I2c(10u << 16 | (word & 0xFF00) | 0x5A), 10u << 16 | kI2cReady | 0x0B5A);
    EXPECT_EQ(I2c(read10) & 0xFFFF, 0x0B5Au) << "the next byte kept";
    // Reading from one byte earlier puts the new byte in the high half, which confirms that it was
    // stored at offset 10.
    EXPECT_EQ(I2c(9u << 16 | kI2cRead) & 0xFFFF, 0x5A09u);
    // The last offset has no following byte: the write answers with its own 0x0077, and the read
    // after it shows 0xFF again in the high half.
    EXPECT_EQ(I2c(511u << 16 | 0x77) & 0xFFFF, 0x77u);
    EXPECT_EQ(I2c(511u << 16 | kI2cRead) & 0xFFFF, 0xFF77u);
}

// Nothing is described behind the bus, so a successful read returns 0xFFFF. As with MDIC,
// ready_after_polls 4 means three unready reads first, and a failed read carries no data.
TEST_F(GbePhyTest, I2cFaults) {
    const uint32_t command = 5u << 16 | kI2cRead;
    const struct {
        const char* i2c;
        unsigned notReady;
        uint32_t answer;
    } cases[] = {
        {R"({"ready_after_polls": 4})", 3, command | kI2cReady | 0xFFFF},
        {R"({"never_ready": true})", 300, 0},
        {R"({"error": true})", 0, command | kI2cReady | kI2cError},
        {R"({"echo_register": 6})", 0, 6u << 16 | kI2cRead | kI2cReady | 0xFFFF},
        {R"({"fail": [{"register": 5, "direction": "read"}]})", 0, command | kI2cReady | kI2cError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i2c);
        Controller& gbe = Bind(std::string(R"({"i2c": )") + c.i2c + "}");
        gbe.Write(kI2ccmd, 4, command);
        for (unsigned i = 0; i < c.notReady; ++i) ASSERT_EQ(gbe.Read(kI2ccmd, 4), command) << i;
        // 0 stands for a command that is never answered, where the unready reads above are the
        // whole check.
        if (c.answer != 0) {
            EXPECT_EQ(gbe.Read(kI2ccmd, 4), c.answer);
        }
    }
}

TEST_F(GbePhyTest, AFailingI2cPhyAccessIsNotCarriedOut) {
    Bind(R"({"phys": [{"i2c_address": 2, "registers": {"4": "0x1234", "6": "0x5678"}}],
             "i2c": {"fail": [{"register": 4, "direction": "write"}, {"register": 6, "direction": "read"}]}})");
    const uint32_t write4 = 2u << 24 | 4u << 16 | 0xBBAA;
    EXPECT_EQ(I2c(write4), write4 | kI2cReady | kI2cError);
    // The error bit is kept in the mask, so one comparison shows both that this read succeeded and
    // that register 4 still holds 0x1234, swapped to 0x3412.
    EXPECT_EQ(I2c(2u << 24 | 4u << 16 | kI2cRead) & (0xFFFF | kI2cError), 0x3412u) << "the write was not carried out";
    const uint32_t read6 = 2u << 24 | 6u << 16 | kI2cRead;
    EXPECT_EQ(I2c(read6), read6 | kI2cReady | kI2cError) << "no data from a failing read";
    // That one is the read of register 4; neither the failing write nor the failing read is
    // recorded.
    EXPECT_EQ(machine_->GetRecord().Count("gbe_phy_access"), 1u) << "only the access carried out";
}

// The register number sits from bit 16 up, so asking for register 3 writes 0x00230000 and reads
// back 0x00230303.
TEST_F(GbePhyTest, JaltorRegisters) {
    Controller& gbe = Bind(R"({"jaltor": {"registers": {"3": "0x0303", "31": "0x1F1F"}}})");
    gbe.Write(kJaltor, 4, 3u << 16 | kJaltorReadEnable);
    EXPECT_EQ(gbe.Read(kJaltor, 4), 3u << 16 | kJaltorReadEnable | 0x0303);
    gbe.Write(kJaltor, 4, 31u << 16 | kJaltorReadEnable | 0xAAAA);
    EXPECT_EQ(gbe.Read(kJaltor, 4) & 0xFFFF, 0x1F1Fu) << "a read leaves the register";
    gbe.Write(kJaltor, 4, 7u << 16 | 0x0707);
    // Selecting register 3 in between makes the last read fetch register 7 afresh, so 0x0707 has
    // to come from storage and not from what the earlier write left in the window.
    gbe.Write(kJaltor, 4, 3u << 16 | kJaltorReadEnable);
    gbe.Write(kJaltor, 4, 7u << 16 | kJaltorReadEnable);
    EXPECT_EQ(gbe.Read(kJaltor, 4) & 0xFFFF, 0x0707u);

    // Without the Jaltor register 0x0034 is a plain register: the connection switch of the later families.
    Controller& later = Bind(R"({"jaltor": false})");
    // With the part switched off the value comes back as written: the read enable bit fetches
    // nothing and no PHY access is recorded.
    later.Write(kJaltor, 4, 3u << 16 | kJaltorReadEnable | 0x4);
    EXPECT_EQ(later.Read(kJaltor, 4), 3u << 16 | kJaltorReadEnable | 0x4);
    EXPECT_TRUE(machine_->GetRecord().OfKind("gbe_phy_access").empty());
}

// With busy_reads 2, the two control reads after a control write show busy and the third does not.
// The data register works on the address last written to the control register, and repeated
// accesses stay on that address.
TEST_F(GbePhyTest, MphyWindow) {
    Controller& gbe = Bind(R"({"mphy": {"registers": {"0x1234": "0xCAFEF00D"}, "busy_reads": 2,
                                        "access_disabled": true}})");
    EXPECT_EQ(gbe.Read(kMphyControl, 4), kMphyDisabled) << "disabled, not busy at the start";
    EXPECT_EQ(gbe.Read(kMphyData, 4), 0u) << "closed";
    gbe.Write(kMphyControl, 4, kMphyDisabled | kMphyEnable);
    EXPECT_EQ(gbe.Read(kMphyControl, 4), kMphyDisabled | kMphyEnable | kMphyBusy);
    EXPECT_EQ(gbe.Read(kMphyControl, 4), kMphyDisabled | kMphyEnable | kMphyBusy);
    EXPECT_EQ(gbe.Read(kMphyControl, 4), kMphyDisabled | kMphyEnable);
    gbe.Write(kMphyControl, 4, kMphyEnable | 0x1234);
    // Only one of the two busy reads is used up here; the data register below answers all the
    // same, so the busy bit is only reported and does not hold back the data.
    EXPECT_EQ(gbe.Read(kMphyControl, 4) & kMphyBusy, kMphyBusy) << "busy again after each write";
    EXPECT_EQ(gbe.Read(kMphyData, 4), 0xCAFEF00Du);
    gbe.Write(kMphyData, 4, 0x01020304);
    EXPECT_EQ(gbe.Read(kMphyData, 4), 0x01020304u);
    // An address that was not described reads 0.
    gbe.Write(kMphyControl, 4, kMphyEnable | 0x0001);
    EXPECT_EQ(gbe.Read(kMphyData, 4), 0u);
    // This control word carries the same address but not the enable bit, so the 0x55 is dropped;
    // the register is opened again afterwards to show its old value.
    gbe.Write(kMphyControl, 4, kMphyDisabled | 0x1234);
    gbe.Write(kMphyData, 4, 0x55);
    gbe.Write(kMphyControl, 4, kMphyEnable | 0x1234);
    EXPECT_EQ(gbe.Read(kMphyData, 4), 0x01020304u) << "a write without bit 30 reaches nothing";
}

// The record's bytes are the direction, the address, the page with its low byte first, then the
// value with its low byte first, four bytes wide for the mPHY and two otherwise. Writing 0x6000 to
// register 31 selects 0x6000 >> 5 = 768, so the next read shows page bytes 0x00, 0x03; the select
// itself is recorded with page 0.
TEST_F(GbePhyTest, EveryAccessIsRecorded) {
    Controller& gbe = Bind(R"({"phys": [{"address": 1, "kind": "wy"}, {"i2c_address": 3, "registers": {"1": "0x0102"}}],
                               "mphy": {"registers": {"0x10": 7}}})");
    MdicWrite(1, 31, 0x6000);
    MdicRead(2, 20);
    // Recorded as the register's own value 0x0102, thus 0x02, 0x01, and not as the swapped word
    // seen in I2CCMD.
    I2c(3u << 24 | 1u << 16 | kI2cRead);
    I2c(9u << 16 | 0xAB);
    gbe.Write(kJaltor, 4, 2u << 16 | 0x2222);
    // Setting the mPHY address makes no record; the data read that follows does.
    gbe.Write(kMphyControl, 4, kMphyEnable | 0x10);
    gbe.Read(kMphyData, 4);
    const struct {
        const char* path;
        int64_t reg;
        std::vector<uint8_t> data;
    } expected[] = {
        {"mdic", 31, {'W', 1, 0, 0, 0x00, 0x60}},  {"mdic", 20, {'R', 2, 0x00, 0x03, 0x00, 0x00}},
        {"i2c", 1, {'R', 3, 0, 0, 0x02, 0x01}},    {"sfp", 9, {'W', 0, 0, 0, 0xAB, 0x00}},
        {"jaltor", 2, {'W', 0, 0, 0, 0x22, 0x22}}, {"mphy", 0x10, {'R', 0, 0, 0, 7, 0, 0, 0}},
    };
    const auto events = machine_->GetRecord().OfKind("gbe_phy_access");
    // Must stop the test on a mismatch, because the loop below indexes the expected list by the
    // number of recorded events.
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].subject, "0000:03:00.0");
        EXPECT_EQ(events[i].arguments, std::vector<std::string>{expected[i].path});
        EXPECT_EQ(events[i].value, expected[i].reg);
        EXPECT_EQ(events[i].data, expected[i].data);
    }
}

// One access of a link script, after `waitUs` of virtual time: a write of
// `value`, or a read that expects `value`.
struct LinkStep {
    // Waited before the access, so the waits of a script add up from one step to the next.
    uint64_t waitUs;
    bool write;
    unsigned reg;
    uint16_t value;
};

// Once both bits are set register 1 reads 0x7949 | 0x20 | 0x04 = 0x796D, and with autonegotiation
// complete but no link 0x7969. With no delays, a restart is still seen as one 0x7969, because the
// drop is latched until register 1 is read; the next read gives 0x796D. Power down reads 0x7949
// however long it lasts.
TEST_F(GbePhyTest, CopperLinkOfRegistersZeroAndOne) {
    // Register 1 holds 0x7949 besides bits 2 (link) and 5 (autonegotiation complete).
    const struct {
        // Only the members of the PHY object, without braces; the loop adds the braces, the
        // address and register 1.
        const char* phy;
        // Waits probe both sides of a limit: with link_us 5000, reads after 1000 and 1000 + 3999
        // us still lack the link, and one more microsecond brings it up. The restart bit clears at
        // once, 0x1340 reading 0x1140, while the reset bit of 0x9140 lasts its 500 us. On page 1
        // of the M88 PHY register 0 is plain storage, so 0x8200 stays there and starts nothing.
        std::vector<LinkStep> steps;
    } cases[] = {
        {R"("kind": "ydk", "link": {"autoneg_us": 300000, "reset_us": 500, "partner": "0xC5E1",
                                    "status_1000t": "0x3C00"})",
         {{0, R, 1, 0x7949},
          {0, R, 5, 0},
          {0, R, 10, 0},
          {300000, R, 1, 0x796D},
          {0, R, 5, 0xC5E1},
          {0, R, 10, 0x3C00},
          {0, W, 0, 0x1340},
          {0, R, 0, 0x1140},
          {0, R, 1, 0x7949},  // a restart drops the link
          {0, R, 5, 0},
          {299999, R, 1, 0x7949},
          {1, R, 1, 0x796D},
          {0, W, 0, 0x9140},
          {499, R, 0, 0x9140},
          {1, R, 0, 0x1140},  // a reset restarts too
          {0, R, 1, 0x7949},
          {300000, R, 1, 0x796D}}},
        {R"("link": {})",  // everything at once: the latch shows each drop once
         {{0, R, 1, 0x796D},
          {0, R, 0, 0},
          {0, W, 0, 0x0200},
          {0, R, 1, 0x7969},
          {0, R, 1, 0x796D},
          {0, W, 0, 0x0800},
          {0, R, 1, 0x7949},
          {1000000, R, 1, 0x7949},
          {0, R, 0, 0x0800},
          {0, W, 0, 0x0000},
          {0, R, 1, 0x7969},
          {0, R, 1, 0x796D},
          {0, W, 0, 0x1000},
          {0, R, 1, 0x796D}}},  // other bits of register 0 leave the link alone
        {R"("link": {"never": true, "partner": "0x01E1"})", {{10000000, R, 1, 0x7949}, {0, R, 5, 0}}},
        {R"("link": {"up": false, "autoneg_us": 1000})", {{1000, R, 1, 0x7969}, {0, R, 1, 0x7969}}},
        {R"("link": {"autoneg_us": 1000, "link_us": 5000})",
         {{1000, R, 1, 0x7969}, {3999, R, 1, 0x7969}, {1, R, 1, 0x796D}}},
        {R"("kind": "m88", "link": {"partner": "0x01E1"}, "registers": {"1.1": "0x7949"})",  // on page 0 only
         {{0, W, 22, 1},
          {0, R, 1, 0x7949},
          {0, R, 5, 0},
          {0, W, 0, 0x8200},
          {0, R, 0, 0x8200},
          {0, W, 22, 0},
          {0, R, 1, 0x796D},
          {0, R, 0, 0}}},
        {R"("registers": {"0": "0x8200"})", {{0, R, 0, 0x8200}, {0, R, 1, 0x7949}}},  // without "link": as stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phy);
        json phy = json::parse(std::string("{") + c.phy + "}");
        phy["address"] = 1;
        // Added to the registers the case may already have, such as "1.1", and creates the object
        // where there is none.
        phy["registers"]["1"] = "0x7949";
        Bind(json{{"phys", {phy}}}.dump());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const LinkStep& step = c.steps[i];
            SCOPED_TRACE(i);
            Wait(step.waitUs);
            if (step.write) {
                MdicWrite(1, step.reg, step.value);
            } else {
                EXPECT_EQ(MdicRead(1, step.reg), step.value);
            }
        }
    }
}

// Each page's register has its own place in its list. 0x11B1 >> 5 is page 141, whose list starts
// at its first value; 0x12B1 >> 5 is page 149, which has no list and reads 0. Back on page 0 the
// list is still at its last value, 0x0C00.
TEST_F(GbePhyTest, ValuesReadInTurn) {
    Bind(R"({"phys": [{"address": 1, "kind": "ydk", "link": {},
                       "values": {"17": ["0x8C00", "0x0C00"], "141.17": ["0x2800", "0x5000"], "1": ["0x7949"]}}]})");
    const LinkStep steps[] = {
        {0, R, 17, 0x8C00}, {0, R, 17, 0x0C00}, {0, R, 17, 0x0C00},  // the last repeats
        {0, W, 17, 0x1111}, {0, R, 17, 0x0C00},                      // a write does not change the list
        {0, W, 31, 0x11B1}, {0, R, 17, 0x2800}, {0, R, 17, 0x5000},  // signal level 0x11B1
        {0, W, 31, 0x12B1}, {0, R, 17, 0},      {0, R, 1, 0x7949},   // the list wins over the link
        {0, W, 31, 0},      {0, R, 17, 0x0C00},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        if (steps[i].write) {
            MdicWrite(1, steps[i].reg, steps[i].value);
        } else {
            EXPECT_EQ(MdicRead(1, steps[i].reg), steps[i].value);
        }
    }
}

// The event is an extra argument after the path. 0x0000 counts as power up only because bit 11 was
// set by the write before it. 0x1000 names nothing, nor does a write to register 4 or to the PHY
// at 3, which has no link.
TEST_F(GbePhyTest, RegisterZeroWritesNameTheirLinkEvent) {
    Bind(R"({"phys": [{"address": 1, "link": {}}, {"i2c_address": 2, "link": {}}, {"address": 3}]})");
    MdicWrite(1, 0, 0x1200);
    MdicWrite(1, 0, 0x8000);
    MdicWrite(1, 0, 0x0800);
    MdicWrite(1, 0, 0x0000);
    MdicWrite(1, 0, 0x1000);
    MdicWrite(1, 4, 0x0200);
    MdicWrite(3, 0, 0x0200);
    I2c(2u << 24 | 0x0002);  // register 0 := 0x0200, swapped on the wire
    const std::vector<std::string> expected[] = {
        {"mdic", "restart"},
        {"mdic", "reset"},
        {"mdic", "power_down"},
        {"mdic", "power_up"},
        {"mdic"},
        {"mdic"},
        {"mdic"},
        {"i2c", "restart"},
    };
    const auto events = machine_->GetRecord().OfKind("gbe_phy_access");
    ASSERT_EQ(events.size(), std::size(expected));
    // The expected list follows the order of the writes above, with the path alone where no event
    // was started.
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].arguments, expected[i]) << i;
}

// Builds the description text without binding it, since these parts are meant to be refused.
std::string Description(const std::string& phy) {
    return sim_gbe_test::GbeDescription(R"({"phy": )" + phy + "}");
}

// Each case breaks one rule, often by one step past a limit: address 8 where 7 is the highest,
// register 32 where 31 is, 0x10000 where 65535 is. Some depend on the kind: "1.2" is refused for a
// YDK PHY because its registers below 16 are shared by all pages, and "1.16" for a plain PHY
// because it has no pages. A WY PHY at 1 also takes address 2, so a second PHY there is refused.
TEST(GbePhyDescription, RefusesMalformedParts) {
    const struct {
        const char* phy;
        // A short piece that tells the refusals apart, so rewording a message in the parser may
        // need a change here.
        const char* message;
    } cases[] = {
        {R"({"phy": []})", "phy"},
        {R"({"phys": [{"kind": "plain"}]})", "either \"address\" or \"i2c_address\""},
        {R"({"phys": [{"address": 1, "i2c_address": 1}]})", "either"},
        {R"({"phys": [{"address": 8}]})", "at most 7"},
        {R"({"phys": [{"i2c_address": 0}]})", "1 to 7"},
        {R"({"phys": [{"address": 1, "kind": "zz"}]})", "\"plain\""},
        {R"({"phys": [{"address": 2, "kind": "qk"}]})", "addresses 1 and 2"},
        {R"({"phys": [{"address": 1, "kind": "wy"}, {"address": 2}]})", "another PHY"},
        {R"({"phys": [{"i2c_address": 1}, {"i2c_address": 1}]})", "another PHY"},
        {R"({"phys": [{"address": 1, "id": "0x100000000"}]})", "at most"},
        {R"({"phys": [{"address": 1, "registers": {"32": 0}}]})", "at most 31"},
        {R"({"phys": [{"address": 1, "kind": "ydk", "registers": {"1.2": 0}}]})", "on every page"},
        {R"({"phys": [{"address": 1, "registers": {"1.16": 0}}]})", "no pages"},
        {R"({"phys": [{"address": 1, "kind": "ydk", "registers": {"16": "0x10000"}}]})", "at most 65535"},
        {R"({"phys": [{"address": 1, "kind": "ydk", "registers": {"x": 1}}]})", "non-negative number"},
        {R"({"phys": [{"address": 1, "kind": "ydk", "wakeup": {"1": 1}}]})", "wake-up"},
        {R"({"phys": [{"address": 1, "kind": "wy", "debug_ports": [16, 17]}]})", "debug ports"},
        {R"({"phys": [{"address": 1, "kind": "qk", "debug_ports": [16]}]})", "[address port, data port]"},
        {R"({"phys": [{"address": 1, "kind": "qk", "debug_ports": [16, 16]}]})", "two different"},
        {R"({"phys": [{"address": 1, "kind": "qk", "debug": {"64": 1}}]})", "at most 63"},
        {R"({"phys": [{"address": 1, "kind": "ydk", "debug": {"1": 1}}]})", "only a \"qk\" or \"m88\" PHY"},
        {R"({"phys": [{"address": 1, "kind": "qk", "debug_ports": [15, 17]}]})", "16-30 but 22"},
        {R"({"phys": [{"address": 1, "kind": "qk", "debug_ports": [16, 22]}]})", "16-30 but 22"},
        {R"({"mdic": {"ready_after_polls": 2, "never_ready": true}})", "exclude each other"},
        {R"({"mdic": {"fail": [{"register": 1}]}})", "needs \"register\" and \"direction\""},
        {R"({"mdic": {"fail": [{"register": 1, "direction": "both"}]}})", "\"read\" or \"write\""},
        {R"({"mdic": {"echo_register": 32}})", "at most 31"},
        {R"({"mdic": {"sfp": []}})", "sfp"},
        {R"({"i2c": {"sfp": [256]}})", "at most 255"},
        {R"({"jaltor": {"registers": {"32": 1}}})", "at most 31"},
        {R"({"jaltor": true})", "an object, or false"},
        {R"({"mphy": {"registers": {"0x10000": 1}}})", "at most 65535"},
        {R"({"mphy": {"busy": 1}})", "busy"},
        {R"({"phys": [{"address": 1, "link": {"delay_us": 1}}]})", "delay_us"},
        {R"({"phys": [{"address": 1, "link": {"up": 1}}]})", "true or false"},
        {R"({"phys": [{"address": 1, "link": {"autoneg_us": 3600000001}}]})", "at most"},
        {R"({"phys": [{"address": 1, "link": {"partner": "0x10000"}}]})", "at most 65535"},
        {R"({"phys": [{"address": 1, "values": {"17": []}}]})", "a list of values"},
        {R"({"phys": [{"address": 1, "values": {"17": 5}}]})", "a list of values"},
        {R"({"phys": [{"address": 1, "values": {"1.17": [5]}}]})", "no pages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phy);
        sim_adapters_test::ExpectRefused(Description(c.phy), c.message);
    }
}

}  // namespace

namespace {

using sim::gbe::TrailEntry;

// The trail: each command register write, then the access it carried out, with the page, the select flag and the
// virtual time; nothing is kept before it is asked for.
TEST_F(GbePhyTest, TrailHoldsRegisterAndPhyAccessesInOrderWithTheirTimes) {
    Bind(R"({"phys": [{"address": 1, "kind": "m88"}]})");
    // Selects a page before the trail is kept, so the empty trail below is checked after a real
    // access.
    MdicWrite(1, 22, 2);
    EXPECT_TRUE(controller_->Trail().empty());
    controller_->KeepTrail(true);
    const uint64_t startNs = machine_->Clock().MonotonicNs();
    MdicWrite(1, 22, 6);
    Wait(100);
    MdicWrite(1, 18, 0x0008);
    controller_->Write(kJaltor, 4, 3u << 16 | 0x2000);
    // In order: kind, write flag, offset or register number, page, whether the register selects a
    // page, and value. Tuples let the whole trail be compared at once, its order included.
    std::vector<std::tuple<TrailEntry::Kind, bool, uint64_t, uint16_t, bool, uint64_t>> seen;
    std::vector<uint64_t> times;
    for (const TrailEntry& entry : controller_->Trail()) {
        // MdicWrite polls MDIC for the answer, and those reads land in the trail too; leaving them
        // out keeps the expectation independent of the number of polls.
        if (entry.kind == TrailEntry::Kind::kRegister && !entry.write) continue;  // the polls
        seen.emplace_back(entry.kind, entry.write, entry.offset, entry.page, entry.selectsPage, entry.value);
        // Taken relative to the start, as the clock's value at that point is not part of what is
        // tested.
        times.push_back(entry.timeNs - startNs);
    }
    using K = TrailEntry::Kind;
    // The select of page 6 is itself listed with page 0, because a page select register is common
    // to all pages; the write to register 18 after it carries page 6.
    EXPECT_EQ(seen, (std::vector<std::tuple<K, bool, uint64_t, uint16_t, bool, uint64_t>>{
                        {K::kRegister, true, kMdic, 0, false, MdicCommand(1, 22) | kMdicWrite | 6},
                        {K::kPhy, true, 22, 0, true, 6},
                        {K::kRegister, true, kMdic, 0, false, MdicCommand(1, 18) | kMdicWrite | 8},
                        {K::kPhy, true, 18, 6, false, 8},
                        {K::kRegister, true, kJaltor, 0, false, 3u << 16 | 0x2000},
                        {K::kJaltor, true, 3, 0, false, 0x2000},
                    }));
    // Accesses take no virtual time, so a command and the access it causes share one time; only
    // Wait(100) moves the clock, by 100 us or 100'000 ns.
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 0, 100'000, 100'000, 100'000, 100'000}));
    controller_->ClearLog();
    EXPECT_TRUE(controller_->Trail().empty());
}

}  // namespace
