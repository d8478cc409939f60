/*
 * Runs the wrapper's update, polling, register, restore-point and query calls against a simulated
 * machine and checks return codes, globals and the exact bytes exchanged. The base fixture builds
 * a fresh machine, an interface device, an update client and a PCI function for each test, and the
 * derived fixtures add register driving, a restore image or partition lists. Tests inject a fault
 * or change the simulated firmware's state, make a call, then inspect the recorded requests. The
 * code under test keeps its state in globals such as `fwuclt` and `g_fwuError`, so that state is
 * reset around each test, and inside loops where a case would leave a connection open for the
 * next.
 */
#include "rendlet/linux_wrapper.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/test_workdir.h"
#include "rendlet/common.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::UpdateClient;

// Byte i is i * 7 + seed cut to 8 bits: with seed 3 the bytes run 3, 10, 17, reach 255 at index 36
// and wrap to 6 at index 37. As 7 is odd, the values repeat only after 256 bytes, so a chunk that
// is lost, swapped or shifted by a few bytes shows up in a comparison.
Bytes Pattern(size_t length, uint8_t seed = 3) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a caller that must tell the two apart has to check for existence itself.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The callback receives nothing but two floats, so what it records has to live in a global. The
// fixture's constructor empties it before each test.
std::vector<std::pair<float, float>> g_progress;
void RecordProgress(float sent, float total) {
    g_progress.emplace_back(sent, total);
}

// Breaks the device's sends once the last chunk is through, so that END fails.
sim::HostInterfaceDevice* g_breakAfterLastChunk = nullptr;
// The comparison of floats is exact here because byte counts this small are whole numbers that a
// float holds without rounding. `g_breakAfterLastChunk` must be set before the transfer starts,
// since it is used without a null check.
void BreakSendsAtEnd(float sent, float total) {
    if (sent == total) g_breakAfterLastChunk->LimitWrite(0);
}

// The largest message the simulated client accepts in most tests. A data message spends 12 bytes
// on framing, which leaves 444 for the image. The tests with a limit of 455 show that one byte
// less is refused.
constexpr uint32_t kMaxLength = 456;
constexpr uint32_t kBymt = sim::PartitionTagOf("BYMT");
constexpr uint32_t kPhuv = sim::PartitionTagOf("PHUV");

class LinuxWrapperTest : public testing::Test {
protected:
    // The members are built before this body runs, so the wrapper's globals are reset when the new
    // simulated machine is already in place.
    LinuxWrapperTest() {
        linux_wrapper_testing::ResetState();
        display_testing::ResetState();
        g_fwuError = 0;
        g_progress.clear();
    }
    // The body of a destructor runs before the members are destroyed, so a connection that a test
    // left open is dropped while the device and the machine behind it still exist.
    ~LinuxWrapperTest() override { linux_wrapper_testing::ResetState(); }

    // Sends `image` as partition data and the last `jark` bytes as the
    // appended module, with no password, OEM identifier or callback.
    uint32_t Send(const Bytes& image, uint32_t jark = 0, const char* password = nullptr,
                  FWU_SEND_STATUS_CALLBACK callback = nullptr) {
        // `jark` counts bytes at the end of `image`, not bytes added to it: an image of 1000 with
        // a `jark` of 100 is passed as 900 and 100. It must not exceed the image size, or the
        // unsigned subtraction wraps.
        return Update(image.data(), static_cast<uint32_t>(image.size()) - jark, jark, password, 0, 0, 0, nullptr, 0,
                      callback);
    }
    // Counts recorded connection attempts since the machine was reset. Compare two readings to
    // learn whether a call reused the open connection or made a new one.
    size_t Connects() const { return m_.GetRecord().Count("vobi_connect"); }

    // The declaration order matters: the device is installed on `m_`, the update client on
    // `device_` and the PCI function on `m_`, so each must follow what it is built from.
    ScopedWorkDir work_;
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<UpdateClient> fw_ = sim::InstallUpdateClient(*device_, kMaxLength);
    std::shared_ptr<sim::PciFunction> pci_ = sim::InstallHostInterfaceFunction(m_, 0x1234);
};

// ---- the transfer -------------------------------------------------------------

