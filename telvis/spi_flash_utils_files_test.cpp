/*
 * Drives the device-file loader from both sides: real files written to a scratch folder go through
 * SpiLoadDevicesFile, and hand-built buffers go straight to the cleaning and table-building
 * functions. The results are read back from the global tables, the status codes and the look-up
 * functions. Those tables are process-wide state shared by the tests, so the fixture empties them
 * before and after each test, and table-driven loops that load files reset between cases. Binary
 * images are composed from a header builder and seven-byte entries joined with operator+, while
 * text cases pair a file's content with the records expected from it.
 */
#include "telvis/spi_flash_utils_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "common/test_workdir.h"
#include "telvis/spi_flash_utils.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a scratch folder and clean global state. The helpers are reached from the test
// bodies because TEST_F derives each test from this class.
class DevicesFileTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Resets two units, because UninitializeVsccCheck also touches controller globals that belong
    // to spi_flash_utils. It is static and callable mid-test, which the loops use to keep one
    // case's tables out of the next.
    static void Reset() {
        spi_flash_utils_files_testing::ResetState();
        spi_flash_utils_testing::ResetState();
    }

    std::string Write(const std::string& name, std::string_view content) const {
        const std::string path = (dir_.Path() / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller loads the path. Opening truncates, so writing the same name again
        // replaces the earlier content.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string Write(const std::string& name, const Bytes& content) const {
        // The view carries an explicit length, so zero bytes in a binary image are written rather
        // than ending the content.
        return Write(name, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    }

    ScopedWorkDir dir_;
};

// A view of the live table, not a copy: a load or release can free the memory behind it, so call
// this again afterwards. With no table, the null pointer and count 0 give an empty span.
std::span<const _SPI_FLASH_DEVICE> Supported() {
    return {g_pSupportedDevices, g_NumSupportedDevices};
}
std::span<const _SPI_FLASH_DEVICE> Historical() {
    return {g_pHistoricalDevices, g_NumHistoricalDevices};
}

// ---- the text parts file ------------------------------------------------------------------

struct TextRecord {
    std::string name;
    // The file's identifier in the low 24 bits, with 0xE0 in the top byte for a text record that
    // has the field: 0xEF4016 becomes 0xE0EF4016.
    uint32_t id;
    // One eighth of the number in the file: 33554432 there is 4194304 here.
    uint32_t size;
    uint32_t eraseBlockSize;
    uint8_t eraseOpcode;
    uint8_t writeGranularity;
    uint8_t enableWriteStatus;
};

void ExpectRecord(const _SPI_FLASH_DEVICE& actual, const TextRecord& expected) {
    // Reading the name as a C string needs a terminator even after a name cut to the full 32
    // characters.
    EXPECT_EQ(std::string(actual.name), expected.name);
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.size, expected.size);
    EXPECT_EQ(actual.eraseBlockSize, expected.eraseBlockSize);
    EXPECT_EQ(actual.eraseOpcode, expected.eraseOpcode);
    EXPECT_EQ(actual.writeGranularity, expected.writeGranularity);
    EXPECT_EQ(actual.enableWriteStatus, expected.enableWriteStatus);
    // The text format has no VSCC field, so the value must stay 0. The look-ups rely on this to
    // find nothing after a text load.
    EXPECT_EQ(actual.vscc, 0u);
}

const TextRecord kKz32 = {"KZ25Q32", 0xE0EF4016, 4 * 1024 * 1024, 4096, 0x20, 64, 1};
const TextRecord kKz16 = {"KZ25L16", 0xE0C22015, 2 * 1024 * 1024, 65536, 0xD8, 1, 0};

