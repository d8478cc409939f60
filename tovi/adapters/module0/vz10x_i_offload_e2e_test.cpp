// Module 0's offloads and diagnostics against a bundled VZ122 and VZ123, through the library alone: an IPsec
// association added and deleted again through the offload mode, RSS switched on with its redirection table and key,
// the packet buffer written and read across its receive/transmit boundary, and the ULT data decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/devicegen_i_helpers.h"
#include "tovi/src/devicegen_i_offload.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
// The transmit/receive set-up, which also fills the offload capabilities.
constexpr UINT32 kTxRxInit = 0x80000000;
constexpr UINT32 kIpSecAssociations = 256;

// IPsec registers.
constexpr UINT32 kRxSaIndex = 0xB400;
constexpr UINT32 kRxSalt = 0xB404;
constexpr UINT32 kRxCommand = 0xB408;
constexpr UINT32 kRxSpi = 0xB40C;
constexpr UINT32 kRxKey = 0xB410;
constexpr UINT32 kRxIpAddress = 0xB420;
constexpr UINT32 kIpSecControl = 0xB430;
constexpr UINT32 kTxSalt = 0xB454;
constexpr UINT32 kTxKey = 0xB460;
constexpr UINT32 kRxReadSelect = 0x80000000;
constexpr UINT32 kCommandValid = 1u << 30;
constexpr UINT32 kCommandFlags = 0x1C;

// RSS registers.
constexpr UINT32 kRxChecksumControl = 0x5000;
constexpr UINT32 kRxChecksumRss = 0x2000;
constexpr UINT32 kMultipleQueues = 0x5818;
constexpr UINT32 kMultipleQueuesRss = 0x00330002;
constexpr UINT32 kRedirectionTable = 0x5C00;
constexpr UINT32 kRssKey = 0x5C80;
// The published verification key of receive-side scaling, byte 4i in bits 0-7 of word i.
constexpr std::array<UINT32, 10> kRssKeyWords = {0xDA565A6D, 0xC20E5B25, 0x3D256741, 0xB08FA343, 0xCB2BCAD0,
                                                 0xB4307BAE, 0xA32DCB77, 0x0CF23080, 0x3BB7426A, 0xFA01ACBE};

constexpr UINT32 kFifoAccess = 0x3100;
constexpr UINT32 kWriteCommit = 0x80000000;

// The association added: protocol 1 and IpType set give command flags bits 2 and 4.
constexpr std::array<UINT32, 4> kKey = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF01};
constexpr UINT32 kSalt = 0x0BADCAFE;
constexpr UINT32 kSpi = 0x00001234;
constexpr std::array<UINT32, 4> kIpAddress = {0, 0, 0, 0x0A000001};

TOVI_IPSEC_SA_INFO Association(UINT8 Delete) {
    TOVI_IPSEC_SA_INFO sa{};
    std::copy(kKey.begin(), kKey.end(), sa.Key);
    sa.Salt = kSalt;
    std::copy(kIpAddress.begin(), kIpAddress.end(), sa.IpAddress);
    sa.SpiValue = kSpi;
    sa.ProtocolType = 1;
    sa.Delete = Delete;
    sa.IpType = TRUE;
    return sa;
}

// What each adapter's machine-file entry gives: the packet-buffer sizes and contents, and the ULT data.
struct AdapterCase {
    const char* address;
    UINT8 bus;
    TOVI_MAC_TYPE type;
    UINT32 fifoBytes;
    UINT32 rxEnd;  // dwords; the transmit region follows up to txEnd
    UINT32 txEnd;
    UINT64 ultRaw;
    TOVI_ULT ult;
};

// VZ122: receive (3 + 1) KB, transmit (1 + 1) KB, switch 1 KB. VZ123: receive code 5 (4 KB), transmit code 4 (2 KB).
// Both ULT values decode to a year of 6-12, so both are valid.
const std::array<AdapterCase, 2> kAdapters = {{
    {"0000:03:00.0",
     3,
     62,
     7 * 1024,
     1024,
     1536,
     0x0006251AC4A95EA5,
     {.Fab = 2,
      .Year = 9,
      .WorkWeek = 23,
      .WaferLot = 0x2A5,
      .LotNumber = 0x123,
      .LotRun = 5,
      .XLocation = 5,
      .XLocationNegative = TRUE,
      .YLocation = 17,
      .YLocationNegative = FALSE,
      .Parity = 1}},
    {"0000:04:00.0",
     4,
     64,
     6 * 1024,
     1024,
     1536,
     0x00038C23D56AA2CE,
     {.Fab = 1,
      .Year = 12,
      .WorkWeek = 52,
      .WaferLot = 0x155,
      .LotNumber = 0x2AB,
      .LotRun = 0xC,
      .XLocation = 33,
      .XLocationNegative = FALSE,
      .YLocation = 7,
      .YLocationNegative = TRUE,
      .Parity = 0}},
}};

