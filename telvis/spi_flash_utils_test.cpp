/*
 * Checks the SPI flash library's cycle engine, access checks, base address search and cached
 * queries against a small register-level controller. Library calls go through the machine's mapped
 * registers to the fake, which logs each access, keeps the register bytes and runs a cycle on its
 * own flash array when the go bit is written. Tests steer it through its public fields, then
 * compare the status, the cycles, the log or the flash. Much of the library's state is global, so
 * Ready fills in the base, the flags and the total size before a test calls the engine directly.
 */
#include "telvis/spi_flash_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/product_ids.h"
#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "telvis/pci_mmio_utils.h"
#include "telvis/spi_flash_utils_test_support.h"
#include "telvis/telvis_test_support.h"

namespace {

using telvis_test::HasErrorLine;

using spi_flash_test::Printed;

constexpr uint64_t kBase = 0xFED1F000;
constexpr uint32_t kFlashSize = 4 * 1024 * 1024;

// A controller of our own, as small as the engine needs: each go completes
// at once (or never, or with an error), every access is logged, and a status
// read while stuck moves the clock on by a millisecond.
class FakeSpi : public sim::RegisterBlock {
public:
    struct Access {
        bool write;
        uint64_t offset;
        unsigned width;
        uint64_t value;
    };
    struct Cycle {
        uint32_t type;
        uint32_t address;
        uint32_t count;
        bool operator==(const Cycle&) const = default;
    };

    explicit FakeSpi(sim::Machine& machine) : flash(kFlashSize, 0xFF), machine_(machine) {}

    uint64_t Read(uint64_t offset, unsigned width) override {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value |= uint64_t{Byte(offset + i)} << (8 * i);
        // A read that overlaps the status bytes 4 and 5 moves the clock while the controller is
        // stuck, so a polling loop runs into its time limit instead of spinning for ever.
        if (offset <= 5 && offset + width > 4 && (stuckBusy || neverDone)) machine_.Clock().AdvanceMs(1);
        log.push_back({false, offset, width, value});
        return value;
    }
    // Bytes are handled in ascending order and the cycle starts after the loop, so a write that
    // sets go together with the count in byte 7 runs with the new count.
    void Write(uint64_t offset, unsigned width, uint64_t value) override {
        log.push_back({true, offset, width, value});
        bool go = false;
        for (unsigned i = 0; i < width; ++i) {
            const uint64_t at = offset + i;
            const auto b = static_cast<uint8_t>(value >> (8 * i));
            if (at == 4) {
                clearable &= ~(b & 0x7u);
            } else if (at == 5) {
            } else if (at == 6) {
                go = (b & 1) != 0;
                // The go bit is not stored, so a later read shows 0 there, as the register
                // sequence test expects.
                uint8_t stored = b & 0xFE;
                const uint32_t type = stored >> 1 & 0xF;
                // Swaps the erase type as it is stored, so both the library's read-back and the
                // cycle itself see the other type.
                if (eraseReadBack && (type == 3 || type == 4)) stored = static_cast<uint8_t>(*eraseReadBack << 1);
                regs[6] = stored;
            } else if (at < regs.size()) {
                regs[at] = b;
            }
        }
        if (go) Go();
    }

    uint32_t Dword(uint32_t offset) const {
        uint32_t v = 0;
        std::memcpy(&v, &regs[offset], 4);
        return v;
    }
    // Goes round Write: nothing is logged, no status bit is cleared and no cycle starts, so a test
    // can prepare registers without disturbing what it later checks.
    void SetDword(uint32_t offset, uint32_t value) { std::memcpy(&regs[offset], &value, 4); }
    void ClearLog() { log.clear(); }
    bool Touched() const { return !log.empty(); }

