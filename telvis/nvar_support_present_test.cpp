/*
 * Pins down what the nvar presenters print, return, store in a record and write to a file for one
 * variable's bytes. A test copies a row from gNvars or builds one by hand, then hands it with raw
 * bytes to VarDisplayCompare, whose kind argument selects the presenter, or calls the presenter
 * directly. Console output is captured and compared as plain text, while the result code is
 * checked inside the captured call: 2 for shown or written, 3 for a match, 4 for a mismatch, 5 for
 * retrieved. The verbose setting and gVarFileHandle are shared state, so the fixture resets the
 * units around each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/display.h"
#include "common/test_console.h"
#include "telvis/nvar_support.h"
#include "telvis/telvis_test_support.h"

namespace {

using telvis_test::Bytes;

// A private copy of the table's row `name`, as a lookup hands it out.
_NVAR_SUPPORT_ENTRY Row(std::string_view name) {
    for (const _NVAR_SUPPORT_ENTRY& row : gNvars) {
        if (name == row.Name) return row;
    }
    // An unknown name fails the test but still yields a zeroed row, so the caller runs on and its
    // later expectations may fail as well.
    ADD_FAILURE() << "no row " << name;
    return {};
}

// A row of no table entry: a binary value of `size` bytes without a list.
_NVAR_SUPPORT_ENTRY Binary(UINT32 size) {
    // The empty braces leave ValueList null and ValueMask 0. The Binary(1) case further down
    // expects 7F to be shown whole, so a zero mask must not wipe a value that has no list.
    _NVAR_SUPPORT_ENTRY row{};
    std::strcpy(row.Name, "Hand Made");
    row.Size = size;
    return row;
}

// The console text of `call`, without the colour escapes.
template <typename Call>
std::string Shown(Call call) {
    return StripEscapes(telvis_test::Printed(call));
}

// Takes the row by value so that a temporary from Row() has an address to pass on. It also checks
// that the display kind returns 2, whatever text comes out.
std::string Displayed(_NVAR_SUPPORT_ENTRY row, const Bytes& data) {
    return Shown([&] { EXPECT_EQ(VarDisplayCompare(&row, data.data(), data.size(), NvarDisplay, nullptr, 0), 2u); });
}

// Byte i holds i, so a dumped byte tells its own offset. The cast wraps the value: byte 255 is FF
// and byte 256 is 00 again.
Bytes Counting(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The labels of a hex dump, in order.
std::vector<std::string> Labels(const std::string& dump) {
    std::vector<std::string> labels;
    // A match starts at the newline, so the six characters of a label such as 0x0010 begin three
    // places later. The search resumes one past the match, or it would find the same row forever.
    for (size_t at = dump.find("\n  0x"); at != std::string::npos; at = dump.find("\n  0x", at + 1)) {
        labels.push_back(dump.substr(at + 3, 6));
    }
    return labels;
}

// Eleven characters without a NUL, so a presenter that looked for a terminator instead of obeying
// the length would run past the end. Passing length 5 makes it Hello.
const Bytes kHelloWorld = {'H', 'e', 'l', 'l', 'o', ' ', 'W', 'o', 'r', 'l', 'd'};

// Resets both before and after a test, so neither a setting left by an earlier test nor one left
// by this test, such as an open variable file, can change another test's output.
class NvarPresentTest : public testing::Test {
public:
    NvarPresentTest() { ResetUnits(); }
    ~NvarPresentTest() override { ResetUnits(); }

    static void ResetUnits() {
        display_testing::ResetState();
        nvar_support_testing::ResetState();
    }
};

TEST_F(NvarPresentTest, DisplayShowsListTextsNumbersAndTexts) {
    _NVAR_SUPPORT_ENTRY xbnAnyBits = Row("Corva(R) XBN Supported");
    // The row's own mask turns 02 into 00, which reads Disabled. With FF the 02 survives, and
    // since the list has no word for it, the bare number is expected.
    xbnAnyBits.ValueMask = 0xFF;
    _NVAR_SUPPORT_ENTRY listedWide = Row("Corva(R) XBN Supported");
    // The value is now two bytes wide, but a row with a list is still presented by its first byte,
    // so the FF that follows must not show.
    listedWide.Size = 2;
    // Up to four bytes without a list are also read as a little-endian number: 34 12 gives 0x1234,
    // and the three bytes 56 34 12 get a zero top byte and give 0x00123456. A single byte and the
    // six-byte value carry no such number, and the six-byte row ends in a space.
    const struct {
        _NVAR_SUPPORT_ENTRY row;
        Bytes data;
        std::string shown;
    } cases[] = {
        {Row("Corva(R) XBN Supported"), {0x01}, "Value: Enabled / 01\n\n"},
        // The mask keeps bit 0 only, so 02 reads as 00.
        {Row("Corva(R) XBN Supported"), {0x02}, "Value: Disabled / 00\n\n"},
        {xbnAnyBits, {0x02}, "Value: 02\n\n"},
        {Row("WLAN Power Well"), {0x83}, "Value: ZELM Well / 83\n\n"},
        {Row("WLAN Power Well"), {0x85}, "Value: 85\n\n"},
        {Row("WLAN Power Well"), {0x81}, "Value: 81\n\n"},
        {listedWide, {0x01, 0xFF}, "Value: Enabled / 01\n\n"},
        {Binary(1), {0x7F}, "Value: 7F\n\n"},
        {Row("Config Server IPv6/IPv4 Port"), {0x34, 0x12}, "Value: 34 12 (0x1234)\n\n"},
        {Row("OEM Tag"), {0x78, 0x56, 0x34, 0x12}, "Value: 78 56 34 12 (0x12345678)\n\n"},
        {Row("OEM Tag"), {0x56, 0x34, 0x12}, "Value: 56 34 12 (0x00123456)\n\n"},
        {Binary(6), {1, 2, 3, 4, 5, 6}, "Value: 01 02 03 04 05 06 \n\n"},
        // A text ends at its length even when no NUL follows.
        {Row("Host Name"), kHelloWorld, "Value: Hello World\n\n"},
        {Row("Host Name"), {'H', 'e', 'l', 'l', 'o', 0, 'X'}, "Value: Hello\n\n"},
        {Row("Host Name"), {0, 'X'}, "Value: \"\"\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Displayed(c.row, c.data), c.shown) << c.row.Name;
    }
    _NVAR_SUPPORT_ENTRY host = Row("Host Name");
    const std::string shown =
        Shown([&] { EXPECT_EQ(VarDisplayToScreen(&host, kHelloWorld.data(), 5), NVAR_RESULT_SHOWN); });
    EXPECT_EQ(shown, "Value: Hello\n\n");
    // A value of no bytes still prints the heading and the closing blank line.
    _NVAR_SUPPORT_ENTRY nothing = Binary(0);
    EXPECT_EQ(Shown([&] { VarDisplayToScreen(&nothing, kHelloWorld.data(), 0); }), "Value: \n\n");
}

TEST_F(NvarPresentTest, LongValuesAreDumpedSixteenBytesARow) {
    const std::string blank = "   ";
    std::string lastRow;
    for (int i = 0x20; i < 0x28; ++i) {
        // Two hex digits, a space and the NUL fill the four characters exactly.
        char cell[4];
        std::snprintf(cell, sizeof cell, "%02X ", i);
        lastRow += cell;
    }
    // Forty bytes make two full rows and one of eight, 20 to 27. The eight missing cells are
    // padded with three spaces each, so the last row is as wide as the others.
    for (int i = 0; i < 8; ++i) lastRow += blank;
    const std::string expected =
        "Value: \n"
        "\n  0x0000 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
        "\n  0x0010 : 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
        "\n  0x0020 : " +
        lastRow + "\n\n";
    EXPECT_EQ(Displayed(Row("PETS over PLDM"), Counting(40)), expected);

    // The labels wrap at 256.
    const Bytes long272 = Counting(272);
    // 272 bytes make 17 rows, one more than fits below the wrap: row 15 starts at 240 and reads
    // 0x00F0, row 16 starts at 256 and reads 0x0000.
    const std::vector<std::string> labels = Labels(Shown([&] { NvarDisplayBuffer(long272.data(), 272, 0); }));
    ASSERT_EQ(labels.size(), 17u);
    EXPECT_EQ(labels[1], "0x0010");
    EXPECT_EQ(labels[15], "0x00F0");
    EXPECT_EQ(labels[16], "0x0000");

    // A dump from an offset labels its later rows from there and shows the bytes from there.
    const Bytes data = Counting(40);
    // Seventeen bytes from offset 8 cover bytes 08 to 18. The first row is labelled 0x0000 despite
    // the offset, while the second is labelled 8 + 16 = 0x0018 and holds one byte and fifteen
    // blank cells.
    EXPECT_EQ(Shown([&] { NvarDisplayBuffer(data.data(), 17, 8); }),
              "\n\n  0x0000 : 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 "
              "\n  0x0018 : 18 " +
                  std::string(15 * 3, ' ') + "\n");
    // Neither a zero length nor a null buffer prints anything, not even the newlines that frame a
    // dump.
    EXPECT_EQ(Shown([&] {
                  NvarDisplayBuffer(data.data(), 0, 0);
                  NvarDisplayBuffer(nullptr, 16, 0);
              }),
              "");
}

TEST_F(NvarPresentTest, HashedAndEncryptedValuesCarryTheNote) {
    const std::string note = "\nDisplayed NVAR value is encrypted.\n\n";
    std::string row;
    for (int i = 0; i < 16; ++i) row += "AB ";
    // The dump ends with its own newline and the note opens with another, so a blank line
    // separates them.
    EXPECT_EQ(Displayed(Row("ZRPkPassword"), Bytes(32, 0xAB)),
              "Value: \n\n  0x0000 : " + row + "\n  0x0010 : " + row + "\n" + note);
    // Only the ending is checked here, which ties the note to this row without fixing the layout
    // of its 80 bytes. The Host Name check then shows that an ordinary text goes without the note.
    const std::string encrypted = Displayed(Row("GPIO"), Bytes(80, 0x01));
    EXPECT_TRUE(encrypted.ends_with("\n" + note)) << encrypted;
    EXPECT_EQ(Displayed(Row("Host Name"), kHelloWorld).find("encrypted"), std::string::npos);
}

TEST_F(NvarPresentTest, DispatchRefusesNullsAndUnknownKinds) {
    _NVAR_SUPPORT_ENTRY row = Row("Corva(R) XBN Supported");
    const UINT8 one = 0x01;
    // A null row or null data gives 0 through the dispatcher, while an unknown kind or a missing
    // record gives 1. The null check belongs to the dispatcher: VarRetrieveData called directly
    // with neither data nor record returns 1. None of these calls may print.
    EXPECT_EQ(Shown([&] {
                  EXPECT_EQ(VarDisplayCompare(&row, &one, 1, static_cast<_NVAR_OUTPUT_KIND>(5), nullptr, 0), 1u);
                  EXPECT_EQ(VarDisplayCompare(&row, nullptr, 1, NvarDisplay, nullptr, 0), 0u);
                  EXPECT_EQ(VarDisplayCompare(nullptr, &one, 1, NvarDisplay, nullptr, 0), 0u);
                  EXPECT_EQ(VarDisplayCompare(&row, &one, 1, NvarRetrieve, nullptr, 0), 1u);
                  EXPECT_EQ(VarDisplayCompare(&row, nullptr, 1, NvarRetrieve, nullptr, 0), 0u);
                  EXPECT_EQ(VarRetrieveData(&row, nullptr, 1, nullptr), 1u);
              }),
              "");
}

// The record after kind 4 from a record whose every byte was `fill`.
_NVAR_VALUE_RECORD Retrieved(_NVAR_SUPPORT_ENTRY row, const Bytes& data, UINT8 fill = 0) {
    _NVAR_VALUE_RECORD record;
    // The fill makes untouched members visible: a byte that still holds EE after the call was not
    // written by the retrieval.
    std::memset(&record, fill, sizeof record);
    // The 4 is not the record's size and does not limit the copy, since a 40-byte value is
    // expected in Text further down. Retrieving must also leave the console empty.
    EXPECT_EQ(
        Shown([&] { EXPECT_EQ(VarDisplayCompare(&row, data.data(), data.size(), NvarRetrieve, &record, 4), 5u); }), "");
    return record;
}

TEST_F(NvarPresentTest, RetrieveFillsTheRecordAGetterReads) {
    const _NVAR_VALUE_RECORD listed = Retrieved(Row("Corva(R) XBN Supported"), {0x01}, 0xEE);
    EXPECT_EQ(listed.Kind, NVAR_VALUE_TEXT);
    EXPECT_EQ(listed.Length, 1);
    EXPECT_EQ(listed.Raw[0], 0x01);
    // The record started as EE throughout, so all 512 bytes of Text were cleared. A value the list
    // names is handed over in Raw, and its word is not copied.
    EXPECT_EQ(std::string(listed.Text, sizeof listed.Text), std::string(512, '\0'));

    _NVAR_SUPPORT_ENTRY xbnAnyBits = Row("Corva(R) XBN Supported");
    xbnAnyBits.ValueMask = 0xFF;
    const _NVAR_VALUE_RECORD unnamed = Retrieved(xbnAnyBits, {0x02});
    EXPECT_EQ(unnamed.Kind, NVAR_VALUE_TEXT);
    EXPECT_EQ(unnamed.Raw[0], 0x02);
    // Text receives the raw byte 02 here, not the printable digits, which tells a reader that the
    // list had no word for the value.
    EXPECT_EQ(unnamed.Text[0], 0x02);

    const _NVAR_VALUE_RECORD plain = Retrieved(Binary(1), {0x7F}, 0xEE);
    // A single byte without a list sets Raw but leaves Kind as it was, so a caller that reads Kind
    // must initialise the record first.
    EXPECT_EQ(plain.Kind, 0xEE);
    EXPECT_EQ(plain.Raw[0], 0x7F);

    // A list value wider than a byte keeps its first byte.
    const _NVAR_VALUE_RECORD field = Retrieved(Row("Error Enforcement Policy"), {0x03, 0x00});
    EXPECT_EQ(field.Kind, NVAR_VALUE_TEXT);
    EXPECT_EQ(field.Length, 2);
    EXPECT_EQ(field.Raw[0], 0x03);
    EXPECT_EQ(field.Text[0], 0);

    const _NVAR_VALUE_RECORD word = Retrieved(Row("Config Server IPv6/IPv4 Port"), {0x34, 0x12});
    EXPECT_EQ(word.Kind, NVAR_VALUE_BINARY);
    EXPECT_EQ(word.Raw[0], 0x34);
    EXPECT_EQ(word.Raw[1], 0x12);
    const _NVAR_VALUE_RECORD three = Retrieved(Row("OEM Tag"), {0x56, 0x34, 0x12}, 0xEE);
    EXPECT_EQ(three.Kind, NVAR_VALUE_BINARY);
    // The fourth byte is 00 although the record was filled with EE, so a three-byte value is
    // widened with a zero and can be read as four bytes.
    EXPECT_EQ(Bytes(three.Raw, three.Raw + 4), (Bytes{0x56, 0x34, 0x12, 0x00}));
    const _NVAR_VALUE_RECORD six = Retrieved(Binary(6), {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(six.Kind, NVAR_VALUE_BINARY);
    EXPECT_EQ(Bytes(six.Text, six.Text + 7), (Bytes{1, 2, 3, 4, 5, 6, 0}));

    const _NVAR_VALUE_RECORD dump = Retrieved(Row("PETS over PLDM"), Counting(40), 0xEE);
    EXPECT_EQ(dump.Kind, 0xEE);
    EXPECT_EQ(dump.Length, 40);
    // The 41st byte is still EE: a long value is copied without a terminator or clearing, and Kind
    // is not set either. Length is what tells where the bytes end.
    EXPECT_EQ(Bytes(dump.Text, dump.Text + 41), [] {
        Bytes expected = Counting(40);
        expected.push_back(0xEE);
        return expected;
    }());
}

TEST_F(NvarPresentTest, RetrieveTakesATextUpToItsLength) {
    _NVAR_SUPPORT_ENTRY host = Row("Host Name");
    _NVAR_VALUE_RECORD record;
    std::memset(&record, 0xEE, sizeof record);
    // The 5 returned is the result code and not the length, as the two-byte value below returns 5
    // too.
    EXPECT_EQ(VarRetrieveData(&host, kHelloWorld.data(), 5, &record), 5u);
    EXPECT_EQ(record.Kind, NVAR_VALUE_TEXT);
    EXPECT_EQ(record.Length, 5);
    EXPECT_STREQ(record.Text, "Hello");

    const _NVAR_VALUE_RECORD empty = Retrieved(host, {0, 'X'}, 0xEE);
    EXPECT_EQ(empty.Kind, NVAR_VALUE_TEXT);
    EXPECT_EQ(empty.Length, 0);
    EXPECT_STREQ(empty.Text, "");

    // At most 511 characters and the NUL.
    const _NVAR_VALUE_RECORD full = Retrieved(host, Bytes(600, 'a'), 0xEE);
    // Length keeps the low eight bits of the full length, 600 - 512 = 88, and not the 511
    // characters stored. For a long text the NUL marks the end, not Length.
    EXPECT_EQ(full.Length, 600 % 256);
    EXPECT_EQ(std::string(full.Text), std::string(511, 'a'));
}

// Builds the expected mismatch report. The callers supply the spaces, quotes and newlines around
// both values, because these differ between list values, texts and binaries; what ends in its own
// newline, which gives the blank line before Expecting.
std::string Report(std::string_view name, std::string_view what, std::string_view expecting,
                   std::string_view returned) {
    return "\nVariable: \"" + std::string(name) + "\"\n" + std::string(what) + "\nExpecting:" + std::string(expecting) +
           "\nFW Returned:" + std::string(returned);
}

TEST_F(NvarPresentTest, TextCompareGoesByTheListTexts) {
    _NVAR_SUPPORT_ENTRY row = Row("Corva(R) XBN Supported");
    const UINT8 one = 0x01;
    // The string passes through the dispatcher's untyped data argument, hence the const_cast, with
    // a size of 0 because its NUL ends it.
    const auto compare = [&](const char* expected, UINT32 result) {
        return Shown([&] {
            EXPECT_EQ(VarDisplayCompare(&row, &one, 1, NvarCompareString, const_cast<char*>(expected), 0), result)
                << expected;
        });
    };
    // A value matches by its word regardless of case, and equally by its number written as text. A
    // different word of the list and a word not in it give the same kind of report.
    EXPECT_EQ(compare("enabled", 3), "");
    EXPECT_EQ(compare("01", 3), "");
    EXPECT_EQ(compare("Disabled", 4),
              Report("Corva(R) XBN Supported", "Data Mismatch!\n", " \"Disabled\"\n", "Enabled / 01\n"));
    EXPECT_EQ(compare("Maybe", 4),
              Report("Corva(R) XBN Supported", "Data Mismatch!\n", " \"Maybe\"\n", "Enabled / 01\n"));

    _NVAR_SUPPORT_ENTRY wlan = Row("WLAN Power Well");
    const UINT8 unnamed = 0x81;
    // 81 has no word in the list, so the report shows the bare number where a named value reads
    // like Enabled / 01.
    EXPECT_EQ(Shown([&] { EXPECT_EQ(VarCompareString(&wlan, &unnamed, 1, "ZELM Well"), 4u); }),
              Report("WLAN Power Well", "Data Mismatch!\n", " \"ZELM Well\"\n", "81\n"));
}

TEST_F(NvarPresentTest, TextCompareOfTextsHashesAndBinaries) {
    _NVAR_SUPPORT_ENTRY host = Row("Host Name");
    EXPECT_EQ(Shown([&] {
                  // The stored length bounds the comparison: five bytes match HELLO, yet the same
                  // five do not match the longer Hello World below, so a mere prefix is a
                  // mismatch.
                  EXPECT_EQ(VarCompareString(&host, kHelloWorld.data(), 5, "HELLO"), 3u);
                  EXPECT_EQ(VarCompareString(&host, kHelloWorld.data(), kHelloWorld.size(), "hello world"), 3u);
              }),
              "");
    EXPECT_EQ(Shown([&] { EXPECT_EQ(VarCompareString(&host, kHelloWorld.data(), 5, "Hello World"), 4u); }),
              Report("Host Name", "Data Mismatch!\n", " \"Hello World\"\n", " \"Hello\"\n"));

    _NVAR_SUPPORT_ENTRY port = Row("Config Server IPv6/IPv4 Port");
    const Bytes word = {0x34, 0x12};
    // The digits 3412 are not parsed into bytes, so they do not match the stored 34 12, and the
    // report repeats them without quotes.
    EXPECT_EQ(Shown([&] { EXPECT_EQ(VarCompareString(&port, word.data(), 2, "3412"), 4u); }),
              Report("Config Server IPv6/IPv4 Port", "Data Mismatch!\n", " 3412\n", "34 12 \n"));

    // Only the hash is kept: a text compares against the unset value.
    _NVAR_SUPPORT_ENTRY password = Row("ZRPkPassword");
    const Bytes unset(32, 0);
    // A match here means that the stored hash is 32 zero bytes. The text itself is not hashed, so
    // with a set hash the report below lists zeros as expected.
    EXPECT_EQ(Shown([&] { EXPECT_EQ(VarCompareString(&password, unset.data(), 32, "secret"), 3u); }), "");
    const Bytes hash(32, 0x5A);
    const std::string report = Shown([&] { EXPECT_EQ(VarCompareString(&password, hash.data(), 32, "secret"), 4u); });
    EXPECT_TRUE(report.starts_with("\nVariable: \"ZRPkPassword\"\nData Mismatch!\n\nExpecting:\n\n  0x0000 : 00 00 "))
        << report;
    EXPECT_NE(report.find("\nFW Returned:\n\n  0x0000 : 5A 5A "), std::string::npos) << report;
    // Both the expected and the returned value are 32 bytes, so the second dump row appears once
    // for each.
    EXPECT_EQ(Occurrences(report, "\n  0x0010 : "), 2u);
}

TEST_F(NvarPresentTest, ByteCompareReportsSizeAndDataMismatches) {
    _NVAR_SUPPORT_ENTRY port = Row("Config Server IPv6/IPv4 Port");
    const Bytes word = {0x34, 0x12};
    const auto compare = [&](const Bytes& expected, UINT32 result) {
        Bytes copy = expected;
        return Shown([&] {
            EXPECT_EQ(VarDisplayCompare(&port, word.data(), 2, NvarCompareData, copy.data(), copy.size()), result);
        });
    };
    EXPECT_EQ(compare({0x34, 0x12}, 3), "");
    // A match is silent by default; the line that confirms it appears only in verbose mode.
    SetVerbose(1);
    EXPECT_EQ(compare({0x34, 0x12}, 3), "\nVariable: \"Config Server IPv6/IPv4 Port\"\nData match!\n");
    SetVerbose(0);
    // The first two bytes agree, so the size must be compared before the data to get this report.
    EXPECT_EQ(compare({0x34, 0x12, 0x56}, 4),
              Report("Config Server IPv6/IPv4 Port", "Data Size Mismatch!\n", "34 12 56 \n", "34 12 \n"));
    EXPECT_EQ(compare({0x34, 0x13}, 4),
              Report("Config Server IPv6/IPv4 Port", "Data Mismatch!\n", "34 13 \n", "34 12 \n"));

    _NVAR_SUPPORT_ENTRY empty = Binary(0);
    // Two values of no bytes have nothing to differ in and count as a match.
    EXPECT_EQ(VarCompareData(&empty, word.data(), 0, word.data(), 0), 3u);
}

TEST_F(NvarPresentTest, ByteCompareOfAHashTakesThirtyTwoBytes) {
    _NVAR_SUPPORT_ENTRY password = Row("ZRPkPassword");
    const Bytes hash = Counting(32);
    Bytes other = hash;
    // The difference sits in the last byte, so a comparison that stopped short of 32 bytes would
    // wrongly report a match.
    other[31] = 0xFF;
    EXPECT_EQ(Shown([&] {
                  EXPECT_EQ(VarCompareData(&password, hash.data(), 32, hash.data(), 32), 3u);
                  // Sixteen equal bytes are still a mismatch, as a hash must be 32 long, and this
                  // refusal prints no report.
                  EXPECT_EQ(VarCompareData(&password, hash.data(), 16, hash.data(), 16), 4u);
              }),
              "");
    const std::string mismatch =
        Shown([&] { EXPECT_EQ(VarCompareData(&password, hash.data(), 32, other.data(), 32), 4u); });
    EXPECT_TRUE(mismatch.starts_with("\nVariable: \"ZRPkPassword\"\nData Mismatch!\n\nExpecting:\n\n  0x0000 : 00 01 "))
        << mismatch;
    EXPECT_NE(mismatch.find("1E FF \n\nFW Returned:\n\n  0x0000 : 00 01 "), std::string::npos) << mismatch;
    EXPECT_TRUE(mismatch.ends_with("1E 1F \n")) << mismatch;

    const std::string size = Shown([&] { EXPECT_EQ(VarCompareData(&password, hash.data(), 32, other.data(), 4), 4u); });
    EXPECT_TRUE(
        size.starts_with("\nVariable: \"ZRPkPassword\"\nData Size Mismatch!\n\nExpecting:00 01 02 03 \n"
                         "\nFW Returned:\n\n  0x0000 : 00 01 "))
        << size;
    // The four expected bytes are printed inline and only the stored hash is dumped, so the second
    // dump row appears once.
    EXPECT_EQ(Occurrences(size, "\n  0x0010 : "), 1u);
}

// The variable file's content after the writes of `write`.
template <typename Write>
std::string Written(Write write) {
    gVarFileHandle = std::tmpfile();
    EXPECT_NE(gVarFileHandle, nullptr);
    if (gVarFileHandle == nullptr) return {};
    EXPECT_EQ(Shown(write), "");
    // The writes leave the position at the end of the file, and C requires repositioning before a
    // stream is read after writing.
    std::rewind(gVarFileHandle);
    std::string content;
    std::array<char, 256> chunk{};
    for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), gVarFileHandle)) > 0;)
        content.append(chunk.data(), got);
    // Puts gVarFileHandle back to its unopened state, which the final VarWriteToFile check of the
    // next test depends on.
    nvar_support_testing::ResetState();
    return content;
}

TEST_F(NvarPresentTest, FileWriteNamesEachValueOnItsLine) {
    _NVAR_SUPPORT_ENTRY xbn = Row("Corva(R) XBN Supported");
    _NVAR_SUPPORT_ENTRY xbnAnyBits = xbn;
    xbnAnyBits.ValueMask = 0xFF;
    _NVAR_SUPPORT_ENTRY host = Row("Host Name");
    _NVAR_SUPPORT_ENTRY port = Row("Config Server IPv6/IPv4 Port");
    const UINT8 one = 0x01;
    const UINT8 two = 0x02;
    const Bytes word = {0x34, 0x12};
    const std::string content = Written([&] {
        const auto write = [](_NVAR_SUPPORT_ENTRY& row, const UINT8* data, UINT32 length) {
            EXPECT_EQ(VarDisplayCompare(&row, data, length, NvarWriteToFile, nullptr, 0), 2u);
        };
        write(xbn, &one, 1);
        write(xbnAnyBits, &two, 1);
        write(host, kHelloWorld.data(), 5);
        // A single byte is written as hex even for a text row, so H becomes 48. The five-byte text
        // above stays text and is followed by an empty line.
        write(host, kHelloWorld.data(), 1);
        write(port, word.data(), 2);
    });
    EXPECT_EQ(content,
              "\"Corva(R) XBN Supported\" = Enabled\n"
              "\"Corva(R) XBN Supported\" = 02\n"
              "\"Host Name\" = Hello\n\n"
              "\"Host Name\" = 48\n"
              "\"Config Server IPv6/IPv4 Port\" = 34 12 \n");

    // Nobody opened the file.
    EXPECT_EQ(VarWriteToFile(&xbn, &one, 1), 1u);
}

}  // namespace
