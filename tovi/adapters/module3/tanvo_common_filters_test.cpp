// The receive address, multicast, unicast and VLAN filters against the simulated 10-gigabit controller: the
// register images each operation leaves, with the values worked out by hand from the register layout.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module3/tanvo_VZ411.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"

namespace {

using tanvo_fixture::Access;
using tanvo_fixture::XgbeAdapter;

// Messages hands this to Lines to pick out one class of log lines, so the expected lists below
// hold that class and nothing else.
constexpr UINT32 kError = 0x40;
// Given as a pool number it stands for every pool of an entry. In the row "all pools" 0xA628 goes
// from 0x8 to 0, the already empty second word 0xA62C is not written, and the entry is cleared
// along with its last pool.
constexpr UINT32 kAll = 0xFFFFFFFF;

// A list of entries of six address bytes and a pool byte, walked by Next.
using AddressList = std::vector<UINT8>;
// The list operations call this once for each address they take. It returns a pointer into the
// list, not a copy, so the list has to outlive the operation. It has no end check: the count given
// to the operation is what keeps the cursor inside the list.
UINT8* Next(tanvo_hw*, UINT8** cursor, UINT32* vmdq) {
    UINT8* addr = *cursor;
    *vmdq = addr[6];
    *cursor += 7;
    return addr;
}
// 02:00:00:00:00:n for n = first.., pool `pool` each.
AddressList Unicast(UINT8 first, UINT8 count, UINT8 pool) {
    AddressList list;
    // The loop variable is eight bits wide but is compared with an int sum, so first + count has
    // to stay at or below 255; at 256 the variable would wrap to 0 and the loop would not end.
    // Unicast(1, 20, 1) gives addresses 1 to 20, which is 140 bytes.
    for (UINT8 n = first; n < first + count; ++n) list.insert(list.end(), {0x02, 0, 0, 0, 0, n, pool});
    return list;
}

using Image = std::vector<std::pair<UINT32, UINT32>>;

// Pools in use and VLVF(1) to VLVF(63) taken by VLANs 201 to 263.
Image VlvfFull() {
    // Bit 0 of 0x51B0 is what makes the VLAN operations use the pool table. With the register at 0
    // they touch the VFTA alone, as the row "pools off" shows.
    Image image{{0x51B0, 1}};
    // Entry 0 is left out because it belongs to VLAN 0. The first value is 0x800000C9 (VLAN 201)
    // at 0xF104, the last 0x80000107 (VLAN 263) at 0xF1FC. VLAN 100 is not among them, so a search
    // for it finds neither a match nor a free entry.
    for (UINT32 i = 1; i < 64; ++i) image.push_back({0xF100 + 4 * i, 0x80000000 | (200 + i)});
    return image;
}

// Each test gets its controller from Open, runs one operation on the returned record, then
// compares register contents, write counts and messages. A further Open replaces the machine, so a
// record reference from an earlier call must not be used after it.
class TanvoFiltersTest : public testing::Test {
protected:
    // A VZ412 (or the given family) with the generic filters and pool operations in its table, 128 entries,
    // 128 MTA and VFTA registers, the SAN MAC at entry 127, and the registers preset to `before`.
    tanvo_hw& Open(const Image& before = {}, tanvo_mac_type type = tanvo_mac_VZ412EB) {
        // Without this the new adapter would be built while the old one still existed, because
        // make_unique runs before the assignment releases anything.
        adapter_.reset();
        adapter_ = std::make_unique<XgbeAdapter>(tanvo_fixture::XgbeSetup{.device = TANVO_DEV_ID_VZ412_SFP});
        EXPECT_EQ(adapter_->OpenStatus(), TOVI_SUCCESS);
        tanvo_hw& hw = adapter_->Hw();
        // No test here passes a type, so the VZ411 rows also run on a VZ412EB record; they reach
        // the VZ411 functions by calling them directly.
        hw.mac.type = type;
        EXPECT_EQ(tanvo_init_ops_generic(&hw), 0);
        // The generic table leaves these four slots empty, yet the address rows expect pool
        // registers to change too: writing entry 20 with pool 2 must leave 0x4 in 0xA6A0. The
        // slots are therefore filled by hand after the table has been set up.
        hw.mac.ops.set_kqsel = tanvo_set_kqsel_generic;
        hw.mac.ops.clear_kqsel = tanvo_clear_kqsel_generic;
        hw.mac.ops.set_kqsel_san_mac = tanvo_set_kqsel_san_mac_generic;
        hw.mac.ops.init_uta_tables = tanvo_init_uta_tables_generic;
        hw.mac.num_rar_entries = 128;
        hw.mac.mcft_size = 128;
        hw.mac.vft_size = 128;
        // The last of the 128 entries. Its pool words lie at 0xA600 + 8 * 127 = 0xA9F8 and at
        // 0xA9FC, the offsets the SAN MAC rows look at.
        hw.mac.san_mac_rar_index = 127;
        // Entry 0 counts as used by the station address, so the first secondary address goes into
        // entry 1.
        hw.addr_ctrl.rar_used_count = 1;
        // The presets go in after the adapter is open and in list order, so a later pair for the
        // same offset replaces an earlier one. The insert rows rely on that.
        for (const auto& [offset, value] : before) adapter_->Model().Registers().Poke(offset, value);
        // Has to come last: it drops the accesses and messages of the opening, so that Writes and
        // Messages report what the test itself causes.
        adapter_->Forget();
        return hw;
    }
    UINT32 Register(UINT32 offset) { return adapter_->Model().Registers().Peek(offset); }
    // Counts writes whatever their value, so a register rewritten with its old contents still
    // counts. A comparison of contents could not tell that from a register left alone.
    size_t Writes(UINT32 offset) const {
        size_t count = 0;
        for (const Access& access : adapter_->Accesses()) count += access.kind == 'W' && access.offset == offset;
        return count;
    }
    std::vector<std::string> Messages() { return adapter_->Lines(kError); }

