// Module 0's receive filters and pools on the simulated controller: promiscuous modes, bad packets, the VLAN filter
// table, the receive-address table with its pools, the pool geometry and the two-priority arbitration.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_filters_test_support.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"

namespace {

// The answer these tests expect for a null output pointer, an entry at or past the count, or a
// queue the controller lacks.
constexpr TOVI_STATUS kInvalidParameter = 1;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kRxFifo = 0x2404;
constexpr UINT32 kTxFifo = 0x3404;
constexpr UINT32 kVfta = 0x5600;
constexpr UINT32 kMultipleQueues = 0x5818;
constexpr UINT32 kMacClassification = 0x581C;

using vz10x_filters_test::Write;

// The high register of receive-address entry n.
constexpr UINT32 RarHigh(UINT32 n) {
    return n < 16 ? 0x5404 + 8 * n : 0x54E4 + 8 * (n - 16);
}

using Vz10xFiltersTest = vz10x_filters_test::Vz10xTypedAdapterTest;

// ---- receive control --------------------------------------------------------------------------------------------

TEST_F(Vz10xFiltersTest, PromiscuousModesSetTheirBitsAndKeepEveryOther) {
    struct Case {
        UINT32 before;
        TOVI_PROMISCUOUS_MODE mode;
        UINT32 after;
    };
    // The cast lets a case state a raw combination of bits, such as 0 for none or 7 for the three
    // together.
    const auto mode = [](int bits) { return static_cast<TOVI_PROMISCUOUS_MODE>(bits); };
    const Case cases[] = {
        {0x04FF8FFF, mode(0), 0x04FF0FE7}, {0x04FF8FFF, mode(1), 0x04FF0FEF}, {0x04FF8FFF, mode(2), 0x04FF0FF7},
        {0x04FF8FFF, mode(4), 0x04FF8FE7}, {0x00000000, mode(7), 0x00008018}, {0xFFFFFFFF, mode(0), 0xFFFF7FE7},
    };
    for (const Case& c : cases) {
        SetReg(kRctl, c.before);
        EXPECT_EQ(_ToviVz10xSetPromiscuousMode(h_, c.mode), TOVI_SUCCESS);
        EXPECT_EQ(Reg(kRctl), c.after) << std::hex << c.before << " mode " << c.mode;
    }
}

// The last case passes 2, which is neither TRUE nor FALSE, and expects the clear bit to stay
// clear: a nonzero value is not enough to turn storing on.
TEST_F(Vz10xFiltersTest, StoringBadPacketsIsRctlBit2) {
    struct Case {
        UINT32 before;
        BOOLEAN enable;
        UINT32 after;
    };
    const Case cases[] = {
        {0x00008002, TRUE, 0x00008006},
        {0x00008006, FALSE, 0x00008002},
        {0xFFFFFFFF, FALSE, 0xFFFFFFFB},
        {0x00000000, 2, 0x00000000},
    };
    for (const Case& c : cases) {
        SetReg(kRctl, c.before);
        EXPECT_EQ(_ToviVz10xSetStoreBadPacket(h_, c.enable), TOVI_SUCCESS);
        EXPECT_EQ(Reg(kRctl), c.after) << std::hex << c.before;
    }
}

// ---- VLAN filter table --------------------------------------------------------------------------------------------

TEST_F(Vz10xFiltersTest, EnabledFilteringWritesTheTestPattern) {
    SetReg(kCtrl, 0x00000041);
    SetReg(kRctl, 0x00080002);
    EXPECT_EQ(_ToviVz10xSetupVlanFiltering(h_, TRUE), TOVI_SUCCESS);
    // The mask picks the mode bit and the two bits set beforehand, so other bits of the register
    // do not matter here.
    EXPECT_EQ(Reg(kCtrl) & 0x40000041, 0x40000041u);
    EXPECT_EQ(Reg(kRctl), 0x00040002u);
    for (UINT32 i = 0; i < 128; ++i) {
        // Word 1 blocks identifiers 32 to 63. The last word, 0xAAAAAAAA, has its odd bits set, so
        // 4065 (bit 1) and 4095 (bit 31) pass while 4064 (bit 0) and 4094 (bit 30) do not.
        const UINT32 expected = i == 1 ? 0 : i == 127 ? 0xAAAAAAAA : 0xFFFFFFFF;
        EXPECT_EQ(Reg(kVfta + 4 * i), expected) << i;
    }
    struct Case {
        UINT32 id;
        BOOLEAN enabled;
    };
    // The identifiers sit on the edges of the words that differ. The last one, 4129, lies past the
    // 12-bit range; cut to 12 bits it would be 33, which falls in the empty word 1.
    const Case cases[] = {{0, TRUE},     {31, TRUE},   {32, FALSE},  {63, FALSE},   {64, TRUE},
                          {4064, FALSE}, {4065, TRUE}, {4095, TRUE}, {4094, FALSE}, {4096 + 33, FALSE}};
    for (const Case& c : cases) EXPECT_EQ(_ToviVz10xIsVlanIdEnabled(h_, c.id), c.enabled) << c.id;
}

// Disabling clears RCTL bit 18 but leaves bit 19 as it was, so 0x000C0002 becomes 0x00080002. The
// table is filled with 0x01010101 first, so that a word left unwritten would show.
TEST_F(Vz10xFiltersTest, DisabledFilteringClearsTheModeTheFilterBitAndTheTable) {
    SetReg(kCtrl, 0x40000000);
    SetReg(kRctl, 0x000C0002);
    for (UINT32 i = 0; i < 128; ++i) SetReg(kVfta + 4 * i, 0x01010101);
    EXPECT_EQ(_ToviVz10xSetupVlanFiltering(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kCtrl) & 0x40000000, 0u);
    EXPECT_EQ(Reg(kRctl), 0x00080002u);
    for (UINT32 i = 0; i < 128; ++i) EXPECT_EQ(Reg(kVfta + 4 * i), 0u) << i;
    EXPECT_EQ(_ToviVz10xIsVlanIdEnabled(h_, 31), FALSE);
}

// These types expect two accesses to CTRL, a read and the write back, and none to RCTL or the
// table. The lookup answers TRUE for 32, which the table pattern of other types blocks, without
// touching a register.
TEST_F(Vz10xFiltersTest, TheVthFamilyOnlySetsTheModeAndPassesEveryIdentifier) {
    for (const TOVI_MAC_TYPE type : {50u, 52u, 55u}) {
        Be(type);
        SetReg(kCtrl, 0);
        SetReg(kRctl, 0x00080002);
        Forget();
        EXPECT_EQ(_ToviVz10xSetupVlanFiltering(h_, TRUE), TOVI_SUCCESS);
        EXPECT_EQ(Offsets(), (std::vector<UINT32>{kCtrl, kCtrl})) << type;
        EXPECT_EQ(Reg(kCtrl) & 0x40000000, 0x40000000u);
        EXPECT_EQ(Reg(kRctl), 0x00080002u);
        Forget();
        EXPECT_EQ(_ToviVz10xIsVlanIdEnabled(h_, 32), TRUE) << type;
        EXPECT_TRUE(Log().empty()) << type;
    }
}

// Identifier 40 is 32 * 1 + 8, so it is bit 8 of word 1. For this type the table starts at 0x0600,
// which puts that word at 0x0604, and the log must show this single read.
TEST_F(Vz10xFiltersTest, TheOldestFamilyReadsTheTableWhereItsLayoutHasIt) {
    Hw().mac.type = kevra_VZ101;
    SetReg(0x0604, 1u << 8);
    Forget();
    EXPECT_EQ(_ToviVz10xIsVlanIdEnabled(h_, 40), TRUE);
    EXPECT_EQ(Offsets(), (std::vector<UINT32>{0x0604}));
}

// ---- receive addresses --------------------------------------------------------------------------------------------

TEST_F(Vz10xFiltersTest, AnEntryIsReadFromItsRegistersWithItsPoolByType) {
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 entry;
        UINT32 field;
        UINT64 pool;
        std::vector<UINT32> read;
    };
    const Case cases[] = {
        {62, 16, 0x08, 3, {0x54E0, 0x54E4}}, {60, 16, 0x08, 8, {0x54E0, 0x54E4}}, {62, 3, 0x00, 0, {0x5418, 0x541C}},
        {62, 3, 0x01, 0, {0x5418, 0x541C}},  {62, 3, 0x81, 7, {0x5418, 0x541C}},  {61, 3, 0x81, 0x81, {0x5418, 0x541C}},
        {64, 17, 0x02, 1, {0x54E8, 0x54EC}},
    };
    for (const Case& c : cases) {
        Be(c.type);
        // Raised to 24 so that entries 16 and 17, which lie in the second register block, pass the
        // range check.
        Hw().mac.rar_entry_count = 24;
        const UINT32 low = c.entry < 16 ? 0x5400 + 8 * c.entry : 0x54E0 + 8 * (c.entry - 16);
        SetReg(low, 0x44332211);
        // Bit 31 marks the entry valid, and the low 16 bits are address bytes 4 and 5, lowest byte
        // first: 0x6655 gives 0x55, 0x66.
        SetReg(low + 4, 0x80006655 | c.field << 18);
        Forget();
        std::array<UINT8, 6> address{};
        // A start value that no case expects, so that a pool of 0 proves the output was written.
        UINT64 pool = 0xFFFF;
        BOOLEAN valid = FALSE;
        EXPECT_EQ(_ToviVz10xGetRarEntry(h_, c.entry, address.data(), &pool, &valid), TOVI_SUCCESS);
        EXPECT_EQ(address, (std::array<UINT8, 6>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
        EXPECT_EQ(pool, c.pool) << c.type << " field " << c.field;
        EXPECT_EQ(valid, TRUE);
        EXPECT_EQ(Offsets(), c.read) << c.type << " entry " << c.entry;
    }
}

// The pool and valid outputs may be null, the address may not. The high register is set without
// bit 31, so the entry reads as not valid. Entry 24 with a count of 24 is the first one refused,
// and refusals happen before a register is read.
TEST_F(Vz10xFiltersTest, ReadingAnEntryNeedsAnAddressAndAnEntryBelowTheCount) {
    Be(62);
    Hw().mac.rar_entry_count = 24;
    SetReg(0x5404, 0x00000102);
    std::array<UINT8, 6> address{};
    BOOLEAN valid = TRUE;
    EXPECT_EQ(_ToviVz10xGetRarEntry(h_, 0, address.data(), nullptr, &valid), TOVI_SUCCESS);
    EXPECT_EQ(valid, FALSE);
    EXPECT_EQ(_ToviVz10xGetRarEntry(h_, 0, address.data(), nullptr, nullptr), TOVI_SUCCESS);
    Forget();
    EXPECT_EQ(_ToviVz10xGetRarEntry(h_, 24, address.data(), nullptr, nullptr), kInvalidParameter);
    EXPECT_EQ(_ToviVz10xGetRarEntry(h_, 0, nullptr, nullptr, nullptr), kInvalidParameter);
    EXPECT_TRUE(Log().empty());
}

// The address goes in lowest byte first: 02 11 22 33 becomes 0x33221102 in the low register, and
// 44 55 becomes 0x5544 in the high one, with bit 31 added to make it valid. Entry 2 is at 0x5400 +
// 8 * 2 = 0x5410.
TEST_F(Vz10xFiltersTest, SettingAnEntryWritesItValidAndRefusesEntriesPastTheCount) {
    Hw().mac.rar_entry_count = 16;
    std::array<UINT8, 6> address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(_ToviVz10xSetRarEntry(h_, address.data(), 2), TOVI_SUCCESS);
    EXPECT_EQ(Reg(0x5410), 0x33221102u);
    EXPECT_EQ(Reg(0x5414), 0x80005544u);
    Forget();
    EXPECT_EQ(_ToviVz10xSetRarEntry(h_, address.data(), 16), kInvalidParameter);
    EXPECT_EQ(_ToviVz10xSetRarEntry(h_, nullptr, 2), kInvalidParameter);
    EXPECT_TRUE(Writes().empty());
}

// ---- pools --------------------------------------------------------------------------------------------------------

TEST_F(Vz10xFiltersTest, ClassificationByAddressSetsTheQueueModeAndEachEntrysPool) {
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        UINT32 queues;  // 0x5818 after, from 0xF4
        bool cleared;   // 0x581C written 0 first
        UINT32 (*high)(UINT32 entry);
    };
    const Case cases[] = {
        {"type 62", 62, 0xF3, true, [](UINT32 i) { return 0x80001234 | 1u << (18 + i % 8); }},
        {"type 64", 64, 0xF3, true, [](UINT32 i) { return 0x80001234 | 1u << (18 + i % 8); }},
        {"type 60", 60, 0xF3, true, [](UINT32 i) { return 0x80001234 | (i % 4) << 18; }},
        {"type 52", 52, 0xF6, false, [](UINT32 i) { return 0x80001234 | (i % 2) << 18; }},
        {"other types keep the entries", 40, 0xF3, true, [](UINT32) { return 0x00001234u; }},
    };
    for (const Case& c : cases) {
        Be(c.type);
        Hw().mac.rar_entry_count = 18;
        SetReg(kMultipleQueues, 0xF4);
        SetReg(kMacClassification, 0x55);
        for (UINT32 i = 0; i < 18; ++i) SetReg(RarHigh(i), 0x00001234);
        Forget();
        EXPECT_EQ(_ToviVz10xSetHwMacAddressPacketClassification(h_, TRUE), TOVI_SUCCESS);
        // The whole write log is compared, so the order counts as well: the classification
        // register is cleared first where the type has that step, then the queue mode is set, then
        // the entries follow in rising order.
        std::vector<Write> expected;
        if (c.cleared) expected.push_back({kMacClassification, 0});
        expected.push_back({kMultipleQueues, c.queues});
        for (UINT32 i = 0; i < 18; ++i) expected.push_back({RarHigh(i), c.high(i)});
        EXPECT_EQ(Written(), expected) << c.name;
    }
}

// The mode field is two bits wide on type 52 and three on types 60 and 62, so 0xF7 becomes 0xF4 or
// 0xF0. The single expected write also shows that the address entries are left alone.
TEST_F(Vz10xFiltersTest, ClassificationOffClearsOnlyTheQueueModeBits) {
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 after;
    };
    for (const Case& c : {Case{52, 0xF4}, Case{62, 0xF0}, Case{60, 0xF0}}) {
        Be(c.type);
        SetReg(kMultipleQueues, 0xF7);
        Forget();
        EXPECT_EQ(_ToviVz10xSetHwMacAddressPacketClassification(h_, FALSE), TOVI_SUCCESS);
        EXPECT_EQ(Written(), (std::vector<Write>{{kMultipleQueues, c.after}})) << c.type;
    }
}

