// The generic device helpers: interrupt capabilities read from a simulated
// function's configuration space through the driver, derived MAC
// addresses, the EEPROM image merge over a recorded size-word slot,
// upper-casing, and the slot dispatchers.
#include "tovi/src/devicegen_i_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_test::Address;
using tovi_test::kAdapterHandleInvalid;
using tovi_test::kNotImplemented;
using tovi_test::Slot;
using tovi_test_module::SlotRecorder;

constexpr TOVI_STATUS kEepromImageBad = 0xC86A200B;
using tovi_test::kHardwareFailure;

using Mac = std::array<UINT8, 6>;

// ---- interrupt capabilities -----------------------------------------------------------------

// The listed adapter at 03:00.0, a function with an extended configuration
// space that the connected driver reads.
class CapabilityTest : public tovi_api_test::LiveAdapterTest {
protected:
    // The order matters: the driver is installed before its node is opened, and the function must
    // sit at the same 03:00.0 that the adapter's location names, because the configuration space
    // is read by that location.
    void SetUp() override {
        driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
        function_ = sim::InstallPciFunction(machine_, Address(3, 0), tovi_test::kMakerVendorId, 0x2410,
                                            sim::PciFunction::kExtendedConfigSize);
        adapter_.DeviceLocation = Slot(3, 0);
    }
    void TearDown() override { machine::Close(Global_ToviDeviceFileDescriptor); }

    // BAR 0 is at byte 0x10, which is dword 4 of configuration space, and BAR 5 at 0x24.
    static UINT32 BarOffset(unsigned bar) { return 0x10 + 4 * bar; }

    // The outputs start as a 0xA5 pattern, so a zero or FALSE found after the call was written by
    // it.
    struct MsiX {
        UINT32 mask = 0xA5A5A5A5;
        TOVI_PHYSICAL_ADDRESS bar = 0xA5A5A5A5A5A5A5A5;
        UINT32 tableOffset = 0xA5A5A5A5;
        UINT32 capability = 0xA5A5A5A5;
        BOOLEAN present = 0xA5;
    };
    MsiX ReadMsiX() {
        MsiX x;
        EXPECT_EQ(_ToviGenericGetMsiXCapabilities(h_, &x.mask, &x.bar, &x.tableOffset, &x.capability, &x.present), 0u);
        return x;
    }

    std::shared_ptr<sim::ToviDriver> driver_;
    std::shared_ptr<sim::PciFunction> function_;
};

// One row is one reading of the capability's second dword. 0x00004003 splits into indicator 3 and
// offset 0x4000; BAR 3 holds 0xF7E0000C, whose type bits (& 6) are not zero, so BAR 4's 1 becomes
// the high half and the address is 0x1F7E0000C. The BAR's low flag bits stay in the result.
TEST_F(CapabilityTest, TheMsiXTableComesFromTheBarTheIndicatorNames) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetAdapterMsiXInterruptMask> mask(h_, 0x00FF00F0);
    // Both capabilities are present, so each search has to go by the identifier and not take the
    // first entry it meets.
    const UINT8 msi = function_->AddCapability(sim::kPciCapabilityMsi, 0x18);
    const UINT8 msix = function_->AddCapability(sim::kPciCapabilityMsix, 12);
    ASSERT_NE(msi, msix);
    // Dwords 10 and 11 follow BAR 5 but are no BARs.
    function_->SetDword(0x28, 0xCCCCCCC4);
    // Traps for a missing range check: indicators 6 and 7 would land on these two dwords, and a
    // 64-bit BAR 5 would take the one at 0x28 as its high half. Any of them would put a visible
    // value where 0 is expected.
    function_->SetDword(0x2C, 0xDDDDDDD4);

    struct Case {
        UINT32 table;  // the capability's second dword
        // BAR number and raw dword; BARs not listed are zero for the row.
        std::vector<std::pair<unsigned, UINT32>> bars;
        TOVI_PHYSICAL_ADDRESS bar;
        UINT32 offset;
    };
    const std::vector<Case> cases = {
        {0x00002003, {{3, 0xF7E00000}, {4, 0x12345678}}, 0xF7E00000, 0x2000},   // 32-bit: BAR 4 not taken
        {0x00002003, {{3, 0xF7E00008}, {4, 0x12345678}}, 0xF7E00008, 0x2000},   // prefetchable, still 32-bit
        {0x00004003, {{3, 0xF7E0000C}, {4, 0x00000001}}, 0x1F7E0000C, 0x4000},  // 64-bit: both halves
        {0x00004002, {{2, 0xF7E00002}, {3, 0x00000002}}, 0x2F7E00002, 0x4000},  // type bits 01 count too
        {0x00003005, {{5, 0xFE000000}}, 0xFE000000, 0x3000},
        {0x00003005, {{5, 0xFE000004}}, 0xFE000004, 0x3000},  // 64-bit BAR 5: no high half
        {0x00001006, {}, 0, 0x1000},
        {0xFFFFFFF7, {}, 0, 0xFFFFFFF0},
        {0x00000000, {{0, 0xE0000000}}, 0xE0000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.table);
        // Clears what the row before left, or an old BAR could pass for a high half.
        for (unsigned bar = 0; bar < 6; ++bar) function_->SetDword(BarOffset(bar), 0);
        for (const auto& [bar, value] : c.bars) function_->SetDword(BarOffset(bar), value);
        function_->SetDword(msix + 4, c.table);
        const MsiX x = ReadMsiX();
        EXPECT_EQ(x.bar, c.bar);
        EXPECT_EQ(x.tableOffset, c.offset);
        EXPECT_EQ(x.capability, msix);
        EXPECT_EQ(x.present, TRUE);
        EXPECT_EQ(x.mask, 0x00FF00F0u);
    }
    // The interrupt mask is asked for exactly once for each successful reading.
    EXPECT_EQ(mask.Calls().size(), cases.size());

    UINT32 offset = 0;
    BOOLEAN present = FALSE;
    EXPECT_EQ(_ToviGenericGetMsiCapabilities(h_, &offset, &present), 0u);
    EXPECT_EQ(offset, msi);
    EXPECT_EQ(present, TRUE);
}

