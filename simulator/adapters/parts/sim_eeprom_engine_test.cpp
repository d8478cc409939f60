// The EEPROM engine at the gigabit controller's layout, driven pin by pin as a
// driver bit-bangs it, and its read and write registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/adapters/parts/sim_eeprom_engine.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;

// The register offsets and pin bits are spelled out here rather than taken from the engine
// header's kEe constants, so a bit moved in the header does not move these expectations along with
// it.
constexpr uint64_t kEecd = 0x0010;
constexpr uint64_t kEerd = 0x0014;
constexpr uint64_t kEewr = 0x102C;
constexpr uint32_t kSk = 1u << 0;
constexpr uint32_t kCs = 1u << 1;
constexpr uint32_t kDi = 1u << 2;
constexpr uint32_t kDo = 1u << 3;
constexpr uint32_t kRequest = 1u << 6;
constexpr uint32_t kGrant = 1u << 7;

// The words of the test parts: distinct bytes everywhere.
uint16_t WordAt(unsigned index) {
    // The high byte is the index and the low byte steps by 7: WordAt(3) is 0x034A, from 3 * 7 +
    // 0x35 = 0x4A. The two bytes of a word differ for every index, so a swapped byte order shows.
    // The pattern repeats after 256 words, so words 256 apart hold the same value.
    return static_cast<uint16_t>((index & 0xFF) << 8 | ((index * 7 + 0x35) & 0xFF));
}

// Used without "word_count", the list's length also sets the part's size, so `count` decides where
// addresses wrap.
json Words(unsigned count) {
    json words = json::array();
    for (unsigned i = 0; i < count; ++i) words.push_back(WordAt(i));
    return words;
}

// A driver's view of the EECD pins: data in is taken at the rising clock edge,
// data out read after the rising edge.
class Pins {
public:
    // Nothing is written to the register here; the first Select() or Out() makes the first pin
    // write, starting from all pins low.
    Pins(Controller& gbe, bool spi) : gbe_(gbe), spi_(spi) {}

    // The select sense is opposite for the two protocols: an SPI part is selected with the bit
    // cleared, a Microwire part with it set. The other pins keep their last level.
    void Select() { Set(spi_ ? eecd_ & ~kCs : eecd_ | kCs); }
    // Ending chip select is what makes the engine carry out a write or enable command. The clock
    // goes low in the same register write, so the next command starts from a low clock and its
    // first rise is a real edge.
    void Deselect() { Set((spi_ ? eecd_ | kCs : eecd_ & ~kCs) & ~kSk); }
    // Sends the low `count` bits, highest first: Out(0b110, 3) clocks 1, 1, 0. A count of 0 clocks
    // nothing, which SpiCommand relies on for opcodes without an address.
    void Out(uint32_t value, unsigned count) {
        for (unsigned bit = count; bit-- > 0;) {
            // Data in must be in place before the clock rises, since the part takes it at that
            // edge; hence one write for the data and two more for the clock.
            Set((value >> bit & 1) != 0 ? eecd_ | kDi : eecd_ & ~kDi);
            Set(eecd_ | kSk);
            Set(eecd_ & ~kSk);
        }
        // Data in is left low, so the clocks of a following In() shift zeros into the part.
        Set(eecd_ & ~kDi);
    }
    // Gathers up to 32 bits, highest first. The chip select is left alone, so a second call goes
    // on with the same command, which the streaming tests use.
    uint32_t In(unsigned count) {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            Set(eecd_ | kSk);
            // The pin is read while the clock is high: the part's next bit appears only after this
            // rising edge, and reading before it would give the previous bit.
            value = value << 1 | ((gbe_.Read(kEecd, 4) & kDo) != 0 ? 1 : 0);
            Set(eecd_ & ~kSk);
        }
        return value;
    }
    // Looks at data out without a clock edge, as needed for the ready or busy level a selected
    // Microwire part shows after a write.
    bool DataOut() { return (gbe_.Read(kEecd, 4) & kDo) != 0; }

private:
    // Each change writes the whole register from the local copy. A test's own write to EECD does
    // not update that copy, so the next pin change puts back the copy's bits and, for example,
    // drops a request bit set directly.
    void Set(uint32_t value) {
        eecd_ = value;
        gbe_.Write(kEecd, 4, value);
    }

    // The controller must outlive this object; tests that bind again in a loop build a new Pins
    // from what Bind() returned.
    Controller& gbe_;
    bool spi_;
    // The last value written through Set(), not read back from the device.
    uint32_t eecd_ = 0;
};

// Each command helper runs from Select() to Deselect(), so the engine has ended the command before
// the helper returns. Tests that must look inside an open command drive Pins themselves.
class GbeEepromTest : public sim_gbe_test::GbeFixture {
protected:
    // Callers give only the EEPROM option's object; it is placed under the model's "eeprom" key
    // here.
    Controller& Bind(const json& eeprom) { return BindGbe(json{{"eeprom", eeprom}}); }
    std::vector<sim::Event> Commands() const { return machine_->GetRecord().OfKind("gbe_eeprom_command"); }

