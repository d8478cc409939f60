// The transmit-buffer pool over the simulated driver's DMA blocks, the
// hand-out rules over pools laid out by hand, the counts of a queue over a
// recorded slot, and the descriptor copies through the driver.
#include "tovi/src/devicegen_i_pool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "machine/machine.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/linux/library/linuxdevice_i.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_test::Address;
using tovi_test::kNotImplemented;
using tovi_test::kResourceAllocationFailed;
using tovi_test::Slot;

// Tests the pool, the queue counts, the descriptor copies and the debug print with four fixtures.
// The driver fixture opens an adapter on a simulated machine, where allocations, fills and copies
// show up as recorded requests and held blocks are measured against a baseline taken after set-up.
// The hand-out fixture puts a plain vector under TxControl, so index, use count and owner can be
// set and read directly. The other two build on a shared live-adapter fixture, one of them with a
// recorder in the descriptor-count slot. Library state is global, so the first two fixtures reset
// it before and after each test.
constexpr TOVI_STATUS kAllocatedLess = 0xC86A202E;
constexpr TOVI_STATUS kAdapterStartRequired = 0xC86A2003;
using tovi_test::kHardwareFailure;
// The expected value is written out instead of taken from the header, so a change of the header's
// constant shows as a failing test.
constexpr UINT32 kNone = 0xFFFFFFFF;

// Driver requests as the record names them: code/function.
constexpr char kDmaAllocation[] = "0x804/10";
constexpr char kKMemset[] = "0x801/48";
constexpr char kKtoU[] = "0x801/49";
constexpr char kUtoK[] = "0x801/51";
// The length field of a copy or fill request.
constexpr size_t kRequestLength = 32;

// Puts back the process-wide settings these tests change, among them the forced heap failure,
// which -1 switches off, and the debug mask. It runs at both ends of a test, so one that stops at
// a failed assertion does not pass its settings on.
void ResetLibrary() {
    device_i_testing::ResetState();
    tovicodes_testing::ResetState();
    tovi_test::ResetOsState();
    tovi_test::ForgetKeptValues();
    os_i_testing::FailHeapAllocationsAfter(-1);
    Global_DriverlessMode = FALSE;
    ToviEnableDebugPrint(0);
}

// A listed adapter whose operating-system part the Linux side opened on a
// device the connected driver knows, so that its DMA blocks come from the
// driver.
class DriverPoolTest : public testing::Test {
protected:
    void SetUp() override {
        ResetLibrary();
        driver_ = sim::ToviDriver::Install(m_, {.loaded = true});
        // The driver is installed before its node is opened, and the descriptor is stored in the
        // library's global because the library sends its driver requests through it.
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
        sim::InstallPciFunction(m_, Address(3, 0), tovi_test::kMakerVendorId, 0x2410);
        _TOVI_DEVICE device{};
        ASSERT_EQ(ToviGetDeviceInformation(Slot(3, 0), &device), 0u);
        Global_ToviAdapters[0] = &adapter_;
        adapter_.DeviceLocation = Slot(3, 0);
        ASSERT_EQ(_ToviInitializeAdapterOs(Slot(3, 0), &device, &adapter_, 0), 0u);
        ASSERT_EQ(_ToviPostInitializeAdapterOs(&adapter_), 0u);
        // Taken last, so that blocks the operating-system part holds for itself are not counted as
        // the pool's.
        baseline_ = driver_->LiveBlocks();
    }
    void TearDown() override {
        // The order tells two leaks apart: after the pool's free the driver must be back at the
        // baseline, and after the operating-system part is released it must hold nothing. The
        // descriptor is closed only then, since the frees still need the driver.
        _ToviFreeTransmitBuffers(&adapter_);
        EXPECT_EQ(driver_->LiveBlocks(), baseline_);
        _ToviReleaseAdapterOs(&adapter_);
        EXPECT_EQ(driver_->LiveBlocks(), 0u);
        machine::Close(Global_ToviDeviceFileDescriptor);
        ResetLibrary();
    }

    // Returns copies in the order of the record, so the size taken before a call is the position
    // of the first request that call makes.
    std::vector<sim::Event> Requests(const std::string& subject) const {
        std::vector<sim::Event> found;
        for (const auto& event : m_.GetRecord().OfKind("tovi_request")) {
            if (event.subject == subject) found.push_back(event);
        }
        return found;
    }
    // The n-th DMA allocation from now on fails (counting from 1).
    void FailDmaAllocation(uint64_t n) { driver_->FailDmaAllocationsFrom(Requests(kDmaAllocation).size() + n); }

