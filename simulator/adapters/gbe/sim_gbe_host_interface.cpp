/*
 * Plays the host-visible side of a management firmware whose answers come after scripted delays of
 * virtual time. A loader turns a JSON description into a setup, refusing options that contradict
 * each other, and the register part is built from it. There is no timer: every register read or
 * write first settles whatever has fallen due by its own timestamp, then acts on the settled
 * state. A control write with the pending bit starts a scripted command or, once a firmware load
 * is ready, the image gathered page by page from window writes. Both share that one bit, so either
 * in flight blocks the other.
 */
#include "simulator/adapters/gbe/sim_gbe_host_interface.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

// 1792 / 4 = 448 dwords; this also bounds the length of a scripted reply.
constexpr size_t kRamWords = kHostRamBytes / Store::kRegisterSize;
constexpr unsigned kFwsmModeShift = 1;
// The page number sits above a 1024-byte offset in page select. 0x10400 >> 10 is 0x41, and the
// mask 0x3F drops the enable bit to leave page 1.
constexpr unsigned kPageShift = 10;
constexpr uint32_t kPageMask = 0x3F;
constexpr uint32_t kControlOwn =
    kHostEnabled | kHostCommandPending | kHostStatusValid | kHostResetRequest | kHostResetConfirm | kHostMemoryBase;
constexpr uint32_t kResetRequest = kHostResetRequest | kHostResetConfirm;

// `lanes` has a one for each bit being written; the rest keep their old value. Old 0x44332211 with
// value 0xAB00 and lanes 0xFF00 gives 0x4433AB11.
constexpr uint32_t Merged(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

std::vector<uint8_t> Bytes(std::span<const uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (const uint32_t word : words) le::Append32(bytes, word);
    return bytes;
}

}  // namespace

// `setup` is moved from first, so the later initializers read `setup_`, which the class must keep
// declaring ahead of them. The RAM bytes must fit the window, because the packing loop has no
// bound of its own; LoadHostInterface checks that.
HostInterfacePart::HostInterfacePart(HostInterfaceSetup setup, uint64_t startNs)
    : setup_(std::move(setup)), startNs_(startNs), ram_(kRamWords, 0), manc_(setup_.manc), mode_(setup_.mode) {
    for (size_t i = 0; i < setup_.ram.size(); ++i) {
        // Packs low byte first: 11 22 33 44 55 becomes 0x44332211 and 0x00000055.
        ram_[i / 4] |= uint32_t{setup_.ram[i]} << 8 * (i % 4);
    }
    control_ = (setup_.enabled ? kHostEnabled : 0) | (setup_.memoryBase ? kHostMemoryBase : 0);
}

// Each entry pairs a register with the bits this part answers for. A register that ReadField or
// WriteField handles needs its entry here, with a mask that covers the bits it returns.
std::vector<Part::Field> HostInterfacePart::Fields() const {
    std::vector<Field> fields;
    for (size_t i = 0; i < kRamWords; ++i) fields.push_back({kHostRam + Store::kRegisterSize * i, 0xFFFFFFFF});
    fields.push_back({kHostControl, kControlOwn});
    fields.push_back({kHostPageSelect, 0xFFFFFFFF});
    fields.push_back({kHostFirmwareResetStatus, kHostFirmwareResetDone});
    fields.push_back({kHostFwsm, kHostFwsmMode | kHostFwsmReady});
    fields.push_back({kHostFactoryPowerState, kHostClockGated});
    fields.push_back({kHostManc, kHostMancOwn | kHostFlexBusy});
    return fields;
}

// The subtraction is unsigned, so `sinceNs` must not lie after `nowNs`. Advance keeps to this by
// moving the load's start time forward only by delays that have already passed.
bool HostInterfacePart::Due(const HostStep& step, uint64_t sinceNs, uint64_t nowNs) const {
    return !step.never && nowNs - sinceNs >= step.afterNs;
}

