// Module 0's data path on extended and advanced rings against the simulated controller's "dma" part: posting with
// a context descriptor, the status bits cleared by adapter type, the writeback count of types 30 and 31, receiving
// with the offload checks, giving a descriptor back, and the receive queue kept across a descriptor type change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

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

using Dwords = std::array<UINT32, 4>;

constexpr TOVI_STATUS kUnavailable = 0xC86A2014;
constexpr UINT32 kNoBuffer = 0xFFFFFFFF;
constexpr UINT32 kCurrentQueue = 0xFFFFFFFF;
constexpr UINT32 kFrameBytes = 64;

constexpr UINT32 kTxHead = 0x3810;
constexpr UINT32 kTxTail = 0x3818;
constexpr UINT32 kRxTail0 = 0x2818;
constexpr UINT32 kRxTail1 = 0x2918;
constexpr UINT32 kSrrctl0 = 0x280C;
constexpr UINT32 kSrrctl1 = 0x290C;

std::vector<UINT8> Frame(size_t bytes, UINT8 first) {
    std::vector<UINT8> frame(bytes);
    std::iota(frame.begin(), frame.end(), first);
    return frame;
}

Dwords Twice(UINT64 address) {
    const auto low = static_cast<UINT32>(address);
    const auto high = static_cast<UINT32>(address >> 32);
    return {low, high, low, high};
}
Dwords Once(UINT64 address) {
    return {static_cast<UINT32>(address), static_cast<UINT32>(address >> 32), 0, 0};
}

// A TCP/IPv4 packet: 14-byte MAC header, 20-byte IP and TCP headers, 1000 bytes of payload in 536-byte segments.
TOVI_PACKET_CONTEXT_INFO TcpPacket(UINT16 packetType) {
    TOVI_PACKET_CONTEXT_INFO packet{};
    packet.PacketType = packetType;
    packet.MacLength = 14;
    packet.IpHeaderLength = 20;
    packet.IpPacketType = 1;
    packet.L4HeaderLength = 20;
    packet.L4PacketType = 1;
    packet.TcpChecksumOffset = 50;
    packet.TcpChecksumStart = 34;
    packet.Mss = 536;
    packet.PayLength = 1000;
    packet.Ipv4ChecksumOffset = 10;
    return packet;
}

// A VZ121 with its rings from start, both units on and the "dma" part under it; a case then gives it the adapter
// type under test.
class Vz10xTxRxPathsTest : public vz10x_test::Vz10xAdapterTest {
protected:
    void Start(const std::string& dma = "{}") {
        Release();
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, R"({"dma": )" + dma + "}", 0x80000000), TOVI_SUCCESS);
        ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
        ASSERT_EQ(ToviSetTransmitUnit(h_, TRUE), TOVI_SUCCESS);
        ASSERT_EQ(ToviSetReceiveUnit(h_, TRUE), TOVI_SUCCESS);
        dma_ = sim::gbe::FindDma(*gbe_);
        ASSERT_NE(dma_, nullptr);
        native_ = Adapter().ToviMacType;
        Forget();
    }
    void TearDown() override {
        armed_ = false;
        Release();
        EXPECT_EQ(driver_->LiveBlocks(), 0u) << "release leaves DMA memory";
    }
    TOVI_KEVRA_INTERFACE& Interface() { return *static_cast<TOVI_KEVRA_INTERFACE*>(Adapter().AdapterInterface); }
    _KEVRA_TX_CONTROL_STRUCT& Tx(UINT32 q = 0) { return Interface().TxControl[q]; }
    _KEVRA_RX_CONTROL_STRUCT& Rx(UINT32 q = 0) { return Interface().RxControl[q]; }
    UINT32 Reg(UINT32 offset) { return _ToviReadMacReg(h_, offset); }
    void SetReg(UINT32 offset, UINT32 value) { ASSERT_EQ(ToviWriteMacRegister32(h_, offset, value), TOVI_SUCCESS); }

    // The ring entry as the device's memory holds it, and one written there as the device would.
    static Dwords InRing(const TOVI_GENERIC_DESCRIPTOR* ring, UINT32 index) {
        TOVI_GENERIC_DESCRIPTOR copy{};
        ToviKtoUMemcpy(&copy, &ring[index], sizeof copy);
        return Vz10xDwords(copy);
    }
    static void PutInRing(TOVI_GENERIC_DESCRIPTOR* ring, UINT32 index, const Dwords& d) {
        TOVI_GENERIC_DESCRIPTOR image = Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>(d);
        ToviUtoKMemcpy(&ring[index], &image, sizeof image);
    }
    void Be(TOVI_MAC_TYPE type) { Adapter().ToviMacType = type; }
    // Released under the controller's own type: under one a case gave it, the release waits out time-outs.
    void Release() {
        if (h_ != nullptr) Adapter().ToviMacType = native_;
        Close();
    }
    UINT64 PoolBus(UINT32 buffer) { return ToviGetTxBuffer(h_, buffer)->PhysicalAddress; }

    sim::gbe::DmaPart* dma_ = nullptr;
    TOVI_MAC_TYPE native_ = 0;
    // A write hook acts only while a test wants it, not during the release.
    bool armed_ = false;
};

