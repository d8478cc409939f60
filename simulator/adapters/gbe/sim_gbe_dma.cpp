/*
 * Simulates descriptor-ring DMA for a gigabit controller inside a virtual machine. Register writes
 * arrive in WriteField, which first settles due completions, then stores the value, lets Transmit
 * fetch descriptors and build frames, and finally calls CatchUp. Transmit queues completions that
 * Settle later turns into done bits, head moves and head write-backs; frames looped back or
 * injected wait in rx_ until Deliver and Receive find ring space. Registers kept here live in
 * own_, while control bits are read through Seen, which merges writes heard with bits other parts
 * answer. LoadDma checks the JSON options and builds the part.
 */
#include "simulator/adapters/gbe/sim_gbe_dma.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

using description::json;
using description::Malformed;

constexpr uint64_t kDescriptorBytes = 16;
constexpr uint32_t kTxEndOfPacket = 1u << 24;
constexpr uint32_t kTxReportStatus = 1u << 27;
// Bit 29 plus the type bits 20-23; with bit 29 clear the result matches none of the cases in
// TxKindOf, so the descriptor counts as legacy.
constexpr uint32_t kTxKindMask = 0x20F00000;
constexpr uint32_t kDone = 1u << 0;
constexpr uint32_t kRxEndOfPacket = 1u << 1;
constexpr uint32_t kWritebackEnable = 1u << 0;
// Bit 0 of the low write-back register is the enable flag, so the low two bits are cleared before
// the value is used as an address.
constexpr uint32_t kWritebackAddressMask = ~3u;
// SRRCTL's low seven bits give the buffer size in units of 1024 bytes; 0 hands the choice to RCTL.
constexpr uint32_t kSrrctlBufferMask = 0x7F;
constexpr unsigned kSrrctlTypeShift = 25;
constexpr uint32_t kSrrctlTypeMask = 7;
constexpr unsigned kRctlSizeShift = 16;
constexpr uint32_t kRctlSizeExtension = 1u << 25;
// RCTL bits 16-17 without and with the size extension (bit 25); 0 with the extension is reserved, taken as 2048.
constexpr uint32_t kRctlSizes[2][4] = {{2048, 1024, 512, 256}, {2048, 16384, 8192, 4096}};

constexpr std::string_view kDmaKeyList[] = {"queues",   "vz101_tx_head_tail", "queue_enable", "loopback_queue",
                                            "rss_type", "rss_hash",           "faults"};
constexpr description::ObjectKeys kDmaKeys{"gbe.dma", kDmaKeyList};
constexpr std::string_view kFaultKeyList[] = {"done_after_us", "never_done",     "tx_head",
                                              "rx_head",       "head_writeback", "rx_length"};
constexpr description::ObjectKeys kFaultKeys{"gbe.dma.faults", kFaultKeyList};
constexpr const description::ObjectKeys* kDmaObjectList[] = {&kDmaKeys, &kFaultKeys};

// `digits` is a minimum width, not a limit. The longest result, 0x with 16 digits and the
// terminator, takes 19 of the 24 bytes.
std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

const char* KindName(TxKind kind) {
    switch (kind) {
        case TxKind::kLegacy:
            return "legacy";
        case TxKind::kExtendedContext:
        case TxKind::kExtendedData:
            return "extended";
        case TxKind::kAdvancedContext:
        case TxKind::kAdvancedData:
            return "advanced";
    }
    return "legacy";
}

const char* GenerationName(RxGeneration generation) {
    switch (generation) {
        case RxGeneration::kLegacy:
            return "legacy";
        case RxGeneration::kExtended:
            return "extended";
        case RxGeneration::kAdvanced:
            return "advanced";
    }
    return "legacy";
}

const char* DirectionName(DmaDirection direction) {
    return direction == DmaDirection::kTransmit ? "transmit" : "receive";
}