    // An SPI read of `count` bytes from byte `address` with `opcode`.
    std::vector<uint8_t> SpiRead(Pins& pins, uint32_t opcode, uint32_t address, unsigned addressBits, size_t count) {
        // Data follows the last address bit directly, with no dummy clocks. `address` is a byte
        // address, twice the word's index, and on an 8-bit part its ninth bit travels in the
        // opcode instead.
        pins.Select();
        pins.Out(opcode, 8);
        pins.Out(address, addressBits);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(pins.In(8)));
        pins.Deselect();
        return bytes;
    }
    // In the returned byte bit 0 is set during a write cycle and bit 1 while writes are enabled.
    // The read itself changes neither.
    uint8_t SpiStatus(Pins& pins) {
        pins.Select();
        pins.Out(0x05, 8);
        const auto status = static_cast<uint8_t>(pins.In(8));
        pins.Deselect();
        return status;
    }
    // With `addressBits` 0 and no bytes this is a bare opcode, as write enable (0x06) needs. For a
    // write, the bytes take effect at the final Deselect().
    void SpiCommand(Pins& pins, uint32_t opcode, uint32_t address, unsigned addressBits,
                    const std::vector<uint8_t>& bytes) {
        pins.Select();
        pins.Out(opcode, 8);
        pins.Out(address, addressBits);
        for (const uint8_t byte : bytes) pins.Out(byte, 8);
        pins.Deselect();
    }
    uint16_t MicrowireRead(Pins& pins, uint32_t address, unsigned addressBits) {
        pins.Select();
        // The three bits are the start bit and the read opcode 10. The address counts words here,
        // not bytes as over SPI.
        pins.Out(0b110, 3);
        pins.Out(address, addressBits);
        const auto word = static_cast<uint16_t>(pins.In(16));
        pins.Deselect();
        return word;
    }
    // Write enable (0b10011) or disable (0b10000) with its zero address bits.
    void MicrowireEnable(Pins& pins, bool enable, unsigned addressBits) {
        // After the start bit and opcode 00, the top two address bits tell enable (11) from
        // disable (00). The remaining bits are padding the part still has to receive: with 6
        // address bits, 5 + 4 makes 9 clocks.
        pins.Select();
        pins.Out(enable ? 0b10011 : 0b10000, 5);
        pins.Out(0, addressBits - 2);
        pins.Deselect();
    }
    // A full frame is 3 + addressBits + 16 clocks, 25 on a part with 6 address bits. The write
    // cycle starts at Deselect(), so the ready level is seen only after selecting the part again.
    void MicrowireWrite(Pins& pins, uint32_t address, unsigned addressBits, uint16_t word) {
        pins.Select();
        pins.Out(0b101, 3);
        pins.Out(address, addressBits);
        pins.Out(word, 16);
        pins.Deselect();
    }
};