    // Owns the simulated machine together with the record that Open returns a reference to.
    std::unique_ptr<XgbeAdapter> adapter_;
};

// The seven filter operations the generic table carries; the pool and VLAN ones are the family's.
TEST_F(TanvoFiltersTest, GenericTableCarriesTheAddressAndMulticastFilters) {
    tanvo_hw& hw = Open();
    // Empties the table, including the four slots Open filled by hand. Otherwise the null checks
    // below would see Open's pool functions and not what the generic setup leaves.
    hw.mac.ops = {};
    ASSERT_EQ(tanvo_init_ops_generic(&hw), 0);
    const tanvo_mac_operations& mac = hw.mac.ops;
    EXPECT_EQ(mac.set_rar, &tanvo_set_rar_generic);
    EXPECT_EQ(mac.clear_rar, &tanvo_clear_rar_generic);
    EXPECT_EQ(mac.init_rx_addrs, &tanvo_init_rx_addrs_generic);
    EXPECT_EQ(mac.update_uc_addr_list, &tanvo_update_uc_addr_list_generic);
    EXPECT_EQ(mac.update_mc_addr_list, &tanvo_update_mc_addr_list_generic);
    EXPECT_EQ(mac.enable_mc, &tanvo_enable_mc_generic);
    EXPECT_EQ(mac.disable_mc, &tanvo_disable_mc_generic);
    // The insert function exists but gets no slot from the generic setup, which is why the insert
    // rows call it directly.
    EXPECT_EQ(mac.insert_mac_addr, nullptr);
    EXPECT_EQ(mac.set_kqsel, nullptr);
    EXPECT_EQ(mac.clear_kqsel, nullptr);
    EXPECT_EQ(mac.clear_vfta, nullptr);
    EXPECT_EQ(mac.set_vfta, nullptr);
    EXPECT_EQ(mac.set_vlvf, nullptr);
    EXPECT_EQ(mac.init_uta_tables, nullptr);
}

// Each row: registers before, one operation, its status, registers after, registers it must not write.
TEST_F(TanvoFiltersTest, RegisterImages) {
    static AddressList list;  // the rows' iterator walks it
    // Nine registers, though the anti-spoofing operations cover eight, 0x8200 to 0x821C, with
    // eight pools each. The ninth, 0x8220, is there to show a write past the end.
    const auto spoof = [](UINT32 value) {
        Image image;
        for (UINT32 j = 0; j < 9; ++j) image.push_back({0x8200 + 4 * j, value});
        return image;
    };
    // The last two address bytes pick the vector, and the seventh byte is the pool Next reads.
    // Type 0 takes (0x00 >> 4) | (0xFB << 4) = 0xFB0: bits 11:5 give register 125 and bits 4:0
    // give bit 16. Type 1 gives 0xF60, register 123 bit 0; type 3 gives 0xB00, register 88 bit 0.
    static UINT8 mc_fb[] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB, 0};
    // Here byte 4 is not zero, so its share of the vector shows. Type 0 gives 0xC3A, register 97
    // bit 26; type 2 gives 0x0E9 after the cut to 12 bits, register 7 bit 9; type 3 gives 0x3A5,
    // register 29 bit 5.
    static UINT8 mc_c3a5[] = {0x01, 0x00, 0x5E, 0x00, 0xA5, 0xC3, 0};
    static UINT8 addr[] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};  // RAL 0x3C211B00, RAH bits 15:0 0x5E4D
    // Makes a row action that adds one multicast address under the given filter type. With a list
    // that is not empty, 0x5090 ends as the type with bit 2 set, so type 1 leaves 0x5.
    const auto mta = [](int type, UINT8* mc, bool clear) {
        return [type, mc, clear](tanvo_hw& hw) {
            hw.mac.mc_filter_type = type;
            // Register 3 of the table is at 0x520C. With clear set the old bit must be gone from
            // it afterwards; without clear it must reach the register beside the new address's
            // bit.
            hw.mac.mta_shadow[3] = 1;  // an older list's bit
            return tanvo_update_mc_addr_list_generic(&hw, mc, 1, Next, clear);
        };
    };
    // Makes a row action for the unicast list. With 16 entries, 20 addresses fill entries 1 to 15
    // and the other five are counted as overflow. The FCTRL register at 0x5080 then goes from 0x2
    // to 0x202, unless the user set promiscuous mode, in which case the overflow is still counted
    // but FCTRL is not written.
    const auto uc = [](UINT32 entries, UINT32 used, UINT32 promisc, bool user, AddressList addresses,
                       UINT32 promisc_after) {
        return [=](tanvo_hw& hw) {
            hw.mac.num_rar_entries = entries;
            // Entries from 1 up to this count belong to the previous list and are cleared first.
            // With 16 here, the old address in entry 5 disappears even though the new list has
            // just two addresses.
            hw.addr_ctrl.rar_used_count = used;
            hw.addr_ctrl.overflow_promisc = promisc;
            hw.addr_ctrl.user_set_promisc = user;
            // The captured copy is const inside this lambda and Next needs a writable pointer, so
            // the bytes are copied to the static list, which needs no capture.
            list = addresses;
            const INT32 status =
                tanvo_update_uc_addr_list_generic(&hw, list.data(), static_cast<UINT32>(list.size() / 7), Next);
            // Checked here because the count lives in the record, out of reach of the register
            // comparison.
            EXPECT_EQ(hw.addr_ctrl.overflow_promisc, promisc_after);
            return status;
        };
    };
    // Makes a row action for the insert, whose status is the index of the entry used, or -10 when
    // nothing is free. The search covers entries below the high-water mark and prefers a match,
    // then the first empty entry, then the entry at the mark, which moves the mark up by one.
    const auto insert = [](UINT32 highwater, UINT32 vmdq, UINT32 highwater_after) {
        return [=](tanvo_hw& hw) {
            hw.mac.num_rar_entries = 4;
            hw.mac.rar_highwater = highwater;
            const INT32 status = tanvo_insert_mac_addr_generic(&hw, addr, vmdq);
            EXPECT_EQ(hw.mac.rar_highwater, highwater_after);
            return status;
        };
    };
    // Valid entries 0 to 3 whose addresses all differ from addr. With the mark at 3, entry 3 is
    // taken over although its valid bit is set, because it lies outside the searched part; with
    // the mark at 4, the size of the table, the insert fails.
    const Image others = {{0x5404, 0x80000001}, {0x540C, 0x80000002}, {0x5414, 0x80000003}, {0x541C, 0x80000004}};
    // The additions go behind the base image, so they win when both preset an offset. The match
    // row uses this to turn entry 1's 0x80000002 into 0x80005E4D.
    const auto with = [](Image image, const Image& more) {
        image.insert(image.end(), more.begin(), more.end());
        return image;
    };

    const struct {
        const char* name;
        // Registers not listed keep what opening the adapter left in them, so a row presets each
        // bit whose survival or removal it wants to show.
        Image before;
        // A std::function because some actions carry captured parameters and others are plain
        // lambdas.
        std::function<INT32(tanvo_hw&)> act;
        INT32 status;
        // Worked VLAN offsets: VLAN 100 is bit 4 of VFTA word 3, so 0x10 at 0xA00C. Pool 33 of
        // pool-table entry 1 is bit 1 of the second word at 0xF20C. On the VZ411 the pool is a
        // four-bit field: VLAN 100 has bits 19:16 of 0xA20C, so pool 5 turns 0x11111111 into
        // 0x11151111, and pool 0x15 is cut to 5.
        Image after;
        // Needed beside the contents because some operations must leave a register untouched, not
        // just unchanged. When the pool table is full, for example, the VFTA word at 0xA00C must
        // not be written either.
        std::vector<UINT32> unwritten;
    } rows[] = {
        // unicast list and overflow
        {"20 addresses into 16 entries",
         {{0x5080, 0x2}},
         uc(16, 1, 0, false, Unicast(1, 20, 1), 5),
         0,
         {{0x5408, 0x00000002},
          {0x540C, 0x80000100},
          {0xA608, 0x2},
          {0x5478, 0x00000002},
          {0x547C, 0x80000F00},
          {0xA678, 0x2},
          {0x5080, 0x202}},
         {0x5480, 0x5484}},
        {"leaving overflow promiscuous",
         {{0x5080, 0x202}, {0x5428, 0x02000000}, {0x542C, 0x80001234}},
         uc(16, 16, 5, false, Unicast(1, 2, 0), 0),
         0,
         {{0x5080, 0x2}, {0x5410, 0x00000002}, {0x5414, 0x80000200}, {0x5428, 0}, {0x542C, 0}},
         {0x5400, 0x5404}},
        {"user promiscuous leaves FCTRL",
         {{0x5080, 0x2}},
         uc(16, 1, 0, true, Unicast(1, 20, 0), 5),
         0,
         {{0x5080, 0x2}},
         {0x5080}},
        {"user promiscuous leaving",
         {{0x5080, 0x202}},
         uc(16, 16, 5, true, Unicast(1, 1, 0), 0),
         0,
         {{0x5080, 0x202}},
         {0x5080}},
        // multicast vectors of the four filter types
        {"MTA type 0", {}, mta(0, mc_fb, true), 0, {{0x5200 + 4 * 125, 1u << 16}, {0x520C, 0}, {0x5090, 0x4}}, {}},
        {"MTA type 1", {}, mta(1, mc_fb, true), 0, {{0x5200 + 4 * 123, 1}, {0x5090, 0x5}}, {}},
        {"MTA type 2", {}, mta(2, mc_c3a5, true), 0, {{0x5200 + 4 * 7, 1u << 9}, {0x5090, 0x6}}, {}},
        {"MTA type 3", {}, mta(3, mc_fb, true), 0, {{0x5200 + 4 * 88, 1}, {0x5090, 0x7}}, {}},
        {"MTA type 3, byte 4 set", {}, mta(3, mc_c3a5, true), 0, {{0x5200 + 4 * 29, 1u << 5}}, {}},
        {"MTA type 0, byte 4 set",
         {},
         mta(0, mc_c3a5, false),
         0,
         {{0x5200 + 4 * 97, 1u << 26}, {0x520C, 1}, {0x5090, 0x4}},
         {}},
        {"MTA bad type: vector 0", {}, mta(7, mc_fb, true), 0, {{0x5200, 1}, {0x5090, 0x7 | 0x4}}, {}},
        {"129 MTA registers stop at the shadow's end",
         {{0x5400, 0x11}},
         [](tanvo_hw& hw) {
             // One more than the shadow holds. Register 128 of the table would be 0x5200 + 4 * 128
             // = 0x5400, the low word of address entry 0, so a write there would destroy the
             // station address.
             hw.mac.mcft_size = 129;
             return tanvo_update_mc_addr_list_generic(&hw, mc_fb, 1, Next, TRUE);
         },
         0,
         {{0x53FC, 0}, {0x5400, 0x11}},
         {0x5400}},
        {"empty list leaves filtering off",
         {{0x5090, 0x3}},
         [](tanvo_hw& hw) { return tanvo_update_mc_addr_list_generic(&hw, nullptr, 0, Next, TRUE); },
         0,
         {{0x5090, 0x3}},
         {0x5090}},
        // address entries
        {"entry 20, bits 30:16 kept",
         {{0xA2A4, 0x7FFF0000}},
         [](tanvo_hw& hw) { return tanvo_set_rar_generic(&hw, 20, addr, 2, 0x80000000); },
         0,
         {{0xA2A0, 0x3C211B00}, {0xA2A4, 0xFFFF5E4D}, {0xA6A0, 0x4}},
         {}},
        {"entry 3 written invalid",
         {{0x541C, 0x80AB0000}},
         [](tanvo_hw& hw) { return tanvo_set_rar_generic(&hw, 3, addr, 40, 0); },
         0,
         {{0x5418, 0x3C211B00}, {0x541C, 0x00AB5E4D}, {0xA61C, 1u << 8}},
         {}},
        {"entry 128 out of range",
         {},
         [](tanvo_hw& hw) { return tanvo_set_rar_generic(&hw, 128, addr, 0, 1); },
         -32,
         {},
         {0xA600, 0xA604}},
        {"clear entry 20",
         {{0xA2A0, 0x11111111}, {0xA2A4, 0xFFFF1234}, {0xA6A0, 0x5}, {0xA6A4, 0x1}},
         [](tanvo_hw& hw) { return tanvo_clear_rar_generic(&hw, 20); },
         0,
         {{0xA2A0, 0}, {0xA2A4, 0x7FFF0000}, {0xA6A0, 0}, {0xA6A4, 0}},
         {}},
        // insert's outcomes
        {"insert: a match adds the pool",
         with(others, {{0x5408, 0x3C211B00}, {0x540C, 0x80005E4D}}),
         insert(3, 5, 3),
         1,
         {{0xA608, 1u << 5}, {0x540C, 0x80005E4D}},
         {0x5408, 0x540C}},
        {"insert: the first empty entry",
         {{0x5404, 0x80000001}, {0x540C, 0}, {0x5414, 0}},
         insert(3, 2, 3),
         1,
         {{0x5408, 0x3C211B00}, {0x540C, 0x80005E4D}, {0xA608, 0x4}},
         {0x5410, 0x5414}},
        {"insert: at the high-water mark",
         others,
         insert(3, 0, 4),
         3,
         {{0x5418, 0x3C211B00}, {0x541C, 0x80005E4D}, {0xA618, 0x1}},
         {}},
        {"insert: the table full", others, insert(4, 0, 4), -10, {}, {0x5418, 0x541C, 0xA618}},
        {"insert: entry 0 loses pool 0",
         {{0xA600, 0x1}},
         insert(1, 3, 1),
         0,
         {{0x5400, 0x3C211B00}, {0x5404, 0x80005E4D}, {0xA600, 0x8}},
         {}},
        // pools of the entries
        {"the last pool clears the entry",
         {{0x5428, 0x11}, {0x542C, 0x80001234}, {0xA628, 0x8}},
         [](tanvo_hw& hw) { return tanvo_clear_kqsel_generic(&hw, 5, 3); },
         0,
         {{0xA628, 0}, {0x5428, 0}, {0x542C, 0}},
         {}},
        {"entry 0 keeps its address",
         {{0x5400, 0x11}, {0x5404, 0x80001234}, {0xA600, 0x8}},
         [](tanvo_hw& hw) { return tanvo_clear_kqsel_generic(&hw, 0, 3); },
         0,
         {{0xA600, 0}, {0x5400, 0x11}, {0x5404, 0x80001234}},
         {0x5400, 0x5404}},
        {"another pool keeps the entry",
         {{0x542C, 0x80001234}, {0xA628, 0x8}, {0xA62C, 0x8}},
         [](tanvo_hw& hw) { return tanvo_clear_kqsel_generic(&hw, 5, 35); },
         0,
         {{0xA62C, 0}, {0xA628, 0x8}, {0x542C, 0x80001234}},
         {0xA628, 0x542C}},
        {"all pools",
         {{0x542C, 0x80001234}, {0xA628, 0x8}},
         [](tanvo_hw& hw) { return tanvo_clear_kqsel_generic(&hw, 5, kAll); },
         0,
         {{0xA628, 0}, {0x542C, 0}},
         {0xA62C}},
        {"set pool 64",
         {},
         [](tanvo_hw& hw) { return tanvo_set_kqsel_generic(&hw, 1, 64); },
         -32,
         {},
         {0xA608, 0xA60C}},
        {"clear pool 64",
         {{0xA608, 0x1}, {0xA60C, 0x1}},
         [](tanvo_hw& hw) { return tanvo_clear_kqsel_generic(&hw, 1, 64); },
         -32,
         {{0xA608, 0x1}, {0xA60C, 0x1}},
         {0xA608, 0xA60C}},
        {"SAN MAC pool 33",
         {{0xA9F8, 0x5}},
         [](tanvo_hw& hw) { return tanvo_set_kqsel_san_mac_generic(&hw, 33); },
         0,
         {{0xA9F8, 0}, {0xA9FC, 0x2}},
         {}},
        {"SAN MAC pool 64",
         {},
         [](tanvo_hw& hw) { return tanvo_set_kqsel_san_mac_generic(&hw, 64); },
         -32,
         {},
         {0xA9F8, 0xA9FC}},
        // VLAN filters
        {"VLVF full",
         VlvfFull(),
         [](tanvo_hw& hw) { return tanvo_set_vfta_generic(&hw, 100, 1, TRUE); },
         -25,
         {},
         {0xA00C}},
        {"VLAN 100 into an empty table",
         {{0x51B0, 1}},
         [](tanvo_hw& hw) { return tanvo_set_vfta_generic(&hw, 100, 33, TRUE); },
         0,
         {{0xF104, 0x80000064}, {0xF20C, 0x2}, {0xA00C, 0x10}},
         {0xF100, 0xF200}},
        {"VLAN 100 off for one of two pools",
         {{0x51B0, 1}, {0xF104, 0x80000064}, {0xF208, 0x6}, {0xA00C, 0x10}},
         [](tanvo_hw& hw) { return tanvo_set_vfta_generic(&hw, 100, 1, FALSE); },
         0,
         {{0xF208, 0x4}, {0xF104, 0x80000064}, {0xA00C, 0x10}},
         {0xA00C}},
        {"VLAN 100 off for its last pool",
         {{0x51B0, 1}, {0xF104, 0x80000064}, {0xF20C, 0x2}, {0xA00C, 0x10}},
         [](tanvo_hw& hw) { return tanvo_set_vfta_generic(&hw, 100, 33, FALSE); },
         0,
         {{0xF20C, 0}, {0xF104, 0}, {0xA00C, 0}},
         {}},
        {"pools off: the VFTA alone",
         {},
         [](tanvo_hw& hw) { return tanvo_set_vfta_generic(&hw, 100, 1, TRUE); },
         0,
         {{0xA00C, 0x10}},
         {0xF104, 0xF208}},
        {"VLAN 0 is entry 0",
         {{0x51B0, 1}},
         [](tanvo_hw& hw) { return tanvo_set_vlvf_generic(&hw, 0, 2, TRUE, nullptr); },
         0,
         {{0xF100, 0x80000000}, {0xF200, 0x4}},
         {}},
        {"VLAN 4096",
         {{0x51B0, 1}},
         [](tanvo_hw& hw) { return tanvo_set_vfta_generic(&hw, 4096, 1, TRUE); },
         -5,
         {},
         {0xA000, 0xF104}},
        {"VLAN pool 64",
         {{0x51B0, 1}},
         [](tanvo_hw& hw) { return tanvo_set_vfta_generic(&hw, 100, 64, TRUE); },
         -5,
         {},
         {0xA00C, 0xF104, 0xF20C}},
        {"VLVF pool 64",
         {{0x51B0, 1}},
         [](tanvo_hw& hw) { return tanvo_set_vlvf_generic(&hw, 100, 64, TRUE, nullptr); },
         -5,
         {},
         {0xF104, 0xF20C}},
        {"clear VFTA and VLVF",
         {{0xA000, 1}, {0xA1FC, 1}, {0xF100, 1}, {0xF2FC, 1}, {0xF1FC, 1}},
         [](tanvo_hw& hw) { return tanvo_clear_vfta_generic(&hw); },
         0,
         {{0xA000, 0}, {0xA1FC, 0}, {0xF100, 0}, {0xF2FC, 0}, {0xF1FC, 0}},
         {0xA200}},
        // anti-spoofing
        {"MAC anti-spoofing pf 10",
         spoof(0x5555),
         [](tanvo_hw& hw) {
             // Pools below 10 get their bit, pool 10 and those above do not: 10 = 8 * 1 + 2 gives
             // 0xFF in the first register, (1 << 2) - 1 = 0x03 in the second and 0 in the rest.
             // The preset 0x5555 is replaced, not merged.
             tanvo_set_mac_anti_spoofing(&hw, TRUE, 10);
             // The row's status is a constant that fits the signature of act; the registers alone
             // decide the result.
             return INT32{0};
         },
         0,
         {{0x8200, 0xFF}, {0x8204, 0x03}, {0x8208, 0}, {0x821C, 0}, {0x8220, 0x5555}},
         {0x8220}},
        {"MAC anti-spoofing off",
         spoof(0x5555),
         [](tanvo_hw& hw) {
             // When switching off, the pool number has no influence: the eight registers all
             // become 0.
             tanvo_set_mac_anti_spoofing(&hw, FALSE, 10);
             return INT32{0};
         },
         0,
         {{0x8200, 0}, {0x8204, 0}, {0x821C, 0}},
         {0x8220}},
        {"MAC anti-spoofing pf 64",
         spoof(0),
         [](tanvo_hw& hw) {
             // The upper limit: all eight registers are full, and the partly filled register that
             // 64 / 8 = 8 would name does not exist, so 0x8220 stays unwritten.
             tanvo_set_mac_anti_spoofing(&hw, TRUE, 64);
             return INT32{0};
         },
         0,
         {{0x8200, 0xFF}, {0x821C, 0xFF}},
         {0x8220}},
        {"MAC anti-spoofing pf 70",
         spoof(0),
         [](tanvo_hw& hw) {
             // 70 / 8 is 8 as well, with a remainder of 6, and must give the same image as 64.
             tanvo_set_mac_anti_spoofing(&hw, TRUE, 70);
             return INT32{0};
         },
         0,
         {{0x8200, 0xFF}, {0x821C, 0xFF}},
         {0x8220}},
        {"VLAN anti-spoofing vf 10",
         spoof(0x03),
         [](tanvo_hw& hw) {
             // The VLAN bits sit above the eight MAC bits of the same register. Pool 10 is
             // register 1, bit 8 + 2 = 10, so 0x003 becomes 0x403 and the MAC bits stay.
             tanvo_set_vlan_anti_spoofing(&hw, TRUE, 10);
             return INT32{0};
         },
         0,
         {{0x8204, 0x403}},
         {}},
        {"VLAN anti-spoofing vf 10 off",
         spoof(0x403),
         [](tanvo_hw& hw) {
             // The reverse step removes bit 10 alone, and 0x403 returns to 0x003.
             tanvo_set_vlan_anti_spoofing(&hw, FALSE, 10);
             return INT32{0};
         },
         0,
         {{0x8204, 0x003}},
         {}},
        {"VLAN anti-spoofing vf 64",
         spoof(0),
         [](tanvo_hw& hw) {
             // Pool 64 would select register 8 at 0x8220, so the call must end without writing it.
             tanvo_set_vlan_anti_spoofing(&hw, TRUE, 64);
             return INT32{0};
         },
         0,
         {},
         {0x8220}},
        // VZ411
        {"VZ411 VLAN 100 pool 5",
         {{0xA20C, 0x11111111}},
         [](tanvo_hw& hw) { return tanvo_set_vfta_VZ411(&hw, 100, 5, TRUE); },
         0,
         {{0xA20C, 0x11151111}, {0xA00C, 0x10}},
         {}},
        {"VZ411 pool 0x15",
         {},
         [](tanvo_hw& hw) { return tanvo_set_vfta_VZ411(&hw, 100, 0x15, TRUE); },
         0,
         {{0xA20C, 0x00050000}},
         {}},
        {"VZ411 pool 64",
         {{0xA20C, 0x11111111}},
         [](tanvo_hw& hw) { return tanvo_set_vfta_VZ411(&hw, 100, 64, TRUE); },
         0,
         {{0xA20C, 0x11101111}},
         {}},
        {"VZ411 VLAN 4095 off",
         {{0xA9FC, 0x12345678}, {0xA1FC, 0xFFFFFFFF}},
         [](tanvo_hw& hw) { return tanvo_set_vfta_VZ411(&hw, 4095, 9, FALSE); },
         0,
         {{0xA9FC, 0x92345678}, {0xA1FC, 0x7FFFFFFF}},
         {}},
        {"VZ411 VLAN 4096",
         {},
         [](tanvo_hw& hw) { return tanvo_set_vfta_VZ411(&hw, 4096, 1, TRUE); },
         -5,
         {},
         {0xA000, 0xA200}},
        {"VZ411 entry pool",
         {{0x5414, 0x80FC1234}},
         [](tanvo_hw& hw) { return tanvo_set_kqsel_VZ411(&hw, 2, 0x13); },
         0,
         {{0x5414, 0x80CC1234}},
         {}},
        {"VZ411 entry pool cleared",
         {{0x5414, 0x80FC1234}},
         [](tanvo_hw& hw) { return tanvo_clear_kqsel_VZ411(&hw, 2, 7); },
         0,
         {{0x5414, 0x80C01234}},
         {}},
        {"VZ411 entry without a pool",
         {{0x5414, 0x80C01234}},
         [](tanvo_hw& hw) { return tanvo_clear_kqsel_VZ411(&hw, 2, 7); },
         0,
         {},
         {0x5414}},
        {"VZ411 entry 16 out of range",
         {},
         [](tanvo_hw& hw) {
             // Open allows 128 entries, so the table is shortened to make index 16 the first one
             // out of range. Its high word would be 0xA200 + 8 * 16 + 4 = 0xA284.
             hw.mac.num_rar_entries = 16;
             return tanvo_set_kqsel_VZ411(&hw, 16, 1);
         },
         -32,
         {},
         {0xA284}},
        {"VZ411 clear",
         {{0xA000, 1}, {0xA1FC, 1}, {0xA200, 1}, {0xA9FC, 1}},
         [](tanvo_hw& hw) { return tanvo_clear_vfta_VZ411(&hw); },
         0,
         {{0xA000, 0}, {0xA1FC, 0}, {0xA200, 0}, {0xA9FC, 0}},
         {0xAA00}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new machine for each row, so no register or record field carries over. The static
        // buffers do carry over, and the unicast rows refill theirs before use.
        tanvo_hw& hw = Open(row.before);
        EXPECT_EQ(row.act(hw), row.status);
        for (const auto& [offset, value] : row.after) {
            EXPECT_EQ(Register(offset), value) << std::hex << "at 0x" << offset;
        }
        // Runs after the action and covers the whole log since Open, so a write that was later
        // undone is found as well.
        for (const UINT32 offset : row.unwritten) EXPECT_EQ(Writes(offset), 0u) << std::hex << "at 0x" << offset;
    }
}

