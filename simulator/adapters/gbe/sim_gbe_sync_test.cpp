// The gigabit controller's "sync" part driven by hand: the owners in
// SW_FW_SYNC, software's as written and firmware's over virtual time, and
// the configuration-done bits per port.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_sync.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;

// The offsets are written out again as literals, so a wrong constant in the part's header would
// show up here.
constexpr uint64_t kSwFwSync = 0x5B5C;
constexpr uint64_t kMngEepromControl = 0x1010;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;

class GbeSyncTest : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" on 0000:03:00.0 whose model options are `options`.
    Controller& Bind(const std::string& options) { return BindGbe(json::parse(options)); }
    uint32_t Read(uint64_t reg) { return Read32(reg); }
    void Write(uint64_t reg, uint32_t value) { Write32(reg, value); }
};

// Follows one register through full writes, a byte write and a device reset. Bit 17 belongs to
// firmware for ever, so it shows in each value read.
TEST_F(GbeSyncTest, SoftwareBitsKeepWhatIsWrittenAndFirmwareBitsIgnoreWrites) {
    Bind(R"({"sync": {"software": "0x0004", "firmware": [{"bits": "0x00020000", "forever": true}]}})");
    EXPECT_EQ(Read(kSwFwSync), 0x00020004u) << "another port's leftover bit and firmware's";
    // The upper half, 0xFFFD, is dropped: it neither sets other firmware bits nor clears bit 17.
    // The lower half replaces software's 0x0004 with 0x0041.
    Write(kSwFwSync, 0xFFFD0041);
    EXPECT_EQ(Read(kSwFwSync), 0x00020041u) << "only the low half is software's";
    // Byte 1 is bits 8-15, so writing 0x01 there adds 0x0100 and leaves the 0x41 in byte 0.
    controller_->Write(kSwFwSync + 1, 1, 0x01);
    EXPECT_EQ(Read(kSwFwSync), 0x00020141u) << "a byte write changes its lane only";
    Write(kSwFwSync, 0x00000000);
    EXPECT_EQ(Read(kSwFwSync), 0x00020000u) << "firmware's bit survives a write of 0";

    Write(kSwFwSync, 0x0002);
    Write(kCtrl, kCtrlReset);
    EXPECT_EQ(controller_->DeviceResets(), 1u);
    EXPECT_EQ(Read(kSwFwSync), 0x00020002u) << "a device reset frees no owner";
}

// Bit 16 has two separate spans, 5000 to 6000 us and from 8000 us on, which shows that entries for
// the same bit combine. A span includes its start and excludes its end.
TEST_F(GbeSyncTest, FirmwareHoldsItsBitsForTheirSpans) {
    Bind(R"({"sync": {"firmware": [
        {"bits": "0x00400000", "until_us": 20000},
        {"bits": "0x00010000", "from_us": 5000, "until_us": 6000},
        {"bits": "0x00010000", "from_us": 8000, "forever": true},
        {"bits": "0x01000000", "from_us": 1000, "until_us": 30000}]}})");
    // Times must rise from row to row, because the loop waits for the difference to the previous
    // one. Rows at 4999 and 5000, or 5999 and 6000, pin a change to its exact microsecond.
    const struct {
        uint64_t atUs;
        uint32_t expected;
    } cases[] = {
        {0, 0x00400000},     {999, 0x00400000},   {1000, 0x01400000},  {4999, 0x01400000},
        {5000, 0x01410000},  {5999, 0x01410000},  {6000, 0x01400000},  {8000, 0x01410000},
        {19999, 0x01410000}, {20000, 0x01010000}, {30000, 0x00010000}, {1000000, 0x00010000},
    };
    uint64_t now = 0;
    for (const auto& c : cases) {
        Wait(c.atUs - now);
        now = c.atUs;
        EXPECT_EQ(Read(kSwFwSync), c.expected) << c.atUs << " us";
        if (c.atUs == 1000) Write(kCtrl, kCtrlReset);  // the spans are not restarted by a device reset
    }
}

