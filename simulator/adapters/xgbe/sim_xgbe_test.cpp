// The 10-gigabit controller model: its windows, CTRL's reset bits, the master disable, the LAN function, the
// counters the counter clear reads, the write probe and EERD, the semaphores and the owner register.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/adapters/xgbe/sim_xgbe_adapter.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace {

using sim::adapter::Path;
using sim::description::json;
using sim::xgbe::Controller;

// The I/O window takes a register offset at this port and moves the data at this port plus 4.
constexpr uint16_t kIoBase = 0xE000;
constexpr uint64_t kCtrl = 0x0;
constexpr uint64_t kStatus = 0x8;
constexpr uint64_t kSwsm = 0x10140;
constexpr uint64_t kSwFwSync = 0x10160;
constexpr uint32_t kLinkReset = 1u << 3;
constexpr uint32_t kDeviceReset = 1u << 26;
constexpr uint32_t kMasterEnable = 1u << 19;

// Install puts a bare PCI function on a fresh machine and Bind attaches the model to it. They are
// separate so that ExpectRefused can install a BAR of a chosen size and then watch the binding
// alone fail.
class XgbeTest : public ::testing::Test {
protected:
    // 0000:04:00.0 with memory BAR 0 of `barSize` bytes, I/O BAR 2 and a 16 KB memory BAR 3, decoding both.
    void Install(uint64_t barSize) {
        machine_ = &sim::Reset();
        function_ = sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 4}, 0x1E7C, 0x7B10);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7800000, .size = barSize});
        function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
        function_->SetBar(3, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7F00000, .size = 0x4000});
        // A PCI function answers in its BARs only while these command bits are set, so the mapped
        // and port accesses below depend on them.
        function_->SetWord(sim::kPciCommandOffset, sim::kPciCommandIoSpace | sim::kPciCommandMemorySpace);
    }
    Controller& Bind(const std::string& options = "{}", uint64_t barSize = 0x40000) {
        Install(barSize);
        controller_ =
            std::dynamic_pointer_cast<Controller>(sim::BindAdapter(*function_, 0, "xgbe", json::parse(options)));
        return *controller_;
    }
    // Binding `options` on a BAR 0 of `barSize` bytes throws, naming `message`.
    void ExpectRefused(const std::string& options, const std::string& message, uint64_t barSize = 0x40000) {
        Install(barSize);
        try {
            sim::BindAdapter(*function_, 0, "xgbe", json::parse(options));
            ADD_FAILURE() << "bound " << options;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    void Wait(uint64_t us) { machine_->Clock().Advance(us * 1000); }
    // Calls the controller directly. Such accesses are logged like any other, so a test that
    // counts log entries has to count these too.
    uint32_t Read32(uint64_t reg) { return static_cast<uint32_t>(controller_->Read(reg, 4)); }
    void Write32(uint64_t reg, uint32_t value) { controller_->Write(reg, 4, value); }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<sim::PciFunction> function_;
    std::shared_ptr<Controller> controller_;
};

// The BAR must cover the chosen register window, so 0x20000 bytes are too few for a window of
// 0x40000. Register 0x20000 is the first offset outside the default window, 0x0012 is not aligned
// to 4, and LAN id 4 does not fit in two bits.
TEST_F(XgbeTest, RefusesWhatCannotBind) {
    const struct {
        const char* options;
        uint64_t barSize;
        const char* message;
    } cases[] = {
        {"{}", 0x10000, "a memory BAR of at least its register window"},
        {R"({"register_window": "0x40000"})", 0x20000, "a memory BAR of at least its register window"},
        {R"({"register_window": "0x30000"})", 0x40000, "register_window: 0x20000 or 0x40000"},
        {R"({"registers": {"0x20000": 1}})", 0x40000, "a multiple of 4 below 0x20000"},
        {R"({"registers": {"0x0012": 1}})", 0x40000, "a multiple of 4 below 0x20000"},
        {R"({"lan_id": 4})", 0x40000, "lan_id"},
        {R"({"ctrl_reset": {"reads": 2, "never": true}})", 0x40000, "exclude each other"},
        {R"({"msix_bar": 0})", 0x40000, "the registers' own BAR"},
        {R"({"msix_bar": 2})", 0x40000, "not a memory BAR"},
        {R"({"semaphores": {"swflag": {}}})", 0x40000, "swflag"},
        {R"({"sync": {"firmware": [{"bits": 0, "forever": true}]}})", 0x40000, "not 0"},
        {R"({"flash_bar": 3})", 0x40000, "flash_bar"},
    };
    for (const auto& c : cases) ExpectRefused(c.options, c.message, c.barSize);
}

// The register window, then a plain store logged as the flash window; the VZ403's window reaches further.
TEST_F(XgbeTest, TheRestOfTheBarIsAPlainStore) {
    // 0x1FFFC is the last register of the default window and 0x20000 the first dword behind it.
    Controller& xgbe = Bind(R"({"registers": {"0x1FFFC": "0x11"}})");
    EXPECT_EQ(Read32(0x1FFFC), 0x11u);
    Write32(0x20000, 0xA5A5A5A5);
    EXPECT_EQ(Read32(0x20000), 0xA5A5A5A5u);
    EXPECT_EQ(xgbe.FlashWindow().Peek(0x20000), 0xA5A5A5A5u);
    Write32(kCtrl, kDeviceReset);
    EXPECT_EQ(Read32(0x20000), 0xA5A5A5A5u) << "a device reset leaves the store";
    // Five entries: the read of 0x1FFFC, the write and read of 0x20000, the CTRL write and the
    // last read. Peek looks at the store without leaving an entry.
    ASSERT_EQ(xgbe.Log().size(), 5u);
    EXPECT_EQ(xgbe.Log()[0].path, Path::kMemory);
    EXPECT_EQ(xgbe.Log()[1].path, Path::kFlashWindow);
    // The logged offset counts from the start of the BAR, not from the start of the flash window.
    EXPECT_EQ(xgbe.Log()[1].offset, 0x20000u);
    const auto writes = machine_->GetRecord().OfKind("adapter_register_write");
    // The two writes are the one to 0x20000 and the one to CTRL; reads are not recorded under this
    // kind.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"flash_window"});
    EXPECT_EQ(writes[0].value, 0x20000);

    // With the larger window the same offset, 0x20000, is a register and logs as ordinary memory.
    Controller& large = Bind(R"({"register_window": "0x40000", "registers": {"0x3FFFC": "0x22"}})", 0x80000);
    EXPECT_EQ(Read32(0x3FFFC), 0x22u);
    Write32(0x20000, 7);
    EXPECT_EQ(large.Log().back().path, Path::kMemory);
    EXPECT_EQ(large.Registers().Peek(0x20000), 7u);
}

// CTRL bits 3 and 26 read set for the given reads after the write; bit 26 alone resets the device.
TEST_F(XgbeTest, CtrlResetBitsReadSetForTheirReads) {
    // The default keeps a reset bit set for one read. With "reads": 0 the very first read already
    // sees it clear.
    const struct {
        const char* options;
        uint32_t bit;
        unsigned readsSet;  // 1000: for ever
    } cases[] = {
        {"{}", kDeviceReset, 1},
        {"{}", kLinkReset, 1},
        {R"({"ctrl_reset": {"reads": 3}})", kDeviceReset, 3},
        {R"({"ctrl_reset": {"reads": 0}})", kLinkReset, 0},
        {R"({"ctrl_reset": {"never": true}})", kDeviceReset, 1000},
        {R"({"ctrl_reset": {"never": true}})", kLinkReset, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " bit " + std::to_string(c.bit));
        Controller& xgbe = Bind(c.options);
        // 0x100 goes along as a marker: a device reset wipes it, a link reset must keep it.
        Write32(kCtrl, c.bit | 0x100);
        // A bit that is set for ever is sampled 999 times and once more below; the other rows read
        // exactly their count, so that the next read is the first one to see the bit clear.
        for (unsigned read = 0; read < std::min(c.readsSet, 999u); ++read) {
            EXPECT_EQ(Read32(kCtrl) & c.bit, c.bit) << "read " << read;
        }
        EXPECT_EQ(Read32(kCtrl) & c.bit, c.readsSet == 1000 ? c.bit : 0u);
        EXPECT_EQ(xgbe.DeviceResets(), c.bit == kDeviceReset ? 1u : 0u);
        EXPECT_EQ(Read32(kCtrl) & 0x100, c.bit == kDeviceReset ? 0u : 0x100u) << "the reset clears CTRL's other bits";
    }
}

// A device reset returns the registers and the parts to their reset state; a write of bit 26 through the I/O
// window resets as well; writing it to another register does not.
TEST_F(XgbeTest, ADeviceResetResetsRegistersAndParts) {
    Controller& xgbe = Bind(R"({"registers": {"0x0018": "0x10000"}, "semaphores": {"smbi": {}},
                                 "sync": {"firmware": [{"bits": "0x100", "forever": true}]}})");
    // Dirties a plain register, a semaphore and the sync register, so that the reset has something
    // to undo in each of them.
    Write32(0x18, 0x12345678);
    Write32(kSwsm, 1);
    Write32(kSwFwSync, 0x2);
    // The same bit written one dword beside CTRL must change nothing. The check has to come before
    // the real reset, which would hide a wrong one.
    Write32(0x4, kDeviceReset);
    EXPECT_EQ(xgbe.DeviceResets(), 0u) << "0x4 is no alias of CTRL";
    // Selects CTRL by its offset and then writes the data port, so the reset must work on this
    // road as well as through memory.
    machine::PortOut32(kIoBase, 0x0);
    machine::PortOut32(kIoBase + 4, kDeviceReset);
    EXPECT_EQ(xgbe.DeviceResets(), 1u);
    // Back to the value from the description and not to 0.
    EXPECT_EQ(Read32(0x18), 0x10000u);
    EXPECT_EQ(Read32(kSwsm) & 1, 0u) << "software's semaphore bit cleared";
    // 0x102 is firmware's 0x100 and the 0x2 written above: unlike the semaphore, software's
    // ownership survives the reset.
    EXPECT_EQ(Read32(kSwFwSync), 0x102u) << "the owners stay";
}

