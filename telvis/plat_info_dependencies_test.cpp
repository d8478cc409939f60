// The dependency mask, built from every source of a simulated machine, and
// the list of its names.
#include "telvis/plat_info_dependencies.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/product_ids.h"
#include "common/test_workdir.h"
#include "common/vendor_ids.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "simulator/spi_flash/sim_flash_chip.h"
#include "simulator/spi_flash/sim_flash_image.h"
#include "simulator/spi_flash/sim_spi_controller.h"
#include "telvis/plat_info.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/spi_flash_utils_files.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using sim::ManagementClient;
using sim::UpdateClient;
using telvis_test::HasErrorLine;
using telvis_test::Printed;

// Normal operation with manufacturing mode (bit 4) off.
constexpr uint32_t kFwsts1 = 0x90000245;
constexpr uint32_t kManufacturingMode = 1u << 4;
constexpr uint32_t kBrx = 0x05;  // capability bits 0 and 2: the probes ask the firmware
constexpr uint16_t kGraphicsPci = 0x3E90;
constexpr uint16_t kBrandSubsystemBit = 1u << 12;  // bit 28 of the subsystem dword
constexpr sim::PciAddress kLpcAddress{.bus = 0, .device = 31, .function = 0};
constexpr sim::PciAddress kGraphicsAddress{.bus = 0, .device = 2, .function = 0};
constexpr sim::PciAddress kWirelessAddress{.bus = 3, .device = 0, .function = 0};

// Bits the Linux build sets always, and the ones no source sets.
constexpr UINT64 kAlways = LAN | OS_TYPE_1_DEP;
// The last term covers bits 40 to 63. The three system bits belong here because the Linux build
// reports a single target system, whose bit is in kAlways.
constexpr UINT64 kNever = OS_TYPE_0_DEP | OS_TYPE_2_DEP | OS_TYPE_3_DEP | 1ULL << 24 | 1ULL << 31 | ~0ULL << 40;

// Returns the register value unchanged; installed as a reader wherever PciReads has to count the
// accesses.
uint32_t Identity(uint32_t stored) {
    return stored;
}

