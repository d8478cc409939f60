/*
 * Checks, on a simulated machine, how the SMBIOS reader locates its table, copies it, walks its
 * structures and pulls out versions and firmware status registers. A table image is built
 * structure by structure, installed into the machine's memory, and queried through the fixture's
 * Data and Status helpers; other tests call single steps of the reader directly. Outside verbose
 * mode a lookup that finds nothing in a table still answers 0, so the tests tell hit from miss by
 * the returned value, not by the status. Each case in a loop calls sim::Reset() before it installs
 * anything, so that no file or table from the previous case can answer for it.
 */
#include "telvis/sm_bios_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using telvis_test::kFwStatusRegisters;

// The common well-formed table, with six structures counting the end marker. The group points to
// type 0xDD instead of the default 0xFF, so the registers are found only if the group is followed.
// The wanted "YRO1" record sits between two others with different values, so picking a record by
// position instead of by name gives wrong registers.
sim::SmbiosImage StandardImage() {
    sim::SmbiosImage image;
    image.BiosInformation("Corva Corp.", "ZQ1.86C.0042", "11/05/2025")
        .Add(1, std::vector<uint8_t>(0x17, 0), {"Maker", "Board"})
        .MakerExtension({16, 1, 25, 45})
        .Group("$YRO", 0xDD)
        .StatusRecords(0xDD,
                       {{"YRO0", {1, 2, 3, 4, 5, 6}}, {"YRO1", kFwStatusRegisters}, {"YRO2", {7, 8, 9, 10, 11, 12}}})
        .End();
    return image;
}

// Gives each test a fresh machine and quiet output. Tests that reset the machine again go on with
// the reference that sim::Reset() returns, not with m_.
class SmBiosTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_testing::ResetState();
        gVerbose = 0;
    }
    // Runs even after a failed ASSERT, so a test that turned verbose on cannot pass that global
    // state to the next one.
    void TearDown() override {
        display_testing::ResetState();
        gVerbose = 0;
    }
    // Sets both the reader's global flag and, through SetVerbose, the display's own. Call it only
    // after the quiet checks of a test: from then on a lookup without a result answers 7 instead
    // of 0 and prints.
    void BeVerbose() {
        gVerbose = 1;
        SetVerbose(1);
    }

    struct Result {
        uint32_t status;
        std::string text;
    };
    // The buffer is prefilled with '#', so a first character that is still '#' means nothing was
    // written, and the text comes back empty. The zero in the last byte bounds the string should
    // the reader write no terminator. The size must be at least 1 because of text.back(); null and
    // zero-size calls therefore go to GetSmBiosData directly.
    static Result Data(uint32_t type, uint32_t field, uint32_t size = 128) {
        std::vector<char> text(size, '#');
        text.back() = '\0';
        const uint32_t status = GetSmBiosData(type, field, text.data(), size);
        return {status, text[0] == '#' ? std::string() : std::string(text.data())};
    }
    struct Registers {
        uint32_t status;
        std::array<uint32_t, 6> values;
    };
    // The bytes start as zero and the reader leaves them alone when it finds no record, so six
    // zero values stand for "not found" in the tests below. The memcpy reads each register in the
    // host's byte order.
    static Registers Status() {
        Registers r{};
        std::array<uint8_t, 24> bytes{};
        r.status = GetFwStsFromSmBios(bytes.data(), bytes.size());
        std::memcpy(r.values.data(), bytes.data(), bytes.size());
        return r;
    }

    // Members are constructed in the order of declaration, so the working directory is in place
    // before the machine is reset.
    ScopedWorkDir work_;
    sim::Machine& m_ = sim::Reset();
};

// ---- finding the table ------------------------------------------------------------------

