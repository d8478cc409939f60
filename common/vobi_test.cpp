/*
 * Runs the VOBI client library against a simulated machine and checks the statuses, the handle
 * fields, the recorded events and the virtual time that come out. A typical case resets the
 * simulator, installs a host interface device, adds a client with scripted replies, and then
 * connects, sends and receives through one handle. The order matters: Reset comes before Install,
 * the client is added before the connect that names it, and a reply is queued before the request
 * it answers. Waits are measured on the simulator's monotonic clock, so a ten second time-out can
 * be checked to the millisecond. The last tests compare the identifier table with fixed values and
 * read a driver version from the output of modinfo.
 */
#include "common/vobi_api.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/errorlist.h"
#include "common/test_clock.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/sim_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Nodes = sim::HostInterfaceDevice::Nodes;

// Copies the entry's bytes in memory order without swapping any field, so the simulator knows the
// client by the same bytes the connect request carries.
sim::ClientId Id(size_t entry) {
    return std::to_array(GuidList[entry].bytes);
}

std::vector<std::string> OpenedNodes(sim::Machine& m) {
    std::vector<std::string> nodes;
    for (const sim::Event& event : m.GetRecord().OfKind("vobi_open")) {
        nodes.push_back(event.subject);
    }
    return nodes;
}

// A machine with the device at "/dev/yro" and the update client on it.
class VobiTransport : public testing::Test {
protected:
    // Larger than 16 bits on purpose of the check: a length cut to 16 bits would come back as
    // 0x2345 and fail the comparison in the connect test.
    static constexpr uint32_t kMaxLength = 0x00012345;
    static constexpr uint8_t kVersion = 0x5A;

    // Also runs after tests that never connected or that closed the handle themselves, so it
    // relies on VobiUninitialize accepting a handle that is already closed.
    void TearDown() override { VobiUninitialize(&handle_); }

    // ASSERT_EQ needs a function returning void. When it fails it leaves this helper but not the
    // test that called it, which goes on with the failure recorded.
    void Connect() { ASSERT_EQ(VobiConnectClient(GuidList[VOBI_CLIENT_UPDATE], &handle_), STATUS_SUCCESS); }
    uint64_t ElapsedMs() { return MsSince(m_, start_); }

    // Members are initialised in the order they are declared, and each of the next ones needs an
    // earlier one: the device needs the machine, the client needs the device. The start time is
    // read after both, so ElapsedMs leaves out the set-up.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    sim::ScriptedClient& update_ = device_->AddScriptedClient(Id(VOBI_CLIENT_UPDATE), kMaxLength, kVersion);
    const uint64_t start_ = m_.Clock().MonotonicNs();
    VOBI_CLIENT_HANDLE handle_{};
};

// ---- connect ------------------------------------------------------------------

TEST(VobiConnect, TriesTheNodesInOrder) {
    // The fallback node is used when the primary is missing, not in addition to it. Each expected
    // list holds one path, so a second recorded open would fail the case.
    const struct {
        Nodes present;
        const char* used;
    } cases[] = {{Nodes::Both, "/dev/yro"}, {Nodes::Primary, "/dev/yro"}, {Nodes::Fallback, "/dev/yro0"}};
    for (const auto& c : cases) {
        sim::Machine& m = sim::Reset();
        auto device = sim::HostInterfaceDevice::Install(m, c.present);
        device->AddScriptedClient(Id(VOBI_CLIENT_KERNEL));
        VOBI_CLIENT_HANDLE handle{};
        EXPECT_EQ(VobiConnectClient(GuidList[VOBI_CLIENT_KERNEL], &handle), STATUS_SUCCESS) << c.used;
        EXPECT_EQ(OpenedNodes(m), std::vector<std::string>{c.used});
        VobiUninitialize(&handle);
    }
}

TEST(VobiConnect, WithoutADeviceNodeAnswers39WithoutOpening) {
    sim::Machine& m = sim::Reset();
    VOBI_CLIENT_HANDLE handle{};
    // Already the closed value, so the check after the call holds whether the library leaves the
    // field alone or sets it again.
    handle.fd = -1;
    // An open of the missing node would fail with ENOENT and answer 21.
    EXPECT_EQ(VobiConnectClient(GuidList[VOBI_CLIENT_UPDATE], &handle), STATUS_VOBI_NO_DEVICE);
    EXPECT_EQ(m.GetRecord().Events().size(), 0u);
    EXPECT_EQ(handle.fd, -1);
    EXPECT_EQ(handle.connected, 0u);
}

