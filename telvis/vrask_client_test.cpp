/*
 * Checks the kernel client's requests byte for byte, the exchange that carries them, and the maps
 * from the firmware's result byte to tool statuses. Request builders and result maps are pure
 * functions, tested on their bytes alone. Tests that need a connection use the fixture, which puts
 * a simulated host interface and kernel client in place: a test sets the client's data or injects
 * a fault, makes the call, then compares the status, the printed error line and the requests the
 * client recorded. Many of them also check that no descriptor stays open, because the exchange
 * connects for one request and must close again on failure too.
 */
#include "telvis/vrask_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "telvis/telvis_test_support.h"

namespace {

using telvis_test::Bytes;
using telvis_test::HasErrorLine;
using telvis_test::Printed;

// Copies a builder's fixed-size array into the vector type of the expectations, so that a wrong
// length fails the comparison as well as a wrong byte.
template <size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& array) {
    return {array.begin(), array.end()};
}

// Gives each test a fresh simulated machine. The constructor body runs after the members are
// built, so the unit's state is reset with the simulated device already in place.
class VraskClientTest : public testing::Test {
protected:
    VraskClientTest() {
        display_testing::ResetState();
        vrask_client_testing::ResetState();
    }
    // The destructor body runs before the members are destroyed, so the unit's handles are closed
    // while the simulated device still exists.
    ~VraskClientTest() override {
        vrask_client_testing::ResetState();
        display_testing::ResetState();
    }

    // Installs the kernel client anew with this maximum message length.
    void Reinstall(uint32_t maxLength) { kernel_ = sim::InstallKernelClient(*device_, maxLength); }

    // The declaration order matters: members are built from top to bottom, and device_ needs m_
    // just as kernel_ needs device_.
    ScopedWorkDir work_;
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<sim::KernelClient> kernel_ = sim::InstallKernelClient(*device_);
};

// ---- requests ------------------------------------------------------------------

