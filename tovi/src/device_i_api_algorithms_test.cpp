// The adapter API's operations with steps beyond their pattern, and the
// public forms that differ from their slot, over a listed adapter whose
// slots the tests fill with recorders.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::LiveAdapterTest;
using tovi_test::kAdapterHandleInvalid;
using tovi_test::kNotImplemented;
using tovi_test_module::SlotRecorder;
using Table = TOVI_NDI_FUNCTION_TABLE;

// A module's own failure, passed through unchanged.
constexpr TOVI_STATUS kModuleFailure = 0xC86A0004;

using AlgorithmsTest = LiveAdapterTest;

// ---- current queue 0 ----------------------------------------------------------------------------

template <auto Member, TOVI_STATUS (*SetCurrent)(TOVI_ADAPTER_HANDLE, UINT32)>
void ExpectQueueZeroAlwaysExists(TOVI_ADAPTER_HANDLE h, TOVI_ADAPTER_HANDLE bad) {
    // With the slot empty, queue 0 still answers 0 while queue 1 gets the not-implemented code. A
    // bad or null handle is refused even for queue 0, so the handle has to be tested before queue
    // 0 is given its success.
    EXPECT_EQ(SetCurrent(h, 0), 0u);
    EXPECT_EQ(SetCurrent(h, 1), kNotImplemented);
    EXPECT_EQ(SetCurrent(bad, 0), kAdapterHandleInvalid);
    EXPECT_EQ(SetCurrent(nullptr, 0), kAdapterHandleInvalid);

    // From here on the slot is filled and answers not implemented itself. The order of the calls
    // matters, because the queue list at the end must match exactly those that reached the slot.
    SlotRecorder<Member> slot(h, kNotImplemented);
    EXPECT_EQ(SetCurrent(h, 0), 0u);  // the module's own NI for queue 0 too
    EXPECT_EQ(SetCurrent(h, 1), kNotImplemented);
    // Only the not-implemented answer becomes success for queue 0. Any other failure of the module
    // has to reach the caller, or a real error would pass for a selected queue.
    slot.Answer(kModuleFailure);
    EXPECT_EQ(SetCurrent(h, 0), kModuleFailure);
    slot.Answer(0);
    EXPECT_EQ(SetCurrent(h, 3), 0u);
    EXPECT_EQ(SetCurrent(bad, 3), kAdapterHandleInvalid);
    std::vector<UINT32> queues;
    for (const auto& call : slot.Calls()) queues.push_back(std::get<1>(call));
    // Queue 0 is sent to the slot like any other queue, and only the slot's answer is then
    // replaced. Of the five calls since the recorder was set up, four arrive here as 0, 1, 0, 3;
    // the one with the bad handle does not.
    EXPECT_EQ(queues, (std::vector<UINT32>{0, 1, 0, 3}));
}

TEST_F(AlgorithmsTest, QueueZeroCanAlwaysBeMadeCurrent) {
    {
        // Both directions run through the same template lines, so the trace text is what tells
        // which of them failed.
        SCOPED_TRACE("transmit");
        ExpectQueueZeroAlwaysExists<&Table::ToviFuncSetCurrentTxQueue, ToviSetCurrentTxQueue>(h_, bad_);
    }
    {
        SCOPED_TRACE("receive");
        ExpectQueueZeroAlwaysExists<&Table::ToviFuncSetCurrentRxQueue, ToviSetCurrentRxQueue>(h_, bad_);
    }
}

// ---- control structure for queue 0 ----------------------------------------------------------------

template <auto WholeMember, auto ForQueueMember, TOVI_STATUS (*ForQueue)(TOVI_ADAPTER_HANDLE, UINT32, void*),
          TOVI_STATUS (*Whole)(TOVI_ADAPTER_HANDLE, void*)>
void ExpectQueueZeroFallsBackToTheWholeStructure(TOVI_ADAPTER_HANDLE h, TOVI_ADAPTER_HANDLE bad) {
    // The variable only lends its address. The checks compare the pointer itself, to show that it
    // is handed on unchanged.
    int control = 0;
    void* p = &control;
    // Both slots empty: queue 0 answers what the whole-structure form answers.
    EXPECT_EQ(Whole(h, p), kNotImplemented);
    EXPECT_EQ(ForQueue(h, 0, p), kNotImplemented);
    // A null output answers 1 although both slots are empty, so the pointer test takes precedence
    // over the not-implemented answer.
    EXPECT_EQ(ForQueue(h, 0, nullptr), 1u);
    EXPECT_EQ(ForQueue(bad, 0, p), kAdapterHandleInvalid);

    // Now only the whole-structure slot is filled. The answer 0x1234 for queue 0 can come from
    // nowhere else, which proves the fallback.
    SlotRecorder<WholeMember> whole(h, 0x1234);
    EXPECT_EQ(ForQueue(h, 0, p), 0x1234u);
    EXPECT_EQ(ForQueue(h, 1, p), kNotImplemented);  // only queue 0 falls back
    EXPECT_EQ(ForQueue(h, 0, nullptr), 1u);
    EXPECT_EQ(ForQueue(bad, 0, p), kAdapterHandleInvalid);
    // Of the four calls above only the first may arrive: queue 1 does not fall back, and the null
    // output and the bad handle are refused earlier.
    ASSERT_EQ(whole.Calls().size(), 1u);
    EXPECT_EQ(std::get<1>(whole.Calls()[0]), p);

    // The per-queue slot answering NI for queue 0 falls back as well; its other answers pass.
    SlotRecorder<ForQueueMember> forQueue(h, kNotImplemented);
    // A new answer, different from 0x1234, shows that this result comes from a fresh fallback call
    // made after the per-queue slot had its turn.
    whole.Answer(0x5678);
    EXPECT_EQ(ForQueue(h, 0, p), 0x5678u);
    EXPECT_EQ(ForQueue(h, 2, p), kNotImplemented);
    EXPECT_EQ(ForQueue(h, 0, nullptr), 1u);  // refused before the slot
    // A failure other than not implemented is final: it is returned as it is and the
    // whole-structure slot is not tried.
    forQueue.Answer(kModuleFailure);
    EXPECT_EQ(ForQueue(h, 0, p), kModuleFailure);
    forQueue.Answer(0);
    EXPECT_EQ(ForQueue(h, 0, p), 0u);
    // One call dates from the time the per-queue slot was empty and one from its not-implemented
    // answer. A third would mean that the fallback also ran after a module failure or after a
    // success.
    EXPECT_EQ(whole.Calls().size(), 2u);
    std::vector<std::pair<UINT32, void*>> calls;
    for (const auto& call : forQueue.Calls()) calls.emplace_back(std::get<1>(call), std::get<2>(call));
    // Five calls were made with the per-queue slot filled, and four are recorded: the one with the
    // null output never got this far. Queue 2 was passed on with its own number.
    EXPECT_EQ(calls, (std::vector<std::pair<UINT32, void*>>{{0, p}, {2, p}, {0, p}, {0, p}}));
}

