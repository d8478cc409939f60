/*
 * Runs the adapter lifecycle against a simulated machine with a PCI function, the driver, a
 * network interface and a system log. The fixture rebuilds that machine and resets the library's
 * global state around each test, because the adapter table and the module slots outlive a single
 * test. Tests plug scripted modules into numbered slots, call the public functions, then compare
 * the returned status and handle with the table, the driver's mark, the interface flags and the
 * log. Failures are provoked through the module options, the driver's answers or a limit on heap
 * allocations, and each limit is lifted again before the test goes on.
 */
#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/net/sim_net.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_test::kAdapterHandleInvalid;
using tovi_test::kAdapterInitFailed;
using tovi_test::kAdapterResetFailed;
using tovi_test::kDriverConnectionFailed;
using tovi_test::kMakerVendorId;
using tovi_test::kNoValiditySignature;
using tovi_test::kResourceAllocationFailed;
using tovi_test::kWrongModule;
using tovi_test_module::Call;
using tovi_test_module::ScopedModule;

// Bit 28, the one initialisation strips from the flags it passes on for a virtual function.
constexpr UINT32 kTakeFromDriver = 0x10000000;
// Bit 31, which initialisation refuses in driverless mode.
constexpr UINT32 kFull = 0x80000000;

// The test adapter and one the test module does not know.
constexpr UINT16 kDeviceId = 0x5A01;
// Given to a module that must not recognise the installed adapter.
constexpr UINT16 kOtherDeviceId = 0x5A7F;
constexpr UINT64 kBar0 = 0xF0000000;
constexpr UINT32 kBar0Size = 0x20000;
const std::pair<UINT16, UINT16> kAdapter{kMakerVendorId, kDeviceId};

// A marker that is only compared and never followed. It tells a handle that was not written from
// one set to null.
TOVI_ADAPTER_HANDLE const kUntouched = reinterpret_cast<TOVI_ADAPTER_HANDLE>(0x5EED);

// Looks at the table directly, so an adapter left behind is seen even when the caller's handle is
// null.
bool TableEmpty() {
    for (const auto* entry : Global_ToviAdapters) {
        if (entry != nullptr) return false;
    }
    return true;
}

TOVI_ADAPTER_STRUCTURE& AdapterOf(TOVI_ADAPTER_HANDLE handle) {
    return *static_cast<TOVI_ADAPTER_STRUCTURE*>(handle);
}

// A machine with the driver loaded, the adapter at 0000:03:00.0 with its
// registers behind BAR 0, and eth1 up at its address.
class LifecycleTest : public ::testing::Test {
protected:
    // The machine is complete before ToviInitializeOs runs, since the library starts against
    // whatever is installed by then. ResetLibrary goes first, so no state of an earlier test meets
    // the new machine.
    void SetUp() override {
        ResetLibrary();
        machine_ = &sim::Reset();
        log_ = &machine_->AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
        driver_ = sim::ToviDriver::Install(*machine_, {.loaded = true});
        function_ = sim::InstallPciFunction(*machine_, tovi_test::Address(3, 0), kMakerVendorId, kDeviceId);
        function_->SetBar(0, sim::PciBar{.kind = sim::PciBarKind::kMemory32, .address = kBar0, .size = kBar0Size});
        function_->SetWord(4, 0x0006);  // memory decoding and bus master, as the network driver left it
        function_->SetSubsystem(0x1E7D, 0x0A0B);
        function_->SetRevision(0x03);
        registers_ = std::make_shared<tovi_test::RecordingRegisters>();
        function_->BindRegisters(0, registers_);
        network_ = sim::Network::Install(*machine_, {});
        network_->AddInterface({.name = "eth1", .busInfo = "0000:03:00.0"});

        ::testing::internal::CaptureStdout();
        // Output of the start is captured to keep it out of the test log. The capture ends before
        // the assertion, so a failed start doesn't leave it open.
        const TOVI_STATUS started = ToviInitializeOs();
        (void)::testing::internal::GetCapturedStdout();
        ASSERT_EQ(started, 0u);
    }

    void TearDown() override {
        // Adapters a test left live, for instance after a failed assertion, are released while the
        // OS part still runs. Release only sets entries to null, so walking the table meanwhile is
        // fine.
        for (auto& entry : Global_ToviAdapters) {
            if (entry != nullptr) ToviReleaseAdapter(entry);
        }
        ToviExitOs();
        ResetLibrary();
    }