    // Only texts beginning with _Tovi are kept, the prefix of the pool's own messages. Other lines
    // written under the same debug mask would otherwise upset the comparison.
    std::vector<std::string> PoolLines() {
        std::vector<std::string> texts;
        for (const auto& [mask, text] : tovi_api_test::Lines(log_.Content())) {
            if (text.rfind("_Tovi", 0) == 0) texts.push_back(text);
        }
        return texts;
    }

    size_t BlocksHeld() const { return driver_->LiveBlocks() - baseline_; }
    TOVI_TX_CONTROL& Pool() { return adapter_.TxControl; }

    // The order of these members matters: the log file is added to the machine made here, and
    // adapter_ below refers to the object owned_ holds.
    sim::Machine& m_ = sim::Reset();
    sim::FileNode& log_ = m_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    std::shared_ptr<sim::ToviDriver> driver_;
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> owned_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    TOVI_ADAPTER_STRUCTURE& adapter_ = *owned_;
    size_t baseline_ = 0;
};

// Asks for 20 buffers while a chosen DMA allocation fails, on both sides of the minimum of 8. A
// failure at the 8th leaves 7, which are given back; a failure at the 9th leaves 8, which are
// kept.
TEST_F(DriverPoolTest, AFailedAllocationKeepsEightOrMoreBuffersAndGivesBackFewer) {
    struct Case {
        uint64_t failing;  // 0: none
        TOVI_STATUS status;
        UINT32 kept;
        std::vector<std::string> lines;
    };
    const std::string failed = "_ToviAllocateTransmitBuffers: Buffer allocation Failed\n";
    const std::string freeing = "_ToviFreeTransmitBuffers Freeing TX buffers.\n";
    const std::vector<Case> cases = {
        {0, 0, 20, {}},
        {1, kResourceAllocationFailed, 0, {failed, freeing}},
        {8, kResourceAllocationFailed, 0, {failed, freeing}},
        {9,
         kAllocatedLess,
         8,
         {failed, "_ToviAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated 8 buffers\n"}},
        {10,
         kAllocatedLess,
         9,
         {failed, "_ToviAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated 9 buffers\n"}},
        {12,
         kAllocatedLess,
         11,
         {failed, "_ToviAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated 11 buffers\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // Each case starts without a pool, and this free runs with the debug mask off. A freeing
        // line in the log can then come only from an allocation that gave up.
        _ToviFreeTransmitBuffers(&adapter_);
        driver_->FailDmaAllocationsFrom(0);
        if (c.failing != 0) FailDmaAllocation(c.failing);
        const size_t fills = Requests(kKMemset).size();
        // Stale values for the call to deal with: Index must become 0 in each case, while Size
        // must stay 0 when no pool is left.
        Pool().Index = 7;
        Pool().Size = 0;
        ToviEnableDebugPrint(TOVI_DEBUG_DMA);
        log_.Content().clear();

        EXPECT_EQ(_ToviAllocateTransmitBuffers(&adapter_, 20, 0x600, 64), c.status);
        ToviEnableDebugPrint(0);
        EXPECT_EQ(Pool().Count, c.kept);
        EXPECT_EQ(Pool().Index, 0u);
        EXPECT_EQ(BlocksHeld(), c.kept);
        EXPECT_EQ(Pool().Buffers == nullptr, c.kept == 0);
        EXPECT_EQ(PoolLines(), c.lines);

        // Each kept buffer is the driver's, zeroed over its whole size, free and unowned.
        std::set<UINT64> physical;
        for (UINT32 i = 0; i < Pool().Count; ++i) {
            const TOVI_TX_BUFFER& b = Pool().Buffers[i];
            EXPECT_NE(b.VirtualAddress, nullptr);
            EXPECT_GE(b.PhysicalAddress, sim::ToviDriver::kFirstBlockAddress);
            EXPECT_EQ(b.UseCount, 0u);
            EXPECT_EQ(b.OwnedByQueuePlusOne, 0u);
            physical.insert(b.PhysicalAddress);
        }
        // The set drops duplicates, so its size equals the number of buffers only if no two share
        // a physical address.
        EXPECT_EQ(physical.size(), c.kept);
        const std::vector<sim::Event> zeroed = Requests(kKMemset);
        // Each buffer is filled as soon as it is obtained, so buffers given back later count too:
        // a failure at the 8th allocation shows 7 fills with none kept.
        ASSERT_EQ(zeroed.size() - fills, c.failing == 0 ? 20u : c.failing - 1);
        for (size_t i = fills; i < zeroed.size(); ++i) EXPECT_EQ(le::Read64Or(zeroed[i].data, kRequestLength), 0x600u);
        EXPECT_EQ(Pool().Size, c.kept != 0 ? 0x600u : 0u);
    }
}

TEST_F(DriverPoolTest, ASecondAllocationOverALivePoolLeavesOnlyTheNewPoolsBlocks) {
    ASSERT_EQ(_ToviAllocateTransmitBuffers(&adapter_, 10, 0x100, 16), 0u);
    // Attached by hand so that the next allocation has a burst record to free. Finding the pointer
    // null afterwards shows that the old pool went through the whole free.
    auto* blast = static_cast<TOVI_BLAST_INFO*>(ToviAllocateMemory(sizeof(TOVI_BLAST_INFO)));
    ASSERT_NE(blast, nullptr);
    Pool().BlastAllocInfo = blast;

    // A longer pool than the first: the old record array cannot hold it.
    EXPECT_EQ(_ToviAllocateTransmitBuffers(&adapter_, 12, 0x200, 16), 0u);
    EXPECT_EQ(Pool().Count, 12u);
    EXPECT_EQ(Pool().Size, 0x200u);
    // Had the first pool's blocks been left behind, the driver would hold 22 here.
    EXPECT_EQ(BlocksHeld(), 12u);
    EXPECT_EQ(Pool().BlastAllocInfo, nullptr);

    // And a shorter one.
    EXPECT_EQ(_ToviAllocateTransmitBuffers(&adapter_, 3, 0x80, 16), 0u);
    // Three is below the minimum of 8, but it is all that was asked for, so the pool stands.
    EXPECT_EQ(BlocksHeld(), 3u);
    EXPECT_EQ(_ToviGetTransmitBufferCount(&adapter_), 3u);
}

TEST_F(DriverPoolTest, ARecordArrayThatCannotBeMadeLeavesTheLivePoolAsItWas) {
    ASSERT_EQ(_ToviAllocateTransmitBuffers(&adapter_, 9, 0x100, 16), 0u);
    const TOVI_TX_CONTROL before = Pool();
    const size_t requests = m_.GetRecord().Count("tovi_request");

    // 24-byte records: 0x0AAAAAAB of them no longer fit 32 bits of bytes.
    static_assert(sizeof(TOVI_TX_BUFFER) == 24);
    // This is the smallest count refused for its size: one record fewer needs 0xFFFFFFF0 bytes,
    // which still fits.
    EXPECT_EQ(_ToviAllocateTransmitBuffers(&adapter_, 0x0AAAAAAB, 0x100, 16), kResourceAllocationFailed);
    // With 0 the very next heap allocation fails, which reaches the other early return, the one
    // for a null array.
    os_i_testing::FailHeapAllocationsAfter(0);
    EXPECT_EQ(_ToviAllocateTransmitBuffers(&adapter_, 4, 0x100, 16), kResourceAllocationFailed);
    os_i_testing::FailHeapAllocationsAfter(-1);

    EXPECT_EQ(Pool().Buffers, before.Buffers);
    EXPECT_EQ(Pool().Count, 9u);
    EXPECT_EQ(BlocksHeld(), 9u);
    // An unchanged number of requests shows that the driver was asked neither to free a block nor
    // to allocate one.
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), requests);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kResourceAllocationFailed), "Resource allocation failed");
    EXPECT_STREQ(ToviGetStatusCodeDescription(kAllocatedLess),
                 "Resource allocation succeeded but allocated less than requested.");
}

