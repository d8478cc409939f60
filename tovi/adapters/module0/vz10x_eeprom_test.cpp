// Module 0's EEPROM detection and word access on controllers it opens itself, against the simulated "eeprom" part:
// the size query without NVM set-up, the stored settings with their checksum and width flip, the trial of kinds with
// its signature, the size word and the aliasing probe, the word read and write with their bounds and waits, the
// direct read through EERD, the reload, the checksum rule and the EECD address-size bits.
#include "tovi/adapters/module0/vz10x_eeprom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/tovicodes.h"

namespace {

using sim::description::json;
using vz10x_test::RegisterAccess;

constexpr UINT32 kNvm = 0x20000000;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEerd = 0x0014;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kEecdPresent = 0x100;
// The mask detection prints its lines with. DetectionTraces() filters on it, so other EEPROM
// messages stay out of the comparison.
constexpr UINT32 kDetectTrace = TOVI_DEBUG_EEPROM | TOVI_DEBUG_INIT;
constexpr TOVI_STATUS kBadIndex = 0xC86A200A;

using Words = std::vector<unsigned>;
using WordWrite = std::pair<unsigned, unsigned>;

// `count` words, the first ones given, word 0x3F making words 0x00-0x3F sum to 0xBABA.
Words Checksummed(Words words, size_t count = 64) {
    // Word 0x3F is used below, so `count` must be 64 or more.
    words.resize(count, 0);
    words[0x3F] = 0;
    const unsigned sum = std::accumulate(words.begin(), words.begin() + 0x3F, 0u);
    // The elements are wider than 16 bits, so the wrapped difference is masked. With no words
    // given the sum is 0 and word 0x3F is 0xBABA.
    words[0x3F] = (0xBABA - sum) & 0xFFFF;
    return words;
}

json Part(const std::string& protocol, unsigned addressBits, const Words& words) {
    return {{"protocol", protocol}, {"address_bits", addressBits}, {"words", words}};
}

class Vz10xEepromTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // The controller with this "eeprom" part and EECD reading `eecd`, opened with NVM set-up only. The VZ111
    // family's EEWR shows done while idle, as its part makes it.
    TOVI_STATUS OpenWith(UINT16 device, const json& eeprom, UINT32 eecd = 0, UINT32 initFlags = kNvm) {
        // With `eecd` 0 no value is set for the register and the controller keeps its own. The
        // tests for stored settings therefore pass a value.
        json options{{"eeprom", eeprom}};
        if (eecd != 0) options["registers"] = {{"0x0010", eecd}};
        if (device == KEVRA_DEV_ID_VZ114_2) options["vz111"] = {{"eewr", json::object()}};
        return Open(device, options.dump(), initFlags);
    }
    UINT32 Size() {
        // Starts from a value that is no valid size, so a query that succeeds without filling it
        // in shows up.
        UINT32 size = 0xDEAD;
        EXPECT_EQ(ToviGetEepromSize(h_, &size), TOVI_SUCCESS);
        return size;
    }
    TOVI_EEPROM_INFORMATION& Info() { return Adapter().EepromInfo; }
    sim::gbe::EepromPart& Eeprom() {
        for (const std::shared_ptr<sim::gbe::Part>& part : gbe_->Parts()) {
            // Picks the part by its type, not by its place in the list, and throws if the
            // controller was opened without one.
            if (auto eeprom = std::dynamic_pointer_cast<sim::gbe::EepromPart>(part)) return *eeprom;
        }
        throw std::logic_error("no eeprom part");
    }
    // The part's word writes since the last Forget(), as (word, value).
    std::vector<WordWrite> WordWrites() const {
        std::vector<WordWrite> writes;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_eeprom_write")) {
            // Word number, then value, both low byte first. Missing data turns into word 0xFFFF,
            // which matches no expected write.
            writes.emplace_back(le::Read16(event.data, 0).value_or(0xFFFF), le::Read16(event.data, 2).value_or(0));
        }
        return writes;
    }
    // The detection's own lines, in order, without the line end the system log gives each.
    std::vector<std::string> DetectionTraces() {
        std::vector<std::string> texts;
        // Taken by value, because the line end is cut off the copy.
        for (auto [mask, text] : LogLines()) {
            // Entry lines carry one more bit than the rest, so both exact masks are accepted.
            if (mask != kDetectTrace && mask != (kDetectTrace | TOVI_DEBUG_FUNCTION_ENTRY)) continue;
            if (text.ends_with('\n')) text.pop_back();
            texts.push_back(text);
        }
        return texts;
    }
    // Reads of a register, each of a folded run counted.
    unsigned ReadsOf(UINT32 offset) const {
        unsigned reads = 0;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            // The log folds repeated accesses into one entry with a count. Counting entries alone
            // would make 10,000 polls look like a few.
            if (!access.write && access.offset == offset) reads += access.count;
        }
        return reads;
    }
    // Simulated time, so the waits checked below do not depend on the speed of the machine running
    // the tests.
    uint64_t NowUs() { return machine_.Clock().MonotonicNs() / 1000; }
};

