/*
 * Checks the status code registry, the masked debug printing and the bit reversal of the Tovi
 * library with GoogleTest, on a simulated machine. The library keeps its registry, mask stack and
 * log state for the whole process, so the base fixture resets them around each test and no test
 * may build on an earlier one. The print tests put a simulated file where the system log belongs
 * and compare its whole content. The tests for the debug file and the SDK log read those files
 * back from disk as well.
 */
#include "tovi/src/tovicodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/test_workdir.h"
#include "simulator/sim_machine.h"
#include "tovi/src/tovi_test_support.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The registry, the debug state and the time origin as a process starts
// with them, and so does the tick rate that the time prefix is measured in.
class CodesTest : public ::testing::Test {
protected:
    // The base constructor runs before the members of a derived fixture are set up, so the library
    // is reset before DebugPrintTest resets the simulated machine. The second reset, in the
    // destructor, keeps a test's masks and texts from reaching the next one.
    CodesTest() { Reset(); }
    ~CodesTest() override { Reset(); }

private:
    static void Reset() {
        tovicodes_testing::ResetState();
        tovi_test::ForgetKeptValues();
    }
};

class DebugPrintTest : public CodesTest {
protected:
    // Hands out the log's own string, so a test can clear it between cases and later prints show
    // up without fetching it again.
    std::string& SystemLog() { return log_.Content(); }

    // Must stay declared before log_, whose initializer adds the file to this machine.
    sim::Machine& m_ = sim::Reset();
    sim::FileNode& log_ = m_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
};

// A device node where the system log should be: it counts the writes it gets.
class CountingDevice : public sim::Node {
public:
    // Each open gets its own handle, but all handles count into the one device.
    std::unique_ptr<sim::OpenFile> Open(int, int&) override { return std::make_unique<Handle>(*this); }
    int writes = 0;

private:
    class Handle : public sim::OpenFile {
    public:
        explicit Handle(CountingDevice& device) : device_(device) {}
        // Reports the full length as written, so a caller sees neither an error nor a short write.
        // It counts calls, not bytes.
        ssize_t Write(std::span<const uint8_t> data) override {
            ++device_.writes;
            return static_cast<ssize_t>(data.size());
        }

    private:
        CountingDevice& device_;
    };
};

using StatusCodeTest = CodesTest;
using BitSwapTest = CodesTest;
using DebugPrintSupportTest = CodesTest;

// The severity fills the top two bits and the code the low 16: 3, 10, 0x2002 gives 0xC0000000 +
// 0x086A0000 + 0x2002 = 0xC86A2002. Severity 0 with code 0 gives plain 0 whatever the component,
// because that value has to mean success.
TEST_F(StatusCodeTest, BuildsTheValueFromSeverityComponentAndCode) {
    struct Case {
        UINT32 severity, component, code;
        TOVI_STATUS value;
    };
    for (const Case& c : {Case{3, 10, 0x2002, 0xC86A2002}, Case{0, 10, 0x200E, 0x086A200E}, Case{0, 10, 0, 0},
                          Case{0, 7, 0, 0}, Case{3, 10, 0x8010, 0xC86A8010}, Case{1, 10, 0x0002, 0x486A0002}}) {
        EXPECT_EQ(ToviMakeCode(c.severity, c.component, c.code, "text"), c.value)
            << c.severity << "," << c.component << "," << c.code;
    }
    EXPECT_EQ(ToviMakeCode(TOVI_ERR_FLASH_ID_UNKNOWN), 0x086A200Eu);
    EXPECT_EQ(ToviMakeCode(TOVI_ERR_ACCESS_DENIED), 0xC86A8009u);
    // Value 0 is success, never a registered text.
    EXPECT_STREQ(ToviGetStatusCodeDescription(0), "Success");
}

TEST_F(StatusCodeTest, RegistersTheTextTheFirstTimeAValueIsMade) {
    EXPECT_STREQ(ToviGetStatusCodeDescription(0), "Success");
    EXPECT_STREQ(ToviGetStatusCodeDescription(1), "A parameter was invalid");
    // An error value has no text until it is made once, while 0 and 1 answer from the start.
    EXPECT_EQ(ToviGetStatusCodeDescription(0xC86A4002), nullptr);

    EXPECT_EQ(ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT), 0xC86A4002u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(0xC86A4002), "Invalid PCI Slot");

    // 0x2011 is made with two texts: whichever comes first stays.
    EXPECT_EQ(ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED), 0xC86A2011u);
    // Both errors share one value, so a description cannot tell a failed read from a failed write
    // once either is registered.
    EXPECT_EQ(ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED), 0xC86A2011u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(0xC86A2011), "Flash write failed");
}

