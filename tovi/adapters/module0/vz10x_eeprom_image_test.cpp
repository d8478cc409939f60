// EEPROM images written by module 0: on a VZ121 over the simulated "eeprom" part (the words reaching the part,
// cut to the part or to the image, equal words skipped, the board's address kept, a failing word ending the
// write before the checksum), and over a word array the test shapes for the family rules (the VZ114 on-board
// flash words, the VZ111 locked size word), the buffer variant, the configuration-keeping merge and the erased
// alternate address areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_eeprom_checksum.h"
#include "tovi/adapters/module0/vz10x_eeprom_image_test_support.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/os_i.h"

namespace {

using sim::description::json;
using WordWrite = std::pair<UINT32, UINT16>;

// Init flag passed to Open to ask for NVM set-up. An adapter opened without it reports a size of 0
// and refuses word access, so the tests on the simulated part depend on it.
constexpr UINT32 kNvm = 0x20000000;
// Bit 8 of EECD (register 0x0010). With it set, the settings stored in EECD are taken as they
// stand once the checksum agrees.
constexpr UINT32 kEecdPresent = 0x100;
constexpr TOVI_STATUS kInvalidHandle = 0xC86A2001;
constexpr TOVI_STATUS kBadImage = 0xC86A200B;
constexpr TOVI_STATUS kWriteFailure = 0xC86A200C;
// Expected when a protected block reaches past the image. Checksum validation returns the same
// number for a wrong sum, so the value alone does not tell which step failed.
constexpr TOVI_STATUS kReadFailed = 0xC86A2029;
constexpr TOVI_STATUS kMergeFailed = 0xC86A2037;
// The size is stated in three more places that have to agree with this one: 8 address bits, EECD
// size field 2 (64 << 2 = 256) and the size word below. Change them together.
constexpr UINT32 kPartWords = 256;
// Bits 15:14 = 01 and bits 13:10 = 2: 256 words; bits 4:0 mark the field as filled in.
constexpr UINT16 kSizeWord = 0x481F;
// Words 0 to 2 of the part. They differ from the 0x2000 pattern of Image(), so a test can tell
// which side an address came from.
constexpr std::array<UINT16, 3> kBoardMac{0x1B00, 0x3C21, 0x5E4D};

// `count` words, the first ones given, word 0x3F making words 0x00-0x3F sum to 0xBABA.
std::vector<UINT16> Checksummed(std::vector<UINT16> words, size_t count) {
    // Word 0x3F is indexed next, so `count` has to be at least 0x40.
    words.resize(count, 0);
    words[0x3F] = 0;
    const unsigned sum = std::accumulate(words.begin(), words.begin() + 0x3F, 0u);
    // The subtraction wraps and the cast keeps the low 16 bits. The part built by OpenVz121 sums
    // to 0x1B00 + 0x3C21 + 0x5E4D + 0x481F = 0xFD8D, so its word 0x3F becomes 0xBD2D.
    words[0x3F] = static_cast<UINT16>(0xBABA - sum);
    return words;
}

// An image of `count` words: 0x2000 + i below word 0x40, the part's size word, 0 from word 0x40 on.
std::vector<UINT16> Image(size_t count) {
    std::vector<UINT16> image(count, 0);
    // Word 0x3F gets the plain pattern value 0x203F, which is not a checksum. A correct sum after
    // a write therefore has to come from the writer and not from the image.
    for (size_t i = 0; i < std::min<size_t>(count, 0x40); ++i) image[i] = static_cast<UINT16>(0x2000 + i);
    // The image states the same size as the part it goes to, so writing it does not change the
    // size the part describes.
    if (count > 0x12) image[0x12] = kSizeWord;
    return image;
}

// ---- on the simulated part ------------------------------------------------------------------------------------------

class Vz10xEepromImageTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // A VZ121 over a 256-word SPI part holding the board's address, its size word and a good checksum; `part`
    // adds keys to the part.
    void OpenVz121(json part = json::object()) {
        // The address goes in first, then the list grows to 0x13 words so that index 0x12 exists
        // for the size word.
        std::vector<UINT16> words(kBoardMac.begin(), kBoardMac.end());
        words.resize(0x13, 0);
        words[0x12] = kSizeWord;
        // This copy stays as the contents from before the write. The tests compare untouched words
        // and the old checksum with it.
        part_ = Checksummed(words, kPartWords);
        part["protocol"] = "spi";
        part["address_bits"] = 8;
        part["words"] = part_;
        // Present bit plus size field 2, which means 256 words. Together with the good checksum,
        // detection can accept these settings without a trial that would write to the part.
        const json options{{"eeprom", part}, {"registers", {{"0x0010", kEecdPresent | 2u << 11}}}};
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, options.dump(), kNvm), TOVI_SUCCESS);
        UINT32 size = 0;
        // The size query runs the detection here, so its register traffic comes before Forget()
        // and does not mix with what a test checks.
        ASSERT_EQ(ToviGetEepromSize(h_, &size), TOVI_SUCCESS);
        ASSERT_EQ(size, kPartWords);
        Forget();
        // Taken last, so PartWrites() counts only what happens after the set-up.
        writesBefore_ = Part().Writes();
    }
    // Dereferences the search result directly, so it may be called only after OpenVz121 has given
    // the controller its part.
    sim::gbe::EepromPart& Part() { return *sim::gbe::FindPart<sim::gbe::EepromPart>(*gbe_); }
    unsigned PartWrites() { return Part().Writes() - writesBefore_; }
    // The word writes that reached the part, as (word, value).
    std::vector<WordWrite> WordWrites() const {
        std::vector<WordWrite> writes;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_eeprom_write")) {
            // An event carries the word number in bytes 0-1 and the value in bytes 2-3, low byte
            // first. Data too short for a word number yields 0xFFFF, which no expected list
            // contains, so the comparison fails instead of reading past the end.
            writes.emplace_back(le::Read16(event.data, 0).value_or(0xFFFF), le::Read16(event.data, 2).value_or(0));
        }
        return writes;
    }
    // The writes of words first to last - 1 with the image's values.
    static std::vector<WordWrite> Loop(const std::vector<UINT16>& image, UINT32 first, UINT32 last) {
        std::vector<WordWrite> writes;
        // `last` must not exceed the image's size, since the index is not checked.
        for (UINT32 i = first; i < last; ++i) writes.emplace_back(i, image[i]);
        return writes;
    }
    UINT16 PartSum() {
        // The range ends before 0x40, so the checksum word itself is in the sum. The cast drops
        // the carries, and a good part gives exactly 0xBABA.
        return static_cast<UINT16>(std::accumulate(Part().Words().begin(), Part().Words().begin() + 0x40, 0u));
    }

    std::vector<UINT16> part_;
    unsigned writesBefore_ = 0;
};

