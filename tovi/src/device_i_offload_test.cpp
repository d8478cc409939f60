// The offload bookkeeping, defaults and parameter records, over a zero-filled
// adapter listed in the adapter table whose slots the tests fill, and one
// left out of it (a stale handle).
#include "tovi/src/device_i_offload.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/devicegen_i_offload.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_test::kAdapterHandleInvalid;
using tovi_test::kNotImplemented;
using tovi_test::kResourceAllocationFailed;
using tovi_test_module::SlotRecorder;

using tovi_test::kHardwareFailure;

// The generated pairs with no caller filter in the way, as the modules expect them.
constexpr std::array<std::pair<UINT16, UINT16>, 10> kFirstPairs = {{{31, 37},
                                                                    {67, 71},
                                                                    {101, 103},
                                                                    {133, 137},
                                                                    {167, 169},
                                                                    {199, 203},
                                                                    {233, 239},
                                                                    {269, 241},
                                                                    {271, 277},
                                                                    {307, 311}}};

// Compares padding as well as fields, so both sides should come from a whole-object fill, zeroing
// or copy. It suits only types that can be copied byte by byte.
template <typename T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Sets every byte, padding included, to one pattern, so a test can show that a call left a record
// wholly untouched or replaced it.
template <typename T>
T Filled(unsigned char pattern) {
    T value;
    std::memset(&value, pattern, sizeof(T));
    return value;
}

// Each test starts with no allocation failures pending and ends by freeing whatever arrays the
// setters hung on the adapter. A test that points one of those fields at its own local array must
// clear it before it finishes.
class OffloadTest : public tovi_api_test::LiveAdapterTest {
protected:
    // The failure setting outlives a single test, so it is lifted here and again in the
    // destructor. In these tests 0 makes the next allocation fail and 1 lets one through first.
    OffloadTest() { os_i_testing::FailHeapAllocationsAfter(-1); }
    ~OffloadTest() override {
        // The module's release frees these; there is no module here.
        ToviFreeMemory(adapter_.FDInfo.FilterInfo);
        ToviFreeMemory(adapter_.FiveTupleInfo.FilterInfo);
        ToviFreeMemory(adapter_.IpSecInfo.SaInfo);
        os_i_testing::FailHeapAllocationsAfter(-1);
    }
};

// ---- bookkeeping and defaults ---------------------------------------------------------

TEST_F(OffloadTest, PacketContextIsCopiedOnlyForALiveHandle) {
    adapter_.PacketContextInfo = Filled<TOVI_PACKET_CONTEXT_INFO>(0x5C);
    // A different pattern from the live adapter's, so a copy taken from the stale one would show
    // up.
    stale_->PacketContextInfo = Filled<TOVI_PACKET_CONTEXT_INFO>(0x11);

    auto out = Filled<TOVI_PACKET_CONTEXT_INFO>(0xEE);
    EXPECT_EQ(_ToviGetPacketContextInfo(bad_, &out), kAdapterHandleInvalid);
    // The rejected call must leave the output as it was, not cleared.
    EXPECT_TRUE(SameBytes(out, Filled<TOVI_PACKET_CONTEXT_INFO>(0xEE)));
    EXPECT_STREQ(ToviGetStatusCodeDescription(kAdapterHandleInvalid), "Adapter handle is invalid");

    EXPECT_EQ(_ToviGetPacketContextInfo(h_, nullptr), 1u);
    EXPECT_EQ(_ToviGetPacketContextInfo(h_, &out), 0u);
    EXPECT_TRUE(SameBytes(out, adapter_.PacketContextInfo));
}

TEST_F(OffloadTest, UsedAssociationCountComesFromTheModule) {
    EXPECT_EQ(_ToviGetUsedIpSecSaCount(h_), 0u);  // no slot 199
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetUsedSaCount> used(h_, 7);
    EXPECT_EQ(_ToviGetUsedIpSecSaCount(h_), 7u);
    // The stale adapter gets a working slot as well, so the 0 below comes from the handle check
    // and not from a missing function.
    stale_->NdiFunctions.ToviFuncGetUsedSaCount = adapter_.NdiFunctions.ToviFuncGetUsedSaCount;
    EXPECT_EQ(_ToviGetUsedIpSecSaCount(bad_), 0u);
    // The one call is the live handle's; the stale handle never reached the slot.
    EXPECT_EQ(used.Calls().size(), 1u);
}

TEST_F(OffloadTest, CurrentAssociationIsCopiedWhileWithinTheModulesCount) {
    std::array<TOVI_IPSEC_SA_INFO, 4> associations{};
    // A distinct value in each association shows which index was copied.
    for (UINT32 i = 0; i < associations.size(); ++i) associations[i].SpiValue = 0x100 + i;
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetIpSecMaxSaCount> max(h_, 4);

    auto sa = Filled<TOVI_IPSEC_SA_INFO>(0xEE);
    EXPECT_EQ(_ToviGetCurrentIpSecSa(h_, &sa), 0u);  // no array yet
    // With no array to read, the output is cleared and the 0xEE pattern is gone.
    EXPECT_TRUE(SameBytes(sa, TOVI_IPSEC_SA_INFO{}));

    adapter_.IpSecInfo.SaInfo = associations.data();
    EXPECT_EQ(_ToviSetCurrentIpSecSa(h_, 2), 0u);
    EXPECT_EQ(_ToviGetCurrentIpSecSa(h_, &sa), 2u);
    EXPECT_TRUE(SameBytes(sa, associations[2]));
    // The output is optional here: null still returns the current index.
    EXPECT_EQ(_ToviGetCurrentIpSecSa(h_, nullptr), 2u);

    // Past the module's count the array is not read.
    EXPECT_EQ(_ToviSetCurrentIpSecSa(h_, 4), 0u);
    sa = Filled<TOVI_IPSEC_SA_INFO>(0xEE);
    // With four associations, index 4 is the first one out of range. The index comes back as
    // stored, and the output is cleared instead of being read past the end.
    EXPECT_EQ(_ToviGetCurrentIpSecSa(h_, &sa), 4u);
    EXPECT_TRUE(SameBytes(sa, TOVI_IPSEC_SA_INFO{}));
    // The array is a local one, so it is detached before the fixture's destructor would try to
    // free it.
    adapter_.IpSecInfo.SaInfo = nullptr;
}

