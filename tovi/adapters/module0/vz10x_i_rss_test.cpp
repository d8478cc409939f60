// Module 0's receive-side scaling, five-tuple and Ethertype filters, the MAC-address check of a queue and the packet
// context update on the simulated controller, by adapter type.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_filters_test_support.h"
#include "tovi/adapters/module0/vz10x_i_rss.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_offload.h"

namespace {

// Written out in full, so a change in how ToviMakeCode composes a code shows up as a test failure.
constexpr TOVI_STATUS kInvalidParameter = 1;
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kInitializationFailed = 0xC86A8001;

constexpr UINT32 kRxChecksumControl = 0x5000;
constexpr UINT32 kMultipleQueues = 0x5818;
constexpr UINT32 kRedirectionTable = 0x5C00;
constexpr UINT32 kRssKey = 0x5C80;
constexpr UINT32 kTupleA = 0x59E0;
constexpr UINT32 kTupleB = 0x5A80;
constexpr UINT32 kTupleC = 0x5AA0;
constexpr UINT32 kEtherTypeFilter = 0x5CB0;
constexpr UINT32 kCmTagControl = 0x35A4;
constexpr UINT32 kCmTagEtherType = 0xB200;

using vz10x_filters_test::Write;

// The base supplies the typed adapter and the record of register writes; this class adds range
// filtering of that record and receive-address entries for the MAC-address tests.
class Vz10xRssTest : public vz10x_filters_test::Vz10xTypedAdapterTest {
protected:
    // The writes to offsets in [from, to).
    std::vector<Write> WrittenIn(UINT32 from, UINT32 to) const {
        std::vector<Write> writes;
        for (const Write& w : Written()) {
            // The upper bound is excluded: a range of kRssKey to kRssKey + 40 takes in ten words,
            // offsets 0x5C80 to 0x5CA4.
            if (w.offset >= from && w.offset < to) writes.push_back(w);
        }
        return writes;
    }
    // The receive-address entry n below 16.
    void SetRar(UINT32 n, const std::array<UINT8, 6>& address, UINT32 highBits) {
        // Address bytes 0 to 3 fill the low register from the lowest byte up; bytes 4 and 5 fill
        // the lower half of the high one, so highBits must stay above bit 15. Entries lie 8 bytes
        // apart.
        SetReg(0x5400 + 8 * n,
               UINT32{address[0]} | UINT32{address[1]} << 8 | UINT32{address[2]} << 16 | UINT32{address[3]} << 24);
        SetReg(0x5404 + 8 * n, UINT32{address[4]} | UINT32{address[5]} << 8 | highBits);
    }
};

// ---- receive-side scaling ---------------------------------------------------------------------------------------

TEST_F(Vz10xRssTest, RssFiguresFollowTheTypeAndAreEmptyWithKqselPools) {
    struct Case {
        TOVI_MAC_TYPE type;
        BOOLEAN kqsel;
        UINT32 queues;
        UINT32 entries;
    };
    const Case cases[] = {
        {64, FALSE, 8, 128}, {65, FALSE, 8, 128}, {67, FALSE, 8, 128},
        {68, FALSE, 4, 128}, {69, FALSE, 2, 128}, {64, TRUE, 0, 77},  // the entries as they were
    };
    for (const Case& c : cases) {
        Be(c.type);
        Adapter().RssInfo.KqselEnabled = c.kqsel;
        // The count of 99 must be replaced in every case, while the 77 below must survive when
        // pools are on.
        UINT32 queues = 99;
        UINT32 entries = 77;
        EXPECT_EQ(_ToviVz10xGetRssHwSpecs(h_, &queues, &entries), TOVI_SUCCESS);
        EXPECT_EQ(queues, c.queues) << c.type;
        EXPECT_EQ(entries, c.entries) << c.type;
    }
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xRssTest, TheRedirectionTableSpreadsTheEntriesOverTheQueues) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        BOOLEAN kqsel;
        // Two words are enough to describe the table, as the pattern of 8 queues repeats after two
        // words and that of 4 or 2 queues after one.
        std::array<UINT32, 2> words;  // even and odd words
    };
    const Case cases[] = {
        {"8 queues", 64, FALSE, {0x03020100, 0x07060504}},
        {"4 queues", 68, FALSE, {0x03020100, 0x03020100}},
        {"2 queues", 69, FALSE, {0x01000100, 0x01000100}},
        {"Kqsel pools: every entry on queue 0", 64, TRUE, {0, 0}},
        {"no figures: every entry on queue 0", 62, FALSE, {0, 0}},
    };
    for (const Case& c : cases) {
        Be(c.type);
        Adapter().RssInfo.KqselEnabled = c.kqsel;
        EXPECT_EQ(_ToviVz10xSetupRssRedirectionTable(h_), TOVI_SUCCESS) << c.name;
        std::vector<Write> expected;
        for (UINT32 i = 0; i < 32; ++i) expected.push_back({kRedirectionTable + 4 * i, c.words[i % 2]});
        // The comparison covers the whole record in order, so Be must leave the record empty
        // between cases.
        EXPECT_EQ(Written(), expected) << c.name;
    }
}

