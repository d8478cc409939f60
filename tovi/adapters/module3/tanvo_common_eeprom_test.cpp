// The generic EEPROM operations: the word rules (checksum, PBA, version, protected blocks) over an in-memory
// EEPROM behind the read and write slots, and the register protocols (EERD, EEWR, the SPI pins, the flash-register
// write) against the simulated controller's EEPROM, each sequence as the operations are told to make it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "simulator/adapters/parts/sim_eeprom_engine.h"
#include "tovi/adapters/module3/tanvo_VZ412.h"
#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_vz402.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"

namespace {

using tanvo_fixture::Access;
using tanvo_fixture::XgbeAdapter;

// The value Messages() hands to the adapter's Lines. It shares its number with the EEC request bit
// 0x40 and with the word address 0x40 used in the PBA cases, which have nothing to do with it.
constexpr UINT32 kError = 0x40;
// Read by the SPI sequences right after a pin write, as a flush. It lies below kEec, so
// At(kStatus, kEec) returns these reads and the pin accesses together in their order.
constexpr UINT32 kStatus = 0x8;
// EEC, EERD and EEWR follow each other by 4, and At() takes an inclusive range, so At(kEec, kEewr)
// shows all three and At(kEerd, kEewr) drops the EEC read that fetches the parameters.
constexpr UINT32 kEec = 0x10010;
constexpr UINT32 kEerd = 0x10014;
constexpr UINT32 kEewr = 0x10018;
// The three flash-register addresses are adjacent as well, and At(kFlswCtl, kFlswCnt) relies on
// that to return the whole exchange in order.
constexpr UINT32 kFlswCtl = 0x15F48;
constexpr UINT32 kFlswData = 0x15F4C;
constexpr UINT32 kFlswCnt = 0x15F50;
constexpr UINT32 kSwFwSync = 0x10160;

// ---- an EEPROM in memory behind the slots ------------------------------------------------------

struct Memory {
    // One entry for each value a 16-bit offset can take, so no offset the slots receive can index
    // past the end. 0xFFFF stands for a blank word, which the operations treat specially when it
    // is a pointer or a length.
    std::vector<UINT16> words = std::vector<UINT16>(0x10000, 0xFFFF);
    std::set<UINT32> failing;         // reads of these words fail with -1 and leave the out value alone
    std::map<UINT32, int> failAfter;  // these fail once read so many times
    // Every read attempt is logged, the failing ones too, so an empty list proves that an
    // operation refused its arguments before touching the device.
    std::vector<UINT32> reads;
    std::vector<std::pair<UINT32, UINT16>> writes;
};
// The operation slots are plain function pointers, so the lambdas behind them can't capture the
// fixture and reach the EEPROM through this pointer instead. OpenMemory points it at memory_, and
// a test may assign a new Memory to memory_ at any time because the address stays the same.
Memory* memory = nullptr;

// Replaces just the four read and write slots; the checksum, PBA and block operations under test
// stay the generic ones. It must run after tanvo_init_ops_generic, which would fill these slots
// again.
void InstallMemory(tanvo_hw& hw) {
    hw.eeprom.ops.read = [](tanvo_hw*, UINT16 offset, UINT16* data) {
        memory->reads.push_back(offset);
        if (memory->failing.contains(offset)) return INT32{-1};
        // The count is tested before it is lowered. With {0x04, 1} the first read sees 1, lowers
        // it to 0 and succeeds; the second sees 0 and fails, as do those after it. That lets a
        // word be good in one stage of an operation and bad in the next.
        if (const auto it = memory->failAfter.find(offset); it != memory->failAfter.end() && it->second-- <= 0) {
            return INT32{-1};
        }
        *data = memory->words[offset];
        return INT32{0};
    };
    // Goes through the read slot word by word, so the log and the failures set up in Memory apply
    // to buffer reads too. The first failure ends it, with the words before it already stored in
    // the output.
    hw.eeprom.ops.read_buffer = [](tanvo_hw* h, UINT16 offset, UINT16 words, UINT16* data) {
        for (UINT32 i = 0; i < words; ++i) {
            const INT32 status = h->eeprom.ops.read(h, static_cast<UINT16>(offset + i), data + i);
            if (status != 0) return status;
        }
        return INT32{0};
    };
    hw.eeprom.ops.write = [](tanvo_hw*, UINT16 offset, UINT16 data) {
        memory->writes.emplace_back(offset, data);
        memory->words[offset] = data;
        return INT32{0};
    };
    // Also built on the single-word slot, so a buffer write shows up in the log as one entry per
    // word in ascending order.
    hw.eeprom.ops.write_buffer = [](tanvo_hw* h, UINT16 offset, UINT16 words, UINT16* data) {
        for (UINT32 i = 0; i < words; ++i) (void)h->eeprom.ops.write(h, static_cast<UINT16>(offset + i), data[i]);
        return INT32{0};
    };
}

// Holds one simulated adapter at a time and the optional in-memory EEPROM. Loops call Open or
// OpenMemory for each row, so a row starts with fresh registers, a fresh record and empty logs,
// and no state passes from one row to the next.
class TanvoEepromTest : public testing::Test {
protected:
    // A fresh controller with these options; the record holds the generic operations, VZ412 unless told.
    tanvo_hw& Open(const std::string& options = "{}", tanvo_mac_type type = tanvo_mac_VZ412EB) {
        // The old adapter is destroyed before the new one is built; without this line make_unique
        // would construct the second while the first was still alive.
        adapter_.reset();
        adapter_ = std::make_unique<XgbeAdapter>(
            tanvo_fixture::XgbeSetup{.device = TANVO_DEV_ID_VZ412_SFP, .modelOptions = options});
        EXPECT_EQ(adapter_->OpenStatus(), TOVI_SUCCESS);
        tanvo_hw& hw = adapter_->Hw();
        // The adapter is always opened as the same device, and the type is changed in the record
        // afterwards. It has to be set before the code under test runs, since the version words
        // and the tables are chosen by it.
        hw.mac.type = type;
        EXPECT_EQ(tanvo_init_ops_generic(&hw), 0);
        // Drops the accesses and messages of opening and of filling the table, so the exact lists
        // compared in the tests begin with the test's own call.
        adapter_->Forget();
        return hw;
    }
    // The same with the in-memory EEPROM behind the slots.
    tanvo_hw& OpenMemory(tanvo_mac_type type = tanvo_mac_VZ412EB) {
        memory_ = Memory{};
        memory = &memory_;
        tanvo_hw& hw = Open("{}", type);
        InstallMemory(hw);
        return hw;
    }
    std::vector<Access> Accesses() const { return adapter_->Accesses(); }
    // Both ends are included. The accesses keep the order in which they were made, which is what
    // the protocol tests compare.
    std::vector<Access> At(UINT32 first, UINT32 last) const {
        std::vector<Access> at;
        for (const Access& a : Accesses()) {
            if (a.offset >= first && a.offset <= last) at.push_back(a);
        }
        return at;
    }
    // Adds the comparison's result, 1 or 0, for each access; kind is 'R' or 'W'.
    size_t Count(char kind, UINT32 offset) const {
        size_t count = 0;
        for (const Access& a : Accesses()) count += a.kind == kind && a.offset == offset;
        return count;
    }
    std::vector<std::string> Messages() { return adapter_->Lines(kError); }
    // Direct access to the words of the simulated part, by reference, so tests can preset or
    // inspect them without going through the driver. It dereferences what FindPart returns, so the
    // model must have an EepromEngine.
    std::vector<uint16_t>& Words() {
        return sim::adapter::FindPart<sim::adapter::EepromEngine>(adapter_->Model())->Words();
    }