// Pools and queues per pool are separate answers: type 62 has 8 pools of 2 queues that are not
// contiguous, type 64 has 8 of 1. Types without pools, such as 61, answer one pool of one queue.
TEST_F(Vz10xFiltersTest, ThePoolGeometryFollowsTheType) {
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 pools;
        UINT32 perPool;
        BOOLEAN contiguous;
    };
    const Case cases[] = {
        {52, 2, 2, FALSE}, {60, 4, 1, TRUE}, {62, 8, 2, FALSE}, {64, 8, 1, TRUE}, {65, 8, 1, TRUE},
        {67, 8, 1, TRUE},  {68, 1, 1, TRUE}, {69, 1, 1, TRUE},  {53, 1, 1, TRUE}, {61, 1, 1, TRUE},
    };
    for (const Case& c : cases) {
        Be(c.type);
        UINT32 pools = 0;
        UINT32 perPool = 0;
        // Neither TRUE nor FALSE, so an output that was never written fails the comparison.
        BOOLEAN contiguous = 2;
        EXPECT_EQ(_ToviVz10xGetNoOfKqselPoolsSupported(h_, &pools, &perPool, &contiguous), TOVI_SUCCESS);
        EXPECT_EQ(pools, c.pools) << c.type;
        EXPECT_EQ(perPool, c.perPool) << c.type;
        EXPECT_EQ(contiguous, c.contiguous) << c.type;
        // Each output is optional, and asking for none of them still succeeds.
        EXPECT_EQ(_ToviVz10xGetNoOfKqselPoolsSupported(h_, nullptr, nullptr, nullptr), TOVI_SUCCESS);
    }
}