    // Called before and after each test. The -1 switches the heap failure off, so a limit left by
    // a test that stopped early can't reach the next one.
    static void ResetLibrary() {
        tovicodes_testing::ResetState();
        device_i_testing::ResetState();
        tovimodules_testing::ResetState();
        tovi_test::ResetOsState();
        tovi_test::ForgetKeptValues();
        os_i_testing::FailHeapAllocationsAfter(-1);
        Global_DriverlessMode = FALSE;
    }

    static _TOVI_DEVICE_LOCATION Location() { return tovi_test::Slot(3, 0); }

    // Asks the simulated driver rather than the library, so the mark is seen from the receiving
    // side.
    bool Marked() const { return driver_->MarkedInUse(sim::ToviPciLocation(3, 0, 0)); }
    // An interface that isn't there counts as down.
    bool InterfaceUp() const { return (network_->Flags("eth1").value_or(0) & IFF_UP) != 0; }

    // The flags writes of eth1, each as "up" or "down".
    std::vector<std::string> FlagWrites() const {
        std::vector<std::string> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("net_flags")) {
            if (event.subject == "eth1") writes.push_back((event.value & IFF_UP) != 0 ? "up" : "down");
        }
        return writes;
    }

    // The debug lines written since the last call, without their prefix.
    std::vector<std::string> DebugLines() {
        // Each line is cut after its first ": " only, so "prefix: InitFlags: 0x08000000" gives
        // "InitFlags: 0x08000000". A line without ": " is kept whole, but an unprefixed line that
        // contains one would lose its beginning.
        std::vector<std::string> lines;
        size_t start = 0;
        const std::string& text = log_->Content();
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A last line without a newline ends at the end of the text; start then moves past the
            // size and the loop stops.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            const size_t prefix = line.find(": ");
            lines.push_back(prefix == std::string::npos ? line : line.substr(prefix + 2));
            start = end + 1;
        }
        // Emptying the log is what makes the next call return new lines only. The collected lines
        // are copies and survive it; text refers to the log itself and is empty from here on.
        log_->Content().clear();
        return lines;
    }

    sim::Machine* machine_ = nullptr;
    sim::FileNode* log_ = nullptr;
    std::shared_ptr<sim::ToviDriver> driver_;
    std::shared_ptr<sim::PciFunction> function_;
    std::shared_ptr<tovi_test::RecordingRegisters> registers_;
    std::shared_ptr<sim::Network> network_;
};

// ---- what initialisation refuses before it takes a slot -----------------------------------

TEST_F(LifecycleTest, TheStandInsAloneRecogniseNothing) {
    // No ScopedModule is installed here, so a real location gets the same answers as a null one.
    _TOVI_DEVICE_LOCATION location = Location();
    EXPECT_EQ(ToviGetDeviceFamily(&location), 0xFFFFFFFFu);
    EXPECT_EQ(ToviGetDeviceFamily(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(ToviIsSupportedDeviceLocation(&location), FALSE);
    EXPECT_EQ(ToviIsSupportedDeviceLocation(nullptr), FALSE);
    TOVI_ADAPTER_HANDLE handle = kUntouched;
    EXPECT_EQ(ToviInitializeAdapter(location, nullptr, &handle, 0), kWrongModule);
    EXPECT_EQ(handle, kUntouched);
}

TEST_F(LifecycleTest, AnUnknownDeviceLeavesTheHandleAndTheTableUntouched) {
    // The module sits in slot 2 but lists only the other device id, so initialisation stops at the
    // support check. The take-from-driver flag is set to show that the device isn't marked on that
    // path either.
    ScopedModule module(2, {.devices = {{kMakerVendorId, kOtherDeviceId}}});
    TOVI_ADAPTER_HANDLE handle = kUntouched;
    EXPECT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, kTakeFromDriver), kWrongModule);
    EXPECT_EQ(handle, kUntouched);
    EXPECT_TRUE(TableEmpty());
    EXPECT_FALSE(Marked());
    EXPECT_TRUE(module.CallsOf("InitializeAdapter").empty());
    EXPECT_EQ(ToviGetDeviceFamily(nullptr), 0xFFFFFFFFu);
}