// ---- posting -------------------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxPathsTest, APublicTransmitOnExtendedAndAdvancedQueuesPostsTheContextBeforeTheData) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        TOVI_OFFLOAD_CAPABILITIES offloads;
        UINT16 packetType;
        std::optional<Dwords> context;
        sim::gbe::TxKind kind;
        UINT32 d2;
        UINT32 d3;
    };
    const TOVI_OFFLOAD_CAPABILITIES tcp = TOVI_OFFLOAD_TCP_TX_CHECKSUM;
    const TOVI_OFFLOAD_CAPABILITIES tso = TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_TSO;
    const Case cases[] = {
        // MAC length 14 << 9 | IP header 20; IPv4, TCP, kind 2. Data: both checksums, length 64 in d3 bits 14-31.
        {"advanced checksum", 62, tcp, 0x10, Dwords{0x00001C14, 0, 0x20200C00, 0}, sim::gbe::TxKind::kAdvancedData,
         0x2B300040, 0x00100300},
        // Segmentation of a packet with PacketType bit 4: d3 bits 14-31 carry the payload 1000, not the length.
        {"advanced segmentation", 62, tso, 0x10, Dwords{0x00001C14, 0, 0x20200C00, 0x02181400},
         sim::gbe::TxKind::kAdvancedData, 0xAB300040, 0x00FA0300},
        // Without PacketType bit 4 no offload field is filled, and the length goes into d3 after all.
        {"advanced segmentation without bit 4", 62, tso, 0x01, std::nullopt, sim::gbe::TxKind::kAdvancedData,
         0x2B300040, 0x00100000},
        // Ipcss 14, Ipcso 24, Ipcse 33; Tucss 34, Tucso 50; TCP, IPv4, extended. Below 60 no length in d3.
        {"extended checksum", 50, tcp, 0x10, Dwords{0x0021180E, 0x00003222, 0x23000000, 0},
         sim::gbe::TxKind::kExtendedData, 0x2B100040, 0x00000300},
    };
    Start();
    ASSERT_EQ(ToviSetTxDescriptorType(h_, TOVI_DESCRIPTOR_ADVANCED), TOVI_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Be(c.type);
        Adapter().OffloadInfo.EnabledOffload = c.offloads;
        Adapter().PacketContextInfo = TcpPacket(c.packetType);
        const size_t frames = dma_->Transmitted().size();
        const UINT32 first = Tx().TxNextAvailDesc;
        std::vector<UINT8> frame = Frame(kFrameBytes, 3);
        ASSERT_EQ(ToviTransmitDataOnQueue(h_, 0, frame.data(), kFrameBytes, nullptr), TOVI_SUCCESS);

        const std::vector<sim::gbe::TransmittedFrame>& sent = dma_->Transmitted();
        ASSERT_EQ(sent.size(), frames + 1);
        EXPECT_EQ(sent.back().context, c.context);
        EXPECT_EQ(sent.back().kind, c.kind);
        EXPECT_EQ(sent.back().d2, c.d2);
        EXPECT_EQ(sent.back().d3, c.d3);
        EXPECT_EQ(sent.back().bytes, frame);

        // The ring holds the context in the first slot, without a buffer, and the data in the next.
        const UINT32 data = first + (c.context.has_value() ? 1 : 0);
        if (c.context.has_value()) {
            EXPECT_EQ(InRing(Tx().TxDescVirtual, first), *c.context);
            EXPECT_EQ(Tx().BufferIndex[first], kNoBuffer);
        }
        ASSERT_NE(Tx().BufferIndex[data], kNoBuffer);
        const UINT64 bus = PoolBus(Tx().BufferIndex[data]);
        const Dwords posted = InRing(Tx().TxDescVirtual, data);
        EXPECT_EQ(posted[0], static_cast<UINT32>(bus));
        EXPECT_EQ(posted[1], static_cast<UINT32>(bus >> 32));
        EXPECT_EQ(posted[2], c.d2);
        EXPECT_EQ(posted[3], c.d3 | 1);  // done, as the device finished it
        EXPECT_EQ(Tx().TxNextAvailDesc, data + 1);
        EXPECT_EQ(Reg(kTxTail), data + 1);
    }
}

