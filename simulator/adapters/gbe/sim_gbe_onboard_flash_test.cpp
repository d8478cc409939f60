// The gigabit controller's "onboard_flash" part driven by hand: the EECD bits it answers and the shadow RAM's
// commit into the "flash" part's chip, erasing only with the chip's opcodes in FLOP.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "simulator/adapters/gbe/sim_gbe_onboard_flash.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;

constexpr uint64_t kEecd = 0x0010;
constexpr uint64_t kFlop = 0x103C;
constexpr uint32_t kCommit = 1u << 19;
// Sector erase 0x20, device erase 0x60, 4 KB sectors.
constexpr uint32_t kSstFlop = 0x12060;

class GbeOnboardFlashTest : public sim_gbe_test::GbeFixture {
protected:
    sim::gbe::OnboardFlashPart& Bind(const std::string& onboard) {
        // All three parts are bound together because a commit moves the EEPROM words into the
        // flash. The 2048 words fill the shadow RAM exactly, and 16384 bytes give four 4 KB
        // sectors, so two remain beyond the erased ones.
        BindGbe(json::parse(R"({"eeprom": {"protocol": "spi", "address_bits": 16, "word_count": 2048, "eerd": {}},
                                "flash": {"size": 16384, "jedec_id": "0x123456"}, "onboard_flash": )" +
                            onboard + "}"));
        return *sim::gbe::FindPart<sim::gbe::OnboardFlashPart>(*controller_);
    }
    std::span<uint8_t> Bytes() { return sim::gbe::FindFlash(*controller_)->Bytes(); }
    std::vector<uint16_t>& Words() { return sim::gbe::FindPart<sim::gbe::EepromPart>(*controller_)->Words(); }
};

TEST_F(GbeOnboardFlashTest, EecdAnswersTheDescribedBits) {
    Bind(R"({"nvm_valid": true, "size_code": 10, "protected": false, "flop": "0x62"})");
    // The expected value is 0x100 for bit 8, 10 << 11 = 0x5000 for the size and 0x100000 for bit
    // 20. The mask also takes in bit 19, so the commit bit must read 0.
    EXPECT_EQ(Read32(kEecd) & 0x02197900u, 0x00105100u) << "bit 8, size 10 in bits 11-14, bit 20, bit 25 clear";
    EXPECT_EQ(Read32(kFlop), 0x62u);
    Write32(kEecd, 0);
    EXPECT_EQ(Read32(kEecd) & (1u << 20), 0u) << "bit 20 as written";
    Bind(R"({"nvm_valid": false})");
    EXPECT_EQ(Read32(kEecd) & 0x02000100u, 0x02000000u) << "protected by default";
}

TEST_F(GbeOnboardFlashTest, ACommitErasesTwoSectorsOnlyWithTheChipsOpcodes) {
    sim::gbe::OnboardFlashPart& part = Bind(R"({"erase_flop": "0x12060"})");
    std::span<uint8_t> bytes = Bytes();
    // Starting from zeros makes an erase visible, since programming alone cannot turn any of these
    // bytes non-zero.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    std::fill(Words().begin(), Words().end(), uint16_t{0xFFFF});
    Words()[0] = 0x1234;

    // These erase bits differ from the described 0x12060, so the commit programs without erasing.
    // Byte 0x1046 lies in the second sector and would read 0xFF after an erase.
    Write32(kFlop, 0x4DBC7);
    Write32(kEecd, kCommit);
    EXPECT_EQ(part.Commits(), 1u);
    EXPECT_EQ(part.Erases(), 0u);
    EXPECT_EQ(bytes[0x1046], 0x00) << "nothing erased, programming clears bits only";

    Write32(kFlop, kSstFlop);
    Write32(kEecd, kCommit);
    EXPECT_EQ(part.Erases(), 1u);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    // Byte 0x46 belongs to word 0x23, which holds 0xFFFF, so programming leaves the erased value
    // in place.
    EXPECT_EQ(bytes[0x0046], 0xFF);
    EXPECT_EQ(bytes[0x1FFF], 0xFF) << "the second sector erased";
    EXPECT_EQ(bytes[0x2000], 0x00) << "the third kept";
    const std::vector<sim::Event> commits = machine_->GetRecord().OfKind("gbe_onboard_flash_commit");
    ASSERT_EQ(commits.size(), 2u);
    // The event carries the whole FLOP value, not just the bits compared for the erase.
    EXPECT_EQ(commits[0].value, 0x4DBC7);
    EXPECT_TRUE(commits[0].arguments.empty());
    EXPECT_EQ(commits[1].arguments, std::vector<std::string>{"erased"});
}

TEST_F(GbeOnboardFlashTest, TheLoaderRefusesBadOptions) {
    // 0x20000 is bit 17, the gap between the permitted bits 0-16 and 18.
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadOnboardFlash, R"({"erase_flop": "0x20000"})",
                                    "only bits 0-16 and 18");
    // 16 is the first value that no longer fits the four-bit size field.
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadOnboardFlash, R"({"size_code": 16})", "size_code");
    sim_gbe_test::ExpectPartRefused(sim::gbe::LoadOnboardFlash, R"({"sectors": 2})", "sectors");
}

}  // namespace
