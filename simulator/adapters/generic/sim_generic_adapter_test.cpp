// The generic register file on its own: widths, scripts and the writes it keeps.
#include "simulator/adapters/generic/sim_generic_adapter.h"

#include <gtest/gtest.h>

#include <vector>

#include "simulator/sim_machine.h"

namespace {

using sim::GenericAdapter;

class GenericAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Writes are recorded in the current machine, so each test starts from a fresh one to
        // count only its own events.
        machine_ = &sim::Reset();
        adapter_.SetRegister(0x08, 0x44332211);
        adapter_.SetRegister(0x0C, 0x88776655);
    }
    sim::Machine* machine_ = nullptr;
    GenericAdapter adapter_{sim::PciAddress{.bus = 3}};
};

TEST_F(GenericAdapterTest, NarrowWideAndUnalignedReadsSeeTheRegistersBytes) {
    // The read at 0x0E takes two bytes of 0x0C and two of the unset register 0x10, which count as
    // 0.
    const struct {
        uint64_t offset;
        unsigned width;
        uint64_t value;
    } cases[] = {
        {0x08, 4, 0x44332211},         {0x08, 1, 0x11},   {0x0B, 1, 0x44},       {0x0A, 2, 0x4433},
        {0x08, 8, 0x8877665544332211}, {0x0B, 2, 0x5544}, {0x0E, 4, 0x00008877}, {0x40, 4, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(adapter_.Read(c.offset, c.width), c.value) << c.offset << "/" << c.width;
}

TEST_F(GenericAdapterTest, WritesChangeTheBytesTheyCoverAndAreKept) {
    adapter_.Write(0x09, 1, 0xAA);
    adapter_.Write(0x0E, 2, 0xBBCC);
    adapter_.Write(0x0A, 4, 0x12345678);  // across two registers
    adapter_.Write(0x20, 2, 0xFFFF1234);  // wider than the access: only its bytes
    // Register 0x08 goes from 0x44332211 to 0x4433AA11, then the write at 0x0A replaces its upper
    // half. Register 0x0C gets 0xBBCC on top first and 0x1234 below from the same crossing write.
    EXPECT_EQ(adapter_.Read(0x08, 4), 0x5678AA11u);
    EXPECT_EQ(adapter_.Read(0x0C, 4), 0xBBCC1234u);
    EXPECT_EQ(adapter_.Read(0x20, 4), 0x1234u);
    EXPECT_EQ(adapter_.Writes(), (std::vector<GenericAdapter::RegisterWrite>{
                                     {0x09, 1, 0xAA}, {0x0E, 2, 0xBBCC}, {0x0A, 4, 0x12345678}, {0x20, 2, 0x1234}}));

    const auto events = machine_->GetRecord().OfKind("adapter_register_write");
    // The write across two registers is one event, not two.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].subject, "0000:03:00.0");
    EXPECT_EQ(events[2].value, 0x0A);
    EXPECT_EQ(events[2].data, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(events[3].data, (std::vector<uint8_t>{0x34, 0x12}));
}

TEST_F(GenericAdapterTest, AScriptMovesOnWhenAReadCoversTheLastByte) {
    adapter_.ScriptRegister(0x10, {0x0A0B0C0D, 0x01020304});
    // This read and the next stop short of byte 3, so both still see the first value; the read at
    // 0x13 reaches it and moves the script on.
    EXPECT_EQ(adapter_.Read(0x10, 1), 0x0Du);
    EXPECT_EQ(adapter_.Read(0x11, 2), 0x0B0Cu);
    EXPECT_EQ(adapter_.Read(0x13, 1), 0x0Au) << "the first value whole, then on";
    EXPECT_EQ(adapter_.Read(0x10, 4), 0x01020304u);
    EXPECT_EQ(adapter_.Read(0x10, 4), 0x01020304u) << "the last repeats";

    adapter_.Write(0x10, 4, 0x99);
    EXPECT_EQ(adapter_.Read(0x10, 4), 0x01020304u) << "a write does not end the script";
    EXPECT_EQ(adapter_.Stored(0x10), 0x99u);
    // Ending the script uncovers the 0x99 stored while it was answering.
    adapter_.ScriptRegister(0x10, {});
    EXPECT_EQ(adapter_.Read(0x10, 4), 0x99u);
}

}  // namespace