// Addresses are byte addresses: 0x10 is word 8. Opcode 0x0B is 0x03 with bit 3 set, which on an
// 8-bit part carries address bit A8, so 0x0B with address 0x00 starts at byte 0x100, word 128.
TEST_F(GbeEepromTest, SpiReadsAtEitherAddressWidthAndStreams) {
    struct Case {
        const char* what;
        unsigned addressBits;
        unsigned wordCount;
        uint32_t opcode;
        uint32_t address;
        std::vector<unsigned> words;  // the words whose bytes come out, low byte first
    };
    // In the last case the part has 0x200 words, 0x400 bytes, so byte 0x402 becomes byte 2, word
    // 1. In the fourth, byte 0x1FE is word 255, the last of 256, and the stream goes on at word 0.
    const Case cases[] = {
        {"8 bits, low half", 8, 256, 0x03, 0x10, {8, 9}},
        {"8 bits, A8 reaches words 128 and up", 8, 256, 0x0B, 0x00, {128, 129}},
        {"8 bits, streaming across A8", 8, 256, 0x03, 0xFE, {127, 128}},
        {"8 bits, streaming past the end wraps", 8, 256, 0x0B, 0xFE, {255, 0}},
        {"16 bits", 16, 0x200, 0x03, 0x0200, {0x100, 0x101}},
        {"16 bits, an address past the part wraps", 16, 0x200, 0x03, 0x0402, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller& gbe = Bind({{"protocol", "spi"}, {"address_bits", c.addressBits}, {"words", Words(c.wordCount)}});
        Pins pins(gbe, true);
        std::vector<uint8_t> wanted;
        for (const unsigned word : c.words) {
            // Over SPI a word's low byte lies at the even address and comes out first, so the
            // expected bytes are laid out that way.
            wanted.push_back(static_cast<uint8_t>(WordAt(word)));
            wanted.push_back(static_cast<uint8_t>(WordAt(word) >> 8));
        }
        EXPECT_EQ(SpiRead(pins, c.opcode, c.address, c.addressBits, wanted.size()), wanted);
    }
}

// Follows the write enable through its life: absent on a new part, set by 0x06, spent by the write
// that uses it, and absent again for the next write.
TEST_F(GbeEepromTest, SpiWritesNeedWriteEnableAndWrapInsideTheirPage) {
    Controller& gbe =
        Bind({{"protocol", "spi"}, {"address_bits", 8}, {"words", Words(256)}, {"page_bytes", 8}, {"write_us", 100}});
    Pins pins(gbe, true);
    EXPECT_EQ(SpiStatus(pins), 0x00);

    SpiCommand(pins, 0x02, 0x04, 8, {0x11, 0x22});
    EXPECT_EQ(SpiStatus(pins), 0x00) << "no write enable: no write cycle";
    EXPECT_EQ(SpiRead(pins, 0x03, 0x04, 8, 2), (std::vector<uint8_t>{uint8_t(WordAt(2)), uint8_t(WordAt(2) >> 8)}));

    SpiCommand(pins, 0x06, 0, 0, {});
    EXPECT_EQ(SpiStatus(pins), 0x02) << "write enabled";
    // From byte 0x106 (word 131) six bytes: two to the page's end, four wrapped to 0x100.
    SpiCommand(pins, 0x0A, 0x06, 8, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
    EXPECT_EQ(SpiStatus(pins), 0x01) << "busy, the write enable spent";
    // The boundary is checked from both sides: still busy 99 us into the 100 us cycle, ready at
    // exactly 100. The status read at 99 us must not restart the cycle.
    Wait(99);
    EXPECT_EQ(SpiStatus(pins), 0x01);
    Wait(1);
    EXPECT_EQ(SpiStatus(pins), 0x00);
    // The bytes from 0x100 on: the four wrapped ones fill words 128 and 129, word 130 keeps its
    // value, and 0xA1 and 0xA2 land at 0x106 and 0x107. Word 132 belongs to the next page and
    // shows that nothing ran over the page's end.
    const std::vector<uint8_t> page = {0xA3,
                                       0xA4,
                                       0xA5,
                                       0xA6,
                                       uint8_t(WordAt(130)),
                                       uint8_t(WordAt(130) >> 8),
                                       0xA1,
                                       0xA2,
                                       uint8_t(WordAt(132)),
                                       uint8_t(WordAt(132) >> 8)};
    EXPECT_EQ(SpiRead(pins, 0x0B, 0x00, 8, page.size()), page);

    // No 0x06 precedes this write, so it must change nothing.
    SpiCommand(pins, 0x02, 0x00, 8, {0x55});
    EXPECT_EQ(SpiRead(pins, 0x03, 0x00, 8, 1), std::vector<uint8_t>{uint8_t(WordAt(0))})
        << "each write needs its own write enable";
}

// The stored bytes and the busy state are separate: the word changes when the command ends, though
// the cycle it started goes on for ever.
TEST_F(GbeEepromTest, SpiPartThatNeverFinishesItsWrite) {
    Controller& gbe =
        Bind({{"protocol", "spi"}, {"address_bits", 16}, {"words", Words(64)}, {"write_never_ready", true}});
    Pins pins(gbe, true);
    SpiCommand(pins, 0x06, 0, 0, {});
    SpiCommand(pins, 0x02, 0x0002, 16, {0x12, 0x34});
    Wait(10000000);
    // Only the busy bit is compared, so this check does not depend on the write enable bit.
    EXPECT_EQ(SpiStatus(pins) & 0x01, 0x01);
    EXPECT_EQ(SpiRead(pins, 0x03, 0x0002, 16, 2), (std::vector<uint8_t>{0x12, 0x34}));
    // Even with a write enable sent first, a second write during the endless cycle must leave byte
    // 2 at 0x12.
    SpiCommand(pins, 0x06, 0, 0, {});
    SpiCommand(pins, 0x02, 0x0002, 16, {0x56});
    EXPECT_EQ(SpiRead(pins, 0x03, 0x0002, 16, 1), std::vector<uint8_t>{0x12}) << "no write while busy";
}

// Runs at both address widths with a part that fills its address range, 64 or 256 words, so the
// last word needs every address bit set.
TEST_F(GbeEepromTest, MicrowireReadsAndWrites) {
    for (const unsigned addressBits : {6u, 8u}) {
        SCOPED_TRACE(addressBits);
        const unsigned count = 1u << addressBits;
        Controller& gbe =
            Bind({{"protocol", "microwire"}, {"address_bits", addressBits}, {"words", Words(count)}, {"write_us", 50}});
        Pins pins(gbe, false);
        for (const unsigned word : {0u, 5u, count - 1}) EXPECT_EQ(MicrowireRead(pins, word, addressBits), WordAt(word));

        // A newly bound part has writes disabled, so this frame must neither store the word nor
        // start a cycle.
        MicrowireWrite(pins, 3, addressBits, 0xBEEF);
        pins.Select();
        EXPECT_TRUE(pins.DataOut()) << "ready: no write cycle";
        pins.Deselect();
        EXPECT_EQ(MicrowireRead(pins, 3, addressBits), WordAt(3)) << "without write enable";

        MicrowireEnable(pins, true, addressBits);
        MicrowireWrite(pins, 3, addressBits, 0xBEEF);
        // The part stays selected through both waits and gets no clock, so data out has to follow
        // the time itself: low at 49 us, high at 50.
        pins.Select();
        EXPECT_FALSE(pins.DataOut()) << "busy";
        Wait(49);
        EXPECT_FALSE(pins.DataOut());
        Wait(1);
        EXPECT_TRUE(pins.DataOut());
        pins.Deselect();
        // No second enable is sent: unlike the SPI write enable, the Microwire one lasts over
        // several writes until it is disabled.
        MicrowireWrite(pins, 4, addressBits, 0xCAFE);
        // Lets the cycle of word 4 run out first, so the disable command reaches a part that is
        // ready.
        Wait(50);
        MicrowireEnable(pins, false, addressBits);
        MicrowireWrite(pins, 5, addressBits, 0xF00D);
        // Words 3 and 4 were written while enabled; word 5 came after the disable and keeps its
        // first value.
        for (const auto& [word, value] : {std::pair{3u, 0xBEEF}, {4u, 0xCAFE}, {5u, unsigned{WordAt(5)}}}) {
            EXPECT_EQ(MicrowireRead(pins, word, addressBits), value) << word;
        }
    }
}

// Ten simulated seconds with the part selected must not bring the ready level, the case a driver's
// timeout has to handle.
TEST_F(GbeEepromTest, MicrowirePartThatNeverSignalsReady) {
    Controller& gbe =
        Bind({{"protocol", "microwire"}, {"address_bits", 6}, {"words", Words(64)}, {"write_never_ready", true}});
    Pins pins(gbe, false);
    MicrowireEnable(pins, true, 6);
    MicrowireWrite(pins, 1, 6, 0x1234);
    pins.Select();
    Wait(10000000);
    EXPECT_FALSE(pins.DataOut());
    pins.Deselect();
}

// Both halves keep one command open over two In() calls, which the fixture's helpers cannot do
// since they deselect after each command.
TEST_F(GbeEepromTest, StatusRepeatsWhileClockedAndMicrowireReadsStreamOn) {
    Controller& gbe = Bind({{"protocol", "spi"}, {"address_bits", 8}, {"words", Words(16)}, {"write_us", 10}});
    Pins spi(gbe, true);
    SpiCommand(spi, 0x06, 0, 0, {});
    SpiCommand(spi, 0x02, 0x00, 8, {0x77});
    spi.Select();
    spi.Out(0x05, 8);
    EXPECT_EQ(spi.In(8), 0x01u) << "busy";
    // Time passes between two status bytes of the same command, so the second byte must be made
    // anew, not repeated from the first.
    Wait(10);
    EXPECT_EQ(spi.In(8), 0x00u) << "the same command shows the cycle's end";
    spi.Deselect();

    Controller& microwire = Bind({{"protocol", "microwire"}, {"address_bits", 6}, {"words", Words(64)}});
    Pins pins(microwire, false);
    pins.Select();
    pins.Out(0b110, 3);
    pins.Out(20, 6);
    EXPECT_EQ(pins.In(16), WordAt(20));
    // No new address is sent; after 16 bits the part goes on from word 20 to word 21 by itself.
    EXPECT_EQ(pins.In(16), WordAt(21)) << "on to the next word";
    pins.Deselect();
}

// A device reset returns the controller's registers to idle, but the EEPROM is a part of its own:
// its write enable, running cycle and words must outlast the reset.
TEST_F(GbeEepromTest, DeviceResetKeepsTheWriteEnableAndACycleUnderWay) {
    Controller& gbe = Bind({{"protocol", "spi"}, {"address_bits", 8}, {"words", Words(16)}, {"write_us", 100}});
    Pins spi(gbe, true);
    SpiCommand(spi, 0x06, 0, 0, {});
    // 3 << 2 | 1 starts a read of word 3, so that the reset has something to clear.
    gbe.Write(kEerd, 4, 3 << 2 | 1);
    // Bit 26 of the register at 0x0000 is the device reset.
    gbe.Write(0x0000, 4, 1u << 26);
    EXPECT_EQ(gbe.Read(kEerd, 4), 0u) << "the read register back to idle";
    EXPECT_EQ(SpiStatus(spi), 0x02) << "still write enabled";

    // Sent without a new 0x06: the write is taken only because the enable from before the reset
    // still holds.
    SpiCommand(spi, 0x02, 0x00, 8, {0x77});
    Wait(50);
    // The reset comes halfway through the 100 us cycle. The next 50 us must finish it, so the
    // reset may neither end the cycle nor start it over.
    gbe.Write(0x0000, 4, 1u << 26);
    EXPECT_EQ(SpiStatus(spi), 0x01) << "the cycle goes on";
    Wait(50);
    EXPECT_EQ(SpiStatus(spi), 0x00);
    EXPECT_EQ(SpiRead(spi, 0x03, 0x00, 8, 1), std::vector<uint8_t>{0x77});
}

// The grant bit depends on the request and the time since it, not on chip select or clock, which
// stay untouched here.
TEST_F(GbeEepromTest, GrantFollowsTheRequest) {
    struct Case {
        const char* what;
        json grant;
        uint64_t afterUs;  // 0: at once
        bool never;
    };
    const Case cases[] = {
        {"default: at once", nullptr, 0, false},
        {"after a time", {{"after_us", 20}}, 20, false},
        {"never", {{"never", true}}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json eeprom = {{"protocol", "spi"}, {"address_bits", 8}, {"word_count", 64}};
        // A null grant leaves the key out, which tests the default rather than an explicit zero
        // delay.
        if (!c.grant.is_null()) eeprom["grant"] = c.grant;
        Controller& gbe = Bind(eeprom);
        EXPECT_EQ(gbe.Read(kEecd, 4) & kGrant, 0u);
        gbe.Write(kEecd, 4, kRequest);
        // For 20 us the grant must be missing at 19 and present at 20. With no delay it must show
        // in the first read after the request.
        if (c.afterUs != 0) {
            Wait(c.afterUs - 1);
            EXPECT_EQ(gbe.Read(kEecd, 4) & kGrant, 0u);
            Wait(1);
        }
        if (c.never) Wait(1000000);
        EXPECT_EQ(gbe.Read(kEecd, 4) & (kGrant | kRequest), c.never ? kRequest : kRequest | kGrant);
        gbe.Write(kEecd, 4, 0);
        EXPECT_EQ(gbe.Read(kEecd, 4) & kGrant, 0u) << "cleared with the request";
    }
}

// Were the count restarted by the write at 15 us, the grant would come at 35 us and the last
// check, at 20 us, would fail.
TEST_F(GbeEepromTest, TheGrantCountsFromTheRequestNotFromLaterWritesHoldingIt) {
    Controller& gbe =
        Bind({{"protocol", "spi"}, {"address_bits", 8}, {"word_count", 64}, {"grant", {{"after_us", 20}}}});
    gbe.Write(kEecd, 4, kRequest);
    Wait(15);
    gbe.Write(kEecd, 4, kRequest | kCs);  // the driver goes on with the pins, the request held
    EXPECT_EQ(gbe.Read(kEecd, 4) & kGrant, 0u);
    Wait(5);
    EXPECT_EQ(gbe.Read(kEecd, 4) & kGrant, kGrant);
}

TEST_F(GbeEepromTest, ReadAndWriteRegisters) {
    struct Case {
        const char* what;
        json eerd;
        unsigned word;
        // Counted from 1: with 3, the first two reads after the start show not done and the third
        // shows done.
        unsigned doneAt;  // 0: never
    };
    const Case cases[] = {
        {"default: the first poll", nullptr, 7, 1},
        {"the third poll", {{"done_after_polls", 3}}, 7, 3},
        {"never", {{"never", true}}, 7, 0},
        {"a failing word", {{"failing_words", json::array({9})}}, 9, 0},
        {"another word than the failing one", {{"failing_words", json::array({9})}}, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json eeprom = {{"protocol", "spi"}, {"address_bits", 8}, {"words", Words(16)}};
        if (!c.eerd.is_null()) eeprom["eerd"] = c.eerd;
        Controller& gbe = Bind(eeprom);
        gbe.Write(kEerd, 4, c.word << 2 | 1);
        // A word that is never done is polled 1000 times, 999 in the loop and once below;
        // otherwise the loop covers just the polls before the one that shows done.
        const unsigned polls = c.doneAt == 0 ? 1000 : c.doneAt;
        for (unsigned poll = 1; poll < polls; ++poll) ASSERT_EQ(gbe.Read(kEerd, 4) & 2, 0u) << poll;
        const uint32_t last = static_cast<uint32_t>(gbe.Read(kEerd, 4));
        if (c.doneAt == 0) {
            EXPECT_EQ(last & 2, 0u);
        } else {
            // The whole register is compared: data on top, the word echoed, done set and start
            // cleared. For word 7 that is 0x0766 << 16 | 0x1C | 2 = 0x0766001E.
            EXPECT_EQ(last, uint32_t{WordAt(c.word)} << 16 | c.word << 2 | 2);
        }
    }

    Controller& gbe = Bind(
        {{"protocol", "microwire"}, {"address_bits", 6}, {"words", Words(64)}, {"eewr", {{"done_after_polls", 2}}}});
    // Data and word go in with the start bit, 0xABCD0015 in all. This start needs no write enable,
    // unlike a write over the pins.
    gbe.Write(kEewr, 4, 0xABCD0000u | 5 << 2 | 1);
    EXPECT_EQ(gbe.Read(kEewr, 4) & 2, 0u);
    EXPECT_EQ(gbe.Read(kEewr, 4) & 2, 2u);
    Pins pins(gbe, false);
    EXPECT_EQ(MicrowireRead(pins, 5, 6), 0xABCD) << "stored for the pins too";
    gbe.Write(kEerd, 4, 5 << 2 | 1);
    EXPECT_EQ(gbe.Read(kEerd, 4) >> 16, 0xABCDu);

    gbe.Write(0x0000, 4, 1u << 26);  // device reset: the words are kept
    EXPECT_EQ(gbe.Read(kEecd, 4) & (kSk | kCs | kDi | kRequest), 0u);
    EXPECT_EQ(MicrowireRead(pins, 5, 6), 0xABCD);

    // Bind()'s result is used at once and not kept; the reads below reach the same controller
    // through the fixture's controller_.
    Bind({{"protocol", "spi"}, {"address_bits", 8}, {"words", Words(16)}, {"eewr", {{"never", true}}}})
        .Write(kEewr, 4, 0x12340000u | 2 << 2 | 1);
    for (int poll = 0; poll < 100; ++poll) ASSERT_EQ(controller_->Read(kEewr, 4) & 2, 0u);
    controller_->Write(kEerd, 4, 2 << 2 | 1);
    EXPECT_EQ(controller_->Read(kEerd, 4) >> 16, 0x1234u) << "stored though never done";
}

// Gives the exact order and content of the events, for SPI mixed with the registers first and then
// for Microwire.
TEST_F(GbeEepromTest, Records) {
    Controller& gbe = Bind({{"protocol", "spi"}, {"address_bits", 8}, {"words", Words(256)}, {"page_bytes", 8}});
    Pins spi(gbe, true);
    // Drops what binding recorded, so the list below starts with the first command.
    machine_->GetRecord().Clear();
    SpiStatus(spi);
    SpiCommand(spi, 0x06, 0, 0, {});
    SpiCommand(spi, 0x0A, 0x04, 8, {0xDE, 0xC0});
    SpiRead(spi, 0x0B, 0x04, 8, 2);
    gbe.Write(kEerd, 4, 130 << 2 | 1);
    gbe.Write(kEewr, 4, 0x55AA0000u | 3 << 2 | 1);

    struct Wanted {
        const char* kind;
        const char* argument;
        int64_t value;
        std::vector<uint8_t> data;
    };
    // A command's value is its opcode and its data the address as sent, low byte first, then the
    // bytes written; bytes read out are not recorded. A write's data is the word reached and its
    // new contents: byte 0x104 is word 130. A write's value is the running count, so the EEWR
    // write has 2.
    const Wanted wanted[] = {
        {"gbe_eeprom_command", "spi", 0x05, {}},
        {"gbe_eeprom_command", "spi", 0x06, {}},
        {"gbe_eeprom_command", "spi", 0x0A, {0x04, 0x00, 0xDE, 0xC0}},
        {"gbe_eeprom_write", "spi", 1, {130, 0x00, 0xDE, 0xC0}},
        {"gbe_eeprom_command", "spi", 0x0B, {0x04, 0x00}},
        {"gbe_eeprom_register", "eerd", 130, {0xDE, 0xC0}},
        {"gbe_eeprom_register", "eewr", 3, {0xAA, 0x55}},
        {"gbe_eeprom_write", "eewr", 2, {3, 0x00, 0xAA, 0x55}},
    };
    std::vector<sim::Event> events;
    for (const sim::Event& event : machine_->GetRecord().Events()) {
        // Each pin change is itself a register write with its own event; without this filter they
        // would bury the EEPROM's events.
        if (event.kind != "adapter_register_write") events.push_back(event);
    }
    ASSERT_EQ(events.size(), std::size(wanted));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, wanted[i].kind);
        EXPECT_EQ(events[i].subject, "0000:03:00.0");
        EXPECT_EQ(events[i].arguments, std::vector<std::string>{wanted[i].argument});
        EXPECT_EQ(events[i].value, wanted[i].value);
        EXPECT_EQ(events[i].data, wanted[i].data);
    }

    Controller& microwire = Bind({{"protocol", "microwire"}, {"address_bits", 6}, {"words", Words(64)}});
    Pins pins(microwire, false);
    machine_->GetRecord().Clear();
    MicrowireRead(pins, 0x21, 6);
    MicrowireEnable(pins, true, 6);
    MicrowireWrite(pins, 0x22, 6, 0x1234);
    MicrowireEnable(pins, false, 6);
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> commands;
    for (const sim::Event& event : Commands()) {
        EXPECT_EQ(event.arguments, std::vector<std::string>{"microwire"});
        commands.emplace_back(event.value, event.data);
    }
    // The value keeps the start bit: 0b110 for read, 0b101 for write. Enable and disable are
    // recorded with all five leading bits, 0x13 and 0x10, to tell them apart, and address 0. A
    // written word follows low byte first.
    const std::vector<std::pair<int64_t, std::vector<uint8_t>>> microwireWanted = {
        {0x6, {0x21, 0x00}}, {0x13, {0x00, 0x00}}, {0x5, {0x22, 0x00, 0x34, 0x12}}, {0x10, {0x00, 0x00}}};
    EXPECT_EQ(commands, microwireWanted);
    // Of the four commands only the write reaches a word; enable and disable leave no write event.
    const auto writes = machine_->GetRecord().OfKind("gbe_eeprom_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"microwire"});
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x22, 0x00, 0x34, 0x12}));
}

