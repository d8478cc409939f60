/*
 * Runs the kernel-client and attestation-client getters against simulated clients and checks the
 * status they answer, the text left in the value buffer, the error lines printed and the bytes
 * sent. The base fixture resets the simulated machine and installs a host-interface device with no
 * client on it; derived fixtures add one client, so tests on the base fixture see connects fail. A
 * test first shapes the client's state or injects a fault, then runs a getter and compares the
 * Outcome. The last fixture builds its clients from a JSON description instead, which also
 * exercises the description loader.
 */
#include "telvis/getfeature_kernel.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/vobi_api.h"
#include "common/vobi_devids.h"
#include "machine/machine.h"
#include "simulator/host_interface/sim_attestation_client.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_test_support.h"
#include "telvis/sm_bios_parser.h"
#include "telvis/telvis_reset_test_support.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"

namespace {

using sim::KernelClient;
using telvis_test::Bytes;
using telvis_test::HasErrorLine;
using telvis_test::Printed;

using getfeature_test::Getter;
using getfeature_test::Outcome;
using getfeature_test::RunOn;

using getfeature_test::kUntouched;

using telvis_test::ResetUnits;

// Simulated descriptors are handed out lowest first: a fresh open gets the
// first one only when the getters left none open.
bool NoDescriptorLeft() {
    // The probe closes what it opened, so it can be asked repeatedly. 100 is the first simulated
    // descriptor; one handle still open would push the probe to a higher number.
    const int fd = machine::Open(sim::HostInterfaceDevice::kNode, O_RDWR);
    machine::Close(fd);
    return fd == 100;
}

// Shared base of the client fixtures. Used directly, it gives a machine whose host interface
// exists but answers for neither client.
class KernelGettersTest : public testing::Test {
protected:
    // Member initialisers run before this body, so the units are reset with the fresh machine and
    // device already in place.
    KernelGettersTest() { ResetUnits(); }
    ~KernelGettersTest() override { ResetUnits(); }

    // Every path, success or failure, leaves no handle open.
    Outcome Run(Getter getter) {
        // The descriptor check sits here rather than at the end of a test, so a leaked handle is
        // reported for the getter call that left it.
        Outcome out = RunOn(getter);
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        return out;
    }

    // The messages come from the machine's record, which grows over the whole test; several runs
    // in a row are therefore compared as one list in sending order.
    std::vector<Bytes> SentTo(const sim::ClientId& id) const { return sim::SentMessages(m_.GetRecord(), id); }
    std::vector<Bytes> SentToKernel() const { return SentTo(sim::KernelClientId()); }
    std::vector<Bytes> SentToAttestation() const { return SentTo(sim::AttestationClientId()); }

