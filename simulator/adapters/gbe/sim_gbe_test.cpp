// The gigabit controller model: its store, windows, reset, log and parts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_semaphores.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;
using sim::gbe::Path;

// Where BAR 2 places the I/O window: the address port is at + 0 and the data port at + 4.
constexpr uint16_t kIoBase = 0xE000;

// Binds a "gbe" to a hand-made PCI function and keeps the machine, the function and the
// controller, so a test can reach the model through its own methods, through ports or through
// configuration space.
class GbeTest : public ::testing::Test {
protected:
    // 0000:03:00.0 with memory BARs 0 and 1, I/O BAR 2, decoding both, and a "gbe" of `options` on BAR 0.
    Controller& Bind(const std::string& options = "{}") {
        // Each Bind starts from a reset machine, so tests that bind in a loop carry no register
        // values, log entries or time from one case to the next.
        machine_ = &sim::Reset();
        function_ = sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 3}, 0x1E7C, 0x7A66);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7C00000, .size = 0x20000});
        function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7E00000, .size = 0x1000});
        function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
        // Both decode bits are set here; without them the I/O ports and the memory BARs would not
        // answer.
        function_->SetWord(sim::kPciCommandOffset, sim::kPciCommandIoSpace | sim::kPciCommandMemorySpace);
        // BindAdapter returns the general adapter type, so the cast is what gives access to the
        // controller's own methods.
        controller_ =
            std::dynamic_pointer_cast<Controller>(sim::BindAdapter(*function_, 0, "gbe", json::parse(options)));
        return *controller_;
    }
    // The clock counts in nanoseconds, hence the factor of 1000.
    void Wait(uint64_t us) { machine_->Clock().Advance(us * 1000); }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<sim::PciFunction> function_;
    std::shared_ptr<Controller> controller_;
};

TEST_F(GbeTest, MasksAndByteLanes) {
    Controller& gbe = Bind(R"({"registers": {
        "0x0100": {"value": "0x12345678", "read_only": "0xFF000000", "write_1_to_clear": "0x000000F0"},
        "0x0104": {"value": "0xAABBCCDD", "read_to_clear": "0x0000FFFF"}}})");
    // From 0x12345678 the read-only byte stays 0x12 and the middle bytes become 0xFFFF. In bits
    // 4-7 the 7 loses the bits written as 1, so 0111 with 0011 leaves 0100. The plain low digit
    // becomes 0, giving 0x12FFFF40.
    gbe.Write(0x0100, 4, 0x00FFFF30);  // the top byte read-only; bits 4-5 cleared, 6-7 kept
    EXPECT_EQ(gbe.Read(0x0100, 4), 0x12FFFF40u);
    gbe.Write(0x0101, 1, 0x00);
    EXPECT_EQ(gbe.Read(0x0100, 2), 0x0040u) << "a byte write changes its lane only";
    // The byte 0xCC lies in the read-to-clear half, so it goes; 0xDD was not read and stays until
    // the four-byte read, which answers it and clears it in turn.
    EXPECT_EQ(gbe.Read(0x0105, 1), 0xCCu);
    EXPECT_EQ(gbe.Read(0x0104, 4), 0xAABB00DDu) << "a narrow read clears only its lane";
    EXPECT_EQ(gbe.Read(0x0104, 4), 0xAABB0000u);
    // The lower offset fills the low half: 0x12FF0040 from 0x0100 and 0xAABB0000 from 0x0104.
    EXPECT_EQ(gbe.Read(0x0100, 8), 0xAABB000012FF0040u) << "an 8-byte read spans two registers";
    // With a width of 2, the upper 0xFFFF of the value lies outside the access and is not stored.
    gbe.Write(0x0200, 2, 0xFFFF1234);
    EXPECT_EQ(gbe.Read(0x0200, 4), 0x1234u) << "an unnamed register is plain storage";
}

