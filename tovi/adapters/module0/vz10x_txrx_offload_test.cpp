// Module 0's offload fields of transmit descriptors, the offload results of received descriptors and the offload
// modes, on a VZ121 given the adapter type, offloads and packet under test.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/devicegen_i_pool.h"

namespace {

// The refusals told apart here: a function that does not serve the adapter type, a receive check
// that finds nothing to report, and an offload mode the adapter cannot take.
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kNotEnabled = 0xC86A0005;
constexpr TOVI_STATUS kNotSupported = 0xC86A2026;

// Offsets in the simulated register block. The mode test pokes and peeks them directly to see
// which bit each offload changes.
constexpr UINT32 kRxChecksumControl = 0x5000;
constexpr UINT32 kTctl = 0x0400;

using Dwords = std::array<UINT32, 4>;

// A TCP/IPv4 packet with a 14-byte MAC header, 20-byte IP and TCP headers and 1000 bytes of payload.
TOVI_PACKET_CONTEXT_INFO TcpPacket() {
    TOVI_PACKET_CONTEXT_INFO packet{};
    // Bit 0 stands for the IPv4 header and bit 4 for the L4 header. The fills test these bits, not
    // the lengths below, so a packet without them gets no checksum or segmentation fields.
    packet.PacketType = 0x11;
    packet.MacLength = 14;
    packet.IpHeaderLength = 20;
    packet.IpPacketType = 1;
    packet.L4HeaderLength = 20;
    packet.L4PacketType = 1;
    packet.SnapIndication = 1;
    // The two TCP positions count from the start of the frame: 14 + 20 = 34 for the header, 34 +
    // 16 = 50 for its checksum. Ipv4ChecksumOffset counts from the IP header, so a fill that needs
    // a frame position adds the MAC length: 14 + 10 = 24.
    packet.TcpChecksumOffset = 50;
    packet.TcpChecksumStart = 34;
    packet.Mss = 1460;
    packet.PayLength = 1000;
    packet.Ipv4ChecksumOffset = 10;
    packet.EspTrailerLength = 0x10;
    return packet;
}

class Vz10xOffloadTest : public vz10x_test::Vz10xAdapterTest {
protected:
    void SetUp() override { ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS); }
    TOVI_KEVRA_INTERFACE& Interface() { return *static_cast<TOVI_KEVRA_INTERFACE*>(Adapter().AdapterInterface); }
    // Adapter type, enabled offloads and the packet; transmit queue 0 advanced.
    void Be(TOVI_MAC_TYPE type, TOVI_OFFLOAD_CAPABILITIES offloads,
            const TOVI_PACKET_CONTEXT_INFO& packet = TcpPacket()) {
        // Only the recorded type changes; the simulated controller stays the one SetUp opened. The
        // offloads are likewise written straight into the adapter, without
        // _ToviVz10xSetOffloadMode, so no register moves. Fields not set here, such as MacSecInfo
        // and IpSecInfo, keep their values from one call to the next within a test.
        Adapter().ToviMacType = type;
        Adapter().OffloadInfo.EnabledOffload = offloads;
        Adapter().PacketContextInfo = packet;
        Interface().TxControl[0].DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
    }
    // The offload fill of a data descriptor as the transmit builds it (d2 given) and a zero context descriptor.
    struct Filled {
        TOVI_STATUS status;
        Dwords data;
        Dwords context;
        BOOLEAN used;
    };
    // Starts from zeroed descriptors and a FALSE flag, so any bit beyond dataD2, and a TRUE flag,
    // come from the fill. The status is handed back with the rest because several cases succeed
    // without filling anything.
    Filled Fill(UINT32 dataD2) {
        TOVI_GENERIC_DESCRIPTOR data = Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>({0, 0, dataD2, 0});
        TOVI_GENERIC_DESCRIPTOR context{};
        BOOLEAN used = FALSE;
        const TOVI_STATUS status = _ToviVz10xSetupHwOffloadInDesc(h_, 0, &data, &context, &used);
        return {status, Vz10xDwords(data), Vz10xDwords(context), used};
    }
    UINT32 Reg(UINT32 offset) { return gbe_->Registers().Peek(offset); }
};

// ---- transmit fields ----------------------------------------------------------------------------------------

