/*
 * Checks a simulated PCI bus by driving it the way a program would: through sysfs paths, physical
 * memory mappings and requests to a driver node, then comparing the answers with the model's own
 * accessors. Small helpers turn a file read or write into bytes, dwords or text. A test starts
 * from sim::Reset(), installs functions by call or by JSON description, acts through one route and
 * looks at the result through another. Fixtures rely on member order, since the machine has to be
 * reset before functions are installed on it. Config writes, enable switches and slot power
 * changes are also checked in the machine's event record.
 */
#include "simulator/pci/sim_pci.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_test_support.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Spelled out by hand rather than built from the address type, so that it can check ConfigPath()
// independently.
constexpr char kHostInterfaceConfig[] = "/sys/bus/pci/devices/0000:00:16.0/config";

// `length` bytes at `offset` of a config file, with reads of at most `step`
// bytes; empty when the file cannot be opened.
Bytes ReadConfigFile(const std::string& path, off_t offset, size_t length, size_t step = 4096) {
    // A fresh descriptor per call means no file position carries over between calls.
    const int fd = machine::Open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    Bytes bytes;
    while (bytes.size() < length) {
        // Seeking before each read derives the position from the bytes gathered so far, so the
        // result does not depend on how the file advances its own position after a short read.
        EXPECT_EQ(machine::Seek(fd, offset + static_cast<off_t>(bytes.size()), SEEK_SET),
                  offset + static_cast<off_t>(bytes.size()));
        std::array<uint8_t, 4096> chunk{};
        // The chunk holds 4096 bytes, so `step` must not be larger. The last read is cut to what
        // is still wanted: 8 bytes in steps of 3 ask for 3, 3 and 2.
        const ssize_t got = machine::Read(fd, chunk.data(), std::min(step, length - bytes.size()));
        // End of file and a failed read both stop here, and the caller sees only a shorter result.
        // Asking a 256-byte space for 300 bytes returns 256, and a read error on the first pass
        // returns none.
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    machine::Close(fd);
    return bytes;
}

// Copies in host byte order, and the expected values assume little-endian: bytes 7C 1E CD AB give
// 0xABCD1E7C. The caller must make sure that at + 4 bytes exist, as nothing is checked here. The
// memcpy allows an unaligned `at`.
uint32_t Dword(const Bytes& bytes, size_t at = 0) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Writes `value` to the dword at `offset` of the function's config file.
void WriteConfigDword(const sim::PciFunction& function, uint32_t offset, uint32_t value) {
    // The void return type is needed by the ASSERT macros, which return from this helper alone. A
    // test goes on after a fatal failure here.
    const int fd = machine::Open(function.Address().ConfigPath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(machine::Seek(fd, offset, SEEK_SET), static_cast<off_t>(offset));
    // All four bytes go in one write, so the model handles and records them as a single access.
    EXPECT_EQ(machine::Write(fd, &value, 4), 4);
    machine::Close(fd);
}

// Goes through the config file and so sees what a program would see, including scripts and read
// functions. PciFunction::Dword() returns the stored value instead, and several tests compare the
// two.
uint32_t ReadConfigDword(const sim::PciFunction& function, uint32_t offset) {
    return Dword(ReadConfigFile(function.Address().ConfigPath(), offset, 4));
}

// A small text file of the model, or nullopt when it cannot be opened.
std::optional<std::string> ReadText(const std::string& path) {
    const int fd = machine::Open(path.c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    char text[64] = {};
    // One read of at most 63 bytes, enough for the short attributes used here. The last byte of
    // the array is left out of the read.
    const ssize_t got = machine::Read(fd, text, sizeof text - 1);
    machine::Close(fd);
    // A file that opens but fails to read gives an empty string, which keeps it apart from the
    // nullopt of a failed open.
    return std::string(text, got > 0 ? static_cast<size_t>(got) : 0);
}

// Sends the text in a single write, since an attribute takes its value whole. False covers a
// refused open, a refused write and a short write alike, so a test that needs the reason must look
// at errno itself.
bool WriteText(const std::string& path, std::string_view text) {
    const int fd = machine::Open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool written = machine::Write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    machine::Close(fd);
    return written;
}

TEST(PciAddress, TextPathAndParsing) {
    // The fields are printed in lower-case hex with fixed widths, the function as one digit;
    // parsing also takes upper case, so the text form is not unique but the parsed address is.
    const sim::PciAddress address{.segment = 0x10, .bus = 0xA2, .device = 0x1F, .function = 7};
    EXPECT_EQ(address.Text(), "0010:a2:1f.7");
    EXPECT_EQ(address.ConfigPath(), "/sys/bus/pci/devices/0010:a2:1f.7/config");
    EXPECT_EQ(sim::PciAddress::FromText("0010:A2:1F.7"), address);
    EXPECT_EQ(sim::kHostInterfacePciAddress.ConfigPath(), kHostInterfaceConfig);
    // Domains wider than four digits, as a volume-management domain is.
    const sim::PciAddress wide{.segment = 0x10000, .bus = 0xE1};
    EXPECT_EQ(wide.Text(), "10000:e1:00.0");
    EXPECT_EQ(sim::PciAddress::FromText("10000:e1:00.0"), wide);
    EXPECT_EQ(sim::PciAddress::FromText("ffffffff:00:00.0")->segment, 0xFFFFFFFFu);
    // In order: empty text, no function, device 0x20 above the five-bit limit 0x1f, function 8
    // above the three-bit limit 7, a wrong separator, a non-hex digit, a trailing space, a domain
    // under four digits, one over 32 bits, and a colon where the dot belongs.
    for (const char* bad : {"", "0000:00:16", "0000:00:20.0", "0000:00:16.8", "0000-00:16.0", "000g:00:16.0",
                            "0000:00:16.0 ", "000:00:16.0", "100000000:00:16.0", "10000:e1:00:0"}) {
        EXPECT_EQ(sim::PciAddress::FromText(bad), std::nullopt) << bad;
    }
}

TEST(PciAddress, WideDomainsHaveTheirFolderAndListInAddressOrder) {
    sim::Machine& m = sim::Reset();
    // Installed from the highest address to the lowest, so a list kept in order of installation
    // would fail the check below.
    auto wide = sim::InstallPciFunction(m, {.segment = 0x10000, .bus = 0xE1}, 0x1E7C, 0x2410);
    auto high = sim::InstallPciFunction(m, {.segment = 0xFFFF, .bus = 2}, 0x1E7C, 0x1534);
    auto low = sim::InstallPciFunction(m, {.bus = 3}, 0x1E7C, 0x1535);
    EXPECT_EQ(Dword(ReadConfigFile("/sys/bus/pci/devices/10000:e1:00.0/config", 0, 4)), 0x24101E7Cu);
    // Domains compare as numbers: 0xffff comes before 0x10000, although sorting the texts would
    // put "10000" ahead of "ffff". The vectors compare shared pointers, so the list must hold the
    // very objects that were installed.
    EXPECT_EQ(sim::ListPciFunctions(m), (std::vector<std::shared_ptr<sim::PciFunction>>{low, high, wide}));
}

class PciFunctionTest : public testing::Test {
protected:
    // Initialised before hi_, because members are built in declaration order. Swapping the two
    // would install the function on a machine that is then reset.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::PciFunction> hi_ = sim::InstallHostInterfaceFunction(m_, 0xABCD);
};

TEST_F(PciFunctionTest, ConfigFileShowsTheSpaceAndEndsAtItsSize) {
    EXPECT_EQ(hi_->VendorId(), 0x1E7C);
    EXPECT_EQ(hi_->DeviceId(), 0xABCD);
    EXPECT_EQ(sim::FindPciFunction(m_, sim::kHostInterfacePciAddress), hi_);
    EXPECT_EQ(sim::FindPciFunction(m_, {.device = 23}), nullptr);
    // SetDword and SetByte change the stored space directly; the file must show the change without
    // any write having gone through it.
    hi_->SetDword(0x40, 0x90000255);
    hi_->SetByte(0xFF, 0xEE);

    // Asks for 300 bytes on purpose, more than the space holds, to find where the file ends.
    const Bytes whole = ReadConfigFile(kHostInterfaceConfig, 0, 300);
    ASSERT_EQ(whole.size(), 256u);  // nothing past the end
    // The first dword holds the device ID in its upper half and the vendor ID in its lower half:
    // 0xABCD and 0x1E7C.
    EXPECT_EQ(Dword(whole), 0xABCD1E7Cu);
    EXPECT_EQ(Dword(whole, 0x40), 0x90000255u);
    EXPECT_EQ(whole[0xFF], 0xEE);

    // With the extended size the file reaches to offset 0xFFC, the last dword of 4096 bytes.
    // Without the size argument a function gets 256 bytes, and a size between the two, such as
    // 512, is refused.
    auto extended = sim::InstallPciFunction(m_, {.bus = 3}, 0x1234, 0x5678, sim::PciFunction::kExtendedConfigSize);
    extended->SetDword(0xFFC, 0xCAFEF00D);
    EXPECT_EQ(Dword(ReadConfigFile(extended->Address().ConfigPath(), 0xFFC, 4)), 0xCAFEF00Du);
    EXPECT_THROW(sim::PciFunction({}, 1, 2, 512), std::invalid_argument);
}

TEST_F(PciFunctionTest, ScriptAdvancesOncePerReadOfTheWholeDword) {
    // Four reads below reach the dword's last byte at 0x4B: they return the first, second and
    // third value, then the third again. The count checked at the end is therefore 4, although the
    // 1-byte pass alone took four file reads.
    hi_->ScriptDword(0x48, {0x70280000, 0x70500000, 0x70640000});
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0x70280000u);
    // Split into 1-byte reads, the second read still sees one value whole.
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4, 1)), 0x70500000u);
    // A read of the whole space advances it once; the last value repeats.
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0, 256), 0x48), 0x70640000u);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0x70640000u);
    // A read that stops short of the dword's last byte does not advance it.
    EXPECT_EQ(ReadConfigFile(kHostInterfaceConfig, 0x40, 10).size(), 10u);
    // The 10-byte read covered 0x40 to 0x49, only the first two bytes of the scripted dword, so it
    // left the count at 4.
    EXPECT_EQ(hi_->DwordReads(0x48), 4u);
    // The accessor bypasses the script, and nothing was ever stored at 0x48, so it is still zero.
    EXPECT_EQ(hi_->Dword(0x48), 0u);  // the stored value is left alone

    hi_->SetDword(0x60, 5);
    // The function gets the stored value and its result is what the file shows: 5 is stored and 10
    // is read. The stored 5 is untouched, as the read after clearing shows.
    hi_->SetDwordReader(0x60, [](uint32_t stored) { return stored * 2; });
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x60, 4)), 10u);
    hi_->ClearDwordBehaviour(0x60);
    // An empty list takes the script away, and reads fall back to the stored value instead of
    // repeating the last scripted one.
    hi_->ScriptDword(0x48, {});
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x60, 4)), 5u);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0u);
}

