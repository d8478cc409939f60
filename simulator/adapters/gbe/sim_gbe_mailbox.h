// The "mailbox" part of the gigabit controller: the PF/VF mailboxes, from one side, the other side scripted.
// - The physical function's side: for VF n, control 0x0C00 + 4n (bit 0 message sent, bit 1 acknowledge, bit 3
//   the PF's lock, refused while the VF holds the buffer), the VF interrupt cause 0x0C80 (bit n VF n sent a
//   message, bit 16 + n VF n acknowledged) and the VF reset events 0x0C88 (bit n), both write 1 to clear, and the
//   16 dwords at 0x0800 + 64n. Each VF is a script: messages at set times, acknowledges a delay after the PF's
//   message, a lock it holds, a reset at a set time.
// - A virtual function's side: control 0x0C40 (bit 0 request, bit 1 acknowledge, bit 2 the VF's lock, bit 4 PF
//   message, bit 5 PF acknowledge, bit 6 reset in progress, bit 7 reset done; 4, 5 and 7 clear when read) and the
//   16 dwords at 0x0800. The PF is a script answering each request by its type, and sending words of its own at
//   set times. The function's device reset sets bit 6; a set time later bit 6 clears and bit 7 sets. A VF side
//   may name its PF's function: its device reset then also sets that function's PF side's reset event bit n.
// Every message either way is recorded as "gbe_mailbox_message".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"

namespace sim::gbe {

inline constexpr uint64_t kMailboxMemory = 0x0800;
inline constexpr uint64_t kMailboxMemoryStride = 64;
inline constexpr unsigned kMailboxWords = 16;
inline constexpr uint64_t kPfMailboxControl = 0x0C00;
inline constexpr uint64_t kVfMailboxControl = 0x0C40;
inline constexpr uint64_t kVfInterruptCause = 0x0C80;
inline constexpr uint64_t kVfResetEvents = 0x0C88;
inline constexpr unsigned kMostMailboxVfs = 16;

inline constexpr uint32_t kPfMessageSent = 1u << 0;
inline constexpr uint32_t kPfAcknowledge = 1u << 1;
inline constexpr uint32_t kPfLock = 1u << 3;

inline constexpr uint32_t kVfRequest = 1u << 0;
inline constexpr uint32_t kVfAcknowledge = 1u << 1;
inline constexpr uint32_t kVfLock = 1u << 2;
inline constexpr uint32_t kVfPfMessage = 1u << 4;
inline constexpr uint32_t kVfPfAcknowledge = 1u << 5;
inline constexpr uint32_t kVfResetInProgress = 1u << 6;
inline constexpr uint32_t kVfResetDone = 1u << 7;

// The default: a VF's reset is done 1 ms after its device reset.
inline constexpr uint64_t kDefaultVfResetNs = 1'000'000;

// The message types a scripted PF knows, word 0 bits 0-15.
enum class MailboxType : uint16_t {
    kReset = 1,
    kSetAddress = 2,
    kMulticast = 3,
    kVlan = 4,
    kFrameSize = 5,
    kPromiscuous = 6
};

// The partner holds the buffer: the first `refusals` lock attempts fail, or every one with `never`.
struct MailboxLock {
    unsigned refusals = 0;
    bool never = false;
};

// Words the scripted side puts in the buffer at a set time.
struct MailboxMessage {
    uint64_t atNs = 0;
    std::vector<uint32_t> words;
};

// One scripted VF, as the PF side meets it.
struct MailboxVfScript {
    std::vector<MailboxMessage> messages;
    // From a PF message until cause bit 16 + n; never with `neverAcks`.
    uint64_t ackNs = 0;
    bool neverAcks = false;
    MailboxLock lock;
    // When 0x0C88 bit n sets; none without.
    std::optional<uint64_t> resetNs;
};

enum class MailboxReply { kAck, kNack, kNone };

// How the scripted PF answers requests of one type.
struct MailboxAnswer {
    MailboxReply reply = MailboxReply::kAck;
    // Given words in place of the built reply.
    std::optional<std::vector<uint32_t>> words;
    // The reset reply's station address (words 1 and 2).
    std::array<uint8_t, 6> address{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    // From the request until bit 5 (never with `neverAcks`) and until the reply with bit 4.
    uint64_t ackNs = 0;
    bool neverAcks = false;
    uint64_t replyNs = 0;
};

struct MailboxPfScript {
    // By type; a type without an entry answers as the defaults say, one unknown is acknowledged only.
    std::map<uint16_t, MailboxAnswer> answers;
    std::vector<MailboxMessage> unsolicited;
    MailboxLock lock;
};

// The shared memory of one mailbox and the words written into it since its last message.
struct MailboxBuffer {
    std::array<uint32_t, kMailboxWords> words{};
    unsigned written = 0;
    bool locked = false;
    unsigned lockAttempts = 0;
    // Since when the buffer is free for the scripted side's words.
    uint64_t freeSinceNs = 0;
};

class PfMailboxPart : public Part {
public:
    PfMailboxPart(std::vector<MailboxVfScript> vfs, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

    // A linked VF function's device reset: reset event bit `vf` (any VF number, scripted or not).
    void RaiseVfReset(unsigned vf);

private:
    struct Vf {
        MailboxVfScript script;
        MailboxBuffer buffer;
        size_t nextMessage = 0;
        std::optional<uint64_t> ackDueNs;
        bool resetRaised = false;
    };

    void Advance(uint64_t nowNs);

    uint64_t startNs_;
    std::vector<Vf> vfs_;
    uint32_t cause_ = 0;
    uint32_t resetEvents_ = 0;
};

class VfMailboxPart : public Part {
public:
    // `pfFunction`: the PF's function, whose PF side hears of the device resets; found at each reset.
    VfMailboxPart(unsigned vf, std::optional<uint64_t> resetDoneNs, MailboxPfScript pf, uint64_t startNs,
                  std::optional<PciAddress> pfFunction = std::nullopt);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

private:
    // What the scripted PF does at `dueNs`: raise bit 5, or put `words` in the buffer and raise bit 4.
    struct Pending {
        uint64_t dueNs = 0;
        std::optional<std::vector<uint32_t>> words;
        // An answer to a request, which a reset drops; the script's own words stay.
        bool answer = false;
    };

    void Advance(uint64_t nowNs);
    void Control(uint32_t value, uint64_t nowNs);
    void Schedule(Pending pending);

    unsigned vf_;
    std::optional<uint64_t> resetDoneNs_;
    std::optional<PciAddress> pfFunction_;
    MailboxPfScript pf_;
    MailboxBuffer buffer_;
    // Kept in due order.
    std::vector<Pending> pending_;
    // Bits 4, 5 and 7 until read.
    uint32_t raised_ = 0;
    bool resetting_ = false;
    uint64_t resetSinceNs_ = 0;
};

// The description objects of the "mailbox" option, for the documentation check.
std::span<const description::ObjectKeys* const> MailboxObjects();
// The PF side of the "gbe" model on `function` of the current machine (the model answering at one of its memory
// BARs), or null.
std::shared_ptr<PfMailboxPart> PfMailboxOf(PciAddress function);
// The part from the "mailbox" option.
std::shared_ptr<Part> LoadMailbox(const description::json& options, const std::string& where);

}  // namespace sim::gbe
