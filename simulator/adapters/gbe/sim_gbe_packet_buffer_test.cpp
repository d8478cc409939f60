// The gigabit controller's "packet_buffer" part driven by hand: the older families' window, flat or paged; the line
// access through 0x3100 and its data registers, by region; the size registers by family; the descriptor caches'
// pages; and the parts it refuses beside it.
#include "simulator/adapters/gbe/sim_gbe_packet_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"

namespace {

using sim::description::json;
using sim::gbe::PacketBufferPart;

constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;
constexpr uint64_t kPba = 0x1000;
constexpr uint64_t kRxSize = 0x2404;
constexpr uint64_t kTxSize = 0x3404;
constexpr uint64_t kSwitchSize = 0x3004;
constexpr uint64_t kAccess = 0x3100;
constexpr uint64_t kData = 0x3110;
constexpr uint64_t kPage = 0x3400;
constexpr uint64_t kWindow = 0x10000;
constexpr uint64_t kRxCachePage = 0x25FC;
constexpr uint64_t kTxCachePage = 0x35FC;
// Request bits of the access register. A test ORs one of them with the region (bits 19 and 20) and
// the line's address, so kLoad | 0x100000 | 0x2C asks for a load from region 2.
constexpr uint32_t kLoad = 0x40000000;
constexpr uint32_t kStore = 0x80000000;

class GbePacketBufferTest : public sim_gbe_test::GbeFixture {
protected:
    // Dereferences what FindPart returns, so the bound description must contain a "packet_buffer";
    // the reference belongs to the controller bound at the time of the call.
    PacketBufferPart& Buffer() { return *sim::gbe::FindPart<PacketBufferPart>(*controller_); }
    void Reset() { Write32(kCtrl, kCtrlReset); }
};

TEST_F(GbePacketBufferTest, TheFlatWindowIsTheBufferAndKeepsItOverAReset) {
    // The two dwords sit at 0xFFF8 and 0xFFFC, the last eight bytes of the 64 KiB window, so the
    // far end of the flat mapping is checked as well as its start.
    BindGbe(json::parse(R"({"packet_buffer": {"family": "vz10x", "pba": "0x00100030",
        "contents": [{"address": "0xFFF8", "dwords": ["0x11111111", "0x22222222"]}]}})"));
    EXPECT_EQ(Read32(kWindow + 0xFFF8), 0x11111111u);
    EXPECT_EQ(Read32(kWindow + 0xFFFC), 0x22222222u);
    EXPECT_EQ(Read32(kWindow), 0u);
    Write32(kWindow + 0x40, 0xA5A5A5A5);
    // A single byte at offset 0x41 is bits 8 to 15 of the little-endian dword at 0x40, so A5A5A5A5
    // becomes A5A500A5 and the other three bytes must survive.
    controller_->Write(kWindow + 0x41, 1, 0x00);
    EXPECT_EQ(Buffer().Dword(0, 0x40), 0xA5A500A5u);
    EXPECT_EQ(Read32(kPba), 0x00100030u);
    Write32(kPba, 0x00180028);
    EXPECT_EQ(Read32(kPba), 0x00180028u);

    // The reset has to treat the two kinds of state differently: the size register returns to the
    // described 0x00100030, not the 0x00180028 written last, while the memory keeps its bytes.
    Reset();
    EXPECT_EQ(Read32(kPba), 0x00100030u);
    EXPECT_EQ(Read32(kWindow + 0x40), 0xA5A500A5u);
}

TEST_F(GbePacketBufferTest, ThePagedWindowReachesThePageOf0x3400) {
    BindGbe(json::parse(R"({"registers": {"0x11000": "0x77"}, "packet_buffer": {"family": "vz121"}})"));
    // Page 5 of 0x1000 bytes starts at 0x5000, so window offset 0xC must show buffer address
    // 0x500C and offset 0xFFC must land on 0x5FFC.
    Buffer().SetDword(0, 0x500C, 0x0BADCAFE);
    Write32(kPage, 5);
    EXPECT_EQ(Read32(kPage), 5u);
    EXPECT_EQ(Read32(kWindow + 0xC), 0x0BADCAFEu);
    Write32(kWindow + 0xFFC, 0x12345678);
    EXPECT_EQ(Buffer().Dword(0, 0x5FFC), 0x12345678u);
    // The window is one page long; the register after it is the store's.
    EXPECT_EQ(Read32(kWindow + 0x1000), 0x77u);
    // The reset puts the page select back to 0, so the same window offset now shows buffer address
    // 0xC, which was not filled. The dword at 0x500C is still there, merely out of the window's
    // view.
    Reset();
    EXPECT_EQ(Read32(kPage), 0u);
    EXPECT_EQ(Read32(kWindow + 0xC), 0u);
    EXPECT_EQ(Buffer().Dword(0, 0x500C), 0x0BADCAFEu);
}