// Replaces just the bits set in `lanes`; `value` must already sit in its place within the
// register. For example old 0x11223344, value 0x0000AA00 and lanes 0x0000FF00 give 0x1122AA44.
uint32_t Merge(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

bool IsContext(TxKind kind) {
    return kind == TxKind::kExtendedContext || kind == TxKind::kAdvancedContext;
}

std::array<uint32_t, 4> Dwords(std::span<const uint8_t> descriptor) {
    return {le::Read32Or(descriptor, 0), le::Read32Or(descriptor, 4), le::Read32Or(descriptor, 8),
            le::Read32Or(descriptor, 12)};
}

// Joins two neighbouring dwords, low one first. The high one is widened before the shift, which
// would otherwise be done in 32 bits; `first` may be at most 2.
uint64_t Quad(const std::array<uint32_t, 4>& d, unsigned first) {
    return uint64_t{d[first + 1]} << 32 | d[first];
}

constexpr QueueRegister kReceiveRegisters[] = {
    QueueRegister::kBaseLow, QueueRegister::kBaseHigh, QueueRegister::kLength, QueueRegister::kSrrctl,
    QueueRegister::kHead,    QueueRegister::kTail,     QueueRegister::kControl};
// The arbitration register is left out here because it exists for some queues and one enable mode;
// the constructor adds it.
constexpr QueueRegister kTransmitRegisters[] = {
    QueueRegister::kBaseLow, QueueRegister::kBaseHigh, QueueRegister::kLength,       QueueRegister::kHead,
    QueueRegister::kTail,    QueueRegister::kControl,  QueueRegister::kWritebackLow, QueueRegister::kWritebackHigh};

// The registers the part keeps itself; the others it only hears.
bool Owned(QueueRegister reg) {
    return reg != QueueRegister::kSrrctl && reg != QueueRegister::kControl && reg != QueueRegister::kArbitration;
}

}  // namespace

// The offset doubles as the key of slots_, own_ and heard_, so transmit head and tail must be
// looked up with the same `vz101` they were registered with; other registers ignore it. Transmit
// queue 1's tail is 0x3800 + 0x100 + 0x18 = 0x3918, and receive queue 5's head is 0xC000 + 0x140 +
// 0x10 = 0xC150.
uint64_t QueueRegisterOffset(DmaDirection direction, QueueRegister reg, unsigned queue, bool vz101) {
    const bool transmit = direction == DmaDirection::kTransmit;
    if (transmit && vz101 && queue == 0) {
        if (reg == QueueRegister::kHead) return 0x0430;
        if (reg == QueueRegister::kTail) return 0x0438;
    }
    uint64_t within = 0;
    switch (reg) {
        case QueueRegister::kBaseLow:
            within = 0x00;
            break;
        case QueueRegister::kBaseHigh:
            within = 0x04;
            break;
        case QueueRegister::kLength:
            within = 0x08;
            break;
        case QueueRegister::kSrrctl:
            within = 0x0C;
            break;
        case QueueRegister::kHead:
            within = 0x10;
            break;
        case QueueRegister::kTail:
            within = 0x18;
            break;
        case QueueRegister::kControl:
            within = 0x28;
            break;
        case QueueRegister::kWritebackLow:
            within = 0x38;
            break;
        case QueueRegister::kWritebackHigh:
            within = 0x3C;
            break;
        case QueueRegister::kArbitration:
            within = 0x40;
            break;
    }
    if (queue < 4) return (transmit ? 0x3800 : 0x2800) + 0x100 * uint64_t{queue} + within;
    return (transmit ? 0xE000 : 0xC000) + 0x40 * uint64_t{queue} + within;
}

// Bits outside the mask don't matter: 0x2B300040 masks to 0x20300000 and is advanced data. Type
// values not listed, such as 0x20400000, fall back to legacy even with bit 29 set.
TxKind TxKindOf(uint32_t d2) {
    switch (d2 & kTxKindMask) {
        case 0x20000000:
            return TxKind::kExtendedContext;
        case 0x20100000:
            return TxKind::kExtendedData;
        case 0x20200000:
            return TxKind::kAdvancedContext;
        case 0x20300000:
            return TxKind::kAdvancedData;
        default:
            return TxKind::kLegacy;
    }
}

// tx_ and rx_ are sized from setup_, not from the moved-from parameter. This relies on setup_
// being declared before them in the class, since members are initialised in declaration order.
DmaPart::DmaPart(DmaSetup setup) : setup_(std::move(setup)), tx_(setup_.queues), rx_(setup_.queues) {
    for (unsigned q = 0; q < setup_.queues; ++q) {
        for (const QueueRegister reg : kReceiveRegisters) {
            slots_[QueueRegisterOffset(DmaDirection::kReceive, reg, q)] = {DmaDirection::kReceive, reg, q, Owned(reg)};
        }
        for (const QueueRegister reg : kTransmitRegisters) {
            slots_[QueueRegisterOffset(DmaDirection::kTransmit, reg, q, setup_.vz101)] = {DmaDirection::kTransmit, reg,
                                                                                          q, Owned(reg)};
        }
        // From queue 4 on, registers are 0x40 apart, so an arbitration offset of 0x40 would land
        // on the next queue's base register. Hence the limit to queues 0-3.
        if (setup_.queueEnable == QueueEnable::kTxArbitration && q < 4) {
            slots_[QueueRegisterOffset(DmaDirection::kTransmit, QueueRegister::kArbitration, q)] = {
                DmaDirection::kTransmit, QueueRegister::kArbitration, q, false};
        }
    }
    // Gives each owned register an entry of 0, so DeviceReset can clear them by walking own_.
    for (const auto& [reg, slot] : slots_) {
        if (slot.owned) own_[reg] = 0;
    }
    // Without a delay, completions are due at once and the CatchUp that ends WriteField lands
    // them, so no observer is needed. The callback captures `this`, which ties the observer to
    // this object's lifetime.
    if (setup_.faults.doneAfterNs != 0) {
        clockObserver_ = Current().Clock().Observe([this](uint64_t nowNs) {
            // The Due test keeps a clock step with nothing to complete from walking the queues and
            // retrying waiting receive frames.
            if (Due(nowNs)) CatchUp(nowNs);
        });
    }
}

