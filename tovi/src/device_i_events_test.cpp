// Resets with the settling delay, starts and unit enables with the event
// callbacks, and the LED blink, over a listed adapter whose slots the tests
// fill with recorders; waits are read from the virtual clock.
#include "tovi/src/device_i_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::Line;
using tovi_api_test::LiveAdapterTest;
using tovi_test::kAdapterHandleInvalid;
using tovi_test::kNotImplemented;
using tovi_test_module::SlotRecorder;
using Table = TOVI_NDI_FUNCTION_TABLE;

// A failure for the slots to answer; the tests expect it back unchanged, which tells the module's
// own answers from the codes the core makes itself.
constexpr TOVI_STATUS kModuleFailure = tovi_test::kAdapterResetFailed;
// The masks the expected lines carry. A Line pairs mask and text, so the right text under another
// mask still fails a comparison.
constexpr UINT32 kAdapterLineMask = 0x10800;
constexpr UINT32 kLinkMask = 0x11000;
constexpr UINT32 kDelayMask = 0x1000;
// The virtual clock counts in nanoseconds while delays and blink intervals are given in
// milliseconds.
constexpr uint64_t kNsPerMs = 1000000;

// Counts the calls of a callback and keeps when each came and with which context.
struct Heard {
    // Context first, then the clock reading at the moment of the call, in the order the calls
    // came.
    std::vector<std::pair<void*, uint64_t>> calls;
};
// The context argument is itself under test, so the listener cannot receive its recorder through
// it and finds it here instead. Null except while an EventsTest exists.
Heard* g_heard = nullptr;
// Writes through g_heard without a check, so it may run only during the life of an EventsTest.
void Listener(void* context) {
    g_heard->calls.emplace_back(context, sim::Current().Clock().MonotonicNs());
}

// Adds to the live adapter a listener for its events, a distinct context for each event and
// table-driven checks shared by the resets and the unit operations.
class EventsTest : public LiveAdapterTest {
protected:
    EventsTest() { g_heard = &heard_; }
    // Cleared here because heard_ dies with the fixture, and the pointer would otherwise outlast
    // it.
    ~EventsTest() override { g_heard = nullptr; }