TEST_F(PciFunctionTest, UnprivilegedReadersSeeTheHeaderOnly) {
    hi_->SetDword(0x40, 0x12345678);
    // From here the calls run as an ordinary user. Opening for reading still works, but the file
    // ends after the 64-byte standard header, so offset 0x40 is the first that gives nothing.
    m_.SetUid(1000);
    EXPECT_EQ(ReadConfigFile(kHostInterfaceConfig, 0, 256).size(), 64u);
    EXPECT_TRUE(ReadConfigFile(kHostInterfaceConfig, 0x40, 4).empty());
    // Write access is refused at open, before any offset matters.
    EXPECT_EQ(machine::Open(kHostInterfaceConfig, O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);

    // Back to root, which the open for writing below needs.
    m_.SetUid(0);
    const int fd = machine::Open(kHostInterfaceConfig, O_RDWR);
    ASSERT_GE(fd, 0);
    const uint8_t bytes[] = {0xAA, 0xBB};
    // Starts one byte into the dword, to show that a write need be neither aligned nor four bytes
    // long.
    ASSERT_EQ(machine::Seek(fd, 0x41, SEEK_SET), 0x41);
    EXPECT_EQ(machine::Write(fd, bytes, 2), 2);
    machine::Close(fd);
    // The stored bytes were 78 56 34 12. AA BB replaces the middle two, leaving 78 AA BB 12, which
    // reads as 0x12BBAA78.
    EXPECT_EQ(hi_->Dword(0x40), 0x12BBAA78u);
    const auto writes = m_.GetRecord().OfKind("pci_config_write");
    // One event for the one file write: its value is the offset and its data the bytes in file
    // order. The SetDword that prepared the space is not recorded.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].subject, "0000:00:16.0");
    EXPECT_EQ(writes[0].value, 0x41);
    EXPECT_EQ(writes[0].data, (Bytes{0xAA, 0xBB}));
}

TEST_F(PciFunctionTest, InjectedFaults) {
    hi_->FailOpen(EACCES);
    EXPECT_EQ(machine::Open(kHostInterfaceConfig, O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    // Zero lifts a fault. The open fault has to go before the read fault can be seen, since a read
    // needs a descriptor.
    hi_->FailOpen(0);
    hi_->FailRead(EIO);
    const int fd = machine::Open(kHostInterfaceConfig, O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t byte = 0;
    EXPECT_EQ(machine::Read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    // This failure comes from the descriptor's mode and not from the injected fault, hence EBADF
    // instead of EIO.
    EXPECT_EQ(machine::Write(fd, &byte, 1), -1);  // opened for reading
    EXPECT_EQ(errno, EBADF);
    machine::Close(fd);
    hi_->FailRead(0);
    // Reads now return at most 3 bytes, so the helper's loop has to collect the 8 bytes in three
    // rounds.
    hi_->LimitRead(3);
    EXPECT_EQ(ReadConfigFile(kHostInterfaceConfig, 0, 8).size(), 8u);  // in reads of 3
}

TEST(PciDescription, FunctionsWithBytesDwordsAndFaults) {
    sim::Machine& m = sim::Reset();
    // Numbers may be JSON integers or hex strings. "hex" puts raw bytes at the offset "at", here
    // 01 at 0x10 and 02 at 0x11. A dword given one value is stored, while one given a list becomes
    // a script that moves on with each read.
    sim::LoadDescription(m, R"({"pci": [
        {"address": "0000:00:16.0", "vendor": "0x1E7C", "device": "0x51E0",
         "hex": "0102", "at": "0x10",
         "dwords": {"0x40": "0x90000255", "0x48": ["0x70280000", "0x70640000"]}},
        {"address": "0000:02:00.1", "vendor": 1, "device": 2, "config_size": 4096, "read_error": "EIO"}]})");
    auto hi = sim::FindPciFunction(m, sim::kHostInterfacePciAddress);
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->DeviceId(), 0x51E0);
    EXPECT_EQ(hi->Config()[0x10], 1);
    EXPECT_EQ(hi->Config()[0x11], 2);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x40, 4)), 0x90000255u);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0x70280000u);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0x70640000u);
    auto other = sim::FindPciFunction(m, {.bus = 2, .function = 1});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ConfigSize(), 4096u);
    // The read error ends the helper's loop on its first round, so nothing comes back.
    EXPECT_TRUE(ReadConfigFile(other->Address().ConfigPath(), 0, 4).empty());

    // In order: "pci" not a list, no address, no vendor, a size of 512, a dword offset that is not
    // a multiple of 4, a dword past 256 bytes, raw bytes starting past the end, an unknown key,
    // and the same address twice.
    for (const char* bad : {
             R"({"pci": {}})",
             R"({"pci": [{"vendor": 1, "device": 2}]})",
             R"({"pci": [{"address": "0000:00:16.0", "device": 2}]})",
             R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "config_size": 512}]})",
             R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "dwords": {"0x41": 0}}]})",
             R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "dwords": {"0x100": 0}}]})",
             R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "hex": "00", "at": 256}]})",
             R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "colour": 1}]})",
             R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2},
                         {"address": "0000:00:16.0", "vendor": 1, "device": 2}]})",
         }) {
        // A new machine for each text, so a function left by one entry cannot cause the error
        // expected of the next.
        sim::Machine& fresh = sim::Reset();
        EXPECT_THROW(sim::LoadDescription(fresh, bad), std::runtime_error) << bad;
    }
}

TEST_F(PciFunctionTest, SysfsFolderHoldsEnableVendorAndDevice) {
    const std::string folder = "/sys/bus/pci/devices/0000:00:16.0";
    EXPECT_EQ(ReadText(folder + "/vendor"), "0x1e7c\n");
    EXPECT_EQ(ReadText(folder + "/device"), "0xabcd\n");
    // The ID attributes can be read but not written.
    EXPECT_FALSE(WriteText(folder + "/vendor", "1"));
    EXPECT_EQ(ReadText(folder + "/enable"), "0\n");

    // The kinds of BAR present decide what enabling turns on. With a memory BAR and no I/O BAR,
    // only bit 1 of the command register is set, which masked with 0x3 gives 2.
    hi_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7000000, .size = 0x1000});
    EXPECT_TRUE(WriteText(folder + "/enable", "1\n"));
    EXPECT_TRUE(hi_->Enabled());
    EXPECT_EQ(hi_->Dword(sim::kPciCommandOffset) & 0x3, 0x2u);  // memory decoding only
    EXPECT_EQ(ReadText(folder + "/enable"), "1\n");
    // Text that is no switch value is refused and leaves no event, so the record below holds just
    // the 1 and the 0.
    EXPECT_FALSE(WriteText(folder + "/enable", "yes"));
    EXPECT_TRUE(WriteText(folder + "/enable", "0"));
    EXPECT_FALSE(hi_->Enabled());
    const auto switches = m_.GetRecord().OfKind("pci_enable");
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].value, 1);
    EXPECT_EQ(switches[1].value, 0);

    m_.SetUid(1000);
    // As an ordinary user the same write that worked above fails.
    EXPECT_FALSE(WriteText(folder + "/enable", "1"));
    m_.SetUid(0);

    auto other = sim::InstallPciFunction(m_, {.bus = 1}, 1, 2);
    ASSERT_EQ(sim::ListPciFunctions(m_).size(), 2u);
    EXPECT_EQ(sim::ListPciFunctions(m_)[0], hi_);  // by address
    // Only the machine lets go of the function; hi_ still owns the object. Its sysfs folder goes
    // with it, so listing the folder gives nothing.
    sim::RemovePciFunction(m_, hi_->Address());
    EXPECT_EQ(sim::ListPciFunctions(m_), std::vector<std::shared_ptr<sim::PciFunction>>{other});
    EXPECT_TRUE(m_.ListDirectory(folder).empty());
}

