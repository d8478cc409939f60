// The manageability host interface against the simulated controller: commands through the RAM window, the DHCP
// information, the cookie, pass-through, the flex window and the firmware load.
#include "tovi/adapters/module0/kevra_manage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/src/os_i.h"

namespace {

using kevra_test::Access;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Reading this register changes nothing in the tests. It appears in the expected access lists
// right after each header dword write and after the second control write of the firmware reset, so
// those lists also fix where the read-back happens.
constexpr UINT32 kStatus = 0x0008;
// The rows use these bits: bit 0 enables the host interface, bit 1 starts a command and stays set
// while it is pending, bit 2 reports a valid status, bit 9 is the memory base enable. Bits 6 and 7
// are set during the firmware reset. For example 0x205 reads as enabled, memory base on, finished
// with a valid status.
constexpr UINT32 kHicr = 0x8F00;
// Three bits matter here: bit 0 opens the flex window, bit 30 marks it busy, and bit 17 is
// required for pass-through. Where the firmware mode and the NVM do not decide pass-through, bits
// 0-1 do.
constexpr UINT32 kManc = 0x5820;
// The mode sits in bits 1-3, so 0x6 is mode 3, 0x4 is mode 2 and 0x8 is mode 4. The firmware load
// also looks at bit 15, hence 0x8008 for "mode 4 and bit 15".
constexpr UINT32 kFwsm = 0x5B54;
// Bit 18 (0x40000) is the answer to the firmware reset that the load polls for.
constexpr UINT32 kFwReset = 0x1500;
// Page 0 is selected with 0x10000 and page 1 with 0x10400, so the low part advances by 0x400, the
// 1024 bytes of one page.
constexpr UINT32 kPageSelect = 0x8F40;
constexpr UINT64 kBar0 = 0xF7C00000;
constexpr UINT32 kBar0Size = 0x20000;
// Slack for the few accesses that cost virtual time around a timed wait.
constexpr uint64_t kSlackUs = 2000;

// Shared fixture for the register-level tests. It starts with subsystem and firmware both present,
// so a test that expects a refusal must clear the flag it is about.
class KevraManageTest : public kevra_test::GbeAdapterTest {
protected:
    // Many tests bind the model again for each row without setting these flags again, so they rely
    // on the values set here outliving a later Bind.
    KevraManageTest() {
        hw_.mac.type = kevra_VZ121;
        hw_.mac.arc_subsystem_valid = TRUE;
        hw_.mac.asf_firmware_present = TRUE;
        Bind("{}");
    }
    // Runs before the base fixture is torn down, so the mapping is released while the base members
    // still exist. Tests that did not call MapBar0 have nothing to release.
    ~KevraManageTest() override {
        if (mapped_ != nullptr) (void)ToviUnmapAddress(mapped_, kBar0, kBar0Size);
    }

    // The model with these plain registers; lists are values read in turn.
    void BindRegisters(const std::string& registers) { Bind(R"({"registers": )" + registers + "}"); }

    // The flex window is reached through the mapped memory BAR, as module 0 maps it.
    void MapBar0() {
        // Passed by address, so it has to be a variable rather than the constant itself.
        UINT32 length = kBar0Size;
        void* address = nullptr;
        // A fatal assertion returns from this helper only, not from the calling test. On failure
        // mapped_ stays null, hw_addr is not set and the destructor skips the unmap.
        ASSERT_EQ(ToviMmapAddress(&address, kBar0, &length), TOVI_SUCCESS);
        mapped_ = address;
        hw_.hw_addr = static_cast<UINT8*>(address);
    }

    // The byte-wide accesses the model saw (the adapter's register slots are 4 bytes wide).
    std::vector<sim::gbe::Access> ByteAccesses() const {
        std::vector<sim::gbe::Access> bytes;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            if (access.width == 1) bytes.push_back(access);
        }
        return bytes;
    }

    // Adds the routine's name as the log lines carry it, so the rows can list the bare text. The
    // list is taken by value and edited in place; an empty list stays empty and then stands for
    // "nothing logged".
    std::vector<std::string> Named(const char* routine, std::vector<std::string> texts) {
        for (std::string& text : texts) text = std::string(routine) + ": " + text;
        return texts;
    }

    // Null until MapBar0 succeeds. The destructor reads it to decide on the unmap, and
    // FlexAccessRefusals reads it to map just once across its rows.
    void* mapped_ = nullptr;
};

// ---- checksum ------------------------------------------------------------------------------------------

TEST(KevraChecksum, IsTheTwosComplementOfTheByteSum) {
    struct Row {
        std::vector<UINT8> bytes;
        UINT8 expected;
    };
    // The sum is taken modulo 256 and then negated: 0xFF + 0xFF + 0x03 = 0x201 keeps 0x01, which
    // gives 0xFF. A sum of exactly 0x100 must give 0x00, which the 0x80, 0x80 row covers.
    const Row rows[] = {
        {{0x01, 0x02}, 0xFD},
        {{0x80, 0x80}, 0x00},
        {{0xFF, 0xFF, 0x03}, 0xFF},
        {{0x40, 0x00, 0x03}, 0xBD},
    };
    for (const Row& row : rows) {
        // The routine takes a non-const pointer and the rows are const, so each row is copied
        // first.
        std::vector<UINT8> bytes = row.bytes;
        EXPECT_EQ(kevra_calculate_checksum(bytes.data(), static_cast<UINT32>(bytes.size())), row.expected);
    }
    // A null buffer yields 0 even with a nonzero length, so the pointer has to be checked before
    // the loop over the bytes.
    EXPECT_EQ(kevra_calculate_checksum(nullptr, 4), 0);
}

// ---- generic command -----------------------------------------------------------------------------------

