#include "simulator/adapters/parts/sim_parallel_flash_part.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

ParallelFlashPart::ParallelFlashPart(uint64_t size, uint16_t id) : bytes_(size, 0xFF), id_(id) {
    if (size <= kUnlockFirst) throw std::invalid_argument("a parallel flash holds the unlock addresses");
}

void ParallelFlashPart::SetBytes(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
        throw std::out_of_range("the bytes lie beyond the parallel flash");
    }
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

uint8_t ParallelFlashPart::ReadByte(uint64_t offset) const {
    if (identifying_ && offset < 2) return static_cast<uint8_t>(offset == 0 ? id_ >> 8 : id_);
    return offset < bytes_.size() ? bytes_[offset] : 0xFF;
}

void ParallelFlashPart::WriteByte(uint64_t offset, uint8_t value) {
    if (value == kReadArray && cycle_ != 2) {
        identifying_ = false;
        cycle_ = 0;
        return;
    }
    switch (cycle_) {
        case 0:
            cycle_ = offset == kUnlockFirst && value == kUnlockFirstByte ? 1 : 0;
            return;
        case 1:
            cycle_ = offset == kUnlockSecond && value == kUnlockSecondByte ? 2 : 0;
            return;
        default:
            cycle_ = 0;
            if (offset != kUnlockFirst) return;
            if (value == kIdentify) identifying_ = true;
            if (value == kReadArray) identifying_ = false;
            return;
    }
}

uint64_t ParallelFlashPart::Read(uint64_t offset, unsigned width) {
    uint64_t value = 0;
    for (unsigned byte = 0; byte < width; ++byte) value |= uint64_t{ReadByte(offset + byte)} << 8 * byte;
    return value;
}

void ParallelFlashPart::Write(uint64_t offset, unsigned width, uint64_t value) {
    for (unsigned byte = 0; byte < width; ++byte) WriteByte(offset + byte, static_cast<uint8_t>(value >> 8 * byte));
}

}  // namespace sim
