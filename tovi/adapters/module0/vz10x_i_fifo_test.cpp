// Module 0's packet-buffer FIFO and descriptor-cache access on the simulated controller's packet buffer: each set's
// sizes and ranges from its size registers, the register sequences of its reads and writes, the offsets and
// arguments it refuses, and the descriptor caches' pages.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_packet_buffer.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_i_fifo.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"

namespace {

using sim::gbe::Path;
using vz10x_test::RegisterAccess;

constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kRxSize = 0x2404;
constexpr UINT32 kTxSize = 0x3404;
constexpr UINT32 kSwitchSize = 0x3004;
constexpr UINT32 kFunctionEnables = 0x5B30;
constexpr UINT32 kAccess = 0x3100;
constexpr UINT32 kPage = 0x3400;
constexpr UINT32 kRxCachePage = 0x25FC;
constexpr UINT32 kTxCachePage = 0x35FC;
constexpr UINT32 kFarOffset = 0x40000000;

RegisterAccess R(UINT64 offset, UINT64 value) {
    return {false, Path::kMemory, offset, value};
}
RegisterAccess W(UINT64 offset, UINT64 value) {
    return {true, Path::kMemory, offset, value};
}

// The registers of the buffer's and the caches' access paths, as opposed to the size registers.
bool IsAccessPath(UINT64 offset) {
    // The bounds take in 0x3100 with the data registers up to 0x311C, the cache windows from
    // 0x6000 and the buffer window from 0x10000. 0x3400 is matched exactly because the transmit
    // size register sits right behind it at 0x3404; counting size registers would tie the expected
    // sequences to how often a function looks up a size.
    return (offset >= 0x3100 && offset <= 0x311C) || offset == kPage || offset == kRxCachePage ||
           offset == kTxCachePage || (offset >= 0x6000 && offset < 0x8000) || offset >= 0x10000;
}

// EEPROM words for the stand-in read slot.
std::map<UINT32, UINT16> gEepromWords;
TOVI_STATUS ReadWord(TOVI_ADAPTER_HANDLE, UINT32 Word, UINT16* Value) {
    // A word missing from the map reads as 0 with success, so a test lists just the words it cares
    // about and the rest decode as size code 0.
    const auto found = gEepromWords.find(Word);
    *Value = found != gEepromWords.end() ? found->second : 0;
    return TOVI_SUCCESS;
}

// Queue counts for the stand-in count slots: the interface's own counts size its control arrays.
UINT32 gTxQueues = 0;
// Both counts keep their values from one test to the next, so a test whose result depends on them
// calls Queues itself.
UINT32 gRxQueues = 0;
UINT32 TxQueues(TOVI_ADAPTER_HANDLE) {
    return gTxQueues;
}
UINT32 RxQueues(TOVI_ADAPTER_HANDLE) {
    return gRxQueues;
}

// A VZ121 with a packet buffer of one family, then given the adapter type under test; its EEPROM a stand-in.
class Vz10xFifoTest : public vz10x_test::Vz10xAdapterTest {
protected:
    ~Vz10xFifoTest() override { gEepromWords.clear(); }

    // Opens as a VZ121 whatever the type argument and then overwrites the type field, which does
    // not refill the function table. Calls through the library therefore use the slots chosen at
    // opening, while functions that look at the type see the new one. The text in more is pasted
    // right behind the family's closing quote, so it has to start with a comma.
    void OpenAs(TOVI_MAC_TYPE type, const std::string& family, const std::string& more = "") {
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, R"({"packet_buffer": {"family": ")" + family + "\"" + more + "}}"),
                  TOVI_SUCCESS);
        Adapter().ToviMacType = type;
        Adapter().NdiFunctions.ToviFuncReadEeprom16 = ReadWord;
        Adapter().NdiFunctions.ToviFuncGetTxQueueCount = TxQueues;
        Adapter().NdiFunctions.ToviFuncGetRxQueueCount = RxQueues;
        // Whatever opening logged is dropped here, so a test compares the log from its own first
        // call.
        Forget();
    }
    // Sets the simulated register without leaving an entry in the access log: the type 64 cache
    // test pokes 0xA0 and still expects the function's own read as the first access.
    void Poke(UINT32 reg, UINT32 value) { gbe_->Registers().Poke(reg, value); }
    // A table row's adapter type and family, its size registers poked.
    template <typename Case>
    void OpenFor(const Case& c) {
        // Opening comes before the pokes so that the row's values replace those the simulated
        // family starts with.
        OpenAs(c.type, c.family);
        for (const auto& [reg, value] : c.registers) Poke(reg, value);
    }
    // Relies on OpenAs having configured a packet_buffer; without that part there is nothing to
    // dereference.
    sim::gbe::PacketBufferPart& Buffer() { return *sim::gbe::FindPart<sim::gbe::PacketBufferPart>(*gbe_); }
    void Queues(UINT32 tx, UINT32 rx) {
        gTxQueues = tx;
        gRxQueues = rx;
    }
    // Since the last Forget(): the accesses of the buffer's and the caches' paths.
    std::vector<RegisterAccess> PathAccesses() const {
        // Order and repeats are kept, so comparing the vector checks the sequence and not just
        // which registers were touched.
        std::vector<RegisterAccess> accesses;
        for (const RegisterAccess& access : Log()) {
            if (IsAccessPath(access.offset)) accesses.push_back(access);
        }
        return accesses;
    }
};