    std::vector<uint8_t> flash;
    std::array<uint8_t, 3> jedec = {0xEF, 0x40, 0x16};  // bytes as delivered
    std::array<uint8_t, 3> jedec2 = {0xEF, 0x40, 0x16};
    uint32_t secondAt = 0;  // where the second component starts (0: one)
    // Status bits that a register write does not change. The low three are masked out on reading
    // because they belong to clearable.
    uint16_t fixedStatus = 0;
    bool stuckBusy = false;
    bool neverDone = false;
    // Number of the cycle to fail, counted from 1, with 0 for none. The count is the length of
    // cycles, so clearing that list starts it again.
    unsigned accessErrorAt = 0;
    unsigned cycleErrorAt = 0;
    std::optional<uint32_t> eraseReadBack;
    std::vector<Cycle> cycles;
    std::vector<Access> log;

private:
    uint8_t Byte(uint64_t at) const {
        if (at == 4) return static_cast<uint8_t>((fixedStatus & 0xF8) | clearable | (stuckBusy ? 0x20 : 0));
        if (at == 5) return static_cast<uint8_t>(fixedStatus >> 8);
        return at < regs.size() ? regs[at] : 0;
    }
    void Go() {
        const unsigned n = static_cast<unsigned>(cycles.size()) + 1;
        const uint32_t type = regs[6] >> 1 & 0xF;
        const uint32_t address = Dword(0x08) & 0x07FFFFFF;
        // The six-bit field holds the count less one: 7 means 8 bytes and 0x3F the full 64-byte
        // window.
        const uint32_t count = (regs[7] & 0x3F) + 1u;
        cycles.push_back({type, address, count});
        if (neverDone) return;
        clearable = 1;
        if (n == accessErrorAt) clearable |= 4;
        if (n == cycleErrorAt) clearable |= 2;
        // Done is raised along with the error bit, and a failed cycle leaves flash and window
        // unchanged.
        if (clearable != 1) return;
        uint8_t* window = &regs[0x10];
        if (type == 0) {
            for (uint32_t i = 0; i < count; ++i) window[i] = flash.at(address + i);
        } else if (type == 2) {
            // The AND lets a write turn 1 into 0 but not back, as flash does, so a test has to
            // start from 0xFF. at() throws if a cycle leaves the 4 MiB array.
            for (uint32_t i = 0; i < count; ++i) flash.at(address + i) &= window[i];
        } else if (type == 3 || type == 4) {
            // An erase covers the whole block that holds the address: type 3 at 0x3010 would clear
            // 0x3000 to 0x3FFF, and the count plays no part.
            const uint32_t block = type == 3 ? 0x1000 : 0x10000;
            std::fill_n(flash.begin() + (address & ~(block - 1)), block, 0xFF);
        } else if (type == 6) {
            const auto& id = secondAt != 0 && address >= secondAt ? jedec2 : jedec;
            std::fill_n(window, 64, 0);
            std::copy(id.begin(), id.end(), window);
        }
    }

    sim::Machine& machine_;
    std::array<uint8_t, 0x100> regs{};
    // Bit 0 is done, bit 1 a cycle error, bit 2 an access error. They stay set until they are
    // written back as 1 or another cycle finishes.
    uint8_t clearable = 0;
};

// Packs page numbers, not addresses: Region(0x100, 0x1FF) is 0x01FF0100 and covers 0x100000 to
// 0x1FFFFF, the limit page included.
constexpr uint32_t Region(uint32_t base, uint32_t limit) {
    return limit << 16 | base;
}
constexpr uint32_t kUnused = 0x00007FFF;

class SpiTest : public spi_flash_test::SpiFlashTest {
protected:
    void SetUp() override {
        SpiFlashTest::SetUp();
        m_.AddRegisterBlock(kBase, 0x1000, spi_);
    }

    // A controller in use: type-14 chipset, the descriptor valid, hardware sequencing on.
    void Ready(uint32_t total = kFlashSize) {
        Host();
        Family(14);
        // Finding and scanning the controller would normally fill these globals; setting them here
        // lets a test enter the library at the engine.
        g_RegisterBase = kBase;
        g_UseHwSequencing = 1;
        g_DescriptorValid = 1;
        g_TotalFlashMemorySize = total;
        spi_->fixedStatus = 0x4000;
    }
    // Descriptor 0 to 0xFFF, QARN 0x1000 to 0xFFFFF, BIOS 0x100000 to 0x1FFFFF.
    void Regions() {
        spi_->SetDword(0x54, Region(0, 0));
        spi_->SetDword(0x58, Region(0x100, 0x1FF));
        spi_->SetDword(0x5C, Region(1, 0xFF));
        for (uint32_t i = 3; i < 16; ++i) spi_->SetDword(0x54 + 4 * i, kUnused);
        // The registers of regions 12 to 15 lie at 0x84 to 0x90, the same addresses as protected
        // ranges 0 to 3. This loop has to come second, so that the ranges end up as 0 and not as
        // kUnused.
        for (uint32_t i = 0; i < 5; ++i) spi_->SetDword(0x84 + 4 * i, 0);
        // One read bit per region in the low byte and one write bit in the high byte: clearing bit
        // 2 (0xFFFB) denies reading QARN, region 2, and clearing bit 10 (0xFBFF) denies writing
        // it.
        spi_->SetDword(0x50, 0xFFFF);
    }

