// The gigabit controller's "vz111" part driven by hand: SMBI held for rounds of reads, the SWSM2 lock, the EECD
// flash strap, flash update and auto-update bits, EEWR's done time over the "eeprom" part's words, the flash opcode
// register, the configuration-done bit and firmware's hold of FWSM bit 0 while it unlocks the size word.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_vz111.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;

// Offsets and masks are written out as numbers, not taken from the part's header, so a changed
// constant there makes these tests fail instead of following along.
constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kEecd = 0x0010;
constexpr uint64_t kEerd = 0x0014;
constexpr uint64_t kMngEepromControl = 0x1010;
constexpr uint64_t kEewr = 0x102C;
constexpr uint64_t kFlashOpcode = 0x103C;
constexpr uint64_t kSwsm = 0x5B50;
constexpr uint64_t kSwsm2 = 0x5B58;
constexpr uint64_t kHostControl = 0x8F00;
constexpr uint64_t kFwsm = 0x5B54;
constexpr uint32_t kCtrlReset = 0x04000000;
constexpr uint32_t kSmbi = 0x1;
constexpr uint32_t kSwesmbi = 0x2;
constexpr uint32_t kSwsm2Lock = 0x2;
// Both strap bits, 15 and 16: 0x8000 + 0x10000.
constexpr uint32_t kFlashNvm = 0x00018000;
constexpr uint32_t kFlashUpdate = 0x00080000;
constexpr uint32_t kAutoUpdate = 0x00100000;
constexpr uint32_t kEewrDone = 0x2;
constexpr uint32_t kConfigDone = 0x00040000;

// A bare key and value without outer braces, ready to be joined to other options inside an object.
constexpr char kEeprom[] =
    R"("eeprom": {"protocol": "spi", "address_bits": 8, "words": [17, 18, 19], "word_count": 64})";

class GbeVz111Test : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" whose "vz111" option is `vz111`, with the model options `more` beside it.
    sim::gbe::Vz111Part& Bind(const std::string& vz111, const std::string& more = "") {
        // The pieces form one object: vz111 "{}" with more "\"link\": {}" gives {"vz111": {},
        // "link": {}}. An empty `more` must add no comma, or the text would not parse.
        BindGbe(json::parse(R"({"vz111": )" + vz111 + (more.empty() ? "" : ", " + more) + "}"));
        for (const auto& part : controller_->Parts()) {
            // The reference points into a part the controller holds, so it must not be used once
            // that part is gone.
            if (auto* mine = dynamic_cast<sim::gbe::Vz111Part*>(part.get())) return *mine;
        }
        // A reference can't stand for "not found", so a missing part ends the test here.
        throw std::logic_error("no vz111 part");
    }
    // How many reads in a row show SMBI set, up to `limit`.
    unsigned StuckReads(unsigned limit = 50) {
        // Counting uses up the round, as each read takes one stuck read. The limit is tested
        // before reading, so no extra read is spent at it, and it ends the loop when bit 0 was
        // written set. The default of 50 lies above the largest poll count used, 40.
        unsigned reads = 0;
        while (reads < limit && (Read32(kSwsm) & kSmbi) != 0) ++reads;
        return reads;
    }
    // Takes SWESMBI and gives SWSM back, as an acquisition and its release do.
    void AcquireAndRelease() {
        // This read would also use up a stuck read if one were left, so the tests count the round
        // first.
        Write32(kSwsm, Read32(kSwsm) | kSwesmbi);
        // Bit 1 goes from set to clear, which the part takes as the release; bit 0 is left written
        // clear, so later stuck reads come from a round alone.
        Write32(kSwsm, 0);
    }
    std::vector<sim::Event> Events(const char* kind) const { return machine_->GetRecord().OfKind(kind); }
};