    uint64_t Now() { return machine_.Clock().MonotonicNs(); }
    // Only the address matters: each event gets its own element, so the pointer that a callback
    // receives tells which registration fired. The event must be below TOVI_EVENT_CALLBACK_COUNT.
    void* Context(int event) { return &contexts_[event]; }
    // Registering for every event lets a test notice a callback fired for the wrong one. A failed
    // assertion leaves only this helper, not the test that called it.
    void ListenToAll() {
        for (UINT32 event = 0; event < TOVI_EVENT_CALLBACK_COUNT; ++event) {
            ASSERT_EQ(ToviRegisterEventCallback(h_, Listener, event, Context(static_cast<int>(event))), 0u);
        }
    }
    // The contexts of the callbacks heard, in order.
    std::vector<void*> HeardContexts() const {
        std::vector<void*> contexts;
        for (const auto& call : heard_.calls) contexts.push_back(call.first);
        return contexts;
    }
    // Writing lines also reads the clock and can move it, so tests that compare exact waits do so
    // with the lines off.
    static void EnableLines() {
        ToviEnableDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_ADAPTER_START | TOVI_DEBUG_LINK);
    }

    // One call of an operation: its slot answering `answer` (or empty), the handle given, and what it gives.
    struct SlotCase {
        const char* name;
        TOVI_ADAPTER_HANDLE handle;
        // False empties the slot; the answer is then unused and the core is expected to report
        // "Not Implemented" itself.
        bool filled;
        TOVI_STATUS answer;
        TOVI_STATUS expected;
        // Checked only on the call made with lines off, where the delay alone moves the clock.
        uint64_t waitedMs = 0;
        std::vector<Line> lines = {};
    };
    template <auto Member>
    void Fill(SlotRecorder<Member>&, const SlotCase& c) {
        // Undoes the filling done by the recorder, so it must come after the recorder's
        // construction. The recorder argument serves only to let the compiler deduce Member.
        if (!c.filled) adapter_.NdiFunctions.*Member = nullptr;
    }

    // Each case's answer, its wait on the virtual clock (without lines, which read
    // the clock) and, called once more, its lines.
    template <auto Member, typename Call>
    void ExpectResets(Call call, const std::vector<SlotCase>& cases) {
        // A new recorder for each case starts the call count at zero and fills the slot again
        // after a case that emptied it.
        for (const SlotCase& c : cases) {
            SCOPED_TRACE(c.name);
            SlotRecorder<Member> reset(h_, c.answer);
            Fill(reset, c);
            // Must precede reading the start time: the case before left the lines on, and they
            // would disturb the exact comparison of the wait.
            ToviEnableDebugPrint(0);
            const uint64_t start = Now();
            EXPECT_EQ(call(c.handle), c.expected);
            EXPECT_EQ(Now() - start, c.waitedMs * kNsPerMs);
            // Checked before the second call below, which would raise the count to two. A bad
            // handle or an empty slot must leave the recorder uncalled.
            EXPECT_EQ(reset.Calls().size(), c.handle == h_ && c.filled ? 1u : 0u);

            // The first call's output is dropped so that only the second call's lines are
            // compared.
            SystemLog().clear();
            EnableLines();
            EXPECT_EQ(call(c.handle), c.expected);
            EXPECT_EQ(LogLines(), c.lines);
        }
    }

    // The operation's callback after its slot succeeded, and only then.
    template <auto Member, typename Call>
    void ExpectCallbackAfterSuccess(UINT32 event, Call call) {
        EnableLines();
        // All events are registered, not just the one expected, so a callback for a neighbouring
        // event shows up as a foreign context.
        ListenToAll();
        // Success comes first, and the three refusals after it must each stay silent although the
        // callbacks are still registered.
        const SlotCase cases[] = {
            {"succeeds", h_, true, 0, 0},
            {"fails", h_, true, kModuleFailure, kModuleFailure},
            {"empty", h_, false, 0, kNotImplemented},
            {"bad handle", bad_, true, 0, kAdapterHandleInvalid},
        };
        for (const SlotCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Calls and lines pile up across cases, so both records are emptied before each one.
            heard_.calls.clear();
            SystemLog().clear();
            SlotRecorder<Member> slot(h_, c.answer);
            Fill(slot, c);
            EXPECT_EQ(call(c.handle), c.expected);
            const bool succeeded = c.expected == 0;
            // Compares the whole list: one call with this event's context after success, and an
            // empty list otherwise. A second call or another event's context fails it.
            EXPECT_EQ(HeardContexts(),
                      succeeded ? std::vector<void*>{Context(static_cast<int>(event))} : std::vector<void*>{});
            std::vector<Line> lines;
            // The same text is expected for start, transmit and receive, and it is the only line
            // these operations may write here; a refusal writes none.
            if (succeeded) lines.emplace_back(kAdapterLineMask, "Calling user-registered start event callback.\n");
            EXPECT_EQ(LogLines(), lines);
            // An assertion rather than an expectation, since the first recorded call is read next.
            ASSERT_EQ(slot.Calls().size(), c.handle == h_ && c.filled ? 1u : 0u);
            if (!slot.Calls().empty()) {
                // The start slot records only the handle, a tuple of one element, so the look at a
                // second element has to be discarded at compile time for it.
                const auto& arguments = slot.Calls()[0];
                EXPECT_EQ(std::get<0>(arguments), h_);
                // The unit operations are called to disable: the callback fires for that too.
                if constexpr (std::tuple_size_v<std::decay_t<decltype(arguments)>> == 2) {
                    EXPECT_EQ(std::get<1>(arguments), FALSE);
                }
            }
        }
    }

    Heard heard_;
    // The values are never read; the elements exist to have different addresses.
    int contexts_[TOVI_EVENT_CALLBACK_COUNT] = {};
};

// ---- registration ----------------------------------------------------------------------------------

TEST_F(EventsTest, RegistrationRefusesBadEventsAndNullCallbacks) {
    // Events run from 0 to 3, so 4 is the first index out of range.
    EXPECT_EQ(ToviRegisterEventCallback(h_, Listener, 4, nullptr), 1u);
    // The handle's code is made also when a live adapter's call is refused.
    EXPECT_STREQ(ToviGetStatusCodeDescription(kAdapterHandleInvalid), "Adapter handle is invalid");
    // A null callback is refused with 1 and is no way to unregister; that takes
    // ToviUnregisterEventCallback.
    EXPECT_EQ(ToviRegisterEventCallback(h_, nullptr, 0, nullptr), 1u);
    // Here a bad or null handle answers the handle code, unlike ToviSetResetDelay, which answers
    // plain 1.
    EXPECT_EQ(ToviRegisterEventCallback(bad_, Listener, 0, nullptr), kAdapterHandleInvalid);
    EXPECT_EQ(ToviRegisterEventCallback(nullptr, Listener, 0, nullptr), kAdapterHandleInvalid);
    EXPECT_EQ(ToviUnregisterEventCallback(h_, 4), 1u);
    EXPECT_EQ(ToviUnregisterEventCallback(bad_, 0), kAdapterHandleInvalid);
    // Looks at every entry, since a refused call must not leave even a context behind.
    for (const auto& entry : adapter_.EventCallbacks) {
        EXPECT_EQ(entry.Callback, nullptr);
        EXPECT_EQ(entry.Context, nullptr);
    }
}

