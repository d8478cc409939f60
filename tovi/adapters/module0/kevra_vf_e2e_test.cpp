// A virtual function against a bundled machine: a VZ122 physical function
// and one of its virtual functions, whose mailbox's physical-function side
// is scripted. The VF is set up with the device, then reset and initialised
// through the dispatchers; the record shows the function reset, the reset
// message, the reply with the station address and the address request, in
// that order; the VF's reset reaches the physical function's reset events.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "machine/machine.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_fixture.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT16 kVf = 0x7A9C;
constexpr UINT32 kCtrl = 0x00000;
constexpr UINT32 kFunctionReset = 1u << 26;
// The physical function's BAR 0 and its VF reset events.
constexpr uint64_t kPfBar0 = 0xF0000000;
constexpr UINT32 kVfResetEvents = 0x00C88;

class GbeVfEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    GbeVfEndToEnd() : BundledMachineTest("gbe-vf.json") {}

    // The VF's function resets and the mailbox messages either way, in the record's order: "reset", or the
    // direction and the words in hex.
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        for (const sim::Event& event : machine_->GetRecord().Events()) {
            if (event.subject != "0000:03:10.0") continue;
            const std::span<const uint8_t> data(event.data);
            if (event.kind == "adapter_register_write" && event.value == kCtrl && event.arguments.empty() &&
                (le::Read32Or(data, 0) & kFunctionReset) != 0) {
                steps.emplace_back("reset");
            } else if (event.kind == "gbe_mailbox_message") {
                std::string step = event.arguments.at(0);
                for (size_t at = 0; at + 4 <= data.size(); at += 4) {
                    char word[16];
                    std::snprintf(word, sizeof word, " %08X", le::Read32Or(data, at));
                    step += word;
                }
                steps.push_back(step);
            }
        }
        return steps;
    }
};

TEST_F(GbeVfEndToEnd, SetUpResetAndInitialiseAskThePhysicalFunction) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 16), tovi_test::kMakerVendorId, kVf,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    ASSERT_EQ(kevra_setup_init_funcs(&hw, TRUE), 0);
    EXPECT_EQ(hw.mac.type, kevra_vfadapt);
    EXPECT_EQ(hw.mac.rar_entry_count, 1u);
    EXPECT_EQ(hw.mbx.timeout, 0u) << "posted operations wait for the reset";
    EXPECT_EQ(hw.mbx.usec_delay, 500u);
    machine_->GetRecord().Clear();

    ASSERT_EQ(kevra_reset_hw(&hw), 0);
    EXPECT_EQ(hw.mbx.timeout, 2000u);
    void* pf = machine::MapPhysical(kPfBar0, 0x1000, false);
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(machine::Load32(static_cast<uint8_t*>(pf) + kVfResetEvents) & 0x1u, 0x1u) << "VF 0's reset event";
    machine::UnmapPhysical(pf, 0x1000);
    const UINT8 station[6] = {0x02, 0x1E, 0x7C, 0x00, 0x00, 0x10};
    EXPECT_EQ(std::vector<UINT8>(hw.mac.perm_addr, hw.mac.perm_addr + 6), std::vector<UINT8>(station, station + 6));
    // As the adapter module takes the permanent address for its own before initialising.
    ASSERT_EQ(kevra_read_mac_addr(&hw), 0);
    ASSERT_EQ(kevra_init_hw(&hw), 0);

    const std::vector<std::string> expected = {
        "reset",
        "vf_to_pf 00000001",
        "pf_to_vf 80000001 007C1E02 00001000",
        "vf_to_pf 00000002 007C1E02 00001000",
        "pf_to_vf 80000002 007C1E02 00001000",
    };
    EXPECT_EQ(Steps(), expected);
}

}  // namespace
