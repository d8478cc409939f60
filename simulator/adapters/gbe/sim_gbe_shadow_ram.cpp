/*
 * Models NVM writes in two stages: a register write changes a word of the shadow RAM at once, and
 * a commit request later copies all the words to the flash. Neither stage uses a timer; reads,
 * writes and the accessors compare the virtual clock, or a count of reads, with what the last
 * start or request left behind. The words belong to the EEPROM part, which must join before a
 * write can store anything. A finished commit is put in place by whichever call first notices that
 * its time has passed. The loader at the end turns the JSON option into the setup that fixes these
 * times.
 */
#include "simulator/adapters/gbe/sim_gbe_shadow_ram.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kSrwrStart = 1u << 0;
constexpr uint32_t kSrwrDone = 1u << 1;
constexpr unsigned kSrwrAddressShift = 2;
constexpr uint32_t kSrwrAddressMask = 0x3FFF;
// For example, 0x123400FD is start, word 0x3F (0xFD >> 2) and data 0x1234.
constexpr unsigned kSrwrDataShift = 16;
constexpr uint32_t kEecdCommitBits = kEecdCommitRequest | kEecdCommitDone;

// Pads to five digits, so register 0x10 prints as 0x00010. A full 64-bit value needs 19 characters
// with its terminator, which fits the buffer.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%05llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The start time is the zero point for the previous commit's duration, so it has to come from the
// same clock as the later `nowNs` values.
ShadowRamPart::ShadowRamPart(ShadowRamSetup setup, uint64_t startNs) : setup_(std::move(setup)), startNs_(startNs) {}

std::vector<Part::Field> ShadowRamPart::Fields() const {
    // This tests whether the option was given, not its value: an explicit false still claims bit
    // 19, which then reads clear whatever the store holds.
    const uint32_t eecd = kEecdCommitBits | (setup_.flashPresent ? kEecdFlashDetected : 0);
    return {{kEecd, eecd}, {kSrwr, 0xFFFFFFFFu}};
}

// Checks for overlapping claims before it keeps any pointer. The pointers do not own the other
// parts.
void ShadowRamPart::Joined(Part& other) {
    for (const Field& mine : Fields()) {
        for (const Field& theirs : other.Fields()) {
            // Registers are compared by their index in the store, so two offsets within one
            // register count as the same.
            if (mine.path != theirs.path || mine.reg / Store::kRegisterSize != theirs.reg / Store::kRegisterSize) {
                continue;
            }
            const uint32_t both = mine.mask & theirs.mask;
            if (both != 0) {
                description::Malformed(setup_.where,
                                       "register " + Hex(mine.reg) + " bits " + Hex(both) + " belong to another part");
            }
        }
    }
    if (auto* chip = dynamic_cast<FlashPart*>(&other)) chip_ = chip;
    auto* eeprom = dynamic_cast<EepromPart*>(&other);
    if (eeprom == nullptr) return;
    eeprom_ = eeprom;
    // Takes a copy, so later SRWR writes change the EEPROM part's words but not the flash until a
    // commit ends.
    flash_ = eeprom->Words();
}

// Finishes a commit whose time has come, then tells whether one is still under way. Whatever uses
// `flash_` or `commits_` has to call this first, or it would see the state before that commit.
bool ShadowRamPart::Committing(uint64_t nowNs) {
    if (pending_ && pendingEndNs_ && nowNs >= *pendingEndNs_) {
        // The chip gets the copy first, because the move on the next line takes its contents away.
        if (chip_ != nullptr) chip_->StoreShadowRam(*pending_);
        flash_ = std::move(*pending_);
        pending_.reset();
        ++commits_;
    }
    // With 500,000 ns this holds up to 499,999 ns after the start and ends at 500,000. The default
    // 0 is over at once, since no unsigned difference is below it.
    const bool previous = !setup_.previousCommitNs || nowNs - startNs_ < *setup_.previousCommitNs;
    return pending_.has_value() || previous;
}

