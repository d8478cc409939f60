// The serial EEPROM protocols, the EEPROM read register and the grant against the simulated controller's EEPROM;
// the checksum, PBA and version words over an NVM table answering from a word array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovioctllib.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using kevra_test::Access;
using tovi_api_test::Line;
using tovi_test_module::SlotRecorder;

// The level is the first half of a recorded log line. Tests that need entry traces as well as
// errors enable both bits, and the error checks then pick out the lines whose level equals kError.
constexpr UINT32 kTrace = 0x10000;
constexpr UINT32 kError = 0x40;
constexpr INT32 kReadFault = -13;  // what the word array's failing reads answer, to show it is passed on
// Differs from the read fault, so a returned status tells which of the two slots failed.
constexpr INT32 kWriteFault = -11;

// Keeps the error lines in their logged order and drops the rest, so a test can compare the whole
// list exactly even while entry traces are being recorded.
std::vector<std::string> ErrorTexts(const std::vector<Line>& lines) {
    std::vector<std::string> texts;
    for (const Line& line : lines) {
        if (line.first == kError) texts.push_back(line.second);
    }
    return texts;
}

// ==== the serial EEPROM, the EEPROM read register and the grant, against the controller's EEPROM ====

using Bytes = std::vector<uint8_t>;
using sim::description::json;

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEerd = 0x0014;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kEewr = 0x102C;
// The level that means "deselected" depends on the protocol: an SPI part is idle with this bit
// set, a Microwire part with it clear. The tests therefore expect different values after a
// release.
constexpr UINT32 kEecdSelect = 1u << 1;
constexpr UINT32 kEecdRequest = 1u << 6;

// One command the part decoded: its opcode and the address (and data) bytes as it received them.
struct Command {
    int64_t opcode;
    // The address comes first, low byte before high byte, then any data bytes. SPI byte address
    // 0x200 appears as 00 02, and a Microwire write of 0xD0D1 to word 0x81 as 81 00 D1 D0.
    Bytes data;
    // Memberwise comparison lets a test compare a whole vector of commands, which checks their
    // order and number along with their contents.
    bool operator==(const Command&) const = default;
};

// Found by GoogleTest when a comparison fails. Each byte is widened to int because a uint8_t would
// otherwise be printed as a character.
std::ostream& operator<<(std::ostream& out, const Command& command) {
    out << std::hex << "0x" << command.opcode << " [";
    for (uint8_t byte : command.data) out << " " << static_cast<int>(byte);
    return out << " ]";
}

// The shared fixture with a VZ107 record whose NVM table takes the generic grant.
class KevraEepromTest : public kevra_test::GbeAdapterTest {
protected:
    KevraEepromTest() {
        hw_.mac.type = kevra_VZ107;
        kevra_init_nvm_ops_generic(&hw_);
        // Assigned after the generic init, so these two slots hold the EECD request and grant
        // routines whatever the init put there.
        hw_.nvm.ops.acquire = kevra_acquire_nvm_generic;
        hw_.nvm.ops.release = kevra_release_nvm_generic;
        hw_.nvm.semaphore_delay = 10;
        hw_.nvm.delay_usec = 1;
    }

    // Binds the controller with this "eeprom" object and sets the geometry the part has.
    void Bind(json eeprom, kevra_nvm_type type, UINT16 words, UINT16 addressBits, UINT16 pageBytes = 32) {
        // The same geometry goes to the simulated part and to hw_.nvm. If the two disagreed, the
        // driver would shift out a different number of address bits than the part expects and the
        // decoded commands would be wrong.
        eeprom["protocol"] = type == kevra_nvm_eeprom_spi ? "spi" : "microwire";
        eeprom["address_bits"] = addressBits;
        eeprom["word_count"] = words;
        // The page size is passed to the part for SPI alone; a Microwire part is described without
        // one, although hw_.nvm.page_size is still filled in.
        if (type == kevra_nvm_eeprom_spi) eeprom["page_bytes"] = pageBytes;
        BindJson(json{{"eeprom", eeprom}});
        hw_.nvm.type = type;
        hw_.nvm.word_size = words;
        hw_.nvm.address_bits = addressBits;
        hw_.nvm.opcode_bits = type == kevra_nvm_eeprom_spi ? 8 : 3;
        hw_.nvm.page_size = pageBytes;
        // Comes last so that the exact access, command and log counts in the tests cover the
        // routine under test and not the binding.
        Forget();
    }
    // Words i = 0x1000 + i, the part's first `count` words.
    static json Counting(size_t count) {
        std::vector<unsigned> words(count);
        // Each value carries its own address, so a word read from the wrong place shows where it
        // came from: word 5 holds 0x1005, and the last of 4096 words holds 0x1FFF.
        for (size_t i = 0; i < count; ++i) words[i] = 0x1000 + static_cast<unsigned>(i);
        return json{{"words", words}};
    }

    // The commands the part decoded, without the status reads (0x05) when asked.
    std::vector<Command> Commands(bool withStatus = false) const {
        std::vector<Command> commands;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_eeprom_command")) {
            // The filter depends on the protocol because 0x05 means two things: on SPI it is the
            // status read, on Microwire the decoded opcode 0x5 is a word write and must stay in
            // the list.
            if (!withStatus && hw_.nvm.type == kevra_nvm_eeprom_spi && event.value == 0x05) continue;
            commands.push_back({event.value, event.data});
        }
        return commands;
    }
    // Returns whole events for one opcode with nothing filtered out, which makes it the way to
    // count status reads (0x05) and to compare the timeNs of two page writes.
    std::vector<sim::Event> CommandEvents(int64_t opcode) const {
        std::vector<sim::Event> events;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_eeprom_command")) {
            if (event.value == opcode) events.push_back(event);
        }
        return events;
    }
    size_t Reads(UINT32 offset) const {
        size_t reads = 0;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            // Repeated identical accesses share one log entry with a count, so the counts are
            // summed. Counting entries would turn a thousand equal polls into one.
            if (!access.write && access.offset == offset) reads += access.count;
        }
        return reads;
    }
    size_t Writes(UINT32 offset) const {
        size_t writes = 0;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            // Sums counts for the same reason as Reads: equal writes in a row may share an entry.
            if (access.write && access.offset == offset) writes += access.count;
        }
        return writes;
    }
    // The longest run of identical reads of a register: a poll answering the same each time.
    unsigned LongestReadRun(UINT32 offset) const {
        unsigned longest = 0;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            // Takes the maximum and not the sum, so reads of the same register made while pins are
            // being toggled don't add to the length of a poll.
            if (!access.write && access.offset == offset) longest = std::max(longest, access.count);
        }
        return longest;
    }
    std::vector<std::string> Errors() { return ErrorTexts(LogLines()); }
    // A live read through the driver's accessor, showing the pins as the routine left them; it
    // does not look at the log.
    UINT32 Eecd() { return kevra_read_reg(&hw_, kEecd); }
};

using NvmAccess = INT32 (*)(kevra_hw*, UINT16, UINT16, UINT16*);

