// The generic MAC operations against the simulated 10-gigabit controller: each access sequence as the
// operations are told to make it.
#include "tovi/adapters/module3/tanvo_common.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"

namespace {

using tanvo_fixture::Access;
using tanvo_fixture::XgbeAdapter;

// The class of log lines Messages asks for; entry lines are asked for separately with 0x10000.
constexpr UINT32 kError = 0x40;

// Each test opens a machine whose model options preset registers or make hardware fail in a chosen
// way, runs an operation and compares the access log. Open may be called several times in a test;
// each call replaces the machine and ends the life of the record returned before.
class TanvoCommonTest : public testing::Test {
protected:
    // A fresh machine whose controller has these model options, opened; the record is a VZ412's.
    tanvo_hw& Open(const std::string& options = "{}", tanvo_mac_type type = tanvo_mac_VZ412EB) {
        // The old machine goes first; make_unique would otherwise build the new one while it still
        // existed.
        adapter_.reset();
        adapter_ = std::make_unique<XgbeAdapter>(
            tanvo_fixture::XgbeSetup{.device = TANVO_DEV_ID_VZ412_SFP, .modelOptions = options});
        EXPECT_EQ(adapter_->OpenStatus(), TOVI_SUCCESS);
        tanvo_hw& hw = adapter_->Hw();
        // Set after opening, so the operation under test takes the branch of this family although
        // the device itself was opened as a VZ412.
        hw.mac.type = type;
        // Drops what opening the adapter logged. Tests that then call tanvo_init_ops_generic and
        // compare the whole log have to forget once more, because that call reads a register.
        adapter_->Forget();
        return hw;
    }
    // Returns a copy, so a test can blank out a value it does not want to compare without changing
    // the log.
    std::vector<Access> Accesses() const { return adapter_->Accesses(); }
    // The log without its reads, for operations whose polling or flushing is checked elsewhere or
    // does not matter.
    std::vector<Access> Writes() const {
        std::vector<Access> writes;
        for (const Access& access : Accesses()) {
            if (access.kind == 'W') writes.push_back(access);
        }
        return writes;
    }
    // Useful for polls, where the number of reads is the result to check and listing them would
    // say no more.
    size_t Count(char kind, UINT32 offset) const {
        size_t count = 0;
        for (const Access& access : Accesses()) count += access.kind == kind && access.offset == offset;
        return count;
    }
    std::vector<std::string> Messages() { return adapter_->Lines(kError); }
    UINT32 Register(UINT32 offset) { return adapter_->Model().Registers().Peek(offset); }
    // Through the model's memory path, as software would see it now.
    UINT32 ModelRead(UINT32 offset) { return static_cast<UINT32>(adapter_->Model().Read(offset, 4)); }

