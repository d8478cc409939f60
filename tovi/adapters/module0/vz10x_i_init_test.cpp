// A physical function of module 0 from its location to a usable adapter and back, on the simulated controller:
// the refusals and failures of initialisation and what each leaves behind, the register path chosen by the
// flags and the BARs, the windows mapped, the traces, the shared code's set-up, and start, stop, reset and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_init_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using vz10x_init_test::kFlashBar;
using vz10x_init_test::Mapping;
using vz10x_init_test::Shape;

using tovi_test::kAdapterHandleInvalid;
using tovi_test::kAdapterInitFailed;
using tovi_test::kResourceAllocationFailed;

// These two statuses are compared as plain numbers, while the ones brought in from tovi_test above
// have names shared with other tests.
constexpr TOVI_STATUS kInvalidParameter = 1;
constexpr TOVI_STATUS kInD3 = 0xC86A4011;

// Handed to the initialisation in place of the installed function's identifier. The expected
// result is kAdapterInitFailed with a trace, not the parameter error that bad flags give.
constexpr UINT16 kUnknownDevice = 0x7AFF;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kPcsLctl = 0x4208;
// Configuration-space dword that the refusal tests load with the power state. Values 1 and 3 both
// refuse the two type 55 devices tried here, and 0 is the ordinary running state.
constexpr UINT32 kPowerStateOffset = 0xCC;

// Compared as whole trace lines, newline included, so a changed ending makes Lines() count 0 and
// HasLine() return false.
constexpr char kEnteringInitHardware[] = "Entering _ToviVz10xInitHardware\n";
constexpr char kEepromReload[] = "Performing EEPROM reload using extended ctrl register\n";

// Adds just a millisecond clock to the shared fixture. The simulated machine, the handles h_ and
// d_, the directly driven adapter direct_ and the trace and mapping records are inherited.
class Vz10xInit : public vz10x_init_test::Vz10xInitTest {
protected:
    // Reads the simulated machine's clock, not the host's, so the waits measured below do not
    // depend on how fast the test runs. The division rounds down, but a wait of whole milliseconds
    // still shows in full: from 7.9 ms to 507.9 ms gives 507 - 7 = 500.
    uint64_t NowMs() { return machine_.Clock().MonotonicNs() / 1000000; }
};

// ---- initialisation: refusals and failures ------------------------------------------------------------------------

