// The adapter of a bundled machine description with its non-volatile parts:
// a flash image written and verified through the core's image operations in
// the test module's slots and read through the flash's mapping, the OTP read and programmed through the public
// operations over the part's registers, and the adapter and its flash named.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/device_i_otp.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/strings.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

// Runs the public flash, OTP and naming operations against a simulated adapter and checks both
// their answers and the events the simulated machine records. The fixture starts the OS layer,
// installs a test module, opens the adapter with its non-volatile parts and then empties the
// record, so that a test counts only what its own calls caused. The tests work through the one
// handle the fixture holds. That handle is released while the module is still installed, which
// fixes the order of the tear-down.
constexpr UINT32 kOpenWithFlash = TOVI_INIT_FLAG_NVM | TOVI_INIT_FLAG_FLASH;  // 0x60000000
// The 64 access units of 4 bytes that SetUp declares: 64 * 4 = 256.
constexpr UINT32 kOtpBytes = 256;
// One lock bit covers 4 units, or 16 bytes, so 256 bytes need 16 of them.
constexpr UINT32 kOtpLockBits = 16;

// The progress callback receives a percentage and no context pointer, so what it collects has to
// live outside the fixture; SetUp empties it before each test.
std::vector<UINT32> g_progress;
void KeepProgress(UINT32 percent) {
    g_progress.push_back(percent);
}

class AdapterNvmEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    AdapterNvmEndToEnd() : BundledMachineTest("adapter-nvm.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        g_progress.clear();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
        // Installed before the adapter is opened, so that a module claiming the device's numbers
        // is there by then. The optional lets it start after the OS layer and end at a chosen
        // point of TearDown.
        module_.emplace(1, tovi_test_module::Options{
                               .devices = {{tovi_test::kMakerVendorId, 0x2410}},
                               .eepromInfo = TOVI_EEPROM_INFORMATION{.SizeInWords = 64, .Type = TOVI_EEPROM_EMULATED},
                               .parallelFlash = tovi_test_module::ParallelFlash{},
                               .otpInfo = TOVI_OTP_INFORMATION{.AccessUnitSizeInBytes = 4,
                                                               .SizeInAccessUnits = 64,
                                                               .AccessUnitsPerLockBit = 4,
                                                               .OneBitWriteTimeoutUs = 10}});
        ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0, 0), nullptr, &handle_, kOpenWithFlash), TOVI_SUCCESS);
        machine_->GetRecord().Clear();
    }
    void TearDown() override {
        // The handle is still null when SetUp stopped at a failed assertion, and TearDown runs
        // even then.
        if (handle_ != nullptr) {
            EXPECT_EQ(ToviReleaseAdapter(handle_), TOVI_SUCCESS);
        }
        module_.reset();
        BundledMachineTest::TearDown();
    }

    std::vector<sim::Event> Commands(const std::string& kind) const {
        std::vector<sim::Event> of;
        for (const sim::Event& event : machine_->GetRecord().OfKind("parallel_flash_command")) {
            if (!event.arguments.empty() && event.arguments[0] == kind) of.push_back(event);
        }
        return of;
    }

    std::optional<tovi_test_module::ScopedModule> module_;
    TOVI_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(AdapterNvmEndToEnd, AnImageIsWrittenByteByByteAfterTheEraseAndThenVerifies) {
    UINT16 id = 0;
    ASSERT_EQ(ToviGetFlashChipId(handle_, &id), TOVI_SUCCESS);
    EXPECT_EQ(id, 0xBFD5);

    // Every fourth byte is erased already: the polling writer sends nothing for it.
    std::vector<UINT8> image(0x800);
    // Bytes 0 to 4 become 0x00, 0x07, 0x0E, 0xFF, 0x1C.
    for (size_t at = 0; at < image.size(); ++at) image[at] = at % 4 == 3 ? 0xFF : static_cast<UINT8>(at * 7);
    ASSERT_EQ(ToviWriteFlashImage(handle_, image.data(), static_cast<UINT32>(image.size()), KeepProgress),
              TOVI_SUCCESS);
    EXPECT_EQ(Commands("chip_erase").size(), 1u) << "the flash held bytes";
    const std::vector<sim::Event> programs = Commands("program");
    // The product wraps at 256 and gives 0xFF by itself too, as at offset 73, where 73 * 7 = 511.
    // Hence the count instead of a plain quarter: 512 + 8 = 520 bytes are 0xFF, which leaves 1528
    // programs.
    ASSERT_EQ(programs.size(), image.size() - std::count(image.begin(), image.end(), 0xFF));
    EXPECT_EQ(programs[0].value, 0);
    // Address 3 holds 0xFF and is passed over, so the fourth program goes to address 4.
    EXPECT_EQ(programs[3].value, 4);
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.back(), 100u);

    // The memory-mapped accessors see the same bytes through the flash's mapping.
    UINT32 word = 0;
    ASSERT_EQ(ToviMemReadFlash32(handle_, 4, &word), TOVI_SUCCESS);
    // The lowest address is the lowest byte: 0x1C, 0x23, 0x2A, 0xFF read as 0xFF2A231C.
    EXPECT_EQ(word, UINT32{image[4]} | UINT32{image[5]} << 8 | UINT32{image[6]} << 16 | UINT32{image[7]} << 24);
    // Four bytes from 0x1FFFF would run on to 0x20002; the refusal is the plain code 1.
    EXPECT_EQ(ToviMemReadFlash32(handle_, 0x20000 - 1, &word), 1u);

    UINT32 failedAt = 0xFFFFFFFF;
    EXPECT_EQ(ToviVerifyFlash(handle_, 0, image.data(), static_cast<UINT32>(image.size()), &failedAt, nullptr),
              TOVI_SUCCESS);
    // Only the expected image changes, not the flash: offset 0x123 is 291, 291 % 4 is 3, so 0xFF
    // becomes 0xFE there. The verification has to name exactly this offset.
    image[0x123] ^= 0x01;
    EXPECT_EQ(ToviVerifyFlash(handle_, 0, image.data(), static_cast<UINT32>(image.size()), &failedAt, nullptr), 1u);
    EXPECT_EQ(failedAt, 0x123u);
}

