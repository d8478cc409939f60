// The VZ121 family's resets, hardware initialisation and switch controls against the simulated controller: the
// family's reset bits and indirect registers, the SW_FW_SYNC resources, the EEPROM read register and plain registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_VZ121.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Offsets of the registers that several tests name. Offsets used in one place stay as plain
// numbers in that test's rows and expected writes.
constexpr UINT32 kCtrl = 0x00000;
constexpr UINT32 kStatus = 0x00008;
constexpr UINT32 kEecd = 0x00010;
constexpr UINT32 kEerd = 0x00014;
constexpr UINT32 kIcr = 0x000C0;
constexpr UINT32 kMdicnfg = 0x00E04;
constexpr UINT32 kSwFwSync = 0x05B5C;

// CTRL bit 26. The controller is told to disable its master first, so the value written is this
// bit with that 0x4 still set, 0x04000004.
constexpr UINT32 kMacReset = 0x04000000;
// CTRL bit 29. When this one is used it replaces the MAC reset bit, and it is written alone: the
// global reset rows expect exactly 0x20000000.
constexpr UINT32 kDeviceReset = 0x20000000;

// Compared as a whole string, trailing newline included, so a change to the driver's wording has
// to be made here too.
const std::string kSyncTimeout = "kevra_acquire_swfw_sync_VZ121: Driver can't access resource, SW_FW_SYNC timeout.\n";

// Fixture that wires the shared code's function tables to the simulated controller. The base class
// supplies hw_ and the access log; this class adds ownership wrappers that log their calls, a bind
// helper with a working EEPROM, and filters over the log. A test picks the type with Family, binds
// a machine, runs one driver routine and then compares registers, times and messages.
class KevraVZ121ResetTest : public kevra_test::GbeAdapterTest {
protected:
    KevraVZ121ResetTest() {
        // Set before anything else, because the static table entries reach the fixture through
        // this pointer and have no other way to it.
        current_ = this;
        Family(kevra_VZ121);
        Bind("{}");
    }
    ~KevraVZ121ResetTest() override { current_ = nullptr; }

    // Called again for each row to change the type. It rebuilds the tables from the generic
    // entries, so any entry a test has replaced must be put in again afterwards.
    void Family(kevra_mac_type type) {
        hw_.mac.type = type;
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_phy_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        kevra_init_mbx_ops_generic(&hw_);
        // Put in after the generic set-up, so nothing that set-up stores in the table can replace
        // the logging wrappers.
        hw_.mac.ops.acquire_swfw_sync = AcquireSync;
        hw_.mac.ops.release_swfw_sync = ReleaseSync;
        hw_.bus.type = kevra_bus_type_pci_express;
    }

    // A controller with 256 EEPROM words behind EERD (the family's NVM set-up run over them), the auto-read done
    // and these family bits and further options.
    void BindFamily(std::vector<unsigned> words, json vz121 = json::object(), json options = json::object()) {
        // Pads a short list with zero words, so tests give just the words they care about. The 256
        // words match the 8 address bits below.
        words.resize(256, 0);
        // Must come before the next run: a script from an earlier row may hold a pointer to that
        // row's local vector of times, which no longer exists.
        scripts_.clear();
        // A size field of 2 goes with 256 words. The MDIO test uses 3 with 512 words, so one step
        // doubles the size. Keep the field and the resize above in agreement.
        vz121["eecd"]["size_field"] = 2;
        options["registers"]["0x0010"] = "0x200";
        // eerd_ is copied here, so a test that wants failing words has to set it before calling
        // this helper; setting it later has no effect on the bound machine.
        options["eeprom"] = {{"protocol", "spi"}, {"address_bits", 8}, {"words", words}, {"eerd", eerd_}};
        // Replaces any "vz121" entry in the options, so family settings belong in the second
        // argument. Other registers the caller lists are kept beside 0x0010.
        options["vz121"] = vz121;
        BindJson(options);
        ASSERT_EQ(kevra_init_nvm_params_VZ121(&hw_), KEVRA_SUCCESS);
        // The tests that make EEPROM words fail depend on reads going through EERD, so the choice
        // of reader is checked before they run.
        ASSERT_EQ(hw_.nvm.ops.read, &kevra_read_nvm_eerd);
        // The parameter set-up has already touched the device. Its accesses and ownership calls
        // are dropped so that a test sees just what its own call does.
        Forget();
        syncCalls_.clear();
    }

    // The real ownership routines, with the time each call ended.
    struct SyncCall {
        char kind;
        UINT16 mask;
        // Result of an acquire; a release returns nothing and is logged with 0.
        INT32 status;
        uint64_t endUs;
    };
    static INT32 AcquireSync(kevra_hw* hw, UINT16 mask) {
        const INT32 status = kevra_acquire_swfw_sync_VZ121(hw, mask);
        // The time is taken after the real routine has returned, so a long wait inside a refused
        // acquire lies before endUs and does not count in later gaps.
        current_->syncCalls_.push_back({'A', mask, status, current_->NowUs()});
        return status;
    }
    static void ReleaseSync(kevra_hw* hw, UINT16 mask) {
        kevra_release_swfw_sync_VZ121(hw, mask);
        current_->syncCalls_.push_back({'R', mask, 0, current_->NowUs()});
    }

