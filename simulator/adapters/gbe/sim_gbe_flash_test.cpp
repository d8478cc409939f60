// The gigabit controller's "flash" part driven by hand: the serial chip on FLA's pins behind the request and its
// grant, the chip's bytes through the flash window and the I/O window, the whole-chip erase with its busy bit, and
// the JEDEC and BARCTRL registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "simulator/adapters/gbe/sim_gbe_flash_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Path;

constexpr uint64_t kFla = 0x001C;
constexpr uint32_t kSck = 0x1;
constexpr uint32_t kCs = 0x2;
constexpr uint32_t kSi = 0x4;
constexpr uint32_t kSo = 0x8;
constexpr uint32_t kRequest = 0x10;
constexpr uint32_t kGrant = 0x20;
constexpr uint32_t kBusy = 0x40000000;
constexpr uint32_t kErase = 0x80000000;

// Bind dereferences the part it finds without a check, so its options must contain "flash".
class GbeFlashTest : public sim_gbe_test::GbeFlashPinsFixture {
protected:
    sim::gbe::FlashPart& Bind(const std::string& options) {
        BindGbe(json::parse(options));
        return *sim::gbe::FindFlash(*controller_);
    }
};

TEST_F(GbeFlashTest, TheChipAnswersItsIdentifierOnTheRequestedPins) {
    Bind(R"({"flash": {"size": 4096, "jedec_id": "0xEF1112"}})");
    EXPECT_EQ(JedecThrough(kFla), (std::vector<uint8_t>{0xEF, 0x11, 0x12}));

    // Without the request the chip sees nothing.
    Write32(kFla, kCs);
    // With the request set, this falling chip select would open a frame. The loop then clocks 0x9F
    // in, highest bit first, raising data and clock in one write and lowering them in the next.
    Write32(kFla, 0);
    for (int bit = 0; bit < 8; ++bit) {
        Write32(kFla, (0x9F >> (7 - bit) & 1) != 0 ? kSi | kSck : kSck);
        Write32(kFla, 0);
    }
    EXPECT_EQ(Read32(kFla) & kSo, kSo) << "an unselected chip leaves data out high";
}

TEST_F(GbeFlashTest, TheGrantFollowsTheRequestAfterItsTimeOrNever) {
    // Wait counts in the same virtual microseconds as grant_us: the request reads back at once,
    // the grant only after the full 100.
    Bind(R"({"flash": {"grant_us": 100}})");
    EXPECT_EQ(Read32(kFla) & (kRequest | kGrant), 0u);
    Write32(kFla, kRequest);
    EXPECT_EQ(Read32(kFla) & (kRequest | kGrant), kRequest);
    Wait(100);
    EXPECT_EQ(Read32(kFla) & (kRequest | kGrant), kRequest | kGrant);
    Write32(kFla, 0);
    EXPECT_EQ(Read32(kFla) & kGrant, 0u) << "released";

    Bind(R"({"flash": {"never_granted": true}})");
    Write32(kFla, kRequest);
    Wait(1'000'000);
    EXPECT_EQ(Read32(kFla) & kGrant, 0u);
}

TEST_F(GbeFlashTest, TheBytesThroughTheFlashWindowAndTheIoWindow) {
    sim::gbe::FlashPart& flash = Bind(R"({"flash": {"size": 4096, "jedec_id": "0xEF1112", "data": "11223344556677"}})");
    // Lower addresses are the lower bytes of the result, so 11 22 33 44 reads as 0x44332211.
    EXPECT_EQ(controller_->ReadThrough(Path::kFlashWindow, 0, 4), 0x44332211u);
    EXPECT_EQ(controller_->ReadThrough(Path::kFlashWindow, 5, 2), 0x7766u);
    // Bytes 4 to 6 are the last ones given; byte 7 was never set and reads as erased flash, hence
    // the leading FF.
    EXPECT_EQ(controller_->ReadThrough(Path::kIo, 0x80004, 4), 0xFF776655u);
    controller_->WriteThrough(Path::kIo, 0x80009, 1, 0xA5);
    // This is the last dword of the 4096-byte chip, so its top byte, 0x01, lands in the chip's
    // final byte, 0xFFF.
    controller_->WriteThrough(Path::kFlashWindow, 0xFFC, 4, 0x01020304);
    EXPECT_EQ(flash.Bytes()[9], 0xA5);
    EXPECT_EQ(flash.Bytes()[0xFFF], 0x01);
    // The single-byte write to byte 9 left its neighbours 8, 10 and 11 erased.
    EXPECT_EQ(controller_->ReadThrough(Path::kIo, 0x80008, 4), 0xFFFFA5FFu);
}