// An absent capability is no error: the status stays 0 and the outputs are cleared.
TEST_F(CapabilityTest, WithoutTheCapabilityTheOutputsAreZeroAndFalse) {
    // Installed only to show that the mask slot is not called when there is no MSI-X; its answer
    // would otherwise appear in x.mask.
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetAdapterMsiXInterruptMask> mask(h_, 0x00FF00F0);
    const auto absent = [&] {
        const MsiX x = ReadMsiX();
        EXPECT_EQ(x.mask, 0u);
        EXPECT_EQ(x.bar, 0u);
        EXPECT_EQ(x.tableOffset, 0u);
        EXPECT_EQ(x.capability, 0u);
        EXPECT_EQ(x.present, FALSE);
    };
    const auto msiAbsent = [&] {
        UINT32 offset = 0xA5A5;
        BOOLEAN present = 0xA5;
        EXPECT_EQ(_ToviGenericGetMsiCapabilities(h_, &offset, &present), 0u);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(present, FALSE);
    };
    // No capability list at all (the pointer set, the status bit not).
    function_->SetDword(BarOffset(3), 0xF7E00000);
    function_->SetByte(sim::kPciCapabilityPointerOffset, 0x40);
    // A well-formed MSI-X entry (identifier 0x11, table dword 0x00002003) stands where the pointer
    // leads. A search that skipped the status bit would find it and report BAR 3 with offset
    // 0x2000. This has to be checked before AddCapability builds a real list.
    function_->SetDword(0x40, 0x00000011);
    function_->SetDword(0x44, 0x00002003);
    absent();
    msiAbsent();
    // A list with only the other capability.
    const UINT8 msix = function_->AddCapability(sim::kPciCapabilityMsix, 12);
    function_->SetDword(msix + 4, 0x00002003);
    // Only the MSI search is repeated, since the list now does hold an MSI-X entry.
    msiAbsent();
    EXPECT_TRUE(mask.Calls().empty());

    UINT32 offset = 0;
    // A null output and a null handle both give 1.
    EXPECT_EQ(_ToviGenericGetMsiCapabilities(h_, &offset, nullptr), 1u);
    EXPECT_EQ(_ToviGenericGetMsiCapabilities(nullptr, &offset, nullptr), 1u);
}

// ---- derived MAC addresses -------------------------------------------------------------------

