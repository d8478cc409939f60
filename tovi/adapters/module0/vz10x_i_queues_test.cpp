// Module 0's per-adapter resources on the simulated controller, by adapter type: the queue counts, the PBA split and
// its traces, the largest packet, the offload capabilities and their defaults, and the driver-loaded bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i_queues.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_offload.h"

namespace {

using sim::gbe::Path;
using vz10x_test::RegisterAccess;

// The values are written out again because the constants under test sit in an unnamed namespace.
// kVz113DriverLoaded is a register offset here, while the code under test uses that name for the
// bit inside the register.
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kErt = 0x2008;
constexpr UINT32 kManageability = 0x5820;
constexpr UINT32 kVz113DriverLoaded = 0x5B50;
constexpr UINT32 kFull = 0x80000000;
constexpr UINT32 kLargestPacket = 16367;
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr char kRxPbaFormat[] = "RxPba is 0x%x, TxPba is 0x%x\n";

std::string RxPbaTrace(UINT32 rx, UINT32 tx) {
    // Two values of eight hex digits make 41 characters, so the buffer holds the text and its
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text, kRxPbaFormat, rx, tx);
    return text;
}

// A VZ121 opened without its full initialisation, then given the adapter type under test.
class Vz10xQueuesTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // A failed open ends the test here, before the body can use the adapter. Tracing is switched
    // on after opening, and Forget comes last so that the records of a test start empty.
    void SetUp() override {
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
        ToviEnableDebugPrint(TOVI_DEBUG_INIT);
        Forget();
    }
    // Changes only fields the code branches on; the simulated controller behind them stays the
    // same part. The FPGA flag and PHY type are reset too, so a case that needs another value must
    // set it after this call, and a loop does not carry it into the next case.
    void BeType(TOVI_MAC_TYPE type) {
        Adapter().ToviMacType = type;
        Hw().mac.is_fpga = FALSE;
        Hw().phy.type = kevra_phy_ydk;
        Forget();
    }
    TOVI_KEVRA_INTERFACE& Interface() { return *static_cast<TOVI_KEVRA_INTERFACE*>(Adapter().AdapterInterface); }
};

// ---- queue counts -----------------------------------------------------------------------------------------------

TEST_F(Vz10xQueuesTest, QueueCountsFollowTheTypeAndTheSingleQueueBoards) {
    struct Case {
        TOVI_MAC_TYPE type;
        UINT16 device;
        UINT32 tx;
        UINT32 rx;
    };
    const UINT16 plain = KEVRA_DEV_ID_VZ121_0;
    // Types 50 and 51 are absent because the PHY settles their counts; they have their own test.
    // Types 1, 11, 13 and 63 show the fallback of one queue each way. The last row pairs a
    // single-queue board with type 60 to show that the board list is ignored there.
    const Case cases[] = {
        {1, plain, 1, 1},
        {11, plain, 1, 1},
        {13, plain, 1, 1},
        {20, plain, 2, 1},
        {30, plain, 2, 1},
        {31, plain, 2, 2},
        {40, plain, 2, 1},
        {52, plain, 2, 2},
        {53, plain, 2, 2},
        {55, plain, 2, 2},
        {56, plain, 2, 1},
        {60, plain, 4, 4},
        {62, plain, 16, 16},
        {63, plain, 1, 1},
        {64, plain, 8, 8},
        {65, plain, 8, 8},
        {67, plain, 8, 8},
        {68, plain, 4, 4},
        {69, plain, 2, 2},
        // The single-queue boards: one transmit queue, and one receive queue where the type has two.
        {31, VZ10X_SINGLE_QUEUE_DEVICE_IDS[2], 1, 1},
        {20, VZ10X_SINGLE_QUEUE_DEVICE_IDS[0], 1, 1},
        {52, VZ10X_SINGLE_QUEUE_DEVICE_IDS[3], 1, 1},
        // Outside types 20 to 59 the table does not apply.
        {60, VZ10X_SINGLE_QUEUE_DEVICE_IDS[1], 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " device 0x" << std::hex << c.device);
        BeType(c.type);
        Adapter().VendorInfo.Device = c.device;
        _ToviVz10xDetermineQueueCounts(&Adapter(), kFull);
        EXPECT_EQ(Interface().NumberOfTxQueues, c.tx);
        EXPECT_EQ(Interface().NumberOfRxQueues, c.rx);
    }
}