    Memory memory_;
    std::unique_ptr<XgbeAdapter> adapter_;
};

// ---- parameters and the table ------------------------------------------------------------------

TEST_F(TanvoEepromTest, ParametersFromEec) {
    struct Row {
        const char* eec;
        tanvo_eeprom_type type;
        UINT16 words;
        UINT16 bits;
        const char* line;
    };
    // EEC bit 8 says a part is present, bit 10 picks 16 address bits over 8, and bits 11 to 14
    // hold the size field, giving 64 << field words. 0x3500 has field 6, so 64 << 6 = 4096 words;
    // 0x4D00 has field 9, so 32768; 0x5100 has field 10 and stays at 32768 with 8 address bits.
    // Without bit 8, as in 0x3400, the size and the address bits are 0.
    const std::vector<Row> rows = {
        {"0x3500", tanvo_eeprom_spi, 4096, 16,
         "tanvo_init_eeprom_params_generic: Eeprom params: type = 1, size = 4096, address bits: 16\n"},
        {"0x0100", tanvo_eeprom_spi, 64, 8,
         "tanvo_init_eeprom_params_generic: Eeprom params: type = 1, size = 64, address bits: 8\n"},
        // Field 9 is the largest a 16-bit size holds; above it the size stays there.
        {"0x4D00", tanvo_eeprom_spi, 0x8000, 16,
         "tanvo_init_eeprom_params_generic: Eeprom params: type = 1, size = 32768, address bits: 16\n"},
        {"0x5100", tanvo_eeprom_spi, 0x8000, 8,
         "tanvo_init_eeprom_params_generic: Eeprom params: type = 1, size = 32768, address bits: 8\n"},
        {"0x7D00", tanvo_eeprom_spi, 0x8000, 16,
         "tanvo_init_eeprom_params_generic: Eeprom params: type = 1, size = 32768, address bits: 16\n"},
        {"0x3400", tanvo_eeprom_none, 0, 0,
         "tanvo_init_eeprom_params_generic: Eeprom params: type = 3, size = 0, address bits: 0\n"},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = Open(std::string(R"({"registers": {"0x10010": ")") + row.eec + "\"}}");
        ASSERT_EQ(tanvo_init_eeprom_params_generic(&hw), 0);
        EXPECT_EQ(hw.eeprom.type, row.type) << row.eec;
        EXPECT_EQ(hw.eeprom.word_size, row.words) << row.eec;
        EXPECT_EQ(hw.eeprom.address_bits, row.bits) << row.eec;
        EXPECT_EQ(hw.eeprom.semaphore_delay, 10u);
        // 0 means that no page size is known yet. The buffer write may detect one later and store
        // it here, as PageSizeDetection shows.
        EXPECT_EQ(hw.eeprom.word_page_size, 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{row.line});
        // The list is compared whole, so exactly one register access is allowed: a single read of
        // EEC that returns the preset value.
        EXPECT_EQ(Accesses(),
                  (std::vector<Access>{{'R', kEec, static_cast<UINT32>(std::stoul(row.eec, nullptr, 16))}}));
        // The second call finds the type already set and must return without reading EEC. Many
        // tests lean on this: they fetch the parameters first and then look at a trace free of
        // that read.
        adapter_->Forget();
        ASSERT_EQ(tanvo_init_eeprom_params_generic(&hw), 0);
        EXPECT_TRUE(Accesses().empty()) << "a known type is kept";
    }
}

// EEC bit 8 picks the read slots; the other EEPROM slots are the generic ones, get_protected_blocks left alone.
TEST_F(TanvoEepromTest, TableFollowsThePresentBit) {
    for (const bool present : {true, false}) {
        tanvo_hw& hw = Open(present ? R"({"registers": {"0x10010": "0x100"}})" : "{}");
        // Emptied first, so a slot that tanvo_init_ops_generic doesn't fill reads null rather than
        // keeping the pointer stored by Open. This is how get_protected_blocks is shown to be left
        // alone.
        hw.eeprom.ops = {};
        ASSERT_EQ(tanvo_init_ops_generic(&hw), 0);
        const tanvo_eeprom_operations& ops = hw.eeprom.ops;
        EXPECT_EQ(ops.init_params, &tanvo_init_eeprom_params_generic);
        EXPECT_EQ(ops.read, present ? &tanvo_read_eerd_generic : &tanvo_read_eeprom_bit_bang_generic);
        EXPECT_EQ(ops.read_buffer,
                  present ? &tanvo_read_eerd_buffer_generic : &tanvo_read_eeprom_buffer_bit_bang_generic);
        EXPECT_EQ(ops.write, &tanvo_write_eeprom_generic);
        EXPECT_EQ(ops.write_buffer, &tanvo_write_eeprom_buffer_bit_bang_generic);
        EXPECT_EQ(ops.validate_checksum, &tanvo_validate_eeprom_checksum_generic);
        EXPECT_EQ(ops.update_checksum, &tanvo_update_eeprom_checksum_generic);
        EXPECT_EQ(ops.calc_checksum, &tanvo_calc_eeprom_checksum_generic);
        EXPECT_EQ(ops.get_protected_block_size, &tanvo_get_protected_block_size_generic);
        EXPECT_EQ(ops.read_protected_blocks, &tanvo_read_protected_blocks_generic);
        EXPECT_EQ(ops.write_protected_blocks, &tanvo_write_protected_blocks_generic);
        EXPECT_EQ(ops.get_protected_blocks, nullptr);
        // Without the option EEC reads 0, so bit 8 is clear and the bit-bang slots are chosen. One
        // read of EEC decides both read slots.
        EXPECT_EQ(Accesses(), (std::vector<Access>{{'R', kEec, present ? 0x100u : 0u}}));
    }
}

// ---- checksum ----------------------------------------------------------------------------------

// Blank words sum to 63 * 0xFFFF; the rest is what each case adds.
TEST_F(TanvoEepromTest, GenericChecksumCoversTheFirstWordsAndTheSections) {
    // The first stage sums words 0x00 to 0x3E, 63 of them, and leaves out the checksum word 0x3F.
    // In 16 bits each 0xFFFF counts as -1, so the blank sum is -63 and the checksum is 0xBABA + 63
    // = 0xBAF9, the number ValidateAndUpdateTheChecksumWord expects.
    constexpr UINT32 kBlankSum = 63 * 0xFFFF;
    struct Row {
        const char* name;
        std::map<UINT32, UINT16> words;
        std::set<UINT32> failing;
        UINT32 sum;
        std::vector<std::string> lines;
        // Needed because the pointer words are read twice, once as part of the first 63 and once
        // to find their section. An entry in failing would already stop the first stage.
        std::map<UINT32, int> failAfter = {};
    };
    // Each "- n * 0xFFFF" takes out the blank words that the case overwrites, and the additions
    // put the new values back. Pointers sit in words 0x03 to 0x0E and a section's first word is
    // its length, which isn't summed. For 0x03 = 0x0100 with length 3 that gives the pointer
    // itself plus words 0x101 to 0x103. In the last case words 0x00 to 0x0F are counted before
    // word 0x10 fails, hence 15 blanks plus one pointer.
    const std::vector<Row> rows = {
        {"all blank", {}, {}, kBlankSum, {}},
        {"section 0x100 of 3 words: 0x101-0x103, not the length",
         {{0x03, 0x0100}, {0x100, 3}, {0x101, 0x1111}, {0x102, 0x2222}, {0x103, 0x3333}, {0x104, 0x4444}},
         {},
         kBlankSum - 0xFFFF + 0x0100 + 0x1111 + 0x2222 + 0x3333,
         {}},
        {"pointers 0 and lengths 0 or blank add nothing",
         {{0x04, 0}, {0x05, 0x0200}, {0x200, 0}, {0x06, 0x0300}},
         {},
         kBlankSum - 3 * 0xFFFF + 0x0200 + 0x0300,
         {}},
        {"the last pointer word 0x0E counts, 0x0F not",
         {{0x0E, 0x0100}, {0x0F, 0x0200}, {0x100, 1}, {0x101, 0x1000}, {0x200, 1}, {0x201, 0x2000}},
         {},
         kBlankSum - 2 * 0xFFFF + 0x0100 + 0x0200 + 0x1000,
         {}},
        {"a failed section word counts 0",
         {{0x03, 0x0100}, {0x100, 3}, {0x101, 0x1111}, {0x102, 0x2222}, {0x103, 0x3333}},
         {0x102},
         kBlankSum - 0xFFFF + 0x0100 + 0x1111 + 0x3333,
         {}},
        {"an unreadable pointer skips its section",
         {{0x03, 0x0100}, {0x04, 0x0100}, {0x100, 1}, {0x101, 0x1111}},
         {},
         kBlankSum - 2 * 0xFFFF + 0x0100 + 0x0100 + 0x1111,
         {},
         {{0x04, 1}}},
        {"an unreadable length skips its section",
         {{0x03, 0x0100}, {0x04, 0x0200}, {0x100, 1}, {0x101, 0x1111}, {0x201, 0x2222}},
         {0x200},
         kBlankSum - 2 * 0xFFFF + 0x0100 + 0x0200 + 0x1111,
         {}},
        {"a section past word 0xFFFF is left out",
         {{0x03, 0xFFF0}, {0xFFF0, 0x20}, {0xFFF1, 0x1111}, {0x00, 0x0000}},
         {},
         kBlankSum - 2 * 0xFFFF + 0xFFF0,
         {}},
        {"a failed first-stage read ends that stage, the sections still count",
         {{0x03, 0x0100}, {0x100, 1}, {0x101, 0x1111}},
         {0x10},
         15 * 0xFFFF + 0x0100 + 0x1111,
         {"tanvo_calc_eeprom_checksum_generic: EEPROM read failed\n"}},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = OpenMemory();
        for (const auto& [word, value] : row.words) memory_.words[word] = value;
        memory_.failing = row.failing;
        memory_.failAfter = row.failAfter;
        // The subtraction is done in 32 unsigned bits and then cut to 16, so a sum far above
        // 0xBABA still gives the right checksum.
        EXPECT_EQ(tanvo_calc_eeprom_checksum_generic(&hw), static_cast<UINT16>(0xBABA - row.sum)) << row.name;
        EXPECT_EQ(Messages(), row.lines) << row.name;
    }
}

// Runs validation with and without an output pointer, then the update, on the same memory.
// Messages are not cleared between the three calls, so a row's lines list them in that order.
TEST_F(TanvoEepromTest, ValidateAndUpdateTheChecksumWord) {
    struct Row {
        UINT16 stored;
        std::set<UINT32> failing;
        INT32 validate;
        bool computedOut;
        INT32 update;
        std::vector<std::string> lines;
    };
    // All words but 0x3F are blank, which makes 0xBAF9 the matching checksum. When word 0x00 is
    // unreadable, no line of the calculation appears, so the operations stop at that read before
    // summing. When only word 0x3F is unreadable, validation fails but the update succeeds, since
    // it writes that word without needing its old value.
    const std::vector<Row> rows = {
        {0x1234, {}, -2, true, 0, {}},
        {0xBAF9, {}, 0, true, 0, {}},
        {0xBAF9,
         {0x00},
         -1,
         false,
         -1,
         {"tanvo_validate_eeprom_checksum_generic: EEPROM read failed\n",
          "tanvo_validate_eeprom_checksum_generic: EEPROM read failed\n",
          "tanvo_update_eeprom_checksum_generic: EEPROM read failed\n"}},
        // An unreadable checksum word is a read failure, not a mismatch.
        {0xBAF9, {0x3F}, -1, false, 0, {}},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = OpenMemory();
        memory_.words[0x3F] = row.stored;
        memory_.failing = row.failing;
        UINT16 computed = 0;
        EXPECT_EQ(tanvo_validate_eeprom_checksum_generic(&hw, &computed), row.validate);
        // The computed value is handed out on a mismatch as well as on a match. When a read
        // failed, the caller's variable keeps what it had, here 0.
        EXPECT_EQ(computed, row.computedOut ? 0xBAF9 : 0);
        EXPECT_EQ(tanvo_validate_eeprom_checksum_generic(&hw, nullptr), row.validate);
        EXPECT_TRUE(memory_.writes.empty());
        EXPECT_EQ(tanvo_update_eeprom_checksum_generic(&hw), row.update);
        const std::vector<std::pair<UINT32, UINT16>> written = {{0x3F, 0xBAF9}};
        // A failed update must write nothing, or the EEPROM would carry a checksum made from
        // unread words.
        EXPECT_EQ(memory_.writes, row.update == 0 ? written : decltype(written){});
        EXPECT_EQ(Messages(), row.lines);
    }
}

// ---- PBA ---------------------------------------------------------------------------------------

TEST_F(TanvoEepromTest, PbaNumber) {
    struct Row {
        UINT16 w15;
        UINT16 w16;
        std::set<UINT32> failing;
        INT32 status;
        UINT32 number;
        std::vector<std::string> lines;
    };
    // Word 0x15 becomes the high half and word 0x16 the low half: 0x1234 and 0x5678 give
    // 0x12345678. 0xFAFA in word 0x15 marks a number kept as a string, with word 0x16 pointing to
    // it; this numeric read answers 0x7FFFFFFF then and leaves the output unchanged, as it does
    // when a read fails.
    const std::vector<Row> rows = {
        {0x1234, 0x5678, {}, 0, 0x12345678, {}},
        {0xFAFA, 0x0040, {}, 0x7FFFFFFF, 0, {"tanvo_read_pba_num_generic: NVM Not supported\n"}},
        {0x1234, 0x5678, {0x15}, -1, 0, {"tanvo_read_pba_num_generic: NVM Read Error\n"}},
        {0x1234, 0x5678, {0x16}, -1, 0, {"tanvo_read_pba_num_generic: NVM Read Error\n"}},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = OpenMemory();
        memory_.words[0x15] = row.w15;
        memory_.words[0x16] = row.w16;
        memory_.failing = row.failing;
        UINT32 number = 0;
        EXPECT_EQ(tanvo_read_pba_num(&hw, &number), row.status) << std::hex << row.w15;
        EXPECT_EQ(number, row.number);
        EXPECT_EQ(Messages(), row.lines);
    }
}

TEST_F(TanvoEepromTest, PbaString) {
    struct Row {
        const char* name;
        std::map<UINT32, UINT16> words;
        UINT32 size;
        INT32 status;
        std::string text;
        std::vector<std::string> lines;
    };
    // The numeric form is still converted, so this line comes with a success. It is also logged
    // before the buffer size is checked, which is why the 10-byte case expects both lines.
    const std::string kNotString = "tanvo_read_pba_string_generic: NVM PBA number is not stored as string\n";
    const std::string kSmall = "tanvo_read_pba_string_generic: PBA string buffer too small\n";
    const std::string kInvalid = "tanvo_read_pba_string_generic: NVM PBA number section invalid length\n";
    // The numeric form prints the eight hex digits with "-0" before the last two: 0x1234 and
    // 0x5678 give "123456-078", ten characters and a terminator, so 11 bytes. A string block's
    // length counts its own word: length 3 means two data words, four characters taken high byte
    // first and a terminator, so 5 bytes. Length 1 is an empty string that fits in one byte, while
    // 0 and 0xFFFF are invalid.
    const std::vector<Row> rows = {
        {"numeric", {{0x15, 0x1234}, {0x16, 0x5678}}, 11, 0, "123456-078", {kNotString}},
        {"numeric, hex upper case", {{0x15, 0xABCD}, {0x16, 0xEF9A}}, 11, 0, "ABCDEF-09A", {kNotString}},
        {"numeric, 10 bytes", {{0x15, 0x1234}, {0x16, 0x5678}}, 10, -25, "", {kNotString, kSmall}},
        {"string", {{0x15, 0xFAFA}, {0x16, 0x40}, {0x40, 3}, {0x41, 0x4142}, {0x42, 0x4344}}, 5, 0, "ABCD", {}},
        {"string, 4 bytes",
         {{0x15, 0xFAFA}, {0x16, 0x40}, {0x40, 3}, {0x41, 0x4142}, {0x42, 0x4344}},
         4,
         -25,
         "",
         {kSmall}},
        {"length 1", {{0x15, 0xFAFA}, {0x16, 0x40}, {0x40, 1}}, 1, 0, "", {}},
        {"length 0", {{0x15, 0xFAFA}, {0x16, 0x40}, {0x40, 0}}, 32, -31, "", {kInvalid}},
        {"length blank", {{0x15, 0xFAFA}, {0x16, 0x40}}, 32, -31, "", {kInvalid}},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = OpenMemory();
        for (const auto& [word, value] : row.words) memory_.words[word] = value;
        std::array<UINT8, 32> text{};
        // A known filler shows two things: a failed call must leave the first byte alone, and a
        // successful one must write its own terminator, because the std::string below reads up to
        // it.
        text.fill('#');
        EXPECT_EQ(tanvo_read_pba_string(&hw, text.data(), row.size), row.status) << row.name;
        if (row.status == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), row.text) << row.name;
        } else {
            EXPECT_EQ(text[0], '#') << row.name;
        }
        EXPECT_EQ(Messages(), row.lines) << row.name;
    }
    tanvo_hw& hw = OpenMemory();
    EXPECT_EQ(tanvo_read_pba_string(&hw, nullptr, 32), -32);
    EXPECT_EQ(Messages(), std::vector<std::string>{"tanvo_read_pba_string_generic: PBA string buffer was null\n"});
    // The null check comes before the first EEPROM read.
    EXPECT_TRUE(memory_.reads.empty());
}