TEST_F(VobiTransport, ConnectWithoutAHandleAnswers39) {
    // The node exists here, yet no open is counted: the null handle is turned down before the
    // device is touched.
    EXPECT_EQ(VobiConnectClient(GuidList[VOBI_CLIENT_UPDATE], nullptr), STATUS_VOBI_NO_DEVICE);
    EXPECT_EQ(device_->Opens(), 0u);
}

TEST(VobiConnect, RetriesAnAbsentDeviceThreeOpensInAll) {
    // At most three opens are made, with 2 ms between one and the next and no wait after the last.
    // Three absences therefore give 3 opens and 4 ms, and five give the same. In the last row the
    // first open finds no device, 2 ms pass, and the second fails with EBUSY, which ends the
    // search after 2 opens.
    const struct {
        unsigned noDevice;
        int thenError;
        uint32_t status;
        unsigned opens;
        uint64_t waitedMs;
    } cases[] = {
        {0, 0, STATUS_SUCCESS, 1, 0},          {1, 0, STATUS_SUCCESS, 2, 2},
        {2, 0, STATUS_SUCCESS, 3, 4},          {3, 0, STATUS_VOBI_NO_DEVICE, 3, 4},
        {5, 0, STATUS_VOBI_NO_DEVICE, 3, 4},   {0, EACCES, STATUS_VOBI_CONNECT, 1, 0},  // any other error ends at once
        {1, EBUSY, STATUS_VOBI_CONNECT, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.noDevice << " absent, then errno " << c.thenError);
        sim::Machine& m = sim::Reset();
        auto device = sim::HostInterfaceDevice::Install(m);
        device->AddScriptedClient(Id(VOBI_CLIENT_UPDATE));
        device->FailOpensWithNoDevice(c.noDevice);
        // Takes effect after the absences set above are used up; 0 stands for no further error, as
        // the success rows show.
        device->FailOpen(c.thenError);
        const uint64_t start = m.Clock().MonotonicNs();
        VOBI_CLIENT_HANDLE handle{};
        EXPECT_EQ(VobiConnectClient(GuidList[VOBI_CLIENT_UPDATE], &handle), c.status);
        EXPECT_EQ(device->Opens(), c.opens);
        EXPECT_EQ(MsSince(m, start), c.waitedMs);
        if (c.status != STATUS_SUCCESS) {
            EXPECT_EQ(handle.fd, -1);
            EXPECT_EQ(handle.connected, 0u);
        }
        VobiUninitialize(&handle);
        // Holds for failed and successful connects alike, so no path through the retries may leave
        // a descriptor behind.
        EXPECT_EQ(device->OpenDescriptors(), 0u);
    }
}

TEST_F(VobiTransport, ConnectSendsTheIdentifierAndKeepsTheClientsParameters) {
    Connect();
    const auto connects = m_.GetRecord().OfKind("vobi_connect");
    ASSERT_EQ(connects.size(), 1u);
    // The literal index also pins VOBI_CLIENT_UPDATE to entry 1, because Connect chose the
    // identifier by that name.
    EXPECT_EQ(connects[0].data, Bytes(std::begin(GuidList[1].bytes), std::end(GuidList[1].bytes)));
    EXPECT_EQ(handle_.clientGuid, GuidList[VOBI_CLIENT_UPDATE]);
    EXPECT_EQ(handle_.maxMessageLength, kMaxLength);
    EXPECT_EQ(GetBufferSize(&handle_), kMaxLength);
    EXPECT_EQ(handle_.protocolVersion, kVersion);
    EXPECT_EQ(handle_.connected, 1u);
    EXPECT_GE(handle_.fd, 0);
    EXPECT_EQ(device_->OpenDescriptors(), 1u);
}