// Covers registers whose answer changes by itself: a list of values, a change after a number of
// reads, one after a time, one that never comes, and one that waits for a write to another
// register.
TEST_F(GbeTest, ScriptsAndChangesAfterReadsTimeOrATrigger) {
    Controller& gbe = Bind(R"({"registers": {
        "0x0010": [1, 2, 3],
        "0x0014": {"value": "0x0F", "change": {"bits": "0x03", "to": "0x01", "reads_before": 2}},
        "0x0018": {"change": {"bits": "0x200", "to": "0x200", "after_us": 1000}},
        "0x001C": {"value": 1, "change": {"bits": 1, "never": true}},
        "0x0020": {"value": "0x80", "change": {"bits": "0x80", "reads_before": 1,
                                               "on_write": {"register": "0x0024", "bits": "0x10"}}}}})");
    EXPECT_EQ(gbe.Read(0x0010, 1), 1u) << "a byte read short of the last byte does not move on";
    // The byte read before did not use up the 1, so it is answered again; once the list ends, its
    // last value 3 repeats.
    for (const uint32_t expected : {1u, 2u, 3u, 3u}) EXPECT_EQ(gbe.Read(0x0010, 4), expected);

    // Two reads still see 0x0F, then the bits in 0x03 become 0x01 and the others stay: 0x0C + 0x01
    // = 0x0D.
    for (const uint32_t expected : {0x0Fu, 0x0Fu, 0x0Du, 0x0Du}) EXPECT_EQ(gbe.Read(0x0014, 4), expected);

    EXPECT_EQ(gbe.Read(0x0018, 4), 0u);
    Wait(999);
    EXPECT_EQ(gbe.Read(0x0018, 4), 0u);
    Wait(1);
    EXPECT_EQ(gbe.Read(0x0018, 4), 0x200u);

    Wait(100000);
    EXPECT_EQ(gbe.Read(0x001C, 4), 1u);

    // Reads before the trigger do not count towards reads_before. If they did, the single read
    // allowed after the trigger would already be spent.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gbe.Read(0x0020, 4), 0x80u) << "not before the trigger";
    gbe.Write(0x0024, 4, 0x20);
    EXPECT_EQ(gbe.Read(0x0020, 4), 0x80u) << "other bits do not trigger";
    // Bit 0x10 is the one named in "on_write", so the count starts here: one more read sees 0x80
    // and the next sees 0.
    gbe.Write(0x0024, 4, 0x10);
    EXPECT_EQ(gbe.Read(0x0020, 4), 0x80u);
    EXPECT_EQ(gbe.Read(0x0020, 4), 0u);
}

