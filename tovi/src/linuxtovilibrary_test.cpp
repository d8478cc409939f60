/*
 * Runs start-up and shut-down against a simulated machine and driver, and checks the printed text,
 * the returned status, the library's globals and the record of programs and requests. A test
 * usually installs a driver with chosen options, calls ToviInitializeOs through Start, and then
 * compares what the library believes with what the driver counted. The library's descriptor,
 * reference count and debug mask belong to the process, not to the simulated machine, so resetting
 * the machine leaves them as they were. A test that resets the machine between cases therefore has
 * to drop its connection first.
 */
#include "tovi/src/linuxtovilibrary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i.h"
#include "tovi/src/pciexp_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

namespace {

using sim::ToviDriver;
using tovi_test::kAccessDenied;
using tovi_test::kDriverNode;
using tovi_test::kIncorrectOs;
using tovi_test::kIoctlFailed;

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override { machine_ = &sim::Reset(); }

    void TearDown() override {
        // One ToviExitOs drops one reference, and the descriptor becomes -1 when the driver's
        // count reaches zero, so a test that started twice needs two passes. The bound ends the
        // loop when another user's reference keeps the descriptor open, since further calls then
        // change nothing.
        for (int i = 0; i < 4 && Global_ToviDeviceFileDescriptor >= 0; ++i) ToviExitOs();
        // The loop can end with the descriptor still set; a stale value would break later tests
        // that expect -1 without ever trying to connect.
        Global_ToviDeviceFileDescriptor = -1;
        // Start-up sets the mask when the environment variable is found but does not reset it
        // otherwise, so it would carry over into the next test.
        ToviEnableDebugPrint(0);
    }

    // Installs into the current machine_, so it has to be called again after every sim::Reset;
    // driver_ otherwise still refers to the previous machine's driver.
    std::shared_ptr<ToviDriver> Driver(ToviDriver::Options options = {}) {
        driver_ = ToviDriver::Install(*machine_, options);
        return driver_;
    }

    // Start-up with its standard output.
    TOVI_STATUS Start(std::string* output = nullptr) {
        ::testing::internal::CaptureStdout();
        const TOVI_STATUS status = ToviInitializeOs();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (output != nullptr) *output = printed;
        return status;
    }

    // Runs of one program since the last reset, in recorded order and with their arguments.
    std::vector<sim::Event> Programs(const std::string& path) const {
        std::vector<sim::Event> found;
        for (const auto& event : machine_->GetRecord().OfKind("program")) {
            if (event.subject == path) found.push_back(event);
        }
        return found;
    }

    // Subjects pair a device with a function number: the tests use "0x804/9" for the version query
    // and "0x804/14" for the run-domain query.
    size_t Requests(const std::string& subject) const {
        size_t count = 0;
        for (const auto& event : machine_->GetRecord().OfKind("tovi_request")) count += event.subject == subject;
        return count;
    }

    // Marks in every table start-up clears.
    static void DirtyTables() {
        // The address is just a non-null marker, and must not be dereferenced. The marks sit well
        // inside their tables, so clearing the first entries alone would be noticed.
        Global_ToviAdapters[5] = reinterpret_cast<_TOVI_ADAPTER_STRUCTURE*>(&Global_ToviAdapters);
        Global_SubstDeviceTable[3].DeviceId = 0x2410;
        Global_PciExpConfigStore[31].ConfigSpace[4095] = 0xAA;
    }
    // Not the opposite of TablesClear: each needs its three marks to agree, so a partial clear
    // makes both false.
    static bool TablesDirty() {
        return Global_ToviAdapters[5] != nullptr && Global_SubstDeviceTable[3].DeviceId == 0x2410 &&
               Global_PciExpConfigStore[31].ConfigSpace[4095] == 0xAA;
    }
    static bool TablesClear() {
        return Global_ToviAdapters[5] == nullptr && Global_SubstDeviceTable[3].DeviceId == 0 &&
               Global_PciExpConfigStore[31].ConfigSpace[4095] == 0;
    }

    // Not owned; it has to be reassigned whenever a test calls sim::Reset itself.
    sim::Machine* machine_ = nullptr;
    std::shared_ptr<ToviDriver> driver_;
};

