// Branding strings from the branding tables and the adapter override, and
// flash chip names by identifier, over the chip table and the adapter's slots.
#include "tovi/src/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/product_ids.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_test::kAdapterHandleInvalid;
using tovi_test::kFlashDoesNotExist;
using tovi_test::kMakerVendorId;
using tovi_test::kNotEnoughSpace;
using tovi_test::kNotImplemented;
using tovi_test_module::ScopedModule;
using tovi_test_module::SlotRecorder;
// The leading digit is 0 where kFlashDoesNotExist has C, so the severity bits are clear. It is
// still nonzero, and a check against 0 does not take it for success.
constexpr TOVI_STATUS kFlashIdUnknown = 0x086A200E;
constexpr TOVI_STATUS kHardwareFailure = tovi_test::kHardwareFailure;
constexpr char kUnknownDevice[] = "Unknown Device";

// ---- flash chip names by identifier ------------------------------------------------------------

class FlashChipNameTest : public testing::Test {
protected:
    // Status texts are registered process-wide. They are reset before each test, because
    // RegistersItsCodesOnEveryCall needs them unknown at its start, and again afterwards so that
    // nothing leaks into other suites.
    FlashChipNameTest() { tovicodes_testing::ResetState(); }
    ~FlashChipNameTest() override { tovicodes_testing::ResetState(); }
};