// Checks the list against the device table. CountsOfType consults the list only for types 20 to
// 59, so a board of another type in it would have no effect.
TEST(Vz10xSingleQueueBoards, AreFourDistinctBoardsOfTypesTwentyToFiftyNine) {
    for (std::size_t i = 0; i < VZ10X_SINGLE_QUEUE_DEVICE_IDS.size(); ++i) {
        const UINT16 device = VZ10X_SINGLE_QUEUE_DEVICE_IDS[i];
        SCOPED_TRACE(testing::Message() << "device 0x" << std::hex << device);
        const auto entry = std::ranges::find(kevra_device_ids, device, &kevra_device_id_entry::device_id);
        ASSERT_NE(entry, kevra_device_ids.end());
        const TOVI_MAC_TYPE type = ToviVz10xAdapterTypeOf(entry->mac_type);
        EXPECT_GE(type, 20u);
        EXPECT_LE(type, 59u);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(VZ10X_SINGLE_QUEUE_DEVICE_IDS[j], device);
    }
}

// Types 50 and 51 take two queues only when the PHY's page 0x308 register 19 says so, on a full initialisation; the
// paged read is answered by a stand-in slot that keeps what it was asked.
struct PagedRead {
    // The comparison lets a whole list of reads be checked at once, so an extra read fails as well
    // as a wrong page or register.
    UINT32 page;
    UINT32 reg;
    bool operator==(const PagedRead&) const = default;
};
// At file level because the replacement function captures nothing: it leaves its record here and
// takes its answer from the variable below. The test resets both for each case.
std::vector<PagedRead> g_pagedReads;
UINT16 g_pagedAnswer = 0;

TEST_F(Vz10xQueuesTest, TypesFiftyAndFiftyOneReadThePhyOnlyWhenFullyInitialisedAndNotOxu) {
    struct Case {
        TOVI_MAC_TYPE type;
        UINT16 value;
        UINT32 flags;
        kevra_phy_type phy;
        UINT32 queues;
        bool read;
    };
    // The last two rows hold a value that would give two queues, so a count of one there shows
    // that the flag and the PHY type block the read. 0x03C6 differs from an accepted value by one
    // bit and must still give one queue.
    const Case cases[] = {
        {50, 0x03C7, kFull, kevra_phy_wy, 2, true}, {51, 0x01FF, kFull, kevra_phy_wy, 2, true},
        {50, 0x03C6, kFull, kevra_phy_wy, 1, true}, {51, 0x0000, kFull, kevra_phy_ydk, 1, true},
        {50, 0x03C7, 0, kevra_phy_wy, 1, false},    {51, 0x03C7, kFull, kevra_phy_oxu, 1, false},
    };
    Adapter().NdiFunctions.ToviFuncReadPhyRegister16Ex = [](TOVI_ADAPTER_HANDLE, UINT32 Page, TOVI_REGISTER Register,
                                                            UINT16* Value) -> TOVI_STATUS {
        g_pagedReads.push_back({Page, static_cast<UINT32>(Register)});
        *Value = g_pagedAnswer;
        return TOVI_SUCCESS;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value 0x" << std::hex << c.value << " flags 0x"
                                        << c.flags << " PHY kind " << std::dec << c.phy);
        BeType(c.type);
        Hw().phy.type = c.phy;
        g_pagedReads.clear();
        g_pagedAnswer = c.value;
        _ToviVz10xDetermineQueueCounts(&Adapter(), c.flags);
        EXPECT_EQ(Interface().NumberOfTxQueues, c.queues);
        EXPECT_EQ(Interface().NumberOfRxQueues, c.queues);
        // Exactly one read of the right place, or none at all.
        const std::vector<PagedRead> expected = c.read ? std::vector<PagedRead>{{0x308, 19}} : std::vector<PagedRead>{};
        EXPECT_EQ(g_pagedReads, expected);
    }
}