// ---- the size query -----------------------------------------------------------------------------------------------

TEST_F(Vz10xEepromTest, WithoutNvmSetUpTheSizeIsZeroAndTheNvmIsNotTouched) {
    // The part is present with a good checksum, so the missing init flag is the only reason for
    // the size of 0.
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ121_0, Part("spi", 16, Checksummed({}, 256)), kEecdPresent, 0), TOVI_SUCCESS);
    EXPECT_EQ(Size(), 0u);
    UINT16 value = 0;
    // With a size of 0 even word 0 is past the end.
    EXPECT_EQ(ToviReadEeprom16(h_, 0, &value), kBadIndex);
    EXPECT_EQ(ToviWriteEeprom16(h_, 0, 0x1234), kBadIndex);
    // Neither the query nor the refused accesses reach a register.
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
    EXPECT_FALSE(Info().Detected);
}

TEST_F(Vz10xEepromTest, StoredSettingsWithAGoodChecksumAreTakenWithoutATrial) {
    const Words words = Checksummed({0x1111, 0x2222, 0x3333}, 256);
    // Bit 8 set, size field 2 (64 << 2 = 256 words) and bit 10 clear for 8 address bits, all
    // matching the part.
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ121_0, Part("spi", 8, words), kEecdPresent | 2u << 11), TOVI_SUCCESS);
    ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
    EXPECT_EQ(Size(), 256u);
    EXPECT_EQ(Info().Type, TOVI_EEPROM_SPI);
    EXPECT_TRUE(Info().Present && Info().Detected);
    EXPECT_FALSE(Info().ManuallyDetected);
    EXPECT_EQ(Hw().nvm.semaphore_delay, 10u);
    // No write at all: a trial would have left its signature write in the list.
    EXPECT_EQ(WordWrites(), std::vector<WordWrite>{});
    EXPECT_EQ(DetectionTraces(), (std::vector<std::string>{"Entering _ToviVz10xDetectAndIdEeprom",
                                                           "Verifying EEPROM checksum", "Checksum is Correct"}));
    // Answered from the record from now on.
    Forget();
    // The query after Forget() makes no register access, so a change in the hardware would go
    // unnoticed until detection is forced.
    EXPECT_EQ(Size(), 256u);
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
}

