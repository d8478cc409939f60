/*
 * Drives the Linux device layer against a simulated machine and checks its return codes, debug
 * lines, driver requests and interface flag writes. The fixture starts in driverless mode. Tests
 * of the driver path install a simulated driver and open its node into
 * Global_ToviDeviceFileDescriptor, which the library calls then share. State passes between those
 * calls through the adapter: _ToviInitializeAdapterOs hangs a TOVI_DEVICE_CONTEXT on
 * OsDeviceDetails, later calls work through it, and _ToviReleaseAdapterOs undoes the open and
 * leaves the pointer null. Table-driven tests that need a new machine per case call sim::Reset()
 * again and use local references instead of the fixture's m_ and log_.
 */
#include "tovi/src/linux/library/linuxdevice_i.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/seam_io.h"
#include "simulator/net/sim_net.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

namespace {

using tovi_test::Address;
using tovi_test::kAdapterInUse;
using tovi_test::kInvalidPciSlot;
using tovi_test::kIoctlFailed;
using tovi_test::kNotEnoughSpace;
using tovi_test::kPciConfigNotAvailable;
using tovi_test::Occurrences;
using tovi_test::Slot;

// Bit 28 of the init flags (0x10000000 is 1 << 28). With a driver connected, an open that carries
// it marks the adapter in use and takes down an interface that is up; in driverless mode it is
// expected to do neither.
constexpr UINT32 kTakeFromDriver = 0x10000000;

// Picks the flag values written to one interface out of the machine's event record, keeping the
// recorded order, so a test can compare a whole sequence of downs and ups. An empty result means
// the interface was not touched.
std::vector<short> FlagWrites(sim::Machine& m, const std::string& name) {
    std::vector<short> values;
    for (const sim::Event& event : m.GetRecord().OfKind("net_flags")) {
        if (event.subject == name) values.push_back(static_cast<short>(event.value));
    }
    return values;
}

// Gives one argument list per recorded run of the program at this path. The program's own name is
// not among the arguments: taking eth1 down shows up as {"eth1", "down"}.
std::vector<std::vector<std::string>> ProgramRuns(sim::Machine& m, const std::string& path) {
    std::vector<std::vector<std::string>> runs;
    for (const sim::Event& event : m.GetRecord().OfKind("program")) {
        if (event.subject == path) runs.push_back(event.arguments);
    }
    return runs;
}

// Counts driver requests by exact subject, a request code and a function number joined by a slash.
// In the subjects used below, 0x804/8 asks for the resources, 0x804/3 claims the device and
// 0x804/4 gives its region back.
size_t Requests(sim::Machine& m, const std::string& subject) {
    size_t count = 0;
    for (const sim::Event& event : m.GetRecord().OfKind("tovi_request")) count += event.subject == subject ? 1 : 0;
    return count;
}

// A zero-filled adapter as the lifecycle hands it over: location, flags,
// register mapping and type.
std::unique_ptr<TOVI_ADAPTER_STRUCTURE> MakeAdapter(_TOVI_DEVICE_LOCATION location, UINT32 flags) {
    auto adapter = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    // Zeroing leaves OsDeviceDetails null, and tests depend on that: a refused open must leave it
    // null, and calls on an adapter that was not opened must find no context there.
    std::memset(static_cast<void*>(adapter.get()), 0, sizeof(TOVI_ADAPTER_STRUCTURE));
    adapter->DeviceLocation = location;
    adapter->InitFlags = flags;
    return adapter;
}

// Usable between a successful open and the release. Before and after that OsDeviceDetails is null,
// so a test must not dereference the result then.
TOVI_DEVICE_CONTEXT* Context(const TOVI_ADAPTER_STRUCTURE& adapter) {
    return static_cast<TOVI_DEVICE_CONTEXT*>(adapter.OsDeviceDetails);
}

// A fresh machine and library state: driverless unless a test connects the
// simulated driver, every debug line kept in the system log.
class LinuxDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        tovicodes_testing::ResetState();
        device_i_testing::ResetState();
        tovi_test::ResetOsState();
        Global_DriverlessMode = TRUE;
        // Turns on all debug bits, because many tests count exact lines in the system log and a
        // masked message would look like one that was not printed.
        ToviEnableDebugPrint(0xFFFFFFFF);
    }
    void TearDown() override {
        if (Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
        tovi_test::ResetOsState();
        // Disarms a heap failure that a test set up but did not reach the end to clear, so that it
        // cannot spill into the next test.
        os_i_testing::FailHeapAllocationsAfter(-1);
        Global_DriverlessMode = FALSE;
        tovicodes_testing::ResetState();
        device_i_testing::ResetState();
    }

    // Installs a loaded driver on the fixture's machine and opens it. Tests that build their own
    // machine install their own driver and call Connect() alone.
    void ConnectDriver() {
        driver_ = sim::ToviDriver::Install(m_, {.loaded = true});
        Connect();
    }
    // Leaves driverless mode and opens the driver node of whichever machine is current, so a
    // driver has to be installed first. A failed ASSERT here returns from this helper only; the
    // calling test carries on.
    void Connect() {
        Global_DriverlessMode = FALSE;
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDWR);
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
    }

    // The adapter's function at bus 3 with one memory BAR and interrupt line 11.
    std::shared_ptr<sim::PciFunction> AddFunction(unsigned function = 0) {
        auto pci = sim::InstallPciFunction(m_, Address(3, 0, function), tovi_test::kMakerVendorId, 0x2410);
        // Offset 0x10 of PCI configuration space is the first base address register. The low bits
        // of 0xF0000000 are clear, which makes it a 32-bit memory BAR at that address, the one the
        // resource checks expect back.
        pci->SetDword(0x10, 0xF0000000);
        // The low byte of the dword at 0x3C is the interrupt line, 0x0B or 11, and the next byte
        // is the interrupt pin, 1. The 11 reappears in the kernel-mode context bytes checked
        // further down.
        pci->SetDword(0x3C, 0x0000010B);
        return pci;
    }

    // Installs the network on the fixture's machine and moves the interfaces into it in the order
    // given. The returned pointer lets a test read an interface's current flags apart from the
    // recorded writes.
    std::shared_ptr<sim::Network> AddNetwork(std::vector<sim::Network::Interface> interfaces,
                                             sim::Network::Options options = {}) {
        auto network = sim::Network::Install(m_, options);
        for (auto& interface : interfaces) network->AddInterface(std::move(interface));
        return network;
    }

    std::string& DebugLog() { return log_.Content(); }

    // Has to stay ahead of log_: members are initialized in declaration order, and log_ adds its
    // file to the machine that this line has just reset. Both run before SetUp(), for each test's
    // new fixture object.
    sim::Machine& m_ = sim::Reset();
    sim::FileNode& log_ = m_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    // Null until ConnectDriver() runs. Tests that install a driver on their own machine keep it in
    // a local instead.
    std::shared_ptr<sim::ToviDriver> driver_;
    _TOVI_DEVICE device_{};
};