TEST_F(Vz10xRssTest, TheQueueOfAnIndexIsTheLowNibbleOfItsByte) {
    Be(64);
    // The high nibbles hold other bits to show that they are masked off: byte 3 of the first word
    // is 0xF3 and gives queue 3.
    SetReg(kRedirectionTable, 0xF3F2F1F0);
    SetReg(kRedirectionTable + 4, 0x1B2A3948);
    SetReg(kRedirectionTable + 0x7C, 0x0C000000);
    struct Case {
        UINT32 index;
        UINT32 queue;
    };
    // Index 0x85 wraps to entry 5 and reads 0x39, which gives 9. Index 127 is the last entry, byte
    // 3 of the word at offset 0x7C.
    const Case cases[] = {{0, 0}, {3, 3}, {4, 8}, {5, 9}, {6, 0xA}, {7, 0xB}, {0x85, 9}, {127, 0xC}};
    for (const Case& c : cases) EXPECT_EQ(_ToviVz10xGetQueueFromRDTable(h_, c.index), c.queue) << c.index;
}

TEST_F(Vz10xRssTest, RssOnWritesTheTableTheQueueModeTheKeyLittleEndianAndTheChecksumBit) {
    Be(64);
    // Bits already set must survive switching on: 0x300 gains 0x2000, and 0x40 joined with
    // 0x00330002 gives 0x00330042.
    SetReg(kRxChecksumControl, 0x00000300);
    SetReg(kMultipleQueues, 0x00000040);
    Forget();
    EXPECT_EQ(_ToviVz10xSetupRss(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kRxChecksumControl), 0x00002300u);
    EXPECT_EQ(Reg(kMultipleQueues), 0x00330042u);
    const std::vector<Write> key = {
        {0x5C80, 0xDA565A6D}, {0x5C84, 0xC20E5B25}, {0x5C88, 0x3D256741}, {0x5C8C, 0xB08FA343}, {0x5C90, 0xCB2BCAD0},
        {0x5C94, 0xB4307BAE}, {0x5C98, 0xA32DCB77}, {0x5C9C, 0x0CF23080}, {0x5CA0, 0x3BB7426A}, {0x5CA4, 0xFA01ACBE},
    };
    EXPECT_EQ(WrittenIn(kRssKey, kRssKey + 40), key);
    // The table first, then the queue mode, the key and the checksum bit.
    const std::vector<Write> all = Written();
    // These are 32 table words, one queue-mode write, ten key words and one checksum write. ASSERT
    // stops the test on a wrong size, because the indexed reads below could run past the end.
    ASSERT_EQ(all.size(), 32u + 1 + 10 + 1);
    EXPECT_EQ(all[0], (Write{kRedirectionTable, 0x03020100}));
    EXPECT_EQ(all[32].offset, kMultipleQueues);
    EXPECT_EQ(all[33].offset, kRssKey);
    EXPECT_EQ(all[43].offset, kRxChecksumControl);
}

