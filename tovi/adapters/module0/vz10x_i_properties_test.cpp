// Module 0's statistics, station address and adapter properties on adapters brought up through the library on a
// simulated controller: the counters read by type and in order, the totals a short buffer keeps, the station
// address, the part number, interrupt masks, the LED, the counts the core asks for and the VTH/VQT switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_stats.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_hw_stats.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i_properties.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"

namespace {

using sim::gbe::Path;
using tovi_test::kAdapterHandleInvalid;
using vz10x_test::RegisterAccess;

// The module's statuses are spelled out as numbers here, so a change to a value in the headers
// fails these tests instead of passing along with them.
constexpr TOVI_STATUS kNotEnoughSpace = 0xC86A0002;
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kConfigurationFailed = 0xC86A0006;
constexpr TOVI_STATUS kEepromReadFailed = 0xC86A2029;
// The smallest buffer the statistics call accepts. One byte less, 671, has to be refused, and the
// short buffer test copies a whole kevra_hw_stats out of a buffer of this size, so the structure
// must not grow past it.
constexpr UINT32 kStatisticsBytes = 672;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;

// The registers the transmit and receive statistics routine reads before the table: crcerrs, algnerrc, tpr, tpt.
constexpr std::array<uint64_t, 4> kTxRxCounters = {0x4000, 0x4004, 0x40D0, 0x40D4};

// Shared by the plain tests and, through derived classes, by the parameterised ones. The helpers
// work on the adapter that OpenOrFail brought up, so a test opens first and then changes
// registers, counters or the shared code's structure behind the open handle.
class Vz10xPropertiesTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // The options are the simulated controller's JSON description. Tests that drive counters
    // through Stats() pass a "stats" key here, and the empty object is enough for the others.
    void OpenOrFail(UINT16 deviceId, const std::string& options = "{}") {
        ASSERT_EQ(Open(deviceId, options), TOVI_SUCCESS);
    }
    // The part that FindPart returns is dereferenced unchecked, so a test may call this only on an
    // adapter whose simulated controller has a statistics part.
    sim::gbe::StatsPart& Stats() { return *sim::gbe::FindPart<sim::gbe::StatsPart>(*gbe_); }
    // Goes through the module's own entry point, so a call takes the pending counts out of the
    // simulated registers and adds them to the running totals. A second call therefore returns the
    // sum of both. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    kevra_hw_stats Statistics() {
        kevra_hw_stats totals{};
        EXPECT_EQ(ToviVz10xGetAdapterStatistics(h_, &totals, sizeof totals), TOVI_SUCCESS);
        return totals;
    }
    // The statistics counters read, in order, without the transmit and receive routine's.
    std::vector<uint64_t> CounterReads() const {
        // Repeated offsets are kept, which matters for type 64: 0x40FC is read twice there and
        // both reads must show up in the list.
        std::vector<uint64_t> reads;
        for (const RegisterAccess& access : Log()) {
            // Both ends of the range count as statistics registers, the same bounds the table test
            // holds the rows to.
            if (access.write || access.offset < 0x4000 || access.offset > 0x4140) continue;
            // These four come from another routine that runs ahead of the table. They are dropped
            // here, so the order test says nothing about them.
            if (std::ranges::find(kTxRxCounters, access.offset) != kTxRxCounters.end()) continue;
            reads.push_back(access.offset);
        }
        return reads;
    }
    // Keeps the order in which the writes came. Tests use it where the shared code may write other
    // registers too, and comparing the full write list would tie them to details they do not care
    // about.
    std::vector<RegisterAccess> WritesTo(std::initializer_list<uint64_t> offsets) const {
        std::vector<RegisterAccess> writes;
        for (const RegisterAccess& access : Writes()) {
            if (std::ranges::find(offsets, access.offset) != offsets.end()) writes.push_back(access);
        }
        return writes;
    }
    // Shorthand for an expected write through the memory path. The path is part of the comparison,
    // so the same value written by another route would not match.
    static RegisterAccess W(uint64_t offset, uint64_t value) { return {true, Path::kMemory, offset, value}; }
};

// ---- the table of counters --------------------------------------------------------------------------------------

size_t RowsFor(TOVI_MAC_TYPE type) {
    // Asks the same predicate the module offers for its rows, so the count follows the type rules
    // of the table rather than a copy of them kept in the test.
    return static_cast<size_t>(std::ranges::count_if(
        VZ10X_STATISTICS_COUNTERS, [type](const auto& row) { return Vz10xCounterApplies(row.Types, type); }));
}

TEST(Vz10xStatisticsCounters, EachFieldOnceAndEveryRegisterACounter) {
    std::vector<UINT64 kevra_hw_stats::*> fields;
    for (const Vz10xStatisticsCounter& row : VZ10X_STATISTICS_COUNTERS) {
        SCOPED_TRACE(row.Register);
        // The field is looked up before it is added, so the first row using it finds 0 and a
        // second row would find 1. Two rows on one field would add two different counters into a
        // single total.
        EXPECT_EQ(std::ranges::count(fields, row.Field), 0) << "a field twice";
        fields.push_back(row.Field);
        EXPECT_GE(row.Register, 0x4000u);
        EXPECT_LE(row.Register, 0x4140u);
        EXPECT_EQ(row.Register % 4, 0u);
        // A high register of 0 marks a plain 32-bit counter. Otherwise the two halves must be
        // neighbours, as with 0x4088 and 0x408C.
        if (row.HighRegister != 0) {
            EXPECT_EQ(row.HighRegister, row.Register + 4);
        }
    }
    // The transmit and receive routine's counters are not the table's.
    for (auto field :
         {&kevra_hw_stats::crcerrs, &kevra_hw_stats::algnerrc, &kevra_hw_stats::tpr, &kevra_hw_stats::tpt}) {
        // If a row held one of these fields, its counter would be read by the routine and again by
        // the table, and the second read would see only what came in between.
        EXPECT_EQ(std::ranges::count(fields, field), 0);
    }
}