TEST_F(Vz10xEepromTest, AChecksumRightOnlyAtTheOtherWidthFlipsTheWidth) {
    // EECD bit 13: SPI, bit 10 clear: 8 address bits, but the part takes 16.
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ107_0, Part("spi", 16, Checksummed({0x0101}, 64)), 1u << 13), TOVI_SUCCESS);
    ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
    (void)Size();
    // The flip has to reach both records, the adapter's and the shared code's, along with the page
    // size, or later accesses would use different widths.
    EXPECT_EQ(Info().AddressBits, 16);
    EXPECT_EQ(Hw().nvm.address_bits, 16);
    EXPECT_EQ(Hw().nvm.page_size, 32);
    EXPECT_FALSE(Info().ManuallyDetected);
    EXPECT_EQ(WordWrites(), std::vector<WordWrite>{});
    // Two checks, the first at 8 bits and the second at 16. There is no trial line, which is why
    // ManuallyDetected stays false.
    EXPECT_EQ(DetectionTraces(),
              (std::vector<std::string>{"Entering _ToviVz10xDetectAndIdEeprom", "Verifying EEPROM checksum",
                                        "Checksum is Incorrect", "Checksum is Correct"}));
}

// ---- the trial of kinds -------------------------------------------------------------------------------------------

TEST_F(Vz10xEepromTest, ABadChecksumOnAVz107IsFoundByTheSixBitMicrowireTrial) {
    // The trial saves the last word, writes a signature, reads it back and then restores the word.
    // The two writes of each row show the signature and the restoring.
    struct Row {
        unsigned lastWord;
        std::vector<WordWrite> writes;
    };
    const Row rows[] = {
        {0x1234, {{63, 0xA5A5}, {63, 0x1234}}},
        // The signature would prove nothing on a word that holds it already.
        {0xA5A5, {{63, 0xA5A4}, {63, 0xA5A5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lastWord);
        Close();
        // Chosen to fail the checksum: 63 times 0x0F0F plus 0x1234 ends in 0xC6E5, not 0xBABA, so
        // neither the stored settings nor the start of the trial are accepted.
        Words words(64, 0x0F0F);
        words[63] = row.lastWord;
        ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ107_0, Part("microwire", 6, words)), TOVI_SUCCESS);
        ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
        EXPECT_EQ(Size(), 64u);
        EXPECT_EQ(Info().Type, TOVI_EEPROM_MICROWIRE);
        EXPECT_EQ(Info().AddressBits, 6);
        EXPECT_TRUE(Info().ManuallyDetected && Info().Present && Info().Detected);
        EXPECT_EQ(Hw().nvm.word_size, 64);
        EXPECT_EQ(WordWrites(), row.writes);
        EXPECT_EQ(Eeprom().Words()[63], row.lastWord);
        // A word already holding 0xA5A5 is tested with 0xA5A4. Reading back the old value would
        // otherwise look like a successful write.
        const std::string signature = row.lastWord == 0xA5A5 ? "0xa5a4" : "0xa5a5";
        // The checksum is wrong four times: at both widths for the stored settings and again at
        // both widths when the trial begins.
        const std::vector<std::string> expected{
            "Entering _ToviVz10xDetectAndIdEeprom",
            "Verifying EEPROM checksum",
            "Checksum is Incorrect",
            "Checksum is Incorrect",
            "Entering _ToviVz10xDetermineEepromType - current EEPROM settings were not workable",
            "Verifying EEPROM checksum",
            "Checksum is Incorrect",
            "Checksum is Incorrect",
            "Setting Microwire 6 bit address EEPROM",
            "Entering _ToviVz10xDoesEepromAccessWork to test EEPROM settings by trial and error",
            "Reading word 0x3f from EEPROM to save it off.",
            "Writing " + signature + " to word 0x3f in EEPROM",
            "Read " + signature + " from word 0x3f in EEPROM",
            "Current settings work. EEPROM detection succeeded",
            "Non-SPI EEPROM Detected. Skipping size detection.",
            "EepromSize: 64",
        };
        EXPECT_EQ(DetectionTraces(), expected);
    }
}

