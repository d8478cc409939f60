// The NVM in flash against a bundled machine: a vz126 whose shadow RAM
// commits to an external flash, and a VTH8 whose NVM lies in the GbE region
// of the platform flash behind the chipset's flash controller. On each a
// changed word is written and committed; the record shows the shadow-RAM
// writes and the commit, and the flash cycles in the order a bank switch
// needs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_fixture.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT16 kVz126 = 0x7A8F;
constexpr UINT16 kVth8 = 0x7A40;
constexpr UINT64 kFlashBar = 0xF0200000;
constexpr UINT32 kFlashBarSize = 0x1000;
// The GbE region's banks in the platform flash: sectors 1 and 2.
constexpr UINT64 kBank0 = 0x1000;
constexpr UINT64 kBank1 = 0x2000;
constexpr UINT64 kSignatureByte = 0x27;

UINT16 Word(const std::vector<uint8_t>& data, size_t at) {
    return le::Read16Or(data, at);
}

class GbeNvmFlashEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    GbeNvmFlashEndToEnd() : BundledMachineTest("gbe-nvm-flash.json") {}

    std::vector<sim::Event> Of(const std::string& kind, const std::string& subject) const {
        std::vector<sim::Event> events;
        for (const sim::Event& event : machine_->GetRecord().OfKind(kind)) {
            if (event.subject == subject) events.push_back(event);
        }
        return events;
    }

    // Writes `value` at `offset`, commits it with the checksum, and finds it read back under a valid checksum.
    static void CommitWord(kevra_hw& hw, UINT16 offset, UINT16 value) {
        ASSERT_EQ(kevra_write_nvm(&hw, offset, 1, &value), 0);
        ASSERT_EQ(kevra_update_nvm_checksum(&hw), 0);
        UINT16 back = 0;
        ASSERT_EQ(kevra_read_nvm(&hw, offset, 1, &back), 0);
        EXPECT_EQ(back, value);
        EXPECT_EQ(kevra_validate_nvm_checksum(&hw), 0);
    }
};

TEST_F(GbeNvmFlashEndToEnd, Vz126CommitsItsShadowRamToFlash) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 0), tovi_test::kMakerVendorId, kVz126,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    ASSERT_EQ(kevra_setup_init_funcs(&hw, TRUE), 0);
    EXPECT_EQ(hw.mac.type, kevra_vz126);
    EXPECT_EQ(hw.nvm.type, kevra_nvm_flash_hw);
    EXPECT_EQ(hw.nvm.word_size, 2048);
    EXPECT_EQ(kevra_validate_nvm_checksum(&hw), 0);
    machine_->GetRecord().Clear();

    ASSERT_NO_FATAL_FAILURE(CommitWord(hw, 0x10, 0x1234));

    // Word 0x10, then the checksum word, then one commit carrying both.
    const std::vector<sim::Event> writes = Of("gbe_shadow_ram_write", "0000:03:00.0");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, 0x10u);
    EXPECT_EQ(Word(writes[0].data, 0), 0x1234);
    EXPECT_EQ(writes[1].value, 0x3Fu);
    const std::vector<sim::Event> commits = Of("gbe_shadow_ram_commit", "0000:03:00.0");
    ASSERT_EQ(commits.size(), 1u);
    ASSERT_EQ(commits[0].data.size(), 8u) << "two changed words";
    EXPECT_EQ(Word(commits[0].data, 0), 0x10);
    EXPECT_EQ(Word(commits[0].data, 2), 0x1234);
    EXPECT_EQ(Word(commits[0].data, 4), 0x3F);
    EXPECT_EQ(Word(commits[0].data, 6), Word(writes[1].data, 0));
}

TEST_F(GbeNvmFlashEndToEnd, Vth8CommitsItsShadowOverBank0IntoBank1) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(4, 0), tovi_test::kMakerVendorId, kVth8,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    // The family's own set-up comes later: its NVM part is set up by hand, over the mapped flash window.
    ASSERT_EQ(kevra_setup_init_funcs(&hw, FALSE), 0);
    EXPECT_EQ(hw.mac.type, kevra_vth8lan);
    UINT32 length = kFlashBarSize;
    void* window = nullptr;
    ASSERT_EQ(ToviMmapAddress(&window, kFlashBar, &length), TOVI_SUCCESS);
    hw.flash_address = static_cast<UINT8*>(window);
    ASSERT_EQ(kevra_init_nvm_params_vth8lan(&hw), 0);
    EXPECT_EQ(kevra_validate_nvm_checksum(&hw), 0);
    machine_->GetRecord().Clear();

    ASSERT_NO_FATAL_FAILURE(CommitWord(hw, 0x20, 0x4321));
    (void)ToviUnmapAddress(window, kFlashBar, kFlashBarSize);

    // The erase of bank 1, its 4,096 bytes programmed in order, its signature, the old bank's invalidation.
    std::vector<sim::Event> changes;
    for (const sim::Event& cycle : Of("gbe_flash_cycle", "0000:04:00.0")) {
        if (!cycle.arguments.empty() && cycle.arguments[0] != "read") changes.push_back(cycle);
    }
    ASSERT_EQ(changes.size(), 1u + 4096 + 2);
    EXPECT_EQ(changes[0].arguments[0], "erase");
    EXPECT_EQ(changes[0].value, kBank1);
    for (size_t i = 1; i <= 4096; ++i) {
        ASSERT_EQ(changes[i].arguments[0], "write");
        ASSERT_EQ(changes[i].value, kBank1 + i - 1);
    }
    EXPECT_EQ(changes[1 + 0x40].data, (std::vector<uint8_t>{0x21})) << "word 0x20's low byte";
    EXPECT_EQ(changes[4097].value, kBank1 + kSignatureByte);
    EXPECT_EQ(changes[4097].data, (std::vector<uint8_t>{0x80})) << "signed valid, 10b";
    EXPECT_EQ(changes[4098].value, kBank0 + kSignatureByte);
    EXPECT_EQ(changes[4098].data, (std::vector<uint8_t>{0x00})) << "the old bank invalid, 00b";
}

}  // namespace