TEST_F(DriverPoolTest, TheFreeGivesBackEveryBufferAndTheBurstRecordAndIsHarmlessTwice) {
    ASSERT_EQ(_ToviAllocateTransmitBuffers(&adapter_, 8, 0x100, 16), 0u);
    // A nonzero Index makes its return to 0 visible, since the allocation has just left it at 0.
    Pool().Index = 5;
    Pool().BlastAllocInfo = static_cast<TOVI_BLAST_INFO*>(ToviAllocateMemory(sizeof(TOVI_BLAST_INFO)));
    EXPECT_EQ(_ToviFreeTransmitBuffers(&adapter_), 0u);
    EXPECT_EQ(BlocksHeld(), 0u);
    EXPECT_EQ(Pool().Buffers, nullptr);
    EXPECT_EQ(Pool().BlastAllocInfo, nullptr);
    EXPECT_EQ(Pool().Count, 0u);
    EXPECT_EQ(Pool().Index, 0u);
    // The second call finds both pointers null and so has nothing to give back.
    EXPECT_EQ(_ToviFreeTransmitBuffers(&adapter_), 0u);
}

// ---- descriptors through the driver -------------------------------------------------------

TEST_F(DriverPoolTest, WithoutUserMappingDescriptorsAreCopiedThroughTheDriverBySize) {
    UINT64 physical = 0;
    auto* ring = static_cast<UINT8*>(ToviAllocateDeviceDmaMemory(&adapter_, 64, 16, &physical));
    ASSERT_NE(ring, nullptr);
    std::array<UINT8, 32> pattern{};
    // The 32 bytes run from 0xA0 to 0xBF without repeating, so a copy from a wrong offset cannot
    // match.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<UINT8>(0xA0 + i);
    ToviUtoKMemcpy(ring, pattern.data(), pattern.size());

    // Kinds 0 to 5 cross the limit at 4 from both sides.
    for (UINT32 kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        const size_t bytes = kind < 4 ? 16 : 32;
        const size_t fetches = Requests(kKtoU).size();
        // Three descriptors make 48 bytes, so even after a 32-byte copy the next byte lies inside
        // the array. That byte must keep its 0xEE, a value the pattern does not contain, which
        // shows that the copy stopped in time.
        std::array<TOVI_GENERIC_DESCRIPTOR, 3> local{};
        std::memset(local.data(), 0xEE, sizeof local);

        // Direct access is asked for, yet the local copy comes back, because the rings are not
        // mapped in this test.
        EXPECT_EQ(_ToviFetchGenericDescriptor(ring, local.data(), kind, TRUE), local.data());
        const std::vector<sim::Event> copies = Requests(kKtoU);
        ASSERT_EQ(copies.size(), fetches + 1);
        EXPECT_EQ(le::Read64Or(copies.back().data, kRequestLength), bytes);
        const auto* copied = reinterpret_cast<const UINT8*>(local.data());
        EXPECT_EQ(std::memcmp(copied, pattern.data(), bytes), 0);
        EXPECT_EQ(copied[bytes], 0xEE);

        // Back to the ring: the same number of bytes.
        const size_t returns = Requests(kUtoK).size();
        // The value differs in each round, from 0x11111111 for kind 0 to 0x66666666 for kind 5, so
        // one left over from an earlier round cannot pass.
        local[0].LowPart.LowDword = 0x11111111 * (kind + 1);
        _ToviReturnGenericDescriptor(ring, local.data(), kind, TRUE);
        const std::vector<sim::Event> back = Requests(kUtoK);
        ASSERT_EQ(back.size(), returns + 1);
        EXPECT_EQ(le::Read64Or(back.back().data, kRequestLength), bytes);
        TOVI_GENERIC_DESCRIPTOR check{};
        // This read is itself a request of the kind counted for fetches, which is why that count
        // is taken anew at the top of each round.
        ToviKtoUMemcpy(&check, ring, sizeof check);
        EXPECT_EQ(check.LowPart.LowDword, 0x11111111u * (kind + 1));
        // Restores the bytes the next kind's fetch is compared with.
        ToviUtoKMemcpy(ring, pattern.data(), pattern.size());
    }
    // The pool does not know this block, so its free would leave it, and the tear-down would then
    // find one block above the baseline.
    ToviFreeDeviceDmaMemory(&adapter_, ring);
}