TEST_F(Vz10xTxRxPathsTest, PostingWithDataClearsTheStatusBitsByAdapterTypeAndPutsTheLengthOnAdvancedData) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        UINT32 d2;
        UINT32 d3;
        TOVI_OFFLOAD_CAPABILITIES offloads;
        UINT32 expectedD3;
    };
    constexpr UINT32 kLegacy = 0x0B000000;
    constexpr UINT32 kExtendedData = 0x2B100000;
    constexpr UINT32 kAdvancedData = 0x2B300000;
    const TOVI_OFFLOAD_CAPABILITIES none{};
    const Case cases[] = {
        {"legacy 20", 20, kLegacy, 0xABCD12FF, none, 0xABCD1200},
        {"legacy 30", 30, kLegacy, 0xABCD12FF, none, 0xABCD1200},
        {"legacy 31", 31, kLegacy, 0xABCD12FF, none, 0xABCD12F0},
        {"legacy 32", 32, kLegacy, 0xABCD12FF, none, 0xABCD1200},
        {"legacy 51", 51, kLegacy, 0xABCD12FF, none, 0xABCD1200},
        {"legacy 52", 52, kLegacy, 0xABCD12FF, none, 0xABCD12F0},
        {"legacy 62 keeps d3 above the status", 62, kLegacy, 0xABCD12FF, none, 0xABCD12F0},
        {"extended 31", 31, kExtendedData, 0x000003FF, none, 0x000003F0},
        {"extended 40", 40, kExtendedData, 0x000003FF, none, 0x00000300},
        // Bits 0-13 kept but the status, bits 14-31 the length.
        {"advanced 62", 62, kAdvancedData, 0xFFFFFFFF, none, 0x00103FF0},
        {"advanced 62 segmented", 62, kAdvancedData, 0xFFFFFFFF, TOVI_OFFLOAD_TSO, 0xFFFFFFF0},
    };
    Start();
    Adapter().PacketContextInfo = TcpPacket(0x10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Be(c.type);
        Adapter().OffloadInfo.EnabledOffload = c.offloads;
        ASSERT_EQ(_ToviVz10xSetResourceCalculationMethod(h_, TOVI_RESOURCE_METHOD_DEFAULT, TRUE), TOVI_SUCCESS);
        const size_t frames = dma_->Transmitted().size();
        std::vector<UINT8> frame = Frame(kFrameBytes, 9);
        TOVI_GENERIC_DESCRIPTOR d = Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>({0, 0, c.d2, c.d3});
        ASSERT_EQ(ToviTransmitDataAndDescriptorOnQueue(h_, 0, frame.data(), kFrameBytes, nullptr, &d), TOVI_SUCCESS);
        EXPECT_EQ(d.HighPart.HighDword, c.expectedD3);
        EXPECT_EQ(d.HighPart.LowDword, c.d2 | kFrameBytes);
        ASSERT_EQ(dma_->Transmitted().size(), frames + 1);
        EXPECT_EQ(dma_->Transmitted().back().d3, c.expectedD3);
        EXPECT_EQ(dma_->Transmitted().back().bytes, frame);
    }
}

