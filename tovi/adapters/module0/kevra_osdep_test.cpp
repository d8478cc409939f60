// The shared code's register glue: the oldest family's layout, register access through the core's MAC register
// slots, configuration words and the MWI switch, the I/O window and the software flag, over a simulated
// gigabit controller reached through the simulated driver.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/vz10x_i.h"

namespace {

using sim::description::json;
using tovi_api_test::Line;

// A literal of its own, so the expectations do not follow a change of the header's constant.
constexpr UINT32 kExtcnfCtrl = 0x0F00;
// The masks the log lines are expected to carry: kTrace for the routine entry lines, kError for
// the time-out messages.
constexpr UINT32 kTrace = 0x10000;
constexpr UINT32 kError = 0x40;

using kevra_test::Access;

// The shared fixture with a VZ102 record.
class KevraOsdepTest : public kevra_test::GbeAdapterTest {
protected:
    // With a VZ102 type the offsets are not translated, so the access lists below can be compared
    // with the offsets the tests pass in.
    KevraOsdepTest() {
        hw_.mac.type = kevra_VZ102;
        Bind("{}");
    }

    // Each configuration write: its byte offset and bytes.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> ConfigWrites() const {
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
        for (const auto& event : machine_.GetRecord().OfKind("pci_config_write")) {
            writes.emplace_back(event.value, event.data);
        }
        return writes;
    }

    // Keeps the lines that mention kevra, so output from other layers cannot upset the exact
    // comparisons of the log.
    std::vector<Line> KevraLines() {
        std::vector<Line> lines;
        for (Line& line : LogLines()) {
            if (line.second.find("kevra") != std::string::npos) lines.push_back(std::move(line));
        }
        return lines;
    }
};

using Bytes = std::vector<uint8_t>;

// ---- the oldest family's layout ------------------------------------------------------------------

TEST(KevraTranslate, TheOldestLayoutMapsItsRegistersAndArraysAndKeepsTheRest) {
    // The first 26 rows are the starts of the 26 table entries, so a lost or shifted entry fails
    // on its own row. The later rows check the distance inside the arrays and the edges just
    // outside them.
    const struct {
        UINT32 offset;
        UINT32 vz101;
    } cases[] = {
        {0x2160, 0x0168},
        {0x2168, 0x0160},
        {0x2410, 0x8000},
        {0x2418, 0x8008},
        {0x2800, 0x0110},
        {0x2804, 0x0114},
        {0x2808, 0x0118},
        {0x2810, 0x0120},
        {0x2818, 0x0128},
        {0x2820, 0x0108},
        {0x2900, 0x0138},
        {0x2904, 0x013C},
        {0x2908, 0x0140},
        {0x2910, 0x0148},
        {0x2918, 0x0150},
        {0x3410, 0x8010},
        {0x3418, 0x8018},
        {0x3800, 0x0420},
        {0x3804, 0x0424},
        {0x3808, 0x0428},
        {0x3810, 0x0430},
        {0x3818, 0x0438},
        {0x3820, 0x0440},
        {0x05200, 0x0200},
        {0x05400, 0x0040},
        {0x5600, 0x0600},
        // array elements: MTA[26], RAR[1] high, VFTA[5], the last MTA and VFTA entries, RAR[15] high
        {0x05200 + 4 * 26, 0x0268},
        {0x05400 + 8 * 1 + 4, 0x004C},
        {0x5600 + 4 * 5, 0x0614},
        {0x53FC, 0x03FC},
        {0x57FC, 0x07FC},
        {0x547C, 0x00BC},
        // unchanged: outside the table, next to its entries, past the arrays
        {0x0100, 0x0100},
        {0x0008, 0x0008},
        {0x2164, 0x2164},
        {0x2914, 0x2914},
        {0x5480, 0x5480},
        {0x5800, 0x5800},
    };
    // The offset is printed in hexadecimal to name the failing row.
    for (const auto& c : cases) EXPECT_EQ(kevra_translate_register_VZ101(c.offset), c.vz101) << std::hex << c.offset;
}

// ---- register access ------------------------------------------------------------------------------