TEST_F(OffloadTest, IpSecDefaultsInstallTheTestAssociationInTheAdaptersOwnArray) {
    // Room for three, so the test can also check that the two entries after the installed one are
    // zero.
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetIpSecMaxSaCount> max(h_, 3);
    EXPECT_EQ(_ToviSetupIpSecDefaults(h_), 0u);

    const TOVI_IPSEC_INFO& ipsec = adapter_.IpSecInfo;
    ASSERT_NE(ipsec.SaInfo, nullptr);
    EXPECT_EQ(ipsec.NoOfSaToInit, 1u);
    EXPECT_EQ(ipsec.CurrentSa, 0u);
    EXPECT_EQ(ipsec.EnableTxIpSec, TRUE);
    EXPECT_EQ(ipsec.EnableRxIpSec, TRUE);
    EXPECT_EQ(ipsec.DeleteAll, FALSE);
    EXPECT_EQ(ipsec.DescriptorOnly, FALSE);

    // Starts from zero and sets only the fields the defaults should fill, so the byte comparison
    // also catches any extra field being written.
    TOVI_IPSEC_SA_INFO expected{};
    std::copy(TOVI_IPSEC_TEST_KEY_WORDS.begin(), TOVI_IPSEC_TEST_KEY_WORDS.end(), expected.Key);
    expected.Salt = TOVI_IPSEC_TEST_SALT;
    expected.IpAddress[3] = 0xFFFFFFFF;
    expected.SpiValue = 1;
    EXPECT_TRUE(SameBytes(ipsec.SaInfo[0], expected));
    EXPECT_TRUE(SameBytes(ipsec.SaInfo[1], TOVI_IPSEC_SA_INFO{}));
    EXPECT_TRUE(SameBytes(ipsec.SaInfo[2], TOVI_IPSEC_SA_INFO{}));

    // The same on every run: a second set-up stores the same association.
    TOVI_IPSEC_SA_INFO* own = ipsec.SaInfo;
    // Wiping the entry forces the second set-up to write it again; the unchanged pointer then
    // shows that the array was reused.
    own[0] = TOVI_IPSEC_SA_INFO{};
    EXPECT_EQ(_ToviSetupIpSecDefaults(h_), 0u);
    EXPECT_EQ(ipsec.SaInfo, own);
    EXPECT_TRUE(SameBytes(own[0], expected));
}

TEST_F(OffloadTest, IpSecDefaultsStoreNothingWithoutAssociationsOrMemory) {
    EXPECT_EQ(_ToviSetupIpSecDefaults(h_), 0u);  // no slot 197: no associations
    EXPECT_TRUE(SameBytes(adapter_.IpSecInfo, TOVI_IPSEC_INFO{}));

    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetIpSecMaxSaCount> max(h_, 3);
    // The very first allocation fails. The set-up still answers 0 but leaves the record all zero.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(_ToviSetupIpSecDefaults(h_), 0u);
    EXPECT_TRUE(SameBytes(adapter_.IpSecInfo, TOVI_IPSEC_INFO{}));

    // The work array comes through; the adapter's own cannot.
    os_i_testing::FailHeapAllocationsAfter(1);
    // Here the failure comes one allocation later, when storing into the adapter, and this time it
    // is reported.
    EXPECT_EQ(_ToviSetupIpSecDefaults(h_), kResourceAllocationFailed);
    EXPECT_TRUE(SameBytes(adapter_.IpSecInfo, TOVI_IPSEC_INFO{}));
}

TEST_F(OffloadTest, TsoDefaultsStoreTheDefaultSegmentSize) {
    _ToviSetupTsoDefaults(h_);
    EXPECT_EQ(adapter_.TsoInfo.Mss, 560u);
    _ToviSetupTsoDefaults(bad_);
    // The stale record would hold 560 if the bad handle had been accepted.
    EXPECT_EQ(stale_->TsoInfo.Mss, 0u);
}

// ---- offload bits -------------------------------------------------------------------------