// Looking at the front is enough: completions are appended with the current time plus a fixed
// delay, so with a clock that doesn't run backwards the front is the earliest.
bool DmaPart::Due(uint64_t nowNs) const {
    return std::any_of(tx_.begin(), tx_.end(), [nowNs](const TxQueue& tx) {
        return !tx.completions.empty() && tx.completions.front().dueNs <= nowNs;
    });
}

// A full mask claims the whole register; a mask of 0 claims no bits and just lists a register
// whose writes are to be heard. Joined treats a zero mask the same way, so two parts may hear one
// register.
std::vector<Part::Field> DmaPart::Fields() const {
    std::vector<Field> fields;
    for (const auto& [reg, slot] : slots_) fields.push_back({reg, slot.owned ? 0xFFFFFFFFu : 0u});
    for (const uint64_t reg : {kRctl, kTctl, kRfctl}) fields.push_back({reg, 0});
    return fields;
}

// Returns a reference into a std::map, which stays valid when other entries are added; Receive
// holds on to one while calling other methods.
uint32_t& DmaPart::Own(DmaDirection direction, QueueRegister reg, unsigned queue) {
    return own_[QueueRegisterOffset(direction, reg, queue, setup_.vz101)];
}

// Starts from the last written value, or 0 if none, and replaces the bits other parts answer with
// what they read now. If two masks overlap, the part that joined later wins. This calls into other
// parts' ReadField, so it is not a plain lookup.
uint32_t DmaPart::Seen(uint64_t reg, uint64_t nowNs) const {
    const auto heard = heard_.find(reg);
    uint32_t value = heard != heard_.end() ? heard->second : 0;
    if (const auto found = answered_.find(reg); found != answered_.end()) {
        for (const auto& [mask, part] : found->second) value = (value & ~mask) | (part->ReadField(reg, nowNs) & mask);
    }
    return value;
}

bool DmaPart::Enabled(DmaDirection direction, unsigned queue, uint64_t nowNs) const {
    switch (setup_.queueEnable) {
        case QueueEnable::kAlways:
            return true;
        case QueueEnable::kTxArbitration:
            // Transmit queues from 4 on have no arbitration register here and count as enabled, as
            // do receive queues; transmit queues 0-3 need bit 10.
            return direction == DmaDirection::kReceive || queue >= 4 ||
                   (Seen(QueueRegisterOffset(direction, QueueRegister::kArbitration, queue), nowNs) &
                    kTxArbitrationEnable) != 0;
        case QueueEnable::kQueueControl:
            return (Seen(QueueRegisterOffset(direction, QueueRegister::kControl, queue), nowNs) & kDmaQueueEnable) != 0;
    }
    return false;
}

// The length register holds bytes: 4096 gives 256 descriptors, and a remainder below 16 is
// dropped. The result is 0 until a length is written, so callers must test it before taking a
// modulus.
uint32_t DmaPart::Descriptors(DmaDirection direction, unsigned queue) {
    return Own(direction, QueueRegister::kLength, queue) / kDescriptorBytes;
}

uint64_t DmaPart::RingBase(DmaDirection direction, unsigned queue) {
    return uint64_t{Own(direction, QueueRegister::kBaseHigh, queue)} << 32 |
           Own(direction, QueueRegister::kBaseLow, queue);
}

