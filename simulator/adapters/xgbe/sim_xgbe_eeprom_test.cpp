// The 10-gigabit controller's EEPROM: the engine at EEC/EERD/EEWR, its SPI pins, and the flash software
// interface's shadow-RAM range.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/adapters/xgbe/sim_xgbe_adapter.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::xgbe::Controller;

// Written out apart from the model's own constants, so a changed offset there shows as a failing
// test.
constexpr uint64_t kEec = 0x10010;
constexpr uint64_t kEerd = 0x10014;
constexpr uint64_t kEewr = 0x10018;
constexpr uint64_t kFla = 0x1001C;
constexpr uint64_t kFlswCtl = 0x15F48;
constexpr uint64_t kFlswData = 0x15F4C;
constexpr uint64_t kFlswCnt = 0x15F50;
constexpr uint32_t kSk = 1u << 0;
constexpr uint32_t kCs = 1u << 1;
constexpr uint32_t kDi = 1u << 2;
constexpr uint32_t kDo = 1u << 3;
constexpr uint32_t kStart = 1u << 0;
constexpr uint32_t kDone = 1u << 1;
// Opcode 1 of the command; a read is opcode 0 and needs no constant.
constexpr uint32_t kFlswWrite = 0x1000000;
// Bit 29 alone means busy. Just the pair of bits 29 and 30 means protected, so the tests mask
// both.
constexpr uint32_t kFlswProtected = 1u << 29;
constexpr uint32_t kFlswDone = 1u << 30;
constexpr uint32_t kFlswError = 1u << 31;

// The index in the high byte and a scrambled one in the low byte make neighbours and swapped bytes
// easy to tell apart: word 7 is 0x0766. The pattern repeats after 256 words.
uint16_t WordAt(unsigned index) {
    return static_cast<uint16_t>((index & 0xFF) << 8 | ((index * 7 + 0x35) & 0xFF));
}

json Words(unsigned count) {
    json words = json::array();
    for (unsigned i = 0; i < count; ++i) words.push_back(WordAt(i));
    return words;
}

class XgbeEepromTest : public ::testing::Test {
protected:
    // Starts from a fresh machine, so a second Bind in a test sees neither the words nor the
    // events of the first. The reference returned is good until the next Bind.
    Controller& Bind(const json& options) {
        machine_ = &sim::Reset();
        auto function = sim::InstallPciFunction(*machine_, sim::PciAddress{.bus = 4}, 0x1E7C, 0x7B10);
        // Exactly the default register window, the smallest BAR that Build accepts.
        function->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7800000, .size = 0x20000});
        controller_ = std::dynamic_pointer_cast<Controller>(sim::BindAdapter(*function, 0, "xgbe", options));
        return *controller_;
    }
    Controller& BindEeprom(const json& eeprom) { return Bind({{"eeprom", eeprom}}); }
    void Wait(uint64_t us) { machine_->Clock().Advance(us * 1000); }
    uint32_t Read32(uint64_t reg) { return static_cast<uint32_t>(controller_->Read(reg, 4)); }
    void Write32(uint64_t reg, uint32_t value) { controller_->Write(reg, 4, value); }
    // Polls once and expects done at that read, so it does not suit a description with
    // "done_after_polls" above 1.
    uint16_t EerdWord(unsigned word) {
        Write32(kEerd, word << 2 | kStart);
        const uint32_t value = Read32(kEerd);
        EXPECT_EQ(value & kDone, kDone) << word;
        return static_cast<uint16_t>(value >> 16);
    }
    // One SPI frame on the EEC pins: the bytes out, MSB first, then `in` bytes clocked in.
    std::vector<uint8_t> Frame(const std::vector<std::pair<uint32_t, unsigned>>& out, size_t in = 0) {
        // Keeps EEC's other bits, such as a pending request, and drops the three pins. Chip select
        // is active low, so the write below opens the frame.
        uint32_t eec = Read32(kEec) & ~(kSk | kCs | kDi);
        Write32(kEec, eec);
        for (const auto& [value, bits] : out) {
            // The decrement in the condition lets an unsigned counter run down to bit 0: 8 bits go
            // out as 7 to 0.
            for (unsigned bit = bits; bit-- > 0;) {
                eec = (value >> bit & 1) != 0 ? eec | kDi : eec & ~kDi;
                // The data pin settles while the clock is low, the rising edge takes the bit, and
                // the third write lowers the clock again.
                Write32(kEec, eec);
                Write32(kEec, eec | kSk);
                Write32(kEec, eec);
            }
        }
        eec &= ~kDi;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < in; ++i) {
            uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                Write32(kEec, eec | kSk);
                // Sampled while the clock is high, before the falling edge can bring the next bit.
                byte = static_cast<uint8_t>(byte << 1 | ((Read32(kEec) & kDo) != 0 ? 1 : 0));
                Write32(kEec, eec);
            }
            bytes.push_back(byte);
        }
        // Raising chip select ends the frame, without which the next opcode would be taken as more
        // data.
        Write32(kEec, eec | kCs);
        return bytes;
    }
    std::vector<sim::Event> Events(const char* kind) const { return machine_->GetRecord().OfKind(kind); }
    void ExpectRefused(const json& eeprom, const std::string& message) {
        try {
            BindEeprom(eeprom);
            // Records the failure without leaving the function. An exception of another type is
            // not caught here and fails the test as well.
            ADD_FAILURE() << "bound " << eeprom.dump();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }

    sim::Machine* machine_ = nullptr;
    std::shared_ptr<Controller> controller_;
};

