// The gigabit controller's "sriov" part as the library drives it: the PF's capability dwords, the VF functions a
// configuration write of VF enable and VF memory enable makes at their routing ids and windows, replaced and
// removed by later writes, each a "gbe" VF answering at its BAR in physical memory; the PF's window onto a VF's
// configuration space; the VF's mailbox linked to the PF's; the refused descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_sriov.h"
#include "simulator/adapters/gbe/sim_gbe_vf.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::SriovPart;

// Bus 3, device 0, function 0 is routing id 0x0300, the base of the VF addresses expected below.
constexpr sim::PciAddress kPf{.bus = 3};
constexpr uint64_t kPfBar0 = 0xF0000000;
// The fixture's VF windows are placed from here up, inside the PF's own BAR 1.
constexpr uint32_t kPfBar1 = 0xF0200000;
// Register offsets are written out instead of taken from the header, so a changed constant there
// fails these tests.
constexpr uint32_t kCapability = 0x160;
constexpr uint32_t kControl = 0x168;
constexpr uint32_t kTotal = 0x16C;
constexpr uint32_t kNumber = 0x170;
constexpr uint32_t kOffsetStride = 0x174;
constexpr uint32_t kVfDevice = 0x178;
constexpr uint32_t kPageSize = 0x180;
constexpr uint32_t kVfBar0 = 0x184;
constexpr uint32_t kVfBar3 = 0x190;
constexpr uint64_t kConfigSelect = 0x5B88;
constexpr uint64_t kConfigData = 0x5B8C;

// The PF 0000:03:00.0 (VZ122) in a description, its configuration space of `configSize` bytes, with `sriov`.
std::string Description(const std::string& sriov, const std::string& configSize = "4096") {
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x7a6d", "config_size": )" +
           configSize + R"(, "bars": [{"kind": "mem32", "address": "0xf0000000", "size": "0x20000"}]}],
        "adapters": [{"address": "0000:03:00.0", "model": "gbe", "model_options": {"sriov": )" +
           sriov + "}}]}";
}

// Load has to run before the other helpers, as it sets the pointers they use. Each Load resets the
// machine, so a part or function kept from an earlier Load must not be used as if it were current;
// the tests that loop over cases fetch them again.
class GbeSriovTest : public ::testing::Test {
protected:
    // The PF (VZ122, 4096-byte space, revision 3, subsystem 0x1E7C/0x0042) with BAR 0 and BAR 1, memory decoding
    // on, and a "gbe" with a pf-side mailbox and `sriov`.
    SriovPart& Load(const std::string& sriov) {
        machine_ = &sim::Reset();
        pf_ = sim::InstallPciFunction(*machine_, kPf, 0x1E7C, 0x7A6D, sim::PciFunction::kExtendedConfigSize);
        pf_->SetClass(0x02, 0x00);
        pf_->SetRevision(3);
        pf_->SetSubsystem(0x1E7C, 0x0042);
        pf_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kPfBar0, .size = 0x20000});
        pf_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kPfBar1, .size = 0x100000});
        pf_->SetWord(sim::kPciCommandOffset, 0x0006);
        // The pf-side mailbox is what makes the part link each VF's mailbox to this PF.
        controller_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(
            *pf_, 0, "gbe", json::parse(R"({"mailbox": {"side": "pf", "vfs": [{}]}, "sriov": )" + sriov + "}")));
        // Mapping the BAR lets PfRead and PfWrite go through physical memory to the controller,
        // the way a driver's accesses do.
        auto* bar = static_cast<uint8_t*>(machine::MapPhysical(kPfBar0, 0x20000, true));
        EXPECT_NE(bar, nullptr);
        pfBar_ = bar;
        // The controller owns the part, so the returned reference is good as long as controller_
        // is not replaced.
        auto* part = sim::gbe::FindPart<SriovPart>(*controller_);
        EXPECT_NE(part, nullptr);
        return *part;
    }
    // Programs the capability as the library does: count, the VF BARs from the PF's BAR 1, then the control word.
    void Enable(unsigned count, uint32_t control = 0x19, uint32_t window = 0x4000) {
        pf_->WriteDword(kNumber, count);
        pf_->WriteDword(kVfBar0, kPfBar1);
        pf_->WriteDword(kVfBar3, kPfBar1 + window * count);
        pf_->WriteDword(kControl, control);
    }
    // Asks the machine and not the part, so it shows what is really installed; VFs are told apart
    // by their device id.
    std::vector<std::string> VfAddresses() const {
        std::vector<std::string> addresses;
        for (const auto& function : sim::ListPciFunctions(*machine_)) {
            if (function->DeviceId() == 0x7A9C) addresses.push_back(function->Address().Text());
        }
        return addresses;
    }
    // The value of each recorded change, oldest first; writes that change nothing leave no entry.
    std::vector<int64_t> VfCounts() const {
        std::vector<int64_t> counts;
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_sriov_vfs")) {
            EXPECT_EQ(event.subject, "0000:03:00.0");
            counts.push_back(event.value);
        }
        return counts;
    }
    uint32_t PfRead(uint64_t reg) { return machine::Load32(pfBar_ + reg); }
    void PfWrite(uint64_t reg, uint32_t value) { machine::Store32(pfBar_ + reg, value); }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<sim::PciFunction> pf_;
    uint8_t* pfBar_ = nullptr;
    std::shared_ptr<sim::gbe::Controller> controller_;
};

