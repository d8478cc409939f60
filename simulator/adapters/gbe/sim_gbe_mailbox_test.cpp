// The gigabit controller's "mailbox" part driven by hand, from each side: locks, read-to-clear and write-1-to-clear
// bits, the scripted partner's messages, acknowledges and replies with their times, the VF's reset and its link to
// the PF function's reset events, the record and the refused descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_mailbox.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;

// These offsets and bits are spelled out again instead of being taken from sim_gbe_mailbox.h, so a
// changed constant there fails the tests rather than moving both sides together.
constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kVfControl = 0x0C40;
constexpr uint64_t kMemory = 0x0800;
constexpr uint64_t kCause = 0x0C80;
constexpr uint64_t kResets = 0x0C88;
constexpr uint32_t kDeviceReset = 1u << 26;

// Consecutive dwords: VF 1 is at 0x0C04 and VF 15 at 0x0C3C, the last one below the VF side's own
// control at 0x0C40.
uint64_t PfControl(unsigned n) {
    return 0x0C00 + 4 * n;
}
// `word` must stay below 16, since a VF's 64 bytes hold 16 dwords and word 16 would be word 0 of
// the next VF. VF 2, word 1 is 0x0800 + 128 + 4 = 0x0884.
uint64_t PfMemory(unsigned n, unsigned word) {
    return 0x0800 + 64 * n + 4 * word;
}

// The tests count simulated time from Bind and advance it with Wait. Their expectations to the
// microsecond rely on register reads and writes taking no simulated time.
class GbeMailboxTest : public sim_gbe_test::GbeFixture {
protected:
    // Takes only the value of the "mailbox" key and wraps it into the model's options. Table tests
    // call it once per case and expect refusal counts, locks and script times to start afresh.
    void Bind(const std::string& mailbox) { BindGbe(json::parse(R"({"mailbox": )" + mailbox + "}")); }
    std::vector<uint32_t> Words(uint64_t first, unsigned count) {
        std::vector<uint32_t> words;
        for (unsigned i = 0; i < count; ++i) words.push_back(Read32(first + 4 * i));
        return words;
    }
    // The VF sends `words` as its driver does: lock, words, request.
    void VfSend(const std::vector<uint32_t>& words) {
        // The grant is not checked, so this suits scripts that do not refuse the lock. The final
        // write carries bit 0 without bit 2, so the request also gives the lock up; were it kept,
        // the scripted PF's reply would have to wait.
        Write32(kVfControl, 0x4);
        for (size_t i = 0; i < words.size(); ++i) Write32(kMemory + 4 * i, words[i]);
        Write32(kVfControl, 0x1);
    }
    std::vector<sim::Event> Messages() { return machine_->GetRecord().OfKind("gbe_mailbox_message"); }
};

// Message data is recorded lowest byte first, so 0x80000001 becomes 01 00 00 80. The shift count
// is 8 * i, because * binds tighter than >>.
std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (const uint32_t word : words) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> 8 * i));
    }
    return bytes;
}

TEST_F(GbeMailboxTest, LockIsGrantedUnlessThePartnerHoldsTheBuffer) {
    const struct {
        const char* mailbox;
        uint64_t control;
        uint32_t lock;
        std::vector<bool> granted;  // attempt by attempt, each released before the next
    } cases[] = {
        {R"({"side": "vf"})", kVfControl, 0x4, {true, true}},
        {R"({"side": "vf", "pf": {"lock": {"refusals": 2}}})", kVfControl, 0x4, {false, false, true, true}},
        {R"({"side": "vf", "pf": {"lock": {"never": true}}})", kVfControl, 0x4, {false, false, false}},
        {R"({"side": "pf", "vfs": [{}]})", PfControl(0), 0x8, {true, true}},
        {R"({"side": "pf", "vfs": [{}, {"lock": {"refusals": 1}}]})", PfControl(1), 0x8, {false, true}},
        {R"({"side": "pf", "vfs": [{"lock": {"never": true}}]})", PfControl(0), 0x8, {false, false}},
    };
    // Refusals are counted per buffer: with "refusals": 2 attempts 0 and 1 read back 0 and
    // attempts 2 and 3 are granted, and in the case with two VFs only VF 1's control refuses.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mailbox);
        Bind(each.mailbox);
        for (size_t attempt = 0; attempt < each.granted.size(); ++attempt) {
            SCOPED_TRACE(attempt);
            // A lock write reports nothing itself; the holder learns the outcome by reading the
            // bit back, which is how a driver has to test for it.
            Write32(each.control, each.lock);
            EXPECT_EQ(Read32(each.control) & each.lock, each.granted[attempt] ? each.lock : 0u);
            if (each.granted[attempt]) {
                Write32(each.control, each.lock);
                EXPECT_EQ(Read32(each.control) & each.lock, each.lock) << "held: a second lock write keeps it";
            }
            // The release makes the next round a new attempt. It is written after a refused
            // attempt too, where it must change nothing.
            Write32(each.control, 0);
            EXPECT_EQ(Read32(each.control) & each.lock, 0u) << "a write without the bit gives it up";
        }
    }
}

