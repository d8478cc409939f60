// The gigabit controller's "vz121" part driven by hand: EECD straps and error
// flags, the reset bits of CTRL read back, STATUS bit 20, the 8-bit indirect
// registers and the queue enables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_vz121.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;

constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kStatus = 0x0008;
constexpr uint64_t kEecd = 0x0010;

class GbeVz121Test : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" on 0000:03:00.0 whose "vz121" option is `vz121`, with the model options `more` beside it.
    Controller& Bind(const std::string& vz121, const std::string& more = "") {
        // `more` is pasted in as text after the comma, so it must be bare JSON members without
        // outer braces.
        const std::string options = R"({"vz121": )" + vz121 + (more.empty() ? "" : ", " + more) + "}";
        return BindGbe(json::parse(options), sim_gbe_test::kVz121Device);
    }
    uint32_t Read(uint64_t reg) { return Read32(reg); }
    void Write(uint64_t reg, uint32_t value) { Write32(reg, value); }
    // The indirect writes recorded, as (register, offset, data).
    std::vector<std::vector<uint64_t>> IndirectWrites() const {
        std::vector<std::vector<uint64_t>> writes;
        for (const sim::Event& entry : machine_->GetRecord().OfKind("gbe_indirect_write")) {
            EXPECT_EQ(entry.subject, "0000:03:00.0");
            EXPECT_EQ(entry.data.size(), 2u);
            // The recorded value is the register, and the data holds the offset and then the byte.
            // The size check above does not stop the test, so at() guards the access.
            writes.push_back({static_cast<uint64_t>(entry.value), entry.data.at(0), entry.data.at(1)});
        }
        return writes;
    }
};

// The expected values are sums of the fields: 15 << 11 is 0x7800, and flash detected with errors
// 15 and 17 is 0x80000 | 0x8000 | 0x20000 | 0x100 = 0xA8100.
TEST_F(GbeVz121Test, EecdStrapsReadAsDescribedAndWritesLeaveThem) {
    const struct {
        const char* eecd;
        uint32_t value;
    } cases[] = {
        {R"({})", 0x00000100},  // NVM present by default
        {R"({"size_field": 15, "nvm_present": false})", 0x00007800},
        {R"({"size_field": 2, "address_16_bit": true})", 0x00001500},
        {R"({"flash_detected": true, "errors": [15, 17]})", 0x000A8100},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.eecd);
        Bind(std::string(R"({"eecd": )") + each.eecd + "}");
        EXPECT_EQ(Read(kEecd), each.value);
        // Writes 1 to the bits below 15 that read 0, except bit 9, and 0 to the straps that read
        // 1. For 0x100 that is 0x7CFF. Bits 15 and 18 stay 0, as either could clear flags.
        Write(kEecd, 0x00007FFF & ~each.value & ~0x00000200u);
        // The mask 0x000FFD00 covers the bits the part claims, so other bits changed by the write
        // do not matter.
        EXPECT_EQ(Read(kEecd) & 0x000FFD00, each.value) << "straps and flags ignore writes of 0 and other bits";
        Write(kCtrl, 1u << 26);
        EXPECT_EQ(Read(kEecd) & 0x000FFD00, each.value) << "a device reset leaves them";
    }
}

TEST_F(GbeVz121Test, EecdErrorFlagsClearByWritingBit15OrBit18) {
    Bind(R"({"eecd": {"errors": [15, 16, 17]}})");
    EXPECT_EQ(Read(kEecd), 0x00038100u);
    // The value is 0x00030100: bits 16 and 17 are written as 1 while bits 15 and 18 are 0.
    Write(kEecd, 0x00038100 & ~0x00008000u);
    EXPECT_EQ(Read(kEecd), 0x00038100u) << "writing 16 and 17 back clears nothing";
    Write(kEecd, 0x00008100);
    EXPECT_EQ(Read(kEecd), 0x00030100u) << "writing bit 15 clears it alone";
    Write(kEecd, 0x00040100);
    EXPECT_EQ(Read(kEecd), 0x00000100u) << "bit 18 clears 16 and 17 and reads 0";
}

