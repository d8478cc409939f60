// Module 3's EEPROM adapter layer on a controller it opened itself, over an EEPROM double in the hardware layer's
// EEPROM slots: detection and size, word and buffer statuses, the size word, image writes, the keep-config merge,
// the manageability CRC walk, MAC addresses, the LAN port, versions and ETrack.
#include "tovi/adapters/module3/tanvo_eeprom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

using tanvo_fixture::XgbeAdapter;
using tanvo_fixture::XgbeSetup;

// Runs the adapter layer's EEPROM calls against a vector of words instead of a chip. The functions
// of kPartOps take the hardware layer's slots and work on the Part that g_part points to; a test
// scripts its contents and failures there and reads back what was asked of it. Open installs the
// slots on a new adapter and clears the detection record, so the next size query detects;
// OpenSized fills the record in, so detection is passed over. Table tests assign a new Part for
// each row before they open, and then compare statuses, image words, recorded writes and log
// lines.
constexpr UINT32 kEepromLines = TOVI_DEBUG_EEPROM;
// The statuses are written as numbers, so a code that changes its value in the library fails here
// even when its name stays.
constexpr TOVI_STATUS kInvalid = 1;
constexpr TOVI_STATUS kNotEnoughSpace = 0xC86A0002;
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kBadIndex = 0xC86A200A;
constexpr TOVI_STATUS kBadImage = 0xC86A200B;
constexpr TOVI_STATUS kWriteFailure = 0xC86A200C;
constexpr TOVI_STATUS kFlashBadImage = 0xC86A2010;
constexpr TOVI_STATUS kSizeIncorrect = 0xC86A201B;
constexpr TOVI_STATUS kNotSupported = 0xC86A2026;
constexpr TOVI_STATUS kReadFailed = 0xC86A2029;
constexpr TOVI_STATUS kMergeFailed = 0xC86A2037;

using Words = std::vector<UINT16>;
using WordWrite = std::pair<UINT32, UINT16>;
using WordWrites = std::vector<WordWrite>;

// ---- the EEPROM double ------------------------------------------------------------------------------------------

// An SPI part as the hardware layer's slots see it. A smaller part than the record says aliases (index modulo its
// size); with `width` set, any other address width reads 0xFFFF and loses writes.
struct Part {
    // Has to hold at least one word, since At takes the index modulo the size.
    Words words = Words(4096, 0xFFFF);
    // The three found values are what InitParams puts into the hardware record when nothing is
    // known yet; with OpenSized they play no part.
    tanvo_eeprom_type foundType = tanvo_eeprom_spi;
    UINT16 foundWords = 4096;
    UINT16 foundAddressBits = 16;
    UINT16 width = 0;
    // Status by word offset. A read that fails this way leaves the caller's value untouched and is
    // not counted in reads.
    std::map<UINT32, INT32> readFails;
    // Status by the offset asked for, before any aliasing. The attempt still goes into writes, but
    // the word keeps its old value.
    std::map<UINT32, INT32> writeFails;
    INT32 bufferReadAnswer = 0;  // non-zero: answered without an access
    INT32 bufferWriteAnswer = 0;
    WordWrites writes;  // every word the part was asked to store, in order
    // Counts the reads that succeeded, those made for a checksum included.
    unsigned reads = 0;
    // Read and Write go through InitParams as well, so 0 here means that none of the three was
    // entered with an adapter's record.
    unsigned initCalls = 0;
    unsigned bufferWrites = 0;
    unsigned checksumUpdates = 0;
    // Protected blocks: block i starts at kBlockStart + 0x10 i; its size is word kBlockSizes + i of the image (or
    // the part), 0xFFFF for no block. getBlocksFailAt: the n-th call of get_protected_blocks fails.
    unsigned getBlocksCalls = 0;
    // The calls are counted from 1, so 0 matches none of them and no call fails.
    unsigned getBlocksFailAt = 0;
    bool readBlocksFails = false;
    bool writeBlocksFails = false;
};
// The slots are plain functions without a context argument, so they reach the part through this
// pointer. It allows one part at a time and is valid from SetUp to TearDown.
Part* g_part = nullptr;

constexpr UINT32 kBlockSizes = 0x1F0;
constexpr UINT32 kBlockStart = 0x200;
constexpr UINT32 kBlockRows = 3;

bool Reaches(const tanvo_hw* hw) {
    return g_part->width == 0 || hw->eeprom.address_bits == g_part->width;
}
// On a part of 256 words the index 0x7FFF lands on word 255, because 0x7FFF modulo 0x100 is 0xFF.
// A record that claims too many words therefore sees the same words repeated.
UINT16& At(UINT32 index) {
    return g_part->words[index % g_part->words.size()];
}

INT32 InitParams(tanvo_hw* hw) {
    ++g_part->initCalls;
    // The record is filled once. A type set beforehand by a test stays, and so does
    // tanvo_eeprom_none after a first call that found nothing.
    if (hw->eeprom.type != tanvo_eeprom_uninitialized) return 0;
    hw->eeprom.type = g_part->foundType;
    hw->eeprom.word_size = g_part->foundWords;
    hw->eeprom.address_bits = g_part->foundAddressBits;
    return 0;
}
INT32 Read(tanvo_hw* hw, UINT16 offset, UINT16* data) {
    (void)InitParams(hw);
    // The range is that of the hardware record, not of the vector, so the size the layer has set
    // decides which offsets are answered.
    if (offset >= hw->eeprom.word_size) return -1;
    if (auto fail = g_part->readFails.find(offset); fail != g_part->readFails.end()) return fail->second;
    ++g_part->reads;
    *data = Reaches(hw) ? At(offset) : 0xFFFF;
    return 0;
}
INT32 Write(tanvo_hw* hw, UINT16 offset, UINT16 data) {
    (void)InitParams(hw);
    if (offset >= hw->eeprom.word_size) return -1;
    // Recorded before the failure and width checks, so writes holds attempts: a word that failed
    // or went to the wrong width is listed too.
    g_part->writes.emplace_back(offset, data);
    if (auto fail = g_part->writeFails.find(offset); fail != g_part->writeFails.end()) return fail->second;
    if (Reaches(hw)) At(offset) = data;
    return 0;
}
INT32 ReadBuffer(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    if (g_part->bufferReadAnswer != 0) return g_part->bufferReadAnswer;
    for (UINT32 i = 0; i < words; ++i) {
        // Stops at the first failing word; the words before it are already in the caller's buffer.
        if (const INT32 status = Read(hw, static_cast<UINT16>(offset + i), data + i); status != 0) return status;
    }
    return 0;
}
INT32 WriteBuffer(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    ++g_part->bufferWrites;
    // The call is counted but no word reaches the part, so after a scripted failure the entries in
    // writes come from the word-by-word path.
    if (g_part->bufferWriteAnswer != 0) return g_part->bufferWriteAnswer;
    for (UINT32 i = 0; i < words; ++i) {
        if (const INT32 status = Write(hw, static_cast<UINT16>(offset + i), data[i]); status != 0) return status;
    }
    return 0;
}
// Sums words 0 to 0x3E and answers what is missing to 0xBABA, modulo 0x10000. With 0x0101 in each
// word the sum is 63 * 0x0101 = 0x3F3F, and the result 0xBABA - 0x3F3F = 0x7B7B. A word that
// cannot be read counts as 0.
UINT16 CalcChecksum(tanvo_hw* hw) {
    UINT16 sum = 0;
    for (UINT16 word = 0; word < 0x3F; ++word) {
        UINT16 value = 0;
        (void)Read(hw, word, &value);
        sum = static_cast<UINT16>(sum + value);
    }
    return static_cast<UINT16>(0xBABA - sum);
}
INT32 ValidateChecksum(tanvo_hw* hw, UINT16* out) {
    const UINT16 computed = CalcChecksum(hw);
    UINT16 stored = 0;
    (void)Read(hw, 0x3F, &stored);
    // The computed value is handed out on a mismatch as well, so a caller can report it or store
    // it.
    if (out != nullptr) *out = computed;
    return computed == stored ? 0 : -2;
}
INT32 UpdateChecksum(tanvo_hw* hw) {
    ++g_part->checksumUpdates;
    // Goes through Write, so the checksum shows up in writes as word 0x3F and can be made to fail
    // like another word.
    return Write(hw, 0x3F, CalcChecksum(hw));
}
UINT16 ImageOrPart(const UINT16* image, UINT32 index) {
    // The part's index wraps but the image's does not, so an image given here has to reach past
    // the block sizes at 0x1F0 and the blocks behind them.
    return image != nullptr ? image[index] : At(index);
}
INT32 GetBlocks(tanvo_hw*, tanvo_eeprom_protected_block* blocks, UINT16* count, UINT32 mask, UINT16* image, UINT32) {
    // The counter moves on counting calls and on filling calls alike, so a test can choose which
    // step of the merge fails.
    if (++g_part->getBlocksCalls == g_part->getBlocksFailAt) return -1;
    UINT16 found = 0;
    for (UINT32 row = 0; row < kBlockRows; ++row) {
        const UINT16 size = ImageOrPart(image, kBlockSizes + row);
        // Bit n of the mask selects row n. The blocks found are packed without gaps: mask 0x5
        // gives the ones at 0x200 and 0x220 as entries 0 and 1.
        if ((mask & (1u << row)) == 0 || size == 0xFFFF) continue;
        if (blocks != nullptr) {
            // The caller's count is the capacity of its array. A further block is an error and is
            // not dropped silently.
            if (found == *count) return -25;
            blocks[found] = {.word_address = kBlockStart + 0x10 * row,
                             .block_type = static_cast<tanvo_eeprom_block_type>(1u << row),
                             .pointer = FALSE,
                             .pointed_word_offset = 0,
                             .block_size = size,
                             .word_mask = 0xFFFF,
                             .buffer = nullptr};
        }
        ++found;
    }
    // The count is answered just on the call without an array; a filling call leaves it as the
    // caller set it.
    if (blocks == nullptr) *count = found;
    return 0;
}
INT32 ReadBlocks(tanvo_hw*, tanvo_eeprom_protected_block* blocks, UINT16 count, UINT16* image, UINT32) {
    if (g_part->readBlocksFails) return -1;
    for (UINT16 b = 0; b < count; ++b) {
        // The buffers have to be allocated by the caller between getting the blocks and reading
        // their contents.
        if (blocks[b].buffer == nullptr) return -32;
        for (UINT32 j = 0; j < blocks[b].block_size; ++j)
            blocks[b].buffer[j] = ImageOrPart(image, blocks[b].word_address + j);
    }
    return 0;
}
INT32 WriteBlocks(tanvo_hw*, tanvo_eeprom_protected_block* blocks, UINT16 count, UINT16* image, UINT32) {
    if (g_part->writeBlocksFails) return -1;
    for (UINT16 b = 0; b < count; ++b) {
        // Writes into the image alone and leaves the part as it is, so the merged words reach the
        // part just through the image write that follows.
        for (UINT32 j = 0; j < blocks[b].block_size; ++j) image[blocks[b].word_address + j] = blocks[b].buffer[j];
    }
    return 0;
}