    std::unique_ptr<XgbeAdapter> adapter_;
};

// Drops kind and value, for sequences where the order of the registers is fixed but a value, such
// as that of the flush read, is not.
std::vector<UINT32> Offsets(const std::vector<Access>& accesses) {
    std::vector<UINT32> offsets;
    for (const Access& access : accesses) offsets.push_back(access.offset);
    return offsets;
}

// ---- the table ----------------------------------------------------------------------------------

// What exists is installed; the slots of the family and of later operations stay empty.
TEST_F(TanvoCommonTest, InitOpsGenericInstallsTheGenericSlots) {
    tanvo_hw& hw = Open();
    ASSERT_EQ(tanvo_init_ops_generic(&hw), 0);
    const tanvo_mac_operations& mac = hw.mac.ops;
    EXPECT_EQ(mac.init_hw, &tanvo_init_hw_generic);
    EXPECT_EQ(mac.start_hw, &tanvo_start_hw_generic);
    EXPECT_EQ(mac.clear_hw_cntrs, &tanvo_clear_hw_cntrs_generic);
    EXPECT_EQ(mac.get_mac_addr, &tanvo_get_mac_addr_generic);
    EXPECT_EQ(mac.stop_adapter, &tanvo_stop_adapter_generic);
    EXPECT_EQ(mac.get_bus_info, &tanvo_get_bus_info_generic);
    EXPECT_EQ(mac.set_lan_id, &tanvo_set_lan_id_multi_port_pcie);
    EXPECT_EQ(mac.enable_rx_dma, &tanvo_enable_rx_dma_generic);
    EXPECT_EQ(mac.acquire_swfw_sync, &tanvo_acquire_swfw_sync);
    EXPECT_EQ(mac.release_swfw_sync, &tanvo_release_swfw_sync);
    EXPECT_EQ(mac.led_on, &tanvo_led_on_generic);
    EXPECT_EQ(mac.led_off, &tanvo_led_off_generic);
    EXPECT_EQ(mac.blink_led_start, &tanvo_blink_led_start_generic);
    EXPECT_EQ(mac.blink_led_stop, &tanvo_blink_led_stop_generic);
    // These slots are left to the family. The steps below depend on it: the first initialisation
    // has to fail on the empty reset.
    EXPECT_EQ(mac.reset_hw, nullptr);
    EXPECT_EQ(mac.check_link, nullptr);
    EXPECT_EQ(mac.setup_link, nullptr);
    EXPECT_EQ(mac.get_media_type, nullptr);

    // The empty reset answers through the dispatch; its failure ends the initialisation.
    EXPECT_EQ(tanvo_init_hw_generic(&hw), 0x7FFFFFFF);
    // A reset that succeeds lets the initialisation reach the start step, so each of the following
    // calls tests the start alone.
    hw.mac.ops.reset_hw = [](tanvo_hw*) { return INT32{0}; };
    EXPECT_EQ(tanvo_init_hw_generic(&hw), 0) << "then the generic start";
    // An empty slot answers 0x7FFFFFFF at this step as well, so a missing start is not taken for
    // success.
    hw.mac.ops.start_hw = nullptr;
    EXPECT_EQ(tanvo_init_hw_generic(&hw), 0x7FFFFFFF) << "then an empty start";
    // An arbitrary failure code, to show that the start's own status comes back unchanged.
    hw.mac.ops.start_hw = [](tanvo_hw*) { return INT32{-16}; };
    EXPECT_EQ(tanvo_init_hw_generic(&hw), -16);
}

// ---- counters ----------------------------------------------------------------------------------

// The statistics registers in the order told, for VZ411 and for the others; every counter reads 0 afterwards.
TEST_F(TanvoCommonTest, CounterClearReadsEachCounterOnceInItsFamilysOrder) {
    // Builds the full read order for a family: 156 registers for the VZ411 and 204 for the others.
    // The difference comes from the eight extra registers each has at a different place and from
    // the per-queue block, four reads for the VZ411 against seven.
    const auto order = [](bool vz411) {
        std::vector<UINT32> r = {0x4000, 0x4004, 0x4008, 0x4010};
        for (UINT32 i = 0; i < 8; ++i) r.push_back(0x3FA0 + 4 * i);
        for (const UINT32 reg : {0x4034u, 0x4038u, 0x4040u, 0x3F60u, 0x3F68u}) r.push_back(reg);
        for (const UINT32 reg : vz411 ? std::vector<UINT32>{0xCF60, 0xCF68} : std::vector<UINT32>{0x41A4, 0x41A8}) {
            r.push_back(reg);
        }
        // The four groups are read in turn for each index, not one group after another, so the
        // pushes have to stay in one loop.
        for (UINT32 i = 0; i < 8; ++i) {
            r.push_back(0x3F00 + 4 * i);
            r.push_back(0x3F20 + 4 * i);
            r.push_back((vz411 ? 0xCF00 : 0x4140) + 4 * i);
            r.push_back((vz411 ? 0xCF20 : 0x4160) + 4 * i);
        }
        if (!vz411) {
            for (UINT32 i = 0; i < 8; ++i) r.push_back(0x3240 + 4 * i);
        }
        // The upper bound belongs to the range: 0x405C to 0x4080 in steps of 4 is ten registers.
        for (UINT32 reg = 0x405C; reg <= 0x4080; reg += 4) r.push_back(reg);
        for (const UINT32 reg : {0x4088u, 0x408Cu, 0x4090u, 0x4094u}) r.push_back(reg);
        if (vz411) {
            for (UINT32 i = 0; i < 8; ++i) r.push_back(0x3FC0 + 4 * i);
        }
        for (UINT32 reg = 0x40A4; reg <= 0x40B8; reg += 4) r.push_back(reg);
        for (const UINT32 reg : {0xCF90u, 0x40C0u, 0x40C4u}) r.push_back(reg);
        for (UINT32 reg = 0x40D0; reg <= 0x40F4; reg += 4) r.push_back(reg);
        // Sixteen queues for both families, with the same two registers first and then the
        // family's own.
        for (UINT32 i = 0; i < 16; ++i) {
            r.push_back(0x1030 + 64 * i);
            r.push_back(0x6030 + 64 * i);
            if (vz411) {
                r.push_back(0x1034 + 64 * i);
                r.push_back(0x6034 + 64 * i);
            } else {
                for (const UINT32 reg :
                     {0x1034 + 64 * i, 0x1038 + 64 * i, 0x8700 + 8 * i, 0x8704 + 8 * i, 0x1430 + 64 * i}) {
                    r.push_back(reg);
                }
            }
        }
        return r;
    };
    for (const bool vz411 : {true, false}) {
        const std::vector<UINT32> counters = order(vz411);
        std::string options = R"({"registers": {)";
        // Each register is preset to its place in the order, counted from 1. A read that returns
        // its own place shows that the counter still held its value at that moment and had not
        // been cleared by an earlier step.
        for (size_t at = 0; at < counters.size(); ++at) {
            char entry[48];
            std::snprintf(entry, sizeof entry, "%s\"0x%04X\": %zu", at == 0 ? "" : ", ", counters[at], at + 1);
            options += entry;
        }
        options += "}}";
        tanvo_hw& hw = Open(options, vz411 ? tanvo_mac_VZ411EB : tanvo_mac_VZ412EB);
        EXPECT_EQ(tanvo_clear_hw_cntrs_generic(&hw), 0);
        const std::vector<Access> accesses = Accesses();
        EXPECT_EQ(Offsets(accesses), counters) << (vz411 ? "VZ411" : "VZ412");
        // Bounded by both lists, because a difference in length is reported just above without
        // ending the test.
        for (size_t at = 0; at < accesses.size() && at < counters.size(); ++at) {
            EXPECT_EQ(accesses[at].kind, 'R');
            EXPECT_EQ(accesses[at].value, at + 1) << std::hex << counters[at];
        }
        // The operation writes nothing; the counters are 0 because reading clears them in the
        // model.
        for (const UINT32 counter : counters) EXPECT_EQ(Register(counter), 0u) << std::hex << counter;
    }
}

// VZ402 and VZ403 read their PHY's four counters after the MAC's, identifying the PHY first when unknown.
TEST_F(TanvoCommonTest, CounterClearReadsTheIntegratedPhysCounters) {
    // The operation slots are plain function pointers, so the lambdas cannot capture and record
    // into statics. Each pass has to reset them.
    static std::vector<std::pair<UINT32, UINT32>> phyReads;
    static int identifications = 0;
    for (const bool fpga : {false, true}) {
        phyReads.clear();
        identifications = 0;
        tanvo_hw& hw = Open("{}", tanvo_mac_VZ402);
        // On an FPGA the PHY part is skipped entirely: neither an identification nor a read may
        // happen.
        hw.mac.is_fpga = fpga;
        hw.phy.ops.identify = [](tanvo_hw* record) {
            ++identifications;
            // Storing an id makes the PHY known; the four reads that follow must then manage with
            // a single identification.
            record->phy.id = 0x1234;
            return INT32{0};
        };
        hw.phy.ops.read_reg = [](tanvo_hw*, UINT32 reg, UINT32 device, UINT16* value) {
            phyReads.emplace_back(reg, device);
            *value = 1;
            return INT32{0};
        };
        EXPECT_EQ(tanvo_clear_hw_cntrs_generic(&hw), 0);
        using Reads = std::vector<std::pair<UINT32, UINT32>>;
        // Register and device address of each read, in order. The values read are thrown away, as
        // reading is what clears the counters.
        EXPECT_EQ(phyReads, fpga ? Reads{} : (Reads{{0xE810, 3}, {0xE811, 3}, {0xE820, 3}, {0xE821, 3}}));
        EXPECT_EQ(identifications, fpga ? 0 : 1);
    }
    // Without a read slot the PHY's counters are skipped.
    tanvo_hw& hw = Open("{}", tanvo_mac_VZ403);
    // With an id present no identification is needed, so the empty read slot is the one thing this
    // call meets, and it must still succeed.
    hw.phy.id = 1;
    EXPECT_EQ(tanvo_clear_hw_cntrs_generic(&hw), 0);
}

// ---- start and stop ----------------------------------------------------------------------------

// The media type and the VLAN table through their slots, the counters cleared, CTRL_EXT bit 16 set with the
// register's other bits kept, one flush; the adapter is no longer stopped.
TEST_F(TanvoCommonTest, GenericStartTakesTheMediaClearsAndSetsCtrlExt) {
    static int vftaClears = 0;
    static int counterClears = 0;
    // Bits 0 and 2 are preset in CTRL_EXT to show that the start adds to the register: 0x5 |
    // 0x10000 = 0x10005.
    tanvo_hw& hw = Open(R"({"registers": {"0x18": "0x00000005"}})");
    ASSERT_EQ(tanvo_init_ops_generic(&hw), 0);
    hw.adapter_stopped = TRUE;
    hw.mac.ops.get_media_type = [](tanvo_hw*) { return tanvo_media_type_fiber; };
    hw.mac.ops.clear_vfta = [](tanvo_hw*) {
        ++vftaClears;
        return INT32{0};
    };
    // The stub keeps the many counter reads out of the log, so that just three accesses remain to
    // compare.
    hw.mac.ops.clear_hw_cntrs = [](tanvo_hw*) {
        ++counterClears;
        return INT32{0};
    };
    // Removes the register read made while the table was set up.
    adapter_->Forget();
    EXPECT_EQ(tanvo_start_hw_generic(&hw), 0);
    EXPECT_EQ(hw.phy.media_type, tanvo_media_type_fiber);
    EXPECT_EQ(vftaClears, 1);
    EXPECT_EQ(counterClears, 1);
    EXPECT_EQ(hw.adapter_stopped, FALSE);
    const std::vector<Access> wanted = {{'R', 0x18, 0x5}, {'W', 0x18, 0x10005}, {'R', 0x8, 0}};
    const std::vector<Access> accesses = Accesses();
    ASSERT_EQ(Offsets(accesses), Offsets(wanted));
    // Stops before the third access, the flush, whose value comes from the model's STATUS register
    // and not from the operation.
    for (size_t at = 0; at < 2; ++at) {
        EXPECT_EQ(accesses[at].kind, wanted[at].kind);
        EXPECT_EQ(accesses[at].value, wanted[at].value);
    }

    hw.mac.ops.get_media_type = nullptr;
    hw.mac.ops.clear_vfta = nullptr;
    hw.adapter_stopped = TRUE;
    // A known type is put in first, so that the unknown type afterwards must come from the empty
    // slot and not from an untouched field.
    hw.phy.media_type = tanvo_media_type_copper;
    EXPECT_EQ(tanvo_start_hw_generic(&hw), 0) << "empty media and VLAN slots";
    EXPECT_EQ(hw.phy.media_type, tanvo_media_type_unknown);
    EXPECT_EQ(hw.adapter_stopped, FALSE);
}

// The queue selects first, one flush, then relaxed ordering off queue by queue; enabling sets the same bits.
TEST_F(TanvoCommonTest, Gen2StartSelectsEveryQueueThenClearsRelaxedOrdering) {
    // All bits are set in one register at an edge of each address range: 0x7FCC is transmit queue
    // 127, 0x223C receive queue 15, 0x140C queue 16, 0x1FCC queue 63 and 0xD00C queue 64. This
    // shows that the other bits survive and that the ranges meet correctly.
    tanvo_hw& hw = Open(
        R"({"registers": {"0x7FCC": "0xFFFFFFFF", "0x223C": "0xFFFFFFFF", "0x140C": "0xFFFFFFFF",
                          "0x1FCC": "0xFFFFFFFF", "0xD00C": "0xFFFFFFFF"}})");
    hw.mac.max_tx_queues = 128;
    hw.mac.max_rx_queues = 128;
    ASSERT_EQ(tanvo_start_hw_gen2(&hw), 0);
    std::vector<Access> wanted;
    // Each queue is selected through 0x4904 before its 0x4984 is written, since that second
    // register is one window shared by all queues.
    for (UINT32 q = 0; q < 128; ++q) {
        wanted.push_back({'W', 0x4904, q});
        wanted.push_back({'W', 0x4984, 0});
    }
    wanted.push_back({'R', 0x8, 0});
    // The receive registers lie in three blocks: queues 0 to 15 are 4 bytes apart, 16 to 63 are 64
    // bytes apart, and those from 64 on lie in a higher block. Queue 16 is 0x100C + 64 * 16 =
    // 0x140C.
    const auto rx = [](UINT32 q) { return q < 16 ? 0x2200 + 4 * q : q < 64 ? 0x100C + 64 * q : 0xC00C + 64 * q; };
    const auto ones = [](UINT32 reg) {
        for (const UINT32 set : {0x7FCCu, 0x223Cu, 0x140Cu, 0x1FCCu, 0xD00Cu}) {
            if (reg == set) return 0xFFFFFFFFu;
        }
        return 0u;
    };
    for (UINT32 q = 0; q < 128; ++q) {
        wanted.push_back({'R', 0x600C + 64 * q, ones(0x600C + 64 * q)});
        // Bit 11 is cleared and the register written back even when it was 0 already, so each
        // queue costs one read and one write.
        wanted.push_back({'W', 0x600C + 64 * q, ones(0x600C + 64 * q) & ~0x800u});
    }
    for (UINT32 q = 0; q < 128; ++q) {
        wanted.push_back({'R', rx(q), ones(rx(q))});
        // Receive queues lose two bits at once, 13 and 15.
        wanted.push_back({'W', rx(q), ones(rx(q)) & ~0xA000u});
    }
    std::vector<Access> got = Accesses();
    // The flush follows the two writes for each of the 128 queues, so it is at index 256.
    got[128 * 2].value = 0;  // the flush's value is not the operation's
    EXPECT_EQ(got, wanted);
    EXPECT_TRUE(adapter_->Lines(0x10000).empty()) << "no entry line";

    adapter_->Forget();
    tanvo_enable_relaxed_ordering_gen2(&hw);
    EXPECT_EQ(Register(0x7FCC), 0xFFFFF7FFu | 0x800u);
    EXPECT_EQ(Register(0x600C), 0x800u);
    for (const UINT32 reg : {0x223Cu, 0x140Cu, 0x1FCCu, 0xD00Cu}) EXPECT_EQ(Register(reg), 0xFFFF5FFFu | 0xA000u);
    EXPECT_EQ(Register(0x2200), 0xA000u);
    EXPECT_EQ(Register(0xC00C + 64 * 127), 0xA000u);
    // One write for each of the 128 transmit and 128 receive queues; the queue selects of the
    // start are not repeated.
    EXPECT_EQ(Writes().size(), 256u);
}

