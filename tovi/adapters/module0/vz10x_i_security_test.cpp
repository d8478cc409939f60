// Module 0's IPsec tables on the simulated controller's "ipsec" part (adding, deleting with the receive-table search,
// the bounded busy polls, the row bounds, the balanced trace level), the Wirelok defaults and set-up, the CM-tag
// set-up and the capability queries.
#include "tovi/adapters/module0/vz10x_i_security.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_ipsec.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/devicegen_i_offload.h"
#include "tovi/src/tovicodes.h"

namespace {

using sim::gbe::IpsecRxEntry;
using sim::gbe::IpsecTxEntry;
using sim::gbe::Path;
using vz10x_test::RegisterAccess;

// Drives the offload entry points against a simulated controller and compares the exact register
// writes, the simulated tables, the returned statuses and the trace text. A test opens a type 62
// adapter, stores rows or pokes registers, forgets what was recorded so far, calls the function
// and then reads the results back. The Wirelok fixture builds on the IPsec one and starts with a
// known MAC address, from which the expected SCI words follow. Tests for other types overwrite the
// type in the opened adapter's structure instead of opening a different device.
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kReceiveAddressLow = 0x5400;
constexpr UINT32 kReceiveAddressHigh = 0x5404;
constexpr UINT32 kRxSaIndex = 0xB400;
constexpr UINT32 kRxSalt = 0xB404;
constexpr UINT32 kRxCommand = 0xB408;
constexpr UINT32 kRxSpi = 0xB40C;
constexpr UINT32 kRxKey = 0xB410;
constexpr UINT32 kRxIpAddress = 0xB420;
constexpr UINT32 kIpSecControl = 0xB430;
constexpr UINT32 kTxSaIndex = 0xB450;
constexpr UINT32 kTxSalt = 0xB454;
constexpr UINT32 kTxKey = 0xB460;
constexpr UINT32 kCmTagControl = 0x35A4;
constexpr UINT32 kCmTagEthertype = 0xB200;

// The statuses are spelled out as numbers, so a change in the codes callers receive makes these
// tests fail.
constexpr TOVI_STATUS kNotSupported = 0xC86A2026;
constexpr TOVI_STATUS kTimeout = 0xC86A0004;
constexpr UINT32 kSetupTrace = 0x18;
constexpr UINT32 kSearchTrace = 0x100000;
constexpr UINT32 kBusyBit = 0x80000000;

// Stands for one expected write. The path is part of it, so a write with the right value that
// takes another path does not match.
RegisterAccess W(uint64_t offset, uint64_t value) {
    return {true, Path::kMemory, offset, value};
}

// Makes a row whose key words, salt, SPI and address all depend on n. Sa(1) has key word 0
// 0x10000001, key word 1 0x20000001 and salt 0x5A5A0001. The receive search can therefore tell
// rows apart by salt and first key word, and no key is zero, which would end the row loop.
TOVI_IPSEC_SA_INFO Sa(UINT32 n, UINT8 del = 0, UINT32 protocol = 0, BOOLEAN ipType = FALSE) {
    TOVI_IPSEC_SA_INFO sa{};
    for (UINT32 w = 0; w < 4; ++w) sa.Key[w] = 0x10000000 * (w + 1) + n;
    sa.Salt = 0x5A5A0000 + n;
    sa.SpiValue = 0x00000100 + n;
    sa.IpAddress[3] = 0xC0A80000 + n;
    sa.ProtocolType = protocol;
    sa.Delete = del;
    sa.IpType = ipType;
    return sa;
}

// The receive entry a row leaves: SPI and addresses byte-reversed, the command's flags.
IpsecRxEntry RxOf(const TOVI_IPSEC_SA_INFO& sa, uint32_t flags = 0) {
    IpsecRxEntry entry{.salt = sa.Salt, .spi = __builtin_bswap32(sa.SpiValue), .flags = flags};
    for (UINT32 w = 0; w < 4; ++w) {
        entry.key[w] = sa.Key[w];
        entry.address[w] = __builtin_bswap32(sa.IpAddress[w]);
    }
    return entry;
}

class Vz10xSecurityTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // Opens the type 62 device with the given settings for the simulated IPsec part. An ASSERT in
    // a helper leaves only the helper, so the calling test goes on after a failure here.
    void OpenVz122(const std::string& ipsec = "{}") {
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ122_0, R"({"ipsec": )" + ipsec + "}"), TOVI_SUCCESS);
        ASSERT_EQ(ToviGetMacType(h_), 62u);
        part_ = sim::gbe::FindPart<sim::gbe::IpsecPart>(*gbe_);
        ASSERT_NE(part_, nullptr);
        // The register trace too: keys and salts must stay out of it.
        ToviEnableDebugPrint(kSetupTrace | kSearchTrace | TOVI_DEBUG_REGISTER_READ | TOVI_DEBUG_REGISTER_WRITE);
        // Drops what opening recorded, so the checks see only the accesses and traces of the call
        // under test.
        Forget();
    }
    // The rows as the adapter's record, the rest of the table zero.
    void SetRows(const std::vector<TOVI_IPSEC_SA_INFO>& rows, UINT16 count = 0, BOOLEAN deleteAll = FALSE) {
        // The table is padded with zero rows to its full 256 entries. With count 0 the loop may
        // look at all of them, and it stops at the first zero key after the given rows.
        std::vector<TOVI_IPSEC_SA_INFO> table(VZ10X_IPSEC_SA_COUNT);
        std::copy(rows.begin(), rows.end(), table.begin());
        TOVI_IPSEC_INFO info{.SaInfo = table.data(),
                             .NoOfSaToInit = count,
                             .EnableTxIpSec = TRUE,
                             .EnableRxIpSec = TRUE,
                             .DeleteAll = deleteAll};
        ASSERT_EQ(ToviSetIpSecParams(h_, &info), TOVI_SUCCESS);
        Forget();
    }
    TOVI_STATUS ProgramIpSec() { return _ToviVz10xSetupIpSecOffload(h_, FALSE, TRUE); }
    void Poke(UINT32 reg, UINT32 value) { gbe_->Registers().Poke(reg, value); }
    void BeType(TOVI_MAC_TYPE type) { Adapter().ToviMacType = type; }
    // Reads of the receive command that saw its busy bit.
    unsigned BusyReads() const {
        unsigned reads = 0;
        // One log record can stand for several equal accesses in a row, so its count is added and
        // not just one.
        for (const sim::gbe::Access& access : gbe_->Log()) {
            if (!access.write && access.offset == kRxCommand && (access.value & kBusyBit) != 0) reads += access.count;
        }
        return reads;
    }
    bool Traced(const std::string& hex) {
        // Searches the text of all log lines, whatever their trace level, so it can show that a
        // value appears nowhere. The search is case-sensitive.
        return std::ranges::any_of(LogLines(),
                                   [&](const auto& line) { return line.second.find(hex) != std::string::npos; });
    }

    // Null until OpenVz122 finds the part, and set anew each time a test opens the adapter again.
    sim::gbe::IpsecPart* part_ = nullptr;
};

