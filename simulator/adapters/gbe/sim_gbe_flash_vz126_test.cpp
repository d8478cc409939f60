// The "flash" part's vz126 registers driven by hand: the pins moved to 0x1201C with FLA keeping the secure-mode and
// size bits, the flash software interface with its hanging and refused commands, the firmware-valid, active-bank
// and authentication bits, the shadow-RAM commit landing in the chip, and the 2 MB chip.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "simulator/adapters/gbe/sim_gbe_flash_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;

// These offsets are written out here and not taken from sim_gbe_flash_vz126.h, so a change on
// either side shows up as failing tests.
constexpr uint64_t kEecd = 0x0010;
constexpr uint64_t kFla = 0x001C;
constexpr uint64_t kPins = 0x1201C;
constexpr uint64_t kControl = 0x12048;
constexpr uint64_t kData = 0x1204C;
constexpr uint64_t kCounter = 0x12050;
constexpr uint64_t kFirmwareStatus = 0x05B54;
constexpr uint64_t kAuthentication = 0x12108;
// These bits belong to the pins register. kErase has the same value as kFailed below, which
// belongs to the interface's control, so the register written decides what bit 31 means.
constexpr uint32_t kSo = 0x8;
constexpr uint32_t kRequest = 0x10;
constexpr uint32_t kGrant = 0x20;
constexpr uint32_t kErase = 0x80000000;
// The interface's control: opcodes in bits 27:24, bit 28 taken, bits 30:29 done 10b / busy 01b, bit 31 failed.
constexpr uint32_t kRead = 0x00000000;
// An address is ORed in below the opcode: a write at 0x1FF8 is 0x01001FF8.
constexpr uint32_t kWrite = 0x01000000;
constexpr uint32_t kSectorErase = 0x02000000;
constexpr uint32_t kDeviceErase = 0x03000000;
constexpr uint32_t kTaken = 0x10000000;
constexpr uint32_t kBusy = 0x20000000;
constexpr uint32_t kDone = 0x40000000;
constexpr uint32_t kFailed = 0x80000000;

// 8192 bytes make two 4096-byte sectors: the last address is 0x1FFF and the second bank starts at
// 0x1000. The text has no braces so that a test can append further keys.
constexpr char kChip[] = R"("size": 8192, "jedec_id": "0xEF1112")";

// Adds to the pins fixture a way to bind a described flash and to run bursts through the
// interface. The table-driven tests bind again for each case and take the new part's reference, so
// no state carries over from one row to the next.
class GbeFlashVz126Test : public sim_gbe_test::GbeFlashPinsFixture {
protected:
    // A "gbe" whose "flash" option holds `flashKeys` (members without braces); `others` further options.
    sim::gbe::FlashPart& Bind(const std::string& flashKeys, const std::string& others = "") {
        // The separating comma is written only when there are other options; with an empty
        // `others` a leading comma would make the JSON invalid.
        BindGbe(json::parse("{" + others + (others.empty() ? "" : ", ") + R"("flash": {)" + flashKeys + "}}"));
        return *sim::gbe::FindFlash(*controller_);
    }
    // A burst through the interface: the counter, the command, then the words.
    void WriteBurst(uint32_t address, const std::vector<uint32_t>& words) {
        // The counter takes bytes, four to a word, so two words write 8.
        Write32(kCounter, static_cast<uint32_t>(4 * words.size()));
        Write32(kControl, kWrite | address);
        for (const uint32_t word : words) {
            Write32(kData, word);
            // Simulated time moves on 10 microseconds after each word; the unit shows in the tests
            // below, where 299 plus 1 ends an erase of 300 us.
            Wait(10);
        }
    }
    std::vector<uint32_t> ReadBurst(uint32_t address, size_t count) {
        Write32(kCounter, static_cast<uint32_t>(4 * count));
        Write32(kControl, kRead | address);
        std::vector<uint32_t> words;
        // The same register is read again and again; each read hands out the next word of the
        // burst, so the order of the reads is the order of the words.
        for (size_t i = 0; i < count; ++i) words.push_back(Read32(kData));
        return words;
    }
};