uint32_t DmaPart::ReadField(uint64_t reg, uint64_t nowNs) {
    // Lands what is due first, so a driver polling the head sees it move without any other access.
    CatchUp(nowNs);
    const auto slot = slots_.find(reg);
    if (slot == slots_.end() || !slot->second.owned) return 0;
    if (slot->second.reg == QueueRegister::kHead) {
        const auto& fault =
            slot->second.direction == DmaDirection::kTransmit ? setup_.faults.txHead : setup_.faults.rxHead;
        // The fault changes just what is read. The stored head keeps moving, and ring arithmetic
        // goes on using it.
        if (fault) return *fault;
    }
    return own_[reg];
}

void DmaPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    // Completions due by now must land under the old register values: this write may change the
    // ring or the write-back address, or be a head write that discards pending completions.
    Settle(nowNs);
    const auto found = slots_.find(reg);
    if (found == slots_.end() || !found->second.owned) {
        // Nothing is kept under own_ for a heard register; its value matters through Seen, where
        // bits answered by another part override it.
        heard_[reg] = Merge(heard_[reg], value, lanes);
    } else {
        own_[reg] = Merge(own_[reg], value, lanes);
    }
    if (found != slots_.end() && found->second.direction == DmaDirection::kTransmit) {
        const Slot& slot = found->second;
        TxQueue& tx = tx_[slot.queue];
        if (slot.reg == QueueRegister::kHead) {
            // The head written is where fetching starts again; what was under way is forgotten.
            tx = TxQueue{.fetch = own_[reg]};
        }
        // Runs after a write to any transmit register of the queue, not just the tail, so a tail
        // written before the queue was enabled takes effect once it is. With fetch equal to tail
        // it does nothing.
        Transmit(slot.queue, nowNs);
    } else if (reg == kTctl) {
        for (unsigned q = 0; q < setup_.queues; ++q) Transmit(q, nowNs);
    }
    // Lands completions that need no delay and delivers looped-back frames, as well as frames that
    // a new receive tail or an RCTL write has made room for.
    CatchUp(nowNs);
}

// Fetches from tx.fetch up to, but not including, the tail. Fetching runs ahead of the head
// register, which Settle moves later. Early returns leave tx.fetch at the descriptor not yet
// handled, so the next trigger resumes there with the partial frame intact.
void DmaPart::Transmit(unsigned queue, uint64_t nowNs) {
    if ((Seen(kTctl, nowNs) & kTctlEnable) == 0 || !Enabled(DmaDirection::kTransmit, queue, nowNs)) return;
    const uint32_t count = Descriptors(DmaDirection::kTransmit, queue);
    if (count == 0) return;
    const uint32_t tail = Own(DmaDirection::kTransmit, QueueRegister::kTail, queue);
    TxQueue& tx = tx_[queue];
    // Both indexes must lie inside the ring: fetch wraps modulo count, so a tail at or beyond
    // count would never be met and the loop would not end.
    if (tail >= count) return Fault(DmaDirection::kTransmit, queue, "tail_out_of_range", tail, nowNs);
    if (tx.fetch >= count) return Fault(DmaDirection::kTransmit, queue, "head_out_of_range", tx.fetch, nowNs);
    const uint64_t base = RingBase(DmaDirection::kTransmit, queue);
    while (tx.fetch != tail) {
        const uint64_t address = base + uint64_t{tx.fetch} * kDescriptorBytes;
        const std::span<uint8_t> descriptor = Current().Memory(address, kDescriptorBytes);
        if (descriptor.empty()) return Fault(DmaDirection::kTransmit, queue, "descriptor_unreachable", address, nowNs);
        const std::array<uint32_t, 4> d = Dwords(descriptor);
        const TxKind kind = TxKindOf(d[2]);
        if (IsContext(kind)) {
            // Held until the next frame opens. A second context before that replaces the first,
            // and one arriving in mid-frame is kept for the following frame.
            tx.context = d;
        } else {
            // Extended data descriptors carry a 20-bit length, the others 16 bits: low bits
            // 0x12345 mean 0x12345 bytes for the former and 0x2345 for the latter.
            const uint32_t length = d[2] & (kind == TxKind::kExtendedData ? 0xFFFFFu : 0xFFFFu);
            std::span<uint8_t> bytes;
            // An empty span stands for unreachable memory, so a zero length must skip the lookup
            // or it would be reported as a fault.
            if (length != 0) {
                bytes = Current().Memory(Quad(d, 0), length);
                if (bytes.empty())
                    return Fault(DmaDirection::kTransmit, queue, "buffer_unreachable", Quad(d, 0), nowNs);
            }
            if (!tx.frame) {
                tx.frame = TransmittedFrame{
                    .queue = queue, .kind = kind, .d2 = d[2], .d3 = d[3], .context = tx.context, .timeNs = nowNs};
                // The context is used up by one frame; a later frame without its own context
                // descriptor is recorded without one.
                tx.context.reset();
            }
            tx.frame->bytes.insert(tx.frame->bytes.end(), bytes.begin(), bytes.end());
            if ((d[2] & kTxEndOfPacket) != 0) EndFrame(tx, nowNs);
        }
        const uint32_t next = (tx.fetch + 1) % count;
        // With `never_done` the frames still go out and fetch still advances, but no done bit,
        // head move or write-back follows.
        if (!setup_.faults.neverDone) {
            tx.completions.push_back({.address = address,
                                      .setDone = (d[2] & kTxReportStatus) != 0 && kind != TxKind::kAdvancedContext,
                                      .nextHead = next,
                                      .dueNs = nowNs + setup_.faults.doneAfterNs});
        }
        tx.fetch = next;
    }
}

