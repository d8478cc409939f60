// Description sections for the information tool's machines, read back
// through the models they build.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "machine/machine.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_test_support.h"
#include "simulator/smbios/sim_smbios.h"

namespace {

using sim_test::Bytes;
using sim_test::Connection;
using sim_test::FileRead;
using sim_test::U16;
using sim_test::U32;
using sim_test::U32s;

// Builds one request as the four bytes 1, 1, 0, 0 followed by 32-bit words: the command, the byte
// count of what follows, and the interface index if given. The count has to match the tail, so it
// is 4 with an index and 0 without one.
Bytes ManagementRequest(uint32_t command, std::optional<uint32_t> interface = std::nullopt) {
    Bytes bytes = {1, 1, 0, 0};
    const Bytes rest = interface ? U32s({command, 4, *interface}) : U32s({command, 0});
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

TEST(InfoDescription, ManagementClient) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"management_client": {
      "max_length": 1024, "link_up": false, "provisioning_state": 2, "provisioning_mode": "0x3",
      "privacy_level": 2, "uuid": "00112233-4455-6677-8899-AABBCCDDEEFF",
      "interfaces": [{"ipv4": "10.0.0.1", "mac": "01:02:03:04:05:06", "ipv6_status": "disabled"},
                     {"status": 1, "ipv6": ["fe80::1", "2001:db8::7"]}],
      "faults": {"PRIVACY_LEVEL": {"status": 9}}}})");
    // The connection is opened after the description is loaded, because the client it addresses
    // exists on the fresh machine only from then on.
    Connection c(sim::ManagementClientId());
    EXPECT_EQ(U32(*c.Ask(ManagementRequest(sim::ManagementClient::kGetLinkStatus)), 36), 0u);
    EXPECT_EQ(U32(*c.Ask(ManagementRequest(sim::ManagementClient::kGetProvisioningState)), 16), 2u);
    EXPECT_EQ(U32(*c.Ask(ManagementRequest(sim::ManagementClient::kGetProvisioningMode)), 16), 3u);
    const Bytes wired = *c.Ask(ManagementRequest(sim::ManagementClient::kGetInterfaceSettings, 0));
    EXPECT_EQ(U32(wired, 20), 0x0A000001u);
    EXPECT_EQ(Bytes(wired.begin() + 30, wired.begin() + 36), (Bytes{1, 2, 3, 4, 5, 6}));
    // Interface 1 is described with status 1, and the reply carries it in the status word at
    // offset 12, the same word the fault check below reads.
    EXPECT_EQ(U32(*c.Ask(ManagementRequest(sim::ManagementClient::kGetInterfaceSettings, 1)), 12), 1u);
    // The disabled status belongs to the IPv6 request of interface 0 alone; its IPv4 settings
    // above are still answered in full.
    EXPECT_EQ(U32(*c.Ask(ManagementRequest(sim::ManagementClient::kGetIpv6Settings, 0)), 12),
              sim::ManagementClient::kStatusIpv6Disabled);
    const Bytes ipv6 = *c.Ask(ManagementRequest(sim::ManagementClient::kGetIpv6Settings, 1));
    // The address count is at 154 and the address slots start at 158, 54 bytes apart, so the
    // second address is at 158 + 54 = 212. The string comparison also needs a terminating zero
    // inside the slot.
    EXPECT_EQ(U32(ipv6, 154), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(ipv6.data() + 158 + 54), "2001:db8::7");
    const Bytes uuid = *c.Ask(ManagementRequest(sim::ManagementClient::kGetSystemUuid));
    const sim::ClientId expected = *sim::ClientIdFromText("00112233-4455-6677-8899-AABBCCDDEEFF");
    // Comparing up to the end of the reply pins its length too: nothing may follow the UUID that
    // starts at offset 16.
    EXPECT_EQ(Bytes(uuid.begin() + 16, uuid.end()), Bytes(expected.begin(), expected.end()));
    const Bytes privacy = *c.Ask(ManagementRequest(sim::ManagementClient::kGetPrivacyLevel));
    // The injected status replaces only the status word. The described level is still at offset
    // 16, so a reader that ignores the status would see a plausible 2.
    EXPECT_EQ(U32(privacy, 12), 9u);
    EXPECT_EQ(U32(privacy, 16), 2u);
}

