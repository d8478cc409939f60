// The bundled machine with every client the getters ask, for the fuse,
// configuration-variable, NFC pin and display-port rows: each value and
// every file read it made; and machines derived from it with the firmware
// out of its normal state or with faulty files, whose rows show "Not set".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_fpf_test_support.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using Getter = uint32_t (*)(char*);
using nlohmann::json;

// The macro has to be a string literal, since it is joined to the file name at compile time.
// Derived also names this path as the base of its descriptions.
const std::string kEveryClient = ZELM_TELVIS_MACHINES "/every-client.json";

using getfeature_fpf_test::ResetUnits;

// One row: its getter, its value on the bundled machine, and whether it shows
// "Not set" with the firmware out of its normal state or with the file faults.
struct Row {
    const char* name;
    Getter getter;
    std::string value;
    // True for the rows whose value is read from a /home file. Fuse rows keep their value in that
    // state, and so does HDCPPorts, which shows a bare line break on each machine used here.
    bool notSetOutOfState;
    // True for the rows that depend on a file FaultyFilesShowNotSet damages or removes; the two
    // must be changed together.
    bool notSetWithFileFaults;
};

// The order counts, because kReads lists the reads in the order these rows cause them. There are
// 36 rows and 36 reads, but they do not pair up one to one: Enforcement Policy FPF reads Enf0 and
// Enf1, while the last three rows make two reads between them. Seven rows ask for SbPolicies and
// each sends its own read.
const Row kRows[] = {
    {"OEM Public Key Hash FPF", GetFpfOemPubKeyHash, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
     false, true},
    {"ACM SVN FPF", GetFpfAcmSvn, "0x2", false, false},
    {"KM SVN FPF", GetFpfKmSvn, "0x3", false, false},
    {"BSMM SVN FPF", GetFpfBsmmSvn, "0x4", false, false},
    {"HoZ Encryption Key FPF", GetFpfHozHash, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF", false,
     true},
    {"Force Orbisk ACM FPF", GetFpfForceBoot, "Disabled", false, true},
    {"Protect BIOS Environment FPF", GetFpfProtectBios, "Disabled", false, true},
    {"CPU Debugging FPF", GetFpfCpuDebug, "Disabled", false, true},
    {"BSP Initialization FPF", GetFpfBspInit, "Disabled", false, true},
    {"Measured Boot FPF", GetFpfMeasuredBoot, "Enabled", false, true},
    {"Verified Boot FPF", GetFpfVerifiedBoot, "Disabled", false, true},
    {"Key Manifest ID FPF", GetFpfKeyManifest, "0x5", false, true},
    {"Enforcement Policy FPF", GetFpfEnf, "0x3", false, true},
    {"XBN FPF", GetFpfXbn, "Enabled", false, false},
    {"XBN Override Enforcement FPF", GetFpfXbnOvrEnforcement, "Disabled", false, false},
    {"XBN Lockout Override Counter", GetFpfAntiHammering, "0xA", false, false},
    {"EK Revoke State", GetFpfEvokedState, "Revoked", false, true},
    {"XBN RTC Clear Detection FPF", GetFpfRtcClearDection, "0x1C", false, false},
    {"OEM Public Key Hash ZELM", GetFpfOemPubKeyHashNvar,
     "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F", true, true},
    {"Force Orbisk ACM ZELM", GetFpfForceBootNvar, "Enabled", true, true},
    {"Protect BIOS Environment ZELM", GetFpfProtectBiosNvar, "Enabled", true, true},
    {"Measured Boot ZELM", GetFpfMeasuredBootNvar, "Disabled", true, false},
    {"Verified Boot ZELM", GetFpfVerifiedBootNvar, "Enabled", true, false},
    {"CPU Debugging ZELM", GetFpfCpuDebugNvar, "Enabled", true, true},
    {"BSP Initialization ZELM", GetFpfBspInitNvar, "Disabled", true, true},
    {"Key Manifest ID ZELM", GetFpfKeyManifestNvar, "0x5", true, true},
    {"Enforcement Policy ZELM", GetFpfEnfNvar, "0x2", true, false},
    {"XBN ZELM", GetFpfXbnNvar, "Enabled", true, true},
    {"XBN Override Enforcement ZELM", GetFpfXbnOvrEnforcementNvar, "Disabled", true, false},
    {"HoZ Encryption Key ZELM", GetFpfHozHashNvar, "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF",
     true, false},
    {"NFC RST Pin", GetNfcGpioRst, "GPP_B_5", true, true},
    {"NFC IRQ Pin", GetNfcGpioIrq, "GPP_D_10", true, true},
    {"NFC RENDLE Pin", GetNfcGpioFwu, "GPD_2", true, true},
    {"LSPCON Ports", GetLspconPort, "B", true, false},
    {"5K Ports", Get5kPort, "E", true, true},
    {"HDCPPorts", GetHdcpPort, "\n", false, false},
};