TEST_F(KevraManageTest, CommandLengthsAreCheckedBeforeAnyRegister) {
    struct Row {
        UINT32 length;
        bool accepted;
    };
    // 1792 is the largest block and 4 the smallest accepted here. 1796 is a whole number of dwords
    // but too long, 6 is not a multiple of 4, and 0 is refused although it is one.
    const Row rows[] = {{1792, true}, {4, true}, {1796, false}, {6, false}, {0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        // The first read finds the interface enabled, the second finds the command finished with a
        // valid status (5 = bit 0 + bit 2), so an accepted command completes at its first poll.
        BindRegisters(R"({"0x8F00": [1, 5]})");
        // Sized for the longest row, 449 dwords, so even a routine that wrongly accepted 1796
        // would stay inside the buffer.
        std::vector<UINT32> buffer(1796 / 4, 0x5A5A5A5A);
        const INT32 status = kevra_host_interface_command(&hw_, buffer.data(), row.length);
        if (row.accepted) {
            EXPECT_EQ(status, 0);
            // Checks the last dword of the command: for 1792 (0x700) that is 0x8EFC, for 4 it is
            // 0x8800 itself. This proves the copy runs to the end of the given length.
            EXPECT_EQ(WritesTo(0x8800 + row.length - 4), std::vector<UINT32>{0x5A5A5A5A});
            EXPECT_EQ(WritesTo(kHicr), std::vector<UINT32>{0x3});
            EXPECT_EQ(Messages(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(status, -11);
            // A bad length must be caught before the control register is even read, so the access
            // list is empty and not just free of writes.
            EXPECT_EQ(accesses_, std::vector<Access>{});
            EXPECT_EQ(Messages(), Named("kevra_host_interface_command", {"Buffer length failure.\n"}));
        }
    }
}

// Fixes the whole order of a command: check the enable bit, copy the command into the window, set
// the start bit, poll until pending clears, and only then copy the reply back. Starting before the
// copy is complete would hand over a partial command, and reading before the end would return
// stale bytes.
TEST_F(KevraManageTest, ACompletedCommandLeavesTheReplyInTheBuffer) {
    BindRegisters(R"({"0x8F00": [513, 515, 515, 517]})");  // enabled with the memory base; pending twice; done
    // The script answers reads of the first window dword with a reply that differs from the
    // command written there. The second dword has no script and reads back as written, which is
    // why only buffer[0] changes.
    scripts_[0x8800] = [] { return 0x00C0FFEEu; };
    std::array<UINT32, 2> buffer{0x00000401, 0x11223344};
    EXPECT_EQ(kevra_host_interface_command(&hw_, buffer.data(), 8), 0);
    EXPECT_EQ(buffer, (std::array<UINT32, 2>{0x00C0FFEE, 0x11223344}));
    // The start write is 0x203, the 0x201 just read plus bit 1, so the memory base bit survives.
    // The final 0x205 has pending clear and status valid, which ends the polling.
    EXPECT_EQ(accesses_, (std::vector<Access>{{'R', kHicr, 0x201},
                                              {'W', 0x8800, 0x00000401},
                                              {'W', 0x8804, 0x11223344},
                                              {'W', kHicr, 0x203},
                                              {'R', kHicr, 0x203},
                                              {'R', kHicr, 0x203},
                                              {'R', kHicr, 0x205},
                                              {'R', 0x8800, 0x00C0FFEE},
                                              {'R', 0x8804, 0x11223344}}));
}

// Covers the three ways a command fails once the length is accepted. In each, the caller's buffer
// must keep the command, since a partly copied reply could not be told from a real one.
TEST_F(KevraManageTest, AFailedCommandReturnsAnErrorAndLeavesTheBuffer) {
    struct Row {
        const char* name;
        const char* hicr;
        std::vector<std::string> messages;
        size_t controlReads;
        uint64_t waitUs;
    };
    // Read counts are one enable check plus the polls. "never done" makes 500 polls 1 ms apart, so
    // 501 reads and 500000 us. "done without status" sees 3 once, waits 1 ms, then sees 1: pending
    // is clear but bit 2 is missing, which still counts as a failure.
    const Row rows[] = {
        {"disabled", "[0]", {"KEVRA_HOST_EN bit disabled.\n"}, 1, 0},
        {"never done", "[1, 3]", {"Command has failed with no status valid.\n"}, 501, 500000},
        {"done without status", "[1, 3, 1]", {"Command has failed with no status valid.\n"}, 3, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindRegisters(std::string(R"({"0x8F00": )") + row.hicr + "}");
        // A recognisable wrong reply: if the routine copied the window back on failure, this value
        // would show up in the buffer.
        scripts_[0x8800] = [] { return 0xBADBADu; };
        std::array<UINT32, 1> buffer{0x12345678};
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_host_interface_command(&hw_, buffer.data(), 4), -11);
        const uint64_t waited = NowUs() - start;
        EXPECT_GE(waited, row.waitUs);
        // The upper bound matters as much as the lower one: it catches a poll loop with a longer
        // interval or an extra wait at the end.
        EXPECT_LT(waited, row.waitUs + kSlackUs);
        EXPECT_EQ(buffer[0], 0x12345678u);
        EXPECT_EQ(ReadsOf(kHicr), row.controlReads);
        EXPECT_EQ(ReadsOf(0x8800), 0u);
        EXPECT_EQ(Messages(), Named("kevra_host_interface_command", row.messages));
        scripts_.clear();
    }
}

// Success here would hand the caller its own command back as the reply.
TEST_F(KevraManageTest, WithoutSubsystemOrFirmwareTheCommandFailsUntouched) {
    struct Row {
        BOOLEAN arc;
        BOOLEAN asf;
        const char* message;
    };
    // With both flags FALSE the message is the one about the hardware, so the subsystem is checked
    // before the firmware.
    const Row rows[] = {
        {FALSE, TRUE, "Hardware doesn't support host interface command.\n"},
        {FALSE, FALSE, "Hardware doesn't support host interface command.\n"},
        {TRUE, FALSE, "Firmware is not present.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        Forget();
        hw_.mac.arc_subsystem_valid = row.arc;
        hw_.mac.asf_firmware_present = row.asf;
        std::array<UINT32, 1> buffer{0x12345678};
        EXPECT_EQ(kevra_host_interface_command(&hw_, buffer.data(), 4), -11);
        EXPECT_EQ(buffer[0], 0x12345678u);
        EXPECT_EQ(accesses_, std::vector<Access>{});
        EXPECT_EQ(Messages(), Named("kevra_host_interface_command", {row.message}));
    }
}

// ---- enabling the host interface -----------------------------------------------------------------------

TEST_F(KevraManageTest, EnablingWaitsUpToTenMillisecondsForThePreviousCommand) {
    struct Row {
        const char* name;
        BOOLEAN arc;
        const char* hicr;
        INT32 expected;
        std::vector<std::string> messages;
        size_t controlReads;
        uint64_t waitUs;
    };
    // The first read checks the enable bit and the following ones poll for pending. "done at the
    // third poll" reads 1, 3, 3, 1: four reads and two waits of 1 ms. "still pending" uses all ten
    // polls and waits after each one, the last included, which gives 11 reads and 10000 us.
    const Row rows[] = {
        {"no subsystem", FALSE, "[1]", -11, {"ARC subsystem not valid.\n"}, 0, 0},
        {"disabled", TRUE, "[2]", -11, {"KEVRA_HOST_EN bit disabled.\n"}, 1, 0},
        {"idle", TRUE, "[1]", 0, {}, 2, 0},
        {"done at the third poll", TRUE, "[1, 3, 3, 1]", 0, {}, 4, 2000},
        {"still pending", TRUE, "[1, 3]", -11, {"Previous command timeout failed .\n"}, 11, 10000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindRegisters(std::string(R"({"0x8F00": )") + row.hicr + "}");
        hw_.mac.arc_subsystem_valid = row.arc;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_mng_enable_host_if_generic(&hw_), row.expected);
        const uint64_t waited = NowUs() - start;
        EXPECT_GE(waited, row.waitUs);
        EXPECT_LT(waited, row.waitUs + kSlackUs);
        EXPECT_EQ(ReadsOf(kHicr), row.controlReads);
        // Enabling checks and waits but writes nothing to the control register. Setting the start
        // bit is left to the caller, once the command is in the window.
        EXPECT_EQ(WritesTo(kHicr), std::vector<UINT32>{});
        EXPECT_EQ(Messages(), Named("kevra_mng_enable_host_if_generic", row.messages));
    }
}

// ---- writing into the RAM window ---------------------------------------------------------------------

TEST_F(KevraManageTest, AnUnalignedWriteKeepsTheLeadingBytesOfItsFirstDword) {
    struct Row {
        std::vector<UINT8> bytes;
        std::vector<Access> accesses;
        UINT8 sum;
    };
    // Offset 9 is byte 1 of the dword at 0x8808, so that dword is read first and its low byte 0xDD
    // kept. Five bytes split into 3 + 2: 0x332211DD, then 0x00005544 padded with zeros. Two bytes
    // do not fill the first dword, so its top byte 0xAA is kept as well. Eight bytes split into 3
    // + 4 + 1.
    const Row rows[] = {
        {{0x11, 0x22, 0x33, 0x44, 0x55},
         {{'R', 0x8808, 0xAABBCCDD}, {'W', 0x8808, 0x332211DD}, {'W', 0x880C, 0x00005544}},
         0x0F},  // 0x10 + 0xFF
        {{0x11, 0x22}, {{'R', 0x8808, 0xAABBCCDD}, {'W', 0x8808, 0xAA2211DD}}, 0x43},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         {{'R', 0x8808, 0xAABBCCDD}, {'W', 0x8808, 0x030201DD}, {'W', 0x880C, 0x07060504}, {'W', 0x8810, 0x00000008}},
         0x34},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes.size());
        BindRegisters(R"({"0x8808": "0xAABBCCDD"})");
        std::vector<UINT8> bytes = row.bytes;
        // Starts above zero to show that the routine adds to the caller's sum instead of replacing
        // it; for two bytes, 0x10 + 0x11 + 0x22 = 0x43.
        UINT8 sum = 0x10;
        EXPECT_EQ(kevra_mng_host_if_write_generic(&hw_, bytes.data(), static_cast<UINT16>(bytes.size()), 9, &sum), 0);
        EXPECT_EQ(accesses_, row.accesses);
        EXPECT_EQ(sum, row.sum);
    }
}

// From a dword boundary nothing is read first, unlike the unaligned case. The bytes after the end
// of the data within the last dword are therefore overwritten with zeros and not preserved.
TEST_F(KevraManageTest, AnAlignedWritePadsItsLastDwordWithZeros) {
    std::array<UINT8, 6> bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2};
    UINT8 sum = 0;
    EXPECT_EQ(kevra_mng_host_if_write_generic(&hw_, bytes.data(), 6, 4, &sum), 0);
    EXPECT_EQ(accesses_, (std::vector<Access>{{'W', 0x8804, 0xA4A3A2A1}, {'W', 0x8808, 0x0000B2B1}}));
    EXPECT_EQ(sum, 0xED);  // 0xA1 + 0xA2 + 0xA3 + 0xA4 + 0xB1 + 0xB2 = 0x3ED
}

// Offset and length are judged together against 1784 bytes, and an empty write is refused too.
TEST_F(KevraManageTest, WindowWritesMustFitBelowTheCookieArea) {
    struct Row {
        UINT16 offset;
        UINT16 length;
        INT32 expected;
    };
    // The pairs sit on both sides of the limit: 8 + 1776 = 1784 fits and 8 + 1777 = 1785 does not;
    // 1783 + 1 fits and 1 + 1784 does not.
    const Row rows[] = {{0, 0, -4}, {8, 1776, 0}, {8, 1777, -4}, {0, 1784, 0}, {1, 1784, -4}, {1783, 1, 0}};
    std::vector<UINT8> bytes(1784, 0x01);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.offset << " + " << row.length);
        Forget();
        UINT8 sum = 0;
        EXPECT_EQ(kevra_mng_host_if_write_generic(&hw_, bytes.data(), row.length, row.offset, &sum), row.expected);
        if (row.expected != 0) {
            EXPECT_EQ(accesses_, std::vector<Access>{});
            // A refusal leaves the running sum alone as well, so a caller's checksum is not
            // disturbed by a write that did not happen.
            EXPECT_EQ(sum, 0);
        } else {
            // Every byte is 0x01, so the sum is the length modulo 256: 1776 = 0x6F0 gives 0xF0,
            // and 1784 = 0x6F8 gives 0xF8.
            EXPECT_EQ(sum, static_cast<UINT8>(row.length));
        }
    }
}