TEST_F(VobiTransport, ARefusedConnectClosesTheDevice) {
    // This client exists but refuses, while the touch client was not added at all; the caller gets
    // the same status for both.
    device_->AddClient({.id = Id(VOBI_CLIENT_MANAGEMENT), .refuseError = EBUSY});
    for (size_t entry : {VOBI_CLIENT_MANAGEMENT, VOBI_CLIENT_TOUCH /* unknown to the device */}) {
        EXPECT_EQ(VobiConnectClient(GuidList[entry], &handle_), STATUS_VOBI_CONNECT) << entry;
        EXPECT_EQ(handle_.fd, -1);
        EXPECT_EQ(handle_.connected, 0u);
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
    }
    // One open for each identifier: a refusal is final and is not retried, unlike an absent
    // device.
    EXPECT_EQ(device_->Opens(), 2u);
}

TEST_F(VobiTransport, ConnectingAConnectedHandleClosesTheOldDescriptorFirst) {
    Connect();
    // Getting this number again shows the order of steps. Had the new open come before the close,
    // this descriptor would still be taken and the handle would hold another one.
    const int first = handle_.fd;
    ASSERT_EQ(VobiConnectClient(GuidList[VOBI_CLIENT_UPDATE], &handle_), STATUS_SUCCESS);
    // The simulated machine hands out the lowest free descriptor.
    EXPECT_EQ(handle_.fd, first);
    EXPECT_EQ(device_->Opens(), 2u);
    EXPECT_EQ(device_->OpenDescriptors(), 1u);
}

// ---- send ----------------------------------------------------------------------

TEST_F(VobiTransport, SendWritesTheWholeMessageOrAnswers28) {
    Connect();
    const Bytes message = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(VobiSendMessage(&handle_, message.data(), 8, 0), STATUS_SUCCESS);
    // The device accepts 3 of the 8 bytes. The library reports the short write as a failure and
    // does not send the other five, so the record ends with the fragment {1, 2, 3}.
    device_->LimitWrite(3);
    EXPECT_EQ(VobiSendMessage(&handle_, message.data(), 8, 0), STATUS_VOBI_SEND);
    EXPECT_EQ(sim::SentMessages(m_.GetRecord(), Id(VOBI_CLIENT_UPDATE)), (std::vector<Bytes>{message, {1, 2, 3}}));

    VobiUninitialize(&handle_);
    // A closed handle is a send failure, whereas a null handle answers STATUS_VOBI_NO_DEVICE.
    EXPECT_EQ(VobiSendMessage(&handle_, message.data(), 8, 0), STATUS_VOBI_SEND);
}

// ---- receive ---------------------------------------------------------------------

TEST_F(VobiTransport, OneWholeExchange) {
    update_.Reply({0x11, 0x22, 0x33}, 250);
    Connect();
    const Bytes request = {0x0A, 0, 0, 0};
    ASSERT_EQ(VobiSendMessage(&handle_, request.data(), 4, 0), STATUS_SUCCESS);
    std::array<uint8_t, 64> reply{};
    // In and out: the capacity of 64 goes in and the number of bytes read, 3, comes out.
    UINT32 length = reply.size();
    EXPECT_EQ(VobiReceiveMessage(&handle_, reply.data(), &length, 0), STATUS_SUCCESS);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + length), (Bytes{0x11, 0x22, 0x33}));
    // Counted from the fixture's start, so the connect and the send take no virtual time and the
    // whole 250 ms is the wait for the reply.
    EXPECT_EQ(ElapsedMs(), 250u);
    EXPECT_EQ(VobiUninitialize(&handle_), STATUS_SUCCESS);
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
}