TEST_F(AdapterNvmEndToEnd, TheOtpIsReadAndProgrammedThroughItsRegisters) {
    std::array<UINT8, kOtpBytes> bytes{};
    std::array<BOOLEAN, kOtpLockBits> locks{};
    // Both counts go in as the capacity of the arrays and come back as what was filled.
    UINT32 size = kOtpBytes;
    UINT32 lockCount = kOtpLockBits;
    ASSERT_EQ(ToviReadOtp(handle_, bytes.data(), &size, locks.data(), &lockCount), TOVI_SUCCESS);
    EXPECT_EQ(size, kOtpBytes);
    EXPECT_EQ(lockCount, kOtpLockBits);
    EXPECT_EQ((std::vector<UINT8>(bytes.begin(), bytes.begin() + 9)),
              (std::vector<UINT8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00}));
    EXPECT_EQ(locks[0], FALSE);
    EXPECT_EQ(locks[1], TRUE);
    // The free run starts after the used front and ends at the locked granule.
    UINT32 available = 0;
    ASSERT_EQ(ToviGetAvailableOtpSize(handle_, &available), TOVI_SUCCESS);
    // Bytes 0 to 7 are used and lock bit 1 covers bytes 16 to 31, so bytes 8 to 15 are free.
    EXPECT_EQ(available, 8u);

    // Bits only gain; a locked granule refuses; a lock cannot be undone.
    EXPECT_EQ(ToviWriteOtp32(handle_, 8, 0x0000001F), TOVI_SUCCESS);
    // Bit 4 is set by now and 0x0F would have to clear it.
    EXPECT_EQ(ToviWriteOtp32(handle_, 8, 0x0000000F), ToviMakeCode(TOVI_ERR_OTP_CANNOT_UPDATE));
    // Byte 16 is in granule 16 / 16 = 1, which is locked; the code differs from that for a bit
    // that cannot be cleared.
    EXPECT_EQ(ToviWriteOtp32(handle_, 16, 0x1), ToviMakeCode(TOVI_ERR_OTP_ACCESS_FAILED));
    EXPECT_EQ(ToviSetOtpLockBit(handle_, 32, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(ToviSetOtpLockBit(handle_, 16, FALSE), ToviMakeCode(TOVI_ERR_OTP_CANNOT_UPDATE));
    const auto writes = machine_->GetRecord().OfKind("otp_write");
    // The two refused writes leave no event, so only the first one counts.
    ASSERT_EQ(writes.size(), 1u);
    // The event counts access units, not bytes: offset 8 / 4 = 2.
    EXPECT_EQ(writes[0].value, 2);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x1F, 0x00, 0x00, 0x00}));
    const auto lockRecords = machine_->GetRecord().OfKind("otp_lock");
    ASSERT_EQ(lockRecords.size(), 1u);
    // The event counts granules: offset 32 / 16 = 2.
    EXPECT_EQ(lockRecords[0].value, 2);
}