// Port 0 is not named and port 1 has a delay of 0, so both bits are set at once: 0x00040000 +
// 0x00080000 = 0x000C0000, beside the store's 0x105.
TEST_F(GbeSyncTest, ConfigurationDonePerPortAfterItsTimeFromEachReset) {
    Bind(R"({"registers": {"0x1010": "0x00000105"},
             "sync": {"config_done": [{"port": 2, "after_us": 3000}, {"port": 3, "never": true},
                                      {"port": 1, "after_us": 0}]}})");
    // Ports 0 and 1 done from the start; the other bits of the register are the store's.
    EXPECT_EQ(Read(kMngEepromControl), 0x000C0105u);
    // Tries to set the bits of ports 2 and 3, which has no effect, while the zeros in the write
    // clear the store's 0x105.
    Write(kMngEepromControl, 0x00300000);
    Wait(2999);
    EXPECT_EQ(Read(kMngEepromControl), 0x000C0000u) << "writes reach only the plain bits";
    Wait(1);
    EXPECT_EQ(Read(kMngEepromControl), 0x001C0000u) << "port 2 at 3 ms";

    // Brings back the store's 0x105 as well as clearing port 2, whose 3000 us then run again from
    // here.
    Write(kCtrl, kCtrlReset);
    EXPECT_EQ(Read(kMngEepromControl), 0x000C0105u) << "the reset starts the cycle again";
    Wait(2999);
    EXPECT_EQ(Read(kMngEepromControl) & 0x00100000u, 0u);
    Wait(1);
    EXPECT_EQ(Read(kMngEepromControl), 0x001C0105u);
    Wait(10000000);
    EXPECT_EQ(Read(kMngEepromControl) & 0x00200000u, 0u) << "port 3 never";
}

// An empty object still adds the part. The four default delays of 0 give bits 18-21, which is
// 0x003C0000.
TEST_F(GbeSyncTest, WithoutItsKeysEveryPortIsDoneAndNoOneOwnsAnything) {
    Bind(R"({"sync": {}})");
    EXPECT_EQ(Read(kSwFwSync), 0u);
    EXPECT_EQ(Read(kMngEepromControl), 0x003C0000u);
}

// The values sit at the limits: 0x10000 is one above software's 16 bits, 0x8000 is just below
// firmware's half, port 4 is one past the last, and a span ending where it starts is refused.
TEST(GbeSyncDescription, RefusesMalformedParts) {
    const struct {
        const char* part;
        const char* message;
    } cases[] = {
        {R"({"bogus": 1})", "bogus"},
        {R"({"software": "0x10000"})", "at most"},
        {R"({"firmware": {}})", "expected an array"},
        {R"({"firmware": [{"forever": true}]})", "needs \"bits\""},
        {R"({"firmware": [{"bits": "0x8000", "forever": true}]})", "within 0xFFFF0000"},
        {R"({"firmware": [{"bits": 0, "forever": true}]})", "not 0"},
        {R"({"firmware": [{"bits": "0x10000"}]})", "one of \"until_us\" and \"forever\""},
        {R"({"firmware": [{"bits": "0x10000", "until_us": 5, "forever": true}]})", "one of"},
        {R"({"firmware": [{"bits": "0x10000", "from_us": 5, "until_us": 5}]})", "after \"from_us\""},
        {R"({"config_done": [{"after_us": 5}]})", "needs \"port\""},
        {R"({"config_done": [{"port": 4}]})", "at most 3"},
        {R"({"config_done": [{"port": 1}, {"port": 1, "never": true}]})", "named twice"},
        {R"({"config_done": [{"port": 1, "after_us": 5, "never": true}]})", "exclude each other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        // LoadSync takes its start time from the current machine's clock, so each case gets a
        // fresh machine before loading.
        sim::Reset();
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadSync, c.part, c.message);
    }
}

}  // namespace
