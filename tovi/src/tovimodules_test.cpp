/*
 * Checks the functions that take a module slot number and forward to that slot's entry in
 * Global_ToviModuleTable, and the searches that walk the slots for one that recognises a device.
 * The fixture puts one adapter on a fresh simulated machine and resets the library's global state
 * around each test. A test then places a recording ScopedModule in a slot, calls the public
 * functions, and compares both their results and the calls the module saw. The table is shared
 * global state, so a module left behind would change what later tests see.
 */
#include "tovi/src/tovimodules.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_test::kAdapterResetFailed;
using tovi_test::kMakerVendorId;
using tovi_test::kNotEnoughSpace;
using tovi_test::kNoValiditySignature;
using tovi_test::kWrongModule;
using tovi_test_module::Call;
using tovi_test_module::ScopedModule;
constexpr UINT16 kDeviceId = 0x5A02;
const std::pair<UINT16, UINT16> kAdapter{kMakerVendorId, kDeviceId};

// The adapter at 0000:04:00.0, read driverless through sysfs.
class ModuleSwitchTest : public ::testing::Test {
protected:
    // The adapter has to be installed after sim::Reset, because it goes onto the machine that call
    // returns.
    void SetUp() override {
        Reset();
        machine_ = &sim::Reset();
        sim::InstallPciFunction(*machine_, tovi_test::Address(4, 0), kMakerVendorId, kDeviceId);
    }
    static void Reset() {
        tovicodes_testing::ResetState();
        tovimodules_testing::ResetState();
        device_i_testing::ResetState();
        tovi_test::ResetOsState();
        // Driverless: the modules read headers through sysfs.
        Global_DriverlessMode = TRUE;
    }
    // Reset itself turns driverless mode on, so the flag can be cleared only after it; in the
    // other order the mode would leak into whatever test runs next.
    void TearDown() override {
        Reset();
        Global_DriverlessMode = FALSE;
    }

    static _TOVI_DEVICE_LOCATION Location() { return tovi_test::Slot(4, 0); }

    sim::Machine* machine_ = nullptr;
};

