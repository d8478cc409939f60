/*
 * Checks the driver request wrappers on three set-ups: a scripted device node, no connection at
 * all, and the simulated driver. In the first, a wrapper's ioctl goes through
 * Global_ToviDeviceFileDescriptor to CaptureFile, which copies the block as sent, then writes the
 * scripted answer into it for the wrapper to read. The test body and the open file share one
 * Capture, so a test fills in the answer or error before the call and inspects the copied block
 * afterwards. The descriptor is global, so tests that open it close it and put -1 back.
 */
#include "tovi/src/tovioctllib.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using tovi_test::kInvalidPciSlot;
using tovi_test::kIoctlFailed;

// One little-endian field of a block: offset, width in bytes, value.
struct Field {
    // Counted from the start of the whole block, not from its parameters, so the first parameter
    // byte is at offset 16.
    size_t offset;
    // At most 8, because the bytes are copied straight out of the 64-bit value.
    size_t width;
    // Only the low `width` bytes are used; on a little-endian host these come first in memory, so
    // width 2 with 0x3F8 gives the bytes F8 03.
    uint64_t value;
};

// Stands in for the driver: keeps each block as sent and writes the
// scripted answer fields back, or fails the ioctl.
struct Capture {
    // The request as the wrapper built it, copied before any answer field is written, so results
    // never show up in it.
    std::vector<uint8_t> block;
    // Request code of the latest ioctl. It travels beside the block, so it has to be compared
    // separately.
    unsigned long code = 0;
    // Counts failed ioctls too. Tests use it to tell a refusal inside the wrapper (no request)
    // from one by the driver.
    int requests = 0;
    // Applied in order to each later request until a test replaces it. When it is empty, the
    // wrapper finds its own presets in the block.
    std::vector<Field> answer;
    // Positive errno value; anything but 0 makes the ioctl fail without touching the caller's
    // block.
    int error = 0;
};

// The open end of the scripted node. It holds no state of its own, so what it records outlives the
// descriptor.
class CaptureFile : public sim::OpenFile {
public:
    explicit CaptureFile(std::shared_ptr<Capture> capture) : capture_(std::move(capture)) {}
    // Works on the caller's block in place, as the wrappers expect: they look for their results in
    // the same memory they passed in.
    int Ioctl(unsigned long request, void* argument) override {
        auto* bytes = static_cast<uint8_t*>(argument);
        uint32_t size = 0;
        // ParameterSize sits at byte 8 of the head. It is copied out with memcpy, so the untyped
        // block needs no cast to a struct.
        std::memcpy(&size, bytes + 8, sizeof size);
        // The block length comes from the wrapper's own size field: 16 bytes of head plus the
        // parameters. A size of 1 gives a 17-byte copy, so a wrong size shows up as a different
        // length.
        capture_->block.assign(bytes, bytes + 16 + size);
        capture_->code = request;
        ++capture_->requests;
        // Comes after the recording, so a failing request still counts and its block can still be
        // inspected.
        if (capture_->error != 0) return -capture_->error;
        for (const Field& field : capture_->answer) {
            // Keeps a scripted field from being written past the end of the wrapper's block. With
            // size 16 the block has 32 bytes, so a field at 24 of width 8 just fits and one of
            // width 9 would not.
            if (field.offset + field.width > 16 + size) return -EINVAL;
            std::memcpy(bytes + field.offset, &field.value, field.width);
        }
        return 0;
    }

private:
    std::shared_ptr<Capture> capture_;
};

class CaptureNode : public sim::Node {
public:
    explicit CaptureNode(std::shared_ptr<Capture> capture) : capture_(std::move(capture)) {}
    // Every open gets a new file object on the same Capture, which lets a test change the script
    // after SetUp has opened the node.
    std::unique_ptr<sim::OpenFile> Open(int, int&) override { return std::make_unique<CaptureFile>(capture_); }

private:
    std::shared_ptr<Capture> capture_;
};

// Builds the block a wrapper should have sent. It starts from zeros, so bytes not named in
// `fields`, including the reserved word at offset 12 and any padding, are required to be zero.
std::vector<uint8_t> Expected(UINT64 function, UINT32 size, const std::vector<Field>& fields) {
    std::vector<uint8_t> bytes(16 + size, 0);
    std::memcpy(bytes.data(), &function, sizeof function);
    std::memcpy(bytes.data() + 8, &size, sizeof size);
    // Fields are written in order after the head, so if two overlap the later one wins. Offsets
    // are not checked here and must lie inside 16 + size.
    for (const Field& field : fields) std::memcpy(bytes.data() + field.offset, &field.value, field.width);
    return bytes;
}

