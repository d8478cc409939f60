// The gigabit controller's "sfp" part: the SFP cage's power in CTRL_EXT and
// its module behind the "phy" part's I2CCMD, driven by hand with command
// words built from the registers' layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;

constexpr uint64_t kCtrl = 0x0000;
// Writing this bit to CTRL is how the reset test below causes a device reset.
constexpr uint32_t kCtrlReset = 0x04000000;
// CTRL_EXT: bit 7 set powers the cage down.
constexpr uint64_t kCtrlExt = 0x0018;
constexpr uint32_t kCageOff = 0x00000080;
// I2CCMD: bits 0-15 data, 16-24 the SFP byte offset (device 0), 27 read, 29 ready, 31 error.
constexpr uint64_t kI2ccmd = 0x1028;
constexpr uint32_t kI2cRead = 0x08000000;
constexpr uint32_t kI2cReady = 0x20000000;
constexpr uint32_t kI2cError = 0x80000000;

// Identifier 3 (SFP), byte 6 0x08 (1000BASE-T), byte 7 0x20.
constexpr const char* kModuleBytes = "[3, 4, 7, 0, 0, 0, 8, 32]";

// Binds a controller from a JSON option string, then reaches the module through I2CCMD alone: one
// write carries the command and one read fetches the answer. A test may call Bind repeatedly, and
// the event counts expected below hold for each binding by itself.
class GbeSfpTest : public sim_gbe_test::GbeFixture {
protected:
    Controller& Bind(const std::string& options) { return BindGbe(json::parse(options), sim_gbe_test::kVz121Device); }
    // The first answer to a command (ready after one read by default).
    uint32_t I2c(uint32_t command) {
        // The answer echoes the command's bits, so callers compare the whole word: the command,
        // the ready bit, then the data or the error bit.
        controller_->Write(kI2ccmd, 4, command);
        return static_cast<uint32_t>(controller_->Read(kI2ccmd, 4));
    }
    // Offsets up to 511 fit bits 16-24. An offset of 512 would set bit 25 and no longer address
    // device 0.
    uint32_t SfpRead(unsigned offset) { return I2c(offset << 16 | kI2cRead); }
    // A write is the same command with bit 27 clear and the new byte in bits 0-7.
    uint32_t SfpWrite(unsigned offset, uint8_t data) { return I2c(offset << 16 | data); }
};

