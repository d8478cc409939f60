// The vz126/vz127 family against the simulated controller: the shadow RAM and its commit, the iNVM, the SWSM and
// SW_FW_SYNC ownership and the LED default; and the MMD register access through the PHY table's operations.
#include "tovi/adapters/module0/kevra_vz126.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_VZ121.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"

namespace {

// One PHY register access as the table's slots saw it.
struct PhyStep {
    // 'R' for a read, 'W' for a write. For a read, value holds what the slot handed back, so one
    // list of steps shows both directions in order.
    char kind;
    UINT32 reg;
    UINT16 value;
    // Lets EXPECT_EQ compare a whole recorded sequence with the expected vector in one statement.
    bool operator==(const PhyStep&) const = default;
};

// Global because the PHY slots are plain function pointers that carry no test object. The
// fixture's constructor clears it, so no test sees the steps of the one before.
std::vector<PhyStep> steps;
// Compared with the number of steps already recorded, so 0 fails the first access. -1 can never
// match a size.
int failAtStep = -1;  // the index of the access that fails, or none
constexpr INT32 kFault = -2;

INT32 Read(kevra_hw*, UINT32 offset, UINT16* data) {
    // Worked out before the push, while steps.size() is still the index of this access. After the
    // push, the comparison would be off by one.
    const bool fail = static_cast<int>(steps.size()) == failAtStep;
    *data = 0x0606;
    // A failing access is recorded too, so a failure at index 2 leaves three steps in the list.
    steps.push_back({'R', offset, *data});
    return fail ? kFault : KEVRA_SUCCESS;
}
INT32 Write(kevra_hw*, UINT32 offset, UINT16 data) {
    const bool fail = static_cast<int>(steps.size()) == failAtStep;
    steps.push_back({'W', offset, data});
    return fail ? kFault : KEVRA_SUCCESS;
}

class KevraXmdioTest : public ::testing::Test {
protected:
    // Both the list and the failure index outlive a test, so they are reset here before the two
    // slots are pointed at the recorders.
    KevraXmdioTest() {
        steps.clear();
        failAtStep = -1;
        hw_.phy.ops.read_reg = Read;
        hw_.phy.ops.write_reg = Write;
    }
    kevra_hw hw_{};
};

// Four accesses select and transfer, and a fifth tidies up. Register 13 takes the device number,
// register 14 the register address, register 13 the device number with 0x4000 added, and register
// 14 then carries the data. For device 7 that gives 0x0007, 0x003C, 0x4007. The last write puts
// register 13 back to zero.
TEST_F(KevraXmdioTest, ReadAndWriteGoThroughRegisters13And14) {
    UINT16 value = 0;
    EXPECT_EQ(kevra_read_xmdio_reg(&hw_, 0x3C, 7, &value), KEVRA_SUCCESS);
    EXPECT_EQ(value, 0x0606);
    EXPECT_EQ(steps,
              (std::vector<PhyStep>{
                  {'W', 13, 0x0007}, {'W', 14, 0x003C}, {'W', 13, 0x4007}, {'R', 14, 0x0606}, {'W', 13, 0x0000}}));
    steps.clear();
    // The write takes the same path as the read except for the fourth step, where register 14 is
    // written with 0xBEEF instead of being read.
    EXPECT_EQ(kevra_write_xmdio_reg(&hw_, 0x0001, 3, 0xBEEF), KEVRA_SUCCESS);
    EXPECT_EQ(steps,
              (std::vector<PhyStep>{
                  {'W', 13, 0x0003}, {'W', 14, 0x0001}, {'W', 13, 0x4003}, {'W', 14, 0xBEEF}, {'W', 13, 0x0000}}));
}

TEST_F(KevraXmdioTest, TheFirstFailingStepEndsTheAccessWithItsStatus) {
    // One round for each of the five steps, the closing write of zero to register 13 included: its
    // failure also has to reach the caller, although the data has been read by then.
    for (int fail = 0; fail < 5; ++fail) {
        SCOPED_TRACE(fail);
        steps.clear();
        failAtStep = fail;
        UINT16 value = 0;
        EXPECT_EQ(kevra_read_xmdio_reg(&hw_, 0x3C, 7, &value), kFault);
        // With the failure at index 0 only the first write is in the list. With it at index 4 all
        // five steps are, because the recorder logs the failing one as well.
        EXPECT_EQ(steps.size(), static_cast<size_t>(fail + 1)) << "nothing after the failing step";
    }
}

}  // namespace

// ---- against the simulated controller ----------------------------------------------------------------------

