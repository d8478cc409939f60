// Module 0's firmware operations on simulated controllers it opens itself: the vz126 firmware status and version,
// the vz124 version, the vz127 load, the firmware reset, host-interface commands and their checksum, the circuit
// breaker, the physical function's mailbox and the manufacturing data.
#include "tovi/adapters/module0/vz10x_i_firmware.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_firmware.h"
#include "simulator/adapters/gbe/sim_gbe_host_interface.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/tovicodes.h"

namespace {

using sim::description::json;

// Written out as numbers instead of being built with ToviMakeCode, so a change to the code scheme
// or to an error number makes these tests fail.
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kTimeout = 0xC86A0004;
constexpr TOVI_STATUS kFeatureNotEnabled = 0xC86A0005;
constexpr TOVI_STATUS kFlashDoesNotExist = 0xC86A200D;
constexpr TOVI_STATUS kHostInterfaceFailure = 0xC86A201C;
constexpr TOVI_STATUS kEepromBadIndex = 0xC86A200A;
// The bits the operations trace with: 0x80000 for flash, and 0x800000 for errors combined with
// 0x40000 for EEPROM or 0x80000 for flash. Traces() is asked for one of these combinations at a
// time.
constexpr UINT32 kStatusTrace = 0x80000;
constexpr UINT32 kEepromErrorTrace = 0x840000;
constexpr UINT32 kFlashErrorTrace = 0x880000;

constexpr UINT32 kHostRam = 0x8800;
constexpr UINT32 kHostControl = 0x8F00;
constexpr UINT32 kCbControl = 0x5B60;
constexpr UINT32 kCbAddress = 0x5B64;
constexpr UINT32 kCbWriteData = 0x5B6C;
constexpr UINT32 kVfCause = 0x0C80;

// Opens a simulated controller for a test and offers views of its register log. A test usually
// opens, sets the shared code's flags, calls Forget() to drop the accesses made so far, runs one
// operation and then compares what was logged.
class FirmwareTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // The trace bits are switched on after opening. An ASSERT in here leaves only this helper, so
    // the test body goes on after a failed open.
    void OpenWith(UINT16 device, const json& options = json::object()) {
        ASSERT_EQ(Open(device, options.dump()), TOVI_SUCCESS);
        ToviEnableDebugPrint(kStatusTrace | kEepromErrorTrace | kFlashErrorTrace);
    }
    // The physical function's mailbox routines, which only a full initialisation installs.
    void InstallMailbox() { ASSERT_EQ(kevra_init_mbx_params(&Hw()), KEVRA_SUCCESS); }
    // Reads of `offset` since the last Forget(), runs counted.
    unsigned ReadsOf(UINT64 offset) const {
        // One log entry can stand for several equal reads in a row, so the entries' counts are
        // added up instead of counting entries.
        unsigned reads = 0;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            if (!access.write && access.offset == offset) reads += access.count;
        }
        return reads;
    }
    // The values written to the host interface's RAM window, by dword.
    std::vector<UINT32> RamWrites() const {
        std::vector<UINT32> values;
        for (const auto& write : Writes()) {
            // The window is 256 bytes, that is 64 dwords, the size of one complete command buffer.
            if (write.offset >= kHostRam && write.offset < kHostRam + 256) values.push_back(UINT32(write.value));
        }
        return values;
    }
    // Keeps the order in which the writes happened, not the order of `offsets`, so a comparison
    // checks the sequence across registers as well as the values.
    std::vector<std::pair<UINT64, UINT64>> WritesOf(std::initializer_list<UINT64> offsets) const {
        std::vector<std::pair<UINT64, UINT64>> found;
        const std::set<UINT64> wanted(offsets);
        for (const auto& write : Writes()) {
            if (wanted.count(write.offset) != 0) found.emplace_back(write.offset, write.value);
        }
        return found;
    }
    // Tests take this before and after a call to measure how long the operation waited on the
    // simulated machine.
    UINT64 NowNs() { return machine_.Clock().MonotonicNs(); }
    // _ToviVz10xHostInterfaceCommand itself looks only at the first of these flags.
    void FirmwarePresent() {
        Hw().mac.arc_subsystem_valid = TRUE;
        Hw().mac.asf_firmware_present = TRUE;
    }
};

// A command with no data: header word `command` | checksum << 24.
std::vector<UINT32> CommandWords(UINT32 firstWord) {
    // 64 dwords, since SendHostCommand passes the whole buffer and the zero padding reaches the
    // RAM window too.
    std::vector<UINT32> words(64, 0);
    words[0] = firstWord;
    return words;
}

// ---- checksum ---------------------------------------------------------------------------------------------------

