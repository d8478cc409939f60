// Module 3's flash against a bundled machine, through the library alone: a VZ412 whose chip takes an image over its
// window, a VZ402 whose modules are read and then replaced from a combined image by swapping with the free area, and
// a protected VZ403 whose modules go through the flash software interface and the firmware's authentication.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/parts/sim_eeprom_engine.h"
#include "simulator/adapters/parts/sim_flash_part.h"
#include "simulator/adapters/xgbe/sim_xgbe_adapter.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<UINT8, 6>;

constexpr UINT32 kFlashAndNvm = 0x60000000;
constexpr Mac kDeviceMac = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0x01};

std::vector<UINT32>* g_progress = nullptr;
void RecordProgress(UINT32 percent) {
    g_progress->push_back(percent);
}

constexpr uint8_t Pattern(uint32_t offset, uint8_t seed) {
    return static_cast<uint8_t>((offset * 13 + seed) ^ (offset >> 8));
}

void LayPattern(Bytes& image, uint32_t offset, uint32_t length, uint8_t seed) {
    for (uint32_t i = 0; i < length; ++i) image.at(offset + i) = Pattern(i, seed);
}

void LayWord(Bytes& image, unsigned word, uint16_t value) {
    image.at(word * 2) = static_cast<uint8_t>(value);
    image.at(word * 2 + 1) = static_cast<uint8_t>(value >> 8);
}

Bytes Span(std::span<const uint8_t> bytes, size_t offset, size_t length) {
    const std::span<const uint8_t> part = bytes.subspan(offset, length);
    return {part.begin(), part.end()};
}

class TanvoFlashEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    TanvoFlashEndToEnd() : BundledMachineTest("xgbe-flash.json") {}
    ~TanvoFlashEndToEnd() override { g_progress = nullptr; }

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
    std::string Address() const { return "0000:0" + std::to_string(bus_) + ":00.0"; }
    sim::xgbe::Controller& Xgbe() {
        const std::shared_ptr<sim::PciFunction> function = sim::FindPciFunction(*machine_, tovi_test::Address(bus_, 0));
        return dynamic_cast<sim::xgbe::Controller&>(*function->BoundRegisters(0));
    }
    sim::adapter::FlashPart& Flash() { return *sim::adapter::FindPart<sim::adapter::FlashPart>(Xgbe()); }
    std::vector<uint16_t>& Words() { return sim::adapter::FindPart<sim::adapter::EepromEngine>(Xgbe())->Words(); }
    void ExpectIdentity(UINT16 id, UINT32 size) {
        UINT16 chipId = 0;
        EXPECT_EQ(ToviGetFlashChipId(h_, &chipId), TOVI_SUCCESS);
        EXPECT_EQ(chipId, id);
        UINT32 flashSize = 0;
        EXPECT_EQ(ToviGetFlashSize(h_, &flashSize), TOVI_SUCCESS);
        EXPECT_EQ(flashSize, size);
    }
    Mac LanAddress() {
        Mac mac{};
        EXPECT_EQ(ToviReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), TOVI_SUCCESS);
        return mac;
    }
    // The values the register at `offset` was written with, in order.
    std::vector<UINT32> WritesOf(UINT32 offset) const {
        std::vector<UINT32> values;
        for (const tovi_e2e::RegisterWrite& write : RegisterWrites(Address(), offset)) values.push_back(write.value);
        return values;
    }

    TOVI_ADAPTER_HANDLE h_ = nullptr;
    unsigned bus_ = 0;
};