namespace {

using kevra_test::Access;
using sim::description::json;

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEerd = 0x0014;
constexpr UINT32 kSwsm = 0x5B50;
constexpr UINT32 kSwFwSync = 0x5B5C;
constexpr UINT32 kSrwr = 0x12018;
// A bit of EECD. The tests look for it to tell a commit request from other writes to the same
// register.
constexpr UINT32 kFlashUpdateRequest = 1u << 23;

constexpr UINT16 kVz126DeviceId = 0x7A8F;
constexpr UINT16 kVz127DeviceId = 0x7A99;

std::string Hex(UINT32 value) {
    // The longest result is "0x" with eight digits and the terminator, 11 characters, so 16 are
    // enough for every UINT32.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Runs the family's routines against a controller described in JSON. A test picks the part with
// BindShadowRam(), BindInvm() or BindJson(), makes one call, and then checks the recorded register
// accesses, the messages and the simulated clock. The hw_ record is prepared by Family() and is
// separate from the description, so a test can bind a new part and still keep the slots installed
// earlier.
class KevraVz126Test : public kevra_test::GbeAdapterTest {
protected:
    KevraVz126Test() {
        Family(kevra_vz126);
        Bind("{}");
    }

    // The record as set-up leaves it before the init-params routines run.
    void Family(kevra_mac_type type) {
        hw_.mac.type = type;
        hw_.device_id = type == kevra_vz126 ? kVz126DeviceId : kVz127DeviceId;
        // The generic tables go in first and the family's function pointers after them. In the
        // reverse order the generic initialisers could overwrite what the family installed.
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_phy_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        kevra_init_mbx_ops_generic(&hw_);
        kevra_init_function_pointers_vz126(&hw_);
        // 64 words cover addresses 0x00 to 0x3F, the checksum word included, for tests that do not
        // run the NVM set-up, which would otherwise derive the size from EECD.
        hw_.nvm.word_size = 64;
    }

    // A shadow RAM over an SPI part of 1 << (size field + 6) words with these first words, and the NVM set-up
    // over it; `shadow` are the part's options beside the flash being present, `eeprom` more of the part's own.
    void BindShadowRam(unsigned sizeField, const std::vector<unsigned>& words, json shadow = json::object(),
                       const json& eeprom = json::object()) {
        shadow["flash_present"] = true;
        // The part's real size has to agree with the size field written to EECD below. Field 0
        // means 64 words, field 5 means 64 << 5 = 2048.
        json part = {{"protocol", "spi"}, {"address_bits", 16}, {"word_count", 64u << sizeField}, {"words", words}};
        // Merged last, so a key that the caller passes in eeprom replaces the one of the same name
        // above.
        part.update(eeprom);
        // The size field sits from bit 11 of EECD upwards: field 5 becomes 0x2800.
        BindJson(json{{"registers", {{"0x0010", Hex(sizeField << 11)}}}, {"eeprom", part}, {"shadow_ram", shadow}});
        // A failing ASSERT leaves only this helper, not the test that called it, so the test's own
        // expectations still run after it.
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        ASSERT_EQ(hw_.nvm.word_size, 64u << sizeField);
        // Shows that the set-up took the shadow RAM path. Without this check a test could run
        // against the iNVM slots by mistake.
        ASSERT_EQ(hw_.nvm.ops.read, &kevra_read_nvm_srrd_vz126);
        // The accesses of the set-up are dropped, so the exact counts and write lists in the tests
        // start with the call under test.
        Forget();
    }
    // An iNVM part with these dwords, and the NVM set-up over it.
    void BindInvm(const std::vector<UINT32>& dwords) {
        BindJson(json{{"invm", {{"dwords", dwords}}}});
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        // The description names no flash, and the set-up has to answer that by choosing the iNVM
        // reader.
        ASSERT_EQ(hw_.nvm.ops.read, &kevra_read_invm_vz126);
        Forget();
    }
    // The writes to EECD that have at least one of the given bits set, in the order they were
    // made. An empty result means that no such write took place.
    std::vector<UINT32> EecdWritesWith(UINT32 bits) const {
        std::vector<UINT32> values;
        for (const UINT32 value : WritesTo(kEecd)) {
            if ((value & bits) != 0) values.push_back(value);
        }
        return values;
    }

    // Gives hw_.hw_addr a non-null address in the set-up test, which wipes the whole record before
    // it calls the set-up.
    UINT8 mapped_[4] = {};
};

// Each word's value tells its address: with first = 0x1000, word 16 holds 0x1010. A read from a
// wrong place therefore shows at once.
std::vector<unsigned> Range(unsigned first, unsigned count) {
    std::vector<unsigned> words;
    for (unsigned i = 0; i < count; ++i) words.push_back(first + i);
    return words;
}

// ---- set-up ----------------------------------------------------------------------------------------------

TEST_F(KevraVz126Test, TheHookOfTypes30And31KeepsTheVZ121SetUpButTheNvm) {
    for (const UINT16 id : {kVz126DeviceId, kVz127DeviceId}) {
        SCOPED_TRACE(id);
        // Wiped so that the pointers checked below can come only from this round's set-up. The
        // wipe also takes back and hw_addr with it, so both are set again.
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.hw_addr = mapped_;
        hw_.device_id = id;
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, FALSE), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.ops.init_params, &kevra_init_mac_params_VZ121);
        // Of the four init_params slots checked here, this is the one that belongs to the vz126
        // itself. The MAC and PHY slots are shared with the VZ121, and the mailbox slot is the one
        // for the physical function.
        EXPECT_EQ(hw_.nvm.ops.init_params, &kevra_init_nvm_params_vz126);
        EXPECT_EQ(hw_.phy.ops.init_params, &kevra_init_phy_params_VZ121);
        EXPECT_EQ(hw_.mbx.ops.init_params, &kevra_init_mbx_params_pf);
    }
}

TEST_F(KevraVz126Test, MacSetUpInstallsTheVz126OwnershipPairAfterVz125) {
    // kevra_vz125 is the counter-example that must keep the VZ121 pair. Family() gives it the same
    // device id as kevra_vz127, so a difference between these two rounds comes from the type and
    // not from the id.
    for (const kevra_mac_type type : {kevra_vz125, kevra_vz126, kevra_vz127}) {
        SCOPED_TRACE(type);
        Family(type);
        // Starts as FALSE, so a TRUE afterwards was put there by the MAC set-up.
        hw_.dev_spec._VZ121.clear_semaphore_once = FALSE;
        ASSERT_EQ(kevra_init_mac_params_VZ121(&hw_), KEVRA_SUCCESS);
        const bool vz126 = type != kevra_vz125;
        EXPECT_EQ(hw_.mac.ops.acquire_swfw_sync,
                  vz126 ? &kevra_acquire_swfw_sync_vz126 : &kevra_acquire_swfw_sync_VZ121);
        EXPECT_EQ(hw_.mac.ops.release_swfw_sync,
                  vz126 ? &kevra_release_swfw_sync_vz126 : &kevra_release_swfw_sync_VZ121);
        EXPECT_EQ(hw_.dev_spec._VZ121.clear_semaphore_once, vz126 ? TRUE : FALSE);
    }
}