// ---- header and DHCP information -----------------------------------------------------------------------

TEST_F(KevraManageTest, TheHeaderChecksumMakesHeaderAndDataSumToZero) {
    // The checksum byte holds the data's sum (0x06) when the header is written.
    kevra_host_mng_command_header hdr{0x40, 0x06, 0, 0, 3};
    EXPECT_EQ(kevra_mng_write_cmd_header_generic(&hw_, &hdr), 0);
    // The checksum is stored back into the caller's struct, so the struct changes and cannot be
    // written a second time with the same result.
    EXPECT_EQ(hdr.checksum, 0xB7);  // 0x100 - (0x40 + 0x06 + 0x03)
    // The struct goes out as two little-endian dwords: command 0x40 in the lowest byte with the
    // checksum 0xB7 above it, then the length 3 in the upper half of the second dword. Each write
    // is followed by a status read before the next one.
    EXPECT_EQ(accesses_, (std::vector<Access>{{'W', 0x8800, 0x0000B740},
                                              {'R', kStatus, 0x00080000},
                                              {'W', 0x8804, 0x00030000},
                                              {'R', kStatus, 0x00080000}}));
}

// The data is written first and the header second, because the header's checksum byte needs the
// sum of the data. The data starts at byte 8 to leave room for that header. The start bit comes
// last, and no read of the control register follows it: the routine returns while the command may
// still be pending.
TEST_F(KevraManageTest, DhcpInformationIsWrittenAtByteEightAndStartedWithoutWaiting) {
    BindRegisters(R"({"0x8F00": [1]})");
    std::array<UINT8, 3> data{0x01, 0x02, 0x03};
    EXPECT_EQ(kevra_mng_write_dhcp_info_generic(&hw_, data.data(), 3), 0);
    EXPECT_EQ(accesses_, (std::vector<Access>{{'R', kHicr, 1},
                                              {'R', kHicr, 1},
                                              {'W', 0x8808, 0x00030201},
                                              {'W', 0x8800, 0x0000B740},
                                              {'R', kStatus, 0x00080000},
                                              {'W', 0x8804, 0x00030000},
                                              {'R', kStatus, 0x00080000},
                                              {'R', kHicr, 1},
                                              {'W', kHicr, 0x00000003}}));
    // The entry traces give the call order directly: enable, data, header, and the checksum from
    // within the header write.
    std::vector<std::string> traces;
    for (const auto& [mask, text] : LogLines()) {
        if (mask == kTrace) traces.push_back(text);
    }
    EXPECT_EQ(traces, (std::vector<std::string>{
                          "Entering kevra_mng_write_dhcp_info_generic\n", "Entering kevra_mng_enable_host_if_generic\n",
                          "Entering kevra_mng_host_if_write_generic\n", "Entering kevra_mng_write_cmd_header_generic\n",
                          "Entering kevra_calculate_checksum\n"}));
}