TEST_F(Vz10xOffloadTest, ExtendedChecksumAndSegmentationFields) {
    Be(40, TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_TSO);
    const Filled f = Fill(0x2B100000);
    EXPECT_EQ(f.status, TOVI_SUCCESS);
    EXPECT_EQ(f.used, TRUE);
    // Segmentation adds bit 26 to d2 (0x2B100000 becomes 0x2F100000). Bits 8 and 9 of d3 ask for
    // the IP and the TCP checksum, both set although only the TCP offload is enabled beside
    // segmentation.
    EXPECT_EQ(f.data, (Dwords{0, 0, 0x2F100000, 0x00000300}));
    // Ipcss 14, Ipcso 24, Ipcse 33; Tucss 34, Tucso 50; payload 1000, TCP, IPv4, segmentation, SNAP; headers 54,
    // MSS 1460.
    EXPECT_EQ(f.context, (Dwords{0x0021180E, 0x00003222, 0x670003E8, 0x05B43600}));
}

TEST_F(Vz10xOffloadTest, AdvancedChecksumAndSegmentationFields) {
    Be(60, TOVI_OFFLOAD_IPV4_TX_CHECKSUM | TOVI_OFFLOAD_TSO);
    const Filled f = Fill(0x2B300000);
    EXPECT_EQ(f.status, TOVI_SUCCESS);
    EXPECT_EQ(f.used, TRUE);
    // On an advanced descriptor segmentation is bit 31 of d2, not bit 26. The payload sits in d3
    // from bit 14: 1000 << 14 = 0x00FA0000, joined by the checksum bits 0x300.
    EXPECT_EQ(f.data, (Dwords{0, 0, 0xAB300000, 0x00FA0300}));
    // d0 is 14 << 9 | 20 = 0x1C14. In d2, bits 29 and 21 mark an advanced context, bits 10 and 11
    // are IPv4 and TCP, and bit 9 is SNAP, which a fill for checksums alone leaves out. d3 holds
    // the MSS and only the L4 header length, 20 << 8 = 0x1400, where the extended form holds all
    // 54 header bytes.
    EXPECT_EQ(f.context, (Dwords{0x00001C14, 0, 0x20200E00, 0x05B41400}));
}

TEST_F(Vz10xOffloadTest, ChecksumFieldsAreSkippedForAPacketWithoutTheirHeader) {
    struct Case {
        const char* name;
        TOVI_OFFLOAD_CAPABILITIES offloads;
        UINT16 packetType;
    };
    // Each row enables an offload and takes away the PacketType bit it depends on. That is no
    // error: the call succeeds and leaves both descriptors as they were, so the packet goes out
    // without the offload.
    const Case cases[] = {
        {"segmentation without TCP", TOVI_OFFLOAD_TSO, 0x01},
        {"SCTP without L4", TOVI_OFFLOAD_SCTP_TX_CHECKSUM, 0x01},
        {"IPv4 without IPv4", TOVI_OFFLOAD_IPV4_TX_CHECKSUM, 0x10},
        {"no packet described", TOVI_OFFLOAD_IPV4_TX_CHECKSUM, 0},
    };
    for (const Case& c : cases) {
        TOVI_PACKET_CONTEXT_INFO packet = TcpPacket();
        packet.PacketType = c.packetType;
        Be(62, c.offloads, packet);
        const Filled f = Fill(0x2B300000);
        EXPECT_EQ(f.status, TOVI_SUCCESS) << c.name;
        EXPECT_EQ(f.used, FALSE) << c.name;
        EXPECT_EQ(f.data, (Dwords{0, 0, 0x2B300000, 0})) << c.name;
        EXPECT_EQ(f.context, Dwords{}) << c.name;
    }
}

TEST_F(Vz10xOffloadTest, ALegacyQueueGetsNoFields) {
    Be(62, TOVI_OFFLOAD_IPSEC | TOVI_OFFLOAD_CM_TAG);
    // Has to follow Be, which makes the queue advanced. The same type and offloads on an advanced
    // queue do fill fields, as the next test shows, so the descriptor type alone decides here.
    Interface().TxControl[0].DescriptorType = TOVI_DESCRIPTOR_LEGACY;
    const Filled f = Fill(0x0B000000);
    EXPECT_EQ(f.status, TOVI_SUCCESS);
    EXPECT_EQ(f.data, (Dwords{0, 0, 0x0B000000, 0}));
    EXPECT_EQ(f.used, FALSE);
}

