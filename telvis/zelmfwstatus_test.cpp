/*
 * Checks the firmware status code in three layers: the name tables by themselves, the text that
 * DecodeFWStatus builds from plain register values, and the reading functions run against a
 * simulated machine. The decoding tests need no machine and compare whole report lines built by
 * Line. The register tests share a fixture that resets the global state, and each first installs a
 * host-interface device of some kind, with or without an SMBIOS copy of the registers. Device and
 * copy mostly hold different values, so the result shows which source was used.
 */
#include "telvis/zelmfwstatus.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/sm_bios_parser.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovioctllib.h"

namespace {

// ---- decoding tables ----------------------------------------------------------------

TEST(FwStatusTables, PhaseStatusTablesHoldEveryNameOnceInOrder) {
    struct Table {
        uint32_t phase;
        size_t count;
    };
    // The counts catch a name lost or added by accident; the gaps in the numbering would otherwise
    // hide it.
    for (const Table t : {Table{0, 30}, Table{2, 30}, Table{3, 77}, Table{5, 17}}) {
        const auto names = fwsts::PhaseStatusNames(t.phase);
        EXPECT_EQ(names.size(), t.count) << "phase " << t.phase;
        // Comparing neighbours with a strict less-than is enough to prove both the order and that
        // no value occurs twice. It starts at 1 because entry 0 has no predecessor.
        for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1].value, names[i].value) << names[i].name;
    }
    // Phases 1, 4, 6, 7 and 8 have a name but no status table; 9 and 15 are not even named.
    for (uint32_t phase : {1u, 4u, 6u, 7u, 8u, 9u, 15u}) EXPECT_TRUE(fwsts::PhaseStatusNames(phase).empty());
    EXPECT_EQ(std::size(fwsts::kCurrentState), 14u);
    EXPECT_EQ(std::size(fwsts::kOperationalState), 8u);
    EXPECT_EQ(std::size(fwsts::kPhase), 9u);
    // Must be 16, since the table is indexed directly by a four-bit field.
    EXPECT_EQ(std::size(fwsts::kFpfPatch), 16u);
}

// ---- decoding -----------------------------------------------------------------------

std::string Decode(uint32_t fs1, uint32_t fs2, uint32_t fs3, uint32_t fs4, uint32_t fs6) {
    // Filled with '#' rather than zeros, so the terminator that ends the string below has to come
    // from DecodeFWStatus.
    std::vector<char> text(4096, '#');
    const uint64_t length = DecodeFWStatus(fs1, fs2, fs3, fs4, fs6, text.data(), 4096);
    const std::string decoded(text.data());
    // The returned length doesn't count the terminator.
    EXPECT_EQ(length, decoded.size());
    return decoded;
}

// Two spaces, the label padded to 44 columns, then the value: "CurrentState:" has 13 characters
// and gets 31 spaces. A label must not exceed 44 characters, or the unsigned subtraction wraps.
// The closing newline makes a search match up to the end of the line, so "Unknown Failure" doesn't
// match "Unknown Failure (9)".
std::string Line(const std::string& label, const std::string& value) {
    return "  " + label + std::string(44 - label.size(), ' ') + value + "\n";
}

// Equality with the full text also fixes the order of the lines. PhaseStatus appears because phase
// 0 has a table, and it stands three lines below Phase, not next to it.
TEST(DecodeFWStatus, AllZeroGivesSixteenLines) {
    const std::string expected =
        Line("CurrentState:", "Reset") + Line("ManufacturingMode:", "Disabled") + Line("FlashPartition:", "Valid") +
        Line("OperationalState:", "Transitioning") + Line("InitComplete:", "Initializing") +
        Line("QNVLoadState:", "Success") + Line("ErrorCode:", "No Error") + Line("ModeOfOperation:", "Normal") +
        Line("SPI Flash Log:", "Not Present") + Line("FPF HW Source value:", "Not Applicable") +
        Line("ZELM FPF Fusing Patch Status:", "ZELM FPF Fusing patch NOT applicable") + Line("Phase:", "ROM/Preboot") +
        Line("ICC:", "No valid OEM data, ICC not programmed") + Line("ZELM File System Corrupted:", "No") +
        Line("PhaseStatus:", "BEGIN") + Line("FPF and ZELM Config Status:", "Not committed");
    EXPECT_EQ(Decode(0, 0, 0, 0, 0), expected);
}