TEST_F(AlgorithmsTest, ControlStructureOfQueueZeroFallsBackToTheWholeStructure) {
    {
        SCOPED_TRACE("transmit");
        // Each instantiation names the slots and operations of one direction only, so a fallback
        // into the other direction's slot would leave the recorder empty and fail.
        ExpectQueueZeroFallsBackToTheWholeStructure<&Table::ToviFuncGetTxControlStructure,
                                                    &Table::ToviFuncGetTxControlStructureForQueue,
                                                    ToviGetTxControlStructureForQueue, ToviGetTxControlStructure>(h_,
                                                                                                                  bad_);
    }
    {
        SCOPED_TRACE("receive");
        ExpectQueueZeroFallsBackToTheWholeStructure<&Table::ToviFuncGetRxControlStructure,
                                                    &Table::ToviFuncGetRxControlStructureForQueue,
                                                    ToviGetRxControlStructureForQueue, ToviGetRxControlStructure>(h_,
                                                                                                                  bad_);
    }
}

// ---- ToviLoadPackets ---------------------------------------------------------------------------------

// Slot 180 as a module fills it: the size goes into the adapter, the answer is not what is used.
class LoadPacketsTest : public AlgorithmsTest {
protected:
    // The callback stores 1500 but answers 0xFFFF. An operation that took its limit from the
    // answer would let through the packets of 1501 and 3000 bytes that the table of refusals
    // expects to be stopped.
    LoadPacketsTest() {
        maxSize_.OnCall([this](TOVI_ADAPTER_HANDLE) {
            adapter_.MaxPacketSize = 1500;
            return UINT32{0xFFFF};
        });
    }
    // The base fixture is built before these members, so h_ can be used in their initialisers. The
    // recorders in turn exist before the constructor body attaches its callback.
    SlotRecorder<&Table::ToviFuncCalculateMaxPacketSize> maxSize_{h_, 0};
    // 0x77 differs from 0, from the 1 of a refused argument and from the not-implemented code, so
    // seeing it means that the slot was really called.
    SlotRecorder<&Table::ToviFuncLoadPackets> load_{h_, 0x77};
    // As large as the longest buffer length the tests of this fixture claim, so no call describes
    // more memory than there is.
    std::array<UINT8, 3000> data_{};
    UINT32 count_ = 0;
};

// 3000 bytes at 1000 each are three whole packets. 1500 bytes at 1500 are a single packet of
// exactly the stored maximum, so the limit is inclusive.
TEST_F(LoadPacketsTest, PassesWholePacketsNoLargerThanTheMaximum) {
    EXPECT_EQ(ToviLoadPackets(h_, 0, data_.data(), 3000, 1000, &count_), 0x77u);
    EXPECT_EQ(ToviLoadPackets(h_, 0, data_.data(), 1500, 1500, &count_), 0x77u);
    ASSERT_EQ(load_.Calls().size(), 2u);
    EXPECT_EQ(load_.Calls()[0],
              std::make_tuple(h_, UINT32{0}, static_cast<void*>(data_.data()), UINT32{3000}, UINT32{1000}, &count_));
    // Element 0 of a recorded call is the handle, which makes 3 the buffer size and 4 the packet
    // size.
    EXPECT_EQ(std::get<3>(load_.Calls()[1]), 1500u);
}

