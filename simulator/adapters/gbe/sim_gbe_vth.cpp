/*
 * Plays a set of described register behaviours: two STATUS bits that set after a delay, a CTRL
 * witness bit, the packet buffer and FEXTNVM6 registers, and a receive address table with locks
 * and CRC words. LoadVth checks the description and fills a VthSetup, which the part keeps as the
 * state to return to; Restore copies it into the live registers at construction and at a device
 * reset. Fields decides which registers the part answers, and first calls MeetFunction, which
 * looks at the PCI function behind the part. Timed bits are not scheduled: they are worked out
 * from stored start times whenever STATUS is accessed.
 */
#include "simulator/adapters/gbe/sim_gbe_vth.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr unsigned kLowEntries = 16;
constexpr uint32_t kStatusBits = kStatusLanInitDone | kStatusPhyResetAsserted;

// Whether a write of `value` in `lanes` clears `bit` (it covers the bit and writes it 0).
bool WritesClear(uint32_t value, uint32_t lanes, uint32_t bit) {
    return (lanes & bit) != 0 && (value & bit) == 0;
}

// A bit that sets `afterNs` (unset: never) after `fromNs` and stays clear once cleared.
bool TimedBit(const std::optional<uint64_t>& fromNs, const std::optional<uint64_t>& afterNs, bool cleared,
              uint64_t nowNs) {
    // The start and the delay are both needed, so a missing one keeps the bit clear. With a start
    // of 1000 and a delay of 500 the bit is clear at 1499 and set at 1500.
    return fromNs && afterNs && !cleared && nowNs - *fromNs >= *afterNs;
}

}  // namespace

uint64_t ReceiveAddressOffset(unsigned entry) {
    // Both blocks add 8 bytes per entry counted from entry 0, so the second base is the address
    // entry 0 would have there: entry 16 lies 128 bytes above it.
    return (entry < kLowEntries ? kReceiveAddressLow : kReceiveAddressHighLow) + 8 * uint64_t{entry};
}

VthPart::VthPart(VthSetup setup) : setup_(std::move(setup)) {
    // The LAN-init delay runs from construction. The PHY reset's delay is not started here but by
    // a CTRL write that resets the PHY.
    lanInitFromNs_ = Current().Clock().MonotonicNs();
    Restore();
}

void VthPart::Restore() {
    packetBuffer_ = setup_.packetBuffer.value_or(0);
    fextnvm6_ = setup_.fextnvm6.value_or(0);
    if (!setup_.receiveAddresses) return;
    const VthReceiveAddresses& receive = *setup_.receiveAddresses;
    // The table is sized and zeroed before the described addresses go in by index; the loader has
    // refused entry numbers outside it. The CRC words start at 0, since no option describes them.
    addresses_.assign(receive.entries, {0, 0});
    for (const auto& [entry, address] : receive.addresses) addresses_[entry] = address;
    crcs_.assign(receive.entries, 0);
}

// Does its work at the first Fields call and not again: it learns from the device ID whether
// FEXTNVM6 exists and writes the described values into the function's configuration space. It is
// const because Fields is, so what it sets has to be mutable.
void VthPart::MeetFunction() const {
    if (met_) return;
    met_ = true;
    const auto address = PciAddress::FromText(Subject());
    const auto function = address ? FindPciFunction(Current(), *address) : nullptr;
    if (function != nullptr) {
        const uint16_t device = function->DeviceId();
        clockRequest_ = std::ranges::find(kClockRequestDevices, device) != std::end(kClockRequestDevices);
        if (setup_.revision) function->SetByte(kPciRevisionOffset, *setup_.revision);
        if (setup_.maxSnoopLatency) function->SetWord(kPciMaxSnoopLatencyOffset, *setup_.maxSnoopLatency);
        if (setup_.maxNoSnoopLatency) function->SetWord(kPciMaxNoSnoopLatencyOffset, *setup_.maxNoSnoopLatency);
    } else if (setup_.revision || setup_.maxSnoopLatency || setup_.maxNoSnoopLatency) {
        description::Malformed(setup_.where + ".config", "no function " + Subject() + " on the machine");
    }
    // Has to follow the device ID lookup above, which sets clockRequest_.
    if (setup_.fextnvm6 && !clockRequest_) {
        description::Malformed(setup_.where + ".fextnvm6",
                               "FEXTNVM6 is at 0x0010 only on the clock-request devices 0x7A64 and 0x7A65");
    }
}