TEST(HostInterfaceChecksum, MakesTheBytesSumToZero) {
    // Byte 3 starts with a stale 0x55 that must not count: 0x01 + 0x02 + 0x10 + 0x20 is 0x33, and
    // 0x100 - 0x33 is 0xCD.
    std::array<UINT8, 6> bytes = {0x01, 0x02, 0x00, 0x55, 0x10, 0x20};
    EXPECT_EQ(_ToviVz10xUpdateHostInterfaceChecksum(bytes.data(), 6), 0xCD);
    EXPECT_EQ(bytes, (std::array<UINT8, 6>{0x01, 0x02, 0x00, 0xCD, 0x10, 0x20}));

    std::array<UINT8, 4> clockOff = {0x2F, 0, 0, 0x77};
    EXPECT_EQ(_ToviVz10xUpdateHostInterfaceChecksum(clockOff.data(), 4), 0xD1);
    EXPECT_EQ(clockOff[3], 0xD1);

    // A zero sum needs a zero checksum, so an answer of 0 does not by itself mean that the buffer
    // was refused.
    std::array<UINT8, 4> zero = {0, 0, 0, 0x12};
    EXPECT_EQ(_ToviVz10xUpdateHostInterfaceChecksum(zero.data(), 4), 0);
    EXPECT_EQ(zero[3], 0);
}

TEST(HostInterfaceChecksum, LeavesAShortOrMissingBufferAlone) {
    // Three bytes have no byte 3 to hold the checksum, so even the bytes that exist must stay
    // unchanged.
    std::array<UINT8, 3> bytes = {1, 2, 3};
    EXPECT_EQ(_ToviVz10xUpdateHostInterfaceChecksum(bytes.data(), 3), 0);
    EXPECT_EQ(bytes, (std::array<UINT8, 3>{1, 2, 3}));
    EXPECT_EQ(_ToviVz10xUpdateHostInterfaceChecksum(nullptr, 4), 0);
}

// ---- host-interface commands --------------------------------------------------------------------------------------

TEST_F(FirmwareTest, HostInterfaceCommandSendsTheCommandWithItsChecksum) {
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"host_interface", json::object()}});
    FirmwarePresent();
    Forget();
    EXPECT_EQ(_ToviVz10xHostInterfaceCommand(&Adapter(), 0x2F), TOVI_SUCCESS);
    // Byte 0 the command, byte 3 (0 - 0x2F) & 0xFF.
    EXPECT_EQ(RamWrites(), CommandWords(0xD100002F));
}

TEST_F(FirmwareTest, HostInterfaceCommandFailsWithoutFirmwareOrAnswer) {
    // The simulated firmware takes the command but reports no status for it, which serves the
    // second half of the test; the first half must fail before anything is sent.
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"host_interface", {{"commands", {{{"no_status", true}}}}}}});
    // Only the ARC flag is cleared, so the refusal can be put down to that flag alone.
    Hw().mac.arc_subsystem_valid = FALSE;
    Hw().mac.asf_firmware_present = TRUE;
    Forget();
    EXPECT_EQ(_ToviVz10xHostInterfaceCommand(&Adapter(), 0x12), kHostInterfaceFailure);
    EXPECT_EQ(RamWrites(), std::vector<UINT32>{});

    FirmwarePresent();
    EXPECT_EQ(_ToviVz10xHostInterfaceCommand(&Adapter(), 0x12), kHostInterfaceFailure);
    // The same error code as above, but this time the command did go out, with checksum 0x100 -
    // 0x12 = 0xEE.
    EXPECT_EQ(RamWrites(), CommandWords(0xEE000012));
    EXPECT_EQ(_ToviVz10xHostInterfaceCommand(nullptr, 0x12), 1u);
}

TEST_F(FirmwareTest, ClockOffSendsCommandZeroThenTheClockOffCommand) {
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"host_interface", json::object()}});
    FirmwarePresent();
    Forget();
    EXPECT_EQ(_ToviVz10xHostInterfaceClockOff(&Adapter()), TOVI_SUCCESS);
    // Command 0 has checksum 0, so its whole buffer is zeros; the clock-off buffer must follow it
    // directly.
    std::vector<UINT32> expected = CommandWords(0);
    const std::vector<UINT32> second = CommandWords(0xD100002F);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(RamWrites(), expected);
}

TEST_F(FirmwareTest, ClockOffStopsWhenCommandZeroFails) {
    // The two entries answer the first and second command in turn. The second would succeed, so
    // the failure can only come from command 0.
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"host_interface", {{"commands", {{{"no_status", true}}, json::object()}}}}});
    FirmwarePresent();
    Forget();
    EXPECT_EQ(_ToviVz10xHostInterfaceClockOff(&Adapter()), kHostInterfaceFailure);
    // Just one buffer was written: the clock-off command was never sent.
    EXPECT_EQ(RamWrites(), CommandWords(0));
}