TEST_F(AdapterNvmEndToEnd, AWholeWriteLeavesTheLastBytesAndCopiesIntoTheShadowRam) {
    // What the area holds, with one byte more.
    std::vector<UINT8> data(kOtpBytes - 8, 0);
    const std::array<UINT8, 8> front = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::copy(front.begin(), front.end(), data.begin());
    // Byte 40 is in granule 2, outside the locked bytes 16 to 31, which are given as zeros here.
    data[40] = 0xA5;
    UINT32 size = static_cast<UINT32>(data.size());
    ASSERT_EQ(ToviWriteOtp(handle_, data.data(), &size, nullptr, nullptr), TOVI_SUCCESS);
    const auto writes = machine_->GetRecord().OfKind("otp_write");
    ASSERT_FALSE(writes.empty());
    // Unit 62 starts at byte 62 * 4 = 248, the first one past the data.
    for (const sim::Event& write : writes) EXPECT_LT(write.value, 62) << "nothing from byte 248 on";
    // The shadow RAM holds the bytes written, read back through its registers.
    auto shadow = [&](UINT32 index) {
        // The index has to be written before the data register is read, since it selects what that
        // read returns. One index stands for one byte, not for a 4-byte unit.
        EXPECT_EQ(ToviWriteMacRegister32(handle_, tovi_test_module::kOtpShadowIndexRegister, index), TOVI_SUCCESS);
        UINT32 value = 0;
        EXPECT_EQ(ToviReadMacRegister32(handle_, tovi_test_module::kOtpShadowDataRegister, &value), TOVI_SUCCESS);
        return value;
    };
    EXPECT_EQ(shadow(0), 0x11u);
    EXPECT_EQ(shadow(40), 0xA5u);
    EXPECT_EQ(shadow(41), 0x00u);
}

TEST_F(AdapterNvmEndToEnd, TheAdapterAndItsFlashAreNamed) {
    std::array<CHAR, 64> name{};
    UINT32 length = name.size();
    ASSERT_EQ(ToviGetAdapterBrandingString(handle_, name.data(), &length), TOVI_SUCCESS);
    EXPECT_STREQ(name.data(), "Test module adapter in slot 1");
    // The returned length leaves out the terminating zero that sizeof counts: 30 - 1 = 29.
    EXPECT_EQ(length, sizeof "Test module adapter in slot 1" - 1);
    // The first call left 29 here, so the full capacity has to be set again.
    length = name.size();
    ASSERT_EQ(ToviGetFlashChipIdString(handle_, name.data(), &length), TOVI_SUCCESS);
    EXPECT_STREQ(name.data(), "Generic JEDEC Flash") << "a parallel part is not in the serial chip table";
}

}  // namespace
