// The gigabit controller's "dma" part driven as the library drives it: rings and buffers in the kernel driver's DMA
// blocks, descriptors written in place, the queue registers programmed, transmit consumed and completed, frames
// looped back or injected into a receive ring in each descriptor generation, and the faults.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_dma.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"

namespace {

using sim::description::json;
using sim::gbe::DmaDirection;
using sim::gbe::DmaPart;
using sim::gbe::QueueRegister;
using sim::gbe::TxKind;

// Byte offsets of the global controls and of queue 0's registers. Higher queues sit at other
// offsets, which the first test below checks by number.
constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kRctl = 0x0100;
constexpr uint64_t kTctl = 0x0400;
constexpr uint64_t kRfctl = 0x5008;
constexpr uint64_t kRdbal = 0x2800;
constexpr uint64_t kRdbah = 0x2804;
constexpr uint64_t kRdlen = 0x2808;
constexpr uint64_t kSrrctl = 0x280C;
constexpr uint64_t kRdh = 0x2810;
constexpr uint64_t kRdt = 0x2818;
constexpr uint64_t kRxdctl = 0x2828;
constexpr uint64_t kTdbal = 0x3800;
constexpr uint64_t kTdbah = 0x3804;
constexpr uint64_t kTdlen = 0x3808;
constexpr uint64_t kTdh = 0x3810;
constexpr uint64_t kTdt = 0x3818;
constexpr uint64_t kTxdctl = 0x3828;
constexpr uint64_t kTdwbal = 0x3838;
constexpr uint64_t kTdwbah = 0x383C;
// Bit 25 of RXDCTL or TXDCTL, one per queue. The unit enable below is bit 1 of RCTL or TCTL and
// covers the whole direction, so a queue needs both before it moves anything.
constexpr uint32_t kQueueEnable = 1u << 25;
constexpr uint32_t kUnitEnable = 1u << 1;
constexpr uint32_t kMacLoopback = 1u << 6;
// RCTL bits 16-17 = 11 without bit 25: 256-byte receive buffers.
constexpr uint32_t kRctlBuffers256 = 3u << 16;
// Legacy transmit d2: end of packet, insert FCS, report status.
constexpr uint32_t kLegacyLast = 0x0B000000;
// Advanced data d2: extended format, report status, insert FCS, end of packet, kind 3.
constexpr uint32_t kAdvancedDataLast = 0x2B300000;
// Extended format with kind 2, and neither report status nor end of packet: a context carries
// offload settings for the data descriptor after it, not frame bytes.
constexpr uint32_t kAdvancedContext = 0x20200000;
// Descriptors in a ring. At 16 bytes each the length registers are given 8 * 16 = 128, and valid
// indexes run from 0 to 7.
constexpr unsigned kRing = 8;

// A DMA block as the library holds it: its bytes in the process and its bus address.
struct Dma {
    uint8_t* bytes = nullptr;
    uint64_t bus = 0;
    // Copies instead of casting the pointer, so an offset needs no particular alignment and no
    // aliasing rule is broken. The value is in host byte order.
    uint32_t Dword(size_t offset) const {
        uint32_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
    // Const because the pointer stays the same; the bytes it points at do change, so a const ring
    // can still be written.
    void PutDword(size_t offset, uint32_t value) const { std::memcpy(bytes + offset, &value, sizeof value); }
    // Descriptor `index` as four dwords.
    void Put(unsigned index, std::array<uint32_t, 4> d) const {
        // Dword n of a descriptor lies at 16 * index + 4 * n, so d3 of descriptor 2 is at byte 44.
        // The tests use the same sum when they read Dword(32 + 12).
        for (size_t n = 0; n < d.size(); ++n) PutDword(16 * index + 4 * n, d[n]);
    }
    // A copy taken at the time of the call; call it again after the device has moved on.
    std::array<uint32_t, 4> Descriptor(unsigned index) const {
        return {Dword(16 * index), Dword(16 * index + 4), Dword(16 * index + 8), Dword(16 * index + 12)};
    }
    // The two halves of the bus address, as the base registers and the first two dwords of a
    // descriptor take them.
    uint32_t Low() const { return static_cast<uint32_t>(bus); }
    uint32_t High() const { return static_cast<uint32_t>(bus >> 32); }
};

// Bytes count up from `first` and wrap at 256, so a 600-byte pattern repeats every 256 bytes.
// Different starting values let a test tell one buffer's contents from another's.
std::vector<uint8_t> Pattern(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Drives the part from both sides: registers through the base fixture, memory through the kernel
// driver. Bind comes first, since Allocate, and with it Buffer and both set-up helpers, needs the
// descriptor and handle it stores.
class GbeDmaTest : public sim_gbe_test::GbeFixture {
protected:
    // A test that binds more than once closes the descriptor itself and puts -1 back, so that
    // nothing is closed twice here.
    void TearDown() override {
        if (fd_ >= 0) machine::Close(fd_);
    }
    // A "gbe" whose "dma" option is `dma`, with `more` model options beside it, and the kernel driver holding the
    // function, as the library opens it.
    DmaPart& Bind(const std::string& dma, const std::string& more = "") {
        // `more` is spliced in after a comma, so it must be bare members without braces:
        // Bind("{}", "\"x\": 1") gives {"dma": {}, "x": 1}.
        auto& gbe = BindGbe(json::parse(R"({"dma": )" + dma + (more.empty() ? "" : ", " + more) + "}"));
        driver_ = sim::ToviDriver::Install(*machine_, {.loaded = true});
        fd_ = machine::Open(sim::ToviDriver::kNode, O_RDONLY);
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns one. The checks in these helpers are EXPECTs, and the code goes on after a
        // failure.
        EXPECT_GE(fd_, 0);
        // A 16-byte header, whose second word is the payload size, and then 104 bytes of payload.
        // The location goes in at payload offset 8, and the handle comes back in the last eight
        // bytes, at 16 + 96 = 112.
        std::vector<uint8_t> claim(16 + 104, 0);
        Put64(claim, 0, 3);
        Put64(claim, 8, 104);
        const sim::ToviLocation location = sim::ToviPciLocation(3, 0, 0);
        std::memcpy(claim.data() + 24, location.data(), location.size());
        EXPECT_EQ(machine::Ioctl(fd_, 0x804, claim.data()), 0);
        std::memcpy(&handle_, claim.data() + 112, sizeof handle_);
        DmaPart* part = sim::gbe::FindDma(gbe);
        EXPECT_NE(part, nullptr);
        return *part;
    }
    // A DMA allocation request as the library sends it.
    Dma Allocate(uint32_t size, uint32_t alignment) {
        // The one block carries both request and answer: handle at 16, size at 32 and alignment at
        // 36 go in; the kernel address at 24 and the bus address at 40 come out.
        std::vector<uint8_t> block(16 + 40, 0);
        Put64(block, 0, 10);
        Put64(block, 8, 40);
        Put64(block, 16, handle_);
        std::memcpy(block.data() + 32, &size, 4);
        std::memcpy(block.data() + 36, &alignment, 4);
        EXPECT_EQ(machine::Ioctl(fd_, 0x804, block.data()), 0);
        Dma dma;
        uint64_t kernel = 0;
        std::memcpy(&kernel, block.data() + 24, 8);
        std::memcpy(&dma.bus, block.data() + 40, 8);
        // The kernel address is usable as a plain pointer here because the simulated driver runs
        // in the test's own process.
        dma.bytes = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kernel));
        EXPECT_NE(dma.bytes, nullptr);
        return dma;
    }
    Dma Buffer(const std::vector<uint8_t>& bytes) {
        // At least one byte is asked for, so an empty vector still gets a block with an address to
        // put in a descriptor.
        Dma buffer = Allocate(static_cast<uint32_t>(std::max<size_t>(bytes.size(), 1)), 256);
        std::memcpy(buffer.bytes, bytes.data(), bytes.size());
        return buffer;
    }
    // Transmit queue 0 as the library sets it up: ring registers, head and tail 0, head write-back, queue enable,
    // transmit unit on.
    Dma SetUpTransmit(Dma* writeback = nullptr) {
        // The ring is filled in by the test afterwards. Head and tail both start at 0, so enabling
        // the queue below finds nothing to fetch until the test moves the tail.
        const Dma ring = Allocate(kRing * 16, 4096);
        Write32(kTdbal, ring.Low());
        Write32(kTdbah, ring.High());
        Write32(kTdlen, kRing * 16);
        Write32(kTdh, 0);
        Write32(kTdt, 0);
        if (writeback != nullptr) {
            *writeback = Allocate(4, 16);
            // Bit 0 of the low word turns head write-back on. The 16-byte alignment leaves that
            // bit clear in the address, so setting it does not change where the word lands.
            Write32(kTdwbal, writeback->Low() | 1);
            Write32(kTdwbah, writeback->High());
        }
        // The enables come after base, length, head and tail, because an enable can itself start a
        // fetch from whatever those registers hold.
        Write32(kTxdctl, kQueueEnable);
        Write32(kTctl, kUnitEnable);
        return ring;
    }
    // Receive queue 0: every descriptor armed with a buffer of `bufferBytes`, head 0, tail `tail`.
    Dma SetUpReceive(uint32_t rctl, uint32_t bufferBytes, uint32_t tail, std::vector<Dma>* buffers) {
        // The tail is exclusive: the device owns the descriptors from head up to but not including
        // it. A tail of kRing - 1 hands over seven of the eight, while a tail equal to the head
        // hands over none.
        const Dma ring = Allocate(kRing * 16, 4096);
        for (unsigned i = 0; i < kRing; ++i) {
            // Appended in ring order, so buffers[i] belongs to descriptor i as long as the caller
            // passes an empty vector.
            buffers->push_back(Allocate(bufferBytes, 256));
            ring.Put(i, {buffers->back().Low(), buffers->back().High(), 0, 0});
        }
        Write32(kRxdctl, kQueueEnable);
        Write32(kRdbal, ring.Low());
        Write32(kRdbah, ring.High());
        Write32(kRdlen, kRing * 16);
        Write32(kRdh, 0);
        Write32(kRdt, tail);
        // The unit goes on last, when the ring is complete. `rctl` brings the loopback or
        // buffer-size bits along in the same write.
        Write32(kRctl, rctl | kUnitEnable);
        return ring;
    }
    static void Put64(std::vector<uint8_t>& block, size_t offset, uint64_t value) {
        std::memcpy(block.data() + offset, &value, sizeof value);
    }

