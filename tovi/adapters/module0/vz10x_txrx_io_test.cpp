// Module 0's transmit and receive operations against the simulated controller's descriptor rings ("dma"): counts,
// posting, confirmation, loading and releasing packets, receiving and re-arming, and the statistics registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_dma.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/devicegen_i_registers.h"

namespace {

constexpr TOVI_STATUS kInvalidParameter = 1;
constexpr TOVI_STATUS kUnavailable = 0xC86A2014;
constexpr TOVI_STATUS kHardwareFailure = 0xC86A2019;
constexpr TOVI_STATUS kTimedOut = 0xC86A2024;
constexpr TOVI_STATUS kHeadWritebackFailed = 0xC86A2027;
constexpr UINT32 kNoBuffer = 0xFFFFFFFF;
constexpr UINT32 kBufferBytes = 16384;

constexpr UINT32 kTxHead = 0x3810;
constexpr UINT32 kTxTail = 0x3818;
constexpr UINT32 kRxHead = 0x2810;
constexpr UINT32 kRxTail = 0x2818;
constexpr char kKernelToUserCopy[] = "0x801/49";

std::vector<UINT8> Frame(size_t bytes, UINT8 first) {
    std::vector<UINT8> frame(bytes);
    std::iota(frame.begin(), frame.end(), first);
    return frame;
}

std::array<UINT32, 4> Dwords(const TOVI_GENERIC_DESCRIPTOR& d) {
    return {d.LowPart.LowDword, d.LowPart.HighDword, d.HighPart.LowDword, d.HighPart.HighDword};
}

// A VZ121 with its rings from start, both units on and the "dma" part under it.
class Vz10xTxRxIoTest : public vz10x_test::Vz10xAdapterTest {
protected:
    void Start(const std::string& dma = "{}") {
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, R"({"dma": )" + dma + "}", 0x80000000), TOVI_SUCCESS);
        ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
        ASSERT_EQ(ToviSetTransmitUnit(h_, TRUE), TOVI_SUCCESS);
        ASSERT_EQ(ToviSetReceiveUnit(h_, TRUE), TOVI_SUCCESS);
        dma_ = sim::gbe::FindDma(*gbe_);
        ASSERT_NE(dma_, nullptr);
        ToviEnableDebugPrint(0xFFFFFFFF & ~(TOVI_DEBUG_REGISTER_READ | TOVI_DEBUG_REGISTER_WRITE));
        Forget();
    }
    void TearDown() override {
        Close();
        EXPECT_EQ(driver_->LiveBlocks(), 0u) << "release leaves DMA memory";
    }
    TOVI_KEVRA_INTERFACE& Interface() { return *static_cast<TOVI_KEVRA_INTERFACE*>(Adapter().AdapterInterface); }
    _KEVRA_TX_CONTROL_STRUCT& Tx(UINT32 q = 0) { return Interface().TxControl[q]; }
    _KEVRA_RX_CONTROL_STRUCT& Rx(UINT32 q = 0) { return Interface().RxControl[q]; }

    // Transmit queue 0 with a ring of `count` descriptors, set up again.
    void TxRingOf(UINT32 count) {
        ASSERT_EQ(_ToviVz10xFreeTransmitResourcesPerQueue(h_, &Tx()), TOVI_SUCCESS);
        ASSERT_EQ(_ToviVz10xAllocateTransmitResourcesPerQueue(h_, count, nullptr, &Tx()), TOVI_SUCCESS);
        _ToviVz10xSetupTransmitStructuresPerQueue(h_, &Tx(), 0);
    }
    void Method(TOVI_RESOURCE_METHOD method, BOOLEAN transmit = TRUE) {
        ASSERT_EQ(_ToviVz10xSetResourceCalculationMethod(h_, method, transmit), TOVI_SUCCESS);
    }
    UINT32 Reg(UINT32 offset) { return _ToviReadMacReg(h_, offset); }
    void SetReg(UINT32 offset, UINT32 value) { ASSERT_EQ(ToviWriteMacRegister32(h_, offset, value), TOVI_SUCCESS); }
    UINT32 FreeBuffers() { return _ToviGetTransmitBufferCount(h_); }

    TOVI_STATUS Send(std::vector<UINT8> frame, UINT32* flags = nullptr) {
        return _ToviVz10xTransmitDataOnQueue(h_, 0, frame.data(), static_cast<UINT32>(frame.size()), flags);
    }
    std::array<UINT32, 4> InRing(const TOVI_GENERIC_DESCRIPTOR* ring, UINT32 index) {
        TOVI_GENERIC_DESCRIPTOR copy{};
        ToviKtoUMemcpy(&copy, &ring[index], sizeof copy);
        return Dwords(copy);
    }
    // Copies from the driver's memory that began inside [first, first + bytes).
    size_t CopiesFrom(const void* first, size_t bytes) const {
        const auto low = reinterpret_cast<uint64_t>(first);
        size_t n = 0;
        for (const sim::Event& event : machine_.GetRecord().OfKind("tovi_request")) {
            if (event.subject != kKernelToUserCopy) continue;
            const uint64_t source = le::Read64Or(event.data, 16, 0);
            n += source >= low && source < low + bytes ? 1 : 0;
        }
        return n;
    }
    size_t RingReads(const _KEVRA_TX_CONTROL_STRUCT& record) const {
        return CopiesFrom(record.TxDescVirtual, record.TxDescCount * sizeof(TOVI_GENERIC_DESCRIPTOR));
    }

    sim::gbe::DmaPart* dma_ = nullptr;
};

