// Module 0's flash routines against a bundled machine, through the library alone: a vz126 in the protected mode
// taking a combined image module by module (the firmware past the running one, authenticated by the controller),
// the same vz126 unprotected taking it whole over its erased chip, a VTH8 driven by software sequencing, a VZ114
// whose NVM is its on-board flash and a VZ122 with a chip on FLA's pins; each chip's bytes afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "simulator/adapters/gbe/sim_gbe_flash_window.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr UINT32 kFlashAndNvm = 0x60000000;
constexpr TOVI_STATUS kMismatch = 1;

// Where the progress callback writes.
std::vector<UINT32>* g_progress = nullptr;
void RecordProgress(UINT32 percent) {
    g_progress->push_back(percent);
}

// A byte of a module laid in an image, varying with its offset and the module.
constexpr uint8_t Pattern(uint32_t offset, uint8_t seed) {
    return static_cast<uint8_t>((offset * 13 + seed) ^ (offset >> 8));
}

Bytes Span(std::span<const uint8_t> bytes, size_t offset, size_t length) {
    const std::span<const uint8_t> part = bytes.subspan(offset, length);
    return {part.begin(), part.end()};
}

bool AllOf(std::span<const uint8_t> bytes, size_t offset, size_t length, uint8_t value) {
    const std::span<const uint8_t> part = bytes.subspan(offset, length);
    return std::all_of(part.begin(), part.end(), [value](uint8_t byte) { return byte == value; });
}

void LayWord(Bytes& image, unsigned word, uint16_t value) {
    image.at(word * 2) = static_cast<uint8_t>(value);
    image.at(word * 2 + 1) = static_cast<uint8_t>(value >> 8);
}

class Vz10xFlashEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Vz10xFlashEndToEnd() : BundledMachineTest("gbe-module0-flash.json") {}
    ~Vz10xFlashEndToEnd() override { g_progress = nullptr; }

    void SetUp() override {
        BundledMachineTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        if (h_ != nullptr) {
            EXPECT_EQ(ToviReleaseAdapter(h_), TOVI_SUCCESS);
        }
        BundledMachineTest::TearDown();
    }

    void Open(unsigned bus) {
        bus_ = bus;
        ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(bus, 0), nullptr, &h_, kFlashAndNvm), TOVI_SUCCESS);
    }
    sim::gbe::Controller& Gbe() {
        const std::shared_ptr<sim::PciFunction> function = sim::FindPciFunction(*machine_, tovi_test::Address(bus_, 0));
        return dynamic_cast<sim::gbe::Controller&>(*function->BoundRegisters(0));
    }
    sim::gbe::FlashPart& Chip() { return *sim::gbe::FindFlash(Gbe()); }
    std::vector<uint16_t>& NvmWords() { return sim::gbe::FindPart<sim::gbe::EepromPart>(Gbe())->Words(); }
    void ExpectIdentity(UINT16 id, UINT32 size) {
        UINT16 chipId = 0;
        EXPECT_EQ(ToviGetFlashChipId(h_, &chipId), TOVI_SUCCESS);
        EXPECT_EQ(chipId, id);
        UINT32 flashSize = 0;
        EXPECT_EQ(ToviGetFlashSize(h_, &flashSize), TOVI_SUCCESS);
        EXPECT_EQ(flashSize, size);
    }
    // The verify passes, and fails at the failing offset `failing` once the image's byte `imageByte` differs.
    void ExpectVerified(Bytes& image, uint32_t imageByte, UINT32 failing) {
        const auto size = static_cast<UINT32>(image.size());
        UINT32 failOffset = 0xDEADBEEF;
        EXPECT_EQ(ToviVerifyFlash(h_, 0, image.data(), size, &failOffset, nullptr), TOVI_SUCCESS);
        image[imageByte] ^= 0x01;
        EXPECT_EQ(ToviVerifyFlash(h_, 0, image.data(), size, &failOffset, nullptr), kMismatch);
        EXPECT_EQ(failOffset, failing);
        image[imageByte] ^= 0x01;
    }

    TOVI_ADAPTER_HANDLE h_ = nullptr;
    unsigned bus_ = 0;
};

// ---- vz126 ----

constexpr uint32_t kOptionRom = 0x2000;
// The running firmware's offset and length (NVM words 0x10 and 0x41), and the image's.
constexpr uint32_t kFirmware = 0x8000;
constexpr uint32_t kFirmwareLength = 0x4000;
constexpr uint32_t kRelocated = kFirmware + kFirmwareLength;
constexpr uint32_t kComboSize = kFirmware + kFirmwareLength;

