// The gigabit controller's "vth" part driven by hand: STATUS bits 9 and 10, the configuration words, the packet
// buffer allocation, FEXTNVM6 on the clock-request devices, the receive addresses with firmware's locks and the
// receive-address CRC registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;

constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kCtrlAlias = 0x0004;
constexpr uint64_t kStatus = 0x0008;
constexpr uint64_t kOffset0010 = 0x0010;
constexpr uint64_t kPba = 0x1000;
constexpr uint64_t kFwsm = 0x5B54;
constexpr uint32_t kLanInitDone = 1u << 9;
constexpr uint32_t kPhyResetAsserted = 1u << 10;
constexpr uint32_t kDeviceReset = 1u << 26;
constexpr uint32_t kPhyReset = 1u << 31;
constexpr uint16_t kClockRequestA = 0x7A64;
constexpr uint16_t kClockRequestB = 0x7A65;
constexpr uint16_t kVqt2 = 0x7A5F;

// Tests call Bind several times in one body and count on each call to start from the registers the
// options describe, so no case depends on what the one before it wrote.
class GbeVthTest : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" on 0000:03:00.0 of `device` whose "vth" option is `vth`, with the model options `more` beside it.
    Controller& Bind(const std::string& vth, uint16_t device = kVqt2, const std::string& more = "") {
        // Both arguments are spliced in as raw text. `vth` must be a whole JSON value, `more` one
        // or more complete members without outer braces: "{}" with "registers": {...} becomes
        // {"vth": {}, "registers": {...}}.
        const std::string options = R"({"vth": )" + vth + (more.empty() ? "" : ", " + more) + "}";
        return BindGbe(json::parse(options), device);
    }
    // Masks away the rest of STATUS, which the store answers with 0x00080000, so the tests can
    // compare the two timed bits with plain 0.
    uint32_t Status() { return Read32(kStatus) & (kLanInitDone | kPhyResetAsserted); }
};

// Round 0 measures the delay from the bind, round 1 from the device reset that ends round 0, so
// the same checks cover both starting points. Waits are in microseconds: the first two cases leave
// the delay to its default of 1 ms, hence 1000.
TEST_F(GbeVthTest, LanInitDoneSetsItsTimeAfterTheStartAndEachResetAndClearsWhenWrittenZero) {
    const struct {
        const char* vth;
        bool never;
        uint64_t doneUs;
    } cases[] = {
        {R"({})", false, 1000},
        {R"({"lan_init": {}})", false, 1000},
        {R"({"lan_init": {"after_us": 150}})", false, 150},
        {R"({"lan_init": {"after_us": 0}})", false, 0},
        {R"({"lan_init": {"never": true}})", true, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vth);
        Bind(each.vth);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            if (each.never) {
                // A full second, a thousand times the default delay, stands in for "never".
                Wait(1'000'000);
                Write32(kStatus, 0x00080000 | kLanInitDone);
                EXPECT_EQ(Status() & kLanInitDone, 0u) << "never, and a write of 1 does not set it";
                Write32(kCtrl, kDeviceReset);
                continue;
            }
            if (each.doneUs > 0) {
                // Stops one microsecond short of the due time, so together with the Wait(1) below
                // the bit is pinned to its exact microsecond. A delay of 0 skips this block, since
                // the bit must then read set with no wait at all.
                Wait(each.doneUs - 1);
                EXPECT_EQ(Status() & kLanInitDone, 0u);
                // Writes the bit as 0 while it is still pending. Only a bit that has already set
                // can be cleared, so this write must not cancel the one to come.
                Write32(kStatus, 0x00080000);
                Wait(1);
            }
            EXPECT_EQ(Status() & kLanInitDone, kLanInitDone) << "a write of 0 before it set does not stop it";
            // Writes STATUS back as a read-modify-write would: a 1 in the bit's place keeps it,
            // and only the 0 in the next write clears it.
            Write32(kStatus, Read32(kStatus));
            EXPECT_EQ(Status() & kLanInitDone, kLanInitDone) << "written back set: kept";
            Write32(kStatus, Read32(kStatus) & ~kLanInitDone);
            EXPECT_EQ(Status() & kLanInitDone, 0u) << "written back clear";
            Wait(10'000);
            EXPECT_EQ(Status() & kLanInitDone, 0u) << "stays clear until a reset";
            // Starts the count for round 1, where the bit has to come back although software
            // cleared it in round 0.
            Write32(kCtrl, kDeviceReset);
            // With a delay of 0 the bit is set again at once, so there is no clear moment to
            // observe.
            if (each.doneUs > 0) {
                EXPECT_EQ(Status(), 0u) << "a device reset restarts the count, no PHY reset";
            }
        }
    }
}