// When no kind works, the record is not reset. It shows the settings of the last attempt and still
// says present and detected, so these flags do not prove a working part.
TEST_F(Vz10xEepromTest, AFailedTrialLeavesItsSignatureAndTheLastModeTried) {
    // An SPI part on a VZ107 whose EECD says Microwire: every Microwire and SPI trial fails on the Microwire pins.
    Words words(64, 0x0F0F);
    words[63] = 0x1234;
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ107_0, Part("spi", 8, words)), TOVI_SUCCESS);
    ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
    (void)Size();
    EXPECT_EQ(Info().Type, TOVI_EEPROM_SPI);
    EXPECT_EQ(Info().AddressBits, 8);
    EXPECT_EQ(Hw().nvm.type, kevra_nvm_eeprom_spi);
    EXPECT_EQ(Hw().nvm.word_size, 256);
    EXPECT_TRUE(Info().Detected && Info().Present && Info().ManuallyDetected);
    const std::vector<std::string> traces = DetectionTraces();
    // Four kinds are tried and each one fails its read-back.
    EXPECT_EQ(
        std::count(traces.begin(), traces.end(), "Current settings do not work. EEPROM detection not yet complete."),
        4);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "Current settings work. EEPROM detection succeeded"), 0);
}

// The size is 64 shifted left by bits 13:10 of word 0x12. 0x5811 has 6 there, so 64 << 6 = 4096.
// 0x6811 has 10, which gives 65,536 and is cut to 0x8000.
TEST_F(Vz10xEepromTest, SpiSizeComesFromATrustedSizeWordOrTheProbe) {
    struct Row {
        UINT16 device;
        unsigned sizeWord;
        UINT32 size;
        bool probed;
    };
    const Row rows[] = {
        // Bits 15:14 = 01, bits 13:10 = 6, bit 4 and bit 0.
        {KEVRA_DEV_ID_VZ121_0, 0x5811, 4096, false},
        // Bits 13:10 = 10 would be 65,536 words.
        {KEVRA_DEV_ID_VZ121_0, 0x6811, 0x8000, false},
        // Bit 4 is needed from type 60 on, but not on type 20.
        {KEVRA_DEV_ID_VZ121_0, 0x5801, 4096, true},
        {KEVRA_DEV_ID_VZ111_0, 0x5401, 2048, false},
        // Bits 15:14 not 01.
        {KEVRA_DEV_ID_VZ121_0, 0x1811, 4096, true},
        // Type 31 never trusts the word.
        {KEVRA_DEV_ID_VZ114_2, 0x5811, 4096, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.device << " " << row.sizeWord);
        Close();
        // The size word goes in after the checksum was computed, so the sum no longer fits and
        // detection goes on to the trial.
        Words words = Checksummed({}, 4096);
        words[0x12] = row.sizeWord;
        // The probe for the size may write near the end of the part. This value shows that it puts
        // back what it changed.
        words[4095] = 0x4321;
        // EECD bit 8 clear: the hardware does not vouch for the stored settings.
        ASSERT_EQ(OpenWith(row.device, Part("spi", 16, words)), TOVI_SUCCESS);
        ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
        EXPECT_EQ(Size(), row.size);
        EXPECT_EQ(Info().Type, TOVI_EEPROM_SPI);
        EXPECT_EQ(Info().AddressBits, 16);
        // The probe stores the size it found in the shared code's record. A size taken from the
        // word leaves that record at 16384.
        EXPECT_EQ(Hw().nvm.word_size, row.probed ? 4096 : 16384);
        EXPECT_EQ(Eeprom().Words()[4095], 0x4321);
        const std::vector<std::string> traces = DetectionTraces();
        EXPECT_EQ(traces.front(), "Entering _ToviVz10xDetectAndIdEeprom");
        EXPECT_EQ(traces.back(), "EepromSize: " + std::to_string(row.size));
        // Tells the two ways apart where both would give 4096, as in the first and third rows.
        const bool trusted = std::count(traces.begin(), traces.end(),
                                        "HEPSize different than 0000, took the EEPROM size from word 0x12") == 1;
        EXPECT_EQ(trusted, !row.probed);
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "SPI EEPROM Detected"), 1);
    }
}

