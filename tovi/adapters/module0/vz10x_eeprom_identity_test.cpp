// The EEPROM words that name the board, on a controller module 0 opened itself over a word array the test shapes:
// the LAN port by type, the LAN and BMC addresses of the older families and the port areas from VZ123 on, the
// alternate area, the version texts and the ETrack identifier.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_eeprom_image_test_support.h"
#include "tovi/src/device_i_api.h"

namespace {

using WordWrite = std::pair<UINT32, UINT16>;
using Mac = std::array<UINT8, 6>;

constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kNotSupported = 0xC86A2026;
// The LAN id sits at bits 3:2 of this register, so OpenAs shifts it left by two: id 3 is stored as
// 0x0C.
constexpr UINT32 kStatus = 0x0008;

// Three words at `at` holding the bytes 0x00, `tag`, 0x11, 0x22, 0x33, 0x44.
std::vector<WordWrite> AddressWords(UINT32 at, UINT8 tag) {
    // The first address byte is the low byte of a word, so a tag of 0xB7 gives 0xB700 and reads
    // back as 0x00, 0xB7. A different tag per case shows which words an address came from.
    return {{at, static_cast<UINT16>(tag << 8)}, {at + 1, 0x2211}, {at + 2, 0x4433}};
}

class Vz10xEepromIdentityTest : public vz10x_test::Vz10xWordStoreTest {
protected:
    // Runs before the base class is torn down, so a test that ends with an open adapter still gets
    // its function number put back before the close.
    ~Vz10xEepromIdentityTest() override { Reset(); }
    // The release finds the adapter by the function it was opened as.
    void Reset() {
        // OpenAs changes the function number only after the adapter is open, so it has to return
        // to 0 before Close. Without an open handle there is no adapter to touch, which lets Reset
        // run at the start of a loop.
        if (h_ != nullptr) Adapter().DeviceLocation.Pci.Function = 0;
        Close();
    }
    // Adapter type `type` as PCI function `function`, STATUS showing LAN id `lanId`, over 0x200 words with `words`.
    void OpenAs(TOVI_MAC_TYPE type, UINT32 function = 0, UINT32 lanId = 0, const std::vector<WordWrite>& words = {}) {
        // The device id stays the same for each type, so the type alone selects the family's
        // behaviour. 0x200 words cover the highest word used in these tests, 0x14B.
        OpenStore(KEVRA_DEV_ID_VZ121_0, type, 0x200);
        Adapter().DeviceLocation.Pci.Function = function;
        gbe_->Registers().Poke(kStatus, lanId << 2);
        // The words go straight into the store in list order, so a later entry for the same word
        // wins. The read tests rely on this seeding not showing up in store_.writes.
        for (const auto& [word, value] : words) Word(word) = value;
    }
};

// ---- LAN port and addresses ----------------------------------------------------------------------------------------

struct AddressCase {
    std::string name;
    TOVI_MAC_TYPE type;
    UINT32 function;
    // Zero in each row of kAddressCases, so the ports there differ by PCI function and swap bit
    // only. The choice by STATUS is covered by FromVz123OnTheLanIdChoosesTheArea.
    UINT32 lanId;
    std::vector<WordWrite> words;
    TOVI_MAC_ADDRESS_TYPE kind;
    TOVI_STATUS status;
    // kNone for the refused kinds: the test passes in a zeroed buffer and expects zeros back,
    // although the row seeds words that would give a visible address.
    Mac mac;
    UINT32 lanPort;
};

// The first list is taken by value, so joining onto the shared kPort0Address leaves that constant
// as it is.
std::vector<WordWrite> Join(std::vector<WordWrite> a, const std::vector<WordWrite>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bit 12 of word 0x21 exchanges the two ports on type 20: function 0 becomes port 1 and function 1
// becomes port 0.
constexpr UINT16 kSwapped = 0x1000;
const std::vector<WordWrite> kPort0Address{{0, 0x1100}, {1, 0x3322}, {2, 0x5544}};
constexpr Mac kPort0Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// Port 1's address is port 0's with the lowest bit of the last byte inverted: 0x55 becomes 0x54.
constexpr Mac kPort1Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x54};
constexpr Mac kNone{};

// The LAN rows all read words 0 to 2 and differ in the port derived. The BMC rows read a fixed
// place per type, such as 0x9B for type 11, except type 62, which goes through a pointer: word
// 0x56 holds 0x100 and the address starts nine words later at 0x109; for port 1, word 0x59 holds
// 0x120 and leads to 0x129. A BMC address is returned as stored, without port 1's inversion.
const AddressCase kAddressCases[] = {
    {"Vz111Port0", 20, 0, 0, kPort0Address, TOVI_MAC_ADDRESS_LAN, TOVI_SUCCESS, kPort0Mac, 0},
    {"Vz111Port1Inverted", 20, 1, 0, kPort0Address, TOVI_MAC_ADDRESS_LAN, TOVI_SUCCESS, kPort1Mac, 1},
    {"Vz111SwappedPort0Inverted", 20, 0, 0, Join(kPort0Address, {{0x21, kSwapped}}), TOVI_MAC_ADDRESS_LAN, TOVI_SUCCESS,
     kPort1Mac, 1},
    {"Vz111SwappedPort1", 20, 1, 0, Join(kPort0Address, {{0x21, kSwapped}}), TOVI_MAC_ADDRESS_LAN, TOVI_SUCCESS,
     kPort0Mac, 0},
    // Word 0x21 is not looked at on a VZ107, and PCI function 2 is port 2 there.
    {"Vz107NoSwap", 11, 2, 0, Join(kPort0Address, {{0x21, kSwapped}}), TOVI_MAC_ADDRESS_LAN, TOVI_SUCCESS, kPort0Mac,
     2},
    {"Vz107Bmc", 11, 0, 0, AddressWords(0x9B, 0xB7), TOVI_MAC_ADDRESS_BMC, TOVI_SUCCESS,
     Mac{0x00, 0xB7, 0x11, 0x22, 0x33, 0x44}, 0},
    {"Vz111BmcPort1", 20, 1, 0, AddressWords(0x52, 0xB1), TOVI_MAC_ADDRESS_BMC, TOVI_SUCCESS,
     Mac{0x00, 0xB1, 0x11, 0x22, 0x33, 0x44}, 1},
    {"Vz116Bmc", 40, 0, 0, AddressWords(0x42, 0xB4), TOVI_MAC_ADDRESS_BMC, TOVI_SUCCESS,
     Mac{0x00, 0xB4, 0x11, 0x22, 0x33, 0x44}, 0},
    {"Vz113Bmc", 30, 0, 0, AddressWords(0x80, 0xB3), TOVI_MAC_ADDRESS_BMC, TOVI_SUCCESS,
     Mac{0x00, 0xB3, 0x11, 0x22, 0x33, 0x44}, 0},
    {"Vz121BmcUnsupported", 60, 0, 0, AddressWords(0x42, 0xB6), TOVI_MAC_ADDRESS_BMC, kNotSupported, kNone, 0},
    {"Vz122BmcThroughWord56", 62, 0, 0, Join({{0x56, 0x100}}, AddressWords(0x109, 0xB2)), TOVI_MAC_ADDRESS_BMC,
     TOVI_SUCCESS, Mac{0x00, 0xB2, 0x11, 0x22, 0x33, 0x44}, 0},
    {"Vz122BmcPort1ThroughWord59", 62, 1, 0, Join({{0x59, 0x120}}, AddressWords(0x129, 0xB9)), TOVI_MAC_ADDRESS_BMC,
     TOVI_SUCCESS, Mac{0x00, 0xB9, 0x11, 0x22, 0x33, 0x44}, 1},
    {"SanUnsupported", 20, 0, 0, kPort0Address, TOVI_MAC_ADDRESS_SAN, kNotSupported, kNone, 0},
};

class AddressRead : public Vz10xEepromIdentityTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(AddressRead, TheAddressOfThePortsWords) {
    const AddressCase& c = GetParam();
    OpenAs(c.type, c.function, c.lanId, c.words);
    EXPECT_EQ(_ToviVz10xGetLanPort(h_), c.lanPort);
    Mac mac{};
    EXPECT_EQ(_ToviVz10xReadMacAddressFromEeprom(h_, c.kind, mac.data()), c.status);
    EXPECT_EQ(mac, c.mac);
    // Reading an address must not change the EEPROM, and that includes the refused kinds.
    EXPECT_TRUE(store_.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(Types, AddressRead, testing::ValuesIn(kAddressCases), vz10x_test::CaseName());

// The PCI function stays 0 in each row while the LAN id changes, so a port taken from the function
// would fail here. Each port has its own stored address, and nothing is inverted.
TEST_F(Vz10xEepromIdentityTest, FromVz123OnTheLanIdChoosesTheArea) {
    struct Row {
        TOVI_MAC_TYPE type;
        UINT32 lanId;
        UINT32 area;
    };
    // LAN ids 0 to 3 map to the areas at 0x00, 0x80, 0xC0 and 0x100.
    for (const Row& row : {Row{64, 0, 0x00}, Row{64, 1, 0x80}, Row{64, 2, 0xC0}, Row{65, 3, 0x100}}) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.lanId);
        // Each row opens a new adapter, so the one from the row before must be closed first.
        Reset();
        // The swap bit counts only up to type 63.
        OpenAs(row.type, 0, row.lanId, Join(AddressWords(row.area, 0xA0 + row.lanId), {{0x21, kSwapped}}));
        EXPECT_EQ(_ToviVz10xGetLanPort(h_), row.lanId);
        Mac mac{};
        EXPECT_EQ(_ToviVz123ReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), TOVI_SUCCESS);
        EXPECT_EQ(mac, (Mac{0x00, static_cast<UINT8>(0xA0 + row.lanId), 0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(_ToviVz123ReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_BMC, mac.data()), kNotSupported);
    }
}

TEST_F(Vz10xEepromIdentityTest, APort1WriteStoresPort0sAddressAndLeavesTheCallersBytes) {
    OpenAs(20, 1);
    Mac mac = kPort1Mac;
    EXPECT_EQ(_ToviVz10xWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), TOVI_SUCCESS);
    EXPECT_EQ(mac, kPort1Mac);
    // The inversion is undone before storing: last byte 0x54 becomes 0x55, so word 2 holds 0x5544.
    // A later read as port 1 then gives 0x54 again.
    EXPECT_EQ(store_.writes, (std::vector<WordWrite>{{0, 0x1100}, {1, 0x3322}, {2, 0x5544}}));

