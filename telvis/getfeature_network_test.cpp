/*
 * Drives the network, wireless and microcode getters against a simulated machine and compares
 * status, value text, printed errors and the bytes sent. One fixture builds the machine in code,
 * so a test changes the simulated client's state, message limit or faults, runs a getter and reads
 * the outcome. A second fixture loads a whole machine from a JSON description and runs the same
 * getters over it. Both reset the units under test before and after, since simulator and units are
 * shared by the process. Simulated state persists within a test, so cases that share a client must
 * undo their faults before the next one.
 */
#include "telvis/getfeature_network.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/product_ids.h"
#include "common/test_workdir.h"
#include "common/vendor_ids.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_test_support.h"
#include "telvis/plat_info.h"
#include "telvis/sm_bios_parser.h"
#include "telvis/telvis_reset_test_support.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using sim::ManagementClient;
using telvis_test::Bytes;
using telvis_test::HasErrorLine;
using telvis_test::Printed;

using getfeature_test::Getter;
using getfeature_test::Outcome;
using getfeature_test::RunOn;

using telvis_test::ResetUnits;

// The getters that build and send their own management-client request. FailedExchangesPrint76 runs
// this whole list against each kind of failure, so a new getter with its own request belongs here
// too.
constexpr Getter kRequestGetters[] = {GetBrxLinkStatus, GetBrxIpv6Enable,       GetBrxWirelessIpv6Enable,
                                      GetBrxIpv6Addr,   GetBrxWirelessIpv6Addr, GetBrxPrivacyLevel};

// Builds a machine with a host bridge, a host-interface device and two clients behind it. The
// members depend on their order: sim::Reset gives the machine, the device is installed on it, and
// the clients on the device. All of that happens before the constructor body runs, so ResetUnits
// there already sees the new machine.
class NetworkGetterTest : public testing::Test {
protected:
    NetworkGetterTest() {
        ResetUnits();
        sim::InstallPciFunction(m_, sim::kHostBridgePciAddress, CORVA_PCI_VENDOR_ID,
                                product_ids::HOST_BRIDGE_DEVICE_IDS[0]);
    }
    ~NetworkGetterTest() override { ResetUnits(); }

    // Every path leaves no handle open.
    Outcome Run(Getter getter) {
        // RunOn returns before the count is taken, so a getter that leaves its connection open on
        // an error path fails here, whichever test called it.
        Outcome out = RunOn(getter);
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        return out;
    }

    // Messages recorded since the machine was reset, oldest first. The record grows across getter
    // calls, so tests compare its size before and after a call rather than expect a fixed number.
    std::vector<Bytes> SentToManagementClient() const {
        return sim::SentMessages(m_.GetRecord(), sim::ManagementClientId());
    }
    // Sets the longest message the simulated client accepts. It stays in force until it is set
    // again, also across several Run calls in one test.
    void MaxLength(uint32_t length) { device_->FindClient(sim::ManagementClientId())->maxMessageLength = length; }
    // Interface 0 is the wired one and interface 1 the wireless one. Both return references into
    // the live client state, so an assignment changes what the next reply carries.
    ManagementClient::Interface& Wired() { return brx_->GetState().interfaces[0]; }
    ManagementClient::Interface& Wireless() { return brx_->GetState().interfaces[1]; }

    ScopedWorkDir work_;
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<ManagementClient> brx_ = sim::InstallManagementClient(*device_);
    std::shared_ptr<sim::UpdateClient> fw_ = sim::InstallUpdateClient(*device_);
};

// ---- requests ------------------------------------------------------------------------------