// ---- two-priority arbitration -------------------------------------------------------------------------------------

TEST_F(Vz10xFiltersTest, ArbitrationOffOrOnAnotherTypeFreesTheReceiveRingsAndSelectsQueues0) {
    for (const auto& [type, enable] : {std::pair<TOVI_MAC_TYPE, BOOLEAN>{62, FALSE}, {60, TRUE}}) {
        Be(type);
        ASSERT_EQ(ToviVz10xAllocateReceiveResources(h_, 8, nullptr), TOVI_SUCCESS);
        // Both selections start away from 0, so that the return to queue 0 can be seen.
        Interface().CurrentTxQueue = 1;
        Interface().CurrentRxQueue = 1;
        Forget();
        UINT32 priorities = 0;
        EXPECT_EQ(_ToviVz10xSetHwDceArbiterConfiguration(h_, enable, &priorities), TOVI_SUCCESS);
        EXPECT_EQ(priorities, 2u);
        // Selecting receive queue 0 gives it a ring again; the others stay freed.
        for (UINT32 q = 1; q < Interface().NumberOfRxQueues; ++q) {
            EXPECT_EQ(Interface().RxControl[q].RxDescVirtual, nullptr) << type << " queue " << q;
        }
        EXPECT_EQ(Interface().CurrentTxQueue, 0u);
        EXPECT_EQ(Interface().CurrentRxQueue, 0u);
        for (const Write& w : Written()) {
            EXPECT_NE(w.offset, kTxFifo);
            EXPECT_NE(w.offset, kRxFifo);
        }
    }
}

