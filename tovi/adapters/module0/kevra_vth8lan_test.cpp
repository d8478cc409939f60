/*
 * Tests the flash-backed NVM routines against a simulated flash window. The fixture binds a model
 * with chosen flash contents and injected faults, runs the NVM set-up, then compares return codes,
 * printed messages, register accesses and the model's cycle log with exact expectations. Written
 * words are held in a shadow RAM in the hardware record; a checksum update copies them with the
 * valid bank into the other bank, signs that one and invalidates the old. The tests climb from
 * region set-up through bounds, bank detection and single cycles to whole commits. Binding must
 * come before any use of the flash pointer, and logs are emptied between steps so each check sees
 * one call.
 */
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_flash_window.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_vth8lan_test_support.h"
#include "tovi/src/os_i.h"

namespace {

using sim::description::json;
using sim::gbe::FlashCycle;
using sim::gbe::FlashCycleKind;

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kCtrlExt = 0x0018;

// The default region: sectors 1-2, bank 0 at flash byte 0x1000, bank 1 at 0x2000, 2,048 words each.
using kevra_test::kVthBank0;
constexpr uint32_t kBank1 = 0x2000;

using Image = std::vector<uint16_t>;

// Words 0x00-0x3F summing to 0xBABA, word 0x13 signed valid, both checksum flags set, the rest erased.
Image ValidImage() {
    // Words are stored low byte first, so the high byte of word 0x13 lands at byte 2 * 0x13 + 1 =
    // 0x27 of a bank. Its 0x80 there is the signature that bank detection looks for.
    Image image(kevra_test::kVthBankWords, 0xFFFF);
    for (uint16_t i = 0; i < 0x3F; ++i) image[i] = static_cast<uint16_t>(0x0100 + i);
    image[0x03] = 0x0001;
    image[0x04] = 0x5A5A;
    image[0x13] = 0x8013;
    image[0x19] = 0x0040;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
    // Unsigned 16-bit wraparound is intended: whatever the other 63 words add up to, this word
    // brings the total back to 0xBABA. It must be set last, after the special words are in place.
    image[0x3F] = static_cast<uint16_t>(0xBABA - sum);
    return image;
}

// The position is an absolute byte address in the flash, while the image is counted in 16-bit
// words.
json Contents(uint32_t at, const Image& image) {
    return json{{"at", at}, {"words", image}};
}

// The record is kept across bindings: a test may fill it before the family's NVM set-up sees it.
class KevraVth8lanTest : public kevra_test::VthAdapterTest {
protected:
    // This type decides the bank from the flash signatures and does not read EECD, so tests steer
    // it through the flash contents alone. Tests that need another type set it themselves.
    KevraVth8lanTest() { hw_.mac.type = kevra_vth10lan; }

    // The model with this "flash_window" (a 64 KiB flash unless given) and these other options, and the flash
    // window mapped as the adapter module maps it; the generic NVM table installed, nothing of the family's yet.
    void BindWindow(json window, json others = json::object()) {
        if (!window.contains("size")) window["size"] = 0x10000;
        others["flash_bar"] = 1;
        others["flash_window"] = window;
        // A failed ASSERT only leaves the function it stands in, so nested set-up calls are
        // wrapped to stop here as well and not go on with a half-bound model.
        ASSERT_NO_FATAL_FAILURE(BindJson(others));
        flash_ = sim::gbe::FindFlashWindow(*gbe_);
        ASSERT_NE(flash_, nullptr);
        Unmap();
        ASSERT_NO_FATAL_FAILURE(MapFlashWindow());
        // The generic table has to be in place first: a refused family set-up must leave its null
        // read routine standing, and a successful one keeps its reload routine.
        kevra_init_nvm_ops_generic(&hw_);
    }
    // As BindWindow, then the family's NVM set-up; the logs start empty.
    void BindFlash(json window, json others = json::object()) {
        ASSERT_NO_FATAL_FAILURE(BindWindow(std::move(window), std::move(others)));
        ASSERT_EQ(kevra_init_nvm_params_vth8lan(&hw_), KEVRA_SUCCESS);
        // The set-up itself prints mutex lines, which would otherwise appear in the exact message
        // lists that tests compare.
        Forget();
    }
    // Bank 0 holds the valid image, bank 1 is erased.
    void BindValidBank0(json window = json::object(), json others = json::object()) {
        // Replaces any contents the caller put in the window; tests that need other contents call
        // BindFlash directly.
        window["contents"] = json::array({Contents(kVthBank0, ValidImage())});
        BindFlash(std::move(window), std::move(others));
    }