TEST_F(LoadPacketsTest, EveryRefusedArgumentAnswersOneWithoutTheSlot) {
    struct Case {
        const char* what;
        TOVI_ADAPTER_HANDLE handle;
        UINT32 queue;
        void* data;
        UINT32 buffer;
        UINT32 packet;
        UINT32* count;
    };
    void* data = data_.data();
    // The two rows above the maximum keep buffer and packet equal, 3000 of 3000 and 1501 of 1501,
    // so that only the limit of 1500 can refuse them. The last row leaves 500 of its 2500 bytes
    // over. The row with 500 bytes breaks two rules at once, being shorter than a packet and not a
    // whole number of them. A packet size of 0 has to be caught before anything is divided by it.
    const Case cases[] = {
        {"bad handle", bad_, 0, data, 3000, 1000, &count_},
        {"null handle", nullptr, 0, data, 3000, 1000, &count_},
        {"queue at the count (1, slot 157 empty)", h_, 1, data, 3000, 1000, &count_},
        {"no buffer", h_, 0, nullptr, 3000, 1000, &count_},
        {"no count", h_, 0, data, 3000, 1000, nullptr},
        {"buffer length 0", h_, 0, data, 0, 1000, &count_},
        {"packet size 0", h_, 0, data, 3000, 0, &count_},
        {"buffer shorter than a packet", h_, 0, data, 500, 1000, &count_},
        {"packet above the maximum", h_, 0, data, 3000, 3000, &count_},
        {"packet just above the maximum", h_, 0, data, 1501, 1501, &count_},
        {"not a whole number of packets", h_, 0, data, 2500, 1000, &count_},
    };
    for (const Case& c : cases) {
        // All rows share this line, so the row's text is added to name the one that failed.
        EXPECT_EQ(ToviLoadPackets(c.handle, c.queue, c.data, c.buffer, c.packet, c.count), 1u) << c.what;
    }
    // One check after the loop covers all rows: a single call that slipped through would leave an
    // entry here.
    EXPECT_TRUE(load_.Calls().empty());
}

TEST_F(LoadPacketsTest, QueueIsCheckedAgainstTheModulesCountAndAnEmptySlotIsNotImplemented) {
    // With a count of 4 the queues 0 to 3 are valid. Queue 3 reaches the load slot, and queue 4 is
    // refused before it, which leaves one recorded call.
    SlotRecorder<&Table::ToviFuncGetTxQueueCount> count(h_, 4);
    EXPECT_EQ(ToviLoadPackets(h_, 3, data_.data(), 3000, 1000, &count_), 0x77u);
    EXPECT_EQ(ToviLoadPackets(h_, 4, data_.data(), 3000, 1000, &count_), 1u);
    EXPECT_EQ(load_.Calls().size(), 1u);
    // The arguments are valid again here, so the caller can tell an operation the module lacks
    // (not implemented) from an argument that was refused (1).
    adapter_.NdiFunctions.ToviFuncLoadPackets = nullptr;
    EXPECT_EQ(ToviLoadPackets(h_, 0, data_.data(), 3000, 1000, &count_), kNotImplemented);
}

// This test uses the plain fixture, where slot 180 is empty and nothing fills in a size. The
// stored 0 then acts as the limit and refuses the 64-byte packet; once 64 is stored directly, the
// same call goes through.
TEST_F(AlgorithmsTest, LoadPacketsWithoutAMaximumRefusesEveryPacket) {
    SlotRecorder<&Table::ToviFuncLoadPackets> load(h_, 0);
    std::array<UINT8, 64> data{};
    UINT32 count = 0;
    EXPECT_EQ(ToviLoadPackets(h_, 0, data.data(), 64, 64, &count), 1u);  // slot 180 empty, stored size 0
    adapter_.MaxPacketSize = 64;
    EXPECT_EQ(ToviLoadPackets(h_, 0, data.data(), 64, 64, &count), 0u);
    // Only the second call arrived; the first was stopped by the limit.
    EXPECT_EQ(load.Calls().size(), 1u);
}

// ---- ToviGetMaxPacketSize ------------------------------------------------------------------------------

TEST_F(AlgorithmsTest, MaxPacketSizeIsTheStoredSizeAfterTheModulesCalculation) {
    // The 7 is a marker: it has to survive both refused calls, so the output may be written only
    // once handle and pointer have passed.
    UINT32 size = 7;
    // A null output gets the handle code here, whereas ToviLoadPackets answers 1 for its missing
    // pointers.
    EXPECT_EQ(ToviGetMaxPacketSize(h_, nullptr), kAdapterHandleInvalid);
    EXPECT_EQ(ToviGetMaxPacketSize(bad_, &size), kAdapterHandleInvalid);
    EXPECT_EQ(size, 7u);

    adapter_.MaxPacketSize = 1518;
    EXPECT_EQ(ToviGetMaxPacketSize(h_, &size), 0u);  // empty slot: the stored field
    EXPECT_EQ(size, 1518u);

    // The slot answers 1 and the operation still answers 0, so the slot's status is not passed on.
    // Getting 9018 and not the earlier 1518 shows that the field is read after the calculation has
    // run.
    SlotRecorder<&Table::ToviFuncCalculateMaxPacketSize> calculate(h_, 0);
    calculate.OnCall([this](TOVI_ADAPTER_HANDLE) {
        adapter_.MaxPacketSize = 9018;
        return UINT32{1};
    });
    // The pointer is tested before the slot is called, so a refused query does not change the size
    // stored in the adapter.
    EXPECT_EQ(ToviGetMaxPacketSize(h_, nullptr), kAdapterHandleInvalid);
    EXPECT_TRUE(calculate.Calls().empty());
    EXPECT_EQ(ToviGetMaxPacketSize(h_, &size), 0u);
    EXPECT_EQ(size, 9018u);
    EXPECT_EQ(calculate.Calls().size(), 1u);
}

// ---- interrupt capabilities ------------------------------------------------------------------------------

