/*
 * Checks configuration reads and writes, capability walks, bus scans and the enable switch against
 * a simulated machine. A PciTest starts on a fresh machine in driverless mode, where accesses go
 * to simulated sysfs files; ConnectDriver turns the same library calls to a simulated driver. The
 * tests install functions with chosen register values, call the library, and then compare the
 * status, the value, the simulated registers, the request record or the debug log. The library
 * keeps its mode, descriptor and substitution table in globals, so SetUp resets them before a test
 * runs. PciScanTest adds a fixed set of functions for the listing tests.
 */
#include "tovi/src/pci_i.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/vendor_ids.h"
#include "machine/machine.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

namespace {

using tovi_test::kInvalidPciSlot;
using tovi_test::kNotEnoughSpace;
using tovi_test::Occurrences;
constexpr TOVI_STATUS kInitializationFailed = 0xC86A8001;
constexpr char kReattempt[] = "Reattempting scan of PCI bus - no devices were located.\n";

using tovi_test::Address;
using tovi_test::Slot;

// The slot number is the first four bytes of a location; copying them out avoids reading the
// structure through a pointer of another type.
UINT32 FirstDword(const _TOVI_DEVICE_LOCATION& location) {
    UINT32 value = 0;
    std::memcpy(&value, &location, sizeof value);
    return value;
}

// A fresh simulated machine and library state, driverless unless a test
// connects the simulated driver.
class PciTest : public testing::Test {
protected:
    void SetUp() override {
        Global_DriverlessMode = TRUE;
        Global_ToviDeviceFileDescriptor = -1;
        // Substitutions live in a global table, so one left by an earlier test would show up in
        // the images read here.
        std::memset(Global_SubstDeviceTable, 0, sizeof Global_SubstDeviceTable);
        ToviEnableDebugPrint(0);
    }
    void TearDown() override {
        // The descriptor belongs to the simulated machine and is closed before it is forgotten. A
        // test that never connected still holds -1 and closes nothing.
        if (Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
        Global_ToviDeviceFileDescriptor = -1;
        Global_DriverlessMode = FALSE;
        ToviEnableDebugPrint(0);
    }

    // The driver must be installed before its node is opened. The ASSERT ends only this helper,
    // not the calling test, which would go on with a negative descriptor but be marked as failed.
    void ConnectDriver() {
        driver_ = sim::ToviDriver::Install(m_, {.loaded = true});
        Global_DriverlessMode = FALSE;
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
    }

    std::string& DebugLog() { return log_.Content(); }

    // Members are initialised in the order they are declared: the machine is reset first, because
    // the log file on the next line is added to it.
    sim::Machine& m_ = sim::Reset();
    sim::FileNode& log_ = m_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    std::shared_ptr<sim::ToviDriver> driver_;
};

// ---- reads ------------------------------------------------------------------

TEST_F(PciTest, DriverlessReadsTheFunctionsSysfsConfigFile) {
    // Byte 252 is dword 63, the last one of a 256-byte space. The neighbour at function 4 holds 1
    // there, so a read that dropped the function number would show.
    auto function = sim::InstallPciFunction(m_, Address(0x3A, 0x1C, 5, 0x12), 0x1E7C, 0x2410);
    function->SetDword(252, 0xCAFEF00D);
    sim::InstallPciFunction(m_, Address(0x3A, 0x1C, 4, 0x12), 0x1E7C, 0x1534)->SetDword(252, 1);
    EXPECT_EQ(function->Address().ConfigPath(), "/sys/bus/pci/devices/0012:3a:1c.5/config");

    UINT32 value = 0;
    EXPECT_EQ(ToviReadPciConfig32(Slot(0x3A, 0x1C, 5, 0x12), 63, &value), 0u);
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(ToviReadPciConfig32(Slot(0x3A, 0x1C, 5, 0x12), 0, &value), 0u);
    // Device 0x2410 in the high half and vendor 0x1E7C in the low half make 0x24101E7C.
    EXPECT_EQ(value, 0x24101E7Cu);

    // A dword past 63 is refused before anything is stored, so the pattern must survive. A read
    // that gets as far as the slot and fails stores 0 instead, as the cases below show.
    value = 0x5A5A5A5A;
    EXPECT_EQ(ToviReadPciConfig32(Slot(0x3A, 0x1C, 5, 0x12), 64, &value), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(value, 0x5A5A5A5Au);
    EXPECT_EQ(ToviReadPciConfig32(Slot(0x3A, 0x1C, 5, 0x12), 0, nullptr), TOVI_INVALID_PARAMETER);

    // No such function, or a file that does not open: the slot is invalid and the value 0.
    EXPECT_EQ(ToviReadPciConfig32(Slot(0x3A, 0x1C, 6, 0x12), 0, &value), kInvalidPciSlot);
    EXPECT_EQ(value, 0u);
    function->FailOpen(EACCES);
    value = 7;
    EXPECT_EQ(ToviReadPciConfig32(Slot(0x3A, 0x1C, 5, 0x12), 0, &value), kInvalidPciSlot);
    EXPECT_EQ(value, 0u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kInvalidPciSlot), "Invalid PCI Slot");
}

TEST_F(PciTest, ANonRootReaderGetsOnlyTheFirst64Bytes) {
    auto function = sim::InstallPciFunction(m_, Address(2, 0), 0x1E7C, 0x2410);
    function->SetDword(60, 0x0000010B);
    function->SetDword(80, 0x12345678);
    m_.SetUid(1000);
    UINT32 value = 0xFFFF;
    // Dword 20 starts at byte 80 and is out of reach for this user, while dword 15 covers bytes 60
    // to 63 and still fits.
    EXPECT_EQ(ToviReadPciConfig32(Slot(2, 0), 20, &value), kInvalidPciSlot);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ToviReadPciConfig32(Slot(2, 0), 15, &value), 0u);
    EXPECT_EQ(value, 0x0000010Bu);
    _PCI_DEVICE config{};
    EXPECT_EQ(ToviGetPciDeviceInformation(Slot(2, 0), &config, 16), 0u);
    // The interrupt line is the low byte of dword 15, so 0x0000010B gives 0x0B.
    EXPECT_EQ(config.InterruptLine, 0x0B);
    // The seventeenth dword would be bytes 64 to 67, so asking for one dword more turns the whole
    // call into a failure.
    EXPECT_EQ(ToviGetPciDeviceInformation(Slot(2, 0), &config, 17), kInvalidPciSlot);
}

TEST_F(PciTest, ExtendedSpacesAreReadBeyondTheHeader) {
    sim::InstallPciFunction(m_, Address(1, 0), 1, 2, sim::PciFunction::kExtendedConfigSize)->SetDword(4092, 0xA5);
    sim::InstallPciFunction(m_, Address(1, 1), 1, 2);
    UINT32 value = 0;
    // The inner read has no limit of 64 dwords: the size of the function's config space decides.
    // Byte 4092 is dword 1023, the last of 4096 bytes, and the second function, with its default
    // size, already ends before dword 64.
    EXPECT_EQ(_ToviOSReadPciConfig32(Slot(1, 0), 1023, &value), 0u);
    EXPECT_EQ(value, 0xA5u);
    EXPECT_EQ(_ToviOSReadPciConfig32(Slot(1, 0), 1024, &value), kInvalidPciSlot);
    EXPECT_EQ(_ToviOSReadPciConfig32(Slot(1, 1), 64, &value), kInvalidPciSlot);
}

TEST_F(PciTest, ByteMasksKeepTheirBytesInPlace) {
    sim::InstallPciFunction(m_, Address(2, 0), 1, 2)->SetDword(0x40, 0xAABBCCDD);
    struct Case {
        UINT32 mask, value;
    };
    // Bit n of the mask keeps byte n, and the kept bytes are not shifted down. Mask 0x5 keeps
    // bytes 0 and 2, so 0xAABBCCDD becomes 0x00BB00DD; in 0x1F the fifth bit has no byte and
    // changes nothing.
    for (const Case& c : {Case{0x3, 0x0000CCDD}, Case{0x8, 0xAA000000}, Case{0x5, 0x00BB00DD}, Case{0xF, 0xAABBCCDD},
                          Case{0x0, 0}, Case{0x1F, 0xAABBCCDD}}) {
        UINT32 value = 0;
        EXPECT_EQ(ToviReadPciConfigVariable(Slot(2, 0), 16, c.mask, &value), 0u);
        EXPECT_EQ(value, c.value) << c.mask;
    }
    UINT32 value = 9;
    // Two kinds of failure again: a dword out of range leaves the 9 alone, while an absent
    // function at a valid dword stores 0.
    EXPECT_EQ(ToviReadPciConfigVariable(Slot(2, 0), 64, 0xF, &value), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(ToviReadPciConfigVariable(Slot(3, 0), 16, 0x3, &value), kInvalidPciSlot);
    EXPECT_EQ(value, 0u);
}

TEST_F(PciTest, ImagesShowTheSubstitutedIdWhateverTheDeviceHolds) {
    auto function = sim::InstallPciFunction(m_, Address(4, 0, 1), TOVI_SECOND_VENDOR_ID, 0x37D0);
    // Dword 1 holds the command register in its low half, so 0x00100006 reads back as 0x0006. It
    // shows that the substitution replaces dword 0 and leaves the next one as the hardware has it.
    function->SetDword(4, 0x00100006);
    const _TOVI_DEVICE_LOCATION slot = Slot(4, 0, 1);
    ASSERT_EQ(ToviSubstituteDeviceId(&slot, 0x2411, nullptr), 0u);

    _PCI_DEVICE config{};
    EXPECT_EQ(ToviGetPciDeviceInformation(slot, &config, 64), 0u);
    EXPECT_EQ(config.VendorId, CORVA_PCI_VENDOR_ID);
    EXPECT_EQ(config.DeviceId, 0x2411);
    EXPECT_EQ(config.CommandRegister, 0x0006);
    // The direct dword read is the hardware's.
    UINT32 value = 0;
    EXPECT_EQ(ToviReadPciConfig32(slot, 0, &value), 0u);
    EXPECT_EQ(value, UINT32{0x37D0} << 16 | TOVI_SECOND_VENDOR_ID);

    // Even a failed read shows the substitution.
    const _TOVI_DEVICE_LOCATION absent = Slot(9, 9);
    ASSERT_EQ(ToviSubstituteDeviceId(&absent, 0x1234, nullptr), 0u);
    // The array starts with nonzero values so that the zero expected in dword 1 can only come from
    // the call.
    UINT32 dwords[4] = {1, 2, 3, 4};
    EXPECT_EQ(_ToviFillPciConfigSpec(absent, dwords, 4), kInvalidPciSlot);
    EXPECT_EQ(dwords[0], 0x12341E7Cu);
    EXPECT_EQ(dwords[1], 0u);
}

TEST_F(PciTest, ImageReadsTakeOneToSixtyFourDwords) {
    auto function = sim::InstallPciFunction(m_, Address(2, 0), 1, 2);
    function->SetDword(60, 0x11);
    function->SetDword(64, 0x22);
    _PCI_DEVICE config;
    // The fill marks bytes the library has not written. The refused calls must leave it whole, and
    // a read of 16 dwords must leave it from byte 64 on, where ConfigSpace begins.
    std::memset(&config, 0xEE, sizeof config);
    EXPECT_EQ(ToviGetPciDeviceInformation(Slot(2, 0), nullptr, 16), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetPciDeviceInformation(Slot(2, 0), &config, 0), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetPciDeviceInformation(Slot(2, 0), &config, 65), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(config.VendorId, 0xEEEE);
    EXPECT_EQ(ToviGetPciDeviceInformation(Slot(2, 0), &config, 16), 0u);
    EXPECT_EQ(config.InterruptLine, 0x11);
    EXPECT_EQ(config.ConfigSpace[0], 0xEEEEEEEEu);  // beyond the count: untouched
    EXPECT_EQ(_ToviFillPciConfigSpec(Slot(2, 0), nullptr, 4), TOVI_INVALID_PARAMETER);
}

// ---- the driver path ----------------------------------------------------------

TEST_F(PciTest, TheDriverPathReadsAndWritesTheSameFunctions) {
    ConnectDriver();
    auto function = sim::InstallPciFunction(m_, Address(2, 0, 1), 0x1E7C, 0x2410);
    function->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7000000, .size = 0x20000});

    UINT32 value = 0;
    EXPECT_EQ(ToviReadPciConfig32(Slot(2, 0, 1), 0, &value), 0u);
    EXPECT_EQ(value, 0x24101E7Cu);
    // The newest request names the driver call and its operation; operation 4 is the one
    // AnswerStatus overrides further down for reads.
    EXPECT_EQ(m_.GetRecord().OfKind("tovi_request").back().subject, "0x802/4");

    // Dword 4 is BAR 0. After all ones are written, a BAR reads back its size mask: for 0x20000
    // bytes that is 0xFFFE0000.
    EXPECT_EQ(ToviWritePciConfig32(Slot(2, 0, 1), 4, 0xFFFFFFFF), 0u);
    EXPECT_EQ(ToviReadPciConfig32(Slot(2, 0, 1), 4, &value), 0u);
    EXPECT_EQ(value, 0xFFFE0000u);  // the BAR's size
    // Only the low four bits of the mask count. In 0x106 they are 0x6, so bytes 1 and 2 are
    // written and 0xAABBCCDD lands as 0x00BBCC00.
    EXPECT_EQ(ToviWritePciConfigVariable(Slot(2, 0, 1), 16, 0x106, 0xAABBCCDD), 0u);
    EXPECT_EQ(function->Dword(0x40), 0x00BBCC00u);

    // The request count shows that writes out of range are refused in the library and never reach
    // the driver.
    const size_t sent = m_.GetRecord().Count("tovi_request");
    EXPECT_EQ(ToviWritePciConfig32(Slot(2, 0, 1), 64, 1), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviWritePciConfigVariable(Slot(2, 0, 1), 64, 0xF, 1), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), sent);

