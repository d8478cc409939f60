/*
 * Answers a register whose bits are shared between software and firmware, and loads the firmware's
 * side from a description. Software's bits are stored on write, while firmware's are worked out
 * from the time passed to each read, so no timer or update step is needed. The loader checks each
 * hold's bits and time span before the register uses them.
 */
#include "simulator/adapters/parts/sim_owner_register.h"

#include <cstdio>
#include <utility>

#include "simulator/adapters/parts/sim_duration.h"

namespace sim::adapter {

OwnerRegister::OwnerRegister(uint32_t softwareBits, uint32_t software, std::vector<FirmwareHold> firmware,
                             uint64_t startNs)
    : softwareBits_(softwareBits), software_(software), firmware_(std::move(firmware)), startNs_(startNs) {}

uint32_t OwnerRegister::Read(uint64_t nowNs) const {
    // Expects `nowNs` at or after the start, since the difference is unsigned.
    const uint64_t elapsed = nowNs - startNs_;
    uint32_t bits = software_;
    for (const FirmwareHold& hold : firmware_) {
        // The start is inclusive and the end exclusive: a hold from 100 to 200 shows at 100 and
        // 199 but not at 200. Overlapping holds combine.
        if (elapsed >= hold.fromNs && (!hold.untilNs || elapsed < *hold.untilNs)) bits |= hold.bits;
    }
    return bits;
}

void OwnerRegister::Write(uint32_t value, uint32_t lanes) {
    // A bit changes only if it is both in the written lanes and owned by software. With software
    // bits 0x3, writing 0x6 over 0x1 on all lanes stores 0x2.
    const uint32_t written = lanes & softwareBits_;
    software_ = (software_ & ~written) | (value & written);
}

namespace {

using description::json;
using description::Malformed;

FirmwareHold LoadHold(const json& entry, uint32_t allowed, const description::ObjectKeys& keys,
                      const std::string& where) {
    description::OnlyKeys(entry, keys, where);
    if (!entry.contains("bits")) Malformed(where, "needs \"bits\"");
    FirmwareHold hold{.bits =
                          static_cast<uint32_t>(description::NumberAtMost(entry["bits"], 0xFFFFFFFF, where + ".bits"))};
    if (hold.bits == 0 || (hold.bits & ~allowed) != 0) {
        char within[16];
        std::snprintf(within, sizeof within, "0x%08X", allowed);
        Malformed(where + ".bits", std::string("firmware bits lie within ") + within + " and are not 0");
    }
    if (entry.contains("from_us")) hold.fromNs = DurationNs(entry, "from_us", where);
    const bool forever = description::Flag(entry, "forever", false, where);
    // The two are equal when both keys are given or neither is, and both cases are refused.
    if (forever == entry.contains("until_us")) Malformed(where, "needs one of \"until_us\" and \"forever\"");
    if (!forever) {
        hold.untilNs = DurationNs(entry, "until_us", where);
        // An empty or reversed span would never match in Read.
        if (*hold.untilNs <= hold.fromNs) Malformed(where + ".until_us", "after \"from_us\"");
    }
    return hold;
}

}  // namespace

std::vector<FirmwareHold> LoadFirmwareHolds(const json& list, uint32_t allowed, const description::ObjectKeys& keys,
                                            const std::string& where) {
    std::vector<FirmwareHold> holds;
    description::ForEachEntry(list, where, [&](const json& entry, const std::string& at, size_t) {
        holds.push_back(LoadHold(entry, allowed, keys, at));
    });
    return holds;
}

}  // namespace sim::adapter