// Runs the generation against a simulated machine. Fresh builds the machine, the small setters
// change one source each, Initialize fills the firmware caches and Generate builds the mask.
// Firmware words therefore have to be set before Initialize, while a fault that should hit a probe
// but not the caches is put in after it.
class MaskTest : public testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { Leave(); }

    // A fresh machine: the host and client bridges, the status registers and
    // both clients; the flash already found, as the set-up has cases of its own.
    void Fresh() {
        // Cases with a loop call Fresh again while the previous machine is still in use, so its
        // state and its memory mapping are given up first.
        Leave();
        m_ = &sim::Reset();
        tovi_test::ResetOsState();
        Global_DriverlessMode = TRUE;
        tovi_test::EnterMappingMode(*m_);
        m_->SetUid(0);  // configuration space past its first 64 bytes
        ResetUnits();
        // These two functions are optional. Pointers kept from an earlier machine would make
        // PciReads count reads that do not belong to this one.
        graphics_.reset();
        wireless_.reset();
        sim::InstallPciFunction(*m_, sim::kHostBridgePciAddress, CORVA_PCI_VENDOR_ID,
                                product_ids::HOST_BRIDGE_DEVICE_IDS[0]);
        // Block 14 is an ordinary client bridge that sets none of the 1SWS, ZKV, HEDT or
        // workstation bits, so a case that wants one of them has to put in its own bridge.
        Bridge(product_ids::LPC_BRIDGE_ID_BLOCKS[14].first);
        std::array<uint32_t, 6> registers = telvis_test::kFwStatusRegisters;
        // Bit 4 is clear in this value, so EOM appears only in a case that sets it through
        // StatusRegister1.
        registers[0] = kFwsts1;
        sim::InstallFwStatusFunction(*m_, sim::HostInterfaceKind::kPresent, registers);
        // Both clients are attached to this device, so it has to exist before them.
        device_ = sim::HostInterfaceDevice::Install(*m_);
        fw_ = sim::InstallUpdateClient(*device_);
        brx_ = sim::InstallManagementClient(*device_);
        gSpiInit = 1;
    }

    // Also used by cases to replace the bridge Fresh installed; the pointer moves along, so that
    // PciReads counts the bridge now in place.
    void Bridge(uint16_t id) {
        lpc_ = sim::InstallPciFunction(*m_, kLpcAddress, CORVA_PCI_VENDOR_ID, id);
        lpc_->SetDwordReader(0, Identity);
    }
    void Graphics(uint16_t vendor) {
        graphics_ = sim::InstallPciFunction(*m_, kGraphicsAddress, vendor, kGraphicsPci);
        graphics_->SetDwordReader(0, Identity);
    }
    void Wireless(uint16_t subsystemId) {
        // The first listed identifier makes this a known adapter. Whether it counts for WLAN then
        // depends on the subsystem identifier in the dword at 0x2C, which is why the reads counted
        // are those of that dword.
        wireless_ = sim::InstallPciFunction(*m_, kWirelessAddress, CORVA_PCI_VENDOR_ID, BymtInstanceIds[0].id);
        wireless_->SetSubsystem(CORVA_PCI_VENDOR_ID, subsystemId);
        wireless_->SetDwordReader(0x2C, Identity);
    }
    // Sets the three words that Initialize caches. Arguments left out are 0, so a case names only
    // the bits it is about.
    void Firmware(uint32_t capability, uint32_t featureState = 0, uint32_t platformType = 0) {
        auto& state = fw_->GetState();
        state.featureCapability = capability;
        state.featureState = featureState;
        state.platformType = platformType;
    }
    void StatusRegister1(uint32_t value) {
        // Changes the register in place and relies on the function that Fresh installed still
        // being there.
        sim::FindPciFunction(*m_, sim::kHostInterfacePciAddress)->SetDword(sim::kFwsts1Offset, value);
    }
    void Provisioning(uint32_t mode, uint32_t state) {
        brx_->GetState().provisioningMode = mode;
        brx_->GetState().provisioningState = state;
    }
    ManagementClient::Interface& Wired() { return brx_->GetState().interfaces[0]; }
    ManagementClient::Interface& WirelessInterface() { return brx_->GetState().interfaces[1]; }

    UINT32 Initialize() {
        // Starts at a failure value, so a call that did not run cannot pass for a success.
        UINT32 status = 1;
        Printed([&] { status = InitializePlatInfo(); });
        return status;
    }
    UINT32 Generate(std::string* output = nullptr) {
        UINT32 status = 1;
        const std::string printed = Printed([&] { status = GeneratePlatformDependencies(); });
        if (output != nullptr) *output = printed;
        return status;
    }
    // Reads of the machine's PCI sources so far.
    unsigned PciReads() const {
        // The LPC bridge is part of each machine that Fresh builds; the other two are counted only
        // when a case has installed them.
        unsigned reads = lpc_->DwordReads(0);
        if (graphics_) reads += graphics_->DwordReads(0);
        if (wireless_) reads += wireless_->DwordReads(0x2C);
        return reads;
    }

    ScopedWorkDir work_;
    // Belongs to the simulator. It is null only before the first Fresh, which is how Leave knows
    // that there is nothing to undo.
    sim::Machine* m_ = nullptr;
    std::shared_ptr<sim::HostInterfaceDevice> device_;
    std::shared_ptr<UpdateClient> fw_;
    std::shared_ptr<ManagementClient> brx_;
    std::shared_ptr<sim::PciFunction> lpc_;
    std::shared_ptr<sim::PciFunction> graphics_;
    std::shared_ptr<sim::PciFunction> wireless_;