TEST(DecodeFWStatus, FieldCases) {
    struct Case {
        const char* name;
        // FWSTS5 isn't decoded and has no slot, so index 4 holds FWSTS6.
        std::array<uint32_t, 5> fs;  // FWSTS1, 2, 3, 4, 6
        std::vector<std::string> present;
        // Searched for in the whole report, not in one line. An entry such as "(1)" therefore
        // works only if no other field of the case prints that text.
        std::vector<std::string> absent;
    };
    // Each case sets only the bits it is about. In FWSTS2 the top digit is the phase and the third
    // and fourth digits are the status: 0x30450000 is phase 3, status 0x45 = 69. For the FPF cases
    // 0x20 puts 2 into FWSTS3 bits 6:4 and 0x30 puts 3 there, and only 3 makes the table apply.
    const Case cases[] = {
        {"state 14 shows its number", {14, 0, 0, 0, 0}, {Line("CurrentState:", "Unknown (14)")}, {}},
        {"state 13", {13, 0, 0, 0, 0}, {Line("CurrentState:", "Orbisk enabled: VQT is plugged in")}, {}},
        {"phase 9", {0, 0x90000000, 0, 0, 0}, {Line("Phase:", "Unknown (9)")}, {"PhaseStatus:"}},
        {"phase 4 has no status table", {0, 0x40050000, 0, 0, 0}, {Line("Phase:", "Loading")}, {"PhaseStatus:"}},
        {"phase 3 status 69", {0, 0x30450000, 0, 0, 0}, {Line("PhaseStatus:", "UNKNOWN")}, {}},
        {"phase 3 status 123", {0, 0x307B0000, 0, 0, 0}, {Line("PhaseStatus:", "VQT ID MISMATCH")}, {}},
        {"phase 0 status 255", {0, 0x00FF0000, 0, 0, 0}, {Line("PhaseStatus:", "DO_RESET")}, {}},
        {"phase 5 status 12",
         {0, 0x500C0000, 0, 0, 0},
         {Line("Phase:", "ZADR Specific"), Line("PhaseStatus:", "UNKNOWN")},
         {}},
        {"phase 2 status 29", {0, 0x201D0000, 0, 0, 0}, {Line("PhaseStatus:", "PM_GO_DS3_RCVD")}, {}},
        {"operational state 3", {3 << 6, 0, 0, 0, 0}, {Line("OperationalState:", "Unknown (3)")}, {}},
        {"error code 9", {9 << 12, 0, 0, 0, 0}, {Line("ErrorCode:", "Unknown Failure (9)")}, {}},
        {"error code 1", {1 << 12, 0, 0, 0, 0}, {Line("ErrorCode:", "Unknown Failure")}, {"(1)"}},
        {"mode 7", {7 << 16, 0, 0, 0, 0}, {Line("ModeOfOperation:", "Unknown")}, {"(7)"}},
        {"single bits set",
         {1 << 4 | 1 << 5 | 1 << 9 | 1 << 10, 1 << 6 | 3 << 1, 0, 1 << 2, 3u << 30},
         {Line("ManufacturingMode:", "Enabled"), Line("FlashPartition:", "Invalid"), Line("InitComplete:", "Complete"),
          Line("QNVLoadState:", "Failure"), Line("SPI Flash Log:", "Present"),
          Line("ICC:", "Valid OEM data, ICC programmed"), Line("ZELM File System Corrupted:", "Yes"),
          Line("FPF and ZELM Config Status:", "No match")},
         {}},
        {"FPF applies only when FWSTS3 6:4 is 3",
         {0, 0, 0x20, 6u << 21, 0},
         {Line("FPF HW Source value:", "Not Applicable")},
         {}},
        {"FPF 6",
         {0, 0, 0x30, 6u << 21, 0},
         {Line("FPF HW Source value:", "Secondary FPF HW Fuse Bank used"),
          Line("ZELM FPF Fusing Patch Status:",
               "ZELM FPF Fusing patch applied and FPF functionality successfully restored")},
         {}},
        {"FPF 4",
         {0, 0, 0x30, 4u << 21, 0},
         {Line("FPF HW Source value:", "FPF HW Not Set"),
          Line("ZELM FPF Fusing Patch Status:", "ZELM FPF Fusing patch NOT required")},
         {}},
        {"FPF 15",
         {0, 0, 0x30, 15u << 21, 0},
         {Line("FPF HW Source value:", "Unknown"), Line("ZELM FPF Fusing Patch Status:", "Unknown")},
         {}},
    };
    for (const Case& c : cases) {
        const std::string text = Decode(c.fs[0], c.fs[1], c.fs[2], c.fs[3], c.fs[4]);
        for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.name << ": " << p;
        for (const std::string& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.name << ": " << a;
    }
}

TEST(DecodeFWStatus, TheLongestReportIsNotCutAndOnlyCopiedWhenItFits) {
    // The longest name of every field at once.
    const uint32_t fs1 = 12 | 1 << 4 | 1 << 5 | 7 << 6 | 1 << 9 | 1 << 10 | 15 << 12 | 5 << 16;
    // Phase 3 with status 54, the longest phase-status name, together with ICC value 1: the
    // register is 0x30360042.
    const uint32_t fs2 = 3u << 28 | 54u << 16 | 1 << 6 | 1 << 1;
    const uint32_t fs3 = 0x30, fs4 = 1 << 2 | 7u << 21, fs6 = 2u << 30;
    const std::string text = Decode(fs1, fs2, fs3, fs4, fs6);
    // Proves that the report can outgrow 1024 bytes, so a work buffer of that size would cut it.
    EXPECT_GT(text.size(), 1024u);
    EXPECT_NE(text.find(Line("ZELM FPF Fusing Patch Status:",
                             "ZELM FPF Fusing patch applied and FPF functionality was NOT successfully restored")),
              std::string::npos);
    EXPECT_NE(text.find(Line("PhaseStatus:", "HALT_UPON_FIPS_CRYPTO_DRV_ERR")), std::string::npos);
    // The last line is the first to suffer when a report is cut, so finding it complete at the
    // very end shows that nothing was lost.
    EXPECT_TRUE(text.ends_with(Line("FPF and ZELM Config Status:", "Internal Error")));

    // The smallest buffer that works: the text plus one byte for the terminator.
    std::vector<char> exact(text.size() + 1, '#');
    EXPECT_EQ(DecodeFWStatus(fs1, fs2, fs3, fs4, fs6, exact.data(), static_cast<uint32_t>(exact.size())), text.size());
    EXPECT_EQ(std::string(exact.data()), text);

    // One byte less. The length now equals the size instead of being below it, so the call must
    // return 0, and the '#' left in front shows that not even a part was copied.
    std::vector<char> short_(text.size(), '#');  // no room for the terminator
    EXPECT_EQ(DecodeFWStatus(fs1, fs2, fs3, fs4, fs6, short_.data(), static_cast<uint32_t>(short_.size())), 0u);
    EXPECT_EQ(short_[0], '#');
    // Sixteen lines of at least 47 characters each can't fit into 100 bytes, even with the
    // shortest values.
    std::array<char, 100> small;
    small.fill('#');
    EXPECT_EQ(DecodeFWStatus(0, 0, 0, 0, 0, small.data(), small.size()), 0u);
    EXPECT_EQ(small[0], '#');
    // A null buffer counts as one that is too small, whatever size is claimed for it.
    EXPECT_EQ(DecodeFWStatus(0, 0, 0, 0, 0, nullptr, 4096), 0u);
}

// ---- the registers ---------------------------------------------------------------------

using telvis_test::kFwStatusRegisters;

// Resets process-wide settings around each test, since they would otherwise carry over into the
// next one.
class FwStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_testing::ResetState();
        Global_DriverlessMode = TRUE;
        // -1 stands for no open device file, so a test can't start with a descriptor left by an
        // earlier one.
        Global_ToviDeviceFileDescriptor = -1;
        gVerbose = 0;
    }
    void TearDown() override {
        display_testing::ResetState();
        // The last test calls SetVerbose(1) and doesn't undo it itself.
        gVerbose = 0;
    }

    struct Reading {
        uint32_t status;
        std::array<uint32_t, 6> fs;
    };
    static Reading Read(uint32_t print = 0) {
        Reading r{};
        // A pattern that is neither zero nor a register value used here. Where a test expects six
        // zeros, they can only come from ReadFwStatus clearing its outputs.
        r.fs.fill(0xDDDDDDDD);
        r.status = ReadFwStatus(&r.fs[0], &r.fs[1], &r.fs[2], &r.fs[3], &r.fs[4], &r.fs[5], print);
        return r;
    }
    // The BIOS's copy: three records, the second one named "YRO1".
    void AddSmbiosCopy(const std::array<uint32_t, 6>& registers) {
        // The wanted record stands between two decoys, so choosing the first or the last would
        // give 1 to 6 or 7 to 12. Its name is in lower case, and the fallback has to find it all
        // the same. The number 0xDD is passed to both the group and the records and must be the
        // same in both.
        sim::SmbiosImage image;
        image.BiosInformation("Vendor", "V1.0", "01/02/2026")
            .Group("$YRO", 0xDD)
            .StatusRecords(0xDD, {{"YRO0", {1, 2, 3, 4, 5, 6}}, {"yro1", registers}, {"YRO2", {7, 8, 9, 10, 11, 12}}})
            .End();
        sim::InstallSmbios(m_, image);
    }

    ScopedWorkDir work_;
    // GoogleTest builds a new fixture object for each test, so this initializer gives each one a
    // fresh machine before SetUp runs.
    sim::Machine& m_ = sim::Reset();
};