TEST_F(Vz10xInit, RefusalsBeforeTheWindowsLeaveNothingAllocatedOrMapped) {
    // An empty handedDevice means that no foreign identifier is passed, and a null trace means
    // that no line is looked for. Power state and flags are independent, so a row can refuse for
    // either reason.
    struct Case {
        const char* name;
        UINT16 function;
        std::optional<UINT16> handedDevice;
        UINT32 powerState;
        UINT32 flags;
        TOVI_STATUS status;
        const char* trace;
    };
    // Flags 0x3 ask for bit 0 (the configuration window) and bit 1 (port I/O) together, which is
    // refused as a parameter error before any hardware is looked at through a window. The D1 row
    // expects the same status and the same "D3 state" text as the D3 row.
    const Case cases[] = {
        {"both register windows", KEVRA_DEV_ID_VZ121_0, {}, 0, 0x3, kInvalidParameter, nullptr},
        // Bit 31 goes first, so bits 0 and 1 still refuse.
        {"a virtual function's both windows", KEVRA_DEV_ID_VZ121_0, VZ10X_VF_DEVICE_IDS[0], 0, 0x80000003,
         kInvalidParameter, nullptr},
        {"a device of the maker's that no family drives", KEVRA_DEV_ID_VZ121_0, kUnknownDevice, 0, 0,
         kAdapterInitFailed, "Device appears to not be a supported 1gb device\n"},
        {"type 55 in D3", KEVRA_DEV_ID_VQT_KMO_0, {}, 3, 0, kInD3, "Resources not available - D3 state\n"},
        {"type 55 in D1", KEVRA_DEV_ID_VQT_KMO_1, {}, 1, 0x80000000, kInD3, "Resources not available - D3 state\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install({.device = c.function});
        function_->SetDword(kPowerStateOffset, c.powerState);
        // Driving the module without the library leaves direct_ in the test's hands after a
        // refusal, so its pointers can be checked. Through the library a refused open gives no
        // adapter to look into, as the end of this test shows.
        EXPECT_EQ(InitializeDirectly(c.flags, c.handedDevice), c.status);
        EXPECT_EQ(direct_.AdapterInterface, nullptr);
        EXPECT_EQ(direct_.RegisterSet, nullptr);
        EXPECT_TRUE(Maps().empty());
        if (c.trace != nullptr) {
            EXPECT_TRUE(HasLine(c.trace));
        }
    }

    // Through the library the same refusal reaches the caller, with no adapter.
    Install({.device = KEVRA_DEV_ID_VZ123_0});
    // The status must pass through the library unchanged, and h_ must stay null so that a caller
    // has nothing to close.
    EXPECT_EQ(Open(0x3), kInvalidParameter);
    EXPECT_EQ(h_, nullptr);
    EXPECT_TRUE(Maps().empty());
    // Another power state of type 55 is no refusal, nor D3 on another type.
    Install({.device = KEVRA_DEV_ID_VQT2LAN_0});
    function_->SetDword(kPowerStateOffset, 3);
    EXPECT_EQ(Open(0), TOVI_SUCCESS);
}

TEST_F(Vz10xInit, WithoutMemoryForTheInterfaceRecordNothingIsMapped) {
    Install({.device = KEVRA_DEV_ID_VZ123_0});
    // The argument is the number of allocations that still succeed, so 0 makes the very first one
    // fail, and that is the interface record. The -1 further down ends the failing before anything
    // else needs memory.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(InitializeDirectly(0x80000000), kResourceAllocationFailed);
    os_i_testing::FailHeapAllocationsAfter(-1);
    EXPECT_TRUE(HasLine("Failed to allocate memory for adapter interface\n"));
    EXPECT_EQ(direct_.AdapterInterface, nullptr);
    EXPECT_TRUE(Maps().empty());
}

// Each allocation after the interface record fails in turn: a failed initialisation keeps its status and gives
// back everything; one that copes (absent queue-control arrays) comes up and is released cleanly.
TEST_F(Vz10xInit, EveryFailedAllocationAfterTheInterfaceRecordIsUndone) {
    struct Case {
        UINT16 device;
        // Type 40 allocates its CTRL_EXT block last; without it nothing fails.
        bool fails;
    };
    for (const Case& c : {Case{KEVRA_DEV_ID_VZ116LAN_0, true}, Case{KEVRA_DEV_ID_VZ123_0, false}}) {
        Install({.device = c.device});
        size_t failures = 0;
        bool arraysAbsent = false;
        // Starts at 1 because the interface record must succeed here; its own failure has the test
        // above. The later limits may lie beyond the last allocation, so a single round is allowed
        // to succeed and the verdict is taken over the five rounds together.
        for (long successes = 1; successes <= 5; ++successes) {
            SCOPED_TRACE(testing::Message() << std::hex << c.device << std::dec << " after " << successes);
            Forget();
            // A new adapter structure and emptied records for the round. Without them the exact
            // comparison with one mapping and one unmapping below would count the rounds before.
            FreshDirectAdapter();
            os_i_testing::FailHeapAllocationsAfter(successes);
            const TOVI_STATUS status = InitializeDirectly(0x80000000);
            os_i_testing::FailHeapAllocationsAfter(-1);
            if (status == TOVI_SUCCESS) {
                // Both arrays must be missing in the same successful round for this to become
                // true, and it then stays true for the device. Type 64 must show such a round;
                // type 40 must not, since there a lack of memory has to end in the failure branch
                // or leave an array present.
                arraysAbsent |= InterfaceOf(direct_).TxControl == nullptr && InterfaceOf(direct_).RxControl == nullptr;
                EXPECT_EQ(ToviVz10xReleaseAdapter(d_), TOVI_SUCCESS);
            } else {
                ++failures;
                // A late failure must keep the allocation status through the clean-up, not have it
                // replaced by the result of some undo step. The trace shows that initialisation
                // had got as far as the CTRL_EXT block when the memory ran out.
                EXPECT_EQ(status, kResourceAllocationFailed);
                EXPECT_TRUE(HasLine("Storing EXT Status register for Jaltor loopback restoration\n"));
            }
            // Both branches meet here: an explicit release and the undoing inside a failed
            // initialisation must leave the same state, with the register set mapped once and
            // unmapped once.
            EXPECT_EQ(direct_.AdapterInterface, nullptr);
            EXPECT_EQ(direct_.DeviceSpecific, nullptr);
            EXPECT_EQ(direct_.RegisterSet, nullptr);
            EXPECT_EQ(Maps(), std::vector<Mapping>{kRegisterSet});
            EXPECT_EQ(Unmaps(), std::vector<Mapping>{kRegisterSet});
        }
        // Judged after the loop because it does not matter which round fails. Type 40 needs at
        // least one failing round, type 64 must have none and must instead have come up without
        // its queue-control arrays.
        EXPECT_EQ(failures != 0, c.fails);
        EXPECT_EQ(arraysAbsent, !c.fails);
    }
}

// ---- the register path ------------------------------------------------------------------------------------------

TEST_F(Vz10xInit, TheRegisterPathFollowsTheFlagsAndTheWindowsThereAre) {
    using sim::gbe::Path;
    // One row joins the hardware shape and the requested flags to the status, the flags kept in
    // the adapter and the path taken. In rows that fail, path is a filler that is not checked.
    struct Case {
        const char* name;
        Shape shape;
        UINT32 flags;
        TOVI_STATUS status;
        UINT32 storedFlags;
        // Where a register read lands when initialisation succeeded.
        Path path;
        const char* trace;
    };
    constexpr UINT16 kType64 = KEVRA_DEV_ID_VZ123_0;
    constexpr UINT16 kType20 = KEVRA_DEV_ID_VZ111_0;
    constexpr char kNoPort[] = "Device could not get PortIO address, try CSR via PCI I/O access.\n";
    constexpr char kNoMemory[] = "Device could not get mapped memory address, try CSR via PCI I/O access.\n";
    constexpr char kForced[] = "Access to the CSR via PCI I/O Configuration Space is forced\n";
    // Falling back rewrites the kept flags: bit 1 goes, bit 0 comes and the rest stays, so
    // 0x40000002 without an I/O BAR becomes 0x40000001, and 0x10000000 with a failed mapping
    // becomes 0x10000001. Type 20 cannot use the configuration window, so the same fallbacks end
    // in a failure there, yet the stored flags still show the attempt.
    const Case cases[] = {
        {"memory", {.device = kType64, .csrWindow = true}, 0, TOVI_SUCCESS, 0, Path::kMemory, nullptr},
        {"port I/O", {.device = kType64, .csrWindow = true}, 0x2, TOVI_SUCCESS, 0x2, Path::kIo, nullptr},
        {"port I/O without an I/O BAR",
         {.device = kType64, .ioBar = false, .csrWindow = true},
         0x40000002,
         TOVI_SUCCESS,
         0x40000001,
         Path::kConfigWindow,
         kNoPort},
        {"the configuration window asked for",
         {.device = kType64, .csrWindow = true},
         0x1,
         TOVI_SUCCESS,
         0x1,
         Path::kConfigWindow,
         kForced},
        {"a memory mapping that fails",
         {.device = kType64, .csrWindow = true, .mappingFails = true},
         0x10000000,
         TOVI_SUCCESS,
         0x10000001,
         Path::kConfigWindow,
         kNoMemory},
        {"no memory BAR",
         {.device = kType64, .memoryBar = false, .csrWindow = true},
         0,
         TOVI_SUCCESS,
         0x1,
         Path::kConfigWindow,
         kNoMemory},
        {"type 20: port I/O without a memory BAR",
         {.device = kType20, .memoryBar = false},
         0x2,
         TOVI_SUCCESS,
         0x2,
         Path::kIo,
         nullptr},
        {"type 20: port I/O with a memory mapping that fails",
         {.device = kType20, .mappingFails = true},
         0x2,
         TOVI_SUCCESS,
         0x2,
         Path::kIo,
         nullptr},
        {"type 20: port I/O without an I/O BAR",
         {.device = kType20, .ioBar = false},
         0x2,
         kAdapterInitFailed,
         0x1,
         Path::kMemory,
         kNoPort},
        {"type 20: a memory mapping that fails",
         {.device = kType20, .mappingFails = true},
         0,
         kAdapterInitFailed,
         0x1,
         Path::kMemory,
         kNoMemory},
        {"type 20: the configuration window asked for",
         {.device = kType20},
         0x1,
         kAdapterInitFailed,
         0x1,
         Path::kMemory,
         kForced},
        // The window's dwords are plain storage here: STATUS reads 0.
        {"type 64 without the window in its configuration space",
         {.device = kType64},
         0x1,
         kAdapterInitFailed,
         0x1,
         Path::kMemory,
         "CSR via PCI I/O: STATUS RD error (#00000000)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.shape);
        // A recognisable value planted in the register itself. Whichever path the adapter picks,
        // reading this value back proves that the access reached the controller.
        gbe_->Registers().Poke(0x5400, 0x12345678);
        const TOVI_STATUS status = InitializeDirectly(c.flags);
        EXPECT_EQ(status, c.status);
        // With another status than expected, the checks below would look at, or release, an
        // adapter in the wrong state, so the row is left and the next one still runs.
        if (status != c.status) continue;
        EXPECT_EQ(direct_.InitFlags, c.storedFlags);
        if (c.trace != nullptr) {
            EXPECT_TRUE(HasLine(c.trace));
        } else {
            // A row without a trace is one where the requested path worked at once, so none of the
            // three messages about turning to the configuration window may appear.
            EXPECT_FALSE(HasLine(kNoPort) || HasLine(kNoMemory) || HasLine(kForced));
        }
        if (c.status == TOVI_SUCCESS) {
            // Initialisation reads registers too. Clearing the log leaves just the one read made
            // here, whose recorded path is then compared with the row.
            gbe_->ClearLog();
            UINT32 value = 0;
            EXPECT_EQ(ToviReadMacRegister32(d_, 0x5400, &value), TOVI_SUCCESS);
            EXPECT_EQ(value, 0x12345678u);
            const std::vector<vz10x_test::RegisterAccess> reads = Accesses(false, 0x5400);
            ASSERT_EQ(reads.size(), 1u);
            EXPECT_EQ(reads[0].path, c.path);
            // The offset is 38 while the adapter works through the configuration window and 0 on
            // the other two paths. It is checked before the release, because after it the value is
            // 0 in either case.
            EXPECT_EQ(direct_.PciCsrIoInfo.PciIoAddrOffset, c.path == Path::kConfigWindow ? 38u : 0u);
            EXPECT_EQ(ToviVz10xReleaseAdapter(d_), TOVI_SUCCESS);
        } else {
            // Nothing is released in this branch: a failed initialisation must already have given
            // back its interface record.
            EXPECT_EQ(direct_.AdapterInterface, nullptr);
        }
        // The window's lock is given back with the rest.
        EXPECT_EQ(direct_.PciCsrIoInfo.PciIoAddrOffset, 0u);
        EXPECT_EQ(direct_.RegisterSet, nullptr);
        // What was mapped is unmapped, the failures included; a refused mapping has nothing to give back.
        if (c.shape.mappingFails) {
            EXPECT_TRUE(Unmaps().empty());
        } else {
            EXPECT_EQ(Unmaps(), Maps());
        }
        // The configuration window asked for, or no memory BAR: nothing is mapped at all.
        if ((c.flags & 1) != 0 || !c.shape.memoryBar) {
            EXPECT_TRUE(Maps().empty());
        }
    }
}

// ---- a whole initialisation -----------------------------------------------------------------------------------------

TEST_F(Vz10xInit, AFullInitialisationTracesItsStepsAndLeavesTheAdapterStopped) {
    Install({.device = KEVRA_DEV_ID_VZ121_0, .msixBar = true});
    // PBA bits 16-31 read back the transmit share: 16 KB beside the 32 KB the type's split gives the receiver.
    gbe_->Registers().Define(0x1000, {.reset = 0x00100000, .readOnly = 0xFFFF0000});
    // Bits 31 and 27 are set. Bit 27 brings the command register step, and the missing bits 28 and
    // 30 account for the disabled PHY reset and the skipped flash identification in the list
    // below.
    ASSERT_EQ(Open(0x88000000), TOVI_SUCCESS);
    TOVI_ADAPTER_STRUCTURE& adapter = Adapter();

    const std::vector<std::string> init = Traces(TOVI_DEBUG_INIT);
    const std::vector<std::string> wanted = {
        "  InitFlags       = 0x88000000\n",
        "Setting up command register through PCI\n",
        "Setting up default function mappings ...\n",
        "Disabling phy reset due to no unload driver init flag\n",
        "Skipping flash identification. FLASH BAR = 0x00000000'00000000.\n",
        "  PCI-X mode = FALSE\n",
        "  Memory BAR = 0x00000000'F7C00000\n",
        "  IO BAR     = 0xE000\n",
        "  Flash BAR  = 0x00000000'00000000\n",
        "TXRX init flag specified. Repartitioning FIFO\n",
    };
    // In this order, with the library's own lines between them.
    auto at = init.begin();
    // The search goes on from the last match instead of from the beginning, so a line that comes
    // too early is not found and the order is proved along with the presence.
    for (const std::string& line : wanted) {
        at = std::find(at, init.end(), line);
        ASSERT_NE(at, init.end()) << line;
    }
    const std::vector<std::string> entries = Traces(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT);
    EXPECT_NE(std::ranges::find(entries, "Entering ToviVz10xInitializeAdapter\n"), entries.end());
    const auto entering = std::ranges::find(init, "  InitFlags       = 0x88000000\n");
    // The two lines before the flags carry addresses that differ from run to run, so just their
    // beginnings are compared. The assertion keeps the negative indexes inside the vector; that
    // the flags line exists was settled by the loop above.
    ASSERT_GE(entering - init.begin(), 2);
    EXPECT_EQ(entering[-2].rfind("  DeviceInfo      = 0x", 0), 0u);
    EXPECT_EQ(entering[-1].rfind("  Handle          = 0x", 0), 0u);

    EXPECT_EQ(adapter.ToviMacType, 60u);
    EXPECT_EQ(adapter.HardwarePhysicalAddress, kMemoryBar);
    EXPECT_EQ(adapter.HardwareIoAddress, kIoBase);
    EXPECT_NE(adapter.RegisterSet, nullptr);
    EXPECT_EQ(adapter.MsixPhysicalAddress, kMsixBar);
    EXPECT_NE(adapter.MsixAddress, nullptr);
    // The order counts as well: the register set is mapped before the MSI-X window.
    EXPECT_EQ(Maps(), (std::vector<Mapping>{kRegisterSet, kMsixWindow}));
    // Both shares hold a 16 KB buffer's packet; from type 50 a packet is at most 9,216 bytes.
    EXPECT_EQ(adapter.MaxPacketSize, 9216u);
    // Initialisation ends with a stopped adapter whose hardware has not been initialised. Both
    // flags change later, in ToviStartAdapter, and the second one only if the init flags ask for
    // it.
    EXPECT_TRUE(adapter.AdapterStopped);
    EXPECT_FALSE(adapter.AdapterInitialized);
    EXPECT_EQ(adapter.InitFlags, 0x88000000u);
    const kevra_hw& hw = *ToviVz10xSharedCode(&adapter);
    // The shared code's record points back to the library's handle and uses the adapter's own
    // register mapping. Its hw_addr is therefore good only as long as RegisterSet is mapped.
    EXPECT_EQ(hw.back, h_);
    EXPECT_EQ(hw.hw_addr, adapter.RegisterSet);
    EXPECT_EQ(hw.io_base, kIoBase);
    EXPECT_EQ(hw.mac.type, kevra_VZ121);
    // Follows from the missing bit 28 in 0x88000000.
    EXPECT_TRUE(hw.phy.reset_disable);
    EXPECT_FALSE(hw.mac.get_link_status);
    EXPECT_NE(InterfaceOf(adapter).TxControl, nullptr);
    EXPECT_NE(InterfaceOf(adapter).RxControl, nullptr);
}

TEST_F(Vz10xInit, TheCommandRegisterGetsIoDecodingOnlyAboveType5) {
    struct Case {
        UINT16 device;
        UINT32 flags;
        bool ioDecoding;
    };
    // Bit 27 asks for the command register step. VZ102 runs it and traces it like VZ121 but must
    // leave the I/O bit out of what it writes; without bit 27 there is neither the trace nor an
    // I/O bit.
    const Case cases[] = {
        {KEVRA_DEV_ID_VZ121_0, 0x08000000, true},
        {KEVRA_DEV_ID_VZ102_0, 0x08000000, false},
        {KEVRA_DEV_ID_VZ121_0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device << " " << c.flags);
        Install({.device = c.device});
        // Memory decoding and bus mastering on, I/O decoding off whatever is written.
        function_->ScriptDword(sim::kPciCommandOffset, {0x00100006});
        std::vector<uint32_t> written;
        // Returning the stored value throws the write away, so I/O decoding still reads as off
        // however often the adapter writes. The values it tried are kept in written, where bit 0
        // is looked for.
        function_->SetDwordWriter(sim::kPciCommandOffset, [&](uint32_t stored, uint32_t value, uint8_t) {
            written.push_back(value);
            return stored;
        });
        ASSERT_EQ(Open(c.flags), TOVI_SUCCESS);
        EXPECT_EQ(HasLine("Setting up command register through PCI\n"), c.flags != 0);
        const bool ioWritten = std::ranges::any_of(written, [](uint32_t value) { return (value & 0x1) != 0; });
        EXPECT_EQ(ioWritten, c.ioDecoding);
        Close();
    }
}

TEST_F(Vz10xInit, TheMsixWindowIsTheThirdMemoryBarOrTheSecondOnItsTypes) {
    struct Case {
        const char* name;
        Shape shape;
        bool mapped;
    };
    // The first two rows differ only in the flash BAR. With it the MSI-X window is the third
    // memory BAR, without it the second, and type 60 must find the same address both times. Types
    // 40 and 20 must leave the BAR alone although it is there.
    const Case cases[] = {
        {"type 60, second memory BAR", {.device = KEVRA_DEV_ID_VZ121_0, .msixBar = true}, true},
        {"type 60, third memory BAR", {.device = KEVRA_DEV_ID_VZ121_0, .flashBar = true, .msixBar = true}, true},
        {"type 64", {.device = KEVRA_DEV_ID_VZ123_0, .msixBar = true}, true},
        {"type 31", {.device = KEVRA_DEV_ID_VZ114_0, .msixBar = true}, true},
        {"type 40", {.device = KEVRA_DEV_ID_VZ116LAN_0, .msixBar = true}, false},
        {"type 20", {.device = KEVRA_DEV_ID_VZ111_0, .msixBar = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.shape);
        ASSERT_EQ(Open(0), TOVI_SUCCESS);
        EXPECT_EQ(Adapter().MsixPhysicalAddress, c.mapped ? kMsixBar : 0u);
        EXPECT_EQ(Adapter().MsixAddress != nullptr, c.mapped);
        // Listed in mapping order, so that the reversed list further down gives the expected order
        // of unmapping.
        const std::vector<Mapping> windows =
            c.mapped ? std::vector<Mapping>{kRegisterSet, kMsixWindow} : std::vector<Mapping>{kRegisterSet};
        EXPECT_EQ(Maps(), windows);
        Release();
        // The MSI-X window first.
        EXPECT_EQ(Unmaps(), std::vector<Mapping>(windows.rbegin(), windows.rend()));
    }
}

TEST_F(Vz10xInit, WithoutFlashDetectionTheFlashDescriptionIsClearedButItsBarTraced) {
    for (const UINT32 flags : {0u, 0x40000000u}) {
        SCOPED_TRACE(flags);
        // BARCTRL shows the flash through the register BAR, 128 KB in.
        Install({.device = KEVRA_DEV_ID_VZ123_0, .options = R"({"registers": {"0x05BBC": "0x0100"}})"});
        // Values left in the description beforehand. They show whether initialisation wipes it
        // (flags 0) or leaves it as it was (bit 30 set).
        TOVI_FLASH_INFORMATION& flash = direct_.FlashInfo;
        flash.FlashId = 0xBFD5;
        flash.UsableFlashSize = 0x80000;
        flash.ActualFlashSize = 0x100000;
        flash.FlashWritePercentage = 40;
        ASSERT_EQ(InitializeDirectly(flags), TOVI_SUCCESS);
        const bool detected = flags != 0;
        EXPECT_EQ(HasLine("Skipping flash identification. FLASH BAR = 0x00000000'F7C20000.\n"), !detected);
        EXPECT_EQ(HasLine("FLASH init specified. Detecting FLASH registers\n"), detected);
        EXPECT_TRUE(HasLine("  Flash BAR  = 0x00000000'F7C20000\n"));
        // The address is worked out in both cases: 0xF7C00000 plus 128 KB (0x20000) is 0xF7C20000,
        // the number in the traces above. Only the identifier, the sizes and the percentage are
        // cleared, and neither case maps the flash.
        EXPECT_EQ(flash.FlashAddress, kMemoryBar + 0x20000);
        EXPECT_EQ(flash.FlashId, detected ? 0xBFD5u : 0u);
        EXPECT_EQ(flash.UsableFlashSize, detected ? 0x80000u : 0u);
        EXPECT_EQ(flash.ActualFlashSize, detected ? 0x100000u : 0u);
        EXPECT_EQ(flash.FlashWritePercentage, detected ? 40u : 0u);
        EXPECT_EQ(flash.MappedFlashAddress, nullptr);
        EXPECT_EQ(ToviVz10xReleaseAdapter(d_), TOVI_SUCCESS);
    }
}

TEST_F(Vz10xInit, AVirtualFunctionIdentifierReadsOnlyTheLowByteOfItsFlags) {
    Install({.device = KEVRA_DEV_ID_VFADAPT_0});
    // The low byte of 0xC0000000 is 0, so bits 31 and 30 have no effect here: no FIFO
    // repartitioning and no flash detection. The trace and the adapter still carry the whole
    // value.
    ASSERT_EQ(Open(0xC0000000), TOVI_SUCCESS);
    EXPECT_TRUE(HasLine("  InitFlags       = 0xC0000000\n"));
    EXPECT_TRUE(HasLine("Skipping flash identification. FLASH BAR = 0x00000000'00000000.\n"));
    EXPECT_FALSE(HasLine("TXRX init flag specified. Repartitioning FIFO\n"));
    EXPECT_EQ(Adapter().InitFlags, 0xC0000000u);
    Close();
    // The low byte is 3 this time, which asks for both register windows and is refused as on a
    // physical function.
    EXPECT_EQ(Open(0x80000003), kInvalidParameter);
}

TEST_F(Vz10xInit, Type40KeepsCtrlExtForTheLoopbackCode) {
    Install({.device = KEVRA_DEV_ID_VZ116LAN_0});
    gbe_->Registers().Poke(kCtrlExt, 0x00C00000);
    ASSERT_EQ(InitializeDirectly(0x80000000), TOVI_SUCCESS);
    EXPECT_TRUE(HasLine("Storing EXT Status register for Jaltor loopback restoration\n"));
    ASSERT_NE(direct_.DeviceSpecific, nullptr);
    const auto* kept = static_cast<const UINT32*>(direct_.DeviceSpecific);
    // Compared with what the register holds now and not with the poked value, so the check does
    // not depend on whether initialisation itself changes other bits of CTRL_EXT.
    EXPECT_EQ(kept[0], gbe_->Registers().Peek(kCtrlExt));
    EXPECT_EQ(kept[1], 0u);
    EXPECT_EQ(ToviVz10xReleaseAdapter(d_), TOVI_SUCCESS);
    EXPECT_EQ(direct_.DeviceSpecific, nullptr);
}

// ---- the shared code's set-up ---------------------------------------------------------------------------------------

TEST_F(Vz10xInit, TheSharedCodeIsToldNotToResetThePhyWithoutBit28) {
    struct Case {
        UINT16 device;
        UINT32 flags;
        bool resetDisabled;
    };
    // Bit 28 (0x10000000) decides, and bit 31 alone does not lift the ban. The trace has to appear
    // in exactly the rows where the ban is set.
    const Case cases[] = {
        {KEVRA_DEV_ID_VZ121_0, 0, true},
        {KEVRA_DEV_ID_VZ121_0, 0x80000000, true},
        {KEVRA_DEV_ID_VZ121_0, 0x10000000, false},
        {KEVRA_DEV_ID_VZ115_0, 0, true},
        // The one VZ114 board takes the plain set-up, which leaves the PHY reset alone.
        {VZ10X_VZ114_SPECIAL_DEVICE_ID, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device << " " << c.flags);
        Install({.device = c.device});
        ASSERT_EQ(Open(c.flags), TOVI_SUCCESS);
        EXPECT_EQ(Hw().phy.reset_disable != FALSE, c.resetDisabled);
        EXPECT_EQ(HasLine("Disabling phy reset due to no unload driver init flag\n"), c.resetDisabled);
        Close();
    }
}

TEST_F(Vz10xInit, TheVthAndVqtTypesTakeThePhyThroughTheSoftwareFlag) {
    struct Case {
        UINT16 device;
        UINT32 flags;
        bool softwareFlag;
    };
    // The installed lock functions are compared by address. In the second row the plain
    // software-flag pair has been put in and then replaced, so what is seen is the state after the
    // whole initialisation, not after the set-up step.
    const Case cases[] = {
        {KEVRA_DEV_ID_VTH8LAN_0, 0, true},
        // The full initialisation's queue count is the first PHY access: it identifies the PHY through the shared
        // code, whose PHY set-up installs the family's own locks again.
        {KEVRA_DEV_ID_VTH8LAN_0, 0x80000000, false},
        {KEVRA_DEV_ID_VQT_KMO_0, 0, true},
        {KEVRA_DEV_ID_VZ121_0, 0x80000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device << " " << c.flags);
        Install({.device = c.device});
        ASSERT_EQ(Open(c.flags), TOVI_SUCCESS);
        const kevra_hw& hw = Hw();
        EXPECT_EQ(hw.phy.ops.acquire == kevra_acquire_swflag_vth8lan_zj, c.softwareFlag);
        EXPECT_EQ(hw.phy.ops.release == kevra_release_swflag_vth8lan_zj, c.softwareFlag);
        Close();
    }
}

// The special copper board with an M88 PHY, set up first as if it were another board of the family.
TEST_F(Vz10xInit, TheSpecialVz114TakesThePlainSetUpAndReadsItsPhyWithoutTheSharedLocks) {
    Install({.device = VZ10X_VZ114_SPECIAL_DEVICE_ID,
             .options = R"({"phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410CD0"}]}})"});
    // Bit 28 is given here so that the disabled PHY reset plays no part until the second set-up
    // below runs without it.
    ASSERT_EQ(InitializeDirectly(0x10000000), TOVI_SUCCESS);
    kevra_hw& hw = *ToviVz10xSharedCode(&direct_);
    // Under another identifier the full set-up keeps the family's semaphore around PHY accesses.
    direct_.VendorInfo.Device = KEVRA_DEV_ID_VZ114_1;
    EXPECT_EQ(_ToviVz10xInitializeSharedCode(&direct_, 0x90000000), TOVI_SUCCESS);
    EXPECT_NE(hw.phy.ops.acquire, nullptr);
    EXPECT_NE(hw.phy.ops.release, nullptr);

    direct_.VendorInfo.Device = VZ10X_VZ114_SPECIAL_DEVICE_ID;
    // Clearing the identifier means that the value found afterwards must have been read from the
    // PHY again. The locks were seen to be non-null just before, so the null pointers below must
    // come from this second set-up.
    hw.phy.id = 0;
    SystemLog().clear();
    EXPECT_EQ(_ToviVz10xInitializeSharedCode(&direct_, 0x80000000), TOVI_SUCCESS);
    EXPECT_EQ(hw.phy.id, PHYID_M88_6);
    EXPECT_EQ(hw.phy.ops.acquire, nullptr);
    EXPECT_EQ(hw.phy.ops.release, nullptr);
    EXPECT_EQ(hw.phy.ops.check_polarity, kevra_check_polarity_m88);
    // No bit 28, and still the PHY may be reset.
    EXPECT_FALSE(hw.phy.reset_disable);
    EXPECT_FALSE(HasLine("Disabling phy reset due to no unload driver init flag\n"));
    EXPECT_EQ(ToviVz10xReleaseAdapter(d_), TOVI_SUCCESS);
}

// ---- start, stop, reset -------------------------------------------------------------------------------------------

TEST_F(Vz10xInit, StartRunsTheHardwareInitialisationOnlyForItsFlagsAndOnlyOnce) {
    struct Case {
        UINT16 device;
        UINT32 flags;
        bool initialises;
        bool reloads;
    };
    // Bit 30 or bit 24 brings the hardware initialisation, and bit 31 alone does not. 0xC8000000
    // adds bit 27 to bit 30, which also turns on the PCI command register trace checked below.
    const Case cases[] = {
        {KEVRA_DEV_ID_VZ123_0, 0x80000000, false, false},
        {KEVRA_DEV_ID_VZ123_0, 0, false, false},
        {KEVRA_DEV_ID_VZ123_0, 0x40000000, true, true},
        {KEVRA_DEV_ID_VZ123_0, 0x01000000, true, true},
        {KEVRA_DEV_ID_VZ123_0, 0xC8000000, true, true},
        // Type 60 initialises without the EEPROM reload.
        {KEVRA_DEV_ID_VZ121_0, 0x40000000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device << " " << c.flags);
        Install({.device = c.device});
        ASSERT_EQ(Open(c.flags), TOVI_SUCCESS);
        // Drops the traces of the opening, so the counts below belong to the start alone.
        Forget();
        const uint64_t before = NowMs();
        EXPECT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
        EXPECT_GE(NowMs() - before, 500u) << "the stop first";
        EXPECT_FALSE(Adapter().AdapterStopped);
        EXPECT_EQ(Adapter().AdapterInitialized != FALSE, c.initialises);
        EXPECT_EQ(Lines(kEnteringInitHardware), c.initialises ? 1u : 0u);
        EXPECT_EQ(HasLine("Reading MAC Address from shared code\n"), c.initialises);
        EXPECT_EQ(HasLine("Entering _ToviVz10xPerformHardwareReset\n"), c.initialises);
        EXPECT_EQ(Lines(kEepromReload), c.reloads ? 1u : 0u);
        EXPECT_EQ(HasLine("Enabling PCI command register (PCI writes)\n"), (c.flags & 0x08000000) != 0);

        // A running adapter: nothing, not even the stop.
        Forget();
        const uint64_t again = NowMs();
        EXPECT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
        // The stop that begins a real start takes 500 ms, so a shorter time shows that the second
        // start returned before it.
        EXPECT_LT(NowMs() - again, 500u);
        EXPECT_TRUE(HasLine("Adapter is already started, exiting ToviVz10xStartAdapter\n"));
        EXPECT_EQ(Lines(kEnteringInitHardware), 0u);

        // Stopped and started again: an initialised adapter is not initialised twice.
        ASSERT_EQ(ToviStopAdapter(h_), TOVI_SUCCESS);
        Forget();
        EXPECT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
        // The skip message belongs to the rows whose flags ask for the initialisation. In the
        // others it is not attempted at all, so there is nothing to skip and no line.
        EXPECT_EQ(HasLine("Initialization skipped because NIC is already initialized.\n"), c.initialises);
        EXPECT_FALSE(HasLine("Reading MAC Address from shared code\n"));
        Close();
    }
}

TEST_F(Vz10xInit, TheHardwareResetLooksForAMissingPhyOfTheVqtKindsAThousandTimes) {
    Install({.device = KEVRA_DEV_ID_VQTLAN_0});
    ASSERT_EQ(Open(0x40000000), TOVI_SUCCESS);
    Forget();
    const uint64_t before = NowMs();
    EXPECT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    std::vector<std::string> tries;
    // The tries are numbered from 0, so a thousand of them end at 999. A missing PHY is no
    // failure: the start has returned success before the lines are counted.
    for (const std::string& text : Traces(TOVI_DEBUG_ADAPTER_START)) {
        if (text.rfind("VQT Phy not detected, detect try #", 0) == 0) tries.push_back(text);
    }
    ASSERT_EQ(tries.size(), 1000u);
    EXPECT_EQ(tries.front(), "VQT Phy not detected, detect try #0\n");
    EXPECT_EQ(tries.back(), "VQT Phy not detected, detect try #999\n");
    // Half a second for the stop at the beginning of the start, then on average at least a
    // millisecond for each of the 1000 tries.
    EXPECT_GE(NowMs() - before, 500u + 1000u);
}

TEST_F(Vz10xInit, AType40PhyIsIdentifiedAtTheHardwareResetAndResetWithTheAdapter) {
    constexpr char kVz139Options[] = R"({"phy": {"phys": [{"address": 1, "kind": "vz139"}]}})";
    Install({.device = KEVRA_DEV_ID_VZ116LAN_0, .options = kVz139Options});
    // Bit 30 without bit 31: the opening leaves the PHY unidentified, as the next assertion makes
    // sure, and the hardware reset in the start has to find it.
    ASSERT_EQ(Open(0x40000000), TOVI_SUCCESS);
    ASSERT_EQ(Hw().phy.type, kevra_phy_unknown);
    Forget();
    EXPECT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    EXPECT_EQ(Hw().phy.id, PHYID_VZ139);
    const std::vector<std::string> lines = Traces(TOVI_DEBUG_ADAPTER_START);
    const auto entering = std::ranges::find(lines, "Entering wyd2-soltrim PHY detection.\n");
    ASSERT_NE(entering, lines.end());
    // The closing line contains the PHY type found, so it is built from the shared code's record
    // after the start. Searching from the opening line onward proves that it comes later.
    const std::string ending =
        "Ending wyd2-soltrim PHY detection, phy type = " + std::to_string(static_cast<int>(Hw().phy.type)) + ".\n";
    EXPECT_NE(std::find(entering, lines.end(), ending), lines.end()) << ending;
    // Known now: the next hardware reset does not look again.
    ASSERT_EQ(ToviStopAdapter(h_), TOVI_SUCCESS);
    // Set back by hand, because a start after a mere stop skips the hardware initialisation, and
    // then the reset under test would not run at all.
    Adapter().AdapterInitialized = FALSE;
    Forget();
    EXPECT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    EXPECT_TRUE(HasLine("Entering _ToviVz10xPerformHardwareReset\n"));
    EXPECT_FALSE(HasLine("Entering wyd2-soltrim PHY detection.\n"));

    // A PHY that is known is reset by the adapter's reset.
    Forget();
    EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
    EXPECT_TRUE(HasLine("Calling into shared code to reset the PHY\n"));
    Release();
    // This adapter was opened without bit 31, so its release does not reset the hardware or the
    // PHY, even though the PHY is known by now. The opening with 0x80000000 below shows the other
    // case.
    EXPECT_FALSE(HasLine("Resetting the PHY\n"));

    // The full set-up identifies it at once, and the release resets it.
    Install({.device = KEVRA_DEV_ID_VZ116LAN_0, .options = kVz139Options});
    ASSERT_EQ(Open(0x80000000), TOVI_SUCCESS);
    EXPECT_EQ(Hw().phy.id, PHYID_VZ139);
    Release();
    EXPECT_TRUE(HasLine("Resetting the PHY\n"));
}

TEST_F(Vz10xInit, StopWaitsHalfASecondAndEveryEntryChecksItsHandle) {
    Install({.device = KEVRA_DEV_ID_VZ123_0});
    ASSERT_EQ(Open(0), TOVI_SUCCESS);
    ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    Forget();
    const uint64_t before = NowMs();
    EXPECT_EQ(ToviStopAdapter(h_), TOVI_SUCCESS);
    EXPECT_GE(NowMs() - before, 500u);
    EXPECT_TRUE(Adapter().AdapterStopped);
    EXPECT_TRUE(HasLine("Stopping the transmit unit, receive unit, and masking off interrupts\n"));

    // The module's entries are called directly, without the library in between, so the refusal
    // must come from their own check of the handle. A null handle gets the same status as a stale
    // one.
    EXPECT_EQ(ToviVz10xStartAdapter(stale_.get()), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xStopAdapter(stale_.get()), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xResetAdapter(stale_.get()), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xReleaseAdapter(stale_.get()), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xStartAdapter(nullptr), kAdapterHandleInvalid);
}

TEST_F(Vz10xInit, ResetRestoresTheDefaultsAndStartsAgainWithTheHardwareInitialisation) {
    Install({.device = KEVRA_DEV_ID_VZ123_0});
    ASSERT_EQ(Open(0x40000000), TOVI_SUCCESS);
    ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    TOVI_ADAPTER_STRUCTURE& adapter = Adapter();
    ASSERT_TRUE(adapter.AdapterInitialized);
    // Three settings are moved away from their defaults. The reset must bring them back, the
    // offload mask from 0x3 to 0x50, since otherwise values of the earlier run would carry over
    // into the restarted adapter.
    adapter.OffloadInfo.EnabledOffload = 0x3;
    InterfaceOf(adapter).LoopbackMode = static_cast<TOVI_LOOPBACK_MODE>(1);
    ToviVz10xSharedCode(&adapter)->mac.get_link_status = TRUE;
    Forget();

    EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
    EXPECT_EQ(adapter.OffloadInfo.EnabledOffload, 0x50u);
    EXPECT_EQ(InterfaceOf(adapter).LoopbackMode, TOVI_LOOPBACK_MODE_NONE);
    EXPECT_FALSE(ToviVz10xSharedCode(&adapter)->mac.get_link_status);
    EXPECT_FALSE(adapter.AdapterStopped);
    // The flag was cleared: the hardware is initialised again, EEPROM reload included.
    EXPECT_EQ(Lines(kEnteringInitHardware), 1u);
    EXPECT_FALSE(HasLine("Initialization skipped because NIC is already initialized.\n"));
    EXPECT_EQ(Lines(kEepromReload), 1u);
    EXPECT_TRUE(adapter.AdapterInitialized);
    // No PHY was identified.
    EXPECT_FALSE(HasLine("Calling into shared code to reset the PHY\n"));
}

TEST_F(Vz10xInit, ResetWithoutHardwareInitialisationLeavesTheAdapterUninitialised) {
    Install({.device = KEVRA_DEV_ID_VZ123_0});
    ASSERT_EQ(Open(0), TOVI_SUCCESS);
    // Set by hand, since flags 0 do not bring the hardware initialisation that would set it. The
    // reset clears it and the start that follows does not set it again, but the adapter does end
    // up running.
    Adapter().AdapterInitialized = TRUE;
    EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
    EXPECT_FALSE(Adapter().AdapterInitialized);
    EXPECT_FALSE(Adapter().AdapterStopped);
}

// The first VZ106 revision takes its MAC reset only through the I/O window.
TEST_F(Vz10xInit, ResetOfAnAdapterWhoseMacResetNeedsTheMissingIoBarFails) {
    // Bit 26 of the register at offset 0, which the loop below looks for in the logged writes.
    constexpr UINT32 kCtrlDeviceReset = 1u << 26;
    for (const bool ioBar : {true, false}) {
        SCOPED_TRACE(ioBar);
        Install({.device = KEVRA_DEV_ID_VZ106_0, .ioBar = ioBar});
        ASSERT_EQ(Open(0x40000000), TOVI_SUCCESS);
        Forget();
        EXPECT_EQ(ToviResetAdapter(h_), ioBar ? TOVI_SUCCESS : ToviMakeCode(TOVI_ERR_ADAPTER_RESET_FAILED));
        // Counted twice on purpose of comparison: resets the simulated controller carried out, and
        // writes that asked for one. With the I/O BAR both are 1; without it both are 0, so no
        // reset was tried through the memory window instead.
        EXPECT_EQ(gbe_->DeviceResets(), ioBar ? 1u : 0u);
        size_t resetWrites = 0;
        for (const vz10x_test::RegisterAccess& write : Writes()) {
            resetWrites += write.offset == 0x0000 && (write.value & kCtrlDeviceReset) != 0 ? 1 : 0;
        }
        EXPECT_EQ(resetWrites, ioBar ? 1u : 0u);
        // Not reset, so neither initialised nor started: the next start tries again.
        EXPECT_EQ(static_cast<bool>(Adapter().AdapterInitialized), ioBar);
        EXPECT_EQ(static_cast<bool>(Adapter().AdapterStopped), !ioBar);
        Close();
    }
}

TEST_F(Vz10xInit, ResetOfType40ZeroesTheWholeFifo) {
    Install({.device = KEVRA_DEV_ID_VZ116LAN_0});
    ASSERT_EQ(Open(0), TOVI_SUCCESS);
    Forget();
    EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
    EXPECT_TRUE(HasLine("Zeroing WYD-2 FIFO by writing zeroes through all of it\n"));
    std::vector<vz10x_test::RegisterAccess> fifo;
    for (const vz10x_test::RegisterAccess& access : Log()) {
        // The window from 0x10000 up to but not including 0x18000 is 32 KB, which makes 0x8000 / 4
        // = 8192 dwords with the last at 0x17FFC.
        if (access.write && access.offset >= 0x10000 && access.offset < 0x18000) fifo.push_back(access);
    }
    ASSERT_EQ(fifo.size(), 8192u);
    EXPECT_EQ(fifo.front().offset, 0x10000u);
    EXPECT_EQ(fifo.back().offset, 0x17FFCu);
    for (size_t at = 0; at < fifo.size(); ++at) {
        // Checks the place as well as the value, so a gap, a repeated dword or another order fails
        // even when the total is right.
        EXPECT_EQ(fifo[at].offset, 0x10000u + 4 * at);
        EXPECT_EQ(fifo[at].value, 0u);
    }
}

TEST_F(Vz10xInit, ResetOfType64SetsThePcsLinkControlWhenCtrlExtBit23IsSet) {
    for (const bool bit23 : {true, false}) {
        SCOPED_TRACE(bit23);
        Install({.device = KEVRA_DEV_ID_VZ123_0});
        ASSERT_EQ(Open(0), TOVI_SUCCESS);
        gbe_->Registers().Poke(kCtrlExt, bit23 ? 0x00800000 : 0);
        // The reset should turn 0x00040005 into 0x00010005: bit 18 is cleared, bit 16 is set and
        // the low bits stay. With bit 23 of CTRL_EXT clear the register must not be written at
        // all.
        gbe_->Registers().Poke(kPcsLctl, 0x00040005);
        Forget();
        EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
        const std::vector<vz10x_test::RegisterAccess> writes = Accesses(true, kPcsLctl);
        if (bit23) {
            ASSERT_FALSE(writes.empty());
            // The last write is what the register is left with, so any writes before it do not
            // matter.
            EXPECT_EQ(writes.back().value, 0x00010005u);
        } else {
            EXPECT_TRUE(writes.empty());
        }
        Close();
    }
}

TEST_F(Vz10xInit, ResetOfTheVqtKindsTurnsOffK1AndWirelokByType) {
    struct Case {
        UINT16 device;
        bool k1;
        bool wirelok;
    };
    // The two steps are independent: VQTLAN has K1 alone, VQT_KMO Wirelok alone, VQT2LAN both and
    // VTH10LAN neither.
    const Case cases[] = {
        {KEVRA_DEV_ID_VQTLAN_0, true, false},
        {KEVRA_DEV_ID_VQT2LAN_0, true, true},
        {KEVRA_DEV_ID_VQT_KMO_0, false, true},
        {KEVRA_DEV_ID_VTH10LAN_0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device);
        Install({.device = c.device});
        ASSERT_EQ(Open(0), TOVI_SUCCESS);
        Forget();
        EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
        EXPECT_EQ(HasLine("ResetAdapter: Disabling K1\n"), c.k1);
        EXPECT_EQ(HasLine("ResetAdapter: VQT2 disabling Wirelok\n"), c.wirelok);
        Close();
    }
}

TEST_F(Vz10xInit, ResetOfAFirstRevisionAboveType67FixesItsInterruptAndQueueRegisters) {
    constexpr UINT32 kIvar0 = 0x1700;
    constexpr UINT32 kIvarMisc = 0x1740;
    for (const UINT8 revision : {0, 1}) {
        // Cast to int because UINT8 would be streamed as a character.
        SCOPED_TRACE(static_cast<int>(revision));
        Install({.device = KEVRA_DEV_ID_VZ126_0});
        // Must come before the opening, so that the adapter is initialised with this revision
        // already in configuration space.
        function_->SetRevision(revision);
        ASSERT_EQ(Open(0), TOVI_SUCCESS);
        // Start values that make the changes visible. IVAR0 and IVAR_MISC are non-zero, so both
        // are reported on revision 0; IVAR1 is not touched here and must not be reported.
        gbe_->Registers().Poke(0x1514, 0x00000001);
        gbe_->Registers().Poke(kIvar0, 0x00000081);
        gbe_->Registers().Poke(kIvarMisc, 0x00008000);
        gbe_->Registers().Poke(0xE028, 0xFFFFFFFF);
        gbe_->Registers().Poke(0xC028, 0x00000000);
        Forget();
        EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
        const bool fixed = revision == 0;
        EXPECT_EQ(HasLine("[HLDV WO]  IVAR0 not set to 0\n"), fixed);
        EXPECT_FALSE(HasLine("[HLDV WO]  IVAR1 not set to 0\n"));
        EXPECT_EQ(HasLine("[HLDV WO]  MISC IVAR_MISC not set to 0\n"), fixed);
        // Gives the last value written to a register, or an empty optional if there was no write.
        // On revision 1 the three registers must not be written at all, not even with their old
        // value.
        const auto last = [&](UINT32 reg) {
            const std::vector<vz10x_test::RegisterAccess> writes = Accesses(true, reg);
            return writes.empty() ? std::optional<uint64_t>() : writes.back().value;
        };
        // 0x1 becomes 0x11, so bit 4 is added. In the next two registers bits 16 to 20 are set to
        // 2 and the rest is kept: all ones become 0xFFE2FFFF and zero becomes 0x00020000.
        EXPECT_EQ(last(0x1514), fixed ? std::optional<uint64_t>(0x00000011) : std::nullopt);
        EXPECT_EQ(last(0xE028), fixed ? std::optional<uint64_t>(0xFFE2FFFF) : std::nullopt);
        EXPECT_EQ(last(0xC028), fixed ? std::optional<uint64_t>(0x00020000) : std::nullopt);
        Close();
    }
}

// ---- release --------------------------------------------------------------------------------------------------------

TEST_F(Vz10xInit, ReleaseStopsAndResetsOnlyWithBit31ButAlwaysUnmaps) {
    for (const UINT32 flags : {0x80000000u, 0u}) {
        SCOPED_TRACE(flags);
        Install({.device = KEVRA_DEV_ID_VZ123_0, .msixBar = true});
        ASSERT_EQ(Open(flags), TOVI_SUCCESS);
        Forget();
        const uint64_t before = NowMs();
        Close();
        const bool full = flags != 0;
        // The 500 ms of the stop and at least 10 ms for the reset. Without bit 31 neither takes
        // place, so the time must stay below the sum.
        EXPECT_EQ(NowMs() - before >= 510, full);
        EXPECT_EQ(HasLine("Stopping the adapter\n"), full);
        EXPECT_EQ(HasLine("Resetting the hardware\n"), full);
        EXPECT_EQ(HasLine(kEepromReload), full);
        const std::vector<vz10x_test::RegisterAccess> ctrlExt = Accesses(true, kCtrlExt);
        // Bit 13 of CTRL_EXT is written together with the EEPROM reload, so the register log has
        // to agree with the trace above.
        EXPECT_EQ(std::ranges::any_of(ctrlExt, [](const auto& write) { return (write.value & 0x2000) != 0; }), full);
        // Its text ends without a newline, which the log then adds.
        const std::vector<std::string> release = Traces(TOVI_DEBUG_RELEASE);
        ASSERT_FALSE(release.empty());
        // Only the beginning is compared, since more text follows it on the line.
        EXPECT_EQ(release.front().rfind("ToviVz10xReleaseAdapter: Begin ", 0), 0u);
        EXPECT_TRUE(HasLine("Freeing tx/rx resources\n"));
        EXPECT_TRUE(HasLine("Unmapping registerset and flash\n"));
        // Unmapped the other way round from mapping, MSI-X window first, and with either value of
        // the flags: bit 31 governs the stop and the reset, not the giving back of the windows.
        EXPECT_EQ(Unmaps(), (std::vector<Mapping>{kMsixWindow, kRegisterSet}));
    }
}

TEST_F(Vz10xInit, ReleaseUnmapsTheFlashWindowByItsType) {
    struct Case {
        UINT16 device;
        UINT32 length;
    };
    // The VTH/VQT types map the flash controller's registers, not the flash. (Types without an MSI-X window: from
    // type 60 on, a flash BAR and no third memory BAR would be taken for it.)
    for (const Case& c : {Case{KEVRA_DEV_ID_VZ116LAN_0, 0x80000}, Case{KEVRA_DEV_ID_VTH8LAN_0, 160}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device);
        Install({.device = c.device, .flashBar = true});
        machine_.AddMemory(kFlashBar, std::vector<uint8_t>(0x80000, 0xFF));
        TOVI_FLASH_INFORMATION& flash = direct_.FlashInfo;
        flash.FlashAddress = kFlashBar;
        flash.UsableFlashSize = 0x80000;
        UINT32 length = c.length;
        // The test maps the flash itself, because initialisation leaves MappedFlashAddress null.
        // From here the window belongs to the adapter, whose release has to unmap it with the same
        // length. The length is passed by pointer, so a copy of the constant row's value is handed
        // over.
        ASSERT_EQ(ToviMmapAddress(&flash.MappedFlashAddress, kFlashBar, &length), TOVI_SUCCESS);
        // Flash detection keeps the description.
        ASSERT_EQ(InitializeDirectly(0x40000000), TOVI_SUCCESS);
        Forget();
        EXPECT_EQ(ToviVz10xReleaseAdapter(d_), TOVI_SUCCESS);
        EXPECT_EQ(flash.MappedFlashAddress, nullptr);
        // Here the register set goes first and the flash window after it.
        EXPECT_EQ(Unmaps(), (std::vector<Mapping>{kRegisterSet, {kFlashBar, c.length}}));
    }
}

TEST_F(Vz10xInit, ReleaseFreesEveryRecordTheModuleHolds) {
    Install({.device = KEVRA_DEV_ID_VZ116LAN_0});
    ASSERT_EQ(InitializeDirectly(0x80000000), TOVI_SUCCESS);
    ASSERT_NE(direct_.AdapterInterface, nullptr);
    ASSERT_NE(direct_.DeviceSpecific, nullptr);
    // Both records are hung on the adapter by the test and must come from ToviAllocateMemory. The
    // adapter owns them from then on, and the release frees them and clears the pointers, so the
    // test must not free them itself.
    direct_.IpSecInfo.SaInfo = static_cast<TOVI_IPSEC_SA_INFO*>(ToviAllocateMemory(sizeof(TOVI_IPSEC_SA_INFO)));
    direct_.FiveTupleInfo.FilterInfo =
        static_cast<TOVI_5TUPLE_FILTER_INFO*>(ToviAllocateMemory(sizeof(TOVI_5TUPLE_FILTER_INFO)));
    Forget();
    EXPECT_EQ(ToviVz10xReleaseAdapter(d_), TOVI_SUCCESS);
    EXPECT_EQ(direct_.AdapterInterface, nullptr);
    EXPECT_EQ(direct_.DeviceSpecific, nullptr);
    EXPECT_EQ(direct_.IpSecInfo.SaInfo, nullptr);
    EXPECT_EQ(direct_.FiveTupleInfo.FilterInfo, nullptr);
    // The cleared pointers guard against a second use of freed records, and the single unmapping
    // below shows that the register set was given back just once.
    EXPECT_EQ(direct_.RegisterSet, nullptr);
    EXPECT_TRUE(HasLine("Freed up IpSec SA Info structures.\n"));
    EXPECT_EQ(Unmaps(), (std::vector<Mapping>{kRegisterSet}));
}

}  // namespace
