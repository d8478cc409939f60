// The VZ113/VZ114 on-board NVM flash: identification when the serial commands find no chip (the configuration in
// EECD and FLOP, the trial of erase opcodes through the shadow RAM's commit, the flash shared with the firmware)
// and the whole-flash erase, on a VZ121 given the adapter type and NVM kind under test, against the simulated
// controller's "eeprom", "flash" and "onboard_flash" parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "simulator/adapters/gbe/sim_gbe_onboard_flash.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/toviflash.h"

namespace {

// The flash flag 0x40000000 and the NVM flag 0x20000000 together.
constexpr UINT32 kFlashAndNvm = 0x60000000;
constexpr UINT64 kFlashBar = 0xF7D00000;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kFla = 0x001C;
constexpr UINT32 kFlop = 0x103C;
constexpr TOVI_STATUS kFlashWriteFailed = 0xC86A2011;

// One shadow RAM commit as the simulator recorded it: the FLOP value in force, and whether it
// erased. An event with arguments is one that erased.
struct Commit {
    UINT32 flop;
    bool erased;
};

// A VZ121 with a flash BAR, a serial chip no command identifies, and a 2,048-word NVM (EECD size code 5, 16-bit
// SPI addresses); opened, then made a type-30 adapter whose NVM is the on-board flash.
class Vz10xOnboardFlashTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // The default JEDEC ID matches no chip, which sends identification down the on-board path; a
    // test passes a known one to have the serial commands succeed. The onboard argument is the
    // text of a JSON object and is pasted in as it stands.
    void OpenOnboard(const std::string& onboard, const std::string& jedec = "0x123456") {
        const auto options = sim::description::json::parse(
            R"({"flash_bar": 1, "registers": {"0x0010": "0x0400"},
                "eeprom": {"protocol": "spi", "address_bits": 16, "word_count": 2048, "eerd": {}},
                "flash": {"size": 65536, "jedec_id": ")" +
            jedec + R"("}, "onboard_flash": )" + onboard + "}");
        function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId,
                                            KEVRA_DEV_ID_VZ121_0, sim::PciFunction::kExtendedConfigSize);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kMemoryBar, .size = 0x20000});
        function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kFlashBar, .size = 0x100000});
        function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
        function_->SetBar(3, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7E00000, .size = 0x4000});
        // Turns on I/O decoding, memory decoding and bus mastering, which the driver needs before
        // it can reach the BARs.
        function_->SetWord(sim::kPciCommandOffset, 0x0007);
        gbe_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function_, 0, "gbe", options));
        // A failed assertion in this helper ends the helper only; the calling test goes on.
        ASSERT_NE(gbe_, nullptr);
        ASSERT_EQ(OpenInstalled(kFlashAndNvm), TOVI_SUCCESS);
        // Changed only after the open, so initialisation runs as for a plain VZ121 and the
        // on-board rules apply from the next identification.
        Adapter().ToviMacType = 30;
        Hw().nvm.type = kevra_nvm_flash_hw;
        ASSERT_EQ(_ToviVz10xIsVarnokOnboardNvmFlash(&Adapter()), TRUE);
        std::span<uint8_t> bytes = Bytes();
        // Neither 0x00 nor 0xFF, so an untouched byte can be told from a programmed test byte and
        // from an erased one.
        std::fill(bytes.begin(), bytes.end(), uint8_t{0x5A});
        Forget();
        ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
    }
    std::span<uint8_t> Bytes() { return sim::gbe::FindFlash(*gbe_)->Bytes(); }
    sim::gbe::EepromPart& Eeprom() { return *sim::gbe::FindPart<sim::gbe::EepromPart>(*gbe_); }
    std::vector<Commit> Commits() {
        std::vector<Commit> commits;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_onboard_flash_commit")) {
            commits.push_back({static_cast<UINT32>(event.value), !event.arguments.empty()});
        }
        return commits;
    }
    // Reads the ID from the adapter's record. The mapping call is expected to succeed even when no
    // flash is found; the ID is then 0xFFFF.
    UINT16 Identify() {
        UINT16 id = 0;
        EXPECT_EQ(_ToviVz10xMapAndIdFlash(&Adapter()), TOVI_SUCCESS);
        id = Adapter().FlashInfo.FlashId;
        return id;
    }
};