// ---- counting free transmit descriptors ---------------------------------------------------------------------

TEST_F(Vz10xTxRxIoTest, HeadTailMathOnARingOf8) {
    Start();
    TxRingOf(8);
    ASSERT_EQ(ToviSetTransmitUnit(h_, FALSE), TOVI_SUCCESS);  // heads and tails stay as written
    struct Case {
        UINT32 head;
        UINT32 tail;
        TOVI_STATUS status;
        UINT32 count;
    };
    const Case cases[] = {
        {3, 3, TOVI_SUCCESS, 7}, {4, 3, TOVI_SUCCESS, 0},     {0, 5, TOVI_SUCCESS, 2},
        {6, 1, TOVI_SUCCESS, 4}, {9, 3, kHardwareFailure, 0}, {2, 8, kHardwareFailure, 0},
    };
    for (const Case& c : cases) {
        SetReg(kTxHead, c.head);
        SetReg(kTxTail, c.tail);
        UINT32 count = 0xAAAA;
        EXPECT_EQ(_ToviVz10xGetTransmitDescriptorCountOnQueue(h_, 0, &count), c.status) << c.head << "/" << c.tail;
        EXPECT_EQ(count, c.count) << c.head << "/" << c.tail;
    }
}

TEST_F(Vz10xTxRxIoTest, PostedFramesReachTheWireAndTheCountReleasesTheirBuffers) {
    Start();
    const UINT32 pool = FreeBuffers();
    ASSERT_EQ(Send(Frame(64, 0)), TOVI_SUCCESS);
    ASSERT_EQ(Send(Frame(60, 0x40)), TOVI_SUCCESS);
    UINT32 vlan = 1u | 1u << 2 | 0x0123u << 16;
    ASSERT_EQ(Send(Frame(100, 0x80), &vlan), TOVI_SUCCESS);

    const std::vector<sim::gbe::TransmittedFrame>& sent = dma_->Transmitted();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, Frame(64, 0));
    EXPECT_EQ(sent[1].bytes, Frame(60, 0x40));
    EXPECT_EQ(sent[0].d2, 0x0B000040u);  // insert FCS, report status, end of packet, length
    EXPECT_EQ(sent[2].d2, 0x4B000064u);
    EXPECT_EQ(sent[2].d3, 0x01230000u);
    EXPECT_EQ(Tx().TxNextAvailDesc, 3u);
    EXPECT_EQ(Reg(kTxTail), 3u);
    // Each post counts first, which gave back the buffers of the frames before it.
    EXPECT_EQ(FreeBuffers(), pool - 1);
    EXPECT_EQ(Tx().BufferIndex[0], kNoBuffer);
    EXPECT_NE(Tx().BufferIndex[2], kNoBuffer);

    UINT32 count = 0;
    ASSERT_EQ(_ToviVz10xGetTransmitDescriptorCountOnQueue(h_, 0, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, Tx().TxDescCount - 1);
    EXPECT_EQ(FreeBuffers(), pool);
    for (UINT32 i = 0; i < 3; ++i) EXPECT_EQ(Tx().BufferIndex[i], kNoBuffer) << i;
}