TEST_F(GbeFlashVz126Test, ThePinsAnswerAtTheirRegisterAndFlaKeepsOnlyTheStatusBits) {
    sim::gbe::FlashPart& flash =
        Bind(std::string(kChip) + R"(, "pins_at": "0x1201C", "secure_mode": true, "size_exponent": 5)");
    // 5 << 17 is 0xA0000, and bit 6 adds 0x40.
    EXPECT_EQ(Read32(kFla), 0x000A0040u) << "bit 6 secure, bits 19:17 = 5";
    EXPECT_EQ(JedecThrough(kPins), (std::vector<uint8_t>{0xEF, 0x11, 0x12}));
    // The identification leaves the request standing and so the grant too; the write of 0 that
    // follows gives the pins back.
    EXPECT_EQ(Read32(kPins) & (kRequest | kGrant), kRequest | kGrant);
    Write32(kPins, 0);

    flash.Bytes()[5] = 0x12;
    // With the pins moved away, 0x80000010 is plain data for FLA: it is stored and read back
    // beside the status bits, which gives 0x800A0050.
    Write32(kFla, kErase | kRequest);
    EXPECT_EQ(flash.Bytes()[5], 0x12) << "FLA no longer erases";
    EXPECT_EQ(Read32(kFla), 0x800A0050u) << "its other bits are the register file's";
    Write32(kFla, 0);
    EXPECT_EQ(Read32(kFla), 0x000A0040u) << "read only";
    // The same bit written at the pins register does erase. The count of 1 below also shows that
    // the earlier write to FLA was not taken as an erase.
    Write32(kPins, kErase);
    EXPECT_EQ(flash.Bytes()[5], 0xFF);
    EXPECT_EQ(flash.Erases(), 1u);
}