TEST_F(GbeFlashTest, AnEraseEmptiesTheChipAndIsBusyForItsTime) {
    sim::gbe::FlashPart& flash = Bind(R"({"flash": {"size": 4096, "jedec_id": "0xEF1112", "erase_us": 2000}})");
    // A fresh chip already reads 0xFF, so without this cleared byte the erase would leave nothing
    // to see.
    flash.Bytes()[3] = 0;
    EXPECT_EQ(Read32(kFla) & kBusy, 0u);
    Write32(kFla, kErase);
    // The bytes are empty as soon as the erase is written; only the busy bit takes the 2000
    // microseconds. The erase bit itself does not read back.
    EXPECT_EQ(flash.Bytes()[3], 0xFF);
    EXPECT_EQ(flash.Erases(), 1u);
    EXPECT_EQ(Read32(kFla) & (kBusy | kErase), kBusy);
    Wait(1999);
    EXPECT_EQ(Read32(kFla) & kBusy, kBusy);
    Wait(1);
    EXPECT_EQ(Read32(kFla) & kBusy, 0u);

    Bind(R"({"flash": {"size": 4096, "jedec_id": "0xEF1112", "erase_never": true}})");
    Write32(kFla, kErase);
    Wait(1'000'000'000);
    EXPECT_EQ(Read32(kFla) & kBusy, kBusy);
}

TEST_F(GbeFlashTest, TheJedecAndBarctrlRegistersAnswerTheDescription) {
    // No size is given here: these registers answer without any chip contents being described.
    Bind(R"({"flash": {"jedec": "0x4D12BF01", "barctrl": "0x2700"}})");
    EXPECT_EQ(Read32(0x12068), 0x4D12BF01u);
    EXPECT_EQ(Read32(0x05BFC), 0x2700u);
    // One option value answers at both BARCTRL offsets.
    EXPECT_EQ(Read32(0x05BBC), 0x2700u);
    Write32(0x12068, 0);
    EXPECT_EQ(Read32(0x12068), 0x4D12BF01u) << "read only";
    Write32(0x103C, 0x000520C7);
    EXPECT_EQ(Read32(0x103C), 0x000520C7u) << "FLOP is a plain register";
}

TEST_F(GbeFlashTest, TheLoaderRefusesWhatItCannotModel) {
    using sim_gbe_test::ExpectPartRefused;
    ExpectPartRefused(sim::gbe::LoadFlash, R"({"size": 4096})", "jedec_id");
    // This is 2 MB plus 4, still a multiple of 4, so only the size limit can refuse it. The next
    // size, 4098, is well below the limit and breaks only the alignment.
    ExpectPartRefused(sim::gbe::LoadFlash, R"({"size": 2097156, "jedec_id": 1})", "2 MB");
    ExpectPartRefused(sim::gbe::LoadFlash, R"({"size": 4098, "jedec_id": 1})", "multiple of 4");
    ExpectPartRefused(sim::gbe::LoadFlash, R"({"data": "00"})", "need \"size\"");
    ExpectPartRefused(sim::gbe::LoadFlash, R"({"grant_us": 1, "never_granted": true})", "exclude");
    ExpectPartRefused(sim::gbe::LoadFlash, R"({"erase_us": 1, "erase_never": true})", "exclude");
    // Five bytes of data do not fit a chip of four.
    ExpectPartRefused(sim::gbe::LoadFlash, R"({"size": 4, "jedec_id": 1, "data": "0011223344"})", "more bytes");
    // The known key is "pins_at", so "pins" must be refused as unknown.
    ExpectPartRefused(sim::gbe::LoadFlash, R"({"pins": 1})", "pins");
}

}  // namespace