TEST_F(KevraEepromTest, RequestsOutsideThePartAreRefusedBeforeAnyAccess) {
    const struct {
        const char* name;
        NvmAccess call;
        kevra_nvm_type type;
    } routines[] = {
        {"kevra_read_nvm_microwire", kevra_read_nvm_microwire, kevra_nvm_eeprom_microwire},
        {"kevra_write_nvm_microwire", kevra_write_nvm_microwire, kevra_nvm_eeprom_microwire},
        {"kevra_read_nvm_spi", kevra_read_nvm_spi, kevra_nvm_eeprom_spi},
        {"kevra_write_nvm_spi", kevra_write_nvm_spi, kevra_nvm_eeprom_spi},
        {"kevra_read_nvm_eerd", kevra_read_nvm_eerd, kevra_nvm_eeprom_spi},
    };
    // For a 64-word part: 64+1 starts at the end, 0+0 asks for nothing, 60+5 exceeds the 4 words
    // left and 63+2 the 1 left. 0xFFFF+2 would look like 1 if the sum were cut to 16 bits; the
    // bounds check avoids a sum by testing the offset first and then comparing the count with size
    // - offset.
    const struct {
        UINT16 offset;
        UINT16 words;
    } requests[] = {{64, 1}, {0, 0}, {60, 5}, {63, 2}, {0xFFFF, 2}};
    for (const auto& r : routines) {
        // Six address bits reach exactly 64 Microwire words. SPI addresses bytes, so 64 words need
        // addresses up to 127 and the 8-bit part is enough.
        Bind(json::object(), r.type, 64, r.type == kevra_nvm_eeprom_spi ? 8 : 6);
        for (const auto& q : requests) {
            SCOPED_TRACE(testing::Message() << r.name << " " << q.offset << "+" << q.words);
            UINT16 data[8] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
            // Cleared for each request, so the empty access log and the single error line below
            // belong to this request alone.
            Forget();
            EXPECT_EQ(r.call(&hw_, q.offset, q.words, data), KEVRA_ERR_NVM);
            // Taking the grant touches EECD, so an empty log also shows that the bounds are
            // checked before the NVM is acquired.
            EXPECT_TRUE(gbe_->Log().empty()) << "neither EECD nor the EEPROM read register";
            EXPECT_EQ(data[0], 0xEEEE);
            EXPECT_EQ(Errors(), (std::vector<std::string>{std::string(r.name) + ": nvm parameter(s) out of bounds\n"}));
        }
    }
}

// ---- SPI ---------------------------------------------------------------------------------------------