TEST_F(GbePacketBufferTest, ALineLoadsOnBit30AndStoresOnBit31InItsRegion) {
    BindGbe(json::parse(R"({"packet_buffer": {"family": "yelvan",
        "contents": [{"region": 2, "address": "0x20", "dwords": [1, 2, 3, 4]}]}})"));
    // Region 2 (bit 20), the line at 0x20; the address's low four bits are not the line's.
    Write32(kAccess, kLoad | 0x100000 | 0x2C);
    EXPECT_EQ(Buffer().LineLoads(), 1u);
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(Read32(kData + 4 * k), k + 1);
    // The load bit is gone on the read back, but the address is as written, low four bits
    // included: rounding 0x2C down to 0x20 applies to the access and not to the register.
    EXPECT_EQ(Read32(kAccess), 0x10002Cu);
    // A data register written is not the buffer until the line is stored.
    Write32(kData + 8, 0x33333333);
    EXPECT_EQ(Buffer().Dword(2, 0x28), 3u);
    // The store writes back all four data registers. Dword 0x20 therefore keeps the 1 that the
    // load fetched, and 0x28 takes the changed value.
    Write32(kAccess, kStore | 0x100000 | 0x20);
    EXPECT_EQ(Buffer().LineStores(), 1u);
    EXPECT_EQ(Buffer().Dword(2, 0x20), 1u);
    EXPECT_EQ(Buffer().Dword(2, 0x28), 0x33333333u);
    // The same address in region 0 must stay untouched by a store to region 2.
    EXPECT_EQ(Buffer().Dword(0, 0x28), 0u);
    // Region 1 is another memory: its line at 0x20 is empty.
    Write32(kAccess, kLoad | 0x80000 | 0x20);
    EXPECT_EQ(Read32(kData + 8), 0u);
    // Only a request in the bytes a write covers is carried out.
    controller_->Write(kAccess, 2, 0x0030);
    EXPECT_EQ(Buffer().LineLoads(), 2u);
    EXPECT_EQ(Buffer().LineStores(), 1u);
    controller_->Write(kAccess + 3, 1, 0x80);
    EXPECT_EQ(Buffer().LineStores(), 2u);
    EXPECT_EQ(Buffer().Dword(1, 0x30), 0u);
    EXPECT_EQ(Buffer().Dword(1, 0x38), 0u);
    // Addresses keep 18 bits.
    Write32(kData, 0x99);
    // 0x7FFF0 has bit 18 set, which is outside the address and below the region bits, so the line
    // stored is 0x3FFF0 of region 0.
    Write32(kAccess, kStore | 0x7FFF0);
    EXPECT_EQ(Buffer().Dword(0, 0x3FFF0), 0x99u);

    Reset();
    EXPECT_EQ(Read32(kAccess), 0u);
    EXPECT_EQ(Read32(kData), 0u);
    EXPECT_EQ(Buffer().Dword(2, 0x28), 0x33333333u);
}

TEST_F(GbePacketBufferTest, SizeRegistersByFamilyReadAsWrittenAndComeBackAtAReset) {
    // Each case binds its own controller, reads the size from the description, overwrites it with
    // 0xFFFF and expects the described value again after a reset.
    const struct {
        const char* options;
        uint64_t reg;
        uint32_t value;
    } cases[] = {
        {R"({"family": "vz121", "pba": "0x00100020"})", kPba, 0x00100020},
        {R"({"family": "yelvan", "rx_size": "0x10", "tx_size": 8, "switch_size": 4})", kSwitchSize, 4},
        {R"({"family": "yelvan", "rx_size": "0x10"})", kRxSize, 0x10},
        {R"({"family": "vz123", "tx_size": 2})", kTxSize, 2},
        {R"({"family": "vz126", "rx_size": "0x84", "tx_size": "0x05103081"})", kTxSize, 0x05103081},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        BindGbe(json{{"packet_buffer", json::parse(c.options)}});
        EXPECT_EQ(Read32(c.reg), c.value);
        Write32(c.reg, 0xFFFF);
        EXPECT_EQ(Read32(c.reg), 0xFFFFu);
        Reset();
        EXPECT_EQ(Read32(c.reg), c.value);
    }
    // Without its key a size register is the store's.
    BindGbe(json::parse(R"({"registers": {"0x3404": 9}, "packet_buffer": {"family": "vz123"}})"));
    EXPECT_EQ(Read32(kTxSize), 9u);
}