// ---- IPsec --------------------------------------------------------------------------------------------------------

TEST_F(Vz10xSecurityTest, AFirstRowWithAZeroKeyWritesOnlyTheEnableAndDeleteAllBits) {
    OpenVz122();
    // Both rounds use the same open adapter. The enable bits give 0x3, and the delete-all bit is
    // added by a second write on top of them, giving 0x7.
    for (const BOOLEAN deleteAll : {FALSE, TRUE}) {
        SCOPED_TRACE(static_cast<int>(deleteAll));
        TOVI_IPSEC_SA_INFO zero = Sa(1);
        std::ranges::fill(zero.Key, 0u);
        // Sa(2) is a valid row behind the zero one. It must not be reached, which the empty
        // receive table confirms.
        SetRows({zero, Sa(2)}, 0, deleteAll);
        EXPECT_EQ(ProgramIpSec(), TOVI_SUCCESS);
        std::vector<RegisterAccess> expected = {W(kIpSecControl, 0x3)};
        if (deleteAll == TRUE) expected.push_back(W(kIpSecControl, 0x7));
        EXPECT_EQ(Writes(), expected);
        EXPECT_TRUE(part_->RxEntries().empty());
        EXPECT_EQ(Traces(kSetupTrace), std::vector<std::string>{"Initializing IpSec configuration settings:\n"});
    }
}

