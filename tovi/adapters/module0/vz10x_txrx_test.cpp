// Module 0's queue records and descriptor formats, its descriptor rings in the driver's DMA memory and their
// registers on the simulated controller, and its queue selection, units and record copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i_pool.h"

namespace {

using sim::gbe::Path;
using vz10x_test::RegisterAccess;

// The library answers with plain numbers. 1 is returned both for a bad argument and, in the
// one-queue selection test, for a call that still took effect, so the status alone does not show
// what happened.
constexpr TOVI_STATUS kInvalidParameter = 1;
constexpr TOVI_STATUS kHandleInvalid = 0xC86A2001;
constexpr TOVI_STATUS kAllocationFailed = 0xC86A2013;
constexpr TOVI_STATUS kUnavailable = 0xC86A2014;
constexpr TOVI_STATUS kNotSupported = 0xC86A2026;
// The same bit pattern as kDefault but another meaning: this one marks a BufferIndex entry that
// holds no pool buffer. Zero cannot do that job, because 0 is a real pool index.
constexpr UINT32 kNoBuffer = 0xFFFFFFFF;
// Passed as an amount, it asks the adapter-wide allocation calls for their own counts instead of
// being rounded up like an ordinary number.
constexpr UINT32 kDefault = 0xFFFFFFFF;
// Receive buffers and pool buffers are both this large, so the tests tell them apart by alignment:
// 256 for a receive buffer, 0 for the pool.
constexpr UINT32 kBufferBytes = 16384;

// Subjects under which the simulated driver records its requests. Requests() compares them
// exactly.
constexpr char kDmaAllocation[] = "0x804/10";
constexpr char kDmaFree[] = "0x804/11";

constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kTipg = 0x0410;
// Bit 15 chooses the extended receive format on types 20 and 31; the tests expect no write here
// when a type 62 adapter changes its format.
constexpr UINT32 kExtendedStatus = 0x5008;
// The tests put small numbers here: 3 makes the receive unit treat pools as in use, and on type 52
// a 2 means the second receive queue runs.
constexpr UINT32 kMultipleQueues = 0x5818;

// The pair identifies what was asked for: alignment 4096 is a ring, 16 a head write-back word, 256
// a receive buffer and 0 a pool buffer. Equality is defaulted so that Count() and whole-vector
// comparisons work.
struct DmaRequest {
    uint32_t bytes;
    uint32_t alignment;
    bool operator==(const DmaRequest&) const = default;
};

// ---- formats, as pure functions on 16-byte images ----------------------------------------------------------------

TEST(Vz10xFormats, TheKindOfATransmitDescriptorIsD2MaskedWith20F00000) {
    // Only bit 29 and bits 20 to 23 decide the kind. For example 0xAB3F0040 & 0x20F00000 is
    // 0x20300000, advanced data, while 0x20400000 has bit 29 but a kind number of 4 that matches
    // no format, so it falls back to legacy.
    struct Case {
        UINT32 d2;
        Vz10xTxDescriptorKind kind;
    };
    const Case cases[] = {
        {0x20000000, Vz10xTxDescriptorKind::ExtendedContext},
        {0x29100040, Vz10xTxDescriptorKind::ExtendedData},
        {0x20200000, Vz10xTxDescriptorKind::AdvancedContext},
        {0xAB3F0040, Vz10xTxDescriptorKind::AdvancedData},
        {0x0B000040, Vz10xTxDescriptorKind::Legacy},
        {0x00300000, Vz10xTxDescriptorKind::Legacy},  // kind bits without the extended-format bit
        {0x20400000, Vz10xTxDescriptorKind::Legacy},
        {0x00000000, Vz10xTxDescriptorKind::Legacy},
    };
    for (const Case& c : cases) {
        // The other three dwords hold non-zero patterns, so a classifier that looked outside d2
        // would be likely to fail here.
        EXPECT_EQ(Vz10xTxKindOf(Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>({0x11111111, 0x22222222, c.d2, 0xFFFFFFFF})),
                  c.kind)
            << std::hex << c.d2;
    }
}

TEST(Vz10xFormats, TheReceiveStatusWordFollowsTheGenerationsRules) {
    // The expected word has bit 0 for a finished packet and bits 1 to 7 for error flags. In the
    // first case 0x09000002 has end of packet, error bit 24 and error bit 27; bit 24 becomes flag
    // 1 (value 2), bit 27 becomes nothing, and the result is 3.
    struct Case {
        const char* name;
        TOVI_MAC_TYPE type;
        TOVI_DESCRIPTOR_TYPE descriptorType;
        std::array<UINT32, 4> dwords;
        UINT32 before;
        UINT32 after;
    };
    // An unfinished descriptor is where the formats part: extended writes 0, advanced leaves the
    // caller's word alone, and legacy ORs the VLAN tag into the upper half, so 0x55 with tag
    // 0x0123 becomes 0x01230055. At end of packet the old content is replaced, as 0x1234 turning
    // into 0x11 shows.
    const Case cases[] = {
        {"extended bit 27 has no flag", 31, TOVI_DESCRIPTOR_ADVANCED, {0, 0, 0x09000002, 0}, 0, 3},
        {"extended every error", 31, TOVI_DESCRIPTOR_ADVANCED, {0, 0, 0xFF000003, 0}, 0, 0xFF},
        {"extended unfinished clears", 31, TOVI_DESCRIPTOR_ADVANCED, {0, 0, 0xFF000001, 0}, 0x1234, 0},
        {"advanced unfinished leaves", 62, TOVI_DESCRIPTOR_ADVANCED, {0, 0, 0xFF000001, 0}, 0x1234, 0x1234},
        {"advanced error 28 is flag 4", 62, TOVI_DESCRIPTOR_ADVANCED, {0, 0, 0x10000002, 0}, 0x1234, 0x11},
        {"legacy error 3 has no flag", 11, TOVI_DESCRIPTOR_LEGACY, {0, 0, 64, 0x00000803}, 0x40, 1},
        {"legacy error 0 is flag 1", 62, TOVI_DESCRIPTOR_LEGACY, {0, 0, 64, 0x00000103}, 0, 3},
        {"legacy error 7 is flag 7", 20, TOVI_DESCRIPTOR_LEGACY, {0, 0, 64, 0x00008003}, 0, 0x81},
        {"legacy unfinished ors the tag", 11, TOVI_DESCRIPTOR_LEGACY, {0, 0, 64, 0x01230009}, 0x55, 0x01230055},
        {"legacy tag at end of packet", 62, TOVI_DESCRIPTOR_LEGACY, {0, 0, 64, 0xABCD000B}, 0, 0xABCD0001},
        {"below 20 advanced is legacy", 11, TOVI_DESCRIPTOR_ADVANCED, {0, 0, 0x00000002, 0x00000003}, 0, 1},
    };
    for (const Case& c : cases) {
        // The word starts from a chosen value rather than 0, since several cases depend on whether
        // the old content is cleared, kept or ORed into.
        UINT32 word = c.before;
        Vz10xFillReceiveStatusWord(c.type, c.descriptorType, Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>(c.dwords), &word);
        EXPECT_EQ(word, c.after) << c.name;
    }
}

TEST(Vz10xFormats, QueueRegistersByDirectionQueueAndType) {
    using R = Vz10xQueueRegister;
    // Queues 0 to 3 sit 0x100 apart from 0x2800 (receive) and 0x3800 (transmit). Higher queues sit
    // 0x40 apart from 0xC000 and 0xE000: receive queue 5 is 0xC000 + 5 * 0x40 = 0xC140, and its
    // control register at +0x28 is 0xC168.
    struct Case {
        TOVI_MAC_TYPE type;
        bool transmit;
        UINT32 queue;
        R reg;
        UINT32 offset;
    };
    // Type 1 is the exception to the plain sum: its transmit head and tail are at 0x0430 and
    // 0x0438, while its transmit base stays at 0x3800 and its receive tail at 0x2818.
    const Case cases[] = {
        {60, false, 0, R::BaseLow, 0x2800}, {60, false, 0, R::BaseHigh, 0x2804},
        {60, false, 3, R::Tail, 0x2B18},    {60, false, 1, R::Srrctl, 0x290C},
        {62, false, 4, R::BaseLow, 0xC100}, {62, false, 5, R::Control, 0xC168},
        {62, false, 15, R::Head, 0xC3D0},   {60, true, 0, R::Length, 0x3808},
        {60, true, 1, R::Control, 0x3928},  {60, true, 2, R::HeadWritebackLow, 0x3A38},
        {62, true, 4, R::Head, 0xE110},     {62, true, 7, R::HeadWritebackHigh, 0xE1FC},
        {1, true, 0, R::Head, 0x0430},      {1, true, 0, R::Tail, 0x0438},
        {1, true, 0, R::BaseLow, 0x3800},   {1, false, 0, R::Tail, 0x2818},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vz10xQueueRegisterOffset(c.type, c.transmit, c.queue, c.reg), c.offset)
            << "type " << c.type << (c.transmit ? " tx " : " rx ") << c.queue << " +" << static_cast<UINT32>(c.reg);
    }
}