// A lookup has two independent results, a status and an optional name. Identifiers meaning "no
// flash" give a failure and a null name. Any other identifier gives status 0, with the generic
// JEDEC row standing in for unlisted ones. 0x9091 sits right beside the absent identifier 0x9090
// and still gets the generic name, so the match is on the whole value.
TEST_F(FlashChipNameTest, AbsentFlashHasNoNameAndAnyOtherIdentifierHasARow) {
    struct Case {
        UINT16 id;
        TOVI_STATUS status;
        const char* name;  // null: none
    };
    const Case cases[] = {
        {0x0000, kFlashDoesNotExist, nullptr},
        {0x9090, kFlashDoesNotExist, nullptr},
        {0x9292, kFlashDoesNotExist, nullptr},
        {0xE700, kFlashDoesNotExist, nullptr},
        {0xFFFF, kFlashDoesNotExist, nullptr},
        {0x20FD, 0, "Numonyx M25P10"},
        {0xFAFA, 0, "Protected Flash"},
        {0xFDFD, 0, "Generic JEDEC Flash"},
        // Not listed: the generic row, and still no failure.
        {0x1234, 0, "Generic JEDEC Flash"},
        {0x9091, 0, "Generic JEDEC Flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        // A non-null start value makes the null check below meaningful: the lookup has to clear
        // the pointer itself when there is no flash.
        const CHAR* name = "left over";
        EXPECT_EQ(_ToviLookupFlashChipIdAndStatus(c.id, &name), c.status);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
        // The name output may be null, and leaving it out must not change the status.
        EXPECT_EQ(_ToviLookupFlashChipIdAndStatus(c.id, nullptr), c.status);
    }
}

TEST_F(FlashChipNameTest, RegistersItsCodesOnEveryCall) {
    // These two checks are the precondition of the test. If either text were already known, the
    // checks after the lookup would prove nothing.
    ASSERT_EQ(ToviGetStatusCodeDescription(kFlashIdUnknown), nullptr);
    ASSERT_EQ(ToviGetStatusCodeDescription(kFlashDoesNotExist), nullptr);
    // A listed chip answers neither code, yet both texts are known afterwards.
    EXPECT_EQ(_ToviLookupFlashChipIdAndStatus(0x20FD, nullptr), 0u);
    // The assertion stops the test on null, because the next line builds a std::string from the
    // pointer and that is undefined for null.
    ASSERT_NE(ToviGetStatusCodeDescription(kFlashIdUnknown), nullptr);
    EXPECT_EQ(std::string(ToviGetStatusCodeDescription(kFlashIdUnknown)), "Flash ID is unknown");
    ASSERT_NE(ToviGetStatusCodeDescription(kFlashDoesNotExist), nullptr);
    EXPECT_EQ(std::string(ToviGetStatusCodeDescription(kFlashDoesNotExist)), "Flash does not exist");
}

// ---- the table walk -------------------------------------------------------------------------------

constexpr UINT16 kAny = 0xFFFF;
// The revision is one byte wide, so its wildcard is 0xFF where the 16-bit identifiers use 0xFFFF.
constexpr UINT8 kAnyRevision = 0xFF;

// Builds a row from the fields these tests vary. The header type, EEPROM bit and MAC type string
// are the same in each row, so they cannot explain a difference between two results.
ADAPTER_NAME_LOOKUP_TABLE_ENTRY Row(UINT16 vendor, UINT16 device, UINT16 subVendor, UINT16 subDevice, UINT8 revision,
                                    const CHAR* name) {
    return {.Vendor = vendor,
            .Device = device,
            .SubVendor = subVendor,
            .SubDevice = subDevice,
            .Revision = revision,
            .HeaderType = 0xFF,
            .ServerBitEeprom = 0,
            .AdapterName = name,
            .MacTypeString = nullptr};
}

// The walk goes top to bottom and stops at the first row whose vendor and device are equal and
// whose subsystem and revision are equal or wildcards. For example, key 1111:0003 with subsystem
// 9999:0020 and revision 7 passes the device-1 and device-2 rows, then matches the fourth row
// through its subsystem vendor and revision wildcards. With subsystem device 0x0021 it matches
// nothing and gets the last row's name.
TEST(BrandingLookupTest, TheFirstMatchingRowWithANameWinsElseTheLastRow) {
    // Row order is part of the test. The wildcard row for device 2 has to stand before the exact
    // one, the nameless row for device 4 before the named one, and the default row last.
    const ADAPTER_NAME_LOOKUP_TABLE_ENTRY table[] = {
        Row(0x1111, 0x0001, 0x2222, 0x0010, 3, "exact"),
        Row(0x1111, 0x0002, kAny, kAny, kAnyRevision, "any subsystem"),
        Row(0x1111, 0x0002, 0x2222, 0x0010, 3, "never reached"),  // the wildcard row above always wins
        Row(0x1111, 0x0003, kAny, 0x0020, kAnyRevision, "subsystem 0x20"),
        Row(0x1111, 0x0004, kAny, kAny, kAnyRevision, nullptr),
        Row(0x1111, 0x0004, kAny, kAny, kAnyRevision, "after a nameless row"),
        Row(kAny, kAny, kAny, kAny, kAnyRevision, "default"),
    };
    struct Case {
        TOVI_ADAPTER_VENDOR_INFO key;
        const char* name;
    };
    // The key fields are vendor, device, subsystem vendor, subsystem device and revision. The four
    // keys after the first each change one field of the "exact" key, so each field is shown to
    // matter by itself.
    const Case cases[] = {
        {{0x1111, 0x0001, 0x2222, 0x0010, 3}, "exact"},
        {{0x1111, 0x0001, 0x2222, 0x0010, 4}, "default"},
        {{0x1111, 0x0001, 0x2223, 0x0010, 3}, "default"},
        {{0x1111, 0x0001, 0x2222, 0x0011, 3}, "default"},
        {{0x1112, 0x0001, 0x2222, 0x0010, 3}, "default"},
        {{0x1111, 0x0002, 0x2222, 0x0010, 3}, "any subsystem"},
        {{0x1111, 0x0002, 0x0000, 0x0000, 0}, "any subsystem"},
        {{0x1111, 0x0003, 0x9999, 0x0020, 7}, "subsystem 0x20"},
        {{0x1111, 0x0003, 0x9999, 0x0021, 7}, "default"},
        // A first match without a name ends the walk.
        {{0x1111, 0x0004, 0, 0, 0}, "default"},
        // The default row is one row like the others: 0xFFFF is only a wildcard in the subsystem fields.
        {{kAny, kAny, 0, 0, 0}, "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key.Device << " " << c.key.SubVendor << " " << c.key.SubDevice
                                        << " " << int{c.key.Revision});
        // The junk start value shows that the length is an output here and not a capacity: the
        // lookup must overwrite it.
        UINT32 length = 0xABCD;
        const CHAR* name = _ToviLookupBrandingString(&c.key, &length, table, std::size(table));
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
        // The length leaves out the terminator, so "exact" gives 5.
        EXPECT_EQ(length, std::strlen(c.name));
    }
}

// When the row that answers has no name, the result is null and the length keeps what the caller
// put there. A caller therefore cannot tell a missing name from the length and has to check the
// pointer.
TEST(BrandingLookupTest, ANamelessDefaultLeavesTheLengthAlone) {
    const ADAPTER_NAME_LOOKUP_TABLE_ENTRY table[] = {Row(0x1111, 1, kAny, kAny, kAnyRevision, "one"),
                                                     Row(kAny, kAny, kAny, kAny, kAnyRevision, nullptr)};
    // Device 2 does not match the first row's device 1, so the walk falls through to the nameless
    // last row.
    const TOVI_ADAPTER_VENDOR_INFO key{0x1111, 2, 0, 0, 0};
    UINT32 length = 0xABCD;
    EXPECT_EQ(_ToviLookupBrandingString(&key, &length, table, 2), nullptr);
    EXPECT_EQ(length, 0xABCDu);
    // With no rows there is no last row to fall back on, and the result must be null.
    EXPECT_EQ(_ToviLookupBrandingString(&key, &length, table, 0), nullptr);
    // The row count bounds the walk: its last row is the default.
    EXPECT_STREQ(_ToviLookupBrandingString(&key, nullptr, table, 1), "one");
}

// Checks the shape that the lookup relies on: the fallback row has to be the last one, and the
// rows before it must be reachable for any subsystem and revision. Adding or reordering rows in
// the generic table means updating the count here and keeping the default at the end.
TEST(BrandingLookupTest, TheGenericTableNamesTheMakersPlatformFunctionsAndEndsWithTheDefault) {
    const auto& last = Global_GenericAdapterLookupTable[TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS - 1];
    EXPECT_EQ(TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS, 6u);
    EXPECT_EQ(last.Vendor, kAny);
    EXPECT_EQ(last.Device, kAny);
    EXPECT_EQ(last.SubVendor, kAny);
    EXPECT_EQ(last.SubDevice, kAny);
    EXPECT_EQ(last.Revision, kAnyRevision);
    EXPECT_STREQ(last.AdapterName, kUnknownDevice);
    std::vector<std::string> names;
    // The bound i + 1 leaves out the default row: with 6 rows, i runs from 0 to 4.
    for (UINT32 i = 0; i + 1 < TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS; ++i) {
        const auto& row = Global_GenericAdapterLookupTable[i];
        SCOPED_TRACE(row.AdapterName);
        EXPECT_EQ(row.Vendor, kMakerVendorId);
        EXPECT_TRUE(product_ids::IsListed(row.Device, product_ids::Role::kAdapterBranding));
        // Any subsystem and revision of the device.
        const TOVI_ADAPTER_VENDOR_INFO key{kMakerVendorId, row.Device, 0x1234, 0x5678, 0x42};
        EXPECT_STREQ(_ToviLookupBrandingString(&key, nullptr, Global_GenericAdapterLookupTable,
                                               TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS),
                     row.AdapterName);
        names.emplace_back(row.AdapterName);
    }
    // A set drops duplicates, so equal sizes mean that no two rows share a name.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "each row its own name";
    // The override's device is listed, and no generic row names it.
    EXPECT_TRUE(product_ids::IsListed(TOVI_BRANDING_OVERRIDE_DEVICE, product_ids::Role::kAdapterBranding));
    // The full override identifiers still give the default name here, because the override is
    // applied when an adapter is named and not by this table.
    const TOVI_ADAPTER_VENDOR_INFO overridden{TOVI_BRANDING_OVERRIDE_VENDOR, TOVI_BRANDING_OVERRIDE_DEVICE,
                                              TOVI_BRANDING_OVERRIDE_SUBVENDOR, TOVI_BRANDING_OVERRIDE_SUBDEVICE, 0};
    EXPECT_STREQ(_ToviLookupBrandingString(&overridden, nullptr, Global_GenericAdapterLookupTable,
                                           TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS),
                 kUnknownDevice);
}

// ---- naming a device on the simulated bus --------------------------------------------------------

constexpr UINT16 kPlatformDevice = product_ids::ADAPTER_BRANDING_DEVICE_IDS[2];
constexpr UINT16 kModuleDevice = 0x2410;
// At 52 characters plus the terminator this fits the 64 bytes that the naming helpers pass by
// default, so tests using that default see the whole name.
constexpr char kPlatformName[] = "Corva(R) Platform Manageability Redirection Function";

// What a naming call left: its status, the buffer's text and the length output.
struct Named {
    TOVI_STATUS status;
    std::string text;
    // Holds the capacity before the call. Afterwards it is the full length of the name, or still
    // the capacity where the call does not report one.
    UINT32 length;
};

// One naming call into a buffer pre-filled with '#', so that what was not written shows.
template <typename Call>
Named Name(UINT32 size, Call call) {
    // The array is larger than any size the tests pass, so bytes written just past the stated size
    // land in it and show up in the text. A size above 96 would let the call write outside the
    // array.
    std::array<CHAR, 96> buffer;
    buffer.fill('#');
    UINT32 length = size;
    const TOVI_STATUS status = call(buffer.data(), &length);
    // The text ends at the first NUL. If none was written, it is all 96 characters, so an
    // untouched buffer reads as 96 '#' and a missing terminator shows as '#' after the name.
    return {status, std::string(buffer.data(), std::find(buffer.begin(), buffer.end(), '\0')), length};
}

// Read driverless through sysfs: a platform function at 04:00.0, a device no table names at 05:00.0 and the
// override's gigabit device at 06:00.0.
class DeviceBrandingTest : public testing::Test {
protected:
    // The machine_ initializer has already reset the simulator by the time this body runs, so the
    // functions are installed on a fresh bus.
    DeviceBrandingTest() {
        Reset();
        // AHeaderImageIsNamedAsTheDeviceThatCarriesIt repeats these subsystem identifiers in its
        // header image, so the two places must change together.
        sim::InstallPciFunction(machine_, tovi_test::Address(4, 0), kMakerVendorId, kPlatformDevice)
            ->SetSubsystem(0x1E7D, 0x0A0B);
        sim::InstallPciFunction(machine_, tovi_test::Address(5, 0), kMakerVendorId, kModuleDevice);
        sim::InstallPciFunction(machine_, tovi_test::Address(6, 0), kMakerVendorId, TOVI_BRANDING_OVERRIDE_DEVICE)
            ->SetSubsystem(TOVI_BRANDING_OVERRIDE_SUBVENDOR, TOVI_BRANDING_OVERRIDE_SUBDEVICE);
    }
    // Reset() turns driverless mode on, so the flag has to be cleared after it. In the other order
    // the mode would stay on for later suites.
    ~DeviceBrandingTest() override {
        Reset();
        Global_DriverlessMode = FALSE;
    }
    static void Reset() {
        // A count of -1 turns the injected allocation failures off, in case a test ended early
        // with them on.
        os_i_testing::FailHeapAllocationsAfter(-1);
        tovicodes_testing::ResetState();
        tovimodules_testing::ResetState();
        device_i_testing::ResetState();
        tovi_test::ResetOsState();
        Global_DriverlessMode = TRUE;
    }

    // The location is taken by value, so the call works on a copy and the caller's location can be
    // used again.
    static Named NameDevice(_TOVI_DEVICE_LOCATION location, UINT32 size = 64) {
        return Name(size,
                    [&](CHAR* text, UINT32* length) { return ToviGetDeviceBrandingString(&location, text, length); });
    }

    sim::Machine& machine_ = sim::Reset();
};

// "Unknown Device" has 14 characters and needs 15 bytes. With 14 bytes, 13 characters and the NUL
// are stored; with 8, "Unknown" and the NUL; with 1, just the NUL. The status tells whether the
// name was cut.
TEST_F(DeviceBrandingTest, TheBufferGetsTheNameCutAndTerminatedAndTheLengthIsAlwaysTheWholeName) {
    struct Case {
        UINT32 size;
        TOVI_STATUS status;
        const char* text;  // up to the first NUL
    };
    const Case cases[] = {
        {64, 0, kUnknownDevice},
        {15, 0, kUnknownDevice},
        {14, kNotEnoughSpace, "Unknown Devic"},  // the name fits, its NUL does not
        {8, kNotEnoughSpace, "Unknown"},
        {1, kNotEnoughSpace, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Named named = NameDevice(tovi_test::Slot(5, 0), c.size);
        EXPECT_EQ(named.status, c.status);
        EXPECT_EQ(named.text, c.text);
        // The length is 14 for each size, without the terminator, so a caller that retries after
        // kNotEnoughSpace must allocate one byte more than reported.
        EXPECT_EQ(named.length, 14u);
    }
    // A buffer of no bytes is not written at all.
    CHAR untouched = '#';
    // With size 0 there is no room even for a terminator, so the case above that stores an empty
    // string for size 1 does not extend to it. The full length is still reported.
    UINT32 length = 0;
    _TOVI_DEVICE_LOCATION location = tovi_test::Slot(5, 0);
    EXPECT_EQ(ToviGetDeviceBrandingString(&location, &untouched, &length), kNotEnoughSpace);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(length, 14u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNotEnoughSpace), "Not enough space");
}

// The same slot is named along two paths, as a plain bus location and as a library location. Both
// must agree until the device identifier is substituted; after that the library location follows
// the new identifier, although the simulated hardware has not changed.
TEST_F(DeviceBrandingTest, ThePlatformFunctionIsNamedFromItsHeaderOrItsRecord) {
    EXPECT_EQ(NameDevice(tovi_test::Slot(4, 0)).text, kPlatformName);
    // A library location (second dword the signature) is read as a device record.
    _TOVI_DEVICE_LOCATION library = tovi_test::Slot(4, 0);
    // The signature is set after Slot() has filled in bus and device, so the record still points
    // at 04:00.0.
    library.OsDeviceLocation.Signature = TOVI_DEVICE_SIGNATURE;
    const Named named = NameDevice(library);
    EXPECT_EQ(named.status, 0u);
    EXPECT_EQ(named.text, kPlatformName);
    EXPECT_EQ(named.length, std::strlen(kPlatformName));
    // The record's device identifier is the substituted one.
    ASSERT_EQ(ToviSubstituteDeviceId(&library, product_ids::ADAPTER_BRANDING_DEVICE_IDS[0], nullptr), 0u);
    EXPECT_EQ(NameDevice(library).text, "Corva(R) Platform Manageability Function");
    // Nothing at the slot: an all-zero key, the default row.
    EXPECT_EQ(NameDevice(tovi_test::Slot(9, 0)).text, kUnknownDevice);
}

// An allocation failure is not reported as an error: the status is 0 and the name is the default.
// Slot 04:00.0 is used because its normal name is kPlatformName, so "Unknown Device" shows that
// its identifiers were not available for the lookup.
TEST_F(DeviceBrandingTest, WithoutItsWorkRecordTheDefaultRowAnswers) {
    for (const bool library : {false, true}) {
        SCOPED_TRACE(library);
        _TOVI_DEVICE_LOCATION location = tovi_test::Slot(4, 0);
        if (library) location.OsDeviceLocation.Signature = TOVI_DEVICE_SIGNATURE;
        CHAR text[64] = {};
        UINT32 length = sizeof text;
        // From here the very first allocation fails. The setting is undone right after the call,
        // before the expectations, so that nothing else runs under it.
        os_i_testing::FailHeapAllocationsAfter(0);
        const TOVI_STATUS status = _ToviGetDeviceBrandingStringFromModuleTable(
            &location, text, &length, Global_GenericAdapterLookupTable, TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS);
        os_i_testing::FailHeapAllocationsAfter(-1);
        EXPECT_EQ(status, 0u);
        EXPECT_STREQ(text, kUnknownDevice);
        EXPECT_EQ(length, 14u);
    }
}

// A loaded module gets the first chance to name a device it lists, and the generic table serves
// the rest. The expected text contains the slot number 2, which proves that the answer came from
// this module.
TEST_F(DeviceBrandingTest, AModuleThatRecognisesTheDeviceNamesIt) {
    ScopedModule module(2, {.devices = {{kMakerVendorId, kModuleDevice}}});
    const Named named = NameDevice(tovi_test::Slot(5, 0));
    EXPECT_EQ(named.status, 0u);
    EXPECT_EQ(named.text, "Test module adapter in slot 2");
    // One naming call must ask the module exactly once.
    EXPECT_EQ(module.CallsOf("GetDeviceBrandingString").size(), 1u);
    // The module's own answer comes back as it is.
    EXPECT_EQ(NameDevice(tovi_test::Slot(5, 0), 8).status, kNotEnoughSpace);
    // The others still come from the generic table, without asking the module to name them.
    module.ClearCalls();
    EXPECT_EQ(NameDevice(tovi_test::Slot(4, 0)).text, kPlatformName);
    // This relies on the recorded calls having been cleared, as the two earlier naming calls for
    // 05:00.0 did reach the module.
    EXPECT_TRUE(module.CallsOf("GetDeviceBrandingString").empty());
}

// Each pointer is left out in turn, and a row count of 0 is refused in the same way. The refusal
// is the plain status 1 and must come before any output is touched, which the last two checks
// confirm for all the calls together.
TEST_F(DeviceBrandingTest, MissingArgumentsAreRefused) {
    _TOVI_DEVICE_LOCATION location = tovi_test::Slot(4, 0);
    _PCI_DEVICE header{};
    CHAR text[16] = "kept";
    UINT32 length = sizeof text;
    const auto* table = Global_GenericAdapterLookupTable;
    constexpr UINT32 rows = TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS;
    EXPECT_EQ(_ToviGetDeviceBrandingStringFromModuleTable(nullptr, text, &length, table, rows), 1u);
    EXPECT_EQ(_ToviGetDeviceBrandingStringFromModuleTable(&location, nullptr, &length, table, rows), 1u);
    EXPECT_EQ(_ToviGetDeviceBrandingStringFromModuleTable(&location, text, nullptr, table, rows), 1u);
    EXPECT_EQ(_ToviGetDeviceBrandingStringFromModuleTable(&location, text, &length, nullptr, rows), 1u);
    EXPECT_EQ(_ToviGetDeviceBrandingStringFromModuleTable(&location, text, &length, table, 0), 1u);
    EXPECT_EQ(ToviGetDeviceBrandingString(nullptr, text, &length), 1u);
    EXPECT_EQ(ToviGetDeviceBrandingString(&location, nullptr, &length), 1u);
    EXPECT_EQ(ToviGetDeviceBrandingString(&location, text, nullptr), 1u);
    EXPECT_EQ(ToviGetPciDeviceBrandingString(nullptr, text, &length), 1u);
    EXPECT_EQ(ToviGetPciDeviceBrandingString(&header, nullptr, &length), 1u);
    EXPECT_EQ(ToviGetPciDeviceBrandingString(&header, text, nullptr), 1u);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(length, sizeof text);
}

// A header image carries no bus position, so the device is found by comparing identifiers with
// those on the bus. Changing the subsystem device from 0x0A0B to 0x0A0C is enough to lose the
// match, even though vendor and device would still select a named row in the generic table.
TEST_F(DeviceBrandingTest, AHeaderImageIsNamedAsTheDeviceThatCarriesIt) {
    _PCI_DEVICE header{};
    header.VendorId = kMakerVendorId;
    header.DeviceId = kPlatformDevice;
    header.SubsystemVendorId = 0x1E7D;
    header.SubsystemId = 0x0A0B;
    const auto name = [&](const _PCI_DEVICE& image) {
        return Name(64,
                    [&](CHAR* text, UINT32* length) { return ToviGetPciDeviceBrandingString(&image, text, length); });
    };
    const Named named = name(header);
    EXPECT_EQ(named.status, 0u);
    EXPECT_EQ(named.text, kPlatformName);
    // A header no device carries: the empty location reads as nothing, the default row.
    header.SubsystemId = 0x0A0C;
    EXPECT_EQ(name(header).text, kUnknownDevice);
    // Through a module that recognises the device found.
    ScopedModule module(5, {.devices = {{kMakerVendorId, kModuleDevice}}});
    // The subsystem fields stay zero, as the device at 05:00.0 was installed without a
    // SetSubsystem call.
    _PCI_DEVICE moduleHeader{};
    moduleHeader.VendorId = kMakerVendorId;
    moduleHeader.DeviceId = kModuleDevice;
    EXPECT_EQ(name(moduleHeader).text, "Test module adapter in slot 5");
}

// ---- naming an adapter ------------------------------------------------------------------------------

class AdapterBrandingTest : public tovi_api_test::LiveAdapterTest {
protected:
    // The live adapter's record is made to describe the function at 06:00.0, and two parts of it
    // matter separately: VendorInfo decides whether the override applies, and DeviceLocation is
    // what the table name is looked up from. The tests start from a state where the override holds
    // and then break one condition at a time.
    AdapterBrandingTest() {
        tovimodules_testing::ResetState();
        Global_DriverlessMode = TRUE;
        sim::InstallPciFunction(machine_, tovi_test::Address(6, 0), kMakerVendorId, TOVI_BRANDING_OVERRIDE_DEVICE)
            ->SetSubsystem(TOVI_BRANDING_OVERRIDE_SUBVENDOR, TOVI_BRANDING_OVERRIDE_SUBDEVICE);
        sim::InstallPciFunction(machine_, tovi_test::Address(4, 0), kMakerVendorId, kPlatformDevice);
        adapter_.DeviceLocation = tovi_test::Slot(6, 0);
        adapter_.VendorInfo = {.Vendor = TOVI_BRANDING_OVERRIDE_VENDOR,
                               .Device = TOVI_BRANDING_OVERRIDE_DEVICE,
                               .SubVendor = TOVI_BRANDING_OVERRIDE_SUBVENDOR,
                               .SubDevice = TOVI_BRANDING_OVERRIDE_SUBDEVICE,
                               .Revision = 0};
        adapter_.InitFlags = TOVI_INIT_FLAG_NVM;
    }
    ~AdapterBrandingTest() override {
        tovimodules_testing::ResetState();
        Global_DriverlessMode = FALSE;
    }

    static Named NameAdapter(TOVI_ADAPTER_HANDLE handle, UINT32 size = 64) {
        return Name(size,
                    [&](CHAR* text, UINT32* length) { return ToviGetAdapterBrandingString(handle, text, length); });
    }
};

// Bit 11 is 0x0800, so 0xF7FF has every bit set but that one and still allows the override.
// Likewise ~nvm sets every flag except the NVM one. The identifiers and the flag are checked
// before the EEPROM, so the read must not happen when either fails.
TEST_F(AdapterBrandingTest, TheOverrideNeedsItsIdentifiersTheNvmFlagAndWord3Bit11Clear) {
    struct Case {
        const char* what;
        UINT16 subVendor;
        UINT32 initFlags;
        UINT16 word3;
        TOVI_STATUS readStatus;
        bool eepromRead;
        bool overridden;
    };
    const UINT32 nvm = TOVI_INIT_FLAG_NVM;
    const Case cases[] = {
        {"all hold", TOVI_BRANDING_OVERRIDE_SUBVENDOR, nvm, 0xF7FF, 0, true, true},
        {"bit 11 set", TOVI_BRANDING_OVERRIDE_SUBVENDOR, nvm, 0x0800, 0, true, false},
        // A failed read counts as word 0, whatever the slot wrote meanwhile.
        {"failed read", TOVI_BRANDING_OVERRIDE_SUBVENDOR, nvm, 0x0800, 0xC86A2029, true, true},
        {"no NVM flag", TOVI_BRANDING_OVERRIDE_SUBVENDOR, ~nvm, 0x0000, 0, false, false},
        {"another subsystem vendor", 0x1E7E, nvm, 0x0000, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        adapter_.VendorInfo.SubVendor = c.subVendor;
        adapter_.InitFlags = c.initFlags;
        // A recorder made anew for each case starts with no calls, so the count below belongs to
        // this case alone.
        SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadEeprom16> read(h_, 0);
        read.OnCall([&](TOVI_ADAPTER_HANDLE, UINT32, UINT16* value) {
            *value = c.word3;
            return c.readStatus;
        });
        const Named named = NameAdapter(h_);
        EXPECT_EQ(named.status, 0u);
        const std::string expected = c.overridden ? TOVI_BRANDING_OVERRIDE_NAME : kUnknownDevice;
        EXPECT_EQ(named.text, expected);
        EXPECT_EQ(named.length, expected.size());
        // This has to stop the test on a mismatch, because the next step indexes the first
        // recorded call.
        ASSERT_EQ(read.Calls().size(), c.eepromRead ? 1u : 0u);
        if (c.eepromRead) {
            // Element 0 of a recorded call is the handle and element 1 the offset, so this checks
            // that word 3 was read.
            EXPECT_EQ(std::get<1>(read.Calls()[0]), 3u);
        }
    }
}

// The table name is written first and the override then replaces it, so both must fit. With 20
// bytes "Unknown Device" passes, and the override is cut to 19 characters and a NUL. The reported
// length is that of the override, not of the table name it replaced.
TEST_F(AdapterBrandingTest, TheOverrideIsCutAndTerminatedLikeATableName) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadEeprom16> read(h_, 0);
    // "Unknown Device" fits in 20 bytes; the product name does not.
    const Named named = NameAdapter(h_, 20);
    EXPECT_EQ(named.status, kNotEnoughSpace);
    EXPECT_EQ(named.text, std::string(TOVI_BRANDING_OVERRIDE_NAME, 19));
    EXPECT_EQ(named.length, std::strlen(TOVI_BRANDING_OVERRIDE_NAME));
    // The table name's own failure ends it before the override.
    EXPECT_EQ(NameAdapter(h_, 8).status, kNotEnoughSpace);
    // Two naming calls but one read: the 8-byte call stopped at the table name, which needs 15
    // bytes, and did not get as far as the EEPROM.
    EXPECT_EQ(read.Calls().size(), 1u);
}

TEST_F(AdapterBrandingTest, AnAdapterWithoutTheOverrideIsNamedByItsLocation) {
    adapter_.DeviceLocation = tovi_test::Slot(4, 0);
    // Moving the location alone would leave identifiers that still qualify for the override, so
    // the device in VendorInfo has to change too.
    adapter_.VendorInfo.Device = kPlatformDevice;
    EXPECT_EQ(NameAdapter(h_).text, kPlatformName);
}

// A stale handle gives the same plain status 1 as a null argument here, whereas
// ToviGetFlashChipIdString answers kAdapterHandleInvalid. The '#' fill and the unchanged 64 show
// that neither output was written.
TEST_F(AdapterBrandingTest, AStaleHandleOrAMissingArgumentIsRefused) {
    const Named stale = NameAdapter(bad_);
    EXPECT_EQ(stale.status, 1u);
    EXPECT_EQ(stale.text.substr(0, 4), "####");
    EXPECT_EQ(stale.length, 64u);
    UINT32 length = 64;
    CHAR text[64] = "kept";
    EXPECT_EQ(ToviGetAdapterBrandingString(nullptr, text, &length), 1u);
    EXPECT_EQ(ToviGetAdapterBrandingString(h_, nullptr, &length), 1u);
    EXPECT_EQ(ToviGetAdapterBrandingString(h_, text, nullptr), 1u);
    EXPECT_STREQ(text, "kept");
}

// ---- an adapter's flash chip name -------------------------------------------------------------------

class FlashChipIdStringTest : public tovi_api_test::LiveAdapterTest {
protected:
    Named NameFlash(UINT32 size = 64) {
        return Name(size, [&](CHAR* text, UINT32* length) { return ToviGetFlashChipIdString(h_, text, length); });
    }
};

// "Numonyx M25P10" has 14 characters, so 15 bytes hold it and 14 bytes cut it to "Numonyx M25P1".
// The length output has two meanings: for a named chip it becomes the full length, while for
// absent flash it keeps the caller's capacity, as in the last two cases. Cutting "No FLASH" does
// not change its status to kNotEnoughSpace either.
TEST_F(FlashChipIdStringTest, TheRecordsChipIsNamedFromTheChipTable) {
    struct Case {
        UINT16 id;
        UINT32 size;
        TOVI_STATUS status;
        const char* text;
        UINT32 length;  // the output
    };
    const Case cases[] = {
        {0x20FD, 64, 0, "Numonyx M25P10", 14},
        {0x20FD, 15, 0, "Numonyx M25P10", 14},
        {0x20FD, 14, kNotEnoughSpace, "Numonyx M25P1", 14},
        {0x20FD, 8, kNotEnoughSpace, "Numonyx", 14},
        {0x1234, 64, 0, "Generic JEDEC Flash", 19},
        // No flash: "No FLASH", cut to fit and terminated; the length stays.
        {0xFFFF, 64, kFlashDoesNotExist, "No FLASH", 64},
        {0x9090, 4, kFlashDoesNotExist, "No ", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " in " << std::dec << c.size);
        adapter_.FlashInfo.FlashId = c.id;
        const Named named = NameFlash(c.size);
        EXPECT_EQ(named.status, c.status);
        EXPECT_EQ(named.text, c.text);
        EXPECT_EQ(named.length, c.length);
    }
    // No bytes: nothing written.
    adapter_.FlashInfo.FlashId = 0x20FD;
    CHAR untouched = '#';
    UINT32 length = 0;
    EXPECT_EQ(ToviGetFlashChipIdString(h_, &untouched, &length), kNotEnoughSpace);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(length, 14u);
}

// The module's identifier slot decides both the chip and the status. For an unknown chip the
// identifier is put into the text in hexadecimal: "Unknown [ABCD]" is 14 characters and just fits
// 15 bytes. In 8 bytes it is cut, but the status stays kFlashIdUnknown. Any other failure, such as
// kHardwareFailure, is passed on with the buffer untouched.
TEST_F(FlashChipIdStringTest, TheModulesIdentifierAndItsAnswerAreUsed) {
    struct Case {
        TOVI_STATUS answer;
        UINT32 size;
        const char* text;  // null: the buffer untouched
    };
    const Case cases[] = {
        {kFlashIdUnknown, 15, "Unknown [ABCD]"},
        {kFlashIdUnknown, 8, "Unknown"},
        {kFlashDoesNotExist, 64, "No FLASH"},
        {kHardwareFailure, 64, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.answer << " in " << std::dec << c.size);
        SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashChipId> id(h_, 0);
        id.OnCall([&](TOVI_ADAPTER_HANDLE, UINT16* chip) {
            *chip = 0xABCD;
            return c.answer;
        });
        const Named named = NameFlash(c.size);
        EXPECT_EQ(named.status, c.answer);
        // The 96 is the size of the buffer in Name(), and the two must stay equal.
        EXPECT_EQ(named.text, c.text == nullptr ? std::string(96, '#') : std::string(c.text));
        // On these failures the length is not updated, so it still equals the capacity passed in.
        EXPECT_EQ(named.length, c.size);
        EXPECT_EQ(id.Calls().size(), 1u);
    }
    // A chip the module identifies is named by the table.
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashChipId> id(h_, 0);
    id.OnCall([](TOVI_ADAPTER_HANDLE, UINT16* chip) {
        *chip = 0x20FD;
        return TOVI_STATUS{0};
    });
    EXPECT_EQ(NameFlash().text, "Numonyx M25P10");
}

// The serial flag takes priority over FlashId: 0x20FD would give "Numonyx M25P10", yet the
// record's own string is used. In 10 bytes it is cut to 9 characters and a NUL, and the length
// reports all 25.
TEST_F(FlashChipIdStringTest, ASerialFlashIsNamedByItsRecord) {
    adapter_.FlashInfo.FlashId = 0x20FD;
    adapter_.FlashInfo.SerialFlash = TRUE;
    adapter_.FlashInfo.FlashChipInfo.StringName = "Serial part of the record";
    const Named named = NameFlash(10);
    EXPECT_EQ(named.status, kNotEnoughSpace);
    EXPECT_EQ(named.text, "Serial pa");
    EXPECT_EQ(named.length, std::strlen("Serial part of the record"));
    // A serial flash without a string counts as no flash. The name does not fall back to the chip
    // table, although FlashId is still a listed chip.
    adapter_.FlashInfo.FlashChipInfo.StringName = nullptr;
    const Named none = NameFlash();
    EXPECT_EQ(none.status, kFlashDoesNotExist);
    EXPECT_EQ(none.text, "No FLASH");
}

// The sources are tried in order: the module's name slot, then its identifier slot, then FlashId
// in the record. kNotImplemented is the answer that moves on to the next source; success and other
// failures end the search and are returned as they are.
TEST_F(FlashChipIdStringTest, TheModulesOwnNameSlotAnswersFirstUnlessNotImplemented) {
    adapter_.FlashInfo.FlashId = 0x20FD;
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashChipIdString> own(h_, 0);
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashChipId> id(h_, kNotImplemented);
    for (const TOVI_STATUS answer : {TOVI_STATUS{0}, kNotEnoughSpace, kHardwareFailure}) {
        SCOPED_TRACE(answer);
        own.Answer(answer);
        const Named named = NameFlash();
        EXPECT_EQ(named.status, answer);
        // The recorder writes no text, so the untouched fill shows that the library adds none of
        // its own, even when the slot reports success.
        EXPECT_EQ(named.text, std::string(96, '#'));
    }
    EXPECT_TRUE(id.Calls().empty());
    own.Answer(kNotImplemented);
    const Named named = NameFlash();
    EXPECT_EQ(named.status, 0u);
    EXPECT_EQ(named.text, "Numonyx M25P10");
    // Three calls come from the loop and one from the fallback, which asks the name slot first as
    // well.
    EXPECT_EQ(own.Calls().size(), 4u);
    EXPECT_EQ(id.Calls().size(), 1u);
}

// The handle and both pointers are checked before the module is involved, so its name slot must
// record no call.
TEST_F(FlashChipIdStringTest, AStaleHandleOrAMissingArgumentIsRefused) {
    CHAR text[16] = "kept";
    UINT32 length = sizeof text;
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashChipIdString> own(h_, 0);
    EXPECT_EQ(ToviGetFlashChipIdString(bad_, text, &length), kAdapterHandleInvalid);
    EXPECT_EQ(ToviGetFlashChipIdString(h_, nullptr, &length), 1u);
    EXPECT_EQ(ToviGetFlashChipIdString(h_, text, nullptr), 1u);
    EXPECT_TRUE(own.Calls().empty());
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(length, sizeof text);
}

}  // namespace
