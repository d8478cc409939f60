/*
 * Tests the simulated PCI functions from both ends: a test sets up a function through its own
 * methods, then opens, reads or writes its sysfs file through the machine:: calls and compares
 * what comes back. ReadConfigFile carries most of these reads, and its step argument decides how a
 * request is split, which matters for scripted dwords. The fixture and the description test start
 * from sim::Reset(), so functions, the uid and injected faults are set anew for each. The last
 * test builds its functions from a JSON description instead of calls.
 */
#include "simulator/sim_pci.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kHostInterfaceConfig[] = "/sys/bus/pci/devices/0000:00:16.0/config";

// `length` bytes at `offset` of a config file, with reads of at most `step`
// bytes; empty when the file cannot be opened.
Bytes ReadConfigFile(const std::string& path, off_t offset, size_t length, size_t step = 4096) {
    // Each call opens the file afresh, so the uid in force at the call decides how much this read
    // may see.
    const int fd = machine::Open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    Bytes bytes;
    while (bytes.size() < length) {
        // Seeking to the count gathered so far lets a short read resume where it stopped; with a
        // limit of 3, eight bytes arrive as 3, 3 and 2.
        EXPECT_EQ(machine::Seek(fd, offset + static_cast<off_t>(bytes.size()), SEEK_SET),
                  offset + static_cast<off_t>(bytes.size()));
        std::array<uint8_t, 4096> chunk{};
        const ssize_t got = machine::Read(fd, chunk.data(), std::min(step, length - bytes.size()));
        // End of file and a read error both end the loop quietly, so callers judge the outcome by
        // the size returned.
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    machine::Close(fd);
    return bytes;
}

// Takes the four bytes in host order, which matches the little-endian file on a little-endian
// host. The caller must make sure that at + 4 bytes are present.
uint32_t Dword(const Bytes& bytes, size_t at = 0) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST(PciAddress, TextPathAndParsing) {
    const sim::PciAddress address{.segment = 0x10, .bus = 0xA2, .device = 0x1F, .function = 7};
    EXPECT_EQ(address.Text(), "0010:a2:1f.7");
    EXPECT_EQ(address.ConfigPath(), "/sys/bus/pci/devices/0010:a2:1f.7/config");
    EXPECT_EQ(sim::PciAddress::FromText("0010:A2:1F.7"), address);
    EXPECT_EQ(sim::kHostInterfacePciAddress.ConfigPath(), kHostInterfaceConfig);
    // Besides the incomplete texts, these break one rule each: device 0x20 is 32, one past the
    // highest; function 8 is one past 7; then a wrong separator, a digit that is not hex and a
    // trailing space.
    for (const char* bad : {"", "0000:00:16", "0000:00:20.0", "0000:00:16.8", "0000-00:16.0", "000g:00:16.0",
                            "0000:00:16.0 "}) {
        EXPECT_EQ(sim::PciAddress::FromText(bad), std::nullopt) << bad;
    }
}

// Gives each test a reset machine with the host-interface function installed. The order of the
// members matters: m_ is initialised first because installing hi_ needs it.
class PciFunctionTest : public testing::Test {
protected:
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::PciFunction> hi_ = sim::InstallHostInterfaceFunction(m_, 0xABCD);
};

TEST_F(PciFunctionTest, ConfigFileShowsTheSpaceAndEndsAtItsSize) {
    EXPECT_EQ(hi_->VendorId(), 0x1E7C);
    EXPECT_EQ(hi_->DeviceId(), 0xABCD);
    EXPECT_EQ(sim::FindPciFunction(m_, sim::kHostInterfacePciAddress), hi_);
    EXPECT_EQ(sim::FindPciFunction(m_, {.device = 23}), nullptr);
    hi_->SetDword(0x40, 0x90000255);
    hi_->SetByte(0xFF, 0xEE);

    const Bytes whole = ReadConfigFile(kHostInterfaceConfig, 0, 300);
    ASSERT_EQ(whole.size(), 256u);  // nothing past the end
    // The vendor fills the low half and the device the high half: 0xABCD << 16 | 0x1E7C.
    EXPECT_EQ(Dword(whole), 0xABCD1E7Cu);
    EXPECT_EQ(Dword(whole, 0x40), 0x90000255u);
    EXPECT_EQ(whole[0xFF], 0xEE);

    auto extended = sim::InstallPciFunction(m_, {.bus = 3}, 0x1234, 0x5678, sim::PciFunction::kExtendedConfigSize);
    // 0xFFC is the last dword of the extended space, as 0xFFC + 4 = 4096.
    extended->SetDword(0xFFC, 0xCAFEF00D);
    EXPECT_EQ(Dword(ReadConfigFile(extended->Address().ConfigPath(), 0xFFC, 4)), 0xCAFEF00Du);
    EXPECT_THROW(sim::PciFunction({}, 1, 2, 512), std::invalid_argument);
}

TEST_F(PciFunctionTest, ScriptAdvancesOncePerReadOfTheWholeDword) {
    hi_->ScriptDword(0x48, {0x70280000, 0x70500000, 0x70640000});
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0x70280000u);
    // Split into 1-byte reads, the second read still sees one value whole.
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4, 1)), 0x70500000u);
    // A read of the whole space advances it once; the last value repeats.
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0, 256), 0x48), 0x70640000u);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0x70640000u);
    // A read that stops short of the dword's last byte does not advance it.
    EXPECT_EQ(ReadConfigFile(kHostInterfaceConfig, 0x40, 10).size(), 10u);
    // Four reads reached byte 0x4B: the single one, the split one, the whole space and the repeat.
    // The ten bytes from 0x40 ended at 0x49 and do not count.
    EXPECT_EQ(hi_->DwordReads(0x48), 4u);
    EXPECT_EQ(hi_->Dword(0x48), 0u);  // the stored value is left alone

    hi_->SetDword(0x60, 5);
    hi_->SetDwordReader(0x60, [](uint32_t stored) { return stored * 2; });
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x60, 4)), 10u);
    hi_->ClearDwordBehaviour(0x60);
    // Without its script the dword shows the stored value again, which is still 0.
    hi_->ScriptDword(0x48, {});
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x60, 4)), 5u);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0u);
}

