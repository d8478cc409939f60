// The vz126 flash in its protected mode: module updates from a combined image (the firmware through the
// controller's authentication on 0x12108 and the free-area words moved after it), the whole-image write made of
// module updates, and the verify that skips the board's own words, against the simulated chip and shadow RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_flash_vz126_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"

namespace {

// Shadow-RAM words: word, value.
using WordList = std::vector<std::pair<unsigned, UINT16>>;

constexpr TOVI_STATUS kReadFailed = 0xC86A2011;
constexpr TOVI_STATUS kBadImage = 0xC86A2039;
constexpr TOVI_STATUS kPreviousUpdateFailed = 0xC86A203A;
constexpr TOVI_STATUS kAuthenticationTimeout = 0xC86A203B;
constexpr TOVI_STATUS kFlashTooSmall = 0xC86A203F;
constexpr UINT32 kUpdateRegister = 0x12108;
constexpr UINT8 kOld = 0x5A;
// Word 0x12: bank 0 valid (bits 15:14 = 01), 2,048 words (bits 13:10 = 5) and the field filled in (bits 4:0).
constexpr UINT16 kSizeWord = 0x541F;

// Where the progress callback writes.
std::vector<UINT32>* g_progress = nullptr;
void RecordProgress(UINT32 percent) {
    g_progress->push_back(percent);
}

// A byte of a module laid in an image, varying with its offset.
constexpr UINT8 ModuleByte(UINT32 offset) {
    return static_cast<UINT8>((offset * 7 + 3) ^ (offset >> 8));
}

// A combined image of `size` bytes: bank 0 valid (word 0x12 bits 15:14 = 01) and `words` in it, then
// ModuleByte(offset) at every byte from 0x2000 on.
std::vector<UINT8> Combo(UINT32 size, const WordList& words) {
    std::vector<UINT8> image(size, 0);
    for (UINT32 i = 0x2000; i < size; ++i) image[i] = ModuleByte(i);
    const auto lay = [&](unsigned word, UINT16 value) {
        image.at(word * 2) = static_cast<UINT8>(value);
        image.at(word * 2 + 1) = static_cast<UINT8>(value >> 8);
    };
    lay(0x12, 0x4000);
    for (const auto& [word, value] : words) lay(word, value);
    return image;
}

class Vz126UpdateTest : public vz126_flash_test::Vz126FlashTest {
protected:
    ~Vz126UpdateTest() override { g_progress = nullptr; }
    // A protected-mode vz126 with a chip of 0x10000 << `exponent` bytes, all kOld, its shadow RAM as OpenVz126
    // lays it with `words` on top (word 0x3F brought to the checksum again) and EECD's size field (bits 14:11 = 5)
    // giving the shadow RAM's 2,048 words; `flashKeys` and `shadowRamKeys` further members of the "flash" and
    // "shadow_ram" objects.
    void OpenProtected(unsigned exponent, const WordList& words, const std::string& flashKeys = "",
                       const std::string& shadowRamKeys = "") {
        const unsigned size = 0x10000u << exponent;
        Install(KEVRA_DEV_ID_VZ126_0,
                R"({"registers": {"0x0010": "0x2800"},
                    "eeprom": {"protocol": "spi", "address_bits": 16, "word_count": 2048},
                    "shadow_ram": {"flash_present": true, "write_us": 1, "commit_us": 100)" +
                    shadowRamKeys + R"(},
                    "flash": {"pins_at": "0x1201C", "flsw": {}, "jedec_id": "0xEF4013", "secure_mode": true, "size": )" +
                    std::to_string(size) + R"(, "size_exponent": )" + std::to_string(exponent) + flashKeys + "}}");
        ASSERT_FALSE(HasFatalFailure());
        LayWords({{0x12, kSizeWord}});
        ASSERT_EQ(OpenInstalled(vz126_flash_test::kFlashAndNvmFlags), TOVI_SUCCESS);
        std::vector<uint16_t>& shadow = ShadowWords();
        for (const auto& [word, value] : words) shadow.at(word) = value;
        UINT16 sum = 0;
        for (unsigned word = 0; word < 0x3F; ++word) sum = static_cast<UINT16>(sum + shadow[word]);
        shadow[0x3F] = static_cast<UINT16>(0xBABA - sum);
        ASSERT_EQ(ToviGetFlashProgrammingMode(h_), TOVI_FLASH_MODE_PROTECTED);
        std::fill(Flash().Bytes().begin(), Flash().Bytes().end(), kOld);
        Forget();
        ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
    }
    UINT16 Word(unsigned word) { return ShadowWords().at(word); }
    // The chip's bytes [offset, offset + length).
    std::vector<UINT8> Chip(UINT32 offset, UINT32 length) {
        const std::span<uint8_t> bytes = Flash().Bytes().subspan(offset, length);
        return {bytes.begin(), bytes.end()};
    }
    static std::vector<UINT8> Part(const std::vector<UINT8>& image, UINT32 offset, UINT32 length) {
        return {image.begin() + offset, image.begin() + offset + length};
    }
    bool ChipIs(UINT32 offset, UINT32 length, UINT8 value) {
        const std::vector<UINT8> bytes = Chip(offset, length);
        return std::all_of(bytes.begin(), bytes.end(), [value](UINT8 byte) { return byte == value; });
    }
    // The shadow-RAM words written since the last Forget(), in order: word, data.
    std::vector<std::pair<int64_t, UINT16>> ShadowWrites() const {
        std::vector<std::pair<int64_t, UINT16>> writes;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_shadow_ram_write")) {
            writes.emplace_back(event.value, le::Read16Or(event.data, 0, 0xDEAD));
        }
        return writes;
    }
    std::vector<std::pair<int64_t, UINT16>> WritesOfWords(std::initializer_list<int64_t> words) const {
        std::vector<std::pair<int64_t, UINT16>> writes;
        for (const auto& write : ShadowWrites()) {
            if (std::find(words.begin(), words.end(), write.first) != words.end()) writes.push_back(write);
        }
        return writes;
    }
    // A line the log received under the flash mask (the log ends each line).
    bool Traced(const std::string& text) {
        const std::vector<std::string> traces = Traces(TOVI_DEBUG_FLASH);
        return std::find(traces.begin(), traces.end(), text + "\n") != traces.end();
    }
};