    // The writes in order, leaving out the EEPROM read register's.
    std::vector<Access> Writes() const {
        std::vector<Access> writes;
        for (const Access& access : accesses_) {
            // An EEPROM word is requested by writing its address to EERD, so these writes follow
            // the number of words read. Without them the expected sequences hold just the reset
            // and set-up steps.
            if (access.kind == 'W' && access.offset != kEerd) writes.push_back(access);
        }
        return writes;
    }
    // The registers read in order.
    std::vector<UINT32> ReadOffsets() const {
        std::vector<UINT32> offsets;
        for (const Access& access : accesses_) {
            if (access.kind == 'R') offsets.push_back(access.offset);
        }
        return offsets;
    }
    // The first such access (of any value unless given), or counted from the end.
    size_t IndexOf(char kind, UINT32 offset, std::optional<UINT32> value = std::nullopt, bool fromEnd = false) const {
        // With fromEnd the result is a distance from the last access, not an index. With 20
        // accesses and a match at index 18, n is 1, and the caller gets the index back as 20 - 1 -
        // 1.
        for (size_t n = 0; n < accesses_.size(); ++n) {
            const Access& access = accesses_[fromEnd ? accesses_.size() - 1 - n : n];
            if (access.kind == kind && access.offset == offset && (!value || access.value == *value)) return n;
        }
        // No match gives the size, which compares as later than every real index. A test that
        // expects an access to come late must therefore also check that it happened, as the reset
        // test does with ReadsOf.
        return accesses_.size();
    }
    // The indirect writes the model recorded, as (register, offset, data).
    std::vector<std::array<UINT32, 3>> IndirectWrites() {
        std::vector<std::array<UINT32, 3>> writes;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_indirect_write")) {
            // Each event carries two data words, the indirect offset and then the data byte; the
            // register itself is the event's value.
            EXPECT_EQ(event.data.size(), 2u);
            writes.push_back({static_cast<UINT32>(event.value), event.data.at(0), event.data.at(1)});
        }
        return writes;
    }
    // Times of each read of a register, the model answering.
    void TimeReads(UINT32 offset, std::vector<uint64_t>* times) {
        // The script takes over the reads of this register, notes the time before the model
        // answers, and passes the model's own value on. The vector must outlive the script, which
        // stays in place until scripts_ is cleared.
        scripts_[offset] = [this, offset, times] {
            times->push_back(NowUs());
            return static_cast<UINT32>(gbe_->Read(offset, 4));
        };
    }

    // MAC table entries that note their call, the link set-up also where it came in the accesses.
    static INT32 FailingIdLed(kevra_hw*) {
        current_->order_.push_back("id_led");
        // An error the initialisation must report but carry on after: the test expects a message
        // for it and the link set-up's status as the result.
        return KEVRA_ERR_CONFIG;
    }
    static INT32 FailingSetupLink(kevra_hw*) {
        current_->order_.push_back("setup_link");
        // Number of accesses logged so far, so entries below this index came before the link
        // set-up and entries from it on came after.
        current_->setupAt_ = current_->accesses_.size();
        // Differs from the LED entry's error, so the returned status shows which of the two
        // failures was passed on.
        return KEVRA_ERR_PHY;
    }

    // The function tables hold plain function pointers, which can't capture the fixture. One
    // pointer is enough while a single fixture object is alive at a time.
    static inline KevraVZ121ResetTest* current_ = nullptr;
    std::vector<std::string> order_;
    size_t setupAt_ = 0;
    // EERD options for the next BindFamily, empty by default. The value stays until a test sets it
    // again, so tests with rows of failing words assign it in each row.
    json eerd_ = json::object();
    std::vector<SyncCall> syncCalls_;
};

// ---- the VZ121 and VZ122 reset ------------------------------------------------------------------------------

TEST_F(KevraVZ121ResetTest, VZ121ResetRunsItsStepsInOrderWithTheScriptWhenThereIsNoNvm) {
    // Without an NVM the init script has to run, and the indirect option lets the model record the
    // script's writes as register, offset and data.
    BindFamily({}, {{"eecd", {{"nvm_present", false}}}, {"indirect", json::object()}});
    std::vector<uint64_t> ctrlReads;
    TimeReads(kCtrl, &ctrlReads);
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_reset_hw_VZ121(&hw_), KEVRA_SUCCESS);

    const std::vector<Access> expected = {
        {'W', 0x00000, 0x00000004},  // master disable
        {'W', 0x05B00, 0x00001000},  // completion time-out
        {'W', 0x000D8, 0xFFFFFFFF}, {'W', 0x00100, 0x00000000}, {'W', 0x00400, 0x00000008},
        {'W', 0x00000, 0x04000004},  // MAC reset
        {'W', 0x00024, 0x0000000C}, {'W', 0x00024, 0x00000178}, {'W', 0x00024, 0x00001B23},
        {'W', 0x00024, 0x00002315}, {'W', 0x05B48, 0x00001400}, {'W', 0x05B48, 0x00001000},
        {'W', 0x05B44, 0x000000EC}, {'W', 0x05B44, 0x000061DF}, {'W', 0x05B44, 0x00003405},
        {'W', 0x05B44, 0x00002F81}, {'W', 0x05B4C, 0x00000247}, {'W', 0x05B4C, 0x00001400},
        {'W', 0x05B4C, 0x00001000}, {'W', 0x000D8, 0xFFFFFFFF},
    };
    // A whole-vector comparison, so an extra, missing or swapped write fails. The order matters:
    // interrupts are masked and receive and transmit written before the reset, and the script and
    // final mask follow it.
    EXPECT_EQ(Writes(), expected);
    // The same 13 script writes as the model decoded them. Each value holds the offset in bits 8
    // and up and the data in the low byte: 0x1B23 is offset 0x1B with data 0x23, and 0x61DF is
    // offset 0x61 with data 0xDF.
    const std::vector<std::array<UINT32, 3>> script = {
        {0x00024, 0x00, 0x0C}, {0x00024, 0x01, 0x78}, {0x00024, 0x1B, 0x23}, {0x00024, 0x23, 0x15},
        {0x05B48, 0x14, 0x00}, {0x05B48, 0x10, 0x00}, {0x05B44, 0x00, 0xEC}, {0x05B44, 0x61, 0xDF},
        {0x05B44, 0x34, 0x05}, {0x05B44, 0x2F, 0x81}, {0x05B4C, 0x02, 0x47}, {0x05B4C, 0x14, 0x00},
        {0x05B4C, 0x10, 0x00},
    };
    EXPECT_EQ(IndirectWrites(), script);
    // The MAC reset's read of CTRL comes after the 10 ms quiet time.
    ASSERT_EQ(ctrlReads.size(), 2u);
    EXPECT_GE(ctrlReads[1] - start, 10000u);
    // The auto-read and the NVM strap are read after the MAC reset, the interrupt cause after the final mask.
    const size_t macReset = IndexOf('W', kCtrl, 0x04000004);
    // The mask value is written to 0x000D8 twice, before and after the reset. Searching from the
    // end finds the second, and the subtraction turns that distance into a normal index.
    const size_t finalMask = accesses_.size() - 1 - IndexOf('W', 0x000D8, 0xFFFFFFFF, true);
    EXPECT_GT(IndexOf('R', kEecd), macReset);
    // The count also proves that the reads took place, because IndexOf would give a large number
    // for a missing read and the comparison above would pass.
    EXPECT_EQ(ReadsOf(kEecd), 2u);
    EXPECT_GT(IndexOf('R', kIcr), finalMask);
    EXPECT_EQ(ReadsOf(kIcr), 1u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "kevra_reset_hw_VZ121: Masking off all interrupts\n",
                              "kevra_reset_hw_VZ121: Issuing a global reset to MAC\n",
                              "kevra_reset_init_script_VZ121: Running reset init script for VZ121\n",
                          }));
}

