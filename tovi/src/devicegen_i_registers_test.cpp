// The register paths: the window in configuration space over the simulated
// driver's configuration requests (its three steps, its failures and the
// lock), configuration words, register values from the read slot, paged
// PHY numbers and the PHY page split.
#include <gtest/gtest.h>
#include <pthread.h>

#include <fcntl.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/generic/sim_generic_adapter.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovioctllib.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::Line;
using tovi_test_module::SlotRecorder;

// Base address given to the simulated memory BAR; its low four bits are clear, as those bits of a
// memory BAR hold flags.
constexpr uint64_t kBar0 = 0xF0000000;
// The driver's configuration requests.
constexpr uint64_t kReadConfig32 = 4;
// Setting the address, writing the data and clearing the enable bits all use this one request, so
// a test cannot pick a step by request number alone.
constexpr uint64_t kWriteConfig32 = 5;
// What a failing configuration request answers.
constexpr TOVI_STATUS kDriverStatus = 0xC86A4003;

// One adapter at 03:00.0 reached through the simulated driver, its window
// the gigabit layout (dwords 38 and 39, bytes 0x98 and 0x9C).
class RegistersTest : public tovi_api_test::LiveAdapterTest {
protected:
    // The driver is installed before its node is opened, because the descriptor has to reach the
    // simulated driver. The window fields and the lock are then set up by hand, as the window
    // functions require both to be ready.
    RegistersTest() {
        driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId, 0x2410,
                                            sim::PciFunction::kExtendedConfigSize);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kBar0, .size = 0x20000});
        adapter_.DeviceLocation = tovi_test::Slot(3, 0);
        // Offsets are counted in dwords: 38 * 4 = 0x98 and 39 * 4 = 0x9C, the byte offsets that
        // the simulated function's dword calls use.
        adapter_.PciCsrIoInfo.PciIoAddrOffset = TOVI_GIGABIT_CSR_ADDRESS_DWORD;
        adapter_.PciCsrIoInfo.PciIoDataOffset = TOVI_GIGABIT_CSR_DATA_DWORD;
        adapter_.PciCsrIoInfo.PciIoAddrEnMask = TOVI_GIGABIT_CSR_ENABLE_MASK;
        ToviInitializeSpinLock(&adapter_.PciCsrIoInfo.SpinLock);
    }
    ~RegistersTest() override {
        ToviFreeSpinLock(&adapter_.PciCsrIoInfo.SpinLock);
        // A negative descriptor means the open failed, and there is nothing to close.
        if (Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
    }

    // The adapter's generic register file behind BAR 0 and the window over it.
    std::shared_ptr<sim::GenericAdapter> BindWindow() {
        // Called only by the test that needs real registers behind the window; the failure test
        // scripts the two dwords itself. The numbers passed to BindCsrWindow must agree with the
        // adapter fields set in the constructor.
        auto block = std::dynamic_pointer_cast<sim::GenericAdapter>(sim::BindAdapter(*function_, 0, "generic"));
        sim::BindCsrWindow(*function_, block, {38, 39, 0x80000000});
        return block;
    }

    // Each configuration write: its byte offset and bytes.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> ConfigWrites() const {
        // Kept in the order recorded, so a test can check the sequence of the window's steps as
        // well as their contents.
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
        for (const auto& event : machine_.GetRecord().OfKind("pci_config_write")) {
            writes.emplace_back(event.value, event.data);
        }
        return writes;
    }
    size_t ConfigRequests() const {
        size_t count = 0;
        // Each comparison adds 1 or 0, so only requests whose subject has this prefix are counted.
        for (const auto& event : machine_.GetRecord().OfKind("tovi_request"))
            count += event.subject.starts_with("0x802/");
        return count;
    }

    bool LockFree() {
        // trylock answers non-zero while the mutex is held, which shows a leaked lock without
        // hanging the test. A successful probe has taken the lock itself and must give it back.
        if (pthread_mutex_trylock(&adapter_.PciCsrIoInfo.SpinLock) != 0) return false;
        pthread_mutex_unlock(&adapter_.PciCsrIoInfo.SpinLock);
        return true;
    }

    std::shared_ptr<sim::ToviDriver> driver_;
    std::shared_ptr<sim::PciFunction> function_;
};

