// Module 3's descriptor: which devices it drives, their adapter types, its branding table and where its entry
// points lead, on records and on the simulated machine.
#include "tovi/adapters/module3/module3.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_virt.h"
#include "tovi/src/branding_test_support.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"

namespace {

using tovi_api_test::Line;
using tovi_test::Address;
using tovi_test::kMakerVendorId;
using tovi_test::kWrongModule;
using tovi_test::Slot;

// Any vendor but the maker's serves here: the device test turns it away whatever the device
// identifier is.
constexpr UINT16 kOtherVendor = 0x1234;
// Lies above the last listed identifier, 0x7B2E, so no list of the shared code holds it.
constexpr UINT16 kUnknownDevice = 0x7BFF;
// The trace level carries the routine entry lines that EntryLines() counts. Without it in the mask
// set by SetUp, those counts would be 0 for every device.
constexpr UINT32 kTrace = 0x10000;
constexpr UINT32 kError = 0x40;
constexpr UINT32 kAllocation = 0x200000;
// tanvo_set_mac_type logs this before it looks at the vendor, so its presence in the log shows
// that the hardware layer was asked, whatever it then answered.
constexpr const char* kSetMacTypeEntry = "Entering tanvo_set_mac_type\n";

// A configuration header built in memory, for the tests that hand a _PCI_DEVICE straight to the
// module and need no function on the simulated machine.
_PCI_DEVICE Image(UINT16 vendor, UINT16 device) {
    _PCI_DEVICE pci{};
    pci.VendorId = vendor;
    pci.DeviceId = device;
    pci.RevisionId = 2;
    pci.SubsystemVendorId = kMakerVendorId;
    pci.SubsystemId = 0x0002;
    return pci;
}

// A live log and the library's driver on a fresh machine, so that configuration reads reach simulated functions.
class Module3Test : public tovi_api_test::LiveAdapterTest {
protected:
    // The order matters: the driver has to be installed before its node can be opened, and the
    // configuration reads of the entry points go through the descriptor opened here. A failed open
    // stops the test at once, since nothing after it would mean anything.
    void SetUp() override {
        // The substitution table and the driverless switch are global state that an earlier test
        // may have changed, so both start from a known value.
        std::memset(Global_SubstDeviceTable, 0, sizeof Global_SubstDeviceTable);
        Global_DriverlessMode = FALSE;
        driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
        ToviEnableDebugPrint(kTrace | kError | kAllocation);
    }
    // Heap failures are switched off first, because a test that leaves early after arming them
    // would otherwise pass them on to the next test.
    void TearDown() override {
        os_i_testing::FailHeapAllocationsAfter(-1);
        machine::Close(Global_ToviDeviceFileDescriptor);
        tovi_test::ResetOsState();
    }

    // Puts a function 0 on the bus with class 0x02, subclass 0x00, which PCI defines as an
    // Ethernet controller. Slot(bus, 0) then names the same function in the library's terms.
    void Install(unsigned bus, UINT16 vendor, UINT16 device) {
        auto f = sim::InstallPciFunction(machine_, Address(bus, 0), vendor, device);
        f->SetClass(0x02, 0x00);
        f->SetSubsystem(kMakerVendorId, 0x0002);
    }
    // Counts over the whole log so far. A test that wants the count of a single call has to clear
    // SystemLog() before it.
    size_t EntryLines() { return tovi_test::Occurrences(SystemLog(), kSetMacTypeEntry); }

