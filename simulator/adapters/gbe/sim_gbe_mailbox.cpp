/*
 * Plays the far end of the PF/VF mailbox for a driver under test. PfMailboxPart serves a PF driver
 * and acts its VFs from scripts; VfMailboxPart serves a VF driver and acts the PF. Nothing happens
 * between accesses: a register read or write first calls Advance, which carries out what has
 * fallen due, and scripted words wait while the driver holds the buffer lock. LoadMailbox builds
 * one side from the description. The two sides meet when a VF's device reset looks up the PF's
 * part and raises that VF's reset event.
 */
#include "simulator/adapters/gbe/sim_gbe_mailbox.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_machine_impl.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kReplyAck = 1u << 31;
constexpr uint32_t kReplyNack = 1u << 30;
// The low half of a message's first word is its type. A reply repeats it and drops the upper half
// of the request.
constexpr uint32_t kTypeMask = 0xFFFF;
// A write to a control register that misses the low byte is ignored, so it neither changes the
// lock nor sends anything.
constexpr uint32_t kControlLanes = 0xFF;
constexpr uint32_t kPfControlOwn = kPfMessageSent | kPfAcknowledge | kPfLock;
constexpr uint32_t kVfControlOwn =
    kVfRequest | kVfAcknowledge | kVfLock | kVfPfMessage | kVfPfAcknowledge | kVfResetInProgress | kVfResetDone;