// Checked at run time: not every compiler evaluates a bit-field layout's bit_cast while compiling.
TEST(Vz10xFormats, NamedFieldsLandWhereTheHardwareHasThem) {
    using Dwords = std::array<UINT32, 4>;
    // Fields that are not named are zero, so each expected dword shows just the bits of the named
    // ones. Here bit 24 is end of packet and bit 30 the VLAN request, together 0x41000000.
    EXPECT_EQ(Vz10xDwords(Vz10xLegacyTxDescriptor{.EndOfPacket = 1, .InsertVlan = 1, .VlanTag = 0xABCD}),
              (Dwords{0, 0, 0x41000000, 0xABCD0000}));
    // Kind starts at bit 20 and Extended is bit 29, which makes 0x20100000, the very pattern that
    // Vz10xTxKindOf takes for extended data.
    EXPECT_EQ(Vz10xDwords(Vz10xExtendedTxDataDescriptor{.Kind = 1, .Extended = 1, .InsertL4Checksum = 1}),
              (Dwords{0, 0, 0x20100000, 0x00000200}));
    EXPECT_EQ(Vz10xDwords(Vz10xExtendedTxContextDescriptor{.Ipcse = 0x1234, .Tucso = 0x56, .Snap = 1, .Mss = 9}),
              (Dwords{0x12340000, 0x00005600, 0x40000000, 0x00090000}));
    // PayloadLength starts at bit 14 of the last dword, so a value of 1 appears as 0x4000.
    EXPECT_EQ(Vz10xDwords(Vz10xAdvancedTxDataDescriptor{.Kind = 3, .Segmentation = 1, .PayloadLength = 1}),
              (Dwords{0, 0, 0x80300000, 0x00004000}));
    // The MAC header length starts at bit 9: 14 * 512 is 0x1C00. The L4 type starts at bit 11, so
    // 2 gives 0x1000 beside the kind's 0x00200000.
    EXPECT_EQ(Vz10xDwords(Vz10xAdvancedTxContextDescriptor{.MacHeaderLength = 14, .L4Type = 2, .Kind = 2}),
              (Dwords{0x00001C00, 0, 0x00201000, 0}));
    EXPECT_EQ(Vz10xDwords(Vz10xLegacyRxDescriptor{.Vlan = 1, .Errors = 0x80}), (Dwords{0, 0, 0, 0x00008008}));
    EXPECT_EQ(Vz10xDwords(Vz10xWritebackRxDescriptor{.Ipsec = 1, .SecurityProcessed = 1, .Errors = 0x18}),
              (Dwords{0x00001000, 0, 0x18020000, 0}));
}

TEST(Vz10xFormats, NamedFieldsReadTheBitsTheHardwareWrites) {
    // This is the reverse direction, from raw dwords to fields. The last dword 0x0123A10B splits
    // into tag 0x0123, errors 0xA1 and status 0x0B, whose bits 0, 1 and 3 are done, end of packet
    // and VLAN.
    const auto legacy = Vz10xFromGeneric<Vz10xLegacyRxDescriptor>(
        Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>({0x1000, 0x2, 0x0000005E, 0x0123A10B}));
    EXPECT_EQ(legacy.BufferAddress, 0x0000000200001000u);
    EXPECT_EQ(legacy.Length, 0x5Eu);
    EXPECT_EQ(legacy.Done, 1u);
    EXPECT_EQ(legacy.EndOfPacket, 1u);
    EXPECT_EQ(legacy.Vlan, 1u);
    EXPECT_EQ(legacy.Errors, 0xA1u);
    EXPECT_EQ(legacy.VlanTag, 0x0123u);

    // The first dword packs six fields. In 0x6100B075 the low digit 5 is the RSS type, the next 7
    // the packet type, bits 12 and 13 the IPsec value 3, bit 15 the valid mark, bit 24 link
    // security and bits 29 and 30 its error value 3.
    const auto written = Vz10xFromGeneric<Vz10xWritebackRxDescriptor>(
        Vz10xLayout<TOVI_GENERIC_DESCRIPTOR>({0x6100B075, 0xCAFEF00D, 0x18020003, 0x00070040}));
    EXPECT_EQ(written.RssType, 5u);
    EXPECT_EQ(written.PacketType, 7u);
    EXPECT_EQ(written.Ipsec, 3u);
    EXPECT_EQ(written.PacketTypeValid, 1u);
    EXPECT_EQ(written.LinkSecurity, 1u);
    EXPECT_EQ(written.LinkSecurityError, 3u);
    EXPECT_EQ(written.RssHash, 0xCAFEF00Du);
    EXPECT_EQ(written.Done, 1u);
    EXPECT_EQ(written.EndOfPacket, 1u);
    EXPECT_EQ(written.SecurityProcessed, 1u);
    EXPECT_EQ(written.Errors, 0x18u);
    EXPECT_EQ(written.Length, 0x40u);
    EXPECT_EQ(written.VlanTag, 7u);

    // Filling PayloadLength with all 18 of its bits shows that it neither spills into its
    // neighbours nor loses its top: 0x3FFFF << 14 is 0xFFFFC000, and CmTag and Ipsec add 0x480. In
    // d2 the length 60 is 0x3C and the timestamp request adds 0x00080000 to the kind's 0x00300000.
    const Vz10xAdvancedTxDataDescriptor data{.Length = 60,
                                             .TimestampRequest = 1,
                                             .Kind = 3,
                                             .EndOfPacket = 1,
                                             .InsertFcs = 1,
                                             .ReportStatus = 1,
                                             .Extended = 1,
                                             .CmTag = 1,
                                             .Ipsec = 1,
                                             .PayloadLength = 0x3FFFF};
    EXPECT_EQ(Vz10xDwords(Vz10xToGeneric(data)), (std::array<UINT32, 4>{0, 0, 0x2B38003C, 0xFFFFC480}));
}

TEST(Vz10xFormats, ReceiveBufferSizesGoToRctlOrToSrrctl) {
    // A largest block of 8 KB on type 62: RCTL keeps its size bits, SRRCTL gets 8 KB.
    EXPECT_EQ(Vz10xRctlForBufferSize(62, 0x02030000, 8192), 0x06030020u);
    // SRRCTL takes the size in kilobytes in its low bits, so 8192 becomes 8, and bit 31 is set as
    // well.
    EXPECT_EQ(Vz10xSrrctlForBufferSize(0x00000000, 8192, TOVI_DESCRIPTOR_LEGACY), 0x80000008u);
    // 2 KB: SRRCTL keeps its packet-buffer size bits.
    EXPECT_EQ(Vz10xSrrctlForBufferSize(0x00000004, 2048, TOVI_DESCRIPTOR_LEGACY), 0x80000004u);
    // The old descriptor type and the bits 0x3F00 are cleared before the new type is set. What
    // remains is 16 for 16 KB, type 1 at bit 25 and bit 31: 0x82000010.
    EXPECT_EQ(Vz10xSrrctlForBufferSize(0x06003F00, 16384, TOVI_DESCRIPTOR_ADVANCED), 0x82000010u);
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 size;
        UINT32 rctl;
    };
    // On type 20 the size code is in bits 16 and 17, and bit 25 switches to the large sizes: code
    // 1 means 1024 without it and 16384 with it. A size that is not on the list, such as 3000,
    // gets code 3 without bit 25. Each result also carries 0x04000020.
    const Case cases[] = {
        {20, 2048, 0x04000020}, {20, 512, 0x04020020},  {20, 1024, 0x04010020},
        {20, 4096, 0x06030020}, {20, 8192, 0x06020020}, {20, 16384, 0x06010020},
        {20, 3000, 0x04030020}, {62, 2048, 0x04000020}, {62, 4096, 0x06000020},
    };
    for (const Case& c : cases) {
        // Bit 25 goes unless the size sets it again; on types 60 and above from 4 KB RCTL is left as it was.
        EXPECT_EQ(Vz10xRctlForBufferSize(c.type, 0x02000000, c.size), c.rctl) << c.type << " " << c.size;
    }
}

// ---- on the simulated controller ---------------------------------------------------------------------------------