    std::shared_ptr<sim::ToviDriver> driver_;
};

// ---- adapter types ----------------------------------------------------------------------------------------------

TEST_F(Module3Test, PciImagesGiveTheirListsTypeAndOnlyTheVendorsListedDevicesAreTheModules) {
    struct Case {
        const char* what;
        UINT16 vendor;
        UINT16 device;
        TOVI_MAC_TYPE type;
        // False where the vendor alone settles the answer. A VZ403 virtual function does reach
        // tanvo_set_mac_type, which recognises it, and still ends in type 0, so its rows expect an
        // entry line and no type.
        bool asksTheHardwareLayer;
    };
    // The identifiers as the product list places them, from 0x7B00.
    const Case cases[] = {
        {"first VZ411", kMakerVendorId, 0x7B00, 0x30001, true},
        {"last VZ411", kMakerVendorId, 0x7B0B, 0x30001, true},
        {"first VZ412", kMakerVendorId, 0x7B0C, 0x30002, true},
        {"last VZ412", kMakerVendorId, 0x7B1F, 0x30002, true},
        {"first VZ412 VF", kMakerVendorId, 0x7B20, 0x30064, true},
        {"last VZ412 VF", kMakerVendorId, 0x7B21, 0x30064, true},
        {"first VZ402", kMakerVendorId, 0x7B22, 0x30003, true},
        {"last VZ402", kMakerVendorId, 0x7B26, 0x30003, true},
        {"first VZ402 VF", kMakerVendorId, 0x7B27, 0x30064, true},
        {"last VZ402 VF", kMakerVendorId, 0x7B28, 0x30064, true},
        {"first VZ403", kMakerVendorId, 0x7B29, 0x30004, true},
        {"last VZ403", kMakerVendorId, 0x7B2C, 0x30004, true},
        {"first VZ403 VF", kMakerVendorId, 0x7B2D, 0, true},
        {"last VZ403 VF", kMakerVendorId, 0x7B2E, 0, true},
        {"another vendor, a listed device", kOtherVendor, 0x7B0C, 0, false},
        {"unknown device", kMakerVendorId, kUnknownDevice, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _PCI_DEVICE pci = Image(c.vendor, c.device);
        // Cleared for each case, so that the count below belongs to this one device.
        SystemLog().clear();
        EXPECT_EQ(_ToviTanvoGetMacTypeFromPci(&pci), c.type);
        // Checked before the next call, so that nothing _ToviIsKrevoTanvoDevice logs can enter the
        // count.
        EXPECT_EQ(EntryLines(), c.asksTheHardwareLayer ? 1u : 0u);
        EXPECT_EQ(_ToviIsKrevoTanvoDevice(&pci), c.type != 0 ? TRUE : FALSE);
    }
    // A null device gets the same answer as a foreign one.
    EXPECT_EQ(_ToviTanvoGetMacTypeFromPci(nullptr), 0u);
}

TEST_F(Module3Test, SetMacTypeStoresTheTypeFromVendorInfoAndZeroForAnUnknownDevice) {
    struct Case {
        UINT16 device;
        TOVI_MAC_TYPE type;
    };
    for (const Case c : {Case{TANVO_DEV_ID_VZ412_SFP, 0x30002}, Case{TANVO_DEVICE_VZ402_VF, 0x30064},
                         Case{kUnknownDevice, 0}, Case{TANVO_DEV_ID_VZ403_VF_0, 0}}) {
        SCOPED_TRACE(c.device);
        auto adapter = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
        // A value that is no adapter type. Finding 0 afterwards proves that the type was written,
        // not that it was 0 from the start.
        adapter->ToviMacType = 0x12345;
        adapter->VendorInfo = {.Vendor = kMakerVendorId, .Device = c.device, .SubVendor = 1, .SubDevice = 2};
        // The return value and the stored type go together: FALSE comes with 0. The VZ403 virtual
        // function counts as unknown here, although the shared code has a type for it.
        EXPECT_EQ(_ToviTanvoSetMacTypeFromPci(adapter.get()), c.type != 0 ? TRUE : FALSE);
        EXPECT_EQ(adapter->ToviMacType, c.type);
    }
}

TEST_F(Module3Test, WithoutAScratchRecordSetMacTypeSaysSoAndLeavesTheTypeAlone) {
    auto adapter = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    adapter->ToviMacType = 0x12345;
    adapter->VendorInfo = {.Vendor = kMakerVendorId, .Device = TANVO_DEV_ID_VZ412_SFP};
    // Armed only once the adapter exists. With 0 allocations allowed, the scratch tanvo_hw is the
    // one that fails.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_FALSE(_ToviTanvoSetMacTypeFromPci(adapter.get()));
    os_i_testing::FailHeapAllocationsAfter(-1);
    // This is how the two FALSE results differ: an unknown device stores 0, while a failed
    // allocation keeps the old value.
    EXPECT_EQ(adapter->ToviMacType, 0x12345u);
    // The system log ends the line for it.
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kAllocation, "tanvo_hw mem allocation failed!\n"}}));
}