TEST_F(PciFunctionTest, BarsAnswerTheirSizeMaskToAllOnes) {
    // The BARs cover register slots 0 to 5: a 64-bit BAR takes two, so BAR 2 uses 0x18 and 0x1C,
    // and BAR 4 uses 0x20 and 0x24.
    hi_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7C00000, .size = 0x20000});
    hi_->SetBar(1, {.kind = sim::PciBarKind::kIo, .address = 0xE000, .size = 0x20});
    hi_->SetBar(2,
                {.kind = sim::PciBarKind::kMemory64, .address = 0x38'0000'4000, .size = 0x4000, .prefetchable = true});
    hi_->SetBar(4, {.kind = sim::PciBarKind::kMemory64, .address = 0, .size = 0x2'0000'0000});
    struct Case {
        uint32_t offset, stored, sized;
    };
    // After all ones are written, the bits below the size read zero and the type bits stay. Size
    // 0x20000 gives 0xFFFE0000; I/O size 0x20 gives 0xFFFFFFE0 plus the I/O bit 1; the
    // prefetchable 64-bit BAR of 0x4000 gives 0xFFFFC000 plus 0xC. For the size 0x2'0000'0000 no
    // address bit is left in the low half, just type 4, and the high half loses its bit 0.
    for (const Case& c :
         {Case{0x10, 0xF7C00000, 0xFFFE0000}, Case{0x14, 0xE001, 0xFFFFFFE1}, Case{0x18, 0x0000400C, 0xFFFFC00C},
          Case{0x1C, 0x38, 0xFFFFFFFF}, Case{0x20, 0x4, 0x4}, Case{0x24, 0, 0xFFFFFFFE}}) {
        // The stored address has to be read first, as the size probe that follows overwrites it.
        EXPECT_EQ(ReadConfigDword(*hi_, c.offset), c.stored) << std::hex << c.offset;
        WriteConfigDword(*hi_, c.offset, 0xFFFFFFFF);
        EXPECT_EQ(ReadConfigDword(*hi_, c.offset), c.sized) << std::hex << c.offset;
    }
    // A new address keeps the type bits and loses what the size cannot hold.
    WriteConfigDword(*hi_, 0x10, 0xF7D1234F);
    // 0xF7D1234F masked with 0xFFFE0000 leaves 0xF7D00000, and a plain 32-bit memory BAR has no
    // type bits to add.
    EXPECT_EQ(hi_->Dword(0x10), 0xF7D00000u);

    // BAR 5 is the last slot, so a 64-bit BAR there has no place for its upper half. The other two
    // sizes fail because 0x1800 is not a power of two and 8 is below the 16 bytes a memory BAR
    // needs at least, its low four bits being type bits.
    EXPECT_THROW(hi_->SetBar(5, {.kind = sim::PciBarKind::kMemory64, .size = 0x1000}), std::invalid_argument);
    EXPECT_THROW(hi_->SetBar(0, {.size = 0x1800}), std::invalid_argument);
    EXPECT_THROW(hi_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .size = 8}), std::invalid_argument);
}

TEST_F(PciFunctionTest, CapabilitiesFormAListWithReadOnlyHeaders) {
    EXPECT_EQ(hi_->CapabilityOffset(sim::kPciCapabilityPowerManagement), std::nullopt);
    const uint8_t pm = hi_->AddCapability(sim::kPciCapabilityPowerManagement, 8);
    // Capabilities are placed one after the other on dword boundaries. The first takes 0x40 to
    // 0x47; this one starts at 0x48, and its 14 bytes end at 0x56, so the next begins at 0x58.
    const uint8_t msi = hi_->AddCapability(sim::kPciCapabilityMsi, 14);
    const uint8_t pcie = hi_->AddPciExpressCapability();
    EXPECT_EQ(pm, 0x40);
    EXPECT_EQ(msi, 0x48);
    EXPECT_EQ(pcie, 0x58);
    EXPECT_EQ(hi_->Config()[sim::kPciCapabilityPointerOffset], 0x40);
    // The status register is the upper half of the dword at 4, and the shift binds tighter than
    // the mask. Without this bit, software has no reason to follow the pointer at all.
    EXPECT_NE(hi_->Dword(4) >> 16 & sim::kPciStatusCapabilityList, 0u);
    // The second byte of a capability points to the next one: 0x40 leads to 0x48, that to 0x58,
    // and zero ends the list.
    EXPECT_EQ(hi_->Config()[0x41], 0x48);
    EXPECT_EQ(hi_->Config()[0x49], 0x58);
    EXPECT_EQ(hi_->Config()[0x59], 0x00);
    EXPECT_EQ(hi_->CapabilityOffset(sim::kPciCapabilityPciExpress), 0x58);
    EXPECT_EQ(hi_->CapabilityOffset(sim::kPciCapabilityPcix), std::nullopt);

    WriteConfigDword(*hi_, 0x48, 0x12345678);  // the header stays, the rest is written
    // The low half keeps ID 0x05 and next pointer 0x58, read together as 0x5805, and only the
    // upper half takes the written 0x1234.
    EXPECT_EQ(hi_->Dword(0x48), 0x12345805u);
    // SetByte is not held back by the read-only header as a config write is, so it can bend the
    // last pointer to the first entry. Looking for an ID that is not in the list then forces a
    // walk round the whole loop.
    hi_->SetByte(0x59, 0x40);  // a loop: the walk still ends
    EXPECT_EQ(hi_->CapabilityOffset(sim::kPciCapabilityPcix), std::nullopt);
    // A length of 0x100 cannot fit behind the capabilities already placed. The offset 0x42 in the
    // next call is neither dword-aligned nor free.
    EXPECT_THROW(hi_->AddCapability(0x09, 0x100), std::length_error);
    EXPECT_THROW(hi_->AddCapability(0x09, 4, 0x42), std::invalid_argument);
}

TEST_F(PciFunctionTest, MultiFunctionDevicesAndBridges) {
    const uint16_t ids[] = {0x1521, 0x1522, 0x1523};
    auto functions = sim::InstallPciDevice(m_, {.bus = 4, .device = 2}, 0x1E7C, ids);
    ASSERT_EQ(functions.size(), 3u);
    for (size_t i = 0; i < functions.size(); ++i) {
        EXPECT_EQ(functions[i]->Address().function, i);
        EXPECT_EQ(functions[i]->DeviceId(), ids[i]);
        // Bit 23 of the dword at 0x0C is bit 7 of the header type byte at 0x0E, which marks a
        // device with several functions. Each of the three must carry it.
        EXPECT_EQ(ReadConfigDword(*functions[i], 0x0C) >> 23 & 1, 1u);
    }
    // The span over just the first ID makes a device with one function, which must leave the bit
    // clear. An empty list of IDs is refused.
    auto single = sim::InstallPciDevice(m_, {.bus = 5}, 0x1E7C, std::span(ids, 1));
    EXPECT_EQ(ReadConfigDword(*single[0], 0x0C) >> 23 & 1, 0u);
    EXPECT_THROW(sim::InstallPciDevice(m_, {.bus = 6}, 1, {}), std::invalid_argument);

    auto bridge = sim::InstallPciExpressBridge(m_, {.device = 0x1C}, 0x1E7C, 0x7A38, 4, 5, {});
    EXPECT_TRUE(bridge->IsBridge());
    EXPECT_EQ(bridge->ConfigSize(), 4096u);
    // The class code is in the upper three bytes, above the revision: 0x0604 is a PCI-to-PCI
    // bridge.
    EXPECT_EQ(ReadConfigDword(*bridge, 0x08) >> 8, 0x060400u);
    // From the low byte up these are the primary bus 0, the secondary bus 4 and the subordinate
    // bus 5.
    EXPECT_EQ(ReadConfigDword(*bridge, 0x18), 0x050400u);
    const auto pcie = bridge->CapabilityOffset(sim::kPciCapabilityPciExpress);
    ASSERT_TRUE(pcie);
    // Bits 7 to 4 of the byte two past the capability's start hold the port type, which is a root
    // port when the options name no other.
    EXPECT_EQ(bridge->Config()[*pcie + 2] >> 4, sim::kPcieRootPort);
}

// Answers every read with its offset marked, and keeps the writes.
class CountingRegisters : public sim::RegisterBlock {
public:
    uint64_t Read(uint64_t offset, unsigned) override {
        ++reads;
        // The marker in the top bits sets an answer from the block apart from the all ones of an
        // unanswered load, and the low bits show which offset arrived. A mapping at 0x1000 into
        // the BAR read at 8 gives 0xA0001008.
        return 0xA0000000 | offset;
    }
    void Write(uint64_t offset, unsigned width, uint64_t value) override { writes.push_back({offset, width, value}); }

    // The defaulted comparison lets a test compare the whole list of writes, and so their order
    // and number as well as their values.
    struct Access {
        uint64_t offset;
        unsigned width;
        uint64_t value;
        bool operator==(const Access&) const = default;
    };
    // Counts the calls that reached the block, so a test can prove that a load answered with all
    // ones was never passed on.
    unsigned reads = 0;
    std::vector<Access> writes;
};