// A VZ121 opened without its transmit/receive initialisation, then given the type and queue counts under test
// (at most the four queues its arrays have).
class Vz10xTxRxTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // A failed open has to stop the test here, because the helpers below go straight through the
    // adapter's pointers.
    void SetUp() override { ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS); }
    // Closing comes before the count, so rings left in the adapter's own records are released by
    // the library and the check proves that it did so. Memory held in a test's local record is not
    // reached this way, so the test must free it itself.
    void TearDown() override {
        Close();
        EXPECT_EQ(driver_->LiveBlocks(), 0u) << "release leaves DMA memory";
    }
    // Only the type and the counts change. Rings, descriptor types and register values from an
    // earlier call stay, and several tests use that to run one ring through two families.
    void Be(TOVI_MAC_TYPE type, UINT32 txQueues, UINT32 rxQueues) {
        Adapter().ToviMacType = type;
        Interface().NumberOfTxQueues = txQueues;
        Interface().NumberOfRxQueues = rxQueues;
        // Register traces are masked out so that Traces() returns just the messages of the code
        // under test, which some tests compare as a complete list.
        ToviEnableDebugPrint(0xFFFFFFFF & ~(TOVI_DEBUG_REGISTER_READ | TOVI_DEBUG_REGISTER_WRITE));
        // Clears the recorded register accesses, driver requests and traces, so later checks see
        // only what follows. A test that needs an earlier request must look at it before calling
        // Be() again.
        Forget();
    }
    // AdapterInterface is untyped in the adapter record; the cast holds because the fixture opens
    // a device of this module.
    TOVI_KEVRA_INTERFACE& Interface() { return *static_cast<TOVI_KEVRA_INTERFACE*>(Adapter().AdapterInterface); }
    // Returns the live record, not a copy. Tests that set the array pointer to null must not call
    // this, or Rx(), until they have put the pointer back.
    _KEVRA_TX_CONTROL_STRUCT& Tx(UINT32 q) { return Interface().TxControl[q]; }
    _KEVRA_RX_CONTROL_STRUCT& Rx(UINT32 q) { return Interface().RxControl[q]; }

    std::vector<sim::Event> Requests(const std::string& subject) const {
        std::vector<sim::Event> found;
        for (const sim::Event& event : machine_.GetRecord().OfKind("tovi_request")) {
            if (event.subject == subject) found.push_back(event);
        }
        return found;
    }
    // Size and alignment are taken from byte 32 and byte 36 of the recorded request. The requests
    // stay in order, so a test can compare the complete sequence.
    std::vector<DmaRequest> DmaAllocations() const {
        std::vector<DmaRequest> requests;
        for (const sim::Event& event : Requests(kDmaAllocation)) {
            requests.push_back({le::Read32Or(event.data, 32, 0), le::Read32Or(event.data, 36, 0)});
        }
        return requests;
    }
    // Counts exact matches of size and alignment. It counts requests, so a refused allocation is
    // included and a later free does not lower the number.
    size_t Count(const DmaRequest& request) const {
        size_t n = 0;
        for (const DmaRequest& r : DmaAllocations()) n += r == request ? 1 : 0;
        return n;
    }
    // The n-th DMA allocation from now on fails (counting from 1).
    void FailDmaAllocation(uint64_t n) { driver_->FailDmaAllocationsFrom(Requests(kDmaAllocation).size() + n); }

    // Returns each value in the order written. This shows a register that is written twice on the
    // way to its final value, which Reg() alone would hide.
    std::vector<UINT32> WrittenTo(UINT32 offset) const {
        std::vector<UINT32> values;
        for (const RegisterAccess& w : Writes()) {
            if (w.offset == offset) values.push_back(static_cast<UINT32>(w.value));
        }
        return values;
    }
    // Looks for a logged read of the register, for tests that must know whether an answer came
    // from the hardware.
    bool Read(UINT32 offset) const {
        for (const RegisterAccess& a : Log()) {
            if (!a.write && a.offset == offset) return true;
        }
        return false;
    }
    // Goes directly to the simulated register file, past the driver. Values set with SetReg() do
    // not turn up in Writes(): the FPGA test pokes 3 into the tail and still expects a single
    // write of 3.
    UINT32 Reg(UINT32 offset) { return gbe_->Registers().Peek(offset); }
    void SetReg(UINT32 offset, UINT32 value) { gbe_->Registers().Poke(offset, value); }
    // The ring entry as the device's memory holds it.
    std::array<UINT32, 4> InRing(const TOVI_GENERIC_DESCRIPTOR* ring, UINT32 index) {
        // The entry is copied out through the library's own copy routine, the same way the head
        // write-back test reads its word.
        TOVI_GENERIC_DESCRIPTOR copy{};
        ToviKtoUMemcpy(&copy, &ring[index], sizeof copy);
        return Vz10xDwords(copy);
    }
};

// ---- descriptor types ----------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxTest, BelowType20TheTypesAreLegacyAndCannotBeSet) {
    Be(11, 1, 1);
    // Storing the advanced type directly makes the getters' legacy answer meaningful: it has to
    // come from the MAC type, not from the stored field.
    Tx(0).DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
    Rx(0).DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
    EXPECT_EQ(_ToviVz10xGetTxDescriptorType(h_), TOVI_DESCRIPTOR_LEGACY);
    EXPECT_EQ(_ToviVz10xGetRxDescriptorType(h_), TOVI_DESCRIPTOR_LEGACY);
    // Even the type that is already in force is refused, so a caller cannot treat this call as
    // harmless on old hardware.
    EXPECT_EQ(_ToviVz10xSetTxDescriptorType(h_, TOVI_DESCRIPTOR_LEGACY), kNotSupported);
    EXPECT_EQ(_ToviVz10xSetRxDescriptorType(h_, TOVI_DESCRIPTOR_LEGACY), kNotSupported);
    EXPECT_EQ(Tx(0).DescriptorType, TOVI_DESCRIPTOR_ADVANCED);
    EXPECT_EQ(Rx(0).DescriptorType, TOVI_DESCRIPTOR_ADVANCED);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xTxRxTest, AnUnknownDescriptorTypeIsRefusedAndChangesNothing) {
    Be(31, 2, 2);
    // Legacy is 0 and advanced is 1, so 2 is the first value outside the range.
    const auto two = static_cast<TOVI_DESCRIPTOR_TYPE>(2);
    EXPECT_EQ(_ToviVz10xSetTxDescriptorType(h_, two), kInvalidParameter);
    EXPECT_EQ(_ToviVz10xSetRxDescriptorType(h_, two), kInvalidParameter);
    for (UINT32 q : {0u, 1u}) {
        EXPECT_EQ(Tx(q).DescriptorType, TOVI_DESCRIPTOR_LEGACY);
        EXPECT_EQ(Rx(q).DescriptorType, TOVI_DESCRIPTOR_LEGACY);
    }
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xTxRxTest, SettingTheTransmitTypeStoresItInEveryQueueThatDiffers) {
    Be(62, 3, 1);
    // Queue 1 already has the wanted type, so the setter passes over it. That is why the trace
    // below appears twice for three queues.
    Tx(1).DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
    Interface().CurrentTxQueue = 2;
    EXPECT_EQ(_ToviVz10xSetTxDescriptorType(h_, TOVI_DESCRIPTOR_ADVANCED), TOVI_SUCCESS);
    for (UINT32 q : {0u, 1u, 2u}) EXPECT_EQ(Tx(q).DescriptorType, TOVI_DESCRIPTOR_ADVANCED);
    EXPECT_EQ(_ToviVz10xGetTxDescriptorType(h_), TOVI_DESCRIPTOR_ADVANCED);
    EXPECT_EQ(Traces(TOVI_DEBUG_ADAPTER_START),
              (std::vector<std::string>{"Setting TX descriptor type 1\n", "Setting TX descriptor type 1\n"}));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xTxRxTest, TheExtendedReceiveTypeSetsBit15Of5008) {
    Be(31, 1, 2);
    // Bit 0 is set beforehand to show that the setter changes bit 15 alone: 0x00000001 becomes
    // 0x00008001 and then goes back.
    SetReg(kExtendedStatus, 0x00000001);
    EXPECT_EQ(_ToviVz10xSetRxDescriptorType(h_, TOVI_DESCRIPTOR_ADVANCED), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kExtendedStatus), 0x00008001u);
    EXPECT_EQ(Rx(1).DescriptorType, TOVI_DESCRIPTOR_ADVANCED);
    EXPECT_EQ(_ToviVz10xSetRxDescriptorType(h_, TOVI_DESCRIPTOR_LEGACY), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kExtendedStatus), 0x00000001u);
}

TEST_F(Vz10xTxRxTest, TheAdvancedReceiveTypeRewritesSrrctlOfAQueueWithARingAndKeepsTheCurrentQueue) {
    Be(62, 1, 2);
    // With two receive queues this gives a ring to queue 0 only, which is the difference the test
    // needs.
    ASSERT_EQ(ToviVz10xAllocateReceiveResources(h_, 8, nullptr), TOVI_SUCCESS);
    Interface().CurrentRxQueue = 1;
    // The 2 in the low bits survives, because the size is ORed in: 2 | 0x10 for 16 KB is 0x12, and
    // the advanced type and bit 31 complete 0x82000012.
    SetReg(0x280C, 0x00000002);
    SetReg(0x290C, 0x00000002);
    Forget();
    EXPECT_EQ(_ToviVz10xSetRxDescriptorType(h_, TOVI_DESCRIPTOR_ADVANCED), TOVI_SUCCESS);
    // Queue 0 has a ring: its defaults again, with descriptor type 1; queue 1 has none.
    EXPECT_EQ(WrittenTo(0x280C), (std::vector<UINT32>{0x82000012}));
    EXPECT_TRUE(WrittenTo(0x290C).empty());
    // The setter visits the queues in turn, so it has to leave the caller's selection as it found
    // it.
    EXPECT_EQ(Interface().CurrentRxQueue, 1u);
    EXPECT_TRUE(WrittenTo(kExtendedStatus).empty());
}