// Takes the bits under `lanes` from `value` and the rest from `old`: 0x11223344 and 0xAABBCCDD
// with lanes 0x0000FFFF give 0x1122CCDD.
constexpr uint32_t Merged(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

// Both sides record with the same kind and argument order, so a test can read the traffic without
// knowing which side was simulated. The words go in as little-endian bytes, 0x01020304 as 04 03 02
// 01, and `value` is their number, which may be 0.
void RecordMessage(const std::string& subject, bool pfToVf, unsigned vf, std::span<const uint32_t> words,
                   uint64_t timeNs) {
    std::vector<uint8_t> data;
    for (const uint32_t word : words) le::Append32(data, word);
    Current().GetRecord().Add({.kind = "gbe_mailbox_message",
                               .subject = subject,
                               .arguments = {pfToVf ? "pf_to_vf" : "vf_to_pf", std::to_string(vf)},
                               .data = std::move(data),
                               .value = static_cast<int64_t>(words.size()),
                               .timeNs = timeNs});
}

// Puts `words` in the buffer as a message of the scripted side.
void Land(MailboxBuffer& buffer, std::span<const uint32_t> words) {
    // Words past the end of a short message keep their old contents. `written` is left alone,
    // since it counts what the driver wrote, not what landed.
    std::copy_n(words.begin(), std::min<size_t>(words.size(), kMailboxWords), buffer.words.begin());
}

void WriteWord(MailboxBuffer& buffer, uint64_t offset, uint32_t value, uint32_t lanes) {
    const auto index = static_cast<unsigned>(offset / Store::kRegisterSize);
    buffer.words[index] = Merged(buffer.words[index], value, lanes);
    // One more than the highest word written since the last send: writing just word 3 gives 4. The
    // recorded message then includes words 0 to 2 as the buffer holds them.
    buffer.written = std::max(buffer.written, index + 1);
}

// A lock write (`wanted`) or release; the partner's script decides a new attempt.
void Lock(MailboxBuffer& buffer, bool wanted, const MailboxLock& partner, uint64_t nowNs) {
    // A write that keeps a held lock is no new attempt. With `refusals` 2, the attempts counted 0
    // and 1 fail and the third gets the lock. The count is not started again, so later attempts
    // succeed at once.
    if (wanted && !buffer.locked) {
        buffer.locked = !partner.never && buffer.lockAttempts >= partner.refusals;
        // Stops at the largest value; wrapping to 0 would bring the refusals back.
        if (buffer.lockAttempts < std::numeric_limits<unsigned>::max()) ++buffer.lockAttempts;
    } else if (!wanted && buffer.locked) {
        buffer.locked = false;
        // Remembered because a message that waited for the lock is recorded with the time of
        // release.
        buffer.freeSinceNs = nowNs;
    }
}

// The reply `answer` gives to the request in `request` (the buffer's words); none for kNone or an unknown type.
std::optional<std::vector<uint32_t>> ReplyWords(const MailboxAnswer& answer, std::span<const uint32_t> request) {
    // Words given in the description go out unchanged, even for a message type the switch below
    // does not know.
    if (answer.words) return answer.words;
    if (answer.reply == MailboxReply::kNone) return std::nullopt;
    const uint32_t type = request[0] & kTypeMask;
    // An acknowledged request whose low half is 0x0002 gives 0x80000002, a refused one 0x40000002.
    const uint32_t status = (answer.reply == MailboxReply::kAck ? kReplyAck : kReplyNack) | type;
    switch (static_cast<MailboxType>(type)) {
        case MailboxType::kReset:
            // The address travels in byte order, lowest byte first: 02 11 22 33 44 55 becomes
            // 0x33221102 and 0x00005544.
            return std::vector<uint32_t>{status, le::Read32Or(answer.address, 0, 0),
                                         uint32_t{answer.address[4]} | uint32_t{answer.address[5]} << 8};
        case MailboxType::kSetAddress:
            // Gives the two words after the type back as the request had them.
            return std::vector<uint32_t>{status, request[1], request[2]};
        case MailboxType::kPromiscuous:
            return std::vector<uint32_t>{status};
        case MailboxType::kMulticast:
        case MailboxType::kVlan:
        case MailboxType::kFrameSize: {
            // Fills the whole buffer, so words of the request do not remain behind the status
            // word.
            std::vector<uint32_t> words(kMailboxWords, 0);
            words[0] = status;
            return words;
        }
    }
    // Reached when the low half of the request matches none of the types; the request is then left
    // without a reply.
    return std::nullopt;
}

// The "gbe" model answering at one of `function`'s memory BARs, found as the bus finds it: by the BAR's place.
const Controller* GbeOn(Machine& machine, const PciFunction& function) {
    // The result is a plain pointer that keeps nothing alive, so the callers use it at once and do
    // not store it.
    for (const std::weak_ptr<RegisterWindow>& each : machine.State().windows) {
        // The list holds weak pointers, and a window may be gone already. The lock also keeps it
        // in being while its registers and place are looked at.
        const std::shared_ptr<RegisterWindow> window = each.lock();
        const auto* gbe = window ? dynamic_cast<const Controller*>(&window->Registers()) : nullptr;
        if (gbe == nullptr) continue;
        const RegisterWindow::Place place = window->Where();
        for (unsigned index = 0; index < 6; ++index) {
            const std::optional<PciBar> bar = function.Bar(index);
            // Both size and address must match. I/O BARs are passed over, as the window sought is
            // in memory.
            if (bar && bar->kind != PciBarKind::kIo && bar->size == place.length &&
                function.BarAddress(index) == place.base) {
                return gbe;
            }
        }
    }
    return nullptr;
}

// Returns shared ownership of the first PF part, or null for a controller whose mailbox is a VF
// side or that has none.
std::shared_ptr<PfMailboxPart> PfSideOf(const Controller& gbe) {
    for (const std::shared_ptr<Part>& part : gbe.Parts()) {
        if (auto pf = std::dynamic_pointer_cast<PfMailboxPart>(part)) return pf;
    }
    return nullptr;
}

}  // namespace

// Null if the function does not exist, has no gbe model at its BARs, or that model has no PF side.
// The caller gets the same answer for all three.
std::shared_ptr<PfMailboxPart> PfMailboxOf(PciAddress function) {
    Machine& machine = Current();
    const std::shared_ptr<PciFunction> found = FindPciFunction(machine, function);
    const Controller* gbe = found ? GbeOn(machine, *found) : nullptr;
    return gbe ? PfSideOf(*gbe) : nullptr;
}