TEST_F(Vz10xSecurityTest, AnAddWritesTheTransmitSlotAndTheReceiveEntryWithReversedSpiAndAddresses) {
    OpenVz122();
    TOVI_IPSEC_SA_INFO sa{};
    sa.Key[0] = 0x11111111;
    sa.Key[1] = 0x22222222;
    sa.Key[2] = 0x33333333;
    sa.Key[3] = 0x44444444;
    sa.Salt = 0x55667788;
    sa.SpiValue = 0x12345678;
    sa.IpAddress[0] = 0x01020304;
    sa.IpAddress[1] = 0x05060708;
    sa.IpAddress[2] = 0x090A0B0C;
    sa.IpAddress[3] = 0xC0A80001;
    sa.ProtocolType = 2;
    sa.IpType = TRUE;
    SetRows({sa});
    EXPECT_EQ(ProgramIpSec(), TOVI_SUCCESS);
    // The list fixes the order as well as the values: index before key, transmit slot before
    // receive entry, and the command last because it stores the entry. The command is the valid
    // bit 0x40000000 plus 0x10 for IpType and 0x04 and 0x08 for protocol type 2.
    const std::vector<RegisterAccess> expected = {
        W(kIpSecControl, 0x3),
        W(kTxSaIndex, 0),
        W(kTxKey, 0x11111111),
        W(kTxKey + 4, 0x22222222),
        W(kTxKey + 8, 0x33333333),
        W(kTxKey + 12, 0x44444444),
        W(kTxSalt, 0x55667788),
        W(kRxKey, 0x11111111),
        W(kRxKey + 4, 0x22222222),
        W(kRxKey + 8, 0x33333333),
        W(kRxKey + 12, 0x44444444),
        W(kRxSalt, 0x55667788),
        W(kRxSpi, 0x78563412),
        W(kRxIpAddress, 0x04030201),
        W(kRxIpAddress + 4, 0x08070605),
        W(kRxIpAddress + 8, 0x0C0B0A09),
        W(kRxIpAddress + 12, 0x0100A8C0),
        W(kRxCommand, 0x4000001C),
    };
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(part_->TxEntry(0),
              (IpsecTxEntry{.salt = 0x55667788, .key = {0x11111111, 0x22222222, 0x33333333, 0x44444444}}));
    // The part keeps the flags without the valid bit, hence 0x1C here against 0x4000001C in the
    // write.
    EXPECT_EQ(part_->RxEntries(), std::vector<IpsecRxEntry>{RxOf(sa, 0x1C)});
    EXPECT_EQ(_ToviVz10xGetUsedSaCount(h_), 1u);
    EXPECT_EQ(Traces(kSetupTrace), (std::vector<std::string>{"Initializing IpSec configuration settings:\n",
                                                             "IPSec initialization complete.\n"}));
    // Shows that the register trace was really on, without which the missing keys on the next line
    // would prove nothing.
    EXPECT_TRUE(Traced("Write MAC Register offset 0x0000b430")) << "the other registers are traced";
    EXPECT_FALSE(Traced("11111111") || Traced("55667788")) << "keys and salts are not traced";
}

TEST_F(Vz10xSecurityTest, TheCommandsFlagBitsFollowProtocolTypeAndIpType) {
    // Protocol type 3 gets the first protocol bit only, since the second is tied to the value 2.
    // It follows a row of type 2, and the code edits the command it reads back, so the second bit
    // must be cleared and not just left unset.
    const struct {
        UINT32 protocol;
        BOOLEAN ipType;
        UINT32 flags;
    } cases[] = {
        {0, FALSE, 0x00}, {1, FALSE, 0x04}, {2, FALSE, 0x0C}, {3, FALSE, 0x04}, {0, TRUE, 0x10}, {2, TRUE, 0x1C},
    };
    OpenVz122();
    std::vector<TOVI_IPSEC_SA_INFO> rows;
    std::vector<IpsecRxEntry> entries;
    for (UINT32 i = 0; i < std::size(cases); ++i) {
        rows.push_back(Sa(i, 0, cases[i].protocol, cases[i].ipType));
        entries.push_back(RxOf(rows.back(), cases[i].flags));
    }
    SetRows(rows);
    EXPECT_EQ(ProgramIpSec(), TOVI_SUCCESS);
    EXPECT_EQ(part_->RxEntries(), entries);
    EXPECT_EQ(_ToviVz10xGetUsedSaCount(h_), std::size(cases));
}

// Covers the three Delete values across two runs: add, transmit only, and remove. The third row's
// receive entry has to be found through what the transmit slot held before the removal zeroed it.
TEST_F(Vz10xSecurityTest, DeletingFindsTheReceiveEntryByTheOldSaltAndKeyAndASecondDeleteFindsNoMatch) {
    OpenVz122();
    SetRows({Sa(1), Sa(2), Sa(3)});
    ASSERT_EQ(ProgramIpSec(), TOVI_SUCCESS);
    // Rows 0 and 1 rewrite only their transmit slots; row 2, the last receive entry, is deleted.
    SetRows({Sa(1, 2), Sa(2, 2), Sa(3, 1)});
    EXPECT_EQ(ProgramIpSec(), TOVI_SUCCESS);
    // Rows 0 and 1 carry Delete 2. If they had been treated as adds, their receive entries would
    // appear twice here.
    EXPECT_EQ(part_->RxEntries(), (std::vector<IpsecRxEntry>{RxOf(Sa(1)), RxOf(Sa(2))}));
    EXPECT_EQ(part_->TxEntry(2), IpsecTxEntry{});
    EXPECT_EQ(part_->TxEntry(1),
              (IpsecTxEntry{.salt = Sa(2).Salt, .key = {Sa(2).Key[0], Sa(2).Key[1], Sa(2).Key[2], Sa(2).Key[3]}}));
    const TOVI_IPSEC_SA_INFO& deleted = Adapter().IpSecInfo.SaInfo[2];
    EXPECT_EQ(deleted.Salt, 0u);
    EXPECT_TRUE(std::ranges::all_of(deleted.Key, [](UINT32 w) { return w == 0; })) << "zeroed in the record";
    EXPECT_EQ(Traces(kSearchTrace), std::vector<std::string>{"Found a match to delete from Rx SA entry\n"});
    // The entries were read in turn, each by its own index.
    std::vector<uint64_t> selects;
    for (const RegisterAccess& access : Writes()) {
        if (access.offset == kRxSaIndex) selects.push_back(access.value);
    }
    // The read-select bit 31 plus the entry number. The third value ends in 2 and not 3, which it
    // would be if the index were ORed into the previous one.
    EXPECT_EQ(selects, (std::vector<uint64_t>{0x80000000, 0x80000001, 0x80000002}));

    // The rows have to be stored again, because the first removal zeroed row 2 in the adapter's
    // record and a zero key would end the loop before the removal was tried.
    SetRows({Sa(1, 2), Sa(2, 2), Sa(3, 1)});
    // The old key and salt read from slot 2 are now zero, and neither of the two remaining entries
    // has that salt, so the search runs through them without a match.
    EXPECT_EQ(ProgramIpSec(), TOVI_INVALID_PARAMETER) << "the transmit slot is zero now";
    EXPECT_EQ(Traces(kSearchTrace), std::vector<std::string>{"Error Found no match in Rx table\n"});
    EXPECT_EQ(part_->RxEntries().size(), 2u);
}