TEST_F(OffloadTest, OffloadBitQueriesNeedEveryBit) {
    adapter_.OffloadInfo = {.SupportedOffload = 0x5, .EnabledOffload = 0x1};
    // The stale adapter holds the same bits, so the zeros for the bad handle can only come from
    // the handle check.
    stale_->OffloadInfo = adapter_.OffloadInfo;
    EXPECT_EQ(ToviGetOffloadCapabilities(h_), 0x5u);
    EXPECT_EQ(ToviGetOffloadMode(h_), 0x1u);
    EXPECT_EQ(ToviGetOffloadCapabilities(bad_), 0u);
    EXPECT_EQ(ToviGetOffloadMode(bad_), 0u);

    struct Case {
        TOVI_OFFLOAD_CAPABILITIES bits;
        BOOLEAN capable;
        BOOLEAN enabled;
    };
    // 0x3 is the partial case: bit 0x1 is supported but 0x2 is not, so the answer is FALSE. 0x0 is
    // TRUE for the live handle and FALSE for the bad one.
    for (const Case& c : {Case{0x0, TRUE, TRUE}, Case{0x1, TRUE, TRUE}, Case{0x4, TRUE, FALSE}, Case{0x5, TRUE, FALSE},
                          Case{0x2, FALSE, FALSE}, Case{0x3, FALSE, FALSE}}) {
        EXPECT_EQ(ToviIsOffloadCapable(h_, c.bits), c.capable) << c.bits;
        EXPECT_EQ(ToviIsOffloadEnabled(h_, c.bits), c.enabled) << c.bits;
        EXPECT_EQ(ToviIsOffloadCapable(bad_, c.bits), FALSE) << c.bits;
        EXPECT_EQ(ToviIsOffloadEnabled(bad_, c.bits), FALSE) << c.bits;
    }
}