// A core's size probe writes past the end of a smaller part and looks for its pattern at the start.
TEST_F(GbeEepromTest, WordAddressesAliasModuloTheSize) {
    struct Case {
        const char* what;
        const char* protocol;
        unsigned addressBits;
        bool eewr;  // written through EEWR, else over the pins
    };
    const Case cases[] = {
        {"spi, 16 address bits", "spi", 16, false},
        {"spi, 8 address bits with A8", "spi", 8, false},
        {"microwire", "microwire", 8, false},
        {"eewr", "spi", 16, true},
    };
    constexpr unsigned kCount = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller& gbe = Bind({{"protocol", c.protocol}, {"address_bits", c.addressBits}, {"words", Words(kCount)}});
        const bool spi = std::string(c.protocol) == "spi";
        Pins pins(gbe, spi);
        // Word 2 * count + 5 (A8 on the narrow SPI part) is word 5.
        const unsigned written = 2 * kCount + 5;
        if (c.eewr) {
            gbe.Write(kEewr, 4, 0xA5A50000u | written << 2 | 1);
        } else if (spi) {
            SpiCommand(pins, 0x06, 0, 0, {});
            const bool narrow = c.addressBits == 8;
            // The byte address is 266, 0x10A. The narrow part gets 0x0A as its address and the
            // ninth bit through opcode 0x0A. The part has 128 bytes, and 266 modulo 128 is 10, the
            // first byte of word 5.
            SpiCommand(pins, narrow ? 0x0A : 0x02, narrow ? (written * 2) & 0xFF : written * 2, c.addressBits,
                       {0xA5, 0xA5});
        } else {
            MicrowireEnable(pins, true, c.addressBits);
            MicrowireWrite(pins, written, c.addressBits, 0xA5A5);
        }
        gbe.Write(kEerd, 4, 5 << 2 | 1);
        EXPECT_EQ(gbe.Read(kEerd, 4) >> 16, 0xA5A5u);
        gbe.Write(kEerd, 4, (kCount + 5) << 2 | 1);
        EXPECT_EQ(gbe.Read(kEerd, 4) >> 16, 0xA5A5u) << "one size up reads the same word";
        if (spi) {
            // Word 69 is byte 138, which still fits in 8 address bits, so opcode 0x03 serves both
            // widths.
            EXPECT_EQ(SpiRead(pins, 0x03, (kCount + 5) * 2, c.addressBits, 2), (std::vector<uint8_t>{0xA5, 0xA5}));
        } else {
            // 3 * 64 + 5 = 197 fits in 8 address bits and again comes down to word 5.
            EXPECT_EQ(MicrowireRead(pins, 3 * kCount + 5, c.addressBits), 0xA5A5);
        }
        const auto records = machine_->GetRecord().OfKind("gbe_eeprom_write");
        // The record is not cleared in this loop, so a count of one also needs each Bind() to
        // start with an empty record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].data, (std::vector<uint8_t>{5, 0, 0xA5, 0xA5})) << "recorded at the word it reached";
    }
}