// The raw forms over an image of 0x50 words, string block at 0x40 unless told.
TEST_F(TanvoEepromTest, PbaRawOverAnImage) {
    // Opened with the in-memory device so that its logs can prove at the end that the image forms
    // neither read nor wrote it.
    tanvo_hw& hw = OpenMemory();
    std::vector<UINT16> image(0x50, 0);
    image[0x15] = 0xFAFA;
    image[0x16] = 0x40;
    image[0x40] = 3;
    image[0x41] = 0x4142;
    image[0x42] = 0x4344;
    UINT16 size = 0;
    EXPECT_EQ(tanvo_get_pba_block_size(&hw, image.data(), 0x50, &size), 0);
    EXPECT_EQ(size, 3);
    // 22 is 0x16, so an image of that size ends just before the pointer word and the call must
    // refuse it.
    EXPECT_EQ(tanvo_get_pba_block_size(&hw, image.data(), 22, &size), -5);
    EXPECT_EQ(tanvo_get_pba_block_size(&hw, image.data(), 0x40, &size), -5) << "pointer at the image's size";

    std::array<UINT16, 4> block{};
    // The caller owns the block storage; the read fills it through this pointer, and the length
    // argument of the call says how many words it has room for.
    tanvo_pba pba{{0, 0}, block.data()};
    EXPECT_EQ(tanvo_read_pba_raw(&hw, image.data(), 0x50, 3, &pba), 0);
    EXPECT_EQ(pba.word[0], 0xFAFA);
    EXPECT_EQ(pba.word[1], 0x40);
    EXPECT_EQ(block, (std::array<UINT16, 4>{3, 0x4142, 0x4344, 0}));
    // The block's own length word says 3 and the caller offers 2, so the read is refused and not
    // cut short.
    EXPECT_EQ(tanvo_read_pba_raw(&hw, image.data(), 0x50, 2, &pba), -5) << "above the maximum";
    EXPECT_EQ(tanvo_read_pba_raw(&hw, image.data(), 0x50, 3, nullptr), -5);
    // A block ending at the image's last word.
    block = {};
    // The block covers 0x40 + 3 words, so 0x43 is the smallest image that holds it and 0x42 is one
    // word too small.
    EXPECT_EQ(tanvo_read_pba_raw(&hw, image.data(), 0x43, 3, &pba), 0);
    EXPECT_EQ(block, (std::array<UINT16, 4>{3, 0x4142, 0x4344, 0}));
    EXPECT_EQ(tanvo_read_pba_raw(&hw, image.data(), 0x42, 3, &pba), -5);
    // A numeric PBA has no string block, so a null block pointer is accepted here, and the block
    // size reported below is 0.
    tanvo_pba numeric{{0, 0}, nullptr};
    image[0x15] = 0x1234;
    EXPECT_EQ(tanvo_read_pba_raw(&hw, image.data(), 0x50, 3, &numeric), 0);
    EXPECT_EQ(numeric.word[0], 0x1234);
    EXPECT_EQ(tanvo_get_pba_block_size(&hw, image.data(), 0x50, &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(memory_.reads.empty()) << "an image is never the device";

    // Exactly large enough for a three-word block at 0x40. A write one word too long would run
    // past the vector.
    std::vector<UINT16> target(0x43, 0);
    std::array<UINT16, 3> source = {3, 0x4142, 0x4344};
    // Keeps a pointer to source, so changing source[0] in the refusal loop changes the length that
    // this same descriptor presents.
    tanvo_pba write{{0xFAFA, 0x40}, source.data()};
    EXPECT_EQ(tanvo_write_pba_raw(&hw, target.data(), 0x43, &write), 0) << "a block ending at the last word";
    EXPECT_EQ(target[0x15], 0xFAFA);
    EXPECT_EQ(target[0x16], 0x40);
    EXPECT_EQ(std::vector<UINT16>(target.begin() + 0x40, target.end()), (std::vector<UINT16>{3, 0x4142, 0x4344}));
    // Every refusal leaves words 0x15 and 0x16 as they were.
    struct Refusal {
        UINT16 length;
        UINT32 imageSize;
        INT32 status;
    };
    // Lengths 0 and 0xFFFF are bad section lengths and give -31; a block that runs past the image,
    // or an image too small for word 0x16, gives -5. The check has to come before any store, since
    // a half-written PBA would point to a block that isn't there.
    for (const Refusal& refusal :
         {Refusal{0, 0x43, -31}, Refusal{0xFFFF, 0x43, -31}, Refusal{3, 0x42, -5}, Refusal{3, 22, -5}}) {
        std::vector<UINT16> fresh(0x43, 0);
        source[0] = refusal.length;
        EXPECT_EQ(tanvo_write_pba_raw(&hw, fresh.data(), refusal.imageSize, &write), refusal.status)
            << refusal.length << " " << refusal.imageSize;
        EXPECT_EQ(fresh, std::vector<UINT16>(0x43, 0));
    }
    tanvo_pba noBlock{{0xFAFA, 0x40}, nullptr};
    EXPECT_EQ(tanvo_write_pba_raw(&hw, target.data(), 0x43, &noBlock), -5);
    EXPECT_EQ(tanvo_write_pba_raw(&hw, target.data(), 0x43, nullptr), -5);
    EXPECT_TRUE(memory_.writes.empty());
}

TEST_F(TanvoEepromTest, PbaRawOnTheDevice) {
    tanvo_hw& hw = OpenMemory();
    std::array<UINT16, 3> source = {3, 0x4142, 0x4344};
    tanvo_pba write{{0xFAFA, 0x40}, source.data()};
    // A null image selects the device and its size argument is then 0. Words 0x15 and 0x16 go out
    // first, then the block in ascending order, as the list below fixes.
    EXPECT_EQ(tanvo_write_pba_raw(&hw, nullptr, 0, &write), 0);
    EXPECT_EQ(memory_.writes, (std::vector<std::pair<UINT32, UINT16>>{
                                  {0x15, 0xFAFA}, {0x16, 0x40}, {0x40, 3}, {0x41, 0x4142}, {0x42, 0x4344}}));
    std::array<UINT16, 3> block{};
    tanvo_pba read{{0, 0}, block.data()};
    EXPECT_EQ(tanvo_read_pba_raw(&hw, nullptr, 0, 3, &read), 0);
    EXPECT_EQ(block, source);
    // A blank length is a format error and gives -31, while the failed read of word 0x16 below
    // gives -1; callers can tell the two apart.
    memory_.words[0x40] = 0xFFFF;
    EXPECT_EQ(tanvo_read_pba_raw(&hw, nullptr, 0, 3, &read), -31);
    memory_.failing = {0x16};
    EXPECT_EQ(tanvo_read_pba_raw(&hw, nullptr, 0, 3, &read), -1);
}

// ---- version -----------------------------------------------------------------------------------

TEST_F(TanvoEepromTest, NvmVersionWords) {
    struct Row {
        const char* name;
        tanvo_mac_type type;
        std::map<UINT32, UINT16> words;
        std::set<UINT32> failing;
        tanvo_nvm_version expected;
    };
    // Words 0x2E and 0x2D form etk_id 0x12345678. Word 0x29 = 0x3AB7 gives major 3 and minor 7
    // from its top and bottom digits. Word 0x2A = 0x4569 is reported as it is, and VZ411 also
    // splits it into 4, 0x56 and 9. VZ402 and VZ403 split word 0x18 = 0x2345 into 2, 0x34, 5 and
    // word 0x19 = 0x6789 into 6, 0x78, 9. On VZ412 those six fields are 0.
    const std::map<UINT32, UINT16> common = {{0x2D, 0x5678}, {0x2E, 0x1234}, {0x29, 0x3AB7}, {0x2A, 0x4569},
                                             {0x18, 0x2345}, {0x19, 0x6789}, {0x17, 0x0000}};
    // Adds to the common words or overrides them, so a row names just what differs. For the option
    // ROM, word 0x17 is a pointer and the version lies 0x83 and 0x84 words after it: 0x0203 and
    // 0x0405 become major 2, build 0x0304 and patch 5. If either word is 0 or unreadable, or the
    // pointer is 0, blank or too high, the four fields stay 0.
    const auto with = [&](std::map<UINT32, UINT16> more) {
        std::map<UINT32, UINT16> words = common;
        for (const auto& [word, value] : more) words[word] = value;
        return words;
    };
    // An empty PHY version slot counts 0xFFFF.
    const std::vector<Row> rows = {
        {"VZ412", tanvo_mac_VZ412EB, common, {}, {0x12345678, 0, 0, 0, 0, 0, 0, 3, 7, 0x4569, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"VZ411",
         tanvo_mac_VZ411EB,
         common,
         {},
         {0x12345678, 4, 0x56, 9, 0, 0, 0, 3, 7, 0x4569, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"VZ402",
         tanvo_mac_VZ402,
         common,
         {},
         {0x12345678, 2, 0x34, 5, 6, 0x78, 9, 3, 7, 0x4569, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"VZ403, failed words count 0xFFFF",
         tanvo_mac_VZ403,
         common,
         {0x18, 0x2E, 0x29},
         {0xFFFF5678, 0xF, 0xFF, 0xF, 6, 0x78, 9, 0xF, 0xF, 0x4569, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"option ROM",
         tanvo_mac_VZ412EB,
         with({{0x17, 0x100}, {0x183, 0x0203}, {0x184, 0x0405}}),
         {},
         {0x12345678, 0, 0, 0, 0, 0, 0, 3, 7, 0x4569, 0xFF, 0xFF, 1, 2, 0x0304, 5}},
        {"option ROM word zero",
         tanvo_mac_VZ412EB,
         with({{0x17, 0x100}, {0x183, 0x0203}, {0x184, 0}}),
         {},
         {0x12345678, 0, 0, 0, 0, 0, 0, 3, 7, 0x4569, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"option ROM word unreadable",
         tanvo_mac_VZ412EB,
         with({{0x17, 0x100}, {0x183, 0x0203}, {0x184, 0x0405}}),
         {0x184},
         {0x12345678, 0, 0, 0, 0, 0, 0, 3, 7, 0x4569, 0xFF, 0xFF, 0, 0, 0, 0}},
        // Its words would lie past 0xFFFF: not wrapped onto words 0x73 and 0x74.
        {"option ROM past the words",
         tanvo_mac_VZ412EB,
         with({{0x17, 0xFFF0}, {0x73, 0x0203}, {0x74, 0x0405}}),
         {},
         {0x12345678, 0, 0, 0, 0, 0, 0, 3, 7, 0x4569, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"option ROM pointer blank",
         tanvo_mac_VZ412EB,
         with({{0x17, 0xFFFF}, {0x182, 0x0203}, {0x183, 0x0405}}),
         {},
         {0x12345678, 0, 0, 0, 0, 0, 0, 3, 7, 0x4569, 0xFF, 0xFF, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = OpenMemory(row.type);
        for (const auto& [word, value] : row.words) memory_.words[word] = value;
        memory_.failing = row.failing;
        tanvo_nvm_version version;
        // Fills the record with a pattern that matches none of the expected values, so a field the
        // call forgets to set can't pass as a correct 0.
        std::memset(&version, 0xA5, sizeof(version));
        tanvo_get_nvm_version(&hw, &version);
        // Compared field by field, which leaves any padding out of it and names the field that
        // differs.
        const tanvo_nvm_version& e = row.expected;
        EXPECT_EQ(version.etk_id, e.etk_id) << row.name;
        EXPECT_EQ(version.nvm_major, e.nvm_major) << row.name;
        EXPECT_EQ(version.nvm_minor, e.nvm_minor) << row.name;
        EXPECT_EQ(version.nvm_id, e.nvm_id) << row.name;
        EXPECT_EQ(version.phy_fw_maj, e.phy_fw_maj) << row.name;
        EXPECT_EQ(version.phy_fw_min, e.phy_fw_min) << row.name;
        EXPECT_EQ(version.phy_fw_id, e.phy_fw_id) << row.name;
        EXPECT_EQ(version.devstart_major, e.devstart_major) << row.name;
        EXPECT_EQ(version.devstart_minor, e.devstart_minor) << row.name;
        EXPECT_EQ(version.oem_specific, e.oem_specific) << row.name;
        EXPECT_EQ(version.phy_vend_maj, e.phy_vend_maj) << row.name;
        EXPECT_EQ(version.phy_vend_min, e.phy_vend_min) << row.name;
        EXPECT_EQ(version.or_valid, e.or_valid) << row.name;
        EXPECT_EQ(version.or_major, e.or_major) << row.name;
        EXPECT_EQ(version.or_build, e.or_build) << row.name;
        EXPECT_EQ(version.or_patch, e.or_patch) << row.name;
    }
    // The PHY's version word, high byte and low byte.
    tanvo_hw& hw = OpenMemory();
    // Fills the PHY slot that the rows above left empty; a word of 0x1A2B must then appear as 0x1A
    // and 0x2B instead of 0xFF and 0xFF.
    hw.phy.ops.get_firmware_version = [](tanvo_hw*, UINT16* v) {
        *v = 0x1A2B;
        return INT32{0};
    };
    tanvo_nvm_version version{};
    tanvo_get_nvm_version(&hw, &version);
    EXPECT_EQ(version.phy_vend_maj, 0x1A);
    EXPECT_EQ(version.phy_vend_min, 0x2B);
}

// ---- protected blocks --------------------------------------------------------------------------

struct BlockRow {
    // If pointer is true, this is the address of the word that holds the block's address; if
    // false, it is the block's own first word.
    UINT32 word;
    UINT32 type;
    bool pointer;
    // Added to the pointer word's value. With word 0x06 = 0x01C0 and offset 7 the block begins at
    // word 0x1C7.
    UINT32 offset;
    UINT32 size;
    // The bits of each word that belong to the block. On a merge these come from the saved copy
    // and the others keep what the target already has.
    UINT16 mask;
    // Lets whole vectors of rows be compared at once, in order.
    bool operator==(const BlockRow&) const = default;
};

// Turns the driver's records into comparable rows. The buffer pointer is left out, and the pointer
// flag becomes a plain bool so that any non-zero value compares equal to true.
std::vector<BlockRow> Rows(const std::vector<tanvo_eeprom_protected_block>& blocks) {
    std::vector<BlockRow> rows;
    for (const auto& b : blocks) {
        rows.push_back(
            {b.word_address, b.block_type, b.pointer != 0, b.pointed_word_offset, b.block_size, b.word_mask});
    }
    return rows;
}

// The first twelve rows of both tables, the sizes of rows 4 to 6 as the EEPROM below gives them.
const std::vector<BlockRow> kCommonRows = {
    {0x0007, 0x008, true, 1, 1, 0x0100},  {0x0008, 0x008, true, 1, 1, 0x0100}, {0x0009, 0x001, true, 1, 3, 0xFFFF},
    {0x000A, 0x001, true, 1, 3, 0xFFFF},  {0x0009, 0x200, true, 0, 5, 0xFFFF}, {0x000A, 0x200, true, 0, 7, 0xFFFF},
    {0x0017, 0x080, true, 0, 16, 0xFFFF}, {0x0028, 0x800, true, 0, 6, 0xFFFF}, {0x0027, 0x400, true, 0, 8, 0xFFFF},
    {0x0030, 0x040, false, 0, 7, 0xFFFF}, {0x0037, 0x002, true, 0, 6, 0xFFFF}, {0x0038, 0x020, false, 0, 1, 0x0003},
};

// Gives each pointer word of both tables a valid target, so no row is skipped unless a test blanks
// one. Word 0x120 is the size of the block under pointer 0x09 and word 0x140 of the one under
// 0x0A. Word 0x161, the one after the target of pointer 0x17, holds 0x21 = 33, which halves to the
// 16 in kCommonRows.
void BlockPointers(Memory& m) {
    const std::map<UINT32, UINT16> pointers = {{0x06, 0x01C0}, {0x07, 0x0100}, {0x08, 0x0110}, {0x09, 0x0120},
                                               {0x0A, 0x0140}, {0x17, 0x0160}, {0x27, 0x0180}, {0x28, 0x0190},
                                               {0x37, 0x01A0}, {0x120, 5},     {0x140, 7},     {0x161, 0x0021}};
    for (const auto& [word, value] : pointers) m.words[word] = value;
}

using GetBlocks = INT32 (*)(tanvo_hw*, tanvo_eeprom_protected_block*, UINT16*, UINT32, UINT16*, UINT32);

// Count first, then fill: every row as its table gives it.
TEST_F(TanvoEepromTest, FamilyTablesWholeAndInOrder) {
    // VZ412 adds two rows to the twelve common ones, 14 in all; VZ402 adds six, 18 in all.
    std::vector<BlockRow> vz412 = kCommonRows;
    vz412.push_back({0x0006, 0x100, true, 7, 1, 0x2700});
    vz412.push_back({0x0006, 0x020, true, 0x11, 3, 0xFFFF});
    std::vector<BlockRow> vz402 = kCommonRows;
    for (const BlockRow& row : std::vector<BlockRow>{{0x0006, 0x100, true, 7, 1, 0x2000},
                                                     {0x0000, 0x100, false, 0, 1, 0x0700},
                                                     {0x0004, 0x010, false, 0, 1, 0xFFFF},
                                                     {0x000F, 0x010, false, 0, 1, 0xFFFF},
                                                     {0x0005, 0x010, false, 0, 1, 0xFFFF},
                                                     {0x0006, 0x020, true, 0x11, 3, 0xFFFF}}) {
        vz402.push_back(row);
    }
    const std::vector<std::pair<GetBlocks, std::vector<BlockRow>>> tables = {{tanvo_get_protected_blocks_VZ412, vz412},
                                                                             {tanvo_get_protected_blocks_VZ402, vz402}};
    for (const auto& [get, expected] : tables) {
        tanvo_hw& hw = OpenMemory();
        BlockPointers(memory_);
        UINT16 count = 0;
        // With a null array the call only counts the matching rows. The next call takes that count
        // as the capacity of the array it fills, so a caller has to size the array from the first.
        ASSERT_EQ(get(&hw, nullptr, &count, tanvo_type_all, nullptr, 0), 0);
        ASSERT_EQ(count, expected.size());
        std::vector<tanvo_eeprom_protected_block> blocks(count);
        ASSERT_EQ(get(&hw, blocks.data(), &count, tanvo_type_all, nullptr, 0), 0);
        EXPECT_EQ(Rows(blocks), expected);
        // The count pointer is required even when no array is passed.
        EXPECT_EQ(get(&hw, nullptr, nullptr, tanvo_type_all, nullptr, 0), -32);
        // Each call starts from the table: a size taken once is taken again.
        memory_.words[0x120] = 9;
        ASSERT_EQ(get(&hw, blocks.data(), &count, tanvo_type_all, nullptr, 0), 0);
        // Entry 4 is the row for word 0x09 whose size is taken from word 0x120, here changed from
        // 5 to 9 between the calls.
        EXPECT_EQ(blocks[4].block_size, 9u);
    }
}

TEST_F(TanvoEepromTest, TableWalkSkipsCountsAndFills) {
    tanvo_hw& hw = OpenMemory();
    BlockPointers(memory_);
    // A blank pointer makes its row drop out, so the 14 rows of the VZ412 table become 13.
    memory_.words[0x28] = 0xFFFF;
    // The walk reads pointers from the device even with an image.
    std::vector<UINT16> image(0x200, 0);
    image[0x28] = 0x0190;
    UINT16 count = 0;
    // The image has a valid pointer at 0x28 while the device's is blank. A count of 13 and not 14
    // shows that the device decided.
    ASSERT_EQ(tanvo_get_protected_blocks_VZ412(&hw, nullptr, &count, tanvo_type_all, image.data(), 0x200), 0);
    EXPECT_EQ(count, 13);
    std::vector<tanvo_eeprom_protected_block> blocks(14);
    // One more than is needed, which tells a capacity that stays at 14 from a count of the 13 rows
    // filled.
    count = 14;
    ASSERT_EQ(tanvo_get_protected_blocks_VZ412(&hw, blocks.data(), &count, tanvo_type_all, nullptr, 0), 0);
    EXPECT_EQ(count, 14) << "a fill leaves the count";
    EXPECT_EQ(blocks[7].word_address, 0x27u) << "the alternative SAN block left out, the rest shifted up";
    EXPECT_EQ(blocks[12].word_address, 0x06u);
    EXPECT_EQ(blocks[13].word_address, 0u) << "untouched";

    // One entry too few for the 13 rows. The call fails with -25, yet the twelve that fit have
    // been written: entry 11 is the first of the two rows for word 0x06.
    count = 12;
    std::vector<tanvo_eeprom_protected_block> few(12);
    EXPECT_EQ(tanvo_get_protected_blocks_VZ412(&hw, few.data(), &count, tanvo_type_all, nullptr, 0), -25);
    EXPECT_EQ(few[11].word_address, 0x06u);

    count = 0;
    // The types are single bits, so several can be asked for with |. These two match the rows for
    // words 0x09 and 0x0A of type 0x001, and the rows of type 0x020 at words 0x38 and 0x06.
    ASSERT_EQ(tanvo_get_protected_blocks_VZ412(&hw, nullptr, &count, tanvo_type_mac_address | tanvo_type_general_config,
                                               nullptr, 0),
              0);
    EXPECT_EQ(count, 4);
    std::vector<tanvo_eeprom_protected_block> some(4);
    ASSERT_EQ(tanvo_get_protected_blocks_VZ412(&hw, some.data(), &count,
                                               tanvo_type_mac_address | tanvo_type_general_config, nullptr, 0),
              0);
    EXPECT_EQ(Rows(some),
              (std::vector<BlockRow>{
                  kCommonRows[2], kCommonRows[3], kCommonRows[11], {0x0006, 0x020, true, 0x11, 3, 0xFFFF}}));

    // A failed pointer read ends the walk with an error, unlike a blank pointer, which only skips
    // its row.
    memory_.failing = {0x07};
    EXPECT_EQ(tanvo_get_protected_blocks_VZ412(&hw, nullptr, &count, tanvo_type_all, nullptr, 0), -1);
    // A size failure comes after the row's copy.
    memory_.failing = {0x161};
    count = 14;
    blocks.assign(14, {});
    // Word 0x161 is needed for the size of row 6, the one for pointer 0x17. Its copy is already in
    // the array when the size fails, and row 7 is never reached, so after an error the array may
    // be partly filled.
    EXPECT_EQ(tanvo_get_protected_blocks_VZ412(&hw, blocks.data(), &count, tanvo_type_all, nullptr, 0), -1);
    EXPECT_EQ(blocks[6].word_address, 0x17u);
    EXPECT_EQ(blocks[7].word_address, 0u);
}

TEST_F(TanvoEepromTest, BlockSizeFromTheEepromOrTheImage) {
    struct Row {
        const char* name;
        tanvo_eeprom_protected_block block;
        bool image;
        UINT32 imageSize;
        INT32 status;
        UINT32 size;
    };
    using B = tanvo_eeprom_protected_block;
    // A block that already has a size keeps it. Otherwise the type decides where the size is
    // found, and a type without a stored size gives -32. The image sizes 0x09, 0x120 and 0x161
    // each equal the index of a word that is needed, which is one too small; 0x162 just holds word
    // 0x161, where 0x45 = 69 halves to 34 = 0x22.
    const std::vector<Row> rows = {
        {"a size of its own", B{0x17, tanvo_type_iscsi_boot_cfg, TRUE, 0, 3, 0xFFFF, nullptr}, false, 0, 0, 3},
        {"iSCSI: the word after the pointed one, halved",
         B{0x17, tanvo_type_iscsi_boot_cfg, TRUE, 0, 0, 0xFFFF, nullptr}, false, 0, 0, 16},
        {"LAN core module: the pointed word", B{0x09, tanvo_type_lan_core_module, TRUE, 0, 0, 0xFFFF, nullptr}, false,
         0, 0, 5},
        {"image", B{0x09, tanvo_type_lan_core_module, TRUE, 0, 0, 0xFFFF, nullptr}, true, 0x200, 0, 0x44},
        {"image, iSCSI", B{0x17, tanvo_type_iscsi_boot_cfg, TRUE, 0, 0, 0xFFFF, nullptr}, true, 0x200, 0, 0x22},
        {"blank pointer", B{0x28, tanvo_type_lan_core_module, TRUE, 0, 0, 0xFFFF, nullptr}, false, 0, 0, 0},
        {"another type", B{0x09, tanvo_type_mac_address, TRUE, 0, 0, 0xFFFF, nullptr}, false, 0, -32, 0},
        {"pointer word at the image's size", B{0x09, tanvo_type_lan_core_module, TRUE, 0, 0, 0xFFFF, nullptr}, true,
         0x09, -32, 0},
        {"pointed word at the image's size", B{0x09, tanvo_type_lan_core_module, TRUE, 0, 0, 0xFFFF, nullptr}, true,
         0x120, -32, 0},
        {"iSCSI word at the image's size", B{0x17, tanvo_type_iscsi_boot_cfg, TRUE, 0, 0, 0xFFFF, nullptr}, true, 0x161,
         -32, 0},
        {"iSCSI word the image's last", B{0x17, tanvo_type_iscsi_boot_cfg, TRUE, 0, 0, 0xFFFF, nullptr}, true, 0x162, 0,
         0x22},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = OpenMemory();
        BlockPointers(memory_);
        memory_.words[0x28] = 0xFFFF;
        // The image copies the device and then differs in the two size words, so the result tells
        // which source was used: 5 or 0x44 for the LAN core module, 16 or 0x22 for iSCSI.
        std::vector<UINT16> image = memory_.words;
        image[0x120] = 0x44;
        image[0x161] = 0x45;
        // A working copy, since the call stores the size in the block and the rows are const. On
        // failure the size must still be 0.
        tanvo_eeprom_protected_block block = row.block;
        EXPECT_EQ(
            tanvo_get_protected_block_size_generic(&hw, &block, row.image ? image.data() : nullptr, row.imageSize),
            row.status)
            << row.name;
        EXPECT_EQ(block.block_size, row.size) << row.name;
        if (row.image) {
            EXPECT_TRUE(memory_.reads.empty()) << row.name;
        }
    }
    tanvo_hw& hw = OpenMemory();
    EXPECT_EQ(tanvo_get_protected_block_size_generic(&hw, nullptr, nullptr, 0), -32);
}

// A kept bit from the buffer, the others from the image, or without one from the device.
TEST_F(TanvoEepromTest, MergeKeepsTheMaskedBits) {
    tanvo_hw& hw = OpenMemory();
    memory_.words[0x30] = 0x1234;
    UINT16 saved = 0xFFFF;
    // The mask 0x0100 takes one bit from saved. The device holds 0x1234, so the merge gives
    // (0x1234 & ~0x0100) | (0xFFFF & 0x0100) = 0x1334.
    tanvo_eeprom_protected_block block{0x30, tanvo_type_wol_config, FALSE, 0, 1, 0x0100, &saved};
    ASSERT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &block, nullptr, 0), 0);
    EXPECT_EQ(memory_.writes, (std::vector<std::pair<UINT32, UINT16>>{{0x30, 0x1334}}));

    // Clears the contents and the logs in place; the installed slots go on using the same object,
    // so hw needs no reopening.
    memory_ = Memory{};
    memory_.words[0x30] = 0x0000;
    std::vector<UINT16> image(0x31, 0);
    image[0x30] = 0x1234;
    ASSERT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &block, image.data(), 0x31), 0);
    EXPECT_EQ(image[0x30], 0x1334);
    EXPECT_TRUE(memory_.reads.empty()) << "the device is not read for an image";
    EXPECT_TRUE(memory_.writes.empty());
    // An image of 0x30 words ends before word 0x30.
    EXPECT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &block, image.data(), 0x30), -32);

    // Pointed blocks: pointer word from the image, plus the offset.
    std::array<UINT16, 2> two = {0xAAAA, 0x5555};
    tanvo_eeprom_protected_block pointed{0x06, tanvo_type_flash_config, TRUE, 7, 2, 0x2700, two.data()};
    // The pointed block covers words 0x40 + 7 = 0x47 and 0x48, so 0x49 words are the least that
    // hold it.
    std::vector<UINT16> flash(0x49, 0xFFFF);
    flash[0x06] = 0x40;
    ASSERT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &pointed, flash.data(), 0x49), 0);
    // With the mask 0x2700 a blank word keeps 0xD8FF. 0xAAAA adds 0x2200, which makes 0xFAFF, and
    // 0x5555 adds 0x0500, which makes 0xDDFF for the next word.
    EXPECT_EQ(flash[0x47], (0xFFFF & ~0x2700) | (0xAAAA & 0x2700));
    EXPECT_EQ(flash[0x48], (0xFFFF & ~0x2700) | (0x5555 & 0x2700));
    EXPECT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &pointed, flash.data(), 0x06), -32);

    flash[0x06] = 0xFFFF;
    pointed.word_address = 0x06;
    // A blank pointer gives the merge no target, so it fails with -1 and logs the pointer word's
    // address in decimal. The device case below does the same for word 0x37, shown as 55.
    EXPECT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &pointed, flash.data(), 0x49), -1);
    tanvo_eeprom_protected_block alt{0x37, tanvo_type_alt_mac_addr, TRUE, 0, 1, 0xFFFF, &saved};
    EXPECT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &alt, nullptr, 0), -1);
    // The message has no newline of its own: the sink ends it before the next line.
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "tanvo_write_eeprom_protected_block_generic: Error. Cannot merge record 6\n",
                              "tanvo_write_eeprom_protected_block_generic: Error. Cannot merge record 55\n"}));
    // Without the old value the bits outside the mask are unknown, so an unreadable target word
    // must end the merge before anything is written.
    memory_.failing = {0x30};
    EXPECT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &block, nullptr, 0), -1);
    EXPECT_TRUE(memory_.writes.empty());
    block.buffer = nullptr;
    EXPECT_EQ(tanvo_write_eeprom_protected_block_generic(&hw, &block, nullptr, 0), -32);
}