// The counts agree with the read lists below once an octet pair is taken as one row. Type 1 reads
// 20 transmit and 26 receive registers, 46 in all; four pairs among them leave 42 rows. Type 3
// adds five rows, making 47, and type 7 three management rows, making 50. Type 60 has 42 + 1 + 3 +
// 14 + 3 = 63, and type 68 loses the 0x4034 row, leaving 62.
TEST(Vz10xStatisticsCounters, RowsByAdapterType) {
    EXPECT_EQ(VZ10X_STATISTICS_COUNTERS.size(), 64u);
    const struct {
        TOVI_MAC_TYPE type;
        size_t rows;
    } cases[] = {{1, 42}, {3, 47}, {6, 47}, {7, 50}, {59, 50}, {60, 63}, {64, 63}, {67, 63}, {68, 62}, {69, 62}};
    for (const auto& c : cases) EXPECT_EQ(RowsFor(c.type), c.rows) << c.type;
    // Six octet counters, the last two from type 60 on.
    EXPECT_EQ(std::ranges::count_if(VZ10X_STATISTICS_COUNTERS, [](const auto& row) { return row.HighRegister != 0; }),
              6);
}

// ---- statistics -------------------------------------------------------------------------------------------------

// The counters in the order the reads come, as the table of the module's statistics gives them.
const std::vector<uint64_t> kTransmitCounters = {0x4080, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x40D8,
                                                 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC, 0x40F0, 0x40F4,
                                                 0x404C, 0x4054, 0x40C8, 0x40CC, 0x4090, 0x4094};
// The order is the table's, not that of the addresses. Octet counters take two neighbouring
// places, low half first, such as 0x4088 and then 0x408C.
const std::vector<uint64_t> kReceiveCounters = {0x4074, 0x4008, 0x4038, 0x4010, 0x4014, 0x4040, 0x4048, 0x4050, 0x4058,
                                                0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x4078, 0x407C, 0x40A0,
                                                0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x4088, 0x408C, 0x40C0, 0x40C4};
// Read from type 60 on. 0x403C and 0x40FC are registers that lower types use for other fields, and
// 0x411C comes ahead of 0x4118. The 16 reads belong to 14 rows, since two rows are octet pairs.
const std::vector<uint64_t> kLaterCounters = {0x402C, 0x403C, 0x4044, 0x40FC, 0x4104, 0x4108, 0x410C, 0x4110,
                                              0x411C, 0x4118, 0x4124, 0x4128, 0x412C, 0x4130, 0x4134, 0x4138};
// Read last, on the types that have them. Type 3 has none while type 20 does; the row counts put
// the change between types 6 and 7.
const std::vector<uint64_t> kManagementCounters = {0x40B4, 0x40B8, 0x40BC};

// The flags say which groups join the transmit and receive counters common to the cases. above2
// stands for two reads after the transmit group and one after the receive group. above59 and
// cexterr are not set together, because 0x403C feeds a different field from type 60 on.
struct ReadOrderCase {
    std::string name;
    UINT16 device;
    bool tncrs;
    bool above2;
    bool above59;
    bool cexterr;
    bool management;
};

class Vz10xStatisticsOrderTest : public Vz10xPropertiesTest, public testing::WithParamInterface<ReadOrderCase> {};

// Builds the expected list group by group in the table's order and compares it whole, so a
// missing, extra or swapped read fails. For type 64 that makes 20 + 1 + 2 + 26 + 1 + 16 + 3 = 69
// reads.
TEST_P(Vz10xStatisticsOrderTest, TheCountersOfTheTypeInTheTablesOrder) {
    const ReadOrderCase& c = GetParam();
    OpenOrFail(c.device);
    std::vector<uint64_t> expected = kTransmitCounters;
    if (c.tncrs) expected.push_back(0x4034);
    // 0x40FC is here for tsctfc. On type 64 it comes a second time in kLaterCounters, so the
    // expected list holds it twice.
    if (c.above2) expected.insert(expected.end(), {0x40F8, 0x40FC});
    expected.insert(expected.end(), kReceiveCounters.begin(), kReceiveCounters.end());
    if (c.above2) expected.push_back(0x400C);
    if (c.above59) expected.insert(expected.end(), kLaterCounters.begin(), kLaterCounters.end());
    if (c.cexterr) expected.push_back(0x403C);
    if (c.management) expected.insert(expected.end(), kManagementCounters.begin(), kManagementCounters.end());
    (void)Statistics();
    EXPECT_EQ(CounterReads(), expected);
}

// One device for each distinct mix of groups. Types 64 and 68 differ only in the 0x4034 read,
// which type 68 leaves out.
INSTANTIATE_TEST_SUITE_P(Types, Vz10xStatisticsOrderTest,
                         testing::Values(ReadOrderCase{"Type1", KEVRA_DEV_ID_VZ101_0, false, false, false, false,
                                                       false},
                                         ReadOrderCase{"Type3", KEVRA_DEV_ID_VZ102_0, true, true, false, true, false},
                                         ReadOrderCase{"Type20", KEVRA_DEV_ID_VZ111_0, true, true, false, true, true},
                                         ReadOrderCase{"Type64", KEVRA_DEV_ID_VZ123_0, true, true, true, false, true},
                                         ReadOrderCase{"Type68", KEVRA_DEV_ID_VZ126_0, false, true, true, false, true}),
                         vz10x_test::CaseName());

// Follows single counts from the simulated registers into named fields on type 64, covering 32-bit
// counters, octet counters in two halves and the register that feeds two fields.
TEST_F(Vz10xPropertiesTest, CountersAddToTheirFieldsAndOctetsTakeTheHighHalf) {
    // The list gives what successive reads of 0x40FC return: 7 the first time and 3 the second.
    OpenOrFail(KEVRA_DEV_ID_VZ123_0, R"({"stats": {"counters": {"0x40FC": [7, 3]}}})");
    Stats().Count(0x4080, 5);
    Stats().Count(0x403C, 9);
    // The value does not fit in 32 bits. It is split into 2 for the low half at 0x4088 and 1 for
    // the high half at 0x408C, and the module has to join them again.
    Stats().CountOctets(0x4088, 0x100000002);
    // The same join with the halves set by hand: a full low half and a high half of 2 give
    // 0x2FFFFFFFF. Code that added the halves as plain numbers, or joined them in 32 bits, would
    // lose the upper part.
    Stats().Count(0x40C8, 0xFFFFFFFF);
    Stats().Count(0x40CC, 0x2);
    const kevra_hw_stats totals = Statistics();
    EXPECT_EQ(totals.gptc, 5u);
    EXPECT_EQ(totals.gorc, 0x100000002u);
    EXPECT_EQ(totals.tot, 0x2FFFFFFFFu);
    // Type 64 reads 0x40FC for tsctfc and again for cbrmpc, which sees only what came between the two reads.
    EXPECT_EQ(totals.tsctfc, 7u);
    EXPECT_EQ(totals.cbrmpc, 3u);
    // On type 64 register 0x403C belongs to htdpmc, so cexterr must stay 0 though the same address
    // feeds it on lower types.
    EXPECT_EQ(totals.htdpmc, 9u);
    EXPECT_EQ(totals.cexterr, 0u);
}

