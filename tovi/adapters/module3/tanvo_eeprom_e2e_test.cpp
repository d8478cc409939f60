// Module 3's EEPROM adapter layer against a bundled machine, through the library alone: the size of a VZ412's SPI
// part from its stored settings and of a VZ411's 8-bit part by detection, the LAN address, an image write that keeps
// the board's address words, and the version text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

// Drives the public Tovi calls on adapters of a simulated machine and checks the answers against
// the machine's own record of events. SetUp brings up the machine first and the library second; a
// test then opens an adapter by bus number, works on it through the small helpers and releases it
// at the end. The record shows what a status cannot: whether words were written at all, and by
// which path.
constexpr const char* kVZ412 = "0000:04:00.0";
constexpr UINT32 kNvm = 0x20000000;

class TanvoEepromEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    TanvoEepromEndToEnd() : BundledMachineTest("xgbe-eeprom.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        // What the library prints while it starts is captured and dropped, so it stays out of the
        // test output.
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }
    TOVI_ADAPTER_HANDLE Open(unsigned bus) {
        TOVI_ADAPTER_HANDLE handle = nullptr;
        // An ASSERT cannot be used in a function that returns a value, so a failed open is noted
        // here and the caller stops on the null handle.
        EXPECT_EQ(ToviInitializeAdapter(tovi_test::Slot(bus, 0), nullptr, &handle, kNvm), TOVI_SUCCESS);
        return handle;
    }
    // The part's events of one kind for the VZ412, with their first argument (the path).
    std::vector<std::string> Paths(const char* kind) const {
        std::vector<std::string> paths;
        for (const sim::Event& event : machine_->GetRecord().OfKind(kind)) {
            // An event without arguments still gives an entry, the empty text, so the number of
            // paths equals the number of events.
            if (event.subject == kVZ412) paths.push_back(event.arguments.empty() ? "" : event.arguments[0]);
        }
        return paths;
    }
    std::array<UINT8, 6> LanAddress(TOVI_ADAPTER_HANDLE handle) {
        std::array<UINT8, 6> mac{};
        EXPECT_EQ(ToviReadMacAddressFromEeprom(handle, TOVI_MAC_ADDRESS_LAN, mac.data()), TOVI_SUCCESS);
        return mac;
    }
    UINT16 Word(TOVI_ADAPTER_HANDLE handle, UINT32 index) {
        UINT16 value = 0;
        EXPECT_EQ(ToviReadEeprom16(handle, index, &value), TOVI_SUCCESS);
        return value;
    }
};

TEST_F(TanvoEepromEndToEnd, AVZ412KeepsItsAddressWordsAcrossAnImageWrite) {
    TOVI_ADAPTER_HANDLE handle = Open(4);
    ASSERT_NE(handle, nullptr);
    UINT32 size = 0;
    ASSERT_EQ(ToviGetEepromSize(handle, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(Paths("xgbe_eeprom_write"), std::vector<std::string>{}) << "stored settings: nothing written";
    EXPECT_EQ(LanAddress(handle), (std::array<UINT8, 6>{0x00, 0x1B, 0x21, 0xAA, 0xBB, 0x01}));
    CHAR version[32] = {};
    ASSERT_EQ(ToviGetEepromVersion(handle, version), TOVI_SUCCESS);
    EXPECT_STREQ(version, "0102.0003");

    // A new image of the first 256 words: other address words at its own LAN 0 section, a new version word.
    std::vector<UINT16> image(256);
    // The image starts as the board's own words, so its section pointers lead to the same places
    // as the part's and it differs just in the three words set below.
    for (UINT32 word = 0; word < image.size(); ++word) image[word] = Word(handle, word);
    image[0x41] = 0x1111;
    image[0x49] = 0x2222;
    image[41] = 0x0201;
    // Drops the events of opening and of the reads above, so that the paths counted further down
    // belong to the image write and what follows it.
    machine_->GetRecord().Clear();
    ASSERT_EQ(ToviWriteEepromImage(handle, image.data(), 256, FALSE, nullptr), TOVI_SUCCESS);
    // Address bytes lie low byte first: 00 and 1B make the word 0x1B00.
    EXPECT_EQ(image[0x41], 0x1B00) << "the board's address went into the image";
    EXPECT_EQ(LanAddress(handle), (std::array<UINT8, 6>{0x00, 0x1B, 0x21, 0xAA, 0xBB, 0x01}));
    EXPECT_EQ(Word(handle, 0x49), 0x1B00);
    EXPECT_EQ(Word(handle, 41), 0x0201);
    UINT16 checksum = 0;
    EXPECT_EQ(ToviCalculateEepromChecksum(handle, &checksum), TOVI_SUCCESS);
    EXPECT_EQ(Word(handle, 0x3F), checksum);
    const std::vector<std::string> writes = Paths("xgbe_eeprom_write");
    ASSERT_FALSE(writes.empty());
    // The count of "spi" equals the count of writes, so no write took another path.
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "spi"), static_cast<long>(writes.size()));
    const std::vector<std::string> registers = Paths("xgbe_eeprom_register");
    EXPECT_NE(std::count(registers.begin(), registers.end(), "eerd"), 0);
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(TanvoEepromEndToEnd, AVZ411WithoutEepromPresentFindsItsEightBitPart) {
    TOVI_ADAPTER_HANDLE handle = Open(5);
    ASSERT_NE(handle, nullptr);
    UINT32 size = 0;
    ASSERT_EQ(ToviGetEepromSize(handle, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, 256u);
    const TOVI_EEPROM_INFORMATION* info = ToviGetEepromInfo(handle);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->AddressBits, 8);
    EXPECT_EQ(info->Type, TOVI_EEPROM_SPI);
    EXPECT_EQ(LanAddress(handle), (std::array<UINT8, 6>{0x00, 0x1B, 0x21, 0xAA, 0xBB, 0x03}));
    CHAR version[32] = {};
    ASSERT_EQ(ToviGetEepromVersion(handle, version), TOVI_SUCCESS);
    EXPECT_STREQ(version, "0201.0004");
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

}  // namespace