// Each list gives the stuck reads seen before each release. For polls 2 and rounds 3, the round
// from the start and those after two releases give 2, 2, 2; later releases start none, hence 0, 0.
TEST_F(GbeVz111Test, SmbiIsHeldForItsPollsInEachRoundAReleaseStarts) {
    const struct {
        const char* stuck;
        std::vector<unsigned> rounds;  // the stuck reads each acquisition sees
    } cases[] = {
        {R"({"polls": 3})", {3, 0, 0, 0}},
        {R"({"polls": 2, "rounds": 3})", {2, 2, 2, 0, 0}},
        {R"({"polls": 1, "forever": true})", {1, 1, 1, 1, 1}},
        {R"({"polls": 40, "rounds": 2})", {40, 40, 0}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.stuck);
        // Binding anew for each case gives a fresh part, so no reads or rounds carry over from the
        // case before.
        Bind(std::string(R"({"smbi_stuck": )") + each.stuck + "}");
        for (size_t round = 0; round < each.rounds.size(); ++round) {
            SCOPED_TRACE(round);
            // Must come before the release: a new round replaces what is left of the old one, and
            // the count would then be wrong.
            EXPECT_EQ(StuckReads(), each.rounds[round]);
            AcquireAndRelease();
        }
    }
}

// Follows bit 0 once a round is used up, when it reads as written, and shows that the part looks
// for bit 1 going from set to clear and not for any write of SWSM.
TEST_F(GbeVz111Test, SmbiOutsideItsRoundsReadsAsWrittenAndOnlyAReleaseRearmsIt) {
    Bind(R"({"smbi_stuck": {"polls": 2, "forever": true}})");
    Write32(kSwsm, 0);  // a write clearing bit 0 without a release (the set-up's clean-up) leaves the round
    EXPECT_EQ(StuckReads(), 2u);
    Write32(kSwsm, kSmbi | kSwesmbi);
    EXPECT_EQ(Read32(kSwsm) & kSmbi, kSmbi) << "written set after the round";
    Write32(kSwsm, kSmbi | kSwesmbi);  // still held: no release, no new round
    Write32(kSwsm, kSmbi);             // release with bit 0 written set
    // The limit of 5 is needed, since bit 0 was written set and would read so without end: 2 reads
    // from the round and 3 from the written value.
    EXPECT_EQ(StuckReads(5), 5u) << "the new round's 2 reads, then bit 0 as written";
    // Sets bit 1 so that the reset has something to forget. Were it kept, the write of 0 after the
    // reset would be a release and, with "forever", start two more stuck reads.
    Write32(kSwsm, kSwesmbi);
    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(Read32(kSwsm) & kSmbi, 0u) << "a device reset clears what software wrote";
    Write32(kSwsm, 0);  // bit 1 was cleared by the reset: no release
    EXPECT_EQ(StuckReads(), 0u);
}

TEST_F(GbeVz111Test, WithoutSmbiStuckTheBitIsNotThePartsAndSwsm2LockOnceSetStays) {
    const struct {
        const char* vz111;
        uint32_t swsm2AtStart;
    } cases[] = {{"{}", 0}, {R"({"swsm2_locked": false})", 0}, {R"({"swsm2_locked": true})", kSwsm2Lock}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vz111);
        // The store's value 0x1 for SWSM shows who answers bit 0, and 0x10 in SWSM2 shows that
        // bits beside the lock are left to the store.
        Bind(each.vz111, R"("registers": {"0x5B50": "0x1", "0x5B58": "0x10"})");
        EXPECT_EQ(Read32(kSwsm), kSmbi) << "the store's reset value";
        // Reads back as 0 because the store keeps the write; no part holds the bit here.
        Write32(kSwsm, 0);
        EXPECT_EQ(Read32(kSwsm), 0u);
        EXPECT_EQ(Read32(kSwsm2), 0x10u | each.swsm2AtStart);
        // Sets the lock by a write, so the cases that start unlocked go through the same checks as
        // the one that starts locked.
        Write32(kSwsm2, kSwsm2Lock);
        EXPECT_EQ(Read32(kSwsm2) & kSwsm2Lock, kSwsm2Lock);
        Write32(kSwsm2, 0);
        // The reset brings the store's 0x10 back, while the lock lives in the part and outlasts
        // it.
        Write32(kCtrl, kCtrlReset);
        EXPECT_EQ(Read32(kSwsm2), 0x10u | kSwsm2Lock) << "writes and resets do not clear the lock";
    }
}