// ---- the FIFO partition -------------------------------------------------------------------------------------------

TEST_F(Vz10xQueuesTest, TheDefaultSplitWritesThePbaOfTheTypeThenTracesIt) {
    struct Case {
        TOVI_MAC_TYPE type;
        bool ioBar;
        std::vector<RegisterAccess> writes;
        const char* trace;  // null: nothing traced before the packet size
    };
    const auto pba = [](UINT32 value) { return RegisterAccess{true, Path::kMemory, kPba, value}; };
    const RegisterAccess ert{true, Path::kMemory, kErt, 0x100};
    // The expected writes are in order: types 51 and 52 set the early-receive threshold before the
    // PBA. Type 8 appears twice, since without its I/O BAR it writes nothing and traces nothing of
    // its own. Types 1, 53 and 61 have no default split, so the register is untouched and the
    // trace says so.
    const Case cases[] = {
        {3, true, {pba(40)}, "Setting PBA to 40k Rx, 24k TX.\n"},
        {6, true, {pba(40)}, "Setting PBA to 40k Rx, 24k TX.\n"},
        {7, true, {pba(40)}, "Setting PBA to 40k Rx, 24k TX.\n"},
        {8, true, {pba(40)}, "Setting PBA to 40k Rx, 24k TX.\n"},
        {8, false, {}, nullptr},
        {11, true, {pba(40)}, "Setting PBA to 40k Rx, 24k TX.\n"},
        {13, true, {pba(24)}, "Setting PBA to 24k Rx, 16k TX.\n"},
        {20, true, {pba(32)}, "Setting PBA to 32k Rx, 16k TX.\n"},
        {40, true, {pba(32)}, "Setting PBA to 32k Rx, 16k TX.\n"},
        {60, true, {pba(32)}, "Setting PBA to 32k Rx, 16k TX.\n"},
        {30, true, {pba(16)}, "Setting PBA to 16k Rx, 16k TX.\n"},
        {31, true, {pba(20)}, "Setting PBA to 20k Rx, 20k TX.\n"},
        {50, true, {pba(10)}, "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments\n"},
        {51, true, {ert, pba(6)}, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
        {52, true, {ert, pba(6)}, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
        {54, true, {pba(18)}, "Setting PBA to 18k Rx, 14k TX.\n"},
        {55, true, {pba(18)}, "Setting PBA to 18k Rx, 14k TX.\n"},
        {1, true, {}, "PBA no match for mactype, leaving at default.\n"},
        {53, true, {}, "PBA no match for mactype, leaving at default.\n"},
        {61, true, {}, "PBA no match for mactype, leaving at default.\n"},
    };
    // Kept so that rows with a BAR get back the address from opening, and so that the adapter is
    // left as it was found.
    const UINT16 ioBase = Adapter().HardwareIoAddress;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.ioBar ? "" : " without I/O BAR"));
        BeType(c.type);
        Adapter().HardwareIoAddress = c.ioBar ? ioBase : 0;
        EXPECT_EQ(_ToviVz10xPartitionFifo(h_, 0), TOVI_SUCCESS);
        EXPECT_EQ(Writes(), c.writes);
        const std::vector<std::string> traces = Traces(TOVI_DEBUG_INIT);
        // The packet-size calculation adds the last trace, so a silent row has one and the others
        // two. The check is fatal because front and back are read next.
        ASSERT_EQ(traces.size(), c.trace != nullptr ? 2u : 1u);
        if (c.trace != nullptr) {
            EXPECT_EQ(traces.front(), c.trace);
        }
        EXPECT_TRUE(traces.back().starts_with("RxPba is 0x")) << traces.back();
    }
    Adapter().HardwareIoAddress = ioBase;
}