TEST_F(FirmwareTest, ClockOffGivesTheSharedCodesResultOfTheSecondCommand) {
    // The other way round: command 0 is answered and the clock-off command is not.
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"host_interface", {{"commands", {json::object(), {{"no_status", true}}}}}}});
    FirmwarePresent();
    // The shared code's status comes back cast to TOVI_STATUS, not as kHostInterfaceFailure as in
    // the previous test.
    EXPECT_EQ(_ToviVz10xHostInterfaceClockOff(&Adapter()), static_cast<TOVI_STATUS>(KEVRA_ERR_HOST_INTERFACE_COMMAND));
}

// ---- firmware reset
// ---------------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, FirmwareResetRequestsThenConfirmsTwoMillisecondsApart) {
    OpenWith(KEVRA_DEV_ID_VZ122_0);
    Hw().mac.arc_subsystem_valid = TRUE;
    Forget();
    const UINT64 start = NowNs();
    _ToviVz10xResetFirmware(h_);
    EXPECT_EQ(WritesOf({kHostControl}),
              (std::vector<std::pair<UINT64, UINT64>>{{kHostControl, 0x40}, {kHostControl, 0x80}}));
    // Two waits of 2 ms each, in nanoseconds.
    EXPECT_GE(NowNs() - start, 4'000'000u);

    // With the flag clear the function must return before its first write, so the complete list of
    // writes is compared and not just the control register.
    Hw().mac.arc_subsystem_valid = FALSE;
    Forget();
    _ToviVz10xResetFirmware(h_);
    EXPECT_EQ(Writes(), std::vector<vz10x_test::RegisterAccess>{});
}

// ---- circuit breaker ------------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, CircuitBreakerWriteReachesTheRegisterOnVthTypes) {
    // The done bit stays clear for three reads of the control register and is set on the fourth,
    // hence the four reads expected below.
    OpenWith(KEVRA_DEV_ID_VTH8LAN_0, {{"firmware", {{"done_after_reads", 3}}}});
    Forget();
    EXPECT_EQ(_ToviWriteCircuitBreakerReg32(h_, 0x0400, 0x12345678), TOVI_SUCCESS);
    // The target 0x0400 is among the offsets looked for but not among the expected writes: the
    // driver must not write it directly. The value gets there through the circuit breaker, as the
    // Peek below confirms.
    EXPECT_EQ(
        WritesOf({kCbAddress, kCbWriteData, kCbControl, 0x0400}),
        (std::vector<std::pair<UINT64, UINT64>>{{kCbAddress, 0x0400}, {kCbWriteData, 0x12345678}, {kCbControl, 3}}));
    EXPECT_EQ(ReadsOf(kCbControl), 4u);
    EXPECT_EQ(gbe_->Registers().Peek(0x0400), 0x12345678u);
}