struct MsiXOutputs {
    // The fields start with a pattern that is not zero, so an output that was zeroed can be told
    // from one that was left alone. Starting from 0 would make Zero() true without any write.
    UINT32 p1 = 0xAAAAAAAA;
    TOVI_PHYSICAL_ADDRESS p2 = 0xAAAAAAAAAAAAAAAA;
    UINT32 p3 = 0xAAAAAAAA;
    UINT32 p4 = 0xAAAAAAAA;
    BOOLEAN p5 = 0xAA;
    // The object passes the addresses of its own fields, which lets a test compare a recorded call
    // with the object it came from.
    TOVI_STATUS Call(TOVI_ADAPTER_HANDLE h) { return ToviGetMsiXCapabilities(h, &p1, &p2, &p3, &p4, &p5); }
    bool Zero() const { return p1 == 0 && p2 == 0 && p3 == 0 && p4 == 0 && p5 == FALSE; }
    bool Untouched() const {
        // Comparing with a newly built object keeps the patterns in one place, the initialisers
        // above.
        const MsiXOutputs fresh;
        return p1 == fresh.p1 && p2 == fresh.p2 && p3 == fresh.p3 && p4 == fresh.p4 && p5 == fresh.p5;
    }
};
// Follows the same scheme for the query with two outputs.
struct MsiOutputs {
    UINT32 p1 = 0xAAAAAAAA;
    BOOLEAN p2 = 0xAA;
    TOVI_STATUS Call(TOVI_ADAPTER_HANDLE h) { return ToviGetMsiCapabilities(h, &p1, &p2); }
    bool Zero() const { return p1 == 0 && p2 == FALSE; }
    // The patterns are written out a second time here, so a change to the initialisers above has
    // to be repeated in this line.
    bool Untouched() const { return p1 == 0xAAAAAAAA && p2 == 0xAA; }
};

// Zeroing belongs to one answer only, not implemented, whether an empty slot or the module gives
// it. After a bad handle or another failure the caller's values stay as they were.
TEST_F(AlgorithmsTest, CapabilityQueriesZeroTheirOutputsWhenNotImplemented) {
    MsiXOutputs x;
    MsiOutputs msi;
    EXPECT_EQ(x.Call(h_), kNotImplemented);
    EXPECT_TRUE(x.Zero());
    EXPECT_EQ(msi.Call(h_), kNotImplemented);
    EXPECT_TRUE(msi.Zero());

    // Assigning a fresh value restores the patterns without moving the objects, so the field
    // addresses compared at the end of the test still hold.
    x = {};
    msi = {};
    // The two queries differ for a bad handle: the first answers 1, the second the handle code. A
    // caller cannot use one comparison for both.
    EXPECT_EQ(x.Call(bad_), 1u);
    EXPECT_EQ(msi.Call(bad_), kAdapterHandleInvalid);
    EXPECT_TRUE(x.Untouched());
    EXPECT_TRUE(msi.Untouched());

    // The outputs still hold their patterns at this point, and the recorders write nothing, as the
    // untouched outputs further down show. The zeros expected next therefore come from the
    // operation.
    SlotRecorder<&Table::ToviFuncGetMsiXCapabilities> xSlot(h_, kNotImplemented);
    SlotRecorder<&Table::ToviFuncGetMsiCapabilities> msiSlot(h_, kNotImplemented);
    EXPECT_EQ(x.Call(h_), kNotImplemented);  // the module's own NI too
    EXPECT_TRUE(x.Zero());
    EXPECT_EQ(msi.Call(h_), kNotImplemented);
    EXPECT_TRUE(msi.Zero());

    x = {};
    msi = {};
    xSlot.Answer(kModuleFailure);
    msiSlot.Answer(kModuleFailure);
    EXPECT_EQ(x.Call(h_), kModuleFailure);
    EXPECT_EQ(msi.Call(h_), kModuleFailure);
    EXPECT_TRUE(x.Untouched());
    EXPECT_TRUE(msi.Untouched());
    ASSERT_EQ(xSlot.Calls().size(), 2u);
    // Entry 1 is the call that answered kModuleFailure; entry 0 was the not-implemented one. The
    // slot gets the caller's own pointers, not temporaries copied back later.
    EXPECT_EQ(xSlot.Calls()[1], std::make_tuple(h_, &x.p1, &x.p2, &x.p3, &x.p4, &x.p5));
    EXPECT_EQ(msiSlot.Calls()[1], std::make_tuple(h_, &msi.p1, &msi.p2));
}

TEST_F(AlgorithmsTest, CapabilityQueriesTestTheirPointersBeforeTheHandle) {
    // Both slots would answer 0, so an expected 1 can only come from the pointer tests. Each call
    // below leaves out a single pointer, so dropping one of the tests fails its own line.
    SlotRecorder<&Table::ToviFuncGetMsiXCapabilities> xSlot(h_, 0);
    SlotRecorder<&Table::ToviFuncGetMsiCapabilities> msiSlot(h_, 0);
    UINT32 a = 0, c = 0, d = 0;
    TOVI_PHYSICAL_ADDRESS b = 0;
    BOOLEAN e = 0;
    EXPECT_EQ(ToviGetMsiXCapabilities(h_, nullptr, &b, &c, &d, &e), 1u);
    EXPECT_EQ(ToviGetMsiXCapabilities(h_, &a, nullptr, &c, &d, &e), 1u);
    EXPECT_EQ(ToviGetMsiXCapabilities(h_, &a, &b, nullptr, &d, &e), 1u);
    EXPECT_EQ(ToviGetMsiXCapabilities(h_, &a, &b, &c, nullptr, &e), 1u);
    EXPECT_EQ(ToviGetMsiXCapabilities(h_, &a, &b, &c, &d, nullptr), 1u);
    EXPECT_EQ(ToviGetMsiCapabilities(h_, nullptr, &e), 1u);
    EXPECT_EQ(ToviGetMsiCapabilities(h_, &a, nullptr), 1u);
    EXPECT_TRUE(xSlot.Calls().empty());
    EXPECT_TRUE(msiSlot.Calls().empty());

    // With a bad handle as well, the missing pointer decides, and the handle code is not made yet.
    EXPECT_EQ(ToviGetMsiCapabilities(bad_, nullptr, &e), 1u);
    // This lookup has to stay ahead of the next call. That call has both pointers, gets as far as
    // the handle test and registers the text, after which a null description could no longer be
    // expected.
    EXPECT_EQ(ToviGetStatusCodeDescription(kAdapterHandleInvalid), nullptr);
    EXPECT_EQ(ToviGetMsiCapabilities(bad_, &a, &e), kAdapterHandleInvalid);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kAdapterHandleInvalid), "Adapter handle is invalid");
}