TEST_F(GbeMailboxTest, VfResetSetsBit6ThenBit7ReadOnce) {
    const struct {
        const char* mailbox;
        uint64_t doneUs;  // 0: never
    } cases[] = {
        {R"({"side": "vf"})", 1000},
        {R"({"side": "vf", "reset_done_us": 40})", 40},
        {R"({"side": "vf", "reset_never_done": true})", 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mailbox);
        Bind(each.mailbox);
        // The whole register is compared, not single bits, so a stray message, acknowledge or lock
        // bit would also fail here and below.
        EXPECT_EQ(Read32(kVfControl), 0u) << "no reset before the first";
        // Takes the lock so that the first reset has one to drop. The second round starts without
        // it and shows that bits 6 and 7 work again after a completed reset.
        Write32(kVfControl, 0x4);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            Write32(kCtrl, kDeviceReset);
            EXPECT_EQ(Read32(kVfControl), 0x40u) << "in progress, the lock gone";
            if (each.doneUs == 0) {
                // One simulated second, a thousand times the default reset time. The second round
                // then resets a function whose first reset is still in progress.
                Wait(1'000'000);
                EXPECT_EQ(Read32(kVfControl), 0x40u);
                continue;
            }
            // Stops one microsecond short to pin the edge: with 40 us the register still reads
            // 0x40 at 39 us and 0x80 at 40 us. The default of 1000 us is kDefaultVfResetNs.
            Wait(each.doneUs - 1);
            EXPECT_EQ(Read32(kVfControl), 0x40u);
            Wait(1);
            EXPECT_EQ(Read32(kVfControl), 0x80u) << "done: bit 6 clear, bit 7 set";
            EXPECT_EQ(Read32(kVfControl), 0u) << "bit 7 clears when read";
        }
    }
}

TEST_F(GbeMailboxTest, ScriptedPfAnswersEachRequestByType) {
    const std::vector<uint32_t> zeros15(15, 0);
    // The multicast, VLAN and frame size replies fill the whole buffer: the type word, then 15
    // zeros.
    auto sixteen = [&](uint32_t first) {
        std::vector<uint32_t> words{first};
        words.insert(words.end(), zeros15.begin(), zeros15.end());
        return words;
    };
    // Word 0 of a built reply is the request's low 16 bits with bit 31 for an acknowledge or bit
    // 30 for a refusal, so request 0x00020003 gives 0x80000003 and its upper half is dropped.
    // Addresses are packed lowest byte first: 00 1b 21 4d 5e 6f becomes 0x4D211B00 and 0x6F5E.
    // Words given in the script go out unchanged, without either bit, and type 7, which the PF
    // does not know, gets the acknowledge alone.
    const struct {
        const char* pf;
        std::vector<uint32_t> request;
        std::vector<uint32_t> reply;  // empty: none
    } cases[] = {
        {R"({})", {0x00000001}, {0x80000001, 0x00000002, 0x0100}},
        {R"({"answers": {"reset": {"address": "00 1b 21 4d 5e 6f"}}})", {0x00000001}, {0x80000001, 0x4D211B00, 0x6F5E}},
        {R"({"answers": {"reset": {"reply": "nack", "address": "001b214d5e6f"}}})",
         {0x00000001},
         {0x40000001, 0x4D211B00, 0x6F5E}},
        {R"({"answers": {"reset": {"reply": "none"}}})", {0x00000001}, {}},
        {R"({})", {0x00000002, 0x4D211B00, 0x6F5E}, {0x80000002, 0x4D211B00, 0x6F5E}},
        {R"({"answers": {"set_address": {"reply": "nack"}}})",
         {0x00000002, 0x4D211B00, 0x6F5E},
         {0x40000002, 0x4D211B00, 0x6F5E}},
        {R"({})", {0x00020003, 0x03410123}, sixteen(0x80000003)},
        {R"({})", {0x00010004, 100}, sixteen(0x80000004)},
        {R"({})", {0x00000005, 1518}, sixteen(0x80000005)},
        {R"({})", {0x00030006}, {0x80000006}},
        {R"({"answers": {"promiscuous": {"reply": "nack"}}})", {0x00010006}, {0x40000006}},
        {R"({"answers": {"promiscuous": {"words": [6]}}})", {0x00010006}, {0x00000006}},
        {R"({})", {0x00000007}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.pf) + " type " + std::to_string(each.request[0] & 0xFFFF));
        Bind(std::string(R"({"side": "vf", "pf": )") + each.pf + "}");
        // The fill tells words the reply wrote from words it left alone. It also makes the zeros
        // of a 16-word reply count, as they must replace 0xEEEEEEEE.
        for (unsigned i = 0; i < 16; ++i) Write32(kMemory + 4 * i, 0xEEEEEEEE);
        VfSend(each.request);
        // Read once and kept: bits 4 and 5 clear when read, so a second read for the other bit
        // would find it gone. Both delays default to 0, so the acknowledge and the reply are
        // already there.
        const uint32_t control = Read32(kVfControl);
        EXPECT_EQ(control & 0x20, 0x20u) << "acknowledged";
        if (each.reply.empty()) {
            EXPECT_EQ(control & 0x10, 0u);
            EXPECT_EQ(Read32(kMemory), each.request[0]) << "the buffer left as the VF wrote it";
            continue;
        }
        EXPECT_EQ(control & 0x10, 0x10u);
        EXPECT_EQ(Words(kMemory, static_cast<unsigned>(each.reply.size())), each.reply);
        // A 16-word reply leaves no filled word to look at.
        if (each.reply.size() < 16) {
            EXPECT_EQ(Read32(kMemory + 4 * 15), 0xEEEEEEEEu) << "only the reply's words";
        }
    }
}