// ---- rings ---------------------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxTest, AnAmountOf10GivesSixteenDescriptorsAndItsRegisters) {
    Be(60, 1, 1);
    // The ring is rounded up to a multiple of 8 descriptors, 10 to 16, which is 16 * 16 = 256
    // bytes. The pool is not rounded and gets exactly 10 buffers.
    ASSERT_EQ(ToviVz10xAllocateTransmitResources(h_, 10, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(Adapter().TxControl.Count, 10u);
    EXPECT_EQ(Tx(0).TxDescCount, 16u);
    EXPECT_EQ(Count({256, 4096}), 1u);
    EXPECT_EQ(Count({4, 16}), 1u);  // the head write-back word
    EXPECT_EQ(Count({kBufferBytes, 0}), 10u);
    EXPECT_EQ(Tx(0).TxDescPhysical % 4096, 0u);
    EXPECT_EQ(Tx(0).TxHeadPhysical % 16, 0u);

    Forget();
    // Stale values are planted so that the checks after the set-up prove a reset and not just a
    // fresh record.
    Tx(0).TxNextAvailDesc = 5;
    Tx(0).BufferIndex[15] = 3;
    _ToviVz10xSetupTransmitStructures(h_);
    const UINT64 ring = Tx(0).TxDescPhysical;
    // The complete list is compared, so order and absence both count: base, length, then head and
    // tail at 0, which is an empty ring. The head write-back registers are not in it, because that
    // method was not chosen.
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{
                            {true, Path::kMemory, 0x3800, static_cast<UINT32>(ring)},
                            {true, Path::kMemory, 0x3804, static_cast<UINT32>(ring >> 32)},
                            {true, Path::kMemory, 0x3808, 256},
                            {true, Path::kMemory, 0x3810, 0},
                            {true, Path::kMemory, 0x3818, 0},
                        }));
    EXPECT_EQ(Tx(0).HeadOffset, 0x3810u);
    EXPECT_EQ(Tx(0).TailOffset, 0x3818u);
    EXPECT_EQ(Tx(0).TxNextAvailDesc, 0u);
    EXPECT_EQ(Tx(0).TxNumDescAvail, 16u);
    for (UINT32 i = 0; i < 16; ++i) EXPECT_EQ(Tx(0).BufferIndex[i], kNoBuffer) << i;
}

