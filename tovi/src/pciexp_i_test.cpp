/*
 * Exercises the library's PCI Express calls against a simulated machine, checking returned
 * statuses and the traffic they cause. The fixture zeroes the library's global tables and connects
 * a simulated driver, so a test can compare the recorded request numbers and offsets with what it
 * expects. Later fixtures build on it: one switches reads to sysfs, the next adds a hot-plug port
 * on bus 0 with an endpoint on bus 2. Power, wait and LED tests measure time on the simulated
 * clock, and window tests map configuration pages at a fixed base. The last part checks the entry
 * points of modules 1 to 9 through a table of function pointers.
 */
#include "tovi/src/pciexp_i.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/little_endian.h"
#include "common/vendor_ids.h"
#include "machine/machine.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovibios.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"
#include "tovi/src/tovioctllib.h"

namespace {

// Nanoseconds in a millisecond: the simulated clock counts nanoseconds while the library's waits
// are given in milliseconds, so a 500 ms wait is compared as 500 * kMs.
constexpr uint64_t kMs = 1000000;

using tovi_test::Address;
using tovi_test::kAcpiNotFound;
using tovi_test::kAdapterHandleInvalid;
using tovi_test::kCapabilityNotFound;
using tovi_test::kEcamBase;
using tovi_test::kInvalidPciSlot;
using tovi_test::kIoctlFailed;
using tovi_test::kMakerVendorId;
using tovi_test::kNotAValidPciSlot;
using tovi_test::kNotEnoughSpace;
using tovi_test::kNotImplemented;
using tovi_test::Slot;

// A request for a dword carries its index here and one for a byte carries its offset, so the same
// byte of configuration space shows as 16 in a 0x802 request and as 64 in a 0x804 request.
UINT32 Field40(const sim::Event& event) {
    return le::Read32Or(event.data, 40);
}

// A fresh machine and library state with the simulated driver connected:
// dwords go through 0x802, single bytes through 0x804.
class PciExTest : public ::testing::Test {
protected:
    // The library keeps its state in globals that outlive a test, so whatever an earlier test
    // stored, saved or substituted has to be cleared first. The driver is installed before its
    // node is opened, and the descriptor goes into the global through which the library reaches
    // it.
    void SetUp() override {
        std::memset(Global_PciExpConfigStore, 0, sizeof Global_PciExpConfigStore);
        std::memset(Global_SavedDeviceLocations, 0, sizeof Global_SavedDeviceLocations);
        Global_SavedDeviceLocationMaxIndex = 0;
        std::memset(Global_SubstDeviceTable, 0, sizeof Global_SubstDeviceTable);
        tovi_test::ResetOsState();
        Global_AcpiMcfgBaseAddrValid = FALSE;
        Global_AcpiMcfgBaseAddress = 0;
        Global_DriverlessMode = FALSE;
        driver_ = sim::ToviDriver::Install(m_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
    }
    // Sets the descriptor back to -1 after closing it, so that no later code uses a stale number.
    // Driverless mode and the memory mapping are switched off for every test, including those that
    // never turned them on.
    void TearDown() override {
        machine::Close(Global_ToviDeviceFileDescriptor);
        Global_ToviDeviceFileDescriptor = -1;
        Global_DriverlessMode = FALSE;
        ToviDisableMapMemoryToUserSpace();
    }

    // Fills each dword from 0x40 up with 0xA0000000 plus its own offset, so a value read tells
    // where it came from: offset 0xFFC holds 0xA0000FFC. The fill covers the area where
    // capabilities live, so add capabilities after this call. The device id is 0x1000 plus the
    // bus, 0x1001 on bus 1.
    std::shared_ptr<sim::PciFunction> Install(unsigned bus, unsigned device, unsigned function = 0,
                                              size_t size = sim::PciFunction::kExtendedConfigSize) {
        auto f = sim::InstallPciFunction(m_, Address(bus, device, function), kMakerVendorId,
                                         static_cast<uint16_t>(0x1000 + bus), size);
        for (uint32_t at = 0x40; at < size; at += 4) f->SetDword(at, 0xA0000000u | at);
        return f;
    }

    // Field 40 (the dword index or byte offset) of every request of `subject`.
    std::vector<UINT32> Requests(std::string_view subject) const {
        std::vector<UINT32> fields;
        for (const sim::Event& event : m_.GetRecord().OfKind("tovi_request")) {
            if (event.subject == subject) fields.push_back(Field40(event));
        }
        return fields;
    }
    size_t ConfigWrites() const { return m_.GetRecord().Count("pci_config_write"); }
    void ClearRecord() { m_.GetRecord().Clear(); }

    // The initializer resets the simulation whenever a fixture object is built. GoogleTest builds
    // a new one for each test, so this happens before SetUp installs the driver.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::ToviDriver> driver_;
};

// ---- ranges ----------------------------------------------------------------------------

TEST_F(PciExTest, RangeReadTakesWholeDwordsThenTheRemainingBytesOneByOne) {
    Install(1, 0);
    const _TOVI_DEVICE_LOCATION device = Slot(1, 0);
    // 28 bytes are seven dwords, and from offset 0x40 these have the indexes 0x10 to 0x16. 30
    // bytes add two single-byte reads at 0x40 + 28 = 0x5C and at 0x5D.
    for (UINT32 count : {28u, 30u}) {
        ClearRecord();
        std::vector<UINT8> buffer(count);
        ASSERT_EQ(ToviReadPciExConfigspace(device, 0x40, count, buffer.data()), TOVI_SUCCESS);
        EXPECT_EQ(Requests("0x802/4"), (std::vector<UINT32>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16})) << count;
        const std::vector<UINT32> bytes = count == 30 ? std::vector<UINT32>{0x5C, 0x5D} : std::vector<UINT32>{};
        EXPECT_EQ(Requests("0x804/12"), bytes);
        for (UINT32 i = 0; i < count; ++i) {
            const UINT32 at = 0x40 + i;
            // Rebuilds the byte from the fill pattern: the offset rounded down to a dword gives
            // the stored value, and the remainder picks the byte, lowest first. For 0x43 the dword
            // is 0xA0000040, shifted by 24, which leaves 0xA0.
            EXPECT_EQ(buffer[i], static_cast<UINT8>((0xA0000000u | (at & ~3u)) >> (8 * (at % 4)))) << at;
        }
    }
}

// One offset and count with the status expected from the driver pair of range calls. The window
// pair shares it except at offset 4096, which the test handles itself.
struct RangeCase {
    const char* name;
    UINT32 offset;
    UINT32 count;
    TOVI_STATUS expected;
};

class RangeBoundsTest : public PciExTest, public ::testing::WithParamInterface<RangeCase> {};

// The sum of offset and count can wrap in 32 bits, so a check on the sum alone would let huge
// counts through. The same cases run against the driver pair and the memory-mapped pair.
TEST_P(RangeBoundsTest, AllFourRangeOperationsCheckOffsetAndCountWithoutWrapping) {
    const RangeCase& c = GetParam();
    Install(1, 0);
    // The window of 01:00.0 for the memory-mapped pair.
    ASSERT_NO_FATAL_FAILURE(tovi_test::EnterMappingMode(m_));
    // The window functions need both the valid flag and the base; without them a window access
    // answers kAcpiNotFound.
    Global_AcpiMcfgBaseAddrValid = TRUE;
    Global_AcpiMcfgBaseAddress = kEcamBase;
    // The bus number sits from bit 20 upwards in a window address, so the page of 01:00.0 lies
    // 0x100000 above the base. Only this one page is backed by memory.
    m_.AddMemory(kEcamBase | 1u << 20, std::vector<uint8_t>(4096));

    std::vector<UINT8> buffer(16);
    const _TOVI_DEVICE_LOCATION device = Slot(1, 0);
    EXPECT_EQ(ToviReadPciExConfigspace(device, c.offset, c.count, buffer.data()), c.expected);
    EXPECT_EQ(ToviWritePciExConfigSpace(device, c.offset, c.count, buffer.data()), c.expected);
    // An empty range at 4096 is accepted by the driver pair but refused by the window pair, so
    // this offset has its own expected answer.
    EXPECT_EQ(_ToviGenericReadPciExConfigSpace(device, c.offset, c.count, buffer.data()),
              c.offset == 4096 ? TOVI_INVALID_PARAMETER : c.expected);
    EXPECT_EQ(_ToviGenericWritePciExConfigSpace(device, c.offset, c.count, buffer.data()),
              c.offset == 4096 ? TOVI_INVALID_PARAMETER : c.expected);
}

// The wrapped cases are chosen so that the 32-bit sum looks small: 8 + 0xFFFFFFFC wraps to 4, and
// 4095 + 0xFFFFF002 wraps to 1. Accepted ranges are at most 4 bytes long and fit the 16-byte
// buffer.
INSTANTIATE_TEST_SUITE_P(PciEx, RangeBoundsTest,
                         ::testing::Values(RangeCase{"LastTwoBytes", 4094, 2, TOVI_SUCCESS},
                                           RangeCase{"LastByte", 4095, 1, TOVI_SUCCESS},
                                           RangeCase{"LastDword", 4092, 4, TOVI_SUCCESS},
                                           RangeCase{"EmptyAtTheEnd", 4096, 0, TOVI_SUCCESS},
                                           RangeCase{"OneBytePastTheEnd", 4095, 2, TOVI_INVALID_PARAMETER},
                                           RangeCase{"OffsetPastTheEnd", 4097, 0, TOVI_INVALID_PARAMETER},
                                           RangeCase{"WrappedCount", 8, 0xFFFFFFFC, TOVI_INVALID_PARAMETER},
                                           RangeCase{"WrappedFromTheEnd", 4095, 0xFFFFF002, TOVI_INVALID_PARAMETER}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A word is written as two single-byte requests, low byte first, so it needs two bytes of room:
// 4094 is the last valid offset for a word and 4095 the last for a byte.
TEST_F(PciExTest, ByteAndWordWritesAtTheTopOfTheSpace) {
    auto f = Install(1, 0);
    const _TOVI_DEVICE_LOCATION device = Slot(1, 0);
    EXPECT_EQ(ToviWritePciExConfig16(device, 4094, 0xBEEF), TOVI_SUCCESS);
    EXPECT_EQ(Requests("0x804/13"), (std::vector<UINT32>{4094, 4095}));
    // 0xEF lands at 4094 and 0xBE at 4095, which together form the upper half of the dword at
    // 4092.
    EXPECT_EQ(f->Dword(4092) >> 16, 0xBEEFu);
    EXPECT_EQ(ToviWritePciExConfig16(device, 4095, 0), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviWritePciExConfig8(device, 4095, 0x5A), TOVI_SUCCESS);
    EXPECT_EQ(f->Dword(4092) >> 24, 0x5Au);
    EXPECT_EQ(ToviWritePciExConfig8(device, 4096, 0), TOVI_INVALID_PARAMETER);
    // Two requests from the word and one from the byte. The two refused writes sent nothing, not
    // even the first half of the word at 4095.
    EXPECT_EQ(Requests("0x804/13").size(), 3u);
}

// Three bytes at 0x41 are fine because fewer than four go out as single bytes, while four bytes
// there would need a dword access off its boundary.
TEST_F(PciExTest, RangeOfFourBytesOrMoreOffADwordIsRefused) {
    Install(1, 0);
    std::vector<UINT8> buffer(8);
    EXPECT_EQ(ToviReadPciExConfigspace(Slot(1, 0), 0x41, 4, buffer.data()), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviWritePciExConfigSpace(Slot(1, 0), 0x42, 6, buffer.data()), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviReadPciExConfigspace(Slot(1, 0), 0x41, 3, buffer.data()), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadPciExConfigspace(Slot(1, 0), 0, 4, nullptr), TOVI_INVALID_PARAMETER);
    // Shows that the refused calls failed before any dword was requested, and that the accepted
    // three-byte read did not use a dword.
    EXPECT_TRUE(Requests("0x802/4").empty());
}

TEST_F(PciExTest, RangeStopsAtTheFirstFailingAccessAndAnswersItsStatus) {
    Install(1, 0);
    std::vector<UINT8> buffer(12);
    // Seven bytes are one dword and three single bytes. The dword succeeds, the first byte gets
    // the planted failure, and the single 0x804 request recorded shows that the other two bytes
    // were not tried.
    driver_->AnswerStatus(TOVI_IOCTL_DEVICE, 12, kIoctlFailed);
    EXPECT_EQ(ToviReadPciExConfigspace(Slot(1, 0), 0x40, 7, buffer.data()), kIoctlFailed);
    EXPECT_EQ(Requests("0x804/12").size(), 1u);

    driver_->AnswerStatus(TOVI_IOCTL_PCI, 5, 0xC86A2019);
    // Twelve bytes would take three dword writes; the first one fails and the count of one request
    // proves that the loop ended there.
    EXPECT_EQ(ToviWritePciExConfigSpace(Slot(1, 0), 0x40, 12, buffer.data()), 0xC86A2019u);
    EXPECT_EQ(Requests("0x802/5").size(), 1u);

    // A conventional function ends at dword 63.
    Install(2, 0, 0, sim::PciFunction::kStandardConfigSize);
    ClearRecord();
    // Offset 0xF8 is dword 0x3E, so the range covers 0x3E, 0x3F and 0x40. The first two lie inside
    // the 256 bytes and the third fails after it has been requested, which is why it still appears
    // in the record.
    EXPECT_NE(ToviReadPciExConfigspace(Slot(2, 0), 0xF8, 12, buffer.data()), TOVI_SUCCESS);
    EXPECT_EQ(Requests("0x802/4"), (std::vector<UINT32>{0x3E, 0x3F, 0x40}));
}

// Bit n of the mask selects byte n of the dword, counted from the low end.
struct MaskCase {
    UINT8 mask;
    std::vector<std::string> requests;  // subject:field in order
};

// A full mask becomes one dword request and each other mask tried here becomes a byte request per
// set bit, in rising order. Unselected bytes must survive: mask 0x5 writing 0xAABBCCDD over
// 0x11223344 leaves 0x11BB33DD.
TEST_F(PciExTest, VariableWritesTakeTheWidthTheMaskAsksFor) {
    const std::vector<MaskCase> cases = {
        {0xF, {"0x802/5:16"}},
        {0x3, {"0x804/13:64", "0x804/13:65"}},
        {0xC, {"0x804/13:66", "0x804/13:67"}},
        {0x5, {"0x804/13:64", "0x804/13:66"}},
        {0x8, {"0x804/13:67"}},
    };
    for (const MaskCase& c : cases) {
        // Installed anew for each mask so that the bytes written by the previous case do not leak
        // into this one.
        auto f = Install(1, 0);
        f->SetDword(64, 0x11223344);
        ClearRecord();
        EXPECT_EQ(ToviWritePciExConfigVariable(Slot(1, 0), 16, c.mask, 0xAABBCCDD), TOVI_SUCCESS);
        std::vector<std::string> seen;
        for (const sim::Event& event : m_.GetRecord().OfKind("tovi_request")) {
            seen.push_back(event.subject + ":" + std::to_string(Field40(event)));
        }
        EXPECT_EQ(seen, c.requests) << int{c.mask};
        UINT32 expected = 0x11223344;
        for (unsigned n = 0; n < 4; ++n) {
            // The shifts bind tighter than the ands, so this tests bit n of the mask, clears byte
            // n of the old value and takes byte n of the new one from its own position.
            if ((c.mask >> n & 1) != 0) expected = (expected & ~(0xFFu << 8 * n)) | (0xAABBCCDDu & 0xFFu << 8 * n);
        }
        EXPECT_EQ(f->Dword(64), expected) << int{c.mask};
    }
    EXPECT_EQ(ToviWritePciExConfigVariable(Slot(1, 0), 1024, 0xF, 0), TOVI_INVALID_PARAMETER);
}

// Index 1023 is byte offset 4092, the last dword. The variable read keeps the selected bytes in
// place rather than shifting them down: mask 0x6 turns 0x12345678 into 0x00345600.
TEST_F(PciExTest, DwordsUpTo1023AndTheVariableReadsMask) {
    auto f = Install(1, 0);
    f->SetDword(4092, 0x12345678);
    UINT32 value = 0;
    EXPECT_EQ(ToviReadPciExConfig32(Slot(1, 0), 1023, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(ToviReadPciExConfigVariable(Slot(1, 0), 1023, 0x6, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x00345600u);
    EXPECT_EQ(ToviReadPciExConfig32(Slot(1, 0), 1024, &value), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviReadPciExConfig32(Slot(1, 0), 0, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviWritePciExConfig32(Slot(1, 0), 1024, 0), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviWritePciExConfig32(Slot(1, 0), 1023, 0xCAFEF00D), TOVI_SUCCESS);
    EXPECT_EQ(f->Dword(4092), 0xCAFEF00Du);
}

// The vendor id is the low half of dword 0 and the device id the high half; a substitution
// replaces both in the image handed out. Counts of 0 and 1025 fall just outside the accepted range
// of 1 to 1024.
TEST_F(PciExTest, DeviceInformationAppliesTheSubstitution) {
    Install(1, 0);
    std::vector<UINT32> image(1024);
    EXPECT_EQ(ToviGetPciExDeviceInformation(Slot(1, 0), image.data(), 1024), TOVI_SUCCESS);
    EXPECT_EQ(image[0], UINT32{kMakerVendorId} | 0x1001u << 16);
    EXPECT_EQ(image[1023], 0xA0000FFCu);
    const _TOVI_DEVICE_LOCATION device = Slot(1, 0);
    ASSERT_EQ(ToviSubstituteDeviceId(&device, 0x4321, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(ToviGetPciExDeviceInformation(Slot(1, 0), image.data(), 16), TOVI_SUCCESS);
    EXPECT_EQ(image[0], UINT32{CORVA_PCI_VENDOR_ID} | 0x4321u << 16);
    EXPECT_EQ(ToviGetPciExDeviceInformation(Slot(1, 0), image.data(), 1025), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetPciExDeviceInformation(Slot(1, 0), image.data(), 0), TOVI_INVALID_PARAMETER);
}

// ---- capabilities ------------------------------------------------------------------------

TEST_F(PciExTest, CapabilityWalkFindsExpressEndsOnConventionalAndStopsOnACycle) {
    auto express = Install(1, 0);
    express->AddCapability(0x01, 8);
    const uint8_t at = express->AddPciExpressCapability();
    Install(2, 0, 0, sim::PciFunction::kStandardConfigSize)->AddCapability(0x05, 8);
    auto cyclic = Install(3, 0);
    // The pointer at 0x34 starts the walk at 0x40. The word 0x4005 stored there puts id 0x05 in
    // the first byte and next pointer 0x40 in the second, so without a step limit the walk would
    // never end.
    cyclic->SetByte(0x34, 0x40);
    cyclic->SetWord(0x40, 0x4005);  // MSI whose next pointer is itself

    _TOVI_DEVICE_LOCATION device = Slot(1, 0);
    UINT32 offset = 0;
    EXPECT_EQ(ToviHasPciExCapability(&device, 0x10, &offset), TOVI_SUCCESS);
    EXPECT_EQ(offset, at);
    EXPECT_EQ(ToviIsPciExAdapter(&device), TOVI_SUCCESS);
    _TOVI_DEVICE_LOCATION conventional = Slot(2, 0);
    EXPECT_EQ(ToviIsPciExAdapter(&conventional), kCapabilityNotFound);
    _TOVI_DEVICE_LOCATION loop = Slot(3, 0);
    EXPECT_EQ(ToviIsPciExAdapter(&loop), kCapabilityNotFound);
    EXPECT_EQ(ToviIsPciExAdapter(nullptr), TOVI_INVALID_PARAMETER);
}

// ---- listing ------------------------------------------------------------------------------

TEST_F(PciExTest, ExpressScanListsSegmentZeroWithEveryFunctionUpToTheCapacity) {
    Install(0, 0);
    const std::vector<uint16_t> ids = {0x10, 0x11};
    sim::InstallPciDevice(m_, Address(3, 4), kMakerVendorId, ids, sim::PciFunction::kExtendedConfigSize);
    sim::InstallPciFunction(m_, Address(0, 5, 0, 1), kMakerVendorId, 0x20);

    UINT32 count = 0;
    EXPECT_EQ(ToviScanPciExBus(nullptr, &count), kNotEnoughSpace);
    EXPECT_EQ(count, 3u);
    std::vector<_TOVI_DEVICE_LOCATION> list(3);
    // Filling the list with 0xEE makes a write beyond the given capacity visible in the third
    // entry.
    std::memset(list.data(), 0xEE, sizeof(_TOVI_DEVICE_LOCATION) * list.size());
    // The capacity is one less than the number of functions found. The scan still answers success
    // and reports 2, so a caller that wants the whole list has to take its capacity from the
    // counting call.
    count = 2;
    EXPECT_EQ(ToviScanPciExBus(list.data(), &count), TOVI_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(list[0].Pci.Bus, 0u);
    EXPECT_EQ(list[1].Pci.Bus, 3u);
    EXPECT_EQ(list[1].Pci.Device, 4u);
    EXPECT_EQ(list[1].Pci.Function, 0u);
    EXPECT_EQ(list[1].Pci.Segment, 0u);
    EXPECT_EQ(reinterpret_cast<const UINT8*>(&list[2])[0], 0xEE);  // beyond the capacity
    EXPECT_EQ(ToviScanPciExBus(list.data(), nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviReadPciExDeviceCount(), 3u);
}

// ---- store and restore ------------------------------------------------------------------------

TEST_F(PciExTest, StoreHolds32DevicesAndReusesAnEntryForTheSameDevice) {
    // Numbers 0 to 31 become the 32 devices of bus 1, which fill the store; number 32 becomes
    // device 0 of bus 2, for which no entry is left.
    for (unsigned n = 0; n < 33; ++n) Install(1 + n / 32, n % 32);
    for (unsigned n = 0; n < 32; ++n) {
        ASSERT_EQ(_ToviStoreConfigSpace(Slot(1, n)), TOVI_SUCCESS) << n;
    }
    EXPECT_EQ(_ToviStoreConfigSpace(Slot(2, 0)), kNotEnoughSpace);
    // Works although the store is full, because the device already owns entry 7 and overwrites it.
    EXPECT_EQ(_ToviStoreConfigSpace(Slot(1, 7)), TOVI_SUCCESS);
    EXPECT_EQ(Global_PciExpConfigStore[7].DeviceLocation.Pci.Device, 7u);
    // The flag is preset to the opposite of the expected answer here, and again before the failing
    // lookup, so that both a missing write and an unwanted one would show.
    BOOLEAN isNew = TRUE;
    EXPECT_EQ(_ToviFindStorageForConfigSpace(Slot(1, 7), &isNew), 7);
    EXPECT_FALSE(isNew);
    isNew = FALSE;
    EXPECT_EQ(_ToviFindStorageForConfigSpace(Slot(2, 0), &isNew), -1);
    EXPECT_FALSE(isNew);
    // The segment is not part of the match.
    _TOVI_DEVICE_LOCATION other = Slot(1, 7);
    other.Pci.Segment = 2;
    EXPECT_EQ(_ToviFindStorageForConfigSpace(other, nullptr), 7);
}

TEST_F(PciExTest, RestoringADeviceNeverStoredWritesNothing) {
    Install(0, 0);  // its location is that of every free entry
    Install(1, 0);
    ASSERT_EQ(_ToviStoreConfigSpace(Slot(1, 0)), TOVI_SUCCESS);
    ClearRecord();
    // A zeroed entry carries the location 00:00.0, so a match on location alone would find one and
    // write its zeros over a live device. An entry counts only while its first dword is not 0.
    EXPECT_EQ(_ToviRestoreConfigSpace(Slot(0, 0)), kAdapterHandleInvalid);
    EXPECT_EQ(ConfigWrites(), 0u);
    EXPECT_TRUE(Requests("0x802/5").empty());
}

TEST_F(PciExTest, RestoreWritesEveryStoredFunctionOfAMultiFunctionDevice) {
    const std::vector<uint16_t> ids = {0x30, 0x31, 0x32};
    auto functions =
        sim::InstallPciDevice(m_, Address(4, 0), kMakerVendorId, ids, sim::PciFunction::kExtendedConfigSize);
    // Removing the middle function leaves a gap, so storing has to go on past an absent function
    // instead of ending at it.
    sim::RemovePciFunction(m_, Address(4, 0, 1));
    functions[0]->SetDword(0x100, 0x600D0000);
    functions[2]->SetDword(0xFFC, 0x600D0002);
    // Called on function 2, yet the whole device is stored, starting with function 0. Absent
    // functions use no entry, so function 2 lands in entry 1.
    ASSERT_EQ(_ToviStoreConfigSpace(Slot(4, 0, 2)), TOVI_SUCCESS);
    EXPECT_EQ(Global_PciExpConfigStore[0].DeviceLocation.Pci.Function, 0u);
    EXPECT_EQ(Global_PciExpConfigStore[1].DeviceLocation.Pci.Function, 2u);
    EXPECT_EQ(Global_PciExpConfigStore[2].ConfigSpace[0], 0u);  // function 1 is not there

    functions[0]->SetDword(0x100, 0);
    functions[2]->SetDword(0xFFC, 0);
    ClearRecord();
    EXPECT_EQ(_ToviRestoreConfigSpace(Slot(4, 0, 2)), TOVI_SUCCESS);
    EXPECT_EQ(functions[0]->Dword(0x100), 0x600D0000u);
    EXPECT_EQ(functions[2]->Dword(0xFFC), 0x600D0002u);
    // Two stored functions of 1024 dwords each, all written through the driver; the absent
    // function adds no requests.
    EXPECT_EQ(Requests("0x802/5").size(), 2u * 1024);
}

// ---- the memory-mapped window ---------------------------------------------------------------

TEST_F(PciExTest, WindowAccessGoesToTheDevicesPageOfTheMcfgArea) {
    // Bus, device and function start at bits 20, 15 and 12 of a window address: 3, 2 and 1 give
    // 0x300000 + 0x10000 + 0x1000 = 0x311000 above the base.
    constexpr UINT64 kWindow = kEcamBase | 3u << 20 | 2u << 15 | 1u << 12;
    const _TOVI_DEVICE_LOCATION device = Slot(3, 2, 1);
    UINT32 value = 0;
    EXPECT_EQ(_ToviGenericReadPciExConfig32(device, 0, &value), kAcpiNotFound);

    ASSERT_NO_FATAL_FAILURE(tovi_test::EnterMappingMode(m_));
    Global_AcpiMcfgBaseAddrValid = TRUE;
    Global_AcpiMcfgBaseAddress = kEcamBase;
    EXPECT_NE(_ToviGenericReadPciExConfig32(device, 0, &value), TOVI_SUCCESS);  // nothing mapped there
    std::vector<uint8_t> page(4096);
    // Multiplying by 7 makes neighbouring bytes differ, so a read that is off by a byte does not
    // match by accident. The low eight bits repeat every 256 bytes.
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
    m_.AddMemory(kWindow, page);

    EXPECT_EQ(_ToviGenericReadPciExConfig32(device, 1023, &value), TOVI_SUCCESS);
    UINT32 expected = 0;
    std::memcpy(&expected, page.data() + 4092, 4);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(_ToviGenericReadPciExConfig32(device, 1024, &value), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviGenericWritePciExConfig32(device, 16, 0xFEEDFACE), TOVI_SUCCESS);
    EXPECT_EQ(_ToviGenericWritePciExConfig32(device, 1024, 0), TOVI_INVALID_PARAMETER);
    const std::span<uint8_t> memory = m_.Memory(kWindow, 4096);
    UINT32 written = 0;
    std::memcpy(&written, memory.data() + 64, 4);
    EXPECT_EQ(written, 0xFEEDFACEu);

    std::vector<UINT8> buffer(30);
    EXPECT_EQ(_ToviGenericReadPciExConfigSpace(device, 0x40, 30, buffer.data()), TOVI_SUCCESS);
    EXPECT_EQ(std::memcmp(buffer.data(), memory.data() + 0x40, 30), 0);
    const UINT8 data[3] = {1, 2, 3};
    // Three bytes from 4093 end exactly at the last byte of the page, 4095.
    EXPECT_EQ(_ToviGenericWritePciExConfigSpace(device, 4093, 3, data), TOVI_SUCCESS);
    EXPECT_EQ(memory[4095], 3);
    UINT32 base = 0;
    EXPECT_EQ(ToviGetPciExpressBaseAddress(&base), TOVI_SUCCESS);
    EXPECT_EQ(base, kEcamBase);
    // Each window access maps memory for itself and must release it again, on the failing access
    // above as well; an entry still in use here would be a leaked mapping.
    for (const auto& entry : Global_LinuxMemoryMapTable) EXPECT_EQ(entry.InUse, 0u);
}

TEST_F(PciExTest, WindowReachesTheFunctionsExtendedSpaceThroughTheConfigurationArea) {
    auto function = Install(3, 2, 1);
    sim::SetPciConfigArea(m_, {.base = kEcamBase});
    ASSERT_NO_FATAL_FAILURE(tovi_test::EnterMappingMode(m_));
    Global_AcpiMcfgBaseAddrValid = TRUE;
    Global_AcpiMcfgBaseAddress = kEcamBase;
    const _TOVI_DEVICE_LOCATION device = Slot(3, 2, 1);

    UINT32 value = 0;
    EXPECT_EQ(_ToviGenericReadPciExConfig32(device, 1023, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0xA0000FFCu);
    std::vector<UINT8> buffer(6);
    // Six bytes from 0x102 take the upper half of 0xA0000100, which is 00 A0, and then all of
    // 0xA0000104, which is 04 01 00 A0. The window read accepts this start off a dword, unlike
    // ToviReadPciExConfigspace for four bytes or more.
    EXPECT_EQ(_ToviGenericReadPciExConfigSpace(device, 0x102, 6, buffer.data()), TOVI_SUCCESS);
    EXPECT_EQ(buffer, (std::vector<UINT8>{0x00, 0xA0, 0x04, 0x01, 0x00, 0xA0}));

    // The argument is a dword index, so 0x50 reaches byte offset 0x140.
    EXPECT_EQ(_ToviGenericWritePciExConfig32(device, 0x50, 0xFEEDFACE), TOVI_SUCCESS);
    EXPECT_EQ(function->Dword(0x140), 0xFEEDFACEu);
    EXPECT_EQ(ToviReadPciExConfig32(device, 0x50, &value), TOVI_SUCCESS);  // through the driver
    EXPECT_EQ(value, 0xFEEDFACEu);
    // An absent function reads as all ones with a successful status, so callers must look at the
    // value and not at the status to learn whether a function exists.
    EXPECT_EQ(_ToviGenericReadPciExConfig32(Slot(3, 2, 2), 0, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0xFFFFFFFFu);  // no function there
}

// ---- hot plug ---------------------------------------------------------------------------------

// Reads and the device listing go through sysfs (which keeps the bus scans
// of the parent-bridge searches cheap), writes and single bytes through the
// driver.
class SysfsReadsTest : public PciExTest {
protected:
    void SetUp() override {
        PciExTest::SetUp();
        // Has to follow the base SetUp, which sets the flag to FALSE.
        Global_DriverlessMode = TRUE;
    }
};

// A root port at 00:1c.0 whose slot leads to bus 2, with an endpoint at
// 02:00.0.
class HotPlugTest : public SysfsReadsTest {
protected:
    // Builds the port with secondary and subordinate bus 2 and notes where its Slot Control
    // register lies. Tests that call it again get a new port at the same address, and the noted
    // offset is renewed with it.
    std::shared_ptr<sim::PciFunction> Port(sim::PciExpressSlot slot, uint8_t payload = 2) {
        port_ = sim::InstallPciExpressBridge(m_, Address(0, 0x1C), kMakerVendorId, 0xB000, 2, 2,
                                             {.maxPayloadSupported = 3, .maxPayload = payload, .slot = slot});
        slotControl_ = *port_->CapabilityOffset(0x10) + sim::kPcieSlotControl;
        return port_;
    }
    // The capability is added after Install has filled the space. The command word is a
    // recognisable value that the power-cycle test expects to find again after the restore.
    std::shared_ptr<sim::PciFunction> Endpoint(uint8_t payload = 2) {
        endpoint_ = Install(2, 0);
        endpoint_->SetClass(0x02, 0x00);
        endpoint_->AddPciExpressCapability({.maxPayloadSupported = 3, .maxPayload = payload});
        endpoint_->SetWord(sim::kPciCommandOffset, 0x0406);
        return endpoint_;
    }
    // The dword read here holds Slot Status in its upper half, so the cast keeps just the 16 bits
    // of Slot Control.
    uint16_t SlotControl() const { return static_cast<uint16_t>(port_->Dword(slotControl_)); }
    uint64_t Now() const { return m_.Clock().MonotonicNs(); }

    std::shared_ptr<sim::PciFunction> port_;
    std::shared_ptr<sim::PciFunction> endpoint_;
    uint32_t slotControl_ = 0;
    const _TOVI_DEVICE_LOCATION device_ = Slot(2, 0);
};

TEST_F(HotPlugTest, ParentBridgeIsTheExpressBridgeWhoseSecondaryBusIsTheDevicesBus) {
    Port({});
    Endpoint();
    _TOVI_DEVICE_LOCATION device = device_;
    _TOVI_DEVICE_LOCATION bridge{};
    EXPECT_EQ(ToviGetPciExpParentBridge(&device, &bridge), TOVI_SUCCESS);
    EXPECT_EQ(bridge.Pci.Bus, 0u);
    EXPECT_EQ(bridge.Pci.Device, 0x1Cu);
    // The port itself sits on bus 0, and no bridge has bus 0 as its secondary bus, so the search
    // has no answer for it.
    _TOVI_DEVICE_LOCATION top = Slot(0, 0x1C);
    EXPECT_EQ(ToviGetPciExpParentBridge(&top, &bridge), kInvalidPciSlot);
    EXPECT_EQ(ToviGetPciExpParentBridge(&device, nullptr), TOVI_INVALID_PARAMETER);
}

// The interrupt is turned off and the 500 ms settle wait passes before the missing power
// controller is noticed, so a refused power-off still leaves the port changed.
TEST_F(HotPlugTest, PowerOffWithoutAPowerControllerStillDisablesTheHotPlugInterrupt) {
    Port({.powerController = false});
    Endpoint();
    port_->SetWord(slotControl_, SlotControl() | sim::kSlotCtlHotPlugInterrupt);
    const uint64_t start = Now();
    EXPECT_EQ(ToviPowerOffSlot(device_, FALSE), kNotImplemented);
    EXPECT_EQ(SlotControl() & sim::kSlotCtlHotPlugInterrupt, 0);
    EXPECT_TRUE(port_->SlotPowered());
    EXPECT_GE(Now() - start, 500 * kMs);
}

TEST_F(HotPlugTest, PowerCycleWithSaveAndRestoreBringsTheDeviceBackAsItWas) {
    Port({});
    Endpoint();
    // Placed beyond the first 256 bytes to show that the extended part of the space is saved and
    // restored too.
    endpoint_->SetDword(0x800, 0x5AFE5AFE);
    port_->SetWord(slotControl_, SlotControl() | sim::kSlotCtlHotPlugInterrupt);

    ASSERT_EQ(ToviPowerOffSlot(device_, TRUE), TOVI_SUCCESS);
    EXPECT_FALSE(port_->SlotPowered());
    EXPECT_EQ(sim::FindPciFunction(m_, Address(2, 0)), nullptr);
    EXPECT_EQ(SlotControl() & sim::kSlotCtlHotPlugInterrupt, 0);  // not enabled again by the power write
    // The port directly above the endpoint is hot-plug capable, so the walk stores the endpoint
    // alone.
    EXPECT_EQ(Global_SavedDeviceLocationMaxIndex, 1u);
    EXPECT_EQ(Global_SavedDeviceLocations[0].Pci.Bus, 2u);

    // The test still holds the function while the slot is off. Clearing the marker here means that
    // its return after power-on can only come from the restore.
    endpoint_->SetDword(0x800, 0);
    const uint64_t start = Now();
    ASSERT_EQ(ToviPowerOnSlot(device_, TRUE), TOVI_SUCCESS);
    EXPECT_TRUE(port_->SlotPowered());
    ASSERT_NE(sim::FindPciFunction(m_, Address(2, 0)), nullptr);
    EXPECT_EQ(endpoint_->Dword(sim::kPciCommandOffset) & 0xFFFF, 0x0406u);
    EXPECT_EQ(endpoint_->Dword(0x800), 0x5AFE5AFEu);
    // A completed restore empties the list of saved locations, so a later power-on does not write
    // them again.
    EXPECT_EQ(Global_SavedDeviceLocationMaxIndex, 0u);
    EXPECT_GE(Now() - start, 2000 * kMs);  // the power-on wait and one restore wait
}

TEST_F(HotPlugTest, SlotWhosePowerNeverComesUpTimesOutOnTheVirtualClock) {
    Port({});
    Endpoint();
    ASSERT_EQ(ToviPowerOffSlot(device_, FALSE), TOVI_SUCCESS);
    port_->FailPowerSwitch(true);
    const uint64_t start = Now();
    EXPECT_EQ(ToviPowerOnSlot(device_, TRUE), kNotImplemented);
    EXPECT_GE(Now() - start, 1000 * kMs);
    // The upper bound leaves room for the 1000 ms power-on wait but not for another 1000 ms
    // restore wait, so the call gave up after the first.
    EXPECT_LT(Now() - start, 2000 * kMs);
    EXPECT_FALSE(port_->SlotPowered());
}

// Both a slot that stays powered and a location without a bridge above it must end in an error;
// the status tells the two apart.
TEST_F(HotPlugTest, PowerThatStaysOnAndSlotsThatCannotBeFound) {
    Port({});
    Endpoint();
    port_->FailPowerSwitch(true);
    EXPECT_EQ(ToviPowerOffSlot(device_, FALSE), kNotImplemented);
    EXPECT_TRUE(port_->SlotPowered());
    EXPECT_EQ(ToviPowerOffSlot(Slot(7, 0), FALSE), kInvalidPciSlot);
    EXPECT_EQ(ToviPowerOnSlot(Slot(7, 0), FALSE), kInvalidPciSlot);
}

TEST_F(HotPlugTest, RestoreOfASavedDeviceThatWasNeverStoredEndsThePowerOn) {
    Port({});
    Endpoint();
    ASSERT_EQ(ToviPowerOffSlot(device_, FALSE), TOVI_SUCCESS);
    // The power-off did not save, so the configuration store is empty. Planting the location by
    // hand creates a saved entry without an image, which makes the restore fail.
    Global_SavedDeviceLocations[0] = Slot(2, 0);
    Global_SavedDeviceLocationMaxIndex = 1;
    EXPECT_EQ(ToviPowerOnSlot(device_, TRUE), kAdapterHandleInvalid);
    // The failed restore leaves the list as it was; only a completed one resets the count.
    EXPECT_EQ(Global_SavedDeviceLocationMaxIndex, 1u);
}

// A chain of express bridges that are not hot-plug capable, bus n - 1 to
// bus n for n = 1 .. depth, below a hot-plug capable one at the top, and an
// endpoint on the last bus.
void InstallChain(sim::Machine& m, unsigned depth) {
    // Each bridge's subordinate bus is the deepest bus of the chain, since every bridge has to
    // cover all buses below it. With a depth of 3 the bridges sit on buses 0, 1 and 2 and the
    // endpoint on bus 3.
    for (unsigned n = 1; n <= depth; ++n) {
        sim::PciExpressOptions options;
        options.portType = n == 1 ? sim::kPcieRootPort : sim::kPcieDownstreamPort;
        options.slot = sim::PciExpressSlot{.hotPlugCapable = n == 1};
        sim::InstallPciExpressBridge(m, Address(n - 1, 0), kMakerVendorId, static_cast<uint16_t>(0xB000 + n),
                                     static_cast<uint8_t>(n), static_cast<uint8_t>(depth), options);
    }
    sim::InstallPciFunction(m, Address(depth, 0), kMakerVendorId, 0x1234, sim::PciFunction::kExtendedConfigSize);
}

// Below the capable port lie the endpoint on bus 33 and the bridges on buses 32 down to 1, which
// is 33 locations for 32 entries.
TEST_F(HotPlugTest, SavingWalkStopsBeyondThirtyTwoLocations) {
    InstallChain(m_, 33);
    _TOVI_DEVICE_LOCATION device = Slot(33, 0);
    _TOVI_DEVICE_LOCATION bridge{};
    _TOVI_PCIEXP_CAPABILITY_REGISTERS registers{};
    UINT32 offset = 0;
    // Without saving, the same chain is walked to the top, so the depth itself is no obstacle;
    // only the room for saved locations is.
    EXPECT_EQ(FindHotPlugDevice(&device, &bridge, &registers, &offset, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(bridge.Pci.Bus, 0u);
    EXPECT_NE(registers.SlotCapabilities & TOVI_PCIEXP_SLOTCAP_HOT_PLUG_CAPABLE, 0u);

    EXPECT_EQ(FindHotPlugDevice(&device, &bridge, &registers, &offset, TRUE), kNotEnoughSpace);
    // The count stays 0 although all 32 entries have been filled, so a later power-on does not
    // take a partial list for a complete one.
    EXPECT_EQ(Global_SavedDeviceLocationMaxIndex, 0u);
    EXPECT_EQ(Global_SavedDeviceLocations[31].Pci.Bus, 2u);  // the last that fitted
}

// Saved from the device upwards: entry i belongs to bus 3 - i, in the list of locations and in the
// configuration store alike. The hot-plug bridge on bus 0 is not saved.
TEST_F(HotPlugTest, SavingWalkStoresEveryLevelBelowTheHotPlugBridge) {
    InstallChain(m_, 3);
    _TOVI_DEVICE_LOCATION device = Slot(3, 0);
    _TOVI_DEVICE_LOCATION bridge{};
    _TOVI_PCIEXP_CAPABILITY_REGISTERS registers{};
    UINT32 offset = 0;
    ASSERT_EQ(FindHotPlugDevice(&device, &bridge, &registers, &offset, TRUE), TOVI_SUCCESS);
    ASSERT_EQ(Global_SavedDeviceLocationMaxIndex, 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(Global_SavedDeviceLocations[i].Pci.Bus, 3u - i);
        EXPECT_EQ(Global_PciExpConfigStore[i].DeviceLocation.Pci.Bus, 3u - i);
    }
}

// The bridge at 01:00.0 names bus 1 as its secondary bus and so is its own parent. Each step up
// arrives at the same bridge, which is not hot-plug capable, and the walk must still come to an
// end.
TEST_F(HotPlugTest, BridgeForwardingItsOwnBusDoesNotHangTheWalk) {
    sim::InstallPciExpressBridge(m_, Address(1, 0), kMakerVendorId, 0xB001, 1, 1,
                                 {.slot = sim::PciExpressSlot{.hotPlugCapable = false}});
    _TOVI_DEVICE_LOCATION device = Slot(1, 0);
    _TOVI_DEVICE_LOCATION bridge{};
    _TOVI_PCIEXP_CAPABILITY_REGISTERS registers{};
    UINT32 offset = 0;
    EXPECT_EQ(FindHotPlugDevice(&device, &bridge, &registers, &offset, FALSE), kInvalidPciSlot);
    EXPECT_FALSE(ToviIsHotplugCapable(&device, nullptr));
}

TEST_F(HotPlugTest, SlotQueriesReadTheRegistersOfTheSlotsBridge) {
    Port({.physicalSlot = 5});
    Endpoint();
    _TOVI_DEVICE_LOCATION device = device_;
    EXPECT_EQ(ToviGetPhysicalSlotNumber(&device), 5u);
    EXPECT_TRUE(ToviIsCardPresent(&device));
    port_->SetCardPresent(false);
    EXPECT_FALSE(ToviIsCardPresent(&device));
    _TOVI_DEVICE_LOCATION parent{};
    EXPECT_TRUE(ToviIsHotplugCapable(&device, &parent));
    EXPECT_EQ(parent.Pci.Device, 0x1Cu);

    _TOVI_DEVICE_LOCATION nowhere = Slot(9, 0);
    EXPECT_EQ(ToviGetPhysicalSlotNumber(&nowhere), 0xFFFFFFFFu);
    EXPECT_FALSE(ToviIsCardPresent(&nowhere));
    EXPECT_FALSE(ToviIsCardPresent(nullptr));
    _TOVI_DEVICE_LOCATION top = Slot(0, 0x1C);
    EXPECT_FALSE(ToviIsHotplugCapable(&top, nullptr));

    _TOVI_PCIEXP_CAPABILITY_REGISTERS registers{};
    UINT32 slot = 0;
    UINT32 offset = 0;
    EXPECT_EQ(ToviGetPciExpCapRegSetOfVBridge(&device, FALSE, &registers, &slot, &offset), TOVI_SUCCESS);
    // The location's bytes start with bus and device, so 00:1c.0 reads as 0x1C00 when its first
    // four bytes are taken as one number.
    EXPECT_EQ(slot, 0x1Cu << 8);
    EXPECT_EQ(offset, *port_->CapabilityOffset(0x10));
    EXPECT_EQ(registers.CapabilityId, 0x10);
    // Strips the endpoint of its capability list. With SkipCheck FALSE the device itself must have
    // a PCI Express capability, so the call now fails although the bridge above is unchanged.
    endpoint_->SetWord(0x06, 0);
    endpoint_->SetByte(0x34, 0);  // no capabilities any more
    EXPECT_EQ(ToviGetPciExpCapRegSetOfVBridge(&device, FALSE, &registers, &slot, &offset), kCapabilityNotFound);
    // With SkipCheck TRUE the device is not examined first, and the error is that of the missing
    // bridge instead.
    EXPECT_EQ(ToviGetPciExpCapRegSetOfVBridge(&nowhere, TRUE, &registers, &slot, &offset), kNotAValidPciSlot);
}

// The slot number fills the 13 bits from bit 19 to bit 31, so 0x1FFF is the largest one. The
// controller, indicator and hot-plug bits are set lower down in the same register and must fall
// away in the shift.
TEST_F(HotPlugTest, PhysicalSlotNumberIgnoresTheLowerSlotCapabilityBits) {
    Port({.powerController = true, .powerIndicator = true, .hotPlugCapable = true, .physicalSlot = 0x1FFF});
    Endpoint();
    _TOVI_DEVICE_LOCATION device = device_;
    EXPECT_EQ(ToviGetPhysicalSlotNumber(&device), 0x1FFFu);
}

TEST_F(HotPlugTest, SlotLedsBlinkForTenSecondsThenGoOff) {
    Port({});
    Endpoint();
    _TOVI_DEVICE_LOCATION device = device_;
    ClearRecord();
    const uint64_t start = Now();
    EXPECT_EQ(ToviFlashSlotLeds(&device), TOVI_SUCCESS);
    EXPECT_GE(Now() - start, 10000 * kMs);
    std::vector<unsigned> indicator;
    for (const sim::Event& event : m_.GetRecord().OfKind("pci_config_write")) {
        // Keeps just the writes to Slot Control. The power indicator field is bits 8 and 9 of that
        // register, which are the two low bits of the second byte written.
        if (event.value == static_cast<int64_t>(slotControl_)) indicator.push_back(event.data[1] & 0x3);
    }
    // 2 is blink and 3 is off, so there are exactly two writes, with the ten-second wait between
    // them.
    EXPECT_EQ(indicator, (std::vector<unsigned>{2, 3}));

    port_ = nullptr;
    // Replaces the port with one that has no power indicator; the call must then refuse before it
    // writes anything.
    Port({.powerIndicator = false});
    ClearRecord();
    EXPECT_EQ(ToviFlashSlotLeds(&device), kNotImplemented);
    EXPECT_EQ(ConfigWrites(), 0u);
}

// Both sides of a link have to agree on the payload size, so the larger setting is lowered and the
// smaller one left alone.
TEST_F(HotPlugTest, PayloadSizeOfTheLargerSideIsLoweredToTheSmaller) {
    struct Case {
        uint8_t port, device;
    };
    for (const Case c : {Case{1, 3}, Case{3, 1}, Case{2, 2}}) {
        Port({}, c.port);
        Endpoint(c.device);
        _TOVI_DEVICE_LOCATION device = device_;
        ClearRecord();
        EXPECT_EQ(_ToviInitializePciExConfig(&device), TOVI_SUCCESS);
        const auto payload = [](const std::shared_ptr<sim::PciFunction>& f) {
            // The payload size is the three-bit field at bits 5 to 7 of Device Control; the shift
            // is applied before the mask.
            return f->Dword(*f->CapabilityOffset(0x10) + sim::kPcieDeviceControl) >> 5 & 0x7;
        };
        const uint8_t smaller = std::min(c.port, c.device);
        EXPECT_EQ(payload(port_), smaller);
        EXPECT_EQ(payload(endpoint_), smaller);
        // Only the side with the larger value is written, and with equal values neither is.
        EXPECT_EQ(ConfigWrites(), c.port == c.device ? 0u : 1u);
    }
    _TOVI_DEVICE_LOCATION orphan = Slot(9, 0);
    EXPECT_EQ(_ToviInitializePciExConfig(&orphan), kInvalidPciSlot);
}

// ---- the modules' least entry points ----------------------------------------------------

struct ModuleEntryPoints {
    UINT32 module;
    BOOLEAN (*isActive)();
    UINT32 (*validity)();
    TOVI_STATUS (*scan)(void*, void*);
    TOVI_STATUS (*information)(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*);
    BOOLEAN (*isSupported)(_TOVI_DEVICE_LOCATION*);
    TOVI_STATUS (*branding)(_TOVI_DEVICE_LOCATION*, CHAR*, UINT32*);
    TOVI_STATUS (*initialize)(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32);
};

// Pastes the number onto each function name, so the argument must be a plain literal; a constant
// or variable would be pasted by its name. The values have to keep the order of the struct's
// fields.
#define TOVI_MODULE_ROW(N)                                                                                \
    ModuleEntryPoints {                                                                                   \
        N, ToviIsActiveModule##N, ToviGetValidityCodeModule##N, ToviModuleScanForVirtualDevicesModule##N, \
            ToviModuleGetDeviceInformationModule##N, ToviIsSupportedDeviceModule##N,                      \
            ToviGetDeviceBrandingStringModule##N, ToviInitializeAdapterModule##N                          \
    }
const ModuleEntryPoints kModules[] = {TOVI_MODULE_ROW(1), TOVI_MODULE_ROW(2), TOVI_MODULE_ROW(3),
                                      TOVI_MODULE_ROW(4), TOVI_MODULE_ROW(5), TOVI_MODULE_ROW(6),
                                      TOVI_MODULE_ROW(7), TOVI_MODULE_ROW(8), TOVI_MODULE_ROW(9)};
#undef TOVI_MODULE_ROW

TEST(ModuleStubs, AnswerAsModulesThatKnowNoDeviceOfTheirFamily) {
    constexpr TOVI_STATUS kNotSupported = 0xC86A201F;
    for (UINT32 n = 0; n < TOVI_MODULE_COUNT; ++n) {
        // Entries 0 to 6 hold a code and those above are 0. The inner loop compares each code with
        // all earlier ones, so no two modules share one.
        EXPECT_EQ(Global_DeviceValidityTable[n] != 0, n <= 6) << n;
        for (UINT32 other = 0; other < n && n <= 6; ++other) {
            EXPECT_NE(Global_DeviceValidityTable[n], Global_DeviceValidityTable[other]) << n;
        }
    }
    for (const ModuleEntryPoints& m : kModules) {
        SCOPED_TRACE(m.module);
        const bool slotHoldsAModule = m.module <= 6;
        EXPECT_EQ(m.isActive(), slotHoldsAModule ? TRUE : FALSE);
        EXPECT_EQ(m.validity(), Global_DeviceValidityTable[m.module]);
        EXPECT_EQ(m.scan(nullptr, nullptr), TOVI_SUCCESS);

        _TOVI_DEVICE_LOCATION location = Slot(1, 0);
        _TOVI_DEVICE record{};
        // A fill of 0x5A and a comparison of the whole record reveal a stray write to any field,
        // not only to those named here.
        std::memset(&record, 0x5A, sizeof record);
        _TOVI_DEVICE expected = record;
        const bool answersVirtualFunctions = m.module == 0 || m.module == 3;
        // Module 3 clears the device id before it refuses a location that is not a virtual
        // function; the other modules in the table answer success and leave the record alone.
        if (answersVirtualFunctions) expected.DeviceId = 0;
        EXPECT_EQ(m.information(location, &record), answersVirtualFunctions ? kInvalidPciSlot : TOVI_SUCCESS);
        EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);

        EXPECT_FALSE(m.isSupported(&location));
        EXPECT_FALSE(m.isSupported(nullptr));
        CHAR text[16] = "untouched";
        UINT32 length = sizeof text;
        EXPECT_EQ(m.branding(&location, text, &length), kNotSupported);
        EXPECT_STREQ(text, "untouched");
        EXPECT_EQ(length, sizeof text);
        // Starts as a non-null pointer so that a failing initialize that cleared or replaced the
        // handle would be noticed.
        TOVI_ADAPTER_HANDLE handle = &record;
        EXPECT_EQ(m.initialize(location, &record, &handle, 0), kNotSupported);
        EXPECT_EQ(handle, &record);
    }
    EXPECT_STREQ(ToviGetStatusCodeDescription(0xC86A201F), "This module does not support this device");
}

TEST_F(SysfsReadsTest, VirtualFunctionModulesLookTheParentUpAndFindItIsNotTheirs) {
    Install(5, 0);
    for (auto* information : {ToviModuleGetDeviceInformationModule3}) {
        _TOVI_DEVICE_LOCATION vf{};
        vf.Vf.IsVirtualDevice = 1;
        vf.Vf.ParentDevice.Bus = 5;
        _TOVI_DEVICE record{};
        // Preset to a nonzero id so that the zero expected afterwards must have been written by
        // the call, even though it fails.
        record.DeviceId = 0xFFFF;
        EXPECT_EQ(information(vf, &record), kInvalidPciSlot);
        EXPECT_EQ(record.DeviceId, 0u);
        // An absent parent gives a different status from a parent that exists but does not belong
        // to the module.
        vf.Vf.ParentDevice.Bus = 6;  // no such parent
        EXPECT_EQ(information(vf, &record), kNotAValidPciSlot);
        EXPECT_EQ(information(vf, nullptr), TOVI_INVALID_PARAMETER);
    }
}

}  // namespace