TEST_F(Vz10xSecurityTest, DeletingFromAnEmptyReceiveTableIsNoMatch) {
    OpenVz122();
    SetRows({Sa(1, 1)});
    EXPECT_EQ(ProgramIpSec(), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(Traces(kSearchTrace), std::vector<std::string>{"Error Found no match in Rx table\n"});
    // The used count is 0, so the search loop body does not run and the receive index is never
    // written.
    for (const RegisterAccess& access : Writes()) EXPECT_NE(access.offset, kRxSaIndex) << "nothing to select";
}

TEST_F(Vz10xSecurityTest, NoRowAtOrBeyondNoOfSaToInitIsProgrammed) {
    OpenVz122();
    // All three rows have keys, so only the count of 2 can stop the loop before the third.
    SetRows({Sa(1), Sa(2), Sa(3)}, 2);
    EXPECT_EQ(ProgramIpSec(), TOVI_SUCCESS);
    EXPECT_EQ(part_->RxEntries(), (std::vector<IpsecRxEntry>{RxOf(Sa(1)), RxOf(Sa(2))}));
    EXPECT_EQ(part_->TxEntry(2), IpsecTxEntry{});
}

TEST_F(Vz10xSecurityTest, AReceiveTableThatStaysBusyTimesOutAfterTheBoundedPolls) {
    const struct {
        const char* name;
        const char* ipsec;
        // With busy only after the add, the entry has been stored before the second wait fails, so
        // one remains. When busy from the start, the first wait fails and none is added.
        size_t entries;  // receive entries stored before the time-out
    } cases[] = {
        {"busy after the add", R"({"busy_never": true})", 1},
        {"busy from the start", R"({"busy_never": true, "busy_at_start": true})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenVz122(c.ipsec);
        SetRows({Sa(1), Sa(2)});
        const uint64_t before = machine_.Clock().MonotonicNs();
        EXPECT_EQ(ProgramIpSec(), kTimeout);
        // In both cases exactly one wait runs to its limit, and the reads outside that wait see
        // the bit clear, so the total equals one full set of polls.
        EXPECT_EQ(BusyReads(), VZ10X_IPSEC_BUSY_POLLS);
        // Asks for one pause fewer than the number of polls, 9,999 times 100 microseconds, so the
        // check does not depend on a pause after the last read.
        EXPECT_GE(machine_.Clock().MonotonicNs() - before, uint64_t{9'999} * 100'000);
        EXPECT_EQ(part_->RxEntries().size(), c.entries);
        // The first time-out returns from the whole function, so row 1 does not even reach its
        // transmit slot.
        EXPECT_EQ(part_->TxEntry(1), IpsecTxEntry{}) << "no row after the time-out";
        EXPECT_STREQ(ToviGetStatusCodeDescription(kTimeout), "Timeout Error");
        Close();
    }
}

TEST_F(Vz10xSecurityTest, TheBusyBitIsWaitedForWhenItClears) {
    // The bit clears by itself after five reads, well inside the poll limit, so both rows succeed.
    OpenVz122(R"({"busy_reads": 5})");
    SetRows({Sa(1), Sa(2)});
    EXPECT_EQ(ProgramIpSec(), TOVI_SUCCESS);
    EXPECT_EQ(part_->RxEntries(), (std::vector<IpsecRxEntry>{RxOf(Sa(1)), RxOf(Sa(2))}));
    EXPECT_EQ(BusyReads(), 10u) << "five after each of the two adds";
}

// Each case leaves the function by a different return: the end of the list after a zero key, the
// end after real rows, a failed removal and a time-out. The stack index shows that raises and
// restores balance, and the mask shows that the level itself came back.
TEST_F(Vz10xSecurityTest, TheTraceLevelIsRaisedOnceAndRestoredOnEveryWayOut) {
    TOVI_IPSEC_SA_INFO zero{};
    const struct {
        const char* name;
        const char* ipsec;
        std::vector<TOVI_IPSEC_SA_INFO> rows;
        TOVI_STATUS status;
    } cases[] = {
        {"zero first key", "{}", {zero}, TOVI_SUCCESS},
        {"rows added", "{}", {Sa(1), Sa(2)}, TOVI_SUCCESS},
        {"no match", "{}", {Sa(1, 1)}, TOVI_INVALID_PARAMETER},
        {"time-out", R"({"busy_never": true})", {Sa(1)}, kTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenVz122(c.ipsec);
        SetRows(c.rows);
        // Taken after OpenVz122 and SetRows, because opening changes the trace mask and would
        // otherwise disturb the comparison.
        const UINT32 index = Global_DebugMaskStackIndex;
        const UINT32 mask = ToviGetCurrentDebugPrintMask();
        EXPECT_EQ(ProgramIpSec(), c.status);
        EXPECT_EQ(Global_DebugMaskStackIndex, index);
        EXPECT_EQ(ToviGetCurrentDebugPrintMask(), mask);
        Close();
    }
}

TEST_F(Vz10xSecurityTest, WithoutRowsOrWithoutTheTablesNothingIsWritten) {
    OpenVz122();
    ASSERT_EQ(Adapter().IpSecInfo.SaInfo, nullptr) << "no defaults without the transmit/receive flag";
    // Enabling fails on the missing row table, while the disabling call on the next line succeeds,
    // since it returns before the table is looked at.
    EXPECT_EQ(ProgramIpSec(), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviVz10xSetupIpSecOffload(h_, FALSE, FALSE), TOVI_SUCCESS);
    SetRows({Sa(1)});
    // Set on a record that does have rows, so this flag alone is what keeps the registers
    // untouched.
    Adapter().IpSecInfo.DescriptorOnly = TRUE;
    EXPECT_EQ(ProgramIpSec(), TOVI_SUCCESS);
    EXPECT_TRUE(Writes().empty());
    Adapter().IpSecInfo.DescriptorOnly = FALSE;
    for (const TOVI_MAC_TYPE type : {60u, 64u, 68u}) {
        SCOPED_TRACE(type);
        BeType(type);
        EXPECT_EQ(ProgramIpSec(), kNotSupported);
        // The type check comes before the defaults are applied, so even with UseDefault this call
        // changes nothing and succeeds.
        EXPECT_EQ(_ToviVz10xSetupIpSecOffload(h_, TRUE, FALSE), TOVI_SUCCESS);
        // The query counts from type 62 upwards while set-up accepts only 62 itself, so types 64
        // and 68 report 256 and still refuse to enable.
        EXPECT_EQ(_ToviVz10xGetIpSecMaxSaCount(h_), type == 60 ? 0u : 256u) << "the query still answers";
    }
    EXPECT_TRUE(Writes().empty());
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNotSupported), "The adapter does not support this feature");
}

TEST_F(Vz10xSecurityTest, UseDefaultProgramsTheCoresDefaultAssociation) {
    OpenVz122();
    EXPECT_EQ(_ToviVz10xSetupIpSecOffload(h_, TRUE, TRUE), TOVI_SUCCESS);
    ASSERT_EQ(part_->RxEntries().size(), 1u);
    const IpsecRxEntry& entry = part_->RxEntries()[0];
    EXPECT_TRUE(std::ranges::equal(entry.key, TOVI_IPSEC_TEST_KEY_WORDS));
    EXPECT_EQ(entry.salt, TOVI_IPSEC_TEST_SALT);
    // This is the byte-reversed form of SPI 1.
    EXPECT_EQ(entry.spi, 0x01000000u);
    EXPECT_EQ(entry.address[3], 0xFFFFFFFFu);
    EXPECT_EQ(part_->Enables(), 0x3u);
}

TEST_F(Vz10xSecurityTest, TheEnableBitsAreSetOnlyByTrueAndOtherControlBitsStay) {
    const struct {
        BOOLEAN tx;
        BOOLEAN rx;
        UINT32 written;
    } cases[] = {{TRUE, TRUE, 0xF3}, {TRUE, FALSE, 0xF1}, {FALSE, TRUE, 0xF2}, {FALSE, FALSE, 0xF0}, {2, 2, 0xF0}};
    OpenVz122();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.tx) << int(c.rx));
        Poke(kIpSecControl, 0xF3);
        Forget();
        EXPECT_EQ(_ToviVz10xIpSecSetEnableBit(h_, c.tx, c.rx), TOVI_SUCCESS);
        EXPECT_EQ(Writes(), std::vector<RegisterAccess>{W(kIpSecControl, c.written)});
    }
}