    std::shared_ptr<FakeSpi> spi_ = std::make_shared<FakeSpi>(m_);
};

// ---- the engine -------------------------------------------------------------------

struct CycleCase {
    const char* name;
    uint32_t type;
    uint32_t address;
    uint32_t length;
    std::vector<FakeSpi::Cycle> cycles;
};

TEST_F(SpiTest, CyclesSplitAtTheirBoundaries) {
    // A cycle carries at most 64 bytes, and the first one stops at the boundary. The write from
    // 0xF0 takes 16 bytes up to 0x100, four full cycles up to 0x200 and then the last 28: 16 + 256
    // + 28 = 300. The identifier read asks for 4 bytes and runs a cycle of 5.
    const std::vector<CycleCase> cases = {
        {"read across 8 KB", SPI_OP_READ, 0x1FC0, 126, {{0, 0x1FC0, 64}, {0, 0x2000, 62}}},
        {"read from 0xFF0", SPI_OP_READ, 0xFF0, 100, {{0, 0xFF0, 16}, {0, 0x1000, 64}, {0, 0x1040, 20}}},
        {"write of 300",
         SPI_OP_WRITE,
         0xF0,
         300,
         {{2, 0xF0, 16}, {2, 0x100, 64}, {2, 0x140, 64}, {2, 0x180, 64}, {2, 0x1C0, 64}, {2, 0x200, 28}}},
        {"4-KB erase", SPI_OP_ERASE, 0x3000, 0x1000, {{3, 0x3000, 1}}},
        {"read identifier", SPI_OP_READ_ID, 0, 4, {{6, 0, 5}}},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ready();
        spi_->cycles.clear();
        // Multiplying by 7 gives neighbouring bytes different values, so data shifted by a byte or
        // taken from the cycle next to it would show.
        for (uint32_t i = 0; i < kFlashSize / 2; ++i) spi_->flash[i] = static_cast<uint8_t>(i * 7 + 3);
        std::vector<uint8_t> buffer(c.length + 16, 0xA5);
        for (uint32_t i = 0; i < c.length && c.type == SPI_OP_WRITE; ++i) buffer[i] = static_cast<uint8_t>(i);
        for (uint32_t i = 0; i < 0x4000 && c.type == SPI_OP_WRITE; ++i) spi_->flash[i] = 0xFF;
        const std::vector<uint8_t> before = spi_->flash;
        EXPECT_EQ(HwSeqExecute(c.address, buffer.data(), c.length, c.type, 0, 0), 0u);
        EXPECT_EQ(spi_->cycles, c.cycles);
        if (c.type == SPI_OP_READ) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.length, before.begin() + c.address));
            EXPECT_TRUE(std::all_of(buffer.begin() + c.length, buffer.end(), [](uint8_t b) { return b == 0xA5; }));
        }
        if (c.type == SPI_OP_WRITE) {
            for (uint32_t i = 0; i < c.length; ++i) ASSERT_EQ(spi_->flash[c.address + i], static_cast<uint8_t>(i));
        }
    }
}

TEST_F(SpiTest, WriteProgressLines) {
    Ready();
    std::vector<uint8_t> data(300, 0);
    const std::string out = Printed([&] { EXPECT_EQ(HwSeqExecute(0xF0, data.data(), 300, SPI_OP_WRITE, 1, 0), 0u); });
    // Each line gives the address reached and the rounded share: after two cycles 16 + 64 = 80 of
    // 300 bytes is 26.7, printed as 27. The last address is 0xF0 + 300 = 0x21C. The sizes show 0KB
    // because 300 bytes are less than 1 KB.
    EXPECT_EQ(out,
              "- Programming Flash [0x0000100]     0KB of     0KB -   5 percent complete.\r"
              "- Programming Flash [0x0000140]     0KB of     0KB -  27 percent complete.\r"
              "- Programming Flash [0x0000180]     0KB of     0KB -  48 percent complete.\r"
              "- Programming Flash [0x00001C0]     0KB of     0KB -  69 percent complete.\r"
              "- Programming Flash [0x0000200]     0KB of     0KB -  91 percent complete.\r"
              "- Programming Flash [0x000021C]     0KB of     0KB - 100 percent complete.\r");
}

TEST_F(SpiTest, ReadProgressPrintsOnlyRisingPercentages) {
    Ready();
    std::vector<uint8_t> data(0x2000);
    const std::string out = Printed([&] { EXPECT_EQ(HwSeqExecute(0, data.data(), 0x2000, SPI_OP_READ, 1, 1), 0u); });
    EXPECT_EQ(out.find("- Verifying Flash [0x0000040]     0KB of     8KB -   1 percent complete.\r"), 0u) << out;
    EXPECT_NE(out.find("- Verifying Flash [0x0002000]     8KB of     8KB - 100 percent complete.\r"),
              std::string::npos);
    // 8 KiB takes 128 cycles of 64 bytes but there are fewer lines, since a cycle that does not
    // raise the percentage prints nothing.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 101);  // 0 to 100
}