// The counterpart of the type 64 test: the same two registers on a type below 60. 0x403C now goes
// to cexterr, and 0x40FC is read once, for tsctfc, so the fields of the later types stay 0.
TEST_F(Vz10xPropertiesTest, BelowType60TheCarrierExtensionCounterIsCexterr) {
    OpenOrFail(KEVRA_DEV_ID_VZ111_0, R"({"stats": {}})");
    Stats().Count(0x403C, 9);
    Stats().Count(0x40FC, 4);
    const kevra_hw_stats totals = Statistics();
    EXPECT_EQ(totals.cexterr, 9u);
    EXPECT_EQ(totals.htdpmc, 0u);
    EXPECT_EQ(totals.tsctfc, 4u);
    EXPECT_EQ(totals.cbrmpc, 0u);
}

// Reading takes a count out of the register, so a call that reads and then refuses the buffer has
// to hold on to what it read. The scripted 4 and 6 and the later 10 must all reach the total of
// 20; if the refused call dropped its reading, the 4 would be missing.
TEST_F(Vz10xPropertiesTest, AShortBufferKeepsTheTotalsForTheNextCall) {
    OpenOrFail(KEVRA_DEV_ID_VZ123_0, R"({"stats": {"counters": {"0x4074": [4, 6]}}})");
    // Filled with a byte that is not 0, so that even a copy of zero totals into the short buffer
    // would be noticed.
    std::vector<UINT8> buffer(kStatisticsBytes, 0xEE);
    EXPECT_EQ(ToviVz10xGetAdapterStatistics(h_, buffer.data(), kStatisticsBytes - 1), kNotEnoughSpace);
    EXPECT_TRUE(std::ranges::all_of(buffer, [](UINT8 byte) { return byte == 0xEE; })) << "nothing copied";
    EXPECT_EQ(ToviVz10xGetAdapterStatistics(h_, nullptr, kStatisticsBytes), TOVI_INVALID_PARAMETER);
    Stats().Count(0x4074, 10);
    ASSERT_EQ(ToviVz10xGetAdapterStatistics(h_, buffer.data(), kStatisticsBytes), TOVI_SUCCESS);
    kevra_hw_stats totals{};
    std::memcpy(&totals, buffer.data(), sizeof totals);
    EXPECT_EQ(totals.gprc, 4u + 6u + 10u);
}

// Clearing has two halves, and this test needs both. If the totals were kept, gprc would still
// show the first 3; if the registers were left unread, the pending 8 would turn up in the next
// call.
TEST_F(Vz10xPropertiesTest, ClearReadsTheCountersAwayAndZeroesTheTotals) {
    OpenOrFail(KEVRA_DEV_ID_VZ123_0, R"({"stats": {}})");
    Stats().Count(0x4074, 3);
    EXPECT_EQ(Statistics().gprc, 3u);
    Stats().Count(0x4074, 8);
    ASSERT_EQ(ToviVz10xClearAdapterStatistics(h_), TOVI_SUCCESS);
    // Looked at before the next statistics call, which would empty the register itself and hide a
    // clear that never read it.
    EXPECT_EQ(Stats().Pending(0x4074), 0u) << "the shared code's clear read it";
    const kevra_hw_stats totals = Statistics();
    const kevra_hw_stats zero{};
    // Comparing the whole structure covers fields that no other check names, so a total left out
    // of the clearing fails too.
    EXPECT_EQ(std::memcmp(&totals, &zero, sizeof totals), 0);
}

// The stale handle is a zeroed structure on the test's own stack that was never opened. The handle
// has to be refused before the controller is touched, because a read would already take counts
// away; the empty log shows that none took place.
TEST_F(Vz10xPropertiesTest, StatisticsRefuseAStaleHandle) {
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    TOVI_ADAPTER_STRUCTURE stale{};
    kevra_hw_stats totals{};
    EXPECT_EQ(ToviVz10xGetAdapterStatistics(&stale, &totals, sizeof totals), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xClearAdapterStatistics(&stale), kAdapterHandleInvalid);
    EXPECT_TRUE(Log().empty());
}

// The library's own statistics call on a simulated controller whose counters advance between two reads.
TEST_F(Vz10xPropertiesTest, ThroughTheLibraryTheTotalsFollowTheSimulatedCounters) {
    // Each read of 0x4074 yields 2 more, so the total tells how often the register was read: 2
    // after the first call and 4 after the second.
    OpenOrFail(KEVRA_DEV_ID_VZ122_0, R"({"stats": {"counters": {"0x4074": {"each_read": 2}}}})");
    kevra_hw_stats totals{};
    ASSERT_EQ(ToviGetAdapterStatistics(h_, &totals, sizeof totals), TOVI_SUCCESS);
    EXPECT_EQ(totals.gprc, 2u);
    Stats().Count(0x4080, 12);
    Stats().CountOctets(0x4090, 1514);
    ASSERT_EQ(ToviGetAdapterStatistics(h_, &totals, sizeof totals), TOVI_SUCCESS);
    EXPECT_EQ(totals.gprc, 4u);
    EXPECT_EQ(totals.gptc, 12u);
    EXPECT_EQ(totals.gotc, 1514u);
    // The clear reads the register too, and the 2 it gets are thrown away with the totals. The
    // next call then reports 2 rather than 4 or 6.
    ASSERT_EQ(ToviClearAdapterStatistics(h_), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetAdapterStatistics(h_, &totals, sizeof totals), TOVI_SUCCESS);
    EXPECT_EQ(totals.gprc, 2u) << "only the read after the clear";
    EXPECT_EQ(totals.gptc, 0u);
}

// ---- station address ----------------------------------------------------------------------------------------------