TEST_F(Vz10xSecurityTest, TheCapabilityQueriesAnswerByType) {
    // One open adapter serves all cases, since the queries depend only on the type.
    OpenVz122();
    const struct {
        TOVI_MAC_TYPE type;
        UINT32 maxSa;
        BOOLEAN wirelok;
    } cases[] = {
        {1, 0, FALSE},   {40, 0, FALSE},  {50, 0, FALSE},  {51, 0, FALSE},  {52, 0, TRUE},   {53, 0, FALSE},
        {54, 0, FALSE},  {55, 0, FALSE},  {60, 0, FALSE},  {62, 256, TRUE}, {63, 256, TRUE}, {64, 256, TRUE},
        {65, 256, TRUE}, {67, 256, TRUE}, {68, 256, TRUE}, {69, 256, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        BeType(c.type);
        EXPECT_EQ(_ToviVz10xGetIpSecMaxSaCount(h_), c.maxSa);
        EXPECT_EQ(_ToviVz10xIsWirelokCapable(h_), c.wirelok);
    }
}

TEST_F(Vz10xSecurityTest, TheUsedCountIsBits8To16OfTheReceiveCommand) {
    OpenVz122();
    // This value has each bit set except 8 to 16, so shifting by 8 and masking with 0x1FF leaves
    // 0.
    Poke(kRxCommand, 0xFFFE00FF);
    EXPECT_EQ(_ToviVz10xGetUsedSaCount(h_), 0u) << "the part's count, not the store's";
    SetRows({Sa(1), Sa(2), Sa(3)});
    ASSERT_EQ(ProgramIpSec(), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xGetUsedSaCount(h_), 3u);
}

// ---- Wirelok ------------------------------------------------------------------------------------------------------

class Vz10xWirelokTest : public Vz10xSecurityTest {
protected:
    void SetUp() override {
        OpenVz122();
        // 00-11-22-33-44-55.
        Poke(kReceiveAddressLow, 0x33221100);
        Poke(kReceiveAddressHigh, 0x80005544);
        Forget();
    }
    TOVI_MACSEC_INFO& Info() { return Adapter().MacSecInfo; }
};

TEST_F(Vz10xWirelokTest, TheDefaultsReplaceTheWholeRecordAndTakeTheSciFromTheMacAddress) {
    // Fills the record with a non-zero byte first, so a field the defaults failed to replace would
    // still hold 0xEE and be noticed.
    std::ranges::fill(std::as_writable_bytes(std::span(&Info(), 1)), std::byte{0xEE});
    EXPECT_EQ(_ToviVz10xSetupMacSecDefaults(h_), TOVI_SUCCESS);
    TOVI_MACSEC_INFO expected{};
    expected.RxSciLow = 0x33221100;
    expected.RxSciHigh = 0x5544;
    for (UINT32 w = 0; w < 4; ++w) {
        expected.TxKey0[w] = VZ10X_WIRELOK_TEST_KEY_PATTERN;
        expected.RxKey0[w] = VZ10X_WIRELOK_TEST_KEY_PATTERN;
    }
    expected.TxSaPn0 = 1;
    expected.TxSaPn1 = 1;
    expected.TxSaSelect = 1;
    expected.RxSaSelect = 1;
    expected.TxPnThreshold = 0xFFFFFF;
    expected.EnableRxMacSecMode = 2;
    expected.EnableTxMacSec = 2;
    expected.IncludeSci = TRUE;
    expected.RxReplayProtectEnable = TRUE;
    // Compares the raw bytes, so fields not listed above are checked too and have to be zero.
    EXPECT_EQ(std::memcmp(&Info(), &expected, sizeof expected), 0);
    // Storing the defaults changes the record only; the registers wait for an enabling call.
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xWirelokTest, TheDefaultsTakeTheTestKeyADeployerSets) {
    _ToviVz10xSetWirelokTestKeyPattern(0x01234567);
    const TOVI_STATUS status = _ToviVz10xSetupMacSecDefaults(h_);
    // The pattern is shared by the whole process, so it is put back before the first ASSERT, which
    // could otherwise leave the test early and pass the changed word on to later tests.
    _ToviVz10xSetWirelokTestKeyPattern(VZ10X_WIRELOK_TEST_KEY_PATTERN);
    ASSERT_EQ(status, TOVI_SUCCESS);
    for (UINT32 w = 0; w < 4; ++w) {
        EXPECT_EQ(Info().TxKey0[w], 0x01234567u);
        EXPECT_EQ(Info().RxKey0[w], 0x01234567u);
    }
}

TEST_F(Vz10xWirelokTest, EnablingWithTheDefaultsWritesTheTransmitAndReceiveSides) {
    constexpr UINT32 k = VZ10X_WIRELOK_TEST_KEY_PATTERN;
    EXPECT_EQ(_ToviVz10xSetupMacSecOffload(h_, TRUE, TRUE), TOVI_SUCCESS);
    // The transmit control is 0xFFFF00 from the threshold, 0x20 for the SCI and mode 2. The
    // receive control is 0x30 plus mode 2 in bits 2 and 3, which is 0x08, plus 0x80 for replay
    // protection. The packet numbers are 1 with its bytes reversed.
    const std::vector<RegisterAccess> expected = {
        W(0xB004, 0x00FFFF22), W(0xB008, 0x33221100), W(0xB00C, 0x5544), W(0xB010, 0x8), W(0xB018, 0x01000000),
        W(0xB01C, 0x01000000), W(0xB020, k),          W(0xB024, k),      W(0xB028, k),   W(0xB02C, k),
        W(0xB304, 0xB8),       W(0xB3D0, 0x33221100), W(0xB3E0, 0x5544), W(0xB310, 0x4), W(0xB314, 1),
        W(0xB330, 0x01000000), W(0xB350, k),          W(0xB354, k),      W(0xB358, k),   W(0xB35C, k),
    };
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(Traces(kSetupTrace), (std::vector<std::string>{"Initializing Wirelok configuration settings:\n",
                                                             "Wirelok initialization complete.\n"}));
    EXPECT_TRUE(Traced("Write MAC Register offset 0x0000b004")) << "the other registers are traced";
    // Looks for both letter cases, since the search would miss a key printed in the other one.
    EXPECT_FALSE(Traced("3c5aa5c3") || Traced("3C5AA5C3")) << "the key is not traced";
}

TEST_F(Vz10xWirelokTest, EachEnablingCallShiftsTheThresholdInTheRecord) {
    EXPECT_EQ(_ToviVz10xSetupMacSecOffload(h_, TRUE, TRUE), TOVI_SUCCESS);
    // Without UseDefault the second call starts from the record the first one left. The threshold
    // goes from 0xFFFFFF to 0xFFFF and then 0xFF, and the register takes each shifted up by 8.
    EXPECT_EQ(_ToviVz10xSetupMacSecOffload(h_, FALSE, TRUE), TOVI_SUCCESS);
    std::vector<uint64_t> thresholds;
    for (const RegisterAccess& access : Writes()) {
        if (access.offset == 0xB004) thresholds.push_back(access.value & 0xFFFFFF00);
    }
    EXPECT_EQ(thresholds, (std::vector<uint64_t>{0x00FFFF00, 0x0000FF00}));
    EXPECT_EQ(Info().TxPnThreshold, 0xFFu);
}

TEST_F(Vz10xWirelokTest, TheRecordsChoicesSetAndClearTheirBits) {
    // Starts from the defaults and then changes single fields, including values too wide for their
    // register fields: modes 7 and 5 and association number 7 have to be cut to 3, 1 and 3.
    ASSERT_EQ(_ToviVz10xSetupMacSecDefaults(h_), TOVI_SUCCESS);
    Info().EnableTxMacSec = 0x7;
    Info().IncludeSci = FALSE;
    Info().TxPnThreshold = 0x123456;
    Info().TxSaSelect = 2;
    Info().TxSaPn0 = 0x11223344;
    Info().PostWirelokHdr = TRUE;
    Info().EnableRxMacSecMode = 0x5;
    Info().RxReplayProtectEnable = FALSE;
    Info().RxPortIdentifier = 0xABCD;
    Info().RxAnValue[0] = 0x7;
    Info().RxSaSelect = 2;
    // The pokes leave old bits behind. Bit 4 of 0xB010 must survive because association 2 is
    // selected, while the old mode and the replay bit in 0xB304 must go.
    Poke(0xB010, 0x10);
    Poke(0xB304, 0x8C);
    Forget();
    EXPECT_EQ(_ToviVz10xSetupMacSecOffload(h_, FALSE, TRUE), TOVI_SUCCESS);
    const std::vector<RegisterAccess> writes = Writes();
    // Gives the first value written to a register. If there was none it returns all 64 bits set,
    // which no 32-bit register value can equal.
    auto written = [&](uint64_t reg) {
        const auto found = std::ranges::find(writes, reg, &RegisterAccess::offset);
        return found == writes.end() ? ~uint64_t{0} : found->value;
    };
    // The threshold 0x123456 loses its low byte and becomes 0x00123400. The mode adds 3, and the
    // SCI bit stays off.
    EXPECT_EQ(written(0xB004), 0x00123403u);
    EXPECT_EQ(written(0xB010), 0x18u);
    EXPECT_EQ(written(0xB018), 0x44332211u);
    // From 0x8C the fixed bits give 0xBC and bit 6 gives 0xFC. Replacing the mode by 1 gives 0xF4,
    // and dropping bit 7 leaves 0x74.
    EXPECT_EQ(written(0xB304), 0x74u) << "bit 6 on, bits 2-3 mode 1, bit 7 off";
    EXPECT_EQ(written(0xB3E0), 0xABCD5544u);
    EXPECT_EQ(written(0xB310), 0x3u);
}

TEST_F(Vz10xWirelokTest, TheVth10TypeAddsBit7AndTracesTheValue) {
    ASSERT_EQ(_ToviVz10xSetupMacSecDefaults(h_), TOVI_SUCCESS);
    BeType(52);
    ToviEnableDebugPrint(kSetupTrace | 0x4);
    Forget();
    EXPECT_EQ(_ToviVz10xSetupMacSecOffload(h_, FALSE, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(Writes().front(), W(0xB004, 0x00FFFFA2));
    std::vector<std::string> values;
    for (const std::string& text : Traces(0x4)) {
        // The text shares its trace bit with the register writes, so the lines are picked out by
        // their beginning.
        if (text.starts_with("Regvalue")) values.push_back(text);
    }
    // Only the low bits are traced, 0x22 plus 0x80, while the register written afterwards also
    // holds the threshold.
    EXPECT_EQ(values, std::vector<std::string>{"Regvalue a2\n"});
}

TEST_F(Vz10xWirelokTest, TheFpgaBoardClearsCtrlExtBit12) {
    ASSERT_EQ(_ToviVz10xSetupMacSecDefaults(h_), TOVI_SUCCESS);
    Adapter().VendorInfo.Device = TOVI_VTH_FPGA_DEVICE_ID_A;
    Poke(kCtrlExt, 0x00001001);
    Forget();
    (void)_ToviVz10xSetupMacSecOffload(h_, FALSE, TRUE);
    // Only the first write matters here. Clearing the bit has to precede the Wirelok registers,
    // and bit 0 has to stay.
    EXPECT_EQ(Writes().front(), W(kCtrlExt, 0x00000001));
}

TEST_F(Vz10xWirelokTest, DisablingClearsTheModesAndOtherEnablesWriteNothing) {
    Poke(0xB004, 0x00FFFF23);
    Poke(0xB304, 0xBC);
    Forget();
    EXPECT_EQ(_ToviVz10xSetupMacSecOffload(h_, FALSE, FALSE), TOVI_SUCCESS);
    // Only bits 0 and 1 of the transmit control and bits 2 and 3 of the receive control go. The
    // threshold, the SCI bit and the other receive bits stay.
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(0xB004, 0x00FFFF20), W(0xB304, 0xB0)}));
    Forget();
    // The value 2 is neither FALSE nor TRUE, so it takes neither the disabling nor the enabling
    // path and still reports success.
    EXPECT_EQ(_ToviVz10xSetupMacSecOffload(h_, FALSE, 2), TOVI_SUCCESS);
    Info().DescriptorOnly = TRUE;
    EXPECT_EQ(_ToviVz10xSetupMacSecOffload(h_, FALSE, TRUE), TOVI_SUCCESS);
    EXPECT_TRUE(Writes().empty());
}