TEST_F(FirmwareTest, CircuitBreakerReadAnswersTheReadDataRegister) {
    OpenWith(KEVRA_DEV_ID_VTH8LAN_0, {{"firmware", json::object()}});
    // Placed in the register from the simulator's side, so the value can only come back through
    // the read under test.
    gbe_->Registers().Poke(0x0404, 0xCAFEF00D);
    Forget();
    UINT32 value = 0;
    EXPECT_EQ(_ToviReadCircuitBreakerReg32(h_, 0x0404, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0xCAFEF00Du);
    // The write-data register is looked for as well, to show that a read leaves it alone.
    EXPECT_EQ(WritesOf({kCbAddress, kCbWriteData, kCbControl}),
              (std::vector<std::pair<UINT64, UINT64>>{{kCbAddress, 0x0404}, {kCbControl, 1}}));
    EXPECT_EQ(_ToviReadCircuitBreakerReg32(h_, 0x0404, nullptr), 1u);
}

TEST_F(FirmwareTest, CircuitBreakerWithoutDoneBitTimesOutAfterFiftyPolls) {
    OpenWith(KEVRA_DEV_ID_VTH8LAN_0, {{"firmware", {{"never_done", true}}}});
    // Both directions share the same polling, so both must give up after the same number of reads.
    for (const bool write : {true, false}) {
        Forget();
        // A marker that has to survive: on a timeout the read must neither fetch the data register
        // at 0x5B68 nor store anything.
        UINT32 value = 0x5A5A5A5A;
        const TOVI_STATUS status =
            write ? _ToviWriteCircuitBreakerReg32(h_, 0x0400, 1) : _ToviReadCircuitBreakerReg32(h_, 0x0400, &value);
        EXPECT_EQ(status, kTimeout) << write;
        EXPECT_EQ(ReadsOf(kCbControl), 50u) << write;
        EXPECT_EQ(ReadsOf(0x5B68), 0u) << write;
        EXPECT_EQ(value, 0x5A5A5A5Au);
    }
}

TEST_F(FirmwareTest, CircuitBreakerIsThePlainAccessOnOtherTypes) {
    OpenWith(KEVRA_DEV_ID_VZ122_0);
    Forget();
    EXPECT_EQ(_ToviWriteCircuitBreakerReg32(h_, 0x0400, 0x11), TOVI_SUCCESS);
    // The whole list of writes is compared, so a stray access to a circuit breaker register would
    // show up as an extra entry.
    EXPECT_EQ(Writes(), (std::vector<vz10x_test::RegisterAccess>{{true, sim::gbe::Path::kMemory, 0x0400, 0x11}}));
    UINT32 value = 0;
    EXPECT_EQ(_ToviReadCircuitBreakerReg32(h_, 0x0400, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x11u);
    // The plain path has no done bit to wait for, so the control register is not read even once.
    EXPECT_EQ(ReadsOf(kCbControl), 0u);
}

// ---- vz126 firmware status ------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, Vz126FirmwareStatusFollowsTheValidBit) {
    struct Case {
        bool valid;
        TOVI_FIRMWARE_STATUS status;
        const char* trace;
    };
    for (const Case& c : {Case{true, TOVI_FIRMWARE_VALID, "Firmware is valid.\n"},
                          Case{false, TOVI_FIRMWARE_INVALID, "Firmware is corrupted!.\n"}}) {
        OpenWith(KEVRA_DEV_ID_VZ126_0, {{"firmware", {{"valid", c.valid}}}});
        // Starts as the opposite of the expected answer, so a call that stored nothing would be
        // caught.
        TOVI_FIRMWARE_STATUS status = c.valid ? TOVI_FIRMWARE_INVALID : TOVI_FIRMWARE_VALID;
        EXPECT_EQ(_ToviVz126GetFirmwareStatus(h_, &status), TOVI_SUCCESS);
        EXPECT_EQ(status, c.status);
        // Exactly one line: the error text at the end of the function must not appear when the bit
        // is merely clear.
        EXPECT_EQ(Traces(kStatusTrace), std::vector<std::string>{c.trace});
        // Needed because the next round opens another controller in the same fixture.
        Close();
    }
}

TEST_F(FirmwareTest, Vz126FirmwareStatusWithoutResultGivesOneWithTheErrorText) {
    OpenWith(KEVRA_DEV_ID_VZ126_0, {{"firmware", {{"valid", true}}}});
    // The missing pointer is traced like any other failure, with the result 1 in the text.
    EXPECT_EQ(_ToviVz126GetFirmwareStatus(h_, nullptr), 1u);
    EXPECT_EQ(Traces(kStatusTrace), std::vector<std::string>{"Error: _ToviVz126GetFirmwareStatus returned 1\n"});
    // 0x5B54 is the status register; without a place for the answer it is not read.
    EXPECT_EQ(ReadsOf(0x5B54), 0u);
}

// ---- version texts: EEPROM and flash answered by the test ---------------------------------------------------------

struct FakeNvm {
    // A word not listed here reads as 0 without an error; to make a read fail, put its number into
    // `failing`.
    std::map<UINT32, UINT16> words;
    std::set<UINT32> failing;
    // Every EEPROM word requested, in order, including those that were then refused.
    std::vector<UINT32> asked;
    TOVI_FLASH_MODE mode = TOVI_FLASH_MODE_UNPROTECTED;
    std::vector<UINT32> flashAsked;
    UINT16 flashWord = 0;
    bool flashFails = false;
};
// Global because the replaced adapter functions are plain functions with no place for test state.
// OpenFaked resets it, so nothing carries over from one test to the next.
FakeNvm gNvm;

// Records the request before deciding whether to refuse it. Word numbers from 0x10000 up are
// refused, which is how a pointer that ran over the top is told apart from one that wrapped round
// to word 0.
TOVI_STATUS FakeReadEeprom16(TOVI_ADAPTER_HANDLE, UINT32 word, UINT16* value) {
    gNvm.asked.push_back(word);
    if (gNvm.failing.count(word) != 0 || word >= 0x10000) return kEepromBadIndex;
    *value = gNvm.words.count(word) != 0 ? gNvm.words[word] : 0;
    return TOVI_SUCCESS;
}
TOVI_STATUS FakeReadFlash16(TOVI_ADAPTER_HANDLE, UINT32 address, UINT16* value) {
    gNvm.flashAsked.push_back(address);
    // A code of its own, so the test can see that the flash layer's status is passed on unchanged.
    if (gNvm.flashFails) return 0xC86A2011;
    *value = gNvm.flashWord;
    return TOVI_SUCCESS;
}
// Has no effect on FakeReadFlash16: the fake flash can be read in every mode, so stopping at a
// missing flash is up to the operation under test.
TOVI_FLASH_MODE FakeFlashMode(TOVI_ADAPTER_HANDLE) {
    return gNvm.mode;
}

// The version texts are printed without a line end; the system log ends each line.
class VersionTest : public FirmwareTest {
protected:
    // The functions are replaced only after opening, so the open itself still runs with the
    // adapter's own ones. The buffer is filled with 'x' to make any byte that was written, or left
    // alone, visible.
    void OpenFaked(UINT16 device) {
        OpenWith(device);
        gNvm = FakeNvm{};
        Adapter().NdiFunctions.ToviFuncReadEeprom16 = FakeReadEeprom16;
        Adapter().NdiFunctions.ToviFuncReadFlash16 = FakeReadFlash16;
        Adapter().NdiFunctions.ToviFuncGetFlashProgrammingMode = FakeFlashMode;
        buffer_.fill('x');
    }
    // The text written, and that nothing lies past the 32 bytes the operation may use.
    std::string Text() {
        // Checked on every call, so each test that looks at the text also checks the size limit.
        for (size_t i = VZ10X_FIRMWARE_VERSION_BUFFER_SIZE; i < buffer_.size(); ++i) EXPECT_EQ(buffer_[i], 'x') << i;
        // The length is bounded because an untouched buffer has no terminating zero; such a buffer
        // comes back as 32 times 'x', which is what the failure tests compare with.
        return std::string(buffer_.data(), strnlen(buffer_.data(), VZ10X_FIRMWARE_VERSION_BUFFER_SIZE));
    }
    // Twice the permitted size, so an overrun lands in bytes that Text() can inspect.
    std::array<CHAR, 64> buffer_{};
};

TEST_F(VersionTest, Vz126VersionComesFromTheFlashWordTheEepromPointsAt) {
    OpenFaked(KEVRA_DEV_ID_VZ126_0);
    // Bit 15 is set on purpose: it must be masked off, leaving block 3.
    gNvm.words[0x10] = 0x8003;
    gNvm.flashWord = 0x0A05;
    EXPECT_EQ(_ToviVz126GetFirmwareVersion(h_, buffer_.data()), TOVI_SUCCESS);
    EXPECT_EQ(Text(), "REV:10.5");
    EXPECT_EQ(gNvm.asked, std::vector<UINT32>{0x10});
    // (0x8003 & 0x7FFF) << 12, + 0x290.
    EXPECT_EQ(gNvm.flashAsked, std::vector<UINT32>{0x3290});
}

// Walks through the failures in the order in which the function can meet them, each stage letting
// it get one step further than the one before.
TEST_F(VersionTest, Vz126VersionFailures) {
    OpenFaked(KEVRA_DEV_ID_VZ126_0);
    gNvm.mode = TOVI_FLASH_MODE_NO_FLASH_DETECTED;
    EXPECT_EQ(_ToviVz126GetFirmwareVersion(h_, buffer_.data()), kFlashDoesNotExist);
    EXPECT_EQ(Traces(kFlashErrorTrace), std::vector<std::string>{"Flash not present\n"});
    // The flash check comes first, so the EEPROM has not been asked for the pointer.
    EXPECT_TRUE(gNvm.asked.empty());

    // Cleared before each stage so that the trace comparison sees only that stage's line.
    SystemLog().clear();
    // A protected flash can still be read; only the mode for no detected flash stops the
    // operation.
    gNvm.mode = TOVI_FLASH_MODE_PROTECTED;
    gNvm.failing = {0x10};
    EXPECT_EQ(_ToviVz126GetFirmwareVersion(h_, buffer_.data()), kEepromBadIndex);
    EXPECT_EQ(Traces(kEepromErrorTrace), std::vector<std::string>{"Error reading EEPROM\n"});
    EXPECT_TRUE(gNvm.flashAsked.empty());

    SystemLog().clear();
    gNvm.failing.clear();
    gNvm.flashFails = true;
    EXPECT_EQ(_ToviVz126GetFirmwareVersion(h_, buffer_.data()), 0xC86A2011u);
    EXPECT_EQ(Traces(kFlashErrorTrace), std::vector<std::string>{"Error reading FLASH\n"});
    // None of the three failures above wrote to the buffer.
    EXPECT_EQ(Text(), std::string(32, 'x'));
    EXPECT_EQ(_ToviVz126GetFirmwareVersion(h_, nullptr), 1u);
}

// `failing` lists the words that give an error, `text` is the buffer's content afterwards, and
// `asked` is the exact sequence of words requested, which shows where the chain of reads stopped.
struct Vz124Case {
    std::string name;
    std::map<UINT32, UINT16> words;
    std::set<UINT32> failing;
    TOVI_STATUS status;
    std::string text;
    std::vector<UINT32> asked;
};

class Vz124VersionTest : public VersionTest, public testing::WithParamInterface<Vz124Case> {};

// Word 0x51 holds 0x0100, so the block pointer is read from 0x101; it holds 0x0200, so the three
// version words are 0x205 to 0x207.
const std::map<UINT32, UINT16> kVersionWords = {
    {0x51, 0x0100}, {0x101, 0x0200}, {0x205, 0x1207}, {0x206, 0xAB15}, {0x207, 0x0302}};
const std::vector<UINT32> kAllAsked = {0x51, 0x101, 0x205, 0x206, 0x207};

TEST_P(Vz124VersionTest, FormatsTheDateAndRevisionWords) {
    const Vz124Case& c = GetParam();
    OpenFaked(KEVRA_DEV_ID_VZ124_0);
    gNvm.words = c.words;
    gNvm.failing = c.failing;
    EXPECT_EQ(_ToviVz124GetFirmwareVersion(h_, buffer_.data()), c.status);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(gNvm.asked, c.asked);
    // One line at most, even in the failing cases, because no further word is read after a
    // failure.
    EXPECT_EQ(Traces(kEepromErrorTrace), c.status == TOVI_SUCCESS
                                             ? std::vector<std::string>{}
                                             : std::vector<std::string>{"Failed to read EEPROM.\n"});
}

// The longest text has 28 characters, 29 bytes with its terminating zero, and so fits into the 32
// bytes allowed. In "blockAtTheTop" the block starts at 0xFFFC, and 0xFFFC + 5 is 0x10001, which
// must be refused instead of wrapping to word 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vz124VersionTest,
    testing::Values(
        Vz124Case{"words", kVersionWords, {}, TOVI_SUCCESS, "DATE:18-7-21 REV:3.2", kAllAsked},
        Vz124Case{"longest",
                  {{0x51, 0x0100}, {0x101, 0x0200}, {0x205, 0xFFFF}, {0x206, 0xFFFF}, {0x207, 0xFFFF}},
                  {},
                  TOVI_SUCCESS,
                  "DATE:255-255-255 REV:255.255",
                  kAllAsked},
        // The date is still formatted; the revision reads 0.0.
        Vz124Case{"failedC", kVersionWords, {0x207}, kEepromBadIndex, "DATE:18-7-21 REV:0.0", kAllAsked},
        Vz124Case{
            "failedB", kVersionWords, {0x206}, kEepromBadIndex, std::string(32, 'x'), {0x51, 0x101, 0x205, 0x206}},
        Vz124Case{"failedP", kVersionWords, {0x51}, kEepromBadIndex, std::string(32, 'x'), {0x51}},
        // P + 1 is word 0x10000, refused by the EEPROM layer, not word 0.
        Vz124Case{"pointerAtTheTop", {{0x51, 0xFFFF}}, {}, kEepromBadIndex, std::string(32, 'x'), {0x51, 0x10000}},
        Vz124Case{"blockAtTheTop",
                  {{0x51, 0x0100}, {0x101, 0xFFFC}},
                  {},
                  kEepromBadIndex,
                  std::string(32, 'x'),
                  {0x51, 0x101, 0x10001}}),
    vz10x_test::CaseName());