// A network function whose registers sit behind its BAR 0, decoding.
class PciRegistersTest : public testing::Test {
protected:
    void SetUp() override {
        // The BAR has to be a memory BAR before registers can be bound to it. Decoding is switched
        // on last, through the config file, since without it the block does not answer.
        nic_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7000000, .size = 0x20000});
        nic_->BindRegisters(0, registers_);
        WriteConfigDword(*nic_, sim::kPciCommandOffset, sim::kPciCommandMemorySpace);
    }

    // One request block to the driver node: the function, its parameters
    // at their offsets from 16, and the block as the driver left it.
    std::vector<uint8_t> Request(uint64_t function, uint32_t size,
                                 std::initializer_list<std::pair<size_t, uint64_t>> fields) {
        // The block starts with a 16-byte header, so the field offsets count from the start of the
        // block and not from the parameters.
        std::vector<uint8_t> block = sim_test::DriverRequestBlock(function, size, fields);
        const int fd = machine::Open(sim::ToviDriver::kNode, O_RDONLY);
        // ASSERT cannot be used in a function that returns a value, so a failed open is only noted
        // and the request goes on to fail as well.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(machine::Ioctl(fd, 0x801, block.data()), 0);
        machine::Close(fd);
        return block;
    }

    sim::Machine& m_ = sim::Reset();
    // Relies on m_ being declared above it, as the function is installed during construction.
    std::shared_ptr<sim::PciFunction> nic_ = sim::InstallPciFunction(m_, {.bus = 2}, 0x1E7C, 0x2410);
    std::shared_ptr<CountingRegisters> registers_ = std::make_shared<CountingRegisters>();
};

TEST_F(PciRegistersTest, SeamAndDriverMappingsOfTheBarReachTheBlock) {
    // The mapping starts 0x1000 into the BAR. The block must see offsets from the start of the
    // BAR, not of the mapping, so +8 arrives as 0x1008.
    auto* mapped = static_cast<uint8_t*>(machine::MapPhysical(0xF7001000, 0x100, true));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(machine::Load32(mapped + 8), 0xA0001008u);
    machine::Store16(mapped + 0xC, 0xBEEF);

    auto driver = sim::ToviDriver::Install(m_, {.loaded = true});
    // Map 0x20000 bytes at 0xF7000000, then read the dword at 0x10 and write the one at 0x14.
    const auto map = Request(25, 40, {{32, 0xF7000000}, {40, 0x20000}});
    // For the mapping request the dword at 16 is its status, zero for success, and the mapped
    // address follows as 8 bytes at 24.
    EXPECT_EQ(Dword(map, 16), 0u);
    uint64_t address = 0;
    std::memcpy(&address, map.data() + 24, 8);
    const auto read = Request(15, 16, {{24, address + 0x10}});
    // The read request returns its value at 16, where the mapping request has its status.
    EXPECT_EQ(Dword(read, 16), 0xA0000010u);
    Request(21, 24, {{24, address + 0x14}, {32, 0x12345678}});

    // One read came by the direct mapping and one by the driver. The write list holds one access
    // from each route too, with widths 2 and 4 as issued.
    EXPECT_EQ(registers_->reads, 2u);
    EXPECT_EQ(registers_->writes, (std::vector<CountingRegisters::Access>{{0x100C, 2, 0xBEEF}, {0x14, 4, 0x12345678}}));

    EXPECT_EQ(nic_->BoundRegisters(0), registers_) << "the block a test reaches the model by";
    // Asking for an unbound BAR or for an index past the last gives null, whereas binding to such
    // an index throws, as the last check shows.
    EXPECT_EQ(nic_->BoundRegisters(1), nullptr);
    EXPECT_EQ(nic_->BoundRegisters(6), nullptr);

    // Only memory BARs carry registers.
    nic_->SetBar(1, {.kind = sim::PciBarKind::kIo, .address = 0xE000, .size = 0x20});
    EXPECT_THROW(nic_->BindRegisters(1, registers_), std::invalid_argument);
    EXPECT_THROW(nic_->BindRegisters(3, registers_), std::invalid_argument);
    EXPECT_THROW(nic_->BindRegisters(6, registers_), std::invalid_argument);
}

TEST_F(PciRegistersTest, ABarWriteMovesTheBlock) {
    void* old = machine::MapPhysical(0xF7000000, 0x20000, true);
    ASSERT_NE(old, nullptr);
    WriteConfigDword(*nic_, 0x10, 0xF6000000);
    EXPECT_EQ(nic_->BarAddress(0), 0xF6000000u);
    // The old pointer can still be used after the move but leads to no registers: loads give all
    // ones and stores are dropped. A new mapping of the old address is refused outright.
    EXPECT_EQ(machine::Load32(old), 0xFFFFFFFFu);
    machine::Store32(old, 1);
    EXPECT_EQ(machine::MapPhysical(0xF7000000, 4, true), nullptr);
    // The last dword of the moved window: 0xF6000000 + 0x20000 - 4. Its offset 0x1FFFC shows in
    // the answer.
    void* moved = machine::MapPhysical(0xF601FFFC, 4, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(machine::Load32(moved), 0xA001FFFCu);
    // Only the load through the new mapping counts; the load and the store through the old pointer
    // never arrived.
    EXPECT_EQ(registers_->reads, 1u);
    EXPECT_TRUE(registers_->writes.empty());

    // A 64-bit BAR moves with either half.
    auto wide = std::make_shared<CountingRegisters>();
    nic_->SetBar(2, {.kind = sim::PciBarKind::kMemory64, .address = 0x38'0000'0000, .size = 0x4000});
    nic_->BindRegisters(2, wide);
    void* high = machine::MapPhysical(0x38'0000'0100, 4, true);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(machine::Load32(high), 0xA0000100u);
    // 0x1C holds the upper half of BAR 2. Changing 0x38 to 0x39 there moves the window by 4 GiB
    // while the low half stays as it was.
    WriteConfigDword(*nic_, 0x1C, 0x39);
    EXPECT_EQ(nic_->BarAddress(2), 0x39'0000'0000u);
    EXPECT_EQ(machine::Load32(high), 0xFFFFFFFFu);
    void* higher = machine::MapPhysical(0x39'0000'0100, 4, true);
    ASSERT_NE(higher, nullptr);
    EXPECT_EQ(machine::Load32(higher), 0xA0000100u);
    // One read before the move and one after it; the load through the stale pointer in between is
    // not among them.
    EXPECT_EQ(wide->reads, 2u);

    // Unbound, the window answers nothing.
    nic_->BindRegisters(2, nullptr);
    EXPECT_EQ(machine::Load32(higher), 0xFFFFFFFFu);
}

TEST_F(PciRegistersTest, WithMemoryDecodingOffTheMappingReadsAllOnes) {
    auto* mapped = static_cast<uint8_t*>(machine::MapPhysical(0xF7000000, 0x20000, true));
    ASSERT_NE(mapped, nullptr);
    // Replaces the whole command register, so setting the I/O bit alone clears the memory bit.
    WriteConfigDword(*nic_, sim::kPciCommandOffset, sim::kPciCommandIoSpace);
    EXPECT_EQ(machine::Load32(mapped + 4), 0xFFFFFFFFu);
    EXPECT_EQ(machine::Load8(mapped + 4), 0xFF);
    machine::Store32(mapped + 4, 7);
    // Mapped while off, it still answers all ones.
    void* late = machine::MapPhysical(0xF7000000, 0x1000, true);
    // Mapping works because the BAR still claims the address; decoding decides only whether the
    // registers answer. That differs from a moved BAR, whose old address can no longer be mapped.
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(machine::Load16(late), 0xFFFFu);
    EXPECT_EQ(registers_->reads, 0u);
    EXPECT_TRUE(registers_->writes.empty());

    // The sysfs enable switch turns decoding on, as the kernel does.
    nic_->SetEnabled(true);
    // The pointer made before decoding was switched off works again without a new mapping.
    EXPECT_EQ(machine::Load32(mapped + 4), 0xA0000004u);
}

// A BAR whose mappings fail: by the seam's /dev/mem and the driver's mapping requests alike, with any part of
// its range, until the fault is lifted.
TEST_F(PciRegistersTest, AFailingMappingFailsByTheSeamAndTheDriver) {
    auto driver = sim::ToviDriver::Install(m_, {.loaded = true});
    // Sets the fault for a range of physical addresses; an error of zero for the same range lifts
    // it again further down.
    m_.FailMappings(0xF7000000, 0x20000, EPERM);
    // Cleared first, so that a value left by an earlier call cannot pass the check.
    errno = 0;
    EXPECT_EQ(machine::MapPhysical(0xF7000000, 0x20000, true), nullptr);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(machine::MapPhysical(0xF701FFFC, 4, true), nullptr) << "its last dword";
    // 0xF6FFF000 + 0x1004 ends at 0xF7000004, four bytes inside the range, and that overlap is
    // enough to fail the whole mapping.
    EXPECT_EQ(machine::MapPhysical(0xF6FFF000, 0x1004, true), nullptr) << "a range reaching into it";
    const auto refused = Request(25, 40, {{32, 0xF7001000}, {40, 0x100}});
    // The driver's ioctl itself succeeds, as Request checks; the refusal is in the block, as a
    // status other than zero and no address.
    EXPECT_NE(Dword(refused, 16), 0u);
    EXPECT_EQ(Dword(refused, 24), 0u) << "no address";

    m_.FailMappings(0xF7000000, 0x20000, 0);
    void* mapped = machine::MapPhysical(0xF7000000, 0x20000, true);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(machine::Load32(static_cast<uint8_t*>(mapped) + 8), 0xA0000008u);
    EXPECT_EQ(Dword(Request(25, 40, {{32, 0xF7001000}, {40, 0x100}}), 16), 0u);
}

// A root port at 00:1c.0 whose slot holds the device 02:00.0 behind it.
class PciSlotTest : public testing::Test {
protected:
    // The order of these members matters: the machine is reset first, then the port is installed,
    // and slot_ is read from the port last.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::PciFunction> port_ = sim::InstallPciExpressBridge(
        m_, {.device = 0x1C}, 0x1E7C, 0x7A38, 2, 3, {.slot = sim::PciExpressSlot{.physicalSlot = 5}});
    std::shared_ptr<sim::PciFunction> card_ = sim::InstallPciFunction(m_, {.bus = 2}, 0x1E7C, 0x2410);
    // Bus 4 lies beyond the port's range of 2 to 3, so this function must be untouched by whatever
    // the slot does.
    std::shared_ptr<sim::PciFunction> outside_ = sim::InstallPciFunction(m_, {.bus = 4}, 0x1E7C, 0x1534);
    // Offset of the port's PCI Express capability; the slot registers are addressed relative to
    // it.
    const uint32_t slot_ = *port_->CapabilityOffset(sim::kPciCapabilityPciExpress);

    // Returns two registers in one dword: slot control in the low half and slot status in the high
    // half.
    uint32_t SlotControl() { return ReadConfigDword(*port_, slot_ + sim::kPcieSlotControl); }
    // Writes both halves, so a caller that changes a value it has read also sends back the status
    // bits it read. Writing 1 to a change bit in the status clears it.
    void WriteSlotControl(uint32_t value) { WriteConfigDword(*port_, slot_ + sim::kPcieSlotControl, value); }
};