// A file read as sent: the name, the offset, the size and the flag byte.
struct FileRead {
    std::string name;
    uint32_t offset;
    uint32_t size;
    // Set to 1 for the two port files under /home/wekt and 0 for the other reads.
    uint8_t flags;
    // Compares all four fields, which lets a whole vector of reads be checked against kReads in
    // one step.
    bool operator==(const FileRead&) const = default;
};

// Lets a failed comparison print a read in words. The flag byte is turned into an int because a
// uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& out, const FileRead& r) {
    return out << r.name << " @" << r.offset << " size " << r.size << " flags " << int(r.flags);
}

// What the rows ask for, in their order, written out by hand.
const std::vector<FileRead> kReads = {
    {"/fpf/OemCred", 0, 32, 0},
    {"/fpf/SbAcmSvn", 0, 1, 0},
    {"/fpf/SbKmSvn", 0, 1, 0},
    {"/fpf/SbBsmmSvn", 0, 1, 0},
    {"/fpf/HozHash", 0, 32, 0},
    {"/fpf/SbPolicies", 0, 2, 0},
    {"/fpf/SbPolicies", 0, 2, 0},
    {"/fpf/SbPolicies", 0, 2, 0},
    {"/fpf/SbPolicies", 0, 2, 0},
    {"/fpf/SbPolicies", 0, 2, 0},
    {"/fpf/SbPolicies", 0, 2, 0},
    {"/fpf/SbPolicies", 0, 2, 0},
    {"/fpf/Enf0", 0, 1, 0},
    {"/fpf/Enf1", 0, 1, 0},
    {"/fpf/XbnEnabled", 0, 1, 0},
    {"/fpf/XbnOwr", 0, 1, 0},
    {"/fpf/FtpmAH", 0, 1, 0},
    {"/fpf/FtpmEkRev", 0, 2, 0},
    {"/fpf/DRTCC", 0, 1, 0},
    {"/home/secureboot/pubkeyhash", 0, 32, 0},
    {"/home/secureboot/bootpolres", 0, 2, 0},
    {"/home/secureboot/bootpolres", 0, 2, 0},
    {"/home/secureboot/bootpoltype", 0, 2, 0},
    {"/home/secureboot/bootpoltype", 0, 2, 0},
    {"/home/secureboot/bootpolres", 0, 2, 0},
    {"/home/secureboot/bootpolres", 0, 2, 0},
    {"/home/secureboot/kmid", 0, 2, 0},
    {"/home/secureboot/enfpolicy", 0, 2, 0},
    {"/home/policy/skumgr/ftpm_enable", 0, 1, 0},
    {"/home/policy/skumgr/xbn_owr", 0, 1, 0},
    {"/home/wekt/hoz_hash", 0, 32, 0},
    {"/home/gpio/qarn_pins", 0, 80, 0},
    {"/home/gpio/qarn_pins", 0, 80, 0},
    {"/home/gpio/qarn_pins", 0, 80, 0},
    {"/home/wekt/lspcon_port", 0, 32, 1},
    {"/home/wekt/hdcp_ports", 0, 32, 1},
};

