// The adapter of a bundled machine description with its parts: the test
// module's LED and EEPROM slots over the adapter's registers and its
// parallel flash slots over the flash's own BAR, reached through the public
// operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

// BAR 1 of the description's adapter: its parallel flash.
constexpr UINT64 kFlashBar = 0xF0200000;

// Only the OS layer is started here. Each test creates its own module first, then calls Open, and
// releases the handle before the module goes out of scope; holding the module locally lets the
// test ask which slots were called.
class AdapterPartsEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    AdapterPartsEndToEnd() : BundledMachineTest("adapter-parts.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }

    // The adapter opened by a test module that believes in a 64-word EEPROM.
    TOVI_ADAPTER_HANDLE Open() {
        TOVI_ADAPTER_HANDLE handle = nullptr;
        // An ASSERT cannot be used in a function that returns a value, so a failure is only noted
        // here and each caller checks the handle for null.
        EXPECT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0, 0), nullptr, &handle, TOVI_INIT_FLAG_TAKE_FROM_DRIVER),
                  TOVI_SUCCESS);
        return handle;
    }

    // The declared 64 words are twice what the part has, so that word addresses from 32 on pass
    // the size check and come round to address - 32.
    static tovi_test_module::Options ModuleOptions() {
        return {.devices = {{tovi_test::kMakerVendorId, 0x2410}},
                .eepromInfo = TOVI_EEPROM_INFORMATION{.SizeInWords = 64, .Type = TOVI_EEPROM_SPI},
                .parallelFlash = tovi_test_module::ParallelFlash{}};
    }
};

