// The chipset table's rules, and its identifiers from the product list.
#include "telvis/lpc_dev_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "common/product_ids.h"

namespace {

// Resolves an identifier as the table's rule demands, first row first, and gives null when no row
// has it.
const _LPC_DEVICE_ID* FirstRow(UINT16 id) {
    const auto* row =
        std::find_if(LpcDeviceIds.begin(), LpcDeviceIds.end(), [&](const _LPC_DEVICE_ID& r) { return r.id == id; });
    return row == LpcDeviceIds.end() ? nullptr : row;
}

TEST(LpcDeviceIds, EndsWithTheUnknownPlatformAndOnlyThere) {
    ASSERT_EQ(LpcDeviceIds.size(), 386u);
    const _LPC_DEVICE_ID& last = LpcDeviceIds.back();
    EXPECT_EQ(last.id, 0xFFFF);
    EXPECT_STREQ(last.name, "Unknown platform");
    EXPECT_EQ(last.vqtType, -1);
    EXPECT_EQ(last.platformType, 0u);
    // A second row with 0xFFFF would be reached before the last one by a search from the front.
    EXPECT_EQ(std::count_if(LpcDeviceIds.begin(), LpcDeviceIds.end(), [](const auto& r) { return r.id == 0xFFFF; }), 1);
}

TEST(LpcDeviceIds, TypesAndPlatformsInTheirRanges) {
    std::set<INT32> types;
    std::set<UINT32> platforms;
    // Stops one short of the end, so that the closing row's type -1 stays out of the set.
    for (size_t i = 0; i + 1 < LpcDeviceIds.size(); ++i) {
        types.insert(LpcDeviceIds[i].vqtType);
        platforms.insert(LpcDeviceIds[i].platformType);
    }
    std::set<INT32> allTypes;
    for (INT32 t = 0; t <= 17; ++t) allTypes.insert(t);
    // Equality of the sets checks both directions: no type outside 0 to 17, and none of those 18
    // without a row.
    EXPECT_EQ(types, allTypes);
    EXPECT_EQ(platforms, (std::set<UINT32>{0, 1, 2, 3}));
}

TEST(LpcDeviceIds, NamesAreTerminatedAndDistinct) {
    std::set<std::string> names;
    for (const _LPC_DEVICE_ID& row : LpcDeviceIds) {
        // The search is bounded by the field, and the assertion ends the test before strlen could
        // run past an unterminated name.
        const void* end = std::memchr(row.name, '\0', sizeof row.name);
        ASSERT_NE(end, nullptr) << std::hex << row.id;
        EXPECT_GT(std::strlen(row.name), 0u) << std::hex << row.id;
        // The second member of insert's result is false for a name already present. The two rows
        // with the shared identifier must differ in name too.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
    }
}

TEST(LpcDeviceIds, OneIdentifierInTwoRowsOfDifferentTypes) {
    std::map<UINT16, std::vector<INT32>> typesById;
    // Types are appended in table order, so index 0 is the row a lookup finds and index 1 the
    // hidden one.
    for (const _LPC_DEVICE_ID& row : LpcDeviceIds) typesById[row.id].push_back(row.vqtType);
    std::vector<UINT16> doubled;
    for (const auto& [id, types] : typesById) {
        EXPECT_LE(types.size(), 2u) << std::hex << id;
        if (types.size() > 1) doubled.push_back(id);
    }
    // Exactly one identifier may be doubled; a further accidental overlap between blocks would
    // lengthen this list and fail here.
    ASSERT_EQ(doubled, std::vector<UINT16>{LPC_SHARED_DEVICE_ID});
    const auto& types = typesById[LPC_SHARED_DEVICE_ID];
    EXPECT_NE(types[0], types[1]);
}

TEST(LpcDeviceIds, TheWorkstationPlatformsAreSupportedRowsBesideType16) {
    for (const UINT16 id :
         {product_ids::WQM_HEDT_LPC_ID, product_ids::WQM_1SWS_LPC_ID_0, product_ids::WQM_1SWS_LPC_ID_1}) {
        const _LPC_DEVICE_ID* row = FirstRow(id);
        ASSERT_NE(row, nullptr) << std::hex << id;
        EXPECT_TRUE(IsSupportedVqtType(row->vqtType)) << row->name;
        // Type 16 is itself supported, so the range check above would not notice a workstation
        // identifier that landed in a server family.
        EXPECT_NE(row->vqtType, 16) << row->name;
    }
}

// Every row's identifier is an LPC bridge of the one list, and every LPC
// bridge of the list has its row.
TEST(LpcDeviceIds, TheIdentifiersAreTheProductListsLpcBridges) {
    // Sets fold the shared identifier's two rows into one entry, which the comparison needs.
    std::set<UINT16> listed, rows;
    for (const product_ids::ProductId& p : product_ids::AllProductIds()) {
        if (p.role == product_ids::Role::kLpcBridge) listed.insert(p.id);
    }
    for (const _LPC_DEVICE_ID& row : LpcDeviceIds) {
        // The unknown platform's identifier stands for no product, so it is kept out of the
        // comparison.
        if (row.id != LPC_UNKNOWN_DEVICE_ID) rows.insert(row.id);
    }
    EXPECT_EQ(rows, listed);
}

}  // namespace