// ---- opening and closing with the driver ------------------------------------------

TEST_F(LinuxDeviceTest, SecondOpenWithBit28IsRefusedWithoutAllocatingAnything) {
    ConnectDriver();
    AddFunction();
    AddNetwork({{.name = "eth1", .busInfo = "0000:03:00.0"}});
    auto first = MakeAdapter(Slot(3, 0), kTakeFromDriver);
    ASSERT_EQ(_ToviInitializeAdapterOs(first->DeviceLocation, &device_, first.get(), kTakeFromDriver), 0u);
    EXPECT_TRUE(driver_->MarkedInUse(sim::ToviPciLocation(3, 0, 0)));
    // Counted after the first open, so an equal count later shows that the refused open left no
    // block behind and freed none of the first adapter's.
    const size_t blocks = driver_->LiveBlocks();

    // A separate adapter structure and device for the same slot: the driver keeps the mark by PCI
    // location, so a new structure does not get around it.
    auto second = MakeAdapter(Slot(3, 0), kTakeFromDriver);
    _TOVI_DEVICE other{};
    EXPECT_EQ(_ToviInitializeAdapterOs(second->DeviceLocation, &other, second.get(), kTakeFromDriver), kAdapterInUse);
    EXPECT_EQ(second->OsDeviceDetails, nullptr);
    EXPECT_EQ(driver_->LiveBlocks(), blocks);
    EXPECT_EQ(Occurrences(DebugLog(), "_ToviInitializeAdapterOs: Adapter is already in use\n"), 1u);

    EXPECT_EQ(_ToviReleaseAdapterOs(first.get()), 0u);
    EXPECT_FALSE(driver_->MarkedInUse(sim::ToviPciLocation(3, 0, 0)));
    EXPECT_EQ(driver_->LiveBlocks(), 0u);
    EXPECT_EQ(first->OsDeviceDetails, nullptr);
}

// The interface is matched by PCI address. The adapter sits at 03:00.1, so eth1 is switched, while
// eth0 at 03:00.0 shares bus and device and must be left alone.
TEST_F(LinuxDeviceTest, TakesTheInterfaceDownAndBringsItUpDownUpAtRelease) {
    ConnectDriver();
    AddFunction(1);
    auto network =
        AddNetwork({{.name = "eth0", .busInfo = "0000:03:00.0"}, {.name = "eth1", .busInfo = "0000:03:00.1"}});
    const short up = static_cast<short>(*network->Flags("eth1"));
    // Only IFF_UP is cleared. The comparisons below use the whole flag word, so a write that
    // dropped another flag would fail them too.
    const short down = static_cast<short>(up & ~IFF_UP);
    ASSERT_NE(up & IFF_UP, 0);

    auto adapter = MakeAdapter(Slot(3, 0, 1), kTakeFromDriver);
    ASSERT_EQ(_ToviInitializeAdapterOs(adapter->DeviceLocation, &device_, adapter.get(), kTakeFromDriver), 0u);
    EXPECT_EQ(FlagWrites(m_, "eth1"), std::vector<short>{down});
    EXPECT_TRUE(Context(*adapter)->BaseDriverDown);
    EXPECT_TRUE(Context(*adapter)->AdapterInUse);
    // The interface exists, so the driver is only asked for the resources.
    EXPECT_EQ(Requests(m_, "0x804/8"), 1u);
    EXPECT_EQ(Requests(m_, "0x804/3"), 0u);
    EXPECT_NE(Occurrences(DebugLog(), "Base driver found, requesting memory regions\n"), 0u);

    EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u);
    // The record reaches back to the start of the test: the first down was written at open, and
    // release adds up, down, up.
    EXPECT_EQ(FlagWrites(m_, "eth1"), (std::vector<short>{down, up, down, up}));
    EXPECT_TRUE(FlagWrites(m_, "eth0").empty());
    EXPECT_NE(*network->Flags("eth1") & IFF_UP, 0);
    EXPECT_FALSE(driver_->MarkedInUse(sim::ToviPciLocation(3, 0, 1)));
    // Release gives a region back only after a claim. This open found an interface and sent
    // function 8 instead of 3, so there is nothing to return.
    EXPECT_EQ(Requests(m_, "0x804/4"), 0u);
    EXPECT_EQ(Occurrences(DebugLog(), "Reload base driver\n"), 1u);
}

// Open leaves BaseDriverDown false when the interface was down beforehand, and release must then
// keep it down instead of switching on something the library had not switched off.
TEST_F(LinuxDeviceTest, AnInterfaceAlreadyDownIsNeitherDownedNorBroughtUp) {
    ConnectDriver();
    AddFunction(1);
    auto network = AddNetwork({{.name = "eth1", .busInfo = "0000:03:00.1", .up = false}});
    auto adapter = MakeAdapter(Slot(3, 0, 1), kTakeFromDriver);
    ASSERT_EQ(_ToviInitializeAdapterOs(adapter->DeviceLocation, &device_, adapter.get(), kTakeFromDriver), 0u);
    EXPECT_FALSE(Context(*adapter)->BaseDriverDown);
    EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u);
    EXPECT_TRUE(FlagWrites(m_, "eth1").empty());
    EXPECT_EQ(*network->Flags("eth1") & IFF_UP, 0);
}

// With no interface at the slot, open sends the claiming function 3, keeps the returned handle in
// KernelDevice and reports the one BAR of AddFunction() as one resource. Release has to answer
// that claim with function 4.
TEST_F(LinuxDeviceTest, WithoutAnInterfaceTheDriverClaimsTheDeviceAndReleaseGivesItBack) {
    ConnectDriver();
    AddFunction();
    auto adapter = MakeAdapter(Slot(3, 0), 0);
    ASSERT_EQ(_ToviInitializeAdapterOs(adapter->DeviceLocation, &device_, adapter.get(), 0), 0u);
    EXPECT_EQ(Requests(m_, "0x804/3"), 1u);
    EXPECT_TRUE(driver_->Claimed(sim::ToviPciLocation(3, 0, 0)));
    EXPECT_NE(Context(*adapter)->KernelDevice, nullptr);
    EXPECT_EQ(UINT32{device_.ResourceCount}, 1u);
    EXPECT_EQ(UINT64{device_.IoResource[0].MemoryAddress}, 0xF0000000u);

    EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u);
    EXPECT_EQ(Requests(m_, "0x804/4"), 1u);
    EXPECT_FALSE(driver_->Claimed(sim::ToviPciLocation(3, 0, 0)));
    EXPECT_EQ(Occurrences(DebugLog(), "sending release region request since no mathcing location found\n"), 1u);
}