TEST_F(GbeMailboxTest, ScriptedPfAcknowledgesAndRepliesAfterTheirDelays) {
    // The second case puts the acknowledge after the reply, which shows that the two delays both
    // run from the request and not one after the other.
    const struct {
        const char* answer;
        uint64_t ackUs;  // UINT64_MAX: never
        uint64_t replyUs;
    } cases[] = {
        {R"({"ack_us": 30, "reply_us": 200})", 30, 200},
        {R"({"ack_us": 300, "reply_us": 20})", 300, 20},
        {R"({"never_acks": true, "reply_us": 50})", UINT64_MAX, 50},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.answer);
        Bind(std::string(R"({"side": "vf", "pf": {"answers": {"vlan": )") + each.answer + "}}}");
        VfSend({0x00010004, 100});
        uint32_t seen = 0;
        // Polling each microsecond works because a read clears the bits: a bit shows up in one
        // poll only, and a second appearance would fail the time check. 400 us lies beyond the
        // longest delay of 300.
        for (uint64_t us = 0; us <= 400; ++us) {
            const uint32_t control = Read32(kVfControl);
            if ((control & 0x20) != 0) {
                // With UINT64_MAX as the expected time no poll can match, so an acknowledge from
                // the "never_acks" case fails here.
                EXPECT_EQ(us, each.ackUs) << "bit 5 once, at its time";
            }
            if ((control & 0x10) != 0) {
                EXPECT_EQ(us, each.replyUs) << "bit 4 once, at its time";
                EXPECT_EQ(Read32(kMemory), 0x80000004u);
            }
            // Until the reply lands the buffer still holds the VF's own request, even once the
            // acknowledge has come.
            if (us < each.replyUs) {
                EXPECT_EQ(Read32(kMemory), 0x00010004u);
            }
            // The checks inside the loop only run when a bit appears. Collecting the bits lets the
            // last check catch one that never came.
            seen |= control;
            Wait(1);
        }
        EXPECT_EQ(seen & 0x30, each.ackUs == UINT64_MAX ? 0x10u : 0x30u);
    }
}

