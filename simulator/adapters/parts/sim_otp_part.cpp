/*
 * Models a one-time-programmable memory and the register window that drives it. A register access
 * first latches an index, and a later data or lock access applies it to the shared OtpPart. The
 * part answers a refused access with false or nullopt, which the registers turn into a failure
 * flag that stays set until the unit index is written again. WriteUnit and Lock record their
 * changes at the current machine's virtual time, while the direct setters skip both the checks and
 * the record.
 */
#include "simulator/adapters/parts/sim_otp_part.h"

#include <stdexcept>
#include <utility>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"

namespace sim {

// The lock count rounds up so that a partial last granule gets its own bit: 10 units at 4 per bit
// give (10 + 3) / 4 = 3.
OtpPart::OtpPart(PciAddress address, uint32_t units, uint32_t unitsPerLockBit)
    : address_(address),
      units_(units, 0),
      unitsPerLockBit_(unitsPerLockBit),
      locked_(unitsPerLockBit == 0 ? 0 : (units + unitsPerLockBit - 1) / unitsPerLockBit, false) {
    if (units == 0) throw std::invalid_argument("an OTP holds at least one unit");
}

bool OtpPart::UnitLocked(uint64_t index) const {
    // The zero test must come first because the index is divided by it. With 4 units per bit, unit
    // 9 falls under lock bit 2.
    return unitsPerLockBit_ != 0 && index < units_.size() && locked_[index / unitsPerLockBit_];
}

std::optional<uint32_t> OtpPart::ReadUnit(uint64_t index) const {
    if (index >= units_.size() || failing_.contains(index)) return std::nullopt;
    return units_[index];
}

bool OtpPart::WriteUnit(uint64_t index, uint32_t value) {
    if (index >= units_.size() || failing_.contains(index) || UnitLocked(index)) return false;
    // Bits can only be added: 0x0F followed by 0xF0 leaves 0xFF. A write of 0 changes nothing but
    // is still recorded.
    units_[index] |= value;
    std::vector<uint8_t> data;
    le::Append32(data, units_[index]);
    Machine& machine = Current();
    machine.GetRecord().Add({.kind = "otp_write",
                             .subject = address_.Text(),
                             .data = std::move(data),
                             .value = static_cast<int64_t>(index),
                             .timeNs = machine.Clock().MonotonicNs()});
    return true;
}

std::optional<bool> OtpPart::ReadLock(uint64_t lockBit) const {
    if (lockBit >= locked_.size()) return std::nullopt;
    return static_cast<bool>(locked_[lockBit]);
}

bool OtpPart::Lock(uint64_t lockBit) {
    if (lockBit >= locked_.size()) return false;
    // Locking a locked bit succeeds without a second event.
    if (locked_[lockBit]) return true;
    locked_[lockBit] = true;
    Machine& machine = Current();
    machine.GetRecord().Add({.kind = "otp_lock",
                             .subject = address_.Text(),
                             .value = static_cast<int64_t>(lockBit),
                             .timeNs = machine.Clock().MonotonicNs()});
    return true;
}

void OtpPart::SetBytes(uint64_t at, std::span<const uint8_t> bytes) {
    // Testing `at` first keeps the subtraction from wrapping below zero.
    if (at > units_.size() * kUnitBytes || bytes.size() > units_.size() * kUnitBytes - at) {
        throw std::out_of_range("more bytes than the OTP holds");
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t byte = at + i;
        uint32_t& unit = units_[byte / kUnitBytes];
        const unsigned shift = 8 * (byte % kUnitBytes);
        // Unlike WriteUnit this replaces the byte, so bits can also be cleared. Byte 5 lands in
        // unit 1 at shift 8.
        unit = (unit & ~(0xFFu << shift)) | uint32_t{bytes[i]} << shift;
    }
}

std::vector<uint8_t> OtpPart::Bytes() const {
    std::vector<uint8_t> bytes;
    for (const uint32_t unit : units_) le::Append32(bytes, unit);
    return bytes;
}

void OtpPart::WriteShadowByte(uint32_t index, uint8_t value) {
    // Widened before adding 1, so the highest 32-bit index does not wrap to a size of 0.
    if (index >= shadow_.size()) shadow_.resize(uint64_t{index} + 1, 0);
    shadow_[index] = value;
}

uint32_t OtpRegisters::Read(uint64_t offset) {
    if (offset == layout_.unitIndex) return unitIndex_ | (failed_ ? kFailed : 0);
    if (offset == layout_.shadowIndex) return shadowIndex_;
    if (offset == layout_.shadowData) return otp_->ShadowByte(shadowIndex_);
    if (offset == layout_.lockIndex) return lockIndex_;
    if (offset == layout_.unitData) {
        const std::optional<uint32_t> unit = otp_->ReadUnit(unitIndex_);
        if (!unit) failed_ = true;
        return unit.value_or(0);
    }
    // An offset that matched none above is treated as the lock bit.
    const std::optional<bool> locked = otp_->ReadLock(lockIndex_);
    if (!locked) failed_ = true;
    return locked.value_or(false) ? kLocked : 0;
}

void OtpRegisters::Write(uint64_t offset, uint32_t value) {
    if (offset == layout_.unitIndex) {
        // Bit 31 is status, not index, so a value read back after a failure can be written again
        // unchanged.
        unitIndex_ = value & ~kFailed;
        failed_ = false;
    } else if (offset == layout_.lockIndex) {
        lockIndex_ = value;
    } else if (offset == layout_.shadowIndex) {
        shadowIndex_ = value;
    } else if (offset == layout_.shadowData) {
        otp_->WriteShadowByte(shadowIndex_, static_cast<uint8_t>(value));
    } else if (offset == layout_.unitData) {
        if (!otp_->WriteUnit(unitIndex_, value)) failed_ = true;
    } else if ((value & kLocked) != 0 && !otp_->Lock(lockIndex_)) {
        failed_ = true;
    }
}

}  // namespace sim