// ---- the firmware update ----

// The running firmware at word 0x10, the free area at word 0x40, 0x41 blocks of 4 KB each; where the new firmware
// goes and the free-area pointer written before and after it.
struct Placement {
    const char* name;
    WordList device;
    WordList image;
    UINT32 location;
    UINT16 firstFreeArea;
    UINT16 finalFreeArea;
};
void PrintTo(const Placement& c, std::ostream* out) {
    *out << c.name;
}

class Vz126FirmwarePlacementTest : public Vz126UpdateTest, public testing::WithParamInterface<Placement> {};

TEST_P(Vz126FirmwarePlacementTest, TheFirmwareGoesWhereItMissesTheRunningOneAndTheFreeAreaFollows) {
    const Placement& c = GetParam();
    OpenProtected(3, c.device, R"(, "authentication": {"us": 1000})");
    constexpr UINT32 kImageSize = 0x30000;
    constexpr UINT32 kLength = 0x2000;
    std::vector<UINT8> image = Combo(kImageSize, c.image);
    const UINT32 imageFirmware = (static_cast<UINT32>(image[0x20] | image[0x21] << 8) & 0x7FFF) << 12;

    ASSERT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, image.data(), kImageSize), TOVI_SUCCESS);

    EXPECT_EQ(Chip(c.location, kLength), Part(image, imageFirmware, kLength));
    EXPECT_TRUE(ChipIs(c.location + kLength, 0x1000, kOld)) << "nothing past the new firmware";
    EXPECT_EQ(Flash().Authentications(), 1u);
    const std::vector<std::pair<int64_t, UINT16>> moved = WritesOfWords({0x40, 0x41});
    const std::vector<std::pair<int64_t, UINT16>> expected = {
        {0x40, c.firstFreeArea}, {0x40, c.finalFreeArea}, {0x41, 0x0002}};
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(Word(0x40), c.finalFreeArea);
    EXPECT_EQ(Word(0x41), 0x0002);
}