TEST_F(GbeMailboxTest, PfWordsWaitWhileTheVfHoldsTheBuffer) {
    // Due at 100 us, while the VF holds the buffer from 0 to 160 us.
    Bind(R"({"side": "vf", "pf": {"unsolicited": [{"at_us": 100, "words": ["0x20000000", 7]}]}})");
    Write32(kVfControl, 0x4);
    Write32(kMemory, 0x00010006);
    Wait(150);
    EXPECT_EQ(Read32(kVfControl), 0x4u) << "held: no PF message";
    EXPECT_EQ(Read32(kMemory), 0x00010006u);
    // Bit 2 is written along with the request, so the lock stays. An acknowledge needs no buffer
    // and comes at once (0x20 beside the lock's 0x04), whereas the reply needs it and queues
    // behind the words due at 100 us.
    Write32(kVfControl, 0x5);
    EXPECT_EQ(Read32(kVfControl), 0x24u) << "a request keeping the lock: acknowledged, its reply waits";
    Wait(10);
    // A write of the acknowledge bit without bit 2 releases the buffer. The waiting messages land
    // in due order: 0x20000000, 7 first, then the one-word reply, which replaces word 0 only and
    // leaves the 7. Both raise the same bit 4, so a single 0x10 is read.
    Write32(kVfControl, 0x2);
    EXPECT_EQ(Read32(kVfControl), 0x10u) << "given up: the PF's words land";
    EXPECT_EQ(Words(kMemory, 2), (std::vector<uint32_t>{0x80000006, 7})) << "the later words over the earlier";
    const auto messages = Messages();
    // The request and the two PF messages; the VF's acknowledge write adds no entry. The record
    // keeps the words that were overwritten in the buffer before they could be read.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].data, Bytes({0x00010006}));
    EXPECT_EQ(messages[1].data, Bytes({0x20000000, 7}));
    EXPECT_EQ(messages[2].data, Bytes({0x80000006}));
    // The request went out at 150 us and the release came at 160 us. The waiting words are stamped
    // with the release, not with their due time of 100 us.
    EXPECT_EQ(messages[1].timeNs - messages[0].timeNs, 10'000u) << "both land at the release";
    EXPECT_EQ(messages[2].timeNs, messages[1].timeNs);
}

TEST_F(GbeMailboxTest, UnsolicitedWordsLandAtTheirTimeAndOutliveAReset) {
    Bind(R"({"side": "vf", "reset_done_us": 10,
        "pf": {"answers": {"reset": {"reply_us": 500}}, "unsolicited": [{"at_us": 300, "words": ["0x20000000"]}]}})");
    // At 0 us; the reply is due at 500 us. The reset at 100 us falls between, so the request is
    // already acknowledged but not yet answered.
    VfSend({0x00000001});
    Wait(100);
    EXPECT_EQ(Read32(kVfControl), 0x20u);
    Write32(kCtrl, kDeviceReset);
    // Brings the time to 299 us, past the reset's end at 110 us and one microsecond before the
    // script's own words.
    Wait(199);
    EXPECT_EQ(Read32(kVfControl), 0x80u);
    Wait(1);
    EXPECT_EQ(Read32(kVfControl), 0x10u);
    EXPECT_EQ(Read32(kMemory), 0x20000000u);
    // Brings the time to 1300 us, well past the dropped reply's 500 us, so a reply that had
    // survived the reset would have shown as bit 4 and changed word 0.
    Wait(1000);
    EXPECT_EQ(Read32(kVfControl), 0u) << "the reset dropped the reply to the earlier request";
    EXPECT_EQ(Read32(kMemory), 0x20000000u);
}

TEST_F(GbeMailboxTest, EveryMessageIsRecordedBothWays) {
    Bind(R"({"side": "vf", "vf": 3, "pf": {"answers": {"reset": {"address": "001b214d5e6f", "reply_us": 7}}}})");
    Wait(5);
    VfSend({0x00000001});
    Wait(20);
    // This read comes 20 us after the request and 13 us after the reply landed. The difference of
    // 7000 ns checked below therefore separates the landing time from the time of the read.
    Read32(kVfControl);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].arguments, (std::vector<std::string>{"vf_to_pf", "3"}));
    // Four bytes for one word: the record holds the words written for this message, not the whole
    // 16-dword buffer.
    EXPECT_EQ(messages[0].data, (std::vector<uint8_t>{0x01, 0, 0, 0}));
    EXPECT_EQ(messages[0].subject, "0000:03:00.0");
    EXPECT_EQ(messages[1].arguments, (std::vector<std::string>{"pf_to_vf", "3"}));
    // Three words, twelve bytes; the two zeros at the end are the upper half of the word with the
    // last two address bytes.
    EXPECT_EQ(messages[1].data, (std::vector<uint8_t>{0x01, 0, 0, 0x80, 0x00, 0x1B, 0x21, 0x4D, 0x5E, 0x6F, 0, 0}));
    EXPECT_EQ(messages[1].timeNs - messages[0].timeNs, 7000u) << "stamped when it landed, not when seen";
}