// STATUS bit 19 clears after CTRL bit 2 as master_disable says, and comes back with a reset; bits 3:2 the LAN id.
TEST_F(XgbeTest, MasterDisableAndLanId) {
    const struct {
        const char* options;
        unsigned readsSet;  // STATUS reads after the master disable that see bit 19; 1000: for ever
        uint64_t waitUs;
    } cases[] = {
        {"{}", 0, 0},
        {R"({"master_disable": {"reads_before": 2}})", 2, 0},
        {R"({"master_disable": {"after_us": 300}})", 0, 300},
        {R"({"master_disable": {"never": true}})", 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Bind(c.options);
        // Compared whole, so by default STATUS holds nothing but bit 19, and the LAN id is 0.
        EXPECT_EQ(Read32(kStatus), kMasterEnable);
        Write32(kCtrl, 0x4);
        // For after_us 300 the bit must still be set at 299 and clear at 300.
        if (c.waitUs != 0) {
            Wait(c.waitUs - 1);
            EXPECT_EQ(Read32(kStatus) & kMasterEnable, kMasterEnable);
            Wait(1);
        }
        // With reads_before 2, two reads see the bit and the third, below, does not. Bit 19 that
        // stays for ever is sampled 50 times.
        for (unsigned read = 0; read < std::min(c.readsSet, 50u); ++read) {
            EXPECT_EQ(Read32(kStatus) & kMasterEnable, kMasterEnable) << "read " << read;
        }
        EXPECT_EQ(Read32(kStatus) & kMasterEnable, c.readsSet == 1000 ? kMasterEnable : 0u);
        Write32(kCtrl, kDeviceReset);
        EXPECT_EQ(Read32(kStatus) & kMasterEnable, kMasterEnable) << "set again by the reset";
    }
    // The shift binds before the OR, so LAN id 3 gives 0x8000C.
    for (unsigned lan = 0; lan < 4; ++lan) {
        Bind(R"({"lan_id": )" + std::to_string(lan) + "}");
        EXPECT_EQ(Read32(kStatus), kMasterEnable | lan << 2);
    }
}

// Every register the counter clear reads, written here from its list, clears when read; its neighbours keep.
TEST_F(XgbeTest, TheCounterClearsRegistersClearWhenRead) {
    // Single counters first; the loops below add the arrays. The list is spelled out here and not
    // taken from the model, so that a register missing there shows up as a failure.
    std::vector<uint64_t> counters = {0x4000, 0x4004, 0x4008, 0x4010, 0x4034, 0x4038, 0x4040, 0x3F60, 0x3F68, 0xCF60,
                                      0xCF68, 0x41A4, 0x41A8, 0x4088, 0x408C, 0x4090, 0x4094, 0xCF90, 0x40C0, 0x40C4};
    // Nine arrays of eight dwords, one entry of each in every round.
    for (uint64_t i = 0; i < 8; ++i) {
        for (uint64_t base : {0x3FA0, 0x3F00, 0x3F20, 0xCF00, 0xCF20, 0x4140, 0x4160, 0x3240, 0x3FC0}) {
            counters.push_back(base + 4 * i);
        }
    }
    for (uint64_t i = 0; i < 10; ++i) counters.insert(counters.end(), {0x405C + 4 * i, 0x40D0 + 4 * i});
    for (uint64_t i = 0; i < 6; ++i) counters.push_back(0x40A4 + 4 * i);
    // Per-queue counters for 16 queues, spaced 64 bytes apart in some blocks and 8 in others.
    for (uint64_t q = 0; q < 16; ++q) {
        counters.insert(counters.end(), {0x1030 + 64 * q, 0x6030 + 64 * q, 0x1034 + 64 * q, 0x6034 + 64 * q,
                                         0x1038 + 64 * q, 0x8700 + 8 * q, 0x8704 + 8 * q, 0x1430 + 64 * q});
    }
    Bind();
    // The first read must return the written value and the second 0: it is the read that clears,
    // not the write.
    for (uint64_t reg : counters) {
        Write32(reg, 0x1234);
        EXPECT_EQ(Read32(reg), 0x1234u) << std::hex << reg;
        EXPECT_EQ(Read32(reg), 0u) << std::hex << reg;
    }
    // These lie in gaps of the list or just behind an array: 0x1430 + 64 * 16 and 0x8780 would
    // belong to a queue 16. The first read is discarded, because a register that clears on reading
    // would still return 0x55 there.
    for (uint64_t reg : {0x400C, 0x4014, 0x403C, 0x1430 + 64 * 16, 0x8780}) {
        Write32(reg, 0x55);
        Read32(reg);
        EXPECT_EQ(Read32(reg), 0x55u) << std::hex << reg;
    }
}

// 0x5010 keeps what it holds; EERD completes a started read at once with all-ones data. Named, both are plain.
TEST_F(XgbeTest, TheWriteProbeAndEerdUnlessNamed) {
    constexpr uint64_t kProbe = 0x5010;
    constexpr uint64_t kEerd = 0x10014;
    Bind();
    Write32(kProbe, 0xFFFFFFFF);
    // All ones were written and 0 comes back, so an unnamed probe register ignores writes.
    EXPECT_EQ(Read32(kProbe), 0u);
    // Bit 0 starts a read. The model clears it, sets bit 1 and fills the upper half with ones:
    // 0x19 becomes 0x1A below 0xFFFF. For 0x40005 the written bit 18 is lost under the data.
    // 0x00120002 lacks bit 0, so it starts nothing and stays as written.
    const struct {
        uint32_t written;
        uint32_t read;
    } reads[] = {{0x19, 0xFFFF001A}, {0x40005, 0xFFFF0006}, {0x00120002, 0x00120002}, {0x1, 0xFFFF0002}};
    for (const auto& r : reads) {
        Write32(kEerd, r.written);
        EXPECT_EQ(Read32(kEerd), r.read) << std::hex << r.written;
        EXPECT_EQ(Read32(kEerd), r.read) << "kept until the next write";
    }
    // The reset empties EERD but must not switch off its special behaviour, which the next write
    // checks.
    Write32(kCtrl, kDeviceReset);
    EXPECT_EQ(Read32(kEerd), 0u);
    Write32(kEerd, 0x19);
    EXPECT_EQ(Read32(kEerd), 0xFFFF001Au) << "again after a device reset";

    // Naming a register in the description replaces its built-in behaviour by a plain store,
    // whether the value stands alone or in an object.
    Bind(R"({"registers": {"0x5010": "0x12", "0x10014": {"value": "0x4"}}})");
    EXPECT_EQ(Read32(kProbe), 0x12u);
    Write32(kProbe, 0xFFFFFFED);
    EXPECT_EQ(Read32(kProbe), 0xFFFFFFEDu);
    EXPECT_EQ(Read32(kEerd), 0x4u);
    // As a plain register EERD keeps 0x19 with bit 0 set and bit 1 clear, so code polling for
    // completion runs into its timeout.
    Write32(kEerd, 0x19);
    EXPECT_EQ(Read32(kEerd), 0x19u) << "never done";
}

// SWSM's SMBI and SWESMBI as firmware holds them, for a time or for ever, or a bit that never sticks.
TEST_F(XgbeTest, SemaphoreBits) {
    // SMBI is bit 0 and SWESMBI bit 1.
    Bind(R"({"semaphores": {"smbi": {"held_us": 60000}, "swesmbi": {"never_sticks": true}}})");
    EXPECT_EQ(Read32(kSwsm), 1u);
    Write32(kSwsm, 0);
    EXPECT_EQ(Read32(kSwsm), 1u) << "held: the write does not clear it";
    // At the end of the hold the bit drops by itself; the 0 written meanwhile did not shorten it.
    Wait(60000);
    EXPECT_EQ(Read32(kSwsm), 0u);
    Write32(kSwsm, 3);
    EXPECT_EQ(Read32(kSwsm), 1u) << "SMBI kept as written, SWESMBI never sticks";

    Bind(R"({"semaphores": {"smbi": {"held_forever": true}, "swesmbi": {}}})");
    // Ten simulated seconds, to show that the hold does not run out.
    Wait(10000000);
    Write32(kSwsm, 2);
    // 3 is firmware's lasting bit 0 and software's own bit 1. Writing 0 then takes back only
    // software's.
    EXPECT_EQ(Read32(kSwsm), 3u);
    Write32(kSwsm, 0);
    EXPECT_EQ(Read32(kSwsm), 1u);
}

// SWFW_SYNC: firmware's bits over their spans whatever is written, software's as written.
TEST_F(XgbeTest, SyncFirmwareHoldsItsBits) {
    // What is read is software's written value with firmware's current bits added. An "until" ends
    // at its microsecond and a "from" begins at it.
    Bind(R"({"sync": {"firmware": [{"bits": "0x100", "until_us": 12000},
                                   {"bits": "0x40", "from_us": 5000, "forever": true}]}})");
    EXPECT_EQ(Read32(kSwFwSync), 0x100u);
    // Writes firmware's 0x100 along with software's 0x8, as a read-modify-write of the register
    // would.
    Write32(kSwFwSync, 0x108);
    EXPECT_EQ(Read32(kSwFwSync), 0x108u);
    Wait(5000);
    // 0x148 holds all three: 0x100 until 12000, 0x40 from 5000 on, and software's 0x8.
    EXPECT_EQ(Read32(kSwFwSync), 0x148u);
    Wait(7000);
    // At 12000 the 0x100 is gone although software wrote it, so such a write gains no ownership of
    // firmware's bit.
    EXPECT_EQ(Read32(kSwFwSync), 0x48u) << "firmware's bit is not kept by software's write";
    Write32(kSwFwSync, 0);
    EXPECT_EQ(Read32(kSwFwSync), 0x40u);

    Bind();
    Write32(kSwFwSync, 0x102);
    EXPECT_EQ(Read32(kSwFwSync), 0x102u) << "without the part a plain register";
}

