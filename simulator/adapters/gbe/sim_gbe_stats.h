// The "stats" part of the gigabit controller: the statistics counters 0x4000-0x4140 as clear-on-read registers.
// Each counter holds what it counted since it was last read; a read answers that count and clears the bytes it
// covers. What a counter counts comes from the description, as the value each read answers ("values" in turn,
// then "each_read"), and from a test (Count, CountOctets), added to it. A write stores its bytes as the count, as
// the store's default counters keep it; a device reset clears every count and starts the values again. Counts
// stop at 0xFFFFFFFF.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

// What one counter counts before each read: values[k] before read k + 1, then eachRead before every later one.
struct CounterScript {
    std::vector<uint32_t> values;
    uint32_t eachRead = 0;
};

struct StatsSetup {
    // By counter offset; a counter not named counts only what a test or a write gives it.
    std::map<uint64_t, CounterScript> scripts;
    // Where refusals name the description.
    std::string where = "stats";
};

class StatsPart : public Part {
public:
    explicit StatsPart(StatsSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    uint32_t ReadLanes(uint64_t reg, uint32_t lanes, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    // Refuses a part claiming a counter's bits.
    void Joined(Part& other) override;

    // `amount` more events for the counter at `reg` (0x4000-0x4140, a multiple of 4).
    void Count(uint64_t reg, uint32_t amount);
    // `amount` more octets for the pair whose low half is at `low` and high half at `low` + 4, carried into the
    // high half.
    void CountOctets(uint64_t low, uint64_t amount);
    // What a read of `reg` would answer now, without clearing it.
    uint32_t Pending(uint64_t reg) const;
    // The reads of `reg` that covered its last byte since the part was added.
    unsigned Reads(uint64_t reg) const;

private:
    struct Counter {
        uint32_t count = 0;
        size_t next = 0;
        unsigned reads = 0;
    };

    Counter& At(uint64_t reg);
    const Counter& At(uint64_t reg) const;
    // Adds what the script gives before the counter's next read.
    void Advance(uint64_t reg, Counter& counter);
    void Start();

    StatsSetup setup_;
    std::vector<Counter> counters_;
};

// The description objects of the "stats" option, for the documentation check.
std::span<const description::ObjectKeys* const> StatsObjects();
// The part from the "stats" option.
std::shared_ptr<Part> LoadStats(const description::json& options, const std::string& where);

}  // namespace sim::gbe
