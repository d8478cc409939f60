/*
 * Runs the getters against a simulated machine whose kernel client serves files from a map. A test
 * stores bytes under a path, calls a getter and compares the status, the text and, where it
 * matters, the printed error lines. Missing files, injected reply faults and an abnormal firmware
 * status provoke the "Not set" results. The fixture resets the units around each test so that no
 * case sees another's state.
 */
#include "telvis/getfeature_fpf.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/display.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_fpf_test_support.h"
#include "telvis/getfeature_test_support.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"

namespace {

using getfeature_test::Getter;
using getfeature_test::Outcome;
using getfeature_test::RunOn;
using telvis_test::Bytes;
using telvis_test::HasErrorLine;
using telvis_test::kFwStatusRegisters;

using getfeature_fpf_test::ResetUnits;

// The text expected for Ascending32. A lost leading zero, as in "A" for 0x0A, would shorten it.
const std::string kDigits00To1F = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";

// Bytes 0 to 31, no two alike, so a dropped or swapped byte changes the printed hash.
Bytes Ascending32() {
    Bytes bytes(32);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

// Gives each test a fresh machine with an empty-handed start: a test adds just the files it needs,
// and a getter whose file was not added should answer "Not set".
class FpfGettersTest : public testing::Test {
protected:
    FpfGettersTest() {
        ResetUnits();
        // The registers of a firmware in its normal state, which the configuration reads depend
        // on; one test installs other values over these.
        sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, kFwStatusRegisters);
    }
    ~FpfGettersTest() override { ResetUnits(); }

    // Every path leaves no handle open.
    Outcome Run(Getter getter) {
        Outcome out = RunOn(getter);
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and
        // cannot be used in a function that yields an Outcome.
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        return out;
    }
    // Replaces earlier contents under the same path, so a test can change a file between two
    // getter calls without building the machine again.
    void File(const std::string& name, Bytes contents) { kernel_->GetInfo().files[name] = std::move(contents); }
    void Drop(const std::string& name) { kernel_->GetInfo().files.erase(name); }
    // The requests pile up over the whole test, so an index or a count covers the earlier getter
    // calls too.
    const std::vector<Bytes>& Sent() const { return kernel_->Requests(); }

    // `what` labels the failure, which is needed where one line checks many rows in a loop.
    void ExpectValue(Getter getter, const std::string& value, const std::string& what) {
        const Outcome out = Run(getter);
        EXPECT_EQ(out.status, 0u) << what;
        EXPECT_EQ(out.value, value) << what;
    }

    // These are initialised in the order declared, which matters: the device is installed on the
    // machine and the client on the device. They exist before the constructor's body runs, so it
    // can use `m_`.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<sim::KernelClient> kernel_ = sim::InstallKernelClient(*device_);
};

// ---- the fuse column -----------------------------------------------------------------------

struct Row {
    // Used only in failure messages; nothing is looked up by it.
    const char* name;
    Getter getter;
};

// PolicyWordRows pairs these rows with its expected texts by index, so a row added or moved here
// needs the same change in both of its arrays.
constexpr Row kPolicyRows[] = {
    {"Force Orbisk ACM FPF", GetFpfForceBoot},  {"Protect BIOS Environment FPF", GetFpfProtectBios},
    {"CPU Debugging FPF", GetFpfCpuDebug},      {"BSP Initialization FPF", GetFpfBspInit},
    {"Measured Boot FPF", GetFpfMeasuredBoot},  {"Verified Boot FPF", GetFpfVerifiedBoot},
    {"Key Manifest ID FPF", GetFpfKeyManifest},
};

TEST_F(FpfGettersTest, PolicyWordRows) {
    // The word 0x0046 has bits 1, 2 and 6 set. The two disabling bits are set and the enabling
    // ones clear, so the six switches read "Disabled" and the key manifest is 1.
    File("/fpf/SbPolicies", {0x46, 0x00});
    const char* const of0046[] = {"Disabled", "Disabled", "Disabled", "Disabled", "Disabled", "Disabled", "0x1"};
    // Every bit flipped: bits 0, 3, 4, 5 set, 1 and 2 clear, key manifest 0xF.
    const char* const of03F9[] = {"Enabled", "Enabled", "Enabled", "Enabled", "Enabled", "Enabled", "0xF"};
    for (size_t i = 0; i < std::size(kPolicyRows); ++i)
        ExpectValue(kPolicyRows[i].getter, of0046[i], kPolicyRows[i].name);
    // The word 0x03F9. Its key manifest 0xF needs bits 8 and 9 from the second byte, so a getter
    // that read just one byte would show 0x3.
    File("/fpf/SbPolicies", {0xF9, 0x03});
    for (size_t i = 0; i < std::size(kPolicyRows); ++i)
        ExpectValue(kPolicyRows[i].getter, of03F9[i], kPolicyRows[i].name);

    // The file is still there, so "Not set" can come only from the failing reply. The printed text
    // must stay empty because fuse reads are silent.
    kernel_->InjectFault(0x0A, 0x02, {.result = 11});
    for (const Row& row : kPolicyRows) {
        const Outcome out = Run(row.getter);
        EXPECT_EQ(out.status, 0u) << row.name;
        EXPECT_EQ(out.value, "Not set") << row.name;
        EXPECT_EQ(out.printed, "") << row.name;
    }
}

TEST_F(FpfGettersTest, FuseFileRows) {
    File("/fpf/OemCred", Ascending32());
    File("/fpf/HozHash", Ascending32());
    File("/fpf/SbAcmSvn", {0x2C});
    // Less than 0x10, to show that the number is printed without a leading zero.
    File("/fpf/SbKmSvn", {0x03});
    File("/fpf/SbBsmmSvn", {0x00});
    File("/fpf/FtpmAH", {0xFF});
    File("/fpf/DRTCC", {0x1A});
    File("/fpf/XbnEnabled", {0x03});
    // Non-zero, but with bit 0 clear, and expected as "Disabled"; the 0x03 of the file before it
    // is expected as "Enabled". Together they show that bit 0 decides.
    File("/fpf/XbnOwr", {0x02});
    File("/fpf/FtpmEkRev", {0x01, 0x00});
    // Both halves of the enforcement policy set: 1 + 2 gives the expected "0x3".
    File("/fpf/Enf0", {1});
    File("/fpf/Enf1", {1});
    const struct {
        Row row;
        const char* value;
    } cases[] = {
        {{"OEM Public Key Hash FPF", GetFpfOemPubKeyHash}, kDigits00To1F.c_str()},
        {{"HoZ Encryption Key FPF", GetFpfHozHash}, kDigits00To1F.c_str()},
        {{"ACM SVN FPF", GetFpfAcmSvn}, "0x2C"},
        {{"KM SVN FPF", GetFpfKmSvn}, "0x3"},
        {{"BSMM SVN FPF", GetFpfBsmmSvn}, "0x0"},
        {{"XBN Lockout Override Counter", GetFpfAntiHammering}, "0xFF"},
        {{"XBN RTC Clear Detection FPF", GetFpfRtcClearDection}, "0x1A"},
        {{"XBN FPF", GetFpfXbn}, "Enabled"},
        {{"XBN Override Enforcement FPF", GetFpfXbnOvrEnforcement}, "Disabled"},
        {{"EK Revoke State", GetFpfEvokedState}, "Revoked"},
        {{"Enforcement Policy FPF", GetFpfEnf}, "0x3"},
    };
    for (const auto& c : cases) {
        const Outcome out = Run(c.row.getter);
        EXPECT_EQ(out.status, 0u) << c.row.name;
        EXPECT_EQ(out.value, c.value) << c.row.name;
        EXPECT_EQ(out.printed, "") << c.row.name;
    }
    // As a whole word this would be 0x0100 and not zero; the expected text shows that the second
    // byte does not count as a revocation.
    File("/fpf/FtpmEkRev", {0x00, 0x01});
    ExpectValue(GetFpfEvokedState, "Not Revoked", "revoke 0");

    // A fuse reply claiming no data, or cut before its data ends.
    for (const sim::KernelReplyFault& fault : {sim::KernelReplyFault{.count = 0}, sim::KernelReplyFault{.length = 8}}) {
        // The files stay in place, so each "Not set" below is due to the damaged reply.
        kernel_->InjectFault(0x0A, 0x02, fault);
        for (const auto& c : cases) ExpectValue(c.row.getter, "Not set", c.row.name);
    }
    kernel_->ClearFaults();
    // Called directly, since Run supplies a buffer of its own and cannot pass null.
    for (const auto& c : cases) EXPECT_EQ(c.row.getter(nullptr), 3u) << c.row.name;
    for (const Row& row : kPolicyRows) EXPECT_EQ(row.getter(nullptr), 3u) << row.name;
}

TEST_F(FpfGettersTest, EnforcementPolicyNeedsBothFiles) {
    // Written out: 0A 02 00 00, "/fpf/Enf1" padded to 64 bytes, offset 0, one byte, flags 0.
    Bytes enf1 = {0x0A, 0x02, 0x00, 0x00, '/', 'f', 'p', 'f', '/', 'E', 'n', 'f', '1'};
    // 4 header bytes, 64 for the name and 4 for the zero offset make 72. The five bytes added next
    // are the length and the flags.
    enf1.resize(72, 0);
    enf1.insert(enf1.end(), {0x01, 0x00, 0x00, 0x00, 0x00});
    Bytes enf0 = enf1;
    // The name starts at byte 4 and "/fpf/Enf" takes 8 characters, so byte 12 is the digit that
    // tells the two files apart.
    enf0[12] = '0';

    File("/fpf/Enf1", {1});
    ExpectValue(GetFpfEnf, "Not set", "Enf0 missing");
    // Enf1 is asked for although Enf0 has already failed, so both requests are expected, Enf0
    // first.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{enf0, enf1}));
    File("/fpf/Enf0", {1});
    Drop("/fpf/Enf1");
    ExpectValue(GetFpfEnf, "Not set", "Enf1 missing");
    // Two requests from the first call and two from this one; the last, at index 3, is again for
    // Enf1.
    EXPECT_EQ(Sent().size(), 4u);
    EXPECT_EQ(Sent()[3], enf1);
    // Different values in the two files show which is which: were they swapped, the result would
    // be 0x1.
    File("/fpf/Enf0", {0});
    File("/fpf/Enf1", {1});
    ExpectValue(GetFpfEnf, "0x2", "Enf1 alone");
}

// ---- the configuration column ------------------------------------------------------------

constexpr char kBootPolicyResource[] = "/home/secureboot/bootpolres";
constexpr char kBootPolicyType[] = "/home/secureboot/bootpoltype";

TEST_F(FpfGettersTest, EachConfigurationBitFromItsFile) {
    struct Case {
        Row row;
        const char* file;
        unsigned bit;
        const char* whenSet;
        const char* whenClear;
    };
    const Case cases[] = {
        {{"Force Orbisk ACM ZELM", GetFpfForceBootNvar}, kBootPolicyResource, 0, "Enabled", "Disabled"},
        {{"Protect BIOS Environment ZELM", GetFpfProtectBiosNvar}, kBootPolicyResource, 3, "Enabled", "Disabled"},
        {{"CPU Debugging ZELM", GetFpfCpuDebugNvar}, kBootPolicyResource, 1, "Disabled", "Enabled"},
        {{"BSP Initialization ZELM", GetFpfBspInitNvar}, kBootPolicyResource, 2, "Disabled", "Enabled"},
        {{"Measured Boot ZELM", GetFpfMeasuredBootNvar}, kBootPolicyType, 0, "Enabled", "Disabled"},
        {{"Verified Boot ZELM", GetFpfVerifiedBootNvar}, kBootPolicyType, 1, "Enabled", "Disabled"},
    };
    for (const Case& c : cases) {
        // Just the tested bit is set here, and further down every other bit of both bytes is. For
        // bit 3 the first bytes are 0x08 and 0xF7, so a getter looking at a wrong bit fails both
        // checks.
        File(c.file, {static_cast<uint8_t>(1u << c.bit), 0x00});
        ExpectValue(c.row.getter, c.whenSet, std::string(c.row.name) + " set");
        // The complement is taken on a 32-bit value; the cast keeps its low byte, 0xF7 for bit 3.
        File(c.file, {static_cast<uint8_t>(~(1u << c.bit)), 0xFF});
        ExpectValue(c.row.getter, c.whenClear, std::string(c.row.name) + " clear");
    }

    // 0x3C sets exactly bits 2 to 5 and gives 0xF. 0xC3 sets the others and must give 0, also with
    // a second byte of 0xFF.
    const struct {
        Bytes bytes;
        const char* value;
    } manifests[] = {{{0x3C, 0x00}, "0xF"}, {{0x04, 0x00}, "0x1"}, {{0xC3, 0xFF}, "0x0"}};
    for (const auto& m : manifests) {
        File("/home/secureboot/kmid", m.bytes);
        ExpectValue(GetFpfKeyManifestNvar, m.value, "key manifest");
    }
    // 0xFE & 3 is 2, and 0xFC has both policy bits clear: the upper six bits must not reach the
    // text.
    const struct {
        Bytes bytes;
        const char* value;
    } policies[] = {{{0xFE, 0x00}, "0x2"}, {{0x03, 0x00}, "0x3"}, {{0xFC, 0xFF}, "0x0"}};
    for (const auto& p : policies) {
        File("/home/secureboot/enfpolicy", p.bytes);
        ExpectValue(GetFpfEnfNvar, p.value, "enforcement policy");
    }

    File("/home/secureboot/pubkeyhash", Ascending32());
    ExpectValue(GetFpfOemPubKeyHashNvar, kDigits00To1F, "OEM Public Key Hash ZELM");
    File("/home/wekt/hoz_hash", Ascending32());
    ExpectValue(GetFpfHozHashNvar, kDigits00To1F, "HoZ Encryption Key ZELM");

    // These two go through the decoded record and not the raw bytes, so a one-byte file is enough.
    const struct {
        Row row;
        const char* file;
    } switches[] = {
        {{"XBN ZELM", GetFpfXbnNvar}, "/home/policy/skumgr/ftpm_enable"},
        {{"XBN Override Enforcement ZELM", GetFpfXbnOvrEnforcementNvar}, "/home/policy/skumgr/xbn_owr"},
    };
    for (const auto& s : switches) {
        File(s.file, {0x01});
        ExpectValue(s.row.getter, "Enabled", s.row.name);
        File(s.file, {0x00});
        ExpectValue(s.row.getter, "Disabled", s.row.name);
    }
}

// Shared by two tests that treat the rows alike, so their order does not matter, unlike that of
// kPolicyRows.
constexpr Row kConfigurationRows[] = {
    {"OEM Public Key Hash ZELM", GetFpfOemPubKeyHashNvar},
    {"Force Orbisk ACM ZELM", GetFpfForceBootNvar},
    {"Protect BIOS Environment ZELM", GetFpfProtectBiosNvar},
    {"Measured Boot ZELM", GetFpfMeasuredBootNvar},
    {"Verified Boot ZELM", GetFpfVerifiedBootNvar},
    {"CPU Debugging ZELM", GetFpfCpuDebugNvar},
    {"BSP Initialization ZELM", GetFpfBspInitNvar},
    {"Key Manifest ID ZELM", GetFpfKeyManifestNvar},
    {"Enforcement Policy ZELM", GetFpfEnfNvar},
    {"XBN ZELM", GetFpfXbnNvar},
    {"XBN Override Enforcement ZELM", GetFpfXbnOvrEnforcementNvar},
    {"HoZ Encryption Key ZELM", GetFpfHozHashNvar},
};

TEST_F(FpfGettersTest, ConfigurationRowsWithoutTheirFilesAreNotSet) {
    // No file has been added, so each read fails. The printed text is left unchecked in this loop
    // because the rows differ in it.
    for (const Row& row : kConfigurationRows) {
        const Outcome out = Run(row.getter);
        EXPECT_EQ(out.status, 0u) << row.name;
        EXPECT_EQ(out.value, "Not set") << row.name;
    }
    // Only the XBN row prints the read's failure; the override row reads silently.
    EXPECT_TRUE(HasErrorLine(Run(GetFpfXbnNvar).printed, 57));
    EXPECT_EQ(Run(GetFpfXbnOvrEnforcementNvar).printed, "");
    for (const Row& row : kConfigurationRows) EXPECT_EQ(row.getter(nullptr), 3u) << row.name;
}

TEST_F(FpfGettersTest, AFirmwareOutOfItsNormalStateLeavesOnlyTheFuseColumn) {
    // The files exist with readable contents, so a "Not set" in their rows must come from the
    // firmware status and not from a missing file.
    File("/fpf/SbPolicies", {0x46, 0x00});
    File(kBootPolicyResource, {0x01, 0x00});
    File("/home/policy/skumgr/ftpm_enable", {0x01});
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, {0x00030005, 0, 0, 0, 0, 0});
    for (const Row& row : kConfigurationRows) ExpectValue(row.getter, "Not set", row.name);
    ExpectValue(GetFpfKeyManifest, "0x1", "the fuse column reads no status register");
    // Byte 5 is the second character of the path after the four header bytes: 'f' in "/fpf/..."
    // and 'h' in "/home/...".
    for (const Bytes& request : Sent()) EXPECT_EQ(request[4 + 1], 'f') << "only fuse files are asked for";
}

