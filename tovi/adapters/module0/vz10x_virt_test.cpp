// Module 0's VF locations, VF device records and the SR-IOV enabling of a VZ122 parent, against a simulated parent
// whose extended configuration space each test shapes and reads back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/adapters/module0/vz10x_virt.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

namespace {

// Shapes the SR-IOV registers of a simulated VZ122 parent and checks what the library derives from
// them or writes to them. The checks go three ways: a VF location becomes a device record, an
// adapter handle becomes a list of VF locations, and an enable or disable request becomes an
// ordered series of configuration writes. The parent has to be installed and opened before the
// handle h_ is used. Forget() drops what has been recorded so far, so that a later check sees just
// the writes and traces of the call under test.
constexpr TOVI_STATUS kInvalidParameter = 1;
constexpr TOVI_STATUS kNotEnoughSpace = 0xC86A0002;
constexpr TOVI_STATUS kAllocationFailed = 0xC86A2013;
constexpr TOVI_STATUS kInvalidSlot = 0xC86A4002;
constexpr TOVI_STATUS kNotAValidSlot = 0xC86A4006;
constexpr TOVI_STATUS kIoFailure = 0xC86A8002;
// The debug mask that the VF code prints its traces under; a test turns it on with
// ToviEnableDebugPrint and reads the lines back with Traces.
constexpr UINT32 kPciScan = 0x400000;
// The driver's request for one configuration dword.
constexpr uint64_t kPciReadConfig32 = 4;

// Byte offsets in the parent's configuration space.
constexpr uint32_t kBar1 = 0x014;
constexpr uint32_t kSriovHeader = 0x160;
constexpr uint32_t kSriovControl = 0x168;
// 0x170 / 4 = 92, so this is the dword 92 named below: the VF count sits in the low half, and bits
// 16-31 have to survive a rewrite of it.
constexpr uint32_t kNumVfs = 0x170;
constexpr uint32_t kOffsetStride = 0x174;
constexpr uint32_t kPageSize = 0x180;
constexpr uint32_t kVfBar0 = 0x184;
constexpr uint32_t kVfBar3 = 0x190;

// SR-IOV, version 1.
constexpr uint32_t kSriovCapability = 0x00010010;
// First VF offset 0x80, stride 2.
constexpr uint32_t kOffset80Stride2 = 0x00020080;
// Bits 16-31 of dword 92 that enabling keeps.
constexpr uint32_t kNumVfsOtherBits = 0x00120000;
// The range BAR 1 holds before enabling. The VF windows take it over, and disabling has to bring
// back this same value.
constexpr uint32_t kParentBar1 = 0xF7D00000;

// Parent registers.
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kMultipleQueues = 0x5818;
constexpr UINT32 kPcieControl = 0x5B00;

// The parent at 0000:03:00.0 in _PCI_EXPRESS_SLOT_ID form.
constexpr UINT32 kParentSlot = 0x00000003;

// A location as the library makes one for a VF whose 7-bit device field is `device`.
_TOVI_DEVICE_LOCATION VfLocation(UINT32 device, UINT32 parentSlot = kParentSlot) {
    _TOVI_DEVICE_LOCATION location{};
    // The bus is the low byte and the device field starts at bit 8, so device 22 (0x16) gives
    // 0x1603.
    location.Vf.SlotId = 0x03 | device << 8;
    location.Vf.ReservedForSignature = 0xA55A5AA5;
    location.Vf.ParentSlotId = parentSlot;
    location.Vf.SupportedModule = 0;
    location.Vf.IsVirtualDevice = 1;
    return location;
}

// The field is bits 8-14 of the slot. Field 19 gives (19 - 16) / 2 = 1 and field 0 gives -8, which
// a UINT32 holds as 0xFFFFFFF8. An unsigned comparison with the number of enabled VFs therefore
// also turns away these low fields.
TEST(Vz10xVfNumber, IsTheDeviceFieldLess16HalvedWithItsSign) {
    struct Case {
        UINT32 slotId;
        UINT32 number;
    };
    const Case cases[] = {
        {0x00001003, 0},          {0x00001103, 0},          {0x00001303, 1},  {0x00001603, 3},
        {0x00000E03, 0xFFFFFFFF}, {0x00000003, 0xFFFFFFF8}, {0x00007F03, 55},  // the highest field
        {0xFFFF9203, 1},           // bus, function bit and bits 16-31 play no part
        {0x00008E00, 0xFFFFFFFF},  // device field 14 under the function bit
    };
    for (const Case& c : cases) {
        _TOVI_DEVICE_LOCATION location{};
        location.Vf.SlotId = c.slotId;
        EXPECT_EQ(_ToviVz10xGetVfNumber(location), c.number) << std::hex << c.slotId;
    }
}

class Vz10xVirtTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // The defaulted comparison lets a test compare whole vectors, which checks the order and the
    // number of the writes as well as their values.
    struct ConfigWrite {
        uint32_t offset;
        uint32_t value;
        bool operator==(const ConfigWrite&) const = default;
    };
    // gtest uses this to print a failing write as 0x170 := 0x120002 instead of raw bytes; the
    // stream goes back to decimal afterwards.
    friend std::ostream& operator<<(std::ostream& out, const ConfigWrite& write) {
        return out << "0x" << std::hex << write.offset << " := 0x" << write.value << std::dec;
    }