TEST_F(GbeMailboxTest, PfSideScriptedVfSendsAcknowledgesAndResets) {
    Bind(R"({"side": "pf", "vfs": [{}, {"messages": [{"at_us": 50, "words": [1]}], "ack_us": 25, "reset_us": 80},
        {"never_acks": true}]})");
    // VF 1's script from Bind: message at 50 us, reset event at 80 us, and an acknowledge 25 us
    // after whatever the PF sends it.
    Wait(49);
    EXPECT_EQ(Read32(kCause), 0u);
    Wait(1);
    EXPECT_EQ(Read32(kCause), 0x2u) << "VF 1's message";
    EXPECT_EQ(Read32(PfMemory(1, 0)), 1u);
    EXPECT_EQ(Read32(PfMemory(0, 0)), 0u);
    // Bit 0 belongs to VF 0, which sent nothing. Clearing one VF's cause must not lose another's.
    Write32(kCause, 0x1);
    EXPECT_EQ(Read32(kCause), 0x2u) << "a bit written 0 stays";
    Write32(kCause, 0x2);
    EXPECT_EQ(Read32(kCause), 0u) << "written 1: clear";

    // Both VFs get the same message at 50 us, so the cause register afterwards differs only by
    // their scripts.
    for (const unsigned vf : {1u, 2u}) {
        Write32(PfControl(vf), 0x8);
        Write32(PfMemory(vf, 0), 0x80000001);
        Write32(PfMemory(vf, 1), 0x4D211B00);
        // Bit 0 without bit 3 sends and releases in one write, the mirror of what VfSend does. The
        // sent bit does not stay set either, so the register reads 0.
        Write32(PfControl(vf), 0x1);
        EXPECT_EQ(Read32(PfControl(vf)), 0u) << "sent: the lock given up";
    }
    // Reaches 74 us, one before the acknowledge at 50 + 25 = 75 us, which then sets bit 16 + 1,
    // that is 0x20000.
    Wait(24);
    EXPECT_EQ(Read32(kCause), 0u);
    Wait(1);
    EXPECT_EQ(Read32(kCause), 0x20000u) << "VF 1 acknowledged; VF 2 never does";
    // Clears the acknowledge, so that the final check of both registers can only see something
    // that happened a second time.
    Write32(kCause, 0xFFFFFFFF);
    EXPECT_EQ(Read32(kResets), 0u);
    Wait(5);
    EXPECT_EQ(Read32(kResets), 0x2u);
    Write32(kResets, 0x2);
    EXPECT_EQ(Read32(kResets), 0u);
    Wait(1000);
    EXPECT_EQ(Read32(kResets) | Read32(kCause), 0u) << "each happens once";

    const auto messages = Messages();
    // One message from VF 1 and two from the PF. The acknowledge and the reset event are not
    // messages and add no entry.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].arguments, (std::vector<std::string>{"vf_to_pf", "1"}));
    EXPECT_EQ(messages[0].data, Bytes({1}));
    EXPECT_EQ(messages[1].arguments, (std::vector<std::string>{"pf_to_vf", "1"}));
    EXPECT_EQ(messages[1].data, Bytes({0x80000001, 0x4D211B00}));
    EXPECT_EQ(messages[2].arguments, (std::vector<std::string>{"pf_to_vf", "2"}));
}

TEST_F(GbeMailboxTest, PfSideVfMessageWaitsForThePfLockAndOnlyItsVfsAreClaimed) {
    Bind(R"({"side": "pf", "vfs": [{"messages": [{"at_us": 10, "words": [3, 4]}]}]})");
    // Held from 0 us, so the VF's words due at 10 us must wait, just as the PF's words do on the
    // other side.
    Write32(PfControl(0), 0x8);
    Wait(20);
    EXPECT_EQ(Read32(kCause), 0u);
    // Writing the acknowledge bit without bit 3 gives the lock up, and the VF's message lands at
    // that moment.
    Write32(PfControl(0), 0x2);
    EXPECT_EQ(Read32(kCause), 0x1u);
    EXPECT_EQ(Words(PfMemory(0, 0), 2), (std::vector<uint32_t>{3, 4}));
    Write32(PfControl(1), 0x8);
    EXPECT_EQ(Read32(PfControl(1)), 0x8u) << "VF 1 not scripted: a plain register";
    // Writes 1 to all bits but VF 0's. Its cause must survive, and the ones written for the other
    // VFs must not be stored.
    Write32(kCause, 0xFFFFFFFE);
    EXPECT_EQ(Read32(kCause), 0x1u) << "bits of VFs not scripted stay 0";
}