PfMailboxPart::PfMailboxPart(std::vector<MailboxVfScript> vfs, uint64_t startNs) : startNs_(startNs) {
    for (MailboxVfScript& script : vfs) {
        // Advance looks just at the next message, so they must be in order of time. The stable
        // sort keeps messages of equal time in the order of the description.
        std::stable_sort(script.messages.begin(), script.messages.end(),
                         [](const MailboxMessage& a, const MailboxMessage& b) { return a.atNs < b.atNs; });
        vfs_.push_back({.script = std::move(script), .buffer = {.freeSinceNs = startNs}});
    }
}

// Claims both event registers whole, and for each scripted VF its control bits and its own stretch
// of the mailbox memory. ReadField and WriteField turn the register back into a VF number and rely
// on this: a register beyond the scripted VFs would index past `vfs_`.
std::vector<Part::Field> PfMailboxPart::Fields() const {
    // The cause and reset bits of VFs not scripted stay 0.
    std::vector<Field> fields{{kVfInterruptCause, 0xFFFFFFFF}, {kVfResetEvents, 0xFFFFFFFF}};
    for (unsigned n = 0; n < vfs_.size(); ++n) {
        fields.push_back({kPfMailboxControl + Store::kRegisterSize * n, kPfControlOwn});
        for (unsigned i = 0; i < kMailboxWords; ++i) {
            fields.push_back({kMailboxMemory + kMailboxMemoryStride * n + Store::kRegisterSize * i, 0xFFFFFFFF});
        }
    }
    return fields;
}

// Brings each VF up to `nowNs`: the acknowledge due, then messages, then the reset. Calling it
// again at the same time changes nothing more.
void PfMailboxPart::Advance(uint64_t nowNs) {
    for (unsigned n = 0; n < vfs_.size(); ++n) {
        Vf& vf = vfs_[n];
        if (vf.ackDueNs && nowNs >= *vf.ackDueNs) {
            // Acknowledges use the upper half of the cause word and messages the lower: VF 3 has
            // 0x00080000 and 0x00000008. The loader's limit of 16 VFs keeps the halves apart.
            cause_ |= 1u << (16 + n);
            vf.ackDueNs.reset();
        }
        const auto& messages = vf.script.messages;
        // If several messages are due, they land one after another in the same buffer. Each is
        // recorded, but the driver sees the last one and a single cause bit.
        while (vf.nextMessage < messages.size() && startNs_ + messages[vf.nextMessage].atNs <= nowNs &&
               !vf.buffer.locked) {
            const MailboxMessage& message = messages[vf.nextMessage++];
            Land(vf.buffer, message.words);
            cause_ |= 1u << n;
            // The time at which the words could land, not the time of the access that noticed. Due
            // at 100 with the lock released at 250 and a read at 400, the message is recorded at
            // 250.
            RecordMessage(Subject(), false, n, message.words, std::max(startNs_ + message.atNs, vf.buffer.freeSinceNs));
        }
        // `resetRaised` makes this happen once; without it the event would return at the next
        // access after the driver cleared it.
        if (vf.script.resetNs && !vf.resetRaised && nowNs >= startNs_ + *vf.script.resetNs) {
            resetEvents_ |= 1u << n;
            vf.resetRaised = true;
        }
    }
}

uint32_t PfMailboxPart::ReadField(uint64_t reg, uint64_t nowNs) {
    Advance(nowNs);
    if (reg == kVfInterruptCause) return cause_;
    if (reg == kVfResetEvents) return resetEvents_;
    if (reg >= kPfMailboxControl)
        return vfs_[(reg - kPfMailboxControl) / Store::kRegisterSize].buffer.locked ? kPfLock : 0;
    const uint64_t offset = reg - kMailboxMemory;
    // The remainder is taken before the division, since both operators rank alike and go from left
    // to right: first the place within the VF's stretch, then the word number.
    return vfs_[offset / kMailboxMemoryStride].buffer.words[offset % kMailboxMemoryStride / Store::kRegisterSize];
}

void PfMailboxPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    // Runs before the write takes effect, so what was due earlier is settled under the old lock
    // state and cannot overwrite words the driver is about to store.
    Advance(nowNs);
    if (reg == kVfInterruptCause) {
        // Writing 1 clears a bit: 0x00010001 with 0x00000001 written leaves 0x00010000. Bits
        // outside the written bytes stay.
        cause_ &= ~(value & lanes);
    } else if (reg == kVfResetEvents) {
        resetEvents_ &= ~(value & lanes);
    } else if (reg >= kPfMailboxControl) {
        if ((lanes & kControlLanes) == 0) return;
        const auto n = static_cast<unsigned>((reg - kPfMailboxControl) / Store::kRegisterSize);
        Vf& vf = vfs_[n];
        // A control write sets the lock state anew each time. One that sends a message without the
        // lock bit also gives the buffer up.
        Lock(vf.buffer, (value & kPfLock) != 0, vf.script.lock, nowNs);
        if ((value & kPfMessageSent) != 0) {
            // Recorded before `written` is cleared, as that count decides how many words belong to
            // the message.
            RecordMessage(Subject(), true, n, std::span(vf.buffer.words).first(vf.buffer.written), nowNs);
            vf.buffer.written = 0;
            // There is one due time per VF. A second message sent before the acknowledge replaces
            // it, and one acknowledge answers both.
            if (!vf.script.neverAcks) vf.ackDueNs = nowNs + vf.script.ackNs;
        }
        // Lets a message that waited for this release land now, and an acknowledge without delay
        // show at the next read.
        Advance(nowNs);
    } else {
        const uint64_t offset = reg - kMailboxMemory;
        WriteWord(vfs_[offset / kMailboxMemoryStride].buffer, offset % kMailboxMemoryStride, value, lanes);
    }
}

// The causes, reset events, due acknowledges and place in the script are kept, and so is the count
// of lock attempts. Releasing a held lock also lets waiting messages land at the next access.
void PfMailboxPart::DeviceReset(uint64_t nowNs) {
    // The PF's own locks go; what the VFs did stays theirs.
    for (Vf& vf : vfs_) Lock(vf.buffer, false, vf.script.lock, nowNs);
}

void PfMailboxPart::RaiseVfReset(unsigned vf) {
    // The check keeps the shift within the event bits. The VF need not be one of the scripted
    // ones; its bit is raised all the same.
    if (vf < kMostMailboxVfs) resetEvents_ |= 1u << vf;
}

VfMailboxPart::VfMailboxPart(unsigned vf, std::optional<uint64_t> resetDoneNs, MailboxPfScript pf, uint64_t startNs,
                             std::optional<PciAddress> pfFunction)
    : vf_(vf), resetDoneNs_(resetDoneNs), pfFunction_(pfFunction), pf_(std::move(pf)), buffer_{.freeSinceNs = startNs} {
    for (const MailboxMessage& message : pf_.unsolicited) {
        // Marked as no answer, so a device reset of the VF does not drop it from the queue.
        Schedule({.dueNs = startNs + message.atNs, .words = message.words, .answer = false});
    }
}

// A VF sees one buffer at the start of the mailbox memory, so no VF number enters the address
// here.
std::vector<Part::Field> VfMailboxPart::Fields() const {
    std::vector<Field> fields{{kVfMailboxControl, kVfControlOwn}};
    for (unsigned i = 0; i < kMailboxWords; ++i)
        fields.push_back({kMailboxMemory + Store::kRegisterSize * i, 0xFFFFFFFF});
    return fields;
}

void VfMailboxPart::Schedule(Pending pending) {
    // Keeps the queue in order of due time. upper_bound places a new entry after those of the same
    // time, so an acknowledge scheduled before its reply also comes out before it.
    const auto at = std::upper_bound(pending_.begin(), pending_.end(), pending.dueNs,
                                     [](uint64_t due, const Pending& each) { return due < each.dueNs; });
    pending_.insert(at, std::move(pending));
}

