/*
 * Answers the status, unit-enable and statistics registers of a controller that is a virtual
 * function. The counters are brought up to date on demand: reading or setting one first runs
 * Catch, which walks the dma part's transmitted frames and the machine record's receive events
 * from the positions it kept last time. Joined supplies the dma part; without it the counters
 * change just through SetVfCounter. Since the record can be cleared in between, Remember stores
 * what the last counted event looked like beside its position.
 */
#include "simulator/adapters/gbe/sim_gbe_vf.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "simulator/adapters/gbe/sim_gbe_dma.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

using description::json;

constexpr uint32_t kUnitEnable = 1u << 1;
constexpr char kReceiveKind[] = "gbe_dma_receive";

constexpr std::string_view kVfKeyList[] = {"number", "status"};
constexpr description::ObjectKeys kVfKeys{"gbe.vf", kVfKeyList};
constexpr const description::ObjectKeys* kVfObjectList[] = {&kVfKeys};

// `lanes` is a bit mask of the written bytes: old 0x12345678 with value 0x0000AB00 in lanes
// 0x0000FF00 gives 0x1234AB78.
uint32_t Merge(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

// A multicast destination: the group bit of the first byte, but not the broadcast address.
bool Multicast(const std::vector<uint8_t>& frame) {
    if (frame.empty() || (frame[0] & 1) == 0) return false;
    // A frame shorter than six bytes cannot hold the broadcast address, so its group bit alone
    // decides.
    return frame.size() < 6 || !std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

VfPart::VfPart(VfSetup setup) : setup_(setup) {
    // Frames received before this part (a VF built again at the same address) are not its own.
    Remember(Current().GetRecord().Events().size());
}

void VfPart::Remember(size_t seen) {
    received_ = {.index = seen};
    if (seen == 0) return;
    const Event& last = Current().GetRecord().Events()[seen - 1];
    received_ = {seen, last.kind, last.subject, last.value, last.timeNs, last.data.size()};
}

std::vector<Part::Field> VfPart::Fields() const {
    // Just bit 1 of the two control registers is claimed; their other bits stay with the store.
    std::vector<Field> fields{{kStatus, 0xFFFFFFFF}, {kRctl, kUnitEnable}, {kTctl, kUnitEnable}};
    for (const uint64_t counter : kVfCounters) fields.push_back({counter, 0xFFFFFFFF});
    return fields;
}

uint32_t& VfPart::Counter(uint64_t offset) {
    // The position in kVfCounters is also the index into counters_, so the two arrays have to keep
    // the same order and length.
    const auto* found = std::find(std::begin(kVfCounters), std::end(kVfCounters), offset);
    if (found == std::end(kVfCounters)) throw std::invalid_argument("not a VF statistics register");
    return counters_[found - std::begin(kVfCounters)];
}

void VfPart::Catch() {
    if (dma_ == nullptr) return;
    const std::vector<TransmittedFrame>& sent = dma_->Transmitted();
    for (; transmittedSeen_ < sent.size(); ++transmittedSeen_) {
        Counter(kVfGoodPacketsTransmitted) += 1;
        Counter(kVfGoodOctetsTransmitted) += static_cast<uint32_t>(sent[transmittedSeen_].bytes.size());
    }
    // The dma part keeps no list of what it received: its record does, and a test may clear the record.
    const std::vector<Event>& events = Current().GetRecord().Events();
    size_t next = received_.index;
    // Fewer events than already counted means the record was cleared, so counting starts again
    // from its first event.
    if (next > events.size()) {
        next = 0;
    } else if (next > 0) {
        // A cleared record may have grown back to the old length. If 2 events were counted and 3
        // new ones followed a clear, events[1] differs from the remembered one and all 3 are
        // counted.
        const Event& last = events[next - 1];
        if (last.kind != received_.kind || last.subject != received_.subject || last.value != received_.value ||
            last.timeNs != received_.timeNs || last.data.size() != received_.bytes) {
            next = 0;
        }
    }
    for (; next < events.size(); ++next) {
        const Event& event = events[next];
        // The record is the whole machine's, so events of other kinds and of other functions are
        // passed over.
        if (event.kind != kReceiveKind || event.subject != Subject()) continue;
        Counter(kVfGoodPacketsReceived) += 1;
        Counter(kVfGoodOctetsReceived) += static_cast<uint32_t>(event.value);
        if (Multicast(event.data)) Counter(kVfMulticastReceived) += 1;
    }
    Remember(next);
}

uint32_t VfPart::ReadField(uint64_t reg, uint64_t) {
    if (reg == kStatus) return setup_.status;
    // The bit is added at the read and not stored, so rctl_ keeps what software wrote.
    if (reg == kRctl) return rctl_ | (dma_ != nullptr ? kUnitEnable : 0);
    if (reg == kTctl) return tctl_ | (dma_ != nullptr ? kUnitEnable : 0);
    Catch();
    return Counter(reg);
}

void VfPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    if (reg == kRctl) rctl_ = Merge(rctl_, value, lanes) & kUnitEnable;
    if (reg == kTctl) tctl_ = Merge(tctl_, value, lanes) & kUnitEnable;
}

void VfPart::DeviceReset(uint64_t) {
    rctl_ = 0;
    tctl_ = 0;
}

void VfPart::Joined(Part& other) {
    if (auto* dma = dynamic_cast<DmaPart*>(&other)) dma_ = dma;
}

void VfPart::SetVfCounter(uint64_t offset, uint32_t value) {
    // Looked up first, so a wrong offset throws before any state changes.
    uint32_t& counter = Counter(offset);
    // What the dma part moved before now is behind the new value, not added to it later.
    Catch();
    counter = value;
}

uint32_t VfPart::VfCounter(uint64_t offset) {
    uint32_t& counter = Counter(offset);
    Catch();
    return counter;
}

std::span<const description::ObjectKeys* const> VfObjects() {
    return kVfObjectList;
}

std::shared_ptr<Part> LoadVirtualFunction(const json& options, const std::string& where) {
    description::OnlyKeys(options, kVfKeys, where);
    VfSetup setup;
    if (options.contains("number")) {
        setup.number =
            static_cast<unsigned>(description::NumberAtMost(options["number"], kMostVfNumber, where + ".number"));
    }
    if (options.contains("status")) {
        setup.status = static_cast<uint32_t>(
            description::NumberAtMost(options["status"], std::numeric_limits<uint32_t>::max(), where + ".status"));
    }
    return std::make_shared<VfPart>(setup);
}

}  // namespace sim::gbe
