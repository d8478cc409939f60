// The gigabit controller's "shadow_ram" part driven by hand: SRWR writes into the EEPROM part's words that EERD
// reads, their done bit over virtual time, the commit to flash through EECD bits 23 and 26, and bit 19.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_shadow_ram.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;

constexpr uint64_t kEecd = 0x0010;
constexpr uint64_t kEerd = 0x0014;
constexpr uint64_t kSrwr = 0x12018;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;
constexpr uint32_t kEecdFlash = 0x00080000;
constexpr uint32_t kEecdRequest = 0x00800000;
constexpr uint32_t kEecdDone = 0x04000000;
constexpr uint32_t kSrwrDone = 0x00000002;

// Three words are given out of 64; the others read 0xFFFF. The small count lets the tests wrap an
// address with word 64 or 65.
constexpr char kEeprom[] = R"({"protocol": "spi", "address_bits": 16, "words": [17, 18, 19], "word_count": 64})";

// Builds a controller without the shadow RAM and then adds the part by hand, which keeps a typed
// pointer to it for Flash() and Commits(). Time moves only through Wait, in microseconds.
class GbeShadowRamTest : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" with `options` as model options, then the shadow RAM of `shadowRam` added to it.
    sim::gbe::ShadowRamPart& Bind(const std::string& shadowRam,
                                  const std::string& options = std::string("{\"eeprom\": ") + kEeprom + "}") {
        BindGbe(json::parse(options));
        // The loader returns the base type; the cast recovers the class with the accessors the
        // tests need.
        part_ = std::dynamic_pointer_cast<sim::gbe::ShadowRamPart>(
            sim::gbe::LoadShadowRam(json::parse(shadowRam), "shadow_ram"));
        // The part has to be added after the controller is bound, since joining is when it meets
        // the EEPROM part and copies its words.
        controller_->AddPart(part_);
        return *part_;
    }
    // The word at `word` through EERD (its done bit included in the answer).
    uint32_t ReadWord(uint32_t word) {
        // EERD is laid out like SRWR: start in bit 0, the word from bit 2, the data from bit 16. A
        // caller that wants only the data shifts the answer right by 16.
        Write32(kEerd, word << 2 | 1);
        return Read32(kEerd);
    }
    std::vector<sim::Event> Events(const char* kind) const { return machine_->GetRecord().OfKind(kind); }

    std::shared_ptr<sim::gbe::ShadowRamPart> part_;
};