// Polls the status register after a master disable and counts how often bit 19 is still set, for a
// change that comes at once, after reads, after a time or never.
TEST_F(GbeTest, StatusBit19ClearsAfterTheMasterDisable) {
    const struct {
        const char* options;
        unsigned setReads;  // reads after the disable still seeing bit 19
    } cases[] = {
        {"{}", 0},
        {R"({"gio_master_disable": {"reads_before": 2}})", 2},
        {R"({"gio_master_disable": {"after_us": 250}})", 3},  // 100 us between polls
        {R"({"gio_master_disable": {"never": true}})", 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Controller& gbe = Bind(c.options);
        EXPECT_EQ(gbe.Read(sim::gbe::kStatus, 4), 0x80000u);
        Wait(1000);
        EXPECT_EQ(gbe.Read(sim::gbe::kStatus, 4), 0x80000u) << "set until the disable";
        gbe.Write(sim::gbe::kCtrl, 4, sim::gbe::kCtrlMasterDisable);
        unsigned seen = 0;
        // The limit of 800 polls ends the loop in the "never" case, whose expected count is that
        // same 800.
        while (seen < 800 && (gbe.Read(sim::gbe::kStatus, 4) & sim::gbe::kStatusMasterEnable) != 0) {
            ++seen;
            Wait(100);
        }
        EXPECT_EQ(seen, c.setReads);
    }
}

// Without a "stats" part the store itself clears the counters on reading. The test takes the first
// and last counters and 0x4144, the first register past them, which keeps its value.
TEST_F(GbeTest, CountersClearWhenRead) {
    Controller& gbe = Bind(R"({"registers": {"0x4000": 5, "0x4140": {"value": 7}, "0x4144": 9}})");
    EXPECT_EQ(gbe.Read(0x4000, 4), 5u);
    EXPECT_EQ(gbe.Read(0x4000, 4), 0u);
    EXPECT_EQ(gbe.Read(0x4140, 4), 7u);
    EXPECT_EQ(gbe.Read(0x4140, 4), 0u) << "the last counter";
    EXPECT_EQ(gbe.Read(0x4144, 4), 9u);
    EXPECT_EQ(gbe.Read(0x4144, 4), 9u) << "past the counters";
}

// The value 0x0185 spans two bytes: a one-byte read takes 0x85 and clears it, leaving 0x0100 for
// the next full read.
TEST_F(GbeTest, InterruptCausesClearWhenReadInTheBytesRead) {
    Controller& gbe = Bind(R"({"registers": {"0x00C0": "0x0185"}})");
    EXPECT_EQ(gbe.Read(0x00C0, 1), 0x85u);
    EXPECT_EQ(gbe.Read(0x00C0, 4), 0x0100u) << "byte 1 was not read";
    EXPECT_EQ(gbe.Read(0x00C0, 4), 0u);
    // A written cause is stored like any value and then cleared by the next read, which lets a
    // test raise one by hand.
    gbe.Write(0x00C0, 4, 0x4);
    EXPECT_EQ(gbe.Read(0x00C0, 4), 0x4u) << "a write is stored";
    EXPECT_EQ(gbe.Read(0x00C0, 4), 0u);
}

// The link-mode, connection-switch, PCS and pause-time registers the driver writes stay plain beside the parts.
TEST_F(GbeTest, LinkModeRegistersArePlainBesideTheParts) {
    // Binds several parts at once, so a part that claimed one of the registers below would show as
    // a value that does not read back.
    Controller& gbe = Bind(R"({"link": {"speed": 1000}, "phy": {"jaltor": false}, "sfp": {}, "vz121": {},
        "eeprom": {"protocol": "spi", "address_bits": 16, "word_count": 64}})");
    const struct {
        uint64_t reg;
        uint32_t value;
    } cases[] = {
        {0x0018, 0x10C00440},  // CTRL_EXT: driver loaded, link mode, bits 10 and 6
        {0x0034, 0x00000004},  // CONNSW
        {0x4208, 0x00050000},  // PCS_LCTL
        {0x0170, 0x0000FFFF},  // the pause time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        gbe.Write(c.reg, 4, c.value);
        EXPECT_EQ(gbe.Read(c.reg, 4), c.value);
    }
    // Bit 26 of CTRL resets the device. The registers below have no described value, so they
    // return to 0.
    gbe.Write(0x0000, 4, 1u << 26);
    for (const auto& c : cases) EXPECT_EQ(gbe.Read(c.reg, 4), 0u) << c.reg;
}

TEST_F(GbeTest, TheIoWindowReachesTheSameRegisters) {
    Controller& gbe = Bind();
    // The address port selects the register offset, and the data port then reads or writes that
    // register.
    machine::PortOut32(kIoBase, 0x05400);
    machine::PortOut32(kIoBase + 4, 0x12345678);
    EXPECT_EQ(gbe.Read(0x05400, 4), 0x12345678u);
    EXPECT_EQ(machine::PortIn32(kIoBase), 0x05400u) << "the address port reads back";
    // Port + 5 is byte 1 of the data port, which for 0x12345678 is 0x56.
    EXPECT_EQ(machine::PortIn8(kIoBase + 5), 0x56u) << "a data port byte is the register's byte";
    EXPECT_EQ(machine::PortIn8(kIoBase + 8), 0xFFu) << "beyond the two ports";
    EXPECT_EQ(machine::PortIn32(0xD000), 0xFFFFFFFFu) << "no window there";
    // Only the data port write counts as a register write; choosing an address leaves no record.
    // The recorded value is the register offset, and the data bytes are in little-endian order.
    const auto writes = machine_->GetRecord().OfKind("adapter_register_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 0x05400);
    EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"io"});
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));

    // Leaves memory decoding on and turns I/O decoding off, so the port read finds nobody to
    // answer and gives all ones.
    function_->SetWord(sim::kPciCommandOffset, sim::kPciCommandMemorySpace);
    EXPECT_EQ(machine::PortIn32(kIoBase + 4), 0xFFFFFFFFu) << "I/O decoding off";
}

// The second function has its own I/O window at 0xD000. A write through it must land in the second
// controller's store and leave the first one's register at the same offset alone.
TEST_F(GbeTest, TwoControllersShareTheMachinesPorts) {
    Controller& first = Bind();
    auto second = sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 4}, 0x1E7C, 0x7A66);
    second->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF8000000, .size = 0x20000});
    second->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = 0xD000, .size = 0x20});
    second->SetWord(sim::kPciCommandOffset, sim::kPciCommandIoSpace | sim::kPciCommandMemorySpace);
    auto other = std::dynamic_pointer_cast<Controller>(sim::BindAdapter(*second, 0, "gbe"));
    machine::PortOut32(0xD000, 0x0100);
    machine::PortOut32(0xD004, 0xAB);
    EXPECT_EQ(other->Read(0x0100, 4), 0xABu);
    EXPECT_EQ(first.Read(0x0100, 4), 0u);
}