// Each case turns LAN init done off, so that Status() shows the PHY reset bit alone and can be
// compared whole.
TEST_F(GbeVthTest, PhyResetAssertedSetsItsTimeAfterCtrlBit31) {
    // The second case writes through the CTRL alias and sets bit 26 along with bit 31: the device
    // reset carried by the same write must not lose the PHY reset's count. The third adds an
    // unrelated low bit.
    const struct {
        const char* vth;
        uint64_t reg;
        uint32_t ctrl;
        uint64_t doneUs;  // 0: never
    } cases[] = {
        {R"({"lan_init": {"never": true}})", kCtrl, kPhyReset, 1000},
        {R"({"lan_init": {"never": true}})", kCtrlAlias, kPhyReset | kDeviceReset, 1000},
        {R"({"lan_init": {"never": true}, "phy_reset": {"after_us": 40}})", kCtrl, kPhyReset | 0x40, 40},
        {R"({"lan_init": {"never": true}, "phy_reset": {"never": true}})", kCtrl, kPhyReset, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.doneUs);
        Bind(each.vth);
        // Five times the default delay, enough for a count wrongly started by the bind to show.
        Wait(5000);
        EXPECT_EQ(Status(), 0u) << "not before a PHY reset";
        Write32(each.reg, each.ctrl);
        // Here 0 stands for never, unlike the LAN init cases, where it means at once.
        if (each.doneUs == 0) {
            Wait(1'000'000);
            EXPECT_EQ(Status(), 0u);
            continue;
        }
        Wait(each.doneUs - 1);
        EXPECT_EQ(Status(), 0u);
        Wait(1);
        EXPECT_EQ(Status(), kPhyResetAsserted);
        // Bit 26 without bit 31: a device reset on its own neither clears the bit nor starts a new
        // count.
        Write32(kCtrl, kDeviceReset);
        EXPECT_EQ(Status(), kPhyResetAsserted) << "a MAC reset leaves it";
        // Bit 10 is written 0 and so clears, while the 1 in bit 9 sets nothing, which is why both
        // read 0.
        Write32(kStatus, 0x00080000 | kLanInitDone);
        EXPECT_EQ(Status(), 0u) << "written clear";
        // The clear just made must hold only until the next PHY reset; if it outlived that, the
        // bit would never show again.
        Write32(kCtrl, kPhyReset);
        Wait(each.doneUs);
        EXPECT_EQ(Status(), kPhyResetAsserted) << "again after the next PHY reset";
    }
}

TEST_F(GbeVthTest, StatusBitsBesideTheTwoStayTheStoreAndCtrlReadsAsWritten) {
    Bind(R"({})");
    EXPECT_EQ(Read32(kStatus), 0x00080000u);
    Wait(1000);
    EXPECT_EQ(Read32(kStatus), 0x00080000u | kLanInitDone);
    // Sets bits 30, 24, 6 and 0. The part claims bit 24 and the store keeps the others, so the
    // value reads back whole only if the two answers are merged. Bits 26 and 31 stay clear to
    // avoid starting a reset.
    Write32(kCtrl, 0x41000041);
    EXPECT_EQ(Read32(kCtrl), 0x41000041u) << "bit 24 reads back as the store would keep it";
    // Reaches bits 24 to 31 only: bits 30 and 24 go to 0 while the low byte keeps its 0x41.
    controller_->Write(kCtrl + 3, 1, 0x00);
    EXPECT_EQ(Read32(kCtrl), 0x00000041u) << "a byte write of the top byte";
}

TEST_F(GbeVthTest, ConfigurationWordsAreTheFunctions) {
    Bind(R"({"config": {"revision": 3, "max_snoop_latency": "0x1001", "max_no_snoop_latency": "0x0C8D"}})");
    EXPECT_EQ(function_->Dword(0x08) & 0xFF, 0x03u);
    // One dword holds both latencies, the snoop word at 0xA8 in the low half and the no-snoop word
    // at 0xAA in the high half: 0x0C8D << 16 | 0x1001.
    EXPECT_EQ(function_->Dword(0xA8), 0x0C8D1001u);
    // Gives one word only; the revision and the snoop half must read 0, not the values of the bind
    // above.
    Bind(R"({"config": {"max_no_snoop_latency": "0x1003"}})");
    EXPECT_EQ(function_->Dword(0x08) & 0xFF, 0u);
    EXPECT_EQ(function_->Dword(0xA8), 0x10030000u);
}

