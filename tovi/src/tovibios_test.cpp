/*
 * Runs the firmware table searches against a simulated machine whose physical memory the tests
 * fill by hand. The main fixture starts each test with zeroed low memory and a zeroed ACPI area,
 * and its Put helpers write tables there byte by byte. The tests then call the library through its
 * real mapping path and compare addresses, sizes and status codes. Many cases sit right at a
 * limit, such as the last paragraph where a structure fits or the smallest length accepted. After
 * each fixture test the mapping table is checked for entries still in use.
 */
#include "tovi/src/tovibios.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

namespace {

constexpr UINT64 kLowMemory = 0xA0000;  // to 1 MB
constexpr UINT32 kLowMemoryLength = 0x60000;
// The area lies below 4 GB because RSDP and RSDT entries hold 32-bit addresses.
constexpr UINT64 kAcpi = 0x7FF00000;
constexpr UINT32 kAcpiLength = 0x10000;

constexpr UINT64 kRsdt = kAcpi;
constexpr UINT64 kAsf = kAcpi + 0x1000;
constexpr UINT64 kMcfg = kAcpi + 0x2000;
constexpr UINT64 kOther = kAcpi + 0x3000;

using tovi_test::kAcpiNotFound;
using tovi_test::kEcamBase;
using tovi_test::kNotEnoughSpace;
using tovi_test::kNotImplemented;
using tovi_test::kRsdpNotFound;
using tovi_test::Slot;

// A process in mapping mode with conventional memory up to 1 MB and an ACPI
// area, both zero-filled, and no MCFG base remembered.
class BiosTest : public ::testing::Test {
protected:
    void SetUp() override {
        tovi_test::ResetOsState();
        // The remembered base is a global that outlives a test; without this reset a base found by
        // one test would be returned in the next without any search.
        Global_AcpiMcfgBaseAddrValid = FALSE;
        Global_AcpiMcfgBaseAddress = 0;
        // A fatal failure inside a helper ends only that helper, so this wrapper is needed to stop
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(tovi_test::EnterMappingMode(m_));
        m_.AddMemory(kLowMemory, std::vector<uint8_t>(kLowMemoryLength));
        m_.AddMemory(kAcpi, std::vector<uint8_t>(kAcpiLength));
    }

    // Runs after every test of the fixtures built on BiosTest, so each of them also shows that the
    // early returns in the library release their mappings.
    void TearDown() override {
        // Every mapping the code made was given back.
        for (const auto& entry : Global_LinuxMemoryMapTable) EXPECT_EQ(entry.InUse, 0u);
        ToviDisableMapMemoryToUserSpace();
    }

    void Put(UINT64 address, const void* bytes, size_t length) {
        const std::span<uint8_t> at = m_.Memory(address, length);
        // An address outside the memory added to the machine yields a span of another size and
        // fails here, before anything is copied.
        ASSERT_EQ(at.size(), length) << std::hex << address;
        std::memcpy(at.data(), bytes, length);
    }
    void PutText(UINT64 address, std::string_view text) { Put(address, text.data(), text.size()); }
    void Put16(UINT64 address, UINT16 value) { Put(address, &value, sizeof value); }
    void Put32(UINT64 address, UINT32 value) { Put(address, &value, sizeof value); }