// FCTRL follows the overflow once, not at every address that finds no entry.
TEST_F(TanvoFiltersTest, OverflowSetsPromiscuousOnce) {
    tanvo_hw& hw = Open();
    // Leaves 15 entries for 20 addresses, so five of them find no place.
    hw.mac.num_rar_entries = 16;
    AddressList list = Unicast(1, 20, 0);
    ASSERT_EQ(tanvo_update_uc_addr_list_generic(&hw, list.data(), 20, Next), 0);
    EXPECT_EQ(hw.addr_ctrl.rar_used_count, 16u);
    EXPECT_EQ(hw.addr_ctrl.overflow_promisc, 5u);
    // Five overflowing addresses but one write: the register is adjusted after the whole list has
    // been taken, by comparing the overflow count with the one before.
    EXPECT_EQ(Writes(0x5080), 1u);
}

// The station address into entry 0, or entry 0's kept; every other entry, the MTA and the UTA cleared.
TEST_F(TanvoFiltersTest, InitRxAddrs) {
    // First and last register of each range to be cleared: 0xA5FC is the high word of entry 127
    // (0xA200 + 8 * 127 + 4), 0x53FC the last MTA register and 0xF5FC the last UTA register.
    // 0xA600 and 0xA604 are the pool words of entry 0.
    Image dirty = {{0x5090, 0x7}, {0x5408, 0x1}, {0x540C, 0x80000001}, {0xA5FC, 0x1},  {0x5200, 0x1},
                   {0x53FC, 0x1}, {0xF400, 0x1}, {0xF5FC, 0x1},        {0xA600, 0xF0}, {0xA604, 0x1}};
    tanvo_hw& hw = Open(dirty);
    // 0x5090 starts at 0x7 and must end at 2, so the filter type is written from the record and
    // the enable bit is gone.
    hw.mac.mc_filter_type = 2;
    // Left over from an earlier list, to show that the initialisation resets the record's counts
    // along with the registers.
    hw.addr_ctrl.overflow_promisc = 3;
    hw.addr_ctrl.mta_in_use = 4;
    const UINT8 station[] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
    std::copy(std::begin(station), std::end(station), hw.mac.addr);
    ASSERT_EQ(tanvo_init_rx_addrs_generic(&hw), 0);
    const Image after = {{0x5400, 0x3C211B00}, {0x5404, 0x80005E4D}, {0xA600, 0}, {0xA604, 0},
                         {0x5408, 0},          {0x540C, 0},          {0xA5FC, 0}, {0x5090, 2},
                         {0x5200, 0},          {0x53FC, 0},          {0xF400, 0}, {0xF5FC, 0}};
    for (const auto& [offset, value] : after) EXPECT_EQ(Register(offset), value) << std::hex << "at 0x" << offset;
    EXPECT_EQ(hw.addr_ctrl.rar_used_count, 1u);
    EXPECT_EQ(hw.addr_ctrl.overflow_promisc, 0u);
    EXPECT_EQ(hw.addr_ctrl.mta_in_use, 0u);
    const std::vector<std::string> lines = Messages();
    const std::vector<std::string> expected = {
        "tanvo_init_rx_addrs_generic: Overriding MAC Address in RAR[0]\n",
        "tanvo_init_rx_addrs_generic:  New MAC Addr =00 1B 21 \n",  // each print its own line in the log
        "tanvo_init_rx_addrs_generic: 3C 4D 5E\n",
        "tanvo_init_rx_addrs_generic: Clearing RAR[1-127]\n",
        "tanvo_init_rx_addrs_generic:  Clearing MTA\n",
        "tanvo_init_uta_tables_generic:  Clearing UTA\n",
    };
    EXPECT_EQ(lines, expected);

    // A multicast station address: entry 0 is kept and read back into the record.
    tanvo_hw& kept = Open({{0x5400, 0x44332211}, {0x5404, 0x80006655}});
    // A set low bit in the first byte marks a group address, which the validation refuses as a
    // station address.
    kept.mac.addr[0] = 0x01;
    ASSERT_EQ(tanvo_init_rx_addrs_generic(&kept), 0);
    // Both registers hold the address low byte first: 0x44332211 gives 11 22 33 44, and the low
    // half of 0x80006655 gives 55 66. The valid bit is not part of it.
    EXPECT_EQ(std::vector<UINT8>(kept.mac.addr, kept.mac.addr + 6),
              (std::vector<UINT8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(Writes(0x5400) + Writes(0x5404), 0u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "tanvo_validate_mac_addr: MAC address is multicast\n",
                              "tanvo_init_rx_addrs_generic:  Keeping Current RAR0 Addr =11 22 33 \n",
                              "tanvo_init_rx_addrs_generic: 44 55 66\n",
                              "tanvo_init_rx_addrs_generic: Clearing RAR[1-127]\n",
                              "tanvo_init_rx_addrs_generic:  Clearing MTA\n",
                              "tanvo_init_uta_tables_generic:  Clearing UTA\n",
                          }));
}

