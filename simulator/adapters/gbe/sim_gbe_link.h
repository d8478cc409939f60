// The "link" part of the gigabit controller: what the driver reads of the
// link outside the PHY. STATUS (0x0008) bits 0 (full duplex), 1 (link up),
// 6-7 (speed) and 12-13 (2500 Mb/s) come up at a set time or read in turn;
// CTRL (0x0000) bit 19 is the signal-detect input; TXCW (0x0178), PCS_LCTL
// (0x4208) and PCS_ANADV (0x4218) keep what is written from a given value;
// RXCW (0x0180), PCS_LSTAT (0x420C) and PCS_LPAB (0x421C) read values in
// turn; MANC (0x5820) bit 18 says firmware blocks the PHY reset. With STATUS
// claimed, each link change the part makes sets the link-status-change cause,
// ICR (0x00C0) bit 2, until a read of ICR clears it. Only what the
// description names is claimed; STATUS bit 19 stays the store's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kTxcw = 0x0178;
inline constexpr uint64_t kRxcw = 0x0180;
inline constexpr uint64_t kPcsLctl = 0x4208;
inline constexpr uint64_t kPcsLstat = 0x420C;
inline constexpr uint64_t kPcsAnadv = 0x4218;
inline constexpr uint64_t kPcsLpab = 0x421C;
inline constexpr uint64_t kManc = 0x5820;
inline constexpr uint32_t kCtrlSignalDetect = 1u << 19;
inline constexpr uint32_t kStatusFullDuplex = 1u << 0;
inline constexpr uint32_t kStatusLinkUp = 1u << 1;
inline constexpr uint32_t kStatusSpeedShift = 6;
inline constexpr uint32_t kStatusSpeedMask = 3u << kStatusSpeedShift;
inline constexpr uint32_t kStatus2500Shift = 12;
inline constexpr uint32_t kStatus2500Mask = 3u << kStatus2500Shift;
inline constexpr uint32_t kStatusLinkBits = kStatusFullDuplex | kStatusLinkUp | kStatusSpeedMask | kStatus2500Mask;
inline constexpr uint32_t kMancBlockPhyReset = 1u << 18;
inline constexpr uint32_t kIcrLinkStatusChange = 1u << 2;

struct LinkSetup {
    // STATUS, when claimed: either `statusValues` in turn (one per read of
    // STATUS, flushes included; the last repeating), or the link coming up
    // `upAfterNs` after the start (never with `never`) at `speed`/`fullDuplex`.
    bool claimStatus = false;
    std::vector<uint32_t> statusValues;
    uint64_t upAfterNs = 0;
    bool never = false;
    unsigned speed = 1000;
    bool fullDuplex = true;
    std::optional<bool> signal;
    std::optional<bool> resetBlocked;
    // Registers keeping what is written, from this value (again at a device reset).
    struct Kept {
        uint64_t reg = 0;
        uint32_t value = 0;
    };
    std::vector<Kept> kept;
    // Read-only registers read in turn, the last repeating.
    struct InTurn {
        uint64_t reg = 0;
        std::vector<uint32_t> values;
    };
    std::vector<InTurn> inTurn;
};

class LinkPart : public Part {
public:
    LinkPart(LinkSetup setup, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    // ICR's cause clears only when the read covers its byte.
    uint32_t ReadLanes(uint64_t reg, uint32_t lanes, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

private:
    struct Script {
        std::vector<uint32_t> values;
        size_t next = 0;
        uint32_t Next();
    };
    uint32_t StatusBits(uint64_t nowNs);
    bool LinkChanged(uint64_t nowNs) const;

    LinkSetup setup_;
    uint64_t startNs_;
    Script status_;
    // The link bit of the last STATUS value read in turn (at first the list's first value: the link from the start).
    bool scriptedUp_ = false;
    // A change of the list since ICR last cleared it; the timed link-up counts when it comes after `clearedNs_`.
    bool scriptedChange_ = false;
    uint64_t clearedNs_ = 0;
    std::vector<uint32_t> kept_;
    std::vector<Script> inTurn_;
};

// The description objects of the "link" option, for the documentation check.
std::span<const description::ObjectKeys* const> LinkObjects();
// The part from the "link" option.
std::shared_ptr<Part> LoadLink(const description::json& options, const std::string& where);

}  // namespace sim::gbe