// Release must work after an open that failed part way: it returns 0, clears the context pointer
// and leaves no mark, no driver block and no interface that is down.
TEST_F(LinuxDeviceTest, FailedOpensLeaveNothingThatReleaseCannotUndo) {
    struct Case {
        const char* name;
        bool failHeap, failNonPaged, refuseResources;
        TOVI_STATUS result;
        const char* line;
    };
    // Each row breaks one step of the open: the heap block for the device context, the driver's
    // block for the kernel-mode context, or the resource request. The status 5 scripted for the
    // last one must come back unchanged.
    const Case cases[] = {
        {"context", true, false, false, 0xC86A8001, "ERROR: Memory allocation for DeviceContext failed.\n"},
        {"kernel-mode context", false, true, false, 0xC86A8001,
         "ERROR: Memory allocation for KernelModeContext failed.\n"},
        {"resources refused", false, false, true, 5, "Failed for filling PCI_DEVICE structure.\n"},
    };
    for (const Case& c : cases) {
        sim::Machine& m = sim::Reset();
        sim::FileNode& log = m.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
        auto driver = sim::ToviDriver::Install(m, {.loaded = true});
        // Dropped and not closed, since the number was handed out by the machine that sim::Reset()
        // has just replaced. Connect() then stores a descriptor of the new one.
        Global_ToviDeviceFileDescriptor = -1;
        Connect();
        sim::InstallPciFunction(m, Address(3, 0, 1), tovi_test::kMakerVendorId, 0x2410);
        auto network = sim::Network::Install(m, {});
        network->AddInterface({.name = "eth1", .busInfo = "0000:03:00.1"});
        // Zero lets no further heap allocation succeed, so the first one the open makes, for the
        // device context, fails. It is armed last, after the driver and network are in place.
        if (c.failHeap) os_i_testing::FailHeapAllocationsAfter(0);
        driver->FailAllocations(c.failNonPaged);
        if (c.refuseResources) driver->AnswerStatus(TOVI_IOCTL_DEVICE, TOVI_DEVICE_FILL_RESOURCES, 5);

        auto adapter = MakeAdapter(Slot(3, 0, 1), kTakeFromDriver);
        _TOVI_DEVICE device{};
        EXPECT_EQ(_ToviInitializeAdapterOs(adapter->DeviceLocation, &device, adapter.get(), kTakeFromDriver), c.result)
            << c.name;
        // Restored before the release, so that the cleanup is tested with a working heap and only
        // the open sees the failure.
        os_i_testing::FailHeapAllocationsAfter(-1);
        EXPECT_EQ(Occurrences(log.Content(), c.line), 1u) << c.name;
        EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u) << c.name;
        EXPECT_EQ(adapter->OsDeviceDetails, nullptr) << c.name;
        EXPECT_FALSE(driver->MarkedInUse(sim::ToviPciLocation(3, 0, 1))) << c.name;
        EXPECT_EQ(driver->LiveBlocks(), 0u) << c.name;
        EXPECT_NE(*network->Flags("eth1") & IFF_UP, 0) << c.name;
    }
}

TEST_F(LinuxDeviceTest, AVirtualFunctionGetsItsContextsAndMarkButNoResourceRequest) {
    ConnectDriver();
    auto network = AddNetwork({{.name = "eth1", .busInfo = "0000:03:00.1"}});
    _TOVI_DEVICE_LOCATION location = Slot(3, 0, 1);
    // Makes the location a virtual function at 03:00.1, the address eth1 reports. The open still
    // builds both contexts and sets the mark, but must neither ask the driver for resources nor
    // switch eth1.
    location.Vf.IsVirtualDevice = 1;
    auto adapter = MakeAdapter(location, TOVI_INIT_FLAG_FULL);
    ASSERT_EQ(_ToviInitializeAdapterOs(location, &device_, adapter.get(), TOVI_INIT_FLAG_FULL), 0u);
    EXPECT_TRUE(Context(*adapter)->AdapterInUse);
    EXPECT_NE(Context(*adapter)->KernelModeContext, nullptr);
    EXPECT_EQ(Requests(m_, "0x804/8") + Requests(m_, "0x804/3"), 0u);
    EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u);
    EXPECT_EQ(Requests(m_, "0x804/4"), 0u);
    EXPECT_EQ(driver_->LiveBlocks(), 0u);
    EXPECT_TRUE(FlagWrites(m_, "eth1").empty());
}

TEST_F(LinuxDeviceTest, ReleaseSendsNoReleaseRegionRequestWithoutAKernelDeviceHandle) {
    ConnectDriver();
    AddFunction();
    auto adapter = MakeAdapter(Slot(3, 0), 0);
    ASSERT_EQ(_ToviInitializeAdapterOs(adapter->DeviceLocation, &device_, adapter.get(), 0), 0u);
    // The open did claim the device; clearing the handle by hand leaves release with nothing to
    // name in a function 4 request. It must skip that request and still free its driver blocks.
    Context(*adapter)->KernelDevice = nullptr;
    EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u);
    EXPECT_EQ(Requests(m_, "0x804/4"), 0u);
    EXPECT_EQ(driver_->LiveBlocks(), 0u);
}

TEST_F(LinuxDeviceTest, TheDriverGetsTheKernelModeContextItExpects) {
    ConnectDriver();
    AddFunction();
    auto adapter = MakeAdapter(Slot(3, 0), 0);
    ASSERT_EQ(_ToviInitializeAdapterOs(adapter->DeviceLocation, &device_, adapter.get(), 0), 0u);
    adapter->RegisterSet = reinterpret_cast<void*>(uintptr_t{0x00007F1122334000});
    // Wider than 32 bits on purpose: the context carries just the low half, 0x00030001, and the
    // 0xABCD above it must not show up in the bytes compared below.
    adapter->ToviMacType = 0xABCD00030001UL;
    ASSERT_EQ(_ToviPostInitializeAdapterOs(adapter.get()), 0u);

    UINT8 got[24] = {};
    // The context lives in a driver block, so its bytes are fetched with a driver request instead
    // of being read through the pointer.
    ToviKtoUMemcpyIoctl(got, Context(*adapter)->KernelModeContext, sizeof got);
    const UINT8 expected[24] = {0x5A, 0xBA, 0xBA, 0xA5, 0,  0, 0, 0, 0x00, 0x40, 0x33, 0x22,
                                0x11, 0x7F, 0,    0,    11, 0, 0, 0, 0x01, 0x00, 0x03, 0x00};
    EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0);
    EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u);
}