TEST_F(KevraEepromTest, SpiReadAddressesBytesAndSetsA8OnSmallParts) {
    // SPI addresses bytes, so the word offset is doubled: word 5 becomes 0x0A. On an 8-bit part
    // word 128 becomes 0x100, whose ninth bit does not fit; it moves into the opcode as 0x08,
    // turning 0x03 into 0x0B with address 0x00. A 16-bit part sends the whole address, so word
    // 0x3FF goes out as 0x07FE with opcode 0x03.
    const struct {
        UINT16 addressBits;
        UINT16 partWords;
        UINT16 offset;
        UINT16 words;
        Command command;
    } cases[] = {
        {8, 256, 5, 2, {0x03, {0x0A, 0x00}}},
        {8, 256, 128, 1, {0x0B, {0x00, 0x00}}},
        {8, 256, 255, 1, {0x0B, {0xFE, 0x00}}},
        {8, 256, 127, 3, {0x03, {0xFE, 0x00}}},  // A8 by the first word; the read streams on across 128
        {16, 1024, 0x100, 2, {0x03, {0x00, 0x02}}},
        {16, 1024, 0x3FF, 1, {0x03, {0xFE, 0x07}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.addressBits << " bits, word " << c.offset);
        Bind(Counting(c.partWords), kevra_nvm_eeprom_spi, c.partWords, c.addressBits);
        std::vector<UINT16> data(c.words, 0);
        EXPECT_EQ(kevra_read_nvm_spi(&hw_, c.offset, c.words, data.data()), KEVRA_SUCCESS);
        // For the read that crosses word 128 the values must be 0x107F, 0x1080 and 0x1081; a wrap
        // inside the lower half would give 0x1000 after the first.
        for (UINT16 i = 0; i < c.words; ++i) EXPECT_EQ(data[i], 0x1000 + c.offset + i) << i;
        // One command however many words are asked for: the part keeps advancing its address while
        // it stays selected.
        EXPECT_EQ(Commands(), (std::vector<Command>{c.command}));
        EXPECT_EQ(CommandEvents(0x05).size(), 1u) << "one status read: the part is ready";
        // The select bit must be set here because an SPI part is selected by a low level.
        EXPECT_EQ(Eecd() & (kEecdSelect | kEecdRequest), kEecdSelect) << "deselected and the request dropped";
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(KevraEepromTest, SpiWriteEndsEachCommandAtItsPageAndWaitsBetweenPages) {
    // A 32-byte page holds 16 words. Starting at word 3, the first page has room for 13 of the 18
    // words and the other 5 go to the next page.
    Bind(Counting(256), kevra_nvm_eeprom_spi, 256, 8, 32);
    std::vector<UINT16> data(18);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UINT16>(0xA100 + i);
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_write_nvm_spi(&hw_, 3, static_cast<UINT16>(data.size()), data.data()), KEVRA_SUCCESS);
    EXPECT_GE(NowUs() - start, 20000u) << "10 ms after each of the two pages";

    // Words 3-15 up to the end of the first 32-byte page, then words 16-20; each word low byte first.
    Bytes first = {0x06, 0x00};
    for (int i = 0; i < 13; ++i) first.insert(first.end(), {static_cast<uint8_t>(i), 0xA1});
    // Word 16, the first of the second page, is byte address 0x20. A command that ran past the
    // page end would wrap to the start of the same page in an SPI EEPROM, so a new one is needed
    // here.
    Bytes second = {0x20, 0x00};
    for (int i = 13; i < 18; ++i) second.insert(second.end(), {static_cast<uint8_t>(i), 0xA1});
    // Each page write has its own write enable (0x06), because an SPI EEPROM drops its write
    // enable latch once a write cycle finishes.
    EXPECT_EQ(Commands(), (std::vector<Command>{{0x06, {}}, {0x02, first}, {0x06, {}}, {0x02, second}}));
    const std::vector<sim::Event> pages = CommandEvents(0x02);
    ASSERT_EQ(pages.size(), 2u);
    // Event times are in nanoseconds, so this is the 10 ms wait seen between the two write
    // commands themselves, apart from the total measured above.
    EXPECT_GE(pages[1].timeNs - pages[0].timeNs, 10'000'000u);

    // Reads words 2 to 21, one more on each side of the 18 written. The neighbours must still hold
    // 0x1002 and 0x1015, which shows that neither end spilled over.
    std::vector<UINT16> back(20, 0);
    EXPECT_EQ(kevra_read_nvm_spi(&hw_, 2, 20, back.data()), KEVRA_SUCCESS);
    EXPECT_EQ(back[0], 0x1002);
    EXPECT_EQ(std::vector<UINT16>(back.begin() + 1, back.begin() + 19), data);
    EXPECT_EQ(back[19], 0x1015);
}

TEST_F(KevraEepromTest, SpiWriteAcrossWord128ChoosesA8ForEachPage) {
    // Eight-byte pages hold 4 words, so the request for words 126-129 splits exactly at 128, where
    // the ninth address bit changes.
    Bind(Counting(256), kevra_nvm_eeprom_spi, 256, 8, 8);
    UINT16 data[4] = {0xB126, 0xB127, 0xB128, 0xB129};
    EXPECT_EQ(kevra_write_nvm_spi(&hw_, 126, 4, data), KEVRA_SUCCESS);
    // Word 126 is byte 0xFC with opcode 0x02. Word 128 is byte 0x100, so the second command
    // carries address 0x00 and A8 in the opcode: 0x02 | 0x08 = 0x0A.
    EXPECT_EQ(Commands(), (std::vector<Command>{{0x06, {}},
                                                {0x02, {0xFC, 0x00, 0x26, 0xB1, 0x27, 0xB1}},
                                                {0x06, {}},
                                                {0x0A, {0x00, 0x00, 0x28, 0xB1, 0x29, 0xB1}}}));
    UINT16 low[2] = {};
    UINT16 high[4] = {};
    // If A8 were chosen once from the first word, the second page would land at byte 0 and
    // overwrite words 0 and 1; that is why the bottom of the part is read back too.
    EXPECT_EQ(kevra_read_nvm_spi(&hw_, 0, 2, low), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_read_nvm_spi(&hw_, 126, 4, high), KEVRA_SUCCESS);
    EXPECT_EQ(std::vector<UINT16>(low, low + 2), (std::vector<UINT16>{0x1000, 0x1001})) << "the bottom untouched";
    EXPECT_EQ(std::vector<UINT16>(high, high + 4), std::vector<UINT16>(data, data + 4));
}

TEST_F(KevraEepromTest, SpiPartBusyForEverGivesUpAfter5000StatusReadsAndReleasesThePins) {
    json eeprom = Counting(256);
    // The part still answers ready before the first write. After accepting a page it stays busy,
    // so the failure appears at the second page.
    eeprom["write_never_ready"] = true;
    Bind(eeprom, kevra_nvm_eeprom_spi, 256, 8, 8);
    // The error level stays enabled because the exact error text is compared below.
    ToviEnableDebugPrint(kError);       // 10,000 status polls: their entry traces would only slow the test down
    UINT16 data[2] = {0xC003, 0xC004};  // two pages: the second finds the part busy
    EXPECT_EQ(kevra_write_nvm_spi(&hw_, 3, 2, data), KEVRA_ERR_NVM);
    // One status read before the first page finds the part ready; the 5000 others are the full
    // budget spent before the second page.
    EXPECT_EQ(CommandEvents(0x05).size(), 1u + 5000u);
    EXPECT_EQ(CommandEvents(0x02).size(), 1u);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_ready_nvm_eeprom: SPI NVM Status error\n"}));
    // The failing path must release as well: a request left set would keep the EEPROM grant from
    // its other users.
    EXPECT_EQ(Eecd() & (kEecdSelect | kEecdRequest), kEecdSelect);

    // The part is still busy from the write above, so a read also spends the whole budget and
    // fails before it sends its 0x03 command.
    Forget();
    UINT16 word = 0;
    EXPECT_EQ(kevra_read_nvm_spi(&hw_, 0, 1, &word), KEVRA_ERR_NVM);
    EXPECT_EQ(CommandEvents(0x05).size(), 5000u);
    EXPECT_TRUE(CommandEvents(0x03).empty());
    EXPECT_EQ(Eecd() & (kEecdSelect | kEecdRequest), kEecdSelect);
}

// ---- Microwire ---------------------------------------------------------------------------------------

TEST_F(KevraEepromTest, MicrowireReadsEachWordWithItsOwnCommand) {
    // Six address bits cover 64 words. Microwire addresses words, so the offsets below go out
    // undoubled: word 10 is sent as 10, not 20.
    Bind(Counting(64), kevra_nvm_eeprom_microwire, 64, 6);
    UINT16 data[3] = {};
    EXPECT_EQ(kevra_read_nvm_microwire(&hw_, 10, 3, data), KEVRA_SUCCESS);
    EXPECT_EQ(std::vector<UINT16>(data, data + 3), (std::vector<UINT16>{0x100A, 0x100B, 0x100C}));
    // Unlike the SPI read, each word has its own command with its own address, since the driver
    // does not stream across words here.
    EXPECT_EQ(Commands(), (std::vector<Command>{{0x6, {10, 0}}, {0x6, {11, 0}}, {0x6, {12, 0}}}));
    EXPECT_EQ(Eecd() & (kEecdSelect | kEecdRequest), 0u) << "deselected (Microwire: 0) and the request dropped";
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KevraEepromTest, MicrowireWriteEnablesWritesEachWordWaitsForReadyAndDisables) {
    json eeprom = Counting(256);
    // The part is busy for 300 us after each word. With polls 50 us apart that is about six of
    // them, well inside the 200 allowed.
    eeprom["write_us"] = 300;
    Bind(eeprom, kevra_nvm_eeprom_microwire, 256, 8);
    UINT16 data[2] = {0xD0D1, 0xD2D3};
    EXPECT_EQ(kevra_write_nvm_microwire(&hw_, 0x81, 2, data), KEVRA_SUCCESS);
    std::vector<int64_t> opcodes;
    for (const Command& command : Commands()) opcodes.push_back(command.opcode);
    // Write enable once, one write for each word, then write disable once. The data of the enable
    // and disable commands is left unchecked; the opcodes and their order are what matter.
    EXPECT_EQ(opcodes, (std::vector<int64_t>{0x13, 0x5, 0x5, 0x10}));
    const std::vector<Command> commands = Commands();
    ASSERT_EQ(commands.size(), 4u);
    // Address 0x81 with its upper byte 0, then the word low byte first: 0xD0D1 appears as D1 D0.
    EXPECT_EQ(commands[1], (Command{0x5, {0x81, 0x00, 0xD1, 0xD0}}));
    EXPECT_EQ(commands[2], (Command{0x5, {0x82, 0x00, 0xD3, 0xD2}}));
    UINT16 back[2] = {};
    EXPECT_EQ(kevra_read_nvm_microwire(&hw_, 0x81, 2, back), KEVRA_SUCCESS);
    EXPECT_EQ(std::vector<UINT16>(back, back + 2), std::vector<UINT16>(data, data + 2));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KevraEepromTest, MicrowirePartNeverReadyFailsAfter200PollsWithoutWriteDisable) {
    json eeprom = Counting(64);
    eeprom["write_never_ready"] = true;
    Bind(eeprom, kevra_nvm_eeprom_microwire, 64, 6);
    UINT16 data[2] = {0xD0D1, 0xD2D3};
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_write_nvm_microwire(&hw_, 4, 2, data), KEVRA_ERR_NVM);
    // 200 polls with 50 us between them, so at least 10,000 us pass before the routine gives up.
    EXPECT_GE(NowUs() - start, 200u * 50u);
    // The release's first read finds the same pins as the polls and joins their run.
    EXPECT_EQ(LongestReadRun(kEecd), 200u + 1u) << "the ready line polled 200 times";
    // The first command's data is compared with itself, so just its opcode 0x13 counts. The list
    // ends after the first word because the failed wait leaves the loop before word 5 and the
    // final disable.
    EXPECT_EQ(Commands(), (std::vector<Command>{{0x13, Commands().front().data}, {0x5, {0x04, 0x00, 0xD1, 0xD0}}}))
        << "no second word, no write disable";
    EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_write_nvm_microwire: NVM Write did not complete\n"}));
    // The timeout path still ends in a release, so the request bit is clear although the write
    // failed.
    EXPECT_EQ(Eecd() & kEecdRequest, 0u);
}

// ---- the grant ---------------------------------------------------------------------------------------

TEST_F(KevraEepromTest, GrantNeverGivenGivesUpAfter1000PollsAndDropsTheRequest) {
    json eeprom = Counting(64);
    eeprom["grant"] = {{"never", true}};
    Bind(eeprom, kevra_nvm_eeprom_microwire, 64, 6);
    UINT16 data[1] = {0xEEEE};
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_read_nvm_microwire(&hw_, 0, 1, data), KEVRA_ERR_NVM);
    // 1000 polls of 5 us each give the 5,000 us lower bound.
    EXPECT_GE(NowUs() - start, 1000u * 5u);
    EXPECT_EQ(Reads(kEecd), 1u + 1000u) << "one read to set the request, then the polls";
    const std::vector<sim::gbe::Access>& log = gbe_->Log();
    ASSERT_GE(log.size(), 2u);
    // The first access is the read that fetches EECD before the request bit is added; the last is
    // a write, so nothing touches the register after the request is withdrawn.
    EXPECT_TRUE(log.front().write == false && log.back().write);
    EXPECT_EQ(log.back().value & kEecdRequest, 0u) << "the last access drops the request";
    // One write raises the request and one drops it. A refused grant must not lead to any pin
    // toggling, which would need more writes.
    EXPECT_EQ(Writes(kEecd), 2u);
    EXPECT_TRUE(Commands().empty());
    // The filler is intact, so a refused grant leaves the caller's buffer alone.
    EXPECT_EQ(data[0], 0xEEEE);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_acquire_nvm_generic: Could not acquire NVM grant\n"}));
}