    // Must stay declared before device_: members are initialised in declaration order, and Install
    // needs the machine that Reset returns.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
};

// ---- the kernel client ---------------------------------------------------------------

class KernelClientGettersTest : public KernelGettersTest {
protected:
    // The base fixture is complete before this initialiser runs, so device_ already exists when
    // the client is put on it.
    std::shared_ptr<KernelClient> kernel_ = sim::InstallKernelClient(*device_);
};

// Table test of how a reply becomes a value. Each row sets up the client, runs one getter and
// states the expected status, text and error line.
TEST_F(KernelClientGettersTest, RepliesToValues) {
    // Group and command of the rule read, the same two bytes that open the rule requests in
    // RequestsByteExact. They tell the fault which reply to cut.
    constexpr uint8_t kRules = 0x03, kReadRule = 0x02;
    struct Case {
        const char* what;
        Getter getter;
        std::function<void(KernelClient&)> shape;
        uint32_t status;
        const char* value;   // kUntouched: nothing written
        uint32_t errorLine;  // 0: nothing printed
    };
    // These helpers return closures that run later in the loop, after the helper's own parameters
    // are gone, so everything is captured by value.
    const auto rule = [](uint32_t id, Bytes data) {
        return [id, data](KernelClient& k) { k.GetInfo().rules[id] = data; };
    };
    const auto slotResult = [](uint8_t slot, uint8_t result) {
        return [slot, result](KernelClient& k) { k.GetInfo().slotResults[slot] = result; };
    };
    // The valid word takes precedence over the state: the pair (0, 1) must read "Unknown",
    // although state 1 alone would mean "Enabled".
    const auto selfTest = [](uint32_t valid, uint32_t state) {
        return [valid, state](KernelClient& k) { k.GetInfo().selfTest = {{valid, state}}; };
    };
    const auto clink = [](uint32_t state) { return [state](KernelClient& k) { k.GetInfo().clink = state; }; };
    // Applies `before` first so that the reply has proper content, then shortens the reply to this
    // one group and command to `length` bytes. A refusal then comes from the length, not from
    // missing state.
    const auto cut = [](uint8_t group, uint8_t command, size_t length, std::function<void(KernelClient&)> before) {
        return [=](KernelClient& k) {
            before(k);
            k.InjectFault(group, command, {.length = length});
        };
    };
    // Rule data is little-endian, so 78 56 34 12 must read 0x12345678. The state rows use 0x04 and
    // its complement 0xFB to show that this one bit decides. Rows that answer 32 expect
    // kUntouched: a short reply must not leave partial text in the buffer.
    const Case cases[] = {
        {"slot unused", GetSlot2SysIndIDFeature, slotResult(2, 0xE6), 0, "Unused", 0},
        {"slot index invalid", GetSlot1SysIndIDFeature, slotResult(1, 0xE4), 92, kUntouched, 92},
        {"slot in use", GetSlot3SysIndIDFeature, slotResult(3, 0xE5), 93, kUntouched, 93},
        {"slot value", GetSlot2SysIndIDFeature, [](KernelClient& k) { k.GetInfo().slots[2] = 0x1234; }, 0, "0x00001234",
         0},
        {"slot value cut", GetSlot1SysIndIDFeature,
         cut(0xFF, 0x15, 7, [](KernelClient& k) { k.GetInfo().slots[1] = 0x1234; }), 32, kUntouched, 0},
        {"slot header cut", GetSlot1SysIndIDFeature, cut(0xFF, 0x15, 3, slotResult(1, 0xE6)), 32, kUntouched, 0},
        {"OEM tag", GetOemTagFeature, rule(43, {0x78, 0x56, 0x34, 0x12}), 0, "0x12345678", 0},
        {"OEM tag of 3 bytes", GetOemTagFeature, rule(43, {0x78, 0x56, 0x34}), 32, kUntouched, 0},
        {"OEM tag cut", GetOemTagFeature, cut(kRules, kReadRule, 12, rule(43, {0x78, 0x56, 0x34, 0x12})), 32,
         kUntouched, 0},
        {"state enabled", GetBrxGlobalState, rule(9, {0x04}), 0, "Enabled", 0},
        {"state disabled", GetBrxGlobalState, rule(9, {0xFB}), 0, "Disabled", 0},
        {"state header only", GetBrxGlobalState, cut(kRules, kReadRule, 4, rule(9, {0x04})), 32, kUntouched, 0},
        {"state without data", GetBrxGlobalState, rule(9, {}), 32, kUntouched, 0},
        {"state length past the reply", GetBrxGlobalState, cut(kRules, kReadRule, 9, rule(9, {0x04})), 32, kUntouched,
         0},
        {"self-test not valid", GetAutobistFeature, selfTest(0, 1), 0, "Unknown", 0},
        {"self-test enabled", GetAutobistFeature, selfTest(1, 1), 0, "Enabled", 0},
        {"self-test disabled", GetAutobistFeature, selfTest(1, 0), 0, "Disabled", 0},
        {"self-test cut", GetAutobistFeature, cut(0x07, 0x01, 15, selfTest(1, 1)), 32, kUntouched, 0},
        {"C-link disabled", GetClinkAllowedStateFeature, clink(0), 0, "Disabled", 0},
        {"C-link enabled", GetClinkAllowedStateFeature, clink(1), 0, "Enabled", 0},
        {"C-link other", GetClinkAllowedStateFeature, clink(7), 0, "Unknown", 0},
        {"C-link cut", GetClinkAllowedStateFeature, cut(0x00, 0x11, 7, clink(1)), 32, kUntouched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one client, so state and faults are both cleared first. Otherwise the
        // 12-byte cut of the "OEM tag cut" row could still shorten the rule reply in "state
        // enabled", which uses the same command.
        kernel_->GetInfo() = {};
        kernel_->ClearFaults();
        c.shape(*kernel_);
        const Outcome out = Run(c.getter);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.value, c.value);
        if (c.errorLine == 0) {
            EXPECT_EQ(out.printed, "");
        } else {
            EXPECT_TRUE(HasErrorLine(out.printed, c.errorLine)) << out.printed;
        }
    }
}

// Pins the requests themselves. The outcomes of the runs are ignored here, because only what
// reached the client matters.
TEST_F(KernelClientGettersTest, RequestsByteExact) {
    for (Getter getter : {GetBrxGlobalState, GetOemTagFeature, GetSlot1SysIndIDFeature, GetSlot2SysIndIDFeature,
                          GetSlot3SysIndIDFeature, GetAutobistFeature, GetClinkAllowedStateFeature}) {
        Run(getter);
    }
    // The list follows the order of the getters above. Rule ids travel as little-endian words, so
    // the OEM tag's rule 43 appears as 2B 00 00 00; the slot getters differ only in their last
    // byte, and the final two requests are a bare four-byte header.
    EXPECT_EQ(SentToKernel(), (std::vector<Bytes>{
                                  {0x03, 0x02, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00},
                                  {0x03, 0x02, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x00},
                                  {0xFF, 0x15, 0x00, 0x00, 0x01},
                                  {0xFF, 0x15, 0x00, 0x00, 0x02},
                                  {0xFF, 0x15, 0x00, 0x00, 0x03},
                                  {0x07, 0x01, 0x00, 0x00},
                                  {0x00, 0x11, 0x00, 0x00},
                              }));
}

TEST_F(KernelClientGettersTest, MaximumLengthBelowTheMinimum) {
    struct Case {
        uint32_t maxLength;
        Getter getter;
    };
    // The limit depends on the command: 8 is still too little for the two rule reads, while the
    // slot and C-link requests are tried with 7 and the self-test with 15.
    for (const Case& c : {Case{8, GetBrxGlobalState}, Case{8, GetOemTagFeature}, Case{7, GetSlot2SysIndIDFeature},
                          Case{15, GetAutobistFeature}, Case{7, GetClinkAllowedStateFeature}}) {
        // Set before the run, because the getter opens its own connection; Run has checked that
        // the previous one was closed.
        device_->FindClient(sim::KernelClientId())->maxMessageLength = c.maxLength;
        const Outcome out = Run(c.getter);
        EXPECT_EQ(out.status, 43u);
        EXPECT_TRUE(HasErrorLine(out.printed, 43)) << out.printed;
    }
    // Checked once after the loop, since the record covers all five runs.
    EXPECT_TRUE(SentToKernel().empty());
}

// The rule reads name the update client in their error line, the others the kernel client.
TEST_F(KernelGettersTest, NoKernelClient) {
    // Only the line number is fixed per getter. The status is merely required to be nonzero, so
    // the test does not depend on which connect error the interface gives.
    struct Case {
        Getter getter;
        uint32_t line;
    };
    for (const Case& c : {Case{GetBrxGlobalState, 86}, Case{GetOemTagFeature, 86}, Case{GetSlot1SysIndIDFeature, 83},
                          Case{GetAutobistFeature, 83}, Case{GetClinkAllowedStateFeature, 83}}) {
        const Outcome out = Run(c.getter);
        EXPECT_NE(out.status, 0u);
        EXPECT_TRUE(HasErrorLine(out.printed, c.line)) << out.printed;
        EXPECT_EQ(out.value, kUntouched);
    }
}

// Calls the getters directly, as Run takes no buffer argument and could not pass a null one.
TEST_F(KernelGettersTest, NullBufferAnswers3) {
    for (Getter getter :
         {GetBrxGlobalState, GetOemTagFeature, GetSlot1SysIndIDFeature, GetSlot2SysIndIDFeature,
          GetSlot3SysIndIDFeature, GetAutobistFeature, GetClinkAllowedStateFeature, GetReKeyNeeded, GetQattestGid}) {
        EXPECT_EQ(getter(nullptr), 3u);
    }
    // The null check has to come before the connection is made, so not even an open may be
    // recorded.
    EXPECT_EQ(m_.GetRecord().Count("vobi_open"), 0u);
}

// ---- the attestation client ---------------------------------------------------------------

class AttestationGettersTest : public KernelGettersTest {
protected:
    std::shared_ptr<sim::AttestationClient> attestation_ = sim::InstallAttestationClient(*device_);
};

// Both requests are 32 bytes long: 16 shared bytes, four that differ between the two queries, and
// 12 zeros.
TEST_F(AttestationGettersTest, RequestsByteExact) {
    Run(GetReKeyNeeded);
    Run(GetQattestGid);
    const Bytes head = {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes zeros(12, 0);
    Bytes reKey = head, group = head;
    for (uint8_t byte : {0x00, 0x00, 0x03, 0x00}) reKey.push_back(byte);
    for (uint8_t byte : {0x05, 0x00, 0x01, 0x00}) group.push_back(byte);
    reKey.insert(reKey.end(), zeros.begin(), zeros.end());
    group.insert(group.end(), zeros.begin(), zeros.end());
    EXPECT_EQ(SentToAttestation(), (std::vector<Bytes>{reKey, group}));
}

// One bit of the flags decides the answer: 0x40 alone gives "True", and 0xBF, which has every
// other bit of the byte set, gives "False".
TEST_F(AttestationGettersTest, Values) {
    attestation_->GetState().reKeyFlags = 0x40;
    EXPECT_EQ(Run(GetReKeyNeeded).value, "True");
    attestation_->GetState().reKeyFlags = 0xBF;
    Outcome out = Run(GetReKeyNeeded);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "False");
    attestation_->GetState().groupId = 0x1A2B;
    out = Run(GetQattestGid);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "0x1A2B");
    EXPECT_EQ(out.printed, "");
}