TEST_F(Vz10xTxRxTest, DefaultAmountsOnATwoQueueAdapter) {
    Be(60, 2, 2);
    // The default pool has 64 buffers, but the rings are unequal: 32 descriptors for the first
    // queue and 8 for the second, hence requests of 512 and 128 bytes.
    ASSERT_EQ(ToviVz10xAllocateTransmitResources(h_, kDefault, nullptr), TOVI_SUCCESS);
    ASSERT_EQ(ToviVz10xAllocateReceiveResources(h_, kDefault, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(Adapter().TxControl.Count, 64u);
    EXPECT_EQ(Tx(0).TxDescCount, 32u);
    EXPECT_EQ(Tx(1).TxDescCount, 8u);
    EXPECT_EQ(Rx(0).RxDescCount, 64u);
    EXPECT_EQ(Rx(0).RxNumBuffers, 64u);
    // Receive queue 1 gets nothing here. Its ring is made when the queue is first selected.
    EXPECT_EQ(Rx(1).RxDescVirtual, nullptr);
    EXPECT_EQ(Rx(1).RxNumBuffers, 0u);
    EXPECT_EQ(Count({512, 4096}), 1u);
    EXPECT_EQ(Count({128, 4096}), 1u);
    EXPECT_EQ(Count({1024, 4096}), 1u);
    EXPECT_EQ(Count({4, 16}), 2u);
    EXPECT_EQ(Count({kBufferBytes, 256}), 64u);  // receive buffers
    EXPECT_EQ(Count({kBufferBytes, 0}), 64u);    // the pool
    for (UINT32 i = 0; i < 64; ++i) {
        EXPECT_EQ(Rx(0).RxBuffersPhysical[i] % 256, 0u);
        EXPECT_EQ(Rx(0).RxBuffersVirtual[i][0], 0u);
    }
    EXPECT_EQ(Rx(0).RxDescPhysical % 4096, 0u);
}

TEST_F(Vz10xTxRxTest, AQueueAllocatedByItselfTakes64AndOnlyWhatItLacks) {
    Be(52, 1, 1);
    _KEVRA_TX_CONTROL_STRUCT record{};
    // An amount of 0 means 64 descriptors, or 1024 bytes. The record is local to the test, so it
    // has to be freed below before the fixture counts the live blocks.
    ASSERT_EQ(_ToviVz10xAllocateTransmitResourcesPerQueue(h_, 0, nullptr, &record), TOVI_SUCCESS);
    EXPECT_EQ(record.TxDescCount, 64u);
    EXPECT_EQ(record.TxHeadVirtual, nullptr);  // below type 60
    EXPECT_EQ(DmaAllocations(), (std::vector<DmaRequest>{{1024, 4096}}));
    const TOVI_GENERIC_DESCRIPTOR* ring = record.TxDescVirtual;
    // A second call fills in only what the record lacks. The ring exists, so the new amount of 200
    // is ignored and the count stays 64.
    ASSERT_EQ(_ToviVz10xAllocateTransmitResourcesPerQueue(h_, 200, nullptr, &record), TOVI_SUCCESS);
    EXPECT_EQ(record.TxDescVirtual, ring);
    EXPECT_EQ(record.TxDescCount, 64u);
    EXPECT_EQ(DmaAllocations().size(), 1u);
    EXPECT_EQ(_ToviVz10xFreeTransmitResourcesPerQueue(h_, &record), TOVI_SUCCESS);
}

TEST_F(Vz10xTxRxTest, ARingLargerThanTheLargestDmaBlockIsRefusedBeforeAnythingIsAllocated) {
    Be(60, 2, 2);
    // 8200 descriptors need more than 128 KB; 0xFFFFFFF9 rounds past 32 bits.
    for (const UINT32 amount : {8193u, 0x10000000u, 0xFFFFFFF9u}) {
        // The size must be checked without 32-bit wrap-around: 8193 rounds to 8200 * 16 = 131200
        // bytes, just over the limit of 131072, while 0x10000000 * 16 is exactly 2^32 and would
        // look like 0.
        EXPECT_EQ(ToviVz10xAllocateTransmitResources(h_, amount, nullptr), kAllocationFailed) << amount;
        EXPECT_EQ(ToviVz10xAllocateReceiveResources(h_, amount, nullptr), kAllocationFailed) << amount;
        _KEVRA_TX_CONTROL_STRUCT record{};
        EXPECT_EQ(_ToviVz10xAllocateTransmitResourcesPerQueue(h_, amount, nullptr, &record), kAllocationFailed);
        EXPECT_EQ(record.TxDescVirtual, nullptr);
        EXPECT_EQ(record.TxDescCount, 0u);
    }
    // The refusal has to come before the first request and before the counts are stored, or the
    // adapter would describe rings that it does not have.
    EXPECT_TRUE(DmaAllocations().empty());
    EXPECT_EQ(Adapter().TxControl.Count, 0u);
    EXPECT_EQ(Rx(0).RxDescCount, 0u);
    // Exactly one block is still a ring.
    _KEVRA_TX_CONTROL_STRUCT record{};
    // 8192 * 16 is 0x20000 bytes, the full 128 KB, so the limit itself is allowed.
    EXPECT_EQ(_ToviVz10xAllocateTransmitResourcesPerQueue(h_, 8192, nullptr, &record), TOVI_SUCCESS);
    EXPECT_EQ(Count({0x20000, 4096}), 1u);
    EXPECT_EQ(_ToviVz10xFreeTransmitResourcesPerQueue(h_, &record), TOVI_SUCCESS);
}

TEST_F(Vz10xTxRxTest, AFailedAllocationGivesBackWhatTheQueueHad) {
    Be(60, 1, 1);
    _KEVRA_TX_CONTROL_STRUCT record{};
    // A type 60 queue asks for its ring first and its head word second, so failing the second
    // request leaves one block to give back.
    FailDmaAllocation(2);  // the head write-back word
    EXPECT_EQ(_ToviVz10xAllocateTransmitResourcesPerQueue(h_, 8, nullptr, &record), kAllocationFailed);
    EXPECT_EQ(record.TxDescVirtual, nullptr);
    EXPECT_EQ(record.TxDescPhysical, 0u);
    EXPECT_EQ(record.BufferIndex, nullptr);
    EXPECT_EQ(Requests(kDmaFree).size(), 1u);

    driver_->FailDmaAllocationsFrom(0);
    // The record already holds two requests, the granted ring and the refused head word, so this
    // means the sixth in all. The new ring is the third, and the sixth is the third receive
    // buffer.
    FailDmaAllocation(4);  // the ring, then the third receive buffer
    EXPECT_EQ(_ToviVz10xAllocateReceiveResourcesPerQueue(h_, 8, nullptr, 0), kAllocationFailed);
    // One free from the first half, then three more: the ring and the two receive buffers that
    // were granted before the failure.
    EXPECT_EQ(Requests(kDmaFree).size(), 1u + 3u);
    EXPECT_EQ(Rx(0).RxDescVirtual, nullptr);
    EXPECT_EQ(Rx(0).RxBuffersVirtual, nullptr);
    EXPECT_EQ(Rx(0).RxBuffersPhysical, nullptr);
    EXPECT_EQ(Rx(0).RxDescStored, nullptr);
    EXPECT_EQ(Rx(0).RxNumBuffers, 0u);
    const std::vector<std::string> traces = Traces(TOVI_DEBUG_DMA);
    for (const char* text : {"ToviVz10xAllocateReceiveResources: Rx Buffer Alloc Failed\n", "Freeing RX buffers.\n"}) {
        EXPECT_NE(std::find(traces.begin(), traces.end(), text), traces.end()) << text;
    }
}

TEST_F(Vz10xTxRxTest, FreeingTwiceIsHarmless) {
    Be(60, 2, 2);
    // Opening the adapter may already hold memory, so the test compares with this number and not
    // with zero.
    const size_t before = driver_->LiveBlocks();
    ASSERT_EQ(ToviVz10xAllocateTransmitResources(h_, kDefault, nullptr), TOVI_SUCCESS);
    ASSERT_EQ(ToviVz10xAllocateReceiveResources(h_, kDefault, nullptr), TOVI_SUCCESS);
    const size_t allocated = DmaAllocations().size();
    EXPECT_EQ(ToviVz10xFreeTransmitResources(h_), TOVI_SUCCESS);
    EXPECT_EQ(ToviVz10xFreeReceiveResources(h_), TOVI_SUCCESS);
    // Rings, head words, receive buffers and pool buffers are each freed once: as many frees as
    // allocations.
    EXPECT_EQ(Requests(kDmaFree).size(), allocated);
    EXPECT_EQ(driver_->LiveBlocks(), before);
    for (UINT32 q : {0u, 1u}) {
        EXPECT_EQ(Tx(q).TxDescVirtual, nullptr);
        EXPECT_EQ(Tx(q).TxHeadVirtual, nullptr);
        EXPECT_EQ(Tx(q).BufferIndex, nullptr);
        EXPECT_EQ(Rx(q).RxDescVirtual, nullptr);
        EXPECT_EQ(Rx(q).RxBuffersVirtual, nullptr);
    }
    // The first release has set the pointers to null, so the second finds nothing to free, still
    // succeeds and sends no further request to the driver.
    EXPECT_EQ(ToviVz10xFreeTransmitResources(h_), TOVI_SUCCESS);
    EXPECT_EQ(ToviVz10xFreeReceiveResources(h_), TOVI_SUCCESS);
    EXPECT_EQ(Requests(kDmaFree).size(), allocated);
}

TEST_F(Vz10xTxRxTest, FreeingReceiveResourcesWithoutQueuesOrArray) {
    Be(60, 1, 0);
    EXPECT_EQ(ToviVz10xFreeReceiveResources(h_), kHandleInvalid);
    Be(60, 1, 1);
    _KEVRA_RX_CONTROL_STRUCT* records = Interface().RxControl;
    // The count still says 1 while the array is gone. The callers answer differently: the
    // adapter-wide free reports a bad handle, the per-queue free reports unavailable, and the
    // allocation succeeds without doing anything.
    Interface().RxControl = nullptr;
    EXPECT_EQ(ToviVz10xFreeReceiveResources(h_), kHandleInvalid);
    EXPECT_EQ(_ToviVz10xFreeReceiveResourcesPerQueue(h_, 0), kUnavailable);
    EXPECT_EQ(ToviVz10xAllocateReceiveResources(h_, kDefault, nullptr), TOVI_SUCCESS);
    EXPECT_TRUE(DmaAllocations().empty());
    // Restored for the two range checks that follow and for the release at the end of the test.
    Interface().RxControl = records;
    // With one queue the only valid index is 0, so an index equal to the count is already refused.
    EXPECT_EQ(_ToviVz10xFreeReceiveResourcesPerQueue(h_, 1), kInvalidParameter);
    EXPECT_EQ(_ToviVz10xAllocateReceiveResourcesPerQueue(h_, 8, nullptr, 1), kInvalidParameter);
}

TEST_F(Vz10xTxRxTest, HeadWritebackIsProgrammedFrom60WithItsMethodOnly) {
    struct Case {
        TOVI_MAC_TYPE type;
        TOVI_RESOURCE_METHOD method;
        bool programmed;
    };
    const Case cases[] = {
        {60, TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK, true},  {64, TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK, true},
        {60, TOVI_RESOURCE_METHOD_HEAD_TAIL, false},       {60, TOVI_RESOURCE_METHOD_DEFAULT, false},
        {52, TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK, false},
    };
    for (const Case& c : cases) {
        Be(c.type, 1, 1);
        ASSERT_EQ(ToviVz10xAllocateTransmitResources(h_, 8, nullptr), TOVI_SUCCESS);
        // The method is set after the allocation, which shows that the head word belongs to the
        // type and not to the method: types 60 and 64 have one even when it is not used.
        Adapter().TxResourceMethod = c.method;
        if (Tx(0).TxHeadVirtual != nullptr) {
            // A leftover value in the word would be read as descriptors already finished. Planting
            // one proves that the set-up clears it before the hardware is told the address.
            const UINT32 dirty = 0x12345678;
            ToviUtoKMemcpy(Tx(0).TxHeadVirtual, &dirty, sizeof dirty);
        }
        Forget();
        _ToviVz10xSetupTransmitStructures(h_);
        if (c.programmed) {
            const UINT64 word = Tx(0).TxHeadPhysical;
            // Bit 0 of the low address is the switch. It is free for this use because the word is
            // aligned to 16 bytes, so the low four bits of its address are zero.
            EXPECT_EQ(WrittenTo(0x3838), (std::vector<UINT32>{static_cast<UINT32>(word) | 1})) << c.type;
            EXPECT_EQ(WrittenTo(0x383C), (std::vector<UINT32>{static_cast<UINT32>(word >> 32)})) << c.type;
            UINT32 head = 0xFFFFFFFF;
            ToviKtoUMemcpy(&head, Tx(0).TxHeadVirtual, sizeof head);
            EXPECT_EQ(head, 0u);
            EXPECT_EQ(Traces(TOVI_DEBUG_TRANSMIT_RING).front(), "Turning on head write-back feature.\n");
        } else {
            EXPECT_TRUE(WrittenTo(0x3838).empty()) << c.type << " " << c.method;
            EXPECT_TRUE(WrittenTo(0x383C).empty()) << c.type << " " << c.method;
        }
        // The ring goes before the next case. An existing one would be kept as it is, and type 52
        // would then run with a head word from type 60.
        EXPECT_EQ(ToviVz10xFreeTransmitResources(h_), TOVI_SUCCESS);
    }
}

TEST_F(Vz10xTxRxTest, ReceiveRingsAreArmedAndProgrammedByFamily) {
    Be(60, 1, 1);
    Rx(0).DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
    ASSERT_EQ(ToviVz10xAllocateReceiveResources(h_, 8, nullptr), TOVI_SUCCESS);
    SetReg(kRctl, 0);
    SetReg(0x280C, 0);
    Forget();
    _ToviVz10xSetupReceiveStructures(h_);
    for (UINT32 i = 0; i < 8; ++i) {
        const UINT64 buffer = Rx(0).RxBuffersPhysical[i];
        const auto low = static_cast<UINT32>(buffer);
        const auto high = static_cast<UINT32>(buffer >> 32);
        // An advanced descriptor carries the buffer's address twice, as packet address and as
        // header address. The hardware overwrites the entry when it reports a packet, so the
        // set-up has to write all four dwords.
        EXPECT_EQ(InRing(Rx(0).RxDescVirtual, i), (std::array<UINT32, 4>{low, high, low, high})) << i;
    }
    const UINT64 ring = Rx(0).RxDescPhysical;
    // Two writes are expected: the first sets bit 1 and the second adds 0x04000020. The buffer
    // size itself is not in RCTL on this family, but in SRRCTL as 0x10.
    EXPECT_EQ(WrittenTo(kRctl), (std::vector<UINT32>{0x00000002, 0x04000022}));
    EXPECT_EQ(Reg(0x2828) & 0x02000000, 0x02000000u);
    EXPECT_EQ(WrittenTo(0x280C), (std::vector<UINT32>{0x82000010}));
    EXPECT_EQ(WrittenTo(0x2800), (std::vector<UINT32>{static_cast<UINT32>(ring)}));
    EXPECT_EQ(WrittenTo(0x2804), (std::vector<UINT32>{static_cast<UINT32>(ring >> 32)}));
    EXPECT_EQ(WrittenTo(0x2808), (std::vector<UINT32>{128}));
    EXPECT_EQ(WrittenTo(0x2810), (std::vector<UINT32>{0}));
    // The tail is the last index, 8 - 1. The driver's own position, RxDescTailIndex, starts
    // separately at 0.
    EXPECT_EQ(WrittenTo(0x2818), (std::vector<UINT32>{7}));
    EXPECT_EQ(Rx(0).HeadOffset, 0x2810u);
    EXPECT_EQ(Rx(0).TailOffset, 0x2818u);
    EXPECT_EQ(Rx(0).RxDescTailIndex, 0u);
    EXPECT_EQ(Traces(TOVI_DEBUG_ADAPTER_START).front(),
              "_ToviVz10xSetupReceiveStructuresPerQueue: Queue Number is 0\n");

    // A legacy ring on the VZ111 family: no header address; 0x5008 bit 15 follows the current queue.
    Be(20, 1, 1);
    Rx(0).DescriptorType = TOVI_DESCRIPTOR_LEGACY;
    // The ring and buffers of the first part are still there, only the family has changed. The old
    // bits 0x0C00 must go, and 16 KB is now coded in RCTL as bit 25 with code 1, which gives
    // 0x06010020.
    SetReg(kRctl, 0x02000C00);
    SetReg(kExtendedStatus, 0x00008000);
    _ToviVz10xSetupReceiveStructures(h_);
    // This dword held the header address a moment ago. In the legacy format it is status space, so
    // an address left there could be taken for a received packet.
    EXPECT_EQ(InRing(Rx(0).RxDescVirtual, 3)[2], 0u);
    EXPECT_EQ(InRing(Rx(0).RxDescVirtual, 3)[0], static_cast<UINT32>(Rx(0).RxBuffersPhysical[3]));
    EXPECT_EQ(Reg(kExtendedStatus), 0u);
    EXPECT_EQ(Reg(kRctl), 0x06010020u);
    EXPECT_EQ(WrittenTo(0x2818), (std::vector<UINT32>{7}));
    EXPECT_TRUE(WrittenTo(0x280C).empty());
}

TEST_F(Vz10xTxRxTest, From64TheRingRegistersComeFirstAndTheTailLast) {
    Be(64, 1, 1);
    ASSERT_EQ(ToviVz10xAllocateReceiveResources(h_, 8, nullptr), TOVI_SUCCESS);
    for (const UINT32 reg : {kRctl, 0x2828u, 0x280Cu, 0x5AD0u}) SetReg(reg, 0);
    Forget();
    _ToviVz10xSetupReceiveStructuresPerQueue(h_, &Rx(0), 0);
    const UINT64 ring = Rx(0).RxDescPhysical;
    // The exact order is the point of this test. Ring address, length and the queue's enable bit
    // come first, the receiver's bit 1 is set only in the second RCTL write, and the tail, which
    // hands the descriptors to the hardware, is written last.
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{
                            {true, Path::kMemory, 0x2800, static_cast<UINT32>(ring)},
                            {true, Path::kMemory, 0x2804, static_cast<UINT32>(ring >> 32)},
                            {true, Path::kMemory, 0x2808, 128},
                            {true, Path::kMemory, 0x2828, 0x02000000},
                            {true, Path::kMemory, kRctl, 0x04000020},
                            {true, Path::kMemory, 0x5AD0, 0x59010000},
                            {true, Path::kMemory, 0x280C, 0x80000010},
                            {true, Path::kMemory, kRctl, 0x04000022},
                            {true, Path::kMemory, 0x2810, 0},
                            {true, Path::kMemory, 0x2818, 7},
                        }));
}