TEST_F(NetworkGetterTest, RequestsAreByteExact) {
    // The four bytes common to the expected requests; the lambda appends the rest. The link
    // request is 4 + 24 = 28 bytes, the IPv6 ones 4 + 12 = 16 and the privacy one 4 + 8 = 12.
    const Bytes header = {0x01, 0x01, 0x00, 0x00};
    auto with = [&header](Bytes rest) {
        Bytes all = header;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const Bytes link = with({0x01, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    ASSERT_EQ(link.size(), 28u);
    // The wired and wireless requests differ in a single byte, at offset 12: 0 for the wired
    // interface and 1 for the wireless one. The enable getter and the address getter of an
    // interface send identical bytes and differ in what they read from the reply.
    const Bytes wired = with({0x52, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    const Bytes wireless = with({0x52, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    const Bytes privacy = with({0x75, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00});
    const std::pair<Getter, Bytes> cases[] = {
        {GetBrxLinkStatus, link}, {GetBrxIpv6Enable, wired},          {GetBrxWirelessIpv6Enable, wireless},
        {GetBrxIpv6Addr, wired},  {GetBrxWirelessIpv6Addr, wireless}, {GetBrxPrivacyLevel, privacy}};
    for (const auto& [getter, request] : cases) {
        // Taking the count first proves that a getter sends exactly one message, and that
        // sent.back() is its own and not one left by the previous case.
        const size_t before = SentToManagementClient().size();
        EXPECT_EQ(Run(getter).status, 0u);
        const std::vector<Bytes> sent = SentToManagementClient();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), request);
    }
}

// Each getter is tried at one byte below its minimum connection length and then at the minimum.
// The IPv6 figure of 212 equals the 158 bytes that reach the end of the address count plus one
// 54-byte address entry.
TEST_F(NetworkGetterTest, EachRequestNeedsItsMinimumLength) {
    const std::pair<Getter, uint32_t> cases[] = {{GetBrxLinkStatus, 41},          {GetBrxIpv6Enable, 212},
                                                 {GetBrxWirelessIpv6Enable, 212}, {GetBrxIpv6Addr, 212},
                                                 {GetBrxWirelessIpv6Addr, 212},   {GetBrxPrivacyLevel, 20}};
    for (auto [getter, minimum] : cases) {
        SCOPED_TRACE(minimum);
        MaxLength(minimum - 1);
        const size_t before = SentToManagementClient().size();
        const Outcome out = Run(getter);
        EXPECT_EQ(out.status, 43u);
        EXPECT_TRUE(HasErrorLine(out.printed, 43)) << out.printed;
        // An unchanged count shows that the length is checked before anything is sent: status 43
        // comes from the getter's side and not from a reply.
        EXPECT_EQ(SentToManagementClient().size(), before);
        MaxLength(minimum);
        EXPECT_EQ(Run(getter).status, 0u);
    }
}

// ---- values --------------------------------------------------------------------------------

TEST_F(NetworkGetterTest, Values) {
    // The cases run in order on one client state, and a setter changes just what it names. The
    // wired address row reads Unknown because ipv6Status is 2500. The next case assigns a whole
    // new interface, which also puts that status back to its default, so the addresses show again.
    // Keep this in mind when moving or inserting cases.
    auto& state = brx_->GetState();
    struct Case {
        std::function<void()> set;
        Getter getter;
        const char* value;
    };
    // Several values are chosen for how they map. A linkUp of 5 shows that a nonzero value other
    // than 1 counts as up. UUID bytes 0 to 15 print as 03020100-0504-0706-0809-..., so the first
    // three groups are byte-swapped and the rest keep their order. An IPv4 address prints from its
    // highest byte: 0xC0A80001 gives C0, A8, 00, 01, or 192.168.0.1. Privacy levels 0 and 4 lie
    // just outside the named range of 1 to 3.
    const Case cases[] = {
        {[&] { state.linkUp = 0; }, GetBrxLinkStatus, "Link Down"},
        {[&] { state.linkUp = 5; }, GetBrxLinkStatus, "Link Up"},
        {[&] { Wired().ipv6Status = 0; }, GetBrxIpv6Enable, "Enabled"},
        {[&] { Wired().ipv6Status = 2500; }, GetBrxIpv6Enable, "Disabled"},
        {[&] { Wired().ipv6Status = 7; }, GetBrxIpv6Enable, "Unsupported"},
        {[&] { Wireless().ipv6Status = 2500; }, GetBrxWirelessIpv6Enable, "Disabled"},
        {[&] { Wireless().ipv6Status = 0; }, GetBrxWirelessIpv6Enable, "Enabled"},
        {[&] { Wired().ipv6Status = 2500; }, GetBrxIpv6Addr, "Unknown"},
        {[&] {
             Wired() = {.ipv6Addresses = {"a1", "a2"}};
         },
         GetBrxIpv6Addr, "a1\ta2\t"},
        {[&] { Wired() = {}; }, GetBrxIpv6Addr, ""},
        {[&] { Wireless() = {.ipv6Addresses = {"fe80::1"}}; }, GetBrxWirelessIpv6Addr, "fe80::1\t"},
        {[&] { Wireless().ipv6Status = 7; }, GetBrxWirelessIpv6Addr, "Unknown"},
        {[&] { state.privacyLevel = 1; }, GetBrxPrivacyLevel, "Default"},
        {[&] { state.privacyLevel = 2; }, GetBrxPrivacyLevel, "Enhanced"},
        {[&] { state.privacyLevel = 3; }, GetBrxPrivacyLevel, "Extreme"},
        {[&] { state.privacyLevel = 4; }, GetBrxPrivacyLevel, "Unknown"},
        {[&] { state.privacyLevel = 0; }, GetBrxPrivacyLevel, "Unknown"},
        {[&] { state.uuid = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; }, GetBrxSystemUuid,
         "03020100-0504-0706-0809-0a0b0c0d0e0f"},
        {[&] { Wired().mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}; }, GetBrxMacAddress, "00-11-22-33-44-55"},
        {[&] { Wireless().mac = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}; }, GetBrxWirelessMacAddr, "aa-bb-cc-dd-ee-ff"},
        {[&] { Wired().ipv4 = 0xC0A80001; }, GetBrxIpv4Addr, "192.168.0.1"},
        {[&] { Wireless().ipv4 = 0x0A000102; }, GetBrxWirelessIpv4Addr, "10.0.1.2"},
        {[&] { state.provisioningState = 0; }, GetBrxConfigState, "Not Started"},
        {[&] { state.provisioningState = 1; }, GetBrxConfigState, "In Process"},
        {[&] { state.provisioningState = 2; }, GetBrxConfigState, "Completed"},
        {[&] { state.provisioningState = 3; }, GetBrxConfigState, "Unknown"},
        {[&] { state.provisioningMode = 0; }, GetBrxProvisioningMode, "Unknown"},
        {[&] { state.provisioningMode = 1; }, GetBrxProvisioningMode, "PSK"},
        {[&] { state.provisioningMode = 2; }, GetBrxProvisioningMode, "PKI"},
        {[&] { state.provisioningMode = 3; }, GetBrxProvisioningMode, "None"},
    };
    for (const Case& c : cases) {
        c.set();
        const Outcome out = Run(c.getter);
        EXPECT_EQ(out.status, 0u) << c.value;
        EXPECT_EQ(out.value, c.value);
        // A getter that succeeds hands its text back through the buffer and prints nothing itself,
        // also when that text is Unknown or Unsupported.
        EXPECT_EQ(out.printed, "") << c.value;
    }
}

// The count is the firmware's claim: only whole entries of the reply are shown.
TEST_F(NetworkGetterTest, AddressCountBeyondTheReply) {
    // The client claims nine addresses but its reply carries two, so a loop that trusted the count
    // would read past the entries that are there.
    Wired() = {.ipv6Addresses = {"a1", "a2"}, .ipv6Count = 9};
    Outcome out = Run(GetBrxIpv6Addr);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "a1\ta2\t");

    // The second entry cut short of its 54 bytes is not shown.
    brx_->InjectFault(ManagementClient::kGetIpv6Settings, {.length = 158 + 54 + 53});
    // The reply is now 265 bytes. After the first 158 there are 107 left, which is one whole entry
    // of 54 and 53 bytes of the next, so a single address is printed.
    out = Run(GetBrxIpv6Addr);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "a1\t");

    // A count of 2^32 - 1 over a reply as long as the connection allows.
    brx_->ClearFaults();
    // With this count, a 32-bit product of count and entry size would wrap around. The output
    // still ends after the one real address, because the reply's length sets the bound.
    Wired() = {.ipv6Addresses = {"a1"}, .ipv6Count = 0xFFFFFFFF};
    out = Run(GetBrxIpv6Addr);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "a1\t");
}