TEST_F(Vz10xPropertiesTest, TheStationAddressComesFromEntryZeroLeastSignificantByteFirst) {
    // The low register 0x33221100 gives the bytes 00 11 22 33, and the lower half of the high
    // register gives 44 55. Bit 31 of the high register is set on purpose: it marks the entry
    // valid and must not leak into the address.
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    gbe_->Registers().Poke(0x5400, 0x33221100);
    gbe_->Registers().Poke(0x5404, 0x80005544);
    std::array<UINT8, 6> address{};
    ASSERT_EQ(ToviVz10xReadAdapterMacAddress(h_, address.data()), TOVI_SUCCESS);
    const std::array<UINT8, 6> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(address, expected);
    // The read also has to refresh the shared code's current and permanent address, not just the
    // caller's buffer.
    EXPECT_TRUE(std::ranges::equal(Hw().mac.addr, expected));
    EXPECT_TRUE(std::ranges::equal(Hw().mac.perm_addr, expected));
    EXPECT_EQ(ToviVz10xReadAdapterMacAddress(h_, nullptr), TOVI_INVALID_PARAMETER);
    TOVI_ADAPTER_STRUCTURE stale{};
    EXPECT_EQ(ToviVz10xReadAdapterMacAddress(&stale, address.data()), kAdapterHandleInvalid);
}

// An index on either side of a type's limit, with the status expected for it.
struct SetAddressCase {
    std::string name;
    UINT16 device;
    UINT32 index;
    TOVI_STATUS status;
};

class Vz10xSetAddressTest : public Vz10xPropertiesTest, public testing::WithParamInterface<SetAddressCase> {};