TEST(VobiReceive, WaitsForTheTimeOutOnTheVirtualClock) {
    // The limit itself still counts: a reply at 1500 ms meets a 1500 ms time-out, while one at 2
    // ms misses a time-out of 1 ms. With the default limit, a reply due at 10001 ms is given up at
    // 10000.
    const struct {
        UINT32 timeoutMs;
        std::optional<uint64_t> replyAfterMs;
        uint32_t status;
        uint64_t elapsedMs;
    } cases[] = {
        {1500, std::nullopt, STATUS_VOBI_TIMEOUT, 1500},
        {0, std::nullopt, STATUS_VOBI_TIMEOUT, 10000},  // 0 means 10 seconds
        {0, 9999, STATUS_SUCCESS, 9999},
        {0, 10001, STATUS_VOBI_TIMEOUT, 10000},
        {1500, 1500, STATUS_SUCCESS, 1500},
        {1, 2, STATUS_VOBI_TIMEOUT, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "time-out " << c.timeoutMs << " ms");
        sim::Machine& m = sim::Reset();
        auto device = sim::HostInterfaceDevice::Install(m);
        sim::ScriptedClient& client = device->AddScriptedClient(Id(VOBI_CLIENT_UPDATE));
        if (c.replyAfterMs) client.Reply({1}, *c.replyAfterMs);
        VOBI_CLIENT_HANDLE handle{};
        ASSERT_EQ(VobiConnectClient(GuidList[VOBI_CLIENT_UPDATE], &handle), STATUS_SUCCESS);
        const uint8_t request = 0;
        ASSERT_EQ(VobiSendMessage(&handle, &request, 1, 0), STATUS_SUCCESS);
        // Read after the send, so the difference below is the wait in VobiReceiveMessage alone.
        const uint64_t start = m.Clock().MonotonicNs();
        uint8_t reply[16];
        UINT32 length = sizeof reply;
        EXPECT_EQ(VobiReceiveMessage(&handle, reply, &length, c.timeoutMs), c.status);
        EXPECT_EQ(MsSince(m, start), c.elapsedMs);
        // A time-out leaves the caller's capacity of 16 in place, so the length tells nothing
        // about received data unless the status is success.
        EXPECT_EQ(length, c.status == STATUS_SUCCESS ? 1u : sizeof reply);
        VobiUninitialize(&handle);
    }
}

TEST_F(VobiTransport, AnEmptyReplyIsAMessageOnlyWhenNoSizeWasGiven) {
    const struct {
        UINT32 size;
        uint32_t status;
    } cases[] = {{0, STATUS_SUCCESS}, {64, STATUS_NO_MESSAGE}};
    Connect();
    for (const auto& c : cases) {
        update_.Reply({});
        const uint8_t request = 0;
        ASSERT_EQ(VobiSendMessage(&handle_, &request, 1, 0), STATUS_SUCCESS);
        // A size of 0 lets the library read up to VOBI_DEFAULT_RECEIVE_SIZE bytes, so the buffer
        // must be that large even though the length passed in is 0.
        std::array<uint8_t, VOBI_DEFAULT_RECEIVE_SIZE> reply{};
        UINT32 length = c.size;
        EXPECT_EQ(VobiReceiveMessage(&handle_, reply.data(), &length, 0), c.status) << c.size;
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(VobiTransport, AFailedReadLeavesLengthZero) {
    update_.Reply({1, 2, 3});
    Connect();
    const uint8_t request = 0;
    ASSERT_EQ(VobiSendMessage(&handle_, &request, 1, 0), STATUS_SUCCESS);
    // The reply is there and the wait succeeds; it is the read that fails. From this point the
    // length is 0, in contrast to a failed wait, which leaves it as given.
    device_->FailRead(EIO);
    uint8_t reply[64];
    UINT32 length = sizeof reply;
    EXPECT_EQ(VobiReceiveMessage(&handle_, reply, &length, 0), STATUS_NO_MESSAGE);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ElapsedMs(), 0u);
}

TEST_F(VobiTransport, AFailedWaitAnswers28AndLeavesTheLength) {
    uint8_t reply[64];
    for (int fd : {-1, 150 /* not open */}) {
        handle_.fd = fd;
        UINT32 length = sizeof reply;
        EXPECT_EQ(VobiReceiveMessage(&handle_, reply, &length, 1500), STATUS_VOBI_SEND) << fd;
        EXPECT_EQ(length, sizeof reply);
    }
    // Neither descriptor uses up any of the 1500 ms: the wait fails at once instead of running
    // into the time-out.
    EXPECT_EQ(ElapsedMs(), 0u);
}

TEST_F(VobiTransport, AReplyIsCutToTheGivenSize) {
    // A cut reply still answers success, and what was cut off is dropped. The first row reads 4 of
    // 10 bytes, and the next receive starts with its own message's first byte, 1, not with the
    // leftover byte 29 (4 * 7 + 1).
    const struct {
        UINT32 size;
        size_t replyLength;
        UINT32 read;
    } cases[] = {{4, 10, 4}, {0, 3000, VOBI_DEFAULT_RECEIVE_SIZE}, {0, 100, 100}};
    Connect();
    for (const auto& c : cases) {
        Bytes message(c.replyLength);
        // Neighbouring bytes differ, so data copied from a shifted offset would show. The cast
        // wraps: index 36 gives 253 and index 37 gives 260, stored as 4.
        for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 1);
        update_.Reply(message);
        const uint8_t request = 0;
        ASSERT_EQ(VobiSendMessage(&handle_, &request, 1, 0), STATUS_SUCCESS);
        // A guard beyond the capacity shows any byte read past it.
        Bytes buffer(VOBI_DEFAULT_RECEIVE_SIZE + 16, 0xEE);
        UINT32 length = c.size;
        EXPECT_EQ(VobiReceiveMessage(&handle_, buffer.data(), &length, 0), STATUS_SUCCESS);
        EXPECT_EQ(length, c.read);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.read), Bytes(message.begin(), message.begin() + c.read));
        // The first byte past the data. The 16 guard bytes keep this index valid even when the
        // full default size was read.
        EXPECT_EQ(buffer[c.read], 0xEE) << "size " << c.size;
    }
}

