// The gigabit controller's "vf" part: a VF's status, its statistics registers counting on and wrapping, counting
// what its "dma" part transmits and receives, the queues running without TCTL and RCTL of its own, the plain
// registers beside them and the refused descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_dma.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_vf.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::VfPart;

constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kStatus = 0x0008;
constexpr uint64_t kRctl = 0x0100;
constexpr uint64_t kTctl = 0x0400;
constexpr uint64_t kGprc = 0x0F10;
constexpr uint64_t kGptc = 0x0F14;
constexpr uint64_t kGorc = 0x0F18;
constexpr uint64_t kGotc = 0x0F34;
constexpr uint64_t kMprc = 0x0F3C;
constexpr uint64_t kRdbal = 0x2800;
constexpr uint64_t kRdlen = 0x2808;
constexpr uint64_t kRdt = 0x2818;
constexpr uint64_t kRxdctl = 0x2828;
constexpr uint64_t kTdbal = 0x3800;
constexpr uint64_t kTdlen = 0x3808;
constexpr uint64_t kTdt = 0x3818;
constexpr uint64_t kTxdctl = 0x3828;
constexpr uint32_t kQueueEnable = 1u << 25;
constexpr uint32_t kDeviceReset = 1u << 26;
// Legacy transmit d2: end of packet, insert FCS, report status.
constexpr uint32_t kLegacyLast = 0x0B000000;

// Rings and buffers in the machine's memory.
constexpr uint64_t kMemory = 0x10000000;
constexpr uint64_t kTxRing = kMemory;
constexpr uint64_t kRxRing = kMemory + 0x1000;
constexpr uint64_t kBuffers = kMemory + 0x2000;
constexpr unsigned kRing = 8;

class GbeVfTest : public sim_gbe_test::GbeFixture {
protected:
    VfPart& Bind(const std::string& options) {
        auto& gbe = BindGbe(json::parse(options));
        machine_->AddMemory(kMemory, std::vector<uint8_t>(0x10000, 0));
        auto* part = sim::gbe::FindPart<VfPart>(gbe);
        EXPECT_NE(part, nullptr);
        return *part;
    }
    void PutDescriptor(uint64_t ring, unsigned index, std::array<uint32_t, 4> d) {
        auto bytes = machine_->Memory(ring + 16 * index, 16);
        for (size_t n = 0; n < d.size(); ++n) le::Write32(bytes, 4 * n, d[n]);
    }
    // Transmit queue 0 enabled on a ring of kRing legacy descriptors; `frames` sent one descriptor each.
    void Transmit(const std::vector<uint32_t>& lengths) {
        Write32(kTdbal, static_cast<uint32_t>(kTxRing));
        Write32(kTdlen, 16 * kRing);
        Write32(kTxdctl, kQueueEnable);
        for (unsigned i = 0; i < lengths.size(); ++i) {
            PutDescriptor(kTxRing, i, {static_cast<uint32_t>(kBuffers), 0, kLegacyLast | lengths[i], 0});
        }
        Write32(kTdt, static_cast<uint32_t>(lengths.size()));
    }
    // Receive queue 0 enabled with its descriptors owned by the device.
    void OpenReceive() {
        for (unsigned i = 0; i < kRing; ++i) PutDescriptor(kRxRing, i, {static_cast<uint32_t>(kBuffers + 0x800 * i)});
        Write32(kRdbal, static_cast<uint32_t>(kRxRing));
        Write32(kRdlen, 16 * kRing);
        Write32(kRxdctl, kQueueEnable);
        Write32(kRdt, kRing - 1);
    }
};

// A frame of `size` bytes to a destination whose first `bytes` are `first`.
std::vector<uint8_t> Frame(size_t size, uint8_t first, size_t bytes = 1) {
    std::vector<uint8_t> frame(size, 0x5A);
    std::fill_n(frame.begin(), bytes, first);
    return frame;
}

TEST_F(GbeVfTest, StatusReportsTheLinkWhateverIsWritten) {
    const struct {
        const char* options;
        uint32_t status;
    } cases[] = {
        {R"({"vf": {}})", 0x00000083},
        {R"({"vf": {"number": 3, "status": "0x00000041"}})", 0x00000041},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.options);
        Bind(each.options);
        EXPECT_EQ(Read32(kStatus), each.status);
        Write32(kStatus, 0);
        EXPECT_EQ(Read32(kStatus), each.status);
    }
}

