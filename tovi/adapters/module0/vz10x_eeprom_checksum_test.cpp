// The checksum update, the size word, the VZ111 rewrite of a locked word 0x12 and the manageability walks, on a
// controller module 0 opened itself whose EEPROM word slots (and the shared code's NVM routines) go to a word array
// the test shapes; EECD and the firmware's registers are the simulated controller's.
#include "tovi/adapters/module0/vz10x_eeprom_checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_eeprom_image_test_support.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"

namespace {

using vz10x_test::RegisterAccess;

// Checks the EEPROM routines against an array of words that a test fills, reads back and can make
// fail, while register accesses go to a simulated controller and are logged. A fixture opens an
// adapter of a chosen type over that array; a derived one adds a locked size word and a semaphore
// that is released after a set time or not at all. Besides the status, the tests compare the
// resulting words, the order of writes and the set of words read. The last fixture goes through
// the library's word access to a simulated serial EEPROM instead.
constexpr TOVI_STATUS kInvalidHandle = 0xC86A2001;
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kBadIndex = 0xC86A200A;
constexpr TOVI_STATUS kWriteFailure = 0xC86A200C;
constexpr TOVI_STATUS kSizeIncorrect = 0xC86A201B;
constexpr TOVI_STATUS kSizeWriteFailed = 0xC86A201D;
constexpr TOVI_STATUS kManageabilityMismatch = 0xC86A202D;

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kCtrlExt = 0x0018;

// Invented words standing in for the firmware patch.
constexpr std::array<UINT16, TOVI_VZ111_PATCH_WORDS> kTestPatch = [] {
    std::array<UINT16, TOVI_VZ111_PATCH_WORDS> words{};
    // Each word differs by its index, so a patch word written to the wrong place shows.
    for (UINT16 i = 0; i < words.size(); ++i) words[i] = static_cast<UINT16>(0x5A00 + i);
    return words;
}();

// Put in the shared code's update slot, this fails the checksum step without touching a word.
INT32 SharedUpdateFails(kevra_hw*) {
    return KEVRA_ERR_NVM;
}

// Global because the FlashInfo callback gets no test object; the fixture's destructor clears it
// for the next test.
TOVI_FLASH_CHIP_INFORMATION Global_FlashChip{};
TOVI_STATUS FlashInfo(TOVI_ADAPTER_HANDLE, TOVI_FLASH_INFORMATION* Flash) {
    Flash->FlashChipInfo = Global_FlashChip;
    return TOVI_SUCCESS;
}

UINT16 Sum(const std::vector<UINT16>& Words, size_t Count) {
    // Adds as unsigned int and keeps the low 16 bits; over words 0x00 to 0x3F a good checksum
    // brings this to 0xBABA.
    return static_cast<UINT16>(std::accumulate(Words.begin(), Words.begin() + Count, 0u));
}

class Vz10xEepromChecksumTest : public vz10x_test::Vz10xWordStoreTest {
protected:
    // The installed patch and the flash chip outlive a test object, so both are reset here or they
    // would leak into the next test.
    ~Vz10xEepromChecksumTest() override {
        (void)_ToviVz111InstallFirmwarePatch(nullptr, 0);
        Global_FlashChip = {};
    }