    void PutRsdp(UINT64 address, UINT32 rsdt) {
        // Only the signature and the RSDT address are filled in, the two fields the library reads.
        PutText(address, "RSD PTR ");
        Put32(address + 16, rsdt);
    }
    // A table header with its signature and length.
    void PutTable(UINT64 address, std::string_view signature, UINT32 length) {
        PutText(address, signature);
        Put32(address + 4, length);
    }
    // The length is given apart from the entries, so a test can claim fewer or more entries than
    // it writes.
    void PutRsdt(UINT32 length, std::vector<UINT32> entries) {
        PutTable(kRsdt, "RSDT", length);
        for (size_t i = 0; i < entries.size(); ++i) Put32(kRsdt + 36 + 4 * i, entries[i]);
    }
    // The default of 60 is the 44 bytes before the first allocation plus its 16; the library
    // accepts 52 and up.
    void PutMcfg(UINT64 address, UINT32 base, UINT32 length = 60) {
        PutTable(address, "MCFG", length);
        Put32(address + 44, base);
    }
    // RSDP in the BIOS area, an RSDT listing an unrelated table, the ASF
    // table and the MCFG table.
    void PutAcpi() {
        PutRsdp(0xF0000, static_cast<UINT32>(kRsdt));
        // The unrelated table comes first and MCFG last, so both searches have to step over
        // entries that do not match.
        PutRsdt(36 + 12, {static_cast<UINT32>(kOther), static_cast<UINT32>(kAsf), static_cast<UINT32>(kMcfg)});
        PutTable(kOther, "APIC", 44);
        PutTable(kAsf, "ASF!", 0x72);
        PutMcfg(kMcfg, kEcamBase);
    }

    // Every test gets its own fixture object, so the machine is reset before SetUp adds memory to
    // it.
    sim::Machine& m_ = sim::Reset();
};

// ---- PCI IRQ routing table ---------------------------------------------------------------

struct IrqCase {
    const char* name;
    UINT32 offset;  // in the BIOS area
    UINT16 size;
    bool found;
};

class IrqTableTest : public BiosTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(IrqTableTest, IsFoundOnlyWhenItsSizeIsValidAndTheWholeTableLiesInTheArea) {
    const IrqCase& c = GetParam();
    const UINT64 at = TOVI_BIOS_AREA_START + c.offset;
    PutText(at, "$PIR");
    Put16(at + 6, c.size);
    // The marker fills the table's last four bytes, so finding it in the buffer shows that the
    // copy reached the end. It is written only for tables that end by 1 MB, where there is memory
    // to hold it.
    if (c.size > 32 && at + c.size <= 0x100000) Put32(at + c.size - 4, 0xA5A5A5A5);