    std::shared_ptr<sim::ToviDriver> driver_;
    // -1 means that no driver node is open.
    int fd_ = -1;
    // Filled in by Bind from the claim's answer and sent with each allocation request.
    uint64_t handle_ = 0;
};

// Two layouts meet in these cases. Receive queue 3 is 0x2800 + 3 * 0x100, so its SRRCTL is 0x2B0C;
// queue 4 is 0xC000 + 4 * 0x40, so its high base is 0xC104. Transmit queues follow the same
// pattern from 0x3800 and 0xE000.
TEST(GbeDmaRegisters, QueueRegistersLieWhereTheLibraryProgramsThem) {
    const struct {
        DmaDirection direction;
        QueueRegister reg;
        unsigned queue;
        uint64_t offset;
    } cases[] = {
        {DmaDirection::kReceive, QueueRegister::kBaseLow, 0, 0x2800},
        {DmaDirection::kReceive, QueueRegister::kSrrctl, 3, 0x2B0C},
        {DmaDirection::kReceive, QueueRegister::kTail, 3, 0x2B18},
        {DmaDirection::kReceive, QueueRegister::kBaseHigh, 4, 0xC104},
        {DmaDirection::kReceive, QueueRegister::kControl, 5, 0xC168},
        {DmaDirection::kTransmit, QueueRegister::kLength, 1, 0x3908},
        {DmaDirection::kTransmit, QueueRegister::kHead, 2, 0x3A10},
        {DmaDirection::kTransmit, QueueRegister::kWritebackLow, 3, 0x3B38},
        {DmaDirection::kTransmit, QueueRegister::kTail, 4, 0xE118},
        {DmaDirection::kTransmit, QueueRegister::kWritebackHigh, 7, 0xE1FC},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::gbe::QueueRegisterOffset(c.direction, c.reg, c.queue), c.offset) << std::hex << c.offset;
    }
    // With the last argument true, queue 0's transmit head and tail move to 0x0430 and 0x0438,
    // while queue 1's tail keeps its usual place.
    EXPECT_EQ(sim::gbe::QueueRegisterOffset(DmaDirection::kTransmit, QueueRegister::kHead, 0, true), 0x0430u);
    EXPECT_EQ(sim::gbe::QueueRegisterOffset(DmaDirection::kTransmit, QueueRegister::kTail, 0, true), 0x0438u);
    EXPECT_EQ(sim::gbe::QueueRegisterOffset(DmaDirection::kTransmit, QueueRegister::kTail, 1, true), 0x3918u);
}

