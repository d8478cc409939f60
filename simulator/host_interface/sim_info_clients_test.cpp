// The client models' answers to the information tool's requests.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_test_support.h"

namespace {

using sim_test::Bytes;
using sim_test::Connection;
using sim_test::FileRead;
using sim_test::U16;
using sim_test::U32;
using sim_test::U32s;

// Each test gets a reset machine with the device on it, adds one client model, and asks it
// questions through a Connection. The model's state can be changed between requests, because the
// test keeps a handle to the same object the device answers from.
class InfoClientsTest : public testing::Test {
protected:
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
};

TEST_F(InfoClientsTest, KernelClientAnswersWhatItHolds) {
    auto kernel = sim::InstallKernelClient(*device_);
    Connection c(sim::KernelClientId());
    // Nothing set: the requests stay unknown, as before.
    for (const Bytes& request :
         {Bytes{0xFF, 0x02, 0, 0}, Bytes{0xF0, 0x13, 0, 0}, Bytes{0x07, 0x01, 0, 0}, Bytes{0x00, 0x11, 0, 0}}) {
        // The reply echoes the group, sets the top bit of the command and puts the result in byte
        // 3, so FF 02 comes back as FF 82 00 01.
        EXPECT_EQ(c.Ask(request), (Bytes{request[0], static_cast<uint8_t>(request[1] | 0x80), 0, 1}));
    }

    // Held by reference, so the values set below take effect on the connection that is already
    // open.
    auto& info = kernel->GetInfo();
    info.vukWords = {{1, 11, 2, 1000}};
    info.internalBuild = 4711;
    info.rules[43] = {0xAA, 0xBB};
    info.slots[2] = 0x12345678;
    info.selfTest = {{1, 1}};
    info.clink = 1;
    info.files["/fpf/OemKeyHash"] = {1, 2, 3, 4, 5, 6};

    const Bytes vuk = *c.Ask({0xFF, 0x02, 0, 0});
    ASSERT_EQ(vuk.size(), 28u);
    EXPECT_EQ(Bytes(vuk.begin(), vuk.begin() + 4), (Bytes{0xFF, 0x82, 0, 0}));
    // The four words fill the end of the 28-byte reply, at offsets 20, 22, 24 and 26.
    EXPECT_EQ(U16(vuk, 20), 1);
    EXPECT_EQ(U16(vuk, 22), 11);
    EXPECT_EQ(U16(vuk, 24), 2);
    EXPECT_EQ(U16(vuk, 26), 1000);
    // 4711 is 0x1267, sent low byte first as 67 12 00 00.
    EXPECT_EQ(*c.Ask({0xF0, 0x13, 0, 0}), (Bytes{0xF0, 0x93, 0, 0, 0x67, 0x12, 0, 0}));
    // The reply repeats the rule number 43 in four bytes, then gives the data length 2 in one byte
    // and the data itself.
    EXPECT_EQ(*c.Ask({0x03, 0x02, 0, 0, 43, 0, 0, 0}), (Bytes{0x03, 0x82, 0, 0, 43, 0, 0, 0, 2, 0xAA, 0xBB}));
    // Rule 9 was not set. The request is known but the item is not, so the result is 2, in
    // contrast to the 1 for unknown requests above.
    EXPECT_EQ(*c.Ask({0x03, 0x02, 0, 0, 9, 0, 0, 0}), (Bytes{0x03, 0x82, 0, 2}));
    EXPECT_EQ(*c.Ask({0xFF, 0x15, 0, 0, 2}), (Bytes{0xFF, 0x95, 0, 0, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(*c.Ask({0xFF, 0x15, 0, 0, 3}), (Bytes{0xFF, 0x95, 0, 2}));
    const Bytes selfTest = *c.Ask({0x07, 0x01, 0, 0});
    ASSERT_EQ(selfTest.size(), 16u);
    EXPECT_EQ(U32(selfTest, 8), 1u);
    EXPECT_EQ(U32(selfTest, 12), 1u);
    EXPECT_EQ(*c.Ask({0x00, 0x11, 0, 0}), (Bytes{0x00, 0x91, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(*c.Ask(FileRead("/fpf/OemKeyHash", 2, 3)), (Bytes{0x0A, 0x82, 0, 0, 3, 0, 0, 0, 3, 4, 5}));
    // Only two bytes remain after offset 4, so the count says 2 and not the 100 asked for.
    EXPECT_EQ(*c.Ask(FileRead("/fpf/OemKeyHash", 4, 100)), (Bytes{0x0A, 0x82, 0, 0, 2, 0, 0, 0, 5, 6}));
    // Offset 9 is past the end of the six-byte file. That is a success with count 0, whereas a
    // missing file gives result 2.
    EXPECT_EQ(*c.Ask(FileRead("/fpf/OemKeyHash", 9, 1)), (Bytes{0x0A, 0x82, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(*c.Ask(FileRead("/fpf/Other", 0, 1)), (Bytes{0x0A, 0x82, 0, 2}));
}

TEST_F(InfoClientsTest, KernelClientFaultsByRequest) {
    auto kernel = sim::InstallKernelClient(*device_, 80);
    EXPECT_EQ(device_->FindClient(sim::KernelClientId())->maxMessageLength, 80u);
    kernel->GetInfo().internalBuild = 5;
    kernel->GetInfo().files["/f"] = {1, 2};
    Connection c(sim::KernelClientId());
    // A result fault changes byte 3 only, so the build number 5 is still in the reply.
    kernel->InjectFault(0xF0, 0x13, {.result = 7});
    EXPECT_EQ(*c.Ask({0xF0, 0x13, 0, 0}), (Bytes{0xF0, 0x93, 0, 7, 5, 0, 0, 0}));
    // This replaces the earlier fault for the same request. Cutting to length 0 gives an empty
    // reply, which the caller can tell from no reply at all.
    kernel->InjectFault(0xF0, 0x13, {.length = 0});
    EXPECT_EQ(c.Ask({0xF0, 0x13, 0, 0}), Bytes{});
    kernel->InjectFault(0xF0, 0x13, {.noReply = true});
    EXPECT_EQ(c.Ask({0xF0, 0x13, 0, 0}), std::nullopt);
    // A file reply that claims more than it carries.
    kernel->InjectFault(0x0A, 0x02, {.count = 4000});
    EXPECT_EQ(*c.Ask(FileRead("/f", 0, 2)), (Bytes{0x0A, 0x82, 0, 0, 0xA0, 0x0F, 0, 0, 1, 2}));
    // Faults apply to fixed replies too, and only to their own request.
    kernel->SetFixedReply(0xFF, 0x02, {0xFF, 0x82, 0, 0});
    kernel->InjectFault(0xFF, 0x02, {.result = 3});
    EXPECT_EQ(*c.Ask({0xFF, 0x02, 0, 0}), (Bytes{0xFF, 0x82, 0, 3}));
    // Removes the faults but keeps the fixed reply. Without it, FF 02 would end in result 1, as no
    // vukWords are set here.
    kernel->ClearFaults();
    EXPECT_EQ(*c.Ask({0xF0, 0x13, 0, 0}), (Bytes{0xF0, 0x93, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(*c.Ask({0xFF, 0x02, 0, 0}), (Bytes{0xFF, 0x82, 0, 0}));
}

TEST_F(InfoClientsTest, UpdateClientInformationReplies) {
    auto fw = sim::InstallUpdateClient(*device_);
    auto& state = fw->GetState();
    state.featureState = 0x11;
    state.featureCapability = 0x22;
    state.biosBootState = 2;
    state.infoFlags = 0x31;
    state.securityVersion = 7;
    state.ifrRecovery = 1;
    Connection c(sim::UpdateClientId());
    // A reply begins with the request's number plus one, then the status, then the value.
    EXPECT_EQ(*c.Ask(U32s({10})), U32s({11, 0, 0x11}));
    EXPECT_EQ(*c.Ask(U32s({12})), U32s({13, 0, 0x22}));
    const Bytes info = *c.Ask(U32s({8}));
    ASSERT_EQ(info.size(), sim::UpdateClient::kInfoReplyLength);
    EXPECT_EQ(U32(info, 0), 9u);
    EXPECT_EQ(U32(info, 24), 2u);
    EXPECT_EQ(U32(info, 28), 0x31u);
    const Bytes security = *c.Ask(U32s({30, 0, 0}));
    ASSERT_EQ(security.size(), 146u);
    EXPECT_EQ(U32(security, 0), 31u);
    EXPECT_EQ(U32(security, 92), 7u);
    // This field takes the last four of the 146 bytes and is not aligned to four.
    EXPECT_EQ(U32(security, 142), 1u);
    // Eight bytes hold just the reply number and the status, so the feature state is cut off.
    fw->InjectFault(sim::UpdateClient::kGetFeatureState, {.status = 5, .length = 8});
    EXPECT_EQ(*c.Ask(U32s({10})), U32s({11, 5}));
    EXPECT_EQ(fw->CountOf(sim::UpdateClient::kGetFeatureState), 2u);
}

TEST_F(InfoClientsTest, ManagementClientReplies) {
    auto brx = sim::InstallManagementClient(*device_, 512);
    EXPECT_EQ(sim::ClientIdText(sim::ManagementClientId()), sim::kManagementClientIdText);
    auto& state = brx->GetState();
    state.linkUp = 0;
    state.provisioningState = 2;
    state.provisioningMode = 3;
    state.privacyLevel = 2;
    state.interfaces[1] = {
        .ipv4 = 0xC0A80102, .mac = {1, 2, 3, 4, 5, 6}, .ipv6Status = 0, .ipv6Addresses = {"fe80::1", "2001:db8::7"}};
    state.interfaces[0].ipv6Status = sim::ManagementClient::kStatusIpv6Disabled;
    for (size_t i = 0; i < 16; ++i) state.uuid[i] = static_cast<uint8_t>(i);
    Connection c(sim::ManagementClientId());
    // The length counts only what follows these 12 bytes: four fixed bytes, the command and the
    // length itself.
    const auto header = [](uint32_t command, uint32_t length) {
        Bytes bytes = {1, 1, 0, 0};
        const Bytes rest = U32s({command, length});
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    const auto request = [&](uint32_t command, std::optional<uint32_t> interface = std::nullopt) {
        Bytes bytes = header(command, interface ? 4 : 0);
        if (interface) {
            const Bytes body = U32s({*interface});
            bytes.insert(bytes.end(), body.begin(), body.end());
        }
        return bytes;
    };

    Bytes link = header(sim::ManagementClient::kGetLinkStatus, 16);
    // 12 header bytes plus the 16 declared above.
    link.resize(28, 0);
    link.back() = 1;
    const Bytes linkReply = *c.Ask(link);
    ASSERT_EQ(linkReply.size(), 41u);
    // The reply's 41 bytes less the 12 of the header give 29.
    EXPECT_EQ(Bytes(linkReply.begin(), linkReply.begin() + 12), header(sim::ManagementClient::kGetLinkStatus, 29));
    EXPECT_EQ(U32(linkReply, 12), 0u);
    EXPECT_EQ(U32(linkReply, 36), 0u);

    EXPECT_EQ(*c.Ask(request(sim::ManagementClient::kGetProvisioningState)), [&] {
        Bytes r = header(sim::ManagementClient::kGetProvisioningState, 8);
        const Bytes rest = U32s({0, 2});
        r.insert(r.end(), rest.begin(), rest.end());
        return r;
    }());
    // Offset 12 holds the status, so the first value of a reply starts at 16.
    EXPECT_EQ(U32(*c.Ask(request(sim::ManagementClient::kGetProvisioningMode)), 16), 3u);
    EXPECT_EQ(U32(*c.Ask(request(sim::ManagementClient::kGetPrivacyLevel)), 16), 2u);

    const Bytes settings = *c.Ask(request(sim::ManagementClient::kGetInterfaceSettings, 1));
    ASSERT_EQ(settings.size(), 36u);
    EXPECT_EQ(U32(settings, 20), 0xC0A80102u);
    EXPECT_EQ(Bytes(settings.begin() + 30, settings.end()), (Bytes{1, 2, 3, 4, 5, 6}));
    // No settings were given for interface 2, which shows as status 1 and not as a missing reply.
    EXPECT_EQ(U32(*c.Ask(request(sim::ManagementClient::kGetInterfaceSettings, 2)), 12), 1u);

    const Bytes ipv6 = *c.Ask(request(sim::ManagementClient::kGetIpv6Settings, 1));
    // A fixed part of 158 bytes is followed by 54 for each address, 266 in total here. The string
    // comparisons below need each address to end in a zero byte within its 54.
    ASSERT_EQ(ipv6.size(), 158u + 2 * 54);
    EXPECT_EQ(U32(ipv6, 154), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(ipv6.data() + 158), "fe80::1");
    EXPECT_STREQ(reinterpret_cast<const char*>(ipv6.data() + 158 + 54), "2001:db8::7");
    const Bytes disabled = *c.Ask(request(sim::ManagementClient::kGetIpv6Settings, 0));
    // With no addresses set the reply still has room for one: 158 + 54.
    EXPECT_EQ(disabled.size(), 212u);
    EXPECT_EQ(U32(disabled, 12), 2500u);

    const Bytes uuid = *c.Ask(request(sim::ManagementClient::kGetSystemUuid));
    // 12 header bytes, 4 of status and the 16 of the UUID, whose first and last bytes are checked
    // next.
    ASSERT_EQ(uuid.size(), 32u);
    EXPECT_EQ(uuid[16], 0);
    EXPECT_EQ(uuid[31], 15);

    EXPECT_EQ(U32(*c.Ask(request(0x7777)), 12), 1u);
    // Three bytes cannot hold a header, so there is no reply, while an unknown command in a
    // complete header gets status 1.
    EXPECT_EQ(c.Ask({1, 1, 0}), std::nullopt);

    brx->InjectFault(sim::ManagementClient::kGetSystemUuid, {.status = 9, .length = 20});
    const Bytes faulty = *c.Ask(request(sim::ManagementClient::kGetSystemUuid));
    EXPECT_EQ(faulty.size(), 20u);
    EXPECT_EQ(U32(faulty, 12), 9u);
    brx->InjectFault(sim::ManagementClient::kGetSystemUuid, {.noReply = true});
    EXPECT_EQ(c.Ask(request(sim::ManagementClient::kGetSystemUuid)), std::nullopt);
    EXPECT_EQ(brx->CountOf(sim::ManagementClient::kGetSystemUuid), 3u);
    // Requests that got no reply are counted too, among them the three-byte one.
    EXPECT_EQ(brx->Requests().size(), 13u);
}

}  // namespace