TEST_F(VersionTest, Vz124VersionWithoutBufferGivesOne) {
    OpenFaked(KEVRA_DEV_ID_VZ124_0);
    EXPECT_EQ(_ToviVz124GetFirmwareVersion(h_, nullptr), 1u);
    // The pointer is checked before the first EEPROM access.
    EXPECT_TRUE(gNvm.asked.empty());
}

// ---- vz127 firmware load -------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, Vz127LoadMapsTheSharedCodesResults) {
    // `hostInterface` sets up the simulated part, and `size` is the byte count handed to the load.
    struct Case {
        const char* name;
        json hostInterface;
        UINT32 size;
        TOVI_STATUS status;
    };
    // One case for each way the result is translated: success, the shared code's invalid argument
    // for 6 bytes, its configuration error, and any other failure through the default branch.
    const Case cases[] = {
        {"loaded", json::object(), 8, TOVI_SUCCESS},
        {"length not in dwords", json::object(), 6, 1},
        {"host interface disabled", {{"enabled", false}}, 8, kFeatureNotEnabled},
        {"never starts", {{"firmware_reset", {{"never_starts", true}}}}, 8, kHostInterfaceFailure},
    };
    for (const Case& c : cases) {
        OpenWith(KEVRA_DEV_ID_VZ127_0, {{"host_interface", c.hostInterface}});
        // One byte in, so that the image is not aligned for dwords.
        std::array<UINT8, 9> bytes = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
        // The size is passed on its own and does not follow from the array, so the 6-byte case
        // uses the same bytes as the others.
        EXPECT_EQ(_ToviVz127LoadFirmware(h_, bytes.data() + 1, c.size), c.status) << c.name;
        if (c.status == TOVI_SUCCESS) {
            auto* host = sim::gbe::FindPart<sim::gbe::HostInterfacePart>(*gbe_);
            // The bytes 01 02 03 04 form the dword 0x04030201. The leading 0xEE must not appear,
            // which shows that the copy began at the pointer passed in.
            EXPECT_EQ(host->PageWords(0), (std::vector<uint32_t>{0x04030201, 0x08070605})) << c.name;
        }
        Close();
    }
    OpenWith(KEVRA_DEV_ID_VZ127_0, {{"host_interface", json::object()}});
    EXPECT_EQ(_ToviVz127LoadFirmware(h_, nullptr, 8), 1u);
}