// Tries a reset through memory, through I/O, through the alias at 0x0004 and by a single byte, and
// two writes that must not reset. Register 0x0100 tells them apart: a reset brings back its
// described 7, otherwise the written 0x55 stays.
TEST_F(GbeTest, DeviceResetByEveryPath) {
    const struct {
        const char* name;
        const char* options;
        Path path;
        uint64_t offset;
        uint32_t value;
        bool resets;
    } cases[] = {
        {"memory bit 26", "", Path::kMemory, 0x0000, 1u << 26, true},
        {"io bit 26", "", Path::kIo, 0x0000, 1u << 26, true},
        {"alias bit 26", "", Path::kMemory, 0x0004, 1u << 26, true},
        {"byte 3 of CTRL", "", Path::kMemory, 0x0003, 1u << 2, true},
        {"bit 29 plain", "", Path::kMemory, 0x0000, 1u << 29, false},
        {"bit 29 later types", R"("reset_bit_29": true)", Path::kMemory, 0x0000, 1u << 29, true},
        {"another register", "", Path::kMemory, 0x0008, 1u << 26, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comma goes in only when the case has options, as an empty case would otherwise leave
        // a trailing comma in the JSON.
        Controller& gbe =
            Bind(std::string(R"({"registers": {"0x0100": 7})") + (*c.options != 0 ? ", " : "") + c.options + "}");
        unsigned heard = 0;
        gbe.OnDeviceReset([&heard] { ++heard; });
        gbe.Write(0x0100, 4, 0x55);
        // Only the offset 0x0003 is not a multiple of 4, so that case writes one byte and the
        // others write four.
        const unsigned width = c.offset % 4 == 0 ? 4 : 1;
        gbe.WriteThrough(c.path, c.offset, width, c.value);
        EXPECT_EQ(gbe.DeviceResets(), c.resets ? 1u : 0u);
        // The callback must run once for each reset and not at all for the plain writes.
        EXPECT_EQ(heard, gbe.DeviceResets());
        EXPECT_EQ(gbe.Read(0x0100, 4), c.resets ? 7u : 0x55u);
    }
}

// A hook runs after the parts have taken the write, so reading the register inside it shows the
// result and not the old state.
TEST_F(GbeTest, WriteHooksHearTheirRegisterAfterTheParts) {
    Controller& gbe = Bind(R"({"vz121": {"status": {"reset_done": true}}})");
    constexpr uint32_t kResetDone = 1u << 20;
    std::vector<std::vector<uint64_t>> heard;  // register, value, lanes, bit 20 as the hook reads it
    // Registered at byte 2 of STATUS, yet it hears the whole register: the calls report offset
    // 0x0008 for the four-byte write too.
    gbe.OnWrite(sim::gbe::kStatus + 2, [&](uint64_t reg, uint32_t value, uint32_t lanes) {
        heard.push_back({reg, value, lanes, gbe.Read(reg, 4) & kResetDone});
    });
    EXPECT_EQ(gbe.Read(sim::gbe::kStatus, 4) & kResetDone, kResetDone);
    gbe.Write(sim::gbe::kStatus, 4, kResetDone);
    // One byte at + 2 arrives shifted into its place: 0x10 becomes 0x00100000, which is bit 20,
    // with lanes 0x00FF0000.
    gbe.Write(sim::gbe::kStatus + 2, 1, 0x10);
    // A write to the next register, which the hook must not hear; `wanted` therefore has two
    // entries and not three.
    gbe.Write(sim::gbe::kStatus + 4, 4, kResetDone);
    const std::vector<std::vector<uint64_t>> wanted = {{0x0008, kResetDone, 0xFFFFFFFF, 0},
                                                       {0x0008, kResetDone, 0x00FF0000, 0}};
    EXPECT_EQ(heard, wanted) << "the part has cleared bit 20 before the hook";
}

// Like accesses in a row share one log entry with a count and a first and last time. A different
// value, width, path or direction starts a new entry.
TEST_F(GbeTest, TheLogFoldsRunsOfLikeAccesses) {
    Controller& gbe = Bind(R"({"registers": {"0x0010": [0, 0, 0, 1]}})");
    for (int i = 0; i < 3; ++i) {
        gbe.Read(0x0010, 4);
        Wait(5);
    }
    // The fourth read answers 1 where the others answered 0, so it does not join their entry.
    gbe.Read(0x0010, 4);
    gbe.Write(0x0020, 4, 1);
    gbe.Write(0x0020, 4, 1);
    gbe.Write(0x0020, 2, 1);
    // Selecting the address adds no entry of its own; the data write that follows is logged with
    // the register offset 0x0020.
    machine::PortOut32(kIoBase, 0x0020);
    machine::PortOut32(kIoBase + 4, 1);
    const auto& log = gbe.Log();
    ASSERT_EQ(log.size(), 5u);
    const uint64_t start = log[0].firstUs;
    EXPECT_FALSE(log[0].write);
    EXPECT_EQ(log[0].count, 3u);
    // The three reads happen at 0, 5 and 10 us. The wait after the third does not move the last
    // time.
    EXPECT_EQ(log[0].lastUs, start + 10);
    EXPECT_EQ(log[1].value, 1u);
    EXPECT_EQ(log[1].count, 1u);
    EXPECT_TRUE(log[2].write);
    EXPECT_EQ(log[2].count, 2u);
    EXPECT_EQ(log[3].width, 2u) << "another width is another entry";
    EXPECT_EQ(log[4].path, Path::kIo);
    EXPECT_EQ(log[4].offset, 0x0020u);
    // Two folded writes, one two-byte write and one through I/O make 4, so the machine's record
    // keeps writes apart that the log folds.
    EXPECT_EQ(machine_->GetRecord().Count("adapter_register_write"), 4u) << "every write, folded or not";
}

// Sets up three bits that misbehave in different ways: bit 0 of SWSM held by firmware for a time,
// bit 1 of SWSM that does not take a write, and bit 5 of EXTCNF_CTRL held for ever.
TEST_F(GbeTest, SemaphoreBitsHeldOrNeverSticking) {
    Controller& gbe = Bind(R"({"semaphores": {"smbi": {"held_us": 150000}, "swesmbi": {"never_sticks": true},
                                              "swflag": {"held_forever": true}}})");
    gbe.Write(sim::gbe::kSwsm, 4, 0x100);
    EXPECT_EQ(gbe.Read(sim::gbe::kSwsm, 4), 0x101u) << "held SMBI with the store's other bits";
    // Writes 1 to bit 1 and 0 to bit 0. Neither has an effect while firmware holds bit 0, so the
    // register still reads 0x101.
    gbe.Write(sim::gbe::kSwsm, 4, 0x102);
    EXPECT_EQ(gbe.Read(sim::gbe::kSwsm, 4), 0x101u) << "SWESMBI does not stick; a write cannot free SMBI";
    Wait(150000);
    EXPECT_EQ(gbe.Read(sim::gbe::kSwsm, 4), 0x100u) << "firmware let SMBI go";
    // With firmware's hold over, bit 0 now keeps the driver's 1, while bit 1 still refuses it,
    // giving 0x1.
    gbe.Write(sim::gbe::kSwsm, 4, 0x3);
    EXPECT_EQ(gbe.Read(sim::gbe::kSwsm, 4), 0x1u);
    gbe.Write(sim::gbe::kCtrl, 4, sim::gbe::kCtrlReset);
    EXPECT_EQ(gbe.Read(sim::gbe::kSwsm, 4), 0u) << "a reset drops the driver's bit";

    gbe.Write(sim::gbe::kExtcnfCtrl, 4, 0x0);
    Wait(10000000);
    EXPECT_EQ(gbe.Read(sim::gbe::kExtcnfCtrl, 4), 0x20u) << "held for ever";
}

