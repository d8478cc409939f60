/*
 * Exercises the update client and kernel client models by sending raw request bytes through a
 * simulated connection and comparing the replies with literal offsets and words. Tests first set
 * the model's state, session script or faults directly, or load them from a JSON machine
 * description, and then look at replies, captured requests and status registers. State carries
 * over between requests: the restore-point offset, the session since the last START, the fault
 * counters and the position in the status script, so the order of requests inside a test matters.
 * Exact time comparisons rely on the machine's simulated clock.
 */
#include "simulator/host_interface/sim_update_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_test_support.h"

namespace {

using sim::UpdateClient;
using sim_test::Bytes;
using sim_test::Connection;
using sim_test::U16;
using sim_test::U32;
using sim_test::U32s;

// Members initialise in declaration order, and each initialiser uses the member above it: the
// reset machine, the device installed in it, then the model registered with that device.
// Reordering them would use a member before it is set.
class UpdateClientTest : public testing::Test {
protected:
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    // The small limit of 456 shows in the restore-point test, where a full piece is 456 - 16 = 440
    // bytes.
    std::shared_ptr<UpdateClient> fw_ = sim::InstallUpdateClient(*device_, 456);
};

TEST_F(UpdateClientTest, IdentifiersAreTheFirmwaresOwn) {
    EXPECT_EQ(sim::ClientIdText(sim::UpdateClientId()), sim::kUpdateClientIdText);
    EXPECT_EQ(sim::ClientIdText(sim::KernelClientId()), sim::kKernelClientIdText);
    EXPECT_EQ(device_->FindClient(sim::UpdateClientId())->maxMessageLength, 456u);
    // The first character is the lowest byte: 'B' 0x42, 'Y' 0x59, 'M' 0x4D, 'T' 0x54.
    EXPECT_EQ(sim::PartitionTagOf("BYMT"), 0x544D5942u);
}

// Words and halfwords are checked at literal offsets, so a field moved in the model's layout fails
// here even if the model still agrees with itself.
TEST_F(UpdateClientTest, QueriesAnswerFromTheState) {
    // A reference, not a copy: the later change to oemId through it must reach the model.
    auto& state = fw_->GetState();
    // Fields left out go back to their default initialisers, so the partition list is empty and
    // the optional count unset.
    state = {.sku = 1,
             .hwSku = 2,
             .vendorId = 3,
             .lastStatus = 4,
             .lastResetType = 5,
             .version = {11, 8, 93, 4340},
             .interfaces = 2,
             .dataFormatVersion = 6,
             .platformType = 0x00104200,
             .oemId = std::array<uint8_t, 16>{9, 8, 7},
             .updateInfo = 0xDEADBEEF};
    Connection c(sim::UpdateClientId());

    // A bare type word is 4 bytes, the shortest request that gets an answer.
    const Bytes version = *c.Ask(U32s({0}));
    ASSERT_EQ(version.size(), 56u);
    EXPECT_EQ(U32(version, 0), 1u);
    EXPECT_EQ(U32(version, 4), 0u);
    EXPECT_EQ(U32(version, 8), 1u);
    EXPECT_EQ(U32(version, 12), 2u);
    EXPECT_EQ(U32(version, 16), 3u);
    EXPECT_EQ(U32(version, 20), 4u);
    EXPECT_EQ(U16(version, 28), 11);
    EXPECT_EQ(U16(version, 30), 8);
    EXPECT_EQ(U16(version, 32), 93);
    EXPECT_EQ(U16(version, 34), 4340);
    EXPECT_EQ(U16(version, 44), 2);
    EXPECT_EQ(U32(version, 48), 6u);
    EXPECT_EQ(U32(version, 52), 5u);

    EXPECT_EQ(*c.Ask(U32s({14})), U32s({15, 0, 0x00104200}));
    const Bytes oem = *c.Ask(U32s({18}));
    ASSERT_EQ(oem.size(), 24u);
    EXPECT_EQ(U32(oem, 4), 0u);
    EXPECT_EQ(Bytes(oem.begin() + 8, oem.begin() + 11), (Bytes{9, 8, 7}));
    // A verify request is the type word followed by the 16 identifier bytes, 20 in total, so the
    // identifier starts at byte 4.
    Bytes verify = U32s({16});
    verify.resize(20, 0);
    verify[4] = 9;
    verify[5] = 8;
    verify[6] = 7;
    EXPECT_EQ(*c.Ask(verify), U32s({17, 0}));
    // Byte 19 is the identifier's last (4 + 15), so a comparison that stopped early would miss
    // this mismatch.
    verify[19] = 1;
    EXPECT_EQ(*c.Ask(verify), U32s({17, 534}));
    Bytes info = U32s({28});
    info.resize(24, 0);
    EXPECT_EQ(*c.Ask(info), U32s({29, 0, 0xDEADBEEF, 0, 0, 0, 0}));

    state.oemId.reset();
    EXPECT_EQ(U32(*c.Ask(U32s({18})), 4), 129u);
    EXPECT_EQ(*c.Ask(U32s({99})), U32s({100, 1}));  // unknown
    // Sent and received separately because no reply is expected; the empty receive is the result
    // under test.
    c.Send({1, 2});                                 // too short to have a type
    EXPECT_EQ(c.Receive(), std::nullopt);
}

// Five partitions are one more than the reply has room for. The count still says 5, because it
// comes from the list's size and not from the entries written.
TEST_F(UpdateClientTest, AttributesListAtMostFourEntriesAndTheCountAsSet) {
    auto& state = fw_->GetState();
    for (uint32_t i = 0; i < 5; ++i) {
        state.partitions.push_back({.tag = 0x100 + i,
                                    .version = {1, 2, 3, 4},
                                    .installedInstance = 10 + i,
                                    .installedUpv = 20 + i,
                                    .expectedInstance = 30 + i,
                                    .expectedUpv = 40 + i});
    }
    Connection c(sim::UpdateClientId());
    Bytes reply = *c.Ask(U32s({26, 1}));
    ASSERT_EQ(reply.size(), 232u);
    EXPECT_EQ(U32(reply, 0), 27u);
    EXPECT_EQ(U32(reply, 20), 5u);
    for (uint32_t i = 0; i < 4; ++i) {
        // Entries are 48 bytes after a 24-byte header, at 24, 72, 120 and 168. Within one, the
        // version starts at +8 and the four instance and UPV words at +16.
        const size_t at = 24 + 48 * i;
        EXPECT_EQ(U32(reply, at), 0x100 + i);
        EXPECT_EQ(U16(reply, at + 8), 1);
        EXPECT_EQ(U16(reply, at + 14), 4);
        EXPECT_EQ(U32(reply, at + 16), 10 + i);
        EXPECT_EQ(U32(reply, at + 20), 20 + i);
        EXPECT_EQ(U32(reply, at + 24), 30 + i);
        EXPECT_EQ(U32(reply, at + 28), 40 + i);
    }
    // The fourth entry ends at 24 + 4 * 48 = 216. The last 16 bytes must stay zero, which also
    // shows that the fifth partition did not spill into them.
    EXPECT_TRUE(std::all_of(reply.begin() + 216, reply.end(), [](uint8_t b) { return b == 0; }));
    // An explicit count overrides the list's size, so a reply can claim 2 while five partitions
    // are set.
    state.partitionCount = 2;
    EXPECT_EQ(U32(*c.Ask(U32s({26, 0})), 20), 2u);
}

TEST_F(UpdateClientTest, RestorePointComesInPiecesAtTheirOffsets) {
    auto& state = fw_->GetState();
    // Each byte is its index modulo 256, which lets a piece's first byte be checked from its
    // offset: 440 gives 184, 880 gives 112.
    for (int i = 0; i < 1000; ++i) state.restorePoint.push_back(static_cast<uint8_t>(i));
    Connection c(sim::UpdateClientId());
    EXPECT_EQ(*c.Ask(U32s({24})), U32s({25, 0, 1000}));
    // Without a piece length, a piece fills a reply of the maximum length.
    const uint32_t pieces[][2] = {{0, 440}, {440, 440}, {880, 120}, {1000, 0}};
    for (const auto& [offset, length] : pieces) {
        // The request carries no offset; the model advances its own. After 440 + 440 + 120 bytes
        // the offset is 1000, and a further request gets a bare 16-byte header with length 0.
        const Bytes reply = *c.Ask(U32s({36}));
        ASSERT_EQ(reply.size(), 16u + length);
        EXPECT_EQ(U32(reply, 0), 37u);
        EXPECT_EQ(U32(reply, 8), offset);
        EXPECT_EQ(U32(reply, 12), length);
        if (length != 0) {
            EXPECT_EQ(reply[16], static_cast<uint8_t>(offset));
        }
    }
    state.restorePointPiece = 300;
    // The size request rewinds the offset from 1000 to 0; without it the next piece would be empty
    // again.
    EXPECT_EQ(U32(*c.Ask(U32s({24})), 8), 1000u);  // starts over
    const Bytes first = *c.Ask(U32s({36}));
    EXPECT_EQ(U32(first, 8), 0u);
    EXPECT_EQ(U32(first, 12), 300u);
}

TEST_F(UpdateClientTest, UpdateSessionIsCapturedAndEndsAsScripted) {
    auto hi = sim::InstallHostInterfaceFunction(m_, 0x1234);
    fw_->DriveStatusRegisters(hi);
    fw_->GetSession() = {.endStatus = 536,
                         .endResetType = 1,
                         .endReplyDelayMs = 500,
                         .statusAfterEnd = sim::UpdateProgressWords({40, 127})};
    Connection c(sim::UpdateClientId());
    // START's fields sit at fixed byte offsets, some of them unaligned: password at 14 to 45,
    // partition tag at 46, reserved at 50, flags at 54, OEM identifier at 58 to 73, ignore at 74.
    // Hence the copies by byte offset.
    Bytes start(90, 0);
    std::memcpy(start.data(), U32s({2, 10, 4}).data(), 12);
    start[12] = 1;
    start[13] = 3;
    std::memcpy(start.data() + 14, "abc", 3);
    std::memcpy(start.data() + 46, U32s({0x544D5942, 7, 1}).data(), 12);
    start[58] = 0xEE;
    start[74] = 1;
    EXPECT_EQ(*c.Ask(start), U32s({3, 0, 0, 0, 0, 0}));
    Bytes data = U32s({4, 8});
    // A DATA message holds its type, the chunk length at 4 and padding up to byte 11, where the
    // payload begins.
    data.resize(11, 0);
    for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8}) data.push_back(b);
    data.push_back(0x99);  // the byte after the chunk is not payload
    EXPECT_EQ(*c.Ask(data), U32s({5, 0}));
    // Lowers the declared length to 6 while the message keeps its size, so the capture must follow
    // the length field and drop the surplus bytes.
    data[4] = 6;
    EXPECT_EQ(*c.Ask(data), U32s({5, 0}));
    // Send and Receive are split so that the clock can be read between END and its delayed reply.
    c.Send(U32s({6}));
    const uint64_t sent = m_.Clock().MonotonicNs();
    const Bytes end = *c.Receive();
    EXPECT_EQ(end, U32s({7, 536, 1, 0, 0, 0, 0}));
    EXPECT_EQ(m_.Clock().MonotonicNs() - sent, 500'000'000u);

    // Refers into the model's current session, so it is read before the next START below replaces
    // that session.
    const sim::StartRequest& captured = *fw_->Start();
    EXPECT_EQ(captured.bytes, start);
    EXPECT_EQ(captured.length, 10u);
    EXPECT_EQ(captured.jarkLength, 4u);
    EXPECT_EQ(captured.partial, 1);
    EXPECT_EQ(captured.passwordLength, 3);
    EXPECT_EQ(captured.password[2], 'c');
    EXPECT_EQ(captured.partitionTag, 0x544D5942u);
    EXPECT_EQ(captured.reserved, 7u);
    EXPECT_EQ(captured.flags, 1u);
    EXPECT_EQ(captured.oemId[0], 0xEE);
    EXPECT_EQ(captured.ignore, 1u);
    // The chunks add up to 14 bytes although START announced 10; the model records both and still
    // answers each DATA with status 0.
    EXPECT_EQ(fw_->DataChunkLengths(), (std::vector<uint32_t>{8, 6}));
    EXPECT_EQ(fw_->DataPayload(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(fw_->EndReceived());
    EXPECT_EQ(fw_->GetState().lastStatus, 536u);
    EXPECT_EQ(fw_->GetState().lastResetType, 1u);
    EXPECT_EQ(fw_->CountOf(UpdateClient::kData), 2u);

    // The status register walks the script, the last value repeating.
    std::vector<uint32_t> seen;
    // Three reads against two scripted words show the last one repeating. State 7 is the top hex
    // digit and the percentage is bits 16 to 23: 40 is 0x28, 127 is 0x7F.
    for (int i = 0; i < 3; ++i) {
        const int fd = machine::Open(sim::kHostInterfacePciAddress.ConfigPath().c_str(), O_RDONLY);
        uint32_t value = 0;
        machine::Seek(fd, sim::kFwsts2Offset, SEEK_SET);
        machine::Read(fd, &value, 4);
        machine::Close(fd);
        seen.push_back(value);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x70280000, 0x707F0000, 0x707F0000}));

    // A new START begins a new session; without an end reply END is silent.
    fw_->GetSession().endReplyDelayMs.reset();
    EXPECT_EQ(U32(*c.Ask(start), 0), 3u);
    // START discards the 14 captured bytes and the END flag, while the session script set through
    // GetSession stays in force.
    EXPECT_TRUE(fw_->DataPayload().empty());
    EXPECT_FALSE(fw_->EndReceived());
    c.Send(U32s({6}));
    EXPECT_EQ(c.Receive(), std::nullopt);
}

