// The link-mode registry and the link-mode operations, over a live adapter
// whose link-mode and media slots are recorders.
#include "tovi/src/device_i_linkmode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_test::kAdapterHandleInvalid;
using tovi_test::kNotEnoughSpace;
using tovi_test::kNotImplemented;
using tovi_test_module::SlotRecorder;

using CurrentSlot = SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetLinkMode>;
using SupportedSlot = SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetSupportedLinkModes>;
using SetSlot = SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncSetLinkMode>;
using MediaSlot = SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetMediaType>;

// Checks the naming table first, then the current-mode, supported-list and set operations, by
// installing recorders in the adapter's slots and comparing both the answers and the calls that
// reached them. The helper here turns a null name into an empty optional, so that a missing name
// can be compared like any other value. The naming table is global, so the fixture empties it
// around each case. A slot without a recorder stands for a module that does not offer the
// operation.
std::optional<std::string> NameOf(TOVI_LINK_MODE mode) {
    const CHAR* name = ToviGetLinkModeString(mode);
    if (name == nullptr) return std::nullopt;
    return std::string(name);
}

// Every case starts with an empty registry.
class LinkModeTest : public tovi_api_test::LiveAdapterTest {
protected:
    LinkModeTest() { device_i_linkmode_testing::ResetState(); }
    ~LinkModeTest() override {
        device_i_linkmode_testing::ResetState();
        // Undoes the allocation failure that a case may have switched on, so it does not reach the
        // next one.
        os_i_testing::FailHeapAllocationsAfter(-1);
    }

    // Slot 226 as a module fills it: it writes `modes` and their number.
    void Supports(SupportedSlot& slot, std::vector<TOVI_LINK_MODE> modes, TOVI_STATUS answer = 0) {
        // The lambda holds its own copies of the list and the answer, since it runs after this
        // helper has returned. It writes without looking at the incoming count.
        slot.OnCall([modes, answer](TOVI_ADAPTER_HANDLE, TOVI_LINK_MODE* array, UINT32* count) {
            std::copy(modes.begin(), modes.end(), array);
            *count = static_cast<UINT32>(modes.size());
            return answer;
        });
    }
};

TEST_F(LinkModeTest, FirstNameOfANumberStays) {
    EXPECT_EQ(_ToviMakeLinkMode(7, "A"), 7u);
    EXPECT_EQ(_ToviMakeLinkMode(7, "B"), 7u);
    EXPECT_EQ(NameOf(7), "A");
    EXPECT_EQ(_ToviMakeLinkMode(9, nullptr), 9u);
    EXPECT_EQ(NameOf(9), std::nullopt);
    // Number 7 took index 0; the null name for 9 must not use up index 1, which the real name
    // takes just below.
    EXPECT_FALSE(Global_LinkModeStruct[1].InUse);
    EXPECT_EQ(_ToviMakeLinkMode(9, "Nine"), 9u);
    EXPECT_EQ(NameOf(9), "Nine");
    EXPECT_EQ(Global_LinkModeStruct[1].LinkMode, 9u);
}

// Of 200 characters 127 are kept, because the last of the 128 bytes is the terminator.
TEST_F(LinkModeTest, LongNameIsCutTo127Characters) {
    const std::string name(200, 'x');
    _ToviMakeLinkMode(3, name.c_str());
    EXPECT_EQ(NameOf(3), std::string(127, 'x'));
}

TEST_F(LinkModeTest, FullRegistryReturnsFurtherNumbersUnnamed) {
    // Numbers 100 to 227 occupy all 128 entries, so 5 finds no room, while 100 still matches its
    // own entry and keeps its first name.
    for (UINT32 mode = 100; mode < 100 + TOVI_LINK_MODE_REGISTRY_SIZE; ++mode) {
        _ToviMakeLinkMode(mode, ("mode " + std::to_string(mode)).c_str());
    }
    EXPECT_EQ(NameOf(227), "mode 227");
    EXPECT_EQ(_ToviMakeLinkMode(5, "Five"), 5u);
    EXPECT_EQ(NameOf(5), std::nullopt);
    EXPECT_EQ(_ToviMakeLinkMode(100, "again"), 100u);
    EXPECT_EQ(NameOf(100), "mode 100");
}