// Receive off, interrupts masked, every queue flushed (65 receive queues: the high block from queue 64), a
// flush, 2 ms, then the master disable.
TEST_F(TanvoCommonTest, StopFlushesEveryQueueThenDisablesTheMaster) {
    // Bit 25 is preset on receive queue 63 (0x1028 + 64 * 63 = 0x1FE8) and queue 64 (0xD028), the
    // two sides of the gap between the register blocks. Bit 0 on queue 63 shows that other bits
    // are kept.
    tanvo_hw& hw = Open(R"({"registers": {"0x1FE8": "0x02000001", "0xD028": "0x02000000"}})");
    hw.mac.max_tx_queues = 128;
    hw.mac.max_rx_queues = 65;
    const uint64_t start = adapter_->NowUs();
    ASSERT_EQ(tanvo_stop_adapter_generic(&hw), 0);
    EXPECT_TRUE(hw.adapter_stopped);
    EXPECT_GE(adapter_->NowUs() - start, 2000u);
    std::vector<Access> wanted = {{'W', 0x3000, 0}, {'W', 0x888, 0xFFFFFFFF}, {'R', 0x800, 0}};
    // Transmit queues get bit 26 by a plain write, with no read before it.
    for (UINT32 q = 0; q < 128; ++q) wanted.push_back({'W', 0x6028 + 64 * q, 0x4000000});
    for (UINT32 q = 0; q < 65; ++q) {
        const UINT32 reg = q < 64 ? 0x1028 + 64 * q : 0xD028;
        const UINT32 old = reg == 0x1FE8 ? 0x02000001 : reg == 0xD028 ? 0x02000000 : 0;
        wanted.push_back({'R', reg, old});
        // Receive queues are read, then bit 25 is cleared and bit 26 set in a single write:
        // 0x02000001 becomes 0x04000001.
        wanted.push_back({'W', reg, (old & ~(1u << 25)) | (1u << 26)});
    }
    std::vector<Access> got = Accesses();
    // The three further accesses are the flush, the master disable's CTRL write and at least one
    // STATUS read. The check also protects the indexing below.
    ASSERT_GE(got.size(), wanted.size() + 3);
    // Compares the beginning alone, because what follows belongs to the master disable, which has
    // its own tests.
    EXPECT_EQ(std::vector<Access>(got.begin(), got.begin() + static_cast<long>(wanted.size())), wanted);
    // The flush, then the master disable's CTRL write.
    EXPECT_EQ(got[wanted.size()].offset, 0x8u);
    EXPECT_EQ(got[wanted.size() + 1], (Access{'W', 0x0, 0x4}));
}