TEST_F(LinuxWrapperTest, UpdateSendsStartChunksAndEndByteForByte) {
    // The 1000 bytes are split 900 and 100 in the call, and the start message announces the two
    // lengths separately. The data messages then carry them as one stream, so the second chunk
    // boundary at 888 and the split at 900 have nothing to do with each other.
    const Bytes image = Pattern(1000);
    const uint8_t oemId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    g_ignore = 1;
    // Time is read from the simulated machine's clock, so the wait of at least 100 ms checked
    // below is measured in simulated time.
    const uint64_t before = m_.Clock().MonotonicNs();
    ASSERT_EQ(Update(image.data(), 900, 100, "pw", 1, kBymt, 0xA5A5A5A5, oemId, 1, RecordProgress), 0u);
    EXPECT_EQ(g_fwuError, 0u);
    EXPECT_EQ(fwuclt.connected, 1u);  // left open for polling
    EXPECT_GE(m_.Clock().MonotonicNs() - before, 100'000'000u);

    // The start message is 90 bytes with fields packed back to back: the password length is at 13,
    // its 32-byte field runs from 14 to 45, and the tag follows at 46, which is not a multiple of
    // four. The identifier fills 58 to 73, and the last 12 bytes stay zero.
    const Bytes start = fw_->Start()->bytes;
    ASSERT_EQ(start.size(), 90u);
    EXPECT_EQ(le::Read32Or(start, 0), 2u);
    EXPECT_EQ(le::Read32Or(start, 4), 900u);
    EXPECT_EQ(le::Read32Or(start, 8), 100u);
    EXPECT_EQ(start[12], 1);
    EXPECT_EQ(start[13], 2);
    EXPECT_EQ(std::string(start.begin() + 14, start.begin() + 16), "pw");
    EXPECT_TRUE(std::all_of(start.begin() + 16, start.begin() + 46, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(le::Read32Or(start, 46), kBymt);
    EXPECT_EQ(le::Read32Or(start, 50), 0xA5A5A5A5u);
    EXPECT_EQ(le::Read32Or(start, 54), 1u);
    EXPECT_TRUE(std::equal(oemId, oemId + 16, start.begin() + 58));
    EXPECT_EQ(le::Read32Or(start, 74), 1u);
    EXPECT_TRUE(std::all_of(start.begin() + 78, start.end(), [](uint8_t b) { return b == 0; }));

    // Chunks of 456 - 12 at offset 11, each sent with one byte after it.
    const auto data = fw_->RequestsOfType(UpdateClient::kData);
    ASSERT_EQ(data.size(), 3u);
    // 1000 bytes in chunks of at most 444 give 444, 444 and a rest of 112.
    const uint32_t lengths[] = {444, 444, 112};
    for (size_t i = 0; i < data.size(); ++i) {
        SCOPED_TRACE(i);
        // The 12 extra bytes are the 11 in front of the data and the one behind it. A full chunk
        // therefore makes a message of 456, exactly the client's limit.
        ASSERT_EQ(data[i].size(), lengths[i] + 12u);
        EXPECT_EQ(le::Read32Or(data[i], 0), 4u);
        EXPECT_EQ(le::Read32Or(data[i], 4), lengths[i]);
        EXPECT_EQ(data[i][8] | data[i][9] | data[i][10], 0);
        EXPECT_TRUE(std::equal(data[i].begin() + 11, data[i].begin() + 11 + lengths[i], image.begin() + 444 * i));
    }
    // In a full chunk the byte after the data is index 455 of the message, which no chunk reaches,
    // so it stays zero. In the last message it is index 11 + 112 = 123, where the second chunk had
    // put its own byte 112, that is image byte 444 + 112 = 556.
    EXPECT_EQ(data[0].back(), 0);
    EXPECT_EQ(data[1].back(), 0);
    EXPECT_EQ(data[2].back(), image[444 + 112]);  // left there by the chunk before
    EXPECT_EQ(fw_->DataPayload(), image);

    const auto end = fw_->RequestsOfType(UpdateClient::kEnd);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0], (Bytes{6, 0, 0, 0}));
    // The callback gets running totals rather than chunk sizes, and the last call has both numbers
    // equal. `BreakSendsAtEnd` depends on that.
    EXPECT_EQ(g_progress, (std::vector<std::pair<float, float>>{{444, 1000}, {888, 1000}, {1000, 1000}}));
}

TEST_F(LinuxWrapperTest, StartCarriesThePasswordCappedAt32Bytes) {
    const std::string forty(40, 'k');
    // Exactly 32 characters, with a different last one, so that losing the 32nd byte would be
    // noticed. At this length the field is full and has no terminator; the length byte alone marks
    // the end.
    const std::string exact = std::string(31, 'x') + "y";
    const struct {
        const char* password;
        uint8_t length;
    } cases[] = {{nullptr, 0}, {"", 0}, {"secret", 6}, {exact.c_str(), 32}, {forty.c_str(), 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password == nullptr ? "(none)" : c.password);
        ASSERT_EQ(Send(Pattern(10), 0, c.password), 0u);
        const Bytes start = fw_->Start()->bytes;
        EXPECT_EQ(start[13], c.length);
        // The whole 32-byte field is compared, so bytes after a short password must be zero and
        // not left over from the password of the case before.
        Bytes expected(32, 0);
        if (c.password != nullptr) std::copy_n(c.password, c.length, expected.begin());
        EXPECT_EQ(Bytes(start.begin() + 14, start.begin() + 46), expected);
        linux_wrapper_testing::ResetState();  // drops the end reply still waiting
    }
}

// A bad status in the start reply ends the update with the mapped code before any image data is
// sent. A bad status in a data reply is ignored: the remaining chunks and the end message still go
// out and the call returns 0. Only a data reply that is malformed or missing stops the transfer,
// as the next test shows.
TEST_F(LinuxWrapperTest, StartStatusStopsBeforeAnyDataButDataStatusDoesNot) {
    fw_->InjectFault(UpdateClient::kStart, {.status = 515});
    EXPECT_EQ(Send(Pattern(1000)), 8704u);  // the firmware's status mapped
    EXPECT_EQ(g_fwuError, 8704u);
    EXPECT_EQ(fw_->CountOf(UpdateClient::kData), 0u);
    EXPECT_EQ(fw_->CountOf(UpdateClient::kEnd), 0u);
    EXPECT_EQ(fwuclt.connected, 0u);

    fw_->ClearFaults();
    fw_->InjectFault(UpdateClient::kData, {.status = 1});
    EXPECT_EQ(Send(Pattern(1000)), 0u);
    EXPECT_EQ(fw_->DataPayload(), Pattern(1000));
    EXPECT_EQ(fw_->CountOf(UpdateClient::kEnd), 1u);
}

// A reply with the wrong length or type gives 8722 and a missing one gives 8724, for start and
// data alike. In both cases the connection is closed and no end message follows, so the firmware
// is not told to finish a partial image.
TEST_F(LinuxWrapperTest, TransferFailuresCloseTheConnection) {
    const struct {
        const char* name;
        uint32_t type;
        sim::ReplyFault fault;
        uint32_t expected;
    } cases[] = {
        {"START reply one byte short", UpdateClient::kStart, {.length = 23}, 8722},
        {"START reply of another type", UpdateClient::kStart, {.type = 5}, 8722},
        {"START unanswered", UpdateClient::kStart, {.noReply = true}, 8724},
        {"second DATA reply too long", UpdateClient::kData, {.length = 9, .skip = 1}, 8722},
        {"DATA reply of another type", UpdateClient::kData, {.type = 3}, 8722},
        {"DATA unanswered", UpdateClient::kData, {.noReply = true}, 8724},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fw_->ClearFaults();
        fw_->InjectFault(c.type, c.fault);
        // The request record grows over the whole test, so each case is compared with the count
        // taken just before it.
        const size_t endsBefore = fw_->CountOf(UpdateClient::kEnd);
        EXPECT_EQ(Send(Pattern(1000)), c.expected);
        EXPECT_EQ(g_fwuError, c.expected);
        EXPECT_EQ(fwuclt.connected, 0u);
        EXPECT_EQ(fw_->CountOf(UpdateClient::kEnd), endsBefore);
    }
}