TEST_F(UpdateClientTest, FaultsApplyAfterSkipForTheirTimes) {
    // With skip 1 and times 2, four requests get statuses 0, 9, 9, 0: one normal, two faulty, then
    // normal again.
    fw_->InjectFault(UpdateClient::kGetPlatformType, {.status = 9, .skip = 1, .times = 2});
    fw_->InjectFault(UpdateClient::kGetVersion, {.type = 3, .length = 10, .delayMs = 50});
    fw_->InjectFault(UpdateClient::kGetUpdateInfoStatus, {.noReply = true});
    // The edit runs on the finished reply, so the 12-byte size reply grows to 13.
    fw_->InjectFault(UpdateClient::kGetRestorePointSize, {.edit = [](Bytes& r) { r.push_back(0x42); }});
    Connection c(sim::UpdateClientId());
    std::vector<uint32_t> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(U32(*c.Ask(U32s({14})), 4));
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 9, 9, 0}));
    const uint64_t before = m_.Clock().MonotonicNs();
    const Bytes version = *c.Ask(U32s({0}));
    EXPECT_EQ(version.size(), 10u);
    EXPECT_EQ(U32(version, 0), 3u);
    EXPECT_EQ(m_.Clock().MonotonicNs() - before, 50'000'000u);
    EXPECT_EQ(c.Ask(U32s({28, 0, 0, 0, 0, 0})), std::nullopt);
    EXPECT_EQ(c.Ask(U32s({24})), (Bytes{25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}));
    // The platform-type fault has used up its two applications by now, so the fixed bytes arrive
    // unchanged.
    fw_->SetFixedReply(UpdateClient::kGetPlatformType, {1, 2, 3});
    EXPECT_EQ(c.Ask(U32s({14})), (Bytes{1, 2, 3}));
    fw_->ClearFaults();
    EXPECT_EQ(c.Ask(U32s({0}))->size(), 56u);
    // Four platform-type requests plus five later ones; the request that got no reply is counted
    // too.
    EXPECT_EQ(fw_->Requests().size(), 9u);
}