// Brings the firmware's timed answers up to `nowNs`, in the order they follow one another.
void HostInterfacePart::Advance(uint64_t nowNs) {
    if (pending_ && !pending_->never && nowNs - pendingSinceNs_ >= pending_->afterNs) {
        // The reply replaces only as many words as it has; the rest of the window keeps what the
        // host wrote.
        std::copy_n(pending_->reply.begin(), std::min(pending_->reply.size(), ram_.size()), ram_.begin());
        control_ &= ~kHostCommandPending;
        if (!pending_->noStatus) control_ |= kHostStatusValid;
        // Dropping the answer keeps later accesses from copying the reply over the window again.
        // An answer marked never stays here, so its pending bit stays set and blocks further
        // starts.
        pending_.reset();
    }
    // The load checks run in sequence so that one late access can pass through several steps. Each
    // step counts from when the previous one fell due, not from when it was noticed: with 100 and
    // 50 µs, a first read at 150 µs finds the load ready.
    if (load_ == Load::kRequested && Due(setup_.resetAnswer, loadSinceNs_, nowNs)) {
        load_ = Load::kAnswered;
        loadSinceNs_ += setup_.resetAnswer.afterNs;
    }
    if (load_ == Load::kAnswered && Due(setup_.loadReady, loadSinceNs_, nowNs)) {
        load_ = Load::kReady;
        loadSinceNs_ += setup_.loadReady.afterNs;
    }
    // Going back to kNone returns FWSM to the configured mode, reads the reset status as 0 and
    // allows a new request. Status valid is not set on this path.
    if (load_ == Load::kStarting && Due(setup_.start, loadSinceNs_, nowNs)) {
        load_ = Load::kNone;
        control_ &= ~(kHostCommandPending | kResetRequest);
    }
}

bool HostInterfacePart::FlexBusy(uint64_t nowNs) {
    const unsigned reads = mancReads_;
    // The counter stops one below the maximum instead of wrapping to 0, which would make the
    // window busy again. LoadFlexBusy caps "polls" at the same number, so a stopped counter is
    // never below it.
    mancReads_ = std::min(mancReads_ + 1, std::numeric_limits<unsigned>::max() - 1);
    if (setup_.flexBusyForever) return true;
    // Compares the count from before this read: with 10 polls, reads 0 to 9 show busy and the
    // eleventh does not.
    if (setup_.flexBusyPolls) return reads < *setup_.flexBusyPolls;
    return setup_.flexBusyNs && nowNs - startNs_ < *setup_.flexBusyNs;
}

uint32_t HostInterfacePart::ReadField(uint64_t reg, uint64_t nowNs) {
    Advance(nowNs);
    if (reg >= kHostRam && reg < kHostRam + kHostRamBytes) return ram_[(reg - kHostRam) / Store::kRegisterSize];
    // These flags stay true through the later load states, so the reset status and load mode hold
    // until the started image finishes.
    const bool answered = load_ != Load::kNone && load_ != Load::kRequested;
    const bool ready = load_ == Load::kReady || load_ == Load::kStarting;
    switch (reg) {
        case kHostControl:
            return control_;
        case kHostPageSelect:
            return pageSelect_;
        case kHostFirmwareResetStatus:
            return answered ? kHostFirmwareResetDone : 0;
        case kHostFwsm:
            return ready ? (kFirmwareLoadMode << kFwsmModeShift) | kHostFwsmReady : mode_ << kFwsmModeShift;
        case kHostFactoryPowerState:
            return setup_.clockGated ? kHostClockGated : 0;
        case kHostManc:
            return manc_ | (FlexBusy(nowNs) ? kHostFlexBusy : 0);
        default:
            return 0;
    }
}