// 500 bytes make two chunks, 444 and 56. The callback sees (444, 500) and does nothing, then (500,
// 500) and blocks further writes, so the end message is the first send to fail. The image has
// arrived complete, yet the update must still be reported as failed.
TEST_F(LinuxWrapperTest, FailedEndSendIs8724) {
    g_breakAfterLastChunk = device_.get();
    EXPECT_EQ(Send(Pattern(500), 0, nullptr, BreakSendsAtEnd), 8724u);
    EXPECT_EQ(fwuclt.connected, 0u);
    EXPECT_EQ(fw_->DataPayload(), Pattern(500));
    EXPECT_FALSE(fw_->EndReceived());
}

// A limit of 455 is one byte below what the parameter read accepts. `Update` reports this as 8193,
// the same code as for a refused connection, while `GetLastStatus` gives 8728 for the same client.
TEST_F(LinuxWrapperTest, UpdateNeedsAConnectionWithRoomForAChunk) {
    device_->AddClient({.id = sim::UpdateClientId(), .maxMessageLength = 455, .model = fw_});
    EXPECT_EQ(Send(Pattern(10)), 8193u);  // the parameter read refuses it first
    device_->FindClient(sim::UpdateClientId())->refuseError = EBUSY;
    EXPECT_EQ(Send(Pattern(10)), 8193u);
    EXPECT_EQ(fw_->CountOf(UpdateClient::kStart), 0u);
}

TEST_F(LinuxWrapperTest, ThePasswordReachesNoOutputOrLog) {
    constexpr char kPassword[] = "Tr0ub4dor&3-horse";
    // Verbose output and the log file are both switched on so that the search below covers as much
    // output as possible, for one update that succeeds and one that fails.
    SetVerbose(1);
    ASSERT_EQ(SetLogFilePath("run.log"), 0u);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Send(Pattern(600), 0, kPassword), 0u);
    // The successful update leaves its connection open with the end reply unread, so it has to be
    // dropped before the second update starts.
    linux_wrapper_testing::ResetState();
    fw_->InjectFault(UpdateClient::kStart, {.status = 560});
    EXPECT_EQ(Send(Pattern(600), 0, kPassword), 8766u);
    DisplayTextForReturnErrorCode(g_fwuError);
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    display_testing::ResetState();  // closes the logs

    // Finding the error code, and the error log on disk, proves that output was really produced
    // and captured. Without these checks the searches for the password could pass on empty text.
    EXPECT_NE(output.find("8766"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(work_.Path() / "error.log"));
    EXPECT_EQ(output.find(kPassword), std::string::npos);
    // Scans each file in the working directory, not just the two known logs, so a new log file
    // that contained the password would be caught too.
    for (const auto& entry : std::filesystem::directory_iterator(work_.Path())) {
        EXPECT_EQ(ReadFile(entry.path()).find(kPassword), std::string::npos) << entry.path();
    }
    // It did go to the firmware.
    const Bytes start = fw_->Start()->bytes;
    EXPECT_EQ(std::string(start.begin() + 14, start.begin() + 14 + std::strlen(kPassword)), kPassword);
}

// ---- polling ------------------------------------------------------------------

struct Poll {
    uint32_t result = 0;
    uint32_t state = 0;
    uint32_t reserved = 99;
    uint32_t progress = 0;
    uint32_t lastStatus = 0;
    uint32_t resetType = 99;
};

Poll PollOnce() {
    Poll p;
    p.result = Rendle_QueryStatus_Get_Response(&p.state, &p.reserved, &p.progress, &p.lastStatus, &p.resetType);
    return p;
}

class PollTest : public LinuxWrapperTest {
protected:
    // The base fixture is complete at this point, so `pci_` exists. From here on the status words
    // listed in the session's `statusAfterEnd` are what the polls find in the registers.
    PollTest() { fw_->DriveStatusRegisters(pci_); }
};

// While the state is 7 and progress is below 100, a poll returns 0 and keeps the connection for
// the next one. At 100 it closes the connection without having collected the end reply, so a
// caller must not expect `PollCollectedEndReply` to be true after each successful update.
TEST_F(PollTest, ProgressWalksToOneHundredAndCloses) {
    fw_->GetSession().statusAfterEnd = sim::UpdateProgressWords({40, 80, 100});
    ASSERT_EQ(Send(Pattern(100)), 0u);
    for (uint32_t percent : {40u, 80u}) {
        const Poll p = PollOnce();
        EXPECT_EQ(p.result, 0u);
        EXPECT_EQ(p.state, 7u);
        EXPECT_EQ(p.progress, percent);
        EXPECT_EQ(p.reserved, 0u);
        EXPECT_EQ(p.resetType, 0u);
        EXPECT_EQ(fwuclt.connected, 1u);
        EXPECT_FALSE(PollCollectedEndReply());
    }
    const Poll last = PollOnce();
    EXPECT_EQ(last.result, 0u);
    EXPECT_EQ(last.progress, 100u);
    EXPECT_EQ(fwuclt.connected, 0u);
    EXPECT_FALSE(PollCollectedEndReply());
}

TEST_F(PollTest, ProgressEndPendingBeforeTheEndReplyKeepsTheConnection) {
    // The end reply comes 15 s after END: the first poll's wait of 10 s ends
    // without it, the next one gets it.
    fw_->GetSession() = {
        .endStatus = 0, .endResetType = 2, .endReplyDelayMs = 15000, .statusAfterEnd = sim::UpdateProgressWords({127})};
    ASSERT_EQ(Send(Pattern(100)), 0u);
    const Poll early = PollOnce();
    // A missing reply during the transfer closes the connection, but here the same 8724 leaves it
    // open. The reply may still come, and it can only be read on this connection, so a caller can
    // poll again.
    EXPECT_EQ(early.result, 8724u);
    EXPECT_EQ(early.lastStatus, 531u);
    EXPECT_EQ(early.progress, 127u);
    EXPECT_EQ(early.reserved, 0u);
    EXPECT_EQ(fwuclt.connected, 1u);
    EXPECT_FALSE(PollCollectedEndReply());

    const Poll done = PollOnce();
    EXPECT_EQ(done.result, 0u);
    EXPECT_EQ(g_fwuError, 0u);
    EXPECT_EQ(done.lastStatus, 0u);
    EXPECT_EQ(done.resetType, 2u);
    EXPECT_EQ(done.progress, 0u);  // not touched once the end reply is in
    EXPECT_EQ(fwuclt.connected, 0u);
    EXPECT_TRUE(PollCollectedEndReply());
}

