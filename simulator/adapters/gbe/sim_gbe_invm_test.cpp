// The gigabit controller's "invm" part: the 64 one-time-programmable dwords at 0x12120, read only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_invm.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;

constexpr uint64_t kInvm = 0x12120;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;

class GbeInvmTest : public sim_gbe_test::GbeFixture {};

TEST_F(GbeInvmTest, TheDwordsReadAsGivenAndWritesLeaveThem) {
    // A word-autoload record (word 0x13 = 0x00C2), a CSR record, and a version in dword 61.
    std::string dwords = R"(["0x00C22601", "0x00000002", 7)";
    for (unsigned i = 3; i < 61; ++i) dwords += ", 0";
    dwords += R"(, "0x00000108"])";
    BindGbe(json::parse(R"({"invm": {"dwords": )" + dwords + "}}"));

    const struct {
        uint64_t reg;
        uint32_t value;
    } cases[] = {
        {kInvm, 0x00C22601}, {kInvm + 4, 0x00000002}, {kInvm + 8, 7},
        {kInvm + 4 * 3, 0},  {kInvm + 4 * 61, 0x108}, {kInvm + 4 * 63, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        Write32(c.reg, 0xFFFFFFFF);
        EXPECT_EQ(Read32(c.reg), c.value) << "one-time programmable";
    }
    EXPECT_EQ(controller_->Read(kInvm + 2, 2), 0x00C2u) << "a narrow read sees its lanes";
    EXPECT_EQ(controller_->Read(kInvm + 4 * 61 + 1, 1), 0x01u);
    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(controller_->DeviceResets(), 1u);
    EXPECT_EQ(Read32(kInvm), 0x00C22601u) << "kept across a device reset";
    Write32(kInvm + 4 * 64, 0x1234);
    EXPECT_EQ(Read32(kInvm + 4 * 64), 0x1234u) << "the register after the array is the store's";
}

TEST_F(GbeInvmTest, WithoutDwordsTheArrayIsZero) {
    BindGbe(json::parse(R"({"invm": {}})"));
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(Read32(kInvm + 4 * i), 0u) << i;
}

TEST(GbeInvmDescription, RefusesMalformedOptions) {
    std::string tooMany = "[";
    for (unsigned i = 0; i < 65; ++i) tooMany += std::string(i ? "," : "") + "0";
    tooMany += "]";
    const struct {
        std::string invm;
        const char* message;
    } cases[] = {
        {R"({"words": []})", "words"},
        {R"({"dwords": 1})", "expected an array"},
        {R"({"dwords": ["0x100000000"]})", "at most"},
        {R"({"dwords": )" + tooMany + "}", "at most 64 dwords"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invm);
        sim_adapters_test::ExpectRefused(sim_gbe_test::GbeDescription(R"({"invm": )" + c.invm + "}"), c.message);
    }
}

}  // namespace
