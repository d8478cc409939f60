// The protected-block tables, the walk, the size rule, the read and the merge, over the simulated controller's
// EEPROM: words read through EERD, written through EEWR by the test's write slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"

namespace {

using sim::description::json;

// WriteEewr packs a request for this register as the data word in the upper 16 bits, the word
// address from bit 2 and bit 0 to start it: 0x1604 for word 0x24 is 0x16040091.
constexpr UINT32 kEewr = 0x102C;
// MergeManyStopsAtTheFirstFailureLeavingEarlierWordsMerged expects this exact value back, which
// shows that the merge passes on the write slot's own status.
constexpr INT32 kWriteFault = -11;  // what the test's write slot answers for a failing word
// Sizes both the simulated part and hw_.nvm.word_size, so the two agree. It must stay above the
// highest word a test places in the NVM, the iSCSI length at 0x151.
constexpr UINT16 kWords = 512;

// One EEPROM register access the part started: 'R' through EERD, 'W' through EEWR, with the word address.
using NvmAccess = std::pair<char, UINT16>;

// Joins the shared code under test to a simulated EEPROM and reads the outcome back from the
// machine's record. A test lays out words with Nvm, calls a walk, size, read or merge function,
// then compares the register accesses in order, so an extra or missing access fails it just as a
// wrong value does. The NVM operations come from the default table except for the read, the write
// and the walk, which the constructor replaces.
class KevraProtectedTest : public kevra_test::GbeAdapterTest {
protected:
    // The default table goes in first because it fills the operation slots; installed later, it
    // would replace the three set here. The size, read and merge operations stay as the table sets
    // them, and the tests reach those through it.
    KevraProtectedTest() {
        current_ = this;
        hw_.mac.type = kevra_VZ123;
        kevra_init_nvm_ops_generic(&hw_);
        hw_.nvm.ops.read = kevra_read_nvm_eerd;
        hw_.nvm.ops.write = WriteEewr;
        hw_.nvm.ops.get_protected_blocks = kevra_get_protected_blocks_VZ123;
        hw_.nvm.word_size = kWords;
        hw_.nvm.type = kevra_nvm_eeprom_spi;
        Nvm({});
    }
    // Clears the static link so that it does not outlive the fixture it points to.
    ~KevraProtectedTest() override { current_ = nullptr; }

    // An EEPROM of 512 words, 0 but for these; `eerd` the EERD options.
    void Nvm(const std::map<UINT16, UINT16>& words, const json& eerd = json::object()) {
        // Each offset indexes this vector directly, without a check, so it must be below kWords.
        std::vector<unsigned> all(kWords, 0);
        for (const auto& [offset, word] : words) all[offset] = word;
        json eeprom{{"protocol", "spi"}, {"address_bits", 16}, {"words", all}};
        // The options are added when there are some, such as failing_words, which names the words
        // whose read does not complete.
        if (!eerd.empty()) eeprom["eerd"] = eerd;
        BindJson(json{{"eeprom", eeprom}});
    }

    // Static because the operation slot takes a plain function pointer; the fixture's state is
    // reached through current_. Words go out one at a time, each polled to completion before the
    // next, so a failure at word n leaves the words before it written.
    static INT32 WriteEewr(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
        for (UINT16 i = 0; i < words; ++i) {
            // Widened to 32 bits so that the sum cannot wrap back to a low address at the end of
            // the 16-bit range.
            const UINT32 word = UINT32{offset} + i;
            // Tested before the register is touched, so a failing word leaves no 'W' in the
            // record.
            if (current_->writeFails_.contains(word)) return kWriteFault;
            kevra_write_reg(hw, kEewr, UINT32{data[i]} << 16 | word << 2 | 1u);
            const INT32 status = kevra_poll_eerd_eewr_done(hw, 1);
            if (status != KEVRA_SUCCESS) return status;
        }
        return KEVRA_SUCCESS;
    }

    // Gives the accesses in the order of the record. A read that fails still appears, since its
    // register access was started: see word 0x20 in
    // ReadManyNeedsEveryBufferFirstAndStopsAtTheFirstFailure.
    std::vector<NvmAccess> NvmAccesses() const {
        std::vector<NvmAccess> accesses;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_eeprom_register")) {
            accesses.push_back({event.arguments.at(0) == "eerd" ? 'R' : 'W', static_cast<UINT16>(event.value)});
        }
        return accesses;
    }
    // For tests that care whether the target was changed and not which words were read on the way.
    std::vector<NvmAccess> NvmWrites() const {
        std::vector<NvmAccess> writes;
        for (const NvmAccess& access : NvmAccesses()) {
            if (access.first == 'W') writes.push_back(access);
        }
        return writes;
    }
    // Reads through EERD and so adds an 'R' of its own to the record. Compare NvmAccesses before
    // calling this, as the wake-up merge test does.
    UINT16 NvmWord(UINT16 offset) {
        UINT16 word = 0;
        EXPECT_EQ(kevra_read_nvm_eerd(&hw_, offset, 1, &word), KEVRA_SUCCESS);
        return word;
    }