TEST_F(KevraVz126Test, NvmSetUpFollowsTheFlashPresence) {
    struct Row {
        bool flash;
        kevra_nvm_type type;
        INT32 (*read)(kevra_hw*, UINT16, UINT16, UINT16*);
        INT32 (*write)(kevra_hw*, UINT16, UINT16, UINT16*);
        INT32 (*validate)(kevra_hw*);
        INT32 (*update)(kevra_hw*);
    };
    // Without flash there is nothing to write or commit, so the write, validate and update slots
    // are the null routines, while reading still works through the iNVM.
    const Row rows[] = {
        {true, kevra_nvm_flash_hw, kevra_read_nvm_srrd_vz126, kevra_write_nvm_srwr_vz126,
         kevra_validate_nvm_checksum_vz126, kevra_update_nvm_checksum_vz126},
        {false, kevra_nvm_invm, kevra_read_invm_vz126, kevra_null_write_nvm, kevra_null_ops_generic,
         kevra_null_ops_generic},
    };
    // The two EECD values differ in one bit, 0x80000, which marks the flash as present. Both hold
    // 0x1000, that is 2 << 11, so both parts come out at 64 << 2 = 256 words.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flash);
        // Size field 2: 256 words.
        BindJson(json{{"registers", {{"0x0010", row.flash ? "0x81000" : "0x1000"}}}});
        // Resets the slots after each bind, so the second row cannot pass or fail on pointers left
        // by the first.
        Family(kevra_vz126);
        EXPECT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.nvm.word_size, 256);
        EXPECT_EQ(hw_.nvm.type, row.type);
        EXPECT_EQ(hw_.nvm.ops.read, row.read);
        EXPECT_EQ(hw_.nvm.ops.write, row.write);
        EXPECT_EQ(hw_.nvm.ops.validate, row.validate);
        EXPECT_EQ(hw_.nvm.ops.update, row.update);
        EXPECT_EQ(hw_.nvm.ops.acquire, &kevra_acquire_nvm_vz126);
        EXPECT_EQ(hw_.nvm.ops.release, &kevra_release_nvm_vz126);
        EXPECT_EQ(hw_.nvm.ops.valid_led_default, &kevra_valid_led_default_vz126);
        EXPECT_EQ(hw_.nvm.ops.get_protected_blocks, nullptr);
    }
}

// ---- shadow RAM ---------------------------------------------------------------------------------------------

TEST_F(KevraVz126Test, ALongReadTakesOneAcquisitionPer512Words) {
    // 2048 words leave room for the request, which runs from word 16 to word 1039.
    BindShadowRam(5, Range(0x1000, 2048));
    std::vector<UINT16> data(1024);
    ASSERT_EQ(kevra_read_nvm_srrd_vz126(&hw_, 16, 1024, data.data()), KEVRA_SUCCESS);
    EXPECT_EQ(data.front(), 0x1010);
    // Index 511 is word 527, the last of the first chunk, and index 512 is word 528, the first of
    // the second. Checking both sides of the seam finds a word skipped or read twice between the
    // chunks.
    EXPECT_EQ(data[511], 0x120F);
    EXPECT_EQ(data[512], 0x1210);
    EXPECT_EQ(data.back(), 0x140F);
    // Taken and given back twice, the second chunk starting at word 16 + 512.
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{0x1, 0x0, 0x1, 0x0}));
    const std::vector<unsigned> words = EerdWords();
    // Exactly one EERD start for each word. An ASSERT, because the lines below index into the
    // list.
    ASSERT_EQ(words.size(), 1024u);
    EXPECT_EQ(words[0], 16u);
    EXPECT_EQ(words[512], 528u);
    // Walks the log in order and counts the acquisitions seen so far. The write list checked above
    // shows how many there were, but not which reads they covered.
    size_t acquired = 0;
    for (size_t i = 0; i < accesses_.size(); ++i) {
        if (accesses_[i].kind == 'W' && accesses_[i].offset == kSwFwSync && accesses_[i].value == 0x1) ++acquired;
        // The word address starts at bit 2 of EERD and is 14 bits wide, hence the shift and the
        // mask.
        if (accesses_[i].kind == 'W' && accesses_[i].offset == kEerd && ((accesses_[i].value >> 2) & 0x3FFF) == 528) {
            EXPECT_EQ(acquired, 2u) << "the second chunk runs under the second acquisition";
        }
    }
}

TEST_F(KevraVz126Test, AWordGoesToTheShadowRamWriteRegisterAsAddressStartAndData) {
    BindShadowRam(0, {});
    UINT16 data = 0x1234;
    ASSERT_EQ(kevra_write_nvm_srwr_vz126(&hw_, 0x3F, 1, &data), KEVRA_SUCCESS);
    // The data goes in bits 16 and up, the address from bit 2, and bit 0 starts the write: 0x1234
    // << 16 | 0x3F << 2 | 1 = 0x123400FD.
    EXPECT_EQ(WritesTo(kSrwr), (std::vector<UINT32>{0x123400FD}));
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{0x1, 0x0}));
    EXPECT_EQ(Word(0x3F), 0x1234);
}

TEST_F(KevraVz126Test, AWordWhoseDoneBitNeverComesEndsTheWrite) {
    // The middle one of the three words is the one that hangs, so the test sees a word before it
    // that succeeds and a word after it that must not be tried.
    BindShadowRam(0, {}, {{"never_done_words", {0x11}}});
    UINT16 data[3] = {0xAAAA, 0xBBBB, 0xCCCC};
    EXPECT_EQ(kevra_write_nvm_srwr(&hw_, 0x10, 3, data), KEVRA_ERR_NVM);
    // Word 0x12 is never started.
    EXPECT_EQ(WritesTo(kSrwr), (std::vector<UINT32>{0xAAAA0041, 0xBBBB0045}));
    // Position in the log at which the write of word 0x11 starts. Counting from there keeps the
    // polls made for word 0x10 out of the total.
    size_t second = 0;
    while (!(accesses_[second].kind == 'W' && accesses_[second].value == 0xBBBB0045)) ++second;
    size_t polls = 0;
    for (size_t i = second; i < accesses_.size(); ++i)
        polls += accesses_[i].kind == 'R' && accesses_[i].offset == kSrwr;
    // The wait is bounded by a number of polls: after 100,000 reads without the done bit the write
    // gives up with KEVRA_ERR_NVM.
    EXPECT_EQ(polls, 100000u);
    // There is no roll-back: the word written before the failure stays in the shadow RAM, while
    // word 0x12 still reads as blank, 0xFFFF.
    EXPECT_EQ(Word(0x10), 0xAAAA);
    EXPECT_EQ(Word(0x12), 0xFFFF);
}

