// Tests only: an adapter of module 0 whose controller keeps its trail, and that trail read back as the steps a
// loopback script is written in: MAC register writes, PHY, Jaltor and mPHY register writes and the waits between
// them, in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "tovi/adapters/module0/vz10x_test_support.h"

namespace vz10x_loopback_test {

// 'M' a MAC register, 'P' a PHY register of a page, 'J' a Jaltor register, 'X' an mPHY register written; 'w' a
// wait of `value` microseconds.
struct Step {
    char kind;
    unsigned page;
    uint64_t reg;
    uint64_t value;
    bool operator==(const Step&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Step& step) {
    if (step.kind == 'w') return out << "wait " << step.value << " us";
    out << step.kind << " ";
    if (step.kind == 'P') out << step.page << ".";
    return out << std::hex << "0x" << step.reg << " := 0x" << step.value << std::dec;
}
constexpr Step Mac(uint64_t reg, uint64_t value) {
    return {'M', 0, reg, value};
}
constexpr Step Phy(uint64_t reg, uint64_t value) {
    return {'P', 0, reg, value};
}
constexpr Step Paged(unsigned page, uint64_t reg, uint64_t value) {
    return {'P', page, reg, value};
}
constexpr Step Jaltor(uint64_t reg, uint64_t value) {
    return {'J', 0, reg, value};
}
constexpr Step Mphy(uint64_t reg, uint64_t value) {
    return {'X', 0, reg, value};
}
constexpr Step Wait(uint64_t us) {
    return {'w', 0, 0, us};
}

// The fastest speed with a script.
inline constexpr auto kSpeedDuplexMax = static_cast<TOVI_SPEED_DUPLEX>(0x8000);

// The MAC registers the scripts write; the others (MDIC, semaphores, the mPHY window) are the access paths'.
inline const std::set<uint64_t> kScriptRegisters = {0x0000, 0x0018, 0x0024, 0x0034, 0x0100,
                                                    0x0178, 0x0E0C, 0x4200, 0x4208};

class LoopbackTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // The adapter opened, its trail kept from now on and empty.
    void OpenAdapter(UINT16 deviceId, const std::string& options = "{}", UINT32 initFlags = 0) {
        ASSERT_EQ(Open(deviceId, options, initFlags), TOVI_SUCCESS);
        gbe_->KeepTrail(true);
        Start();
    }
    // The logs and the trail empty, the steps counted from now.
    void Start() {
        Forget();
        startNs_ = machine_.Clock().MonotonicNs();
    }
    TOVI_KEVRA_INTERFACE& Interface() { return *ToviVz10xInterface(h_); }

    // A gap of virtual time this long or longer is a wait (the management paths' own polls are shorter); waits
    // are given in whole 500 us.
    static constexpr uint64_t kWaitGapUs = 450;
    static constexpr uint64_t kWaitGrainUs = 500;

    // Since the last Start(): the writes of the script registers (but a Jaltor or mPHY command), of PHY registers
    // (but a page select), of Jaltor and mPHY registers, and the waits, up to now.
    std::vector<Step> Steps(const std::set<uint64_t>& registers = kScriptRegisters) const {
        using sim::gbe::TrailEntry;
        std::vector<Step> steps;
        const std::vector<TrailEntry>& trail = gbe_->Trail();
        uint64_t lastNs = startNs_;
        const auto gap = [&](uint64_t nowNs) {
            if (nowNs - lastNs >= kWaitGapUs * 1000) {
                steps.push_back(Wait((nowNs - lastNs) / 1000 / kWaitGrainUs * kWaitGrainUs));
            }
            lastNs = nowNs;
        };
        for (size_t i = 0; i < trail.size(); ++i) {
            const TrailEntry& entry = trail[i];
            gap(entry.timeNs);
            if (!entry.write) continue;
            switch (entry.kind) {
                case TrailEntry::Kind::kRegister: {
                    const bool command = i + 1 < trail.size() && trail[i + 1].kind != TrailEntry::Kind::kRegister;
                    if (registers.contains(entry.offset) && !command && !MphyControl(trail, i)) {
                        steps.push_back(Mac(entry.offset, entry.value));
                    }
                    break;
                }
                case TrailEntry::Kind::kPhy:
                    if (!entry.selectsPage) steps.push_back(Paged(entry.page, entry.offset, entry.value));
                    break;
                case TrailEntry::Kind::kJaltor:
                    steps.push_back(Jaltor(entry.offset, entry.value));
                    break;
                case TrailEntry::Kind::kMphy:
                    steps.push_back(Mphy(entry.offset, entry.value));
                    break;
            }
        }
        gap(machine_.Clock().MonotonicNs());
        return steps;
    }
    // The steps of one kind alone.
    std::vector<Step> StepsOf(char kind) const {
        std::vector<Step> all = Steps();
        std::erase_if(all, [kind](const Step& step) { return step.kind != kind; });
        return all;
    }
    // The reads of MAC register `reg` since the last Start().
    size_t MacReads(uint64_t reg) const {
        return static_cast<size_t>(std::ranges::count_if(gbe_->Trail(), [reg](const sim::gbe::TrailEntry& entry) {
            return entry.kind == sim::gbe::TrailEntry::Kind::kRegister && !entry.write && entry.offset == reg;
        }));
    }

private:
    uint64_t startNs_ = 0;

    // A write of the mPHY control register that opens the window for an mPHY access within the next few steps.
    static bool MphyControl(const std::vector<sim::gbe::TrailEntry>& trail, size_t at) {
        if (trail[at].offset != 0x0024) return false;
        for (size_t i = at + 1; i < trail.size() && i <= at + 4; ++i) {
            if (trail[i].kind == sim::gbe::TrailEntry::Kind::kMphy) return true;
            if (trail[i].kind == sim::gbe::TrailEntry::Kind::kRegister && trail[i].offset == 0x0E10) return true;
        }
        return (trail[at].value & 0x80000000) != 0;
    }
};

}  // namespace vz10x_loopback_test