    // A test that ends early may leave a heap failure armed; -1 lifts it before the next test
    // runs.
    ~Vz10xVirtTest() override { os_i_testing::FailHeapAllocationsAfter(-1); }

    // The parent `deviceId` opened through the library with an SR-IOV capability: `numVfs` in dword 92,
    // `pageSize`, the VF BARs at `vfBar0` and `vfBar3` and its own BAR 1 at kParentBar1.
    void OpenParent(UINT16 deviceId, uint32_t numVfs = 0, uint32_t pageSize = 1, uint32_t vfBar0 = 0xE0000000,
                    uint32_t vfBar3 = 0xE8000000) {
        // The registers are shaped between Install and OpenInstalled, so that what the library
        // reads while opening the adapter already matches the case.
        Install(deviceId);
        function_->SetSubsystem(0x1E7C, 0x0A0B);
        function_->SetRevision(0x03);
        function_->SetClass(0x02, 0x80);
        function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kParentBar1, .size = 0x100000});
        function_->SetDword(kSriovHeader, kSriovCapability);
        function_->SetDword(kNumVfs, kNumVfsOtherBits | numVfs);
        function_->SetDword(kOffsetStride, kOffset80Stride2);
        function_->SetDword(kPageSize, pageSize);
        function_->SetDword(kVfBar0, vfBar0);
        function_->SetDword(kVfBar3, vfBar3);
        ASSERT_EQ(OpenInstalled(), TOVI_SUCCESS);
    }
    // The state a first enabling of `n` VFs of the parent leaves.
    void ShapeEnabled(uint32_t n) {
        // Mirrors the result of the enabling writes. For n = 2 the second windows start at
        // 0xF7D00000 + 2 * 0x4000 = 0xF7D08000, behind the two register windows. Control 0x19 is
        // 0x18 with bit 0, VF enable, set.
        function_->SetDword(kBar1, 0);
        function_->SetDword(kVfBar0, kParentBar1);
        function_->SetDword(kVfBar3, kParentBar1 + n * 0x4000);
        function_->SetDword(kNumVfs, kNumVfsOtherBits | n);
        function_->SetDword(kSriovControl, 0x19);
    }

    // The parent's configuration writes since the last Forget(), and when each was made.
    std::vector<sim::Event> ConfigEvents() {
        std::vector<sim::Event> events = machine_.GetRecord().OfKind("pci_config_write");
        // The machine's record can hold writes to other functions too, so events are kept by the
        // parent's address text. Their order stays as recorded.
        std::erase_if(events, [&](const sim::Event& event) { return event.subject != function_->Address().Text(); });
        return events;
    }
    std::vector<ConfigWrite> ConfigWrites() {
        std::vector<ConfigWrite> writes;
        for (const sim::Event& event : ConfigEvents()) {
            // An event's value is the offset written and its data the bytes. The fallback
            // 0xFFFFFFFF stands in no expected list, so an event that yields it fails the
            // comparison.
            writes.push_back({static_cast<uint32_t>(event.value), le::Read32Or(event.data, 0, 0xFFFFFFFF)});
        }
        return writes;
    }
    // Entry i belongs to entry i of ConfigWrites(), since both walk the same filtered events in
    // order.
    std::vector<uint64_t> ConfigWriteTimes() {
        std::vector<uint64_t> times;
        for (const sim::Event& event : ConfigEvents()) times.push_back(event.timeNs);
        return times;
    }
    UINT32 Reg(UINT32 offset) { return gbe_->Registers().Peek(offset); }
    void SetReg(UINT32 offset, UINT32 value) { gbe_->Registers().Poke(offset, value); }
};

// ---- device records of VFs ------------------------------------------------------------------------------------