    // A driver status other than 0: the value reads as all ones.
    driver_->AnswerStatus(TOVI_IOCTL_PCI, 4, 0xC86A2017);
    EXPECT_EQ(ToviReadPciConfig32(Slot(2, 0, 1), 0, &value), 0xC86A2017u);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // An empty answer lifts the override, so the driver's own status comes back for the calls
    // below.
    driver_->AnswerStatus(TOVI_IOCTL_PCI, 4, std::nullopt);

    // Several dwords stop at the first failure; none at all is an invalid slot.
    UINT32 dwords[64] = {};
    EXPECT_EQ(_ToviOSReadPciConfigSpace(Slot(2, 0, 1), 64, dwords), 0u);
    // BAR 0 still holds the all-ones write from above, so the block read sees its size mask too.
    EXPECT_EQ(dwords[4], 0xFFFE0000u);
    EXPECT_EQ(_ToviOSReadPciConfigSpace(Slot(2, 0, 1), 0, dwords), kInvalidPciSlot);
    EXPECT_EQ(_ToviOSReadPciConfigSpace(Slot(2, 0, 2), 64, dwords), 1u);  // the driver's status
}

TEST_F(PciTest, SixteenBitWritesLandInTheirHalfAndStayInTheHeader) {
    ConnectDriver();
    auto function = sim::InstallPciFunction(m_, Address(2, 0), 1, 2);
    function->SetDword(0x40, 0x11112222);
    function->SetDword(0xFC, 0x33334444);
    struct Case {
        UINT32 offset;
        TOVI_STATUS status;
        UINT32 dword40, dwordFC;
    };
    // Offset 0x40 replaces the low half of its dword and 0x42 the high half. Offset 254 is the
    // last that fits in 256 bytes; 255 and 256 run past the end and 0x41 is odd, so these three
    // answer 1 and change nothing.
    for (const Case& c : {Case{0x40, 0, 0x1111BEEF, 0x33334444}, Case{0x42, 0, 0xBEEF2222, 0x33334444},
                          Case{254, 0, 0x11112222, 0xBEEF4444}, Case{255, 1, 0x11112222, 0x33334444},
                          Case{256, 1, 0x11112222, 0x33334444}, Case{0x41, 1, 0x11112222, 0x33334444}}) {
        // Both dwords are put back for each case, since a write from the case before would
        // otherwise still be there.
        function->SetDword(0x40, 0x11112222);
        function->SetDword(0xFC, 0x33334444);
        EXPECT_EQ(_ToviWritePciConfig16(Slot(2, 0), c.offset, 0xBEEF), c.status) << c.offset;
        EXPECT_EQ(function->Dword(0x40), c.dword40) << c.offset;
        EXPECT_EQ(function->Dword(0xFC), c.dwordFC) << c.offset;
    }
}