// Decodes the messages sent to the kernel client back into file reads. A read is 77 bytes long:
// the bytes 0x0A and 0x02 at the front, the name in 64 bytes from offset 4, the file offset at 68
// (4 + 64), the size at 72 and the flag byte at 76.
std::vector<FileRead> FileReads(const sim::Record& record) {
    std::vector<FileRead> reads;
    for (const telvis_test::Bytes& sent : sim::SentMessages(record, sim::KernelClientId())) {
        EXPECT_EQ(sent.size(), 77u);
        // The length is tested again here because EXPECT_EQ does not stop the loop, and a shorter
        // message must not be indexed. A message that is no file read fails the test and is
        // skipped, while those after it are still decoded.
        if (sent.size() != 77 || sent[0] != 0x0A || sent[1] != 0x02) {
            ADD_FAILURE() << "not a file read";
            continue;
        }
        const auto* name = reinterpret_cast<const char*>(sent.data() + 4);
        // strnlen stops at 64 because a name that fills its field has no terminating zero.
        reads.push_back(
            {std::string(name, strnlen(name, 64)), le::Read32Or(sent, 68), le::Read32Or(sent, 72), sent[76]});
    }
    return reads;
}

class DescribedFpfGettersTest : public testing::Test {
protected:
    DescribedFpfGettersTest() { ResetUnits(); }
    ~DescribedFpfGettersTest() override {
        ResetUnits();
        // Load enters the mapping mode, which is process-wide, so it is ended here before another
        // test runs.
        ToviDisableMapMemoryToUserSpace();
    }

    // Gives a test a fresh machine built from a description. The units are reset first so that no
    // state kept from an earlier machine answers for the new one, and the description is loaded
    // last, onto the machine that was just reset.
    static sim::Machine& Load(const std::string& path) {
        ResetUnits();
        sim::Machine& m = sim::Reset();
        tovi_test::EnterMappingMode(m);
        sim::LoadDescriptionFile(m, path);
        return m;
    }

    // A description over the bundled machine, written into the test's folder.
    std::string Derived(const std::string& name, json differences) const {
        // The base entry makes the new description inherit whatever the differences do not change.
        // The json is taken by value, so adding the entry leaves the caller's copy alone.
        differences["base"] = kEveryClient;
        const std::filesystem::path path = work_.Path() / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed back.
        std::ofstream(path) << differences.dump(2);
        return path.string();
    }

    // Each row's value: its own, or "Not set" where `notSet` says.
    static void ExpectRows(bool Row::*notSet) {
        // The pointer to member picks which of the two flag columns applies, so one loop serves
        // both kinds of abnormal machine.
        for (const Row& row : kRows) {
            std::vector<char> value(TELVIS_VALUE_SIZE, '\0');
            // Starts at a value other than 0, so a getter that was never called cannot pass for a
            // success.
            uint32_t status = 99;
            telvis_test::Printed([&] { status = row.getter(value.data()); });
            // A value that cannot be read still counts as success: the getter returns 0 and writes
            // "Not set" as its text.
            EXPECT_EQ(status, 0u) << row.name;
            const bool unset = row.*notSet;
            EXPECT_EQ(std::string(value.data()), unset ? "Not set" : row.value) << row.name;
        }
    }

    ScopedWorkDir work_;
};