TEST_F(GbeEepromTest, FailingWritesLeaveTheWordAndEndAsTold) {
    struct Case {
        const char* what;
        const char* protocol;
        bool eewr;
        const char* how;
    };
    const Case cases[] = {
        {"spi, not stored", "spi", false, "not_stored"},
        {"spi, not done", "spi", false, "not_done"},
        {"microwire, not stored", "microwire", false, "not_stored"},
        {"microwire, not done", "microwire", false, "not_done"},
        {"eewr, not stored", "spi", true, "not_stored"},
        {"eewr, not done", "spi", true, "not_done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool spi = std::string(c.protocol) == "spi";
        // Tells whether the failing write still ends normally; in neither case is the word stored.
        const bool done = std::string(c.how) == "not_stored";
        const unsigned bits = spi ? 16 : 6;
        // Word 40 is listed as failing but not written here; a failing word matters only once a
        // write reaches it.
        Controller& gbe = Bind({{"protocol", c.protocol},
                                {"address_bits", bits},
                                {"words", Words(64)},
                                {"write_us", 10},
                                {"failing_writes", {{"words", {3, 40}}, {"how", c.how}}}});
        Pins pins(gbe, spi);
        machine_->GetRecord().Clear();
        // Word 3 fails; over the pins of an SPI part word 4 rides in the same page write and is stored.
        if (c.eewr) {
            gbe.Write(kEewr, 4, 0x11110000u | 3 << 2 | 1);
            // Far longer than write_us, so a missing done bit cannot be put down to a cycle still
            // running.
            Wait(1000);
            EXPECT_EQ(gbe.Read(kEewr, 4) & 2, done ? 2u : 0u);
            // The never-done state belongs to the one start that failed; a new start of a good
            // word must replace it.
            gbe.Write(kEewr, 4, 0x22220000u | 4 << 2 | 1);
            EXPECT_EQ(gbe.Read(kEewr, 4) & 2, 2u) << "a later start is done";
        } else if (spi) {
            SpiCommand(pins, 0x06, 0, 0, {});
            // Byte 6 is the first of word 3, and the four bytes stay inside the default 32-byte
            // page, so both words go in one command and only one of them fails.
            SpiCommand(pins, 0x02, 3 * 2, bits, {0x11, 0x11, 0x22, 0x22});
            Wait(10);
            EXPECT_EQ(SpiStatus(pins) & 1, done ? 0 : 1);
        } else {
            MicrowireEnable(pins, true, bits);
            MicrowireWrite(pins, 3, bits, 0x1111);
            pins.Select();
            Wait(10);
            EXPECT_EQ(pins.DataOut(), done) << "ready, or busy for ever";
            pins.Deselect();
            // Uses the enable sent before word 3. After a write that is never done the part is
            // still busy and must ignore this frame.
            MicrowireWrite(pins, 4, bits, 0x2222);
        }
        gbe.Write(kEerd, 4, 3 << 2 | 1);
        EXPECT_EQ(gbe.Read(kEerd, 4) >> 16, WordAt(3)) << "the failing word keeps its value";
        gbe.Write(kEerd, 4, 4 << 2 | 1);
        // Over the pins a write never done leaves the part busy: a Microwire part takes no later write.
        const bool stored = done || spi || c.eewr;
        EXPECT_EQ(gbe.Read(kEerd, 4) >> 16, stored ? 0x2222u : WordAt(4));

        std::vector<std::vector<std::string>> arguments;
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_eeprom_write")) {
            arguments.push_back(event.arguments);
        }
        const std::string path = c.eewr ? "eewr" : c.protocol;
        // A failing write has the way it failed as a second argument; a stored one has only its
        // path. The order is that of the writes, word 3 first.
        std::vector<std::vector<std::string>> wanted = {{path, c.how}};
        if (stored) wanted.push_back({path});
        EXPECT_EQ(arguments, wanted);
        // Failing writes count too: 2 when word 4 was stored, 1 when the busy part ignored it.
        EXPECT_EQ(sim::adapter::FindPart<sim::adapter::EepromEngine>(gbe)->Writes(), wanted.size());
    }
}