TEST_F(TanvoFlashEndToEnd, AVz412WritesAnImageIntoItsChipThroughTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open(4));
    ExpectIdentity(0xEF12, 0x80000);  // JEDEC EF 12 13 over FLA's pins; the whole-flash BAR of code 3
    // Chip erase 0xC7 and the 64 KB sector erase 0xD8 of the chip's row.
    EXPECT_EQ(WritesOf(0x1013C), std::vector<UINT32>{0xC7D8});
    std::span<uint8_t> chip = Flash().Bytes();
    chip[0x30000] = 0x00;

    constexpr uint32_t kSize = 0x4000;
    Bytes image(kSize);
    LayPattern(image, 0, kSize, 0x21);
    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), kSize, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(Span(chip, 0, kSize), image);
    UINT32 failOffset = 0xDEADBEEF;
    EXPECT_EQ(ToviVerifyFlash(h_, 0, image.data(), kSize, &failOffset, nullptr), TOVI_SUCCESS);
}

// ---- VZ402 ----

// The device's places (its shadow-RAM pointers) and the combined image's.
constexpr uint32_t kVz402Emp = 0x10000;
constexpr uint32_t kVz402Free = 0x50000;
constexpr uint32_t kVz402Phy = 0x90000;
constexpr uint32_t kVz402OptionRom = 0xE0000;
constexpr uint32_t kVz402OptionRomSize = 0x20000;  // 0x80000 cut at the flash's end
constexpr uint32_t kVz402Module = 0x40000;
constexpr uint32_t kImageOptionRom = 0x2000;
constexpr uint32_t kImageEmp = 0x22000;
constexpr uint32_t kImagePhy = 0x62000;
constexpr uint32_t kImageSize = kImagePhy + kVz402Module;

TEST_F(TanvoFlashEndToEnd, AVz402ReadsItsFirmwareAndSwapsInACombinedImageWithTheFreeArea) {
    ASSERT_NO_FATAL_FAILURE(Open(5));
    ExpectIdentity(0x1F45, 0x100000);
    std::span<uint8_t> chip = Flash().Bytes();
    for (uint32_t i = 0; i < 0x106; ++i) chip[kVz402Emp + i] = Pattern(i, 0x5A);

    // The EMP image's bytes from its pointer (word 15 0x8010): dwords, then the last two bytes one by one.
    Bytes read(0x106, 0);
    ASSERT_EQ(ToviReadFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, 0, read.data(), 0x106), TOVI_SUCCESS);
    EXPECT_EQ(read, Span(chip, kVz402Emp, 0x106));

    // Bank 0 valid (byte 0 bits 7:6 01), its own pointers, another LAN address, a word of its own at 0x100.
    Bytes image(kImageSize, 0xFF);
    for (unsigned word = 0; word < 0x800; ++word) LayWord(image, word, Words()[word]);
    LayWord(image, 0, 0x0440);
    LayWord(image, 4, 0x8000 | (kImagePhy >> 12));
    LayWord(image, 5, 0x8000 | (kImageOptionRom >> 12));
    LayWord(image, 15, 0x8000 | (kImageEmp >> 12));
    LayWord(image, 62, 0x80A0);
    LayWord(image, 0x81, 0x2200);
    LayWord(image, 0x100, 0x1234);
    LayPattern(image, kImageOptionRom, kVz402OptionRomSize, 0x11);
    LayPattern(image, kImageEmp, kVz402Module, 0x22);
    LayPattern(image, kImagePhy, kVz402Module, 0x33);

    std::vector<UINT32> progress;
    g_progress = &progress;
    ASSERT_EQ(ToviWriteSharedFlashImage(h_, image.data(), kImageSize, RecordProgress), TOVI_SUCCESS);
    EXPECT_EQ(progress, (std::vector<UINT32>{0, 58, 75, 83}));

    // The option ROM in place; the EMP image into the free area, which took its old place; the PHY firmware there.
    EXPECT_EQ(Span(chip, kVz402OptionRom, kVz402OptionRomSize), Span(image, kImageOptionRom, kVz402OptionRomSize));
    EXPECT_EQ(Span(chip, kVz402Free, kVz402Module), Span(image, kImageEmp, kVz402Module));
    EXPECT_EQ(Span(chip, kVz402Emp, kVz402Module), Span(image, kImagePhy, kVz402Module));
    // The EEPROM portion: the image's words, but the device's LAN address. The VZ402's words count as a plain SPI
    // part until the family's own EEPROM operations mark them flash-backed, so the image's module pointers are
    // written with the rest instead of the swapped ones (0x8050, 0x8010, 0x8090, 0x80E0) staying.
    const std::vector<uint16_t>& words = Words();
    EXPECT_EQ(words[15], 0x8000 | (kImageEmp >> 12));
    EXPECT_EQ(words[4], 0x8000 | (kImagePhy >> 12));
    EXPECT_EQ(words[62], 0x80A0);
    EXPECT_EQ(words[5], 0x8000 | (kImageOptionRom >> 12));
    EXPECT_EQ(words[0x100], 0x1234);
    EXPECT_EQ(LanAddress(), kDeviceMac);
}