// Describes one table twice, as JSON and through the SmbiosImage builder, and expects the same
// bytes in memory for each way of locating it. A structure added to one side has to be added to
// the other at the same position.
TEST(InfoDescription, SmbiosImageWhereEachLocatorFindsIt) {
    const std::string structures = R"("structures": [
      {"kind": "bios_information", "vendor": "Maker", "version": "V1.20", "date": "01/02/2026"},
      {"kind": "maker_extension", "version": "16.1.30.2307"},
      {"kind": "group", "item_type": 219},
      {"kind": "status_records", "type": 219, "records": [{"name": "MEI1", "registers": [1, 2, 3, 4, 5, "0x6"]}]},
      {"kind": "structure", "type": 200, "hex": "0102", "strings": ["x"]},
      {"kind": "end"}])";
    sim::SmbiosImage image;
    // The JSON group gives no name, so matching "$YRO" here pins the loader's default. The version
    // text "16.1.30.2307" likewise has to become four numbers, and the register "0x6" the number
    // 6.
    image.BiosInformation("Maker", "V1.20", "01/02/2026")
        .MakerExtension({16, 1, 30, 2307})
        .Group("$YRO", 219)
        .StatusRecords(219, {{.name = "MEI1", .registers = {1, 2, 3, 4, 5, 6}}})
        .Add(200, {1, 2}, {"x"})
        .End();
    // Each placement is a JSON fragment that ends in a comma, since the table address is appended
    // right after it. A null systab marks the case in which no systab file is checked.
    const struct {
        const char* placement;
        uint64_t entryPoint;
        const char* systab;
    } cases[] = {
        {R"("locator": "scan", "entry_point": "0xF1000",)", 0xF1000, nullptr},
        {R"("locator": "sysfs_systab", "entry_point": "0x7F9E0000",)", 0x7F9E0000, sim::kSmbiosSysfsSystab},
        {R"("locator": "proc_systab", "entry_point": "0x7F9E0000",)", 0x7F9E0000, sim::kSmbiosProcSystab},
    };
    for (const auto& c : cases) {
        sim::Machine& m = sim::Reset();
        sim::LoadDescription(m, std::string(R"({"smbios": {)") + c.placement + R"( "table_address": "0x7F8E0123", )" +
                                    structures + "}}");
        const auto entry = m.Memory(c.entryPoint, sim::kSmbiosEntryPointLength);
        // Memory() returns an empty span unless one region covers the whole range, so the test
        // must stop here before it reads through the pointer.
        ASSERT_FALSE(entry.empty()) << c.placement;
        EXPECT_EQ(std::memcmp(entry.data(), "_SM_", 4), 0);
        // The entry point holds the table's address at 0x18 and the number of structures at 0x1C;
        // both have to agree with the table compared below.
        EXPECT_EQ(U32(Bytes(entry.begin(), entry.end()), 0x18), 0x7F8E0123u);
        EXPECT_EQ(U16(Bytes(entry.begin(), entry.end()), 0x1C), image.StructureCount());
        const auto table = m.Memory(0x7F8E0123, image.Table().size());
        EXPECT_EQ(Bytes(table.begin(), table.end()), image.Table()) << c.placement;
        // FindFile returns null for a missing path and also for a node that is not a FileNode, so
        // this checks the kind of node as well as its presence.
        EXPECT_NE(m.FindFile("/dev/mem"), nullptr);
        if (c.systab != nullptr) {
            ASSERT_NE(m.FindFile(c.systab), nullptr) << c.placement;
            // The address is written in lower-case hex although the description gives it in upper
            // case, and the newline in the search text makes sure no further digits follow.
            EXPECT_NE(m.FindFile(c.systab)->Content().find("SMBIOS=0x7f9e0000\n"), std::string::npos);
        }
    }
}