// Needs tx.frame to be set, which Transmit ensures just before the call. A frame without bytes is
// dropped: neither recorded, looped back nor kept.
void DmaPart::EndFrame(TxQueue& tx, uint64_t nowNs) {
    TransmittedFrame frame = std::move(*tx.frame);
    tx.frame.reset();
    if (frame.bytes.empty()) return;
    std::vector<std::string> arguments = {std::to_string(frame.queue), KindName(frame.kind), Hex(frame.d2, 8),
                                          Hex(frame.d3, 8)};
    if (frame.context) {
        arguments.emplace_back("context");
        for (const uint32_t dword : *frame.context) arguments.push_back(Hex(dword, 8));
    }
    Current().GetRecord().Add({.kind = "gbe_dma_transmit",
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = frame.bytes,
                               .value = static_cast<int64_t>(frame.bytes.size()),
                               .timeNs = nowNs});
    // Both loopback bits are compared, so only the value 01 loops back. The frame is merely queued
    // here; the CatchUp at the end of WriteField tries to deliver it.
    if ((Seen(kRctl, nowNs) & kRctlLoopbackMask) == kRctlMacLoopback) {
        rx_[setup_.loopbackQueue].push_back({.bytes = frame.bytes, .loopback = true});
    }
    // Must come last, as the record and the loopback copy above still read from `frame`.
    transmitted_.push_back(std::move(frame));
}

// Lands due completions in fetch order, then writes the head back once per queue. In a ring of 8
// with fetch 6 and tail 1, the next heads are 7, 0 and 1; if all three are due together, the
// write-back word gets just the final 1.
void DmaPart::Settle(uint64_t nowNs) {
    for (unsigned q = 0; q < setup_.queues; ++q) {
        TxQueue& tx = tx_[q];
        bool moved = false;
        while (!tx.completions.empty() && tx.completions.front().dueNs <= nowNs) {
            const Completion done = tx.completions.front();
            tx.completions.pop_front();
            if (done.setDone) {
                // The done bit lies in d3, at byte 12 of the descriptor. It is ORed in so the
                // other status bits survive.
                const std::span<uint8_t> status = Current().Memory(done.address + 12, 4);
                if (status.empty()) {
                    Fault(DmaDirection::kTransmit, q, "descriptor_unreachable", done.address, nowNs);
                } else {
                    le::Write32(status, 0, le::Read32Or(status, 0) | kDone);
                }
            }
            // The head moves on even if no status was asked for or the descriptor could not be
            // reached, so one bad descriptor does not stall the ring.
            Own(DmaDirection::kTransmit, QueueRegister::kHead, q) = done.nextHead;
            moved = true;
        }
        const uint32_t low = Own(DmaDirection::kTransmit, QueueRegister::kWritebackLow, q);
        // Without a head move in this pass the word is left alone, so enabling write-back does not
        // by itself write anything.
        if (!moved || (low & kWritebackEnable) == 0) continue;
        const uint64_t address = uint64_t{Own(DmaDirection::kTransmit, QueueRegister::kWritebackHigh, q)} << 32 |
                                 (low & kWritebackAddressMask);
        const std::span<uint8_t> word = Current().Memory(address, 4);
        if (word.empty()) {
            Fault(DmaDirection::kTransmit, q, "writeback_unreachable", address, nowNs);
            continue;
        }
        le::Write32(word, 0,
                    setup_.faults.headWriteback.value_or(Own(DmaDirection::kTransmit, QueueRegister::kHead, q)));
    }
}

void DmaPart::CatchUp(uint64_t nowNs) {
    Settle(nowNs);
    Deliver(nowNs);
}