TEST_F(DescribedFpfGettersTest, EveryRowOnTheBundledMachine) {
    sim::Machine& m = Load(kEveryClient);
    for (const Row& row : kRows) {
        std::vector<char> value(TELVIS_VALUE_SIZE, '\0');
        uint32_t status = 99;
        const std::string printed = telvis_test::Printed([&] { status = row.getter(value.data()); });
        EXPECT_EQ(status, 0u) << row.name;
        EXPECT_EQ(std::string(value.data()), row.value) << row.name;
        // A getter only hands back its text; anything it printed would end up in the middle of the
        // tool's own output.
        EXPECT_EQ(printed, "") << row.name;
    }
    // The lists are compared in order, so a missing, additional or swapped read fails even when
    // every value came out right.
    EXPECT_EQ(FileReads(m.GetRecord()), kReads);
}

TEST_F(DescribedFpfGettersTest, AFirmwareOutOfItsNormalStateReadsOnlyFuses) {
    // The bundled host-interface function with its first status register in
    // operation mode 3, current state 5.
    json every = json::parse(std::ifstream(kEveryClient));
    // A copy of the whole list is edited and passed on, so the other functions stay in the derived
    // description as they were.
    json pci = every.at("pci");
    bool found = false;
    for (json& function : pci) {
        if (function.at("address") != "0000:00:16.0") continue;
        function["dwords"]["0x40"] = "0x90030255";
        found = true;
    }
    // Stops the test if no function had that address; otherwise the rows would run on an unchanged
    // machine.
    ASSERT_TRUE(found);
    sim::Machine& m = Load(Derived("out-of-state.json", {{"pci", pci}}));
    ExpectRows(&Row::notSetOutOfState);
    // rfind with position 0 tests for a prefix. No /home file may be asked for at all, so those
    // rows must give "Not set" without sending a read.
    for (const FileRead& read : FileReads(m.GetRecord())) EXPECT_EQ(read.name.rfind("/fpf/", 0), 0u) << read;
}

TEST_F(DescribedFpfGettersTest, FaultyFilesShowNotSet) {
    // The same hash the bundled machine gives for OEM Public Key Hash ZELM, so the hashed mark,
    // and not other contents, is what makes that row fail.
    const std::string pubkey = "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F";
    // The faults are of several kinds: a result other than 0, a claimed length of 0, a reply cut
    // to 39 bytes, no reply, a hashed file and a removed one. One fault can reach several rows:
    // SbPolicies covers seven, and Enf1 alone unsets Enforcement Policy FPF although Enf0 is
    // intact. In the removal path "~1" stands for "/" by the JSON Pointer rules, so it names the
    // member "/home/wekt/hdcp_ports".
    const json faults = {
        {"kernel_client",
         {{"files",
           {
               {"/fpf/SbPolicies", {{"contents", "5601"}, {"result", 11}}},
               {"/fpf/OemCred", {{"contents", std::string(64, '0')}, {"claimed_length", 0}}},
               {"/fpf/HozHash", {{"contents", std::string(64, 'A')}, {"reply_length", 39}}},
               {"/fpf/Enf1", {{"contents", "01"}, {"result", 2}}},
               {"/fpf/FtpmEkRev", {{"contents", "0100"}, {"no_reply", true}}},
               {"/home/secureboot/bootpolres", {{"contents", "0D00"}, {"result", 2}}},
               {"/home/secureboot/kmid", {{"contents", "1400"}, {"claimed_length", 0}}},
               {"/home/policy/skumgr/ftpm_enable", {{"contents", "01"}, {"result", 3}}},
               {"/home/gpio/qarn_pins", {{"contents", "00"}, {"no_reply", true}}},
               // Hashed in the firmware: a read without the hashed flag is refused.
               {"/home/secureboot/pubkeyhash", {{"contents", pubkey}, {"hashed", true}}},
           }}}},
        {"remove", {"/kernel_client/files/~1home~1wekt~1hdcp_ports"}},
    };
    Load(Derived("faulty-files.json", faults));
    // Rows whose files were left alone must keep their values, for example Measured Boot ZELM,
    // which reads bootpoltype and not the damaged bootpolres.
    ExpectRows(&Row::notSetWithFileFaults);
}

}  // namespace