TEST_F(LifecycleTest, FullInitialisationWithoutTheDriverFailsBeforeTheLocationIsRead) {
    ScopedModule module(2, {.devices = {kAdapter}});
    // Both conditions are needed for this refusal: driverless mode and the full flag.
    Global_DriverlessMode = TRUE;
    TOVI_ADAPTER_HANDLE handle = kUntouched;
    EXPECT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, kFull), kDriverConnectionFailed);
    EXPECT_EQ(handle, kUntouched);
    EXPECT_TRUE(module.Calls().empty()) << "no module was asked about the device";
    // The null handle is tested first and with no flags, so the status can't come from the
    // driverless check.
    EXPECT_EQ(ToviInitializeAdapter(Location(), nullptr, nullptr, 0), TOVI_INVALID_PARAMETER);
}

// ---- slots ------------------------------------------------------------------------------------

TEST_F(LifecycleTest, The129thAdapterFindsNoSlotAndAReleasedSlotIsTakenFirst) {
    ScopedModule module(2, {.devices = {kAdapter}, .registerBytes = 0x1000});
    // A library location is taken as it is, without a scan of the bus for each adapter.
    _TOVI_DEVICE_LOCATION location = Location();
    location.OsDeviceLocation.Signature = TOVI_DEVICE_SIGNATURE;
    std::vector<TOVI_ADAPTER_HANDLE> handles(TOVI_MAX_ADAPTERS);
    for (UINT32 i = 0; i < TOVI_MAX_ADAPTERS; ++i) {
        ASSERT_EQ(ToviInitializeAdapter(location, nullptr, &handles[i], 0), 0u) << i;
        // The table fills from index 0 upwards, which the release part below relies on.
        ASSERT_EQ(Global_ToviAdapters[i], handles[i]);
    }
    TOVI_ADAPTER_HANDLE handle = kUntouched;
    EXPECT_EQ(ToviInitializeAdapter(location, nullptr, &handle, 0), kAdapterInitFailed);
    // The handle is null here and not kUntouched: once the slot search has run, its result is
    // stored even when it found nothing.
    EXPECT_EQ(handle, nullptr);

    // Index 7 is released before 5, so a search that reused slots in order of release would pick
    // 7.
    ASSERT_EQ(ToviReleaseAdapter(handles[7]), 0u);
    ASSERT_EQ(ToviReleaseAdapter(handles[5]), 0u);
    ASSERT_EQ(ToviInitializeAdapter(location, nullptr, &handle, 0), 0u);
    EXPECT_EQ(Global_ToviAdapters[5], handle) << "the lowest free index";
    EXPECT_EQ(Global_ToviAdapters[7], nullptr);
}

TEST_F(LifecycleTest, AStructureOrPrivateBlockThatCannotBeAllocatedLeavesNoEntry) {
    ScopedModule module(2, {.devices = {kAdapter}});
    // The structure is the first heap block initialisation asks for, its private block the second.
    for (long successes : {0L, 1L}) {
        // With 0 the structure itself fails; with 1 the structure is allocated and its private
        // block fails, so the structure has to be given back.
        SCOPED_TRACE(successes);
        os_i_testing::FailHeapAllocationsAfter(successes);
        TOVI_ADAPTER_HANDLE handle = kUntouched;
        EXPECT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, kTakeFromDriver), kResourceAllocationFailed);
        // Lifted right after the call, so the checks and the next round have a working heap.
        os_i_testing::FailHeapAllocationsAfter(-1);
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(TableEmpty());
        EXPECT_FALSE(Marked());
        EXPECT_TRUE(module.CallsOf("InitializeAdapter").empty());
    }
}

// ---- the module ---------------------------------------------------------------------------------

TEST_F(LifecycleTest, AWrongValidityConstantRefusesTheModuleButNotTheSearch) {
    // The module lists the adapter, so the support check passes and a slot is taken. The refusal
    // comes after that, which is why the handle ends up null and the status differs from the
    // wrong-module one.
    ScopedModule wrong(3, {.validity = 0x12345678, .devices = {kAdapter}});
    _TOVI_DEVICE_LOCATION location = Location();
    EXPECT_EQ(ToviIsAdaptersModuleValid(&location), FALSE);
    TOVI_ADAPTER_HANDLE handle = kUntouched;
    EXPECT_EQ(ToviInitializeAdapter(location, nullptr, &handle, kTakeFromDriver), kNoValiditySignature);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(TableEmpty());
    EXPECT_FALSE(Marked());
    EXPECT_TRUE(wrong.CallsOf("InitializeAdapter").empty());

    // Slot 3 still holds the wrong module, so the search has to pass it to reach slot 5.
    ScopedModule right(5, {.devices = {kAdapter}});
    EXPECT_EQ(ToviIsAdaptersModuleValid(&location), TRUE) << "slot 3's wrong constant does not end the search";
}