TEST(ComputeMacAddress, ByteTwoIsRaisedByTheIndexModulo256) {
    struct Case {
        Mac base;
        UINT32 index;
        TOVI_STATUS status;
        Mac derived;
    };
    const Mac untouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The sum stays within byte 2: 0xFE + 4 is 0x102, which is stored as 0x02 with no carry into
    // byte 1. Index 254 is the last accepted one and takes 0x01 to 0xFF; from 255 on the output is
    // not written at all.
    const std::vector<Case> cases = {
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x10}, 3, 0, {0x02, 0x00, 0x03, 0x00, 0x00, 0x10}},
        {{0x02, 0x00, 0xFE, 0x00, 0x00, 0x10}, 4, 0, {0x02, 0x00, 0x02, 0x00, 0x00, 0x10}},
        {{0xA0, 0xB1, 0x00, 0xC3, 0xD4, 0xE5}, 0, 0, {0xA0, 0xB1, 0x00, 0xC3, 0xD4, 0xE5}},
        {{0xA0, 0xB1, 0x01, 0xC3, 0xD4, 0xE5}, 254, 0, {0xA0, 0xB1, 0xFF, 0xC3, 0xD4, 0xE5}},
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x10}, 255, 1, untouched},
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x10}, 0xFFFFFFFF, 1, untouched},
    };
    // Taken by value because the function wants a base address it could write to.
    for (Case c : cases) {
        Mac out = untouched;
        EXPECT_EQ(_ToviComputeMacAddress(c.base.data(), c.index, out.data()), c.status) << c.index;
        EXPECT_EQ(out, c.derived) << c.index;
    }
    Mac base{};
    EXPECT_EQ(_ToviComputeMacAddress(base.data(), 1, nullptr), 1u);
    // A null base is refused before anything is copied, so the output keeps its 0xEE bytes.
    Mac out = untouched;
    EXPECT_EQ(_ToviComputeMacAddress(nullptr, 1, out.data()), 1u);
    EXPECT_EQ(out, untouched);
}

// ---- EEPROM image merge --------------------------------------------------------------------

class MergeTest : public tovi_api_test::LiveAdapterTest {
protected:
    using SizeWordSlot = SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncUpdateEepromSizeWord>;

    // Image words run from 0x100 to 0x13F, each different and none equal to the 0xAAAA filler, so
    // a word that was shifted or wrongly left out is noticed.
    MergeTest() {
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<UINT16>(0x100 + i);
        buffer_.fill(0xAAAA);
    }
    // Words [from, to) of the buffer hold the image's, the others are as they were.
    void ExpectCopied(size_t from, size_t to) {
        // Goes through all 40 words, including the 8 beyond the size the merge is told, so a write
        // past the end is caught too.
        for (size_t i = 0; i < buffer_.size(); ++i) {
            EXPECT_EQ(buffer_[i], i >= from && i < to ? image_[i] : 0xAAAA) << "word " << i;
        }
    }

    std::array<UINT16, 64> image_{};
    std::array<UINT16, 40> buffer_{};  // the merge is told of 32 words, or fewer
};

TEST_F(MergeTest, WithoutTheMacAddressWordsFromThreeOnAreCopiedAfterTheSizeWordSlot) {
    SizeWordSlot sizeWord(h_, kHardwareFailure);  // its answer does not matter
    // Runs while the merge is calling the slot. Word 3 is the first one this merge copies, so it
    // must still be filler: the slot may change the image's size word, and the copy has to take
    // the changed one.
    sizeWord.OnCall([&](TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN*) {
        EXPECT_EQ(buffer_[3], 0xAAAA);  // nothing copied yet
        return kHardwareFailure;
    });
    EXPECT_EQ(_ToviGenericWriteEepromImageToBuffer(h_, image_.data(), 64, FALSE, buffer_.data(), 32), 0u);
    ExpectCopied(3, 32);
    ASSERT_EQ(sizeWord.Calls().size(), 1u);
    EXPECT_EQ(std::get<0>(sizeWord.Calls()[0]), h_);
    EXPECT_EQ(std::get<1>(sizeWord.Calls()[0]), image_.data());
    // The slot gets the number of words that will be copied, min(64, 32), and not the image's full
    // size.
    EXPECT_EQ(std::get<2>(sizeWord.Calls()[0]), 32u);
    EXPECT_EQ(std::get<3>(sizeWord.Calls()[0]), nullptr);
}