TEST_P(Vz10xSetAddressTest, EightEntriesOrTwentyFourByType) {
    const SetAddressCase& c = GetParam();
    OpenOrFail(c.device);
    UINT8 address[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    Forget();
    EXPECT_EQ(_ToviVz10xSetMacAddress(h_, c.index, address), c.status);
    // Entries lie 8 bytes apart, a low and a high register each: index 7 has its low half at
    // 0x5438 and index 15 at 0x5478.
    const UINT32 low = 0x5400 + 8 * c.index;
    bool wroteLow = false;
    // Looks for this one write among whatever else the shared code does. The value is the first
    // four address bytes with the first in the lowest byte. For a refused index the same search
    // has to come up empty.
    for (const RegisterAccess& write : Writes()) wroteLow |= write.offset == low && write.value == 0x33221100;
    EXPECT_EQ(wroteLow, c.status == TOVI_SUCCESS) << testing::PrintToString(Writes());
}

// Index 8 is the telling one: it is one past the end on type 60 and a good entry on type 62. Index
// 24 is the first one refused on type 64.
INSTANTIATE_TEST_SUITE_P(
    Entries, Vz10xSetAddressTest,
    testing::Values(SetAddressCase{"Type60Index7", KEVRA_DEV_ID_VZ121_0, 7, TOVI_SUCCESS},
                    SetAddressCase{"Type60Index8", KEVRA_DEV_ID_VZ121_0, 8, TOVI_INVALID_PARAMETER},
                    SetAddressCase{"Type62Index8", KEVRA_DEV_ID_VZ122_0, 8, TOVI_SUCCESS},
                    SetAddressCase{"Type62Index15", KEVRA_DEV_ID_VZ122_0, 15, TOVI_SUCCESS},
                    SetAddressCase{"Type64Index24", KEVRA_DEV_ID_VZ123_0, 24, TOVI_INVALID_PARAMETER}),
    vz10x_test::CaseName());

TEST_F(Vz10xPropertiesTest, SettingANullAddressIsRefused) {
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    Forget();
    // Index 0 is a good entry, so the null address alone is the reason for the refusal.
    EXPECT_EQ(_ToviVz10xSetMacAddress(h_, 0, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xPropertiesTest, TheEntryCountIsTheSharedCodes) {
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    // A number set by the test, so the answer can only come from this field and not from a limit
    // worked out by type.
    Hw().mac.rar_entry_count = 11;
    EXPECT_EQ(ToviGetNumberOfRarEntries(h_), 11u);
}

// ---- part number --------------------------------------------------------------------------------------------------

struct NoPartNumberCase {
    std::string name;
    UINT16 device;
    // EECD, where bit 19 says a flash is present.
    UINT32 eecd;
};

class Vz10xNoPartNumberTest : public Vz10xPropertiesTest, public testing::WithParamInterface<NoPartNumberCase> {};

// Covers the fixed answer "N/A" and its size rules. The text and its 0 need 4 bytes: 16 and 4
// succeed, while 3 fails and reports 4.
TEST_P(Vz10xNoPartNumberTest, AnswersNotApplicableWithoutTouchingTheSize) {
    const NoPartNumberCase& c = GetParam();
    // The register value is put into the JSON as a decimal number, since JSON has no hexadecimal
    // ones: 0x00080000 becomes 524288.
    OpenOrFail(c.device, R"({"registers": {"0x0010": )" + std::to_string(c.eecd) + "}}");
    CHAR buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    UINT32 size = sizeof buffer;
    ASSERT_EQ(_ToviVz10xReadPartNumberString(h_, buffer, &size), TOVI_SUCCESS);
    // The explicit length of 5 keeps the 0 inside the string. The comparison thus covers the three
    // letters, the closing 0 and the next byte, which must still be the 'x' filled in before.
    EXPECT_EQ(std::string(buffer, 5), std::string("N/A\0x", 5));
    // On success the size stays at the 16 passed in; it is not cut to the length of the text.
    EXPECT_EQ(size, sizeof buffer);

    // Three bytes cannot hold the text and its 0: the size asked for comes back, nothing is written.
    std::memset(buffer, 'x', sizeof buffer);
    size = 3;
    EXPECT_EQ(_ToviVz10xReadPartNumberString(h_, buffer, &size), kNotEnoughSpace);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[0], 'x');
    size = 4;
    EXPECT_EQ(_ToviVz10xReadPartNumberString(h_, buffer, &size), TOVI_SUCCESS);
    EXPECT_EQ(std::string(buffer), "N/A");
    EXPECT_EQ(_ToviVz10xReadPartNumberString(h_, nullptr, &size), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviVz10xReadPartNumberString(h_, buffer, nullptr), TOVI_INVALID_PARAMETER);
}

// Two separate ways to the same answer: type 69 gives it even with the flash bit set, type 68 when
// that bit is clear.
INSTANTIATE_TEST_SUITE_P(Types, Vz10xNoPartNumberTest,
                         testing::Values(NoPartNumberCase{"Type69", KEVRA_DEV_ID_VZ127_0, 0x00080000},
                                         NoPartNumberCase{"Type68WithoutFlash", KEVRA_DEV_ID_VZ126_0, 0}),
                         vz10x_test::CaseName());

// The NVM read the PBA words come through: words 8 and 9 of kPbaWords, or the status of kPbaReadStatus.
UINT16 kPbaWords[2] = {0x1234, 0x5678};
// Kept at namespace level because the replacement read is a plain function with no place for state
// of its own. A test that changes it has to put it back, or later tests in the same process would
// see the failure.
INT32 kPbaReadStatus = KEVRA_SUCCESS;
INT32 ReadPbaWords(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) {
    if (kPbaReadStatus != KEVRA_SUCCESS) return kPbaReadStatus;
    // Words other than 8 and 9 read as 0. A request for two words from offset 8 returns 0x1234 and
    // 0x5678.
    for (UINT16 i = 0; i < words; ++i) data[i] = offset + i >= 8 && offset + i <= 9 ? kPbaWords[offset + i - 8] : 0;
    return KEVRA_SUCCESS;
}

// size goes in and sizeAfter is what must come back, which differs from size only when the buffer
// is too small.
struct PartNumberCase {
    std::string name;
    INT32 readStatus;
    UINT32 size;
    TOVI_STATUS status;
    UINT32 sizeAfter;
    std::string text;
};

class Vz10xPartNumberTest : public Vz10xPropertiesTest, public testing::WithParamInterface<PartNumberCase> {};

// The adapter is opened with the simulated NVM first and the read is replaced afterwards, so
// bringing it up does not depend on the two words.
TEST_P(Vz10xPartNumberTest, TheSharedCodesResultBecomesTheStatus) {
    const PartNumberCase& c = GetParam();
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    Hw().nvm.ops.read = ReadPbaWords;
    kPbaReadStatus = c.readStatus;
    // Zeroed so that a buffer the call leaves alone compares equal to the empty text of the
    // failing cases.
    CHAR buffer[32] = {};
    UINT32 size = c.size;
    EXPECT_EQ(_ToviVz10xReadPartNumberString(h_, buffer, &size), c.status);
    EXPECT_EQ(size, c.sizeAfter);
    EXPECT_EQ(std::string(buffer), c.text);
    kPbaReadStatus = KEVRA_SUCCESS;
}

// The words 0x1234 and 0x5678 become 1234, 56, a dash, a 0 and 78: "123456-078". That is 10
// characters, so with the closing 0 it takes 11 bytes, and a buffer of 10 is refused with 11
// reported. The other failures leave the size at 32.
INSTANTIATE_TEST_SUITE_P(Results, Vz10xPartNumberTest,
                         testing::Values(PartNumberCase{"Read", KEVRA_SUCCESS, 32, TOVI_SUCCESS, 32, "123456-078"},
                                         PartNumberCase{"TooSmall", KEVRA_SUCCESS, 10, kNotEnoughSpace, 11, ""},
                                         PartNumberCase{"NotSupported", KEVRA_NOT_SUPPORTED, 32, kNotImplemented, 32,
                                                        ""},
                                         PartNumberCase{"ReadFailed", KEVRA_ERR_NVM, 32, kEepromReadFailed, 32, ""}),
                         vz10x_test::CaseName());

// The second call has both a stale handle and a null size. The handle's status has to win, which
// fixes the order of the checks.
TEST_F(Vz10xPropertiesTest, PartNumberChecksTheHandleThenTheSize) {
    OpenOrFail(KEVRA_DEV_ID_VZ127_0);
    TOVI_ADAPTER_STRUCTURE stale{};
    CHAR buffer[16] = {};
    UINT32 size = sizeof buffer;
    EXPECT_EQ(_ToviVz10xReadPartNumberString(&stale, buffer, &size), kAdapterHandleInvalid);
    EXPECT_EQ(_ToviVz10xReadPartNumberString(&stale, buffer, nullptr), kAdapterHandleInvalid);
}

// ---- bus information ------------------------------------------------------------------------------------------------

TEST_F(Vz10xPropertiesTest, UpToType59TheFunctionIsTheLocationsAboveItTheSharedCodes) {
    // STATUS says LAN function 1; the adapter sits at function 0.
    const struct {
        UINT16 device;
        UINT16 func;
    } cases[] = {{KEVRA_DEV_ID_VZ111_0, 0}, {KEVRA_DEV_ID_VZ123_0, 1}};
    // Each device is brought up and closed inside the loop, since the fixture holds one open
    // adapter at a time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        OpenOrFail(c.device);
        gbe_->Registers().Poke(0x0008, 0x00080004);
        // Neither expected answer is 5, so a call that leaves the field alone fails for both
        // devices.
        Hw().bus.func = 5;
        EXPECT_EQ(_ToviVz10xGetBusInfo(h_, TRUE), TOVI_SUCCESS);
        EXPECT_EQ(Hw().bus.func, c.func);
        Close();
    }
}

// ---- interrupts -----------------------------------------------------------------------------------------------------

struct InterruptCase {
    std::string name;
    UINT16 device;
    BOOLEAN enable;
    std::vector<RegisterAccess> writes;
};

class Vz10xInterruptTest : public Vz10xPropertiesTest, public testing::WithParamInterface<InterruptCase> {};

TEST_P(Vz10xInterruptTest, TheMasksWrittenByType) {
    const InterruptCase& c = GetParam();
    OpenOrFail(c.device);
    Forget();
    EXPECT_EQ(ToviVz10xSetInterrupts(h_, c.enable), TOVI_SUCCESS);
    // The list is compared whole and in order, so an additional mask write on a type that should
    // not get one fails as well.
    EXPECT_EQ(Writes(), c.writes);
}

// Turning off writes all ones to 0x00D8, except on type 1, where 0xFFFFFFF7 leaves out bit 3.
// Types with further masks get more writes after it: 0x5B68 on type 31, and 0x1528 before it on
// types 60 and 62. The value for 0x5B68 covers 5, 10 or 25 bits by type. The value 2 is neither on
// nor off: it succeeds and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Types, Vz10xInterruptTest,
    testing::Values(
        InterruptCase{"OnType64", KEVRA_DEV_ID_VZ123_0, TRUE, {{true, Path::kMemory, 0x00D0, 0xFFFFFFFF}}},
        InterruptCase{"OffType1LeavesBit3", KEVRA_DEV_ID_VZ101_0, FALSE, {{true, Path::kMemory, 0x00D8, 0xFFFFFFF7}}},
        InterruptCase{"OffType20", KEVRA_DEV_ID_VZ111_0, FALSE, {{true, Path::kMemory, 0x00D8, 0xFFFFFFFF}}},
        InterruptCase{"OffType31",
                      KEVRA_DEV_ID_VZ115_0,
                      FALSE,
                      {{true, Path::kMemory, 0x00D8, 0xFFFFFFFF}, {true, Path::kMemory, 0x5B68, 0x0000001F}}},
        InterruptCase{"OffType60",
                      KEVRA_DEV_ID_VZ121_0,
                      FALSE,
                      {{true, Path::kMemory, 0x00D8, 0xFFFFFFFF},
                       {true, Path::kMemory, 0x1528, 0xFFFFFFFF},
                       {true, Path::kMemory, 0x5B68, 0x000003FF}}},
        InterruptCase{"OffType62",
                      KEVRA_DEV_ID_VZ122_0,
                      FALSE,
                      {{true, Path::kMemory, 0x00D8, 0xFFFFFFFF},
                       {true, Path::kMemory, 0x1528, 0xFFFFFFFF},
                       {true, Path::kMemory, 0x5B68, 0x01FFFFFF}}},
        InterruptCase{"NeitherOnNorOff", KEVRA_DEV_ID_VZ123_0, 2, {}}),
    vz10x_test::CaseName());