// One tail write covers a legacy frame, a context and an advanced frame, so the three kinds of
// completion can be compared side by side.
TEST_F(GbeDmaTest, ATailWriteConsumesFromHeadToTailSetsDoneAndWritesTheHeadBack) {
    DmaPart& dma = Bind("{}");
    Dma writeback;
    const Dma ring = SetUpTransmit(&writeback);
    const std::vector<uint8_t> first = Pattern(60, 0x10);
    const std::vector<uint8_t> second = Pattern(64, 0x80);
    const Dma a = Buffer(first);
    const Dma b = Buffer(second);
    // The low bits of d2 hold the byte count, here 60, beside the command bits.
    ring.Put(0, {a.Low(), a.High(), kLegacyLast | 60, 0});
    ring.Put(1, {14u << 9 | 20, 0, kAdvancedContext | 0x400, 0});  // MAC header 14, IP header 20, IPv4
    // Payload length 64 in d3 bits 14-31, insert IP and layer-4 checksums.
    ring.Put(2, {b.Low(), b.High(), kAdvancedDataLast | 64, 64u << 14 | 0x300});
    // The tail is one past the last descriptor filled, so 3 hands over 0, 1 and 2. They are
    // consumed within this write, and the checks need no wait.
    Write32(kTdt, 3);

    // Three descriptors make two frames. The context sends nothing itself but is attached to the
    // advanced frame after it; the legacy frame before it has none.
    ASSERT_EQ(dma.Transmitted().size(), 2u);
    EXPECT_EQ(dma.Transmitted()[0].bytes, first);
    EXPECT_EQ(dma.Transmitted()[0].kind, TxKind::kLegacy);
    EXPECT_FALSE(dma.Transmitted()[0].context);
    EXPECT_EQ(dma.Transmitted()[1].bytes, second);
    EXPECT_EQ(dma.Transmitted()[1].kind, TxKind::kAdvancedData);
    EXPECT_EQ(dma.Transmitted()[1].d3, 64u << 14 | 0x300);
    ASSERT_TRUE(dma.Transmitted()[1].context);
    EXPECT_EQ((*dma.Transmitted()[1].context)[2], kAdvancedContext | 0x400u);

    EXPECT_EQ(ring.Dword(12), 1u) << "legacy d3 bit 0";
    EXPECT_EQ(ring.Dword(16 + 12), 0u) << "an advanced context has no done bit";
    // Done is set in bit 0 and the rest of d3 is kept: 0x00100300 becomes 0x00100301.
    EXPECT_EQ(ring.Dword(32 + 12), 64u << 14 | 0x301);
    EXPECT_EQ(Read32(kTdh), 3u);
    EXPECT_EQ(writeback.Dword(0), 3u);

    // A record's value is the frame length and its data the bytes. The arguments are queue, kind,
    // d2 and d3, then the word "context" and its four dwords; d2 reads 0x2B300040 because the
    // length 64 is part of it.
    const auto records = machine_->GetRecord().OfKind("gbe_dma_transmit");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].subject, "0000:03:00.0");
    EXPECT_EQ(records[1].value, 64);
    EXPECT_EQ(records[1].data, second);
    EXPECT_EQ(records[1].arguments, (std::vector<std::string>{"0", "advanced", "0x2B300040", "0x00100300", "context",
                                                              "0x00001C14", "0x00000000", "0x20200400", "0x00000000"}));
}