// ---- ToviGetNoOfKqselPoolsSupported ---------------------------------------------------------------------------

TEST_F(AlgorithmsTest, KqselPoolsArePresetAndKeptWithoutAModule) {
    // A bad handle, a null handle and a good handle with an empty slot all succeed with the same
    // presets. The cast gives the null the handle type, so that the list has a single element
    // type.
    for (const TOVI_ADAPTER_HANDLE handle : {bad_, static_cast<TOVI_ADAPTER_HANDLE>(nullptr), h_}) {
        // The starting values differ from the presets 1, 1 and TRUE, so each output must really
        // have been written.
        UINT32 pools = 9, queues = 9;
        BOOLEAN contiguous = FALSE;
        EXPECT_EQ(ToviGetNoOfKqselPoolsSupported(handle, &pools, &queues, &contiguous), 0u);
        EXPECT_EQ(pools, 1u);
        EXPECT_EQ(queues, 1u);
        EXPECT_EQ(contiguous, TRUE);
        // Missing outputs are accepted and the answer is still 0, so the presets may be stored
        // only through pointers that were given.
        EXPECT_EQ(ToviGetNoOfKqselPoolsSupported(handle, nullptr, nullptr, nullptr), 0u);
    }

    SlotRecorder<&Table::ToviFuncGetNoOfKqselPoolsSupported> slot(h_, 0);
    std::vector<std::tuple<UINT32, UINT32, BOOLEAN>> seen;
    slot.OnCall([&seen](TOVI_ADAPTER_HANDLE, UINT32* pools, UINT32* queues, BOOLEAN* contiguous) {
        // The values are copied before the lines below overwrite them, because the presets can be
        // seen only on entry to the slot.
        seen.emplace_back(*pools, *queues, *contiguous);
        *pools = 8;
        *queues = 4;
        *contiguous = FALSE;
        return kModuleFailure;
    });
    UINT32 pools = 0, queues = 0;
    BOOLEAN contiguous = FALSE;
    EXPECT_EQ(ToviGetNoOfKqselPoolsSupported(h_, &pools, &queues, &contiguous), kModuleFailure);
    EXPECT_EQ(seen, (std::vector<std::tuple<UINT32, UINT32, BOOLEAN>>{{1, 1, TRUE}}));  // the presets reach the slot
    // The module's 8, 4 and FALSE stay although it answered a failure: the presets are not put
    // back afterwards.
    EXPECT_EQ(std::make_tuple(pools, queues, contiguous), std::make_tuple(UINT32{8}, UINT32{4}, BOOLEAN{FALSE}));
}

// ---- alternate RAM ------------------------------------------------------------------------------------

// One alternate-RAM wrapper called at an address, with its slot filled by a recorder answering 0x55;
// the answer and the addresses the slot got.
using AltRamCall = std::function<std::pair<TOVI_STATUS, std::vector<UINT32>>(TOVI_ADAPTER_HANDLE, UINT32)>;

// Ties one wrapper to the slot it must reach and hides the wrapper's own signature, so that four
// different operations fit in one table.
template <auto Member, typename Call>
AltRamCall Recorded(Call call) {
    return [call](TOVI_ADAPTER_HANDLE h, UINT32 address) {
        // A new recorder for each call starts with an empty list, so the returned addresses belong
        // to this call alone. An empty result means that the slot was not reached.
        SlotRecorder<Member> slot(h, 0x55);
        const TOVI_STATUS status = call(h, address);
        std::vector<UINT32> addresses;
        for (const auto& c : slot.Calls()) addresses.push_back(std::get<1>(c));
        return std::pair{status, addresses};
    };
}

struct AltRamForm {
    const char* name;
    AltRamCall call;
};

std::vector<AltRamForm> AltRamForms() {
    // These are static because the lambdas below use them after this function has returned. Locals
    // would be gone by then, and statics need no capture.
    static UINT32 word = 0;
    static UINT32 buffer[4] = {};
    return {
        {"ToviReadAltRam32", Recorded<&Table::ToviFuncReadAltRam32>(
                                 [](TOVI_ADAPTER_HANDLE h, UINT32 a) { return ToviReadAltRam32(h, a, &word); })},
        {"ToviWriteAltRam32", Recorded<&Table::ToviFuncWriteAltRam32>(
                                  [](TOVI_ADAPTER_HANDLE h, UINT32 a) { return ToviWriteAltRam32(h, a, 0x1234); })},
        {"ToviReadAltRam", Recorded<&Table::ToviFuncReadAltRam>(
                               [](TOVI_ADAPTER_HANDLE h, UINT32 a) { return ToviReadAltRam(h, a, 4, buffer); })},
        {"ToviWriteAltRam", Recorded<&Table::ToviFuncWriteAltRam>(
                                [](TOVI_ADAPTER_HANDLE h, UINT32 a) { return ToviWriteAltRam(h, a, 4, buffer); })},
    };
}