// The text field of an entry is 46 bytes. The first address fills it exactly and leaves no room
// for a terminator, and the second is given 60 characters but comes out as 46. The third, a single
// letter, shows that the walk still steps by whole entries after unterminated text.
TEST_F(NetworkGetterTest, AddressTextWithoutNulEndsWithItsField) {
    const std::string full(46, 'f');
    Wireless() = {.ipv6Addresses = {full, std::string(60, 'e'), "b"}};
    const Outcome out = Run(GetBrxWirelessIpv6Addr);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, full + "\t" + std::string(46, 'e') + "\tb\t");
}

TEST_F(NetworkGetterTest, AddressListThatOverflowsTheValueFails) {
    // The limit is raised to 158 + 5400 = 5558 bytes so that the reply can carry all hundred
    // entries. With the usual limit the list might be cut by the reply before it could fill the
    // value buffer.
    MaxLength(158 + 100 * 54);
    // An address takes 45 characters and its tab one more. 89 of them use 4094 of the 4095
    // characters available, so the 90th cannot fit. The getter then reports the failed append
    // instead of a shortened list.
    Wired() = {.ipv6Addresses = std::vector<std::string>(100, std::string(45, 'a'))};
    const Outcome out = Run(GetBrxIpv6Addr);
    EXPECT_EQ(out.status, STATUS_STRCAT_FAILED);
}