// An empty semaphore object adds no hold, so bit 5 behaves as storage. The one-byte write replaces
// 0x21 with 0x01 and so releases the bit.
TEST_F(GbeTest, UnheldSemaphoreBitsKeepWhatIsWritten) {
    Controller& gbe = Bind(R"({"semaphores": {"swflag": {}}})");
    gbe.Write(sim::gbe::kExtcnfCtrl, 4, 0x21);
    EXPECT_EQ(gbe.Read(sim::gbe::kExtcnfCtrl, 4), 0x21u);
    gbe.Write(sim::gbe::kExtcnfCtrl, 1, 0x01);
    EXPECT_EQ(gbe.Read(sim::gbe::kExtcnfCtrl, 4), 0x01u) << "release clears bit 5 only";
}

TEST_F(GbeTest, ConfigurationWordsAndTheFlashWindow) {
    Controller& gbe = Bind(R"({"config": {"header_type": "0x80", "command": "0x0017", "pcix_command": "0x000C",
                                          "pcix_status": "0x00200000"}, "flash_bar": 1})");
    EXPECT_EQ(function_->ReadByte(0x0E), 0x80u);
    // The mask removes the status word, which shares this dword with the command word.
    EXPECT_EQ(function_->ReadDword(0x04) & 0xFFFF, 0x0017u);
    // The PCI-X capability has its ID, 7, in the lowest byte and its command word in the upper
    // half, so 0x000C shows as 0x000C0000.
    EXPECT_EQ(function_->ReadDword(0xE4), 0x000C0007u);
    EXPECT_EQ(function_->ReadDword(0xE8), 0x00200000u);

    // Offset 0x10 exists in the flash window and in the register file; the write must reach the
    // first and leave the second at 0.
    gbe.WriteThrough(Path::kFlashWindow, 0x10, 4, 0xCAFE);
    EXPECT_EQ(gbe.FlashWindow().Peek(0x10), 0xCAFEu);
    EXPECT_EQ(gbe.Registers().Peek(0x10), 0u) << "a store of its own";
    EXPECT_EQ(gbe.Log().back().path, Path::kFlashWindow);
}