// ---- MAC address -------------------------------------------------------------------------------

TEST_F(TanvoCommonTest, MacAddressFromReceiveAddressZeroAndItsValidation) {
    tanvo_hw& hw = Open(R"({"registers": {"0x5400": "0x44332211", "0x5404": "0x6655"}})");
    UINT8 addr[6] = {};
    ASSERT_EQ(tanvo_get_mac_addr_generic(&hw, addr), 0);
    // The address is stored low byte first: 0x44332211 gives 11 22 33 44, and 0x6655 gives 55 66.
    EXPECT_EQ(std::vector<UINT8>(addr, addr + 6), (std::vector<UINT8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(Accesses(), (std::vector<Access>{{'R', 0x5400, 0x44332211}, {'R', 0x5404, 0x6655}}));
    UINT8 unicast[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(tanvo_validate_mac_addr(unicast), 0);

    const struct {
        // The broadcast address has the group bit set too and is reported as multicast.
        std::vector<UINT8> addr;
        const char* message;
    } rejected[] = {
        {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, "tanvo_validate_mac_addr: MAC address is multicast\n"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "tanvo_validate_mac_addr: MAC address is multicast\n"},
        {{0, 0, 0, 0, 0, 0}, "tanvo_validate_mac_addr: MAC address is all zeros\n"},
    };
    for (const auto& row : rejected) {
        // The loop keeps one machine, so the message of the previous row has to be dropped.
        adapter_->Forget();
        // The row is const and the validation takes a writable pointer, so it gets a copy.
        std::vector<UINT8> bytes = row.addr;
        EXPECT_EQ(tanvo_validate_mac_addr(bytes.data()), TANVO_ERR_INVALID_MAC_ADDR);
        EXPECT_EQ(Messages(), std::vector<std::string>{row.message});
    }
}

// ---- bus information ---------------------------------------------------------------------------

TEST_F(TanvoCommonTest, BusInformationFromTheLinkStatusWordAndTheLanFunction) {
    const struct {
        // Bits 3:0 hold the speed and bits 9:4 the width: 0x0082 is speed 2 with 8 lanes. 0x0104
        // has speed 4 and 16 lanes, neither of which has a value in the enumerations used here, so
        // both come back as unknown.
        UINT16 word;
        tanvo_bus_width width;
        tanvo_bus_speed speed;
    } rows[] = {
        {0x0082, tanvo_bus_width_pcie_x8, tanvo_bus_speed_5000},
        {0x0011, tanvo_bus_width_pcie_x1, tanvo_bus_speed_2500},
        {0x0043, tanvo_bus_width_pcie_x4, tanvo_bus_speed_8000},
        {0x0104, tanvo_bus_width_unknown, tanvo_bus_speed_unknown},
    };
    for (const auto& row : rows) {
        // Port 1 with bit 30 of 0x10150 set: the function number is flipped to 0, while the LAN id
        // goes on naming the physical port.
        tanvo_hw& hw = Open(R"({"lan_id": 1, "registers": {"0x10150": "0x40000000"}})");
        ASSERT_EQ(tanvo_init_ops_generic(&hw), 0);
        adapter_->Forget();  // the table's read of EEC
        adapter_->Function().SetWord(0xB2, row.word);
        ASSERT_EQ(tanvo_get_bus_info_generic(&hw), 0);
        EXPECT_EQ(hw.bus.type, tanvo_bus_type_pci_express);
        EXPECT_EQ(hw.bus.width, row.width) << std::hex << row.word;
        EXPECT_EQ(hw.bus.speed, row.speed) << std::hex << row.word;
        // STATUS bits 3:2 = 1, the function-select bit flips it.
        EXPECT_EQ(hw.bus.func, 0);
        EXPECT_EQ(hw.bus.lan_id, 1);
        // The link word comes from configuration space, so just two register reads appear in the
        // log.
        EXPECT_EQ(Offsets(Accesses()), (std::vector<UINT32>{0x8, 0x10150}));
    }
}

TEST_F(TanvoCommonTest, MsixCountFromTheFamilysMessageControlWord) {
    const struct {
        tanvo_mac_type type;
        // The table size field holds the count less one: 0x3F means 64. The VZ411 is limited to 19
        // and so does not return the 64 it reads; the virtual function returns 1 without reading
        // either word.
        UINT16 expected;
    } rows[] = {{tanvo_mac_VZ411EB, 19}, {tanvo_mac_VZ412EB, 64}, {tanvo_mac_VZ403, 64}, {tanvo_mac_VZ412_vf, 1}};
    for (const auto& row : rows) {
        tanvo_hw& hw = Open("{}", row.type);
        unsigned reads62 = 0;
        unsigned reads72 = 0;
        // Message control in the upper half of the dwords at 0x60 and 0x70.
        adapter_->Function().SetDwordReader(0x60, [&reads62](uint32_t) { return ++reads62, 0x003F0000u; });
        // The comma operator counts the call and then yields the dword, whose upper half is the
        // word at 0x72.
        adapter_->Function().SetDwordReader(0x70, [&reads72](uint32_t) { return ++reads72, 0x003F0000u; });
        EXPECT_EQ(tanvo_get_pcie_msix_count_generic(&hw), row.expected) << row.type;
        // Tests for any call and not for a number, because one word read reaches the dword reader
        // more than once.
        EXPECT_EQ(reads62 != 0, row.type == tanvo_mac_VZ411EB);
        EXPECT_EQ(reads72 != 0, row.type == tanvo_mac_VZ412EB || row.type == tanvo_mac_VZ403);
        EXPECT_TRUE(Messages().empty());
    }
}

// ---- master disable ----------------------------------------------------------------------------

TEST_F(TanvoCommonTest, MasterDisableClearsAtTheThirdPoll) {
    // STATUS shows bit 19 for three reads and is clear on the fourth. The first read comes before
    // any wait, so the fourth is the third poll, after three waits of 100 us.
    tanvo_hw& hw = Open(R"({"master_disable": {"reads_before": 3}})");
    const uint64_t start = adapter_->NowUs();
    EXPECT_EQ(tanvo_disable_pcie_master(&hw), 0);
    EXPECT_EQ(Accesses(),
              (std::vector<Access>{
                  {'W', 0x0, 0x4}, {'R', 0x8, 1u << 19}, {'R', 0x8, 1u << 19}, {'R', 0x8, 1u << 19}, {'R', 0x8, 0}}));
    EXPECT_GE(adapter_->NowUs() - start, 300u);
    // Flag bit 0 records that resets are needed; a disable that worked must leave it clear.
    EXPECT_EQ(hw.mac.flags & 1, 0);
    EXPECT_TRUE(Messages().empty());
}

// Bit 19 never clears: 800 polls, the resets requested, then the pending bit polled as long as the completion
// time-out range asks (6 -> 1430).
TEST_F(TanvoCommonTest, MasterDisableFallsBackToThePendingBit) {
    for (const bool clears : {true, false}) {
        tanvo_hw& hw = Open(R"({"master_disable": {"never": true}, "registers": {"0x4240": 1, "0x11050": 2}})");
        adapter_->Function().SetWord(0xC8, 0x0006);
        // The configuration path reads the dword once per byte of the word: two calls per word read.
        unsigned calls = 0;
        adapter_->Function().SetDwordReader(0xA8, [&calls, clears](uint32_t stored) {
            ++calls;
            // Rounds pairs of calls up to one word read: calls 1 and 2 are read 1, calls 1999 and
            // 2000 are read 1000, the first that shows the bit clear.
            const unsigned read = (calls + 1) / 2;
            const bool pending = !clears || read < 1000;
            // The pending bit is bit 5 of the upper word, so bit 21 of the dword. The lower word
            // is passed on as stored.
            return (stored & 0xFFFF) | (pending ? 0x00200000u : 0u);
        });
        const uint64_t start = adapter_->NowUs();
        EXPECT_EQ(tanvo_disable_pcie_master(&hw), clears ? 0 : TANVO_ERR_MASTER_REQUESTS_PENDING);
        // One read before the loop and 800 polls in it.
        EXPECT_EQ(Count('R', 0x8), 801u);
        const unsigned pendingReads = calls / 2;
        EXPECT_EQ(pendingReads, clears ? 1000u : 1430u);
        EXPECT_GE(adapter_->NowUs() - start, (800u + pendingReads) * 100u);
        // Set in both passes: bit 19 did not clear, so the resets are wanted even if the pending
        // transactions finish later.
        EXPECT_EQ(hw.mac.flags & 1, 1);
        std::vector<std::string> wanted = {
            "tanvo_disable_pcie_master: GIO Master Disable bit didn't clear - requesting resets\n"};
        if (!clears) wanted.push_back("tanvo_disable_pcie_master: PCIe transaction pending bit also did not clear.\n");
        EXPECT_EQ(Messages(), wanted);
        // The transmit-pending part needs the record and log once, so it runs in the pass where
        // nothing cleared.
        if (clears) continue;

        // Only now, with the flag set, the transmit-pending clear acts.
        adapter_->Forget();
        tanvo_clear_tx_pending(&hw);
        std::vector<Access> got = Accesses();
        ASSERT_EQ(got.size(), 7u);
        // The fifth access is the flush; its value is the model's STATUS and is left out of the
        // comparison.
        got[4].value = 0;
        // Both registers are read before either is changed: bit 15 goes into the first (1 to
        // 0x8001) and bit 30 into the second (2 to 0x40000002). After the flush the old values go
        // back in reverse order.
        EXPECT_EQ(got, (std::vector<Access>{{'R', 0x4240, 1},
                                            {'R', 0x11050, 2},
                                            {'W', 0x4240, 0x8001},
                                            {'W', 0x11050, 0x40000002},
                                            {'R', 0x8, 0},
                                            {'W', 0x11050, 2},
                                            {'W', 0x4240, 1}}));
        EXPECT_TRUE(adapter_->Lines(0x10000).empty()) << "no entry line";
    }
    tanvo_hw& hw = Open();
    tanvo_clear_tx_pending(&hw);
    EXPECT_TRUE(Accesses().empty()) << "flag clear: nothing";
}

// ---- LEDs ---------------------------------------------------------------------------------------

TEST_F(TanvoCommonTest, LedsOnOffAndBlink) {
    tanvo_hw& hw = Open(R"({"registers": {"0x42A0": "0xA000"}})");
    EXPECT_EQ(tanvo_led_on_generic(&hw, 1), 0);
    // Each LED has eight bits in the register at 0x200, so LED 1 starts at bit 8. Its low four
    // bits become 0xE for on and, below, 0xF for off.
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x200, 0x00000E00}}));
    tanvo_hw& off = Open();
    EXPECT_EQ(tanvo_led_off_generic(&off, 1), 0);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x200, 0x00000F00}}));

    // Link down (the empty check_link leaves it so): the link forced up, 10 ms, then LED 2 blinking.
    tanvo_hw& blink = Open(R"({"registers": {"0x42A0": "0xA000", "0x200": "0x00070E00"}})");
    uint64_t start = adapter_->NowUs();
    EXPECT_EQ(tanvo_blink_led_start_generic(&blink, 2), 0);
    EXPECT_GE(adapter_->NowUs() - start, 10000u);
    // The first write adds bits 12 and 0 to 0xA000 to force the link up. In the second, LED 2's
    // field changes from 0x07 to 0x80, the blink bit with the old mode removed, while LED 1's 0x0E
    // stays.
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x42A0, 0xB001}, {'W', 0x200, 0x00800E00}}));
    adapter_->Forget();
    EXPECT_EQ(tanvo_blink_led_stop_generic(&blink, 2), 0);
    // Stopping clears bit 0 again but sets bit 12 once more, and LED 2 goes back to mode 4 without
    // the blink bit.
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x42A0, 0xB000}, {'W', 0x200, 0x00040E00}}));

    // A link that is up is left alone.
    tanvo_hw& up = Open(R"({"registers": {"0x42A4": "0x40000000", "0x42A0": "0xA000"}})");
    // Bit 30 of 0x42A4 reports the link as up, but the blink start can see this only through a
    // filled check_link slot.
    up.mac.ops.check_link = tanvo_check_mac_link_generic;
    EXPECT_EQ(tanvo_blink_led_start_generic(&up, 0), 0);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x200, 0x00000080}}));

    // Index 4 would shift past LEDCTL: refused before any access.
    adapter_->Forget();
    EXPECT_EQ(tanvo_led_on_generic(&up, 4), TANVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tanvo_led_off_generic(&up, 4), TANVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tanvo_blink_led_start_generic(&up, 4), TANVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tanvo_blink_led_stop_generic(&up, 4), TANVO_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(Accesses().empty());
}