// Expected values are worked out from the options: total 15 is 15 << 16 | 15 = 0x000F000F, and
// stride 4 with offset 0x100 is 0x00040100. In the absent case the header alone is 0.
TEST_F(GbeSriovTest, TheCapabilityDwordsReadAsDescribed) {
    const struct {
        const char* sriov;
        uint32_t header, total, offsetStride, pageSize;
    } cases[] = {
        {"{}", 0x00010010, 0x00080008, 0x00020080, 1},
        {R"({"capability": "0x0015", "total_vfs": 15, "offset": "0x100", "stride": 4, "page_size": 8})", 0x00010015,
         0x000F000F, 0x00040100, 8},
        {R"({"absent": true})", 0, 0x00080008, 0x00020080, 1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.sriov);
        Load(each.sriov);
        EXPECT_EQ(pf_->ReadDword(kCapability), each.header);
        EXPECT_EQ(pf_->ReadDword(kTotal), each.total);
        EXPECT_EQ(pf_->ReadDword(kOffsetStride), each.offsetStride);
        EXPECT_EQ(pf_->ReadDword(kVfDevice), 0x7A9C0000u);
        EXPECT_EQ(pf_->ReadDword(kPageSize), each.pageSize);
        for (const uint32_t fixed : {kCapability, kTotal, kOffsetStride, kVfDevice}) {
            const uint32_t before = pf_->ReadDword(fixed);
            // Writing the complement would flip every bit, so one writable bit is enough to fail.
            pf_->WriteDword(fixed, ~before);
            EXPECT_EQ(pf_->ReadDword(fixed), before) << "read-only " << fixed;
        }
        // Values are kept whole, upper bits included; the limit on the count and the flag bits of
        // the BARs matter just when a layout is computed.
        for (const uint32_t kept : {kNumber, kPageSize, kVfBar0, kVfBar3}) {
            pf_->WriteDword(kept, 0x00AB0003);
            EXPECT_EQ(pf_->ReadDword(kept), 0x00AB0003u) << "kept " << kept;
        }
    }
}