TEST_F(SmBiosTest, TheSystemTableNamesTheSearchBase) {
    struct Case {
        const char* path;
        std::string content;
        uint64_t base;
    };
    // The address may be hexadecimal or decimal (2138505216 is 0x7F770000), and zero counts as no
    // address. The key must match from the start of the line up to the '=', so neither "SMBIOS3="
    // nor "XSMBIOS=" will do. In the last case 7 + 55 = 62 characters precede "SMBIOS=", which
    // puts it at the start of the next chunk.
    const Case cases[] = {
        {sim::kSmbiosSysfsSystab, "ACPI20=0x7f9fe014\nSMBIOS=0x7f8e0000\n", 0x7F8E0000},
        {sim::kSmbiosProcSystab, "SMBIOS=2138505216\nACPI=0x1\n", 2138505216},
        {sim::kSmbiosSysfsSystab, "SMBIOS=0\n", 0xF0000},
        {sim::kSmbiosSysfsSystab, "SMBIOS3=0x7f8e0000\nXSMBIOS=0x1\n", 0xF0000},
        {sim::kSmbiosSysfsSystab, "SMBIOS=0x7f8e0000", 0x7F8E0000},  // no final newline
        // A line longer than a chunk continues as a chunk of its own.
        {sim::kSmbiosSysfsSystab, "VENDOR=" + std::string(55, 'x') + "SMBIOS=0x1234\n", 0x1234},
    };
    // With neither system table file present, the base is that of the legacy area.
    EXPECT_EQ(SmBiosSearchBase(), 0xF0000u);
    for (const Case& c : cases) {
        sim::Machine& m = sim::Reset();
        m.AddFile(c.path, c.content);
        EXPECT_EQ(SmBiosSearchBase(), c.base) << c.content;
    }
    // One that cannot be read counts as none: the next one is tried.
    sim::Machine& m = sim::Reset();
    m.AddFile(sim::kSmbiosSysfsSystab, "SMBIOS=0x1000\n").FailRead(EIO);
    m.AddFile(sim::kSmbiosProcSystab, "SMBIOS=0x2000\n");
    EXPECT_EQ(SmBiosSearchBase(), 0x2000u);
}

TEST_F(SmBiosTest, TableFoundByEveryLocator) {
    for (auto locator :
         {sim::SmbiosLocator::kLegacyScan, sim::SmbiosLocator::kSysfsSystab, sim::SmbiosLocator::kProcSystab}) {
        sim::Machine& m = sim::Reset();
        sim::SmbiosPlacement placement{.locator = locator};
        // This address lies outside the legacy range 0xF0000 to 0xFFFFF, so the entry point can be
        // reached only through the address in the system table file.
        if (locator != sim::SmbiosLocator::kLegacyScan) placement.entryPoint = 0x7F9ED010;
        sim::InstallSmbios(m, StandardImage(), placement);
        const Result version = Data(0, TYPE0_BIOS_VERSION);
        EXPECT_EQ(version.status, 0u);
        EXPECT_EQ(version.text, "ZQ1.86C.0042");
    }
}

TEST_F(SmBiosTest, MemoryCopyMapsFromThePageBoundary) {
    std::vector<uint8_t> page(0x1000);
    // As 7 is odd, the byte values repeat only after 256 bytes, so a copy that is off by fewer
    // than 256 bytes differs from the expected one.
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
    m_.AddMemory(0x50000, page);
    EXPECT_TRUE(SmBiosMemMap(0x50345, 0x50355).empty());  // no /dev/mem
    m_.AddFile(tovi_test::kMemoryDevice, "");
    // A mapping of the device must start on a page boundary, so the reader has to map from 0x50000
    // and skip 0x345 bytes before it copies the 16 wanted.
    const std::vector<uint8_t> copy = SmBiosMemMap(0x50345, 0x50355);
    EXPECT_EQ(copy, std::vector<uint8_t>(page.begin() + 0x345, page.begin() + 0x355));
    // The last bytes of the region; one more is outside it.
    EXPECT_EQ(SmBiosMemMap(0x50FF0, 0x51000).size(), 16u);
    // Seventeen bytes are asked for and only sixteen exist: the result is empty, not a shortened
    // copy.
    EXPECT_TRUE(SmBiosMemMap(0x50FF0, 0x51001).empty());
    EXPECT_TRUE(SmBiosMemMap(0x50010, 0x50010).empty());
}