TEST_F(GbeVz111Test, EecdStrapAndAutoUpdateBits) {
    const struct {
        const char* vz111;
        uint32_t atStart;
    } cases[] = {
        {"{}", 0},
        {R"({"flash_nvm": true})", kFlashNvm},
        {R"({"auto_update": true})", kAutoUpdate},
        {R"({"flash_nvm": true, "auto_update": true})", kFlashNvm | kAutoUpdate},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vz111);
        // 0x600 lies outside the part's bits, so it must come through beside any strap or
        // auto-update value.
        Bind(each.vz111, R"("registers": {"0x0010": "0x00000600"})");
        EXPECT_EQ(Read32(kEecd), 0x600u | each.atStart) << "the size and auto-read bits stay the store's";
        // Writes the strap bits as zero on purpose. With "flash_nvm" the register then reads 0xE00
        // + 0x18000 = 0x18E00: the store took 0x800 and the strap ignored the write.
        Write32(kEecd, (Read32(kEecd) & ~kAutoUpdate & ~kFlashNvm) | 0x800);
        EXPECT_EQ(Read32(kEecd), 0xE00u | (each.atStart & kFlashNvm)) << "bit 20 written clear, the strap kept";
        Write32(kEecd, kAutoUpdate);
        EXPECT_EQ(Read32(kEecd) & kAutoUpdate, kAutoUpdate);
        // Bit 20 returns to the described start value, not to zero: the "auto_update" cases read
        // it set again and the others clear.
        Write32(kCtrl, kCtrlReset);
        EXPECT_EQ(Read32(kEecd), 0x600u | each.atStart) << "back to the start at a device reset";
    }
}

// Runs each case along one time line: an earlier update if there is one, then the driver's
// request, then its end. Requests made while either is under way must leave no trace, so a single
// record is expected at the close.
TEST_F(GbeVz111Test, AFlashUpdateReadsBit19UntilItsTimeAndIsRecorded) {
    const struct {
        const char* vz111;
        std::optional<uint64_t> previousUs;  // nullopt: a previous update never ends
        std::optional<uint64_t> updateUs;    // nullopt: the driver's never ends
    } cases[] = {
        {"{}", 0, 100000},
        {R"({"flash_update": {"after_us": 250}})", 0, 250},
        {R"({"flash_update": {"after_us": 0}})", 0, 0},
        {R"({"flash_update": {"never": true}})", 0, std::nullopt},
        {R"({"flash_update": {"previous_us": 3000, "after_us": 10}})", 3000, 10},
        {R"({"flash_update": {"previous_never": true}})", std::nullopt, 100000},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vz111);
        sim::gbe::Vz111Part& part = Bind(each.vz111);
        if (!each.previousUs) {
            // Ten seconds, far beyond the default update time of 0.1 s; bit 19 comes from the
            // earlier update alone.
            Wait(10'000'000);
            EXPECT_EQ(Read32(kEecd) & kFlashUpdate, kFlashUpdate);
            Write32(kEecd, kFlashUpdate);
            EXPECT_TRUE(Events("gbe_flash_update").empty()) << "no request while one is under way";
            continue;
        }
        if (*each.previousUs > 0) {
            Wait(*each.previousUs - 1);
            EXPECT_EQ(Read32(kEecd) & kFlashUpdate, kFlashUpdate) << "the previous update";
            // Asked 1 us before the earlier update ends, so it is refused. If it were accepted,
            // bit 19 would still be set after the wait and the record would hold two entries.
            Write32(kEecd, kFlashUpdate);
            Wait(1);
        }
        EXPECT_EQ(Read32(kEecd) & kFlashUpdate, 0u);
        Write32(kEecd, kFlashUpdate);
        // The end time is already fixed by the request; bit 19 written as zero is no request and
        // is passed over.
        Write32(kEecd, 0);  // writing it clear does not end it
        if (!each.updateUs) {
            Wait(100'000'000);
            EXPECT_EQ(Read32(kEecd) & kFlashUpdate, kFlashUpdate) << "never ends";
            // An update without an end is recorded as accepted but not counted as finished.
            EXPECT_EQ(part.Updates(), 0u);
        } else {
            // With a time of 0 there is no moment at which the bit shows, so this block is left
            // out and the next read finds the update over.
            if (*each.updateUs > 0) {
                Wait(*each.updateUs - 1);
                EXPECT_EQ(Read32(kEecd) & kFlashUpdate, kFlashUpdate);
                Write32(kCtrl, kCtrlReset);  // a device reset does not stop it
                // A repeated request 1 us before the end must not restart the time: for 250 us,
                // the bit is clear after 249 + 1 and not after 249 + 250.
                Write32(kEecd, kFlashUpdate);
                Wait(1);
            }
            EXPECT_EQ(Read32(kEecd) & kFlashUpdate, 0u);
            // The earlier update and the refused requests are not in this count.
            EXPECT_EQ(part.Updates(), 1u);
        }
        const auto updates = Events("gbe_flash_update");
        ASSERT_EQ(updates.size(), 1u) << "only the accepted request";
        EXPECT_EQ(updates[0].subject, "0000:03:00.0");
        // The record's value is the finished updates plus one at the time of the request; none had
        // finished, so it is 1.
        EXPECT_EQ(updates[0].value, 1);
        EXPECT_EQ(updates[0].arguments,
                  each.updateUs ? std::vector<std::string>{} : std::vector<std::string>{"never_done"});
    }
}