TEST_F(GbeSriovTest, EnablingMakesTheVfsAtTheirRoutingIdsWithTheirWindows) {
    SriovPart& sriov = Load("{}");
    // 0x18 has bit 3 without bit 0, so the count and BARs are stored but no VF appears.
    Enable(2, 0x18);
    EXPECT_TRUE(VfAddresses().empty()) << "memory enable alone makes none";
    // The control write alone is enough now, since the other dwords were already programmed.
    pf_->WriteDword(kControl, 0x19);
    // 0x0300 + 128 + 2i: device 16, functions 0 and 2.
    EXPECT_EQ(VfAddresses(), (std::vector<std::string>{"0000:03:10.0", "0000:03:10.2"}));
    // The earlier 0x18 write went from none to none and so left no record.
    EXPECT_EQ(VfCounts(), (std::vector<int64_t>{2}));
    ASSERT_EQ(sriov.Vfs().size(), 2u);

    // W is 0x4000 here. BAR 0 steps by W, and BAR 3 starts at 0xF0208000 and steps by 2 * W =
    // 0x8000, which puts VF 1's at 0xF0210000.
    const struct {
        const char* address;
        uint32_t bar0, bar3;
    } vfs[] = {{"0000:03:10.0", 0xF0200000, 0xF0208000}, {"0000:03:10.2", 0xF0204000, 0xF0210000}};
    for (unsigned i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto vf = sim::FindPciFunction(*machine_, *sim::PciAddress::FromText(vfs[i].address));
        ASSERT_NE(vf, nullptr);
        EXPECT_EQ(vf->ReadDword(0x00), 0x7A9C1E7Cu);
        EXPECT_EQ(vf->ReadDword(0x08), 0x02000003u) << "class and the PF's revision";
        EXPECT_EQ(vf->ReadDword(0x2C), 0x00421E7Cu) << "the PF's subsystem";
        EXPECT_EQ(vf->ReadDword(0x04) & 0xFFFF, 0x0006u) << "memory and bus master";
        EXPECT_EQ(vf->BarAddress(0), vfs[i].bar0);
        EXPECT_EQ(vf->Bar(0)->size, 0x4000u);
        EXPECT_EQ(vf->BarAddress(3), vfs[i].bar3);
        EXPECT_EQ(vf->Bar(3)->size, 0x4000u);
        // The VF model answers where a mapping of its BAR lands, as the library's mappings do.
        auto* registers = static_cast<uint8_t*>(machine::MapPhysical(vfs[i].bar0, 0x4000, true));
        ASSERT_NE(registers, nullptr);
        EXPECT_EQ(machine::Load32(registers + 0x0008), 0x83u);
        // Reading the value back shows that the window reaches a register that holds state.
        machine::Store32(registers + 0x2828, 0x02000000);
        EXPECT_EQ(machine::Load32(registers + 0x2828), 0x02000000u);
        auto* msix = static_cast<uint8_t*>(machine::MapPhysical(vfs[i].bar3, 0x4000, true));
        ASSERT_NE(msix, nullptr);
        // The value differs per VF, so two VFs sharing one MSI-X store would be noticed. It is
        // checked in the controller's store at the same offset as in the window.
        machine::Store32(msix + 0x10, 0xCAFE0000 + i);
        EXPECT_EQ(sriov.Vfs()[i].controller->MsixStore().Peek(0x10), 0xCAFE0000 + i);
        auto* part = sim::gbe::FindPart<sim::gbe::VfPart>(*sriov.VfController(i));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->Number(), i);
    }
}

// Page sizes 1 and 2 are 4 KB and 8 KB and are both raised to the 16 KB minimum; 8 is 32 KB and is
// used as it is. The last VF is checked because an error in the step is largest there.
TEST_F(GbeSriovTest, TheWindowSizeFollowsThePageSize) {
    const struct {
        const char* sriov;
        uint32_t window;
    } cases[] = {{R"({"page_size": 1})", 0x4000}, {R"({"page_size": 2})", 0x4000}, {R"({"page_size": 8})", 0x8000}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.sriov);
        SriovPart& sriov = Load(each.sriov);
        Enable(4, 0x19, each.window);
        ASSERT_EQ(sriov.Vfs().size(), 4u);
        const auto& vf3 = sriov.Vfs()[3].function;
        // 0x0300 + 128 + 3 * 2 = 0x0386, which is device 16, function 6.
        EXPECT_EQ(vf3->Address().Text(), "0000:03:10.6");
        EXPECT_EQ(vf3->BarAddress(0), kPfBar1 + 3 * each.window);
        EXPECT_EQ(vf3->Bar(0)->size, each.window);
        // Four register windows come before VF BAR3, then three steps of two windows each. With
        // 0x8000 that is 0xF0200000 + 0x20000 + 0x30000 = 0xF0250000.
        EXPECT_EQ(vf3->BarAddress(3), kPfBar1 + 4 * each.window + 6 * each.window);
    }
}

