/*
 * Runs the PCI and physical-memory helpers against a simulated machine and compares both their
 * results and the accesses they cause. Each test gets a fresh machine from the fixture and begins
 * in driverless mode; it then installs PCI functions, switches to mapping mode or connects the
 * simulated driver as it needs. Register blocks record each access with its width, and the
 * machine's event record holds the driver requests, so a test can tell one 32-bit access from four
 * byte accesses even when the data is the same.
 */
#include "telvis/pci_mmio_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovioctllib.h"

namespace {

using tovi_test::RecordingRegisters;

constexpr uint64_t kRegisters = 0xFED1F000;

// The machine reference is set by a member initialiser, so the simulator is reset before SetUp
// puts the library's global state back. TearDown undoes what a test may have opened, since those
// globals outlive the fixture.
class PciMmioTest : public ::testing::Test {
protected:
    void SetUp() override {
        tovi_test::ResetOsState();
        Global_DriverlessMode = TRUE;
    }
    void TearDown() override {
        if (Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
        Global_ToviDeviceFileDescriptor = -1;
        ToviDisableMapMemoryToUserSpace();
    }

    // The id is given as configuration dword 0 shows it: 0x1C001E7C is split into vendor 0x1E7C,
    // the low half, and device 0x1C00, the high half.
    std::shared_ptr<sim::PciFunction> Function(uint8_t bus, uint8_t device, uint8_t function, uint32_t id) {
        return sim::InstallPciFunction(m_, {.bus = bus, .device = device, .function = function},
                                       static_cast<uint16_t>(id), static_cast<uint16_t>(id >> 16));
    }
    void EnterMappingMode() { tovi_test::EnterMappingMode(m_); }
    void ConnectDriver() {
        Global_DriverlessMode = FALSE;
        driver_ = sim::ToviDriver::Install(m_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        // A failed ASSERT leaves just this helper; the calling test would go on without a driver.
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
    }
    // The lengths of the driver requests of `function` (copies: u64 at 32;
    // mappings: u32 at 40).
    std::vector<uint64_t> RequestLengths(unsigned function, size_t at, size_t width) const {
        std::vector<uint64_t> lengths;
        for (const sim::Event& e : m_.GetRecord().OfKind("tovi_request")) {
            // The slash keeps a request number from matching the end of a longer one, such as 5
            // within 15.
            if (!e.subject.ends_with("/" + std::to_string(function))) continue;
            uint64_t length = 0;
            // The zeroed 64-bit value lets a 4-byte field be copied into its low half on a
            // little-endian host. With width 0 nothing is copied, and the result serves only as a
            // count of the requests.
            std::memcpy(&length, e.data.data() + at, width);
            lengths.push_back(length);
        }
        return lengths;
    }

    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::ToviDriver> driver_;
};

// ---- configuration dwords --------------------------------------------------------

TEST_F(PciMmioTest, BothNamingsReachTheSameDword) {
    auto lpc = Function(0, 31, 0, 0x1C001E7C);
    auto other = Function(0, 31, 5, 0x12345678);
    other->SetDword(0x10, 0xCAFEF00D);

    uint32_t byAddress = 0, byParts = 0;
    EXPECT_EQ(ReadPCI(0x8000F800, &byAddress), 0u);
    EXPECT_EQ(ReadPciDword(0, 31, 0, 0, &byParts), 0u);
    EXPECT_EQ(byAddress, 0x1C001E7Cu);
    EXPECT_EQ(byParts, byAddress);

    uint32_t value = 0;
    EXPECT_EQ(ReadPciDword(0, 31, 5, 0x13, &value), 0u);  // rounded down to its dword
    EXPECT_EQ(value, 0xCAFEF00Du);
    // 0xFD13 holds device 31, function 5 and offset 0x13; dropping bits 1:0 leaves offset 0x10,
    // where the marker was stored.
    EXPECT_EQ(ReadPCI(0x8000FD13, &value), 0u);  // bits 1:0 ignored too
    EXPECT_EQ(value, 0xCAFEF00Du);

    EXPECT_NE(ReadPciDword(0, 30, 0, 0, &value), 0u);  // nothing there
}

TEST_F(PciMmioTest, WritesReachTheDriversFunction) {
    ConnectDriver();
    auto function = Function(2, 3, 1, 0x11111E7C);
    EXPECT_EQ(WritePciDword(2, 3, 1, 0x42, 0xA5A5A5A5), 0u);
    EXPECT_EQ(function->Dword(0x40), 0xA5A5A5A5u);
    // 0x80021944 splits into bus 2, device 3, function 1 and offset 0x44, the dword after the one
    // just written.
    EXPECT_EQ(WritePCI(0x80021944, 0x01020304), 0u);
    EXPECT_EQ(function->Dword(0x44), 0x01020304u);
}

TEST_F(PciMmioTest, ReadPciSpaceStopsAtTheFirstFailingDword) {
    auto function = Function(0, 22, 0, 0x7E701E7C);
    // Each dword holds 0x1000 plus its own byte offset, so a misplaced read shows; slot 63 must
    // hold 0x1000 + 252.
    for (uint32_t at = 0; at < 256; at += 4) function->SetDword(at, 0x1000 + at);
    std::array<uint32_t, PCI_CONFIG_DWORDS> space{};
    ASSERT_EQ(ReadPciSpace(0, 22, 0, space.data()), 0u);
    EXPECT_EQ(space[63], 0x1000u + 252);

    // Without root the config file shows 64 bytes: dword 16 is the first that fails.
    m_.SetUid(1000);
    // The fill pattern tells slots that were written from slots the loop never reached.
    space.fill(0xEEEEEEEE);
    const TOVI_STATUS status = ReadPciSpace(0, 22, 0, space.data());
    EXPECT_NE(status, 0u);
    uint32_t single = 0;
    EXPECT_EQ(ReadPciDword(0, 22, 0, 16 * 4, &single), status);
    EXPECT_EQ(space[15], 0x1000u + 60);
    EXPECT_EQ(space[16], 0u);  // the failing read leaves its 0
    EXPECT_EQ(space[17], 0xEEEEEEEEu);
}

// The host bridge's base-address register at 0:0.0 offset 0x60.
TEST_F(PciMmioTest, BusCountOfTheHostBridge) {
    EXPECT_EQ(GetPciLength(), 0u);  // no host bridge
    EXPECT_EQ(FindPciDevice(0x1E7C, 0x1234), 0u);

    auto bridge = Function(0, 0, 0, 0x2F001E7C);
    struct Case {
        uint32_t bar;
        uint32_t length;
    };
    // Of the register's bits, 0 and 2 alone change the answer: 0x2 still gives 256, and the high
    // bits of 0xE0000001 play no part.
    for (const Case c : {Case{0, 256}, Case{0x1, 64}, Case{0x4, 64}, Case{0x2, 256}, Case{0xE0000001, 64}}) {
        bridge->SetDword(PCIEXBAR_OFFSET, c.bar);
        EXPECT_EQ(GetPciLength(), c.length) << std::hex << c.bar;
    }
}

TEST_F(PciMmioTest, FindPciDeviceScansDevice0OfEachBusWithinTheBusCount) {
    auto bridge = Function(0, 0, 0, 0x2F001E7C);
    Function(5, 1, 0, 0xABCD1234);   // not device 0: never looked at
    Function(64, 0, 0, 0xABCD1234);  // beyond 64 buses
    Function(100, 0, 0, 0xABCD1234);
    Function(200, 0, 0, 0xABCD1234);

    struct Case {
        uint32_t field;
        uint32_t found;
    };
    // Fields 0 and 1 end the scan at bus 255 and 127, so the lowest match, bus 64 (0x40), is
    // found. Field 2 ends it at bus 63, one short of that match, and field 3 is refused.
    for (const Case c : {Case{0, 0x80400000}, Case{1, 0x80400000}, Case{2, 0}, Case{3, 0}}) {
        bridge->SetDword(PCIEXBAR_OFFSET, c.field << 1);
        EXPECT_EQ(FindPciDevice(0x1234, 0xABCD), c.found) << "field " << c.field;
    }
    bridge->SetDword(PCIEXBAR_OFFSET, 0);
    EXPECT_EQ(FindPciDevice(0x1E7C, 0x2F00), 0x80000000u);  // bus 0 itself
    EXPECT_EQ(FindPciDevice(0x1234, 0xABCE), 0u);

    // Field 3 answers without reading any bus.
    bridge->SetDwordReader(0, [](uint32_t stored) { return stored; });  // counts the reads
    EXPECT_EQ(FindPciDevice(0x1E7C, 0x2F00), 0x80000000u);
    EXPECT_EQ(bridge->DwordReads(0), 1u);
    bridge->SetDword(PCIEXBAR_OFFSET, 0x6);
    EXPECT_EQ(FindPciDevice(0x1E7C, 0x2F00), 0u);
    EXPECT_EQ(bridge->DwordReads(0), 1u);
}

// ---- physical memory -------------------------------------------------------------------

TEST_F(PciMmioTest, MemoryAccessesKeepTheirWidthAndStayInsideTheBuffer) {
    EnterMappingMode();
    auto registers = std::make_shared<RecordingRegisters>();
    // Each byte tells its own offset, so a copy that reads the wrong byte shows.
    for (uint64_t at = 0; at < 0x1000; ++at) registers->bytes[at] = static_cast<uint8_t>(0xA0 + at);
    m_.AddRegisterBlock(kRegisters, 0x1000, registers);
    using A = RecordingRegisters::Access;

    uint32_t value = 0;
    // The bytes at 0x10 are B0, B1, B2 and B3, so a little-endian read gives 0xB3B2B1B0.
    ASSERT_EQ(CommonMemIoRead32(kRegisters + 0x10, 1, &value), 0u);
    EXPECT_EQ(value, 0xB3B2B1B0u);
    EXPECT_EQ(registers->accesses, (std::vector<A>{{'R', 0x10, 4, 0xB3B2B1B0}}));

    registers->accesses.clear();
    std::array<uint8_t, 4> two{};
    two.fill(0x55);
    // Two bytes make no full 32-bit unit, so the whole request goes through the platform's copy,
    // which shows up as two byte accesses.
    ASSERT_EQ(CommonMemIoRead8(kRegisters + 0x30, 2, two.data()), 0u);
    EXPECT_EQ(registers->accesses, (std::vector<A>{{'R', 0x30, 1, 0xD0}, {'R', 0x31, 1, 0xD1}}));  // one 2-byte copy
    EXPECT_EQ(two, (std::array<uint8_t, 4>{0xD0, 0xD1, 0x55, 0x55}));

    // Seven bytes: one 32-bit unit and a 3-byte tail, nothing past the buffer.
    registers->accesses.clear();
    std::array<uint8_t, 8> bytes{};
    bytes.fill(0x55);
    ASSERT_EQ(CommonMemIoRead8(kRegisters + 0x20, 7, bytes.data()), 0u);
    EXPECT_EQ(
        registers->accesses,
        (std::vector<A>{{'R', 0x20, 4, 0xC3C2C1C0}, {'R', 0x24, 1, 0xC4}, {'R', 0x25, 1, 0xC5}, {'R', 0x26, 1, 0xC6}}));
    EXPECT_EQ(bytes[6], 0xC6);
    EXPECT_EQ(bytes[7], 0x55);

    registers->accesses.clear();
    uint16_t words[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    ASSERT_EQ(CommonMemIoWrite16(kRegisters + 0x40, 4, words), 0u);
    EXPECT_EQ(registers->accesses, (std::vector<A>{{'W', 0x40, 4, 0x22221111}, {'W', 0x44, 4, 0x44443333}}));
    EXPECT_EQ(Global_LinuxMemoryMapTable[0].InUse, 0u);  // unmapped again
}

// Through the driver: one mapping of the whole length, a register request
// per 32-bit unit, one copy request for what is shorter.
TEST_F(PciMmioTest, DriverRequestsOfAMemoryAccess) {
    ConnectDriver();
    m_.AddMemory(0x100000, std::vector<uint8_t>(0x1000, 0x5A));
    constexpr unsigned kMap = 25, kRead32 = 15, kWrite32 = 21, kKtoU = 49;

    struct Case {
        const char* name;
        TOVI_STATUS (*call)(uint64_t, uint32_t, void*);
        uint32_t count;
        uint64_t mapped;
        size_t units;
        std::vector<uint64_t> copies;
    };
    // For each row, mapped is the count times the element width, units is that length divided by
    // 4, and copies holds the remainder when there is one. Read8 x7 maps 7 bytes, reads one unit
    // and copies 3; a count of 0 still makes one mapping request.
    const Case cases[] = {
        {"Read32 x1", CommonMemIoRead32, 1, 4, 1, {}}, {"Read8 x2", CommonMemIoRead8, 2, 2, 0, {2}},
        {"Read16 x4", CommonMemIoRead16, 4, 8, 2, {}}, {"Read8 x7", CommonMemIoRead8, 7, 7, 1, {3}},
        {"Read8 x0", CommonMemIoRead8, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        m_.GetRecord().Clear();
        std::array<uint8_t, 16> buffer{};
        (void)c.call(0x100010, c.count, buffer.data());
        EXPECT_EQ(RequestLengths(kMap, 40, 4), std::vector<uint64_t>{c.mapped}) << c.name;
        EXPECT_EQ(RequestLengths(kRead32, 0, 0).size(), c.units) << c.name;
        EXPECT_EQ(RequestLengths(kKtoU, 32, 8), c.copies) << c.name;
    }

    m_.GetRecord().Clear();
    uint32_t value = 0x01020304;
    ASSERT_EQ(CommonMemIoWrite32(0x100020, 1, &value), 0u);
    EXPECT_EQ(RequestLengths(kWrite32, 0, 0).size(), 1u);
    // The low byte 0x04 is stored first, and the byte after the dword keeps its fill value.
    EXPECT_EQ(m_.Memory(0x100020, 4)[0], 0x04);
    EXPECT_EQ(m_.Memory(0x100024, 1)[0], 0x5A);
}

TEST_F(PciMmioTest, BadDirectionAndMappingFailures) {
    EnterMappingMode();
    uint32_t value = 0;
    m_.GetRecord().Clear();
    EXPECT_EQ(CommonMemIo(2, kRegisters, 4, &value), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(CommonMemIo(MEMIO_READ, kRegisters, 4, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(Global_LinuxMemoryMapTable[0].InUse, 0u);

    // Nothing described at the address: the mapping's status comes back.
    const TOVI_STATUS status = CommonMemIoRead32(0xDEAD0000, 1, &value);
    EXPECT_EQ(status, ToviCodeValue(TOVI_SEVERITY_ERROR, TOVI_COMPONENT_LIBRARY, 0x8005));
    EXPECT_STREQ(PciMmioGetErrMsg(status), "Memory Map Address Not Mapped");
    EXPECT_STREQ(PciMmioGetErrMsg(0), "Success");
    // An unknown code yields a null pointer, so this compares pointers instead of text.
    EXPECT_EQ(PciMmioGetErrMsg(0xC86AFFFE), nullptr);
}

}  // namespace