    store_.writes.clear();
    EXPECT_EQ(_ToviVz10xWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_BMC, mac.data()), TOVI_SUCCESS);
    // The BMC address is stored unchanged even for port 1, hence 0x5444 here against 0x5544 above.
    EXPECT_EQ(store_.writes, (std::vector<WordWrite>{{0x52, 0x1100}, {0x53, 0x3322}, {0x54, 0x5444}}));
    EXPECT_EQ(_ToviVz10xWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_SAN, mac.data()), kNotSupported);
}

TEST_F(Vz10xEepromIdentityTest, AFailingWordIsReportedEvenWhenTheLastOneWorks) {
    OpenAs(20, 0, 0, kPort0Address);
    store_.failingReads = {0};
    Mac mac{};
    // The store reports failed reads with this same code, despite its name. Words 1 and 2 still
    // read well, so a status overwritten by each later word would come out as success.
    EXPECT_EQ(_ToviVz10xReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), vz10x_test::kStoreWriteFailure);
    // Word 1 is in the middle, so the good write of word 2 must not hide its failure.
    store_.failingWrites = {1};
    EXPECT_EQ(_ToviVz10xWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), vz10x_test::kStoreWriteFailure);
}

TEST_F(Vz10xEepromIdentityTest, AVz124WriteCopiesTheAddressIntoTheFunctionsAlternateSlot) {
    // Word 0x37 points to the alternate area at 0x140. Function 2 owns its third slot of three
    // words: 0x140 + 2 * 3 = 0x146.
    OpenAs(65, 2, 2, {{0x37, 0x140}});
    Mac mac = kPort0Mac;
    EXPECT_EQ(_ToviVz123WriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), TOVI_SUCCESS);
    EXPECT_EQ(store_.writes,
              (std::vector<WordWrite>{
                  {0xC0, 0x1100}, {0xC1, 0x3322}, {0xC2, 0x5544}, {0x146, 0x1100}, {0x147, 0x3322}, {0x148, 0x5544}}));
    Reset();
    // Type 64 has no alternate copy.
    OpenAs(64, 2, 2, {{0x37, 0x140}});
    EXPECT_EQ(_ToviVz123WriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), TOVI_SUCCESS);
    EXPECT_EQ(WrittenWords(), (std::vector<UINT32>{0xC0, 0xC1, 0xC2}));
}