TEST_F(LinuxDeviceTest, AdapterDmaAndInterruptsGoThroughTheContext) {
    ConnectDriver();
    AddFunction();
    auto adapter = MakeAdapter(Slot(3, 0), 0);
    ASSERT_EQ(_ToviInitializeAdapterOs(adapter->DeviceLocation, &device_, adapter.get(), 0), 0u);
    UINT64 physical = 0;
    void* block = _ToviAllocateMemoryNonPagedOs(adapter.get(), 256, 0, &physical);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(physical, 0u);
    _ToviFreeMemoryNonPagedOs(adapter.get(), block);

    // The simulated driver tracks interrupts by the address of the kernel-mode context, so the
    // test needs that address as a number to query it and to raise one.
    const auto context = reinterpret_cast<uintptr_t>(Context(*adapter)->KernelModeContext);
    // The driver takes interrupts only for a context that carries its signature.
    EXPECT_EQ(_ToviInitializeInterruptsOs(adapter.get()), 1u);
    // This call fills in the context, signature included, so the same interrupt request that was
    // just answered with 1 now succeeds. Post-initialization therefore has to come before
    // interrupts are enabled.
    ASSERT_EQ(_ToviPostInitializeAdapterOs(adapter.get()), 0u);
    EXPECT_EQ(_ToviInitializeInterruptsOs(adapter.get()), 0u);
    EXPECT_TRUE(driver_->InterruptsEnabled(context));
    EXPECT_FALSE(_ToviHasInterruptOccurredOs(adapter.get()));
    ASSERT_TRUE(driver_->RaiseInterrupt(context));
    EXPECT_TRUE(_ToviHasInterruptOccurredOs(adapter.get()));
    EXPECT_EQ(_ToviUninitializeInterruptsOs(adapter.get()), 0u);
    EXPECT_FALSE(driver_->InterruptsEnabled(context));
    EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u);
}

TEST_F(LinuxDeviceTest, DmaAndInterruptsWithoutAContextAnswerNullAndOne) {
    ConnectDriver();
    auto adapter = MakeAdapter(Slot(3, 0), 0);
    // Taken after connecting, so whatever the connection itself recorded does not count. The same
    // number at the end shows that none of the calls below reached the driver.
    const size_t requests = m_.GetRecord().Count("tovi_request");
    // Covers both ways to lack a context: an adapter that was not opened, whose OsDeviceDetails is
    // null, and no adapter at all.
    for (TOVI_ADAPTER_STRUCTURE* target : {adapter.get(), static_cast<TOVI_ADAPTER_STRUCTURE*>(nullptr)}) {
        // A marker value: a failed allocation must leave the caller's physical address as it was
        // and not set it to zero.
        UINT64 physical = 0x5A5A;
        EXPECT_EQ(_ToviAllocateMemoryNonPagedOs(target, 256, 0, &physical), nullptr);
        EXPECT_EQ(physical, 0x5A5Au);
        _ToviFreeMemoryNonPagedOs(target, &physical);
        EXPECT_EQ(_ToviInitializeInterruptsOs(target), 1u);
        EXPECT_EQ(_ToviUninitializeInterruptsOs(target), 1u);
        EXPECT_FALSE(_ToviHasInterruptOccurredOs(target));
    }
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), requests);
}

// ---- driverless ------------------------------------------------------------------

TEST_F(LinuxDeviceTest, DriverlessBit28NeitherMarksNorDownsAndEnablesOnlyWithoutAnInterface) {
    struct Case {
        const char* busInfo;
        size_t enables;
    };
    // The adapter is at 03:00.0. In the first case eth1 has that address and the device must not
    // be enabled; in the second eth1 is at 04:00.0, the adapter has no interface, and one enable
    // is expected.
    for (const Case& c : {Case{"0000:03:00.0", 0}, Case{"0000:04:00.0", 1}}) {
        sim::Machine& m = sim::Reset();
        m.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
        auto pci = sim::InstallPciFunction(m, Address(3, 0), tovi_test::kMakerVendorId, 0x2410);
        auto network = sim::Network::Install(m, {});
        network->AddInterface({.name = "eth1", .busInfo = c.busInfo});
        auto adapter = MakeAdapter(Slot(3, 0), kTakeFromDriver);
        _TOVI_DEVICE device{};
        ASSERT_EQ(_ToviInitializeAdapterOs(adapter->DeviceLocation, &device, adapter.get(), kTakeFromDriver), 0u)
            << c.busInfo;
        EXPECT_FALSE(Context(*adapter)->AdapterInUse) << c.busInfo;
        EXPECT_EQ(Context(*adapter)->KernelModeContext, nullptr) << c.busInfo;
        EXPECT_EQ(UINT16{device.VendorId}, tovi_test::kMakerVendorId) << c.busInfo;
        EXPECT_TRUE(FlagWrites(m, "eth1").empty()) << c.busInfo;
        size_t enables = 0;
        // Only events with value 1 count as enabling; a record of the same kind with another value
        // is left out.
        for (const sim::Event& event : m.GetRecord().OfKind("pci_enable")) enables += event.value == 1 ? 1 : 0;
        EXPECT_EQ(enables, c.enables) << c.busInfo;

        // No kernel-mode context exists without a driver, yet post-initialization and release must
        // still succeed.
        EXPECT_EQ(_ToviPostInitializeAdapterOs(adapter.get()), 0u);
        EXPECT_EQ(_ToviReleaseAdapterOs(adapter.get()), 0u);
        EXPECT_TRUE(FlagWrites(m, "eth1").empty()) << c.busInfo;
        EXPECT_EQ(m.GetRecord().Count("tovi_request"), 0u);
    }
}

// ---- resource requests -----------------------------------------------------------

// Answers every device request with scripted resources, handle and status.
struct ResourceAnswer {
    // Room for six entries of 12 bytes, a 4-byte type followed by an 8-byte address. Entries a
    // test does not fill stay zero, which stands for an unused resource.
    UINT8 resources[72] = {};
    UINT64 handle = 0;
    UINT32 status = 0;
    // Collects the function number of each device request in the order of arrival, so a test can
    // check what was asked.
    std::vector<UINT64> functions;
};

