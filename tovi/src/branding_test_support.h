// Tests only: the shape every module's branding table must have, checked once for all modules.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <set>
#include <span>

#include "tovi/src/strings.h"

namespace tovi_test {

// The default row last; every other row the maker's, a device of the module (`IsModuleDevice`), named, and
// reachable: no earlier row hides it. Answers the devices that have a row for any board.
inline std::set<UINT16> ExpectBrandingTable(std::span<const ADAPTER_NAME_LOOKUP_TABLE_ENTRY> table, UINT16 MakerVendor,
                                            const std::function<bool(UINT16 Vendor, UINT16 Device)>& IsModuleDevice) {
    std::set<UINT16> named;
    if (table.empty()) {
        ADD_FAILURE() << "empty branding table";
        return named;
    }
    const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& last = table.back();
    EXPECT_EQ(last.Vendor, TOVI_BRANDING_ANY_ID);
    EXPECT_EQ(last.Device, TOVI_BRANDING_ANY_ID);
    EXPECT_EQ(last.SubVendor, TOVI_BRANDING_ANY_ID);
    EXPECT_EQ(last.SubDevice, TOVI_BRANDING_ANY_ID);
    EXPECT_EQ(last.Revision, TOVI_BRANDING_ANY_REVISION);
    if (last.AdapterName == nullptr) {
        ADD_FAILURE() << "the default row has no name";
        return named;
    }
    for (size_t i = 0; i + 1 < table.size(); ++i) {
        const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row = table[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.Vendor, MakerVendor);
        EXPECT_TRUE(IsModuleDevice(row.Vendor, row.Device));
        if (row.AdapterName == nullptr || row.MacTypeString == nullptr) {
            ADD_FAILURE() << "a row without its names";
            continue;
        }
        EXPECT_STRNE(row.AdapterName, last.AdapterName);
        const TOVI_ADAPTER_VENDOR_INFO key{
            .Vendor = row.Vendor,
            .Device = row.Device,
            .SubVendor = row.SubVendor == TOVI_BRANDING_ANY_ID ? UINT16{0x0BAD} : row.SubVendor,
            .SubDevice = row.SubDevice == TOVI_BRANDING_ANY_ID ? UINT16{0x0BAD} : row.SubDevice,
            .Revision = 1};
        EXPECT_STREQ(_ToviLookupBrandingString(&key, nullptr, table.data(), static_cast<UINT32>(table.size())),
                     row.AdapterName);
        if (row.SubVendor == TOVI_BRANDING_ANY_ID && row.SubDevice == TOVI_BRANDING_ANY_ID) named.insert(row.Device);
    }
    return named;
}

}  // namespace tovi_test
