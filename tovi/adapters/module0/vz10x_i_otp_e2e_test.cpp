// Module 0's vz126 OTP routines against a bundled vz126 without flash, through the library alone: eight bytes
// programmed and read back, a range locked, and an image loaded into the shadow RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/vz10x_i_otp.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_otp.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT32 kOtpFlags = 0x20000000;
constexpr UINT32 kOtpBytes = 256;
constexpr unsigned kShadowRamWords = 2048;

class Vz126OtpEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Vz126OtpEndToEnd() : BundledMachineTest("gbe-module0-otp.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        ASSERT_EQ(_ToviVz126InstallOtpUnlockValue(&TOVI_VZ126_INVENTED_OTP_UNLOCK_VALUE), TOVI_SUCCESS);
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        (void)_ToviVz126InstallOtpUnlockValue(nullptr);
        BundledMachineTest::TearDown();
    }

    // The shadow RAM as its recorded word writes left it (all 0 before the first).
    std::vector<uint16_t> ShadowRam() const {
        std::vector<uint16_t> words(kShadowRamWords, 0);
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_shadow_ram_write")) {
            if (!event.arguments.empty()) continue;  // never done: not stored
            words.at(static_cast<size_t>(event.value)) = le::Read16Or(event.data, 0, 0xDEAD);
        }
        return words;
    }
    // The OTP data and lock writes that programmed: dword or lock index per kind.
    std::map<std::string, std::vector<int64_t>> Programmed() const {
        std::map<std::string, std::vector<int64_t>> programmed;
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_invm_write")) {
            if (event.arguments.size() == 1) programmed[event.arguments[0]].push_back(event.value);
        }
        return programmed;
    }
};

TEST_F(Vz126OtpEndToEnd, BytesProgrammedReadBackARangeLocksAndAnImageFillsTheShadowRam) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &handle, kOtpFlags), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetMacType(handle), 68u);
    UINT32 size = 0;
    ASSERT_EQ(ToviGetOtpSize(handle, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, kOtpBytes);

    // Eight bytes at offset 8: the area is written from its start, and the blank first units are left as they are.
    std::array<UINT8, 16> written{};
    constexpr std::array<UINT8, 8> kBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::copy(kBytes.begin(), kBytes.end(), written.begin() + 8);
    UINT32 count = written.size();
    ASSERT_EQ(ToviWriteOtp(handle, written.data(), &count, nullptr, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(Programmed(), (std::map<std::string, std::vector<int64_t>>{{"data", {2, 3}}}));

    std::array<UINT8, kOtpBytes> read{};
    UINT32 readCount = read.size();
    ASSERT_EQ(ToviReadOtp(handle, read.data(), &readCount, nullptr, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(readCount, kOtpBytes);
    std::array<UINT8, kOtpBytes> expected{};
    std::copy(kBytes.begin(), kBytes.end(), expected.begin() + 8);
    EXPECT_EQ(read, expected);
    UINT32 dword = 0;
    EXPECT_EQ(ToviReadOtp32(handle, 12, &dword), TOVI_SUCCESS);
    EXPECT_EQ(dword, 0xEFCDAB89u);

    // The write copied its bytes into the shadow RAM too.
    std::vector<uint16_t> shadow(kShadowRamWords, 0);
    shadow[4] = 0x2301, shadow[5] = 0x6745, shadow[6] = 0xAB89, shadow[7] = 0xEFCD;
    EXPECT_EQ(ShadowRam(), shadow);

    BOOLEAN locked = TRUE;
    ASSERT_EQ(ToviGetOtpLockBit(handle, 8, &locked), TOVI_SUCCESS);
    EXPECT_FALSE(locked);
    ASSERT_EQ(ToviSetOtpLockBit(handle, 8, TRUE), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetOtpLockBit(handle, 8, &locked), TOVI_SUCCESS);
    EXPECT_TRUE(locked);
    ASSERT_EQ(ToviGetOtpLockBit(handle, 16, &locked), TOVI_SUCCESS);
    EXPECT_FALSE(locked) << "the next range stays open";
    EXPECT_EQ(Programmed()["lock"], std::vector<int64_t>{1});

    // The shadow-RAM load has no public wrapper of its own: the adapter's slot, as module 0 filled it.
    std::array<UINT8, kOtpBytes> image{};
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(0xFF - i);
    TOVI_ADAPTER_STRUCTURE& adapter = *static_cast<TOVI_ADAPTER_STRUCTURE*>(handle);
    ASSERT_NE(adapter.NdiFunctions.ToviFuncWriteOtpToShadowRam, nullptr);
    ASSERT_EQ(adapter.NdiFunctions.ToviFuncWriteOtpToShadowRam(handle, image.data(), image.size()), TOVI_SUCCESS);
    std::fill(shadow.begin(), shadow.end(), 0);
    for (unsigned word = 0; word < kOtpBytes / 2; ++word) {
        shadow[word] = static_cast<uint16_t>(image[2 * word] | image[2 * word + 1] << 8);
    }
    EXPECT_EQ(ShadowRam(), shadow);
    EXPECT_EQ(shadow[0], 0xFEFF) << "little-endian words";

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

}  // namespace