// Every image: 0x30000 bytes with 0x2000 bytes of firmware (word 0x41 = 2); the running firmware 0x10000 bytes
// (word 0x41 = 0x10).
INSTANTIATE_TEST_SUITE_P(Layouts, Vz126FirmwarePlacementTest,
                         testing::Values(
                             // C = N = 0x10000: past the running firmware, at 0x20000; the free area is N.
                             Placement{"OverTheRunningOneMovesPastIt",
                                       {{0x10, 0x8010}, {0x40, 0x8020}, {0x41, 0x0010}},
                                       {{0x10, 0x8010}, {0x40, 0x8020}, {0x41, 0x0002}},
                                       0x20000,
                                       0x8020,
                                       0x8010},
                             // N = 0x10000, C = 0x20000: at N; the free area follows it.
                             Placement{"BelowTheRunningOneStaysAtTheLowestOffset",
                                       {{0x10, 0x8020}, {0x40, 0x8010}, {0x41, 0x0010}},
                                       {{0x10, 0x8010}, {0x40, 0x8030}, {0x41, 0x0002}},
                                       0x10000,
                                       0x8010,
                                       0x8012},
                             // C - N = 0x2000, the new firmware's length: it ends where the running one starts.
                             Placement{"EndingWhereTheRunningOneStartsStays",
                                       {{0x10, 0x8012}, {0x40, 0x8030}, {0x41, 0x0010}},
                                       {{0x10, 0x8010}, {0x40, 0x8030}, {0x41, 0x0002}},
                                       0x10000,
                                       0x8010,
                                       0x8012},
                             // N = 0x18000 inside the running firmware [0x10000, 0x20000): moved past it too.
                             Placement{"IntoTheRunningOnesTailMovesPastIt",
                                       {{0x10, 0x8010}, {0x40, 0x8030}, {0x41, 0x0010}},
                                       {{0x10, 0x8018}, {0x40, 0x8030}, {0x41, 0x0002}},
                                       0x20000,
                                       0x8020,
                                       0x8018},
                             // N = 0x20000, where the running firmware ends: stays.
                             Placement{"RightAfterTheRunningOneStays",
                                       {{0x10, 0x8010}, {0x40, 0x8030}, {0x41, 0x0010}},
                                       {{0x10, 0x8020}, {0x40, 0x8030}, {0x41, 0x0002}},
                                       0x20000,
                                       0x8020,
                                       0x8022}),
                         vz10x_test::CaseName());

// The running firmware at 0x10000 (0x10000 bytes), the free area at 0x20000 and the image's 0x2000 bytes of
// firmware (from its offset 0x10000) going to 0x20000.
const WordList kRunning = {{0x00, 0x1100}, {0x01, 0x3322}, {0x02, 0x5544},
                           {0x10, 0x8010}, {0x40, 0x8020}, {0x41, 0x0010}};
const WordList kNewFirmware = {{0x10, 0x8010}, {0x40, 0x8020}, {0x41, 0x0002}};

