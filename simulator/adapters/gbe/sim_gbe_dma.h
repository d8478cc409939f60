// The "dma" part of the gigabit controller: the descriptor rings of its
// transmit and receive queues in the machine's memory (the driver's DMA
// blocks lie there at their bus addresses). Per queue the part owns the ring
// base (low, high), length, head and tail registers, and for transmit the
// head write-back address (TDWBAL, TDWBAH); it hears the writes of the queue
// controls (bit 25 enable), SRRCTL, TCTL (0x0400), RCTL (0x0100) and RFCTL
// (0x5008), taking the bits another part answers from that part.
//
// A tail write on an enabled transmit queue with TCTL bit 1 set fetches the
// descriptors from the fetch point up to the tail: each data (or legacy)
// descriptor's buffer joins the frame, which ends at end of packet (d2 bit
// 24) and is recorded; with RCTL bits 6-7 = 01 it is looped back to a
// receive queue. A fetched descriptor completes at once, after a set time or
// never: its done bit (d3 bit 0, when d2 bit 27 asked for status) is written
// and the head passes it; with TDWBAL bit 0 the head is written to the
// write-back word. Completions due land when the virtual clock passes their
// time (the part observes it only while completions are delayed), at its
// next register access, or at `CatchUp`.
//
// Frames for a receive queue (injected or looped back) wait in order until
// its ring, with RCTL bit 1 and the queue enabled, owns descriptors enough
// (from head up to tail, head never reaching tail): each descriptor's buffer
// takes its share, and it is written back in the queue's generation (legacy;
// extended with RFCTL bit 15; advanced with a SRRCTL descriptor type not 0).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

inline constexpr uint64_t kRctl = 0x0100;
inline constexpr uint32_t kRctlEnable = 1u << 1;
inline constexpr unsigned kRctlLoopbackShift = 6;
inline constexpr uint32_t kRctlLoopbackMask = 3u << kRctlLoopbackShift;
inline constexpr uint32_t kRctlMacLoopback = 1u << kRctlLoopbackShift;
inline constexpr uint64_t kTctl = 0x0400;
inline constexpr uint32_t kTctlEnable = 1u << 1;
inline constexpr uint64_t kRfctl = 0x5008;
inline constexpr uint32_t kRfctlExtendedStatus = 1u << 15;
inline constexpr uint32_t kDmaQueueEnable = 1u << 25;
inline constexpr uint32_t kTxArbitrationEnable = 1u << 10;
inline constexpr unsigned kMaxDmaQueues = 16;

enum class DmaDirection { kReceive, kTransmit };
enum class QueueRegister {
    kBaseLow,
    kBaseHigh,
    kLength,
    kSrrctl,  // receive only
    kHead,
    kTail,
    kControl,
    kWritebackLow,  // transmit only
    kWritebackHigh,
    kArbitration,  // transmit queues 0-3 only
};
// The offset of queue `queue`'s register (0x100 apart below queue 4, 0x40 apart from it on); with `vz101` transmit
// queue 0's head and tail are 0x0430 and 0x0438.
uint64_t QueueRegisterOffset(DmaDirection direction, QueueRegister reg, unsigned queue, bool vz101 = false);

enum class TxKind { kLegacy, kExtendedContext, kExtendedData, kAdvancedContext, kAdvancedData };
// By d2 & 0x20F00000.
TxKind TxKindOf(uint32_t d2);
enum class RxGeneration { kLegacy, kExtended, kAdvanced };

// How a queue is enabled: bit 25 of its queue control; transmit queues by bit 10 of 0x3840 + 0x100·q (receive
// queues always); or always.
enum class QueueEnable { kQueueControl, kTxArbitration, kAlways };

struct DmaFaults {
    // Fetched transmit descriptors complete this long after the tail write, or never.
    uint64_t doneAfterNs = 0;
    bool neverDone = false;
    // Head registers read these values; the write-back word is written as this value.
    std::optional<uint32_t> txHead;
    std::optional<uint32_t> rxHead;
    std::optional<uint32_t> headWriteback;
    // Each frame takes one receive descriptor, written back with this length.
    std::optional<uint16_t> rxLength;
};