// An anchor alone is not enough. With an entry point of 0x1F bytes, the first copy goes to offset
// 256 - 31 + 1 = 226 and holds 30 of them, so the anchor is there but the last byte would lie past
// the range.
TEST_F(SmBiosTest, TheAnchorNeedsItsWholeEntryPoint) {
    sim::SmbiosImage image = StandardImage();
    std::vector<uint8_t> range(0x100, 0);
    const std::vector<uint8_t> entry = image.EntryPoint(0x12345678);
    // Cut one byte short at the end of the range: not accepted.
    std::memcpy(range.data() + range.size() - entry.size() + 1, entry.data(), entry.size() - 1);
    EXPECT_FALSE(ScanSmBiosTableEntryPoint(range).has_value());
    // The cut copy stays at the end of the range; the whole one is placed before it and is the one
    // reported.
    std::memcpy(range.data() + 0x20, entry.data(), entry.size());
    const auto found = ScanSmBiosTableEntryPoint(range);
    // ASSERT, not EXPECT: the lines below dereference the optional and must not run when it is
    // empty.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->tableAddress, 0x12345678u);
    EXPECT_EQ(found->tableLength, image.Table().size());
    EXPECT_EQ(found->structureCount, 6);
    EXPECT_EQ(found->majorVersion, 2);
    EXPECT_EQ(found->minorVersion, 8);
}

// ---- values -------------------------------------------------------------------------------

TEST_F(SmBiosTest, BiosInformationAndTheMakersVersion) {
    sim::InstallSmbios(m_, StandardImage());
    EXPECT_EQ(Data(0, TYPE0_VENDOR).text, "Corva Corp.");
    EXPECT_EQ(Data(0, TYPE0_BIOS_VERSION).text, "ZQ1.86C.0042");
    EXPECT_EQ(Data(0, TYPE0_RELEASE_DATE).text, "11/05/2025");
    EXPECT_EQ(Data(131, 0).text, "16.1.25.0045");
    EXPECT_EQ(Data(131, 0, 6).text, "16.1.");             // cut to the size
    // The two extractors treat a small buffer differently. The type 131 text above is cut to five
    // characters and a terminator, while a type 0 string that does not fit with its terminator is
    // not delivered at all.
    EXPECT_EQ(Data(0, TYPE0_BIOS_VERSION, 12).text, "");  // 12 characters need 13
    EXPECT_EQ(Data(0, TYPE0_BIOS_VERSION, 13).text, "ZQ1.86C.0042");
    // Field 3 is past the last selector, so no string is chosen.
    EXPECT_EQ(Data(0, 3).text, "");

    std::array<char, 4> text{};
    // Each bad argument is tried with the other one valid, so each must be refused by itself.
    EXPECT_EQ(GetSmBiosData(0, 0, nullptr, 4), 3u);
    EXPECT_EQ(GetSmBiosData(0, 0, text.data(), 0), 3u);

    // Another wanted type is only reported.
    testing::internal::CaptureStdout();
    // Type 1 is in the table but has no extractor; the line is printed even though verbose is off.
    EXPECT_EQ(Data(1, 0).status, 0u);
    EXPECT_EQ(StripEscapes(testing::internal::GetCapturedStdout()), "Found SM BIOS table type 1\n");
}

TEST_F(SmBiosTest, ATooShortBiosInformationGivesNoVersion) {
    struct Case {
        uint8_t formattedLength;
        const char* version;
    };
    // The version's string number is at offset 5, yet the reader takes it only from a formatted
    // part of at least 22 bytes: 20 and 21 give nothing, 22 gives "V2".
    for (const Case c : {Case{20, ""}, Case{21, ""}, Case{22, "V2"}}) {
        sim::Machine& m = sim::Reset();
        sim::SmbiosImage image;
        image.BiosInformation("V", "V2", "D", c.formattedLength).End();
        sim::InstallSmbios(m, image);
        EXPECT_EQ(Data(0, TYPE0_BIOS_VERSION).text, c.version) << int{c.formattedLength};
        EXPECT_EQ(Data(0, TYPE0_BIOS_VERSION).status, 0u);
    }
    // The machine from the last pass of the loop is still installed, so this lookup succeeds and
    // answers 0 even in verbose mode. Its output is captured only to keep it off the console.
    BeVerbose();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Data(0, TYPE0_BIOS_VERSION).status, 0u);  // the 22-byte one
    testing::internal::GetCapturedStdout();
}