TEST_F(Vz126UpdateTest, TheAuthenticationStartsAfterTheWriteAndTheMacAddressIsPutBack) {
    OpenProtected(3, kRunning, R"(, "authentication": {"us": 1000})");
    std::vector<UINT8> image = Combo(0x20000, kNewFirmware);

    ASSERT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, image.data(), 0x20000), TOVI_SUCCESS);

    std::vector<vz10x_test::RegisterAccess> starts;
    for (const vz10x_test::RegisterAccess& access : Writes()) {
        if (access.offset == kUpdateRegister) starts.push_back(access);
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].value, 0x80000000u) << "bit 31 set, bit 29 cleared";
    // The MAC address words written back as they were, before the free area moves.
    const std::vector<std::pair<int64_t, UINT16>> mac = WritesOfWords({0x00, 0x01, 0x02});
    const std::vector<std::pair<int64_t, UINT16>> expected = {{0x00, 0x1100}, {0x01, 0x3322}, {0x02, 0x5544}};
    EXPECT_EQ(mac, expected);
    EXPECT_TRUE(Traced("FW image authenticated."));
}

TEST_F(Vz126UpdateTest, TheAuthenticationIsPolledEvery200MillisecondsFor5Seconds) {
    struct Case {
        unsigned authenticationUs;
        TOVI_STATUS status;
    };
    // Read at 200 ms after the start and every 200 ms up to 5,000 ms: 25 reads.
    for (const Case& c : {Case{4'900'000, TOVI_SUCCESS}, Case{5'100'000, kAuthenticationTimeout}}) {
        SCOPED_TRACE(c.authenticationUs);
        Close();
        OpenProtected(3, kRunning, R"(, "authentication": {"us": )" + std::to_string(c.authenticationUs) + "}");
        std::vector<UINT8> image = Combo(0x20000, kNewFirmware);
        EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, image.data(), 0x20000), c.status);
        if (c.status != TOVI_SUCCESS) {
            unsigned reads = 0;
            bool started = false;
            for (const sim::gbe::Access& access : gbe_->Log()) {
                if (access.offset != kUpdateRegister) continue;
                if (access.write) started = true;
                if (started && !access.write) reads += access.count;
            }
            EXPECT_EQ(reads, 25u);
            EXPECT_TRUE(Traced("FW authentication timeout."));
        }
    }
}

struct Outcome {
    const char* name;
    const char* flashKeys;
    const char* shadowRamKeys;
    TOVI_STATUS status;
    bool written;
    unsigned authentications;
    UINT16 freeArea;
    UINT16 freeAreaSize;
};
void PrintTo(const Outcome& c, std::ostream* out) {
    *out << c.name;
}

class Vz126AuthenticationTest : public Vz126UpdateTest, public testing::WithParamInterface<Outcome> {};

TEST_P(Vz126AuthenticationTest, OnlyAnAuthenticatedFirmwareMovesTheFreeArea) {
    const Outcome& c = GetParam();
    OpenProtected(3, kRunning, c.flashKeys, c.shadowRamKeys);
    std::vector<UINT8> image = Combo(0x20000, kNewFirmware);

    EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, image.data(), 0x20000), c.status);

    EXPECT_EQ(Chip(0x20000, 0x2000) == Part(image, 0x10000, 0x2000), c.written);
    if (!c.written) {
        EXPECT_TRUE(ChipIs(0x20000, 0x2000, kOld));
    }
    EXPECT_TRUE(ChipIs(0x10000, 0x10000, kOld)) << "the running firmware";
    EXPECT_EQ(Flash().Authentications(), c.authentications);
    EXPECT_EQ(Word(0x40), c.freeArea);
    EXPECT_EQ(Word(0x41), c.freeAreaSize);
}

INSTANTIATE_TEST_SUITE_P(
    Results, Vz126AuthenticationTest,
    testing::Values(Outcome{"Authenticated", R"(, "authentication": {})", "", TOVI_SUCCESS, true, 1, 0x8010, 0x0002},
                    Outcome{"PreviousUpdateFailed", R"(, "authentication": {"previous": "failed"})", "",
                            kPreviousUpdateFailed, false, 0, 0x8020, 0x0010},
                    Outcome{"PreviousNvmDumpUnfinished", R"(, "authentication": {})",
                            R"(, "previous_commit_never": true)", kPreviousUpdateFailed, false, 0, 0x8020, 0x0010},
                    Outcome{"BadImage", R"(, "authentication": {"result": "bad"})", "", kBadImage, true, 1, 0x8020,
                            0x0010},
                    Outcome{"NoAnswer", R"(, "authentication": {"result": "never"})", "", kAuthenticationTimeout, true,
                            1, 0x8020, 0x0010}),
    vz10x_test::CaseName());

