// The descriptor, the region permissions and the device scan against the
// simulated SPI controller and its flash.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/product_ids.h"
#include "common/test_workdir.h"
#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/spi_flash/sim_flash_chip.h"
#include "simulator/spi_flash/sim_flash_image.h"
#include "simulator/spi_flash/sim_spi_controller.h"
#include "telvis/plat_info.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/spi_flash_utils_test_support.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using telvis_test::HasErrorLine;

using spi_flash_test::Printed;

// Install maps the simulated controller here, and Scan and SpiControllerInit are given the same
// address, so the two must agree.
constexpr uint32_t kBar = 0xFE010000;
constexpr uint32_t kMiB = 1024 * 1024;
constexpr uint32_t kJedec0 = 0xEF4018;
constexpr uint32_t kJedec1 = 0xC22017;

// Descriptor, firmware and GbE regions, the BIOS above them.
const std::vector<sim::FlashRegion> kRegions = {
    {.index = 0, .base = 0, .limit = 0},
    {.index = 1, .base = 0x200, .limit = 0x3FF},
    {.index = 2, .base = 0x3, .limit = 0x1FF},
    {.index = 3, .base = 0x1, .limit = 0x2},
};

// What a test may vary before Install: the chips, the controller's registers and the contents
// written into the flash. The default is one 4 MiB chip, so a test with two devices replaces the
// component list.
struct Machine {
    std::vector<sim::FlashComponent> components = {{.size = 4 * kMiB, .jedecId = kJedec0}};
    sim::SpiControllerOptions options;
    sim::FlashImageForm form;
};

class SpiScanTest : public spi_flash_test::SpiFlashTest {
protected:
    void SetUp() override {
        SpiFlashTest::SetUp();
        Platform();
    }

    // Returned by value, so each test changes its own copy and hands that to Install. Regions 0 to
    // 3 are in use; with a region count of 10 the rest read back as unused, which the verbose
    // listing shows as FREG4 to FREG9.
    static Machine Healthy() {
        Machine d;
        d.options.regionCount = 10;
        d.options.regions = kRegions;
        // The two values differ so that a device record tells which register it was filled from:
        // 0x2001 has bit 2 clear, 0x4004 has it set.
        d.options.upperVscc = 0x2001;
        d.options.lowerVscc = 0x4004;
        // Access words by master number. Word 0 has bits 10 and 22 set and word 4 bit 22 alone,
        // which MasterAccessWords expects as read and write for the first, and write without read
        // for the second.
        d.form.descriptor = sim::FlashDescriptorForm{.masters = {0x00400400, 0, 0, 0, 0x00400000}};
        d.form.upperMap = sim::FlashUpperMapForm{};  // no VSCC entries
        return d;
    }
    // The order matters: the image is built from the same options that the controller gets, so the
    // descriptor in the flash and the registers describe the same regions, and the PCI function
    // comes last because it needs the finished controller.
    void Install(const Machine& d) {
        auto flash = std::make_shared<sim::FlashChip>(d.components);
        sim::BuildFlashImage(*flash, d.form, sim::SpiRegionRegisters(d.options));
        spi_ = std::make_shared<sim::SpiController>(m_, flash, d.options);
        sim::InstallSpiFunction(m_, spi_, kBar, CORVA_PCI_VENDOR_ID, product_ids::SPI_CONTROLLER_DEVICE_IDS[0]);
    }
    uint32_t Scan(uint32_t* boundary = nullptr, uint32_t* first = nullptr) {
        uint32_t b = 0, f = 0;
        return ScanForInstalledDevices(kBar, boundary ? boundary : &b, first ? first : &f, 16);
    }
    std::vector<uint64_t> ReadIdAddresses() const {
        std::vector<uint64_t> at;
        for (const sim::Event& e : m_.GetRecord().OfKind("spi_cycle")) {
            if (e.subject == "read_id") at.push_back(static_cast<uint64_t>(e.value));
        }
        return at;
    }