TEST_F(Vz10xOffloadTest, IpsecAndCmTagsOnType62UseTheContext) {
    Be(62, TOVI_OFFLOAD_IPSEC | TOVI_OFFLOAD_CM_TAG);
    const Filled f = Fill(0x2B300000);
    EXPECT_EQ(f.status, TOVI_SUCCESS);
    EXPECT_EQ(f.used, TRUE);
    // 0x480 joins two independent marks in d3: 0x400 for IPsec and 0x80 for the CM tag. d2 stays
    // as given.
    EXPECT_EQ(f.data, (Dwords{0, 0, 0x2B300000, 0x00000480}));
    // IPv4, TCP, advanced context, ESP trailer 0x10; association 0 with protocol 0: neither ESP nor encryption.
    EXPECT_EQ(f.context, (Dwords{0x00001C14, 0, 0x20200C10, 0}));
}

TEST_F(Vz10xOffloadTest, IpsecFieldsClearTheEspBitsOfAnAssociationWithoutProtocol) {
    Be(62, TOVI_OFFLOAD_IPSEC);
    // A non-zero association makes its index visible in d1 of the context, which would otherwise
    // look the same as an untouched dword.
    Adapter().IpSecInfo.CurrentSa = 5;
    TOVI_GENERIC_DESCRIPTOR data{};
    TOVI_GENERIC_DESCRIPTOR context = Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>({0, 0, 0x00006000, 0});
    EXPECT_EQ(_ToviVz10xSetupIpSecInDesc(h_, 0, &data, &context), TOVI_SUCCESS);
    EXPECT_EQ(Vz10xDwords(data), (Dwords{0, 0, 0, 0x400}));
    // The 0x6000 set beforehand is gone from d2: the fill replaces the ESP and encryption bits
    // instead of adding to them. What remains is 0x20200000 for the advanced context, 0xC00 for
    // IPv4 and TCP, and 0x10 for the ESP trailer.
    EXPECT_EQ(Vz10xDwords(context), (Dwords{0x00001C14, 5, 0x20200C10, 0}));
    Adapter().IpSecInfo.CurrentSa = 0;
    EXPECT_EQ(_ToviVz10xSetupIpSecInDesc(h_, 0, nullptr, &context), 1u);
    Adapter().ToviMacType = 60;
    EXPECT_EQ(_ToviVz10xSetupIpSecInDesc(h_, 0, &data, &context), kNotImplemented);
}

TEST_F(Vz10xOffloadTest, IpsecFieldsMarkEspAndEncryptionByTheAssociationsProtocol) {
    Be(62, TOVI_OFFLOAD_IPSEC);
    const UINT32 count = ToviGetIpSecMaxSecurityAssociations(h_);
    // The rows below index associations 0 to 3, so the table must hold at least four.
    ASSERT_GT(count, 3u);
    // Associations 1-3 carry protocols 1, 2 and 3, association 0 none.
    std::vector<TOVI_IPSEC_SA_INFO> associations(count);
    for (UINT32 k = 1; k <= 3; ++k) associations[k].ProtocolType = k;
    TOVI_IPSEC_INFO info{};
    info.SaInfo = associations.data();
    ASSERT_EQ(ToviSetIpSecParams(h_, &info), TOVI_SUCCESS);
    const struct {
        UINT8 association;
        UINT32 bits13And14;
    } cases[] = {{0, 0}, {1, 0x2000}, {2, 0x6000}, {3, 0}};
    for (const auto& c : cases) {
        Adapter().IpSecInfo.CurrentSa = c.association;
        TOVI_GENERIC_DESCRIPTOR data{};
        // Both bits set beforehand: the association's protocol decides each.
        TOVI_GENERIC_DESCRIPTOR context = Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>({0, 0, 0x00006000, 0});
        EXPECT_EQ(_ToviVz10xSetupIpSecInDesc(h_, 0, &data, &context), TOVI_SUCCESS);
        EXPECT_EQ(Vz10xDwords(context)[1], c.association);
        EXPECT_EQ(Vz10xDwords(context)[2] & 0x6000, c.bits13And14) << "association " << int{c.association};
    }
}