void VfMailboxPart::Advance(uint64_t nowNs) {
    // An empty `resetDoneNs_` means the reset is not reported as done, however much time passes.
    if (resetting_ && resetDoneNs_ && nowNs - resetSinceNs_ >= *resetDoneNs_) {
        resetting_ = false;
        raised_ |= kVfResetDone;
    }
    // Stops at the first entry not yet due, which the order kept by Schedule allows.
    for (auto each = pending_.begin(); each != pending_.end() && each->dueNs <= nowNs;) {
        // An entry without words is an acknowledge; it needs no buffer, so the lock does not hold
        // it up.
        if (!each->words) {
            raised_ |= kVfPfAcknowledge;
        } else if (buffer_.locked) {
            // Words wait for the VF to give the buffer up; acknowledges do not.
            ++each;
            continue;
        } else {
            Land(buffer_, *each->words);
            raised_ |= kVfPfMessage;
            RecordMessage(Subject(), true, vf_, *each->words, std::max(each->dueNs, buffer_.freeSinceNs));
        }
        // Erasing returns the entry after it, so the loop goes on without stepping itself.
        each = pending_.erase(each);
    }
}

uint32_t VfMailboxPart::ReadField(uint64_t reg, uint64_t nowNs) {
    Advance(nowNs);
    if (reg != kVfMailboxControl) return buffer_.words[(reg - kMailboxMemory) / Store::kRegisterSize];
    // `raised_` holds events and is cleared by this read; the lock and the reset in progress are
    // states and read the same next time. A driver that looks for one event has to keep the others
    // it finds in the same value.
    const uint32_t value = raised_ | (buffer_.locked ? kVfLock : 0) | (resetting_ ? kVfResetInProgress : 0);
    raised_ = 0;
    return value;
}

void VfMailboxPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    Advance(nowNs);
    if (reg != kVfMailboxControl) {
        WriteWord(buffer_, reg - kMailboxMemory, value, lanes);
        return;
    }
    if ((lanes & kControlLanes) == 0) return;
    // The second Advance lets an answer with no delay arrive within this write, provided the write
    // left the buffer unlocked.
    Control(value, nowNs);
    Advance(nowNs);
}

// Handles the lock first, then the request. A request written without the lock bit frees the
// buffer, and the reply can land when due; with the bit set, the reply waits until the driver
// releases it.
void VfMailboxPart::Control(uint32_t value, uint64_t nowNs) {
    Lock(buffer_, (value & kVfLock) != 0, pf_.lock, nowNs);
    if ((value & kVfRequest) == 0) return;
    RecordMessage(Subject(), false, vf_, std::span(buffer_.words).first(buffer_.written), nowNs);
    buffer_.written = 0;
    const auto found = pf_.answers.find(static_cast<uint16_t>(buffer_.words[0] & kTypeMask));
    // A type the description does not name gets the defaults of MailboxAnswer and is not ignored.
    const MailboxAnswer answer = found == pf_.answers.end() ? MailboxAnswer{} : found->second;
    // The acknowledge and the reply are separate entries with times of their own. `never_acks`
    // stops the first, and the reply still comes.
    if (!answer.neverAcks) Schedule({.dueNs = nowNs + answer.ackNs, .answer = true});
    // Built now, from the request as it stands; by the time the reply lands the driver may have
    // written over the buffer.
    if (auto reply = ReplyWords(answer, buffer_.words)) {
        Schedule({.dueNs = nowNs + answer.replyNs, .words = std::move(reply), .answer = true});
    }
}

// Starts the reset time again, so a second reset before the first is done prolongs the wait.
// Events not yet read are lost.
void VfMailboxPart::DeviceReset(uint64_t nowNs) {
    resetting_ = true;
    resetSinceNs_ = nowNs;
    raised_ = 0;
    Lock(buffer_, false, pf_.lock, nowNs);
    // Replies and acknowledges to requests from before the reset are dropped. Unsolicited messages
    // stay, as they follow the script's own times.
    std::erase_if(pending_, [](const Pending& each) { return each.answer; });
    // Looked up now, so a PF bound after this function is reached too.
    if (pfFunction_) {
        // Without a bound PF side the lookup gives null, and the reset goes on without an event.
        if (const auto pf = PfMailboxOf(*pfFunction_)) pf->RaiseVfReset(vf_);
    }
}