// ---- pins and ports -------------------------------------------------------------------------

Bytes GpioRecord(uint32_t function, uint32_t group, uint32_t pin) {
    // A 20-byte record with function, group and pin at bytes 0, 4 and 8. Only the low byte of each
    // is written, so arguments must stay below 256.
    Bytes record(20, 0);
    record[0] = static_cast<uint8_t>(function);
    record[4] = static_cast<uint8_t>(group);
    record[8] = static_cast<uint8_t>(pin);
    return record;
}

TEST_F(FpfGettersTest, TheThreeNfcPinsInOneProcess) {
    // The records are out of order and begin with function 5, which none of the three rows uses,
    // so a decoder picking by position would fail.
    Bytes pins;
    for (const Bytes& record : {GpioRecord(5, 0, 0), GpioRecord(1, 1, 5), GpioRecord(0, 2, 23), GpioRecord(8, 9, 11)}) {
        pins.insert(pins.end(), record.begin(), record.end());
    }
    File("/home/gpio/qarn_pins", pins);
    for (int round = 0; round < 2; ++round) {  // the pin names are built anew each time
        // Function 0 has group 2 and pin 23, which reads as "GPP_C_23"; function 1 with group 1
        // and pin 5 gives "GPP_B_5".
        ExpectValue(GetNfcGpioRst, "GPP_C_23", "reset pin");
        ExpectValue(GetNfcGpioIrq, "GPP_B_5", "interrupt pin");
        ExpectValue(GetNfcGpioFwu, "GPD_11", "update pin");
    }
    Drop("/home/gpio/qarn_pins");
    for (const Getter getter : {GetNfcGpioRst, GetNfcGpioIrq, GetNfcGpioFwu}) {
        const Outcome out = Run(getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, "Not set");
        EXPECT_EQ(out.printed, "");
        EXPECT_EQ(getter(nullptr), 3u);
    }
}

