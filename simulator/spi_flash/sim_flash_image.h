// A flash image from a structured form: the flash descriptor (signature,
// map dwords, component, region and master sections), the upper map with
// its VSCC table, the two banks of the GbE region and raw bytes, written
// into an erased FlashChip. The regions are given once: the descriptor's
// region section here and the controller's region registers come from the
// same list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "simulator/spi_flash/sim_flash_chip.h"

namespace sim {

inline constexpr uint32_t kFlashDescriptorSignature = 0x0FF0A55A;
inline constexpr uint64_t kFlashDescriptorOffset = 0x10;
inline constexpr uint64_t kFlashUpperMapOffset = 0xEFC;
inline constexpr unsigned kFlashMaxRegions = 16;
inline constexpr unsigned kFlashGbeRegion = 3;
// What an unused region's register holds: base above limit.
inline constexpr uint32_t kFlashRegionUnused = 0x00007FFF;
// The GbE bank's validity byte (top bits 10 when valid) and version word.
inline constexpr uint64_t kGbeBankSignatureOffset = 0x27;
inline constexpr uint64_t kGbeBankVersionOffset = 10;

// A region as its register holds it: base and limit in 4-KB units, the
// region spanning base × 4096 up to (limit + 1) × 4096.
struct FlashRegion {
    unsigned index = 0;
    uint32_t base = 0;   // 15 bits
    uint32_t limit = 0;  // 15 bits
    uint32_t Register() const { return (limit & 0x7FFF) << 16 | (base & 0x7FFF); }
};

// The region registers 0 to `count` - 1: the listed regions, the others
// unused. Throws std::invalid_argument for a count above 16, a region at or
// past the count, or one listed twice.
std::vector<uint32_t> RegionRegisters(std::span<const FlashRegion> regions, unsigned count);

struct FlashDescriptorForm {
    uint32_t signature = kFlashDescriptorSignature;
    // Section bases in 16-byte units.
    uint8_t componentBase = 0x03;
    uint8_t regionBase = 0x04;
    uint8_t masterBase = 0x08;
    // Map dword 0 bits 9:8; default the number of components minus 1.
    std::optional<uint8_t> componentCountField;
    // Density codes of components 0 and 1; default from the sizes
    // (512 KB << code). Throws when a size has no code.
    std::optional<std::array<uint8_t, 2>> densities;
    // Access words of masters 0, 1, ... (0 the host processor).
    std::vector<uint32_t> masters;
    // Replace the map dwords the form builds.
    std::optional<uint32_t> map0;
    std::optional<uint32_t> map1;
};

struct VsccEntry {
    uint32_t id = 0;  // the dword as written: manufacturer << 16 | device type << 8 | capacity
    uint32_t vscc = 0;
};

struct FlashUpperMapForm {
    uint8_t tableBase = 0xF0;       // 16-byte units
    std::optional<uint8_t> length;  // bits 15:8; default 2 × the entries
    std::vector<VsccEntry> table;
};

struct GbeBankForm {
    std::vector<uint8_t> hex;  // from the bank's start, before the fields below
    uint8_t signature = 0x80;
    std::optional<uint16_t> version;  // stored high byte first
};

struct FlashRawBytes {
    uint64_t at = 0;
    std::vector<uint8_t> bytes;
};

struct FlashImageForm {
    std::optional<FlashDescriptorForm> descriptor;
    std::optional<FlashUpperMapForm> upperMap;
    std::vector<GbeBankForm> gbeBanks;  // at most two, each half the GbE region
    std::vector<FlashRawBytes> raw;     // written last
};

// Writes `form` into `flash`, the region section from `regionRegisters`
// (RegionRegisters). Throws std::invalid_argument when a part does not fit
// the flash, a density code is unknown, there are more than two GbE banks or
// banks without a GbE region.
void BuildFlashImage(FlashChip& flash, const FlashImageForm& form, std::span<const uint32_t> regionRegisters);

// The density code of a component size, if it has one.
std::optional<uint8_t> DensityCode(uint64_t size);

}  // namespace sim