namespace {

using description::json;
using description::Malformed;
using description::Named;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr std::string_view kMailboxKeyList[] = {"side",        "vfs", "vf", "reset_done_us", "reset_never_done",
                                                "pf_function", "pf"};
constexpr ObjectKeys kMailboxKeys{"gbe.mailbox", kMailboxKeyList};
constexpr std::string_view kVfKeyList[] = {"messages", "ack_us", "never_acks", "lock", "reset_us"};
constexpr ObjectKeys kVfKeys{"gbe.mailbox.vfs[]", kVfKeyList};
constexpr std::string_view kMessageKeyList[] = {"at_us", "words"};
constexpr ObjectKeys kMessageKeys{"gbe.mailbox.messages[]", kMessageKeyList};
constexpr std::string_view kLockKeyList[] = {"refusals", "never"};
constexpr ObjectKeys kLockKeys{"gbe.mailbox.lock", kLockKeyList};
constexpr std::string_view kPfKeyList[] = {"answers", "unsolicited", "lock"};
constexpr ObjectKeys kPfKeys{"gbe.mailbox.pf", kPfKeyList};
// One table serves two uses: the names are the keys allowed under "answers", and the values are
// the numbers that Control looks up. A type added here needs a case in ReplyWords to get a reply
// by default.
constexpr Named<MailboxType> kTypes[] = {
    {"reset", MailboxType::kReset},          {"set_address", MailboxType::kSetAddress},
    {"multicast", MailboxType::kMulticast},  {"vlan", MailboxType::kVlan},
    {"frame_size", MailboxType::kFrameSize}, {"promiscuous", MailboxType::kPromiscuous}};
constexpr auto kTypeNames = description::NamesOf(kTypes);
constexpr ObjectKeys kAnswersKeys{"gbe.mailbox.pf.answers", kTypeNames};
constexpr std::string_view kAnswerKeyList[] = {"reply", "words", "address", "ack_us", "never_acks", "reply_us"};
constexpr ObjectKeys kAnswerKeys{"gbe.mailbox.pf.answers.<type>", kAnswerKeyList};
constexpr Named<MailboxReply> kReplies[] = {
    {"ack", MailboxReply::kAck}, {"nack", MailboxReply::kNack}, {"none", MailboxReply::kNone}};

constexpr const ObjectKeys* kObjectList[] = {&kMailboxKeys, &kVfKeys,      &kMessageKeys, &kLockKeys,
                                             &kPfKeys,      &kAnswersKeys, &kAnswerKeys};

// Looks at the presence of the keys, not their values: "never_acks": false beside "ack_us" is
// refused too.
void Exclusive(const json& entry, const char* a, const char* b, const std::string& where) {
    if (entry.contains(a) && entry.contains(b)) {
        Malformed(where, "\"" + std::string(a) + "\" and \"" + b + "\" exclude each other");
    }
}

std::vector<uint32_t> LoadWords(const json& list, const std::string& where) {
    std::vector<uint32_t> words;
    description::ForEachEntry(list, where, [&](const json& word, const std::string& at, size_t) {
        words.push_back(static_cast<uint32_t>(NumberAtMost(word, 0xFFFFFFFF, at)));
    });
    // The upper limit is the size of the buffer. An empty list is refused because a message needs
    // its first word, which holds the type.
    if (words.empty() || words.size() > kMailboxWords) Malformed(where, "1 to 16 words");
    return words;
}

std::vector<MailboxMessage> LoadMessages(const json& list, const std::string& where) {
    std::vector<MailboxMessage> messages;
    description::ForEachEntry(list, where, [&](const json& entry, const std::string& at, size_t) {
        description::OnlyKeys(entry, kMessageKeys, at);
        if (!entry.contains("words")) Malformed(at, "needs \"words\"");
        MailboxMessage message{.words = LoadWords(entry["words"], at + ".words")};
        if (entry.contains("at_us")) message.atNs = DurationNs(entry, "at_us", at);
        messages.push_back(std::move(message));
    });
    return messages;
}

// Used for both sides, to say how the partner treats the driver's attempts to lock. Without
// "refusals" and "never" the defaults of MailboxLock stand.
MailboxLock LoadLock(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kLockKeys, where);
    Exclusive(entry, "refusals", "never", where);
    MailboxLock lock;
    if (entry.contains("refusals")) {
        lock.refusals = static_cast<unsigned>(
            NumberAtMost(entry["refusals"], std::numeric_limits<unsigned>::max() - 1, where + ".refusals"));
    }
    lock.never = description::Flag(entry, "never", false, where);
    return lock;
}