TEST_F(KevraEepromTest, GrantGivenLateIsWaitedFor) {
    json eeprom = Counting(64);
    // At 5 us per poll a grant after 200 us needs about 40 polls, far from the 1000 at which the
    // routine gives up.
    eeprom["grant"] = {{"after_us", 200}};
    Bind(eeprom, kevra_nvm_eeprom_microwire, 64, 6);
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_acquire_nvm_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_GE(NowUs() - start, 200u);
    EXPECT_LT(Reads(kEecd), 1u + 1000u);
    kevra_release_nvm_generic(&hw_);
    // The mask is 0xC0: bit 6 for the request and bit 7 for the grant. The controller must have
    // taken its grant back once the request was dropped.
    EXPECT_EQ(Eecd() & (kEecdRequest | 1u << 7), 0u) << "request and grant both gone";
    EXPECT_TRUE(Errors().empty());
}

// ---- the EEPROM read register ------------------------------------------------------------------------

TEST_F(KevraEepromTest, EerdReadsEachWordAfterItsDonePoll) {
    json eeprom = Counting(64);
    // The done bit appears on the second read of the register, so each word needs one poll that
    // fails and one that succeeds.
    eeprom["eerd"] = {{"done_after_polls", 2}};
    Bind(eeprom, kevra_nvm_eeprom_spi, 64, 8);
    UINT16 data[3] = {};
    EXPECT_EQ(kevra_read_nvm_eerd(&hw_, 20, 3, data), KEVRA_SUCCESS);
    EXPECT_EQ(std::vector<UINT16>(data, data + 3), (std::vector<UINT16>{0x1014, 0x1015, 0x1016}));
    std::vector<UINT32> starts;
    // Collects writes to every register, not EERD alone, so the comparison below also shows that
    // the routine writes nothing else.
    for (const sim::gbe::Access& access : gbe_->Log()) {
        if (access.write) starts.push_back(static_cast<UINT32>(access.value));
    }
    // The word offset sits above two low bits and bit 0 starts the read: 20 << 2 | 1 is 0x51, then
    // 0x55 and 0x59. The offset is in words and is not doubled as it is on the SPI pins.
    EXPECT_EQ(starts, (std::vector<UINT32>{20 << 2 | 1, 21 << 2 | 1, 22 << 2 | 1}));
    EXPECT_EQ(Reads(kEerd), 3u * 2u) << "the second poll shows done and carries the word";
    // The controller does the serial transfer itself on this path, so the routine neither raises
    // the EECD request nor drives the pins.
    EXPECT_EQ(Writes(kEecd), 0u);
}

// Per word one EERD write and N EERD reads, the Nth showing done with the data: nothing more.
TEST_F(KevraEepromTest, EerdWholePartCostsOneWriteAndTheDonePollsPerWord) {
    constexpr UINT16 kWords = 4096;
    // With one poll the whole part costs 4096 x 2 = 8,192 accesses, with three 4096 x 4 = 16,384.
    // An extra status read per word would show up in these totals.
    for (const unsigned polls : {1u, 3u}) {
        SCOPED_TRACE(polls);
        json eeprom = Counting(kWords);
        eeprom["eerd"] = {{"done_after_polls", polls}};
        Bind(eeprom, kevra_nvm_eeprom_spi, kWords, 16);
        std::vector<UINT16> data(kWords);
        EXPECT_EQ(kevra_read_nvm_eerd(&hw_, 0, kWords, data.data()), KEVRA_SUCCESS);
        EXPECT_EQ(data.front(), 0x1000);
        EXPECT_EQ(data.back(), 0x1000 + kWords - 1);
        EXPECT_EQ(Writes(kEerd), kWords);
        // The done poll and the data fetch are the same read. Reading the register again for the
        // data would add 4096 to this count.
        EXPECT_EQ(Reads(kEerd), size_t{kWords} * polls);
        EXPECT_EQ(Writes(kEerd) + Reads(kEerd), size_t{kWords} * (1 + polls));  // 8,192 when done at once
    }
}

TEST_F(KevraEepromTest, EerdNeverDoneFailsAfter100000PollsKeepingEarlierWords) {
    json eeprom = Counting(64);
    // Word 21 is the middle of the three requested, so the test sees a word before the failure,
    // the failing one and one after it.
    eeprom["eerd"] = {{"failing_words", {21}}};
    Bind(eeprom, kevra_nvm_eeprom_spi, 64, 8);
    UINT16 data[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    ToviEnableDebugPrint(0);
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_read_nvm_eerd(&hw_, 20, 3, data), KEVRA_ERR_NVM);
    // 100,000 polls at 5 us each make up the 500,000 us bound.
    EXPECT_GE(NowUs() - start, 500000u);
    // Words are stored as they arrive and are not undone on failure, so a caller that gets an
    // error may find its buffer partly filled.
    EXPECT_EQ(std::vector<UINT16>(data, data + 3), (std::vector<UINT16>{0x1014, 0xEEEE, 0xEEEE}));
    EXPECT_EQ(Reads(kEerd), 1u + 100000u) << "word 20 done at its first poll, word 21 never";
    EXPECT_EQ(Writes(kEerd), 2u) << "word 22 is not started";
    EXPECT_TRUE(Errors().empty()) << "silent";
}

TEST_F(KevraEepromTest, EewrDonePoll) {
    for (bool never : {false, true}) {
        SCOPED_TRACE(never);
        json eeprom = Counting(64);
        eeprom["eewr"] = never ? json{{"never", true}} : json{{"done_after_polls", 3}};
        Bind(eeprom, kevra_nvm_eeprom_spi, 64, 8);
        // Starts a write by hand so that the poll can be tested alone: data 0xABCD in the upper
        // half, word 7 from bit 2 up and the start bit, together 0xABCD001D.
        kevra_write_reg(&hw_, kEewr, 0xABCD0000u | 7u << 2 | 1u);
        // The second argument picks the register to poll. With 1 it is EEWR, which the two counts
        // below confirm by finding no read of EERD.
        EXPECT_EQ(kevra_poll_eerd_eewr_done(&hw_, 1), never ? KEVRA_ERR_NVM : KEVRA_SUCCESS);
        EXPECT_EQ(Reads(kEewr), never ? 100000u : 3u);
        EXPECT_EQ(Reads(kEerd), 0u);
    }
}

TEST_F(KevraEepromTest, ReloadSetsCtrlExtBit13AndFlushes) {
    Bind(json::object(), kevra_nvm_eeprom_spi, 64, 8);
    // Puts a bit into the register before the reload, so the test can tell a read-modify-write
    // from a plain overwrite.
    gbe_->Registers().Poke(kCtrlExt, 0x00000100);
    const uint64_t start = NowUs();
    kevra_reload_nvm_generic(&hw_);
    EXPECT_GE(NowUs() - start, 10u);
    std::vector<std::pair<bool, uint64_t>> accesses;
    for (const sim::gbe::Access& access : gbe_->Log()) accesses.push_back({access.write, access.offset});
    // Read, write, then a read of another register. Posted writes can linger on the bus, and the
    // final read pushes this one out to the controller.
    EXPECT_EQ(accesses, (std::vector<std::pair<bool, uint64_t>>{{false, kCtrlExt}, {true, kCtrlExt}, {false, 0x0008}}));
    // Bit 13 (0x2000) has been added and the 0x0100 placed there earlier has survived.
    EXPECT_EQ(gbe_->Log()[1].value & 0x2100, 0x2100u);
}

// ==== checksum, PBA and versions over a word array ===============================================

