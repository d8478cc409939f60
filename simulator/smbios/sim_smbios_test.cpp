/*
 * Checks the SMBIOS image builder byte by byte, then where an installed image lands in simulated
 * memory and files, and how the function at 0:22.0 answers under each of its kinds. Images are
 * built by chained calls whose order is the table order, so an expected offset is the sum of the
 * lengths of the structures before it. Tests that need a machine take it from sim::Reset, and the
 * placement test does so again for each locator.
 */
#include "simulator/smbios/sim_smbios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"

namespace {

// Assembles four bytes, lowest first: 23 01 8E 7F gives 0x7F8E0123. The top byte is widened to
// unsigned before its shift, so a value of 0x80 or more does not run into a sign bit.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}

TEST(SimSmbios, StructuresAndEntryPointAreLaidOutAsTheFormatSays) {
    sim::SmbiosImage image;
    image.BiosInformation("Ven", "1.0", "D", 0x18)
        .Group("$YRO", 0xDD, 0x1234)
        .StatusRecords(0xDD, {{"A", {1, 2, 3, 4, 5, 6}}, {"YRO1", {7, 8, 9, 10, 11, 12}}})
        .End();
    const std::vector<uint8_t>& t = image.Table();
    // Type 0: header, string numbers at 4, 5 and 8, then "Ven\01.0\0D\0\0".
    ASSERT_GE(t.size(), 0x18u + 11);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 0x18);
    EXPECT_EQ(t[4], 1);
    EXPECT_EQ(t[5], 2);
    EXPECT_EQ(t[8], 3);
    EXPECT_EQ(std::memcmp(t.data() + 0x18,
                          "Ven\0"
                          "1.0\0"
                          "D\0\0",
                          11),
              0);
    // Type 14 next, with its name string and item.
    const uint8_t* group = t.data() + 0x18 + 11;
    // The three strings take 4 + 4 + 3 = 11 bytes, the last zero closing the set, so this
    // structure starts at 24 + 11 = 35.
    EXPECT_EQ(group[0], 14);
    EXPECT_EQ(group[1], 8);
    EXPECT_EQ(group[4], 1);
    EXPECT_EQ(group[5], 0xDD);
    EXPECT_EQ(group[6] | group[7] << 8, 0x1234);
    EXPECT_EQ(std::memcmp(group + 8, "$YRO\0\0", 6), 0);
    // The record structure: marker, count, 25-byte records.
    const uint8_t* records = group + 14;
    EXPECT_EQ(records[0], 0xDD);
    // A record is one name byte and six 4-byte registers, 25 bytes; two of them after the 6 bytes
    // of header, marker and count make 56.
    EXPECT_EQ(records[1], 6 + 2 * 25);
    EXPECT_EQ(records[4], 1);
    EXPECT_EQ(records[5], 2);
    EXPECT_EQ(records[6 + 25], 2);  // second record: name string 2
    EXPECT_EQ(Le32(records + 6 + 25 + 1), 7u);
    // The sixth register starts 1 + 5 * 4 = 21 bytes into its record.
    EXPECT_EQ(Le32(records + 6 + 25 + 21), 12u);
    // The end: type 127 with an empty string set.
    EXPECT_EQ(std::vector<uint8_t>(t.end() - 6, t.end()), (std::vector<uint8_t>{127, 4, 3, 0, 0, 0}));
    EXPECT_EQ(image.StructureCount(), 4);

    const std::vector<uint8_t> ep = image.EntryPoint(0x7F8E0123);
    ASSERT_EQ(ep.size(), 0x1Fu);
    EXPECT_EQ(std::memcmp(ep.data(), "_SM_", 4), 0);
    EXPECT_EQ(std::memcmp(ep.data() + 0x10, "_DMI_", 5), 0);
    EXPECT_EQ(std::accumulate(ep.begin(), ep.end(), 0u) & 0xFF, 0u);
    // The part from 0x10 on must sum to zero modulo 256 by itself, as well as together with the
    // sixteen bytes before it.
    EXPECT_EQ(std::accumulate(ep.begin() + 0x10, ep.end(), 0u) & 0xFF, 0u);
    EXPECT_EQ(ep[0x16] | ep[0x17] << 8, static_cast<int>(t.size()));
    EXPECT_EQ(Le32(ep.data() + 0x18), 0x7F8E0123u);
    EXPECT_EQ(ep[0x1C] | ep[0x1D] << 8, 4);
    // The override changes only what the entry point announces, which lets a test describe a table
    // of the wrong length.
    EXPECT_EQ(image.EntryPoint(0, 9)[0x16], 9);

    const std::vector<uint8_t> maker = sim::SmbiosImage().MakerExtension({1, 2, 3, 4}).Table();
    EXPECT_EQ(maker[0], 131);
    EXPECT_EQ(maker[1], 0x40);
    EXPECT_EQ(maker[8], 1);
    // The 16-bit version parts start at 8, 10, 12 and 14, so this is the low byte of the fourth.
    EXPECT_EQ(maker[14], 4);
    EXPECT_EQ(std::memcmp(maker.data() + 0x38, "tUlk\0", 5), 0);
}