TEST_F(PciFunctionTest, UnprivilegedReadersSeeTheHeaderOnly) {
    hi_->SetDword(0x40, 0x12345678);
    m_.SetUid(1000);
    EXPECT_EQ(ReadConfigFile(kHostInterfaceConfig, 0, 256).size(), 64u);
    // 0x40 is 64, the first offset past what this reader sees, so the read ends at once with no
    // bytes.
    EXPECT_TRUE(ReadConfigFile(kHostInterfaceConfig, 0x40, 4).empty());
    EXPECT_EQ(machine::Open(kHostInterfaceConfig, O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);

    m_.SetUid(0);
    const int fd = machine::Open(kHostInterfaceConfig, O_RDWR);
    ASSERT_GE(fd, 0);
    const uint8_t bytes[] = {0xAA, 0xBB};
    ASSERT_EQ(machine::Seek(fd, 0x41, SEEK_SET), 0x41);
    EXPECT_EQ(machine::Write(fd, bytes, 2), 2);
    machine::Close(fd);
    // The stored bytes from 0x40 were 78 56 34 12; writing AA BB at 0x41 replaces the middle two,
    // giving 78 AA BB 12.
    EXPECT_EQ(hi_->Dword(0x40), 0x12BBAA78u);
    const auto writes = m_.GetRecord().OfKind("pci_config_write");
    // The SetDword call above leaves no event; only the write through the file does.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].subject, "0000:00:16.0");
    EXPECT_EQ(writes[0].value, 0x41);
    EXPECT_EQ(writes[0].data, (Bytes{0xAA, 0xBB}));
}

TEST_F(PciFunctionTest, InjectedFaults) {
    hi_->FailOpen(EACCES);
    EXPECT_EQ(machine::Open(kHostInterfaceConfig, O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    // The open fault has to be lifted first, since the read fault can only show on a descriptor
    // that opened.
    hi_->FailOpen(0);
    hi_->FailRead(EIO);
    const int fd = machine::Open(kHostInterfaceConfig, O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t byte = 0;
    EXPECT_EQ(machine::Read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(machine::Write(fd, &byte, 1), -1);  // opened for reading
    EXPECT_EQ(errno, EBADF);
    machine::Close(fd);
    hi_->FailRead(0);
    hi_->LimitRead(3);
    EXPECT_EQ(ReadConfigFile(kHostInterfaceConfig, 0, 8).size(), 8u);  // in reads of 3
}

TEST(PciDescription, FunctionsWithBytesDwordsAndFaults) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"pci": [
        {"address": "0000:00:16.0", "vendor": "0x1E7C", "device": "0x51E0",
         "hex": "0102", "at": "0x10",
         "dwords": {"0x40": "0x90000255", "0x48": ["0x70280000", "0x70640000"]}},
        {"address": "0000:02:00.1", "vendor": 1, "device": 2, "config_size": 4096, "read_error": "EIO"}]})");
    auto hi = sim::FindPciFunction(m, sim::kHostInterfacePciAddress);
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->DeviceId(), 0x51E0);
    // The bytes of "hex" are stored from the offset in "at", so 01 and 02 land at 0x10 and 0x11.
    EXPECT_EQ(hi->Config()[0x10], 1);
    EXPECT_EQ(hi->Config()[0x11], 2);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x40, 4)), 0x90000255u);
    // A list under "dwords" acts as a script, one value per read, where a single value reads the
    // same each time.
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0x70280000u);
    EXPECT_EQ(Dword(ReadConfigFile(kHostInterfaceConfig, 0x48, 4)), 0x70640000u);
    auto other = sim::FindPciFunction(m, {.bus = 2, .function = 1});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ConfigSize(), 4096u);
    // The injected EIO fails the first read, so the helper returns nothing.
    EXPECT_TRUE(ReadConfigFile(other->Address().ConfigPath(), 0, 4).empty());

    // Rejected in turn: a "pci" that is no list, a missing address, a missing vendor, a size other
    // than 256 or 4096, a misaligned dword, a dword and then a byte just past the space, an
    // unknown key, and an address used twice.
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
        // A reset for each case keeps a function left by an earlier one from causing the throw.
        sim::Machine& fresh = sim::Reset();
        EXPECT_THROW(sim::LoadDescription(fresh, bad), std::runtime_error) << bad;
    }
}

}  // namespace
