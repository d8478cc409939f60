// The real catalogue: its consistency, and which rows each platform shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "telvis/feature_control.h"
#include "telvis/feature_info.h"
#include "telvis/plat_info_dependencies.h"
#include "telvis/telvis.h"

namespace {

// A view over the catalogue array for range loops and algorithms. Tests that need a row's
// neighbour or its number index featureList directly.
std::span<const _FEATURE_LIST_ENTRY> Rows() {
    return {featureList, featureListSize};
}

// Eligibility depends on process-wide state, the platform mask and the gVorik option. Both are
// reset before and after a test, so one that sets the option cannot change which rows a later test
// sees.
class CatalogueRowsTest : public testing::Test {
protected:
    CatalogueRowsTest() { Reset(); }
    ~CatalogueRowsTest() override { Reset(); }
    static void Reset() {
        plat_info_dependencies_testing::ResetState();
        gVorik = 0;
    }

    // The row indexes among `candidates` the mask shows.
    static std::set<int> Shown(UINT64 mask, const std::vector<int>& candidates) {
        // The mask is written straight to the global that the eligibility check reads, and it
        // stays there on return. Nothing is detected from the machine, so a test can try
        // combinations that no real platform has.
        gPlatformDependencies = mask;
        std::set<int> shown;
        for (const int index : candidates) {
            INT32 eligible = 0;
            EXPECT_EQ(CheckFeatEligibility(&eligible, &featureList[index]), 0u) << "row " << index;
            if (eligible == 1) shown.insert(index);
        }
        return shown;
    }
};

TEST_F(CatalogueRowsTest, EveryRowNamesAFeatureOfTheNameTable) {
    // There are 125 rows for 123 names. Two names have no row, so the other 121 are shared out
    // over 125 rows and some features have more than one.
    ASSERT_EQ(featureListSize, 125u);
    std::set<INT32> used;
    for (const auto& row : Rows()) {
        // The range is asserted before the id is used as an index into featNames. A bad id stops
        // the test instead of reading outside the table.
        ASSERT_GE(row.featureId, 0);
        ASSERT_LT(row.featureId, 123);
        EXPECT_STREQ(GetFeatName(row.featureId), featNames[row.featureId]);
        EXPECT_EQ(row.compareValue, nullptr);
        used.insert(row.featureId);
    }
    // Every name but the two without a row.
    for (INT32 id = 0; id < 123; ++id) {
        EXPECT_NE(featNames[id], nullptr) << id;
        EXPECT_EQ(featShortNames[id], nullptr) << id;
        EXPECT_EQ(used.contains(id), id != 92 && id != 117) << id;
    }
    EXPECT_STREQ(featNames[92], "ZOQ General Feature");
    EXPECT_STREQ(featNames[117], "Keybox");
    EXPECT_STREQ(featNames[85], " ");
}

TEST_F(CatalogueRowsTest, NoRowNeedsABitItExcludes) {
    // A bit that is both needed and excluded would contradict itself, and the row could not be
    // shown through that need. Both kinds of need are checked against the exclusions.
    for (size_t i = 0; i < featureListSize; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(featureList[i].requiredDeps & featureList[i].excludedDeps, 0u);
        EXPECT_EQ(featureList[i].altRequiredDeps & featureList[i].excludedDeps, 0u);
    }
}

// The two rows work as a pair: the configuration row must come directly after its fuse row. Equal
// masks make sure that a platform shows both or neither, so a change to one row's masks has to be
// made to the other as well.
TEST_F(CatalogueRowsTest, EveryFuseRowIsCompletedByAConfigurationRowOfTheSameMasks) {
    size_t fuses = 0;
    for (size_t i = 0; i < featureListSize; ++i) {
        const auto& row = featureList[i];
        if (row.displayKind != FEATURE_KIND_FUSE) continue;
        SCOPED_TRACE(i);
        ++fuses;
        // Keeps the read of the next row inside the array if a fuse row were ever the last one.
        ASSERT_LT(i + 1, featureListSize);
        const auto& next = featureList[i + 1];
        EXPECT_EQ(next.displayKind, FEATURE_KIND_FUSE_CONFIG);
        EXPECT_EQ(next.requiredDeps, row.requiredDeps);
        EXPECT_EQ(next.excludedDeps, row.excludedDeps);
        EXPECT_EQ(next.altRequiredDeps, row.altRequiredDeps);
    }
    EXPECT_EQ(fuses, 10u);
    // And no configuration row stands alone.
    for (size_t i = 0; i < featureListSize; ++i) {
        if (featureList[i].displayKind == FEATURE_KIND_FUSE_CONFIG) {
            // The index is unsigned, so i - 1 at row 0 would wrap to a huge value. The assertion
            // stops the test before that read.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(featureList[i - 1].displayKind, FEATURE_KIND_FUSE) << i;
        }
    }
}

TEST_F(CatalogueRowsTest, HeadingRowsHaveNoGetterAndNoValue) {
    for (size_t i = 0; i < featureListSize; ++i) {
        const auto& row = featureList[i];
        if (row.displayKind != FEATURE_KIND_HEADING && row.displayKind != FEATURE_KIND_COLUMN_HEADING) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(row.getter, nullptr);
        EXPECT_EQ(row.hasValue, 0);
    }
    // Every other row has a getter.
    for (size_t i = 0; i < featureListSize; ++i) {
        // The reverse check goes by feature id instead of display kind: a row without a getter
        // must carry one of the ids 83 to 87.
        if (featureList[i].getter == nullptr) {
            EXPECT_TRUE(featureList[i].featureId == 85 || featureList[i].featureId == 86 ||
                        featureList[i].featureId == 87 || featureList[i].featureId == 83 ||
                        featureList[i].featureId == 84)
                << i;
        }
    }
}

TEST_F(CatalogueRowsTest, TheManagementRowsFollowTheSkus) {
    const std::vector<int> management = {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
    struct Case {
        UINT64 mask;
        std::set<int> shown;
    };
    // The first two masks differ in SMB alone, and adding it hides all nine rows. The third shows
    // that CORP and the address bits do not bring them back. The wireless bits of the fourth mask
    // show 54, 55, 58 and 59, where the wired bits of the fifth show 52, 53, 56 and 57.
    const Case cases[] = {
        // Through Or needs: 50, 51, 56, 57, 60, 61, 62; through Needs: 52, 53.
        {STD | OS_TYPE_1_DEP, {50, 51, 52, 53, 56, 57, 60, 61, 62}},
        {STD | SMB | OS_TYPE_1_DEP, {}},
        {STD | SMB | CORP | IPV4_LAN_HW | IPV4_WLAN_HW | IPV6 | IPV6_LAN_HW | IPV6_WLAN_HW, {}},
        {CORP | IPV4_WLAN_HW | IPV6 | IPV6_WLAN_HW | IPV6_WLAN_ADDR, {50, 51, 54, 55, 58, 59, 60, 61, 62}},
        {CORP | IPV4_LAN_HW | IPV6 | IPV6_LAN_HW | IPV6_LAN_ADDR, {50, 51, 52, 53, 56, 57, 60, 61, 62}},
        {CORP | BRX_DIS, {50, 51, 61, 62}},
        {CORP | IPV4_WLAN_HW | WQM_HEDT_DEP, {50, 51, 60, 61, 62}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask);
        EXPECT_EQ(Shown(c.mask, management), c.shown);
    }
}

TEST_F(CatalogueRowsTest, TheDriverVersionRowsFollowTheTargetSystem) {
    struct Case {
        UINT64 mask;
        std::set<int> shown;
    };
    // Row 10 appears for both system types and row 9 for type 0 alone. The second mask adds three
    // product bits and changes nothing, and without a system bit neither row is shown.
    const Case cases[] = {
        {OS_TYPE_1_DEP, {10}},
        {OS_TYPE_1_DEP | CORP | STD | TULK, {10}},
        {OS_TYPE_0_DEP, {9, 10}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask);
        EXPECT_EQ(Shown(c.mask, {9, 10}), c.shown);
    }
}

TEST_F(CatalogueRowsTest, TheVorikCapabilityRowIsShownOnlyWithTheHiddenOption) {
    EXPECT_EQ(featureList[30].featureId, FEATURE_ID_VORIK);
    // Even a mask with all bits set does not show the row, so no platform can reveal it. Once the
    // option is set, a mask of 0 is enough.
    EXPECT_EQ(Shown(~0ULL, {30}), std::set<int>{});
    EXPECT_EQ(Shown(0, {30}), std::set<int>{});
    gVorik = 1;
    EXPECT_EQ(Shown(0, {30}), std::set<int>{30});
}

TEST_F(CatalogueRowsTest, TheSubFeaturePairs) {
    // The pairs are compared by position, so their order in the table counts too. Eleven children
    // belong to feature 66 and two to feature 116.
    const std::vector<std::pair<INT32, INT32>> expected = {
        {66, 72}, {66, 73}, {66, 74}, {66, 75},  {66, 76},   {66, 77},   {66, 78},
        {66, 79}, {66, 80}, {66, 98}, {66, 109}, {116, 114}, {116, 115},
    };
    // Equal sizes are asserted first, because the loop below indexes both tables by the length of
    // this one.
    ASSERT_EQ(subFeaturesCount, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(subFeatures[i].parentId, expected[i].first);
        EXPECT_EQ(subFeatures[i].childId, expected[i].second);
    }
    // Every child is a row of the catalogue.
    for (const auto& pair : std::span(subFeatures, subFeaturesCount)) {
        EXPECT_TRUE(std::any_of(Rows().begin(), Rows().end(), [&](const _FEATURE_LIST_ENTRY& row) {
            return row.featureId == pair.childId;
        })) << pair.childId;
    }
}

}  // namespace