using Bytes = std::vector<uint8_t>;

// ---- the window ---------------------------------------------------------------------------

TEST_F(RegistersTest, AWindowNotConfiguredAnswers1WithoutAConfigurationAccess) {
    const struct {
        // Each case zeroes a different one of the three required fields and leaves the other two
        // valid.
        TOVI_PCI_CSR_IO_MODE_INFORMATION window;
    } cases[] = {{{0, 39, 0x80000000, {}}}, {{38, 0, 0x80000000, {}}}, {{38, 39, 0, {}}}};
    ToviEnableDebugPrint(TOVI_DEBUG_REGISTER_READ | TOVI_DEBUG_REGISTER_WRITE);
    for (const auto& c : cases) {
        // Names the case by its offsets: 39, 9728 and 9767 for the three rows.
        SCOPED_TRACE(c.window.PciIoAddrOffset * 0x100 + c.window.PciIoDataOffset);
        SystemLog().clear();
        // The fields are copied one at a time so that the fixture's initialised lock stays in
        // place; assigning the whole struct would overwrite it.
        adapter_.PciCsrIoInfo.PciIoAddrOffset = c.window.PciIoAddrOffset;
        adapter_.PciCsrIoInfo.PciIoDataOffset = c.window.PciIoDataOffset;
        adapter_.PciCsrIoInfo.PciIoAddrEnMask = c.window.PciIoAddrEnMask;
        // A recognisable value, so that any store by the refused read would show.
        UINT32 value = 0xA5A5A5A5;
        EXPECT_EQ(_ToviGenericReadMacRegister32Pci(h_, 0x8, &value), 1u);
        EXPECT_EQ(value, 0xA5A5A5A5u);
        EXPECT_EQ(_ToviGenericWriteMacRegister32Pci(h_, 0x8, 1), 1u);
        EXPECT_EQ(LogLines(), (std::vector<Line>{{0x2, "Improper PCI I/O registers configuration\n"},
                                                 {0x4, "Improper PCI I/O registers configuration\n"}}));
        EXPECT_TRUE(LockFree());
    }
    // Checked after the loop, so it covers the reads and writes of all three cases.
    EXPECT_EQ(ConfigRequests(), 0u);
}

TEST_F(RegistersTest, TheGigabitWindowPointsAtTheRegisterMovesItAndClearsTheEnableBit) {
    const auto block = BindWindow();
    block->SetRegister(0x8, 0x80080783);
    UINT32 value = 0;
    EXPECT_EQ(_ToviGenericReadMacRegister32Pci(h_, 0x8, &value), 0u);
    EXPECT_EQ(value, 0x80080783u);
    EXPECT_EQ(function_->DwordReads(0x9C), 1u);
    // The bytes are little-endian: 0x80000008 goes out as 08 00 00 80, and the second write
    // differs only in the enable bit. A read never writes the data dword, hence two writes.
    EXPECT_EQ(ConfigWrites(), (std::vector<std::pair<int64_t, Bytes>>{{0x98, {0x08, 0x00, 0x00, 0x80}},
                                                                      {0x98, {0x08, 0x00, 0x00, 0x00}}}));

    // 0x1FFFC is the last dword of the 0x20000-byte BAR, so the address uses bits above the low
    // 16.
    EXPECT_EQ(_ToviGenericWriteMacRegister32Pci(h_, 0x1FFFC, 0xCAFEF00D), 0u);
    EXPECT_EQ(block->Stored(0x1FFFC), 0xCAFEF00Du);
    const auto writes = ConfigWrites();
    // Two writes from the read above and three from this one. The assertion is fatal because the
    // lines below index up to 4.
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[2], (std::pair<int64_t, Bytes>{0x98, {0xFC, 0xFF, 0x01, 0x80}}));
    EXPECT_EQ(writes[3], (std::pair<int64_t, Bytes>{0x9C, {0x0D, 0xF0, 0xFE, 0xCA}}));
    EXPECT_EQ(writes[4], (std::pair<int64_t, Bytes>{0x98, {0xFC, 0xFF, 0x01, 0x00}}));
    EXPECT_TRUE(LockFree());
}

