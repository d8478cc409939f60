// The chipset identification: the LPC bridge looked up in the chipset
// table, and the cache every later question answers from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/display.h"
#include "common/test_console.h"
#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "telvis/lpc_dev_id.h"
#include "telvis/pci_mmio_utils.h"
#include "telvis/plat_info.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using telvis_test::Printed;

// With this value the scan covers buses 0 to 63 only.
constexpr uint32_t kBusCount64 = 0x1;  // 0x60 bit 0: GetPciLength answers 64

// The first row of chipset type `type` (never the shared identifier's).
const _LPC_DEVICE_ID& RowOfType(INT32 type) {
    // A look-up by the shared identifier stops at the first row that has it, so a row found
    // through it might give back another type than the one asked for.
    const auto* row = std::find_if(LpcDeviceIds.begin(), LpcDeviceIds.end(), [&](const _LPC_DEVICE_ID& r) {
        return r.vqtType == type && r.id != LPC_SHARED_DEVICE_ID;
    });
    EXPECT_NE(row, LpcDeviceIds.end()) << type;
    return *row;
}

// Each case starts from a new simulated machine, installs a host bridge, an LPC bridge or both,
// and compares the answers with the number of configuration reads they took. The chipset cache is
// global and outlives a machine, so it is cleared before and after each case; otherwise the bridge
// of one case would answer the questions of the next.
class ChipsetTest : public testing::Test {
protected:
    ChipsetTest() {
        sim::Reset();
        tovi_test::ResetOsState();
        Global_DriverlessMode = TRUE;
        display_testing::ResetState();
        plat_info_testing::ResetState();
    }
    ~ChipsetTest() override {
        plat_info_testing::ResetState();
        display_testing::ResetState();
    }

    // The host bridge with its base-address register, reads of it counted;
    // 64 buses keep a look-up that finds no row short.
    void HostBridge(uint32_t bar = kBusCount64) {
        host_ = sim::InstallPciFunction(sim::Current(), {}, 0x1111, 0x2222);
        host_->SetDword(PCIEXBAR_OFFSET, bar);
        // The reader leaves the value as it is; it is there for the count that Reads() adds up.
        host_->SetDwordReader(PCIEXBAR_OFFSET, [](uint32_t stored) { return stored; });
    }
    // The maker's LPC bridge, reads of its identity counted.
    void Bridge(uint16_t device, uint8_t bus = 0, uint16_t vendor = CORVA_PCI_VENDOR_ID) {
        // Device 31, function 0 is fixed and only the bus varies. Installing again at the same
        // address takes the place of the earlier bridge, which lets a loop change the chipset
        // without a new machine.
        lpc_ = sim::InstallPciFunction(sim::Current(), {.bus = bus, .device = 31, .function = 0}, vendor, device);
        lpc_->SetDwordReader(0, [](uint32_t stored) { return stored; });
    }
    // The host bridge must be installed before this is called, while a missing LPC bridge simply
    // counts as no reads.
    unsigned Reads() const { return host_->DwordReads(PCIEXBAR_OFFSET) + (lpc_ ? lpc_->DwordReads(0) : 0); }

    // On the current machine: a case may start a new one.
    std::shared_ptr<sim::PciFunction> host_;
    std::shared_ptr<sim::PciFunction> lpc_;
};