// The texts of the list updates, the out-of-range entry and the full VLAN pool table.
TEST_F(TanvoFiltersTest, Messages) {
    // Static, so the lambdas in the table can use it without a capture.
    static UINT8 mc[] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB, 0};
    const struct {
        const char* name;
        Image before;
        std::function<void(tanvo_hw&)> act;
        // Compared as a whole, so the order and number of the lines count as well as their texts.
        std::vector<std::string> lines;
    } rows[] = {
        {"multicast",
         {},
         [](tanvo_hw& hw) { (void)tanvo_update_mc_addr_list_generic(&hw, mc, 1, Next, TRUE); },
         {"tanvo_update_mc_addr_list_generic:  Clearing MTA\n",
          "tanvo_update_mc_addr_list_generic:  Adding the multicast addresses:\n",
          "tanvo_set_mta:  bit-vector = 0xFB0\n",
          "tanvo_update_mc_addr_list_generic: tanvo_update_mc_addr_list_generic "
          "Complete\n"}},
        {"unicast",
         {},
         [](tanvo_hw& hw) {
             static AddressList list = Unicast(0xAB, 1, 0);
             // Entry 0 is the whole table here, so the single address overflows, and the log shows
             // the overflow line in place of an added entry.
             hw.mac.num_rar_entries = 1;
             (void)tanvo_update_uc_addr_list_generic(&hw, list.data(), 1, Next);
         },
         {"tanvo_update_uc_addr_list_generic: Clearing RAR[1-1]\n",
          "tanvo_update_uc_addr_list_generic:  Adding the secondary addresses:\n",
          "tanvo_add_uc_addr:  UC Addr = 02 00 00 00 00 AB\n", "tanvo_add_uc_addr: tanvo_add_uc_addr Complete\n",
          "tanvo_update_uc_addr_list_generic:  Entering address overflow promisc mode\n",
          "tanvo_update_uc_addr_list_generic: tanvo_update_uc_addr_list_generic Complete\n"}},
        {"added",
         {},
         [](tanvo_hw& hw) {
             UINT8 addr[] = {0x02, 0, 0, 0, 0, 1};
             tanvo_add_uc_addr(&hw, addr, 0);
         },
         {"tanvo_add_uc_addr:  UC Addr = 02 00 00 00 00 01\n",
          "tanvo_add_uc_addr: Added a secondary address to RAR[1]\n",
          "tanvo_add_uc_addr: tanvo_add_uc_addr Complete\n"}},
        {"range",
         {},
         [](tanvo_hw& hw) { (void)tanvo_clear_rar_generic(&hw, 200); },
         {"tanvo_clear_rar_generic: RAR index 200 is out of range.\n"}},
        {"bad type",
         {},
         [](tanvo_hw& hw) {
             // An unknown type is reported and gives vector 0; the address is not skipped, hence
             // the second line with 0x000.
             hw.mac.mc_filter_type = 4;
             tanvo_set_mta(&hw, mc);
         },
         {"tanvo_mta_vector: MC filter type param set incorrectly\n", "tanvo_set_mta:  bit-vector = 0x000\n"}},
        {"no space",
         VlvfFull(),
         [](tanvo_hw& hw) { EXPECT_EQ(tanvo_find_vlvf_slot(&hw, 100), -25); },
         {"tanvo_find_vlvf_slot: No space in VLVF.\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tanvo_hw& hw = Open(row.before);
        row.act(hw);
        EXPECT_EQ(Messages(), row.lines);
    }
}

}  // namespace