// The rows from type 62 up end at 9216 because the shares are not read and the type cap cuts the
// 16367-byte buffer limit. The FPGA rows still read the shares, so 10240 - 17 = 10223 remains.
// Modes 0, 1 and 2 appear among the rows to show that none of them gets past the check.
TEST_F(Vz10xQueuesTest, AnFpgaOrATypeAboveSixtyOneKeepsThePbaButRecomputesThePacketSize) {
    struct Case {
        TOVI_MAC_TYPE type;
        BOOLEAN fpga;
        UINT32 mode;
        UINT32 maxPacket;
    };
    // Rx 10 KB, Tx 30 KB: below 62 the receive share bounds the packet.
    const Case cases[] = {{62, FALSE, 0, 9216},
                          {64, FALSE, 1, 9216},
                          {69, FALSE, 2, 9216},
                          {31, TRUE, 0, 10240 - 17},
                          {20, TRUE, 1, 10240 - 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " fpga " << int(c.fpga) << " mode " << c.mode);
        BeType(c.type);
        Hw().mac.is_fpga = c.fpga;
        gbe_->Registers().Poke(kPba, 0x001E000A);
        // A value that no row expects, so a skipped calculation would show.
        Adapter().MaxPacketSize = 1;
        EXPECT_EQ(_ToviVz10xPartitionFifo(h_, c.mode), TOVI_SUCCESS);
        EXPECT_EQ(Writes(), std::vector<RegisterAccess>{});
        EXPECT_EQ(Adapter().MaxPacketSize, c.maxPacket);
    }
}