TEST_F(OffloadTest, SetOffloadModeAsksTheModuleOnlyForARealChange) {
    struct Case {
        const char* what;
        TOVI_OFFLOAD_INFORMATION before;
        TOVI_OFFLOAD_CAPABILITIES mode;
        bool slot;
        TOVI_STATUS slotAnswer;
        TOVI_STATUS answer;
        bool called;
        TOVI_OFFLOAD_CAPABILITIES enabledAfter;
    };
    // Columns after the name: supported and enabled bits before, the mode asked for, whether a
    // slot exists, its answer, the expected answer, whether it is called, and the enabled bits
    // after. The refusal and the missing slot both end with 0 enabled, although 0x10 was on
    // before.
    const Case cases[] = {
        {"nothing supported, nothing asked", {0, 0}, 0, true, 0, 0, false, 0},
        {"the enabled bits again", {0x30, 0x10}, 0x10, true, 0, 0, false, 0x10},
        {"an unsupported bit", {0x30, 0x10}, 0x50, true, 0, 1, false, 0x10},
        {"the module refuses", {0x30, 0x10}, 0x20, true, kHardwareFailure, kHardwareFailure, true, 0},
        {"the module agrees", {0x30, 0x10}, 0x30, true, 0, 0, true, 0x30},
        {"all off", {0x30, 0x10}, 0, true, 0, 0, true, 0},
        {"no slot", {0x30, 0x10}, 0x20, false, 0, kNotImplemented, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        adapter_.OffloadInfo = c.before;
        // The recorder lives for one row only, so the last row can run without a slot after rows
        // that had one.
        std::optional<SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncSetOffloadMode>> slot;
        if (c.slot) slot.emplace(h_, c.slotAnswer);
        EXPECT_EQ(ToviSetOffloadMode(h_, c.mode), c.answer);
        EXPECT_EQ(adapter_.OffloadInfo.EnabledOffload, c.enabledAfter);
        // The supported bits describe the hardware side and must survive every outcome.
        EXPECT_EQ(adapter_.OffloadInfo.SupportedOffload, c.before.SupportedOffload);
        if (slot) {
            // An assertion and not an expectation, because the next check indexes the first
            // recorded call.
            ASSERT_EQ(slot->Calls().size(), c.called ? 1u : 0u);
            if (c.called) {
                EXPECT_EQ(std::get<1>(slot->Calls()[0]), c.mode);
            }
        }
    }
    // The mode asked for is 0, which could be answered early as no change; a bad handle must still
    // win over that shortcut.
    EXPECT_EQ(ToviSetOffloadMode(bad_, 0), 1u);
}

TEST_F(OffloadTest, ArbiterSetUpRecordsTheArbiterBitAlone) {
    // Bit 0x1 starts enabled so the test can show that it is dropped when the arbiter's bit goes
    // in.
    adapter_.OffloadInfo = {.SupportedOffload = TOVI_OFFLOAD_DBC | 0x1, .EnabledOffload = 0x1};
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncSetHwDceArbiterConfiguration> arbiter(h_, 0);
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncSetOffloadMode> mode(h_, 0);
    UINT32 priorities = 4;

    EXPECT_EQ(ToviSetHwDceArbiterConfiguration(h_, TRUE, &priorities), 0u);
    // Written as a number, not through the constant, so a change to the constant's value is
    // caught.
    EXPECT_EQ(adapter_.OffloadInfo.EnabledOffload, 0x100000u);
    ASSERT_EQ(arbiter.Calls().size(), 1u);
    // The caller's own pointer must reach the module, since the priorities are passed through it.
    EXPECT_EQ(arbiter.Calls()[0], std::make_tuple(h_, BOOLEAN{TRUE}, &priorities));
    ASSERT_EQ(mode.Calls().size(), 1u);
    EXPECT_EQ(std::get<1>(mode.Calls()[0]), 0x100000u);

    // Turning the arbiter off asks for mode 0. That differs from the enabled bit, so the mode slot
    // is called a second time.
    EXPECT_EQ(ToviSetHwDceArbiterConfiguration(h_, FALSE, &priorities), 0u);
    EXPECT_EQ(adapter_.OffloadInfo.EnabledOffload, 0u);

    // A refused set-up leaves the offloads alone.
    adapter_.OffloadInfo.EnabledOffload = 0x1;
    arbiter.Answer(kHardwareFailure);
    EXPECT_EQ(ToviSetHwDceArbiterConfiguration(h_, TRUE, &priorities), kHardwareFailure);
    EXPECT_EQ(adapter_.OffloadInfo.EnabledOffload, 0x1u);
    // Still two calls: after a refusal the mode change isn't attempted.
    EXPECT_EQ(mode.Calls().size(), 2u);

    EXPECT_EQ(ToviSetHwDceArbiterConfiguration(h_, TRUE, nullptr), 1u);
    EXPECT_EQ(ToviSetHwDceArbiterConfiguration(bad_, TRUE, &priorities), 1u);
    // Two successes and one refusal; the null pointer and the bad handle were rejected before the
    // slot.
    EXPECT_EQ(arbiter.Calls().size(), 3u);
}

TEST_F(OffloadTest, ArbiterSetUpWithoutTheSlotIsNotImplemented) {
    UINT32 priorities = 0;
    EXPECT_EQ(ToviSetHwDceArbiterConfiguration(h_, TRUE, &priorities), kNotImplemented);
    EXPECT_EQ(adapter_.OffloadInfo.EnabledOffload, 0u);
}

// ---- filter records ---------------------------------------------------------------------

TEST_F(OffloadTest, FiveTupleFiltersAreCopiedAndDoNotMatchFiltersGenerated) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFilterCount> count(h_, 2);
    // Below the 0x3F limit, so the generated entries carry protocols 0, 1 and 2 in turn.
    adapter_.ToviMacType = 5;
    std::array<TOVI_5TUPLE_FILTER_INFO, 2> filters{};
    filters[0].RxQueue = 3;
    filters[1].Priority = 6;
    TOVI_5TUPLE_INFO info{};
    info.FilterInfo = filters.data();
    info.DefaultQueue[1] = 0x77;
    // The generator doesn't write this field, so the 9 should survive in each entry from the
    // caller's record.
    for (auto& entry : info.DoNotMatchFilter) entry.RxQueue = 9;

    EXPECT_EQ(ToviSetTupleParams(h_, &info, TRUE), 0u);
    EXPECT_EQ(std::get<1>(count.Calls().at(0)), TOVI_HW_FILTER_TUPLE);
    const TOVI_5TUPLE_INFO& own = adapter_.FiveTupleInfo;
    ASSERT_NE(own.FilterInfo, nullptr);
    // The adapter must own a separate array, because the caller's is local and ends with the test.
    EXPECT_NE(own.FilterInfo, filters.data());
    EXPECT_TRUE(SameBytes(own.FilterInfo[0], filters[0]));
    EXPECT_TRUE(SameBytes(own.FilterInfo[1], filters[1]));
    EXPECT_EQ(own.DefaultQueue[1], 0x77u);
    for (UINT32 j = 0; j < kFirstPairs.size(); ++j) {
        SCOPED_TRACE(j);
        const TOVI_5TUPLE_FILTER_INFO& entry = own.DoNotMatchFilter[j];
        EXPECT_EQ(entry.SourceIpaddress, kFirstPairs[j].first);
        EXPECT_EQ(entry.DestIpaddress, kFirstPairs[j].second);
        EXPECT_EQ(entry.SourcePort, kFirstPairs[j].first);
        EXPECT_EQ(entry.DestPort, kFirstPairs[j].second);
        EXPECT_EQ(entry.ProtocolType, j % 3);
        // Shows that generation fills selected fields over the caller's entry and doesn't reset
        // it.
        EXPECT_EQ(entry.RxQueue, 9u);  // the caller's
    }

    // The caller gets the elements in its own array, never the adapter's address.
    std::array<TOVI_5TUPLE_FILTER_INFO, 2> back{};
    TOVI_5TUPLE_INFO out{};
    out.FilterInfo = back.data();
    EXPECT_EQ(ToviGet5TupleParams(h_, &out), 0u);
    EXPECT_EQ(out.FilterInfo, back.data());
    EXPECT_TRUE(SameBytes(back[0], filters[0]));
    EXPECT_TRUE(SameBytes(back[1], filters[1]));
    // The tenth entry comes from index 9: base 300, then offsets 7 and 11, which gives 307 and
    // 311.
    EXPECT_EQ(out.DoNotMatchFilter[9].DestPort, 311u);

    // The array is the adapter's for good: a second store reuses it.
    TOVI_5TUPLE_FILTER_INFO* first = own.FilterInfo;
    EXPECT_EQ(ToviSetTupleParams(h_, &info, TRUE), 0u);
    // An unchanged address shows that the second store neither leaked nor replaced the first
    // array.
    EXPECT_EQ(own.FilterInfo, first);
}