TEST_F(StatusCodeTest, AFullRegistryStillAnswersTheValueButRegistersNoText) {
    // Uses up the whole registry with distinct values, 0x100 up to 0x100 + size - 1. This fits
    // exactly because the fixture emptied the registry first.
    for (UINT32 code = 0; code < TOVI_CODE_REGISTRY_SIZE; ++code) ToviMakeCode(1, 10, 0x100 + code, "filler");
    EXPECT_STREQ(ToviGetStatusCodeDescription(ToviCodeValue(1, 10, 0x100)), "filler");
    EXPECT_STREQ(ToviGetStatusCodeDescription(ToviCodeValue(1, 10, 0x100 + TOVI_CODE_REGISTRY_SIZE - 1)), "filler");

    // The value is computed from the fields alone, so callers still get a usable status when its
    // text finds no room.
    EXPECT_EQ(ToviMakeCode(TOVI_ERR_DEBUG_STACK_FULL), 0xC86A8010u);
    EXPECT_EQ(ToviGetStatusCodeDescription(0xC86A8010), nullptr);
    // Codes made before the registry filled keep answering.
    EXPECT_EQ(ToviMakeCode(1, 10, 0x100, "other"), ToviCodeValue(1, 10, 0x100));
    EXPECT_STREQ(ToviGetStatusCodeDescription(ToviCodeValue(1, 10, 0x100)), "filler");
}

// A character that is no hex digit keeps its place but counts as zero: 0X0000020G gives 0x200, not
// 0x20, and 0xGGGGGGGG gives 0 and is refused. The length must be exactly ten, so 0x1234 and the
// eleven characters of 0x000002000 fail although their digits are fine.
TEST_F(DebugPrintTest, EnvironmentMaskNeedsTenCharactersAndANonZeroValue) {
    constexpr const char* kWarning =
        "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n";
    struct Case {
        const char* value;
        BOOLEAN accepted;
        UINT32 mask;
    };
    for (const Case& c : {Case{"0X0000020G", TRUE, 0x200}, Case{"0x80000001", TRUE, 0x80000001},
                          Case{"0xabcdefAB", TRUE, 0xABCDEFAB}, Case{"0x1234", FALSE, 0}, Case{"0x00000000", FALSE, 0},
                          Case{"1x00000200", FALSE, 0}, Case{"0x000002000", FALSE, 0}, Case{"0xGGGGGGGG", FALSE, 0}}) {
        SystemLog().clear();
        m_.SetEnv("ZJ_DEBUG_LOG", c.value);
        // A start value that no case expects, to show that a refused variable leaves the caller's
        // mask alone.
        UINT32 mask = 0xFEEDu;
        EXPECT_EQ(_ToviCheckSystemVariableForDebugMask(&mask), c.accepted) << c.value;
        EXPECT_EQ(mask, c.accepted ? c.mask : 0xFEEDu) << c.value;
        EXPECT_EQ(SystemLog(), c.accepted ? "" : kWarning) << c.value;
    }
    m_.UnsetEnv("ZJ_DEBUG_LOG");
    SystemLog().clear();
    // An unset variable is refused without the warning, which is kept for a value in the wrong
    // form.
    EXPECT_FALSE(_ToviCheckSystemVariableForDebugMask(nullptr));
    EXPECT_EQ(SystemLog(), "");
    m_.SetEnv("ZJ_DEBUG_LOG", "0x00000010");
    // The mask pointer may be null, and the answer still tells whether the variable is usable.
    EXPECT_TRUE(_ToviCheckSystemVariableForDebugMask(nullptr));
}

TEST_F(DebugPrintTest, SystemLogGetsOneNewlineAndTheCallersTextStaysAsItWas) {
    // A writable array, so that a newline cut off or added in place would show in the comparison
    // below.
    char text[] = "line\n";
    EXPECT_EQ(_ToviDebugPrintToDebugger(text), 0u);
    EXPECT_STREQ(text, "line\n");
    _ToviDebugPrintToDebugger("bare");
    _ToviDebugPrintToDebugger("two\n\n");
    // A newline is added where the text has none at its end: "bare" gets one, "two\n\n" keeps its
    // two.
    EXPECT_EQ(SystemLog(), "line\nbare\ntwo\n\n");
}