TEST_F(PciTest, DriverlessWritesChangeNothingAnswerZeroAndSaySo) {
    auto function = sim::InstallPciFunction(m_, Address(2, 0), 1, 2);
    ToviEnableDebugPrint(TOVI_DEBUG_PCI_SCAN);
    // Byte offset 0x40 of the 16-bit write is dword 16 as well, so the three calls log the same
    // line, which is counted below.
    EXPECT_EQ(ToviWritePciConfig32(Slot(2, 0), 16, 0xFFFFFFFF), 0u);
    EXPECT_EQ(ToviWritePciConfigVariable(Slot(2, 0), 16, 0x1, 0xFF), 0u);
    EXPECT_EQ(_ToviWritePciConfig16(Slot(2, 0), 0x40, 0xFFFF), 0u);
    EXPECT_EQ(function->Dword(0x40), 0u);
    EXPECT_EQ(m_.GetRecord().Count("pci_config_write"), 0u);
    EXPECT_EQ(Occurrences(DebugLog(), "PCI config write to 0000:02:00.0 dword 16 dropped: no driver connection\n"), 3u);
}

// ---- capabilities -------------------------------------------------------------

struct Image {
    _PCI_DEVICE config{};
    UINT8* Bytes() { return reinterpret_cast<UINT8*>(&config); }
    // Capabilities at the offsets given, in list order.
    Image(std::initializer_list<std::pair<UINT8, UINT8>> list, bool listed = true) {
        // Bit 4 of the status register announces a capability list. Clearing it leaves the
        // pointers in place but tells the walk not to follow them.
        config.StatusRegister = listed ? 0x10 : 0;
        UINT8* link = &config.CapabilitiesPointer;
        // The link is the byte to fill next: first the header's pointer, then the byte after each
        // id. For 0x40 and 0x50, the header gets 0x40, byte 0x41 gets 0x50 and byte 0x51 stays 0.
        for (const auto& [offset, id] : list) {
            *link = offset;
            Bytes()[offset] = id;
            link = &Bytes()[offset + 1];
        }
    }
};