// Turns a block into text so that a mismatch prints readably, with a space after each eighth byte
// to make offsets easy to count.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Room for the longest piece: two digits, the space and the terminator.
    char pair[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i % 8 == 7 ? "%02x " : "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// A location with every byte different, so that a shifted copy shows.
_TOVI_DEVICE_LOCATION Location() {
    _TOVI_DEVICE_LOCATION location{};
    uint8_t bytes[16];
    // Byte i holds i + 1, so the sixteen bytes run from 01 to 10 hexadecimal and none is zero.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    std::memcpy(&location, bytes, sizeof bytes);
    return location;
}
// The same sixteen bytes read as two little-endian 64-bit numbers: 01 to 08 give
// 0x0807060504030201. These must change together with the loop in Location.
constexpr uint64_t kLocationLow = 0x0807060504030201ULL;
constexpr uint64_t kLocationHigh = 0x100F0E0D0C0B0A09ULL;
// A location as two 8-byte fields. Functions place it at different offsets, 16 or 24 in the cases
// below, so the offset is a parameter.
std::vector<Field> LocationAt(size_t offset) {
    return {{offset, 8, kLocationLow}, {offset + 8, 8, kLocationHigh}};
}

// Makes a pointer out of a plain number. No memory is set up behind it, so it may only be carried
// in a block, which is what the scripted node allows.
template <typename T = void>
T* Fake(uint64_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}
// The reverse of Fake: returned pointers become numbers that fit the result column.
uint64_t Value(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Takes `a` by value and appends to that copy, so the caller's list stays as it was. It lets a
// case combine LocationAt with its own fields.
std::vector<Field> Join(std::vector<Field> a, const std::vector<Field>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Connects the wrappers to a CaptureNode on a fresh machine for each test, so neither scripts nor
// request counts carry over.
class DriverRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The machine must be reset before the node is added, because the node belongs to the new
        // machine.
        sim::Machine& machine = sim::Reset();
        capture_ = std::make_shared<Capture>();
        machine.AddNode(tovi_test::kDriverNode, std::make_shared<CaptureNode>(capture_));
        // The wrappers take no descriptor argument; setting this global is what connects them.
        Global_ToviDeviceFileDescriptor = machine::Open(tovi_test::kDriverNode, O_RDONLY);
        // With a failed open the wrappers would answer from presets and the checks would mislead,
        // so the test stops here.
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
    }
    void TearDown() override {
        machine::Close(Global_ToviDeviceFileDescriptor);
        // -1 is the value for no connection. Leaving the closed number behind would let a later
        // test send to a descriptor that is no longer open.
        Global_ToviDeviceFileDescriptor = -1;
    }
    std::shared_ptr<Capture> capture_;
};

// One row of the layout table: what a call must send, what the driver replies, and what the call
// must then return.
struct LayoutCase {
    const char* name;
    unsigned long code;
    UINT64 function;
    // ParameterSize, without the 16-byte head: a size of 40 means a block of 56 bytes.
    UINT32 size;
    std::vector<Field> sent;    // every non-zero byte of the block, presets included
    std::vector<Field> answer;  // what the driver writes back
    // Results of different widths are widened to 64 bits here. Wrappers that return nothing are
    // wrapped in a lambda that returns 0, so for them only the block is checked.
    std::function<uint64_t()> call;
    uint64_t result;
};

TEST_F(DriverRequestTest, EveryWrapperSendsItsBlockByteForByteAndReadsItsAnswer) {
    const _TOVI_DEVICE_LOCATION location = Location();
    // These are static so that the lambdas can use them without capturing. They keep their values
    // from row to row, so rows that depend on a starting value set it first.
    static UINT64 physical = 0;
    static void* mapped = nullptr;
    static UINT32 length = 0;
    static UINT32 dword = 0;
    static UINT64 kernelDevice = 0;
    static std::array<_TOVI_IO_RESOURCE, 6> resources{};
    static std::array<CHAR, 32> version{};
    static std::array<uint8_t, 256> config{};
    static std::array<_TOVI_DEVICE_LOCATION, 2> list{};
    static UINT16 count = 0;
    static UINT8 byte = 0;
    static UINT32 domain = 0;

    // Reading a row: ReadPort8 sends function 1 with 16 parameter bytes and port 0x3F8 at offset
    // 24. The driver puts 0xA5 at offset 16, and the wrapper must return that byte.
    const std::vector<LayoutCase> cases = {
        // operating-system services
        {"ReadPort8", TOVI_IOCTL_OS, 1, 16, {{24, 2, 0x3F8}}, {{16, 1, 0xA5}},
         [] { return ToviReadPort8Ioctl(0x3F8); }, 0xA5},
        {"ReadPort16", TOVI_IOCTL_OS, 2, 16, {{24, 2, 0xCF8}}, {{16, 2, 0xBEEF}},
         [] { return ToviReadPort16Ioctl(0xCF8); }, 0xBEEF},
        {"ReadPort32", TOVI_IOCTL_OS, 3, 16, {{24, 2, 0xCFC}}, {{16, 4, 0x12345678}},
         [] { return ToviReadPort32Ioctl(0xCFC); }, 0x12345678},
        {"WritePort8", TOVI_IOCTL_OS, 7, 16, {{18, 2, 0x80}, {24, 1, 0x5A}}, {{16, 1, 3}},
         [] { return ToviWritePort8Ioctl(0x80, 0x5A); }, 3},
        {"WritePort16", TOVI_IOCTL_OS, 8, 16, {{18, 2, 0x2F8}, {24, 2, 0x1234}}, {},
         [] { return ToviWritePort16Ioctl(0x2F8, 0x1234); }, 0},
        {"WritePort32", TOVI_IOCTL_OS, 9, 16, {{18, 2, 0xCF8}, {24, 4, 0x80001234}}, {},
         [] { return ToviWritePort32Ioctl(0xCF8, 0x80001234); }, 0},
        {"ReadRegister8", TOVI_IOCTL_OS, 13, 16, {{24, 8, 0x7F0010}}, {{16, 1, 0x7F}},
         [] { return ToviReadRegister8Ioctl(Fake<UINT8>(0x7F0010)); }, 0x7F},
        {"ReadRegister16", TOVI_IOCTL_OS, 14, 16, {{24, 8, 0x7F0020}}, {{16, 2, 0x7FFF}},
         [] { return ToviReadRegister16Ioctl(Fake<UINT16>(0x7F0020)); }, 0x7FFF},
        {"ReadRegister32", TOVI_IOCTL_OS, 15, 16, {{24, 8, 0x7F0040}}, {{16, 4, 0xCAFEF00D}},
         [] { return ToviReadRegister32Ioctl(Fake<UINT32>(0x7F0040)); }, 0xCAFEF00D},
        {"WriteRegister8", TOVI_IOCTL_OS, 19, 24, {{24, 8, 0x7F0011}, {32, 1, 0x11}}, {{16, 1, 2}},
         [] { return ToviWriteRegister8Ioctl(Fake<UINT8>(0x7F0011), 0x11); }, 2},
        {"WriteRegister16", TOVI_IOCTL_OS, 20, 24, {{24, 8, 0x7F0022}, {32, 2, 0x2222}}, {},
         [] { return ToviWriteRegister16Ioctl(Fake<UINT16>(0x7F0022), 0x2222); }, 0},
        {"WriteRegister32", TOVI_IOCTL_OS, 21, 24, {{24, 8, 0x7F0044}, {32, 4, 0x44444444}}, {},
         [] { return ToviWriteRegister32Ioctl(Fake<UINT32>(0x7F0044), 0x44444444); }, 0},
        {"MmapAddress", TOVI_IOCTL_OS, 25, 40, {{16, 4, 1}, {32, 8, 0x1FED00000}, {40, 4, 0x1000}},
         {{16, 4, 0}, {24, 8, 0x7000F000}, {40, 4, 0x2000}},
         [] {
             // Offset 16 holds the status, preset to 1 so that an unanswered request reads as a
             // failure; the scripted 0 replaces it. The reply also changes the length at offset 40
             // to 0x2000, which must not reach the caller.
             length = 0x1000;
             const TOVI_STATUS status = ToviMmapAddressIoctl(&mapped, 0x1FED00000, &length);
             EXPECT_EQ(Value(mapped), 0x7000F000u);
             EXPECT_EQ(length, 0x1000u) << "the caller's length is not updated";
             return status;
         },
         0},
        {"UnmapAddress", TOVI_IOCTL_OS, 26, 40,
         {{16, 4, 1}, {24, 8, 0x7000F000}, {32, 8, 0x1FED00000}, {40, 4, 0x1000}}, {{16, 4, 0}},
         [] { return ToviUnmapAddressIoctl(Fake(0x7000F000), 0x1FED00000, 0x1000); }, 0},
        {"GetTimeStamp", TOVI_IOCTL_OS, 27, 8, {}, {{16, 8, 0x1122334455667788}},
         [] { return ToviGetTimeStampIoctl(); }, 0x1122334455667788},
        {"DelayMicroseconds", TOVI_IOCTL_OS, 36, 4, {{16, 4, 250}}, {},
         [] { ToviDelayMicrosecondsIoctl(250); return uint64_t{0}; }, 0},
        {"GetPhysicalMemoryAddress", TOVI_IOCTL_OS, 37, 24, {{24, 8, 0xFFFF800012340000}}, {{16, 8, 0xABC000}},
         [] { return ToviGetPhysicalMemoryAddressIoctl(0xFFFF800012340000); }, 0xABC000},
        {"AllocateMemoryNonPaged", TOVI_IOCTL_OS, 38, 32, {{24, 4, 0x800}, {28, 4, 0x40}},
         {{16, 8, 0x7E000000}, {32, 8, 0x3000000}},
         [] {
             // Two results come back: the pointer from offset 16 as return value and the physical
             // address from offset 32 through the output argument. File and line do not appear in
             // the expected block.
             void* block = _ToviAllocateMemoryNonPagedIoctl(0x800, 0x40, &physical, __FILE__, __LINE__);
             EXPECT_EQ(physical, 0x3000000u);
             return Value(block);
         },
         0x7E000000},
        {"FreeMemoryNonPaged", TOVI_IOCTL_OS, 39, 16, {{16, 8, 0x7E000000}}, {},
         [] { _ToviFreeMemoryNonPagedIoctl(Fake(0x7E000000)); return uint64_t{0}; }, 0},
        {"AtomicIncrement32", TOVI_IOCTL_OS, 40, 16, {{24, 8, 0x7E000100}}, {{16, 4, 5}},
         [] { return ToviAtomicIncrement32Ioctl(Fake<UINT32>(0x7E000100)); }, 5},
        {"AtomicDecrement32", TOVI_IOCTL_OS, 41, 16, {{24, 8, 0x7E000104}}, {{16, 4, 3}},
         [] { return ToviAtomicDecrement32Ioctl(Fake<UINT32>(0x7E000104)); }, 3},
        {"AtomicTestSet32", TOVI_IOCTL_OS, 42, 24, {{24, 8, 0x7E000108}, {32, 4, 7}, {36, 4, 9}}, {{16, 4, 7}},
         [] { return ToviAtomicTestSet32Ioctl(Fake<UINT32>(0x7E000108), 7, 9); }, 7},
        {"DebugPrint", TOVI_IOCTL_OS, 47, 204, {{16, 4, 0xC86A800B}, {20, 3, 0x216968}}, {{16, 4, 0}},
         [] { return ToviDebugPrintIoctl("hi!"); }, 0},
        {"KMemset", TOVI_IOCTL_OS, 48, 24, {{16, 4, 0xAB}, {24, 8, 0x7E000200}, {32, 8, 64}}, {},
         [] { return Value(ToviKMemsetIoctl(Fake(0x7E000200), 0xAB, 64)); }, 0x7E000200},
        {"KtoUMemcpy", TOVI_IOCTL_OS, 49, 24, {{16, 8, 0x7E000300}, {24, 8, 0x600000}, {32, 8, 16}}, {},
         [] { return Value(ToviKtoUMemcpyIoctl(Fake(0x600000), Fake(0x7E000300), 16)); }, 0x600000},
        {"KtoKMemcpy", TOVI_IOCTL_OS, 50, 24, {{16, 8, 0x7E000300}, {24, 8, 0x7E000400}, {32, 8, 32}}, {},
         [] { return Value(ToviKtoKMemcpyIoctl(Fake(0x7E000400), Fake(0x7E000300), 32)); }, 0x7E000400},
        {"UtoKMemcpy", TOVI_IOCTL_OS, 51, 24, {{16, 8, 0x600000}, {24, 8, 0x7E000500}, {32, 8, 8}}, {},
         [] { return Value(ToviUtoKMemcpyIoctl(Fake(0x7E000500), Fake(0x600000), 8)); }, 0x7E000500},
        {"EnableDebugPrint", TOVI_IOCTL_OS, 54, 1, {{16, 1, 1}}, {},
         [] { _ToviEnableDebugPrintIoctl(TRUE); return uint64_t{0}; }, 0},
        {"AllocateMemoryNonPagedEx", TOVI_IOCTL_OS, 55, 32, {{24, 4, 0x100}, {28, 4, 0x10}, {40, 8, 0xEE}},
         {{16, 8, 0x7D000000}, {32, 8, 0x4000000}},
         [] {
             // Same result offsets as the plain allocation; the extra value 0xEE travels at offset
             // 40, behind the physical address.
             void* block = _ToviAllocateMemoryNonPagedExIoctl(0x100, 0x10, 0xEE, &physical);
             EXPECT_EQ(physical, 0x4000000u);
             return Value(block);
         },
         0x7D000000},
        {"FreeMemoryNonPagedEx", TOVI_IOCTL_OS, 56, 16, {{16, 8, 0x7D000000}, {24, 8, 0xEE}}, {},
         [] { _ToviFreeMemoryNonPagedExIoctl(Fake(0x7D000000), 0xEE); return uint64_t{0}; }, 0},
        {"MmapAddressEx", TOVI_IOCTL_OS, 57, 40,
         {{16, 4, 1}, {32, 8, 0xFEC00000}, {40, 4, 0x400}, {48, 8, 0x5151}}, {{16, 4, 0}, {24, 8, 0x7000E000}},
         [] {
             // Layout of the plain mapping plus the extra value at offset 48. The parameter size
             // is 40 in both, so the plain form sends zeros there.
             length = 0x400;
             const TOVI_STATUS status = ToviMmapAddressExIoctl(&mapped, 0xFEC00000, &length, 0x5151);
             EXPECT_EQ(Value(mapped), 0x7000E000u);
             return status;
         },
         0},
        {"UnmapAddressEx", TOVI_IOCTL_OS, 58, 40,
         {{16, 4, 1}, {24, 8, 0x7000E000}, {32, 8, 0xFEC00000}, {40, 4, 0x400}, {48, 8, 0x5151}}, {{16, 4, 0}},
         [] { return ToviUnmapAddressExIoctl(Fake(0x7000E000), 0xFEC00000, 0x400, 0x5151); }, 0},
        {"GetPhysicalMemoryAddressEx", TOVI_IOCTL_OS, 59, 24, {{24, 8, 0xFFFF800000001000}}, {{16, 8, 0x9000}},
         [] { return ToviGetPhysicalMemoryAddressExIoctl(0xFFFF800000001000); }, 0x9000},

        // PCI
        {"ReadPciDeviceCount", TOVI_IOCTL_PCI, 1, 2, {}, {{16, 2, 3}},
         [] { return _ToviReadPciDeviceCountIoctl(); }, 3},
        {"ReadPciDevice", TOVI_IOCTL_PCI, 2, 24 + 32, {{20, 2, 2}},
         {{16, 4, 0}, {24, 8, 0x1111}, {40, 8, 0x2222}, {48, 8, 0x3333}},
         [] {
             // The block grows with the count: 24 parameter bytes plus 16 for each entry, 56 for
             // two. Entries start at offset 24, so the second is at 40 and its ParentSlotId at 48.
             // The list is cleared first so that old values cannot pass.
             list = {};
             count = 2;
             const TOVI_STATUS status = _ToviReadPciDeviceIoctl(list.data(), &count);
             EXPECT_EQ(list[0].Reserved, 0x1111u);
             EXPECT_EQ(list[1].Reserved, 0x2222u);
             EXPECT_EQ(list[1].Vf.ParentSlotId, 0x3333u);
             return status;
         },
         0},
        {"ReadPciDeviceNone", TOVI_IOCTL_PCI, 2, 24, {}, {{16, 4, 0}},
         [] {
             // A count of zero is not refused: the request still goes out, with the 24 fixed
             // parameter bytes and no entries.
             count = 0;
             return _ToviReadPciDeviceIoctl(list.data(), &count);
         },
         0},
        {"FillPciConfigSpec", TOVI_IOCTL_PCI, 3, 288, Join(LocationAt(24), {{40, 4, 16}}),
         {{16, 4, 0}, {44, 4, 0x24101E7C}, {296, 4, 0xEEEEEEEE}},
         [location] {
             // The header comes back at offset 44. 0x24101E7C is stored as 7C 1E 10 24, which
             // gives config[0] and config[3]. The field at offset 296 lands at 296 - 44 = 252, the
             // last dword, although the count passed is 16.
             config = {};
             const TOVI_STATUS status =
                 _ToviFillPciConfigSpecIoctl(location, reinterpret_cast<_PCI_DEVICE*>(config.data()), 16);
             EXPECT_EQ(config[0], 0x7C);
             EXPECT_EQ(config[3], 0x24);
             EXPECT_EQ(config[252], 0xEE) << "all 256 header bytes are copied";
             return status;
         },
         0},
        {"ReadPciConfig32", TOVI_IOCTL_PCI, 4, 32, Join(LocationAt(24), {{40, 4, 3}}),
         {{16, 4, 0}, {44, 4, 0xDEADBEEF}},
         [location] {
             // The register is named by dword index, not byte offset: 3 is sent unchanged at
             // offset 40, and the value returns at offset 44.
             const TOVI_STATUS status = _ToviOSReadPciConfig32Ioctl(location, 3, &dword);
             EXPECT_EQ(dword, 0xDEADBEEFu);
             return status;
         },
         0},
        {"WritePciConfig32", TOVI_IOCTL_PCI, 5, 32, Join(LocationAt(24), {{40, 4, 4}, {44, 4, 0x12345678}}),
         {{16, 4, 0x77}},
         [location] { return _ToviOSWritePciConfig32Ioctl(location, 4, 0x12345678); }, 0x77},
        {"WritePciConfigVariable", TOVI_IOCTL_PCI, 6, 40,
         Join(LocationAt(24), {{40, 4, 1}, {44, 1, 0x5}, {48, 4, 0xAABBCCDD}}), {},
         [location] { return _ToviOSWritePciConfigVariableIoctl(location, 1, 0x5, 0xAABBCCDD); }, 0},

        // interrupts
        {"EnableInterrupts", TOVI_IOCTL_INTERRUPT, 1, 16, {{16, 4, 1}, {24, 8, 0x7C000000}}, {{16, 4, 0}},
         [] { return _ToviEnableInterruptsIoctl(Fake(0x7C000000)); }, 0},
        {"DisableInterrupts", TOVI_IOCTL_INTERRUPT, 3, 16, {{16, 4, 1}, {24, 8, 0x7C000000}}, {{16, 4, 0}},
         [] { return _ToviDisableInterruptsIoctl(Fake(0x7C000000)); }, 0},

        // devices and driver
        {"IsAdapterInUse", TOVI_IOCTL_DEVICE, 1, 24, LocationAt(16), {{32, 1, 1}},
         [location] { return _ToviIsAdapterInUse(location); }, TRUE},
        {"MarkAdapterInUse", TOVI_IOCTL_DEVICE, 2, 24, Join(LocationAt(16), {{33, 1, 1}}), {{32, 1, 1}},
         [location] { return _ToviMarkAdapterInUse(nullptr, location, TRUE); }, TRUE},
        {"RequestDeviceResource", TOVI_IOCTL_DEVICE, 3, 104, Join({{16, 4, 1}}, LocationAt(24)),
         {{16, 4, 0}, {40, 4, 2}, {44, 8, 0xF0000000}, {52, 4, 1}, {56, 8, 0xE000}, {112, 8, 0xFFFF1234}},
         [location] {
             // Entries are packed, 12 bytes each: a 4-byte type and an 8-byte address. The first
             // is at offset 40 and the second at 52; six of them end at 112, where the driver's
             // device handle sits.
             resources = {};
             const TOVI_STATUS status =
                 _ToviDeviceResourceIoctl(TOVI_DEVICE_REQUEST_RESOURCES, location, resources.data(), &kernelDevice);
             // Packed fields: copied out before comparing.
             const UINT32 types[] = {resources[0].Type, resources[1].Type};
             const UINT64 addresses[] = {resources[0].MemoryAddress, resources[1].MemoryAddress};
             EXPECT_EQ(types[0], 2u);
             EXPECT_EQ(addresses[0], 0xF0000000u);
             EXPECT_EQ(types[1], 1u);
             EXPECT_EQ(addresses[1], 0xE000u);
             EXPECT_EQ(kernelDevice, 0xFFFF1234u);
             return status;
         },
         0},
        {"FillDeviceResource", TOVI_IOCTL_DEVICE, 8, 104, Join({{16, 4, 1}}, LocationAt(24)), {{16, 4, 0}},
         [location] { return _ToviDeviceResourceIoctl(TOVI_DEVICE_FILL_RESOURCES, location, nullptr, nullptr); },
         0},
        {"ReleaseDeviceResource", TOVI_IOCTL_DEVICE, 4, 104, Join({{16, 4, 1}, {112, 8, 0xFFFF1234}}, LocationAt(24)),
         {}, [location] { _ToviReleaseDeviceResourceIoctl(location, 0xFFFF1234); return uint64_t{0}; }, 0},
        {"GetReferenceCount", TOVI_IOCTL_DEVICE, 5, 4, {}, {{16, 4, 3}},
         [] { return _ToviDriverGetReferenceCount(); }, 3},
        {"IncrementReferenceCount", TOVI_IOCTL_DEVICE, 6, 4, {}, {{16, 4, 4}},
         [] { _ToviDriverIncrementReferenceCount(); return uint64_t{0}; }, 0},
        {"DecrementReferenceCount", TOVI_IOCTL_DEVICE, 7, 4, {}, {},
         [] { _ToviDriverDecrementReferenceCount(); return uint64_t{0}; }, 0},
        {"GetDriverVersion", TOVI_IOCTL_DEVICE, 9, 32, {}, {{16, 8, 0x0032342E312E31ULL}},
         [] {
             // Filled with a visible character so that the terminator must come from the wrapper.
             // The scripted number is the bytes 31 2E 31 2E 34 32 00, the text "1.1.42" with its
             // end.
             version.fill('x');
             const TOVI_STATUS status = ToviGetDriverVersion(version.data());
             EXPECT_STREQ(version.data(), "1.1.42");
             return status;
         },
         0},
        {"AllocateMemoryNonPagedPci", TOVI_IOCTL_DEVICE, 10, 40, {{16, 8, 0xFFFF1234}, {32, 4, 0x1000}, {36, 4, 0x80}},
         {{24, 8, 0x7B000000}, {40, 8, 0x5000000}},
         [] {
             // Here the device handle takes offset 16, so the pointer comes back at 24 and the
             // physical address at 40, unlike in the allocations without a device.
             void* block =
                 _ToviAllocateMemoryNonPagedPciIoctl(Fake(0xFFFF1234), 0x1000, 0x80, &physical, __FILE__, __LINE__);
             EXPECT_EQ(physical, 0x5000000u);
             return Value(block);
         },
         0x7B000000},
        {"FreeMemoryNonPagedPci", TOVI_IOCTL_DEVICE, 11, 32,
         {{16, 8, 0xFFFF1234}, {24, 8, 0x7B000000}, {32, 8, 0x5000000}, {40, 4, 0x1000}}, {},
         [] {
             // The device, address, physical address and byte count must all be sent back; the
             // wrapper returns nothing, so the sent block is the whole check.
             _ToviFreeMemoryNonPagedPciIoctl(Fake(0xFFFF1234), Fake(0x7B000000), 0x5000000, 0x1000);
             return uint64_t{0};
         },
         0},
        {"ReadPciExByte", TOVI_IOCTL_DEVICE, 12, 32, Join(LocationAt(24), {{40, 4, 0x100}}), {{16, 4, 0}, {44, 1, 0x5A}},
         [location] {
             // The offset is in bytes here, unlike the dword index of the 32-bit requests: 0x100
             // is sent as it is.
             const TOVI_STATUS status = _ToviOsReadPciExByteIoctl(location, 0x100, &byte);
             EXPECT_EQ(byte, 0x5A);
             return status;
         },
         0},
        {"WritePciExByte", TOVI_IOCTL_DEVICE, 13, 32, Join(LocationAt(24), {{40, 4, 0xFFF}, {44, 1, 0x77}}), {},
         [location] { return _ToviOsWritePciExByteIoctl(location, 0xFFF, 0x77); }, 0},
        {"GetOsRunDomain", TOVI_IOCTL_DEVICE, 14, 8, {{16, 4, kIoctlFailed}}, {{16, 4, 0}, {20, 4, 1}},
         [] {
             // Starts at 9, which neither the preset nor the reply contains, so a 1 can only have
             // come from the answer at offset 20. The status preset is kIoctlFailed here rather
             // than 1.
             domain = 9;
             const TOVI_STATUS status = ToviGetOsRunDomain(&domain);
             EXPECT_EQ(domain, 1u);
             return status;
         },
         0},
    };

    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The script must be in place before the call, because the wrapper sends and reads back
        // within it.
        capture_->answer = c.answer;
        capture_->requests = 0;
        EXPECT_EQ(c.call(), c.result);
        // Without exactly one request, the recorded block could be left from the row before, so
        // the test ends instead of comparing it.
        ASSERT_EQ(capture_->requests, 1);
        EXPECT_EQ(capture_->code, c.code);
        EXPECT_EQ(Hex(capture_->block), Hex(Expected(c.function, c.size, c.sent)));
    }
}