// Each question asked first, of an empty cache.
TEST_F(ChipsetTest, EachQuestionOfAnEmptyCache) {
    // One outcome as seen by each entry point. LpcPlatType answers 0 for an accepted row, 48 for a
    // refused one and 1 when no row matches, while IsSupportedPlatform says 0 for the refused
    // chipset alone and 1 for an unknown one.
    struct Case {
        const char* what;
        std::optional<INT32> rowType;  // the bridge's row; nullopt: an identifier of no row
        UINT32 answer;                 // of LpcPlatType
        // What the look-up leaves in the cache: -1 without a row, and for a refused chipset its
        // own type, 9 or 0, even where the first RetrieveVqtType gives 18.
        INT32 cachedType;
        UINT32 descOffset;
        UINT32 supported;  // IsSupportedPlatform
        INT32 vqtType;     // RetrieveVqtType first
        UINT32 regions;    // RetrieveNumRegions first
        UINT32 workstation;
    };
    const Case cases[] = {
        {"type 14", 14, 0, 14, 16, 1, 14, 10, 0},
        {"type 9, listed but refused", 9, 48, 9, 0, 0, 18, 0, 0},
        {"no row", std::nullopt, 1, -1, 0, 1, -1, 255, 0},
        {"type 16", 16, 0, 16, 16, 1, 16, 16, 1},
        {"type 11", 11, 0, 11, 16, 1, 11, 5, 0},
        {"type 17", 17, 0, 17, 16, 1, 17, 10, 0},
        {"type 0", 0, 48, 0, 0, 0, 18, 0, 0},
    };
    HostBridge();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const _LPC_DEVICE_ID* row = c.rowType ? &RowOfType(*c.rowType) : nullptr;
        Bridge(row != nullptr ? row->id : 0x0001);
        // A refused row still hands out its platform type; only a bridge that matches no row is
        // expected to give 0.
        const UINT32 platformType = row != nullptr && c.answer != 1 ? row->platformType : 0;

        // Cleared again before each block, so that the question asked is the one that has to fill
        // the cache.
        plat_info_testing::ResetState();
        int type = 0;
        // Starting at 0x55 shows that the offset is written even when the result is 0, as it is
        // for a refused or unknown chipset.
        UINT32 offset = 0x55, platform = 0;
        EXPECT_EQ(LpcPlatType(&type, &offset, &platform, 0), c.answer);
        EXPECT_EQ(type, c.cachedType);
        EXPECT_EQ(offset, c.descOffset);
        EXPECT_EQ(platform, platformType);

        plat_info_testing::ResetState();
        EXPECT_EQ(IsSupportedPlatform(), c.supported);
        EXPECT_EQ(gLpcDevice.vqtType, c.cachedType);
        EXPECT_EQ(gLpcDevice.descOffset, c.descOffset);
        EXPECT_EQ(gLpcDevice.platformType, platformType);
        EXPECT_EQ(gLpcDevice.numRegions, c.regions);  // not computed after a refusal

        plat_info_testing::ResetState();
        EXPECT_EQ(RetrieveVqtType(), c.vqtType);
        plat_info_testing::ResetState();
        EXPECT_EQ(RetrieveNumRegions() & 0xFF, c.regions);
        plat_info_testing::ResetState();
        EXPECT_EQ(RetrieveDescOffset(), c.descOffset);
        plat_info_testing::ResetState();
        // Asked first, a refused chipset answers 0 here, although the look-up has cached the
        // platform type of its row.
        EXPECT_EQ(RetrievePlatformType(), c.answer == 48 ? 0 : platformType);
        plat_info_testing::ResetState();
        EXPECT_EQ(IsVqtWorkstation(), c.workstation);
        plat_info_testing::ResetState();
        // 7 is neither of the two possible answers, so a call that left the output alone would
        // fail.
        int qdx = 7;
        IsQdxVqtPlatform(&qdx);
        EXPECT_EQ(qdx, static_cast<int>(c.workstation));
    }
}

// The refused chipset's type is cached; only the first question gets 18.
TEST_F(ChipsetTest, ARefusedChipsetIsCachedWithoutItsRegionCount) {
    HostBridge();
    Bridge(RowOfType(9).id);
    EXPECT_EQ(RetrieveVqtType(), 18);
    EXPECT_EQ(RetrieveVqtType(), 9);
    const unsigned before = Reads();
    EXPECT_EQ(RetrieveNumRegions(), 0u);  // asks again: the count stays 0
    EXPECT_GT(Reads(), before);
}

TEST_F(ChipsetTest, TheSharedIdentifierTakesItsFirstRow) {
    // The search follows the table's own order, so the order of the rows is part of what the
    // look-up promises: another row with this identifier placed ahead could change the type and
    // the region count.
    const auto first = std::find_if(LpcDeviceIds.begin(), LpcDeviceIds.end(),
                                    [](const _LPC_DEVICE_ID& r) { return r.id == LPC_SHARED_DEVICE_ID; });
    ASSERT_NE(first, LpcDeviceIds.end());
    HostBridge();
    Bridge(LPC_SHARED_DEVICE_ID);
    EXPECT_EQ(IsSupportedPlatform(), 1u);
    EXPECT_EQ(gLpcDevice.vqtType, first->vqtType);
    EXPECT_EQ(gLpcDevice.vqtType, 14);
    EXPECT_EQ(RetrieveNumRegions(), 10u);
}

