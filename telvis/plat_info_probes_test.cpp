// The platform predicates, the wireless search and the one-question probes
// of the firmware, and the rule that a reply too short for a field fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/product_ids.h"
#include "common/test_workdir.h"
#include "common/vendor_ids.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/pci_mmio_utils.h"
#include "telvis/plat_info.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using sim::ManagementClient;
using sim::UpdateClient;
using telvis_test::Bytes;
using telvis_test::HasErrorLine;
using telvis_test::Printed;

using Predicate = UINT32 (*)(int*);

// The cached words as the start-up would leave them.
void SetWords(UINT32 capability, UINT32 featureState, UINT32 platformType, UINT32 init = 1) {
    // The words are stored in byte arrays, so they go in little-endian through a checked write. A
    // failed ASSERT leaves only this helper: gPlatInfoInit keeps its old value and the calling
    // test runs on. ASSERT also needs the helper to return void.
    ASSERT_TRUE(le::Write32(gSkuBits, 0, capability));
    ASSERT_TRUE(le::Write32(gFeatEnableBits, 0, featureState));
    ASSERT_TRUE(le::Write32(gFwuPlatformTypeMsg.platformType, 0, platformType));
    gPlatInfoInit = init;
}

// The words, the display state and the OS state are globals that outlive a test, so the fixture
// resets them on both ends. The members are initialised before the constructor body, so the
// simulated machine is already fresh when the resets run.
class PlatformTest : public testing::Test {
protected:
    PlatformTest() {
        display_testing::ResetState();
        plat_info_testing::ResetState();
        tovi_test::ResetOsState();
        // Set after all three resets, so none of them can overwrite it.
        Global_DriverlessMode = TRUE;
    }
    ~PlatformTest() override {
        plat_info_testing::ResetState();
        display_testing::ResetState();
        tovi_test::ResetOsState();
    }

    // Installing again at an address that is already taken replaces the function there. The tests
    // rely on this to change an id or vendor without removing anything first.
    std::shared_ptr<sim::PciFunction> Function(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor,
                                               uint16_t id) {
        return sim::InstallPciFunction(m_, {.bus = bus, .device = device, .function = function}, vendor, id);
    }

    // The host bridge, whose register gives the bus scan its length.
    void HostBridge() {
        sim::InstallPciFunction(m_, sim::kHostBridgePciAddress, CORVA_PCI_VENDOR_ID,
                                product_ids::HOST_BRIDGE_DEVICE_IDS[0]);
    }

    ScopedWorkDir work_;
    // A reference only: the machine belongs to the simulator and is renewed by the next fixture's
    // call of sim::Reset, not destroyed with this one.
    sim::Machine& m_ = sim::Reset();
};

// Output without the colour reset the console appends.
bool Prints(const std::string& output, const std::string& line) {
    // The second half allows at most one "Found". With one, find and rfind give the same position;
    // with none, both give npos and are equal too, which is the case for the "No Corva Wireless
    // device was found" line with its small f.
    return output.starts_with(line) && output.find("Found") == output.rfind("Found");
}

// ---- predicates over the cached words -----------------------------------------------

enum class Word { kCapability, kFeatureState, kPlatformType };

// The two other words become 0, so a predicate that reads the wrong word answers 0 where the set
// bit should have given 1.
void SetWord(Word word, UINT32 value) {
    SetWords(word == Word::kCapability ? value : 0, word == Word::kFeatureState ? value : 0,
             word == Word::kPlatformType ? value : 0);
}

// One predicate that depends on a single bit of one cached word. Bits count from 0, and the mask
// is built as 1u << bit, unsigned because bit 31 is in use.
struct SingleBit {
    const char* name;
    Predicate call;
    Word word;
    unsigned bit;
};

const SingleBit kSingleBits[] = {
    {"IsBrx", IsBrx, Word::kCapability, 2},
    {"IsBrxFeatureStateEnable", IsBrxFeatureStateEnable, Word::kFeatureState, 2},
    {"IsOrbiskor", IsOrbiskor, Word::kCapability, 28},
    {"IsXbn", IsXbn, Word::kCapability, 29},
    {"IsZoq", IsZoq, Word::kFeatureState, 10},
    {"IsNfc", IsNfc, Word::kFeatureState, 31},
    {"IsTirplx", IsTirplx, Word::kFeatureState, 4},
    {"IsPlatLp", IsPlatLp, Word::kCapability, 9},
    {"IsPlatH", IsPlatH, Word::kCapability, 8},
    {"IsYelq", IsYelq, Word::kCapability, 6},
    {"IsIpv6En", IsIpv6En, Word::kCapability, 17},
    {"IsDesktop", IsDesktop, Word::kPlatformType, 1},
    {"IsMobile", IsMobile, Word::kPlatformType, 0},
    {"IsServer", IsServer, Word::kPlatformType, 2},
    {"IsWorkStation", IsWorkStation, Word::kPlatformType, 3},
};

// The predicates of more than one bit; kSingleBits holds the others.
const std::pair<const char*, Predicate> kBitPatterns[] = {
    {"IsSmbSku", IsSmbSku},
    {"IsStdMngSku", IsStdMngSku},
    {"IsBrxSku", IsBrxSku},
};

// The 7 is neither of the two valid answers, so a predicate that never writes its output is caught
// by the caller's comparison. EXPECT does not stop the function, so the value comes back even when
// the status is wrong.
int Ask(Predicate call, UINT32 expectedStatus = 0) {
    int out = 7;
    EXPECT_EQ(call(&out), expectedStatus);
    return out;
}