// ---- counting -------------------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxPathsTest, Types30And31SwitchTheDefaultMethodToWritebackAtTheFirstCount) {
    Start();
    ASSERT_EQ(Tx().TxDescCount, 32u);
    ASSERT_EQ(ToviSetTransmitUnit(h_, FALSE), TOVI_SUCCESS);  // heads and tails stay as written
    SetReg(kTxHead, 5);
    SetReg(kTxTail, 4);  // by head and tail nothing is free; the empty ring's done walk frees all but one
    struct Case {
        TOVI_MAC_TYPE type;
        TOVI_RESOURCE_METHOD before;
        TOVI_RESOURCE_METHOD after;
        UINT32 count;
    };
    const Case cases[] = {
        {29, TOVI_RESOURCE_METHOD_DEFAULT, TOVI_RESOURCE_METHOD_DEFAULT, 0},
        {30, TOVI_RESOURCE_METHOD_DEFAULT, TOVI_RESOURCE_METHOD_WRITE_BACK, 31},
        {31, TOVI_RESOURCE_METHOD_DEFAULT, TOVI_RESOURCE_METHOD_WRITE_BACK, 31},
        {32, TOVI_RESOURCE_METHOD_DEFAULT, TOVI_RESOURCE_METHOD_DEFAULT, 0},
        {62, TOVI_RESOURCE_METHOD_DEFAULT, TOVI_RESOURCE_METHOD_DEFAULT, 0},
        {31, TOVI_RESOURCE_METHOD_HEAD_TAIL, TOVI_RESOURCE_METHOD_HEAD_TAIL, 0},
    };
    for (const Case& c : cases) {
        Be(c.type);
        ASSERT_EQ(_ToviVz10xSetResourceCalculationMethod(h_, c.before, TRUE), TOVI_SUCCESS);
        for (int round = 0; round < 2; ++round) {
            UINT32 count = 0xAAAA;
            EXPECT_EQ(_ToviVz10xGetTransmitDescriptorCountOnQueue(h_, 0, &count), TOVI_SUCCESS) << c.type;
            EXPECT_EQ(count, c.count) << c.type << " " << c.before << " round " << round;
            EXPECT_EQ(Adapter().TxResourceMethod, c.after) << c.type << " " << c.before << " round " << round;
        }
    }
}