// With 5 image words and no MAC address the copy covers words 3 and 4. With 2 words the start is
// held down to 2, which leaves an empty range; a fixed start of 3 would lie behind the end.
TEST_F(MergeTest, TheCopyRunsOverTheSmallerSizeFromWordZeroWithTheMacAddress) {
    struct Case {
        UINT32 imageWords, bufferWords;
        BOOLEAN mac;
        size_t from, to;
    };
    for (const Case& c : std::vector<Case>{{16, 32, TRUE, 0, 16},
                                           {64, 32, TRUE, 0, 32},
                                           {2, 32, FALSE, 0, 0},
                                           {3, 32, FALSE, 0, 0},
                                           {5, 32, FALSE, 3, 5},
                                           {0, 32, TRUE, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.imageWords << " into " << c.bufferWords << " mac " << int{c.mac});
        buffer_.fill(0xAAAA);
        // A new recorder for each row keeps the count of calls at one.
        SizeWordSlot sizeWord(h_, 0);
        EXPECT_EQ(
            _ToviGenericWriteEepromImageToBuffer(h_, image_.data(), c.imageWords, c.mac, buffer_.data(), c.bufferWords),
            0u);
        ExpectCopied(c.from, c.to);
        ASSERT_EQ(sizeWord.Calls().size(), 1u);
        EXPECT_EQ(std::get<2>(sizeWord.Calls()[0]), std::min(c.imageWords, c.bufferWords));
    }
    // A module without the slot still gets its image merged.
    buffer_.fill(0xAAAA);
    // No recorder is in scope here, so the size-word call finds nothing to run, and the merge
    // ignores its answer.
    EXPECT_EQ(_ToviGenericWriteEepromImageToBuffer(h_, image_.data(), 8, FALSE, buffer_.data(), 32), 0u);
    ExpectCopied(3, 8);
}

// The handle is checked first and has its own answer, 1; a null image or buffer gives the
// bad-image code. None of the three gets as far as the size-word slot or the copy.
TEST_F(MergeTest, NullArgumentsCopyNothing) {
    SizeWordSlot sizeWord(h_, 0);
    EXPECT_EQ(_ToviGenericWriteEepromImageToBuffer(nullptr, image_.data(), 64, TRUE, buffer_.data(), 32), 1u);
    EXPECT_EQ(_ToviGenericWriteEepromImageToBuffer(h_, nullptr, 64, TRUE, buffer_.data(), 32), kEepromImageBad);
    EXPECT_EQ(_ToviGenericWriteEepromImageToBuffer(h_, image_.data(), 64, TRUE, nullptr, 32), kEepromImageBad);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kEepromImageBad), "EEPROM image is bad");
    ExpectCopied(0, 0);
    EXPECT_TRUE(sizeWord.Calls().empty());
}

// ---- upper case ----------------------------------------------------------------------------------

TEST(StrUpper, OnlyLowerCaseLettersChangeUpToTheEnd) {
    // Holds the characters next to both letter ranges (` and {, @ and [), a byte above 0x7F, and
    // text behind an embedded terminator that must stay in lower case.
    CHAR text[] = "abz-AZ09 `{@[\xE4q\0tail";
    _ToviStrUpper(text);
    // Compared with an explicit length: a comparison of C strings would stop at the embedded
    // terminator and never look at "tail".
    EXPECT_EQ(std::string(text, sizeof text - 1), std::string("ABZ-AZ09 `{@[\xE4Q\0tail", sizeof text - 1));
    CHAR empty[] = "";
    _ToviStrUpper(empty);
    EXPECT_EQ(empty[0], '\0');
    _ToviStrUpper(nullptr);
}

// ---- dispatchers -----------------------------------------------------------------------------------

class DispatcherTest : public tovi_api_test::LiveAdapterTest {};