    // A VZ121 controller given adapter type `type`, over an EEPROM of `words` words (all 0) of `kind`.
    void OpenWith(TOVI_MAC_TYPE type, UINT32 words, TOVI_EEPROM_TYPE kind = TOVI_EEPROM_SPI, UINT16 addressBits = 16) {
        OpenStore(KEVRA_DEV_ID_VZ121_0, type, words, kind, addressBits);
        // Needs the adapter that OpenStore has just opened, so it cannot come before it.
        Adapter().NdiFunctions.ToviFuncGetFlashInfoStructure = FlashInfo;
        // Word 0x12 is neither locked nor verified by default; tests set EECD bit 8 or 13 where
        // they need it.
        SetEecd(0);
    }
    void SetEecd(UINT32 value) { gbe_->Registers().Poke(kEecd, value); }
    // Clears the word log and the register log together, so later expectations cover what follows
    // and nothing before.
    void ForgetAccesses() {
        store_.reads.clear();
        store_.writes.clear();
        Forget();
    }
    // The EEPROM traces but for the core's line per word access.
    std::vector<std::string> OwnTraces() {
        std::vector<std::string> traces = Traces(TOVI_DEBUG_EEPROM);
        std::erase_if(traces, [](const std::string& line) {
            return line.starts_with("Read 0x") || line.starts_with("Wrote 0x");
        });
        return traces;
    }
    // Searches the log of word reads, so the answer covers accesses since the log was last
    // cleared.
    bool WasRead(UINT32 index) const { return std::ranges::find(store_.reads, index) != store_.reads.end(); }
};

// ---- checksum update ---------------------------------------------------------------------------------------------

struct ChecksumCase {
    TOVI_MAC_TYPE type;
    // Word 0 with bit 0 marks a type that gets no correction.
    UINT32 correctedWord;
    UINT16 bit;
};

TEST_F(Vz10xEepromChecksumTest, ChecksumUpdateSetsTheFamilysBitThenMakesTheSum) {
    // Type 55 takes its own branch, 50 and 56 share the other, and 60 is outside the family and
    // must keep its words.
    for (const ChecksumCase& c : {ChecksumCase{55, 0x03, 0x0001}, ChecksumCase{50, 0x19, 0x0040},
                                  ChecksumCase{56, 0x19, 0x0040}, ChecksumCase{60, 0, 0}}) {
        SCOPED_TRACE(c.type);
        OpenWith(c.type, 0x100);
        // 0x1230 has bit 0 clear and 0x0102 below has bit 6 clear, so a correction left out shows:
        // 0x1231 and 0x0142 are expected.
        Word(0x03) = 0x1230;
        Word(0x19) = 0x0102;
        Word(0x20) = 0x4444;
        const std::vector<UINT16> before = store_.words;
        EXPECT_EQ(ToviUpdateEepromChecksum(h_), TOVI_SUCCESS);
        // Stops before word 0x3F, which the update itself changes.
        for (UINT32 i = 0; i < 0x3F; ++i) {
            const UINT16 expected = i == c.correctedWord && c.bit != 0 ? before[i] | c.bit : before[i];
            EXPECT_EQ(Word(i), expected) << i;
        }
        EXPECT_EQ(Sum(store_.words, 0x40), 0xBABA);
        // Word 0 read once more after the shared code's update.
        EXPECT_EQ(store_.reads.back(), 0u);
        Close();
    }
}

TEST_F(Vz10xEepromChecksumTest, ChecksumUpdateReportsAFailedCorrectionAndStillUpdates) {
    OpenWith(55, 0x100);
    // The correction reads word 0x03 but cannot write it; the checksum is then made over the
    // unchanged word.
    store_.failingWrites = {0x03};
    EXPECT_EQ(ToviUpdateEepromChecksum(h_), kWriteFailure);
    EXPECT_EQ(Sum(store_.words, 0x40), 0xBABA);
}

TEST_F(Vz10xEepromChecksumTest, ChecksumUpdateReportsAFailingSharedUpdate) {
    OpenWith(60, 0x100);
    // Two ways to fail: first a replaced update routine, then the generic one with a failing write
    // of word 0x3F. Both come out as the same write failure.
    Hw().nvm.ops.update = SharedUpdateFails;
    EXPECT_EQ(ToviUpdateEepromChecksum(h_), kWriteFailure);
    Hw().nvm.ops.update = kevra_update_nvm_checksum_generic;
    store_.failingWrites = {0x3F};
    EXPECT_EQ(ToviUpdateEepromChecksum(h_), kWriteFailure);
}

TEST_F(Vz10xEepromChecksumTest, ChecksumUpdateBringsTheVz114FlashWordsInLineWithTheChip) {
    // The EEPROM has to be of the emulated kind, as the flash words are corrected for no other.
    OpenWith(31, 0x800, TOVI_EEPROM_EMULATED);
    Global_FlashChip.SmallSectorErase = 0x20;
    Global_FlashChip.SmallSectorSize = 4096;
    // The high byte 0xD8 is not the chip's 0x20, so that byte changes and the low byte 0x12 stays.
    Word(0x11) = 0xD812;
    // Two corrections meet in this word: bits 3:2 go from 10 to 01, giving 0x4004, then bit 7 is
    // set, giving 0x4084.
    Word(0x12) = 0x4008;
    Word(0x15) = 0x0081;
    EXPECT_EQ(ToviUpdateEepromChecksum(h_), TOVI_SUCCESS);
    EXPECT_EQ(Word(0x11), 0x2012);
    EXPECT_EQ(Word(0x12), 0x4084);
    EXPECT_EQ(Word(0x15), 0x0001);
    EXPECT_EQ(OwnTraces(), (std::vector<std::string>{"Checking and updating VZ114 flash OpCodes\n",
                                                     "  Fixing word 11h, was incorrect sector erase opcode.\n",
                                                     "  Fixing word 12h, was incorrect sector erase size.\n",
                                                     "  Fixing word 12h, setting FLOP loaded from NVM.\n",
                                                     "  Fixing word 15h, disabling HW NVM ID.\n"}));

    // Words that already match are left; an SPI EEPROM is not the on-board flash.
    ForgetAccesses();
    EXPECT_EQ(ToviUpdateEepromChecksum(h_), TOVI_SUCCESS);
    // With the three flash words already right, the checksum word is the one write left.
    EXPECT_EQ(store_.writes, (std::vector<std::pair<UINT32, UINT16>>{{0x3F, Word(0x3F)}}));
    Adapter().EepromInfo.Type = TOVI_EEPROM_SPI;
    // On the on-board flash 0 would be corrected to 0x2000; that it stays shows the EEPROM type
    // being tested.
    Word(0x11) = 0;
    ForgetAccesses();
    EXPECT_EQ(ToviUpdateEepromChecksum(h_), TOVI_SUCCESS);
    EXPECT_EQ(Word(0x11), 0);
}

TEST_F(Vz10xEepromChecksumTest, ChecksumUpdateRefusesABadHandle) {
    // Calls module 0's routine directly, so its own handle check is what answers.
    EXPECT_EQ(ToviVz10xUpdateEepromChecksum(nullptr), kInvalidHandle);
}

// ---- size word ---------------------------------------------------------------------------------------------------

struct SizeWordCase {
    TOVI_MAC_TYPE type;
    UINT32 size;
    UINT16 addressBits;
    UINT32 location;
    // The word before the calculation: rows of all ones show which bits are kept or cleared, rows
    // of zeros which are set.
    UINT16 current;
    UINT16 expected;
};

TEST_F(Vz10xEepromChecksumTest, SizeWordCarriesTheExponentWhereTheTypeKeepsIt) {
    // The rows cover each field position: bits 13:10 for types 20 and 60, 12:10 with bit 9 for
    // type 13, and 11:8 of word 0x0F for type 30. For the same 4096 words type 13 holds 5 where
    // type 20 holds 6.
    const SizeWordCase cases[] = {
        {20, 4096, 16, 0x12, 0x4003, 0x5803},    // n = 6 in bits 13:10
        {20, 4096, 16, 0x12, 0xFFFF, 0xDBFF},    // bits 15:14 and 9:0 kept
        {13, 4096, 16, 0x12, 0x0000, 0x1600},    // n = 5 in bits 12:10, bit 9 for 16-bit addressing
        {13, 256, 8, 0x12, 0xFFFF, 0xE5FF},      // n = 1, bit 9 cleared
        {13, 64, 8, 0x12, 0x0000, 0x0000},       // n stays 0
        {30, 0x8000, 16, 0x0F, 0xFFFF, 0xF9FF},  // n = 9 in bits 11:8 of word 0x0F
        {60, 0x8000, 16, 0x12, 0x0000, 0x2400},
    };
    for (const SizeWordCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.size);
        OpenWith(c.type, c.size, TOVI_EEPROM_SPI, c.addressBits);
        Word(c.location) = c.current;
        // No row expects this value, so an output left unwritten shows.
        UINT16 sizeWord = 0x1111;
        EXPECT_EQ(ToviVz10xCalculateEepromSizeWord(h_, &sizeWord), TOVI_SUCCESS);
        EXPECT_EQ(sizeWord, c.expected);
        EXPECT_EQ(store_.detections, 1u);
        Close();
    }
}

