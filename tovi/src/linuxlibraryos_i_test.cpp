/*
 * Runs the operating-system services against a simulated machine and checks their results together
 * with the traces they leave. Each fixture test starts from a fresh machine and cleared globals,
 * then enters mapping mode, connects the driver, does both or does neither, because those globals
 * decide which path a call takes. The traces are the bookkeeping tables, the recorded driver
 * requests, the accesses seen by a register model and a virtual clock that makes delays exact. The
 * timer tests add a global list of firing times, which their callback fills and which has to be
 * emptied between runs.
 */
#include "tovi/src/linuxlibraryos_i.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

namespace {

using ::testing::ElementsAre;

// Both bases lie on a page boundary, so an offset added to one of them is also the offset within
// the mapping.
constexpr UINT64 kRegisterBase = 0xFE000000;
constexpr UINT64 kMemoryBase = 0x10000;

using tovi_test::RecordingRegisters;

// A process as start-up leaves it: tables cleared, no driver connection, no
// debug print, nothing measured yet.
class OsTest : public ::testing::Test {
protected:
    // The library keeps its state in globals that outlive a test, so they are put back here.
    // Without this a later test would see earlier table entries or an earlier processor count.
    void SetUp() override {
        tovi_test::ResetOsState();
        tovi_test::ForgetKeptValues();
        tovicodes_testing::ResetState();
    }

    // A fatal assertion only leaves the function it stands in. The wrapper makes a failure in the
    // shared helper end this one too, before the descriptor is checked.
    void EnterMappingMode() {
        ASSERT_NO_FATAL_FAILURE(tovi_test::EnterMappingMode(m_));
        ASSERT_GT(Global_DevMemFilePtr, 0);
    }

    // The driver is installed before its node is opened. The descriptor goes straight into the
    // global that the library tests for a connection, so these tests do not pass through the
    // library's own start-up.
    void ConnectDriver() {
        driver_ = sim::ToviDriver::Install(m_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
    }

    // The test keeps the model to see which accesses arrived, with their offset, width and value,
    // and which bytes were stored.
    std::shared_ptr<RecordingRegisters> AddRegisters() {
        auto model = std::make_shared<RecordingRegisters>();
        m_.AddRegisterBlock(kRegisterBase, 0x1000, model);
        return model;
    }

    // The reset runs while the fixture is being built, so the machine is already new when SetUp
    // clears the globals. GoogleTest builds a new fixture for each test.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::ToviDriver> driver_;
};

// ---- mapping ------------------------------------------------------------------------------

TEST_F(OsTest, MappingStartsAtThePageAndHandsOutTheAskedByte) {
    EnterMappingMode();
    std::vector<uint8_t> bytes(0x2000);
    // Neighbouring bytes differ, so a pointer that is off by a few bytes shows up in the read
    // below. At 0x345 the value is 837 * 7 = 5859, whose low byte is 0xE3.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    m_.AddMemory(kMemoryBase, bytes);
    uint8_t* page = m_.Memory(kMemoryBase, 1).data();

    void* address = nullptr;
    UINT32 length = 16;
    // 0x10345 is 0x345 bytes into its page, so the mapping has to start at 0x10000 and the
    // returned pointer lie 0x345 bytes after it.
    ASSERT_EQ(ToviMmapAddress(&address, kMemoryBase + 0x345, &length), 0u);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(address, page + 0x345);
    const _TOVI_LINUX_MEMORY_MAP_ENTRY& entry = Global_LinuxMemoryMapTable[0];
    EXPECT_EQ(entry.InUse, 1u);
    EXPECT_EQ(entry.MappedBase, page);
    EXPECT_EQ(entry.UserAddress, address);
    // The recorded length covers the bytes before the asked one too: 0x345 + 16 = 0x355. Unmapping
    // uses this value and not the caller's length.
    EXPECT_EQ(entry.MappedLength, 0x345u + 16);
    EXPECT_EQ(entry.PhysicalAddress, kMemoryBase + 0x345);
    EXPECT_EQ(entry.PageSize, 4096u);
    EXPECT_EQ(ToviReadRegister8(address), static_cast<uint8_t>(0x345 * 7));
    EXPECT_EQ(ToviGetPhysicalMemoryAddress(address), kMemoryBase + 0x345);

    void* second = nullptr;
    // The first entry is still in use, so this mapping has to land in the second one.
    ASSERT_EQ(ToviMmapAddress(&second, kMemoryBase + 0x1000, &length), 0u);
    EXPECT_EQ(Global_LinuxMemoryMapTable[1].UserAddress, second);

    // Zeros for the physical address and length are enough, since mapping mode finds the entry by
    // its pointer alone.
    EXPECT_EQ(ToviUnmapAddress(address, 0, 0), 0u);
    EXPECT_EQ(Global_LinuxMemoryMapTable[0].InUse, 0u);
    EXPECT_EQ(ToviGetPhysicalMemoryAddress(address), 0u);
    // Three addresses without an entry: one already unmapped, one that was never mapped, and null.
    // Null is the delicate case, because free entries hold a null address and only their InUse
    // mark keeps them from matching.
    EXPECT_EQ(ToviUnmapAddress(address, 0, 0), 1u);
    EXPECT_EQ(ToviUnmapAddress(bytes.data(), kMemoryBase, 16), 1u);
    EXPECT_EQ(ToviUnmapAddress(nullptr, 0, 0), 1u);

    // The freed entry is the first free one again.
    ASSERT_EQ(ToviMmapAddress(&address, kMemoryBase + 0x10, &length), 0u);
    EXPECT_EQ(Global_LinuxMemoryMapTable[0].UserAddress, address);
}

TEST_F(OsTest, RefusedMappingStoresNullAndAFullTableLeavesTheOutputAlone) {
    EnterMappingMode();
    ToviEnableDebugPrint(TOVI_DEBUG_ERROR);
    sim::FileNode& log = m_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);