    std::shared_ptr<sim::SpiController> spi_;
};

// ---- descriptor and regions -------------------------------------------------------------

TEST_F(SpiScanTest, MissingRegionWarnsOnce) {
    Install(Healthy());
    // The region look-up takes no base address, so a scan with kBar has to come first; without it
    // there are no registers to read.
    ASSERT_EQ(Scan(), 1u);
    uint32_t base = 0, size = 0;
    const std::string out = Printed([&] {
        EXPECT_EQ(SpiGetRegionLocation(0x10, &base, &size, 1), SPI_STATUS_NO_REGION);
        EXPECT_EQ(SpiGetRegionLocation(0x10, &base, &size, 1), SPI_STATUS_NO_REGION);
    });
    EXPECT_EQ(out, "PDR Region does not exist.\n");
    EXPECT_EQ(SpiGetRegionLocation(SPI_REGION_GBE, &base, &size, 1), 0u);
    // Region registers count in 4 KiB pages with an inclusive limit: base 0x1 gives 0x1000, and
    // pages 1 to 2 give (2 - 1 + 1) * 0x1000 = 0x2000.
    EXPECT_EQ(base, 0x1000u);
    EXPECT_EQ(size, 0x2000u);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(SpiGetRegionLocation(0x200, &base, &size, 1), 328u); }),
              "\nError 328: Invalid descriptor region.\n");
}

TEST_F(SpiScanTest, UnusedGbeRegionWarnsOnce) {
    Machine d = Healthy();
    d.options.regions.pop_back();  // region 3 unused: base 0x7FFF, limit 0
    Install(d);
    ASSERT_EQ(Scan(), 1u);
    uint32_t base = 0, size = 0;
    const std::string out = Printed([&] {
        for (int i = 0; i < 2; ++i) EXPECT_EQ(SpiGetRegionLocation(SPI_REGION_GBE, &base, &size, 1), 329u);
    });
    EXPECT_EQ(out, "GbE Region does not exist.\n");
    uint16_t version = 1;
    EXPECT_EQ(RetrieveGbeVersion(&version), 0u);  // a missing region is no failure
    EXPECT_EQ(version, 0u);
}

TEST_F(SpiScanTest, InvalidDescriptorLinePerRegion) {
    Machine d = Healthy();
    d.options.descriptorValid = false;
    Install(d);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(g_UseHwSequencing, 1);  // later reads still run, unchecked
    uint32_t base = 0, size = 0;
    const std::string out = Printed([&] {
        // The error line is remembered per region: GbE prints it once and stays silent the second
        // time, then QARN prints its own, which makes two lines for three calls.
        EXPECT_EQ(SpiGetRegionLocation(SPI_REGION_GBE, &base, &size, 1), 328u);
        EXPECT_EQ(SpiGetRegionLocation(SPI_REGION_GBE, &base, &size, 1), 328u);
        EXPECT_EQ(SpiGetRegionLocation(SPI_REGION_QARN, &base, &size, 1), 328u);
    });
    EXPECT_EQ(out, "\nError 328: Invalid descriptor region.\n\nError 328: Invalid descriptor region.\n");
    int read = 0, write = 0;
    EXPECT_EQ(CheckHost2ZelmAccessPermission(&read, &write, 16), 328u);
}