// Each step must succeed before the next one runs. A refused length or a disabled interface
// therefore ends without a header and without a start bit, and the firmware is not given a
// half-built command.
TEST_F(KevraManageTest, DhcpInformationStopsAtTheFirstFailure) {
    struct Row {
        const char* name;
        const char* hicr;
        UINT16 length;
        INT32 expected;
    };
    // 1776 data bytes plus the 8 header bytes fill the 1784 usable bytes exactly; one more byte is
    // refused by the window write.
    const Row rows[] = {
        {"1776 bytes", "[1]", 1776, 0},
        {"1777 bytes", "[1]", 1777, -4},
        {"host interface disabled", "[0]", 4, -11},
    };
    std::vector<UINT8> data(1777, 0x02);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindRegisters(std::string(R"({"0x8F00": )") + row.hicr + "}");
        EXPECT_EQ(kevra_mng_write_dhcp_info_generic(&hw_, data.data(), row.length), row.expected);
        if (row.expected == 0) {
            EXPECT_EQ(WritesTo(0x8808), std::vector<UINT32>{0x02020202});
            // The last data dword lies at 0x8808 + 1776 - 4 = 0x8EF4; the check after it shows
            // that nothing is written beyond.
            EXPECT_EQ(WritesTo(0x8EF4), std::vector<UINT32>{0x02020202});
            EXPECT_EQ(WritesTo(0x8EF8), std::vector<UINT32>{});
            // 0x40 + 0xE0 (1776 x 2) + 0x06 + 0xF0 (length 0x06F0) = 0x216: checksum 0xEA.
            EXPECT_EQ(WritesTo(0x8800), std::vector<UINT32>{0x0000EA40});
            EXPECT_EQ(WritesTo(0x8804), std::vector<UINT32>{0x06F00000});
            EXPECT_EQ(WritesTo(kHicr), std::vector<UINT32>{0x00000003});
        } else {
            EXPECT_EQ(WritesTo(kHicr), std::vector<UINT32>{});
            EXPECT_EQ(WritesTo(0x8800), std::vector<UINT32>{});
        }
    }
}

// ---- manageability mode and transmit filtering --------------------------------------------------------

TEST_F(KevraManageTest, ManageabilityModeIsFirmwareModeThree) {
    struct Row {
        const char* fwsm;
        BOOLEAN expected;
    };
    // 0xFFF7 still has mode 3 in bits 1-3, so the other bits must be masked off. 0x3 has mode 1
    // there, so comparing the lowest bits would wrongly accept it.
    const Row rows[] = {{"0x6", TRUE}, {"0xFFF7", TRUE}, {"0x4", FALSE}, {"0x8", FALSE}, {"0x3", FALSE}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fwsm);
        BindRegisters(std::string(R"({"0x5B54": ")") + row.fwsm + "\"}");
        EXPECT_EQ(kevra_check_mng_mode_generic(&hw_), row.expected);
    }
}

// Once the mode is 3 and the host interface is enabled, filtering goes on unless a valid cookie
// says otherwise. A cookie with a wrong signature or checksum thus means TRUE, while a wrong mode
// or a disabled interface means FALSE without the cookie being read.
TEST_F(KevraManageTest, TheCookieDecidesTransmitFiltering) {
    // Signature "QBRX" (0x58524251): the bytes 0x51 + 0x42 + 0x52 + 0x58 sum to 0x3D modulo 256.
    struct Row {
        const char* name;
        const char* fwsm;
        const char* hicr;
        const char* signature;
        const char* status;
        const char* last;  // reserved3 and the checksum in the top byte
        BOOLEAN expected;
    };
    // A cookie is valid when its 16 bytes sum to zero modulo 256: 0x3D + status 0x01 + checksum
    // 0xC2 = 0x100. With status 0 the checksum must be 0xC3, so 0xC2 is one short. The signature
    // row raises one byte by 1, which makes 0xC2 right again and leaves the signature as the only
    // fault. In the reserved byte row the extra 0x01 does the same, so that cookie is valid and
    // its status 0 is obeyed.
    const Row rows[] = {
        {"valid, filtering asked", "0x6", "1", "0x58524251", "0x1", "0xC2000000", TRUE},
        {"valid, not asked", "0x6", "1", "0x58524251", "0x0", "0xC3000000", FALSE},
        {"bad checksum", "0x6", "1", "0x58524251", "0x0", "0xC2000000", TRUE},
        {"bad signature, checksum right", "0x6", "1", "0x59524251", "0x0", "0xC2000000", TRUE},
        {"reserved byte counted", "0x6", "1", "0x58524251", "0x0", "0xC2010000", FALSE},
        {"mode not 3", "0x4", "1", "0x58524251", "0x1", "0xC2000000", FALSE},
        {"host interface disabled", "0x6", "0", "0x58524251", "0x1", "0xC2000000", FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindRegisters(std::string(R"({"0x5B54": ")") + row.fwsm + R"(", "0x8F00": ")" + row.hicr + R"(", "0x8EF0": ")" +
                      row.signature + R"(", "0x8EF4": ")" + row.status + R"(", "0x8EFC": ")" + row.last + "\"}");
        hw_.mac.ops.check_mng_mode = kevra_check_mng_mode_generic;
        // Cleared for each row so that the cookie checks below cannot pass on values left by the
        // row before.
        hw_.mng_cookie = {};
        EXPECT_EQ(kevra_enable_tx_pkt_filtering_generic(&hw_), row.expected);
        // The answer is returned and also kept in the hardware structure; the two must agree.
        EXPECT_EQ(hw_.mac.tx_pkt_filtering, row.expected);
        // The rows that stop at the mode or the enable step do not read the cookie, so there is
        // nothing stored to compare for them.
        if (ReadsOf(0x8EF0) != 0) {
            EXPECT_EQ(hw_.mng_cookie.signature, std::stoul(row.signature, nullptr, 16));
            // The stored checksum is zeroed for the calculation and stays zero, so code that looks
            // at the cookie later must not expect the value read from the window there.
            EXPECT_EQ(hw_.mng_cookie.checksum, 0);
        }
    }
}

TEST_F(KevraManageTest, FilteringReadsTheCookieAsFourDwordsAfterTheEnableStep) {
    // A valid cookie again: 0x3D + 0x01 + 0x07 + 0xBB = 0x100. The second dword 0x00070001 carries
    // the status in its low byte and the VLAN id in its upper half, which the last two checks read
    // back from the struct.
    BindRegisters(R"({"0x5B54": "0x6", "0x8F00": "1", "0x8EF0": "0x58524251", "0x8EF4": "0x00070001",
                      "0x8EF8": "0x0", "0x8EFC": "0xBB000000"})");
    hw_.mac.ops.check_mng_mode = kevra_check_mng_mode_generic;
    EXPECT_EQ(kevra_enable_tx_pkt_filtering_generic(&hw_), TRUE);
    EXPECT_EQ(accesses_, (std::vector<Access>{{'R', kFwsm, 0x6},
                                              {'R', kHicr, 1},
                                              {'R', kHicr, 1},
                                              {'R', 0x8EF0, 0x58524251},
                                              {'R', 0x8EF4, 0x00070001},
                                              {'R', 0x8EF8, 0},
                                              {'R', 0x8EFC, 0xBB000000}}));
    EXPECT_EQ(hw_.mng_cookie.status, 1);
    EXPECT_EQ(hw_.mng_cookie.vlan_id, 7);
}

// A missing mode function counts as "not in manageability mode": the stored flag is FALSE and no
// register is touched, so other tests must fill the slot to get any further.
TEST_F(KevraManageTest, WithoutAModeSlotFilteringIsOff) {
    EXPECT_EQ(kevra_enable_tx_pkt_filtering_generic(&hw_), FALSE);
    EXPECT_EQ(hw_.mac.tx_pkt_filtering, FALSE);
    EXPECT_EQ(accesses_, std::vector<Access>{});
}