TEST(SimSmbios, ImagesArePlacedWhereTheLocatorsPoint) {
    sim::SmbiosImage image;
    image.BiosInformation("Ven", "1.0", "D").End();
    const size_t length = image.Table().size();

    sim::Machine& legacy = sim::Reset();
    sim::InstallSmbios(legacy, image);
    ASSERT_NE(legacy.FindNode("/dev/mem"), nullptr);
    EXPECT_EQ(legacy.FindNode(sim::kSmbiosSysfsSystab), nullptr);
    ASSERT_EQ(legacy.Memory(sim::kSmbiosLegacyBase, sim::kSmbiosLegacyLength).size(), sim::kSmbiosLegacyLength);
    EXPECT_EQ(std::memcmp(legacy.Memory(sim::kSmbiosLegacyBase + 0x880, 4).data(), "_SM_", 4), 0);
    // The table's region runs from its page to its last byte, and no further.
    const auto table = legacy.Memory(0x7F8E0123, length);
    ASSERT_EQ(table.size(), length);
    EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.end()), image.Table());
    EXPECT_EQ(legacy.Memory(0x7F8E0000, 0x123 + length).size(), 0x123 + length);
    // One byte more than the table must fail as a whole, which is how a reader that runs past the
    // end gets caught.
    EXPECT_TRUE(legacy.Memory(0x7F8E0123, length + 1).empty());

    for (auto locator : {sim::SmbiosLocator::kSysfsSystab, sim::SmbiosLocator::kProcSystab}) {
        sim::Machine& m = sim::Reset();
        sim::InstallSmbios(m, image, {.locator = locator, .entryPoint = 0x7F9ED010, .tableAddress = 0x7F9EF000});
        const char* path =
            locator == sim::SmbiosLocator::kSysfsSystab ? sim::kSmbiosSysfsSystab : sim::kSmbiosProcSystab;
        ASSERT_NE(m.FindFile(path), nullptr);
        // The newlines on both sides prove that the entry stands on a line of its own.
        EXPECT_NE(m.FindFile(path)->Content().find("\nSMBIOS=0x7f9ed010\n"), std::string::npos);
        EXPECT_EQ(std::memcmp(m.Memory(0x7F9ED010, 4).data(), "_SM_", 4), 0);
        // A reader copies 64 KB from the named address; the table lies inside it.
        EXPECT_EQ(m.Memory(0x7F9ED000, 0x10010).size(), 0x10010u);
        EXPECT_EQ(m.Memory(0x7F9EF000, 1)[0], 0);
        EXPECT_EQ(m.Memory(0x7F9EF001, 1)[0], 0x18);
    }
}

// An empty table still has its entry point, and takes no memory of its own.
TEST(SimSmbios, AnEmptyTableLoads) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"smbios": {"structures": []}})");
    EXPECT_EQ(std::memcmp(m.Memory(sim::kSmbiosLegacyBase + 0x880, 4).data(), "_SM_", 4), 0);
    EXPECT_TRUE(m.Memory(0x7F8E0123, 1).empty());
}

TEST(SimSmbios, HostInterfaceFunctionKinds) {
    sim::Machine& m = sim::Reset();
    const std::array<uint32_t, 6> registers = {0x90000255, 0x50000000, 0x30, 0x4, 0x5, 0x6};
    // Looks the function up on every call, so each read sees the latest installation; it must not
    // be called after kAbsent, when the lookup gives null.
    const auto read = [&](uint32_t offset) {
        return sim::FindPciFunction(m, sim::kHostInterfacePciAddress)->ReadDword(offset);
    };

    sim::InstallFwStatusFunction(m, sim::HostInterfaceKind::kPresent, registers);
    EXPECT_EQ(read(0) & 0xFFFF, CORVA_PCI_VENDOR_ID);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(read(sim::kFwstsOffsets[i]), registers[i]);

    sim::InstallFwStatusFunction(m, sim::HostInterfaceKind::kOtherVendor, registers);
    EXPECT_EQ(read(0) & 0xFFFF, sim::kOtherPciVendorId);
    // Another vendor's function still carries the status values, so only the vendor id tells a
    // reader to ignore them.
    EXPECT_EQ(read(0x48), registers[1]);

    sim::InstallFwStatusFunction(m, sim::HostInterfaceKind::kHidden, registers);
    EXPECT_EQ(read(0), 0xFFFFFFFFu);
    EXPECT_EQ(read(0x40), 0xFFFFFFFFu);

    sim::InstallFwStatusFunction(m, sim::HostInterfaceKind::kAbsent, registers);
    EXPECT_EQ(sim::FindPciFunction(m, sim::kHostInterfacePciAddress), nullptr);
}

}  // namespace
