// The "semaphores" part of the gigabit controller: SWSM (0x5B50) bit 0
// SMBI and bit 1 SWESMBI, and EXTCNF_CTRL (0x0F00) bit 5, the software flag.
// Each configured bit is the part's: firmware may hold it set for a time or
// for ever (writes do not change it meanwhile), or it may never stick (a
// write setting it reads back 0); otherwise it keeps what is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kSwsm = 0x5B50;
inline constexpr uint32_t kSwsmSmbi = 1u << 0;
inline constexpr uint32_t kSwsmSwesmbi = 1u << 1;
inline constexpr uint64_t kExtcnfCtrl = 0x0F00;
inline constexpr uint32_t kExtcnfSwFlag = 1u << 5;

struct SemaphoreBit {
    uint64_t reg = 0;
    uint32_t mask = 0;
    // Held set by firmware for this long from the start; nullopt with
    // `heldForever` false: not held.
    std::optional<uint64_t> heldNs;
    bool heldForever = false;
    bool neverSticks = false;
};

class SemaphoresPart : public Part {
public:
    SemaphoresPart(std::vector<SemaphoreBit> bits, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

private:
    struct Bit {
        SemaphoreBit setup;
        bool set = false;
    };
    bool Held(const Bit& bit, uint64_t nowNs) const;

    std::vector<Bit> bits_;
    uint64_t startNs_;
};

extern const description::ObjectKeys kSemaphoresKeys;
extern const description::ObjectKeys kSemaphoreBitKeys;
// The part from the "semaphores" option.
std::shared_ptr<Part> LoadSemaphores(const description::json& options, const std::string& where);

}  // namespace sim::gbe