TEST_F(Vz126UpdateTest, AFlashTooSmallForTheMovedFirmwareAndItsMdnsAreaIsRefusedBeforeAnyWrite) {
    struct Case {
        UINT16 mdns;
        TOVI_STATUS status;
    };
    // Running: 0x8000 bytes from 0x10000. New: 0x8000 bytes moved to 0x18000, ending exactly at the 128 KB flash's
    // end.
    for (const Case& c : {Case{0x0001, kFlashTooSmall}, Case{0x0000, TOVI_SUCCESS}}) {
        SCOPED_TRACE(c.mdns);
        Close();
        OpenProtected(1, {{0x10, 0x8010}, {0x40, 0x8018}, {0x41, 0x0008}}, R"(, "authentication": {})");
        std::vector<UINT8> image = Combo(0x18000, {{0x10, 0x8010}, {0x40, 0x8018}, {0x41, 0x0008}});
        image[0x10000 + 0x52] = static_cast<UINT8>(c.mdns);
        image[0x10000 + 0x53] = static_cast<UINT8>(c.mdns >> 8);

        EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, image.data(), 0x18000), c.status);

        if (c.status == kFlashTooSmall) {
            EXPECT_TRUE(ShadowWrites().empty());
            EXPECT_TRUE(ChipIs(0x18000, 0x8000, kOld));
            EXPECT_EQ(Flash().Authentications(), 0u);
            EXPECT_TRUE(Traced("Flash device too small"));
        } else {
            EXPECT_EQ(Chip(0x18000, 0x8000), Part(image, 0x10000, 0x8000));
            EXPECT_TRUE(Traced("mDNS size is incorrect"));
        }
    }
}

// ---- other modules ----

TEST_F(Vz126UpdateTest, AnUpdateAtAnOffsetWritesTheCurrentModuleWithTheImagesBytesLaidIn) {
    // The free area: 8 KB at 0x20000 on the device; 4 KB at 0x3000 in the image.
    OpenProtected(3, {{0x10, 0x8010}, {0x40, 0x8020}, {0x41, 0x0002}});
    for (UINT32 i = 0; i < 0x2000; ++i) Flash().Bytes()[0x20000 + i] = static_cast<UINT8>(i >> 4);
    const std::vector<UINT8> before = Chip(0x20000, 0x2000);
    std::vector<UINT8> image = Combo(0x4000, {{0x40, 0x8003}, {0x41, 0x0001}});

    ASSERT_EQ(_ToviVz126UpdateFlashModule(h_, TOVI_FLASH_MODULE_FREE_AREA_1, 0x800, image.data(), 0x4000),
              TOVI_SUCCESS);

    EXPECT_EQ(Chip(0x20000, 0x800), Part(before, 0, 0x800));
    EXPECT_EQ(Chip(0x20800, 0x1000), Part(image, 0x3000, 0x1000));
    EXPECT_EQ(Chip(0x21800, 0x800), Part(before, 0x1800, 0x800));
    EXPECT_TRUE(ChipIs(0x22000, 0x1000, kOld));
    EXPECT_EQ(Flash().Authentications(), 0u);

    Forget();
    EXPECT_EQ(_ToviVz126UpdateFlashModule(h_, TOVI_FLASH_MODULE_FREE_AREA_1, 0x1000, image.data(), 0x4000),
              TOVI_INVALID_PARAMETER)
        << "an offset at the image module's end";
    EXPECT_TRUE(Traced("Error: Requested Offset is bigger than BufferSize."));
}