private:
    // The state of these units is global and outlives a machine. Without this reset the run-once
    // flag would stay set, and each Generate after the first would return at once with the old
    // mask.
    static void ResetUnits() {
        SetVerbose(0);
        display_testing::ResetState();
        spi_flash_utils_testing::ResetState();
        spi_flash_utils_files_testing::ResetState();
        plat_info_testing::ResetState();
        plat_info_dependencies_testing::ResetState();
    }
    void Leave() {
        if (m_ == nullptr) return;
        ResetUnits();
        ToviDisableMapMemoryToUserSpace();
    }
};

// ---- sources and bits ---------------------------------------------------------------

TEST_F(MaskTest, EachSourceSetsItsBits) {
    // A bit named in neither `set` nor `clear` is left unchecked, so a row has to list each bit it
    // makes a claim about.
    struct Case {
        std::string what;
        std::function<void()> arrange;
        UINT64 set;
        UINT64 clear;
    };
    // The bits that come from asking the management client; with capability 0 nothing is asked and
    // all of them must stay clear.
    const UINT64 kProbeBits =
        IPV4_LAN_HW | IPV4_WLAN_HW | IPV6_LAN_HW | IPV6_WLAN_HW | IPV6_LAN_ADDR | IPV6_WLAN_ADDR | WLAN_MAC_ADDR_AVAIL;
    // Capability 0x05, 0x06 and 0x0C share bit 2, which goes with CORP. The remaining bit, 0, 1 or
    // 3, selects TULK, STD or SMB.
    std::vector<Case> cases = {
        {"capability 0x05", [&] { Firmware(0x05); }, TULK | CORP, STD | SMB | CONS},
        {"capability 0x06", [&] { Firmware(0x06); }, STD | CORP, TULK | SMB | CONS},
        {"capability 0x0C", [&] { Firmware(0x0C); }, SMB | CORP, TULK | STD | CONS},
        {"capability 0: no probe", [&] { Firmware(0); }, CONS | OEM_ID_MSG,
         TULK | STD | SMB | CORP | Orbiskor | Zertan | LP | H | yELQ | IPV6 | kProbeBits},
        {"feature state 0", [&] { Firmware(0, 0); }, BRX_DIS, NFC | ZOQ | TOUCH_DEP},
        {"platform type 0", [&] { Firmware(0, 0, 0); }, 0, MOBILE_DEP | DESKTOP_DEP | SERVER_DEP},
        {"platform type bit 3 is no class", [&] { Firmware(0, 0, 1u << 3); }, 0, MOBILE_DEP | DESKTOP_DEP | SERVER_DEP},
        {"status register 1 bit 4", [&] { StatusRegister1(kFwsts1 | kManufacturingMode); }, EOM, 0},
        {"status register 1 without bit 4", [] {}, 0, EOM},
        {"the client bridge", [] {}, 0, WQM_1SWS_DEP | ZKV_DEP | WQM_HEDT_DEP | QDX_VQT_DEP},
        {"1SWS bridge 0", [&] { Bridge(product_ids::WQM_1SWS_LPC_ID_0); }, WQM_1SWS_DEP | ZKV_DEP, WQM_HEDT_DEP},
        {"1SWS bridge 1", [&] { Bridge(product_ids::WQM_1SWS_LPC_ID_1); }, WQM_1SWS_DEP, ZKV_DEP | WQM_HEDT_DEP},
        {"HEDT bridge", [&] { Bridge(product_ids::WQM_HEDT_LPC_ID); }, WQM_HEDT_DEP, WQM_1SWS_DEP | ZKV_DEP},
        {"chipset type 16", [&] { Bridge(product_ids::LPC_BRIDGE_ID_BLOCKS[16].first); }, QDX_VQT_DEP, 0},
        {"the maker's graphics", [&] { Graphics(CORVA_PCI_VENDOR_ID); }, GFX_DEP, 0},
        {"other graphics", [&] { Graphics(sim::kOtherPciVendorId); }, 0, GFX_DEP},
        {"no graphics function", [] {}, 0, GFX_DEP},
        {"a tUlk adapter", [&] { Wireless(0); }, WLAN, 0},
        {"a branded adapter", [&] { Wireless(kBrandSubsystemBit); }, 0, WLAN},
        {"no adapter", [] {}, 0, WLAN},
        {"both interfaces, no IPv6 address", [&] { Firmware(kBrx); },
         IPV4_LAN_HW | IPV4_WLAN_HW | IPV6_LAN_HW | IPV6_WLAN_HW, IPV6_LAN_ADDR | IPV6_WLAN_ADDR},
        {"wired IPv4 absent", [&] { Firmware(kBrx), Wired().status = BRX_STATUS_INTERFACE_ABSENT; }, IPV4_WLAN_HW,
         IPV4_LAN_HW},
        {"wireless IPv4 absent", [&] { Firmware(kBrx), WirelessInterface().status = BRX_STATUS_INTERFACE_ABSENT; },
         IPV4_LAN_HW, IPV4_WLAN_HW},
        {"wired IPv6 address", [&] { Firmware(kBrx), Wired().ipv6Addresses = {"fe80::1"}; },
         IPV6_LAN_HW | IPV6_LAN_ADDR, IPV6_WLAN_ADDR},
        {"wireless IPv6 address", [&] { Firmware(kBrx), WirelessInterface().ipv6Addresses = {"fe80::2"}; },
         IPV6_WLAN_HW | IPV6_WLAN_ADDR, IPV6_LAN_ADDR},
        {"wired IPv6 absent with a count",
         [&] {
             // An address is configured although the interface reports itself absent: the count
             // alone must not set the address bit, and the wireless side is not affected.
             Firmware(kBrx);
             Wired().ipv6Status = BRX_STATUS_INTERFACE_ABSENT;
             Wired().ipv6Addresses = {"fe80::1"};
         },
         IPV6_WLAN_HW, IPV6_LAN_HW | IPV6_LAN_ADDR},
        {"wireless IPv6 absent with a count",
         [&] {
             // The same with the sides exchanged: the wireless address counts for nothing, and the
             // wired interface keeps its hardware bit.
             Firmware(kBrx);
             WirelessInterface().ipv6Status = BRX_STATUS_INTERFACE_ABSENT;
             WirelessInterface().ipv6Addresses = {"fe80::2"};
         },
         IPV6_LAN_HW, IPV6_WLAN_HW | IPV6_WLAN_ADDR},
        {"OEM identifier not supported", [&] { fw_->GetState().oemId.reset(); }, 0, OEM_ID_MSG},
        {"mode 1, state 2", [&] { Firmware(kBrx), Provisioning(1, 2); }, WLAN_MAC_ADDR_AVAIL, 0},
        {"mode 2, state 2", [&] { Firmware(kBrx), Provisioning(2, 2); }, WLAN_MAC_ADDR_AVAIL, 0},
        {"mode 3, state 2", [&] { Firmware(kBrx), Provisioning(3, 2); }, 0, WLAN_MAC_ADDR_AVAIL},
        {"mode 0, state 2", [&] { Firmware(kBrx), Provisioning(0, 2); }, 0, WLAN_MAC_ADDR_AVAIL},
        {"mode 1, state 1", [&] { Firmware(kBrx), Provisioning(1, 1); }, 0, WLAN_MAC_ADDR_AVAIL},
        {"mode 1, state 2 without bit 0", [&] { Firmware(0x04), Provisioning(1, 2); }, 0, WLAN_MAC_ADDR_AVAIL},
    };
    // Each single bit of a cached word, with the others of its group clear.
    struct WordBit {
        uint32_t word;  // 0 capability, 1 feature state, 2 platform type
        uint32_t bit;
        UINT64 set;
        // Holds the whole group, the bit under test included; the loop below takes `set` out of
        // it.
        UINT64 clear;
    };
    const UINT64 capabilityGroup = Orbiskor | Zertan | LP | H | yELQ | IPV6;
    const UINT64 stateGroup = NFC | ZOQ | TOUCH_DEP;
    const UINT64 platformGroup = MOBILE_DEP | DESKTOP_DEP | SERVER_DEP;
    // Feature-state bit 2 gives no bit of its own but takes BRX_DIS away. The other rows of word 1
    // leave it clear and so expect BRX_DIS next to their own bit.
    const WordBit wordBits[] = {
        {0, 28, Orbiskor, capabilityGroup}, {0, 29, Zertan, capabilityGroup},
        {0, 9, LP, capabilityGroup},        {0, 8, H, capabilityGroup},
        {0, 6, yELQ, capabilityGroup},      {0, 17, IPV6, capabilityGroup},
        {1, 2, 0, BRX_DIS | stateGroup},    {1, 31, NFC | BRX_DIS, stateGroup},
        {1, 10, ZOQ | BRX_DIS, stateGroup}, {1, 4, TOUCH_DEP | BRX_DIS, stateGroup},
        {2, 0, MOBILE_DEP, platformGroup},  {2, 1, DESKTOP_DEP, platformGroup},
        {2, 2, SERVER_DEP, platformGroup},
    };
    for (const WordBit& w : wordBits) {
        std::array<uint32_t, 3> words{};
        words[w.word] = 1u << w.bit;
        // The words are captured by value, because the array is gone by the time the case runs.
        cases.push_back({"word " + std::to_string(w.word) + " bit " + std::to_string(w.bit),
                         [this, words] { Firmware(words[0], words[1], words[2]); }, w.set, w.clear & ~w.set});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also clears the mask and the run-once flag, without which only the first case would
        // generate anything.
        Fresh();
        c.arrange();
        ASSERT_EQ(Initialize(), 0u);
        EXPECT_EQ(Generate(), 0u);
        const UINT64 mask = GetPlatformDependencies();
        EXPECT_EQ(mask, gPlatformDependencies);
        // The fixed bits are checked along with each case, whichever source it arranges.
        EXPECT_EQ(mask & (c.set | kAlways), c.set | kAlways) << std::hex << mask;
        EXPECT_EQ(mask & (c.clear | kNever), 0u) << std::hex << mask;
    }
}