TEST(PciCapability, TheWalkFollowsTheListAndEndsOnItsOwn) {
    // The third capability lies above the fourth, so a walk that assumed rising offsets would miss
    // the one at 0x60.
    Image image({{0x40, 0x01}, {0x50, 0x05}, {0xA0, 0x10}, {0x60, 0x11}});
    UINT32 offset = 0;
    EXPECT_EQ(ToviFindPciCapability(&image.config, 0x10, &offset), image.Bytes() + 0xA0);
    EXPECT_EQ(offset, 0xA0u);
    EXPECT_EQ(ToviFindPciCapability(&image.config, 0x11, nullptr), image.Bytes() + 0x60);
    // A search without a result must not touch the caller's offset, which is why the 7 is still
    // expected after it.
    offset = 7;
    EXPECT_EQ(ToviFindPciCapability(&image.config, 0x07, &offset), nullptr);
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(ToviFindPciCapability(&image.config, 0, &offset), nullptr);
    EXPECT_EQ(ToviFindPciCapability(nullptr, 0x10, &offset), nullptr);

    Image unlisted({{0x40, 0x10}}, false);
    EXPECT_EQ(ToviFindPciCapability(&unlisted.config, 0x10, &offset), nullptr);

    Image ended({{0x40, 0x01}});
    // The byte after the id at 0x40 is its next pointer; 0xFF there ends the list just as 0 does.
    ended.Bytes()[0x41] = 0xFF;
    EXPECT_EQ(ToviFindPciCapability(&ended.config, 0x10, &offset), nullptr);

    // A list that loops back on itself is a list without the capability.
    Image cyclic({{0x40, 0x01}, {0x50, 0x05}});
    // The second capability now points back to the first, so only a bound on the walk can end it.
    // The list after it is shorter still: one capability at 0xFC that names itself.
    cyclic.Bytes()[0x51] = 0x40;
    EXPECT_EQ(ToviFindPciCapability(&cyclic.config, 0x10, &offset), nullptr);
    Image selfLoop({{0xFC, 0x01}});
    selfLoop.Bytes()[0xFD] = 0xFC;
    EXPECT_EQ(ToviFindPciCapability(&selfLoop.config, 0x10, &offset), nullptr);

    // The longest list a header holds is still walked to its end.
    Image longest({}, true);
    UINT8* link = &longest.config.CapabilitiesPointer;
    // Four bytes for each capability from 0x40 up to 0xFC make 48 entries. The one searched for is
    // the last, so a limit on steps below 48 would fail here.
    for (UINT32 at = 0x40; at < 0x100; at += 4) {
        *link = static_cast<UINT8>(at);
        longest.Bytes()[at] = at == 0xFC ? 0x10 : 0x09;
        link = &longest.Bytes()[at + 1];
    }
    EXPECT_EQ(ToviFindPciCapability(&longest.config, 0x10, &offset), longest.Bytes() + 0xFC);
}

