// Little-endian fields in byte buffers, always within the buffer's bounds:
// a read that does not fit answers nothing, a write that does not fit
// changes nothing and answers false.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace le {

// True when `size` bytes at `offset` lie within `length` (no wrap).
constexpr bool Fits(size_t length, size_t offset, size_t size) {
    // Comparing first keeps the subtraction from wrapping, and offset + size is never formed
    // because it could wrap for a huge offset. With length 6, offset 3 and size 4, only 3 bytes
    // are left, so the answer is false.
    return offset <= length && size <= length - offset;
}

// Builds the value byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of the offset.
template <std::unsigned_integral T>
constexpr std::optional<T> Read(std::span<const uint8_t> bytes, size_t offset) {
    if (!Fits(bytes.size(), offset, sizeof(T))) return std::nullopt;
    T value = 0;
    // The inner cast widens the byte before the shift; as a plain int it could not be shifted by
    // up to 56 bits for a 64-bit field. Bytes 34 12 give 0x34 | 0x1200 = 0x1234.
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[offset + i]) << (8 * i));
    return value;
}

// The field, or `fallback` when it does not fit.
template <std::unsigned_integral T>
constexpr T ReadOr(std::span<const uint8_t> bytes, size_t offset, T fallback) {
    // A stored value equal to the fallback looks the same as a missing field; Read keeps the two
    // apart.
    return Read<T>(bytes, offset).value_or(fallback);
}

template <std::unsigned_integral T>
constexpr bool Write(std::span<uint8_t> bytes, size_t offset, T value) {
    // The check covers the whole field before the first byte is stored, so a field is never half
    // written.
    if (!Fits(bytes.size(), offset, sizeof(T))) return false;
    for (size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

// Grows the vector, so no bounds check is needed, but a span taken earlier may dangle after a
// reallocation.
template <std::unsigned_integral T>
void Append(std::vector<uint8_t>& bytes, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The named forms fix the field's width, whatever the type of the argument: a plain int literal
// can be passed to Write16, though int itself is not an unsigned type.
constexpr std::optional<uint16_t> Read16(std::span<const uint8_t> b, size_t at) {
    return Read<uint16_t>(b, at);
}
constexpr std::optional<uint32_t> Read32(std::span<const uint8_t> b, size_t at) {
    return Read<uint32_t>(b, at);
}
constexpr std::optional<uint64_t> Read64(std::span<const uint8_t> b, size_t at) {
    return Read<uint64_t>(b, at);
}
constexpr uint16_t Read16Or(std::span<const uint8_t> b, size_t at, uint16_t v = 0) {
    return ReadOr<uint16_t>(b, at, v);
}
constexpr uint32_t Read32Or(std::span<const uint8_t> b, size_t at, uint32_t v = 0) {
    return ReadOr<uint32_t>(b, at, v);
}
constexpr uint64_t Read64Or(std::span<const uint8_t> b, size_t at, uint64_t v = 0) {
    return ReadOr<uint64_t>(b, at, v);
}
constexpr bool Write16(std::span<uint8_t> b, size_t at, uint16_t v) {
    return Write<uint16_t>(b, at, v);
}
constexpr bool Write32(std::span<uint8_t> b, size_t at, uint32_t v) {
    return Write<uint32_t>(b, at, v);
}
constexpr bool Write64(std::span<uint8_t> b, size_t at, uint64_t v) {
    return Write<uint64_t>(b, at, v);
}
inline void Append16(std::vector<uint8_t>& b, uint16_t v) {
    Append<uint16_t>(b, v);
}
inline void Append32(std::vector<uint8_t>& b, uint32_t v) {
    Append<uint32_t>(b, v);
}
inline void Append64(std::vector<uint8_t>& b, uint64_t v) {
    Append<uint64_t>(b, v);
}

}  // namespace le