TEST_F(GbeVthTest, PacketBufferAllocationReturnsToItsValueAtEachReset) {
    Bind(R"({"packet_buffer": {"receive_kib": 600, "transmit_kib": 20}})");
    // The receive size is in the low half and the transmit size in the high half: 600 is 0x258 and
    // 20 is 0x14.
    EXPECT_EQ(Read32(kPba), 0x00140258u);
    Write32(kPba, 8);
    EXPECT_EQ(Read32(kPba), 8u);
    // A two-byte write at offset 2 replaces the high half only, so the 8 written before survives
    // in the low half.
    controller_->Write(kPba + 2, 2, 0x0012);
    EXPECT_EQ(Read32(kPba), 0x00120008u);
    Write32(kCtrl, kDeviceReset);
    EXPECT_EQ(Read32(kPba), 0x00140258u);
}

TEST_F(GbeVthTest, Offset0010IsFextnvm6OnlyOnTheClockRequestDevices) {
    for (const uint16_t device : {kClockRequestA, kClockRequestB}) {
        SCOPED_TRACE(device);
        // The store and the part are given different values for the same offset, so the value read
        // tells which of them answered.
        Bind(R"({"fextnvm6": "0x00000200"})", device, R"("registers": {"0x0010": "0x00000100"})");
        EXPECT_EQ(Read32(kOffset0010), 0x00000200u) << "the part's register, not the store's";
        Write32(kOffset0010, 0x00000100);
        EXPECT_EQ(Read32(kOffset0010), 0x00000100u);
        Write32(kCtrl, kDeviceReset);
        EXPECT_EQ(Read32(kOffset0010), 0x00000200u);
        // Without the option the register starts at 0.
        Bind(R"({})", device);
        EXPECT_EQ(Read32(kOffset0010), 0u);
    }
    Bind(R"({})", kVqt2, R"("registers": {"0x0010": "0x00000100"})");
    EXPECT_EQ(Read32(kOffset0010), 0x00000100u) << "EECD stays the store's";
}

TEST_F(GbeVthTest, ReceiveAddressesKeepFirmwaresLockedEntries) {
    // Entry 7 sits at 0x5400 + 8 x 7 = 0x5438, its high register at 0x543C. Entry 0 is neither
    // described nor locked and serves as the writable contrast.
    Bind(R"({"receive_addresses": {"addresses": {"7": ["0x00000002", "0x80000100"]}, "locked": [7]}})");
    Write32(0x5400, 0x00000002);
    Write32(0x5404, 0x80000100);
    Write32(0x5478, 0x12345678);
    EXPECT_EQ(Read32(0x5400), 0x00000002u);
    EXPECT_EQ(Read32(0x5404), 0x80000100u);
    EXPECT_EQ(Read32(0x5478), 0x12345678u) << "entry 15 at 0x5400 + 8 x 15";
    Write32(0x5438, 0xAABBCCDD);
    Write32(0x543C, 0x8000EEFF);
    EXPECT_EQ(Read32(0x5438), 0x00000002u) << "locked entry 7 (the first SHRA of 0x5430 + 8n) keeps firmware's";
    EXPECT_EQ(Read32(0x543C), 0x80000100u);
    Write32(kCtrl, kDeviceReset);
    EXPECT_EQ(Read32(0x5400), 0u) << "a device reset restores the described entries";
    EXPECT_EQ(Read32(0x5438), 0x00000002u);

    // Entries from 16 on use the second base: entry 16 is at 0x54E0, not at 0x5480 where the first
    // formula would put it, and entry 17 has its low register at 0x54E8 and its high one at
    // 0x54EC.
    Bind(R"({"receive_addresses": {"entries": 18}})");
    Write32(0x54E0, 0x11111111);
    Write32(0x54EC, 0x80002222);
    EXPECT_EQ(Read32(0x54E0), 0x11111111u) << "entry 16 at 0x5460 + 8 x 16";
    EXPECT_EQ(Read32(0x54EC), 0x80002222u) << "entry 17's high register";
}