// Two answers are kept apart: a handle that is not live is refused before any slot is looked at,
// and a live adapter with an empty slot reports not implemented.
TEST_F(DispatcherTest, AHandleThatIsNotLiveOrAnEmptySlotGetsItsOwnAnswer) {
    // The stale structure's slots are filled: a handle that is not live must not reach them.
    TOVI_NDI_FUNCTION_TABLE& stale = stale_->NdiFunctions;
    // 0xBAD is none of the expected answers, so a call that got through to a stale slot would be
    // seen.
    stale.ToviFuncGetQueueFromRDTable = [](TOVI_ADAPTER_HANDLE, UINT32) -> UINT32 { return 0xBAD; };
    stale._ToviFuncConfigureEcc = [](TOVI_ADAPTER_HANDLE, BOOLEAN) -> TOVI_STATUS { return 0xBAD; };
    stale.ToviFuncConfigureRssForTest = [](TOVI_ADAPTER_HANDLE, BOOLEAN) -> TOVI_STATUS { return 0xBAD; };
    stale.ToviFuncGetRssHwSpecs = [](TOVI_ADAPTER_HANDLE, UINT32*, UINT32*) -> TOVI_STATUS { return 0xBAD; };
    stale.ToviFuncStartInterruptThrottleTimer = [](TOVI_ADAPTER_HANDLE, UINT32, UINT32) -> TOVI_STATUS {
        return 0xBAD;
    };
    UINT32 queues = 0xA5A5;
    UINT32 entries = 0xA5A5;
    for (TOVI_ADAPTER_HANDLE handle : {bad_, static_cast<TOVI_ADAPTER_HANDLE>(nullptr)}) {
        EXPECT_EQ(_ToviGetQueueFromRDTable(handle, 1), 0u);
        EXPECT_EQ(_ToviConfigureEcc(handle, TRUE), kAdapterHandleInvalid);
        EXPECT_EQ(_ToviConfigureRssForTest(handle, TRUE), kAdapterHandleInvalid);
        EXPECT_EQ(_ToviGetRssHwSpecs(handle, &queues, &entries), kAdapterHandleInvalid);
        // For a handle that is not live the handle error comes before the one for null outputs;
        // only a live handle gets 1 for them.
        EXPECT_EQ(_ToviGetRssHwSpecs(handle, nullptr, nullptr), kAdapterHandleInvalid);
        EXPECT_EQ(ToviStartInterruptThrottleTimer(handle, 1, 2), kAdapterHandleInvalid);
    }
    // The queue lookup has no status to return, so an empty slot looks the same as a dead handle:
    // 0.
    EXPECT_EQ(_ToviGetQueueFromRDTable(h_, 1), 0u);
    EXPECT_EQ(_ToviConfigureEcc(h_, TRUE), kNotImplemented);
    EXPECT_EQ(_ToviConfigureRssForTest(h_, TRUE), kNotImplemented);
    EXPECT_EQ(_ToviGetRssHwSpecs(h_, &queues, &entries), kNotImplemented);
    EXPECT_EQ(ToviStartInterruptThrottleTimer(h_, 1, 2), kNotImplemented);
    // Neither refusal may write to the caller's counts.
    EXPECT_EQ(queues, 0xA5A5u);
    EXPECT_EQ(entries, 0xA5A5u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kAdapterHandleInvalid), "Adapter handle is invalid");
}

// Each recorder has a different answer, so a dispatcher wired to the wrong slot would return the
// wrong number.
TEST_F(DispatcherTest, ALiveHandleReachesTheSlotWithItsArguments) {
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetQueueFromRDTable> queue(h_, 9);
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::_ToviFuncConfigureEcc> ecc(h_, 0x77);
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncConfigureRssForTest> rss(h_, 0x78);
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetRssHwSpecs> specs(h_, 0);
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncStartInterruptThrottleTimer> timer(h_, 0x79);
    // Writes through the pointers it is given, which shows that the dispatcher hands on the
    // caller's own outputs.
    specs.OnCall([](TOVI_ADAPTER_HANDLE, UINT32* queues, UINT32* entries) {
        *queues = 16;
        *entries = 128;
        return TOVI_STATUS{0};
    });

    EXPECT_EQ(_ToviGetQueueFromRDTable(h_, 42), 9u);
    EXPECT_EQ(_ToviConfigureEcc(h_, TRUE), 0x77u);
    EXPECT_EQ(_ToviConfigureRssForTest(h_, FALSE), 0x78u);
    UINT32 queues = 0;
    UINT32 entries = 0;
    EXPECT_EQ(_ToviGetRssHwSpecs(h_, &queues, &entries), 0u);
    EXPECT_EQ(ToviStartInterruptThrottleTimer(h_, 3, 500), 0x79u);

    // The whole list of calls is compared, which checks the arguments and their order and also
    // that the slot ran just once.
    EXPECT_EQ(queue.Calls(), (std::vector<std::tuple<TOVI_ADAPTER_HANDLE, UINT32>>{{h_, 42}}));
    EXPECT_EQ(ecc.Calls(), (std::vector<std::tuple<TOVI_ADAPTER_HANDLE, BOOLEAN>>{{h_, TRUE}}));
    EXPECT_EQ(rss.Calls(), (std::vector<std::tuple<TOVI_ADAPTER_HANDLE, BOOLEAN>>{{h_, FALSE}}));
    EXPECT_EQ(queues, 16u);
    EXPECT_EQ(entries, 128u);
    EXPECT_EQ(timer.Calls(), (std::vector<std::tuple<TOVI_ADAPTER_HANDLE, UINT32, UINT32>>{{h_, 3, 500}}));

    // A null output does not reach the slot.
    EXPECT_EQ(_ToviGetRssHwSpecs(h_, nullptr, &entries), 1u);
    EXPECT_EQ(_ToviGetRssHwSpecs(h_, &queues, nullptr), 1u);
    // Still the one call from above: the outputs are checked before the slot is reached.
    EXPECT_EQ(specs.Calls().size(), 1u);
}

}  // namespace