TEST_F(DriverPoolTest, WithUserMappingDirectAccessWorksOnTheRingSlotAndCopiesNothing) {
    // A fatal failure inside a helper only leaves the helper; this wrapper ends the test as well,
    // instead of letting it go on without the mapping.
    ASSERT_NO_FATAL_FAILURE(tovi_test::EnterMappingMode(m_));
    // The destructor switches the mapping off however the test body ends, and does so before the
    // tear-down frees anything.
    struct LeaveMapping {
        ~LeaveMapping() { ToviDisableMapMemoryToUserSpace(); }
    } leave;
    // Ordinary memory can serve as the ring here, because direct access hands the pointer back
    // without asking the driver.
    std::array<TOVI_GENERIC_DESCRIPTOR, 2> slot{};
    TOVI_GENERIC_DESCRIPTOR local{};
    // Counted after the mapping is set up, so requests made while entering that mode do not
    // disturb the comparison.
    const size_t requests = m_.GetRecord().Count("tovi_request");
    for (UINT32 kind : {0u, 4u}) {
        EXPECT_EQ(_ToviFetchGenericDescriptor(slot.data(), &local, kind, TRUE), slot.data());
        // The slot is changed while the local record stays zero. A return that still copied would
        // overwrite this value with zeros.
        slot[0].HighPart.QuadWord = 0x1122334455667788;
        _ToviReturnGenericDescriptor(slot.data(), &local, kind, TRUE);
        EXPECT_EQ(slot[0].HighPart.QuadWord, 0x1122334455667788u);
    }
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), requests);
    EXPECT_EQ(local.LowPart.QuadWord, 0u);
}