TEST_F(FwStatusTest, PresentDeviceGivesItsRegistersAndPrintsThem) {
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, kFwStatusRegisters);
    // Were the copy used, the registers would all read 9.
    AddSmbiosCopy({9, 9, 9, 9, 9, 9});  // not looked at
    testing::internal::CaptureStdout();
    const Reading r = Read(1);
    const std::string out = StripEscapes(testing::internal::GetCapturedStdout());
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.fs, kFwStatusRegisters);
    // Values are padded to eight upper-case hex digits, so 5 prints as 0x00000005, and an empty
    // line closes the list.
    EXPECT_EQ(out,
              "FW Status Register1: 0x90000255\nFW Status Register2: 0x50000000\nFW Status Register3: 0x00000030\n"
              "FW Status Register4: 0x00E00004\nFW Status Register5: 0x00000005\nFW Status Register6: 0x40000000\n\n");
}

TEST_F(FwStatusTest, AnInvalidFwsts1Gives542WithTheValuesDelivered) {
    // Zero is rejected here although DecodeFWStatus would decode it as the state "Reset"; the
    // validity check belongs to the reading, not to the decoding.
    for (uint32_t fs1 : {0u, 0xFFFFFFFFu}) {
        std::array<uint32_t, 6> registers = kFwStatusRegisters;
        registers[0] = fs1;
        sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, registers);
        const Reading r = Read();
        EXPECT_EQ(r.status, STATUS_FWSTS_READ_FAILED) << std::hex << fs1;
        // A caller that gets 542 can still look at the other five registers, which hold their
        // normal values.
        EXPECT_EQ(r.fs, registers);
    }
}