TEST_F(Vz10xOffloadTest, LinkSecurityOnTransmitTakesThePlaceOfIpsec) {
    Be(62, TOVI_OFFLOAD_MACSEC | TOVI_OFFLOAD_IPSEC);
    Adapter().MacSecInfo.EnableTxMacSec = 2;
    Filled f = Fill(0x2B300000);
    EXPECT_EQ(f.status, TOVI_SUCCESS);
    EXPECT_EQ(f.used, FALSE);
    // Link security is bit 18 of d2 (0x2B300000 | 0x40000) and needs no context. d3 stays 0,
    // without the 0x400 that IPsec would add although it is enabled too.
    EXPECT_EQ(f.data, (Dwords{0, 0, 0x2B340000, 0}));
    EXPECT_EQ(f.context, Dwords{});

    // EnableTxMacSec is still 2, as Be leaves it alone. The CM tag is filled after link security
    // and brings the context back into use; 0x80 without 0x400 shows IPsec still left out.
    Be(62, TOVI_OFFLOAD_MACSEC | TOVI_OFFLOAD_IPSEC | TOVI_OFFLOAD_CM_TAG);
    f = Fill(0x2B300000);
    EXPECT_EQ(f.used, TRUE);
    EXPECT_EQ(f.data, (Dwords{0, 0, 0x2B340000, 0x00000080}));

    Be(53, TOVI_OFFLOAD_MACSEC);
    TOVI_GENERIC_DESCRIPTOR data{};
    EXPECT_EQ(_ToviVz10xSetupMacSecInDesc(h_, 0, &data), TOVI_SUCCESS);
    // Type 53 marks link security with bit 28 of d2, where type 62 uses bit 18.
    EXPECT_EQ(Vz10xDwords(data)[2], 0x10000000u);
    Adapter().ToviMacType = 60;
    EXPECT_EQ(_ToviVz10xSetupMacSecInDesc(h_, 0, &data), kNotImplemented);
}

TEST_F(Vz10xOffloadTest, TimeStampingEndsWithoutTheContextUnlessCmTagsFollow) {
    Be(62, TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_TIMESYNC);
    Filled f = Fill(0x2B300000);
    EXPECT_EQ(f.status, TOVI_SUCCESS);
    EXPECT_EQ(f.used, FALSE);
    // Bit 19 of d2 asks for the time stamp, and 0x300 in d3 shows that the checksum fields were
    // filled before it.
    EXPECT_EQ(f.data, (Dwords{0, 0, 0x2B380000, 0x00000300}));
    EXPECT_EQ(f.context[2], 0x20200C00u);  // filled, yet not to be posted

    Be(62, TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_TIMESYNC | TOVI_OFFLOAD_CM_TAG);
    f = Fill(0x2B300000);
    EXPECT_EQ(f.used, TRUE);

    struct Case {
        TOVI_MAC_TYPE type;
        TOVI_STATUS status;
        Dwords data;
    };
    // The time stamp bit moves with the type: bit 19 of d2 on 64, bit 4 of d3 on 31 and 52. The
    // latter lies in the low byte that posting partly clears, and on those two types posting keeps
    // bits 4-7. A refused type leaves the descriptor zero.
    for (const Case& c : {Case{64, TOVI_SUCCESS, {0, 0, 0x00080000, 0}}, Case{31, TOVI_SUCCESS, {0, 0, 0, 0x10}},
                          Case{52, TOVI_SUCCESS, {0, 0, 0, 0x10}}, Case{60, kNotImplemented, {}}}) {
        Adapter().ToviMacType = c.type;
        TOVI_GENERIC_DESCRIPTOR data{};
        EXPECT_EQ(_ToviVz10xSetupTimeSyncInDesc(h_, 0, &data), c.status) << c.type;
        EXPECT_EQ(Vz10xDwords(data), c.data) << c.type;
    }
}

