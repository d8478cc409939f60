// A vz126 with its NVM in a flash: the "eeprom" and "shadow_ram" parts give the 2,048 shadow-RAM words (EECD's
// size field 5), the "flash" part the chip behind the flash software interface (0x12048-0x12050) and the pins at
// 0x1201C.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_test_support.h"

namespace vz126_flash_test {

inline constexpr UINT32 kFlashAndNvmFlags = 0x60000000;

using Words = std::initializer_list<std::pair<unsigned, UINT16>>;

class Vz126FlashTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // `flashKeys` and `shadowRamKeys`: further members of the "flash" and "shadow_ram" objects (JSON without the
    // braces, each starting with a comma when given). The shadow RAM holds `words`, zeros elsewhere, and word 0x3F
    // making words 0x00-0x3F sum to 0xBABA; word 0x11 = 3 and word 0x28 bit 0 configure a flash of 512 KB unless
    // `words` says otherwise.
    TOVI_STATUS OpenVz126(const std::string& flashKeys, Words words = {}, UINT16 device = KEVRA_DEV_ID_VZ126_0,
                          const std::string& shadowRamKeys = "", UINT32 initFlags = kFlashAndNvmFlags) {
        const std::string options =
            R"({"registers": {"0x0010": "0x2800"},
                "eeprom": {"protocol": "spi", "address_bits": 16, "word_count": 2048},
                "shadow_ram": {"flash_present": true, "write_us": 1, "commit_us": 100)" +
            shadowRamKeys + R"(},
                "flash": {"pins_at": "0x1201C", "flsw": {})" +
            flashKeys + "}}";
        Install(device, options);
        if (testing::Test::HasFatalFailure()) return TOVI_INVALID_PARAMETER;
        LayWords(words);
        return OpenInstalled(initFlags);
    }
    sim::gbe::FlashPart& Flash() { return *sim::gbe::FindFlash(*gbe_); }
    std::vector<uint16_t>& ShadowWords() { return sim::gbe::FindPart<sim::gbe::EepromPart>(*gbe_)->Words(); }
    // The shadow RAM as OpenVz126 lays it.
    void LayWords(Words words) {
        std::vector<uint16_t>& shadow = ShadowWords();
        std::fill(shadow.begin(), shadow.end(), 0);
        shadow[0x11] = 0x0003;
        shadow[0x28] = 0x0001;
        for (const auto& [word, value] : words) shadow.at(word) = value;
        UINT16 sum = 0;
        for (unsigned word = 0; word < 0x3F; ++word) sum = static_cast<UINT16>(sum + shadow[word]);
        shadow[0x3F] = static_cast<UINT16>(0xBABA - sum);
    }
    uint64_t NowMs() { return machine_.Clock().MonotonicNs() / 1'000'000; }
};

}  // namespace vz126_flash_test
