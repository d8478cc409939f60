// The flash getters against the simulated SPI controller and its flash.
#include "telvis/getfeature_flash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/display.h"
#include "common/product_ids.h"
#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/spi_flash/sim_flash_chip.h"
#include "simulator/spi_flash/sim_flash_image.h"
#include "simulator/spi_flash/sim_spi_controller.h"
#include "telvis/getfeature.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/spi_flash_utils_test_support.h"

namespace {

using spi_flash_test::Printed;

constexpr uint32_t kBar = 0xFE010000;
constexpr uint32_t kMiB = 1024 * 1024;
// Read and write permission bits within one master word. The firmware and embedded-controller
// tests use the same two bits and change only which word carries them.
constexpr uint32_t kHostRead = 1u << 10;
constexpr uint32_t kHostWrite = 1u << 22;

using Getter = uint32_t (*)(char*);

// What a test may vary before Install. The defaults are one 4 MiB chip and a first master word
// granting the host both rights, with the four other words granting nothing.
struct Flash {
    std::vector<sim::FlashComponent> components = {{.size = 4 * kMiB, .jedecId = 0xEF4016}};
    sim::SpiControllerOptions options;
    std::vector<uint32_t> masters = {kHostRead | kHostWrite, 0, 0, 0, 0};
};

// Gives each test a platform without a flash controller; Install adds one, and Value then runs a
// getter against it. Tests that need a missing controller simply leave Install out.
class GetFeatureFlashTest : public spi_flash_test::SpiFlashTest {
protected:
    void SetUp() override {
        SpiFlashTest::SetUp();
        Platform();
    }

    // The controller over `d`'s flash (descriptor, firmware, GbE and BIOS
    // regions), then the set-up the dependency mask runs.
    void Install(const Flash& d) {
        // Works on a copy, so the lock, descriptor and protected-range settings of the case
        // survive while the region layout below is the same for each test.
        sim::SpiControllerOptions options = d.options;
        options.regionCount = 10;
        // The four regions adjoin without gaps: block 0, 0x1 to 0x2, 0x3 to 0x1FF and 0x200 to
        // 0x3FF. In 4 KiB blocks that is 0x400 blocks, exactly the default 4 MiB chip.
        options.regions = {{.index = 0, .base = 0, .limit = 0},
                           {.index = 1, .base = 0x200, .limit = 0x3FF},
                           {.index = 2, .base = 0x3, .limit = 0x1FF},
                           {.index = 3, .base = 0x1, .limit = 0x2}};
        sim::FlashImageForm form;
        form.descriptor = sim::FlashDescriptorForm{.masters = d.masters};
        form.upperMap = sim::FlashUpperMapForm{};
        auto flash = std::make_shared<sim::FlashChip>(d.components);
        // The descriptor's region registers come from the same options as the controller's, so the
        // two agree. The image must be complete before the set-up below reads it.
        sim::BuildFlashImage(*flash, form, sim::SpiRegionRegisters(options));
        spi_ = std::make_shared<sim::SpiController>(m_, flash, options);
        sim::InstallSpiFunction(m_, spi_, kBar, CORVA_PCI_VENDOR_ID, product_ids::SPI_CONTROLLER_DEVICE_IDS[0]);
        // A failed assertion leaves only Install, not the calling test, so later failures in that
        // test may just follow from this one.
        ASSERT_EQ(InitializeSpiFlashUsage(), 0u);
    }

    // The getter's value, expecting status 0.
    std::string Value(Getter getter) {
        value_.fill('x');  // an unwritten value shows
        // Keeps the string terminated within the buffer, so reading it back stays in bounds even
        // if the getter wrote nothing.
        value_.back() = '\0';
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(getter(value_.data()), 0u);
        return value_.data();
    }