// The configured path may only read: no commit, no NVM word written and the test byte still 0x5A.
TEST_F(Vz10xOnboardFlashTest, AValidProtectedNvmTakesTheIdFromFlopsDeviceEraseOpcode) {
    // Device erase 0x62 in bits 7:0; the sector-erase byte would say otherwise.
    OpenOnboard(R"({"nvm_valid": true, "protected": true, "size_code": 5, "flop": "0x2062"})");
    // The counter also holds writes made while opening, so the test compares against this starting
    // value.
    const unsigned wordWrites = Eeprom().Writes();
    EXPECT_EQ(Identify(), 0x1F86);
    EXPECT_EQ(Adapter().FlashInfo.ActualFlashSize, 4096u) << "128 << 5";
    // Still set after the chip row was taken, because the identification sets it a second time.
    EXPECT_EQ(Adapter().FlashInfo.FlashChipInfo.NeedsUnprotect, TRUE);
    EXPECT_TRUE(Commits().empty()) << "no test image";
    EXPECT_EQ(Eeprom().Writes(), wordWrites);
    EXPECT_EQ(Bytes()[0x46], 0x5A);
    const std::vector<std::string> traces = Traces(TOVI_DEBUG_FLASH);
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        "Entering _ToviVz10xGetConfiguredVarnokFlashIdAndSize - reading and setting flash ID and size "
                        "from the NVM\n"),
              traces.end());
}

// Both rounds find the same chip, 0xEF11 from JEDEC 0xEF1112, and differ only in the NVM's
// validity.
TEST_F(Vz10xOnboardFlashTest, AChipTheSerialCommandsFindGetsFlopOnlyWithoutAValidNvm) {
    // Chip erase 0xC7, no small sectors, a manufacturer other than 0xBF: burst writes.
    for (const bool valid : {false, true}) {
        SCOPED_TRACE(valid);
        Close();
        OpenOnboard(std::string(R"({"protected": true, "size_code": 5, "flop": "0x1234", "nvm_valid": )") +
                        (valid ? "true" : "false") + "}",
                    "0xEF1112");
        EXPECT_EQ(Identify(), 0xEF11);
        UINT32 flop = 0;
        ASSERT_EQ(ToviReadMacRegister32(h_, kFlop, &flop), TOVI_SUCCESS);
        // 0x400C7 is device erase 0xC7, a zero sector-erase byte and burst bit 18; bit 16 stays
        // clear without 4 KB sectors. With a valid NVM the 0x1234 is left alone.
        EXPECT_EQ(flop, valid ? 0x1234u : 0x400C7u);
        EXPECT_TRUE(Commits().empty());
    }
}

TEST_F(Vz10xOnboardFlashTest, TheTrialStopsAtTheFirstCandidateThatErases) {
    // The simulated chip erases only when a commit finds eraseFlop in FLOP. The vector lists the
    // FLOP values expected up to that point, and the words are what the last candidate leaves in
    // the NVM.
    struct Case {
        const char* eraseFlop;
        UINT16 id;
        std::vector<UINT32> flops;
        UINT16 sectorEraseWord, sizeWord, deviceEraseWord;
    };
    // The first and the last candidate. The middle one, 0x5D7C7, shows up as a failed attempt in
    // the second case, whose word 0x4A is opcode 0 with burst bit 5, 0x0020.
    const Case cases[] = {
        {"0x12060", 0xBF86, {0x12060}, 0x2000, 0x7E14, 0x6000},
        {"0x4DB00", 0x2086, {0x12060, 0x5D7C7, 0x4DB00}, 0xDB00, 0x7E10, 0x0020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eraseFlop);
        Close();
        OpenOnboard(std::string(R"({"nvm_valid": false, "protected": true, "size_code": 5, "erase_flop": ")") +
                    c.eraseFlop + "\"}");
        EXPECT_EQ(Identify(), c.id);
        // The trial's fixed 1 MB, not the 4096 bytes that size code 5 would give.
        EXPECT_EQ(Adapter().FlashInfo.ActualFlashSize, 0x100000u);
        const std::vector<Commit> commits = Commits();
        ASSERT_EQ(commits.size(), c.flops.size());
        for (size_t i = 0; i < commits.size(); ++i) {
            EXPECT_EQ(commits[i].flop, c.flops[i]) << i;
            // Only the last commit may have erased, which shows that the loop stops there.
            EXPECT_EQ(commits[i].erased, i + 1 == commits.size()) << i;
        }
        const std::vector<uint16_t>& words = Eeprom().Words();
        EXPECT_EQ(words[0x11], c.sectorEraseWord);
        EXPECT_EQ(words[0x12], c.sizeWord);
        EXPECT_EQ(words[0x4A], c.deviceEraseWord);
        EXPECT_EQ(words[0x0E], tovi_test::kMakerVendorId) << "the test header";
        EXPECT_EQ(words[0x50], 0xFFFF) << "0xFFFF behind the header";
        EXPECT_EQ(Bytes()[0x1046], 0xFF);
        UINT32 eecd = 0;
        ASSERT_EQ(ToviReadMacRegister32(h_, kEecd, &eecd), TOVI_SUCCESS);
        EXPECT_EQ(eecd & (1u << 20), 0u) << "bit 20 cleared before the trial";
    }
}