TEST_F(MaskTest, ProbesAskNothingWithoutTheirCapability) {
    // kBrx without bit 0. The interface, IPv6 and provisioning probes then send no request, and
    // the generation still succeeds: a probe that has no reason to ask is not a failed one.
    Firmware(0x04);
    ASSERT_EQ(Initialize(), 0u);
    EXPECT_EQ(Generate(), 0u);
    EXPECT_TRUE(brx_->Requests().empty());
    // The OEM-identifier probe has no such condition.
    EXPECT_EQ(fw_->CountOf(UpdateClient::kGetOemId), 1u);
    // The OEM-identifier request did use the device, so this shows that its descriptor was closed
    // again.
    EXPECT_EQ(device_->OpenDescriptors(), 0u);
}

// ---- failures ------------------------------------------------------------------------

TEST_F(MaskTest, WithoutTheCachesEveryOtherSourceCounts) {
    // Initialize is not called in this case, so these words never reach the caches.
    Firmware(kBrx, 0x4, 0x2);  // never asked for
    StatusRegister1(kFwsts1 | kManufacturingMode);
    Graphics(CORVA_PCI_VENDOR_ID);
    Wireless(0);
    // Mode 1 and state 2 would give WLAN_MAC_ADDR_AVAIL on a machine with filled caches; here the
    // generation returns before that probe.
    Provisioning(1, 2);
    // The failure is reported, yet the sources read directly still leave their bits. BRX_DIS and
    // CONS are set as well, since they come from inverted predicates and the empty words answer 0.
    EXPECT_EQ(Generate(), TELVIS_STATUS_PLAT_INFO_NOT_INIT);
    // The words read as zero; the probes that need them fail and ask nothing.
    EXPECT_EQ(GetPlatformDependencies(), EOM | BRX_DIS | LAN | CONS | WLAN | OEM_ID_MSG | GFX_DEP | OS_TYPE_1_DEP);
    EXPECT_TRUE(brx_->Requests().empty());
    EXPECT_EQ(fw_->CountOf(UpdateClient::kGetFeatureCapability), 0u);
}

