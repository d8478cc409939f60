/*
 * Runs the decoders on hand-made records and checks three things: the result code, the exact
 * console text and the record a getter receives. Row copies a table row, Decode calls its handler
 * on a buffer of just the length handed over, and Retrieved and Shown wrap that for the two
 * commonest kinds. The fixtures reset the units around each test, as the decoders print through
 * shared console settings and fill shared tables. KernelFilesTest adds a simulated machine whose
 * kernel client serves files, for the decoder that reads other variables by itself and for
 * retrieval by name from end to end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/nvar_support.h"
#include "telvis/telvis_reset_test_support.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using telvis_test::Bytes;
using telvis_test::HasErrorLine;

using telvis_test::ResetUnits;

// The private copy of the row a lookup would hand its handler.
_NVAR_SUPPORT_ENTRY Row(const std::string& name) {
    // Returns a copy because handlers rewrite the row's size, flags and list; working on gNvars
    // itself would carry one test's changes into the next.
    for (const _NVAR_SUPPORT_ENTRY& row : gNvars) {
        if (name == row.Name) return row;
    }
    // Records the failure without ending the test, which is why an empty row still has to be
    // returned.
    ADD_FAILURE() << "no row " << name;
    return {};
}

// What one handler call gave back and what it printed, kept together so that a test can check both
// from a single run.
struct Outcome {
    UINT32 result = 0;
    std::string output;
};

// The row's handler on `data`, with what it printed (colour escapes dropped).
Outcome Decode(_NVAR_SUPPORT_ENTRY& entry, const Bytes& data, _NVAR_OUTPUT_KIND kind, void* text = nullptr,
               UINT32 extra = 0, UINT32 length = UINT32(-1)) {
    // UINT32(-1) stands for "as long as the data". Passing another length makes a record look cut
    // short, or empty while its pointer is still valid.
    Outcome out;
    const UINT32 handed = length == UINT32(-1) ? static_cast<UINT32>(data.size()) : length;
    // Exactly the bytes handed over, so that the sanitizer build sees a read past them.
    std::unique_ptr<UINT8[]> exact;
    // Empty `data` hands over a null pointer, while a length of 0 with data present hands over a
    // valid one-byte buffer. The two reach different checks in the decoders.
    if (!data.empty()) {
        exact = std::make_unique<UINT8[]>(std::max<UINT32>(handed, 1));
        std::copy_n(data.begin(), std::min<size_t>(handed, data.size()), exact.get());
    }
    // The handler's result is assigned inside the captured call, so both halves of the outcome
    // come from the same run.
    out.output = StripEscapes(
        telvis_test::Printed([&] { out.result = entry.Handler(&entry, exact.get(), handed, kind, text, extra); }));
    return out;
}

// The record starts zeroed, so a Kind or Raw byte still at 0 afterwards means the decoder did not
// fill it.
_NVAR_VALUE_RECORD Retrieved(const std::string& name, const Bytes& data, UINT32* result = nullptr) {
    _NVAR_SUPPORT_ENTRY entry = Row(name);
    _NVAR_VALUE_RECORD record{};
    const Outcome out = Decode(entry, data, NvarRetrieve, &record, 4);
    if (result != nullptr) *result = out.result;
    return record;
}

std::string Shown(const std::string& name, const Bytes& data) {
    _NVAR_SUPPORT_ENTRY entry = Row(name);
    return Decode(entry, data, NvarDisplay).output;
}

// Lays a word out low byte first, the order the decoders read: bit 12 becomes bit 4 of byte 1, and
// bit 31 becomes bit 7 of byte 3.
Bytes Word(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

class DecodersTest : public testing::Test {
protected:
    DecodersTest() {
        // Done before and after each test, so that neither state from earlier tests nor changes
        // made here leak across.
        ResetUnits();
        // The size complaints and the GUID match lines are printed at verbose level and are part
        // of the expected output.
        SetVerbose(1);
    }
    ~DecodersTest() override { ResetUnits(); }
};

// ---- bit fields -------------------------------------------------------------------------

TEST_F(DecodersTest, EachRuleRowReadsItsOwnBitOfTheRecord) {
    // Bit numbers count through the whole 32-bit word, so row "WEKT Supported" with 12 checks a
    // field declared as byte 1, shift 4.
    struct RuleRow {
        const char* name;
        int bit;
    };
    const RuleRow rows[] = {
        {"Corva(R) BRX Supported", 0},
        {"Manageability Application Supported", 2},
        {"Corva(R) Tiravel", 4},
        {"WEKT Supported", 12},
        {"Corva(R) ZELM Network Services Supported", 16},
        {"KVM Redirection Supported", 18},
        {"Firmware Jorvane", 20},
        {"Transport Layer Security Supported", 21},
        {"Enable Near Field Communication", 31},
        {"Manageability Application initial power-up state", 2},
        {"Corva(R) XBN initial power-up state", 29},
    };
    for (const RuleRow& row : rows) {
        // Each row is tried with the bit of each row in the list, which would expose two rows with
        // swapped decoders.
        for (const RuleRow& other : rows) {
            UINT32 result = 0;
            const _NVAR_VALUE_RECORD record = Retrieved(row.name, Word(1u << other.bit), &result);
            EXPECT_EQ(result, NVAR_RESULT_FILLED) << row.name;
            EXPECT_EQ(record.Kind, NVAR_VALUE_TEXT) << row.name;
            EXPECT_EQ(record.Length, 1) << row.name;
            // The bits are compared, not the rows, because two rows share bit 2 and must both read
            // 1 there.
            EXPECT_EQ(record.Raw[0], other.bit == row.bit ? 1 : 0) << row.name << " with bit " << other.bit;
        }
        // The opposite test: all bits set except the row's own must still read 0.
        EXPECT_EQ(Retrieved(row.name, Word(~(1u << row.bit))).Raw[0], 0) << row.name;
    }
    // The rows keep their lists: "Yes" is 00 in this one.
    EXPECT_EQ(Shown("Corva(R) ZELM Network Services Supported", Word(1)), "Value: Yes / 00\n\n");
    // The same word gives 1 for this row, which reads bit 0, and 0 for the row above, which reads
    // bit 16. Both show "Yes", so the meaning of a raw value belongs to the row and not to the
    // decoder.
    EXPECT_EQ(Shown("Corva(R) BRX Supported", Word(1)), "Value: Yes / 01\n\n");
}

TEST_F(DecodersTest, EveryBitFieldTakesItsBitsOfItsByte) {
    // Repeats the declared place of each field independently of the decoders' own table, so a
    // changed number there shows up here.
    struct Field {
        NVAR_HANDLER decoder;
        const char* name;
        uint8_t byte, low, width;
    };
    const Field fields[] = {
        {Field_SecureBootCommit, "SecureBootCommit", 0, 0, 1},
        {Field_KmId, "KmId", 0, 2, 4},
        {Field_Enf, "Enf", 0, 0, 2},
        {Field_PerformVerifiedBootEnabled, "PerformVerifiedBootEnabled", 0, 1, 1},
        {Field_PerformMeasuredBootEnabled, "PerformMeasuredBootEnabled", 0, 0, 1},
        {Field_ProtectBiosEnvEnabled, "ProtectBiosEnvEnabled", 0, 3, 1},
        {Field_DisableBspInit, "DisableBspInit", 0, 2, 1},
        {Field_DisableCpuDebug, "DisableCpuDebug", 0, 1, 1},
        {Field_ForceBootPolicyEnabled, "ForceBootPolicyEnabled", 0, 0, 1},
        {Field_ZelmAutoBistEnable, "ZelmAutoBistEnable", 0, 0, 1},
        {Field_BiosSecure, "BiosSecure", 2, 0, 1},
        {Field_BiosPause, "BiosPause", 0, 4, 1},
        {Field_BiosSetup, "BiosSetup", 0, 3, 1},
        {Field_BiosReflash, "BiosReflash", 0, 2, 1},
        {Field_Xbn, "Xbn", 3, 5, 1},
        {Field_MngApps, "MngApps", 0, 2, 1},
        {Field_Touch, "Touch", 0, 4, 1},
        {Field_Nfc, "Nfc", 3, 7, 1},
        {Field_mDNSProxy, "mDNSProxy", 3, 6, 1},
        {Field_Tls, "Tls", 2, 5, 1},
        {Field_Kvm, "Kvm", 2, 2, 1},
        {Field_Ipv6, "Ipv6", 2, 1, 1},
        {Field_Wek, "Wek", 1, 4, 1},
        {Field_Brx, "Brx", 0, 2, 1},
        {Field_MngFull, "MngFull", 0, 0, 1},
        {Field_Hap, "Hap", 2, 0, 1},
        {Field_Zelmjoq, "Zelmjoq", 2, 4, 1},
    };
    // A one-byte row without a list leaves the value in Raw[0] alone.
    _NVAR_SUPPORT_ENTRY plain{};
    // The handler is called directly here with this bare row, so no table entry influences the
    // value.
    plain.Size = 1;
    for (const Field& f : fields) {
        // The field's mask at its place in the byte: width 4 at bit 2 gives 0x3C, and its
        // complement below is 0xC3.
        const uint8_t bits = static_cast<uint8_t>(((1u << f.width) - 1u) << f.low);
        // Four bytes are enough, since the highest byte index among the fields is 3.
        Bytes only(4, 0);
        only[f.byte] = bits;
        Bytes others(4, 0xFF);
        others[f.byte] = static_cast<uint8_t>(~bits);
        // The first record sets just the field and must read all ones, 15 for a width of 4; the
        // second sets everything around it and must read 0. Together they fix byte, shift and
        // width.
        for (const auto& [data, value] : {std::pair{only, (1u << f.width) - 1u}, std::pair{others, 0u}}) {
            _NVAR_SUPPORT_ENTRY entry = plain;
            _NVAR_VALUE_RECORD record{};
            EXPECT_EQ(f.decoder(&entry, data.data(), 4, NvarRetrieve, &record, 4), NVAR_RESULT_FILLED) << f.name;
            EXPECT_EQ(record.Raw[0], value) << f.name;
            EXPECT_EQ(record.Kind, 0) << f.name;
            // The decoder passes the size 1 to the presentation as an argument and does not write
            // it into the row.
            EXPECT_EQ(entry.Size, 1u) << f.name << ": the row copy keeps its size";
        }
    }
}

// The boot-policy rows show their own bit, set or clear.
TEST_F(DecodersTest, BootPolicyRowsShowTheirBit) {
    const struct {
        const char* name;
        uint8_t bit;
    } rows[] = {{"Measured Boot Enabled", 0},
                {"Verified Boot Enabled", 1},
                {"Force Orbisk ACM Enabled", 0},
                {"Protect BIOS Environment Enabled", 3},
                {"CPU Debugging", 1},
                {"BSP Initialization", 2}};
    for (const auto& row : rows) {
        // The second byte is 0 in this record and 0xFF in the next, the reverse of what is
        // expected, so a decoder reading it by mistake would fail both.
        const std::string set = Shown(row.name, {static_cast<uint8_t>(1u << row.bit), 0});
        const std::string clear = Shown(row.name, {static_cast<uint8_t>(~(1u << row.bit)), 0xFF});
        // The words before the slash differ from row to row, so the search is for the raw value
        // alone; the full line is checked once at the end.
        EXPECT_NE(set.find(" / 01\n"), std::string::npos) << row.name << ": " << set;
        EXPECT_NE(clear.find(" / 00\n"), std::string::npos) << row.name << ": " << clear;
    }
    EXPECT_EQ(Shown("Verified Boot Enabled", {0x02, 0}), "Value: True / 01\n\n");
}

TEST_F(DecodersTest, BitFieldWithoutItsByteDecodesNothing) {
    _NVAR_SUPPORT_ENTRY entry = Row("Enable Near Field Communication");
    _NVAR_VALUE_RECORD record{};
    // The field sits in byte 3. Three of the four bytes are handed over, and the message names 4
    // as the least size, the byte index plus one.
    Outcome out = Decode(entry, {0xFF, 0xFF, 0xFF, 0xFF}, NvarRetrieve, &record, 4, 3);
    EXPECT_EQ(out.result, NVAR_RESULT_NOTHING);
    EXPECT_EQ(out.output, "Unexpected variable data size 3 expected size at least 4\n");
    EXPECT_EQ(record.Kind, 0);
    EXPECT_EQ(record.Raw[0], 0);

    // No data means a null pointer, although the length says 4. That is refused before the size
    // check, so nothing is printed.
    out = Decode(entry, {}, NvarRetrieve, &record, 4, 4);
    EXPECT_EQ(out.result, NVAR_RESULT_NOTHING);
    EXPECT_EQ(out.output, "");
    // The row pointer is tested before use, so a null one gives the same quiet refusal.
    EXPECT_EQ(Field_Nfc(nullptr, Word(~0u).data(), 4, NvarDisplay, nullptr, 0), NVAR_RESULT_NOTHING);
}

// ---- GPIO -------------------------------------------------------------------------------

Bytes GpioRecord(uint32_t function, uint32_t group, uint32_t pin) {
    // The first twelve bytes carry the fields the decoder reads.
    Bytes record = Word(function);
    for (const uint32_t field : {group, pin}) {
        const Bytes word = Word(field);
        record.insert(record.end(), word.begin(), word.end());
    }
    // The rest is filled with 0xEE instead of zeros, so a decoder that read a field from there
    // would get a conspicuous number.
    record.resize(20, 0xEE);
    return record;
}

// Puts records end to end without padding, as the decoder steps through them in strides of 20.
Bytes GpioRecords(const std::vector<Bytes>& records) {
    Bytes all;
    for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
}

TEST_F(DecodersTest, BuildingThePinNamesTwiceWritesTheSameRows) {
    EXPECT_EQ(GpioNvarStructureSize(), 20u);
    CreateGpioList();
    CreateGpioList();
    // The counter adds up over builds, 157 rows each time, while the rows themselves are
    // overwritten in place.
    EXPECT_EQ(gTotalGpioList, 314u);
    struct Pin {
        UINT32 row;
        const char* name;
    };
    // The pins chosen lie at group borders, where a wrong pin count would shift the rows: GPP_A
    // ends at 16 and GPP_B starts at 17, GPP_G ends at 144 and GPD starts at 145.
    for (const Pin& pin : {Pin{0, "GPP_A_0"}, Pin{16, "GPP_A_16"}, Pin{17, "GPP_B_0"}, Pin{22, "GPP_B_5"},
                           Pin{137, "GPP_G_0"}, Pin{144, "GPP_G_7"}, Pin{145, "GPD_0"}, Pin{156, "GPD_11"}}) {
        EXPECT_STREQ(gGpioStr[pin.row].Name, pin.name);
        EXPECT_EQ(gGpioStr[pin.row].Index, pin.row);
    }
    // Rows after the last pin keep an empty name, so a composed pin name cannot match them.
    for (UINT32 row = 157; row < GPIO_NAME_ROWS; ++row) EXPECT_STREQ(gGpioStr[row].Name, "") << row;
}

TEST_F(DecodersTest, GpioSelectNamesThePinOfTheWantedFunction) {
    // Four records for functions 0, 1, 8 and 2, in that order. Each wanted function sits at a
    // different position, so picking by position would not pass.
    const Bytes four =
        GpioRecords({GpioRecord(0, 0, 3), GpioRecord(1, 1, 5), GpioRecord(8, 9, 11), GpioRecord(2, 2, 2)});
    struct Case {
        const char* what;
        const char* row;
        Bytes data;
        UINT32 length;
        const char* text;
    };
    // The later cases each end in an empty name by another route: a group past the table, a group
    // without pins, a pin its group does not have, no such function, and a record cut off. With 39
    // bytes the second record, ending at 40, is left out.
    const Case cases[] = {
        {"IRQ", "NFC IRQ GPIO Select", four, 80, "GPP_B_5"},
        {"reset", "NFC Reset GPIO Select", four, 80, "GPP_A_3"},
        {"firmware update", "NFC DFU GPIO Select", four, 80, "GPD_11"},
        {"group 11", "NFC IRQ GPIO Select", GpioRecords({GpioRecord(1, 11, 5)}), 20, ""},
        {"the empty group", "NFC IRQ GPIO Select", GpioRecords({GpioRecord(1, 10, 0)}), 20, ""},
        {"a pin past its group", "NFC IRQ GPIO Select", GpioRecords({GpioRecord(1, 6, 8)}), 20, ""},
        {"no record with the function", "NFC DFU GPIO Select", GpioRecords({GpioRecord(0, 1, 1), GpioRecord(1, 1, 2)}),
         40, ""},
        {"the wanted record cut by the length", "NFC IRQ GPIO Select", four, 39, ""},
    };
    for (const Case& c : cases) {
        _NVAR_SUPPORT_ENTRY entry = Row(c.row);
        _NVAR_VALUE_RECORD record{};
        const Outcome out = Decode(entry, c.data, NvarRetrieve, &record, 4, c.length);
        // An unknown pin still counts as filled; the text alone tells the difference.
        EXPECT_EQ(out.result, NVAR_RESULT_FILLED) << c.what;
        EXPECT_EQ(record.Kind, NVAR_VALUE_TEXT) << c.what;
        EXPECT_STREQ(record.Text, c.text) << c.what;
    }
    _NVAR_SUPPORT_ENTRY entry = Row("NFC IRQ GPIO Select");
    EXPECT_EQ(Decode(entry, four, NvarDisplay).output, "Value: GPP_B_5\n\n");
    EXPECT_EQ(Decode(entry, four, NvarDisplay, nullptr, 0, 19).output,
              "Unexpected variable data size 19 expected size at least 20\n");
    // Nineteen bytes are too few for a record and give NVAR_RESULT_NOTHING; zero bytes are
    // invalid, which the next line checks.
    EXPECT_EQ(Decode(entry, four, NvarDisplay, nullptr, 0, 19).result, NVAR_RESULT_NOTHING);
    EXPECT_EQ(Decode(entry, four, NvarDisplay, nullptr, 0, 0).result, NVAR_RESULT_INVALID);
}

TEST_F(DecodersTest, GpioValueIsAtMostEightyBytes) {
    Bytes data(100);
    // Each byte holds its own index, so the compare below also proves that the first 80 bytes were
    // kept and not some others.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    _NVAR_SUPPORT_ENTRY entry = Row("GPIO");
    _NVAR_VALUE_RECORD record{};
    EXPECT_EQ(Decode(entry, data, NvarRetrieve, &record, 4).result, NVAR_RESULT_FILLED);
    // The row's size follows the shortened value, 80 for 100 bytes of data.
    EXPECT_EQ(entry.Size, 80u);
    EXPECT_EQ(record.Length, 80);
    EXPECT_EQ(Bytes(record.Text, record.Text + 80), Bytes(data.begin(), data.begin() + 80));
    // The byte after the longest value is zero in the record.
    EXPECT_EQ(record.Text[80], 0);

    // Nothing read: the display says so; a getter gets one zero byte.
    entry = Row("GPIO");
    EXPECT_EQ(Decode(entry, data, NvarDisplay, nullptr, 0, 0).output,
              "Value: No data read, file may be empty.\n\n\n\nDisplayed NVAR value is encrypted.\n\n");
    // A fresh copy is needed, because the display above marked the row as text and set its size to
    // the length of the message.
    entry = Row("GPIO");
    record = {};
    // A value other than 0 is planted first, so that finding 0 afterwards proves the getter's byte
    // was written.
    record.Raw[0] = 0xAA;
    EXPECT_EQ(Decode(entry, data, NvarRetrieve, &record, 4, 0).result, NVAR_RESULT_FILLED);
    EXPECT_EQ(entry.Size, 1u);
    EXPECT_EQ(record.Raw[0], 0);
}

// ---- opt-in policy and server address -------------------------------------------------

TEST_F(DecodersTest, OptInPolicyJoinsTwoFieldsIntoOneByte) {
    // Unrelated bits are set too: 0xF3 must contribute 3 and 0xFF just its lowest bit, giving
    // 0x13.
    Bytes policy(16, 0);
    policy[0] = 0xF3;
    policy[4] = 0xFF;
    struct Case {
        Bytes data;
        UINT32 length;
        const char* shown;
    };
    // With length 4 byte 4 reads as 0, leaving 03. Seventeen bytes exceed the 16-byte area, so
    // nothing is copied and the result is 00 although all the bits are set.
    const Case cases[] = {
        {policy, 16, "Value: 13\n\n"},
        {policy, 4, "Value: 03\n\n"},  // byte 4 lies beyond the data
        {Bytes(17, 0xFF), 17, "Value: 00\n\n"},
    };
    for (const Case& c : cases) {
        _NVAR_SUPPORT_ENTRY entry = Row("Opt-in Policy");
        EXPECT_EQ(Decode(entry, c.data, NvarDisplay, nullptr, 0, c.length).output, c.shown) << c.length;
        EXPECT_EQ(entry.Size, 1u);
    }
}

TEST_F(DecodersTest, ServerAddressBecomesItsText) {
    // Pads a short record with zeros to the 18 bytes the decoder demands for either family.
    const auto record = [](Bytes head) {
        head.resize(18, 0);
        return head;
    };
    // The family takes the first two bytes, low byte first, and the address starts at the third,
    // so 20 01 becomes "2001". The run of zeros is not abbreviated in the text.
    const Bytes ipv6 = {0x1C, 0x00, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0x01};
    struct Case {
        const char* what;
        Bytes data;
        const char* text;
    };
    const Case cases[] = {
        {"IPv4", record({0x02, 0x00, 0xC0, 0xA8, 0x01, 0x0A}), "192.168.1.10"},
        {"IPv6", ipv6, "2001:0DB8:0000:0000:0000:0000:0000:AB01"},
        {"another family", record({0x03, 0x00, 0xC0, 0xA8, 0x01, 0x0A}), ""},
    };
    const std::string name = "Config Server IPv6/IPv4 Address";
    for (const Case& c : cases) {
        const _NVAR_VALUE_RECORD value = Retrieved(name, c.data);
        // Holds for an unknown family as well: its value is an empty text, not a refusal.
        EXPECT_EQ(value.Kind, NVAR_VALUE_TEXT) << c.what;
        EXPECT_STREQ(value.Text, c.text) << c.what;
        EXPECT_EQ(value.Length, std::strlen(c.text)) << c.what;
    }
    EXPECT_EQ(Shown(name, record({0x02, 0x00, 0xC0, 0xA8, 0x01, 0x0A})), "Value: 192.168.1.10\n\n");

    _NVAR_SUPPORT_ENTRY entry = Row(name);
    // One byte below the record size is reported with both numbers, whereas length 0 a few lines
    // down is refused as invalid.
    Outcome out = Decode(entry, ipv6, NvarDisplay, nullptr, 0, 17);
    EXPECT_EQ(out.result, NVAR_RESULT_NOTHING);
    EXPECT_EQ(out.output, "Unexpected variable data size 17 expected size at least 18\n");
    EXPECT_EQ(Decode(entry, ipv6, NvarDisplay, nullptr, 0, 0).result, NVAR_RESULT_INVALID);
}

// ---- certificate-hash entries ---------------------------------------------------------

Bytes CertEntry(uint8_t flags, const std::string& name, uint8_t nameLength, uint8_t algorithm) {
    // Writes the fields at fixed offsets, repeated here instead of taken from the decoder, so the
    // layout itself is under test.
    Bytes entry(99, 0);
    entry[0] = flags;
    // At most 32 bytes are copied and no terminator is added, so a full-length name runs right up
    // to its length byte.
    std::memcpy(entry.data() + 1, name.data(), std::min<size_t>(name.size(), 32));
    entry[33] = nameLength;
    entry[34] = algorithm;
    // The hash bytes count up from 0, so both the start and the length of a shown stream can be
    // read off it.
    for (size_t i = 35; i < entry.size(); ++i) entry[i] = static_cast<uint8_t>(i - 35);
    return entry;
}

// Fills the name field completely, which makes a name cut to its stored length, or a read beyond
// the field, visible in the output.
const std::string kThirtyTwo = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

// The hex dump of the stream bytes 00, 01, ... in `rows` rows of 16.
std::string StreamDump(unsigned rows) {
    // Since byte values equal their offsets, the row number serves twice: as a digit of the
    // printed offset and as the high digit of all 16 bytes in that row.
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string dump = "\n";
    for (unsigned row = 0; row < rows; ++row) {
        dump += "\n  0x00";
        dump += {kDigits[row], '0', ' ', ':', ' '};
        for (unsigned i = 0; i < 16; ++i) dump += {kDigits[row], kDigits[i], ' '};
    }
    return dump + "\n";
}

TEST_F(DecodersTest, CertificatePartsShowTheirFields) {
    struct Case {
        const char* what;
        const char* row;
        Bytes data;
        std::string shown;
    };
    // The flag bytes 0x02 and 0xFD are complements, so bit 1 alone decides. Stored name lengths 0
    // and 40 both show all 32 characters. Algorithm 1 has 20 bytes: one full row and a second with
    // four, whose 12 absent bytes are padded with three blanks each.
    const Case cases[] = {
        {"active", "OEM Default Certificate Active", CertEntry(0x02, kThirtyTwo, 5, 2),
         "Active Value: True / Active / 01\n\n"},
        {"not active", "OEM Customizable Certificate 1 Active", CertEntry(0xFD, kThirtyTwo, 5, 2),
         "Active Value: False / Not Active / 00\n\n"},
        {"name of 5", "OEM Default Certificate Friendly Name", CertEntry(0, kThirtyTwo, 5, 2),
         "Friendly Name Value: ABCDE\n\n"},
        {"name length 0", "OEM Default Certificate Friendly Name", CertEntry(0, kThirtyTwo, 0, 2),
         "Friendly Name Value: " + kThirtyTwo + "\n\n"},
        {"name length 40", "OEM Default Certificate 5 Friendly Name", CertEntry(0, kThirtyTwo, 40, 2),
         "Friendly Name Value: " + kThirtyTwo + "\n\n"},
        {"algorithm 2", "OEM Default Certificate Stream", CertEntry(0, kThirtyTwo, 5, 2),
         "Stream Value: " + StreamDump(2) + "\n"},
        {"algorithm 1", "OEM Default Certificate Stream", CertEntry(0, kThirtyTwo, 5, 1),
         "Stream Value: " + StreamDump(1).substr(0, StreamDump(1).size() - 1) + "\n  0x0010 : 10 11 12 13 " +
             std::string(12 * 3, ' ') + "\n\n"},
        {"algorithm 4", "OEM Default Certificate Stream", CertEntry(0, kThirtyTwo, 5, 4),
         "Stream Value: " + StreamDump(4) + "\n"},
        {"algorithm 5", "OEM Default Certificate Stream", CertEntry(0, kThirtyTwo, 5, 5), ""},
    };
    for (const Case& c : cases) {
        _NVAR_SUPPORT_ENTRY entry = Row(c.row);
        // Algorithm 5 lies outside the length table, and the decoder leaves before printing even
        // its caption.
        EXPECT_EQ(Decode(entry, c.data, NvarDisplay).output, c.shown) << c.what;
    }

    // The stored length is 0, so a getter too receives the full 32 characters.
    _NVAR_VALUE_RECORD name = Retrieved("OEM Default Certificate Friendly Name", CertEntry(0, kThirtyTwo, 0, 2));
    EXPECT_EQ(name.Kind, NVAR_VALUE_TEXT);
    EXPECT_EQ(name.Length, 32);
    EXPECT_EQ(std::string(name.Text), kThirtyTwo);
    UINT32 result = 0;
    const _NVAR_VALUE_RECORD stream = Retrieved("OEM Default Certificate Stream", CertEntry(0, "", 0, 2), &result);
    EXPECT_EQ(result, NVAR_RESULT_FILLED);
    EXPECT_EQ(stream.Length, 32);
    // One byte more than the hash is compared, to see that a zero follows it in the record.
    Bytes hash(33, 0);
    for (uint8_t i = 0; i < 32; ++i) hash[i] = i;
    EXPECT_EQ(Bytes(stream.Text, stream.Text + 33), hash);
    Retrieved("OEM Default Certificate Stream", CertEntry(0, "", 0, 5), &result);
    EXPECT_EQ(result, NVAR_RESULT_NOTHING);

    // The fourth row is the whole certificate, which makes the same length check itself before
    // running its parts.
    for (const char* row : {"OEM Default Certificate Active", "OEM Default Certificate Friendly Name",
                            "OEM Default Certificate Stream", "OEM Default Certificate"}) {
        _NVAR_SUPPORT_ENTRY entry = Row(row);
        // With 98 bytes the last byte of the longest hash would be absent. The check is on the
        // whole entry, so the flag and the name are refused too, though their own bytes are there.
        const Outcome out = Decode(entry, CertEntry(2, kThirtyTwo, 5, 2), NvarDisplay, nullptr, 0, 98);
        EXPECT_EQ(out.result, NVAR_RESULT_NOTHING) << row;
        EXPECT_EQ(out.output, "Unexpected variable data size 98 expected size at least 99\n") << row;
        EXPECT_EQ(Decode(entry, CertEntry(2, kThirtyTwo, 5, 2), NvarDisplay, nullptr, 0, 0).result, NVAR_RESULT_INVALID)
            << row;
    }
}

TEST_F(DecodersTest, WholeCertificateShowsItsPartsAndRefusesCompares) {
    _NVAR_SUPPORT_ENTRY entry = Row("OEM Customizable Certificate 2");
    Outcome out = Decode(entry, CertEntry(0x02, kThirtyTwo, 5, 2), NvarDisplay);
    EXPECT_EQ(out.result, NVAR_RESULT_SHOWN);
    // The three parts appear in this order with their own captions. The name is right only if the
    // true/false list set by the first part was taken off the row again.
    EXPECT_EQ(out.output, "Active Value: True / Active / 01\n\nFriendly Name Value: ABCDE\n\nStream Value: " +
                              StreamDump(2) + "\n");

    // A part that decodes nothing ends the sequence with its result.
    entry = Row("OEM Customizable Certificate 2");
    // Algorithm 9 has no length, so the last part fails after the first two have printed, and
    // their output stays.
    out = Decode(entry, CertEntry(0x02, kThirtyTwo, 5, 9), NvarDisplay);
    EXPECT_EQ(out.result, NVAR_RESULT_NOTHING);
    EXPECT_EQ(out.output, "Active Value: True / Active / 01\n\nFriendly Name Value: ABCDE\n\n");

    const std::string refusal =
        "\nError 58: You cannot do a compare on a complex structure such as \n       \"OEM Customizable Certificate "
        "2\". \n       Use the complete NVAR name: \n             \"OEM Customizable Certificate 2 Active\", \n     "
        "        \"OEM Customizable Certificate 2 Friendly Name\", and/or \n             \"OEM Customizable "
        "Certificate 2 Stream\" \n";
    // The expected bytes equal the data, which shows that the refusal comes before any comparison.
    const Bytes expected = CertEntry(0x02, kThirtyTwo, 5, 2);
    for (const _NVAR_OUTPUT_KIND kind : {NvarCompareData, NvarCompareString}) {
        entry = Row("OEM Customizable Certificate 2");
        out = Decode(entry, CertEntry(0x02, kThirtyTwo, 5, 2), kind, const_cast<uint8_t*>(expected.data()), 99);
        EXPECT_EQ(out.result, NVAR_RESULT_DIFFER);
        EXPECT_EQ(out.output, refusal);
    }

    // A getter's record is filled by each part in turn: the stream is left.
    entry = Row("OEM Customizable Certificate 2");
    _NVAR_VALUE_RECORD record{};
    EXPECT_EQ(Decode(entry, CertEntry(0x02, kThirtyTwo, 5, 2), NvarRetrieve, &record, 4).result, NVAR_RESULT_FILLED);
    // Length 32 belongs to the stream, written last, while Raw[0] still holds the 1 of the active
    // flag: later parts do not clear it.
    EXPECT_EQ(record.Length, 32);
    EXPECT_EQ(record.Raw[0], 1);
    EXPECT_EQ(static_cast<uint8_t>(record.Text[31]), 31);
}

// ---- OEM identifier -------------------------------------------------------------------

Bytes Counting() {
    // Bytes equal to their index make the byte order of the printed GUID readable at sight.
    Bytes bytes(16);
    for (uint8_t i = 0; i < 16; ++i) bytes[i] = i;
    return bytes;
}

// The first three groups run backwards and the last two forwards, the order the layout table
// prescribes.
constexpr char kCountingGuid[] = "03020100-0504-0706-0809-0A0B0C0D0E0F";
constexpr char kOemId[] = "Firmware Update OEM ID";

TEST_F(DecodersTest, OemIdentifierIsShownAsAGuid) {
    EXPECT_EQ(Shown(kOemId, Counting()), std::string("Value: ") + kCountingGuid + "\n\n");
    const Bytes bytes = Counting();
    // Without the "Value: " prefix, which the handler prints before calling this function.
    EXPECT_EQ(StripEscapes(telvis_test::Printed([&] { EXPECT_EQ(DisplayOemId(bytes.data()), 0u); })),
              std::string(kCountingGuid) + "\n\n");
    EXPECT_EQ(DisplayOemId(nullptr), 1u);

    _NVAR_SUPPORT_ENTRY entry = Row(kOemId);
    // Fifteen bytes cannot make an identifier, so a display reports the size and prints no part of
    // it.
    Outcome out = Decode(entry, Counting(), NvarDisplay, nullptr, 0, 15);
    EXPECT_EQ(out.result, NVAR_RESULT_NOTHING);
    EXPECT_EQ(out.output, "Unexpected variable data size 15 expected size at least 16\n");
    _NVAR_VALUE_RECORD record{};
    // This decoder has no getter form; the record checked next must be as zeroed as before the
    // call.
    EXPECT_EQ(Decode(entry, Counting(), NvarRetrieve, &record, 4).result, NVAR_RESULT_NOTHING);
    EXPECT_EQ(record.Kind, 0);
    EXPECT_EQ(record.Raw[0], 0);

    ScopedWorkDir work;
    const std::string path = (work.Path() / "vars.txt").string();
    // The handle is null at this point, so the same call that succeeds below has nowhere to write.
    EXPECT_EQ(Decode(entry, Counting(), NvarWriteToFile).result, NVAR_RESULT_INVALID) << "no file open";
    gVarFileHandle = std::fopen(path.c_str(), "w");
    ASSERT_NE(gVarFileHandle, nullptr);
    EXPECT_EQ(Decode(entry, Counting(), NvarWriteToFile).result, NVAR_RESULT_SHOWN);
    // Closing flushes the line, so it has to happen before the file is opened again for reading.
    std::fclose(gVarFileHandle);
    // Set back to null so that no later write goes through a closed handle.
    gVarFileHandle = nullptr;
    std::FILE* written = std::fopen(path.c_str(), "r");
    ASSERT_NE(written, nullptr);
    char line[128] = {};
    const size_t got = std::fread(line, 1, sizeof line - 1, written);
    std::fclose(written);
    EXPECT_EQ(std::string(line, got), std::string("\"Firmware Update OEM ID\" = ") + kCountingGuid + "\n");
}

TEST_F(DecodersTest, OemIdentifierComparesWithBytesAndWithText) {
    const std::string head = "\nVariable: \"Firmware Update OEM ID\"\n";
    const std::string match = head + "Data match!\n";
    const std::string other = "FFFFFFFF-0504-0706-0809-0A0B0C0D0E0F";
    Bytes otherBytes = Counting();
    // The first four bytes make up the first group whatever their order, so its text becomes
    // FFFFFFFF and the other groups stay the same.
    otherBytes[0] = otherBytes[1] = otherBytes[2] = otherBytes[3] = 0xFF;
    // Expected comes before returned, so exchanging the two pointers in the decoder would show.
    const std::string mismatch =
        head + "Data Mismatch!\n\nExpecting:" + other + "\n\n\nFW Returned:" + kCountingGuid + "\n\n";
    struct Case {
        const char* what;
        _NVAR_OUTPUT_KIND kind;
        const void* expected;
        UINT32 extra;
        UINT32 length;
        UINT32 result;
        std::string output;
    };
    const Bytes same = Counting();
    // A side with fewer than 16 bytes is a mismatch with its text left out: an expected length of
    // 8 blanks the first, data of 15 bytes the second. The text cases pass 0 as `extra`, which
    // that kind ignores, and the lower-case text must match like an upper-case one.
    const Case cases[] = {
        {"same bytes", NvarCompareData, same.data(), 16, 16, NVAR_RESULT_MATCH, match},
        {"other bytes", NvarCompareData, otherBytes.data(), 16, 16, NVAR_RESULT_DIFFER, mismatch},
        {"expected length 8", NvarCompareData, same.data(), 8, 16, NVAR_RESULT_DIFFER,
         head + "Data Mismatch!\n\nExpecting:\nFW Returned:" + kCountingGuid + "\n\n"},
        {"expected length 0", NvarCompareData, same.data(), 0, 16, NVAR_RESULT_DIFFER,
         head + "Data Mismatch!\n\nExpecting:\nFW Returned:" + kCountingGuid + "\n\n"},
        {"data of 15 bytes", NvarCompareData, same.data(), 16, 15, NVAR_RESULT_DIFFER,
         head + "Data Mismatch!\n\nExpecting:" + kCountingGuid + "\n\n\nFW Returned:"},
        {"same text", NvarCompareString, "03020100-0504-0706-0809-0a0b0c0d0e0f", 0, 16, NVAR_RESULT_MATCH, match},
        {"other text", NvarCompareString, other.c_str(), 0, 16, NVAR_RESULT_DIFFER, mismatch},
    };
    for (const Case& c : cases) {
        _NVAR_SUPPORT_ENTRY entry = Row(kOemId);
        const Outcome out = Decode(entry, Counting(), c.kind, const_cast<void*>(c.expected), c.extra, c.length);
        EXPECT_EQ(out.result, c.result) << c.what;
        EXPECT_EQ(out.output, c.output) << c.what;
    }

    // The texts fail for different reasons: a character that is no hex digit, 35 characters, 37
    // characters, another sign in place of a hyphen, and a hyphen moved by one place in a text of
    // the right length.
    const char* malformed[] = {
        "03020100-0504-0706-0809-0A0B0C0D0E0G",  "03020100-0504-0706-0809-0A0B0C0D0E0",
        "03020100-0504-0706-0809-0A0B0C0D0E0F0", "03020100x0504-0706-0809-0A0B0C0D0E0F",
        "0302010-00504-0706-0809-0A0B0C0D0E0F",  "",
    };
    for (const char* text : malformed) {
        _NVAR_SUPPORT_ENTRY entry = Row(kOemId);
        const Outcome out = Decode(entry, Counting(), NvarCompareString, const_cast<char*>(text));
        // A text that cannot be read is not a mismatch, so the result differs from the one for
        // unequal identifiers.
        EXPECT_EQ(out.result, NVAR_RESULT_NOTHING) << text;
        EXPECT_EQ(out.output, std::string("Invalid string format \"") + text +
                                  "\"\nExpected format: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n")
            << text;
    }
}

// ---- boot-verification profile --------------------------------------------------------

constexpr char kProfileRow[] = "Orbisk Profile Configuration";
constexpr char kPolicyResourceFile[] = "/home/secureboot/bootpolres";
constexpr char kEnforcementFile[] = "/home/secureboot/enfpolicy";

// Adds simulated files to the reset done by the base class, for code that reads variables through
// the kernel client.
class KernelFilesTest : public DecodersTest {
protected:
    KernelFilesTest() {
        Global_DriverlessMode = TRUE;
        sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, telvis_test::kFwStatusRegisters);
    }
    // Runs before the members and the base class go away, and checks after each test that no
    // descriptor was left open.
    ~KernelFilesTest() override { EXPECT_EQ(device_->OpenDescriptors(), 0u); }

    void Files(uint8_t policyResource, uint8_t enforcement) {
        // Two bytes per file, the size the decoder asks for; the policy bits are in the first.
        kernel_->GetInfo().files[kPolicyResourceFile] = {policyResource, 0};
        kernel_->GetInfo().files[kEnforcementFile] = {enforcement, 0};
    }

    // The order of these three is binding: members are built as declared, the device needs the
    // machine, and the client needs the device.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<sim::KernelClient> kernel_ = sim::InstallKernelClient(*device_);
};

TEST_F(KernelFilesTest, BootPolicyBitsGiveTheProfile) {
    struct Case {
        uint8_t v, f, m, p, e;
        uint8_t profile;
        const char* name;
    };
    // The first five combinations each have a profile. The others miss by one field, being a wrong
    // enforcement value, a clear verified bit and a clear protect bit, and must give 0.
    const Case cases[] = {
        {1, 0, 0, 1, 1, 1, "Profile-1 VE"}, {1, 0, 1, 1, 1, 2, "VME"},     {1, 0, 1, 1, 0, 3, "VM"},
        {1, 1, 0, 1, 3, 4, "FVE"},          {1, 1, 1, 1, 3, 5, "FVME"},    {1, 0, 1, 1, 3, 0, "No_FVME"},
        {0, 0, 1, 1, 1, 0, "No_FVME"},      {1, 0, 1, 0, 1, 0, "No_FVME"},
    };
    for (const Case& c : cases) {
        // Bits beside the ones read change nothing.
        Files(static_cast<uint8_t>(c.f | c.p << 3 | 0x06), static_cast<uint8_t>(c.e | 0xFC));
        // Verified goes to bit 1 and measured to bit 0; the remaining six bits and the whole
        // second byte are set to prove that they are ignored.
        const Bytes policyType = {static_cast<uint8_t>(c.v << 1 | c.m | 0xFC), 0xFF};
        UINT32 result = 0;
        // The policy type is handed in as data, while the other two values have to come from the
        // files written above.
        const _NVAR_VALUE_RECORD record = Retrieved(kProfileRow, policyType, &result);
        EXPECT_EQ(result, NVAR_RESULT_FILLED) << c.name;
        EXPECT_EQ(record.Kind, NVAR_VALUE_TEXT) << c.name;
        EXPECT_EQ(record.Raw[0], c.profile) << c.name;
        EXPECT_EQ(Shown(kProfileRow, policyType),
                  "\nRetrieving Variable \"Protect BIOS Environment Enabled\" \n"
                  "\nRetrieving Variable \"Error Enforcement Policy\" \n"
                  "Value: " +
                      std::string(c.name) + "\n\n")
            << c.name;
    }
    // Each decode read both variables, two bytes from the start of their files.
    const auto sent = sim::SentMessages(m_.GetRecord(), sim::KernelClientId());
    // Four per case: each is decoded twice, once for a getter and once for display, and each
    // decode reads two variables.
    ASSERT_EQ(sent.size(), std::size(cases) * 4);
    // The first two messages belong to the first decode and show the order of its reads, policy
    // resource before enforcement.
    for (size_t i = 0; i < 2; ++i) {
        Bytes request(77, 0);
        request[0] = 0x0A;
        request[1] = 0x02;
        const char* path = i == 0 ? kPolicyResourceFile : kEnforcementFile;
        // The path starts at byte 4 of a zeroed buffer, and comparing whole buffers also covers
        // the zeros behind it.
        std::memcpy(request.data() + 4, path, std::strlen(path));
        request[72] = 2;
        EXPECT_EQ(sent[i], request) << path;
    }
}

TEST_F(KernelFilesTest, UnreadablePolicyIsReported) {
    // One of the two files exists, so the first read succeeds and the second fails; one failure is
    // enough to refuse the decode.
    kernel_->GetInfo().files[kPolicyResourceFile] = {0x08, 0};
    _NVAR_SUPPORT_ENTRY entry = Row(kProfileRow);
    _NVAR_VALUE_RECORD record{};
    Outcome out = Decode(entry, {0x03, 0}, NvarRetrieve, &record, 4);
    EXPECT_EQ(out.result, NVAR_RESULT_INVALID);
    EXPECT_TRUE(HasErrorLine(out.output, 10)) << out.output;
    EXPECT_NE(out.output.find("\nError 10: Failed getting variable \"Orbisk Profile Configuration\",\n"),
              std::string::npos)
        << out.output;
    EXPECT_EQ(record.Kind, 0);

    entry = Row(kProfileRow);
    // One byte is too short for the policy type, which is found before any file is read.
    out = Decode(entry, {0x03, 0}, NvarRetrieve, &record, 4, 1);
    EXPECT_EQ(out.result, NVAR_RESULT_NOTHING);
    EXPECT_EQ(out.output, "Unexpected variable data size 1 expected size at least 2\n");
    EXPECT_EQ(Decode(entry, {0x03, 0}, NvarRetrieve, &record, 4, 0).result, NVAR_RESULT_INVALID);
    // Both messages come from the first decode. The two refused for their length sent none, or the
    // count would be higher.
    EXPECT_TRUE(sim::SentMessages(m_.GetRecord(), sim::KernelClientId()).size() == 2u);
}

TEST_F(KernelFilesTest, DecodedRetrievalReachesTheDecoders) {
    Files(0x08, 0x01);
    kernel_->GetInfo().files["/home/secureboot/bootpoltype"] = {0x03, 0x00};
    Bytes rules(348, 0);
    const Bytes record = {28, 0, 0, 0, 0, 0, 0, 4, 0x00, 0x00, 0x00, 0x80};
    // Twelve bytes at 336 end exactly at 348, the end of the file. The last four are the word
    // 0x80000000, in which bit 31 alone is set.
    std::copy(record.begin(), record.end(), rules.begin() + 336);
    kernel_->GetInfo().files[NVAR_RULE_FILE] = rules;

    const auto retrieve = [](const char* name, _NVAR_VALUE_RECORD& value) {
        UINT32 status = 0;
        // Goes through lookup by name, file read and decoder together, where the tests above call
        // the handler directly.
        telvis_test::Printed([&] { status = RetrieveNvarValue(name, &value, NvarRetrieve, true); });
        return status;
    };
    _NVAR_VALUE_RECORD value{};
    EXPECT_EQ(retrieve(kProfileRow, value), 0u);
    // Type 0x03 is verified and measured, resource 0x08 protects without forcing, and enforcement
    // is 1, which is the second row of the table.
    EXPECT_EQ(value.Raw[0], 2);  // VME
    // Both variables come from the same word: bit 31 is set for the first, and bit 12 is clear for
    // the second.
    for (const auto& [name, on] : {std::pair{"Enable Near Field Communication", 1}, std::pair{"WEKT Supported", 0}}) {
        value = {};
        EXPECT_EQ(retrieve(name, value), 0u) << name;
        EXPECT_EQ(value.Kind, NVAR_VALUE_TEXT) << name;
        EXPECT_EQ(value.Raw[0], on) << name;
    }
}

}  // namespace
