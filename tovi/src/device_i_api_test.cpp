// The plain adapter operations, one row each: what a bad handle, an empty
// slot, each refused argument and a good call answer, and what reaches the
// slot. The expected answers are written here by hand, not taken from the
// slot list the operations are made from.
//
// The rows are split over device_i_api_*_test.cpp, compiled side by side; this file holds the adapter,
// register and PHY rows and the checks beside the table.
#include "tovi/src/device_i_api_test_rows.h"

namespace {

using namespace device_i_api_rows;

// The admin queue rows also cover a rule between two arguments: a buffer and its size must be
// given together or left out together.
TEST_F(ApiTableTest, AdapterAndAdminQueue) {
    ROW(ToviFuncStopAdapter, ToviStopAdapter, S);
    // Enum parameters default to 1, so without two different modes a wrapper that swapped p1 and
    // p2 would go unnoticed.
    ROW(ToviFuncSetIoMode, ToviSetIoMode, S).With(Set<1>(TOVI_IO_MODE_PORT), Set<2>(TOVI_IO_MODE_MEMORY));
    ROW(ToviFuncToggleAdapterLed, ToviToggleAdapterLed, S).With(Set<1>(0x101u));
    ROW(ToviFuncToviInitializeAdminQ, ToviInitializeAdminQ, S).Refuse(1, Set<1>(0u));
    ROW(ToviFuncToviShutdownAdminQ, ToviShutdownAdminQ, S);
    // With p3 as the buffer and p4 as its size, (buffer, 8) and (null, 0) reach the slot, while
    // (buffer, 0) and (null, 8) answer 1. Passes adds the second good call, and the recorder must
    // then hold exactly two calls in that order.
    ROW(ToviFuncToviSendAdminQCmd, ToviSendAdminQCmd, S)
        .With(Set<4>(8u), Set<5>(0x1FFu))
        .Refuse(1, Null<1>())
        .Refuse(1, Set<2>(0u))
        .Refuse(1, Set<4>(0u))  // a buffer with no size
        .Refuse(1, Null<3>())   // a size with no buffer
        .Passes(Null<3>(), Set<4>(0u));
    ROW(ToviFuncToviClearSendAdminQ, ToviClearSendAdminQ, S);
    // Same pairing of p3 and p4 as for sending. p1 must not be null and p2 must not be 0, even
    // when no buffer is given.
    ROW(ToviFuncToviReceiveAdminQCmd, ToviReceiveAdminQCmd, S)
        .With(Set<4>(8u))
        .Refuse(1, Null<1>())
        .Refuse(1, Set<2>(0u))
        .Refuse(1, Set<4>(0u))
        .Refuse(1, Null<3>())
        .Passes(Null<3>(), Set<4>(0u));
}

// The MSI-X accesses are bounded by the size the adapter reports, so their rows run while a size
// recorder is in place; the plain register rows do not need one.
TEST_F(ApiTableTest, RegistersAndMsiX) {
    ROW(ToviFuncGetRegisterSetAddress, ToviGetRegisterSetAddress, V(0));
    ROW(ToviFuncReadMacRegister32, ToviReadMacRegister32, P).With(Set<1>(0x5400u)).Refuse(1, Null<2>());
    ROW(ToviFuncReadMacRegister16, ToviReadMacRegister16, P).Refuse(1, Null<2>());
    ROW(ToviFuncReadMacRegister8, ToviReadMacRegister8, P).Refuse(1, Null<2>());
    ROW(ToviFuncWriteMacRegister32, ToviWriteMacRegister32, S);
    // The upper bits of the setting are dropped by the cast to p2's type, so 0x1ABCD reaches a
    // 16-bit parameter as 0xABCD.
    ROW(ToviFuncWriteMacRegister16, ToviWriteMacRegister16, S).With(Set<2>(0x1ABCDu));
    ROW(ToviFuncWriteMacRegister8, ToviWriteMacRegister8, S).With(Set<2>(0x1FFu));
    ROW(ToviFuncGetRegisterSetIoAddress, ToviGetRegisterSetIoAddress, V(0));
    ROW(ToviFuncGetMsixMemorySize, ToviGetMsixMemorySize, V(0));
    {
        // Placed after the size query's own row, which needs this slot for itself and ends by
        // checking it empty.
        SlotRecorder<&Table::ToviFuncGetMsixMemorySize> size(Live(), kMsixBytes);
        // p1 counts 32-bit words. With 0x40 bytes the last valid index is 15 and 16 is refused.
        // 0x40000000 times 4 is 0x100000000, which is 0 in 32 bits, so a bound check done in 32
        // bits would wrongly let it through.
        ROW(ToviFuncReadMsixMemory32, ToviReadMsixMemory32, Z)
            .With(Set<1>(kMsixBytes / 4 - 1))
            .Refuse(1, Set<1>(kMsixBytes / 4))  // 4 x p1 is the size
            .Refuse(1, Set<1>(0x40000000u))     // 4 x p1 past 32 bits
            .Refuse(1, Null<2>());
        // The write has the same bounds as the read; its p2 is a value, not a pointer, so there is
        // no null refusal.
        ROW(ToviFuncWriteMsixMemory32, ToviWriteMsixMemory32, Z)
            .With(Set<1>(kMsixBytes / 4 - 1))
            .Refuse(1, Set<1>(kMsixBytes / 4))
            .Refuse(1, Set<1>(0x40000000u));
    }
}

// Reads refuse a null output pointer, whose position depends on how many selectors come before it:
// p2 for the plain register read, p3 for the extended one.
TEST_F(ApiTableTest, Phy) {
    ROW(ToviFuncGetPhyAddress, ToviGetPhyAddress, V(0xFFFFFFFF));
    ROW(ToviFuncGetPhyId, ToviGetPhyId, P).Refuse(1, Null<1>());
    ROW(ToviFuncReadPhyRegister16, ToviReadPhyRegister16, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadPhyRegister16Ex, ToviReadPhyRegister16Ex, S).Refuse(1, Null<3>());
    ROW(ToviFuncWritePhyRegister16, ToviWritePhyRegister16, S).With(Set<2>(0x1ABCDu));
    ROW(ToviFuncWritePhyRegister16Ex, ToviWritePhyRegister16Ex, S).With(Set<3>(0x1ABCDu));
    ROW(ToviFuncReadMphyRegister32, ToviReadMphyRegister32, S).Refuse(1, Null<2>());
    ROW(ToviFuncWriteMphyRegister32, ToviWriteMphyRegister32, S);
    ROW(ToviFuncGetPhyFirmwareVersion, ToviGetPhyFirmwareVersion, P).Refuse(1, Null<1>());
    ROW(ToviFuncReadI2CEeprom8, ToviReadI2CEeprom8, S).With(Set<1>(0x1FFu)).Refuse(1, Null<2>());
    // In 8 bits the two settings become 0xFE and 0xFF, different from each other so that offset
    // and value cannot be exchanged unnoticed.
    ROW(ToviFuncWriteI2CEeprom8, ToviWriteI2CEeprom8, S).With(Set<1>(0x1FEu), Set<2>(0x1FFu));
    ROW(ToviFuncReadI2CByte, ToviReadI2CByte, S).Refuse(1, Null<3>());
    ROW(ToviFuncWriteI2CByte, ToviWriteI2CByte, S);
    ROW(ToviFuncReadAnalogReg8, ToviReadAnalogReg8, S).Refuse(1, Null<3>());
    ROW(ToviFuncWriteAnalogReg8, ToviWriteAnalogReg8, S).With(Set<3>(0x1FFu));
    ROW(ToviFuncSetMphyGbeMode, ToviSetMphyGbeMode, P);
    ROW(ToviFuncSetMphyKroltMode, ToviSetMphyKroltMode, P);
    ROW(ToviFuncSetMphyLoopbackInKroltMode, ToviSetMphyLoopbackInKroltMode, P);
    ROW(ToviFuncSetPhyDevice, ToviSetPhyDevice, S);
    ROW(ToviFuncSetPhyAddress, ToviSetPhyAddress, S);
}

// ---- beside the table -----------------------------------------------------------------

TEST_F(ApiTableTest, AQueueAtTheCountIsRefusedWithoutReachingTheSlot) {
    // The recorders answer 4 and 3, and the calls below pass those counts back as queue numbers,
    // as a caller with an off-by-one loop would.
    SlotRecorder<&Table::ToviFuncGetTxQueueCount> tx(Live(), kTxQueues);
    SlotRecorder<&Table::ToviFuncGetRxQueueCount> rx(Live(), kRxQueues);
    // The answer 0 differs from the expected refusals, so a call that slipped through would show
    // both in its result and in the recorded calls.
    SlotRecorder<&Table::ToviFuncTransmitDataOnQueue> transmit(Live(), 0);
    SlotRecorder<&Table::ToviFuncGetReceiveResourceCountOnQueue> count(Live(), 0);
    UINT32 flags = 0;
    UINT32 resources = 0;
    EXPECT_EQ(ToviTransmitDataOnQueue(Live(), ToviGetTxQueueCount(Live()), Storage, 64, &flags), kH);
    EXPECT_EQ(ToviGetReceiveResourceCountOnQueue(Live(), ToviGetRxQueueCount(Live()), &resources), 1u);
    EXPECT_TRUE(transmit.Calls().empty());
    EXPECT_TRUE(count.Calls().empty());
}

TEST_F(ApiTableTest, WithoutAnMsiXSizeEveryOffsetIsRefused) {
    // No size recorder is set up, so the reported size is 0 and even index 0 lies outside it. The
    // recorder's answer cannot be mistaken for the refusal's 1.
    SlotRecorder<&Table::ToviFuncWriteMsixMemory32> write(Live(), 0x12345678);
    EXPECT_EQ(ToviWriteMsixMemory32(Live(), 0, 0xA5A5A5A5), 1u);
    EXPECT_TRUE(write.Calls().empty());
}

// An adapter opened and released through the test module on a simulated machine.
class ApiReleasedHandleTest : public testing::Test {
protected:
    static constexpr UINT16 kDeviceId = 0x5A01;