TEST(InfoDescription, FwStatusFunction) {
    // Dword 0 has the device in its upper half and the vendor in its lower half: 0x7E701E7C and
    // 0x7E7010EC share device 0x7E70 and differ only in vendor. A hidden function is still found,
    // but its reads give all ones.
    const struct {
        const char* kind;
        uint32_t vendorDword;
        uint32_t fwsts1;
        uint32_t fwsts6;
    } cases[] = {
        {"present", 0x7E701E7Cu, 1, 0x66},
        {"other_vendor", 0x7E7010ECu, 1, 0x66},
        {"hidden", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        sim::Machine& m = sim::Reset();
        sim::LoadDescription(
            m, std::string(R"({"fw_status": {"kind": ")") + c.kind + R"(", "registers": [1, 2, 3, 4, 5, "0x66"]}})");
        auto function = sim::FindPciFunction(m, sim::kHostInterfacePciAddress);
        ASSERT_NE(function, nullptr) << c.kind;
        EXPECT_EQ(function->ReadDword(0), c.vendorDword) << c.kind;
        EXPECT_EQ(function->ReadDword(sim::kFwsts1Offset), c.fwsts1) << c.kind;
        // Index 5 is the sixth status register, the one described as "0x66"; checking the first
        // and the last shows that the list keeps its order.
        EXPECT_EQ(function->ReadDword(sim::kFwstsOffsets[5]), c.fwsts6) << c.kind;
    }
    // Unlike a hidden function, an absent one is not in the model at all, so the lookup itself
    // gives null.
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"fw_status": {"kind": "absent"}})");
    EXPECT_EQ(sim::FindPciFunction(m, sim::kHostInterfacePciAddress), nullptr);
}

// Reads each described value back through a raw request. Replies repeat the group and set the top
// bit of the command, so command 0x13 is answered as 0x93; the fourth byte is the result.
TEST(InfoDescription, KernelClientInformation) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"kernel_client": {
      "tool_version": "1.11.2.1000", "internal_build": 4711, "rules": {"43": "aabb"}, "slots": {"2": "0x12345678"},
      "self_test": {"valid": 1, "state": 3}, "clink": 1, "files": {"/fpf/OemKeyHash": "010203"},
      "faults": [{"group": "0xF0", "command": "0x13", "result": 7}]}})");
    Connection c(sim::KernelClientId());
    const Bytes tool = *c.Ask({0xFF, 0x02, 0, 0});
    ASSERT_EQ(tool.size(), 28u);
    // Of the version 1.11.2.1000, the second part is at 22 and the fourth at 26, in the last two
    // bytes of the 28-byte reply.
    EXPECT_EQ(U16(tool, 22), 11);
    EXPECT_EQ(U16(tool, 26), 1000);
    // The fault sets result 7 but leaves the payload in place: build 4711 is 0x1267, sent low byte
    // first as 67 12 00 00.
    EXPECT_EQ(*c.Ask({0xF0, 0x13, 0, 0}), (Bytes{0xF0, 0x93, 0, 7, 0x67, 0x12, 0, 0}));
    // The rule number comes back as four bytes, then one length byte, 2, and the rule's two bytes.
    EXPECT_EQ(*c.Ask({0x03, 0x02, 0, 0, 43, 0, 0, 0}), (Bytes{0x03, 0x82, 0, 0, 43, 0, 0, 0, 2, 0xAA, 0xBB}));
    EXPECT_EQ(*c.Ask({0xFF, 0x15, 0, 0, 2}), (Bytes{0xFF, 0x95, 0, 0, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(U32(*c.Ask({0x07, 0x01, 0, 0}), 12), 3u);
    EXPECT_EQ(*c.Ask({0x00, 0x11, 0, 0}), (Bytes{0x00, 0x91, 0, 0, 1, 0, 0, 0}));
    // Reading 2 bytes from offset 1 of 01 02 03 gives 02 03, preceded by the number of bytes read
    // as a 32-bit word.
    EXPECT_EQ(*c.Ask(FileRead("/fpf/OemKeyHash", 1, 2)), (Bytes{0x0A, 0x82, 0, 0, 2, 0, 0, 0, 2, 3}));
}

TEST(InfoDescription, UpdateClientInformation) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"update_client": {
      "feature_state": "0x11", "feature_capability": "0x22", "bios_boot_state": 2, "info_flags": "0x31",
      "security_version": 7, "ifr_recovery": 1, "faults": {"GET_FEATURE_CAPABILITY": {"status": 5}}}})");
    Connection c(sim::UpdateClientId());
    // The first reply word is the request's plus one, 10 to 11 and 12 to 13, and the second is the
    // status. In the faulted reply the status is 5 while the capability 0x22 is still delivered.
    EXPECT_EQ(*c.Ask(U32s({10})), U32s({11, 0, 0x11}));
    EXPECT_EQ(*c.Ask(U32s({12})), U32s({13, 5, 0x22}));
    const Bytes info = *c.Ask(U32s({8}));
    EXPECT_EQ(U32(info, 24), 2u);
    EXPECT_EQ(U32(info, 28), 0x31u);
    const Bytes security = *c.Ask(U32s({30, 0, 0}));
    EXPECT_EQ(U32(security, 92), 7u);
    // Offset 142 is not a multiple of four, so this field is unaligned in the reply and has to be
    // read bytewise or copied out.
    EXPECT_EQ(U32(security, 142), 1u);
}