TEST_F(FpfGettersTest, PortLetters) {
    // The firmware keeps only their hashes: a read without the hashed flag would be refused.
    kernel_->GetInfo().fileBehaviour["/home/wekt/lspcon_port"].hashed = true;
    kernel_->GetInfo().fileBehaviour["/home/wekt/hdcp_ports"].hashed = true;
    const struct {
        uint8_t first;
        const char* letter;
    } cases[] = {{0x06, "B"}, {0x01, "A"}, {0x10, "E"}, {0x20, "None"}, {0x04, "C"}, {0x08, "D"}, {0x00, "None"}};
    for (const auto& c : cases) {
        // The other 31 bytes have bit 0 set, so a getter reading one of them would answer "A"
        // where most cases expect something else.
        Bytes value(32, 0xFF);
        value[0] = c.first;
        File("/home/wekt/lspcon_port", value);
        File("/home/wekt/hdcp_ports", value);
        ExpectValue(GetLspconPort, c.letter, "LSPCON Ports");
        ExpectValue(Get5kPort, c.letter, "5K Ports");
    }
    // A shorter setting lands in Raw (2 to 4 bytes) or again in Text (1 byte, 5 to 16 bytes).
    for (const Bytes& value : {Bytes{0x06, 0x00}, Bytes{0x06, 0x00, 0x00, 0x00}, Bytes{0x06}, Bytes(5, 0x06)}) {
        File("/home/wekt/lspcon_port", value);
        ExpectValue(GetLspconPort, "B", std::to_string(value.size()) + " bytes");
    }

    Drop("/home/wekt/hdcp_ports");
    // The hashed flag is kept apart from the contents, so it is removed as well to leave the path
    // with no entry at all.
    kernel_->GetInfo().fileBehaviour.erase("/home/wekt/hdcp_ports");
    const Outcome out = Run(Get5kPort);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "Not set");
    EXPECT_EQ(out.printed, "");

    ExpectValue(GetHdcpPort, "\n", "HDCPPorts");
    for (const Getter getter : {GetLspconPort, Get5kPort, GetHdcpPort}) {
        uint32_t status = 0;
        // Printed returns the captured output, so the getter's status has to leave the lambda
        // through a reference.
        const std::string printed = telvis_test::Printed([&] { status = getter(nullptr); });
        EXPECT_EQ(status, 3u);
        EXPECT_TRUE(HasErrorLine(printed, 3)) << printed;
    }
}

}  // namespace