TEST_F(GbePacketBufferTest, DescriptorCachesReadThePageTheirSelectNames) {
    BindGbe(json::parse(R"({"registers": {"0x25FC": "0xA0"},
        "packet_buffer": {"family": "vz123", "descriptor_caches": {"rx": [7, 8], "tx": ["0x70"]}}})"));
    // A cache page holds 1024 dwords. Index 1024 + 44 is dword 44 of page 1, and 3 * 1024 + 1023
    // is the last dword of page 3.
    Buffer().SetCacheDword(sim::gbe::kRxCache, 1024 + 44, 0xC0DE0001);
    Buffer().SetCacheDword(sim::gbe::kTxCache, 3 * 1024 + 1023, 0xC0DE0002);
    EXPECT_EQ(Read32(0x6000), 7u);
    EXPECT_EQ(Read32(0x6004), 8u);
    EXPECT_EQ(Read32(0x7000), 0x70u);
    EXPECT_EQ(Read32(kRxCachePage), 0xA0u);
    Write32(kRxCachePage, 0xA1);
    EXPECT_EQ(Read32(kRxCachePage), 0xA1u);
    EXPECT_EQ(Read32(0x6000 + 4 * 44), 0xC0DE0001u);
    // The select's low two bits pick the page: 0xA1 gives page 1 and 0xFF gives page 3. The last
    // dword of the window at 0x7000 is at 0x7000 + 4 * 1023 = 0x7FFC.
    Write32(kTxCachePage, 0xFF);
    EXPECT_EQ(Read32(0x7FFC), 0xC0DE0002u);
    // The windows are read only.
    Write32(0x6000 + 4 * 44, 0);
    EXPECT_EQ(Buffer().CacheDword(sim::gbe::kRxCache, 1024 + 44), 0xC0DE0001u);
    // The select returns to the value given under "registers", 0xA0, which names page 0, so the
    // described dwords are back in the window.
    Reset();
    EXPECT_EQ(Read32(kRxCachePage), 0xA0u);
    EXPECT_EQ(Read32(0x6000), 7u);
}

TEST_F(GbePacketBufferTest, PbaOfAnotherPartStaysItsWhenTheBufferGivesNone) {
    BindGbe(json::parse(R"({"vz10x": {"pba": "0x00100030"}, "packet_buffer": {"family": "vz10x"}})"));
    EXPECT_EQ(Read32(kPba), 0x00100030u);
    BindGbe(json::parse(R"({"vth": {"packet_buffer": {"receive_kib": 6, "transmit_kib": 18}},
                            "packet_buffer": {"family": "vz10x"}})"));
    // 18 KiB for transmit is 0x12 in the upper half and 6 KiB for receive is 6 in the lower half.
    EXPECT_EQ(Read32(kPba), 0x00120006u);
}

TEST(GbePacketBufferDescription, RefusesMalformedOptionsAndSharedRegisters) {
    // The message is the part of the refusal that tells the cases apart. For example, at 0x3FFFC
    // one dword still fits before the end at 0x40000, so two are refused with "at most 1 dwords".
    const struct {
        const char* options;
        const char* message;
    } cases[] = {
        {R"({})", "needs \"family\""},
        {R"({"family": "vz999"})", "family"},
        {R"({"family": 1})", "family"},
        {R"({"family": "vz10x", "window": 1})", "window"},
        {R"({"family": "vz10x", "rx_size": 1})", "not a size register of this family"},
        {R"({"family": "vz123", "pba": 1})", "not a size register of this family"},
        {R"({"family": "vz126", "switch_size": 1})", "not a size register of this family"},
        {R"({"family": "yelvan", "pba": 1})", "not a size register of this family"},
        {R"({"family": "vz123", "tx_size": "0x100000000"})", "tx_size"},
        {R"({"family": "vz10x", "contents": [{"region": 1, "address": 0, "dwords": [1]}]})", "region 0 alone"},
        {R"({"family": "vz123", "contents": [{"region": 4, "address": 0, "dwords": [1]}]})", "region"},
        {R"({"family": "vz123", "contents": [{"address": 2, "dwords": [1]}]})", "a multiple of 4"},
        {R"({"family": "vz123", "contents": [{"dwords": [1]}]})", "needs \"address\" and \"dwords\""},
        {R"({"family": "vz123", "contents": [{"address": "0x3FFFC", "dwords": [1, 2]}]})", "at most 1 dwords"},
        {R"({"family": "vz10x", "contents": [{"address": "0x10000", "dwords": [1]}]})", "beyond the bytes"},
        {R"({"family": "vz123", "contents": {}})", "expected an array"},
        {R"({"family": "vz10x", "descriptor_caches": {}})", "no descriptor caches"},
        {R"({"family": "vz123", "descriptor_caches": {"switch": []}})", "switch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadPacketBuffer, c.options, c.message);
    }
    std::string tooMany = R"({"family": "vz123", "descriptor_caches": {"rx": [)";
    // The loop runs to 4096 inclusive and so writes 4097 zeros, one more than the four pages of
    // 1024 dwords hold.
    for (int i = 0; i <= 4096; ++i) tooMany += i == 0 ? "0" : ", 0";
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadPacketBuffer, tooMany + "]}}", "at most 4096 dwords");

    // With a "pba" key the buffer claims all 32 bits of 0x1000, which clashes with either part
    // that already owns the register; without the key both descriptions would bind.
    sim_adapters_test::ExpectRefused(
        sim_gbe_test::GbeDescription(
            R"({"vth": {"packet_buffer": {"receive_kib": 16}}, "packet_buffer": {"family": "vz10x", "pba": 1}})"),
        "packet_buffer: register 0x01000 bits 0xFFFFFFFF belong to another part");
    sim_adapters_test::ExpectRefused(
        sim_gbe_test::GbeDescription(R"({"vz10x": {"pba": 1}, "packet_buffer": {"family": "vz121", "pba": 1}})"),
        "register 0x1000 bits 0xFFFFFFFF belong to another part");
}

}  // namespace