TEST_F(OffloadTest, GeneratedFiltersSkipValuesTheCallersFiltersUse) {
    // The same slot serves both filter types, so one count covers the two setters in each row.
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFilterCount> count(h_, 1);
    std::array<TOVI_5TUPLE_FILTER_INFO, 1> tuple{};
    std::array<TOVI_STREAMAR_FILTER_INFO, 1> steering{};

    struct Case {
        const char* what;
        void (*use)(TOVI_5TUPLE_FILTER_INFO&, TOVI_STREAMAR_FILTER_INFO&);
        std::pair<UINT16, UINT16> first;
        std::pair<UINT16, UINT16> last;
    };
    // A single rejected pair shifts the later ones down by one, so the tenth entry then comes from
    // index 10: base 330, giving 341 and 343. Blocking index 2 or 9 leaves the first pair alone,
    // while the last row blocks nothing and keeps 307 and 311.
    const Case cases[] = {
        {"source port 31",
         [](TOVI_5TUPLE_FILTER_INFO& t, TOVI_STREAMAR_FILTER_INFO& s) { t.SourcePort = s.FlowId.SourcePort = 31; },
         {67, 71},
         {341, 343}},
        {"destination address 37",
         [](TOVI_5TUPLE_FILTER_INFO& t, TOVI_STREAMAR_FILTER_INFO& s) { t.DestIpaddress = s.FlowId.DestIp[0] = 37; },
         {67, 71},
         {341, 343}},
        {"source address 101",
         [](TOVI_5TUPLE_FILTER_INFO& t, TOVI_STREAMAR_FILTER_INFO& s) {
             // 101 is the source value of the third candidate, so the clash shows only in the
             // shifted last entry.
             t.SourceIpaddress = s.FlowId.SourceIp[0] = 101;
         },
         {31, 37},
         {341, 343}},
        {"destination port 311 (the tenth)",
         [](TOVI_5TUPLE_FILTER_INFO& t, TOVI_STREAMAR_FILTER_INFO& s) { t.DestPort = s.FlowId.DestPort = 311; },
         {31, 37},
         {341, 343}},
        // Matching a source value in the destination field is no match.
        {"destination port 31",
         [](TOVI_5TUPLE_FILTER_INFO& t, TOVI_STREAMAR_FILTER_INFO& s) { t.DestPort = s.FlowId.DestPort = 31; },
         {31, 37},
         {307, 311}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both filters are cleared for each row; a value left from the row before would block an
        // extra pair.
        tuple[0] = {};
        steering[0] = {};
        c.use(tuple[0], steering[0]);
        TOVI_5TUPLE_INFO tupleInfo{.FilterInfo = tuple.data()};
        TOVI_STREAMAR_INFO steeringInfo{.FilterInfo = steering.data()};
        ASSERT_EQ(ToviSetTupleParams(h_, &tupleInfo, TRUE), 0u);
        ASSERT_EQ(ToviSetFDParams(h_, &steeringInfo, TRUE), 0u);
        const TOVI_5TUPLE_FILTER_INFO* t = adapter_.FiveTupleInfo.DoNotMatchFilter;
        const TOVI_ATR_INPUT& s0 = adapter_.FDInfo.DoNotMatchFilter[0].FlowId;
        const TOVI_ATR_INPUT& s9 = adapter_.FDInfo.DoNotMatchFilter[9].FlowId;
        EXPECT_EQ(std::make_pair(t[0].SourcePort, t[0].DestPort), c.first);
        EXPECT_EQ(std::make_pair(t[9].SourcePort, t[9].DestPort), c.last);
        EXPECT_EQ(std::make_pair(s0.SourcePort, s0.DestPort), c.first);
        EXPECT_EQ(std::make_pair(s9.SourcePort, s9.DestPort), c.last);
    }
}

TEST_F(OffloadTest, GeneratedFiveTupleProtocolFollowsTheMacType) {
    // No filter count slot is installed, so this test depends on generation working with no
    // filters to avoid.
    std::array<TOVI_5TUPLE_FILTER_INFO, 1> filters{};
    for (const TOVI_MAC_TYPE macType :
         {TOVI_MAC_TYPE{5}, TOVI_MAC_TYPE{0x3F}, TOVI_MAC_TYPE{0x40}, TOVI_MAC_TYPE{0x30002}}) {
        SCOPED_TRACE(macType);
        adapter_.ToviMacType = macType;
        TOVI_5TUPLE_INFO info{.FilterInfo = filters.data()};
        // A marker that is neither 0 nor a valid cycle value, so the 0 expected above the limit
        // must have been written.
        for (auto& entry : info.DoNotMatchFilter) entry.ProtocolType = 0xAA;
        ASSERT_EQ(ToviSetTupleParams(h_, &info, TRUE), 0u);
        for (UINT32 j = 0; j < TOVI_DO_NOT_MATCH_FILTER_COUNT; ++j) {
            // 0x3F is the last type with cycling protocols, and 0x40 is the first that gets 0.
            EXPECT_EQ(adapter_.FiveTupleInfo.DoNotMatchFilter[j].ProtocolType, macType <= 0x3F ? j % 3 : 0u) << j;
        }
    }
}

TEST_F(OffloadTest, SteeringEntriesCarryTheFixedFlowFields) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFilterCount> count(h_, 3);
    std::array<TOVI_STREAMAR_FILTER_INFO, 3> filters{};
    // Marks the last of the three filters, so a copy that stopped short would be noticed.
    filters[2].FlowId.VMPool = 4;
    TOVI_STREAMAR_INFO info{.FilterInfo = filters.data(), .PerfectMatch = TRUE, .DropQueue = 12};
    // These three fields aren't touched by the generator and are checked again below, next to the
    // ones it does write.
    for (auto& entry : info.DoNotMatchFilter) {
        entry.FlowId.SourceIp[0] = 0x0A000001;
        entry.FlowId.VMPool = 2;
        entry.RxQueue = 5;
    }

    EXPECT_EQ(ToviSetFDParams(h_, &info, TRUE), 0u);
    EXPECT_EQ(std::get<1>(count.Calls().at(0)), TOVI_HW_FILTER_FLOW_DIRECTION);
    const TOVI_STREAMAR_INFO& own = adapter_.FDInfo;
    ASSERT_NE(own.FilterInfo, nullptr);
    EXPECT_TRUE(SameBytes(own.FilterInfo[2], filters[2]));
    EXPECT_EQ(own.PerfectMatch, TRUE);
    EXPECT_EQ(own.DropQueue, 12u);
    for (UINT32 j = 0; j < kFirstPairs.size(); ++j) {
        SCOPED_TRACE(j);
        const TOVI_STREAMAR_FILTER_INFO& entry = own.DoNotMatchFilter[j];
        EXPECT_EQ(entry.FlowId.VlanId, 1u);
        EXPECT_EQ(entry.FlowId.SourceIp[3], kFirstPairs[j].first);
        // The generated addresses go into the fourth word; the first word keeps the caller's
        // address, as checked further down.
        EXPECT_EQ(entry.FlowId.DestIp[3], kFirstPairs[j].second);
        EXPECT_EQ(entry.FlowId.SourcePort, kFirstPairs[j].first);
        EXPECT_EQ(entry.FlowId.DestPort, kFirstPairs[j].second);
        EXPECT_EQ(entry.FlowId.FlexBytes, 0x0800u);
        // The cycle follows the entry number: entry 3 is back at 0.
        EXPECT_EQ(entry.FlowId.L4Type, j % 3);
        // The caller's.
        EXPECT_EQ(entry.FlowId.SourceIp[0], 0x0A000001u);
        EXPECT_EQ(entry.FlowId.VMPool, 2u);
        EXPECT_EQ(entry.RxQueue, 5u);
    }
}