TEST_F(Vz10xEepromChecksumTest, SizeWordOfANonSpiOrTooSmallEepromIsNotMade) {
    OpenWith(13, 256, TOVI_EEPROM_MICROWIRE, 8);
    UINT16 sizeWord = 0x1111;
    EXPECT_EQ(ToviVz10xCalculateEepromSizeWord(h_, &sizeWord), TOVI_SUCCESS);
    EXPECT_EQ(sizeWord, 0x1111);
    EXPECT_EQ(store_.detections, 0u);
    // Starts as TRUE to show that the update clears the flag even when it has nothing to do.
    BOOLEAN updated = TRUE;
    EXPECT_EQ(ToviVz10xUpdateEepromSizeWord(h_, nullptr, 0, &updated), TOVI_SUCCESS);
    EXPECT_EQ(updated, FALSE);

    // Below 64 words the field has no value to hold.
    Close();
    // 32 words would need an exponent of -1.
    OpenWith(20, 32);
    EXPECT_EQ(ToviVz10xCalculateEepromSizeWord(h_, &sizeWord), kSizeIncorrect);
    EXPECT_EQ(sizeWord, 0x1111);
    EXPECT_EQ(ToviVz10xUpdateEepromSizeWord(h_, nullptr, 0, &updated), kSizeIncorrect);
    EXPECT_EQ(updated, FALSE);
    EXPECT_TRUE(store_.writes.empty());
}