TEST_F(SpiScanTest, ComponentsAndVsccTable) {
    Machine d = Healthy();
    d.components = {{.size = 16 * kMiB, .jedecId = kJedec0}, {.size = 4 * kMiB, .jedecId = kJedec1}};
    // Density codes double the size with each step from 512 KiB: 5 gives 512 KiB << 5 = 16 MiB and
    // 3 gives 4 MiB, matching the chips above.
    d.form.descriptor->densities = std::array<uint8_t, 2>{5, 3};
    d.form.upperMap = sim::FlashUpperMapForm{
        .table = {{kJedec0, 0x11}, {kJedec1, 0x22}, {0x1F4501, 0x33}, {0x202016, 0x44}}};  // length byte 8
    Install(d);
    uint32_t boundary = 7, first = 7;
    ASSERT_EQ(Scan(&boundary, &first), 2u);
    EXPECT_EQ(g_InstalledDevices[0].size, 16 * kMiB);
    EXPECT_EQ(g_InstalledDevices[1].size, 4 * kMiB);
    EXPECT_EQ(g_TotalFlashMemorySize, 20 * kMiB);
    EXPECT_STREQ(g_InstalledDevices[1].name, "<unknown>");
    EXPECT_EQ(g_TotalZelmVsccEntries, 4u);
    EXPECT_EQ(g_ZelmFlashDescVsccTable[2].id, 0x1F4501u);
    EXPECT_EQ(g_ZelmFlashDescVsccTable[3].vscc, 0x44u);

    // Two devices that differ: the lower register for the second, the
    // boundary at the first one's end, its identifier read there.
    EXPECT_EQ(g_InstalledDevices[0].id, 0xE0000000 | kJedec0);
    EXPECT_EQ(g_InstalledDevices[1].id, 0xE0000000 | kJedec1);
    EXPECT_EQ(g_InstalledDevices[0].vscc, 0x2001u);
    EXPECT_EQ(g_InstalledDevices[1].vscc, 0x4004u);
    // The boundary counts 4 KiB blocks, here 0x1000, whereas the first device's size next to it is
    // in bytes.
    EXPECT_EQ(boundary, 16 * kMiB / 4096);
    EXPECT_EQ(first, 16 * kMiB);
    EXPECT_EQ(ReadIdAddresses(), (std::vector<uint64_t>{0, 16 * kMiB}));
    EXPECT_EQ(g_InstalledDevices[0].writeGranularity, 64);  // lower VSCC bit 2
    EXPECT_EQ(g_InstalledDevices[1].writeGranularity, 1);   // upper VSCC bit 2 clear

    // The installed devices' VSCC values with the descriptor's for the same identifier.
    uint32_t id = 0, vscc = 0, descriptorVscc = 0;
    // With 0 the function walks the devices and keeps its place between calls: it returns 1, 2,
    // then 0 at the end, after which it starts over. A non-zero number picks that device directly.
    // The identifier comes back without the 0xE0 top byte that the device record carries.
    EXPECT_EQ(GetInstalledDeviceVsccValById(0, &id, &vscc, &descriptorVscc), 1u);
    EXPECT_EQ(id, kJedec0);
    EXPECT_EQ(vscc, 0x2001u);
    EXPECT_EQ(descriptorVscc, 0x11u);
    EXPECT_EQ(GetInstalledDeviceVsccValById(0, &id, &vscc, &descriptorVscc), 2u);
    EXPECT_EQ(descriptorVscc, 0x22u);
    EXPECT_EQ(GetInstalledDeviceVsccValById(0, &id, &vscc, &descriptorVscc), 0u);
    EXPECT_EQ(GetInstalledDeviceVsccValById(0, &id, &vscc, &descriptorVscc), 1u);  // starts again
    EXPECT_EQ(GetInstalledDeviceVsccValById(2, &id, &vscc, &descriptorVscc), 2u);
    EXPECT_EQ(id, kJedec1);
    EXPECT_EQ(GetInstalledDeviceVsccValById(3, &id, &vscc, &descriptorVscc), 0u);
}

// The count is held to two devices even when the descriptor field says more. Two densities are
// given although the flash has a single component, because the count is taken from the descriptor.
TEST_F(SpiScanTest, ComponentCountFieldOfThreeInstallsTwo) {
    Machine d = Healthy();
    d.form.descriptor->componentCountField = 3;
    d.form.descriptor->densities = std::array<uint8_t, 2>{3, 3};
    Install(d);
    EXPECT_EQ(Scan(), 2u);
    EXPECT_EQ(g_NumInstalledDevices, 2u);
}