// ---- sizes and ranges ------------------------------------------------------------------------------------------

using SizeFn = UINT32 (*)(TOVI_ADAPTER_HANDLE);
using RangeFn = TOVI_STATUS (*)(TOVI_ADAPTER_HANDLE, TOVI_FIFO_TYPE, UINT32*, UINT32*);
using ReadFn = TOVI_STATUS (*)(TOVI_ADAPTER_HANDLE, UINT32, UINT32*);
using WriteFn = TOVI_STATUS (*)(TOVI_ADAPTER_HANDLE, UINT32, UINT32);

// The units differ between members: size is in bytes, while range, read and write count dwords.
// With 64 KB, size gives 0x10000 and the last range ends at 0x4000.
struct FifoSet {
    SizeFn size;
    RangeFn range;
    ReadFn read;
    WriteFn write;
};
constexpr FifoSet kVz10xSet{ToviVz10xGetFifoSize, _ToviVz10xGetFifoRange, _ToviVz10xReadFifo32, _ToviVz10xWriteFifo32};
constexpr FifoSet kYelvanSet{_ToviYelvanGetFifoSize, _ToviYelvanGetFifoRange, _ToviYelvanReadFifo32,
                             _ToviYelvanWriteFifo32};
constexpr FifoSet kVz123Set{_ToviVZ123GetFifoSize, _ToviVZ123GetFifoRange, _ToviVZ123ReadFifo32, _ToviVZ123WriteFifo32};
constexpr FifoSet kVz126Set{_ToviVz126GetFifoSize, _ToviVz126GetFifoRange, _ToviVz126ReadFifo32, _ToviVz126WriteFifo32};

// Start and end in dwords, with the end excluded; an empty region has both equal, like the vz126
// switch region at 0x1500. The defaulted comparison lets a test check both in one expectation.
struct Span {
    UINT32 start;
    UINT32 end;
    bool operator==(const Span&) const = default;
};

// A table row shows as its name.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// An empty ranges map limits a row to the size check. The vth9lan flag asks for the hardware type
// to be changed along with the adapter type.
struct SizeCase {
    std::string name;
    TOVI_MAC_TYPE type;
    std::string family;
    FifoSet set;
    std::map<UINT32, UINT32> registers;
    bool vth9lan;
    UINT32 size;
    // By FIFO type.
    std::map<TOVI_FIFO_TYPE, Span> ranges;
};

class Vz10xFifoSizes : public Vz10xFifoTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(Vz10xFifoSizes, FollowTheSizeRegisters) {
    const SizeCase& c = GetParam();
    OpenFor(c);
    if (c.vth9lan) Hw().mac.type = kevra_vth9lan;
    EXPECT_EQ(c.set.size(h_), c.size);
    for (const auto& [type, span] : c.ranges) {
        SCOPED_TRACE(testing::Message() << "FIFO type " << type);
        // A pair that no row expects, so a function that reports success without writing its
        // results fails the comparison.
        Span got{0xFFFFFFFF, 0xFFFFFFFF};
        EXPECT_EQ(c.set.range(h_, type, &got.start, &got.end), TOVI_SUCCESS);
        EXPECT_EQ(got, span) << std::hex << got.start << ".." << got.end;
    }
}