// Settling first matters here: a reply that is already due lands before the new value, not on top
// of it. Registers without a case, such as FWSM and the power state, drop the write.
void HostInterfacePart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    Advance(nowNs);
    if (reg >= kHostRam && reg < kHostRam + kHostRamBytes) {
        const size_t index = (reg - kHostRam) / Store::kRegisterSize;
        ram_[index] = Merged(ram_[index], value, lanes);
        // Tracks the highest word, not how many were written, so writing only word 3 makes the
        // next command four words long.
        commandWords_ = std::max(commandWords_, index + 1);
        // The window is larger than a page, so words from index 256 up reach only the RAM. The
        // page has its own zeroed copy, and a partial write merges with that and not with older
        // window contents.
        if ((pageSelect_ & kHostPageSelectOn) != 0 && index < kFirmwarePageWords) {
            Page& page = pages_[pageSelect_ >> kPageShift & kPageMask];
            page.words[index] = Merged(page.words[index], value, lanes);
            page.count = std::max(page.count, static_cast<unsigned>(index + 1));
        }
        return;
    }
    switch (reg) {
        case kHostControl:
            Control(value, lanes, nowNs);
            break;
        case kHostPageSelect:
            pageSelect_ = Merged(pageSelect_, value, lanes);
            break;
        case kHostManc:
            manc_ = Merged(manc_, value, lanes & kHostMancOwn);
            break;
        default:
            break;
    }
}

// Handles the reset request before the pending bit, so a single write carrying both can start the
// image at once if the load steps have no delay.
void HostInterfacePart::Control(uint32_t value, uint32_t lanes, uint64_t nowNs) {
    control_ = Merged(control_, value, lanes & kResetRequest);
    // Both request bits must be set in the same write, and only an idle load accepts them. Pages
    // gathered before the request are discarded.
    if (load_ == Load::kNone && (value & lanes & kResetRequest) == kResetRequest) {
        load_ = Load::kRequested;
        loadSinceNs_ = nowNs;
        pages_.clear();
        // The answer may already be due without waiting.
        Advance(nowNs);
    }
    // Writing bit 1 as zero cancels nothing, and writing it as one while something is in flight
    // neither restarts it nor uses up a scripted answer.
    if ((value & lanes & kHostCommandPending) == 0 || (control_ & kHostCommandPending) != 0) return;
    control_ |= kHostCommandPending;
    control_ &= ~kHostStatusValid;
    if (load_ == Load::kReady) {
        StartFirmware(nowNs);
    } else {
        StartCommand(nowNs);
    }
}

// Records the command now, before its reply can overwrite the window. The answer is applied by the
// next access at the earliest, even with no delay.
void HostInterfacePart::StartCommand(uint64_t nowNs) {
    Current().GetRecord().Add({.kind = "gbe_host_command",
                               .subject = Subject(),
                               .data = Bytes(std::span(ram_).first(commandWords_)),
                               .value = static_cast<int64_t>(commandWords_ * Store::kRegisterSize),
                               .timeNs = nowNs});
    commandWords_ = 0;
    pending_ = setup_.commands.empty() ? HostCommandAnswer{} : setup_.commands[nextCommand_];
    pendingSinceNs_ = nowNs;
    // Stops at the last entry so that it repeats: with three answers, the fourth command gets the
    // third again. Adding one, instead of subtracting from the size, also holds for an empty list.
    if (nextCommand_ + 1 < setup_.commands.size()) ++nextCommand_;
}

void HostInterfacePart::StartFirmware(uint64_t nowNs) {
    // The map is ordered by key, so pages are recorded by ascending number whatever order they
    // were written in.
    for (const auto& [number, page] : pages_) {
        Current().GetRecord().Add({.kind = "gbe_firmware_page",
                                   .subject = Subject(),
                                   .data = Bytes(std::span(page.words).first(page.count)),
                                   .value = number,
                                   .timeNs = nowNs});
    }
    commandWords_ = 0;
    load_ = Load::kStarting;
    loadSinceNs_ = nowNs;
}

// A page never written gives an empty list, while gaps below the highest written word read as
// zero. The pages outlive the firmware start and last until the next reset request.
std::vector<uint32_t> HostInterfacePart::PageWords(unsigned page) const {
    const auto found = pages_.find(page);
    if (found == pages_.end()) return {};
    return {found->second.words.begin(), found->second.words.begin() + found->second.count};
}