TEST(Module3AdapterTypes, OnlyTheVZ412AndVZ402VirtualFunctionsAreVirtualFunctions) {
    std::set<UINT16> vf;
    for (const UINT16 id : {TANVO_VZ412_VF_DEVICE_IDS[0], TANVO_VZ412_VF_DEVICE_IDS[1], TANVO_VZ402_VF_DEVICE_IDS[0],
                            TANVO_VZ402_VF_DEVICE_IDS[1]}) {
        vf.insert(id);
    }
    // Four different identifiers, or the sweep below would expect fewer virtual functions than the
    // lists name.
    ASSERT_EQ(vf.size(), 4u);
    // The range covers every listed identifier, 0x7B00 to 0x7B2E, and one beyond. It includes the
    // VZ403 virtual functions 0x7B2D and 0x7B2E, for which FALSE is expected.
    for (UINT32 id = 0x7B00; id < 0x7B30; ++id) {
        EXPECT_EQ(_ToviTanvoIsVirtualFunction(static_cast<UINT16>(id)),
                  vf.contains(static_cast<UINT16>(id)) ? TRUE : FALSE)
            << std::hex << id;
    }
    EXPECT_EQ(TANVO_DEVICE_VZ412_VF, 0x7B20);
    EXPECT_EQ(TANVO_DEVICE_VZ402_VF, 0x7B27);
}

// The named identifiers in the lists and media groups the module's other units test them by.
TEST(Module3Ids, TheNamedIdentifiersSitInTheirListsAndMediaGroups) {
    // Generic over the list, because it searches both the identifier arrays and the vectors made
    // from them further down.
    const auto in = [](const auto& list, UINT16 id) { return std::ranges::find(list, id) != list.end(); };
    EXPECT_TRUE(in(TANVO_VZ411_FIBRE_DEVICE_IDS, TANVO_DEVICE_VZ411_SFP));
    EXPECT_TRUE(in(TANVO_VZ412_COPPER_DEVICE_IDS, TANVO_DEVICE_VZ412_TN_PHY));
    for (const UINT16 id :
         {TANVO_DEV_ID_VZ412_SFP, TANVO_DEV_ID_VZ412_LED_ALT, TANVO_DEV_ID_VZ412_BYPASS, TANVO_DEV_ID_VZ412_FPGA}) {
        EXPECT_TRUE(in(TANVO_VZ412_FIBRE_DEVICE_IDS, id)) << id;
    }
    EXPECT_TRUE(in(TANVO_VZ412_BACKPLANE_DEVICE_IDS, TANVO_DEV_ID_VZ412_XAUI));
    EXPECT_TRUE(in(TANVO_VZ402_DEVICE_IDS, TANVO_DEV_ID_VZ402_BYPASS));
    EXPECT_TRUE(in(TANVO_VZ402_DEVICE_IDS, TANVO_DEV_ID_VZ402_FPGA));
    EXPECT_TRUE(in(TANVO_VZ403_DEVICE_IDS, TANVO_DEV_ID_VZ403_FPGA_A));
    EXPECT_TRUE(in(TANVO_VZ403_DEVICE_IDS, TANVO_DEV_ID_VZ403_FPGA_B));
    // Both names were found in the same list, which would also hold if they were one identifier.
    // This and the next line rule that out.
    EXPECT_NE(TANVO_DEV_ID_VZ403_FPGA_A, TANVO_DEV_ID_VZ403_FPGA_B);
    EXPECT_NE(TANVO_DEV_ID_VZ402_BYPASS, TANVO_DEV_ID_VZ402_FPGA);

    // Each VZ411 and VZ412 identifier in exactly one media group.
    struct Family {
        std::vector<UINT16> list;
        std::vector<std::vector<UINT16>> groups;
    };
    // The arrays differ in length and therefore in type. Copied into vectors, the groups of a
    // family fit in one container.
    const auto v = [](const auto& a) { return std::vector<UINT16>(a.begin(), a.end()); };
    const Family families[] = {
        {v(TANVO_VZ411_DEVICE_IDS),
         {v(TANVO_VZ411_BACKPLANE_DEVICE_IDS), v(TANVO_VZ411_FIBRE_DEVICE_IDS), v(TANVO_VZ411_COPPER_DEVICE_IDS),
          v(TANVO_VZ411_CX4_DEVICE_IDS)}},
        {v(TANVO_VZ412_DEVICE_IDS),
         {v(TANVO_VZ412_BACKPLANE_DEVICE_IDS), v(TANVO_VZ412_CX4_DEVICE_IDS), v(TANVO_VZ412_COPPER_DEVICE_IDS),
          v(TANVO_VZ412_FIBRE_DEVICE_IDS), v(TANVO_VZ412_LCO_DEVICE_IDS), v(TANVO_VZ412_QSFP_DEVICE_IDS),
          v(TANVO_VZ412_FIBRE_FIXED_DEVICE_IDS)}},
    };
    for (const Family& family : families) {
        for (const UINT16 id : family.list) {
            // Counting instead of stopping at the first hit catches both mistakes: 0 means the
            // identifier has no media group, 2 that it is in two of them.
            size_t groups = 0;
            for (const auto& group : family.groups) groups += in(group, id) ? 1 : 0;
            EXPECT_EQ(groups, 1u) << id;
        }
    }
    // The tests use their own vendor constant, so it has to agree with the one tanvo_set_mac_type
    // compares against.
    EXPECT_EQ(TOVI_VENDOR_ID, kMakerVendorId);
}