// Goes through the ways an attestation exchange can fail, with both getters for each.
TEST_F(AttestationGettersTest, Failures) {
    struct Case {
        const char* what;
        // Takes the device as well as the client, because a short write is a fault of the device
        // and not of the client's reply.
        std::function<void(sim::AttestationClient&, sim::HostInterfaceDevice&)> shape;
        uint32_t status;
        uint32_t line;
    };
    using A = sim::AttestationClient&;
    using D = sim::HostInterfaceDevice&;
    const Case cases[] = {
        {"word at 12", [](A a, D) { a.GetState().status = 1; }, 32, 32},
        {"word at 24", [](A a, D) { a.GetState().secondStatus = 0x80000000; }, 32, 32},
        {"empty reply", [](A a, D) { a.InjectFault({.length = 0}); }, 32, 32},
        {"reply cut before the words", [](A a, D) { a.InjectFault({.length = 27}); }, 32, 32},
        {"no reply", [](A a, D) { a.InjectFault({.noReply = true}); }, 32, 28},
        {"short write", [](A, D d) { d.LimitWrite(10); }, 28, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Getter getter : {GetReKeyNeeded, GetQattestGid}) {
            // State, reply fault and write limit are all put back inside the inner loop, before
            // shape runs, so the second getter starts from the same point as the first and no
            // fault carries over to the next row.
            attestation_->GetState() = {.reKeyFlags = 0x40, .groupId = 0x1A2B};
            attestation_->InjectFault({});
            device_->LimitWrite(std::nullopt);
            c.shape(*attestation_, *device_);
            const Outcome out = Run(getter);
            EXPECT_EQ(out.status, c.status);
            EXPECT_TRUE(HasErrorLine(out.printed, c.line)) << out.printed;
            // The group identifier's row starts as "Unknown".
            EXPECT_EQ(out.value, getter == GetQattestGid ? "Unknown" : kUntouched);
        }
    }
}