    // Takes an absolute flash byte address, not a word offset or one relative to the region. The
    // low byte comes first: bytes 0x34, 0x12 give 0x1234.
    uint16_t FlashWord(uint32_t byte) const {
        return static_cast<uint16_t>(flash_->Flash()[byte] | flash_->Flash()[byte + 1] << 8);
    }
    // Returns a copy, so a snapshot taken before a commit can be compared with the flash
    // afterwards. The range must lie inside the flash.
    std::vector<uint8_t> FlashBytes(uint32_t at, uint32_t count) const {
        const auto flash = flash_->Flash();
        return {flash.begin() + at, flash.begin() + at + count};
    }
    // Keeps the order of the log, so an index into the result is the position among cycles of that
    // kind.
    std::vector<FlashCycle> CyclesOf(FlashCycleKind kind) const {
        std::vector<FlashCycle> cycles;
        for (const FlashCycle& cycle : flash_->Cycles()) {
            if (cycle.kind == kind) cycles.push_back(cycle);
        }
        return cycles;
    }
    // The erase cycles' addresses, from cycle `from` on.
    std::vector<uint64_t> EraseAddresses(size_t from = 0) const {
        // A count of cycles noted earlier, passed as the start, leaves out the erases of a
        // previous commit.
        std::vector<uint64_t> addresses;
        for (size_t i = from; i < flash_->Cycles().size(); ++i) {
            if (flash_->Cycles()[i].kind == FlashCycleKind::kErase) addresses.push_back(flash_->Cycles()[i].address);
        }
        return addresses;
    }
    // The accesses the model saw on the flash window.
    size_t WindowAccesses() const {
        return static_cast<size_t>(std::count_if(gbe_->Log().begin(), gbe_->Log().end(), [](const auto& access) {
            return access.path == sim::gbe::Path::kFlashWindow;
        }));
    }
    // The messages without the lock lines that every NVM operation prints.
    std::vector<std::string> Errors() {
        std::vector<std::string> lines;
        for (std::string& line : Messages()) {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test. A message that merely contains the phrase further on is kept.
            if (line.rfind("Shared code requesting", 0) != 0) lines.push_back(std::move(line));
        }
        return lines;
    }
    // An untouched entry is 0xFFFF and unmodified. Both parts matter, since 0xFFFF is also a value
    // that can be written, and then only the flag tells the two apart.
    bool ShadowClean() const {
        const auto& shadow = hw_.dev_spec.vth8lan.shadow_ram;
        return std::all_of(std::begin(shadow), std::end(shadow),
                           [](const kevra_shadow_ram& entry) { return entry.value == 0xFFFF && !entry.modified; });
    }

    // A read of region word 4 (flash 0x1008, holding 0x1234) over this window.
    void ReadWord4(json window, INT32 status, const std::vector<std::string>& messages, uint64_t at_least_us) {
        // Word 4 is byte 8 of the region, and the bytes 34 12 read back as 0x1234.
        window["contents"] = json::array({{{"at", kVthBank0 + 8}, {"bytes", "3412"}}});
        ASSERT_NO_FATAL_FAILURE(BindFlash(window));
        const uint64_t start = NowUs();
        // A marker value: a failed read must leave the caller's word untouched.
        UINT16 word = 0xAAAA;
        EXPECT_EQ(kevra_read_flash_word_vth8lan(&hw_, 4, &word), status);
        EXPECT_EQ(word, status == KEVRA_SUCCESS ? 0x1234 : 0xAAAA);
        // Compares the complete list, lock lines included, so this also shows that the flash-level
        // read takes no NVM lock.
        EXPECT_EQ(Messages(), messages);
        EXPECT_GE(NowUs() - start, at_least_us);
    }

    // Null until the first BindWindow, which looks it up again for each model it binds.
    sim::gbe::FlashWindowPart* flash_ = nullptr;
};

// ---- set-up -------------------------------------------------------------------------------------------

TEST_F(KevraVth8lanTest, InitTakesTheRegionFromGfpregAndRefusesABadOne) {
    struct Row {
        uint32_t first;
        uint32_t last;
        INT32 status;
        UINT32 base;
        UINT32 bank_words;
    };
    // Sectors are 4 KiB and the region is split into two equal banks. Sectors 3 to 6 start at 3 *
    // 0x1000 and hold 16 KiB, so a bank is 8 KiB or 4,096 words. A single sector would leave 1,024
    // words per bank, below the 2,048 of the image.
    const Row rows[] = {
        {1, 2, KEVRA_SUCCESS, 0x1000, 2048},
        {3, 6, KEVRA_SUCCESS, 0x3000, 4096},
        {2, 1, KEVRA_ERR_CONFIG, 0, 0},  // last below first
        {1, 1, KEVRA_ERR_CONFIG, 0, 0},  // one sector: a bank smaller than the image
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.first) + "-" + std::to_string(row.last));
        // Dirties one shadow entry beforehand, so the later clean check proves that the set-up
        // resets the shadow and does not just find it empty.
        hw_.dev_spec.vth8lan.shadow_ram[7] = {0x1234, TRUE};
        ASSERT_NO_FATAL_FAILURE(BindWindow({{"first_sector", row.first}, {"last_sector", row.last}}));
        EXPECT_EQ(kevra_init_nvm_params_vth8lan(&hw_), row.status);
        if (row.status != KEVRA_SUCCESS) {
            EXPECT_EQ(Messages(),
                      (std::vector<std::string>{"kevra_init_nvm_params_vth8lan: ERROR: Invalid GbE flash region\n"}));
            EXPECT_EQ(hw_.nvm.ops.read, kevra_null_read_nvm) << "nothing installed";
            continue;
        }
        EXPECT_EQ(hw_.nvm.type, kevra_nvm_flash_sw);
        // Stays 2,048 even for the region with 4,096-word banks: the usable image does not grow
        // with the bank.
        EXPECT_EQ(hw_.nvm.word_size, 2048);
        EXPECT_EQ(hw_.nvm.flash_base_addr, row.base);
        EXPECT_EQ(hw_.nvm.flash_bank_size, row.bank_words);
        EXPECT_TRUE(ShadowClean());
        // Printed without a line end; the sink ends every line.
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Shared code requesting mutex init, we ignore\n",
                                                        "Shared code requesting mutex init, we ignore\n"}));
        const kevra_nvm_operations& ops = hw_.nvm.ops;
        EXPECT_EQ(ops.acquire, kevra_acquire_nvm_vth8lan);
        EXPECT_EQ(ops.release, kevra_release_nvm_vth8lan);
        EXPECT_EQ(ops.read, kevra_read_nvm_vth8lan);
        EXPECT_EQ(ops.write, kevra_write_nvm_vth8lan);
        EXPECT_EQ(ops.update, kevra_update_nvm_checksum_vth8lan);
        EXPECT_EQ(ops.validate, kevra_validate_nvm_checksum_vth8lan);
        EXPECT_EQ(ops.valid_led_default, kevra_valid_led_default_vth8lan);
        EXPECT_EQ(ops.reload, kevra_reload_nvm_generic) << "the generic installer's";
        // Empties the record so that values installed for this row cannot satisfy the checks of
        // the next.
        hw_.nvm = kevra_nvm_info{};
    }
}

