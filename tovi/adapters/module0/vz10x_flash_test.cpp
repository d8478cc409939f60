// Module 0's flash size as the EEPROM configures it, and the EEPROM validity it rests on, on a VZ121 whose adapter
// type is set to the one under test (the size rules differ by type only).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"

namespace {

constexpr UINT32 kNvm = 0x20000000;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdEepromValid = 1u << 8;

class Vz10xFlashSizeTest : public vz10x_test::Vz10xAdapterTest {
protected:
    void SetUp() override {
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0,
                       R"({"registers": {"0x0010": "0x1100"},
                           "eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 256, "eerd": {}}})",
                       kNvm),
                  TOVI_SUCCESS);
    }
    // The EEPROM holding these words, zeros elsewhere, and word 0x3F making words 0x00-0x3F sum to 0xBABA (or not).
    void Words(std::initializer_list<std::pair<unsigned, UINT16>> given, bool valid = true) {
        std::vector<uint16_t>& words = sim::gbe::FindPart<sim::gbe::EepromPart>(*gbe_)->Words();
        std::fill(words.begin(), words.end(), 0);
        UINT16 sum = 0;
        for (const auto& [word, value] : given) {
            words[word] = value;
            sum = static_cast<UINT16>(sum + value);
        }
        words[0x3F] = static_cast<UINT16>(0xBABA - sum + (valid ? 0 : 1));
    }
};

TEST_F(Vz10xFlashSizeTest, TheSizeCodeAndTheFirmwareBitOfEachType) {
    const struct {
        const char* name;
        TOVI_MAC_TYPE type;
        std::initializer_list<std::pair<unsigned, UINT16>> words;
        UINT32 size;
    } cases[] = {
        {"type 7: bits 10:9 of word 0x0F", 7, {{0x0F, 0x0700}}, 0x80000},
        {"type 7: bit 8 not counted", 7, {{0x0F, 0x0100}}, 0x10000},
        {"type 60: bits 10:8 of word 0x0F", 60, {{0x0F, 0x0500}}, 0x200000},
        {"type 62: 256 KB, no cut below type 64", 62, {{0x0F, 0x0200}}, 0x40000},
        {"type 64: word 0x0F bit 5 clear cuts 128 KB", 64, {{0x0F, 0x0200}}, 0x20000},
        {"type 64: bit 5 set keeps the size", 64, {{0x0F, 0x0220}}, 0x40000},
        {"type 64: below 256 KB nothing is cut", 64, {{0x0F, 0x0100}}, 0x20000},
        {"type 65: bits 3:1 of word 0x28, bit 0 set", 65, {{0x28, 0x0007}}, 0x80000},
        {"type 65: bit 0 clear cuts 128 KB", 65, {{0x28, 0x0006}}, 0x60000},
        {"type 67: word 0x0F code, word 0x28 bit 0 clear", 67, {{0x0F, 0x0300}}, 0x60000},
        {"type 68: bits 2:0 of word 0x11", 68, {{0x11, 0x0004}, {0x28, 0x0001}}, 0x100000},
        {"type 68: a code below 3 gives 64 KB", 68, {{0x11, 0x0002}, {0x28, 0x0001}}, 0x10000},
        {"type 68: code 3, bit 0 clear", 68, {{0x11, 0x0003}}, 0x60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Words(c.words);
        Adapter().ToviMacType = c.type;
        EXPECT_EQ(_ToviVz10xGetEepromFlashSize(&Adapter()), c.size);
    }
}

TEST_F(Vz10xFlashSizeTest, AnEepromThatIsNotValidGives64Kb) {
    Words({{0x0F, 0x0700}}, false);
    EXPECT_EQ(_ToviVz10xIsEepromValid(&Adapter()), FALSE);
    EXPECT_EQ(_ToviVz10xGetEepromFlashSize(&Adapter()), 0x10000u);
    Words({{0x0F, 0x0700}});
    ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
    EXPECT_EQ(_ToviVz10xIsEepromValid(&Adapter()), TRUE);
    EXPECT_EQ(Traces(TOVI_DEBUG_FLASH),
              (std::vector<std::string>{"Entering _ToviVz10xIsEepromValid\n", "Validating EEPROM checksum\n"}));
}

TEST_F(Vz10xFlashSizeTest, AnOnboardNvmFlashIsValidByEecdBit8Alone) {
    Words({{0x0F, 0x0300}}, false);
    Adapter().ToviMacType = 31;
    EXPECT_EQ(_ToviVz10xIsVarnokOnboardNvmFlash(&Adapter()), FALSE) << "an EEPROM, not the flash";
    Hw().nvm.type = kevra_nvm_flash_hw;
    EXPECT_EQ(_ToviVz10xIsVarnokOnboardNvmFlash(&Adapter()), TRUE);
    ASSERT_EQ(ToviWriteMacRegister32(h_, kEecd, kEecdEepromValid), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xIsEepromValid(&Adapter()), TRUE) << "whatever the checksum";
    ASSERT_EQ(ToviWriteMacRegister32(h_, kEecd, 0), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xIsEepromValid(&Adapter()), FALSE);
    Adapter().ToviMacType = 60;
    EXPECT_EQ(_ToviVz10xIsVarnokOnboardNvmFlash(&Adapter()), FALSE) << "only types 30 and 31";
}

}  // namespace
