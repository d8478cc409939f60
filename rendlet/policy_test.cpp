/*
 * Tests the decisions taken before an update starts: how versions compare, which update type
 * CheckPolicy derives from an image and the firmware's state, and how the prompts answer. The
 * numeric type links these parts, since CheckPolicy produces it and EvaluateUpdateType turns it
 * into a question or an immediate answer. The policy tests set the simulated firmware's version,
 * data format and platform type first; those that loop over images also drop the cached partition
 * table. The prompt tests need only console input.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/test_console.h"
#include "rendlet/command_line_syntax.h"
#include "rendlet/rendlet_test_support.h"

namespace {

using test_image::Bytes;
using test_image::Partition;
using test_image::PartitionContent;
using test_image::Tag;
using Version = std::array<uint16_t, 4>;

_FWU_VERSION V(Version v) {
    return {.major = v[0], .minor = v[1], .hotfix = v[2], .build = v[3]};
}

// ---- version comparison ---------------------------------------------------------

TEST(VersionCompare, GivesTheUnsignedDifferenceOfTheFirstDifferingPart) {
    struct Case {
        Version a;
        Version b;
        int32_t result;
    };
    constexpr std::array<Case, 7> cases = {{
        {{11, 8, 93, 4340}, {11, 8, 93, 4340}, 0},
        {{12, 0, 0, 0}, {11, 9, 99, 9999}, 1},
        {{11, 7, 99, 9999}, {11, 8, 0, 0}, -1},
        {{11, 8, 92, 9999}, {11, 8, 93, 1}, -1},
        {{11, 8, 93, 65535}, {11, 8, 93, 1}, 65534},  // unsigned parts
        {{11, 8, 93, 1}, {11, 8, 93, 65535}, -65534},
        {{0, 0, 0, 0}, {65535, 0, 0, 0}, -65535},
    }};
    for (const Case& c : cases) {
        const _FWU_VERSION a = V(c.a);
        const _FWU_VERSION b = V(c.b);
        EXPECT_EQ(VersionCompare(&a, &b), c.result) << c.a[0] << "." << c.a[3] << " vs " << c.b[0] << "." << c.b[3];
    }
    const _FWU_VERSION a = V({1, 2, 3, 4});
    EXPECT_EQ(VersionCompare(nullptr, &a), 8710);
    EXPECT_EQ(VersionCompare(&a, nullptr), 8710);
}

// ---- the policy check over images ---------------------------------------------

class PolicyTest : public rendlet_test::UpdateTest {
protected:
    PolicyTest() { command_line_syntax_testing::ResetState(); }

    // Platform type 0 goes with a false SKU flag, which is also the default in Golx(), so tests
    // about versions pass the SKU check without mentioning it.
    void Firmware(Version version, uint32_t dataFormat, uint32_t platformType = 0) {
        auto& state = fw_->GetState();
        state.version = {version[0], version[1], version[2], version[3]};
        state.dataFormatVersion = dataFormat;
        state.platformType = platformType;
    }
};

// The manifest that decides: GOLX, which the table lists after a WIRQ whose
// own manifest would give other answers.
PartitionContent Golx(Version version, uint32_t dataFormat, std::optional<bool> skuFlag = false) {
    // An empty `skuFlag` builds a manifest without a SKU record, which is not the same as a false
    // flag.
    PartitionContent content = Partition(Tag("GOLX"));
    content.version = version;
    content.dataFormat = dataFormat;
    content.skuFlag = skuFlag;
    return content;
}

Bytes FullImage(const PartitionContent& golx) {
    PartitionContent wirq = Partition(Tag("WIRQ"));
    wirq.version = {1, 0, 0, 0};
    wirq.dataFormat = 77;
    wirq.skuFlag = !golx.skuFlag.value_or(false);
    test_image::FullImageContent content;
    content.listed = {wirq, golx};
    return test_image::BuildFullImage(content).bytes;
}

TEST_F(PolicyTest, UpdateTypeFollowsVersionsDataFormatsAndSameVersionPermission) {
    struct Case {
        const char* what;
        Version image;
        uint32_t imageFormat;
        Version firmware;
        uint32_t firmwareFormat;
        uint32_t allowSameVersion;
        uint32_t type;
        uint32_t result;
    };
    const std::array<Case, 10> cases = {{
        {"same version", {11, 8, 93, 4340}, 1, {11, 8, 93, 4340}, 1, 0, 3, 8772},
        {"same version allowed", {11, 8, 93, 4340}, 1, {11, 8, 93, 4340}, 1, 1, 2, 0},
        {"downgrade", {11, 8, 92, 9999}, 1, {11, 8, 93, 1}, 1, 0, 0, 0},
        {"downgrade, newer format", {11, 8, 92, 9999}, 2, {11, 8, 93, 1}, 1, 0, 1, 8765},
        {"downgrade, older format", {11, 8, 92, 9999}, 0, {11, 8, 93, 1}, 1, 1, 1, 8765},
        {"upgrade", {11, 8, 94, 0}, 1, {11, 8, 93, 4340}, 1, 0, 4, 0},
        {"upgrade, newer format", {11, 8, 94, 0}, 2, {11, 8, 93, 4340}, 1, 0, 5, 0},
        {"upgrade, older format", {11, 8, 94, 0}, 0, {11, 8, 93, 4340}, 1, 0, 4, 0},
        {"same version, newer format", {11, 8, 93, 4340}, 2, {11, 8, 93, 4340}, 1, 0, 5, 0},
        {"unsigned build", {11, 8, 93, 65535}, 1, {11, 8, 93, 1}, 1, 0, 4, 0},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The firmware's version and the image both change from case to case, so neither the
        // connection nor the table of the previous case may be reused.
        linux_wrapper_testing::ResetState();
        rendlelib_testing::ResetPartitionTableCache();
        Firmware(c.firmware, c.firmwareFormat);
        const std::string path = File(FullImage(Golx(c.image, c.imageFormat)));
        // 99 is no update type, so an output that was never written shows up.
        uint32_t type = 99;
        _FWU_VERSION version{};
        EXPECT_EQ(CheckPolicy(path.c_str(), c.allowSameVersion, &type, &version), c.result);
        EXPECT_EQ(g_fwuError, c.result);
        EXPECT_EQ(type, c.type);
        // The image's version is handed back even when the update is refused.
        const _FWU_VERSION expected = V(c.image);
        EXPECT_EQ(VersionCompare(&version, &expected), 0);
    }
}

TEST_F(PolicyTest, SkuFlagMustAgreeWithThePlatformsSkuClass) {
    struct Case {
        uint32_t platformType;
        bool flag;
        uint32_t result;
    };
    // The high nibble of byte 2 selects the class: 0x001F0000 has byte 2 = 0x1F, nibble 1, and
    // needs a true flag. 0x0F2FFFFF has 0x2F, nibble 2, and needs a false one, as nibble 0 does.
    constexpr std::array<Case, 7> cases = {{
        {0x00100000, true, 0},
        {0x001F0000, true, 0},  // only the high nibble of byte 2 counts
        {0x00100000, false, 8704},
        {0x00000000, false, 0},
        {0x00000000, true, 8704},
        {0x00200000, true, 8704},
        {0x0F2FFFFF, false, 0},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.platformType << " flag " << c.flag);
        linux_wrapper_testing::ResetState();
        rendlelib_testing::ResetPartitionTableCache();
        // The image is newer and the formats agree, so a case that passes the flag check ends as
        // type 4.
        Firmware({11, 8, 93, 1}, 1, c.platformType);
        const std::string path = File(FullImage(Golx({11, 8, 94, 0}, 1, c.flag)));
        uint32_t type = 99;
        _FWU_VERSION version{};
        EXPECT_EQ(CheckPolicy(path.c_str(), 0, &type, &version), c.result);
        EXPECT_EQ(type, c.result == 0 ? 4u : 99u);  // a mismatch decides no type
    }
}

TEST_F(PolicyTest, FilesWithoutATableAreJudgedByThePartitionAtTheirStart) {
    Firmware({11, 8, 93, 1}, 1);
    // Equal to the running version, so the check below passes only because it allows the same
    // version, and gives type 2.
    PartitionContent restore = Golx({11, 8, 93, 1}, 1);
    PartitionContent single = Partition(Tag("PHUV"));
    single.version = {11, 8, 92, 0};
    single.dataFormat = 1;
    single.skuFlag = false;
    const std::array<PartitionContent, 2> restoreParts = {restore, Partition(Tag("WIRQ"))};

    uint32_t type = 99;
    _FWU_VERSION version{};
    EXPECT_EQ(CheckPolicy(File(test_image::BuildPartitions(restoreParts)).c_str(), 1, &type, &version), 0u);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(CheckPolicy(File(test_image::BuildPartition(single)).c_str(), 0, &type, &version), 0u);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(version.hotfix, 92);
}

TEST_F(PolicyTest, UnusableImagesAndFailingRequestsAreRefused) {
    Firmware({11, 8, 93, 1}, 1);
    uint32_t type = 99;
    _FWU_VERSION version{};
    // `type` and `version` are shared by the calls and not reset, so one look at `type` after a
    // run of refusals shows that none of them wrote it.
    const auto check = [&](const Bytes& bytes) {
        rendlelib_testing::ResetPartitionTableCache();
        return CheckPolicy(File(bytes).c_str(), 0, &type, &version);
    };

    EXPECT_EQ(check(test_image::BuildPartition(Partition(Tag("JUSK")))), 8771u);  // no image the tool uses
    EXPECT_EQ(check(FullImage(Golx({11, 8, 94, 0}, 1, std::nullopt))), 8704u);    // no SKU record
    PartitionContent small = Golx({11, 8, 94, 0}, 1);
    small.manifestWords = 161;
    EXPECT_EQ(check(FullImage(small)), 8704u);
    // A table without GOLX: the bytes at the start of the file are no partition.
    test_image::FullImageContent noGolx;
    noGolx.listed = {Partition(Tag("WIRQ")), Partition(Tag("WIRQ"))};
    EXPECT_EQ(check(test_image::BuildFullImage(noGolx).bytes), 8704u);
    // A GOLX directory that claims more entries than the file holds, though
    // its first entry is the manifest's.
    Bytes endless = FullImage(Golx({11, 8, 94, 0}, 1));
    const uint32_t golx = le::Read32Or(endless, test_image::TableEntryOffset(1) + test_image::kEntryOffsetField);
    // The first entry alone would satisfy a search for the manifest, so the refusal shows that the
    // claimed count is checked against the file as well.
    test_image::PutU32(endless, golx + 4, 0xFFFFFFFFu);
    EXPECT_EQ(check(endless), 8704u);
    EXPECT_EQ(type, 99u);

    EXPECT_EQ(CheckPolicy((work_.Path() / "absent.bin").c_str(), 0, &type, &version), 8714u);
    EXPECT_EQ(g_fwuError, 8714u);

    // The image itself is a plain upgrade that would pass. The failing firmware request is what
    // refuses it, with a code of its own instead of the raw status 1.
    fw_->InjectFault(sim::UpdateClient::kGetPlatformType, {.status = 1});
    EXPECT_EQ(check(FullImage(Golx({11, 8, 94, 0}, 1))), 8833u);
    EXPECT_EQ(g_fwuError, 8833u);
}

TEST_F(PolicyTest, ReadsTheRunningVersionAgainAfterThePlatformType) {
    Firmware({11, 8, 93, 1}, 1);
    uint32_t type = 99;
    _FWU_VERSION version{};
    ASSERT_EQ(CheckPolicy(File(FullImage(Golx({11, 8, 94, 0}, 1))).c_str(), 0, &type, &version), 0u);
    std::vector<uint32_t> types;
    // The first word of a request tells its kind. The expected 0, 14, 0 fixes the order: version,
    // platform type, version again.
    for (const Bytes& request : fw_->Requests()) types.push_back(le::Read32Or(request, 0));
    EXPECT_EQ(types, (std::vector<uint32_t>{0, 14, 0}));
    EXPECT_EQ(fwuclt.connected, 1u);
    // This is the firmware's version; the image's hotfix is 94.
    EXPECT_EQ(g_ver.hotfix, 93);
}

// ---- prompts ------------------------------------------------------------------------

class PromptTest : public testing::Test {
protected:
    // These settings are globals, so without the resets a value such as gNoPrompt could carry over
    // from another test.
    PromptTest() {
        display_testing::ResetState();
        command_line_syntax_testing::ResetState();
    }

    // Escape sequences are removed, so the expected texts need to hold only the visible
    // characters.
    template <typename Run>
    std::string Printed(Run&& run) {
        testing::internal::CaptureStdout();
        run();
        return StripEscapes(testing::internal::GetCapturedStdout());
    }

    ScopedWorkDir work_;
    sim::Machine& m_ = sim::Reset();
};

TEST_F(PromptTest, OnlyTheFirstNonBlankCharacterAnswers) {
    struct Case {
        const char* input;
        uint32_t first;
        uint32_t second;
    };
    // Two prompts share one input. Leading blanks and line ends are skipped, one character is
    // taken and the rest stays: "yy" answers both prompts, and after "n\n" the second finds only
    // the end of input, which counts as no.
    constexpr std::array<Case, 7> cases = {{
        {"n\n", 0, 0},
        {"Y\n", 1, 0},
        {"y\n", 1, 0},
        {" \n\t yes\n", 1, 0},  // the second prompt reads the "e"
        {"N\nY\n", 0, 1},
        {"yy", 1, 1},
        {"", 0, 0},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        m_.SetInput(c.input);
        EXPECT_EQ(HandleYesNoPrompt(), c.first);
        EXPECT_EQ(HandleYesNoPrompt(), c.second);
    }
}

TEST_F(PromptTest, AutomaticYesAnswersWithoutReading) {
    m_.SetInput("n\n");
    gNoPrompt = 1;
    uint32_t answer = 0;
    // The automatic answer is printed where a typed one would appear.
    EXPECT_EQ(Printed([&] { answer = HandleYesNoPrompt(); }), "Y \n");
    EXPECT_EQ(answer, 1u);
    gNoPrompt = 0;
    EXPECT_EQ(HandleYesNoPrompt(), 0u);  // the "n" is still there
}

TEST_F(PromptTest, UpdateTypesAskWhatTheyNeed) {
    constexpr char kDowngrade[] = "\nAre you sure you want to perform a Firmware Downgrade? (Y/N): ";
    constexpr char kDowngradeNo[] = "\nFirmware Downgrade will NOT proceed. Request cancelled by user. \n";
    constexpr char kUpdate[] = "\nAre you sure you want continue with Firmware Update? (Y/N): ";
    constexpr char kUpdateNo[] = "\nFirmware Update will NOT proceed. Request cancelled by user. \n";
    struct Case {
        uint32_t type;
        const char* input;
        uint32_t noPrompt;
        uint32_t result;
        std::string printed;
    };
    // Types 0 and 5 ask. Types 1 and 3, which CheckPolicy reports together with an error, refuse
    // silently even with a "y" waiting, and 2, 4 and 6 go ahead despite an "n". A character other
    // than Y, such as "x", is a no.
    const std::array<Case, 10> cases = {{
        {0, "y\n", 0, 1, kDowngrade},
        {0, "n\n", 0, 0, std::string(kDowngrade) + kDowngradeNo},
        {0, "", 1, 1, std::string(kDowngrade) + "Y \n"},
        {5, "Y\n", 0, 1, kUpdate},
        {5, "x\n", 0, 0, std::string(kUpdate) + kUpdateNo},
        {1, "y\n", 0, 0, ""},
        {3, "y\n", 0, 0, ""},
        {2, "n\n", 0, 1, ""},
        {4, "n\n", 0, 1, ""},
        {6, "n\n", 0, 1, ""},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " input " << c.input);
        // Types that do not ask leave their input unread, so it is set anew for each case.
        m_.SetInput(c.input);
        gNoPrompt = c.noPrompt;
        uint32_t result = 99;
        EXPECT_EQ(Printed([&] { result = EvaluateUpdateType(c.type); }), c.printed);
        EXPECT_EQ(result, c.result);
    }
}

}  // namespace