TEST_F(PlatformTest, CachedWordPredicates) {
    struct Case {
        const char* name;
        Predicate call;
        UINT32 capability;
        int answer;
    };
    // The answers turn on the low four bits. 0x0C (bits 2 and 3) is the Smb pattern, but 0x0D adds
    // bit 0 and becomes Brx, so bit 0 outranks bit 3. 0x05 shows that Brx does not need bit 3, and
    // 0x06 (bits 1 and 2) is StdMng. The last row sets every bit except 0, 2 and 3.
    const Case cases[] = {
        {"IsSmbSku", IsSmbSku, 0x0D, 0},       {"IsBrxSku", IsBrxSku, 0x0D, 1},
        {"IsStdMngSku", IsStdMngSku, 0x0D, 0}, {"IsSmbSku", IsSmbSku, 0x0C, 1},
        {"IsBrxSku", IsBrxSku, 0x0C, 0},       {"IsStdMngSku", IsStdMngSku, 0x0C, 0},
        {"IsStdMngSku", IsStdMngSku, 0x06, 1}, {"IsSmbSku", IsSmbSku, 0x06, 0},
        {"IsBrxSku", IsBrxSku, 0x06, 0},       {"IsBrxSku", IsBrxSku, 0x05, 1},
        {"IsSmbSku", IsSmbSku, 0xFFFFFFF2, 0},  // bit 2 clear
    };
    for (const Case& c : cases) {
        // The other two words are all ones here, so an answer that wrongly took them into account
        // would have every bit to trip over.
        SetWords(c.capability, 0xFFFFFFFF, 0xFFFFFFFF);
        EXPECT_EQ(Ask(c.call), c.answer) << c.name << " capability " << c.capability;
    }
    // Each single bit answers for itself, and only for itself.
    for (const SingleBit& c : kSingleBits) {
        // For bit 2 the word is first 0x00000004 and then 0xFFFFFFFB. The first value shows that
        // the bit is enough, the second that none of the other 31 can stand in for it.
        SetWord(c.word, 1u << c.bit);
        EXPECT_EQ(Ask(c.call), 1) << c.name;
        SetWord(c.word, ~(1u << c.bit));
        EXPECT_EQ(Ask(c.call), 0) << c.name;
    }
}

TEST_F(PlatformTest, PredicatesBeforeTheCachesAreFilled) {
    std::vector<std::pair<const char*, Predicate>> all(std::begin(kBitPatterns), std::end(kBitPatterns));
    for (const SingleBit& c : kSingleBits) all.emplace_back(c.name, c.call);
    // Three patterns and fifteen single bits. A predicate added to either table has to raise this
    // number.
    EXPECT_EQ(all.size(), 18u);
    for (const auto& [name, call] : all) {
        // Status 61 comes with the output cleared to 0, not left at 7. The null check comes before
        // the check of the start-up mark, so a null pointer gives 3 even now.
        EXPECT_EQ(Ask(call, 61), 0) << name;
        EXPECT_EQ(call(nullptr), 3u) << name;
    }
    int out = 7;
    // The two calls differ in what they do to the output on 61: this one leaves the 7 alone, while
    // GetChipsetType clears it to 0.
    EXPECT_EQ(IsLiveHwSupportedPlatform(&out), 61u);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(GetChipsetType(&out), 61u);
    EXPECT_EQ(out, 0);

    // Filled words without the start-up's mark still answer 61.
    SetWords(0x0C, 0, 0, 0);
    // The output is worked out from the words whatever the mark says, so it can be 1 beside a
    // status of 61. A caller has to look at the status before using the answer.
    EXPECT_EQ(Ask(IsSmbSku, 61), 1);
    EXPECT_EQ(IsLiveHwSupportedPlatform(&out), 61u);
}

TEST_F(PlatformTest, PlatformTypeFieldsAndFixedAnswers) {
    // The type word carries two four-bit fields: bits 23:20 hold the chipset and bits 19:16 the
    // processor. 0x00A50000 therefore gives 0xA and 5.
    SetWords(0x04, 0, 0x00A50000);
    int out = 0;
    EXPECT_EQ(GetChipsetType(&out), 0u);
    EXPECT_EQ(out, 0xA);
    EXPECT_EQ(GetCpuType(&out), 0u);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(Ask(IsLiveHwSupportedPlatform), 1);
    // Bits 0 and 1 without bit 2, and the live answer turns to 0. IsCorvaLanEnable still gives 1
    // with the other two words at zero.
    SetWords(0x03, 0, 0);
    EXPECT_EQ(Ask(IsLiveHwSupportedPlatform), 0);
    EXPECT_EQ(Ask(IsCorvaLanEnable), 1);
    for (Predicate call : {GetChipsetType, GetCpuType, IsLiveHwSupportedPlatform, IsCorvaLanEnable}) {
        EXPECT_EQ(call(nullptr), 3u);
    }
}

// ---- PCI and processor ------------------------------------------------------------------

TEST_F(PlatformTest, CpuSignature) {
    // Leaf 0 reports in EAX the highest basic leaf. With 0 there, leaf 1 may not be asked, so
    // GetCpuId returns 1 although a signature is stored. Once the maximum is 0x20, the signature
    // in EAX of leaf 1 is the result.
    m_.SetCpuid(0, 0, {0, 0, 0, 0});
    m_.SetCpuid(1, 0, {0x000A06A4, 0, 0, 0});
    EXPECT_EQ(GetCpuId(), 1u);
    m_.SetCpuid(0, 0, {0x20, 0, 0, 0});
    EXPECT_EQ(GetCpuId(), 0x000A06A4u);
}