TEST_F(Vz10xTxRxIoTest, ANonFinalDescriptorNeedsMoreThanThreeResourcesTheLastOneExactlyThree) {
    Start();
    TxRingOf(8);
    ASSERT_EQ(ToviSetTransmitUnit(h_, FALSE), TOVI_SUCCESS);
    SetReg(kTxHead, 4);  // head 4, tail 0: 3 free
    const UINT32 pool = FreeBuffers();
    UINT32 notLast = 0;
    EXPECT_EQ(Send(Frame(64, 0), &notLast), kUnavailable);
    EXPECT_EQ(Tx().TxNextAvailDesc, 0u);
    EXPECT_EQ(FreeBuffers(), pool);
    EXPECT_EQ(Tx().TxNumDescAvail, 3u);

    EXPECT_EQ(Send(Frame(64, 0)), TOVI_SUCCESS);
    EXPECT_EQ(Tx().TxNextAvailDesc, 1u);
    EXPECT_EQ(Reg(kTxTail), 1u);
    EXPECT_EQ(FreeBuffers(), pool - 1);
}

TEST_F(Vz10xTxRxIoTest, AFrameLargerThanAPoolBufferIsRefusedBeforeAnythingIsTaken) {
    Start();
    const UINT32 pool = FreeBuffers();
    Forget();
    EXPECT_EQ(Send(Frame(kBufferBytes + 1, 0)), kInvalidParameter);
    EXPECT_EQ(FreeBuffers(), pool);
    EXPECT_EQ(Tx().TxNextAvailDesc, 0u);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Send(Frame(kBufferBytes, 0)), TOVI_SUCCESS);
    ASSERT_EQ(dma_->Transmitted().size(), 1u);
    EXPECT_EQ(dma_->Transmitted()[0].bytes.size(), kBufferBytes);
}