// Each step fails in turn; the failure before step 4 leaves the window
// pointing at the register, and every failure leaves the lock free.
TEST_F(RegistersTest, AFailingStepAnswersItsStatusWithItsLineAndFreesTheLock) {
    // When the failure is switched on. kBefore hits the first request of the given kind; the other
    // two arm it from inside a dword callback, so that earlier writes using the same request
    // number still succeed.
    enum class Arm { kBefore, kOnAddressWrite, kOnDataAccess };
    const struct {
        bool write;
        Arm arm;
        uint64_t request;
        const char* text;
        // Expected address dword after the failure: 0 if the address was never written, 0x80000008
        // if the window was left pointing at register 0x8. It is not compared for kOnDataAccess
        // rows.
        UINT32 addressLeft;
    } cases[] = {
        {false, Arm::kBefore, kWriteConfig32, "Setting address for the CSR register #00000008 failed (#%08X)\n", 0},
        {false, Arm::kBefore, kReadConfig32, "Reading the CSR register #00000008 value failed (#%08X)\n", 0x80000008},
        {false, Arm::kOnDataAccess, kWriteConfig32, "Clearing PCI I/O enable flag failed (#%08X)\n", 0x80000008},
        {true, Arm::kBefore, kWriteConfig32, "Setting address for the CSR register #00000008 failed (#%08X)\n", 0},
        {true, Arm::kOnAddressWrite, kWriteConfig32,
         "Setting new value for the CSR register #00000008 failed (#%08X)\n", 0x80000008},
        {true, Arm::kOnDataAccess, kWriteConfig32, "Clearing PCI I/O enable flag flaied (#%08X)\n", 0x80000008},
    };
    ToviEnableDebugPrint(TOVI_DEBUG_REGISTER_READ | TOVI_DEBUG_REGISTER_WRITE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The previous round leaves 0x8 in the address dword, which would spoil the check for an
        // untouched 0.
        function_->SetDword(0x98, 0);
        SystemLog().clear();
        // The answer stays in force until it is reset with nullopt, so it hits every later request
        // of that kind.
        const auto fail = [this, &c] { driver_->AnswerStatus(TOVI_IOCTL_PCI, c.request, kDriverStatus); };
        if (c.arm == Arm::kBefore) fail();
        // The write that runs this callback still completes and stores its value; the failure
        // takes effect from the following request, which is the data write.
        function_->SetDwordWriter(0x98, [&](uint32_t, uint32_t written, uint8_t) {
            if (c.arm == Arm::kOnAddressWrite) fail();
            return written;
        });
        // Serves the write rows: the data write succeeds and the clearing write after it fails.
        function_->SetDwordWriter(0x9C, [&](uint32_t, uint32_t written, uint8_t) {
            if (c.arm == Arm::kOnDataAccess) fail();
            return written;
        });
        // Serves the read row: the data read succeeds and the clearing write after it fails.
        function_->SetDwordReader(0x9C, [&](uint32_t stored) {
            if (c.arm == Arm::kOnDataAccess) fail();
            return stored;
        });
        UINT32 value = 0;
        const TOVI_STATUS status = c.write ? _ToviGenericWriteMacRegister32Pci(h_, 0x8, 0x11)
                                           : _ToviGenericReadMacRegister32Pci(h_, 0x8, &value);
        EXPECT_EQ(status, kDriverStatus);
        EXPECT_TRUE(LockFree());
        std::vector<char> line(96);
        // The register number is already spelled out in the expected text, so the status is the
        // only value left to fill in.
        std::snprintf(line.data(), line.size(), c.text, status);
        // Exactly one line is expected, under the direction's own mask: a failing step ends the
        // call, so no later step can add another.
        EXPECT_EQ(LogLines(), (std::vector<Line>{{c.write ? 0x4u : 0x2u, line.data()}}));
        if (c.arm != Arm::kOnDataAccess) {
            EXPECT_EQ(function_->Dword(0x98), c.addressLeft);
        }

        // The next access goes through.
        driver_->AnswerStatus(TOVI_IOCTL_PCI, c.request, std::nullopt);
        // The callbacks must go before the next access, or they would arm the failure again. They
        // also hold references to this iteration's locals, which end with the loop body.
        function_->SetDwordWriter(0x98, nullptr);
        function_->SetDwordWriter(0x9C, nullptr);
        function_->ClearDwordBehaviour(0x9C);
        EXPECT_EQ(_ToviGenericReadMacRegister32Pci(h_, 0x8, &value), 0u);
        // The enable bit is gone while the register offset stays, the normal resting state of the
        // address dword.
        EXPECT_EQ(function_->Dword(0x98), 0x8u);
    }
}

