// The flash descriptor as the information tool reads it through the
// simulated SPI controller: component sizes, the VSCC table, master access
// words, region locations, region reads, bounded block reads and the GbE
// version. Seven leading bytes shape the machine, the rest is the flash
// image from address 0 (erased flash after it):
//   byte 0   bit 0 two components; bits 2:1 their size (128 KB, 512 KB,
//            1 MB, 4 MB); bits 4:3 the controller's regions (5, 10, 12,
//            16); bit 5 SAF mode; bit 6 lock-down; bit 7 the controller
//            set-up instead of the device scan
//   1 to 3   component 0's identifier, manufacturer first
//   4 to 6   component 1's
// The controller's region registers mirror the image's region section, as
// the chipset loads them from the descriptor.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/product_ids.h"
#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/spi_flash/sim_flash_chip.h"
#include "simulator/spi_flash/sim_flash_image.h"
#include "simulator/spi_flash/sim_spi_controller.h"
#include "telvis/plat_info.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/spi_flash_utils_files.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovioctllib.h"

namespace {

constexpr size_t kHeaderSize = 7;
constexpr uint32_t kBar = sim::kSpiDefaultBar;
constexpr uint32_t kDescriptorOffset = 16;
constexpr INT32 kChipsetType = 14;
constexpr std::array<uint64_t, 4> kComponentSizes = {128 * 1024, 512 * 1024, 1024 * 1024, 4 * 1024 * 1024};
constexpr std::array<unsigned, 4> kRegionCounts = {5, 10, 12, 16};

uint32_t Identifier(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
}

// The regions the image's descriptor lists, as the chipset would load them.
std::vector<sim::FlashRegion> RegionsOf(std::span<const uint8_t> flash, unsigned count) {
    const uint32_t map0 = le::Read32Or(flash, sim::kFlashDescriptorOffset + 4, 0xFFFFFFFF);
    const size_t section = size_t{map0 >> 16 & 0xFF} * 16;
    std::vector<sim::FlashRegion> regions;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t reg = le::Read32Or(flash, section + 4 * i, sim::kFlashRegionUnused);
        regions.push_back({.index = i, .base = reg & 0x7FFF, .limit = reg >> 16 & 0x7FFF});
    }
    return regions;
}

// A process with /dev/mem and no driver, on the type-14 chipset with its
// host bridge and configuration area, and every unit the flash code keeps
// state in as at start.
void FreshProcess(sim::Machine& m) {
    _ToviLinuxClearOsTables();
    Global_ToviDeviceFileDescriptor = -1;
    Global_DevMemFilePtr = 0;
    Global_DriverlessMode = TRUE;
    m.AddFile("/dev/mem", "", true);
    Global_TryMapUserSpace = TRUE;
    Global_CanMapUserSpace = ToviCanMapMemoryToUserSpace();
    m.SetUid(0);
    display_testing::ResetState();
    // Error lines would otherwise open an error log in the working folder.
    SetErrorLogFilePath("/dev/null");
    spi_flash_utils_testing::ResetState();
    spi_flash_utils_files_testing::ResetState();
    plat_info_testing::ResetState();
    sim::InstallPciFunction(m, sim::kHostBridgePciAddress, CORVA_PCI_VENDOR_ID, product_ids::HOST_BRIDGE_DEVICE_IDS[0]);
    sim::InstallPciFunction(m, {.bus = 0, .device = 31, .function = 0}, CORVA_PCI_VENDOR_ID,
                            product_ids::LPC_BRIDGE_ID_BLOCKS[kChipsetType].first);
    // 64 buses: the chipset look-up reads every bus once per row of its table.
    sim::SetPciConfigArea(m, {.base = 0xE0000000, .busCountField = 2});
}

// The chipset cache as the look-up leaves it on this machine, filled once
// before the first input and put back for each: the look-up reads 64 buses
// for every row of the chipset table up to the type-14 rows (some 17 K
// configuration reads, most of an input's time) and does not depend on the
// input. The tool, too, makes it once per run.
_LPC_DEVICE_CACHE chipset{};

void ReadRegions() {
    uint32_t base = 0, size = 0;
    for (const SpiRegionEntry& entry : SpiRegionTable) SpiGetRegionLocation(entry.bit, &base, &size, 1);
    SpiGetRegionLocation(0x200, &base, &size, 1);
    SpiGetRegionLocation(SPI_REGION_GBE, &base, &size, 0);
    uint16_t word = 0;
    uint32_t dword = 0;
    ReadFlashRegionWord(SPI_REGION_GBE, GBE_BANK_VERSION_OFFSET, &word);
    ReadFlashRegionDword(SPI_REGION_DESCRIPTOR, kDescriptorOffset, &dword);
    ReadFlashRegionDword(SPI_REGION_BIOS, 0xFFC, &dword);
}