// Types 1 and 30 answer 0 and the mask starts with type 31. The type 60 answer, 0xC0000F0F, is not
// the 0x000003FF that turning interrupts off writes on that type, so the two must not be merged.
TEST_F(Vz10xPropertiesTest, TheMsixMaskByType) {
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    // Only the type counts: the one adapter answers for each.
    const struct {
        TOVI_MAC_TYPE type;
        UINT32 mask;
    } cases[] = {{1, 0},           {30, 0},          {31, 0x1F}, {60, 0xC0000F0F}, {62, 0x01FFFFFF},
                 {63, 0x01FFFFFF}, {67, 0x01FFFFFF}, {68, 0x1F}, {69, 0x1F}};
    for (const auto& c : cases) {
        Adapter().ToviMacType = c.type;
        EXPECT_EQ(_ToviVz10xGetAdapterMsiXInterruptMask(h_), c.mask) << c.type;
    }
    // Puts back the type the device was opened as, so that what follows on this adapter runs with
    // its real type.
    Adapter().ToviMacType = 64;
}

// ---- the LED
// ----------------------------------------------------------------------------------------------------------

TEST_F(Vz10xPropertiesTest, Type31TogglesItsThreeLedBitsAndKeepsTheOthers) {
    OpenOrFail(KEVRA_DEV_ID_VZ115_0);
    gbe_->Registers().Poke(0x0E00, 0x12000001);
    Forget();
    ASSERT_EQ(ToviVz10xToggleAdapterLed(h_, TRUE), TOVI_SUCCESS);
    // A Poke does not appear among the recorded writes, so the register can be changed between the
    // two calls without disturbing the expected list.
    gbe_->Registers().Poke(0x0E00, 0xFFFFFFFF);
    ASSERT_EQ(ToviVz10xToggleAdapterLed(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(0x0E00, 0x12404041), W(0x0E00, 0xFFBFBFBF)}));
    TOVI_ADAPTER_STRUCTURE stale{};
    EXPECT_EQ(ToviVz10xToggleAdapterLed(&stale, TRUE), kAdapterHandleInvalid);
}