// EERD reads a word, EEWR stores one; before their first start both read done, so a write may poll first.
TEST_F(XgbeEepromTest, ReadAndWriteRegisters) {
    BindEeprom({{"address_bits", 16}, {"words", Words(64)}, {"eerd", {{"done_after_polls", 2}}}});
    EXPECT_EQ(Read32(kEerd), kDone) << "idle: done";
    EXPECT_EQ(Read32(kEewr), kDone) << "idle: done";
    Write32(kEerd, 7 << 2 | kStart);
    EXPECT_EQ(Read32(kEerd), 7u << 2) << "the first poll: not yet";
    // Word 7 is 0x0766, so the register reads 0x0766001E: data, address 7 << 2 = 0x1C, and done.
    EXPECT_EQ(Read32(kEerd), uint32_t{WordAt(7)} << 16 | 7 << 2 | kDone);

    Write32(kEewr, 0xBEEF0000u | 9 << 2 | kStart);
    // Done at the first poll, since the poll count was set for EERD alone.
    EXPECT_EQ(Read32(kEewr) & kDone, kDone);
    Write32(kEerd, 9 << 2 | kStart);
    // Uses up the first poll, because each start begins the count of two again.
    Read32(kEerd);
    EXPECT_EQ(Read32(kEerd) >> 16, 0xBEEFu);

    const auto registers = Events("xgbe_eeprom_register");
    // One event for each start: the read of word 7, the write of word 9 and the read back.
    ASSERT_EQ(registers.size(), 3u);
    EXPECT_EQ(registers[1].arguments, std::vector<std::string>{"eewr"});
    EXPECT_EQ(registers[1].value, 9);
    const auto writes = Events("xgbe_eeprom_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"eewr"});
    // Word index, then value, both low byte first.
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{9, 0, 0xEF, 0xBE}));

    BindEeprom({{"address_bits", 16}, {"word_count", 64}, {"eerd", {{"never", true}}}, {"eewr", {{"never", true}}}});
    Write32(kEerd, 1 << 2 | kStart);
    Write32(kEewr, 0x12340000u | 1 << 2 | kStart);
    // ASSERT stops at the first wrong poll instead of reporting up to a thousand.
    for (int poll = 0; poll < 1000; ++poll) ASSERT_EQ((Read32(kEerd) | Read32(kEewr)) & kDone, 0u) << poll;
}