// Takes away one condition at a time, with the same two descriptors waiting in the ring
// throughout.
TEST_F(GbeDmaTest, NothingMovesWithoutTheUnitTheQueueOrATailPastTheHead) {
    DmaPart& dma = Bind("{}");
    const Dma ring = SetUpTransmit();
    const Dma a = Buffer(Pattern(20, 1));
    const Dma b = Buffer(Pattern(30, 2));
    // One frame in two descriptors: end of packet on the second only; the first asks no status.
    ring.Put(0, {a.Low(), a.High(), 0x02000000 | 20, 0});
    ring.Put(1, {b.Low(), b.High(), kLegacyLast | 30, 0});
    Write32(kTdt, 0);
    EXPECT_TRUE(dma.Transmitted().empty()) << "tail equal to head";
    Write32(kTctl, 0);
    Write32(kTdt, 2);
    EXPECT_TRUE(dma.Transmitted().empty()) << "transmit unit off";
    // The queue goes off before the unit comes back on. The other way round, the unit enable would
    // find tail 2 pending and send the frame.
    Write32(kTxdctl, 0);
    Write32(kTctl, kUnitEnable);
    EXPECT_TRUE(dma.Transmitted().empty()) << "queue disabled";
    EXPECT_EQ(Read32(kTdh), 0u);
    // No new tail write is needed: the tail of 2 written while the unit was off is still held.
    Write32(kTxdctl, kQueueEnable);
    ASSERT_EQ(dma.Transmitted().size(), 1u) << "enabling the queue fetches up to the tail";
    // The 20 and 30 bytes of the two descriptors leave as one 50-byte frame.
    std::vector<uint8_t> both = Pattern(20, 1);
    const std::vector<uint8_t> tail = Pattern(30, 2);
    both.insert(both.end(), tail.begin(), tail.end());
    EXPECT_EQ(dma.Transmitted()[0].bytes, both);
    EXPECT_EQ(ring.Dword(12), 0u) << "no report status, no done bit";
    EXPECT_EQ(ring.Dword(16 + 12), 1u);
    EXPECT_EQ(Read32(kTdh), 2u);
    // Writing the same tail again finds the head already there, so the frame is not sent twice.
    Write32(kTdt, 2);
    EXPECT_EQ(dma.Transmitted().size(), 1u);
}

