/*
 * Runs the platform information calls against a simulated host interface with an update client and
 * a management client, and checks status codes, printed error rows, cached globals and the exact
 * bytes sent. The fixture clears the global caches and seeds the update client; a test then
 * changes the simulated state or injects a fault before it makes its call. Outputs are often
 * preset to marker values, so that a call which fails can be seen to leave them alone. The tests
 * of the name table and of request building need no device and do without the fixture.
 */
#include "telvis/plat_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/sim_machine.h"
#include "telvis/telvis_test_support.h"

namespace {

using sim::ManagementClient;
using sim::UpdateClient;
using telvis_test::Bytes;
using telvis_test::HasErrorLine;
using telvis_test::Printed;

// A fatal gtest assertion returns from this helper alone: if the write reports failure the test is
// marked failed, but the caller carries on. The buffer must already be long enough for the four
// bytes at `at`.
void Put32(Bytes& bytes, size_t at, uint32_t value) {
    ASSERT_TRUE(le::Write32(bytes, at, value));
}

// A length of zero gives true, so a caller must pass the real number of padding bytes for the
// check to mean anything.
bool AllZero(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// Gives each test a fresh simulated machine with both clients installed. The members are built in
// the order they are declared, and each one needs an earlier one: the device needs the machine,
// and the two clients need the device.
class PlatInfoTest : public testing::Test {
protected:
    // The members below are already built when this body runs, so `fw_` can be used here. The
    // caches are globals that outlive a test, so they are cleared before the state is seeded. The
    // seeded values are the ones the tests later expect, such as 0x34 and 0x12 as the first two
    // enablement bytes.
    PlatInfoTest() {
        display_testing::ResetState();
        plat_info_testing::ResetState();
        auto& state = fw_->GetState();
        state.featureState = 0x1234;
        state.featureCapability = 0x0004;
        state.vendorId = 0x1E7C;
        state.version = {16, 1, 25, 2050};
        state.interfaces = 2;
        state.platformType = 0x00310402;
    }
    // A destructor body runs before the members are destroyed, so the globals are cleared while
    // the simulated device still exists.
    ~PlatInfoTest() override {
        plat_info_testing::ResetState();
        display_testing::ResetState();
    }

    // Adds up the four request types that start-up sends, so a complete start-up raises the sum by
    // 4 and one that stops at the version query by 3.
    size_t InitRequests() const {
        return fw_->CountOf(UpdateClient::kGetFeatureState) + fw_->CountOf(UpdateClient::kGetFeatureCapability) +
               fw_->CountOf(UpdateClient::kGetVersion) + fw_->CountOf(UpdateClient::kGetPlatformType);
    }

    ScopedWorkDir work_;
    // A reference, not an owned object: sim::Reset() hands out the machine, and the device below
    // is installed on that same one.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<UpdateClient> fw_ = sim::InstallUpdateClient(*device_);
    std::shared_ptr<ManagementClient> brx_ = sim::InstallManagementClient(*device_);
};

// ---- start-up ---------------------------------------------------------------------

TEST_F(PlatInfoTest, InitializeFillsTheCachesOnce) {
    // Verbosity is raised before the call because the captured output is searched for the three
    // value lines.
    SetVerbose(1);
    UINT32 status = 1;
    const std::string output = Printed([&] { status = InitializePlatInfo(); });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(gPlatInfoInit, 1u);
    EXPECT_NE(output.find("FW Capabilities value is 0x4\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Feature enablement is 0x1234\n"), std::string::npos);
    EXPECT_NE(output.find("Platform type is 0x310402\n"), std::string::npos);

    // Repeated calls succeed from the filled caches. The request list checked next still has four
    // entries, which shows that neither call sent anything.
    EXPECT_EQ(InitializePlatInfo(), 0u);
    EXPECT_EQ(InitializePlatInfo(), 0u);
    // Feature state, capability, version, platform type: the type alone, once each.
    EXPECT_EQ(fw_->Requests(), (std::vector<Bytes>{{10, 0, 0, 0}, {12, 0, 0, 0}, {0, 0, 0, 0}, {14, 0, 0, 0}}));
    EXPECT_EQ(device_->OpenDescriptors(), 0u);

    // A reply's type is its request's type plus one: 10 is answered by 11, 12 by 13 and 14 by 15.
    EXPECT_EQ(gFwuFeatureStateMsg.type, 11u);
    EXPECT_EQ(gFwuFeatureStateMsg.word, 0x1234u);
    EXPECT_EQ(gFwuFeatureCapMsg.type, 13u);
    EXPECT_EQ(gFwuFeatureCapMsg.word, 0x0004u);
    EXPECT_EQ(gFwuPlatformTypeMsg.type, 15u);

    // The accessors hand out the caches.
    UINT64 version = 0;
    EXPECT_EQ(RetrieveFwVersion(&version), 0u);
    // The four version parts are packed 16 bits each, the first one lowest: 16 in bits 0 to 15, 1
    // from bit 16, 25 from bit 32 and 2050 from bit 48.
    EXPECT_EQ(version, 16ull | 1ull << 16 | 25ull << 32 | 2050ull << 48);
    std::array<UINT8, 4> vendor{};
    EXPECT_EQ(RetrieveVendorId(vendor.data()), 0u);
    // The vendor identifier 0x1E7C comes out low byte first and is widened with zeros to four
    // bytes.
    EXPECT_EQ(vendor, (std::array<UINT8, 4>{0x7C, 0x1E, 0, 0}));
    std::array<UINT8, 32> bits{};
    // The non-zero fill proves that the accessor writes all 32 bytes: a byte it skipped would
    // still be 0xAA and fail the zero check.
    bits.fill(0xAA);
    EXPECT_EQ(RetrieveSkuMngMap(bits.data()), 0u);
    EXPECT_EQ(bits[0], 0x04);
    EXPECT_TRUE(AllZero(bits.data() + 1, 31));
    EXPECT_EQ(RetrieveFeatEnablement(bits.data()), 0u);
    EXPECT_EQ(bits[0], 0x34);
    EXPECT_EQ(bits[1], 0x12);
    EXPECT_TRUE(AllZero(bits.data() + 2, 30));
    // Starts at 9 so that the expected 0 can only come from the call. The seeded capability 0x0004
    // has just bit 2 set, and that makes the answer 0.
    UINT32 sku4m = 9;
    EXPECT_EQ(IsRunning4mSku(&sku4m), 0u);
    EXPECT_EQ(sku4m, 0u);  // bit 2 is set
    EXPECT_EQ(IsRunningCorrectFwVersion(), 1u);
    EXPECT_EQ(gFwuVersionMsg.localUpdateInterfaces, 2);

    // The caches are full at this point, so status 3 comes from the null output pointer and not
    // from missing data.
    for (UINT32 result : {RetrieveFwVersion(nullptr), RetrieveVendorId(nullptr), RetrieveSkuMngMap(nullptr),
                          RetrieveFeatEnablement(nullptr), IsRunning4mSku(nullptr)}) {
        EXPECT_EQ(result, 3u);
    }
}

TEST_F(PlatInfoTest, CacheStatesAfterAPartialFailure) {
    // One row for each start-up request: the request that fails, the status expected, which caches
    // must be filled afterwards, and the final value of gPlatInfoInit.
    struct Case {
        uint32_t failing;
        UINT32 status;
        bool featureState, capability, version, platformType;
        UINT32 init;
    };
    // The rows follow the order in which the requests are sent, so each failure leaves the caches
    // of the earlier requests filled. The last row differs: a failed platform type query still
    // returns 41, but start-up counts as done and gPlatInfoInit becomes 1.
    const Case cases[] = {
        {UpdateClient::kGetFeatureState, 41, false, false, false, false, 0},
        {UpdateClient::kGetFeatureCapability, 41, true, false, false, false, 0},
        {UpdateClient::kGetVersion, 41, true, true, false, false, 0},
        {UpdateClient::kGetPlatformType, 41, true, true, true, false, 1},
    };
    for (const Case& c : cases) {
        // Without this reset the caches filled by the previous row would hide what the current
        // failure left empty, and the last row's init flag would carry over into later calls.
        plat_info_testing::ResetState();
        fw_->ClearFaults();
        fw_->InjectFault(c.failing, {.length = 0});
        UINT32 status = 0;
        const std::string output = Printed([&] { status = InitializePlatInfo(); });
        EXPECT_EQ(status, c.status) << c.failing;
        EXPECT_TRUE(HasErrorLine(output, 86)) << output;
        EXPECT_EQ(gPlatInfoInit, c.init) << c.failing;
        // Comparing two booleans checks both directions: a false column requires that the cache
        // does not hold the seeded value.
        EXPECT_EQ(gFwuFeatureStateMsg.word == 0x1234, c.featureState) << c.failing;
        EXPECT_EQ(gFeatEnableBits[0] == 0x34, c.featureState) << c.failing;
        EXPECT_EQ(gFwuFeatureCapMsg.word == 0x0004, c.capability) << c.failing;
        EXPECT_EQ(gSkuBits[0] == 0x04, c.capability) << c.failing;
        EXPECT_EQ(gFwuVersionMsg.type == 1, c.version) << c.failing;
        EXPECT_EQ(!AllZero(&gFwuPlatformTypeMsg, sizeof gFwuPlatformTypeMsg), c.platformType) << c.failing;
    }

    // A start-up that failed before its end tries again from the beginning.
    plat_info_testing::ResetState();
    fw_->ClearFaults();
    // The fault is used up by one request, so the first call fails at the version query and the
    // second one meets a working client.
    fw_->InjectFault(UpdateClient::kGetVersion, {.length = 0, .times = 1});
    const size_t before = InitRequests();
    Printed([] { EXPECT_EQ(InitializePlatInfo(), 41u); });
    EXPECT_EQ(InitializePlatInfo(), 0u);
    // The first attempt sends feature state, capability and version, then stops, which makes 3.
    // The second sends all 4 again, although two of the caches were already filled.
    EXPECT_EQ(InitRequests() - before, 3u + 4u);
    EXPECT_EQ(gFwuVersionMsg.version.build, 2050);
}

TEST_F(PlatInfoTest, QueriesNeedTheirMinimumLength) {
    // Pairs a connection's maximum message length with a query that must refuse to work with it.
    struct Case {
        uint32_t maxLength;
        std::function<UINT32()> call;
    };
    std::array<UINT8, 52> info{};
    UINT32 installed = 0;
    UINT32 expected = 0;
    const Case cases[] = {
        {11, [] { return InitializePlatInfo(); }},
        {55, [] { return GetFwuVersionMsg(); }},
        {51, [&] { return GetFwuInfoMsg(info.data()); }},
        {231, [&] { return GetFwuIpuAttrbMsgWlanUcodeInfo(&installed, &expected); }},
    };
    for (const Case& c : cases) {
        // Installing again gives a client with the row's length limit. The empty request list
        // checked below is that client's own, so it shows that the length is tested before
        // anything is sent.
        fw_ = sim::InstallUpdateClient(*device_, c.maxLength);
        UINT32 status = 0;
        const std::string output = Printed([&] { status = c.call(); });
        EXPECT_EQ(status, 43u) << c.maxLength;
        EXPECT_TRUE(HasErrorLine(output, 43)) << output;
        EXPECT_TRUE(fw_->Requests().empty());
    }
    EXPECT_EQ(gPlatInfoInit, 0u);

    // A reply longer than the connection allows is cut at the buffer's end.
    fw_ = sim::InstallUpdateClient(*device_, 60);
    // The limit of 60 is above the 55 refused earlier, so the query goes ahead, and the oversized
    // reply still yields status 0 and a usable message.
    fw_->InjectFault(UpdateClient::kGetVersion, {.length = 4000});
    EXPECT_EQ(GetFwuVersionMsg(), 0u);
    EXPECT_EQ(gFwuVersionMsg.type, 1u);
}

TEST_F(PlatInfoTest, UpdateClientFailuresPrint86AndPassTheStatusOn) {
    // A refused connection ends as status 21, with row 86 printed on top, and the cached version
    // message stays zero.
    device_->FindClient(sim::UpdateClientId())->refuseError = EBUSY;
    UINT32 status = 0;
    std::string output = Printed([&] { status = GetFwuVersionMsg(); });
    EXPECT_EQ(status, 21u);
    EXPECT_TRUE(HasErrorLine(output, 86));
    EXPECT_EQ(gFwuVersionMsg.type, 0u);

    device_->FindClient(sim::UpdateClientId())->refuseError = 0;
    // The refusal has to be lifted first, or the call would stop at the connection with 21 and not
    // reach the write, whose failure gives 28.
    device_->LimitWrite(0);
    std::array<UINT8, 12> platform{};
    output = Printed([&] { status = GetFwuPlatformTypeMsg(platform.data()); });
    EXPECT_EQ(status, 28u);
    EXPECT_TRUE(HasErrorLine(output, 86));
    // The connection was open when the write failed, so this shows that the error path closes it
    // as well.
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
}

TEST_F(PlatInfoTest, InformationReply) {
    fw_->GetState().biosBootState = 2;
    fw_->GetState().infoFlags = 0x21;
    // The information reply is 52 bytes long. Byte 0 holds reply type 9, the boot state is at
    // offset 24 and the flags are at offset 28.
    std::array<UINT8, 52> info{};
    EXPECT_EQ(GetFwuInfoMsg(info.data()), 0u);
    EXPECT_EQ(info[0], 9);
    EXPECT_EQ(info[24], 2);
    EXPECT_EQ(info[28], 0x21);
    // Starts at 7, a value the simulator was not given, so that reading 2 proves the output was
    // written.
    UINT32 state = 7;
    EXPECT_EQ(RetrieveBiosBootState(&state), 0u);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(fw_->RequestsOfType(UpdateClient::kGetInfo).back(), (Bytes{8, 0, 0, 0}));
    EXPECT_EQ(GetFwuInfoMsg(nullptr), 3u);
    EXPECT_EQ(RetrieveBiosBootState(nullptr), 3u);
}

// ---- partition attributes ---------------------------------------------------------

constexpr uint32_t kBymt = sim::PartitionTagOf("BYMT");
constexpr uint32_t kPhuv = sim::PartitionTagOf("PHUV");

TEST_F(PlatInfoTest, WirelessMicrocodeInstancesOfTheFirstBymt) {
    auto& state = fw_->GetState();
    // The entry with the other tag comes first to show that the search goes by tag and not by
    // position. Of the two matching entries the earlier one counts, so 0x51 and 0x52 are expected
    // and not 0x61 and 0x62.
    state.partitions = {{.tag = kPhuv, .installedInstance = 1, .expectedInstance = 2},
                        {.tag = kBymt, .installedInstance = 0x51, .expectedInstance = 0x52},
                        {.tag = kBymt, .installedInstance = 0x61, .expectedInstance = 0x62}};
    UINT32 installed = 0;
    UINT32 expected = 0;
    EXPECT_EQ(GetFwuIpuAttrbMsgWlanUcodeInfo(&installed, &expected), 0u);
    EXPECT_EQ(installed, 0x51u);
    EXPECT_EQ(expected, 0x52u);
    // This request is eight bytes long: the type 26, followed by a zero word that the other update
    // requests checked here do not carry.
    EXPECT_EQ(fw_->RequestsOfType(UpdateClient::kGetIpuAttributes).back(), (Bytes{26, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GetFwuIpuAttrbMsgWlanUcodeInfo(nullptr, &expected), 3u);
}

TEST_F(PlatInfoTest, NoBymtLeavesTheOutputsAlone) {
    fw_->GetState().partitions = {{.tag = kPhuv, .installedInstance = 1, .expectedInstance = 2}};
    // A missing partition is not an error: the status is 0 either way. A caller can notice it only
    // by presetting the outputs, as done here.
    UINT32 installed = 0xAAAA;
    UINT32 expected = 0xBBBB;
    EXPECT_EQ(GetFwuIpuAttrbMsgWlanUcodeInfo(&installed, &expected), 0u);
    // An empty partition list must behave like a list without a match.
    fw_->GetState().partitions.clear();
    EXPECT_EQ(GetFwuIpuAttrbMsgWlanUcodeInfo(&installed, &expected), 0u);
    EXPECT_EQ(installed, 0xAAAAu);
    EXPECT_EQ(expected, 0xBBBBu);
}

// Entries the count claims but the reply does not hold are never read.
TEST_F(PlatInfoTest, TheAttributeCountIsBounded) {
    // Entry i starts at 24 + i * 48. The fourth entry therefore covers bytes 168 to 215, and a
    // fifth would start at 216.
    constexpr size_t kEntries = 24;
    constexpr size_t kEntry = 48;
    // Turns entry `index` into a match: the tag at its start, the installed instance 16 bytes in
    // and the expected instance 24 bytes in. The reply must already reach that far.
    const auto putBymt = [](Bytes& reply, size_t index) {
        Put32(reply, kEntries + index * kEntry, kBymt);
        Put32(reply, kEntries + index * kEntry + 16, 0x77);
        Put32(reply, kEntries + index * kEntry + 24, 0x78);
    };
    // None of these four entries matches, so a result can only come from the entry that a case
    // edits.
    std::vector<sim::UpdatablePartition> four(4, sim::UpdatablePartition{.tag = kPhuv});
    struct Case {
        const char* what;
        uint32_t count;
        std::function<void(Bytes&)> edit;
        bool found;
    };
    // Only the huge count finds a match, since its entry is the fourth and lies inside the reply.
    // A 22-byte reply ends before the entries begin at 24, and a count of 1 hides a matching
    // second entry that is present in full.
    const Case cases[] = {
        // A fifth entry after the four that a reply can carry.
        {"fifth entry", 5,
         [&](Bytes& reply) {
             // Grows the reply to 24 + 5 * 48 = 264 bytes, so the fifth entry is really there and
             // only the limit of four keeps it from being found.
             reply.resize(kEntries + 5 * kEntry, 0);
             putBymt(reply, 4);
         },
         false},
        {"huge count", 0xFFFFFFFF, [&](Bytes& reply) { putBymt(reply, 3); }, true},
        // The reply ends inside the second entry, after its tag.
        {"cut entry", 2,
         [&](Bytes& reply) {
             // The entry is written before the cut because the writes need its bytes. The cut
             // leaves 24 + 48 + 20 = 92 bytes: the tag at 72 and the installed instance at 88
             // survive, but the expected instance at 96 is gone, so neither output may change.
             putBymt(reply, 1);
             reply.resize(kEntries + kEntry + 20);
         },
         false},
        {"cut before the entries", 4, [](Bytes& reply) { reply.resize(22); }, false},
        {"count below the entries", 1, [&](Bytes& reply) { putBymt(reply, 1); }, false},
    };
    for (const Case& c : cases) {
        fw_->GetState().partitions = four;
        fw_->GetState().partitionCount = c.count;
        fw_->InjectFault(UpdateClient::kGetIpuAttributes, {.edit = c.edit});
        UINT32 installed = 1;
        UINT32 expected = 2;
        EXPECT_EQ(GetFwuIpuAttrbMsgWlanUcodeInfo(&installed, &expected), 0u) << c.what;
        // When nothing is found the presets 1 and 2 must still be there.
        EXPECT_EQ(installed, c.found ? 0x77u : 1u) << c.what;
        EXPECT_EQ(expected, c.found ? 0x78u : 2u) << c.what;
    }
}

// ---- locale partitions -----------------------------------------------------------

TEST(PhuvNames, TableEndsAndUnknownIdentifiers) {
    // The rows below rely on this count: 27 is the last valid identifier and 28 the first invalid
    // one. A fatal assertion stops the test early if the table changes size.
    ASSERT_EQ(NumPhuvId, 28u);
    // An entry is a four-byte identifier followed by a 52-byte name field.
    std::array<UINT8, 56> entry{};
    struct Row {
        UINT32 id;
        const char* name;
    };
    for (const Row& row :
         {Row{0, "Unknown"}, Row{1, "English"}, Row{9, "Brazilian Portuguese"}, Row{26, "Thai"}, Row{27, "Turkish"}}) {
        entry.fill(0xCC);
        ASSERT_EQ(RetrievePhuvName(row.id, entry.data()), 0u) << row.id;
        UINT32 id = 0;
        std::memcpy(&id, entry.data(), 4);
        EXPECT_EQ(id, row.id);
        EXPECT_STREQ(reinterpret_cast<const char*>(entry.data() + 4), row.name);
        // The rest of the name field must be zero, not just the terminator. For "Thai" that is 52
        // - 4 = 48 bytes, which the 0xCC fill would otherwise leave non-zero.
        EXPECT_TRUE(AllZero(entry.data() + 4 + std::strlen(row.name), 52 - std::strlen(row.name)));
    }
    for (UINT32 id : {28u, 100u, 0xFFFFFFFFu}) {
        entry.fill(0xCC);
        EXPECT_EQ(RetrievePhuvName(id, entry.data()), 59u) << id;
        EXPECT_EQ(entry[0], 0xCC);
    }
    EXPECT_EQ(RetrievePhuvName(1, nullptr), 3u);
    // Each identifier equals its position in the table, so a new row has to keep that order.
    for (UINT32 i = 0; i < NumPhuvId; ++i) EXPECT_EQ(PhuvInstanceIdMap[i].instanceId, i);
}

// ---- management client --------------------------------------------------------------

TEST(BrxRequests, AreByteExact) {
    // The request is a 12-byte header whose last four bytes give the body's length, low byte
    // first. Without a body that length is 0; the link status request below has 16 there and
    // totals 12 + 16 = 28 bytes.
    EXPECT_EQ(BuildBrxRequest(BRX_GET_PROVISIONING_STATE), (Bytes{1, 1, 0, 0, 0x11, 0, 0, 4, 0, 0, 0, 0}));
    Bytes body(BRX_LINK_STATUS_BODY_LENGTH, 0);
    body.back() = 1;
    Bytes link = {1, 1, 0, 0, 0x01, 0, 0, 1, 16, 0, 0, 0};
    link.insert(link.end(), body.begin(), body.end());
    EXPECT_EQ(BuildBrxRequest(BRX_GET_LINK_STATUS, body), link);
    EXPECT_EQ(link.size(), 28u);
}

TEST_F(PlatInfoTest, InterfaceSettingsByInterface) {
    auto& state = brx_->GetState();
    // The interface argument and the simulator's index run in opposite directions: argument 1
    // sends interface 0 and reads interfaces[0], while argument 0 sends interface 1 and reads
    // interfaces[1].
    state.interfaces[0] = {.ipv4 = 0x0A000001, .mac = {1, 2, 3, 4, 5, 6}};
    state.interfaces[1] = {.ipv4 = 0xC0A80001, .mac = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}};
    std::array<UINT8, 6> mac{};
    EXPECT_EQ(RetrieveMacAddress(mac.data(), 1), 0u);
    EXPECT_EQ(mac, (std::array<UINT8, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(brx_->Requests().back(), (Bytes{1, 1, 0, 0, 0x48, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(RetrieveMacAddress(mac.data(), 0), 0u);
    EXPECT_EQ(mac, (std::array<UINT8, 6>{0xA, 0xB, 0xC, 0xD, 0xE, 0xF}));
    EXPECT_EQ(brx_->Requests().back(), (Bytes{1, 1, 0, 0, 0x48, 0, 0, 4, 4, 0, 0, 0, 1, 0, 0, 0}));
    UINT32 address = 0;
    EXPECT_EQ(RetrieveIpv4Address(&address, 1), 0u);
    EXPECT_EQ(address, 0x0A000001u);

    // A non-zero reply status is the result and leaves the output alone.
    state.interfaces[1].status = 0x8B;
    // Only interfaces[1] has the bad status, so both calls below pass 0 to reach it.
    mac.fill(0x55);
    address = 0x99;
    EXPECT_EQ(RetrieveMacAddress(mac.data(), 0), 0x8Bu);
    EXPECT_EQ(RetrieveIpv4Address(&address, 0), 0x8Bu);
    EXPECT_EQ(mac, (std::array<UINT8, 6>{0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(address, 0x99u);
    EXPECT_EQ(RetrieveMacAddress(nullptr, 0), 3u);
    EXPECT_EQ(RetrieveIpv4Address(nullptr, 0), 3u);
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
}

TEST_F(PlatInfoTest, ProvisioningAndUuid) {
    auto& state = brx_->GetState();
    state.provisioningState = 2;
    state.provisioningMode = 3;
    // The bytes run from 0xF0 to 0xFF, all different, so a swapped or shifted byte would show in
    // the comparison.
    for (size_t i = 0; i < state.uuid.size(); ++i) state.uuid[i] = static_cast<uint8_t>(0xF0 + i);
    UINT32 value = 0;
    EXPECT_EQ(RetrieveProvisioningState(&value), 0u);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(brx_->Requests().back(), (Bytes{1, 1, 0, 0, 0x11, 0, 0, 4, 0, 0, 0, 0}));
    EXPECT_EQ(RetrieveProvisioningMode(&value), 0u);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(brx_->Requests().back(), (Bytes{1, 1, 0, 0, 0x2B, 0, 0, 4, 0, 0, 0, 0}));
    std::array<UINT8, 16> uuid{};
    EXPECT_EQ(RetrieveSystemUuid(uuid.data()), 0u);
    EXPECT_EQ(uuid, state.uuid);

    // Here the reply's own status is what the call returns, and the preset 9 must survive.
    brx_->InjectFault(ManagementClient::kGetProvisioningMode, {.status = 4});
    value = 9;
    EXPECT_EQ(RetrieveProvisioningMode(&value), 4u);
    EXPECT_EQ(value, 9u);
    // The UUID's status is not examined.
    brx_->InjectFault(ManagementClient::kGetSystemUuid, {.status = 4});
    EXPECT_EQ(RetrieveSystemUuid(uuid.data()), 0u);
    EXPECT_EQ(RetrieveProvisioningState(nullptr), 3u);
    EXPECT_EQ(RetrieveSystemUuid(nullptr), 3u);
}

TEST_F(PlatInfoTest, ManagementFailuresPrint76) {
    UINT32 value = 5;
    UINT32 status = 0;
    // An empty reply gives 41, as it does for the update client, but the row printed for this
    // client is 76 and not 86.
    brx_->InjectFault(ManagementClient::kGetProvisioningState, {.length = 0});
    std::string output = Printed([&] { status = RetrieveProvisioningState(&value); });
    EXPECT_EQ(status, 41u);
    EXPECT_TRUE(HasErrorLine(output, 76)) << output;

    // With a limit of 35 bytes the settings query is refused with 43 before it sends a request.
    brx_ = sim::InstallManagementClient(*device_, 35);
    std::array<UINT8, 6> mac{};
    output = Printed([&] { status = RetrieveMacAddress(mac.data(), 1); });
    EXPECT_EQ(status, 43u);
    EXPECT_TRUE(HasErrorLine(output, 43));
    EXPECT_TRUE(brx_->Requests().empty());

    // ENODEV ends as the same status 21 that EBUSY gives for the update client. The final check
    // covers both provisioning calls, since neither may touch the preset 5.
    device_->FindClient(sim::ManagementClientId())->refuseError = ENODEV;
    output = Printed([&] { status = RetrieveProvisioningMode(&value); });
    EXPECT_EQ(status, 21u);
    EXPECT_TRUE(HasErrorLine(output, 76));
    EXPECT_EQ(value, 5u);
}

}  // namespace
