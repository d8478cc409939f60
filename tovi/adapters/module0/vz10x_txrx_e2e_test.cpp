// Module 0's data path against a bundled VZ121 with descriptor rings, through the library alone: a frame sent on
// queue 0 reaches the wire, comes back through MAC loopback and is received with its bytes, and release gives every
// ring back to the driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT32 kInitFlags = 0x80000000;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kRctlLoopbackBits = 0x000000C0;
constexpr UINT32 kRctlMacLoopback = 0x00000040;
constexpr char kDmaAllocation[] = "0x804/10";
constexpr char kDmaFree[] = "0x804/11";

// The base class brings up the simulated machine described by the named file, and its record of
// events and requests is what the tests check against.
class Vz10xTxRxEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Vz10xTxRxEndToEnd() : BundledMachineTest("gbe-module0-loop.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        // Standard output is captured while the library initializes and the text is then dropped,
        // so startup messages stay out of the test log.
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }

    // Copies the data of each recorded event of one kind, in record order, so the result compares
    // directly with a list of sent frames.
    std::vector<std::vector<uint8_t>> Frames(const char* kind) const {
        std::vector<std::vector<uint8_t>> frames;
        for (const sim::Event& event : machine_->GetRecord().OfKind(kind)) frames.push_back(event.data);
        return frames;
    }
};

TEST_F(Vz10xTxRxEndToEnd, AFrameSentIsLoopedBackAndReceivedThenReleaseFreesEveryRing) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &handle, kInitFlags), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetMacType(handle), 60u);
    ASSERT_EQ(ToviStartAdapter(handle), TOVI_SUCCESS);
    ASSERT_EQ(ToviSetTransmitUnit(handle, TRUE), TOVI_SUCCESS);
    ASSERT_EQ(ToviSetReceiveUnit(handle, TRUE), TOVI_SUCCESS);
    UINT32 rctl = 0;
    ASSERT_EQ(ToviReadMacRegister32(handle, kRctl, &rctl), TOVI_SUCCESS);
    // Only bits 6 and 7 are replaced, giving 01. The rest is written back as just read, so this
    // has to follow the calls that start the adapter and its units.
    ASSERT_EQ(ToviWriteMacRegister32(handle, kRctl, (rctl & ~kRctlLoopbackBits) | kRctlMacLoopback), TOVI_SUCCESS);

    std::vector<UINT8> first(64);
    // The first frame holds 0x10 to 0x4F and the second 0x80 to 0xBF. They share no byte value, so
    // swapped or mixed frames cannot compare equal.
    std::iota(first.begin(), first.end(), UINT8{0x10});
    ASSERT_EQ(ToviTransmitDataOnQueue(handle, 0, first.data(), 64, nullptr), TOVI_SUCCESS);
    std::vector<UINT8> second(64);
    std::iota(second.begin(), second.end(), UINT8{0x80});
    // The comparison that follows does not wait, so it relies on both frames having left by the
    // time this confirming send returns.
    ASSERT_EQ(ToviTransmitDataOnQueueAndConfirm(handle, 0, second.data(), 64, 100, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(Frames("gbe_dma_transmit"), (std::vector<std::vector<uint8_t>>{first, second}));

    for (const std::vector<UINT8>& sent : {first, second}) {
        std::vector<UINT8> received(128, 0);
        // The length goes in as the buffer's capacity, 128, and comes back as the frame's size,
        // 64, so it is set again for each receive.
        UINT32 length = 128;
        UINT32 status = 0;
        ASSERT_EQ(ToviReceiveDataOnQueue(handle, 0, received.data(), &length, &status), TOVI_SUCCESS);
        ASSERT_EQ(length, 64u);
        received.resize(length);
        EXPECT_EQ(received, sent);
        EXPECT_EQ(status & 1u, 1u);
    }
    UINT32 length = 128;
    std::vector<UINT8> none(128);
    // Both frames have been taken, so a third receive must give this code and not an old frame
    // again.
    EXPECT_EQ(ToviReceiveDataOnQueue(handle, 0, none.data(), &length, nullptr), 0xC86A2014u);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    // Without this check the equality below would also hold if nothing had ever been allocated.
    EXPECT_GT(RequestCount(kDmaAllocation), 0u);
    EXPECT_EQ(RequestCount(kDmaFree), RequestCount(kDmaAllocation));
}

}  // namespace