// The parameters are a 4-byte status and 200 bytes of text, 204 in all. Text thus fills block
// offsets 20 to 218, and offset 219 is left for the terminator.
TEST_F(DriverRequestTest, DebugTextIsCutAfter199Characters) {
    const std::string text(300, 'q');
    ToviDebugPrintIoctl(text.c_str());
    // Stops the test if the block has another size, since the iterators below would then run
    // outside it.
    ASSERT_EQ(capture_->block.size(), 16u + 204u);
    EXPECT_EQ(std::string(capture_->block.begin() + 20, capture_->block.begin() + 219), std::string(199, 'q'));
    EXPECT_EQ(capture_->block[219], 0) << "the text ends inside the block";
}

// Checks both sides of the limit: 4096 is refused with no request and the output untouched, while
// 4095 is sent.
TEST_F(DriverRequestTest, ExtendedConfigurationBytesStopBelow4096) {
    const _TOVI_DEVICE_LOCATION location = Location();
    UINT8 value = 0xCC;
    EXPECT_EQ(_ToviOsReadPciExByteIoctl(location, 4096, &value), 1u);
    EXPECT_EQ(_ToviOsWritePciExByteIoctl(location, 4096, 0), 1u);
    // The largest offset catches a limit check that adds to it first: 0xFFFFFFFF + 1 wraps to 0 in
    // 32 bits and would pass.
    EXPECT_EQ(_ToviOsWritePciExByteIoctl(location, 0xFFFFFFFF, 0), 1u);
    EXPECT_EQ(capture_->requests, 0);
    EXPECT_EQ(value, 0xCC);
    // Nothing is scripted, so the 0 comes from the block's own status preset: byte requests start
    // out as success.
    EXPECT_EQ(_ToviOsReadPciExByteIoctl(location, 4095, &value), 0u);
    EXPECT_EQ(_ToviOsWritePciExByteIoctl(location, 4095, 0), 0u);
    EXPECT_EQ(capture_->requests, 2);
}