TEST_F(StartUpTest, OnlyX86_64IsTheTargetMachine) {
    // The entry with a trailing space checks that the whole string is compared, not a prefix.
    for (const char* type : {"x86_64", "ia64", "ppc64", "x86_64 ", "i686"}) {
        SCOPED_TRACE(type);
        machine_->SetUname("Linux", "6.1.0", type);
        UINT32 osType = 0;
        EXPECT_EQ(ToviIsTargetOperatingSystem(&osType), std::string(type) == "x86_64" ? TRUE : FALSE);
        // The type is written before the machine is examined, so a refused machine reports 16 as
        // well.
        EXPECT_EQ(osType, 16u);
    }
    // The loop left the machine at "i686", hence FALSE; a null pointer skips the write.
    EXPECT_EQ(ToviIsTargetOperatingSystem(nullptr), FALSE);
}

TEST_F(StartUpTest, AnotherMachineTypeStopsBeforeTouchingAnything) {
    // The driver is already loaded, so a connection would succeed if start-up went on to try one.
    Driver({.loaded = true});
    machine_->SetUname("Linux", "6.1.0", "aarch64");
    DirtyTables();
    std::string output;
    EXPECT_EQ(Start(&output), kIncorrectOs);
    EXPECT_EQ(output, "Attempt to Load on Incorrect OS\n");
    // The operating-system check returns ahead of ClearTables. The marks stay in the globals until
    // a later start-up passes that check.
    EXPECT_TRUE(TablesDirty());
    EXPECT_EQ(Global_ToviDeviceFileDescriptor, -1);
    EXPECT_EQ(driver_->References(), 0u);
    EXPECT_EQ(machine_->GetRecord().Count("tovi_request"), 0u);
}

TEST_F(StartUpTest, AnOrdinaryUserIsRefusedButTheTablesAreCleared) {
    Driver({.loaded = true});
    machine_->SetUid(1000);
    DirtyTables();
    std::string output;
    EXPECT_EQ(Start(&output), kAccessDenied);
    EXPECT_EQ(output, "Insufficient security to access the TOVI APIs\n");
    // A failed connection step does not end start-up: its status is kept while the tables are
    // cleared and the mapping mode is chosen.
    EXPECT_TRUE(TablesClear());
    EXPECT_EQ(Global_ToviDeviceFileDescriptor, -1);
    EXPECT_EQ(Global_DriverlessMode, FALSE);
    EXPECT_EQ(machine_->GetRecord().Count("tovi_request"), 0u);
    EXPECT_EQ(ToviExitOs(), 0u);
}

TEST_F(StartUpTest, WithoutAModuleFileTheLibraryRunsDriverless) {
    Driver({.moduleInstalled = false});
    DirtyTables();
    std::string output;
    EXPECT_EQ(Start(&output), 0u);
    EXPECT_EQ(output, "Driverless mode\n");
    EXPECT_EQ(Global_DriverlessMode, TRUE);
    EXPECT_EQ(_ToviIsDriverlessModeOs(), TRUE);
    EXPECT_EQ(Global_TryMapUserSpace, TRUE) << "driverless always tries mapping";
    EXPECT_TRUE(TablesClear());
    EXPECT_TRUE(Programs(ToviDriver::kLoader).empty());
    EXPECT_EQ(ToviExitOs(), 0u);
    // No reference was taken, so shut-down returns before it reaches the module remover.
    EXPECT_TRUE(Programs(ToviDriver::kRemover).empty());
}

TEST_F(StartUpTest, ModulesNamedOutsideAnAbsolutePathAreNeverLoaded) {
    // An old kernel named the module relative to the working directory, and
    // a release that steps out of /lib/modules is not trusted either.
    for (const char* release : {"2.4.37", "../../tmp", "6.1.0/../../../tmp"}) {
        SCOPED_TRACE(release);
        machine_ = &sim::Reset();
        machine_->SetUname("Linux", release, "x86_64");
        Driver();
        machine_->AddFile("zjlinux", "module in the working directory");
        std::string output;
        EXPECT_EQ(Start(&output), 0u);
        EXPECT_EQ(output, "Driverless mode\n");
        EXPECT_EQ(machine_->GetRecord().Count("program"), 0u);
    }
}

TEST_F(StartUpTest, ALoadedDriverIsTakenWithoutVersionCheck) {
    Driver({.loaded = true, .version = "9.9.9.9"});
    EXPECT_EQ(Start(), 0u);
    EXPECT_GE(Global_ToviDeviceFileDescriptor, 0);
    EXPECT_EQ(driver_->References(), 1u);
    EXPECT_TRUE(Programs(ToviDriver::kLoader).empty());
    EXPECT_EQ(Requests("0x804/9"), 0u);
}