const std::vector<uint16_t>& ShadowRamPart::Flash() {
    Committing(Current().Clock().MonotonicNs());
    return flash_;
}

unsigned ShadowRamPart::Commits() {
    Committing(Current().Clock().MonotonicNs());
    return commits_;
}

void ShadowRamPart::Record(const char* kind, bool neverDone, int64_t value, std::vector<uint8_t> data, uint64_t nowNs) {
    std::vector<std::string> arguments;
    if (neverDone) arguments.emplace_back("never_done");
    Current().GetRecord().Add({.kind = kind,
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = std::move(data),
                               .value = value,
                               .timeNs = nowNs});
}

uint32_t ShadowRamPart::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == kSrwr) {
        // The start and done bits are never shown as stored: start reads clear, and done is worked
        // out anew on each read.
        uint32_t value = srwr_ & ~(kSrwrStart | kSrwrDone);
        if (setup_.writePolls) {
            // The read counts itself before the comparison. With 3, the first two reads after a
            // start show not done and the third shows done. Without a start that stored its word
            // there is no count, and done stays clear.
            if (polls_ && ++*polls_ >= *setup_.writePolls) value |= kSrwrDone;
        } else if (writeDoneNs_ && nowNs >= *writeDoneNs_) {
            value |= kSrwrDone;
        }
        return value;
    }
    if (reg != kEecd) return 0;
    // Exactly one of the two bits is set on every read.
    uint32_t value = Committing(nowNs) ? kEecdCommitRequest : kEecdCommitDone;
    if (setup_.flashPresent.value_or(false)) value |= kEecdFlashDetected;
    return value;
}

void ShadowRamPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (reg == kSrwr) {
        // Only the written byte lanes change, so a narrow write keeps the rest of the word address
        // and data.
        srwr_ = (srwr_ & ~lanes) | (value & lanes);
        // Start counts only when this very write carries it. A write without it leaves the done
        // state of the last start alone.
        if ((value & lanes & kSrwrStart) == 0) return;
        // Cleared ahead of the early returns, so a start that stores nothing cannot show the done
        // bit of an earlier one.
        writeDoneNs_.reset();
        polls_.reset();
        if (eeprom_ == nullptr) return;
        std::vector<uint16_t>& words = eeprom_->Words();
        // Addresses past the end wrap: word 65 of 64 is word 1. The wrapped number is the one
        // compared with `neverDoneWords` and recorded.
        const auto word = static_cast<uint16_t>((srwr_ >> kSrwrAddressShift & kSrwrAddressMask) % words.size());
        const auto data = static_cast<uint16_t>(srwr_ >> kSrwrDataShift);
        const bool neverDone =
            setup_.writeNever ||
            std::find(setup_.neverDoneWords.begin(), setup_.neverDoneWords.end(), word) != setup_.neverDoneWords.end();
        std::vector<uint8_t> bytes;
        le::Append16(bytes, data);
        Record("gbe_shadow_ram_write", neverDone, word, std::move(bytes), nowNs);
        if (neverDone) return;
        words[word] = data;
        writeDoneNs_ = nowNs + setup_.writeNs;
        polls_ = 0;
        return;
    }
    // Calling Committing here also finishes a commit that is due, so the comparison below runs
    // against the current flash.
    if (reg != kEecd || (value & lanes & kEecdCommitRequest) == 0 || Committing(nowNs)) return;
    std::vector<uint16_t> copy = eeprom_ != nullptr ? eeprom_->Words() : std::vector<uint16_t>{};
    std::vector<uint8_t> changed;
    for (size_t word = 0; word < copy.size(); ++word) {
        // Lists only the words that differ from the flash, each as its number and then its value,
        // low byte first: word 1 = 0x1234 gives 01 00 34 12.
        if (word < flash_.size() && flash_[word] == copy[word]) continue;
        le::Append16(changed, static_cast<uint16_t>(word));
        le::Append16(changed, copy[word]);
    }
    Record("gbe_shadow_ram_commit", !setup_.commitNs, commits_ + 1, std::move(changed), nowNs);
    pending_ = std::move(copy);
    // Without a commit time this stays empty, so the commit never ends and blocks every later
    // request.
    pendingEndNs_.reset();
    if (setup_.commitNs) pendingEndNs_ = nowNs + *setup_.commitNs;
}