TEST_F(KevraVz126Test, ChecksumUpdateWritesTheSumWordAndCommits) {
    // Words 0x00-0x3E sum to 0x3333: the checksum word is 0xBABA - 0x3333 = 0x8787.
    std::vector<unsigned> words(64, 0);
    words[0x00] = 0x1111;
    words[0x01] = 0x2222;
    // An old checksum that must not enter the sum. If it did, the sum would be 0x8888 and the new
    // word 0x3232 instead of 0x8787.
    words[0x3F] = 0x5555;
    BindShadowRam(0, words);
    ASSERT_EQ(kevra_update_nvm_checksum_vz126(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(WritesTo(kSrwr), (std::vector<UINT32>{0x878700FD}));
    EXPECT_EQ(Word(0x3F), 0x8787);
    // The commit request follows the write, after the ownership was given back.
    std::vector<Access> order;
    // Keeps three kinds of write: ownership, shadow RAM, and EECD with the request bit. Other EECD
    // writes are left out, so the order below concerns only the steps that matter.
    for (const Access& access : accesses_) {
        if (access.kind == 'W' && (access.offset == kSrwr || access.offset == kSwFwSync ||
                                   (access.offset == kEecd && (access.value & kFlashUpdateRequest) != 0))) {
            order.push_back(access);
        }
    }
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], (Access{'W', kSwFwSync, 0x1}));
    EXPECT_EQ(order[1], (Access{'W', kSrwr, 0x878700FD}));
    EXPECT_EQ(order[2], (Access{'W', kSwFwSync, 0x0}));
    // Only the offset is compared. The filter has already made sure that the request bit is set,
    // and the other bits of EECD are of no interest here.
    EXPECT_EQ(order[3].offset, kEecd);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_update_flash_vz126: Flash update complete\n"}));
    // The updated words pass validation: 0x3333 + 0x8787 = 0xBABA.
    EXPECT_EQ(kevra_validate_nvm_checksum_vz126(&hw_), KEVRA_SUCCESS);
}

TEST_F(KevraVz126Test, ChecksumUpdateWhoseWriteFailsDoesNotCommit) {
    // Word 0x3F is the checksum word, the one word an update writes, so its failure is the failure
    // of the whole update.
    BindShadowRam(0, {}, {{"never_done_words", {0x3F}}});
    EXPECT_EQ(kevra_update_nvm_checksum_vz126(&hw_), KEVRA_ERR_NVM);
    // A commit after a failed write would carry a shadow RAM without a confirmed checksum into the
    // flash. The ownership must be given back all the same, which the next check covers.
    EXPECT_EQ(EecdWritesWith(kFlashUpdateRequest), std::vector<UINT32>{});
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{0x1, 0x0}));
    EXPECT_EQ(
        Messages(),
        (std::vector<std::string>{"kevra_update_nvm_checksum_vz126: NVM Write Error while updating checksum.\n"}));
}

TEST_F(KevraVz126Test, ChecksumUpdateWhoseReadFailsNeitherWritesNorCommits) {
    struct Row {
        unsigned failing_word;
        std::vector<UINT32> sync_writes;
        const char* message;
    };
    // Word 0 is read before the ownership is taken; a word of the sum fails under it and gives it back.
    const Row rows[] = {
        {0x00, {}, "kevra_update_nvm_checksum_vz126: EEPROM read failed\n"},
        {0x05, {0x1, 0x0}, "kevra_update_nvm_checksum_vz126: NVM Read Error while updating checksum.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failing_word);
        // The fault belongs to reads through EERD, so it goes in with the part's own options, not
        // with those of the shadow RAM as never_done_words does.
        BindShadowRam(0, {}, json::object(), {{"eerd", {{"failing_words", {row.failing_word}}}}});
        EXPECT_EQ(kevra_update_nvm_checksum_vz126(&hw_), KEVRA_ERR_NVM);
        EXPECT_EQ(WritesTo(kSwFwSync), row.sync_writes);
        EXPECT_EQ(WritesTo(kSrwr), std::vector<UINT32>{});
        EXPECT_EQ(EecdWritesWith(kFlashUpdateRequest), std::vector<UINT32>{});
        EXPECT_EQ(Messages(), std::vector<std::string>{row.message});
    }
}

TEST_F(KevraVz126Test, ACommitThatNeverEndsTimesOut) {
    struct Row {
        const char* key;
        size_t requests;
    };
    // A previous commit never ending: the request bit is never set.
    for (const Row& row : {Row{"previous_commit_never", 0}, Row{"commit_never", 1}}) {
        SCOPED_TRACE(row.key);
        BindShadowRam(0, {}, {{row.key, true}});
        // Taken after the bind, so the time measured belongs to the flash update alone.
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_update_flash_vz126(&hw_), KEVRA_ERR_NVM);
        EXPECT_EQ(EecdWritesWith(kFlashUpdateRequest).size(), row.requests);
        EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_update_flash_vz126: Flash update time out\n"}));
        // The lower bound is 20,000 waits of 5 us, or 100,000 us. It holds for both rows, whether
        // the wait is for the previous commit or for the one just requested.
        EXPECT_GE(NowUs() - start, 20000u * 5u);
    }
}

// A read slot the validation must put back.
INT32 SpyRead(kevra_hw*, UINT16, UINT16, UINT16*) {
    // Always fails, so the valid row of the test below can succeed only if the validation puts a
    // reader of its own in the slot for the duration of the sum.
    return KEVRA_ERR_NVM;
}