TEST_F(Vz10xTxRxIoTest, AContextDescriptorTakesASlotButNoBufferAndTheWritebackWalkSkipsIt) {
    Start();
    TxRingOf(8);
    Method(TOVI_RESOURCE_METHOD_WRITE_BACK);
    const UINT32 pool = FreeBuffers();
    TOVI_GENERIC_DESCRIPTOR context{};
    context.LowPart.LowDword = 0x00001C14;
    context.HighPart.LowDword = 0x20200C00;
    ASSERT_EQ(_ToviVz10xTransmitDescriptorOnQueue(h_, 0, &context), TOVI_SUCCESS);
    EXPECT_EQ(Tx().TxNextAvailDesc, 1u);
    EXPECT_EQ(Tx().BufferIndex[0], kNoBuffer);
    EXPECT_EQ(FreeBuffers(), pool);
    EXPECT_EQ(InRing(Tx().TxDescVirtual, 0), (std::array<UINT32, 4>{0x00001C14, 0, 0x20200C00, 0}));
    UINT32 count = 0;
    ASSERT_EQ(_ToviVz10xGetTransmitDescriptorCountOnQueue(h_, 0, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 7u);
}

TEST_F(Vz10xTxRxIoTest, TheWritebackWalkStopsAtADescriptorNotDone) {
    Start(R"({"faults": {"never_done": true}})");
    TxRingOf(8);
    Method(TOVI_RESOURCE_METHOD_WRITE_BACK);
    ASSERT_EQ(Send(Frame(64, 0)), TOVI_SUCCESS);
    UINT32 count = 0;
    ASSERT_EQ(_ToviVz10xGetTransmitDescriptorCountOnQueue(h_, 0, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 6u);  // slots 1-7 counted, slot 0 stops the walk
    EXPECT_NE(Tx().BufferIndex[0], kNoBuffer);
    EXPECT_THAT(Traces(0x20), testing::Contains("Desc index 0 not clean, TX resources available: 7\n"));
}

TEST_F(Vz10xTxRxIoTest, AHeadWritebackWordOutOfTheRingFailsWithACountOf0) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, R"({"dma": {"faults": {"head_writeback": 64}}})", 0x80000000), TOVI_SUCCESS);
    Method(TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK);
    ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    ASSERT_EQ(ToviSetTransmitUnit(h_, TRUE), TOVI_SUCCESS);
    ASSERT_EQ(Tx().TxDescCount, 32u);
    ASSERT_EQ(Send(Frame(64, 0)), TOVI_SUCCESS);
    UINT32 count = 5;
    EXPECT_EQ(_ToviVz10xGetTransmitDescriptorCountOnQueue(h_, 0, &count), kHeadWritebackFailed);
    EXPECT_EQ(count, 0u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kHeadWritebackFailed), "Head Writeback failed");
}

// ---- confirmation ---------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxIoTest, ConfirmingWithTimeout0ReadsNoDescriptor) {
    Start(R"({"faults": {"never_done": true}})");
    ASSERT_EQ(Send(Frame(64, 0)), TOVI_SUCCESS);
    const size_t before = RingReads(Tx());
    EXPECT_EQ(_ToviVz10xConfirmTransmit(h_, &Tx(), 0, 0), kTimedOut);
    EXPECT_EQ(RingReads(Tx()), before);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kTimedOut), "Transmit packet timed out");
}

TEST_F(Vz10xTxRxIoTest, ATransmissionThatNeverCompletesTimesOutAfterItsMicroseconds) {
    Start(R"({"faults": {"never_done": true}})");
    const uint64_t start = machine_.Clock().MonotonicNs();
    std::vector<UINT8> frame = Frame(64, 0);
    EXPECT_EQ(_ToviVz10xTransmitDataOnQueueAndConfirm(h_, 0, frame.data(), 64, 50, nullptr), kTimedOut);
    EXPECT_GE(machine_.Clock().MonotonicNs() - start, 50'000u);
    EXPECT_GE(RingReads(Tx()), 50u);
    EXPECT_NE(Tx().BufferIndex[0], kNoBuffer);  // still posted
}

TEST_F(Vz10xTxRxIoTest, ACompletionAfterSomeMicrosecondsIsConfirmedWithinTheTimeoutOnly) {
    Start(R"({"faults": {"done_after_us": 20}})");
    std::vector<UINT8> frame = Frame(64, 0);
    EXPECT_EQ(_ToviVz10xTransmitDataOnQueueAndConfirm(h_, 0, frame.data(), 64, 10, nullptr), kTimedOut);
    const uint64_t start = machine_.Clock().MonotonicNs();
    EXPECT_EQ(_ToviVz10xTransmitDataOnQueueAndConfirm(h_, 0, frame.data(), 64, 100, nullptr), TOVI_SUCCESS);
    EXPECT_GE(machine_.Clock().MonotonicNs() - start, 20'000u);
    EXPECT_EQ(Tx().BufferIndex[1], kNoBuffer);
}

TEST_F(Vz10xTxRxIoTest, ConfirmingReleasesTheBufferOfTheLastPostedDescriptor) {
    for (const TOVI_RESOURCE_METHOD method : {TOVI_RESOURCE_METHOD_HEAD_TAIL, TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK}) {
        Close();
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, R"({"dma": {}})", 0x80000000), TOVI_SUCCESS);
        Method(method);
        ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
        ASSERT_EQ(ToviSetTransmitUnit(h_, TRUE), TOVI_SUCCESS);
        const UINT32 pool = FreeBuffers();
        std::vector<UINT8> frame = Frame(64, 0);
        ASSERT_EQ(_ToviVz10xTransmitDataOnQueueAndConfirm(h_, 0, frame.data(), 64, 10, nullptr), TOVI_SUCCESS)
            << method;
        EXPECT_EQ(Tx().BufferIndex[0], kNoBuffer) << method;
        EXPECT_EQ(FreeBuffers(), pool) << method;
    }
}