TEST_F(Vz10xVirtTest, TheRecordOfAnEnabledVfNamesItsWindowsAndItsParentsIdentity) {
    OpenParent(KEVRA_DEV_ID_VZ122_0, 4, 1, 0xE0000004, 0xE8000000);
    // Field 22 is VF (22 - 16) / 2 = 3, the last one that a count of 4 allows.
    const _TOVI_DEVICE_LOCATION location = VfLocation(22);
    _TOVI_DEVICE device;
    // The 0xEE filler makes a field that the library leaves unwritten show up in the comparison
    // with the expected record.
    std::memset(&device, 0xEE, sizeof device);
    // Through the library, as a caller asks for it.
    ASSERT_EQ(ToviGetDeviceInformation(location, &device), TOVI_SUCCESS);

    _TOVI_DEVICE expected{};
    expected.Signature = 0xA55A5AA5;
    expected.VendorId = 0x1E7C;
    expected.DeviceId = VZ10X_VZ122_VF_DEVICE_ID;
    expected.SubSystemId = 0x0A0B;
    expected.SubVendorId = 0x1E7C;
    expected.RevisionId = 0x03;
    expected.Class = 2;
    expected.SubClass = 0x80;
    expected.ResourceCount = 2;
    // VF 3 with 16 KB windows; bits 0-2 of the VF BAR are no address.
    expected.IoResource[0] = {2, 0xE000C000};
    // The second windows lie twice as far apart as the register windows: 0xE8000000 + 3 * 0x8000 =
    // 0xE8018000.
    expected.IoResource[1] = {2, 0xE8018000};
    expected.DeviceLocation = location;
    EXPECT_EQ(std::memcmp(&device, &expected, sizeof device), 0);
    // memcmp tells just that the records differ; these two checks name the window that is wrong.
    EXPECT_EQ(device.IoResource[0].MemoryAddress, 0xE000C000u);
    EXPECT_EQ(device.IoResource[1].MemoryAddress, 0xE8018000u);
    EXPECT_TRUE(_ToviVz10xIsVirtualFunction(device.DeviceId));
}

// A VF number the parent has not enabled (the field below 16 gives -1) or a window beyond 4 GB is refused with an
// empty record.
TEST_F(Vz10xVirtTest, WindowsFollowThePageSizeAndTheVfNumberWithinTheEnabledVfsAnd4GB) {
    struct Case {
        std::string name;
        UINT32 device;
        uint32_t numVfs;
        uint32_t pageSize;
        uint32_t vfBar0;
        uint32_t vfBar3;
        TOVI_STATUS status;
        UINT64 registers;
        UINT64 msix;
    };
    constexpr uint32_t kBar0 = 0xE0000000;
    constexpr uint32_t kBar3 = 0xE8000000;
    // A register window is the page size times 4 KB but at least 16 KB, and the second window
    // takes double that spacing. Page size 8 gives 32 KB, so VF 1 lies at 0xE0008000 and
    // 0xE8010000. Page size 2 would give 8 KB and is raised to 16 KB.
    const Case cases[] = {
        {"vf0", 16, 4, 1, kBar0, kBar3, TOVI_SUCCESS, 0xE0000000, 0xE8000000},
        {"field17IsVf0", 17, 4, 1, kBar0, kBar3, TOVI_SUCCESS, 0xE0000000, 0xE8000000},
        {"vf1", 19, 4, 1, kBar0, kBar3, TOVI_SUCCESS, 0xE0004000, 0xE8008000},
        {"vf3", 22, 4, 1, kBar0, kBar3, TOVI_SUCCESS, 0xE000C000, 0xE8018000},
        {"pageSize8", 18, 4, 8, kBar0, kBar3, TOVI_SUCCESS, 0xE0008000, 0xE8010000},
        {"pageSize0StillHas16KB", 18, 4, 0, kBar0, kBar3, TOVI_SUCCESS, 0xE0004000, 0xE8008000},
        {"pageSize2Is8KBSo16KB", 18, 4, 2, kBar0, kBar3, TOVI_SUCCESS, 0xE0004000, 0xE8008000},
        {"lastWindowEndsAt4GB", 22, 4, 1, 0xFFFF0000, kBar3, TOVI_SUCCESS, 0xFFFFC000, 0xE8018000},
        {"field14IsVfMinus1", 14, 4, 1, kBar0, kBar3, kInvalidSlot, 0, 0},
        {"field0", 0, 4, 1, kBar0, kBar3, kInvalidSlot, 0, 0},
        {"vf3Of3", 22, 3, 1, kBar0, kBar3, kInvalidSlot, 0, 0},
        {"noneEnabled", 16, 0, 1, kBar0, kBar3, kInvalidSlot, 0, 0},
        {"registerWindowWraps", 22, 4, 1, 0xFFFF8000, kBar3, kInvalidSlot, 0, 0},
        {"registerWindowEndsBeyond4GB", 22, 4, 1, 0xFFFF2000, kBar3, kInvalidSlot, 0, 0},
        {"msixWindowWraps", 22, 4, 1, kBar0, 0xFFFF0000, kInvalidSlot, 0, 0},
    };
    // The 4 GB limit is on a window's end. VF 3 at 0xFFFF0000 starts at 0xFFFFC000 and ends
    // exactly at 4 GB, which passes. From 0xFFFF2000 it starts at 0xFFFFE000, still a 32-bit
    // address, but ends 0x2000 beyond. From 0xFFFF8000 the start itself wraps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenParent(KEVRA_DEV_ID_VZ122_0, c.numVfs, c.pageSize, c.vfBar0, c.vfBar3);
        _TOVI_DEVICE device;
        std::memset(&device, 0xEE, sizeof device);
        EXPECT_EQ(_ToviVz10xGetVirtualDeviceInformation(VfLocation(c.device), &device), c.status);
        // An I/O resource of type 0 is one that the refusal emptied; the 0xEE filler shows that
        // the record really was cleared and not merely left alone.
        const UINT32 type = c.status == TOVI_SUCCESS ? 2 : 0;
        EXPECT_EQ(device.Signature, c.status == TOVI_SUCCESS ? 0xA55A5AA5u : 0u);
        EXPECT_EQ(device.IoResource[0].Type, type);
        EXPECT_EQ(device.IoResource[0].MemoryAddress, c.registers);
        EXPECT_EQ(device.IoResource[1].Type, type);
        EXPECT_EQ(device.IoResource[1].MemoryAddress, c.msix);
        // Every case opens a parent of its own, so this one is closed before the next Install.
        Close();
    }
}