TEST_F(FwStatusTest, AnotherVendorOrAHiddenDeviceFallsBackToTheYro1Record) {
    AddSmbiosCopy(kFwStatusRegisters);
    for (auto kind : {sim::HostInterfaceKind::kOtherVendor, sim::HostInterfaceKind::kHidden}) {
        // The device's own registers differ from the copy, so a reading taken from the wrong
        // vendor's device would show up as 0x11, 0x22 and so on.
        sim::InstallFwStatusFunction(m_, kind, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        const Reading r = Read();
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.fs, kFwStatusRegisters);
    }
}

TEST_F(FwStatusTest, FallbackWithoutTheRecordOrTheTable) {
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kOtherVendor, kFwStatusRegisters);
    // No table: the fallback's 7, every output cleared.
    Reading r = Read();
    // Here the fallback itself fails, and its status is passed on instead of 542.
    EXPECT_EQ(r.status, STATUS_SMBIOS_NOT_FOUND);
    EXPECT_EQ(r.fs, (std::array<uint32_t, 6>{}));

    // A table without the record: nothing found, so the zero FWSTS1 is invalid.
    sim::SmbiosImage image;
    // With a table present the search runs without an error but fills in nothing. The cleared
    // FWSTS1 then fails the validity check, which is why the status differs from the case above.
    image.BiosInformation("Vendor", "V1.0", "01/02/2026").End();
    sim::InstallSmbios(m_, image);
    r = Read();
    EXPECT_EQ(r.status, STATUS_FWSTS_READ_FAILED);
    EXPECT_EQ(r.fs, (std::array<uint32_t, 6>{}));
}