std::vector<Part::Field> VthPart::Fields() const {
    // Comes before the list is built, because clockRequest_ decides whether FEXTNVM6 is among the
    // fields.
    MeetFunction();
    std::vector<Field> fields = {
        {kStatus, kStatusBits}, {kCtrl, kCtrlTopByteWitness}, {kCtrlAlias, kCtrlTopByteWitness}};
    // A register whose option is absent is not claimed at all, instead of reading as 0 from this
    // part.
    if (setup_.packetBuffer) fields.push_back({kPacketBufferAllocation, 0xFFFFFFFF});
    if (clockRequest_) fields.push_back({kFextnvm6, 0xFFFFFFFF});
    if (setup_.receiveAddresses) {
        // Each entry claims three words: low, high and CRC. Entry 2 has them 16 and 20 bytes into
        // its address block and 8 bytes into the CRC block.
        for (unsigned entry = 0; entry < setup_.receiveAddresses->entries; ++entry) {
            fields.push_back({ReceiveAddressOffset(entry), 0xFFFFFFFF});
            fields.push_back({ReceiveAddressOffset(entry) + 4, 0xFFFFFFFF});
            fields.push_back({kReceiveAddressCrc + 4 * uint64_t{entry}, 0xFFFFFFFF});
        }
        if (setup_.receiveAddresses->lockCount) fields.push_back({kVthFwsm, kFwsmLockCount});
    }
    return fields;
}

// Finds the table entry a register belongs to; the flag is true for the high word. Without
// described receive addresses the table is empty and nothing matches.
std::optional<std::pair<unsigned, bool>> VthPart::EntryAt(uint64_t reg) const {
    for (unsigned entry = 0; entry < addresses_.size(); ++entry) {
        if (reg == ReceiveAddressOffset(entry)) return std::pair{entry, false};
        if (reg == ReceiveAddressOffset(entry) + 4) return std::pair{entry, true};
    }
    return std::nullopt;
}

// A count of 3 leaves entries 0 to 3 writable and locks 4 and up; 1 locks all but entry 0; 0 or no
// count locks just the listed ones. Entry 0 stays writable, as the loader refuses it in "locked".
bool VthPart::Locked(unsigned entry) const {
    const VthReceiveAddresses& receive = *setup_.receiveAddresses;
    if (receive.locked.contains(entry)) return true;
    if (entry == 0 || !receive.lockCount || *receive.lockCount == 0) return false;
    // Count 1 needs its own test: the comparison alone would leave entry 1 writable.
    return *receive.lockCount == 1 || entry > *receive.lockCount;
}

uint32_t VthPart::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == kStatus) {
        return (TimedBit(lanInitFromNs_, setup_.lanInitNs, lanInitCleared_, nowNs) ? kStatusLanInitDone : 0) |
               (TimedBit(phyResetFromNs_, setup_.phyResetNs, phyResetCleared_, nowNs) ? kStatusPhyResetAsserted : 0);
    }
    if (reg == kCtrl || reg == kCtrlAlias) return ctrlWitness_ ? kCtrlTopByteWitness : 0;
    if (reg == kPacketBufferAllocation) return packetBuffer_;
    if (reg == kFextnvm6) return fextnvm6_;
    // The count can be dereferenced unchecked because Fields claims this register just when a lock
    // count is described.
    if (reg == kVthFwsm) return *setup_.receiveAddresses->lockCount << kFwsmLockShift;
    if (const auto at = EntryAt(reg)) return at->second ? addresses_[at->first].second : addresses_[at->first].first;
    // Any register left at or above the CRC base counts as a CRC word, 4 bytes each, so base + 12
    // is entry 3. The named registers and the address table have to be matched before this; at()
    // throws beyond the table.
    if (reg >= kReceiveAddressCrc) return crcs_.at((reg - kReceiveAddressCrc) / 4);
    return 0;
}

void VthPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    // Bytes outside the written lanes keep their old content.
    const auto merge = [&](uint32_t& kept) { kept = (kept & ~lanes) | (value & lanes); };
    if (reg == kStatus) {
        // Read back with the bit still set keeps it; the bit clears only once it has been set.
        if (WritesClear(value, lanes, kStatusLanInitDone) &&
            TimedBit(lanInitFromNs_, setup_.lanInitNs, lanInitCleared_, nowNs)) {
            lanInitCleared_ = true;
        }
        if (WritesClear(value, lanes, kStatusPhyResetAsserted) &&
            TimedBit(phyResetFromNs_, setup_.phyResetNs, phyResetCleared_, nowNs)) {
            phyResetCleared_ = true;
        }
        return;
    }
    if (reg == kCtrl || reg == kCtrlAlias) {
        ctrlWitness_ = (value & kCtrlTopByteWitness) != 0;
        if ((value & kCtrlPhyHardwareReset) != 0) {
            // A PHY reset starts the delay afresh: even a bit already set or cleared by software
            // comes up again phyResetNs from now.
            phyResetFromNs_ = nowNs;
            phyResetCleared_ = false;
        }
        return;
    }
    if (reg == kPacketBufferAllocation) return merge(packetBuffer_);
    if (reg == kFextnvm6) return merge(fextnvm6_);
    if (reg == kVthFwsm) return;  // the lock count is the firmware's
    if (const auto at = EntryAt(reg)) {
        // A write to either half of a locked entry is dropped without an error. The CRC words
        // below are stored whatever the lock of their entry.
        if (Locked(at->first)) return;
        return merge(at->second ? addresses_[at->first].second : addresses_[at->first].first);
    }
    if (reg >= kReceiveAddressCrc) merge(crcs_.at((reg - kReceiveAddressCrc) / 4));
}

void VthPart::DeviceReset(uint64_t nowNs) {
    // STATUS bit 10 tells of the PHY's reset, which a MAC reset alone does not start.
    lanInitFromNs_ = nowNs;
    lanInitCleared_ = false;
    ctrlWitness_ = false;
    Restore();
}

namespace {

using description::json;
using description::Malformed;

constexpr std::string_view kVthKeyList[] = {"lan_init",      "phy_reset", "config",
                                            "packet_buffer", "fextnvm6",  "receive_addresses"};
constexpr std::string_view kTimingKeyList[] = {"after_us", "never"};
constexpr std::string_view kConfigKeyList[] = {"revision", "max_snoop_latency", "max_no_snoop_latency"};
constexpr std::string_view kPacketBufferKeyList[] = {"receive_kib", "transmit_kib"};
constexpr std::string_view kReceiveKeyList[] = {"entries", "addresses", "locked", "lock_count"};

const description::ObjectKeys kVthKeys{"gbe.vth", kVthKeyList};
// The two timing objects share one key list but have names of their own.
const description::ObjectKeys kLanInitKeys{"gbe.vth.lan_init", kTimingKeyList};
const description::ObjectKeys kPhyResetKeys{"gbe.vth.phy_reset", kTimingKeyList};
const description::ObjectKeys kConfigKeys{"gbe.vth.config", kConfigKeyList};
const description::ObjectKeys kPacketBufferKeys{"gbe.vth.packet_buffer", kPacketBufferKeyList};
const description::ObjectKeys kReceiveKeys{"gbe.vth.receive_addresses", kReceiveKeyList};
// This array can be constexpr although the objects are merely const: it holds their addresses,
// which are constant for objects of static storage.
constexpr const description::ObjectKeys* kVthObjects[] = {&kVthKeys,    &kLanInitKeys,      &kPhyResetKeys,
                                                          &kConfigKeys, &kPacketBufferKeys, &kReceiveKeys};

uint32_t Bits32(const json& value, const std::string& where) {
    // The range check comes before the cast, so a larger number is refused and not cut to 32 bits.
    return static_cast<uint32_t>(description::NumberAtMost(value, std::numeric_limits<uint32_t>::max(), where));
}

uint16_t Word(const json& value, const std::string& where) {
    return static_cast<uint16_t>(description::NumberAtMost(value, 0xFFFF, where));
}

// A timed bit's time: its default, `after_us`, or never.
std::optional<uint64_t> LoadTiming(const json& entry, const description::ObjectKeys& keys, uint64_t fallbackNs,
                                   const std::string& at) {
    description::OnlyKeys(entry, keys, at);
    const bool never = description::Flag(entry, "never", false, at);
    // Just a true "never" conflicts with a time; "never": false beside "after_us" is accepted.
    if (never && entry.contains("after_us")) Malformed(at, "\"after_us\" and \"never\" exclude each other");
    // An unset delay is what TimedBit takes as a bit that does not come up.
    if (never) return std::nullopt;
    return entry.contains("after_us") ? DurationNs(entry, "after_us", at) : fallbackNs;
}

void LoadConfig(const json& entry, VthSetup& setup, const std::string& at) {
    description::OnlyKeys(entry, kConfigKeys, at);
    // Keys left out stay unset in the setup, and MeetFunction then leaves those configuration
    // registers as the function has them.
    if (entry.contains("revision")) {
        setup.revision = static_cast<uint8_t>(description::NumberAtMost(entry["revision"], 0xFF, at + ".revision"));
    }
    if (entry.contains("max_snoop_latency")) {
        setup.maxSnoopLatency = Word(entry["max_snoop_latency"], at + ".max_snoop_latency");
    }
    if (entry.contains("max_no_snoop_latency")) {
        setup.maxNoSnoopLatency = Word(entry["max_no_snoop_latency"], at + ".max_no_snoop_latency");
    }
}

uint32_t LoadPacketBuffer(const json& entry, const std::string& at) {
    description::OnlyKeys(entry, kPacketBufferKeys, at);
    const uint32_t receive = entry.contains("receive_kib") ? Word(entry["receive_kib"], at + ".receive_kib") : 0;
    const uint32_t transmit = entry.contains("transmit_kib") ? Word(entry["transmit_kib"], at + ".transmit_kib") : 0;
    // The transmit size goes into the upper half and the receive size into the lower: receive 32
    // and transmit 16 give 0x00100020. A size left out is 0.
    return transmit << 16 | receive;
}

VthReceiveAddresses LoadReceiveAddresses(const json& entry, const std::string& at) {
    description::OnlyKeys(entry, kReceiveKeys, at);
    VthReceiveAddresses receive;
    // Read before the other keys, because entryNumber checks "addresses" and "locked" against this
    // size.
    if (entry.contains("entries")) {
        receive.entries =
            static_cast<unsigned>(description::NumberAtMost(entry["entries"], kMostReceiveAddresses, at + ".entries"));
        if (receive.entries == 0) Malformed(at + ".entries", "at least 1");
    }
    const auto entryNumber = [&](const json& value, const std::string& place) {
        const uint64_t number = description::Number(value, place);
        if (number >= receive.entries) Malformed(place, "not an entry below \"entries\"");
        return static_cast<unsigned>(number);
    };
    if (entry.contains("addresses")) {
        const std::string here = at + ".addresses";
        if (!entry["addresses"].is_object()) Malformed(here, "expected an object of entries");
        for (const auto& [key, pair] : entry["addresses"].items()) {
            const std::string place = here + "." + key;
            if (!pair.is_array() || pair.size() != 2) Malformed(place, "expected [low, high]");
            // JSON object keys are strings, so the key is wrapped as a JSON value to pass through
            // the same number parsing and range check as the entries of "locked".
            receive.addresses[entryNumber(json(key), place)] = {Bits32(pair[0], place), Bits32(pair[1], place)};
        }
    }
    if (entry.contains("locked")) {
        const auto each = [&](const json& value, const std::string& place, size_t) {
            const unsigned number = entryNumber(value, place);
            if (number == 0) Malformed(place, "entry 0 is software's");
            receive.locked.insert(number);
        };
        description::ForEachEntry(entry["locked"], at + ".locked", each);
    }
    if (entry.contains("lock_count")) {
        // The limit of 7 is the largest value three bits can hold.
        receive.lockCount =
            static_cast<unsigned>(description::NumberAtMost(entry["lock_count"], 7, at + ".lock_count"));
    }
    return receive;
}

}  // namespace