// The count goes by words reached, not by commands or bytes: one command of three bytes adds 2,
// refused and empty commands add nothing.
TEST_F(GbeEepromTest, CountsTheWordWritesThatReachTheWords) {
    Controller& gbe = Bind({{"protocol", "spi"}, {"address_bits", 16}, {"words", Words(64)}, {"page_bytes", 8}});
    auto* eeprom = sim::adapter::FindPart<sim::adapter::EepromEngine>(gbe);
    ASSERT_NE(eeprom, nullptr);
    Pins pins(gbe, true);
    SpiCommand(pins, 0x02, 0, 16, {0x01, 0x02});
    EXPECT_EQ(eeprom->Writes(), 0u) << "no write enable";
    SpiCommand(pins, 0x06, 0, 0, {});
    // A write command without data starts no cycle and does not spend the enable, so the next
    // write works without another 0x06.
    SpiCommand(pins, 0x02, 0, 16, {});
    EXPECT_EQ(eeprom->Writes(), 0u) << "no data: the write enable is left";
    // Three bytes from byte 7: word 3's high byte, then wrapped to the page's start, word 0.
    SpiCommand(pins, 0x02, 7, 16, {0xAA, 0xBB, 0xCC});
    EXPECT_EQ(eeprom->Writes(), 2u);
    const auto records = machine_->GetRecord().OfKind("gbe_eeprom_write");
    ASSERT_EQ(records.size(), 2u);
    // Only the high byte of word 3 was sent, yet the record holds the whole word: its old low
    // byte, 0x4A, then 0xAA. The words come in the order the bytes reached them, 3 before 0.
    EXPECT_EQ(records[0].data, (std::vector<uint8_t>{3, 0, uint8_t(WordAt(3)), 0xAA}));
    EXPECT_EQ(records[1].data, (std::vector<uint8_t>{0, 0, 0xBB, 0xCC}));
    EXPECT_EQ(records[1].value, 2);

    // This write adds the third; the EERD start and the reset after it must leave the count at 3.
    gbe.Write(kEewr, 4, 0x12340000u | 9 << 2 | 1);
    gbe.Write(kEerd, 4, 9 << 2 | 1);
    gbe.Write(0x0000, 4, 1u << 26);
    EXPECT_EQ(eeprom->Writes(), 3u) << "EEWR counts, EERD and a device reset do not";
}

