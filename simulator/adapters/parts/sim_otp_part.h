// The "otp" part: 4-byte units that only gain bits, lock bits that each
// guard a granule of units against writes, units whose every access fails,
// and the shadow RAM the module copies written data into. Each change is
// recorded, at the virtual time of the write:
//
//   "otp_write"  subject: the function's address; value: the unit index;
//                data: the unit's 4 bytes after the write, little-endian
//   "otp_lock"   subject: the function's address; value: the lock-bit index
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/pci/sim_pci.h"

namespace sim {

class OtpPart {
public:
    static constexpr uint32_t kUnitBytes = 4;

    // `units` at least 1; `unitsPerLockBit` 0: no lock bits.
    OtpPart(PciAddress address, uint32_t units, uint32_t unitsPerLockBit);

    uint32_t Units() const { return static_cast<uint32_t>(units_.size()); }
    uint32_t UnitsPerLockBit() const { return unitsPerLockBit_; }
    // One per granule, the last one perhaps partial.
    uint32_t LockBits() const { return static_cast<uint32_t>(locked_.size()); }

    // The unit; nullopt when it fails or lies beyond the part.
    std::optional<uint32_t> ReadUnit(uint64_t index) const;
    // ORs `value` into the unit; false (nothing changed, nothing recorded)
    // when it fails, lies beyond the part or its granule is locked.
    bool WriteUnit(uint64_t index, uint32_t value);
    // nullopt for a lock bit beyond the part.
    std::optional<bool> ReadLock(uint64_t lockBit) const;
    // Locks for good; false for a lock bit beyond the part.
    bool Lock(uint64_t lockBit);

    // The test's view: no failure, no lock, no record.
    uint32_t Unit(uint64_t index) const { return units_.at(index); }
    void SetUnit(uint64_t index, uint32_t value) { units_.at(index) = value; }
    // The units' bytes, little-endian, from `at` on.
    void SetBytes(uint64_t at, std::span<const uint8_t> bytes);
    std::vector<uint8_t> Bytes() const;
    bool Locked(uint64_t lockBit) const { return locked_.at(lockBit); }
    void SetLocked(uint64_t lockBit) { locked_.at(lockBit) = true; }
    void FailUnit(uint64_t index) { failing_.insert(index); }
    // The granule of `index` is locked.
    bool UnitLocked(uint64_t index) const;

    // The shadow RAM: the bytes the module copied there (empty at first); it
    // grows to hold the highest byte written.
    const std::vector<uint8_t>& ShadowRam() const { return shadow_; }
    void WriteShadow(std::span<const uint8_t> bytes) { shadow_.assign(bytes.begin(), bytes.end()); }
    void WriteShadowByte(uint32_t index, uint8_t value);
    uint8_t ShadowByte(uint32_t index) const { return index < shadow_.size() ? shadow_[index] : 0; }

private:
    PciAddress address_;
    std::vector<uint32_t> units_;
    uint32_t unitsPerLockBit_;
    std::vector<bool> locked_;
    std::set<uint64_t> failing_;
    std::vector<uint8_t> shadow_;
};

// The part's registers of a model: the unit index (bit 31 reads 1 after a
// failed access, cleared by the next write of the index), the unit data
// (reads the unit, 0 when the access fails; a write ORs its value into the
// unit), the lock index, and the lock bit (bit 0 reads 1 when locked; a
// write with bit 0 set locks, one without does nothing), and the shadow
// RAM's byte index and data (bits 7:0 the indexed byte). A lock access
// beyond the part fails as a unit's does.
class OtpRegisters : public PartRegisters {
public:
    static constexpr uint32_t kFailed = 0x80000000;
    static constexpr uint32_t kLocked = 0x1;

    struct Layout {
        uint64_t unitIndex = 0;
        uint64_t unitData = 0;
        uint64_t lockIndex = 0;
        uint64_t lockBit = 0;
        uint64_t shadowIndex = 0;
        uint64_t shadowData = 0;
    };

    OtpRegisters(std::shared_ptr<OtpPart> otp, Layout layout) : otp_(std::move(otp)), layout_(layout) {}

    std::vector<uint64_t> Offsets() const override {
        return {layout_.unitIndex, layout_.unitData,    layout_.lockIndex,
                layout_.lockBit,   layout_.shadowIndex, layout_.shadowData};
    }
    uint32_t Read(uint64_t offset) override;
    void Write(uint64_t offset, uint32_t value) override;

private:
    std::shared_ptr<OtpPart> otp_;
    Layout layout_;
    uint32_t unitIndex_ = 0;
    uint32_t lockIndex_ = 0;
    uint32_t shadowIndex_ = 0;
    bool failed_ = false;
};

}  // namespace sim