std::span<const description::ObjectKeys* const> VthObjects() {
    return kVthObjects;
}

std::shared_ptr<Part> LoadVth(const json& options, const std::string& where) {
    description::OnlyKeys(options, kVthKeys, where);
    // The option's place is kept in the setup because MeetFunction can still refuse the
    // description after loading and has to name it.
    VthSetup setup{.where = where};
    if (options.contains("lan_init")) {
        setup.lanInitNs = LoadTiming(options["lan_init"], kLanInitKeys, kDefaultLanInitNs, where + ".lan_init");
    }
    if (options.contains("phy_reset")) {
        setup.phyResetNs = LoadTiming(options["phy_reset"], kPhyResetKeys, kDefaultPhyResetNs, where + ".phy_reset");
    }
    if (options.contains("config")) LoadConfig(options["config"], setup, where + ".config");
    if (options.contains("packet_buffer")) {
        setup.packetBuffer = LoadPacketBuffer(options["packet_buffer"], where + ".packet_buffer");
    }
    if (options.contains("fextnvm6")) setup.fextnvm6 = Bits32(options["fextnvm6"], where + ".fextnvm6");
    if (options.contains("receive_addresses")) {
        setup.receiveAddresses = LoadReceiveAddresses(options["receive_addresses"], where + ".receive_addresses");
    }
    return std::make_shared<VthPart>(std::move(setup));
}

}  // namespace sim::gbe