// The EEC pins in both address widths; EEC's other bits and FLA stay plain registers.
TEST_F(XgbeEepromTest, SpiThroughEec) {
    // The address on the wire is a byte address, twice the word. With 8 address bits, word 0x80 is
    // byte 0x100: the ninth bit travels as bit 3 of the opcode, turning 0x03 into 0x0B and 0x02
    // into 0x0A, and 0x00 remains. With 16 bits, word 0x100 is sent whole as 0x0200.
    const struct {
        unsigned addressBits;
        unsigned word;
        uint32_t readOpcode;
        uint32_t writeOpcode;
        uint32_t address;  // as sent after the opcode
    } cases[] = {
        {8, 0x05, 0x03, 0x02, 0x0A},
        {8, 0x80, 0x0B, 0x0A, 0x00},
        {16, 0x100, 0x03, 0x02, 0x0200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Bind({{"registers", {{"0x10010", "0x3500"}}},
              {"eeprom", {{"address_bits", c.addressBits}, {"words", Words(c.addressBits == 8 ? 256 : 512)}}}});
        EXPECT_EQ(Read32(kEec), 0x3500u);
        // Bit 6 requests the pins and bit 7 answers with the grant; the bits given by "registers"
        // stay beside them.
        Write32(kEec, 0x3500 | 1u << 6);
        EXPECT_EQ(Read32(kEec), 0x3500u | 1u << 6 | 1u << 7) << "granted";
        const std::vector<uint8_t> two = {
            static_cast<uint8_t>(WordAt(c.word)), static_cast<uint8_t>(WordAt(c.word) >> 8),
            static_cast<uint8_t>(WordAt(c.word + 1)), static_cast<uint8_t>(WordAt(c.word + 1) >> 8)};
        EXPECT_EQ(Frame({{c.readOpcode, 8}, {c.address, c.addressBits}}, 4), two);
        // Write enable needs a frame of its own, closed before the write's frame opens.
        Frame({{0x06, 8}});
        // One frame stores two words, low byte first, so 0x34, 0x12 becomes 0x1234.
        Frame({{c.writeOpcode, 8}, {c.address, c.addressBits}, {0x34, 8}, {0x12, 8}, {0x78, 8}, {0x56, 8}});
        // Status 0 shows neither a write in progress nor the write enable still set.
        EXPECT_EQ(Frame({{0x05, 8}}, 1), std::vector<uint8_t>{0x00}) << "ready";
        EXPECT_EQ(EerdWord(c.word), 0x1234);
        EXPECT_EQ(EerdWord(c.word + 1), 0x5678);
        const auto writes = Events("xgbe_eeprom_write");
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"spi"});
        // Read, write enable, write and status; the EERD reads do not count as commands.
        EXPECT_EQ(Events("xgbe_eeprom_command").size(), 4u);
    }
    // Leaves out the four pins and the request and grant bits, which would not read back as
    // written.
    const uint32_t plain = 0x3u << 4 | 1u << 8 | 1u << 10 | 0xFu << 11 | 0xFu << 23;
    Write32(kEec, plain);
    EXPECT_EQ(Read32(kEec), plain) << "kept as written beside the pins";
    Write32(kFla, 0x40);
    EXPECT_EQ(Read32(kFla), 0x40u);
}

// FLSWCNT 2, FLSWCTL 0x1000000 + 2 x word, then the data word: busy 10 us, then done and in the words.
TEST_F(XgbeEepromTest, FlswWritesAShadowRamWord) {
    BindEeprom({{"address_bits", 16}, {"words", Words(64)}});
    EXPECT_EQ(Read32(kFlswCtl) & kFlswDone, kFlswDone) << "idle: done";
    // Count before command: the control write latches it.
    Write32(kFlswCnt, 2);
    Write32(kFlswCtl, kFlswWrite | 3 * 2);
    EXPECT_EQ(Read32(kFlswCnt), 2u);
    EXPECT_EQ(Read32(kFlswCtl) & (kFlswDone | kFlswProtected | kFlswError), kFlswDone) << "ready for the data";
    Write32(kFlswData, 0x1234);
    EXPECT_EQ(Read32(kFlswCtl) & (kFlswDone | kFlswProtected), kFlswProtected) << "busy (bit 29 alone)";
    // 9 us and then 1 more test both sides of the default 10 us, the second landing on the very
    // moment the busy time ends.
    Wait(9);
    EXPECT_EQ(Read32(kFlswCtl) & kFlswDone, 0u);
    Wait(1);
    EXPECT_EQ(Read32(kFlswCtl) & (kFlswDone | kFlswProtected | kFlswError), kFlswDone);
    EXPECT_EQ(EerdWord(3), 0x1234);
    // A count of 2 stops the upper half of the data word from reaching word 4.
    EXPECT_EQ(EerdWord(4), WordAt(4));
    const auto writes = Events("xgbe_eeprom_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"flsw"});
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{3, 0, 0x34, 0x12}));

    // A read burst: the words' bytes, low byte first.
    Write32(kFlswCnt, 4);
    Write32(kFlswCtl, 3 * 2);
    // Bytes 6 to 9 span words 3 and 4. Word 4 is 0x0451, so the data register gives 0x04511234.
    EXPECT_EQ(Read32(kFlswData), uint32_t{WordAt(4)} << 16 | 0x1234);
}