TEST_F(Vz10xVirtTest, AParentOfAnotherTypeGivesNoRecord) {
    OpenParent(KEVRA_DEV_ID_VZ121_0, 4);
    ToviEnableDebugPrint(kPciScan);
    // Drops the traces of opening the adapter, which would otherwise stand before the one expected
    // line.
    Forget();
    _TOVI_DEVICE device;
    std::memset(&device, 0xEE, sizeof device);
    EXPECT_EQ(_ToviVz10xGetVirtualDeviceInformation(VfLocation(16), &device), kInvalidSlot);
    EXPECT_EQ(device.DeviceId, 0u);
    EXPECT_EQ(device.Signature, 0u);
    // The expected trace spells the id out as text; this ties the two together, so that a changed
    // id stops the build here instead of failing on a string.
    static_assert(KEVRA_DEV_ID_VZ121_0 == 0x7A66);
    EXPECT_EQ(Traces(kPciScan),
              std::vector<std::string>{"Couldn't find a matching MAC type for the parent device: 0x7a66\n"});
}

TEST_F(Vz10xVirtTest, ALocationThatIsNoVfOrHasNoParentIsRefusedUntouched) {
    OpenParent(KEVRA_DEV_ID_VZ122_0, 4);
    _TOVI_DEVICE device;
    std::memset(&device, 0xEE, sizeof device);
    _TOVI_DEVICE_LOCATION physical = VfLocation(16);
    // The virtual flag is checked before the record is cleared, which is why the 0xEE filler is
    // still there after this refusal.
    physical.Vf.IsVirtualDevice = 0;
    EXPECT_EQ(_ToviVz10xGetVirtualDeviceInformation(physical, &device), kInvalidSlot);
    EXPECT_EQ(device.Signature, 0xEEEEEEEEu);

    ToviEnableDebugPrint(kPciScan);
    Forget();
    // Parent slot 9 names bus 9, where the test has put no function. Unlike the refusal above,
    // this one comes after the record has been cleared, so the signature reads 0.
    EXPECT_EQ(_ToviVz10xGetVirtualDeviceInformation(VfLocation(16, 0x00000009), &device), kNotAValidSlot);
    EXPECT_EQ(device.Signature, 0u);
    EXPECT_EQ(Traces(kPciScan),
              std::vector<std::string>{"ToviGetDeviceLocationFromPciExpressSlot failed 0xc86a4006\n"});
    EXPECT_EQ(_ToviVz10xGetVirtualDeviceInformation(VfLocation(16), nullptr), kInvalidParameter);
}

TEST_F(Vz10xVirtTest, EachScratchRecordThatCannotBeAllocatedFailsTheRecord) {
    OpenParent(KEVRA_DEV_ID_VZ122_0, 4);
    // Letting 0, 1 and 2 allocations succeed makes the first, second and third fail in turn. The
    // filler survives each time, so the scratch records are allocated before the caller's record
    // is touched.
    for (long successes = 0; successes < 3; ++successes) {
        SCOPED_TRACE(successes);
        _TOVI_DEVICE device;
        std::memset(&device, 0xEE, sizeof device);
        os_i_testing::FailHeapAllocationsAfter(successes);
        EXPECT_EQ(_ToviVz10xGetVirtualDeviceInformation(VfLocation(16), &device), kAllocationFailed);
        os_i_testing::FailHeapAllocationsAfter(-1);
        EXPECT_EQ(device.Signature, 0xEEEEEEEEu);
    }
    _TOVI_DEVICE device{};
    // With the failure lifted the same request works, so the failed attempts left nothing behind
    // that stands in its way.
    EXPECT_EQ(_ToviVz10xGetVirtualDeviceInformation(VfLocation(16), &device), TOVI_SUCCESS);
}

// ---- listing enabled VFs --------------------------------------------------------------------------------------

