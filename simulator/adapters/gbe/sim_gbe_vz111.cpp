/*
 * Answers the VZ111 family's own bits in the registers of a simulated gigabit controller and turns
 * the "vz111" description option into the part that does so. LoadVz111 checks the option and fills
 * a Vz111Setup; the constructor takes it with a start time; after that ReadField and WriteField
 * carry the register traffic for the bits Fields claims. Nothing runs on a timer: starts and
 * requests store a time, and later accesses compare it with nowNs. Reads can therefore change
 * state, using up a stuck SMBI read or closing a finished flash update. DeviceReset restores just
 * part of that state.
 */
#include "simulator/adapters/gbe/sim_gbe_vz111.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_host_interface.h"
#include "simulator/adapters/gbe/sim_gbe_semaphores.h"
#include "simulator/adapters/gbe/sim_gbe_sync.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kEecdOwn = kEecdFlashNvm | kEecdFlashUpdate | kEecdAutoUpdate;
// An EEWR value holds the word number in bits 2-15, so 0x15 is a start (bit 0) for word 5. The
// largest word is 16383.
constexpr unsigned kEewrAddressShift = 2;
constexpr uint32_t kEewrAddressMask = 0x3FFF;
constexpr unsigned kFlashOpcodeShift = 8;
// Both bits, 6 and 7, must be set in the same write to count as an unlock request.
constexpr uint32_t kUnlockRequest = kHostResetRequest | kHostResetConfirm;
constexpr uint32_t kFwsmUnlockHeld = 1u << 0;

// Pads to at least five digits, so 0x5B50 prints as 0x05B50; the refusal texts expected by the
// tests depend on it. The longest result, 16 digits with prefix and terminator, fits the buffer.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%05llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The initialisers read setup_, not the parameter, which has been moved from by then; this relies
// on setup_ being declared first in the class.
Vz111Part::Vz111Part(Vz111Setup setup, uint64_t startNs)
    : setup_(std::move(setup)),
      startNs_(startNs),
      cycleStartNs_(startNs),
      swsm2Lock_(setup_.swsm2Locked),
      autoUpdate_(setup_.autoUpdate) {
    // The first round starts here without a release and counts towards the "rounds" limit.
    if (setup_.smbiStuck) StartSmbiRound();
}

std::vector<Part::Field> Vz111Part::Fields() const {
    std::vector<Field> fields{{kSwsm2, kSwsm2Lock},
                              {kEecd, kEecdOwn},
                              {kEewr, kEeDone},
                              {kFlashOpcode, kFlashOpcodeMask},
                              {kMngEepromControl, kConfigDone}};
    // SWSM is claimed just when SMBI is to be stuck; otherwise bit 0 stays with the store or
    // another part. ReadSwsm and WriteSwsm rely on this, as they belong to a claimed SWSM.
    if (setup_.smbiStuck) fields.push_back({kSwsm, kSwsmSmbi});
    if (setup_.unlockHoldNs) {
        // Host-interface control is only heard: its bits stay the host interface's or the store's.
        fields.push_back({kHostControl, 0});
        // Claimed even for a hold of zero, since the test is whether "unlock" was given and not
        // how long it lasts.
        fields.push_back({kHostFwsm, kFwsmUnlockHeld});
    }
    return fields;
}

// Compares claimed bits pairwise and refuses an overlap. Registers are matched by their store
// slot, not by exact offset. The zero mask on host-interface control can't overlap, so listening
// there never causes a refusal.
void Vz111Part::Joined(Part& other) {
    const bool eeprom = dynamic_cast<EepromPart*>(&other) != nullptr;
    for (const Field& mine : Fields()) {
        for (const Field& theirs : other.Fields()) {
            const bool sameRegister =
                mine.path == theirs.path && mine.reg / Store::kRegisterSize == theirs.reg / Store::kRegisterSize;
            // The done bit answers over the "eeprom" part's EEWR, which stores the words.
            if (!sameRegister || (eeprom && mine.reg == kEewr)) continue;
            if (const uint32_t both = mine.mask & theirs.mask; both != 0) {
                description::Malformed(setup_.where,
                                       "register " + Hex(mine.reg) + " bits " + Hex(both) + " belong to another part");
            }
        }
    }
}

// Needs setup_.smbiStuck. The count is set, not added to, so reads left over from an earlier round
// are dropped.
void Vz111Part::StartSmbiRound() {
    smbiReadsLeft_ = setup_.smbiStuck->polls;
    ++smbiRounds_;
}