TEST_F(PciTest, CapabilitiesOfADeviceAreFoundThroughItsImage) {
    auto function = sim::InstallPciFunction(m_, Address(2, 0), 1, 2);
    function->AddCapability(sim::kPciCapabilityPowerManagement, 8);
    // The simulator picks the offset and returns it, and the library must report the same one.
    const UINT8 pcix = function->AddCapability(sim::kPciCapabilityPcix, 8);
    const UINT8 pcie = function->AddPciExpressCapability();
    auto plain = sim::InstallPciFunction(m_, Address(3, 0), 1, 2);

    _TOVI_DEVICE_LOCATION slot = Slot(2, 0);
    UINT32 offset = 0;
    EXPECT_TRUE(ToviHasPciCapability(&slot, TOVI_PCI_CAPABILITY_PCI_EXPRESS, &offset));
    EXPECT_EQ(offset, pcie);
    EXPECT_TRUE(ToviIsPcixAdapter(&slot));
    EXPECT_TRUE(ToviHasPciCapability(&slot, TOVI_PCI_CAPABILITY_PCIX, &offset));
    EXPECT_EQ(offset, pcix);

    // An operating-system location names its slot in its first four bytes only.
    _TOVI_DEVICE_LOCATION os = slot;
    // The signature turns the copy into an operating-system location, and the all-ones parent slot
    // is junk that must not disturb the lookup.
    os.OsDeviceLocation.Signature = TOVI_DEVICE_SIGNATURE;
    os.Vf.ParentSlotId = 0xFFFFFFFF;
    EXPECT_TRUE(ToviHasPciCapability(&os, TOVI_PCI_CAPABILITY_PCI_EXPRESS, nullptr));

    _TOVI_DEVICE_LOCATION other = Slot(3, 0);
    EXPECT_FALSE(ToviIsPcixAdapter(&other));
    // A config file that cannot be opened counts as a device without the capability; the answer
    // has no room for an error.
    plain->FailOpen(EIO);
    EXPECT_FALSE(ToviHasPciCapability(&other, 0x01, nullptr));
    EXPECT_FALSE(ToviHasPciCapability(nullptr, 0x01, nullptr));

    // The whole image is needed: a non-root reader sees none.
    m_.SetUid(1000);
    EXPECT_FALSE(ToviHasPciCapability(&slot, TOVI_PCI_CAPABILITY_PCI_EXPRESS, nullptr));
}