// ---- link ---------------------------------------------------------------------------------------

TEST_F(TanvoCommonTest, MacLinkFromLinks) {
    tanvo_link_speed speed = 0;
    BOOLEAN up = FALSE;
    // Bit 30 is the link and bits 29:28 the speed: 3 gives 0x80, 2 gives 0x20 and 1 gives 0x8.
    tanvo_hw& hw = Open(R"({"registers": {"0x42A4": "0x70000000"}})");
    EXPECT_EQ(tanvo_check_mac_link_generic(&hw, &speed, &up, FALSE), 0);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, 0x80u);
    EXPECT_TRUE(Messages().empty());

    // The two values are returned one after the other. LINKS is read twice because its first read
    // can hold an older state; the second read decides, and a difference is logged.
    tanvo_hw& changing = Open(R"({"registers": {"0x42A4": ["0x10000000", "0x60000000"]}})");
    EXPECT_EQ(tanvo_check_mac_link_generic(&changing, &speed, &up, FALSE), 0);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, 0x20u);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"tanvo_check_mac_link_generic: LINKS changed from 10000000 to 60000000\n"});

    tanvo_hw& down = Open(R"({"registers": {"0x42A4": "0x10000000"}})");
    // Starts as true, so the false afterwards must have been written by the call.
    up = TRUE;
    const uint64_t start = adapter_->NowUs();
    EXPECT_EQ(tanvo_check_mac_link_generic(&down, &speed, &up, TRUE), 0);
    EXPECT_FALSE(up);
    EXPECT_EQ(speed, 0x8u);
    // The two opening reads and then 90 polls, each after 100 ms, which makes the nine seconds
    // checked below.
    EXPECT_EQ(Count('R', 0x42A4), 2u + 90u);
    EXPECT_GE(adapter_->NowUs() - start, 9000000u);
}

