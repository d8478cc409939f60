/*
 * Lays a structured form out as bytes in the flash, in a fixed order: descriptor, upper map, GbE
 * banks, raw bytes. Later parts overwrite earlier ones where they overlap, so raw bytes can alter
 * anything built before them. Every write goes through Put32 or PutBytes, which throw when the
 * target lies beyond the flash; what was written before the exception stays there.
 */
#include "simulator/spi_flash/sim_flash_image.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/little_endian.h"

namespace sim {

namespace {

void Put32(FlashChip& flash, uint64_t at, uint32_t value, const char* what) {
    if (!flash.Holds(at, 4) || !le::Write32(flash.Bytes(), at, value)) {
        throw std::invalid_argument(std::string(what) + " lies beyond the flash");
    }
}

void PutBytes(FlashChip& flash, uint64_t at, std::span<const uint8_t> bytes, const char* what) {
    if (!flash.Holds(at, bytes.size())) throw std::invalid_argument(std::string(what) + " lies beyond the flash");
    std::copy(bytes.begin(), bytes.end(), flash.Bytes().begin() + static_cast<ptrdiff_t>(at));
}

void WriteDescriptor(FlashChip& flash, const FlashDescriptorForm& form, std::span<const uint32_t> regionRegisters) {
    const auto& components = flash.Components();
    const uint8_t countField = form.componentCountField.value_or(static_cast<uint8_t>(components.size() - 1));
    std::array<uint8_t, 2> densities{};
    // Given densities skip the size lookup, so a component whose size has no code can still be
    // described. With one component the second code stays 0.
    if (form.densities) {
        densities = *form.densities;
    } else {
        for (size_t i = 0; i < components.size(); ++i) {
            const auto code = DensityCode(components[i].size);
            if (!code) throw std::invalid_argument("a component size has no density code");
            densities[i] = *code;
        }
    }
    Put32(flash, kFlashDescriptorOffset, form.signature, "the descriptor");
    // With the default bases and two components this is 0x03 | 1 << 8 | 0x04 << 16 = 0x00040103.
    Put32(flash, kFlashDescriptorOffset + 4,
          form.map0.value_or(uint32_t{form.componentBase} | uint32_t{countField & 3u} << 8 |
                             uint32_t{form.regionBase} << 16),
          "the descriptor");
    Put32(flash, kFlashDescriptorOffset + 8, form.map1.value_or(form.masterBase), "the descriptor");
    // Two 16 MB components have code 5 each (512 KB << 5), which gives 0x55 at 0x03 * 16 = 0x30.
    Put32(flash, uint64_t{form.componentBase} * 16, uint32_t{densities[0] & 0xFu} | uint32_t{densities[1] & 0xFu} << 4,
          "the component section");
    for (size_t i = 0; i < regionRegisters.size(); ++i) {
        Put32(flash, uint64_t{form.regionBase} * 16 + 4 * i, regionRegisters[i], "the region section");
    }
    for (size_t m = 0; m < form.masters.size(); ++m) {
        Put32(flash, uint64_t{form.masterBase} * 16 + 4 * m, form.masters[m], "the master section");
    }
}

void WriteUpperMap(FlashChip& flash, const FlashUpperMapForm& form) {
    // The length counts dwords, two for each entry, so three entries give 6.
    const uint8_t length = form.length.value_or(static_cast<uint8_t>(2 * form.table.size()));
    Put32(flash, kFlashUpperMapOffset, uint32_t{form.tableBase} | uint32_t{length} << 8, "the upper map");
    for (size_t j = 0; j < form.table.size(); ++j) {
        const uint64_t at = uint64_t{form.tableBase} * 16 + 8 * j;
        Put32(flash, at, form.table[j].id, "the VSCC table");
        Put32(flash, at + 4, form.table[j].vscc, "the VSCC table");
    }
}

void WriteGbeBanks(FlashChip& flash, std::span<const GbeBankForm> banks, std::span<const uint32_t> regionRegisters) {
    if (banks.empty()) return;
    if (banks.size() > 2) throw std::invalid_argument("the GbE region holds two banks");
    // A missing register counts as unused, whose base 0x7FFF lies above its limit 0, so the check
    // below refuses it like a region that was never listed.
    const uint32_t region =
        kFlashGbeRegion < regionRegisters.size() ? regionRegisters[kFlashGbeRegion] : kFlashRegionUnused;
    const uint64_t base = region & 0x7FFF;
    const uint64_t limit = region >> 16 & 0x7FFF;
    if (limit < base) throw std::invalid_argument("GbE banks need a GbE region");
    // The limit names the last 4 KB unit, hence the + 1. Base 1 and limit 2 make two units, so the
    // banks are 4096 bytes each, at 0x1000 and 0x2000.
    const uint64_t bankSize = (limit + 1 - base) * 4096 / 2;
    for (size_t b = 0; b < banks.size(); ++b) {
        const GbeBankForm& bank = banks[b];
        const uint64_t start = base * 4096 + b * bankSize;
        if (bank.hex.size() > bankSize) throw std::invalid_argument("a GbE bank's bytes exceed the bank");
        // Goes first, so that the signature and version replace the bytes at their offsets;
        // without a version, the bytes given here remain.
        PutBytes(flash, start, bank.hex, "the GbE region");
        PutBytes(flash, start + kGbeBankSignatureOffset, std::array{bank.signature}, "the GbE region");
        if (bank.version) {
            const std::array version{static_cast<uint8_t>(*bank.version >> 8), static_cast<uint8_t>(*bank.version)};
            PutBytes(flash, start + kGbeBankVersionOffset, version, "the GbE region");
        }
    }
}

}  // namespace

// Starts with every register unused and fills in the listed regions. The index is checked against
// the count before it is used on either vector.
std::vector<uint32_t> RegionRegisters(std::span<const FlashRegion> regions, unsigned count) {
    if (count > kFlashMaxRegions) throw std::invalid_argument("at most 16 regions");
    std::vector<uint32_t> registers(count, kFlashRegionUnused);
    std::vector<bool> listed(count, false);
    for (const FlashRegion& region : regions) {
        if (region.index >= count)
            throw std::invalid_argument("region " + std::to_string(region.index) + " is past the region count");
        if (listed[region.index])
            throw std::invalid_argument("region " + std::to_string(region.index) + " listed twice");
        listed[region.index] = true;
        registers[region.index] = region.Register();
    }
    return registers;
}

// Tries the eight sizes from 512 KB to 64 MB; only an exact match has a code, so 3 MB gives none.
std::optional<uint8_t> DensityCode(uint64_t size) {
    for (uint8_t code = 0; code < 8; ++code) {
        if (size == (uint64_t{512} * 1024 << code)) return code;
    }
    return std::nullopt;
}

void BuildFlashImage(FlashChip& flash, const FlashImageForm& form, std::span<const uint32_t> regionRegisters) {
    if (form.descriptor) WriteDescriptor(flash, *form.descriptor, regionRegisters);
    if (form.upperMap) WriteUpperMap(flash, *form.upperMap);
    WriteGbeBanks(flash, form.gbeBanks, regionRegisters);
    for (const FlashRawBytes& raw : form.raw) PutBytes(flash, raw.at, raw.bytes, "raw bytes");
}

}  // namespace sim