// A count of n >= 2 leaves entries up to n writable, so the first refused is n + 1: 4 for 3, 8 for
// 7. A count of 1 breaks that pattern and locks from entry 1 on, and 0 locks nothing.
TEST_F(GbeVthTest, LockCountInFwsmDecidesTheSharedEntriesWritten) {
    const struct {
        unsigned count;
        unsigned firstRefused;  // entries from here on ignore writes (12: none)
    } cases[] = {{0, 12}, {1, 1}, {3, 4}, {7, 8}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.count);
        Bind(R"({"receive_addresses": {"entries": 12, "lock_count": )" + std::to_string(each.count) + "}}",
             kClockRequestA, R"("registers": {"0x5B54": "0x00008000"})");
        // Bit 15 comes from the store and bits 7 to 9 from the part: a count of 3 reads
        // 0x00008180.
        EXPECT_EQ(Read32(kFwsm), 0x00008000u | each.count << 7);
        Write32(kFwsm, 0x00008000);
        EXPECT_EQ(Read32(kFwsm) & 0x380, each.count << 7) << "the count is the firmware's";
        for (unsigned entry = 0; entry < 12; ++entry) {
            SCOPED_TRACE(entry);
            // Every entry gets its own value, and low differs from high, so a write that lands in
            // the wrong register shows up.
            Write32(0x5400 + 8 * entry, 0x00000100 + entry);
            Write32(0x5404 + 8 * entry, 0x80000000 + entry);
            const bool written = entry == 0 || entry < each.firstRefused;
            EXPECT_EQ(Read32(0x5400 + 8 * entry), written ? 0x00000100 + entry : 0u);
            EXPECT_EQ(Read32(0x5404 + 8 * entry), written ? 0x80000000 + entry : 0u);
        }
    }
}

TEST_F(GbeVthTest, CrcRegistersHoldWhatSoftwareWroteUntilAReset) {
    // With no entry count given there are 16 entries, so index 15, at 0x5F50 + 60 = 0x5F8C, is the
    // last one's register. No receive address is written here: the registers simply hold what
    // software stores.
    Bind(R"({"receive_addresses": {}})");
    Write32(0x5F50, 0x65656565);
    Write32(0x5F50 + 4 * 15, 0x8B0D303E);
    EXPECT_EQ(Read32(0x5F50), 0x65656565u);
    EXPECT_EQ(Read32(0x5F8C), 0x8B0D303Eu);
    Write32(kCtrl, kDeviceReset);
    EXPECT_EQ(Read32(0x5F50), 0u);
    EXPECT_EQ(Read32(0x5F8C), 0u);
}

TEST(GbeVthDescription, LoadsThroughTheAdaptersSection) {
    sim::Machine& machine = sim::Reset();
    // Uses device 0x7a65 because "fextnvm6" is refused on devices other than the clock-request
    // pair.
    sim::LoadDescription(machine, sim_gbe_test::GbeDescription(
                                      R"({"vth": {"config": {"revision": 2, "max_snoop_latency": "0x0C8D"},
                                          "fextnvm6": "0x100"}})",
                                      "0x7a65"));
    const auto function = sim::FindPciFunction(machine, sim::PciAddress{.bus = 3});
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->Dword(0x08) & 0xFF, 2u);
    EXPECT_EQ(function->Dword(0xA8) & 0xFFFF, 0x0C8Du);
}

// Each row breaks one rule, often by the smallest step: 256 for an 8-bit revision, 65536 for a
// 16-bit size, 8 for the three-bit lock count, 33 for at most 32 entries. The huge after_us is
// 2^56 microseconds, which would overflow 64 bits once turned into nanoseconds.
TEST(GbeVthDescription, RefusesMalformedOptions) {
    const struct {
        const char* vth;
        const char* device;
        const char* message;
    } cases[] = {
        {R"({"fextnvm6": 0})", "0x7a66", "only on the clock-request devices"},
        {R"({"lan_init": {"after_us": 5, "never": true}})", "0x7a66", "exclude each other"},
        {R"({"phy_reset": {"after_us": "0x100000000000000"}})", "0x7a66", "after_us: at most"},
        {R"({"phy_reset": {"at_us": 5}})", "0x7a66", "at_us"},
        {R"({"config": {"revision": 256}})", "0x7a66", "revision"},
        {R"({"config": {"max_snoop_latency": "0x10000"}})", "0x7a66", "max_snoop_latency"},
        {R"({"packet_buffer": {"receive_kib": 65536}})", "0x7a66", "receive_kib"},
        {R"({"receive_addresses": {"entries": 0}})", "0x7a66", "at least 1"},
        {R"({"receive_addresses": {"entries": 33}})", "0x7a66", "entries"},
        {R"({"receive_addresses": {"locked": [0]}})", "0x7a66", "entry 0 is software's"},
        {R"({"receive_addresses": {"entries": 4, "locked": [4]}})", "0x7a66", "not an entry below"},
        {R"({"receive_addresses": {"addresses": {"2": ["0x1"]}}})", "0x7a66", "expected [low, high]"},
        {R"({"receive_addresses": {"lock_count": 8}})", "0x7a66", "lock_count"},
        {R"({"rar": {}})", "0x7a66", "rar"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vth);
        sim_adapters_test::ExpectRefused(
            sim_gbe_test::GbeDescription(R"({"vth": )" + std::string(each.vth) + "}", each.device), each.message);
    }
}

}  // namespace