TEST_F(TanvoEepromTest, ReadAndWriteBlockLists) {
    tanvo_hw& hw = OpenMemory();
    // Each word holds 0x1000 plus its own address, so a value read back shows where it came from.
    // Word 0x06 is then made a pointer to 0x40, and with the offset 0x11 the second block covers
    // words 0x51 and 0x52.
    for (UINT32 i = 0; i < 0x60; ++i) memory_.words[i] = static_cast<UINT16>(0x1000 + i);
    memory_.words[0x06] = 0x40;
    std::array<UINT16, 3> a{};
    std::array<UINT16, 2> b{};
    std::array<tanvo_eeprom_protected_block, 2> blocks = {{
        {0x30, tanvo_type_preboot_data, FALSE, 0, 3, 0xFFFF, a.data()},
        {0x06, tanvo_type_general_config, TRUE, 0x11, 2, 0xFFFF, b.data()},
    }};
    ASSERT_EQ(tanvo_read_protected_blocks_generic(&hw, blocks.data(), 2, nullptr, 0), 0);
    EXPECT_EQ(a, (std::array<UINT16, 3>{0x1030, 0x1031, 0x1032}));
    EXPECT_EQ(b, (std::array<UINT16, 2>{0x1051, 0x1052}));

    std::vector<UINT16> image(0x53, 0);
    image[0x06] = 0x40;
    image[0x51] = 0x7777;
    image[0x52] = 0x8888;
    ASSERT_EQ(tanvo_read_protected_blocks_generic(&hw, blocks.data(), 2, image.data(), 0x53), 0)
        << "a block may end at the image's last word";
    EXPECT_EQ(b, (std::array<UINT16, 2>{0x7777, 0x8888}));
    // One word less than the block needs: word 0x52 lies outside an image of 0x52 words.
    EXPECT_EQ(tanvo_read_protected_blocks_generic(&hw, blocks.data(), 2, image.data(), 0x52), -32);

    a = {1, 2, 3};
    b = {4, 5};
    memory_.writes.clear();
    // With the full mask 0xFFFF the buffers go out unchanged, and the log shows both blocks in
    // list order.
    ASSERT_EQ(tanvo_write_protected_blocks_generic(&hw, blocks.data(), 2, nullptr, 0), 0);
    EXPECT_EQ(memory_.writes,
              (std::vector<std::pair<UINT32, UINT16>>{{0x30, 1}, {0x31, 2}, {0x32, 3}, {0x51, 4}, {0x52, 5}}));

    // Every buffer is checked before the first access; the first failure ends the list.
    for (const auto each : {tanvo_read_protected_blocks_generic, tanvo_write_protected_blocks_generic}) {
        memory_ = Memory{};
        // It is the second block that lacks a buffer. That nothing has been read shows the whole
        // list is checked first, so no list is left half done because of a bad later entry.
        blocks[1].buffer = nullptr;
        EXPECT_EQ(each(&hw, blocks.data(), 2, nullptr, 0), -32);
        EXPECT_TRUE(memory_.reads.empty());
        EXPECT_EQ(each(&hw, nullptr, 2, nullptr, 0), -32);
        // An empty list is a success, not an error.
        EXPECT_EQ(each(&hw, blocks.data(), 0, nullptr, 0), 0);
        blocks[1].buffer = b.data();
        memory_.failing = {0x06};
        EXPECT_EQ(each(&hw, blocks.data(), 2, nullptr, 0), -1);
        memory_.failing = {0x30};
        EXPECT_EQ(each(&hw, blocks.data(), 2, nullptr, 0), -1);
        // The one read of word 0x06 belongs to the call before this. In the last call word 0x30
        // failed in the first block, so the second block's pointer was not read again.
        EXPECT_EQ(std::count(memory_.reads.begin(), memory_.reads.end(), 0x06u), 1) << "ended at the first block";
    }
}