// Follows one write through start, not done and done, then a second one that wraps. Storing and
// showing done are separate: the word is readable through EERD before the time is up.
TEST_F(GbeShadowRamTest, AWriteIsReadBackThroughEerdAndShowsDoneAfterItsTime) {
    Bind(R"({"write_us": 40})");
    EXPECT_EQ(Read32(kSrwr) & kSrwrDone, 0u) << "no write yet";
    // 0xFD is 0x3F << 2 with the start bit. It reads back as 0xFC while the write is pending and
    // as 0xFE once done.
    Write32(kSrwr, 0x123400FD);  // word 0x3F = 0x1234, start
    EXPECT_EQ(Read32(kSrwr), 0x123400FCu) << "the start bit reads clear, done not yet";
    EXPECT_EQ(ReadWord(0x3F), 0x123400FEu) << "stored at once, EERD reads it";
    // Waits of 39 and then 1 pin the change to exactly 40 us after the start.
    Wait(39);
    EXPECT_EQ(Read32(kSrwr), 0x123400FCu);
    Wait(1);
    EXPECT_EQ(Read32(kSrwr), 0x123400FEu);

    Write32(kSrwr, 0xBEEF0000 | (64 + 1) << 2 | 1);  // word 65 wraps onto word 1 of 64, as EERD does
    EXPECT_EQ(ReadWord(1) >> 16, 0xBEEFu);
    // The first write was already done, so a done bit left over from it would show here.
    EXPECT_EQ(Read32(kSrwr) & kSrwrDone, 0u) << "a new start waits its own time";
    const auto writes = Events("gbe_shadow_ram_write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].subject, "0000:03:00.0");
    EXPECT_EQ(writes[0].value, 0x3F);
    // The data is recorded low byte first, so 0x1234 becomes 0x34, 0x12.
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_TRUE(writes[0].arguments.empty());
    // The record holds the wrapped word 1, not the 65 that was written.
    EXPECT_EQ(writes[1].value, 1);
    EXPECT_EQ(writes[1].data, (std::vector<uint8_t>{0xEF, 0xBE}));
}

// A chosen word fails alone: its start is recorded with "never_done" but changes nothing, and the
// next start on another word works normally.
TEST_F(GbeShadowRamTest, AChosenWordNeverShowsDoneAndIsNotStored) {
    Bind(R"({"never_done_words": [2]})");
    Write32(kSrwr, 0x55550009);  // word 2 = 0x5555
    Wait(1000000);
    EXPECT_EQ(Read32(kSrwr), 0x55550008u) << "never done";
    // 19 is the third word of the EEPROM the fixture sets up.
    EXPECT_EQ(ReadWord(2) >> 16, 19u) << "the word keeps its value";
    Write32(kSrwr, 0x6666000D);  // word 3 = 0x6666
    Wait(20);
    EXPECT_EQ(Read32(kSrwr), 0x6666000Eu) << "another word completes after the default 20 us";
    const auto writes = Events("gbe_shadow_ram_write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"never_done"});
    EXPECT_TRUE(writes[1].arguments.empty());
}

// Checks the two ways in which time plays no part in the done bit: a count of reads, and never.
TEST_F(GbeShadowRamTest, DoneCountedInReadsOrNeverShown) {
    // Read n after a start (counted from 1) shows done when n reaches `donePoll` (0: never).
    const struct {
        const char* options;
        unsigned donePoll;
        bool stored;
    } cases[] = {
        {R"({"write_polls": 1})", 1, true},
        {R"({"write_polls": 3})", 3, true},
        {R"({"write_never": true})", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Bind(c.options);
        Write32(kSrwr, 0x4321000D);  // word 3 = 0x4321
        // A whole second passes before the first read, far beyond the default 20 us, so a part
        // that still went by time would show done too early.
        Wait(1000000);
        // Reading on past the expected poll shows that done stays set once reached.
        for (unsigned poll = 1; poll <= 5; ++poll) {
            const bool done = c.donePoll != 0 && poll >= c.donePoll;
            EXPECT_EQ(Read32(kSrwr) & kSrwrDone, done ? kSrwrDone : 0u) << "read " << poll;
        }
        EXPECT_EQ(ReadWord(3) >> 16, c.stored ? 0x4321u : 0xFFFFu) << "erased words read 0xFFFF";
        // With a count of 1 the first read after any start shows done, so a fresh count could not
        // be told from an old one.
        if (c.donePoll > 1) {
            Write32(kSrwr, 0x43210011);  // a new start counts its own reads
            EXPECT_EQ(Read32(kSrwr) & kSrwrDone, 0u);
        }
        const auto writes = Events("gbe_shadow_ram_write");
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes[0].arguments.empty(), c.stored);
    }
}

// Covers a commit's whole life: the copy at the request, writes and a second request while it
// runs, its end, and a later commit that carries only what changed since.
TEST_F(GbeShadowRamTest, ACommitCopiesAtTheRequestAndBecomesTheFlashWhenDone) {
    sim::gbe::ShadowRamPart& part = Bind(R"({"commit_us": 2000})");
    std::vector<uint16_t> words(64, 0xFFFF);
    words[0] = 17, words[1] = 18, words[2] = 19;
    // Must come before any write, while the words are still those the part copied when it joined.
    EXPECT_EQ(part.Flash(), words) << "the flash starts as the words";
    EXPECT_EQ(Read32(kEecd) & (kEecdRequest | kEecdDone), kEecdDone) << "idle";
    Write32(kSrwr, 0x12340005);  // word 1 = 0x1234
    // 0x101 is word 0x40 with the start bit, and 0x40 modulo 64 is 0.
    Write32(kSrwr, 0xABCD0101);  // word 0x40 wraps to word 0 = 0xABCD
    Write32(kEecd, kEecdRequest);
    EXPECT_EQ(Read32(kEecd) & (kEecdRequest | kEecdDone), kEecdRequest) << "under way";
    Write32(kSrwr, 0x77770009);    // word 2 after the request: not in this commit's copy
    // Had this been taken, the copy would include word 2 and the end would move; the checks on
    // Flash()[2] and on the event count rule that out.
    Write32(kEecd, kEecdRequest);  // ignored while one runs
    // One microsecond short of the 2000, so the flash must still hold the old word.
    Wait(1999);
    EXPECT_EQ(part.Commits(), 0u);
    EXPECT_EQ(part.Flash()[1], 18u);
    Wait(1);
    EXPECT_EQ(Read32(kEecd) & (kEecdRequest | kEecdDone), kEecdDone);
    EXPECT_EQ(part.Commits(), 1u);
    EXPECT_EQ(part.Flash()[0], 0xABCDu);
    EXPECT_EQ(part.Flash()[1], 0x1234u);
    EXPECT_EQ(part.Flash()[2], 19u) << "written after the request";

    const auto commits = Events("gbe_shadow_ram_commit");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value, 1);
    EXPECT_TRUE(commits[0].arguments.empty());
    // Words 0 and 1 in turn, each as number and value with the low byte first. Word 2 is absent
    // because it was written after the copy was taken.
    EXPECT_EQ(commits[0].data, (std::vector<uint8_t>{0x00, 0x00, 0xCD, 0xAB, 0x01, 0x00, 0x34, 0x12}));

    Write32(kEecd, kEecdRequest);
    Wait(2000);
    EXPECT_EQ(part.Flash()[2], 0x7777u);
    const auto second = Events("gbe_shadow_ram_commit");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].value, 2);
    // Compared with the flash the first commit left, only word 2 differs, so words 0 and 1 are not
    // listed again.
    EXPECT_EQ(second[1].data, (std::vector<uint8_t>{0x02, 0x00, 0x77, 0x77}));
}