TEST_F(OffloadTest, GettingASteeringRecordKeepsTheCallersArray) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFilterCount> count(h_, 2);
    adapter_.FDInfo.DropQueue = 7;
    adapter_.FDInfo.DoNotMatchFilter[4].RxQueue = 8;

    auto out = Filled<TOVI_STREAMAR_INFO>(0xEE);
    // The fill left a meaningless address in this field, and the call treats any non-null value as
    // the caller's array.
    out.FilterInfo = nullptr;
    EXPECT_EQ(ToviGetFDParams(h_, &out), 0u);
    EXPECT_EQ(out.FilterInfo, nullptr);
    EXPECT_EQ(out.DropQueue, 7u);
    // The do-not-match entries sit inside the record itself, so they arrive even though the caller
    // has no filter array.
    EXPECT_EQ(out.DoNotMatchFilter[4].RxQueue, 8u);

    // No adapter array yet: the caller's elements stay.
    std::array<TOVI_STREAMAR_FILTER_INFO, 2> mine{};
    mine[1].RxQueue = 3;
    out.FilterInfo = mine.data();
    EXPECT_EQ(ToviGetFDParams(h_, &out), 0u);
    EXPECT_EQ(out.FilterInfo, mine.data());
    // The rest of the record is copied, but with no adapter array there are no elements to replace
    // the caller's.
    EXPECT_EQ(mine[1].RxQueue, 3u);

    EXPECT_EQ(ToviGetFDParams(h_, nullptr), 1u);
    EXPECT_EQ(ToviGetFDParams(bad_, &out), 1u);
    TOVI_5TUPLE_INFO tuple{};
    EXPECT_EQ(ToviGet5TupleParams(bad_, &tuple), 1u);
    EXPECT_EQ(ToviGet5TupleParams(h_, nullptr), 1u);
}

TEST_F(OffloadTest, StoringWithoutFiltersStoresTheRecordOnly) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFilterCount> count(h_, 2);
    // Neither record names a filter array, which is the case under test.
    TOVI_STREAMAR_INFO steering{.PerfectMatch = TRUE, .DropQueue = 4};
    TOVI_5TUPLE_INFO tuple{.CurrentFilter = 1, .NoOfFilterToInit = 2};

    // CopyFilters 1 without a caller array: the record is stored, the answer 1.
    EXPECT_EQ(ToviSetFDParams(h_, &steering, TRUE), 1u);
    EXPECT_EQ(ToviSetTupleParams(h_, &tuple, TRUE), 1u);
    EXPECT_EQ(adapter_.FDInfo.DropQueue, 4u);
    EXPECT_EQ(adapter_.FiveTupleInfo.NoOfFilterToInit, 2u);
    // The adapter's array is allocated before the caller's pointer is checked, so it exists
    // although the call answered 1.
    EXPECT_NE(adapter_.FDInfo.FilterInfo, nullptr);
    // Generation didn't run: the first entry would otherwise hold 31.
    EXPECT_EQ(adapter_.FDInfo.DoNotMatchFilter[0].FlowId.SourcePort, 0u);
    EXPECT_EQ(adapter_.FiveTupleInfo.DoNotMatchFilter[0].SourcePort, 0u);

    // CopyFilters other than 1: no array needed, no filters generated, even with a caller array.
    ToviFreeMemory(adapter_.FDInfo.FilterInfo);
    // Both arrays are freed before the records are reset; afterwards their addresses would be
    // lost.
    ToviFreeMemory(adapter_.FiveTupleInfo.FilterInfo);
    adapter_.FDInfo = {};
    adapter_.FiveTupleInfo = {};
    std::array<TOVI_5TUPLE_FILTER_INFO, 2> filters{};
    tuple.FilterInfo = filters.data();
    // 2 is nonzero but not TRUE, so it has to behave just like FALSE.
    for (const BOOLEAN copy : {BOOLEAN{FALSE}, BOOLEAN{2}}) {
        EXPECT_EQ(ToviSetFDParams(h_, &steering, copy), 0u);
        EXPECT_EQ(ToviSetTupleParams(h_, &tuple, copy), 0u);
        EXPECT_EQ(adapter_.FDInfo.FilterInfo, nullptr);
        EXPECT_EQ(adapter_.FiveTupleInfo.FilterInfo, nullptr);
        // The plain fields are stored even when the filters are left out.
        EXPECT_EQ(adapter_.FiveTupleInfo.NoOfFilterToInit, 2u);
        EXPECT_EQ(adapter_.FiveTupleInfo.DoNotMatchFilter[0].SourcePort, 0u);
    }

    EXPECT_EQ(ToviSetFDParams(bad_, &steering, TRUE), 1u);
    EXPECT_EQ(ToviSetTupleParams(h_, nullptr, TRUE), 1u);
}