// ---- EERD and EEWR -----------------------------------------------------------------------------

// A 4,096-word part of 16 address bits, EEC telling so, with more of the "eeprom" option.
std::string Part16(const std::string& more = "", const char* eec = "0x3500", unsigned words = 4096) {
    // The text in more lands inside the "eeprom" object, after word_count. A caller can also close
    // that object and open another, as the "sync" case in SpiAcquireAndReadyFailures does; the
    // braces added here then close that one.
    return std::string(R"({"registers": {"0x10010": ")") + eec +
           R"("}, "eeprom": {"address_bits": 16, "word_count": )" + std::to_string(words) +
           (more.empty() ? "" : ", " + more) + "}}";
}

// Word 5 holds 48879 = 0xBEEF. The part reports done at the second poll, so a driver that took the
// data at the first would be caught.
TEST_F(TanvoEepromTest, EerdStartsPollsAndTakesTheData) {
    tanvo_hw& hw = Open(Part16(R"("words": [0, 0, 0, 0, 0, 48879], "eerd": {"done_after_polls": 2})"));
    UINT16 word = 0;
    ASSERT_EQ(tanvo_read_eerd_generic(&hw, 5, &word), 0);
    EXPECT_EQ(word, 0xBEEF);
    const std::vector<Access> at = At(kEec, kEewr);
    // The five accesses are the EEC read for the parameters, the start, two polls and a separate
    // read for the data. Asserted, because the lines below index into the list.
    ASSERT_EQ(at.size(), 5u);
    EXPECT_EQ(at[0], (Access{'R', kEec, 0x3500}));
    // The word address sits above two low bits and bit 0 starts the engine: (5 << 2) | 1 = 0x15.
    EXPECT_EQ(at[1], (Access{'W', kEerd, (5 << 2) | 1}));
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(std::make_pair(at[i].kind, at[i].offset), std::make_pair('R', kEerd));
    EXPECT_EQ(at[2].value & 0x2, 0u) << "not done at the first poll";
    EXPECT_EQ(at[3].value & 0x2, 0x2u) << "done at the second";
    // The data comes back in the upper 16 bits of the register.
    EXPECT_EQ(at[4].value >> 16, 0xBEEFu);

    adapter_->Forget();
    std::array<UINT16, 2> two{};
    ASSERT_EQ(tanvo_read_eerd_buffer_generic(&hw, 4, 2, two.data()), 0);
    EXPECT_EQ(two, (std::array<UINT16, 2>{0, 0xBEEF}));
    // A buffer read has no burst form here; each word is started on its own.
    EXPECT_EQ(Count('W', kEerd), 2u);
}