TEST_F(Vz10xEepromTest, ForcedDetectionRunsTheWholeSequenceAgain) {
    // EECD's size field says 64 words; the size word says 4,096.
    const Words words = Checksummed({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5811}, 4096);
    // Bit 10 selects 16 address bits, as the part needs. The size field stays 0, which means 64
    // words.
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ121_0, Part("spi", 16, words), kEecdPresent | 1u << 10), TOVI_SUCCESS);
    // The ordinary query believes EECD and does not look at the size word.
    EXPECT_EQ(Size(), 64u);
    EXPECT_FALSE(Info().ManuallyDetected);
    EXPECT_EQ(Hw().nvm.semaphore_delay, 10u);
    ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
    // Forced detection replaces an answer already on record: the size goes from 64 to 4096 and the
    // semaphore delay from 10 to 0.
    EXPECT_EQ(ToviManuallyDetectEeprom(h_), TOVI_SUCCESS);
    EXPECT_TRUE(Info().ManuallyDetected);
    EXPECT_EQ(Hw().nvm.semaphore_delay, 0u);
    EXPECT_EQ(Size(), 4096u);
    // The stored settings still work, so the trial stops before writing a signature.
    EXPECT_EQ(WordWrites(), std::vector<WordWrite>{});
    EXPECT_EQ(DetectionTraces(),
              (std::vector<std::string>{
                  "Entering _ToviVz10xDetectAndIdEeprom",
                  "Entering _ToviVz10xDetermineEepromType - current EEPROM settings were not workable",
                  "Verifying EEPROM checksum", "Checksum is Correct", "SPI EEPROM Detected",
                  "HEPSize different than 0000, took the EEPROM size from word 0x12", "EepromSize: 4096"}));
}

TEST_F(Vz10xEepromTest, AnNvmInFlashIsEmulatedWithTheSharedCodeSize) {
    // EECD bit 19: the flash is there; size field 4: 1,024 words.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ126_0, json{{"registers", {{"0x0010", 0x80000 | 4u << 11}}}}.dump(), kNvm),
              TOVI_SUCCESS);
    // 64 << 4 = 1024. The controller has no "eeprom" part, so the answer comes from the register
    // alone.
    EXPECT_EQ(Size(), 1024u);
    EXPECT_EQ(Info().Type, TOVI_EEPROM_EMULATED);
    EXPECT_TRUE(Info().Present && Info().Detected);
    // An emulated EEPROM needs no trial, so it does not count as manually detected.
    EXPECT_FALSE(Info().ManuallyDetected);
}

// ---- word access --------------------------------------------------------------------------------------------------

TEST_F(Vz10xEepromTest, WordAccessStopsAtTheSizeAndWaitsAfterEachAccess) {
    Words words = Checksummed({0xAAAA, 0xBBBB}, 256);
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ121_0, Part("spi", 8, words), kEecdPresent | 2u << 11), TOVI_SUCCESS);
    ASSERT_EQ(Size(), 256u);
    UINT16 value = 0;
    uint64_t start = NowUs();
    EXPECT_EQ(ToviReadEeprom16(h_, 1, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0xBBBB);
    // The access is followed by a wait of at least 100 microseconds of simulated time.
    EXPECT_GE(NowUs() - start, 100u);

    start = NowUs();
    // Index 256 is the first one past the end. A refused read still takes the wait, while the
    // refused write below returns at once.
    EXPECT_EQ(ToviReadEeprom16(h_, 256, &value), kBadIndex);
    EXPECT_GE(NowUs() - start, 100u);
    EXPECT_EQ(ToviVz10xReadEeprom16(h_, 3, nullptr), TOVI_INVALID_PARAMETER);

    Forget();
    start = NowUs();
    EXPECT_EQ(ToviWriteEeprom16(h_, 256, 0x1234), kBadIndex);
    EXPECT_LT(NowUs() - start, 100u);
    // The bounds are checked before any register is touched on this type.
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});

    start = NowUs();
    // The last valid index.
    EXPECT_EQ(ToviWriteEeprom16(h_, 255, 0x1234), TOVI_SUCCESS);
    EXPECT_GE(NowUs() - start, 100u);
    EXPECT_EQ(WordWrites(), (std::vector<WordWrite>{{255, 0x1234}}));
    // Read back after the write: through EERD on this type.
    EXPECT_GE(ReadsOf(kEerd), 1u);
}