// Refusals that happen in the wrapper itself, always with status 1. The final count of zero proves
// that the driver saw none of these calls.
TEST_F(DriverRequestTest, MissingOutputsAreRefusedBeforeAnyRequest) {
    const _TOVI_DEVICE_LOCATION location = Location();
    UINT32 length = 16;
    UINT16 count = 1;
    _TOVI_DEVICE_LOCATION list{};
    void* mapped = nullptr;
    EXPECT_EQ(ToviMmapAddressIoctl(nullptr, 0, &length), 1u);
    EXPECT_EQ(ToviMmapAddressIoctl(&mapped, 0, nullptr), 1u);
    // For unmapping the address is an input, but null is refused in the same way.
    EXPECT_EQ(ToviUnmapAddressIoctl(nullptr, 0, 16), 1u);
    EXPECT_EQ(ToviUnmapAddressExIoctl(nullptr, 0, 16, 0), 1u);
    EXPECT_EQ(_ToviReadPciDeviceIoctl(nullptr, &count), 1u);
    EXPECT_EQ(_ToviReadPciDeviceIoctl(&list, nullptr), 1u);
    EXPECT_EQ(_ToviFillPciConfigSpecIoctl(location, nullptr, 16), 1u);
    EXPECT_EQ(_ToviOSReadPciConfig32Ioctl(location, 0, nullptr), 1u);
    EXPECT_EQ(_ToviOsReadPciExByteIoctl(location, 0, nullptr), 1u);
    EXPECT_EQ(ToviGetOsRunDomain(nullptr), 1u);
    EXPECT_EQ(ToviGetDriverVersion(nullptr), 1u);
    EXPECT_EQ(ToviDebugPrintIoctl(nullptr), 1u);
    // Releasing has its own wrapper; this one takes only the request and fill functions and
    // refuses other ids before sending.
    EXPECT_EQ(_ToviDeviceResourceIoctl(TOVI_DEVICE_RELEASE_RESOURCES, location, nullptr, nullptr), 1u);
    EXPECT_EQ(capture_->requests, 0);
}