// Without an erase_flop no commit erases, so all three candidates are used up and the record must
// say that there is no flash.
TEST_F(Vz10xOnboardFlashTest, ATrialInWhichNothingErasesLeavesNoFlash) {
    OpenOnboard(R"({"nvm_valid": false, "protected": true, "size_code": 5})");
    EXPECT_EQ(Identify(), 0xFFFF);
    EXPECT_EQ(Adapter().FlashInfo.ActualFlashSize, 0u);
    EXPECT_EQ(Commits().size(), 3u);
    // 0x00 instead of the 0x5A fill shows that the test byte was programmed.
    EXPECT_EQ(Bytes()[0x46], 0x00) << "the test byte written 0 and never erased";
    EXPECT_EQ(Bytes()[0x1046], 0x00);
}

// With "protected" false the flash counts as shared: the vendor ID replaces 0xBF86 and the fixed
// 512 KB replaces the size code's 4096 bytes.
TEST_F(Vz10xOnboardFlashTest, ASharedFlashIsTheFirmwaresAndRefusesTheErase) {
    OpenOnboard(R"({"nvm_valid": true, "protected": false, "size_code": 5, "flop": "0x2060"})");
    EXPECT_EQ(Identify(), tovi_test::kMakerVendorId);
    EXPECT_EQ(Adapter().FlashInfo.ActualFlashSize, 0x80000u);
    // Overwriting the ID and sizes must leave the opcodes in place; 0x20 is bits 15:8 of 0x2060.
    EXPECT_EQ(Adapter().FlashInfo.FlashChipInfo.SmallSectorErase, 0x20) << "the opcodes from FLOP's row";
    const std::vector<std::string> traces = Traces(TOVI_DEBUG_FLASH);
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        "Shared and protected flash. Reading configuration data from register set\n"),
              traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Validating and correcting EEPROM checksum\n"), traces.end());
    EXPECT_EQ(_ToviVz10xVarnokEraseFlashImage(h_), kFlashWriteFailed);
    EXPECT_TRUE(Commits().empty());
}

TEST_F(Vz10xOnboardFlashTest, TheEraseUsesFlaForItsPartsAndTheSerialCommandsForOthers) {
    // A FLOP low byte of 0 selects 0x2086, which is not among the IDs erased through FLA.
    OpenOnboard(R"({"nvm_valid": true, "protected": true, "size_code": 5, "flop": "0x00"})");
    EXPECT_EQ(Identify(), 0x2086);
    std::span<uint8_t> bytes = Bytes();
    // With each byte at 0 beforehand, a chip full of 0xFF can only come from the erase.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    Forget();
    // The row has no chip-erase opcode: the erase goes by sectors, and what they did is the answer.
    EXPECT_EQ(_ToviVz10xVarnokEraseFlashImage(h_), TOVI_SUCCESS);
    for (const vz10x_test::RegisterAccess& write : Writes()) {
        EXPECT_FALSE(write.offset == kFla && (write.value & 0x80000000) != 0) << "no FLA erase";
    }
    std::vector<UINT64> erases;
    for (const sim::Event& event : machine_.GetRecord().OfKind("spi_command")) {
        if (event.value == 0xD8) erases.push_back(event.value);
    }
    // The chip holds 65,536 bytes, so one 64 KB sector covers it.
    EXPECT_EQ(erases.size(), 1u) << "one 64 KB sector erase (the row's large sector) over the serial pins";
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }));
    // This counter stays at 0 after a serial erase and rises to 1 in the FLA half below.
    EXPECT_EQ(sim::gbe::FindFlash(*gbe_)->Erases(), 0u);

    Close();
    OpenOnboard(R"({"nvm_valid": true, "protected": true, "size_code": 5, "flop": "0x60"})");
    EXPECT_EQ(Identify(), 0xBF86);
    const uint64_t before = machine_.Clock().MonotonicNs();
    Forget();
    EXPECT_EQ(_ToviVz10xVarnokEraseFlashImage(h_), TOVI_SUCCESS);
    // The simulated clock must show the full 3,000 ms wait.
    EXPECT_GE(machine_.Clock().MonotonicNs() - before, 3'000'000'000u);
    std::vector<vz10x_test::RegisterAccess> writes;
    for (const vz10x_test::RegisterAccess& write : Writes()) {
        if (write.offset == kEecd || write.offset == kFla) writes.push_back(write);
    }
    // Exactly three also shows that the identification repeated inside the erase writes neither
    // register.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].offset, kEecd);
    EXPECT_EQ(writes[0].value & 0x30, 0u) << "write-enable field cleared";
    EXPECT_EQ(writes[1].offset, kFla);
    EXPECT_NE(writes[1].value & 0x80000000, 0u);
    EXPECT_EQ(writes[2].offset, kEecd);
    EXPECT_EQ(writes[2].value & 0x30, 0x10u) << "writes disabled";
    EXPECT_EQ(sim::gbe::FindFlash(*gbe_)->Erases(), 1u);
    UINT32 flop = 0;
    ASSERT_EQ(ToviReadMacRegister32(h_, kFlop, &flop), TOVI_SUCCESS);
    // The FLA erase relies on the opcode already in FLOP and leaves it unchanged.
    EXPECT_EQ(flop, 0x60u);
}

}  // namespace