TEST_F(GbeDmaTest, LoopbackLandsInTheReceiveRingInEachGeneration) {
    // The value each generation needs in its selecting register: RFCTL zero for legacy, RFCTL bit
    // 15 for extended, and SRRCTL for advanced.
    const struct {
        const char* name;
        uint64_t reg;
        uint32_t value;
    } generations[] = {
        {"legacy", kRfctl, 0},
        {"extended", kRfctl, 1u << 15},
        {"advanced", kSrrctl, 1u << 25 | 1u << 31},
    };
    for (const auto& g : generations) {
        SCOPED_TRACE(g.name);
        // Bound anew in each round. The check for exactly one receive record further down relies
        // on the record starting empty every time.
        DmaPart& dma = Bind(R"({"rss_type": 1, "rss_hash": "0x12345678"})");
        std::vector<Dma> buffers;
        // Written before the ring is set up; SetUpReceive touches neither register, so the choice
        // stays in force.
        Write32(g.reg, g.value);
        // Receive is armed before transmit, so the looped frame finds a free descriptor at once.
        // Its 64 bytes fit one 2048-byte buffer.
        const Dma rx = SetUpReceive(kMacLoopback, 2048, kRing - 1, &buffers);
        const Dma tx = SetUpTransmit();
        const std::vector<uint8_t> frame = Pattern(64, 0x40);
        const Dma a = Buffer(frame);
        tx.Put(0, {a.Low(), a.High(), kLegacyLast | 64, 0});
        Write32(kTdt, 1);

        EXPECT_EQ(std::vector<uint8_t>(buffers[0].bytes, buffers[0].bytes + 64), frame);
        const std::array<uint32_t, 4> d = rx.Descriptor(0);
        if (std::string(g.name) == "legacy") {
            // The legacy write-back leaves the buffer address in d0 and d1 and puts the length in
            // d2 and the status in d3; 0x3 is done plus end of packet.
            EXPECT_EQ(d, (std::array<uint32_t, 4>{buffers[0].Low(), buffers[0].High(), 64, 0x3}));
        } else {
            // The other two formats overwrite all four dwords with hash type, hash, status and
            // length. The buffer address is gone, so software must write it again before handing
            // the descriptor back.
            EXPECT_EQ(d, (std::array<uint32_t, 4>{1, 0x12345678, 0x3, 64}));
        }
        EXPECT_EQ(Read32(kRdh), 1u);
        EXPECT_EQ(dma.Waiting(0), 0u);
        const auto records = machine_->GetRecord().OfKind("gbe_dma_receive");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].arguments, (std::vector<std::string>{"0", g.name, "loopback"}));
        EXPECT_EQ(records[0].value, 64);
        // The next Bind overwrites fd_, so this round's descriptor is closed here; -1 then tells
        // TearDown that nothing is left open.
        if (fd_ >= 0) machine::Close(fd_);
        fd_ = -1;
    }
}