TEST_F(EventsTest, ARegistrationReplacesTheEarlierOneAndStaysUntilUnregistered) {
    SlotRecorder<&Table::ToviFuncStartAdapter> start(h_, 0);
    ASSERT_EQ(ToviRegisterEventCallback(h_, Listener, TOVI_EVENT_ADAPTER_START, Context(0)), 0u);
    // The same listener with another context: only the context can show which of the two
    // registrations is in force.
    ASSERT_EQ(ToviRegisterEventCallback(h_, Listener, TOVI_EVENT_ADAPTER_START, Context(1)), 0u);
    EXPECT_EQ(ToviStartAdapter(h_), 0u);
    EXPECT_EQ(ToviStartAdapter(h_), 0u);
    // Two starts give two calls, both with the second context. Had the registrations added up
    // there would be four, and had a callback been used up by firing there would be one.
    EXPECT_EQ(HeardContexts(), (std::vector<void*>{Context(1), Context(1)}));

    EXPECT_EQ(ToviUnregisterEventCallback(h_, TOVI_EVENT_ADAPTER_START), 0u);
    EXPECT_EQ(adapter_.EventCallbacks[TOVI_EVENT_ADAPTER_START].Callback, nullptr);
    EXPECT_EQ(adapter_.EventCallbacks[TOVI_EVENT_ADAPTER_START].Context, nullptr);
    // The third start still reaches the module, hence three slot calls, but nobody hears it, hence
    // still two callbacks.
    EXPECT_EQ(ToviStartAdapter(h_), 0u);
    EXPECT_EQ(heard_.calls.size(), 2u);
    EXPECT_EQ(start.Calls().size(), 3u);
}

TEST_F(EventsTest, ResetDelayNeedsALiveAdapter) {
    // The refusal is plain 1 for a bad and a null handle alike, and the stored delay stays 0.
    EXPECT_EQ(ToviSetResetDelay(bad_, 7), 1u);
    EXPECT_EQ(ToviSetResetDelay(nullptr, 7), 1u);
    EXPECT_EQ(adapter_.ResetDelay, 0u);
    EXPECT_EQ(ToviSetResetDelay(h_, 7), 0u);
    EXPECT_EQ(adapter_.ResetDelay, 7u);
}

// ---- adapter reset ---------------------------------------------------------------------------------

TEST_F(EventsTest, AdapterResetWaitsTheDelayWhateverTheModuleAnswers) {
    ListenToAll();
    ASSERT_EQ(ToviSetResetDelay(h_, 250), 0u);
    // The callback depends on the answer but the wait does not: all three cases must take the same
    // 250 ms.
    const SlotCase cases[] = {
        {"fails", h_, true, kModuleFailure, kModuleFailure},
        {"empty", h_, false, 0, kNotImplemented},
        {"succeeds", h_, true, 0, 0},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        heard_.calls.clear();
        SlotRecorder<&Table::ToviFuncResetAdapter> reset(h_, c.answer);
        Fill(reset, c);
        uint64_t resetAt = 0;
        // Notes the time inside the slot, which shows that the module is called before the delay
        // begins and not after it.
        reset.OnCall([&](TOVI_ADAPTER_HANDLE) {
            resetAt = Now();
            return c.answer;
        });
        const uint64_t start = Now();
        EXPECT_EQ(ToviResetAdapter(h_), c.expected);
        // Exact equality: neither the slot nor the callback moves the clock, so the 250 ms are the
        // delay alone, even when the slot is empty.
        EXPECT_EQ(Now() - start, 250 * kNsPerMs);
        if (c.filled) {
            ASSERT_EQ(reset.Calls().size(), 1u);
            EXPECT_EQ(std::get<0>(reset.Calls()[0]), h_);
            EXPECT_EQ(resetAt, start);
        }
        if (c.expected == 0) {
            // Only the reset's own callback, before the wait.
            ASSERT_EQ(heard_.calls.size(), 1u);
            EXPECT_EQ(heard_.calls[0], std::make_pair(Context(TOVI_EVENT_ADAPTER_RESET), start));
        } else {
            EXPECT_TRUE(heard_.calls.empty());
        }
    }
}