// ---- hand-out rules over a pool laid out by hand -------------------------------------------

class HandOutTest : public testing::Test {
protected:
    HandOutTest() { ResetLibrary(); }
    ~HandOutTest() override { ResetLibrary(); }

    // A pool of `count` free buffers (the records only: nothing is allocated).
    void Lay(UINT32 count) {
        // The vector owns the records, so the pool's free must not run on this adapter: it would
        // hand the vector's memory to the library's own release.
        buffers_.assign(count, TOVI_TX_BUFFER{});
        // An empty pool is laid out as a null array, the state the library's free leaves behind.
        adapter_.TxControl.Buffers = buffers_.empty() ? nullptr : buffers_.data();
        adapter_.TxControl.Count = count;
        adapter_.TxControl.Index = 0;
    }
    UINT32 Next(UINT32 queue) { return _ToviGetNextAvailableTransmitBuffer(h_, queue); }
    // The index is passed by value, so what the release writes back is lost; tests that check the
    // written index call the library function directly.
    BOOLEAN Release(UINT32 index, UINT32 queue) { return _ToviReleaseTransmitBufferAt(h_, &index, queue); }

    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> owned_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    TOVI_ADAPTER_STRUCTURE& adapter_ = *owned_;
    TOVI_ADAPTER_HANDLE h_ = owned_.get();
    std::vector<TOVI_TX_BUFFER> buffers_;
};

TEST_F(HandOutTest, AllInUseAnswersNoneAndOneReleaseMakesItFoundAgain) {
    Lay(3);
    EXPECT_EQ(Next(2), 0u);
    EXPECT_EQ(Next(2), 1u);
    EXPECT_EQ(Next(5), 2u);
    // Three hand-outs from a pool of three bring the index round to its start, and the next call
    // searches all three records in vain.
    EXPECT_EQ(adapter_.TxControl.Index, 0u);
    EXPECT_EQ(Next(2), kNone);
    EXPECT_EQ(_ToviGetTransmitBufferCount(h_), 0u);

    UINT32 index = 1;
    EXPECT_EQ(_ToviReleaseTransmitBufferAt(h_, &index, 2), FALSE);
    EXPECT_EQ(index, kNone);
    EXPECT_EQ(_ToviGetTransmitBufferCount(h_), 1u);
    // The search starts at buffer 0, still in use, and moves on to the released one. Its mark
    // becomes 8 for queue 7, while buffer 2 keeps 6 for queue 5.
    EXPECT_EQ(Next(7), 1u);
    EXPECT_EQ(buffers_[1].OwnedByQueuePlusOne, 8u);
    EXPECT_EQ(buffers_[2].OwnedByQueuePlusOne, 6u);

    Lay(0);
    EXPECT_EQ(Next(0), kNone);
    EXPECT_EQ(_ToviGetTransmitBufferCount(h_), 0u);
}