TEST(KernelClient, PartitionVersionsAndFaults) {
    sim::Machine& m = sim::Reset();
    auto device = sim::HostInterfaceDevice::Install(m);
    auto kernel = sim::InstallKernelClient(*device, 512);
    kernel->Partitions() = {{.tag = 0x11, .version = {1, 2, 3, 4}}, {.tag = 0x22, .version = {5, 6, 7, 8}}};
    Connection c(sim::KernelClientId());
    const Bytes reply = *c.Ask({0x05, 0x05, 0, 0});
    // An 8-byte header, then 48 bytes per partition, so the second entry starts at 56. In the
    // reply's header the command byte has its top bit set: 0x05 becomes 0x85.
    ASSERT_EQ(reply.size(), 8u + 2 * 48);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x05, 0x85, 0, 0}));
    EXPECT_EQ(U32(reply, 4), 2u);
    EXPECT_EQ(U32(reply, 56), 0x22u);
    EXPECT_EQ(U16(reply, 56 + 8), 5);
    EXPECT_EQ(U16(reply, 56 + 10), 6);
    EXPECT_EQ(U16(reply, 56 + 12), 7);
    EXPECT_EQ(U16(reply, 56 + 14), 8);

    // The claimed count and the length are independent of the real list: the reply says 9
    // partitions yet is cut from 104 bytes to 20.
    kernel->InjectFault({.result = 3, .count = 9, .length = 20});
    const Bytes faulty = *c.Ask({0x05, 0x05, 0, 0});
    EXPECT_EQ(faulty.size(), 20u);
    EXPECT_EQ(faulty[3], 3);
    EXPECT_EQ(U32(faulty, 4), 9u);
    kernel->InjectFault({.noReply = true});
    EXPECT_EQ(c.Ask({0x05, 0x05, 0, 0}), std::nullopt);

    // The no-reply fault is still set but does not touch this command, which gets a header with
    // its top bit set and result 1.
    EXPECT_EQ(c.Ask({0xFF, 0x02, 0, 0}), (Bytes{0xFF, 0x82, 0, 1}));
    kernel->SetFixedReply(0xFF, 0x02, {0xFF, 0x82, 0, 0, 7});
    EXPECT_EQ(c.Ask({0xFF, 0x02, 0, 0}), (Bytes{0xFF, 0x82, 0, 0, 7}));
    EXPECT_EQ(kernel->Requests().size(), 5u);
}