// Two parts share EEWR here: "eeprom" stores the word at the start, and the part under test
// decides when bit 1 shows. The never_done_words cases use word 5, so a list holding 5 keeps it
// from finishing while a list holding 6 leaves the default 50 us.
TEST_F(GbeVz111Test, EewrShowsDoneWhenIdleAndItsTimeAfterEachStartWhileTheEepromStoresTheWord) {
    const struct {
        const char* vz111;
        uint32_t word;
        std::optional<uint64_t> doneUs;
    } cases[] = {
        {"{}", 5, 50},
        {R"({"eewr": {"word_us": 7}})", 5, 7},
        {R"({"eewr": {"word_us": 0}})", 5, 0},
        {R"({"eewr": {"never": true}})", 5, std::nullopt},
        {R"({"eewr": {"never_done_words": [5]}})", 5, std::nullopt},
        {R"({"eewr": {"never_done_words": [6]}})", 5, 50},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vz111);
        Bind(each.vz111, kEeprom);
        EXPECT_EQ(Read32(kEewr) & kEewrDone, kEewrDone) << "idle before any start";
        // For word 5 this is 0xBEEF0015: data in the upper half, 5 << 2 = 0x14 and the start bit.
        Write32(kEewr, 0xBEEF0000 | each.word << 2 | 1);
        // The word is read back through EERD before any time passes, so storing it doesn't wait
        // for the done bit.
        Write32(kEerd, each.word << 2 | 1);
        EXPECT_EQ(Read32(kEerd) >> 16, 0xBEEFu) << "stored by the eeprom part at the start";
        if (!each.doneUs) {
            // A second is 20000 times the default word time, enough to tell a start that never
            // finishes from a slow one.
            Wait(1'000'000);
            EXPECT_EQ(Read32(kEewr) & kEewrDone, 0u);
        } else {
            if (*each.doneUs > 0) {
                Wait(*each.doneUs - 1);
                EXPECT_EQ(Read32(kEewr) & kEewrDone, 0u);
                Wait(1);
            }
            EXPECT_EQ(Read32(kEewr) & kEewrDone, kEewrDone);
        }
        Write32(kCtrl, kCtrlReset);
        // Holds for the starts that never finish too, as the reset forgets the last start.
        EXPECT_EQ(Read32(kEewr) & kEewrDone, kEewrDone) << "a device reset leaves it idle";
        const auto writes = Events("gbe_eeprom_register");
        ASSERT_EQ(writes.size(), 2u) << "the EEWR start and the EERD read";
        EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"eewr"});
        EXPECT_EQ(writes[0].value, each.word);
    }
}

