// The "invm" part of the gigabit controller: the 64 dwords of the one-time
// programmable iNVM at 0x12120 + 4 * i, as the description gives them (the
// rest 0), read only to the driver and kept across device resets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kInvmData = 0x12120;
inline constexpr unsigned kInvmDwords = 64;

using InvmDwords = std::array<uint32_t, kInvmDwords>;

class InvmPart : public Part {
public:
    explicit InvmPart(const InvmDwords& dwords) : dwords_(dwords) {}

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;

private:
    InvmDwords dwords_;
};

// The description objects of the "invm" option, for the documentation check.
std::span<const description::ObjectKeys* const> InvmObjects();
// The part from the "invm" option.
std::shared_ptr<Part> LoadInvm(const description::json& options, const std::string& where);

}  // namespace sim::gbe
