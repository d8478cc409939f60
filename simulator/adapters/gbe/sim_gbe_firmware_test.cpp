// The gigabit controller's "firmware" part driven by hand: the circuit breaker's accesses onto the register file
// with their done bit, the ULT data, the valid bit, device resets, the record and the options refused.
#include "simulator/adapters/gbe/sim_gbe_firmware.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;

// The offsets and bits are spelled out here as numbers instead of taken from the part's header, so
// a wrong constant there makes these tests fail.
constexpr uint64_t kControl = 0x5B60;
constexpr uint64_t kAddress = 0x5B64;
constexpr uint64_t kReadData = 0x5B68;
constexpr uint64_t kWriteData = 0x5B6C;
constexpr uint64_t kFwsm = 0x5B54;
constexpr uint32_t kDone = 1u << 2;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;

// Bind may be called again within one test to start over with other options. Records returns the
// accesses recorded up to the call, so a later access needs a fresh call.
class GbeFirmwareTest : public sim_gbe_test::GbeFixture {
protected:
    Controller& Bind(const std::string& options) { return BindGbe(json::parse(options)); }
    std::vector<sim::Event> Records() { return machine_->GetRecord().OfKind("gbe_circuit_breaker"); }
};

// With done_after_reads 2, two control reads still give 3 and the third gives 7. The store changes
// only with that third read, so the value written to 0x5B6C must stay out of 0x0400 until then.
TEST_F(GbeFirmwareTest, WriteLandsInTheRegisterFileWhenDoneSets) {
    Bind(R"({"firmware": {"done_after_reads": 2}})");
    Write32(kAddress, 0x0400);
    Write32(kWriteData, 0x12345678);
    Write32(kControl, 3);
    EXPECT_EQ(Read32(kControl), 3u) << "first read: not done";
    EXPECT_EQ(Read32(kControl), 3u) << "second read: not done";
    EXPECT_EQ(controller_->Registers().Peek(0x0400), 0u);
    EXPECT_EQ(Read32(kControl), 3u | kDone);
    EXPECT_EQ(controller_->Registers().Peek(0x0400), 0x12345678u);
    EXPECT_EQ(Read32(kControl), 3u | kDone) << "stays done";

    const std::vector<sim::Event> records = Records();
    // Control was read four times, yet there is one record: a read after the done bit has set does
    // not carry the access out again.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, std::vector<std::string>{"write"});
    EXPECT_EQ(records[0].value, 0x0400);
    EXPECT_EQ(le::Read32Or(records[0].data, 0, 0), 0x12345678u);
}

TEST_F(GbeFirmwareTest, ReadFillsTheReadDataRegister) {
    // An empty firmware object leaves the count of waiting reads at 0, so the first control read
    // already completes the command.
    Bind(R"({"firmware": {}, "registers": {"0x0404": "0xCAFEF00D"}})");
    Write32(kAddress, 0x0404);
    Write32(kControl, 1);
    EXPECT_EQ(Read32(kControl), 1u | kDone);
    EXPECT_EQ(Read32(kReadData), 0xCAFEF00Du);
    Write32(kReadData, 0);
    EXPECT_EQ(Read32(kReadData), 0xCAFEF00Du) << "read data is read only";

    // This offset is the first one past the register file. The read data still holds 0xCAFEF00D
    // from the first command, so all ones afterwards prove that the second command ran and
    // replaced it. It is recorded like an access inside the file.
    Write32(kAddress, 0x20000);
    Write32(kControl, 1 | kDone);
    EXPECT_EQ(Read32(kControl), 1u | kDone) << "a written done bit is ignored; the command starts";
    EXPECT_EQ(Read32(kReadData), 0xFFFFFFFFu) << "outside the register file";
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(GbeFirmwareTest, NeverDoneCarriesNothingOut) {
    Bind(R"({"firmware": {"never_done": true}})");
    Write32(kAddress, 0x0400);
    Write32(kWriteData, 1);
    Write32(kControl, 3);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Read32(kControl) & kDone, 0u);
    EXPECT_EQ(controller_->Registers().Peek(0x0400), 0u);
    EXPECT_TRUE(Records().empty());
}

TEST_F(GbeFirmwareTest, DeviceResetClearsTheCircuitBreakerButNotTheUltData) {
    // A command that never finishes is still under way when the reset comes, which is the case to
    // be checked.
    Bind(R"({"firmware": {"never_done": true, "ult": "0x0001234500006789", "valid": true}})");
    Write32(kAddress, 0x0400);
    Write32(kWriteData, 7);
    Write32(kControl, 3);
    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(Read32(kControl), 0u);
    EXPECT_EQ(Read32(kAddress), 0u);
    EXPECT_EQ(Read32(kWriteData), 0u);
    // The 64-bit value splits into its low half, 0x00006789, at 0x5B7C and its high half,
    // 0x00012345, at 0x5B80.
    EXPECT_EQ(Read32(0x5B7C), 0x00006789u);
    EXPECT_EQ(Read32(0x5B80), 0x00012345u);
    Write32(0x5B7C, 0);
    EXPECT_EQ(Read32(0x5B7C), 0x00006789u) << "read only";
    EXPECT_EQ(Read32(kFwsm), 0x8000u);
}

TEST_F(GbeFirmwareTest, ValidBitOnlyWhenGivenAndItsOwn) {
    // The store holds bits 15 and 0. A given false still counts as an answer and hides the stored
    // bit 15, leaving 0x0001; without the option, the stored 0x8001 comes through whole.
    Bind(R"({"firmware": {"valid": false}, "registers": {"0x5B54": "0x8001"}})");
    EXPECT_EQ(Read32(kFwsm), 0x0001u) << "the part answers bit 15, the store the rest";
    Bind(R"({"firmware": {}, "registers": {"0x5B54": "0x8001"}})");
    EXPECT_EQ(Read32(kFwsm), 0x8001u);
    EXPECT_THROW(Bind(R"({"firmware": {"valid": true}, "host_interface": {}})"), std::runtime_error);
}

TEST_F(GbeFirmwareTest, RefusesContradictoryOptions) {
    // The loader must refuse two timings that contradict each other, then a key it does not know,
    // then a number where a flag is expected.
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadFirmware, R"({"never_done": true, "done_after_reads": 1})",
                                    "exclude each other");
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadFirmware, R"({"unknown": 1})", "unknown");
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadFirmware, R"({"valid": 1})", "valid");
}

}  // namespace