TEST_F(SpiTest, OneReadCycleRegisterSequence) {
    Ready();
    uint8_t data[8] = {};
    ASSERT_EQ(HwSeqExecute(0x1234, data, 8, SPI_OP_READ, 0, 0), 0u);
    // Each step depends on those before it: old status bits are cleared so they cannot pass for
    // the new result, count, type and address are in place before go, and the errors are looked at
    // before the window is read. In 0x07004000 the top byte 7 is the count of 8 less one.
    std::vector<FakeSpi::Access> expected = {
        {false, 0x04, 4, 0x4000},      // wait while in progress
        {false, 0x04, 4, 0x4000},      // clear: read, write the low bits, read
        {true, 0x04, 4, 0},            //
        {false, 0x04, 4, 0x4000},      //
        {false, 0x04, 4, 0x4000},      // control: read-modify-write
        {true, 0x04, 4, 0x07004000},   // count 8 - 1, cycle type 0
        {false, 0x08, 4, 0},           // address: read-modify-write
        {true, 0x08, 4, 0x1234},       //
        {false, 0x06, 1, 0x00},        // go
        {true, 0x06, 1, 0x01},         //
        {false, 0x04, 4, 0x07004001},  // wait for done
        {false, 0x04, 4, 0x07004001},  // access error?
        {false, 0x04, 4, 0x07004001},  // cycle error?
        {false, 0x10, 4, 0xFFFFFFFF},  // the data window
        {false, 0x14, 4, 0xFFFFFFFF},  //
        {false, 0x04, 4, 0x07004001},  // clear again
        {true, 0x04, 4, 0x1},          //
        {false, 0x04, 4, 0x4000},      //
    };
    // The 4-byte write of the status puts the control half back as 0.
    ASSERT_EQ(spi_->log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(spi_->log[i].write, expected[i].write);
        EXPECT_EQ(spi_->log[i].offset, expected[i].offset);
        EXPECT_EQ(spi_->log[i].width, expected[i].width);
        EXPECT_EQ(spi_->log[i].value, expected[i].value);
    }
}

TEST_F(SpiTest, ReadIdentifierDeliversTheKey) {
    Ready();
    spi_->jedec = {0xC2, 0x20, 0x18};
    uint8_t key[4] = {};
    ASSERT_EQ(ReadDeviceId(0, key), 0u);
    // The bytes come out in reverse with 0xE0 on top, so the key read as a little-endian dword is
    // 0xE0C22018, the form the device records keep.
    EXPECT_EQ(key[0], 0x18);
    EXPECT_EQ(key[1], 0x20);
    EXPECT_EQ(key[2], 0xC2);
    EXPECT_EQ(key[3], 0xE0);
    // The writes that clear the status also go to offset 4, but with an upper half of 0, so the
    // first write with a non-zero upper half is the one that sets up the cycle.
    const auto control = std::find_if(spi_->log.begin(), spi_->log.end(), [](const FakeSpi::Access& a) {
        return a.write && a.offset == 0x04 && (a.value >> 16) != 0;
    });
    ASSERT_NE(control, spi_->log.end());
    EXPECT_EQ(control->value >> 16, 0x0400u | 6u << 1);  // byte count field 4, cycle type 6
}

TEST_F(SpiTest, EraseStepsFollowTheTypeReadBack) {
    Ready();
    spi_->eraseReadBack = SPI_CYCLE_ERASE_64K;
    // The step follows the type the register shows after the write. With 64 KiB reported, 0x20000
    // bytes take two cycles; 4 KiB steps would have taken 32.
    EXPECT_EQ(HwSeqExecute(0x20000, nullptr, 0x20000, SPI_OP_ERASE, 0, 0), 0u);
    EXPECT_EQ(spi_->cycles, (std::vector<FakeSpi::Cycle>{{4, 0x20000, 1}, {4, 0x30000, 1}}));
    // A step past what remains ends the operation.
    spi_->cycles.clear();
    EXPECT_EQ(HwSeqExecute(0x40000, nullptr, 0x1000, SPI_OP_ERASE, 0, 0), 0u);
    EXPECT_EQ(spi_->cycles, (std::vector<FakeSpi::Cycle>{{4, 0x40000, 1}}));
    spi_->cycles.clear();
    spi_->eraseReadBack = 7;
    EXPECT_EQ(HwSeqExecute(0x40000, nullptr, 0x1000, SPI_OP_ERASE, 0, 0), SPI_STATUS_ERASE_TYPE);
    EXPECT_TRUE(spi_->cycles.empty());
}

TEST_F(SpiTest, CycleErrors) {
    Ready();
    uint8_t data[128] = {};
    spi_->accessErrorAt = 2;
    EXPECT_EQ(HwSeqExecute(0, data, 128, SPI_OP_READ, 0, 0), SPI_STATUS_ACCESS_ERROR);
    EXPECT_EQ(spi_->cycles.size(), 2u);
    spi_->accessErrorAt = 0;
    spi_->cycles.clear();
    spi_->cycleErrorAt = 1;
    EXPECT_EQ(HwSeqExecute(0, data, 128, SPI_OP_READ, 0, 0), SPI_STATUS_CYCLE_ERROR);
    // The next operation clears the bits first.
    spi_->cycleErrorAt = 0;
    spi_->cycles.clear();
    EXPECT_EQ(HwSeqExecute(0, data, 128, SPI_OP_READ, 0, 0), 0u);
}