TEST_F(LifecycleTest, TheFirstRecognisingSlotInitialisesTheAdapter) {
    // Slot 4 is filled before slot 1, so the result shows that the slot number decides and not the
    // order of installation.
    ScopedModule four(4, {.devices = {kAdapter}});
    ScopedModule one(1, {.devices = {kAdapter}});
    _TOVI_DEVICE_LOCATION location = Location();
    EXPECT_EQ(ToviGetDeviceFamily(&location), 1u);
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(location, nullptr, &handle, 0), 0u);
    EXPECT_EQ(one.CallsOf("InitializeAdapter").size(), 1u);
    EXPECT_TRUE(four.CallsOf("InitializeAdapter").empty());
    // The upper half of the value shows which module ran: 0x10001 for slot 1 here, 0x20001 for
    // slot 2 in the defaults test.
    EXPECT_EQ(AdapterOf(handle).ToviMacType, 0x10001u);
    EXPECT_EQ(ToviReleaseAdapter(handle), 0u);
}

// A failure after the device was marked and its interface taken down gives
// everything back: the status, the mark cleared, the interface up again
// (once: up, down, up after the down), no kernel block, no slot, no handle.
TEST_F(LifecycleTest, AFailureAfterMarkAndDownGivesEverythingBack) {
    struct Case {
        const char* name;
        TOVI_STATUS moduleStatus;      // what the module's initialisation answers
        std::optional<UINT32> driver;  // what the driver answers the resource request
        TOVI_STATUS expected;
    };
    // The two cases fail at different depths: the first inside the module, the second in the OS
    // part before any module is called. Status 7 must come back unchanged.
    for (const Case& c : {Case{"module fails", kAdapterResetFailed, std::nullopt, kAdapterResetFailed},
                          Case{"driver refuses the resources", TOVI_SUCCESS, 7u, 7u}}) {
        SCOPED_TRACE(c.name);
        // The machine's record spans the whole test, so it is cleared for FlagWrites to count this
        // round alone.
        machine_->GetRecord().Clear();
        driver_->AnswerStatus(0x804, 8, c.driver);
        ScopedModule module(2, {.devices = {kAdapter}, .failInitialization = c.moduleStatus});
        TOVI_ADAPTER_HANDLE handle = kUntouched;
        EXPECT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, kTakeFromDriver), c.expected);
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(TableEmpty());
        EXPECT_FALSE(Marked());
        EXPECT_TRUE(InterfaceUp());
        // Compares number and order of the writes; the state at the end alone would not show an
        // extra down and up.
        EXPECT_EQ(FlagWrites(), (std::vector<std::string>{"down", "up", "down", "up"}));
        EXPECT_EQ(driver_->LiveBlocks(), 0u);
        // A driver refusal ends initialisation before the module's turn, hence no call in that
        // case.
        EXPECT_EQ(module.CallsOf("InitializeAdapter").size(), c.driver ? 0u : 1u);
        // The refusal is withdrawn first; otherwise opening the device again would fail for the
        // same reason.
        driver_->AnswerStatus(0x804, 8, std::nullopt);
        // Nothing is left that would keep the device from being opened again.
        module.ModuleOptions().failInitialization = TOVI_SUCCESS;
        ASSERT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, kTakeFromDriver), 0u);
        EXPECT_EQ(ToviReleaseAdapter(handle), 0u);
    }
}