TEST_F(MaskTest, AFailingOemProbeFailsTheMaskAlone) {
    Firmware(kBrx);
    Provisioning(1, 2);
    ASSERT_EQ(Initialize(), 0u);
    // Refused only after Initialize, so the capability words are already cached. The
    // OEM-identifier probe asks the update client afresh and is the one source to fail.
    device_->FindClient(sim::UpdateClientId())->refuseError = EBUSY;
    std::string output;
    EXPECT_EQ(Generate(&output), TELVIS_STATUS_PLAT_INFO_NOT_INIT);
    EXPECT_TRUE(HasErrorLine(output, TELVIS_ERROR_UPDATE_CLIENT)) << output;
    const UINT64 mask = GetPlatformDependencies();
    EXPECT_EQ(mask & OEM_ID_MSG, 0u);
    const UINT64 rest = TULK | CORP | LAN | BRX_DIS | IPV4_LAN_HW | IPV4_WLAN_HW | IPV6_LAN_HW | IPV6_WLAN_HW |
                        WLAN_MAC_ADDR_AVAIL | OS_TYPE_1_DEP;
    // Compares the whole mask, so a bit too many fails the case just as a missing one does.
    EXPECT_EQ(mask, rest);
}

TEST_F(MaskTest, AFailingSourceLeavesItsBitsClear) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        UINT64 clear;
    };
    // The wired and the wireless probe depend on the same kind of request, so a fault on it costs
    // both bits. For the wireless address, losing either the mode or the state is enough.
    const Case cases[] = {
        {"status registers", [&] { sim::RemovePciFunction(*m_, sim::kHostInterfacePciAddress); }, EOM},
        {"IPv6 probes", [&] { brx_->InjectFault(ManagementClient::kGetIpv6Settings, {.noReply = true}); },
         IPV6_LAN_HW | IPV6_WLAN_HW},
        {"interface probes", [&] { brx_->InjectFault(ManagementClient::kGetInterfaceSettings, {.noReply = true}); },
         IPV4_LAN_HW | IPV4_WLAN_HW},
        {"provisioning mode", [&] { brx_->InjectFault(ManagementClient::kGetProvisioningMode, {.noReply = true}); },
         WLAN_MAC_ADDR_AVAIL},
        {"provisioning state", [&] { brx_->InjectFault(ManagementClient::kGetProvisioningState, {.noReply = true}); },
         WLAN_MAC_ADDR_AVAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Firmware(kBrx);
        // Mode 1 with state 2 is needed to have WLAN_MAC_ADDR_AVAIL set in the first place;
        // otherwise the two provisioning faults would change nothing.
        Provisioning(1, 2);
        StatusRegister1(kFwsts1 | kManufacturingMode);
        ASSERT_EQ(Initialize(), 0u);
        // The fault comes between filling the caches and generating, so the bits taken from cached
        // words are the same in each case.
        c.fail();
        EXPECT_EQ(Generate(), TELVIS_STATUS_PLAT_INFO_NOT_INIT);
        // The mask of this machine without a fault. It has no graphics function, no adapter and no
        // IPv6 address, so those bits are not in it; each case then loses just its own.
        const UINT64 full = EOM | TULK | CORP | LAN | BRX_DIS | OEM_ID_MSG | IPV4_LAN_HW | IPV4_WLAN_HW | IPV6_LAN_HW |
                            IPV6_WLAN_HW | WLAN_MAC_ADDR_AVAIL | OS_TYPE_1_DEP;
        EXPECT_EQ(GetPlatformDependencies(), full & ~c.clear) << std::hex << GetPlatformDependencies();
    }
}