// The erase covers three words per port: 12 for the four ports of type 65, 3 for the single port
// of type 68 and none for type 64. A pointer of 0x0000 or 0xFFFF means there is no area, which
// counts as success.
TEST_F(Vz10xEepromIdentityTest, TheAlternateAreaIsErasedByPortCountUpToAFailingWord) {
    struct Row {
        TOVI_MAC_TYPE type;
        UINT16 pointer;
        std::vector<UINT32> failing;
        TOVI_STATUS status;
        UINT32 written;
    };
    const Row rows[] = {
        {64, 0x140, {}, TOVI_SUCCESS, 0},  {65, 0x140, {}, TOVI_SUCCESS, 12},
        {68, 0x140, {}, TOVI_SUCCESS, 3},  {65, 0xFFFF, {}, TOVI_SUCCESS, 0},
        {65, 0x0000, {}, TOVI_SUCCESS, 0}, {65, 0x140, {0x144}, vz10x_test::kStoreWriteFailure, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.pointer);
        Reset();
        OpenAs(row.type, 0, 0, {{0x37, row.pointer}});
        store_.failingWrites = {row.failing.begin(), row.failing.end()};
        EXPECT_EQ(_ToviClearAlternateMacAddressToEeprom(h_), row.status);
        std::vector<WordWrite> expected;
        // In the failing row the store also logs the refused write, so the five entries are 0x140
        // to 0x144, with the failing word last and nothing after it.
        for (UINT32 i = 0; i < row.written; ++i) expected.emplace_back(0x140 + i, 0xFFFF);
        EXPECT_EQ(store_.writes, expected);
    }
}