TEST_F(LinkModeTest, UnknownIsNamedByTheFirstQuery) {
    EXPECT_EQ(NameOf(0), std::nullopt);
    EXPECT_EQ(ToviGetLinkMode(bad_), 0u);
    EXPECT_EQ(NameOf(0), "Unknown");
}

TEST_F(LinkModeTest, ModuleAnswerWinsOverTheMediaType) {
    CurrentSlot current(h_, 9);
    MediaSlot media(h_, TOVI_MEDIA_FIBER);
    EXPECT_EQ(ToviGetLinkMode(h_), 9u);
    // A nonzero module answer returns before the media type is read, so Fiber is not named either;
    // once the module answers 0, the fiber medium gives 1.
    EXPECT_TRUE(media.Calls().empty());
    EXPECT_EQ(NameOf(1), std::nullopt);

    current.Answer(0);
    EXPECT_EQ(ToviGetLinkMode(h_), 1u);
    EXPECT_EQ(media.Calls().size(), 1u);
}

TEST_F(LinkModeTest, MediaTypeDecidesWithoutTheModuleSlot) {
    struct Case {
        std::optional<TOVI_MEDIA_TYPE> media;  // none: an empty media slot
        TOVI_LINK_MODE mode;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {TOVI_MEDIA_COPPER, 2, "Copper"}, {TOVI_MEDIA_FIBER, 1, "Fiber"},     {TOVI_MEDIA_INTERNAL_SERDES, 4, "SerDes"},
        {TOVI_MEDIA_QSFP, 0, "Unknown"},  {TOVI_MEDIA_VIRTUAL, 0, "Unknown"}, {std::nullopt, 0, "Unknown"},
    };
    for (const Case& c : cases) {
        // The fixture empties the table only once per case, so each row does it again; otherwise
        // "Unknown" from an earlier row would satisfy a later one.
        device_i_linkmode_testing::ResetState();
        // The recorder lives for one row, which leaves the last row without a media answer.
        std::optional<MediaSlot> media;
        if (c.media) media.emplace(h_, *c.media);
        EXPECT_EQ(ToviGetLinkMode(h_), c.mode) << c.mode;
        EXPECT_EQ(NameOf(c.mode), c.name) << c.mode;
    }
}

TEST_F(LinkModeTest, SupportedModesNeedTheExactCapacity) {
    SupportedSlot slot(h_, 0);
    const std::vector<TOVI_LINK_MODE> modes = {10, 11, 12, 13, 14, 15, 16, 17};
    Supports(slot, modes);
    std::array<TOVI_LINK_MODE, 10> out{};
    // The filler value shows which elements were written: none after a refusal, and nothing past
    // the eighth after a success.
    out.fill(0xEE);

    UINT32 count = 5;
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, out.data(), &count), kNotEnoughSpace);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(out[0], 0xEEu);
    // Each call overwrites the count with 8, so it is set again before the next one. Spare room is
    // refused as well: 10 is not 8.
    count = 10;
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, out.data(), &count), kNotEnoughSpace);
    EXPECT_EQ(count, 8u);
    count = 0;
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, nullptr, &count), kNotEnoughSpace);
    EXPECT_EQ(count, 8u);

    count = 8;
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, out.data(), &count), 0u);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(std::vector<TOVI_LINK_MODE>(out.begin(), out.begin() + 8), modes);
    EXPECT_EQ(out[8], 0xEEu);
    // The module writes into the core's own array, with the count cleared.
    ASSERT_EQ(slot.Calls().size(), 4u);
    // Index 3 is the fourth call, the only one that succeeded.
    EXPECT_NE(std::get<1>(slot.Calls()[3]), out.data());
    EXPECT_EQ(std::get<2>(slot.Calls()[3]), &count);

    // The count is still 8 from the call before, so the capacity matches and the module's own
    // status comes through unchanged.
    Supports(slot, modes, 0x1234);
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, out.data(), &count), 0x1234u);
}

TEST_F(LinkModeTest, SupportedModesRefusals) {
    UINT32 count = 3;
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, nullptr, nullptr), kNotEnoughSpace);
    // A bad handle is refused before the count is cleared, so the 3 survives.
    EXPECT_EQ(ToviGetSupportedLinkModes(bad_, nullptr, &count), kAdapterHandleInvalid);
    EXPECT_EQ(count, 3u);

    std::array<TOVI_LINK_MODE, 3> out{};
    // With no slot the count becomes 0, which differs from the capacity 3. The next call then
    // enters with 0, matches, and lets the not-implemented code through.
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, out.data(), &count), kNotEnoughSpace);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, out.data(), &count), kNotImplemented);
    EXPECT_EQ(count, 0u);
}