// A driver node with a scripted reply. The node and the files opened from it share one
// ResourceAnswer through shared_ptr, so the test can read the collected functions while the
// descriptor is still open.
class ResourceDriver : public sim::Node {
public:
    explicit ResourceDriver(std::shared_ptr<ResourceAnswer> answer) : answer_(std::move(answer)) {}
    std::unique_ptr<sim::OpenFile> Open(int, int&) override { return std::make_unique<File>(answer_); }

private:
    class File : public sim::OpenFile {
    public:
        explicit File(std::shared_ptr<ResourceAnswer> answer) : answer_(std::move(answer)) {}
        // Reads the function number from the first 8 bytes of the packet, then writes the status
        // at 16, the resources at 40 and the handle at 112, right after the 72 resource bytes. The
        // caller's buffer must therefore hold at least 120 bytes.
        int Ioctl(unsigned long request, void* argument) override {
            if (request != TOVI_IOCTL_DEVICE) return -EINVAL;
            auto* bytes = static_cast<UINT8*>(argument);
            UINT64 function = 0;
            std::memcpy(&function, bytes, sizeof function);
            answer_->functions.push_back(function);
            std::memcpy(bytes + 16, &answer_->status, 4);
            std::memcpy(bytes + 40, answer_->resources, sizeof answer_->resources);
            std::memcpy(bytes + 112, &answer_->handle, 8);
            // The ioctl itself succeeds even when the scripted status is not zero. A refusal
            // travels inside the packet, so the code under test has to look at both.
            return 0;
        }

    private:
        std::shared_ptr<ResourceAnswer> answer_;
    };
    std::shared_ptr<ResourceAnswer> answer_;
};

// Writes one 12-byte entry: index 4 starts at byte 48, with the type there and the address at 52.
// The index must be below 6, as entry 5 ends exactly at byte 72.
void PutResource(ResourceAnswer& answer, unsigned index, UINT32 type, UINT64 address) {
    std::memcpy(answer.resources + 12 * index, &type, 4);
    std::memcpy(answer.resources + 12 * index + 4, &address, 8);
}

TEST_F(LinuxDeviceTest, ResourceRequestsCopyTheUsedResourcesAndTheHandle) {
    struct Case {
        const char* name;
        UINT32 presetCount;
        UINT64 handle;
        UINT32 status;
        TOVI_STATUS result;
        bool mismatchLine;
    };
    const Case cases[] = {
        {"counts agree", 2, 0xFFFF888000ABC000, 0, 0, false},
        {"counts differ", 4, 0xFFFF888000ABC000, 0, 0, true},
        {"no handle", 2, 0, 0, kPciConfigNotAvailable, false},
        {"driver refuses", 2, 0xFFFF888000ABC000, 7, 7, false},
    };
    for (const Case& c : cases) {
        sim::Machine& m = sim::Reset();
        sim::FileNode& log = m.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
        auto answer = std::make_shared<ResourceAnswer>();
        // Entries 1 and 4 are in use, with gaps around them, and entry 5 has a type but address
        // zero. The device must end up with two resources packed at positions 0 and 1, so the
        // address decides whether an entry counts.
        PutResource(*answer, 1, TOVI_IO_TYPE_MEM, 0x00000004F0000000);
        PutResource(*answer, 4, TOVI_IO_TYPE_IO, 0xE000);
        PutResource(*answer, 5, TOVI_IO_TYPE_MEM, 0);
        answer->handle = c.handle;
        answer->status = c.status;
        m.AddNode(TOVI_DRIVER_NODE, std::make_shared<ResourceDriver>(answer));
        Global_ToviDeviceFileDescriptor = -1;  // the descriptor went with the last machine
        Connect();

        auto adapter = MakeAdapter(Slot(3, 0), 0);
        // A context on the stack, attached by hand, gives the requests a place to store the handle
        // without a full open. It does not come from the library's heap, so this adapter must not
        // be released.
        TOVI_DEVICE_CONTEXT context{};
        adapter->OsDeviceDetails = &context;
        _TOVI_DEVICE device{};
        device.ResourceCount = c.presetCount;
        // Both calls get the same scripted reply and must treat it alike; they differ in the
        // function they send, 8 here and 3 in the next. Log counts below are therefore totals over
        // two calls.
        EXPECT_EQ(_ToviFillDeviceResourceIoctl(adapter.get(), Slot(3, 0), &device), c.result) << c.name;
        EXPECT_EQ(_ToviRequestDeviceResourceIoctl(adapter.get(), Slot(3, 0), &device), c.result) << c.name;
        EXPECT_EQ(answer->functions, (std::vector<UINT64>{8, 3})) << c.name;
        EXPECT_EQ(Occurrences(log.Content(), "The Ioresource returned 00000004'f0000000, of type 2\n"), 2u) << c.name;
        // Three per call: entries 0, 2 and 3 are wholly zero. Entry 5 also has address zero but is
        // logged with its memory type, so it does not match this line.
        EXPECT_EQ(Occurrences(log.Content(), "The Ioresource returned 00000000'00000000, of type 0\n"), 6u) << c.name;
        EXPECT_EQ(Occurrences(log.Content(), "The Status from the ioctl returned  " + std::to_string(c.status) + "\n"),
                  2u)
            << c.name;
        // The preset 4 differs from the 2 entries in use. The line is expected once over both
        // calls, as a call that copies resources replaces the preset with 2.
        EXPECT_EQ(Occurrences(log.Content(), "The PCi BAR resource count and the system resource count do not match\n"),
                  c.mismatchLine ? 1u : 0u)
            << c.name;
        // A refusal must leave the device as it was: the preset count stays and no resource is
        // copied.
        if (c.status != 0) {
            EXPECT_EQ(UINT32{device.ResourceCount}, c.presetCount) << c.name;
            EXPECT_EQ(UINT64{device.IoResource[0].MemoryAddress}, 0u) << c.name;
            continue;
        }
        // The case without a handle gets here as well: it returns an error, yet its resources are
        // copied and counted, and KernelDevice ends up null.
        EXPECT_EQ(UINT32{device.ResourceCount}, 2u) << c.name;
        EXPECT_EQ(UINT32{device.IoResource[0].Type}, TOVI_IO_TYPE_MEM) << c.name;
        EXPECT_EQ(UINT64{device.IoResource[0].MemoryAddress}, 0x00000004F0000000u) << c.name;
        EXPECT_EQ(UINT32{device.IoResource[1].Type}, TOVI_IO_TYPE_IO) << c.name;
        EXPECT_EQ(UINT64{device.IoResource[1].MemoryAddress}, 0xE000u) << c.name;
        EXPECT_EQ(UINT64{device.IoResource[2].MemoryAddress}, 0u) << c.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(context.KernelDevice), c.handle) << c.name;
        EXPECT_EQ(Occurrences(log.Content(), "Did not received pDev pointer to device in kernel.\n"),
                  c.handle == 0 ? 2u : 0u)
            << c.name;
    }
}