// ---- listing ------------------------------------------------------------------

class PciScanTest : public PciTest {
protected:
    void SetUp() override {
        PciTest::SetUp();
        const uint16_t ids[] = {0x1521, 0x1522};
        sim::InstallPciDevice(m_, Address(0, 0x1F), 0x1E7C, ids);
        sim::InstallPciFunction(m_, Address(0, 0x16), 0x1E7C, 0x51E0);
        sim::InstallPciFunction(m_, Address(3, 0, 0, 1), 0x1E7C, 0x2410);
        sim::InstallPciFunction(m_, Address(0xFE, 0x1C), 0x1E7C, 0x1534);
    }

    // Every entry filled with a guard pattern.
    static std::vector<_TOVI_DEVICE_LOCATION> Guarded(size_t count) {
        std::vector<_TOVI_DEVICE_LOCATION> list(count);
        std::memset(list.data(), 0xAB, count * sizeof(_TOVI_DEVICE_LOCATION));
        return list;
    }

    // In the order of the probe; sysfs lists them in an order of its own.
    const std::vector<UINT32> expected_ = {0x1600, 0x1F00, 0x3F00, 0x1CFE, 0x01000003};
};

TEST_F(PciScanTest, SysfsListingCountsAndFillsTheFirstFourBytes) {
    UINT32 count = 99;
    EXPECT_EQ(ToviScanPciBus(nullptr, &count), kNotEnoughSpace);
    EXPECT_EQ(count, 5u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNotEnoughSpace), "Not enough space");
    EXPECT_EQ(_ToviReadPciDeviceCount(), 5u);

    // One entry more than there are functions, to see that the sixth stays untouched.
    auto list = Guarded(6);
    count = 6;
    EXPECT_EQ(ToviScanPciBus(list.data(), &count), 0u);
    EXPECT_EQ(count, 6u);  // left as the caller gave it
    std::vector<UINT32> found;
    for (size_t i = 0; i < 5; ++i) {
        found.push_back(FirstDword(list[i]));
        const auto* rest = reinterpret_cast<const UINT8*>(&list[i]) + 4;
        // A location has 16 bytes and the scan fills the first four. Callers who need the rest to
        // be zero must clear it themselves.
        EXPECT_TRUE(std::all_of(rest, rest + 12, [](UINT8 b) { return b == 0xAB; }));
    }
    std::vector<UINT32> expected = expected_;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(FirstDword(list[5]), 0xABABABABu);
    EXPECT_EQ(ToviScanPciBus(list.data(), nullptr), TOVI_INVALID_PARAMETER);
}