// ---- configuration words and register values -----------------------------------------------

TEST_F(RegistersTest, ConfigurationWordsAreLittleEndianAndAFailedReadIsZero) {
    // In memory the bytes from 0x48 are D2 C3 01 5A, so the word at 0x49 is C3 01, or 0x01C3, and
    // the one at 0x4A is 01 5A, or 0x5A01.
    function_->SetDword(0x48, 0x5A01C3D2);
    EXPECT_EQ(_ToviReadPciExWord(h_, 0x49), 0x01C3u) << "at an odd byte";
    EXPECT_EQ(_ToviReadPciExWord(h_, 0x4A), 0x5A01u);
    EXPECT_EQ(_ToviWritePciExWord(h_, 0x4A, 0xBEEF), 0u);
    // Only the upper two bytes change, which shows that the word write leaves its neighbours
    // alone.
    EXPECT_EQ(function_->Dword(0x48), 0xBEEFC3D2u);

    // The driver's byte requests of the extended space.
    driver_->AnswerStatus(TOVI_IOCTL_DEVICE, 12, kDriverStatus);
    driver_->AnswerStatus(TOVI_IOCTL_DEVICE, 13, kDriverStatus);
    // The same driver failure shows differently in the two calls: the read hides it behind 0,
    // while the write returns the status.
    EXPECT_EQ(_ToviReadPciExWord(h_, 0x4A), 0u);
    EXPECT_EQ(_ToviWritePciExWord(h_, 0x4A, 0x1234), kDriverStatus);
    EXPECT_EQ(function_->Dword(0x48), 0xBEEFC3D2u);
}

TEST_F(RegistersTest, RegisterValuesComeFromTheReadSlotAndAFailureIsZero) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadMacRegister32> read(h_, 0);
    // Captured by reference, so assigning it later makes the installed handler fail without
    // installing another.
    TOVI_STATUS answer = 0;
    read.OnCall([&answer](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32* value) {
        *value = offset == 0x3A04 ? 0x1 : 0x2;
        return answer;
    });
    EXPECT_EQ(_ToviRead64BitMacReg(h_, 0x3A00), 0x100000002u);
    EXPECT_EQ(_ToviReadMacReg(h_, 0x3A04), 0x1u);
    std::vector<TOVI_REGISTER> offsets;
    for (const auto& call : read.Calls()) offsets.push_back(std::get<1>(call));
    // The 64-bit read asks for the low half first and then Offset + 4; the last entry is the
    // single 32-bit read.
    EXPECT_EQ(offsets, (std::vector<TOVI_REGISTER>{0x3A00, 0x3A04, 0x3A04}));

    // The handler still stores 1 before failing, so the 0 expected below proves that the stored
    // value is discarded.
    answer = 0xC86A2006;
    EXPECT_EQ(_ToviReadMacReg(h_, 0x3A04), 0u);
    // A read that fails without writing contributes the preset 0.
    read.OnCall([](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32* value) -> TOVI_STATUS {
        if (offset == 0x3A04) return 0xC86A2006;
        *value = 0x2;
        return 0;
    });
    EXPECT_EQ(_ToviRead64BitMacReg(h_, 0x3A00), 0x2u);
}