// ---- loading and releasing many packets -------------------------------------------------------------------------

TEST_F(Vz10xTxRxIoTest, LoadedDescriptorsShareBuffersAndCountAsFinished) {
    Start();
    TxRingOf(8);
    Method(TOVI_RESOURCE_METHOD_WRITE_BACK);
    std::vector<UINT8> packets = Frame(128, 0);
    UINT32 count = 5;
    const UINT32 pool = FreeBuffers();
    ASSERT_EQ(_ToviVz10xLoadPackets(h_, 0, packets.data(), 128, 64, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(FreeBuffers(), pool - 2);
    const UINT32 first = Tx().BufferIndex[0];
    const UINT32 second = Tx().BufferIndex[1];
    EXPECT_EQ(Tx().BufferIndex[2], first);
    EXPECT_EQ(Tx().BufferIndex[3], second);
    EXPECT_EQ(Tx().BufferIndex[4], first);
    EXPECT_EQ(ToviGetTxBuffer(h_, first)->UseCount, 3u);
    const UINT64 bus = ToviGetTxBuffer(h_, second)->PhysicalAddress;
    EXPECT_EQ(InRing(Tx().TxDescVirtual, 3),
              (std::array<UINT32, 4>{static_cast<UINT32>(bus), static_cast<UINT32>(bus >> 32), 0x0B000040, 1}));
    EXPECT_EQ(Reg(kTxTail), 0u);
    EXPECT_EQ(Tx().TxNextAvailDesc, 0u);
    EXPECT_TRUE(dma_->Transmitted().empty());

    UINT32 free = 0;
    ASSERT_EQ(_ToviVz10xGetTransmitDescriptorCountOnQueue(h_, 0, &free), TOVI_SUCCESS);
    EXPECT_EQ(free, 7u);
}

TEST_F(Vz10xTxRxIoTest, LoadingRefusesWhatItCannotDivideOrHold) {
    Start();
    std::vector<UINT8> packets = Frame(256, 0);
    struct Case {
        const char* name;
        void* data;
        UINT32 bufferSize;
        UINT32 packetSize;
        TOVI_STATUS status;
    };
    const Case cases[] = {
        {"packet size 0", packets.data(), 256, 0, kInvalidParameter},
        {"no data", nullptr, 256, 64, kInvalidParameter},
        {"packet above a pool buffer", packets.data(), 2 * kBufferBytes, kBufferBytes + 1, kInvalidParameter},
        {"buffer below one packet", packets.data(), 63, 64, kInvalidParameter},
    };
    const UINT32 pool = FreeBuffers();
    for (const Case& c : cases) {
        UINT32 count = 4;
        EXPECT_EQ(_ToviVz10xLoadPackets(h_, 0, c.data, c.bufferSize, c.packetSize, &count), c.status) << c.name;
        EXPECT_EQ(FreeBuffers(), pool) << c.name;
    }
}

TEST_F(Vz10xTxRxIoTest, TransmittingAWholeRingOfPacketsMovesTheTailOverAllButOne) {
    Start();
    TxRingOf(8);
    SetReg(0x1000, 0x00100010);  // 16 KB packet-buffer shares: packets up to 16 KB less headroom
    std::vector<UINT8> packets = Frame(128, 0);
    UINT32 count = 0xFFFFFFFF;
    ASSERT_EQ(_ToviVz10xTransmitPackets(h_, 0, packets.data(), 128, 64, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(Reg(kTxTail), 7u);
    EXPECT_EQ(Tx().TxNextAvailDesc, 7u);
    const std::vector<sim::gbe::TransmittedFrame>& sent = dma_->Transmitted();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0].bytes, Frame(64, 0));
    EXPECT_EQ(sent[1].bytes, Frame(64, 64));
    EXPECT_EQ(sent[6].bytes, Frame(64, 0));
}

TEST_F(Vz10xTxRxIoTest, ATailOutOfTheRingIsAHardwareFailure) {
    Start();
    TxRingOf(8);
    ASSERT_EQ(ToviSetTransmitUnit(h_, FALSE), TOVI_SUCCESS);
    SetReg(kTxTail, 8);
    std::vector<UINT8> packets = Frame(64, 0);
    UINT32 count = 2;
    const UINT32 pool = FreeBuffers();
    EXPECT_EQ(_ToviVz10xLoadPackets(h_, 0, packets.data(), 64, 64, &count), kHardwareFailure);
    EXPECT_EQ(FreeBuffers(), pool);
    SetReg(kTxHead, 7);  // a count of 6 from head/tail math with tail 0 ...
    SetReg(kTxTail, 0);
    count = 2;
    ASSERT_EQ(_ToviVz10xTransmitPackets(h_, 0, nullptr, 0, 64, &count), TOVI_SUCCESS);
    SetReg(kTxHead, 0);
    SetReg(kTxTail, 8);  // ... then a tail the device would run past
    EXPECT_EQ(_ToviVz10xTransmitPackets(h_, 0, nullptr, 0, 64, &count), kHardwareFailure);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kHardwareFailure), "Hardware Failure");
}

