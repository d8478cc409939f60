// The "onboard_flash" part of the gigabit controller: the VZ113/VZ114 NVM kept in the adapter's own serial flash
// (the "flash" part's chip), whose first 4 KB the controller presents as a shadow RAM of 2,048 words (the "eeprom"
// part's words, written through EEWR). EECD (0x0010) answers bit 8 (NVM valid), bits 11-14 (flash size exponent)
// and bit 25 (flash protected) as described, bit 20 as last written; writing bit 19 commits the shadow RAM: when
// FLOP (0x103C, read as written) carries the opcodes the chip erases with, the first two 4 KB sectors are erased,
// and then the words are programmed into the first 4 KB (bits only cleared, as a flash programs). Every commit is
// recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kOnboardFlop = 0x103C;
inline constexpr uint32_t kOnboardEecdNvmValid = 1u << 8;
inline constexpr unsigned kOnboardEecdSizeShift = 11;
inline constexpr uint32_t kOnboardEecdSizeMask = 0xFu << kOnboardEecdSizeShift;
inline constexpr uint32_t kOnboardEecdCommit = 1u << 19;
inline constexpr uint32_t kOnboardEecdAutoUpdate = 1u << 20;
inline constexpr uint32_t kOnboardEecdProtected = 1u << 25;
// The FLOP bits the chip's erase depends on: the two opcodes, 4 KB sectors and burst writes.
inline constexpr uint32_t kOnboardFlopEraseBits = 0xFFFF | 1u << 16 | 1u << 18;

struct OnboardFlashSetup {
    bool nvmValid = true;
    uint32_t sizeCode = 9;
    bool protectedFlash = true;
    bool autoUpdate = true;
    uint32_t flop = 0;
    // The FLOP bits (kOnboardFlopEraseBits) with which a commit erases; none: no commit erases.
    std::optional<uint32_t> eraseFlop;
};

class OnboardFlashPart : public Part {
public:
    explicit OnboardFlashPart(OnboardFlashSetup setup) : setup_(setup), flop_(setup.flop) {}

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Takes the "eeprom" part's words and the "flash" part's chip.
    void Joined(Part& other) override;

    unsigned Commits() const { return commits_; }
    unsigned Erases() const { return erases_; }

private:
    void Commit(uint64_t nowNs);

    OnboardFlashSetup setup_;
    uint32_t flop_;
    EepromPart* eeprom_ = nullptr;
    FlashPart* flash_ = nullptr;
    unsigned commits_ = 0;
    unsigned erases_ = 0;
};

std::span<const description::ObjectKeys* const> OnboardFlashObjects();
std::shared_ptr<Part> LoadOnboardFlash(const description::json& options, const std::string& where);

}  // namespace sim::gbe