TEST_F(TanvoEepromTest, EewrPollsWritesAndPollsAgain) {
    tanvo_hw& hw = Open(Part16());
    ASSERT_EQ(tanvo_write_eewr_generic(&hw, 7, 0x1234), 0);
    // Starts at EERD so that the parameters' EEC read stays out of the list.
    const std::vector<Access> at = At(kEerd, kEewr);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(std::make_pair(at[0].kind, at[0].offset), std::make_pair('R', kEewr));
    // The engine is polled before the write as well, so a write still in progress isn't overrun.
    // Bit 1 means done, and an idle engine reports it.
    EXPECT_EQ(at[0].value & 0x2, 0x2u) << "the idle engine reads done";
    // Data, address and start bit go out in one write: 0x1234 << 16 | 7 << 2 | 1 = 0x1234001D.
    EXPECT_EQ(at[1], (Access{'W', kEewr, 0x1234u << 16 | 7 << 2 | 1}));
    EXPECT_EQ(std::make_pair(at[2].kind, at[2].offset), std::make_pair('R', kEewr));
    EXPECT_EQ(at[2].value & 0x2, 0x2u);
    EXPECT_EQ(Words()[7], 0x1234);
    std::array<UINT16, 2> two = {0x1111, 0x2222};
    // Words 0x0FFE and 0x0FFF are the last two of the 4,096, so the range check must let a buffer
    // end exactly there.
    ASSERT_EQ(tanvo_write_eewr_buffer_generic(&hw, 0x0FFE, 2, two.data()), 0);
    EXPECT_EQ(Words()[0x0FFE], 0x1111);
    EXPECT_EQ(Words()[0x0FFF], 0x2222);
}

// Every word of the range must lie in the part and in the registers' 14-bit word field.
TEST_F(TanvoEepromTest, EngineRangesAreCheckedWhole) {
    struct Row {
        const char* eec;
        UINT16 offset;
        UINT16 count;
        INT32 status;
        const char* line;
    };
    // Two limits apply. With 0x3500 the part has 4096 words, so 4095 + 2 is one too many. With
    // 0x4D00 the size is 32768, but the 14-bit field ends at 0x3FFF, so 0x4000 is refused although
    // it lies in the part. Zero words is an argument error, -32, not an offset error.
    const std::vector<Row> rows = {
        {"0x3500", 4095, 1, 0, nullptr},
        {"0x3500", 4095, 2, -1, "Invalid EEPROM offset"},
        {"0x3500", 4096, 1, -1, "Invalid EEPROM offset"},
        {"0x3500", 0, 0, -32, "Invalid EEPROM words"},
        {"0x4D00", 0x3FFF, 1, 0, nullptr},
        {"0x4D00", 0x3FFF, 2, -1, "Invalid EEPROM offset"},
        {"0x4D00", 0x4000, 1, -1, "Invalid EEPROM offset"},
        {"0x4D00", 0x7FFF, 1, -1, "Invalid EEPROM offset"},
    };
    for (const Row& row : rows) {
        for (const bool write : {false, true}) {
            tanvo_hw& hw = Open(Part16("", row.eec));
            std::array<UINT16, 2> data = {0x5555, 0x6666};
            const INT32 status = write ? tanvo_write_eewr_buffer_generic(&hw, row.offset, row.count, data.data())
                                       : tanvo_read_eerd_buffer_generic(&hw, row.offset, row.count, data.data());
            EXPECT_EQ(status, row.status) << row.eec << " " << row.offset << "+" << row.count << " " << write;
            const UINT32 reg = write ? kEewr : kEerd;
            // A refused range must not start even the words that would have been valid, so the
            // number of starts is either the whole count or none.
            EXPECT_EQ(Count('W', reg), status == 0 ? row.count : 0u) << row.offset << " " << write;
            if (status == 0) continue;
            EXPECT_EQ(Count('R', reg), 0u);
            const std::string name = write ? "tanvo_write_eewr_buffer_generic: " : "tanvo_read_eerd_buffer_generic: ";
            // The messages have no newline: the sink ends them.
            EXPECT_EQ(Messages().back(), name + row.line + "\n") << row.offset << " " << write;
        }
    }
}

TEST_F(TanvoEepromTest, EngineNeverDoneTimesOut) {
    tanvo_hw& hw = Open(Part16(R"("eerd": {"never": true}, "eewr": {"never": true})"));
    UINT16 word = 0;
    (void)tanvo_init_eeprom_params_generic(&hw);
    adapter_->Forget();
    const uint64_t start = adapter_->NowUs();
    EXPECT_EQ(tanvo_read_eerd_generic(&hw, 1, &word), -1);
    // 100,000 polls over at least 500,000 us of the adapter's clock, which is 5 us for each poll.
    EXPECT_EQ(Count('R', kEerd), 100000u);
    EXPECT_GE(adapter_->NowUs() - start, 500000u);
    EXPECT_LT(adapter_->NowUs() - start, 510000u);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"tanvo_poll_eerd_eewr_done: EEPROM read/write done polling timed out\n",
                                        "tanvo_read_eerd_buffer_generic: Eeprom read timed out\n"}));
    adapter_->Forget();
    EXPECT_EQ(tanvo_write_eewr_generic(&hw, 1, 2), -1) << "the idle engine was done, the started one never";
    EXPECT_EQ(Count('W', kEewr), 1u);
    // One poll before the write, answered done by the idle engine, then 100,000 after it.
    EXPECT_EQ(Count('R', kEewr), 100001u);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"tanvo_poll_eerd_eewr_done: EEPROM read/write done polling timed out\n",
                                        "tanvo_write_eewr_buffer_generic: Eeprom write EEWR timed out\n"}));
}

// ---- SPI ---------------------------------------------------------------------------------------

// The bytes each SPI command carried, from the EEC writes: data in at each rising clock while selected, a
// command ended by chip select going high.
std::vector<std::vector<UINT8>> SpiCommands(const std::vector<Access>& accesses) {
    std::vector<std::vector<UINT8>> commands;
    std::vector<bool> bits;
    // Starts as deselected with the clock low, so the first selection isn't taken for the end of a
    // command.
    UINT32 previous = 0x2;
    const auto end = [&] {
        if (bits.empty()) return;
        std::vector<UINT8> bytes;
        // Bits are gathered most significant first, and a remainder of fewer than eight is
        // dropped.
        for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
            UINT8 byte = 0;
            for (size_t j = 0; j < 8; ++j) byte = static_cast<UINT8>(byte << 1 | (bits[i + j] ? 1 : 0));
            bytes.push_back(byte);
        }
        commands.push_back(bytes);
        bits.clear();
    };
    for (const Access& a : accesses) {
        if (a.kind != 'W' || a.offset != kEec) continue;
        const bool selected = (a.value & 0x2) == 0;
        // In these EEC writes bit 0 is the clock, bit 1 the chip select, active low, and bit 2 the
        // data in. A bit counts just where the clock was low in the write before and is high in
        // this one; other pin changes carry no data.
        if (selected && (previous & 0x1) == 0 && (a.value & 0x1) != 0) bits.push_back((a.value & 0x4) != 0);
        if ((previous & 0x2) == 0 && !selected) end();
        previous = a.value;
    }
    // Takes in a command that was still selected when the trace ended.
    end();
    return commands;
}

using Bytes = std::vector<std::vector<UINT8>>;