    // The log file, driver and PCI function are put in place before ToviInitializeOs, because that
    // call runs against the simulated machine.
    void SetUp() override {
        Reset();
        machine_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
        driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
        auto function =
            sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId, kDeviceId);
        function->SetBar(0, sim::PciBar{.kind = sim::PciBarKind::kMemory32, .address = 0xF0000000, .size = 0x20000});
        ::testing::internal::CaptureStdout();
        // Its console output is captured and dropped. The capture ends before the assertion, since
        // a failed assertion leaves SetUp at once and would otherwise leave stdout captured.
        const TOVI_STATUS started = ToviInitializeOs();
        (void)::testing::internal::GetCapturedStdout();
        ASSERT_EQ(started, 0u);
    }
    void TearDown() override {
        // The library is shut down while its state is still there; the resets follow. GoogleTest
        // runs TearDown even after SetUp failed, so this is also reached when ToviInitializeOs did
        // not succeed.
        ToviExitOs();
        Reset();
    }
    // Used before and after each test, since these modules keep global state that would carry over
    // into the other tests of the binary.
    static void Reset() {
        device_i_testing::ResetState();
        tovicodes_testing::ResetState();
        tovimodules_testing::ResetState();
        tovi_test::ResetOsState();
        Global_DriverlessMode = FALSE;
    }