TEST_F(PciScanTest, DomainsThatALocationCannotNameAreLeftOutAndNamed) {
    // Read with four domain digits, 10000:e1:00.0 was listed as 0000:00:00.0, a function it is not.
    sim::InstallPciFunction(m_, sim::PciAddress{.segment = 0x10000, .bus = 0xE1}, 0x1E7C, 0x2410);
    // Segment 0x100 is the smallest number that no longer fits in eight bits; cut to a byte it
    // would pass for segment 0.
    sim::InstallPciFunction(m_, sim::PciAddress{.segment = 0x100, .bus = 1}, 0x1E7C, 0x2410);
    ToviEnableDebugPrint(TOVI_DEBUG_PCI_SCAN);
    UINT32 count = 0;
    EXPECT_EQ(ToviScanPciBus(nullptr, &count), kNotEnoughSpace);
    ASSERT_EQ(count, 5u);
    auto list = Guarded(count);
    EXPECT_EQ(ToviScanPciBus(list.data(), &count), 0u);
    std::vector<UINT32> found, expected = expected_;
    for (const auto& location : list) found.push_back(FirstDword(location));
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // Once for the count, once for the list.
    EXPECT_EQ(Occurrences(DebugLog(), "PCI function 10000:e1:00.0 skipped: its domain does not fit a location\n"), 2u);
    EXPECT_EQ(Occurrences(DebugLog(), "PCI function 0100:01:00.0 skipped: its domain does not fit a location\n"), 2u);
}

TEST_F(PciScanTest, AListTakesNoMoreThanItsCapacity) {
    ToviEnableDebugPrint(TOVI_DEBUG_PCI_SCAN);
    // With room for 3 or 1 the list fills up and the count stays. With room for 0 nothing is
    // written, but the inner call answers with the number found, 5.
    for (UINT16 capacity : {3, 1, 0}) {
        auto list = Guarded(4);
        UINT16 count = capacity;
        EXPECT_EQ(_ToviReadPciDevice(list.data(), &count), 0u);
        EXPECT_EQ(count, capacity == 0 ? 5 : capacity);
        for (size_t i = 0; i < list.size(); ++i) {
            // An entry still shows the pattern exactly when its index is at or beyond the
            // capacity.
            EXPECT_EQ(FirstDword(list[i]) == 0xABABABAB, i >= capacity) << capacity << " " << i;
        }
        UINT32 asked = capacity;
        EXPECT_EQ(ToviScanPciBus(list.data(), &asked), 0u);
        EXPECT_EQ(asked, capacity);
    }
    // A list that was too small, even one of size 0, is not an empty bus and must not start
    // another attempt.
    EXPECT_EQ(Occurrences(DebugLog(), kReattempt), 0u);
}