TEST_F(SmBiosTest, VerboseReportsTheEntryPointAndWhatIsMissing) {
    BeVerbose();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Data(0, TYPE0_VENDOR).status, STATUS_SMBIOS_NOT_FOUND);
    EXPECT_EQ(StripEscapes(testing::internal::GetCapturedStdout()), "SM BIOS table entry point structure not found\n");

    sim::SmbiosImage image;
    image.BiosInformation("V", "1", "D").End();
    sim::InstallSmbios(m_, image, {.tableAddress = 0x7F8E0123});
    testing::internal::CaptureStdout();
    // Here the table exists but holds no type 131 structure. The answer and the closing message
    // are the same as with no table at all, so the message alone does not tell the two apart.
    EXPECT_EQ(Data(131, 0).status, STATUS_SMBIOS_NOT_FOUND);
    const std::string out = StripEscapes(testing::internal::GetCapturedStdout());
    EXPECT_NE(out.find("    SM BIOS Spec Version :    2.8 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("    Starting address:         0x7F8E0123 \n"), std::string::npos) << out;
    // The reported size is the formatted length, 0x18 = 24; the string set after it is not
    // counted.
    EXPECT_NE(out.find("    Table Type   0 ( 0x 00 ) found, size of  24 (0x 18 ) bytes \n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("SM BIOS table entry point structure not found\n")) << out;
}

// ---- the status record ----------------------------------------------------------------

TEST_F(SmBiosTest, TheYro1RecordGivesTheRegisters) {
    sim::InstallSmbios(m_, StandardImage());
    const Registers r = Status();
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.values, kFwStatusRegisters);

    std::array<uint8_t, 24> bytes{};
    EXPECT_EQ(GetFwStsFromSmBios(nullptr, 24), 3u);
    EXPECT_EQ(GetFwStsFromSmBios(bytes.data(), 0), 3u);
    EXPECT_EQ(GetFwStsFromSmBios(bytes.data(), 23), 3u);
}

// Each case moves or alters one thing about the record and says whether the registers must still
// come out. The status is 0 in all of them, so only the values decide.
TEST_F(SmBiosTest, WhereTheRecordIsLookedFor) {
    struct Case {
        const char* name;
        sim::SmbiosImage image;
        bool found;
    };
    // "Yro1" in mixed case must match as well: names are compared without regard to case.
    const std::vector<sim::SmbiosStatusRecord> records = {{"other", {1}}, {"Yro1", kFwStatusRegisters}};
    std::vector<Case> cases;
    cases.push_back({"no group: type 255", sim::SmbiosImage().StatusRecords(0xFF, records).End(), true});
    cases.push_back({"no group: other types not read", sim::SmbiosImage().StatusRecords(0xDD, records).End(), false});
    cases.push_back(
        {"another group", sim::SmbiosImage().Group("$ABC", 0xDD).StatusRecords(0xDD, records).End(), false});
    // If the first group were accepted, the search would look for type 0xFF and miss the records,
    // which are of type 0xDD.
    cases.push_back({"group item 0xFF is skipped",
                     sim::SmbiosImage().Group("$yro", 0xFF).Group("$YRO", 0xDD).StatusRecords(0xDD, records).End(),
                     true});
    cases.push_back({"marker not 1", sim::SmbiosImage().Add(0xFF, {2, 1, 1, 0, 0, 0, 0}, {"YRO1"}).End(), false});
    // All four records are good, but a count above 3 rules out the whole structure; the standard
    // image shows that 3 is accepted.
    cases.push_back({"count 4",
                     sim::SmbiosImage().StatusRecords(0xFF, {records[1], records[1], records[1], records[1]}).End(),
                     false});
    cases.push_back({"no record named YRO1", sim::SmbiosImage().StatusRecords(0xFF, {records[0]}).End(), false});
    // The walk stops at the end marker, so the record behind it is not reached.
    cases.push_back({"after the end", sim::SmbiosImage().End().StatusRecords(0xFF, records), false});
    for (const Case& c : cases) {
        sim::Machine& m = sim::Reset();
        sim::InstallSmbios(m, c.image);
        const Registers r = Status();
        EXPECT_EQ(r.status, 0u) << c.name;
        EXPECT_EQ(r.values, (c.found ? kFwStatusRegisters : std::array<uint32_t, 6>{})) << c.name;
    }
}

// A count above the records the structure holds: each whole record is still
// looked at in order, and the look stops at the formatted part's end.
TEST_F(SmBiosTest, ACountAboveTheRecordsHeldStillReadsTheWholeOnes) {
    const std::vector<sim::SmbiosStatusRecord> two = {{"YRO0", {1, 2, 3, 4, 5, 6}}, {"YRO1", kFwStatusRegisters}};
    sim::InstallSmbios(m_, sim::SmbiosImage().StatusRecords(0xFF, two, 3).End());
    Registers r = Status();
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.values, kFwStatusRegisters);

    // A second record cut by the formatted part's end is not one, even named "YRO1".
    std::vector<uint8_t> body(2 + 25 + 11, 0);
    body[0] = 1;
    body[1] = 2;
    body[2] = 1;   // "other"
    body[27] = 2;  // "YRO1", then 10 of its 24 register bytes
    // Nonzero filler, so that copying even part of the cut record would show in the registers.
    std::fill(body.begin() + 28, body.end(), 0x77);
    sim::Machine& m = sim::Reset();
    sim::InstallSmbios(m, sim::SmbiosImage().Add(0xFF, body, {"other", "YRO1"}).End());
    r = Status();
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.values, (std::array<uint32_t, 6>{}));
}