TEST_F(KevraVz126Test, ValidationReadsUnderOneAcquisitionAndRestoresTheReadSlot) {
    std::vector<unsigned> valid(64, 0);
    // 63 zero words and 0xBABA add up to exactly 0xBABA, the sum that a valid image must have.
    valid[0x3F] = 0xBABA;
    std::vector<unsigned> invalid = valid;
    // One too many: the sum is 0xBABB, the smallest deviation there is.
    invalid[0x3F] = 0xBABB;
    struct Row {
        std::vector<unsigned> words;
        json eerd;
        INT32 status;
        const char* message;
    };
    const Row rows[] = {
        {valid, json::object(), KEVRA_SUCCESS, nullptr},
        {invalid, json::object(), KEVRA_ERR_NVM, "kevra_validate_nvm_checksum_generic: NVM Checksum Invalid\n"},
        {valid, {{"failing_words", {5}}}, KEVRA_ERR_NVM, "kevra_validate_nvm_checksum_generic: NVM Read Error\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        BindJson(json{
            {"registers", {{"0x0010", "0x0"}}},
            {"eeprom",
             {{"protocol", "spi"}, {"address_bits", 16}, {"word_count", 64}, {"words", row.words}, {"eerd", row.eerd}}},
            {"shadow_ram", {{"flash_present", true}}}});
        ASSERT_EQ(kevra_init_nvm_params(&hw_), KEVRA_SUCCESS);
        // Installed after the NVM set-up, which fills the same slot and would otherwise overwrite
        // it.
        hw_.nvm.ops.read = SpyRead;
        Forget();
        EXPECT_EQ(kevra_validate_nvm_checksum_vz126(&hw_), row.status);
        // The slot has to be restored on all three ways out: the success, the wrong sum and the
        // failed read. If the internal reader stayed behind, later callers of the slot would get
        // it instead of the one they installed.
        EXPECT_EQ(hw_.nvm.ops.read, &SpyRead);
        // One acquisition around all 64 words. Reading through a slot that takes the ownership
        // itself would show more than one pair here.
        EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{0x1, 0x0}));
        EXPECT_EQ(Messages(),
                  row.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{row.message});
    }
}

TEST_F(KevraVz126Test, OwnershipRefusedGives13) {
    struct Row {
        const char* name;
        INT32 (*call)(kevra_hw*);
    };
    // Static so that the lambdas can use it without a capture. A lambda with a capture does not
    // convert to the plain function pointer in Row.
    static UINT16 buffer[2];
    const Row rows[] = {
        {"read", [](kevra_hw* hw) { return kevra_read_nvm_srrd_vz126(hw, 0, 2, buffer); }},
        {"write", [](kevra_hw* hw) { return kevra_write_nvm_srwr_vz126(hw, 0, 2, buffer); }},
        {"validate", kevra_validate_nvm_checksum_vz126},
        {"update", kevra_update_nvm_checksum_vz126},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindShadowRam(0, {0x1111, 0x2222}, json::object());
        // The second bind replaces the part with one whose firmware holds bit 16 of SW_FW_SYNC for
        // good, while hw_ keeps the slots installed by the first. The EEPROM stays readable
        // because the checksum update reads word 0 before it asks for the ownership.
        BindJson(json{{"eeprom", {{"protocol", "spi"}, {"address_bits", 16}, {"word_count", 64}}},
                      {"shadow_ram", {{"flash_present", true}}},
                      {"sync", {{"firmware", {{{"bits", "0x00010000"}, {"forever", true}}}}}}});
        auto* slot = hw_.nvm.ops.read;
        // The acquisition itself ends with KEVRA_ERR_SWFW_SYNC, as the test of the waiting below
        // shows. These four routines report KEVRA_OWNERSHIP_NOT_TAKEN in its place, so callers
        // must check for that status.
        EXPECT_EQ(row.call(&hw_), KEVRA_OWNERSHIP_NOT_TAKEN);
        // The validation swaps the read slot while it works, so a refusal must not leave the slot
        // changed.
        EXPECT_EQ(hw_.nvm.ops.read, slot);
        EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{});
        EXPECT_EQ(WritesTo(kSrwr), std::vector<UINT32>{});
        EXPECT_EQ(EecdWritesWith(kFlashUpdateRequest), std::vector<UINT32>{});
    }
}

TEST_F(KevraVz126Test, RequestsReachingWord16384AreOutOfBounds) {
    // The size field 9 announces 32,768 words; the registers carry 14 address bits.
    BindShadowRam(9, {});
    struct Row {
        const char* name;
        INT32 (*call)(kevra_hw*, UINT16, UINT16, UINT16*);
        UINT16 offset;
        UINT16 words;
        INT32 status;
        size_t accesses;  // EERD or SRWR starts
    };
    // The bound applies to offset plus count: 16383 + 1 = 16384 is still allowed, 16383 + 2 and
    // 16380 + 5 = 16385 are not. A request that crosses the limit is refused as a whole, not
    // served up to it.
    const Row rows[] = {
        {"kevra_read_nvm_srrd_vz126", kevra_read_nvm_srrd_vz126, 16383, 2, KEVRA_ERR_NVM, 0},
        {"kevra_read_nvm_srrd_vz126", kevra_read_nvm_srrd_vz126, 16383, 1, KEVRA_SUCCESS, 1},
        {"kevra_write_nvm_srwr", kevra_write_nvm_srwr, 16384, 1, KEVRA_ERR_NVM, 0},
        {"kevra_write_nvm_srwr", kevra_write_nvm_srwr, 16383, 1, KEVRA_SUCCESS, 1},
        {"kevra_write_nvm_srwr_vz126", kevra_write_nvm_srwr_vz126, 16380, 5, KEVRA_ERR_NVM, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.offset) + "+" + std::to_string(row.words));
        Forget();
        UINT16 data[5] = {0x0101, 0x0202, 0x0303, 0x0404, 0x0505};
        EXPECT_EQ(row.call(&hw_, row.offset, row.words, data), row.status);
        // A row either reads or writes, so one of the two lists is empty and the sum is the number
        // of words started.
        EXPECT_EQ(WritesTo(kEerd).size() + WritesTo(kSrwr).size(), row.accesses);
        if (row.status != KEVRA_SUCCESS) {
            EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{}) << "nothing acquired";
            EXPECT_EQ(Messages(),
                      (std::vector<std::string>{std::string(row.name) + ": nvm parameter(s) out of bounds\n"}));
        }
    }
    // Cut to 14 bits, address 16384 becomes 0, and the refused write would have put 0x0101 there.
    // Word 0 is still blank.
    EXPECT_EQ(Word(0), 0xFFFF) << "word 0 never aliased";
}

// ---- iNVM -----------------------------------------------------------------------------------------------------

// A word-autoload record: the word in bits 16-31, its address in bits 9-15, type 1.
constexpr UINT32 Autoload(UINT32 address, UINT32 word) {
    // Nothing is masked, so the address must stay below 0x80 and the word below 0x10000. Address
    // 0x80 would already spill into bit 16, the lowest bit of the word.
    return word << 16 | address << 9 | 1;
}
static_assert(Autoload(0x13, 0x00C2) == 0x00C22601);

