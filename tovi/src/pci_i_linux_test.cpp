// Read-only checks of the sysfs side against this machine's own PCI
// functions: driverless mode, no start-up, nothing written.
#include "tovi/src/pci_i.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/seam_io.h"
#include "tovi/src/linuxtovilibrary.h"

namespace {

struct Function {
    std::string name;
    UINT32 slot;  // first dword of its location
};

// The functions the kernel lists, that a location can name.
std::vector<Function> KernelFunctions() {
    std::vector<std::string> names;
    // A failed listing gives an empty vector, which makes SetUp skip the tests instead of failing
    // them.
    if (machine::ListDirectory(TOVI_SYSFS_PCI_DEVICES, names) != 0) return {};
    std::vector<Function> functions;
    for (const std::string& name : names) {
        unsigned segment = 0, bus = 0, device = 0, function = 0;
        // The conversions have no width, so a domain of five digits is read whole and can be
        // judged against the limit below.
        if (std::sscanf(name.c_str(), "%x:%x:%x.%x", &segment, &bus, &device, &function) != 4) continue;
        if (segment > TOVI_PCI_MAX_SEGMENT) continue;  // beyond a location's byte: the scan leaves it out
        // Bus takes bits 0 to 7, device 8 to 12, function 13 to 15 and segment 24 to 31:
        // 0012:3a:1c.5 becomes 0x1200BC3A.
        functions.push_back({name, bus | (device & 0x1F) << 8 | (function & 7) << 13 | segment << 24});
    }
    std::sort(functions.begin(), functions.end(), [](const Function& a, const Function& b) { return a.slot < b.slot; });
    return functions;
}

// A sysfs attribute such as "0x1E7C\n" as a number.
std::optional<UINT32> Attribute(const std::string& function, const char* file) {
    const std::string path = std::string(TOVI_SYSFS_PCI_DEVICES) + "/" + function + "/" + file;
    const auto text = machine::ReadSmallFile(path.c_str(), 32);
    if (!text || text->empty()) return std::nullopt;
    // Base 16 accepts the 0x prefix, and the conversion stops at the newline.
    return static_cast<UINT32>(std::strtoul(text->c_str(), nullptr, 16));
}

_TOVI_DEVICE_LOCATION LocationOf(UINT32 slot) {
    _TOVI_DEVICE_LOCATION location{};
    std::memcpy(&location, &slot, sizeof slot);
    return location;
}

class PciLinuxTest : public testing::Test {
protected:
    void SetUp() override {
        functions_ = KernelFunctions();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a body can count
        // on at least one function.
        if (functions_.empty()) GTEST_SKIP() << "this machine lists no PCI functions";
        Global_DriverlessMode = TRUE;
    }
    // The mode is a global, so it is put back for tests that follow in the same process.
    void TearDown() override { Global_DriverlessMode = FALSE; }

    std::vector<Function> functions_;
};

TEST_F(PciLinuxTest, TheScanFindsExactlyTheFunctionsTheKernelLists) {
    UINT32 count = 0;
    EXPECT_EQ(ToviScanPciBus(nullptr, &count), 0xC86A0002u);
    // A wrong count ends the test here, before a list is sized from it.
    ASSERT_EQ(count, functions_.size());

    std::vector<_TOVI_DEVICE_LOCATION> list(count);
    EXPECT_EQ(ToviScanPciBus(list.data(), &count), 0u);
    std::vector<UINT32> found;
    for (const auto& location : list) {
        UINT32 slot = 0;
        std::memcpy(&slot, &location, sizeof slot);
        found.push_back(slot);
    }
    // The comparison does not depend on the order of the scan: both sides are sorted by slot
    // number.
    std::sort(found.begin(), found.end());
    std::vector<UINT32> expected;
    for (const Function& f : functions_) expected.push_back(f.slot);
    EXPECT_EQ(found, expected);
}

TEST_F(PciLinuxTest, IdentifiersMatchTheVendorAndDeviceFiles) {
    for (const Function& f : functions_) {
        const auto vendor = Attribute(f.name, "vendor");
        const auto device = Attribute(f.name, "device");
        if (!vendor || !device) continue;
        UINT32 ids = 0;
        ASSERT_EQ(ToviReadPciConfig32(LocationOf(f.slot), 0, &ids), 0u) << f.name;
        // Dword 0 holds the vendor in its low half and the device in its high half.
        EXPECT_EQ(ids & 0xFFFF, *vendor) << f.name;
        EXPECT_EQ(ids >> 16, *device) << f.name;

        _PCI_DEVICE header{};
        ASSERT_EQ(ToviGetPciDeviceInformation(LocationOf(f.slot), &header, 16), 0u) << f.name;
        EXPECT_EQ(header.VendorId, *vendor) << f.name;
        EXPECT_EQ(header.DeviceId, *device) << f.name;
        if (const auto code = Attribute(f.name, "class")) {
            // The class file holds three bytes as one number: 0x020000 is class 2, subclass 0,
            // interface 0.
            EXPECT_EQ(UINT32{header.ClassCode} << 16 | UINT32{header.SubclassCode} << 8 | header.ProgIf, *code)
                << f.name;
        }
    }
}

TEST_F(PciLinuxTest, BeyondTheHeaderOnlyRootReads) {
    const _TOVI_DEVICE_LOCATION location = LocationOf(functions_.front().slot);
    UINT32 value = 0xFFFF;
    // Dword 20 starts at byte 80, past the 64-byte header; dword 15, read at the end, covers bytes
    // 60 to 63.
    const TOVI_STATUS status = ToviReadPciConfig32(location, 20, &value);
    if (machine::GetEuid() == 0) {
        EXPECT_EQ(status, 0u);
    } else {
        // sysfs ends the file at byte 64 for other users.
        EXPECT_EQ(status, 0xC86A4002u);
        EXPECT_EQ(value, 0u);
    }
    EXPECT_EQ(ToviReadPciConfig32(location, 15, &value), 0u);
}

}  // namespace
