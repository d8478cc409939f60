/*
 * Drives a simulated device node through the machine layer's Open, Ioctl, Write, Read and Poll,
 * and checks what a caller would see. The fixture's tests register clients under 16-byte ids,
 * connect a descriptor to one of them and then exchange messages on it. Outcomes are checked
 * through return values with errno, the bytes handed back, and the machine's record of events.
 * Waiting runs on the machine's own clock, so delays are asserted as exact nanosecond differences.
 * The closing tests build the device from a JSON description and expect malformed ones to throw.
 */
#include "simulator/host_interface/sim_host_interface.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kUpdateText[] = "309DCDE8-CCB1-4062-8F78-600115A34327";
// The binary form of kUpdateText. The first three groups have their bytes reversed, so 309DCDE8
// becomes e8 cd 9d 30 and CCB1 becomes b1 cc, while the last two groups keep their written order.
constexpr sim::ClientId kUpdate = {0xe8, 0xcd, 0x9d, 0x30, 0xb1, 0xcc, 0x62, 0x40,
                                   0x8f, 0x78, 0x60, 0x01, 0x15, 0xa3, 0x43, 0x27};
constexpr sim::ClientId kOther = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Keeps every request and answers it with its bytes reversed.
class MirrorClient : public sim::FirmwareClient {
public:
    sim::ClientReply Answer(std::span<const uint8_t> request) override {
        // The span only views the caller's bytes, so they are copied to outlive the call.
        requests.emplace_back(request.begin(), request.end());
        return {.message = Bytes(request.rbegin(), request.rend())};
    }
    std::vector<Bytes> requests;
};

// The connect request as the driver sees it: the 16-byte block in and out.
int Connect(int fd, const sim::ClientId& id, std::array<uint8_t, 16>* answer = nullptr) {
    // The ioctl writes its answer over the id in the same 16 bytes, so it works on a copy and the
    // constants stay usable for later connects.
    std::array<uint8_t, 16> block = id;
    const int result = machine::Ioctl(fd, sim::HostInterfaceDevice::kConnectRequest, block.data());
    if (answer != nullptr) *answer = block;
    return result;
}

class HostInterfaceDeviceTest : public testing::Test {
protected:
    // GoogleTest's ASSERT macros return without a value and would not compile in a function
    // returning int. With EXPECT, a failed open or connect is reported and the test carries on
    // with the descriptor it got.
    int OpenConnected(const sim::ClientId& id, int flags = O_RDWR) {
        const int fd = machine::Open(sim::HostInterfaceDevice::kNode, flags);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(Connect(fd, id), 0);
        return fd;
    }
    uint64_t Now() { return m_.Clock().MonotonicNs(); }

    // Must stay declared before device_: members are initialised in declaration order, and the
    // device is installed on the machine that was just reset.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
};

TEST(HostInterfaceClientId, TextFormStoresTheFirstThreeGroupsLittleEndian) {
    EXPECT_EQ(sim::ClientIdFromText(kUpdateText), kUpdate);
    EXPECT_EQ(sim::ClientIdFromText("309dcde8-ccb1-4062-8f78-600115a34327"), kUpdate);
    EXPECT_EQ(sim::ClientIdText(kUpdate), kUpdateText);
    // The second and third texts are one digit short and one too long. The last three keep the
    // full 36 characters, with a digit in place of the first dash, a G, and a dash moved one place
    // left, so a length check alone would let them through.
    for (const char* bad : {"", "309DCDE8-CCB1-4062-8F78-600115A3432", "309DCDE8-CCB1-4062-8F78-600115A343270",
                            "309DCDE8CCCB1-4062-8F78-600115A34327", "309DCDE8-CCB1-4062-8F78-600115A3432G",
                            "309DCDE-8CCB1-4062-8F78-600115A34327"}) {
        EXPECT_EQ(sim::ClientIdFromText(bad), std::nullopt) << bad;
    }
}