TEST_F(Vz126UpdateTest, AModuleTheImageHasNoPointerForIsSkippedWithoutAWrite) {
    struct Case {
        TOVI_FLASH_MODULES module;
        WordList image;
        TOVI_STATUS status;
    };
    const Case cases[] = {
        // The firmware right after the banks: no option ROM.
        {TOVI_FLASH_MODULE_OPTION_ROM, {{0x10, 0x8002}, {0x40, 0x8010}, {0x41, 0x0001}}, TOVI_SUCCESS},
        {TOVI_FLASH_MODULE_FREE_AREA_1, {{0x10, 0x8010}, {0x40, 0xFFFF}, {0x41, 0x0001}}, TOVI_SUCCESS},
        {TOVI_FLASH_MODULE_FREE_AREA_1, {{0x10, 0x8010}, {0x40, 0x0000}, {0x41, 0x0001}}, TOVI_SUCCESS},
        {TOVI_FLASH_MODULE_MANAGEABILITY, {{0x10, 0x8010}, {0x40, 0x8020}, {0x41, 0x0001}}, TOVI_INVALID_PARAMETER},
    };
    // 2 MB: the option ROM is a module.
    OpenProtected(5, {{0x10, 0x8010}, {0x40, 0x8020}, {0x41, 0x0001}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.module << " " << c.image[1].second);
        std::vector<UINT8> image = Combo(0x30000, c.image);
        EXPECT_EQ(ToviUpdateFlashModule(h_, c.module, image.data(), 0x30000), c.status);
        EXPECT_TRUE(ChipIs(0, 0x200000, kOld));
        EXPECT_TRUE(ShadowWrites().empty());
    }
}

// ---- the protected image write ----

struct WholeImage {
    const char* name;
    WordList image;
    UINT32 optionRomLength;
    UINT32 firmware;
    std::vector<UINT32> progress;
    UINT16 freeArea;
};
void PrintTo(const WholeImage& c, std::ostream* out) {
    *out << c.name;
}

class Vz126ProtectedImageTest : public Vz126UpdateTest, public testing::WithParamInterface<WholeImage> {};

TEST_P(Vz126ProtectedImageTest, TheOptionRomIsWrittenInPlaceAndTheFirmwareThroughTheAuthentication) {
    const WholeImage& c = GetParam();
    // 2 MB; the option ROM [0x2000, 0x4000), the free area at 0x4000, the running firmware (8 KB) at 0x8000.
    OpenProtected(5, {{0x10, 0x8008}, {0x40, 0x8004}, {0x41, 0x0002}}, R"(, "authentication": {})");
    std::vector<UINT8> image = Combo(0x8000, c.image);
    std::vector<UINT32> progress;
    g_progress = &progress;

    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), 0x8000, RecordProgress), TOVI_SUCCESS);

    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(Chip(0x2000, c.optionRomLength), Part(image, 0x2000, c.optionRomLength));
    EXPECT_EQ(Chip(c.firmware, 0x2000), Part(image, c.firmware, 0x2000));
    EXPECT_TRUE(ChipIs(0x8000, 0x2000, kOld)) << "the running firmware";
    EXPECT_EQ(Flash().Authentications(), 1u);
    EXPECT_EQ(Flash().FlswDeviceErases(), 0u);
    EXPECT_EQ(Word(0x40), c.freeArea);
}

INSTANTIATE_TEST_SUITE_P(
    OptionRoms, Vz126ProtectedImageTest,
    testing::Values(
        // 0x2000 bytes fit the current area: first, then the firmware at 0x4000.
        WholeImage{
            "FittingFirst", {{0x10, 0x8004}, {0x40, 0x8006}, {0x41, 0x0002}}, 0x2000, 0x4000, {0, 30, 70}, 0x8006},
        // 0x3000 bytes do not: the firmware first (at 0x5000), then the option ROM over the old free area.
        WholeImage{"GrowingAfterTheFirmware",
                   {{0x10, 0x8005}, {0x40, 0x8007}, {0x41, 0x0002}},
                   0x3000,
                   0x5000,
                   {0, 40, 70},
                   0x8007}),
    vz10x_test::CaseName());