// 600 bytes split into 256, 256 and 88, one descriptor more than the first tail allows.
TEST_F(GbeDmaTest, AnInjectedFrameSpansBuffersAndWaitsForRoom) {
    DmaPart& dma = Bind("{}");
    std::vector<Dma> buffers;
    // Head 0, tail 2: two descriptors are the device's; the frame needs three 256-byte buffers.
    const Dma rx = SetUpReceive(kRctlBuffers256, 256, 2, &buffers);
    const std::vector<uint8_t> frame = Pattern(600, 7);
    dma.Inject(0, frame, {0, 0, 0, 0x00000400});  // error byte bit 2 on the last
    // A frame is held back whole until it fits. The two free descriptors are not partly filled,
    // which is why d3 of the first is still zero.
    EXPECT_EQ(dma.Waiting(0), 1u);
    EXPECT_EQ(rx.Dword(12), 0u);
    // Moving the tail delivers the waiting frame within the write, without a second Inject.
    Write32(kRdt, 3);
    EXPECT_EQ(dma.Waiting(0), 0u);
    const uint32_t lengths[] = {256, 256, 88};
    std::vector<uint8_t> landed;
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(rx.Dword(16 * i + 8), lengths[i]) << i;
        landed.insert(landed.end(), buffers[i].bytes, buffers[i].bytes + lengths[i]);
    }
    EXPECT_EQ(landed, frame);
    EXPECT_EQ(rx.Dword(12), 0x1u) << "done, no end of packet";
    EXPECT_EQ(rx.Dword(16 + 12), 0x1u);
    // The given 0x400 is combined with done and end of packet, 0x3, in the last descriptor; the
    // two before it carry done alone.
    EXPECT_EQ(rx.Dword(32 + 12), 0x403u) << "done, end of packet, the error bits given";
    EXPECT_EQ(Read32(kRdh), 3u);
    // Head and tail are both 3 now, so even ten bytes have nowhere to go.
    dma.Inject(0, Pattern(10, 0));
    EXPECT_EQ(dma.Waiting(0), 1u) << "head reached the tail";
}

// Fetching and completing are separate steps: the frame leaves at the tail write, while the head,
// the done bit and the write-back word wait for the completion.
TEST_F(GbeDmaTest, CompletionWaitsItsTimeOrNeverComes) {
    {
        DmaPart& dma = Bind(R"({"faults": {"done_after_us": 50}})");
        Dma writeback;
        const Dma ring = SetUpTransmit(&writeback);
        const Dma a = Buffer(Pattern(64, 0));
        ring.Put(0, {a.Low(), a.High(), kLegacyLast | 64, 0});
        Write32(kTdt, 1);
        EXPECT_EQ(dma.Transmitted().size(), 1u) << "fetched at once";
        EXPECT_EQ(ring.Dword(12), 0u);
        EXPECT_EQ(Read32(kTdh), 0u);
        // One microsecond short of the 50, so the head must not have moved yet.
        Wait(49);
        EXPECT_EQ(Read32(kTdh), 0u);
        Wait(1);
        // Applies what is due by the given time, here exactly 50 microseconds after the tail
        // write.
        dma.CatchUp(machine_->Clock().MonotonicNs());
        EXPECT_EQ(ring.Dword(12), 1u);
        EXPECT_EQ(writeback.Dword(0), 1u);
        EXPECT_EQ(Read32(kTdh), 1u);
        machine::Close(fd_);
        fd_ = -1;
    }
    DmaPart& dma = Bind(R"({"faults": {"never_done": true}})");
    Dma writeback;
    const Dma ring = SetUpTransmit(&writeback);
    const Dma a = Buffer(Pattern(64, 0));
    ring.Put(0, {a.Low(), a.High(), kLegacyLast | 64, 0});
    // Zeroed first, so that the zero expected at the end does not depend on what the block held
    // when it was allocated.
    writeback.PutDword(0, 0);
    Write32(kTdt, 1);
    // A full second of virtual time, far beyond any delay used here.
    Wait(1000000);
    EXPECT_EQ(Read32(kTdh), 0u);
    EXPECT_EQ(ring.Dword(12), 0u);
    EXPECT_EQ(writeback.Dword(0), 0u);
    // The frame did go out; what is missing is the report of it.
    EXPECT_EQ(dma.Transmitted().size(), 1u);
}