TEST_F(PlatformTest, LpcBridgePredicates) {
    struct Case {
        uint16_t id;
        int hedt, oneSocket;
    };
    // Both predicates compare the device id of function 0:31:0, and no id satisfies both. 0x1F80
    // satisfies neither, yet GetSubVqtType still reports it, since it hands back the id without
    // judging it.
    const Case cases[] = {
        {product_ids::WQM_HEDT_LPC_ID, 1, 0},
        {product_ids::WQM_1SWS_LPC_ID_0, 0, 1},
        {product_ids::WQM_1SWS_LPC_ID_1, 0, 1},
        {0x1F80, 0, 0},
    };
    for (const Case& c : cases) {
        Function(0, 31, 0, CORVA_PCI_VENDOR_ID, c.id);
        EXPECT_EQ(Ask(IsHEDTPlatform), c.hedt) << c.id;
        EXPECT_EQ(Ask(Is1SWSPlatform), c.oneSocket) << c.id;
        UINT32 type = 0;
        EXPECT_EQ(GetSubVqtType(&type), 0u);
        EXPECT_EQ(type, c.id);
    }
    // A failing read is the answer, with `out` cleared.
    sim::RemovePciFunction(m_, {.bus = 0, .device = 31, .function = 0});
    int out = 7;
    EXPECT_NE(IsHEDTPlatform(&out), 0u);
    EXPECT_EQ(out, 0);
    out = 7;
    EXPECT_NE(Is1SWSPlatform(&out), 0u);
    EXPECT_EQ(out, 0);
    // Only the status is checked for this call. What happens to the value on failure is left open,
    // unlike for the two predicates above.
    UINT32 type = 0x99;
    EXPECT_NE(GetSubVqtType(&type), 0u);
    EXPECT_EQ(GetSubVqtType(nullptr), 3u);
    EXPECT_EQ(IsHEDTPlatform(nullptr), 3u);
    EXPECT_EQ(Is1SWSPlatform(nullptr), 3u);
}

// An absent function, a foreign vendor and the maker's own vendor id in turn. Absence counts as
// the answer 0 with status 0 here, whereas the LPC bridge predicates return the failed read to
// their caller.
TEST_F(PlatformTest, GraphicsOfTheMaker) {
    EXPECT_EQ(Ask(IsCorvaGfxEnable), 0);  // no function: the read fails, status not looked at
    Function(0, 2, 0, sim::kOtherPciVendorId, 0x1234);
    EXPECT_EQ(Ask(IsCorvaGfxEnable), 0);
    Function(0, 2, 0, CORVA_PCI_VENDOR_ID, 0x1234);
    EXPECT_EQ(Ask(IsCorvaGfxEnable), 1);
    EXPECT_EQ(IsCorvaGfxEnable(nullptr), 3u);
}

TEST_F(PlatformTest, GbeBaseAddress) {
    tovi_test::EnterMappingMode(m_);
    // The bytes are stored lowest first, so they read back as 0x12345678. The address is the
    // register value 0xFEB01ABC with its low twelve bits masked off; a read at the unmasked
    // address would miss these four bytes.
    m_.AddMemory(0xFEB01000, {0x78, 0x56, 0x34, 0x12});
    auto gbe = Function(0, 25, 0, CORVA_PCI_VENDOR_ID, 0x1A1C);
    gbe->SetDword(0x14, 0xFEB01ABC);  // bits 11:0 are not the address
    UINT32 value = 0;
    EXPECT_EQ(ReadGbeBaseAddress(&value), 0u);
    EXPECT_EQ(value, 0x12345678u);

    // Nothing mapped at the address: the read's failure, not an unset value.
    gbe->SetDword(0x14, 0xFEC00000);
    // The 0x55 makes it visible that the function clears the output itself on failure. The same
    // holds for the vendor check below.
    value = 0x55;
    EXPECT_NE(ReadGbeBaseAddress(&value), 0u);
    EXPECT_EQ(value, 0u);

    // A foreign vendor and a missing function give the same status 60, so a caller cannot tell
    // them apart.
    Function(0, 25, 0, sim::kOtherPciVendorId, 0x1A1C);
    value = 0x55;
    EXPECT_EQ(ReadGbeBaseAddress(&value), 60u);
    EXPECT_EQ(value, 0u);
    sim::RemovePciFunction(m_, {.bus = 0, .device = 25, .function = 0});
    EXPECT_EQ(ReadGbeBaseAddress(&value), 60u);
    EXPECT_EQ(ReadGbeBaseAddress(nullptr), 3u);
}

// ---- status registers ------------------------------------------------------------------