TEST_F(MaskTest, ASecondCallDoesNothing) {
    Firmware(kBrx);
    Provisioning(1, 2);
    Graphics(CORVA_PCI_VENDOR_ID);
    Wireless(0);
    ASSERT_EQ(Initialize(), 0u);
    // Makes the first generation fail, so the case also covers the flag being set after a failure.
    device_->FindClient(sim::UpdateClientId())->refuseError = EBUSY;
    EXPECT_EQ(Generate(), TELVIS_STATUS_PLAT_INFO_NOT_INIT);
    EXPECT_EQ(gGenPlatDep, 1);
    // From here on the client would answer. A repeated generation would add OEM_ID_MSG, so an
    // unchanged mask shows that nothing was asked again.
    device_->FindClient(sim::UpdateClientId())->refuseError = 0;

    const UINT64 mask = GetPlatformDependencies();
    const unsigned opens = device_->Opens();
    const unsigned reads = PciReads();
    // The counter must have moved during the first generation, or the equal counts below would say
    // nothing.
    EXPECT_GT(reads, 0u);
    std::string output;
    // Success this time, although the mask still lacks the bit that failed: the second status
    // tells nothing about the first run.
    EXPECT_EQ(Generate(&output), 0u);
    EXPECT_EQ(GetPlatformDependencies(), mask);
    EXPECT_EQ(device_->Opens(), opens);
    EXPECT_EQ(PciReads(), reads);
    EXPECT_EQ(output, "");
}