TEST_F(Vz10xTxRxTest, OnAType64FpgaTheReceiveUnitMovesQueue0sTailAfterHalfASecond) {
    Be(64, 1, 1);
    Hw().mac.is_fpga = TRUE;
    SetReg(0x2818, 3);
    EXPECT_EQ(ToviVz10xSetReceiveUnit(h_, TRUE), TOVI_SUCCESS);
    // Without a ring there is no tail to give: only the rewrite of what the tail holds.
    EXPECT_EQ(WrittenTo(0x2818), (std::vector<UINT32>{3}));
    ASSERT_EQ(ToviVz10xAllocateReceiveResources(h_, 8, nullptr), TOVI_SUCCESS);
    Forget();
    // The delay is measured on the simulated machine's clock, so the test does not depend on how
    // fast the host runs.
    const uint64_t startNs = machine_.Clock().MonotonicNs();
    EXPECT_EQ(ToviVz10xSetReceiveUnit(h_, TRUE), TOVI_SUCCESS);
    EXPECT_GE(machine_.Clock().MonotonicNs() - startNs, 500000000u);
    // Count - 1, then the tail read and written back.
    EXPECT_EQ(WrittenTo(0x2818), (std::vector<UINT32>{7, 7}));
    Hw().mac.is_fpga = FALSE;
}

TEST_F(Vz10xTxRxTest, TransmitDefaultsByType) {
    Be(50, 1, 1);
    // Bit 1 is set first to show that the defaults keep it. Type 50 ends at 0x1003F0FA, which is
    // the common 0x0003F0F8 with this bit and bit 28; type 60, starting from 0, gets neither.
    SetReg(kTctl, 0x00000002);
    EXPECT_EQ(_ToviVz10xSetupTxDefaults(h_), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kTctl), 0x1003F0FAu);
    // The gap differs in its last digit only, 8 on copper and 9 on other media, so the expected
    // value follows the media type that the adapter reports.
    const UINT32 gap = ToviGetMediaType(h_) == TOVI_MEDIA_COPPER ? 0x00602008 : 0x00602009;
    EXPECT_EQ(Reg(kTipg), gap);
    Be(60, 1, 1);
    SetReg(kTctl, 0);
    EXPECT_EQ(_ToviVz10xSetupTxDefaults(h_), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kTctl), 0x0003F0F8u);
}

TEST_F(Vz10xTxRxTest, ResettingTheTransmitBuffersFreesEveryIndex) {
    Be(60, 2, 1);
    ASSERT_EQ(ToviVz10xAllocateTransmitResources(h_, 8, nullptr), TOVI_SUCCESS);
    // One of the planted indices is 0 on purpose. It names a real buffer, so a reset that took 0
    // for empty would leave it behind.
    Tx(0).BufferIndex[2] = 5;
    Tx(1).BufferIndex[7] = 0;
    EXPECT_EQ(_ToviVz10xResetAllTransmitBuffers(h_), TOVI_SUCCESS);
    for (UINT32 q : {0u, 1u}) {
        for (UINT32 i = 0; i < 8; ++i) EXPECT_EQ(Tx(q).BufferIndex[i], kNoBuffer);
    }
    EXPECT_EQ(Adapter().TxControl.Index, 0u);
}

// ---- queues, units and records -------------------------------------------------------------------------------

TEST_F(Vz10xTxRxTest, SelectingTheQueueOfAOneQueueAdapterAnswers1ButEnablesIt) {
    Be(62, 1, 1);
    SetReg(0x3828, 0);
    // Status 1 comes back although the queue is enabled, and index 1, which does not exist, gives
    // the same status. Callers on a one-queue adapter therefore cannot use the result to tell the
    // two apart.
    EXPECT_EQ(_ToviVz10xSetCurrentTxQueue(h_, 0), kInvalidParameter);
    EXPECT_EQ(Reg(0x3828) & 0x02000000, 0x02000000u);
    EXPECT_TRUE(DmaAllocations().empty());
    EXPECT_EQ(_ToviVz10xSetCurrentTxQueue(h_, 1), kInvalidParameter);
    EXPECT_EQ(Interface().CurrentTxQueue, 0u);
}