TEST_F(LifecycleTest, AVirtualFunctionKeepsBit28StoredButNeitherOsPartNorModuleSeesIt) {
    // The device list is empty on purpose: the module in slot 2 can only be found through the
    // location's SupportedModule field.
    ScopedModule module(2, {.devices = {}});
    // Nothing of the bus is at this slot, so the caller's location is kept whole.
    _TOVI_DEVICE_LOCATION location{};
    location.Vf.SlotId = 0x40;
    location.Vf.SupportedModule = 2;
    location.Vf.IsVirtualDevice = TRUE;
    TOVI_ADAPTER_HANDLE handle = nullptr;
    // The caller passes 0x30000000. The adapter stores all of it, while the module sees
    // 0x20000000.
    ASSERT_EQ(ToviInitializeAdapter(location, nullptr, &handle, kTakeFromDriver | 0x20000000), 0u);
    const TOVI_ADAPTER_STRUCTURE& adapter = AdapterOf(handle);
    EXPECT_EQ(adapter.InitFlags, kTakeFromDriver | 0x20000000);
    // Byte for byte, so a single Vf field lost on the way into the adapter would show.
    EXPECT_EQ(std::memcmp(&adapter.DeviceLocation, &location, sizeof location), 0);
    const std::vector<Call> calls = module.CallsOf("InitializeAdapter");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags, 0x20000000u);
    EXPECT_EQ(calls[0].adapter, handle);
    // The OS part was not told to take the device: no mark, no interface down.
    EXPECT_FALSE(driver_->MarkedInUse(sim::ToviLocation{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0}));
    EXPECT_TRUE(FlagWrites().empty());
    // No device record was read for it: the vendor information is the zero-filled record's.
    EXPECT_EQ(adapter.VendorInfo.Vendor, 0);
    EXPECT_EQ(adapter.VendorInfo.Device, 0);
    // With no device at the location there is no BAR to map, so the default null stays.
    EXPECT_EQ(adapter.RegisterSet, nullptr);
    EXPECT_EQ(ToviReleaseAdapter(handle), 0u);
}

// ---- what a live adapter starts with ----------------------------------------------------------------

TEST_F(LifecycleTest, DefaultsBeforeTheModuleAndWhatTheModuleFilled) {
    ScopedModule module(2, {.devices = {kAdapter}});
    TOVI_ADAPTER_HANDLE handle = nullptr;
    // Neither bit 28 nor bit 31 is set, so the device isn't taken from the network driver and the
    // driverless check doesn't apply.
    ASSERT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, 0x60000000), 0u);
    const TOVI_ADAPTER_STRUCTURE& adapter = AdapterOf(handle);
    const TOVI_LINK_SETTINGS& link = adapter.LinkSettings;
    // These link settings are the defaults written before the module ran; finding them here shows
    // that the module left them alone.
    EXPECT_EQ(link.Size, 28u);
    EXPECT_EQ(link.AutoNegEnabled, FALSE);
    EXPECT_EQ(link.AutoNegAdvertisedSpeedDuplex, 0xFFFF);
    EXPECT_EQ(link.AutoNegAdvertisedFlowControl, 0);
    EXPECT_EQ(link.ForcedSpeedDuplex, 0xFFFF);
    EXPECT_EQ(link.LoopbackMode, 0xFFFF);
    EXPECT_EQ(link.WaitForAutoNegToComplete, FALSE);
    // These ids come from the PCI function built in SetUp, read through the location because no
    // device record was passed.
    EXPECT_EQ(adapter.VendorInfo.Vendor, kMakerVendorId);
    EXPECT_EQ(adapter.VendorInfo.Device, kDeviceId);
    EXPECT_EQ(adapter.VendorInfo.SubVendor, 0x1E7D);
    EXPECT_EQ(adapter.VendorInfo.SubDevice, 0x0A0B);
    EXPECT_EQ(adapter.VendorInfo.Revision, 0x03);
    EXPECT_EQ(adapter.InitFlags, 0x60000000u);
    EXPECT_EQ(adapter.ResetDelay, 0u);
    // The default is 0, so this value can only have been written after the defaults were set. The
    // same holds for the physical address, which now is that of BAR 0.
    EXPECT_EQ(adapter.ToviMacType, 0x20001u);
    EXPECT_EQ(adapter.HardwarePhysicalAddress, kBar0);
    EXPECT_NE(adapter.Private, nullptr);
    EXPECT_EQ(adapter.TxControl.Buffers, nullptr);
    // The module's slots and nothing else.
    EXPECT_NE(adapter.NdiFunctions.ToviFuncReleaseAdapter, nullptr);
    EXPECT_NE(adapter.NdiFunctions.ToviFuncWriteMacRegister32, nullptr);
    EXPECT_EQ(adapter.NdiFunctions.ToviFuncInitializeAdapter, nullptr);
    // Calls through the slot with a null result pointer. The parameter error shows that a working
    // function is behind it.
    EXPECT_EQ(adapter.NdiFunctions.ToviFuncReadMacRegister32(handle, 0x10, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviReleaseAdapter(handle), 0u);
}