TEST_F(DebugPrintTest, SystemLogIsOnlyWrittenWhenItIsARegularFile) {
    auto device = std::make_shared<CountingDevice>();
    m_.AddNode(TOVI_SYSTEM_LOG_PATH, device);
    ToviEnableDebugPrint(0x40);
    ToviMaskedDebugPrint(0x40, "to a device\n");
    // Counts writes alone, so opening the device without writing to it would pass too.
    EXPECT_EQ(device->writes, 0);

    m_.RemoveNode(TOVI_SYSTEM_LOG_PATH);
    ToviMaskedDebugPrint(0x40, "nowhere\n");  // a missing log is no failure
}

TEST_F(DebugPrintTest, PrefixCarriesTheMaskAndMillisecondsThatWrapAt65536) {
    // Enables two bits, so that lines with different masks pass. The prefix shows the mask given
    // to the print, not the enabled one.
    ToviEnableDebugPrint(0x00800040);
    ToviMaskedDebugPrint(0x40, "first %d\n", 1);
    // In the library's milliseconds: the tick rate it measures includes a clock read's step.
    const auto advanceMs = [&](UINT64 ms) { m_.Clock().Advance(ms * ToviGetTimeStampsPerMillisecond()); };
    advanceMs(1234);
    ToviMaskedDebugPrint(0x00800000, "second %s\n", "x");
    // Brings the total to 70000 ms, which the prefix shows as 70000 - 65536 = 04464.
    advanceMs(70000 - 1234);
    ToviMaskedDebugPrint(0x40, "later\n");
    ToviMaskedDebugPrint(0x100, "not shown\n");
    EXPECT_EQ(SystemLog(),
              "00000040:00000: first 1\n"
              "00800000:01234: second x\n"
              "00000040:04464: later\n");
}

TEST_F(DebugPrintTest, LinesAreCutToTheirBuffers) {
    ToviEnableDebugPrint(0x41);
    // Has to be longer than both line buffers, or nothing would be cut.
    const std::string longText(700, 'a');
    ToviMaskedDebugPrint(0x40, "%s", longText.c_str());
    ToviDebugPrint("%s", longText.c_str());
    const std::string prefix = "00000040:00000: ";
    // The 16 characters of the prefix count towards the masked line's limit, and one place goes to
    // the terminating zero. The newline comes on top, added when the cut text reaches the system
    // log.
    EXPECT_EQ(SystemLog(), prefix + std::string(TOVI_MASKED_LINE_LENGTH - 1 - prefix.size(), 'a') + "\n" +
                               std::string(TOVI_UNPREFIXED_LINE_LENGTH - 1, 'a') + "\n");
}

TEST_F(DebugPrintTest, UnprefixedPrintNeedsBitZero) {
    ToviEnableDebugPrint(0x40);
    ToviDebugPrint("hidden %d\n", 1);
    ToviEnableDebugPrint(0x1);
    ToviDebugPrint("shown %d\n", 2);
    EXPECT_EQ(SystemLog(), "shown 2\n");
}

TEST_F(DebugPrintTest, EnablingWithTheMappingBitWritesTheBanner) {
    ToviEnableDebugPrint(0x200);
    EXPECT_EQ(SystemLog(), "");
    // The banner hangs on bit 0x20000; the 0x200 above enables printing silently.
    ToviEnableDebugPrint(0x20000);
    EXPECT_EQ(SystemLog(), "--- Enabled Debug Print ---\n");
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 0x20000u);
}

TEST_F(DebugPrintTest, MaskStackHoldsTwoHundredAndFiftySixEntries) {
    ToviEnableDebugPrint(0x1);
    // Enabling has put 0x1 in entry 0, so 255 pushes fill entries 1 to 255. Shifting i gives each
    // entry its own mask, which lets the pops below show which entry they uncovered.
    for (UINT32 i = 1; i < TOVI_DEBUG_MASK_STACK_SIZE; ++i) ASSERT_EQ(ToviDebugPrintPushMask(i << 1), 0u) << i;
    EXPECT_EQ(Global_DebugMaskStackIndex, 255u);
    EXPECT_EQ(ToviDebugPrintPushMask(0x4), 0xC86A8010u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(0xC86A8010), "Debug Stack Space Is Full");
    EXPECT_EQ(Global_DebugMaskStackIndex, 255u);
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 255u << 1);

    // A pop returns the mask it takes away, not the one that becomes current.
    EXPECT_EQ(ToviDebugPrintPopMask(), 255u << 1);
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 254u << 1);
    // Of these 255 pops, 254 go down from index 254 to 0, and the last one meets the bottom entry.
    for (UINT32 i = 1; i < TOVI_DEBUG_MASK_STACK_SIZE; ++i) ToviDebugPrintPopMask();
    EXPECT_EQ(Global_DebugMaskStackIndex, 0u);
    EXPECT_EQ(ToviDebugPrintPopMask(), 0x1u);  // the bottom entry stays
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 0x1u);

    ToviEnableDebugPrint(0x8);  // resets the stack
    EXPECT_EQ(Global_DebugMaskStackIndex, 0u);
    EXPECT_EQ(ToviDebugPrintPushMask(0x10), 0u);
}