    UINT32 length = 16;
    // A value other than null at the start lets the test tell a null that was written from an
    // output that was not touched.
    void* address = &length;
    EXPECT_EQ(ToviMmapAddress(nullptr, kMemoryBase, &length), 1u);
    EXPECT_EQ(ToviMmapAddress(&address, kMemoryBase, nullptr), 1u);
    // Nothing lies at 0x900000, so the mapping itself is refused. That path clears the output and
    // logs the error, here 14, which is EFAULT on Linux.
    EXPECT_EQ(ToviMmapAddress(&address, 0x900000, &length), 0xC86A8005u);
    EXPECT_EQ(address, nullptr);
    EXPECT_STREQ(ToviGetStatusCodeDescription(0xC86A8005), "Memory Map Address Not Mapped");
    EXPECT_THAT(log.Content(), ::testing::HasSubstr("MMAP failure, errno=14\n"));
    EXPECT_EQ(Global_LinuxMemoryMapTable[0].InUse, 0u);

    m_.AddMemory(kMemoryBase, std::vector<uint8_t>(0x1000));
    // Setting only the marks is enough to make the table look full. There is memory at the address
    // now, so the missing entry is the only reason left for a refusal.
    for (auto& entry : Global_LinuxMemoryMapTable) entry.InUse = 1;
    address = &length;
    EXPECT_EQ(ToviMmapAddress(&address, kMemoryBase, &length), 0xC86A8005u);
    // The full table is noticed before any mapping is tried, and on that path the output keeps its
    // old value.
    EXPECT_EQ(address, &length);
}

TEST_F(OsTest, OpeningDevMemFailsUntilItExistsAndDisablingClosesIt) {
    ToviEnableDebugPrint(TOVI_DEBUG_ERROR);
    sim::FileNode& log = m_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    EXPECT_FALSE(ToviCanMapMemoryToUserSpace());  // not wanted: /dev/mem is not even tried
    EXPECT_EQ(Global_DevMemFilePtr, 0);

    Global_TryMapUserSpace = TRUE;
    EXPECT_FALSE(ToviCanMapMemoryToUserSpace());
    // The -1 of the failed open stays in the global but does not count as open, so the call after
    // the device file appears tries again and succeeds.
    EXPECT_EQ(Global_DevMemFilePtr, -1);
    EXPECT_THAT(log.Content(), ::testing::HasSubstr("Error opening /dev/mem, errno=2 \n"));

    m_.AddFile(tovi_test::kMemoryDevice, "", true);
    EXPECT_TRUE(ToviCanMapMemoryToUserSpace());
    const int devMem = Global_DevMemFilePtr;
    EXPECT_GT(devMem, 0);
    // The second call must answer from the descriptor it already has; a new open would lose track
    // of the first one.
    EXPECT_TRUE(ToviCanMapMemoryToUserSpace());
    EXPECT_EQ(Global_DevMemFilePtr, devMem);

    ToviDisableMapMemoryToUserSpace();
    EXPECT_EQ(Global_DevMemFilePtr, 0);
    EXPECT_FALSE(Global_TryMapUserSpace);
    EXPECT_FALSE(Global_CanMapUserSpace);
    EXPECT_EQ(machine::Close(devMem), -1);  // already closed
}

// ---- registers and copies ---------------------------------------------------------------------

TEST_F(OsTest, MappingModeRegistersAndCopiesReachTheRegisterBlock) {
    EnterMappingMode();
    auto model = AddRegisters();
    void* window = nullptr;
    UINT32 length = 0x1000;
    // The block starts on a page boundary, so base + 0x10 reaches the model as offset 0x10.
    ASSERT_EQ(ToviMmapAddress(&window, kRegisterBase, &length), 0u);
    auto* base = static_cast<UINT8*>(window);

    EXPECT_EQ(ToviWriteRegister32(base + 0x10, 0x11223344), 0);
    EXPECT_EQ(ToviWriteRegister16(base + 0x20, 0xBEEF), 0);
    EXPECT_EQ(ToviWriteRegister8(base + 0x30, 0x5A), 0);
    EXPECT_EQ(ToviReadRegister32(base + 0x10), 0x11223344u);
    EXPECT_EQ(ToviReadRegister16(base + 0x20), 0xBEEF);
    EXPECT_EQ(ToviReadRegister8(base + 0x30), 0x5A);
    // The whole list is compared in order, so a register access that was split, repeated or
    // widened would fail here even if the values read back were right.
    EXPECT_THAT(
        model->accesses,
        ElementsAre(RecordingRegisters::Access{'W', 0x10, 4, 0x11223344},
                    RecordingRegisters::Access{'W', 0x20, 2, 0xBEEF}, RecordingRegisters::Access{'W', 0x30, 1, 0x5A},
                    RecordingRegisters::Access{'R', 0x10, 4, 0x11223344},
                    RecordingRegisters::Access{'R', 0x20, 2, 0xBEEF}, RecordingRegisters::Access{'R', 0x30, 1, 0x5A}));

    model->accesses.clear();
    const std::array<UINT8, 3> source{1, 2, 3};
    EXPECT_EQ(ToviUtoKMemcpy(base + 0x100, source.data(), source.size()), base + 0x100);
    // The value is wider than a byte on purpose: only 0xA5, the low byte of 0x1A5, may be stored.
    EXPECT_EQ(ToviKMemset(base + 0x200, 0x1A5, 2), base + 0x200);
    // Copies between two mapped ranges pass through a buffer, so these two bytes cost two reads
    // and two writes.
    EXPECT_EQ(ToviKtoKMemcpy(base + 0x300, base + 0x100, 2), base + 0x300);
    std::array<UINT8, 3> back{};
    EXPECT_EQ(ToviKtoUMemcpy(back.data(), base + 0x100, back.size()), back.data());
    EXPECT_EQ(back, source);
    // One access per byte: 3 writes from the first copy, 2 from the fill, 2 reads and 2 writes
    // from the mapped-to-mapped copy and 3 reads from the last copy, 12 in all.
    EXPECT_EQ(model->accesses.size(), 3u + 2 + 4 + 3);
    EXPECT_EQ(model->bytes[0x200], 0xA5);
    EXPECT_EQ(model->bytes[0x201], 0xA5);
    EXPECT_EQ(model->bytes[0x300], 1);
    EXPECT_EQ(model->bytes[0x301], 2);
    // The model has no byte recorded here, which shows that the two-byte copy stopped at its
    // length.
    EXPECT_EQ(model->bytes.count(0x302), 0u);
    for (const auto& access : model->accesses) EXPECT_EQ(access.width, 1u) << access;
}

TEST_F(OsTest, DriverModeRegistersAndCopiesGoThroughTheDriver) {
    ConnectDriver();
    auto model = AddRegisters();
    void* window = nullptr;
    UINT32 length = 0x1000;
    ASSERT_EQ(ToviMmapAddress(&window, kRegisterBase, &length), 0u);
    EXPECT_EQ(Global_LinuxMemoryMapTable[0].InUse, 0u);  // the driver's mapping, not the library's
    auto* base = static_cast<UINT8*>(window);

    EXPECT_EQ(ToviWriteRegister32(base + 0x10, 0xCAFEF00D), 0);
    EXPECT_EQ(ToviReadRegister32(base + 0x10), 0xCAFEF00Du);
    EXPECT_EQ(ToviWriteRegister16(base + 0x20, 0x1234), 0);
    // Reads the upper half of the 16-bit value just written. The low byte 0x34 is at 0x20, so 0x21
    // holds 0x12.
    EXPECT_EQ(ToviReadRegister8(base + 0x21), 0x12);
    const std::array<UINT8, 2> source{9, 8};
    EXPECT_EQ(ToviUtoKMemcpy(base + 0x100, source.data(), source.size()), base + 0x100);
    std::array<UINT8, 2> back{};
    EXPECT_EQ(ToviKtoUMemcpy(back.data(), base + 0x100, back.size()), back.data());
    EXPECT_EQ(back, source);

    // Makes sure that the four indexed elements exist. The copies come after them and are checked
    // by the bytes they leave, not by the number or width of their accesses.
    ASSERT_GE(model->accesses.size(), 4u);
    EXPECT_EQ(model->accesses[0], (RecordingRegisters::Access{'W', 0x10, 4, 0xCAFEF00D}));
    EXPECT_EQ(model->accesses[1], (RecordingRegisters::Access{'R', 0x10, 4, 0xCAFEF00D}));
    EXPECT_EQ(model->accesses[2], (RecordingRegisters::Access{'W', 0x20, 2, 0x1234}));
    EXPECT_EQ(model->accesses[3], (RecordingRegisters::Access{'R', 0x21, 1, 0x12}));
    EXPECT_EQ(model->bytes[0x100], 9);
    EXPECT_EQ(model->bytes[0x101], 8);
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), 7u);  // the map, four registers, two copies
}