// ---- versions and ETrack -------------------------------------------------------------------------------------------

struct VersionCase {
    std::string name;
    TOVI_MAC_TYPE type;
    // Bit 11 (0x0800) chooses the dotted version text on types 11 and 20; with it clear, the text
    // is the eight hex digits of words 0x08 and 0x09.
    UINT16 word03;
    UINT16 word08;
    UINT16 word09;
    UINT16 word05;
    TOVI_STATUS status;
    std::string text;
};

// For types 11, 20 and 60, 0x1234 splits into 0x1 and 0x23, printed in decimal as "1.35"; the last
// digit 4 is added only when the value comes from word 0x08, giving "1.35.4". Type 65 prints the
// top digit and the low byte in hex, so 0x1234 is "1.34" and 0xA0BC is "a.bc". Type 60 drops bit
// 15 first, so 0x9234 reads like 0x1234. A word 0x05 of 0xFFFF means that no image version exists.
const VersionCase kVersionCases[] = {
    {"AdapterBoard", 11, 0x0000, 0x1234, 0x5678, 0xFFFF, TOVI_SUCCESS, "12345678"},
    {"LanOnMotherboard", 11, 0x0800, 0x1234, 0xFFFF, 0xFFFF, TOVI_SUCCESS, "1.35.4"},
    {"LanOnMotherboardNoPartNumber", 20, 0x0800, 0xFFFF, 0xFFFF, 0x1234, TOVI_SUCCESS, "1.35"},
    {"Vz121ImageVersion", 60, 0x0000, 0x1234, 0x5678, 0x1234, TOVI_SUCCESS, "1.35"},
    {"Vz121Bit15Dropped", 60, 0x0000, 0, 0, 0x9234, TOVI_SUCCESS, "1.35"},
    {"Vz124ImageVersion", 65, 0x0000, 0x1234, 0x5678, 0x1234, TOVI_SUCCESS, "1.34"},
    {"Vz124Hex", 65, 0x0000, 0, 0, 0xA0BC, TOVI_SUCCESS, "a.bc"},
    {"NoImageVersion", 65, 0x0000, 0, 0, 0xFFFF, kNotImplemented, ""},
    {"NoImageVersionVz121", 60, 0x0000, 0, 0, 0xFFFF, kNotImplemented, ""},
    {"OldestFamilies", 8, 0x0000, 0x1234, 0x5678, 0x1234, kNotImplemented, ""},
};

class Version : public Vz10xEepromIdentityTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(Version, TextByTypeInAtMost32Bytes) {
    const VersionCase& c = GetParam();
    OpenAs(c.type, 0, 0, {{0x03, c.word03}, {0x05, c.word05}, {0x08, c.word08}, {0x09, c.word09}});
    // The buffer is 16 bytes longer than the 32 the function may use, and the '#' fill makes a
    // write past that limit visible.
    std::array<CHAR, 48> text{};
    text.fill('#');
    EXPECT_EQ(_ToviVz10xGetEepromVersion(h_, text.data()), c.status);
    if (c.status == TOVI_SUCCESS) {
        EXPECT_EQ(std::string(text.data()), c.text);
    } else {
        // On failure not even a terminator may be written, so the caller's text stays as it was.
        EXPECT_EQ(text[0], '#');
    }
    for (size_t i = 32; i < text.size(); ++i) EXPECT_EQ(text[i], '#') << i;
}