namespace {

using description::json;
using description::Malformed;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr std::string_view kHostKeyList[] = {"enabled",   "memory_base", "mode",   "clock_gated", "manc",
                                             "flex_busy", "ram",         "cookie", "commands",    "firmware_reset"};
constexpr ObjectKeys kHostKeys{"gbe.host_interface", kHostKeyList};
constexpr std::string_view kFlexBusyKeyList[] = {"polls", "after_us", "forever"};
constexpr ObjectKeys kFlexBusyKeys{"gbe.host_interface.flex_busy", kFlexBusyKeyList};
constexpr std::string_view kCookieKeyList[] = {"signature", "status", "vlan_id", "checksum"};
constexpr ObjectKeys kCookieKeys{"gbe.host_interface.cookie", kCookieKeyList};
constexpr std::string_view kCommandKeyList[] = {"after_us", "reply", "no_status", "never"};
constexpr ObjectKeys kCommandKeys{"gbe.host_interface.commands[]", kCommandKeyList};
constexpr std::string_view kResetKeyList[] = {"answer_us",   "never_answered", "ready_us",
                                              "never_ready", "start_us",       "never_starts"};
constexpr ObjectKeys kResetKeys{"gbe.host_interface.firmware_reset", kResetKeyList};

// HostInterfaceObjects exposes just this list, so a new key table has to be added here as well.
constexpr const ObjectKeys* kObjectList[] = {&kHostKeys, &kFlexBusyKeys, &kCookieKeys, &kCommandKeys, &kResetKeys};

constexpr size_t kCookieBytes = 16;
constexpr size_t kCookieChecksum = 15;
// A missing time leaves the delay at 0, which makes the step due at once. An explicit false for
// the never flag may stand beside a time.
HostStep LoadStep(const json& entry, const char* timeKey, const char* neverKey, const std::string& where) {
    HostStep step;
    if (entry.contains(timeKey)) step.afterNs = DurationNs(entry, timeKey, where);
    step.never = description::Flag(entry, neverKey, false, where);
    if (step.never && entry.contains(timeKey)) {
        Malformed(where, "\"" + std::string(timeKey) + "\" and \"" + neverKey + "\" exclude each other");
    }
    return step;
}

// A hex string is taken byte for byte, with no checksum worked out; an object is laid out field by
// field over zeros.
std::vector<uint8_t> LoadCookie(const json& entry, const std::string& where) {
    if (entry.is_string()) {
        std::vector<uint8_t> bytes = description::HexBytes(entry.get<std::string>(), where);
        if (bytes.size() != kCookieBytes) Malformed(where, "the cookie is 16 bytes");
        return bytes;
    }
    description::OnlyKeys(entry, kCookieKeys, where);
    std::vector<uint8_t> bytes(kCookieBytes, 0);
    std::string signature = "QBRX";
    if (entry.contains("signature")) {
        if (!entry["signature"].is_string() || entry["signature"].get<std::string>().size() != 4) {
            Malformed(where + ".signature", "expected 4 characters");
        }
        signature = entry["signature"].get<std::string>();
    }
    std::copy(signature.begin(), signature.end(), bytes.begin());
    if (entry.contains("status")) {
        bytes[4] = static_cast<uint8_t>(NumberAtMost(entry["status"], 0xFF, where + ".status"));
    }
    if (entry.contains("vlan_id")) {
        le::Write16(bytes, 6, static_cast<uint16_t>(NumberAtMost(entry["vlan_id"], 0xFFFF, where + ".vlan_id")));
    }
    // Byte 15 is still zero here, so its negated sum brings all 16 bytes to 0 modulo 256. A sum of
    // 0x141 keeps 0x41 and gives 0xBF. An explicit "checksum" then replaces it, even if it does
    // not match.
    uint8_t sum = 0;
    for (const uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
    bytes[kCookieChecksum] = static_cast<uint8_t>(-sum);
    if (entry.contains("checksum")) {
        bytes[kCookieChecksum] = static_cast<uint8_t>(NumberAtMost(entry["checksum"], 0xFF, where + ".checksum"));
    }
    return bytes;
}

HostCommandAnswer LoadCommand(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kCommandKeys, where);
    HostCommandAnswer answer;
    if (entry.contains("after_us")) answer.afterNs = DurationNs(entry, "after_us", where);
    if (entry.contains("reply")) {
        description::ForEachEntry(entry["reply"], where + ".reply",
                                  [&](const json& word, const std::string& at, size_t) {
                                      answer.reply.push_back(static_cast<uint32_t>(NumberAtMost(word, 0xFFFFFFFF, at)));
                                  });
        if (answer.reply.size() > kRamWords) Malformed(where + ".reply", "longer than the window");
    }
    answer.noStatus = description::Flag(entry, "no_status", false, where);
    answer.never = description::Flag(entry, "never", false, where);
    if (answer.never && entry.contains("after_us")) Malformed(where, "\"after_us\" and \"never\" exclude each other");
    return answer;
}

void LoadFlexBusy(const json& entry, HostInterfaceSetup& setup, const std::string& where) {
    description::OnlyKeys(entry, kFlexBusyKeys, where);
    if (entry.contains("polls")) {
        setup.flexBusyPolls = static_cast<unsigned>(
            NumberAtMost(entry["polls"], std::numeric_limits<unsigned>::max() - 1, where + ".polls"));
    }
    if (entry.contains("after_us")) setup.flexBusyNs = DurationNs(entry, "after_us", where);
    setup.flexBusyForever = description::Flag(entry, "forever", false, where);
    // Adds the three choices as 0 or 1, so any two together are refused. FlexBusy would otherwise
    // silently prefer one of them.
    if (int{setup.flexBusyPolls.has_value()} + int{setup.flexBusyNs.has_value()} + int{setup.flexBusyForever} > 1) {
        Malformed(where, "\"polls\", \"after_us\" and \"forever\" exclude each other");
    }
}

}  // namespace