// An empty dword ends the walk, so the record for word 0x13 right behind it is never reached,
// although it matches the request.
TEST_F(KevraVz126Test, AnEmptyFirstDwordAnswersEveryLookUpWithNotFound) {
    BindInvm({0x00000000, Autoload(0x13, 0x1234)});
    UINT16 word = 0x5A5A;
    EXPECT_EQ(kevra_read_invm_word_vz126(&hw_, 0x13, &word), KEVRA_ERR_INVM_VALUE_NOT_FOUND);
    // The caller's variable keeps its value on a miss, so the status has to be checked before the
    // word is used.
    EXPECT_EQ(word, 0x5A5A);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"kevra_read_invm_word_vz126: Requested word 0x13 not found in OTP\n"}));
}

TEST_F(KevraVz126Test, TheLookUpSkipsCsrAndRsaRecordsWhole) {
    // Decoys for word 5 inside the CSR record's data and the RSA key's dwords.
    std::vector<UINT32> dwords = {0x00000002, Autoload(5, 0x1111), 0x00000004};
    // The eight dwords of the key, with the decoy as the fourth. To reach the real record at index
    // 12 the walk must step over two dwords for the CSR record, nine for the RSA record and one
    // for the unknown type. A shorter step would land inside the data and could return 0x1111 or
    // 0x2222.
    for (int i = 0; i < 8; ++i) dwords.push_back(i == 3 ? Autoload(5, 0x2222) : 0xFFFFFFF8);
    dwords.push_back(0x00000003);  // another type: one dword
    dwords.push_back(Autoload(5, 0xBEEF));
    BindInvm(dwords);
    UINT16 word = 0;
    EXPECT_EQ(kevra_read_invm_word_vz126(&hw_, 5, &word), KEVRA_SUCCESS);
    EXPECT_EQ(word, 0xBEEF);
    // The text leaves its line open; the sink ends it.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_read_invm_word_vz126: Read INVM Word 0x05 = beef\n"}));
}

TEST_F(KevraVz126Test, TheReadSlotServesItsWordsAndStoresNoMoreThanAsked) {
    const std::vector<UINT32> full = {Autoload(0, 0x2211),    Autoload(1, 0x4433),    Autoload(2, 0x6655),
                                      Autoload(4, 0x8911),    Autoload(0x0F, 0x1111), Autoload(0x13, 0x2222),
                                      Autoload(0x1C, 0x3333), Autoload(0x1F, 0x4444)};
    // One record for a word that no row asks for. Its dword is not zero, so the part counts as
    // filled, yet every look-up made here misses.
    const std::vector<UINT32> none = {Autoload(0x30, 0x0000)};
    struct Row {
        const char* name;
        const std::vector<UINT32>* dwords;
        UINT16 offset;
        UINT16 words;
        INT32 status;
        std::vector<UINT16> data;  // what the 6-word buffer holds afterwards (0xA5A5 untouched)
    };
    // Words 0 to 2 are served together as the MAC address, and only by a request that starts at 0.
    // Asked for alone, word 1 gives 0xFFFF although the iNVM has a record for it. Word 3 has no
    // mapping and also reads 0xFFFF, without failing the request. A missing MAC address does fail
    // it, and then nothing is stored.
    const Row rows[] = {
        {"MAC address", &full, 0, 3, 0, {0x2211, 0x4433, 0x6655, 0xA5A5, 0xA5A5, 0xA5A5}},
        {"one MAC word", &full, 0, 1, 0, {0x2211, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5}},
        {"MAC and further rows", &full, 0, 5, 0, {0x2211, 0x4433, 0x6655, 0xFFFF, 0x8911, 0xA5A5}},
        {"no MAC address",
         &none,
         0,
         2,
         KEVRA_ERR_INVM_VALUE_NOT_FOUND,
         {0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5}},
        {"word 1 alone", &full, 1, 1, 0, {0xFFFF, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5}},
        {"identity", &full, 11, 4, 0, {0x1A2B, 0x3C4D, kVz126DeviceId, 0x5E6F, 0xA5A5, 0xA5A5}},
        {"from the iNVM", &full, 0x0F, 1, 0, {0x1111, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5}},
        {"defaults", &none, 4, 1, 0, {0xFFFF, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5}},
        {"nothing asked", &full, 0, 0, 0, {0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BindInvm(*row.dwords);
        // Words 11 to 14 do not come from the iNVM but from the ids in the hw_ record. The device
        // id is the one Family() set, so only the other three need values here.
        hw_.subsystem_device_id = 0x1A2B;
        hw_.subsystem_vendor_id = 0x3C4D;
        hw_.vendor_id = 0x5E6F;
        // One entry longer than the largest request of five words, so a store past the end of a
        // request shows as a changed 0xA5A5.
        std::vector<UINT16> data(6, 0xA5A5);
        EXPECT_EQ(kevra_read_invm_vz126(&hw_, row.offset, row.words, data.data()), row.status);
        EXPECT_EQ(data, row.data);
    }
    // The words whose iNVM record is missing take their defaults.
    BindInvm(none);
    const std::array<std::pair<UINT16, UINT16>, 5> defaults = {
        {{0x04, 0xFFFF}, {0x0F, 0x7243}, {0x13, 0x00C1}, {0x1C, 0x0184}, {0x1F, 0x200C}}};
    for (const auto& [offset, value] : defaults) {
        // Zero is none of the defaults, so a call that stored nothing would be noticed.
        UINT16 word = 0;
        EXPECT_EQ(kevra_read_invm_vz126(&hw_, offset, 1, &word), KEVRA_SUCCESS);
        EXPECT_EQ(word, value) << offset;
    }
}

TEST_F(KevraVz126Test, UnmappedWordsAndAMissingMacAddressAreReported) {
    BindInvm({Autoload(0x30, 0x0000)});
    UINT16 data[3] = {};
    // An unmapped word is reported by a message only; the status is still success. The missing MAC
    // address in the next call is an error and leaves two messages, one from the look-up and one
    // from the read slot.
    EXPECT_EQ(kevra_read_invm_vz126(&hw_, 1, 1, data), KEVRA_SUCCESS);
    EXPECT_EQ(kevra_read_invm_vz126(&hw_, 0, 1, data), KEVRA_ERR_INVM_VALUE_NOT_FOUND);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "kevra_read_invm_vz126: NVM word 0x01 is not mapped.\n",
                              "kevra_read_invm_word_vz126: Requested word 0x00 not found in OTP\n",
                              "kevra_read_invm_vz126: MAC Addr not found in iNVM\n",
                          }));
}

