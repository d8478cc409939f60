// The gigabit controller's "vz10x" part driven by hand: the reset values of the transmit FIFO and descriptor
// pointers, PBA and MANC, kept as written and back at a device reset, beside the parts that answer MANC bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_vz10x.h"

namespace {

using sim::description::json;

constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kPba = 0x1000;
constexpr uint64_t kFifoHead = 0x3410;
constexpr uint64_t kFifoTail = 0x3418;
constexpr uint64_t kFifoSavedHead = 0x3420;
constexpr uint64_t kFifoSavedTail = 0x3428;
constexpr uint64_t kDescriptorHead = 0x3810;
constexpr uint64_t kDescriptorTail = 0x3818;
constexpr uint64_t kManc = 0x5820;
constexpr uint32_t kCtrlReset = 0x04000000;

class GbeVz10xTest : public sim_gbe_test::GbeFixture {};

TEST_F(GbeVz10xTest, NamedRegistersStartAtTheirValuesKeepWritesAndComeBackAtADeviceReset) {
    BindGbe(json::parse(R"({"registers": {"0x3818": "0x55"},
        "vz10x": {"tx_fifo": {"head": "0x100", "tail": "0x200", "saved_head": "0x300", "saved_tail": "0x400"},
                  "tx_descriptor": {"head": 7}, "pba": "0x00100030", "manc": "0x00002000"}})"));
    const struct {
        uint64_t reg;
        uint32_t reset;
    } named[] = {{kFifoHead, 0x100},   {kFifoTail, 0x200}, {kFifoSavedHead, 0x300}, {kFifoSavedTail, 0x400},
                 {kDescriptorHead, 7}, {kPba, 0x00100030}, {kManc, 0x00002000}};
    for (const auto& each : named) EXPECT_EQ(Read32(each.reg), each.reset) << std::hex << each.reg;
    // Not named: the store's reset value.
    EXPECT_EQ(Read32(kDescriptorTail), 0x55u);

    for (const auto& each : named) Write32(each.reg, 0xA5A50000 | static_cast<uint32_t>(each.reg));
    controller_->Write(kFifoHead, 1, 0x99);
    EXPECT_EQ(Read32(kFifoHead), 0xA5A53499u);
    EXPECT_EQ(Read32(kPba), 0xA5A51000u);
    // The bits other parts may answer are the store's, which keeps the write too.
    EXPECT_EQ(Read32(kManc), 0xA5A55820u);

    Write32(kCtrl, kCtrlReset);
    for (const auto& each : named) EXPECT_EQ(Read32(each.reg), each.reset) << std::hex << each.reg;
    EXPECT_EQ(Read32(kDescriptorTail), 0x55u);
}

TEST_F(GbeVz10xTest, ManagementBitsOfOtherPartsStayTheirsOrTheStores) {
    // Bit 0 from the store, bit 18 from the link part, bit 13 from this part.
    BindGbe(json::parse(R"({"registers": {"0x5820": "0x1"}, "link": {"reset_blocked": true},
                            "vz10x": {"manc": "0x2000"}})"));
    EXPECT_EQ(Read32(kManc), 0x00042001u);
    Write32(kManc, 0);
    EXPECT_EQ(Read32(kManc), 0x00040000u);
    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(Read32(kManc), 0x00042001u);

    // Beside the host interface, whose bits it leaves.
    BindGbe(json::parse(R"({"host_interface": {}, "vz10x": {"manc": "0x80000000"}})"));
    EXPECT_EQ(Read32(kManc) & 0x80000000u, 0x80000000u);
}

TEST(GbeVz10xDescription, RefusesMalformedOptionsAndSharedRegisters) {
    const struct {
        const char* vz10x;
        const char* message;
    } cases[] = {
        {R"({"fifo": {}})", "fifo"},
        {R"({"tx_fifo": {"start": 1}})", "start"},
        {R"({"tx_fifo": []})", "tx_fifo"},
        {R"({"tx_descriptor": {"saved_head": 1}})", "saved_head"},
        {R"({"tx_fifo": {"head": "0x100000000"}})", "tx_fifo.head"},
        {R"({"tx_descriptor": {"tail": -1}})", "tx_descriptor.tail"},
        {R"({"pba": "ten"})", "pba"},
        {R"({"pba": true})", "pba"},
        {R"({"manc": "0x1"})", "bits 0, 1, 17, 18 and 30"},
        {R"({"manc": "0x40000"})", "bits 0, 1, 17, 18 and 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vz10x);
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadVz10x, c.vz10x, c.message);
    }
    sim_adapters_test::ExpectRefused(
        sim_gbe_test::GbeDescription(R"({"vth": {"packet_buffer": {"receive_kib": 16}}, "vz10x": {"pba": "0x30"}})"),
        "vz10x: register 0x1000 bits 0xFFFFFFFF belong to another part");
}

}  // namespace