TEST_F(LinkModeTest, ModuleCountAbove128IsNeverCopied) {
    SupportedSlot slot(h_, 0);
    slot.OnCall([](TOVI_ADAPTER_HANDLE, TOVI_LINK_MODE* array, UINT32* count) {
        // Writes only the 128 elements the core's array can hold, while the count claims 129.
        std::fill_n(array, TOVI_LINK_MODE_REGISTRY_SIZE, 6u);
        *count = TOVI_LINK_MODE_REGISTRY_SIZE + 1;
        return TOVI_STATUS{0};
    });
    std::vector<TOVI_LINK_MODE> out(TOVI_LINK_MODE_REGISTRY_SIZE + 1, 0xEE);
    // The capacity is 129 too, so the equality test passes and only the limit of the local array
    // causes the refusal.
    UINT32 count = TOVI_LINK_MODE_REGISTRY_SIZE + 1;
    EXPECT_EQ(ToviGetSupportedLinkModes(h_, out.data(), &count), kNotEnoughSpace);
    EXPECT_EQ(count, TOVI_LINK_MODE_REGISTRY_SIZE + 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEEu), static_cast<std::ptrdiff_t>(out.size()));
}

TEST_F(LinkModeTest, SettingTheCurrentModeAsksNothingMore) {
    CurrentSlot current(h_, 3);
    SupportedSlot supported(h_, 0);
    // The answer 0x55 differs from success, so a result of 0 cannot have come from the set slot.
    SetSlot set(h_, 0x55);
    EXPECT_EQ(ToviSetLinkMode(h_, 3), 0u);
    EXPECT_TRUE(supported.Calls().empty());
    EXPECT_TRUE(set.Calls().empty());
    EXPECT_EQ(ToviSetLinkMode(bad_, 3), kAdapterHandleInvalid);
}

TEST_F(LinkModeTest, SetsOnlyAListedMode) {
    CurrentSlot current(h_, 3);
    SupportedSlot supported(h_, 0);
    Supports(supported, {3, 5, 8});
    SetSlot set(h_, 0x55);

    EXPECT_EQ(ToviSetLinkMode(h_, 6), 0u);
    EXPECT_TRUE(set.Calls().empty());
    // One call asks for the number of modes and a second fetches them, even though 6 turns out not
    // to be listed.
    EXPECT_EQ(supported.Calls().size(), 2u);

    EXPECT_EQ(ToviSetLinkMode(h_, 8), 0x55u);
    // Stops the case if nothing was recorded, since the next line reads the first call.
    ASSERT_EQ(set.Calls().size(), 1u);
    EXPECT_EQ(std::get<1>(set.Calls()[0]), 8u);
}

TEST_F(LinkModeTest, SetWithoutTheSetSlotIsNotImplemented) {
    CurrentSlot current(h_, 3);
    SupportedSlot supported(h_, 0);
    // Mode 5 is listed and is not the current one, so the request gets as far as the empty set
    // slot.
    Supports(supported, {3, 5});
    EXPECT_EQ(ToviSetLinkMode(h_, 5), kNotImplemented);
}

TEST_F(LinkModeTest, SetChangesNothingWhenTheModuleListsNoMode) {
    CurrentSlot current(h_, 3);
    SupportedSlot supported(h_, 0);
    // An empty list ends the request with the module's status, here 0, before any search for the
    // mode.
    Supports(supported, {});
    SetSlot set(h_, 0x55);
    EXPECT_EQ(ToviSetLinkMode(h_, 5), 0u);
    EXPECT_TRUE(set.Calls().empty());
}

TEST_F(LinkModeTest, FailedAllocationShowsAsNotEnoughSpace) {
    CurrentSlot current(h_, 3);
    SupportedSlot supported(h_, 0);
    Supports(supported, {3, 5});
    SetSlot set(h_, 0x55);
    // The array for the list cannot be allocated, so the second query receives a null pointer and
    // refuses it; that refusal is what the caller sees.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(ToviSetLinkMode(h_, 5), kNotEnoughSpace);
    EXPECT_TRUE(set.Calls().empty());
}

}  // namespace