// The re-key flags end at 36, the group identifier at 40.
TEST_F(AttestationGettersTest, ReplyOf36Bytes) {
    // The same 36-byte reply has to satisfy one getter and fail the other, which shows that each
    // checks only the field it reads once the reply has arrived.
    attestation_->GetState() = {.reKeyFlags = 0x40, .groupId = 0x1A2B};
    attestation_->InjectFault({.length = 36});
    EXPECT_EQ(Run(GetReKeyNeeded).value, "True");
    const Outcome out = Run(GetQattestGid);
    EXPECT_EQ(out.status, 32u);
    EXPECT_TRUE(HasErrorLine(out.printed, 32)) << out.printed;
    EXPECT_EQ(out.value, "Unknown");
}

TEST_F(AttestationGettersTest, MaximumLength39SendsNothing) {
    // One below ATTESTATION_MIN_LENGTH. The re-key getter is refused too, although its own field
    // ends at 36, because the limit on the client is common to both.
    device_->FindClient(sim::AttestationClientId())->maxMessageLength = 39;
    for (Getter getter : {GetReKeyNeeded, GetQattestGid}) {
        const Outcome out = Run(getter);
        EXPECT_EQ(out.status, 43u);
        EXPECT_TRUE(HasErrorLine(out.printed, 43)) << out.printed;
    }
    EXPECT_TRUE(SentToAttestation().empty());
    // Raising the maximum by one to exactly 40 must be enough, which pins the limit from both
    // sides.
    device_->FindClient(sim::AttestationClientId())->maxMessageLength = 40;
    EXPECT_EQ(Run(GetQattestGid).status, 0u);
}

// Learns the expected status by making the same connect itself, so the getters are held to passing
// on the connect error unchanged.
TEST_F(KernelGettersTest, NoAttestationClient) {
    VOBI_CLIENT_HANDLE probe{.fd = -1};
    const uint32_t connect = VobiConnectClient(GuidList[VOBI_CLIENT_ATTESTATION], &probe);
    // The probe must be released before the loop, as Run expects no descriptor to be open after a
    // getter.
    VobiUninitialize(&probe);
    // Without this check a connect that succeeded would make the comparisons below expect success.
    ASSERT_NE(connect, 0u);
    for (Getter getter : {GetReKeyNeeded, GetQattestGid}) {
        const Outcome out = Run(getter);
        EXPECT_EQ(out.status, connect);
        EXPECT_TRUE(HasErrorLine(out.printed, 83)) << out.printed;
    }
}