// The MSI-X BAR has a store and a log path of its own. The test uses offset 0x10 in both BARs and
// resets the device, to show that neither the writes nor the reset cross over.
TEST_F(GbeTest, TheMsixBarLogsOnAPathOfItsOwn) {
    Controller& gbe = Bind(R"({"msix_bar": 1})");
    auto* msix = static_cast<uint8_t*>(machine::MapPhysical(0xF7E00000, 0x1000, true));
    ASSERT_NE(msix, nullptr);
    machine::Store32(msix + 0x10, 0xFEE00000);
    // Offset 0x1E is the upper half of the dword at 0x1C, so the 1 reads back there as 0x00010000.
    machine::Store16(msix + 0x1E, 0x0001);
    EXPECT_EQ(machine::Load32(msix + 0x1C), 0x00010000u) << "byte lanes";
    gbe.Write(0x0010, 4, 7);
    gbe.Write(sim::gbe::kCtrl, 4, sim::gbe::kCtrlReset);
    // The reset returns the plain register at 0x10 from 7 to 0 but does not touch the MSI-X store.
    EXPECT_EQ(gbe.MsixStore().Peek(0x10), 0xFEE00000u) << "a device reset leaves the table";
    EXPECT_EQ(gbe.Registers().Peek(0x10), 0u);
    machine::UnmapPhysical(msix, 0x1000);

    // Reduced to four fields, so the comparison does not depend on times, counts or values.
    std::vector<std::tuple<bool, Path, unsigned, uint64_t>> log;
    for (const sim::gbe::Access& access : gbe.Log()) {
        log.emplace_back(access.write, access.path, access.width, access.offset);
    }
    EXPECT_EQ(log, (std::vector<std::tuple<bool, Path, unsigned, uint64_t>>{{true, Path::kMsix, 4, 0x10},
                                                                            {true, Path::kMsix, 2, 0x1E},
                                                                            {false, Path::kMsix, 4, 0x1C},
                                                                            {true, Path::kMemory, 4, 0x10},
                                                                            {true, Path::kMemory, 4, 0x00}}));
    EXPECT_STREQ(sim::gbe::PathName(Path::kMsix), "msix");
}