TEST_F(PciTest, AnEmptyBusIsScannedFiveTimes) {
    ToviEnableDebugPrint(TOVI_DEBUG_PCI_SCAN);
    UINT32 count = 7;
    // Asking for the count gives the same status whether or not there are devices, so callers have
    // to look at the count.
    EXPECT_EQ(ToviScanPciBus(nullptr, &count), kNotEnoughSpace);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Occurrences(DebugLog(), kReattempt), 5u);
    DebugLog().clear();

    _TOVI_DEVICE_LOCATION list[2] = {};
    count = 2;
    EXPECT_EQ(ToviScanPciBus(list, &count), kInitializationFailed);  // no devices folder at all
    EXPECT_EQ(Occurrences(DebugLog(), kReattempt), 5u);
    UINT16 found = 2;
    EXPECT_EQ(_ToviReadPciDeviceSysfs(list, &found), kInitializationFailed);
    EXPECT_EQ(found, 0u);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kInitializationFailed), "Initialization Failed");

    // Without the driver and outside driverless mode every probe reads zeros.
    Global_DriverlessMode = FALSE;
    // The function exists in sysfs, but with driverless mode off the scan does not look there and
    // still finds nothing.
    sim::InstallPciFunction(m_, Address(0, 0), 1, 2);
    DebugLog().clear();
    EXPECT_EQ(ToviScanPciBus(nullptr, &count), kNotEnoughSpace);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Occurrences(DebugLog(), kReattempt), 5u);
}

TEST_F(PciScanTest, TheDriverProbeFindsFunctionsBySegmentBusAndDevice) {
    ConnectDriver();
    // A function 1 without the multi-function bit on function 0 is not probed.
    sim::InstallPciFunction(m_, Address(3, 0, 1, 1), 0x1E7C, 0x1535);
    // Segment 15 is beyond the probe.
    sim::InstallPciFunction(m_, Address(1, 0, 0, 15), 0x1E7C, 0x1536);
    // Three entries more than expected, so a function listed by mistake would show in the count
    // and not be lost for lack of room.
    auto list = Guarded(8);
    UINT16 count = 8;
    EXPECT_EQ(_ToviReadPciDeviceScanPci(list.data(), &count), 0u);
    ASSERT_EQ(count, 5u);
    // Compared without sorting: the probe goes through a segment by bus and device and then on to
    // the next segment, which is the order of expected_.
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(FirstDword(list[i]), expected_[i]) << i;
    EXPECT_EQ(FirstDword(list[5]), 0xABABABABu);
    // The record is emptied so that the request count below belongs to the second probe alone.
    m_.GetRecord().Clear();

    // A full list ends the probe.
    count = 2;
    EXPECT_EQ(_ToviReadPciDeviceScanPci(list.data(), &count), 0u);
    EXPECT_EQ(count, 2u);
    // Both entries are filled from bus 0, so a probe that stops there sends few requests; one that
    // went on over the other buses would go far beyond 300.
    EXPECT_LT(m_.GetRecord().Count("tovi_request"), 300u);
}

TEST_F(PciTest, TheEnableSwitchWritesTheSysfsFile) {
    auto function = sim::InstallPciFunction(m_, Address(2, 0, 0, 1), 1, 2);
    EXPECT_EQ(_ToviOsPciDeviceEnableSysfs(Slot(2, 0, 0, 1)), 0u);
    EXPECT_TRUE(function->Enabled());
    EXPECT_EQ(_ToviOsPciDeviceDisableSysfs(Slot(2, 0, 0, 1)), 0u);
    EXPECT_FALSE(function->Enabled());
    const auto switches = m_.GetRecord().OfKind("pci_enable");
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].subject, "0001:02:00.0");
    // Whatever happens, the answer is 0.
    EXPECT_EQ(_ToviOsPciDeviceEnableSysfs(Slot(7, 0)), 0u);
    // Another user cannot write the switch. The function stays off as the earlier call left it,
    // although the answer is still 0.
    m_.SetUid(1000);
    EXPECT_EQ(_ToviOsPciDeviceEnableSysfs(Slot(2, 0, 0, 1)), 0u);
    EXPECT_FALSE(function->Enabled());
}

}  // namespace