TEST_F(Vz10xEepromChecksumTest, SizeWordUpdateWithAnImageChangesOnlyTheImage) {
    OpenWith(13, 4096);
    // The EEPROM differs from the image, so the result shows which of the two was used: 0x5603 is
    // the image's 0x4003 with exponent 5 and bit 9 added.
    Word(0x12) = 0x0000;
    std::vector<UINT16> image(0x40, 0);
    image[0x12] = 0x4003;
    BOOLEAN updated = FALSE;
    EXPECT_EQ(ToviVz10xUpdateEepromSizeWord(h_, image.data(), 0x40, &updated), TOVI_SUCCESS);
    EXPECT_EQ(updated, TRUE);
    EXPECT_EQ(image[0x12], 0x5603);
    EXPECT_TRUE(store_.writes.empty());
    EXPECT_EQ(OwnTraces(), std::vector<std::string>{"Word 12h = 0x4003. Need to write 0x5603\n"});

    // An image too short for the word leaves it to the EEPROM; the same word twice is no update.
    EXPECT_EQ(ToviVz10xUpdateEepromSizeWord(h_, image.data(), 0x12, &updated), TOVI_SUCCESS);
    EXPECT_EQ(updated, TRUE);
    EXPECT_EQ(Word(0x12), 0x1600);
    // The word now holds 0x1600 from the call before, so there is nothing left to write.
    EXPECT_EQ(ToviVz10xUpdateEepromSizeWord(h_, nullptr, 0, &updated), TOVI_SUCCESS);
    EXPECT_EQ(updated, FALSE);
}

TEST_F(Vz10xEepromChecksumTest, SizeWordVerificationFollowsEecdBit13) {
    OpenWith(20, 4096);
    // Holds exponent 0, wrong for 4096 words, yet it passes while bit 13 is clear; the calculation
    // is not reached, so nothing is detected.
    Word(0x12) = 0x4003;
    EXPECT_EQ(ToviVz10xVerifyEepromSizeWord(h_), TOVI_SUCCESS);
    EXPECT_EQ(store_.detections, 0u);
    SetEecd(1u << 13);
    EXPECT_EQ(ToviVz10xVerifyEepromSizeWord(h_), kSizeIncorrect);
    // 0x4003 with exponent 6 in bits 13:10, which is what the calculation gives for 4096 words.
    Word(0x12) = 0x5803;
    EXPECT_EQ(ToviVz10xVerifyEepromSizeWord(h_), TOVI_SUCCESS);
}

TEST_F(Vz10xEepromChecksumTest, SizeWordIsReadOnlyOnlyOnAVz111WithEecdBit8) {
    OpenWith(20, 4096);
    EXPECT_EQ(ToviVz10xIsEepromSizeWordReadOnly(h_), FALSE);
    SetEecd(1u << 8);
    EXPECT_EQ(ToviVz10xIsEepromSizeWordReadOnly(h_), TRUE);
    // Bit 8 stays set and the type alone changes, so the answer is shown to need both.
    Adapter().ToviMacType = 13;
    EXPECT_EQ(ToviVz10xIsEepromSizeWordReadOnly(h_), FALSE);
}

TEST_F(Vz10xEepromChecksumTest, GenericSizeWordSlotsDoNothing) {
    OpenWith(60, 4096);
    // Marker values that have to survive the three calls.
    UINT16 sizeWord = 0x1111;
    BOOLEAN updated = TRUE;
    EXPECT_EQ(_ToviVz10xGenericCalculateEepromSizeWord(h_, &sizeWord), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xGenericUpdateEepromSizeWord(h_, nullptr, 0, &updated), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xGenericVerifyEepromSizeWord(h_), TOVI_SUCCESS);
    EXPECT_EQ(sizeWord, 0x1111);
    EXPECT_EQ(updated, TRUE);
    EXPECT_TRUE(store_.reads.empty());
}

// ---- the VZ111 word 0x12 ---------------------------------------------------------------------------------------

class Vz111Word12Test : public Vz10xEepromChecksumTest {
protected:
    // A locked word 0x12 on a VZ111 of `words` words; the firmware's semaphore clears `releaseUs` after the
    // request, or never.
    void OpenLocked(UINT32 words, std::optional<uint64_t> releaseUs) {
        OpenWith(20, words);
        // Has to follow OpenWith, which sets EECD to 0.
        SetEecd(1u << 8);
        // Each word tells its index: 0x12 holds 0x1012, 0xF8 holds 0x10F8 and the patch area
        // starts with 0x1200.
        for (UINT32 i = 0; i < words; ++i) Word(i) = static_cast<UINT16>(0x1000 + i);
        // The semaphore starts as held, with bit 0 set.
        sim::gbe::RegisterSetup semaphore{.reset = 1};
        // The release time counts from the write of 0xC0 to register 0x8F00, so a routine that
        // left out this command would run into its timeout.
        semaphore.change = sim::gbe::Change{.bits = 1,
                                            .to = 0,
                                            .afterNs = releaseUs.value_or(0) * 1000,
                                            .never = !releaseUs.has_value(),
                                            .trigger = sim::gbe::Trigger{.reg = 0x8F00, .bits = 0xC0}};
        gbe_->Registers().Define(0x5B54, semaphore);
        // Bit 0 is set beforehand so that the expected write of 0x5 shows the request bit added
        // and the rest kept.
        gbe_->Registers().Poke(0x5B50, 0x1);
        ForgetAccesses();
    }
    UINT32 SemaphorePolls() const {
        UINT32 polls = 0;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            // One log entry can stand for several reads, hence the sum of counts and not of
            // entries.
            if (!access.write && access.offset == 0x5B54) polls += access.count;
        }
        return polls;
    }
};