// Sums behind some rows: 0x00080010 is 16 + 8 = 24 KB, or 0x6000 bytes, cut to 22 KB = 0x5800 in
// the capped row. The yelvan receive register 0x009000A0 loses bit 7 of both halves, giving 0x20 +
// 0x10 = 48 KB = 0x3000 dwords. The vz126 registers hold fields six bits apart: 0x84 is 4 + 2 *
// 0x40, and 0x05103081 is 1 + 2 * 0x40 + 3 * 0x1000 + 4 * 0x40000 + 5 * 0x1000000.
const SizeCase kSizeCases[] = {
    // 48 KB receive and 16 KB transmit; PBA bits 10-15 are not the receive share's.
    {"Vz10xPba",
     20,
     "vz10x",
     kVz10xSet,
     {{kPba, 0x0010FC30}},
     false,
     0x10000,
     {{TOVI_FIFO_RECEIVE, {0, 0x3000}}, {TOVI_FIFO_TRANSMIT, {0x3000, 0x4000}}, {TOVI_FIFO_SWITCH, {0x3000, 0x4000}}}},
    {"Vth9lanCappedAt22Kb", 51, "vz10x", kVz10xSet, {{kPba, 0x00080010}}, true, 0x5800, {}},
    {"OtherTypeNotCapped", 52, "vz10x", kVz10xSet, {{kPba, 0x00080010}}, false, 0x6000, {}},
    // 0x20 + 0x10 KB receive (bit 7 not counted), 16 KB transmit, 8 KB switch.
    {"Yelvan",
     62,
     "yelvan",
     kYelvanSet,
     {{kRxSize, 0x009000A0}, {kTxSize, 0x00080008}, {kSwitchSize, 0x00040004}},
     false,
     0x12000,
     {{TOVI_FIFO_RECEIVE, {0, 0x3000}},
      {TOVI_FIFO_TRANSMIT, {0x3000, 0x4000}},
      {TOVI_FIFO_SWITCH, {0x4000, 0x4800}},
      {TOVI_FIFO_TRANSMIT_MANAGEABILITY, {0x3000, 0x4000}}}},
    // Code 0: 36 KB receive; code 2: 80 KB transmit. Ports 0 and 1 enabled, their EEPROM words 0: RX_MNG from 72 KB.
    {"Vz123",
     64,
     "vz123",
     kVz123Set,
     {{kRxSize, 0}, {kTxSize, 2}, {kFunctionEnables, (1u << 2) | (1u << 8)}},
     false,
     0x1D000,
     {{TOVI_FIFO_RECEIVE, {0, 0x2400}},
      {TOVI_FIFO_TRANSMIT, {0x2400, 0x7400}},
      {TOVI_FIFO_RECEIVE_MANAGEABILITY, {0x4800, 0x9200}}}},
    {"Vz123CodesOfTheSecondRow", 65, "vz123", kVz123Set, {{kRxSize, 10}, {kTxSize, 8}}, false, (140 + 19) * 1024, {}},
    {"Vz123UnknownCodesAreEmpty", 64, "vz123", kVz123Set, {{kRxSize, 11}, {kTxSize, 0x100}}, false, 0, {}},
    // RX 4, RX_MNG 2, TX 1 + 2 + 3 + 4, TX_MNG 5 KB.
    {"Vz126",
     68,
     "vz126",
     kVz126Set,
     {{kRxSize, 0x84}, {kTxSize, 0x05103081}},
     false,
     0x5400,
     {{TOVI_FIFO_RECEIVE, {0, 0x400}},
      {TOVI_FIFO_RECEIVE_MANAGEABILITY, {0x400, 0x600}},
      {TOVI_FIFO_TRANSMIT, {0x600, 0x1000}},
      {TOVI_FIFO_TRANSMIT_MANAGEABILITY, {0x1000, 0x1500}},
      {TOVI_FIFO_SWITCH, {0x1500, 0x1500}}}},
};
INSTANTIATE_TEST_SUITE_P(Sets, Vz10xFifoSizes, testing::ValuesIn(kSizeCases), vz10x_test::CaseName());

TEST_F(Vz10xFifoTest, Vz123ManagementReceiveRangeAlwaysEndsAt0x9200) {
    OpenAs(64, "vz123");
    // Bits 8-11 of these words are the codes 1, 3, 10 and 2, that is 72, 1, 140 and 144 KB for
    // ports 0 to 3. The words are not evenly spaced: the later ones lie 0x80, 0xC0 and 0x100
    // behind the first.
    gEepromWords = {{0x13, 0x0100}, {0x93, 0x0300}, {0xD3, 0x0A00}, {0x113, 0x0200}};
    // Enable bits 2, 8, 12 and 16 belong to ports 0 to 3, and the start is the sum of the enabled
    // ports' receive sizes. Bits 2 and 16 give 72 + 144 = 216 KB; a KB is 256 dwords, hence the
    // factor.
    const struct {
        UINT32 enables;
        UINT32 start;
    } cases[] = {{0, 0},
                 {1u << 2, 72 * 256},
                 {(1u << 2) | (1u << 8), 73 * 256},
                 {1u << 12, 140 * 256},
                 {1u << 16, 144 * 256},
                 {(1u << 2) | (1u << 16), 216 * 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "0x5B30 = 0x" << std::hex << c.enables);
        Poke(kFunctionEnables, c.enables);
        UINT32 start = 0;
        UINT32 end = 0;
        EXPECT_EQ(_ToviVZ123GetFifoRange(h_, TOVI_FIFO_RECEIVE_MANAGEABILITY, &start, &end), TOVI_SUCCESS);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, 0x9200u);
    }
    // Bits 8-11 of each word: the other bits are not the code.
    gEepromWords = {{0x13, 0xF1FF}};
    Poke(kFunctionEnables, 1u << 2);
    EXPECT_EQ(_ToviVZ123DecodeRxFifoSizeFromEeprom(h_, 0), 72u * 1024);
    // The map now holds just word 0x13, and 36 KB is the size that code 0 stands for.
    EXPECT_EQ(_ToviVZ123DecodeRxFifoSizeFromEeprom(h_, 4), 36u * 1024);
}