TEST_F(GbeVz121Test, CtrlResetBitsReadSetForTheirTimeAndStatusBit20MarksTheReset) {
    // The "status" object is empty, which is enough to claim bit 20 with a starting value of 0.
    Controller& gbe = Bind(R"({"ctrl": {"clear_us": 100}, "status": {}})", R"("reset_bit_29": true)");
    EXPECT_EQ(Read(kStatus) & (1u << 20), 0u);
    Write(kCtrl, 0x00000041 | 1u << 26);
    EXPECT_EQ(gbe.DeviceResets(), 1u);
    // The mask 0x24000000 is bits 26 and 29 together, so this also shows that bit 29 did not get
    // set along with bit 26.
    EXPECT_EQ(Read(kCtrl) & 0x24000000, 0x04000000u);
    EXPECT_EQ(Read(0x0004) & 0x24000000, 0x04000000u) << "the alias reads the same";
    EXPECT_EQ(Read(kStatus) & (1u << 20), 1u << 20);
    // Stops one step short of the 100 us, then takes that step, to pin the exact moment the bit
    // clears.
    Wait(99);
    EXPECT_EQ(Read(kCtrl) & 0x24000000, 0x04000000u);
    Wait(1);
    EXPECT_EQ(Read(kCtrl) & 0x24000000, 0u);

    // Every bit but 20 is written as 1.
    Write(kStatus, 0xFFEFFFFF);
    EXPECT_EQ(Read(kStatus) & (1u << 20), 1u << 20) << "a write of 0 keeps bit 20";
    Write(kStatus, 1u << 20);
    EXPECT_EQ(Read(kStatus) & (1u << 20), 0u) << "write 1 to clear";

    // Bit 29 goes in through the alias and is read at the main address, so both must share one
    // state. The reset also sets STATUS bit 20 again after the clear above.
    Write(0x0004, 1u << 29);
    EXPECT_EQ(gbe.DeviceResets(), 2u);
    EXPECT_EQ(Read(kCtrl) & 0x24000000, 0x20000000u) << "bit 29 through the alias";
    EXPECT_EQ(Read(kStatus) & (1u << 20), 1u << 20);
    Wait(100);
    EXPECT_EQ(Read(kCtrl) & 0x24000000, 0u);

    Bind(R"({"ctrl": {}, "status": {"reset_done": true}})");
    EXPECT_EQ(Read(kStatus) & (1u << 20), 1u << 20) << "set from the start";
    Write(kCtrl, 1u << 26);
    EXPECT_EQ(Read(kCtrl) & (1u << 26), 0u) << "clear_us 0: reads clear at once";
}

TEST_F(GbeVz121Test, IndirectWritesAreRecordedAndReadBackReady) {
    Bind(R"({"indirect": {}})");
    for (uint64_t reg : {0x00024, 0x05B44, 0x05B48, 0x05B4C}) EXPECT_EQ(Read(reg), 0u) << "not ready before a write";
    Write(0x00024, 0x0000000C);
    // A second offset in the same register: 0x0178 is byte 0x78 at offset 1, and it replaces
    // offset 0 in what the register reads.
    Write(0x00024, 0x00000178);
    // A zero data byte still counts as a write: the register reads 0x80001400, with offset 0x14
    // and the ready bit.
    Write(0x05B48, 0x00001400);
    Write(0x05B44, 0x000061DF);
    EXPECT_EQ(Read(0x00024), 0x80000178u);
    EXPECT_EQ(Read(0x05B48), 0x80001400u);
    EXPECT_EQ(Read(0x05B44), 0x800061DFu);
    EXPECT_EQ(Read(0x05B4C), 0u);
    Write(0x00024, 0x00000015);
    EXPECT_EQ(Read(0x00024), 0x80000015u) << "offset 0 kept its own byte";
    // Records keep the order of the writes across registers, and rewriting offset 0 adds a new
    // entry instead of replacing the first.
    EXPECT_EQ(IndirectWrites(), (std::vector<std::vector<uint64_t>>{
                                    {0x00024, 0x00, 0x0C},
                                    {0x00024, 0x01, 0x78},
                                    {0x05B48, 0x14, 0x00},
                                    {0x05B44, 0x61, 0xDF},
                                    {0x00024, 0x00, 0x15},
                                }));
    Write(kCtrl, 1u << 26);
    EXPECT_EQ(Read(0x00024), 0u) << "a device reset clears them";
}

TEST_F(GbeVz121Test, ANarrowIndirectWriteIsNoCommand) {
    Controller& gbe = Bind(R"({"indirect": {}})");
    // Two one-byte writes deliver the data and the offset separately. They are not joined into a
    // command, because each covers just half of bits 0-15.
    gbe.Write(0x05B44, 1, 0x5A);
    gbe.Write(0x05B45, 1, 0x03);
    EXPECT_EQ(Read(0x05B44), 0u) << "nothing stored, not ready";
    EXPECT_TRUE(IndirectWrites().empty());
    // Two bytes are enough, since bits 16-31 carry nothing the command uses.
    gbe.Write(0x05B44, 2, 0x035A);
    EXPECT_EQ(Read(0x05B44), 0x8000035Au) << "offset and data in one write";
}