    // The way from the static write slot back to the running test. It holds one fixture at a time,
    // which is enough because the tests of one process run one after another.
    static inline KevraProtectedTest* current_ = nullptr;
    // Word addresses at which WriteEewr gives up with kWriteFault. Nvm does not reset the set, so
    // it lasts until the test changes it or ends.
    std::set<UINT32> writeFails_;
};

// A block that lies at `address` itself. The default type is one the tables do not use, so the
// size rule has no length to find for it.
kevra_nvm_protected_block Plain(UINT32 address, UINT32 size, UINT16 mask, UINT16* buffer,
                                kevra_nvm_block_type type = kevra_block_user) {
    return {address, type, FALSE, 0, size, mask, buffer};
}

// A block behind a pointer word: `address` holds the pointer, and the area starts at the pointer's
// value plus `offset`. With word 0x37 at 0x0140 and offset 2, the area starts at word 0x142.
kevra_nvm_protected_block Pointed(UINT32 address, UINT32 size, UINT16* buffer, UINT32 offset = 0,
                                  kevra_nvm_block_type type = kevra_block_alt_mac_address) {
    return {address, type, TRUE, offset, size, 0xFFFF, buffer};
}

// ---- the tables ---------------------------------------------------------------------------------------------

TEST(KevraProtectedTables, RowsByKindAndTheirInvariants) {
    struct Row {
        const char* family;
        // A span lets one row type hold tables of 10 and 13 entries. It owns nothing; the tables
        // it views have static storage.
        std::span<const kevra_nvm_protected_block> table;
        size_t rows;
        std::map<UINT32, int> byType;
        // Kept in table order, so the comparison fails on a reordered row as well as on a changed
        // mask.
        std::vector<UINT16> flashMasks;
        UINT32 altMacWords;
    };
    const Row rows[] = {
        {"VZ122",
         KEVRA_PROTECTED_BLOCKS_VZ122,
         10,
         {{kevra_block_mac_address, 1},
          {kevra_block_wol_config, 2},
          {kevra_block_preboot_data, 2},
          {kevra_block_alt_mac_address, 1},
          {kevra_block_iscsi_boot_config, 1},
          {kevra_block_flash_config, 3}},
         {0x2000, 0x2000, 0x0700},
         3},
        {"VZ123",
         KEVRA_PROTECTED_BLOCKS_VZ123,
         13,
         {{kevra_block_mac_address, 4},
          {kevra_block_wol_config, 4},
          {kevra_block_preboot_data, 2},
          {kevra_block_alt_mac_address, 1},
          {kevra_block_iscsi_boot_config, 1},
          {kevra_block_flash_config, 1}},
         {0x0720},
         12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        EXPECT_EQ(row.table.size(), row.rows);
        std::map<UINT32, int> byType;
        std::vector<UINT16> flashMasks;
        for (const kevra_nvm_protected_block& block : row.table) {
            ++byType[block.block_type];
            // The caller's mask selects rows by type, so each type has to be a single bit. A row
            // with two bits would be picked by either of two masks and would blur the counts per
            // kind.
            EXPECT_EQ(std::popcount(UINT32{block.block_type}), 1);
            // A table row carries no storage; the caller attaches a buffer to its own copy once
            // the size is known.
            EXPECT_EQ(block.buffer, nullptr);
            EXPECT_EQ(block.pointed_word_offset, 0u);
            // Only the two areas behind pointer words are pointer rows; only the iSCSI area is sized at run time.
            const bool pointed =
                block.block_type == kevra_block_alt_mac_address || block.block_type == kevra_block_iscsi_boot_config;
            EXPECT_EQ(block.pointer == TRUE, pointed);
            EXPECT_EQ(block.block_size == 0, block.block_type == kevra_block_iscsi_boot_config);
            if (block.block_type == kevra_block_alt_mac_address) {
                EXPECT_EQ(block.block_size, row.altMacWords);
            }
            // In VZ122, words 0x14 and 0x24 each have a wake-up row and a flash row. Their masks,
            // 0x0480 and 0x2000, share no bit, so merging one leaves the other's bits alone.
            if (block.block_type == kevra_block_flash_config) flashMasks.push_back(block.word_mask);
            if (block.block_type == kevra_block_wol_config) {
                EXPECT_EQ(block.word_mask, 0x0480);
            }
            if (block.block_type == kevra_block_mac_address) {
                EXPECT_EQ(block.block_size, 3u);
                EXPECT_EQ(block.word_mask, 0xFFFF);
            }
        }
        // Comparing whole maps also catches a kind that the expected row does not list, which a
        // lookup by key would miss.
        EXPECT_EQ(byType, row.byType);
        EXPECT_EQ(flashMasks, row.flashMasks);
        EXPECT_EQ(row.table[0].word_address, 0x0000u);
    }
}

// ---- the walk -----------------------------------------------------------------------------------------------

TEST_F(KevraProtectedTest, WalkCountsTheSelectedBlocksPresentReadingOnlyPointerWords) {
    struct Case {
        const char* name;
        kevra_get_protected_blocks_fn* walk;
        UINT32 mask;
        UINT16 altMacPointer;  // word 0x37
        UINT16 iscsiPointer;   // word 0x3D
        UINT16 count;
        std::vector<NvmAccess> reads;
    };
    // The pointer words in table order. They are read when the mask selects their rows, so a walk
    // for MAC addresses alone is expected to read nothing.
    const std::vector<NvmAccess> pointers{{'R', 0x37}, {'R', 0x3D}};
    // A pointer word of 0xFFFF marks an absent area and drops its row from the count. VZ123 has 13
    // rows: 12 without the iSCSI area, 11 without both areas. The wake-up and flash mask on VZ122
    // gives 2 + 3 = 5.
    const Case cases[] = {
        {"VZ123 MAC addresses", kevra_get_protected_blocks_VZ123, kevra_block_mac_address, 0x0140, 0x0150, 4, {}},
        {"VZ123 all, no iSCSI", kevra_get_protected_blocks_VZ123, kevra_block_all, 0x0140, 0xFFFF, 12, pointers},
        {"VZ123 all", kevra_get_protected_blocks_VZ123, kevra_block_all, 0x0140, 0x0150, 13, pointers},
        {"VZ123 all, neither", kevra_get_protected_blocks_VZ123, kevra_block_all, 0xFFFF, 0xFFFF, 11, pointers},
        {"VZ122 all", kevra_get_protected_blocks_VZ122, kevra_block_all, 0x0140, 0x0150, 10, pointers},
        {"VZ122 all, no iSCSI", kevra_get_protected_blocks_VZ122, kevra_block_all, 0x0140, 0xFFFF, 9, pointers},
        {"VZ122 wake-up and flash",
         kevra_get_protected_blocks_VZ122,
         kevra_block_wol_config | kevra_block_flash_config,
         0x0140,
         0x0150,
         5,
         {}},
        {"VZ123 none", kevra_get_protected_blocks_VZ123, kevra_block_undefined, 0x0140, 0x0150, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Word 0x151 holds a valid iSCSI length, yet it is missing from the expected reads: a
        // counting walk checks for presence and does not size the blocks.
        Nvm({{0x37, c.altMacPointer}, {0x3D, c.iscsiPointer}, {0x151, 0x0020}});
        // A start value that no case expects, so that the count of 0 for the empty mask must have
        // been written by the walk.
        UINT16 count = 0x5555;
        EXPECT_EQ(c.walk(&hw_, nullptr, &count, c.mask, nullptr, 0), KEVRA_SUCCESS);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(NvmAccesses(), c.reads);
    }
}

TEST_F(KevraProtectedTest, FilledWalkCopiesTheRowsAndSizesTheIscsiAreaFromTheNvm) {
    // The iSCSI area at 0x0150 is 0x0021 bytes long: 16 words.
    Nvm({{0x37, 0x0140}, {0x3D, 0x0150}, {0x151, 0x0021}});
    // The two-pass use of the walk: a first call without storage gives the count, which then sizes
    // the array and goes back in as its capacity. Both calls need the same mask, or the capacity
    // may not fit.
    UINT16 count = 0;
    ASSERT_EQ(kevra_get_protected_blocks(&hw_, nullptr, &count, kevra_block_all, nullptr, 0), KEVRA_SUCCESS);
    ASSERT_EQ(count, 13);
    std::vector<kevra_nvm_protected_block> blocks(count);
    ASSERT_EQ(kevra_get_protected_blocks(&hw_, blocks.data(), &count, kevra_block_all, nullptr, 0), KEVRA_SUCCESS);
    EXPECT_EQ(count, 13);
    // Indexes match between the result and the table because all 13 rows are present here; an
    // absent area would shift the rows after it. Index 11 is the iSCSI row, the one whose table
    // size is 0.
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        const kevra_nvm_protected_block& row = KEVRA_PROTECTED_BLOCKS_VZ123[i];
        EXPECT_EQ(blocks[i].word_address, row.word_address);
        EXPECT_EQ(blocks[i].block_type, row.block_type);
        EXPECT_EQ(blocks[i].block_size, i == 11 ? 16u : row.block_size);
    }
    // The size found stays with the caller's copy, never in the table.
    EXPECT_EQ(KEVRA_PROTECTED_BLOCKS_VZ123[11].block_size, 0u);

    // With an image, presence still comes from the NVM's pointer words, the size from the image's.
    std::vector<UINT16> image(0x200, 0);
    // The image places the area at 0x0180, so its length is in word 0x181: 8 bytes, 4 words. The
    // NVM's own length would give 16, which tells the two sources apart.
    image[0x3D] = 0x0180;
    image[0x181] = 0x0008;
    Forget();
    // The capacity may exceed the selection. One row is selected, and it lands in entry 0, over
    // the MAC address row left by the walk before.
    UINT16 capacity = 13;
    ASSERT_EQ(kevra_get_protected_blocks_VZ123(&hw_, blocks.data(), &capacity, kevra_block_iscsi_boot_config,
                                               image.data(), static_cast<UINT32>(image.size())),
              KEVRA_SUCCESS);
    EXPECT_EQ(blocks[0].block_size, 4u);
    // The NVM's pointer word decides presence; its length word 0x151 is not read, because the size
    // came from the image.
    EXPECT_EQ(NvmAccesses(), (std::vector<NvmAccess>{{'R', 0x3D}}));
}

TEST_F(KevraProtectedTest, WalkStopsWithNoSpaceAfterFillingTheCapacity) {
    // Four entries, but a stated capacity of three, while VZ123 has four MAC address rows. The
    // fourth entry keeps its 0xBEEF only if the walk stops at the capacity and not at the end of
    // the selection.
    std::vector<kevra_nvm_protected_block> blocks(4, Plain(0xBEEF, 9, 0x1111, nullptr));
    UINT16 capacity = 3;
    EXPECT_EQ(kevra_get_protected_blocks_VZ123(&hw_, blocks.data(), &capacity, kevra_block_mac_address, nullptr, 0),
              KEVRA_ERR_NO_SPACE);
    // The count equals the capacity both here and after an exact fit, so a caller has to look at
    // the status to learn that rows were left out.
    EXPECT_EQ(capacity, 3);
    EXPECT_EQ(blocks[0].word_address, 0x0000u);
    EXPECT_EQ(blocks[1].word_address, 0x0080u);
    EXPECT_EQ(blocks[2].word_address, 0x00C0u);
    EXPECT_EQ(blocks[3].word_address, 0xBEEFu);
}

TEST_F(KevraProtectedTest, WalkRefusesANullCountAndPassesOnAFailedPointerRead) {
    // The count is where the result goes, so it is required even in the counting call, and its
    // absence is found before the first pointer read.
    for (kevra_get_protected_blocks_fn* walk : {kevra_get_protected_blocks_VZ122, kevra_get_protected_blocks_VZ123}) {
        EXPECT_EQ(walk(&hw_, nullptr, nullptr, kevra_block_all, nullptr, 0), KEVRA_ERR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(NvmAccesses(), std::vector<NvmAccess>{});

    // Word 0x3D never shows done: the walk ends with the read's status.
    Nvm({{0x37, 0x0140}}, json{{"failing_words", {0x3D}}});
    UINT16 count = 0x5555;
    EXPECT_EQ(kevra_get_protected_blocks_VZ123(&hw_, nullptr, &count, kevra_block_all, nullptr, 0), KEVRA_ERR_NVM);
    // A failed walk leaves the caller's count as it was, so the count means nothing until the
    // status has been checked.
    EXPECT_EQ(count, 0x5555);

    // A size operation's failure ends the walk after the row is copied.
    hw_.nvm.ops.get_protected_block_size = nullptr;
    Nvm({});
    kevra_nvm_protected_block block = Plain(0xBEEF, 9, 0x1111, nullptr);
    // Four rows match but there is room for one. The expected status is the size operation's and
    // not KEVRA_ERR_NO_SPACE, because the first row's sizing fails before a second row needs a
    // place.
    count = 1;
    EXPECT_EQ(kevra_get_protected_blocks_VZ123(&hw_, &block, &count, kevra_block_mac_address, nullptr, 0),
              KEVRA_ERR_CONFIG);
    EXPECT_EQ(block.word_address, 0x0000u);
}

// ---- the size rule ------------------------------------------------------------------------------------------

TEST_F(KevraProtectedTest, SizeRuleFindsTheIscsiLengthInTheNvmOrTheImage) {
    // The NVM's iSCSI area at 0x0150 holds 0x0021 bytes; the image's at 0x0020 holds 0x0010.
    std::vector<UINT16> image(0x40, 0);
    image[0x3D] = 0x0020;
    image[0x21] = 0x0010;
    // Serves the iSCSI block without a pointer: its length is taken from word 1 whatever the
    // block's address, here 7 bytes and so 3 words.
    image[0x01] = 0x0007;
    image[0x02] = 0x0050;  // an area whose length word lies past the image
    struct Case {
        const char* name;
        kevra_nvm_protected_block block;
        // Also the bound for both lookups. With 0x3D words the last index is 0x3C, so the pointer
        // word at 0x3D is already outside.
        UINT32 imageWords;  // 0: the NVM
        INT32 status;
        UINT32 size;
        std::vector<NvmAccess> reads;
    };
    const kevra_nvm_protected_block iscsi = Pointed(0x3D, 0, nullptr, 0, kevra_block_iscsi_boot_config);
    // An absent area is a success that leaves the size at 0 and skips the length word. The
    // non-iSCSI pointer block is refused after its pointer was read, as its one access shows,
    // while a block that already has a size causes no access.
    const Case cases[] = {
        {"NVM", iscsi, 0, KEVRA_SUCCESS, 16, {{'R', 0x3D}, {'R', 0x151}}},
        {"image", iscsi, 0x40, KEVRA_SUCCESS, 8, {}},
        {"image without the pointer word", iscsi, 0x3D, KEVRA_ERR_INVALID_ARGUMENT, 0, {}},
        {"image without the length word",
         Pointed(0x02, 0, nullptr, 0, kevra_block_iscsi_boot_config),
         0x40,
         KEVRA_ERR_INVALID_ARGUMENT,
         0,
         {}},
        {"absent area",
         Pointed(0x37, 0, nullptr, 0, kevra_block_iscsi_boot_config),
         0,
         KEVRA_SUCCESS,
         0,
         {{'R', 0x37}}},
        {"not iSCSI", Pointed(0x3D, 0, nullptr), 0, KEVRA_ERR_INVALID_ARGUMENT, 0, {{'R', 0x3D}}},
        {"plain iSCSI: length in word 1",
         Plain(0x10, 0, 0xFFFF, nullptr, kevra_block_iscsi_boot_config),
         0x40,
         KEVRA_SUCCESS,
         3,
         {}},
        {"plain of another kind", Plain(0x10, 0, 0xFFFF, nullptr), 0x40, KEVRA_ERR_INVALID_ARGUMENT, 0, {}},
        {"already sized", Pointed(0x3D, 5, nullptr, 0, kevra_block_iscsi_boot_config), 0, KEVRA_SUCCESS, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nvm({{0x37, 0xFFFF}, {0x3D, 0x0150}, {0x151, 0x0021}});
        // A copy, because the call stores the size in the block it is given.
        kevra_nvm_protected_block block = c.block;
        EXPECT_EQ(kevra_get_protected_block_size_generic(&hw_, &block, c.imageWords != 0 ? image.data() : nullptr,
                                                         c.imageWords),
                  c.status);
        // Also covers the failures: a refused block keeps its size of 0.
        EXPECT_EQ(block.block_size, c.size);
        EXPECT_EQ(NvmAccesses(), c.reads);
    }
    EXPECT_EQ(kevra_get_protected_block_size_generic(&hw_, nullptr, nullptr, 0), KEVRA_ERR_INVALID_ARGUMENT);
}

// ---- reading ------------------------------------------------------------------------------------------------

TEST_F(KevraProtectedTest, ReadCopiesABlockFromTheNvmOrAnImageWithinBounds) {
    Nvm({{0x10, 0x1110}, {0x11, 0x1111}, {0x37, 0x0140}, {0x140, 0x4140}, {0x141, 0x4141}, {0x142, 0x4142}});
    std::vector<UINT16> image(0x20, 0);
    image[0x10] = 0x2210;
    image[0x11] = 0x2211;
    image[0x1F] = 0x0018;  // pointer: 0x18 + 2 = 0x1A
    image[0x1A] = 0x331A;
    image[0x1B] = 0x331B;
    struct Case {
        const char* name;
        kevra_nvm_protected_block block;
        bool fromImage;
        INT32 status;
        std::vector<UINT16> words;  // the buffer's first words after the read
    };
    // Declared ahead of the cases because their blocks hold its address. All cases share it, which
    // is why the loop clears it each time.
    UINT16 buffer[16] = {};
    // A block must end within its source. In the image of 0x20 words, the area at 0x18 with 9
    // words would end at 0x21. For address 0xFFFFFFFF and size 2 a 32-bit sum wraps to 1 and would
    // look valid, so the bound has to hold without wrapping. In the NVM the limit is word 0xFFFF,
    // the last one a 16-bit offset can name.
    const Case cases[] = {
        {"NVM plain", Plain(0x10, 2, 0xFFFF, buffer), false, KEVRA_SUCCESS, {0x1110, 0x1111}},
        {"NVM pointed", Pointed(0x37, 3, buffer), false, KEVRA_SUCCESS, {0x4140, 0x4141, 0x4142}},
        {"NVM pointed, offset", Pointed(0x37, 1, buffer, 2), false, KEVRA_SUCCESS, {0x4142}},
        {"image plain", Plain(0x10, 2, 0xFFFF, buffer), true, KEVRA_SUCCESS, {0x2210, 0x2211}},
        {"image pointed, offset", Pointed(0x1F, 2, buffer, 2), true, KEVRA_SUCCESS, {0x331A, 0x331B}},
        {"image plain reaching its end", Plain(0x1F, 2, 0xFFFF, buffer), true, KEVRA_ERR_INVALID_ARGUMENT, {0}},
        {"image plain, address wrapping 32 bits",
         Plain(0xFFFFFFFF, 2, 0xFFFF, buffer),
         true,
         KEVRA_ERR_INVALID_ARGUMENT,
         {0}},
        {"image pointer word outside", Pointed(0x20, 1, buffer), true, KEVRA_ERR_INVALID_ARGUMENT, {0}},
        {"image pointed area reaching its end", Pointed(0x1F, 9, buffer), true, KEVRA_ERR_INVALID_ARGUMENT, {0}},
        {"NVM plain past word 0xFFFF", Plain(0xFFFF, 2, 0xFFFF, buffer), false, KEVRA_ERR_INVALID_ARGUMENT, {0}},
        {"null buffer", Plain(0x10, 2, 0xFFFF, nullptr), false, KEVRA_ERR_INVALID_ARGUMENT, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(buffer), std::end(buffer), 0);
        kevra_nvm_protected_block block = c.block;
        EXPECT_EQ(kevra_read_protected_block_generic(&hw_, &block, c.fromImage ? image.data() : nullptr,
                                                     c.fromImage ? static_cast<UINT32>(image.size()) : 0),
                  c.status);
        // For the refused cases this checks that the first word is still 0, so nothing was copied
        // to the start of the buffer before the refusal.
        EXPECT_EQ(std::vector<UINT16>(buffer, buffer + c.words.size()), c.words);
    }
    EXPECT_EQ(kevra_read_protected_block_generic(&hw_, nullptr, nullptr, 0), KEVRA_ERR_INVALID_ARGUMENT);
}

TEST_F(KevraProtectedTest, ReadManyNeedsEveryBufferFirstAndStopsAtTheFirstFailure) {
    Nvm({{0x10, 0x1110}, {0x20, 0x1120}}, json{{"failing_words", {0x20}}});
    UINT16 first = 0;
    UINT16 second = 0;
    UINT16 third = 0;
    // The third block has no buffer at first. The call has to refuse all three because of it,
    // before reading word 0x10 for the first.
    kevra_nvm_protected_block blocks[] = {Plain(0x10, 1, 0xFFFF, &first), Plain(0x20, 1, 0xFFFF, &second),
                                          Plain(0x30, 1, 0xFFFF, nullptr)};
    EXPECT_EQ(kevra_read_protected_blocks(&hw_, blocks, 3, nullptr, 0), KEVRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(NvmAccesses(), std::vector<NvmAccess>{});
    EXPECT_EQ(kevra_read_protected_blocks(&hw_, nullptr, 1, nullptr, 0), KEVRA_ERR_INVALID_ARGUMENT);
    // With a count of 0 no block is looked at, so the third one's missing buffer does not matter.
    EXPECT_EQ(kevra_read_protected_blocks(&hw_, blocks, 0, nullptr, 0), KEVRA_SUCCESS);

    blocks[2].buffer = &third;
    EXPECT_EQ(kevra_read_protected_blocks(&hw_, blocks, 3, nullptr, 0), KEVRA_ERR_NVM);
    EXPECT_EQ(first, 0x1110);
    // Word 0x30 is missing: the blocks after a failed one are not read, and their buffers keep
    // their old contents.
    EXPECT_EQ(NvmAccesses(), (std::vector<NvmAccess>{{'R', 0x10}, {'R', 0x20}}));
}

// ---- merging ------------------------------------------------------------------------------------------------

TEST_F(KevraProtectedTest, WakeUpBitsMergeUnderTheMaskKeepingTheTargetsOtherBits) {
    // The old block's word has bit 10 set and bit 7 clear; the target's word has bit 7 set and bit 10 clear.
    UINT16 kept = 0x0400;
    kevra_nvm_protected_block block = Plain(0x24, 1, 0x0480, &kept, kevra_block_wol_config);

    // Into the NVM: the NVM word's bits but 7 and 10, bits 7 and 10 from the block.
    Nvm({{0x24, 0x1284}});
    EXPECT_EQ(kevra_write_protected_block_generic(&hw_, &block, nullptr, 0), KEVRA_SUCCESS);
    EXPECT_EQ(NvmAccesses(), (std::vector<NvmAccess>{{'R', 0x24}, {'W', 0x24}}));
    EXPECT_EQ(NvmWord(0x24), 0x1604);

    // Into an image: the image word's other bits, whatever the NVM holds there; the NVM is not touched.
    Nvm({{0x24, 0xFFFF}});
    std::vector<UINT16> image(0x40, 0);
    image[0x24] = 0x1284;
    EXPECT_EQ(kevra_write_protected_block_generic(&hw_, &block, image.data(), static_cast<UINT32>(image.size())),
              KEVRA_SUCCESS);
    EXPECT_EQ(image[0x24], 0x1604);
    EXPECT_EQ(NvmAccesses(), std::vector<NvmAccess>{});
}

TEST_F(KevraProtectedTest, MergeOfAnAbsentPointedAreaIsAnNvmError) {
    UINT16 kept[3] = {0xAAAA, 0xBBBB, 0xCCCC};
    kevra_nvm_protected_block block = Pointed(0x37, 3, kept);
    std::vector<UINT16> image(0x40, 0);
    image[0x37] = 0xFFFF;
    Nvm({{0x37, 0xFFFF}});
    // One pass for each kind of target, both with 0xFFFF in the pointer word. The size rule
    // accepts an absent area as size 0, but a merge has data with nowhere to go and so has to
    // fail.
    for (UINT16* target : {static_cast<UINT16*>(nullptr), image.data()}) {
        SCOPED_TRACE(target == nullptr ? "NVM" : "image");
        // Each pass expects exactly one message, so the first pass's line must be gone before the
        // second. The number in the text is the block's word address in decimal: 0x37 is 55.
        SystemLog().clear();
        EXPECT_EQ(kevra_write_protected_block_generic(&hw_, &block, target, target != nullptr ? 0x40 : 0),
                  KEVRA_ERR_NVM);
        // The text has no line end of its own; the system log closes the line.
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"kevra_write_protected_block_generic: Error. Cannot merge record 55\n"});
    }
    EXPECT_EQ(NvmWrites(), std::vector<NvmAccess>{});
}

TEST_F(KevraProtectedTest, MergeChecksItsBoundsBeforeWriting) {
    UINT16 kept[2] = {0xAAAA, 0xBBBB};
    std::vector<UINT16> image(0x20, 0x1234);
    // The pointer word is the image's last word and points to itself, so an area of 1 word just
    // fits and one of 2 does not. With offset 0xFFFFFFE1 the sum is exactly 2 to the 32nd, which
    // wraps to word 0 and would look valid.
    image[0x1F] = 0x001F;
    struct Case {
        const char* name;
        kevra_nvm_protected_block block;
        bool intoImage;
        INT32 status;
    };
    const Case cases[] = {
        {"image plain reaching its end", Plain(0x1F, 2, 0xFFFF, kept), true, KEVRA_ERR_INVALID_ARGUMENT},
        {"image plain, address wrapping 32 bits", Plain(0xFFFFFFFF, 2, 0xFFFF, kept), true, KEVRA_ERR_INVALID_ARGUMENT},
        {"image pointer word outside", Pointed(0x20, 1, kept), true, KEVRA_ERR_INVALID_ARGUMENT},
        {"image pointed area reaching its end", Pointed(0x1F, 2, kept), true, KEVRA_ERR_INVALID_ARGUMENT},
        {"image pointed, offset wrapping 32 bits", Pointed(0x1F, 1, kept, 0xFFFFFFE1), true,
         KEVRA_ERR_INVALID_ARGUMENT},
        {"image, size 0 at its end", Plain(0x20, 0, 0xFFFF, kept), true, KEVRA_SUCCESS},
        {"NVM plain past word 0xFFFF", Plain(0xFFFF, 2, 0xFFFF, kept), false, KEVRA_ERR_INVALID_ARGUMENT},
        {"null buffer", Plain(0x10, 1, 0xFFFF, nullptr), false, KEVRA_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        // Each case merges into a fresh copy, and the original is the reference. For the block at
        // 0x1F with 2 words the first word is in range, so an unchanged copy shows that the whole
        // block is checked before its first word is written.
        std::vector<UINT16> target = image;
        kevra_nvm_protected_block block = c.block;
        EXPECT_EQ(kevra_write_protected_block_generic(&hw_, &block, c.intoImage ? target.data() : nullptr,
                                                      c.intoImage ? static_cast<UINT32>(target.size()) : 0),
                  c.status);
        EXPECT_EQ(target, image);
        EXPECT_EQ(NvmWrites(), std::vector<NvmAccess>{});
    }
    EXPECT_EQ(kevra_write_protected_block_generic(&hw_, nullptr, nullptr, 0), KEVRA_ERR_INVALID_ARGUMENT);
}

TEST_F(KevraProtectedTest, MergeManyStopsAtTheFirstFailureLeavingEarlierWordsMerged) {
    UINT16 first[2] = {0x1111, 0x2222};
    UINT16 second[1] = {0x3333};
    // The second block lies inside the 512-word NVM but past the 0x20-word image, so the same pair
    // serves both halves of the test.
    kevra_nvm_protected_block blocks[] = {Plain(0x02, 2, 0xFFFF, first), Plain(0x3F, 1, 0xFFFF, second)};

    // Into an image: the block past its end fails after the first is merged.
    std::vector<UINT16> image(0x20, 0);
    EXPECT_EQ(kevra_write_protected_blocks(&hw_, blocks, 2, image.data(), static_cast<UINT32>(image.size())),
              KEVRA_ERR_INVALID_ARGUMENT);
    // Bounds are checked block by block and not for the whole list up front, so a failed call can
    // leave an image partly merged. A caller that needs all or nothing has to work on a copy.
    EXPECT_EQ(image[0x02], 0x1111);
    EXPECT_EQ(image[0x03], 0x2222);

    // Into the NVM: a word whose write fails ends the merge; the word before it stays merged.
    writeFails_ = {0x03};
    EXPECT_EQ(kevra_write_protected_blocks(&hw_, blocks, 2, nullptr, 0), kWriteFault);
    EXPECT_EQ(NvmWrites(), (std::vector<NvmAccess>{{'W', 0x02}}));
    EXPECT_EQ(NvmWord(0x02), 0x1111);

    // A block without storage stops everything before the first word.
    Forget();
    // The first block is still complete. That it is not merged either shows that the buffers of
    // the whole list are checked before any word is read or written.
    blocks[1].buffer = nullptr;
    EXPECT_EQ(kevra_write_protected_blocks(&hw_, blocks, 2, nullptr, 0), KEVRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(NvmAccesses(), std::vector<NvmAccess>{});
    EXPECT_EQ(kevra_write_protected_blocks(&hw_, nullptr, 1, nullptr, 0), KEVRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(kevra_write_protected_blocks(&hw_, blocks, 0, nullptr, 0), KEVRA_SUCCESS);
}

// The keep-configuration sequence: the old NVM's blocks carried into a new image, the image's own bits kept.
TEST_F(KevraProtectedTest, OldNvmBlocksCarryIntoANewImage) {
    // The old words have the bits of the wake-up mask 0x0480 and the flash mask 0x0720 set, so
    // each carried bit shows up in the image.
    Nvm({{0x00, 0x1100}, {0x01, 0x3322}, {0x02, 0x5544}, {0x24, 0x0480}, {0x0F, 0x0720}});
    std::vector<UINT16> image(0x200, 0);
    image[0x00] = 0xAAAA;
    image[0x24] = 0x1234;  // bits 7 and 10 clear: they come from the old NVM
    image[0x0F] = 0x8801;  // the flash bits 5, 8-10 clear
    // Leaves out the pointer blocks, so no area can be absent and each size is known from the
    // table. The count is 4 MAC address, 4 wake-up and 1 flash row, 9 in all.
    const UINT32 mask = kevra_block_mac_address | kevra_block_wol_config | kevra_block_flash_config;
    UINT16 count = 0;
    ASSERT_EQ(kevra_get_protected_blocks(&hw_, nullptr, &count, mask, nullptr, 0), KEVRA_SUCCESS);
    ASSERT_EQ(count, 9);
    std::vector<kevra_nvm_protected_block> blocks(count);
    ASSERT_EQ(kevra_get_protected_blocks(&hw_, blocks.data(), &count, mask, nullptr, 0), KEVRA_SUCCESS);
    // Owns the storage that the blocks point into, so it has to outlive the merge. Growing the
    // outer vector moves the inner ones, which keep their heap memory, so the pointers taken
    // earlier stay valid.
    std::vector<std::vector<UINT16>> buffers;
    for (kevra_nvm_protected_block& block : blocks) {
        buffers.emplace_back(block.block_size);
        block.buffer = buffers.back().data();
    }
    // The old contents are read into the buffers here, before the merge. From then on the merge
    // needs the buffers and the image, which the empty access list at the end confirms.
    ASSERT_EQ(kevra_read_protected_blocks(&hw_, blocks.data(), count, nullptr, 0), KEVRA_SUCCESS);
    Forget();
    ASSERT_EQ(kevra_write_protected_blocks(&hw_, blocks.data(), count, image.data(), static_cast<UINT32>(image.size())),
              KEVRA_SUCCESS);
    EXPECT_EQ(std::vector<UINT16>(image.begin(), image.begin() + 3), (std::vector<UINT16>{0x1100, 0x3322, 0x5544}));
    // 0x1234 has both wake-up bits clear, so adding 0x0480 gives 0x16B4. In the same way the flash
    // word 0x8801 with 0x0720 becomes 0x8F21, its bits 0, 11 and 15 kept from the image.
    EXPECT_EQ(image[0x24], 0x16B4);
    EXPECT_EQ(image[0x0F], 0x8F21);
    EXPECT_EQ(image[0x80], 0x0000);  // the old NVM's second port address, all zero, carried too
    EXPECT_EQ(NvmAccesses(), std::vector<NvmAccess>{});
}

}  // namespace