// The three rows cover an image that ends at the checksum word, one that ends inside the part and
// one longer than it. The 300-word image is cut at 256 words and the call still reports success.
TEST_F(Vz10xEepromImageTest, TheImageIsWrittenUpToTheSmallerOfItselfAndThePartThenChecksummed) {
    struct Row {
        size_t imageWords;
        UINT32 written;
    };
    for (const Row& row : {Row{0x40, 0x40}, Row{0x90, 0x90}, Row{300, kPartWords}}) {
        SCOPED_TRACE(row.imageWords);
        // A new part for each row. Otherwise the words left by the previous image would hide a
        // word that was not written.
        Close();
        OpenVz121();
        std::vector<UINT16> image = Image(row.imageWords);
        // The writer takes a pointer it may write through, so the expected values come from a copy
        // made before the call.
        const std::vector<UINT16> given = image;
        // TRUE lets the image's own address words through. The null last argument gives nothing to
        // compare with, so equal words are written as well.
        EXPECT_EQ(ToviWriteEepromImage(h_, image.data(), static_cast<UINT32>(image.size()), TRUE, nullptr),
                  TOVI_SUCCESS);
        std::vector<WordWrite> expected = Loop(given, 0, row.written);
        const std::vector<WordWrite> writes = WordWrites();
        // At least one write has to follow the loop. The check also keeps the slice in the next
        // statement inside the vector.
        ASSERT_GT(writes.size(), expected.size());
        EXPECT_EQ(std::vector<WordWrite>(writes.begin(), writes.begin() + expected.size()), expected);
        // After the loop only the checksum word.
        for (size_t i = expected.size(); i < writes.size(); ++i) EXPECT_EQ(writes[i].first, 0x3Fu);
        // The part's own counter agrees with the recorded events, so no write went unrecorded.
        EXPECT_EQ(PartWrites(), writes.size());
        EXPECT_EQ(PartSum(), 0xBABA);
        // An SPI part is reloaded at the end: CTRL_EXT bit 13.
        const std::vector<vz10x_test::RegisterAccess> registerWrites = Writes();
        // back() on an empty vector is undefined, so this has to stop the test before the two
        // checks below.
        ASSERT_FALSE(registerWrites.empty());
        EXPECT_EQ(registerWrites.back().offset, 0x18u);
        EXPECT_NE(registerWrites.back().value & 0x2000, 0u);
        // Starts at 0x40 because word 0x3F now holds the computed checksum and no longer the
        // image's value.
        for (UINT32 i = 0x40; i < row.written; ++i) EXPECT_EQ(Part().Words()[i], given[i]) << i;
        // Words past a short image keep their old contents: for 0x90 words that is 0x90 to 0xFF.
        // The row of 300 words leaves this loop nothing to do.
        for (UINT32 i = row.written; i < kPartWords; ++i) EXPECT_EQ(Part().Words()[i], part_[i]) << i;
    }
}