constexpr tanvo_eeprom_operations kPartOps = {
    .init_params = InitParams,
    .read = Read,
    .read_buffer = ReadBuffer,
    .write = Write,
    .write_buffer = WriteBuffer,
    .validate_checksum = ValidateChecksum,
    .update_checksum = UpdateChecksum,
    .calc_checksum = CalcChecksum,
    .get_protected_block_size = nullptr,
    .get_protected_blocks = GetBlocks,
    .read_protected_blocks = ReadBlocks,
    .write_protected_blocks = WriteBlocks,
};

// Word 0x3F makes words 0x00-0x3F sum to 0xBABA.
Words Checksummed(Words words) {
    // The checksum word is left out of the sum, as the range below ends before it. The vector
    // needs at least 64 words; being a copy, the caller's own stays as it was.
    words[0x3F] = 0;
    const unsigned sum = std::accumulate(words.begin(), words.begin() + 0x3F, 0u);
    words[0x3F] = static_cast<UINT16>(0xBABA - sum);
    return words;
}

class TanvoEepromTest : public testing::Test {
protected:
    // A row that assigns a new Part replaces the contents of the same object, so the pointer set
    // here stays good for the whole test.
    void SetUp() override { g_part = &part_; }
    void TearDown() override {
        // Ends the allocation failures that a test may have turned on, before the adapter is taken
        // down.
        os_i_testing::FailHeapAllocationsAfter(-1);
        // Goes before g_part is cleared, because the adapter's slots look up the part through that
        // pointer.
        xgbe_.reset();
        g_part = nullptr;
    }