// The machine file's dwords in the last receive line and the first transmit line.
constexpr std::array<UINT32, 8> kBoundaryContents = {0xA0000FF0, 0xA0000FF4, 0xA0000FF8, 0xA0000FFC,
                                                     0xB0000000, 0xB0000004, 0xB0000008, 0xB000000C};

class Vz10xOffloadEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Vz10xOffloadEndToEnd() : BundledMachineTest("gbe-module0-offload.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }

    static UINT32 Reg(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset) {
        UINT32 value = 0xDEADBEEF;
        EXPECT_EQ(ToviReadMacRegister32(Handle, Offset, &value), TOVI_SUCCESS);
        return value;
    }
    static std::array<UINT32, 4> Words(TOVI_ADAPTER_HANDLE Handle, UINT32 First) {
        return {Reg(Handle, First), Reg(Handle, First + 4), Reg(Handle, First + 8), Reg(Handle, First + 12)};
    }
    // The receive table's entry 0 through its read select, as the staging registers then show it.
    static std::array<UINT32, 4> LoadRxEntry0(TOVI_ADAPTER_HANDLE Handle) {
        EXPECT_EQ(ToviWriteMacRegister32(Handle, kRxSaIndex, kRxReadSelect), TOVI_SUCCESS);
        return Words(Handle, kRxKey);
    }

    // The values written to one register of one function, in order.
    std::vector<UINT32> WritesOf(const std::string& subject, UINT32 offset) const {
        std::vector<UINT32> values;
        for (const sim::Event& event : machine_->GetRecord().OfKind("adapter_register_write")) {
            if (event.subject == subject && static_cast<UINT32>(event.value) == offset) {
                values.push_back(le::Read32Or(std::span<const uint8_t>(event.data), 0));
            }
        }
        return values;
    }
};