// ---- machine descriptions -------------------------------------------------------

TEST(UpdateClientDescription, HealthyPlatform) {
    sim::Machine& m = sim::Reset();
    // Numbers may be written as JSON numbers or hex strings, and faults are keyed by message name.
    // A null end delay means that no end reply comes.
    sim::LoadDescription(m, R"({
        "pci": [{"address": "0000:00:16.0", "vendor": "0x1E7C", "device": "0x51E0",
                 "dwords": {"0x40": "0x10000000"}}],
        "update_client": {
            "max_length": 1024, "sku": 3, "version": "11.8.93.4340", "interfaces": 2, "data_format": 4,
            "last_status": 0, "platform_type": "0x00100000", "oem_id": "12345678-9ABC-DEF0-1122-334455667788",
            "partitions": [{"tag": "BYMT", "version": "1.2.3.4", "expected_instance": 5, "expected_upv": "0x10000"}],
            "partition_count": 7, "update_info": 9,
            "restore_point": {"size": 10, "fill": 170, "hex": "0102", "piece": 4},
            "update": {"end_status": 0, "end_reset_type": 2, "end_delay_ms": null, "progress": [40, 80, 100]},
            "faults": {"DATA": {"status": 1, "skip": 2, "times": 1}, "GET_OEM_ID": {"no_reply": true}}},
        "kernel_client": {"partitions": [{"tag": "PHUV", "version": "9.8.7.6"}], "fault": {"count": 3}}})");
    // The description's device answers the update client with its model.
    {
        Connection c(sim::UpdateClientId());
        const Bytes version = *c.Ask(U32s({0}));
        EXPECT_EQ(U16(version, 28), 11);
        EXPECT_EQ(U16(version, 34), 4340);
        EXPECT_EQ(U16(version, 44), 2);
        EXPECT_EQ(U32(version, 48), 4u);
        EXPECT_EQ(U32(*c.Ask(U32s({14})), 8), 0x00100000u);
        EXPECT_EQ(c.Ask(U32s({18})), std::nullopt);
        const Bytes attributes = *c.Ask(U32s({26, 1}));
        EXPECT_EQ(U32(attributes, 20), 7u);
        EXPECT_EQ(U32(attributes, 24), sim::PartitionTagOf("BYMT"));
        EXPECT_EQ(U32(attributes, 24 + 28), 0x10000u);
        EXPECT_EQ(*c.Ask(U32s({24})), U32s({25, 0, 10}));
        // The restore point is the two hex bytes padded with 170 to size 10; the first piece of 4
        // is therefore 1, 2, 170, 170 after the 16-byte header.
        EXPECT_EQ(*c.Ask(U32s({36})), (Bytes{37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 170, 170}));
        Bytes start(90, 0);
        start[0] = 2;
        c.Ask(start);
        Bytes data = U32s({4, 1, 0, 0});
        std::vector<uint32_t> statuses;
        // The DATA fault skips two requests and applies to one, so only the third reports status
        // 1.
        for (int i = 0; i < 4; ++i) statuses.push_back(U32(*c.Ask(data), 4));
        EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0, 1, 0}));
        c.Send(U32s({6}));
        EXPECT_EQ(c.Receive(), std::nullopt);  // no end reply
    }
    const int fd = machine::Open(sim::kHostInterfacePciAddress.ConfigPath().c_str(), O_RDONLY);
    uint32_t fwsts[2] = {};
    machine::Seek(fd, 0x40, SEEK_SET);
    machine::Read(fd, &fwsts[0], 4);
    machine::Seek(fd, 0x48, SEEK_SET);
    machine::Read(fd, &fwsts[1], 4);
    machine::Close(fd);
    EXPECT_EQ(fwsts[0], 0x10000000u);
    // END starts the progress script even though its reply is suppressed; this first read of 0x48
    // yields the 40 percent word.
    EXPECT_EQ(fwsts[1], 0x70280000u);  // the update's progress drives FWSTS2

    Connection k(sim::KernelClientId());
    const Bytes versions = *k.Ask({5, 5, 0, 0});
    // The fault's count of 3 replaces the real count of 1; the single listed partition still
    // follows at byte 8.
    EXPECT_EQ(U32(versions, 4), 3u);
    EXPECT_EQ(U32(versions, 8), sim::PartitionTagOf("PHUV"));
    EXPECT_EQ(U16(versions, 8 + 8), 9);
}