TEST_F(Vz10xPropertiesTest, OtherTypesLeaveTheLedToTheSharedCode) {
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    // Two different patterns, so that on and off can lead to different register values. The test
    // asks just for that difference and leaves the values themselves to the shared code.
    Hw().mac.ledctl_mode1 = 0x11111111;
    Hw().mac.ledctl_mode2 = 0x22222222;
    Forget();
    EXPECT_EQ(ToviVz10xToggleAdapterLed(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(ToviVz10xToggleAdapterLed(h_, FALSE), TOVI_SUCCESS);
    const std::vector<RegisterAccess> writes = WritesTo({0x0E00});
    ASSERT_EQ(writes.size(), 2u) << testing::PrintToString(Writes());
    EXPECT_NE(writes[0].value, writes[1].value);
}

// ---- counts ---------------------------------------------------------------------------------------------------------

TEST_F(Vz10xPropertiesTest, FilterCountsByKindAndType) {
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    EXPECT_EQ(_ToviVz10xGetFilterCount(h_, TOVI_HW_FILTER_ETHER), 8u);
    EXPECT_EQ(_ToviVz10xGetFilterCount(h_, TOVI_HW_FILTER_TUPLE), 8u);
    EXPECT_EQ(_ToviVz10xGetFilterCount(h_, TOVI_HW_FILTER_FLOW_DIRECTION), 0u);
    Adapter().ToviMacType = 63;
    EXPECT_EQ(_ToviVz10xGetFilterCount(h_, TOVI_HW_FILTER_ETHER), 8u);
    EXPECT_EQ(_ToviVz10xGetFilterCount(h_, TOVI_HW_FILTER_TUPLE), 0u);
    Adapter().ToviMacType = 64;
}

TEST_F(Vz10xPropertiesTest, TheVfCountIsConfigurationDword92OnType62Only) {
    OpenOrFail(KEVRA_DEV_ID_VZ122_0);
    // SetDword takes a byte offset, so dword 92 lies at 368, or 0x170.
    function_->SetDword(92 * 4, 0x00000007);
    UINT32 count = 0;
    EXPECT_EQ(_ToviVz10xGetVfDeviceCount(h_, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(_ToviVz10xGetVfDeviceCount(h_, nullptr), TOVI_INVALID_PARAMETER);
    Close();
    OpenOrFail(KEVRA_DEV_ID_VZ123_0);
    // A marker that must survive: on another type the call refuses and leaves the caller's
    // variable as it was.
    count = 0xAB;
    EXPECT_EQ(_ToviVz10xGetVfDeviceCount(h_, &count), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(count, 0xABu);
}

TEST_F(Vz10xPropertiesTest, TheSupportedVfsAreTheInitialCountCutTo64KbOfConfiguredFlashEach) {
    // The NVM set-up flag, so the EEPROM is read; word 0x0F's size code 3 configures 512 KB, room for 8.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ122_0,
                   R"({"registers": {"0x0010": "0x1100"},
                       "eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 256, "eerd": {}}})",
                   0x20000000),
              TOVI_SUCCESS);
    // A reference to the simulated EEPROM's own words, so the changes made below reach the adapter
    // that is already open. The count is worked out anew on each call, and one open serves the
    // whole table of cases.
    std::vector<uint16_t>& words = sim::gbe::FindPart<sim::gbe::EepromPart>(*gbe_)->Words();
    // An EEPROM is valid when its words 0 to 0x3F add up to 0xBABA. With the rest zeroed, just two
    // words count: 0x0300 and 0xB7BA give the right sum, and adding 1 to the second spoils it.
    const auto configure = [&words](bool valid) {
        std::fill(words.begin(), words.end(), 0);
        words[0x0F] = 0x0300;
        words[0x3F] = static_cast<uint16_t>(0xBABA - 0x0300 + (valid ? 0 : 1));
    };
    const struct {
        const char* name;
        // The initial count is the upper half of dword 91: 0x00070000 means 7 and 0x00100000 means
        // 16. Size code 3 stands for 64 KB shifted left by 3, so 512 KB with 64 KB each cuts the
        // 16 down to 8.
        UINT32 dword91;
        bool valid;
        UINT32 vfs;
    } cases[] = {
        {"the initial count below the flash's room", 0x00070000, true, 7},
        {"the flash's room below the initial count", 0x00100000, true, 8},
        {"the low half of the dword is not the count", 0x0000FFFF, true, 0},
        {"an EEPROM that is not valid configures 64 KB", 0x00100000, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.valid);
        function_->SetDword(91 * 4, c.dword91);
        EXPECT_EQ(_ToviVz10xGetNumOfSupportedVfs(h_), c.vfs);
        // The library's call has to give the same number as the module's function.
        EXPECT_EQ(ToviGetNoOfVfsSupported(h_), c.vfs);
    }
    // The dword and the EEPROM are left as they are, so the 0 comes from the type alone.
    Adapter().ToviMacType = 64;
    EXPECT_EQ(_ToviVz10xGetNumOfSupportedVfs(h_), 0u);
}

// ---- VTH/VQT switches
// -------------------------------------------------------------------------------------------------

TEST_F(Vz10xPropertiesTest, K1IsTracedAndSetByTheSharedCode) {
    OpenOrFail(KEVRA_DEV_ID_VQTLAN_0);
    ToviEnableDebugPrint(TOVI_DEBUG_PCIEXP);
    EXPECT_EQ(_ToviVz10xConfigureK1(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xConfigureK1(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(Traces(TOVI_DEBUG_PCIEXP), (std::vector<std::string>{"K1 enabled\n", "K1 disabled\n"}));
    TOVI_ADAPTER_STRUCTURE stale{};
    EXPECT_EQ(_ToviVz10xConfigureK1(&stale, TRUE), kAdapterHandleInvalid);
}

TEST_F(Vz10xPropertiesTest, TheJumboWorkaroundFillsTheEntryPastTheLastAndMarksEveryEntryValid) {
    OpenOrFail(KEVRA_DEV_ID_VQTLAN_0);
    // With a count of 3 the real entries are 0 to 2, and entry 3, at 0x5418 and 0x541C, is the one
    // past the last.
    Hw().mac.rar_entry_count = 3;
    // Four different starting values, 0x1234 to 0x1237, show that marking an entry valid keeps its
    // address bits. The 0x1237 of entry 3 does not survive, because that entry is filled with ones
    // first.
    for (UINT32 entry = 0; entry < 4; ++entry) gbe_->Registers().Poke(0x5404 + 8 * entry, 0x00001234 + entry);
    gbe_->Registers().Poke(kCtrlExt, 0x00000001);
    ToviEnableDebugPrint(TOVI_DEBUG_PCIEXP);
    Forget();
    ASSERT_EQ(_ToviVqt2ConfigureJumboFrames(h_, TRUE), TOVI_SUCCESS);
    // The order counts: entry 3 is filled, then bit 31 is set in the high halves of entries 0 to
    // 3, and CTRL_EXT bit 12 comes last, once the entries are ready. 0x541C is written twice,
    // first as 0x0000FFFF and then with the valid bit.
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{
                            W(0x5418, 0xFFFFFFFF), W(0x541C, 0x0000FFFF), W(0x5404, 0x80001234), W(0x540C, 0x80001235),
                            W(0x5414, 0x80001236), W(0x541C, 0x8000FFFF), W(kCtrlExt, 0x00001001)}));
    EXPECT_EQ(Traces(TOVI_DEBUG_PCIEXP), std::vector<std::string>{"Jumbo Frames workaround enabled\n"});
    Forget();
    ASSERT_EQ(_ToviVqt2ConfigureJumboFrames(h_, 2), TOVI_SUCCESS);
    // Turning it off clears bit 12 and nothing else; the filled entry and the valid bits are not
    // taken back.
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(kCtrlExt, 0x00000001)})) << "any other value turns it off";
    EXPECT_EQ(Traces(TOVI_DEBUG_PCIEXP), std::vector<std::string>{"Jumbo Frames workaround enabled\n"});
    Forget();
    ASSERT_EQ(_ToviVqt2ConfigureJumboFrames(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(Traces(TOVI_DEBUG_PCIEXP), std::vector<std::string>{"Jumbo Frames workaround disabled\n"});
}

// Stands in for the shared code's PHY write and fails whatever the register or value, so the first
// write of the workaround already ends it.
INT32 RefusedPhyWrite(kevra_hw*, UINT32, UINT16) {
    return KEVRA_ERR_PHY;
}

TEST_F(Vz10xPropertiesTest, AJumboWorkaroundThePhyRefusesIsAConfigurationFailure) {
    // The VQT2 kind changes its PHY for the workaround.
    OpenOrFail(KEVRA_DEV_ID_VQT2LAN_0);
    // Replaced after the open, which needs a PHY write that works.
    Hw().phy.ops.write_reg = RefusedPhyWrite;
    Hw().mac.rar_entry_count = 1;
    gbe_->Registers().Poke(kCtrlExt, 0);
    Forget();
    EXPECT_EQ(_ToviVqt2ConfigureJumboFrames(h_, TRUE), kConfigurationFailed);
    EXPECT_TRUE(WritesTo({kCtrlExt}).empty()) << "CTRL_EXT bit 12 stays clear";
    // Turning the workaround off writes to the PHY as well, so it fails the same way and leaves
    // CTRL_EXT alone.
    EXPECT_EQ(_ToviVqt2ConfigureJumboFrames(h_, FALSE), kConfigurationFailed);
    EXPECT_TRUE(WritesTo({kCtrlExt}).empty());
}

// Bit 16 is 0x00010000: setting it takes 0x12340F0F to 0x12350F0F, and clearing it takes
// 0xFFFFFFFF to 0xFFFEFFFF. The register is loaded anew before the second call so that clearing
// starts from a full pattern.
TEST_F(Vz10xPropertiesTest, EccSetsOrClearsBit16AndKeepsTheOthers) {
    OpenOrFail(KEVRA_DEV_ID_VQT_KMO_0);
    gbe_->Registers().Poke(0x100C, 0x12340F0F);
    Forget();
    EXPECT_EQ(_ToviVqtConfigureEcc(h_, TRUE), TOVI_SUCCESS);
    gbe_->Registers().Poke(0x100C, 0xFFFFFFFF);
    EXPECT_EQ(_ToviVqtConfigureEcc(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(0x100C, 0x12350F0F), W(0x100C, 0xFFFEFFFF)}));
    TOVI_ADAPTER_STRUCTURE stale{};
    EXPECT_EQ(_ToviVqtConfigureEcc(&stale, TRUE), TOVI_INVALID_PARAMETER) << "the failed read's status";
}

// ---- chicken bits
// -----------------------------------------------------------------------------------------------------

struct ChickenCase {
    std::string name;
    UINT16 device;
    // Bit 28 of register 0x0400.
    bool strap28;
    std::vector<RegisterAccess> writes;
    kevra_media_type media = kevra_media_type_copper;
};

class Vz10xChickenBitsTest : public Vz10xPropertiesTest, public testing::WithParamInterface<ChickenCase> {};

TEST_P(Vz10xChickenBitsTest, TheTransmitChickenBitsByType) {
    const ChickenCase& c = GetParam();
    OpenOrFail(c.device);
    sim::gbe::Store& registers = gbe_->Registers();
    // The starting values mix bits that the routine must keep with bits that it must change. In
    // 0x78000001, bits 27 to 30 have to go and bit 0 has to stay, and 0x16000000 has bits 25, 26
    // and 28 set.
    registers.Poke(0x3828, 0x00000001);
    registers.Poke(0x3840, 0x78000001);
    registers.Poke(0x3928, 0x00000002);
    registers.Poke(0x3940, 0x16000000);
    registers.Poke(0x0400, c.strap28 ? 0x10000000 : 0);
    registers.Poke(kCtrlExt, 0x00800100);
    registers.Poke(kCtrl, 0x20000040);
    // Set after the open, so that it replaces whatever media type bringing up the adapter found.
    Hw().phy.media_type = c.media;
    Forget();
    _ToviVz10xInitializeChickenBits(&Adapter());
    EXPECT_EQ(Writes(), c.writes);
}

// Types 1 and 60 write nothing. The other cases share the two closing writes: bit 22 set in
// 0x3828, and bits 27 to 30 cleared in 0x3840 before the type's own bits are added. For type 20
// that turns 0x78000001 into 0x00000001 and then 0x03A00001. Type 31 also swaps CTRL_EXT bit 23
// for bit 22 and clears CTRL bit 29, while type 50 sets bit 22 and keeps bit 23. Type 40 adds bit
// 14 to 0x3828 and, on fiber, bit 20 to 0x3840.
INSTANTIATE_TEST_SUITE_P(Types, Vz10xChickenBitsTest,
                         testing::Values(ChickenCase{"Type1", KEVRA_DEV_ID_VZ101_0, false, {}},
                                         ChickenCase{"Type60", KEVRA_DEV_ID_VZ121_0, false, {}},
                                         // D: bits 25-26 cleared, 0x07000000 set, bit 28 against the strap.
                                         ChickenCase{"Type20StrapSet",
                                                     KEVRA_DEV_ID_VZ111_0,
                                                     true,
                                                     {{true, Path::kMemory, 0x3928, 0x00400002},
                                                      {true, Path::kMemory, 0x3940, 0x07000000},
                                                      {true, Path::kMemory, 0x3828, 0x00400001},
                                                      {true, Path::kMemory, 0x3840, 0x03A00001}}},
                                         ChickenCase{"Type20StrapClear",
                                                     KEVRA_DEV_ID_VZ111_0,
                                                     false,
                                                     {{true, Path::kMemory, 0x3928, 0x00400002},
                                                      {true, Path::kMemory, 0x3940, 0x17000000},
                                                      {true, Path::kMemory, 0x3828, 0x00400001},
                                                      {true, Path::kMemory, 0x3840, 0x03A00001}}},
                                         ChickenCase{"Type31",
                                                     KEVRA_DEV_ID_VZ115_0,
                                                     false,
                                                     {{true, Path::kMemory, kCtrlExt, 0x00400100},
                                                      {true, Path::kMemory, kCtrl, 0x00000040},
                                                      {true, Path::kMemory, 0x3828, 0x00400001},
                                                      {true, Path::kMemory, 0x3840, 0x00000001}}},
                                         ChickenCase{"Type40Fiber",
                                                     KEVRA_DEV_ID_VZ116LAN_0,
                                                     true,
                                                     {{true, Path::kMemory, 0x3940, 0x06000000},
                                                      {true, Path::kMemory, 0x3928, 0x00400002},
                                                      {true, Path::kMemory, 0x3828, 0x00404001},
                                                      {true, Path::kMemory, 0x3840, 0x00100001}},
                                                     kevra_media_type_fiber},
                                         ChickenCase{"Type40Copper",
                                                     KEVRA_DEV_ID_VZ116LAN_0,
                                                     false,
                                                     {{true, Path::kMemory, 0x3940, 0x16000000},
                                                      {true, Path::kMemory, 0x3928, 0x00400002},
                                                      {true, Path::kMemory, 0x3828, 0x00404001},
                                                      {true, Path::kMemory, 0x3840, 0x00000001}}},
                                         ChickenCase{"Type50",
                                                     KEVRA_DEV_ID_VTH8LAN_0,
                                                     true,
                                                     {{true, Path::kMemory, 0x3928, 0x00400002},
                                                      {true, Path::kMemory, kCtrlExt, 0x00C00100},
                                                      {true, Path::kMemory, 0x3940, 0x07000000},
                                                      {true, Path::kMemory, 0x3828, 0x00400001},
                                                      {true, Path::kMemory, 0x3840, 0x05800001}}},
                                         ChickenCase{"Type53OnlyTheCommonBits",
                                                     KEVRA_DEV_ID_VQTLAN_0,
                                                     false,
                                                     {{true, Path::kMemory, 0x3828, 0x00400001},
                                                      {true, Path::kMemory, 0x3840, 0x00000001}}}),
                         vz10x_test::CaseName());

}  // namespace