TEST_F(TanvoEepromTest, SpiReadCarriesTheOpcodeAndByteAddress) {
    struct Row {
        const char* options;
        UINT16 word;
        Bytes commands;
    };
    // The status read's answer and the read's data are clocked in with data in low: zeros here.
    const std::vector<Row> rows = {
        {R"({"registers": {"0x10010": "0x1100"}, "eeprom": {"address_bits": 8, "word_count": 256}})",
         0x80,
         {{0x05, 0x00}, {0x0B, 0x00, 0x00, 0x00}}},
        {R"({"registers": {"0x10010": "0x1100"}, "eeprom": {"address_bits": 8, "word_count": 256}})",
         0x7F,
         {{0x05, 0x00}, {0x03, 0xFE, 0x00, 0x00}}},
        {R"({"registers": {"0x10010": "0x3500"}, "eeprom": {"address_bits": 16, "word_count": 4096}})",
         0x100,
         {{0x05, 0x00}, {0x03, 0x02, 0x00, 0x00, 0x00}}},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = Open(row.options);
        Words()[row.word] = 0xBEEF;
        UINT16 word = 0;
        ASSERT_EQ(tanvo_read_eeprom_bit_bang_generic(&hw, row.word, &word), 0);
        EXPECT_EQ(word, 0xBEEF);
        EXPECT_EQ(SpiCommands(Accesses()), row.commands) << row.word;
        // The semaphore around it all, the pins deselected and the request dropped at the end.
        const std::vector<Access> sync = At(kSwFwSync, kSwFwSync);
        // The semaphore register is read before it is written, and its bit 0 is then set once and
        // cleared once.
        EXPECT_EQ(sync.front().kind, 'R');
        std::vector<UINT32> syncWrites;
        for (const Access& a : sync) {
            if (a.kind == 'W') syncWrites.push_back(a.value & 0x1);
        }
        EXPECT_EQ(syncWrites, (std::vector<UINT32>{1, 0}));
        std::vector<Access> eecWrites;
        for (const Access& a : At(kEec, kEec)) {
            if (a.kind == 'W') eecWrites.push_back(a);
        }
        // 0xC3 covers the request, the grant, the chip select and the clock; of these just the
        // request may be set. Driving the pins before the grant would collide with another user of
        // the EEPROM.
        EXPECT_EQ(eecWrites.front().value & 0xC3, 0x40u) << "the request first";
        EXPECT_EQ(eecWrites.back().value & 0x43, 0x02u);
        // Acquire: request, grant read, clock and select low, flushed; release: deselect, flushed, request dropped.
        const std::vector<Access> pins = At(kStatus, kEec);
        const auto isPinWrite = [](const Access& a) { return a.kind == 'W' && a.offset == kEec; };
        // Steps back from the first EEC write to the read before it, whose value v0 the driver
        // builds the request on.
        const auto first = std::ranges::find_if(pins, isPinWrite) - 1;
        ASSERT_GE(pins.end() - first, 10);
        const UINT32 v0 = first[0].value;
        // Values that the hardware supplies are taken from the trace itself; what is checked is
        // how each write is made from the read before it.
        EXPECT_EQ(std::vector<Access>(first, first + 5), (std::vector<Access>{{'R', kEec, v0},
                                                                              {'W', kEec, v0 | 0x40},
                                                                              {'R', kEec, first[2].value},
                                                                              {'W', kEec, first[2].value & ~0x3u},
                                                                              {'R', kStatus, first[4].value}}));
        EXPECT_EQ(first[2].value & 0x80, 0x80u);
        // base() of the reverse iterator points one past the last EEC write, so stepping back by
        // one lands on it. The three entries before it complete the release.
        const auto last = std::find_if(pins.rbegin(), pins.rend(), isPinWrite).base() - 1;
        const UINT32 vt = last[-3].value;
        EXPECT_EQ(std::vector<Access>(last - 3, last + 1), (std::vector<Access>{{'R', kEec, vt},
                                                                                {'W', kEec, (vt | 0x2) & ~0x1u},
                                                                                {'R', kStatus, last[-1].value},
                                                                                {'W', kEec, (vt | 0x2) & ~0x41u}}));
        // Bit 0 of the semaphore must be clear again, or the next user would be kept out.
        EXPECT_EQ(adapter_->Model().Registers().Peek(kSwFwSync) & 0x1, 0u);
    }
    tanvo_hw& hw = Open(rows[0].options);
    UINT16 word = 0;
    // The part has 256 words, so 255 is the last valid address; a two-word read from 255 and a
    // read of zero words are refused as well.
    EXPECT_EQ(tanvo_read_eeprom_bit_bang_generic(&hw, 256, &word), -1);
    std::array<UINT16, 2> two{};
    EXPECT_EQ(tanvo_read_eeprom_buffer_bit_bang_generic(&hw, 255, 2, two.data()), -1);
    EXPECT_EQ(tanvo_read_eeprom_buffer_bit_bang_generic(&hw, 0, 0, two.data()), -32);
    // Refused ranges never reach the pins, so there is neither a request nor a clock edge.
    EXPECT_EQ(Count('W', kEec), 0u);
}

// Low byte first on the wire.
std::vector<UINT8> WireBytes(UINT16 first, UINT16 count) {
    std::vector<UINT8> bytes;
    for (UINT16 i = 0; i < count; ++i) {
        // The same pattern, 0xA100 plus the word's address, fills the data in
        // SpiWriteSplitsAtPageEnds, so a word sent to the wrong address shows in the bytes.
        const UINT16 word = static_cast<UINT16>(0xA100 + first + i);
        bytes.push_back(static_cast<UINT8>(word));
        bytes.push_back(static_cast<UINT8>(word >> 8));
    }
    return bytes;
}

// The opcode 0x02, the byte address high byte first, then the data. Word 8 gives 0x02, 0x00, 0x10.
// This layout fits parts with 16 address bits only.
std::vector<UINT8> WriteCommand(UINT16 word, UINT16 count) {
    std::vector<UINT8> command = {0x02, static_cast<UINT8>(word * 2 >> 8), static_cast<UINT8>(word * 2)};
    for (const UINT8 byte : WireBytes(word, count)) command.push_back(byte);
    return command;
}

// Each command ends at its page's last word, or after one word without a page size; 10 ms after each.
TEST_F(TanvoEepromTest, SpiWriteSplitsAtPageEnds) {
    struct Row {
        UINT16 page;
        Bytes commands;
    };
    // Words 4 to 15 are written. With pages of 8 the first command must stop at word 7, since a
    // part wraps inside its page, and the second takes 8 to 15. Each write needs its own 0x06
    // before it, while the status command 0x05 shows up once, at the start.
    const std::vector<Row> rows = {
        {8, {{0x05, 0x00}, {0x06}, WriteCommand(4, 4), {0x06}, WriteCommand(8, 8)}},
        {4, {{0x05, 0x00}, {0x06}, WriteCommand(4, 4), {0x06}, WriteCommand(8, 4), {0x06}, WriteCommand(12, 4)}},
        {0,
         [] {
             Bytes commands = {{0x05, 0x00}};
             for (UINT16 w = 4; w < 16; ++w) {
                 commands.push_back({0x06});
                 commands.push_back(WriteCommand(w, 1));
             }
             return commands;
         }()},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw = Open(Part16(R"("page_bytes": 16)"));
        ASSERT_EQ(tanvo_init_eeprom_params_generic(&hw), 0);
        // Set by hand to choose the splitting. With 0 and only twelve words there is no room for
        // the 128-word probe, so the words go out one by one.
        hw.eeprom.word_page_size = row.page;
        // Removes the semaphore's wait from the elapsed time, which then has to come from the
        // waits after the writes.
        hw.eeprom.semaphore_delay = 0;
        std::vector<UINT16> data;
        for (UINT16 w = 4; w < 16; ++w) data.push_back(static_cast<UINT16>(0xA100 + w));
        adapter_->Forget();
        const uint64_t start = adapter_->NowUs();
        ASSERT_EQ(tanvo_write_eeprom_buffer_bit_bang_generic(&hw, 4, 12, data.data()), 0);
        const uint64_t elapsed = adapter_->NowUs() - start;
        // Without the status command the list is pairs of 0x06 and a write. For pages of 8 that is
        // (5 - 1) / 2 = 2 writes and at least 20,000 us.
        const uint64_t writes = (row.commands.size() - 1) / 2;
        EXPECT_GE(elapsed, writes * 10000) << row.page;
        EXPECT_EQ(SpiCommands(Accesses()), row.commands) << row.page;
        EXPECT_EQ(std::vector<UINT16>(Words().begin() + 4, Words().begin() + 16), data) << row.page;
    }
}

// A long enough write first sends a 128-word probe to a 128-word boundary inside its own range, so
// the words it disturbs are overwritten by the data afterwards. The page size found is kept in
// word_page_size, which stays 0 if none was found.
TEST_F(TanvoEepromTest, PageSizeDetection) {
    struct Row {
        const char* name;
        const char* more;
        UINT16 offset;
        UINT16 words;
        UINT16 page;
        bool detected;
        size_t writeCommands;  // the probe's included
    };
    const std::string kDetected = "tanvo_detect_eeprom_page_size_generic: Detected EEPROM page size = ";
    // Chunks of 256 words: at offset 0 pages 0-31, then 256-299 in 5 pages and a part; at offset 10 words 10-15,
    // 31 pages, 264-265, then 266-271, 4 pages, 304-309.
    const std::vector<Row> rows = {
        {"an 8-word page", R"("page_bytes": 16)", 0, 300, 8, true, 1 + 32 + 6},
        {"at offset 10 the probe goes to 128", R"("page_bytes": 16)", 10, 300, 8, true, 1 + 33 + 6},
        {"a 128-word page", R"("page_bytes": 256)", 0, 200, 128, true, 1 + 2},
        {"a part ignoring writes of the first word", R"("failing_writes": {"words": [0]})", 0, 200, 0, false, 1 + 200},
        {"the word 100 reads back", R"("failing_writes": {"words": [0]})", 0, 200, 0, false, 1 + 200},
        {"no aligned 128 words in the range", R"("page_bytes": 16)", 10, 200, 0, false, 200},
    };
    for (const Row& row : rows) {
        // 0x1D00 has size field 3, so 64 << 3 = 512 words, in step with the word count given to
        // the simulated part.
        tanvo_hw& hw = Open(Part16(row.more, "0x1D00", 512));
        ASSERT_EQ(tanvo_init_eeprom_params_generic(&hw), 0);
        hw.eeprom.semaphore_delay = 0;
        for (UINT16 w = 0; w < 10; ++w) Words()[w] = static_cast<UINT16>(0x5000 + w);
        // The row's name matters here: the one containing "100" makes word 0 hold 100. As that
        // word also ignores writes, the probe reads 100 back, and no page size may come of it.
        Words()[0] = std::string(row.name).find("100") != std::string::npos ? 100 : 0x1234;
        // Words below offset 10 are outside the range of those rows, so neither the probe nor the
        // data may change them.
        const std::vector<UINT16> before(Words().begin(), Words().begin() + 10);
        std::vector<UINT16> data(row.words);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UINT16>(0xC000 + i);
        adapter_->Forget();
        ASSERT_EQ(tanvo_write_eeprom_buffer_bit_bang_generic(&hw, row.offset, row.words, data.data()), 0) << row.name;
        EXPECT_EQ(hw.eeprom.word_page_size, row.page) << row.name;
        const std::vector<std::string> lines = Messages();
        const bool detected =
            std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(kDetected); });
        EXPECT_EQ(detected, row.detected) << row.name;
        if (row.detected) {
            EXPECT_EQ(lines.back(), kDetected + std::to_string(row.page) + " words.\n") << row.name;
        }
        size_t writeCommands = 0;
        std::vector<UINT8> first;
        for (const auto& command : SpiCommands(Accesses())) {
            if (command.empty() || command[0] != 0x02) continue;
            if (writeCommands++ == 0) first = command;
        }
        EXPECT_EQ(writeCommands, row.writeCommands) << row.name;
        if (row.offset == 10 && row.detected) {
            // Word 128 is byte 0x100. The probe is three bytes of opcode and address followed by
            // 256 bytes of data.
            EXPECT_EQ(std::vector<UINT8>(first.begin(), first.begin() + 3), (std::vector<UINT8>{0x02, 0x01, 0x00}))
                << "the probe at word 128";
            EXPECT_EQ(first.size(), 3u + 2 * 128);
        }
        if (row.offset == 10) {
            EXPECT_EQ(std::vector<UINT16>(Words().begin(), Words().begin() + 10), before) << row.name;
        }
        const size_t stored = row.detected || row.offset != 0 ? 0 : 1;  // a failing first word keeps its value
        EXPECT_EQ(std::vector<UINT16>(Words().begin() + row.offset + stored, Words().begin() + row.offset + row.words),
                  std::vector<UINT16>(data.begin() + stored, data.end()))
            << row.name;
    }
}