TEST_F(GbeMailboxTest, PfDeviceResetDropsThePfLocks) {
    Bind(R"({"side": "pf", "vfs": [{"reset_us": 5}]})");
    Write32(PfControl(0), 0x8);
    // Passes the reset event's time of 5 us without reading it. The event must then outlive the
    // PF's own reset although no one had looked at it yet.
    Wait(10);
    Write32(kCtrl, kDeviceReset);
    EXPECT_EQ(Read32(PfControl(0)), 0u);
    EXPECT_EQ(Read32(kResets), 0x1u) << "the VF's reset event stays";
}

// A PF function (0000:03:00.0) and a VF function (0000:03:10.0), each with its own "gbe".
class GbeMailboxLinkTest : public ::testing::Test {
protected:
    static constexpr sim::PciAddress kPf{.bus = 3};
    // Device 16 is written 10 in the hexadecimal address text, as in 0000:03:10.0.
    static constexpr sim::PciAddress kVf{.bus = 3, .device = 16};

    // Replaces the machine and installs both functions without a model, so that each test picks
    // the order in which the models are bound. The table tests call it again for each case to drop
    // the previous case's models and events.
    void SetUp() override {
        machine_ = &sim::Reset();
        pfFunction_ = Install(kPf, 0xF7C00000);
        vfFunction_ = Install(kVf, 0xF7E00000);
    }
    // Both BARs are 0x20000 bytes, and the two base addresses are 0x200000 apart, so they do not
    // overlap.
    std::shared_ptr<sim::PciFunction> Install(sim::PciAddress address, uint64_t bar) {
        auto function = sim::InstallPciFunction(*machine_, address, sim_gbe_test::kVendor, sim_gbe_test::kDevice);
        function->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = bar, .size = 0x20000});
        return function;
    }
    // Returns the controller itself, so these tests read and write registers directly on it,
    // without mapping the BAR. The cast gives null if the bound model is not a Controller.
    static std::shared_ptr<sim::gbe::Controller> Bind(sim::PciFunction& function, const std::string& mailbox) {
        return std::dynamic_pointer_cast<sim::gbe::Controller>(
            sim::BindAdapter(function, 0, "gbe", json::parse(R"({"mailbox": )" + mailbox + "}")));
    }
    // The address text must match kPf; otherwise the link names a function these tests do not
    // install.
    static std::string LinkedVf(unsigned vf) {
        return R"({"side": "vf", "vf": )" + std::to_string(vf) + R"(, "pf_function": "0000:03:00.0"})";
    }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<sim::PciFunction> pfFunction_;
    std::shared_ptr<sim::PciFunction> vfFunction_;
};

TEST_F(GbeMailboxLinkTest, VfDeviceResetRaisesThePfResetEventOfItsNumber) {
    const struct {
        unsigned vf;
        bool pfBoundFirst;
    } cases[] = {{0, true}, {5, true}, {15, true}, {2, false}};
    // The PF side scripts VF 0 only, so numbers 5, 15 and 2 check that the event register takes a
    // linked VF beyond the script. The last case binds the VF before its PF has any model, which
    // works because the PF side is looked up at each reset.
    for (const auto& each : cases) {
        SCOPED_TRACE("vf " + std::to_string(each.vf) + (each.pfBoundFirst ? ", pf bound first" : ", vf bound first"));
        SetUp();
        std::shared_ptr<sim::gbe::Controller> pf;
        if (each.pfBoundFirst) pf = Bind(*pfFunction_, R"({"side": "pf", "vfs": [{}]})");
        const auto vf = Bind(*vfFunction_, LinkedVf(each.vf));
        if (!each.pfBoundFirst) pf = Bind(*pfFunction_, R"({"side": "pf", "vfs": [{}]})");
        const uint32_t bit = 1u << each.vf;
        EXPECT_EQ(pf->Read(kResets, 4), 0u);
        vf->Write(kCtrl, 4, kDeviceReset);
        EXPECT_EQ(pf->Read(kResets, 4), bit) << "even for a VF the PF side does not script";
        EXPECT_EQ(vf->Read(kVfControl, 4), 0x40u) << "the VF's own reset as ever";
        // A reset is reported in the event register alone, not as a message or acknowledge in the
        // cause register.
        EXPECT_EQ(pf->Read(kCause, 4), 0u);
        pf->Write(kResets, 4, ~bit);
        EXPECT_EQ(pf->Read(kResets, 4), bit) << "other bits written 1 leave it";
        pf->Write(kResets, 4, bit);
        EXPECT_EQ(pf->Read(kResets, 4), 0u) << "written 1: clear";
        // The alias is a second way to the same reset bit, and a reset through it must reach the
        // PF as well. The event was cleared just before, so the bit read next can only be new.
        vf->Write(sim::gbe::kCtrlAlias, 4, kDeviceReset);
        EXPECT_EQ(pf->Read(kResets, 4), bit) << "every reset raises it again";
    }
}