TEST_F(OsTest, WithoutADriverPortsAtomicsAndRegistersAnswerZero) {
    auto model = AddRegisters();
    // The word is an ordinary local variable. It must still be 41 at the end, because an
    // unconnected request may not fall back to working on the caller's memory.
    UINT32 word = 41;
    EXPECT_EQ(ToviOsSupportsIoMode(), TRUE);
    EXPECT_EQ(ToviReadPort8(0x80), 0);
    EXPECT_EQ(ToviReadPort16(0x80), 0);
    EXPECT_EQ(ToviReadPort32(0xCF8), 0u);
    EXPECT_EQ(ToviWritePort32(0xCF8, 0x80000000), 0);
    EXPECT_EQ(ToviAtomicIncrement32(&word), 0u);
    EXPECT_EQ(ToviAtomicDecrement32(&word), 0u);
    EXPECT_EQ(ToviAtomicTestSet32(&word, 41, 5), 0u);
    EXPECT_EQ(word, 41u);
    // The answer is 0 and not 41, so the address was not read directly either.
    EXPECT_EQ(ToviReadRegister32(&word), 0u);
    EXPECT_EQ(ToviWriteRegister32(&word, 7), 0);
    EXPECT_EQ(word, 41u);
    void* address = nullptr;
    UINT32 length = 16;
    // A register block does exist at this address. The call fails because there is neither mapping
    // mode nor a driver to carry it out.
    EXPECT_EQ(ToviMmapAddress(&address, kRegisterBase, &length), 1u);
    EXPECT_EQ(m_.GetRecord().Count("port_out"), 0u);
    EXPECT_TRUE(model->accesses.empty());
}