// ---- CM tag -------------------------------------------------------------------------------------------------------

TEST_F(Vz10xSecurityTest, TheCmTagOffloadSetsItsBitsOnType62Only) {
    OpenVz122();
    Poke(kCtrlExt, 0x00000100);
    Poke(kCmTagControl, 0x80000005);
    Poke(kCmTagEthertype, 0x00001234);
    Forget();
    EXPECT_EQ(_ToviVz10xSetupCmTagOffload(h_, TRUE), TOVI_SUCCESS);
    // The extension register gains bit 29 and keeps bit 8. The control value 0x80000005 loses bit
    // 31 and its low two bits, leaving 4, and then gains 3. The lower half of the Ethertype
    // register is kept.
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(kCtrlExt, 0x20000100), W(kCmTagControl, 0x00000007),
                                                     W(kCmTagEthertype, 0x88861234)}));
    Poke(kCmTagControl, 0x80000007);
    Forget();
    EXPECT_EQ(_ToviVz10xSetupCmTagOffload(h_, FALSE), TOVI_SUCCESS);
    // Disabling makes two writes, not three, as the Ethertype stays in its register.
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(kCtrlExt, 0x00000100), W(kCmTagControl, 0x00000004)}));
    Forget();
    BeType(60);
    EXPECT_EQ(_ToviVz10xSetupCmTagOffload(h_, TRUE), kNotSupported);
    EXPECT_EQ(_ToviVz10xSetupCmTagOffload(h_, FALSE), TOVI_SUCCESS);
    EXPECT_TRUE(Writes().empty());
}

}  // namespace