TEST(VraskRequests, AreByteExact) {
    EXPECT_EQ(ToBytes(VraskHeaderRequest(VRASK_GROUP_GENERAL, VRASK_COMMAND_GET_VUK_VERSION)),
              (Bytes{0xFF, 0x02, 0, 0}));
    EXPECT_EQ(ToBytes(VraskHeaderRequest(VRASK_GROUP_BUILD, VRASK_COMMAND_GET_INTERNAL_BUILD)),
              (Bytes{0xF0, 0x13, 0, 0}));
    EXPECT_EQ(ToBytes(VraskHeaderRequest(VRASK_GROUP_SELF_TEST, VRASK_COMMAND_GET_SELF_TEST)),
              (Bytes{0x07, 0x01, 0, 0}));
    EXPECT_EQ(ToBytes(VraskHeaderRequest(VRASK_GROUP_CLINK, VRASK_COMMAND_GET_CLINK)), (Bytes{0x00, 0x11, 0, 0}));
    EXPECT_EQ(ToBytes(VraskHeaderRequest(VRASK_GROUP_FILE, VRASK_COMMAND_COMMIT)), (Bytes{0x0A, 0x04, 0, 0}));
    EXPECT_EQ(ToBytes(VraskRuleRequest(VRASK_RULE_OEM_TAG)), (Bytes{0x03, 0x02, 0, 0, 43, 0, 0, 0}));
    // Four different bytes pin the order of the rule number: it goes out little-endian, 78 56 34
    // 12, straight after the 4-byte header.
    EXPECT_EQ(ToBytes(VraskRuleRequest(0x12345678)), (Bytes{0x03, 0x02, 0, 0, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(ToBytes(VraskSlotRequest(3)), (Bytes{0xFF, 0x15, 0, 0, 3}));

    Bytes read;
    // The length is 4 header bytes + 64 name bytes + 4 offset + 4 size + 1 flags = 77. A size of
    // 0x204 needs two bytes, so a swapped or cut field shows up at 72 and 73.
    ASSERT_EQ(VraskFileReadRequest("/fpf/SbPolicies", 0x10, 0x204, VRASK_FILE_FLAG_HASHED, read), 0u);
    Bytes expected(77, 0);
    expected[0] = 0x0A;
    expected[1] = 0x02;
    std::memcpy(expected.data() + 4, "/fpf/SbPolicies", 15);
    expected[68] = 0x10;
    expected[72] = 0x04;
    expected[73] = 0x02;
    expected[76] = 1;
    EXPECT_EQ(read, expected);

    Bytes attributes;
    ASSERT_EQ(VraskFileAttributesRequest("/home/v", attributes), 0u);
    // 4 + 64 + 1 = 69 bytes: this request has no offset or size, and its last byte is the constant
    // 1.
    expected.assign(69, 0);
    expected[0] = 0x0A;
    expected[1] = 0x01;
    std::memcpy(expected.data() + 4, "/home/v", 7);
    expected[68] = 1;
    EXPECT_EQ(attributes, expected);

    Bytes write;
    const Bytes data = {9, 8, 7};
    // The length field is sent as passed and not taken from the data: it says 11 while 3 bytes
    // follow, so the request is 77 + 3 = 80 bytes long.
    ASSERT_EQ(VraskFileWriteRequest("/home/v", 4, 11, VRASK_FILE_FLAG_NOT_RULE, data, write), 0u);
    expected.assign(80, 0);
    expected[0] = 0x0A;
    expected[1] = 0x03;
    std::memcpy(expected.data() + 4, "/home/v", 7);
    expected[68] = 4;
    expected[72] = 11;
    expected[76] = 1;
    expected[77] = 9;
    expected[78] = 8;
    expected[79] = 7;
    EXPECT_EQ(write, expected);
}

TEST(VraskRequests, NamesMustLeaveRoomForTheTerminator) {
    Bytes request;
    // 63 characters are the longest name that fits: they fill bytes 4 to 66 and the terminator
    // takes byte 67, the last of the field.
    EXPECT_EQ(VraskFileReadRequest(std::string(63, 'n').c_str(), 0, 1, 0, request), 0u);
    EXPECT_EQ(request[4 + 62], 'n');
    EXPECT_EQ(request[4 + 63], 0);
    // A refused name must leave the caller's buffer as it was, so it starts with a byte that no
    // builder would leave there alone.
    Bytes untouched = {1};
    EXPECT_EQ(VraskFileReadRequest(std::string(64, 'n').c_str(), 0, 1, 0, untouched), 2u);
    EXPECT_EQ(VraskFileAttributesRequest(nullptr, untouched), 2u);
    EXPECT_EQ(untouched, Bytes{1});
}

// ---- the exchange ----------------------------------------------------------------

TEST_F(VraskClientTest, VukVersionTakesTheWordsOutOfOrder) {
    // The words are stored as minor, major, build, hotfix. Here 1, 11, 2, 1000 must print as
    // 11.1.1000.2, and four different values make any mix-up visible.
    kernel_->GetInfo().vukWords = {{1, 11, 2, 1000}};  // at 20, 22, 24, 26
    std::string text(4096, 'x');
    EXPECT_EQ(GetVukVersion(text.data()), 0u);
    EXPECT_STREQ(text.c_str(), "11.1.1000.2");
    ASSERT_EQ(kernel_->Requests().size(), 1u);
    EXPECT_EQ(kernel_->Requests()[0], (Bytes{0xFF, 0x02, 0, 0}));
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
    EXPECT_EQ(GetVukVersion(nullptr), 3u);
}

TEST_F(VraskClientTest, IntVersionIsTheWordAtFour) {
    kernel_->GetInfo().internalBuild = 0xA1B2C3D4;
    UINT32 build = 0;
    EXPECT_EQ(GetIntVersion(&build), 0u);
    EXPECT_EQ(build, 0xA1B2C3D4u);
    EXPECT_EQ(kernel_->Requests().back(), (Bytes{0xF0, 0x13, 0, 0}));
}

TEST_F(VraskClientTest, TooShortAMaximumLengthSendsNothing) {
    std::string text(4096, 0);
    // The 7 is a marker: a failed call must not write to the caller's build number.
    UINT32 build = 7;
    struct Case {
        uint32_t maxLength;
        std::function<UINT32()> call;
    };
    // Each maximum is one byte below what the request needs, 28 for the version and 8 for the
    // build, so the check is tested right at its edge.
    const Case cases[] = {
        {27, [&] { return GetVukVersion(text.data()); }},
        {7, [&] { return GetIntVersion(&build); }},
    };
    for (const Case& c : cases) {
        Reinstall(c.maxLength);
        UINT32 status = 0;
        const std::string output = Printed([&] { status = c.call(); });
        EXPECT_EQ(status, 43u) << c.maxLength;
        EXPECT_TRUE(HasErrorLine(output, 43)) << output;
        // The length is checked after connecting but before sending, so the client must have
        // recorded no request, and the connection must still be closed.
        EXPECT_TRUE(kernel_->Requests().empty());
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
    }
    EXPECT_EQ(build, 7u);

    // At the minimum the request goes out.
    Reinstall(28);
    // 28 bytes just reach the end of the last version word, which starts at 26.
    kernel_->GetInfo().vukWords = {{0, 1, 0, 0}};
    EXPECT_EQ(GetVukVersion(text.data()), 0u);
    EXPECT_STREQ(text.c_str(), "1.0.0.0");
}

TEST_F(VraskClientTest, FailuresPrintTheRequestsCode) {
    std::string text(4096, 0);
    UINT32 build = 7;
    struct Case {
        const char* what;
        std::function<void()> fault;
        UINT32 status;
    };
    // The status tells which step failed and is the same for both calls; the printed code tells
    // which request failed, 86 for the version and 83 for the build.
    const Case cases[] = {
        {"refused", [&] { device_->FindClient(sim::KernelClientId())->refuseError = EBUSY; }, 21},
        {"empty reply",
         [&] {
             // Faults are set per group and command, so each of the two calls in the loop needs
             // its own.
             kernel_->InjectFault(0xFF, 0x02, {.length = 0});
             kernel_->InjectFault(0xF0, 0x13, {.length = 0});
         },
         41},
        {"failed send", [&] { device_->LimitWrite(0); }, 28},
    };
    for (const Case& c : cases) {
        Reinstall(4096);
        // Reinstall replaces only the kernel client. The write limit belongs to the device, so it
        // has to be lifted separately before each case.
        device_->LimitWrite(std::nullopt);
        c.fault();
        UINT32 status = 0;
        std::string output = Printed([&] { status = GetVukVersion(text.data()); });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_TRUE(HasErrorLine(output, 86)) << c.what << output;
        output = Printed([&] { status = GetIntVersion(&build); });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_TRUE(HasErrorLine(output, 83)) << c.what << output;
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
    }
    EXPECT_EQ(build, 7u);
}

TEST_F(VraskClientTest, TheReceiveNeverAsksForMoreThanTheBuffer) {
    VOBI_CLIENT_HANDLE handle{.fd = -1};
    const auto request = VraskRuleRequest(9);
    struct Case {
        uint32_t maxLength;
        size_t replyLength;
        UINT32 received;
    };
    // Each case has a different limit that decides the length: the 2048-byte cap on a receive, the
    // connection's maximum of 100, and the 60 bytes the firmware really sent.
    for (const Case& c : {Case{4096, 3000, 2048}, Case{100, 300, 100}, Case{100, 60, 60}}) {
        Reinstall(c.maxLength);
        kernel_->SetFixedReply(0x03, 0x02, Bytes(c.replyLength, 0x5A));
        Bytes reply;
        UINT32 received = 0;
        ASSERT_EQ(VraskExchange(handle, request, VRASK_RULE_MIN_LENGTH, 86, reply, received), 0u);
        EXPECT_EQ(received, c.received) << c.maxLength;
        // The reply vector is cut to the bytes received, so callers can take its size as the end
        // of the reply and need not know the buffer's size.
        EXPECT_EQ(reply, Bytes(c.received, 0x5A));
    }
}

TEST_F(VraskClientTest, ReplyLengthsAreBoundedByTheReply) {
    kernel_->GetInfo().rules[VRASK_RULE_OEM_TAG] = {0xDE, 0xAD, 0xBE, 0xEF};
    VOBI_CLIENT_HANDLE handle{.fd = -1};
    Bytes reply;
    UINT32 received = 0;
    ASSERT_EQ(VraskExchange(handle, VraskRuleRequest(VRASK_RULE_OEM_TAG), VRASK_RULE_MIN_LENGTH, 86, reply, received),
              0u);
    const auto data = VraskRuleData(reply);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(Bytes(data->begin(), data->end()), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));

    // A length byte that reaches past the reply is not taken.
    kernel_->InjectFault(0x03, 0x02, {.length = 12});
    // Cut to 12 bytes, the reply has 9 fixed bytes and 3 of the 4 data bytes. Its length byte
    // still says 4, and 9 + 4 = 13 lies past the end. The exchange itself succeeds, since it
    // doesn't look at the contents.
    ASSERT_EQ(VraskExchange(handle, VraskRuleRequest(VRASK_RULE_OEM_TAG), VRASK_RULE_MIN_LENGTH, 86, reply, received),
              0u);
    EXPECT_EQ(VraskRuleData(reply), std::nullopt);
    // Eight bytes end before the rule data can start at offset 9, so there is no length byte to
    // read either.
    EXPECT_EQ(VraskRuleData(Bytes(8, 0)), std::nullopt);

    // The data starts at 8 and the length field says 3, which ends exactly at the 11th byte: the
    // largest length that is accepted. With 4 it would end one byte outside.
    Bytes file = {0x0A, 0x82, 0, 0, 3, 0, 0, 0, 1, 2, 3};
    ASSERT_TRUE(VraskFileData(file).has_value());
    EXPECT_EQ(VraskFileData(file)->size(), 3u);
    file[4] = 4;
    EXPECT_EQ(VraskFileData(file), std::nullopt);
    file[4] = 0xFF;
    file[7] = 0xFF;  // a length near 2^32 must not wrap
    EXPECT_EQ(VraskFileData(file), std::nullopt);
}

// ---- fuse reads ------------------------------------------------------------------

TEST_F(VraskClientTest, FuseReadSendsOneFileRequestAndMapsTheResult) {
    kernel_->GetInfo().files["/fpf/SbPolicies"] = {0x11, 0x22, 0x33, 0x44};
    // The 0xEE filling tells bytes the call cleared or received from bytes it left alone.
    std::vector<UINT8> reply(VRASK_FPF_REPLY_CAPACITY, 0xEE);
    EXPECT_EQ(GetFpfVobiCommand("/fpf/SbPolicies", 4, reply.data()), 0u);
    // 0x82 is command 2 with the response flag 0x80 set. The data's length is at offset 4 and the
    // data itself starts at 8.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 12), (Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(reply[12], 0);       // cleared before the receive
    EXPECT_EQ(reply[4104], 0xEE);  // beyond what is cleared
    // File read: group 0x0A, command 2; the name in 64 bytes; offset 0, 4 bytes, no flags.
    Bytes request(77, 0);
    request[0] = 0x0A;
    request[1] = 0x02;
    std::memcpy(request.data() + 4, "/fpf/SbPolicies", 15);
    request[72] = 4;
    EXPECT_EQ(kernel_->Requests().back(), request);
    EXPECT_EQ(device_->OpenDescriptors(), 0u);

    SetVerbose(1);
    struct Case {
        uint8_t result;
        UINT32 status;
        bool line;
    };
    // Results 11, 15, 16 and 23 are handed back without a line, leaving it to the caller to report
    // them. The others print the firmware's status, and of these 5 alone is changed, to 299. None
    // prints an error line, which is kept for failures of the exchange.
    for (const Case& c : {Case{11, 11, false}, Case{15, 15, false}, Case{16, 16, false}, Case{23, 23, false},
                          Case{5, 299, true}, Case{7, 7, true}, Case{0x2A, 0x2A, true}}) {
        kernel_->InjectFault(0x0A, 0x02, {.result = c.result});
        UINT32 status = 0;
        const std::string output = Printed([&] { status = GetFpfVobiCommand("/fpf/SbPolicies", 4, reply.data()); });
        EXPECT_EQ(status, c.status) << int(c.result);
        char line[64];
        std::snprintf(line, sizeof line, "FW returned status: 0x%X\n", c.result);
        EXPECT_EQ(output.find(line) != std::string::npos, c.line) << output;
        EXPECT_EQ(output.find("Error"), std::string::npos);
    }
}

TEST_F(VraskClientTest, FuseReadTellsTheBytesReceived) {
    kernel_->GetInfo().files["/fpf/SbPolicies"] = {0x46, 0x00};
    std::vector<UINT8> reply(VRASK_FPF_REPLY_CAPACITY, 0);
    // The 99 is a value no reply here can give, so it shows whether the call wrote the count.
    UINT32 received = 99;
    EXPECT_EQ(GetFpfVobiCommand("/fpf/SbPolicies", 2, reply.data(), &received), 0u);
    // 8 bytes before the data plus the 2 data bytes asked for.
    EXPECT_EQ(received, 10u);
    // One data byte is lost here and the call still returns 0, so the count is the only sign of
    // it: a caller must compare it with 8 plus the size it asked for.
    kernel_->InjectFault(0x0A, 0x02, {.length = 9});
    EXPECT_EQ(GetFpfVobiCommand("/fpf/SbPolicies", 2, reply.data(), &received), 0u);
    EXPECT_EQ(received, 9u);
    EXPECT_EQ(le::Read32Or(reply, 4), 2u);  // the claim stays the firmware's
    // A reply that carries an error result is still a reply, so its full length is reported.
    kernel_->InjectFault(0x0A, 0x02, {.result = 11});
    EXPECT_EQ(GetFpfVobiCommand("/fpf/SbPolicies", 2, reply.data(), &received), 11u);
    EXPECT_EQ(received, 10u);

    kernel_->InjectFault(0x0A, 0x02, {.length = 0});
    received = 99;
    UINT32 status = 0;
    const std::string output =
        Printed([&] { status = GetFpfVobiCommand("/fpf/SbPolicies", 2, reply.data(), &received); });
    EXPECT_NE(status, 0u);
    EXPECT_TRUE(HasErrorLine(output, 84));
    EXPECT_EQ(received, 0u);
    received = 99;
    // The count is set to 0 even when the call is refused before anything is sent, so a caller
    // never sees the count of an earlier read.
    EXPECT_EQ(GetFpfVobiCommand(nullptr, 2, reply.data(), &received), 3u);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
}

TEST_F(VraskClientTest, FuseReadFailures) {
    std::vector<UINT8> reply(VRASK_FPF_REPLY_CAPACITY, 0);
    // A missing name gives 3 here, while the request builders answer 2 for it: the call checks its
    // arguments before it builds the request.
    EXPECT_EQ(GetFpfVobiCommand(nullptr, 4, reply.data()), 3u);
    UINT32 status = 0;
    // The builder refuses a 64-character name with 2, and this call prints that code, not 84,
    // because the exchange was never started.
    std::string output = Printed([&] { status = GetFpfVobiCommand(std::string(64, 'f').c_str(), 4, reply.data()); });
    EXPECT_EQ(status, 2u);
    EXPECT_TRUE(HasErrorLine(output, 2));
    EXPECT_TRUE(kernel_->Requests().empty());

    kernel_->InjectFault(0x0A, 0x02, {.length = 0});
    output = Printed([&] { status = GetFpfVobiCommand("/fpf/x", 4, reply.data()); });
    EXPECT_EQ(status, 41u);
    EXPECT_TRUE(HasErrorLine(output, 84));
    device_->FindClient(sim::KernelClientId())->refuseError = ENODEV;
    output = Printed([&] { status = GetFpfVobiCommand("/fpf/x", 4, reply.data()); });
    EXPECT_EQ(status, 21u);
    EXPECT_TRUE(HasErrorLine(output, 84));
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
}

// ---- result maps -------------------------------------------------------------------

TEST(VraskResults, FileResultMaps) {
    struct Row {
        uint8_t result;
        UINT32 read;
        UINT32 write;
        UINT32 attributes;
    };
    // In the read column the listed results are moved up by 506, so 2 gives 508 and 22 gives 528,
    // and unknown ones give 529. The write map differs only at 22. The attributes map keeps 2, 3
    // and 7 and turns the other failures into 41.
    const Row rows[] = {
        {0, 0, 0, 0},       {2, 508, 508, 508}, {3, 509, 509, 509}, {5, 511, 511, 41},    {7, 513, 513, 513},
        {11, 517, 517, 41}, {22, 528, 529, 41}, {1, 529, 529, 41},  {0xFF, 529, 529, 41},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VraskFileReadResult(row.result), row.read) << int(row.result);
        EXPECT_EQ(VraskFileWriteResult(row.result), row.write) << int(row.result);
        EXPECT_EQ(VraskFileAttributesResult(row.result), row.attributes) << int(row.result);
    }
}

TEST(VraskResults, RepliesMustAnswerTheRequest) {
    // The second byte must be the command with 0x80 added, here 0x02 | 0x80 = 0x82. Each reply
    // below breaks one condition: the flag, the group, the command, or the 4 bytes of a full
    // header.
    EXPECT_EQ(VraskCheckReply(Bytes{0x0A, 0x82, 0, 0}, 0x0A, 0x02), 0u);
    EXPECT_EQ(VraskCheckReply(Bytes{0x0A, 0x02, 0, 0}, 0x0A, 0x02), 529u);  // no response flag
    EXPECT_EQ(VraskCheckReply(Bytes{0x0B, 0x82, 0, 0}, 0x0A, 0x02), 529u);
    EXPECT_EQ(VraskCheckReply(Bytes{0x0A, 0x83, 0, 0}, 0x0A, 0x02), 529u);
    EXPECT_EQ(VraskCheckReply(Bytes{0x0A, 0x82, 0}, 0x0A, 0x02), 529u);
}

TEST(VraskResults, CommitMap) {
    ScopedWorkDir work;
    display_testing::ResetState();
    struct Row {
        Bytes reply;
        UINT32 status;
        UINT32 flag;
        bool warning;
    };
    // The result is the fourth byte. Result 8 counts as success although it prints a warning, and
    // only result 1 touches the flag. The last row is shorter than a header, so it has no result
    // to read and must give 529.
    const Row rows[] = {
        {{0x0A, 0x84, 0, 0}, 0, 0, false},    {{0x0A, 0x84, 0, 1}, 0, 1, false},   {{0x0A, 0x84, 0, 8}, 0, 0, true},
        {{0x0A, 0x84, 0, 10}, 516, 0, false}, {{0x0A, 0x84, 0, 3}, 529, 0, false}, {{0x0A, 0x04, 0, 0}, 529, 0, false},
        {{0x0A, 0x84}, 529, 0, false},
    };
    for (const Row& row : rows) {
        UINT32 flag = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(VraskCommitResult(row.reply, &flag), row.status);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(flag, row.flag);
        EXPECT_EQ(output.find("\nWarning 514: ") != std::string::npos, row.warning) << output;
        if (row.warning) {
            EXPECT_NE(output.find("Cannot access the CVAR file; No CVAR files to commit.\n"), std::string::npos);
        }
    }
    display_testing::ResetState();
}

}  // namespace