// A null window: every routine that would reach it stops before any access, with the init's status and text.
TEST_F(KevraVth8lanTest, NullWindowIsRefusedBeforeAnyAccess) {
    ASSERT_NO_FATAL_FAILURE(BindValidBank0());
    // Cleared only after a full set-up, so the routines below have a valid region and installed
    // operations and can fail on the missing mapping alone.
    hw_.flash_address = nullptr;
    const std::string unmapped = ": ERROR: Flash registers not mapped\n";

    EXPECT_EQ(kevra_init_nvm_params_vth8lan(&hw_), KEVRA_ERR_CONFIG);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_init_nvm_params_vth8lan" + unmapped}));
    SystemLog().clear();

    // The start value is neither bank number, which shows that detection stores bank 0 even when
    // it fails.
    UINT32 bank = 7;
    EXPECT_EQ(kevra_valid_nvm_bank_detect_vth8lan(&hw_, &bank), KEVRA_ERR_CONFIG);
    EXPECT_EQ(bank, 0u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_flash_cycle_init_vth8lan" + unmapped}));
    SystemLog().clear();

    UINT16 word = 0x1111;
    EXPECT_EQ(kevra_read_nvm_vth8lan(&hw_, 5, 1, &word), KEVRA_ERR_CONFIG);
    EXPECT_EQ(word, 0x1111);
    // The mapping message comes twice because a failed detection does not end the read: it falls
    // back to bank 0, and the word read then fails on its own. The second failure is the one
    // returned.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"kevra_flash_cycle_init_vth8lan" + unmapped,
                                                  "kevra_read_nvm_vth8lan: Could not detect valid bank, assuming "
                                                  "bank 0\n",
                                                  "kevra_flash_cycle_init_vth8lan" + unmapped,
                                                  "kevra_read_nvm_vth8lan: NVM read error: -3\n"}));
    SystemLog().clear();

    EXPECT_EQ(kevra_erase_flash_bank_vth8lan(&hw_, 1), KEVRA_ERR_CONFIG);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_erase_flash_bank_vth8lan" + unmapped}));
    // Only the system log was cleared between the calls, so this count covers all of them since
    // the binding.
    EXPECT_EQ(WindowAccesses(), 0u);
    EXPECT_TRUE(flash_->Cycles().empty());
}

// ---- bounds, reads, writes ------------------------------------------------------------------------------

TEST_F(KevraVth8lanTest, WordRangeBounds) {
    ASSERT_NO_FATAL_FAILURE(BindValidBank0());
    struct Row {
        UINT16 offset;
        UINT16 words;
        INT32 status;
    };
    // Offset plus count may reach 2,048 but not pass it: 2047 + 1 fits, 2047 + 2 does not. A count
    // of zero is refused too, as is an offset at the very end.
    const Row rows[] = {
        {2047, 1, KEVRA_SUCCESS}, {2047, 2, KEVRA_ERR_NVM}, {2048, 1, KEVRA_ERR_NVM},
        {0, 0, KEVRA_ERR_NVM},    {0, 2049, KEVRA_ERR_NVM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.offset) + "+" + std::to_string(row.words));
        // Two words are enough even for the row asking for 2,049, because a refusal has to come
        // before the buffer is touched.
        UINT16 data[2] = {0x1111, 0x1111};
        Forget();
        const size_t cycles = flash_->Cycles().size();
        EXPECT_EQ(kevra_read_nvm_vth8lan(&hw_, row.offset, row.words, data), row.status);
        if (row.status == KEVRA_SUCCESS) {
            EXPECT_EQ(data[0], 0xFFFF);
            EXPECT_TRUE(Errors().empty());
        } else {
            // No lock lines appear in the full list, so the range is checked before the NVM is
            // acquired. The read adds a general error line, while the write below prints only the
            // range message.
            EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_read_nvm_vth8lan: nvm parameter(s) out of bounds\n",
                                                            "kevra_read_nvm_vth8lan: NVM read error: -1\n"}));
            EXPECT_EQ(data[0], 0x1111);
            EXPECT_EQ(flash_->Cycles().size(), cycles);
        }
        SystemLog().clear();
        // Writes back what the read delivered. For the first row that is 0xFFFF, the same as an
        // empty shadow entry, so the final check has to rely on the modified flag.
        EXPECT_EQ(kevra_write_nvm_vth8lan(&hw_, row.offset, row.words, data), row.status);
        if (row.status != KEVRA_SUCCESS) {
            EXPECT_EQ(Messages(),
                      (std::vector<std::string>{"kevra_write_nvm_vth8lan: nvm parameter(s) out of bounds\n"}));
        }
    }
    EXPECT_TRUE(hw_.dev_spec.vth8lan.shadow_ram[2047].modified);
}