TEST_F(Vz10xOffloadTest, FieldFillsByAdapterType) {
    TOVI_GENERIC_DESCRIPTOR data{};
    TOVI_GENERIC_DESCRIPTOR context{};
    // Starts TRUE so that the FALSE expected below must have been written by a fill, even though
    // that fill refuses the type.
    BOOLEAN used = TRUE;
    Be(11, TOVI_OFFLOAD_TCP_TX_CHECKSUM);
    EXPECT_EQ(_ToviVz10xSetupTxOffloadInDesc(h_, 0, &data, &context, &used), kNotImplemented);
    EXPECT_EQ(_ToviVz10xSetupExtDescTxOffload(h_, 0, &data, &context), kNotImplemented);
    Be(60, TOVI_OFFLOAD_TCP_TX_CHECKSUM);
    EXPECT_EQ(_ToviVz10xSetupExtDescTxOffload(h_, 0, &data, &context), kNotImplemented);
    // Types 59 and 60 are the two sides of the border: the advanced fill refuses 59, the extended
    // one refuses 60. Both descriptors are shared by all calls, so a stray write by a refused fill
    // would show in the checks of data.
    Be(59, TOVI_OFFLOAD_TCP_TX_CHECKSUM);
    EXPECT_EQ(_ToviVz10xSetupAdvDescTxOffload(h_, 0, &data, &context, &used), kNotImplemented);
    EXPECT_EQ(used, FALSE);
    EXPECT_EQ(Vz10xDwords(data), Dwords{});
    // A CM tag off type 62 still marks the context as an advanced one.
    Be(60, TOVI_OFFLOAD_CM_TAG);
    EXPECT_EQ(_ToviVz10xSetupCmTagOffloadInDesc(h_, 0, &data, &context), kNotImplemented);
    EXPECT_EQ(Vz10xDwords(data), Dwords{});
    EXPECT_EQ(Vz10xDwords(context), (Dwords{0, 0, 0x20200000, 0}));
}

// ---- receive checks -------------------------------------------------------------------------------------------

TEST_F(Vz10xOffloadTest, ReceiveChecksReportTheirBitsOrNotEnabled) {
    using Check = TOVI_STATUS (*)(TOVI_ADAPTER_HANDLE, UINT32, TOVI_GENERIC_DESCRIPTOR**, UINT32*);
    struct Case {
        const char* name;
        Check check;
        TOVI_MAC_TYPE type;
        Dwords d;
        TOVI_STATUS status;
        UINT32 word;
    };
    // The word starts at 1 and each check adds its result to it. IPsec adds 0x10000 << error, so
    // error 3 gives 0x80000; link security adds 0x1000 << error, so error 2 gives 0x4000; RSS adds
    // type << 23, so type 5 gives 0x02800000. Type 62 reads the error from d2 bits 27-28 and needs
    // bit 17; type 53 reads link security from d0.
    const Case cases[] = {
        {"ipsec error 3", _ToviVz10xCheckIpSecInRxDesc, 62, {0x1000, 0, 0x18020000, 0}, TOVI_SUCCESS, 0x80001},
        {"ipsec error 0", _ToviVz10xCheckIpSecInRxDesc, 62, {0x2000, 0, 0x00020000, 0}, TOVI_SUCCESS, 0x10001},
        {"ipsec without its bits", _ToviVz10xCheckIpSecInRxDesc, 62, {0, 0, 0x18020000, 0}, kNotEnabled, 1},
        {"ipsec on 64", _ToviVz10xCheckIpSecInRxDesc, 64, {0x1000, 0, 0x18020000, 0}, kNotEnabled, 1},
        {"wirelok 62 error 1", _ToviVz10xCheckWirelokInRxDesc, 62, {0, 0, 0x08020000, 0}, TOVI_SUCCESS, 0x2001},
        {"wirelok 62 unprocessed", _ToviVz10xCheckWirelokInRxDesc, 62, {0, 0, 0x08000000, 0}, kNotEnabled, 1},
        {"wirelok 53 error 2", _ToviVz10xCheckWirelokInRxDesc, 53, {0x41000000, 0, 0, 0}, TOVI_SUCCESS, 0x4001},
        {"wirelok 56", _ToviVz10xCheckWirelokInRxDesc, 56, {0x41000000, 0, 0, 0}, kNotEnabled, 1},
        {"rss type 5", _ToviVz10xCheckRssInRxDesc, 64, {0x5, 0xCAFE, 0, 0}, TOVI_SUCCESS, 0x02800001},
        {"rss type 0", _ToviVz10xCheckRssInRxDesc, 64, {0x0, 0xCAFE, 0, 0}, kNotEnabled, 1},
        {"rss on 63", _ToviVz10xCheckRssInRxDesc, 63, {0x5, 0xCAFE, 0, 0}, kNotEnabled, 1},
    };
    for (const Case& c : cases) {
        Adapter().ToviMacType = c.type;
        // Set again for each row, so a hash stored by an earlier row cannot pass for this one's.
        Adapter().RssInfo.CurrentRssHash = 0x1111;
        TOVI_GENERIC_DESCRIPTOR d = Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>(c.d);
        TOVI_GENERIC_DESCRIPTOR* received = &d;
        UINT32 word = 1;
        EXPECT_EQ(c.check(h_, 0, &received, &word), c.status) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        // Only a successful RSS check may replace the stored hash, taking it from d1.
        const bool hashed = c.check == _ToviVz10xCheckRssInRxDesc && c.status == TOVI_SUCCESS;
        EXPECT_EQ(Adapter().RssInfo.CurrentRssHash, hashed ? 0xCAFEu : 0x1111u) << c.name;
    }
}