TEST_F(Vz10xEepromTest, FailuresOfTheSharedCodeComeBackAsTheirStatus) {
    json eeprom = Part("spi", 8, Checksummed({}, 256));
    // Makes reads of word 0x80 through EERD fail while the words used by detection still work.
    eeprom["eerd"] = {{"failing_words", {0x80}}};
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ121_0, eeprom, kEecdPresent | 2u << 11), TOVI_SUCCESS);
    ASSERT_EQ(Size(), 256u);
    UINT16 value = 0;
    // The shared code's own status, unchanged.
    EXPECT_EQ(ToviReadEeprom16(h_, 0x80, &value), static_cast<TOVI_STATUS>(KEVRA_ERR_NVM));

    Close();
    eeprom = Part("microwire", 6, Checksummed({}));
    // Word 0x21 is outside what detection writes, so the failure first shows in the call under
    // test.
    eeprom["failing_writes"] = {{"words", {0x21}}, {"how", "not_done"}};
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ107_0, eeprom), TOVI_SUCCESS);
    ASSERT_EQ(Size(), 64u);
    Forget();
    const uint64_t start = NowUs();
    // The shared code's failure is turned into the library's write status here, whereas the read
    // above passes the shared code's number on.
    EXPECT_EQ(ToviWriteEeprom16(h_, 0x21, 0x5555), 0xC86A200Cu);
    EXPECT_GE(NowUs() - start, 100u);
    // The word is read back all the same: Microwire read (0b110) of word 0x21.
    const std::vector<sim::Event> commands = machine_.GetRecord().OfKind("gbe_eeprom_command");
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().value, 0b110);
    // The command's data holds the word number, so the last thing sent to the part was a read of
    // the word that failed.
    EXPECT_EQ(le::Read16(commands.back().data, 0), 0x21);
}

// The bit is set before the bounds check, so an index past the end still causes the register
// access on these types.
TEST_F(Vz10xEepromTest, ReadsAndWritesOfTheLaterTypesSetEecdBit18First) {
    struct Row {
        UINT16 device;
        bool read;
        bool write;
    };
    const Row rows[] = {
        {KEVRA_DEV_ID_VZ124_0, true, true},
        {KEVRA_DEV_ID_VZ121_0, false, false},
    };
    constexpr UINT32 kEecdValue = kEecdPresent | 2u << 11;
    // A read followed by a write: the other EECD bits are kept and bit 18 is added.
    const std::vector<RegisterAccess> setsBit18{{false, sim::gbe::Path::kMemory, kEecd, kEecdValue},
                                                {true, sim::gbe::Path::kMemory, kEecd, kEecdValue | 1u << 18}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        Close();
        ASSERT_EQ(OpenWith(row.device, Part("spi", 8, Checksummed({}, 256)), kEecdValue), TOVI_SUCCESS);
        ASSERT_EQ(Size(), 256u);
        // Out of range: only what comes before the bounds shows. Detection's reads left bit 18 set.
        ASSERT_EQ(ToviWriteMacRegister32(h_, kEecd, kEecdValue), TOVI_SUCCESS);
        Forget();
        UINT16 value = 0;
        EXPECT_EQ(ToviReadEeprom16(h_, 256, &value), kBadIndex);
        EXPECT_EQ(Log(), row.read ? setsBit18 : std::vector<RegisterAccess>{});
        // The read above set bit 18, so it is cleared again before the write is checked on its
        // own.
        ASSERT_EQ(ToviWriteMacRegister32(h_, kEecd, kEecdValue), TOVI_SUCCESS);
        Forget();
        EXPECT_EQ(ToviWriteEeprom16(h_, 256, 0), kBadIndex);
        EXPECT_EQ(Log(), row.write ? setsBit18 : std::vector<RegisterAccess>{});
    }
}