// ---- the SPI set-up ------------------------------------------------------------------

TEST_F(MaskTest, TheSpiSetUpRunsUntilItFoundTheFlash) {
    constexpr uint32_t kBar = 0xFE010000;
    // Puts a flash chip behind an SPI controller on the current machine. It is a function because
    // the second half of the case runs on a new machine and needs the same hardware again.
    const auto install = [&] {
        sim::SetPciConfigArea(*m_, {.base = 0xE0000000});
        sim::SpiControllerOptions options;
        options.regionCount = 10;
        // Bounds are in units of 4 KiB: region 1 runs from 0x200000 to 0x3FFFFF, the upper half of
        // the 4 MiB chip, and the descriptor region 0 takes the first unit.
        options.regions = {{.index = 0, .base = 0, .limit = 0}, {.index = 1, .base = 0x200, .limit = 0x3FF}};
        auto flash = std::make_shared<sim::FlashChip>(
            std::vector<sim::FlashComponent>{{.size = 4 * 1024 * 1024, .jedecId = 0xEF4018}});
        sim::FlashImageForm form;
        form.descriptor = sim::FlashDescriptorForm{.masters = {0x00400400, 0, 0, 0, 0x00400000}};
        form.upperMap = sim::FlashUpperMapForm{};
        // The image is built from the same options as the controller, so the regions in the chip
        // and those in the registers agree.
        sim::BuildFlashImage(*flash, form, sim::SpiRegionRegisters(options));
        auto spi = std::make_shared<sim::SpiController>(*m_, flash, options);
        sim::InstallSpiFunction(*m_, spi, kBar, CORVA_PCI_VENDOR_ID, product_ids::SPI_CONTROLLER_DEVICE_IDS[0]);
        return spi;
    };

    // Takes back the 1 that Fresh sets, so that the generation has to find the flash itself.
    gSpiInit = 0;
    auto spi = install();
    ASSERT_EQ(Initialize(), 0u);
    EXPECT_EQ(Generate(), 0u);
    EXPECT_EQ(gSpiInit, 1);
    EXPECT_EQ(g_NumInstalledDevices, 1u);
    // Controller cycles prove that the chip was really accessed and the device count was not just
    // left over.
    EXPECT_GT(spi->Cycles(), 0u);

    Fresh();  // gSpiInit 1
    // The new machine has the same flash, but the flag says it was already found. The generation
    // succeeds without a single controller cycle, and the device count stays at 0 because nobody
    // looked for a chip.
    spi = install();
    ASSERT_EQ(Initialize(), 0u);
    EXPECT_EQ(Generate(), 0u);
    EXPECT_EQ(spi->Cycles(), 0u);
    EXPECT_EQ(g_NumInstalledDevices, 0u);
}