INSTANTIATE_TEST_SUITE_P(Types, Version, testing::ValuesIn(kVersionCases), vz10x_test::CaseName());

TEST_F(Vz10xEepromIdentityTest, VersionNeedsItsArgumentsAndItsWords) {
    OpenAs(60);
    std::array<CHAR, 32> text{};
    EXPECT_EQ(_ToviVz10xGetEepromVersion(nullptr, text.data()), 1u);
    EXPECT_EQ(_ToviVz10xGetEepromVersion(h_, nullptr), 1u);
    EXPECT_EQ(_ToviVz10xGetOtpVersion(h_, nullptr), 1u);
    // Type 60 takes its text from word 0x05, yet a failing word 0x09 must fail the call, so the
    // words are read whatever the type.
    store_.failingReads = {0x09};
    EXPECT_EQ(_ToviVz10xGetEepromVersion(h_, text.data()), vz10x_test::kStoreWriteFailure);
    EXPECT_EQ(text[0], 0);
}

TEST_F(Vz10xEepromIdentityTest, TheOtpVersionIsTheInvmsOrTheSharedCodesStatus) {
    OpenAs(68);
    std::array<CHAR, 32> text{};
    // The last version record (dword 61): major 0x12, minor 5, no image type.
    gbe_->Registers().Poke(0x12120 + 4 * 61, (0x12 << 4 | 5) << 3);
    EXPECT_EQ(_ToviVz10xGetOtpVersion(h_, text.data()), TOVI_SUCCESS);
    EXPECT_EQ(std::string(text.data()), "12.5-0");

    // Records that are neither a version nor an image type, all through.
    for (UINT32 i = 0; i < 64; ++i) gbe_->Registers().Poke(0x12120 + 4 * i, 0x00802008);
    text.fill('#');
    // The shared code's error number is passed on by a plain cast, without being turned into one
    // of the adapter layer's own codes.
    EXPECT_EQ(_ToviVz10xGetOtpVersion(h_, text.data()), static_cast<TOVI_STATUS>(KEVRA_ERR_INVM_VALUE_NOT_FOUND));
    EXPECT_EQ(text[0], '#');
}

TEST_F(Vz10xEepromIdentityTest, ETrackIsWrittenLowHalfFirstAndReadThroughTheSharedCode) {
    OpenAs(60);
    EXPECT_EQ(_ToviVz10xWriteETrackId(h_, 0x82345678), TOVI_SUCCESS);
    // The low half 0x5678 goes to word 0x42 and the high half 0x8234 to word 0x43.
    EXPECT_EQ(store_.writes, (std::vector<WordWrite>{{0x42, 0x5678}, {0x43, 0x8234}}));
    // The shared code's record for this family carries the identifier only behind its marker in word 0x43.
    Hw().mac.type = kevra_VZ121;
    UINT32 etrack = 0;
    EXPECT_EQ(_ToviVz10xReadETrackId(h_, &etrack), TOVI_SUCCESS);
    EXPECT_EQ(etrack, 0x82345678u);
    // 0x1234 has bit 15 clear where 0x8234 had it set. The read still succeeds but must overwrite
    // the caller's value with 0.
    Word(0x43) = 0x1234;
    etrack = 0xDEADBEEF;
    EXPECT_EQ(_ToviVz10xReadETrackId(h_, &etrack), TOVI_SUCCESS);
    EXPECT_EQ(etrack, 0u);

    store_.writes.clear();
    store_.failingWrites = {0x42};
    EXPECT_EQ(_ToviVz10xWriteETrackId(h_, 0x12345678), vz10x_test::kStoreWriteFailure);
    // Only the refused word 0x42 is logged: once the low half fails, the high half is not tried.
    EXPECT_EQ(WrittenWords(), std::vector<UINT32>{0x42});
    store_.failingWrites = {};
    store_.writes.clear();
    EXPECT_EQ(_ToviVz10xWriteETrackId(h_, 0x12345678), TOVI_SUCCESS);
    // Writing adds no marker of its own: 0x1234 is stored as given, although the read above
    // returns 0 for such a word.
    EXPECT_EQ(store_.writes, (std::vector<WordWrite>{{0x42, 0x5678}, {0x43, 0x1234}}));
}

}  // namespace
