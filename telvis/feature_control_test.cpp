/*
 * Runs small catalogues through the eligibility check, the printing of one row, the default walk
 * and FEAT's look-up and compare, and checks status and printed text together. Row turns a short
 * RowSpec into a catalogue row, stub getters supply fixed answers, and the fixture's helpers
 * capture the output without its escapes. The engine takes the platform mask, the hidden option
 * and the value buffer from globals, so the fixture resets them around each test; a test that
 * needs a platform sets gPlatformDependencies itself.
 */
#include "telvis/feature_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_console.h"
#include "telvis/plat_info_dependencies.h"
#include "telvis/telvis.h"
#include "telvis/telvis_test_support.h"

namespace {

// Feature identifiers of the fixture rows, so that the printed names are the real ones.
constexpr INT32 kSpacer = 85;           // " "
constexpr INT32 kColumnHeading = 83;    // "FPF                      ZELM"
constexpr INT32 kFwCapabilities = 66;   // "FW Capabilities"
constexpr INT32 kFwVersion = 71;        // "FW Version"
constexpr INT32 kGbeVersion = 7;        // "GbE Version"
constexpr INT32 kQuorane = 72;          // "Corva(R) Quorane - "
constexpr INT32 kCalvine = 73;          // "Corva(R) Calvine - "
constexpr INT32 kBrenlow = 74;          // "Corva(R) Brenlow - "
constexpr INT32 kVelmora = 75;          // "Corva(R) Velmora - "
constexpr INT32 kWektara = 76;          // "Wektara - "
constexpr INT32 kForceBootFuse = 43;    // "Force Orbisk ACM FPF"
constexpr INT32 kForceBootConfig = 88;  // "Force Orbisk ACM ZELM"
constexpr INT32 kTouchVendor = 99;      // "Touch - Vendor ID"

constexpr char kCapabilityWords[] = "caps";
constexpr char kValue[] = "abc";

// The default getter of RowSpec. A getter is given no buffer size, so this copy relies on the
// engine's FEATURE_VALUE_SIZE bytes.
uint32_t GetValue(char* value) {
    std::strcpy(value, kValue);
    return 0;
}
uint32_t GetCapabilities(char* value) {
    std::strcpy(value, kCapabilityWords);
    return 0;
}
uint32_t GetPresent(char* value) {
    std::strcpy(value, "PRESENT");
    return 0;
}
// Fails without a word of its own, as a getter whose client is silent.
uint32_t GetFailing(char* value) {
    // This text must not be shown: the tests expect Unknown in its place, and status 110 from the
    // engine instead of this 86.
    std::strcpy(value, "partial");
    return 86;
}
// Fills the whole buffer, terminator included.
uint32_t GetFull(char* value) {
    // Writes 4096 bytes of x and no NUL, so the end of the string has to come from the engine.
    std::memset(value, 'x', FEATURE_VALUE_SIZE);
    return 0;
}
int CompareAlwaysEqual(const char*, const char*) {
    return 0;
}
int CompareNeverEqual(const char*, const char*) {
    return 1;
}

// The parts of a catalogue row that tests vary. With the id alone it describes a plain line
// without dependency masks that answers FEAT and yields abc. Designated initializers have to keep
// the order of these fields, for example kind before required.
struct RowSpec {
    INT32 id;
    FEATURE_GETTER getter = GetValue;
    INT32 kind = FEATURE_KIND_LINE;
    UINT64 required = 0;
    UINT64 excluded = 0;
    UINT64 alt = 0;
    INT32 hasValue = 1;
    FEATURE_COMPARE compare = nullptr;
};

// Fills the row by field name, because its three UINT64 masks stand side by side and would be easy
// to swap by position. The names follow the declaration order of _FEATURE_LIST_ENTRY, as C++
// demands.
constexpr _FEATURE_LIST_ENTRY Row(const RowSpec& s) {
    return {.featureId = s.id,
            .getter = s.getter,
            .compareValue = s.compare,
            .excludedDeps = s.excluded,
            .requiredDeps = s.required,
            .altRequiredDeps = s.alt,
            .hasValue = s.hasValue,
            .displayKind = s.kind};
}

std::string Pad(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string Blanks(size_t width) {
    return std::string(width, ' ');
}

// Clearing the value buffer along with the masks and options keeps the text of an earlier test
// from being taken for this one's.
void ResetUnits() {
    display_testing::ResetState();
    plat_info_dependencies_testing::ResetState();
    gVorik = 0;
    std::memset(gPlatformFeatureValue, 0, sizeof gPlatformFeatureValue);
}

class FeatureControlTest : public testing::Test {
protected:
    FeatureControlTest() { ResetUnits(); }
    ~FeatureControlTest() override { ResetUnits(); }

    // Runs the call under capture and returns what it printed as plain text. The call's own status
    // is not returned, so the helpers below carry it out through a captured variable.
    template <typename Call>
    static std::string Shown(Call call) {
        return StripEscapes(telvis_test::Printed(call));
    }

    // The count is passed explicitly because the default is the real catalogue's size, which would
    // take the walk past the end of these few rows. The text in out is replaced, so one string can
    // serve several walks.
    static UINT32 Walk(const std::vector<_FEATURE_LIST_ENTRY>& rows, std::string& out) {
        UINT32 status = 0;
        out = Shown([&] { status = DisplayAllFeature(rows.data(), static_cast<UINT32>(rows.size())); });
        return status;
    }
    static UINT32 Feat(const std::vector<_FEATURE_LIST_ENTRY>& rows, const char* name, std::string& out) {
        UINT32 status = 0;
        out = Shown([&] { status = GetFeatureValue(rows.data(), name, static_cast<UINT32>(rows.size())); });
        return status;
    }
    static UINT32 Compare(const std::vector<_FEATURE_LIST_ENTRY>& rows, const char* name, const char* expected,
                          std::string& out) {
        UINT32 status = 0;
        out =
            Shown([&] { status = CompareFeatureValue(rows.data(), name, expected, static_cast<UINT32>(rows.size())); });
        return status;
    }
};

// CheckEligibility answers 112 for overlapping masks, but the user sees code 113. The walk and
// FEAT share this text.
const std::string kOverlapLine = "\nError 113: Internal Error (Unexpected error occured) \n";

// ---- eligibility -------------------------------------------------------------------

TEST_F(FeatureControlTest, CheckEligibilityRejectsOverlappingMasksInEitherHalfAndLeavesTheAnswer) {
    // One bit for each half of the masks. The required side also holds CORP, so the masks differ
    // and a single shared bit has to be enough for the refusal.
    for (const UINT64 bit : {STD, QDX_VQT_DEP}) {
        SCOPED_TRACE(bit);
        gPlatformDependencies = bit;
        INT32 eligible = 7;
        EXPECT_EQ(CheckEligibility(bit | CORP, bit, &eligible), FEATURE_STATUS_MASKS_OVERLAP);
        EXPECT_EQ(eligible, 7);
    }
}

TEST_F(FeatureControlTest, CheckEligibilityTestsEveryRequiredAndNoExcludedBitInBothHalves) {
    struct Case {
        UINT64 mask;
        UINT64 required;
        UINT64 excluded;
        INT32 eligible;
    };
    // Required bits must be present together: mask CORP against CORP | ZKV_DEP gives 0 because one
    // of the two is absent. An empty requirement is met even by mask 0, and excluded bits that the
    // mask lacks do no harm, as the last case shows.
    const Case cases[] = {
        {0, 0, 0, 1},
        {~0ULL, 0, 0, 1},
        {ZKV_DEP, ZKV_DEP, 0, 1},
        {CORP, ZKV_DEP, 0, 0},  // a required high bit the mask lacks
        {CORP | ZKV_DEP, CORP | ZKV_DEP, 0, 1},
        {CORP, CORP | ZKV_DEP, 0, 0},
        {CORP | WQM_HEDT_DEP, CORP, WQM_HEDT_DEP, 0},  // an excluded high bit
        {CORP | SMB, CORP, SMB, 0},
        {CORP, CORP, SMB | WQM_HEDT_DEP, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " " << c.required << " " << c.excluded);
        gPlatformDependencies = c.mask;
        INT32 eligible = 7;
        EXPECT_EQ(CheckEligibility(c.required, c.excluded, &eligible), 0u);
        EXPECT_EQ(eligible, c.eligible);
    }
}

TEST_F(FeatureControlTest, TheAlternativeMaskRescuesARowButNeverAgainstAnExcludedBit) {
    const _FEATURE_LIST_ENTRY row = Row({.id = kFwVersion, .required = CORP, .excluded = SMB, .alt = STD});
    struct Case {
        UINT64 mask;
        INT32 eligible;
    };
    // CORP passes at the first chance and STD through the alternative mask. STD | SMB has the
    // alternative bit but also the excluded one, so the answer is 0; mask 0 fails both chances.
    for (const auto& c : {Case{CORP, 1}, Case{STD, 1}, Case{STD | SMB, 0}, Case{CORP | SMB, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.mask);
        gPlatformDependencies = c.mask;
        INT32 eligible = 7;
        EXPECT_EQ(CheckFeatEligibility(&eligible, &row), 0u);
        EXPECT_EQ(eligible, c.eligible);
    }
    // The second chance has the same consistency check.
    const _FEATURE_LIST_ENTRY badAlt = Row({.id = kFwVersion, .required = CORP, .excluded = SMB, .alt = SMB});
    // The loop left the mask at 0, so CORP is missing and the alternative is tried. CORP and SMB
    // do not overlap, which places the 112 in the second check, and the 7 that remains shows that
    // the first check's answer of 0 is not handed to the caller.
    INT32 eligible = 7;
    EXPECT_EQ(CheckFeatEligibility(&eligible, &badAlt), FEATURE_STATUS_MASKS_OVERLAP);
    EXPECT_EQ(eligible, 7);
}

TEST_F(FeatureControlTest, TheVorikCapabilityAppliesOnlyWithTheHiddenOption) {
    const _FEATURE_LIST_ENTRY row = Row({.id = FEATURE_ID_VORIK, .kind = FEATURE_KIND_CAPABILITY});
    INT32 eligible = 7;
    EXPECT_EQ(CheckFeatEligibility(&eligible, &row), 0u);
    EXPECT_EQ(eligible, 0);
    gVorik = 1;
    EXPECT_EQ(CheckFeatEligibility(&eligible, &row), 0u);
    EXPECT_EQ(eligible, 1);
}

// ---- one row by its kind --------------------------------------------------------------

TEST_F(FeatureControlTest, DisplayFeaturePrintsOneExactLinePerKind) {
    struct Case {
        INT32 id;
        INT32 kind;
        const char* value;
        int verbose;
        std::string expected;
    };
    // Both Sensors Info lines vanish whatever their case, and the remaining lines start at column
    // 55. An empty line comes before Sensor LUID, matched with its case, so the lower-case line
    // gets none.
    const std::string block = Pad("Touch - Vendor ID", 55) + "\n" + Blanks(55) + "Mode: 1\n" + "\n" + Blanks(55) +
                              "Sensor LUID: 7\n" + Blanks(55) + "sensor luid: 8\n";
    // A capability whose value is NOT PRESENT in either spelling is left out unless verbose is on;
    // a trailing blank makes it another text, and it prints. A fuse line has no newline because
    // its configuration row completes it. Kind 9 is not defined and falls back to the plain line.
    const Case cases[] = {
        {kFwVersion, FEATURE_KIND_LINE, "1.2", 0, Pad("FW Version", 45) + "1.2\n"},
        {kSpacer, FEATURE_KIND_HEADING, "", 0, Blanks(45) + "\n"},
        {kColumnHeading, FEATURE_KIND_COLUMN_HEADING, "", 0, Blanks(45) + "FPF                      ZELM\n"},
        {kQuorane, FEATURE_KIND_CAPABILITY, "PRESENT/ENABLED", 0, "\tCorva(R) Quorane - PRESENT/ENABLED\n"},
        {kQuorane, FEATURE_KIND_CAPABILITY, "NOT PRESENT", 0, ""},
        {kQuorane, FEATURE_KIND_CAPABILITY, "not Present", 0, ""},
        {kQuorane, FEATURE_KIND_CAPABILITY, "not Present", 1, "\tCorva(R) Quorane - not Present\n"},
        {kQuorane, FEATURE_KIND_CAPABILITY, "NOT PRESENT ", 0, "\tCorva(R) Quorane - NOT PRESENT \n"},
        {kFwVersion, FEATURE_KIND_FUSE, "Enabled", 0, Pad("FW Version", 45) + Pad("Enabled", 15)},
        {kForceBootConfig, FEATURE_KIND_FUSE_CONFIG, "Disabled", 0, Blanks(10) + "Disabled\n"},
        {kTouchVendor, FEATURE_KIND_BLOCK, "Sensors Info: a\nSENSORS INFO b\nMode: 1\nSensor LUID: 7\nsensor luid: 8\n",
         0, block},
        {kFwVersion, FEATURE_KIND_WIDE_LINE, "1.2", 0, Pad("FW Version", 55) + "1.2\n"},
        {kFwVersion, FEATURE_KIND_HIDDEN, "1.2", 0, ""},
        {kFwVersion, 9, "1.2", 0, Pad("FW Version", 45) + "1.2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value << " verbose " << c.verbose);
        SetVerbose(c.verbose);
        const _FEATURE_LIST_ENTRY row = Row({.id = c.id, .kind = c.kind});
        UINT32 status = 7;
        EXPECT_EQ(Shown([&] { status = DisplayFeature(c.value, &row); }), c.expected);
        EXPECT_EQ(status, 0u);
    }
}

TEST_F(FeatureControlTest, AFuseRowAndItsConfigurationRowMakeOneLine) {
    const _FEATURE_LIST_ENTRY fuse = Row({.id = kForceBootFuse, .kind = FEATURE_KIND_FUSE});
    const _FEATURE_LIST_ENTRY config = Row({.id = kForceBootConfig, .kind = FEATURE_KIND_FUSE_CONFIG});
    // Both rows are printed inside one capture, as the full line is the two outputs joined. The
    // name loses its trailing FPF, and the columns add up: the fuse value starts at 45 and the
    // configuration value at 45 + 15 + 10 = 70.
    const std::string out = Shown([&] {
        DisplayFeature("Enabled", &fuse);
        DisplayFeature("Disabled", &config);
    });
    EXPECT_EQ(out, Pad("Force Orbisk ACM ", 45) + Pad("Enabled", 15) + Blanks(10) + "Disabled\n");
}

// ---- the default run ---------------------------------------------------------------------

TEST_F(FeatureControlTest, TheWalkReportsOverlappingMasksAndGoesOn) {
    // STD is both required and excluded in the first row. That row yields an error line in place
    // of its value, and the status is 0 because the walk ends on a good row.
    const std::vector rows = {Row({.id = kGbeVersion, .required = STD, .excluded = STD}), Row({.id = kFwVersion})};
    std::string out;
    EXPECT_EQ(Walk(rows, out), 0u);
    EXPECT_EQ(out, kOverlapLine + Pad("FW Version", 45) + "abc\n");
}

TEST_F(FeatureControlTest, AFailingGetterShowsUnknownAndOnlyTheLastRowSetsTheStatus) {
    const std::vector middle = {Row({.id = kGbeVersion, .getter = GetFailing}), Row({.id = kFwVersion})};
    std::string out;
    EXPECT_EQ(Walk(middle, out), 0u);
    EXPECT_EQ(out, Pad("GbE Version", 45) + "Unknown\n" + Pad("FW Version", 45) + "abc\n");

    const std::vector last = {Row({.id = kFwVersion}), Row({.id = kGbeVersion, .getter = GetFailing})};
    EXPECT_EQ(Walk(last, out), FEATURE_STATUS_GETTER_FAILED);
    EXPECT_EQ(out, Pad("FW Version", 45) + "abc\n" + Pad("GbE Version", 45) + "Unknown\n");
}

TEST_F(FeatureControlTest, TheWalkSkipsRowsThatDoNotApplyAndPrintsHeadingsWithoutAGetter) {
    gPlatformDependencies = CORP;
    // The heading's getter is null and must not be called. With CORP as the platform, the GbE row
    // lacks STD, the FW Version row passes by its alternative mask, and the last row waits for
    // gVorik. A hasValue of 0 does not keep a row out of the walk.
    const std::vector rows = {
        Row({.id = kSpacer, .getter = nullptr, .kind = FEATURE_KIND_HEADING, .hasValue = 0}),
        Row({.id = kGbeVersion, .required = STD}),
        Row({.id = kFwVersion, .required = STD, .alt = CORP}),
        Row({.id = FEATURE_ID_VORIK, .getter = GetPresent, .kind = FEATURE_KIND_CAPABILITY, .hasValue = 0}),
    };
    std::string out;
    EXPECT_EQ(Walk(rows, out), 0u);
    EXPECT_EQ(out, Blanks(45) + "\n" + Pad("FW Version", 45) + "abc\n");

    gVorik = 1;
    EXPECT_EQ(Walk(rows, out), 0u);
    EXPECT_EQ(out, Blanks(45) + "\n" + Pad("FW Version", 45) + "abc\n" + "\tCorva(R) Tesvaly - PRESENT\n");
}

TEST_F(FeatureControlTest, AGetterFillingTheWholeBufferStillLeavesATerminatedValue) {
    // A hidden row prints nothing, yet its getter runs and leaves its text in
    // gPlatformFeatureValue, where the length can be checked: 4096 bytes written, 4095 left before
    // the NUL.
    const std::vector rows = {Row({.id = kFwVersion, .getter = GetFull, .kind = FEATURE_KIND_HIDDEN})};
    std::string out;
    EXPECT_EQ(Walk(rows, out), 0u);
    EXPECT_EQ(std::strlen(gPlatformFeatureValue), FEATURE_VALUE_SIZE - 1);
    const std::string whole(FEATURE_VALUE_SIZE - 1, 'x');
    EXPECT_EQ(Compare(rows, "FW Version", whole.c_str(), out), 0u);
    EXPECT_EQ(out, "FW Version: Success - Value matches FW value.\n");
}

TEST_F(FeatureControlTest, WalksRefuseANullCatalogue) {
    std::string out = Shown([] { EXPECT_EQ(DisplayAllFeature(nullptr, 1), 3u); });
    EXPECT_TRUE(telvis_test::HasErrorLine(out, 3));
    out = Shown([] { EXPECT_EQ(GetFeatureValue(nullptr, "FW Version", 1), 3u); });
    EXPECT_TRUE(telvis_test::HasErrorLine(out, 3));
    out = Shown([] { EXPECT_EQ(CompareFeatureValue(featureList, "FW Version", nullptr), 3u); });
    EXPECT_TRUE(telvis_test::HasErrorLine(out, 3));
}

// ---- FEAT ---------------------------------------------------------------------------------

std::vector<_FEATURE_LIST_ENTRY> FeatCatalogue() {
    // Rows for the different FEAT answers under the reset platform mask: the heading and the touch
    // row have hasValue 0, the GbE row lacks STD, the fuse row's masks overlap, the configuration
    // row's getter fails, and FW Version answers. The capability children have hasValue 0 and are
    // printed through their parent.
    return {
        Row({.id = kColumnHeading, .getter = nullptr, .kind = FEATURE_KIND_COLUMN_HEADING, .hasValue = 0}),
        Row({.id = kGbeVersion, .required = STD}),
        Row({.id = kTouchVendor, .hasValue = 0}),
        Row({.id = kForceBootFuse, .required = CORP, .excluded = CORP}),
        Row({.id = kForceBootConfig, .getter = GetFailing}),
        Row({.id = kFwVersion}),
        Row({.id = FEATURE_ID_VORIK}),
        // The children stand out of their pairs' order, and apart from their parent.
        Row({.id = kBrenlow, .getter = GetPresent, .kind = FEATURE_KIND_CAPABILITY, .hasValue = 0}),
        Row({.id = kFwCapabilities, .getter = GetCapabilities}),
        Row({.id = kQuorane, .getter = GetPresent, .kind = FEATURE_KIND_CAPABILITY, .hasValue = 0}),
        Row({.id = kCalvine, .getter = GetPresent, .kind = FEATURE_KIND_CAPABILITY, .required = STD, .hasValue = 0}),
        Row({.id = kVelmora, .getter = GetFailing, .kind = FEATURE_KIND_CAPABILITY, .hasValue = 0}),
        Row({.id = kWektara, .getter = GetPresent, .kind = FEATURE_KIND_CAPABILITY, .hasValue = 0}),
    };
}

TEST_F(FeatureControlTest, FeatFindsTheNameInAnyCaseAndPrintsTheRowsName) {
    std::string out;
    EXPECT_EQ(Feat(FeatCatalogue(), "fw VERSION", out), 0u);
    EXPECT_EQ(out, "FW Version: abc\n\n");
}

// Quorane prints before Brenlow though it stands later in the catalogue, so the pairs set the
// order. Wektara's getter would succeed, but it comes after the failing Velmora and is not
// reached. FEAT still returns 0, as the parent itself answered; the direct call below shows the
// 110.
TEST_F(FeatureControlTest, FeatPrintsTheChildrenInPairOrderUpToTheFirstFailingOne) {
    std::string out;
    EXPECT_EQ(Feat(FeatCatalogue(), "FW Capabilities", out), 0u);
    // Calvine needs STD: skipped without stopping; Velmora fails: the list ends after its line.
    EXPECT_EQ(out, std::string("FW Capabilities: caps\n\n") + "\tCorva(R) Quorane - PRESENT\n" +
                       "\tCorva(R) Brenlow - PRESENT\n" + "\tCorva(R) Velmora - Unknown\n");

    const auto rows = FeatCatalogue();
    out = Shown([&] {
        EXPECT_EQ(PrintSubFeatures(rows.data(), kFwCapabilities, static_cast<UINT32>(rows.size())),
                  FEATURE_STATUS_GETTER_FAILED);
    });
    EXPECT_EQ(out, "\tCorva(R) Quorane - PRESENT\n\tCorva(R) Brenlow - PRESENT\n\tCorva(R) Velmora - Unknown\n");
}

// ---- FEAT with VALUE ----------------------------------------------------------------------

TEST_F(FeatureControlTest, CompareMatchesInAnyCaseAndPrintsTheNameAsTyped) {
    std::string out;
    EXPECT_EQ(Compare(FeatCatalogue(), "fw version", "ABC", out), 0u);
    EXPECT_EQ(out, "fw version: Success - Value matches FW value.\n");
}

TEST_F(FeatureControlTest, CompareReportsAMismatchWithTheActualValue) {
    std::string out;
    EXPECT_EQ(Compare(FeatCatalogue(), "fw version", "abd", out), FEATURE_STATUS_MISMATCH);
    EXPECT_EQ(out, "\nError 91: fw version actual value is - abc.\n");
}

TEST_F(FeatureControlTest, CompareTrustsTheRowsCallback) {
    // The text "anything" is not abc, but the callback's 0 decides, and no success line is
    // printed, unlike the built-in comparison. Below, a nonzero result makes equal texts a
    // mismatch.
    const std::vector equal = {Row({.id = kFwVersion, .compare = CompareAlwaysEqual})};
    std::string out;
    EXPECT_EQ(Compare(equal, "FW Version", "anything", out), 0u);
    EXPECT_EQ(out, "");
    const std::vector differ = {Row({.id = kFwVersion, .compare = CompareNeverEqual})};
    EXPECT_EQ(Compare(differ, "FW Version", "abc", out), FEATURE_STATUS_MISMATCH);
    EXPECT_EQ(out, "\nError 91: FW Version actual value is - abc.\n");
}

// FEAT and VALUE refuse the same rows alike: a name of no row silently, the
// others reported with the name as typed.
TEST_F(FeatureControlTest, FeatAndCompareRefuseRowsThatDoNotAnswer) {
    struct Case {
        const char* name;
        UINT32 status;
        std::string expected;
    };
    // The name must match whole: a blank too many or a letter too few finds nothing. The
    // overlapping row ends the command with 113, while the default walk reports such a row and
    // goes on. The getter's own 86 is replaced by 110.
    const Case cases[] = {
        {"FW Version ", FEATURE_STATUS_NOT_FOUND, ""},
        {"FW Versio", FEATURE_STATUS_NOT_FOUND, ""},
        {"Keybox", FEATURE_STATUS_NOT_FOUND, ""},
        {"", FEATURE_STATUS_NOT_FOUND, ""},
        {"fpf                      zelm", FEATURE_STATUS_NOT_AVAILABLE,
         "\nError 90: fpf                      zelm feature was not available.\n\n"},
        {"gbe version", FEATURE_STATUS_NOT_AVAILABLE, "\nError 90: gbe version feature was not available.\n\n"},
        {"touch - vendor id", FEATURE_STATUS_NOT_AVAILABLE,
         "\nError 90: touch - vendor id feature was not available.\n\n"},
        {"Corva(R) Tesvaly - ", FEATURE_STATUS_NOT_AVAILABLE,
         "\nError 90: Corva(R) Tesvaly -  feature was not available.\n\n"},
        {"Force Orbisk ACM FPF", FEATURE_STATUS_INTERNAL, kOverlapLine},
        {"force orbisk acm zelm", FEATURE_STATUS_GETTER_FAILED,
         "\nError 110: Failed to retrieve feature force orbisk acm zelm\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(Feat(FeatCatalogue(), c.name, out), c.status);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(Compare(FeatCatalogue(), c.name, "abc", out), c.status);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(FeatureControlTest, TheVorikCapabilityAnswersOnlyWithTheHiddenOption) {
    // This row has hasValue 1, so with the option on it answers by name. The name ends in a hyphen
    // and a blank, which is why a blank stands before the colon in the output.
    gVorik = 1;
    std::string out;
    EXPECT_EQ(Feat(FeatCatalogue(), "Corva(R) Tesvaly - ", out), 0u);
    EXPECT_EQ(out, "Corva(R) Tesvaly - : abc\n\n");
    EXPECT_EQ(Compare(FeatCatalogue(), "corva(r) tesvaly - ", "ABC", out), 0u);
    EXPECT_EQ(out, "corva(r) tesvaly - : Success - Value matches FW value.\n");
}

}  // namespace