TEST_F(SmBiosTest, NoTableMeansSevenForTheRegisters) {
    sim::InstallSmbios(m_, StandardImage());
    m_.RemoveNode(tovi_test::kMemoryDevice);  // as without root
    // Without a table the two calls differ when verbose is off: the registers answer 7, the text
    // lookup 0.
    EXPECT_EQ(Status().status, STATUS_SMBIOS_NOT_FOUND);
    EXPECT_EQ(Data(0, TYPE0_VENDOR).status, 0u);
}

// ---- malformed tables -------------------------------------------------------------------

std::vector<uint8_t> Structure(uint8_t type, std::vector<uint8_t> body, const std::string& strings) {
    // Lays out a structure by hand: type, formatted length, two handle bytes left zero, the body,
    // then the string bytes exactly as given. The caller supplies every terminator, including the
    // closing double zero, and must build strings with embedded zeros from a pointer and a length.
    // The length is one byte, so a body may have at most 251 bytes.
    std::vector<uint8_t> bytes(4 + body.size() + strings.size());
    bytes[0] = type;
    bytes[1] = static_cast<uint8_t>(4 + body.size());
    std::copy(body.begin(), body.end(), bytes.begin() + 4);
    std::copy(strings.begin(), strings.end(), bytes.begin() + 4 + static_cast<long>(body.size()));
    return bytes;
}