TEST_F(Vz10xVirtTest, TheListGivesEachEnabledVfItsDeviceFieldFromOffsetAndStride) {
    struct Case {
        std::string name;
        uint32_t offsetStride;
        uint32_t numVfs;
        std::vector<UINT32> devices;
    };
    // The low half of the dword is the first VF's offset and the high half the stride. The field
    // of VF i is offset / 8 + i * stride, cut to 7 bits: 0x100 with stride 4 gives 32 and 36, and
    // 0x3F8 with stride 2 gives 127 and then 129, which wraps to 1.
    const Case cases[] = {
        {"offset80Stride2", 0x00020080, 3, {16, 18, 20}},
        {"offset100Stride4", 0x00040100, 2, {32, 36}},
        {"theFieldWrapsAt7Bits", 0x000203F8, 2, {127, 1}},
        {"none", 0x00020080, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenParent(KEVRA_DEV_ID_VZ122_0, c.numVfs);
        // Set after opening, so the listing has to read offset and stride at the time of the call.
        function_->SetDword(kOffsetStride, c.offsetStride);
        std::array<_TOVI_DEVICE_LOCATION, 4> list;
        std::memset(list.data(), 0xEE, sizeof list);
        // The count goes in as the room in the list and comes back as the number of enabled VFs.
        UINT32 count = static_cast<UINT32>(list.size());
        ASSERT_EQ(ToviScanForEnabledVirtualDevices(h_, list.data(), &count), TOVI_SUCCESS);
        // Fatal, because the loop below indexes the list by the expected size.
        ASSERT_EQ(count, c.devices.size());
        for (size_t i = 0; i < c.devices.size(); ++i) {
            EXPECT_EQ(list[i].Vf.SlotId, 0x03 | c.devices[i] << 8) << i;
            EXPECT_EQ(list[i].Vf.ReservedForSignature, 0xA55A5AA5u);
            EXPECT_EQ(list[i].Vf.ParentSlotId, kParentSlot);
            EXPECT_EQ(list[i].Vf.SupportedModule, 0u);
            EXPECT_EQ(list[i].Vf.IsVirtualDevice, 1u);
            // Pad keeps the filler: the listing sets the other fields and leaves this one as the
            // caller had it.
            EXPECT_EQ(list[i].Vf.Pad, 0xEEu);
        }
        for (size_t i = c.devices.size(); i < list.size(); ++i) EXPECT_EQ(list[i].Vf.SlotId, 0xEEEEEEEEu) << i;
        Close();
    }
}

// Joins the two directions. Offset 0x80 and stride 2 give the fields 16, 18 and 20, which the VF
// number turns back into 0, 1 and 2, and the register windows then follow at 16 KB steps.
TEST_F(Vz10xVirtTest, ListedVfsAreTheOnesWhoseRecordsCanBeBuilt) {
    OpenParent(KEVRA_DEV_ID_VZ122_0, 3);
    std::array<_TOVI_DEVICE_LOCATION, 3> list{};
    UINT32 count = 3;
    ASSERT_EQ(ToviScanForEnabledVirtualDevices(h_, list.data(), &count), TOVI_SUCCESS);
    for (UINT32 i = 0; i < count; ++i) {
        EXPECT_EQ(_ToviVz10xGetVfNumber(list[i]), i);
        _TOVI_DEVICE device{};
        EXPECT_EQ(ToviGetDeviceInformation(list[i], &device), TOVI_SUCCESS);
        EXPECT_EQ(device.IoResource[0].MemoryAddress, 0xE0000000u + 0x4000 * i);
    }
}

TEST_F(Vz10xVirtTest, ACountOnlyOrTooSmallListGivesTheCountAndNothingElse) {
    OpenParent(KEVRA_DEV_ID_VZ122_0, 3);
    UINT32 count = 99;
    // A null list is the way to ask for the count: the status is the one for too little space,
    // whatever count was passed in, and the count comes back right for a second call.
    EXPECT_EQ(ToviScanForEnabledVirtualDevices(h_, nullptr, &count), kNotEnoughSpace);
    EXPECT_EQ(count, 3u);

    std::array<_TOVI_DEVICE_LOCATION, 3> list;
    std::memset(list.data(), 0xEE, sizeof list);
    count = 2;
    EXPECT_EQ(ToviScanForEnabledVirtualDevices(h_, list.data(), &count), kNotEnoughSpace);
    EXPECT_EQ(count, 3u);
    // Two entries would have fitted, yet none is written: the list is filled whole or not at all.
    for (const _TOVI_DEVICE_LOCATION& location : list) EXPECT_EQ(location.Vf.SlotId, 0xEEEEEEEEu);

    EXPECT_EQ(_ToviVz10xScanForEnabledVirtualDevices(h_, list.data(), nullptr), kInvalidParameter);
}

TEST_F(Vz10xVirtTest, TheFunctionBitOfEachVfIsBit0OfTheParentsFunction) {
    OpenParent(KEVRA_DEV_ID_VZ122_0);
    struct Case {
        // The parent's function sits in bits 13-15 of its slot: 3 << 13 = 0x6000. A VF's slot has
        // field 16 as 0x1000, and its bit 15 is the parent's function & 1, so functions 3 and 5
        // give 0x9003 and function 2 gives 0x1003.
        unsigned function;
        UINT32 parentSlot;
        UINT32 firstVf;
    };
    // Function bits 0-1 of the parent lie in the device field and give way to it.
    for (const Case& c :
         {Case{3, 0x00006003, 0x00009003}, Case{2, 0x00004003, 0x00001003}, Case{5, 0x0000A003, 0x00009003}}) {
        SCOPED_TRACE(c.function);
        auto other = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0, c.function), tovi_test::kMakerVendorId,
                                             KEVRA_DEV_ID_VZ122_0, sim::PciFunction::kExtendedConfigSize);
        other->SetDword(kNumVfs, 2);
        other->SetDword(kOffsetStride, kOffset80Stride2);
        // The handle lent the other function's location for the listing alone.
        const _TOVI_DEVICE_LOCATION own = Adapter().DeviceLocation;
        Adapter().DeviceLocation = tovi_test::Slot(3, 0, c.function);
        std::array<_TOVI_DEVICE_LOCATION, 2> list{};
        UINT32 count = 2;
        const TOVI_STATUS status = ToviScanForEnabledVirtualDevices(h_, list.data(), &count);
        // Put back before the fatal assertion, which may leave the test, so that the adapter is
        // not closed with the borrowed location.
        Adapter().DeviceLocation = own;
        ASSERT_EQ(status, TOVI_SUCCESS);
        EXPECT_EQ(list[0].Vf.ParentSlotId, c.parentSlot);
        EXPECT_EQ(list[0].Vf.SlotId, c.firstVf);
        // A stride of 2 in the device field, which starts at bit 8, is 0x200 in the slot.
        EXPECT_EQ(list[1].Vf.SlotId, c.firstVf + 0x200);
    }
}