// ---- pass-through --------------------------------------------------------------------------------------

struct NvmWord {
    // Static, because the read function is static and has no object to take its answer from. The
    // values outlive a row, so the test sets both before each call.
    static inline UINT16 word = 0;
    static inline INT32 status = 0;
    static INT32 Read(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) {
        // A request for any other word or count fails like a broken read, so a wrong offset in the
        // routine shows up as a wrong pass-through result.
        if (offset != 0x000F || words != 1) return -1;
        // On failure the caller's variable is left as it was. That is what lets the failed-read
        // row show that the routine's own starting value, 0, is used.
        if (status == 0) *data = word;
        return status;
    }
};

// The routine asks in a fixed order: firmware present, then bit 17, then one of three sources.
// With FWSM it wants mode 2 and an ungated clock; on VZ114 and VZ115 it reads an NVM word and the
// clock bit; on others it looks at control bits 0-1. The first source that applies decides alone,
// with no fallback to the next.
TEST_F(KevraManageTest, PassThroughFollowsTheFirmwareModeOrTheNvmOrTheControlBits) {
    struct Row {
        const char* name;
        BOOLEAN asf;
        BOOLEAN has_fwsm;
        kevra_mac_type type;
        UINT32 manc;
        UINT32 fwsm;
        UINT32 factps;
        UINT16 nvm;
        INT32 nvmStatus;
        BOOLEAN expected;
    };
    // The NVM word counts when bit 14 is set and bit 13 clear: 0x4000 and 0xDFFF pass, 0x6000 has
    // both set and fails. Clock gating is bit 29, 0x20000000. For the other types bits 0-1 must
    // equal exactly 1, so 0x20003 fails although bit 0 is set.
    const Row rows[] = {
        {"no firmware", FALSE, TRUE, kevra_VZ121, 0x20000, 0x4, 0, 0, 0, FALSE},
        {"bit 17 clear", TRUE, TRUE, kevra_VZ121, 0x00001, 0x4, 0, 0, 0, FALSE},
        {"FWSM mode 2, clock on", TRUE, TRUE, kevra_VZ121, 0x20000, 0x4, 0, 0, 0, TRUE},
        {"FWSM mode 2, clock gated", TRUE, TRUE, kevra_VZ121, 0x20000, 0x4, 0x20000000, 0, 0, FALSE},
        {"FWSM mode 3", TRUE, TRUE, kevra_VZ121, 0x20000, 0x6, 0, 0, 0, FALSE},
        {"FWSM wins over bits 0-1", TRUE, TRUE, kevra_VZ121, 0x20001, 0x6, 0, 0, 0, FALSE},
        {"VZ114 word 0x4000", TRUE, FALSE, kevra_VZ114, 0x20000, 0, 0, 0x4000, 0, TRUE},
        {"VZ115 word 0xDFFF", TRUE, FALSE, kevra_VZ115, 0x20000, 0, 0, 0xDFFF, 0, TRUE},
        {"VZ114 word 0x6000", TRUE, FALSE, kevra_VZ114, 0x20000, 0, 0, 0x6000, 0, FALSE},
        {"VZ115 clock gated", TRUE, FALSE, kevra_VZ115, 0x20000, 0, 0x20000000, 0x4000, 0, FALSE},
        {"VZ114 failed read counts as 0", TRUE, FALSE, kevra_VZ114, 0x20000, 0, 0, 0x4000, -1, FALSE},
        {"VZ114 ignores bits 0-1", TRUE, FALSE, kevra_VZ114, 0x20001, 0, 0, 0, 0, FALSE},
        {"other bits 0-1 = 1", TRUE, FALSE, kevra_VZ121, 0x20001, 0, 0, 0, 0, TRUE},
        {"other bits 0-1 = 3", TRUE, FALSE, kevra_VZ121, 0x20003, 0, 0, 0, 0, FALSE},
        {"other bits 0-1 = 0", TRUE, FALSE, kevra_VZ121, 0x20000, 0, 0, 0, 0, FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Forget();
        // The scripts refer to the current row, so all three are installed again on each pass
        // before the call.
        scripts_[kManc] = [&row] { return row.manc; };
        scripts_[kFwsm] = [&row] { return row.fwsm; };
        scripts_[0x5B30] = [&row] { return row.factps; };
        NvmWord::word = row.nvm;
        NvmWord::status = row.nvmStatus;
        hw_.nvm.ops.read = NvmWord::Read;
        hw_.mac.asf_firmware_present = row.asf;
        hw_.mac.has_fwsm = row.has_fwsm;
        hw_.mac.type = row.type;
        EXPECT_EQ(kevra_enable_mng_pass_thru(&hw_), row.expected);
        // Without firmware the answer is FALSE before any register is read.
        if (!row.asf) {
            EXPECT_EQ(accesses_, std::vector<Access>{});
        }
    }
}

// ---- flex window ---------------------------------------------------------------------------------------

TEST_F(KevraManageTest, FlexWritesGoByteWideThroughTheMappedWindow) {
    BindRegisters(R"({"0x5820": "0x1", "0x8804": "0x11223344"})");
    MapBar0();
    std::array<UINT8, 2> bytes{0xA1, 0xB2};
    EXPECT_EQ(kevra_flex_write(&hw_, 5, bytes.data(), 2), 0);
    // Offset 5 is byte 1 of the dword at 0x8804 and offset 6 is byte 2, so 0x33 becomes 0xA1 and
    // 0x22 becomes 0xB2. The outer bytes 0x44 and 0x11 must survive, which a dword-wide write
    // would not guarantee.
    EXPECT_EQ(gbe_->Registers().Peek(0x8804), 0x11B2A144u);
    const auto written = ByteAccesses();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].write);
    EXPECT_EQ(written[0].offset, 0x8805u);
    EXPECT_EQ(written[0].value, 0xA1u);
    EXPECT_EQ(written[1].offset, 0x8806u);
    EXPECT_EQ(written[1].value, 0xB2u);
    // Not through the adapter's register slots: those only saw the busy checks.
    EXPECT_EQ(accesses_, (std::vector<Access>{{'R', kManc, 1}, {'R', kManc, 1}, {'R', kManc, 1}}));
}

// Each byte is read twice and the second value is kept. The list changes on every read, so 0x22
// proves it was the second one; 0x11 would mean a single read and 0x33 a third.
TEST_F(KevraManageTest, AFlexReadKeepsTheSecondValueOfEachByte) {
    BindRegisters(R"({"0x5820": "0x1", "0x8800": ["0x11000000", "0x22000000", "0x33000000"]})");
    MapBar0();
    std::array<UINT8, 1> byte{};
    EXPECT_EQ(kevra_flex_read(&hw_, 3, byte.data(), 1), 0);
    EXPECT_EQ(byte[0], 0x22);
    const auto reads = ByteAccesses();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_FALSE(reads[1].write);
    EXPECT_EQ(reads[1].offset, 0x8803u);
    EXPECT_EQ(ReadsOf(kManc), 3u);  // the enable check, then one busy check before each of the two reads
}