// A read during a round shows SMBI set whatever was written, and uses up one of the round's reads.
// With polls 3, three reads show it and the fourth gives the bit as last written.
uint32_t Vz111Part::ReadSwsm() {
    if (smbiReadsLeft_ > 0) {
        --smbiReadsLeft_;
        return kSwsmSmbi;
    }
    return smbiWritten_ ? kSwsmSmbi : 0;
}

// Takes the whole written value, since bit 1 marks the release although the part doesn't claim it.
void Vz111Part::WriteSwsm(uint32_t value) {
    smbiWritten_ = (value & kSwsmSmbi) != 0;
    const bool swesmbi = (value & kSwsmSwesmbi) != 0;
    // A release: the write that clears SWESMBI after one that set it ends an acquisition.
    const bool released = swesmbiWritten_ && !swesmbi;
    swesmbiWritten_ = swesmbi;
    if (!released) return;
    const std::optional<unsigned>& rounds = setup_.smbiStuck->rounds;
    // With rounds 3, the constructor begins round 1 and two releases begin rounds 2 and 3; the
    // third release finds 3 < 3 false and starts nothing.
    if (!rounds || smbiRounds_ < *rounds) StartSmbiRound();
}

// Closes a driver's update whose time has come and counts it, then tells whether that or the
// earlier foreign update is still under way. The foreign one is not counted and is measured from
// startNs_, which a device reset leaves alone.
bool Vz111Part::Updating(uint64_t nowNs) {
    if (updateEndNs_ && *updateEndNs_ && nowNs >= **updateEndNs_) {
        updateEndNs_.reset();
        ++updates_;
    }
    const bool previous = !setup_.previousUpdateNs || nowNs - startNs_ < *setup_.previousUpdateNs;
    return updateEndNs_.has_value() || previous;
}

unsigned Vz111Part::Updates() {
    // Called for its effect: an update that ended with no register access since would otherwise be
    // missing from the count.
    Updating(Current().Clock().MonotonicNs());
    return updates_;
}

uint32_t Vz111Part::ReadEewr(uint64_t nowNs) const {
    // Idle reads as done. After a start, an empty inner time keeps the bit clear.
    const bool done = !eewrDoneNs_ || (*eewrDoneNs_ && nowNs >= **eewrDoneNs_);
    return done ? kEeDone : 0;
}

uint32_t Vz111Part::ReadField(uint64_t reg, uint64_t nowNs) {
    switch (reg) {
        case kSwsm:
            return ReadSwsm();
        case kSwsm2:
            return swsm2Lock_ ? kSwsm2Lock : 0;
        case kEecd:
            return (setup_.flashNvm ? kEecdFlashNvm : 0) | (Updating(nowNs) ? kEecdFlashUpdate : 0) |
                   (autoUpdate_ ? kEecdAutoUpdate : 0);
        case kEewr:
            return ReadEewr(nowNs);
        case kFlashOpcode:
            return uint32_t{setup_.flashOpcode} << kFlashOpcodeShift;
        case kMngEepromControl:
            // The end is inclusive, so a time of 0 shows done at once. The count runs from the
            // last device reset, or from the start before one.
            return setup_.configDoneNs && nowNs - cycleStartNs_ >= *setup_.configDoneNs ? kConfigDone : 0;
        case kHostFwsm: {
            if (!unlockNs_ || !setup_.unlockHoldNs) return 0;
            const std::optional<uint64_t>& hold = *setup_.unlockHoldNs;
            // The comparison is strict, so a hold of 0 never shows the bit.
            return !hold || nowNs - *unlockNs_ < *hold ? kFwsmUnlockHeld : 0;
        }
        default:
            return 0;
    }
}