TEST_F(Vz10xOffloadEndToEnd, Vz122IpsecAssociationIsAddedThenDeletedThroughTheOffloadMode) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &handle, kTxRxInit), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetMacType(handle), 62u);
    // IPsec is this type's alone; RSS belongs to the later types.
    ASSERT_TRUE(ToviIsOffloadCapable(handle, TOVI_OFFLOAD_IPSEC));
    EXPECT_FALSE(ToviIsOffloadCapable(handle, TOVI_OFFLOAD_RSS));
    ASSERT_EQ(ToviGetIpSecMaxSecurityAssociations(handle), kIpSecAssociations);

    // The core copies a whole table of associations; an all-zero key ends it after row 0.
    std::vector<TOVI_IPSEC_SA_INFO> rows(kIpSecAssociations);
    rows[0] = Association(0);
    TOVI_IPSEC_INFO info{.SaInfo = rows.data(),
                         .NoOfSaToInit = 1,
                         .CurrentSa = 0,
                         .EnableTxIpSec = TRUE,
                         .EnableRxIpSec = TRUE,
                         .DeleteAll = FALSE,
                         .DescriptorOnly = FALSE};
    ASSERT_EQ(ToviSetIpSecParams(handle, &info), TOVI_SUCCESS);
    const TOVI_OFFLOAD_CAPABILITIES base = ToviGetOffloadMode(handle);
    ASSERT_EQ(base & TOVI_OFFLOAD_IPSEC, 0u);
    ASSERT_EQ(ToviSetOffloadMode(handle, base | TOVI_OFFLOAD_IPSEC), TOVI_SUCCESS);
    EXPECT_TRUE(ToviIsOffloadEnabled(handle, TOVI_OFFLOAD_IPSEC));

    EXPECT_EQ(_ToviGetUsedIpSecSaCount(handle), 1u);
    EXPECT_EQ(Reg(handle, kIpSecControl) & 0x3, 0x3u);
    EXPECT_EQ(Reg(handle, kTxSalt), kSalt);
    EXPECT_EQ(Words(handle, kTxKey), kKey);
    // The receive entry: SPI and address words byte-reversed.
    EXPECT_EQ(LoadRxEntry0(handle), kKey);
    EXPECT_EQ(Reg(handle, kRxSalt), kSalt);
    EXPECT_EQ(Reg(handle, kRxSpi), 0x34120000u);
    EXPECT_EQ(Words(handle, kRxIpAddress), (std::array<UINT32, 4>{0, 0, 0, 0x0100000A}));
    EXPECT_EQ(Reg(handle, kRxCommand) & (kCommandValid | kCommandFlags), kCommandValid | 0x14u);

    // The set-up runs only when the bit turns on: off, then on again with the row marked for deletion.
    rows[0] = Association(1);
    ASSERT_EQ(ToviSetIpSecParams(handle, &info), TOVI_SUCCESS);
    ASSERT_EQ(ToviSetOffloadMode(handle, base), TOVI_SUCCESS);
    machine_->GetRecord().Clear();
    ASSERT_EQ(ToviSetOffloadMode(handle, base | TOVI_OFFLOAD_IPSEC), TOVI_SUCCESS);

    EXPECT_EQ(_ToviGetUsedIpSecSaCount(handle), 0u);
    // The entry was searched through the read select and invalidated.
    EXPECT_EQ(WritesOf(kAdapters[0].address, kRxSaIndex), std::vector<UINT32>{kRxReadSelect});
    const std::vector<UINT32> commands = WritesOf(kAdapters[0].address, kRxCommand);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back() & kCommandValid, 0u);
    EXPECT_EQ(Reg(handle, kTxSalt), 0u);
    EXPECT_EQ(Words(handle, kTxKey), (std::array<UINT32, 4>{}));
    // An index past the entries loads zeros and no valid bit.
    EXPECT_EQ(LoadRxEntry0(handle), (std::array<UINT32, 4>{}));
    EXPECT_EQ(Reg(handle, kRxCommand) & kCommandValid, 0u);
    // Deletion zeroes the row's key and salt in the adapter's record.
    std::vector<TOVI_IPSEC_SA_INFO> stored(kIpSecAssociations);
    TOVI_IPSEC_INFO out{.SaInfo = stored.data()};
    ASSERT_EQ(ToviGetIpSecParams(handle, &out), TOVI_SUCCESS);
    EXPECT_EQ(std::vector<UINT32>(stored[0].Key, stored[0].Key + 4), std::vector<UINT32>(4, 0));
    EXPECT_EQ(stored[0].Salt, 0u);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(Vz10xOffloadEndToEnd, Vz123RssFillsTheRedirectionTableAndKeyAndComesOffAgain) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(4, 0), nullptr, &handle, kTxRxInit), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetMacType(handle), 64u);
    ASSERT_TRUE(ToviIsOffloadCapable(handle, TOVI_OFFLOAD_RSS));
    EXPECT_FALSE(ToviIsOffloadCapable(handle, TOVI_OFFLOAD_IPSEC));
    UINT32 queues = 0;
    UINT32 entries = 0;
    ASSERT_EQ(_ToviGetRssHwSpecs(handle, &queues, &entries), TOVI_SUCCESS);
    EXPECT_EQ(queues, 8u);
    EXPECT_EQ(entries, 128u);

    const TOVI_OFFLOAD_CAPABILITIES base = ToviGetOffloadMode(handle);
    ASSERT_EQ(base & TOVI_OFFLOAD_RSS, 0u);
    ASSERT_EQ(ToviSetOffloadMode(handle, base | TOVI_OFFLOAD_RSS), TOVI_SUCCESS);
    // Eight queues: entry n holds n mod 8, four entries a word.
    for (UINT32 word = 0; word < 32; ++word) {
        EXPECT_EQ(Reg(handle, kRedirectionTable + 4 * word), word % 2 == 0 ? 0x03020100u : 0x07060504u) << word;
    }
    for (UINT32 index = 0; index < 128; ++index) EXPECT_EQ(_ToviGetQueueFromRDTable(handle, index), index % 8) << index;
    for (UINT32 word = 0; word < kRssKeyWords.size(); ++word) {
        EXPECT_EQ(Reg(handle, kRssKey + 4 * word), kRssKeyWords[word]) << word;
    }
    EXPECT_EQ(Reg(handle, kMultipleQueues) & kMultipleQueuesRss, kMultipleQueuesRss);
    EXPECT_EQ(Reg(handle, kRxChecksumControl) & kRxChecksumRss, kRxChecksumRss);

    ASSERT_EQ(ToviSetOffloadMode(handle, base), TOVI_SUCCESS);
    EXPECT_EQ(Reg(handle, kMultipleQueues), 0u);
    EXPECT_EQ(Reg(handle, kRxChecksumControl) & kRxChecksumRss, 0u);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
}