// Reads and writes do not refuse alike: without firmware a write returns -5 and a read -11, and
// the subsystem flag stops a read, with a message, but not a write.
TEST_F(KevraManageTest, FlexAccessRefusals) {
    struct Row {
        const char* name;
        bool write;
        BOOLEAN asf;
        BOOLEAN arc;
        UINT32 offset;
        UINT32 length;
        const char* manc;
        INT32 expected;
        bool message;
        uint64_t waitUs;
    };
    // Enabled, busy for nine polls, then idle: 45 ms.
    constexpr char kBusyNine[] = R"([1, "0x40000001", "0x40000001", "0x40000001", "0x40000001", "0x40000001",
                                     "0x40000001", "0x40000001", "0x40000001", "0x40000001", 1])";
    // The first read finds the window enabled; after that it stays busy, as the last value of the
    // list repeats. Ten polls 5 ms apart give 50000 us and, with the enable check, the 11 reads
    // expected below.
    constexpr char kBusy[] = R"([1, "0x40000001"])";
    // The window ends at 2048: offset 2047 with length 1 is its last byte, length 2 goes past it.
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a check on the sum alone would accept it; the row
    // requires -4.
    const Row rows[] = {
        {"write without firmware", true, FALSE, TRUE, 0, 1, "[1]", -5, false, 0},
        {"read without firmware", false, FALSE, TRUE, 0, 1, "[1]", -11, false, 0},
        {"read without subsystem", false, TRUE, FALSE, 0, 1, "[1]", -11, true, 0},
        {"write without subsystem", true, TRUE, FALSE, 0, 1, "[1]", 0, false, 0},
        {"write end above 2048", true, TRUE, TRUE, 2047, 2, "[1]", -4, false, 0},
        {"read length 0", false, TRUE, TRUE, 0, 0, "[1]", -4, false, 0},
        {"read wrapping offset", false, TRUE, TRUE, 0xFFFFFFFF, 2, "[1]", -4, false, 0},
        {"write window disabled", true, TRUE, TRUE, 0, 1, "[0]", -11, false, 0},
        {"read window disabled", false, TRUE, TRUE, 0, 1, "[0]", -11, false, 0},
        {"write busy for 10 polls", true, TRUE, TRUE, 0, 1, kBusy, -11, false, 50000},
        {"read busy for 10 polls", false, TRUE, TRUE, 0, 1, kBusy, -11, false, 50000},
        {"write busy for 9 polls", true, TRUE, TRUE, 2047, 1, kBusyNine, 0, false, 45000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindRegisters(std::string(R"({"0x5820": )") + row.manc + "}");
        // One mapping serves all rows, although the model is bound again for each of them.
        if (mapped_ == nullptr) MapBar0();
        hw_.mac.asf_firmware_present = row.asf;
        hw_.mac.arc_subsystem_valid = row.arc;
        std::array<UINT8, 2> bytes{0x5A, 0x5A};
        const uint64_t start = NowUs();
        const INT32 status = row.write ? kevra_flex_write(&hw_, row.offset, bytes.data(), row.length)
                                       : kevra_flex_read(&hw_, row.offset, bytes.data(), row.length);
        EXPECT_EQ(status, row.expected);
        const uint64_t waited = NowUs() - start;
        EXPECT_GE(waited, row.waitUs);
        EXPECT_LT(waited, row.waitUs + kSlackUs);
        EXPECT_EQ(Messages(), row.message ? std::vector<std::string>{"kevra_flex_read: Flex Manageability registers "
                                                                     "and ARC subsystem not enabled.\n"}
                                          : std::vector<std::string>{});
        // A refused access must not touch the window at all, so not even a first byte may go
        // through.
        if (row.expected != 0) {
            EXPECT_EQ(ByteAccesses().size(), 0u);
        }
        // Range errors and missing firmware are found before the first register read. A disabled
        // or busy window can only be found by reading the control register, so those rows are left
        // out.
        if (row.expected == -4 || row.asf == FALSE) {
            EXPECT_EQ(accesses_, std::vector<Access>{});
        }
        if (row.waitUs == 50000) {
            EXPECT_EQ(ReadsOf(kManc), 11u);
        }
    }
}

// ---- firmware load -------------------------------------------------------------------------------------

class KevraFirmwareLoadTest : public KevraManageTest {
protected:
    // Runs after the base constructor and replaces its controller type; vz126 is one the load
    // accepts.
    KevraFirmwareLoadTest() { hw_.mac.type = kevra_vz126; }

    // Control enabled with the memory base, the reset answered, FWSM in mode 4 with bit 15; `extra` adds keys.
    void BindFirmware(const std::string& hicr = "[\"0x201\"]", const std::string& fwReset = "\"0x40000\"",
                      const std::string& fwsm = "\"0x8008\"") {
        // The arguments are pasted in as raw JSON, so each must bring its own quotes or brackets.
        // This lets a caller pass a single value or a list that is read in turn.
        BindRegisters(R"({"0x8F00": )" + hicr + R"(, "0x1500": )" + fwReset + R"(, "0x5B54": )" + fwsm + "}");
    }

    static std::vector<UINT32> Image(UINT32 words) {
        std::vector<UINT32> image(words);
        // Each word carries its own index in the low bits, so a word written to the wrong page or
        // place can be recognised; word 256 is 0xF0000100.
        for (UINT32 j = 0; j < words; ++j) image[j] = 0xF0000000 | j;
        return image;
    }
};

// Every check comes before the reset, so a refused call leaves the running firmware alone: no read
// of the reset register and no write to the control register.
TEST_F(KevraFirmwareLoadTest, ItsRefusalsComeBeforeTheFirmwareReset) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        const char* hicr;
        UINT32 length;
        INT32 expected;
        const char* message;
    };
    // 0x200 lacks the enable bit and 0x1 lacks the memory base bit, each with its own message.
    // 65540 is 65536 + 4, a multiple of 4 that is refused for its size alone. Length errors return
    // -16, the other refusals -3.
    const Row rows[] = {
        {"vz125", kevra_vz125, "[\"0x201\"]", 1024, -3, "Hardware doesn't support loading FW by the driver\n"},
        {"disabled", kevra_vz126, "[\"0x200\"]", 1024, -3, "KEVRA_HOST_EN bit disabled.\n"},
        {"no memory base", kevra_vz126, "[\"0x1\"]", 1024, -3, "KEVRA_HICR_MEMORY_BASE_EN bit disabled.\n"},
        {"length 0", kevra_vz126, "[\"0x201\"]", 0, -16, "Buffer length failure.\n"},
        {"length 6", kevra_vz127, "[\"0x201\"]", 6, -16, "Buffer length failure.\n"},
        {"length 65540", kevra_vz126, "[\"0x201\"]", 65540, -16, "Buffer length failure.\n"},
    };
    std::vector<UINT32> image = Image(65540 / 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindFirmware(row.hicr);
        hw_.mac.type = row.type;
        EXPECT_EQ(kevra_load_firmware(&hw_, image.data(), row.length), row.expected);
        EXPECT_EQ(Messages(), Named("kevra_load_firmware", {row.message}));
        EXPECT_EQ(ReadsOf(kFwReset), 0u);
        EXPECT_EQ(WritesTo(kHicr), std::vector<UINT32>{});
    }
}