TEST_F(PlatformTest, StatusRegisterPredicates) {
    struct Case {
        uint32_t fwsts1, fwsts2;
        UINT32 alive, normal;
    };
    // Bits 19:16 of the first register are the mode and the low digit is the state. In mode 0,
    // state 5 is alive, while state 2 gives 543 or 544 depending on the recovery bit in the second
    // register. Modes 2 and 3 give 395, modes 4 and 5 give 394, and modes 1 and 6 give 544.
    // IsOpCodeNormal answers 369 for state 5 in a non-zero mode and 0 in the other rows.
    const Case cases[] = {
        {0x00000002, 0x1, 543, 0},  // mode 0, state 2, recovery bit
        {0x00000002, 0x0, 544, 0}, {0x00000005, 0x1, 0, 0},     {0x00030005, 0x0, 395, 369},
        {0x00030002, 0x0, 395, 0}, {0x00020005, 0x0, 395, 369}, {0x00040005, 0x0, 394, 369},
        {0x00050002, 0x0, 394, 0}, {0x00010005, 0x0, 544, 369}, {0x00060005, 0x0, 544, 369},
    };
    for (const Case& c : cases) {
        sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, {c.fwsts1, c.fwsts2, 0, 0, 0, 0});
        EXPECT_EQ(IsZelmAlive(), c.alive) << std::hex << c.fwsts1;
        EXPECT_EQ(IsOpCodeNormal(), c.normal) << std::hex << c.fwsts1;
    }
    // 0x15 and 0x05 differ in bit 4 alone, so that bit decides the answer.
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, {0x00000015, 0, 0, 0, 0, 0});
    EXPECT_EQ(Ask(ManufacturingModeEnabled), 1);
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, {0x00000005, 0, 0, 0, 0, 0});
    EXPECT_EQ(Ask(ManufacturingModeEnabled), 0);
    EXPECT_EQ(ManufacturingModeEnabled(nullptr), 3u);

    // An unreadable register set is passed on.
    sim::InstallFwStatusFunction(m_, sim::HostInterfaceKind::kPresent, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(IsOpCodeNormal(), 542u);
    EXPECT_EQ(IsZelmAlive(), 542u);
    // Nothing is asserted about the output; the call only has to return while the registers are
    // unreadable.
    DisplayDebugKZUStatus();
}

// ---- the wireless table and its search -------------------------------------------------------

TEST(WirelessTable, Invariants) {
    // NumKnownBymtId counts the closing row as well. That row has id 0 and is what a lookup of id
    // 0 returns, so it has to stay last and keep these texts.
    const _BYMT_INSTANCE_ID& last = BymtInstanceIds[NumKnownBymtId - 1];
    EXPECT_EQ(last.id, 0);
    EXPECT_STREQ(last.name, "Unknown");
    EXPECT_STREQ(last.codeName, "UNKNOWN");
    EXPECT_EQ(last.flag, 0u);
    EXPECT_EQ(last.known, 0u);
    std::set<UINT16> ids;
    bool known = false;
    bool unknown = false;
    for (const _BYMT_INSTANCE_ID& row : std::span(BymtInstanceIds, NumKnownBymtId - 1)) {
        EXPECT_NE(row.id, 0);
        // A search stops at the first row that matches, so a second row with the same id could
        // never be reached.
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        EXPECT_TRUE(product_ids::IsListed(row.id, product_ids::Role::kWireless)) << row.id;
        // The names are fixed-size arrays. The terminator must lie inside each one, because strlen
        // below and any other string use depend on it.
        EXPECT_NE(std::memchr(row.name, 0, sizeof row.name), nullptr) << row.id;
        EXPECT_NE(std::memchr(row.codeName, 0, sizeof row.codeName), nullptr) << row.id;
        EXPECT_GT(std::strlen(row.name), 0u);
        (row.known != 0 ? known : unknown) = true;
    }
    // The table must hold rows of both kinds, so that neither branch on the flag goes without
    // data.
    EXPECT_TRUE(known);
    EXPECT_TRUE(unknown);
}

TEST_F(PlatformTest, SearchFindsTheFirstListedAdapter) {
    const UINT16 first = BymtInstanceIds[5].id;
    const UINT16 later = BymtInstanceIds[20].id;
    HostBridge();
    // The adapter from row 20 sits on the lower bus and the one from row 5 on the higher. Finding
    // row 5 on bus 3 proves that the search goes by table order, not by bus order.
    Function(2, 0, 0, CORVA_PCI_VENDOR_ID, later);
    Function(3, 0, 0, CORVA_PCI_VENDOR_ID, first);
    Function(4, 0, 0, CORVA_PCI_VENDOR_ID, 0);  // the table's end is not an adapter
    _BYMT_INSTANCE_ID row{};
    UINT32 location = 0;
    EXPECT_EQ(LookupCorvaWlanHw(&row, &location), 1u);
    EXPECT_EQ(std::memcmp(&row, &BymtInstanceIds[5], sizeof row), 0);
    // The mask keeps bits 23:8, which hold the bus, device and function in a PCI configuration
    // address. The enable bit and the register offset stay out of the comparison. Bus 3 with
    // device and function 0 is 0x00030000.
    EXPECT_EQ(location & 0x00FFFF00u, 3u << 16);
    EXPECT_EQ(LookupCorvaWlanHw(&row, nullptr), 1u);
    // The location is optional but the row is not. A null row gives 0, which reads as "not found"
    // and not as the error 3 that GetCorvaWlanInfo uses.
    EXPECT_EQ(LookupCorvaWlanHw(nullptr, &location), 0u);

    sim::RemovePciFunction(m_, {.bus = 2, .device = 0, .function = 0});
    sim::RemovePciFunction(m_, {.bus = 3, .device = 0, .function = 0});
    // Only the function with device id 0 is left, on bus 4. It equals the id of the closing row
    // but must not count as a find, and the old location has to be cleared.
    location = 0x99;
    EXPECT_EQ(LookupCorvaWlanHw(&row, &location), 0u);
    EXPECT_EQ(location, 0u);

    // Looking up by id does accept the closing row, unlike the search over the bus. An id that is
    // not in the table, such as 0xFFFF, gives 0 and is not mapped to "Unknown".
    EXPECT_EQ(GetCorvaWlanInfo(0, &row), 1u);
    EXPECT_STREQ(row.name, "Unknown");
    EXPECT_EQ(GetCorvaWlanInfo(later, &row), 1u);
    EXPECT_EQ(std::memcmp(&row, &BymtInstanceIds[20], sizeof row), 0);
    EXPECT_EQ(GetCorvaWlanInfo(0xFFFF, &row), 0u);
    EXPECT_EQ(GetCorvaWlanInfo(0, nullptr), 3u);
}