// The caller's copy of the current contents decides what is skipped. Image and copy differ in one
// word inside the checksummed range and one beyond it.
TEST_F(Vz10xEepromImageTest, WithTheCurrentContentsOnlyDifferingWordsAreWritten) {
    OpenVz121();
    std::vector<UINT16> image(part_.begin(), part_.begin() + 0x80);
    image[0x05] = 0x0505;
    image[0x70] = 0x7070;
    // Setting the two changed words back makes this equal to the first 0x80 words of the part,
    // which is what the writer expects to be given.
    std::vector<UINT16> current = image;
    current[0x05] = part_[0x05];
    current[0x70] = part_[0x70];
    EXPECT_EQ(ToviWriteEepromImage(h_, image.data(), 0x80, TRUE, current.data()), TOVI_SUCCESS);
    const std::vector<WordWrite> writes = WordWrites();
    // Word 0x3F is the same in image and copy, so the loop skips it and the third write is the
    // checksum step. Word 0x05 went from 0 to 0x0505, which moves the checksum from 0xBD2D to
    // 0xB828. Word 0x70 lies outside the sum.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], (WordWrite{0x05, 0x0505}));
    EXPECT_EQ(writes[1], (WordWrite{0x70, 0x7070}));
    EXPECT_EQ(writes[2].first, 0x3Fu);
    EXPECT_EQ(PartWrites(), 3u);
    EXPECT_EQ(PartSum(), 0xBABA);
}

// With FALSE the address is carried from the board into the caller's image, and words 0 to 2 are
// left out of the write.
TEST_F(Vz10xEepromImageTest, WithoutWriteMacAddressTheBoardsAddressStaysAndComesIntoTheImage) {
    OpenVz121();
    std::vector<UINT16> image = Image(0x40);
    const std::vector<UINT16> given = image;
    EXPECT_EQ(ToviWriteEepromImage(h_, image.data(), 0x40, FALSE, nullptr), TOVI_SUCCESS);
    const std::vector<WordWrite> writes = WordWrites();
    // 0x40 words less the three address words leave 0x3D. Checked first so that the slice below
    // stays in range.
    ASSERT_GE(writes.size(), 0x3Du);
    EXPECT_EQ(std::vector<WordWrite>(writes.begin(), writes.begin() + 0x3D), Loop(given, 3, 0x40));
    // Covers the writes after the loop too, so the checksum step may not touch the address either.
    for (const auto& [word, value] : writes) EXPECT_GE(word, 3u);
    for (UINT32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Part().Words()[i], kBoardMac[i]);
        // The caller's buffer is changed in place: after the call it holds the board's address and
        // no longer 0x2000 to 0x2002.
        EXPECT_EQ(image[i], kBoardMac[i]);
    }
}

TEST_F(Vz10xEepromImageTest, AFailingWordEndsTheWriteWithoutAChecksum) {
    // "not_done" makes the write of word 0x20 fail while the words before it succeed.
    OpenVz121({{"failing_writes", {{"words", {0x20}}, {"how", "not_done"}}}});
    std::vector<UINT16> image = Image(0x40);
    const std::vector<UINT16> given = image;
    EXPECT_EQ(ToviWriteEepromImage(h_, image.data(), 0x40, TRUE, nullptr), kWriteFailure);
    // 0x21 entries, words 0 to 0x20. The failing word is recorded as an attempt, and nothing
    // follows it.
    EXPECT_EQ(WordWrites(), Loop(given, 0, 0x21));
    EXPECT_EQ(PartWrites(), 0x21u);
    // The old checksum stays over partly new contents, because the loop did not get as far as word
    // 0x3F and the checksum step did not run.
    EXPECT_EQ(Part().Words()[0x3F], part_[0x3F]);
}

TEST_F(Vz10xEepromImageTest, NoImageAnEmptyOneOrNoAdapterWritesNothing) {
    OpenVz121();
    std::vector<UINT16> image = Image(0x40);
    // These call the family's functions directly, so the refusals are shown to come from them and
    // not from the general entry point.
    EXPECT_EQ(ToviVz10xWriteEepromImage(h_, nullptr, 0x40, TRUE, nullptr), kBadImage);
    EXPECT_EQ(ToviVz10xWriteEepromImage(h_, image.data(), 0, TRUE, nullptr), kBadImage);
    EXPECT_EQ(_ToviVz12xWriteEepromImage(h_, image.data(), 0, TRUE, nullptr), kBadImage);
    EXPECT_EQ(ToviVz10xWriteEepromImage(nullptr, image.data(), 0x40, TRUE, nullptr), kInvalidHandle);
    EXPECT_EQ(PartWrites(), 0u);
    // A refused call leaves the caller's image alone, address words included.
    EXPECT_EQ(image, Image(0x40));
}