TEST_F(KevraVth8lanTest, ReadsComeFromTheValidBankUnlessTheShadowHoldsTheWord) {
    // Words 5 and 6 differ from bank 0, so the values read show which bank was used.
    Image bank1 = ValidImage();
    bank1[0x05] = 0xB105;
    bank1[0x06] = 0xB106;
    Image bank0 = ValidImage();
    bank0[0x13] = 0x0013;  // invalidated
    ASSERT_NO_FATAL_FAILURE(
        BindFlash({{"contents", json::array({Contents(kVthBank0, bank0), Contents(kBank1, bank1)})}}));

    UINT16 word = 0xBEEF;
    ASSERT_EQ(kevra_write_nvm_vth8lan(&hw_, 0x06, 1, &word), KEVRA_SUCCESS);
    EXPECT_TRUE(flash_->Cycles().empty()) << "a write stays in the shadow RAM";
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Shared code requesting mutex acquire, we ignore\n",
                                                    "Shared code requesting mutex release, we ignore\n"}));

    UINT16 data[3] = {};
    ASSERT_EQ(kevra_read_nvm_vth8lan(&hw_, 0x05, 3, data), KEVRA_SUCCESS);
    EXPECT_EQ(data[0], 0xB105);
    EXPECT_EQ(data[1], 0xBEEF) << "uncommitted, read back from the shadow";
    EXPECT_EQ(data[2], 0x0107);
    // Two signature bytes, then flash words 2048 + 5 and 2048 + 7 (byte offsets in the region).
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    // Word 6 would have been read at 0x200C. Its absence shows that a word held in the shadow
    // costs no flash cycle.
    for (const FlashCycle& cycle : CyclesOf(FlashCycleKind::kRead)) reads.emplace_back(cycle.address, cycle.bytes);
    EXPECT_EQ(reads, (std::vector<std::pair<uint64_t, uint32_t>>{{0x1027, 1}, {0x2027, 1}, {0x200A, 2}, {0x200E, 2}}));
}

TEST_F(KevraVth8lanTest, BankDetection) {
    ASSERT_NO_FATAL_FAILURE(BindFlash(json::object()));
    // VTH8 and VTH9 take the bank from EECD when bits 8-9 are both set.
    struct EecdRow {
        kevra_mac_type type;
        UINT32 eecd;
        UINT32 bank;
        bool flash_read;
    };
    // Bit 22 (0x00400000) names the bank once bits 8 and 9 are both set. The last type ignores the
    // register altogether, so its bank 1 comes from the flash.
    const EecdRow eecd_rows[] = {
        {kevra_vth8lan, 0x00400300, 1, false},
        {kevra_vth9lan, 0x00000300, 0, false},
        {kevra_vth8lan, 0x00400100, 1, true},  // bits 8-9 not both set: the signatures decide
        {kevra_vth10lan, 0x00400300, 1, true},
    };
    // Only bank 1 is signed, so the second row, which expects bank 0, can pass only if EECD
    // overrides the signatures.
    flash_->Flash()[kBank1 + 0x27] = 0x80;
    for (const EecdRow& row : eecd_rows) {
        SCOPED_TRACE(row.eecd);
        hw_.mac.type = row.type;
        scripts_[kEecd] = [&] { return row.eecd; };
        Forget();
        // Neither 0 nor 1, so the call must have stored its answer.
        UINT32 bank = 9;
        EXPECT_EQ(kevra_valid_nvm_bank_detect_vth8lan(&hw_, &bank), KEVRA_SUCCESS);
        EXPECT_EQ(bank, row.bank);
        EXPECT_EQ(flash_->Cycles().empty(), !row.flash_read);
        EXPECT_EQ(ReadsOf(kEecd), row.type == kevra_vth10lan ? 0u : 1u);
        if (row.flash_read && row.type == kevra_vth8lan) {
            EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_valid_nvm_bank_detect_vth8lan: Unable to determine "
                                                            "valid NVM bank via EEC - reading flash signature\n"}));
        }
    }

    // Signature bytes: (byte & 0xC0) == 0x80 is valid.
    hw_.mac.type = kevra_vth10lan;
    struct SignatureRow {
        uint8_t bank0;
        uint8_t bank1;
        INT32 status;
        UINT32 bank;
    };
    // Only the top two bits count and they must be 10: 0xBF passes, while 0xC0 (11), 0x7F (01) and
    // 0x00 (00) do not. When both banks are valid, bank 0 wins; when neither is, the call fails
    // and still stores bank 0.
    const SignatureRow signature_rows[] = {
        {0x80, 0xFF, KEVRA_SUCCESS, 0}, {0xBF, 0x80, KEVRA_SUCCESS, 0}, {0xC0, 0xBF, KEVRA_SUCCESS, 1},
        {0x7F, 0x80, KEVRA_SUCCESS, 1}, {0xC0, 0x7F, KEVRA_ERR_NVM, 0}, {0x00, 0xFF, KEVRA_ERR_NVM, 0},
    };
    for (const SignatureRow& row : signature_rows) {
        SCOPED_TRACE(std::to_string(row.bank0) + "/" + std::to_string(row.bank1));
        flash_->Flash()[kVthBank0 + 0x27] = row.bank0;
        flash_->Flash()[kBank1 + 0x27] = row.bank1;
        Forget();
        UINT32 bank = 9;
        EXPECT_EQ(kevra_valid_nvm_bank_detect_vth8lan(&hw_, &bank), row.status);
        EXPECT_EQ(bank, row.bank);
        if (row.status != KEVRA_SUCCESS) {
            EXPECT_EQ(
                Messages(),
                (std::vector<std::string>{"kevra_valid_nvm_bank_detect_vth8lan: ERROR: No valid NVM bank present\n"}));
        }
    }
}

// ---- flash cycles --------------------------------------------------------------------------------------