// ---- mailbox --------------------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, ReceiveWithoutCauseBitTimesOutAfterAThousandMilliseconds) {
    // Four functions exist but none has a message, so cause bit 3 never rises. The mailbox
    // routines are not installed because the wait ends before they would be used.
    OpenWith(
        KEVRA_DEV_ID_VZ122_0,
        {{"mailbox", {{"side", "pf"}, {"vfs", {json::object(), json::object(), json::object(), json::object()}}}}});
    Forget();
    TOVI_VIRTUAL_MAIL_MSG msg{};
    msg.VfNumber = 3;
    msg.MsgSize = 4;
    const UINT64 start = NowNs();
    EXPECT_EQ(_ToviVz10xRcvPhysicalFunctionMail(h_, &msg), kTimeout);
    EXPECT_EQ(ReadsOf(kVfCause), 1000u);
    EXPECT_GE(NowNs() - start, 1'000'000'000u);
    // An upper limit as well, so that extra polls or a longer delay per poll would be noticed.
    EXPECT_LT(NowNs() - start, 1'100'000'000u);
}

TEST_F(FirmwareTest, ReceiveTakesTheMessageOnceItsCauseBitRises) {
    OpenWith(KEVRA_DEV_ID_VZ122_0,
             {{"mailbox",
               {{"side", "pf"},
                {"vfs", {json::object(), {{"messages", {{{"at_us", 5000}, {"words", {0x11, 0x22, 0x33}}}}}}}}}}});
    // Receiving ends in kevra_read_mbx, which needs the routines that InstallMailbox sets up.
    InstallMailbox();
    Forget();
    TOVI_VIRTUAL_MAIL_MSG msg{};
    msg.VfNumber = 1;
    msg.MsgSize = 3;
    EXPECT_EQ(_ToviVz10xRcvPhysicalFunctionMail(h_, &msg), TOVI_SUCCESS);
    EXPECT_EQ(std::vector<UINT32>(msg.MsgData, msg.MsgData + 3), (std::vector<UINT32>{0x11, 0x22, 0x33}));
    // The message appears at 5000 us and the register is polled every millisecond, so several
    // polls must come up empty first, yet far fewer than the limit.
    EXPECT_GE(ReadsOf(kVfCause), 5u);
    EXPECT_LT(ReadsOf(kVfCause), 1000u);
}

TEST_F(FirmwareTest, SendPassesTheWordsToTheVfsBuffer) {
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"mailbox", {{"side", "pf"}, {"vfs", {json::object(), json::object()}}}}});
    InstallMailbox();
    TOVI_VIRTUAL_MAIL_MSG msg{};
    msg.VfNumber = 1;
    msg.MsgSize = 2;
    msg.MsgData[0] = 0xA1;
    msg.MsgData[1] = 0xB2;
    Forget();
    EXPECT_EQ(_ToviVz10xSendPhysicalFunctionMail(h_, &msg), TOVI_SUCCESS);
    // Offsets 0x0840 and 0x0844 are the first two dwords of function 1's buffer; the words must
    // arrive there in order.
    EXPECT_EQ(WritesOf({0x0840, 0x0844}), (std::vector<std::pair<UINT64, UINT64>>{{0x0840, 0xA1}, {0x0844, 0xB2}}));
}