TEST_F(KevraVZ121ResetTest, TheInitScriptRunsOnlyOnAVZ121WithoutNvm) {
    const struct {
        kevra_mac_type type;
        bool nvm;
        bool script;
    } rows[] = {{kevra_VZ121, false, true}, {kevra_VZ121, true, false}, {kevra_VZ122, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " nvm " << row.nvm);
        Family(row.type);
        BindFamily({}, {{"eecd", {{"nvm_present", row.nvm}}}, {"indirect", json::object()}});
        EXPECT_EQ(kevra_reset_hw_VZ121(&hw_), KEVRA_SUCCESS);
        // The rows expecting 0 follow one that records 13, so they also show that binding a
        // machine starts a fresh record.
        EXPECT_EQ(IndirectWrites().size(), row.script ? 13u : 0u);
        // The master disable and the MAC reset are the same in each row; the NVM and the type
        // change nothing but the script.
        EXPECT_EQ(WritesTo(kCtrl), (std::vector<UINT32>{0x00000004, 0x04000004}));
    }
}

TEST_F(KevraVZ121ResetTest, ResetsAnswerTheAlternateAddressCheck) {
    const struct {
        kevra_mac_type type;
        // Word addresses whose EERD read fails. Word 0x03 and word 0x37 are both read during the
        // check, and a failure of either becomes the reset's own status.
        std::vector<unsigned> failing;
        INT32 status;
        // Last messages expected. An empty list compares nothing, so for those rows the status
        // alone is checked.
        std::vector<std::string> tail;
    } rows[] = {
        {kevra_VZ121, {}, KEVRA_SUCCESS, {}},
        {kevra_VZ121, {0x03}, KEVRA_ERR_NVM, {}},
        {kevra_VZ122, {0x37}, KEVRA_ERR_NVM, {"kevra_check_alt_mac_addr_generic: NVM Read Error\n"}},
        {kevra_VZ123, {0x03}, KEVRA_ERR_NVM, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type);
        // Must be set before BindFamily, which copies it into the machine's options.
        eerd_ = {{"failing_words", row.failing}};
        std::vector<unsigned> words(0x38, 0);
        // With 0xFFFF in word 0x37 and no failing word, the check succeeds, which gives the first
        // row its KEVRA_SUCCESS.
        words[0x37] = 0xFFFF;
        BindFamily(words);
        // VZ121 and VZ122 share one reset routine, and VZ123 has its own. Both must pass the
        // check's status on.
        const INT32 status = row.type == kevra_VZ123 ? kevra_reset_hw_VZ123(&hw_) : kevra_reset_hw_VZ121(&hw_);
        EXPECT_EQ(status, row.status);
        const std::vector<std::string> messages = Messages();
        // Guards the iterator arithmetic below, which would step before the first message if fewer
        // were logged than the tail expects.
        ASSERT_GE(messages.size(), row.tail.size());
        EXPECT_EQ(std::vector<std::string>(messages.end() - static_cast<long>(row.tail.size()), messages.end()),
                  row.tail);
    }
}