// ---- receive path -------------------------------------------------------------------------------

TEST_F(TanvoCommonTest, SecurityPathReadyOrTimedOut) {
    // The ready bit appears at the third read. Setting bit 1 turns 0x10 into 0x12, and enabling
    // must bring back exactly 0x10.
    tanvo_hw& hw = Open(R"({"registers": {"0x8D00": "0x10", "0x8D04": [0, 0, 1]}})");
    EXPECT_EQ(tanvo_disable_sec_rx_path_generic(&hw), 0);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x8D00, 0x12}}));
    EXPECT_EQ(Count('R', 0x8D04), 3u);
    EXPECT_TRUE(Messages().empty());
    adapter_->Forget();
    EXPECT_EQ(tanvo_enable_sec_rx_path_generic(&hw), 0);
    EXPECT_EQ(Offsets(Accesses()), (std::vector<UINT32>{0x8D00, 0x8D00, 0x8}));
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x8D00, 0x10}}));

    tanvo_hw& never = Open();
    const uint64_t start = adapter_->NowUs();
    // A time-out still returns 0: after 40 polls of 1 ms the operation logs the message and lets
    // the initialisation go on.
    EXPECT_EQ(tanvo_disable_sec_rx_path_generic(&never), 0);
    EXPECT_EQ(Count('R', 0x8D04), 40u);
    EXPECT_GE(adapter_->NowUs() - start, 40000u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"tanvo_disable_sec_rx_path_generic: Rx unit being enabled before "
                                                   "security path fully disabled.  Continuing with init.\n"});
}