std::span<const description::ObjectKeys* const> HostInterfaceObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadHostInterface(const json& options, const std::string& where) {
    description::OnlyKeys(options, kHostKeys, where);
    HostInterfaceSetup setup;
    setup.enabled = description::Flag(options, "enabled", true, where);
    setup.memoryBase = description::Flag(options, "memory_base", true, where);
    if (options.contains("mode")) setup.mode = static_cast<unsigned>(NumberAtMost(options["mode"], 7, where + ".mode"));
    setup.clockGated = description::Flag(options, "clock_gated", false, where);
    if (options.contains("manc")) {
        setup.manc = static_cast<uint32_t>(NumberAtMost(options["manc"], 0xFFFFFFFF, where + ".manc"));
        if ((setup.manc & ~kHostMancOwn) != 0) Malformed(where + ".manc", "only bits 0, 1 and 17");
    }
    if (options.contains("flex_busy")) LoadFlexBusy(options["flex_busy"], setup, where + ".flex_busy");
    if (options.contains("ram")) {
        if (!options["ram"].is_string()) Malformed(where + ".ram", "expected hex bytes");
        setup.ram = description::HexBytes(options["ram"].get<std::string>(), where + ".ram");
        if (setup.ram.size() > kHostRamBytes) Malformed(where + ".ram", "more than 1792 bytes");
    }
    if (options.contains("cookie")) {
        const std::vector<uint8_t> cookie = LoadCookie(options["cookie"], where + ".cookie");
        const size_t at = kHostCookie - kHostRam;
        // The cookie ends the window, at offset 0x6F0 + 16 = 1792, so shorter RAM is padded with
        // zeros to full size. This has to follow "ram", whose assignment would otherwise replace
        // the cookie.
        if (setup.ram.size() < at + kCookieBytes) setup.ram.resize(at + kCookieBytes, 0);
        std::copy(cookie.begin(), cookie.end(), setup.ram.begin() + at);
    }
    if (options.contains("commands")) {
        description::ForEachEntry(options["commands"], where + ".commands",
                                  [&](const json& entry, const std::string& at, size_t) {
                                      setup.commands.push_back(LoadCommand(entry, at));
                                  });
    }
    if (options.contains("firmware_reset")) {
        const std::string at = where + ".firmware_reset";
        const json& entry = options["firmware_reset"];
        description::OnlyKeys(entry, kResetKeys, at);
        setup.resetAnswer = LoadStep(entry, "answer_us", "never_answered", at);
        setup.loadReady = LoadStep(entry, "ready_us", "never_ready", at);
        setup.start = LoadStep(entry, "start_us", "never_starts", at);
    }
    // The clock reading taken here is the start from which a timed busy flex window is measured.
    return std::make_shared<HostInterfacePart>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