TEST_F(KevraVz126Test, VersionAndImageTypeComeFromTheLastRecords) {
    struct Row {
        const char* name;
        std::vector<std::pair<unsigned, UINT32>> dwords;  // index, value; the rest 0
        UINT32 fill;                                      // every other dword
        INT32 status;
        UINT8 major, minor, image;
    };
    // Field one starts at bit 3: 0x108 >> 3 = 0x21, version 2.1. Field two starts at bit 13:
    // 0x0A064108 >> 13, cut to ten bits, is 0x32, version 3.2. The bits from 23 up give image type
    // 20. An empty dword marks where the records end, so in the last row, with all 64 dwords
    // filled, the version is not found and the fields stay 0.
    const Row rows[] = {
        {"field one empty", {{61, 0x00002000}}, 0, KEVRA_SUCCESS, 0, 0, 0},
        {"field one only", {{61, 0x00000108}}, 0, KEVRA_SUCCESS, 2, 1, 0},
        {"field two of the record after an empty one", {{60, 0}, {61, 0x0A064108}}, 0, KEVRA_SUCCESS, 3, 2, 20},
        {"nothing ends the walk", {}, 0x0A064108, KEVRA_ERR_INVM_VALUE_NOT_FOUND, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<UINT32> dwords(64, row.fill);
        // Put in after the fill, so an entry in dwords wins over it.
        for (const auto& [index, value] : row.dwords) dwords[index] = value;
        BindInvm(dwords);
        kevra_fw_version version{};
        EXPECT_EQ(kevra_read_invm_version(&hw_, &version), row.status);
        EXPECT_EQ(version.invm_major, row.major);
        EXPECT_EQ(version.invm_minor, row.minor);
        EXPECT_EQ(version.invm_img_type, row.image);
    }
}

TEST_F(KevraVz126Test, FirmwareVersionOfAPartWithoutFlashIsTheIvmVersion) {
    std::vector<UINT32> dwords(64, 0);
    dwords[61] = 0x00000108;
    for (const kevra_mac_type type : {kevra_vz126, kevra_vz127}) {
        SCOPED_TRACE(type);
        Family(type);
        // Comes after Family(), which resets the NVM slots that this set-up then fills for the
        // part without flash.
        BindInvm(dwords);
        kevra_fw_version version{};
        // A leftover from an earlier use of the structure. It must be gone afterwards, so that
        // callers do not take an old EEPROM version for a current one.
        version.eep_major = 9;
        kevra_get_fw_version(&hw_, &version);
        EXPECT_EQ(version.invm_major, 2);
        EXPECT_EQ(version.invm_minor, 1);
        EXPECT_EQ(version.eep_major, 0);
        // iNVM dword i is at 0x12120 + 4 * i, so dword 61 is at 0x12214. It is read once, by the
        // one version look-up.
        EXPECT_EQ(ReadsOf(0x12120 + 4 * 61), 1u);
    }
}

// ---- ownership -----------------------------------------------------------------------------------------------

TEST_F(KevraVz126Test, AStuckSemaphoreIsFreedOnlyOnce) {
    const std::string stuck = "kevra_get_hw_semaphore_vz126: Driver can't access device - SMBI bit is set.\n";
    // Left set by someone else: it keeps what is written.
    hw_.dev_spec._VZ121.clear_semaphore_once = TRUE;
    kevra_write_reg(&hw_, kSwsm, 0x1);
    // Drops the write that set the semaphore by hand, so the lists below show only what the
    // routine did.
    Forget();
    EXPECT_EQ(kevra_get_hw_semaphore_vz126(&hw_), KEVRA_SUCCESS);
    // The routine spends the permission itself. Otherwise it could take the semaphore away from a
    // rightful owner again and again.
    EXPECT_EQ(hw_.dev_spec._VZ121.clear_semaphore_once, FALSE);
    // 0x0 is the one-time release of the stuck bit, and 0x2 then sets the software semaphore bit.
    EXPECT_EQ(WritesTo(kSwsm), (std::vector<UINT32>{0x0, 0x2}));
    // 65 polls, the release's read, one poll, the set and its read-back.
    EXPECT_EQ(ReadsOf(kSwsm), 65u + 1u + 1u + 2u);
    EXPECT_EQ(Messages(), std::vector<std::string>{});

    // Stuck again: the flag is spent.
    kevra_write_reg(&hw_, kSwsm, 0x1);
    Forget();
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_get_hw_semaphore_vz126(&hw_), KEVRA_ERR_NVM);
    EXPECT_GE(NowUs() - start, 65u * 50u);
    // Without the permission the routine must not touch a semaphore that someone else holds, not
    // even to release it on the way out.
    EXPECT_EQ(WritesTo(kSwsm), std::vector<UINT32>{});
    EXPECT_EQ(Messages(), (std::vector<std::string>{stuck}));

    // Held by the firmware: freeing it once does not help.
    BindJson(json{{"semaphores", {{"smbi", {{"held_forever", true}}}}}});
    hw_.dev_spec._VZ121.clear_semaphore_once = TRUE;
    EXPECT_EQ(kevra_get_hw_semaphore_vz126(&hw_), KEVRA_ERR_NVM);
    // The single write is the one-time release. After the second round of polls fails as well, the
    // routine returns without another.
    EXPECT_EQ(WritesTo(kSwsm), (std::vector<UINT32>{0x0}));
    EXPECT_EQ(ReadsOf(kSwsm), 65u + 1u + 65u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{stuck}));
}