TEST_F(LinuxDeviceTest, ResourceRequestsWithoutDeviceOrContextAnswerOne) {
    ConnectDriver();
    auto adapter = MakeAdapter(Slot(3, 0), 0);
    // The two calls fail for different reasons: this one has no device to fill, the next has a
    // device but an adapter without a context. Neither may reach the driver.
    EXPECT_EQ(_ToviFillDeviceResourceIoctl(adapter.get(), Slot(3, 0), nullptr), 1u);
    EXPECT_EQ(_ToviRequestDeviceResourceIoctl(adapter.get(), Slot(3, 0), &device_), 1u);
    EXPECT_EQ(Occurrences(DebugLog(), "ERROR: Device is NULL\n"), 1u);
    EXPECT_EQ(Occurrences(DebugLog(), "ERROR: DeviceContext is NULL\n"), 1u);
    EXPECT_EQ(Requests(m_, "0x804/8") + Requests(m_, "0x804/3"), 0u);
}

// ---- finding the interface of a device -----------------------------------------------

TEST_F(LinuxDeviceTest, BusAddressesGiveTheLocationOnlyInTheirTwoForms) {
    struct Case {
        const char* busInfo;
        bool found;
        UINT32 segment, bus, device, function;
    };
    // Accepted are segment:bus:device.function and the same without a segment, in which case the
    // location keeps the one it had, 0x12 here. Refused rows include values just past a limit,
    // such as device 20 (the highest is 1f), function 8 (the highest is 7) and segment 0100, as
    // well as extra digits and missing parts.
    const Case cases[] = {
        {"0000:03:00.1", true, 0, 3, 0, 1},
        {"03:00.1", true, 0x12, 3, 0, 1},
        {"00ab:fe:1f.7", true, 0xAB, 0xFE, 0x1F, 7},
        {"", false},
        {"virtio0", false},
        {"0000:03:00", false},
        {"0000:03-00.1", false},
        {"0000:03:0g.1", false},
        {"0000:03:20.1", false},
        {"0100:03:00.1", false},
        {"03:00.8", false},
        {"0000:0x3:00.1", false},
        {"0000:103:00.1", false},
        {"0000:03:00.", false},
        {"0000::00.1", false},
    };
    for (const Case& c : cases) {
        sim::Machine& m = sim::Reset();
        auto network = sim::Network::Install(m, {});
        network->AddInterface({.name = "eth1", .busInfo = c.busInfo});
        const machine::UniqueFd interfaceSocket(machine::Socket(AF_INET, SOCK_DGRAM, 0));
        // Starting values differ from those the accepted rows give for bus, device and function,
        // so a field the parser forgot to write would show.
        _TOVI_DEVICE_LOCATION location = Slot(0x55, 0x15, 5, 0x12);
        // This and the parent slot lie outside the bus address. They are set so that the
        // comparison of the whole structure catches a parser that clears them.
        location.Pci.Dword = 0x2A;
        location.Vf.ParentSlotId = 0x01020304;
        _TOVI_DEVICE_LOCATION before = location;
        EXPECT_EQ(_ToviGetDeviceFromName("eth1", interfaceSocket.Get(), &location), c.found ? 0u : kInvalidPciSlot)
            << c.busInfo;
        if (!c.found) {
            // A refused address must not leave a half-written location, even when its first parts
            // were readable, as in 0000:03:20.1.
            EXPECT_EQ(std::memcmp(&location, &before, sizeof location), 0) << c.busInfo;
            continue;
        }
        _TOVI_DEVICE_LOCATION expected = before;
        expected.Pci.Segment = c.segment;
        expected.Pci.Bus = c.bus;
        expected.Pci.Device = c.device;
        expected.Pci.Function = c.function;
        EXPECT_EQ(std::memcmp(&location, &expected, sizeof location), 0) << c.busInfo;
    }
}

// A failed query returns the same code as an address that cannot be parsed; the debug line is what
// tells the two apart.
TEST_F(LinuxDeviceTest, InterfaceInfoFailureIsNoLocation) {
    AddNetwork({{.name = "eth1", .busInfo = "0000:03:00.1", .driverInfoError = EOPNOTSUPP}});
    const machine::UniqueFd interfaceSocket(machine::Socket(AF_INET, SOCK_DGRAM, 0));
    _TOVI_DEVICE_LOCATION location{};
    EXPECT_EQ(_ToviGetDeviceFromName("eth1", interfaceSocket.Get(), &location), kInvalidPciSlot);
    EXPECT_EQ(Occurrences(DebugLog(), "Interface info ioctl failed for eth1\n"), 1u);
}

TEST_F(LinuxDeviceTest, ScanFindsTheMatchingInterfaceAndSkipsNamesTooLongForARequest) {
    // The first name has 16 characters, one too many for an interface request, which holds 15 and
    // a terminator. The second equals its first 15, so a scan that cut the long name short would
    // query the wrong interface.
    AddNetwork({{.name = "abcdefghijklmnop", .busInfo = "0000:05:00.0"},
                {.name = "abcdefghijklmno", .busInfo = "0000:06:00.0"},
                {.name = "eth1", .busInfo = "0000:03:00.1"},
                {.name = "lo"}});
    CHAR name[TOVI_INTERFACE_NAME_SIZE];
    // Filled with junk so that the empty string expected below must have been written by the
    // failed scan.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(_ToviScanDevicesForMatchingLocation(Slot(5, 0), name), kInvalidPciSlot);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(Occurrences(DebugLog(), "for abcdefghijklmno"), 0u);  // never asked, not even cut short
    EXPECT_EQ(_ToviScanDevicesForMatchingLocation(Slot(6, 0), name), 0u);
    EXPECT_STREQ(name, "abcdefghijklmno");
    EXPECT_EQ(_ToviScanDevicesForMatchingLocation(Slot(3, 0, 1), name), 0u);
    EXPECT_STREQ(name, "eth1");
    // Only segment, bus, device and function count.
    _TOVI_DEVICE_LOCATION location = Slot(3, 0, 1);
    location.Pci.Dword = 0x3F;
    location.OsDeviceLocation.Signature = TOVI_DEVICE_SIGNATURE;
    EXPECT_EQ(_ToviScanDevicesForMatchingLocation(location, name), 0u);
    // The last argument of Slot is the segment. Bus, device and function still match eth1, so
    // segment 1 alone has to prevent the match.
    EXPECT_EQ(_ToviScanDevicesForMatchingLocation(Slot(3, 0, 1, 1), name), kInvalidPciSlot);
}