TEST_F(KevraFirmwareLoadTest, OnePageImageSelectsPageZeroOnceAndWritesItsWords) {
    BindFirmware();
    std::vector<UINT32> image = Image(256);
    EXPECT_EQ(kevra_load_firmware(&hw_, image.data(), 1024), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(WritesTo(kPageSelect), std::vector<UINT32>{0x10000});
    // The reset sets bit 6 first and then bit 7 on top: 0x201, 0x241, 0x2C1. The last write starts
    // the new firmware with bit 1 and is built from a fresh register value, so the two reset bits
    // are not in it.
    EXPECT_EQ(WritesTo(kHicr), (std::vector<UINT32>{0x241, 0x2C1, 0x203}));
    // Guards the iterator arithmetic below, which would run past the end of a shorter list.
    ASSERT_GE(accesses_.size(), 7u);
    // The reset register is read once before the reset and that value is dropped. The status read
    // follows the second control write, and only then come the poll for the answer and the check
    // of the mode.
    EXPECT_THAT(std::vector<Access>(accesses_.begin(), accesses_.begin() + 7),
                ElementsAre(Access{'R', kHicr, 0x201}, Access{'R', kFwReset, 0x40000}, Access{'W', kHicr, 0x241},
                            Access{'W', kHicr, 0x2C1}, Access{'R', kStatus, 0x00080000}, Access{'R', kFwReset, 0x40000},
                            Access{'R', kFwsm, 0x8008}));
    std::vector<Access> ram;
    for (const Access& access : accesses_) {
        // Keeps page selections and window writes and leaves out the control register, which
        // starts at 0x8F00.
        if (access.kind == 'W' && (access.offset == kPageSelect || (access.offset >= 0x8800 && access.offset < 0x8F00)))
            ram.push_back(access);
    }
    // One page selection plus 256 words; the last word lands at 0x8800 + 255 * 4 = 0x8BFC.
    ASSERT_EQ(ram.size(), 257u);
    EXPECT_EQ(ram[0], (Access{'W', kPageSelect, 0x10000}));
    EXPECT_EQ(ram[1], (Access{'W', 0x8800, 0xF0000000}));
    EXPECT_EQ(ram[256], (Access{'W', 0x8BFC, 0xF00000FF}));
    EXPECT_EQ(accesses_.back(), (Access{'R', kHicr, 0x201}));
}

// 1028 bytes are 257 words, one more than a page holds. The page must be switched before the extra
// word, which then goes to 0x8800 again; without the switch it would overwrite word 0 of the first
// page.
TEST_F(KevraFirmwareLoadTest, TheSecondPageIsSelectedBeforeWord256) {
    BindFirmware();
    std::vector<UINT32> image = Image(257);
    EXPECT_EQ(kevra_load_firmware(&hw_, image.data(), 1028), 0);
    EXPECT_EQ(WritesTo(kPageSelect), (std::vector<UINT32>{0x10000, 0x10400}));
    std::vector<Access> tail;
    for (const Access& access : accesses_) {
        if (access.kind == 'W' && (access.offset == kPageSelect || access.offset == 0x8800)) tail.push_back(access);
    }
    EXPECT_THAT(tail, ElementsAreArray({Access{'W', kPageSelect, 0x10000}, Access{'W', 0x8800, 0xF0000000},
                                        Access{'W', kPageSelect, 0x10400}, Access{'W', 0x8800, 0xF0000100}}));
}

TEST_F(KevraFirmwareLoadTest, EachWaitTimesOutWithItsMessage) {
    struct Row {
        const char* name;
        std::string hicr;
        std::string fwReset;
        std::string fwsm;
        const char* message;
        uint64_t waitUs;
        bool imageWritten;
    };
    // The answer to the reset gets 1 s, the mode 500 ms and the start another 500 ms. Two rows
    // show that mode 4 and bit 15 are needed together: 0x0008 has only the mode, 0x8006 only the
    // bit. In the last row the control register keeps reading 0x203, so the start stays pending.
    const Row rows[] = {
        {"no reset answer", "[\"0x201\"]", "\"0x0\"", "\"0x8008\"", "FW reset failed.\n", 1000000, false},
        {"mode 4 without bit 15", "[\"0x201\"]", "\"0x40000\"", "\"0x0008\"", "FW reset failed.\n", 500000, false},
        {"bit 15 in mode 3", "[\"0x201\"]", "\"0x40000\"", "\"0x8006\"", "FW reset failed.\n", 500000, false},
        {"never started", "[\"0x201\", \"0x203\"]", "\"0x40000\"", "\"0x8008\"",
         "New FW did not start within timeout period.\n", 500000, true},
    };
    std::vector<UINT32> image = Image(4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindFirmware(row.hicr, row.fwReset, row.fwsm);
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_load_firmware(&hw_, image.data(), 16), -11);
        const uint64_t waited = NowUs() - start;
        EXPECT_GE(waited, row.waitUs);
        EXPECT_LT(waited, row.waitUs + kSlackUs);
        EXPECT_EQ(Messages(), Named("kevra_load_firmware", {row.message}));
        // A page is selected only after the reset has been answered and the mode reached, so
        // failures before that leave the RAM unwritten. A start that times out comes after the
        // image is already in place.
        EXPECT_EQ(WritesTo(kPageSelect).size(), row.imageWritten ? 1u : 0u);
    }
}

TEST_F(KevraFirmwareLoadTest, TheResetAnswerAndModeAreAwaitedInTurn) {
    BindFirmware(R"(["0x201"])", R"(["0x0", "0x0", "0x0", "0x40000"])", R"(["0x0", "0x8008"])");
    std::vector<UINT32> image = Image(1);
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_load_firmware(&hw_, image.data(), 4), 0);
    const uint64_t waited = NowUs() - start;
    // The dropped read and two more see no answer (2 ms after the first poll), one FWSM read without mode 4.
    EXPECT_GE(waited, 3000u);
    EXPECT_LT(waited, 3000u + kSlackUs);
    // The dropped read plus three polls, the last of which sees 0x40000.
    EXPECT_EQ(ReadsOf(kFwReset), 4u);
    EXPECT_EQ(ReadsOf(kFwsm), 2u);
}

// ---- against the scripted firmware ---------------------------------------------------------------------

class KevraHostFirmwareTest : public KevraManageTest {
protected:
    // Here the model plays the firmware from a script instead of serving fixed register values, so
    // these tests check that both sides agree on the protocol. The fixture above has a helper of
    // the same name that takes register values.
    void BindFirmware(const std::string& hostInterface) { Bind(R"({"host_interface": )" + hostInterface + "}"); }

    std::vector<sim::Event> Records(const char* kind) const { return machine_.GetRecord().OfKind(kind); }
};

// The reply must come from the firmware after its 3 ms, not from the bytes the host left in the
// window. The recorded command shows the byte order: 0x00000401 arrives as 01 04 00 00 and
// 0x0000AA55 as 55 AA 00 00.
TEST_F(KevraHostFirmwareTest, ACommandRoundTripTakesTheFirmwaresReply) {
    BindFirmware(R"({"commands": [{"after_us": 3000, "reply": [2155905153, 4]}]})");  // 0x80808081
    std::array<UINT32, 2> buffer{0x00000401, 0x0000AA55};
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_host_interface_command(&hw_, buffer.data(), 8), 0);
    EXPECT_GE(NowUs() - start, 3000u);
    EXPECT_LT(NowUs() - start, 3000u + kSlackUs);
    EXPECT_EQ(buffer, (std::array<UINT32, 2>{0x80808081, 0x00000004}));
    const auto commands = Records("gbe_host_command");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].data, (std::vector<uint8_t>{0x01, 0x04, 0x00, 0x00, 0x55, 0xAA, 0x00, 0x00}));
}