TEST_F(KevraVZ121ResetTest, CompletionTimeOutIsSetOnlyWhenNeitherValueNorVersionTwoIsThere) {
    const struct {
        const char* before;
        // Bit 16 ends up clear in every row. 0x1000 is added when bits 12 to 15 are zero and bit
        // 18 is clear: 0x00010000 becomes 0x00001000, while 0x00015000 keeps its 5 and becomes
        // 0x00005000. With bit 18 set, 0x00050000 just loses bit 16.
        UINT32 after;
    } rows[] = {
        {"0x00000000", 0x00001000}, {"0x00010000", 0x00001000}, {"0x00015000", 0x00005000}, {"0x0001F0FF", 0x0000F0FF},
        {"0x00040000", 0x00040000}, {"0x00050000", 0x00040000}, {"0xFFFFFFFF", 0xFFFEFFFF},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.before);
        Bind(json{{"registers", {{"0x5B00", row.before}}}}.dump());
        EXPECT_EQ(kevra_set_pcie_completion_timeout(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(WritesTo(0x05B00), std::vector<UINT32>{row.after});
    }
}

// ---- the VZ123 and later reset ------------------------------------------------------------------------------

TEST_F(KevraVZ121ResetTest, GlobalResetIsTakenUnderTheManagementResourceAndConsumed) {
    const struct {
        const char* name;
        kevra_mac_type type;
        bool requested;
        // A reset-done flag still standing in STATUS. The resource is then taken and released as
        // usual, but the plain MAC reset bit is written in place of the device reset.
        bool resetDone;
        bool refused;
        UINT32 resetWrite;
        // Whether the resource was obtained, which is not the same as a device reset: the second
        // row has true here with kMacReset.
        bool global;
    } rows[] = {
        {"device reset", kevra_vz124, true, false, false, kDeviceReset, true},
        {"previous one unacknowledged", kevra_vz124, true, true, false, kMacReset, true},
        {"resource refused", kevra_vz124, true, false, true, kMacReset, false},
        {"not requested", kevra_vz125, false, false, false, kMacReset, false},
        {"VZ123 ignores it", kevra_VZ123, true, false, false, kMacReset, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Family(row.type);
        json sync = json::object();
        // Firmware holds its bit for good. That bit, 0x01000000, is the software mask 0x0100
        // shifted up by 16, so the acquire has to run into its time-out.
        if (row.refused) sync["firmware"] = json::array({{{"bits", "0x01000000"}, {"forever", true}}});
        BindFamily({}, {{"status", {{"reset_done", row.resetDone}}}}, {{"reset_bit_29", true}, {"sync", sync}});
        std::vector<uint64_t> autoReads;
        TimeReads(kEecd, &autoReads);
        // Set after binding and just before the reset, since the request is a one-time flag that
        // the reset uses up.
        hw_.dev_spec._VZ121.global_device_reset = row.requested ? TRUE : FALSE;

        EXPECT_EQ(kevra_reset_hw_VZ123(&hw_), KEVRA_SUCCESS);
        // The request is cleared in each row, also when the resource was refused or the type
        // ignores it, so it can't carry over into a later reset.
        EXPECT_FALSE(hw_.dev_spec._VZ121.global_device_reset);
        EXPECT_EQ(WritesTo(kCtrl), (std::vector<UINT32>{0x00000004, row.resetWrite}));
        // The reset-done flag is written back once in each row, whichever reset was made, so the
        // next global reset finds it clear.
        EXPECT_EQ(WritesTo(kStatus), std::vector<UINT32>{0x00100000});
        // The acquire sets the software bit and the release writes it away again. A refused
        // acquire leaves no write here, since the software bit was not claimed.
        EXPECT_EQ(WritesTo(kSwFwSync), row.global ? (std::vector<UINT32>{0x0100, 0x0000}) : std::vector<UINT32>{});
        const bool asked = row.requested && row.type != kevra_VZ123;
        // An acquire and a release when the resource was granted, one failed acquire when it was
        // refused, and no call when nothing was asked. A release after a refused acquire would
        // show up as a second call.
        ASSERT_EQ(syncCalls_.size(), row.global ? 2u : asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(syncCalls_[0].kind, 'A');
            EXPECT_EQ(syncCalls_[0].mask, 0x0100);
            ASSERT_FALSE(autoReads.empty());
            // Time from the end of the acquire to the first read of the auto-read flag. It is at
            // least 5 ms whenever the resource is held, with either reset bit, and shorter after a
            // refusal.
            const uint64_t gap = autoReads[0] - syncCalls_[0].endUs;
            if (row.global) {
                EXPECT_GE(gap, 5000u);
                EXPECT_EQ(syncCalls_[1].kind, 'R');
                EXPECT_EQ(syncCalls_[1].mask, 0x0100);
                // Released only at the end, after the interrupt cause was read.
                EXPECT_GT(syncCalls_[1].endUs, autoReads[0]);
            } else {
                EXPECT_LT(gap, 5000u);
            }
        }
        std::vector<std::string> messages = {"kevra_reset_hw_VZ123: Masking off all interrupts\n"};
        if (row.refused) messages.push_back(kSyncTimeout);
        EXPECT_EQ(Messages(), messages);
    }
}

TEST_F(KevraVZ121ResetTest, MdioConfigurationComesFromThePortsInitialisationWord) {
    const struct {
        const char* name;
        kevra_mac_type type;
        bool sgmii;
        UINT16 port;
        UINT16 word;
        const char* before;
        // EEPROM words requested. Port 0 uses word 0x24, and port n above it uses 0x40 * n + 0x64:
        // 0xA4, 0xE4 and 0x124.
        std::vector<unsigned> read;
        // Bit 2 of the word sets bit 31 and bit 3 sets bit 30. Bits are added to the old value and
        // not cleared: word 0x0004 over 0x40000000 gives 0xC0000000, and word 0 leaves 0xC0000123
        // as it was.
        std::vector<UINT32> written;
    } rows[] = {
        {"port 1 both", kevra_VZ123, true, 1, 0x000C, "0x00000000", {0xA4}, {0xC0000000}},
        {"port 1 external kept shared", kevra_VZ123, true, 1, 0x0004, "0x40000000", {0xA4}, {0xC0000000}},
        {"port 1 nothing cleared", kevra_VZ123, true, 1, 0x0000, "0xC0000123", {0xA4}, {0xC0000123}},
        {"port 0 shared", kevra_VZ123, true, 0, 0x0008, "0x00000000", {0x24}, {0x40000000}},
        {"port 2", kevra_VZ123, true, 2, 0x0004, "0x00000000", {0xE4}, {0x80000000}},
        {"port 3", kevra_VZ123, true, 3, 0x0008, "0x00000000", {0x124}, {0x40000000}},
        {"not SGMII", kevra_VZ123, false, 1, 0x000C, "0x00000000", {}, {}},
        {"vz124", kevra_vz124, true, 1, 0x000C, "0x00000000", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Family(row.type);
        // Port 3's word is at 0x124, beyond the 256 words BindFamily offers, so this test binds
        // its own EEPROM with 512 words and a size field of 3.
        std::vector<unsigned> words(512, 0);
        // Port 0's word gets both bits as a decoy. A port 2 or 3 lookup that wrongly used word
        // 0x24 would write 0xC0000000 instead of a single bit. For port 0 the next line replaces
        // it.
        words[0x24] = 0x000C;
        words[0x40 * row.port + (row.port == 0 ? 0x24 : 0x64)] = row.word;
        BindJson(json{{"registers", {{"0x0010", "0x200"}, {"0x0E04", row.before}}},
                      {"eeprom", {{"protocol", "spi"}, {"address_bits", 16}, {"words", words}}},
                      {"vz121", {{"eecd", {{"size_field", 3}}}}}});
        ASSERT_EQ(kevra_init_nvm_params_VZ121(&hw_), KEVRA_SUCCESS);
        Forget();
        hw_.dev_spec._VZ121.sgmii_active = row.sgmii ? TRUE : FALSE;
        hw_.bus.func = row.port;
        EXPECT_EQ(kevra_reset_mdicnfg_VZ123(&hw_), KEVRA_SUCCESS);
        std::vector<unsigned> read;
        // The word address starts at bit 2 of the EERD value, so the shift drops the two low
        // control bits: 0xA4 is written as 0x290 plus those bits and comes back as 0xA4.
        for (const UINT32 value : WritesTo(kEerd)) read.push_back((value >> 2) & 0x3FFF);
        // For a port without SGMII and for a vz124, neither the EEPROM nor the register is
        // touched.
        EXPECT_EQ(read, row.read);
        EXPECT_EQ(WritesTo(kMdicnfg), row.written);
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(KevraVZ121ResetTest, AFailedMdioWordReadIsReportedAndTheResetGoesOn) {
    Family(kevra_VZ123);
    // Word 0xA4 is port 1's, 0x40 * 1 + 0x64, so it matches the bus function set below.
    eerd_ = {{"failing_words", {0xA4}}};
    BindFamily({});
    hw_.dev_spec._VZ121.sgmii_active = TRUE;
    hw_.bus.func = 1;
    EXPECT_EQ(kevra_reset_hw_VZ123(&hw_), KEVRA_SUCCESS);
    // After a failed read there is no word to take bits from, so the register has to keep its
    // value.
    EXPECT_TRUE(WritesTo(kMdicnfg).empty());
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "kevra_reset_hw_VZ123: Masking off all interrupts\n",
                              "kevra_reset_mdicnfg_VZ123: NVM Read Error\n",
                              "kevra_reset_hw_VZ123: Could not reset MDICNFG based on EEPROM\n",
                          }));
    // Called directly, the routine does return the error. The reset around it turns that into a
    // message and still succeeds.
    EXPECT_EQ(kevra_reset_mdicnfg_VZ123(&hw_), KEVRA_ERR_NVM);
}

// ---- receive FIFO flush ---------------------------------------------------------------------------------------

TEST_F(KevraVZ121ResetTest, FifoFlushDrainsWithQueuesOffAndRestoresEverything) {
    const struct {
        const char* name;
        kevra_mac_type type;
        // Bit 17 decides whether to flush. One value has just that bit and the other has every bit
        // but that one, so neither a test of another bit nor a test for non-zero would pass.
        const char* manc;
        json queues;
        bool flush;
        // A queue that does not go off in time is reported, but the flush continues: both flushing
        // rows expect the same writes.
        bool timeout;
    } rows[] = {
        {"never disabling", kevra_VZ121, "0x00020000", {{"enabled", true}, {"never_disables", true}}, true, true},
        {"disabling in 3 ms", kevra_VZ121, "0x00020000", {{"enabled", true}, {"disable_us", 3000}}, true, false},
        {"no management receive", kevra_VZ121, "0xFFFDFFFF", {{"enabled", true}}, false, false},
        {"VZ122", kevra_VZ122, "0x00020000", {{"enabled", true}}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Family(row.type);
        BindJson(json{{"registers",
                       {{"0x5820", row.manc}, {"0x5008", "0x00040001"}, {"0x5004", "0x000005F2"}, {"0x0100", "0x6"}}},
                      {"vz121", {{"queues", row.queues}}}});
        const uint64_t start = NowUs();
        kevra_rx_fifo_flush_VZ121(&hw_);
        if (!row.flush) {
            // Only the VZ121 looks at the management control at all.
            EXPECT_EQ(accesses_.size(), row.type == kevra_VZ121 ? 1u : 0u);
            EXPECT_TRUE(Writes().empty());
            continue;
        }
        // The four queues, 0x100 apart, go off first. 0x05008 loses bit 18 and 0x05004 becomes 0.
        // Register 0x00100 goes from 0x6 to 0x20, then to 0x22 with bit 1 turning receive on for
        // the drain. After that the queues come back, and the three saved values are restored in
        // the reverse order of their first change.
        const std::vector<Access> expected = {
            {'W', 0x02828, 0x00000000}, {'W', 0x02928, 0x00000000}, {'W', 0x02A28, 0x00000000},
            {'W', 0x02B28, 0x00000000}, {'W', 0x05008, 0x00000001}, {'W', 0x05004, 0x00000000},
            {'W', 0x00100, 0x00000020}, {'W', 0x00100, 0x00000022}, {'W', 0x02828, 0x02000000},
            {'W', 0x02928, 0x02000000}, {'W', 0x02A28, 0x02000000}, {'W', 0x02B28, 0x02000000},
            {'W', 0x00100, 0x00000006}, {'W', 0x05004, 0x000005F2}, {'W', 0x05008, 0x00040001},
        };
        EXPECT_EQ(Writes(), expected);
        const std::vector<UINT32> reads = ReadOffsets();
        // Keeps the iterator below within the vector; the flush ends by reading these three
        // registers in this order.
        ASSERT_GE(reads.size(), 3u);
        EXPECT_EQ(std::vector<UINT32>(reads.end() - 3, reads.end()), (std::vector<UINT32>{0x040AC, 0x040A0, 0x04010}));
        // Saved once, then polled every millisecond.
        if (row.timeout) {
            // One read to save the value and ten polls, one per millisecond, before giving up.
            EXPECT_EQ(ReadsOf(0x02B28), 11u);
        } else {
            // One read to save the value, then polls until the queue is off after 3 ms. The range
            // of four to five allows for the last poll falling just before or just after that
            // moment.
            EXPECT_GE(ReadsOf(0x02B28), 4u);
            EXPECT_LE(ReadsOf(0x02B28), 5u);
        }
        // Beyond the wait for the queues, 10 ms or 3 ms, the flush takes at least another 2 ms.
        EXPECT_GE(NowUs() - start, row.timeout ? 12000u : 5000u);
        EXPECT_EQ(Messages(), row.timeout ? std::vector<std::string>{"kevra_rx_fifo_flush_VZ121: Queue disable timed "
                                                                     "out after 10ms\n"}
                                          : std::vector<std::string>{});
    }
}

// ---- initialisation and counters ------------------------------------------------------------------------------

// The family's counters, after the base ones.
const std::vector<UINT32> kFamilyCounters = {
    0x0405C, 0x04060, 0x04064, 0x04068, 0x0406C, 0x04070, 0x040D8, 0x040DC, 0x040E0, 0x040E4, 0x040E8, 0x040EC,
    0x04004, 0x0400C, 0x04034, 0x0403C, 0x040F8, 0x040FC, 0x040B4, 0x040B8, 0x040BC, 0x04100, 0x04124, 0x04104,
    0x04108, 0x0410C, 0x04110, 0x04118, 0x0411C, 0x04120, 0x0402C, 0x0403C, 0x040FC, 0x04104, 0x04108, 0x0410C,
    0x04110, 0x0411C, 0x04118, 0x04124, 0x04128, 0x0412C, 0x04130, 0x04134, 0x04138,
};

TEST_F(KevraVZ121ResetTest, CountersFollowTheBaseOnesWithTheSerdesCounterForSerdesOrSgmii) {
    const struct {
        kevra_media_type media;
        bool sgmii;
        bool serdesCounter;
    } rows[] = {
        {kevra_media_type_copper, false, false},
        {kevra_media_type_internal_serdes, false, true},
        {kevra_media_type_copper, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.media << " sgmii " << row.sgmii);
        hw_.phy.media_type = row.media;
        hw_.dev_spec._VZ121.sgmii_active = row.sgmii ? TRUE : FALSE;
        Forget();
        kevra_clear_hw_cntrs_VZ121(&hw_);
        std::vector<UINT32> tail = kFamilyCounters;
        // Read last, and either condition alone is enough: internal serdes media, or SGMII on
        // copper.
        if (row.serdesCounter) tail.push_back(0x04228);
        const std::vector<UINT32> reads = ReadOffsets();
        // Keeps the subtraction below in range and makes sure base has at least one entry, as
        // front and back need.
        ASSERT_GT(reads.size(), tail.size());
        const std::vector<UINT32> base(reads.begin(), reads.end() - static_cast<long>(tail.size()));
        // Compared as an ordered list, since some offsets, such as 0x0403C, are in it twice and
        // both reads have to be there.
        EXPECT_EQ(std::vector<UINT32>(reads.end() - static_cast<long>(tail.size()), reads.end()), tail);
        // The base counters come first and are the generic routine's alone.
        EXPECT_EQ(base.front(), 0x04000u);
        EXPECT_EQ(base.back(), 0x040F4u);
        // The counters are cleared by reading them, so the routine must write nothing.
        EXPECT_TRUE(Writes().empty());
    }
}

TEST_F(KevraVZ121ResetTest, InitialisationClearsTablesThenSetsUpTheLinkAndCounters) {
    const struct {
        kevra_mac_type type;
        // Entries of the unicast table. The VZ121 has none and must not write there, although the
        // message about zeroing the table is logged for both types.
        UINT16 uta;
    } rows[] = {{kevra_VZ121, 0}, {kevra_VZ122, 128}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Family(row.type);
        ASSERT_EQ(kevra_init_mac_params_VZ121(&hw_), KEVRA_SUCCESS);
        // Replaced after the parameter set-up, which would otherwise be free to put the family's
        // own entries over these.
        hw_.mac.ops.id_led_init = FailingIdLed;
        hw_.mac.ops.setup_link = FailingSetupLink;
        hw_.dev_spec._VZ121.mtu = 9000;
        order_.clear();
        Forget();
        // The link set-up's error is the result, while the LED's error is just logged. Both
        // failing at once shows that neither stops the steps that follow.
        EXPECT_EQ(kevra_init_hw_VZ121(&hw_), KEVRA_ERR_PHY);
        EXPECT_EQ(order_, (std::vector<std::string>{"id_led", "setup_link"}));
        // Initialisation puts the stored MTU back to 1500 from the 9000 set above.
        EXPECT_EQ(hw_.dev_spec._VZ121.mtu, 1500u);

        // The tables in order: VLAN filter, receive addresses, multicast, unicast; all written 0 but RAR[0].
        std::vector<std::string> tables;
        size_t mta = 0;
        size_t uta = 0;
        for (size_t i = 0; i < setupAt_; ++i) {
            const Access& access = accesses_[i];
            if (access.kind != 'W') continue;
            // Stays empty for a write outside the four tables. The empty name then enters the list
            // and breaks the comparison, so no other register may be written before the link
            // set-up.
            std::string table;
            if (access.offset >= 0x5600 && access.offset < 0x5800) table = "vfta";
            if (access.offset >= 0x5400 && access.offset < 0x5600) table = "rar";
            if (access.offset >= 0x5200 && access.offset < 0x5400) table = "mta", ++mta;
            if (access.offset >= 0xA000 && access.offset < 0xA200) table = "uta", ++uta;
            if (table != "rar") {
                EXPECT_EQ(access.value, 0u) << access;
            }
            // Successive writes to one table count as one entry. A table visited again after
            // another would appear twice and fail.
            if (tables.empty() || tables.back() != table) tables.push_back(table);
        }
        std::vector<std::string> expectedTables = {"vfta", "rar", "mta"};
        if (row.uta != 0) expectedTables.push_back("uta");
        EXPECT_EQ(tables, expectedTables);
        EXPECT_EQ(mta, 128u);
        EXPECT_EQ(uta, row.uta);
        // The counters are cleared after the link set-up.
        std::vector<UINT32> after;
        // Everything from the link set-up on. The failing entry makes no access itself, so these
        // accesses come from the initialisation, which clears the counters despite the error.
        for (size_t i = setupAt_; i < accesses_.size(); ++i) after.push_back(accesses_[i].offset);
        ASSERT_GT(after.size(), kFamilyCounters.size());
        EXPECT_EQ(std::vector<UINT32>(after.end() - static_cast<long>(kFamilyCounters.size()), after.end()),
                  kFamilyCounters);
        EXPECT_EQ(Messages(), (std::vector<std::string>{
                                  "kevra_init_hw_VZ121: Error initializing identification LED\n",
                                  "kevra_init_hw_VZ121: Initializing the IEEE VLAN\n",
                                  "kevra_init_rx_addrs_generic: Programming MAC Address into RAR[0]\n",
                                  row.type == kevra_VZ121 ? "kevra_init_rx_addrs_generic: Clearing RAR[1-15]\n"
                                                          : "kevra_init_rx_addrs_generic: Clearing RAR[1-23]\n",
                                  "kevra_init_hw_VZ121: Zeroing the MTA\n",
                                  "kevra_init_hw_VZ121: Zeroing the UTA\n",
                              }));
    }
}

TEST_F(KevraVZ121ResetTest, MacAddressIsReadAfterTheAlternateAddressCheck) {
    const struct {
        std::vector<unsigned> failing;
        INT32 status;
        std::array<UINT8, 6> addr;
    } rows[] = {
        {{}, KEVRA_SUCCESS, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {{0x03}, KEVRA_ERR_NVM, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& row : rows) {
        Family(kevra_VZ122);
        eerd_ = {{"failing_words", row.failing}};
        std::vector<unsigned> words(0x38, 0);
        words[0x37] = 0xFFFF;
        // The address is taken lowest byte first: 0x33221100 gives 00 11 22 33, and the low half
        // of 0x80005544 gives 44 55. The top bit of the high register is not part of it.
        BindFamily(words, json::object(), {{"registers", {{"0x5400", "0x33221100"}, {"0x5404", "0x80005544"}}}});
        // Filled with a value that the registers do not hold, so the failing row can show that
        // neither copy of the address was touched when the check failed.
        std::fill(std::begin(hw_.mac.addr), std::end(hw_.mac.addr), 0xEE);
        std::fill(std::begin(hw_.mac.perm_addr), std::end(hw_.mac.perm_addr), 0xEE);
        EXPECT_EQ(kevra_read_mac_addr_VZ121(&hw_), row.status);
        EXPECT_TRUE(std::equal(row.addr.begin(), row.addr.end(), hw_.mac.perm_addr));
        EXPECT_TRUE(std::equal(row.addr.begin(), row.addr.end(), hw_.mac.addr));
    }
}

TEST_F(KevraVZ121ResetTest, CollisionDistanceIs63InBits10To19) {
    const struct {
        const char* before;
        // 63 shifted by 10 is 0xFC00, and the field's mask is 0x000FFC00. From 0xFFFFFFFF the
        // field is cleared first, giving 0xFFF003FF, and then 0xFC00 is put in, giving 0xFFF0FFFF.
        // Merely adding the bits would leave the third row at 0x000FFC00.
        UINT32 after;
    } rows[] = {{"0x00000000", 0x0000FC00}, {"0xFFFFFFFF", 0xFFF0FFFF}, {"0x000FFC00", 0x0000FC00}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.before);
        Bind(json{{"registers", {{"0x0404", row.before}}}}.dump());
        kevra_config_collision_dist_VZ121(&hw_);
        // A read, the write, and a read of STATUS that flushes the write to the device.
        ASSERT_EQ(accesses_.size(), 3u);
        EXPECT_EQ(accesses_[1], (Access{'W', 0x00404, row.after}));
        EXPECT_EQ(accesses_[2].offset, kStatus);
    }
}

// ---- VLAN filter of vz124 ---------------------------------------------------------------------------------------

TEST_F(KevraVZ121ResetTest, Vz124VlanFilterWritesTenTimesThenFlushes) {
    kevra_write_vfta_vz124(&hw_, 5, 0x0000A5A5);
    // Entry 5 is at 0x05600 + 4 * 5 = 0x05614.
    std::vector<Access> expected(10, Access{'W', 0x05614, 0x0000A5A5});
    expected.push_back({'R', kStatus, 0x00080000});
    EXPECT_EQ(accesses_, expected);

    Forget();
    kevra_clear_vfta_vz124(&hw_);
    // Each of the 128 entries takes ten writes and one flushing read, 1408 accesses in all. Entry
    // n therefore starts at index 11 * n, with its read at 11 * n + 10.
    ASSERT_EQ(accesses_.size(), 128u * 11u);
    for (UINT32 entry = 0; entry < 128; ++entry) {
        for (UINT32 i = 0; i < 10; ++i) EXPECT_EQ(accesses_[entry * 11 + i], (Access{'W', 0x05600 + 4 * entry, 0}));
        EXPECT_EQ(accesses_[entry * 11 + 10].kind, 'R');
        EXPECT_EQ(accesses_[entry * 11 + 10].offset, kStatus);
    }
}

// ---- switch controls --------------------------------------------------------------------------------------------

TEST_F(KevraVZ121ResetTest, SwitchControlsWriteTheirTypesRegister) {
    enum Control { kReplication, kLoopback, kAntiSpoofing };
    const struct {
        const char* name;
        kevra_mac_type type;
        Control control;
        BOOLEAN enable;
        INT32 pf;
        const char* before;
        // Expected writes, empty where the type has no such control or the pool is out of range.
        // Replication is bit 30 and loopback bit 31. Anti-spoofing sets the low 16 bits except
        // bits pool and pool + 7: pool 3 leaves out bits 3 and 10, so 0x8001F00F becomes
        // 0x8001FBF7. Turning it off clears those 16 bits. The upper bits are kept in each case.
        std::vector<Access> writes;
    } rows[] = {
        {"replication on", kevra_VZ121, kReplication, TRUE, 0, "0x80000001", {{'W', 0x0581C, 0xC0000001}}},
        {"replication off", kevra_vz124, kReplication, FALSE, 0, "0xC0000001", {{'W', 0x0581C, 0x80000001}}},
        {"loopback VZ122", kevra_VZ122, kLoopback, TRUE, 0, "0x00001234", {{'W', 0x03500, 0x80001234}}},
        {"loopback off vz124", kevra_vz124, kLoopback, FALSE, 0, "0x8001F00F", {{'W', 0x05ACC, 0x0001F00F}}},
        {"loopback vz125", kevra_vz125, kLoopback, TRUE, 0, "0x0001F00F", {{'W', 0x05ACC, 0x8001F00F}}},
        {"loopback VZ121", kevra_VZ121, kLoopback, TRUE, 0, "0x00000000", {}},
        {"loopback VZ123", kevra_VZ123, kLoopback, TRUE, 0, "0x00000000", {}},
        {"spoofing pool 0", kevra_VZ122, kAntiSpoofing, TRUE, 0, "0x00001234", {{'W', 0x03500, 0x0000FF7E}}},
        {"spoofing pool 3", kevra_vz124, kAntiSpoofing, TRUE, 3, "0x8001F00F", {{'W', 0x05ACC, 0x8001FBF7}}},
        {"spoofing pool 7", kevra_vz125, kAntiSpoofing, TRUE, 7, "0x8001F00F", {{'W', 0x05ACC, 0x8001BF7F}}},
        {"spoofing off", kevra_vz124, kAntiSpoofing, FALSE, 0, "0x8001F00F", {{'W', 0x05ACC, 0x80010000}}},
        {"spoofing pool 8", kevra_vz124, kAntiSpoofing, TRUE, 8, "0x8001F00F", {}},
        {"spoofing pool 9", kevra_vz124, kAntiSpoofing, TRUE, 9, "0x8001F00F", {}},
        {"spoofing pool -1", kevra_vz124, kAntiSpoofing, TRUE, -1, "0x8001F00F", {}},
        {"spoofing VZ121", kevra_VZ121, kAntiSpoofing, TRUE, 0, "0x00000000", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Family(row.type);
        // All three registers start with the same value, so picking the wrong one for a type shows
        // up as a wrong offset in the write.
        BindJson(json{{"registers", {{"0x581C", row.before}, {"0x3500", row.before}, {"0x5ACC", row.before}}}});
        switch (row.control) {
            case kReplication:
                kevra_kqsel_set_replication_pf(&hw_, row.enable);
                break;
            case kLoopback:
                kevra_kqsel_set_loopback_pf(&hw_, row.enable);
                break;
            case kAntiSpoofing:
                kevra_kqsel_set_anti_spoofing_pf(&hw_, row.enable, row.pf);
                break;
        }
        // Reads are left out, so a control that reads before deciding to do nothing still matches
        // an empty list.
        EXPECT_EQ(Writes(), row.writes);
    }
}

TEST_F(KevraVZ121ResetTest, ReceiveBufferSizeCodes) {
    const struct {
        UINT32 code;
        UINT16 kilobytes;
    } rows[] = {{0, 36}, {1, 72}, {2, 144}, {3, 1},    {4, 2},  {5, 4},  {6, 8},
                {7, 16}, {8, 35}, {9, 70},  {10, 140}, {11, 0}, {15, 0}, {0xFFFFFFFF, 0}};
    // Codes 0 to 10 have a size in kilobytes. Code 11 is the first past the end, and it and larger
    // codes give 0, up to 0xFFFFFFFF, so an unknown code must not be used as an index.
    for (const auto& row : rows) EXPECT_EQ(kevra_rxpbs_adjust_VZ123(row.code), row.kilobytes) << row.code;
}

}  // namespace