TEST_F(DriverRequestTest, FailedStatusesAreReturnedUnchanged) {
    const _TOVI_DEVICE_LOCATION location = Location();
    // A configuration read the driver refuses reads as all ones.
    capture_->answer = {{16, 4, kInvalidPciSlot}, {44, 4, 0x12345678}};
    // The reply carries both a failure status and a plausible value. The caller must get all ones,
    // not 0x12345678.
    UINT32 value = 0;
    EXPECT_EQ(_ToviOSReadPciConfig32Ioctl(location, 0, &value), kInvalidPciSlot);
    EXPECT_EQ(value, 0xFFFFFFFFu);

    // A refused header read leaves the caller's copy alone.
    capture_->answer = {{16, 4, 7}, {44, 4, 0x12345678}};
    std::array<uint8_t, 256> config{};
    EXPECT_EQ(_ToviFillPciConfigSpecIoctl(location, reinterpret_cast<_PCI_DEVICE*>(config.data()), 16), 7u);
    EXPECT_EQ(config[0], 0);

    // A refused list leaves the caller's list alone.
    capture_->answer = {{16, 4, 5}, {24, 8, 0x1111}};
    _TOVI_DEVICE_LOCATION list{};
    UINT16 count = 1;
    EXPECT_EQ(_ToviReadPciDeviceIoctl(&list, &count), 5u);
    EXPECT_EQ(list.Reserved, 0u);

    // The reply names domain 2 next to a failure status, so the unchanged 0 shows that the status
    // is checked before the domain is copied.
    capture_->answer = {{16, 4, kIoctlFailed}, {20, 4, 2}};
    UINT32 domain = 0;
    EXPECT_EQ(ToviGetOsRunDomain(&domain), kIoctlFailed);
    EXPECT_EQ(domain, 0u);

    // With no answer fields the request itself succeeds, but the version field stays as zeros. The
    // wrapper judges by the text, not by the ioctl.
    capture_->answer = {};
    std::array<CHAR, 32> version{};
    EXPECT_EQ(ToviGetDriverVersion(version.data()), 0xC86A2002u) << "an empty version is a failure";
}