// Progress 127, or a state other than 7, makes the poll fetch the end reply. `result` is the
// mapped code, while `lastStatus` holds the firmware's own status, for example 8759 and 536. If
// the reply is unusable, `lastStatus` is 530 for a wrong length and 531 for none at all.
TEST_F(PollTest, EndedUpdateReportsTheEndReplysStatus) {
    const struct {
        const char* name;
        uint32_t fwsts2;
        sim::ReplyFault endFault;
        uint32_t result;
        uint32_t lastStatus;
        bool staysOpen;
    } cases[] = {
        {"ended at 127 with a failure", sim::Fwsts2Word(7, 127), {.status = 536}, 8759, 536, false},
        {"left the update state", sim::Fwsts2Word(5, 0), {.status = 572}, 8758, 572, false},
        {"end reply of 27 bytes", sim::Fwsts2Word(5, 0), {.length = 27}, 8784, 530, false},
        {"no end reply", sim::Fwsts2Word(6, 0), {.noReply = true}, 8724, 531, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fw_->ClearFaults();
        fw_->InjectFault(UpdateClient::kEnd, c.endFault);
        fw_->GetSession().statusAfterEnd = {c.fwsts2};
        ASSERT_EQ(Send(Pattern(100)), 0u);
        const Poll p = PollOnce();
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(g_fwuError, c.result);
        EXPECT_EQ(p.lastStatus, c.lastStatus);
        EXPECT_EQ(fwuclt.connected, c.staysOpen ? 1u : 0u);
        // A reply of the wrong length counts as collected too, because it has been taken off the
        // connection and waiting for another would be pointless. Only the case without a reply
        // leaves something to wait for.
        EXPECT_EQ(PollCollectedEndReply(), !c.staysOpen);
        linux_wrapper_testing::ResetState();
    }
}

TEST_F(PollTest, UnreadableRegisterOrClientFailsThePoll) {
    ASSERT_EQ(Send(Pattern(100)), 0u);
    pci_->FailRead(EIO);
    Poll p = PollOnce();
    EXPECT_EQ(p.result, 8724u);
    EXPECT_EQ(fwuclt.connected, 0u);

    // The failed register read closed the connection, so the next poll has to open a new one, and
    // the refusal turns its result into 8193 instead of 8724.
    device_->FindClient(sim::UpdateClientId())->refuseError = EBUSY;
    p = PollOnce();
    EXPECT_EQ(p.result, 8193u);
    EXPECT_EQ(p.lastStatus, 146u);
}

TEST_F(LinuxWrapperTest, EndStatusNeedsAnOutput) {
    EXPECT_EQ(_CheckFwuEndErrorStatus(nullptr), 518u);
}

// ---- status registers -----------------------------------------------------------

TEST_F(LinuxWrapperTest, StatusRegistersAreReadAtTheirOffsets) {
    // The registers are not evenly spaced: the first two are at 0x40 and 0x48, and the other four
    // follow each other from 0x60. Register numbers start at 1, hence the n - 1. Each register
    // gets its own value, 0x22222222 for the second, so a mixed-up offset is seen.
    const uint32_t offsets[] = {0x40, 0x48, 0x60, 0x64, 0x68, 0x6C};
    for (uint32_t n = 1; n <= 6; ++n) pci_->SetDword(offsets[n - 1], 0x11111111u * n);
    pci_->LimitRead(1);  // short reads go on until the register is whole
    for (uint32_t n = 1; n <= 6; ++n) {
        uint32_t value = 0;
        EXPECT_EQ(ReadFwStatusRegValue(n, &value), 0u);
        EXPECT_EQ(value, 0x11111111u * n);
    }
    uint32_t value = 0;
    EXPECT_EQ(ReadFwStatusRegValue(0, &value), 3u);
    EXPECT_EQ(ReadFwStatusRegValue(7, &value), 3u);
    EXPECT_EQ(ReadFwStatusRegValue(1, nullptr), 3u);

    // 64 bytes end at offset 0x3F and register 1 starts at 0x40, so such a reader gets nothing of
    // it. The call must report this as an error and not return a zero value.
    m_.SetUid(1000);  // sysfs shows such a reader only the first 64 bytes
    EXPECT_EQ(ReadFwStatusRegValue(1, &value), 3u);
    m_.SetUid(0);
    m_.RemoveNode(sim::kHostInterfacePciAddress.ConfigPath());
    EXPECT_EQ(ReadFwStatusRegValue(1, &value), 3u);
}

// Only the values 1 and 2 are passed on; 0 and 3 both come out as 3.
TEST_F(LinuxWrapperTest, PowerSourceFromRegisterOneBits29To28) {
    const struct {
        uint32_t bits;
        uint32_t source;
    } cases[] = {{0, 3}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        // 0xCFFFFFFF has each bit set except 29 and 28, so a reader that took in a neighbouring
        // bit would return a wrong source.
        pci_->SetDword(0x40, sim::Fwsts1Word(c.bits, 0xCFFFFFFF));
        uint32_t source = 0;
        EXPECT_EQ(RendleCheckPowerSource(&source), 0u);
        EXPECT_EQ(source, c.source) << c.bits;
    }
    pci_->FailRead(EIO);
    uint32_t source = 0;
    EXPECT_EQ(RendleCheckPowerSource(&source), 8724u);
    EXPECT_EQ(g_fwuError, 8724u);
    // `source` was 0 before the call, so the 3 was written by it: a failed read still sets the
    // output, to the same value that bits 0 and 3 give.
    EXPECT_EQ(source, 3u);
}

// ---- restore point ------------------------------------------------------------

class RestorePointTest : public LinuxWrapperTest {
protected:
    RestorePointTest() {
        // 1000 bytes in pieces of 300 need four exchanges, the last with 100 bytes, so both full
        // pieces and a shorter final one are covered.
        fw_->GetState().restorePoint = Pattern(1000, 11);
        fw_->GetState().restorePointPiece = 300;
    }
    std::string Path(const char* name) const { return (work_.Path() / name).string(); }
};

TEST_F(RestorePointTest, PiecesAreJoinedIntoANewFile) {
    // The umask applies to the whole process and affects the mode of new files. It is fixed at 022
    // so that the 0644 check does not depend on the environment, and put back at once for the
    // tests that follow.
    const mode_t previous = ::umask(022);
    EXPECT_EQ(SaveRestorePoint(Path("rp.bin").c_str()), 0u);
    ::umask(previous);
    EXPECT_EQ(g_fwuError, 0u);
    const std::string content = ReadFile(Path("rp.bin"));
    EXPECT_EQ(Bytes(content.begin(), content.end()), Pattern(1000, 11));
    EXPECT_EQ(fw_->CountOf(UpdateClient::kGetRestorePointData), 4u);  // 300, 300, 300, 100
    EXPECT_EQ(std::filesystem::status(Path("rp.bin")).permissions(), std::filesystem::perms(0644));
    EXPECT_EQ(fwuclt.connected, 0u);
}

// A piece must start exactly where the received data ends, hold at least one byte, fit in what is
// left of the image and be no longer than the reply that carries it. The reply has a 16-byte
// header with the offset at byte 8 and the length at byte 12. A violation gives 8753 and must
// leave no file.
TEST_F(RestorePointTest, PiecesThatDoNotFollowOrDoNotFitAreRefused) {
    const struct {
        const char* name;
        sim::ReplyFault fault;
    } cases[] = {
        {"piece longer than the bytes received", {.length = 16 + 200}},
        {"reply shorter than its header", {.length = 12}},
        {"offset ahead of the bytes received", {.edit = [](Bytes& r) { r[8] += 1; }}},
        // The last piece (offset 900, 100 bytes left) claims and carries 300.
        {"piece beyond the image",
         {.edit =
              [](Bytes& r) {
                  // 44 + 1 * 256 = 300 in little-endian order. The reply is grown to match, so its
                  // length agrees with its claim and only the image bound can refuse it: 900 + 300
                  // is 1200, past the 1000 bytes announced.
                  r[12] = 44;
                  r[13] = 1;
                  r.resize(16 + 300);
              },
          .skip = 3}},
        {"empty piece", {.edit = [](Bytes& r) { std::fill(r.begin() + 12, r.begin() + 16, 0); }}},
        {"status", {.status = 1, .skip = 1}},
        {"type", {.type = 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fw_->ClearFaults();
        fw_->InjectFault(UpdateClient::kGetRestorePointData, c.fault);
        EXPECT_EQ(SaveRestorePoint(Path("rp.bin").c_str()), 8753u);
        // This also keeps the cases apart: a file left behind would make the next call fail with
        // 8770 before it reached its fault.
        EXPECT_FALSE(std::filesystem::exists(Path("rp.bin")));
        EXPECT_EQ(fwuclt.connected, 0u);
    }
}

TEST_F(RestorePointTest, SizeMustBeFrom1To8MB) {
    const struct {
        uint32_t size;
        uint32_t expected;
    } cases[] = {{0, 8753}, {0x800001, 8753}, {0x800000, 0}};
    // Large pieces keep the 8 MB image to a few exchanges.
    device_->AddClient({.id = sim::UpdateClientId(), .maxMessageLength = 0x10010, .model = fw_});
    fw_->GetState().restorePointPiece = 0x10000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        fw_->GetState().restorePoint.assign(c.size, 0x5A);
        // An existing file is refused, so it is removed before each case. The accepted size comes
        // last in the table, which lets the size check after the loop look at its file.
        std::filesystem::remove(Path("rp.bin"));
        EXPECT_EQ(SaveRestorePoint(Path("rp.bin").c_str()), c.expected);
    }
    EXPECT_EQ(std::filesystem::file_size(Path("rp.bin")), 0x800000u);
}

// The path is checked before the restore point is requested, so nothing large is fetched only to
// be thrown away and the old content survives. This refusal leaves the connection open, unlike the
// failures during the download. Empty and null paths give 8753 instead of 8770.
TEST_F(RestorePointTest, ExistingFileIsRefusedWithoutAskingTheFirmware) {
    std::ofstream(Path("rp.bin")) << "keep";
    EXPECT_EQ(SaveRestorePoint(Path("rp.bin").c_str()), 8770u);
    EXPECT_EQ(ReadFile(Path("rp.bin")), "keep");
    ASSERT_EQ(fw_->Requests().size(), 1u);  // the version read only
    EXPECT_EQ(le::Read32Or(fw_->Requests()[0], 0), UpdateClient::kGetVersion);
    EXPECT_EQ(fwuclt.connected, 1u);

    EXPECT_EQ(SaveRestorePoint(""), 8753u);
    EXPECT_EQ(SaveRestorePoint(nullptr), 8753u);
    EXPECT_EQ(fw_->CountOf(UpdateClient::kGetRestorePointSize), 0u);
}

// The link's target does not exist, so following the link would create a file at a place the
// caller never named. The call fails with 8714, not with the 8770 of an ordinary existing file,
// and the link itself is left as it was.
TEST_F(RestorePointTest, PlantedLinkIsNotFollowed) {
    std::filesystem::create_symlink(Path("target.bin"), Path("rp.bin"));
    EXPECT_EQ(SaveRestorePoint(Path("rp.bin").c_str()), 8714u);
    EXPECT_FALSE(std::filesystem::exists(Path("target.bin")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("rp.bin")));
}

TEST_F(RestorePointTest, ShortWriteIs8754) {
    // A file size limit makes the write stop short, as a full disk would.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again afterwards without privileges. 500 is below the 1000 bytes to be written.
    const rlimit small{.rlim_cur = 500, .rlim_max = previous.rlim_max};
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignoring it turns
    // the event into a failed or short write that the code under test can report.
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is stored and checked later, so the limit and the signal handler are restored
    // before an assertion can produce output, which might itself go to a file.
    const uint32_t result = SaveRestorePoint(Path("rp.bin").c_str());
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, signalBefore);
    EXPECT_EQ(result, 8754u);
    EXPECT_EQ(g_fwuError, 8754u);
}

// ---- queries ------------------------------------------------------------------

TEST_F(LinuxWrapperTest, VersionReplyFillsTheGlobals) {
    auto& state = fw_->GetState();
    state = {.sku = 0x11,
             .hwSku = 0x22,
             .vendorId = 0x1E7CAAAA,
             .lastStatus = 525,
             .lastResetType = 3,
             .version = {11, 8, 93, 4340},
             .interfaces = 2,
             .dataFormatVersion = 7};
    // `GetLastStatus` returns just one value, but the version reply behind it also fills the SKU,
    // vendor, version, interface and reset-type globals checked here. It leaves the connection
    // open.
    uint32_t lastStatus = 0;
    EXPECT_EQ(GetLastStatus(&lastStatus), 0u);
    EXPECT_EQ(lastStatus, 525u);
    EXPECT_EQ(g_sku, 0x11u);
    EXPECT_EQ(g_hwSku, 0x22u);
    EXPECT_EQ(g_vendor, 0x1E7CAAAAu);
    EXPECT_EQ(g_ver.major, 11);
    EXPECT_EQ(g_ver.minor, 8);
    EXPECT_EQ(g_ver.hotfix, 93);
    EXPECT_EQ(g_ver.build, 4340);
    EXPECT_EQ(g_interfaces, 2);
    EXPECT_EQ(g_DataFormatVersion, 7u);
    EXPECT_EQ(g_lastResetType, 3u);
    EXPECT_EQ(fwuclt.connected, 1u);

    // An open connection answers the interfaces read when it was opened;
    // GetLastStatus reconnects even then.
    state.interfaces = 0;
    const size_t connects = Connects();
    uint16_t interfaces = 9;
    EXPECT_EQ(GetInterfaces(&interfaces), 0u);
    EXPECT_EQ(interfaces, 2);
    EXPECT_EQ(Connects(), connects);
    EXPECT_EQ(GetLastStatus(&lastStatus), 0u);
    EXPECT_EQ(Connects(), connects + 1);

    uint32_t resetType = 9;
    EXPECT_EQ(GetLastUpdateResetType(&resetType), 0u);
    EXPECT_EQ(resetType, 3u);
    EXPECT_EQ(fwuclt.connected, 0u);

    uint16_t v[4] = {};
    state.version = {12, 0, 1, 2};
    EXPECT_EQ(_GetFwVersion(&v[0], &v[1], &v[2], &v[3]), 0u);
    EXPECT_EQ((std::vector<uint16_t>(v, v + 4)), (std::vector<uint16_t>{12, 0, 1, 2}));
    EXPECT_EQ(fwuclt.connected, 1u);
}

// In this exchange a missing reply gives 8727, like a bad status, and not the 8724 of the
// transfer. A reply of the wrong size or type is 8722 here too. The connection is closed in each
// case.
TEST_F(LinuxWrapperTest, ParameterReadFailures) {
    const struct {
        const char* name;
        sim::ReplyFault fault;
        uint32_t expected;
    } cases[] = {
        {"reply of 55 bytes", {.length = 55}, 8722},
        {"reply of another type", {.type = 3}, 8722},
        {"status", {.status = 1}, 8727},
        {"unanswered", {.noReply = true}, 8727},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fw_->InjectFault(UpdateClient::kGetVersion, c.fault);
        uint32_t lastStatus = 0;
        EXPECT_EQ(GetLastStatus(&lastStatus), c.expected);
        EXPECT_EQ(fwuclt.connected, 0u);
    }
    fw_->ClearFaults();
    device_->AddClient({.id = sim::UpdateClientId(), .maxMessageLength = 455, .model = fw_});
    uint32_t lastStatus = 0;
    EXPECT_EQ(GetLastStatus(&lastStatus), 8728u);
    // The new device replaces the one the fixture installed and has no update client registered,
    // so connecting fails with 8193, before any message limit could be looked at.
    device_ = sim::HostInterfaceDevice::Install(m_);  // no update client at all
    EXPECT_EQ(GetLastStatus(&lastStatus), 8193u);
}

// Opening the connection succeeds, with a return value of 1 and not 0, even though the limit is 3
// bytes. The send then refuses with 8728, not with the 8757 passed in as its last argument, closes
// the connection and puts nothing on the wire.
TEST_F(LinuxWrapperTest, SendCommandNeedsMoreThanThreeBytes) {
    device_->AddClient({.id = sim::UpdateClientId(), .maxMessageLength = 3, .model = fw_});
    ASSERT_EQ(_initializeVOBI(1, &fwuclt), 1u);
    const uint32_t request = 0;
    uint8_t reply[8] = {};
    EXPECT_EQ(_sendVobiCmd(&fwuclt, &request, 4, reply, 8, FWU_SEND_TIMEOUT_MS, 8757), 8728u);
    EXPECT_EQ(fwuclt.connected, 0u);
    EXPECT_TRUE(fw_->Requests().empty());
}

// The rows fit two separate fields. The firmware type follows bits 8 to 11: 2 and 15 give 2, 3
// gives 0, 4 gives 1, and 0 and 5 give 3. The SKU follows bits 20 to 23: 0 and 5 give 2, 1 gives
// 1, and 2 and 4 give 0. For 0x00100300 that is type 0 and SKU 1. Bits 16 to 19 are set in some
// rows and change nothing.
TEST_F(LinuxWrapperTest, PlatformTypeAndWhatIsDerivedFromIt) {
    const struct {
        uint32_t platformType;
        uint32_t fwType;
        uint32_t sku;
    } cases[] = {
        {0x00000200, 2, 2}, {0x00000F00, 2, 2}, {0x00100300, 0, 1}, {0x00200400, 1, 0},
        {0x004F0500, 3, 0}, {0x00500000, 3, 2}, {0x000F0000, 3, 2}, {0x001F0000, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platformType);
        fw_->GetState().platformType = c.platformType;
        uint8_t bytes[4] = {};
        EXPECT_EQ(GetPlatformType(bytes), 0u);
        EXPECT_EQ(le::Read32Or(Bytes(bytes, bytes + 4), 0), c.platformType);
        EXPECT_EQ(fwuclt.connected, 0u);
        uint32_t value = 9;
        EXPECT_EQ(GetFwType(&value), 0u);
        EXPECT_EQ(value, c.fwType);
        EXPECT_EQ(GetVqtSKU(&value), 0u);
        EXPECT_EQ(value, c.sku);
    }
    EXPECT_EQ(GetFwType(nullptr), 3u);
    EXPECT_EQ(GetVqtSKU(nullptr), 3u);
    fw_->InjectFault(UpdateClient::kGetPlatformType, {.status = 1});
    uint8_t bytes[4] = {};
    EXPECT_EQ(GetPlatformType(bytes), 8833u);
    fw_->InjectFault(UpdateClient::kGetPlatformType, {.length = 8});
    EXPECT_EQ(GetPlatformType(bytes), 8722u);
}

// `VerifyOemId` returns 1 for a match and 0 for anything else, the reverse of the calls that
// return 0 on success, so the reason must be read from `g_fwuError`. A mismatch is 8745, another
// bad status or no reply is 8707, and a reply of the wrong length is 8722. The request is a 4-byte
// type followed by the 16 identifier bytes.
TEST_F(LinuxWrapperTest, OemIdentifierVerification) {
    const std::array<uint8_t, 16> id = *sim::ClientIdFromText("12345678-9ABC-DEF0-1122-334455667788");
    fw_->GetState().oemId = id;
    EXPECT_EQ(VerifyOemId(id.data()), 1u);
    EXPECT_EQ(g_fwuError, 0u);
    EXPECT_EQ(fwuclt.connected, 0u);
    const Bytes request = fw_->RequestsOfType(UpdateClient::kVerifyOemId).back();
    ASSERT_EQ(request.size(), 20u);
    EXPECT_TRUE(std::equal(id.begin(), id.end(), request.begin() + 4));

    const std::array<uint8_t, 16> other{};
    EXPECT_EQ(VerifyOemId(other.data()), 0u);
    EXPECT_EQ(g_fwuError, 8745u);
    fw_->InjectFault(UpdateClient::kVerifyOemId, {.status = 2});
    EXPECT_EQ(VerifyOemId(id.data()), 0u);
    EXPECT_EQ(g_fwuError, 8707u);
    fw_->InjectFault(UpdateClient::kVerifyOemId, {.noReply = true});
    EXPECT_EQ(VerifyOemId(id.data()), 0u);
    EXPECT_EQ(g_fwuError, 8707u);
    fw_->InjectFault(UpdateClient::kVerifyOemId, {.length = 12});
    EXPECT_EQ(VerifyOemId(id.data()), 0u);
    EXPECT_EQ(g_fwuError, 8722u);
}

TEST_F(LinuxWrapperTest, OemIdentifierText) {
    fw_->GetState().oemId = *sim::ClientIdFromText("12345678-9ABC-DEF0-1122-334455667788");
    // 36 characters plus the terminator. Filling the array with 'x' first means the string
    // comparison holds only if the call writes the terminator itself. A size of 36 leaves no room
    // for it and is refused with 3. The text comes back in lower case although it was given in
    // upper case.
    char text[37];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(GetOemID(text, sizeof text), 0u);
    EXPECT_STREQ(text, "12345678-9abc-def0-1122-334455667788");
    EXPECT_EQ(GetOemID(text, 36), 3u);
    EXPECT_EQ(GetOemID(nullptr, 100), 3u);

    testing::internal::CaptureStdout();
    fw_->InjectFault(UpdateClient::kGetOemId, {.length = 23});
    EXPECT_NE(GetOemID(text, sizeof text), 0u);
    device_->AddClient({.id = sim::UpdateClientId(), .maxMessageLength = 23, .model = fw_});
    EXPECT_EQ(GetOemID(text, sizeof text), 43u);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error 563: "), std::string::npos);
    EXPECT_NE(output.find("Error 43: "), std::string::npos);
}

// The two calls differ in the second word of the request, 1 for the extended form and 0 for the
// plain one. The reply's type is 27, and its count is at byte 20, followed by room for four
// entries.
TEST_F(LinuxWrapperTest, PartitionAttributesAreCopiedAndTheirCountBounded) {
    auto& state = fw_->GetState();
    for (uint32_t i = 0; i < 4; ++i) {
        state.partitions.push_back({.tag = kBymt + i,
                                    .version = {1, 2, 3, static_cast<uint16_t>(i)},
                                    .installedInstance = 0x10 + i,
                                    .installedUpv = 0x20 + i,
                                    .expectedInstance = 0x30 + i,
                                    .expectedUpv = 0x40 + i});
    }
    _FWU_IPU_PARTITION_ATTRIBUTES record{};
    EXPECT_EQ(GetExtendedIpuPartitionAttributes(&record, 1), 0u);
    EXPECT_EQ(fwuclt.connected, 0u);
    EXPECT_EQ(fw_->RequestsOfType(UpdateClient::kGetIpuAttributes).back(), (Bytes{26, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(record.type, 27u);
    ASSERT_EQ(record.count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const auto& entry = record.entries[i];
        EXPECT_EQ(entry.tag, kBymt + i);
        EXPECT_EQ(entry.version.build, i);
        EXPECT_EQ(entry.installedInstance, 0x10 + i);
        EXPECT_EQ(entry.installedUpv, 0x20 + i);
        EXPECT_EQ(entry.expectedInstance, 0x30 + i);
        EXPECT_EQ(entry.expectedUpv, 0x40 + i);
    }
    EXPECT_EQ(GetIpuPartitionAttributes(&record), 0u);
    EXPECT_EQ(fw_->RequestsOfType(UpdateClient::kGetIpuAttributes).back(), (Bytes{26, 0, 0, 0, 0, 0, 0, 0}));

    const struct {
        const char* name;
        sim::ReplyFault fault;
    } failures[] = {
        {"count above 4", {.edit = [](Bytes& r) { r[20] = 5; }}},
        {"count far beyond the reply", {.edit = [](Bytes& r) { r[23] = 0x80; }}},
        {"status", {.status = 1}},
        {"type", {.type = 1}},
        {"reply of 231 bytes", {.length = 231}},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        fw_->InjectFault(UpdateClient::kGetIpuAttributes, c.fault);
        // The record still holds data from the calls before, so it is cleared first. The count
        // must then stay 0 after a failure, because a caller that loops up to the count would
        // otherwise walk entries that were never accepted.
        record = {};
        EXPECT_EQ(GetExtendedIpuPartitionAttributes(&record, 1), 8787u);
        EXPECT_EQ(g_fwuError, 8787u);
        EXPECT_EQ(record.count, 0u);
        EXPECT_EQ(fwuclt.connected, 0u);
    }
}

TEST_F(LinuxWrapperTest, UpdateInfoStatus) {
    // Each byte has its own value, so the order can be checked: the lowest byte, 1, is returned
    // first.
    fw_->GetState().updateInfo = 0x04030201;
    uint8_t info[4] = {};
    EXPECT_EQ(GetRendleInfoStatus(info), 0u);
    EXPECT_EQ(Bytes(info, info + 4), (Bytes{1, 2, 3, 4}));
    const Bytes request = fw_->RequestsOfType(UpdateClient::kGetUpdateInfoStatus).back();
    // The request is 24 bytes long, the type 28 and then 20 zero bytes.
    EXPECT_EQ(request, (Bytes{28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fwuclt.connected, 0u);
    EXPECT_EQ(GetRendleInfoStatus(nullptr), 8806u);
    fw_->InjectFault(UpdateClient::kGetUpdateInfoStatus, {.type = 3});
    EXPECT_EQ(GetRendleInfoStatus(info), 8788u);
}

// ---- partition versions ---------------------------------------------------------

class PartVersionTest : public LinuxWrapperTest {
protected:
    PartVersionTest() {
        // The partition most tests ask for is the second entry, and the first has a different
        // version, so code that ignored the tag and took the first entry would return 9.9.9.9.
        fw_->GetState().partitions = {{.tag = kPhuv, .version = {9, 9, 9, 9}}, {.tag = kBymt, .version = {5, 6, 7, 8}}};
    }
    std::vector<uint16_t> Version(uint32_t tag, uint32_t expected) {
        uint16_t v[4] = {};
        EXPECT_EQ(GetPartVersion(tag, &v[0], &v[1], &v[2], &v[3]), expected);
        return {v, v + 4};
    }
};

TEST_F(PartVersionTest, KernelClientAnswersFirst) {
    auto kernel = sim::InstallKernelClient(*device_);
    for (uint16_t i = 0; i < 5; ++i) kernel->Partitions().push_back({.tag = kPhuv + i, .version = {1, 2, 3, i}});
    kernel->Partitions().push_back({.tag = kBymt, .version = {2, 3, 4, 5}});
    EXPECT_EQ(Version(kBymt, 0), (std::vector<uint16_t>{2, 3, 4, 5}));  // the sixth entry: no limit of four
    EXPECT_EQ(kernel->Requests().back(), (Bytes{5, 5, 0, 0}));
    EXPECT_TRUE(fw_->Requests().empty());
}

// The reply claims 1000 entries but holds one. The search must stop at the end of the bytes
// received: the partition that is there is still found, and one that is not gives 8741 instead of
// a read past the reply. These failures print nothing and leave `g_fwuError` at 0, since
// `GetPartVersion` can still get the version from the update client.
TEST_F(PartVersionTest, KernelCountIsBoundedByItsReply) {
    auto kernel = sim::InstallKernelClient(*device_);
    kernel->Partitions() = {{.tag = kPhuv, .version = {1, 1, 1, 1}}};
    kernel->InjectFault({.count = 1000});
    uint16_t v[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetPartVersionVia_VRASK(kBymt, &v[0], &v[1], &v[2], &v[3]), 8741u);
    EXPECT_EQ(GetPartVersionVia_VRASK(kPhuv, &v[0], &v[1], &v[2], &v[3]), 0u);
    kernel->InjectFault({.length = 6});
    EXPECT_EQ(GetPartVersionVia_VRASK(kPhuv, &v[0], &v[1], &v[2], &v[3]), 8741u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_fwuError, 0u);
}

TEST_F(PartVersionTest, FallsBackToTheAttributes) {
    testing::internal::CaptureStdout();
    // No kernel client at all, then one that lacks the partition, then one
    // whose connection is too small.
    EXPECT_EQ(Version(kBymt, 0), (std::vector<uint16_t>{5, 6, 7, 8}));
    auto kernel = sim::InstallKernelClient(*device_);
    kernel->Partitions() = {{.tag = kPhuv, .version = {1, 1, 1, 1}}};
    EXPECT_EQ(Version(kBymt, 0), (std::vector<uint16_t>{5, 6, 7, 8}));
    // With a limit of 199 the client exists but is not usable, which prints error 43. The missing
    // partition before it caused no failure of the lookup as a whole either.
    sim::InstallKernelClient(*device_, 199);
    EXPECT_EQ(Version(kBymt, 0), (std::vector<uint16_t>{5, 6, 7, 8}));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error 558: "), std::string::npos);
    EXPECT_NE(output.find("Error 43: "), std::string::npos);

    EXPECT_EQ(fw_->RequestsOfType(UpdateClient::kGetIpuAttributes).back(), (Bytes{26, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(fwuclt.connected, 0u);
    // The failures below are expected to print errors, so the output is captured again and
    // discarded at the end to keep it out of the test log.
    testing::internal::CaptureStdout();
    // This tag is in neither list, which gives 8831, while a bad status or a count above 4 gives
    // 8830. A reply of the wrong type stays 8722 here, although
    // `GetExtendedIpuPartitionAttributes` reports the same fault as 8787.
    Version(sim::PartitionTagOf("ZOQC"), 8831);
    fw_->InjectFault(UpdateClient::kGetIpuAttributes, {.status = 3});
    Version(kBymt, 8830);
    fw_->InjectFault(UpdateClient::kGetIpuAttributes, {.edit = [](Bytes& r) { r[20] = 5; }});
    Version(kBymt, 8830);
    fw_->InjectFault(UpdateClient::kGetIpuAttributes, {.type = 1});
    Version(kBymt, 8722);
    testing::internal::GetCapturedStdout();
}

}  // namespace
