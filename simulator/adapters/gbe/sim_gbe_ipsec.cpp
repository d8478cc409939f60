/*
 * Simulates the receive and transmit tables of IPsec security associations behind a small set of
 * registers. Receive entries are reached through one staged entry: register writes fill it, a
 * command write appends it to the table or removes the selected entry, and an index write with
 * read select copies an entry back into it. Transmit entries have no staging, so the index must be
 * set before the salt or key is accessed. Command writes also start a busy state that reads of the
 * command use up. LoadIpsec turns the option object into the setup for that state.
 */
#include "simulator/adapters/gbe/sim_gbe_ipsec.h"

#include <limits>
#include <string_view>
#include <utility>

namespace sim::gbe {

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint32_t kRxIndexBits = kIpsecReadSelect | kIpsecEntryBits;
constexpr uint32_t kCommandBits = kIpsecFlagBits | kIpsecCountBits | kIpsecValid | kIpsecBusy;
constexpr uint32_t kControlBits = kIpsecEnableBits | kIpsecDeleteAll;
constexpr uint64_t kWordSize = 4;
constexpr size_t kWords = 4;

uint32_t Merged(uint32_t old, uint32_t value, uint32_t lanes) {
    // Only bits set in lanes change: old 0x11223344, value 0x0000AB00 and lanes 0x0000FF00 give
    // 0x1122AB44.
    return (old & ~lanes) | (value & lanes);
}

// The word of a four-word register group at `base` that `reg` is, or nullptr.
uint32_t* WordOf(std::array<uint32_t, kWords>& words, uint64_t base, uint64_t reg) {
    // The upper bound keeps neighbouring groups apart: from the key base 0xB410, register 0xB418
    // is word 2, while 0xB420 is outside and belongs to the address.
    if (reg < base || reg >= base + kWords * kWordSize) return nullptr;
    return &words[(reg - base) / kWordSize];
}

}  // namespace

IpsecPart::IpsecPart(IpsecSetup setup) : setup_(setup) {
    if (setup_.busyAtStart) StartBusy();
}

std::vector<Part::Field> IpsecPart::Fields() const {
    std::vector<Field> fields = {{kIpsecRxIndex, kRxIndexBits},   {kIpsecRxSalt, kAllBits},
                                 {kIpsecRxCommand, kCommandBits}, {kIpsecRxSpi, kAllBits},
                                 {kIpsecControl, kControlBits},   {kIpsecTxIndex, kIpsecEntryBits},
                                 {kIpsecTxSalt, kAllBits}};
    for (uint64_t word = 0; word < kWords; ++word) {
        fields.push_back({kIpsecRxKey + word * kWordSize, kAllBits});
        fields.push_back({kIpsecRxAddress + word * kWordSize, kAllBits});
        fields.push_back({kIpsecTxKey + word * kWordSize, kAllBits});
    }
    return fields;
}

void IpsecPart::StartBusy() {
    if (setup_.busyNever) {
        busyForGood_ = true;
    } else {
        // The count is set, not added to, so a further command write starts it afresh.
        busyLeft_ = setup_.busyReads;
    }
}

bool IpsecPart::Busy() {
    if (busyForGood_) return true;
    if (busyLeft_ == 0) return false;
    // Asking uses up one busy read, so this must be called once for each read of the command. With
    // busyReads 2, two reads see busy and the third does not.
    --busyLeft_;
    return true;
}

uint32_t IpsecPart::ReadField(uint64_t reg, uint64_t) {
    // The index is masked to 8 bits when written, so it stays within the 256 entries.
    IpsecTxEntry& tx = tx_[txIndex_];
    if (uint32_t* word = WordOf(staged_.key, kIpsecRxKey, reg)) return *word;
    if (uint32_t* word = WordOf(staged_.address, kIpsecRxAddress, reg)) return *word;
    if (uint32_t* word = WordOf(tx.key, kIpsecTxKey, reg)) return *word;
    switch (reg) {
        case kIpsecRxIndex:
            return rxIndex_;
        case kIpsecRxSalt:
            return staged_.salt;
        case kIpsecRxSpi:
            return staged_.spi;
        case kIpsecRxCommand:
            // Three entries in use read as 0x300, and a full table of 256 as 0x10000, which still
            // fits the count bits.
            return staged_.flags | static_cast<uint32_t>(rx_.size()) << kIpsecCountShift |
                   (stagedValid_ ? kIpsecValid : 0) | (Busy() ? kIpsecBusy : 0);
        case kIpsecControl:
            return control_;
        case kIpsecTxIndex:
            return txIndex_;
        case kIpsecTxSalt:
            return tx.salt;
        default:
            return 0;
    }
}

void IpsecPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    IpsecTxEntry& tx = tx_[txIndex_];
    if (uint32_t* word = WordOf(staged_.key, kIpsecRxKey, reg)) {
        *word = Merged(*word, value, lanes);
        return;
    }
    if (uint32_t* word = WordOf(staged_.address, kIpsecRxAddress, reg)) {
        *word = Merged(*word, value, lanes);
        return;
    }
    if (uint32_t* word = WordOf(tx.key, kIpsecTxKey, reg)) {
        *word = Merged(*word, value, lanes);
        return;
    }
    switch (reg) {
        case kIpsecRxIndex: {
            rxIndex_ = Merged(rxIndex_, value, lanes & kRxIndexBits);
            // The read select must be part of this write. A narrow write of the entry byte alone
            // changes the index but loads nothing, even if bit 31 was set earlier.
            if ((value & lanes & kIpsecReadSelect) == 0) break;
            const size_t entry = rxIndex_ & kIpsecEntryBits;
            stagedValid_ = entry < rx_.size();
            // Selecting past the entries in use stages an empty entry and clears the valid bit, so
            // old values do not linger.
            staged_ = stagedValid_ ? rx_[entry] : IpsecRxEntry{};
            break;
        }
        case kIpsecRxSalt:
            staged_.salt = Merged(staged_.salt, value, lanes);
            break;
        case kIpsecRxSpi:
            staged_.spi = Merged(staged_.spi, value, lanes);
            break;
        case kIpsecRxCommand:
            // The flags are merged before the entry is stored, so it carries the flags of this
            // same write.
            staged_.flags = Merged(staged_.flags, value, lanes & kIpsecFlagBits);
            // A write that does not cover bit 30 neither adds nor removes an entry, but it still
            // starts the busy state below.
            if ((lanes & kIpsecValid) != 0) {
                stagedValid_ = (value & kIpsecValid) != 0;
                const size_t entry = rxIndex_ & kIpsecEntryBits;
                if (stagedValid_) {
                    // A full table drops the entry.
                    if (rx_.size() < kIpsecEntries) rx_.push_back(staged_);
                } else if ((rxIndex_ & kIpsecReadSelect) != 0 && entry < rx_.size()) {
                    // The index stays as it is: after entry 1 of three is removed, it names the
                    // former entry 2.
                    rx_.erase(rx_.begin() + static_cast<std::ptrdiff_t>(entry));
                }
            }
            StartBusy();
            break;
        case kIpsecControl:
            // The delete-all bit is left out of the merge, so it acts once and is never stored.
            // The staged entry and both indexes survive it.
            control_ = Merged(control_, value, lanes & kIpsecEnableBits);
            if ((value & lanes & kIpsecDeleteAll) != 0) {
                rx_.clear();
                tx_.fill(IpsecTxEntry{});
            }
            break;
        case kIpsecTxIndex:
            txIndex_ = Merged(txIndex_, value, lanes & kIpsecEntryBits);
            break;
        case kIpsecTxSalt:
            tx.salt = Merged(tx.salt, value, lanes);
            break;
        default:
            break;
    }
}

void IpsecPart::DeviceReset(uint64_t) {
    rx_.clear();
    tx_.fill(IpsecTxEntry{});
    staged_ = {};
    stagedValid_ = false;
    rxIndex_ = 0;
    txIndex_ = 0;
    control_ = 0;
    busyLeft_ = 0;
    busyForGood_ = false;
    // This has to follow the clearing of the busy fields, which would otherwise undo it.
    if (setup_.busyAtStart) StartBusy();
}

namespace {

using description::json;
using description::Malformed;
using description::ObjectKeys;

constexpr std::string_view kIpsecKeyList[] = {"busy_reads", "busy_never", "busy_at_start"};
constexpr ObjectKeys kIpsecKeys{"gbe.ipsec", kIpsecKeyList};
constexpr const ObjectKeys* kObjectList[] = {&kIpsecKeys};

}  // namespace

std::span<const description::ObjectKeys* const> IpsecObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadIpsec(const json& options, const std::string& where) {
    description::OnlyKeys(options, kIpsecKeys, where);
    IpsecSetup setup;
    if (options.contains("busy_reads")) {
        // The limit is the largest unsigned value, so the cast cannot cut the number short.
        setup.busyReads = static_cast<unsigned>(description::NumberAtMost(
            options["busy_reads"], std::numeric_limits<unsigned>::max(), where + ".busy_reads"));
    }
    setup.busyNever = description::Flag(options, "busy_never", false, where);
    setup.busyAtStart = description::Flag(options, "busy_at_start", false, where);
    // Only a true busy_never conflicts with busy_reads; an explicit false beside it is accepted.
    if (setup.busyNever && options.contains("busy_reads")) Malformed(where + ".busy_never", "not with busy_reads");
    return std::make_shared<IpsecPart>(setup);
}

}  // namespace sim::gbe