TEST_F(PlatformTest, TulkAdapterBySubsystemBit28) {
    HostBridge();
    SetVerbose(1);
    int out = 7;
    UINT32 status = 1;
    std::string output = Printed([&] { status = IsCorvaTulkWlanFound(&out); });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(Prints(output, "No Corva Wireless device was found\n")) << output;

    auto adapter = Function(6, 0, 0, CORVA_PCI_VENDOR_ID, BymtInstanceIds[30].id);
    // The subsystem id is the upper half of the dword, so its bit 12 is bit 28 of the whole.
    // 0x1000 sets that bit and means non-tUlk; 0xEFFF below sets every other bit of the half and
    // means tUlk. The sense is inverted: a clear bit gives the answer 1.
    adapter->SetSubsystem(CORVA_PCI_VENDOR_ID, 0x1000);  // bit 28 of the dword
    output = Printed([&] { status = IsCorvaTulkWlanFound(&out); });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(Prints(output, "Found an Corva non-tUlk Wireless device\n")) << output;
    out = 7;
    // The location has the form that LookupCorvaWlanHw writes: the enable bit with the bus from
    // bit 16 up, here bus 6.
    EXPECT_EQ(IsTulkWlan(PCI_CONFIG_ENABLE | 6u << 16, &out), 0u);
    EXPECT_EQ(out, 0);

    adapter->SetSubsystem(CORVA_PCI_VENDOR_ID, 0xEFFF);
    output = Printed([&] { status = IsCorvaTulkWlanFound(&out); });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(Prints(output, "Found an Corva tUlk Wireless device\n")) << output;
    out = 0;
    EXPECT_EQ(IsTulkWlan(PCI_CONFIG_ENABLE | 6u << 16, &out), 0u);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(IsCorvaTulkWlanFound(nullptr), 3u);
    EXPECT_EQ(IsTulkWlan(0, nullptr), 3u);
    SetVerbose(0);
}

// ---- probes of the firmware ---------------------------------------------------------------

class ProbeTest : public PlatformTest {
protected:
    // Capability bits 0 and 2 are both needed before the network and wireless MAC probes send
    // anything. This runs after the base constructor, whose reset would otherwise wipe the words.
    ProbeTest() { SetWords(0x05, 0, 0); }

    // The open descriptors once the probe is done: every path closes.
    void ExpectClosed() const { EXPECT_EQ(device_->OpenDescriptors(), 0u); }

    // Declared before the clients because members are initialised in declaration order and each
    // client is installed on this device.
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<UpdateClient> fw_ = sim::InstallUpdateClient(*device_);
    std::shared_ptr<ManagementClient> brx_ = sim::InstallManagementClient(*device_);
    std::shared_ptr<sim::KernelClient> kernel_ = sim::InstallKernelClient(*device_);
};

// The four network probes by their interface and settings request.
struct NetworkProbe {
    const char* name;
    // One signature for all four probes. The IPv4 functions have no count, so their wrappers drop
    // the second pointer, and a count passed in stays as it was.
    std::function<UINT32(int*, int*)> call;
    uint32_t command;
    size_t interface;  // 0 wired, 1 wireless
    bool ipv6;
    Bytes request;  // written out by hand
};

// In each request the last four bytes are the interface number in little-endian form, 1 wireless
// and 0 wired, and the four before them hold 4, the number of bytes that follow. The IPv4 and IPv6
// requests differ in the command byte, 0x48 or 0x52.
const NetworkProbe kNetworkProbes[] = {
    {"IsIpv4WlanHwSupport",
     [](int* present, int*) { return IsIpv4WlanHwSupport(present); },
     ManagementClient::kGetInterfaceSettings,
     1,
     false,
     {1, 1, 0, 0, 0x48, 0, 0, 4, 4, 0, 0, 0, 1, 0, 0, 0}},
    {"IsIpv4LanHwSupport",
     [](int* present, int*) { return IsIpv4LanHwSupport(present); },
     ManagementClient::kGetInterfaceSettings,
     0,
     false,
     {1, 1, 0, 0, 0x48, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0}},
    {"IsIpv6WlanHwSupport",
     [](int* present, int* count) { return IsIpv6WlanHwSupport(present, count); },
     ManagementClient::kGetIpv6Settings,
     1,
     true,
     {1, 1, 0, 0, 0x52, 0, 0, 4, 4, 0, 0, 0, 1, 0, 0, 0}},
    {"IsIpv6LanHwSupport",
     [](int* present, int* count) { return IsIpv6LanHwSupport(present, count); },
     ManagementClient::kGetIpv6Settings,
     0,
     true,
     {1, 1, 0, 0, 0x52, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0}},
};

// Both outputs start at 7, which no test expects from a probe that writes them. A 7 left behind
// means that the probe never touched the output.
struct ProbeAnswer {
    UINT32 status = 0;
    int present = 7;
    int count = 7;
    std::string output;
};

ProbeAnswer RunProbe(const NetworkProbe& probe) {
    ProbeAnswer a;
    a.output = Printed([&] { a.status = probe.call(&a.present, &a.count); });
    return a;
}

void SetStatus(ManagementClient& brx, const NetworkProbe& probe, uint32_t status) {
    auto& interface = brx.GetState().interfaces[probe.interface];
    (probe.ipv6 ? interface.ipv6Status : interface.status) = status;
}