TEST_F(Vz10xRssTest, RssOffClearsTheQueueModeAndOnlyTheChecksumBit) {
    Be(64);
    // The set-up treats a value other than TRUE as off, so 2 must act like FALSE.
    for (const BOOLEAN enable : {BOOLEAN{FALSE}, BOOLEAN{2}}) {
        SetReg(kRxChecksumControl, 0xFFFFFFFF);
        SetReg(kMultipleQueues, 0x00330002);
        Forget();
        EXPECT_EQ(_ToviVz10xSetupRss(h_, enable), TOVI_SUCCESS);
        EXPECT_EQ(Reg(kRxChecksumControl), 0xFFFFDFFFu);
        EXPECT_EQ(Reg(kMultipleQueues), 0u);
        // The table runs straight into the key at 0x5C80, so one range covers both; switching off
        // must leave them as they are.
        EXPECT_TRUE(WrittenIn(kRedirectionTable, kRssKey + 40).empty()) << int{enable};
    }
}

// ---- five-tuple filters -------------------------------------------------------------------------------------------

class Vz10xTupleTest : public Vz10xRssTest {
protected:
    // Stores rows through ToviSetTupleParams, the same route the defaults take. The given list may
    // hold at most 8 rows, the size of the vector it is copied into; the rest stay zero and the
    // set-up skips them. A failed ASSERT leaves this helper but not the calling test.
    void StoreRows(const std::vector<TOVI_5TUPLE_FILTER_INFO>& given, BOOLEAN deleteAll) {
        std::vector<TOVI_5TUPLE_FILTER_INFO> rows(8);
        std::copy(given.begin(), given.end(), rows.begin());
        TOVI_5TUPLE_INFO info{};
        info.FilterInfo = rows.data();
        info.DeleteAll = deleteAll;
        ASSERT_EQ(ToviSetTupleParams(h_, &info, TRUE), TOVI_SUCCESS);
    }
    void Preset(UINT32 n, UINT32 a, UINT32 b, UINT32 c) {
        SetReg(kTupleA + 4 * n, a);
        SetReg(kTupleB + 4 * n, b);
        SetReg(kTupleC + 4 * n, c);
    }
    std::array<UINT32, 3> Words(UINT32 n) { return {Reg(kTupleA + 4 * n), Reg(kTupleB + 4 * n), Reg(kTupleC + 4 * n)}; }
    // Looks at the recorded writes instead of the values, because a write that stores the old
    // value again would not show in Words.
    bool Touched(UINT32 n) const {
        for (const Write& w : Written()) {
            if (w.offset == kTupleA + 4 * n || w.offset == kTupleB + 4 * n || w.offset == kTupleC + 4 * n) return true;
        }
        return false;
    }
};