TEST_F(KevraOsdepTest, RegistersAreTranslatedBelowVz102Only) {
    // kevra_undefined belongs with VZ101 because the choice is an ordering comparison. VZ102 is
    // the first type that keeps its offsets, and VZ103 shows that the types above it do so as
    // well.
    const struct {
        kevra_mac_type type;
        UINT32 reached;
    } cases[] = {{kevra_undefined, 0x0040}, {kevra_VZ101, 0x0040}, {kevra_VZ102, 0x05400}, {kevra_VZ103, 0x05400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Cleared in each round, so the comparison covers just the write, the read and the flush
        // of this type.
        accesses_.clear();
        hw_.mac.type = c.type;
        kevra_write_reg(&hw_, 0x05400, 0x11223344);
        EXPECT_EQ(kevra_read_reg(&hw_, 0x05400), 0x11223344u);
        kevra_write_flush(&hw_);
        // The flush shows up as a read of 0x0008 for every type, since that offset is not in the
        // translation table.
        EXPECT_EQ(accesses_,
                  (std::vector<Access>{
                      {'W', c.reached, 0x11223344}, {'R', c.reached, 0x11223344}, {'R', 0x0008, 0x00080000}}));
    }
}

TEST_F(KevraOsdepTest, AFailedRegisterReadGivesZero) {
    // The replaced read slot fills in a value and still reports a failure. The 0 expected below
    // therefore proves that the status is looked at and 0xDEADBEEF is not passed on.
    reads_.OnCall([](TOVI_ADAPTER_HANDLE, TOVI_REGISTER, UINT32* value) {
        *value = 0xDEADBEEF;
        return TOVI_STATUS{0xC86A2006};
    });
    EXPECT_EQ(kevra_read_reg(&hw_, 0x0100), 0u);
}

// ---- configuration --------------------------------------------------------------------------------

TEST_F(KevraOsdepTest, ConfigurationWordsByHalfOfTheirDword) {
    // The dword at 0x100 holds data, so a 0 read at offset 256 can only come from the refusal.
    function_->SetDword(0x08, 0x02000003);
    function_->SetDword(0x0C, 0x5A800010);  // header type 0x80 at 0x0E, 0x5A at 0x0F
    function_->SetDword(0x100, 0x12345678);
    const struct {
        UINT32 reg;
        UINT16 expected;
    } cases[] = {{0x0E, 0x5A80},  {0x08, 0x0003}, {0x0A, 0x0200},
                 {0x0C, 0x0010},  {256, 0x0000},  // dword 64 is refused: the word starts at 0
                 {0x102, 0xBEEF},                 // above 256: not read at all
                 {0x1000, 0xBEEF}};
    for (const auto& c : cases) {
        // Preset to a value none of the reads returns: 0xBEEF afterwards means *value was not
        // touched, 0 means the read was tried and failed.
        UINT16 value = 0xBEEF;
        kevra_read_pci_cfg(&hw_, c.reg, &value);
        EXPECT_EQ(value, c.expected) << std::hex << c.reg;
    }
    UINT16 out = 0;
    // The result is 1 and out keeps its starting value, because the routine reads nothing.
    EXPECT_EQ(kevra_read_pcie_cap_reg(&hw_, 0x12, &out), 1);
    EXPECT_EQ(out, 0u);
}

TEST_F(KevraOsdepTest, ConfigurationWriteLandsInItsHalfAndNothingAt256) {
    UINT16 value = 0xA55A;
    // Offset 0x4A is the upper half of the dword at 0x48. The record must show that offset and the
    // low byte first, 0x5A before 0xA5.
    kevra_write_pci_cfg(&hw_, 0x4A, &value);
    // This write must leave no event, so the list below holds one entry.
    kevra_write_pci_cfg(&hw_, 256, &value);
    EXPECT_EQ(ConfigWrites(), (std::vector<std::pair<int64_t, Bytes>>{{0x4A, {0x5A, 0xA5}}}));
}

TEST_F(KevraOsdepTest, MwiChangesOnlyBit4OfTheCommandWordAndOnlyWithTheFlag) {
    adapter_.InitFlags = TOVI_INIT_FLAG_COMMAND_REGISTER;
    kevra_pci_set_mwi(&hw_);
    // Bit 4 on top of 0x0007 gives 0x0017. The lower bits must stay set, as losing them would stop
    // the device's decoding.
    EXPECT_EQ(function_->Dword(0x04) & 0xFFFF, 0x0017u);
    kevra_pci_clear_mwi(&hw_);
    EXPECT_EQ(function_->Dword(0x04) & 0xFFFF, 0x0007u);
    EXPECT_EQ(ConfigWrites(), (std::vector<std::pair<int64_t, Bytes>>{{0x04, {0x17, 0x00}}, {0x04, {0x07, 0x00}}}));

    // Drops the two writes of the first half, so the empty list below speaks for the second half
    // alone.
    machine_.GetRecord().Clear();
    // Other init flags are set here but not the command register one, so both calls must leave the
    // device alone.
    adapter_.InitFlags = TOVI_INIT_FLAG_FULL | TOVI_INIT_FLAG_TAKE_FROM_DRIVER;
    // Even a saved command word in hw must not lead to a write.
    hw_.bus.pci_cmd_word = 0x0007;
    kevra_pci_set_mwi(&hw_);
    kevra_pci_clear_mwi(&hw_);
    EXPECT_TRUE(ConfigWrites().empty());
    EXPECT_EQ(function_->Dword(0x04) & 0xFFFF, 0x0007u);
}

// ---- ports and the I/O window ---------------------------------------------------------------------

TEST_F(KevraOsdepTest, TheIoWindowTakesTheOffsetThenTheValue) {
    // 0x05400 is an offset the old layout would move; the I/O window must pass it on unchanged.
    _ToviKEVRAWriteMacRegPortIo(h_, 0x05400, 0x12345678);
    EXPECT_EQ(gbe_->Registers().Peek(0x05400), 0x12345678u);
    EXPECT_EQ(kevra_io_read(&hw_, kIoBase), 0x5400u) << "the address port holds the untranslated offset";
    ASSERT_FALSE(gbe_->Log().empty());
    EXPECT_EQ(gbe_->Log().back().path, sim::gbe::Path::kIo);

    gbe_->Registers().Poke(0x0100, 0xCAFEF00D);
    EXPECT_EQ(_ToviKEVRAReadMacRegPortIo(h_, 0x0100), 0xCAFEF00Du);
    // The same read done by hand: the offset goes to the address port, and the value comes from
    // the data port four bytes above it.
    kevra_io_write(&hw_, kIoBase, 0x0100);
    EXPECT_EQ(kevra_io_read(&hw_, kIoBase + 4), 0xCAFEF00Du);
    EXPECT_TRUE(accesses_.empty()) << "the memory slots are not used";
}

TEST_F(KevraOsdepTest, TheIoWindowRefusesBeforeTouchingAPort) {
    UINT32 value = 7;
    // Each refused row breaks one condition: the handle, the output pointer, the I/O address or
    // the offset range. 0x20000 is refused, while 0x1FFFC, the last dword below it, is accepted.
    const struct {
        TOVI_ADAPTER_HANDLE handle;
        UINT16 io;
        UINT32 offset;
        UINT32* out;
        TOVI_STATUS status;
    } cases[] = {{bad_, kIoBase, 0x0100, &value, 0xC86A2001},
                 {h_, kIoBase, 0x0100, nullptr, 1},
                 {h_, 0, 0x0100, &value, 0xC86A8002},
                 {h_, kIoBase, 0x20000, &value, 0xC86A2006},
                 {h_, kIoBase, 0x1FFFC, &value, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        adapter_.HardwareIoAddress = c.io;
        gbe_->ClearLog();
        EXPECT_EQ(ToviVz10xReadMacRegisterIo32(c.handle, c.offset, c.out), c.status);
        // A write has no output pointer, so the row with the null pointer applies to the read
        // only.
        if (c.out != nullptr) {
            EXPECT_EQ(ToviVz10xWriteMacRegisterIo32(c.handle, c.offset, 0x55), c.status);
        }
        // A refused call must not appear in the controller's log, and an accepted one must.
        EXPECT_EQ(gbe_->Log().empty(), c.status != 0);
    }
    // Shows that the write of the last row reached its register.
    EXPECT_EQ(gbe_->Registers().Peek(0x1FFFC), 0x55u);
    EXPECT_EQ(_ToviKEVRAReadMacRegPortIo(bad_, 0x0100), 0u);
}

// ---- the software flag ------------------------------------------------------------------------------

TEST_F(KevraOsdepTest, SoftwareFlagAcquireWaitsForFirmwareThenSetsTheFlag) {
    const char* const held =
        "kevra_acquire_swflag_vth8lan_zj: SW/FW/HW has locked the resource for too long, ignoring. Flag is set, "
        "leaving it set.\n";
    const char* const unstuck = "kevra_acquire_swflag_vth8lan_zj: Failed to acquire the semaphore. Ignoring anyway\n";
    // With the flag held for 50 ms and one poll per millisecond, the reads fall at 0, 1, ... 50
    // ms, so the 51st finds it clear. A hold of 150 ms outlasts the 100 polls, and a flag that
    // never sticks uses up all 200 polls after the write.
    const struct {
        const char* options;
        size_t freePolls;  // reads after the first one until the flag is seen clear (0: never)
        size_t setPolls;   // reads after the write until the flag is seen set (0: not written)
        const char* message;
    } cases[] = {
        {R"({"semaphores": {"swflag": {"held_us": 150000}}})", 0, 0, held},
        {R"({"semaphores": {"swflag": {"held_us": 50000}}})", 51, 1, nullptr},
        {R"({"semaphores": {"swflag": {"never_sticks": true}}})", 1, 200, unstuck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Bind(c.options);
        const uint64_t start = NowUs();
        accesses_.clear();
        SystemLog().clear();
        EXPECT_EQ(kevra_acquire_swflag_vth8lan_zj(&hw_), 0);

        size_t reads = 0;
        size_t writes = 0;
        for (const Access& a : accesses_) {
            EXPECT_EQ(a.offset, kExtcnfCtrl);
            (a.kind == 'R' ? reads : writes) += 1;
        }
        if (c.freePolls == 0) {
            // One read comes before the trace line and 100 come from the polls. Each poll is
            // followed by 1 ms, hence at least 100000 microseconds.
            EXPECT_EQ(reads, 1u + 100u);
            EXPECT_EQ(writes, 0u);
            EXPECT_GE(NowUs() - start, 100000u);
        } else {
            EXPECT_EQ(reads, 1u + c.freePolls + c.setPolls);
            ASSERT_EQ(writes, 1u);
            // The access right after the free polls has to be the write, which places it between
            // the two loops. Its value is bit 5 alone because no other bit of the register was
            // set.
            EXPECT_EQ(accesses_[1 + c.freePolls], (Access{'W', kExtcnfCtrl, 0x20}));
        }
        std::vector<Line> expected = {{kTrace, "Entering kevra_acquire_swflag_vth8lan_zj\n"}};
        if (c.message != nullptr) expected.push_back({kError, c.message});
        EXPECT_EQ(KevraLines(), expected);
    }
    EXPECT_EQ(accesses_.front().kind, 'R') << "the first read comes before the trace line";
}

TEST_F(KevraOsdepTest, SoftwareFlagReleaseClearsBit5Only) {
    // The neighbouring bits 6 and 7 and the top bit are set as well, so clearing too much would
    // show.
    gbe_->Registers().Poke(kExtcnfCtrl, 0x800000E5);
    kevra_release_swflag_vth8lan_zj(&hw_);
    EXPECT_EQ(accesses_, (std::vector<Access>{{'R', kExtcnfCtrl, 0x800000E5}, {'W', kExtcnfCtrl, 0x800000C5}}));
    EXPECT_EQ(KevraLines(), (std::vector<Line>{{kTrace, "Entering kevra_release_swflag_vth8lan_zj\n"}}));
}

// ---- the flash controller's window ---------------------------------------------------------------

using KevraFlashWindowTest = tovi_api_test::LiveAdapterTest;

TEST_F(KevraFlashWindowTest, EachWidthReachesTheWindowAtBasePlusOffset) {
    tovi_test::EnterMappingMode(machine_);
    // A local array takes the place of the mapped window, so the bytes can be compared directly.
    std::array<UINT8, 16> window{};
    UINT8* base = window.data();
    _ToviKEVRAWriteVth8Reg8(h_, base, 1, 0xA5);
    _ToviKEVRAWriteVth8Reg16(h_, base, 2, 0x1234);
    _ToviKEVRAWriteVth8Reg(h_, base, 4, 0x89ABCDEF);
    // Values are stored low byte first: 0x1234 at offset 2 becomes 0x34, 0x12. Byte 0 and the
    // upper half of the array stay 0, so no write was wider than its name says.
    EXPECT_EQ(window, (std::array<UINT8, 16>{0x00, 0xA5, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}));
    EXPECT_EQ(_ToviKEVRAReadVth8Reg8(h_, base, 1), 0xA5);
    EXPECT_EQ(_ToviKEVRAReadVth8Reg16(h_, base, 2), 0x1234);
    EXPECT_EQ(_ToviKEVRAReadVth8Reg(h_, base, 4), 0x89ABCDEFu);
    // The handle is not used.
    EXPECT_EQ(_ToviKEVRAReadVth8Reg(nullptr, base, 0), 0x1234A500u);
}

}  // namespace