    std::vector<UINT8> buffer(0x100);
    UINT32 size = static_cast<UINT32>(buffer.size());
    const TOVI_STATUS status = ToviGetPciIrqRoutingTable(buffer.data(), &size);
    if (!c.found) {
        EXPECT_EQ(status, kNotImplemented);
        return;
    }
    ASSERT_EQ(status, TOVI_SUCCESS);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(std::memcmp(buffer.data(), "$PIR", 4), 0);
    UINT32 last = 0;
    std::memcpy(&last, buffer.data() + c.size - 4, 4);
    EXPECT_EQ(last, 0xA5A5A5A5u);
}

// Size 40 is not a multiple of 16, and 32 is a bare header. LastFit ends exactly at the area's
// end, while the same 48 bytes placed 16 higher do not fit. 0xFFF0 is a valid multiple of 16, but
// only 0x8000 bytes remain at 0x18000.
INSTANTIATE_TEST_SUITE_P(Bios, IrqTableTest,
                         ::testing::Values(IrqCase{"Size48", 0x100, 48, true}, IrqCase{"Size40", 0x100, 40, false},
                                           IrqCase{"Size32", 0x100, 32, false},
                                           IrqCase{"LastFit", 0x20000 - 48, 48, true},
                                           IrqCase{"EndsBeyondTheArea", 0x20000 - 32, 48, false},
                                           IrqCase{"SizeBeyondTheArea", 0x18000, 0xFFF0, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(BiosTest, IrqScanGoesOnPastInvalidSizesAndTheCopyAsksForRoom) {
    PutText(0xE0000, "$PIR");
    Put16(0xE0006, 40);
    PutText(0xE1000, "$PIR");
    Put16(0xE1006, 64);

    UINT32 size = 63;
    EXPECT_EQ(ToviGetPciIrqRoutingTable(nullptr, &size), kNotEnoughSpace);
    EXPECT_EQ(size, 64u);
    // The call before raised size to 64, so the size test passes now and the null buffer is what
    // gets refused.
    EXPECT_EQ(ToviGetPciIrqRoutingTable(nullptr, &size), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetPciIrqRoutingTable(nullptr, nullptr), TOVI_INVALID_PARAMETER);
    std::vector<UINT8> buffer(64);
    EXPECT_EQ(ToviGetPciIrqRoutingTable(buffer.data(), &size), TOVI_SUCCESS);
    // The low byte of the size field shows that the second table was copied, not the one claiming
    // 40.
    EXPECT_EQ(buffer[6], 64);
}

// ---- SMBIOS -----------------------------------------------------------------------------------

TEST_F(BiosTest, SmbiosEntryPointAtTheLastParagraphWhereItFitsAndItsTable) {
    constexpr UINT64 kAnchor = 0xE0000 + 0x20000 - 32;  // 31 bytes still fit
    constexpr UINT64 kTable = kAcpi + 0x8000;
    PutText(kAnchor, "_SM_");
    Put16(kAnchor + 22, 2000);
    Put32(kAnchor + 24, static_cast<UINT32>(kTable));
    PutText(kTable, "first structure");
    // The dword at 1996 is the last of the 2000 bytes, so its 0x7F arrives only if the whole table
    // is copied.
    Put32(kTable + 1996, 0x0000007F);

    EXPECT_EQ(_ToviFindSmbiosStructureTable(), kAnchor);
    std::vector<UINT8> entry(31);
    EXPECT_EQ(ToviGetSmbiosTables(nullptr, nullptr, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviGetSmbiosTables(entry.data(), nullptr, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(std::memcmp(entry.data(), "_SM_", 4), 0);

    std::vector<UINT8> table(10);
    UINT32 size = 10;
    EXPECT_EQ(ToviGetSmbiosTables(entry.data(), table.data(), &size), kNotEnoughSpace);
    EXPECT_EQ(size, 2000u);
    size = 0;
    // A null buffer with a size pointer asks for the length, unlike the call above with both null,
    // which wants the entry point alone.
    EXPECT_EQ(ToviGetSmbiosTables(entry.data(), nullptr, &size), kNotEnoughSpace);
    EXPECT_EQ(size, 2000u);
    EXPECT_EQ(ToviGetSmbiosTables(entry.data(), table.data(), nullptr), TOVI_INVALID_PARAMETER);

    table.resize(2000);
    EXPECT_EQ(ToviGetSmbiosTables(entry.data(), table.data(), &size), TOVI_SUCCESS);
    EXPECT_EQ(std::memcmp(table.data(), "first structure", 15), 0);
    EXPECT_EQ(table[1996], 0x7F);
}

TEST_F(BiosTest, SmbiosAnchorThatCannotHoldItsEntryPointIsNotOne) {
    // Only 16 bytes are left before 1 MB, fewer than the 31 of an entry point.
    PutText(0xFFFF0, "_SM_");
    std::vector<UINT8> entry(31);
    EXPECT_EQ(_ToviFindSmbiosStructureTable(), 0u);
    EXPECT_EQ(ToviGetSmbiosTables(entry.data(), nullptr, nullptr), kNotImplemented);
}

// ---- RSDP and the RSDT ------------------------------------------------------------------------

TEST_F(BiosTest, RsdpIsFoundWhereItsTwentyBytesStillFitInTheRange) {
    PutText(0xFFFF0, "RSD PTR ");  // its RSDT address would lie beyond the range
    EXPECT_EQ(_ToviFindRsdPtrStructureTable(0xE0000), 0u);
    PutText(0xFFFE0, "RSD PTR ");
    // 0xFFFE0 + 20 is 0xFFFF4, still inside the range.
    EXPECT_EQ(_ToviFindRsdPtrStructureTable(0xE0000), 0xFFFE0u);
    // A range that would wrap past the top of the address space is not searched.
    EXPECT_EQ(_ToviFindRsdPtrStructureTable(0xFFFFFFFFFFFE0000ULL), 0u);
    // The RSDP now counts as found, so the error names the missing table. Its RSDT address at
    // 0xFFFF0 is the text "RSD " written earlier, read as 0x20445352, where this test puts no
    // table.
    EXPECT_EQ(ToviTestBiosPciE(), kAcpiNotFound);
    EXPECT_EQ(ToviTestBiosAcpi(), kAcpiNotFound);
}

TEST_F(BiosTest, AsfAndMcfgAreFoundThroughTheRsdt) {
    EXPECT_EQ(ToviTestBiosPciE(), kRsdpNotFound);
    EXPECT_EQ(ToviTestBiosAcpi(), kRsdpNotFound);
    PutAcpi();
    UINT32 length = 0;
    EXPECT_EQ(_ToviGetAcpiAsfBaseAddress(&length, 0xE0000), kAsf);
    EXPECT_EQ(length, 0x72u);
    EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), kEcamBase);
    EXPECT_EQ(ToviTestBiosPciE(), TOVI_SUCCESS);
    EXPECT_EQ(ToviTestBiosAcpi(), TOVI_SUCCESS);
}

TEST_F(BiosTest, RsdtEntriesStopAtTheTablesLength) {
    PutAcpi();
    // Two entries; a third past the length names the MCFG table.
    PutRsdt(44, {static_cast<UINT32>(kOther), static_cast<UINT32>(kAsf), static_cast<UINT32>(kMcfg)});
    EXPECT_EQ(_ToviGetAcpiAsfBaseAddress(nullptr, 0xE0000), kAsf);
    EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), 0u);
    // (48 - 36) / 4 makes three entries where 44 made two, so the MCFG address already in memory
    // now belongs to the table.
    PutRsdt(48, {static_cast<UINT32>(kOther), static_cast<UINT32>(kAsf), static_cast<UINT32>(kMcfg)});
    EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), kEcamBase);
}

TEST_F(BiosTest, MalformedLengthsAreRefused) {
    PutAcpi();
    // All three are below the 36-byte header. Subtracting the header from 35 would wrap to
    // 0xFFFFFFFF and give over a billion entries.
    for (UINT32 length : {0u, 32u, 35u}) {
        PutRsdt(length, {static_cast<UINT32>(kMcfg), static_cast<UINT32>(kAsf)});
        EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), 0u) << length;
        EXPECT_EQ(_ToviGetAcpiAsfBaseAddress(nullptr, 0xE0000), 0u) << length;
    }
    PutRsdt(36 + 4, {static_cast<UINT32>(kMcfg)});
    PutMcfg(kMcfg, kEcamBase, 44);  // too short to hold an allocation
    EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), 0u);
    PutMcfg(kMcfg, kEcamBase, 52);
    EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), kEcamBase);
}