    // Kept so that a test can read the cycle count and inject faults after Install.
    std::shared_ptr<sim::SpiController> spi_;
    std::array<char, TELVIS_VALUE_SIZE> value_{};
};

TEST_F(GetFeatureFlashTest, ConfigLocks) {
    struct Case {
        const char* name;
        bool setUp;
        bool lockDown;
        const char* expected;
    };
    const Case cases[] = {
        {"locked", true, true, "Enabled"},
        {"not locked", true, false, "Disabled"},
        {"never read", false, true, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flash unit holds its findings outside the fixture, so each case clears what the one
        // before it left.
        spi_flash_utils_testing::ResetState();
        Flash d;
        d.options.lockDown = c.lockDown;
        Install(d);
        // Drops what the set-up just read. The controller is still locked in this case, so
        // "Unknown" shows that the getters report the stored state and do not read the register
        // themselves.
        if (!c.setUp) spi_flash_utils_testing::ResetState();
        EXPECT_EQ(Value(GetBiosConfigLock), c.expected);
        EXPECT_EQ(Value(GetGbeConfigLock), c.expected);
    }
}

TEST_F(GetFeatureFlashTest, NoControllerBaseLeavesTheLocksUnknown) {
    // Nothing was installed, so the set-up finds no controller and fails; the getters must still
    // answer 0 with a text.
    EXPECT_EQ(InitializeSpiFlashUsage(), SPI_STATUS_PCI_ACCESS);
    EXPECT_EQ(Value(GetBiosConfigLock), "Unknown");
    EXPECT_EQ(Value(GetGbeConfigLock), "Unknown");
}

TEST_F(GetFeatureFlashTest, HostAccessFromTheMasterWords) {
    struct Case {
        uint32_t word;
        const char* read;
        const char* write;
    };
    // The last word sets each bit except the two tested, 0xFFBFFBFF, so a getter looking at a
    // neighbouring bit would wrongly say "Enabled".
    const Case cases[] = {
        {kHostRead | kHostWrite, "Enabled", "Enabled"},
        {kHostRead, "Enabled", "Disabled"},
        {kHostWrite, "Disabled", "Enabled"},
        {~(kHostRead | kHostWrite), "Disabled", "Disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        spi_flash_utils_testing::ResetState();
        Flash zelm;
        zelm.masters = {c.word, 0, 0, 0, 0};
        Install(zelm);
        EXPECT_EQ(Value(GetHostReadAccessToZelm), c.read);
        EXPECT_EQ(Value(GetHostWriteAccessToZelm), c.write);
        // The embedded controller's own word is 0 here, so this fails if its getter reads the
        // host's word. The second half makes the same check the other way round.
        EXPECT_EQ(Value(GetHostReadAccessToEc), "Disabled");

        spi_flash_utils_testing::ResetState();
        Flash ec;
        ec.masters = {0, 0, 0, 0, c.word};  // the embedded controller's word follows four others
        Install(ec);
        EXPECT_EQ(Value(GetHostReadAccessToEc), c.read);
        EXPECT_EQ(Value(GetHostWriteAccessToEc), c.write);
        EXPECT_EQ(Value(GetHostWriteAccessToZelm), "Disabled");
    }
}

TEST_F(GetFeatureFlashTest, OnlyTheReadGettersPrintProgress) {
    Install(Flash{});
    SetVerbose(1);
    EXPECT_EQ(Printed([&] { Value(GetHostReadAccessToZelm); }), "Get flash master region access status...done\n");
    EXPECT_EQ(Printed([&] { Value(GetHostReadAccessToEc); }), "Get EC region access status...done\n");
    // The write getters pass 0 as their progress line, so they stay silent even in verbose mode.
    EXPECT_EQ(Printed([&] { Value(GetHostWriteAccessToZelm); }), "");
    EXPECT_EQ(Printed([&] { Value(GetHostWriteAccessToEc); }), "");
    SetVerbose(0);
    EXPECT_EQ(Printed([&] { Value(GetHostReadAccessToZelm); }), "");
}

TEST_F(GetFeatureFlashTest, InvalidDescriptorIsUnknownForTheFirmwareRegion) {
    Flash d;
    // The set-up still succeeds without a valid descriptor; it is the later access check that
    // fails and turns both rows into "Unknown".
    d.options.descriptorValid = false;
    Install(d);
    const std::string out = Printed([&] {
        EXPECT_EQ(Value(GetHostReadAccessToZelm), "Unknown");
        EXPECT_EQ(Value(GetHostWriteAccessToZelm), "Unknown");
    });
    EXPECT_EQ(out, "");
}

TEST_F(GetFeatureFlashTest, UnreadableDescriptorIsUnknown) {
    Install(Flash{});
    for (Getter getter :
         {GetHostReadAccessToZelm, GetHostWriteAccessToZelm, GetHostReadAccessToEc, GetHostWriteAccessToEc}) {
        // The fault is placed on the next cycle to run: after 12 cycles, the 13th fails. It is set
        // anew for each getter because the previous one has moved the count on.
        spi_->SetFaults({.accessError = static_cast<unsigned>(spi_->Cycles()) + 1});  // the map's read
        Printed([&] { EXPECT_EQ(Value(getter), "Unknown"); });
    }
}

TEST_F(GetFeatureFlashTest, FlashIdentifiers) {
    Install(Flash{});
    EXPECT_EQ(Value(GetSpiFlashId1), "EF4016");
    EXPECT_EQ(Value(GetSpiFlashId2), "Unknown");

    spi_flash_utils_testing::ResetState();
    Flash two;
    two.components = {{.size = 4 * kMiB, .jedecId = 0xEF4016}, {.size = 4 * kMiB, .jedecId = 0xC22017}};
    Install(two);
    EXPECT_EQ(Value(GetSpiFlashId2), "C22017");
    // Asked in the opposite order from the single-chip case, so the answer for one device must not
    // depend on having asked for the other first.
    EXPECT_EQ(Value(GetSpiFlashId1), "EF4016");

    spi_flash_utils_testing::ResetState();  // no device found
    EXPECT_EQ(Value(GetSpiFlashId1), "Unknown");
    EXPECT_EQ(Value(GetSpiFlashId2), "Unknown");
}

TEST_F(GetFeatureFlashTest, ProtectedRangesListedOnce) {
    Flash d;
    // The base is the low 15 bits and the limit bits 16 to 30; bits 15 and 31 are left out of
    // both. So 0x8001A005 gives base 0x2005 and limit 0x1. The all-zero second register shows that
    // an empty range is listed and does not end the walk.
    d.options.protectedRanges = {0x80120011, 0x00000000, 0x7FFF7FFF, 0x00340033, 0x8001A005};
    Install(d);
    SetVerbose(1);
    // Run before the first device's getter, so this also shows that the second one leaves the walk
    // untouched.
    EXPECT_EQ(Printed([&] { Value(GetSpiFlashId2); }), "");  // only the first device's row lists them
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Value(GetSpiFlashId1), "EF4016"); }),
              "Protected Range Register Base #0 0x11\n"
              "Protected Range Register Limit #0 0x12\n"
              "Protected Range Register Base #1 0x0\n"
              "Protected Range Register Limit #1 0x0\n"
              "Protected Range Register Base #2 0x7FFF\n"
              "Protected Range Register Limit #2 0x7FFF\n"
              "Protected Range Register Base #3 0x33\n"
              "Protected Range Register Limit #3 0x34\n"
              "Protected Range Register Base #4 0x2005\n"
              "Protected Range Register Limit #4 0x1\n");
    // The walk has reached its end, yet the identifier must still be answered.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Value(GetSpiFlashId1), "EF4016"); }), "");
}