TEST_F(Vz10xQueuesTest, TheReceiveModesWriteTheMinimumOrTheFifoLessEightKilobytes) {
    struct Case {
        UINT32 mode;
        UINT32 fifo;
        std::vector<RegisterAccess> writes;
        std::vector<std::string> traces;
    };
    // Static so that the lambda, which captures nothing, can read it while the loop changes it
    // between calls.
    static UINT32 fifo = 0;
    Adapter().NdiFunctions.ToviFuncGetFifoSize = [](TOVI_ADAPTER_HANDLE) { return fifo; };
    // With 0xC000 the FIFO is 48 KB and 8 KB stay for transmit, so 40 (0x28) is written. With 0
    // the size is traced, then the error, and no write follows. Mode 1 does not ask for the size,
    // so its row has no FIFO trace.
    const Case cases[] = {
        {1, 0xC000, {{true, Path::kMemory, kPba, 8}}, {"Setting PBA to 0x00000008 RX Min\n"}},
        {2,
         0xC000,
         {{true, Path::kMemory, kPba, 40}},
         {"Part has a 0x0000c000 sized FIFO\n", "Setting PBA to 0x00000028 RX Max\n"}},
        {2,
         0,
         {},
         {"Part has a 0x00000000 sized FIFO\n",
          "ERROR: FIFO Size not set in ToviVz10xGetFifoSize, not changing PBA\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " FIFO " << c.fifo);
        BeType(31);
        fifo = c.fifo;
        EXPECT_EQ(_ToviVz10xPartitionFifo(h_, c.mode), TOVI_SUCCESS);
        EXPECT_EQ(Writes(), c.writes);
        std::vector<std::string> traces = Traces(TOVI_DEBUG_INIT);
        ASSERT_FALSE(traces.empty());
        traces.pop_back();  // the packet size's
        EXPECT_EQ(traces, c.traces);
    }
}

// ---- the largest packet -------------------------------------------------------------------------------------------

TEST_F(Vz10xQueuesTest, TheLargestPacketFollowsTheSharesEarlyReceiveAndThePhy) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        UINT32 pba;
        UINT32 ert;
        kevra_phy_type phy;
        UINT32 maxPacket;
    };
    // The PBA column holds transmit in the high half and receive in the low. 0x14 is 20 KB, more
    // than the buffer, so the shares cut nothing. On type 52, 0x00080006 gives 8175 with early
    // receive on and 6127 with it off; 0x2000 counts as off because it lies outside the threshold
    // mask. On type 51, 0x00120006 follows the 18 KB transmit share, above the buffer limit, and
    // so ends at the 9216 cap. The limit of 1500 does not raise a smaller result: 1 KB shares give
    // 1007.
    const Case cases[] = {
        {"shares above the buffer", 31, 0x00140014, 0, kevra_phy_ydk, kLargestPacket},
        {"receive share bounds", 31, 0x001E000A, 0, kevra_phy_ydk, 10240 - 17},
        {"transmit share bounds", 31, 0x000A001E, 0, kevra_phy_ydk, 10240 - 17},
        {"early receive ignored outside 50-56", 31, 0x000A0008, 0x100, kevra_phy_ydk, 8192 - 17},
        {"early receive follows the transmit share", 52, 0x00080006, 0x100, kevra_phy_ydk, 8192 - 17},
        {"early receive off: the smaller share", 52, 0x00080006, 0x2000, kevra_phy_ydk, 6144 - 17},
        {"early receive, transmit share above the cap", 51, 0x00120006, 0x100, kevra_phy_ydk, 9216},
        {"10/100 PHY on the VTH family", 50, 0x00140014, 0, kevra_phy_oxu, 1500},
        {"10/100 PHY on 56", 56, 0x00140014, 0, kevra_phy_oxu, 1500},
        {"10/100 PHY elsewhere", 57, 0x00140014, 0, kevra_phy_oxu, 9216},
        {"10/100 PHY below its share", 50, 0x00010001, 0, kevra_phy_oxu, 1024 - 17},
        // Mended: a share of 0 gave a size near 4 GB, and a 64 KB share was truncated to 0.
        {"PBA 0", 31, 0x00000000, 0, kevra_phy_ydk, 0},
        {"receive share 0", 31, 0x00140000, 0, kevra_phy_ydk, 0},
        {"early receive, transmit share 0", 52, 0x00000014, 0x100, kevra_phy_ydk, 0},
        {"64 KB shares", 31, 0x00400040, 0, kevra_phy_ydk, kLargestPacket},
        {"64 KB receive, 10 KB transmit", 31, 0x000A0040, 0, kevra_phy_ydk, 10240 - 17},
        {"no PBA from 62", 62, 0x00000000, 0, kevra_phy_ydk, 9216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeType(c.type);
        Hw().phy.type = c.phy;
        gbe_->Registers().Poke(kPba, c.pba);
        gbe_->Registers().Poke(kErt, c.ert);
        Forget();
        // The return value is the buffer limit and stays the same in all rows, whatever ends up in
        // MaxPacketSize.
        EXPECT_EQ(_ToviVz10xCalculateMaxPacketSize(h_), kLargestPacket);
        EXPECT_EQ(Adapter().MaxPacketSize, c.maxPacket);
        EXPECT_LE(Adapter().MaxPacketSize, kLargestPacket);
        if (c.type < 62) {
            EXPECT_EQ(Traces(TOVI_DEBUG_INIT),
                      std::vector<std::string>{RxPbaTrace((c.pba & 0xFFFF) << 10, (c.pba >> 16) << 10)});
        } else {
            EXPECT_EQ(Traces(TOVI_DEBUG_INIT), std::vector<std::string>{});
        }
    }
}

// A 64 KB share is the smallest whose byte count, 0x10000, does not fit in 16 bits; the 16 KB
// transmit share, 0x4000, would.
TEST_F(Vz10xQueuesTest, TheSharesAreTracedInBytesUntruncated) {
    BeType(20);
    gbe_->Registers().Poke(kPba, 0x00100040);
    (void)_ToviVz10xCalculateMaxPacketSize(h_);
    EXPECT_EQ(Traces(TOVI_DEBUG_INIT), std::vector<std::string>{"RxPba is 0x10000, TxPba is 0x4000\n"});
}

// ---- offloads -----------------------------------------------------------------------------------------------------

TEST_F(Vz10xQueuesTest, OffloadCapabilitiesByType) {
    struct Case {
        TOVI_MAC_TYPE type;
        TOVI_STATUS status;
        TOVI_OFFLOAD_CAPABILITIES supported;
    };
    // A pattern that no row expects as a real set, so types below 20 can be seen to leave the
    // field alone.
    constexpr TOVI_OFFLOAD_CAPABILITIES kUntouched = 0xA5A5A5A5;
    // 0x2055 is the common base. Type 53 adds 0x4000 for MACsec, type 31 adds 0x10000 for
    // timesync, and type 52 adds both: 0x16055. Type 63 sits between two richer types and keeps
    // the base alone. Types 64, 65 and 67 differ from 68 and 69 by 0x40000, the 5-tuple flag.
    const Case cases[] = {
        {1, kNotImplemented, kUntouched},
        {13, kNotImplemented, kUntouched},
        {20, 0, 0x2055},
        {31, 0, 0x12055},
        {40, 0, 0x2055},
        {50, 0, 0x2055},
        {52, 0, 0x16055},
        {53, 0, 0x6055},
        {54, 0, 0x6055},
        {55, 0, 0x2055},
        {60, 0, 0x2055},
        {62, 0, 0x809E055},
        {63, 0, 0x2055},
        {64, 0, 0xD652055},
        {65, 0, 0xD652055},
        {67, 0, 0xD652055},
        {68, 0, 0xD612055},
        {69, 0, 0xD612055},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        BeType(c.type);
        Adapter().OffloadInfo.SupportedOffload = kUntouched;
        EXPECT_EQ(_ToviVz10xInitializeOffloadCapabilities(h_), c.status);
        EXPECT_EQ(Adapter().OffloadInfo.SupportedOffload, c.supported);
    }
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNotImplemented), "Not Implemented");
}