TEST_F(SpiScanTest, MasterAccessWords) {
    Install(Healthy());
    ASSERT_EQ(Scan(), 1u);
    int read = -1, write = -1;
    EXPECT_EQ(CheckHost2ZelmAccessPermission(&read, &write, 16), 0u);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(write, 1);
    EXPECT_EQ(CheckHost2EcAccessPermission(&read, &write, 16), 0u);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(write, 1);  // master 4, bit 22
    EXPECT_EQ(CheckHost2ZelmAccessPermission(nullptr, &write, 16), 3u);

    uint32_t host = 0, m1 = 0, m2 = 0, m4 = 0, permissions = 0;
    EXPECT_EQ(GetRegionAccessPermission(&host, &m1, &m2, &m4, &permissions, 16), 0u);
    EXPECT_EQ(host, 0x00400400u);
    EXPECT_EQ(m4, 0x00400000u);
    EXPECT_EQ(permissions, 0xFFFFu);
    EXPECT_EQ(GetRegionAccessPermission(&host, &m1, &m2, nullptr, &permissions, 16), 0xFFFFFFFFu);
    uint32_t words[6] = {};
    EXPECT_EQ(GetWkstnRegionAccessPermission(words, &permissions, 16), 0u);
    EXPECT_EQ(words[4], 0x00400000u);
}

TEST_F(SpiScanTest, ProtectedRangeWalkRunsOnce) {
    Machine d = Healthy();
    // Low half: base page 0x11. High half: limit page 0x12 plus the flag in bit 31, which must not
    // leak into the limit. Range 4 below carries no flag and is still returned by the walk.
    d.options.protectedRanges[0] = 0x80120011;
    d.options.protectedRanges[4] = 0x00340033;
    Install(d);
    ASSERT_EQ(Scan(), 1u);
    uint32_t base = 0, limit = 0;
    // With 0 the walk returns the number of the next range, counted from 1: range 0 gives 2 and
    // range 4 gives 6. After that it stays at 0 instead of starting again, unlike the VSCC walk.
    EXPECT_EQ(GetProtectedRangeRegisterVals(0, &base, &limit), 2u);
    EXPECT_EQ(base, 0x11u);
    EXPECT_EQ(limit, 0x12u);
    for (uint32_t next = 3; next <= 6; ++next) EXPECT_EQ(GetProtectedRangeRegisterVals(0, &base, &limit), next);
    EXPECT_EQ(base, 0x33u);
    EXPECT_EQ(GetProtectedRangeRegisterVals(0, &base, &limit), 0u);
    EXPECT_EQ(GetProtectedRangeRegisterVals(0, &base, &limit), 0u);
    // A non-zero number reads that range directly and returns the number itself, so 1 is range 0
    // again; 6 is past the last of the five.
    EXPECT_EQ(GetProtectedRangeRegisterVals(1, &base, &limit), 1u);
    EXPECT_EQ(base, 0x11u);
    EXPECT_EQ(GetProtectedRangeRegisterVals(6, &base, &limit), 0u);
}

TEST_F(SpiScanTest, GbeVersionFromTheValidBank) {
    Machine d = Healthy();
    // Signature 0x80 has its top two bits at 10, which marks a bank as valid; 0xFF has 11. The
    // first bank holds a version too, so taking it by mistake would give 0x0102.
    d.form.gbeBanks = {sim::GbeBankForm{.signature = 0xFF, .version = 0x0102},
                       sim::GbeBankForm{.signature = 0x80, .version = 0x1234}};
    Install(d);
    ASSERT_EQ(Scan(), 1u);
    uint16_t version = 0;
    EXPECT_EQ(RetrieveGbeVersion(&version), 0u);
    EXPECT_EQ(version, 0x1234);
    int valid = -1;
    // The banks are the two 4 KiB halves of the GbE region, at flash addresses 0x1000 and 0x2000.
    // The status tells that the check ran, the flag whether the bank is valid.
    EXPECT_EQ(CheckGbeBankActivity(0x1000, &valid), 0u);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(CheckGbeBankActivity(0x2000, &valid), 0u);
    EXPECT_EQ(valid, 1);
}