TEST_F(GbeSriovTest, LaterWritesReplaceKeepAndRemoveTheVfs) {
    SriovPart& sriov = Load(R"({"total_vfs": 6})");
    Enable(2);
    // A copy of the shared pointer keeps the first function alive after it is removed, so a new
    // one cannot reuse its memory and the pointer comparisons below stay meaningful.
    const auto first = sriov.Vfs()[0].function;
    pf_->WriteDword(kControl, 0x19);
    EXPECT_EQ(sriov.Vfs()[0].function, first) << "the same layout keeps them";
    // The VFs are still enabled while count and BARs are rewritten; the change takes effect at the
    // control write that ends Enable.
    Enable(4);
    EXPECT_EQ(VfAddresses(),
              (std::vector<std::string>{"0000:03:10.0", "0000:03:10.2", "0000:03:10.4", "0000:03:10.6"}));
    EXPECT_NE(sriov.Vfs()[0].function, first) << "another count makes them anew";
    pf_->WriteDword(kControl, 0x18);
    EXPECT_TRUE(VfAddresses().empty()) << "clearing VF enable removes them";
    EXPECT_TRUE(sriov.Vfs().empty());
    // 9 fits the four count bits and is then cut to the 6 of total_vfs.
    Enable(9);
    EXPECT_EQ(sriov.Vfs().size(), 6u) << "at most total_vfs";
    // 0x11 keeps bit 0 and drops bit 3, the opposite of the 0x18 case above.
    pf_->WriteDword(kControl, 0x11);
    EXPECT_TRUE(VfAddresses().empty()) << "clearing VF memory enable removes them";
    pf_->WriteDword(kControl, 0x10);
    // The repeated 0x19 and the final 0x10 add nothing, and the replacement of 2 by 4 shows up as
    // a single 4.
    EXPECT_EQ(VfCounts(), (std::vector<int64_t>{2, 4, 0, 6, 0}));
}

TEST_F(GbeSriovTest, ThePfWindowReachesAVfsConfigurationSpace) {
    SriovPart& sriov = Load("{}");
    Enable(3);
    // A reference into the part's list, valid because no control write follows in this test.
    const auto& vf2 = sriov.Vfs()[2].function;
    // The last two cases fail for different reasons: VF 5 does not exist among the three, and
    // 0x00020040 names VF 2 but lacks bit 31.
    const struct {
        uint32_t select;
        uint32_t read;      // what 0x5B8C reads
        bool reachesVf2;    // a write of 0x5B8C lands in VF 2's dword 0x40
        const char* which;  // the record's VF argument
    } cases[] = {
        {0x80020000, 0x7A9C1E7C, false, "2"},  // VF 2, dword 0
        {0x80020040, 0, true, "2"},            // VF 2, dword 16
        {0x80050040, 0xFFFFFFFF, false, "none"},
        {0x00020040, 0xFFFFFFFF, false, "none"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.select);
        // Cleared for each case, so a value written by the case before cannot pass for this one's.
        vf2->WriteDword(0x40, 0);
        // With the record empty, the two accesses of the data register are the two entries
        // expected; those of the select register add none.
        machine_->GetRecord().Clear();
        PfWrite(kConfigSelect, each.select);
        EXPECT_EQ(PfRead(kConfigSelect), each.select);
        EXPECT_EQ(PfRead(kConfigData), each.read);
        PfWrite(kConfigData, 0x11223344);
        EXPECT_EQ(vf2->ReadDword(0x40), each.reachesVf2 ? 0x11223344u : 0u);
        const auto accesses = machine_->GetRecord().OfKind("gbe_sriov_config");
        ASSERT_EQ(accesses.size(), 2u);
        EXPECT_EQ(accesses[0].arguments, (std::vector<std::string>{"read", each.which}));
        EXPECT_EQ(accesses[1].arguments, (std::vector<std::string>{"write", each.which}));
        // The record carries the written value even in the cases where no VF received it.
        EXPECT_EQ(le::Read32Or(accesses[1].data, 0), 0x11223344u);
    }
}