TEST_F(HandOutTest, TheIndexMovesOnePerHandOutWhateverTheSearchCovered) {
    Lay(4);
    // With buffer 0 busy the first search answers 1 and moves the index to 1. The second starts
    // there, finds that buffer taken, answers 2 and moves the index to 2.
    buffers_[0].UseCount = 1;
    EXPECT_EQ(Next(0), 1u);
    EXPECT_EQ(Next(0), 2u);
    EXPECT_EQ(adapter_.TxControl.Index, 2u);

    // From the last buffer the search wraps to the first, and so does the index.
    buffers_ = {{}, {}, {}, {}};
    buffers_[1].UseCount = 1;
    // Buffers 1 and 3 are busy. From 3 the search wraps to 0, and the index goes from 3 back to 0.
    // The next search passes 0 and 1, answers 2 and leaves the index at 1.
    adapter_.TxControl.Index = 3;
    buffers_[3].UseCount = 1;
    EXPECT_EQ(Next(0), 0u);
    EXPECT_EQ(adapter_.TxControl.Index, 0u);
    EXPECT_EQ(Next(0), 2u);
    EXPECT_EQ(adapter_.TxControl.Index, 1u);
}

TEST_F(HandOutTest, ABufferHeldTwiceAndReleasedOnceHasNoOwnerAndStaysInUseUntilAReset) {
    Lay(2);
    ASSERT_EQ(Next(3), 0u);
    EXPECT_EQ(_ToviIncrementTransmitBufferReferenceAt(h_, 0, 3), 0u);
    EXPECT_EQ(buffers_[0].UseCount, 2u);

    // The first release lowers the count from 2 to 1 and clears the owner. Queue 3 no longer
    // matches the mark, so its second release is refused and the count stays at 1.
    EXPECT_EQ(Release(0, 3), FALSE);
    EXPECT_EQ(buffers_[0].UseCount, 1u);
    EXPECT_EQ(buffers_[0].OwnedByQueuePlusOne, 0u);
    EXPECT_EQ(Release(0, 3), TRUE);
    EXPECT_EQ(buffers_[0].UseCount, 1u);
    EXPECT_EQ(Next(3), 1u);
    EXPECT_EQ(Next(3), kNone);

    // The two hand-outs have brought the index back to 0, so it is moved by hand to make the
    // reset's rewind visible.
    adapter_.TxControl.Index = 1;
    EXPECT_EQ(_ToviResetAllTransmitBuffers(h_), 0u);
    EXPECT_EQ(adapter_.TxControl.Index, 0u);
    for (const TOVI_TX_BUFFER& b : buffers_) {
        EXPECT_EQ(b.UseCount, 0u);
        EXPECT_EQ(b.OwnedByQueuePlusOne, 0u);
    }
    EXPECT_EQ(_ToviGetTransmitBufferCount(h_), 2u);
}

TEST_F(HandOutTest, AReferenceOrReleaseByAnotherQueueOrOutOfRangeChangesNothing) {
    Lay(3);
    ASSERT_EQ(Next(1), 0u);
    // A copy of the records, against which the use counts and owners are compared after all the
    // refused calls.
    const std::vector<TOVI_TX_BUFFER> before = buffers_;
    const auto unchanged = [&] {
        for (size_t i = 0; i < buffers_.size(); ++i) {
            EXPECT_EQ(buffers_[i].UseCount, before[i].UseCount) << i;
            EXPECT_EQ(buffers_[i].OwnedByQueuePlusOne, before[i].OwnedByQueuePlusOne) << i;
        }
    };
    EXPECT_EQ(_ToviIncrementTransmitBufferReferenceAt(h_, 0, 0), 1u);  // owner is queue 1
    EXPECT_EQ(_ToviIncrementTransmitBufferReferenceAt(h_, 1, 0), 1u);  // free: no owner
    EXPECT_EQ(_ToviIncrementTransmitBufferReferenceAt(h_, 3, 1), 1u);
    // Three reasons for a refusal: buffer 0 belongs to queue 1 and not 2, index 3 lies just past
    // the end, and 0xFFFFFFFF is the value that stands for no buffer. The caller's index must
    // survive each of them.
    for (UINT32 index : {0u, 3u, 0xFFFFFFFFu}) {
        UINT32 kept = index;
        EXPECT_EQ(_ToviReleaseTransmitBufferAt(h_, &kept, 2), TRUE);
        EXPECT_EQ(kept, index);
    }
    EXPECT_EQ(_ToviReleaseTransmitBufferAt(h_, nullptr, 1), TRUE);
    unchanged();

    Lay(0);
    // With no records index 0 is already out of range, so the call is refused before an owner is
    // read, whatever the queue.
    EXPECT_EQ(_ToviIncrementTransmitBufferReferenceAt(h_, 0, 0xFFFFFFFF), 1u);
    EXPECT_EQ(Release(0, 0xFFFFFFFF), TRUE);
}