TEST_F(AlgorithmsTest, AlternateRamRefusesAddressesFromItsSizeOn) {
    SlotRecorder<&Table::ToviFuncGetAltRamSize> size(h_, 0);
    size.OnCall([](TOVI_ADAPTER_HANDLE, UINT32* bytes) {
        *bytes = 0x100;
        return TOVI_STATUS{0};
    });
    for (const AltRamForm& form : AltRamForms()) {
        SCOPED_TRACE(form.name);
        // The answer 0x55 together with the recorded address shows that the slot was called and
        // its status passed on, since a refusal answers 1 with an empty list.
        EXPECT_EQ(form.call(h_, 0), std::pair(TOVI_STATUS{0x55}, std::vector<UINT32>{0}));
        EXPECT_EQ(form.call(h_, 0xFF), std::pair(TOVI_STATUS{0x55}, std::vector<UINT32>{0xFF}));
        // With a size of 0x100 the last valid address is 0xFF, tested just above. 0x100 equals the
        // size and is the first one refused.
        EXPECT_EQ(form.call(h_, 0x100), std::pair(TOVI_STATUS{1}, std::vector<UINT32>{}));
        // All four forms answer 1 for a bad handle, not the handle code.
        EXPECT_EQ(form.call(bad_, 0), std::pair(TOVI_STATUS{1}, std::vector<UINT32>{}));
    }
}

TEST_F(AlgorithmsTest, AlternateRamWithoutItsSizeRefusesEveryAddress) {
    SlotRecorder<&Table::ToviFuncGetAltRamSize> size(h_, kModuleFailure);
    size.OnCall([](TOVI_ADAPTER_HANDLE, UINT32* bytes) {
        *bytes = 0x100;  // written, but the read failed
        return kModuleFailure;
    });
    for (const AltRamForm& form : AltRamForms()) {
        SCOPED_TRACE(form.name);
        // The first three addresses lie below the 0x100 the slot wrote, so accepting any of them
        // would show that the size was used despite the failed status. The last is the largest
        // address there can be.
        for (const UINT32 address : {0u, 1u, 0xFFu, 0xFFFFFFFFu}) {
            EXPECT_EQ(form.call(h_, address), std::pair(TOVI_STATUS{1}, std::vector<UINT32>{})) << address;
        }
    }
    adapter_.NdiFunctions.ToviFuncGetAltRamSize = nullptr;  // an empty size slot is a failed read too
    for (const AltRamForm& form : AltRamForms()) {
        EXPECT_EQ(form.call(h_, 0), std::pair(TOVI_STATUS{1}, std::vector<UINT32>{})) << form.name;
    }
}

TEST_F(AlgorithmsTest, AlternateRamBuffersMustBeGiven) {
    // With a size of 0x100 and address 0 the address test passes, and both slots would answer 0.
    // The missing buffer is then the only reason left for the answer 1.
    SlotRecorder<&Table::ToviFuncGetAltRamSize> size(h_, 0);
    size.OnCall([](TOVI_ADAPTER_HANDLE, UINT32* bytes) {
        *bytes = 0x100;
        return TOVI_STATUS{0};
    });
    SlotRecorder<&Table::ToviFuncReadAltRam> read(h_, 0);
    SlotRecorder<&Table::ToviFuncWriteAltRam> write(h_, 0);
    EXPECT_EQ(ToviReadAltRam(h_, 0, 4, nullptr), 1u);
    EXPECT_EQ(ToviWriteAltRam(h_, 0, 4, nullptr), 1u);
    EXPECT_TRUE(read.Calls().empty());
    EXPECT_TRUE(write.Calls().empty());
}

// ---- confirmed transmit and the forms without a queue ----------------------------------------------------------

TEST_F(AlgorithmsTest, ConfirmedTransmitsWaitFiveHundredForATimeOutOfZero) {
    // The current queue 5 lies below the count of 8 and differs from the explicit queue 2 used
    // later, so each recorded queue shows where it came from.
    SlotRecorder<&Table::ToviFuncGetCurrentTxQueue> current(h_, 5);
    SlotRecorder<&Table::ToviFuncGetTxQueueCount> count(h_, 8);
    SlotRecorder<&Table::ToviFuncTransmitDataOnQueueAndConfirm> confirm(h_, 0x66);
    SlotRecorder<&Table::ToviFuncTransmitDataAndDescOnQueueAndConfirm> withDescriptor(h_, 0x67);
    UINT8 data[16] = {};
    UINT32 flags = 0;
    int descriptor = 0;
    // The recorder keeps the buffer as a void pointer, so the expected tuples need that type and
    // not a pointer to UINT8.
    void* d = data;

    EXPECT_EQ(ToviTransmitDataAndConfirm(h_, data, 16, 0, &flags), 0x66u);
    EXPECT_EQ(ToviTransmitDataAndConfirm(h_, data, 16, 7, &flags), 0x66u);
    EXPECT_EQ(ToviTransmitDataOnQueueAndConfirm(h_, 2, data, 16, 0, &flags), 0x66u);
    // Queue 8 equals the count and is refused. The answer is the handle code, not the 1 that
    // ToviLoadPackets gives for the same mistake.
    EXPECT_EQ(ToviTransmitDataOnQueueAndConfirm(h_, 8, data, 16, 0, &flags), kAdapterHandleInvalid);
    EXPECT_EQ(ToviTransmitDataAndConfirm(bad_, data, 16, 0, &flags), kAdapterHandleInvalid);
    // Three of the five calls arrive. The form without a queue supplies 5, a time-out of 0 arrives
    // as 500, and 7 arrives unchanged, so only 0 is replaced.
    EXPECT_EQ(confirm.Calls(), (std::vector<std::tuple<TOVI_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*>>{
                                   {h_, 5, d, 16, 500, &flags},
                                   {h_, 5, d, 16, 7, &flags},
                                   {h_, 2, d, 16, 500, &flags},
                               }));

    // The form with a descriptor has a slot of its own but follows the same time-out rule. Queue 7
    // is the last valid one of eight.
    EXPECT_EQ(ToviTransmitDataAndDescOnQueueAndConfirm(h_, 7, data, 16, 0, &flags, &descriptor), 0x67u);
    EXPECT_EQ(ToviTransmitDataAndDescOnQueueAndConfirm(h_, 7, data, 16, 30, &flags, &descriptor), 0x67u);
    EXPECT_EQ(ToviTransmitDataAndDescOnQueueAndConfirm(h_, 8, data, 16, 0, &flags, &descriptor), kAdapterHandleInvalid);
    ASSERT_EQ(withDescriptor.Calls().size(), 2u);
    EXPECT_EQ(withDescriptor.Calls()[0],
              std::make_tuple(h_, UINT32{7}, d, UINT32{16}, UINT32{500}, &flags, static_cast<void*>(&descriptor)));
    // Element 4 is the time-out, after handle, queue, data and length.
    EXPECT_EQ(std::get<4>(withDescriptor.Calls()[1]), 30u);
}