void Vz111Part::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    const uint32_t written = value & lanes;
    switch (reg) {
        case kSwsm:
            // Bits 0 and 1 share a byte; a write that leaves that byte out changes neither and
            // can't be a release.
            if ((lanes & kSwsmSmbi) != 0) WriteSwsm(written);
            return;
        case kSwsm2:
            // Nothing in the part clears the lock again.
            if ((written & kSwsm2Lock) != 0) swsm2Lock_ = true;
            return;
        case kEecd:
            // Taken before the update request is looked at, so bit 20 follows the write even when
            // the request is ignored.
            if ((lanes & kEecdAutoUpdate) != 0) autoUpdate_ = (written & kEecdAutoUpdate) != 0;
            // A request during an update, the driver's or the earlier one, is dropped: no record
            // and no new end time.
            if ((written & kEecdFlashUpdate) == 0 || Updating(nowNs)) return;
            // Marks an update under way with no end; the next line gives it one unless it is never
            // to finish.
            updateEndNs_.emplace();
            if (setup_.updateNs) *updateEndNs_ = nowNs + *setup_.updateNs;
            Current().GetRecord().Add(
                {.kind = "gbe_flash_update",
                 .subject = Subject(),
                 .arguments = setup_.updateNs ? std::vector<std::string>{} : std::vector<std::string>{"never_done"},
                 .value = updates_ + 1,
                 .timeNs = nowNs});
            return;
        case kHostControl:
            if (setup_.unlockHoldNs && (written & kUnlockRequest) == kUnlockRequest) unlockNs_ = nowNs;
            return;
        case kEewr: {
            if ((written & kEeStart) == 0) return;
            // Written 0x22220005, the shift and mask give word 1; the data in the upper half falls
            // away.
            const auto word = static_cast<uint16_t>(value >> kEewrAddressShift & kEewrAddressMask);
            // Also guards the dereference below: without a word time the start counts as never
            // done.
            const bool neverDone =
                !setup_.eewrWordNs || std::find(setup_.eewrNeverDoneWords.begin(), setup_.eewrNeverDoneWords.end(),
                                                word) != setup_.eewrNeverDoneWords.end();
            eewrDoneNs_.emplace();
            if (!neverDone) *eewrDoneNs_ = nowNs + *setup_.eewrWordNs;
            return;
        }
        default:
            return;
    }
}

void Vz111Part::DeviceReset(uint64_t nowNs) {
    // Firmware's hold on SMBI, the SWSM2 lock, the straps and a flash update under way are not the MAC's.
    smbiWritten_ = false;
    // Otherwise the first write after the reset with bit 1 clear would pass for a release and
    // could begin a round.
    swesmbiWritten_ = false;
    autoUpdate_ = setup_.autoUpdate;
    // Back to idle, so EEWR reads done even after a start that would never have finished.
    eewrDoneNs_.reset();
    cycleStartNs_ = nowNs;
}