TEST_F(GetFeatureFlashTest, ProtectedRangesOnlyInVerboseMode) {
    // The default ranges are enough here: verbose mode is off, so whatever the walk finds must not
    // be printed.
    Install(Flash{});
    EXPECT_EQ(Printed([&] { Value(GetSpiFlashId1); }), "");
}

TEST_F(GetFeatureFlashTest, NullBufferAnswers3Silently) {
    Install(Flash{});
    SetVerbose(1);
    for (Getter getter : {GetBiosConfigLock, GetGbeConfigLock, GetHostReadAccessToZelm, GetHostWriteAccessToZelm,
                          GetHostReadAccessToEc, GetHostWriteAccessToEc, GetSpiFlashId1, GetSpiFlashId2}) {
        // Verbose mode is on, so a silent answer proves that the buffer is checked before the
        // progress line and before the walk.
        EXPECT_EQ(Printed([&] { EXPECT_EQ(getter(nullptr), 3u); }), "");
    }
    // The listing still waits for the first answered query.
    EXPECT_NE(Printed([&] { Value(GetSpiFlashId1); }).find("Protected Range Register Base #0"), std::string::npos);
}

// No program yet: the getters' bundled base, as a simulator build would load it.
using GetFeatureFlashBundledTest = spi_flash_test::SpiFlashTest;

TEST_F(GetFeatureFlashBundledTest, EveryGetterOnTheGettersBase) {
    // Takes the place of Install: the controller and its flash come from the description file, so
    // the set-up must run after it.
    sim::LoadDescriptionFile(m_, ZELM_TELVIS_MACHINES "/getters-base.json");
    ASSERT_EQ(InitializeSpiFlashUsage(), 0u);
    // The host's word 0x0A0B grants neither bit 10 nor bit 22; the
    // embedded controller's word is erased flash, all ones.
    const std::pair<Getter, const char*> rows[] = {
        {GetBiosConfigLock, "Enabled"},
        {GetGbeConfigLock, "Enabled"},
        {GetHostReadAccessToZelm, "Disabled"},
        {GetHostWriteAccessToZelm, "Disabled"},
        {GetHostReadAccessToEc, "Enabled"},
        {GetHostWriteAccessToEc, "Enabled"},
        {GetSpiFlashId1, "EF4018"},
        {GetSpiFlashId2, "Unknown"},
    };
    // Shared by the rows without a refill, so each getter has to write its whole text and
    // terminator over the previous one.
    std::array<char, TELVIS_VALUE_SIZE> value{};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].first(value.data()), 0u);
        EXPECT_STREQ(value.data(), rows[i].second);
    }
}

}  // namespace