// ---- the branding table -------------------------------------------------------------------------------------------

TEST(Module3Branding, TheTableEndsInItsDefaultAndEveryOtherRowIsAReachableDeviceOfTheModule) {
    const auto& table = Global_Module3AdapterLookupTable;
    ASSERT_EQ(table.size(), 144u);
    // The module's own device test decides which rows are reachable, so a row for a device the
    // module refuses fails here. The result is the set of device identifiers the rows name.
    const std::set<UINT16> named =
        tovi_test::ExpectBrandingTable(table, kMakerVendorId, [](UINT16 vendor, UINT16 device) {
            _PCI_DEVICE pci = Image(vendor, device);
            return _ToviIsKrevoTanvoDevice(&pci) != FALSE;
        });
    // Every device of the module has a row for any board, and the VZ403's virtual functions none.
    EXPECT_EQ(named.size(), 45u);
    EXPECT_FALSE(named.contains(TANVO_DEV_ID_VZ403_VF_0));
    EXPECT_FALSE(named.contains(TANVO_DEV_ID_VZ403_VF_1));
}

// ---- the entry points on the simulated machine ---------------------------------------------------------------------

TEST_F(Module3Test, SupportIsReadFromConfigurationSpace) {
    // Buses 3 and 4 carry the same device identifier under different vendors, so only a vendor
    // read from configuration space can tell them apart. Bus 9 stays empty and stands for a
    // location with no function behind it.
    Install(3, kMakerVendorId, TANVO_DEV_ID_VZ412_SFP);
    Install(4, kOtherVendor, TANVO_DEV_ID_VZ412_SFP);
    Install(5, kMakerVendorId, TANVO_DEV_ID_VZ403_VF_0);
    Install(6, kMakerVendorId, TANVO_DEVICE_VZ402_VF);
    struct Case {
        unsigned bus;
        BOOLEAN supported;
    };
    for (const Case c : {Case{3, TRUE}, Case{4, FALSE}, Case{5, FALSE}, Case{6, TRUE}, Case{9, FALSE}}) {
        _TOVI_DEVICE_LOCATION location = Slot(c.bus, 0);
        EXPECT_EQ(ToviIsSupportedDeviceModule3(&location), c.supported) << c.bus;
    }
    EXPECT_FALSE(ToviIsSupportedDeviceModule3(nullptr));
}

TEST_F(Module3Test, BrandingNamesASupportedDeviceFromItsRowAndRefusesAnyOther) {
    Install(3, kMakerVendorId, TANVO_DEV_ID_VZ412_SFP);
    Install(4, kMakerVendorId, TANVO_DEV_ID_VZ403_VF_1);
    _TOVI_DEVICE_LOCATION refused = Slot(4, 0);
    // Filled beforehand, so that the check after the refused call shows the buffer was not
    // written.
    CHAR text[64] = "untouched";
    // Shared by both calls: the second one starts with whatever length the refusal left.
    UINT32 length = sizeof text;
    EXPECT_EQ(ToviGetDeviceBrandingStringModule3(&refused, text, &length), kWrongModule);
    EXPECT_STREQ(text, "untouched");

    _TOVI_DEVICE_LOCATION location = Slot(3, 0);
    EXPECT_EQ(ToviGetDeviceBrandingStringModule3(&location, text, &length), TOVI_SUCCESS);
    EXPECT_STREQ(text, "Corva(R) VZ412 10 Gigabit Server Adapter");
}