TEST_F(OffloadTest, NoFiltersNeedNoArray) {
    // No slot 159: the module has no filters.
    std::array<TOVI_5TUPLE_FILTER_INFO, 1> filters{};
    TOVI_5TUPLE_INFO tuple{.FilterInfo = filters.data()};
    // Any allocation would now fail, so the success below proves that none was tried.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(ToviSetTupleParams(h_, &tuple, TRUE), 0u);
    EXPECT_EQ(adapter_.FiveTupleInfo.FilterInfo, nullptr);
    // With no filters to avoid, the first candidate is taken as it stands.
    EXPECT_EQ(adapter_.FiveTupleInfo.DoNotMatchFilter[0].SourcePort, 31u);
}

TEST_F(OffloadTest, AnArrayThatCannotBeAllocatedStoresNothing) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFilterCount> count(h_, 2);
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetIpSecMaxSaCount> max(h_, 2);
    // Values of 1 before and 9 in the new records make even a partial store visible.
    adapter_.FDInfo.DropQueue = 1;
    adapter_.FiveTupleInfo.NoOfFilterToInit = 1;
    adapter_.IpSecInfo.NoOfSaToInit = 1;
    // Taken before the failing calls, to compare each record as a whole afterwards.
    const TOVI_ADAPTER_STRUCTURE before = adapter_;
    std::array<TOVI_STREAMAR_FILTER_INFO, 2> steeringFilters{};
    std::array<TOVI_5TUPLE_FILTER_INFO, 2> tupleFilters{};
    std::array<TOVI_IPSEC_SA_INFO, 2> associations{};
    TOVI_STREAMAR_INFO steering{.FilterInfo = steeringFilters.data(), .DropQueue = 9};
    TOVI_5TUPLE_INFO tuple{.FilterInfo = tupleFilters.data(), .NoOfFilterToInit = 9};
    TOVI_IPSEC_INFO ipsec{.SaInfo = associations.data(), .NoOfSaToInit = 9};

    // Set after the recorders are in place, so the failure falls on the setters' own allocation.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(ToviSetFDParams(h_, &steering, TRUE), kResourceAllocationFailed);
    EXPECT_EQ(ToviSetTupleParams(h_, &tuple, TRUE), kResourceAllocationFailed);
    EXPECT_EQ(ToviSetIpSecParams(h_, &ipsec), kResourceAllocationFailed);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kResourceAllocationFailed), "Resource allocation failed");
    EXPECT_TRUE(SameBytes(adapter_.FDInfo, before.FDInfo));
    EXPECT_TRUE(SameBytes(adapter_.FiveTupleInfo, before.FiveTupleInfo));
    EXPECT_TRUE(SameBytes(adapter_.IpSecInfo, before.IpSecInfo));
}

// ---- association and whole records ----------------------------------------------------------

TEST_F(OffloadTest, IpSecRecordsCopyAssociationsBetweenTheTwoArrays) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetIpSecMaxSaCount> max(h_, 2);
    std::array<TOVI_IPSEC_SA_INFO, 2> mine{};
    // Each association differs in another field, so a swapped or missing element would be seen.
    mine[0].SpiValue = 0x10;
    mine[1].Salt = 0x20;
    TOVI_IPSEC_INFO info{.SaInfo = mine.data(), .NoOfSaToInit = 2, .CurrentSa = 1, .EnableTxIpSec = TRUE};

    EXPECT_EQ(ToviSetIpSecParams(h_, &info), 0u);
    const TOVI_IPSEC_INFO& own = adapter_.IpSecInfo;
    ASSERT_NE(own.SaInfo, nullptr);
    EXPECT_NE(own.SaInfo, mine.data());
    EXPECT_EQ(own.NoOfSaToInit, 2u);
    EXPECT_EQ(own.CurrentSa, 1u);
    EXPECT_EQ(own.EnableTxIpSec, TRUE);
    EXPECT_TRUE(SameBytes(own.SaInfo[0], mine[0]));
    EXPECT_TRUE(SameBytes(own.SaInfo[1], mine[1]));

    // A record without an array keeps the adapter's associations.
    TOVI_IPSEC_SA_INFO* kept = own.SaInfo;
    // The pointer is null here, which must neither clear nor free the adapter's array.
    TOVI_IPSEC_INFO plain{.NoOfSaToInit = 1};
    EXPECT_EQ(ToviSetIpSecParams(h_, &plain), 0u);
    EXPECT_EQ(own.SaInfo, kept);
    EXPECT_EQ(own.NoOfSaToInit, 1u);
    // The first association survived the store without an array, while the count field beside it
    // changed.
    EXPECT_EQ(own.SaInfo[0].SpiValue, 0x10u);

    std::array<TOVI_IPSEC_SA_INFO, 2> back{};
    TOVI_IPSEC_INFO out{.SaInfo = back.data()};
    EXPECT_EQ(ToviGetIpSecParams(h_, &out), 0u);
    // The caller keeps its own address; only the elements were copied into it.
    EXPECT_EQ(out.SaInfo, back.data());
    EXPECT_EQ(out.NoOfSaToInit, 1u);
    EXPECT_TRUE(SameBytes(back[1], mine[1]));

    EXPECT_EQ(ToviSetIpSecParams(bad_, &info), 1u);
    EXPECT_EQ(ToviSetIpSecParams(h_, nullptr), 1u);
    EXPECT_EQ(ToviGetIpSecParams(bad_, &out), 1u);
    EXPECT_EQ(ToviGetIpSecParams(h_, nullptr), 1u);
}