TEST(UpdateClientDescription, RefusedClientAndMalformedSections) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"host_interface": {"clients": [{"id": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C"}]},
                                "update_client": {"refused": "ENODEV"}, "kernel_client": {"max_length": 199}})");
    const int fd = machine::Open(sim::HostInterfaceDevice::kNode, O_RDWR);
    std::array<uint8_t, 16> block = sim::UpdateClientId();
    // The open succeeds and the refusal comes from the connect request, so errno is checked before
    // Close can change it.
    EXPECT_EQ(machine::Ioctl(fd, sim::HostInterfaceDevice::kConnectRequest, block.data()), -1);
    EXPECT_EQ(errno, ENODEV);
    machine::Close(fd);
    // Refusing one client must leave the device node in place.
    EXPECT_NE(m.FindNode(sim::HostInterfaceDevice::kNode), nullptr);

    // Each text breaks one rule, among them an unknown key, a version part above 65535, a
    // partition without a tag, and a client identifier given both by its own section and in the
    // client list.
    for (
        const char* bad : {
            R"({"update_client": {"colour": 1}})",
            R"({"update_client": {"version": "1.2.3"}})",
            R"({"update_client": {"version": "1.2.3.70000"}})",
            R"({"update_client": {"oem_id": "not a uuid"}})",
            R"({"update_client": {"partitions": [{"version": "1.2.3.4"}]}})",
            R"({"update_client": {"faults": {"FLY": {}}}})",
            R"({"update_client": {"faults": {"START": {"sometimes": true}}}})",
            R"({"update_client": {"update": {"pci": "0000:00:16.0"}}})",
            R"({"update_client": {}, "host_interface": {"clients": [{"id": "309DCDE8-CCB1-4062-8F78-600115A34327"}]}})",
            R"({"kernel_client": {"partitions": [{"tag": "PHUV", "version": "x"}]}})",
            R"({"kernel_client": {"fault": {"status": 1}}})",
        }) {
        // Resets before every load so that nothing a rejected description left behind can affect
        // the next one.
        sim::Machine& fresh = sim::Reset();
        EXPECT_THROW(sim::LoadDescription(fresh, bad), std::runtime_error) << bad;
    }
}

}  // namespace