// ---- a described machine -------------------------------------------------------------------

class DescribedKernelGettersTest : public testing::Test {
protected:
    // Neither machine nor device is kept as a member here; Load supplies both, so a test has to
    // call it before running a getter.
    DescribedKernelGettersTest() { ResetUnits(); }
    ~DescribedKernelGettersTest() override { ResetUnits(); }

    // Rule data is written as hex in byte order, so "78563412" for rule 43 comes back as
    // 0x12345678. Slot 2 has a result code in place of a value.
    static constexpr char kClients[] = R"(
        "kernel_client": {"rules": {"9": "04", "43": "78563412"}, "slots": {"1": "0x1234"},
            "slot_results": {"2": "0xE6"}, "self_test": {"valid": 1, "state": 1}, "clink": 1},
        "attestation_client": {"rekey_flags": "0x40", "group_id": "0x1A2B"})";

    // The getters' bundled base with the client sections `clients`.
    sim::Machine& Load(const std::string& clients = kClients) {
        // `clients` is a fragment without outer braces, placed after the base entry's comma, so it
        // must hold at least one section to give valid JSON.
        const std::string description =
            R"({"base": ")" + std::string(ZELM_TELVIS_MACHINES) + R"(/getters-base.json",)" + clients + "}";
        ResetUnits();
        sim::Machine& m = sim::Reset();
        sim::LoadDescription(m, description);
        return m;
    }
};

TEST_F(DescribedKernelGettersTest, EveryGetterOnTheDescription) {
    sim::Machine& m = Load();
    struct Row {
        Getter getter;
        const char* value;
    };
    // Slot 3 is left out because the description gives it neither a value nor a result.
    const Row rows[] = {
        {GetBrxGlobalState, "Enabled"},
        {GetOemTagFeature, "0x12345678"},
        {GetSlot1SysIndIDFeature, "0x00001234"},
        {GetSlot2SysIndIDFeature, "Unused"},
        {GetAutobistFeature, "Enabled"},
        {GetClinkAllowedStateFeature, "Enabled"},
        {GetReKeyNeeded, "True"},
        {GetQattestGid, "0x1A2B"},
    };
    // Uses RunOn because this fixture has no device pointer to ask for open descriptors;
    // NoDescriptorLeft makes up for that after the loop.
    for (const Row& row : rows) {
        const Outcome out = RunOn(row.getter);
        EXPECT_EQ(out.status, 0u) << row.value;
        EXPECT_EQ(out.value, row.value);
        EXPECT_EQ(out.printed, "") << row.value;
    }
    // Six kernel rows and two attestation rows: each getter sends exactly one request.
    EXPECT_EQ(sim::SentMessages(m.GetRecord(), sim::KernelClientId()).size(), 6u);
    EXPECT_EQ(sim::SentMessages(m.GetRecord(), sim::AttestationClientId()).size(), 2u);
    EXPECT_TRUE(NoDescriptorLeft());
}

// Checks that faults written in a description reach the getters, and that malformed sections are
// rejected.
TEST_F(DescribedKernelGettersTest, OneFaultPerClient) {
    Load(R"("kernel_client": {"slot_results": {"3": "0xE4"}},
        "attestation_client": {"group_id": "0x1A2B", "fault": {"length": 36}})");
    Outcome out = RunOn(GetSlot3SysIndIDFeature);
    EXPECT_EQ(out.status, 92u);
    EXPECT_TRUE(HasErrorLine(out.printed, 92)) << out.printed;
    out = RunOn(GetQattestGid);
    EXPECT_EQ(out.status, 32u);
    EXPECT_EQ(out.value, "Unknown");
    EXPECT_TRUE(HasErrorLine(out.printed, 32)) << out.printed;
    EXPECT_TRUE(NoDescriptorLeft());
    // The group id 0x100000000 is one more than 32 bits can hold, and the slot result 256 one more
    // than a byte can. The middle entry gives the fault a status, which the attestation section
    // does not accept.
    for (const char* bad : {R"({"attestation_client": {"group_id": "0x100000000"}})",
                            R"({"attestation_client": {"fault": {"status": 1}}})",
                            R"({"kernel_client": {"slot_results": {"1": 256}}})"}) {
        EXPECT_THROW(sim::LoadDescription(sim::Reset(), bad), std::exception) << bad;
    }
}

}  // namespace
