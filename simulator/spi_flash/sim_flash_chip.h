// The simulated serial flash: one or two components side by side in one
// address space, as a controller sees them. Erased bytes read 0xFF,
// programming only clears bits, and erasing sets a whole aligned block back
// to 0xFF; each component answers a read-identifier command with its JEDEC
// identifier, manufacturer byte first. The SPI controller model drives it,
// and so can any other model of a part that carries serial flash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

struct FlashComponent {
    uint64_t size = 0;     // bytes, not 0
    uint32_t jedecId = 0;  // 24 bits: manufacturer in 23:16, device type in 15:8, capacity in 7:0
};

inline constexpr uint8_t kFlashErased = 0xFF;
inline constexpr uint64_t kFlashSmallBlock = 4096;
inline constexpr uint64_t kFlashLargeBlock = 65536;

class FlashChip {
public:
    // Throws std::invalid_argument unless there are one or two components,
    // none of size 0.
    explicit FlashChip(std::vector<FlashComponent> components);

    const std::vector<FlashComponent>& Components() const { return components_; }
    uint64_t Size() const { return bytes_.size(); }
    // Whether [address, address + length) lies within the flash.
    bool Holds(uint64_t address, uint64_t length) const;
    // The component that holds `address`, if any.
    std::optional<size_t> ComponentAt(uint64_t address) const;

    // The bytes as they are, to build an image in place.
    std::span<uint8_t> Bytes() { return bytes_; }
    std::span<const uint8_t> Bytes() const { return bytes_; }

    // Each answers false and changes nothing beyond the flash.
    bool Read(uint64_t address, std::span<uint8_t> out) const;
    // Clears the bits that are clear in `data`; set bits leave a byte as it is.
    bool Program(uint64_t address, std::span<const uint8_t> data);
    // Erases the `blockSize`-aligned block that holds `address`.
    bool Erase(uint64_t address, uint64_t blockSize);
    // The identifier of the component at `address`, as the bytes a
    // read-identifier command delivers; empty beyond the flash.
    std::vector<uint8_t> Identifier(uint64_t address) const;

private:
    std::vector<FlashComponent> components_;
    std::vector<uint8_t> bytes_;
};

}  // namespace sim