// The pointer is checked before the enable flag matters and before a register is written, so both
// calls leave the controller as it was.
TEST_F(Vz10xFiltersTest, ArbitrationNeedsAPlaceForThePriorities) {
    Be(62);
    EXPECT_EQ(_ToviVz10xSetHwDceArbiterConfiguration(h_, TRUE, nullptr), kInvalidParameter);
    EXPECT_EQ(_ToviVz10xSetHwDceArbiterConfiguration(h_, FALSE, nullptr), kInvalidParameter);
    EXPECT_TRUE(Writes().empty());
}

// The steps ahead of the failed selection stay in effect: FIFO sizes, CTRL_EXT bit 29, the queue
// mode and advanced descriptors on queue 0. Each FIFO register holds two halves in units of 1K, so
// 0x00140014 is twice 20K and 0x00200020 twice 32K.
TEST_F(Vz10xFiltersTest, ArbitrationOnAnswersTheLastReceiveQueueSelection) {
    Be(62);
    SetReg(kCtrlExt, 0x00000100);
    SetReg(kMultipleQueues, 0x00000040);
    Forget();
    ToviEnableDebugPrint(TOVI_DEBUG_OFFLOAD | TOVI_DEBUG_TRANSMIT_RING);
    UINT32 priorities = 0;
    // This controller has four queues: queue 8 is not there, and that is the answer.
    EXPECT_EQ(_ToviVz10xSetHwDceArbiterConfiguration(h_, TRUE, &priorities), kInvalidParameter);
    EXPECT_EQ(priorities, 2u);
    EXPECT_EQ(Reg(kTxFifo), 0x00140014u);
    EXPECT_EQ(Reg(kRxFifo), 0x00200020u);
    EXPECT_EQ(Reg(kCtrlExt), 0x20000100u);
    EXPECT_EQ(Reg(kMultipleQueues), 0x00000041u);
    EXPECT_EQ(Interface().TxControl[0].DescriptorType, TOVI_DESCRIPTOR_ADVANCED);
    EXPECT_EQ(Interface().RxControl[0].DescriptorType, TOVI_DESCRIPTOR_ADVANCED);
    EXPECT_EQ(Traces(TOVI_DEBUG_OFFLOAD | TOVI_DEBUG_TRANSMIT_RING),
              (std::vector<std::string>{"Setting TX FIFO size to 2 buffers of 20K\n",
                                        "Setting RX FIFO size to 2 buffers of 32K\n"}));
    const std::vector<Write> all = Written();
    // Stops the test here if the log is too short, because the next lines index into it. The two
    // FIFO sizes must be the first writes.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], (Write{kTxFifo, 0x00140014}));
    EXPECT_EQ(all[1], (Write{kRxFifo, 0x00200020}));
}