// ---- receive ------------------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxIoTest, AReceivedFrameIsCopiedWithItsStatusAndTheDescriptorGivenBack) {
    Start();
    dma_->Inject(0, Frame(64, 7));
    UINT32 done = 0;
    ASSERT_EQ(_ToviVz10xGetReceiveResourceCountOnQueue(h_, 0, &done), TOVI_SUCCESS);
    EXPECT_EQ(done, 1u);
    std::vector<UINT8> data(100, 0xEE);
    UINT32 length = 100;
    UINT32 status = 0;
    TOVI_GENERIC_DESCRIPTOR written{};
    Forget();
    ASSERT_EQ(_ToviVz10xReceiveDataAndDescriptorOnQueue(h_, 0, data.data(), &length, &status, &written), TOVI_SUCCESS);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(std::vector<UINT8>(data.begin(), data.begin() + 64), Frame(64, 7));
    EXPECT_EQ(data[64], 0xEE);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(written.HighPart.LowDword, 64u);
    EXPECT_EQ(written.HighPart.HighDword, 3u);  // done, end of packet
    // Re-armed: the buffer kept, the rest cleared; the tail on it, the next index one further.
    EXPECT_EQ(InRing(Rx().RxDescVirtual, 0),
              (std::array<UINT32, 4>{static_cast<UINT32>(Rx().RxBuffersPhysical[0]),
                                     static_cast<UINT32>(Rx().RxBuffersPhysical[0] >> 32), 0, 0}));
    EXPECT_EQ(Rx().RxDescStored[0].HighPart.HighDword, 3u);
    EXPECT_EQ(Writes(), (std::vector<vz10x_test::RegisterAccess>{{true, sim::gbe::Path::kMemory, kRxTail, 0}}));
    EXPECT_EQ(Rx().RxDescTailIndex, 1u);
    EXPECT_EQ(_ToviVz10xReceiveDataOnQueue(h_, 0, data.data(), &length, &status), kUnavailable);
    EXPECT_THAT(Traces(0x20), testing::Contains("ToviVz10xReceiveDataAndDescriptor: Resource not available\n"));
    EXPECT_EQ(Rx().RxDescTailIndex, 1u);
}