// ---- enabling and disabling -----------------------------------------------------------------------------------

TEST_F(Vz10xVirtTest, EnablingMovesBar1ToTheVfsAndSetsVfEnable5MsAfterMemorySpace) {
    OpenParent(KEVRA_DEV_ID_VZ122_0, 0);
    ToviEnableDebugPrint(kPciScan);
    Forget();
    ASSERT_EQ(ToviEnableVirtualDevices(h_, 2, TRUE), TOVI_SUCCESS);
    // The order matters: BAR 1 gives its range up before control 0x18 turns on VF memory space, so
    // parent and VFs do not claim it together. The count is in place before bit 0 makes the VFs
    // appear.
    const std::vector<ConfigWrite> expected = {
        {kVfBar0, kParentBar1},           // the VF register windows take BAR 1's range
        {kVfBar3, kParentBar1 + 0x8000},  // the MSI-X windows follow the two 16 KB register windows
        {kBar1, 0x00000000},
        {kNumVfs, kNumVfsOtherBits | 2},
        {kSriovControl, 0x18},
        {kSriovControl, 0x19},
    };
    EXPECT_EQ(ConfigWrites(), expected);
    const std::vector<uint64_t> times = ConfigWriteTimes();
    ASSERT_EQ(times.size(), expected.size());
    // Entries 4 and 5 are the two control writes, and the times are in nanoseconds, so this asks
    // for at least 5 ms between them.
    EXPECT_GE(times[5] - times[4], 5'000'000u);
    EXPECT_EQ(function_->Dword(kBar1), 0u);
    EXPECT_EQ(Traces(kPciScan), std::vector<std::string>{
                                    "_ToviVz10xEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x00010010\n"});
}

TEST_F(Vz10xVirtTest, EnablingGivesEachVfPoolTwoReceiveAddressesAndTurnsOnPools) {
    OpenParent(KEVRA_DEV_ID_VZ122_0, 0);
    // The parent's address 00:1B:21:A0:B1:C2 in entry 0.
    SetReg(0x5400, 0xA0211B00);
    SetReg(0x5404, 0x8000C2B1);
    // The starting values show what each update keeps. Here bit 2 survives, bits 0-1 are set and
    // bits 4-31 are cleared, which gives 7; the other two registers gain one bit each and keep the
    // bit they had.
    SetReg(kMultipleQueues, 0xFFFFFFF4);
    SetReg(kPcieControl, 0x00000100);
    SetReg(kCtrlExt, 0x00000001);
    ASSERT_EQ(ToviEnableVirtualDevices(h_, 2, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kMultipleQueues), 0x00000007u);
    EXPECT_EQ(Reg(kPcieControl), 0x00000101u);
    EXPECT_EQ(Reg(kCtrlExt), 0x00004001u);
    // Pool i gets entries i and 8 + i, with 0x21 + i as the third address byte and bit 18 + i of
    // the high dword as its pool. For i = 2 that is 0xA0231B00 and 0x8010C2B1. All eight pools are
    // filled although two VFs were asked for, and entry 0 gains its pool bit too.
    for (UINT32 i = 0; i < 8; ++i) {
        const UINT32 low = 0xA0001B00 | (0x21 + i) << 16;
        const UINT32 high = 0x8000C2B1 | 1u << (18 + i);
        for (const UINT32 entry : {i, 8 + i}) {
            EXPECT_EQ(Reg(0x5400 + 8 * entry), low) << entry;
            EXPECT_EQ(Reg(0x5404 + 8 * entry), high) << entry;
        }
    }
    // Entry 16 is the first one past both groups of eight and has to stay empty.
    EXPECT_EQ(Reg(0x5400 + 8 * 16), 0u);
}