// A form without a queue: its call with a given handle, and the queue its slot got (none when not called).
struct QueuelessForm {
    const char* name;
    bool receive;           // takes the current receive queue, else the transmit queue
    TOVI_STATUS badHandle;  // H for the S forms, 1 for the P form
    std::function<std::pair<TOVI_STATUS, std::vector<UINT32>>(TOVI_ADAPTER_HANDLE, TOVI_STATUS)> call;
};

template <auto Member, typename Call>
QueuelessForm Queueless(const char* name, bool receive, TOVI_STATUS badHandle, Call call) {
    // The slot's answer is chosen at each call, so a test can use a value it recognises. The
    // recorder is again made per call, which keeps the queues of earlier calls out of the result.
    return {name, receive, badHandle, [call](TOVI_ADAPTER_HANDLE h, TOVI_STATUS answer) {
                SlotRecorder<Member> slot(h, answer);
                const TOVI_STATUS status = call(h);
                std::vector<UINT32> queues;
                for (const auto& c : slot.Calls()) queues.push_back(std::get<1>(c));
                return std::pair{status, queues};
            }};
}

// What the forms without a queue are given; the slots only keep the pointers.
namespace given {
// These live at namespace scope so that the lambdas without captures can still use them when the
// table is run later.
UINT8 data[16];
UINT32 length = 16, flags = 0, resources = 0;
int descriptor = 0;
}  // namespace given

std::vector<QueuelessForm> QueuelessForms() {
    using namespace given;
    // Seven of the entries expect this code for a bad handle; ToviGetReceiveResourceCount is the
    // exception and answers 1.
    constexpr TOVI_STATUS H = kAdapterHandleInvalid;
    return {
        Queueless<&Table::ToviFuncTransmitDataOnQueue>("ToviTransmitData", false, H,
                                                       [](auto h) { return ToviTransmitData(h, data, 16, &flags); }),
        Queueless<&Table::ToviFuncTransmitDataOnQueueAndConfirm>(
            "ToviTransmitDataAndConfirm", false, H,
            [](auto h) { return ToviTransmitDataAndConfirm(h, data, 16, 9, &flags); }),
        Queueless<&Table::ToviFuncTransmitDescriptorOnQueue>(
            "ToviTransmitDescriptor", false, H, [](auto h) { return ToviTransmitDescriptor(h, &descriptor); }),
        Queueless<&Table::ToviFuncReceiveDataOnQueue>("ToviReceiveData", true, H,
                                                      [](auto h) { return ToviReceiveData(h, data, &length, &flags); }),
        Queueless<&Table::ToviFuncReceiveDataAndDescriptorOnQueue>(
            "ToviReceiveDataAndDescriptor", true, H,
            [](auto h) { return ToviReceiveDataAndDescriptor(h, data, &length, &flags, &descriptor); }),
        Queueless<&Table::ToviFuncGetTransmitResourceCountOnQueue>(
            "ToviGetTransmitResourceCount", false, H,
            [](auto h) { return ToviGetTransmitResourceCount(h, &resources); }),
        Queueless<&Table::ToviFuncGetReceiveResourceCountOnQueue>(
            "ToviGetReceiveResourceCount", true, 1, [](auto h) { return ToviGetReceiveResourceCount(h, &resources); }),
        Queueless<&Table::ToviFuncTransmitDataAndDescriptorOnQueue>(
            "ToviTransmitDataAndDescriptor", false, H,
            [](auto h) { return ToviTransmitDataAndDescriptor(h, data, 16, &flags, &descriptor); }),
    };
}

TEST_F(AlgorithmsTest, FormsWithoutAQueueTakeTheCurrentOneUnchecked) {
    // Current queues beyond the counts (slots 157 and 158 empty: one queue each).
    SlotRecorder<&Table::ToviFuncGetCurrentTxQueue> tx(h_, 5);
    // The two current queues differ, so a form that asked for the wrong direction's queue would be
    // noticed.
    SlotRecorder<&Table::ToviFuncGetCurrentRxQueue> rx(h_, 6);
    for (const QueuelessForm& form : QueuelessForms()) {
        SCOPED_TRACE(form.name);
        const UINT32 current = form.receive ? 6 : 5;
        EXPECT_EQ(form.call(h_, 0x42), std::pair(TOVI_STATUS{0x42}, std::vector<UINT32>{current}));
        // The slot is filled and would answer 0x42, so the form's own code and the empty list show
        // that the handle is refused first.
        EXPECT_EQ(form.call(bad_, 0x42), std::pair(form.badHandle, std::vector<UINT32>{}));
    }
    // Without the current-queue slots, queue 0.
    adapter_.NdiFunctions.ToviFuncGetCurrentTxQueue = nullptr;
    adapter_.NdiFunctions.ToviFuncGetCurrentRxQueue = nullptr;
    for (const QueuelessForm& form : QueuelessForms()) {
        // Only the queue is compared here; the status was already covered in the loop above.
        EXPECT_EQ(form.call(h_, 0).second, std::vector<UINT32>{0}) << form.name;
    }
}

