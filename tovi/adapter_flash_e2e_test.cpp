// The adapters of a bundled machine description with their flash: opened
// with the flash asked for, each is identified as a module does (the serial
// chips through their pins, the parallel part through its identification
// cycles), and the serial chips' contents change through the public
// operations over the pins and over the flash software interface.
#include <gtest/gtest.h>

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
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_test_module::FlashInterface;

constexpr UINT32 kOpenWithFlash = TOVI_INIT_FLAG_NVM | TOVI_INIT_FLAG_FLASH;  // 0x60000000

class AdapterFlashEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    AdapterFlashEndToEnd() : BundledMachineTest("adapter-flash.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
        pins_.emplace(2,
                      tovi_test_module::Options{.devices = {{tovi_test::kMakerVendorId, 0x2410}},
                                                .serialFlash = tovi_test_module::SerialFlash{FlashInterface::kPins}});
        software_.emplace(
            3, tovi_test_module::Options{.devices = {{tovi_test::kMakerVendorId, 0x2411}},
                                         .serialFlash = tovi_test_module::SerialFlash{FlashInterface::kSoftware}});
        parallel_.emplace(4, tovi_test_module::Options{.devices = {{tovi_test::kMakerVendorId, 0x2412}},
                                                       .parallelFlash = tovi_test_module::ParallelFlash{}});
    }
    void TearDown() override {
        pins_.reset();
        software_.reset();
        parallel_.reset();
        BundledMachineTest::TearDown();
    }

    static TOVI_ADAPTER_HANDLE Open(unsigned bus) {
        TOVI_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(ToviInitializeAdapter(tovi_test::Slot(bus, 0, 0), nullptr, &handle, kOpenWithFlash), TOVI_SUCCESS);
        return handle;
    }

    // The frames the chip of one adapter saw since the last call.
    std::vector<sim::Event> Frames(const std::string& adapter) {
        std::vector<sim::Event> frames;
        for (const sim::Event& event : machine_->GetRecord().OfKind("spi_command")) {
            if (event.subject == adapter) frames.push_back(event);
        }
        machine_->GetRecord().Clear();
        return frames;
    }

    // After the fixture's reset of the module slots: one module an interface.
    std::optional<tovi_test_module::ScopedModule> pins_, software_, parallel_;
};

TEST_F(AdapterFlashEndToEnd, EachFlashIsIdentifiedAndTheGeometryComesFromTheFlashRecord) {
    struct Expected {
        unsigned bus;
        UINT16 id;
        UINT32 size;
        const char* chip;
    };
    for (const Expected& expected :
         {Expected{3, 0xEF40, 0x400000, "Winbond W25Q Family"}, Expected{4, 0x1F47, 0x400000, "Atmel 26DF321"},
          Expected{5, 0xBFD5, 0x20000, nullptr}}) {
        SCOPED_TRACE(expected.bus);
        TOVI_ADAPTER_HANDLE handle = Open(expected.bus);
        ASSERT_NE(handle, nullptr);
        UINT16 id = 0;
        UINT32 size = 0;
        EXPECT_EQ(ToviGetFlashChipId(handle, &id), TOVI_SUCCESS);
        EXPECT_EQ(id, expected.id);
        EXPECT_EQ(ToviGetFlashSize(handle, &size), TOVI_SUCCESS);
        EXPECT_EQ(size, expected.size);
        const TOVI_FLASH_INFORMATION& flash = static_cast<TOVI_ADAPTER_STRUCTURE*>(handle)->FlashInfo;
        EXPECT_EQ(flash.SerialFlash, expected.chip != nullptr ? TRUE : FALSE);
        if (expected.chip != nullptr) {
            EXPECT_STREQ(flash.FlashChipInfo.StringName, expected.chip);
        }
        EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    }
}