TEST_F(Vz111Word12Test, UnlockPlacesThePatchAndRestoresItOnRelease) {
    OpenLocked(0x800, 40'000);
    ASSERT_EQ(_ToviVz111InstallFirmwarePatch(kTestPatch.data(), kTestPatch.size()), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz111WriteWord12h(h_, 0x5803, 0x800), TOVI_SUCCESS);

    // The sequence matters as much as the values: patch, pointer and new value go in, then the old
    // pointer and the old words come back.
    std::vector<std::pair<UINT32, UINT16>> expected;
    for (UINT32 i = 0; i < 68; ++i) expected.emplace_back(0x200 + i, static_cast<UINT16>(0x5A00 + i));
    expected.emplace_back(0xF8, 0x0200);
    expected.emplace_back(0x3F, 0x5803);
    expected.emplace_back(0xF8, 0x10F8);
    for (UINT32 i = 0; i < 68; ++i) expected.emplace_back(0x200 + i, static_cast<UINT16>(0x1200 + i));
    EXPECT_EQ(store_.writes, expected);
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{{true, sim::gbe::Path::kMemory, 0x5B50, 0x5},
                                                     {true, sim::gbe::Path::kMemory, 0x8F00, 0xC0}}));
    // The release comes 40 ms after the command; the polls fall at about 0.5, 20.5 and 40.5 ms, so
    // the third one finds it.
    EXPECT_EQ(SemaphorePolls(), 3u);
    EXPECT_EQ(OwnTraces(), std::vector<std::string>{"Word 12h is locked, must unlock\n"});
}

TEST_F(Vz111Word12Test, UnlockTimeOutLeavesThePatch) {
    // The time is taken before the call, as the length of the wait is part of what is checked.
    OpenLocked(0x800, std::nullopt);
    ASSERT_EQ(_ToviVz111InstallFirmwarePatch(kTestPatch.data(), kTestPatch.size()), TOVI_SUCCESS);
    const UINT64 start = machine_.Clock().MonotonicNs();
    EXPECT_EQ(_ToviVz111WriteWord12h(h_, 0x5803, 0x800), kSizeWriteFailed);
    // With a semaphore that stays held each poll is followed by 20 ms, which makes up the 2
    // seconds expected next.
    EXPECT_EQ(SemaphorePolls(), 100u);
    EXPECT_GE(machine_.Clock().MonotonicNs() - start, 100ull * 20'000'000);
    for (UINT32 i = 0; i < 68; ++i) EXPECT_EQ(Word(0x200 + i), 0x5A00 + i);
    EXPECT_EQ(Word(0xF8), 0x0200);
    EXPECT_EQ(Word(0x3F), 0x5803);
    EXPECT_EQ(OwnTraces(),
              (std::vector<std::string>{"Word 12h is locked, must unlock\n", "FW did not release semaphore!\n"}));
}

TEST_F(Vz111Word12Test, LockedWordIsLeftWithoutRoomOrWithoutAPatch) {
    // 580 words is the largest size refused, as the comparison includes the limit. The patch is
    // installed so that size alone decides.
    OpenLocked(580, 0);
    ASSERT_EQ(_ToviVz111InstallFirmwarePatch(kTestPatch.data(), kTestPatch.size()), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz111WriteWord12h(h_, 0x5803, 580), kBadIndex);
    EXPECT_EQ(OwnTraces(),
              (std::vector<std::string>{"Word 12h is locked, must unlock\n",
                                        "Cannot update word 12h with FW patch because EEPROM is not large enough to "
                                        "write patch data. Size = 580 words\n"}));
    Close();

    // This time there is room enough, so the missing patch is what gets reported, before a word or
    // register is written.
    ASSERT_EQ(_ToviVz111InstallFirmwarePatch(nullptr, 0), TOVI_SUCCESS);
    OpenLocked(0x800, 0);
    EXPECT_EQ(_ToviVz111WriteWord12h(h_, 0x5803, 0x800), kNotImplemented);
    EXPECT_TRUE(store_.writes.empty());
    EXPECT_TRUE(Writes().empty());
    // One word short of the 68 required.
    EXPECT_EQ(_ToviVz111InstallFirmwarePatch(kTestPatch.data(), 67), 1u);
}