TEST_F(Vz10xEepromTest, EerdReadTakesBits31To16AndTimesOutAfter10000Polls) {
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ107_0, Part("microwire", 6, Checksummed({0, 0, 0, 0, 0, 0xCAFE}))), TOVI_SUCCESS);
    ASSERT_EQ(Size(), 64u);
    Forget();
    UINT16 value = 0;
    EXPECT_EQ(_ToviVz10xEerdReadEeprom16(h_, 5, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0xCAFE);
    // The request is the word number shifted left by 2 with start bit 0: 5 << 2 | 1 = 0x15.
    EXPECT_EQ(Log().front(), (RegisterAccess{true, sim::gbe::Path::kMemory, kEerd, 0x15}));
    // The size found by detection limits this path as well.
    EXPECT_EQ(_ToviVz10xEerdReadEeprom16(h_, 64, &value), kBadIndex);
    EXPECT_EQ(_ToviVz10xEerdReadEeprom16(h_, 5, nullptr), TOVI_INVALID_PARAMETER);
}

TEST_F(Vz10xEepromTest, AnEerdReadThatIsNeverDoneIsATimeOut) {
    json eeprom = Part("microwire", 6, Checksummed({}));
    eeprom["eerd"] = {{"never", true}};
    // Detection still finds the part, because on this device it does not depend on EERD finishing.
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ107_0, eeprom), TOVI_SUCCESS);
    ASSERT_EQ(Size(), 64u);
    Forget();
    UINT16 value = 0x7777;
    const uint64_t start = NowUs();
    EXPECT_EQ(_ToviVz10xEerdReadEeprom16(h_, 5, &value), 0xC86A0004u);
    const uint64_t elapsed = NowUs() - start;
    // 10,000 polls 5 microseconds apart make 50,000 microseconds. The upper bound leaves little
    // room for any further wait.
    EXPECT_GE(elapsed, 50000u);
    EXPECT_LT(elapsed, 51000u);
    // Counts polls inside folded log entries, see ReadsOf().
    EXPECT_EQ(ReadsOf(kEerd), 10000u);
}

TEST_F(Vz10xEepromTest, ReloadSetsCtrlExtBit13AndWaits100Ms) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, R"({"registers": {"0x0018": "0x00000401"}})", kNvm), TOVI_SUCCESS);
    const uint64_t start = NowUs();
    EXPECT_EQ(_ToviVz10xReloadEeprom(h_), TOVI_SUCCESS);
    EXPECT_GE(NowUs() - start, 100000u);
    // Read, then written back with bit 13 added: 0x401 | 0x2000 = 0x2401. The bits already set
    // have to survive.
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{{false, sim::gbe::Path::kMemory, kCtrlExt, 0x401},
                                                  {true, sim::gbe::Path::kMemory, kCtrlExt, 0x2401}}));
}

// ---- checksum -----------------------------------------------------------------------------------------------------