TEST_F(FirmwareTest, MailboxRefusesTooLongOrMissingMessages) {
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"mailbox", {{"side", "pf"}, {"vfs", {json::object()}}}}});
    InstallMailbox();
    Forget();
    TOVI_VIRTUAL_MAIL_MSG msg{};
    // One word more than the 16 allowed.
    msg.MsgSize = 17;
    EXPECT_EQ(_ToviVz10xSendPhysicalFunctionMail(h_, &msg), 1u);
    EXPECT_EQ(_ToviVz10xRcvPhysicalFunctionMail(h_, &msg), 1u);
    EXPECT_EQ(_ToviVz10xSendPhysicalFunctionMail(h_, nullptr), 1u);
    EXPECT_EQ(_ToviVz10xRcvPhysicalFunctionMail(h_, nullptr), 1u);
    // The whole log is empty, reads included: a refused message causes no register access, and the
    // receive does not begin to poll.
    EXPECT_EQ(Log(), std::vector<vz10x_test::RegisterAccess>{});
}

// ---- manufacturing data
// ----------------------------------------------------------------------------------------------

// `value` with its low `width` bits in reverse order, as the data keeps each field.
uint64_t Reversed(uint64_t value, unsigned width) {
    // Moves bit i to position width - 1 - i, separately from the driver's own bit swap, so the two
    // check each other. 13 in four bits, 1101, becomes 1011.
    uint64_t out = 0;
    for (unsigned i = 0; i < width; ++i) out |= (value >> i & 1) << (width - 1 - i);
    return out;
}