// ---- receive --------------------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxPathsTest, ExtendedAndAdvancedRingsCountAndReceiveByTheDoneBitOfD2AndAreReArmed) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        bool bothAddresses;
    };
    for (const Case& c : {Case{"extended", 54, false}, Case{"advanced", 62, true}}) {
        SCOPED_TRACE(c.name);
        Start();
        Be(c.type);
        ASSERT_EQ(ToviSetRxDescriptorType(h_, TOVI_DESCRIPTOR_ADVANCED), TOVI_SUCCESS);
        dma_->Inject(0, Frame(kFrameBytes, 1));
        dma_->Inject(0, Frame(kFrameBytes + 1, 2));
        // Done where a legacy descriptor has it, but not in d2: not done.
        PutInRing(Rx().RxDescVirtual, 2, {0, 0, 0, 0x00000001});
        UINT32 done = 0;
        ASSERT_EQ(ToviGetReceiveResourceCountOnQueue(h_, 0, &done), TOVI_SUCCESS);
        EXPECT_EQ(done, 2u);

        for (UINT32 index = 0; index < 2; ++index) {
            std::vector<UINT8> data(100, 0xEE);
            UINT32 length = 100;
            UINT32 status = 0;
            TOVI_GENERIC_DESCRIPTOR written{};
            ASSERT_EQ(ToviReceiveDataAndDescriptorOnQueue(h_, 0, data.data(), &length, &status, &written), TOVI_SUCCESS)
                << index;
            EXPECT_EQ(length, kFrameBytes + index);
            EXPECT_EQ(std::vector<UINT8>(data.begin(), data.begin() + length), Frame(length, 1 + index));
            EXPECT_EQ(status, 1u);
            EXPECT_EQ(written.HighPart.LowDword, 3u);  // done, end of packet
            EXPECT_EQ(written.HighPart.HighDword, kFrameBytes + index);
            EXPECT_EQ(Vz10xDwords(Rx().RxDescStored[index]), Vz10xDwords(written));
            const UINT64 buffer = Rx().RxBuffersPhysical[index];
            EXPECT_EQ(InRing(Rx().RxDescVirtual, index), c.bothAddresses ? Twice(buffer) : Once(buffer));
            EXPECT_EQ(Reg(kRxTail0), index);
            EXPECT_EQ(Rx().RxDescTailIndex, index + 1);
        }
        UINT32 length = 100;
        std::vector<UINT8> data(100);
        EXPECT_EQ(ToviReceiveDataOnQueue(h_, 0, data.data(), &length, nullptr), kUnavailable);
        EXPECT_EQ(Rx().RxDescTailIndex, 2u);
    }
}

TEST_F(Vz10xTxRxPathsTest, TheReceiveRunsIpsecThenLinkSecurityThenPacketTypeThenRss) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        Dwords orDwords;
        UINT32 word;
        UINT32 hash;
    };
    // Every write-back carries RSS type 6 and hash 0x12345678 in d0 bits 0-3 and d1.
    const Case cases[] = {
        // d2 bit 28 is error flag 4, bit 27 none; IPsec error 3; no link-security bits after it.
        {"ipsec on 62", 62, {0x00001000, 0, 0x18020000, 0}, 0x00080011, 0x1111},
        {"link security on 62 without ipsec bits", 62, {0, 0, 0x08020000, 0}, 0x00002001, 0x1111},
        {"ipsec with packet type 7 on 62", 62, {0x0000A070, 0, 0x00020000, 0}, 0x00710001, 0x1111},
        {"packet type bits need d0 bit 15", 62, {0x00000070, 0, 0, 0}, 0x00000001, 0x1111},
        {"link security on 54 from d0", 54, {0x41009070, 0, 0x00020000, 0}, 0x00004001, 0x1111},
        {"only rss on 64", 64, {0x0000B070, 0, 0x00020000, 0}, 0x03000001, 0x12345678},
    };
    TOVI_MAC_TYPE started = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh adapter for each type, whose change of receive type programs that type's registers.
        if (c.type != started) {
            Start(R"({"rss_type": 6, "rss_hash": "0x12345678"})");
            Be(started = c.type);
            ASSERT_EQ(ToviSetRxDescriptorType(h_, TOVI_DESCRIPTOR_ADVANCED), TOVI_SUCCESS);
        }
        Adapter().RssInfo.CurrentRssHash = 0x1111;
        dma_->Inject(0, Frame(kFrameBytes, 0), c.orDwords);
        UINT32 length = 0;
        UINT32 status = 0;
        ASSERT_EQ(ToviReceiveDataOnQueue(h_, 0, nullptr, &length, &status), TOVI_SUCCESS);
        EXPECT_EQ(status, c.word);
        EXPECT_EQ(Adapter().RssInfo.CurrentRssHash, c.hash);
    }
}