TEST_F(DriverRequestTest, ALongDriverVersionStaysTerminated) {
    // 32 characters and no terminator in the driver's field.
    capture_->answer = {{16, 8, 0x3333333333333333ULL},
                        {24, 8, 0x3333333333333333ULL},
                        {32, 8, 0x3333333333333333ULL},
                        {40, 8, 0x3333333333333333ULL}};
    // One character longer than the wrapper may write, so the last one can reveal a write past the
    // end.
    std::array<CHAR, 33> version{};
    version.fill('x');
    EXPECT_EQ(ToviGetDriverVersion(version.data()), 0u);
    // Four fields of eight bytes 0x33 fill all 32 characters. The wrapper keeps 31 of them and
    // uses index 31 for the terminator.
    EXPECT_EQ(std::string(version.data()), std::string(31, '3'));
    EXPECT_EQ(version[32], 'x') << "nothing beyond the 32-character buffer";
}

// The ioctl is sent but fails, so the block comes back unchanged and each wrapper must cope with
// its own presets.
TEST_F(DriverRequestTest, AFailingRequestAnswersThePresets) {
    capture_->error = EIO;
    // Outputs start at values other than their failure results, which shows the difference: the
    // mapped pointer and physical address are cleared on failure, the run domain is left alone.
    void* mapped = reinterpret_cast<void*>(1);
    UINT32 length = 0x1000;
    UINT32 domain = 7;
    UINT64 physical = 9;
    EXPECT_EQ(ToviMmapAddressIoctl(&mapped, 0x1000, &length), 1u);
    EXPECT_EQ(mapped, nullptr);
    EXPECT_EQ(ToviGetOsRunDomain(&domain), kIoctlFailed);
    EXPECT_EQ(domain, 7u);
    EXPECT_EQ(ToviDebugPrintIoctl("x"), 0xC86A800Bu);
    EXPECT_EQ(ToviReadPort32Ioctl(0xCFC), 0u);
    EXPECT_EQ(_ToviAllocateMemoryNonPagedIoctl(16, 16, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(physical, 0u);
    // A null context is not refused by the wrapper. It is sent, and it is the sixth request
    // counted below.
    EXPECT_EQ(_ToviEnableInterruptsIoctl(nullptr), 1u);
    EXPECT_EQ(capture_->requests, 6);
}

// Without a connection nothing is sent and every wrapper reads its preset
// block back.
TEST(DriverRequestWithoutDriver, AnswersFromThePresets) {
    sim::Reset();
    Global_ToviDeviceFileDescriptor = -1;
    const _TOVI_DEVICE_LOCATION location = Location();
    // A real variable serves as the register address, so the later checks for 0x55 show that the
    // wrappers do not fall back to touching the memory themselves.
    UINT32 word = 0x55;
    UINT32 length = 0x1000;
    void* mapped = reinterpret_cast<void*>(1);
    UINT64 physical = 9;
    UINT32 value = 0x55;
    UINT8 byte = 0x55;
    UINT32 domain = 0x55;
    std::array<CHAR, 32> version{};
    std::array<uint8_t, 256> config{};
    config.fill(0x5A);
    _TOVI_DEVICE_LOCATION list{};
    list.Reserved = 0x77;
    UINT16 count = 1;
    UINT64 kernelDevice = 5;

    EXPECT_EQ(ToviReadPort32Ioctl(0xCFC), 0u);
    EXPECT_EQ(ToviWritePort8Ioctl(0x80, 1), 0u);
    EXPECT_EQ(ToviReadRegister32Ioctl(&word), 0u);
    EXPECT_EQ(ToviWriteRegister32Ioctl(&word, 1), 0u);
    EXPECT_EQ(word, 0x55u);
    EXPECT_EQ(ToviMmapAddressIoctl(&mapped, 0x1000, &length), 1u);
    EXPECT_EQ(mapped, nullptr);
    EXPECT_EQ(ToviUnmapAddressIoctl(&word, 0x1000, 4), 1u);
    EXPECT_EQ(ToviGetTimeStampIoctl(), 0u);
    EXPECT_EQ(_ToviAllocateMemoryNonPagedIoctl(16, 16, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(physical, 0u);
    EXPECT_EQ(ToviAtomicIncrement32Ioctl(&word), 0u);
    EXPECT_EQ(word, 0x55u);
    EXPECT_EQ(ToviDebugPrintIoctl("text"), 0xC86A800Bu);
    EXPECT_EQ(_ToviReadPciDeviceCountIoctl(), 0u);
    // The status preset is 0 here, so the wrapper takes the zeroed entries as an answer and copies
    // them over the caller's list. A status of 0 does not prove that a driver replied.
    EXPECT_EQ(_ToviReadPciDeviceIoctl(&list, &count), 0u);
    EXPECT_EQ(list.Reserved, 0u) << "the list reads as zeros";
    // Also reports 0, yet unlike the device list it leaves the caller's buffer as it was. A caller
    // cannot tell from the status that the header was never filled.
    EXPECT_EQ(_ToviFillPciConfigSpecIoctl(location, reinterpret_cast<_PCI_DEVICE*>(config.data()), 16), 0u);
    EXPECT_EQ(config[0], 0x5A) << "nothing copied";
    // Reads as 0 with status 0 when there is no connection, whereas a read refused with
    // kInvalidPciSlot gives all ones.
    EXPECT_EQ(_ToviOSReadPciConfig32Ioctl(location, 0, &value), 0u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(_ToviEnableInterruptsIoctl(&word), 1u);
    EXPECT_FALSE(_ToviIsAdapterInUse(location));
    EXPECT_FALSE(_ToviMarkAdapterInUse(nullptr, location, TRUE));
    // The null resource list is accepted, and the handle is still written: 5 becomes 0 along with
    // the failure status.
    EXPECT_EQ(_ToviDeviceResourceIoctl(TOVI_DEVICE_REQUEST_RESOURCES, location, nullptr, &kernelDevice), 1u);
    EXPECT_EQ(kernelDevice, 0u);
    EXPECT_EQ(_ToviDriverGetReferenceCount(), 0u);
    EXPECT_EQ(ToviGetDriverVersion(version.data()), 0xC86A2002u);
    EXPECT_EQ(_ToviAllocateMemoryNonPagedPciIoctl(&word, 16, 16, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(_ToviOsReadPciExByteIoctl(location, 0, &byte), 0u);
    EXPECT_EQ(byte, 0u);
    EXPECT_EQ(ToviGetOsRunDomain(&domain), kIoctlFailed);
    EXPECT_EQ(domain, 0x55u);
    EXPECT_EQ(sim::Current().GetRecord().Count("tovi_request"), 0u);
}

// The wrappers against the simulated driver: ports, a mapped register block,
// kernel memory and copies.
class CountingRegisters : public sim::RegisterBlock {
public:
    // Only offset 8 returns the pattern, so a read that arrives at the wrong register gives 0.
    uint64_t Read(uint64_t offset, unsigned) override { return offset == 8 ? 0xFEEDC0DE : 0; }
    // Keeps offset, width and value of each write in a Field; here the offset counts from the
    // start of the register block.
    void Write(uint64_t offset, unsigned width, uint64_t value) override { writes.push_back({offset, width, value}); }
    std::vector<Field> writes;
};

// Follows requests through to their effect on the machine, where the scripted node could only show
// the bytes. The driver must be installed before the node is opened.
TEST(DriverRequestOverSimulatedDriver, ReachesThePortsRegistersAndMemoryOfTheMachine) {
    sim::Machine& machine = sim::Reset();
    sim::ToviDriver::Install(machine, {.loaded = true});
    auto registers = std::make_shared<CountingRegisters>();
    machine.AddRegisterBlock(0xF7000000, 0x1000, registers);
    // Only reads are handled. The port write further down is checked through the machine's record
    // instead.
    machine.SetPortHandler({.read = [](uint16_t port, unsigned) -> uint32_t { return port == 0xCFC ? 0x1E7C : 0; }});
    Global_ToviDeviceFileDescriptor = machine::Open(tovi_test::kDriverNode, O_RDONLY);
    ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);

    EXPECT_EQ(ToviReadPort32Ioctl(0xCFC), 0x1E7Cu);
    EXPECT_EQ(ToviWritePort8Ioctl(0x80, 0x42), 0u);
    EXPECT_EQ(machine.GetRecord().Count("port_out"), 1u);

    void* mapped = nullptr;
    UINT32 length = 0x1000;
    // The pointer is used by the register requests below, so the test cannot go on without the
    // mapping.
    ASSERT_EQ(ToviMmapAddressIoctl(&mapped, 0xF7000000, &length), 0u);
    auto* words = static_cast<UINT32*>(mapped);
    // words + 2 is 8 bytes into the mapping, the one offset that answers with the pattern.
    EXPECT_EQ(ToviReadRegister32Ioctl(words + 2), 0xFEEDC0DEu);
    // words + 1 is byte offset 4; the 16-bit request must arrive there as a single write of width
    // 2.
    EXPECT_EQ(ToviWriteRegister16Ioctl(reinterpret_cast<UINT16*>(words + 1), 0xBEEF), 0u);
    ASSERT_EQ(registers->writes.size(), 1u);
    EXPECT_EQ(registers->writes[0].offset, 4u);
    EXPECT_EQ(registers->writes[0].width, 2u);
    EXPECT_EQ(registers->writes[0].value, 0xBEEFu);
    EXPECT_EQ(ToviUnmapAddressIoctl(mapped, 0xF7000000, 0x1000), 0u);
    // The same arguments succeeded one line earlier, so the 1 comes from the mapping being gone.
    EXPECT_EQ(ToviUnmapAddressIoctl(mapped, 0xF7000000, 0x1000), 1u) << "unmapped once only";

    UINT64 physical = 0;
    void* kernel = _ToviAllocateMemoryNonPagedIoctl(256, 128, &physical, __FILE__, __LINE__);
    ASSERT_NE(kernel, nullptr);
    // The alignment of 128 asked for must hold for the physical address, not just for the pointer.
    EXPECT_EQ(physical % 128, 0u);
    // An address inside the block is translated with its offset kept: 16 bytes in on one side is
    // 16 bytes in on the other.
    EXPECT_EQ(ToviGetPhysicalMemoryAddressIoctl(Value(kernel) + 16), physical + 16);
    const std::array<uint8_t, 4> in = {1, 2, 3, 4};
    std::array<uint8_t, 4> out{};
    // Fills the whole block first; the copies then use bytes 8 to 11, which leaves the first bytes
    // at 0xEE for the two checks after them.
    ToviKMemsetIoctl(kernel, 0xEE, 256);
    ToviUtoKMemcpyIoctl(static_cast<uint8_t*>(kernel) + 8, in.data(), in.size());
    ToviKtoUMemcpyIoctl(out.data(), static_cast<uint8_t*>(kernel) + 8, out.size());
    EXPECT_EQ(out, in);
    EXPECT_EQ(machine.Memory(physical, 1)[0], 0xEE) << "the block is the machine's physical memory";
    // The first four bytes still read 0xEEEEEEEE, so a result of 0xEEEEEEEF shows that the new
    // value is returned, not the old one.
    EXPECT_EQ(ToviAtomicIncrement32Ioctl(static_cast<UINT32*>(kernel)), 0xEEEEEEEFu);
    // Freeing is a request as well, so it has to come before the descriptor is closed.
    _ToviFreeMemoryNonPagedIoctl(kernel);

    machine::Close(Global_ToviDeviceFileDescriptor);
    Global_ToviDeviceFileDescriptor = -1;
}

}  // namespace