void ReadPermissions() {
    int read = 0, write = 0;
    CheckHost2ZelmAccessPermission(&read, &write, kDescriptorOffset);
    CheckHost2EcAccessPermission(&read, &write, kDescriptorOffset);
    uint32_t host = 0, master1 = 0, master2 = 0, master4 = 0, permissions = 0;
    GetRegionAccessPermission(&host, &master1, &master2, &master4, &permissions, kDescriptorOffset);
    std::array<uint32_t, 6> words{};
    GetWkstnRegionAccessPermission(words.data(), &permissions, kDescriptorOffset);
    uint32_t base = 0, limit = 0;
    for (uint32_t n = 0; n <= SPI_PROTECTED_RANGES + 1; ++n) GetProtectedRangeRegisterVals(0, &base, &limit);
    GetProtectedRangeRegisterVals(3, &base, &limit);
    GetBiosVsccValues(&permissions);
}

void ReadVscc() {
    uint32_t id = 0, vscc = 0, descriptorVscc = 0;
    // The walk, until it starts again.
    for (int i = 0; i < 4; ++i) {
        if (GetInstalledDeviceVsccValById(0, &id, &vscc, &descriptorVscc) == 0) break;
    }
    for (uint32_t index = 1; index <= 3; ++index) GetInstalledDeviceVsccValById(index, &id, &vscc, &descriptorVscc);
}

void ReadBlocks() {
    uint16_t version = 0;
    RetrieveGbeVersion(&version);
    int valid = 0;
    CheckGbeBankActivity(0x1000, &valid);
    std::vector<uint8_t> buffer(0x100);
    const uint32_t end = g_TotalFlashMemorySize;
    ReadFromFlashBlock(end >= 0x10 ? end - 0x10 : 0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0, 0);
    ReadFromFlashBlock(kDescriptorOffset, buffer.data(), static_cast<uint32_t>(buffer.size()), 1, 0);
    _SPI_FLASH_DEVICE device{};
    SpiGetDeviceInfo(1, &device);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FreshProcess(sim::Reset());
    if (IsSupportedPlatform() == 0 || RetrieveVqtType() != kChipsetType) std::abort();
    chipset = gLpcDevice;
    ToviDisableMapMemoryToUserSpace();
    sim::Reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderSize) return 0;
    const uint8_t options = data[0];
    const uint64_t componentSize = kComponentSizes[options >> 1 & 3];
    std::vector<sim::FlashComponent> components = {{.size = componentSize, .jedecId = Identifier(data + 1)}};
    if ((options & 1) != 0) components.push_back({.size = componentSize, .jedecId = Identifier(data + 4)});
    const std::span<const uint8_t> image(data + kHeaderSize, size - kHeaderSize);

    sim::Machine& m = sim::Reset();
    FreshProcess(m);
    gLpcDevice = chipset;
    auto flash = std::make_shared<sim::FlashChip>(std::move(components));
    std::copy_n(image.begin(), std::min<size_t>(image.size(), flash->Size()), flash->Bytes().begin());

    sim::SpiControllerOptions controllerOptions;
    controllerOptions.regionCount = kRegionCounts[options >> 3 & 3];
    controllerOptions.regions = RegionsOf(flash->Bytes(), controllerOptions.regionCount);
    controllerOptions.saf = (options & 0x20) != 0;
    controllerOptions.lockDown = (options & 0x40) != 0;
    controllerOptions.upperVscc = 0x2001;
    controllerOptions.lowerVscc = 0x4004;
    auto controller = std::make_shared<sim::SpiController>(m, flash, std::move(controllerOptions));
    sim::InstallSpiFunction(m, controller, kBar, CORVA_PCI_VENDOR_ID, product_ids::SPI_CONTROLLER_DEVICE_IDS[0]);

    if ((options & 0x80) != 0) {
        SpiControllerInit(kBar, kDescriptorOffset);
    } else {
        uint32_t boundary = 0, firstSize = 0;
        ScanForInstalledDevices(kBar, &boundary, &firstSize, kDescriptorOffset);
    }
    ReadRegions();
    ReadPermissions();
    ReadVscc();
    ReadBlocks();

    display_testing::ResetState();
    spi_flash_utils_files_testing::ResetState();
    ToviDisableMapMemoryToUserSpace();
    // Freed with the input, not during the next one: the fuzzer takes an
    // input with more allocations than frees for a leak, and runs it again
    // and searches the heap.
    sim::Reset();
    return 0;
}