TEST_F(StartUpTest, TheModuleIsLoadedFromItsAbsolutePathThenConnected) {
    // With the node appearing on load, the second connection attempt succeeds and start-up returns
    // before the node and version steps.
    Driver({.nodeOnLoad = true, .version = "9.9.9.9"});
    EXPECT_EQ(Start(), 0u);
    const auto loads = Programs(ToviDriver::kLoader);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].arguments, std::vector<std::string>{"/lib/modules/6.1.0-sim/kernel/drivers/net/zjlinux.ko"});
    EXPECT_TRUE(driver_->Loaded());
    EXPECT_EQ(driver_->References(), 1u);
    EXPECT_TRUE(Programs(ToviDriver::kMknod).empty());
    EXPECT_EQ(Requests("0x804/9"), 0u) << "connected at once after loading: no version check";
}

TEST_F(StartUpTest, TheNodeIsMadeFromProcDevicesAndTheDriverChecked) {
    // Loading does not create the node here, so start-up has to read major 231 from /proc/devices
    // and run mknod before its third attempt.
    Driver({.major = 231});
    std::string output;
    EXPECT_EQ(Start(&output), 0u);
    EXPECT_EQ(output, "");
    const auto nodes = Programs(ToviDriver::kMknod);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].arguments, (std::vector<std::string>{"-m", "0600", kDriverNode, "c", "231", "0"}));
    EXPECT_EQ(driver_->NodeMajor(), 231u);
    // The two failed attempts took no reference.
    EXPECT_EQ(driver_->References(), 1u);
    EXPECT_EQ(Requests("0x804/9"), 1u);
    EXPECT_EQ(Requests("0x804/14"), 1u);
}

TEST_F(StartUpTest, WithoutItsProcDevicesLineTheDriverStaysUnreachable) {
    Driver();
    // The module file exists, so this is no driverless start; the load fails, no matching line is
    // found, and mknod is not run.
    driver_->FailLoad(true);
    std::string output;
    EXPECT_EQ(Start(&output), kAccessDenied);
    EXPECT_EQ(output, "Could not connect to the TOVI Driver code: c86a8009\n");
    EXPECT_TRUE(Programs(ToviDriver::kMknod).empty());
    EXPECT_EQ(Global_ToviDeviceFileDescriptor, -1);
    EXPECT_EQ(Global_DriverlessMode, FALSE);
}

TEST_F(StartUpTest, ABadNodeIsExplained) {
    Driver({.loaded = true});
    driver_->FailOpen(EBADF);
    std::string output;
    EXPECT_EQ(Start(&output), kAccessDenied);
    // Searched for rather than compared whole, because each failed attempt prints this pair and a
    // final line with the code follows.
    EXPECT_NE(output.find("Error, the device /dev/tovi is not set up correctly. Perhaps the MAJOR\n"
                          "used to mknod the device is not the same as in /proc/devices\n"),
              std::string::npos);
}

TEST_F(StartUpTest, OnlyTheFirstTwoVersionComponentsMustMatch) {
    const struct {
        const char* version;
        TOVI_STATUS status;
        const char* printed;
    } cases[] = {
        {"1.1.9.0", 0, ""},
        {"1.1.4.2", 0, ""},
        {"1.2.4.2", kIoctlFailed, "Driver version do not match, please reinstall driver\n"},
        {"1.1", kIoctlFailed, "Driver version do not match, please reinstall driver\n"},
        {"", kIoctlFailed, "Could not get Tovi driver version , reinstall driver\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        machine_ = &sim::Reset();
        Driver({.version = c.version});
        std::string output;
        EXPECT_EQ(Start(&output), c.status);
        EXPECT_EQ(output, c.printed);
        // A refused driver keeps the connection until shut-down drops it.
        EXPECT_EQ(driver_->References(), 1u);
        EXPECT_EQ(Requests("0x804/14"), c.status == 0 ? 1u : 0u);
        // Has to come before the next reset, or the library would carry this case's reference over
        // to a new driver that never counted it.
        EXPECT_EQ(ToviExitOs(), 0u);
        EXPECT_FALSE(driver_->Loaded());
    }
}

TEST_F(StartUpTest, TheRunDomainDecides) {
    const struct {
        uint32_t domain;
        bool fail;
        TOVI_STATUS status;
        const char* printed;
    } cases[] = {
        {0, false, 0, ""},
        {1, false, 0, ""},
        {2, false, kIncorrectOs, "Unprivileged XEN guests (DomU) are not supported.\n"},
        {0, true, kIoctlFailed, "Could not get kernel run domain info, reinstall driver\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        machine_ = &sim::Reset();
        Driver({.runDomain = c.domain});
        // The failure is set on the driver just installed, so it cannot move ahead of Driver().
        if (c.fail) driver_->FailRequest(TOVI_IOCTL_DEVICE, 14, EIO);
        std::string output;
        EXPECT_EQ(Start(&output), c.status);
        EXPECT_EQ(output, c.printed);
        EXPECT_EQ(ToviExitOs(), 0u);
    }
}

TEST_F(StartUpTest, TheLastUserUnloadsTheModule) {
    Driver({.loaded = true});
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(ToviExitOs(), 0u);
    EXPECT_EQ(Global_ToviDeviceFileDescriptor, -1);
    EXPECT_FALSE(driver_->Loaded());
    const auto removes = Programs(ToviDriver::kRemover);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(removes[0].arguments, std::vector<std::string>{"zjlinux"});
    const auto nodes = Programs(ToviDriver::kRemove);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].arguments, (std::vector<std::string>{"-f", kDriverNode}));
    EXPECT_FALSE(driver_->NodeMajor().has_value());

    // An unchanged event count shows that the second shut-down returns without touching the
    // machine.
    const size_t events = machine_->GetRecord().Events().size();
    EXPECT_EQ(ToviExitOs(), 0u) << "the second shut-down finds no connection";
    EXPECT_EQ(machine_->GetRecord().Events().size(), events);
}