// ---- over a word array --------------------------------------------------------------------------------------------

class Vz10xImageStoreTest : public vz10x_test::Vz10xWordStoreTest {};

// For this chip the writer fills words 0x0F, 0x11, 0x12 and 0x4A from the identified flash, both
// in the caller's image and in what it stores.
TEST_F(Vz10xImageStoreTest, AVz114OnBoardFlashGetsTheChipsParameterWords) {
    struct Row {
        std::string name;
        UINT32 smallSector;
        UINT32 actualSize;
        UINT16 imageWord12;
        UINT16 word11;
        UINT16 word12;
        UINT16 word0F;
    };
    // Word 0x11 takes the sector erase code 0xD8 as its high byte and keeps 0xAB. In word 0x0F
    // bits 11:8 become 0xD for 1 MB and 0xC for 512 KB, so 0x51AB turns into 0x5DAB or 0x5CAB.
    const Row rows[] = {
        // 4,096-byte sectors: bit 2; type 31 adds bits 4 and 7; bits 0 and 1 from the image. 1 MB: 128 << 13.
        {"4k", 4096, 0x100000, 0x0003, 0xD8AB, 0x7E97, 0x5DAB},
        {"4kBitsClear", 4096, 0x100000, 0xFFEC, 0xD8AB, 0x7E94, 0x5DAB},
        {"256", 256, 0x80000, 0x0001, 0xD8AB, 0x7E91, 0x5CAB},
        // No size to give: the image's field stays.
        {"noSize", 4096, 0x40, 0x0000, 0xD8AB, 0x7E94, 0x51AB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Close();
        OpenStore(KEVRA_DEV_ID_VZ114_2, 31, 0x800, TOVI_EEPROM_EMULATED);
        Hw().nvm.type = kevra_nvm_flash_hw;
        // A flash already identified and mapped (flash set-up asked for), so the writer's identification keeps
        // the chip below.
        static UINT8 mapped[1];
        // Set together with the mapped address below. Both have to be in place before the write,
        // or the flash would be identified again and the row's sizes lost.
        Adapter().InitFlags |= 0x40000000;
        TOVI_FLASH_INFORMATION& flash = Adapter().FlashInfo;
        flash.MappedFlashAddress = mapped;
        flash.ActualFlashSize = row.actualSize;
        flash.FlashChipInfo.SmallSectorSize = row.smallSector;
        flash.FlashChipInfo.SmallSectorErase = 0xD8;
        flash.FlashChipInfo.ChipErase = 0xC7;
        // Bit 20 starts out set so that the check after the write can see it being cleared.
        gbe_->Registers().Poke(0x0010, 0x00100000 | kEecdPresent);
        // 0x80 words, so that word 0x4A lies inside the image. The filler 0x1111 shows which bits
        // are replaced.
        std::vector<UINT16> image(0x80, 0x1111);
        image[0x0F] = 0x51AB;
        image[0x11] = 0x12AB;
        image[0x12] = row.imageWord12;
        EXPECT_EQ(ToviWriteEepromImage(h_, image.data(), 0x80, TRUE, nullptr), TOVI_SUCCESS);
        // The array is not a real mapping, so the pointer is taken out again before the adapter is
        // closed.
        flash.MappedFlashAddress = nullptr;
        EXPECT_EQ(image[0x11], row.word11);
        EXPECT_EQ(image[0x12], row.word12);
        EXPECT_EQ(image[0x0F], row.word0F);
        // The chip erase code 0xC7 fills the high byte. The low byte becomes 0, unlike word 0x11,
        // where it is kept.
        EXPECT_EQ(image[0x4A], 0xC700);
        EXPECT_EQ(Word(0x12), row.word12);
        EXPECT_EQ(Word(0x4A), 0xC700);
        // EECD bit 20 cleared before the words go to the flash.
        EXPECT_EQ(gbe_->Registers().Peek(0x0010) & 0x00100000, 0u);
        const std::vector<std::string> traces = Traces(TOVI_DEBUG_EEPROM);
        const bool traced =
            std::ranges::find(traces, "Flash size 0x40 has no size field in word 0Fh; the image's is kept\n") !=
            traces.end();
        // The message appears for the size without a field value and for no other row.
        EXPECT_EQ(traced, row.name == "noSize");
    }
}

TEST_F(Vz10xImageStoreTest, ALockedVz111SizeWordGoesThroughTheUnlockAndTheLoopSkipsIt) {
    OpenStore(KEVRA_DEV_ID_VZ111_0, 20, 0x800, TOVI_EEPROM_MICROWIRE);
    // Each word holds a value derived from its index, so the restored words can be recognised
    // below.
    for (UINT32 i = 0; i < 0x800; ++i) Word(i) = static_cast<UINT16>(0x1000 + i);
    // EECD bit 8: word 0x12 is locked; the firmware releases its semaphore once asked.
    gbe_->Registers().Poke(0x0010, 1u << 8);
    // The semaphore reads as held until a write to register 0x8F00 with bits 0xC0 makes the
    // simulator clear it. Without this change the writer would wait for a release that does not
    // come.
    sim::gbe::RegisterSetup semaphore{.reset = 1};
    semaphore.change = sim::gbe::Change{
        .bits = 1, .to = 0, .afterNs = 0, .never = false, .trigger = sim::gbe::Trigger{.reg = 0x8F00, .bits = 0xC0}};
    gbe_->Registers().Define(0x5B54, semaphore);
    std::array<UINT16, TOVI_VZ111_PATCH_WORDS> patch{};
    patch.fill(0x5A5A);
    // The patch is held outside the adapter, so it is removed again right after the write and does
    // not carry over into other tests.
    ASSERT_EQ(_ToviVz111InstallFirmwarePatch(patch.data(), patch.size()), TOVI_SUCCESS);

    std::vector<UINT16> image(0x40);
    for (UINT32 i = 0; i < image.size(); ++i) image[i] = static_cast<UINT16>(0x1000 + i);
    // With 0x20 this is the only difference from the stored contents. It differs from the current
    // 0x1012, so a plain comparison loop would write it.
    image[0x12] = 0x5803;
    image[0x20] = 0x2020;
    // Copied before the call, because the store changes while the image is being written.
    const std::vector<UINT16> current(store_.words.begin(), store_.words.begin() + 0x40);
    EXPECT_EQ(ToviWriteEepromImage(h_, image.data(), 0x40, TRUE, const_cast<UINT16*>(current.data())), TOVI_SUCCESS);
    (void)_ToviVz111InstallFirmwarePatch(nullptr, 0);

    // The unlock: the patch words, the pointer and the value in the checksum word; after the release both back.
    std::vector<WordWrite> expected;
    // The order matters: the patch words are in place before pointer word 0xF8 is turned to
    // 0x0200, and the pointer is back at 0x10F8 before the words under the patch are restored.
    for (UINT32 i = 0; i < 68; ++i) expected.emplace_back(0x200 + i, 0x5A5A);
    expected.emplace_back(0xF8, 0x0200);
    // The new size word is handed over in word 0x3F. No write in the unlock puts that word back.
    expected.emplace_back(0x3F, 0x5803);
    expected.emplace_back(0xF8, 0x10F8);
    for (UINT32 i = 0; i < 68; ++i) expected.emplace_back(0x200 + i, static_cast<UINT16>(0x1200 + i));
    // The loop: word 0x20 alone differs; word 0x12 is not written again.
    expected.emplace_back(0x20, 0x2020);
    ASSERT_GT(store_.writes.size(), expected.size());
    EXPECT_EQ(std::vector<WordWrite>(store_.writes.begin(), store_.writes.begin() + expected.size()), expected);
    // The writes that remain may not touch the size word a second time.
    for (size_t i = expected.size(); i < store_.writes.size(); ++i) EXPECT_NE(store_.writes[i].first, 0x12u);
}

// Three value ranges show the source of each word: 0xE000 for the EEPROM, 0x1000 for the image and
// 0xB0B0 for the buffer.
TEST_F(Vz10xImageStoreTest, TheBufferVariantKeepsTheOtherPortsAreasOfTheBuffer) {
    struct Row {
        std::string name;
        BOOLEAN writeMac;
    };
    for (const Row& row : {Row{"boardAddress", FALSE}, Row{"imageAddress", TRUE}}) {
        SCOPED_TRACE(row.name);
        Close();
        OpenStore(KEVRA_DEV_ID_VZ123_0, 64, 0x200);
        for (UINT32 i = 0; i < 0x200; ++i) Word(i) = static_cast<UINT16>(0xE000 + i);
        std::vector<UINT16> image(0x180);
        for (UINT32 i = 0; i < image.size(); ++i) image[i] = static_cast<UINT16>(0x1000 + i);
        std::vector<UINT16> buffer(0x140, 0xB0B0);
        // The image is longer than the buffer, so the copy has to stop at 0x140 words.
        EXPECT_EQ(_ToviVz10xWriteEepromImageToBuffer(h_, image.data(), 0x180, row.writeMac, buffer.data(), 0x140),
                  TOVI_SUCCESS);
        for (UINT32 i = 0; i < buffer.size(); ++i) {
            // Kept words hold what the buffer had, not the board's address: three words at each of
            // 0, 0x80, 0xC0 and 0x100. With TRUE all words come from the image.
            const bool kept = !row.writeMac && (i < 3 || (i >= 0x80 && i < 0x83) || (i >= 0xC0 && i < 0xC3) ||
                                                (i >= 0x100 && i < 0x103));
            EXPECT_EQ(buffer[i], kept ? 0xB0B0 : 0x1000 + i) << i;
        }
        // This variant does not write the EEPROM. It also computes no checksum: word 0x3F is
        // expected to be the image's 0x103F.
        EXPECT_TRUE(store_.writes.empty());
    }
}

TEST_F(Vz10xImageStoreTest, TheBufferVariantRefusesMissingArguments) {
    OpenStore(KEVRA_DEV_ID_VZ123_0, 64, 0x200);
    std::vector<UINT16> image(0x40, 1);
    std::vector<UINT16> buffer(0x40, 2);
    // A missing adapter gives 1 here, not the invalid-handle status that the writing functions
    // return.
    EXPECT_EQ(_ToviVz10xWriteEepromImageToBuffer(nullptr, image.data(), 0x40, TRUE, buffer.data(), 0x40), 1u);
    EXPECT_EQ(_ToviVz10xWriteEepromImageToBuffer(h_, nullptr, 0x40, TRUE, buffer.data(), 0x40), kBadImage);
    EXPECT_EQ(_ToviVz10xWriteEepromImageToBuffer(h_, image.data(), 0x40, TRUE, nullptr, 0x40), kBadImage);
    EXPECT_EQ(buffer, std::vector<UINT16>(0x40, 2));
}

// The adapter type alone decides the outcome, since the device stays the same in all rows.
TEST_F(Vz10xImageStoreTest, CarriedAddressesAreTheKeptPortsAndTheAlternateAreaIsErasedAbove64) {
    struct Row {
        TOVI_MAC_TYPE type;
        std::vector<UINT32> carried;
        bool alternateErased;
    };
    const std::vector<UINT32> fourPorts{0, 1, 2, 0x80, 0x81, 0x82, 0xC0, 0xC1, 0xC2, 0x100, 0x101, 0x102};
    const Row rows[] = {
        {60, {0, 1, 2}, false},
        {64, fourPorts, false},
        {65, fourPorts, true},
        {68, {0, 1, 2}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Close();
        OpenStore(KEVRA_DEV_ID_VZ123_0, row.type, 0x200);
        for (UINT32 i = 0; i < 0x200; ++i) Word(i) = static_cast<UINT16>(0xE000 + i);
        std::vector<UINT16> image(0x118);
        for (UINT32 i = 0; i < image.size(); ++i) image[i] = static_cast<UINT16>(0x1000 + i);
        // Word 0x37 points to the alternate address area. It is set for types 60 and 64 too, to
        // show that they leave the area as it is.
        image[0x37] = 0x110;
        EXPECT_EQ(_ToviVZ10xWriteMacAddressToImage(h_, image.data(), 0x118), TOVI_SUCCESS);
        // Three words for each port: 12 for the four ports of type 65. Its area would run from
        // 0x110 to 0x11B, but the image ends at 0x118, so 8 words are erased.
        const UINT32 alternateWords = row.type == 65 ? 12 : 3;
        for (UINT32 i = 0; i < image.size(); ++i) {
            UINT16 expected = i == 0x37 ? 0x110 : static_cast<UINT16>(0x1000 + i);
            if (std::ranges::find(row.carried, i) != row.carried.end()) expected = static_cast<UINT16>(0xE000 + i);
            // The area runs past the image's end: erased inside it only.
            if (row.alternateErased && i >= 0x110 && i < 0x110 + alternateWords) expected = 0xFFFF;
            EXPECT_EQ(image[i], expected) << i;
        }
    }
}

// The address is read before the first write, so a failure there leaves the EEPROM as it was.
TEST_F(Vz10xImageStoreTest, AnAddressThatCannotBeReadStopsTheImageWrite) {
    OpenStore(KEVRA_DEV_ID_VZ121_0, 60, 0x100);
    // Word 1 is the middle of the address: word 0 is read, then the copy fails.
    store_.failingReads = {1};
    std::vector<UINT16> image(0x40, 0x4444);
    EXPECT_EQ(ToviWriteEepromImage(h_, image.data(), 0x40, FALSE, nullptr), kWriteFailure);
    EXPECT_TRUE(store_.writes.empty());
}

// ---- the configuration-keeping write ------------------------------------------------------------------------------

// A walk of the test's own: one block in the image, two in the current contents.
INT32 Global_ImageTag = 0;
// Stands in for the shared code's walk over protected blocks. It tells image and current contents
// apart by the first word of the buffer, so the two sides report different counts.
INT32 UnevenBlocks(kevra_hw*, kevra_nvm_protected_block* Blocks, UINT16* Count, UINT32, UINT16* Buffer, UINT32) {
    const UINT16 count = Buffer != nullptr && Buffer[0] == Global_ImageTag ? 1 : 2;
    // A call without a block array asks for the count alone. The second call fills the array and
    // leaves *Count as it is.
    if (Blocks == nullptr) {
        *Count = count;
        return KEVRA_SUCCESS;
    }
    for (UINT16 i = 0; i < count; ++i)
        Blocks[i] = {static_cast<UINT32>(0x10 + i), kevra_block_user, FALSE, 0, 1, 0xFFFF, nullptr};
    return KEVRA_SUCCESS;
}

// Two ways for the sides to disagree: a block of another size, then another number of blocks. In
// both cases nothing may be merged or written.
TEST_F(Vz10xImageStoreTest, KeepingConfigurationRefusesBlocksThatDoNotMatch) {
    OpenStore(KEVRA_DEV_ID_VZ123_0, 64, 0x200);
    // The real walk, so that the block's size is read from the contents: word 0x3D points to 0x60
    // and the length stands in the word after it.
    Hw().nvm.ops.get_protected_blocks = kevra_get_protected_blocks_VZ123;
    Word(0x3D) = 0x60;
    std::vector<UINT16> image(0x100, 0x1111);
    std::vector<UINT16> current(0x100, 0x2222);
    // The iSCSI area's length in bytes follows its pointer's target: 8 in the image, 12 now.
    image[0x3D] = 0x60;
    image[0x61] = 8;
    current[0x3D] = 0x60;
    current[0x61] = 12;
    const std::vector<UINT16> given = image;
    EXPECT_EQ(ToviWriteEepromImageKeepConfig(h_, image.data(), 0x100, TRUE, current.data(),
                                             kevra_block_iscsi_boot_config, nullptr, 0),
              kMergeFailed);
    EXPECT_EQ(image, given);
    EXPECT_TRUE(store_.writes.empty());

    Hw().nvm.ops.get_protected_blocks = UnevenBlocks;
    // Equals the filler in image[0] and differs from the 0x2222 of the current contents, so the
    // image reports one block and the other side two.
    Global_ImageTag = 0x1111;
    EXPECT_EQ(
        ToviWriteEepromImageKeepConfig(h_, image.data(), 0x100, TRUE, current.data(), kevra_block_all, nullptr, 0),
        kMergeFailed);
    EXPECT_EQ(image, given);
    EXPECT_TRUE(store_.writes.empty());
    // The log ends each line the library printed.
    EXPECT_EQ(Traces(TOVI_DEBUG_EEPROM),
              (std::vector<std::string>{"Block size mismatch at block 0!\n",
                                        "Cannot merge config data with new EEPROM image!\n"}));
    // One entry line for each of the two calls.
    EXPECT_EQ(Traces(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_EEPROM),
              std::vector<std::string>(2, "Entering ToviVz10xWriteEepromImageKeepConfig\n"));
}

// The caller may pass its own block list. Each block's mask says which bits come from the board.
TEST_F(Vz10xImageStoreTest, KeepingConfigurationMergesTheCallersBlocksAndLeavesThemTheirBuffers) {
    OpenStore(KEVRA_DEV_ID_VZ123_0, 64, 0x100);
    std::vector<UINT16> current(0x100);
    for (UINT32 i = 0; i < current.size(); ++i) current[i] = static_cast<UINT16>(0xC000 + i);
    // The store has to hold the same words as `current`, since the merge reads the board's side
    // and the loop compares with the copy.
    std::copy(current.begin(), current.end(), store_.words.begin());
    std::vector<UINT16> image = current;
    for (UINT32 i = 0; i < 0x30; ++i) image[i] = static_cast<UINT16>(0x1000 + i);
    std::array<kevra_nvm_protected_block, 2> blocks{{
        {0x0000, kevra_block_mac_address, FALSE, 0, 3, 0xFFFF, nullptr},
        {0x0024, kevra_block_wol_config, FALSE, 0, 1, 0x0480, nullptr},
    }};
    EXPECT_EQ(ToviWriteEepromImageKeepConfig(h_, image.data(), 0x100, TRUE, current.data(), kevra_block_all,
                                             blocks.data(), 2),
              TOVI_SUCCESS);
    // The address is kept although TRUE was passed, because the address block was merged into the
    // image first.
    for (UINT32 i = 0; i < 3; ++i) EXPECT_EQ(image[i], current[i]);
    // Bits 10 and 7 of word 0x24 are the board's, the rest the image's.
    EXPECT_EQ(image[0x24], (0x1024 & ~0x0480) | (0xC024 & 0x0480));
    ASSERT_NE(blocks[0].buffer, nullptr);
    ASSERT_NE(blocks[1].buffer, nullptr);
    // The buffers hold the board's whole words. The mask is applied while merging, so blocks[1]
    // has 0xC024 and not just bits 10 and 7.
    EXPECT_EQ(std::vector<UINT16>(blocks[0].buffer, blocks[0].buffer + 3),
              (std::vector<UINT16>{0xC000, 0xC001, 0xC002}));
    EXPECT_EQ(blocks[1].buffer[0], 0xC024);
    // The buffers were allocated by the call and now belong to the caller, who has to free them.
    for (kevra_nvm_protected_block& block : blocks) ToviFreeMemory(block.buffer);
    // Only the words the merge left differing reach the EEPROM, then the checksum.
    const std::vector<UINT32> written = WrittenWords();
    // Words 3 to 0x2F differ, which is 0x2D writes. Words 0 to 2 equal the current contents after
    // the merge, so the first write is word 3.
    ASSERT_GE(written.size(), 0x30u - 3u);
    EXPECT_EQ(written.front(), 3u);
    EXPECT_EQ(std::ranges::count(written, 0u), 0);
    EXPECT_EQ(Word(0x24), image[0x24]);
}

// The second block covers words 0x3E to 0x41 of a 0x40-word image. The first one is valid, yet the
// image stays unchanged, so all blocks are checked before any is merged.
TEST_F(Vz10xImageStoreTest, KeepingConfigurationRefusesABlockPastTheImageBeforeMerging) {
    OpenStore(KEVRA_DEV_ID_VZ123_0, 64, 0x100);
    std::vector<UINT16> image(0x40, 0x1111);
    std::vector<UINT16> current(0x40, 0x2222);
    std::array<kevra_nvm_protected_block, 2> blocks{{
        {0x0000, kevra_block_mac_address, FALSE, 0, 3, 0xFFFF, nullptr},
        {0x003E, kevra_block_user, FALSE, 0, 4, 0xFFFF, nullptr},
    }};
    EXPECT_EQ(
        ToviWriteEepromImageKeepConfig(h_, image.data(), 0x40, TRUE, current.data(), kevra_block_all, blocks.data(), 2),
        kReadFailed);
    EXPECT_EQ(image, std::vector<UINT16>(0x40, 0x1111));
    EXPECT_TRUE(store_.writes.empty());
    // A block handled before the failure may already have a buffer, so the list is freed after a
    // refused call as well.
    for (kevra_nvm_protected_block& block : blocks) ToviFreeMemory(block.buffer);
}

// ---- alternate areas of a flash image -----------------------------------------------------------------------------

TEST_F(Vz10xImageStoreTest, AlternateAreasOfBothBanksAreErasedByPortCount) {
    struct Row {
        TOVI_MAC_TYPE type;
        UINT32 words;
        UINT32 erasedPerBank;
    };
    // The last two rows end right before a pointer word. 55 words stop short of word 0x37, so
    // nothing is erased, and 0x837 words leave out the second bank's pointer, so only the first
    // bank is erased.
    const Row rows[] = {{64, 0x1000, 0}, {65, 0x1000, 12}, {67, 0x1000, 12},
                        {68, 0x1000, 3}, {65, 55, 0},      {65, 0x837, 12}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.words);
        Close();
        OpenStore(KEVRA_DEV_ID_VZ123_0, row.type, 0x100);
        // The image is a byte array here but its length is passed in words, hence twice the size.
        std::vector<UINT8> image(2 * row.words, 0x11);
        const auto put = [&image](UINT32 word, UINT16 value) {
            // Drops words past the end, so the same two calls serve the short images.
            if (2 * word + 1 >= image.size()) return;
            image[2 * word] = static_cast<UINT8>(value);
            image[2 * word + 1] = static_cast<UINT8>(value >> 8);
        };
        put(0x37, 0x40);
        // The second bank starts at word 0x800 and its pointer counts from there: 0x50 leads to
        // word 0x850.
        put(0x837, 0x50);
        EXPECT_EQ(_ToviClearAlternateMacAddressToImage(h_, image.data(), row.words), TOVI_SUCCESS);
        // The pointer word itself has to be inside the image, so a length of exactly 0x837 is not
        // enough.
        const bool secondBank = row.words > 0x837;
        for (UINT32 word = 0; word < row.words; ++word) {
            const bool first = word >= 0x40 && word < 0x40 + row.erasedPerBank;
            const bool second = secondBank && word >= 0x850 && word < 0x850 + row.erasedPerBank;
            UINT16 expected = first || second ? 0xFFFF : 0x1111;
            if (word == 0x37 && row.words > 0x37) expected = 0x40;
            if (word == 0x837 && secondBank) expected = 0x50;
            EXPECT_EQ(image[2 * word] | image[2 * word + 1] << 8, expected) << word;
        }
    }
}

}  // namespace