TEST_F(TanvoEepromTest, SpiAcquireAndReadyFailures) {
    {
        tanvo_hw& hw = Open(Part16(R"("grant": {"never": true})"));
        UINT16 word = 0;
        EXPECT_EQ(tanvo_read_eeprom_bit_bang_generic(&hw, 0, &word), -1);
        EXPECT_EQ(Messages().back(), "tanvo_acquire_eeprom: Could not acquire EEPROM grant\n");
        // The first entry is the parameters' read and the second the read the request is built on,
        // so the request itself is entry 2.
        const std::vector<Access> eec = At(kEec, kEec);
        // The parameters' read, the request, 1000 polls, the request dropped.
        ASSERT_EQ(eec.size(), 1u + 1 + 1 + 1000 + 1);
        EXPECT_EQ(eec[2].kind, 'W');
        EXPECT_EQ(eec[2].value & 0x40, 0x40u);
        EXPECT_EQ(eec.back().kind, 'W');
        // A request left standing after the timeout would keep asking for the pins, so it has to
        // be withdrawn, and the semaphore released too.
        EXPECT_EQ(eec.back().value & 0x40, 0u);
        EXPECT_EQ(adapter_->Model().Registers().Peek(kSwFwSync) & 0x1, 0u) << "mask 0x1 released";
    }
    {
        tanvo_hw& hw = Open(Part16(R"("failing_writes": {"words": [5], "how": "not_done"})"));
        // Succeeds although the part stays busy afterwards: the driver looks at the status before
        // a command, so the trouble shows at the next one.
        ASSERT_EQ(tanvo_write_eeprom_generic(&hw, 5, 0x1234), 0);
        adapter_->Forget();
        UINT16 word = 0;
        EXPECT_EQ(tanvo_read_eeprom_bit_bang_generic(&hw, 0, &word), -1);
        EXPECT_EQ(Messages(), std::vector<std::string>{"tanvo_ready_eeprom: SPI EEPROM Status error\n"});
        const Bytes commands = SpiCommands(Accesses());
        EXPECT_EQ(commands.size(), 1000u);
        // All the commands are status reads, so no read opcode goes to a part that is still busy.
        // The write below is refused for the same reason.
        EXPECT_EQ(std::ranges::count(commands, std::vector<UINT8>{0x05, 0x00}), 1000);
        EXPECT_EQ(adapter_->Model().Registers().Peek(kSwFwSync) & 0x1, 0u);
        EXPECT_EQ(tanvo_write_eeprom_generic(&hw, 6, 0x1234), -1);
    }
    {
        // The text closes the "eeprom" object early and opens "sync", whose brace Part16 supplies.
        // Bit 0x20 is held by the firmware for good, so the driver can't take its own bit, returns
        // -16 and leaves EEC unwritten.
        tanvo_hw& hw = Open(Part16(R"("words": [1]}, "sync": {"firmware": [{"bits": "0x20", "forever": true}])"));
        UINT16 word = 0;
        EXPECT_EQ(tanvo_read_eeprom_bit_bang_generic(&hw, 0, &word), -16);
        EXPECT_EQ(tanvo_write_eeprom_generic(&hw, 0, 1), -16);
        EXPECT_EQ(Count('W', kEec), 0u);
    }
}

// ---- flash-register word write -----------------------------------------------------------------

TEST_F(TanvoEepromTest, FlswWordWrite) {
    tanvo_hw& hw = Open(Part16());
    const uint64_t start = adapter_->NowUs();
    ASSERT_EQ(tanvo_write_eeprom_flsw_generic(&hw, 3, 0x1234), 0);
    EXPECT_GE(adapter_->NowUs() - start, 10u);
    EXPECT_EQ(Words()[3], 0x1234);
    const std::vector<Access> at = At(kFlswCtl, kFlswCnt);
    ASSERT_GE(at.size(), 6u);
    // The order is the byte count 2, the command with the byte address 3 * 2 = 6, polling until
    // bit 30 reports done, and only then the data, followed by polling again.
    EXPECT_EQ(at[0], (Access{'W', kFlswCnt, 2}));
    EXPECT_EQ(at[1], (Access{'W', kFlswCtl, 0x1000006}));
    EXPECT_EQ(std::make_pair(at[2].kind, at[2].offset), std::make_pair('R', kFlswCtl));
    EXPECT_EQ(std::make_pair(at[3].kind, at[3].offset), std::make_pair('R', kFlswCtl));
    EXPECT_EQ(at[3].value & 0x40000000, 0x40000000u) << "the command is done";
    EXPECT_EQ(at[4], (Access{'W', kFlswData, 0x1234}));
    for (size_t i = 5; i < at.size(); ++i)
        EXPECT_EQ(std::make_pair(at[i].kind, at[i].offset), std::make_pair('R', kFlswCtl));
    EXPECT_EQ(at.back().value & 0x40000000, 0x40000000u);
    // Unlike the SPI operations, this one doesn't take the semaphore, so its caller has to hold
    // it.
    EXPECT_EQ(Count('W', 0x10160), 0u) << "no semaphore of its own";

    std::array<UINT16, 2> two{};
    EXPECT_EQ(tanvo_write_eeprom_buffer_flsw_generic(&hw, 4095, 2, two.data()), -1);
    EXPECT_EQ(tanvo_write_eeprom_buffer_flsw_generic(&hw, 0, 0, two.data()), -32);
}

// A protected word ends only itself; the write tells of it at the end.
TEST_F(TanvoEepromTest, FlswProtectedWordMidBuffer) {
    tanvo_hw& hw = Open(Part16(R"("words": [0, 0, 0, 0, 0, 0], "flsw": {"protected_words": [4]})"));
    std::array<UINT16, 3> data = {0x1111, 0x2222, 0x3333};
    // Word 4 is protected, and the loop goes on to word 5 and still returns -37. A caller can't
    // conclude from the error that the later words were left unwritten.
    EXPECT_EQ(tanvo_write_eeprom_buffer_flsw_generic(&hw, 3, 3, data.data()), -37);
    EXPECT_EQ(Words()[3], 0x1111);
    EXPECT_EQ(Words()[4], 0);
    EXPECT_EQ(Words()[5], 0x3333);
    std::vector<UINT32> commands;
    for (const Access& a : At(kFlswCtl, kFlswCtl)) {
        if (a.kind == 'W') commands.push_back(a.value);
    }
    // One command for each word, at the byte addresses 3 * 2 = 6, 4 * 2 = 8 and 5 * 2 = 0x0A; the
    // refused word isn't tried again.
    EXPECT_EQ(commands, (std::vector<UINT32>{0x1000006, 0x1000008, 0x100000A}));
}

TEST_F(TanvoEepromTest, FlswNeverDoneTimesOutAfterAHundredSeconds) {
#ifdef ZELM_SANITIZED
    GTEST_SKIP() << "a hundred million polls: many minutes under the sanitizers";
#endif
    // Module 3's own record: no test module keeping each of the hundred million reads, and neither the trail nor
    // the driver's requests (each wait one) kept.
    XgbeAdapter adapter(tanvo_fixture::XgbeSetup{.device = TANVO_DEV_ID_VZ412_SFP,
                                                 .modelOptions = Part16(R"("flsw": {"never_done": true})"),
                                                 .throughModule3 = true});
    ASSERT_EQ(adapter.OpenStatus(), TOVI_SUCCESS);
    // Each poll would otherwise add an entry to the trail, and each wait one to the record, a
    // hundred million of either.
    adapter.Model().KeepTrail(false);
    adapter.Machine().GetRecord().Ignore("tovi_request");
    const uint64_t start = adapter.NowUs();
    EXPECT_EQ(tanvo_write_eeprom_flsw_generic(&adapter.Hw(), 3, 0x1234), -1);
    // Measured on the adapter's clock in microseconds: at least 100 seconds and less than one
    // more.
    EXPECT_GE(adapter.NowUs() - start, 100000000u);
    EXPECT_LT(adapter.NowUs() - start, 101000000u);
}

// ---- the VZ402 checksum ------------------------------------------------------------------------

TEST_F(TanvoEepromTest, Vz402ChecksumThroughEerd) {
    // Sections: 0x100 (3 words), word 4's left out, 0xFFD reaching word_size left out, 0xFFC ending below it,
    // a pointer at word_size left out.
    std::map<UINT32, UINT16> words = {{0x03, 0x0100},  {0x04, 0x0200}, {0x06, 0x0FFD}, {0x07, 0x0FFC}, {0x08, 0x1000},
                                      {0x100, 3},      {0x101, 1},     {0x102, 2},     {0x103, 3},     {0x200, 1},
                                      {0x201, 0x4000}, {0xFFC, 3},     {0xFFD, 0x10},  {0xFFE, 0x20},  {0xFFF, 0x30}};
    std::string list;
    // Spells out all 4,096 words for the simulated part, blank where the map has none.
    for (UINT32 w = 0; w < 0x1000; ++w) {
        list += (w == 0 ? "" : ",") + std::to_string(words.contains(w) ? words[w] : 0xFFFF);
    }
    // The 63 words of the first stage, five of them pointers and 58 blank. The pointers count with
    // their own values even where their sections are left out.
    const UINT32 first = 58 * 0xFFFF + 0x0100 + 0x0200 + 0x0FFD + 0x0FFC + 0x1000;
    struct Row {
        const char* failing;
        UINT32 sum;
        size_t lines;
    };
    // 258 is word 0x102, so that section adds its first word, 1, and loses 2 and 3; the generic
    // sum would have gone on to word 0x103. 4092 is word 0xFFC, a length, and its failure drops
    // that section and ends the walk with what was summed before.
    const std::vector<Row> rows = {
        {"[]", first + 1 + 2 + 3 + 0x10 + 0x20 + 0x30, 0},
        // A section word that fails ends its section only.
        {"[258]", first + 1 + 0x10 + 0x20 + 0x30, 1},
        // A length that fails ends the sum.
        {"[4092]", first + 1 + 2 + 3, 1},
    };
    for (const Row& row : rows) {
        tanvo_hw& hw =
            Open(Part16(std::string(R"("words": [)") + list + R"(], "eerd": {"failing_words": )" + row.failing + "}",
                        "0x3500", 4096),
                 tanvo_mac_VZ402);
        EXPECT_EQ(tanvo_calc_eeprom_checksum_VZ402(&hw), static_cast<UINT16>(0xBABA - row.sum)) << row.failing;
        size_t failed = 0;
        // Counts just the calculation's own line, so other lines logged during the run don't
        // disturb the number.
        for (const std::string& line : Messages()) {
            failed += line == "tanvo_calc_eeprom_checksum_VZ402: EEPROM read failed\n";
        }
        EXPECT_EQ(failed, row.lines) << row.failing;
        EXPECT_GT(Count('W', kEerd), 0u);
        EXPECT_EQ(Count('W', 0x10160), 0u) << "the caller holds the semaphore";
    }
}

}  // namespace