// The starts fall at 0 and 6 us with 10 us each. At 12 us the first would be done, but the second
// runs until 16 us, so the bit must still be clear.
TEST_F(GbeVz111Test, EachEewrStartWaitsItsOwnTime) {
    Bind(R"({"eewr": {"word_us": 10}})", kEeprom);
    Write32(kEewr, 0x11110001);
    Wait(6);
    Write32(kEewr, 0x22220005);
    Wait(6);
    EXPECT_EQ(Read32(kEewr) & kEewrDone, 0u) << "the second start counts from itself";
    Wait(4);
    // The written 0x22220005 comes back with the start bit gone and the done bit set: ...5 becomes
    // ...6.
    EXPECT_EQ(Read32(kEewr), 0x22220006u) << "the store's bits as written, bit 1 done";
}

TEST_F(GbeVz111Test, FlashOpcodeBitsAreGivenAndTheRestIsTheStores) {
    // The first pair has no "flash_opcode" and expects the default of 0; the second gives the
    // number as hexadecimal text.
    for (const auto& [vz111, opcode] : {std::pair{"{}", 0u}, std::pair{R"({"flash_opcode": "0xDB"})", 0xDBu}}) {
        SCOPED_TRACE(vz111);
        Bind(vz111);
        EXPECT_EQ(Read32(kFlashOpcode), opcode << 8);
        // Leaves bits 8-15 zero and sets the rest. With opcode 0xDB the register reads 0xFFFFDBFF,
        // so the written zeros did not reach the part's byte.
        Write32(kFlashOpcode, 0xFFFF00FF);
        EXPECT_EQ(Read32(kFlashOpcode), 0xFFFF00FFu | opcode << 8);
    }
}

// Round 0 counts from the bind and round 1 from the reset that closes round 0, so both must wait
// the whole time. An empty "config_done" behaves like none at all: 5000 us.
TEST_F(GbeVz111Test, ConfigurationDoneSetsItsTimeAfterTheStartAndEachReset) {
    const struct {
        const char* vz111;
        std::optional<uint64_t> doneUs;
    } cases[] = {
        {"{}", 5000},
        {R"({"config_done": {}})", 5000},
        {R"({"config_done": {"after_us": 20}})", 20},
        {R"({"config_done": {"after_us": 0}})", 0},
        {R"({"config_done": {"never": true}})", std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vz111);
        // Bits 0 and 8 are the store's and must stay in view whether bit 18 shows or not.
        Bind(each.vz111, R"("registers": {"0x1010": "0x00000101"})");
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            if (!each.doneUs) {
                Wait(10'000'000);
                // Tries to set bit 18 by hand; the part answers that bit from its time alone.
                Write32(kMngEepromControl, kConfigDone | 0x101);
                EXPECT_EQ(Read32(kMngEepromControl), 0x101u) << "never, and writes leave it";
            } else {
                if (*each.doneUs > 0) {
                    // Stops 1 us short of the time, so the two reads around the last microsecond
                    // pin the exact moment.
                    Wait(*each.doneUs - 1);
                    EXPECT_EQ(Read32(kMngEepromControl), 0x101u);
                    Wait(1);
                }
                EXPECT_EQ(Read32(kMngEepromControl), 0x101u | kConfigDone);
            }
            Write32(kCtrl, kCtrlReset);
        }
    }
}