TEST_F(Vz111Word12Test, UnlockedOrAlreadyEqualWordTakesThePlainWrite) {
    OpenLocked(0x800, 0);
    // The fill already put 0x1012 in word 0x12, so the call succeeds although the word is locked
    // and no patch is installed.
    EXPECT_EQ(_ToviVz111WriteWord12h(h_, 0x1012, 0x800), TOVI_SUCCESS);
    EXPECT_TRUE(store_.writes.empty());
    // With the lock gone a new value takes one plain write, and the patch area, pointer and
    // checksum word stay untouched.
    SetEecd(0);
    EXPECT_EQ(_ToviVz111WriteWord12h(h_, 0x5803, 0x800), TOVI_SUCCESS);
    EXPECT_EQ(store_.writes, (std::vector<std::pair<UINT32, UINT16>>{{0x12, 0x5803}}));
}

TEST_F(Vz111Word12Test, SizeWordUpdateOnAVz111GoesThroughTheUnlock) {
    OpenLocked(0x800, 0);
    ASSERT_EQ(_ToviVz111InstallFirmwarePatch(kTestPatch.data(), kTestPatch.size()), TOVI_SUCCESS);
    // Exponent 5 shifted to bit 10 is 0x1400, which added to this word gives the expected 0x5403.
    Word(0x12) = 0x4003;
    BOOLEAN updated = FALSE;
    EXPECT_EQ(ToviVz10xUpdateEepromSizeWord(h_, nullptr, 0, &updated), TOVI_SUCCESS);
    EXPECT_EQ(updated, TRUE);
    // 2,048 words: n = 5, carried to the firmware in word 0x3F.
    EXPECT_EQ(Word(0x3F), 0x5403);
    // The simulated controller releases the semaphore but runs no patch, so word 0x12 itself keeps
    // its old value.
    EXPECT_EQ(Word(0x12), 0x4003);
}

TEST_F(Vz111Word12Test, EraseWritesEveryWordAndTheSizeWordAsFfef) {
    // OpenWith leaves the lock clear, so word 0x12 takes a plain write and no patch is needed.
    // With 0x40 words, 0x3F is the last one erased.
    OpenWith(20, 0x40);
    Word(0x12) = 0x4003;
    EXPECT_EQ(_ToviVz111EraseEepromImage(h_), TOVI_SUCCESS);
    for (UINT32 i = 0; i < 0x40; ++i) EXPECT_EQ(Word(i), i == 0x12 ? 0xFFEF : 0xFFFF) << i;
    // The erase itself goes through the word store; the one register write expected belongs to the
    // reload that follows it.
    EXPECT_EQ(
        Writes(),
        (std::vector<RegisterAccess>{{true, sim::gbe::Path::kMemory, kCtrlExt, gbe_->Registers().Peek(kCtrlExt)}}));
    EXPECT_NE(gbe_->Registers().Peek(kCtrlExt) & 0x2000, 0u);

    // Every word is tried; the last one's status is answered.
    store_.failingWrites = {0x05};
    EXPECT_EQ(_ToviVz111EraseEepromImage(h_), TOVI_SUCCESS);
    store_.failingWrites = {0x3F};
    EXPECT_EQ(_ToviVz111EraseEepromImage(h_), kWriteFailure);
    // The log also keeps writes that failed, so three erases leave three attempts at word 0x3F.
    EXPECT_EQ(std::ranges::count_if(store_.writes, [](const auto& write) { return write.first == 0x3F; }), 3);
    // With no words left the erase loop does not run and its starting status is returned.
    store_.words.clear();
    EXPECT_EQ(_ToviVz111EraseEepromImage(h_), kInvalidHandle);
}

// ---- manageability checks ----------------------------------------------------------------------------------------

struct WalkCase {
    TOVI_MAC_TYPE type;
    // The word a type takes its mode or layout from, where it has one; it is set to `mode` before
    // the walk.
    UINT32 modeWord;
    UINT16 mode;
    // These words must be read, in whatever order and possibly among others; an empty list means
    // no read at all.
    std::vector<UINT32> read;
    std::vector<UINT32> notRead;
};