// The MSI-X BAR is a store of its own, and without a memory BAR the I/O window reaches the registers.
TEST_F(XgbeTest, MsixBarAndNoMemoryBar) {
    Controller& xgbe = Bind(R"({"msix_bar": 3})");
    auto* msix = static_cast<uint8_t*>(machine::MapPhysical(0xF7F00000, 0x4000, true));
    ASSERT_NE(msix, nullptr);
    machine::Store32(msix + 0x10, 0xFEE00000);
    // The store is addressed from the start of BAR 3, so the mapped offset and the peeked one
    // agree.
    EXPECT_EQ(xgbe.MsixStore().Peek(0x10), 0xFEE00000u);
    EXPECT_EQ(xgbe.Log().back().path, Path::kMsix);
    machine::UnmapPhysical(msix, 0x4000);

    // A second machine, this time with the I/O BAR alone. Passing no memory BAR makes the binding
    // rely on the I/O window.
    machine_ = &sim::Reset();
    function_ = sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 4}, 0x1E7C, 0x7B10);
    function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
    function_->SetWord(sim::kPciCommandOffset, sim::kPciCommandIoSpace);
    // The returned controller is only checked and not kept; from here on the test must use the
    // ports, since controller_ still refers to the earlier one.
    ASSERT_NE(sim::BindAdapter(*function_, std::nullopt, "xgbe", json::parse(R"({"lan_id": 1})")), nullptr);
    machine::PortOut32(kIoBase, kStatus);
    EXPECT_EQ(machine::PortIn32(kIoBase + 4), kMasterEnable | 1u << 2);
}

