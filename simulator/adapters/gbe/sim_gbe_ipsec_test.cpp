// The gigabit controller's "ipsec" part: receive entries stored by the command's valid bit, loaded by the read
// select and removed from the middle, the busy bit after N reads or never, the transmit table by its index, the
// control's delete-all, and the loader's refusals.
#include "simulator/adapters/gbe/sim_gbe_ipsec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"

namespace {

using sim::description::json;
using sim::gbe::IpsecRxEntry;
using sim::gbe::IpsecTxEntry;

constexpr uint64_t kRxIndex = 0xB400;
constexpr uint64_t kRxSalt = 0xB404;
constexpr uint64_t kRxCommand = 0xB408;
constexpr uint64_t kRxSpi = 0xB40C;
constexpr uint64_t kRxKey = 0xB410;
constexpr uint64_t kRxAddress = 0xB420;
constexpr uint64_t kControl = 0xB430;
constexpr uint64_t kTxIndex = 0xB450;
constexpr uint64_t kTxSalt = 0xB454;
constexpr uint64_t kTxKey = 0xB460;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;
constexpr uint32_t kValid = 0x40000000;
// Bit 31 of the command register. kReadSelect below has the same value but belongs to the index
// register.
constexpr uint32_t kBusy = 0x80000000;
constexpr uint32_t kReadSelect = 0x80000000;

class GbeIpsecTest : public sim_gbe_test::GbeFixture {
protected:
    // `options` is the JSON text of the "ipsec" object alone. The returned part lets a test
    // compare the stored tables with what the registers read.
    sim::gbe::IpsecPart& Bind(const std::string& options = "{}") {
        BindGbe(json::parse(R"({"ipsec": )" + options + "}"));
        auto* part = sim::gbe::FindPart<sim::gbe::IpsecPart>(*controller_);
        EXPECT_NE(part, nullptr);
        return *part;
    }
    // Stages `entry` and stores it with the command's valid bit, as a driver adds one.
    void Add(const IpsecRxEntry& entry) {
        Write32(kRxSalt, entry.salt);
        Write32(kRxSpi, entry.spi);
        for (uint64_t w = 0; w < 4; ++w) {
            Write32(kRxKey + 4 * w, entry.key[w]);
            Write32(kRxAddress + 4 * w, entry.address[w]);
        }
        // Written last: the valid bit stores what the salt, SPI, key and address registers hold at
        // that moment, so a register staged later would miss this entry.
        Write32(kRxCommand, entry.flags | kValid);
    }
    // Gives each `n` its own entry, so a wrong place or order shows. Entry(2) has salt 0x5A000002,
    // SPI 0x02000000, key {2, 3, 4, 5}, last address word 0x0A000002 and flags 0x14; odd numbers
    // get flags 0x0C.
    static IpsecRxEntry Entry(uint32_t n) {
        return {.salt = 0x5A000000 | n,
                .spi = 0x01000000 * n,
                .key = {n, n + 1, n + 2, n + 3},
                .address = {0, 0, 0, 0x0A000000 | n},
                .flags = (n % 2 == 0) ? 0x14u : 0x0Cu};
    }
    // Nine bits are taken, not eight, because a full table counts 256 (0x100). 0x40000214 gives 2.
    unsigned Count() { return (Read32(kRxCommand) >> 8) & 0x1FF; }
};

TEST_F(GbeIpsecTest, TheValidBitStoresTheStagedRegistersAsTheNextEntryAndBits8To16CountThem) {
    auto& part = Bind();
    EXPECT_EQ(Read32(kRxCommand), 0u);
    Add(Entry(1));
    Add(Entry(2));
    EXPECT_EQ(part.RxEntries(), (std::vector<IpsecRxEntry>{Entry(1), Entry(2)}));
    // 0x40000000 is the valid bit, 0x200 the count of 2 in bits 8-16, and 0x14 the flags of
    // Entry(2), the last one staged.
    EXPECT_EQ(Read32(kRxCommand), 0x40000214u) << "count 2, the staged flags and valid bit";
    // The count bits are the device's: a write of them changes nothing.
    Write32(kRxCommand, 0x0001FF00);
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(part.RxEntries().size(), 2u) << "bit 30 clear without the read select removes nothing";
    // Bits outside the part's stay the store's.
    Write32(kRxCommand, 0x40000001);
    EXPECT_EQ(Read32(kRxCommand) & 0x1u, 1u);
}

TEST_F(GbeIpsecTest, TheReadSelectLoadsAnEntryAndBit30ClearRemovesItTheLaterOnesMovingDown) {
    auto& part = Bind();
    for (uint32_t n = 1; n <= 3; ++n) Add(Entry(n));
    // The index counts from 0, so 1 selects the second entry, Entry(2), whose key words 2 to 5 are
    // read below.
    Write32(kRxIndex, kReadSelect | 1);
    EXPECT_EQ(Read32(kRxIndex), kReadSelect | 1);
    EXPECT_EQ(Read32(kRxSalt), Entry(2).salt);
    EXPECT_EQ(Read32(kRxSpi), Entry(2).spi);
    EXPECT_EQ(Read32(kRxKey), 2u);
    EXPECT_EQ(Read32(kRxKey + 12), 5u);
    EXPECT_EQ(Read32(kRxAddress + 12), 0x0A000002u);
    EXPECT_EQ(Read32(kRxCommand), 0x40000314u);
    // The value just read with bit 30 taken away. The read select of index 1 is still in force, so
    // Entry(2) goes and Entry(3) moves from place 2 to place 1.
    Write32(kRxCommand, 0x00000314);
    EXPECT_EQ(part.RxEntries(), (std::vector<IpsecRxEntry>{Entry(1), Entry(3)}));
    EXPECT_EQ(Count(), 2u);
    // An index past the entries loads an empty, invalid entry; removing it removes nothing.
    Write32(kRxIndex, kReadSelect | 7);
    EXPECT_EQ(Read32(kRxSalt), 0u);
    // Count 2 is still reported; the flags and the valid bit are 0 because nothing was loaded.
    EXPECT_EQ(Read32(kRxCommand), 0x00000200u);
    Write32(kRxCommand, 0);
    EXPECT_EQ(part.RxEntries().size(), 2u);
    // Without bit 31 the index register only holds the value.
    Write32(kRxIndex, 0);
    EXPECT_EQ(Read32(kRxSalt), 0u) << "staging kept";
}

TEST_F(GbeIpsecTest, AFullTableDropsTheNextEntry) {
    auto& part = Bind();
    for (uint32_t n = 0; n < 256; ++n) Add(Entry(n));
    // Entry(999) differs from the stored ones in its salt, 0x5A0003E7, so the check of the last
    // entry would notice if it had replaced Entry(255).
    Add(Entry(999));
    EXPECT_EQ(part.RxEntries().size(), 256u);
    EXPECT_EQ(part.RxEntries().back(), Entry(255));
    EXPECT_EQ(Count(), 256u);
}

TEST_F(GbeIpsecTest, TheBusyBitReadsSetForTheGivenReadsAfterEachCommandWriteOrForGood) {
    // With `busy_at_start` and one busy read, the reads in `before` use up the starting busy
    // state, so `after` shows the effect of the command write alone. `busy_never` without
    // `busy_at_start` still reads clear until that first write.
    const struct {
        const char* options;
        std::vector<bool> before;  // reads before any write
        std::vector<bool> after;   // reads after a write of the command
    } cases[] = {
        {"{}", {false}, {false, false}},
        {R"({"busy_reads": 2})", {false}, {true, true, false, false}},
        {R"({"busy_reads": 1, "busy_at_start": true})", {true, false}, {true, false}},
        {R"({"busy_never": true})", {false, false}, {true, true, true}},
        {R"({"busy_never": true, "busy_at_start": true})", {true, true}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Bind(c.options);
        for (bool busy : c.before) EXPECT_EQ((Read32(kRxCommand) & kBusy) != 0, busy);
        Write32(kRxCommand, kValid);
        for (bool busy : c.after) EXPECT_EQ((Read32(kRxCommand) & kBusy) != 0, busy);
    }
}

TEST_F(GbeIpsecTest, TheTransmitIndexPicksTheEntryItsSaltAndKeyReadAndWrite) {
    auto& part = Bind();
    // The low bits pick entry 5; the upper bits are there to show that they read back and do not
    // disturb the choice.
    Write32(kTxIndex, 0xABCD0005);
    EXPECT_EQ(Read32(kTxIndex), 0xABCD0005u) << "bits 8-31 the store's";
    Write32(kTxSalt, 0x11111111);
    for (uint64_t w = 0; w < 4; ++w) Write32(kTxKey + 4 * w, 0xA0 + static_cast<uint32_t>(w));
    Write32(kTxIndex, 6);
    EXPECT_EQ(Read32(kTxSalt), 0u);
    EXPECT_EQ(Read32(kTxKey), 0u);
    Write32(kTxSalt, 0x22222222);
    // Going back to entry 5 shows that the write to entry 6 left it alone. Key word 2, at offset
    // 8, is 0xA0 + 2.
    Write32(kTxIndex, 5);
    EXPECT_EQ(Read32(kTxSalt), 0x11111111u);
    EXPECT_EQ(Read32(kTxKey + 8), 0xA2u);
    EXPECT_EQ(part.TxEntry(5), (IpsecTxEntry{.salt = 0x11111111, .key = {0xA0, 0xA1, 0xA2, 0xA3}}));
    EXPECT_EQ(part.TxEntry(6), (IpsecTxEntry{.salt = 0x22222222}));
}

TEST_F(GbeIpsecTest, ControlKeepsTheEnableBitsAndDeleteAllEmptiesBothTablesAndReadsZero) {
    auto& part = Bind();
    Add(Entry(1));
    // No transmit index was written, so this salt goes to entry 0, the one checked after the
    // delete.
    Write32(kTxSalt, 0x33);
    Write32(kControl, 0x3);
    EXPECT_EQ(Read32(kControl), 0x3u);
    EXPECT_EQ(part.Enables(), 0x3u);
    // Bit 2 deletes and bit 1 enables. The read gives 0x2: bit 2 does not stay set, and bit 0 is
    // gone because this write left it out.
    Write32(kControl, 0x6);
    EXPECT_EQ(Read32(kControl), 0x2u);
    EXPECT_TRUE(part.RxEntries().empty());
    EXPECT_EQ(part.TxEntry(0), IpsecTxEntry{});
}

TEST_F(GbeIpsecTest, ADeviceResetEmptiesEverything) {
    auto& part = Bind(R"({"busy_reads": 1, "busy_at_start": true})");
    (void)Read32(kRxCommand);
    Add(Entry(1));
    Write32(kTxSalt, 0x33);
    Write32(kControl, 0x1);
    // The command write in Add left its own busy read unused. After the reset there is still one
    // busy read and then 0, so the two do not add up.
    Write32(kCtrl, kCtrlReset);
    EXPECT_TRUE(part.RxEntries().empty());
    EXPECT_EQ(part.TxEntry(0), IpsecTxEntry{});
    EXPECT_EQ(Read32(kControl), 0u);
    EXPECT_EQ(Read32(kRxCommand), kBusy) << "busy again from the reset";
    EXPECT_EQ(Read32(kRxCommand), 0u);
}

TEST_F(GbeIpsecTest, TheLoaderRefusesUnknownKeysAndBothBusyRules) {
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadIpsec, R"({"busy": 1})", "busy");
    // A number of busy reads and a bit that stays busy contradict each other, so the pair is
    // refused, not ranked.
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadIpsec, R"({"busy_reads": 3, "busy_never": true})",
                                    "not with busy_reads");
    // The number 1 is not taken as true.
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadIpsec, R"({"busy_at_start": 1})", "busy_at_start");
}

}  // namespace
