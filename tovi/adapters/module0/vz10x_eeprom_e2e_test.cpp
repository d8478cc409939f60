// Module 0's EEPROM and link routines against a bundled VZ121, through the library alone: the size found on the
// part, one word written and the checksum word corrected on the part itself, then a link reset that brings the
// link up.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT32 kInitFlags = 0xA0000000;
constexpr UINT16 kChecksumWord = 0x3F;
// The part's first 64 words as the machine describes them: words 0-2, zeros, and the checksum word.
constexpr std::array<uint16_t, 3> kFirstWords = {0x1B00, 0x3C21, 0x5E4D};
constexpr uint16_t kStoredChecksum = 0x054C;

class Vz10xEepromEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Vz10xEepromEndToEnd() : BundledMachineTest("gbe-module0-nvm.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }

    // Words 0x00-0x3F of the part: as described, then every word write that reached them.
    std::map<uint16_t, uint16_t> PartWords() const {
        std::map<uint16_t, uint16_t> words;
        for (uint16_t word = 0; word <= kChecksumWord; ++word) words[word] = 0;
        for (size_t i = 0; i < kFirstWords.size(); ++i) words[static_cast<uint16_t>(i)] = kFirstWords[i];
        words[kChecksumWord] = kStoredChecksum;
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_eeprom_write")) {
            if (event.arguments.size() != 1) continue;  // a failing word keeps its value
            const std::span<const uint8_t> data(event.data);
            const uint16_t word = le::Read16Or(data, 0);
            if (word <= kChecksumWord) words[word] = le::Read16Or(data.subspan(2), 0);
        }
        return words;
    }
    // The word writes that reached the part: word, value, path.
    std::vector<std::tuple<uint16_t, uint16_t, std::string>> PartWrites() const {
        std::vector<std::tuple<uint16_t, uint16_t, std::string>> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_eeprom_write")) {
            const std::span<const uint8_t> data(event.data);
            writes.emplace_back(le::Read16Or(data, 0), le::Read16Or(data.subspan(2), 0),
                                event.arguments.empty() ? "" : event.arguments[0]);
        }
        return writes;
    }
};

TEST_F(Vz10xEepromEndToEnd, AWordWrittenAndTheChecksumCorrectedReachThePartThenTheLinkComesUp) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &handle, kInitFlags), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetMacType(handle), 60u);

    UINT32 size = 0;
    ASSERT_EQ(ToviGetEepromSize(handle, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, 4096u);

    // One word past the checksummed ones, one inside them.
    ASSERT_EQ(ToviWriteEeprom16(handle, 0x40, 0x1234), TOVI_SUCCESS);
    ASSERT_EQ(ToviWriteEeprom16(handle, 0x20, 0x0101), TOVI_SUCCESS);
    ASSERT_EQ(ToviUpdateEepromChecksum(handle), TOVI_SUCCESS);
    EXPECT_EQ(PartWrites(), (std::vector<std::tuple<uint16_t, uint16_t, std::string>>{
                                {0x40, 0x1234, "spi"}, {0x20, 0x0101, "spi"}, {kChecksumWord, 0x044B, "spi"}}));
    std::map<uint16_t, uint16_t> words = PartWords();
    uint16_t sum = 0;
    for (const auto& [word, value] : words) sum = static_cast<uint16_t>(sum + value);
    EXPECT_EQ(sum, 0xBABA);
    UINT16 value = 0;
    EXPECT_EQ(ToviReadEeprom16(handle, 0x40, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x1234);

    EXPECT_EQ(ToviResetLink(handle, nullptr, nullptr), TOVI_SUCCESS);
    TOVI_LINK_STATE state{};
    EXPECT_EQ(ToviGetLinkState(handle, &state), TOVI_SUCCESS);
    EXPECT_TRUE(state.LinkEstablished);
    EXPECT_EQ(state.LinkSpeedDuplex, TOVI_1000_FULL);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

}  // namespace