// ---- short replies and failures -----------------------------------------------------------

TEST_F(NetworkGetterTest, ShortRepliesFailWith32) {
    struct Case {
        uint32_t command;
        size_t length;
        Getter getter;
        uint32_t status;
    };
    // The bytes each needs: 40 for the link, 20 for the privacy level, 16 for
    // the IPv6 status and 158 for the address count.
    const Case cases[] = {
        {ManagementClient::kGetLinkStatus, 39, GetBrxLinkStatus, 32},
        {ManagementClient::kGetLinkStatus, 40, GetBrxLinkStatus, 0},
        {ManagementClient::kGetPrivacyLevel, 19, GetBrxPrivacyLevel, 32},
        {ManagementClient::kGetPrivacyLevel, 20, GetBrxPrivacyLevel, 0},
        {ManagementClient::kGetIpv6Settings, 15, GetBrxIpv6Enable, 32},
        {ManagementClient::kGetIpv6Settings, 16, GetBrxIpv6Enable, 0},
        {ManagementClient::kGetIpv6Settings, 15, GetBrxWirelessIpv6Enable, 32},
        {ManagementClient::kGetIpv6Settings, 16, GetBrxWirelessIpv6Enable, 0},
        {ManagementClient::kGetIpv6Settings, 15, GetBrxIpv6Addr, 32},
        {ManagementClient::kGetIpv6Settings, 157, GetBrxIpv6Addr, 32},
        {ManagementClient::kGetIpv6Settings, 158, GetBrxWirelessIpv6Addr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The fault shortens the reply to this one command. It is cleared at the end of the pass,
        // so the next length starts from an unfaulted client.
        brx_->InjectFault(c.command, {.length = c.length});
        const Outcome out = Run(c.getter);
        EXPECT_EQ(out.status, c.status);
        // A short reply is reported through the status alone. This differs from a refused length,
        // which prints error 43, and from a failed exchange, which prints error 76.
        EXPECT_EQ(out.printed, "");
        brx_->ClearFaults();
    }
    // A refusal needs only the status.
    brx_->InjectFault(ManagementClient::kGetIpv6Settings, {.status = 2500, .length = 16});
    // Sixteen bytes would give 32 if the count were needed. The answer is Unknown with status 0,
    // so the getter must look at the status first and stop there when it is not 0.
    const Outcome out = Run(GetBrxIpv6Addr);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "Unknown");
}