TEST_F(AdapterFlashEndToEnd, AChipThatComesUpProtectedIsUnprotectedOnce) {
    TOVI_ADAPTER_HANDLE handle = Open(4);
    ASSERT_NE(handle, nullptr);
    const std::vector<sim::Event> frames = Frames("0000:04:00.0");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].value, 0x9F);
    EXPECT_EQ(frames[1].value, 0x06);
    EXPECT_EQ(frames[2].value, 0x01);
    EXPECT_EQ(frames[2].data, (std::vector<uint8_t>{0x02}));
    // The chip now takes a program.
    ASSERT_EQ(ToviWriteFlash8(handle, 0x10, 0x5A), TOVI_SUCCESS);
    UINT8 byte = 0;
    ASSERT_EQ(ToviReadFlash8(handle, 0x10, &byte), TOVI_SUCCESS);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(AdapterFlashEndToEnd, AnEraseAndAWriteOverThePinsChangeTheChip) {
    TOVI_ADAPTER_HANDLE handle = Open(3);
    ASSERT_NE(handle, nullptr);
    UINT32 word = 0;
    ASSERT_EQ(ToviReadFlash32(handle, 0, &word), TOVI_SUCCESS);
    EXPECT_EQ(word, 0x1100A55Au);
    Frames("0000:03:00.0");

    ASSERT_EQ(ToviEraseFlashRegion(handle, 0, 0x1000), TOVI_SUCCESS);
    ASSERT_EQ(ToviFlashWriteEnable(handle), TOVI_SUCCESS);
    ASSERT_EQ(ToviWriteFlash32(handle, 0x4, 0x44332211), TOVI_SUCCESS);
    ASSERT_EQ(ToviFlashWriteDisable(handle), TOVI_SUCCESS);
    // Status polls aside: the sector erase after its write enable, then each byte after a write enable,
    // lowest first, and the closing write disable, sent while the last byte programs.
    std::vector<std::pair<int64_t, std::string>> commands;
    for (const sim::Event& frame : Frames("0000:03:00.0")) {
        if (frame.value != 0x05) commands.emplace_back(frame.value, frame.arguments.empty() ? "" : frame.arguments[0]);
    }
    const std::vector<std::pair<int64_t, std::string>> wanted = {
        {0x06, ""},     {0x06, ""}, {0x20, "0x000000"},  //
        {0x06, ""},     {0x06, ""}, {0x02, "0x000004"},  //
        {0x06, ""},     {0x06, ""}, {0x02, "0x000005"},  //
        {0x06, ""},     {0x06, ""}, {0x02, "0x000006"},  //
        {0x06, ""},     {0x06, ""}, {0x02, "0x000007"},  //
        {0x04, "busy"},  // the last byte still programming: the latch clears by itself when it is done
    };
    EXPECT_EQ(commands, wanted);

    std::array<UINT32, 3> words{};
    for (UINT32 at = 0; at < words.size(); ++at) ASSERT_EQ(ToviReadFlash32(handle, at * 4, &words[at]), TOVI_SUCCESS);
    EXPECT_EQ(words, (std::array<UINT32, 3>{0xFFFFFFFF, 0x44332211, 0xFFFFFFFF}));
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(AdapterFlashEndToEnd, ARegionWriteOverTheSoftwareInterfaceChangesTheChip) {
    TOVI_ADAPTER_HANDLE handle = Open(4);
    ASSERT_NE(handle, nullptr);
    std::array<UINT8, 6> image = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34};
    ASSERT_EQ(ToviWriteFlashRegion(handle, image.data(), image.size(), 0x2000, nullptr), TOVI_SUCCESS);
    std::array<UINT8, 8> back{};
    for (UINT32 at = 0; at < back.size(); ++at) ASSERT_EQ(ToviReadFlash8(handle, 0x2000 + at, &back[at]), TOVI_SUCCESS);
    EXPECT_EQ(back, (std::array<UINT8, 8>{0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 0xFF, 0xFF}));
    // The data before the erased sector is still there.
    UINT32 word = 0;
    ASSERT_EQ(ToviReadFlash32(handle, 0, &word), TOVI_SUCCESS);
    EXPECT_EQ(word, 0x04030201u);
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

}  // namespace