// EECD bit 8 (present and valid) is a plain register bit beside the parts that own other EECD bits.
TEST_F(GbeEepromTest, EecdBit8StaysTheStoresBesideThePinsAndTheShadowRam) {
    // 4660 is 0x1234, read below as 0x34 then 0x12. Bit 8 is both preset and read-only, so writes
    // that leave it out must not clear it.
    Controller& gbe = BindGbe(json::parse(R"({"registers": {"0x0010": {"value": "0x100", "read_only": "0x100"}},
        "eeprom": {"protocol": "spi", "address_bits": 16, "word_count": 64, "words": [4660]},
        "shadow_ram": {}})"));
    EXPECT_EQ(gbe.Read(kEecd, 4), 0x04000100u) << "bit 8 with the shadow RAM's commit done, the pins idle";
    Pins pins(gbe, true);
    EXPECT_EQ(SpiRead(pins, 0x03, 0, 16, 2), (std::vector<uint8_t>{0x34, 0x12}));
    gbe.Write(kEecd, 4, kRequest);
    // The write names only the request bit, which also takes chip select back to 0 after the SPI
    // read; the default grant shows at once.
    EXPECT_EQ(gbe.Read(kEecd, 4), 0x04000100u | kRequest | kGrant) << "the pins' writes leave bit 8";
    gbe.Write(kEecd, 4, 1u << 23);
    // The mask covers bits 26, 23 and 8: the commit's done bit must have gone, its start bit must
    // show and bit 8 must stay.
    EXPECT_EQ(gbe.Read(kEecd, 4) & 0x04800100u, 0x00800100u) << "a commit under way";
}