TEST_F(OsTest, PortsAreTheDriversEvenInMappingMode) {
    EnterMappingMode();
    // Both paths are available here, so the recorded requests show which one the port functions
    // choose.
    ConnectDriver();
    // The answer is the port plus the width, so one number proves that both arrived: 0xCF8 + 4 for
    // the 32-bit read and 0x80 + 1 = 0x81 for the 8-bit one.
    m_.SetPortHandler({.read = [](uint16_t port, unsigned width) { return port + width; }});
    EXPECT_EQ(ToviReadPort32(0xCF8), 0xCF8u + 4);
    EXPECT_EQ(ToviReadPort8(0x80), 0x81);
    EXPECT_EQ(ToviWritePort16(0x84, 0xABCD), 0);
    const auto writes = m_.GetRecord().OfKind("port_out");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 0x84);
    // Two reads and one write, with one request each.
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), 3u);
}

TEST_F(OsTest, AtomicsAreTheDriversOnItsOwnMemory) {
    ConnectDriver();
    // The physical address may be left out with null. Outside mapping mode the pointer is the
    // driver's own, so the test reaches the word through the copy functions and does not
    // dereference it.
    auto* word = static_cast<UINT32*>(_ToviAllocateMemoryNonPaged(4, 4, nullptr, __FILE__, __LINE__));
    ASSERT_NE(word, nullptr);
    const UINT32 five = 5;
    ToviUtoKMemcpy(word, &five, sizeof five);
    EXPECT_EQ(ToviAtomicIncrement32(word), 6u);
    EXPECT_EQ(ToviAtomicDecrement32(word), 5u);
    // The word holds 5, which equals the second argument, so the third is stored. The call answers
    // with the old value 5, and the 9 appears only when the word is read back.
    EXPECT_EQ(ToviAtomicTestSet32(word, 5, 9), 5u);
    UINT32 value = 0;
    ToviKtoUMemcpy(&value, word, sizeof value);
    EXPECT_EQ(value, 9u);
}

// ---- non-paged and DMA memory ------------------------------------------------------------------