TEST_F(KevraVth8lanTest, DataCyclesCarryTheirSizeAndData) {
    ASSERT_NO_FATAL_FAILURE(BindFlash(json::object()));
    // Writing 0xFFFF to erased flash changes nothing, yet it still runs a cycle and is one of the
    // three counted below.
    EXPECT_EQ(kevra_write_flash_word_vth8lan(&hw_, 3, 0xFFFF), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_write_flash_word_vth8lan(&hw_, 4, 0x1234), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_write_flash_byte_vth8lan(&hw_, 10, 0x5A), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_write_flash_data_vth8lan(&hw_, 12, 1, 0x100), KEVRA_ERR_NVM) << "one byte holds no 0x100";
    EXPECT_EQ(kevra_write_flash_data_vth8lan(&hw_, 12, 3, 0), KEVRA_ERR_NVM);
    EXPECT_EQ(kevra_read_flash_data_vth8lan(&hw_, 0x1000000, 1, nullptr), KEVRA_ERR_NVM);
    EXPECT_EQ(kevra_read_flash_word_vth8lan(&hw_, 4, nullptr), KEVRA_ERR_NVM);
    EXPECT_EQ(flash_->Cycles().size(), 3u) << "the refusals run no cycle";
    EXPECT_EQ(FlashBytes(kVthBank0 + 6, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x34, 0x12}));
    EXPECT_EQ(flash_->Flash()[kVthBank0 + 10], 0x5A);

    UINT16 word = 0;
    EXPECT_EQ(kevra_read_flash_word_vth8lan(&hw_, 4, &word), KEVRA_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    UINT8 byte = 0;
    // Byte 9 is the upper half of word 4, hence 0x12 from 0x1234.
    EXPECT_EQ(kevra_read_flash_byte_vth8lan(&hw_, 9, &byte), KEVRA_SUCCESS);
    EXPECT_EQ(byte, 0x12);
    // The log holds the calls in order: word 3, word 4 and byte 10 written at indexes 0 to 2, then
    // the word and byte reads at 3 and 4.
    const std::vector<FlashCycle>& cycles = flash_->Cycles();
    ASSERT_EQ(cycles.size(), 5u);
    EXPECT_EQ(cycles[1].kind, FlashCycleKind::kWrite);
    EXPECT_EQ(cycles[1].address, kVthBank0 + 8);
    EXPECT_EQ(cycles[1].data, (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(cycles[2].bytes, 1u);
    EXPECT_EQ(cycles[4].kind, FlashCycleKind::kRead);
    EXPECT_EQ(cycles[4].bytes, 1u);
    // HSFLCTL as written for the cycles: write 2 bytes, write 1 byte, read 2 bytes, each then with flcgo.
    std::vector<uint64_t> controls;
    std::vector<uint64_t> statuses;
    for (const sim::gbe::Access& access : gbe_->Log()) {
        if (!access.write || access.path != sim::gbe::Path::kFlashWindow) continue;
        if (access.offset == 0x06) controls.push_back(access.value);
        if (access.offset == 0x04) statuses.push_back(access.value);
    }
    // Each cycle start clears a stale error and access error, then a stale done (descriptor valid, 4 KiB erase).
    ASSERT_GE(statuses.size(), 2u);
    // Bits 1 and 2 are the two error flags and bit 0 is done. Bits 3 and 14 are the erase size and
    // the descriptor flag, carried along from the value read: 0x4000 + 0x0008 + 0x0006 = 0x400E,
    // and with bit 0 it is 0x400F.
    EXPECT_EQ(statuses[0], 0x400Eu);
    EXPECT_EQ(statuses[1], 0x400Fu);
    // Bit 0 starts the cycle, 0x0004 marks a write, and bits 8 and up hold the byte count minus
    // one. A two-byte write is therefore 0x0100 + 0x0004 = 0x0104, then 0x0105 to start it; a
    // one-byte read is 0x0000, then 0x0001.
    EXPECT_EQ(controls,
              (std::vector<uint64_t>{0x0104, 0x0105, 0x0104, 0x0105, 0x0004, 0x0005, 0x0100, 0x0101, 0x0000, 0x0001}));
}

TEST_F(KevraVth8lanTest, ReadAttemptsAndCycleFaults) {
    struct Row {
        const char* name;
        json window;
        INT32 status;
        std::vector<std::string> messages;
    };
    // A read gets eleven attempts in all, and failed attempts print nothing. The invalid
    // descriptor prints its message once, so that failure ends the read without using up the
    // attempts.
    const Row rows[] = {
        {"ten failed reads, the eleventh attempt succeeds",
         {{"faults", json::array({{{"cycle", "read"}, {"count", 10}}})}},
         KEVRA_SUCCESS,
         {}},
        {"eleven failed reads", {{"faults", json::array({{{"cycle", "read"}, {"count", 11}}})}}, KEVRA_ERR_NVM, {}},
        {"descriptor invalid",
         {{"descriptor_valid", false}},
         KEVRA_ERR_NVM,
         {"kevra_flash_cycle_init_vth8lan: Flash descriptor invalid.  SW Sequencing must be used.\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(ReadWord4(row.window, row.status, row.messages, 0));
    }
    // The flash pointer now belongs to the last row's model, the one without a valid descriptor.
    EXPECT_EQ(flash_->Cycles().size(), 0u) << "no cycle starts without a descriptor";
}

// Each of these waits 10,000,000 polls 1 µs apart.
TEST_F(KevraVth8lanTest, CycleNeitherDoneNorFailedTimesOut) {
    // The single message shows that a timeout is final: only cycles that report a failure are
    // tried again.
    ReadWord4({{"faults", json::array({{{"cycle", "read"}, {"fault", "hang"}}})}}, KEVRA_ERR_NVM,
              {"kevra_read_flash_data_vth8lan: Timeout error - flash cycle did not complete.\n"}, 10000000);
}

TEST_F(KevraVth8lanTest, ForeignCycleKeepsTheControllerBusy) {
    ReadWord4({{"foreign_cycles", json::array({{{"forever", true}}})}}, KEVRA_ERR_NVM,
              {"kevra_flash_cycle_init_vth8lan: Flash controller busy, cannot get access\n"}, 10000000);
    EXPECT_TRUE(flash_->Cycles().empty());
}

TEST_F(KevraVth8lanTest, EraseRunsWholeSectorsInsideTheBank) {
    struct Row {
        uint32_t first;
        uint32_t last;
        unsigned berasesz;
        UINT32 bank;
        INT32 status;
        std::vector<uint64_t> addresses;
    };
    std::vector<uint64_t> small_sectors;
    // With 256-byte blocks a 4 KiB bank takes sixteen erase cycles, the last at 15 * 256 = 3,840.
    for (uint64_t at = 0; at <= 3840; at += 256) small_sectors.push_back(kBank1 + at);
    // The block size codes 0 to 3 mean 256 bytes, 4 KiB, 8 KiB and 64 KiB. An erase is accepted
    // only if the bank starts on a block boundary and is a whole number of blocks. Sectors 2 to 5
    // put bank 1 at 0x2000 + 0x2000 = 0x4000, which fits one 8 KiB block or two of 4 KiB.
    const Row rows[] = {
        {1, 2, 0, 1, KEVRA_SUCCESS, small_sectors},
        {1, 2, 1, 0, KEVRA_SUCCESS, {kVthBank0}},
        {1, 2, 2, 1, KEVRA_ERR_NVM, {}},  // 8 KiB blocks on 4 KiB banks
        {1, 2, 3, 0, KEVRA_ERR_NVM, {}},  // 64 KiB
        {2, 5, 1, 1, KEVRA_SUCCESS, {0x4000, 0x5000}},
        {2, 5, 2, 1, KEVRA_SUCCESS, {0x4000}},
        {1, 4, 2, 0, KEVRA_ERR_NVM, {}},  // bank start 0x1000 not on an 8 KiB block
        {2, 7, 2, 0, KEVRA_ERR_NVM, {}},  // 12 KiB banks
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.first) + "-" + std::to_string(row.last) + " berasesz " +
                     std::to_string(row.berasesz) + " bank " + std::to_string(row.bank));
        // The fill differs from 0xFF, so every 0xFF found later was made by the erase.
        ASSERT_NO_FATAL_FAILURE(BindFlash(
            {{"first_sector", row.first}, {"last_sector", row.last}, {"berasesz", row.berasesz}, {"fill", 0x5A}}));
        EXPECT_EQ(kevra_erase_flash_bank_vth8lan(&hw_, row.bank), row.status);
        EXPECT_EQ(EraseAddresses(), row.addresses);
        // The bank size is kept in words, while flash addresses count bytes.
        const uint32_t bank_bytes = 2 * hw_.nvm.flash_bank_size;
        const uint32_t start = hw_.nvm.flash_base_addr + (row.bank != 0 ? bank_bytes : 0);
        const auto flash = flash_->Flash();
        // Counts over the whole flash, not just the bank, so an erase that spilled into the
        // neighbouring bank or beyond the region would show up.
        const auto erased = static_cast<size_t>(std::count(flash.begin(), flash.end(), 0xFF));
        EXPECT_EQ(erased, row.status == KEVRA_SUCCESS ? bank_bytes : 0u) << "exactly the bank";
        if (row.status == KEVRA_SUCCESS) {
            EXPECT_EQ(flash[start], 0xFF);
            EXPECT_EQ(flash[start + bank_bytes - 1], 0xFF);
        }
    }
}

TEST_F(KevraVth8lanTest, EraseToleratesNineFailedCyclesPerCall) {
    for (const auto& [failures, status] : {std::pair{9, KEVRA_SUCCESS}, std::pair{10, KEVRA_ERR_NVM}}) {
        SCOPED_TRACE(failures);
        // The first sector fails 5 times, the ninth the rest: one budget for the call.
        ASSERT_NO_FATAL_FAILURE(BindFlash(
            {{"berasesz", 0},
             {"faults", json::array({{{"cycle", "erase"}, {"address", kBank1}, {"count", 5}},
                                     {{"cycle", "erase"}, {"address", kBank1 + 8 * 256}, {"count", failures - 5}}})}}));
        EXPECT_EQ(kevra_erase_flash_bank_vth8lan(&hw_, 1), status);
        // Nine failures are absorbed: 16 good cycles plus 9 failed ones. With ten, the first eight
        // sectors succeed and the tenth failure ends the call inside the ninth, giving 8 + 10
        // cycles.
        EXPECT_EQ(EraseAddresses().size(), status == KEVRA_SUCCESS ? 16u + 9 : 8u + 10);
    }
}

TEST_F(KevraVth8lanTest, ByteProgramRetriesAHundredTimes) {
    for (const auto& [forever, status] : {std::pair{false, KEVRA_SUCCESS}, std::pair{true, KEVRA_ERR_NVM}}) {
        SCOPED_TRACE(forever);
        // Each byte program has eleven cycle attempts: 100 programs fail, the 101st succeeds unless failing on.
        json fault = {{"cycle", "write"}, {"address", kVthBank0 + 0x21}};
        if (forever) {
            fault["forever"] = true;
        } else {
            // The fault counts cycles, not calls: 100 failing programs of eleven attempts each use
            // up 1,100.
            fault["count"] = 100 * 11;
        }
        ASSERT_NO_FATAL_FAILURE(BindFlash({{"faults", json::array({fault})}}));
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_retry_write_flash_byte_vth8lan(&hw_, 0x21, 0x9C), status);
        const std::vector<std::string> messages = Messages();
        // Both cases print 100 lines. The first program is silent and each of the 100 retries
        // announces itself, whether or not the last one succeeds.
        ASSERT_EQ(messages.size(), 100u);
        // The byte is printed in hexadecimal but the offset in decimal: 0x21 is 33.
        EXPECT_EQ(messages.front(), "kevra_retry_write_flash_byte_vth8lan: Retrying Byte 9C at offset 33\n");
        EXPECT_EQ(std::count(messages.begin(), messages.end(), messages.front()), 100);
        // At least 100 µs pass for each of the 100 retries.
        EXPECT_GE(NowUs() - start, 100u * 100);
        EXPECT_EQ(flash_->Flash()[kVthBank0 + 0x21], forever ? 0xFF : 0x9C);
    }
}

// ---- commit ----------------------------------------------------------------------------------------------

TEST_F(KevraVth8lanTest, CommitOverBank0SignsBank1AndInvalidatesBank0) {
    ASSERT_NO_FATAL_FAILURE(BindValidBank0());
    UINT16 words[2] = {0x4321, 0x0777};
    ASSERT_EQ(kevra_write_nvm_vth8lan(&hw_, 0x20, 2, words), KEVRA_SUCCESS);
    const uint64_t start = NowUs();
    ASSERT_EQ(kevra_update_nvm_checksum_vth8lan(&hw_), KEVRA_SUCCESS);
    EXPECT_GE(NowUs() - start, 400000u + 10000);
    EXPECT_TRUE(Errors().empty());

    const Image old = ValidImage();
    EXPECT_EQ(FlashWord(kBank1 + 2 * 0x20), 0x4321);
    EXPECT_EQ(FlashWord(kBank1 + 2 * 0x21), 0x0777);
    EXPECT_EQ(FlashWord(kBank1 + 2 * 0x04), old[0x04]) << "the rest copied from bank 0";
    EXPECT_EQ(FlashWord(kBank1 + 2 * 0x13), 0x8013) << "signature 10b";
    EXPECT_EQ(flash_->Flash()[kVthBank0 + 0x27], 0x00) << "old signature 00b";
    EXPECT_EQ(FlashWord(kVthBank0 + 2 * 0x20), old[0x20]) << "the old bank's image otherwise kept";
    uint16_t sum = 0;
    // The two new words raise the sum by 0x4201 + 0x0656 = 0x4857, so this holds only if the
    // update lowered word 0x3F by as much before copying.
    for (uint32_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + FlashWord(kBank1 + 2 * i));
    EXPECT_EQ(sum, 0xBABA);
    EXPECT_TRUE(ShadowClean());
    // An ASSERT, because taking the last element of an empty list below would be undefined.
    ASSERT_FALSE(WritesTo(kCtrlExt).empty());
    EXPECT_NE(WritesTo(kCtrlExt).back() & (1u << 13), 0u) << "the reload";

    // The erase first, then 4,096 byte programs in order, the signature byte, the invalidation.
    const std::vector<FlashCycle> writes = CyclesOf(FlashCycleKind::kWrite);
    EXPECT_EQ(EraseAddresses(), (std::vector<uint64_t>{kBank1}));
    EXPECT_LT(CyclesOf(FlashCycleKind::kErase)[0].startNs, writes.front().startNs);
    // One program per byte of the 4 KiB bank, erased 0xFF bytes included, plus the two signature
    // changes.
    ASSERT_EQ(writes.size(), 4096u + 2);
    EXPECT_EQ(writes[0].address, kBank1);
    EXPECT_EQ(writes[2 * 0x13 + 1].data, (std::vector<uint8_t>{0xC0})) << "written unsigned (11b)";
    EXPECT_EQ(writes[4095].address, kBank1 + 4095);
    // The signature follows the complete image, so an interrupted copy never looks valid. The old
    // bank is invalidated only after that, so a valid bank exists at each point. Both steps only
    // clear bits (0xC0 to 0x80, 0x80 to 0x00), which flash can do without an erase.
    EXPECT_EQ(writes[4096].address, kBank1 + 0x27);
    EXPECT_EQ(writes[4096].data, (std::vector<uint8_t>{0x80}));
    EXPECT_EQ(writes[4097].address, kVthBank0 + 0x27);
    EXPECT_EQ(writes[4097].data, (std::vector<uint8_t>{0x00}));

    // The next commit goes back over bank 1 into bank 0.
    const size_t first_commit = flash_->Cycles().size();
    UINT16 word = 0x0101;
    ASSERT_EQ(kevra_write_nvm_vth8lan(&hw_, 0x22, 1, &word), KEVRA_SUCCESS);
    ASSERT_EQ(kevra_update_nvm_checksum_vth8lan(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(EraseAddresses(first_commit), (std::vector<uint64_t>{kVthBank0}));
    EXPECT_EQ(FlashWord(kVthBank0 + 2 * 0x22), 0x0101);
    // Written in the first commit and not touched since, so it must have been copied from bank 1.
    EXPECT_EQ(FlashWord(kVthBank0 + 2 * 0x20), 0x4321);
    EXPECT_EQ(flash_->Flash()[kBank1 + 0x27], 0x00);
}

TEST_F(KevraVth8lanTest, FailedCommitLeavesSignaturesAndShadowAsFound) {
    struct Row {
        const char* name;
        json faults;
        unsigned berasesz;
        std::vector<std::string> messages;
    };
    // Offset 4160 is 0x1000 + 0x40 within the region: bank 1, low byte of word 0x20. That word
    // holds 0x4321 from the shadow, hence byte 21.
    std::vector<std::string> retries(100, "kevra_retry_write_flash_byte_vth8lan: Retrying Byte 21 at offset 4160\n");
    retries.push_back("kevra_update_nvm_checksum_vth8lan: Flash commit failed.\n");
    retries.push_back("kevra_update_nvm_checksum_vth8lan: NVM update error: -1\n");
    // The failing read is at byte 0x100, word 0x80. That lies past the checksummed words 0x00 to
    // 0x3F, so the checksum is computed without trouble and the failure strikes during the copy.
    // The oversized erase block stops the update before copying starts, so no commit line is
    // printed.
    const Row rows[] = {
        {"a byte failing 101 times", json::array({{{"cycle", "write"}, {"address", kBank1 + 0x40}, {"forever", true}}}),
         1, retries},
        {"a copy read failing",
         json::array({{{"cycle", "read"}, {"address", kVthBank0 + 0x100}, {"forever", true}}}),
         1,
         {"kevra_update_nvm_checksum_vth8lan: Flash commit failed.\n",
          "kevra_update_nvm_checksum_vth8lan: NVM update error: -1\n"}},
        {"an erase block larger than the bank",
         json::array(),
         2,
         {"kevra_update_nvm_checksum_vth8lan: NVM update error: -1\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(BindValidBank0({{"faults", row.faults}, {"berasesz", row.berasesz}}));
        UINT16 word = 0x4321;
        ASSERT_EQ(kevra_write_nvm_vth8lan(&hw_, 0x20, 1, &word), KEVRA_SUCCESS);
        // Taken after the shadow write and before the update, so the comparison covers everything
        // the failed commit did.
        const std::vector<uint8_t> bank0 = FlashBytes(kVthBank0, 4096);
        EXPECT_EQ(kevra_update_nvm_checksum_vth8lan(&hw_), KEVRA_ERR_NVM);
        EXPECT_EQ(Errors(), row.messages);
        EXPECT_EQ(FlashBytes(kVthBank0, 4096), bank0) << "bank 0 intact, still valid";
        // In the first two rows the copy has passed byte 0x27 before it fails, with the top bits
        // still 11; in the third the bank was never written. Detection rejects bank 1 either way.
        EXPECT_EQ(flash_->Flash()[kBank1 + 0x27] & 0xC0, 0xC0) << "bank 1 unsigned";
        EXPECT_EQ(hw_.dev_spec.vth8lan.shadow_ram[0x20].value, 0x4321);
        // Kept as modified, the word is still pending and a later update can commit it.
        EXPECT_TRUE(hw_.dev_spec.vth8lan.shadow_ram[0x20].modified);
        EXPECT_TRUE(hw_.dev_spec.vth8lan.shadow_ram[0x3F].modified) << "the new checksum";
        EXPECT_TRUE(WritesTo(kCtrlExt).empty()) << "no reload";
        if (row.berasesz == 2) {
            EXPECT_TRUE(CyclesOf(FlashCycleKind::kErase).empty());
            EXPECT_TRUE(CyclesOf(FlashCycleKind::kWrite).empty());
        }
    }
}

// ---- validation, ID LED ----------------------------------------------------------------------------------

TEST_F(KevraVth8lanTest, ClearChecksumFlagIsWrittenAndCommittedBeforeTheSumCheck) {
    struct Row {
        kevra_mac_type type;
        UINT16 word;
        UINT16 mask;
    };
    // The type decides which word holds the flag: bit 0 of word 0x03 for the first, bit 6 of word
    // 0x19 for the others.
    const Row rows[] = {{kevra_vqt_kmo, 0x03, 0x0001}, {kevra_vqtlan, 0x19, 0x0040}, {kevra_vth10lan, 0x19, 0x0040}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        hw_.mac.type = row.type;
        Image image = ValidImage();
        image[row.word] = static_cast<uint16_t>(image[row.word] & ~row.mask);
        // Clearing the flag lowers the sum by the mask, so the checksum word rises by the same
        // amount. The image is consistent and only the flag gives a reason to commit.
        image[0x3F] = static_cast<uint16_t>(image[0x3F] + row.mask);  // the sum stays right
        ASSERT_NO_FATAL_FAILURE(BindFlash({{"contents", json::array({Contents(kVthBank0, image)})}}));
        EXPECT_EQ(kevra_validate_nvm_checksum_vth8lan(&hw_), KEVRA_SUCCESS);
        // The corrected word is in bank 1 because the commit moved the image there, as the two
        // signatures below confirm.
        EXPECT_EQ(FlashWord(kBank1 + 2 * row.word), image[row.word] | row.mask);
        EXPECT_EQ(flash_->Flash()[kBank1 + 0x27], 0x80);
        EXPECT_EQ(flash_->Flash()[kVthBank0 + 0x27], 0x00);
        EXPECT_TRUE(Errors().empty());
    }

    // A set flag: no commit; a wrong sum is then the generic check's.
    Image image = ValidImage();
    // Turns 0x0130 into 0x0131, so the sum becomes 0xBABB. The type is still the last row's, whose
    // flag in word 0x19 is set.
    image[0x30] ^= 1;
    ASSERT_NO_FATAL_FAILURE(BindFlash({{"contents", json::array({Contents(kVthBank0, image)})}}));
    EXPECT_EQ(kevra_validate_nvm_checksum_vth8lan(&hw_), KEVRA_ERR_NVM);
    EXPECT_TRUE(CyclesOf(FlashCycleKind::kWrite).empty());
}

TEST_F(KevraVth8lanTest, IdLedDefault) {
    struct Row {
        uint16_t stored;
        bool read_fails;
        UINT16 expected;
    };
    // Both 0x0000 and 0xFFFF count as no setting and are replaced by 0x1981. The last row stores a
    // usable value but makes it unreadable.
    const Row rows[] = {
        {0x5A5A, false, 0x5A5A}, {0x0000, false, 0x1981}, {0xFFFF, false, 0x1981}, {0x5A5A, true, 0x1981}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        Image image = ValidImage();
        image[0x04] = row.stored;
        json window = {{"contents", json::array({Contents(kVthBank0, image)})}};
        // Byte 8 of the bank is word 4. The fault has to last, since a read that fails only
        // briefly would succeed on a later attempt.
        if (row.read_fails)
            window["faults"] = json::array({{{"cycle", "read"}, {"address", kVthBank0 + 8}, {"forever", true}}});
        ASSERT_NO_FATAL_FAILURE(BindFlash(window));
        UINT16 data = 0;
        // Success is expected even when the read fails: the default stands in and the error is not
        // passed on.
        EXPECT_EQ(kevra_valid_led_default_vth8lan(&hw_, &data), KEVRA_SUCCESS);
        EXPECT_EQ(data, row.expected);
    }
}

}  // namespace