TEST_F(PciSlotTest, SlotRegistersDescribeTheSlot) {
    const uint32_t capabilities = ReadConfigDword(*port_, slot_ + sim::kPcieSlotCapabilities);
    EXPECT_EQ(capabilities >> sim::kSlotCapPhysicalSlotShift, 5u);
    // The mask 0x52 is bits 1, 4 and 6, one for each of the three features named.
    EXPECT_EQ(capabilities & 0x52,
              sim::kSlotCapPowerController | sim::kSlotCapPowerIndicator | sim::kSlotCapHotPlugCapable);
    // The upper half of the capability's first dword: 0x100 says a slot is implemented, 0x40 is
    // port type 4, the root port, and 2 is the capability version.
    EXPECT_EQ(ReadConfigDword(*port_, slot_) >> 16 & 0x1FF, 0x140u | 2);  // slot implemented, root port
    const uint32_t control = SlotControl();
    EXPECT_EQ(control & sim::kSlotCtlPowerOff, 0u);
    // The indicator field is two bits wide, and 1 means on.
    EXPECT_EQ(control >> sim::kSlotCtlPowerIndicatorShift & 3, 1u);
    EXPECT_NE(control >> 16 & sim::kSlotStsPresenceDetect, 0u);
    port_->SetCardPresent(false);
    // Taking the card out clears the presence bit and sets 0x8, which says that presence has
    // changed. That bit stays until software writes 1 to it.
    EXPECT_EQ(SlotControl() >> 16 & (sim::kSlotStsPresenceDetect | 0x8), 0x8u);  // absent, changed
    WriteSlotControl((SlotControl() & 0xFFFF) | 0x8u << 16);                     // clear the change bit
    EXPECT_EQ(SlotControl() >> 16, 0u);
}

TEST_F(PciSlotTest, PowerControlSwitchesTheFunctionsBehindTheSlot) {
    card_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7000000, .size = 0x1000});
    // Command 0x0006 in the low half turns on memory decoding and bus mastering. This state, the
    // interrupt line and the dword at 0x40 are set up to see which of them survive the loss of
    // power.
    card_->SetDword(sim::kPciCommandOffset, 0x00100006);
    card_->SetInterruptLine(11);
    card_->SetDword(0x40, 0x1234);
    const std::string cardConfig = card_->Address().ConfigPath();

    WriteSlotControl(SlotControl() | sim::kSlotCtlPowerOff);
    EXPECT_FALSE(port_->SlotPowered());
    EXPECT_NE(SlotControl() & sim::kSlotCtlPowerOff, 0u);
    // Without power the function leaves the bus: its config file is gone and lookups do not find
    // it. The port keeps the object in its Unpowered() list meanwhile.
    EXPECT_EQ(machine::Open(cardConfig.c_str(), O_RDONLY), -1);
    EXPECT_EQ(sim::FindPciFunction(m_, card_->Address()), nullptr);
    EXPECT_NE(sim::FindPciFunction(m_, outside_->Address()), nullptr);
    EXPECT_EQ(port_->Unpowered().size(), 1u);
    // A function put behind the dark slot waits for the power too.
    auto late = sim::InstallPciFunction(m_, {.bus = 3, .device = 1}, 1, 2);
    EXPECT_EQ(sim::FindPciFunction(m_, late->Address()), nullptr);

    // The 32-bit type keeps the complement from being taken in a narrower or signed type, so the
    // status bits in the upper half pass through unchanged.
    WriteSlotControl(SlotControl() & ~uint32_t{sim::kSlotCtlPowerOff});
    EXPECT_TRUE(port_->SlotPowered());
    // The same object comes back, not a new one, so pointers held across the power cycle stay
    // valid.
    ASSERT_EQ(sim::FindPciFunction(m_, card_->Address()), card_);
    EXPECT_EQ(sim::FindPciFunction(m_, late->Address()), late);
    EXPECT_EQ(ReadConfigDword(*card_, 0x10), 0u);  // the address is lost, the size stays
    WriteConfigDword(*card_, 0x10, 0xFFFFFFFF);
    EXPECT_EQ(ReadConfigDword(*card_, 0x10), 0xFFFFF000u);
    // Power loss clears the command register, the BAR addresses and the interrupt line, as a reset
    // would. The plain dword at 0x40 keeps its value.
    EXPECT_EQ(card_->Dword(sim::kPciCommandOffset) & 0xFFFF, 0u);
    EXPECT_EQ(card_->Config()[0x3C], 0u);
    EXPECT_EQ(card_->Dword(0x40), 0x1234u);
    // One event for each change of power: 0 for off, then 1 for on.
    const auto switches = m_.GetRecord().OfKind("pci_slot_power");
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].value, 0);
    EXPECT_EQ(switches[1].value, 1);
}

TEST_F(PciSlotTest, PowerBitIsIgnoredWithoutAWorkingController) {
    // With the switch failing, the power-off bit does not even stay set in the register, so
    // software that reads it back can tell that nothing happened.
    port_->FailPowerSwitch(true);
    WriteSlotControl(SlotControl() | sim::kSlotCtlPowerOff);
    EXPECT_EQ(SlotControl() & sim::kSlotCtlPowerOff, 0u);
    EXPECT_NE(sim::FindPciFunction(m_, card_->Address()), nullptr);

    // This slot has no power controller at all. The bridge leads to bus 4, so outside_ is now the
    // function that would vanish if the bit had an effect.
    auto plain = sim::InstallPciExpressBridge(m_, {.device = 0x1D}, 0x1E7C, 0x7A39, 4, 4,
                                              {.slot = sim::PciExpressSlot{.powerController = false}});
    const uint32_t at = *plain->CapabilityOffset(sim::kPciCapabilityPciExpress) + sim::kPcieSlotControl;
    WriteConfigDword(*plain, at, sim::kSlotCtlPowerOff);
    EXPECT_EQ(ReadConfigDword(*plain, at) & sim::kSlotCtlPowerOff, 0u);
    EXPECT_NE(sim::FindPciFunction(m_, outside_->Address()), nullptr);
}

TEST_F(PciSlotTest, RegistersLeaveTheMachineWithThePower) {
    auto registers = std::make_shared<CountingRegisters>();
    card_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7000000, .size = 0x1000});
    card_->BindRegisters(0, registers);
    // Set after the BAR and the binding; the mapping below answers only with decoding on.
    card_->SetDword(sim::kPciCommandOffset, sim::kPciCommandMemorySpace);
    void* mapped = machine::MapPhysical(0xF7000000, 0x1000, true);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(machine::Load32(mapped), 0xA0000000u);

    // Switches the power by direct call instead of through the slot control register. The BAR
    // leaves with its function, so unlike a function with decoding off, its address cannot be
    // mapped at all.
    port_->SetSlotPower(false);
    EXPECT_EQ(machine::Load32(mapped), 0xFFFFFFFFu);
    EXPECT_EQ(machine::MapPhysical(0xF7000000, 0x1000, true), nullptr);
    // Back with its BAR and command register cleared, until they are set again.
    port_->SetSlotPower(true);
    EXPECT_EQ(machine::Load32(mapped), 0xFFFFFFFFu);
    // Both writes are needed, since the BAR address and the memory bit were lost. With the same
    // address set again, the pointer from before the power cut reaches the registers, and the
    // binding itself was never lost.
    WriteConfigDword(*card_, 0x10, 0xF7000000);
    WriteConfigDword(*card_, sim::kPciCommandOffset, sim::kPciCommandMemorySpace);
    EXPECT_EQ(machine::Load32(mapped), 0xA0000000u);
    // The first load and the last; the two in between got all ones without reaching the block.
    EXPECT_EQ(registers->reads, 2u);
}