// The library's 10-gigabit machine: the controller behind BAR 0 as its description says, the VF beside it bare.
TEST(XgbeMachine, TheBasicMachineLoads) {
    sim::Machine& machine = sim::Reset();
    // Loads a description from the source tree, so this test also fails when that file and the
    // model stop agreeing.
    sim::LoadDescriptionFile(machine, std::string(ZELM_SOURCE_DIR) + "/tovi/machines/xgbe-basic.json");
    const auto function = sim::FindPciFunction(machine, sim::PciAddress{.bus = 4});
    ASSERT_NE(function, nullptr);
    // The upper half is the 16-bit link status: 0x82 has width 8 in bits 9:4 and speed code 2 in
    // bits 3:0.
    EXPECT_EQ(function->ReadDword(0xB0) >> 16, 0x0082u) << "x8, 5 GT/s";
    auto* bar = static_cast<uint8_t*>(machine::MapPhysical(0xF0000000, 0x20000, true));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(machine::Load32(bar + kStatus), kMasterEnable);
    EXPECT_EQ(machine::Load32(bar + kSwFwSync), 0x100u);
    // 12 ms in nanoseconds, after which the firmware hold on 0x100 in the description has ended.
    machine.Clock().Advance(12000 * 1000);
    EXPECT_EQ(machine::Load32(bar + kSwFwSync), 0u);
    machine::UnmapPhysical(bar, 0x20000);
    const auto vf = sim::FindPciFunction(machine, sim::PciAddress{.bus = 4, .function = 1});
    ASSERT_NE(vf, nullptr);
    // The upper half of configuration dword 0 is the device id.
    EXPECT_EQ(vf->ReadDword(0) >> 16, 0x7B2Du);
}

}  // namespace