TEST_F(Vz10xFlashEndToEnd, AProtectedVz126TakesTheImageModuleByModuleAndAuthenticatesTheNewFirmware) {
    ASSERT_NO_FATAL_FAILURE(Open(3));
    EXPECT_EQ(ToviGetFlashProgrammingMode(h_), TOVI_FLASH_MODE_PROTECTED);
    ExpectIdentity(0xFAFA, 0x200000);  // 0x10000 << FLA's size exponent 5
    std::span<uint8_t> chip = Chip().Bytes();
    for (uint32_t i = 0; i < kFirmwareLength; ++i) chip[kFirmware + i] = Pattern(i, 0x5A);
    const Bytes running = Span(chip, kFirmware, kFirmwareLength);

    // Bank 0: the device's words but for a foreign MAC address and the image's own free area (both skipped by the
    // verify); the option ROM up to the firmware, as long as the device's; the firmware; the free area after it.
    Bytes image(kComboSize, 0xFF);
    const std::vector<uint16_t>& words = NvmWords();
    for (unsigned word = 0; word <= 0x41; ++word) LayWord(image, word, words[word]);
    LayWord(image, 0x00, 0xEEEE);
    LayWord(image, 0x40, 0x800C);
    for (uint32_t i = kOptionRom; i < kFirmware; ++i) image[i] = Pattern(i, 0x11);
    for (uint32_t i = kFirmware; i < kComboSize; ++i) image[i] = Pattern(i, 0x77);
    image[kFirmware + 0x52] = 0;  // no mDNS area
    image[kFirmware + 0x53] = 0;

    std::vector<UINT32> progress;
    g_progress = &progress;
    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), kComboSize, RecordProgress), TOVI_SUCCESS);

    // The option ROM fits its area: in place first.
    EXPECT_EQ(progress, (std::vector<UINT32>{0, 30, 70}));
    EXPECT_EQ(Span(chip, kOptionRom, kFirmware - kOptionRom), Span(image, kOptionRom, kFirmware - kOptionRom));
    // The new firmware would overlap the running one: written right past it.
    EXPECT_EQ(Span(chip, kRelocated, kFirmwareLength), Span(image, kFirmware, kFirmwareLength));
    EXPECT_EQ(Span(chip, kFirmware, kFirmwareLength), running);
    EXPECT_TRUE(AllOf(chip, kRelocated + kFirmwareLength, 0x1000, 0xFF));
    EXPECT_EQ(Chip().Authentications(), 1u);
    EXPECT_EQ(Chip().FlswDeviceErases(), 0u);
    // The passed authentication switched word 0x10 to the free-area pointer it started with; the free area is then
    // where the old firmware lies, four blocks of it; the device keeps its MAC address.
    EXPECT_EQ(words[0x10], 0x800C);
    EXPECT_EQ(words[0x40], 0x8008);
    EXPECT_EQ(words[0x41], 0x0004);
    EXPECT_EQ(words[0x00], 0x2200);

    // A firmware byte fails at its offset on the device.
    ExpectVerified(image, kFirmware + 0x100, kRelocated + 0x100);
}

TEST_F(Vz10xFlashEndToEnd, AnUnprotectedVz126ErasesItsChipAndTakesTheImageWithItsOwnMacAddress) {
    ASSERT_NO_FATAL_FAILURE(Open(4));
    EXPECT_EQ(ToviGetFlashProgrammingMode(h_), TOVI_FLASH_MODE_UNPROTECTED);
    ExpectIdentity(0xEF40, 0x200000);  // JEDEC EF 40 15 over the pins: 2^0x15 bytes
    std::span<uint8_t> chip = Chip().Bytes();
    chip[0x100000] = 0x00;

    constexpr uint32_t kSize = 0x8000;
    Bytes image(kSize);
    for (uint32_t i = 0; i < kSize; ++i) image[i] = Pattern(i, 0x33);
    Bytes expected = image;
    const std::array<uint8_t, 6> mac = {0x02, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::copy(mac.begin(), mac.end(), expected.begin());

    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), kSize, nullptr), TOVI_SUCCESS);

    EXPECT_EQ(Chip().FlswDeviceErases(), 1u);
    EXPECT_EQ(Span(chip, 0, kSize), expected);
    EXPECT_TRUE(AllOf(chip, kSize, chip.size() - kSize, 0xFF)) << "erased past the image";
    ExpectVerified(expected, 0x7FFF, 0x7FFF);
}

// ---- VTH8 ----

