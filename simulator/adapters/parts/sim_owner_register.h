// A software/firmware owner register, at a model's own place: the bits
// software owns keep what is written; firmware holds given bits set over
// spans of virtual time from the start (or for ever), whatever is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/description_values.h"

namespace sim::adapter {

// Firmware owns `bits` from `fromNs` until `untilNs` (nullopt: for ever), counted from the start.
struct FirmwareHold {
    uint32_t bits = 0;
    uint64_t fromNs = 0;
    std::optional<uint64_t> untilNs;
};

class OwnerRegister {
public:
    // `softwareBits`: the bits writes change, `software` their value at the start.
    OwnerRegister(uint32_t softwareBits, uint32_t software, std::vector<FirmwareHold> firmware, uint64_t startNs);

    uint32_t Read(uint64_t nowNs) const;
    void Write(uint32_t value, uint32_t lanes);

private:
    uint32_t softwareBits_;
    uint32_t software_;
    std::vector<FirmwareHold> firmware_;
    uint64_t startNs_;
};

// The part answering one owner register whole; a device reset frees no owner.
class OwnerRegisterPart : public Part {
public:
    OwnerRegisterPart(uint64_t reg, OwnerRegister owners) : reg_(reg), owners_(std::move(owners)) {}

    std::vector<Field> Fields() const override { return {{reg_, 0xFFFFFFFF}}; }
    uint32_t ReadField(uint64_t, uint64_t nowNs) override { return owners_.Read(nowNs); }
    void WriteField(uint64_t, uint32_t value, uint32_t lanes, uint64_t) override { owners_.Write(value, lanes); }

private:
    uint64_t reg_;
    OwnerRegister owners_;
};

// The keys of one firmware hold's object.
inline constexpr std::string_view kFirmwareHoldKeyList[] = {"bits", "from_us", "until_us", "forever"};

// The list of firmware holds `list` (each a `keys` object), their bits within `allowed`.
std::vector<FirmwareHold> LoadFirmwareHolds(const description::json& list, uint32_t allowed,
                                            const description::ObjectKeys& keys, const std::string& where);

}  // namespace sim::adapter