// ---- handle --------------------------------------------------------------------

TEST_F(VobiTransport, UninitializeClearsTheHandle) {
    Connect();
    EXPECT_EQ(VobiUninitialize(&handle_), STATUS_SUCCESS);
    VOBI_CLIENT_HANDLE closed{};
    closed.fd = -1;
    // Compares the handle as raw bytes, so the identifier, the lengths and the connected flag must
    // all be back at their initial values, with the descriptor at -1.
    EXPECT_EQ(std::memcmp(&handle_, &closed, sizeof closed), 0);
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
    EXPECT_EQ(VobiUninitialize(&handle_), STATUS_SUCCESS);
}

TEST_F(VobiTransport, UninitializingAZeroHandleClosesNothing) {
    Connect();
    // These are the standard streams. A zero-filled handle names descriptor 0, and closing it
    // would shut the process's standard input.
    for (int fd : {0, 1, 2}) {
        VOBI_CLIENT_HANDLE other{};
        other.fd = fd;
        EXPECT_EQ(VobiUninitialize(&other), STATUS_SUCCESS);
        EXPECT_EQ(other.fd, -1);
    }
    EXPECT_EQ(device_->OpenDescriptors(), 1u);
    const uint8_t request = 0;
    EXPECT_EQ(VobiSendMessage(&handle_, &request, 1, 0), STATUS_SUCCESS);
}

TEST(VobiHandle, NullArgumentsAreRefused) {
    sim::Reset();
    VOBI_CLIENT_HANDLE handle{};
    uint8_t buffer[4] = {};
    UINT32 length = sizeof buffer;
    EXPECT_EQ(VobiSendMessage(nullptr, buffer, 4, 0), STATUS_VOBI_NO_DEVICE);
    // The handle is not connected either, but the null buffer is noticed first; otherwise the
    // answer would be STATUS_VOBI_SEND.
    EXPECT_EQ(VobiSendMessage(&handle, nullptr, 4, 0), STATUS_VOBI_NO_DEVICE);
    EXPECT_EQ(VobiReceiveMessage(nullptr, buffer, &length, 0), STATUS_VOBI_NO_DEVICE);
    EXPECT_EQ(VobiReceiveMessage(&handle, nullptr, &length, 0), STATUS_VOBI_NO_DEVICE);
    EXPECT_EQ(VobiReceiveMessage(&handle, buffer, nullptr, 0), STATUS_VOBI_NO_DEVICE);
    // Closing nothing counts as success, so clean-up code can call this without a check of its
    // own.
    EXPECT_EQ(VobiUninitialize(nullptr), STATUS_SUCCESS);
    EXPECT_EQ(GetBufferSize(nullptr), 0u);
    EXPECT_EQ(GetVobiVersion(nullptr), STATUS_VOBI_CONNECT);
}

// ---- identifiers -------------------------------------------------------------------