TEST_F(Vz10xFlashEndToEnd, AVth8WithoutAValidDescriptorIsDrivenBySoftwareSequencing) {
    ASSERT_NO_FATAL_FAILURE(Open(5));
    ExpectIdentity(0xA086, 0x2000);  // the controller window: the GbE region of sectors 1-2
    sim::gbe::FlashWindowPart& window = *sim::gbe::FindFlashWindow(Gbe());
    ASSERT_EQ(ToviVthFlashControlInitSwSeq(h_), TOVI_SUCCESS);
    ASSERT_EQ(ToviVthDetectFlashComponents(h_), TOVI_SUCCESS);
    ExpectIdentity(0xEF40, 0x80000);  // 0x90 answers EF 40; the descriptor's density 0
    UINT8 byte = 0;
    EXPECT_EQ(ToviReadFlash8(h_, 0x1001, &byte), TOVI_SUCCESS);
    EXPECT_EQ(byte, 0x1B) << "word 0 of the GbE region's bank 0";

    constexpr uint32_t kSize = 0x3000;
    Bytes image(kSize);
    for (uint32_t i = 0; i < kSize; ++i) image[i] = Pattern(i, 0x44);
    const size_t hardwareCycles = window.Cycles().size();
    const size_t softwareCycles = window.SoftwareCycles().size();
    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), kSize, nullptr), TOVI_SUCCESS);

    const std::span<const uint8_t> flash = window.Flash();
    EXPECT_EQ(Span(flash, 0, kSize), image);
    EXPECT_TRUE(AllOf(flash, kSize, 0x1000, 0xFF));
    EXPECT_EQ(window.Cycles().size(), hardwareCycles) << "no hardware-sequencing cycle";
    // One program cycle for each byte that is not left erased.
    const auto programs = std::count_if(window.SoftwareCycles().begin() + static_cast<std::ptrdiff_t>(softwareCycles),
                                        window.SoftwareCycles().end(), [](const auto& c) { return c.opcode == 0x02; });
    EXPECT_EQ(programs, std::count_if(image.begin(), image.end(), [](uint8_t b) { return b != 0xFF; }));
    ExpectVerified(image, 0x2FFF, 0x2FFF);
}

// ---- VZ114 ----

TEST_F(Vz10xFlashEndToEnd, AVz114KeepsItsOnboardNvmBelowTheImage) {
    ASSERT_NO_FATAL_FAILURE(Open(6));
    ExpectIdentity(0xBF86, 0x10000);  // FLOP's device erase 0x60; 128 << EECD size code 9
    std::span<uint8_t> chip = Chip().Bytes();
    chip[0x1FFF] = 0x12;
    chip[0x7000] = 0x00;
    chip[0x8000] = 0x00;
    const Bytes nvm = Span(chip, 0, 0x2000);

    constexpr uint32_t kKept = 0x2000;
    constexpr uint32_t kSize = 0x4000;
    Bytes image(kSize);
    for (uint32_t i = 0; i < kSize; ++i) image[i] = Pattern(i, 0x66);
    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), kSize, nullptr), TOVI_SUCCESS);

    EXPECT_EQ(Span(chip, 0, kKept), nvm);
    EXPECT_EQ(Span(chip, kKept, kSize), image);
    // The kept bytes and the image take 0x6000 bytes: one 32 KB block erased (the row's large sector).
    EXPECT_TRUE(AllOf(chip, kKept + kSize, 0x2000, 0xFF));
    EXPECT_EQ(chip[0x8000], 0x00);
    UINT32 failOffset = 0xDEADBEEF;
    EXPECT_EQ(ToviVerifyFlash(h_, kKept, image.data(), kSize, &failOffset, nullptr), TOVI_SUCCESS);
}

// ---- VZ122 ----

TEST_F(Vz10xFlashEndToEnd, AVz122WritesItsChipThroughTheFlashWindow) {
    ASSERT_NO_FATAL_FAILURE(Open(7));
    ExpectIdentity(0xEF11, 0x40000);  // JEDEC EF 11 12 over FLA's pins; word 0x0F's 256 KB
    std::span<uint8_t> chip = Chip().Bytes();
    chip[0xFFFF] = 0x00;
    chip[0x10000] = 0x00;

    constexpr uint32_t kSize = 0x4000;
    Bytes image(kSize);
    for (uint32_t i = 0; i < kSize; ++i) image[i] = Pattern(i, 0x22);
    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), kSize, nullptr), TOVI_SUCCESS);

    EXPECT_EQ(Span(chip, 0, kSize), image);
    EXPECT_TRUE(AllOf(chip, kSize, 0x10000 - kSize, 0xFF)) << "the chip's 64 KB sector erased";
    EXPECT_EQ(chip[0x10000], 0x00) << "the next one not";
    ExpectVerified(image, 0x3FFF, 0x3FFF);
}

}  // namespace