TEST_F(SpiScanTest, NoValidGbeBank) {
    Machine d = Healthy();
    // Neither 11 nor 01 in the top bits is valid. A region without a valid bank is a failure, 329,
    // whereas a missing region is not; the version is set to 0 in both cases.
    d.form.gbeBanks = {sim::GbeBankForm{.signature = 0xFF}, sim::GbeBankForm{.signature = 0x40}};
    Install(d);
    ASSERT_EQ(Scan(), 1u);
    uint16_t version = 1;
    EXPECT_EQ(RetrieveGbeVersion(&version), 329u);
    EXPECT_EQ(version, 0u);
}

TEST_F(SpiScanTest, RegionReads) {
    Machine d = Healthy();
    // GbE starts at 0x1000, so 0x1FFC is region offset 0xFFC. The six bytes run over the 4 KiB
    // boundary at 0x2000, and the dword at offset 0xFFE takes 33 44 from below it and 55 66 from
    // above.
    d.form.raw = {{.at = 0x1FFC, .bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}};
    Install(d);
    ASSERT_EQ(Scan(), 1u);
    uint16_t word = 0;
    uint32_t dword = 0;
    EXPECT_EQ(ReadFlashRegionWord(SPI_REGION_GBE, 0xFFC, &word), 0u);
    EXPECT_EQ(word, 0x2211);
    EXPECT_EQ(ReadFlashRegionDword(SPI_REGION_GBE, 0xFFE, &dword), 0u);
    EXPECT_EQ(dword, 0x66554433u);
    EXPECT_EQ(ReadFlashRegionWord(SPI_REGION_GBE, 0x1FFF, &word), 3u);  // one byte past the region
    EXPECT_EQ(ReadFlashRegionDword(SPI_REGION_GBE, 0x1FFD, &dword), 3u);
    EXPECT_EQ(ReadFlashRegionWord(SPI_REGION_GBE, 0, nullptr), 3u);
}

TEST_F(SpiScanTest, BoundedBlockReads) {
    Machine d = Healthy();
    // The last 16 bytes of the flash hold 0x5A and the buffer starts as 0, so each buffer byte
    // shows whether it was filled or left alone.
    d.form.raw = {{.at = 4 * kMiB - 0x10, .bytes = std::vector<uint8_t>(0x10, 0x5A)}};
    Install(d);
    ASSERT_EQ(Scan(), 1u);
    std::vector<uint8_t> buffer(0x100, 0);
    const std::string warning =
        "\nWarning: The length of data to read from flash extends past the end \n         of flash memory!  \n"
        "            Start Address: 0x003FFFF0 \n            Read Length: 256 \n            Total Flash Size: "
        "4096KB\n\n";
    // 256 bytes are asked for where 16 remain. With a last argument of 0 the read is shortened
    // after the warning and still returns success, so the status does not tell a caller that it
    // got less.
    std::string out = Printed([&] { EXPECT_EQ(ReadFromFlashBlock(4 * kMiB - 0x10, buffer.data(), 0x100, 0, 0), 0u); });
    EXPECT_EQ(out.find(warning), 0u) << out;
    EXPECT_EQ(buffer[0x0F], 0x5A);
    EXPECT_EQ(buffer[0x10], 0);  // nothing read past the end

    m_.SetInput("n\n");
    EXPECT_EQ(ReadFromFlashBlock(4 * kMiB - 0x10, buffer.data(), 0x100, 0, 1), SPI_STATUS_DECLINED);
    // At the end: no question, nothing read.
    spi_->ClearAccessLog();
    out = Printed([&] { EXPECT_EQ(ReadFromFlashBlock(4 * kMiB, buffer.data(), 0x10, 0, 1), 319u); });
    EXPECT_EQ(out.find("Do you want"), std::string::npos);
    EXPECT_NE(out.find("Start Address: 0x00400000"), std::string::npos);
    EXPECT_TRUE(spi_->AccessLog().empty());
    EXPECT_EQ(ReadFromFlashBlock(0, nullptr, 0x10, 0, 0), 2u);
}