TEST_F(ModuleSwitchTest, ANumberPastTheLastSlotTakesTheDefault) {
    _TOVI_DEVICE_LOCATION location = Location();
    _TOVI_DEVICE device{};
    TOVI_ADAPTER_HANDLE handle = nullptr;
    // The largest value also catches a bounds check made on a signed number: 0xFFFFFFFF would turn
    // into -1 there and pass as smaller than the slot count.
    for (UINT32 module : {10u, 11u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(module);
        EXPECT_EQ(ToviModuleIsActive(module), FALSE);
        EXPECT_EQ(ToviModuleGetValidityCode(module), 0u);
        EXPECT_EQ(ToviModuleIsSupportedDevice(&location, module), FALSE);
        CHAR text[8];
        UINT32 length = sizeof text;
        // The expected status is the wrong-module one although the buffer is just 8 bytes, so the
        // slot number is judged before the buffer size.
        EXPECT_EQ(ToviModuleGetDeviceBrandingString(&location, text, &length, module), kWrongModule);
        EXPECT_EQ(ToviModuleInitializeAdapter(location, &device, &handle, 0, module), kWrongModule);
    }
}

TEST_F(ModuleSwitchTest, TheBuiltInModulesAnswerAsTheirSlotsAsk) {
    _TOVI_DEVICE_LOCATION location = Location();
    for (UINT32 module = 0; module < TOVI_MODULE_COUNT; ++module) {
        SCOPED_TRACE(module);
        // Slots 0 to 6 hold active built-in modules and the slots above them answer FALSE, which
        // is why the constants of just the first seven are compared below.
        EXPECT_EQ(ToviModuleIsActive(module), module <= 6 ? TRUE : FALSE);
        EXPECT_EQ(ToviModuleGetValidityCode(module), Global_DeviceValidityTable[module]);
        EXPECT_EQ(ToviModuleIsSupportedDevice(&location, module), FALSE);
    }
    // Only the empty slots carry 0; the others are distinct.
    std::set<UINT32> constants(std::begin(Global_DeviceValidityTable), std::begin(Global_DeviceValidityTable) + 7);
    // A set drops duplicates, so seven table entries giving seven members proves that no two are
    // equal. The validity check depends on this: with equal constants a module could pass in
    // another module's slot.
    EXPECT_EQ(constants.size(), 7u);
    EXPECT_EQ(constants.count(0), 0u);
    // An arbitrary marker that is no slot number, so that any write to found would show.
    UINT32 found = 0xABCD;
    EXPECT_EQ(ToviDoesAnyModuleSupportDevice(&location, &found), FALSE);
    EXPECT_EQ(found, 0xABCDu) << "untouched when no module recognises it";
    EXPECT_EQ(ToviIsAdaptersModuleValid(&location), FALSE);
    _TOVI_DEVICE device{};
    EXPECT_EQ(ToviModuleGetDeviceInformation(location, &device), kWrongModule);
}

// Every switch reaches the module of the slot it names, and only that one.
TEST_F(ModuleSwitchTest, EachSwitchCallsTheSlotItNames) {
    for (UINT32 slot = 0; slot < TOVI_MODULE_COUNT; ++slot) {
        SCOPED_TRACE(slot);
        // The module lives for one pass of the loop. If it outlasted the pass, the next search
        // would stop at the earlier slot and found would no longer equal slot.
        ScopedModule module(slot, {.devices = {kAdapter}});
        _TOVI_DEVICE_LOCATION location = Location();
        EXPECT_EQ(ToviModuleIsActive(slot), TRUE);
        EXPECT_EQ(ToviModuleGetValidityCode(slot), Global_DeviceValidityTable[slot]);
        EXPECT_EQ(ToviModuleIsSupportedDevice(&location, slot), TRUE);
        CHAR text[64] = {};
        UINT32 length = sizeof text;
        EXPECT_EQ(ToviModuleGetDeviceBrandingString(&location, text, &length, slot), 0u);
        EXPECT_EQ(std::string(text), "Test module adapter in slot " + std::to_string(slot));
        UINT32 found = 0xABCD;
        EXPECT_EQ(ToviDoesAnyModuleSupportDevice(&location, &found), TRUE);
        EXPECT_EQ(found, slot);
        _TOVI_DEVICE device{};
        EXPECT_EQ(ToviModuleGetDeviceInformation(location, &device), 0u);
        std::vector<std::string> entries;
        for (const Call& call : module.Calls()) entries.push_back(call.entry);
        // The list is exact, so extra calls fail too. The three IsSupportedDevice entries come
        // from the direct call, from the search in ToviDoesAnyModuleSupportDevice, and from
        // ToviModuleGetDeviceInformation, which finds the slot itself before it asks for the
        // information.
        EXPECT_EQ(entries, (std::vector<std::string>{"IsActive", "GetValidityCode", "IsSupportedDevice",
                                                     "GetDeviceBrandingString", "IsSupportedDevice",
                                                     "IsSupportedDevice", "GetDeviceInformation"}));
    }
    // Runs after the last ScopedModule is gone and checks that each slot has its built-in entry
    // again.
    for (UINT32 slot = 0; slot < TOVI_MODULE_COUNT; ++slot) {
        EXPECT_EQ(Global_ToviModuleTable[slot].IsSupportedDevice, Global_ToviBuiltInModules[slot].IsSupportedDevice);
    }
}

TEST_F(ModuleSwitchTest, BrandingTellsTheLengthItNeeds) {
    ScopedModule module(6, {.devices = {kAdapter}});
    _TOVI_DEVICE_LOCATION location = Location();
    CHAR text[8] = {};
    UINT32 length = sizeof text;
    // The length goes in as 8, the buffer size, and comes back as 29, the characters of the whole
    // name without its terminator.
    EXPECT_EQ(ToviModuleGetDeviceBrandingString(&location, text, &length, 6), kNotEnoughSpace);
    // The name's full length, and as much of it as the buffer holds.
    EXPECT_EQ(length, sizeof "Test module adapter in slot 6" - 1);
    // Seven characters and the terminator fill the 8 bytes, so a cut name is still a proper
    // string.
    EXPECT_STREQ(text, "Test mo");
}

TEST_F(ModuleSwitchTest, InitialisationNeedsTheSlotsValidityConstant) {
    // The module sits in slot 3 but answers with the constant of slot 4, so a check that merely
    // accepted any known constant would let it through.
    ScopedModule module(3, {.validity = Global_DeviceValidityTable[4], .devices = {kAdapter}});
    _TOVI_DEVICE_LOCATION location = Location();
    _TOVI_DEVICE device{};
    TOVI_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(ToviModuleInitializeAdapter(location, &device, &handle, 0x40000000, 3), kNoValiditySignature);
    // The constant is compared before the module is entered, so a refused module must have
    // recorded no initialisation.
    EXPECT_TRUE(module.CallsOf("InitializeAdapter").empty());
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNoValiditySignature), "Module does not contain validity signature");
    EXPECT_EQ(ToviIsAdaptersModuleValid(&location), FALSE);

    // With its constant the module gets the call, flags and handle pointer as given.
    module.ModuleOptions().validity.reset();
    // A status that the switch would not produce by itself shows that the returned value came from
    // the module.
    module.ModuleOptions().failInitialization = kAdapterResetFailed;
    EXPECT_EQ(ToviModuleInitializeAdapter(location, &device, &handle, 0x40000000, 3), kAdapterResetFailed);
    const std::vector<Call> calls = module.CallsOf("InitializeAdapter");
    // An assertion that ends the test, since calls[0] is read next. The count is 1 because the
    // refused attempt above did not reach the module.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags, 0x40000000u);
    EXPECT_EQ(ToviIsAdaptersModuleValid(&location), TRUE);
}