// An EEPROM of zeros passes every check (a CRC of zeros is 0, empty pointers name no block): which words each
// family looks at shows its walk.
TEST_F(Vz10xEepromChecksumTest, EachFamilyWalksItsOwnBlocks) {
    // Byte offsets show up as words: type 30 reads from word 0x80 (byte 0x100) when bit 0 of word
    // 0x10 is set and from word 0x40 (byte 0x80) otherwise. Type 40 reads 0x44 in both modes, as
    // the ASF1 pointer in one and as an ASF2 pointer in the other.
    const WalkCase cases[] = {
        {7, 0x13, 0, {0xF7, 0x40}, {0xFA}},
        {13, 0x13, 0, {0xF7, 0xF8}, {0xFA}},
        {20, 0x13, 0x000, {0x13, 0xF7, 0xFA, 0xFB}, {0xFC, 0xFD}},
        {20, 0x13, 0x200, {0xFA, 0xFB, 0xFC, 0xFD}, {}},
        {30, 0x10, 0x0001, {0x10, 0x80, 0x137}, {0x40}},
        {30, 0x10, 0x0000, {0x10, 0x40, 0xF7}, {0x137}},
        {40, 0x13, 0x000, {0x44, 0x45}, {0x48, 0x47}},
        {40, 0x13, 0x200, {0x45, 0x48, 0x44, 0x40, 0x46, 0x47}, {}},
        {61, 0x54, 0x000, {0x56, 0x50, 0x57}, {0x58, 0x5B}},
        {63, 0x54, 0x200, {0x50, 0x57, 0x56, 0x58, 0x59, 0x5B}, {}},
        {64, 0x54, 0x000, {0x54}, {0x57, 0x11}},
        {64, 0x54, 0x200, {0x57, 0x11, 0x91, 0xD1, 0x111}, {}},
        {31, 0x13, 0, {}, {0x13, 0x54, 0xF7}},
        {69, 0x13, 0, {}, {0x13, 0x51, 0x54}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " mode 0x" << std::hex << c.mode);
        OpenWith(c.type, 0x400);
        Word(c.modeWord) = c.mode;
        EXPECT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, FALSE), TOVI_SUCCESS);
        for (const UINT32 word : c.read) EXPECT_TRUE(WasRead(word)) << std::hex << word;
        for (const UINT32 word : c.notRead) EXPECT_FALSE(WasRead(word)) << std::hex << word;
        if (c.read.empty()) {
            EXPECT_TRUE(store_.reads.empty());
        }
        Close();
    }
}

TEST_F(Vz10xEepromChecksumTest, Vz123StopsAtTheFirstBadPortCrc) {
    OpenWith(64, 0x400);
    Word(0x54) = 0x0200;
    // Listed in the order of the walk, so a failure at the fourth pointer leaves just the fifth
    // unvisited.
    const std::array<UINT16, 5> pointers{0x57, 0x11, 0x91, 0xD1, 0x111};
    for (UINT16 i = 0; i < pointers.size(); ++i) {
        // Blocks start 0x10 words apart and do not overlap: the fourth one, for pointer 0xD1, lies
        // at 0x330.
        const UINT16 block = static_cast<UINT16>(0x300 + 0x10 * i);
        Word(pointers[i]) = block;
        Word(block) = 3;
        Word(block + 2) = static_cast<UINT16>(0x1111 * (i + 1));
        Word(block + 4) = 0xABCD;
    }
    // The updating run makes the CRCs fit; the plain run after it shows the blocks as good before
    // one is damaged.
    ASSERT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, FALSE), TOVI_SUCCESS);
    // Flips one bit in the block that pointer 0xD1 names, after its CRC was made.
    Word(0x330 + 1) ^= 0x01;
    ForgetAccesses();
    EXPECT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, FALSE), kManageabilityMismatch);
    EXPECT_TRUE(WasRead(0xD1));
    EXPECT_FALSE(WasRead(0x111));
}

TEST_F(Vz10xEepromChecksumTest, Vz124WalkVisitsEveryBlockAndAnswersTheFirstFailure) {
    OpenWith(65, 0x400);
    Word(0x51) = 0xFFFF;
    EXPECT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, FALSE), TOVI_SUCCESS);
    // A section pointer of 0xFFFF ends the walk, so word 0x51 is the one word read.
    EXPECT_EQ(store_.reads, std::vector<UINT32>{0x51});

    // Section at 0x100; its first ASF2 block at 0x200 holds a wrong CRC and its mode word asks for the rest.
    Word(0x51) = 0x100;
    Word(0x103) = 0x200;
    Word(0x200) = 0x0001;
    // The mode word is one past the start of the block at 0x200; 0x0200 in it selects mode 2.
    Word(0x201) = 0x0200;
    for (const UINT16 offset : {5, 6, 8, 13, 14}) Word(0x100 + offset) = 0;
    ForgetAccesses();
    EXPECT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, FALSE), kManageabilityMismatch);
    // Offsets 3, 7, 11 and 15 from section 0x100, the mode word, then the five mode 2 pointers:
    // all are reached although the block of 0x103 fails.
    for (const UINT32 word : {0x103, 0x107, 0x10B, 0x10F, 0x201, 0x106, 0x105, 0x108, 0x10D, 0x10E}) {
        EXPECT_TRUE(WasRead(word)) << std::hex << word;
    }
    // Mended, every block passes.
    ASSERT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, FALSE), TOVI_SUCCESS);
    // Not mode 2: the mode blocks are not looked at.
    Word(0x201) = 0x0000;
    ForgetAccesses();
    EXPECT_EQ(_ToviVz10xEvaluateManageabilityCrcs(h_, nullptr, 0, FALSE), TOVI_SUCCESS);
    EXPECT_FALSE(WasRead(0x10E));
}