TEST_F(LinuxDeviceTest, WithoutClassNetTheNamesEth0ToEth127AreTried) {
    AddNetwork({{.name = "eth127", .busInfo = "0000:03:00.0"}, {.name = "eth128", .busInfo = "0000:04:00.0"}},
               {.classNet = false});
    CHAR name[TOVI_INTERFACE_NAME_SIZE] = {};
    EXPECT_EQ(_ToviScanDevicesForMatchingLocation(Slot(3, 0), name), 0u);
    EXPECT_STREQ(name, "eth127");
    EXPECT_EQ(_ToviScanDevicesForMatchingLocation(Slot(4, 0), name), kInvalidPciSlot);
    // Two scans ran and both began at eth0, which does not exist here. The second ended without a
    // match and without trying eth128.
    EXPECT_EQ(Occurrences(DebugLog(), "Interface info ioctl failed for eth0\n"), 2u);
    EXPECT_EQ(Occurrences(DebugLog(), "Interface info ioctl failed for eth128\n"), 0u);
}

TEST_F(LinuxDeviceTest, ConnectionNameNeedsRoomForTheTerminator) {
    AddNetwork({{.name = "eth1", .busInfo = "0000:03:00.1"}});
    _TOVI_DEVICE_LOCATION location = Slot(3, 0, 1);
    CHAR name[8];
    std::memset(name, 'x', sizeof name);
    name[7] = '\0';
    // The length goes in as the buffer size and comes back as the size needed. The name eth1 takes
    // 4 characters plus the terminator, so 4 is one short: the call reports 5 and leaves the
    // buffer alone.
    UINT32 length = 4;
    EXPECT_EQ(ToviGetDeviceConnectionName(&location, name, &length), kNotEnoughSpace);
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(name, "xxxxxxx");
    EXPECT_EQ(Occurrences(DebugLog(), "ConnectionName:"), 0u);

    // Reuses the 5 stored by the failed call, which is exactly enough; asking again with the
    // reported size must work.
    EXPECT_EQ(ToviGetDeviceConnectionName(&location, name, &length), 0u);
    EXPECT_STREQ(name, "eth1");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(Occurrences(DebugLog(), "ConnectionName: eth1\n"), 1u);

    _TOVI_DEVICE_LOCATION elsewhere = Slot(9, 0);
    EXPECT_EQ(ToviGetDeviceConnectionName(&elsewhere, name, &length), kInvalidPciSlot);
    // A length of zero counts as a bad argument and returns 1, like a null location, and not the
    // code for too little space.
    length = 0;
    EXPECT_EQ(ToviGetDeviceConnectionName(&location, name, &length), 1u);
    EXPECT_EQ(ToviGetDeviceConnectionName(nullptr, name, &length), 1u);
}

TEST_F(LinuxDeviceTest, AsciiToHexWeightsOnlyTheDigitsItReads) {
    struct Case {
        const char* text;
        UINT64 value;
    };
    // A digit's weight comes from its place in the text, and reading stops at the first character
    // that is not hexadecimal: in "1x" the 1 stands in the sixteens place and gives 0x10. Of the
    // 20-digit text just the first 16 digits count, as that is what 64 bits hold.
    for (const Case& c :
         {Case{nullptr, 0}, Case{"", 0}, Case{"1f", 0x1F}, Case{"FFFF", 0xFFFF}, Case{"1x", 0x10}, Case{"0003", 3},
          Case{"ffffffffffffffff", 0xFFFFFFFFFFFFFFFF}, Case{"123456789abcdef01234", 0x123456789ABCDEF0}}) {
        EXPECT_EQ(_ToviLinuxAsciiToHex(c.text), c.value) << (c.text ? c.text : "(null)");
    }
}

// ---- switching interfaces ----------------------------------------------------------

TEST_F(LinuxDeviceTest, UpAndDownWriteTheFlagsThroughTheSocket) {
    auto network = AddNetwork({{.name = "eth1", .busInfo = "0000:03:00.1"}});
    const short up = *network->Flags("eth1");
    EXPECT_TRUE(_ToviIsLinuxDriverUp("eth1"));
    EXPECT_EQ(_ToviDownLinuxDriver("eth1"), 0u);
    EXPECT_FALSE(_ToviIsLinuxDriverUp("eth1"));
    EXPECT_EQ(_ToviUpLinuxDriver("eth1"), 0u);
    // The second write must equal the flags read before the first, so going down and up again
    // restores the whole word and not just IFF_UP.
    EXPECT_EQ(FlagWrites(m_, "eth1"), (std::vector<short>{static_cast<short>(up & ~IFF_UP), up}));
    EXPECT_TRUE(ProgramRuns(m_, TOVI_INTERFACE_PROGRAM).empty());
}

TEST_F(LinuxDeviceTest, UnreadableFlagsFallBackToTheInterfaceProgram) {
    struct Case {
        const char* name;
        sim::Network::Options options;
        TOVI_STATUS result;
    };
    const Case cases[] = {
        {"runs", {}, 0},
        {"exits non-zero", {.programExit = 2}, kIoctlFailed},
        {"missing", {.programMissing = true}, kIoctlFailed},
    };
    for (const Case& c : cases) {
        sim::Machine& m = sim::Reset();
        sim::FileNode& log = m.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
        auto network = sim::Network::Install(m, c.options);
        // Makes reading the flags fail with EIO while the socket still opens, which is the
        // condition for falling back to the external program.
        network->AddInterface({.name = "eth1", .busInfo = "0000:03:00.1", .readFlagsError = EIO});
        EXPECT_EQ(_ToviDownLinuxDriver("eth1"), c.result) << c.name;
        EXPECT_EQ(_ToviUpLinuxDriver("eth1"), c.result) << c.name;
        const auto runs = ProgramRuns(m, TOVI_INTERFACE_PROGRAM);
        // A missing program leaves no run to compare, so that row is judged by its return codes
        // and debug lines.
        if (!c.options.programMissing) {
            EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"eth1", "down"}, {"eth1", "up"}})) << c.name;
        }
        EXPECT_EQ(Occurrences(log.Content(),
                              "_ToviDownlinuxdriver the status query ioctl failed, down using system commnad\n"),
                  1u)
            << c.name;
        EXPECT_EQ(
            Occurrences(log.Content(), "_ToviUplinuxdriver the status query ioctl failed, up using system commnad\n"),
            1u)
            << c.name;
        // When the flags cannot be read, the interface is taken to be up, even straight after a
        // request to bring it down.
        EXPECT_TRUE(_ToviIsLinuxDriverUp("eth1")) << c.name;
    }
}