// The scan visits as many buses as the host bridge's register allows.
TEST_F(ChipsetTest, TheBridgeIsFoundOnAnyBusWithinTheBusCount) {
    const UINT16 id = RowOfType(14).id;
    struct Case {
        uint8_t bus;
        uint32_t bar;
        UINT32 answer;
        // A configuration address: bit 31 set, the bus from bit 16, the device from bit 11. Bus 5,
        // device 31 gives 0x80000000 + 0x50000 + 0xF800 = 0x8005F800, and 0 means not found.
        UINT32 address;  // of FindVqtDeviceId
    };
    // Bus 5 lies within both bus counts. Bus 100 is reached with a register of 0 but lies past the
    // 64 buses that bit 0 selects.
    for (const Case c : {Case{5, 0, 0, 0x8005F800}, Case{5, kBusCount64, 0, 0x8005F800}, Case{100, 0, 0, 0x8064F800},
                         Case{100, kBusCount64, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "bus " << int{c.bus} << " bar " << c.bar);
        // A new machine for each case, because a bridge left on bus 5 would be met before the one
        // on bus 100.
        sim::Reset();
        plat_info_testing::ResetState();
        HostBridge(c.bar);
        Bridge(id, c.bus);
        int type = 0;
        UINT32 offset = 0, platform = 0;
        EXPECT_EQ(LpcPlatType(&type, &offset, &platform, 0), c.answer);
        EXPECT_EQ(FindVqtDeviceId(CORVA_PCI_VENDOR_ID, id), c.address);
    }
    EXPECT_EQ(FindVqtDeviceId(0x1234, id), 0u);  // another vendor's identity
    EXPECT_EQ(FindVqtDeviceId(CORVA_PCI_VENDOR_ID, 0x0001), 0u);
}

// The device identifier is that of a listed row, but the vendor differs, so the look-up ends as
// for an unknown chipset: supported, type -1 and 255 regions.
TEST_F(ChipsetTest, OnlyTheMakersBridgeMatchesARow) {
    HostBridge();
    Bridge(RowOfType(14).id, 0, 0x1234);
    EXPECT_EQ(IsSupportedPlatform(), 1u);
    EXPECT_EQ(gLpcDevice.vqtType, -1);
    EXPECT_EQ(RetrieveNumRegions(), 255u);
}

// The bus count comes from the host bridge, so without one the scan has no bus to visit, and the
// listed LPC bridge is not read even once. Reads() cannot be used here, as it needs the host
// bridge.
TEST_F(ChipsetTest, WithoutAHostBridgeNoBusIsScanned) {
    Bridge(RowOfType(14).id);
    EXPECT_EQ(IsSupportedPlatform(), 1u);
    EXPECT_EQ(gLpcDevice.vqtType, -1);
    EXPECT_EQ(lpc_->DwordReads(0), 0u);
}

TEST_F(ChipsetTest, AFilledCacheMakesNoConfigurationRead) {
    HostBridge();
    Bridge(RowOfType(16).id);
    ASSERT_EQ(IsSupportedPlatform(), 1u);
    const unsigned filled = Reads();
    // Proves that the counters work; without it the equal counts below could hold because nothing
    // was counted at all.
    ASSERT_GT(filled, 0u);
    EXPECT_EQ(RetrieveVqtType(), 16);
    EXPECT_EQ(RetrieveNumRegions(), 16u);
    EXPECT_EQ(RetrieveDescOffset(), 16u);
    EXPECT_EQ(RetrievePlatformType(), 3u);
    EXPECT_EQ(IsVqtWorkstation(), 1u);
    int qdx = 0;
    IsQdxVqtPlatform(&qdx);
    EXPECT_EQ(qdx, 1);
    EXPECT_EQ(Reads(), filled);

    EXPECT_EQ(IsSupportedPlatform(), 1u);  // looks up again whatever the cache holds
    EXPECT_GT(Reads(), filled);
}

TEST_F(ChipsetTest, VerboseLinesOfEachOutcome) {
    HostBridge();
    struct Case {
        UINT16 device;
        const char* lines;
    };
    // 0xFFFF prints its identifier and then the line for an unknown platform, while 0x0001 stops
    // after the count line.
    const Case cases[] = {
        {0x1F80,
         "Number of LPC Devices supported: 386\nLPC Device Id: 1F80.\nPlatform: Zelm chipset family 14 desktop (A0) "
         "\n"},
        {0x1E41,
         "Number of LPC Devices supported: 386\nLPC Device Id: 1E41.\n"
         "Platform: \"Zelm chipset family 9 desktop (A1)\" is not supported in version of program.\n"},
        {0xFFFF, "Number of LPC Devices supported: 386\nLPC Device Id: FFFF.\nPlatform ID is not known.  \n"},
        {0x0001, "Number of LPC Devices supported: 386\n"},
    };
    for (const Case& c : cases) {
        Bridge(c.device);
        // The cache needs no reset between the outcomes, since LpcPlatType looks the bridge up on
        // each call.
        int type = 0;
        UINT32 offset = 0, platform = 0;
        SetVerbose(1);
        EXPECT_EQ(StripEscapes(Printed([&] { LpcPlatType(&type, &offset, &platform, 0); })), c.lines);
        SetVerbose(0);
        EXPECT_EQ(Printed([&] { LpcPlatType(&type, &offset, &platform, 1); }), "");  // the argument is not used
    }
}

TEST_F(ChipsetTest, ALookUpWithoutItsOutputsIsRefused) {
    int type = 5;
    UINT32 offset = 0;
    // The missing output is refused before any other is written, so the type keeps its 5.
    EXPECT_EQ(LpcPlatType(&type, &offset, nullptr, 0), 3u);
    EXPECT_EQ(type, 5);
    // Passes by returning: a null output is accepted.
    IsQdxVqtPlatform(nullptr);
}

}  // namespace