TEST_F(FwStatusTest, AbsentDeviceAndNullOutputs) {
    // Absent is not the same as hidden: a valid SMBIOS copy is installed, yet it isn't used, and
    // the status of the failed PCI read comes back.
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kAbsent, kFwStatusRegisters);
    AddSmbiosCopy(kFwStatusRegisters);
    const Reading r = Read();
    EXPECT_NE(r.status, 0u);
    EXPECT_NE(r.status, STATUS_FWSTS_READ_FAILED);
    EXPECT_EQ(r.fs, (std::array<uint32_t, 6>{}));

    // Start at 1 so that the sum of 0 below shows the five valid outputs cleared even though the
    // call is refused for the null sixth one.
    uint32_t a = 1, b = 1, c = 1, d = 1, e = 1;
    EXPECT_EQ(ReadFwStatus(&a, &b, &c, &d, &e, nullptr, 0), 3u);
    EXPECT_EQ(a + b + c + d + e, 0u);
}

TEST_F(FwStatusTest, QueriesOnTheRegisters) {
    std::array<uint32_t, 6> registers = kFwStatusRegisters;
    registers[1] = 0x50000000;  // phase 5, status 0
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, registers);

    uint32_t value = 0xDEAD;
    // 7 lies just above the range 1 to 6. The output is set to 0 even on this refusal, replacing
    // 0xDEAD.
    EXPECT_EQ(ReadSpecificFwStatusRegValue(7, &value), 3u);
    EXPECT_EQ(value, 0u);
    // Only the low 8 bits count: 0x105 & 0xFF is 5, so FWSTS5 is returned, at index 4.
    EXPECT_EQ(ReadSpecificFwStatusRegValue(0x105, &value), 0u);
    EXPECT_EQ(value, registers[4]);
    EXPECT_EQ(ReadSpecificFwStatusRegValue(1, nullptr), 3u);

    uint8_t phase = 0xFF, phaseStatus = 0xFF;
    SetVerbose(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetZelmState(&phase, &phaseStatus, 1), 0u);
    EXPECT_EQ(StripEscapes(testing::internal::GetCapturedStdout()), "Current ZELM State ( 0x5 ) : ZADR \n");
    EXPECT_EQ(phase, 5);
    EXPECT_EQ(phaseStatus, 0);

    uint32_t absent = 7;
    EXPECT_EQ(CheckVobiStatus(&absent), 0u);
    EXPECT_EQ(absent, 0u);
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kOtherVendor, registers);
    // The return value tells whether the query worked, and `absent` holds the answer: another
    // vendor's device gives status 0 together with `absent` 1. A caller has to check both.
    EXPECT_EQ(CheckVobiStatus(&absent), 0u);
    EXPECT_EQ(absent, 1u);

    // A failed read: both state fields 0 and the read's status.
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kAbsent, registers);
    // The phase was 5 from the earlier call, so the 0 below shows that a failed read doesn't leave
    // the old value standing.
    EXPECT_NE(GetZelmState(&phase, &phaseStatus, 0), 0u);
    EXPECT_EQ(phase, 0);
    EXPECT_EQ(phaseStatus, 0);
    // With no device at all the query itself fails, in contrast to the other vendor's device
    // above, but `absent` is 1 in both cases.
    EXPECT_NE(CheckVobiStatus(&absent), 0u);
    EXPECT_EQ(absent, 1u);
}

}  // namespace
