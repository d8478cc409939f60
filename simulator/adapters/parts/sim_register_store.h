// An adapter controller's register store: sparse 32-bit registers at
// 4-aligned offsets, each with a reset value, read-only, read-to-clear and
// write-1-to-clear masks, values read in turn, and a change of some bits
// after a virtual time or a number of reads, counted from the start or from
// a write of given bits. Accesses name the register and the byte lanes they
// cover, so a narrow access clears and changes only its own bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim::adapter {

// A write that sets any of `bits` in register `reg`.
struct Trigger {
    uint64_t reg = 0;
    uint32_t bits = 0;
};

// Bits `bits` of a register become `to`: once `readsBefore` reads have seen
// the old bits, or once `afterNs` of virtual time has passed (whichever
// comes first; with neither, at the first read), from the start or from the
// trigger. `never`: the bits keep their value.
struct Change {
    uint32_t bits = 0;
    uint32_t to = 0;
    std::optional<unsigned> readsBefore;
    std::optional<uint64_t> afterNs;
    bool never = false;
    std::optional<Trigger> trigger;
};

struct RegisterSetup {
    uint32_t reset = 0;
    uint32_t readOnly = 0;
    uint32_t readToClear = 0;
    uint32_t writeOneToClear = 0;
    // Read in turn, the last repeating; a script answers reads in place of the stored value.
    std::vector<uint32_t> values;
    std::optional<Change> change;
};

class Store {
public:
    static constexpr uint64_t kRegisterSize = 4;

    explicit Store(uint64_t startNs) : startNs_(startNs) {}

    // Register `reg` follows `setup` and holds its reset value.
    void Define(uint64_t reg, RegisterSetup setup);

    // A read of the bytes of `lanes` (a bit mask of whole bytes): the visible
    // value (all 32 bits); read-to-clear bits of those lanes clear; a script
    // moves on when `lanes` covers the last byte.
    uint32_t Read(uint64_t reg, uint32_t lanes, uint64_t nowNs);
    // A write of `value`'s bits in `lanes`, through the register's masks.
    void Write(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs);
    // Every register back to its reset value, scripts to their start, changes re-armed.
    void Reset(uint64_t nowNs);

    // The stored value, without side effects.
    uint32_t Peek(uint64_t reg) const;
    // Sets the stored value, masks aside.
    void Poke(uint64_t reg, uint32_t value);

private:
    struct Register {
        RegisterSetup setup;
        uint32_t value = 0;
        size_t next = 0;
        bool armed = false;
        bool changed = false;
        uint64_t armedNs = 0;
        unsigned readsSinceArm = 0;
    };

    void Arm(Register& reg, uint64_t nowNs);
    void MaybeChange(Register& reg, uint64_t nowNs);

    uint64_t startNs_;
    std::map<uint64_t, Register> registers_;
};

// The byte lanes of `count` bytes from byte `first` of a register.
constexpr uint32_t Lanes(unsigned first, unsigned count) {
    const uint64_t bits = count >= 4 ? 0xFFFFFFFFULL : (1ULL << 8 * count) - 1;
    return static_cast<uint32_t>(bits << 8 * first);
}

}  // namespace sim::adapter