TEST_F(Vz10xOffloadEndToEnd, EachAdapterReachesItsPacketBufferAcrossTheBoundaryAndDecodesItsUltData) {
    for (const AdapterCase& adapter : kAdapters) {
        SCOPED_TRACE(adapter.address);
        TOVI_ADAPTER_HANDLE handle = nullptr;
        ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(adapter.bus, 0), nullptr, &handle, 0), TOVI_SUCCESS);
        ASSERT_EQ(ToviGetMacType(handle), adapter.type);

        EXPECT_EQ(ToviGetFifoSize(handle), adapter.fifoBytes);
        UINT32 start = 1;
        UINT32 end = 0;
        ASSERT_EQ(ToviGetFifoRange(handle, TOVI_FIFO_RECEIVE, &start, &end), TOVI_SUCCESS);
        EXPECT_EQ(start, 0u);
        ASSERT_EQ(end, adapter.rxEnd);
        ASSERT_EQ(ToviGetFifoRange(handle, TOVI_FIFO_TRANSMIT, &start, &end), TOVI_SUCCESS);
        EXPECT_EQ(start, adapter.rxEnd);
        EXPECT_EQ(end, adapter.txEnd);

        // The four dwords below the boundary are the receive region's last line, the four above the transmit
        // region's first.
        const UINT32 first = adapter.rxEnd - 4;
        for (UINT32 i = 0; i < kBoundaryContents.size(); ++i) {
            UINT32 value = 0;
            ASSERT_EQ(ToviReadFifo32(handle, first + i, &value), TOVI_SUCCESS);
            EXPECT_EQ(value, kBoundaryContents[i]) << i;
        }
        machine_->GetRecord().Clear();
        for (UINT32 i = 2; i < 6; ++i) ASSERT_EQ(ToviWriteFifo32(handle, first + i, 0xC0DE0000 + i), TOVI_SUCCESS);
        // Commits of receive byte 0xFF0 (select 0) and of transmit byte 0 (select 0x80000).
        const std::vector<UINT32> commits = WritesOf(adapter.address, kFifoAccess);
        std::vector<UINT32> committed;
        for (UINT32 access : commits) {
            if ((access & kWriteCommit) != 0) committed.push_back(access);
        }
        EXPECT_EQ(committed, (std::vector<UINT32>{0x80000FF0, 0x80000FF0, 0x80080000, 0x80080000}));
        for (UINT32 i = 0; i < kBoundaryContents.size(); ++i) {
            UINT32 value = 0;
            ASSERT_EQ(ToviReadFifo32(handle, first + i, &value), TOVI_SUCCESS);
            EXPECT_EQ(value, i >= 2 && i < 6 ? 0xC0DE0000 + i : kBoundaryContents[i]) << i;
        }
        // The first dword past the whole buffer is refused.
        UINT32 beyond = 0;
        EXPECT_EQ(ToviReadFifo32(handle, adapter.fifoBytes / 4, &beyond), 1u);
        EXPECT_EQ(ToviWriteFifo32(handle, adapter.fifoBytes / 4, 0), 1u);

        TOVI_ULT_DATA ult{};
        ASSERT_EQ(ToviGetUltData(handle, &ult), TOVI_SUCCESS);
        EXPECT_EQ(ult.Valid, TRUE);
        EXPECT_EQ(ult.Raw, adapter.ultRaw);
        const TOVI_ULT& got = ult.Ult;
        const TOVI_ULT& want = adapter.ult;
        EXPECT_EQ(got.Fab, want.Fab);
        EXPECT_EQ(got.Year, want.Year);
        EXPECT_EQ(got.WorkWeek, want.WorkWeek);
        EXPECT_EQ(got.WaferLot, want.WaferLot);
        EXPECT_EQ(got.LotNumber, want.LotNumber);
        EXPECT_EQ(got.LotRun, want.LotRun);
        EXPECT_EQ(got.XLocation, want.XLocation);
        EXPECT_EQ(got.XLocationNegative, want.XLocationNegative);
        EXPECT_EQ(got.YLocation, want.YLocation);
        EXPECT_EQ(got.YLocationNegative, want.YLocationNegative);
        EXPECT_EQ(got.Parity, want.Parity);
        // Version texts belong to the types from 65 up.
        std::array<CHAR, 64> version{};
        EXPECT_EQ(ToviGetFirmwareVersion(handle, version.data()), kNotImplemented);

        EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    }
}

}  // namespace