TEST(PciDriver, DriverRequestsActOnTheSameFunctions) {
    sim::Machine& m = sim::Reset();
    auto driver = sim::ToviDriver::Install(m, {.loaded = true});
    // A location cannot name a domain beyond its byte: the driver does not list it.
    sim::InstallPciFunction(m, {.segment = 0x10000, .bus = 0xE1}, 0x1E7C, 0x2410);
    auto nic = sim::InstallPciFunction(m, {.bus = 2, .device = 0, .function = 1}, 0x1E7C, 0x2410);
    nic->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7000000, .size = 0x1000});
    // The bytes are the start of the config space in little-endian order: vendor 0x1E7C, device
    // 0x1234. A device given to the driver becomes a function of the machine, found by the same
    // lookup.
    driver->AddPciDevice(sim::ToviPciLocation(1, 3, 0), std::vector<uint8_t>{0x7C, 0x1E, 0x34, 0x12});
    ASSERT_NE(sim::FindPciFunction(m, {.bus = 1, .device = 3}), nullptr);

    const int fd = machine::Open(sim::ToviDriver::kNode, O_RDONLY);
    ASSERT_GE(fd, 0);
    // Builds a block by hand: the function number in 8 bytes, the size of the parameters in 4, 4
    // bytes left zero, and the parameters from 16 on. The driver answers in the same block, which
    // is returned.
    auto request = [&](unsigned long code, uint64_t function, std::vector<uint8_t> parameters) {
        std::vector<uint8_t> block(16 + parameters.size());
        const auto size = static_cast<uint32_t>(parameters.size());
        std::memcpy(block.data(), &function, 8);
        std::memcpy(block.data() + 8, &size, 4);
        std::copy(parameters.begin(), parameters.end(), block.begin() + 16);
        EXPECT_EQ(machine::Ioctl(fd, code, block.data()), 0);
        return block;
    };
    // Performs one config access: 4 reads, 5 writes and 6 writes under a byte mask. The location
    // is at 8 in the parameters and the dword's index, not its byte offset, at 24; index 16 means
    // offset 0x40.
    auto config = [&](uint64_t function, const sim::ToviLocation& location, uint32_t dword, uint32_t value,
                      uint8_t mask = 0xF) {
        std::vector<uint8_t> parameters(function == 6 ? 40 : 32);
        std::copy(location.begin(), location.end(), parameters.begin() + 8);
        std::memcpy(parameters.data() + 24, &dword, 4);
        // The masked write has the mask at 28 and so its value at 32, and needs a longer block;
        // the other two have the value at 28.
        if (function == 6) {
            parameters[28] = mask;
            std::memcpy(parameters.data() + 32, &value, 4);
        } else {
            std::memcpy(parameters.data() + 28, &value, 4);
        }
        const auto block = request(0x802, function, parameters);
        uint32_t status = 0, read = 0;
        std::memcpy(&status, block.data() + 16, 4);
        // 44 in the block is 28 in the parameters, where a read leaves its value. For a masked
        // write the mask sits there, so only the status of that call means anything.
        std::memcpy(&read, block.data() + 44, 4);
        return std::pair{status, read};
    };

    const auto count = request(0x802, 1, std::vector<uint8_t>(2));
    // Two of the three functions installed; the one in the wide domain is not counted.
    EXPECT_EQ(count[16], 2);
    // 8 bytes and then two locations of 16 bytes each. In the block the first location is at 16 +
    // 8 = 24 and the second at 40.
    std::vector<uint8_t> wanted(8 + 32);
    wanted[4] = 2;
    const auto list = request(0x802, 2, wanted);
    const sim::ToviLocation nicAt = sim::ToviPciLocation(2, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(list.begin() + 24, list.begin() + 28),
              (std::vector<uint8_t>{1, 3, 0, 0}));  // by address
    EXPECT_TRUE(std::equal(nicAt.begin(), nicAt.end(), list.begin() + 40));

    EXPECT_EQ(config(4, nicAt, 0, 0), std::pair(0u, 0x24101E7Cu));
    // Index 4 is offset 0x10, BAR 0. Reading it back gives the size mask 0xFFFFF000 rather than
    // the written ones, so driver writes follow the same BAR rules as the config file.
    EXPECT_EQ(config(5, nicAt, 4, 0xFFFFFFFF).first, 0u);  // the size probe goes through the BAR
    EXPECT_EQ(config(4, nicAt, 4, 0), std::pair(0u, 0xFFFFF000u));
    EXPECT_EQ(config(6, nicAt, 16, 0xAABBCCDD, 0x5).first, 0u);
    // Mask 0x5 selects bytes 0 and 2, so of 0xAABBCCDD only DD and BB are written, and the other
    // bytes stay zero.
    EXPECT_EQ(nic->Dword(0x40), 0x00BB00DDu);
    EXPECT_EQ(ReadConfigDword(*nic, 0x40), 0x00BB00DDu);  // the sysfs file sees it
    // One event for the BAR write and two for the masked one, whose two bytes are not next to each
    // other.
    EXPECT_EQ(m.GetRecord().OfKind("pci_config_write").size(), 3u);
    // Index 64 is offset 0x100, the first past the end. The same status 1 answers for a function
    // that has been removed.
    EXPECT_EQ(config(4, nicAt, 64, 0).first, 1u);  // beyond a 256-byte space

    sim::RemovePciFunction(m, nic->Address());
    EXPECT_EQ(config(4, nicAt, 0, 0).first, 1u);
    machine::Close(fd);
}

TEST(PciDescription, BarsCapabilitiesBridgesAndSlots) {
    sim::Machine& m = sim::Reset();
    // The card is listed before the bridge whose slot it sits behind. The unpowered slot must take
    // it in all the same, so the order of the entries does not matter.
    sim::LoadDescription(m, R"({"pci": [
        {"address": "0000:02:00.0", "vendor": "0x1E7C", "device": "0x2410", "class": "0x020000",
         "revision": 3, "subsystem_vendor": "0x1E7C", "subsystem_id": "0x0001", "interrupt_line": 10,
         "multi_function": true,
         "bars": [{"kind": "mem32", "address": "0xF7000000", "size": "0x20000"},
                  {"index": 2, "kind": "io", "address": "0xE000", "size": 32},
                  {"index": 3, "kind": "mem64", "address": "0x380000000000", "size": "0x4000", "prefetchable": true}],
         "capabilities": [{"id": 1, "length": 8, "hex": "0300"}], "pci_express": {}},
        {"address": "0000:00:1c.0", "vendor": "0x1E7C", "device": "0x7A38", "config_size": 4096,
         "bridge": {"secondary": 2, "subordinate": 2},
         "pci_express": {"port_type": 4, "slot": {"number": 7, "powered": false}}}]})");
    EXPECT_EQ(sim::FindPciFunction(m, {.bus = 2}), nullptr);  // its slot is off
    auto port = sim::FindPciFunction(m, {.device = 0x1C});
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->Unpowered().size(), 1u);
    const auto nic = port->Unpowered()[0];
    // Class 0x020000 fills the upper three bytes and revision 3 the lowest. The checks use the
    // stored space, because a function without power has no config file to read.
    EXPECT_EQ(nic->Dword(0x08), 0x02000003u);
    EXPECT_EQ(nic->Dword(0x2C), 0x00011E7Cu);
    EXPECT_EQ(nic->Config()[0x3C], 10);
    EXPECT_EQ(nic->Config()[0x0E], 0x80);
    // The first BAR names no index and lands in slot 0.
    EXPECT_EQ(nic->Dword(0x10), 0xF7000000u);
    EXPECT_EQ(nic->Dword(0x18), 0xE001u);
    // The 64-bit BAR at index 3 spans 0x1C and 0x20. The low half of 0x380000000000 is zero,
    // leaving only type bits 0xC, and the high half is 0x3800.
    EXPECT_EQ(nic->Dword(0x1C), 0x0000000Cu);
    EXPECT_EQ(nic->Dword(0x20), 0x3800u);
    // ID 1, then the next pointer 0x48, then the bytes 03 00 from "hex", which begin after the two
    // header bytes and read as 0x0003. The PCI Express capability follows at 0x40 + 8.
    EXPECT_EQ(nic->Dword(0x40), 0x00030001u + (0x48u << 8));
    EXPECT_EQ(nic->CapabilityOffset(sim::kPciCapabilityPciExpress), 0x48);
    port->SetSlotPower(true);
    EXPECT_EQ(sim::FindPciFunction(m, {.bus = 2}), nic);

    // In order: an unknown BAR kind, a mapping error on an I/O BAR, an unknown error name, a size
    // of 24, a BAR without size, a capability too long for the space, one whose 2 bytes are all
    // header with no room for "hex", a number where a boolean belongs, and a bridge given only its
    // primary bus.
    for (
        const char* bad : {
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "bars": [{"kind": "rom", "size": 16}]}]})",
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "bars": [{"kind": "io", "size": 16, "map_error": "EIO"}]}]})",
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "bars": [{"size": 16, "map_error": "EWHAT"}]}]})",
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "bars": [{"size": 24}]}]})",
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "bars": [{"kind": "io"}]}]})",
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "capabilities": [{"id": 1, "length": 300}]}]})",
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "capabilities": [{"id": 1, "length": 2, "hex": "01"}]}]})",
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "pci_express": {"slot": {"powered": 0}}}]})",
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "bridge": {"primary": 1}}]})",
        }) {
        sim::Machine& fresh = sim::Reset();
        EXPECT_THROW(sim::LoadDescription(fresh, bad), std::runtime_error) << bad;
    }
}