struct DmaSetup {
    unsigned queues = 4;
    bool vz101 = false;
    QueueEnable queueEnable = QueueEnable::kQueueControl;
    unsigned loopbackQueue = 0;
    // d0 bits 0-3 and d1 of extended and advanced write-backs (0: none).
    uint8_t rssType = 0;
    uint32_t rssHash = 0;
    DmaFaults faults;
    std::string where = "dma";
};

struct TransmittedFrame {
    unsigned queue = 0;
    // Of the frame's first data descriptor: its kind and d2, d3 as fetched.
    TxKind kind = TxKind::kLegacy;
    uint32_t d2 = 0;
    uint32_t d3 = 0;
    // The context descriptor fetched just before the frame, d0-d3.
    std::optional<std::array<uint32_t, 4>> context;
    std::vector<uint8_t> bytes;
    uint64_t timeNs = 0;
};

class DmaPart : public Part {
public:
    explicit DmaPart(DmaSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    // Refuses a part claiming one of its registers' bits; keeps the others for the bits they answer.
    void Joined(Part& other) override;

    // A frame arriving for receive queue `queue`; `orDwords` are ORed into the write-back of its last descriptor.
    void Inject(unsigned queue, std::vector<uint8_t> frame, std::array<uint32_t, 4> orDwords = {});
    // Frames waiting for room in receive queue `queue`'s ring.
    size_t Waiting(unsigned queue) const;
    // Every frame transmitted, in order; device resets keep them.
    const std::vector<TransmittedFrame>& Transmitted() const { return transmitted_; }
    // Lands the completions due by `nowNs` and delivers what waits.
    void CatchUp(uint64_t nowNs);

private:
    struct Completion {
        uint64_t address = 0;  // of the descriptor
        bool setDone = false;
        uint32_t nextHead = 0;
        uint64_t dueNs = 0;
    };
    struct TxQueue {
        uint32_t fetch = 0;
        std::optional<TransmittedFrame> frame;
        std::optional<std::array<uint32_t, 4>> context;
        std::deque<Completion> completions;
    };
    struct Arrival {
        std::vector<uint8_t> bytes;
        std::array<uint32_t, 4> orDwords{};
        bool loopback = false;
    };

    struct Slot {
        DmaDirection direction = DmaDirection::kReceive;
        QueueRegister reg = QueueRegister::kBaseLow;
        unsigned queue = 0;
        bool owned = false;
    };
    uint32_t& Own(DmaDirection direction, QueueRegister reg, unsigned queue);
    uint32_t Seen(uint64_t reg, uint64_t nowNs) const;
    bool Enabled(DmaDirection direction, unsigned queue, uint64_t nowNs) const;
    uint32_t Descriptors(DmaDirection direction, unsigned queue);
    uint64_t RingBase(DmaDirection direction, unsigned queue);
    void Transmit(unsigned queue, uint64_t nowNs);
    void EndFrame(TxQueue& tx, uint64_t nowNs);
    void Settle(uint64_t nowNs);
    void Deliver(uint64_t nowNs);
    bool Receive(unsigned queue, const Arrival& frame, uint64_t nowNs);
    uint32_t BufferBytes(unsigned queue, uint64_t nowNs) const;
    RxGeneration Generation(unsigned queue, uint64_t nowNs) const;
    void Fault(DmaDirection direction, unsigned queue, const char* cause, uint64_t value, uint64_t nowNs);
    bool Due(uint64_t nowNs) const;

    DmaSetup setup_;
    // The queues' registers by offset; the owned ones' values, and the heard ones' as last written.
    std::map<uint64_t, Slot> slots_;
    std::map<uint64_t, uint32_t> own_;
    std::map<uint64_t, uint32_t> heard_;
    // The bits other parts answer of the registers heard, by offset.
    std::map<uint64_t, std::vector<std::pair<uint32_t, Part*>>> answered_;
    std::vector<TxQueue> tx_;
    std::vector<std::deque<Arrival>> rx_;
    std::vector<TransmittedFrame> transmitted_;
    // Held while completions are delayed, so that a program polling memory sees them land.
    std::shared_ptr<VirtualClock::Observer> clockObserver_;
};

// The controller's "dma" part, or null.
DmaPart* FindDma(Controller& controller);

// The description objects of the "dma" option, for the documentation check.
std::span<const description::ObjectKeys* const> DmaObjects();
// The part from the "dma" option.
std::shared_ptr<Part> LoadDma(const description::json& options, const std::string& where);

}  // namespace sim::gbe