TEST_F(KevraVz126Test, ASoftwareSemaphoreThatNeverSticksIsGivenBack) {
    BindJson(json{{"semaphores", {{"swesmbi", {{"never_sticks", true}}}}}});
    EXPECT_EQ(kevra_get_hw_semaphore_vz126(&hw_), KEVRA_ERR_NVM);
    const std::vector<UINT32> writes = WritesTo(kSwsm);
    // 65 attempts to set the bit and one release. An ASSERT, because front() and back() need a
    // list that is not empty.
    ASSERT_EQ(writes.size(), 66u);
    EXPECT_EQ(writes.front(), 0x2u);
    EXPECT_EQ(writes.back(), 0x0u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kevra_get_hw_semaphore_vz126: Driver can't access the NVM\n"}));
}

TEST_F(KevraVz126Test, AResourceHeldByFirmwareIsWaitedFor) {
    // Held for 7.5 ms: the third try, 10 ms on, finds it free.
    BindJson(json{{"sync", {{"software", "0x0002"}, {"firmware", {{{"bits", "0x00010000"}, {"until_us", 7500}}}}}}});
    EXPECT_EQ(kevra_acquire_swfw_sync_vz126(&hw_, KEVRA_SWFW_EEP_SM), KEVRA_SUCCESS);
    // Bit 1 was already held by other software and must survive: 0x0002 | 0x0001 = 0x0003.
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{0x0003}));
    EXPECT_EQ(ReadsOf(kSwFwSync), 3u);

    BindJson(json{{"sync", {{"firmware", {{{"bits", "0x00010000"}, {"forever", true}}}}}}});
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_acquire_nvm_vz126(&hw_), KEVRA_ERR_SWFW_SYNC);
    // 200 tries 5 ms apart add up to one second before the routine gives up.
    EXPECT_GE(NowUs() - start, 200u * 5000u);
    EXPECT_EQ(ReadsOf(kSwFwSync), 200u);
    EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{});
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "kevra_acquire_swfw_sync_vz126: Driver can't access resource, SW_FW_SYNC timeout.\n"}));

    // The hardware semaphore refused: -13 at once.
    BindJson(json{{"semaphores", {{"smbi", {{"held_forever", true}}}}}});
    EXPECT_EQ(kevra_acquire_swfw_sync_vz126(&hw_, KEVRA_SWFW_EEP_SM), KEVRA_ERR_SWFW_SYNC);
    // SW_FW_SYNC may be read and changed only under the hardware semaphore, so without the
    // semaphore it is not even looked at.
    EXPECT_EQ(ReadsOf(kSwFwSync), 0u);
}

TEST_F(KevraVz126Test, ReleaseClearsOnlyTheMaskAndGivesUpAfterTheBound) {
    BindJson(json{{"sync", {{"software", "0x0003"}}}});
    kevra_release_nvm_vz126(&hw_);
    // Only the EEPROM bit goes: 0x0003 without 0x0001 leaves 0x0002 for the other holder.
    EXPECT_EQ(WritesTo(kSwFwSync), (std::vector<UINT32>{0x0002}));

    BindJson(json{{"sync", {{"software", "0x0001"}}}, {"semaphores", {{"smbi", {{"held_forever", true}}}}}});
    kevra_release_swfw_sync_vz126(&hw_, KEVRA_SWFW_EEP_SM);
    // The release tries for the semaphore a bounded number of times, at 65 polls each, so it ends
    // even if the semaphore never becomes free.
    EXPECT_EQ(ReadsOf(kSwsm), KEVRA_SWFW_RELEASE_ATTEMPTS * 65u);
    EXPECT_EQ(ReadsOf(kSwFwSync), 0u);
    EXPECT_EQ(WritesTo(kSwFwSync), std::vector<UINT32>{});
    const std::vector<std::string> messages = Messages();
    ASSERT_FALSE(messages.empty());
    // Only the last message is compared, because each refused attempt for the semaphore leaves one
    // of its own before it.
    EXPECT_EQ(messages.back(),
              "kevra_release_swfw_sync_vz126: Failed to get hardware semaphore, SW_FW_SYNC not released.\n");
    // Read after the counts above have been checked, because this access would otherwise be
    // counted with them.
    UINT32 sync = kevra_read_reg(&hw_, kSwFwSync);
    EXPECT_EQ(sync, 0x0001u) << "the resource stays taken";
}

// ---- LED default ---------------------------------------------------------------------------------------------

struct LedWord {
    // Static because the read slot is a plain function pointer: the test leaves the word and the
    // status here for ReadLedWord() to pick up.
    static inline UINT16 word = 0;
    static inline INT32 status = 0;
};
INT32 ReadLedWord(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) {
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(words, 1);
    *data = LedWord::word;
    // The word is stored even when the status is an error. The row with 0x1234 and KEVRA_ERR_NVM
    // thereby shows that the failed read, and not an empty word, brings in the default.
    return LedWord::status;
}

TEST_F(KevraVz126Test, LedDefaultReplacesEmptyWords) {
    struct Row {
        UINT16 word;
        INT32 status;
        kevra_media_type media;
        UINT16 result;
    };
    // 0x0000 and 0xFFFF both count as empty. The default then depends on the medium: 0x0118 for
    // internal serdes, 0x0819 for copper and fiber. Any other word is passed through unchanged.
    const Row rows[] = {
        {0x0000, 0, kevra_media_type_copper, 0x0819},
        {0xFFFF, 0, kevra_media_type_copper, 0x0819},
        {0x1234, KEVRA_ERR_NVM, kevra_media_type_copper, 0x0819},
        {0xFFFF, 0, kevra_media_type_internal_serdes, 0x0118},
        {0x0000, 0, kevra_media_type_fiber, 0x0819},
        {0x1234, 0, kevra_media_type_internal_serdes, 0x1234},
    };
    hw_.nvm.ops.read = ReadLedWord;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        LedWord::word = row.word;
        LedWord::status = row.status;
        hw_.phy.media_type = row.media;
        UINT16 data = 0;
        // A failed read is answered with the default and success, so callers do not learn from the
        // status that the NVM could not be read.
        EXPECT_EQ(kevra_valid_led_default_vz126(&hw_, &data), KEVRA_SUCCESS);
        EXPECT_EQ(data, row.result);
    }
    // On an iNVM part without an LED record the word reads 0xFFFF.
    BindInvm({Autoload(0x30, 0)});
    hw_.phy.media_type = kevra_media_type_copper;
    UINT16 data = 0;
    EXPECT_EQ(kevra_valid_led_default_vz126(&hw_, &data), KEVRA_SUCCESS);
    EXPECT_EQ(data, 0x0819);
}

}  // namespace
