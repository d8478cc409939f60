// The one list of product identifiers: no identifier names two products.
#include "common/product_ids.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using product_ids::FindSharedIdentifier;
using product_ids::ProductId;
using product_ids::Role;

// A duplicate comes back as an optional pair of entries, so an empty optional means the whole list
// passed.
TEST(ProductIds, NoIdentifierServesTwoRoles) {
    const auto all = product_ids::AllProductIds();
    const auto shared = FindSharedIdentifier(all);
    // GoogleTest evaluates the streamed message only when the expectation fails, which is when
    // `shared` holds a pair, so dereferencing it here is valid.
    EXPECT_FALSE(shared) << std::hex << shared->first.id << " and " << shared->second.id;
}

// The check itself, on small lists.
TEST(ProductIds, TheCheckFindsEveryKindOfSharing) {
    struct Case {
        const char* what;
        std::vector<ProductId> list;
        bool shared;
    };
    // A repeat counts as shared even under one role. 0x5AE0 differs from 0x5A20 only in the bits
    // 0xC0, yet clashes with it because 0x5A20 is a host-interface entry; 0x1000 and 0x1040 also
    // differ in one of those bits, but under another role they stay distinct.
    const Case cases[] = {
        {"distinct", {{0x1000, Role::kLpcBridge}, {0x1001, Role::kLpcBridge}, {0x5A20, Role::kHostInterface}}, false},
        {"two roles", {{0x1000, Role::kLpcBridge}, {0x2000, Role::kWireless}, {0x1000, Role::kAdapterBranding}}, true},
        {"one role twice", {{0x3000, Role::kAdapterEmbedded}, {0x3000, Role::kAdapterEmbedded}}, true},
        {"a host-interface variant", {{0x5A20, Role::kHostInterface}, {0x5AE0, Role::kLpcBridge}}, true},
        {"a variant bit elsewhere", {{0x1000, Role::kLpcBridge}, {0x1040, Role::kLpcBridge}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(FindSharedIdentifier(c.list).has_value(), c.shared) << c.what;
}

TEST(ProductIds, TheWorkstationIdentifiersAreNeighbours) {
    EXPECT_EQ(product_ids::WQM_1SWS_LPC_ID_1, product_ids::WQM_1SWS_LPC_ID_0 + 1);
    EXPECT_NE(product_ids::WQM_HEDT_LPC_ID, product_ids::WQM_1SWS_LPC_ID_0);
}

// The 10-gigabit module's seven lists, end to end from 0x7B00, each under the role of its own.
TEST(ProductIds, TheTenGigabitListsFollowOneAnotherFrom0x7B00) {
    // The sizes add up to 47, or 0x2F, so the blocks start at 0x7B00, 0x7B0C, 0x7B20, 0x7B22,
    // 0x7B27, 0x7B29 and 0x7B2D and end before 0x7B2F.
    const uint16_t sizes[] = {12, 20, 2, 5, 2, 4, 2};
    // This must stop the test on a mismatch, because the loop below indexes the blocks by the
    // length of `sizes`.
    ASSERT_EQ(product_ids::TEN_GIGABIT_ID_BLOCKS.size(), std::size(sizes));
    uint16_t next = 0x7B00;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(product_ids::TEN_GIGABIT_ID_BLOCKS[i].first, next) << i;
        EXPECT_EQ(product_ids::TEN_GIGABIT_ID_BLOCKS[i].count, sizes[i]) << i;
        next = static_cast<uint16_t>(next + sizes[i]);
    }
    for (uint16_t id = 0x7B00; id < 0x7B2F; ++id) EXPECT_TRUE(product_ids::IsListed(id, Role::kTenGigabit)) << id;
    EXPECT_FALSE(product_ids::IsListed(0x7B2F, Role::kTenGigabit));
}

}  // namespace