TEST_F(LifecycleTest, ACallersDeviceRecordIsUsedAsItIs) {
    ScopedModule module(2, {.devices = {kAdapter}});
    // The record holds ids no module lists, and the call still succeeds, because support is
    // decided by the location. The signature is what marks it as a library record; without it the
    // device would be read from the location.
    _TOVI_DEVICE device{};
    device.Signature = TOVI_DEVICE_SIGNATURE;
    device.VendorId = 0x1111;
    device.DeviceId = 0x2222;
    device.SubVendorId = 0x3333;
    device.SubSystemId = 0x4444;
    device.RevisionId = 0x55;
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(Location(), &device, &handle, 0), 0u);
    const TOVI_ADAPTER_VENDOR_INFO& info = AdapterOf(handle).VendorInfo;
    EXPECT_EQ(info.Vendor, 0x1111);
    EXPECT_EQ(info.Device, 0x2222);
    EXPECT_EQ(info.SubVendor, 0x3333);
    EXPECT_EQ(info.SubDevice, 0x4444);
    EXPECT_EQ(info.Revision, 0x55);
    EXPECT_EQ(ToviReleaseAdapter(handle), 0u);
}

// ---- release, the handle check, the mark ---------------------------------------------------------------

TEST_F(LifecycleTest, AReleasedHandleIsNoLongerValid) {
    // With fillSlots off the adapter has no release function, so release takes its not-implemented
    // branch and must still dismantle everything.
    ScopedModule module(2, {.devices = {kAdapter}, .fillSlots = false});
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, kTakeFromDriver), 0u);
    EXPECT_TRUE(_ToviIsHandleValid(handle));
    EXPECT_EQ(ToviReleaseAdapter(handle), 0u) << "an empty release slot still releases";
    EXPECT_TRUE(TableEmpty());
    EXPECT_FALSE(Marked());
    // The handle now points to freed memory. The check only compares it with the table entries and
    // never reads through it.
    EXPECT_FALSE(_ToviIsHandleValid(handle));
    EXPECT_FALSE(_ToviIsHandleValid(nullptr));
    EXPECT_EQ(ToviReleaseAdapter(handle), kAdapterHandleInvalid);
    EXPECT_EQ(ToviReleaseAdapter(nullptr), kAdapterHandleInvalid);
}

TEST_F(LifecycleTest, MarkingNotInUseNeedsALiveHandle) {
    ScopedModule module(2, {.devices = {kAdapter}});
    TOVI_ADAPTER_HANDLE handle = nullptr;
    // The take-from-driver flag is what makes initialisation set the mark that this test clears.
    ASSERT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, kTakeFromDriver), 0u);
    EXPECT_TRUE(Marked());
    EXPECT_EQ(ToviMarkAdapterNotInUse(handle), 0u);
    EXPECT_FALSE(Marked());
    // Nothing left to clear: the driver changes no mark.
    EXPECT_EQ(ToviMarkAdapterNotInUse(handle), tovi_test::kAdapterInUse);
    // Clearing the mark early doesn't end the adapter's life; it still has to be released.
    EXPECT_EQ(ToviReleaseAdapter(handle), 0u);

    // Printing is switched on only now, and the log is drained, so that the next call's message
    // stands alone.
    ToviEnableDebugPrint(TOVI_DEBUG_UNPREFIXED);
    (void)DebugLines();
    EXPECT_EQ(ToviMarkAdapterNotInUse(handle), kAdapterHandleInvalid);
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Invalid Adapter Handle - Couldnt mark adapter"}));
}

TEST_F(LifecycleTest, ASupportedPciHeaderIsFoundByItsLocation) {
    ScopedModule module(2, {.devices = {kAdapter}});
    // The ids repeat those SetUp gave the PCI function; the device is looked up by these header
    // fields.
    PCI_DEVICE header{};
    header.VendorId = kMakerVendorId;
    header.DeviceId = kDeviceId;
    header.SubsystemVendorId = 0x1E7D;
    header.SubsystemId = 0x0A0B;
    header.RevisionId = 0x03;
    EXPECT_EQ(ToviIsSupportedDevice(&header), TRUE);
    EXPECT_EQ(ToviIsSupportedDevice(nullptr), FALSE);
    // The location block is the first allocation of the call, so a limit of 0 fails exactly that
    // one.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(ToviIsSupportedDevice(&header), FALSE) << "no location block";
    os_i_testing::FailHeapAllocationsAfter(-1);
    // One differing field is enough: the installed function has revision 3, so no location is
    // found for revision 4.
    header.RevisionId = 0x04;
    EXPECT_EQ(ToviIsSupportedDevice(&header), FALSE) << "no device with that header";
}