// ---- modes ----------------------------------------------------------------------------------------------------

TEST_F(Vz10xOffloadTest, ReceiveChecksumModesAndSegmentationSetTheirBits) {
    Be(62, 0);
    struct Case {
        TOVI_OFFLOAD_CAPABILITIES offload;
        UINT32 reg;
        UINT32 bit;
    };
    // TCP and UDP share bit 9, so that one bit serves both receive checksums.
    const Case cases[] = {
        {TOVI_OFFLOAD_IPV4_RX_CHECKSUM, kRxChecksumControl, 1u << 8},
        {TOVI_OFFLOAD_TCP_RX_CHECKSUM, kRxChecksumControl, 1u << 9},
        {TOVI_OFFLOAD_UDP_RX_CHECKSUM, kRxChecksumControl, 1u << 9},
        {TOVI_OFFLOAD_IPV6_RX_CHECKSUM, kRxChecksumControl, 1u << 10},
        {TOVI_OFFLOAD_SCTP_RX_CHECKSUM, kRxChecksumControl, 1u << 11},
        {TOVI_OFFLOAD_TSO, kTctl, 1u << 3},
    };
    for (const Case& c : cases) {
        // Both registers begin with an unrelated bit set, which must survive. IPv4, for example,
        // has to give 0x10000 | 0x100 = 0x10100, and clearing it has to return 0x10000.
        gbe_->Registers().Poke(kRxChecksumControl, 0x00010000);
        gbe_->Registers().Poke(kTctl, 0x00000002);
        Adapter().OffloadInfo.EnabledOffload = 0;
        EXPECT_EQ(_ToviVz10xSetOffloadMode(h_, c.offload), TOVI_SUCCESS) << std::hex << c.offload;
        EXPECT_EQ(Reg(c.reg), (c.reg == kTctl ? 0x2u : 0x10000u) | c.bit) << std::hex << c.offload;
        if (c.offload == TOVI_OFFLOAD_TSO) continue;  // turning segmentation off changes no register
        // Turning off works from what the adapter records as enabled: a mode of 0 clears the bits
        // of offloads found there. The record is therefore set by hand before the second call.
        Adapter().OffloadInfo.EnabledOffload = c.offload;
        EXPECT_EQ(_ToviVz10xSetOffloadMode(h_, 0), TOVI_SUCCESS) << std::hex << c.offload;
        EXPECT_EQ(Reg(c.reg), 0x10000u) << std::hex << c.offload;
    }
    Adapter().OffloadInfo.EnabledOffload = 0;
}

TEST_F(Vz10xOffloadTest, ModesAreRefusedBelowType20AndIpsecWithLinkSecurity) {
    Be(11, 0);
    EXPECT_EQ(_ToviVz10xSetOffloadMode(h_, TOVI_OFFLOAD_IPV4_RX_CHECKSUM), kNotSupported);
    Be(62, 0);
    // Each of the two is a mode of its own, but they are refused when asked for together.
    EXPECT_EQ(_ToviVz10xSetOffloadMode(h_, TOVI_OFFLOAD_MACSEC | TOVI_OFFLOAD_IPSEC), kNotSupported);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNotSupported), "The adapter does not support this feature");
    // Transmit checksums alone change nothing and succeed.
    gbe_->Registers().Poke(kTctl, 0);
    EXPECT_EQ(_ToviVz10xSetOffloadMode(h_, TOVI_OFFLOAD_TCP_TX_CHECKSUM), TOVI_SUCCESS);
    // The register was zeroed first, so the bit that segmentation sets would show.
    EXPECT_EQ(Reg(kTctl), 0u);
}

}  // namespace