TEST_F(SpiTest, StuckControllerTimesOut) {
    Ready();
    uint8_t data[4] = {};
    for (const int verbose : {0, 1}) {
        SCOPED_TRACE(verbose);
        SetVerbose(verbose);
        spi_->stuckBusy = true;
        const uint64_t start = m_.Clock().MonotonicNs();
        // A busy controller fails the wait before go; neverDone, further down, fails the wait
        // after it. The status is the same, and the verbose message tells them apart.
        std::string out = Printed([&] { EXPECT_EQ(HwSeqExecute(0, data, 4, SPI_OP_READ, 0, 0), SPI_STATUS_TIMEOUT); });
        EXPECT_GT(m_.Clock().MonotonicNs() - start, 20'000'000'000ull);
        EXPECT_EQ(out, verbose ? "\nTime out waiting for hardware to become available!\n" : "");
        // Reset first, or the wait before go would time out again and the second wait would not be
        // reached.
        spi_->stuckBusy = false;
        spi_->neverDone = true;
        out = Printed([&] { EXPECT_EQ(HwSeqExecute(0, data, 4, SPI_OP_READ, 0, 0), SPI_STATUS_TIMEOUT); });
        EXPECT_EQ(out, verbose ? "\nTime out waiting for hardware to complete operation!\n" : "");
        spi_->neverDone = false;
    }
}

// ---- access checks, read and erase -------------------------------------------------------

constexpr const char* kHint1 =
    "Please assert Flash Descriptor Override Strap (GPIO33) to low, Power Cycle and Retry.\n";

TEST_F(SpiTest, AccessChecks) {
    struct Case {
        const char* name;
        uint32_t address;
        uint32_t length;
        int write;
        // Page numbers laid out as in a region register, plus a flag per direction: 0x80110011
        // protects page 0x11 against writing with bit 31, 0x00118011 against reading with bit 15.
        uint32_t protectedRange;  // PR0
        uint32_t permissions;
        int descriptorValid;
        uint32_t expected;
        size_t hints;
    };
    // A range that touches a protected page in part is refused: 0x1000 bytes from 0x10800 end at
    // 0x117FF, inside page 0x11. The BIOS range passes even with no permission bit set, and so
    // does QARN when the descriptor is invalid.
    const std::vector<Case> cases = {
        {"write over a protected second page", 0x10000, 0x3000, 1, 0x80110011, 0xFFFF, 1, 316, 2},
        {"read there", 0x10000, 0x3000, 0, 0x80110011, 0xFFFF, 1, 0, 0},
        {"read-protected", 0x10000, 0x3000, 0, 0x00118011, 0xFFFF, 1, 316, 2},
        {"unaligned range, last page protected", 0x10800, 0x1000, 1, 0x80110011, 0xFFFF, 1, 316, 1},
        {"BIOS only", 0x100000, 0x2000, 1, 0, 0, 1, 0, 0},
        {"QARN without permission", 0x2000, 0x10, 0, 0, 0xFFFB, 1, 1, 0},
        {"QARN without write permission", 0x2000, 0x10, 1, 0, 0xFBFF, 1, 1, 0},
        {"descriptor invalid", 0x2000, 0x10, 0, 0, 0, 0, 0, 0},
        {"outside every region", 0x300000, 0x10, 0, 0, 0xFFFF, 1, 1, 0},
    };
    Ready();
    SetVerbose(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the region, range and permission registers, so nothing from the case before
        // remains; the case's own values must follow it.
        Regions();
        spi_->SetDword(0x84, c.protectedRange);
        spi_->SetDword(0x50, c.permissions);
        g_DescriptorValid = c.descriptorValid;
        uint32_t status = 99;
        const std::string out = Printed([&] { status = SpiCheckAccess(c.address, c.length, c.write, 1); });
        EXPECT_EQ(status, c.expected);
        size_t hints = 0;
        for (size_t at = out.find(kHint1); at != std::string::npos; at = out.find(kHint1, at + 1)) ++hints;
        EXPECT_EQ(hints, c.hints) << out;
        if (c.hints != 0) {
            EXPECT_NE(out.find(std::string(kHint1) + "If Protected Range Registers (memory address: SPIBAR + 74h -> "
                                                     "8Fh) are still set, contact the BIOS vendor.\n"),
                      std::string::npos);
        }
    }
}

TEST_F(SpiTest, ReadStatuses) {
    Ready();
    Regions();
    uint8_t data[0x200] = {};
    EXPECT_EQ(SpiRead(0x300000, data, 0x10, 0, 0, 1), SPI_STATUS_NO_READ_ACCESS);
    EXPECT_EQ(SpiRead(kFlashSize - 0x10, data, 0x20, 0, 0, 1), SPI_STATUS_READ_PAST_END);
    // 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits; the read must be refused all the same.
    EXPECT_EQ(SpiRead(0xFFFFFF00, data, 0x200, 0, 0, 1), SPI_STATUS_READ_PAST_END);
    spi_->SetDword(0x84, 0x00018001);
    EXPECT_EQ(SpiRead(0x1000, data, 0x10, 0, 0, 1), SPI_STATUS_PROTECTED_RANGE);
    spi_->SetDword(0x84, 0);
    g_UseHwSequencing = 0;
    EXPECT_EQ(SpiRead(0x1000, data, 0x10, 0, 0, 1), SPI_STATUS_NO_HW_SEQ);
    g_UseHwSequencing = 1;
    spi_->cycleErrorAt = static_cast<unsigned>(spi_->cycles.size()) + 1;
    EXPECT_EQ(SpiRead(0x1000, data, 0x10, 0, 0, 1), SPI_STATUS_HW_SEQ_FAILED);
    spi_->cycleErrorAt = 0;
    spi_->flash[0x1000] = 0x5A;
    EXPECT_EQ(SpiRead(0x1000, data, 0x10, 0, 0, 1), 0u);
    EXPECT_EQ(data[0], 0x5A);

    // A check that cannot read the controller's registers stops the read
    // with its own status, and no cycle runs.
    const size_t cycles = spi_->cycles.size();
    const uint64_t base = g_RegisterBase;
    g_RegisterBase = 0x7FF00000;  // nothing answers there
    const uint32_t failed = SpiRead(0x1000, data, 0x10, 0, 0, 1);
    g_RegisterBase = base;
    EXPECT_EQ(failed, 0xC86A8005u);  // the library's "Memory Map Address Not Mapped", passed on
    EXPECT_EQ(spi_->cycles.size(), cycles);
}

TEST_F(SpiTest, UnlistedChipsetReadsNoRegionPast15) {
    Lpc(0x0FFF);  // in no row: region count 255
    g_RegisterBase = kBase;
    Regions();
    EXPECT_EQ(SpiCheckAccess(0x2000, 0x10, 0, 1), 0u);
    uint64_t highest = 0;
    // A count of 255 taken literally would read up to 0x54 + 4 * 254 = 0x44C, which the log would
    // show as its highest offset.
    for (const FakeSpi::Access& a : spi_->log) highest = std::max(highest, a.offset);
    EXPECT_EQ(highest, 0x94u);  // protected range 4; region 15 is at 0x90
}

TEST_F(SpiTest, EraseWithoutABlockSizeRunsNoCycle) {
    Ready();
    Regions();
    // The record has a size but no erase block size. No address can be aligned to that, so the
    // erase is refused, without the line that names a misaligned address.
    g_NumInstalledDevices = 1;
    g_InstalledDevices[0].size = kFlashSize;
    std::string out = Printed([&] { EXPECT_EQ(SpiEraseBlock(0x2000), SPI_STATUS_ERASE_MISALIGNED); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(spi_->cycles.empty());
    g_InstalledDevices[0].eraseBlockSize = 0x1000;
    out = Printed([&] { EXPECT_EQ(SpiEraseBlock(0x1010), SPI_STATUS_ERASE_MISALIGNED); });
    EXPECT_EQ(out, "\nError 333: The address 0x00001010 of the block to erase is not aligned correctly.\n");
    EXPECT_EQ(SpiEraseBlock(kFlashSize), SPI_STATUS_ERASE_PAST_END);
    EXPECT_EQ(SpiEraseBlock(0x2000), 0u);
    EXPECT_EQ(spi_->cycles, (std::vector<FakeSpi::Cycle>{{3, 0x2000, 1}}));
    spi_->SetDword(0x50, 0xFBFF);
    EXPECT_EQ(SpiEraseBlock(0x2000), SPI_STATUS_NO_ERASE_ACCESS);
}

// ---- base address ---------------------------------------------------------------------------

class SpiBaseTest : public SpiTest {
protected:
    std::shared_ptr<sim::PciFunction> Spi(uint32_t base) {
        auto f = sim::InstallPciFunction(m_, {.bus = 0, .device = 31, .function = 5}, CORVA_PCI_VENDOR_ID,
                                         product_ids::SPI_CONTROLLER_DEVICE_IDS[0]);
        f->SetDword(0x10, base);
        return f;
    }
};

TEST_F(SpiBaseTest, ServerChipsetReadsFunction5) {
    Host();
    Family(16);
    Spi(0xFED1F004);
    uint32_t base = 0;
    EXPECT_EQ(RetrieveSpiAddress(&base), 0u);
    EXPECT_EQ(base, 0xFED1F004u);  // the low bits kept
    // 0 is an unset base, and all ones is what a read of an absent PCI function gives, so both
    // count as a failed access.
    for (const uint32_t bad : {0u, 0xFFFFFFFFu}) {
        Spi(bad);
        EXPECT_EQ(RetrieveSpiAddress(&base), SPI_STATUS_PCI_ACCESS);
    }
}

TEST_F(SpiBaseTest, ConfigurationAreaByBusCountField) {
    struct Case {
        uint64_t area;
        uint8_t field;
        uint64_t junk;  // bits under the field's mask
    };
    Family(14);
    Host();
    Spi(0xFED1F000);
    // A larger field means a smaller area and more valid base bits: multiples of 256, 128 and 64
    // MiB. 0x1C8000000 is an odd multiple of 128 MiB and 0x84000000 an odd multiple of 64 MiB, so
    // too coarse a mask would cut off part of the base, while too fine a mask would let the junk
    // through.
    for (const Case& c :
         {Case{0x2'E0000000, 0, 0x0FF00000}, Case{0x1'C8000000, 1, 0x07F00000}, Case{0x0'84000000, 2, 0x03F00000}}) {
        SCOPED_TRACE(c.field);
        sim::SetPciConfigArea(m_, {.base = c.area, .busCountField = c.field, .registerBits = c.junk});
        uint32_t base = 0;
        EXPECT_EQ(RetrieveSpiAddress(&base), 0u);
        EXPECT_EQ(base, 0xFED1F000u);
    }
}

TEST_F(SpiBaseTest, ReservedFieldAndBadBases) {
    Family(14);
    Host();
    auto spi = Spi(0xFED1F000);
    sim::SetPciConfigArea(m_, {.base = 0xE0000000, .busCountField = 3});
    uint32_t base = 0;
    EXPECT_EQ(RetrieveSpiAddress(&base), SPI_STATUS_PCI_ACCESS);
    sim::SetPciConfigArea(m_, {.base = 0xE0000000, .busCountField = 0});
    for (const uint32_t bad : {0u, 0xFFFFFFFFu}) {
        spi->SetDword(0x10, bad);
        EXPECT_EQ(RetrieveSpiAddress(&base), SPI_STATUS_PCI_ACCESS);
    }
}

TEST_F(SpiBaseTest, WorkstationPath) {
    Lpc(product_ids::WQM_1SWS_LPC_ID_0);
    auto bridge = sim::InstallPciFunction(m_, {.bus = 0, .device = 8, .function = 2}, CORVA_PCI_VENDOR_ID, 0x0200);
    // Bits 8 to 15 give the bus, 0x7F, on which the 29.1 function below is found.
    bridge->SetDword(0xCC, 0x7F00);
    auto window = sim::InstallPciFunction(m_, {.bus = 0x7F, .device = 29, .function = 1}, CORVA_PCI_VENDOR_ID, 0x0201);
    // The low 26 bits are filled to show that they are dropped; what remains, 0x80000000, is where
    // the configuration area is placed.
    window->SetDword(0xC0, 0x80000000 | 0x03FFFFFF);
    auto spi = Spi(0xFED1F000);
    sim::SetPciConfigArea(m_, {.base = 0x80000000});
    uint32_t base = 0;
    EXPECT_EQ(RetrieveSpiAddress(&base), 0u);
    EXPECT_EQ(base, 0xFED1F000u);

    // A base of 0 is no failure here, but nothing scans and nothing reaches a register.
    spi->SetDword(0x10, 0);
    base = 1;
    EXPECT_EQ(RetrieveSpiAddress(&base), 0u);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(InitializeSpiFlashUsage(), 0u);
    EXPECT_EQ(gSpiInit, 0);
    uint32_t size = 0;
    const std::string out = Printed([&] { EXPECT_EQ(SpiGetRegionLocation(SPI_REGION_GBE, &base, &size, 1), 328u); });
    EXPECT_TRUE(HasErrorLine(out, 328)) << out;
    uint32_t boundary = 7, first = 7;
    EXPECT_EQ(ScanForInstalledDevices(0, &boundary, &first, 16), 0u);
    EXPECT_EQ(boundary, 0u);
    EXPECT_EQ(first, 0u);
    uint8_t data[4];
    EXPECT_EQ(SpiRead(0, data, 4, 0, 0, 1), SPI_STATUS_PCI_ACCESS);
    EXPECT_EQ(SpiEraseBlock(0), SPI_STATUS_PCI_ACCESS);
    EXPECT_EQ(HwSeqExecute(0, data, 4, SPI_OP_READ, 0, 0), SPI_STATUS_PCI_ACCESS);
    int saf = 0;
    EXPECT_EQ(GetSpiAccessMode(&saf), SPI_STATUS_PCI_ACCESS);
    EXPECT_FALSE(spi_->Touched());

    // A window that cannot be read gives base 0.
    sim::RemovePciConfigArea(m_);
    base = 1;
    EXPECT_EQ(RetrieveSpiAddress(&base), 0u);
    EXPECT_EQ(base, 0u);

    // A failing B:29.1 read is returned; a failing 0:8.2 read gives base 0.
    sim::RemovePciFunction(m_, {.bus = 0x7F, .device = 29, .function = 1});
    EXPECT_NE(RetrieveSpiAddress(&base), 0u);
    sim::RemovePciFunction(m_, {.bus = 0, .device = 8, .function = 2});
    base = 1;
    EXPECT_EQ(RetrieveSpiAddress(&base), 0u);
    EXPECT_EQ(base, 0u);
}

TEST_F(SpiBaseTest, HighEndDesktopNeedsTheProcessorSignature) {
    Lpc(product_ids::WQM_HEDT_LPC_ID);
    Host();
    auto bridge = sim::InstallPciFunction(m_, {.bus = 0, .device = 8, .function = 2}, CORVA_PCI_VENDOR_ID, 0x0200);
    bridge->SetDword(0xCC, 0x0000);
    auto window = sim::InstallPciFunction(m_, {.bus = 0, .device = 29, .function = 1}, CORVA_PCI_VENDOR_ID, 0x0201);
    window->SetDword(0xC0, 0xC0000000);
    Spi(0xFED1F000);
    // The host bridge shows a reserved field: only the workstation path finds the base.
    sim::SetPciConfigArea(m_, {.base = 0xC0000000, .busCountField = 3});
    uint32_t base = 0;
    // Without the matching processor signature the general path is taken, and it stops at the
    // reserved field.
    EXPECT_EQ(RetrieveSpiAddress(&base), SPI_STATUS_PCI_ACCESS);
    // Leaf 0 reports 1 as the highest leaf, so leaf 1 may be asked. The low four bits of leaf 1
    // are the stepping, 7 here, which must not affect the match.
    m_.SetCpuid(0, 0, {1, 0, 0, 0});
    m_.SetCpuid(1, 0, {WQM_HEDT_CPU_SIGNATURE << 4 | 0x7, 0, 0, 0});
    EXPECT_EQ(RetrieveSpiAddress(&base), 0u);
    EXPECT_EQ(base, 0xFED1F000u);
}

TEST_F(SpiTest, AccessModeAndLockDownAreReadOnce) {
    Ready();
    spi_->fixedStatus = 0x8080;  // SAF, locked down
    // No base and nothing remembered yet: the answer is unknown, -1, and it is not kept, since the
    // call with a base below succeeds.
    EXPECT_EQ(IsBiosFlashLockedDown(0), -1);
    EXPECT_EQ(IsGbeFlashLockedDown(0), -1);
    EXPECT_EQ(IsBiosFlashLockedDown(static_cast<uint32_t>(kBase)), 1);
    int saf = 0;
    EXPECT_EQ(GetSpiAccessMode(&saf), 0u);
    EXPECT_EQ(saf, 1);
    // The hardware bits now change, yet the remembered answers stay, even with a base of 0, and no
    // register is read.
    spi_->fixedStatus = 0;
    spi_->ClearLog();
    EXPECT_EQ(IsBiosFlashLockedDown(static_cast<uint32_t>(kBase)), 1);
    EXPECT_EQ(IsBiosFlashLockedDown(0), 1);
    EXPECT_EQ(GetSpiAccessMode(&saf), 0u);
    EXPECT_EQ(saf, 1);
    EXPECT_FALSE(spi_->Touched());
    EXPECT_EQ(IsGbeFlashLockedDown(static_cast<uint32_t>(kBase)), 0);  // its own memory
    EXPECT_EQ(GetSpiAccessMode(nullptr), 2u);
}

TEST_F(SpiTest, OpcodeMenu) {
    Ready();
    const std::array<uint8_t, 8> menu = {0x06, 0x03, 0x9F, 0x02, 0x20, 0x05, 0x01, 0x02};
    // Each store is four bytes wide but the step is one, so the next store overwrites the three
    // zero bytes; going upward leaves the eight opcodes side by side from 0xA8.
    for (uint32_t i = 0; i < 8; ++i) spi_->SetDword(0xA8 + i, menu[i]);
    EXPECT_EQ(GetCommandIndex(0x02), 3);
    EXPECT_EQ(GetCommandIndex(0xD8), -1);
    g_InstalledDevices[0].eraseOpcode = 0x20;
    EXPECT_EQ(IsOpMenuUsable(), 1);
    EXPECT_EQ(g_WriteIdx, 3);
    EXPECT_EQ(g_ReadIdx, 1);
    EXPECT_EQ(g_EraseIdx, 4);
    EXPECT_EQ(g_WriteStatusIdx, 6);
    g_InstalledDevices[0].eraseOpcode = 0xD8;
    // One opcode absent from the menu makes it unusable, and 0xFF marks the index that was not
    // found.
    EXPECT_EQ(IsOpMenuUsable(), 0);
    EXPECT_EQ(g_EraseIdx, 0xFF);
    spi_->fixedStatus = 0x2000;
    EXPECT_EQ(IsManufactureJmpInstalled(static_cast<uint32_t>(kBase)), 0);
    spi_->fixedStatus = 0;
    EXPECT_EQ(IsManufactureJmpInstalled(static_cast<uint32_t>(kBase)), 1);
}

}  // namespace
