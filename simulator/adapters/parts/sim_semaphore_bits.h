// Semaphore bits a model's firmware and drivers share, at the model's own
// places. Each configured bit is the part's: firmware may hold it set for a
// time or for ever (writes do not change it meanwhile), or it may never
// stick (a write setting it reads back 0); otherwise it keeps what is
// written. A device reset clears what software set; a held bit stays held.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/description_values.h"

namespace sim::adapter {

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

// The keys of one bit's object.
inline constexpr std::string_view kSemaphoreBitKeyList[] = {"held_us", "held_forever", "never_sticks"};

// A model's semaphore bit: its key in the model's "semaphores" object and its place.
struct SemaphorePlace {
    std::string_view key;
    uint64_t reg;
    uint32_t mask;
};

// The part from a model's "semaphores" option (object `keys`, each bit's object `bitKeys`).
std::shared_ptr<Part> LoadSemaphoreBits(const description::json& options, std::span<const SemaphorePlace> places,
                                        const description::ObjectKeys& keys, const description::ObjectKeys& bitKeys,
                                        const std::string& where);

}  // namespace sim::adapter