TEST_F(Vz10xTxRxPathsTest, GivingTheCurrentDescriptorBackReArmsItUnreadOnTheQueueNamedOrTheCurrentOne) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        UINT32 queue;
        UINT32 current;
        TOVI_DESCRIPTOR_TYPE descriptorType;
        UINT32 index;
        UINT32 next;
    };
    const Case cases[] = {
        {"current queue 1, advanced", 62, kCurrentQueue, 1, TOVI_DESCRIPTOR_ADVANCED, 5, 6},
        {"queue 0 named, legacy, last slot", 62, 0, 1, TOVI_DESCRIPTOR_LEGACY, 63, 0},
        {"current queue 0, extended", 54, kCurrentQueue, 0, TOVI_DESCRIPTOR_ADVANCED, 2, 3},
    };
    // Not done: nothing is checked before it goes back.
    const Dwords unread = {0x11111111, 0x22222222, 0x33330000, 0x44444440};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        ASSERT_GE(Interface().NumberOfRxQueues, 2u);
        ASSERT_EQ(ToviSetCurrentRxQueue(h_, 1), TOVI_SUCCESS);  // gives queue 1 its ring
        ASSERT_EQ(ToviSetCurrentRxQueue(h_, c.current), TOVI_SUCCESS);
        Be(c.type);
        const UINT32 q = c.queue == kCurrentQueue ? c.current : c.queue;
        const UINT32 other = 1 - q;
        _KEVRA_RX_CONTROL_STRUCT& record = Rx(q);
        record.DescriptorType = c.descriptorType;
        record.RxDescTailIndex = c.index;
        PutInRing(record.RxDescVirtual, c.index, unread);
        const UINT32 otherIndex = Rx(other).RxDescTailIndex;
        Forget();

        ASSERT_EQ(_ToviVz10xGiveCurrentRxResourceBackToHw(h_, c.queue), TOVI_SUCCESS);
        EXPECT_EQ(Vz10xDwords(record.RxDescStored[c.index]), unread);
        const UINT64 buffer = record.RxBuffersPhysical[c.index];
        const Dwords armed = c.descriptorType == TOVI_DESCRIPTOR_LEGACY ? Dwords{unread[0], unread[1], 0, 0}
                             : c.type >= 60                             ? Twice(buffer)
                                                                        : Once(buffer);
        EXPECT_EQ(InRing(record.RxDescVirtual, c.index), armed);
        EXPECT_EQ(record.RxDescTailIndex, c.next);
        EXPECT_EQ(Rx(other).RxDescTailIndex, otherIndex);
        EXPECT_EQ(Writes(), (std::vector<vz10x_test::RegisterAccess>{
                                {true, sim::gbe::Path::kMemory, q == 0 ? kRxTail0 : kRxTail1, c.index}}));
    }
}

// ---- descriptor type
// -------------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxPathsTest, TheReceiveTypeChangeSelectsTheRememberedQueueAgainWhenTheCurrentOneChanged) {
    Start();
    ASSERT_GE(Interface().NumberOfRxQueues, 2u);
    ASSERT_EQ(Rx(1).RxDescVirtual, nullptr);
    Interface().CurrentRxQueue = 1;
    int changes = 0;
    // Something else selects queue 0 while queue 0's defaults are applied again.
    gbe_->OnWrite(kSrrctl0, [this, &changes](uint64_t, uint32_t, uint32_t) {
        if (!armed_ || Interface().CurrentRxQueue == 0) return;
        Interface().CurrentRxQueue = 0;
        ++changes;
    });
    armed_ = true;
    ASSERT_EQ(ToviSetRxDescriptorType(h_, TOVI_DESCRIPTOR_ADVANCED), TOVI_SUCCESS);
    armed_ = false;
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Interface().CurrentRxQueue, 1u);
    // Selected again through the selection, which gives a queue without a ring its ring.
    ASSERT_NE(Rx(1).RxDescVirtual, nullptr);
    EXPECT_EQ(Rx(1).RxDescCount, 16u);
    EXPECT_EQ(InRing(Rx(1).RxDescVirtual, 0), Twice(Rx(1).RxBuffersPhysical[0]));
    EXPECT_EQ(Reg(kSrrctl1) >> 25 & 7, 1u);
}

}  // namespace