    // Opened through module 3; the hardware layer knows no EEPROM yet and asks the double.
    void Open(UINT16 device, UINT32 initFlags = TOVI_INIT_FLAG_NVM) {
        // Without this the new adapter would be built while the old one is still open, since the
        // assignment below destroys the old one last.
        xgbe_.reset();
        xgbe_ = std::make_unique<XgbeAdapter>(XgbeSetup{.device = device,
                                                        .initFlags = initFlags,
                                                        .modelOptions = R"({"register_window": "0x40000"})",
                                                        .barBytes = 0x40000,
                                                        .debugMask = TOVI_DEBUG_FUNCTION_ENTRY | kEepromLines,
                                                        .throughModule3 = true});
        ASSERT_EQ(xgbe_->OpenStatus(), TOVI_SUCCESS);
        // The slots can be replaced only now, after the open has built the hardware record.
        Hw().eeprom.ops = kPartOps;
        // InitParams fills the record just for this type, so the values found by the open have to
        // be wiped for the double to be asked.
        Hw().eeprom.type = tanvo_eeprom_uninitialized;
        Hw().eeprom.word_size = 0;
        Hw().eeprom.address_bits = 0;
        Adapter().EepromInfo = {};
        xgbe_->Forget();
    }
    // Detected as `words` words of `type`, so that the size query answers from the record.
    void OpenSized(UINT16 device, UINT16 words = 4096, tanvo_eeprom_type type = tanvo_eeprom_spi) {
        Open(device);
        // Grows a part that is smaller than the size claimed and leaves a larger one alone: 0x8000
        // words turn the default 4096 into 32768, while 64 words change nothing.
        part_.words.resize(std::max<size_t>(part_.words.size(), words), 0xFFFF);
        Hw().eeprom.type = type;
        Hw().eeprom.word_size = words;
        Hw().eeprom.address_bits = 16;
        // Present, Detected and ManuallyDetected together keep the size query from starting a
        // detection, which would add reads and trial writes to the counts that the tests check.
        Adapter().EepromInfo = {.SizeInWords = words,
                                .Type = type == tanvo_flash ? TOVI_EEPROM_EMULATED : TOVI_EEPROM_SPI,
                                .AddressBits = 16,
                                .Present = TRUE,
                                .Detected = TRUE,
                                .PageSize = 0,
                                .ManuallyDetected = TRUE};
    }
    TOVI_ADAPTER_HANDLE H() const { return xgbe_->Handle(); }
    TOVI_ADAPTER_STRUCTURE& Adapter() const { return *static_cast<TOVI_ADAPTER_STRUCTURE*>(xgbe_->Handle()); }
    tanvo_hw& Hw() { return xgbe_->Hw(); }
    UINT32 Size() {
        // Starts from a value no test expects, so a query that succeeds without setting the size
        // does not pass for an empty EEPROM.
        UINT32 size = 0xDEAD;
        EXPECT_EQ(ToviGetEepromSize(H(), &size), TOVI_SUCCESS);
        return size;
    }
    std::vector<std::string> Lines() { return xgbe_->Lines(kEepromLines); }
    bool HasLine(const std::string& text) {
        const std::vector<std::string> lines = Lines();
        // Matches a part of a line, so the text may be given without its line end.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // The writes the part was asked for at these words.
    WordWrites WritesIn(UINT32 first, UINT32 last) const {
        WordWrites in;
        for (const WordWrite& write : part_.writes) {
            // Both ends belong to the range. The order of the writes is kept.
            if (write.first >= first && write.first <= last) in.push_back(write);
        }
        return in;
    }

    Part part_;
    std::unique_ptr<XgbeAdapter> xgbe_;
};

// ---- detection and size -------------------------------------------------------------------------------------------

TEST_F(TanvoEepromTest, WithoutNvmSetUpTheSizeIsZeroAndNothingIsAccessed) {
    // Flags without the NVM bit make the size 0, so word 0 is already out of range for each access
    // below. The single-word calls answer a bad index, the buffer calls an invalid parameter.
    Open(TANVO_DEV_ID_VZ412_SFP, 0);
    EXPECT_EQ(Size(), 0u);
    UINT16 value = 0;
    EXPECT_EQ(ToviReadEeprom16(H(), 0, &value), kBadIndex);
    EXPECT_EQ(ToviWriteEeprom16(H(), 0, 0x1234), kBadIndex);
    UINT16 buffer[2] = {};
    EXPECT_EQ(ToviReadEepromBuffer16(H(), 0, 1, buffer), kInvalid);
    EXPECT_EQ(ToviWriteEepromBuffer16(H(), 0, 1, buffer), kInvalid);
    // The size code of no EEPROM would put 0xFA over bits 8-15.
    UINT16 sizeWord = 0;
    EXPECT_EQ(ToviCalculateEepromSizeWord(H(), &sizeWord), kSizeIncorrect);
    // With no entry into the init, read or write slot, the refusals above were decided from the
    // size alone.
    EXPECT_EQ(part_.initCalls, 0u);
    EXPECT_EQ(part_.reads, 0u);
    EXPECT_EQ(part_.writes, WordWrites{});
}

TEST_F(TanvoEepromTest, DetectionByStoredSettingsWidthFlipTrialOrFamily) {
    struct Row {
        const char* name;
        UINT16 device;
        tanvo_eeprom_type found;
        UINT16 foundAddressBits;
        UINT16 width;  // the part's own
        bool checksummed;
        UINT32 size;
        UINT16 addressBits;
        bool manual;
        bool writes;
        std::vector<std::string> lines;  // in order, among the layer's lines
    };
    // The rows go from the quickest way to the last resort. In the second, reads at 8 bits give
    // 0xFFFF throughout; those sum to a checksum of 0xBAF9, not 0xFFFF, so the layer flips to 16
    // bits and finds it right. In the third both widths fail and the flipped one, 8, stays. In the
    // last nothing was found, and the trials try 16 bits before 8.
    const Row rows[] = {
        {"stored settings",
         TANVO_DEV_ID_VZ412_SFP,
         tanvo_eeprom_spi,
         16,
         16,
         true,
         4096,
         16,
         false,
         false,
         {"Setting shared code EEPROM settings..\n",
          "Shared code settings seem to work - bypassing manual EEPROM detection.\n",
          "Validating EEPROM settings work\n", "Verifying EEPROM checksum\n", "Checksum is Correct\n"}},
        {"bad at 8 bits, good at 16",
         TANVO_DEV_ID_VZ412_SFP,
         tanvo_eeprom_spi,
         8,
         16,
         true,
         4096,
         16,
         false,
         false,
         {"Validating EEPROM settings work\n", "Verifying EEPROM checksum\n", "Checksum is Incorrect\n",
          "Checksum is Correct\n"}},
        {"VZ402 left as the hardware layer set it",
         TANVO_DEV_ID_VZ402_0,
         tanvo_eeprom_spi,
         16,
         16,
         false,
         4096,
         8,
         false,
         false,
         {"Checksum is Incorrect\n", "Checksum is Incorrect\n"}},
        {"VZ411 without EEPROM present, an 8-bit part",
         TANVO_DEV_ID_VZ411_BACKPLANE_0,
         tanvo_eeprom_none,
         16,
         8,
         false,
         256,
         8,
         true,
         true,
         {"Manually detecting EEPROM settings because EEPROM image and EEC is invalid\n",
          "Setting SPI 16 bit address EEPROM\n", "Current settings do not work. EEPROM detection not yet complete.\n",
          "Setting SPI 8 bit address EEPROM\n", "Current settings work. EEPROM detection succeeded\n",
          "Manually detected working 8 bit addressing mode.\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        // With 0x0F0F in each word the checksum would have to be 0x0609, so the 0x0F0F at 0x3F is
        // wrong and the part counts as invalid unless Checksummed repairs it.
        part_.words = Words(row.size, 0x0F0F);
        if (row.checksummed) part_.words = Checksummed(part_.words);
        const Words before = part_.words;
        part_.foundType = row.found;
        // A record without an EEPROM has no size either; the size that the row expects then has to
        // come from the probe.
        part_.foundWords = row.found == tanvo_eeprom_none ? 0 : static_cast<UINT16>(row.size);
        part_.foundAddressBits = row.foundAddressBits;
        part_.width = row.width;
        Open(row.device);
        EXPECT_EQ(Size(), row.size);
        const TOVI_EEPROM_INFORMATION& info = Adapter().EepromInfo;
        EXPECT_EQ(info.Type, TOVI_EEPROM_SPI);
        EXPECT_EQ(info.AddressBits, row.addressBits);
        EXPECT_EQ(Hw().eeprom.address_bits, row.addressBits);
        EXPECT_EQ(Hw().eeprom.word_size, row.size);
        EXPECT_EQ(info.ManuallyDetected == TRUE, row.manual);
        EXPECT_TRUE(info.Present && info.Detected);
        EXPECT_EQ(!part_.writes.empty(), row.writes);
        EXPECT_EQ(part_.words, before);  // a trial gives the last word back, the size probe its words
        std::vector<std::string> lines;
        for (const std::string& line : Lines()) {
            // Keeps the lines that the row names, in the order logged and with repeats. So two
            // expected "Checksum is Incorrect" lines need two checks to have run, while other
            // lines of the layer do not matter.
            if (std::find(row.lines.begin(), row.lines.end(), line) != row.lines.end()) lines.push_back(line);
        }
        EXPECT_EQ(lines, row.lines);
        // One pass per query: a second one asks the part nothing.
        const unsigned reads = part_.reads;
        EXPECT_EQ(Size(), row.size);
        EXPECT_EQ(part_.reads, reads);
    }
}

TEST_F(TanvoEepromTest, AFailedTrialLeavesItsSignatureAndAnswersTheImageIsBad) {
    part_.foundType = tanvo_eeprom_none;
    part_.foundWords = 0;
    part_.width = 8;
    part_.words = Words(256, 0x0F0F);
    // The failure is looked up by the offset asked for, so it hits the 8-bit trial at 255 and not
    // the 16-bit trial at 0x7FFF, although both would end at the same word of this part.
    part_.writeFails[255] = -1;  // the 8-bit trial cannot write
    Open(TANVO_DEV_ID_VZ412_SFP);
    EXPECT_EQ(ToviManuallyDetectEeprom(H()), kBadImage);
    EXPECT_FALSE(Adapter().EepromInfo.ManuallyDetected);
    EXPECT_TRUE(HasLine("EEPROM addressing mode manual detection not succeeded. No working addressing mode.\n"));
    EXPECT_TRUE(HasLine("Unable to detect EEPROM\n"));
    // The 16-bit trial's signature went to a width the part does not answer; the old value is not written back.
    EXPECT_EQ(part_.writes, (WordWrites{{0x7FFF, 0xA5A5}, {0xFF, 0xA5A5}}));
}

// ---- words and buffers ----------------------------------------------------------------------------------------------

TEST_F(TanvoEepromTest, WordAndBufferStatuses) {
    struct Row {
        const char* name;
        INT32 readFail, writeFail, bufferRead, bufferWrite;
        TOVI_STATUS word, wordWrite, buffer, bufferWritten;
    };
    // A protected word, -37, is a failure for a single write but counts as done in a buffer write.
    // The status 0x7FFFFFFF means that the slot is missing, and it is scripted for the buffer
    // calls alone.
    const Row rows[] = {
        {"all succeed", 0, 0, 0, 0, 0, 0, 0, 0},
        {"access failures", -1, -1, -1, -1, kReadFailed, kWriteFailure, kReadFailed, kWriteFailure},
        {"operation not provided", 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, kNotImplemented, kNotImplemented},
        {"protected word", 0, -37, 0, -37, 0, kWriteFailure, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        if (row.readFail != 0) part_.readFails[5] = row.readFail;
        if (row.writeFail != 0) part_.writeFails[5] = row.writeFail;
        part_.bufferReadAnswer = row.bufferRead;
        part_.bufferWriteAnswer = row.bufferWrite;
        OpenSized(TANVO_DEV_ID_VZ412_SFP);
        UINT16 value = 0;
        UINT16 buffer[4] = {1, 2, 3, 4};
        EXPECT_EQ(ToviReadEeprom16(H(), 5, &value), row.word);
        EXPECT_EQ(ToviWriteEeprom16(H(), 5, 0x1234), row.wordWrite);
        // Words 2 to 5 are covered, so the word scripted to fail is the last one of the range.
        EXPECT_EQ(ToviReadEepromBuffer16(H(), 2, 4, buffer), row.buffer);
        EXPECT_EQ(ToviWriteEepromBuffer16(H(), 2, 4, buffer), row.bufferWritten);
    }
}

TEST_F(TanvoEepromTest, RangesAreCheckedWithoutWrapping) {
    OpenSized(TANVO_DEV_ID_VZ412_SFP, 4096);
    UINT16 value = 0;
    UINT16 buffer[2] = {};
    EXPECT_EQ(ToviReadEeprom16(H(), 4096, &value), kBadIndex);
    // Cut to 16 bits the index would be 0, so the range has to be checked before the hardware
    // layer's narrower offset is formed.
    EXPECT_EQ(ToviWriteEeprom16(H(), 0x10000, 1), kBadIndex);  // not word 0
    EXPECT_EQ(ToviReadEepromBuffer16(H(), 4095, 2, buffer), kInvalid);
    // 0xFFFFFFFF + 2 - 1 is 0 in 32 bits.
    EXPECT_EQ(ToviReadEepromBuffer16(H(), 0xFFFFFFFF, 2, buffer), kInvalid);
    EXPECT_EQ(ToviWriteEepromBuffer16(H(), 0xFFFFFFFF, 2, buffer), kInvalid);
    // The last range that fits: 4094 + 2 is exactly the 4096 words.
    EXPECT_EQ(ToviReadEepromBuffer16(H(), 4094, 2, buffer), TOVI_SUCCESS);
    EXPECT_EQ(part_.writes, WordWrites{});
    EXPECT_EQ(part_.bufferWrites, 0u);
}

TEST_F(TanvoEepromTest, ChecksumStatusesAndUpdate) {
    // Each word is 0x0101, so the checksum stored at 0x3F is 0x7B7B.
    part_.words = Checksummed(Words(4096, 0x0101));
    OpenSized(TANVO_DEV_ID_VZ412_SFP);
    UINT16 checksum = 0;
    EXPECT_EQ(ToviCalculateEepromChecksum(H(), &checksum), TOVI_SUCCESS);
    EXPECT_EQ(checksum, part_.words[0x3F]);
    EXPECT_TRUE(_ToviTanvoVerifyEepromChecksum(H()));
    part_.words[1] = 0x0102;
    // Word 1 has grown by one, so the computed checksum is 0x7B7A against the stored 0x7B7B. The
    // value is answered along with the bad status, and the update below is expected to write just
    // that value.
    EXPECT_EQ(ToviCalculateEepromChecksum(H(), &checksum), kBadImage);
    EXPECT_FALSE(_ToviTanvoVerifyEepromChecksum(H()));
    EXPECT_EQ(ToviUpdateEepromChecksum(H()), TOVI_SUCCESS);
    EXPECT_EQ(part_.writes, (WordWrites{{0x3F, checksum}}));
    part_.writeFails[0x3F] = -1;
    EXPECT_EQ(ToviUpdateEepromChecksum(H()), kWriteFailure);
}

// ---- size word ------------------------------------------------------------------------------------------------------

TEST_F(TanvoEepromTest, SizeWordCarriesTheSizeCodeAndRefusesPartsUnder64Words) {
    struct Row {
        UINT16 words;
        UINT16 word0;
        TOVI_STATUS status;
        UINT16 sizeWord;
    };
    // The code in bits 8-11 is the power of two of the word count less 6: 4096 is 2 to the 12th,
    // so the code is 6 and 0x1B00 becomes 0x1600. For 64 words it is 0, the smallest possible, and
    // 32 words would fall below it.
    const Row rows[] = {
        {4096, 0x1B00, TOVI_SUCCESS, 0x1600},   {256, 0xFFFF, TOVI_SUCCESS, 0xF2FF},
        {0x8000, 0x0000, TOVI_SUCCESS, 0x0900}, {64, 0x1234, TOVI_SUCCESS, 0x1034},
        {32, 0x1234, kSizeIncorrect, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words);
        part_ = Part{};
        part_.words[0] = row.word0;
        OpenSized(TANVO_DEV_ID_VZ412_SFP, row.words);
        UINT16 sizeWord = 0;
        EXPECT_EQ(ToviCalculateEepromSizeWord(H(), &sizeWord), row.status);
        EXPECT_EQ(sizeWord, row.sizeWord);
        // Neither TRUE nor FALSE, so a call that leaves the flag alone is noticed. The row that
        // fails expects FALSE, so the flag has to be set on failure too.
        BOOLEAN updated = 2;
        // Without an image the part's own word 0 is checked and, where it differs, rewritten.
        EXPECT_EQ(ToviUpdateEepromSizeWord(H(), nullptr, 0, &updated), row.status);
        EXPECT_EQ(updated, row.status == TOVI_SUCCESS && row.sizeWord != row.word0 ? TRUE : FALSE);
        EXPECT_EQ(part_.words[0], row.status == TOVI_SUCCESS ? row.sizeWord : row.word0);
        // After the update the part carries the right code, so the check succeeds wherever the
        // size has a code at all.
        EXPECT_EQ(ToviVerifyEepromSizeWord(H()), row.status);
    }
}

TEST_F(TanvoEepromTest, SizeWordOfAnImageChangesTheImageOnly) {
    part_.words[0] = 0x1600;
    OpenSized(TANVO_DEV_ID_VZ412_SFP, 4096);
    Words image(64, 0);
    // The image has 64 words, yet it gets the code of the part it is meant for: 4096 words, code
    // 6, so 0xAB00 becomes 0xA600 with its other bits kept.
    image[0] = 0xAB00;
    BOOLEAN updated = FALSE;
    EXPECT_EQ(ToviUpdateEepromSizeWord(H(), image.data(), 64, &updated), TOVI_SUCCESS);
    EXPECT_TRUE(updated);
    EXPECT_EQ(image[0], 0xA600);
    EXPECT_EQ(ToviUpdateEepromSizeWord(H(), image.data(), 64, &updated), TOVI_SUCCESS);
    EXPECT_FALSE(updated);
    // The code is now 0xB where 6 is due. The check reports it and repairs nothing, as the empty
    // list of writes shows.
    part_.words[0] = 0x1B00;
    EXPECT_EQ(ToviVerifyEepromSizeWord(H()), kSizeIncorrect);
    EXPECT_EQ(part_.writes, WordWrites{});
}

// ---- image writes ---------------------------------------------------------------------------------------------------

// A VZ412 part: LAN 0 at 0x40, LAN 1 at 0x60, the PCIe section at 0x70, the SAN block at 0x90; word 15 empty.
Words BoardWords() {
    Words words(4096, 0x0000);
    words[15] = 0xFFFF;
    words[6] = 0x70;
    words[9] = 0x40;
    words[10] = 0x60;
    words[40] = 0x90;
    for (UINT16 k = 0; k < 3; ++k) {
        // LAN address words start one word past their section pointer, so a pointer of 0x40 gives
        // 0x41 to 0x43. The high byte names the source, A1 for LAN 0, B1 for LAN 1 and C1 for SAN,
        // so a copy from the wrong place shows.
        words[0x41 + k] = 0xA100 + k;
        words[0x61 + k] = 0xB100 + k;
    }
    // The SAN block starts at its pointer itself and holds six words.
    for (UINT16 k = 0; k < 6; ++k) words[0x90 + k] = 0xC100 + k;
    return words;
}

// A new image with its own pointers: LAN 0 at 0x50, LAN 1 at 0x68, PCIe at 0x80, SAN at 0xA8, alternate MACs at 0xC0.
Words NewImage(size_t size = 4096) {
    // Words that no step should touch keep 0x5555, which occurs nowhere in BoardWords. With a
    // shorter image the pointers stay the same and may lead past its end; the copies to those
    // places have to be left out.
    Words image(size, 0x5555);
    image[15] = 0xFFFF;
    image[6] = 0x80;
    image[9] = 0x50;
    image[10] = 0x68;
    image[40] = 0xA8;
    image[55] = 0xC0;
    return image;
}

TEST_F(TanvoEepromTest, AnImageWriteKeepsTheBoardsAddressesAndClearsTheAlternateBlock) {
    part_.words = BoardWords();
    // Kept apart because the write replaces the part's words, and the addresses are compared with
    // the old ones.
    const Words board = part_.words;
    OpenSized(TANVO_DEV_ID_VZ412_SFP);
    Words image = NewImage();
    ASSERT_EQ(ToviWriteEepromImage(H(), image.data(), 4096, FALSE, nullptr), TOVI_SUCCESS);
    for (UINT32 k = 0; k < 3; ++k) {
        EXPECT_EQ(image[0x51 + k], board[0x41 + k]);
        EXPECT_EQ(image[0x69 + k], board[0x61 + k]);
        // The copy lies 17 words into the PCIe section of the image: 0x80 + 17 = 0x91.
        EXPECT_EQ(image[0x80 + 17 + k], board[0x41 + k]);  // the PCIe section's copy of LAN 0
    }
    for (UINT32 k = 0; k < 6; ++k) {
        EXPECT_EQ(image[0xA8 + k], board[0x90 + k]);
        EXPECT_EQ(image[0xC0 + k], 0xFFFF);
    }
    // The first word after the three address words at 0x51 and, below, the first after the six
    // cleared at 0xC0: both have to stay as the image had them.
    EXPECT_EQ(image[0x54], 0x5555);
    EXPECT_EQ(image[0xC6], 0x5555);
    // The whole image in one buffer write, then the checksum.
    EXPECT_EQ(part_.bufferWrites, 1u);
    // The checksum was computed on the part after the image was written, so it is taken over
    // before the comparison; the same goes for word 0. The comparison then covers the remaining
    // words.
    image[0x3F] = part_.words[0x3F];
    image[0] = part_.words[0];  // the size word
    EXPECT_EQ(part_.words, image);
    EXPECT_EQ(part_.checksumUpdates, 1u);
}

TEST_F(TanvoEepromTest, AddressCopiesSkipWhatTheyCannotReachAndNeverWrap) {
    struct Row {
        const char* name;
        UINT32 imageWord;
        UINT16 imageValue;
        UINT32 deviceWord;
        UINT16 deviceValue;
        UINT32 unreadable;                                // device word whose read fails; 0: none
        std::vector<std::pair<UINT32, UINT16>> expected;  // image words afterwards
    };
    // The pointers at the top would wrap in 16 bits: 0xFFFE + 3 is 0x10001, which would touch word
    // 1. A SAN pointer of 0x0FFD has three words left in the part, so the fourth is not copied. An
    // unreadable word leaves its own place in the image alone and the next is still copied.
    const Row rows[] = {
        {"image pointer at the top", 9, 0xFFFE, 9, 0x40, 0, {{1, 0x5555}, {2, 0x5555}, {0x51, 0x5555}}},
        {"device pointer at the top", 9, 0x50, 9, 0xFFFE, 0, {{0x51, 0x5555}, {0x52, 0x5555}, {0x53, 0x5555}}},
        {"device SAN pointer past the part", 40, 0xA8, 40, 0x0FFD, 0, {{0xA8, 0x0F0F}, {0xAA, 0x0F0F}, {0xAB, 0x5555}}},
        {"an unreadable device word", 9, 0x50, 9, 0x40, 0x42, {{0x51, 0xA100}, {0x52, 0x5555}, {0x53, 0xA102}}},
        {"image pointer 0", 9, 0x0000, 9, 0x40, 0, {{0x51, 0x5555}}},
        {"device pointer 0xFFFF", 10, 0x68, 10, 0xFFFF, 0, {{0x69, 0x5555}}},
        {"image alternate block at the top", 55, 0xFFFE, 55, 0, 0, {{1, 0x5555}, {2, 0x5555}, {3, 0x5555}}},
        {"image alternate block cut at the image's end", 55, 0x0FFE, 55, 0, 0, {{0x0FFE, 0xFFFF}, {0x0FFF, 0xFFFF}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        part_.words = BoardWords();
        // Marks the last three words of the part, so that what is copied from a pointer of 0x0FFD
        // can be recognised in the image.
        for (UINT32 w = 0xFFD; w < 0x1000; ++w) part_.words[w] = 0x0F0F;
        part_.words[row.deviceWord] = row.deviceValue;
        // As 0 stands for none, word 0 itself cannot be made unreadable by a row.
        if (row.unreadable != 0) part_.readFails[row.unreadable] = -1;
        OpenSized(TANVO_DEV_ID_VZ412_SFP);
        Words image = NewImage();
        image[row.imageWord] = row.imageValue;
        Words buffer(4096, 0);
        // Going to a buffer gives the merged image without a write to the part, so the result can
        // be compared word by word.
        ASSERT_EQ(ToviWriteEepromImageToBuffer(H(), image.data(), 4096, FALSE, buffer.data(), 4096), TOVI_SUCCESS);
        for (const auto& [word, value] : row.expected) EXPECT_EQ(buffer[word], value) << "word " << word;
        EXPECT_EQ(part_.writes, WordWrites{});
    }
}

TEST_F(TanvoEepromTest, AFlashBackedImageWriteKeepsTheFirmwarePointersAndFlashSize) {
    struct Row {
        UINT16 device;
        UINT16 word15;  // in the image afterwards
    };
    // The VZ402 keeps the part's word 15, while the VZ403 takes the one in the image.
    for (const Row& row : {Row{TANVO_DEV_ID_VZ402_0, 0x8123}, Row{TANVO_DEV_ID_VZ403_0, 0x1111}}) {
        SCOPED_TRACE(row.device);
        part_ = Part{};
        part_.words = Words(4096, 0);
        part_.words[0] = 0x0500;
        part_.words[4] = 0x0400;
        part_.words[5] = 0x0500;
        part_.words[15] = 0x8123;
        part_.words[62] = 0x0620;
        OpenSized(row.device, 4096, tanvo_flash);
        // The mode is fixed here because it affects how a VZ403 is written: in protected mode it
        // skips the buffer write, as another test below shows.
        Adapter().NdiFunctions.ToviFuncGetFlashProgrammingMode = [](TOVI_ADAPTER_HANDLE) {
            return TOVI_FLASH_MODE_UNPROTECTED;
        };
        Words image(4096, 0x1111);
        image[0] = 0x1A2B;
        // A copy made before the first call changes the image, so the second call starts from the
        // same words.
        Words buffer = image;
        ASSERT_EQ(ToviWriteSharedEepromImage(H(), image.data(), 4096, TRUE, FALSE, nullptr), TOVI_SUCCESS);
        // Bits 8-10 come from the part and the other bits from the image: 0xA is 1010 and 0x5 is
        // 0101, which together give 1101, so 0x1A2B becomes 0x1D2B.
        EXPECT_EQ(image[0], 0x1D2B);
        EXPECT_EQ(image[4], 0x0400);
        EXPECT_EQ(image[5], 0x0500);
        EXPECT_EQ(image[15], row.word15);
        EXPECT_EQ(image[62], 0x0620);
        // Asked to write them, the image's own words stay.
        EXPECT_EQ(ToviWriteSharedEepromImage(H(), buffer.data(), 4096, TRUE, TRUE, nullptr), TOVI_SUCCESS);
        EXPECT_EQ(buffer[0], 0x1A2B);
        EXPECT_EQ(buffer[62], 0x1111);
    }
}

TEST_F(TanvoEepromTest, TheWordByWordFallbackSkipsProtectedWordsAndStopsAtAFailure) {
    struct Row {
        const char* name;
        INT32 word5;
        TOVI_STATUS status;
        unsigned checksumUpdates;
        UINT32 lastWritten;
    };
    // A protected word does not stop the loop, so the last word of the image, 99, is still written
    // and the checksum follows. After a real failure nothing more is written, and the checksum
    // stays as it was.
    const Row rows[] = {
        {"a protected word is skipped", -37, TOVI_SUCCESS, 1, 99},
        {"a failing word ends the write", -1, kWriteFailure, 0, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        part_.words = Words(100, 0);
        part_.words[15] = 0xFFFF;
        // Makes the buffer write fail at once, which sends the layer to the word-by-word path.
        part_.bufferWriteAnswer = -1;
        part_.writeFails[5] = row.word5;
        OpenSized(TANVO_DEV_ID_VZ412_SFP, 100);
        Words image(100, 0x2222);
        image[15] = 0xFFFF;
        Words current(100, 0);
        current[7] = 0x2222;  // the same as the image: not written
        EXPECT_EQ(ToviWriteEepromImage(H(), image.data(), 100, TRUE, current.data()), row.status);
        EXPECT_EQ(part_.checksumUpdates, row.checksumUpdates);
        WordWrites words = WritesIn(0, 99);
        // The checksum update adds one more write at 0x3F after the image, which would hide the
        // last image word.
        if (row.checksumUpdates != 0) words.pop_back();  // the checksum
        ASSERT_FALSE(words.empty());
        // For the failing row this is word 5 itself, since the double records a write before it
        // answers the failure.
        EXPECT_EQ(words.back().first, row.lastWritten);
        EXPECT_EQ(WritesIn(7, 7), WordWrites{});
        // The text has to match the layer's log line letter for letter, so the two change
        // together.
        EXPECT_TRUE(HasLine("Writing EEPOM buffer did ont succeed, trying write by word"));
        EXPECT_EQ(HasLine("Writing EEPOM word failed, terminating the loop."), row.status != TOVI_SUCCESS);
    }
}

TEST_F(TanvoEepromTest, ALongerImageIsCutToTheEepromOnEveryPath) {
    struct Row {
        const char* name;
        UINT16 device;
        unsigned bufferWrites;
    };
    // Both paths need the cut: the buffer write takes the length as a count, while the protected
    // VZ403 goes through a loop of its own and makes no buffer call.
    const Row rows[] = {
        {"buffer write", TANVO_DEV_ID_VZ412_SFP, 1},
        {"VZ403 in protected mode, word by word at once", TANVO_DEV_ID_VZ403_0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        part_.words = Words(64, 0);
        part_.words[15] = 0xFFFF;
        OpenSized(row.device, 64);
        Adapter().NdiFunctions.ToviFuncGetFlashProgrammingMode = [](TOVI_ADAPTER_HANDLE) {
            return TOVI_FLASH_MODE_PROTECTED;
        };
        Words image(80, 0x3333);
        image[15] = 0xFFFF;
        // The double refuses word 64 and above with -1, so an image that was not cut to 64 words
        // would end in a write failure here.
        EXPECT_EQ(ToviWriteEepromImage(H(), image.data(), 80, TRUE, nullptr), TOVI_SUCCESS);
        EXPECT_EQ(part_.bufferWrites, row.bufferWrites);
        EXPECT_EQ(WritesIn(64, 0xFFFF), WordWrites{});
        EXPECT_EQ(part_.checksumUpdates, 1u);
    }
}

TEST_F(TanvoEepromTest, ImageCopyIntoABuffer) {
    part_.words = BoardWords();
    OpenSized(TANVO_DEV_ID_VZ412_SFP);
    Words image = NewImage(100);
    Words buffer(50, 0x7777);
    EXPECT_EQ(_ToviTanvoWriteEepromImageToBuffer(nullptr, image.data(), 100, FALSE, buffer.data(), 50), kInvalid);
    EXPECT_EQ(ToviWriteEepromImageToBuffer(H(), image.data(), 100, FALSE, nullptr, 50), kBadImage);
    // The buffer size, 40, is below both the image's 100 words and the 50 that the vector holds,
    // so word 40 shows whether the copy stops in time.
    ASSERT_EQ(ToviWriteEepromImageToBuffer(H(), image.data(), 100, FALSE, buffer.data(), 40), TOVI_SUCCESS);
    EXPECT_EQ(buffer[40], 0x7777);
    EXPECT_EQ(buffer[39], image[39]);
    // Word 0x51 is 81, past the 40 words copied: the addresses are merged into the whole image and
    // not just into the part of it that fits the buffer.
    EXPECT_EQ(image[0x51], 0xA100);
    // The fill 0x5555 with code 6 in bits 8-11.
    EXPECT_EQ(buffer[0], 0x5655);  // the size word of 4,096 words
    EXPECT_EQ(part_.writes, WordWrites{});
}

// ---- keep-config ----------------------------------------------------------------------------------------------------

// Blocks of 2, 3 and 1 words; the image's at 0x2000 + word, the part's at 0x9000 + word.
struct KeepConfig {
    Words image = Words(4096, 0);
    Words current = Words(4096, 0);
    KeepConfig() {
        for (UINT32 w = 0; w < 4096; ++w) {
            // The two ranges, 0x2000 to 0x2FFF and 0x9000 to 0x9FFF, do not overlap, so a value
            // tells both its source and its word.
            image[w] = static_cast<UINT16>(0x2000 + w);
            current[w] = static_cast<UINT16>(0x9000 + w);
        }
        image[15] = current[15] = 0xFFFF;
        // The block sizes have to be the same on both sides, as the merge refuses a different
        // count or a different size.
        for (Words* words : {&image, &current}) {
            (*words)[kBlockSizes] = 2;
            (*words)[kBlockSizes + 1] = 3;
            (*words)[kBlockSizes + 2] = 1;
        }
    }
};

TEST_F(TanvoEepromTest, KeepConfigCarriesTheCurrentBlocksIntoTheImage) {
    KeepConfig data;
    part_.words = data.current;
    OpenSized(TANVO_DEV_ID_VZ412_SFP);
    Words image = data.image;
    // Mask 0x7 selects the three rows of the double, which makes blocks at 0x200, 0x210 and 0x220.
    ASSERT_EQ(ToviWriteEepromImageKeepConfig(H(), image.data(), 4096, TRUE, data.current.data(), 0x7, nullptr, 0),
              TOVI_SUCCESS);
    Words expected = data.image;
    // The blocks hold 2, 3 and 1 words, so just these six come from the current data.
    for (UINT32 w : {0x200u, 0x201u, 0x210u, 0x211u, 0x212u, 0x220u}) expected[w] = data.current[w];
    // The range runs from the first block to the end of the last one and takes in the gaps between
    // them, so a block copied with too many words is noticed.
    EXPECT_EQ(std::vector<UINT16>(image.begin() + 0x200, image.begin() + 0x221),
              std::vector<UINT16>(expected.begin() + 0x200, expected.begin() + 0x221));
    // Written with the image's own MAC words.
    EXPECT_EQ(part_.bufferWrites, 1u);
    EXPECT_EQ(part_.words[0x210], data.current[0x210]);
    EXPECT_EQ(part_.words[0x300], data.image[0x300]);
}

TEST_F(TanvoEepromTest, KeepConfigFailuresWriteNothing) {
    struct Row {
        const char* name;
        unsigned getBlocksFailAt;
        bool readFails, writeFails;
        UINT32 currentSizeWord;  // a block size of the current data changed: 0 none
        UINT16 currentSize;
        TOVI_STATUS status;
        const char* line;
    };
    // The merge asks for blocks four times: count and fill for the new image, then count and fill
    // for the current data. A failed count answers not implemented, a failed fill a read failure.
    // A size of 0xFFFF removes row 1, leaving two blocks against three; a size of 4 against 1 is
    // found at the third block, index 2.
    const Row rows[] = {
        {"counting the new blocks", 1, false, false, 0, 0, kNotImplemented, nullptr},
        {"reading the new blocks", 2, false, false, 0, 0, kReadFailed, "Error: Cannot read new EEPROM blocks!\n"},
        {"counting the current blocks", 3, false, false, 0, 0, kNotImplemented, nullptr},
        {"reading the current blocks", 4, false, false, 0, 0, kReadFailed,
         "Error: Cannot read current EEPROM blocks!\n"},
        {"reading the contents", 0, true, false, 0, 0, kReadFailed,
         "Error: Cannot read current EEPROM blocks content!\n"},
        {"writing the contents", 0, false, true, 0, 0, kReadFailed,
         "Error: Cannot write current EEPROM blocks content!\n"},
        {"block count", 0, false, false, kBlockSizes + 1, 0xFFFF, kMergeFailed,
         "Cannot merge config data with new EEPROM image!\n"},
        {"block size", 0, false, false, kBlockSizes + 2, 4, kMergeFailed, "Block size mismatch at block 2!\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        KeepConfig data;
        if (row.currentSizeWord != 0) data.current[row.currentSizeWord] = row.currentSize;
        part_.words = data.current;
        part_.getBlocksFailAt = row.getBlocksFailAt;
        part_.readBlocksFails = row.readFails;
        part_.writeBlocksFails = row.writeFails;
        OpenSized(TANVO_DEV_ID_VZ412_SFP);
        Words image = data.image;
        EXPECT_EQ(ToviWriteEepromImageKeepConfig(H(), image.data(), 4096, TRUE, data.current.data(), 0x7, nullptr, 0),
                  row.status);
        // The rows without a line are those where a count fails; for them just the status is
        // checked.
        if (row.line != nullptr) {
            EXPECT_TRUE(HasLine(row.line));
        }
        // The caller's image is unchanged after each of these failures, so it can be used again.
        EXPECT_EQ(image, data.image);
        EXPECT_EQ(part_.writes, WordWrites{});
    }
}

TEST_F(TanvoEepromTest, KeepConfigWithTheCallersBlocksLeavesTheirBuffersWithTheCaller) {
    KeepConfig data;
    part_.words = data.current;
    OpenSized(TANVO_DEV_ID_VZ412_SFP);
    std::array<tanvo_eeprom_protected_block, 2> blocks{};
    blocks[0] = {.word_address = 0x300,
                 .block_type = tanvo_type_user,
                 .pointer = FALSE,
                 .pointed_word_offset = 0,
                 .block_size = 2,
                 .word_mask = 0xFFFF,
                 .buffer = nullptr};
    // The copy carries the null buffer along, so both records enter the call without memory of
    // their own.
    blocks[1] = blocks[0];
    blocks[1].word_address = 0x310;
    blocks[1].block_size = 1;
    Words image = data.image;
    // The caller's records replace the search for blocks, so the type mask can be 0. With the
    // write flag FALSE the result stays in the image.
    ASSERT_EQ(ToviWriteEepromImageKeepConfig(H(), image.data(), 4096, FALSE, nullptr, 0, blocks.data(), 2),
              TOVI_SUCCESS);
    // Read from the part itself: no current data was given.
    EXPECT_EQ(image[0x300], data.current[0x300]);
    EXPECT_EQ(image[0x301], data.current[0x301]);
    // The first word after the two-word block still belongs to the image.
    EXPECT_EQ(image[0x302], data.image[0x302]);
    EXPECT_EQ(image[0x310], data.current[0x310]);
    EXPECT_EQ(part_.writes, WordWrites{});
    ASSERT_NE(blocks[0].buffer, nullptr);
    ASSERT_NE(blocks[1].buffer, nullptr);
    EXPECT_EQ(blocks[0].buffer[1], data.current[0x301]);
    // The buffers were allocated inside the call, so they go back through the library's own
    // release function.
    ToviFreeMemory(blocks[0].buffer);
    ToviFreeMemory(blocks[1].buffer);

    // From here the first heap allocation fails; TearDown ends this again.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(ToviWriteEepromImageKeepConfig(H(), image.data(), 4096, FALSE, nullptr, 0, blocks.data(), 2),
              kNotEnoughSpace);
}

// ---- manageability CRCs ---------------------------------------------------------------------------------------------

TEST_F(TanvoEepromTest, CombinedVz402ImagesNeedAMarkedBankAndAModuleInsideThem) {
    struct Row {
        const char* name;
        UINT32 size;
        UINT16 bank0, bank1;  // word 0 of each bank
        UINT16 pointer;       // word 15 of the marked bank
        TOVI_STATUS status;
    };
    // A bank is marked when bits 6-7 of its word 0 are 01: 0x0440 and 0x0040 are, 0x00C0 and
    // 0x0080 are not. Bit 15 of the pointer selects 4 KB units, so 0x0001 is refused. The same
    // pointer 0x8001 is out of bounds in 4096 words and fits in 0x12000.
    const Row rows[] = {
        {"too short", 3000, 0x0040, 0x0040, 0x8001, kBadImage},
        {"no bank marked 01", 4096, 0x00C0, 0x0080, 0x8001, kBadImage},
        {"pointer not in 4 KB units", 4096, 0x0040, 0x0000, 0x0001, kBadImage},
        {"erased pointer", 4096, 0x0000, 0x0440, 0xFFFF, kBadImage},
        {"module past the image", 4096, 0x0440, 0x0000, 0x8001, kFlashBadImage},
        {"second bank, module inside", 0x12000, 0x0000, 0x0440, 0x8001, TOVI_SUCCESS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        OpenSized(TANVO_DEV_ID_VZ402_0);
        Words image(row.size, 0);
        image[0] = row.bank0;
        if (row.size > 2048) image[2048] = row.bank1;
        // The second bank starts at word 2048. The pointer goes into the marked bank; where none
        // is marked it lands in the second and makes no difference to the result.
        image[(row.bank0 & 0xC0) == 0x40 ? 15 : 2048 + 15] = row.pointer;
        EXPECT_EQ(ToviUpdateManageabilityCrcs(H(), image.data(), row.size), row.status);
        // An image that is given is judged on its own words; the part is not consulted.
        EXPECT_EQ(part_.reads, 0u);
    }
}

TEST_F(TanvoEepromTest, Vz403EvaluatesItsEightFirmwareSectionsInOrder) {
    part_.words = Words(4096, 0);
    part_.words[15] = 0x0100;
    // Section k at 0x200 + 0x10 (7 - k): backwards, so that the order shows. Each holds 2 words.
    for (UINT32 k = 1; k < 8; ++k) part_.words[0x100 + k] = static_cast<UINT16>(0x200 + 0x10 * (7 - k) - 0x100 - k);
    part_.words[0x100] = 2;
    for (UINT32 k = 1; k < 8; ++k) part_.words[0x200 + 0x10 * (7 - k)] = 2;
    OpenSized(TANVO_DEV_ID_VZ403_0);
    ASSERT_EQ(ToviUpdateManageabilityCrcs(H(), nullptr, 0), TOVI_SUCCESS);
    std::vector<UINT32> checkWords;
    for (const WordWrite& write : part_.writes) checkWords.push_back(write.first);
    // A check word follows the two words of its section, so it stands at the start plus 2. For
    // section 0 that is 0x102, where the offset of section 2 stands too; an evaluation that read
    // that offset after this write could look for section 2 in the wrong place.
    EXPECT_EQ(checkWords, (std::vector<UINT32>{0x102, 0x262, 0x252, 0x242, 0x232, 0x222, 0x212, 0x202}));
}

TEST_F(TanvoEepromTest, APointerBlockPastWordFFFFIsNotEvaluated) {
    struct Row {
        const char* name;
        UINT16 device;
        UINT16 word15;
        UINT32 offsetWord;  // a VZ403 section offset; 0 none
        UINT16 offset;
    };
    // In the first row 0x20 units of 0x800 words make 0x10000, one past the last word. In the
    // second, 0x101 + 0xFFF0 is 0x100F1, which cut to 16 bits would point at word 0xF1. Both are
    // passed over with success, not reported as an error.
    const Row rows[] = {
        {"location in 4 KB units", TANVO_DEV_ID_VZ412_SFP, 0x8020, 0, 0},
        {"VZ403 section", TANVO_DEV_ID_VZ403_0, 0x0100, 0x101, 0xFFF0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        part_.words = Words(4096, 0x0001);
        part_.words[15] = row.word15;
        if (row.offsetWord != 0) part_.words[row.offsetWord] = row.offset;
        OpenSized(row.device);
        EXPECT_EQ(ToviUpdateManageabilityCrcs(H(), nullptr, 0), TOVI_SUCCESS);
        EXPECT_EQ(part_.writes, WordWrites{});
    }
}

// ---- MAC addresses and identity -------------------------------------------------------------------------------------

TEST_F(TanvoEepromTest, LanAddressReadAndWriteTouchEveryWordAndAnswerTheFirstFailure) {
    part_.words = BoardWords();
    part_.words[55] = 0xE0;
    // The control word is the fifth after the start of the PCIe section: 0x70 + 5.
    part_.words[0x75] = 0x0008;  // ports swapped
    OpenSized(TANVO_DEV_ID_VZ412_SFP);
    std::array<UINT8, 6> mac{};
    // Function 0 with the select bit is port 1.
    ASSERT_EQ(ToviReadMacAddressFromEeprom(H(), TOVI_MAC_ADDRESS_LAN, mac.data()), TOVI_SUCCESS);
    // Port 1 has its section at 0x60, so the address comes from 0x61 to 0x63, low byte first:
    // 0xB100 gives 00 and B1.
    EXPECT_EQ(mac, (std::array<UINT8, 6>{0x00, 0xB1, 0x01, 0xB1, 0x02, 0xB1}));

    std::array<UINT8, 6> address = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // The first address word fails, yet the other two and the alternate block are still written;
    // the status reports that first failure at the end.
    part_.writeFails[0x61] = -1;
    EXPECT_EQ(ToviWriteMacAddressToEeprom(H(), TOVI_MAC_ADDRESS_LAN, address.data()), kWriteFailure);
    // Port 1 swapped is core 0 of the alternate block; no PCIe copy off port 0.
    EXPECT_EQ(
        part_.writes,
        (WordWrites{{0x61, 0x0201}, {0x62, 0x0403}, {0x63, 0x0605}, {0xE0, 0x0201}, {0xE1, 0x0403}, {0xE2, 0x0605}}));

    part_.readFails[0x62] = -1;
    EXPECT_EQ(ToviReadMacAddressFromEeprom(H(), TOVI_MAC_ADDRESS_LAN, mac.data()), kReadFailed);
    // Word 0x63 holds 0x0605 from the write above, so byte 4 is its low byte.
    EXPECT_EQ(mac[4], 0x05);  // the word after the failure was still read
}

TEST_F(TanvoEepromTest, LanPortZeroOfVz412AlsoWritesThePcieCopy) {
    part_.words = BoardWords();
    part_.words[55] = 0xE0;
    OpenSized(TANVO_DEV_ID_VZ412_SFP);
    std::array<UINT8, 6> address = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    ASSERT_EQ(ToviWriteMacAddressToEeprom(H(), TOVI_MAC_ADDRESS_LAN, address.data()), TOVI_SUCCESS);
    std::vector<UINT32> words;
    for (const WordWrite& write : part_.writes) words.push_back(write.first);
    // The order is the LAN section, then the copy in the PCIe section at 0x70 + 17 = 0x81, then
    // the alternate block, which starts at its pointer for port 0.
    EXPECT_EQ(words, (std::vector<UINT32>{0x41, 0x42, 0x43, 0x81, 0x82, 0x83, 0xE0, 0xE1, 0xE2}));
}

TEST_F(TanvoEepromTest, AnInvalidLanPointerTouchesNoAddressWord) {
    for (const UINT16 pointer : {UINT16{0}, UINT16{0xFFFF}}) {
        SCOPED_TRACE(pointer);
        part_ = Part{};
        part_.words = BoardWords();
        part_.words[9] = pointer;
        OpenSized(TANVO_DEV_ID_VZ412_SFP);
        std::array<UINT8, 6> mac{};
        EXPECT_EQ(ToviReadMacAddressFromEeprom(H(), TOVI_MAC_ADDRESS_LAN, mac.data()), kBadImage);
        // Checked before the write call below, which does reads of its own and would raise the
        // count.
        EXPECT_EQ(part_.reads, 3u);  // word 6, its control word, word 9
        EXPECT_EQ(ToviWriteMacAddressToEeprom(H(), TOVI_MAC_ADDRESS_LAN, mac.data()), kBadImage);
        EXPECT_EQ(part_.writes, WordWrites{});
    }
}

TEST_F(TanvoEepromTest, SanAddressesTheHardwareLayerRefusesGoToTheAlternateBlock) {
    part_.words = BoardWords();
    part_.words[39] = 0xD0;
    OpenSized(TANVO_DEV_ID_VZ412_SFP);
    std::array<UINT8, 6> address = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(ToviReadMacAddressFromEeprom(H(), TOVI_MAC_ADDRESS_SAN, address.data()), kNotSupported);
    EXPECT_EQ(ToviWriteMacAddressToEeprom(H(), TOVI_MAC_ADDRESS_SAN, address.data()), kNotSupported);
    // The alternate words are written although the call answers not supported. They start one word
    // past the pointer in word 39: 0xD0 + 1.
    EXPECT_EQ(part_.writes, (WordWrites{{0xD1, 0x0201}, {0xD2, 0x0403}, {0xD3, 0x0605}}));
    EXPECT_EQ(ToviWriteMacAddressToEeprom(H(), TOVI_MAC_ADDRESS_BMC, address.data()), kNotSupported);
}

TEST_F(TanvoEepromTest, LanPortFollowsTheSelectBitOfAValidPcieSection) {
    struct Row {
        const char* name;
        UINT16 device;
        UINT16 word6;
        UINT16 control;
        UINT32 function;
        UINT32 port;
    };
    // The port is the function number, flipped when the select bit is set: bit 3 of the control
    // word on a VZ412, bit 10 on a VZ411. So 0x0400 means no swap on the one and a swap on the
    // other, and the fixed-port devices ignore it.
    const Row rows[] = {
        {"VZ412 swapped, function 0", TANVO_DEV_ID_VZ412_SFP, 0x70, 0x0008, 0, 1},
        {"VZ412 swapped, function 1", TANVO_DEV_ID_VZ412_SFP, 0x70, 0x0008, 1, 0},
        {"VZ412 not swapped", TANVO_DEV_ID_VZ412_SFP, 0x70, 0x0400, 0, 0},
        {"VZ411 swapped", TANVO_DEV_ID_VZ411_BACKPLANE_0, 0x70, 0x0400, 0, 1},
        {"VZ411 fixed port", TANVO_VZ411_FIXED_PORT_DEVICE_IDS[0], 0x70, 0x0400, 0, 0},
        {"VZ411 other fixed port", TANVO_VZ411_FIXED_PORT_DEVICE_IDS[1], 0x70, 0x0400, 1, 1},
        // 0xFFFF + 5 would be word 4.
        {"erased section pointer", TANVO_DEV_ID_VZ412_SFP, 0xFFFF, 0x0008, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        part_ = Part{};
        part_.words = Words(4096, 0);
        part_.words[6] = row.word6;
        // Has the VZ412 select bit set on purpose: an erased pointer that wrapped to word 4 would
        // be read as swapped and give port 1 in the last row.
        part_.words[4] = 0x0008;
        if (row.word6 != 0xFFFF) part_.words[row.word6 + 5] = row.control;
        OpenSized(row.device);
        Adapter().DeviceLocation.Pci.Function = static_cast<UINT8>(row.function);
        EXPECT_EQ(ToviGetLanPort(H()), row.port);
        // Gives the adapter its own location back before the next row or TearDown closes it.
        Adapter().DeviceLocation.Pci.Function = 0;
    }
}

TEST_F(TanvoEepromTest, VersionTextsPointerWordsAndETrack) {
    part_.words = Words(4096, 0);
    part_.words[24] = 0x2123;
    part_.words[41] = 0x0102;
    part_.words[42] = 0x0003;
    OpenSized(TANVO_DEV_ID_VZ402_0);
    char version[TANVO_EEPROM_VERSION_BYTES] = {};
    ASSERT_EQ(ToviGetEepromVersion(H(), version), TOVI_SUCCESS);
    // From word 24, 0x2123: the top digit, the two middle digits and the last digit.
    EXPECT_STREQ(version, "2.12.3");
    // Changing the type on the open adapter is enough to get the other form, words 41 and 42 as
    // four hexadecimal digits each.
    Adapter().ToviMacType = TOVI_TANVO_MAC_VZ411;
    ASSERT_EQ(ToviGetEepromVersion(H(), version), TOVI_SUCCESS);
    EXPECT_STREQ(version, "0102.0003");
    Adapter().ToviMacType = TOVI_TANVO_MAC_VZ402;
    EXPECT_EQ(_ToviTanvoGetEepromVersion(H(), nullptr), kInvalid);
    // The type is VZ402 again, whose text shows word 24, yet the call fails on word 42: that word
    // is read for this type too.
    part_.readFails[42] = -1;
    EXPECT_EQ(ToviGetEepromVersion(H(), version), kReadFailed);

    // The words tested are the edges: 3 and 15 are pointers while their neighbours 2 and 16 are
    // not, and 43 is one between 42 and 44.
    for (const UINT32 word : {3u, 15u, 43u}) EXPECT_TRUE(ToviIsEepromWordPointer(H(), word)) << word;
    for (const UINT32 word : {2u, 16u, 42u, 44u}) EXPECT_FALSE(ToviIsEepromWordPointer(H(), word)) << word;

    EXPECT_EQ(_ToviTanvoWriteETrackId(H(), 0x12345678), TOVI_SUCCESS);
    EXPECT_EQ(part_.writes, (WordWrites{{45, 0x5678}, {46, 0x1234}}));
    UINT32 etrack = 0;
    EXPECT_EQ(_ToviTanvoReadETrackId(H(), &etrack), TOVI_SUCCESS);
    EXPECT_EQ(etrack, 0x12345678u);
    part_.writes.clear();
    // With the low half failing, word 46 has to stay untouched, so the list below holds the one
    // attempt at word 45.
    part_.writeFails[45] = -1;
    EXPECT_EQ(_ToviTanvoWriteETrackId(H(), 0xAAAABBBB), kWriteFailure);
    EXPECT_EQ(part_.writes, (WordWrites{{45, 0xBBBB}}));
}

}  // namespace