TEST_F(ProbeTest, NetworkProbesByReplyStatus) {
    for (const NetworkProbe& probe : kNetworkProbes) {
        SCOPED_TRACE(probe.name);
        // A new client starts with an empty request list, so the comparison below proves that the
        // probe sent exactly one request and not merely that the right one was among them.
        brx_ = sim::InstallManagementClient(*device_);
        brx_->GetState().interfaces[probe.interface].ipv6Addresses = {"fe80::1", "fe80::2", "2001:db8::3"};
        SetStatus(*brx_, probe, 2501);
        ProbeAnswer a = RunProbe(probe);
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.present, 0);
        EXPECT_EQ(brx_->Requests(), std::vector<Bytes>{probe.request});
        // The IPv6 count is the reply's whatever its status.
        if (probe.ipv6) {
            EXPECT_EQ(a.count, 3);
        }

        // Only 2501 means absent. Any other status tried here counts as present, even 1 and 2500,
        // and none of them is returned as an error.
        for (uint32_t status : {0u, 2500u, 1u}) {
            SetStatus(*brx_, probe, status);
            a = RunProbe(probe);
            EXPECT_EQ(a.status, 0u);
            EXPECT_EQ(a.present, 1) << status;
        }
        ExpectClosed();
    }
}

TEST_F(ProbeTest, NetworkProbesWithoutAnExchange) {
    for (const NetworkProbe& probe : kNetworkProbes) {
        SCOPED_TRACE(probe.name);
        // The connection's messages too short: the 43 line, nothing sent.
        brx_ = sim::InstallManagementClient(*device_, probe.ipv6 ? 211 : 35);
        ProbeAnswer a = RunProbe(probe);
        EXPECT_EQ(a.status, 43u);
        EXPECT_TRUE(HasErrorLine(a.output, 43)) << a.output;
        EXPECT_TRUE(brx_->Requests().empty());
        // One byte more per message is enough: 36 for IPv4 and 212 for IPv6. Together with the
        // lengths above this pins the exact limit.
        brx_ = sim::InstallManagementClient(*device_, probe.ipv6 ? 212 : 36);
        EXPECT_EQ(RunProbe(probe).status, 0u);

        // Not both of capability bits 0 and 2: absent, no request.
        for (UINT32 capability : {0x01u, 0x04u, 0x0Au}) {
            brx_ = sim::InstallManagementClient(*device_);
            SetWords(capability, 0, 0);
            a = RunProbe(probe);
            EXPECT_EQ(a.status, 0u);
            EXPECT_EQ(a.present, 0);
            EXPECT_TRUE(brx_->Requests().empty());
        }
        SetWords(0x05, 0, 0, 0);
        a = RunProbe(probe);
        EXPECT_EQ(a.status, 61u);
        EXPECT_EQ(a.present, 0);
        EXPECT_TRUE(brx_->Requests().empty());
        // The mark is restored first, since otherwise the 61 would come back before the connection
        // is tried.
        SetWords(0x05, 0, 0);

        // A refused connection is returned as 21 while the printed line carries 76. The descriptor
        // opened for the attempt must be closed on this path too.
        device_->FindClient(sim::ManagementClientId())->refuseError = ENODEV;
        a = RunProbe(probe);
        EXPECT_EQ(a.status, 21u);
        EXPECT_TRUE(HasErrorLine(a.output, 76));
        device_->FindClient(sim::ManagementClientId())->refuseError = 0;
        ExpectClosed();

        int present = 0;
        int count = 0;
        EXPECT_EQ(probe.call(nullptr, &count), 3u);
        // The IPv4 wrappers ignore the count, so a null there would go unnoticed; only the IPv6
        // probes can reject it.
        if (probe.ipv6) {
            EXPECT_EQ(probe.call(&present, nullptr), 3u);
        }
    }
}

TEST_F(ProbeTest, AnEmptyOrShortReplyIsAnAbsentInterface) {
    for (const NetworkProbe& probe : kNetworkProbes) {
        SCOPED_TRACE(probe.name);
        // The status ends at byte 16, after a header of twelve bytes, so 15 is one byte too few.
        // Such replies end with status 0 and an absent interface; only the printed line tells them
        // from a real 2501.
        for (size_t length : {size_t{0}, size_t{14}, size_t{15}}) {
            brx_->InjectFault(probe.command, {.length = length});
            const ProbeAnswer a = RunProbe(probe);
            EXPECT_EQ(a.status, 0u) << length;
            EXPECT_EQ(a.present, 0) << length;
            EXPECT_EQ(a.count, probe.ipv6 ? 0 : 7) << length;
            EXPECT_TRUE(HasErrorLine(a.output, 76)) << length << a.output;
        }
        // Status held, count not: present by the status, count 0.
        brx_->InjectFault(probe.command, {.length = 100});
        const ProbeAnswer a = RunProbe(probe);
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.present, 1);
        if (probe.ipv6) {
            EXPECT_EQ(a.count, 0);
        }
        EXPECT_FALSE(HasErrorLine(a.output, 76));
        brx_->ClearFaults();
        ExpectClosed();
    }
}

// The receive asks for at most 2048 bytes, also of a client with longer messages.
TEST_F(ProbeTest, TheReceiveCapacity) {
    for (const NetworkProbe& probe : kNetworkProbes) {
        brx_->InjectFault(probe.command, {.length = 3000});
        // Cleared for each probe, so that the single receive counted below belongs to this one.
        m_.GetRecord().Clear();
        EXPECT_EQ(RunProbe(probe).status, 0u) << probe.name;
        const auto receives = m_.GetRecord().OfKind("vobi_receive");
        // Fatal, because the next lines index the first entry.
        ASSERT_EQ(receives.size(), 1u);
        EXPECT_EQ(receives[0].data.size(), 2048u) << probe.name;
        EXPECT_EQ(receives[0].value, 3000u) << probe.name;
    }
}