TEST_F(Vz10xTupleTest, EachRowIsProgrammedDisabledOrLeftAsItsFieldsSay) {
    Be(64);
    struct Case {
        const char* name;
        TOVI_5TUPLE_FILTER_INFO row;
        std::array<UINT32, 3> before;
        std::array<UINT32, 3> after;
        bool touched;
    };
    // In the first case port 0x1234 is stored swapped as 0x3412 and Mask 0x18 sets both mask bits.
    // Word B keeps 0x0FFC0000 and with priority 3 at bit 29 becomes 0x6FFE3412; word C ORs
    // 0x12340000 with 0x00081FFF to 0x123C1FFF.
    const Case cases[] = {
        {"TCP, both mask bits, queue enabled",
         {.DestPort = 0x1234, .ProtocolType = 0, .RxQueue = 5, .Mask = 0x18, .Priority = 3, .QueueEnable = TRUE},
         {0xF00000F0, 0xFFFFFFFF, 0x12340000},
         {0xF00501F6, 0x6FFE3412, 0x123C1FFF},
         true},
        {"UDP, no mask bits",
         {.DestPort = 0x0050, .ProtocolType = 1, .RxQueue = 2, .Mask = 0x07, .Priority = 7},
         {0, 0, 0},
         {0x00020011, 0xE0005000, 0x00081FFF},
         true},
        {"SCTP",
         {.DestPort = 0x0100, .ProtocolType = 2},
         {0, 0xF0000000, 0},
         {0x00000084, 0x00000001, 0x00081FFF},
         true},
        {"ProtocolType 3 adds no protocol number",
         {.DestPort = 0x0100, .ProtocolType = 3},
         {0x00000001, 0, 0},
         {0x00000001, 0x00000001, 0x00081FFF},
         true},
        {"DestPort 0 is left untouched",
         {.DestPort = 0, .ProtocolType = 0, .RxQueue = 1},
         {0x11111111, 0x22222222, 0x33333333},
         {0x11111111, 0x22222222, 0x33333333},
         false},
        {"Disable 1 disables",
         {.DestPort = 80, .Disable = 1},
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
         {0, 0x0FFE0000, 0xFFF80000},
         true},
        {"Disable 2 is skipped",
         {.DestPort = 80, .Disable = 2},
         {0x11111111, 0x22222222, 0x33333333},
         {0x11111111, 0x22222222, 0x33333333},
         false},
    };
    std::vector<TOVI_5TUPLE_FILTER_INFO> rows;
    // Case n becomes row n and filter n, so the table may hold at most 8 cases. The eighth row
    // stays zero and its filter is not written.
    for (UINT32 n = 0; n < std::size(cases); ++n) {
        rows.push_back(cases[n].row);
        Preset(n, cases[n].before[0], cases[n].before[1], cases[n].before[2]);
    }
    // DeleteAll is FALSE here, as otherwise the filters of skipped rows would end up disabled and
    // not at their old values.
    StoreRows(rows, FALSE);
    Forget();
    EXPECT_EQ(_ToviVz10xSetupTupleFilters(h_, TRUE), TOVI_SUCCESS);
    for (UINT32 n = 0; n < std::size(cases); ++n) {
        EXPECT_EQ(Words(n), cases[n].after) << cases[n].name;
        EXPECT_EQ(Touched(n), cases[n].touched) << cases[n].name;
    }
}

TEST_F(Vz10xTupleTest, DeleteAllDisablesEveryFilterBeforeTheRowsAreProgrammed) {
    Be(64);
    for (UINT32 n = 0; n < 8; ++n) Preset(n, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    StoreRows({{.DestPort = 0x0035, .ProtocolType = 1, .RxQueue = 1}}, TRUE);
    Forget();
    ToviEnableDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY);
    EXPECT_EQ(_ToviVz10xSetupTupleFilters(h_, TRUE), TOVI_SUCCESS);
    // Filter 0 is disabled and then programmed. Word A starts from 0 and gains 0x11 for UDP and
    // queue 1 at bit 16; word B goes from 0x0FFE0000 to 0x0FFC0000 and gains the swapped port
    // 0x3500; word C goes from 0xFFF80000 to 0xFFF81FFF.
    EXPECT_EQ(Words(0), (std::array<UINT32, 3>{0x00010011, 0x0FFC3500, 0xFFF81FFF}));
    for (UINT32 n = 1; n < 8; ++n) EXPECT_EQ(Words(n), (std::array<UINT32, 3>{0, 0x0FFE0000, 0xFFF80000})) << n;
    const std::vector<Write> all = Written();
    ASSERT_FALSE(all.empty());
    // The first write zeroes word A of filter 0 and the last is word C of a programmed row, which
    // shows that disabling came before programming.
    EXPECT_EQ(all.front(), (Write{kTupleA, 0}));
    EXPECT_EQ(all.back().offset, kTupleC);
    EXPECT_EQ(Traces(TOVI_DEBUG_FUNCTION_ENTRY),
              (std::vector<std::string>{"In function _ToviVz10xSetupTupleFilters\n"}));
}