TEST_F(Vz10xTxRxIoTest, AReceiveOfLength0CopiesNothingButGivesTheDescriptorBack) {
    Start();
    dma_->Inject(0, Frame(64, 7));
    std::vector<UINT8> data(64, 0xEE);
    UINT32 length = 0;
    EXPECT_EQ(_ToviVz10xReceiveDataOnQueue(h_, 0, data.data(), &length, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data, std::vector<UINT8>(64, 0xEE));
    EXPECT_EQ(Rx().RxDescTailIndex, 1u);
    EXPECT_EQ(Reg(kRxTail), 0u);
}

TEST_F(Vz10xTxRxIoTest, ALengthBeyondTheBufferCopiesTheBufferAtMost) {
    Start(R"({"faults": {"rx_length": 20000}})");
    dma_->Inject(0, Frame(kBufferBytes, 0));
    std::vector<UINT8> data(30000, 0xEE);
    UINT32 length = 30000;
    ASSERT_EQ(_ToviVz10xReceiveDataOnQueue(h_, 0, data.data(), &length, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(length, kBufferBytes);
    EXPECT_EQ(data[kBufferBytes - 1], static_cast<UINT8>(kBufferBytes - 1));
    EXPECT_EQ(data[kBufferBytes], 0xEE);
}

TEST_F(Vz10xTxRxIoTest, TheReceiveCountByHeadAndTail) {
    Start();
    Method(TOVI_RESOURCE_METHOD_HEAD_TAIL, FALSE);
    ASSERT_EQ(ToviSetReceiveUnit(h_, FALSE), TOVI_SUCCESS);
    struct Case {
        UINT32 head;
        UINT32 tail;
        TOVI_STATUS status;
        UINT32 done;
    };
    const Case cases[] = {
        {10, 4, TOVI_SUCCESS, 6},     {4, 10, TOVI_SUCCESS, 58},    {5, 5, TOVI_SUCCESS, 64},
        {64, 5, kHardwareFailure, 0}, {5, 70, kHardwareFailure, 0},
    };
    for (const Case& c : cases) {
        SetReg(kRxHead, c.head);
        SetReg(kRxTail, c.tail);
        UINT32 done = 0xAAAA;
        EXPECT_EQ(_ToviVz10xGetReceiveResourceCountOnQueue(h_, 0, &done), c.status) << c.head << "/" << c.tail;
        EXPECT_EQ(done, c.done) << c.head << "/" << c.tail;
    }
}

// ---- absent records -----------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxIoTest, WithoutRecordsOrRingsTheQueuesAreUnavailable) {
    Start();
    std::vector<UINT8> data = Frame(64, 0);
    UINT32 count = 4;
    UINT32 length = 64;
    TOVI_GENERIC_DESCRIPTOR descriptor{};
    const auto everyOperation = [&](UINT32 q) {
        return std::vector<TOVI_STATUS>{
            _ToviVz10xGetTransmitDescriptorCountOnQueue(h_, q, &count),
            _ToviVz10xGetReceiveResourceCountOnQueue(h_, q, &count),
            _ToviVz10xTransmitDataAndDescriptorOnQueue(h_, q, data.data(), 64, nullptr, &descriptor),
            _ToviVz10xTransmitDataOnQueue(h_, q, data.data(), 64, nullptr),
            _ToviVz10xLoadPackets(h_, q, data.data(), 64, 64, &count),
            _ToviVz10xTransmitPackets(h_, q, nullptr, 64, 64, &count),
            _ToviVz10xReceiveDataOnQueue(h_, q, data.data(), &length, nullptr),
            _ToviVz10xGiveCurrentRxResourceBackToHw(h_, q),
        };
    };
    EXPECT_EQ(everyOperation(99), std::vector<TOVI_STATUS>(8, kInvalidParameter));
    EXPECT_EQ(_ToviVz10xGetCurrentTxHwBuffer(h_, 99), nullptr);
    EXPECT_EQ(_ToviVz10xGetCurrentRxHwBuffer(h_, 99), nullptr);
    EXPECT_EQ(_ToviVz10xGetCurrentRxHwBuffer(h_, 1), nullptr);  // queue 1 has no receive ring yet
    EXPECT_EQ(_ToviVz10xReceiveDataOnQueue(h_, 1, data.data(), &length, nullptr), kUnavailable);

    _KEVRA_TX_CONTROL_STRUCT* tx = Interface().TxControl;
    _KEVRA_RX_CONTROL_STRUCT* rx = Interface().RxControl;
    Interface().TxControl = nullptr;
    Interface().RxControl = nullptr;
    EXPECT_EQ(everyOperation(0), std::vector<TOVI_STATUS>(8, kUnavailable));
    EXPECT_EQ(_ToviVz10xGetCurrentTxHwBuffer(h_, 0), nullptr);
    EXPECT_EQ(_ToviVz10xGetCurrentRxHwBuffer(h_, 0), nullptr);
    Interface().TxControl = tx;
    Interface().RxControl = rx;
}

TEST_F(Vz10xTxRxIoTest, TheCurrentHardwareBuffers) {
    Start();
    EXPECT_EQ(_ToviVz10xGetCurrentTxHwBuffer(h_, 0xFFFFFFFF), nullptr);  // no buffer on the next slot
    EXPECT_EQ(_ToviVz10xGetCurrentRxHwBuffer(h_, 0xFFFFFFFF), Rx().RxBuffersVirtual[0]);
    Tx().BufferIndex[0] = 5;
    EXPECT_EQ(_ToviVz10xGetCurrentTxHwBuffer(h_, 0), ToviGetTxBuffer(h_, 5)->VirtualAddress);
    Tx().BufferIndex[0] = kNoBuffer;
    Rx().RxDescTailIndex = 3;
    EXPECT_EQ(_ToviVz10xGetCurrentRxHwBuffer(h_, 0), Rx().RxBuffersVirtual[3]);
    Rx().RxDescTailIndex = 0;
}

// ---- statistics ---------------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxIoTest, StatisticsAddTheClearOnReadCounters) {
    Start();
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 expected;
    };
    gbe_->Registers().Poke(0x40D4, 7);
    gbe_->Registers().Poke(0x40D0, 9);
    ASSERT_EQ(ToviVz10xUpdateTxRxStatistics(h_, TRUE, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(Interface().HwStats.tpt, 7u);
    EXPECT_EQ(Interface().HwStats.tpr, 0u);
    ASSERT_EQ(ToviVz10xUpdateTxRxStatistics(h_, TRUE, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(Interface().HwStats.tpt, 7u);
    EXPECT_EQ(Interface().HwStats.tpr, 9u);

    for (const Case& c : {Case{2, 3}, Case{60, 3 + 3 + 4}}) {
        Adapter().ToviMacType = c.type;
        gbe_->Registers().Poke(0x4000, 3);
        gbe_->Registers().Poke(0x4004, 4);
        EXPECT_EQ(_ToviVz10xGetHwStatFailures(h_), c.expected) << c.type;
    }
    EXPECT_EQ(Interface().HwStats.crcerrs, 6u);
    EXPECT_EQ(Interface().HwStats.algnerrc, 4u);
    Adapter().ToviMacType = 60;
}

}  // namespace