TEST_F(GbeMailboxLinkTest, ResetReachingNoPfSideRaisesNothing) {
    // Unlinked, a PF side not bound yet, and a PF function whose gbe has no PF side (bound after the VF).
    const struct {
        const char* vf;
        const char* pf;  // null: no model on the PF function at the reset
    } cases[] = {
        {R"({"side": "vf"})", R"({"side": "pf", "vfs": [{}]})"},
        {R"({"side": "vf", "pf_function": "0000:03:00.0"})", nullptr},
        {R"({"side": "vf", "pf_function": "0000:03:00.0"})", R"({"side": "vf"})"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vf);
        SetUp();
        const auto vf = Bind(*vfFunction_, each.vf);
        auto pf = each.pf ? Bind(*pfFunction_, each.pf) : nullptr;
        // The VF's own reset must go ahead whether or not a PF side hears of it.
        vf->Write(kCtrl, 4, kDeviceReset);
        EXPECT_EQ(vf->Read(kVfControl, 4), 0x40u);
        // Only the case without a model gets here: the PF side is bound after the reset and must
        // start with no event, as the reset is not queued for it.
        if (!pf) pf = Bind(*pfFunction_, R"({"side": "pf", "vfs": [{}]})");
        EXPECT_EQ(pf->Read(kResets, 4), 0u) << "a reset before the PF side was there is not kept for it";
    }
}

// Both functions described, the PF's "gbe" entry `pfOptions` before or after the VF's, the VF's mailbox linked.
std::string LinkedDescription(const std::string& pfOptions, bool pfFirst, const std::string& pfFunction) {
    const std::string pf = R"({"address": "0000:03:00.0", "model": "gbe", "model_options": )" + pfOptions + "}";
    // The VF number is fixed at 1, so a reset that reaches the PF shows as 0x2. `pfFunction` is
    // free text and may name a function that the description does not contain.
    const std::string vf = R"({"address": "0000:03:10.0", "model": "gbe", "model_options": {"mailbox":
        {"side": "vf", "vf": 1, "pf_function": ")" +
                           pfFunction + R"("}}})";
    return R"({"pci": [
        {"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x7a66", "hex": "0600", "at": 4,
         "bars": [{"kind": "mem32", "address": "0xf7c00000", "size": "0x20000"}]},
        {"address": "0000:03:10.0", "vendor": "0x1e7c", "device": "0x7a66", "hex": "0600", "at": 4,
         "bars": [{"kind": "mem32", "address": "0xf7e00000", "size": "0x20000"}]}],
        "adapters": [)" +
           (pfFirst ? pf + ", " + vf : vf + ", " + pf) + "]}";
}

TEST(GbeMailboxLinkDescription, DescribedVfResetReachesThePfInEitherOrder) {
    // With the VF first, its link names a function whose model is not yet loaded, so loading must
    // not refuse the link at that point.
    for (const bool pfFirst : {true, false}) {
        SCOPED_TRACE(pfFirst ? "pf first" : "vf first");
        sim::Machine& machine = sim::Reset();
        sim::LoadDescription(
            machine, LinkedDescription(R"({"mailbox": {"side": "pf", "vfs": [{}, {}]}})", pfFirst, "0000:03:00.0"));
        // Goes through mapped physical memory, as a driver would, instead of calling the
        // controller. The 0x1000 bytes mapped cover the highest register used, 0x0C88.
        auto* pf = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x1000, true));
        auto* vf = static_cast<uint8_t*>(machine::MapPhysical(0xF7E00000, 0x1000, true));
        ASSERT_NE(pf, nullptr);
        ASSERT_NE(vf, nullptr);
        EXPECT_EQ(machine::Load32(pf + kResets), 0u);
        machine::Store32(vf + kCtrl, kDeviceReset);
        EXPECT_EQ(machine::Load32(pf + kResets), 0x2u);
        machine::UnmapPhysical(pf, 0x1000);
        machine::UnmapPhysical(vf, 0x1000);
    }
}