TEST_F(GbeVfTest, CountersCountOnThroughReadsWritesAndResets) {
    VfPart& vf = Bind(R"({"vf": {}})");
    for (const uint64_t counter : {kGprc, kGptc, kGorc, kGotc, kMprc}) {
        SCOPED_TRACE(counter);
        EXPECT_EQ(Read32(counter), 0u);
        vf.SetVfCounter(counter, 0x12345678);
        EXPECT_EQ(Read32(counter), 0x12345678u);
        EXPECT_EQ(Read32(counter), 0x12345678u) << "not cleared by a read";
        Write32(counter, 0);
        EXPECT_EQ(Read32(counter), 0x12345678u) << "writes ignored";
    }
    Write32(kCtrl, kDeviceReset);
    EXPECT_EQ(Read32(kGptc), 0x12345678u) << "a device reset leaves them";
    EXPECT_THROW(vf.SetVfCounter(0x0F20, 1), std::invalid_argument);
}

TEST_F(GbeVfTest, TransmittedFramesCountAndWrapAt32Bits) {
    VfPart& vf = Bind(R"({"vf": {}, "dma": {"queues": 2}})");
    vf.SetVfCounter(kGptc, 0xFFFFFFFF);
    vf.SetVfCounter(kGotc, 0xFFFFFFF0);
    Transmit({0x20, 0x40});
    EXPECT_EQ(sim::gbe::FindDma(*controller_)->Transmitted().size(), 2u) << "sent without a TCTL write";
    EXPECT_EQ(Read32(kGptc), 1u) << "0xFFFFFFFF + 2 wraps";
    EXPECT_EQ(Read32(kGotc), 0x50u) << "0xFFFFFFF0 + 0x60 wraps";
    EXPECT_EQ(Read32(kGprc), 0u);
}

TEST_F(GbeVfTest, ReceivedFramesCountAlsoAfterTheRecordIsCleared) {
    VfPart& vf = Bind(R"({"vf": {}, "dma": {"queues": 2}})");
    OpenReceive();
    sim::gbe::DmaPart& dma = *sim::gbe::FindDma(*controller_);
    dma.Inject(0, Frame(64, 0x01));   // multicast
    dma.Inject(0, Frame(100, 0x02));  // unicast
    EXPECT_EQ(Read32(kGprc), 2u);
    machine_->GetRecord().Clear();
    dma.Inject(0, Frame(60, 0xFF, 6));  // broadcast: not multicast
    EXPECT_EQ(vf.VfCounter(kGprc), 3u);
    EXPECT_EQ(vf.VfCounter(kGorc), 224u);
    EXPECT_EQ(vf.VfCounter(kMprc), 1u);
    EXPECT_EQ(vf.VfCounter(kGptc), 0u);

    // A VF built again on the function (as enabling VFs again does) counts only its own frames.
    auto again = std::dynamic_pointer_cast<sim::gbe::Controller>(
        sim::BindAdapter(*function_, 0, "gbe", json::parse(R"({"vf": {}, "dma": {}})")));
    EXPECT_EQ(sim::gbe::FindPart<VfPart>(*again)->VfCounter(kGprc), 0u);
}

TEST_F(GbeVfTest, TheUnitBitsReadSetOnlyBesideADmaPart) {
    const struct {
        const char* options;
        uint32_t unitBit;  // what bit 1 of 0x0100 and 0x0400 reads after writing them 0
    } cases[] = {
        {R"({"vf": {}})", 0},
        {R"({"vf": {}, "dma": {}})", 1u << 1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.options);
        Bind(each.options);
        for (const uint64_t reg : {kRctl, kTctl}) {
            Write32(reg, 0x12345678 & ~2u);
            EXPECT_EQ(Read32(reg), (0x12345678 & ~2u) | each.unitBit);
            Write32(reg, 0x0000000A);
            EXPECT_EQ(Read32(reg), 0x0000000Au);
        }
        // Other registers below 0x4000 are plain.
        for (const uint64_t reg : {uint64_t{0x0C40 + 0x100}, uint64_t{0x1520}, uint64_t{0x3FFC}}) {
            Write32(reg, 0xA5A5A5A5);
            EXPECT_EQ(Read32(reg), 0xA5A5A5A5u);
        }
    }
}

TEST(GbeVfDescription, RefusesBadOptions) {
    sim::Reset();
    const struct {
        const char* options;
        const char* message;
    } cases[] = {
        {R"({"number": 16})", "part.number"},
        {R"({"speed": 1000})", "speed"},
        {R"({"status": "0x100000000"})", "part.status"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.options);
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadVirtualFunction, each.options, each.message);
    }
}

}  // namespace