// Keys left out keep the defaults of MailboxVfScript. Without "reset_us" the time stays empty, and
// Advance raises no reset for this VF.
MailboxVfScript LoadVf(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kVfKeys, where);
    Exclusive(entry, "ack_us", "never_acks", where);
    MailboxVfScript vf;
    if (entry.contains("messages")) vf.messages = LoadMessages(entry["messages"], where + ".messages");
    if (entry.contains("ack_us")) vf.ackNs = DurationNs(entry, "ack_us", where);
    vf.neverAcks = description::Flag(entry, "never_acks", false, where);
    if (entry.contains("lock")) vf.lock = LoadLock(entry["lock"], where + ".lock");
    if (entry.contains("reset_us")) vf.resetNs = DurationNs(entry, "reset_us", where);
    return vf;
}

MailboxAnswer LoadAnswer(const json& entry, MailboxType type, const std::string& where) {
    description::OnlyKeys(entry, kAnswerKeys, where);
    // Given words would win over the reply kind in ReplyWords, so naming both is refused.
    Exclusive(entry, "reply", "words", where);
    Exclusive(entry, "ack_us", "never_acks", where);
    MailboxAnswer answer;
    if (entry.contains("reply")) {
        const json& reply = entry["reply"];
        // A value that is no string ends in the same refusal as an unknown name, without the text
        // being asked for.
        const MailboxReply* found =
            reply.is_string() ? description::FindNamed(kReplies, reply.get<std::string>()) : nullptr;
        if (found == nullptr) Malformed(where + ".reply", "expected \"ack\", \"nack\" or \"none\"");
        answer.reply = *found;
    }
    if (entry.contains("words")) answer.words = LoadWords(entry["words"], where + ".words");
    if (entry.contains("address")) {
        const std::string at = where + ".address";
        // ReplyWords uses the address for the reset reply alone; elsewhere it would be dropped
        // without a word.
        if (type != MailboxType::kReset) Malformed(at, "only the reset reply carries an address");
        if (entry.contains("words")) Malformed(where, "\"address\" and \"words\" exclude each other");
        if (!entry["address"].is_string()) Malformed(at, "expected 6 hex bytes");
        const std::vector<uint8_t> bytes = description::HexBytes(entry["address"].get<std::string>(), at);
        // Must come before the copy, which writes as many bytes as were given into an array of
        // fixed size.
        if (bytes.size() != answer.address.size()) Malformed(at, "expected 6 hex bytes");
        std::copy(bytes.begin(), bytes.end(), answer.address.begin());
    }
    if (entry.contains("ack_us")) answer.ackNs = DurationNs(entry, "ack_us", where);
    answer.neverAcks = description::Flag(entry, "never_acks", false, where);
    if (entry.contains("reply_us")) answer.replyNs = DurationNs(entry, "reply_us", where);
    return answer;
}

MailboxPfScript LoadPf(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kPfKeys, where);
    MailboxPfScript pf;
    if (entry.contains("answers")) {
        description::ForEachNamedEntry(entry["answers"], kTypes, "message type", where + ".answers",
                                       [&](const json& answer, const std::string& at, MailboxType type) {
                                           // Stored under the type's number, the same 16 bits that
                                           // Control takes from the first word of a request.
                                           pf.answers[static_cast<uint16_t>(type)] = LoadAnswer(answer, type, at);
                                       });
    }
    if (entry.contains("unsolicited")) pf.unsolicited = LoadMessages(entry["unsolicited"], where + ".unsolicited");
    if (entry.contains("lock")) pf.lock = LoadLock(entry["lock"], where + ".lock");
    return pf;
}