// Each table breaks one rule of the format, and the reader must answer with nothing instead of
// taking bytes from beyond a structure or the table. The one exception is the incomplete group,
// which is ignored while the default record type is still searched.
TEST_F(SmBiosTest, MalformedTablesAreRejectedWithoutReadingOutsideThem) {
    std::vector<uint8_t> type0Body(0x14, 0);
    type0Body[1] = 1;  // version: string 1
    std::vector<uint8_t> badStringBody = type0Body;
    badStringBody[1] = 4;  // beyond the two strings
    // With the header's 4 bytes added, body offset 0x34 is structure offset 0x38, where the
    // signature is looked for.
    std::vector<uint8_t> maker(0x3C, 0);
    std::memcpy(maker.data() + 0x34, "tUlk", 4);

    struct Case {
        const char* name;
        sim::SmbiosImage image;
        std::optional<uint16_t> announced;
    };
    std::vector<Case> cases;
    const auto standard = StandardImage();
    const auto full = static_cast<uint16_t>(standard.Table().size());
    // The limit of 29 bytes leaves the 24 formatted ones and "Corva", a string without its
    // terminator.
    cases.push_back({"announced length cuts the first structure's strings", standard, 0x18 + 5});
    cases.push_back({"announced length cuts a header", standard, 2});
    cases.push_back({"formatted length beyond the table", sim::SmbiosImage().Add(0, type0Body, {"V"}, 0xF0), {}});
    cases.push_back({"formatted length below the header", sim::SmbiosImage().Add(0, type0Body, {"V"}, 3).End(), {}});
    cases.push_back({"formatted length 0", sim::SmbiosImage().Add(0, type0Body, {"V"}, 0).End(), {}});
    // The second string, "ab", has no terminator and nothing follows it, so a search for the
    // closing double zero reaches the end of the table.
    cases.push_back({"string set without its end",
                     sim::SmbiosImage().AddRaw(Structure(0, type0Body, std::string("V\0ab", 4))),
                     {}});
    cases.push_back({"string number past the set", sim::SmbiosImage().Add(0, badStringBody, {"V", "W"}).End(), {}});
    // The formatted part is 0x3C bytes long and ends right after the signature. The next byte is
    // the 't' of the first string, not the zero that must terminate the signature.
    const std::vector<uint8_t> makerTo3C(maker.begin(), maker.begin() + 0x38);
    cases.push_back({"type 131 signature running on into its first string",
                     sim::SmbiosImage().Add(131, makerTo3C, {"tUlk"}).End(),
                     {}});
    // The formatted part stops after "tU" and the string set begins with "lk". The bytes spell the
    // signature when read straight through, but it must lie within the formatted part.
    cases.push_back({"type 131 signature reaching past its formatted part",
                     sim::SmbiosImage()
                         .AddRaw(Structure(131, std::vector<uint8_t>(maker.begin(), maker.begin() + 0x36),
                                           std::string("lk\0\0", 4)))
                         .End(),
                     {}});
    cases.push_back({"records beyond the formatted part",
                     sim::SmbiosImage().Add(0xFF, {1, 3, 1, 0x55, 0x02, 0, 0}, {"YRO1"}).End(),
                     {}});
    // The formatted part is 5 bytes long: header and name, but no item. No type is named, so the
    // search stays with the default, 0xFF.
    cases.push_back(
        {"group without its item type",
         sim::SmbiosImage().Add(14, {1}, {"$YRO"}).StatusRecords(0xFF, {{"YRO1", kFwStatusRegisters}}).End(),
         {}});

    for (const Case& c : cases) {
        sim::Machine& m = sim::Reset();
        sim::InstallSmbios(m, c.image, {.announcedLength = c.announced});
        EXPECT_EQ(Data(0, TYPE0_BIOS_VERSION).text, "") << c.name;
        EXPECT_EQ(Data(131, 0).text, "") << c.name;
        const Registers r = Status();
        EXPECT_EQ(r.status, 0u) << c.name;
        if (std::string_view(c.name) != "group without its item type") {
            EXPECT_EQ(r.values, (std::array<uint32_t, 6>{})) << c.name;
        } else {
            EXPECT_EQ(r.values, kFwStatusRegisters) << "type 255 is still read";
        }
    }

    // Verbose, a walk that fails says so and answers 7.
    sim::Machine& m = sim::Reset();
    // The dropped byte belongs to the end marker, the last structure. The 0xDD structure before it
    // is whole, yet the call answers 7 because the walk breaks off.
    sim::InstallSmbios(m, standard, {.announcedLength = static_cast<uint16_t>(full - 1)});
    BeVerbose();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Data(0xDD, 0).status, STATUS_SMBIOS_NOT_FOUND);
    EXPECT_NE(StripEscapes(testing::internal::GetCapturedStdout()).find("Incorrect SM BIOS table format found\n"),
              std::string::npos);
}