TEST_F(Vz10xTupleTest, DisablingReachesEveryFilterAndOtherEnablesFail) {
    Be(64);
    for (UINT32 n = 0; n < 8; ++n) Preset(n, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    Forget();
    // No rows stored: TRUE fails, FALSE still disables.
    EXPECT_EQ(_ToviVz10xSetupTupleFilters(h_, TRUE), kInitializationFailed);
    EXPECT_TRUE(Writes().empty());
    StoreRows({{.DestPort = 80}}, FALSE);
    Forget();
    // Rows are stored now, so the failure is down to the value 2 alone.
    EXPECT_EQ(_ToviVz10xSetupTupleFilters(h_, 2), kInitializationFailed);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(_ToviVz10xSetupTupleFilters(h_, FALSE), TOVI_SUCCESS);
    for (UINT32 n = 0; n < 8; ++n) EXPECT_EQ(Words(n), (std::array<UINT32, 3>{0, 0x0FFE0000, 0xFFF80000})) << n;
}

TEST_F(Vz10xTupleTest, TheDefaultsStoreOneRowToDisableWithDeleteAll) {
    Be(64);
    EXPECT_EQ(_ToviVz10xSetupTupleDefaults(h_), TOVI_SUCCESS);
    const TOVI_5TUPLE_INFO& info = Adapter().FiveTupleInfo;
    EXPECT_EQ(info.DeleteAll, TRUE);
    ASSERT_NE(info.FilterInfo, nullptr);
    const TOVI_5TUPLE_FILTER_INFO& row = info.FilterInfo[0];
    EXPECT_EQ(row.SourceIpaddress, 20u);
    EXPECT_EQ(row.DestIpaddress, 21u);
    EXPECT_EQ(row.SourcePort, 20u);
    EXPECT_EQ(row.DestPort, 21u);
    EXPECT_EQ(row.ProtocolType, 0u);
    EXPECT_EQ(row.RxQueue, 1u);
    EXPECT_EQ(row.Mask, 0u);
    EXPECT_EQ(row.Priority, 1u);
    EXPECT_EQ(row.QueueEnable, TRUE);
    EXPECT_EQ(row.Disable, 1u);
    // The other rows must be zero here: with DestPort 0 and Disable 0 a set-up passes over them.
    for (UINT32 n = 1; n < 8; ++n) {
        EXPECT_EQ(info.FilterInfo[n].DestPort, 0u) << n;
        EXPECT_EQ(info.FilterInfo[n].Disable, 0u) << n;
    }
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xTupleTest, WithoutTupleFiltersTheDefaultsStoreNothing) {
    Be(62);
    // Type 62 must report no tuple filters, or the early return under test would not be taken.
    ASSERT_EQ(ToviGetFilterCount(h_, TOVI_HW_FILTER_TUPLE), 0u);
    EXPECT_EQ(_ToviVz10xSetupTupleDefaults(h_), TOVI_SUCCESS);
    EXPECT_EQ(Adapter().FiveTupleInfo.FilterInfo, nullptr);
    EXPECT_EQ(Adapter().FiveTupleInfo.DeleteAll, FALSE);
}

// ---- Ethertype filter ---------------------------------------------------------------------------------------------

TEST_F(Vz10xRssTest, TheEthertypeFilterWrapsItsNumbersAndSetsTheCmTagForItsType) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        UINT8 queue;
        UINT8 filter;
        UINT16 ethertype;
        BOOLEAN enable;
        TOVI_STATUS status;
        std::vector<Write> writes;
    };
    // Filter 9 of 8 wraps to 1 and lands 4 bytes past the first filter; queue 5 of 4 wraps to 1
    // and gives 0xA401 in the upper half. The CM tag case uses the other base, so queue 3 gives
    // 0xB403.
    const Case cases[] = {
        {"other types", 60, 1, 0, 0x0800, TRUE, kNotImplemented, {}},
        {"ethertype", 62, 1, 2, 0x0800, TRUE, TOVI_SUCCESS, {{kEtherTypeFilter + 8, 0xA4010800}}},
        {"filter 9 of 8", 62, 0, 9, 0x88F7, TRUE, TOVI_SUCCESS, {{kEtherTypeFilter + 4, 0xA40088F7}}},
        {"queue 5 of 4", 62, 5, 0, 0x0806, TRUE, TOVI_SUCCESS, {{kEtherTypeFilter, 0xA4010806}}},
        {"CM tag",
         62,
         3,
         1,
         0x8886,
         TRUE,
         TOVI_SUCCESS,
         {{kCmTagEtherType, 0x88860001}, {kCmTagControl, 3}, {kEtherTypeFilter + 4, 0xB4038886}}},
        {"off",
         62,
         3,
         1,
         0x8886,
         FALSE,
         TOVI_SUCCESS,
         {{kCmTagEtherType, 0}, {kCmTagControl, 0}, {kEtherTypeFilter + 4, 0}}},
    };
    for (const Case& c : cases) {
        Be(c.type);
        ToviEnableDebugPrint(TOVI_DEBUG_PCIEXP);
        EXPECT_EQ(_ToviVz10xEnableEth2FilterRx(h_, c.queue, c.filter, c.ethertype, c.enable), c.status) << c.name;
        EXPECT_EQ(Written(), c.writes) << c.name;
        // The trace belongs to switching the CM tag on, so the off case with the same Ethertype
        // must leave the list empty.
        const bool cmTag = c.ethertype == 0x8886 && c.enable == TRUE;
        EXPECT_EQ(Traces(TOVI_DEBUG_PCIEXP),
                  cmTag ? std::vector<std::string>{"Queue 3 and filter 1 for BCN\n"} : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(Vz10xRssTest, WithoutEthertypeFiltersNothingIsWrittenAndNoQueuesCountAsOne) {
    Be(62);
    // Without the function pointer the filter count comes back as 0, and the call must stop before
    // taking a remainder by it.
    Adapter().NdiFunctions.ToviFuncGetFilterCount = nullptr;
    EXPECT_EQ(_ToviVz10xEnableEth2FilterRx(h_, 1, 1, 0x0800, TRUE), kNotImplemented);
    EXPECT_EQ(_ToviVz10xEnableEth2FilterRx(h_, 1, 1, 0x0800, FALSE), kNotImplemented);
    EXPECT_TRUE(Writes().empty());
    Be(62);
    Interface().NumberOfRxQueues = 0;
    EXPECT_EQ(_ToviVz10xEnableEth2FilterRx(h_, 3, 1, 0x0800, TRUE), TOVI_SUCCESS);
    // The queue count of 0 counts as 1, so queue 3 becomes 3 % 1 = 0 and the upper half is the
    // bare base 0xA400.
    EXPECT_EQ(Written(), (std::vector<Write>{{kEtherTypeFilter + 4, 0xA4000800}}));
}

// ---- MAC address of a queue ---------------------------------------------------------------------------------------

TEST_F(Vz10xRssTest, AnAddressMatchesAValidEntryOfTheQueueOrOfItsPool) {
    Be(62);  // two queues per pool; the pool field is a set of pools
    Hw().mac.rar_entry_count = 4;
    const std::array<UINT8, 6> a = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
    const std::array<UINT8, 6> b = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const std::array<UINT8, 6> c = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    const std::array<UINT8, 6> d = {0x02, 0x00, 0x00, 0x00, 0x00, 0x03};
    // Bit 31 marks the entry as valid and the pool bits start at bit 18: bit 21 stands for pool 3
    // and bit 19 for pool 1. An entry without a pool bit reads as pool 0.
    SetRar(0, a, 0x80000000 | 1u << 21);  // pool 3
    SetRar(1, b, 0x80000000 | 1u << 19);  // pool 1
    SetRar(2, c, 1u << 21);               // not valid
    SetRar(3, d, 0x80000000);             // pool 0
    struct Case {
        const char* name;
        std::array<UINT8, 6> address;
        UINT32 queue;
        BOOLEAN match;
    };
    std::array<UINT8, 6> aOther = a;
    aOther[5] = 0x0D;
    // Queue 4 fails on entry 0 because neither 4 nor 4 % 2 = 0 is pool 3. Queue 5 finds pool 1
    // through 5 % 2, and queue 6 finds pool 0 through 6 % 2.
    const Case cases[] = {
        {"its pool", a, 3, TRUE},          {"another pool", a, 4, FALSE}, {"queue 5 is pool 1", b, 5, TRUE},
        {"queue 1", b, 1, TRUE},           {"not valid", c, 3, FALSE},    {"other address", aOther, 3, FALSE},
        {"queue 6 is pool 0", d, 6, TRUE},
    };
    for (const Case& k : cases) {
        std::array<UINT8, 6> address = k.address;
        EXPECT_EQ(_ToviVz10xCheckMacAdrForQueue(h_, address.data(), k.queue), k.match) << k.name;
    }
    EXPECT_EQ(_ToviVz10xCheckMacAdrForQueue(h_, nullptr, 3), FALSE);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xRssTest, NoQueuesPerPoolCountAsOne) {
    Be(62);
    Hw().mac.rar_entry_count = 2;
    // The replacement checks both pointers, as the address check passes null for the pool count.
    // It captures nothing, as conversion to a plain function pointer requires.
    Adapter().NdiFunctions.ToviFuncGetNoOfKqselPoolsSupported = [](TOVI_ADAPTER_HANDLE, UINT32* pools, UINT32* perPool,
                                                                   BOOLEAN*) -> TOVI_STATUS {
        if (pools != nullptr) *pools = 0;
        if (perPool != nullptr) *perPool = 0;
        return TOVI_SUCCESS;
    };
    std::array<UINT8, 6> address = {0x02, 0x00, 0x00, 0x00, 0x00, 0x03};
    SetRar(0, {}, 0);
    SetRar(1, address, 0x80000000);  // pool 0
    // The remainder 7 % 1 = 0 matches pool 0. Entry 0 is not valid, so the loop has to go on to
    // entry 1.
    EXPECT_EQ(_ToviVz10xCheckMacAdrForQueue(h_, address.data(), 7), TRUE);
}

// ---- packet context -------------------------------------------------------------------------------------------------

TEST_F(Vz10xRssTest, TheContextIsMarkedUpdatedWhenMoreThanItsOwnFieldsChange) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        void (*change)(TOVI_PACKET_CONTEXT_INFO&);
        BOOLEAN given;
        BOOLEAN stored;
    };
    // Packet type, and payload length from type 60 on, may change without raising the flag; the
    // same payload change on type 52 raises it.
    const Case cases[] = {
        {"packet type only", 60, [](TOVI_PACKET_CONTEXT_INFO& c) { c.PacketType = 7; }, FALSE, FALSE},
        {"packet type only, caller's TRUE", 60, [](TOVI_PACKET_CONTEXT_INFO& c) { c.PacketType = 7; }, TRUE, TRUE},
        {"segment size", 60, [](TOVI_PACKET_CONTEXT_INFO& c) { c.Mss = 1448; }, FALSE, TRUE},
        {"payload length from type 60", 62, [](TOVI_PACKET_CONTEXT_INFO& c) { c.PayLength = 100; }, FALSE, FALSE},
        {"payload length below type 60", 52, [](TOVI_PACKET_CONTEXT_INFO& c) { c.PayLength = 100; }, FALSE, TRUE},
        {"frame length", 62, [](TOVI_PACKET_CONTEXT_INFO& c) { c.FcoeFrameLength = 1; }, FALSE, TRUE},
    };
    for (const Case& c : cases) {
        Be(c.type);
        const TOVI_PACKET_CONTEXT_INFO current = {.PacketType = 1, .MacLength = 14, .IpHeaderLength = 20, .Mss = 536};
        Adapter().PacketContextInfo = current;
        TOVI_PACKET_CONTEXT_INFO given = current;
        c.change(given);
        // Set after the change so that the flag comes from the table. It does not count as a
        // difference and passes through when nothing else differs.
        given.UpdatedContext = c.given;
        EXPECT_EQ(_ToviVz10xUpdatePacketContextInfo(h_, &given), TOVI_SUCCESS) << c.name;
        const TOVI_PACKET_CONTEXT_INFO& stored = Adapter().PacketContextInfo;
        EXPECT_EQ(stored.UpdatedContext, c.stored) << c.name;
        EXPECT_EQ(stored.PacketType, given.PacketType) << c.name;
        EXPECT_EQ(stored.Mss, given.Mss) << c.name;
        EXPECT_EQ(stored.PayLength, given.PayLength) << c.name;
    }
    EXPECT_EQ(_ToviVz10xUpdatePacketContextInfo(h_, nullptr), kInvalidParameter);
}

}  // namespace
