// Module 0's descriptor on the simulated machine: which devices it drives, their adapter types, its branding table
// and where its entry points lead.
#include "tovi/adapters/module0/module0.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "machine/machine.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_virt.h"
#include "tovi/src/branding_test_support.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"

namespace {

using tovi_test::Address;
using tovi_test::kMakerVendorId;
using tovi_test::kWrongModule;
using tovi_test::Slot;

// Used with device identifiers the module knows, so that the vendor alone causes the refusal.
constexpr UINT16 kOtherVendor = 0x1234;
// Neither in the shared code's list nor an alias, which is why type 0 is expected for it under the
// maker's vendor.
constexpr UINT16 kUnknownDevice = 0x7AFF;
// Exclusive upper end of the values tried past the table. With 34 types the loop covers 34 to 39;
// should the enumeration ever reach 40, it would check nothing and this limit has to grow.
constexpr UINT32 kKevraMacTypeLimit = 40;

// The adapter types as the module defines them, written out by hand.
TEST(Module0AdapterTypes, EachMacTypeGivesItsTypeWithTheGapsAndNothingPastTheLast) {
    struct Row {
        kevra_mac_type mac;
        TOVI_MAC_TYPE type;
    };
    // Repeats the numbers instead of deriving them from the table, so an accidental change of the
    // table shows up as a difference.
    const Row rows[] = {
        {kevra_undefined, 0},    {kevra_VZ101, 1},          {kevra_VZ102, 3},        {kevra_VZ103, 6},
        {kevra_VZ104, 7},        {kevra_VZ105, 8},          {kevra_VZ105_rev_3, 8},  {kevra_VZ106, 8},
        {kevra_VZ106_rev_3, 8},  {kevra_VZ107, 11},         {kevra_VZ107_rev_2, 11}, {kevra_VZ108, 13},
        {kevra_VZ108_rev_2, 13}, {kevra_VZ111, 20},         {kevra_VZ112, 20},       {kevra_VZ113, 30},
        {kevra_VZ114, 31},       {kevra_VZ115, 31},         {kevra_vz116lan, 40},    {kevra_vth8lan, 50},
        {kevra_vth9lan, 51},     {kevra_vth10lan, 52},      {kevra_vqtlan, 53},      {kevra_vqt2lan, 54},
        {kevra_vqt_kmo, 55},     {kevra_VZ121, 60},         {kevra_VZ122, 62},       {kevra_VZ123, 64},
        {kevra_vz124, 65},       {kevra_vz125, 67},         {kevra_vz126, 68},       {kevra_vz127, 69},
        {kevra_vfadapt, 63},     {kevra_vfadapt_vz124, 67},
    };
    // Forces a row here for every type added to the module's table.
    ASSERT_EQ(std::size(rows), Global_Module0AdapterTypes.size());
    for (const Row& row : rows) EXPECT_EQ(ToviVz10xAdapterTypeOf(row.mac), row.type) << row.mac;
    // Values past the end must be caught by the bounds test in ToviVz10xAdapterTypeOf and give 0
    // instead of a read beyond the array.
    for (UINT32 mac = kevra_num_macs; mac < kKevraMacTypeLimit; ++mac) {
        EXPECT_EQ(ToviVz10xAdapterTypeOf(static_cast<kevra_mac_type>(mac)), 0u) << mac;
    }
}

// Builds the image of a maker's server board around any vendor and device. Revision 3 and
// subsystem 0x0002 are fixed because the test below looks for exactly these values in the shared
// code's record.
_PCI_DEVICE Image(UINT16 vendor, UINT16 device) {
    _PCI_DEVICE pci{};
    pci.VendorId = vendor;
    pci.DeviceId = device;
    pci.RevisionId = 3;
    pci.SubsystemVendorId = kMakerVendorId;
    pci.SubsystemId = 0x0002;
    return pci;
}

TEST(Module0AdapterTypes, PciImagesGiveTheirTypeAndOnlyTheMakersDevicesAreDriven) {
    // The type and the driven flag are separate because they can disagree: a known device of
    // another vendor has a type but isn't driven. seenBySharedCode is the identifier expected in
    // kevra_hw, which differs from device only for an alias.
    struct Case {
        const char* what;
        UINT16 vendor;
        UINT16 device;
        TOVI_MAC_TYPE type;
        UINT16 seenBySharedCode;
        bool driven;
    };
    const Case cases[] = {
        {"another vendor, a known device", kOtherVendor, KEVRA_DEV_ID_VZ121_0, 60, KEVRA_DEV_ID_VZ121_0, false},
        {"vth9lan alias", kMakerVendorId, VZ10X_VTH9LAN_ALIAS_DEVICE_ID, 51, KEVRA_DEV_ID_VTH9LAN_0, true},
        {"VZ121 alias", kMakerVendorId, VZ10X_VZ121_ALIAS_DEVICE_ID, 60, KEVRA_DEV_ID_VZ121_0, true},
        {"vz125", kMakerVendorId, KEVRA_DEV_ID_VZ125_0, 67, KEVRA_DEV_ID_VZ125_0, true},
        {"vz124's VF", kMakerVendorId, KEVRA_DEV_ID_VFADAPT_VZ124_0, 67, KEVRA_DEV_ID_VFADAPT_VZ124_0, true},
        {"VZ122's VF", kMakerVendorId, KEVRA_DEV_ID_VFADAPT_1, 63, KEVRA_DEV_ID_VFADAPT_1, true},
        {"VZ105", kMakerVendorId, KEVRA_DEV_ID_VZ105_1, 8, KEVRA_DEV_ID_VZ105_1, true},
        {"VZ105 rev. 3", kMakerVendorId, KEVRA_DEV_ID_VZ105_REV_3_0, 8, KEVRA_DEV_ID_VZ105_REV_3_0, true},
        {"VZ106", kMakerVendorId, KEVRA_DEV_ID_VZ106_2, 8, KEVRA_DEV_ID_VZ106_2, true},
        {"VZ106 rev. 3", kMakerVendorId, KEVRA_DEV_ID_VZ106_REV_3_6, 8, KEVRA_DEV_ID_VZ106_REV_3_6, true},
        {"unknown device", kMakerVendorId, kUnknownDevice, 0, kUnknownDevice, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _PCI_DEVICE pci = Image(c.vendor, c.device);
        EXPECT_EQ(ToviIsKrevo1000Device(&pci), c.driven ? TRUE : FALSE);
        // Without a record the function uses a temporary one that starts as kevra_undefined.
        EXPECT_EQ(_ToviVz10xGetMacIdFromPci(&pci, nullptr), c.type);

        // A zeroed record starts as kevra_undefined too, so both ways of calling must agree,
        // including 0 for the unknown device.
        kevra_hw hw{};
        EXPECT_EQ(_ToviVz10xGetMacIdFromPci(&pci, &hw), c.type);
        EXPECT_EQ(hw.device_id, c.seenBySharedCode);
        EXPECT_EQ(hw.vendor_id, c.vendor);
        EXPECT_EQ(hw.revision_id, 3u);
        EXPECT_EQ(hw.subsystem_vendor_id, kMakerVendorId);
        EXPECT_EQ(hw.subsystem_device_id, 0x0002u);
        // The type has to be left in the record as well as returned, since later set-up works from
        // the record.
        EXPECT_EQ(ToviVz10xAdapterTypeOf(hw.mac.type), c.type);
        // The alias is translated in the record only; the caller's image must still show the
        // identifier it came with.
        EXPECT_EQ(pci.DeviceId, c.device);
    }
    EXPECT_FALSE(ToviIsKrevo1000Device(nullptr));
}

TEST(Module0AdapterTypes, AnUnknownDeviceLeavesTheRecordsMacTypeAsItWas) {
    _PCI_DEVICE pci = Image(kMakerVendorId, kUnknownDevice);
    kevra_hw hw{};
    // A value other than kevra_undefined makes the effect visible: 62 comes from this preset, not
    // from the device. A caller that wants 0 for an unknown device has to clear the field first.
    hw.mac.type = kevra_VZ122;
    EXPECT_EQ(_ToviVz10xGetMacIdFromPci(&pci, &hw), 62u);
    EXPECT_EQ(hw.mac.type, kevra_VZ122);
}

// Runs both aliases and an unknown device through an adapter. After the call VendorInfo must still
// hold the original identifier, while the interface record holds the target's.
TEST(Module0AdapterTypes, SetMacIdFixesTheTypeFromVendorInfoWhichKeepsTheAlias) {
    struct Case {
        UINT16 device;
        TOVI_MAC_TYPE type;
        UINT16 seenBySharedCode;
    };
    for (const Case c :
         {Case{VZ10X_VZ121_ALIAS_DEVICE_ID, 60, KEVRA_DEV_ID_VZ121_0},
          Case{VZ10X_VTH9LAN_ALIAS_DEVICE_ID, 51, KEVRA_DEV_ID_VTH9LAN_0}, Case{kUnknownDevice, 0, kUnknownDevice}}) {
        SCOPED_TRACE(c.device);
        auto adapter = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
        // make_unique zeroes the record, so mac.type starts as kevra_undefined; the unknown device
        // could not give 0 otherwise.
        auto interface = std::make_unique<TOVI_KEVRA_INTERFACE>();
        adapter->AdapterInterface = interface.get();
        // The values all differ from one another, so a mix-up between the subsystem fields or the
        // revision would be noticed.
        adapter->VendorInfo = {
            .Vendor = kMakerVendorId, .Device = c.device, .SubVendor = 0x1E7D, .SubDevice = 5, .Revision = 2};
        // The return value only says whether a type was found, so 0 and FALSE go together.
        EXPECT_EQ(_ToviVz10xSetMacIdFromPci(adapter.get()), c.type != 0 ? TRUE : FALSE);
        EXPECT_EQ(adapter->ToviMacType, c.type);
        EXPECT_EQ(adapter->VendorInfo.Device, c.device);
        EXPECT_EQ(interface->Shared.device_id, c.seenBySharedCode);
        EXPECT_EQ(interface->Shared.subsystem_vendor_id, 0x1E7Du);
        EXPECT_EQ(interface->Shared.subsystem_device_id, 5u);
        EXPECT_EQ(interface->Shared.revision_id, 2u);
    }
    EXPECT_FALSE(_ToviVz10xSetMacIdFromPci(nullptr));
}

TEST(Module0AdapterTypes, OnlyTheFourVirtualFunctionIdentifiersAreVirtualFunctions) {
    // Collects the identifiers in a set, so that a duplicate in the list would make the size fall
    // below four.
    std::set<UINT16> vf;
    for (const UINT16 id : VZ10X_VF_DEVICE_IDS) {
        EXPECT_TRUE(_ToviVz10xIsVirtualFunction(id)) << id;
        vf.insert(id);
    }
    EXPECT_EQ(vf.size(), 4u);
    // Compares the list with the shared code's own types: each identifier of a virtual function
    // type must be in it, and no identifier of another type may be.
    for (const kevra_device_id_entry& entry : kevra_device_ids) {
        const bool isVf = entry.mac_type == kevra_vfadapt || entry.mac_type == kevra_vfadapt_vz124;
        EXPECT_EQ(vf.contains(entry.device_id), isVf) << entry.device_id;
    }
    EXPECT_FALSE(_ToviVz10xIsVirtualFunction(VZ10X_VZ121_ALIAS_DEVICE_ID));
}

// ---- the branding table -------------------------------------------------------------------------------------------

TEST(Module0Branding, TheTableEndsInItsDefaultAndEveryOtherRowIsAReachableDeviceOfTheModule) {
    const auto& table = Global_Module0AdapterLookupTable;
    // Written as a number, so that changing the constant in the header alone is not enough to
    // pass.
    ASSERT_EQ(table.size(), 413u);
    // The helper gets a test for whether the module would drive a given vendor and device, and
    // returns the set of identifiers that the checks below look up.
    const std::set<UINT16> named =
        tovi_test::ExpectBrandingTable(table, kMakerVendorId, [](UINT16 vendor, UINT16 device) {
            _PCI_DEVICE pci = Image(vendor, device);
            return ToviIsKrevo1000Device(&pci) != FALSE;
        });
    // Every device of the module has a row for any board.
    for (const kevra_device_id_entry& entry : kevra_device_ids) EXPECT_TRUE(named.contains(entry.device_id));
    // The aliases are not in kevra_device_ids, so the loop above doesn't reach them.
    EXPECT_TRUE(named.contains(VZ10X_VTH9LAN_ALIAS_DEVICE_ID));
    EXPECT_TRUE(named.contains(VZ10X_VZ121_ALIAS_DEVICE_ID));
}

// ---- the entry points on the simulated machine ---------------------------------------------------------------------

// A fresh machine with the library's driver connected, so that every configuration read is a request in the record.
class Module0Test : public ::testing::Test {
protected:
    // The library keeps its state in globals that outlive a single test, so they are reset first.
    // The simulated driver must be installed before its node is opened, and the open descriptor is
    // what the library then sends its requests through.
    void SetUp() override {
        tovicodes_testing::ResetState();
        tovi_test::ResetOsState();
        std::memset(Global_SubstDeviceTable, 0, sizeof Global_SubstDeviceTable);
        Global_DriverlessMode = FALSE;
        driver_ = sim::ToviDriver::Install(m_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        // A fatal check, because without a descriptor the later request counts would mean nothing.
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
    }
    void TearDown() override {
        // Closed first, while the global still holds the descriptor that SetUp opened.
        machine::Close(Global_ToviDeviceFileDescriptor);
        tovi_test::ResetOsState();
    }

    // Puts an Ethernet controller (class 0x02, subclass 0x00) at device 0 of the bus. The
    // subsystem is the maker's server board even for a foreign vendor, so a refusal can only come
    // from the device's own identity.
    void Install(unsigned bus, UINT16 vendor, UINT16 device) {
        auto f = sim::InstallPciFunction(m_, Address(bus, 0), vendor, device);
        f->SetClass(0x02, 0x00);
        f->SetSubsystem(kMakerVendorId, 0x0002);
    }
    // Counts since the record was last cleared; clear it just before the call that is to be
    // measured.
    size_t Requests() const { return m_.GetRecord().Count("tovi_request"); }

    // A location as the library makes it for a virtual function. The signature and IsVirtualDevice
    // = 1 are both needed for it to count as virtual; the module number then decides who supports
    // it.
    static _TOVI_DEVICE_LOCATION VirtualFunction(UINT16 module) {
        _TOVI_DEVICE_LOCATION location{};
        location.Vf.SlotId = 0x1003;
        location.Vf.ReservedForSignature = TOVI_DEVICE_SIGNATURE;
        location.Vf.ParentSlotId = 0x0003;
        location.Vf.SupportedModule = module;
        location.Vf.IsVirtualDevice = 1;
        return location;
    }

    // GoogleTest creates a new fixture object for each test, so this initialiser gives each one a
    // freshly reset machine before SetUp runs.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::ToviDriver> driver_;
};

TEST_F(Module0Test, SupportIsReadFromConfigurationSpaceExceptForALibraryMadeVirtualFunction) {
    Install(3, kMakerVendorId, KEVRA_DEV_ID_VZ121_0);
    Install(4, kOtherVendor, KEVRA_DEV_ID_VZ121_0);
    Install(5, kMakerVendorId, kUnknownDevice);
    Install(6, kMakerVendorId, VZ10X_VZ121_ALIAS_DEVICE_ID);
    struct Case {
        unsigned bus;
        BOOLEAN supported;
    };
    // Bus 9 has nothing installed and stands for an empty slot. Bus 6 holds an alias, which must
    // be supported like its target.
    for (const Case c : {Case{3, TRUE}, Case{4, FALSE}, Case{5, FALSE}, Case{6, TRUE}, Case{9, FALSE}}) {
        SCOPED_TRACE(c.bus);
        _TOVI_DEVICE_LOCATION location = Slot(c.bus, 0);
        m_.GetRecord().Clear();
        EXPECT_EQ(ToviIsSupportedDeviceModule0(&location), c.supported);
        // Shows that the answer came from a read through the driver; the virtual functions below
        // must manage without a single request.
        EXPECT_GT(Requests(), 0u);
    }
    EXPECT_FALSE(ToviIsSupportedDeviceModule0(nullptr));

    // Drops the requests of the physical cases, so that the final count covers the two virtual
    // functions only.
    m_.GetRecord().Clear();
    _TOVI_DEVICE_LOCATION ours = VirtualFunction(TOVI_VF_MODULE_GIGABIT);
    _TOVI_DEVICE_LOCATION tenGigabit = VirtualFunction(TOVI_VF_MODULE_10GIGABIT);
    EXPECT_TRUE(ToviIsSupportedDeviceModule0(&ours));
    EXPECT_FALSE(ToviIsSupportedDeviceModule0(&tenGigabit));
    EXPECT_EQ(Requests(), 0u);
}

TEST_F(Module0Test, ALibraryMadePhysicalLocationIsReadThroughItsDeviceRecord) {
    Install(3, kMakerVendorId, KEVRA_DEV_ID_VZ126_0);
    Install(4, kOtherVendor, KEVRA_DEV_ID_VZ126_0);
    for (const auto& [bus, supported] : {std::pair{3u, TRUE}, std::pair{4u, FALSE}}) {
        // Has the library's signature but isn't marked virtual, which leads to the branch that
        // reads the device record first and takes the PCI data from there.
        _TOVI_DEVICE_LOCATION location{};
        location.OsDeviceLocation.Pci = Slot(bus, 0).Pci;
        location.OsDeviceLocation.Signature = TOVI_DEVICE_SIGNATURE;
        EXPECT_EQ(ToviIsSupportedDeviceModule0(&location), supported) << bus;
    }
}

TEST_F(Module0Test, TheScanForVirtualDevicesSucceedsAndTouchesNothing) {
    // The 7s are arbitrary markers: the scan must leave the location and the count exactly as they
    // were.
    _TOVI_DEVICE_LOCATION location = VirtualFunction(7);
    const _TOVI_DEVICE_LOCATION before = location;
    UINT32 count = 7;
    EXPECT_EQ(ToviModuleScanForVirtualDevicesModule0(&location, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(std::memcmp(&location, &before, sizeof location), 0);
    EXPECT_EQ(ToviModuleScanForVirtualDevicesModule0(nullptr, nullptr), TOVI_SUCCESS);
}

TEST_F(Module0Test, BrandingNamesASupportedDeviceFromItsRowAndRefusesAnyOther) {
    Install(3, kMakerVendorId, KEVRA_DEV_ID_VZ121_0);
    Install(4, kOtherVendor, KEVRA_DEV_ID_VZ121_0);
    Install(5, kMakerVendorId, VZ10X_VZ121_ALIAS_DEVICE_ID);
    Install(6, kMakerVendorId, KEVRA_DEV_ID_VTH8LAN_0);

    _TOVI_DEVICE_LOCATION refused = Slot(4, 0);
    // A marker text, to prove that a refusal writes nothing into the caller's buffer.
    CHAR text[64] = "untouched";
    UINT32 length = sizeof text;
    EXPECT_EQ(ToviGetDeviceBrandingStringModule0(&refused, text, &length), kWrongModule);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(length, sizeof text);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kWrongModule), "This module does not support this device");

    // Bus 5 is the alias: it has rows under its own identifier and gets the VZ121 names. Bus 6
    // shows the wildcard, since the vth8lan type has no row for the server board that Install
    // sets.
    struct Case {
        unsigned bus;
        const char* name;
    };
    // Buses 3 and 5 carry the maker's server board; the VTH8 is a connection on the board it sits on.
    for (const Case c :
         {Case{3, "Corva(R) VZ121 Gigabit Server Adapter"}, Case{5, "Corva(R) VZ121 Gigabit Server Adapter"},
          Case{6, "Corva(R) VTH8 Gigabit Network Connection"}}) {
        _TOVI_DEVICE_LOCATION location = Slot(c.bus, 0);
        // The length is the buffer size on the way in and the text length on the way out, so it
        // must be restored for each call. The VZ121 name, for example, leaves 37, without the
        // terminating null.
        length = sizeof text;
        EXPECT_EQ(ToviGetDeviceBrandingStringModule0(&location, text, &length), TOVI_SUCCESS) << c.bus;
        EXPECT_STREQ(text, c.name);
        EXPECT_EQ(length, std::strlen(c.name));
    }
}

TEST_F(Module0Test, InitialisationGoesToThePhysicalOrTheVirtualFunctionPathOfASupportedDeviceOnly) {
    Install(3, kMakerVendorId, KEVRA_DEV_ID_VZ121_0);
    Install(4, kMakerVendorId, kUnknownDevice);
    _TOVI_DEVICE device{};
    // Deliberately null. The resulting handle error shows that the support test was passed and an
    // initialisation path was reached.
    TOVI_ADAPTER_HANDLE handle = nullptr;
    // Both paths want the core's adapter behind the handle.
    EXPECT_EQ(ToviInitializeAdapterModule0(Slot(3, 0), &device, &handle, 0),
              ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE));
    // A virtual function gives the same error as the physical device, so this proves that it was
    // accepted but not which of the two paths answered.
    EXPECT_EQ(ToviInitializeAdapterModule0(VirtualFunction(TOVI_VF_MODULE_GIGABIT), &device, &handle, 0),
              ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE));
    // Both refusals must come from the support test, before the null handle is looked at;
    // otherwise the code would be the handle error.
    EXPECT_EQ(ToviInitializeAdapterModule0(Slot(4, 0), &device, &handle, 0), kWrongModule);
    EXPECT_EQ(ToviInitializeAdapterModule0(VirtualFunction(TOVI_VF_MODULE_10GIGABIT), &device, &handle, 0),
              kWrongModule);
    EXPECT_EQ(handle, nullptr);
}

TEST(Module0Descriptor, ItIsActiveAndCarriesTheCoresValidityConstant) {
    EXPECT_TRUE(ToviIsActiveModule0());
    // Module 0 owns entry 0 of the core's table. The line after it asks the core by module number
    // and expects the same constant.
    EXPECT_EQ(ToviGetValidityCodeModule0(), Global_DeviceValidityTable[0]);
    EXPECT_EQ(ToviModuleGetValidityCode(0), TOVI_MODULE0_VALIDITY_CODE);
}

TEST(Module0Descriptor, OnlyALibraryMadeLocationMarkedVirtualIsAVirtualDevice) {
    _TOVI_DEVICE_LOCATION location{};
    // The flag alone isn't enough: without the signature the location is not one the library made.
    location.Vf.IsVirtualDevice = 1;
    EXPECT_FALSE(_ToviVz10xVirtIsVirtualDevice(&location));
    location.Vf.ReservedForSignature = TOVI_DEVICE_SIGNATURE;
    EXPECT_TRUE(_ToviVz10xVirtIsVirtualDevice(&location));
    // Only the exact value 1 marks a virtual function, not just any nonzero value.
    location.Vf.IsVirtualDevice = 2;
    EXPECT_FALSE(_ToviVz10xVirtIsVirtualDevice(&location));
    EXPECT_FALSE(_ToviVz10xVirtIsVirtualDevice(nullptr));
}

}  // namespace