// Reads memory alone after each wait, so a register read cannot be what brings the completion
// about.
TEST_F(GbeDmaTest, ADelayedCompletionLandsWhenTheClockPassesItsTimeWithoutARegisterAccess) {
    DmaPart& dma = Bind(R"({"faults": {"done_after_us": 50}})");
    Dma writeback;
    const Dma ring = SetUpTransmit(&writeback);
    const Dma a = Buffer(Pattern(64, 0));
    ring.Put(0, {a.Low(), a.High(), kLegacyLast | 64, 0});
    writeback.PutDword(0, 0);
    Write32(kTdt, 1);
    Wait(49);
    EXPECT_EQ(ring.Dword(12), 0u);
    EXPECT_EQ(writeback.Dword(0), 0u);
    // The limit is inclusive: 49 + 1 microseconds is enough for a delay of 50.
    Wait(1);
    // A program polling memory alone sees it land.
    EXPECT_EQ(ring.Dword(12), 1u);
    EXPECT_EQ(writeback.Dword(0), 1u);
    EXPECT_EQ(dma.Transmitted().size(), 1u);
}

// The options replace what software reads, not the device's own position, so the descriptor is
// still completed as usual.
TEST_F(GbeDmaTest, HeadsAndTheWritebackWordReadTheValuesGiven) {
    Bind(R"({"faults": {"tx_head": 9, "rx_head": 77, "head_writeback": "0x40"}})");
    Dma writeback;
    const Dma ring = SetUpTransmit(&writeback);
    const Dma a = Buffer(Pattern(64, 0));
    ring.Put(0, {a.Low(), a.High(), kLegacyLast | 64, 0});
    Write32(kTdt, 1);
    EXPECT_EQ(Read32(kTdh), 9u) << "out of an 8-descriptor ring";
    EXPECT_EQ(writeback.Dword(0), 0x40u);
    EXPECT_EQ(ring.Dword(12), 1u) << "the device itself goes on";
    std::vector<Dma> buffers;
    // No frame has arrived, yet the receive head reads 77 where it would otherwise be 0.
    SetUpReceive(0, 2048, kRing - 1, &buffers);
    EXPECT_EQ(Read32(kRdh), 77u);
}

// The length written back is the option's number, independent of both the frame and the buffer.
TEST_F(GbeDmaTest, AWrittenBackLengthCanExceedTheBuffer) {
    DmaPart& dma = Bind(R"({"faults": {"rx_length": 20000}})");
    // Extended format, so the length is read from d3 at byte 12 and the status from d2 at byte 8.
    Write32(kRfctl, 1u << 15);
    std::vector<Dma> buffers;
    const Dma rx = SetUpReceive(0, 2048, kRing - 1, &buffers);
    // Longer than one 2048-byte buffer, but with the forced length it still takes a single
    // descriptor.
    const std::vector<uint8_t> frame = Pattern(3000, 0);
    dma.Inject(0, frame);
    EXPECT_EQ(rx.Dword(12), 20000u);
    EXPECT_EQ(rx.Dword(8), 0x3u) << "one descriptor, done and end of packet";
    // The copy stops at the buffer's 2048 bytes, whatever length is reported.
    EXPECT_EQ(std::vector<uint8_t>(buffers[0].bytes, buffers[0].bytes + 2048),
              std::vector<uint8_t>(frame.begin(), frame.begin() + 2048));
    EXPECT_EQ(Read32(kRdh), 1u);
}

TEST_F(GbeDmaTest, UnreachableRingsAreRecordedAndADeviceResetKeepsWaitingFrames) {
    DmaPart& dma = Bind("{}");
    // A bus address the test never allocated, so the first descriptor fetch fails. The fault
    // record carries that address as its value.
    Write32(kTdbal, 0x10000000);
    Write32(kTdlen, kRing * 16);
    Write32(kTxdctl, kQueueEnable);
    Write32(kTctl, kUnitEnable);
    Write32(kTdt, 1);
    auto faults = machine_->GetRecord().OfKind("gbe_dma_fault");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].arguments, (std::vector<std::string>{"transmit", "0", "descriptor_unreachable"}));
    EXPECT_EQ(faults[0].value, 0x10000000);
    // The last valid tail in a ring of 8 is 7. This write adds one fault of its own and does not
    // repeat the first.
    Write32(kTdt, kRing);
    faults = machine_->GetRecord().OfKind("gbe_dma_fault");
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[1].arguments.back(), "tail_out_of_range");

    // Queue 1 has no ring, so the frame can only wait.
    dma.Inject(1, Pattern(10, 0));
    // CTRL bit 26 is the device reset. It clears the queue registers, but frames waiting to be
    // received belong to the simulated wire and stay.
    Write32(kCtrl, 1u << 26);
    EXPECT_EQ(Read32(kTdbal), 0u);
    EXPECT_EQ(Read32(kTdt), 0u);
    EXPECT_EQ(dma.Waiting(1), 1u);
}