TEST_F(Vz10xEepromTest, TheChecksumMakesWords0To3FSumToBabaAndAnyChangedWordFailsIt) {
    // Three words of differing values, so the expected checksum is not simply 0xBABA.
    const Words words = Checksummed({0x1234, 0x5678, 0x9ABC}, 256);
    ASSERT_EQ(OpenWith(KEVRA_DEV_ID_VZ121_0, Part("spi", 8, words), kEecdPresent | 2u << 11), TOVI_SUCCESS);
    ASSERT_EQ(Size(), 256u);
    UINT16 checksum = 0;
    EXPECT_EQ(ToviCalculateEepromChecksum(h_, &checksum), TOVI_SUCCESS);
    EXPECT_EQ(checksum, words[0x3F]);
    EXPECT_TRUE(_ToviVz10xVerifyEepromChecksum(&Adapter()));
    EXPECT_EQ(ToviValidateEepromChecksum(h_), TOVI_SUCCESS);
    // The first word, one in the middle, the last data word and the checksum word itself.
    for (const unsigned word : {0x00u, 0x12u, 0x3Eu, 0x3Fu}) {
        SCOPED_TRACE(word);
        // A reference to the live part: changing it alters the next read without going through a
        // write.
        std::vector<uint16_t>& stored = Eeprom().Words();
        // Flips one bit, which moves the sum by 0x100. The same operation at the end of the loop
        // body restores the word for the next round.
        stored[word] ^= 0x0100;
        EXPECT_FALSE(_ToviVz10xVerifyEepromChecksum(&Adapter()));
        EXPECT_EQ(ToviValidateEepromChecksum(h_), 0xC86A2029u);
        stored[word] ^= 0x0100;
    }
    // Words past 0x3F are not covered.
    Eeprom().Words()[0x40] ^= 0x0100;
    EXPECT_TRUE(_ToviVz10xVerifyEepromChecksum(&Adapter()));
    EXPECT_EQ(ToviVz10xCalculateEepromChecksum(h_, nullptr), TOVI_INVALID_PARAMETER);
}

// ---- EECD address-size bits ---------------------------------------------------------------------------------------

TEST_F(Vz10xEepromTest, EecdAddressSizeBitsFollowTheDetectedWidth) {
    struct Row {
        UINT16 device;
        UINT32 eecd;
        UINT16 addressBits;
        std::vector<RegisterAccess> accesses;
    };
    // The expected EECD accesses, read first and then written, so each row shows the whole
    // exchange.
    const auto read = [](UINT32 value) { return RegisterAccess{false, sim::gbe::Path::kMemory, kEecd, value}; };
    const auto write = [](UINT32 value) { return RegisterAccess{true, sim::gbe::Path::kMemory, kEecd, value}; };
    // Bit 15 stands for 8 address bits and bit 16 for 16. A mismatch moves the bit and keeps the
    // others: 0x10100 at 8 bits becomes 0x8100. A matching value, or 0x18000 with both bits set at
    // 16, is read but not written.
    const Row rows[] = {
        {KEVRA_DEV_ID_VZ113_0, 0x00008000, 16, {read(0x8000), write(0x10000)}},
        {KEVRA_DEV_ID_VZ121_0, 0x00010100, 8, {read(0x10100), write(0x8100)}},
        {KEVRA_DEV_ID_VZ121_0, 0x00008000, 8, {read(0x8000)}},
        {KEVRA_DEV_ID_VZ121_0, 0x00018000, 16, {read(0x18000)}},
        // Not yet detected: no width to follow, and the bits stay as the hardware has them.
        {KEVRA_DEV_ID_VZ121_0, 0x00008000, 0, {}},
        // Types outside 30-40 and 60 on.
        {KEVRA_DEV_ID_VZ111_0, 0x00008000, 16, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.device << " " << row.eecd << " " << row.addressBits);
        Close();
        ASSERT_EQ(Open(row.device, json{{"registers", {{"0x0010", row.eecd}}}}.dump(), kNvm), TOVI_SUCCESS);
        // Set by hand, as no detection has run. The update takes the width from this record, and 0
        // means it is unknown.
        Info().AddressBits = row.addressBits;
        Forget();
        _ToviVz10xUpdateEepromRegister(&Adapter());
        // An empty list means that EECD was not even read.
        EXPECT_EQ(Log(), row.accesses);
    }
}

}  // namespace