TEST_F(LinuxDeviceTest, TheInterfaceProgramNeverGetsANameThatCouldReadAsSomethingElse) {
    AddNetwork({});
    // An empty name, one that would read as an option, one with a slash, two with white space and
    // one of 16 characters. They must be refused before the program is started.
    for (const char* name : {"", "-a", "a/b", "a b", "eth\t1", "abcdefghijklmnop"}) {
        EXPECT_EQ(_ToviDownLinuxDriver(name), kIoctlFailed) << name;
        EXPECT_EQ(_ToviUpLinuxDriver(name), kIoctlFailed) << name;
    }
    EXPECT_TRUE(ProgramRuns(m_, TOVI_INTERFACE_PROGRAM).empty());
    // A well-formed name does reach the program and fails there. The single run shows that the
    // empty record above came from refusing the names and not from a fallback that does not work.
    EXPECT_EQ(_ToviDownLinuxDriver("eth9"), kIoctlFailed);  // unknown to the program
    EXPECT_EQ(ProgramRuns(m_, TOVI_INTERFACE_PROGRAM).size(), 1u);
}

// Without a socket there is no fallback to the program, unlike the case of unreadable flags: both
// switches fail, nothing is written or run, and a scan finds no interface.
TEST_F(LinuxDeviceTest, ASocketThatCannotBeOpenedFailsUpAndDownAndCountsAsUp) {
    auto network = AddNetwork({{.name = "eth1", .busInfo = "0000:03:00.1"}}, {.socketError = EMFILE});
    EXPECT_EQ(_ToviDownLinuxDriver("eth1"), kIoctlFailed);
    EXPECT_EQ(_ToviUpLinuxDriver("eth1"), kIoctlFailed);
    EXPECT_TRUE(_ToviIsLinuxDriverUp("eth1"));
    CHAR name[TOVI_INTERFACE_NAME_SIZE] = {};
    EXPECT_EQ(_ToviScanDevicesForMatchingLocation(Slot(3, 0, 1), name), kInvalidPciSlot);
    EXPECT_TRUE(FlagWrites(m_, "eth1").empty());
    EXPECT_TRUE(ProgramRuns(m_, TOVI_INTERFACE_PROGRAM).empty());
    EXPECT_NE(*network->Flags("eth1") & IFF_UP, 0);
}

// ---- iSCSI boot ----------------------------------------------------------------------

TEST_F(LinuxDeviceTest, FindsTheAdapterAmongTheNicsOfAnIbft) {
    struct Case {
        const char* name;
        size_t offset;
        const char* oem;
        UINT16 nic1, nic2;
        bool devMem;
        BOOLEAN answer;
    };
    // Bus in the high byte, device in bits 3 to 7 and function in bits 0 to 2. Here 5/2/1 packs to
    // 0x0511, and the adapter's 03:00.1 to 0x0301.
    constexpr UINT16 kOther = (5 << 8) | (2 << 3) | 1;
    constexpr UINT16 kAdapter = (3 << 8) | (0 << 3) | 1;  // 03:00.1
    // A match on either NIC is enough. The longer OEM text in the second row is accepted because
    // it starts with the expected letters, while a different fifth letter is refused. Offset
    // 0x1238 is no multiple of 16, so the scan steps over that table.
    const Case cases[] = {
        {"second nic", 0x1230, "CORVA", kOther, kAdapter, true, TRUE},
        {"first nic", 0x5FE20, "CORVAX", kAdapter, kOther, true, TRUE},
        {"neither", 0x1230, "CORVA", kOther, kOther, true, FALSE},
        {"another oem", 0x1230, "CORVB", kAdapter, kAdapter, true, FALSE},
        {"off a 16-byte step", 0x1238, "CORVA", kAdapter, kAdapter, true, FALSE},
        {"no /dev/mem", 0x1230, "CORVA", kAdapter, kAdapter, false, FALSE},
    };
    for (const Case& c : cases) {
        sim::Machine& m = sim::Reset();
        sim::FileNode& log = m.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
        // The file is empty and only lets the open succeed; the bytes to scan come from the memory
        // region added below.
        if (c.devMem) m.AddFile("/dev/mem", "");
        std::vector<uint8_t> low(TOVI_IBFT_SCAN_LENGTH, 0);
        std::memcpy(&low[c.offset], "iBFT", 4);
        // The OEM field starts 10 bytes into the table. Only the text itself is copied, and the
        // zeros already in the buffer follow it.
        std::memcpy(&low[c.offset + 10], c.oem, std::strlen(c.oem));
        // The two NIC addresses go in low byte first: 0x0301 becomes 01 at 0xF8 and 03 at 0xF9,
        // and the second NIC is stored the same way at 0x198.
        low[c.offset + 0xF8] = c.nic1 & 0xFF;
        low[c.offset + 0xF9] = c.nic1 >> 8;
        low[c.offset + 0x198] = c.nic2 & 0xFF;
        low[c.offset + 0x199] = c.nic2 >> 8;
        m.AddMemory(TOVI_IBFT_SCAN_BASE, low);
        _TOVI_DEVICE_LOCATION location = Slot(3, 0, 1);
        EXPECT_EQ(_LinuxToviIsAdapterIscsiBoot(&location), c.answer) << c.name;
        // Expected in each row, including the one without /dev/mem, so the line is printed whether
        // or not the memory can be opened.
        EXPECT_EQ(Occurrences(log.Content(),
                              "_LinuxToviIsAdapterIscsiBoot: Scanning low mem for iBFT table in 16 byte chunks\n"),
                  1u)
            << c.name;
        // Only the second NIC matches in this row, so both get tested, and the lines show each
        // packed address split back into bus, device and function.
        if (std::string(c.name) == "second nic") {
            EXPECT_EQ(Occurrences(log.Content(), "Testing against nic 1 @ b/d/f = 5/2/1\n"), 1u);
            EXPECT_EQ(Occurrences(log.Content(), "Testing against nic 2 @ b/d/f = 3/0/1\n"), 1u);
        }
        if (!c.devMem) {
            EXPECT_EQ(Occurrences(log.Content(), "_ToviLinuxFindIscsiIbftTable: Could not open /dev/mem\n"), 1u);
        }
    }
}

}  // namespace
