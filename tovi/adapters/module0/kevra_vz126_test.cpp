// MMD register access through the PHY table's register operations.
#include <gtest/gtest.h>

#include <vector>

#include "tovi/adapters/module0/kevra_vz126.h"

namespace {

// One PHY register access as the table's slots saw it.
struct PhyStep {
    char kind;
    UINT32 reg;
    UINT16 value;
    bool operator==(const PhyStep&) const = default;
};

std::vector<PhyStep> steps;
int failAtStep = -1;  // the index of the access that fails, or none
constexpr INT32 kFault = -2;

INT32 Read(kevra_hw*, UINT32 offset, UINT16* data) {
    const bool fail = static_cast<int>(steps.size()) == failAtStep;
    *data = 0x0606;
    steps.push_back({'R', offset, *data});
    return fail ? kFault : KEVRA_SUCCESS;
}
INT32 Write(kevra_hw*, UINT32 offset, UINT16 data) {
    const bool fail = static_cast<int>(steps.size()) == failAtStep;
    steps.push_back({'W', offset, data});
    return fail ? kFault : KEVRA_SUCCESS;
}

class KevraXmdioTest : public ::testing::Test {
protected:
    KevraXmdioTest() {
        steps.clear();
        failAtStep = -1;
        hw_.phy.ops.read_reg = Read;
        hw_.phy.ops.write_reg = Write;
    }
    kevra_hw hw_{};
};

TEST_F(KevraXmdioTest, ReadAndWriteGoThroughRegisters13And14) {
    UINT16 value = 0;
    EXPECT_EQ(kevra_read_xmdio_reg(&hw_, 0x3C, 7, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x0606);
    EXPECT_EQ(steps,
              (std::vector<PhyStep>{
                  {'W', 13, 0x0007}, {'W', 14, 0x003C}, {'W', 13, 0x4007}, {'R', 14, 0x0606}, {'W', 13, 0x0000}}));
    steps.clear();
    EXPECT_EQ(kevra_write_xmdio_reg(&hw_, 0x0001, 3, 0xBEEF), KEVRA_SUCCESS);
    EXPECT_EQ(steps,
              (std::vector<PhyStep>{
                  {'W', 13, 0x0003}, {'W', 14, 0x0001}, {'W', 13, 0x4003}, {'W', 14, 0xBEEF}, {'W', 13, 0x0000}}));
}

TEST_F(KevraXmdioTest, TheFirstFailingStepEndsTheAccessWithItsStatus) {
    for (int fail = 0; fail < 5; ++fail) {
        SCOPED_TRACE(fail);
        steps.clear();
        failAtStep = fail;
        UINT16 value = 0;
        EXPECT_EQ(kevra_read_xmdio_reg(&hw_, 0x3C, 7, &value), kFault);
        EXPECT_EQ(steps.size(), static_cast<size_t>(fail + 1)) << "nothing after the failing step";
    }
}

}  // namespace