// RSDTs whose length claims far more than the memory that holds them (the
// first as fuzzing found it): the searches find nothing, and set aside no
// room for the bytes that are not there.
TEST_F(BiosTest, RsdtLongerThanItsMemoryFindsNothing) {
    // The first length is 0x8400002C and the second 0xFFFFFFFF, while only 64 KB of memory exist
    // from kRsdt on.
    const std::vector<std::vector<UINT8>> tables = {
        {'R',  'S', 'D',  'T',  0x2C, 0x00, 0x00, 0x84, 0x00, 0x01, 0x00, 'R',  'V',  'O',  'C',  ' ',
         0x00, 'A', 0x10, 0xF0, 0x7F, 0x00, 0x20, 0x00, 0x00, 0x10, 0xF0, 0x7F, 0x00, 0x20, 0xF0, 0x7F},
        {'R', 'S', 'D', 'T', 0xFF, 0xFF, 0xFF, 0xFF},
    };
    PutAcpi();
    for (const std::vector<UINT8>& table : tables) {
        // At most 32 bytes are overwritten, so the good entries from PutAcpi still stand at byte
        // 36. Finding nothing shows that a table which cannot be copied whole is refused whole.
        Put(kRsdt, table.data(), table.size());
        EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), 0u);
        EXPECT_EQ(_ToviGetAcpiAsfBaseAddress(nullptr, 0xE0000), 0u);
        EXPECT_EQ(ToviTestBiosPciE(), kAcpiNotFound);
    }
}