// Frames stay queued while reception is off. Within a queue the first frame that cannot land yet
// holds back those behind it, which keeps arrival order; other queues go on.
void DmaPart::Deliver(uint64_t nowNs) {
    if ((Seen(kRctl, nowNs) & kRctlEnable) == 0) return;
    for (unsigned q = 0; q < setup_.queues; ++q) {
        std::deque<Arrival>& waiting = rx_[q];
        while (!waiting.empty() && Receive(q, waiting.front(), nowNs)) waiting.pop_front();
    }
}

// An SRRCTL size wins over RCTL: a field of 2 gives 2048 bytes. With the field at 0, an RCTL with
// bit 25 set and bits 16-17 equal to 01 picks 16384.
uint32_t DmaPart::BufferBytes(unsigned queue, uint64_t nowNs) const {
    const uint32_t srrctl = Seen(QueueRegisterOffset(DmaDirection::kReceive, QueueRegister::kSrrctl, queue), nowNs);
    if ((srrctl & kSrrctlBufferMask) != 0) return (srrctl & kSrrctlBufferMask) * 1024;
    const uint32_t rctl = Seen(kRctl, nowNs);
    return kRctlSizes[(rctl & kRctlSizeExtension) != 0 ? 1 : 0][(rctl >> kRctlSizeShift) & 3];
}

// A nonzero SRRCTL descriptor type outranks RFCTL, whose bit 15 is looked at only when the type is
// 0.
RxGeneration DmaPart::Generation(unsigned queue, uint64_t nowNs) const {
    const uint32_t srrctl = Seen(QueueRegisterOffset(DmaDirection::kReceive, QueueRegister::kSrrctl, queue), nowNs);
    if (((srrctl >> kSrrctlTypeShift) & kSrrctlTypeMask) != 0) return RxGeneration::kAdvanced;
    return (Seen(kRfctl, nowNs) & kRfctlExtendedStatus) != 0 ? RxGeneration::kExtended : RxGeneration::kLegacy;
}

// True means the frame is finished with, whether stored or lost to a fault, and Deliver drops it;
// false means it keeps waiting. Nothing is written to memory before the checks and lookups have
// succeeded.
bool DmaPart::Receive(unsigned queue, const Arrival& frame, uint64_t nowNs) {
    if (!Enabled(DmaDirection::kReceive, queue, nowNs)) return false;
    const uint32_t count = Descriptors(DmaDirection::kReceive, queue);
    uint32_t& head = Own(DmaDirection::kReceive, QueueRegister::kHead, queue);
    const uint32_t tail = Own(DmaDirection::kReceive, QueueRegister::kTail, queue);
    if (count == 0 || head >= count || tail >= count) return false;
    const uint64_t bufferBytes = BufferBytes(queue, nowNs);
    const uint64_t size = frame.bytes.size();
    const std::optional<uint16_t> faultLength = setup_.faults.rxLength;
    // Rounds up to whole buffers: 3000 bytes in 2048-byte buffers need 2. An empty frame still
    // takes one descriptor, and the length fault forces exactly one whatever the size.
    const uint64_t needed = faultLength ? 1 : std::max<uint64_t>(1, (size + bufferBytes - 1) / bufferBytes);
    // Counts the descriptors from head up to tail: count 8, head 6, tail 2 gives (2 + 8 - 6) % 8 =
    // 4. Equal head and tail mean none, so a frame can use at most count - 1; using what is there
    // brings head to tail.
    if ((tail + count - head) % count < needed) return false;

    // Everything the frame needs is found before anything is written: a frame that cannot land is lost whole.
    struct Piece {
        std::span<uint8_t> descriptor;
        std::span<uint8_t> buffer;
    };
    std::vector<Piece> pieces;
    const uint64_t base = RingBase(DmaDirection::kReceive, queue);
    for (uint64_t i = 0; i < needed; ++i) {
        const uint64_t address = base + (head + i) % count * kDescriptorBytes;
        const std::span<uint8_t> descriptor = Current().Memory(address, kDescriptorBytes);
        if (descriptor.empty()) {
            Fault(DmaDirection::kReceive, queue, "descriptor_unreachable", address, nowNs);
            // The frame is consumed although nothing landed; the head stays, so the next frame
            // tries the same descriptors.
            return true;
        }
        // The inner min keeps the subtraction from going below zero. For 3000 bytes and 2048-byte
        // buffers the chunks are 2048 and then 952; an empty frame yields 0 and needs no buffer
        // lookup.
        const uint64_t chunk = std::min(bufferBytes, size - std::min(size, i * bufferBytes));
        const uint64_t buffer = le::Read64Or(descriptor, 0);
        const std::span<uint8_t> bytes = chunk == 0 ? std::span<uint8_t>{} : Current().Memory(buffer, chunk);
        if (chunk != 0 && bytes.empty()) {
            Fault(DmaDirection::kReceive, queue, "buffer_unreachable", buffer, nowNs);
            return true;
        }
        pieces.push_back({descriptor, bytes});
    }

    const RxGeneration generation = Generation(queue, nowNs);
    std::vector<uint8_t> written;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        // The size of `written` is also the offset of the next source byte, so the append must
        // follow the copy. Under the length fault, frame bytes beyond the first buffer are not
        // copied.
        std::copy_n(frame.bytes.begin() + static_cast<std::ptrdiff_t>(written.size()), piece.buffer.size(),
                    piece.buffer.begin());
        written.insert(written.end(), piece.buffer.begin(), piece.buffer.end());
        const bool last = i + 1 == pieces.size();
        const uint32_t length = last && faultLength ? *faultLength : static_cast<uint32_t>(piece.buffer.size());
        const uint32_t status = kDone | (last ? kRxEndOfPacket : 0);
        std::array<uint32_t, 4> d = Dwords(piece.descriptor);
        // The legacy form leaves d0 and d1, the buffer address, in place. The other two forms
        // overwrite all four dwords, so the address has to be written again before the descriptor
        // is reused.
        if (generation == RxGeneration::kLegacy) {
            d[2] = length;
            d[3] = status;
        } else {
            d[0] = setup_.rssType;
            d[1] = setup_.rssType != 0 ? setup_.rssHash : 0;
            d[2] = status;
            d[3] = length;
        }
        if (last) {
            // Injected bits are added on top of the computed dwords and can set bits but not clear
            // them.
            for (size_t n = 0; n < d.size(); ++n) d[n] |= frame.orDwords[n];
        }
        for (size_t n = 0; n < d.size(); ++n) le::Write32(piece.descriptor, 4 * n, d[n]);
    }
    // Moves the stored head through the reference, past the descriptors used. This is done after
    // the write-backs, and wraps at the end of the ring.
    head = static_cast<uint32_t>((head + needed) % count);
    // `value` is the full frame size while `data` holds the bytes that landed; they differ when
    // the length fault cuts a frame to one buffer.
    Current().GetRecord().Add(
        {.kind = "gbe_dma_receive",
         .subject = Subject(),
         .arguments = {std::to_string(queue), GenerationName(generation), frame.loopback ? "loopback" : "injected"},
         .data = std::move(written),
         .value = static_cast<int64_t>(size),
         .timeNs = nowNs});
    return true;
}