// The signature's terminating zero may be the first byte after a formatted
// part that ends with the signature.
TEST_F(SmBiosTest, TheMakersSignatureEndsWithTheFormattedPart) {
    std::vector<uint8_t> body(0x3C - 4, 0);
    // The four parts are little-endian 16-bit values at structure offsets 8, 10, 12 and 14. 2307
    // is 0x0903, stored as 03 09, so a reader that took only the low byte would print 3.
    const uint16_t parts[] = {16, 1, 30, 2307};
    for (size_t i = 0; i < 4; ++i) {
        body[4 + 2 * i] = static_cast<uint8_t>(parts[i]);
        body[5 + 2 * i] = static_cast<uint8_t>(parts[i] >> 8);
    }
    std::memcpy(body.data() + 0x34, "TULK", 4);
    sim::InstallSmbios(m_, sim::SmbiosImage().AddRaw(Structure(131, body, std::string("\0\0", 2))).End());
    EXPECT_EQ(Data(131, 0).text, "16.1.30.2307");

    // Called on the formatted part alone, the terminator is not there to see.
    const std::vector<uint8_t> structure = Structure(131, body, std::string("\0\0", 2));
    std::array<char, 32> text{};
    // The signature fills offsets 0x38 to 0x3B and its zero is at 0x3C. A length of 0x3E takes in
    // the two string-set bytes; 0x3C ends just before the zero.
    EXPECT_EQ(GetSmBiosTableType131Data(structure.data(), 0x3E, text.data(), text.size()), 0u);
    EXPECT_NE(GetSmBiosTableType131Data(structure.data(), 0x3C, text.data(), text.size()), 0u);
}

TEST_F(SmBiosTest, TheWalkerFindsEachStructuresEnd) {
    const sim::SmbiosImage image = StandardImage();
    // The walker hands out pointers into this table and keeps its cursor between calls, so the
    // image must outlive the whole walk.
    const std::vector<uint8_t>& table = image.Table();
    uint8_t type = 0, formatted = 0;
    const uint8_t* structure = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(
        GetNextTableType(table.data(), &type, &structure, &length, &formatted, static_cast<uint32_t>(table.size())),
        0u);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(structure, table.data());
    EXPECT_EQ(formatted, 0x18);
    // 24 formatted bytes, 11 + 12 + 10 characters, three string terminators and the zero that
    // closes the set: 61.
    EXPECT_EQ(length, 0x18u + std::strlen("Corva Corp.") + std::strlen("ZQ1.86C.0042") + std::strlen("11/05/2025") + 4);
    std::vector<uint8_t> types = {type};
    while (GetNextTableType(nullptr, &type, &structure, &length, &formatted, 0) == 0) types.push_back(type);
    EXPECT_EQ(types, (std::vector<uint8_t>{0, 1, 131, 14, 0xDD, 127}));
    EXPECT_NE(GetNextTableType(nullptr, &type, &structure, &length, &formatted, 0), 0u);  // the cursor is gone

    // The image holds a single structure, so its whole table can be passed as that structure. It
    // is a copy, which allows the type byte to be changed below: the same bytes under type 15 are
    // no group.
    std::vector<uint8_t> group = sim::SmbiosImage().Group("$yRo", 0x42).Table();
    EXPECT_EQ(GetSmBiosTableType14ZelmFwstsData(group.data(), static_cast<uint32_t>(group.size())), 0x42u);
    group[0] = 15;
    EXPECT_EQ(GetSmBiosTableType14ZelmFwstsData(group.data(), static_cast<uint32_t>(group.size())), 0xFFFFFFFFu);
}

}  // namespace