TEST_F(StartUpTest, AnotherUserKeepsTheModuleAndItsReference) {
    Driver({.loaded = true});
    // Stands for another process. Shut-down takes the count from 2 to 1 and returns before
    // closing, so the descriptor stays open although this process holds nothing.
    driver_->AddReferences(1);
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(driver_->References(), 2u);
    EXPECT_EQ(ToviExitOs(), 0u);
    EXPECT_EQ(driver_->References(), 1u);
    EXPECT_TRUE(driver_->Loaded());
    EXPECT_TRUE(Programs(ToviDriver::kRemover).empty());
    EXPECT_EQ(ToviExitOs(), 0u);
    EXPECT_EQ(driver_->References(), 1u) << "the other process's reference is not ours to drop";
}

TEST_F(StartUpTest, ARepeatedStartUpHoldsTwoReferencesOnOneDescriptor) {
    Driver({.loaded = true});
    ASSERT_EQ(Start(), 0u);
    // The second start-up opens a new descriptor, closes the old one and adds a reference: two
    // references, one descriptor. The first shut-down therefore leaves the module loaded.
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(driver_->References(), 2u);
    EXPECT_EQ(driver_->OpenDescriptors(), 1u);
    EXPECT_EQ(ToviExitOs(), 0u);
    EXPECT_TRUE(driver_->Loaded());
    EXPECT_EQ(ToviExitOs(), 0u);
    EXPECT_FALSE(driver_->Loaded());
}

TEST_F(StartUpTest, MappingIsWantedOnlyForExactlyOne) {
    const struct {
        std::optional<std::string> value;
        BOOLEAN wanted;
    } cases[] = {{"1", TRUE}, {"1 ", FALSE}, {"11", FALSE}, {"", FALSE}, {"0", FALSE}, {std::nullopt, FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        machine_ = &sim::Reset();
        // A loaded driver keeps start-up out of driverless mode, which would turn mapping on
        // whatever the variable says.
        Driver({.loaded = true});
        if (c.value) machine_->SetEnv("MAP_USER_MODE", *c.value);
        EXPECT_EQ(Start(), 0u);
        EXPECT_EQ(Global_TryMapUserSpace, c.wanted);
        EXPECT_EQ(Global_CanMapUserSpace, FALSE) << "no /dev/mem in this machine";
        EXPECT_EQ(ToviExitOs(), 0u);
    }
}

TEST_F(StartUpTest, TheDebugMaskComesFromTheEnvironment) {
    // Driverless start-up is enough here, since the mask is read before the connection steps.
    Driver({.moduleInstalled = false});
    machine_->SetEnv("ZJ_DEBUG_LOG", "0x00000200");
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 0x200u);
}

TEST_F(StartUpTest, RebootAndClearRunTheirProgramsDirectly) {
    machine_->SetProgramResult(TOVI_REBOOT_PROGRAM, 0);
    machine_->SetProgramResult(TOVI_CLEAR_PROGRAM, 3);
    EXPECT_EQ(ToviRebootSystem(), 0);
    EXPECT_EQ(_ToviClearScreen(), 3);
    EXPECT_EQ(Programs(TOVI_REBOOT_PROGRAM).size(), 1u);
    EXPECT_EQ(Programs(TOVI_CLEAR_PROGRAM).size(), 1u);
    machine_->RemoveProgram(TOVI_REBOOT_PROGRAM);
    // With the program gone, the runner's -1 is passed through unchanged, as the result 3 was
    // above.
    EXPECT_EQ(ToviRebootSystem(), -1);
}

}  // namespace