TEST_F(EventsTest, AdapterResetLines) {
    EnableLines();
    ListenToAll();
    SlotRecorder<&Table::ToviFuncResetAdapter> reset(h_, 0);
    EXPECT_EQ(ToviResetAdapter(h_), 0u);
    // The callback's line stands between the other two, as the callback runs inside the operation.
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kAdapterLineMask, "Entering ToviResetAdapter\n"},
                                             {kAdapterLineMask, "Calling user-registered reset event callback.\n"},
                                             {kAdapterLineMask, "ToviResetAdapter completed\n"}}));

    SystemLog().clear();
    // A delay is set so that a wait wrongly made for the bad handle below would be visible.
    ASSERT_EQ(ToviSetResetDelay(h_, 250), 0u);
    const uint64_t start = Now();
    EXPECT_EQ(ToviResetAdapter(bad_), kAdapterHandleInvalid);
    // The closing line is written for a bad handle too, unlike that of the PHY reset.
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kAdapterLineMask, "Entering ToviResetAdapter\n"},
                                             {kAdapterLineMask, "ToviResetAdapter completed\n"}}));
    EXPECT_LT(Now() - start, kNsPerMs);  // no wait for a handle that is not live
    // Both counts still come from the first reset; the bad handle reached neither the module nor
    // the listener.
    EXPECT_EQ(reset.Calls().size(), 1u);
    EXPECT_EQ(heard_.calls.size(), 1u);
}

// ---- PHY reset -------------------------------------------------------------------------------------

TEST_F(EventsTest, PhyResetWaitsOnlyAfterSuccess) {
    ListenToAll();
    ASSERT_EQ(ToviSetResetDelay(h_, 30), 0u);
    const Line entering{kAdapterLineMask, "Entering ToviResetPhy\n"};
    // The closing line goes with the wait: both are expected after success alone, and the other
    // three cases stop after the entering line.
    ExpectResets<&Table::ToviFuncResetPhy>(
        [](TOVI_ADAPTER_HANDLE h) { return ToviResetPhy(h); },
        {
            {"succeeds", h_, true, 0, 0, 30, {entering, {kAdapterLineMask, "ToviResetPhy completed\n"}}},
            {"fails", h_, true, kModuleFailure, kModuleFailure, 0, {entering}},
            {"empty", h_, false, 0, kNotImplemented, 0, {entering}},
            {"bad handle", bad_, true, 0, kAdapterHandleInvalid, 0, {entering}},
        });
    EXPECT_TRUE(heard_.calls.empty());  // no event for the PHY
}

// ---- link reset ------------------------------------------------------------------------------------

TEST_F(EventsTest, LinkResetWithoutDelayWritesNoDelayLineAndDoesNotWait) {
    EnableLines();
    // The module fails here, so the test also shows that a delay of 0 adds nothing after a
    // failure.
    SlotRecorder<&Table::ToviFuncResetLink> reset(h_, kModuleFailure);
    uint64_t resetAt = 0;
    reset.OnCall([&](TOVI_ADAPTER_HANDLE, TOVI_LINK_SETTINGS*, TOVI_LINK_STATE*) {
        resetAt = Now();
        return kModuleFailure;
    });
    TOVI_LINK_SETTINGS settings{};
    TOVI_LINK_STATE state{};
    EXPECT_EQ(ToviResetLink(h_, &settings, &state), kModuleFailure);
    // The clock has not moved since the slot ran, although lines are enabled.
    EXPECT_EQ(Now(), resetAt);
    ASSERT_EQ(reset.Calls().size(), 1u);
    // The caller's own pointers must arrive, not copies of the structures.
    EXPECT_EQ(reset.Calls()[0], std::make_tuple(h_, &settings, &state));
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kLinkMask, "Entering ToviResetLink\n"}}));
}