// A VZ122 with its sixteen queues.
class Vz10xArbiterTest : public vz10x_test::Vz10xAdapterTest {
protected:
    void SetUp() override { ASSERT_EQ(Open(KEVRA_DEV_ID_VZ122_0), TOVI_SUCCESS); }
    // The blocks are counted after the close, because the rings hold DMA memory for as long as the
    // adapter is open.
    void TearDown() override {
        Close();
        EXPECT_EQ(driver_->LiveBlocks(), 0u) << "release leaves DMA memory";
    }
    TOVI_KEVRA_INTERFACE& Interface() { return *static_cast<TOVI_KEVRA_INTERFACE*>(Adapter().AdapterInterface); }
};

// With sixteen queues each priority gets eight, so their first queues are 0 and 8. Queue 8 is
// selected last and therefore stays current, while queue 0 keeps its ring and its advanced
// descriptors.
TEST_F(Vz10xArbiterTest, ArbitrationOnSelectsTheFirstQueueOfEachPriorityWithAdvancedDescriptors) {
    ASSERT_EQ(Interface().NumberOfRxQueues, 16u);
    UINT32 priorities = 0;
    EXPECT_EQ(_ToviVz10xSetHwDceArbiterConfiguration(h_, TRUE, &priorities), TOVI_SUCCESS);
    EXPECT_EQ(priorities, 2u);
    EXPECT_EQ(Interface().CurrentTxQueue, 8u);
    EXPECT_EQ(Interface().CurrentRxQueue, 8u);
    for (const UINT32 q : {0u, 8u}) {
        EXPECT_EQ(Interface().TxControl[q].DescriptorType, TOVI_DESCRIPTOR_ADVANCED) << q;
        EXPECT_EQ(Interface().RxControl[q].DescriptorType, TOVI_DESCRIPTOR_ADVANCED) << q;
        EXPECT_NE(Interface().RxControl[q].RxDescVirtual, nullptr) << q;
    }
    EXPECT_EQ(gbe_->Registers().Peek(kTxFifo), 0x00140014u);
    EXPECT_EQ(gbe_->Registers().Peek(kRxFifo), 0x00200020u);
}

// Arbitration is turned on first so that queue 8 has a ring to lose. The loop starts at 1 because
// queue 0 is selected again at the end.
TEST_F(Vz10xArbiterTest, ArbitrationOffFreesEveryReceiveRing) {
    UINT32 priorities = 0;
    ASSERT_EQ(_ToviVz10xSetHwDceArbiterConfiguration(h_, TRUE, &priorities), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xSetHwDceArbiterConfiguration(h_, FALSE, &priorities), TOVI_SUCCESS);
    EXPECT_EQ(Interface().CurrentTxQueue, 0u);
    EXPECT_EQ(Interface().CurrentRxQueue, 0u);
    for (UINT32 q = 1; q < 16; ++q) EXPECT_EQ(Interface().RxControl[q].RxDescVirtual, nullptr) << q;
}

}  // namespace
