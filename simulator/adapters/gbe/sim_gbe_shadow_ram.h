// The "shadow_ram" part of the gigabit controller: the shadow RAM of a part
// whose NVM lives in an external flash. Its words are the "eeprom" part's,
// so EERD (0x0014) reads what the shadow-RAM write register SRWR (0x12018)
// stores: bit 0 start, bits 2-15 the word, bits 16-31 the data; bit 1 done
// shows a set time or a set number of reads after the start, or never for
// chosen words or for all (which are then not stored). EECD (0x0010) bit 23 requests a commit of the shadow RAM
// to the flash; it reads set while a commit is under way and bit 26 while
// none is. A commit takes its copy at the request and becomes the flash when
// it ends (and then also the "flash" part's chip at its active bank). EECD
// bit 19 (flash present) is the part's only when the
// description says so; a part claiming a bit another part claims is refused.
// Every SRWR start and every commit request is recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "simulator/adapters/gbe/sim_gbe_vz121.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kSrwr = 0x12018;
inline constexpr uint32_t kEecdCommitRequest = 1u << 23;
inline constexpr uint32_t kEecdCommitDone = 1u << 26;

struct ShadowRamSetup {
    // EECD bit 19; none: left to another part or the store.
    std::optional<bool> flashPresent;
    uint64_t writeNs = 20'000;
    // Counts SRWR reads instead of time: the read that first shows done, counted from 1 after the start.
    std::optional<unsigned> writePolls;
    bool writeNever = false;
    std::vector<uint16_t> neverDoneWords;
    // nullopt: a requested commit never ends.
    std::optional<uint64_t> commitNs = 10'000'000;
    // A commit not the driver's, under way this long from the start; nullopt: it never ends.
    std::optional<uint64_t> previousCommitNs = 0;
    // Where refusals name the description.
    std::string where = "shadow_ram";
};

class ShadowRamPart : public Part {
public:
    ShadowRamPart(ShadowRamSetup setup, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Takes the "eeprom" part's words and the "flash" part's chip; refuses a part claiming one of its bits.
    void Joined(Part& other) override;
    void DeviceReset(uint64_t nowNs) override;

    // The flash as the last finished commit left it (at first the words the shadow RAM started with).
    const std::vector<uint16_t>& Flash();
    // The commits finished so far.
    unsigned Commits();

private:
    bool Committing(uint64_t nowNs);
    void Record(const char* kind, bool neverDone, int64_t value, std::vector<uint8_t> data, uint64_t nowNs);

    ShadowRamSetup setup_;
    uint64_t startNs_ = 0;
    EepromPart* eeprom_ = nullptr;
    FlashPart* chip_ = nullptr;
    std::vector<uint16_t> flash_;
    unsigned commits_ = 0;
    // The driver's commit under way: its copy and when it ends (nullopt: never).
    std::optional<std::vector<uint16_t>> pending_;
    std::optional<uint64_t> pendingEndNs_;
    uint32_t srwr_ = 0;
    std::optional<uint64_t> writeDoneNs_;
    // SRWR reads since the last start that stored its word, with `writePolls`.
    std::optional<unsigned> polls_;
};

// The description objects of the "shadow_ram" option, for the documentation check.
std::span<const description::ObjectKeys* const> ShadowRamObjects();
// The part from the "shadow_ram" option.
std::shared_ptr<Part> LoadShadowRam(const description::json& options, const std::string& where);

}  // namespace sim::gbe