TEST_F(Module3Test, InitialisationRefusesAVZ403VirtualFunctionAndLeadsASupportedDeviceToItsPath) {
    Install(3, kMakerVendorId, TANVO_DEV_ID_VZ403_VF_0);
    Install(4, kMakerVendorId, TANVO_DEV_ID_VZ411_CX4_0);
    // Left empty on purpose: the direct call on bus 4 gets past the module's device test and then
    // fails for want of an adapter record, a different code from the refusal on bus 3.
    _TOVI_DEVICE device{};
    TOVI_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(ToviInitializeAdapterModule3(Slot(3, 0), &device, &handle, 0), kWrongModule);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kWrongModule), "This module does not support this device");
    // The physical function's own initialisation answers, here for the missing adapter record.
    EXPECT_EQ(ToviInitializeAdapterModule3(Slot(4, 0), &device, &handle, 0),
              ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE));
    // Still null after both failures, so the handle used below can only come from the library's
    // open.
    EXPECT_EQ(handle, nullptr);

    // Through the library, with its registers behind memory BAR 0, it opens.
    auto f = sim::FindPciFunction(machine_, Address(4, 0));
    ASSERT_NE(f, nullptr);
    // The open needs a mapped register window, so the BAR has to be in place before the model is
    // bound to it and the adapter is opened.
    f->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF0000000, .size = 0x20000});
    // In the PCI command register, 0x0007 sets I/O space, memory space and bus master enable.
    // Memory space has to be on for BAR 0 to decode.
    f->SetWord(sim::kPciCommandOffset, 0x0007);
    ASSERT_NE(sim::BindAdapter(*f, 0, "xgbe", sim::description::json::object()), nullptr);
    ASSERT_EQ(ToviInitializeAdapter(Slot(4, 0), nullptr, &handle, 0), TOVI_SUCCESS);
    // The CX4 identifier belongs to the VZ411 list, so the open adapter has to report 0x30001.
    EXPECT_EQ(ToviGetMacType(handle), TOVI_TANVO_MAC_VZ411);
    EXPECT_NE(ToviGetAdapterInterface(handle), nullptr);
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(Module3Test, TheScanForVirtualDevicesSucceedsAndTouchesNothing) {
    // Nothing is installed on bus 3 in this test: the scan succeeds without a device at the
    // location.
    _TOVI_DEVICE_LOCATION location = Slot(3, 0);
    const _TOVI_DEVICE_LOCATION before = location;
    // Not zero, so that a scan which stored a count of 0 would be noticed.
    UINT32 count = 7;
    EXPECT_EQ(ToviModuleScanForVirtualDevicesModule3(&location, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(std::memcmp(&location, &before, sizeof location), 0);
}

TEST(Module3Descriptor, ItIsActiveAndCarriesTheCoresValidityConstant) {
    EXPECT_TRUE(ToviIsActiveModule3());
    // The constant is held in two places, the module's entry point and the core's table at index
    // 3, the module number. They have to change together.
    EXPECT_EQ(ToviGetValidityCodeModule3(), Global_DeviceValidityTable[3]);
    EXPECT_EQ(ToviModuleGetValidityCode(3), TOVI_MODULE3_VALIDITY_CODE);
}

TEST(Module3Descriptor, OnlyALibraryMadeLocationMarkedVirtualIsAVirtualDevice) {
    _TOVI_DEVICE_LOCATION location{};
    // The flag alone is not enough: without the library's signature the location does not count as
    // virtual.
    location.Vf.IsVirtualDevice = 1;
    EXPECT_FALSE(_ToviTanvoVirtIsVirtualDevice(&location));
    location.Vf.ReservedForSignature = TOVI_DEVICE_SIGNATURE;
    EXPECT_TRUE(_ToviTanvoVirtIsVirtualDevice(&location));
    // With the signature in place the flag is compared with 1, not tested for non-zero, so 2 is
    // refused.
    location.Vf.IsVirtualDevice = 2;
    EXPECT_FALSE(_ToviTanvoVirtIsVirtualDevice(&location));
    EXPECT_FALSE(_ToviTanvoVirtIsVirtualDevice(nullptr));
}

}  // namespace
