// The "parallel_flash" part: a byte-wide flash behind a memory BAR of its
// own, bytes erased to 0xFF. The unlock cycles 0xAA to 0x5555 and 0x55 to
// 0x2AAA, then 0x90 to 0x5555, enter identification: byte 0 reads the
// manufacturer code, byte 1 the device code (the identifier's high and low
// bytes). The same unlock with 0xF0, or 0xF0 alone anywhere, returns to
// reading the array. A write that breaks the sequence starts it again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "simulator/sim_machine.h"

namespace sim {

class ParallelFlashPart : public RegisterBlock {
public:
    static constexpr uint64_t kUnlockFirst = 0x5555;
    static constexpr uint64_t kUnlockSecond = 0x2AAA;
    static constexpr uint8_t kUnlockFirstByte = 0xAA;
    static constexpr uint8_t kUnlockSecondByte = 0x55;
    static constexpr uint8_t kIdentify = 0x90;
    static constexpr uint8_t kReadArray = 0xF0;

    // `size` bytes (at least 0x8000, so the unlock addresses lie inside), identified as `id`.
    ParallelFlashPart(uint64_t size, uint16_t id);

    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;

    uint64_t Size() const { return bytes_.size(); }
    uint16_t Id() const { return id_; }
    bool Identifying() const { return identifying_; }
    // The array's bytes (the test's view) and their setting at `offset`.
    std::span<const uint8_t> Bytes() const { return bytes_; }
    void SetBytes(uint64_t offset, std::span<const uint8_t> bytes);

private:
    uint8_t ReadByte(uint64_t offset) const;
    void WriteByte(uint64_t offset, uint8_t value);

    std::vector<uint8_t> bytes_;
    uint16_t id_;
    bool identifying_ = false;
    // Unlock cycles seen of the current command (0 to 2).
    unsigned cycle_ = 0;
};

}  // namespace sim
