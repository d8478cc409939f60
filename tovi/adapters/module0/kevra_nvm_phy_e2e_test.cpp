// The gigabit shared code against a bundled machine whose controller carries
// an SPI EEPROM on its EECD pins and an M88 PHY on its MDIO bus: the SPI and
// M88 routines installed over the family set-up, then the checksum, the PBA
// string, a word written and read back, and a PHY identifier register, as the
// record shows the EEPROM commands and the PHY accesses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_fixture.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/src/tovi_test_support.h"

namespace {

constexpr UINT16 kController = 0x7A66;

class GbeNvmPhyEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    GbeNvmPhyEndToEnd() : BundledMachineTest("gbe-nvm-phy.json") {}

    std::vector<sim::Event> Events(const std::string& kind) {
        std::vector<sim::Event> events;
        for (const sim::Event& event : machine_->GetRecord().OfKind(kind)) events.push_back(event);
        return events;
    }
};

TEST_F(GbeNvmPhyEndToEnd, TheEepromAndThePhyAnswerTheSharedCode) {
    kevra_fixture::GbeAdapter gbe(0, tovi_test::Slot(3, 0), tovi_test::kMakerVendorId, kController,
                                  TOVI_INIT_FLAG_TAKE_FROM_DRIVER);
    ASSERT_EQ(gbe.OpenStatus(), TOVI_SUCCESS);
    kevra_hw& hw = gbe.Hw();
    ASSERT_EQ(kevra_setup_init_funcs(&hw, FALSE), 0);

    // A small SPI part: 8 address bits, 8-byte pages.
    hw.nvm.type = kevra_nvm_eeprom_spi;
    hw.nvm.word_size = 256;
    hw.nvm.address_bits = 8;
    hw.nvm.opcode_bits = 8;
    hw.nvm.page_size = 8;
    hw.nvm.delay_usec = 1;
    hw.nvm.semaphore_delay = 10;
    hw.nvm.ops.acquire = kevra_acquire_nvm_generic;
    hw.nvm.ops.release = kevra_release_nvm_generic;
    hw.nvm.ops.read = kevra_read_nvm_spi;
    hw.nvm.ops.write = kevra_write_nvm_spi;
    hw.nvm.ops.validate = kevra_validate_nvm_checksum_generic;
    hw.phy.addr = 1;
    hw.phy.type = kevra_phy_m88;
    hw.phy.ops.read_reg = kevra_read_phy_reg_m88;
    hw.phy.ops.write_reg = kevra_write_phy_reg_m88;
    machine_->GetRecord().Clear();

    EXPECT_EQ(kevra_validate_nvm_checksum(&hw), 0);
    // 64 one-word reads, each after a status read: opcode 0x03 at byte addresses 0, 2, ... 126.
    std::vector<sim::Event> checksumReads;
    for (const sim::Event& event : Events("gbe_eeprom_command")) {
        if (event.value != 0x05) checksumReads.push_back(event);
    }
    ASSERT_EQ(checksumReads.size(), 64u);
    for (size_t word = 0; word < checksumReads.size(); ++word) {
        EXPECT_EQ(checksumReads[word].value, 0x03) << word;
        ASSERT_GE(checksumReads[word].data.size(), 2u);
        EXPECT_EQ(checksumReads[word].data[0], 2 * word) << word;
    }

    UINT8 pba[11] = {};
    EXPECT_EQ(kevra_read_pba_string(&hw, pba, sizeof(pba)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pba)), "E12345-003");

    // Word 130 lies above A8: byte address 0x104 goes out as 0x04 with opcode 0x0A.
    machine_->GetRecord().Clear();
    UINT16 word = 0xC0DE;
    EXPECT_EQ(kevra_write_nvm(&hw, 130, 1, &word), 0);
    UINT16 back = 0;
    EXPECT_EQ(kevra_read_nvm(&hw, 130, 1, &back), 0);
    EXPECT_EQ(back, 0xC0DE);
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> commands;
    size_t statusReads = 0;
    for (const sim::Event& event : Events("gbe_eeprom_command")) {
        // A run of status reads is one wait for the part.
        if (event.value == 0x05 && !commands.empty() && commands.back().first == 0x05) {
            ++statusReads;
            continue;
        }
        commands.emplace_back(event.value, event.data);
    }
    const std::vector<std::pair<int64_t, std::vector<uint8_t>>> wanted = {
        {0x05, {}},                        // ready
        {0x06, {}},                        // write enable
        {0x0A, {0x04, 0x00, 0xDE, 0xC0}},  // the low byte first
        {0x05, {}},                        // ready, polled while the part writes
        {0x0B, {0x04, 0x00}},
    };
    EXPECT_EQ(commands, wanted);
    // The write command ends at the release, after the page delay: the part is busy for its 2 ms then.
    EXPECT_GT(statusReads, 0u);

    machine_->GetRecord().Clear();
    UINT16 id = 0;
    EXPECT_EQ(kevra_read_phy_reg(&hw, 2, &id), 0);
    EXPECT_EQ(id, 0x0141);
    const std::vector<sim::Event> phy = Events("gbe_phy_access");
    ASSERT_EQ(phy.size(), 1u);
    EXPECT_EQ(phy[0].arguments, std::vector<std::string>{"mdic"});
    EXPECT_EQ(phy[0].value, 2);
    EXPECT_EQ(phy[0].data, (std::vector<uint8_t>{'R', 1, 0, 0, 0x41, 0x01}));
}

}  // namespace