TEST_F(EventsTest, LinkResetWaitsTheDelayWhateverTheModuleAnswers) {
    ListenToAll();
    ASSERT_EQ(ToviSetResetDelay(h_, 40), 0u);
    const Line entering{kLinkMask, "Entering ToviResetLink\n"};
    // The number in the text is the delay set above. The line appears whether the module succeeds,
    // fails or is empty, and is missing for a bad handle.
    const std::vector<Line> delayed{entering,
                                    {kDelayMask, "Delaying 40 milliseconds requested by ToviSetResetDelay\n"}};
    // Null settings and state are passed on purpose: the core hands them to the slot instead of
    // refusing them.
    ExpectResets<&Table::ToviFuncResetLink>([](TOVI_ADAPTER_HANDLE h) { return ToviResetLink(h, nullptr, nullptr); },
                                            {
                                                {"succeeds", h_, true, 0, 0, 40, delayed},
                                                {"fails", h_, true, kModuleFailure, kModuleFailure, 40, delayed},
                                                {"empty", h_, false, 0, kNotImplemented, 40, delayed},
                                                {"bad handle", bad_, true, 0, kAdapterHandleInvalid, 0, {entering}},
                                            });
    EXPECT_TRUE(heard_.calls.empty());  // no event for the link
}

// ---- start and unit enables ------------------------------------------------------------------------

TEST_F(EventsTest, StartAndUnitOperationsCallTheirEventsCallbackAfterSuccess) {
    {
        // Each operation has its own block so that its trace ends with it. The helper registers
        // all callbacks anew each time, which merely replaces the earlier ones.
        SCOPED_TRACE("start");
        ExpectCallbackAfterSuccess<&Table::ToviFuncStartAdapter>(
            TOVI_EVENT_ADAPTER_START, [](TOVI_ADAPTER_HANDLE h) { return ToviStartAdapter(h); });
    }
    {
        SCOPED_TRACE("transmit");
        ExpectCallbackAfterSuccess<&Table::ToviFuncSetTransmitUnit>(
            TOVI_EVENT_TRANSMIT_UNIT_SET, [](TOVI_ADAPTER_HANDLE h) { return ToviSetTransmitUnit(h, FALSE); });
    }
    {
        SCOPED_TRACE("receive");
        ExpectCallbackAfterSuccess<&Table::ToviFuncSetReceiveUnit>(
            TOVI_EVENT_RECEIVE_UNIT_SET, [](TOVI_ADAPTER_HANDLE h) { return ToviSetReceiveUnit(h, FALSE); });
    }
}

// ---- LED blink -------------------------------------------------------------------------------------

// Each toggle of the LED: the value and the milliseconds since the blink began.
using Toggle = std::pair<BOOLEAN, uint64_t>;

// Records the LED through the module's toggle slot. The recorder member is built from h_ during
// construction, so the base constructor must already have made the adapter live.
class BlinkTest : public EventsTest {
protected:
    // Blinks with the module's LED slot recording each toggle and its time.
    TOVI_STATUS Blink(TOVI_ADAPTER_HANDLE handle, UINT32 seconds, UINT32 intervalMs) {
        const uint64_t start = Now();
        // Set anew for each blink so that times count from that blink. The start is captured by
        // value because led_ keeps the function after Blink has returned.
        led_.OnCall([this, start](TOVI_ADAPTER_HANDLE, BOOLEAN on) {
            toggles_.emplace_back(on, (Now() - start) / kNsPerMs);
            return TOVI_STATUS{0};
        });
        const TOVI_STATUS status = ToviBlinkAdapterLed(handle, seconds, intervalMs);
        // Includes the wait after the last toggle, which the toggle times alone would not show.
        elapsedMs_ = (Now() - start) / kNsPerMs;
        return status;
    }

    SlotRecorder<&Table::ToviFuncToggleAdapterLed> led_{h_, 0};
    std::vector<Toggle> toggles_;
    uint64_t elapsedMs_ = 0;
};

