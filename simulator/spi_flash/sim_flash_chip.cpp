/*
 * Keeps the contents of all components in one byte array, with component 0 at address 0 and the
 * next directly after it. Reading, programming and erasing check their range through Holds before
 * touching the array, so a refused call has no partial effect. Only Identifier needs to know which
 * component an address falls in.
 */
#include "simulator/spi_flash/sim_flash_chip.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

FlashChip::FlashChip(std::vector<FlashComponent> components) : components_(std::move(components)) {
    if (components_.empty() || components_.size() > 2) throw std::invalid_argument("flash has one or two components");
    uint64_t total = 0;
    for (const FlashComponent& component : components_) {
        if (component.size == 0) throw std::invalid_argument("a flash component has a size");
        total += component.size;
    }
    bytes_.assign(total, kFlashErased);
}

bool FlashChip::Holds(uint64_t address, uint64_t length) const {
    // Subtracting instead of adding keeps a huge address or length from overflowing and passing
    // the test.
    return address <= bytes_.size() && length <= bytes_.size() - address;
}

std::optional<size_t> FlashChip::ComponentAt(uint64_t address) const {
    uint64_t start = 0;
    for (size_t i = 0; i < components_.size(); ++i) {
        // Cannot underflow: earlier components were passed only because the address lies at or
        // beyond their end.
        if (address - start < components_[i].size) return i;
        start += components_[i].size;
    }
    return std::nullopt;
}

bool FlashChip::Read(uint64_t address, std::span<uint8_t> out) const {
    if (!Holds(address, out.size())) return false;
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(address), out.size(), out.begin());
    return true;
}

bool FlashChip::Program(uint64_t address, std::span<const uint8_t> data) {
    if (!Holds(address, data.size())) return false;
    // Programming 0x3C over 0xF0 leaves 0x30; only Erase brings bits back.
    for (size_t i = 0; i < data.size(); ++i) bytes_[address + i] &= data[i];
    return true;
}

bool FlashChip::Erase(uint64_t address, uint64_t blockSize) {
    if (blockSize == 0) return false;
    // With 4096-byte blocks, address 0x1234 erases 0x1000 to 0x1FFF.
    const uint64_t start = address - address % blockSize;
    if (!Holds(start, blockSize)) return false;
    std::fill_n(bytes_.begin() + static_cast<ptrdiff_t>(start), blockSize, kFlashErased);
    return true;
}

std::vector<uint8_t> FlashChip::Identifier(uint64_t address) const {
    const auto component = ComponentAt(address);
    if (!component) return {};
    const uint32_t id = components_[*component].jedecId;
    return {static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
}

}  // namespace sim
