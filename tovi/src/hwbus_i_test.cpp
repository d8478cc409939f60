/*
 * Checks how PCI functions become device records, how substituted device ids show in them, and how
 * slots, headers and virtual functions lead back to a location. The BAR tests and the location
 * test work on hand-made structures alone. The others use a fixture that resets a simulated
 * machine, installs functions at an Address and then asks the library about the matching Slot,
 * whose arguments come in the same order. The library keeps its mode, its substitution table and
 * its module entry points in globals, so the fixture sets or restores these around each test.
 */
#include "tovi/src/hwbus_i.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/pci_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

namespace {

using tovi_test::Address;
using tovi_test::kInvalidPciSlot;
using tovi_test::kMakerVendorId;
using tovi_test::kNotAValidPciSlot;
using tovi_test::kNotEnoughSpace;
using tovi_test::Slot;

// With the bus in the low byte and the device in the next five bits, SlotId 0x0810 is bus 0x10,
// device 8, and the default parent 0x0102 is bus 2, device 1. The location starts zeroed because
// Same compares the unset bytes too.
_TOVI_DEVICE_LOCATION VirtualFunction(UINT16 module, UINT32 parent = 0x0102) {
    _TOVI_DEVICE_LOCATION location{};
    location.Vf.SlotId = 0x0810;
    location.Vf.ParentSlotId = parent;
    location.Vf.SupportedModule = module;
    location.Vf.IsVirtualDevice = 1;
    return location;
}

// Copies the location out as bytes at its offset, since the record is packed and a reference to
// the member could be misaligned.
_TOVI_DEVICE_LOCATION LocationOf(const _TOVI_DEVICE& device) {
    _TOVI_DEVICE_LOCATION location;
    std::memcpy(&location, reinterpret_cast<const UINT8*>(&device) + offsetof(_TOVI_DEVICE, DeviceLocation),
                sizeof location);
    return location;
}

// Packed fields are compared by value: a reference to them may be misaligned.
template <typename T>
T Val(T value) {
    return value;
}

// Stricter than ToviDoDeviceLocationsMatch: all bytes count here, including the parent slot and
// module fields that lie beyond the first 8.
bool Same(const _TOVI_DEVICE_LOCATION& a, const _TOVI_DEVICE_LOCATION& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Members are initialised in order before SetUp runs, so each test starts with a fresh machine and
// with the module entry points captured before its body can replace them.
class DeviceModelTest : public testing::Test {
protected:
    void SetUp() override {
        Global_DriverlessMode = TRUE;
        Global_ToviDeviceFileDescriptor = -1;
        // The substitution table is global and outlives a test; an entry left from an earlier one
        // would change the device ids read here.
        std::memset(Global_SubstDeviceTable, 0, sizeof Global_SubstDeviceTable);
    }
    void TearDown() override {
        Global_DriverlessMode = FALSE;
        // Puts the real entry points back after a test that installed doubles.
        // TheModulesOwnEntryPointsAreWiredIn depends on this, because it looks at the values
        // captured at its own start.
        Global_VirtualDeviceInformation = saved_;
    }

    // A network function with identifiers, class, interrupt line and BARs.
    std::shared_ptr<sim::PciFunction> Nic(sim::PciAddress address, uint16_t deviceId, std::vector<uint32_t> bars = {}) {
        auto function = sim::InstallPciFunction(m_, address, kMakerVendorId, deviceId);
        function->SetClass(0x02, 0x00);
        function->SetRevision(3);
        function->SetSubsystem(kMakerVendorId, 0x0001);
        function->SetInterruptLine(11);
        // BARs go in as raw dwords from offset 0x10, flag bits included, so a test can give
        // combinations such as a 64-bit BAR at an odd position. More than six values would run on
        // into the header fields after the BARs.
        for (size_t i = 0; i < bars.size(); ++i) function->SetDword(0x10 + 4 * static_cast<uint32_t>(i), bars[i]);
        return function;
    }

    sim::Machine& m_ = sim::Reset();
    const TOVI_VIRTUAL_DEVICE_INFORMATION saved_ = Global_VirtualDeviceInformation;
};

// ---- records ----------------------------------------------------------------------

TEST_F(DeviceModelTest, RecordsAreFilledFromTheHeader) {
    Nic(Address(2, 0, 1, 3), 0x2410, {0xF7C00000});
    _TOVI_DEVICE device;
    // The 0xEE filling shows that the fields checked below are really written. Even the unused
    // IoResource[1] must get its type set, not merely be left alone.
    std::memset(&device, 0xEE, sizeof device);
    const _TOVI_DEVICE_LOCATION slot = Slot(2, 0, 1, 3);
    ASSERT_EQ(ToviGetDeviceInformation(slot, &device), 0u);
    EXPECT_EQ(Val(device.Signature), TOVI_DEVICE_SIGNATURE);
    EXPECT_TRUE(ToviIsDeviceAToviDevice(&device));
    EXPECT_EQ(Val(device.VendorId), kMakerVendorId);
    EXPECT_EQ(Val(device.DeviceId), 0x2410);
    EXPECT_EQ(Val(device.SubVendorId), kMakerVendorId);
    EXPECT_EQ(Val(device.SubSystemId), 0x0001);
    EXPECT_EQ(Val(device.RevisionId), 3);
    EXPECT_EQ(Val(device.Class), TOVI_CLASS_NETWORK);
    EXPECT_EQ(Val(device.SubClass), 0);
    EXPECT_EQ(Val(device.InterruptInfo.Valid), TRUE);
    EXPECT_EQ(Val(device.InterruptInfo.Irq), 11u);
    EXPECT_EQ(Val(device.InterruptInfo.Vector), 0u);
    EXPECT_EQ(Val(device.DeviceIsOsConfigured), FALSE);
    EXPECT_TRUE(Same(LocationOf(device), slot));
    EXPECT_EQ(Val(device.ResourceCount), 1u);
    EXPECT_EQ(Val(device.IoResource[1].Type), TOVI_IO_TYPE_UNUSED);

    // A failed read leaves the record as it was.
    std::memset(&device, 0xEE, sizeof device);
    // Nothing is installed at bus 9, so the read fails, and the signature still holds the filling:
    // callers can keep an earlier record across a failed call.
    EXPECT_EQ(ToviGetDeviceInformation(Slot(9, 0), &device), kInvalidPciSlot);
    EXPECT_EQ(Val(device.Signature), 0xEEEEEEEEu);
    EXPECT_EQ(ToviGetDeviceInformation(slot, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviFillDeviceStructureFromPci(nullptr, &device), TOVI_INVALID_PARAMETER);
}

// Needs no machine: each case is a zeroed header with only its BARs set, hence header type 0 and
// six BARs. In the first case 0xF7D0000C has the 64-bit flag but sits at position 3, so it stays a
// 32-bit address and the following 1 is an I/O range at address 0. In the second, position 0 takes
// 0x38 as its high half and gives 0x38F0000000.
TEST(DeviceResources, BarsBecomeResourcesInOrder) {
    struct Resource {
        UINT32 type;
        UINT64 address;
        bool operator==(const Resource&) const = default;
    };
    constexpr UINT32 kMem = TOVI_IO_TYPE_MEM, kIo = TOVI_IO_TYPE_IO;
    struct Case {
        const char* name;
        UINT32 bars[6];
        std::vector<Resource> resources;
    };
    const Case cases[] = {
        {"mixed, with a 64-bit BAR at an odd position",
         {0xF7C00008, 0, 0xE001, 0xF7D0000C, 1, 0},
         {{kMem, 0xF7C00000}, {kIo, 0xE000}, {kMem, 0xF7D00000}, {kIo, 0}}},
        {"64-bit at position 0", {0xF000000C, 0x38, 0xE001, 0, 0, 0}, {{kMem, 0x38F0000000}, {kIo, 0xE000}}},
        {"64-bit at positions 2 and 4",
         {0, 0, 0xA0000004, 0x1, 0xB0000004, 0x2},
         {{kMem, 0x1A0000000}, {kMem, 0x2B0000000}}},
        {"64-bit at position 5 stands alone", {0, 0, 0, 0, 0, 0xC0000004}, {{kMem, 0xC0000000}}},
        {"all six",
         {0x10, 0x21, 0x30, 0x41, 0x50, 0x61},
         {{kMem, 0x10}, {kIo, 0x20}, {kMem, 0x30}, {kIo, 0x40}, {kMem, 0x50}, {kIo, 0x60}}},
        {"none", {0, 0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        _PCI_DEVICE config{};
        // One copy fills all six BARs, which relies on them lying next to each other in
        // _PCI_DEVICE from Bar0 on.
        std::memcpy(&config.Bar0, c.bars, sizeof c.bars);
        _TOVI_DEVICE device{};
        _ToviFillIoResources(&config, &device);
        std::vector<Resource> got;
        for (UINT32 i = 0; i < device.ResourceCount; ++i) {
            got.push_back({device.IoResource[i].Type, device.IoResource[i].MemoryAddress});
        }
        // Comparing whole lists checks order and number as well as values, so a high half wrongly
        // listed as a range of its own would fail the case.
        EXPECT_EQ(got, c.resources) << c.name;
    }
}

// The six BARs are all non-zero and 32-bit, so the resource count equals the number of BARs looked
// at. 0x80 and 0x81 are types 0 and 1 with the multi-function bit set and must count like them;
// 0x7F is none of the known types and gives no resources.
TEST(DeviceResources, TheHeaderTypeSaysHowManyBarsThereAre) {
    struct Case {
        UINT8 headerType;
        UINT32 resources;
    };
    for (const Case c : {Case{0x00, 6}, Case{0x80, 6}, Case{0x01, 2}, Case{0x81, 2}, Case{0x02, 1}, Case{0x7F, 0}}) {
        _PCI_DEVICE config{};
        config.HeaderType = c.headerType;
        const UINT32 bars[6] = {0x10, 0x21, 0x30, 0x41, 0x50, 0x61};
        std::memcpy(&config.Bar0, bars, sizeof bars);
        _TOVI_DEVICE device{};
        _ToviFillIoResources(&config, &device);
        EXPECT_EQ(Val(device.ResourceCount), c.resources) << std::hex << int{c.headerType};
    }
}

// A PCI-to-PCI bridge has two BARs; its bus numbers and forwarding windows
// after them are no address ranges of its own.
TEST_F(DeviceModelTest, ABridgeHasTwoBars) {
    auto bridge = sim::InstallPciFunction(m_, Address(0, 0x1C), kMakerVendorId, 0x7E38);
    bridge->SetMultiFunction(true);
    bridge->MakeBridge(2, 4);
    bridge->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7E00000, .size = 0x1000});
    bridge->SetBar(1, {.kind = sim::PciBarKind::kIo, .address = 0xD000, .size = 0x100});
    // Offset 0x1C is where an ordinary function has its fourth BAR. Read as one, this value has
    // bit 0 set and would show up as an I/O range at 0x2000E1E0; the two dwords after it are
    // non-zero for the same reason.
    bridge->SetDword(0x1C, 0x2000E1E1);  // I/O window, secondary status
    bridge->SetDword(0x20, 0xF7D0F7C0);  // memory window
    bridge->SetDword(0x24, 0x0001FFF1);  // prefetchable window
    _TOVI_DEVICE device{};
    ASSERT_EQ(ToviGetDeviceInformation(Slot(0, 0x1C), &device), 0u);
    EXPECT_EQ(Val(device.Class), TOVI_CLASS_BRIDGE_DEVICES);
    ASSERT_EQ(Val(device.ResourceCount), 2u);
    EXPECT_EQ(Val(device.IoResource[0].Type), TOVI_IO_TYPE_MEM);
    EXPECT_EQ(Val(device.IoResource[0].MemoryAddress), 0xF7E00000u);
    EXPECT_EQ(Val(device.IoResource[1].Type), TOVI_IO_TYPE_IO);
    EXPECT_EQ(Val(device.IoResource[1].MemoryAddress), 0xD000u);
}

// The index counts only resources of the asked type. The BARs give memory, I/O, memory, I/O, so
// memory index 1 is the third entry, 0xF7D00000.
TEST_F(DeviceModelTest, MemoryResourcesAreCountedByType) {
    Nic(Address(2, 0), 0x2410, {0xF7C00008, 0, 0xE001, 0xF7D0000C, 1, 0});
    _TOVI_DEVICE device{};
    ASSERT_EQ(ToviGetDeviceInformation(Slot(2, 0), &device), 0u);
    ASSERT_EQ(Val(device.ResourceCount), 4u);
    EXPECT_EQ(ToviGetMemoryResource(&device, 0, TOVI_IO_TYPE_MEM), 0xF7C00000u);
    EXPECT_EQ(ToviGetMemoryResource(&device, 1, TOVI_IO_TYPE_MEM), 0xF7D00000u);
    // The result 0 stands for no such resource, but it is also what an I/O BAR at address 0 gives,
    // so the return value alone can't tell the two apart.
    EXPECT_EQ(ToviGetMemoryResource(&device, 2, TOVI_IO_TYPE_MEM), 0u);
    EXPECT_EQ(ToviGetMemoryResource(&device, 0, TOVI_IO_TYPE_IO), 0xE000u);
    EXPECT_EQ(ToviGetMemoryResource(&device, 1, TOVI_IO_TYPE_IO), 0u);  // there, at address 0
    EXPECT_EQ(ToviGetMemoryResource(&device, 0, TOVI_IO_TYPE_UNUSED), 0u);
    // With a count of 1 only the memory entry is looked at, so the I/O entry behind it is no
    // longer found although its data is still there.
    device.ResourceCount = 1;
    EXPECT_EQ(ToviGetMemoryResource(&device, 0, TOVI_IO_TYPE_IO), 0u);
    device.ResourceCount = 1000;  // never beyond the six entries
    // Entry 5 becomes the third memory resource after entries 0 and 2. It is reached only if the
    // search goes on to the last entry, while the count of 1000 must not carry it past the array.
    device.IoResource[5] = {.Type = TOVI_IO_TYPE_MEM, .MemoryAddress = 0x1234};
    EXPECT_EQ(ToviGetMemoryResource(&device, 2, TOVI_IO_TYPE_MEM), 0x1234u);
    device.Signature = 0;
    EXPECT_EQ(ToviGetMemoryResource(&device, 0, TOVI_IO_TYPE_MEM), 0u);
    EXPECT_EQ(ToviGetMemoryResource(nullptr, 0, TOVI_IO_TYPE_MEM), 0u);
}

TEST_F(DeviceModelTest, RecordsLeadBackToTheirHeaderAndLocation) {
    Nic(Address(2, 0), 0x2410, {0xF7C00000});
    _TOVI_DEVICE device{};
    ASSERT_EQ(ToviGetDeviceInformation(Slot(2, 0), &device), 0u);
    _PCI_DEVICE config{};
    EXPECT_EQ(ToviGetPciDeviceFromToviDevice(&device, &config), 0u);
    EXPECT_EQ(config.DeviceId, 0x2410);
    EXPECT_EQ(config.Bar0, 0xF7C00000u);
    _TOVI_DEVICE_LOCATION location{};
    EXPECT_EQ(ToviGetDeviceLocationFromToviDevice(&device, &location), 0u);
    EXPECT_TRUE(Same(location, Slot(2, 0)));

    EXPECT_EQ(ToviGetPciDeviceFromToviDevice(&device, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetDeviceLocationFromToviDevice(nullptr, &location), TOVI_INVALID_PARAMETER);
    // Without its signature a record is refused, but the codes differ: the header look-up reports
    // an invalid parameter, the location look-up an invalid slot.
    device.Signature = 0;
    EXPECT_EQ(ToviGetPciDeviceFromToviDevice(&device, &config), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetDeviceLocationFromToviDevice(&device, &location), kNotAValidPciSlot);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNotAValidPciSlot), "Not a valid PCI slot");
}

TEST(DeviceLocations, KindsAreToldBySignatureAndBytes) {
    _TOVI_DEVICE_LOCATION a = Slot(2, 3, 1, 4);
    _TOVI_DEVICE_LOCATION b = a;
    b.Vf.ParentSlotId = 0x77;  // beyond the first 8 bytes
    EXPECT_TRUE(ToviDoDeviceLocationsMatch(&a, &b));
    // The signature overlays the first dword of the location, so setting it replaces the slot and
    // the two no longer match.
    b.OsDeviceLocation.Signature = TOVI_DEVICE_SIGNATURE;
    EXPECT_FALSE(ToviDoDeviceLocationsMatch(&a, &b));
    EXPECT_FALSE(ToviDoDeviceLocationsMatch(&a, nullptr));
    EXPECT_TRUE(ToviIsDeviceLocationAToviDeviceLocation(&b));
    EXPECT_FALSE(ToviIsDeviceLocationAToviDeviceLocation(&a));
    EXPECT_FALSE(ToviIsDeviceLocationAToviDeviceLocation(nullptr));
    EXPECT_FALSE(ToviIsDeviceAToviDevice(nullptr));
    // Only two dwords exist here, so the check has to decide from the leading signature and may
    // not read a whole record.
    const UINT32 signed_[2] = {TOVI_DEVICE_SIGNATURE, 0};
    EXPECT_TRUE(ToviIsDeviceAToviDevice(signed_));

    const _TOVI_DEVICE_LOCATION vf = VirtualFunction(3);
    EXPECT_TRUE(_ToviIsVirtualDeviceLocation(&vf));
    // Fixes the byte layout: byte 14 marks a virtual function and byte 12 is the low byte of the
    // module number.
    EXPECT_EQ(reinterpret_cast<const UINT8*>(&vf)[14], 1);
    EXPECT_EQ(reinterpret_cast<const UINT8*>(&vf)[12], 3);
    EXPECT_FALSE(_ToviIsVirtualDeviceLocation(&a));

    // The bit fields of a slot sit where the driver reads them.
    UINT32 raw = 0;
    std::memcpy(&raw, &a, sizeof raw);
    // Bus 2 fills the low byte, device 3 the next five bits and function 1 the three above, giving
    // 0x2302; segment 4 is the top byte.
    EXPECT_EQ(raw, 0x04002302u);
    _TOVI_DEVICE_LOCATION cardbus{};
    cardbus.Cardbus.Bus = 5;
    cardbus.Cardbus.Enable = 1;
    std::memcpy(&raw, &cardbus, sizeof raw);
    EXPECT_EQ(raw, 0x80050000u);
}

// ---- substitution -------------------------------------------------------------------

TEST_F(DeviceModelTest, SubstitutionsReplaceByDeviceAndRunOutAt128) {
    _TOVI_DEVICE_LOCATION slot = Slot(2, 0, 1);
    ASSERT_EQ(ToviSubstituteDeviceId(&slot, 0x2411, nullptr), 0u);
    UINT16 id = 0;
    EXPECT_EQ(ToviGetSubstitutedDeviceId(&slot, &id), 0u);
    EXPECT_EQ(id, 0x2411);
    // The same device with other dword and byte fields takes over its entry.
    _TOVI_DEVICE_LOCATION again = slot;
    again.Pci.Dword = 5;
    ASSERT_EQ(ToviSubstituteDeviceId(&again, 0x10D4, nullptr), 0u);
    // The second entry is still empty, so the new id went into the first entry instead of using up
    // another.
    EXPECT_EQ(Global_SubstDeviceTable[1].DeviceId, 0);
    EXPECT_EQ(ToviGetSubstitutedDeviceId(&again, &id), 0u);
    EXPECT_EQ(id, 0x10D4);
    EXPECT_EQ(ToviGetSubstitutedDeviceId(&slot, &id), kNotAValidPciSlot);  // its stored location changed

    // Starts at 1 because one entry is already taken. Device 1 on each bus keeps these locations
    // distinct from bus 2, device 0, so each call needs a new entry and the last one fills the
    // table.
    for (unsigned i = 1; i < TOVI_SUBST_DEVICE_TABLE_SIZE; ++i) {
        _TOVI_DEVICE_LOCATION other = Slot(i, 1);
        ASSERT_EQ(ToviSubstituteDeviceId(&other, static_cast<UINT16>(0x2000 + i), nullptr), 0u) << i;
    }
    _TOVI_DEVICE_LOCATION extra = Slot(200, 2);
    EXPECT_EQ(ToviSubstituteDeviceId(&extra, 0x3000, nullptr), kNotEnoughSpace);
    EXPECT_EQ(ToviGetSubstitutedDeviceId(&extra, &id), kNotAValidPciSlot);
    EXPECT_EQ(ToviSubstituteDeviceId(&again, 0x10D5, nullptr), 0u);  // a known one still changes

    EXPECT_EQ(ToviSubstituteDeviceId(nullptr, 1, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviSubstituteDeviceId(&slot, 0, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetSubstitutedDeviceId(&slot, nullptr), TOVI_INVALID_PARAMETER);
}

// The third argument may be a record or a raw header, and it is patched in place. A record of the
// second vendor keeps that vendor id, while a raw header gets CORVA_PCI_VENDOR_ID instead. Later
// reads apply the same rule, also when a header is fetched through a record.
TEST_F(DeviceModelTest, SubstitutionsShowInRecordsAndImages) {
    sim::InstallPciFunction(m_, Address(4, 0), TOVI_SECOND_VENDOR_ID, 0x37D0);
    Nic(Address(5, 0), 0x2410);
    const _TOVI_DEVICE_LOCATION second = Slot(4, 0), nic = Slot(5, 0);

    _TOVI_DEVICE record{};
    ASSERT_EQ(ToviGetDeviceInformation(second, &record), 0u);
    _PCI_DEVICE image{};
    ASSERT_EQ(ToviGetPciDeviceInformation(nic, &image, 16), 0u);
    ASSERT_EQ(ToviSubstituteDeviceId(&second, 0x37D2, &record), 0u);
    EXPECT_EQ(Val(record.DeviceId), 0x37D2);
    EXPECT_EQ(Val(record.VendorId), TOVI_SECOND_VENDOR_ID);
    // Makes the header look like one of the second vendor, so the vendor change below can be seen
    // to come from the substitution.
    image.VendorId = TOVI_SECOND_VENDOR_ID;
    ASSERT_EQ(ToviSubstituteDeviceId(&nic, 0x2411, &image), 0u);
    EXPECT_EQ(image.DeviceId, 0x2411);
    EXPECT_EQ(image.VendorId, CORVA_PCI_VENDOR_ID);

    _TOVI_DEVICE again{};
    ASSERT_EQ(ToviGetDeviceInformation(second, &again), 0u);
    EXPECT_EQ(Val(again.VendorId), TOVI_SECOND_VENDOR_ID);
    EXPECT_EQ(Val(again.DeviceId), 0x37D2);
    _PCI_DEVICE header{};
    ASSERT_EQ(ToviGetPciDeviceInformation(second, &header, 16), 0u);
    EXPECT_EQ(header.VendorId, CORVA_PCI_VENDOR_ID);
    EXPECT_EQ(header.DeviceId, 0x37D2);
    ASSERT_EQ(ToviGetPciDeviceFromToviDevice(&again, &header), 0u);
    EXPECT_EQ(header.VendorId, CORVA_PCI_VENDOR_ID);
}

// ---- virtual functions ----------------------------------------------------------------

struct Calls {
    int module0 = 0, module3 = 0;
    _TOVI_DEVICE_LOCATION last{};
};
// Global because the entry points are plain function pointers and can't carry state; the test that
// uses it must clear it first.
Calls g_calls;

TOVI_STATUS Module0Double(_TOVI_DEVICE_LOCATION location, _TOVI_DEVICE* device) {
    ++g_calls.module0;
    g_calls.last = location;
    device->Signature = TOVI_DEVICE_SIGNATURE;
    device->VendorId = kMakerVendorId;
    device->DeviceId = 0x10CA;
    return 0;
}

// Fails on purpose after clearing the device id, so the test can see that both the module's error
// code and what it wrote reach the caller.
TOVI_STATUS Module3Double(_TOVI_DEVICE_LOCATION location, _TOVI_DEVICE* device) {
    ++g_calls.module3;
    g_calls.last = location;
    device->DeviceId = 0;
    return kInvalidPciSlot;
}

TEST_F(DeviceModelTest, VirtualFunctionsGoToTheModuleTheyName) {
    g_calls = {};
    Global_VirtualDeviceInformation = {.Gigabit = Module0Double, .TenGigabit = Module3Double};
    _TOVI_DEVICE device{};
    const _TOVI_DEVICE_LOCATION gigabit = VirtualFunction(0);
    EXPECT_EQ(ToviGetDeviceInformation(gigabit, &device), 0u);
    EXPECT_EQ(g_calls.module0, 1);
    EXPECT_TRUE(Same(g_calls.last, gigabit));
    EXPECT_EQ(Val(device.DeviceId), 0x10CA);

    EXPECT_EQ(ToviGetDeviceInformation(VirtualFunction(3), &device), kInvalidPciSlot);
    EXPECT_EQ(g_calls.module3, 1);
    EXPECT_EQ(Val(device.DeviceId), 0);

    // Only modules 0 and 3 have an entry point in this table. The other numbers are refused before
    // any call, so the total stays at the two calls made above.
    for (UINT16 module : {1, 2, 4, 5, 6, 9, 10, 0xFFFF}) {
        EXPECT_EQ(ToviGetDeviceInformation(VirtualFunction(module), &device), TOVI_INVALID_PARAMETER) << module;
    }
    EXPECT_EQ(g_calls.module0 + g_calls.module3, 2);

    // Byte 14 other than 1 is a PCI slot, read from configuration space.
    Nic(Address(0x10, 8), 0x2410);
    // Its SlotId 0x0810 read as a PCI slot is bus 0x10, device 8, where the function above was
    // just installed, so the id must come from there and not from the double.
    _TOVI_DEVICE_LOCATION notVirtual = VirtualFunction(0);
    notVirtual.Vf.IsVirtualDevice = 2;
    EXPECT_EQ(ToviGetDeviceInformation(notVirtual, &device), 0u);
    EXPECT_EQ(Val(device.DeviceId), 0x2410);
    EXPECT_EQ(g_calls.module0, 1);

    // The module's answer is substituted as any record is.
    ASSERT_EQ(ToviSubstituteDeviceId(&gigabit, 0x10CB, nullptr), 0u);
    EXPECT_EQ(ToviGetDeviceInformation(gigabit, &device), 0u);
    EXPECT_EQ(Val(device.DeviceId), 0x10CB);
    EXPECT_EQ(g_calls.module0, 2);
}

TEST_F(DeviceModelTest, TheModulesOwnEntryPointsAreWiredIn) {
    EXPECT_EQ(saved_.Gigabit, &ToviModuleGetDeviceInformationModule0);
    EXPECT_EQ(saved_.TenGigabit, &ToviModuleGetDeviceInformationModule3);
}

// ---- scans and look-ups ----------------------------------------------------------------

class LookupTest : public DeviceModelTest {
protected:
    void SetUp() override {
        // Must come first, since it selects driverless mode and clears the substitution table
        // before the functions are installed.
        DeviceModelTest::SetUp();
        Nic(Address(0, 0x16), 0x51E0);
        Nic(Address(3, 0, 0), 0x2410);
        Nic(Address(3, 0, 1), 0x2410)->SetRevision(4);
        Nic(Address(3, 0, 0, 1), 0x1534);
    }
};

TEST_F(LookupTest, ScansAskingForTheCountSucceed) {
    UINT32 count = 0;
    EXPECT_EQ(ToviScanForDevices(nullptr, &count), 0u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(ToviScanForPhysicalDevices(nullptr, &count), 0u);
    EXPECT_EQ(ToviGetDeviceCount(), 4u);
    // The inner scan reports too little space for a null list; the public scans above turn the
    // same request into success with the count filled in.
    EXPECT_EQ(_ToviScanForDevices(nullptr, &count), kNotEnoughSpace);
    EXPECT_EQ(ToviScanForDevices(nullptr, nullptr), TOVI_INVALID_PARAMETER);
    std::vector<_TOVI_DEVICE_LOCATION> list(count);
    EXPECT_EQ(ToviScanForDevices(list.data(), &count), 0u);
    bool listed = false;  // in the order sysfs lists them, which is not sorted
    for (const auto& entry : list) listed = listed || Same(entry, Slot(3, 0, 0, 0));
    EXPECT_TRUE(listed);
}

TEST_F(DeviceModelTest, AnEmptyMachineHasNoDevicesAfterFiveScans) {
    sim::FileNode& log = m_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    ToviEnableDebugPrint(TOVI_DEBUG_PCI_SCAN);
    UINT32 count = 5;
    // With no device found, a null list is not taken as a successful count request: the error
    // remains and the count is set to 0.
    EXPECT_EQ(ToviScanForDevices(nullptr, &count), kNotEnoughSpace);
    EXPECT_EQ(count, 0u);
    // The scan above has already written its own retry lines, so the log is emptied to count only
    // those of ToviGetDeviceCount.
    log.Content().clear();
    EXPECT_EQ(ToviGetDeviceCount(), 0u);
    size_t lines = 0;
    for (size_t at = log.Content().find("Reattempting scan of PCI bus - no devices were located.\n");
         at != std::string::npos; at = log.Content().find("Reattempting", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 5u);
    // The debug mask is global and the fixture doesn't reset it, so it would stay on for later
    // tests.
    ToviEnableDebugPrint(0);

    _TOVI_DEVICE_LOCATION location = Slot(1, 1);
    const UINT32 slot = 0;
    EXPECT_EQ(ToviGetDeviceLocationFromPciSlot(&slot, &location), kNotAValidPciSlot);
    EXPECT_EQ(ToviGetDeviceLocationFromPciExpressSlot(Slot(0, 0).PciExpress, &location), kNotAValidPciSlot);
    _PCI_DEVICE header{};
    EXPECT_EQ(ToviGetDeviceLocationFromPciDevice(&header, &location), kNotAValidPciSlot);
    EXPECT_TRUE(Same(location, Slot(1, 1)));
}

TEST_F(LookupTest, APciSlotFindsItsDeviceWhateverItsDwordAndByteFields) {
    _TOVI_DEVICE_LOCATION slot = Slot(3, 0, 1);
    slot.Pci.Dword = 0x3F;
    slot.Pci._Byte = 3;
    _TOVI_DEVICE_LOCATION location;
    std::memset(&location, 0xEE, sizeof location);
    EXPECT_EQ(ToviGetDeviceLocationFromPciSlot(&slot, &location), 0u);
    EXPECT_TRUE(Same(location, Slot(3, 0, 1)));
    // A lone dword is enough as input: the top byte 1 selects the segment and the low byte the
    // bus, with device and function 0.
    const UINT32 otherSegment = 0x01000003;
    EXPECT_EQ(ToviGetDeviceLocationFromPciSlot(&otherSegment, &location), 0u);
    EXPECT_TRUE(Same(location, Slot(3, 0, 0, 1)));

    const UINT32 absent = 0x0504;
    EXPECT_EQ(ToviGetDeviceLocationFromPciSlot(&absent, &location), kNotAValidPciSlot);
    EXPECT_EQ(ToviGetDeviceLocationFromPciSlot(nullptr, &location), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetDeviceLocationFromPciSlot(&slot, nullptr), TOVI_INVALID_PARAMETER);

    // A signed input is taken as the location itself.
    _TOVI_DEVICE_LOCATION signedInput{};
    // SlotId shares its dword with the signature. The whole location is then copied without a
    // search, so the parent 0x1234 survives although no such device is installed.
    signedInput.Vf.SlotId = TOVI_DEVICE_SIGNATURE;
    signedInput.Vf.ParentSlotId = 0x1234;
    EXPECT_EQ(ToviGetDeviceLocationFromPciSlot(&signedInput, &location), 0u);
    EXPECT_TRUE(Same(location, signedInput));
}

TEST_F(LookupTest, APciExpressSlotFindsItsParentOrNothing) {
    _TOVI_DEVICE_LOCATION location{};
    const _TOVI_DEVICE_LOCATION vf = VirtualFunction(0, 0x2003);  // bus 3, device 0, function 1
    EXPECT_EQ(ToviGetDeviceLocationFromPciExpressSlot(vf.Vf.ParentDevice, &location), 0u);
    EXPECT_TRUE(Same(location, Slot(3, 0, 1)));

    // No device in that slot: not a valid slot, and the location stays.
    _TOVI_DEVICE_LOCATION untouched = Slot(7, 7, 7);
    EXPECT_EQ(ToviGetDeviceLocationFromPciExpressSlot(Slot(3, 1).PciExpress, &untouched), kNotAValidPciSlot);
    EXPECT_TRUE(Same(untouched, Slot(7, 7, 7)));
    // Bus 3, device 0 exists, so the null output alone causes the error.
    EXPECT_EQ(ToviGetDeviceLocationFromPciExpressSlot(Slot(3, 0).PciExpress, nullptr), TOVI_INVALID_PARAMETER);
}

TEST_F(LookupTest, AHeaderFindsTheFirstDeviceWithItsIdentity) {
    // The class stays 0 although the installed functions have class 0x02, so a match can't depend
    // on it; vendor, device, both subsystem ids and revision are given.
    _PCI_DEVICE header{};
    header.VendorId = kMakerVendorId;
    header.DeviceId = 0x2410;
    header.SubsystemVendorId = kMakerVendorId;
    header.SubsystemId = 0x0001;
    header.RevisionId = 4;
    _TOVI_DEVICE_LOCATION location{};
    EXPECT_EQ(ToviGetDeviceLocationFromPciDevice(&header, &location), 0u);
    EXPECT_TRUE(Same(location, Slot(3, 0, 1)));
    header.RevisionId = 3;
    EXPECT_EQ(ToviGetDeviceLocationFromPciDevice(&header, &location), 0u);
    EXPECT_TRUE(Same(location, Slot(3, 0, 0)));
    header.SubsystemId = 2;
    EXPECT_EQ(ToviGetDeviceLocationFromPciDevice(&header, &location), kNotAValidPciSlot);
    EXPECT_EQ(ToviGetDeviceLocationFromPciDevice(nullptr, &location), TOVI_INVALID_PARAMETER);

    // A device that cannot be read ends the search.
    header.SubsystemId = 1;
    header.DeviceId = 0x1534;
    EXPECT_EQ(ToviGetDeviceLocationFromPciDevice(&header, &location), 0u);
    // The function that fails is not the one sought. The search reads devices in listing order to
    // compare them, so this error stops it before it gets to the match in segment 1, which was
    // found a moment earlier.
    sim::FindPciFunction(m_, Address(3, 0, 1))->FailOpen(EIO);
    EXPECT_EQ(ToviGetDeviceLocationFromPciDevice(&header, &location), kNotAValidPciSlot);
}

}  // namespace