TEST_F(HandOutTest, AResetOfAnEmptyPoolAsksForAStartedAdapter) {
    Lay(0);
    // Set by hand to show that the index is rewound although the call fails.
    adapter_.TxControl.Index = 4;
    EXPECT_EQ(_ToviResetAllTransmitBuffers(h_), kAdapterStartRequired);
    EXPECT_EQ(adapter_.TxControl.Index, 0u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kAdapterStartRequired), "Adapter start required for this operation");
}

// ---- counts of a queue -------------------------------------------------------------------------

class QueueCountTest : public tovi_api_test::LiveAdapterTest {
protected:
    using DescriptorSlot =
        tovi_test_module::SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetTransmitDescriptorCountOnQueue>;

    void Lay(UINT32 count, UINT32 busy) {
        buffers_.assign(count, TOVI_TX_BUFFER{});
        // The first `busy` records are marked in use, so count minus busy are free; busy must not
        // exceed count. The owner can stay 0, since the free count looks only at UseCount.
        for (UINT32 i = 0; i < busy; ++i) buffers_[i].UseCount = 1;
        adapter_.TxControl.Buffers = buffers_.data();
        adapter_.TxControl.Count = count;
    }
    std::vector<TOVI_TX_BUFFER> buffers_;
};

TEST_F(QueueCountTest, TheResourceCountIsTheSmallerOfFreeDescriptorsAndFreeBuffers) {
    DescriptorSlot slot(h_, 0);
    UINT32 descriptors = 0;
    // The stub reads the local variable by reference, so each case below sets the slot's answer by
    // assigning to it.
    slot.OnCall([&](TOVI_ADAPTER_HANDLE, UINT32, UINT32* count) {
        *count = descriptors;
        return TOVI_STATUS{0};
    });
    struct Case {
        UINT32 descriptors, buffers, busy, expected;
    };
    // In the first case 5 buffers less 2 busy leave 3, which is below 7 descriptors. In the second
    // the 2 descriptors are the limit, and in the last two one side has nothing to offer.
    for (const Case& c : std::vector<Case>{{7, 5, 2, 3}, {2, 5, 0, 2}, {9, 0, 0, 0}, {0, 4, 0, 0}}) {
        Lay(c.buffers, c.busy);
        descriptors = c.descriptors;
        // No case expects this value, so a count that was never written shows up.
        UINT32 count = 0xA5A5;
        EXPECT_EQ(_ToviGetTransmitResourceCountOnQueue(h_, 6, &count), 0u);
        EXPECT_EQ(count, c.expected) << c.descriptors << " " << c.buffers << " " << c.busy;
    }
    ASSERT_FALSE(slot.Calls().empty());
    // Element 1 of a recorded call is the queue, which must reach the slot unchanged.
    EXPECT_EQ(std::get<1>(slot.Calls().back()), 6u);
    // The query starts from 0.
    slot.OnCall([](TOVI_ADAPTER_HANDLE, UINT32, UINT32* count) { return *count == 0 ? 0u : 1u; });
    // If the caller's own variable were handed to the slot, the stub would see 0xA5A5 and answer
    // 1.
    UINT32 count = 0xA5A5;
    EXPECT_EQ(_ToviGetTransmitResourceCountOnQueue(h_, 0, &count), 0u);
}

