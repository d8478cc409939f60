// The VTH/VQT family against a bundled machine: a VQT2 without valid
// management firmware whose PHY stays silent until a LANPHYPC power cycle,
// with its NVM in the platform flash. The family's own set-up brings the PHY
// up and a MAC reset resets it again; the record shows, each time, the gating
// of the hardware's PHY configuration, the power cycle (set-up only), the PHY
// reset, the writes after it and the ungating, in that order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_fixture.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT16 kVqt2 = 0x7A60;
constexpr UINT64 kFlashBar = 0xF0200000;
constexpr UINT32 kFlashBarSize = 0x1000;
constexpr UINT32 kCtrl = 0x00000;
constexpr UINT32 kExtcnfCtrl = 0x00F00;
constexpr UINT32 kRegister3C = 0x0003C;
constexpr UINT32 kSwFlag = 1u << 5;
constexpr UINT32 kGate = 1u << 7;
constexpr UINT32 kLanPhyPc = 1u << 16;
constexpr UINT32 kPhyReset = 1u << 31;
constexpr UINT32 kMacReset = 1u << 26;

UINT32 Dword(const std::vector<uint8_t>& data) {
    return UINT32{data[0]} | UINT32{data[1]} << 8 | UINT32{data[2]} << 16 | UINT32{data[3]} << 24;
}

class GbeVqt2EndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    GbeVqt2EndToEnd() : BundledMachineTest("gbe-vqt2.json") {}

    // The record's milestones in order: the gating and ungating (EXTCNF_CTRL written with bit 7 set or clear),
    // register 0x3C's LANPHYPC preparation (bits 27-26 10b), the pulse's rise and fall, a PHY reset (CTRL bit 31 set)
    // and a MAC reset (bit 26), and each PHY register write as "phy <address> <page>.<register>=<value>".
    std::vector<std::string> Milestones() const {
        std::vector<std::string> steps;
        UINT32 extcnf = 0;
        UINT32 ctrl = 0;
        for (const sim::Event& event : machine_->GetRecord().Events()) {
            if (event.kind == "adapter_register_write" && event.data.size() == 4 && event.arguments.empty()) {
                const UINT32 value = Dword(event.data);
                if (event.value == kExtcnfCtrl) {
                    // A write taking or giving back the software flag is not a gating write.
                    if (!((value ^ extcnf) & kSwFlag)) steps.push_back(value & kGate ? "gate" : "ungate");
                    extcnf = value;
                } else if (event.value == kRegister3C) {
                    steps.push_back((value & 0x0C000000) == 0x08000000 ? "3C set" : "3C other");
                } else if (event.value == kCtrl) {
                    if ((value ^ ctrl) & kLanPhyPc) steps.push_back(value & kLanPhyPc ? "pulse up" : "pulse down");
                    if (value & kMacReset) {
                        steps.push_back(value & kPhyReset ? "mac+phy reset" : "mac reset");
                        // The device reset clears the flag and the gate, and the PHY reset bit.
                        extcnf = 0;
                        ctrl = 0;
                        continue;
                    }
                    if ((value & kPhyReset) && !(ctrl & kPhyReset)) steps.push_back("phy reset");
                    ctrl = value;
                }
            } else if (event.kind == "gbe_phy_access" && event.data.size() >= 6 && event.data[0] == 'W') {
                const unsigned page = event.data[2] | event.data[3] << 8;
                const unsigned value = event.data[4] | event.data[5] << 8;
                char text[64];
                std::snprintf(text, sizeof text, "phy %u %u.%u=0x%04X", event.data[1], page,
                              static_cast<unsigned>(event.value), value);
                steps.emplace_back(text);
            }
        }
        return steps;
    }

    // Whether `wanted` appear in `steps` in this order (others may lie between them).
    static bool InOrder(const std::vector<std::string>& steps, const std::vector<std::string>& wanted) {
        size_t next = 0;
        for (const std::string& step : steps) {
            if (next < wanted.size() && step == wanted[next]) ++next;
        }
        return next == wanted.size();
    }
    static std::string Joined(const std::vector<std::string>& steps) {
        std::string text;
        for (const std::string& step : steps) text += step + "\n";
        return text;
    }
};

TEST_F(GbeVqt2EndToEnd, SetUpPowerCyclesTheSilentPhyAndTheMacResetResetsItAgain) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 0), tovi_test::kMakerVendorId, kVqt2,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    UINT32 length = kFlashBarSize;
    void* window = nullptr;
    ASSERT_EQ(ToviMmapAddress(&window, kFlashBar, &length), TOVI_SUCCESS);
    hw.flash_address = static_cast<UINT8*>(window);
    machine_->GetRecord().Clear();

    ASSERT_EQ(kevra_setup_init_funcs(&hw, TRUE), 0);
    EXPECT_EQ(hw.mac.type, kevra_vqt2lan);
    EXPECT_EQ(hw.mac.rar_entry_count, 5u);
    EXPECT_EQ(hw.phy.id, PHYID_VZ133_1);
    EXPECT_EQ(hw.phy.revision, 2u);
    EXPECT_EQ(hw.phy.type, kevra_phy_VZ133);
    EXPECT_EQ(hw.phy.ops.reset, &kevra_phy_hw_reset_vth8lan);
    const std::vector<std::string> setup = Milestones();
    EXPECT_TRUE(InOrder(setup, {"gate", "3C set", "pulse up", "pulse down", "phy reset", "ungate"})) << Joined(setup);

    machine_->GetRecord().Clear();
    ASSERT_EQ(kevra_reset_hw(&hw), 0);
    const std::vector<std::string> reset = Milestones();
    // The MAC reset with the PHY's, MDIO slow mode and the zr EMI writes (address 2, page 0: 16 the EMI address,
    // 17 its data), 769.17 bit 4 cleared, the OEM bits (PHY resets permitted), then the ungating and EMI 0x4805.
    EXPECT_TRUE(InOrder(reset, {"gate", "mac+phy reset", "3C set", "phy 1 769.16=0x0400", "phy 2 0.16=0x084F",
                                "phy 2 0.17=0x0034", "phy 2 0.16=0x2411", "phy 2 0.17=0x0005", "phy 1 769.17=0x0000",
                                "phy 1 768.25=0x0400", "ungate", "phy 2 0.16=0x4805", "phy 2 0.17=0x1387"}))
        << Joined(reset);
    (void)ToviUnmapAddress(window, kFlashBar, kFlashBarSize);
}

}  // namespace