TEST_F(DevicesFileTest, TextFiles) {
    struct Case {
        const char* what;
        std::string content;
        uint32_t status;
        // The table expected after the load, also when the status is an error: a record that fails
        // a check still stays in the table.
        std::vector<TextRecord> records;
    };
    const std::string name40(40, 'N');
    // The number bases follow C prefixes: 15679510 is 0xEF4016, octal 0200000000 is 33554432 and
    // octal 040 is 0x20. Range checks must see the parsed number before it is narrowed to a byte,
    // since 257 is stored as 1, which would pass. Checks run record by record: A's bad
    // write-status flag gives 323 although B's erase size of 100 would give 321.
    const Case cases[] = {
        {"a comment, then a line of fields with blanks",
         "; supported flash parts\nKZ25Q32, 0xEF4016, 33554432, 4096, 0x20, 64, 1\n",
         0,
         {kKz32}},
        {"leading blanks and blank lines", "\n   \t\n  \t KZ25Q32,0xEF4016,33554432,4096,0x20,64,1,\n\n", 0, {kKz32}},
        {"two lines without blanks",
         "KZ25Q32,0xEF4016,33554432,4096,0x20,64,1\nKZ25L16,0xC22015,16777216,65536,0xD8,1,0\n",
         0,
         {kKz32, kKz16}},
        {"no newline after the last line", "KZ25L16,0xC22015,16777216,65536,0xD8,1,0", 0, {kKz16}},
        {"CRLF line ends", "; parts\r\nKZ25Q32,0xEF4016,33554432,4096,0x20,64,1\r\n", 0, {kKz32}},
        {"decimal, octal and hexadecimal", "KZ25Q32,15679510,0200000000,0x1000,040,0100,1\n", 0, {kKz32}},
        {"fields after the seventh are ignored", "KZ25Q32,0xEF4016,33554432,4096,0x20,64,1,77,x,\n", 0, {kKz32}},
        {"a name cut at 32, an identifier cut to 24 bits",
         name40 + ",0x7FEF4016,33554432,4096,0x20,64,1\n",
         0,
         {{std::string(32, 'N'), 0xE0EF4016, 4 * 1024 * 1024, 4096, 0x20, 64, 1}}},
        {"erase block 512",
         "KZ25Q32,0xEF4016,33554432,512,0x20,64,1\n",
         321,
         {{"KZ25Q32", 0xE0EF4016, 4194304, 512, 0x20, 64, 1}}},
        {"granularity 32",
         "KZ25Q32,0xEF4016,33554432,4096,0x20,32,1\n",
         322,
         {{"KZ25Q32", 0xE0EF4016, 4194304, 4096, 0x20, 32, 1}}},
        {"granularity 257 does not wrap to 1",
         "KZ25Q32,0xEF4016,33554432,4096,0x20,257,1\n",
         322,
         {{"KZ25Q32", 0xE0EF4016, 4194304, 4096, 0x20, 1, 1}}},
        {"write-status flag 2",
         "KZ25Q32,0xEF4016,33554432,4096,0x20,64,2\n",
         323,
         {{"KZ25Q32", 0xE0EF4016, 4194304, 4096, 0x20, 64, 2}}},
        {"the first failing record wins, not the first check",
         "A,0xEF4016,33554432,4096,0x20,64,5\nB,0xEF4016,33554432,100,0x20,64,1\n",
         323,
         {{"A", 0xE0EF4016, 4194304, 4096, 0x20, 64, 5}, {"B", 0xE0EF4016, 4194304, 100, 0x20, 64, 1}}},
        {"missing fields stay 0", "KZ25Q32,0xEF4016\n;", 321, {{"KZ25Q32", 0xE0EF4016, 0, 0, 0, 0, 0}}},
        // Cleaning leaves one empty line of a text without lines, read as a record of zeros.
        {"only comments", ";one\n;two\n", 321, {{"", 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        EXPECT_EQ(SpiLoadDevicesFile(Write("Kozlist.txt", c.content).c_str()), c.status);
        // Must be an ASSERT, because the loop below indexes the table by the expected count and
        // would run past a shorter one.
        ASSERT_EQ(Supported().size(), c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i) ExpectRecord(Supported()[i], c.records[i]);
        EXPECT_EQ(g_NumHistoricalDevices, 0u);
        EXPECT_EQ(g_VsccTableCreated, 0);
    }
}

// The first file has two records and the second one, so a loader that appended would leave three
// and one that overwrote in place without lowering the count would leave two.
TEST_F(DevicesFileTest, ATextLoadReplacesTheSupportedTable) {
    ASSERT_EQ(SpiLoadDevicesFile(Write("a.txt", "KZ25Q32,0xEF4016,33554432,4096,0x20,64,1\nB,1,8,256,0,1,0\n").c_str()),
              0u);
    ASSERT_EQ(SpiLoadDevicesFile(Write("b.txt", "KZ25L16,0xC22015,16777216,65536,0xD8,1,0\n").c_str()), 0u);
    ASSERT_EQ(Supported().size(), 1u);
    ExpectRecord(Supported()[0], kKz16);
}

TEST_F(DevicesFileTest, Cleaning) {
    struct Case {
        std::string text;
        std::string cleaned;
    };
    // A comma is added where a line end is found and the line lacks one, so "a,b," gains no second
    // comma. An unterminated last line gets only the newline: "c,d" becomes "c,d\n". The bytes
    // 0x7F and 0xA0 count as blanks, and an empty text still yields one newline.
    const Case cases[] = {
        {"a , b\t\n", "a,b,\n"},
        {"a,b,\n", "a,b,\n"},
        {";a,b\n\n  \n  c \x7F\xA0,d", "c,d\n"},
        {"  ;a\n", ";a,\n"},  // only a first byte starts a comment
        {"", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleaning can lengthen the text, and the function refuses when the result does not fit.
        // The padding is counted in the length passed below.
        std::string buffer = c.text + std::string(8, '\0');  // room to grow; zeros are blanks
        ASSERT_EQ(PreProcessFileBuffer(buffer.data(), static_cast<int>(buffer.size())), 1);
        EXPECT_EQ(std::string(buffer.c_str()), c.cleaned);
        // The comparison above stops at the first zero, so this one makes sure that no remains of
        // the old text follow the cleaned part.
        EXPECT_EQ(buffer.find_first_not_of('\0', c.cleaned.size()), std::string::npos);
    }
}

// The text fills its 8 bytes exactly, and a comma on each of the two lines would make it 10. The
// function must return 0 and leave the buffer as it was, not half cleaned.
TEST_F(DevicesFileTest, CleaningThatWouldCutTheTextIsRefused) {
    std::string text = "a,b\nc,d\n";
    EXPECT_EQ(PreProcessFileBuffer(text.data(), static_cast<int>(text.size())), 0);
    EXPECT_EQ(text, "a,b\nc,d\n");
    EXPECT_EQ(PreProcessFileBuffer(nullptr, 4), 0);
}

// ---- opening ----------------------------------------------------------------------------

// Takes the root's override of file permissions away for the scope.
class AsOtherUser {
public:
    // Root passes file permission checks, so a file of mode 0 would still open. Only the effective
    // user changes; the saved user ID stays root, which lets the destructor switch back. For an
    // ordinary user the object does nothing.
    AsOtherUser() : root_(::geteuid() == 0) {
        if (root_) {
            EXPECT_EQ(::seteuid(65534), 0);
        }
    }
    ~AsOtherUser() {
        if (root_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    // A copy would have its own destructor and could restore root while the original scope still
    // runs.
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;

private:
    // Whether the constructor switched users. It has to be remembered, because the effective user
    // is no longer root when the destructor runs.
    bool root_;
};

TEST_F(DevicesFileTest, OpenFailures) {
    EXPECT_EQ(SpiLoadDevicesFile((dir_.Path() / "missing.txt").c_str()), 310u);
    EXPECT_EQ(SpiLoadDevicesFile((dir_.Path() / "kozdata.bin").c_str()), 310u);

    const std::string locked = Write("locked.txt", "KZ25Q32,0xEF4016,33554432,4096,0x20,64,1\n");
    // Others may pass through the folder but not list or write it, so the refusal comes from the
    // file's own mode 0 rather than from the folder.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    {
        // The inner block ends the switch before the next Write, since the other user may not
        // create files in this folder.
        const AsOtherUser other;
        EXPECT_EQ(SpiLoadDevicesFile(locked.c_str()), 311u);
    }

    EXPECT_EQ(SpiLoadDevicesFile(Write("empty.txt", "").c_str()), 312u);
    EXPECT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", "").c_str()), 312u);
    const std::string file = Write("plain.txt", "x");
    EXPECT_EQ(SpiLoadDevicesFile((file + "/kozdata.bin").c_str()), 312u);  // a file is no folder
    EXPECT_EQ(SpiLoadDevicesFile(nullptr), 312u);
    // None of the failures above may leave a table allocated.
    EXPECT_EQ(g_pSupportedDevices, nullptr);
}

// ---- the binary known-VSCC file ---------------------------------------------------------

// The 74-byte header: creation text, signature, version, 3 unread bytes, entry count.
Bytes Header(uint8_t version, uint16_t count, std::string_view created = "Created 2026-11-30 08:15") {
    // The zero fill ends a creation text shorter than 64 bytes. A text of 64 characters or more
    // leaves no terminator, which one of the bad-file cases uses.
    Bytes bytes(64, 0);
    std::memcpy(bytes.data(), created.data(), std::min<size_t>(created.size(), 64));
    // The signature 0xDEADBEEF is stored low byte first at offsets 64 to 67, and the version
    // follows at 68. The three 0xAA bytes bring the count to offset 72.
    bytes.insert(bytes.end(), {0xEF, 0xBE, 0xAD, 0xDE, version, 0xAA, 0xAA, 0xAA});
    bytes.insert(bytes.end(), {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    return bytes;
}

// Takes the left side by value and appends to that copy, so the shared entry constants stay
// unchanged and several parts can be chained.
Bytes operator+(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The first three bytes, manufacturer, type and capacity, give the identifier 0x00EF4016, without
// the 0xE0 flags of text records. The last four are the VSCC value, low byte first.
const Bytes kSupportedEntry = {0xEF, 0x40, 0x16, 0x05, 0x20, 0x05, 0x20};   // VSCC 0x20052005
// Type and capacity are both 0, which sends the entry to the historical table instead of the
// supported one.
const Bytes kHistoricalEntry = {0x1F, 0x00, 0x00, 0x25, 0x20, 0x25, 0x00};  // VSCC 0x00252025

TEST_F(DevicesFileTest, TheBinaryExample) {
    const Bytes file = Header(2, 2) + kSupportedEntry + kHistoricalEntry;
    ASSERT_EQ(file.size(), 74u + 14u);
    ASSERT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", file).c_str()), 0u);
    ASSERT_EQ(Supported().size(), 1u);
    EXPECT_EQ(Supported()[0].id, 0x00EF4016u);
    EXPECT_EQ(Supported()[0].vscc, 0x20052005u);
    EXPECT_EQ(Supported()[0].name[0], '\0');
    ASSERT_EQ(Historical().size(), 1u);
    EXPECT_EQ(Historical()[0].id, 0x001F0000u);
    EXPECT_EQ(Historical()[0].vscc, 0x00252025u);
    EXPECT_EQ(g_VsccTableCreated, 1);

    const std::string created = "Created 2026-11-30 08:15";
    std::array<char, 64> buffer{};
    // The text has 24 characters: a size of 24 leaves no room for the terminator and is refused,
    // while 25 is just enough.
    EXPECT_EQ(GetKnownVsccTableCreateTime(buffer.data(), static_cast<uint32_t>(created.size())), 0);
    ASSERT_EQ(GetKnownVsccTableCreateTime(buffer.data(), static_cast<uint32_t>(created.size() + 1)), 1);
    EXPECT_EQ(std::string(buffer.data()), created);
    EXPECT_EQ(GetKnownVsccTableCreateTime(nullptr, 64), 0);
}

TEST_F(DevicesFileTest, APathHoldingTheBinaryNameIsTheBinaryFile) {
    // The name is matched anywhere in the path, so a prefix or suffix around it still selects the
    // binary format.
    EXPECT_EQ(SpiLoadDevicesFile(Write("old_kozdata.bin.1", Header(2, 1) + kSupportedEntry).c_str()), 0u);
    EXPECT_EQ(g_VsccTableCreated, 1);
    // The same bytes under another name are text, and fail as such.
    Reset();
    EXPECT_NE(SpiLoadDevicesFile(Write("kozdata.txt", Header(2, 1) + kSupportedEntry).c_str()), 0u);
    EXPECT_EQ(g_VsccTableCreated, 0);
}

TEST_F(DevicesFileTest, BadBinaryFiles) {
    Bytes noSignature = Header(2, 1) + kSupportedEntry;
    // Changes the low byte of the signature, leaving the rest of the image valid, so that only the
    // signature check can reject it.
    noSignature[64] = 0xEE;
    const Bytes header = Header(2, 1);
    struct Case {
        const char* what;
        Bytes file;
    };
    // Each case breaks one rule of the format. An announced count is not enough without an entry,
    // and a count of 0 is refused even when an entry follows.
    const Case cases[] = {
        {"no signature", noSignature},
        {"the header only", header},
        {"cut before the signature ends", Bytes(header.begin(), header.begin() + 66)},
        {"version 1", Header(1, 1) + kSupportedEntry},
        {"entry count 0", Header(2, 0) + kSupportedEntry},
        {"creation text without its end", Header(2, 1, std::string(64, 'T')) + kSupportedEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        EXPECT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", c.file).c_str()), 314u);
        EXPECT_EQ(g_pSupportedDevices, nullptr);
        EXPECT_EQ(g_pHistoricalDevices, nullptr);
        EXPECT_EQ(g_NumSupportedDevices + g_NumHistoricalDevices, 0u);
        EXPECT_EQ(g_VsccTableCreated, 0);
    }
    EXPECT_EQ(CreateKnownVsccCheckTable(nullptr, 100), 0);
    const Bytes shortImage = Header(2, 1);
    // One byte less than the 74-byte header, so the length must be checked before the count at
    // offsets 72 and 73 is read.
    EXPECT_EQ(CreateKnownVsccCheckTable(shortImage.data(), 73), 0);
}

TEST_F(DevicesFileTest, EntriesPastTheCountOfTheirKindAreIgnored) {
    const Bytes second = {0xC2, 0x20, 0x15, 0x11, 0x22, 0x33, 0x44};
    const Bytes secondHistorical = {0x20, 0x00, 0x00, 0x55, 0x66, 0x77, 0x08};
    const Bytes trailing = {0xAB, 0xCD, 0xEF};  // no whole entry
    // The count limits each kind separately: with a count of 1, one supported and one historical
    // entry are kept out of four. The scan therefore has to go on past the first entry to reach
    // the historical ones. The last three bytes are fewer than the seven of an entry and are
    // dropped.
    const Bytes file = Header(2, 1) + kSupportedEntry + second + kHistoricalEntry + secondHistorical + trailing;
    ASSERT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", file).c_str()), 0u);
    ASSERT_EQ(Supported().size(), 1u);
    EXPECT_EQ(Supported()[0].id, 0x00EF4016u);
    ASSERT_EQ(Historical().size(), 1u);
    EXPECT_EQ(Historical()[0].id, 0x001F0000u);
}

// Under the sanitizer build the leak detector fails this test if a load
// leaves the tables it replaced behind.
TEST_F(DevicesFileTest, ALoadReplacesEveryTableItFills) {
    ASSERT_EQ(SpiLoadDevicesFile(Write("Kozlist.txt", "KZ25Q32,0xEF4016,33554432,4096,0x20,64,1\n").c_str()), 0u);
    ASSERT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", Header(2, 2) + kSupportedEntry + kHistoricalEntry).c_str()), 0u);
    const Bytes other = {0xC2, 0x20, 0x15, 0x11, 0x22, 0x33, 0x44};
    // This file has no historical entry, so the empty historical table checked below shows that
    // the old one was dropped, not just left alone.
    ASSERT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", Header(2, 1, "second") + other).c_str()), 0u);
    ASSERT_EQ(Supported().size(), 1u);
    EXPECT_EQ(Supported()[0].id, 0x00C22015u);
    EXPECT_EQ(Supported()[0].vscc, 0x44332211u);
    EXPECT_TRUE(Historical().empty());
    std::array<char, 64> created{};
    ASSERT_EQ(GetKnownVsccTableCreateTime(created.data(), 64), 1);
    EXPECT_EQ(std::string(created.data()), "second");
    // A failed binary load leaves no table of the one before.
    EXPECT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", Header(1, 1) + other).c_str()), 314u);
    EXPECT_EQ(g_pSupportedDevices, nullptr);
}

// ---- look-ups -----------------------------------------------------------------------------

struct Check {
    uint32_t id;
    // Compared with the low 16 bits of a known value: 0x2025 matches 0x00252025, but its upper
    // half 0x0025 does not.
    uint16_t vscc;
    int answer;
    // On a match this is the 16-bit value asked for, not the full known value; on a miss it is the
    // first known value in full, or 0.
    uint32_t out;
};

void ExpectChecks(std::span<const Check> checks) {
    for (const Check& c : checks) {
        SCOPED_TRACE(testing::Message() << std::hex << "id 0x" << c.id << " vscc 0x" << c.vscc);
        // A marker that no case expects, so a call that leaves the output unwritten fails even
        // where 0 is expected.
        uint32_t out = 0xDEADDEAD;
        EXPECT_EQ(CheckDeviceVsccValById(c.id, c.vscc, &out), c.answer);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(DevicesFileTest, KnownVsccCheckAfterABinaryLoad) {
    const Bytes again = {0xEF, 0x40, 0x16, 0x34, 0x12, 0x00, 0x00};  // a second value for the same part
    // A count of 3 covers the two supported entries and the one historical entry. Both values for
    // the same part are kept as separate entries, in file order.
    ASSERT_EQ(
        SpiLoadDevicesFile(Write("kozdata.bin", Header(2, 3) + kSupportedEntry + kHistoricalEntry + again).c_str()),
        0u);
    const Check checks[] = {
        {0x00EF4016, 0x2005, 1, 0x2005},
        {0xE0EF4016, 0x1234, 1, 0x1234},      // flags are not part of the key; the second value matches
        {0x00EF4016, 0x2020, 0, 0x20052005},  // no match: the first value
        {0x001F0000, 0x2025, 1, 0x2025},      // manufacturer only: the historical table
        {0x001F0000, 0x0025, 0, 0x00252025},
        {0x00EF4017, 0x2005, 0, 0},
        {0x00004016, 0x2005, 0, 0},  // no manufacturer
    };
    ExpectChecks(checks);

    std::array<uint32_t, 4> values{};
    uint32_t found = 0;
    // The arguments run manufacturer, capacity, type, which is not the byte order of the
    // identifier: 0xEF4016 is passed as 0xEF, 0x16, 0x40.
    ASSERT_EQ(LookupVsccValTableById(0xEF, 0x16, 0x40, values.data(), 4, &found), 1);
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(values[0], 0x20052005u);
    EXPECT_EQ(values[1], 0x00001234u);
    // With room for one value the search stops there and still reports success; the count is what
    // was stored, not how many exist.
    ASSERT_EQ(LookupVsccValTableById(0xEF, 0x16, 0x40, values.data(), 1, &found), 1);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(LookupVsccValTableById(0xEF, 0x17, 0x40, values.data(), 4, &found), 0);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(LookupVsccValTableById(0, 0x16, 0x40, values.data(), 4, &found), 0);
    EXPECT_EQ(LookupVsccValTableById(0xEF, 0x16, 0x40, values.data(), 0, &found), 0);
    EXPECT_EQ(LookupVsccValTableById(0xEF, 0x16, 0x40, nullptr, 4, &found), 0);
    EXPECT_EQ(LookupVsccValTableById(0xEF, 0x16, 0x40, values.data(), 4, nullptr), 0);
}

TEST_F(DevicesFileTest, KnownVsccCheckAfterATextLoadFindsNothing) {
    ASSERT_EQ(SpiLoadDevicesFile(Write("Kozlist.txt", "KZ25Q32,0xEF4016,33554432,4096,0x20,64,1\n").c_str()), 0u);
    // The loaded part is asked for with VSCC 0, the very value its text record holds. A stored 0
    // means that no value is known, so it must not count as a match.
    const Check checks[] = {{0x00EF4016, 0, 0, 0}, {0xE0EF4016, 0, 0, 0}, {0x001F0000, 0, 0, 0}};
    ExpectChecks(checks);
    Reset();
    ExpectChecks(checks);  // nothing loaded at all
}

// ---- release -------------------------------------------------------------------------------

TEST_F(DevicesFileTest, SpiReleaseFreesTheSupportedTableOnly) {
    ASSERT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", Header(2, 2) + kSupportedEntry + kHistoricalEntry).c_str()), 0u);
    SpiRelease();
    EXPECT_EQ(g_pSupportedDevices, nullptr);
    EXPECT_EQ(g_NumSupportedDevices, 0u);
    EXPECT_EQ(Historical().size(), 1u);
    // The flag tells that a binary file was loaded, not that the supported table still exists;
    // check the pointer or count for that.
    EXPECT_EQ(g_VsccTableCreated, 1);
}

TEST_F(DevicesFileTest, UninitializeVsccCheckOnlyAfterABinaryLoad) {
    // Puts non-zero values in the controller state, so that clearing it can be seen.
    const auto setController = [] {
        g_NumInstalledDevices = 2;
        g_UseHwSequencing = 1;
        g_DescriptorValid = 1;
        g_RegisterBase = 0xFED1F800;
        g_HwSequencingAvail = 1;
    };
    setController();
    ASSERT_EQ(SpiLoadDevicesFile(Write("Kozlist.txt", "KZ25Q32,0xEF4016,33554432,4096,0x20,64,1\n").c_str()), 0u);
    // A text load leaves g_VsccTableCreated at 0, so this call must keep both the table and the
    // controller state.
    UninitializeVsccCheck();
    EXPECT_EQ(g_NumSupportedDevices, 1u);
    EXPECT_EQ(g_NumInstalledDevices, 2u);
    EXPECT_EQ(g_RegisterBase, 0xFED1F800u);

    // The controller values set above are still in place, so the same call now has something to
    // clear; only the kind of file loaded has changed.
    ASSERT_EQ(SpiLoadDevicesFile(Write("kozdata.bin", Header(2, 2) + kSupportedEntry + kHistoricalEntry).c_str()), 0u);
    UninitializeVsccCheck();
    EXPECT_EQ(g_pSupportedDevices, nullptr);
    EXPECT_EQ(g_pHistoricalDevices, nullptr);
    EXPECT_EQ(g_NumSupportedDevices + g_NumHistoricalDevices, 0u);
    EXPECT_EQ(g_NumInstalledDevices, 0u);
    EXPECT_EQ(g_UseHwSequencing, 0);
    EXPECT_EQ(g_DescriptorValid, 0);
    EXPECT_EQ(g_RegisterBase, 0u);
    EXPECT_EQ(g_HwSequencingAvail, 0);
    EXPECT_EQ(g_VsccTableCreated, 0);
}

}  // namespace