// Firmware that offers only the XSDT leaves the RSDT address 0: no table is
// read there, and every search answers as for a missing table.
TEST_F(BiosTest, AnRsdtAddressOfZeroIsNoTable) {
    PutAcpi();
    PutRsdp(0xF0000, 0);
    // What a reader of physical address 0 would take for an RSDT listing the
    // MCFG and ASF tables.
    auto low = std::make_shared<tovi_test::RecordingRegisters>();
    // Length 44 claims two entries, which the loop below writes at bytes 36 and 40 in
    // little-endian order.
    const UINT8 rsdt[] = {'R', 'S', 'D', 'T', 44, 0, 0, 0};
    for (size_t i = 0; i < sizeof rsdt; ++i) low->bytes[i] = rsdt[i];
    for (size_t i = 0; i < 4; ++i) {
        low->bytes[36 + i] = static_cast<UINT8>(kMcfg >> (8 * i));
        low->bytes[40 + i] = static_cast<UINT8>(kAsf >> (8 * i));
    }
    m_.AddRegisterBlock(0, 0x1000, low);

    EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), 0u);
    // The 7 is a marker: it must survive, since a failed search leaves the caller's length alone.
    UINT32 length = 7;
    EXPECT_EQ(_ToviGetAcpiAsfBaseAddress(&length, 0xE0000), 0u);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(ToviTestBiosPciE(), kAcpiNotFound);
    EXPECT_EQ(ToviTestBiosAcpi(), kAcpiNotFound);
    UINT32 address = 0;
    EXPECT_EQ(_ToviGetPciExpressBaseAddress(Slot(3, 0), &address), kAcpiNotFound);
    EXPECT_FALSE(Global_AcpiMcfgBaseAddrValid);
    // The block at address 0 records each access, so an empty list shows that nothing was read
    // there, which the return values alone could not prove.
    EXPECT_THAT(low->accesses, ::testing::IsEmpty());
}

TEST_F(BiosTest, RsdtWithoutItsSignatureOrWithEmptyEntriesFindsNothing) {
    PutAcpi();
    PutText(kRsdt, "XSDT");
    EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), 0u);
    // The search must pass over the entry it cannot read, go on to the unrelated table, and end
    // with no match.
    PutRsdt(44, {0, static_cast<UINT32>(kOther)});  // entry 0 at physical 0: no memory there
    EXPECT_EQ(_ToviGetAcpiMcfgBaseAddress(0xE0000), 0u);
}

// ---- the memory-mapped configuration base -------------------------------------------------

TEST_F(BiosTest, McfgBaseIsCachedAfterTheFirstSuccessfulSearchOnly) {
    _TOVI_DEVICE_LOCATION location = Slot(3, 0, 1);
    UINT32 address = 0;
    EXPECT_EQ(_ToviGetPciExpressBaseAddress(location, &address), kAcpiNotFound);
    EXPECT_FALSE(Global_AcpiMcfgBaseAddrValid);
    EXPECT_EQ(_ToviGetPciExpressBaseAddress(location, nullptr), TOVI_INVALID_PARAMETER);

    PutAcpi();
    EXPECT_EQ(_ToviGetPciExpressBaseAddress(location, &address), TOVI_SUCCESS);
    EXPECT_EQ(address, kEcamBase | 3u << 20 | 1u << 12);
    EXPECT_TRUE(Global_AcpiMcfgBaseAddrValid);

    // The tables are gone; the base is not looked for again.
    PutText(0xF0000, "XXXXXXXX");
    // Device 31 and function 7 are the largest values of their fields: 31 << 15 | 7 << 12 is
    // 0xFF000, just below the bit where the bus number starts.
    location.Pci.Bus = 0;
    location.Pci.Device = 31;
    location.Pci.Function = 7;
    EXPECT_EQ(_ToviGetPciExpressBaseAddress(location, &address), TOVI_SUCCESS);
    EXPECT_EQ(address, kEcamBase | 31u << 15 | 7u << 12);
    // This test function always searches anew, so its failure confirms that the success above came
    // from the remembered base.
    EXPECT_EQ(ToviTestBiosPciE(), kRsdpNotFound);
}

// ---- the iSCSI boot table ---------------------------------------------------------------