TEST_F(Vz10xTxRxTest, SelectingATransmitQueueAllocatesAllQueuesAndEnablesItByFamily) {
    Be(60, 2, 1);
    // Selecting one transmit queue allocates the rings of both with the default split of 32 and 8,
    // but programs only the chosen one. Its length register gets 8 * 16 = 128.
    EXPECT_EQ(_ToviVz10xSetCurrentTxQueue(h_, 1), TOVI_SUCCESS);
    EXPECT_EQ(Interface().CurrentTxQueue, 1u);
    EXPECT_EQ(Tx(0).TxDescCount, 32u);
    EXPECT_EQ(Tx(1).TxDescCount, 8u);
    EXPECT_EQ(WrittenTo(0x3908), (std::vector<UINT32>{128}));
    EXPECT_TRUE(WrittenTo(0x3808).empty());  // only the selected queue is set up
    EXPECT_EQ(Reg(0x3928) & 0x02000000, 0x02000000u);

    // The rings from type 60 are kept, so what is left to see is how each family enables a queue.
    // Type 51 replaces the low 2 by 1 and sets bit 10, giving 0x401; type 20 only adds bit 10,
    // giving 0x402; type 11 writes nothing.
    Be(51, 2, 1);
    SetReg(0x3940, 0x00000002);
    EXPECT_EQ(_ToviVz10xSetCurrentTxQueue(h_, 1), TOVI_SUCCESS);
    EXPECT_EQ(Reg(0x3940), 0x00000401u);
    Be(20, 2, 1);
    SetReg(0x3940, 0x00000002);
    EXPECT_EQ(_ToviVz10xSetCurrentTxQueue(h_, 1), TOVI_SUCCESS);
    EXPECT_EQ(Reg(0x3940), 0x00000402u);
    Be(11, 2, 1);
    EXPECT_EQ(_ToviVz10xSetCurrentTxQueue(h_, 1), TOVI_SUCCESS);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Vz10xTxRxTest, SelectingAReceiveQueueWithoutARingAllocatesAndProgramsIt) {
    Be(60, 1, 2);
    SetReg(0x2928, 0);
    // Unlike the transmit side, selecting a receive queue allocates that queue alone. The second
    // queue gets 16 descriptors, 256 bytes, with one buffer each, and its tail is 15.
    EXPECT_EQ(_ToviVz10xSetCurrentRxQueue(h_, 1), TOVI_SUCCESS);
    EXPECT_EQ(Interface().CurrentRxQueue, 1u);
    EXPECT_EQ(Rx(1).RxDescCount, 16u);
    EXPECT_EQ(Rx(1).RxNumBuffers, 16u);
    EXPECT_EQ(Count({256, 4096}), 1u);
    EXPECT_EQ(Count({kBufferBytes, 256}), 16u);
    EXPECT_EQ(Rx(0).RxDescVirtual, nullptr);
    const UINT64 ring = Rx(1).RxDescPhysical;
    EXPECT_EQ(WrittenTo(0x2900), (std::vector<UINT32>{static_cast<UINT32>(ring)}));
    EXPECT_EQ(WrittenTo(0x2908), (std::vector<UINT32>{256}));
    EXPECT_EQ(WrittenTo(0x2910), (std::vector<UINT32>{0}));
    EXPECT_EQ(WrittenTo(0x2918), (std::vector<UINT32>{15}));
    EXPECT_EQ(Reg(0x2928) & 0x02000000, 0x02000000u);
    // Selected again: nothing more.
    Forget();
    EXPECT_EQ(_ToviVz10xSetCurrentRxQueue(h_, 1), TOVI_SUCCESS);
    EXPECT_TRUE(DmaAllocations().empty());
    // A refused index must leave the selection alone, as the next check confirms.
    EXPECT_EQ(_ToviVz10xSetCurrentRxQueue(h_, 2), kInvalidParameter);
    EXPECT_EQ(Interface().CurrentRxQueue, 1u);
}

TEST_F(Vz10xTxRxTest, QueueEnabledByTypeAndDirection) {
    Be(20, 2, 2);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 1, FALSE), FALSE);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 0, FALSE), TRUE);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 1, TRUE), FALSE);
    // On type 20 the answer follows from the queue number and direction alone, without touching
    // the hardware.
    EXPECT_TRUE(Log().empty());
    Be(52, 2, 2);
    // On type 52 the receive answer depends on the value in 0x5818: with 2 the second queue runs,
    // with 4 it does not. The transmit answer comes from bit 10 of the queue's own register at
    // 0x3940 instead.
    SetReg(kMultipleQueues, 0x00000002);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 1, FALSE), TRUE);
    EXPECT_TRUE(Read(kMultipleQueues));
    SetReg(kMultipleQueues, 0x00000004);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 1, FALSE), FALSE);
    SetReg(0x3940, 0x00000400);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 1, TRUE), TRUE);
    // From type 60 both directions use bit 25 of the queue's control register, the bit that
    // _ToviVz10xDisableRxQueue clears. Type 52 has no such switch for receive, so disabling is
    // refused there.
    Be(60, 2, 2);
    SetReg(0x2928, 0x02000000);
    SetReg(0x3928, 0);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 1, FALSE), TRUE);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 1, TRUE), FALSE);
    EXPECT_EQ(_ToviVz10xDisableRxQueue(h_, 1), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xIsQueueEnabled(h_, 1, FALSE), FALSE);
    EXPECT_EQ(_ToviVz10xDisableRxQueue(h_, 2), kInvalidParameter);
    Be(52, 2, 2);
    EXPECT_EQ(_ToviVz10xDisableRxQueue(h_, 1), kInvalidParameter);
}

TEST_F(Vz10xTxRxTest, WithPoolsInUseTheReceiveUnitKeepsStoreBadButNoPromiscuousModes) {
    Be(62, 1, 1);
    SetReg(kMultipleQueues, 0x00000003);
    SetReg(kRctl, 0);
    SetReg(0x2814, 0x00001001);
    EXPECT_EQ(ToviVz10xSetReceiveUnit(h_, TRUE), TOVI_SUCCESS);
    // 6 is bit 1, the receiver itself, and bit 2, store bad packets. Without pools the same call
    // gives 0x801E, which adds bits 3 and 4 for unicast and multicast promiscuous mode and bit 15
    // for broadcast.
    EXPECT_EQ(Reg(kRctl), 0x00000006u);
    EXPECT_EQ(Reg(0x5404) & 0x80000000, 0x80000000u);
    EXPECT_EQ(Reg(0x2814), 0x00000001u);  // the VZ121 target device
    EXPECT_EQ(Traces(TOVI_DEBUG_INIT),
              (std::vector<std::string>{"Kqsel is set. Disabling promiscuious modes unicast, multicast, and broadcast "
                                        "in RCTL register\n"}));
    Be(62, 1, 1);
    SetReg(kMultipleQueues, 0x00000001);
    SetReg(kRctl, 0);
    EXPECT_EQ(ToviVz10xSetReceiveUnit(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kRctl), 0x0000801Eu);
}

TEST_F(Vz10xTxRxTest, SwitchingTheReceiveUnitOffClearsTheAddressesValidBits) {
    Be(60, 1, 1);
    SetReg(kRctl, 0xFFFFFFFF);
    // The upper halves of the address entries are 8 bytes apart, with the valid mark in bit 31.
    // The lower bits hold part of an address and must survive.
    for (UINT32 n = 0; n < 16; ++n) SetReg(0x5404 + 8 * n, 0x8000ABCD);
    SetReg(0x5800, 0x55);
    EXPECT_EQ(ToviVz10xSetReceiveUnit(h_, FALSE), TOVI_SUCCESS);
    // 0xFFFFFFFF less 0x801E: the same five bits that switching on sets are cleared, and the rest
    // of RCTL is left alone.
    EXPECT_EQ(Reg(kRctl), 0xFFFF7FE1u);
    for (UINT32 n = 0; n < 15; ++n) EXPECT_EQ(Reg(0x5404 + 8 * n), 0x0000ABCDu) << n;
    // Only 15 of the 16 entries lose their valid bit. The last of them is at 0x5404 + 8 * 14 =
    // 0x5474, so the entry after it is untouched.
    EXPECT_EQ(Reg(0x5474 + 8), 0x8000ABCDu);
    EXPECT_EQ(Reg(0x5800), 0u);
    EXPECT_EQ(ToviVz10xSetReceiveUnit(nullptr, FALSE), kHandleInvalid);
    EXPECT_EQ(ToviVz10xSetTransmitUnit(nullptr, TRUE), kHandleInvalid);
}