// Tests fill this by position, so the order of the members matters. `x` and `y` are the full 7-bit
// values with the sign in bit 6, not the decoded location.
struct UltFields {
    uint64_t fab, year, week, waferLot, lotNumber, lotRun, x, y, parity;
};
uint64_t UltRaw(const UltFields& f) {
    // The reverse of the driver's decoding, with the same start bits and widths; the two must be
    // changed together. Lot number and run are joined into 14 bits before reversing, and the
    // single parity bit needs no reversal.
    return Reversed(f.fab, 2) | Reversed(f.year, 4) << 2 | Reversed(f.week, 6) << 6 | Reversed(f.waferLot, 10) << 12 |
           Reversed(f.lotNumber << 4 | f.lotRun, 14) << 22 | Reversed(f.x, 7) << 36 | Reversed(f.y, 7) << 43 |
           f.parity << 50;
}

TEST_F(FirmwareTest, UltDataDecodesEachReversedGroup) {
    // x is 0x45, that is the sign bit plus 5, while y is 0x13 with no sign bit, so both outcomes
    // of the sign are covered.
    const uint64_t raw = UltRaw({2, 9, 37, 0x2A5, 0x2F1, 0xA, 0x45, 0x13, 1});
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"firmware", {{"ult", raw}}}});
    TOVI_ULT_DATA data{};
    // Set beforehand to show that a positive location clears a flag left over from an earlier use
    // of the record.
    data.Ult.YLocationNegative = TRUE;
    EXPECT_EQ(_ToviVz10xGetUltData(h_, &data), TOVI_SUCCESS);
    EXPECT_EQ(data.Valid, TRUE);
    EXPECT_EQ(data.Raw, raw);
    EXPECT_EQ(data.Ult.Fab, 2);
    EXPECT_EQ(data.Ult.Year, 9);
    EXPECT_EQ(data.Ult.WorkWeek, 37);
    EXPECT_EQ(data.Ult.WaferLot, 0x2A5);
    EXPECT_EQ(data.Ult.LotNumber, 0x2F1u);
    EXPECT_EQ(data.Ult.LotRun, 0xA);
    EXPECT_EQ(data.Ult.XLocation, 5);
    EXPECT_EQ(data.Ult.XLocationNegative, TRUE);
    EXPECT_EQ(data.Ult.YLocation, 0x13);
    EXPECT_EQ(data.Ult.YLocationNegative, FALSE);
    EXPECT_EQ(data.Ult.Parity, 1);
}

TEST_F(FirmwareTest, UltDataWithYearThirteenKeepsTheFieldsButNotValid) {
    // 13 is the first year above the accepted range. y is 0x41, the sign bit plus 1.
    const uint64_t raw = UltRaw({1, 13, 5, 7, 9, 3, 2, 0x41, 0});
    OpenWith(KEVRA_DEV_ID_VZ123_0, {{"firmware", {{"ult", raw}}}});
    TOVI_ULT_DATA data{};
    // A marker that is neither TRUE nor FALSE, so any write to `Valid` would be noticed. The other
    // fields are expected to be filled in all the same.
    data.Valid = 7;
    EXPECT_EQ(_ToviVz10xGetUltData(h_, &data), kNotImplemented);
    EXPECT_EQ(data.Valid, 7);
    EXPECT_EQ(data.Raw, raw);
    EXPECT_EQ(data.Ult.Year, 13);
    EXPECT_EQ(data.Ult.Fab, 1);
    EXPECT_EQ(data.Ult.YLocation, 1);
    EXPECT_EQ(data.Ult.YLocationNegative, TRUE);
}

TEST_F(FirmwareTest, UltDataNotOnOlderTypesNorWhenZero) {
    // The simulated controller does hold a usable record, so the refusal comes from the adapter
    // type; the empty log below shows that the record was not even read.
    OpenWith(KEVRA_DEV_ID_VTH8LAN_0, {{"firmware", {{"ult", UltRaw({1, 9, 1, 1, 1, 1, 1, 1, 0})}}}});
    TOVI_ULT_DATA data{};
    Forget();
    EXPECT_EQ(_ToviVz10xGetUltData(h_, &data), kNotImplemented);
    EXPECT_EQ(data.Raw, 0u);
    EXPECT_EQ(Log(), std::vector<vz10x_test::RegisterAccess>{});
    Close();

    // No record is configured this time, so both registers read 0 on a type that does support
    // them.
    OpenWith(KEVRA_DEV_ID_VZ122_0, {{"firmware", json::object()}});
    // A marker to show that raw data of 0 leaves the caller's record untouched.
    data.Ult.Fab = 3;
    EXPECT_EQ(_ToviVz10xGetUltData(h_, &data), kNotImplemented);
    EXPECT_EQ(data.Raw, 0u);
    EXPECT_EQ(data.Ult.Fab, 3);
    EXPECT_EQ(data.Valid, FALSE);
    EXPECT_EQ(_ToviVz10xGetUltData(h_, nullptr), 1u);
}

}  // namespace