void ShadowRamPart::DeviceReset(uint64_t) {
    // The register starts over; what it stored, the flash and a commit under way are the part's own.
    srwr_ = 0;
    writeDoneNs_.reset();
    polls_.reset();
}

namespace {

using description::json;
using description::Malformed;

// Keys outside this list are refused, so a new option has to be added here as well as read in
// LoadShadowRam.
constexpr std::string_view kShadowRamKeyList[] = {"flash_present", "write_us",           "write_polls",
                                                  "write_never",   "never_done_words",   "commit_us",
                                                  "commit_never",  "previous_commit_us", "previous_commit_never"};
const description::ObjectKeys kShadowRamKeys{"gbe.shadow_ram", kShadowRamKeyList};
const description::ObjectKeys* const kShadowRamObjectList[] = {&kShadowRamKeys};

// One key of a time or its "never" flag, which exclude each other; nullopt: never.
std::optional<uint64_t> TimeOrNever(const json& options, const char* timeKey, const char* neverKey,
                                    std::optional<uint64_t> fallback, const std::string& where) {
    // A "never" flag set to false may stand beside its time; only a true one excludes it.
    const bool never = description::Flag(options, neverKey, false, where);
    if (never && options.contains(timeKey)) {
        Malformed(where, "\"" + std::string(timeKey) + "\" and \"" + neverKey + "\" exclude each other");
    }
    if (never) return std::nullopt;
    if (options.contains(timeKey)) return DurationNs(options, timeKey, where);
    return fallback;
}

}  // namespace

std::span<const description::ObjectKeys* const> ShadowRamObjects() {
    return kShadowRamObjectList;
}

std::shared_ptr<Part> LoadShadowRam(const json& options, const std::string& where) {
    description::OnlyKeys(options, kShadowRamKeys, where);
    ShadowRamSetup setup;
    setup.where = where;
    if (options.contains("flash_present"))
        setup.flashPresent = description::Flag(options, "flash_present", false, where);
    int writeKeys = 0;
    // Counts the keys present, not their values, so even "write_never": false conflicts with a
    // time or a count.
    for (const char* key : {"write_us", "write_polls", "write_never"}) writeKeys += options.contains(key) ? 1 : 0;
    if (writeKeys > 1) Malformed(where, "\"write_us\", \"write_polls\" and \"write_never\" exclude each other");
    if (options.contains("write_us")) setup.writeNs = DurationNs(options, "write_us", where);
    if (options.contains("write_polls")) {
        setup.writePolls =
            static_cast<unsigned>(description::NumberAtMost(options["write_polls"], 1'000'000, where + ".write_polls"));
        if (*setup.writePolls == 0) Malformed(where + ".write_polls", "at least 1");
    }
    setup.writeNever = description::Flag(options, "write_never", false, where);
    if (options.contains("never_done_words")) {
        description::ForEachEntry(
            options["never_done_words"], where + ".never_done_words",
            [&](const json& entry, const std::string& at, size_t) {
                // The limit is the largest word the register's 14 address bits can name, so the
                // cast loses nothing.
                setup.neverDoneWords.push_back(static_cast<uint16_t>(description::NumberAtMost(entry, 0x3FFF, at)));
            });
    }
    // The setup's own default goes in as the fallback, which keeps the default times in one place.
    setup.commitNs = TimeOrNever(options, "commit_us", "commit_never", setup.commitNs, where);
    setup.previousCommitNs =
        TimeOrNever(options, "previous_commit_us", "previous_commit_never", setup.previousCommitNs, where);
    return std::make_shared<ShadowRamPart>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