TEST_F(TanvoCommonTest, PacketBuffersSizedOrRefused) {
    // Buffers not in use must have all three of their registers set to 0, buffer by buffer, so
    // nothing remains from an earlier, larger configuration.
    const auto zeroFrom = [](std::vector<Access>& writes, UINT32 first) {
        for (UINT32 i = first; i < 8; ++i) {
            writes.push_back({'W', 0x3C00 + 4 * i, 0});
            writes.push_back({'W', 0xCC00 + 4 * i, 0});
            writes.push_back({'W', 0x4950 + 4 * i, 0});
        }
    };
    tanvo_hw& hw = Open();
    hw.mac.rx_pb_size = 512;
    // Strategy 1 gives the first half of the buffers five eighths of the memory: 512 * 5 / 8 = 320
    // KB, 160 for each of two. The remaining 192 KB make 96 for each of the other two.
    tanvo_set_rxpba_generic(&hw, 4, 0, 1);
    std::vector<Access> wanted = {
        {'W', 0x3C00, 160 << 10}, {'W', 0x3C04, 160 << 10}, {'W', 0x3C08, 96 << 10}, {'W', 0x3C0C, 96 << 10}};
    // The transmit side shares 160 KB evenly: 40 KB (0xA000) for each of four, with a threshold 10
    // KB lower, at 30.
    for (UINT32 i = 0; i < 4; ++i) {
        wanted.push_back({'W', 0xCC00 + 4 * i, 0xA000});
        wanted.push_back({'W', 0x4950 + 4 * i, 30});
    }
    zeroFrom(wanted, 4);
    EXPECT_EQ(Writes(), wanted);

    adapter_->Forget();
    // Zero buffers is taken as one, which gets all 512 KB for receive and 160 KB (0x28000) for
    // transmit, with a threshold of 150.
    tanvo_set_rxpba_generic(&hw, 0, 0, 0);
    wanted = {{'W', 0x3C00, 512 << 10}, {'W', 0xCC00, 0x28000}, {'W', 0x4950, 150}};
    zeroFrom(wanted, 1);
    EXPECT_EQ(Writes(), wanted);

    const struct {
        int numPb;
        UINT32 headroom;
    } refused[] = {{-1, 0}, {9, 0}, {4, 600}};
    for (const auto& row : refused) {
        adapter_->Forget();
        tanvo_set_rxpba_generic(&hw, row.numPb, row.headroom, 1);
        EXPECT_TRUE(Accesses().empty()) << row.numPb << " " << row.headroom;
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"tanvo_set_rxpba_generic: Invalid packet buffer configuration\n"});
    }
}