TEST_F(Vz10xEepromChecksumTest, AsfSupportByType) {
    OpenWith(60, 0x400);
    const std::pair<TOVI_MAC_TYPE, TOVI_ASF_SUPPORT> cases[] = {
        {11, TOVI_ASF2},
        {13, TOVI_ASF2},
        {20, TOVI_ASF2},
        {40, TOVI_ASF2},
        {60, TOVI_ASF2},
        {62, TOVI_ASF2},
        {7, TOVI_ASF1},
        {8, TOVI_ASF1},
        {30, TOVI_ASF1},
        {31, TOVI_ASF1},
        {61, TOVI_ASF_NOT_SUPPORTED},
        {64, TOVI_ASF_NOT_SUPPORTED},
        {1, TOVI_ASF_NOT_SUPPORTED},
    };
    for (const auto& [type, support] : cases) {
        // The type is changed on the open adapter without opening it again, since the answer needs
        // nothing else.
        Adapter().ToviMacType = type;
        EXPECT_EQ(ToviGetAsfEepromSupport(h_, nullptr, 0), support) << type;
    }
    EXPECT_TRUE(store_.reads.empty());
}

// ---- through module 0's own word access, on the controller's serial EEPROM ----------------------------------------

class Vz10xEepromChecksumPartTest : public vz10x_test::Vz10xAdapterTest {
protected:
    static constexpr UINT32 kNvmFlags = 0x20000000;

    // Words 0x00-0x3F summing to 0xBABA, word 0x12 as given.
    static std::string EepromOptions(UINT16 sizeWord, const std::string& extra = "") {
        std::vector<UINT16> words(0x40, 0);
        words[0x12] = sizeWord;
        // Makes the 64 words add up to 0xBABA, so the simulated part carries a valid checksum for
        // each size word a test gives.
        words[0x3F] = static_cast<UINT16>(0xBABA - Sum(words, 0x3F));
        std::string list;
        for (const UINT16 word : words) list += (list.empty() ? "" : ", ") + std::to_string(word);
        // The register preset 0x100 is EECD bit 8, the lock on word 0x12 that the read-only query
        // reports at the end of the test.
        return R"({"registers": {"0x0010": "0x100"}, "eeprom": {"protocol": "spi", "address_bits": 16, )"
               R"("word_count": 4096, "words": [)" +
               list + "]" + extra + "}}";
    }
    bool WordAccessBuilt() {
        UINT16 word = 0;
        return ToviReadEeprom16(h_, 0, &word) != kNotImplemented;
    }
};

// The size word the VZ111 trusts gives the size that detection finds; the calculation rebuilds the same word.
TEST_F(Vz10xEepromChecksumPartTest, Vz111SizeWordOfA4096WordSpiEeprom) {
    // 0x5813 has 6 in bits 13:10, and 64 words doubled six times are the 4096 that detection has
    // to find.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ111_0, EepromOptions(0x5813), kNvmFlags), TOVI_SUCCESS);
    if (!WordAccessBuilt()) GTEST_SKIP() << "word access still a stand-in";
    UINT16 sizeWord = 0;
    ASSERT_EQ(ToviCalculateEepromSizeWord(h_, &sizeWord), TOVI_SUCCESS);
    EXPECT_EQ(Adapter().EepromInfo.Type, TOVI_EEPROM_SPI);
    EXPECT_EQ(Adapter().EepromInfo.SizeInWords, 4096u);
    // Masked with 0xC3FF the stored word is 0x4013; exponent 6 at bit 10 adds 0x1800 and gives
    // 0x5813 again, the low bits unchanged.
    EXPECT_EQ(sizeWord, 0x5813);
    EXPECT_EQ(ToviVerifyEepromSizeWord(h_), TOVI_SUCCESS);
    EXPECT_EQ(ToviIsEepromSizeWordReadOnly(h_), TRUE);
}
}  // namespace