TEST_F(BlinkTest, WithoutTheModulesBlinkTheLedIsToggledInSoftware) {
    struct Case {
        UINT32 seconds;
        UINT32 intervalMs;
        // The last entry is the final switching off, not one of the counted toggles.
        std::vector<Toggle> toggles;
    };
    // For 1 s every 300 ms, 1000 / 300 rounds up to 4 toggles at 0, 300, 600 and 900; the wait
    // after the fourth ends at 1200, past the second asked for, and there the LED goes off.
    const Case cases[] = {
        {2, 500, {{FALSE, 0}, {TRUE, 500}, {FALSE, 1000}, {TRUE, 1500}, {FALSE, 2000}}},
        {1, 300, {{FALSE, 0}, {TRUE, 300}, {FALSE, 600}, {TRUE, 900}, {FALSE, 1200}}},
        {1, 1000, {{FALSE, 0}, {FALSE, 1000}}},
        {1, 1500, {{FALSE, 0}, {FALSE, 1500}}},
        // 2^29 seconds are 0 milliseconds in 32 bits: no toggle, only the LED off.
        {0x20000000, 500, {{FALSE, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s every " << c.intervalMs << " ms");
        toggles_.clear();
        EXPECT_EQ(Blink(h_, c.seconds, c.intervalMs), 0u);
        EXPECT_EQ(toggles_, c.toggles);
        // Nothing is waited after the final switching off, so the blink ends at the time of its
        // last entry.
        EXPECT_EQ(elapsedMs_, c.toggles.back().second);
    }
}

TEST_F(BlinkTest, TheModulesOwnBlinkAnswersUnlessItIsNotImplemented) {
    SlotRecorder<&Table::ToviFuncBlinkAdapterLed> blink(h_, 0);
    EXPECT_EQ(Blink(h_, 2, 500), 0u);
    blink.Answer(kModuleFailure);
    // A real failure is returned as it is; only "Not Implemented" leads to the software blink.
    EXPECT_EQ(Blink(h_, 2, 500), kModuleFailure);
    EXPECT_TRUE(toggles_.empty());
    EXPECT_EQ(elapsedMs_, 0u);
    EXPECT_EQ(blink.Calls(),
              (std::vector<std::tuple<TOVI_ADAPTER_HANDLE, UINT32, UINT32>>{{h_, 2, 500}, {h_, 2, 500}}));

    blink.Answer(kNotImplemented);
    EXPECT_EQ(Blink(h_, 1, 300), 0u);
    // Four toggles and the final off, and 4 x 300 ms of waiting.
    EXPECT_EQ(toggles_.size(), 5u);
    EXPECT_EQ(elapsedMs_, 1200u);
}

TEST_F(BlinkTest, AZeroDurationOrIntervalSwitchesTheLedOffAndAnswersNotImplemented) {
    // Either zero alone is enough, as is both together.
    for (const auto& [seconds, intervalMs] : {std::pair<UINT32, UINT32>{2, 0}, {0, 500}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << seconds << " s every " << intervalMs << " ms");
        toggles_.clear();
        EXPECT_EQ(Blink(h_, seconds, intervalMs), kNotImplemented);
        // A single off at once, without any wait; that the LED slot succeeded does not change the
        // answer.
        EXPECT_EQ(toggles_, (std::vector<Toggle>{{FALSE, 0}}));
    }
}

TEST_F(BlinkTest, ABadHandleAnswersOneAndTouchesNoLed) {
    // Plain 1 again, not the handle code.
    EXPECT_EQ(Blink(bad_, 2, 500), 1u);
    EXPECT_EQ(Blink(nullptr, 2, 500), 1u);
    EXPECT_TRUE(toggles_.empty());
    EXPECT_EQ(elapsedMs_, 0u);
}

// The count is compared in 64 bits: in 32 bits toggles x interval wraps below
// the total for large intervals, and the blink would never end.
TEST(SoftwareBlinkToggles, CountsUpToTheTotalWithoutWrapping) {
    struct Case {
        UINT32 seconds;
        UINT32 intervalMs;
        UINT64 toggles;
    };
    // 4294967 s is the longest time whose milliseconds fit in 32 bits: 4294967000, just 296 below
    // 2^32. With 3000000000 ms one toggle falls short and two reach 6000000000, which 32 bits
    // would keep as 1705032704, again below the total.
    constexpr Case cases[] = {
        {2, 500, 4},
        {1, 300, 4},
        {3, 1, 3000},
        {4294967, 0x80000000, 2},  // 2 x 2^31 wraps to 0 in 32 bits
        {4294967, 0xFFFFFFFF, 1},
        {4294967, 3000000000u, 2},
        {0x20000000, 1, 0},  // the total wraps to 0
        {4294968, 1000, 1},  // 4294968000 wraps to 704: one toggle of 1000 ms
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device_i_events::SoftwareBlinkToggles(c.seconds, c.intervalMs), c.toggles)
            << c.seconds << " s every " << c.intervalMs << " ms";
    }
}

}  // namespace