// Breaks the exchange at three points: opening the connection, sending the request and receiving
// the reply. The exact status differs with the cause and is left open, while the printed error
// must be 76 for them all.
TEST_F(NetworkGetterTest, FailedExchangesPrint76) {
    struct Case {
        const char* name;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"refused", [&] { device_->FindClient(sim::ManagementClientId())->refuseError = EBUSY; }},
        {"no reply",
         [&] {
             // Three commands are enough for the six getters, because the four IPv6 getters share
             // one command.
             for (uint32_t command : {ManagementClient::kGetLinkStatus, ManagementClient::kGetIpv6Settings,
                                      ManagementClient::kGetPrivacyLevel}) {
                 brx_->InjectFault(command, {.noReply = true});
             }
         }},
        {"failed send", [&] { device_->LimitWrite(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        for (Getter getter : kRequestGetters) {
            const Outcome out = Run(getter);
            EXPECT_NE(out.status, 0u);
            EXPECT_TRUE(HasErrorLine(out.printed, 76)) << out.printed;
        }
        // All three kinds of failure are undone, whichever one was set, so a case cannot pass
        // because of the failure left by the one before it.
        device_->FindClient(sim::ManagementClientId())->refuseError = 0;
        device_->LimitWrite(std::nullopt);
        brx_->ClearFaults();
    }
    // The address row is emptied before it asks.
    device_->FindClient(sim::ManagementClientId())->refuseError = EBUSY;
    EXPECT_EQ(Run(GetBrxIpv6Addr).value, "");
}

// These getters take their data from platform queries instead of sending a request of their own.
// The test shows that the failure of the query reaches the caller, with error 76 for the
// management client and error 86 for the update client.
TEST_F(NetworkGetterTest, FailingQueriesAreReturned) {
    device_->FindClient(sim::ManagementClientId())->refuseError = EBUSY;
    for (Getter getter : {GetBrxSystemUuid, GetBrxMacAddress, GetBrxWirelessMacAddr, GetBrxIpv4Addr,
                          GetBrxWirelessIpv4Addr, GetBrxConfigState, GetBrxProvisioningMode}) {
        const Outcome out = Run(getter);
        EXPECT_NE(out.status, 0u);
        EXPECT_TRUE(HasErrorLine(out.printed, 76)) << out.printed;
    }
    // The management client is still refused here. Error 86 therefore has to come from the update
    // client, which is what the microcode getters depend on.
    device_->FindClient(sim::UpdateClientId())->refuseError = EBUSY;
    for (Getter getter : {GetWlanUcodeMismatch, GetWlanUcodeFw, GetWlanUcodeFwName}) {
        const Outcome out = Run(getter);
        EXPECT_NE(out.status, 0u);
        EXPECT_TRUE(HasErrorLine(out.printed, 86)) << out.printed;
    }
}

// The getters are called directly with a null pointer. The empty message record at the end shows
// that the pointer is checked before any request goes out.
TEST_F(NetworkGetterTest, NullBufferAnswers3) {
    for (Getter getter :
         {GetBrxLinkStatus, GetBrxIpv6Enable, GetBrxWirelessIpv6Enable, GetBrxIpv6Addr, GetBrxWirelessIpv6Addr,
          GetBrxPrivacyLevel, GetBrxSystemUuid, GetBrxMacAddress, GetBrxWirelessMacAddr, GetBrxIpv4Addr,
          GetBrxWirelessIpv4Addr, GetBrxConfigState, GetBrxProvisioningMode, GetWlanUcodeMismatch, GetWlanUcodeFw,
          GetWlanUcodeFwName, GetWlanHwName, GetWlanHwId}) {
        EXPECT_EQ(getter(nullptr), 3u);
    }
    EXPECT_EQ(SentToManagementClient().size(), 0u);
}

// ---- wireless ------------------------------------------------------------------------------

TEST_F(NetworkGetterTest, WirelessMicrocode) {
    // A table row used as the known adapter. Its id and name are read from the table, so the
    // expectations follow if that row's contents change.
    const _BYMT_INSTANCE_ID& known = BymtInstanceIds[20];
    char knownId[16];
    std::snprintf(knownId, sizeof knownId, "0x%04X", known.id);
    const uint32_t bymt = sim::PartitionTagOf("BYMT");
    struct Case {
        sim::UpdatablePartition partition;
        const char* mismatch;
        std::string id;
        std::string name;
    };
    // The first case has differing instances, 5 and 6, but under another tag, so it must not count
    // as a microcode mismatch. In the third case the whole 32-bit values are compared and printed,
    // while the name uses the low half: an id of 0x3164 would be shown as 0x13164, report a
    // mismatch and still be named. The %04X width is a minimum, so the fifth digit is not lost.
    const Case cases[] = {
        // No wireless-microcode partition: both identifiers read as 0.
        {{.tag = sim::PartitionTagOf("PHUV"), .installedInstance = 5, .expectedInstance = 6},
         "No",
         "0x0000",
         "Unknown"},
        {{.tag = bymt, .installedInstance = known.id, .expectedInstance = known.id}, "No", knownId, known.name},
        // The name is looked up by the low 16 bits.
        {{.tag = bymt, .installedInstance = 0x10000u | known.id, .expectedInstance = known.id},
         "Yes",
         "0x1" + std::string(knownId + 2),
         known.name},
        {{.tag = bymt, .installedInstance = 0x2345, .expectedInstance = 0x2346}, "Yes", "0x2345", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The list is replaced, not extended, so the getters see one partition at a time and
        // nothing from the previous case.
        fw_->GetState().partitions = {c.partition};
        EXPECT_EQ(Run(GetWlanUcodeMismatch).value, c.mismatch);
        EXPECT_EQ(Run(GetWlanUcodeFw).value, c.id);
        const Outcome name = Run(GetWlanUcodeFwName);
        EXPECT_EQ(name.status, 0u);
        EXPECT_EQ(name.value, c.name);
    }
}

// Takes the bus through three states: no wireless adapter, one whose table row is marked as not
// known, and a known one. The first two are answers and not errors, and the name and id getters
// give the same sentence for them.
TEST_F(NetworkGetterTest, WirelessHardware) {
    Outcome out = Run(GetWlanHwName);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "No Corva WLAN card installed");
    EXPECT_EQ(Run(GetWlanHwId).value, "No Corva WLAN card installed");

    // A row of the family no longer supported.
    ASSERT_EQ(BymtInstanceIds[0].known, 0u);
    sim::InstallPciFunction(m_, {.bus = 2, .device = 0, .function = 0}, CORVA_PCI_VENDOR_ID, BymtInstanceIds[0].id);
    EXPECT_EQ(Run(GetWlanHwName).value, "No supported Corva WLAN card installed");
    EXPECT_EQ(Run(GetWlanHwId).value, "No supported Corva WLAN card installed");

    // The getters report the first listed adapter, so the unsupported one has to go before the
    // supported one is added on bus 3.
    sim::RemovePciFunction(m_, {.bus = 2, .device = 0, .function = 0});
    const _BYMT_INSTANCE_ID& known = BymtInstanceIds[20];
    // Guards the choice of row 20: if the table changed so that this row lost its mark, the test
    // would stop here instead of failing on the text below.
    ASSERT_NE(known.known, 0u);
    sim::InstallPciFunction(m_, {.bus = 3, .device = 0, .function = 0}, CORVA_PCI_VENDOR_ID, known.id);
    EXPECT_EQ(Run(GetWlanHwName).value, known.name);
    char idText[16];
    std::snprintf(idText, sizeof idText, "0x%04X", known.id);
    EXPECT_EQ(Run(GetWlanHwId).value, idText);
}

// ---- a described machine -------------------------------------------------------------------

class NetworkDescribedMachineTest : public testing::Test {
protected:
    NetworkDescribedMachineTest() { ResetUnits(); }
    // Load switches the mapping mode on, and it outlives the machine object, so it is switched off
    // here to keep it from the tests that follow.
    ~NetworkDescribedMachineTest() override {
        ResetUnits();
        ToviDisableMapMemoryToUserSpace();
    }

    // The getters' bundled base with a wireless adapter, a management
    // client and a wireless-microcode partition; `more` replaces sections.
    void Load(const nlohmann::json& more = nlohmann::json::object()) {
        const std::string basePath = std::string(ZELM_TELVIS_MACHINES) + "/getters-base.json";
        nlohmann::json base;
        std::ifstream(basePath) >> base;
        // Starts from the base's own PCI list and appends the wireless adapter, so the devices
        // that the base describes stay in the list.
        nlohmann::json pci = base["pci"];
        pci.push_back({{"address", "0000:02:00.0"}, {"vendor", "0x1E7C"}, {"device", "0x3164"}, {"class", "0x028000"}});
        // The second interface claims nine addresses and lists two, the first of them filling its
        // 46-byte field, so the count and terminator rules are met again through the JSON loader.
        // The installed microcode instance equals the adapter's device id, which makes both names
        // agree, while the expected instance 0x3187 differs and gives a mismatch.
        nlohmann::json description = {
            {"base", basePath},
            {"pci", pci},
            {"management_client",
             {{"link_up", true},
              {"privacy_level", 2},
              {"provisioning_state", 2},
              {"provisioning_mode", 2},
              {"uuid", "03020100-0504-0706-0809-0A0B0C0D0E0F"},
              {"interfaces",
               {{{"ipv4", "192.168.0.1"}, {"mac", "00:11:22:33:44:55"}, {"ipv6", {"fe80::1", "2001:db8::7"}}},
                {{"ipv4", "10.0.0.9"},
                 {"mac", "00:aa:bb:cc:dd:ee"},
                 {"ipv6_count", 9},
                 {"ipv6", {std::string(46, 'c'), "fe80::2"}}}}}}},
            {"update_client",
             {{"partitions", {{{"tag", "BYMT"}, {"installed_instance", "0x3164"}, {"expected_instance", "0x3187"}}}}}}};
        // update replaces whole top-level sections and does not merge inside them. A caller that
        // passes management_client with just max_length also drops the uuid, the interfaces and
        // the other fields set above.
        description.update(more);
        // A test may call Load several times, so units and machine are both reset first. The
        // description is loaded last, onto the new machine.
        ResetUnits();
        sim::Machine& m = sim::Reset();
        tovi_test::EnterMappingMode(m);
        sim::LoadDescription(m, description.dump());
    }

    ScopedWorkDir work_;
};

TEST_F(NetworkDescribedMachineTest, EveryGetterOnTheDescription) {
    Load();
    const std::string wireless = std::string(46, 'c') + "\tfe80::2\t";
    // The expected text of the eighteen getters over a single loaded machine. The final message
    // count of 13 is the six getters with their own request plus seven more, as many as there are
    // other GetBrx rows here.
    const std::pair<Getter, std::string> rows[] = {
        {GetBrxLinkStatus, "Link Up"},
        {GetBrxIpv6Enable, "Enabled"},
        {GetBrxWirelessIpv6Enable, "Enabled"},
        {GetBrxIpv6Addr, "fe80::1\t2001:db8::7\t"},
        {GetBrxWirelessIpv6Addr, wireless},
        {GetBrxPrivacyLevel, "Enhanced"},
        {GetBrxSystemUuid, "03020100-0504-0706-0809-0a0b0c0d0e0f"},
        {GetBrxMacAddress, "00-11-22-33-44-55"},
        {GetBrxWirelessMacAddr, "00-aa-bb-cc-dd-ee"},
        {GetBrxIpv4Addr, "192.168.0.1"},
        {GetBrxWirelessIpv4Addr, "10.0.0.9"},
        {GetBrxConfigState, "Completed"},
        {GetBrxProvisioningMode, "PKI"},
        {GetWlanUcodeMismatch, "Yes"},
        {GetWlanUcodeFw, "0x3164"},
        {GetWlanUcodeFwName, "Corva(R) Airlane 430 Tri Band"},
        {GetWlanHwName, "Corva(R) Airlane 430 Tri Band"},
        {GetWlanHwId, "0x3164"},
    };
    for (const auto& [getter, value] : rows) {
        const Outcome out = RunOn(getter);
        EXPECT_EQ(out.status, 0u) << value;
        EXPECT_EQ(out.value, value);
        EXPECT_EQ(out.printed, "") << value;
    }
    // Six requests of their own, the others through the platform queries.
    EXPECT_EQ(sim::SentMessages(sim::Current().GetRecord(), sim::ManagementClientId()).size(), 13u);
}

// Repeats the length, short-reply and refusal failures with the faults written in the description.
// The limit of 211 is one byte below what the IPv6 getters need.
TEST_F(NetworkDescribedMachineTest, FaultsOnTheDescription) {
    Load({{"management_client", {{"max_length", 211}}}});
    for (Getter getter : {GetBrxIpv6Enable, GetBrxIpv6Addr}) {
        const Outcome out = RunOn(getter);
        EXPECT_EQ(out.status, 43u);
        EXPECT_TRUE(HasErrorLine(out.printed, 43)) << out.printed;
    }
    // Each Load builds a new machine, so the message limit from the previous step no longer
    // applies, and status 32 comes from the 39-byte reply alone.
    Load({{"management_client", {{"faults", {{"LINK_STATUS", {{"length", 39}}}}}}}});
    EXPECT_EQ(RunOn(GetBrxLinkStatus).status, 32u);
    Load({{"management_client", {{"refused", true}}}});
    const Outcome out = RunOn(GetBrxPrivacyLevel);
    EXPECT_NE(out.status, 0u);
    EXPECT_TRUE(HasErrorLine(out.printed, 76)) << out.printed;
}

}  // namespace