// The VF side's `pf_function`: a function of the machine; if its gbe model is bound already, it has a PF side.
PciAddress LoadPfFunction(const json& value, const std::string& where) {
    // A value of another JSON type is treated like text that is no address and gets the same
    // message.
    const std::optional<PciAddress> address =
        value.is_string() ? PciAddress::FromText(value.get<std::string>()) : std::nullopt;
    if (!address) Malformed(where, "expected a PCI address in the form 0000:03:00.0");
    Machine& machine = Current();
    const std::shared_ptr<PciFunction> function = FindPciFunction(machine, *address);
    if (function == nullptr) Malformed(where, "no function " + address->Text() + " on the machine");
    const Controller* gbe = GbeOn(machine, *function);
    // A function whose gbe model is not bound yet is accepted, since DeviceReset looks the PF up
    // afresh each time. A model that is bound without a PF side is refused here.
    if (gbe != nullptr && PfSideOf(*gbe) == nullptr) {
        Malformed(where, "the gbe model of " + address->Text() + " has no pf side \"mailbox\"");
    }
    return *address;
}

// Keys of one side refused on the other.
void OnlyOfSide(const json& options, std::initializer_list<const char*> keys, const char* side,
                const std::string& where) {
    // Names the side the key belongs to, so a description that mixes the two sides says which key
    // is out of place.
    for (const char* key : keys) {
        if (options.contains(key)) Malformed(where + "." + key, std::string("only for the ") + side + " side");
    }
}

}  // namespace

std::span<const description::ObjectKeys* const> MailboxObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadMailbox(const json& options, const std::string& where) {
    description::OnlyKeys(options, kMailboxKeys, where);
    // Read once, so the times in all scripts of this mailbox count from the same moment.
    const uint64_t startNs = Current().Clock().MonotonicNs();
    // A missing "side" becomes a JSON null, which equals neither name and is refused below like a
    // wrong one.
    const json side = options.contains("side") ? options["side"] : json();
    if (side == "pf") {
        OnlyOfSide(options, {"vf", "reset_done_us", "reset_never_done", "pf_function", "pf"}, "vf", where);
        if (!options.contains("vfs")) Malformed(where, "the pf side needs \"vfs\"");
        std::vector<MailboxVfScript> vfs;
        description::ForEachEntry(
            options["vfs"], where + ".vfs",
            [&](const json& entry, const std::string& at, size_t) { vfs.push_back(LoadVf(entry, at)); });
        // Each VF needs one bit in either half of the 32-bit cause word, which has room for 16.
        if (vfs.empty() || vfs.size() > kMostMailboxVfs) Malformed(where + ".vfs", "1 to 16 VFs");
        return std::make_shared<PfMailboxPart>(std::move(vfs), startNs);
    }
    if (side != "vf") Malformed(where + ".side", "expected \"pf\" or \"vf\"");
    OnlyOfSide(options, {"vfs"}, "pf", where);
    Exclusive(options, "reset_done_us", "reset_never_done", where);
    unsigned vf = 0;
    if (options.contains("vf")) {
        // VF numbers start at 0, so the highest allowed is one below the number of VFs.
        vf = static_cast<unsigned>(NumberAtMost(options["vf"], kMostMailboxVfs - 1, where + ".vf"));
    }
    std::optional<uint64_t> resetDoneNs = kDefaultVfResetNs;
    if (options.contains("reset_done_us")) resetDoneNs = DurationNs(options, "reset_done_us", where);
    // Clearing the time is how "never" is told to Advance. A false flag leaves the default or the
    // given time in place.
    if (description::Flag(options, "reset_never_done", false, where)) resetDoneNs.reset();
    MailboxPfScript pf;
    if (options.contains("pf")) pf = LoadPf(options["pf"], where + ".pf");
    std::optional<PciAddress> pfFunction;
    if (options.contains("pf_function")) pfFunction = LoadPfFunction(options["pf_function"], where + ".pf_function");
    return std::make_shared<VfMailboxPart>(vf, resetDoneNs, std::move(pf), startNs, pfFunction);
}

}  // namespace sim::gbe