// The options give "vf" and "mailbox" without a number or side, so this also shows that the part
// adds its own keys and keeps the given ones.
TEST_F(GbeSriovTest, AVfsResetReachesThePfsMailboxAndItsOptionsApply) {
    SriovPart& sriov =
        Load(R"({"vf_options": {"vf": {"status": "0x3"}, "mailbox": {"reset_done_us": 100}, "dma": {}}})");
    Enable(2);
    auto& vf1 = *sriov.VfController(1);
    EXPECT_EQ(vf1.Read(0x0008, 4), 0x3u);
    EXPECT_NE(sim::gbe::FindPart<sim::gbe::VfPart>(vf1), nullptr);
    // Bit 26 of register 0x0000 starts the VF's reset. It shows in the PF's register 0x0C88
    // through the mailbox link, which the part filled in because the options name no pf_function.
    vf1.Write(0x0000, 4, 1u << 26);
    EXPECT_EQ(PfRead(0x0C88), 1u << 1) << "reset event bit of VF 1";
    EXPECT_EQ(vf1.Read(0x0C40, 4) & 0xC0, 0x40u) << "reset in progress";
    // 100'000 ns is exactly the 100 us of reset_done_us, so the reset counts as done at the
    // deadline itself.
    machine_->Clock().Advance(100'000);
    EXPECT_EQ(vf1.Read(0x0C40, 4) & 0xC0, 0x80u) << "done after reset_done_us";
}

// No controller is bound by hand here: loading the description has to set up the capability and
// its control writer. This PF has no mailbox option, and its VF is made all the same.
TEST(GbeSriovDescription, ADescribedPfMakesItsVfsAtAConfigurationWrite) {
    sim::Machine& machine = sim::Reset();
    sim::LoadDescription(machine, Description(R"({"total_vfs": 1})"));
    const auto pf = sim::FindPciFunction(machine, kPf);
    pf->WriteDword(kNumber, 1);
    // Outside the one BAR the description gives the PF; a VF's window follows the VF BAR wherever
    // it points.
    pf->WriteDword(kVfBar0, 0xF0400000);
    pf->WriteDword(kControl, 0x19);
    const auto vf = sim::FindPciFunction(machine, *sim::PciAddress::FromText("0000:03:10.0"));
    ASSERT_NE(vf, nullptr);
    auto* registers = static_cast<uint8_t*>(machine::MapPhysical(0xF0400000, 0x4000, true));
    ASSERT_NE(registers, nullptr);
    EXPECT_EQ(machine::Load32(registers + 0x0008), 0x83u);
}

// The cases stop at different stages. A total above 15 and a refused key such as msix_bar fail as
// the options are read, and the 256-byte space fails when the part meets its function. The last
// three pass the part's own checks and are refused by the trial VF, so the error comes at load and
// not at a later configuration write.
TEST(GbeSriovDescription, RefusesWhatCannotMakeVfs) {
    const struct {
        std::string description;
        const char* message;
    } cases[] = {
        {Description("{}", "256"), "4096"},
        {Description(R"({"total_vfs": 16})"), "total_vfs"},
        {Description(R"({"vf_options": {"msix_bar": 3}})"), "vf_options.msix_bar"},
        {Description(R"({"vf_options": {"nonsense": 1}})"), "nonsense"},
        {Description(R"({"vf_options": {"vf": {"speed": 1000}}})"), "speed"},
        {Description(R"({"vf_options": {"mailbox": {"vfs": [{}]}}})"), "vfs"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.description);
        sim_adapters_test::ExpectRefused(each.description, each.message);
    }
}

}  // namespace