// The window in configuration space reaches the register file, its parts and the reset, on a path of its own in
// the log; its writes are recorded as the BAR's are.
TEST_F(GbeTest, TheConfigurationWindowHasAPathOfItsOwn) {
    Controller& gbe = Bind(R"({"registers": {"0x0010": "0x200"}, "semaphores": {"smbi": {"held_forever": true}}})");
    // Dwords 38 and 39 lie at byte offsets 0x98 and 0x9C. Bit 31 of the address dword enables the
    // window and is set in each address written below.
    sim::BindCsrWindow(*function_, controller_, {.addressDword = 38, .dataDword = 39, .enableMask = 0x80000000});
    function_->WriteDword(0x98, 0x80000000 | sim::gbe::kStatus);
    EXPECT_EQ(function_->ReadDword(0x9C), 0x00080000u) << "STATUS's reset value";
    function_->WriteDword(0x98, 0x80000000 | sim::gbe::kSwsm);
    // Firmware holds SMBI for ever, so writing 0 does not clear it and the next read answers 1.
    function_->WriteDword(0x9C, 0);
    EXPECT_EQ(function_->ReadDword(0x9C), 1u) << "the semaphore part answers through the window";
    function_->WriteDword(0x98, 0x80000010);
    // The byte mask 0x02 passes byte 1 alone, so 0xAB replaces the 0x02 of the described 0x200.
    // The log shows it as a one-byte write at 0x11.
    function_->WriteDword(0x9C, 0x0000AB00, 0x02);
    EXPECT_EQ(gbe.Read(0x10, 4), 0xAB00u);
    // The enable bit with offset 0 selects CTRL, so the next data write resets the device.
    function_->WriteDword(0x98, 0x80000000);
    function_->WriteDword(0x9C, sim::gbe::kCtrlReset);
    EXPECT_EQ(gbe.DeviceResets(), 1u);

    std::vector<std::tuple<bool, Path, unsigned, uint64_t>> log;
    for (const sim::gbe::Access& access : gbe.Log()) {
        log.emplace_back(access.write, access.path, access.width, access.offset);
    }
    // Writes to the address dword do not appear, since they reach no register. The direct Read of
    // 0x10 stands among the others on the memory path.
    const std::vector<std::tuple<bool, Path, unsigned, uint64_t>> wanted = {
        {false, Path::kConfigWindow, 4, sim::gbe::kStatus},
        {true, Path::kConfigWindow, 4, sim::gbe::kSwsm},
        {false, Path::kConfigWindow, 4, sim::gbe::kSwsm},
        {true, Path::kConfigWindow, 1, 0x11},
        {false, Path::kMemory, 4, 0x10},
        {true, Path::kConfigWindow, 4, sim::gbe::kCtrl}};
    EXPECT_EQ(log, wanted);
    std::vector<std::pair<int64_t, std::vector<std::string>>> writes;
    for (const auto& write : machine_->GetRecord().OfKind("adapter_register_write")) {
        writes.emplace_back(write.value, write.arguments);
    }
    // The recorded writes carry no argument, unlike those through the I/O window, which are marked
    // "io".
    EXPECT_EQ(writes, (std::vector<std::pair<int64_t, std::vector<std::string>>>{
                          {sim::gbe::kSwsm, {}}, {0x11, {}}, {sim::gbe::kCtrl, {}}}));
}

// Without a memory BAR the controller answers through its I/O window and the configuration window alone.
TEST_F(GbeTest, WithoutAMemoryBarThePortsAndTheWindowAnswer) {
    machine_ = &sim::Reset();
    function_ = sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 3}, 0x1E7C, 0x7A66);
    function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
    function_->SetWord(sim::kPciCommandOffset, sim::kPciCommandIoSpace);
    // std::nullopt stands in place of the BAR number. The "gbe" model accepts that, while
    // "generic" at the end of this test throws.
    auto gbe = std::dynamic_pointer_cast<Controller>(
        sim::BindAdapter(*function_, std::nullopt, "gbe", json::parse(R"({"registers": {"0x0010": "0x200"}})")));
    ASSERT_NE(gbe, nullptr);
    sim::BindCsrWindow(*function_, gbe, {.addressDword = 38, .dataDword = 39, .enableMask = 0x80000000});
    machine::PortOut32(kIoBase, 0x0010);
    EXPECT_EQ(machine::PortIn32(kIoBase + 4), 0x200u);
    // Written through the ports and read back through configuration space, which shows that both
    // windows reach one register file.
    machine::PortOut32(kIoBase + 4, 0x300);
    function_->WriteDword(0x98, 0x80000010);
    EXPECT_EQ(function_->ReadDword(0x9C), 0x300u);
    EXPECT_THROW(sim::BindAdapter(*function_, std::nullopt, "generic"), std::invalid_argument);
}

}  // namespace