TEST(GbeMailboxLinkDescription, RefusesALinkToNoPfSide) {
    // The first two cases have a gbe model on the PF function but no PF side in it. Binding by
    // hand accepts a link like that, as ResetReachingNoPfSideRaisesNothing shows; loading a
    // description refuses it.
    const struct {
        const char* pfOptions;
        const char* pfFunction;
        const char* message;
    } cases[] = {
        {R"({})", "0000:03:00.0", "the gbe model of 0000:03:00.0 has no pf side \"mailbox\""},
        {R"({"mailbox": {"side": "vf"}})", "0000:03:00.0", "has no pf side"},
        {R"({"mailbox": {"side": "pf", "vfs": [{}]}})", "0000:04:00.0", "no function 0000:04:00.0 on the machine"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.pfOptions);
        sim::Machine& machine = sim::Reset();
        try {
            sim::LoadDescription(machine, LinkedDescription(each.pfOptions, true, each.pfFunction));
            // Reached only when loading did not throw, which the catch block alone would let pass
            // unnoticed.
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(each.message), std::string::npos) << what;
            // The error must also name the option at fault, so that it can be found in a
            // description with several adapters.
            EXPECT_NE(what.find("mailbox.pf_function"), std::string::npos) << what;
        }
    }
}

TEST(GbeMailboxLoad, RefusesMalformedOptions) {
    const struct {
        const char* options;
        const char* message;
    } cases[] = {
        {R"({})", "expected \"pf\" or \"vf\""},
        {R"({"side": "both"})", "expected \"pf\" or \"vf\""},
        {R"({"side": "pf"})", "needs \"vfs\""},
        {R"({"side": "pf", "vfs": []})", "1 to 16 VFs"},
        {R"({"side": "pf", "vfs": [{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}]})", "1 to 16 VFs"},
        {R"({"side": "pf", "vfs": [{}], "pf": {}})", "only for the vf side"},
        {R"({"side": "vf", "vfs": [{}]})", "only for the pf side"},
        {R"({"side": "vf", "vf": 16})", "part.vf"},
        {R"({"side": "vf", "reset_done_us": 5, "reset_never_done": true})", "exclude each other"},
        {R"({"side": "vf", "colour": 1})", "colour"},
        {R"({"side": "pf", "vfs": [{"ack_us": 1, "never_acks": true}]})", "exclude each other"},
        {R"({"side": "pf", "vfs": [{"messages": [{"at_us": 1}]}]})", "needs \"words\""},
        {R"({"side": "pf", "vfs": [{"messages": [{"words": []}]}]})", "1 to 16 words"},
        {R"({"side": "pf", "vfs": [{"messages": [{"words": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}]}]})", "1 to 16 words"},
        {R"({"side": "pf", "vfs": [{"messages": [{"words": ["0x100000000"]}]}]})", "words[0]"},
        {R"({"side": "pf", "vfs": [{"lock": {"refusals": 1, "never": true}}]})", "exclude each other"},
        {R"({"side": "vf", "pf": {"answers": {"stats": {}}}})", "unknown message type name"},
        {R"({"side": "vf", "pf": {"answers": {"reset": {"reply": "maybe"}}}})", "\"ack\", \"nack\" or \"none\""},
        {R"({"side": "vf", "pf": {"answers": {"reset": {"reply": "ack", "words": [1]}}}})", "exclude each other"},
        {R"({"side": "vf", "pf": {"answers": {"vlan": {"address": "001b214d5e6f"}}}})", "only the reset reply"},
        {R"({"side": "vf", "pf": {"answers": {"reset": {"address": "001b214d5e"}}}})", "expected 6 hex bytes"},
        {R"({"side": "vf", "pf": {"answers": {"reset": {"address": 5}}}})", "expected 6 hex bytes"},
        {R"({"side": "vf", "pf": {"unsolicited": {}}})", "expected an array"},
        {R"({"side": "vf", "pf": {"lock": {"refusals": -1}}})", "refusals"},
        {R"({"side": "pf", "vfs": [{}], "pf_function": "0000:03:00.0"})", "only for the vf side"},
        {R"({"side": "vf", "pf_function": "03:00.0"})", "expected a PCI address in the form 0000:03:00.0"},
        {R"({"side": "vf", "pf_function": 3})", "expected a PCI address"},
        {R"({"side": "vf", "pf_function": "0000:03:00.0"})", "no function 0000:03:00.0 on the machine"},
    };
    // Leaves the machine without PCI functions. The last case depends on it: its address is well
    // formed and is refused only because no function is there.
    sim::Reset();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.options);
        // Calls the loader without a controller, so the refusals come from reading the options.
        // Each message is a fragment of the expected error text, and the lists of 17 VFs and 17
        // words are one over the limit of 16.
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadMailbox, each.options, each.message);
    }
}

}  // namespace