TEST_F(MaskTest, AnUnreadableSpiBaseFailsTheMask) {
    // Without the host bridge the base cannot be found.
    sim::RemovePciFunction(*m_, sim::kHostBridgePciAddress);
    ASSERT_EQ(Initialize(), 0u);
    // Set after Initialize, which succeeds without the host bridge; only the flash set-up in the
    // generation needs it here.
    gSpiInit = 0;
    EXPECT_EQ(Generate(), TELVIS_STATUS_PLAT_INFO_NOT_INIT);
    // The flash set-up is the first source, so these bits show that the ones after it were still
    // collected.
    EXPECT_EQ(GetPlatformDependencies() & (LAN | CONS | OS_TYPE_1_DEP), LAN | CONS | OS_TYPE_1_DEP);

    // Allows a second generation on the same machine. With the flash marked as found the base is
    // not looked for, and the missing host bridge no longer causes a failure.
    plat_info_dependencies_testing::ResetState();
    gSpiInit = 1;
    EXPECT_EQ(Generate(), 0u);
}

// ---- the name list -------------------------------------------------------------------

TEST(PlatformDependencyStr, Names) {
    struct Case {
        const char* what;
        UINT64 mask;
        UINT32 size;
        UINT32 status;
        const char* text;  // null: the buffer is left as it was
    };
    // Size 0 fails even without a name to write, since the terminator has no room either. A mask
    // made only of nameless bits is no error and gives an empty text.
    const Case cases[] = {
        {"EOM and LAN", EOM | LAN, 64, 0, "EOM|LAN"},
        {"nothing", 0, 64, 0, ""},
        {"bits without a name",
         OS_TYPE_0_DEP | 1ULL << 24 | OS_TYPE_2_DEP | OS_TYPE_3_DEP | OS_TYPE_1_DEP | TOUCH_DEP | 1ULL << 31 |
             ~0ULL << 40,
         64, 0, ""},
        {"bit 25", GFX_DEP, 64, 0, "GFX_DEP"},
        {"LAN in 4 bytes", LAN, 4, 2, nullptr},
        {"LAN in 5 bytes", LAN, 5, 0, "LAN"},
        {"size 0", LAN, 0, 2, nullptr},
        {"size 0, no bit", 0, 0, 2, nullptr},
        {"every bit in the list's order", ~0ULL, 512, 0,
         "EOM|TULK|STD|SMB|BRX_DIS|Orbiskor|Zertan|NFC|LAN|WLAN|LP|H|CORP|CONS|yELQ|IPV6|OEM_ID_MSG|IPV4_WLAN_HW|"
         "IPV4_LAN_HW|IPV6_WLAN_HW|IPV6_WLAN_ADDR|IPV6_LAN_HW|IPV6_LAN_ADDR|GFX_DEP|WLAN_MAC_ADDR_AVAIL|ZOQ|"
         "DESKTOP_DEP|MOBILE_DEP|SERVER_DEP|WQM_1SWS_DEP|ZKV_DEP|WQM_HEDT_DEP|QDX_VQT_DEP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Larger than the greatest size passed, 512, and filled with a mark, so a refused call can
        // be told from one that wrote an empty text. The last byte ends the string whatever the
        // call does.
        std::vector<char> buffer(600, '#');
        buffer.back() = '\0';
        EXPECT_EQ(GetPlatformDependencyStr(c.mask, buffer.data(), c.size), c.status);
        if (c.text != nullptr) {
            EXPECT_STREQ(buffer.data(), c.text);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
    // A null buffer has a status of its own, whereas size 0 shares 2 with names that do not fit.
    EXPECT_EQ(GetPlatformDependencyStr(LAN, nullptr, 64), 3u);
}

}  // namespace