TEST_F(Vz10xVirtTest, EnablingOtherCountsWhileEnabledKeepsTheMovedRange) {
    OpenParent(KEVRA_DEV_ID_VZ122_0);
    // BAR 1 reads 0 from here on, so the range has to come from VF BAR 0; taken from BAR 1 it
    // would place the VF windows at address 0.
    ShapeEnabled(2);
    Forget();
    ASSERT_EQ(ToviEnableVirtualDevices(h_, 4, TRUE), TOVI_SUCCESS);
    // Four register windows of 16 KB put the second windows at 0x10000. Control is written as 0x19
    // twice, because the memory-space write keeps the VF enable bit that was already set.
    const std::vector<ConfigWrite> expected = {
        {kVfBar0, kParentBar1}, {kVfBar3, kParentBar1 + 0x10000},
        {kBar1, 0x00000000},    {kNumVfs, kNumVfsOtherBits | 4},
        {kSriovControl, 0x19},  {kSriovControl, 0x19},
    };
    EXPECT_EQ(ConfigWrites(), expected);
    const std::vector<uint64_t> times = ConfigWriteTimes();
    ASSERT_EQ(times.size(), expected.size());
    EXPECT_GE(times[5] - times[4], 5'000'000u);

    // Disabling afterwards still gives BAR 1 its range back.
    Forget();
    ASSERT_EQ(ToviEnableVirtualDevices(h_, 0, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(function_->Dword(kBar1), kParentBar1);
}

// On a parent whose model makes the VFs: an enable that cannot read the parent's address leaves VF enable, the
// count and the registers as they were, so that no VF appears without its receive addresses.
TEST_F(Vz10xVirtTest, AnEnableThatCannotReadTheParentsAddressMakesNoVfs) {
    Install(KEVRA_DEV_ID_VZ122_0, R"({"sriov": {}})");
    function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kParentBar1, .size = 0x100000});
    ASSERT_EQ(OpenInstalled(), TOVI_SUCCESS);
    // Taken from the model rather than spelled out, so the comparison below holds whatever values
    // it starts with.
    const uint32_t control = function_->Dword(kSriovControl);
    const uint32_t numVfs = function_->Dword(kNumVfs);
    const auto readAddress = Adapter().NdiFunctions.ToviFuncReadAdapterMacAddress;
    // Fails the address read alone. That no configuration write follows shows that the address is
    // read before the first step that changes the parent.
    Adapter().NdiFunctions.ToviFuncReadAdapterMacAddress = [](TOVI_ADAPTER_HANDLE, UINT8*) -> TOVI_STATUS {
        return kIoFailure;
    };
    EXPECT_EQ(ToviEnableVirtualDevices(h_, 2, TRUE), kIoFailure);
    EXPECT_TRUE(ConfigWrites().empty());
    EXPECT_EQ(function_->Dword(kSriovControl), control);
    EXPECT_EQ(function_->Dword(kNumVfs), numVfs);
    EXPECT_EQ(function_->Dword(kBar1), kParentBar1);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(machine_.GetRecord().OfKind("gbe_sriov_vfs").empty());
    EXPECT_EQ(sim::FindPciFunction(machine_, tovi_test::Address(3, 16, 0)), nullptr);

    // The same enable with the address at hand makes them.
    Adapter().NdiFunctions.ToviFuncReadAdapterMacAddress = readAddress;
    ASSERT_EQ(ToviEnableVirtualDevices(h_, 2, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(function_->Dword(kSriovControl) & 0x19, 0x19u);
    // VF 0 and VF 1 appear as functions 0 and 2 of device 16, which are two apart in PCI
    // addressing.
    for (const unsigned function : {0u, 2u}) {
        EXPECT_NE(sim::FindPciFunction(machine_, tovi_test::Address(3, 16, function)), nullptr) << function;
    }
}

TEST_F(Vz10xVirtTest, EnablingTheSameCountAgainLeavesTheConfigurationAlone) {
    OpenParent(KEVRA_DEV_ID_VZ122_0);
    ShapeEnabled(2);
    // Cleared so that the check below proves the registers are programmed again, even though the
    // configuration already matches the request and is not rewritten.
    SetReg(kMultipleQueues, 0);
    Forget();
    ASSERT_EQ(ToviEnableVirtualDevices(h_, 2, TRUE), TOVI_SUCCESS);
    EXPECT_TRUE(ConfigWrites().empty());
    EXPECT_EQ(Reg(kMultipleQueues), 0x00000003u);
    EXPECT_EQ(Reg(kCtrlExt) & 0x4000, 0x4000u);
}

TEST_F(Vz10xVirtTest, DisablingClearsVfEnableAndTheCountAndGivesBar1ItsRangeBack) {
    OpenParent(KEVRA_DEV_ID_VZ122_0);
    ShapeEnabled(2);
    Forget();
    // The count of 2 has no say when disabling: the field is written as 0.
    ASSERT_EQ(ToviEnableVirtualDevices(h_, 2, FALSE), TOVI_SUCCESS);
    // Enabling undone: bit 0 goes first, so the VFs are gone before the range returns to BAR 1.
    // The value comes from VF BAR 0, which keeps it.
    const std::vector<ConfigWrite> expected = {
        {kSriovControl, 0x18},
        {kNumVfs, kNumVfsOtherBits},
        {kBar1, kParentBar1},
    };
    EXPECT_EQ(ConfigWrites(), expected);
    EXPECT_EQ(function_->Dword(kBar1), kParentBar1);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xVirtTest, DisablingWhatWasNeverEnabledKeepsBar1) {
    OpenParent(KEVRA_DEV_ID_VZ122_0);
    Forget();
    ASSERT_EQ(ToviEnableVirtualDevices(h_, 0, FALSE), TOVI_SUCCESS);
    // VF BAR 0 still holds its own 0xE0000000 here. Copying that into BAR 1 would move the
    // parent's registers, so no third write may appear.
    const std::vector<ConfigWrite> expected = {
        {kSriovControl, 0x00},
        {kNumVfs, kNumVfsOtherBits},
    };
    EXPECT_EQ(ConfigWrites(), expected);
    EXPECT_EQ(function_->Dword(kBar1), kParentBar1);
}

TEST_F(Vz10xVirtTest, AParentWithoutSriovAt0x160IsLeftAlone) {
    struct Case {
        std::string name;
        uint32_t header;
    };
    // The capability id is the low half of the header, so 0x00100001 does not count although it
    // contains 0x0010.
    const Case cases[] = {
        {"absent", 0x00000000},
        {"anotherCapability", 0x0001000E},
        {"sriovIdInTheWrongHalf", 0x00100001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenParent(KEVRA_DEV_ID_VZ122_0);
        function_->SetDword(kSriovHeader, c.header);
        Forget();
        for (const BOOLEAN enable : {TRUE, FALSE}) {
            // A missing capability is no error: both directions report success and change nothing.
            EXPECT_EQ(ToviEnableVirtualDevices(h_, 2, enable), TOVI_SUCCESS);
        }
        EXPECT_TRUE(ConfigWrites().empty());
        EXPECT_TRUE(Writes().empty());
        Close();
    }
}

TEST_F(Vz10xVirtTest, TooManyVfsNoMemoryOrAnUnreadableSpaceChangeNothing) {
    OpenParent(KEVRA_DEV_ID_VZ122_0);
    Forget();
    EXPECT_EQ(ToviEnableVirtualDevices(h_, 16, TRUE), kInvalidParameter);
    ToviEnableDebugPrint(kPciScan);
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(ToviEnableVirtualDevices(h_, 2, TRUE), kAllocationFailed);
    os_i_testing::FailHeapAllocationsAfter(-1);
    // The trace shows 0 because the failed allocation came before the header was read; the
    // allocation's status is still what the caller gets.
    EXPECT_EQ(Traces(kPciScan), std::vector<std::string>{
                                    "_ToviVz10xEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x00000000\n"});
    // A configuration space that cannot be read is no capability that is absent.
    driver_->AnswerStatus(TOVI_IOCTL_PCI, kPciReadConfig32, 0xC86A2017);
    // The driver's status reaches the caller unchanged, unlike an absent capability, which gives
    // success.
    EXPECT_EQ(ToviEnableVirtualDevices(h_, 2, TRUE), 0xC86A2017);
    driver_->AnswerStatus(TOVI_IOCTL_PCI, kPciReadConfig32, std::nullopt);
    EXPECT_TRUE(ConfigWrites().empty());
    EXPECT_TRUE(Writes().empty());
    // Fifteen VFs are the most the field holds.
    EXPECT_EQ(ToviEnableVirtualDevices(h_, 15, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(function_->Dword(kNumVfs), kNumVfsOtherBits | 15);
}

}  // namespace