TEST_F(AlgorithmsTest, FormsWithoutAQueueAnswerNotImplementedForAnEmptySlot) {
    using namespace given;
    // The handle and all pointers are good in these calls, so the empty slot is the only thing
    // left to decide the answer.
    EXPECT_EQ(ToviTransmitData(h_, data, 16, &flags), kNotImplemented);
    EXPECT_EQ(ToviTransmitDataAndConfirm(h_, data, 16, 0, &flags), kNotImplemented);
    EXPECT_EQ(ToviTransmitDescriptor(h_, &descriptor), kNotImplemented);
    EXPECT_EQ(ToviReceiveData(h_, data, &length, &flags), kNotImplemented);
    EXPECT_EQ(ToviReceiveDataAndDescriptor(h_, data, &length, &flags, &descriptor), kNotImplemented);
    EXPECT_EQ(ToviGetTransmitResourceCount(h_, &resources), kNotImplemented);
    EXPECT_EQ(ToviGetReceiveResourceCount(h_, &resources), kNotImplemented);
    EXPECT_EQ(ToviTransmitDataAndDescriptor(h_, data, 16, &flags, &descriptor), kNotImplemented);

    SlotRecorder<&Table::ToviFuncGetReceiveResourceCountOnQueue> slot(h_, 0);
    // The slot is filled and would answer 0, so the 1 for the missing output comes from the
    // operation itself.
    EXPECT_EQ(ToviGetReceiveResourceCount(h_, nullptr), 1u);
    EXPECT_TRUE(slot.Calls().empty());
}

// ---- slots 89 and 121 -------------------------------------------------------------------------------------

TEST_F(AlgorithmsTest, ManageabilityCrcsAreValidatedWithFalseAndUpdatedWithTrue) {
    UINT16 image[8] = {};
    // The handle is tested before the slot is looked up: with the slot still empty, a good handle
    // gets the not-implemented code and a bad or null one the handle code.
    EXPECT_EQ(ToviValidateManageabilityCrcs(h_, image, 8), kNotImplemented);
    EXPECT_EQ(ToviUpdateManageabilityCrcs(h_, image, 8), kNotImplemented);
    EXPECT_EQ(ToviValidateManageabilityCrcs(bad_, image, 8), kAdapterHandleInvalid);
    EXPECT_EQ(ToviUpdateManageabilityCrcs(nullptr, image, 8), kAdapterHandleInvalid);

    SlotRecorder<&Table::ToviFuncEvaluateManageabilityCrcs> slot(h_, 0x31);
    EXPECT_EQ(ToviValidateManageabilityCrcs(h_, image, 8), 0x31u);
    // The size 6 differs from the 8 of the validating call, so the two entries can be told apart
    // by more than their flag.
    EXPECT_EQ(ToviUpdateManageabilityCrcs(h_, image, 6), 0x31u);
    EXPECT_EQ(ToviUpdateManageabilityCrcs(bad_, image, 6), kAdapterHandleInvalid);
    // Both operations end in one slot, and the last argument alone separates checking from
    // updating. Swapping the flags would make a validation ask for an update.
    EXPECT_EQ(slot.Calls(), (std::vector<std::tuple<TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN>>{
                                {h_, image, 8, FALSE}, {h_, image, 6, TRUE}}));
}

TEST_F(AlgorithmsTest, UpdateFlashModuleWritesAtOffsetZeroOfModulesUpToSixteen) {
    UINT8 buffer[32] = {};
    EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_FREE_AREA_4, buffer, 32), kNotImplemented);
    EXPECT_EQ(ToviUpdateFlashModule(bad_, TOVI_FLASH_MODULE_FREE_AREA_4, buffer, 32), kAdapterHandleInvalid);

    SlotRecorder<&Table::ToviFuncUpdateFlashModule> slot(h_, 0x32);
    EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_FREE_AREA_4, buffer, 32), 0x32u);
    EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_SHADOW_RAM, buffer, 1), 0x32u);
    // The count value is one of the refused modules. This and the next two calls answer 1 for a
    // bad module, a null buffer and a length of 0, while the length of 1 above is accepted.
    EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_COUNT, buffer, 32), 1u);
    EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_SHADOW_RAM, nullptr, 32), 1u);
    EXPECT_EQ(ToviUpdateFlashModule(h_, TOVI_FLASH_MODULE_SHADOW_RAM, buffer, 0), 1u);
    // Handle and module are both wrong here, and the handle code wins. The order is the reverse of
    // the capability queries, which test their pointers first.
    EXPECT_EQ(ToviUpdateFlashModule(bad_, TOVI_FLASH_MODULE_COUNT, buffer, 32), kAdapterHandleInvalid);
    // The third element is the offset, which the public form does not take and fills in as 0. Only
    // the two accepted calls are listed.
    EXPECT_EQ(slot.Calls(), (std::vector<std::tuple<TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES, UINT32, UINT8*, UINT32>>{
                                {h_, TOVI_FLASH_MODULE_FREE_AREA_4, 0, buffer, 32},
                                {h_, TOVI_FLASH_MODULE_SHADOW_RAM, 0, buffer, 1}}));
}

}  // namespace