// No recorder is installed here, so the reads find no module function and the helpers fall back to
// 0.
TEST_F(RegistersTest, AnEmptyReadSlotGivesZeroValues) {
    EXPECT_EQ(_ToviReadMacReg(h_, 0x8), 0u);
    EXPECT_EQ(_ToviRead64BitMacReg(h_, 0x8), 0u);
}

// ---- paged PHY registers --------------------------------------------------------------------

TEST_F(RegistersTest, PagedPhyRegistersPutThePageAboveTheFiveRegisterBits) {
    // The odd status 0x77 shows that the slot's answer is passed through rather than replaced by a
    // plain success.
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncWritePhyRegister16> write(h_, 0x77);
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadPhyRegister16> read(h_, 0);
    read.OnCall([](TOVI_ADAPTER_HANDLE, TOVI_REGISTER, UINT16* value) {
        *value = 0x1234;
        return TOVI_STATUS{0};
    });
    const struct {
        UINT32 page;
        UINT32 reg;
        TOVI_REGISTER number;
    } cases[] = {{769, 25, 0x6039}, {0, 0, 0}, {2047, 31, 0xFFFF}, {0x801, 0x3F, 0x3F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(_ToviGenericWritePhyRegister16Ex(h_, c.page, c.reg, 0xABCD), 0x77u);
        // Fatal, because back() on an empty list is undefined.
        ASSERT_FALSE(write.Calls().empty());
        EXPECT_EQ(std::get<1>(write.Calls().back()), c.number);
        EXPECT_EQ(std::get<2>(write.Calls().back()), 0xABCDu);
        UINT16 value = 0;
        EXPECT_EQ(_ToviGenericReadPhyRegister16Ex(h_, c.page, c.reg, &value), 0u);
        EXPECT_EQ(std::get<1>(read.Calls().back()), c.number);
        EXPECT_EQ(value, 0x1234u);
    }
}

TEST_F(RegistersTest, ThePhyPageSplitIsTheModulesAndAnEmptySlotAnswers3) {
    UINT16 page = 0xEEEE;
    // Neither this call nor the next reaches a module function, so page must still hold its preset
    // value afterwards.
    EXPECT_EQ(_ToviExtractPhyPage(bad_, 0x6039, &page), 1);
    EXPECT_EQ(_ToviExtractPhyPage(h_, 0x6039, &page), 3);
    EXPECT_EQ(page, 0xEEEEu);

    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncExtractPhyPage> split(h_, FALSE);
    split.OnCall([](TOVI_ADAPTER_HANDLE, UINT32 reg, UINT16* out) -> BOOLEAN {
        *out = static_cast<UINT16>(reg >> 5);
        return FALSE;
    });
    // The extra bit 16 is dropped before the slot sees the number; 0x6039 >> 5 is then 769.
    EXPECT_EQ(_ToviExtractPhyPage(h_, 0x16039, &page), FALSE);
    ASSERT_EQ(split.Calls().size(), 1u);
    EXPECT_EQ(std::get<1>(split.Calls()[0]), 0x6039u) << "the number as 16 bits";
    EXPECT_EQ(page, 769u);
}

}  // namespace