// The table's read and write slots over words_; the MAC register slots answer from regs_.
class KevraNvmWordsTest : public tovi_api_test::LiveAdapterTest {
protected:
    KevraNvmWordsTest() {
        hw_.back = h_;
        kevra_init_nvm_ops_generic(&hw_);
        // Replaced after the generic init so that the checksum, PBA and version routines reach the
        // word array through the same table slots they use on hardware.
        hw_.nvm.ops.read = Read;
        hw_.nvm.ops.write = Write;
        // The slots are plain function pointers with no context argument for the fixture, so the
        // static Read and Write find it through this pointer. It serves one live fixture at a
        // time.
        current_ = this;
        words_.assign(0x200, 0);
        regReads_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32* value) {
            *value = regs_[offset];
            return TOVI_STATUS{0};
        });
        ToviEnableDebugPrint(kTrace | kError);
    }
    // Cleared so the pointer does not outlive the fixture it refers to.
    ~KevraNvmWordsTest() override { current_ = nullptr; }

    struct Transfer {
        UINT16 offset;
        std::vector<UINT16> words;
        // Lets a test compare all writes at once: their order, where each starts and how the words
        // are grouped.
        bool operator==(const Transfer&) const = default;
    };

    static INT32 Read(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) {
        KevraNvmWordsTest& self = *current_;
        // Recorded before the failure check, so a refused request is in the list too. Tests rely
        // on this to find the word at which a routine stopped.
        self.reads_.push_back({offset, words});
        // A planted failure matches the offset a request starts at: with 9 in the set, a two-word
        // read at 8 still succeeds. The sum is computed as int, so an offset near 0xFFFF cannot
        // wrap back into the 0x200-word array.
        if (self.readFails_.contains(offset) || offset + words > self.words_.size()) return kReadFault;
        std::copy_n(self.words_.begin() + offset, words, data);
        return KEVRA_SUCCESS;
    }
    static INT32 Write(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) {
        KevraNvmWordsTest& self = *current_;
        // The words are copied before the failure check, so writes_ shows what was attempted and
        // words_ what was stored.
        self.writes_.push_back({offset, std::vector<UINT16>(data, data + words)});
        if (self.writeFails_.contains(offset) || offset + words > self.words_.size()) return kWriteFault;
        std::copy_n(data, words, self.words_.begin() + offset);
        return KEVRA_SUCCESS;
    }

    // The offsets read, in order.
    std::vector<UINT16> ReadOffsets() const {
        std::vector<UINT16> offsets;
        // Drops the word counts; tests that care how reads are grouped look at reads_ directly.
        for (const auto& read : reads_) offsets.push_back(read.first);
        return offsets;
    }
    std::vector<std::string> Errors() { return ErrorTexts(LogLines()); }
    // Clears what was observed but keeps the setup: the words, the planted failures and the
    // registers stay for the next call.
    void Forget() {
        reads_.clear();
        writes_.clear();
        SystemLog().clear();
    }
    // A string-form PBA: the marker, the block at `pointer` with its length word first.
    void StringPba(UINT16 pointer, std::vector<UINT16> block) {
        // Word 8 holds the marker that separates a string PBA from a numeric one, and word 9 then
        // points to the block.
        words_[8] = 0xFAFA;
        words_[9] = pointer;
        // The length in block[0] counts itself, so six words carry five words of text. The block
        // must fit between the pointer and the array's end at 0x200.
        std::copy(block.begin(), block.end(), words_.begin() + pointer);
    }

    static inline KevraNvmWordsTest* current_ = nullptr;
    // Zeroed on construction, so any field the constructor and the init leave alone is 0.
    kevra_hw hw_{};
    std::vector<UINT16> words_;
    std::set<UINT16> readFails_;
    std::set<UINT16> writeFails_;
    std::vector<std::pair<UINT16, UINT16>> reads_;  // offset, words
    std::vector<Transfer> writes_;
    std::map<UINT32, UINT32> regs_;
    // Declared after regs_, which its callback reads, and so destroyed before it.
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadMacRegister32> regReads_{h_, 0};
};

// ---- checksum ------------------------------------------------------------------------------------