TEST(GuidList, EntriesAreTheClientsIdentifiers) {
    // Each row gives one identifier twice. In the text form the first three fields are
    // little-endian numbers and the last eight bytes stand as stored, so 2800f812 in memory reads
    // 12F80028. Rows follow the order of GuidList, and a new entry there needs a row here.
    const struct {
        const char* memory;
        const char* text;
    } table[VOBI_GUID_COUNT] = {
        {"2800f812b7b42d4baca846e0ff65814c", "12F80028-B4B7-4B2D-ACA8-46E0FF65814C"},
        {"e8cd9d30b1cc62408f78600115a34327", "309DCDE8-CCB1-4062-8F78-600115A34327"},
        {"9b7ef223269dce4f9227de06446e5b06", "23F27E9B-9D26-4FCE-9227-DE06446E5B06"},
        {"6f9ab70528467f4d899da91514cb32ab", "05B79A6F-4628-4D7F-899D-A91514CB32AB"},
        {"7d6208f9bf13044ab91fa64e9245323d", "F908627D-13BF-4A04-B91F-A64E9245323D"},
        {"2516ded22d387d4148a4efabba8a1206", "D2DE1625-382D-417D-48A4-EFABBA8A1206"},
        {"15676a8ebc9a434088ef9e39c6f63e0f", "8E6A6715-9ABC-4043-88EF-9E39C6F63E0F"},
        {"f1fcf6fbcf962e4ea6a61bab8cbe36b1", "FBF6FCF1-96CF-4E2E-A6A6-1BAB8CBE36B1"},
        {"70088d3e1a2708428eb59acb9402ae04", "3E8D0870-271A-4208-8EB5-9ACB9402AE04"},
        {"7eab38b6e294a24ea552d1c54b627f04", "B638AB7E-94E2-4EA2-A552-D1C54B627F04"},
        {"a7e52e08257c0a4796430c06f0466ea1", "082EE5A7-7C25-470A-9643-0C06F0466EA1"},
    };
    for (size_t i = 0; i < VOBI_GUID_COUNT; ++i) {
        std::string hex;
        for (uint8_t byte : GuidList[i].bytes) {
            // Two hex digits and the terminating null.
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
        EXPECT_EQ(hex, table[i].memory) << "entry " << i;
        EXPECT_EQ(sim::ClientIdText(Id(i)), table[i].text) << "entry " << i;
    }
}

// ---- driver version ------------------------------------------------------------------

TEST(VobiVersion, ReadsTheModulesVersion) {
    const struct {
        std::optional<int> exitStatus;  // nullopt: modinfo cannot be started
        const char* output;
        uint32_t status;
        std::array<UINT16, 4> parts;
    } cases[] = {
        {0, "1.2.3.4\n", STATUS_SUCCESS, {1, 2, 3, 4}},
        {0, "5.1.0.1104\n", STATUS_SUCCESS, {5, 1, 0, 1104}},
        {0, "0.0.5.0\n", STATUS_SUCCESS, {0, 0, 5, 0}},
        {0, "0.1.5.6\n", STATUS_SUCCESS, {0, 1, 5, 6}},
        {0, "0.0.5.6\n", STATUS_VOBI_CONNECT, {0, 0, 5, 6}},
        {0, "1.2.3\n", STATUS_VOBI_CONNECT, {1, 2, 3, 0}},
        {0, "", STATUS_VOBI_CONNECT, {0, 0, 0, 0}},
        {1, "1.2.3.4\n", STATUS_VOBI_CONNECT, {0, 0, 0, 0}},
        {std::nullopt, "", STATUS_VOBI_CONNECT, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.output << "\" exit " << c.exitStatus.value_or(-1));
        sim::Machine& m = sim::Reset();
        // With no result set, the simulated machine has no such program to start, which is the
        // nullopt case.
        if (c.exitStatus) m.SetProgramResult("/sbin/modinfo", *c.exitStatus, c.output);
        // Non-zero values show that the parts are overwritten on every path, including those where
        // modinfo gives nothing.
        std::array<UINT16, 4> parts = {9, 9, 9, 9};
        EXPECT_EQ(GetVobiVersion(parts.data()), c.status);
        EXPECT_EQ(parts, c.parts);
        const auto runs = m.GetRecord().OfKind("program");
        // One run is recorded even when the program cannot be started, and a failure is not
        // retried.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].subject, "/sbin/modinfo");
        // The -F option makes modinfo print the value of the one named field, so the output is the
        // bare version line.
        EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"-F", "version", "yro_zelm"}));
    }
}

}  // namespace
