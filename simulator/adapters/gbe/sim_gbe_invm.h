// The "invm" part of the gigabit controller: the 64 dwords of the one-time
// programmable iNVM at 0x12120 + 4 * i, as the description gives them (the
// rest 0), kept across device resets. Without an unlock value they are read
// only. With one the part is the OTP's register front end too: protection
// 0x12114 bit 0; lock registers 0x12220 + 4 * i (bit 0, one per two dwords);
// control 0x12324, ready (bit 0 set, bit 2 clear) a set time after each
// control, data or lock write, or never. A data or lock write programs only
// while the control register holds the unlock value, and only one way (a set
// bit stays set); a dword may need several writes before it takes one. Each
// data and lock write is recorded.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kInvmData = 0x12120;
inline constexpr unsigned kInvmDwords = 64;
inline constexpr uint64_t kInvmProtection = 0x12114;
inline constexpr uint64_t kInvmLock = 0x12220;
inline constexpr unsigned kInvmLocks = kInvmDwords / 2;
inline constexpr uint64_t kInvmControl = 0x12324;

using InvmDwords = std::array<uint32_t, kInvmDwords>;

struct InvmFrontEnd {
    uint32_t unlock = 0;
    bool protectionEnabled = false;
    std::array<bool, kInvmLocks> locked{};
    // From each control, data or lock write until ready; nullopt: never ready.
    std::optional<uint64_t> readyNs = 0;
    // Dword index: the write that first takes effect, counted from 1.
    std::map<unsigned, unsigned> writesNeeded;
};

class InvmPart : public Part {
public:
    explicit InvmPart(const InvmDwords& dwords, std::optional<InvmFrontEnd> frontEnd = std::nullopt)
        : dwords_(dwords), frontEnd_(std::move(frontEnd)) {}

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

    const InvmDwords& Dwords() const { return dwords_; }
    bool Locked(unsigned index) const { return frontEnd_ && index < kInvmLocks && frontEnd_->locked[index]; }
    // What the control register holds as written.
    uint32_t Control() const { return control_; }

private:
    bool Ready(uint64_t nowNs) const;
    void Program(uint64_t reg, uint32_t value, uint64_t nowNs);

    InvmDwords dwords_;
    std::optional<InvmFrontEnd> frontEnd_;
    uint32_t control_ = 0;
    std::optional<uint64_t> busySinceNs_;
    std::array<unsigned, kInvmDwords> writes_{};
};

// The description objects of the "invm" option, for the documentation check.
std::span<const description::ObjectKeys* const> InvmObjects();
// The part from the "invm" option.
std::shared_ptr<Part> LoadInvm(const description::json& options, const std::string& where);

}  // namespace sim::gbe