TEST_F(TanvoCommonTest, UserPriorityMapFromThreeBitFields) {
    tanvo_hw& hw = Open(R"({"registers": {"0x3020": "0x00FAC688"}})");
    UINT8 map[8] = {};
    tanvo_dcb_get_rtrup2tc_generic(&hw, map);
    // Priority n has bits 3n + 2 to 3n. The preset value is 76543210 in octal, so each priority
    // maps to its own number and a swapped field would show.
    EXPECT_EQ(std::vector<UINT8>(map, map + 8), (std::vector<UINT8>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// ---- semaphores --------------------------------------------------------------------------------

TEST_F(TanvoCommonTest, EepromSemaphore) {
    tanvo_hw& debug = Open();
    // In debug mode both taking and releasing succeed without touching the hardware.
    debug.mac.debug_mode = 1;
    EXPECT_EQ(tanvo_get_eeprom_semaphore(&debug), 0);
    tanvo_release_eeprom_semaphore(&debug);
    EXPECT_TRUE(Accesses().empty());

    tanvo_hw& held = Open(R"({"semaphores": {"smbi": {"held_forever": true}}})");
    EXPECT_EQ(tanvo_get_eeprom_semaphore(&held), TANVO_ERR_EEPROM);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "tanvo_get_eeprom_semaphore: Driver can't access the Eeprom - SMBI Semaphore not granted.\n",
                  "tanvo_get_eeprom_semaphore: Software semaphore SMBI between device drivers not granted.\n"}));

    tanvo_hw& late = Open(R"({"semaphores": {"smbi": {"held_us": 60000}}})");
    EXPECT_EQ(tanvo_get_eeprom_semaphore(&late), 0);
    // The clock is compared with 0, not with a start time, because the model holds the semaphore
    // for a time counted from the fresh machine's beginning.
    EXPECT_GE(adapter_->NowUs(), 60000u);
    EXPECT_TRUE(Messages().empty());

    tanvo_hw& slippery = Open(R"({"semaphores": {"swesmbi": {"never_sticks": true}}})");
    EXPECT_EQ(tanvo_get_eeprom_semaphore(&slippery), TANVO_ERR_EEPROM);
    std::vector<Access> writes = Writes();
    // 2000 attempts that each set bit 1, then one write of 0 that gives back what had been taken,
    // so a failed call does not keep the semaphore.
    ASSERT_EQ(writes.size(), 2001u);
    for (size_t at = 0; at < 2000; ++at) EXPECT_EQ(writes[at].value & 0x2, 0x2u);
    EXPECT_EQ(writes.back(), (Access{'W', 0x10140, 0}));
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"tanvo_get_eeprom_semaphore: SWESMBI Software EEPROM semaphore not granted.\n"});
}

TEST_F(TanvoCommonTest, SoftwareFirmwareSync) {
    // Firmware holds the MAC registers' resource for 12 ms: granted in the fourth round of 5 ms.
    tanvo_hw& hw = Open(R"({"sync": {"firmware": [{"bits": "0x100", "until_us": 12000}]}})");
    // The firmware's bit is the mask shifted up by five: 0x8 << 5 = 0x100. Tries at 0, 5 and 10 ms
    // find it set, the one at 15 ms finds it clear.
    EXPECT_EQ(tanvo_acquire_swfw_sync(&hw, 0x8), 0);
    EXPECT_EQ(Count('R', 0x10160), 4u);
    EXPECT_EQ(Count('W', 0x10160), 1u);
    EXPECT_EQ(ModelRead(0x10160), 0x8u);
    // Four resources are marked as held, so the release of 0x2 must leave the other three: 0xF
    // becomes 0xD.
    adapter_->Model().Write(0x10160, 4, 0xF);
    adapter_->Forget();
    tanvo_release_swfw_sync(&hw, 0x2);
    EXPECT_EQ(Writes().size(), 3u) << "SWSM taken, SWFW_SYNC, SWSM released";
    EXPECT_EQ(ModelRead(0x10160), 0xDu);

    // For ever: 200 rounds (1 s), the register never written. A mask above bit 10 keeps its firmware bit.
    const struct {
        // 0x800 << 5 = 0x10000 does not fit in 16 bits. If the shift result were cut to the mask's
        // width, the firmware's claim would be missed and the resource granted.
        UINT16 mask;
        const char* bits;
    } held[] = {{0x8, "0x100"}, {0x800, "0x10000"}};
    for (const auto& row : held) {
        tanvo_hw& never =
            Open(std::string(R"({"sync": {"firmware": [{"bits": ")") + row.bits + R"(", "forever": true}]}})");
        const uint64_t start = adapter_->NowUs();
        EXPECT_EQ(tanvo_acquire_swfw_sync(&never, row.mask), TANVO_ERR_SWFW_SYNC) << row.mask;
        EXPECT_EQ(Count('R', 0x10160), 200u);
        // While the firmware holds the resource the register must not be written, not even to mark
        // an interest in it.
        EXPECT_EQ(Count('W', 0x10160), 0u);
        EXPECT_GE(adapter_->NowUs() - start, 1000000u);
        EXPECT_EQ(Messages(), std::vector<std::string>{
                                  "tanvo_acquire_swfw_sync: Driver can't access resource, SW_FW_SYNC timeout.\n"});
    }
}

}  // namespace