// ---- VZ403 ----

constexpr uint32_t kVz403OptionRom = 0x8000;
constexpr uint32_t kVz403Emp = 0x85000;
constexpr uint32_t kVz403Phy = 0x102000;
constexpr uint32_t kVz403Free = 0x180000;
constexpr uint32_t kVz403Module = 0x7D000;  // on a flash of 2 MB

TEST_F(TanvoFlashEndToEnd, AProtectedVz403AuthenticatesEachModuleWrittenToItsFreeArea) {
    ASSERT_NO_FATAL_FAILURE(Open(6));
    EXPECT_EQ(ToviGetFlashProgrammingMode(h_), TOVI_FLASH_MODE_PROTECTED);
    ExpectIdentity(0xFAFA, 0x200000);  // 0x10000 << FLA's size exponent 5
    std::span<uint8_t> chip = Flash().Bytes();
    chip[kVz403Emp + 0x290] = 0x02;
    chip[kVz403Emp + 0x291] = 0x01;
    CHAR version[32] = {};
    ASSERT_EQ(ToviGetFirmwareVersion(h_, version), TOVI_SUCCESS);
    EXPECT_STREQ(version, "REV:1.2");

    // The image's modules where the device has them; word 16 bit 11 clear: an option ROM is present.
    Bytes image(kVz403Phy + kVz403Module, 0xFF);
    LayWord(image, 4, 0x8000 | (kVz403Phy >> 12));
    LayWord(image, 16, 0x0000);
    LayWord(image, 58, 0x8000 | (kVz403Emp >> 12));
    LayPattern(image, kVz403OptionRom, kVz403Module, 0x44);
    LayPattern(image, kVz403Emp, kVz403Module, 0x55);
    LayPattern(image, kVz403Phy, kVz403Module, 0x66);
    machine_->GetRecord().Clear();

    std::vector<UINT32> progress;
    g_progress = &progress;
    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), static_cast<UINT32>(image.size()), RecordProgress), TOVI_SUCCESS);
    EXPECT_EQ(progress, (std::vector<UINT32>{0, 58, 75, 83}));

    // One authentication per module, with its id: option ROM 0xFE, EMP image 1, PHY firmware 5.
    std::vector<int64_t> modules;
    for (const sim::Event& event : machine_->GetRecord().OfKind("xgbe_flash_authentication")) {
        if (event.subject == Address()) modules.push_back(event.value);
    }
    EXPECT_EQ(modules, (std::vector<int64_t>{0xFE, 1, 5}));
    EXPECT_EQ(Flash().Authentications(), 3u);
    // Firmware does not move anything: the free area holds the last module, the running ones stay.
    EXPECT_EQ(Span(chip, kVz403Free, kVz403Module), Span(image, kVz403Phy, kVz403Module));
    EXPECT_EQ(chip[kVz403Emp + 0x290], 0x02);
    const std::vector<uint16_t>& words = Words();
    EXPECT_EQ(words[25], (Pattern(0x5FE, 0x66) << 8) | Pattern(0x5FF, 0x66));
    EXPECT_EQ(words[64], 0x8180);
    EXPECT_EQ(LanAddress(), kDeviceMac);
}

}  // namespace