// ---- debug lines -----------------------------------------------------------------------------------------

// The lines this unit writes, in order, among those of the parts it calls.
std::vector<std::string> OwnLines(const std::vector<std::string>& lines) {
    // Whole lines with fixed text. The two kinds that carry a value, the flags and the returned
    // status, are matched by their beginning further down.
    static const std::vector<std::string> own = {
        "Entering ToviInitializeAdapter",
        "Returning early, parameter invalid",
        "DeviceInfo was NULL - read device from location.",
        "TOVI_DEVICE detected",
        "PCI_DEVICE detected",
        "Returning Early. Device is not supported; returns TOVI_WRONG_MODULE_FOR_DEVICE",
        "Starting _ToviReleaseAdapterOs",
    };
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        const bool listed = std::find(own.begin(), own.end(), line) != own.end();
        if (listed || line.rfind("InitFlags: ", 0) == 0 || line.rfind("ToviInitializeAdapter returning ", 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

TEST_F(LifecycleTest, DebugLines) {
    ScopedModule module(2, {.devices = {kAdapter}});
    ToviEnableDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT | TOVI_DEBUG_RELEASE);
    (void)DebugLines();

    _TOVI_DEVICE device{};
    // Reading the record through the library gives it the signature that the "device record" case
    // depends on. The zeroed header below has none and is therefore treated as a PCI header.
    ASSERT_EQ(ToviGetDeviceInformation(Location(), &device), 0u);
    PCI_DEVICE header{};
    struct Case {
        const char* name;
        void* info;
        const char* line;
    };
    for (const Case& c :
         {Case{"null", nullptr, "DeviceInfo was NULL - read device from location."},
          Case{"device record", &device, "TOVI_DEVICE detected"}, Case{"PCI header", &header, "PCI_DEVICE detected"}}) {
        SCOPED_TRACE(c.name);
        TOVI_ADAPTER_HANDLE handle = nullptr;
        // The flag value is chosen to be recognised in the log, where it must appear as
        // 0x08000000.
        ASSERT_EQ(ToviInitializeAdapter(Location(), c.info, &handle, 0x08000000), 0u);
        ASSERT_EQ(ToviReleaseAdapter(handle), 0u);
        // The line about the device record comes before the flags line, because the record is
        // picked before a slot is taken and the defaults are set.
        EXPECT_EQ(OwnLines(DebugLines()),
                  (std::vector<std::string>{"Entering ToviInitializeAdapter", c.line, "InitFlags: 0x08000000",
                                            "ToviInitializeAdapter returning 0", "Starting _ToviReleaseAdapterOs"}));
    }

    TOVI_ADAPTER_HANDLE handle = nullptr;
    // A null handle returns before the closing "returning" line, so two lines are all there is.
    EXPECT_EQ(ToviInitializeAdapter(Location(), nullptr, nullptr, 0), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(OwnLines(DebugLines()),
              (std::vector<std::string>{"Entering ToviInitializeAdapter", "Returning early, parameter invalid"}));
    // The installed module forgets its devices, which turns the same location into an unsupported
    // one. The refusal has its own line and writes no flags, as no adapter was set up.
    module.ModuleOptions().devices.clear();
    EXPECT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, 0), kWrongModule);
    EXPECT_EQ(
        OwnLines(DebugLines()),
        (std::vector<std::string>{"Entering ToviInitializeAdapter", "DeviceInfo was NULL - read device from location.",
                                  "Returning Early. Device is not supported; returns TOVI_WRONG_MODULE_FOR_DEVICE"}));
    module.ModuleOptions().devices = {kAdapter};
    // Now the device is recognised and the module fails. The status is logged in plain hex,
    // c86a2005. No "Starting _ToviReleaseAdapterOs" line follows, since the failure path
    // dismantles the adapter without going through ToviReleaseAdapter.
    module.ModuleOptions().failInitialization = kAdapterResetFailed;
    EXPECT_EQ(ToviInitializeAdapter(Location(), nullptr, &handle, 0), kAdapterResetFailed);
    EXPECT_EQ(
        OwnLines(DebugLines()),
        (std::vector<std::string>{"Entering ToviInitializeAdapter", "DeviceInfo was NULL - read device from location.",
                                  "InitFlags: 0x00000000", "ToviInitializeAdapter returning c86a2005"}));
}

}  // namespace