// Each case ends in the same read of byte 6, so the cases differ only in how the cage got its
// power and where the module's bytes came from.
TEST_F(GbeSfpTest, ModuleAnswersOnlyInAPoweredCage) {
    // A CTRL_EXT write before the read of byte 6.
    struct Write {
        uint64_t offset;
        // The width decides whether bit 7 is touched: one byte at 0x0018 covers bits 0-7 and can
        // switch the cage, while one byte at 0x0019 covers bits 8-15 and must leave it as it was.
        unsigned width;
        uint32_t value;
    };
    const struct {
        const char* name;
        std::string options;
        std::vector<Write> writes;
        bool answers;
    } cases[] = {
        {"powered from the start", std::string(R"({"phy": {}, "sfp": {"bytes": )") + kModuleBytes + "}}", {}, true},
        {"cage powered down",
         std::string(R"({"phy": {}, "sfp": {"bytes": )") + kModuleBytes + "}}",
         {{kCtrlExt, 4, 0x02000080}},
         false},
        {"powered down, then up",
         std::string(R"({"phy": {}, "sfp": {"bytes": )") + kModuleBytes + "}}",
         {{kCtrlExt, 4, kCageOff}, {kCtrlExt, 4, 0x02000000}},
         true},
        {"a write of CTRL_EXT's second byte leaves the power",
         std::string(R"({"phy": {}, "sfp": {"powered_down": true, "bytes": )") + kModuleBytes + "}}",
         {{kCtrlExt + 1, 1, 0x00}},
         false},
        {"starts powered down",
         std::string(R"({"phy": {}, "sfp": {"powered_down": true, "bytes": )") + kModuleBytes + "}}",
         {},
         false},
        {"starts powered down, then up",
         std::string(R"({"phy": {}, "sfp": {"powered_down": true, "bytes": )") + kModuleBytes + "}}",
         {{kCtrlExt, 1, 0x00}},
         true},
        {"empty cage", R"({"phy": {}, "sfp": {"absent": true}})", {}, false},
        {"the phy option's bytes",
         std::string(R"({"phy": {"i2c": {"sfp": )") + kModuleBytes + R"(}}, "sfp": {"powered_down": true}})",
         {{kCtrlExt, 4, 0}},
         true},
        {"the sfp option's bytes over the phy option's",
         std::string(R"({"phy": {"i2c": {"sfp": [1, 1, 1, 1, 1, 1, 1]}}, "sfp": {"bytes": )") + kModuleBytes + "}}",
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Controller& gbe = Bind(c.options);
        for (const Write& write : c.writes) gbe.Write(write.offset, write.width, write.value);
        const uint32_t command = 6u << 16 | kI2cRead;
        // Bytes 6 and 7 are 8 and 32, which gives 0x2008 with the lower offset in the low byte. A
        // refused read leaves the data bits zero beside ready and error.
        EXPECT_EQ(SfpRead(6), c.answers ? command | kI2cReady | 0x2008 : command | kI2cReady | kI2cError);
        const auto events = machine_->GetRecord().OfKind("gbe_phy_access");
        ASSERT_EQ(events.size(), c.answers ? 1u : 0u) << "only accesses carried out are recorded";
        if (c.answers) {
            // The record ends with the two bytes in offset order, 0x08 before 0x20.
            EXPECT_EQ(events[0].data, (std::vector<uint8_t>{'R', 0, 0, 0, 0x08, 0x20}));
        }
    }
}

// One controller goes through down, up, reset and up again. The order of the steps matters,
// because the last read expects the byte that was written while the cage had power.
TEST_F(GbeSfpTest, PowerFollowsCtrlExtAcrossWritesAndResets) {
    Controller& gbe = Bind(std::string(R"({"phy": {"phys": [{"i2c_address": 1, "id": "0x01410C90"}]},
                                           "sfp": {"powered_down": true, "bytes": )") +
                           kModuleBytes + "}}");
    EXPECT_EQ(gbe.Read(kCtrlExt, 4), kCageOff) << "bit 7 starts set";
    EXPECT_EQ(SfpWrite(0, 0x55), 0x55 | kI2cReady | kI2cError) << "a write to an unpowered module";
    // Bit 24 selects the PHY at address 1, and the 2 from bit 16 on is its register, which holds
    // the upper half of the id: 0x0141, or 0x4101 with its bytes swapped. The cage's power has no
    // say over this device.
    EXPECT_EQ(I2c(1u << 24 | 2u << 16 | kI2cRead), 1u << 24 | 2u << 16 | kI2cRead | kI2cReady | 0x4101)
        << "the PHY answers, its bytes swapped";

    gbe.Write(kCtrlExt, 4, 0x02400000);
    EXPECT_EQ(gbe.Read(kCtrlExt, 4), 0x02400000u) << "bit 7 as written, the other bits stored";
    EXPECT_EQ(SfpRead(0), kI2cRead | kI2cReady | 0x0403) << "the refused write stored nothing";
    EXPECT_EQ(SfpWrite(1, 0x55), 1u << 16 | 0x55 | kI2cReady);
    // Byte 0 is still 3, and byte 1 is now 0x55 instead of 4.
    EXPECT_EQ(SfpRead(0), kI2cRead | kI2cReady | 0x5503);

    gbe.Write(kCtrl, 4, kCtrlReset);
    // The whole register starts over, so the stored 0x02400000 is gone as well.
    EXPECT_EQ(gbe.Read(kCtrlExt, 4), kCageOff) << "a device reset powers the cage down again";
    EXPECT_EQ(SfpRead(0), kI2cRead | kI2cReady | kI2cError);
    gbe.Write(kCtrlExt, 4, 0);
    EXPECT_EQ(SfpRead(0), kI2cRead | kI2cReady | 0x5503) << "written bytes outlast the reset";
}

// Splices the text in as it is, so that a value of the wrong shape, such as a list, reaches the
// option's loader.
std::string Description(const std::string& sfp) {
    return sim_gbe_test::GbeDescription(R"({"phy": {}, "sfp": )" + sfp + "}", "0x7a83");
}

TEST(GbeSfpDescription, RefusesMalformedCages) {
    std::string tooLong = "[";
    // Every entry is a valid byte, so the list can be refused only for its length, one over 512.
    for (unsigned i = 0; i < 513; ++i) tooLong += std::string(i ? "," : "") + "0";
    tooLong += "]";
    const struct {
        std::string sfp;
        const char* message;
    } cases[] = {
        {R"([])", "sfp"},
        {R"({"module": 1})", "module"},
        {R"({"bytes": 3})", "a list of up to 512 bytes"},
        {R"({"bytes": )" + tooLong + "}", "a list of up to 512 bytes"},
        {R"({"bytes": [0, 256]})", "at most 255"},
        {R"({"absent": true, "bytes": [3]})", "an absent module has no bytes"},
        {R"({"powered_down": 1})", "true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sfp);
        sim_adapters_test::ExpectRefused(Description(c.sfp), c.message);
    }
}

}  // namespace