// A described BAR's map_error fails its mappings and no other BAR's.
TEST(PciDescription, ABarsMapError) {
    sim::Machine& m = sim::Reset();
    // The two BARs touch: the first ends at 0xF7020000, where the second begins. A fault range one
    // byte too wide would therefore fail the wrong one. The dword at 4 turns memory decoding on.
    sim::LoadDescription(m, R"({"tovi_driver": {"loaded": true},
        "pci": [{"address": "0000:02:00.0", "vendor": "0x1E7C", "device": "0x2410", "dwords": {"0x04": 2},
                 "bars": [{"address": "0xF7000000", "size": "0x20000"},
                          {"index": 3, "address": "0xF7020000", "size": "0x4000", "map_error": "ENXIO"}]}],
        "adapters": [{"address": "0000:02:00.0"}, {"address": "0000:02:00.0", "bar": 3}]})");
    errno = 0;
    EXPECT_EQ(machine::MapPhysical(0xF7020000, 0x4000, true), nullptr);
    EXPECT_EQ(errno, ENXIO);
    void* registers = machine::MapPhysical(0xF7000000, 0x20000, true);
    EXPECT_NE(registers, nullptr) << "the BAR beside it maps";
    // Takes the same length as the mapping did.
    machine::UnmapPhysical(registers, 0x20000);

    const int fd = machine::Open(sim::ToviDriver::kNode, O_RDONLY);
    ASSERT_GE(fd, 0);
    // Starts 0x800 into the failing BAR, so the driver must refuse part of the range as well as
    // the whole.
    Bytes block = sim_test::DriverRequestBlock(25, 40, {{32, 0xF7020800}, {40, 0x100}});
    EXPECT_EQ(machine::Ioctl(fd, 0x801, block.data()), 0);
    EXPECT_NE(Dword(block, 16), 0u) << "the driver's mapping fails too";
    machine::Close(fd);
}

// ---- the memory-mapped configuration area ------------------------------------------

// The area at 0xE0000000 over a PCI Express function at 03:02.1 and a
// conventional one at 00:1f.5.
class PciConfigAreaTest : public testing::Test {
protected:
    // Runs once the members are built, so the area is laid over functions that already exist.
    void SetUp() override { sim::SetPciConfigArea(m_, area_); }

    // The function's 4096 bytes of the area, mapped.
    uint8_t* Map(sim::PciAddress address) {
        // Maps the one function's window and checks it with EXPECT, because a function returning a
        // value cannot use ASSERT. Tests that go on to use the pointer check it again.
        auto* mapped =
            static_cast<uint8_t*>(machine::MapPhysical(area_.AddressOf(address), sim::kConfigAreaFunctionSize, true));
        EXPECT_NE(mapped, nullptr);
        return mapped;
    }

    sim::Machine& m_ = sim::Reset();
    sim::PciConfigArea area_{.base = 0xE0000000};
    std::shared_ptr<sim::PciFunction> express_ = sim::InstallPciFunction(
        m_, {.bus = 3, .device = 2, .function = 1}, 0x1E7C, 0x2410, sim::PciFunction::kExtendedConfigSize);
    std::shared_ptr<sim::PciFunction> spi_ = sim::InstallPciFunction(m_, {.device = 31, .function = 5}, 0x1E7C, 0x7A24);
};

TEST_F(PciConfigAreaTest, AreaAndSysfsAreOneConfigurationSpace) {
    // The address is the base plus the bus shifted by 20, the device by 15, the function by 12 and
    // the offset: 0x300000 + 0x10000 + 0x1000 + 0x10 over 0xE0000000.
    EXPECT_EQ(area_.AddressOf(express_->Address(), 0x10), 0xE0311010u);
    uint8_t* mapped = Map(express_->Address());
    ASSERT_NE(mapped, nullptr);
    express_->SetDword(0x100, 0x11223344);
    EXPECT_EQ(machine::Load32(mapped), 0x24101E7Cu);
    EXPECT_EQ(machine::Load16(mapped + 2), 0x2410u);
    // 0x11223344 is stored as 44 33 22 11, so the byte at 0x101 is 0x33.
    EXPECT_EQ(machine::Load8(mapped + 0x101), 0x33u);
    EXPECT_EQ(machine::Load32(mapped + 0x100), 0x11223344u);

    // Stores of 4, 2 and 1 bytes leave a gap at 0x108 and 0x109. The file read of 9 bytes must
    // show it as zeros, which proves that no store touched more than its own width.
    machine::Store32(mapped + 0x104, 0xCAFEF00D);
    machine::Store16(mapped + 0x10A, 0xBEEF);
    machine::Store8(mapped + 0x10C, 0x5A);
    EXPECT_EQ(ReadConfigFile(express_->Address().ConfigPath(), 0x104, 9),
              (Bytes{0x0D, 0xF0, 0xFE, 0xCA, 0, 0, 0xEF, 0xBE, 0x5A}));
    // Eight bytes in one load: the dword at 0x104 is the upper half and the one at 0x100 the
    // lower.
    EXPECT_EQ(machine::Load64(mapped + 0x100), 0xCAFEF00D'11223344u);
    WriteConfigDword(*express_, 0xFFC, 0x600DF00D);
    EXPECT_EQ(machine::Load32(mapped + 0xFFC), 0x600DF00Du);

    // Recorded as the sysfs file's writes are.
    std::vector<std::pair<int64_t, Bytes>> writes;
    for (const sim::Event& event : m_.GetRecord().OfKind("pci_config_write")) {
        EXPECT_EQ(event.subject, "0000:03:02.1");
        writes.emplace_back(event.value, event.data);
    }
    // Three stores through the area and one file write, each with its offset and its bytes in
    // memory order. The SetDword at 0x100 is missing because direct changes of the model are not
    // recorded.
    EXPECT_EQ(writes, (std::vector<std::pair<int64_t, Bytes>>{{0x104, {0x0D, 0xF0, 0xFE, 0xCA}},
                                                              {0x10A, {0xEF, 0xBE}},
                                                              {0x10C, {0x5A}},
                                                              {0xFFC, {0x0D, 0xF0, 0x0D, 0x60}}}));

    // A script advances once per whole read, whichever way it comes.
    express_->ScriptDword(0x40, {1, 2, 3});
    // A 2-byte load does not reach the last byte of the dword, so it shows the script's first
    // value without using it up. The full load after it still gets 1, and the next two full reads
    // get 2 and 3.
    EXPECT_EQ(machine::Load16(mapped + 0x40), 1u);
    EXPECT_EQ(machine::Load32(mapped + 0x40), 1u);
    EXPECT_EQ(ReadConfigDword(*express_, 0x40), 2u);
    EXPECT_EQ(machine::Load32(mapped + 0x40), 3u);
}

TEST_F(PciConfigAreaTest, WhereNoFunctionAnswersTheAreaReadsAllOnes) {
    // No function is installed at 00:01.0, yet its window can be mapped, since the area covers the
    // address whether or not something answers there.
    uint8_t* absent = Map({.device = 1});
    uint8_t* spi = Map(spi_->Address());
    uint8_t* express = Map(express_->Address());
    ASSERT_TRUE(absent != nullptr && spi != nullptr && express != nullptr);
    spi_->SetDword(0xFC, 0x44332211);
    EXPECT_EQ(machine::Load32(absent), 0xFFFFFFFFu);
    EXPECT_EQ(machine::Load8(absent + 0xFFF), 0xFFu);
    EXPECT_EQ(machine::Load32(spi + 0xFC), 0x44332211u);
    // The load begins at 0xFE: the last two bytes of the space, 33 44, form the low half, and the
    // two beyond it read as ones.
    EXPECT_EQ(machine::Load32(spi + 0xFE), 0xFFFF4433u);  // past its 256 bytes
    EXPECT_EQ(machine::Load32(spi + 0x100), 0xFFFFFFFFu);
    machine::Store32(absent, 0);
    machine::Store32(spi + 0x100, 0);
    // Stores that no function takes leave no event.
    EXPECT_EQ(m_.GetRecord().Count("pci_config_write"), 0u);

    // The mapping outlives the function: it reads all ones while the function is away and shows it
    // again once the same object is put back.
    sim::RemovePciFunction(m_, express_->Address());
    EXPECT_EQ(machine::Load32(express), 0xFFFFFFFFu);
    sim::InstallPciFunction(m_, express_);
    EXPECT_EQ(machine::Load32(express), 0x24101E7Cu);

    // Switched off, nothing answers; taken away, nothing is there to map.
    sim::SetPciConfigArea(m_, {.base = area_.base, .enabled = false});
    EXPECT_EQ(machine::Load32(spi), 0xFFFFFFFFu);
    // Dropped without an event, as the area is off. A disabled area keeps its mappings and reads
    // as ones, while a removed one cannot be mapped at all.
    machine::Store8(spi + 0x40, 1);
    EXPECT_EQ(m_.GetRecord().Count("pci_config_write"), 0u);
    sim::RemovePciConfigArea(m_);
    EXPECT_EQ(sim::FindPciConfigArea(m_), std::nullopt);
    EXPECT_EQ(machine::MapPhysical(area_.base, 4, true), nullptr);
}

TEST_F(PciConfigAreaTest, RegistersBoundToABarFollowWritesThroughTheArea) {
    auto registers = std::make_shared<CountingRegisters>();
    spi_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xFED1F000, .size = 0x1000});
    spi_->BindRegisters(0, registers);
    uint8_t* config = Map(spi_->Address());
    ASSERT_NE(config, nullptr);
    // The base read at 0x10 of 00:1f.5 and through the area at +0xFD010 is one value.
    EXPECT_EQ(area_.AddressOf(spi_->Address(), 0x10), 0xE00FD010u);
    EXPECT_EQ(machine::Load32(config + 0x10), 0xFED1F000u);
    void* old = machine::MapPhysical(0xFED1F000, 0x1000, true);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(machine::Load32(old), 0xFFFFFFFFu);  // decoding off

    // A 2-byte store reaches just the command register and leaves the status half of the dword
    // alone.
    machine::Store16(config + sim::kPciCommandOffset, sim::kPciCommandMemorySpace);
    EXPECT_EQ(machine::Load32(static_cast<uint8_t*>(old) + 0x10), 0xA0000010u);
    // Moves the BAR through the area instead of the file; the effect must be the same, with the
    // old window dead and the new one answering.
    machine::Store32(config + 0x10, 0xFED20000);
    EXPECT_EQ(ReadConfigDword(*spi_, 0x10), 0xFED20000u);
    EXPECT_EQ(machine::Load32(old), 0xFFFFFFFFu);
    void* moved = machine::MapPhysical(0xFED20000, 0x1000, true);
    ASSERT_NE(moved, nullptr);
    machine::Store32(static_cast<uint8_t*>(moved) + 4, 0x80000000);
    // Of the three loads from the register windows only the one with decoding on and the BAR in
    // place reached the block.
    EXPECT_EQ(registers->reads, 1u);
    EXPECT_EQ(registers->writes, (std::vector<CountingRegisters::Access>{{4, 4, 0x80000000}}));
}