// ---- refused offsets and arguments -----------------------------------------------------------------------------

struct RefusalCase {
    std::string name;
    TOVI_MAC_TYPE type;
    std::string family;
    FifoSet set;
    std::map<UINT32, UINT32> registers;
    UINT32 dwords;
};

class Vz10xFifoRefusals : public Vz10xFifoTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Vz10xFifoRefusals, OffsetsFromTheEndAndNullPointersAccessNothing) {
    const RefusalCase& c = GetParam();
    OpenFor(c);
    // Stops the test if the registers do not give the size the row claims, since the offsets below
    // would then miss the boundary.
    ASSERT_EQ(c.set.size(h_), 4 * c.dwords);
    // 2^30 dwords are 2^32 bytes: an offset that would wrap to 0.
    for (const UINT32 offset : {c.dwords, c.dwords + 1, kFarOffset, 0xFFFFFFFFu}) {
        SCOPED_TRACE(testing::Message() << "dword 0x" << std::hex << offset);
        Forget();
        // A marker value: a refused read must leave the caller's variable as it was.
        UINT32 value = 0xA5A5A5A5;
        EXPECT_EQ(c.set.read(h_, offset, &value), 1u);
        EXPECT_EQ(value, 0xA5A5A5A5u);
        EXPECT_EQ(c.set.write(h_, offset, 0x12345678), 1u);
        EXPECT_EQ(PathAccesses(), std::vector<RegisterAccess>{});
    }
    Forget();
    UINT32 start = 0;
    // Offset 0 is in range, so the refusal can come from the null pointer alone.
    EXPECT_EQ(c.set.read(h_, 0, nullptr), 1u);
    EXPECT_EQ(c.set.range(h_, TOVI_FIFO_RECEIVE, nullptr, &start), 1u);
    EXPECT_EQ(c.set.range(h_, TOVI_FIFO_RECEIVE, &start, nullptr), 1u);
    EXPECT_EQ(PathAccesses(), std::vector<RegisterAccess>{});
    // The last dword is inside.
    UINT32 value = 0;
    EXPECT_EQ(c.set.read(h_, c.dwords - 1, &value), TOVI_SUCCESS);
    // No adapter behind the handle.
    TOVI_ADAPTER_STRUCTURE stranger{};
    // The zero-filled structure was not opened and is not accepted as an adapter. Size has no
    // status to return and answers 0; the other three answer 1.
    EXPECT_EQ(c.set.size(&stranger), 0u);
    EXPECT_EQ(c.set.read(&stranger, 0, &value), 1u);
    EXPECT_EQ(c.set.write(&stranger, 0, 0), 1u);
    EXPECT_EQ(c.set.range(&stranger, TOVI_FIFO_RECEIVE, &start, &start), 1u);
}

// The last column is the KB total times 256. 8 + 4 = 12 KB gives 0xC00, and yelvan's 16 + 8 + 4 =
// 28 KB gives 0x1C00. VZ123 codes 3 and 4 mean 1 and 2 KB, hence 0x300, and the vz126 pair holds 1
// KB in each of four fields, hence 0x400.
const RefusalCase kRefusalCases[] = {
    {"Vz10x", 20, "vz10x", kVz10xSet, {{kPba, 0x00040008}}, 0xC00},
    {"Vz10xPaged", 60, "vz121", kVz10xSet, {{kPba, 0x00100020}}, 0x3000},
    {"Yelvan", 62, "yelvan", kYelvanSet, {{kRxSize, 0x10}, {kTxSize, 0x8}, {kSwitchSize, 0x4}}, 0x1C00},
    {"Vz123", 64, "vz123", kVz123Set, {{kRxSize, 3}, {kTxSize, 4}}, 0x300},
    // Past TX_MNG there is no region to stop at.
    {"Vz126", 68, "vz126", kVz126Set, {{kRxSize, 0x41}, {kTxSize, 0x01000001}}, 0x400},
};
INSTANTIATE_TEST_SUITE_P(Sets, Vz10xFifoRefusals, testing::ValuesIn(kRefusalCases), vz10x_test::CaseName());

TEST_F(Vz10xFifoTest, ReadSelectedRefusesTheSameOffsets) {
    OpenAs(64, "vz123");
    Poke(kRxSize, 3);
    Poke(kTxSize, 4);
    UINT32 value = 0;
    // 3 KB as the VZ123 reads the size registers, 7 KB as the vz126 does.
    for (const UINT32 offset : {0x300u, kFarOffset}) {
        EXPECT_EQ(_ToviVZ123ReadSelectedFifo32(h_, offset, TOVI_FIFO_RECEIVE, &value), 1u);
    }
    for (const UINT32 offset : {0x700u, kFarOffset}) {
        EXPECT_EQ(_ToviVz126ReadSelectedFifo32(h_, offset, TOVI_FIFO_SWITCH, &value), 1u);
    }
    EXPECT_EQ(_ToviVZ123ReadSelectedFifo32(h_, 0, TOVI_FIFO_RECEIVE, nullptr), 1u);
    EXPECT_EQ(_ToviVz126ReadSelectedFifo32(h_, 0, TOVI_FIFO_RECEIVE, nullptr), 1u);
    // No Forget comes between the six calls above, so this one check covers them together.
    EXPECT_EQ(PathAccesses(), std::vector<RegisterAccess>{});
}