TEST(InfoDescription, RefusesMalformedSections) {
    // Several entries sit just past a limit: 256 for an item type, group or slot, 65536 for the
    // announced length, 0x100000000 for an address, and a seventh register. Others use an unknown
    // key, the wrong JSON type, or a client or PCI function that another section already
    // describes.
    const char* bad[] = {
        R"({"management_client": {"link": 1}})",
        R"({"management_client": {"uuid": "not-a-uuid"}})",
        R"({"management_client": {"interfaces": [{}, {}, {}]}})",
        R"({"management_client": {"interfaces": [{"ipv4": "10.0.0.256"}]}})",
        R"({"management_client": {"interfaces": [{"mac": "01:02:03"}]}})",
        R"({"management_client": {"interfaces": [{"ipv6": "fe80::1"}]}})",
        R"({"management_client": {"faults": {"UNKNOWN": {}}}})",
        R"({"management_client": {"faults": {"LINK_STATUS": {"type": 1}}}})",
        R"({"host_interface": {"clients": [{"id": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C"}]},
            "management_client": {}})",
        R"({"smbios": {"locator": "efi"}})",
        R"({"smbios": {"entry_point": "0xE0000"}})",
        R"({"smbios": {"entry_point": "0xFFFF0"}})",
        R"({"smbios": {"entry_point": "0x100000000", "locator": "sysfs_systab"}})",
        R"({"smbios": {"table_address": "0x100000000"}})",
        R"({"smbios": {"announced_length": 65536}})",
        R"({"smbios": {"table_address": "0xEFFF0", "structures": [{"kind": "raw", "hex": "00000000000000000000000000000000000000"}]}})",
        R"({"smbios": {"structures": {}}})",
        R"({"smbios": {"structures": [{"type": 0}]}})",
        R"({"smbios": {"structures": [{"kind": "bios_information", "formatted_length": 8}]}})",
        R"({"smbios": {"structures": [{"kind": "bios_information", "vendor": 1}]}})",
        R"({"smbios": {"structures": [{"kind": "maker_extension", "version": "1.2"}]}})",
        R"({"smbios": {"structures": [{"kind": "group", "item_type": 256}]}})",
        R"({"smbios": {"structures": [{"kind": "status_records"}]}})",
        R"({"smbios": {"structures": [{"kind": "status_records", "type": 219, "records": [{"registers": [1,2,3,4,5,6,7]}]}]}})",
        R"({"smbios": {"structures": [{"kind": "end", "type": 127}]}})",
        R"({"smbios": {"structures": [{"kind": "structure", "type": 1, "strings": [1]}]}})",
        R"({"smbios": {"structures": [{"kind": "raw", "hex": "0"}]}})",
        R"({"fw_status": {"kind": "missing"}})",
        R"({"fw_status": {"registers": [1, 2, 3, 4, 5, 6, 7]}})",
        R"({"fw_status": {"device": "0x10000"}})",
        R"({"pci": [{"address": "0000:00:16.0", "vendor": 1, "device": 2}], "fw_status": {}})",
        R"({"kernel_client": {"tool_version": "1.2.3"}})",
        R"({"kernel_client": {"rules": {"x": "aa"}}})",
        R"({"kernel_client": {"rules": {"1": 5}}})",
        R"({"kernel_client": {"slots": {"256": 1}}})",
        R"({"kernel_client": {"self_test": {"valid": 1, "ok": 1}}})",
        R"({"kernel_client": {"files": {"/f": "xyz"}}})",
        R"({"kernel_client": {"faults": [{"group": 1}]}})",
        R"({"kernel_client": {"faults": [{"group": 256, "command": 1}]}})",
        R"({"kernel_client": {"faults": [{"group": 1, "command": 1, "status": 1}]}})",
        R"({"update_client": {"feature": 1}})",
        R"({"update_client": {"security_version": -1}})",
        R"({"update_client": {"faults": {"GET_INFO": {"result": 1}}}})",
    };
    // Each text gets a fresh machine, so whatever a refused section left behind cannot make the
    // next one fail. Only std::runtime_error or a type derived from it passes; the text is printed
    // to identify the failing entry.
    for (const char* text : bad) {
        sim::Machine& m = sim::Reset();
        EXPECT_THROW(sim::LoadDescription(m, text), std::runtime_error) << text;
    }
}

}  // namespace