// Just adds a record; the caller decides whether to stop, skip or drop. `value` is the offending
// index or address, according to the cause.
void DmaPart::Fault(DmaDirection direction, unsigned queue, const char* cause, uint64_t value, uint64_t nowNs) {
    Current().GetRecord().Add({.kind = "gbe_dma_fault",
                               .subject = Subject(),
                               .arguments = {DirectionName(direction), std::to_string(queue), cause},
                               .value = static_cast<int64_t>(value),
                               .timeNs = nowNs});
}

// Pending completions are discarded without landing. Frames waiting in rx_ survive and can be
// delivered once the driver has set up the ring again, and answered_ stays because the other parts
// remain joined.
void DmaPart::DeviceReset(uint64_t) {
    for (auto& [reg, value] : own_) value = 0;
    heard_.clear();
    for (TxQueue& tx : tx_) tx = TxQueue{};
}

void DmaPart::Joined(Part& other) {
    for (const Field& theirs : other.Fields()) {
        if (theirs.path != Path::kMemory || theirs.mask == 0) continue;
        // Rounds the offset down to its register, since fields may start inside one while the maps
        // here are keyed by register start.
        const uint64_t reg = theirs.reg & ~(Store::kRegisterSize - 1);
        const auto slot = slots_.find(reg);
        if (slot != slots_.end() && slot->second.owned) {
            Malformed(setup_.where, "register " + Hex(reg, 4) + " belongs to another part");
        }
        if (slot != slots_.end() || reg == kRctl || reg == kTctl || reg == kRfctl) {
            // Keeps a bare pointer that Seen calls later, so the other part must live as long as
            // this one is used.
            answered_[reg].emplace_back(theirs.mask, &other);
        }
    }
}

void DmaPart::Inject(unsigned queue, std::vector<uint8_t> frame, std::array<uint32_t, 4> orDwords) {
    // `at` throws std::out_of_range for a queue that does not exist.
    rx_.at(queue).push_back({.bytes = std::move(frame), .orDwords = orDwords});
    // Tries delivery at once, but does not settle transmit completions; those wait for CatchUp or
    // a register access.
    Deliver(Current().Clock().MonotonicNs());
}