TEST_F(GbeVz111Test, AnUnlockRequestHoldsFwsmBit0ForItsTimeOrForEver) {
    const struct {
        const char* vz111;
        std::optional<uint64_t> holdUs;  // none: for ever
    } cases[] = {
        {R"({"unlock": {"after_us": 30000}})", 30000},
        {R"({"unlock": {}})", 0},
        {R"({"unlock": {"never": true}})", std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.vz111);
        // Bit 8 of FWSM comes from the store, so a reading of 0x101 shows the hold beside it and
        // 0x100 its absence.
        Bind(each.vz111, R"("registers": {"0x5B54": "0x100"})");
        EXPECT_EQ(Read32(kFwsm), 0x100u) << "no request yet";
        Write32(kHostControl, 0x40);
        EXPECT_EQ(Read32(kFwsm), 0x100u) << "bit 6 alone is no request";
        // Sets bits 6 and 7 together, which is what starts the hold.
        Write32(kHostControl, 0xC0);
        if (!each.holdUs) {
            Wait(10'000'000);
            EXPECT_EQ(Read32(kFwsm), 0x101u);
            Write32(kCtrl, kCtrlReset);
            EXPECT_EQ(Read32(kFwsm), 0x101u) << "a device reset leaves firmware's hold";
            continue;
        }
        // A hold of 0 is over at once, so the case with an empty "unlock" goes straight to reading
        // 0x100.
        if (*each.holdUs > 0) {
            Wait(*each.holdUs - 1);
            EXPECT_EQ(Read32(kFwsm), 0x101u);
            // Repeats the request at 29999 us. After another 29999 the total is 59998, past the
            // first request's end at 30000, yet the bit is still held; it drops at 59999.
            Write32(kHostControl, 0xC0);
            Wait(*each.holdUs - 1);
            EXPECT_EQ(Read32(kFwsm), 0x101u) << "the second request counts from itself";
            Wait(1);
        }
        EXPECT_EQ(Read32(kFwsm), 0x100u);
        // The part listens to this register without claiming a bit of it, so the write reads back
        // unchanged.
        EXPECT_EQ(Read32(kHostControl), 0xC0u) << "host-interface control stays the store's";
    }

    // Beside the host interface both registers' other bits stay its own (the write is its reset request too).
    Bind(R"({"unlock": {"after_us": 100}})",
         R"("host_interface": {"mode": 2, "firmware_reset": {"never_answered": true}})");
    // 0x4 is the host interface's own reading; the hold adds bit 0 to make 0x5 and takes nothing
    // away.
    EXPECT_EQ(Read32(kFwsm), 0x4u);
    Write32(kHostControl, 0xC0);
    EXPECT_EQ(Read32(kFwsm), 0x5u);
    EXPECT_EQ(Read32(kHostControl) & 0xC0, 0xC0u) << "the host interface keeps bits 6 and 7";
    Wait(100);
    EXPECT_EQ(Read32(kFwsm), 0x4u);

    // Without "unlock" bit 0 is the store's.
    Bind("{}");
    // With no "unlock" this request goes unheard, and the 1 written to FWSM next is kept by the
    // store.
    Write32(kHostControl, 0xC0);
    Write32(kFwsm, 0x1);
    EXPECT_EQ(Read32(kFwsm), 0x1u);
}