// ---- verify ----

// The shadow RAM's pointers: the VPD area at word 0x100 (bytes 0x200-0x5FF), the alternate MAC address at word
// 0x80 (bytes 0x100-0x105), the firmware (4 KB) right after the banks, the free area at 0x3000.
const WordList kVerified = {{0x10, 0x8002}, {0x2F, 0x0100}, {0x37, 0x0080}, {0x40, 0x8003}, {0x41, 0x0001}};

class Vz126VerifyTest : public Vz126UpdateTest {
protected:
    static constexpr UINT32 kImageSize = 0x3000;
    // The chip as the image: bank 0 the shadow RAM's words, bank 1 0xEE, the firmware at 0x2000.
    void OpenVerified(const WordList& words = kVerified) {
        OpenProtected(3, words);
        image_ = Combo(kImageSize, words);
        for (UINT32 i = 0; i < 0x1000; ++i) image_[i] = static_cast<UINT8>(ShadowWords()[i / 2] >> (i % 2 * 8));
        std::fill(image_.begin() + 0x1000, image_.begin() + 0x2000, UINT8{0xEE});
        std::copy(image_.begin(), image_.end(), Flash().Bytes().begin());
    }
    TOVI_STATUS Verify() {
        failOffset_ = 0xDEADBEEF;
        return ToviVerifyFlash(h_, 0, image_.data(), static_cast<UINT32>(image_.size()), &failOffset_, nullptr);
    }
    std::vector<UINT8> image_;
    UINT32 failOffset_ = 0;
};

TEST_F(Vz126VerifyTest, DifferencesInTheBoardsOwnWordsAndAreasPass) {
    OpenVerified();
    ASSERT_EQ(Verify(), TOVI_SUCCESS);
    for (const unsigned word : {0x00u, 0x01u, 0x02u, 0x11u, 0x30u, 0x31u, 0x3Fu, 0x40u, 0x41u}) {
        image_[word * 2] ^= 0xFF;
        image_[word * 2 + 1] ^= 0xFF;
    }
    image_[0x24] ^= 0xFF;  // word 0x12's low byte; the high byte keeps bank 0 valid
    image_[0x200] ^= 1;    // the VPD area's first and last bytes
    image_[0x5FF] ^= 1;
    image_[0x100] ^= 1;  // the alternate MAC address's
    image_[0x105] ^= 1;
    // Word 0x10 too: the image's firmware at byte 0x2800 is compared with the device's at 0x2000.
    image_[0x20] = 0x00;
    image_[0x21] = 0x28;
    image_.resize(0x3800);
    std::copy(Flash().Bytes().begin() + 0x2000, Flash().Bytes().begin() + 0x3000, image_.begin() + 0x2800);
    EXPECT_EQ(Verify(), TOVI_SUCCESS);
}

TEST_F(Vz126VerifyTest, AnyOtherDifferenceFailsAtItsFlashOffset) {
    struct Case {
        UINT32 imageByte;
        TOVI_STATUS status;
    };
    const Case cases[] = {
        {0x0006, kReadFailed},  // word 3
        {0x00FF, kReadFailed},
        {0x0106, kReadFailed},  // around the alternate MAC address
        {0x01FF, kReadFailed},
        {0x0600, kReadFailed},  // around the VPD area
        {0x0FFF, kReadFailed},  // the bank's last byte
        {0x2000, TOVI_INVALID_PARAMETER},
        {0x2FFF, TOVI_INVALID_PARAMETER},  // the firmware's first and last
    };
    OpenVerified();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageByte);
        image_[c.imageByte] ^= 0x01;
        EXPECT_EQ(Verify(), c.status);
        EXPECT_EQ(failOffset_, c.imageByte);
        image_[c.imageByte] ^= 0x01;
    }
    Forget();
    image_[0x2FFF] ^= 0x01;
    (void)Verify();
    EXPECT_TRUE(Traced("Flash verify error at offset 0x2fff"));
}