    // The initializer resets the simulator while the fixture is constructed, so SetUp starts with
    // a fresh machine. The fixture holds just a reference to it.
    sim::Machine& machine_ = sim::Reset();
    std::shared_ptr<sim::ToviDriver> driver_;
};

// The released structure is not read at all (the sanitizer build would see it).
TEST_F(ApiReleasedHandleTest, QueriesOnceReadWithoutAHandleCheckAnswerTheirBadHandleValue) {
    // Declared first so that the test module outlives both the initialization and the release.
    tovi_test_module::ScopedModule module(2, {.devices = {{tovi_test::kMakerVendorId, kDeviceId}}});
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &handle, 0), 0u);
    // The handle keeps its old non-null value after this, so a null check is not enough: the
    // queries below must find out that it is no longer listed before they read through it.
    ASSERT_EQ(ToviReleaseAdapter(handle), 0u);
    CHAR version[32] = {};
    EXPECT_EQ(ToviGetEepromVersion(handle, version), kH);
    EXPECT_EQ(ToviGetOtpVersion(handle, version), kH);
    EXPECT_EQ(ToviGetAdapterFamily(handle), 0xFFFFFFFFu);
    EXPECT_EQ(ToviIsPciCsrSupported(handle), FALSE);
}

}  // namespace