// ---- the scan and the set-up ----------------------------------------------------------------

TEST_F(SpiScanTest, OneComponent) {
    Install(Healthy());
    uint32_t boundary = 7, first = 7;
    EXPECT_EQ(Scan(&boundary, &first), 1u);
    EXPECT_EQ(g_InstalledDevices[0].id, 0xE0000000 | kJedec0);
    EXPECT_EQ(g_InstalledDevices[0].vscc, 0x2001u);
    EXPECT_EQ(boundary, 0u);
    EXPECT_EQ(first, 4 * kMiB);
    EXPECT_EQ(g_HwSequencingAvail, 1);
    EXPECT_EQ(g_DescriptorValid, 1);
    _SPI_FLASH_DEVICE info{};
    EXPECT_EQ(SpiGetDeviceInfo(0, &info), 0u);
    EXPECT_EQ(info.size, 4 * kMiB);
    // Past the number of installed devices the status is 326, while 325 means that the first
    // record itself is not filled in.
    EXPECT_EQ(SpiGetDeviceInfo(1, &info), 326u);
}

TEST_F(SpiScanTest, SlaveAttachedFlash) {
    Machine d = Healthy();
    d.options.saf = true;
    d.components = {{.size = 4 * kMiB, .jedecId = kJedec0}, {.size = 4 * kMiB, .jedecId = kJedec1}};
    Install(d);
    uint32_t boundary = 7, first = 0;
    EXPECT_EQ(Scan(&boundary, &first), 2u);
    // In this mode no identifier is read, so the first record holds the mode's flag and the second
    // 0. The VSCC goes to the first record alone, and the boundary is 0 though two devices are
    // counted.
    EXPECT_EQ(g_InstalledDevices[0].id, SPI_DEVICE_FLAGS_SAF);
    EXPECT_EQ(g_InstalledDevices[0].vscc, 0x2001u);
    EXPECT_EQ(g_InstalledDevices[1].id, 0u);
    EXPECT_EQ(g_InstalledDevices[1].vscc, 0u);
    EXPECT_EQ(boundary, 0u);
    EXPECT_TRUE(ReadIdAddresses().empty());
}

TEST_F(SpiScanTest, FailingFirstDeviceEndsTheScan) {
    Install(Healthy());
    spi_->SetFaults({.cycleError = 4});  // map, components, upper map, then the identifier
    std::string out;
    // A failed set-up still returns 0. What tells the caller is gSpiInit, which stays 0, along
    // with the empty device list.
    out = Printed([&] { EXPECT_EQ(InitializeSpiFlashUsage(), 0u); });
    EXPECT_TRUE(HasErrorLine(out, 341)) << out;
    EXPECT_EQ(g_NumInstalledDevices, 0u);
    EXPECT_EQ(g_TotalFlashMemorySize, 0u);
    EXPECT_EQ(gSpiInit, 0);
}