TEST_F(XgbeEepromTest, FlswProtectedNeverDoneAndOtherAddresses) {
    BindEeprom({{"address_bits", 16}, {"words", Words(64)}, {"flsw", {{"protected_words", json::array({5})}}}});
    Write32(kFlswCnt, 2);
    Write32(kFlswCtl, kFlswWrite | 5 * 2);
    Write32(kFlswData, 0xAAAA);
    // Reading the status must not clear it.
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(Read32(kFlswCtl) & (kFlswDone | kFlswProtected), kFlswDone | kFlswProtected);
    }
    EXPECT_EQ(EerdWord(5), WordAt(5)) << "nothing stored";
    const auto writes = Events("xgbe_eeprom_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arguments, (std::vector<std::string>{"flsw", "protected"}));
    // The counter is not written again; its value of 2 serves each further command.
    Write32(kFlswCtl, kFlswWrite | 6 * 2);
    EXPECT_EQ(Read32(kFlswCtl) & (kFlswDone | kFlswProtected), kFlswDone) << "cleared by the next command";
    Write32(kFlswData, 0xBBBB);
    Wait(10);
    EXPECT_EQ(EerdWord(6), 0xBBBB);

    BindEeprom({{"address_bits", 16}, {"words", Words(64)}, {"flsw", {{"never_done", true}}}});
    Write32(kFlswCnt, 2);
    Write32(kFlswCtl, kFlswWrite | 2 * 2);
    Write32(kFlswData, 0x4321);
    // 100 simulated seconds, far beyond the default busy time.
    Wait(100'000'000);
    EXPECT_EQ(Read32(kFlswCtl) & kFlswDone, 0u) << "never done";
    Write32(kFlswCtl, kFlswWrite | 2 * 2);
    EXPECT_EQ(Read32(kFlswCtl) & kFlswDone, kFlswDone) << "until the next command";

    // Past the shadow RAM, or an erase, reaches no chip.
    for (const uint32_t command : {kFlswWrite | 64 * 2, 0u | 0x100, 0x2000000u}) {
        SCOPED_TRACE(command);
        Write32(kFlswCtl, command);
        EXPECT_EQ(Read32(kFlswCtl) & kFlswError, kFlswError);
    }
}

TEST_F(XgbeEepromTest, MalformedOptionsAreRefused) {
    // Each message is a fragment looked for in the error. In the fourth case word 8 is one past
    // the last of eight words; in the first, "protocol" is refused because this model fixes it to
    // SPI.
    const struct {
        json eeprom;
        const char* message;
    } cases[] = {
        {{{"protocol", "spi"}, {"address_bits", 8}, {"word_count", 8}}, "protocol"},
        {{{"word_count", 8}}, "address_bits"},
        {{{"address_bits", 16}, {"word_count", 8}, {"flsw", {{"word_us", 5}, {"never_done", true}}}},
         "exclude each other"},
        {{{"address_bits", 16}, {"word_count", 8}, {"flsw", {{"protected_words", json::array({8})}}}},
         "protected_words"},
        {{{"address_bits", 16}, {"word_count", 8}, {"eerd", {{"done_after_polls", 0}}}}, "eerd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eeprom.dump());
        ExpectRefused(c.eeprom, c.message);
    }
}

}  // namespace