TEST_F(ModuleSwitchTest, TheFirstRecognisingSlotAnswersAndEveryScanRuns) {
    // Slot 7 is filled before slot 2, so the result below shows that the lower slot number decides
    // and not the order of installation.
    ScopedModule seven(7, {.devices = {kAdapter}});
    ScopedModule two(2, {.devices = {kAdapter}});
    _TOVI_DEVICE_LOCATION location = Location();
    UINT32 found = 0;
    EXPECT_EQ(ToviDoesAnyModuleSupportDevice(&location, &found), TRUE);
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(ToviDoesAnyModuleSupportDevice(&location, nullptr), TRUE);
    _TOVI_DEVICE device{};
    EXPECT_EQ(ToviModuleGetDeviceInformation(location, &device), 0u);
    EXPECT_EQ(two.CallsOf("GetDeviceInformation").size(), 1u);
    EXPECT_TRUE(seven.CallsOf("GetDeviceInformation").empty());
    EXPECT_TRUE(seven.CallsOf("IsSupportedDevice").empty()) << "the search stops at slot 2";

    int a = 0;
    int b = 0;
    // Unlike the searches, the scan does not stop at the first module: both slots must record a
    // call.
    EXPECT_EQ(ToviModuleScanForVirtualDevices(&a, &b), 0u);
    EXPECT_EQ(two.CallsOf("ScanForVirtualDevices").size(), 1u);
    EXPECT_EQ(seven.CallsOf("ScanForVirtualDevices").size(), 1u);
}

// A slot's module stands for virtual functions that name that slot only.
TEST_F(ModuleSwitchTest, VirtualFunctionsAreRecognisedByTheSlotTheyName) {
    // The device lists are empty, so these modules can match through the virtual function fields
    // alone.
    ScopedModule three(3, {.devices = {}});
    ScopedModule five(5, {.devices = {}, .virtualFunctions = false});
    _TOVI_DEVICE_LOCATION location{};
    location.Vf.IsVirtualDevice = TRUE;
    // Slot 3 accepts and gives 3. Slot 5 has virtual functions switched off and gives 0xFFFFFFFF,
    // the answer for no family. Slot 0 has no test module, so its built-in one gives 0.
    for (UINT16 named : {3, 5, 0}) {
        SCOPED_TRACE(named);
        location.Vf.SupportedModule = named;
        EXPECT_EQ(ToviGetDeviceFamily(&location), named == 5 ? 0xFFFFFFFFu : UINT32{named});
    }
}

TEST_F(ModuleSwitchTest, ResetPutsEverySlotsOwnModuleBack) {
    // Slot 8 is inactive and slot 4 active, so borrowing this one entry flips the answer for slot
    // 4 until the reset.
    Global_ToviModuleTable[4].IsActive = Global_ToviBuiltInModules[8].IsActive;
    EXPECT_EQ(ToviModuleIsActive(4), FALSE);
    tovimodules_testing::ResetState();
    EXPECT_EQ(ToviModuleIsActive(4), TRUE);
}

}  // namespace