TEST_F(GbeVz121Test, AFaultyIndirectRegisterNeverReportsReady) {
    Bind(R"({"indirect": {"never_ready": ["0x05B4C"]}})");
    Write(0x05B4C, 0x00000247);
    Write(0x05B44, 0x000000EC);
    // Offset 2 and byte 0x47 read back as stored; only bit 31 is missing.
    EXPECT_EQ(Read(0x05B4C), 0x00000247u);
    EXPECT_EQ(Read(0x05B44), 0x800000ECu);
    EXPECT_EQ(IndirectWrites().size(), 2u) << "the faulty register still takes its writes";
}

TEST_F(GbeVz121Test, QueueEnableClearsAfterItsTimeOrNever) {
    Controller& gbe = Bind(R"({"queues": {"enabled": true, "disable_us": 300}})");
    // Receive and transmit controls of queues 0-3, so the "enabled" option must reach all eight.
    for (uint64_t reg : {0x02828, 0x02928, 0x02A28, 0x02B28, 0x03828, 0x03928, 0x03A28, 0x03B28}) {
        SCOPED_TRACE(reg);
        EXPECT_EQ(Read(reg), 0x02000000u) << "enabled from the start";
    }
    // Bit 0 is not claimed by the part, so it reads back as written beside the enable bit, giving
    // 0x02000001.
    Write(0x02928, 0x00000001);
    EXPECT_EQ(Read(0x02928), 0x02000001u) << "a write clearing bit 25 starts the disable";
    Wait(200);
    Write(0x02928, 0x00000000);
    EXPECT_EQ(Read(0x02928), 0x02000000u) << "a second write of 0 does not restart the time";
    // 200 + 99 = 299 us since the first write of 0, so the bit is still set; one more makes 300
    // and clears it. Had the second write restarted the time, it would still read set then.
    Wait(99);
    EXPECT_EQ(Read(0x02928) & 0x02000000, 0x02000000u);
    Wait(1);
    EXPECT_EQ(Read(0x02928) & 0x02000000, 0u);
    EXPECT_EQ(Read(0x02828), 0x02000000u) << "other queues unchanged";
    Write(0x02928, 0x02000000);
    EXPECT_EQ(Read(0x02928), 0x02000000u) << "enabling is at once";
    gbe.Write(kCtrl, 4, 1u << 26);
    // This queue was enabled by the description and never written, so the reset does not bring the
    // configured state back.
    EXPECT_EQ(Read(0x03828), 0u) << "a device reset disables every queue";

    Bind(R"({"queues": {"never_disables": true}})");
    // "enabled" is left out and defaults to false, so the queue has to be enabled before the
    // disable can be tried.
    EXPECT_EQ(Read(0x02A28), 0u);
    Write(0x02A28, 0x02000000);
    Write(0x02A28, 0x00000000);
    Wait(1000000);
    EXPECT_EQ(Read(0x02A28), 0x02000000u);
}

TEST_F(GbeVz121Test, GroupsNotNamedAreLeftToTheStore) {
    // Only STATUS is claimed here, so the EECD and queue registers read the values given in
    // "registers".
    Bind(R"({"status": {}})", R"("registers": {"0x0010": "0x00007A00", "0x2828": "0x02000000"})");
    EXPECT_EQ(Read(kEecd), 0x00007A00u);
    EXPECT_EQ(Read(0x02828), 0x02000000u);
    Write(0x00024, 0x00000178);
    // Bit 31 stays clear and nothing is recorded: the write is kept as a plain value, not taken as
    // an indirect command.
    EXPECT_EQ(Read(0x00024), 0x00000178u);
    EXPECT_TRUE(IndirectWrites().empty());
}

// Each case breaks one rule of the loader: a value over its limit, an error bit below 15, an
// unlisted register, two options that exclude each other, or an unknown key. The second string is
// text expected in the refusal, which ties it to the right cause.
TEST(GbeVz121Description, RefusesMalformedOptions) {
    const struct {
        const char* vz121;
        const char* message;
    } cases[] = {
        {R"({"eecd": {"size_field": 16}})", "size_field"},
        {R"({"eecd": {"errors": [14]}})", "bit 15, 16 or 17"},
        {R"({"indirect": {"never_ready": ["0x05B50"]}})", "not an 8-bit indirect register"},
        {R"({"queues": {"disable_us": 5, "never_disables": true}})", "exclude each other"},
        {R"({"ctrl": {"clear": 5}})", "clear"},
        {R"({"ctrl": {"clear_us": "0x100000000000000"}})", "clear_us: at most"},
        {R"({"queues": {"disable_us": "0x100000000000000"}})", "disable_us: at most"},
        {R"({"sync": {}})", "sync"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vz121);
        sim_adapters_test::ExpectRefused(
            sim_gbe_test::GbeDescription(R"({"vz121": )" + std::string(each.vz121) + "}", "0x7a83"), each.message);
    }
}

}  // namespace