namespace {

using description::json;
using description::Malformed;

// A key missing from these lists is refused by OnlyKeys, so a new option needs its entry here as
// well as its handling below.
constexpr std::string_view kVz111KeyList[] = {"smbi_stuck",   "swsm2_locked", "flash_nvm",
                                              "auto_update",  "flash_update", "eewr",
                                              "flash_opcode", "config_done",  "unlock"};
constexpr std::string_view kSmbiKeyList[] = {"polls", "rounds", "forever"};
constexpr std::string_view kUpdateKeyList[] = {"after_us", "never", "previous_us", "previous_never"};
constexpr std::string_view kEewrKeyList[] = {"word_us", "never", "never_done_words"};
constexpr std::string_view kConfigDoneKeyList[] = {"after_us", "never"};
constexpr std::string_view kUnlockKeyList[] = {"after_us", "never"};
const description::ObjectKeys kVz111Keys{"gbe.vz111", kVz111KeyList};
const description::ObjectKeys kSmbiKeys{"gbe.vz111.smbi_stuck", kSmbiKeyList};
const description::ObjectKeys kUpdateKeys{"gbe.vz111.flash_update", kUpdateKeyList};
const description::ObjectKeys kEewrKeys{"gbe.vz111.eewr", kEewrKeyList};
const description::ObjectKeys kConfigDoneKeys{"gbe.vz111.config_done", kConfigDoneKeyList};
const description::ObjectKeys kUnlockKeys{"gbe.vz111.unlock", kUnlockKeyList};
const description::ObjectKeys* const kVz111ObjectList[] = {&kVz111Keys, &kSmbiKeys,       &kUpdateKeys,
                                                           &kEewrKeys,  &kConfigDoneKeys, &kUnlockKeys};

// A time key or its "never" flag, which exclude each other; nullopt: never.
std::optional<uint64_t> TimeOrNever(const json& object, const char* timeKey, const char* neverKey,
                                    std::optional<uint64_t> fallback, const std::string& where) {
    const bool never = description::Flag(object, neverKey, false, where);
    // A "never" that is false may stand beside the time key; without either the caller's fallback
    // holds.
    if (!never) return object.contains(timeKey) ? DurationNs(object, timeKey, where) : fallback;
    if (object.contains(timeKey)) {
        Malformed(where, "\"" + std::string(timeKey) + "\" and \"" + neverKey + "\" exclude each other");
    }
    return std::nullopt;
}

unsigned Count(const json& object, const char* key, const std::string& where) {
    const std::string at = where + "." + key;
    // The bound makes the cast to unsigned below lossless.
    const uint64_t count = description::NumberAtMost(object[key], std::numeric_limits<unsigned>::max(), at);
    if (count == 0) Malformed(at, "at least 1");
    return static_cast<unsigned>(count);
}

SmbiStuck LoadSmbiStuck(const json& object, const std::string& where) {
    description::OnlyKeys(object, kSmbiKeys, where);
    if (!object.contains("polls")) Malformed(where, "needs \"polls\"");
    // Without "rounds" or "forever" the default of one round stays.
    SmbiStuck stuck{.polls = Count(object, "polls", where)};
    if (description::Flag(object, "forever", false, where)) {
        if (object.contains("rounds")) Malformed(where, "\"rounds\" and \"forever\" exclude each other");
        stuck.rounds.reset();
    } else if (object.contains("rounds")) {
        stuck.rounds = Count(object, "rounds", where);
    }
    return stuck;
}

void LoadEewr(const json& object, Vz111Setup& setup, const std::string& where) {
    description::OnlyKeys(object, kEewrKeys, where);
    setup.eewrWordNs = TimeOrNever(object, "word_us", "never", setup.eewrWordNs, where);
    if (!object.contains("never_done_words")) return;
    description::ForEachEntry(object["never_done_words"], where + ".never_done_words",
                              [&](const json& entry, const std::string& at, size_t) {
                                  // Bounded by the same mask WriteField applies, so every listed
                                  // word can match a written one; 16384 is refused.
                                  setup.eewrNeverDoneWords.push_back(
                                      static_cast<uint16_t>(description::NumberAtMost(entry, kEewrAddressMask, at)));
                              });
}

}  // namespace

std::span<const description::ObjectKeys* const> Vz111Objects() {
    return kVz111ObjectList;
}

std::shared_ptr<Part> LoadVz111(const json& options, const std::string& where) {
    description::OnlyKeys(options, kVz111Keys, where);
    Vz111Setup setup;
    setup.where = where;
    if (options.contains("smbi_stuck")) setup.smbiStuck = LoadSmbiStuck(options["smbi_stuck"], where + ".smbi_stuck");
    setup.swsm2Locked = description::Flag(options, "swsm2_locked", false, where);
    setup.flashNvm = description::Flag(options, "flash_nvm", false, where);
    setup.autoUpdate = description::Flag(options, "auto_update", false, where);
    if (options.contains("flash_update")) {
        const std::string at = where + ".flash_update";
        const json& update = options["flash_update"];
        description::OnlyKeys(update, kUpdateKeys, at);
        setup.updateNs = TimeOrNever(update, "after_us", "never", setup.updateNs, at);
        setup.previousUpdateNs = TimeOrNever(update, "previous_us", "previous_never", setup.previousUpdateNs, at);
    }
    if (options.contains("eewr")) LoadEewr(options["eewr"], setup, where + ".eewr");
    if (options.contains("flash_opcode")) {
        setup.flashOpcode =
            static_cast<uint8_t>(description::NumberAtMost(options["flash_opcode"], 0xFF, where + ".flash_opcode"));
    }
    if (options.contains("config_done")) {
        const std::string at = where + ".config_done";
        description::OnlyKeys(options["config_done"], kConfigDoneKeys, at);
        setup.configDoneNs = TimeOrNever(options["config_done"], "after_us", "never", setup.configDoneNs, at);
    }
    if (options.contains("unlock")) {
        const std::string at = where + ".unlock";
        description::OnlyKeys(options["unlock"], kUnlockKeys, at);
        // An empty "unlock" gives a hold of 0. "never" assigns an empty inner value while the
        // outer one is set, which means for ever and not that the bit is unclaimed.
        setup.unlockHoldNs = TimeOrNever(options["unlock"], "after_us", "never", 0, at);
    }
    // The load time is the zero point for the earlier update and the first configuration-done
    // wait.
    return std::make_shared<Vz111Part>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
