/*
 * Exercises the simulated driver from the process side: a test builds a raw request block, sends
 * it by ioctl through a descriptor on the node, and reads the answer out of the same bytes. The
 * fixture starts each test on a freshly reset machine and holds the installed driver and one
 * descriptor; the driver must be installed and loaded, and the node present, before an open can
 * succeed. Direct calls on the driver object set up faults, PCI functions and other processes'
 * marks, or check state that no request reports. The last two tests skip the fixture and build the
 * driver from a JSON description instead.
 */
#include "simulator/tovi_driver/sim_tovi_driver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"

namespace {

using sim::ToviDriver;

// The codes are the ioctl request numbers; function numbers repeat between them, so a function
// means something only together with its code. Function 4, for example, reads a configuration
// dword under 0x802 and releases a claim under 0x804.
constexpr unsigned long kOs = 0x801;
constexpr unsigned long kPci = 0x802;
constexpr unsigned long kInterrupt = 0x803;
constexpr unsigned long kDevice = 0x804;

// A request block as the library lays it out.
class Block {
public:
    // The head is 16 bytes: the function as 8 bytes at offset 0, the parameter size as 4 bytes at
    // offset 8, and 4 bytes left zero. Parameters therefore start at offset 16, and the size
    // announced to the driver equals the space really held behind the head.
    Block(uint64_t function, uint32_t parameters) : bytes_(16 + parameters, 0) {
        Put(0, function);
        Put(8, parameters);
    }
    // Offsets count from the start of the head, not of the parameters. The width written is that
    // of T, so callers name the type where a plain literal would deduce int. Nothing checks the
    // range: offset plus size must stay within 16 plus the parameter size.
    template <typename T>
    Block& Put(size_t offset, T value) {
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
        return *this;
    }
    // Being no template, this overload wins for a location and copies its 16 bytes as they are. It
    // returns the block as the other one does, so both can be chained.
    Block& Put(size_t offset, const sim::ToviLocation& location) {
        std::memcpy(bytes_.data() + offset, location.data(), location.size());
        return *this;
    }
    template <typename T>
    T Get(size_t offset) const {
        // Copying through memcpy allows fields at offsets that do not suit T's alignment, such as
        // the 8-byte BAR address at offset 44 of a claim.
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    // Writable because the ioctl answers in place; a block sent twice carries the first answer
    // into the second request unless the test overwrites it.
    uint8_t* Data() { return bytes_.data(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Keeps what a request test shares: the machine, the driver installed in it and the open
// descriptor.
class ToviDriverTest : public ::testing::Test {
protected:
    void SetUp() override { machine_ = &sim::Reset(); }
    void TearDown() override {
        // The descriptor is closed here even when a test stops early at a failed assertion. A test
        // that closes it itself must set fd_ back to -1, or it would be closed twice.
        if (fd_ >= 0) machine::Close(fd_);
    }

    // Starting loaded also puts the node in place, so the open works without running the loader or
    // mknod. A failed ASSERT leaves only this helper, not the test that called it.
    void Connect(ToviDriver::Options options = {.loaded = true}) {
        driver_ = ToviDriver::Install(*machine_, options);
        fd_ = machine::Open(ToviDriver::kNode, O_RDONLY);
        ASSERT_GE(fd_, 0);
    }
    // Gives 0, or -1 with the reason in errno. A result of 0 means only that the driver took the
    // block; a refusal may still stand in the block's status field or as a null address.
    int Send(unsigned long code, Block& block) { return machine::Ioctl(fd_, code, block.Data()); }
    int Run(const char* program, std::vector<std::string> arguments) { return machine::RunProgram(program, arguments); }
    // Looks the file up anew on each call, so the text reflects loads and unloads made in between.
    // The file has to exist, as it does even before the module is loaded.
    std::string ProcDevices() { return machine_->FindFile(ToviDriver::kProcDevices)->Content(); }
    // A function at bus 3, claimed: its kernel device handle.
    uint64_t ClaimedDevice() {
        const sim::ToviLocation location = sim::ToviPciLocation(3, 0, 0);
        driver_->AddPciDevice(location, {});
        Block claim(3, 104);
        claim.Put(24, location);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(Send(kDevice, claim), 0);
        return claim.Get<uint64_t>(112);
    }
    // A DMA allocation's kernel and physical addresses.
    std::pair<uint64_t, uint64_t> AllocateDma(uint64_t device, uint32_t size, uint32_t alignment) {
        Block dma(10, 40);
        // The physical address field is filled with 0x77 beforehand, so a failed allocation that
        // reads back as 0 shows that the driver cleared it.
        dma.Put<uint64_t>(16, device).Put<uint32_t>(32, size).Put<uint32_t>(36, alignment).Put<uint64_t>(40, 0x77);
        EXPECT_EQ(Send(kDevice, dma), 0);
        return {dma.Get<uint64_t>(24), dma.Get<uint64_t>(40)};
    }

    // Not owned: it points at the machine that SetUp's reset returned.
    sim::Machine* machine_ = nullptr;
    std::shared_ptr<ToviDriver> driver_;
    // -1 means that nothing is open, which TearDown relies on.
    int fd_ = -1;
};

TEST_F(ToviDriverTest, TheModuleComesAndGoesWithItsProgramsAndNode) {
    driver_ = ToviDriver::Install(*machine_);
    const std::string module = driver_->ModulePath();
    EXPECT_EQ(module, "/lib/modules/6.1.0-sim/kernel/drivers/net/zjlinux.ko");
    EXPECT_EQ(machine::Access(module.c_str(), F_OK), 0);
    EXPECT_EQ(ProcDevices().find(" tovi"), std::string::npos);

    // The loader wants the full path of the module file, while the remover further down takes the
    // bare module name.
    EXPECT_EQ(Run(ToviDriver::kLoader, {"zjlinux"}), 1) << "only the installed module file loads";
    EXPECT_EQ(Run(ToviDriver::kLoader, {module}), 0);
    EXPECT_EQ(Run(ToviDriver::kLoader, {module}), 1) << "already loaded";
    // The expected text also pins the position: the line closes the character device list, right
    // before the blank line and the block device heading.
    EXPECT_NE(ProcDevices().find("\n245 tovi\n\nBlock devices:"), std::string::npos) << ProcDevices();
    EXPECT_EQ(machine::Open(ToviDriver::kNode, O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT) << "no device manager made the node";

    // The mode is given as octal text, so "0600" has to come back as the number 0600 and not as
    // decimal 600.
    EXPECT_EQ(Run(ToviDriver::kMknod, {"-m", "0600", "/dev/tovi", "c", "245", "0"}), 0);
    EXPECT_EQ(driver_->NodeMode(), 0600u);
    fd_ = machine::Open(ToviDriver::kNode, O_RDONLY);
    ASSERT_GE(fd_, 0);
    EXPECT_EQ(Run(ToviDriver::kRemover, {"zjlinux"}), 1) << "in use while open";
    // The descriptor has to go before the remover runs again; the same command that was refused a
    // moment ago then succeeds.
    machine::Close(fd_);
    fd_ = -1;
    EXPECT_EQ(Run(ToviDriver::kRemover, {"zjlinux"}), 0);
    EXPECT_EQ(ProcDevices().find(" tovi"), std::string::npos);
    // The errno tells the two failures apart: ENOENT when there is no node, ENXIO when the node is
    // there but no module stands behind it.
    EXPECT_EQ(machine::Open(ToviDriver::kNode, O_RDONLY), -1);
    EXPECT_EQ(errno, ENXIO) << "the node outlives the module";
    EXPECT_EQ(Run(ToviDriver::kRemove, {"-f", "/dev/tovi"}), 0);
    EXPECT_EQ(machine_->FindNode(ToviDriver::kNode), nullptr);
    // With -f, removing a node that is already gone still exits with 0; a path other than the
    // driver's node is refused with 1.
    EXPECT_EQ(Run(ToviDriver::kRemove, {"-f", "/dev/tovi"}), 0);
    EXPECT_EQ(Run(ToviDriver::kRemove, {"-f", "/etc/passwd"}), 1);
}

TEST_F(ToviDriverTest, ANodeWithAnotherMajorDoesNotOpen) {
    driver_ = ToviDriver::Install(*machine_, {.major = 240});
    // The module registers 240 and the node is made with 241, so the node exists but leads to no
    // driver. Making it again with the right number fails too, since mknod does not replace a
    // node; it would have to be removed first.
    ASSERT_EQ(Run(ToviDriver::kLoader, {driver_->ModulePath()}), 0);
    ASSERT_EQ(Run(ToviDriver::kMknod, {"/dev/tovi", "c", "241", "0"}), 0);
    EXPECT_EQ(machine::Open(ToviDriver::kNode, O_RDONLY), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(Run(ToviDriver::kMknod, {"/dev/tovi", "c", "240", "0"}), 1) << "the node exists";
}

TEST_F(ToviDriverTest, AnswersTheDriverRequests) {
    Connect({.loaded = true, .version = "1.1.4.2", .runDomain = 1});
    // Two references held elsewhere make the increment answer 3; after the decrement, the plain
    // query answers 2.
    driver_->AddReferences(2);

    Block increment(6, 4);
    ASSERT_EQ(Send(kDevice, increment), 0);
    EXPECT_EQ(increment.Get<uint32_t>(16), 3u);
    Block decrement(7, 4);
    ASSERT_EQ(Send(kDevice, decrement), 0);
    Block count(5, 4);
    ASSERT_EQ(Send(kDevice, count), 0);
    EXPECT_EQ(count.Get<uint32_t>(16), 2u);

    Block version(9, 32);
    ASSERT_EQ(Send(kDevice, version), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(version.Data() + 16), "1.1.4.2");

    Block domain(14, 8);
    // The field at 16 is sent non-zero so that the 0 read back must have been written by the
    // driver; the domain itself arrives at 20.
    domain.Put<uint32_t>(16, 0xC86A2017);
    ASSERT_EQ(Send(kDevice, domain), 0);
    EXPECT_EQ(domain.Get<uint32_t>(16), 0u);
    EXPECT_EQ(domain.Get<uint32_t>(20), 1u);

    const auto requests = machine_->GetRecord().OfKind("tovi_request");
    // Five requests were sent, so index 4 is the domain request. Its 24 bytes are the 16-byte head
    // plus 8 of parameters, and byte 16 is 0x17, the low byte of 0xC86A2017 in little-endian
    // order, although the block itself now holds 0 there.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[4].subject, "0x804/14");
    EXPECT_EQ(requests[4].data.size(), 24u);
    EXPECT_EQ(requests[4].data[16], 0x17) << "recorded as sent";
}

TEST_F(ToviDriverTest, FaultsFailOrAnswerRequests) {
    Connect();
    driver_->FailRequest(kDevice, 14, EIO);
    Block domain(14, 8);
    domain.Put<uint32_t>(16, 0xC86A2017);
    // The snapshot lets the test compare the whole block, head included, after the failed ioctl.
    const std::vector<uint8_t> before = domain.Bytes();
    EXPECT_EQ(Send(kDevice, domain), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(domain.Bytes(), before);

    // Unlike a failed request, a forced status lets the ioctl succeed and shows up only in the
    // block.
    driver_->AnswerStatus(kPci, 4, 0xC86A4002);
    Block read(4, 32);
    ASSERT_EQ(Send(kPci, read), 0);
    EXPECT_EQ(read.Get<uint32_t>(16), 0xC86A4002u);

    Block unknown(99, 4);
    EXPECT_EQ(Send(kOs, unknown), -1);
    EXPECT_EQ(errno, EINVAL);
    // A field beyond the announced parameters is a malformed request.
    Block tooShort(25, 16);
    // With 16 parameter bytes the block ends at offset 32, which is too short for the fields of
    // function 25.
    EXPECT_EQ(Send(kOs, tooShort), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(ToviDriverTest, KernelMemoryIsAlignedPhysicalMemoryOfTheMachine) {
    Connect();
    Block allocate(38, 32);
    // Asks for 100 bytes at offset 24, aligned to 256 at offset 28; the kernel address comes back
    // at 16 and the physical one at 32. The physical address is expected on a 4096 boundary even
    // though only 256 was asked for.
    allocate.Put<uint32_t>(24, 100).Put<uint32_t>(28, 256);
    ASSERT_EQ(Send(kOs, allocate), 0);
    const auto kernel = allocate.Get<uint64_t>(16);
    const auto physical = allocate.Get<uint64_t>(32);
    ASSERT_NE(kernel, 0u);
    EXPECT_GE(physical, ToviDriver::kFirstBlockAddress);
    EXPECT_EQ(physical % 4096, 0u);
    EXPECT_EQ(kernel % 256, 0u);
    // Both addresses must lead to the same bytes: the machine's view of the physical address
    // starts exactly at the kernel pointer.
    EXPECT_EQ(machine_->Memory(physical, 100).data(), reinterpret_cast<uint8_t*>(kernel));

    Block write(21, 24);
    // Offset 96 is the last place where a dword fits into 100 bytes, as 96 + 4 = 100. From 97 it
    // would end at 101, so that read fails.
    write.Put<uint64_t>(24, kernel + 96).Put<uint32_t>(32, 0x11223344);
    ASSERT_EQ(Send(kOs, write), 0);
    Block read(15, 16);
    read.Put<uint64_t>(24, kernel + 96);
    ASSERT_EQ(Send(kOs, read), 0);
    EXPECT_EQ(read.Get<uint32_t>(16), 0x11223344u);
    read.Put<uint64_t>(24, kernel + 97);
    EXPECT_EQ(Send(kOs, read), -1) << "the word would run past the block";
    EXPECT_EQ(errno, EFAULT);

    Block translate(37, 24);
    // An address inside the block translates too, keeping its distance of 10 from the start.
    translate.Put<uint64_t>(24, kernel + 10);
    ASSERT_EQ(Send(kOs, translate), 0);
    EXPECT_EQ(translate.Get<uint64_t>(16), physical + 10);

    Block free(39, 16);
    free.Put<uint64_t>(16, kernel);
    ASSERT_EQ(Send(kOs, free), 0);
    EXPECT_EQ(driver_->LiveBlocks(), 0u);
    read.Put<uint64_t>(24, kernel + 96);
    EXPECT_EQ(Send(kOs, read), -1) << "a freed block is no kernel address";

    driver_->FailAllocations(true);
    // Allocation failure is reported in the block: the ioctl succeeds and the kernel address
    // becomes 0, replacing the one left from the first use of this block.
    ASSERT_EQ(Send(kOs, allocate), 0);
    EXPECT_EQ(allocate.Get<uint64_t>(16), 0u);
}

TEST_F(ToviDriverTest, EachBlocksBytesAreItsOwnWhateverTheHostAlignment) {
    // Where a block's host buffer falls decides how far its region reaches past the block; the next block's
    // addresses must still be answered by the next block's bytes. Many blocks meet every host alignment.
    Connect();
    for (int i = 0; i < 256; ++i) {
        Block allocate(38, 32);
        allocate.Put<uint32_t>(24, 4096).Put<uint32_t>(28, 256);
        ASSERT_EQ(Send(kOs, allocate), 0);
        const auto kernel = allocate.Get<uint64_t>(16);
        const auto physical = allocate.Get<uint64_t>(32);
        ASSERT_NE(kernel, 0u);
        EXPECT_EQ(machine_->Memory(physical, 16).data(), reinterpret_cast<uint8_t*>(kernel)) << "block " << i;
        // Checks the last 16 bytes as well, since 4080 + 16 = 4096. A neighbour's region reaching
        // over this block could leave its start right and its end wrong.
        EXPECT_EQ(machine_->Memory(physical + 4080, 16).data(), reinterpret_cast<uint8_t*>(kernel) + 4080)
            << "block " << i;
    }
}

TEST_F(ToviDriverTest, AtomicsAndTheKernelLog) {
    Connect();
    uint32_t word = 41;
    Block increment(40, 16);
    // The operand is an ordinary process address, so the driver works directly on the local
    // variable: 41 becomes 42.
    increment.Put<uint64_t>(24, reinterpret_cast<uintptr_t>(&word));
    ASSERT_EQ(Send(kOs, increment), 0);
    EXPECT_EQ(increment.Get<uint32_t>(16), 42u);
    Block swap(42, 24);
    // Compares with 42 at offset 32 and stores 7 from offset 36. As the word is 42 by now, it
    // becomes 7 and the answer is the old 42.
    swap.Put<uint64_t>(24, reinterpret_cast<uintptr_t>(&word)).Put<uint32_t>(32, 42).Put<uint32_t>(36, 7);
    ASSERT_EQ(Send(kOs, swap), 0);
    EXPECT_EQ(swap.Get<uint32_t>(16), 42u);
    EXPECT_EQ(word, 7u);

    Block print(47, 204);
    print.Put<uint32_t>(16, 0xC86A800B);
    // The text starts at 20, after the 4-byte field at 16. The bytes behind its 14 characters are
    // still zero from the constructor and so end the string.
    std::memcpy(print.Data() + 20, "kernel says hi", 14);
    ASSERT_EQ(Send(kOs, print), 0);
    EXPECT_EQ(print.Get<uint32_t>(16), 0u);
    ASSERT_EQ(driver_->KernelLog().size(), 1u);
    EXPECT_EQ(driver_->KernelLog()[0], "kernel says hi");
    EXPECT_EQ(machine_->GetRecord().Count("tovi_kernel_log"), 1u);
}

TEST_F(ToviDriverTest, PciDevicesTheirResourcesAndMarks) {
    Connect();
    std::vector<uint8_t> config(256, 0);
    // The first eight dwords of a PCI header. Dword 4 (0xF7C0000C) is a 64-bit memory BAR whose
    // high half is dword 5 (1), giving 0x1F7C00000 once the flag bits are dropped. Dword 6
    // (0xE001) has the I/O bit set and gives port 0xE000.
    const uint32_t header[] = {0x24101E7C, 0, 0x02000003, 0, 0xF7C0000C, 0x00000001, 0xE001, 0};
    std::memcpy(config.data(), header, sizeof header);
    const sim::ToviLocation location = sim::ToviPciLocation(3, 0, 1);
    driver_->AddPciDevice(location, config);

    Block count(1, 2);
    ASSERT_EQ(Send(kPci, count), 0);
    EXPECT_EQ(count.Get<uint16_t>(16), 1u);
    Block list(2, 24 + 32);
    // Offset 20 carries the room in entries, here 2; entries of 16 bytes follow from 24. The first
    // reads 0x2003, bus 3 in the low byte and function 1 from bit 13 up; the second stays 0
    // because only one function is installed.
    list.Put<uint16_t>(20, 2);
    ASSERT_EQ(Send(kPci, list), 0);
    EXPECT_EQ(list.Get<uint32_t>(24), 0x2003u);
    EXPECT_EQ(list.Get<uint32_t>(40), 0u);

    Block dword(4, 32);
    dword.Put(24, location).Put<uint32_t>(40, 0);
    ASSERT_EQ(Send(kPci, dword), 0);
    EXPECT_EQ(dword.Get<uint32_t>(44), 0x24101E7Cu);
    Block masked(6, 40);
    // Offset 40 is a dword index, so 1 means bytes 4 to 7. The mask 0x2 enables only the second of
    // them: byte 5 takes 0xCC out of 0xAABBCCDD and byte 4 keeps its 0.
    masked.Put(24, location).Put<uint32_t>(40, 1).Put<uint8_t>(44, 0x2).Put<uint32_t>(48, 0xAABBCCDD);
    ASSERT_EQ(Send(kPci, masked), 0);
    EXPECT_EQ((*driver_->PciConfig(location))[5], 0xCC);
    EXPECT_EQ((*driver_->PciConfig(location))[4], 0x00);
    Block byte(12, 32);
    // This request counts in bytes, not dwords, so 5 names the byte just written. Offset 4096 is
    // the first one past the configuration space and answers status 1 while the ioctl still
    // succeeds.
    byte.Put(24, location).Put<uint32_t>(40, 5);
    ASSERT_EQ(Send(kDevice, byte), 0);
    EXPECT_EQ(byte.Get<uint8_t>(44), 0xCC);
    byte.Put<uint32_t>(40, 4096);
    ASSERT_EQ(Send(kDevice, byte), 0);
    EXPECT_EQ(byte.Get<uint32_t>(16), 1u);

    Block claim(3, 104);
    // The status is preset to 1 so that the 0 read back proves an answer. Resources follow from
    // offset 40 in steps of 12, a 4-byte kind (2 for memory, 1 for I/O here) and an 8-byte
    // address, and the handle stands at 112.
    claim.Put<uint32_t>(16, 1).Put(24, location);
    ASSERT_EQ(Send(kDevice, claim), 0);
    EXPECT_EQ(claim.Get<uint32_t>(16), 0u);
    EXPECT_EQ(claim.Get<uint32_t>(40), 2u);
    EXPECT_EQ(claim.Get<uint64_t>(44), 0x1F7C00000u) << "a 64-bit BAR takes the next as its high half";
    EXPECT_EQ(claim.Get<uint32_t>(52), 1u);
    EXPECT_EQ(claim.Get<uint64_t>(56), 0xE000u);
    const auto handle = claim.Get<uint64_t>(112);
    EXPECT_NE(handle, 0u);
    EXPECT_TRUE(driver_->Claimed(location));
    // Status and handle are spoiled again, otherwise the values left from the first claim would
    // pass the checks unread.
    claim.Put<uint32_t>(16, 1).Put<uint64_t>(112, 0);
    ASSERT_EQ(Send(kDevice, claim), 0);
    EXPECT_EQ(claim.Get<uint32_t>(16), 0u) << "a second claim is counted";
    EXPECT_EQ(claim.Get<uint64_t>(112), handle);
    EXPECT_EQ(claim.Get<uint64_t>(44), 0x1F7C00000u);

    Block dma(10, 40);
    dma.Put<uint64_t>(16, handle).Put<uint32_t>(32, 4096).Put<uint32_t>(36, 4096);
    ASSERT_EQ(Send(kDevice, dma), 0);
    EXPECT_NE(dma.Get<uint64_t>(24), 0u);
    EXPECT_EQ(dma.Get<uint64_t>(40) % 4096, 0u);
    Block dmaFree(11, 32);
    // The free request names the block by device handle, kernel address and physical address
    // together.
    dmaFree.Put<uint64_t>(16, handle).Put<uint64_t>(24, dma.Get<uint64_t>(24)).Put<uint64_t>(32, dma.Get<uint64_t>(40));
    ASSERT_EQ(Send(kDevice, dmaFree), 0);
    EXPECT_EQ(driver_->LiveBlocks(), 0u);

    Block release(4, 104);
    release.Put(24, location).Put<uint64_t>(112, handle);
    // A wrong handle must not use up a claim. Two claims are open, so the first correct release
    // leaves one, the second leaves none and a third is refused with status 1.
    release.Put<uint64_t>(112, handle + 0x1000);
    ASSERT_EQ(Send(kDevice, release), 0);
    EXPECT_EQ(release.Get<uint32_t>(16), 1u) << "another handle";
    release.Put<uint64_t>(112, handle);
    ASSERT_EQ(Send(kDevice, release), 0);
    EXPECT_EQ(release.Get<uint32_t>(16), 0u);
    EXPECT_TRUE(driver_->Claimed(location)) << "one claim left";
    ASSERT_EQ(Send(kDevice, release), 0);
    EXPECT_EQ(release.Get<uint32_t>(16), 0u);
    EXPECT_FALSE(driver_->Claimed(location));
    ASSERT_EQ(Send(kDevice, release), 0);
    EXPECT_EQ(release.Get<uint32_t>(16), 1u) << "nothing left to release";

    Block mark(2, 24);
    // The byte at 33 is the wanted state and the byte at 32 tells whether the request changed
    // anything, so repeating the same mark answers 0.
    mark.Put(16, location).Put<uint8_t>(33, 1);
    ASSERT_EQ(Send(kDevice, mark), 0);
    EXPECT_EQ(mark.Get<uint8_t>(32), 1);
    ASSERT_EQ(Send(kDevice, mark), 0);
    EXPECT_EQ(mark.Get<uint8_t>(32), 0) << "already marked: nothing changed";
    Block inUse(1, 24);
    inUse.Put(16, location);
    ASSERT_EQ(Send(kDevice, inUse), 0);
    EXPECT_EQ(inUse.Get<uint8_t>(32), 1);
}

// Marks other processes hold answer in use and cannot be changed from here.
TEST_F(ToviDriverTest, OtherProcessesMarksStay) {
    Connect();
    const sim::ToviLocation other = sim::ToviPciLocation(3, 0, 0);
    const sim::ToviLocation mine = sim::ToviPciLocation(3, 0, 1);
    driver_->MarkInUseByOther(other);
    // Both functions share one layout, so one helper serves them; the in-use query is simply sent
    // with a wanted state of 0.
    auto send = [&](uint64_t function, const sim::ToviLocation& location, uint8_t wanted) {
        Block block(function, 24);
        block.Put(16, location).Put<uint8_t>(33, wanted);
        EXPECT_EQ(Send(kDevice, block), 0);
        return block.Get<uint8_t>(32);
    };
    const struct {
        uint64_t function;  // 1 is in use, 2 mark or unmark
        const sim::ToviLocation* location;
        uint8_t wanted;
        uint8_t answer;
    } steps[] = {
        {1, &other, 0, 1}, {2, &other, 1, 0}, {2, &other, 0, 0}, {1, &other, 0, 1}, {1, &mine, 0, 0},
        {2, &mine, 1, 1},  {1, &mine, 0, 1},  {2, &mine, 0, 1},  {1, &mine, 0, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(send(steps[i].function, *steps[i].location, steps[i].wanted), steps[i].answer) << "step " << i;
    }
    EXPECT_FALSE(driver_->MarkedInUse(other)) << "not this process's mark";
}

TEST_F(ToviDriverTest, DmaAllocationsFailFromTheNth) {
    Connect();
    const uint64_t handle = ClaimedDevice();
    auto allocate = [&] { return AllocateDma(handle, 4096, 4096); };
    EXPECT_NE(allocate().first, 0u);
    // The count includes the allocation already made, so the next one is the second and passes;
    // the third and fourth fail.
    driver_->FailDmaAllocationsFrom(3);
    EXPECT_NE(allocate().first, 0u) << "the second";
    for (int n = 3; n <= 4; ++n) EXPECT_EQ(allocate(), std::make_pair(uint64_t{0}, uint64_t{0})) << n;
    // Only the two successful allocations count; failed ones leave no block behind.
    EXPECT_EQ(driver_->LiveBlocks(), 2u);
    driver_->FailDmaAllocationsFrom(0);
    EXPECT_NE(allocate().first, 0u);
}

// Handle 0 (an adapter without a kernel device) gets DMA memory tied to no
// device; each kind of block is freed by its own request alone.
TEST_F(ToviDriverTest, DmaForHandleZeroIsTiedToNoDevice) {
    Connect();
    const uint64_t handle = ClaimedDevice();
    auto allocate = [&](uint64_t device) { return AllocateDma(device, 256, 128); };
    auto freeDma = [&](uint64_t device, std::pair<uint64_t, uint64_t> block) {
        Block free(11, 32);
        free.Put<uint64_t>(16, device).Put<uint64_t>(24, block.first).Put<uint64_t>(32, block.second);
        EXPECT_EQ(Send(kDevice, free), 0);
    };
    auto freeNonPaged = [&](uint64_t address) {
        Block free(39, 8);
        free.Put<uint64_t>(16, address);
        EXPECT_EQ(Send(kOs, free), 0);
    };

    // A handle that no claim gave out yields null for both addresses, while the ioctl itself
    // succeeds.
    EXPECT_EQ(allocate(0xFFFF888000777000ULL), std::make_pair(uint64_t{0}, uint64_t{0})) << "unknown handle";
    const auto unbound = allocate(0);
    ASSERT_NE(unbound.first, 0u);
    EXPECT_EQ(unbound.first % 128, 0u);
    EXPECT_EQ(unbound.second % 128, 0u);
    Block nonPaged(38, 32);
    nonPaged.Put<uint32_t>(24, 64).Put<uint32_t>(28, 8);
    ASSERT_EQ(Send(kOs, nonPaged), 0);
    const auto plain = std::make_pair(nonPaged.Get<uint64_t>(16), nonPaged.Get<uint64_t>(32));
    ASSERT_NE(plain.first, 0u);
    EXPECT_EQ(driver_->LiveBlocks(), 2u);

    // Three mismatched frees: the non-paged request on a DMA block, a DMA free naming a real but
    // different device, and a DMA free on a non-paged block. Each ioctl returns 0, so only the
    // live count shows that nothing was freed.
    freeNonPaged(unbound.first);
    freeDma(handle, unbound);
    freeDma(0, plain);
    EXPECT_EQ(driver_->LiveBlocks(), 2u) << "not freed by another kind's or device's request";
    freeDma(0, unbound);
    EXPECT_EQ(driver_->LiveBlocks(), 1u);
    freeNonPaged(plain.first);
    EXPECT_EQ(driver_->LiveBlocks(), 0u);
}

TEST_F(ToviDriverTest, InterruptsNeedAKernelModeContext) {
    Connect();
    Block allocate(38, 32);
    allocate.Put<uint32_t>(24, 24).Put<uint32_t>(28, 8);
    ASSERT_EQ(Send(kOs, allocate), 0);
    const auto context = allocate.Get<uint64_t>(16);
    Block enable(1, 16);
    // The context must be memory the driver handed out, hence the allocation first. Its address
    // goes to 24, and the field at 16 is 1 to switch on and comes back as the status.
    enable.Put<uint32_t>(16, 1).Put<uint64_t>(24, context);
    ASSERT_EQ(Send(kInterrupt, enable), 0);
    EXPECT_EQ(enable.Get<uint32_t>(16), 1u) << "no signature yet";
    const uint32_t signature = 0xA5BABA5A;
    // Kernel addresses are usable as pointers in this process, so the signature can be written
    // straight into the context's first dword. The same block sent again is then accepted.
    std::memcpy(reinterpret_cast<void*>(context), &signature, sizeof signature);
    ASSERT_EQ(Send(kInterrupt, enable), 0);
    EXPECT_EQ(enable.Get<uint32_t>(16), 0u);
    EXPECT_TRUE(driver_->RaiseInterrupt(context));
    // The occurred byte lies at offset 4, directly behind the signature.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(context)[4], 1);
}

TEST(ToviDriverDescription, BuildsTheDriverFromItsSection) {
    sim::Machine& machine = sim::Reset();
    // The kernel release set here decides the directory in which the module file is looked for
    // below. The hex string lists configuration bytes in memory order, so 7C 1E 10 24 reads as the
    // dword 0x24101E7C.
    sim::LoadDescription(machine, R"({
        "uname": {"release": "5.15.0"},
        "tovi_driver": {"loaded": true, "major": 250, "version": "1.1.7.0", "run_domain": 2,
                        "other_references": 1,
                        "fail_requests": [{"code": "0x801", "function": 27, "error": "EIO"}],
                        "pci_devices": [{"bus": 2, "hex": "7C1E1024"}]}
    })");
    EXPECT_NE(machine.FindFile("/lib/modules/5.15.0/kernel/drivers/net/zjlinux.ko"), nullptr);
    EXPECT_NE(machine.FindFile("/proc/devices")->Content().find("250 tovi"), std::string::npos);
    const int fd = machine::Open("/dev/tovi", O_RDONLY);
    ASSERT_GE(fd, 0);
    Block domain(14, 8);
    ASSERT_EQ(machine::Ioctl(fd, kDevice, domain.Data()), 0);
    EXPECT_EQ(domain.Get<uint32_t>(20), 2u);
    Block count(5, 4);
    ASSERT_EQ(machine::Ioctl(fd, kDevice, count.Data()), 0);
    EXPECT_EQ(count.Get<uint32_t>(16), 1u);
    Block devices(1, 2);
    ASSERT_EQ(machine::Ioctl(fd, kPci, devices.Data()), 0);
    EXPECT_EQ(devices.Get<uint16_t>(16), 1u);
    Block time(27, 8);
    // Function 27 under 0x801 is the pair that the description set to fail; the requests before
    // it, under other codes, are unaffected.
    EXPECT_EQ(machine::Ioctl(fd, kOs, time.Data()), -1);
    EXPECT_EQ(errno, EIO);
    machine::Close(fd);

    // Unknown keys throw instead of being ignored, both directly in the section ("loded") and
    // inside a list entry ("slot"), so a misspelt setting cannot silently fall back to its
    // default.
    EXPECT_THROW(sim::LoadDescription(sim::Reset(), R"({"tovi_driver": {"loded": true}})"), std::runtime_error);
    EXPECT_THROW(sim::LoadDescription(sim::Reset(), R"({"tovi_driver": {"in_use": [{"bus": 1, "slot": 2}]}})"),
                 std::runtime_error);
}

TEST(ToviDriverDescription, OtherProcessesMarksAndFailingDma) {
    // Keys left out of a location count as 0: the second mark means bus 4, device 0, function 0 in
    // segment 1. No function is installed there, so a mark does not depend on one.
    sim::LoadDescription(sim::Reset(), R"({
        "tovi_driver": {"loaded": true, "fail_dma_from": 1,
                        "in_use": [{"bus": 3, "device": 0, "function": 1}, {"bus": 4, "segment": 1}],
                        "pci_devices": [{"bus": 3, "function": 1}]}
    })");
    const int fd = machine::Open("/dev/tovi", O_RDONLY);
    ASSERT_GE(fd, 0);
    for (const auto& location : {sim::ToviPciLocation(3, 0, 1), sim::ToviPciLocation(4, 0, 0, 1)}) {
        Block inUse(1, 24);
        inUse.Put(16, location);
        ASSERT_EQ(machine::Ioctl(fd, kDevice, inUse.Data()), 0);
        EXPECT_EQ(inUse.Get<uint8_t>(32), 1);
    }
    Block claim(3, 104);
    claim.Put(24, sim::ToviPciLocation(3, 0, 1));
    ASSERT_EQ(machine::Ioctl(fd, kDevice, claim.Data()), 0);
    Block dma(10, 40);
    // Uses the handle of a successful claim, so an unknown device cannot be the reason for the
    // null address.
    dma.Put<uint64_t>(16, claim.Get<uint64_t>(112)).Put<uint32_t>(32, 4096);
    ASSERT_EQ(machine::Ioctl(fd, kDevice, dma.Data()), 0);
    EXPECT_EQ(dma.Get<uint64_t>(24), 0u) << "the first already fails";
    machine::Close(fd);
}

}  // namespace