TEST_F(OffloadTest, WholeRecordsAreCopiedUnchanged) {
    // Three different patterns, so a record stored into the wrong field can't pass.
    auto rss = Filled<TOVI_RSS_INFO>(0x21);
    auto tso = Filled<TOVI_TSO_INFO>(0x43);
    auto macsec = Filled<TOVI_MACSEC_INFO>(0x65);
    EXPECT_EQ(ToviSetRssParams(h_, &rss), 0u);
    EXPECT_EQ(ToviSetTsoParams(h_, &tso), 0u);
    EXPECT_EQ(ToviSetMacSecParams(h_, &macsec), 0u);
    EXPECT_TRUE(SameBytes(adapter_.RssInfo, rss));
    EXPECT_TRUE(SameBytes(adapter_.TsoInfo, tso));
    EXPECT_TRUE(SameBytes(adapter_.MacSecInfo, macsec));

    TOVI_TSO_INFO tsoOut{};
    TOVI_MACSEC_INFO macsecOut{};
    EXPECT_EQ(ToviGetTsoParams(h_, &tsoOut), 0u);
    EXPECT_EQ(ToviGetMacSecParams(h_, &macsecOut), 0u);
    EXPECT_TRUE(SameBytes(tsoOut, tso));
    EXPECT_TRUE(SameBytes(macsecOut, macsec));

    EXPECT_EQ(ToviSetRssParams(bad_, &rss), 1u);
    EXPECT_EQ(ToviSetTsoParams(bad_, &tso), 1u);
    EXPECT_EQ(ToviSetMacSecParams(bad_, &macsec), 1u);
    // The stale record is still zero, so the rejected store didn't write before answering.
    EXPECT_TRUE(SameBytes(stale_->RssInfo, TOVI_RSS_INFO{}));
    EXPECT_EQ(ToviSetRssParams(h_, nullptr), 1u);
    EXPECT_EQ(ToviGetTsoParams(h_, nullptr), 1u);
    EXPECT_EQ(ToviSetTsoParams(h_, nullptr), 1u);
    EXPECT_EQ(ToviGetMacSecParams(h_, nullptr), 1u);
    EXPECT_EQ(ToviSetMacSecParams(h_, nullptr), 1u);
    tsoOut = {};
    EXPECT_EQ(ToviGetTsoParams(bad_, &tsoOut), 1u);
    // The cleared output stays cleared, although the live adapter holds the 0x43 pattern.
    EXPECT_EQ(tsoOut.Mss, 0u);
}

TEST_F(OffloadTest, UltDataIsZeroedThenFilledByTheModule) {
    auto data = Filled<TOVI_ULT_DATA>(0xEE);
    EXPECT_EQ(ToviGetUltData(bad_, &data), 1u);
    // The zeroing comes after the argument checks, so a bad handle leaves the caller's data alone.
    EXPECT_TRUE(SameBytes(data, Filled<TOVI_ULT_DATA>(0xEE)));
    EXPECT_EQ(ToviGetUltData(h_, nullptr), 1u);

    EXPECT_EQ(ToviGetUltData(h_, &data), kNotImplemented);
    // Even without a slot the record has been cleared before the error is returned.
    EXPECT_TRUE(SameBytes(data, TOVI_ULT_DATA{}));

    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetUltData> ult(h_, 0);
    TOVI_ULT_DATA seen = Filled<TOVI_ULT_DATA>(0xEE);
    ult.OnCall([&seen](TOVI_ADAPTER_HANDLE, TOVI_ULT_DATA* buffer) {
        // Keeps the buffer as the module received it. Checking it later proves that the zeroing
        // happened before the call and not after.
        seen = *buffer;
        buffer->Valid = TRUE;
        buffer->Ult.WaferLot = 0x1234;
        return TOVI_STATUS{0};
    });
    data = Filled<TOVI_ULT_DATA>(0xEE);
    EXPECT_EQ(ToviGetUltData(h_, &data), 0u);
    EXPECT_TRUE(SameBytes(seen, TOVI_ULT_DATA{}));
    EXPECT_EQ(data.Valid, TRUE);
    EXPECT_EQ(data.Ult.WaferLot, 0x1234u);
    // A field the slot never set is still zero, so nothing of the 0xEE fill remains there.
    EXPECT_EQ(data.Raw, 0u);
}

}  // namespace