// Each case checks bits 23 and 26, the commit count and word 0 of the flash together, on both
// sides of the moment a commit ends.
TEST_F(GbeShadowRamTest, CommitDoneOverTime) {
    // Bit 26 after `waitUs`, a request written at `requestUs` (none when 0).
    const struct {
        const char* options;
        uint64_t requestUs;
        uint64_t waitUs;
        bool done;
        // Counts only commits requested through EECD. A previous commit that ends leaves this at 0
        // and the flash unchanged.
        unsigned commits;
    } cases[] = {
        {"{}", 0, 0, true, 0},
        {"{}", 1, 9999, false, 0},
        {"{}", 1, 10000, true, 1},
        {R"({"previous_commit_us": 500})", 0, 499, false, 0},
        {R"({"previous_commit_us": 500})", 0, 500, true, 0},
        {R"({"previous_commit_never": true})", 0, 100000000, false, 0},
        {R"({"previous_commit_never": true})", 1, 100000000, false, 0},
        {R"({"commit_never": true})", 1, 100000000, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " request " + std::to_string(c.requestUs));
        sim::gbe::ShadowRamPart& part = Bind(c.options);
        if (c.requestUs != 0) {
            // The wait after the request starts from the request, so 9999 and 10000 lie on either
            // side of the default 10 ms.
            Wait(c.requestUs);
            // Word 0 changes from 17 to 0x1234, which makes a finished commit visible in the
            // flash.
            Write32(kSrwr, 0x12340001);
            Write32(kEecd, kEecdRequest);
        }
        Wait(c.waitUs);
        const uint32_t eecd = Read32(kEecd);
        EXPECT_EQ((eecd & kEecdDone) != 0, c.done);
        EXPECT_EQ((eecd & kEecdRequest) != 0, !c.done) << "bit 23 shows a commit under way";
        EXPECT_EQ(part.Commits(), c.commits);
        // A request refused during a previous commit leaves 17 here, although the shadow RAM
        // already holds 0x1234.
        EXPECT_EQ(part.Flash()[0], c.commits != 0 ? 0x1234u : 17u);
    }
    // A request during a foreign commit is not taken; one that never ends says so.
    EXPECT_TRUE(Events("gbe_shadow_ram_commit")[0].arguments == std::vector<std::string>{"never_done"});
    Bind(R"({"previous_commit_never": true})");
    Write32(kEecd, kEecdRequest);
    // A refused request is not even recorded.
    EXPECT_TRUE(Events("gbe_shadow_ram_commit").empty());
}

// Bit 19 can come from the shadow RAM, from the "vz121" straps or from the plain register store.
// Only the store lets a write change it.
TEST_F(GbeShadowRamTest, FlashPresentIsTheBitOfWhicheverPartClaimsIt) {
    // Starts with a comma and closes the object, so each case supplies an opening fragment and
    // leaves its brace open.
    const std::string eeprom = std::string(", \"eeprom\": ") + kEeprom + "}";
    const struct {
        std::string shadowRam;
        std::string options;
        bool present;
        bool strap;  // writes leave it
    } cases[] = {
        {R"({"flash_present": true})", "{\"config\": {}" + eeprom, true, true},
        {R"({"flash_present": false})", R"({"registers": {"0x0010": "0x00080000"})" + eeprom, false, true},
        {"{}", R"({"registers": {"0x0010": "0x00080000"})" + eeprom, true, false},
        {"{}", R"({"vz121": {"eecd": {"flash_detected": true}})" + eeprom, true, true},
        {"{}", R"({"vz121": {"eecd": {}})" + eeprom, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shadowRam + " over " + c.options);
        Bind(c.shadowRam, c.options);
        EXPECT_EQ((Read32(kEecd) & kEecdFlash) != 0, c.present);
        // Writes the opposite of what was read. A strap keeps its value, while a stored bit flips.
        Write32(kEecd, c.present ? 0 : kEecdFlash);
        EXPECT_EQ((Read32(kEecd) & kEecdFlash) != 0, c.strap ? c.present : !c.present);
    }
}