// Goes through the whole description instead of the fixture: the part is loaded beside others and
// read by mapped memory, then malformed options and clashing parts are tried.
TEST(GbeVz111Description, ALoadedPartAnswersAndRefusesMalformedOptions) {
    sim::Machine& machine = sim::Reset();
    sim::LoadDescription(machine, sim_gbe_test::GbeDescription(std::string(R"({"config": {"command": "0x0002"}, )") +
                                                               kEeprom + R"(, "host_interface": {}, "link": {},
                                      "vz111": {"flash_nvm": true, "flash_opcode": 219}})"));
    auto* registers = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, true));
    ASSERT_NE(registers, nullptr);
    EXPECT_EQ(machine::Load32(registers + kEecd) & kFlashNvm, kFlashNvm);
    // The opcode is given here as a decimal number: 219 is 0xDB, shown in bits 8-15.
    EXPECT_EQ(machine::Load32(registers + kFlashOpcode), 0xDB00u);
    EXPECT_EQ(machine::Load32(registers + kEewr) & kEewrDone, kEewrDone);
    // No time has passed since loading, so the default wait for configuration done is still
    // running.
    EXPECT_EQ(machine::Load32(registers + kMngEepromControl) & kConfigDone, 0u);
    // The clock counts nanoseconds, so this is the default 5 ms exactly.
    machine.Clock().Advance(5'000'000);
    EXPECT_EQ(machine::Load32(registers + kMngEepromControl) & kConfigDone, kConfigDone);
    machine::UnmapPhysical(registers, 0x20000);

    // Each message is a piece of the expected refusal, often the key at fault. Several values sit
    // just past a limit: 16384 follows the largest 14-bit word, 256 the largest opcode byte, and 0
    // lies below the smallest count.
    const struct {
        const char* vz111;
        const char* message;
    } cases[] = {
        {R"({"smbi": {}})", "smbi"},
        {R"({"smbi_stuck": {}})", "needs \"polls\""},
        {R"({"smbi_stuck": {"polls": 0}})", "at least 1"},
        {R"({"smbi_stuck": {"polls": 1, "rounds": 0}})", "at least 1"},
        {R"({"smbi_stuck": {"polls": 1, "rounds": 2, "forever": true}})", "exclude each other"},
        {R"({"smbi_stuck": {"polls": 1, "held": true}})", "held"},
        {R"({"swsm2_locked": 1})", "true or false"},
        {R"({"flash_nvm": "yes"})", "true or false"},
        {R"({"flash_update": {"after_us": 1, "never": true}})", "exclude each other"},
        {R"({"flash_update": {"previous_us": 1, "previous_never": true}})", "exclude each other"},
        {R"({"flash_update": {"commit_us": 1}})", "commit_us"},
        {R"({"eewr": {"word_us": 1, "never": true}})", "exclude each other"},
        {R"({"eewr": {"never_done_words": [16384]}})", "at most"},
        {R"({"eewr": {"never_done_words": 3}})", "expected an array"},
        {R"({"flash_opcode": 256})", "at most 255"},
        {R"({"config_done": {"after_us": 1, "never": true}})", "exclude each other"},
        {R"({"config_done": {"port": 0}})", "port"},
        {R"({"unlock": {"after_us": 1, "never": true}})", "exclude each other"},
        {R"({"unlock": {"polls": 100}})", "polls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vz111);
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadVz111, c.vz111, c.message);
    }
    // One part per bit: the parts that would answer the same bits are refused beside it.
    const struct {
        // The bits in a message are the overlap, not all the part claims. For "vz121" it is
        // 0x98000, the strap's 0x18000 with bit 19's 0x80000; bit 20 is absent because the two
        // don't share it.
        const char* options;
        const char* message;
    } shared[] = {
        {R"({"semaphores": {"smbi": {}}, "vz111": {"smbi_stuck": {"polls": 1}}})",
         "vz111: register 0x05B50 bits 0x00001 belong to another part"},
        {R"({"sync": {}, "vz111": {}})", "vz111: register 0x01010 bits 0x40000 belong to another part"},
        {R"({"vz121": {"eecd": {}}, "vz111": {}})", "vz111: register 0x00010 bits 0x98000 belong to another part"},
        {R"({"shadow_ram": {"flash_present": true}, "vz111": {}})",
         "register 0x00010 bits 0x80000 belong to another part"},
    };
    for (const auto& c : shared) {
        SCOPED_TRACE(c.options);
        // These go through a full description, as a clash can't show until two parts are joined;
        // LoadVz111 by itself sees a single option.
        sim_adapters_test::ExpectRefused(sim_gbe_test::GbeDescription(c.options), c.message);
    }
}

}  // namespace