TEST_F(QueueCountTest, AFailingOrEmptySlotLeavesTheCountAndABadHandleAnswersZero) {
    Lay(4, 0);
    UINT32 count = 0xA5A5;
    // No recorder is in place yet, so the slot is empty and both queries answer that it is not
    // implemented.
    EXPECT_EQ(_ToviGetTransmitDescriptorCountOnQueue(h_, 0, &count), kNotImplemented);
    EXPECT_EQ(_ToviGetTransmitResourceCountOnQueue(h_, 0, &count), kNotImplemented);
    EXPECT_EQ(count, 0xA5A5u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNotImplemented), "Not Implemented");
    {
        DescriptorSlot slot(h_, kHardwareFailure);
        EXPECT_EQ(_ToviGetTransmitDescriptorCountOnQueue(h_, 1, &count), kHardwareFailure);
        EXPECT_EQ(_ToviGetTransmitResourceCountOnQueue(h_, 1, &count), kHardwareFailure);
        EXPECT_EQ(count, 0xA5A5u);
    }

    // A stale handle's pool is not read: this one would fault.
    stale_->TxControl.Buffers = reinterpret_cast<TOVI_TX_BUFFER*>(alignof(TOVI_TX_BUFFER));
    // A nonzero count makes the range non-empty, so a scan of it would really read the bad
    // address.
    stale_->TxControl.Count = 16;
    // The recorder would answer 3, so a call that got through would show in the status as well as
    // in the list of calls.
    DescriptorSlot stale(bad_, 3);
    EXPECT_EQ(_ToviGetTransmitDescriptorCountOnQueue(bad_, 0, &count), 0u);
    EXPECT_EQ(count, 0xA5A5u);
    EXPECT_EQ(_ToviGetTransmitResourceCountOnQueue(bad_, 0, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(stale.Calls().empty());
    // Clears the invalid pointer so that nothing later in the test can follow it.
    stale_->TxControl = {};

    // With a null Count the answer depends on which test comes first: a dead handle is recognised
    // before the pointer is looked at and gives 0, while a live one goes on to the pointer and
    // gives 1.
    EXPECT_EQ(_ToviGetTransmitDescriptorCountOnQueue(bad_, 0, nullptr), 0u);
    EXPECT_EQ(_ToviGetTransmitResourceCountOnQueue(bad_, 0, nullptr), 0u);
    EXPECT_EQ(_ToviGetTransmitDescriptorCountOnQueue(h_, 0, nullptr), 1u);
    EXPECT_EQ(_ToviGetTransmitResourceCountOnQueue(h_, 0, nullptr), 1u);
}

// ---- debug print -----------------------------------------------------------------------------

class DescriptorPrintTest : public tovi_api_test::LiveAdapterTest {};

TEST_F(DescriptorPrintTest, TwoOrFourLinesOfDwordsByKind) {
    std::array<TOVI_GENERIC_DESCRIPTOR, 2> d{};
    // The dwords differ from one another, so an exchanged half or a wrong record would show. The
    // low dword is the lower half of the number, as on a little-endian machine.
    d[0].LowPart.QuadWord = 0x0000000200000001;
    d[0].HighPart.QuadWord = 0x0000000400000003;
    d[1].LowPart.QuadWord = 0x0000000600000005;
    d[1].HighPart.QuadWord = 0xDEADBEEF0000ABCD;
    ToviEnableDebugPrint(TOVI_DEBUG_DATA_PATH);
    // Kinds 3 and 4 lie on either side of the limit: the first prints two lines from one record,
    // the second four lines from two.
    _ToviDebugPrintDescriptor(d.data(), 3);
    _ToviDebugPrintDescriptor(d.data(), 4);
    ToviEnableDebugPrint(TOVI_DEBUG_DMA);
    _ToviDebugPrintDescriptor(d.data(), 0);  // another category: nothing
    _ToviDebugPrintDescriptor(nullptr, 4);
    const std::vector<tovi_api_test::Line> expected = {
        {0x20, " LowPart.LowDword:\t00000001 LowPart.HighDword:\t00000002\n"},
        {0x20, " HighPart.LowDword:\t00000003 HighPart.HighDword:\t00000004\n"},
        {0x20, " PartOne.LowDword:\t00000001 LowPart.HighDword:\t00000002\n"},
        {0x20, " PartTwo.LowDword:\t00000003 HighPart.HighDword:\t00000004\n"},
        {0x20, " PartThree.LowDword:\t00000005 PartThree.HighDword:\t00000006\n"},
        {0x20, " PartFour.LowDword:\t0000ABCD PartFour.HighDword:\tDEADBEEF\n"},
    };
    // The six lines come from the first two calls, so equality also shows that the later two added
    // nothing.
    EXPECT_EQ(LogLines(), expected);
    // The swap leaves the descriptor as it is, in this byte order.
    EXPECT_EQ(_ToviSwapGenericDescriptor(d.data(), 4), d.data());
    EXPECT_EQ(d[1].HighPart.HighDword, 0xDEADBEEFu);
}

}  // namespace