// A reset in the middle of a commit tells the register's state apart from the part's own: SRWR
// clears, but the stored word and the running commit survive.
TEST_F(GbeShadowRamTest, ADeviceResetClearsTheRegisterOnly) {
    sim::gbe::ShadowRamPart& part = Bind("{}");
    Write32(kSrwr, 0x12340001);
    Write32(kEecd, kEecdRequest);
    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(controller_->DeviceResets(), 1u);
    EXPECT_EQ(Read32(kSrwr), 0u);
    EXPECT_EQ(ReadWord(0) >> 16, 0x1234u);
    EXPECT_EQ(Read32(kEecd) & kEecdRequest, kEecdRequest) << "the commit goes on";
    // 10 ms is the default commit time. The commit ends by it, so the reset did not start it over.
    Wait(10000);
    EXPECT_EQ(part.Flash()[0], 0x1234u);
}

// With no EEPROM part there are no words to write: a start is neither stored, recorded nor ever
// done.
TEST_F(GbeShadowRamTest, WithoutAnEepromNothingIsStored) {
    sim::gbe::ShadowRamPart& part = Bind("{}", "{}");
    Write32(kSrwr, 0x12340001);
    Wait(1000);
    EXPECT_EQ(Read32(kSrwr) & kSrwrDone, 0u);
    Write32(kEecd, kEecdRequest);
    Wait(10000);
    // A commit of an empty copy still runs its time and counts as finished.
    EXPECT_EQ(part.Commits(), 1u);
    EXPECT_TRUE(part.Flash().empty());
    EXPECT_TRUE(Events("gbe_shadow_ram_write").empty());
}

std::string Description(const std::string& options) {
    return sim_gbe_test::GbeDescription(options, "0x7a83");
}

// Goes the whole way from a description through mapped memory, where the tests above add the part
// by hand. It shows that the "shadow_ram" option is loaded and joined with the parts beside it.
TEST(GbeShadowRamDescription, ALoadedShadowRamWritesTheEepromWords) {
    sim::Machine& machine = sim::Reset();
    // Bit 1 of the PCI command register enables memory accesses, which the mapped registers depend
    // on.
    sim::LoadDescription(machine, Description(std::string(R"({"config": {"command": "0x0002"}, "eeprom": )") + kEeprom +
                                              R"(, "vz121": {"eecd": {"flash_detected": true}},
                                                 "shadow_ram": {"write_us": 5}})"));
    // The mapping has to be longer than 0x12018 for SRWR to fall inside it.
    auto* registers = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, true));
    ASSERT_NE(registers, nullptr);
    // 0x11 is word 4 with the start bit; EERD below takes the same value to read that word.
    machine::Store32(registers + kSrwr, 0xCAFE0011);  // word 4
    // The clock counts nanoseconds, so 5000 is exactly the 5 us of "write_us".
    machine.Clock().Advance(5000);
    EXPECT_EQ(machine::Load32(registers + kSrwr), 0xCAFE0012u);
    machine::Store32(registers + kEerd, 0x11);
    EXPECT_EQ(machine::Load32(registers + kEerd), 0xCAFE0012u);
    // Two parts answer in one register: bit 19 comes from the "vz121" straps and bit 26 from the
    // shadow RAM.
    EXPECT_EQ(machine::Load32(registers + kEecd) & (kEecdFlash | kEecdDone), kEecdFlash | kEecdDone);
    machine::UnmapPhysical(registers, 0x20000);
    EXPECT_EQ(machine.GetRecord().Count("gbe_shadow_ram_write"), 1u);
}

// Nearly all refusals come from the loader alone, so the loop calls it directly. A clash over a
// bit shows only once two parts have joined, which takes a full description.
TEST(GbeShadowRamDescription, RefusesMalformedOptions) {
    const struct {
        const char* shadowRam;
        const char* message;
    } cases[] = {
        {R"({"commit": 1})", "commit"},
        {R"({"flash_present": 1})", "true or false"},
        {R"({"never_done_words": [16384]})", "at most"},
        {R"({"never_done_words": 3})", "expected an array"},
        {R"({"commit_us": 1, "commit_never": true})", "exclude each other"},
        {R"({"previous_commit_us": 1, "previous_commit_never": true})", "exclude each other"},
        {R"({"write_us": 1, "write_polls": 2})", "exclude each other"},
        {R"({"write_polls": 2, "write_never": true})", "exclude each other"},
        {R"({"write_polls": 0})", "at least 1"},
        {R"({"write_never": 1})", "true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shadowRam);
        sim_gbe_test::ExpectPartRefused(sim::gbe::LoadShadowRam, c.shadowRam, c.message);
    }
    // Bit 19 is one part's: with the VZ121 family's EECD straps it is theirs.
    sim_adapters_test::ExpectRefused(Description(R"({"vz121": {"eecd": {}}, "shadow_ram": {"flash_present": true}})"),
                                     "shadow_ram: register 0x00010 bits 0x80000 belong to another part");
}

}  // namespace
