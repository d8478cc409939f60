// The "vz111" part of the gigabit controller: the VZ111 family's own bits.
// SWSM (0x5B50) bit 0, SMBI, held by firmware for a number of reads in each
// of a number of acquisitions; SWSM2 (0x5B58) bit 1, the lock that once set
// stays set; EECD (0x0010) bits 15-16, the flash NVM strap, bit 19, the
// flash update that a write setting it starts and that takes a set time,
// and bit 20, auto-update enable; EEWR (0x102C) bit 1, done a set time after
// each start, over the "eeprom" part's register that stores the word; the
// flash opcode register (0x103C) bits 8-15; the configuration-done bit
// 18 of the management EEPROM control register (0x1010); and, when asked,
// FWSM (0x5B54) bit 0, firmware's hold while it unlocks the size word after a
// write of host-interface control (0x8F00) setting bits 6 and 7. Each
// accepted flash update is recorded.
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

inline constexpr uint64_t kSwsm2 = 0x5B58;
inline constexpr uint32_t kSwsm2Lock = 1u << 1;
inline constexpr uint32_t kEecdFlashNvm = 0x3u << 15;
inline constexpr uint32_t kEecdFlashUpdate = 1u << 19;
inline constexpr uint32_t kEecdAutoUpdate = 1u << 20;
inline constexpr uint64_t kFlashOpcode = 0x103C;
inline constexpr uint32_t kFlashOpcodeMask = 0xFFu << 8;
inline constexpr uint32_t kConfigDone = 1u << 18;

struct SmbiStuck {
    // The reads of SWSM in each round that show bit 0 set.
    unsigned polls = 1;
    // The rounds that see it: the first from the start, each later one from a release; nullopt: every round.
    std::optional<unsigned> rounds = 1;
};

struct Vz111Setup {
    std::optional<SmbiStuck> smbiStuck;
    bool swsm2Locked = false;
    bool flashNvm = false;
    bool autoUpdate = false;
    // nullopt: an update never ends.
    std::optional<uint64_t> updateNs = 100'000'000;
    // An update not the driver's, under way this long from the start; nullopt: it never ends.
    std::optional<uint64_t> previousUpdateNs = 0;
    // nullopt: no EEWR write shows done.
    std::optional<uint64_t> eewrWordNs = 50'000;
    std::vector<uint16_t> eewrNeverDoneWords;
    uint8_t flashOpcode = 0;
    // nullopt: configuration never done.
    std::optional<uint64_t> configDoneNs = 5'000'000;
    // FWSM bit 0 after an unlock request, for this long (nullopt inside: for ever); none: not the part's bit.
    std::optional<std::optional<uint64_t>> unlockHoldNs;
    // Where refusals name the description.
    std::string where = "vz111";
};

class Vz111Part : public Part {
public:
    Vz111Part(Vz111Setup setup, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Refuses a part claiming one of its bits; the "eeprom" part's EEWR is the one it lies over.
    void Joined(Part& other) override;
    void DeviceReset(uint64_t nowNs) override;

    // The flash updates finished so far.
    unsigned Updates();

private:
    bool Updating(uint64_t nowNs);
    void StartSmbiRound();
    uint32_t ReadSwsm();
    void WriteSwsm(uint32_t value);
    uint32_t ReadEewr(uint64_t nowNs) const;

    Vz111Setup setup_;
    uint64_t startNs_ = 0;
    uint64_t cycleStartNs_ = 0;
    // SWSM bit 0 as written; the stuck reads left in this round and the rounds begun; whether the last write set
    // bit 1.
    bool smbiWritten_ = false;
    unsigned smbiReadsLeft_ = 0;
    unsigned smbiRounds_ = 0;
    bool swesmbiWritten_ = false;
    bool swsm2Lock_ = false;
    bool autoUpdate_ = false;
    // The driver's update under way: when it ends (nullopt inside: never).
    std::optional<std::optional<uint64_t>> updateEndNs_;
    unsigned updates_ = 0;
    // The last EEWR start: when it shows done (nullopt: never); none before the first start.
    std::optional<std::optional<uint64_t>> eewrDoneNs_;
    // The last unlock request; none before the first.
    std::optional<uint64_t> unlockNs_;
};

// The description objects of the "vz111" option, for the documentation check.
std::span<const description::ObjectKeys* const> Vz111Objects();
// The part from the "vz111" option.
std::shared_ptr<Part> LoadVz111(const description::json& options, const std::string& where);

}  // namespace sim::gbe