TEST_F(AdapterPartsEndToEnd, TheLedSlotSetsTheAdaptersLed) {
    tovi_test_module::ScopedModule module(0, ModuleOptions());
    TOVI_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ToviToggleAdapterLed(handle, TRUE), TOVI_SUCCESS);
    // The simulated clock moves, so the test does not really wait; 300 ms are the 300,000,000 ns
    // compared below.
    machine_->Clock().AdvanceMs(300);
    EXPECT_EQ(ToviToggleAdapterLed(handle, FALSE), TOVI_SUCCESS);
    const auto led = machine_->GetRecord().OfKind("adapter_led");
    // The record is not emptied after Open, so a count of two also shows that opening left the LED
    // alone.
    ASSERT_EQ(led.size(), 2u);
    EXPECT_EQ(led[0].value, 1);
    EXPECT_EQ(led[1].value, 0);
    EXPECT_GE(led[1].timeNs - led[0].timeNs, 300'000'000u);
    EXPECT_EQ(module.CallsOf("ToggleAdapterLed").size(), 2u);
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(AdapterPartsEndToEnd, TheEepromSlotsReadAndWriteWordsAndAnswerTheirFailures) {
    tovi_test_module::ScopedModule module(0, ModuleOptions());
    TOVI_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    UINT32 size = 0;
    EXPECT_EQ(ToviGetEepromSize(handle, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, 64u) << "what the module believes, not the part's 32";

    UINT16 word = 0;
    EXPECT_EQ(ToviReadEeprom16(handle, 8, &word), TOVI_SUCCESS);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_EQ(ToviReadEeprom16(handle, 40, &word), TOVI_SUCCESS);
    EXPECT_EQ(word, 0x1234u) << "the 32-word part answers word 40 at word 8";
    // Word 41 lands on 41 - 32 = 9, where the next read finds it.
    EXPECT_EQ(ToviWriteEeprom16(handle, 41, 0xBEEF), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadEeprom16(handle, 9, &word), TOVI_SUCCESS);
    EXPECT_EQ(word, 0xBEEFu);

    // At or beyond EepromInfo's size: refused before the registers are touched.
    const size_t writesBefore = machine_->GetRecord().OfKind("adapter_register_write").size();
    // Valid words are 0 to 63, so 64 is the first one refused.
    EXPECT_EQ(ToviReadEeprom16(handle, 64, &word), 0xC86A200Au);
    EXPECT_EQ(ToviWriteEeprom16(handle, 64, 0), 0xC86A200Au);
    std::vector<UINT16> words(4);
    // Words 61 to 63 exist, but 61 + 4 = 65 passes the end, and the whole request is refused, not
    // shortened.
    EXPECT_EQ(ToviReadEepromBuffer16(handle, 61, 4, words.data()), 0xC86A200Au);
    EXPECT_EQ(machine_->GetRecord().OfKind("adapter_register_write").size(), writesBefore);

    EXPECT_EQ(ToviReadEepromBuffer16(handle, 0, 3, words.data()), TOVI_SUCCESS);
    // Three words were asked for, so the fourth element keeps its zero.
    EXPECT_EQ(words, (std::vector<UINT16>{0x1B00, 0x3C21, 0x5A4D, 0}));
    std::vector<UINT16> image = {0x0102, 0x0304};
    // 62 + 2 = 64 just fits; the words land on 30 and 31 of the part.
    EXPECT_EQ(ToviWriteEepromBuffer16(handle, 62, 2, image.data()), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadEepromBuffer16(handle, 30, 2, words.data()), TOVI_SUCCESS);
    EXPECT_EQ(words[0], 0x0102u);
    EXPECT_EQ(words[1], 0x0304u);

    // Word 20 fails: the read and write failures, and a buffer stops there.
    EXPECT_EQ(ToviReadEeprom16(handle, 20, &word), 0xC86A2029u);
    // Word 52 is 52 - 32 = 20, the failing word again.
    EXPECT_EQ(ToviWriteEeprom16(handle, 52, 0), 0xC86A200Cu);
    image = {0xAAAA, 0xBBBB, 0xCCCC};
    // The buffer covers words 19, 20 and 21. Word 19 is written before the failure and is not
    // taken back, so a failed buffer write can leave its front part behind.
    EXPECT_EQ(ToviWriteEepromBuffer16(handle, 19, 3, image.data()), 0xC86A200Cu);
    EXPECT_EQ(ToviReadEeprom16(handle, 19, &word), TOVI_SUCCESS);
    EXPECT_EQ(word, 0xAAAAu);
    EXPECT_EQ(ToviReadEeprom16(handle, 21, &word), TOVI_SUCCESS);
    EXPECT_EQ(word, 0xFFFFu) << "not written after the failing word";
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(AdapterPartsEndToEnd, TheFlashSlotsReachTheParallelFlashThroughItsOwnBar) {
    tovi_test_module::ScopedModule module(0, ModuleOptions());
    TOVI_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(handle);
    // FlashAddress is the physical address of the BAR, while MappedFlashAddress is the pointer
    // through which it is reached.
    EXPECT_EQ(adapter->FlashInfo.FlashAddress, kFlashBar);
    ASSERT_NE(adapter->FlashInfo.MappedFlashAddress, nullptr);

    auto byte = [&](UINT32 index) {
        UINT8 value = 0;
        EXPECT_EQ(ToviReadFlash8(handle, index, &value), TOVI_SUCCESS);
        return value;
    };
    // The JEDEC command sequence: two unlock writes at fixed addresses, then the command itself.
    // The flash takes the command only after both unlock writes, in this order.
    auto cycles = [&](UINT8 command) {
        EXPECT_EQ(ToviWriteFlash8(handle, 0x5555, 0xAA), TOVI_SUCCESS);
        EXPECT_EQ(ToviWriteFlash8(handle, 0x2AAA, 0x55), TOVI_SUCCESS);
        EXPECT_EQ(ToviWriteFlash8(handle, 0x5555, command), TOVI_SUCCESS);
    };
    EXPECT_EQ(byte(0), 0x55u);
    EXPECT_EQ(byte(3), 0x02u);
    cycles(0x90);
    // In identification mode, entered with 0x90, address 0 answers 0xBF and address 1 answers 0xD5
    // in place of the stored bytes.
    EXPECT_EQ(byte(0) << 8 | byte(1), 0xBFD5);
    // Leaves identification mode; without it the reads below would still return the identifier.
    cycles(0xF0);
    EXPECT_EQ(byte(0), 0x55u);
    EXPECT_EQ(byte(1), 0xAAu);

    UINT8 value = 0;
    // The flash has 0x20000 bytes, so the last valid offset is 0x1FFFF.
    EXPECT_EQ(ToviReadFlash8(handle, 0x20000, &value), 0xC86A200Fu);
    EXPECT_EQ(ToviWriteFlash8(handle, 0x20000, 0), 0xC86A200Fu);
    // Two sequences of three writes and the refused one: 2 * 3 + 1 = 7. The refusal is thus the
    // answer of the module's slot, which was still called.
    EXPECT_EQ(module.CallsOf("WriteFlash8").size(), 7u);
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

}  // namespace