TEST_F(OsTest, NonPagedBlocksAboveTheLimitAreRefusedWithoutAskingTheDriver) {
    ConnectDriver();
    // A marker: a refusal for size must leave this output alone.
    UINT64 physical = 7;
    EXPECT_EQ(ToviGetMaximumContiguousAllocationSize(), 0x20000u);
    // One byte above the limit is refused in both allocators, and the block of exactly 0x20000
    // bytes further down is accepted, so the limit itself is allowed.
    EXPECT_EQ(_ToviAllocateMemoryNonPaged(0x20001, 8, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(_ToviAllocateMemoryNonPagedPci(nullptr, 0x20001, 8, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(physical, 7u);
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), 0u);

    void* block = _ToviAllocateMemoryNonPaged(0x20000, 8, &physical, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(physical, sim::ToviDriver::kFirstBlockAddress);
    EXPECT_EQ(driver_->LiveBlocks(), 1u);
    _ToviFreeMemoryNonPaged(block, __FILE__, __LINE__);
    EXPECT_EQ(driver_->LiveBlocks(), 0u);
}

TEST_F(OsTest, MappingModeNonPagedBlocksAreMappedAndReleasedTogether) {
    EnterMappingMode();
    ConnectDriver();
    UINT64 physical = 0;
    // Needs both sides: the driver supplies the memory and /dev/mem maps it. The caller gets the
    // mapped address, while the driver's own address is kept only in the table.
    void* block = _ToviAllocateMemoryNonPaged(0x100, 64, &physical, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Global_LinuxNonPagedMemoryTable[0].InUse, 1u);
    EXPECT_EQ(Global_LinuxNonPagedMemoryTable[0].UserAddress, block);
    EXPECT_NE(Global_LinuxNonPagedMemoryTable[0].KernelAddress, nullptr);
    // The block also takes an entry in the general mapping table, which is why its physical
    // address can be looked up like that of any mapping.
    EXPECT_EQ(Global_LinuxMemoryMapTable[0].UserAddress, block);
    EXPECT_EQ(ToviGetPhysicalMemoryAddress(block), physical);
    EXPECT_EQ(m_.Memory(physical, 1).data(), block);  // the mapping of the block's own memory

    _ToviFreeMemoryNonPaged(nullptr, __FILE__, __LINE__);
    _ToviFreeMemoryNonPaged(&physical, __FILE__, __LINE__);  // unknown: ignored
    EXPECT_EQ(driver_->LiveBlocks(), 1u);
    // One call has to undo everything: the mapping, the entries in both tables and the driver's
    // block.
    _ToviFreeMemoryNonPaged(block, __FILE__, __LINE__);
    EXPECT_EQ(Global_LinuxNonPagedMemoryTable[0].InUse, 0u);
    EXPECT_EQ(Global_LinuxMemoryMapTable[0].InUse, 0u);
    EXPECT_EQ(driver_->LiveBlocks(), 0u);

    // The refusal comes after a free table entry has been found, so the check below makes sure
    // that entry was not marked.
    driver_->FailAllocations(true);
    EXPECT_EQ(_ToviAllocateMemoryNonPaged(0x100, 64, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(Global_LinuxNonPagedMemoryTable[0].InUse, 0u);
}

TEST_F(OsTest, MappingModeNonPagedBlockWhoseMappingFailsIsFreedAgain) {
    EnterMappingMode();
    ConnectDriver();
    // Only the mapping table is full; the block table still has room. The allocation therefore
    // gets as far as the driver's block and fails at the mapping step.
    for (auto& entry : Global_LinuxMemoryMapTable) entry.InUse = 1;
    UINT64 physical = 0;
    EXPECT_EQ(_ToviAllocateMemoryNonPaged(0x100, 64, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(Global_LinuxNonPagedMemoryTable[0].InUse, 0u);
    // No live block is left, so the one obtained before the mapping failed was handed back to the
    // driver.
    EXPECT_EQ(driver_->LiveBlocks(), 0u);
}

TEST_F(OsTest, DmaBlocksAreKeptWithTheirPhysicalAddressAndFreedByAddress) {
    ConnectDriver();
    // DMA memory is for one claimed device: its handle names it.
    const sim::ToviLocation slot = sim::ToviPciLocation(3, 0, 0);
    driver_->AddPciDevice(slot, std::vector<uint8_t>(256));
    _TOVI_DEVICE_LOCATION location{};
    std::memcpy(&location, slot.data(), sizeof location);
    UINT64 handle = 0;
    // Claiming the device yields the handle that the DMA calls below take as their device
    // argument.
    ASSERT_EQ(_ToviDeviceResourceIoctl(TOVI_DEVICE_REQUEST_RESOURCES, location, nullptr, &handle), 0u);
    void* device = reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
    UINT64 physical = 0;
    void* first = _ToviAllocateMemoryNonPagedPci(device, 0x1000, 4096, &physical, __FILE__, __LINE__);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4096, 0u);
    EXPECT_EQ(Global_LinuxDmaPciMemoryTable[0].Address, first);
    EXPECT_EQ(Global_LinuxDmaPciMemoryTable[0].PhysicalAddress, physical);
    EXPECT_EQ(Global_LinuxDmaPciMemoryTable[0].ByteCount, 0x1000u);
    // Leaving out the physical address is allowed; the table still records it, because freeing the
    // block needs it.
    void* second = _ToviAllocateMemoryNonPagedPci(device, 0x10, 8, nullptr, __FILE__, __LINE__);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Global_LinuxDmaPciMemoryTable[1].Address, second);

    _ToviFreeMemoryNonPagedPci(device, first);
    EXPECT_EQ(Global_LinuxDmaPciMemoryTable[0].InUse, 0u);
    // The second block must survive the freeing of the first.
    EXPECT_EQ(driver_->LiveBlocks(), 1u);
    _ToviFreeMemoryNonPagedPci(device, first);  // twice: ignored
    EXPECT_EQ(driver_->LiveBlocks(), 1u);

    // A refusing driver is asked once per free entry.
    driver_->FailAllocations(true);
    // Earlier calls have already been counted, so only the difference tells how often the refusing
    // driver was asked.
    const size_t before = m_.GetRecord().Count("tovi_request");
    EXPECT_EQ(_ToviAllocateMemoryNonPagedPci(device, 0x10, 8, &physical, __FILE__, __LINE__), nullptr);
    // Entry 0 was freed and entry 1 still holds the second block, so 49999 of the 50000 entries
    // are free and each one leads to a request.
    EXPECT_EQ(m_.GetRecord().Count("tovi_request") - before, TOVI_LINUX_MEMORY_TABLE_SIZE - 1);
}

TEST(HeapMemory, IsZeroFilledAndNullIsIgnored) {
    auto* bytes = static_cast<UINT8*>(_ToviAllocateMemory(64, __FILE__, __LINE__));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
    _ToviFreeMemory(bytes, __FILE__, __LINE__);
    _ToviFreeMemory(nullptr, __FILE__, __LINE__);
}

// ---- time -----------------------------------------------------------------------------------------------

TEST_F(OsTest, DelaysRunOnTheVirtualClockAndGiveNanosecondTickRates) {
    UINT64 start = m_.Clock().MonotonicNs();
    EXPECT_EQ(ToviGetTimeStamp(), start);
    // Reading the virtual clock moves it on by a fixed step. The starting point is shifted by that
    // step so that the differences below contain only the delays.
    start += sim::VirtualClock::kReadStepNs;  // what the read cost
    ToviDelayMicroseconds(10000);
    // 10000 microseconds are 10000000 ns. The comparison can be exact because the delay moves the
    // virtual clock instead of waiting in real time.
    EXPECT_EQ(m_.Clock().MonotonicNs() - start, 10000000u);
    ToviDelayMilliseconds(0);
    ToviDelayMicroseconds(0);
    EXPECT_EQ(m_.Clock().MonotonicNs() - start, 10000000u);
    ToviDelayMilliseconds(3);
    EXPECT_EQ(m_.Clock().MonotonicNs() - start, 13000000u);

    // Each measurement's second stamp also sees the first one's read step.
    const UINT64 perMillisecond = 1000000u + sim::VirtualClock::kReadStepNs / 10;
    EXPECT_EQ(ToviGetTimeStampsPerMillisecond(), perMillisecond);
    EXPECT_EQ(ToviGetTimeStampsPerMicrosecond(), 1000u);
    const UINT64 measured = m_.Clock().MonotonicNs();
    EXPECT_EQ(ToviGetTimeStampsPerMillisecond(), perMillisecond);  // kept: no second measurement
    EXPECT_EQ(ToviGetTimeStampsPerMicrosecond(), 1000u);
    EXPECT_EQ(m_.Clock().MonotonicNs(), measured);
}

TEST_F(OsTest, DelaysGoToTheDriverWhenConnected) {
    ConnectDriver();
    const UINT64 start = m_.Clock().MonotonicNs();
    ToviDelayMicroseconds(250);
    // The connection alone sends the delay to the driver; mapping mode plays no part in the
    // choice.
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), 1u);
    EXPECT_GE(m_.Clock().MonotonicNs() - start, 250000u);
}

// ---- the process timer ------------------------------------------------------------------------------

std::vector<UINT64> g_firedAt;

// The context points to the starting time and the list receives the nanoseconds since then. The
// pointer is read at each firing, so the value has to live as long as the timer is registered.
void RecordFiring(void* context) {
    g_firedAt.push_back(sim::Current().Clock().MonotonicNs() - *static_cast<UINT64*>(context));
}

class TimerTest : public OsTest {
protected:
    // The base class has to run first to reset the library's state. The list is global and would
    // otherwise still hold the firings of an earlier test.
    void SetUp() override {
        OsTest::SetUp();
        g_firedAt.clear();
        start_ = m_.Clock().MonotonicNs();
    }
    UINT64 start_ = 0;
};

TEST_F(TimerTest, FiresEveryPeriodOnTheVirtualClock) {
    struct Case {
        UINT32 period;
        UINT32 waitMs;
        std::vector<UINT64> firedMs;
    };
    // With a period of 250 the next firing would come at 1250, after the wait of 1100 has ended.
    // The period of 1500 covers the split into seconds and microseconds, with firings at 1500 and
    // 3000 and the next one only at 4500.
    for (const Case& c : {Case{250, 1100, {250, 500, 750, 1000}}, Case{1500, 3200, {1500, 3000}}}) {
        g_firedAt.clear();
        // The second case starts later on the same clock, so the reference time is taken again
        // just before registering.
        start_ = m_.Clock().MonotonicNs();
        UINT32 period = c.period;
        UINT32 handle = 0;
        ASSERT_EQ(ToviRegisterTimerCallback(RecordFiring, &period, &start_, &handle), 0u);
        EXPECT_EQ(handle, 1u);
        ToviDelayMilliseconds(c.waitMs);
        std::vector<UINT64> firedMs;
        // Whole milliseconds are compared, so the small steps that clock reads add do not disturb
        // the result.
        for (UINT64 ns : g_firedAt) firedMs.push_back(ns / 1000000);
        EXPECT_EQ(firedMs, c.firedMs) << c.period;

        ASSERT_EQ(ToviUnregisterTimerCallback(handle), 0u);
        g_firedAt.clear();
        // Longer than either period, so a timer that was still armed would be sure to fire.
        ToviDelayMilliseconds(5000);
        EXPECT_TRUE(g_firedAt.empty());
    }
}

TEST_F(TimerTest, OnlyOneTimerAndOnlyItsHandleUnregisters) {
    UINT32 period = 250;
    UINT32 handle = 0;
    // Each missing argument is refused before the record changes, so the registration further down
    // still finds the timer free.
    EXPECT_EQ(ToviRegisterTimerCallback(nullptr, &period, &start_, &handle), 1u);
    EXPECT_EQ(ToviRegisterTimerCallback(RecordFiring, nullptr, &start_, &handle), 1u);
    EXPECT_EQ(ToviRegisterTimerCallback(RecordFiring, &period, &start_, nullptr), 1u);

    // With none registered the mark is 0: handle 0 unregisters nothing, after the wait.
    const UINT64 before = m_.Clock().MonotonicNs();
    EXPECT_EQ(ToviUnregisterTimerCallback(0), 0u);
    // No interval is recorded, so what remains is the fixed part of the wait: 0 / 1000 + 11 = 11
    // ms.
    EXPECT_EQ(m_.Clock().MonotonicNs() - before, 11000000u);

    ASSERT_EQ(ToviRegisterTimerCallback(RecordFiring, &period, &start_, &handle), 0u);
    UINT32 other = 0;
    // A second registration is refused even with the same callback, and it must not disturb the
    // first one.
    EXPECT_EQ(ToviRegisterTimerCallback(RecordFiring, &period, &start_, &other), 0xC86A800Cu);
    EXPECT_STREQ(ToviGetStatusCodeDescription(0xC86A800C), "Timer Callback Failed");
    EXPECT_EQ(ToviUnregisterTimerCallback(2), 0xC86A800Cu);
    // The same handle was accepted above while nothing was registered. Now the mark is 1, so 0 no
    // longer matches.
    EXPECT_EQ(ToviUnregisterTimerCallback(0), 0xC86A800Cu);
    // 300 ms hold exactly one expiry of the 250 ms timer.
    ToviDelayMilliseconds(300);
    EXPECT_EQ(g_firedAt.size(), 1u);  // still armed after the refused calls

    // Waits for a callback under way: the interval's microseconds / 1000 + 11 ms.
    const UINT64 unregistering = m_.Clock().MonotonicNs();
    EXPECT_EQ(ToviUnregisterTimerCallback(handle), 0u);
    EXPECT_EQ(m_.Clock().MonotonicNs() - unregistering, (250 + 11) * 1000000u);
    // The harmless handler has to stay in place, because the default action of the alarm signal
    // ends the process. A deadline of 0 shows that the timer is no longer armed.
    EXPECT_EQ(m_.Alarm().handler, &_ToviLinuxDoNothingTimerCallback);
    EXPECT_EQ(m_.Alarm().deadlineNs, 0u);
}

TEST_F(TimerTest, AFailedArmingLeavesTheTimerFreeForTheNextRegistration) {
    UINT32 period = 250;
    // A marker: a failed registration must not write a handle.
    UINT32 handle = 9;
    m_.FailIntervalTimer(EINVAL);
    EXPECT_EQ(ToviRegisterTimerCallback(RecordFiring, &period, &start_, &handle), 1u);
    EXPECT_EQ(handle, 9u);
    EXPECT_EQ(Global_TimerObjects.Registered, 0u);

    m_.FailIntervalTimer(0);
    // This succeeds only if the failed attempt took back its registration mark; otherwise the call
    // would be refused as a second timer.
    ASSERT_EQ(ToviRegisterTimerCallback(RecordFiring, &period, &start_, &handle), 0u);
    ToviDelayMilliseconds(250);
    EXPECT_EQ(g_firedAt.size(), 1u);
}

TEST_F(TimerTest, AFailedDisarmingIsReported) {
    UINT32 period = 100;
    UINT32 handle = 0;
    ASSERT_EQ(ToviRegisterTimerCallback(RecordFiring, &period, &start_, &handle), 0u);
    // Set only after registering, so that arming works and the disarming call is the one that
    // fails.
    m_.FailIntervalTimer(EFAULT);
    EXPECT_EQ(ToviUnregisterTimerCallback(handle), 0xC86A800Cu);
    // The mark is cleared even though an error is reported, so a new timer can be registered
    // afterwards.
    EXPECT_EQ(Global_TimerObjects.Registered, 0u);
}

// ---- threads, processors, locks ---------------------------------------------------------------------------

TEST(Threads, RunTheCallbackBeforeCreateReturns) {
    UINT64 origin = 0;
    g_firedAt.clear();
    // This test has no fixture, so it resets the machine itself; the callback reads the clock of
    // the current machine.
    sim::Reset();
    UINT32 id = 5;
    EXPECT_EQ(ToviCreateThread(RecordFiring, &origin, &id), 0u);
    // Nothing waits for the thread here: the callback has already run by the time the call
    // returns.
    EXPECT_EQ(g_firedAt.size(), 1u);
    EXPECT_EQ(id, 0u);
    // Neither a callback nor a place for the identifier is required.
    EXPECT_EQ(ToviCreateThread(nullptr, nullptr), 0u);
    EXPECT_EQ(ToviTerminateThread(id), 0u);
    EXPECT_FALSE(ToviIsThreadRunning(id));
}

TEST_F(OsTest, ProcessorCountIsTheSystemsAndKeptForTheProcess) {
    m_.SetProcessorCount(6);
    EXPECT_EQ(ToviGetLogicalCpuCount(), 6u);
    // The changed count must not show, because the first answer is kept. The test relies on SetUp
    // having forgotten any count that an earlier test left behind.
    m_.SetProcessorCount(12);
    EXPECT_EQ(ToviGetLogicalCpuCount(), 6u);
}

TEST_F(OsTest, ASystemThatAnswersNoProcessorsCountsAsOne) {
    m_.SetProcessorCount(0);
    // At least 1 is promised, so callers can divide by the count or size an array with it.
    EXPECT_EQ(ToviGetLogicalCpuCount(), 1u);
}

TEST(SpinLock, AZeroFilledLockWorksBeforeInitialisation) {
    TOVI_SPIN_LOCK lock;
    // Objects with static storage start out as zero bytes like this, so such a lock can be taken
    // before any initialisation has run.
    std::memset(&lock, 0, sizeof lock);
    EXPECT_EQ(ToviAcquireSpinLock(&lock), 0);
    EXPECT_EQ(ToviReleaseSpinLock(&lock), 0);
    EXPECT_EQ(ToviInitializeSpinLock(&lock), 0);
    EXPECT_EQ(ToviAcquireSpinLock(&lock), 0);
    EXPECT_EQ(ToviReleaseSpinLock(&lock), 0);
    EXPECT_EQ(ToviFreeSpinLock(&lock), 0);
    // A null lock is reported through the return value and not dereferenced.
    EXPECT_EQ(ToviAcquireSpinLock(nullptr), EINVAL);
    EXPECT_EQ(ToviInitializeSpinLock(nullptr), EINVAL);
}

}  // namespace