TEST_F(SpiScanTest, StuckControllerFindsNothing) {
    Install(Healthy());
    spi_->SetFaults({.busyForEver = 0});
    // Time is read from the simulated clock, so a wait of more than 20 seconds does not hold up
    // the test for that long.
    const uint64_t start = m_.Clock().MonotonicNs();
    EXPECT_EQ(Scan(), 0u);
    EXPECT_GT(m_.Clock().MonotonicNs() - start, 20'000'000'000ull);
    EXPECT_EQ(InitializeSpiFlashUsage(), 0u);
    EXPECT_EQ(gSpiInit, 0);
}

TEST_F(SpiScanTest, SecondSetUpTouchesNothing) {
    Machine d = Healthy();
    d.options.lockDown = true;
    Install(d);
    EXPECT_EQ(InitializeSpiFlashUsage(), 0u);
    EXPECT_EQ(gSpiInit, 1);
    EXPECT_EQ(IsBiosFlashLockedDown(0), 1);
    EXPECT_EQ(IsGbeFlashLockedDown(0), 1);
    spi_->ClearAccessLog();
    EXPECT_EQ(InitializeSpiFlashUsage(), 0u);
    EXPECT_TRUE(spi_->AccessLog().empty());
}

TEST_F(SpiScanTest, DeviceInfoNeedsAValidFirstRecord) {
    EXPECT_EQ(SpiGetDeviceInfo(0, &g_InstalledDevices[1]), 325u);
}

// A parts file that knows both components.
class SpiPartsFileTest : public SpiScanTest {
protected:
    // Two components that a parts file names, the second with this erase block.
    void InstallKnownParts(uint32_t secondErase) {
        Machine d = Healthy();
        d.components = {{.size = 4 * kMiB, .jedecId = kJedec0}, {.size = 4 * kMiB, .jedecId = kJedec1}};
        Install(d);
        FILE* file = std::fopen("parts.txt", "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, ";name, id, bits, erase, opcode, granularity, flag\n");
        // The size is in bits: 33554432 / 8 = 4 MiB, printed later as 4096KB (32768Kb). The
        // identifier is written without the 0xE0 top byte.
        std::fprintf(file, "PartA, 0xEF4018, 33554432, 4096, 0x20, 64, 1,\n");
        std::fprintf(file, "PartB, 0xC22017, 33554432, %u, 0x20, 64, 1,\n", secondErase);
        std::fclose(file);
        ASSERT_EQ(SpiLoadDevicesFile("parts.txt"), 0u);
    }

    ScopedWorkDir work_;
};

TEST_F(SpiPartsFileTest, ControllerInitIdentifiesFromAPartsFile) {
    InstallKnownParts(4096);
    RetrieveVqtType();  // the chipset look-up's own lines before
    SetVerbose(1);
    std::string out;
    out = Printed([&] { EXPECT_EQ(SpiControllerInit(kBar, 16), 0u); });
    // Limits are printed as the last byte of their page: 0x3FF becomes 0x3FFFFF. An unused region,
    // base 0x7FFF and limit 0, therefore shows as 0x7FFF000 to 0x000FFF, with the base above the
    // limit.
    EXPECT_EQ(out,
              "Reading HSFSTS register... Flash Descriptor: Valid \n"
              "\nRegion Limits as programmed into the SPI Registers \n"
              "    FREG0 -  DESC       Region:Base Address: 0x000000   Limit :  0x000FFF \n"
              "    FREG1 -  BIOS       Region:Base Address: 0x200000   Limit :  0x3FFFFF \n"
              "    FREG2 -  QARN       Region:Base Address: 0x003000   Limit :  0x1FFFFF \n"
              "    FREG3 -  GbE        Region:Base Address: 0x001000   Limit :  0x002FFF \n"
              "    FREG4 -  PDR        Region:Base Address: 0x7FFF000   Limit :  0x000FFF \n"
              "    FREG5 -             Region:Base Address: 0x7FFF000   Limit :  0x000FFF \n"
              "    FREG6 -             Region:Base Address: 0x7FFF000   Limit :  0x000FFF \n"
              "    FREG7 -             Region:Base Address: 0x7FFF000   Limit :  0x000FFF \n"
              "    FREG8 -             Region:Base Address: 0x7FFF000   Limit :  0x000FFF \n"
              "    FREG9 -  EC         Region:Base Address: 0x7FFF000   Limit :  0x000FFF \n"
              "Address Limit 0x400000    Maximum Memory 4096kB \n\n"
              "\n    --- Flash Devices Found ---\n"
              "    PartA    ID:0xEF4018    Size: 4096KB (32768Kb)\n\n"
              "    PartB    ID:0xC22017    Size: 4096KB (32768Kb)\n\n"
              "Using hardware sequencing.\n");
    EXPECT_EQ(g_NumInstalledDevices, 2u);
    EXPECT_EQ(g_TotalFlashMemorySize, 8 * kMiB);
    // Equal to one past the highest region limit, 0x3FFFFF, and so half the total, which counts
    // both chips.
    EXPECT_EQ(g_AvailableSpiMemory, 0x400000u);
    EXPECT_EQ(ReadIdAddresses(), (std::vector<uint64_t>{0, 4 * kMiB}));

    // A misaligned erase on the identified device.
    out = Printed([&] { EXPECT_EQ(SpiEraseBlock(0x1010), SPI_STATUS_ERASE_MISALIGNED); });
    EXPECT_EQ(out, "\nError 333: The address 0x00001010 of the block to erase is not aligned correctly.\n");
}

TEST_F(SpiPartsFileTest, ControllerInitRefusesMismatchedDevices) {
    InstallKnownParts(65536);
    // The test above accepts the same two parts with equal erase blocks, so 65536 against 4096 is
    // what makes the set-up stop with 308.
    EXPECT_EQ(SpiControllerInit(kBar, 16), 308u);
}

TEST_F(SpiScanTest, ControllerInitWithoutIdentification) {
    Machine d = Healthy();
    Install(d);
    std::string out = Printed([&] { EXPECT_EQ(SpiControllerInit(kBar, 16), 0u); });
    EXPECT_NE(out.find("\n    --- Flash Devices Found ---\n"), std::string::npos);
    // Without a parts file the heading is printed but no device line follows it, and the set-up
    // still succeeds.
    EXPECT_EQ(out.find("ID:0x"), std::string::npos);
    EXPECT_EQ(g_NumInstalledDevices, 1u);  // from the descriptor
    EXPECT_EQ(g_TotalFlashMemorySize, 4 * kMiB);

    // A descriptor that cannot be read: 309.
    spi_flash_utils_testing::ResetState();
    // Faults are numbered from the controller's first cycle, so the cycles already run are added;
    // + 2 hits the second cycle of the new set-up.
    spi_->SetFaults({.accessError = static_cast<unsigned>(spi_->Cycles()) + 2});
    EXPECT_EQ(SpiControllerInit(kBar, 16), 309u);
}

TEST_F(SpiScanTest, ControllerInitInSafMode) {
    Machine d = Healthy();
    d.options.saf = true;
    Install(d);
    const std::string out = Printed([&] { EXPECT_EQ(SpiControllerInit(kBar, 16), 0u); });
    EXPECT_NE(out.find("\n    --- Slave attached flash (SAF) mode. SPI device features are not available to DWQ--\n"
                       "    --- Using default SPI device settings ---\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(g_NumInstalledDevices, 1u);
    EXPECT_STREQ(g_InstalledDevices[0].name, "Default SAF mode SPI device");
}

// No program yet: a machine description with the controller's section, and the set-up run on it.
// The getters' bundled base, as a simulator build would load it.
TEST_F(SpiScanTest, SetUpOnTheBundledMachine) {
    // Starts the machine anew after the fixture's set-up and clears what the library layers
    // remember, since the description file is to supply the machine. Install is not called here,
    // so spi_ stays null.
    sim::Machine& m = sim::Reset();
    tovi_test::ResetOsState();
    Global_DriverlessMode = TRUE;
    tovi_test::EnterMappingMode(m);
    m.SetUid(0);
    plat_info_testing::ResetState();
    sim::LoadDescriptionFile(m, ZELM_TELVIS_MACHINES "/getters-base.json");
    EXPECT_EQ(InitializeSpiFlashUsage(), 0u);
    EXPECT_EQ(gSpiInit, 1);
    EXPECT_EQ(g_NumInstalledDevices, 1u);
    EXPECT_EQ(g_InstalledDevices[0].id, 0xE0000000 | kJedec0);
    EXPECT_EQ(IsBiosFlashLockedDown(0), 1);
}

}  // namespace