TEST_F(ProbeTest, WirelessMacAddress) {
    struct Case {
        UINT32 capability;
        uint32_t mode, state;
        int answer;
        size_t requests;
    };
    // The answer is 1 for mode 1 or 2 together with state 2. Both requests go out even when the
    // mode alone settles it, as with mode 3. If either capability bit is missing, no request is
    // sent and the answer is 0 with status 0.
    const Case cases[] = {
        {0x05, 1, 2, 1, 2}, {0x05, 2, 2, 1, 2}, {0x05, 3, 2, 0, 2}, {0x05, 0, 2, 0, 2},
        {0x05, 1, 1, 0, 2}, {0x04, 1, 2, 0, 0}, {0x01, 1, 2, 0, 0},
    };
    for (const Case& c : cases) {
        brx_ = sim::InstallManagementClient(*device_);
        brx_->GetState().provisioningMode = c.mode;
        brx_->GetState().provisioningState = c.state;
        SetWords(c.capability, 0, 0);
        int out = 7;
        EXPECT_EQ(IsWlanMacAddrAvailable(&out), 0u);
        EXPECT_EQ(out, c.answer) << c.mode << " " << c.state;
        EXPECT_EQ(brx_->Requests().size(), c.requests);
    }
    SetWords(0x05, 0, 0);
    // Here the firmware's own status comes back unchanged and the output is cleared, unlike the
    // network probes, which turn the status into an answer.
    brx_->InjectFault(ManagementClient::kGetProvisioningMode, {.status = 4});
    int out = 7;
    EXPECT_EQ(IsWlanMacAddrAvailable(&out), 4u);
    EXPECT_EQ(out, 0);
    SetWords(0x05, 0, 0, 0);
    EXPECT_EQ(IsWlanMacAddrAvailable(&out), 61u);
    EXPECT_EQ(IsWlanMacAddrAvailable(nullptr), 3u);
}

TEST_F(ProbeTest, OemIdentifierSupport) {
    struct Case {
        const char* name;
        sim::ReplyFault fault;
        int answer;
        bool errorLine;
    };
    // Every flawed reply means "not supported" with status 0. The error line appears only when the
    // reply is too short to hold its type and status, eight bytes together, so length 7 is one
    // short. A wrong type or an unexpected status stays silent.
    const Case cases[] = {
        {"supported", {}, 1, false},
        {"not supported", {.status = UpdateClient::kStatusOemIdNotSupported}, 0, false},
        {"another status", {.status = 5}, 0, false},
        {"another type", {.type = 20}, 0, false},
        {"empty reply", {.length = 0}, 0, true},
        {"no status", {.length = 7}, 0, true},
    };
    for (const Case& c : cases) {
        fw_->ClearFaults();
        fw_->InjectFault(UpdateClient::kGetOemId, c.fault);
        int out = 7;
        UINT32 status = 1;
        const std::string output = Printed([&] { status = IsOemIdMsg(&out); });
        EXPECT_EQ(status, 0u) << c.name;
        EXPECT_EQ(out, c.answer) << c.name;
        EXPECT_EQ(HasErrorLine(output, 86), c.errorLine) << c.name << output;
        EXPECT_EQ(fw_->Requests().back(), (Bytes{18, 0, 0, 0}));
    }
    // Failing to connect is returned to the caller, in contrast to the flawed replies above,
    // though the printed line has the same number 86.
    device_->FindClient(sim::UpdateClientId())->refuseError = EBUSY;
    int out = 7;
    UINT32 status = 0;
    std::string output = Printed([&] { status = IsOemIdMsg(&out); });
    EXPECT_EQ(status, 21u);
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(HasErrorLine(output, 86));
    device_->FindClient(sim::UpdateClientId())->refuseError = 0;

    fw_ = sim::InstallUpdateClient(*device_, 23);
    output = Printed([&] { status = IsOemIdMsg(&out); });
    EXPECT_EQ(status, 43u);
    EXPECT_TRUE(HasErrorLine(output, 43));
    EXPECT_TRUE(fw_->Requests().empty());
    EXPECT_EQ(IsOemIdMsg(nullptr), 3u);
    ExpectClosed();
}