// The capability set is written directly, so the result depends on that field and not on the type.
// The second pass has a checksum flag but no segmentation, so the segment size cleared just before
// must stay at 0; with the segmentation flag it becomes 560.
TEST_F(Vz10xQueuesTest, OffloadDefaultsSetTheSegmentationDefaultOnlyWhenCapable) {
    for (const TOVI_OFFLOAD_CAPABILITIES supported : {TOVI_OFFLOAD_TSO, TOVI_OFFLOAD_IPV4_TX_CHECKSUM}) {
        SCOPED_TRACE(supported);
        Adapter().OffloadInfo.SupportedOffload = supported;
        Adapter().TsoInfo = TOVI_TSO_INFO{};
        _ToviVz10xInitOffloadDefaults(h_);
        EXPECT_EQ(Adapter().TsoInfo.Mss, supported == TOVI_OFFLOAD_TSO ? 560u : 0u);
    }
}

// ---- the driver-loaded bit ------------------------------------------------------------------------------------------

TEST_F(Vz10xQueuesTest, TheDriverLoadedBitIsOneReadAndOneWriteOfTheTypesRegister) {
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 reg;  // 0: no register
        UINT32 bit;
    };
    const Case cases[] = {
        {1, 0, 0},
        {3, 0, 0},
        {6, 0, 0},
        {7, 0, 0},
        {8, 0, 0},
        {11, kManageability, 1u << 27},
        {13, kManageability, 1u << 27},
        {30, kVz113DriverLoaded, 1u << 3},
        {31, kVz113DriverLoaded, 1u << 3},
        {20, kCtrlExt, 1u << 28},
        {60, kCtrlExt, 1u << 28},
        {64, kCtrlExt, 1u << 28},
    };
    for (const Case& c : cases) {
        for (const BOOLEAN loaded : {TRUE, FALSE}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " loaded " << int(loaded));
            BeType(c.type);
            // The starting value tests that the other bits survive. Setting starts from
            // 0x00000001, so type 20 must end at 0x10000001; clearing starts from all ones, so it
            // must end at 0xEFFFFFFF.
            const UINT32 before = loaded ? 0x00000001 : 0xFFFFFFFF;
            if (c.reg != 0) gbe_->Registers().Poke(c.reg, before);
            Forget();
            _ToviVz10xSetDriverLoadedBit(h_, loaded);
            if (c.reg == 0) {
                // The log holds reads as well as writes, so an empty one means that no register
                // was touched.
                EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
                continue;
            }
            const UINT32 after = loaded ? (before | c.bit) : (before & ~c.bit);
            // One read and one write, in that order: a further access or a write without the read
            // fails.
            EXPECT_EQ(Log(), (std::vector<RegisterAccess>{{false, Path::kMemory, c.reg, before},
                                                          {true, Path::kMemory, c.reg, after}}));
        }
    }
}

}  // namespace