// ---- register sequences ----------------------------------------------------------------------------------------

TEST_F(Vz10xFifoTest, Vz10xReadsAndWritesTheWindowDirectly) {
    // 48 + 16 KB are 0x4000 dwords, which makes 0x3FFF the last one. The byte offset is added to
    // the window at 0x10000 without a page write: 5 * 4 = 0x14 gives 0x10014, and 0x3FFF * 4 =
    // 0xFFFC gives 0x1FFFC.
    OpenAs(20, "vz10x", R"(, "pba": "0x00100030")");
    Buffer().SetDword(0, 0x14, 0x11223344);
    UINT32 value = 0;
    EXPECT_EQ(ToviReadFifo32(h_, 5, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_EQ(ToviWriteFifo32(h_, 0x3FFF, 0xCAFEF00D), TOVI_SUCCESS);
    EXPECT_EQ(PathAccesses(), (std::vector{R(0x10014, 0x11223344), W(0x1FFFC, 0xCAFEF00D)}));
    EXPECT_EQ(Buffer().Dword(0, 0xFFFC), 0xCAFEF00Du);
}

TEST_F(Vz10xFifoTest, Type60ReadsThroughThePageOfItsByteAddress) {
    OpenAs(60, "vz121", R"(, "pba": "0x00100020")");
    Buffer().SetDword(0, 0x500C, 0x0BADCAFE);
    UINT32 value = 0;
    // Dword 0x1403 is byte 0x500C. The bits from 12 up form page 5 and the remaining 0x00C is the
    // place in the 4 KB window, so the page has to be selected before the read.
    EXPECT_EQ(ToviReadFifo32(h_, 0x1403, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x0BADCAFEu);
    EXPECT_EQ(PathAccesses(), (std::vector{W(kPage, 5), R(0x1000C, 0x0BADCAFE)}));
}

TEST_F(Vz10xFifoTest, Type60WriteRewritesTheOtherDwordsOfItsLineWithTheValuesJustRead) {
    OpenAs(60, "vz121", R"(, "pba": "0x00100020",
        "contents": [{"address": "0x1000", "dwords": ["0xA0", "0xA1", "0xA2", "0xA3"]}])");
    // Dword 0x402 is the third of the line at byte 0x1008's line, page 1.
    EXPECT_EQ(ToviWriteFifo32(h_, 0x402, 0xFEEDBEEF), TOVI_SUCCESS);
    EXPECT_EQ(PathAccesses(),
              (std::vector{W(kPage, 1), R(0x10000, 0xA0), R(0x10004, 0xA1), R(0x1000C, 0xA3), W(0x10000, 0xA0),
                           W(0x10004, 0xA1), W(0x10008, 0xFEEDBEEF), W(0x1000C, 0xA3)}));
    EXPECT_EQ(Buffer().Dword(0, 0x1008), 0xFEEDBEEFu);
    EXPECT_EQ(Buffer().Dword(0, 0x100C), 0xA3u);
}

TEST_F(Vz10xFifoTest, YelvanSelectsTheRegionAndKeepsTheSwitchAddressesLowBits) {
    OpenAs(62, "yelvan");
    // 16 KB receive, 8 KB transmit, 4 KB switch: the switch region from byte 0x6000.
    Poke(kRxSize, 0x10);
    Poke(kTxSize, 0x8);
    Poke(kSwitchSize, 0x4);
    Buffer().SetDword(0, 0x10, 0x0000AAAA);
    Buffer().SetDword(1, 0x18, 0x0000BBBB);
    Buffer().SetDword(2, 0x1C, 0x0000CCCC);
    UINT32 value = 0;
    // Transmit starts at dword 0x1000 and the switch region at 0x1800. Receive and transmit
    // commands carry the address of the 16-byte line, so transmit byte 0x18 is sent as 0x10 and
    // data register 0x3110 + 8 picks the dword; the switch command carries 0x1C itself.
    EXPECT_EQ(_ToviYelvanReadFifo32(h_, 4, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x0000AAAAu);
    EXPECT_EQ(_ToviYelvanReadFifo32(h_, 0x1000 + 6, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x0000BBBBu);
    EXPECT_EQ(_ToviYelvanReadFifo32(h_, 0x1800 + 7, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x0000CCCCu);
    EXPECT_EQ(_ToviYelvanWriteFifo32(h_, 0x1800 + 7, 0x0000DDDD), TOVI_SUCCESS);
    // The region is selected in steps of 0x80000: 0 for receive, 1 for transmit, 2 for switch. A
    // write issues the same 0x40000000 command as a read, replaces one data register and then
    // sends 0x80000000 with the same address.
    EXPECT_EQ(PathAccesses(), (std::vector{W(kAccess, 0x40000010), R(0x3110, 0xAAAA), W(kAccess, 0x40080010),
                                           R(0x3118, 0xBBBB), W(kAccess, 0x4010001C), R(0x311C, 0xCCCC),
                                           W(kAccess, 0x4010001C), W(0x311C, 0xDDDD), W(kAccess, 0x8010001C)}));
    EXPECT_EQ(Buffer().Dword(2, 0x1C), 0x0000DDDDu);
    // The first dword of the same line is still 0, so the write did not spread over its
    // neighbours.
    EXPECT_EQ(Buffer().Dword(2, 0x10), 0u);
}

TEST_F(Vz10xFifoTest, Vz123WritesAtTheFunctionsLinesAndReadsAtTheLanPorts) {
    OpenAs(64, "vz123");
    // 1 KB receive (0x400), 2 KB transmit (0x800) per port; function and LAN port 1.
    Poke(kRxSize, 3);
    Poke(kTxSize, 4);
    Poke(kStatus, 1u << 2);
    // Writes go by this function number and reads by the LAN port poked into the status register
    // from bit 2 up. Both are 1 here, so the reads look where the writes went.
    Hw().bus.func = 1;
    EXPECT_EQ(_ToviVZ123WriteFifo32(h_, 3, 0x00000111), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVZ123WriteFifo32(h_, 0x100 + 9, 0x00000222), TOVI_SUCCESS);
    UINT32 rx = 0;
    UINT32 tx = 0;
    EXPECT_EQ(_ToviVZ123ReadFifo32(h_, 3, &rx), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVZ123ReadFifo32(h_, 0x100 + 9, &tx), TOVI_SUCCESS);
    EXPECT_EQ(rx, 0x111u);
    EXPECT_EQ(tx, 0x222u);
    EXPECT_EQ(PathAccesses(),
              (std::vector{W(kAccess, 0x40000400), W(0x311C, 0x111), W(kAccess, 0x80000400), W(kAccess, 0x40080820),
                           W(0x3114, 0x222), W(kAccess, 0x80080820), W(kAccess, 0x40000400), R(0x311C, 0x111),
                           W(kAccess, 0x40080820), R(0x3114, 0x222)}));
    EXPECT_EQ(Buffer().Dword(1, 0x824), 0x222u);
}

TEST_F(Vz10xFifoTest, Vz123ReadsAndWritesKeep18AddressBitsSoADwordReadsBackWhatWasWritten) {
    OpenAs(64, "vz123");
    // 36 KB receive, 80 KB transmit (0x14000) per port; port 1's transmit line 0x20 lies at 0x14020.
    Poke(kRxSize, 0);
    Poke(kTxSize, 2);
    Poke(kStatus, 1u << 2);
    Hw().bus.func = 1;
    // The address 0x14020 needs 17 bits. Together with the transmit select 0x80000 and the command
    // it becomes 0x40094020; cut to 16 bits it would be 0x4020, which lies in port 0's share.
    EXPECT_EQ(_ToviVZ123WriteFifo32(h_, 0x2400 + 9, 0x00000333), TOVI_SUCCESS);
    UINT32 value = 0;
    EXPECT_EQ(_ToviVZ123ReadFifo32(h_, 0x2400 + 9, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x333u);
    EXPECT_EQ(PathAccesses(), (std::vector{W(kAccess, 0x40094020), W(0x3114, 0x333), W(kAccess, 0x80094020),
                                           W(kAccess, 0x40094020), R(0x3114, 0x333)}));
}

TEST_F(Vz10xFifoTest, Vz123ReadSelectedPutsTheTypeInTheSelectAndManagementAtTheByteItself) {
    OpenAs(64, "vz123");
    Poke(kRxSize, 3);  // 1 KB
    Poke(kTxSize, 4);  // 2 KB
    Poke(kStatus, 2u << 2);
    const struct {
        UINT32 dword;
        TOVI_FIFO_TYPE type;
        UINT32 access;
        UINT32 data;
    } cases[] = {
        {0x21, TOVI_FIFO_RECEIVE, 0x40000800 | 0x80, 0x3114},
        {0x21, TOVI_FIFO_RECEIVE_MANAGEABILITY, 0x40000080, 0x3114},
        {0x100 + 0x22, TOVI_FIFO_TRANSMIT, 0x40080000 | 0x1000 | 0x80, 0x3118},
        {0x100 + 0x22, TOVI_FIFO_SWITCH, 0x40100000 | 0x1000 | 0x80, 0x3118},
        {0x100 + 0x23, TOVI_FIFO_TRANSMIT_MANAGEABILITY, 0x40180000 | 0x1000 | 0x80, 0x311C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        Forget();
        UINT32 value = 0;
        EXPECT_EQ(_ToviVZ123ReadSelectedFifo32(h_, c.dword, c.type, &value), TOVI_SUCCESS);
        EXPECT_EQ(PathAccesses(), (std::vector{W(kAccess, c.access), R(c.data, 0)}));
    }
}

TEST_F(Vz10xFifoTest, Vz126AccessesTheByteItselfAndReadSelectedIgnoresTheType) {
    OpenAs(68, "vz126");
    Poke(kRxSize, 0x84);
    Poke(kTxSize, 0x05103081);
    EXPECT_EQ(_ToviVz126WriteFifo32(h_, 0x1105, 0x5EED0001), TOVI_SUCCESS);
    UINT32 plain = 0;
    EXPECT_EQ(_ToviVz126ReadFifo32(h_, 0x1105, &plain), TOVI_SUCCESS);
    UINT32 selected = 0;
    EXPECT_EQ(_ToviVz126ReadSelectedFifo32(h_, 0x1105, TOVI_FIFO_SWITCH, &selected), TOVI_SUCCESS);
    EXPECT_EQ(plain, 0x5EED0001u);
    EXPECT_EQ(selected, plain);
    EXPECT_EQ(PathAccesses(), (std::vector{W(kAccess, 0x40004410), W(0x3114, 0x5EED0001), W(kAccess, 0x80004410),
                                           W(kAccess, 0x40004410), R(0x3114, 0x5EED0001), W(kAccess, 0x40004410),
                                           R(0x3114, 0x5EED0001)}));
    EXPECT_EQ(Buffer().Dword(0, 0x4414), 0x5EED0001u);
}

// Type 60's own slots: dwords written on both sides of the receive/transmit boundary read back.
TEST_F(Vz10xFifoTest, Type60DwordsAcrossTheBoundaryReadBackThroughTheLibrary) {
    OpenAs(60, "vz121", R"(, "pba": "0x00100020")");
    UINT32 start = 0;
    UINT32 end = 0;
    ASSERT_EQ(ToviGetFifoRange(h_, TOVI_FIFO_TRANSMIT, &start, &end), TOVI_SUCCESS);
    ASSERT_EQ(start, 0x2000u);
    // These four dwords also straddle a page: 0x1FFF is byte 0x7FFC on page 7 and 0x2000 is byte
    // 0x8000 on page 8. Finishing the writes before reading exposes a line rewrite that damages a
    // dword written earlier.
    for (const UINT32 dword : {start - 2, start - 1, start, start + 1}) {
        EXPECT_EQ(ToviWriteFifo32(h_, dword, 0xD0000000 | dword), TOVI_SUCCESS);
    }
    for (const UINT32 dword : {start - 2, start - 1, start, start + 1}) {
        UINT32 value = 0;
        EXPECT_EQ(ToviReadFifo32(h_, dword, &value), TOVI_SUCCESS);
        EXPECT_EQ(value, 0xD0000000 | dword);
        EXPECT_EQ(Buffer().Dword(0, 4 * dword), 0xD0000000 | dword);
    }
}

// ---- descriptor caches -----------------------------------------------------------------------------------------

TEST_F(Vz10xFifoTest, DescriptorCacheSizeAndRangesByType) {
    OpenAs(60, "vz123", R"(, "descriptor_caches": {})");
    // Sizes grow with the queue counts. Type 64 has 64 receive and 96 transmit dwords per queue: 8
    // * 64 + 8 * 96 = 1280 dwords = 5120 bytes. Type 68 with 4 transmit and 2 receive queues gives
    // 384 + 128 = 512 dwords = 2048 bytes. Receive comes first and transmit starts where it ends.
    const struct {
        TOVI_MAC_TYPE type;
        UINT32 tx;
        UINT32 rx;
        UINT32 size;
        Span rxRange;
    } cases[] = {
        {60, 4, 4, 8192, {0, 1024}}, {62, 16, 16, 16384, {0, 2048}}, {64, 8, 8, 5120, {0, 512}},
        {68, 4, 2, 2048, {0, 128}},  {69, 2, 2, 1280, {0, 128}},     {61, 4, 4, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        // The type and the counts are looked up at the call, so one opened adapter serves the
        // whole table.
        Adapter().ToviMacType = c.type;
        Queues(c.tx, c.rx);
        EXPECT_EQ(_ToviVz10xGetDescriptorCacheSize(h_), c.size);
        Span rx{};
        Span tx{};
        EXPECT_EQ(_ToviVz10xGetDescriptorCacheRange(h_, TOVI_DESCRIPTOR_CACHE_RECEIVE, &rx.start, &rx.end), 0u);
        EXPECT_EQ(_ToviVz10xGetDescriptorCacheRange(h_, TOVI_DESCRIPTOR_CACHE_TRANSMIT, &tx.start, &tx.end), 0u);
        EXPECT_EQ(rx, c.rxRange);
        EXPECT_EQ(tx, (Span{c.rxRange.end, c.size / 4}));
        // The switch cache gets a status of its own, distinct from the plain refusal 1 that null
        // pointers get.
        EXPECT_EQ(_ToviVz10xGetDescriptorCacheRange(h_, TOVI_DESCRIPTOR_CACHE_SWITCH, &rx.start, &rx.end),
                  kNotImplemented);
        EXPECT_EQ(_ToviVz10xGetDescriptorCacheRange(h_, TOVI_DESCRIPTOR_CACHE_RECEIVE, nullptr, &rx.end), 1u);
        EXPECT_EQ(_ToviVz10xGetDescriptorCacheRange(h_, TOVI_DESCRIPTOR_CACHE_RECEIVE, &rx.start, nullptr), 1u);
    }
}

TEST_F(Vz10xFifoTest, DescriptorCacheOnType64Port1AddsItsShareAndPagesBy1024) {
    OpenAs(64, "vz123", R"(, "descriptor_caches": {})");
    // With 8 queues port 1 starts 8 * 96 = 768 dwords in. The same 768 is added for the receive
    // cache, although the receive range is 512 long.
    Queues(8, 8);
    Poke(kStatus, 1u << 2);
    // Bits above the page select are kept.
    Poke(kRxCachePage, 0xA0);
    Poke(kTxCachePage, 0xB0);
    // Receive index 300 is cache dword 300 + 768 = 1068: page 1, dword 44.
    Buffer().SetCacheDword(sim::gbe::kRxCache, 1068, 0x0C0C0001);
    Buffer().SetCacheDword(sim::gbe::kTxCache, 1068, 0x0C0C0002);
    Buffer().SetCacheDword(sim::gbe::kTxCache, 768, 0x0C0C0003);
    UINT32 rx = 0;
    UINT32 tx = 0;
    UINT32 first = 0;
    EXPECT_EQ(ToviReadDescriptorCache32(h_, 300, &rx), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadDescriptorCache32(h_, 512 + 300, &tx), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadDescriptorCache32(h_, 512, &first), TOVI_SUCCESS);
    EXPECT_EQ(rx, 0x0C0C0001u);
    EXPECT_EQ(tx, 0x0C0C0002u);
    EXPECT_EQ(first, 0x0C0C0003u);
    // Dword 44 of the page is byte 0xB0, from 0x6000 for receive and 0x7000 for transmit. The last
    // read wants cache dword 768, which is on page 0 at byte 0xC00, so the page bit goes back from
    // 0xB1 to 0xB0.
    EXPECT_EQ(PathAccesses(), (std::vector{R(kRxCachePage, 0xA0), W(kRxCachePage, 0xA1), R(0x60B0, 0x0C0C0001),
                                           R(kTxCachePage, 0xB0), W(kTxCachePage, 0xB1), R(0x70B0, 0x0C0C0002),
                                           R(kTxCachePage, 0xB1), W(kTxCachePage, 0xB0), R(0x7C00, 0x0C0C0003)}));
}

TEST_F(Vz10xFifoTest, DescriptorCacheOnType60HasNoPortShare) {
    OpenAs(60, "vz121", R"(, "descriptor_caches": {"rx": [0, 0, 0, 0, 0, "0x60606060"]})");
    Queues(4, 4);
    UINT32 value = 0;
    EXPECT_EQ(_ToviVz10xReadDescriptorCache32(h_, 5, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x60606060u);
    // Index 5 stays cache dword 5, byte 0x14. The page register is written although it already
    // holds page 0.
    EXPECT_EQ(PathAccesses(), (std::vector{R(kRxCachePage, 0), W(kRxCachePage, 0), R(0x6014, 0x60606060)}));
}

TEST_F(Vz10xFifoTest, DescriptorCacheRefusesIndexesFromItsEndAndNullResults) {
    OpenAs(62, "yelvan", R"(, "descriptor_caches": {})");
    Queues(16, 16);
    UINT32 value = 0xA5A5A5A5;
    // 16 queues of each kind at 128 dwords make 4096 dwords, so 4096 is the first index outside.
    for (const UINT32 index : {4096u, kFarOffset, 0xFFFFFFFFu}) {
        EXPECT_EQ(_ToviVz10xReadDescriptorCache32(h_, index, &value), 1u) << index;
    }
    EXPECT_EQ(_ToviVz10xReadDescriptorCache32(h_, 0, nullptr), 1u);
    EXPECT_EQ(value, 0xA5A5A5A5u);
    EXPECT_EQ(PathAccesses(), std::vector<RegisterAccess>{});
    // Types without a cache have no index inside it.
    Adapter().ToviMacType = 61;
    EXPECT_EQ(_ToviVz10xReadDescriptorCache32(h_, 0, &value), 1u);
    TOVI_ADAPTER_STRUCTURE stranger{};
    EXPECT_EQ(_ToviVz10xGetDescriptorCacheSize(&stranger), 0u);
    EXPECT_EQ(_ToviVz10xReadDescriptorCache32(&stranger, 0, &value), 1u);
}

}  // namespace