// Both calls ask for all of the required bits: 0x08 does not satisfy 0x18. A push that is skipped
// returns 0 like one that worked, so the caller learns the difference from the index, which
// changes on a real push alone.
TEST_F(DebugPrintTest, CheckedPushAndPopOnlyActWhenTheRequiredBitsAreSet) {
    UINT32 index = 77;
    EXPECT_EQ(ToviDebugPrintCheckAndPushMask(0x18, 0x4, nullptr, TRUE), 1u);

    ToviEnableDebugPrint(0x08);  // has 0x8 but not 0x10
    EXPECT_EQ(ToviDebugPrintCheckAndPushMask(0x18, 0x4, &index, TRUE), 0u);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(Global_DebugMaskStackIndex, 0u);
    EXPECT_EQ(ToviDebugPrintCheckAndPopMask(0x18, 0), 0u);  // the push that did not happen is not undone
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 0x08u);

    ToviEnableDebugPrint(0x818);
    // TRUE adds the new bits to the current mask, 0x818 | 0x4 = 0x81C. The FALSE further down
    // replaces the mask, leaving 0x40.
    EXPECT_EQ(ToviDebugPrintCheckAndPushMask(0x18, 0x4, &index, TRUE), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 0x81Cu);
    EXPECT_EQ(ToviDebugPrintCheckAndPushMask(0x800, 0x40, &index, FALSE), 0u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 0x40u);

    EXPECT_EQ(ToviDebugPrintCheckAndPopMask(0x800, 3), 0u);       // beyond the top
    EXPECT_EQ(ToviDebugPrintCheckAndPopMask(0x800, 100000), 0u);  // far beyond the stack
    EXPECT_EQ(ToviDebugPrintCheckAndPopMask(0x800, 2), 0u);       // the entry lacks 0x800
    EXPECT_EQ(Global_DebugMaskStackIndex, 2u);
    // Gives the top entry the required bit by hand so that the check passes. The pop still returns
    // 0x40 and not 0x840, because the current mask is kept apart from the stack entry.
    Global_DebugMaskStack[2] = 0x840;
    EXPECT_EQ(ToviDebugPrintCheckAndPopMask(0x800, 2), 0x40u);
    EXPECT_EQ(ToviDebugPrintCheckAndPopMask(0x18, 1), 0x81Cu);
    EXPECT_EQ(ToviGetCurrentDebugPrintMask(), 0x818u);

    // A failed push keeps the caller's index.
    for (UINT32 i = Global_DebugMaskStackIndex; i < 255; ++i) ToviDebugPrintPushMask(0x818);
    // The 0x818 entries satisfy 0x18, so the push is really tried and meets the full stack.
    index = 5;
    EXPECT_EQ(ToviDebugPrintCheckAndPushMask(0x18, 0x4, &index, TRUE), 0xC86A8010u);
    EXPECT_EQ(index, 5u);
}