TEST_F(Vz10xTxRxTest, TheTransmitUnitSelectsItsQueueAgain) {
    Be(60, 1, 1);
    SetReg(kTctl, 0);
    SetReg(0x3828, 0);
    // The unit selects the current queue again, which sets bit 25 at 0x3828. On this one-queue
    // adapter that selection answers 1, yet the unit call still reports success.
    EXPECT_EQ(ToviVz10xSetTransmitUnit(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kTctl), 0x00000002u);
    EXPECT_EQ(Reg(0x3828) & 0x02000000, 0x02000000u);
    EXPECT_EQ(ToviVz10xSetTransmitUnit(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(Reg(kTctl), 0u);
}

TEST_F(Vz10xTxRxTest, ResourceMethodsByTypeAndDirection) {
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 method;
        BOOLEAN transmit;
        TOVI_STATUS status;
        const char* trace;
    };
    // Methods are 1 for write-back, 2 for head/tail and 4 for head write-back, with 0 for the
    // default. The last needs type 60 and the transmit side; 3 is refused because it combines two
    // methods.
    const Case cases[] = {
        {60, 4, TRUE, TOVI_SUCCESS, "Setting transmit resource calculation method to head writeback\n"},
        {40, 4, TRUE, kInvalidParameter, nullptr},
        {60, 4, FALSE, kInvalidParameter, nullptr},
        {60, 3, TRUE, kInvalidParameter, nullptr},
        {20, 2, FALSE, TOVI_SUCCESS, "Setting receive resource calculation method to head/tail math\n"},
        {20, 1, TRUE, TOVI_SUCCESS, "Setting transmit resource calculation method to writeback\n"},
        {60, 0, FALSE, TOVI_SUCCESS, "Setting receive resource calculation method to default\n"},
    };
    for (const Case& c : cases) {
        Be(c.type, 1, 1);
        // 7 is no valid method, so finding it unchanged afterwards proves that a refused call
        // stored nothing.
        Adapter().TxResourceMethod = static_cast<TOVI_RESOURCE_METHOD>(7);
        Adapter().RxResourceMethod = static_cast<TOVI_RESOURCE_METHOD>(7);
        const auto method = static_cast<TOVI_RESOURCE_METHOD>(c.method);
        EXPECT_EQ(_ToviVz10xSetResourceCalculationMethod(h_, method, c.transmit), c.status) << c.type << c.method;
        const UINT32 stored = c.transmit ? Adapter().TxResourceMethod : Adapter().RxResourceMethod;
        EXPECT_EQ(stored, c.trace != nullptr ? c.method : 7u);
        const std::vector<std::string> traces = Traces(TOVI_DEBUG_TRANSMIT_RING | TOVI_DEBUG_OFFLOAD);
        EXPECT_EQ(traces, c.trace != nullptr ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
    }
    Be(60, 1, 1);
    // The answer is a mask of the method numbers: 1 + 2 + 4 for transmit from type 60, and 1 + 2
    // where head write-back does not exist.
    EXPECT_EQ(_ToviVz10xGetSupportedResourceMethods(h_, TRUE), 7u);
    EXPECT_EQ(_ToviVz10xGetSupportedResourceMethods(h_, FALSE), 3u);
    Be(55, 1, 1);
    EXPECT_EQ(_ToviVz10xGetSupportedResourceMethods(h_, TRUE), 3u);
}

TEST_F(Vz10xTxRxTest, RecordsAreCopiedWholeForTheCurrentQueueOrTheOneAsked) {
    Be(60, 2, 2);
    // Both current queues are moved to 1, so a copy taken from the current queue cannot be
    // mistaken for one taken from queue 0.
    ASSERT_EQ(_ToviVz10xSetCurrentTxQueue(h_, 1), TOVI_SUCCESS);
    ASSERT_EQ(_ToviVz10xSetCurrentRxQueue(h_, 1), TOVI_SUCCESS);
    std::array<UINT8, 72> copy{};
    // The fill makes bytes that the first call fails to copy show up in the comparison of all 72.
    copy.fill(0xEE);
    EXPECT_EQ(ToviVz10xGetTxControlStructure(h_, copy.data()), TOVI_SUCCESS);
    EXPECT_EQ(std::memcmp(copy.data(), &Tx(1), 72), 0);
    EXPECT_EQ(ToviVz10xGetRxControlStructure(h_, copy.data()), TOVI_SUCCESS);
    EXPECT_EQ(std::memcmp(copy.data(), &Rx(1), 72), 0);
    EXPECT_EQ(_ToviVz10xGetTxControlStructureForQueue(h_, 0, copy.data()), TOVI_SUCCESS);
    EXPECT_EQ(std::memcmp(copy.data(), &Tx(0), 72), 0);
    EXPECT_EQ(_ToviVz10xGetRxControlStructureForQueue(h_, 0, copy.data()), TOVI_SUCCESS);
    EXPECT_EQ(std::memcmp(copy.data(), &Rx(0), 72), 0);
    _KEVRA_TX_CONTROL_STRUCT* pointer = nullptr;
    EXPECT_EQ(ToviVz10xGetTxControlPointer(h_, &pointer), TOVI_SUCCESS);
    // This call hands out the address of the adapter's own record, so changes made through it are
    // changes to the adapter. The two structure calls above give copies.
    EXPECT_EQ(pointer, &Tx(1));
    UINT32 count = 0;
    EXPECT_EQ(_ToviVz10xGetTxResourceAllocationAmount(h_, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(_ToviVz10xGetRxResourceAllocationAmount(h_, &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 16u);

    EXPECT_EQ(_ToviVz10xGetTxControlStructureForQueue(h_, 2, copy.data()), kInvalidParameter);
    EXPECT_EQ(_ToviVz10xGetRxControlStructureForQueue(h_, 2, copy.data()), kInvalidParameter);
    EXPECT_EQ(ToviVz10xGetTxControlStructure(h_, nullptr), kInvalidParameter);
    EXPECT_EQ(ToviVz10xGetRxControlStructure(nullptr, copy.data()), kHandleInvalid);
    EXPECT_EQ(ToviVz10xGetTxControlPointer(h_, nullptr), kInvalidParameter);
    EXPECT_EQ(ToviVz10xGetTxControlPointer(nullptr, &pointer), kHandleInvalid);
}

TEST_F(Vz10xTxRxTest, WithoutTheRecordArraysTheQueuesAreUnavailable) {
    Be(60, 2, 2);
    // The pointers are kept here because the last lines must put them back; otherwise the release
    // could not find what the records own.
    _KEVRA_TX_CONTROL_STRUCT* tx = Interface().TxControl;
    _KEVRA_RX_CONTROL_STRUCT* rx = Interface().RxControl;
    Interface().TxControl = nullptr;
    Interface().RxControl = nullptr;
    std::array<UINT8, 72> copy{};
    EXPECT_EQ(ToviVz10xGetTxControlStructure(h_, copy.data()), kUnavailable);
    EXPECT_EQ(ToviVz10xGetRxControlStructure(h_, copy.data()), kUnavailable);
    EXPECT_EQ(_ToviVz10xGetTxControlStructureForQueue(h_, 1, copy.data()), kUnavailable);
    EXPECT_EQ(_ToviVz10xGetRxControlStructureForQueue(h_, 1, copy.data()), kUnavailable);
    // The pointer starts non-null, and both counts below start at 5, to show that a failed call
    // still resets its output.
    _KEVRA_TX_CONTROL_STRUCT* pointer = tx;
    EXPECT_EQ(ToviVz10xGetTxControlPointer(h_, &pointer), kUnavailable);
    EXPECT_EQ(pointer, nullptr);
    UINT32 count = 5;
    EXPECT_EQ(_ToviVz10xGetTxResourceAllocationAmount(h_, &count), kUnavailable);
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_EQ(_ToviVz10xGetRxResourceAllocationAmount(h_, &count), kUnavailable);
    EXPECT_EQ(count, 0u);
    // Selecting a queue reports a bad parameter here, while the copy and amount calls report that
    // the queues are unavailable.
    EXPECT_EQ(_ToviVz10xSetCurrentTxQueue(h_, 0), kInvalidParameter);
    EXPECT_EQ(_ToviVz10xSetCurrentRxQueue(h_, 0), kInvalidParameter);
    EXPECT_EQ(ToviVz10xAllocateTransmitResources(h_, 8, nullptr), TOVI_SUCCESS);  // the pool only
    // With no records there is nothing to store the type in, so the call succeeds without effect
    // and the getter falls back to legacy.
    EXPECT_EQ(_ToviVz10xSetTxDescriptorType(h_, TOVI_DESCRIPTOR_ADVANCED), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xGetTxDescriptorType(h_), TOVI_DESCRIPTOR_LEGACY);
    _ToviVz10xSetupTxRxResources(h_);
    // 128 bytes would be a ring of 8 descriptors, the amount passed above. None may be requested
    // when there is no record to hold it.
    EXPECT_EQ(Count({128, 4096}), 0u);
    Interface().TxControl = tx;
    Interface().RxControl = rx;
}

// ---- through the library -------------------------------------------------------------------------------------

TEST_F(Vz10xTxRxTest, AFullyInitialisedAdapterGetsItsRingsAtStartAndGivesThemBackAtRelease) {
    // The adapter from SetUp was opened without its transmit and receive initialisation, so it is
    // closed and opened again with other options.
    Close();
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, "{}", 0x80000000), TOVI_SUCCESS);
    ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    const TOVI_KEVRA_INTERFACE& interface = Interface();
    // Each transmit queue has a ring after the start, while on the receive side the test looks at
    // queue 0 only.
    for (UINT32 q = 0; q < interface.NumberOfTxQueues; ++q) EXPECT_NE(Tx(q).TxDescVirtual, nullptr) << q;
    EXPECT_NE(Rx(0).RxDescVirtual, nullptr);
    EXPECT_EQ(Rx(0).RxDescCount, 64u);
    EXPECT_EQ(Adapter().TxControl.Count, 64u);
    EXPECT_GT(driver_->LiveBlocks(), 0u);
    UINT32 count = 0;
    EXPECT_EQ(ToviGetTxResourceAllocationAmount(h_, &count), TOVI_SUCCESS);
    // The amount is that of the current transmit queue's ring, 32, and not the pool's 64. That the
    // memory is given back at release is checked by TearDown.
    EXPECT_EQ(count, 32u);
}

}  // namespace