// The DHCP write returns while the firmware still needs 4 ms, so whoever uses the window next has
// to go through the enable step, which waits for the pending command. The second scripted command
// ends without a status, and the generic command reports that as a failure.
TEST_F(KevraHostFirmwareTest, TheNextEnableStepAbsorbsAPendingDhcpCommand) {
    BindFirmware(R"({"commands": [{"after_us": 4000}, {"no_status": true}]})");
    std::array<UINT8, 2> data{0x0A, 0x0B};
    EXPECT_EQ(kevra_mng_write_dhcp_info_generic(&hw_, data.data(), 2), 0);
    const auto commands = Records("gbe_host_command");
    ASSERT_EQ(commands.size(), 1u);
    // 0x40 + checksum + length 2 + 0x0A + 0x0B = 0x100: checksum 0xA9.
    EXPECT_EQ(commands[0].data,
              (std::vector<uint8_t>{0x40, 0xA9, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x0B, 0x00, 0x00}));
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_mng_enable_host_if_generic(&hw_), 0);
    EXPECT_GE(NowUs() - start, 4000u);
    EXPECT_LT(NowUs() - start, 4000u + kSlackUs);
    std::array<UINT32, 1> buffer{0x01};
    EXPECT_EQ(kevra_host_interface_command(&hw_, buffer.data(), 4), -11);
    EXPECT_EQ(Messages(), Named("kevra_host_interface_command", {"Command has failed with no status valid.\n"}));
}

// Filtering needs mode 3 and, with FWSM in use, pass-through needs mode 2, so no row expects both.
// The value 131072 is 0x20000, the bit 17 that pass-through also requires.
TEST_F(KevraHostFirmwareTest, FilteringAndPassThroughFollowTheFirmware) {
    struct Row {
        const char* name;
        const char* hostInterface;
        BOOLEAN filtering;
        BOOLEAN passThrough;
    };
    const Row rows[] = {
        {"mode 3, filtering asked", R"({"mode": 3, "manc": 131072, "cookie": {"status": 1}})", TRUE, FALSE},
        {"mode 3, not asked", R"({"mode": 3, "manc": 131072, "cookie": {"status": 0}})", FALSE, FALSE},
        {"mode 3, bad checksum", R"({"mode": 3, "cookie": {"status": 0, "checksum": 0}})", TRUE, FALSE},
        {"mode 2", R"({"mode": 2, "manc": 131072, "cookie": {"status": 1}})", FALSE, TRUE},
        {"mode 2, clock gated", R"({"mode": 2, "manc": 131072, "clock_gated": true})", FALSE, FALSE},
        {"mode 2, no bit 17", R"({"mode": 2, "manc": 1})", FALSE, FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindFirmware(row.hostInterface);
        // Makes pass-through take its decision from the firmware mode, which is what the rows
        // vary.
        hw_.mac.has_fwsm = TRUE;
        hw_.mac.ops.check_mng_mode = kevra_check_mng_mode_generic;
        EXPECT_EQ(kevra_enable_tx_pkt_filtering_generic(&hw_), row.filtering);
        EXPECT_EQ(kevra_enable_mng_pass_thru(&hw_), row.passThrough);
    }
}

TEST_F(KevraHostFirmwareTest, FlexBytesWaitForTheWindowAndLandInTheRam) {
    BindFirmware(R"({"manc": 1, "flex_busy": {"after_us": 12000}, "ram": "00 11 22 33"})");
    MapBar0();
    std::array<UINT8, 2> bytes{0xC1, 0xC2};
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_flex_write(&hw_, 1, bytes.data(), 2), 0);
    // Busy at the polls at 0, 5 and 10 ms; free at 15 ms.
    EXPECT_GE(NowUs() - start, 15000u);
    EXPECT_LT(NowUs() - start, 15000u + kSlackUs);
    std::array<UINT8, 4> back{};
    EXPECT_EQ(kevra_flex_read(&hw_, 0, back.data(), 4), 0);
    // Bytes 1 and 2 are the new ones; 0x00 and 0x33 on either side come from the initial RAM and
    // show that the write did not spill over.
    EXPECT_EQ(back, (std::array<UINT8, 4>{0x00, 0xC1, 0xC2, 0x33}));
}

// The three delays run one after another, 2000 + 3000 + 4000 = 9000 us, because the load waits for
// the answer, then for the mode, then for the start.
TEST_F(KevraHostFirmwareTest, AFirmwareImageIsLoadedPageByPage) {
    BindFirmware(R"({"mode": 3, "firmware_reset": {"answer_us": 2000, "ready_us": 3000, "start_us": 4000}})");
    hw_.mac.type = kevra_vz126;
    std::vector<UINT32> image(257);
    for (UINT32 j = 0; j < image.size(); ++j) image[j] = 0xA0000000 | j;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_load_firmware(&hw_, image.data(), 1028), 0);
    EXPECT_GE(NowUs() - start, 9000u);
    EXPECT_LT(NowUs() - start, 9000u + kSlackUs);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    const auto pages = Records("gbe_firmware_page");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].value, 0);
    // Page 0 is full with 1024 bytes; page 1 gets just word 256, 0xA0000100, seen as the bytes 00
    // 01 00 A0.
    ASSERT_EQ(pages[0].data.size(), 1024u);
    EXPECT_EQ(std::vector<uint8_t>(pages[0].data.begin(), pages[0].data.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xA0, 0x01, 0x00, 0x00, 0xA0}));
    EXPECT_EQ(pages[1].value, 1);
    EXPECT_EQ(pages[1].data, (std::vector<uint8_t>{0x00, 0x01, 0x00, 0xA0}));
    EXPECT_EQ(kevra_check_mng_mode_generic(&hw_), TRUE);  // back in its own mode
}

// The same timeouts as at register level, now caused by the firmware's behaviour. "never ready"
// takes 501000 us: 1000 until the reset is answered and then the full 500000 for the mode.
TEST_F(KevraHostFirmwareTest, AFirmwareThatNeverAnswersTheResetFailsTheLoad) {
    struct Row {
        const char* name;
        const char* firmwareReset;
        const char* message;
        uint64_t waitUs;
    };
    const Row rows[] = {
        {"never answered", R"({"never_answered": true})", "FW reset failed.\n", 1000000},
        {"never ready", R"({"answer_us": 1000, "never_ready": true})", "FW reset failed.\n", 501000},
        {"never starts", R"({"never_starts": true})", "New FW did not start within timeout period.\n", 500000},
    };
    std::vector<UINT32> image(4, 0x12345678);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindFirmware(std::string(R"({"firmware_reset": )") + row.firmwareReset + "}");
        // This fixture keeps the base type VZ121, so the load tests have to choose a type that
        // accepts the load themselves.
        hw_.mac.type = kevra_vz126;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_load_firmware(&hw_, image.data(), 16), -11);
        EXPECT_GE(NowUs() - start, row.waitUs);
        EXPECT_LT(NowUs() - start, row.waitUs + kSlackUs);
        EXPECT_EQ(Messages(), Named("kevra_load_firmware", {row.message}));
    }
}

}  // namespace