TEST_F(HostInterfaceDeviceTest, ConnectAnswersTheClientsParametersOrFails) {
    device_->AddClient({.id = kUpdate, .maxMessageLength = 0x11223344, .protocolVersion = 0x5A});
    device_->AddClient({.id = kOther, .refuseError = EBUSY});
    const int fd = machine::Open(sim::HostInterfaceDevice::kNode, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(machine::Ioctl(fd, 0xC0104802UL, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(Connect(fd, {}), -1);  // unknown client
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(Connect(fd, kOther), -1);
    EXPECT_EQ(errno, EBUSY);

    std::array<uint8_t, 16> answer{};
    // The same descriptor connects after two failed attempts, so a failure must leave it
    // unconnected and usable.
    ASSERT_EQ(Connect(fd, kUpdate, &answer), 0);
    // The length is stored low byte first and the version follows in byte 4. The initialiser
    // zeroes the other eleven bytes, so this also checks that nothing of the id sent in remains.
    EXPECT_EQ(answer, (std::array<uint8_t, 16>{0x44, 0x33, 0x22, 0x11, 0x5A}));
    EXPECT_EQ(Connect(fd, kUpdate), -1);  // one client per descriptor
    EXPECT_EQ(errno, EBUSY);

    const auto connects = m_.GetRecord().OfKind("vobi_connect");
    // Index 1 is the refused client and index 2 the success. That leaves room for one entry before
    // them and none for the repeated connect, which fails without being recorded.
    ASSERT_EQ(connects.size(), 3u);
    EXPECT_EQ(connects[1].value, EBUSY);
    EXPECT_EQ(connects[2].subject, kUpdateText);
    EXPECT_EQ(connects[2].data, Bytes(kUpdate.begin(), kUpdate.end()));
    EXPECT_EQ(connects[2].value, 0);
}

TEST_F(HostInterfaceDeviceTest, MessagesNeedAConnectionAndFitTheMaximumLength) {
    auto client = std::make_shared<MirrorClient>();
    device_->AddClient({.id = kUpdate, .maxMessageLength = 4, .model = client});
    const int fd = machine::Open(sim::HostInterfaceDevice::kNode, O_RDWR);
    const Bytes message = {1, 2, 3, 4, 5};
    uint8_t buffer[8];
    // Four bytes are within the client's limit, so the missing connection is the only reason left
    // to fail.
    EXPECT_EQ(machine::Write(fd, message.data(), 4), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(machine::Read(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, ENODEV);
    ASSERT_EQ(Connect(fd, kUpdate), 0);
    // One byte over the limit of 4 refuses the whole message instead of cutting it, and neither
    // the client nor the record sees any of it.
    EXPECT_EQ(machine::Write(fd, message.data(), 5), -1);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(client->requests.empty());
    EXPECT_EQ(m_.GetRecord().Count("vobi_send"), 0u);
}

TEST_F(HostInterfaceDeviceTest, AShortWriteHandsOnTheBytesTaken) {
    auto update = std::make_shared<MirrorClient>();
    device_->AddClient({.id = kUpdate, .model = update});
    device_->AddScriptedClient(kOther);
    const int updateFd = OpenConnected(kUpdate);
    const int otherFd = OpenConnected(kOther);
    // The limit is not used up by the first write: both five-byte writes below return 2.
    device_->LimitWrite(2);
    const Bytes message = {1, 2, 3, 4, 5};
    EXPECT_EQ(machine::Write(updateFd, message.data(), message.size()), 2);
    EXPECT_EQ(machine::Write(otherFd, message.data(), message.size()), 2);
    EXPECT_EQ(update->requests, std::vector<Bytes>{(Bytes{1, 2})});
    EXPECT_EQ(sim::SentMessages(m_.GetRecord(), kUpdate), std::vector<Bytes>{(Bytes{1, 2})});
    // The entry's value keeps the 5 bytes offered, while its data holds the 2 taken.
    EXPECT_EQ(m_.GetRecord().OfKind("vobi_send")[0].value, 5);
}

TEST_F(HostInterfaceDeviceTest, OneReadTakesOneReplyAndDropsWhatDoesNotFit) {
    sim::ScriptedClient& client = device_->AddScriptedClient(kUpdate);
    client.Reply({1, 2, 3, 4});
    client.Reply({5, 6});
    const int fd = OpenConnected(kUpdate);
    const uint8_t request = 0;
    machine::Write(fd, &request, 1);
    machine::Write(fd, &request, 1);
    std::array<uint8_t, 8> buffer{};
    // A two-byte buffer takes 1, 2 from the four-byte reply. The 3, 4 left over are discarded, so
    // the next read starts at 5.
    EXPECT_EQ(machine::Read(fd, buffer.data(), 2), 2);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(machine::Read(fd, buffer.data(), buffer.size()), 2);
    EXPECT_EQ(buffer[0], 5);
    const auto receives = m_.GetRecord().OfKind("vobi_receive");
    ASSERT_EQ(receives.size(), 2u);
    EXPECT_EQ(receives[0].data, (Bytes{1, 2}));
    // The value is the reply's full length, which shows that bytes were dropped.
    EXPECT_EQ(receives[0].value, 4);
}

TEST_F(HostInterfaceDeviceTest, ReadinessAndReadsFollowTheReplysTime) {
    sim::ScriptedClient& client = device_->AddScriptedClient(kUpdate);
    client.Reply({7}, 300);
    client.Reply({8}, 300);
    client.Reply({9}, 300);
    // Both descriptors draw on the one script: the first write on fd uses up 7, the write on
    // nonBlocking 8 and the second write on fd 9.
    const int fd = OpenConnected(kUpdate);
    const int nonBlocking = OpenConnected(kUpdate, O_RDWR | O_NONBLOCK);
    const uint8_t request = 0;
    uint8_t buffer[4];

    EXPECT_EQ(machine::Poll(fd, POLLIN, 100), 0);  // nothing asked yet
    EXPECT_EQ(machine::Poll(fd, POLLOUT, 100), 1);
    machine::Write(fd, &request, 1);
    const uint64_t sent = Now();
    EXPECT_EQ(machine::Poll(fd, POLLIN, 100), 0);
    EXPECT_EQ(Now(), sent + 100'000'000ULL);
    // The delay counts from the write, not from this poll: 100 ms have already passed in the poll
    // that timed out, so this one waits the remaining 200.
    EXPECT_EQ(machine::Poll(fd, POLLIN, -1), 1);
    EXPECT_EQ(Now(), sent + 300'000'000ULL);
    EXPECT_EQ(machine::Read(fd, buffer, sizeof buffer), 1);

    // Without waiting first: a blocking read waits for the reply, a
    // non-blocking one does not, and with none to come a read never returns.
    machine::Write(nonBlocking, &request, 1);
    EXPECT_EQ(machine::Read(nonBlocking, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
    machine::Write(fd, &request, 1);
    const uint64_t again = Now();
    EXPECT_EQ(machine::Read(fd, buffer, sizeof buffer), 1);
    EXPECT_EQ(Now(), again + 300'000'000ULL);
    // The script's last reply has been read and nothing is outstanding, so EDEADLK is returned
    // where waiting could not end.
    EXPECT_EQ(machine::Read(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EDEADLK);

    // An injected read error is reported at once.
    device_->FailRead(EIO);
    // The pending error counts as readable although no reply is waiting, so a caller that polls
    // first still reaches the failing read.
    EXPECT_EQ(machine::Poll(fd, POLLIN, 100), 1);
    EXPECT_EQ(machine::Read(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);
}

TEST(HostInterfaceScriptedClient, AnswersInOrderThenFallsSilent) {
    sim::ScriptedClient client;
    client.Reply({1}, 5);
    client.NoReply();
    // An empty reply is still a reply: it yields a message of zero bytes, where NoReply yields no
    // message at all.
    client.Reply({});
    const Bytes request = {0};
    const sim::ClientReply first = client.Answer(request);
    EXPECT_EQ(first.message, Bytes{1});
    EXPECT_EQ(first.delayMs, 5u);
    EXPECT_EQ(client.Answer(request).message, std::nullopt);
    EXPECT_EQ(client.Answer(request).message, Bytes{});
    EXPECT_EQ(client.RepliesLeft(), 0u);
    EXPECT_EQ(client.Answer(request).message, std::nullopt);
}

TEST_F(HostInterfaceDeviceTest, OpensFailAsInjected) {
    device_->FailOpensWithNoDevice(2);
    device_->FailOpen(EACCES);
    for (int expected : {ENODEV, ENODEV, EACCES}) {
        EXPECT_EQ(machine::Open(sim::HostInterfaceDevice::kNode, O_RDWR), -1);
        EXPECT_EQ(errno, expected);
    }
    // An error of 0 injects no failure, so the next open succeeds.
    device_->FailOpen(0);
    const int fd = machine::Open(sim::HostInterfaceDevice::kNode, O_RDWR);
    ASSERT_GE(fd, 0);
    // Failed attempts count here, three plus the one success, whereas OpenDescriptors counts only
    // those currently held.
    EXPECT_EQ(device_->Opens(), 4u);
    EXPECT_EQ(device_->OpenDescriptors(), 1u);
    machine::Close(fd);
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
    const auto opens = m_.GetRecord().OfKind("vobi_open");
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[0].subject, "/dev/yro");
    EXPECT_EQ(opens[2].value, EACCES);
    EXPECT_EQ(opens[3].value, 0);
}

TEST(HostInterfaceDeviceNodes, InstallsAtTheChosenPaths) {
    using Nodes = sim::HostInterfaceDevice::Nodes;
    const struct {
        Nodes nodes;
        bool primary;
        bool fallback;
    } cases[] = {{Nodes::Primary, true, false}, {Nodes::Fallback, false, true}, {Nodes::Both, true, true}};
    for (const auto& c : cases) {
        sim::Machine& m = sim::Reset();
        // The returned pointer is dropped, yet the nodes checked below must exist, so the device
        // has to stay installed without it.
        sim::HostInterfaceDevice::Install(m, c.nodes);
        EXPECT_EQ(machine::Access("/dev/yro", F_OK) == 0, c.primary);
        EXPECT_EQ(machine::Access("/dev/yro0", F_OK) == 0, c.fallback);
    }
}

// ---- machine description ---------------------------------------------------------

TEST(HostInterfaceDescription, BuildsTheDeviceAndItsClients) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({
      "host_interface": {
        "nodes": ["/dev/yro0"],
        "open_no_device": 1,
        "clients": [
          {"id": "309DCDE8-CCB1-4062-8F78-600115A34327", "max_length": 512, "version": 2,
           "replies": ["0b000000 00000000", null, {"hex": "", "delay_ms": 40}]},
          {"id": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C", "refused": true},
          {"id": "8E6A6715-9ABC-4043-88EF-9E39C6F63E0F", "refused": "EACCES"}
        ]
      }
    })");
    EXPECT_NE(machine::Access("/dev/yro", F_OK), 0);
    // The single open_no_device failure is used up here, and the next open succeeds.
    EXPECT_EQ(machine::Open("/dev/yro0", O_RDWR), -1);
    EXPECT_EQ(errno, ENODEV);
    const int fd = machine::Open("/dev/yro0", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Connect(fd, *sim::ClientIdFromText("12F80028-B4B7-4B2D-ACA8-46E0FF65814C")), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(Connect(fd, *sim::ClientIdFromText("8E6A6715-9ABC-4043-88EF-9E39C6F63E0F")), -1);
    EXPECT_EQ(errno, EACCES);
    std::array<uint8_t, 16> answer{};
    ASSERT_EQ(Connect(fd, kUpdate, &answer), 0);
    EXPECT_EQ(answer[1], 2);  // 512, little-endian
    EXPECT_EQ(answer[4], 2);

    const uint8_t request = 0x0A;
    uint8_t reply[16];
    machine::Write(fd, &request, 1);
    EXPECT_EQ(machine::Read(fd, reply, sizeof reply), 8);
    EXPECT_EQ(reply[0], 0x0B);
    machine::Write(fd, &request, 1);  // never answered
    // The null entry takes its turn in the script, so this request gets no answer and the poll
    // runs out its full 1000 ms.
    EXPECT_EQ(machine::Poll(fd, POLLIN, 1000), 0);
    machine::Write(fd, &request, 1);
    const uint64_t sent = m.Clock().MonotonicNs();
    EXPECT_EQ(machine::Poll(fd, POLLIN, 1000), 1);
    EXPECT_EQ(m.Clock().MonotonicNs(), sent + 40'000'000ULL);
    // The third reply is empty: it made the descriptor readable after 40 ms, and reading it
    // returns 0 bytes.
    EXPECT_EQ(machine::Read(fd, reply, sizeof reply), 0);
    EXPECT_EQ(sim::SentMessages(m.GetRecord(), kUpdate).size(), 3u);
}

TEST(HostInterfaceDescription, RefusesMalformedSections) {
    // Apart from bad paths, ids and hex, the list covers misspelt or unknown keys at three levels
    // (node, answers, delay), which must be errors and not be ignored. The repeated id differs
    // only in letter case, so duplicates are compared after parsing.
    const char* bad[] = {
        R"({"host_interface": {"node": ["/dev/yro"]}})",
        R"({"host_interface": {"nodes": []}})",
        R"({"host_interface": {"nodes": ["/dev/yro1"]}})",
        R"({"host_interface": {"clients": [{"max_length": 8}]}})",
        R"({"host_interface": {"clients": [{"id": "309DCDE8CCB140628F78600115A34327"}]}})",
        R"({"host_interface": {"clients": [{"id": "309DCDE8-CCB1-4062-8F78-600115A34327"},
                                           {"id": "309dcde8-ccb1-4062-8f78-600115a34327"}]}})",
        R"({"host_interface": {"clients": [{"id": "309DCDE8-CCB1-4062-8F78-600115A34327", "replies": ["abc"]}]}})",
        R"({"host_interface": {"clients": [{"id": "309DCDE8-CCB1-4062-8F78-600115A34327",
                                            "replies": [{"hex": "00", "delay": 5}]}]}})",
        R"({"host_interface": {"clients": [{"id": "309DCDE8-CCB1-4062-8F78-600115A34327", "answers": []}]}})",
    };
    for (const char* text : bad) {
        sim::Machine& m = sim::Reset();
        EXPECT_THROW(sim::LoadDescription(m, text), std::runtime_error) << text;
    }
}

}  // namespace