TEST_F(DebugPrintTest, DebugFileTakesTheLinesInsteadOfTheSystemLog) {
    ScopedWorkDir work;
    EXPECT_EQ(ToviDebugPrintOpenFile(nullptr), 0xC86A2014u);
    EXPECT_FALSE(ToviIsDebugFileOpen());
    EXPECT_EQ(ToviDebugPrintOpenFile("no/such/dir/debug.log"), 0xC86A2014u);
    EXPECT_FALSE(Global_FileDebugPrintEnabled);

    ASSERT_EQ(ToviDebugPrintOpenFile("debug.log"), 0u);
    EXPECT_TRUE(ToviIsDebugFileOpen());
    // A second open is refused while the first file is open, and must not create the new file
    // either.
    EXPECT_EQ(ToviDebugPrintOpenFile("other.log"), 0xC86A2014u);
    ToviEnableDebugPrint(0x20041);  // with file printing on, no banner either
    ToviMaskedDebugPrint(0x40, "masked %d\n", 7);
    ToviDebugPrint("plain\n");
    EXPECT_EQ(ToviDebugPrintCloseFile(), 0u);
    // Closing again succeeds and adds no second closing line to the file.
    EXPECT_EQ(ToviDebugPrintCloseFile(), 0u);
    EXPECT_FALSE(ToviIsDebugFileOpen());
    EXPECT_FALSE(Global_FileDebugPrintEnabled);

    EXPECT_EQ(ReadFile("debug.log"),
              "-------------Opening debuglog file-------------\n"
              "00000040:00000: masked 7\n"
              "plain\n"
              "-------------Closing debuglog file-------------\n");
    EXPECT_FALSE(std::filesystem::exists("other.log"));
    EXPECT_EQ(SystemLog(), "");

    // The mask outlives the file, so printing returns to the system log without being enabled
    // again.
    ToviMaskedDebugPrint(0x40, "back\n");
    EXPECT_EQ(SystemLog(), "00000040:00000: back\n");
}

// A line passes when either the normal or the SDK mask has its bit; here 0x8 is set in the SDK
// mask alone, and the system log gets the line too.
TEST_F(DebugPrintTest, SdkLogCopiesMaskedLinesAndIsClosedByTheDebugFile) {
    ScopedWorkDir work;
    _ToviEnableSdkDebugPrint(0x8);
    ToviMaskedDebugPrint(0x8, "before the file\n");  // enabled without a file: nothing to write to
    ASSERT_EQ(_ToviSdkDebugPrintOpenFile(), 0u);
    EXPECT_EQ(_ToviSdkDebugPrintOpenFile(), 0xC86A2014u);
    ToviMaskedDebugPrint(0x8, "sdk %d\n", 1);
    ToviMaskedDebugPrint(0x40, "neither mask\n");
    EXPECT_EQ(SystemLog(), "00000008:00000: before the file\n00000008:00000: sdk 1\n");

    // Opening the debug file ends SDK logging: it writes the closing line and clears both the flag
    // and the mask.
    ASSERT_EQ(ToviDebugPrintOpenFile("debug.log"), 0u);
    EXPECT_FALSE(Global_SdkDebugPrintEnabled);
    EXPECT_EQ(Global_SdkDebugPrintMask, 0u);
    EXPECT_EQ(ReadFile(TOVI_SDK_LOG_NAME),
              "-------------Opening debuglog file-------------\n"
              "00000008:00000: sdk 1\n"
              "-------------Closing debuglog file-------------\n");
}

TEST_F(DebugPrintTest, SdkLogIsNeverOpenedThroughALink) {
    ScopedWorkDir work;
    { std::ofstream("target") << "kept"; }
    std::filesystem::create_symlink("target", TOVI_SDK_LOG_NAME);
    EXPECT_EQ(_ToviSdkDebugPrintOpenFile(), 0xC86A2014u);
    // The link's target must be neither emptied nor written to.
    EXPECT_EQ(ReadFile("target"), "kept");
}

// Bit i moves to bit count - 1 - i, and bits at or above the count are dropped: 0xB is 1011, which
// becomes 1101, 0xD. With a count of 40, bit 0 would land on bit 39 and is lost, while bit 8 lands
// on bit 31.
TEST_F(BitSwapTest, ReversesTheLowestBits) {
    struct Case {
        UINT32 value, count, swapped;
    };
    for (const Case& c : {Case{0x1, 4, 0x8}, Case{0xF0, 4, 0x0}, Case{0xB, 4, 0xD}, Case{0x1, 32, 0x80000000},
                          Case{0x80000000, 32, 0x1}, Case{0x12345678, 32, 0x1E6A2C48}, Case{0xFFFFFFFF, 0, 0},
                          Case{0x3, 1, 0x1}, Case{0x1, 40, 0x0}, Case{0x100, 40, 0x80000000}}) {
        EXPECT_EQ(_ToviBitSwap(c.value, c.count), c.swapped) << std::hex << c.value << " " << std::dec << c.count;
    }
}

TEST_F(DebugPrintSupportTest, AnswersElevenAndTheYear) {
    UINT32 flags = 0;
    EXPECT_EQ(ToviDebugPrintSupport(&flags), 0u);
    EXPECT_EQ(flags, 11u);
    EXPECT_EQ(ToviDebugPrintSupport(nullptr), 0u);
    EXPECT_STREQ(ToviGetReleaseYear(), "2013");
}

}  // namespace