TEST_F(KevraNvmWordsTest, ValidateSumsWords0To3FAndUpdateMakesThemSumToBaba) {
    // The 64 words must sum to 0xBABA modulo 0x10000. For fill 0x0100 the first 63 add up to
    // 0x3F00, leaving 0x7BBA. For 0xFFFF each word counts as -1, so the last must be 0xBABA + 0x3F
    // = 0xBAF9, which also exercises the wrap.
    const struct {
        UINT16 fill;     // words 0x00-0x3E
        UINT16 updated;  // what the update writes to 0x3F
    } cases[] = {{0x0000, 0xBABA}, {0x0100, 0x7BBA}, {0xFFFF, 0xBAF9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        std::fill_n(words_.begin(), 0x3F, c.fill);
        words_[0x3F] = static_cast<UINT16>(c.updated + 1);  // one above the right sum
        // A nonzero word just past the section would spoil the sum if a loop ran one word too far.
        words_[0x40] = 0x1111;                              // outside the section
        Forget();
        EXPECT_EQ(kevra_validate_nvm_checksum_generic(&hw_), KEVRA_ERR_NVM);
        EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_validate_nvm_checksum_generic: NVM Checksum Invalid\n"}));
        std::vector<std::pair<UINT16, UINT16>> oneByOne;
        for (UINT16 i = 0; i <= 0x3F; ++i) oneByOne.push_back({i, 1});
        // Exactly 64 reads of one word each, in ascending order.
        EXPECT_EQ(reads_, oneByOne);

        Forget();
        EXPECT_EQ(kevra_update_nvm_checksum_generic(&hw_), KEVRA_SUCCESS);
        // The old checksum must stay out of the sum. Here it is one too high, so including it
        // would give a wrong new value.
        EXPECT_EQ(reads_.size(), 0x3Fu) << "word 0x3F itself is not read";
        EXPECT_EQ(writes_, (std::vector<Transfer>{{0x3F, {c.updated}}}));
        // Runs on the array the update has just changed, so the two routines are checked against
        // each other as well as against the table.
        EXPECT_EQ(kevra_validate_nvm_checksum_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(KevraNvmWordsTest, ChecksumFailuresPassTheirStatusOnWithTheirMessage) {
    // 0xFFFF in a failure column means no failure, since these routines go no higher than word
    // 0x3F. In the last row all reads up to 0x3E succeed and the write of the checksum itself
    // fails.
    const struct {
        bool update;
        UINT16 readFail;
        UINT16 writeFail;
        INT32 status;
        UINT16 lastRead;
        const char* message;
    } cases[] = {
        {false, 0x00, 0xFFFF, kReadFault, 0x00, "kevra_validate_nvm_checksum_generic: NVM Read Error\n"},
        {false, 0x3F, 0xFFFF, kReadFault, 0x3F, "kevra_validate_nvm_checksum_generic: NVM Read Error\n"},
        {true, 0x3E, 0xFFFF, kReadFault, 0x3E,
         "kevra_update_nvm_checksum_generic: NVM Read Error while updating checksum.\n"},
        {true, 0xFFFF, 0x3F, kWriteFault, 0x3E,
         "kevra_update_nvm_checksum_generic: NVM Write Error while updating checksum.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        readFails_ = {c.readFail};
        writeFails_ = {c.writeFail};
        Forget();
        EXPECT_EQ(c.update ? kevra_update_nvm_checksum_generic(&hw_) : kevra_validate_nvm_checksum_generic(&hw_),
                  c.status);
        EXPECT_EQ(Errors(), (std::vector<std::string>{c.message}));
        EXPECT_EQ(reads_.back().first, c.lastRead) << "stops there";
    }
}

// ---- PBA -----------------------------------------------------------------------------------------

TEST_F(KevraNvmWordsTest, NumericPbaReadsAsNumberAndAsSixDigitsDashZeroTwoDigits) {
    // The text is word 8 in four hex digits, the upper byte of word 9 in two, a dash, a 0 and the
    // lower byte in two: 0x1234 and 0x5678 give 123456-078.
    const struct {
        UINT16 word8;
        UINT16 word9;
        const char* text;
    } cases[] = {{0x1234, 0x5678, "123456-078"}, {0xABCD, 0xEF01, "ABCDEF-001"}, {0x0000, 0x0000, "000000-000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        words_[8] = c.word8;
        words_[9] = c.word9;
        UINT32 number = 0;
        EXPECT_EQ(kevra_read_pba_num_generic(&hw_, &number), KEVRA_SUCCESS);
        // Widened before the shift, because a UINT16 promotes to a signed int and 0xABCD << 16
        // does not fit in one.
        EXPECT_EQ(number, static_cast<UINT32>(c.word8) << 16 | c.word9);
        UINT32 length = 0;
        EXPECT_EQ(kevra_read_pba_length_generic(&hw_, &length), KEVRA_SUCCESS);
        // Ten characters and the terminating NUL, whatever the digits are.
        EXPECT_EQ(length, 11u);

        // One byte longer than the size passed in, so the filler at index 11 shows a write past
        // the stated end.
        UINT8 text[12];
        std::fill(std::begin(text), std::end(text), 0xEE);
        Forget();
        EXPECT_EQ(kevra_read_pba_string_generic(&hw_, text, 11), KEVRA_SUCCESS);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)), c.text);
        EXPECT_EQ(text[11], 0xEE);
        EXPECT_EQ(
            Errors(),
            (std::vector<std::string>{"kevra_read_pba_string_generic: NVM PBA number is not stored as string\n"}));

        Forget();
        std::fill(std::begin(text), std::end(text), 0xEE);
        // Ten bytes leave no room for the NUL. The size is checked before anything is written, so
        // the caller gets no truncated text.
        EXPECT_EQ(kevra_read_pba_string_generic(&hw_, text, 10), KEVRA_ERR_NO_SPACE);
        EXPECT_EQ(text[0], 0xEE);
        EXPECT_EQ(Errors(),
                  (std::vector<std::string>{"kevra_read_pba_string_generic: NVM PBA number is not stored as string\n",
                                            "kevra_read_pba_string_generic: PBA string buffer too small\n"}));
    }
}

TEST_F(KevraNvmWordsTest, StringPbaByItsLengthWord) {
    const std::string invalid = "kevra_read_pba_string_generic: NVM PBA number section invalid length\n";
    const std::string small = "kevra_read_pba_string_generic: PBA string buffer too small\n";
    // A length word of n yields 2 x (n - 1) characters plus a NUL: 6 gives 11, 2 gives 3, and 1
    // gives an empty string of size 1. The upper byte comes first, so 0x4531 is "E1". Lengths 0
    // and 0xFFFF are refused, since one cannot even count itself and the other is what erased
    // memory holds.
    const struct {
        std::vector<UINT16> block;
        UINT32 size;  // the caller's buffer
        INT32 status;
        // Kept apart from the string status because the length query knows nothing of the caller's
        // buffer: with 10 bytes the string read fails while the length is still reported as 11.
        INT32 lengthStatus;
        UINT32 length;
        std::string text;  // with the NUL, as the buffer holds it
        std::string error;
    } cases[] = {
        {{6, 0x4531, 0x3233, 0x3435, 0x2D30, 0x3033}, 11, 0, 0, 11, std::string("E12345-003", 11), ""},
        {{6, 0x4531, 0x3233, 0x3435, 0x2D30, 0x3033}, 10, KEVRA_ERR_NO_SPACE, 0, 11, "", small},
        {{1}, 1, 0, 0, 1, std::string("", 1), ""},
        {{2, 0x4142}, 3, 0, 0, 3, std::string("AB", 3), ""},
        {{0}, 64, KEVRA_ERR_NVM_PBA_SECTION, KEVRA_ERR_NVM_PBA_SECTION, 0x7777, "", invalid},
        {{0xFFFF}, 64, KEVRA_ERR_NVM_PBA_SECTION, KEVRA_ERR_NVM_PBA_SECTION, 0x7777, "", invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block[0] << "/" << c.size);
        StringPba(0x30, c.block);
        // A recognisable value that must survive a refused length, which shows the output is
        // written on success alone.
        UINT32 length = 0x7777;
        EXPECT_EQ(kevra_read_pba_length_generic(&hw_, &length), c.lengthStatus);
        EXPECT_EQ(length, c.length);

        // One byte more than the routine is told about, so there is a filler byte to check even
        // when the text exactly fills the buffer.
        std::vector<UINT8> text(c.size + 1, 0xEE);
        Forget();
        EXPECT_EQ(kevra_read_pba_string_generic(&hw_, text.data(), c.size), c.status);
        if (c.status == KEVRA_SUCCESS) {
            EXPECT_EQ(std::string(text.begin(), text.begin() + c.text.size()), c.text);
            EXPECT_EQ(text[c.text.size()], 0xEE) << "nothing after the NUL";
        }
        EXPECT_EQ(Errors(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});

        UINT32 number = 0;
        Forget();
        // The marker in word 8 settles that there is no number to return, so the pointer word is
        // of no use to this routine.
        EXPECT_EQ(kevra_read_pba_num_generic(&hw_, &number), KEVRA_NOT_SUPPORTED);
        EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_read_pba_num_generic: NVM Not Supported\n"}));
        EXPECT_EQ(ReadOffsets(), (std::vector<UINT16>{8})) << "word 9 is not read";
    }
}

TEST_F(KevraNvmWordsTest, PbaRefusesNullBuffersAndPassesReadFailuresOn) {
    EXPECT_EQ(kevra_read_pba_length_generic(&hw_, nullptr), KEVRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(kevra_read_pba_string_generic(&hw_, nullptr, 64), KEVRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_read_pba_length_generic: PBA buffer size was null\n",
                                                  "kevra_read_pba_string_generic: PBA string buffer was null\n"}));
    // Both null checks come before any access to the NVM.
    EXPECT_TRUE(reads_.empty());

    StringPba(0x30, {3, 0x4142, 0x4344});
    // Each row plants a failure further along the path: marker, pointer, length word, last text
    // word. The number query stops at word 8, so later failures don't reach it. The length query
    // needs nothing after word 0x30, so a failure at 0x32 leaves it successful.
    const struct {
        UINT16 failing;
        INT32 number;
        INT32 length;
    } cases[] = {{8, kReadFault, kReadFault},
                 {9, KEVRA_NOT_SUPPORTED, kReadFault},
                 {0x30, KEVRA_NOT_SUPPORTED, kReadFault},
                 {0x32, KEVRA_NOT_SUPPORTED, KEVRA_SUCCESS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        readFails_ = {c.failing};
        UINT32 number = 0;
        UINT32 length = 0;
        // A block of 3 words needs 5 bytes, so the 8 here are enough and the read fault is the
        // sole cause of failure.
        UINT8 text[8] = {};
        EXPECT_EQ(kevra_read_pba_num_generic(&hw_, &number), c.number);
        EXPECT_EQ(kevra_read_pba_length_generic(&hw_, &length), c.length);
        // Cleared after the other two queries so that the log and the read list describe the
        // string read alone.
        Forget();
        EXPECT_EQ(kevra_read_pba_string_generic(&hw_, text, sizeof(text)), kReadFault);
        EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_read_pba_string_generic: NVM Read Error\n"}));
        EXPECT_EQ(ReadOffsets().back(), c.failing) << "stops at the failing word";
    }
    // Without the marker word 9 becomes the lower half of the number, so its read failure now
    // reaches the caller.
    words_[8] = 0x1234;
    readFails_ = {9};
    UINT32 number = 0;
    Forget();
    EXPECT_EQ(kevra_read_pba_num_generic(&hw_, &number), kReadFault);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_read_pba_num_generic: NVM Read Error\n"}));
}

TEST_F(KevraNvmWordsTest, BlockSizeFromTheNvmOrAnImage) {
    std::vector<UINT16> image(0x20, 0);
    // Words 8 and 9 need an image of at least 10 words, so 9 is refused. A pointer of 0x1F is good
    // in a 0x20-word image and one past the end when the size is given as 0x1F. A numeric PBA has
    // no block and reports size 0; refused cases leave the 0x7777 in place.
    const struct {
        const char* name;
        bool fromImage;
        UINT32 imageSize;
        UINT16 word8;
        UINT16 pointer;
        UINT16 length;
        INT32 status;
        UINT16 size;
    } cases[] = {
        {"numeric", false, 0, 0x1234, 0x5678, 0, 0, 0},
        {"string", false, 0, 0xFAFA, 0x30, 6, 0, 6},
        {"length 0", false, 0, 0xFAFA, 0x30, 0, KEVRA_ERR_NVM_PBA_SECTION, 0x7777},
        {"length 0xFFFF", false, 0, 0xFAFA, 0x30, 0xFFFF, KEVRA_ERR_NVM_PBA_SECTION, 0x7777},
        {"image numeric", true, 10, 0x1234, 0x5678, 0, 0, 0},
        {"image of 9 words", true, 9, 0xFAFA, 0x10, 6, KEVRA_ERR_PARAM, 0x7777},
        {"image string, pointer at the last word", true, 0x20, 0xFAFA, 0x1F, 1, 0, 1},
        {"image pointer past the end", true, 0x1F, 0xFAFA, 0x1F, 1, KEVRA_ERR_PARAM, 0x7777},
        {"image length 0xFFFF", true, 0x20, 0xFAFA, 0x10, 0xFFFF, KEVRA_ERR_NVM_PBA_SECTION, 0x7777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UINT16>& target = c.fromImage ? image : words_;
        target[8] = c.word8;
        target[9] = c.pointer;
        // A numeric word 9 is no pointer: 0x5678 lies outside both arrays, so the length is stored
        // for the string form alone.
        if (c.word8 == 0xFAFA) target[c.pointer] = c.length;
        UINT16 size = 0x7777;
        Forget();
        EXPECT_EQ(kevra_get_pba_block_size(&hw_, c.fromImage ? image.data() : nullptr, c.imageSize, &size), c.status);
        EXPECT_EQ(size, c.size);
        if (c.fromImage) {
            EXPECT_TRUE(reads_.empty());
        } else {
            ASSERT_FALSE(reads_.empty());
            EXPECT_EQ(reads_.front(), (std::pair<UINT16, UINT16>{8, 2})) << "words 8 and 9 in one read";
        }
        // The size output is optional. A null pointer must give the same status, so a caller can
        // check the block without wanting its size.
        EXPECT_EQ(kevra_get_pba_block_size(&hw_, c.fromImage ? image.data() : nullptr, c.imageSize, nullptr), c.status);
    }
}

TEST_F(KevraNvmWordsTest, RawReadCopiesWordsAndBlockFromTheNvmOrAnImage) {
    // Length 4 counts itself, so the block fills image words 0x1C to 0x1F exactly and three of its
    // words are text.
    const std::vector<UINT16> block = {4, 0x4142, 0x4344, 0x4546};
    std::vector<UINT16> image(0x20, 0);
    image[8] = 0xFAFA;
    image[9] = 0x1C;  // the block ends at the image's last word
    std::copy(block.begin(), block.end(), image.begin() + 0x1C);
    // Placed at a different address than in the image, so the pointer read back shows which source
    // was used.
    StringPba(0x100, block);

    for (bool fromImage : {false, true}) {
        SCOPED_TRACE(fromImage);
        UINT16* buffer = fromImage ? image.data() : nullptr;
        // Twice the block's size with a filler, so the fifth word reveals a copy that runs past
        // the length.
        std::vector<UINT16> copy(8, 0xEEEE);
        kevra_pba pba{{0, 0}, copy.data()};
        Forget();
        EXPECT_EQ(kevra_read_pba_raw(&hw_, buffer, 0x20, 4, &pba), KEVRA_SUCCESS);
        EXPECT_EQ(pba.word[0], 0xFAFA);
        EXPECT_EQ(pba.word[1], fromImage ? 0x1C : 0x100);
        EXPECT_EQ(std::vector<UINT16>(copy.begin(), copy.begin() + 5),
                  (std::vector<UINT16>{4, 0x4142, 0x4344, 0x4546, 0xEEEE}));
        // With an image at hand the NVM is left alone; without one the words come through the read
        // slot.
        EXPECT_EQ(reads_.empty(), fromImage);

        EXPECT_EQ(kevra_read_pba_raw(&hw_, buffer, 0x20, 3, &pba), KEVRA_ERR_PARAM) << "larger than the caller's";
        pba.pba_block = nullptr;
        EXPECT_EQ(kevra_read_pba_raw(&hw_, buffer, 0x20, 4, &pba), KEVRA_ERR_PARAM);
    }

    std::vector<UINT16> copy(8, 0xEEEE);
    kevra_pba pba{{0, 0}, copy.data()};
    // The block needs words 0x1C to 0x1F, so an image of 0x1F words cuts off its last one.
    EXPECT_EQ(kevra_read_pba_raw(&hw_, image.data(), 0x1F, 4, &pba), KEVRA_ERR_PARAM) << "one past the end";
    EXPECT_EQ(kevra_read_pba_raw(&hw_, image.data(), 9, 4, &pba), KEVRA_ERR_PARAM);
    EXPECT_EQ(kevra_read_pba_raw(&hw_, nullptr, 0, 4, nullptr), KEVRA_ERR_PARAM);

    words_[8] = 0x1234;
    words_[9] = 0x5678;
    // A numeric PBA fits entirely in its two words, so neither a block buffer nor a maximum size
    // is required.
    kevra_pba numeric{{0, 0}, nullptr};
    EXPECT_EQ(kevra_read_pba_raw(&hw_, nullptr, 0, 0, &numeric), KEVRA_SUCCESS) << "no block needed";
    EXPECT_EQ(numeric.word[0], 0x1234);
    EXPECT_EQ(numeric.word[1], 0x5678);
}

TEST_F(KevraNvmWordsTest, RawWriteStoresWordsAndBlockToTheNvmOrAnImage) {
    std::vector<UINT16> block = {3, 0x4142, 0x4344};
    // 0x1D + 3 = 0x20, so the block just fits.
    kevra_pba pba{{0xFAFA, 0x1D}, block.data()};  // the block ends at the image's last word
    std::vector<UINT16> image(0x20, 0);
    EXPECT_EQ(kevra_write_pba_raw(&hw_, image.data(), 0x20, &pba), KEVRA_SUCCESS);
    EXPECT_EQ(image[8], 0xFAFA);
    EXPECT_EQ(image[9], 0x1D);
    EXPECT_EQ(std::vector<UINT16>(image.begin() + 0x1D, image.end()), block);

    pba.word[1] = 0x100;
    EXPECT_EQ(kevra_write_pba_raw(&hw_, nullptr, 0, &pba), KEVRA_SUCCESS);
    // Two writes: words 8 and 9 together, then the whole block at the address word 9 names. The
    // image size of 0 plays no part when there is no image.
    EXPECT_EQ(writes_, (std::vector<Transfer>{{8, {0xFAFA, 0x100}}, {0x100, block}}));

    kevra_pba numeric{{0x1234, 0x5678}, nullptr};
    writes_.clear();
    EXPECT_EQ(kevra_write_pba_raw(&hw_, nullptr, 0, &numeric), KEVRA_SUCCESS);
    EXPECT_EQ(writes_, (std::vector<Transfer>{{8, {0x1234, 0x5678}}}));
}

TEST_F(KevraNvmWordsTest, RawWriteRefusalsLeaveTheNvmAndTheImageAsTheyWere) {
    std::vector<UINT16> block = {3, 0x4142, 0x4344};
    // The first three rows are bad whatever the target is; the last two depend on the image size.
    // In the fourth the block would end at 0x1E + 3 = 0x21, one beyond 0x20.
    const struct {
        const char* name;
        UINT16 length;  // the block's first word
        UINT16 pointer;
        bool withBlock;
        UINT32 imageSize;
        INT32 status;
    } cases[] = {
        {"length 0", 0, 0x10, true, 0x20, KEVRA_ERR_NVM_PBA_SECTION},
        {"length 0xFFFF", 0xFFFF, 0x10, true, 0x20, KEVRA_ERR_NVM_PBA_SECTION},
        {"no block", 3, 0x10, false, 0x20, KEVRA_ERR_PARAM},
        {"one past the image", 3, 0x1E, true, 0x20, KEVRA_ERR_PARAM},
        {"image of 9 words", 3, 0x04, true, 9, KEVRA_ERR_PARAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        block[0] = c.length;
        kevra_pba pba{{0xFAFA, c.pointer}, c.withBlock ? block.data() : nullptr};
        std::vector<UINT16> image(0x20, 0x5555);
        EXPECT_EQ(kevra_write_pba_raw(&hw_, image.data(), c.imageSize, &pba), c.status);
        // Compares words 8 and 9 too: every check has to pass before the first word is stored, or
        // the image would be left pointing at a block that was not written.
        EXPECT_EQ(image, std::vector<UINT16>(0x20, 0x5555));
        // The two image-size rows have no counterpart in the NVM call, which is given no image and
        // would accept these pointers.
        if (c.imageSize < 0x20 || c.pointer == 0x1E) continue;  // image-only refusals
        writes_.clear();
        EXPECT_EQ(kevra_write_pba_raw(&hw_, nullptr, 0, &pba), c.status);
        EXPECT_TRUE(writes_.empty());
    }
    EXPECT_EQ(kevra_write_pba_raw(&hw_, nullptr, 0, nullptr), KEVRA_ERR_PARAM);
}

// ---- versions ------------------------------------------------------------------------------------

struct Version {
    // Zero defaults let a table row stop early: {0, 2, 20, 0} also says that no option ROM version
    // was found, and {} that nothing was.
    UINT32 etrack = 0;
    UINT16 major = 0;
    UINT16 minor = 0;
    UINT16 build = 0;
    bool orValid = false;
    UINT16 orMajor = 0;
    UINT16 orBuild = 0;
    UINT16 orPatch = 0;
    bool operator==(const Version&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Version& v) {
    // Numbers print in hexadecimal, so a minor version of 10 shows up as a in a failure message.
    return out << std::hex << "etrack " << v.etrack << " eep " << v.major << "." << v.minor << "." << v.build << " or "
               << v.orValid << " " << v.orMajor << "." << v.orBuild << "." << v.orPatch;
}

TEST_F(KevraNvmWordsTest, FirmwareVersionByFamily) {
    const UINT32 kFlash = 1u << 19;
    const struct {
        // An e-track id is word 0x43 above word 0x42. Word 5 as 0x1234 is 1.23.4 (hex) on VZ121;
        // elsewhere its digits are read as decimal, so 0x3025 is 3.25 and 0x3125, with bits 8-11
        // in use, is 3.12. Option ROM words lie at pointer + 0x83 and + 0x84: 0x0203 and 0x0405
        // give major 2, build 0x0304, patch 5.
        const char* name;
        kevra_mac_type type;
        std::map<UINT16, UINT16> words;
        std::set<UINT16> failing;
        UINT32 eecd;
        Version expected;
        // Offsets that must not be requested. For pointer 0xFFF0 a sum cut to 16 bits would reach
        // 0x73 and 0x74, and for 0xFFFF 0x82 and 0x83, so plausible words are planted there to
        // expose such a wrap.
        std::vector<UINT16> unread;
    } cases[] = {
        {"VZ121 without e-track", kevra_VZ121, {{0x43, 0}, {5, 0x1234}}, {}, 0, {0, 1, 0x23, 4}, {0x42, 0x3D}},
        {"VZ123 e-track",
         kevra_VZ123,
         {{0x43, 0x8123}, {0x42, 0x4567}, {5, 0x3025}},
         {},
         0,
         {0x81234567, 3, 25, 0},
         {0x3D}},
        {"VZ123 minor in bits 4-11",
         kevra_VZ123,
         {{0x43, 0x8123}, {0x42, 0x4567}, {5, 0x3125}},
         {},
         0,
         {0x81234567, 3, 12, 0},
         {}},
        {"VZ122 e-track word failing",
         kevra_VZ122,
         {{0x43, 0x8123}, {0x42, 0x4567}, {5, 0x3025}},
         {0x42},
         0,
         {0x81230000, 3, 25, 0},
         {}},
        {"vz124 option ROM",
         kevra_vz124,
         {{0x3D, 0x100}, {0x183, 0x0203}, {0x184, 0x0405}, {5, 0x2105}},
         {},
         0,
         {0, 2, 10, 0, true, 2, 0x0304, 5},
         {}},
        {"vz124 pointer 0xFFF0: the words lie past the NVM",
         kevra_vz124,
         {{0x3D, 0xFFF0}, {0x73, 0x0203}, {0x74, 0x0405}, {5, 0x2020}},
         {},
         0,
         {0, 2, 20, 0},
         {0x73, 0x74}},
        {"vz124 pointer 0xFFFF",
         kevra_vz124,
         {{0x3D, 0xFFFF}, {0x82, 0x0203}, {0x83, 0x0405}},
         {},
         0,
         {},
         {0x82, 0x83}},
        {"vz124 pointer 0", kevra_vz124, {{0x3D, 0}, {0x83, 0x0203}, {0x84, 0x0405}}, {}, 0, {}, {0x83, 0x84}},
        {"vz124 first word 0xFFFF", kevra_vz124, {{0x3D, 0x100}, {0x183, 0xFFFF}, {0x184, 0x0405}}, {}, 0, {}, {}},
        {"vz124 second word failing",
         kevra_vz124,
         {{0x3D, 0x100}, {0x183, 0x0203}, {0x184, 0x0405}},
         {0x184},
         0,
         {},
         {}},
        {"vz124 e-track", kevra_vz124, {{0x43, 0x8001}, {0x42, 0x0002}, {5, 0x1009}}, {}, 0, {0x80010002, 1, 9, 0}, {}},
        {"vz126 with flash",
         kevra_vz126,
         {{0x3D, 0x100}, {0x183, 0x0203}, {0x184, 0x0405}, {5, 0x2105}},
         {},
         kFlash,
         {0, 2, 10, 0, true, 2, 0x0304, 5},
         {}},
        {"vz126 without flash",
         kevra_vz126,
         {{0x3D, 0x100}, {0x183, 0x0203}, {0x184, 0x0405}, {5, 0x2105}},
         {},
         0,
         {},
         {0x3D, 5}},
        {"vz127", kevra_vz127, {{0x3D, 0x100}, {5, 0x2105}}, {}, kFlash, {}, {0x3D, 5}},
        {"vz125", kevra_vz125, {{0x43, 0x8123}, {0x42, 0x4567}, {5, 0x3025}}, {}, 0, {}, {5, 0x42, 0x3D}},
        {"VZ121 with every read failing", kevra_VZ121, {{5, 0x1234}}, {0x43, 5}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wiped for each row, since words left from an earlier one could pass for an e-track id or
        // an option ROM pointer.
        std::fill(words_.begin(), words_.end(), 0);
        for (const auto& [offset, word] : c.words) words_[offset] = word;
        readFails_ = c.failing;
        // The register callback returns this for EECD. Its flash bit decides whether vz126 looks
        // for versions at all: without it, the pointer and word 5 stay unread.
        regs_[0x0010] = c.eecd;
        hw_.mac.type = c.type;
        Forget();
        kevra_fw_version v;
        // A nonzero pattern in every byte, so a field the routine forgets to clear shows up as
        // garbage where the table expects 0.
        std::fill_n(reinterpret_cast<UINT8*>(&v), sizeof(v), 0xA5);
        kevra_get_fw_version(&hw_, &v);
        EXPECT_EQ((Version{v.etrack_id, v.eep_major, v.eep_minor, v.eep_build, v.or_valid != 0, v.or_major, v.or_build,
                           v.or_patch}),
                  c.expected);
        EXPECT_EQ(v.invm_major | v.invm_minor | v.invm_img_type, 0);
        // The comparison above takes any nonzero value as valid; this one requires exactly TRUE or
        // FALSE.
        EXPECT_EQ(v.or_valid, c.expected.orValid ? TRUE : FALSE);
        const std::vector<UINT16> read = ReadOffsets();
        // Stops the test here if nothing was read, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read.front(), 0x43) << "the e-track test word comes first";
        // Looks at requests, not results, so a word that was fetched and then ignored fails the
        // test as well.
        for (UINT16 offset : c.unread) EXPECT_EQ(std::count(read.begin(), read.end(), offset), 0) << offset;
    }
}

}  // namespace