// TXDCTL is not written in this test. The part reads the enable bit through the controller, so a
// value supplied by another part counts too.
TEST_F(GbeDmaTest, AnotherPartsQueueEnableCounts) {
    DmaPart& dma = Bind("{}", R"("vz121": {"queues": {"enabled": true}})");
    const Dma ring = Allocate(kRing * 16, 4096);
    const Dma a = Buffer(Pattern(64, 0));
    ring.Put(0, {a.Low(), a.High(), kLegacyLast | 64, 0});
    Write32(kTdbal, ring.Low());
    Write32(kTdbah, ring.High());
    Write32(kTdlen, kRing * 16);
    Write32(kTctl, kUnitEnable);
    // Head and tail were not programmed before this, so the fetch starts from their initial 0.
    Write32(kTdt, 1);
    EXPECT_EQ(dma.Transmitted().size(), 1u) << "bit 25 as the vz121 part answers it, never written";
}

// Queue 0's head and tail move to 0x0430 and 0x0438, and the queue counts as enabled without a
// TXDCTL write.
TEST_F(GbeDmaTest, TheVz101HeadAndTailWithoutAQueueEnable) {
    DmaPart& dma = Bind(R"({"vz101_tx_head_tail": true, "queue_enable": "always"})");
    const Dma ring = Allocate(kRing * 16, 4096);
    const Dma a = Buffer(Pattern(64, 0));
    ring.Put(0, {a.Low(), a.High(), kLegacyLast | 64, 0});
    Write32(kTdbal, ring.Low());
    Write32(kTdbah, ring.High());
    Write32(kTdlen, kRing * 16);
    Write32(kTctl, kUnitEnable);
    Write32(kTdt, 1);
    EXPECT_TRUE(dma.Transmitted().empty()) << "0x3818 is no tail here";
    // The same value at the moved offset is what starts the fetch.
    Write32(0x0438, 1);
    EXPECT_EQ(dma.Transmitted().size(), 1u);
    EXPECT_EQ(Read32(0x0430), 1u);
    EXPECT_EQ(ring.Dword(12), 1u);
}

// The first description must load without complaint: with two queues, loopback queue 1 is the
// highest index allowed.
TEST(GbeDmaDescription, LoadsFromADescriptionAndRefusesBadOptions) {
    sim::LoadDescription(sim::Reset(), sim_gbe_test::GbeDescription(R"({"dma": {"queues": 2,
        "queue_enable": "always", "loopback_queue": 1, "faults": {"done_after_us": 5}}})"));
    // Several values sit just past a limit: 0 and 17 queues around the range 1 to 16, loopback
    // queue 2 where the queues are 0 and 1. The last row has two parts claiming the same transmit
    // head.
    const struct {
        const char* options;
        const char* message;
    } refused[] = {
        {R"({"dma": {"queues": 0}})", "1 to 16"},
        {R"({"dma": {"queues": 17}})", "queues"},
        {R"({"dma": {"queues": 2, "loopback_queue": 2}})", "loopback_queue"},
        {R"({"dma": {"queue_enable": "sometimes"}})", "queue_control"},
        {R"({"dma": {"rss_type": 16}})", "rss_type"},
        {R"({"dma": {"faults": {"never_done": true, "done_after_us": 1}}})", "excludes"},
        {R"({"dma": {"faults": {"rx_length": 65536}}})", "rx_length"},
        {R"({"dma": {"faults": {"late": 1}}})", "late"},
        {R"({"dma": {}, "vz10x": {"tx_descriptor": {"head": 0}}})", "another part"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.options);
        sim_adapters_test::ExpectRefused(sim_gbe_test::GbeDescription(c.options), c.message);
    }
}

}  // namespace