TEST_F(Vz126VerifyTest, EachSideComparesItsOwnValidBank) {
    struct Case {
        bool flashBank1;
        bool imageBank1;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.flashBank1 << c.imageBank1);
        Close();
        OpenVerified();
        const std::vector<UINT8> bank(image_.begin(), image_.begin() + 0x1000);
        std::vector<UINT8> foreign(0x1000, 0xEE);
        foreign[0x20] = image_[0x20];  // the image's firmware pointer lies at bytes 0x20-0x21 whichever bank
        foreign[0x21] = image_[0x21];
        const auto place = [&](std::span<uint8_t> into, bool bank1) {
            std::copy(bank.begin(), bank.end(), into.begin() + (bank1 ? 0x1000 : 0));
            if (bank1) std::copy(foreign.begin(), foreign.end(), into.begin());
        };
        place(Flash().Bytes(), c.flashBank1);
        place(image_, c.imageBank1);
        EXPECT_EQ(Verify(), TOVI_SUCCESS);
        const UINT32 imageWord3 = (c.imageBank1 ? 0x1000 : 0) + 6;
        image_[imageWord3] ^= 0x01;
        EXPECT_EQ(Verify(), kReadFailed);
        EXPECT_EQ(failOffset_, (c.flashBank1 ? 0x1000u : 0u) + 6);
    }
}

TEST_F(Vz126VerifyTest, AnImageTooShortForWhatItsPointersNameFails) {
    struct Case {
        UINT32 size;
        UINT32 failOffset;
    };
    // Shorter than the bank-validity byte 0x25; than the shadow RAM; than the firmware it points to.
    for (const Case& c : {Case{0x20, 0x25}, Case{0x800, 0x800}, Case{0x2800, 0x2800}}) {
        SCOPED_TRACE(c.size);
        OpenVerified();
        UINT32 failOffset = 0;
        EXPECT_EQ(ToviVerifyFlash(h_, 0, image_.data(), c.size, &failOffset, nullptr), TOVI_INVALID_PARAMETER);
        EXPECT_EQ(failOffset, c.failOffset);
        Close();
    }
}

TEST_F(Vz126VerifyTest, TheOptionRomIsComparedWhenBothSidesHaveOneOfTheSameSize) {
    // The option ROM [0x2000, 0x4000), the firmware (4 KB) at 0x4000, the free area at 0x5000.
    OpenVerified({{0x10, 0x8004}, {0x2F, 0xFFFF}, {0x37, 0xFFFF}, {0x40, 0x8005}, {0x41, 0x0001}});
    image_ = Combo(0x5000, {});
    std::copy(Flash().Bytes().begin(), Flash().Bytes().begin() + 0x2000, image_.begin());
    std::copy(image_.begin(), image_.end(), Flash().Bytes().begin());
    ASSERT_EQ(Verify(), TOVI_SUCCESS);

    image_[0x3FFF] ^= 0x01;
    EXPECT_EQ(Verify(), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(failOffset_, 0x3FFFu);
    image_[0x3FFF] ^= 0x01;

    image_[0x20] = 0x05;  // the image's firmware at 0x5000: its option ROM 0x1000 bytes longer
    image_.resize(0x6000);
    EXPECT_EQ(Verify(), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(failOffset_, 0x2000u);
    EXPECT_TRUE(Traced("Option ROM in file has different size than Option ROM in NVM!"));
}

TEST_F(Vz126VerifyTest, ACorruptFirmwarePointerFailsAtItsWord) {
    OpenVerified({{0x10, 0x8002}, {0x2F, 0xFFFF}, {0x37, 0xFFFF}, {0x40, 0xFFFF}, {0x41, 0x0001}});
    EXPECT_EQ(Verify(), kReadFailed);
    EXPECT_EQ(failOffset_, 0x40u);
    EXPECT_TRUE(Traced("Shadow RAM FW pointer corrupted!"));
}

}  // namespace