// Each description has one thing wrong, and the second string is text expected in the refusal,
// mostly the key at fault. A new rule for the option's keys should get its own case here.
TEST_F(GbeEepromTest, MalformedDescriptionsAreRefused) {
    struct Case {
        const char* eeprom;
        const char* message;
    };
    // Several cases sit just past a limit: 65 words with 6 Microwire address bits, 257 words with
    // 8 SPI bits plus A8 (512 bytes, 256 words), and word 8 of an 8-word part. The large write_us
    // is 2^56, which no longer fits 64 bits once turned into nanoseconds.
    const Case cases[] = {
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "size": 1})", "size"},
        {R"({"address_bits": 8, "word_count": 8})", "protocol"},
        {R"({"protocol": "i2c", "address_bits": 8, "word_count": 8})", "protocol"},
        {R"({"protocol": "spi", "word_count": 8})", "address_bits"},
        {R"({"protocol": "spi", "address_bits": 6, "word_count": 8})", "address_bits"},
        {R"({"protocol": "microwire", "address_bits": 16, "word_count": 8})", "address_bits"},
        {R"({"protocol": "microwire", "address_bits": 6, "word_count": 65})", "word_count"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 257})", "word_count"},
        {R"({"protocol": "spi", "address_bits": 8, "words": [1, 2, 3], "word_count": 2})", "words"},
        {R"({"protocol": "spi", "address_bits": 8})", "word_count"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "page_bytes": 12})", "page_bytes"},
        {R"({"protocol": "microwire", "address_bits": 6, "word_count": 8, "page_bytes": 8})", "page_bytes"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "grant": {"after_us": 1, "never": true}})",
         "grant"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "eerd": {"done_after_polls": 0}})", "eerd"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "eerd": {"done_after_polls": 2, "never": true}})",
         "exclude each other"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "write_us": 5, "write_never_ready": true})",
         "exclude each other"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "write_us": "0x100000000000000"})", "write_us"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "eerd": {"failing_words": [8]}})", "eerd"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "eewr": {"failing_words": [1]}})", "eewr"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "failing_writes": {"how": "not_done"}})",
         "needs \"words\""},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "failing_writes": {"words": [8]}})",
         "failing_writes.words"},
        {R"({"protocol": "spi", "address_bits": 8, "word_count": 8, "failing_writes": {"words": [1], "how": "x"}})",
         "\"not_stored\" or \"not_done\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eeprom);
        // The loader is called by itself, without binding a controller, so a refusal can come only
        // from reading the EEPROM option.
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadEeprom, c.eeprom, c.message);
    }
}

}  // namespace