// One area and what the host bridge must show for it: a 64-bit register at 0x60, split into two
// dwords.
struct HostBridgeCase {
    sim::PciConfigArea area;
    uint32_t low;   // 0x60
    uint32_t high;  // 0x64
};

TEST(PciConfigArea, HostBridgeShowsTheAreaInItsBaseAddressRegister) {
    // Bit 0 is the enable bit and the bus count field sits at bits 1 and 2, so field 2 gives 4 + 1
    // = 5 and a disabled area has bit 0 clear. Extra register bits are merged in: 0xF8000000 with
    // 0x07FFF000 and 3 gives 0xFFFFF003, and the upper half 0x7F with 0xFFFFFF80 gives all ones.
    const HostBridgeCase cases[] = {
        {{.base = 0xE0000000}, 0xE0000001, 0},
        {{.base = 0xF8000000, .busCountField = 1}, 0xF8000003, 0},
        {{.base = 0xFC000000, .busCountField = 2}, 0xFC000005, 0},
        {{.base = 0xE0000000, .busCountField = 3}, 0xE0000007, 0},
        {{.base = 0x4F'C000'0000, .busCountField = 2}, 0xC0000005, 0x4F},
        {{.base = 0x7F'F800'0000, .busCountField = 1, .registerBits = 0xFFFFFF80'07FFF000}, 0xFFFFF003, 0xFFFFFFFF},
        {{.base = 0xC0000000, .enabled = false}, 0xC0000000, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const sim::PciConfigArea& area = cases[i].area;
        SCOPED_TRACE(i);
        sim::Machine& m = sim::Reset();
        // Shown whether the host bridge comes before the area or after it.
        std::shared_ptr<sim::PciFunction> bridge;
        // Even cases install the bridge before the area, odd ones after it, so both orders are
        // covered by one table.
        if (i % 2 == 0) bridge = sim::InstallPciFunction(m, sim::kHostBridgePciAddress, 0x1E7C, 0x7A00);
        sim::SetPciConfigArea(m, area);
        if (i % 2 == 1) bridge = sim::InstallPciFunction(m, sim::kHostBridgePciAddress, 0x1E7C, 0x7A00);
        EXPECT_EQ(ReadConfigDword(*bridge, 0x60), cases[i].low);
        EXPECT_EQ(ReadConfigDword(*bridge, 0x64), cases[i].high);
        EXPECT_EQ(sim::FindPciConfigArea(m)->busCountField, area.busCountField);

        // The area spans the buses the field gives, the last one included.
        sim::InstallPciFunction(m, {.bus = static_cast<uint8_t>(area.Buses() - 1)}, 0x1E7C, 0x2410);
        // A bus takes 0x100000 bytes, so this is device 0, function 0 of the last bus in the area.
        // The check after it shows that the very next address past the area is not mapped.
        auto* last = static_cast<uint8_t*>(machine::MapPhysical(area.base + area.Length() - 0x100000, 4, true));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(machine::Load32(last), area.enabled ? 0x24101E7Cu : 0xFFFFFFFFu);
        EXPECT_EQ(machine::MapPhysical(area.base + area.Length(), 4, true), nullptr);
    }

    // Locked while shown; writable again once the area is gone.
    sim::Machine& m = sim::Reset();
    auto bridge = sim::InstallPciFunction(m, sim::kHostBridgePciAddress, 0x1E7C, 0x7A00);
    sim::SetPciConfigArea(m, {.base = 0xE0000000});
    // While the area is set, a config write to the register is ignored, so software cannot make it
    // disagree with the area.
    WriteConfigDword(*bridge, 0x60, 0xD0000001);
    EXPECT_EQ(bridge->Dword(0x60), 0xE0000001u);
    sim::RemovePciConfigArea(m);
    WriteConfigDword(*bridge, 0x60, 0xD0000001);
    EXPECT_EQ(bridge->Dword(0x60), 0xD0000001u);

    // A base that is not aligned, a base equal to the limit, which is itself out of range, and a
    // field of 4, which does not fit in two bits.
    for (const sim::PciConfigArea bad :
         {sim::PciConfigArea{.base = 0xE0000800}, sim::PciConfigArea{.base = sim::kConfigAreaBaseLimit},
          sim::PciConfigArea{.base = 0xE0000000, .busCountField = 4}}) {
        EXPECT_THROW(sim::SetPciConfigArea(m, bad), std::invalid_argument);
    }
}

TEST(PciDescription, ConfigAreaOnTheHostBridge) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"pci": [
        {"address": "0000:00:00.0", "vendor": "0x1E7C", "device": "0x7A00", "dwords": {"0x60": 1},
         "config_area": {"base": "0x4FC0000000", "bus_count_field": 2, "register_bits": "0x03FFF000"}},
        {"address": "0000:00:1f.5", "vendor": "0x1E7C", "device": "0x7A24",
         "bars": [{"address": "0xFED1F000", "size": "0x1000"}]}]})");
    const auto area = sim::FindPciConfigArea(m);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->base, 0x4F'C000'0000u);
    EXPECT_TRUE(area->enabled);
    // 0xC0000000 with the register bits 0x03FFF000, field 2 shifted to 4, and the enable bit 1.
    // The value 1 that "dwords" gives for 0x60 does not show, as the area decides what the
    // register holds.
    EXPECT_EQ(Dword(ReadConfigFile("/sys/bus/pci/devices/0000:00:00.0/config", 0x60, 8)), 0xC3FFF005u);
    EXPECT_EQ(Dword(ReadConfigFile("/sys/bus/pci/devices/0000:00:00.0/config", 0x64, 4)), 0x4Fu);
    // 0xFD010 is the window of 00:1f.5 at offset 0x10, so the load must give the BAR address from
    // the second entry.
    void* base = machine::MapPhysical(0x4F'C000'0000 + 0xFD010, 4, true);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(machine::Load32(base), 0xFED1F000u);

    sim::LoadDescription(sim::Reset(), R"({"pci": [{"address": "0000:00:00.0", "vendor": 1, "device": 2,
        "config_area": {"base": "0xE0000000", "bus_count_field": 3, "enabled": false}}]})");
    // The machine was made inside the call above, so it is fetched again through Current(). Field
    // 3 shifted gives 6, and with the area disabled bit 0 stays clear.
    EXPECT_EQ(sim::FindPciConfigArea(sim::Current())->RegisterValue(), 0xE0000006u);

    // In order: an area on a function that is not the host bridge, no base, a base that is not
    // aligned, a base of 2^39, which is too high, a field of 4, and an unknown key.
    for (
        const char* bad : {
            R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2, "config_area": {"base": 0}}]})",
            R"({"pci": [{"address": "0000:00:00.0", "vendor": 1, "device": 2, "config_area": {}}]})",
            R"({"pci": [{"address": "0000:00:00.0", "vendor": 1, "device": 2, "config_area": {"base": "0xE0000800"}}]})",
            R"({"pci": [{"address": "0000:00:00.0", "vendor": 1, "device": 2, "config_area": {"base": "0x8000000000"}}]})",
            R"({"pci": [{"address": "0000:00:00.0", "vendor": 1, "device": 2,
                          "config_area": {"base": 0, "bus_count_field": 4}}]})",
            R"({"pci": [{"address": "0000:00:00.0", "vendor": 1, "device": 2, "config_area": {"base": 0, "size": 1}}]})",
        }) {
        sim::Machine& fresh = sim::Reset();
        EXPECT_THROW(sim::LoadDescription(fresh, bad), std::runtime_error) << bad;
    }
}

}  // namespace