TEST_F(ProbeTest, GlobalLockRule) {
    kernel_->GetInfo().rules[31] = {0xA1, 0xB2, 0xC3};
    // A length byte can announce at most 255 bytes, so this buffer holds whatever the reply may
    // claim. The fill value shows how far the copy went.
    std::array<UINT8, 255> buffer{};
    buffer.fill(0x55);
    EXPECT_EQ(GetGlobalLockFromRule(buffer.data()), 0u);
    // The first two bytes are the pair 3, 2 that InjectFault is keyed by below, and the rule
    // number 31 follows from byte 4 as a little-endian word.
    EXPECT_EQ(kernel_->Requests().back(), (Bytes{3, 2, 0, 0, 31, 0, 0, 0}));
    EXPECT_EQ(buffer[0], 0xA1);
    EXPECT_EQ(buffer[2], 0xC3);
    EXPECT_EQ(buffer[3], 0x55);

    // A length byte beyond the reply copies only the bytes received.
    kernel_->InjectFault(3, 2, {.edit = [](Bytes& reply) { reply[8] = 200; }});
    buffer.fill(0x55);
    EXPECT_EQ(GetGlobalLockFromRule(buffer.data()), 0u);
    EXPECT_EQ(buffer[2], 0xC3);
    EXPECT_EQ(buffer[3], 0x55);

    // A rule that is present but empty is an error of its own, 49.
    kernel_->InjectFault(3, 2, {.edit = [](Bytes& reply) { reply[8] = 0; }});
    EXPECT_EQ(GetGlobalLockFromRule(buffer.data()), 49u);

    // No length byte: as an empty reply.
    for (size_t length : {size_t{0}, size_t{8}}) {
        kernel_->InjectFault(3, 2, {.length = length});
        buffer.fill(0x55);
        UINT32 status = 1;
        const std::string output = Printed([&] { status = GetGlobalLockFromRule(buffer.data()); });
        EXPECT_EQ(status, 0u) << length;
        EXPECT_TRUE(HasErrorLine(output, 83)) << output;
        EXPECT_EQ(buffer[0], 0x55);
    }
    kernel_->ClearFaults();

    device_->FindClient(sim::KernelClientId())->refuseError = EBUSY;
    UINT32 status = 0;
    std::string output = Printed([&] { status = GetGlobalLockFromRule(buffer.data()); });
    EXPECT_EQ(status, 21u);
    EXPECT_TRUE(HasErrorLine(output, 83));
    device_->FindClient(sim::KernelClientId())->refuseError = 0;

    kernel_ = sim::InstallKernelClient(*device_, 8);
    output = Printed([&] { status = GetGlobalLockFromRule(buffer.data()); });
    EXPECT_EQ(status, 43u);
    EXPECT_TRUE(HasErrorLine(output, 43));
    EXPECT_TRUE(kernel_->Requests().empty());
    EXPECT_EQ(GetGlobalLockFromRule(nullptr), 3u);
    ExpectClosed();
}

// ---- replies too short for their fields ----------------------------------------------------------

TEST_F(ProbeTest, AShortReplyFailsWith32AndLeavesTheOutputAlone) {
    std::array<UINT8, 6> mac{};
    mac.fill(0x55);
    std::array<UINT8, 16> uuid{};
    uuid.fill(0x55);
    std::array<UINT8, 52> info{};
    info.fill(0x55);
    UINT32 word = 0x55;
    struct Case {
        const char* name;
        // The table is built before the loop clears the faults, so each fault is kept as a
        // function and injected only when its case is due.
        std::function<void()> fault;
        std::function<UINT32()> call;
    };
    const auto brx = [&](uint32_t command, size_t length) {
        // The command and length are captured by value, because the parameters are gone by the
        // time the returned function runs.
        return [this, command, length] { brx_->InjectFault(command, {.length = length}); };
    };
    const auto update = [&](uint32_t type, size_t length) {
        return [this, type, length] { fw_->InjectFault(type, {.length = length}); };
    };
    // The lengths stop inside a field or just before one. The UUID follows sixteen bytes of header
    // and status and ends at 32, so 31 loses its last byte; the provisioning state ends at 20 and
    // is cut at 19. The MAC is tried without a status, with the status alone, and one byte short
    // of 36.
    const Case cases[] = {
        {"MAC, no status", brx(ManagementClient::kGetInterfaceSettings, 14),
         [&] { return RetrieveMacAddress(mac.data(), 1); }},
        {"MAC, status only", brx(ManagementClient::kGetInterfaceSettings, 16),
         [&] { return RetrieveMacAddress(mac.data(), 0); }},
        {"MAC cut", brx(ManagementClient::kGetInterfaceSettings, 35),
         [&] { return RetrieveMacAddress(mac.data(), 0); }},
        {"IPv4 cut", brx(ManagementClient::kGetInterfaceSettings, 23), [&] { return RetrieveIpv4Address(&word, 1); }},
        {"state cut", brx(ManagementClient::kGetProvisioningState, 19),
         [&] { return RetrieveProvisioningState(&word); }},
        {"mode, no status", brx(ManagementClient::kGetProvisioningMode, 12),
         [&] { return RetrieveProvisioningMode(&word); }},
        {"UUID cut", brx(ManagementClient::kGetSystemUuid, 31), [&] { return RetrieveSystemUuid(uuid.data()); }},
        {"boot state cut", update(UpdateClient::kGetInfo, 27), [&] { return RetrieveBiosBootState(&word); }},
        {"information cut", update(UpdateClient::kGetInfo, 51), [&] { return GetFwuInfoMsg(info.data()); }},
    };
    for (const Case& c : cases) {
        brx_->ClearFaults();
        fw_->ClearFaults();
        c.fault();
        UINT32 status = 0;
        const std::string output = Printed([&] { status = c.call(); });
        // Unlike the presence probes, these functions report the short reply by status and print
        // nothing.
        EXPECT_EQ(status, 32u) << c.name;
        EXPECT_EQ(output, "") << c.name;
    }
    // The outputs are shared by all the cases and checked once after the loop, so a partial write
    // by any of them would show here.
    EXPECT_EQ(mac, (std::array<UINT8, 6>{0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_TRUE(std::all_of(uuid.begin(), uuid.end(), [](UINT8 b) { return b == 0x55; }));
    EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](UINT8 b) { return b == 0x55; }));
    EXPECT_EQ(word, 0x55u);

    // Whole replies still answer.
    brx_->ClearFaults();
    fw_->ClearFaults();
    brx_->GetState().interfaces[0].mac = {1, 2, 3, 4, 5, 6};
    // The second argument is not the interface index of the probe table: 1 selects interface 0,
    // the wired one, whose address was set just above.
    EXPECT_EQ(RetrieveMacAddress(mac.data(), 1), 0u);
    EXPECT_EQ(mac, (std::array<UINT8, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(GetFwuInfoMsg(info.data()), 0u);
    ExpectClosed();
}

}  // namespace