TEST_F(GbeFlashVz126Test, FlaCarriesTheStatusBitsBesideThePinsOrStaysPlain) {
    struct Case {
        const char* keys;
        uint32_t written;
        uint32_t expected;
    };
    // In the first row the written bit 6 is lost because "secure_mode" is false, 7 << 17 gives
    // 0xE0000, and the grant answers the request since the pins are still at FLA. In the third row
    // no grant appears. In the last row the size bits read 0 although written, while bit 6, whose
    // key is missing, keeps what was written.
    const Case cases[] = {
        // The pins and the status bits together at 0x001C.
        {R"("secure_mode": false, "size_exponent": 7)", kRequest | 0x40, kRequest | kGrant | 0x000E0000},
        {R"("secure_mode": true)", 0, 0x00000040},
        // Pins moved, no status keys: a plain register.
        {R"("pins_at": "0x1201C")", 0x000E0040 | kRequest, 0x000E0040 | kRequest},
        {R"("pins_at": "0x1201C", "size_exponent": 0)", 0x000E0040, 0x00000040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Bind(c.keys);
        Write32(kFla, c.written);
        // The chip's output pin is masked out, as its level is not part of what a row describes.
        EXPECT_EQ(Read32(kFla) & ~kSo, c.expected);
    }
}

TEST_F(GbeFlashVz126Test, TheInterfaceWritesReadsAndErasesTheChip) {
    sim::gbe::FlashPart& flash =
        Bind(std::string(kChip) + R"(, "pins_at": "0x1201C", "flsw": {"sector_us": 300, "device_erase_us": 700})");
    // Eight bytes from 0x1FF8 end exactly at the chip's end, 0x2000. Words go in low byte first,
    // so 0x44332211 lands as 11 22 33 44.
    WriteBurst(0x1FF8, {0x44332211, 0x88776655});
    EXPECT_EQ(Read32(kControl), kWrite | kTaken | kDone | 0x1FF8);
    EXPECT_EQ(std::vector<uint8_t>(flash.Bytes().begin() + 0x1FF8, flash.Bytes().end()),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(ReadBurst(0x1FFC, 1), (std::vector<uint32_t>{0x88776655}));
    // The finished burst leaves the counter reading 4; it is not counted down in the register.
    EXPECT_EQ(Read32(kCounter), 4u);

    // The sector at 0x1000 reaches to 0x1FFF and so covers the bytes just written at 0x1FF8.
    Write32(kControl, kSectorErase | 0x1000);
    EXPECT_EQ(Read32(kControl), kSectorErase | kTaken | kBusy | 0x1000);
    Wait(299);
    EXPECT_EQ(Read32(kControl) & (kBusy | kDone), kBusy);
    // The end is inclusive: busy at 299 microseconds, done at exactly 300.
    Wait(1);
    EXPECT_EQ(Read32(kControl) & (kBusy | kDone), kDone);
    EXPECT_EQ(flash.Bytes()[0x1FF8], 0xFF);

    flash.Bytes()[0] = 0;
    Write32(kControl, kDeviceErase);
    // The array is already blank when the command has been written; just the status takes the 700
    // microseconds.
    EXPECT_EQ(flash.Bytes()[0], 0xFF);
    Wait(699);
    EXPECT_EQ(Read32(kControl), kDeviceErase | kTaken | kBusy);
    Wait(1);
    EXPECT_EQ(Read32(kControl), kDeviceErase | kTaken | kDone);
    EXPECT_EQ(flash.FlswDeviceErases(), 1u);

    // 0x2000 is the first address past the 8192 bytes. The command is still taken, and it ends at
    // once with done and failed together.
    Write32(kControl, kRead | 0x2000);
    EXPECT_EQ(Read32(kControl), kRead | kTaken | kDone | kFailed | 0x2000) << "beyond the chip";
}

TEST_F(GbeFlashVz126Test, DeviceErasesHangOrCommandsAreRefusedAsDescribed) {
    struct Case {
        const char* flsw;
        uint32_t firstControl;
        uint32_t secondControl;
        bool erasedAtLast;
        unsigned counted;
    };
    // A hanging erase stays busy and leaves the byte at 0x5A, yet it is counted, hence 2 in the
    // first three rows. A refused command reads done without the taken bit and is not counted.
    // With "erase_hangs": 1 the second erase works.
    const Case cases[] = {
        {R"({"erase_hangs": 1})", kDeviceErase | kTaken | kBusy, kDeviceErase | kTaken | kDone, true, 2},
        {R"({"erase_hangs": 2})", kDeviceErase | kTaken | kBusy, kDeviceErase | kTaken | kBusy, false, 2},
        {R"({"erase_hangs_forever": true})", kDeviceErase | kTaken | kBusy, kDeviceErase | kTaken | kBusy, false, 2},
        {R"({"reject": true})", kDeviceErase | kDone, kDeviceErase | kDone, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flsw);
        sim::gbe::FlashPart& flash = Bind(std::string(kChip) + R"(, "flsw": )" + c.flsw);
        flash.Bytes()[0] = 0x5A;
        Write32(kControl, kDeviceErase);
        // A whole second passes, so a busy bit seen afterwards is a hang and not a slow erase.
        Wait(1'000'000);
        EXPECT_EQ(Read32(kControl), c.firstControl);
        EXPECT_EQ(flash.Bytes()[0], 0x5A);
        Write32(kControl, kDeviceErase);
        // A working erase has to finish within this millisecond at the default time, as the
        // description gives no "device_erase_us".
        Wait(1'000);
        EXPECT_EQ(Read32(kControl), c.secondControl);
        EXPECT_EQ(flash.Bytes()[0], c.erasedAtLast ? 0xFF : 0x5A);
        EXPECT_EQ(flash.FlswDeviceErases(), c.counted);
    }
}

TEST_F(GbeFlashVz126Test, AHangingEraseEndsAtTheNextCommandAndLeavesOtherCommandsAlone) {
    sim::gbe::FlashPart& flash = Bind(std::string(kChip) + R"(, "flsw": {"erase_hangs_forever": true})");
    WriteBurst(0x100, {0x04030201});
    // The counter is set before the erase so that the data accesses below fail because of the hang
    // and not for want of a count.
    Write32(kCounter, 4);
    Write32(kControl, kDeviceErase);
    EXPECT_EQ(Read32(kData), 0u) << "no burst while the erase hangs";
    Write32(kData, 0);
    EXPECT_EQ(flash.Bytes()[0x100], 0x01);
    // The new command ends the hang without the counter being written again: the 4 from before the
    // erase still serves. The word comes back whole because the hanging erase never touched the
    // chip.
    Write32(kControl, kRead | 0x100);
    EXPECT_EQ(Read32(kControl), kRead | kTaken | kDone | 0x100);
    EXPECT_EQ(Read32(kData), 0x04030201u);
}

TEST_F(GbeFlashVz126Test, TheFirmwareValidAndActiveBankBitsReadAsDescribed) {
    struct Case {
        const char* keys;
        uint64_t reg;
        uint32_t expected;
    };
    // Every bit is written as 1 first. A described bit ignores that, and the rows with just "size"
    // and "jedec_id" show a plain register that reads back what was written.
    const Case cases[] = {
        {R"("firmware_valid": true)", kFirmwareStatus, 0x00008000},
        {R"("firmware_valid": false)", kFirmwareStatus, 0},
        {R"("size": 4, "jedec_id": 1)", kFirmwareStatus, 0xFFFFFFFF},
        {R"("active_bank": 1)", kEecd, 0x02000000},
        {R"("active_bank": 0)", kEecd, 0},
        {R"("size": 4, "jedec_id": 1)", kEecd, 0x02000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Bind(c.keys);
        Write32(c.reg, 0xFFFFFFFF);
        // EECD holds other bits as well, so just bit 25 is compared there; the firmware status is
        // compared whole.
        const uint32_t mask = c.reg == kEecd ? 0x02000000 : 0xFFFFFFFF;
        EXPECT_EQ(Read32(c.reg) & mask, c.expected);
    }
}

TEST_F(GbeFlashVz126Test, AnAuthenticationEndsAfterItsTimeWithTheDescribedResult) {
    struct Case {
        const char* authentication;
        uint32_t before;
        uint32_t after;
    };
    // Before a start, bit 29 is set unless "previous" is "failed". After the time, "ok" gives bits
    // 31 and 29, "bad" adds bit 30, and "never" leaves bit 31 alone.
    const Case cases[] = {
        {R"({"us": 300})", 0x20000000, 0xA0000000},
        {R"({"us": 300, "result": "bad"})", 0x20000000, 0xE0000000},
        {R"({"us": 300, "result": "never", "previous": "failed"})", 0, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authentication);
        sim::gbe::FlashPart& flash = Bind(std::string(R"("authentication": )") + c.authentication);
        EXPECT_EQ(Read32(kAuthentication), c.before);
        // The start is written with bit 29 cleared, and the read that follows must show bit 31
        // alone until the 300 microseconds are over.
        Write32(kAuthentication, 0x80000000 | (c.before & ~0x20000000u));
        EXPECT_EQ(Read32(kAuthentication), 0x80000000u) << "under way";
        Wait(299);
        EXPECT_EQ(Read32(kAuthentication), 0x80000000u);
        Wait(1);
        EXPECT_EQ(Read32(kAuthentication), c.after);
        Write32(kAuthentication, 0x80000000);
        EXPECT_EQ(Read32(kAuthentication), 0x80000000u) << "a second start waits again";
        // A write without bit 31 is no start, so the count stays at 2.
        Write32(kAuthentication, 0);
        EXPECT_EQ(flash.Authentications(), 2u);
    }
    Bind(R"("authentication": {})");
    Write32(kAuthentication, 0x0000ABCD);
    EXPECT_EQ(Read32(kAuthentication), 0x2000ABCDu) << "the other bits are the register file's";
    // The register at 0x12044, just below the interface's control, remains a plain one.
    Write32(0x12044, 0x00080000);
    EXPECT_EQ(Read32(0x12044), 0x00080000u);
}

TEST_F(GbeFlashVz126Test, APassedAuthenticationSwitchesTheFirmwarePointerToTheFreeAreaOfItsStart) {
    struct Case {
        const char* result;
        uint16_t firmwarePointer;
    };
    const Case cases[] = {{"ok", 0x8080}, {"bad", 0x8020}, {"never", 0x8020}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Bind(std::string(R"("authentication": {"us": 100, "result": ")") + c.result + R"("})",
             R"("eeprom": {"protocol": "spi", "address_bits": 16, "word_count": 2048})");
        std::vector<uint16_t>& words = sim::gbe::FindPart<sim::gbe::EepromPart>(*controller_)->Words();
        words[0x10] = 0x8020;
        words[0x40] = 0x8080;
        Write32(kAuthentication, 0x80000000);
        // The free-area word changes while the authentication runs. The pointer must still become
        // 0x8080, the value at the start, and not 0x80C0.
        words[0x40] = 0x80C0;
        Wait(100);
        Read32(kAuthentication);
        EXPECT_EQ(words[0x10], c.firmwarePointer);
        // A second read after the end, with yet another free area in place, must not move the
        // pointer again.
        words[0x40] = 0x8100;
        Read32(kAuthentication);
        EXPECT_EQ(words[0x10], c.firmwarePointer) << "switched once";
    }
}

TEST_F(GbeFlashVz126Test, AFinishedShadowRamCommitLandsInTheActiveBank) {
    struct Case {
        const char* flashKeys;
        // The commit request, with EECD bit 25 for the register file or not.
        uint32_t eecd;
        uint64_t bank;
    };
    // The first two rows write EECD bit 25 opposite to "active_bank", so the described bank has to
    // win. Without the key, the written bit 25 picks the bank: set means 0x1000, clear means 0.
    const Case cases[] = {
        {R"(, "active_bank": 1)", 0x00800000, 0x1000},
        {R"(, "active_bank": 0)", 0x02800000, 0},
        {"", 0x02800000, 0x1000},
        {"", 0x00800000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flashKeys) + " EECD " + std::to_string(c.eecd));
        sim::gbe::FlashPart& flash = Bind(std::string(kChip) + R"(, "pins_at": "0x1201C", "flsw": {})" + c.flashKeys,
                                          R"("eeprom": {"protocol": "spi", "address_bits": 16, "word_count": 2048},
                                             "shadow_ram": {"commit_us": 500})");
        // 2048 words fill 0x1000 bytes, one bank exactly; word 2047 lands at offset 0xFFE.
        std::vector<uint16_t>& words = sim::gbe::FindPart<sim::gbe::EepromPart>(*controller_)->Words();
        words[0] = 0x1234;
        words[1] = 0x00C3;
        words[2047] = 0xA55A;
        Write32(kEecd, c.eecd);
        Wait(499);
        EXPECT_EQ(flash.Bytes()[c.bank], 0xFF) << "not before the commit ends";
        Wait(1);
        // The interface is read before the bytes are looked at again, so it has to notice the
        // finished commit by itself. Words 0x1234 and 0x00C3 are stored low byte first and join to
        // 0x00C31234.
        EXPECT_EQ(ReadBurst(static_cast<uint32_t>(c.bank), 1), (std::vector<uint32_t>{0x00C31234}))
            << "the interface sees the commit once it has ended";
        const std::span<const uint8_t> bytes = flash.Bytes();
        EXPECT_EQ(bytes[c.bank], 0x34);
        EXPECT_EQ(bytes[c.bank + 1], 0x12);
        EXPECT_EQ(bytes[c.bank + 2], 0xC3);
        EXPECT_EQ(bytes[c.bank + 3], 0x00);
        EXPECT_EQ(bytes[c.bank + 0xFFE], 0x5A);
        EXPECT_EQ(bytes[c.bank + 0xFFF], 0xA5);
        // Turns 0 into 0x1000 and 0x1000 into 0.
        const uint64_t other = 0x1000 - c.bank;
        EXPECT_EQ(bytes[other], 0xFF) << "the other bank stays";
        EXPECT_EQ(bytes[other + 0xFFF], 0xFF);
    }
}

TEST_F(GbeFlashVz126Test, AChipOfTwoMegabytesServesTheInterfaceAndItsWindowsTheFirst512Kilobytes) {
    sim::gbe::FlashPart& flash = Bind(R"("size": 2097152, "jedec_id": "0xEF4015", "flsw": {})");
    ASSERT_EQ(flash.Bytes().size(), 0x200000u);
    // 0x1FFFFC is the last whole word of the 0x200000 bytes.
    WriteBurst(0x1FFFFC, {0xDDCCBBAA});
    EXPECT_EQ(Read32(kControl) & (kDone | kFailed), kDone);
    EXPECT_EQ(ReadBurst(0x1FFFFC, 1), (std::vector<uint32_t>{0xDDCCBBAA}));
    flash.Bytes()[0x7FFFF] = 0x42;
    // Through the I/O path the flash starts at 0x80000. The read covers 0x7FFFC to 0x7FFFF, the
    // last word of the 512 KB, so the byte 0x42 comes out on top of three blank ones.
    EXPECT_EQ(controller_->ReadThrough(sim::gbe::Path::kIo, 0x80000 + 0x7FFFC, 4), 0x42FFFFFFu);
}

TEST_F(GbeFlashVz126Test, TheLoaderRefusesWhatItCannotModel) {
    using sim_gbe_test::ExpectPartRefused;
    struct Case {
        const char* options;
        const char* message;
    };
    // The messages are fragments that the error must contain. Moving the pins onto 0x12048 or
    // 0x05B54 clashes because the same row also gives the key that claims that register. "bad" is
    // a valid result but not a valid "previous". 2097156 is 2 MB plus 4.
    const Case cases[] = {
        {R"({"pins_at": "0x1201E"})", "multiple of 4"},
        {R"({"pins_at": "0x20000"})", "below 0x20000"},
        {R"({"pins_at": "0x12048", "flsw": {}})", "another register"},
        {R"({"pins_at": "0x05B54", "firmware_valid": true})", "another register"},
        {R"({"size_exponent": 8})", "size_exponent"},
        {R"({"active_bank": 2})", "active_bank"},
        {R"({"secure_mode": 1})", "secure_mode"},
        {R"({"flsw": {"erase_hangs": 1, "erase_hangs_forever": true}})", "exclude"},
        {R"({"flsw": {"reject": true, "erase_hangs": 1}})", "reject"},
        {R"({"flsw": {"hangs": 1}})", "hangs"},
        {R"({"authentication": {"result": "maybe"}})", "\"ok\", \"bad\", \"never\""},
        {R"({"authentication": {"previous": "bad"}})", "\"ok\", \"failed\""},
        {R"({"authentication": {"time": 1}})", "time"},
        {R"({"size": 2097156, "jedec_id": 1})", "2 MB"},
    };
    for (const Case& c : cases) ExpectPartRefused(sim::gbe::LoadFlash, c.options, c.message);
}

TEST_F(GbeFlashVz126Test, AnotherPartClaimingAVz126BitIsRefused) {
    // Each option here is fine by itself; the clash appears when both parts are bound to one
    // controller, so the error comes from the binding.
    for (const char* options : {R"({"flash": {"active_bank": 1}, "onboard_flash": {}})",
                                R"({"flash": {"firmware_valid": true}, "firmware": {"valid": true}})"}) {
        SCOPED_TRACE(options);
        try {
            BindGbe(json::parse(options));
            // Reached only if the binding did not throw.
            ADD_FAILURE() << "bound";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("belong to another part"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