class IscsiTest : public BiosTest {
protected:
    static constexpr UINT16 Bdf(UINT16 bus, UINT16 device, UINT16 function) {
        // Packs the fields as the boot table stores them: bus 5, device 3, function 1 gives
        // 0x0519. SlotOfBdf takes this layout apart again.
        return static_cast<UINT16>(bus << 8 | device << 3 | function);
    }
    // The default length of 0x300 covers both NIC words, the second of which ends at byte 410.
    void PutIbft(UINT64 address, std::string_view oem, UINT16 nic1, UINT16 nic2, UINT32 length = 0x300) {
        PutTable(address, "iBFT", length);
        PutText(address + 10, oem);
        Put16(address + 248, nic1);
        Put16(address + 408, nic2);
    }
};

TEST_F(IscsiTest, ForeignTableIsSkippedAndTheScanGoesOnInTheSameWindow) {
    PutIbft(0xB0000, "OTHER1", Bdf(2, 0, 0), 0);
    EXPECT_EQ(_ToviFindIscsiIbftTable(), 0u);
    // 0xFFE20 + 470 is 0xFFFF6, while the next paragraph would run past 1 MB. The foreign table at
    // 0xB0000 stays in place, so the scan has to continue beyond it.
    PutIbft(0xFFE20, "CORVA1", Bdf(4, 0, 0), Bdf(5, 3, 1));  // the last paragraph that holds 470 bytes
    EXPECT_EQ(_ToviFindIscsiIbftTable(), 0xFFE20u);

    _TOVI_DEVICE_LOCATION nic2 = Slot(5, 3, 1);
    _TOVI_DEVICE_LOCATION nic1 = Slot(4, 0, 0);
    // This is the adapter named by the skipped table; a match would mean that the wrong table had
    // been read.
    _TOVI_DEVICE_LOCATION foreign = Slot(2, 0, 0);
    EXPECT_TRUE(ToviIsAdapterIscsiBoot(&nic1));
    EXPECT_TRUE(ToviIsAdapterIscsiBoot(&nic2));
    EXPECT_FALSE(ToviIsAdapterIscsiBoot(&foreign));
    EXPECT_FALSE(ToviIsAdapterIscsiBoot(nullptr));
}

TEST_F(IscsiTest, SecondNicBeyondTheTablesLengthIsNotCompared) {
    // A length of 300 includes the first NIC word, which ends at 250, but not the second, which
    // ends at 410. The second is still written to memory, so only the length check can keep it
    // from matching.
    PutIbft(0xC0000, "CORVA ", Bdf(4, 0, 0), Bdf(5, 0, 0), 300);
    _TOVI_DEVICE_LOCATION nic1 = Slot(4, 0, 0);
    _TOVI_DEVICE_LOCATION nic2 = Slot(5, 0, 0);
    EXPECT_TRUE(ToviIsAdapterIscsiBoot(&nic1));
    EXPECT_FALSE(ToviIsAdapterIscsiBoot(&nic2));
}

// A plain test without the fixture, because BiosTest would add all the low memory and the first,
// full-size window would then map.
TEST(IscsiWindows, SmallerWindowsAreTriedWhenTheWholeAreaCannotBeMapped) {
    sim::Machine& m = sim::Reset();
    tovi_test::ResetOsState();
    ASSERT_NO_FATAL_FAILURE(tovi_test::EnterMappingMode(m));
    // Memory only up to 0xD0000: windows of 0x30000 bytes, the second unmappable.
    m.AddMemory(0xA0000, std::vector<uint8_t>(0x30000));
    const std::span<uint8_t> table = m.Memory(0xB0000, 48);
    std::memcpy(table.data(), "iBFT", 4);
    std::memcpy(table.data() + 10, "CORVA", 5);
    // The full window of 0x60000 fails and half of it maps; the table is then found at offset
    // 0x10000 of the first window.
    EXPECT_EQ(_ToviFindIscsiIbftTable(), 0xB0000u);
    // No TearDown of the fixture runs here, so the test leaves mapping mode itself.
    ToviDisableMapMemoryToUserSpace();
}

}  // namespace