size_t DmaPart::Waiting(unsigned queue) const {
    return rx_.at(queue).size();
}

DmaPart* FindDma(Controller& controller) {
    return FindPart<DmaPart>(controller);
}

std::span<const description::ObjectKeys* const> DmaObjects() {
    return kDmaObjectList;
}

namespace {

uint32_t Value32(const json& value, const std::string& where) {
    return static_cast<uint32_t>(description::NumberAtMost(value, std::numeric_limits<uint32_t>::max(), where));
}

// An absent key gives no value, which differs from a given 0: a `tx_head` of 0 makes the head read
// 0, while leaving it out turns the fault off. `limit` must fit 32 bits for the cast to be
// lossless.
std::optional<uint32_t> Optional32(const json& object, const char* key, uint64_t limit, const std::string& where) {
    if (!object.contains(key)) return std::nullopt;
    return static_cast<uint32_t>(description::NumberAtMost(object[key], limit, where + "." + key));
}

DmaFaults LoadFaults(const json& options, const std::string& where) {
    description::OnlyKeys(options, kFaultKeys, where);
    DmaFaults faults;
    faults.neverDone = description::Flag(options, "never_done", false, where);
    if (options.contains("done_after_us")) {
        // The presence of the key is what clashes, whatever its value, so `never_done` has to be
        // read first.
        if (faults.neverDone) Malformed(where, "\"never_done\" excludes \"done_after_us\"");
        faults.doneAfterNs = DurationNs(options, "done_after_us", where);
    }
    faults.txHead = Optional32(options, "tx_head", std::numeric_limits<uint32_t>::max(), where);
    faults.rxHead = Optional32(options, "rx_head", std::numeric_limits<uint32_t>::max(), where);
    faults.headWriteback = Optional32(options, "head_writeback", std::numeric_limits<uint32_t>::max(), where);
    // The limit of 0xFFFF makes the narrowing to 16 bits below lossless.
    if (const auto length = Optional32(options, "rx_length", 0xFFFF, where)) {
        faults.rxLength = static_cast<uint16_t>(*length);
    }
    return faults;
}

}  // namespace

// Keys not given keep the defaults of DmaSetup. `queues` must be read before `loopback_queue`,
// whose upper limit depends on it.
std::shared_ptr<Part> LoadDma(const json& options, const std::string& where) {
    description::OnlyKeys(options, kDmaKeys, where);
    DmaSetup setup;
    setup.where = where;
    if (options.contains("queues")) {
        setup.queues =
            static_cast<unsigned>(description::NumberAtMost(options["queues"], kMaxDmaQueues, where + ".queues"));
        // Zero has to be refused here: `queues - 1` below is unsigned and would wrap to a huge
        // limit.
        if (setup.queues == 0) Malformed(where + ".queues", "1 to 16");
    }
    setup.vz101 = description::Flag(options, "vz101_tx_head_tail", false, where);
    if (options.contains("queue_enable")) {
        const json& mode = options["queue_enable"];
        const std::string text = mode.is_string() ? mode.get<std::string>() : "";
        if (text == "queue_control") {
            setup.queueEnable = QueueEnable::kQueueControl;
        } else if (text == "tx_arbitration") {
            setup.queueEnable = QueueEnable::kTxArbitration;
        } else if (text == "always") {
            setup.queueEnable = QueueEnable::kAlways;
        } else {
            Malformed(where + ".queue_enable", "\"queue_control\", \"tx_arbitration\" or \"always\"");
        }
    }
    // With the default 4 queues, 0 to 3 are accepted. EndFrame indexes rx_ with this value
    // unchecked, so this limit is what keeps it in range.
    if (options.contains("loopback_queue")) {
        setup.loopbackQueue = static_cast<unsigned>(
            description::NumberAtMost(options["loopback_queue"], setup.queues - 1, where + ".loopback_queue"));
    }
    if (options.contains("rss_type")) {
        // The limit of 15 keeps the type within the four bits it takes in d0 of the write-back.
        setup.rssType = static_cast<uint8_t>(description::NumberAtMost(options["rss_type"], 15, where + ".rss_type"));
    }
    if (options.contains("rss_hash")) setup.rssHash = Value32(options["rss_hash"], where + ".rss_hash");
    if (options.contains("faults")) setup.faults = LoadFaults(options["faults"], where + ".faults");
    return std::make_shared<DmaPart>(std::move(setup));
}

}  // namespace sim::gbe
