// The parallel flash's two command sets over the part object (byte writes
// and reads as a driver's flash access makes them, the virtual clock for
// busy time), its faults, and the "parallel_flash" key building them.
#include "simulator/adapters/parts/sim_parallel_flash_part.h"
#include "simulator/adapters/adapters_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::ParallelCommandSet;
using sim::ParallelFlashOptions;
using sim::ParallelFlashPart;

// The part's last offset is 0x1FFFF. BAR 1 in Description() has the same size, so the part tests
// and the key tests use one range.
constexpr uint64_t kSize = 0x20000;
constexpr uint64_t kUs = 1000;

// Drives a part directly, with no BAR in between, against the machine that sim::Reset() hands out
// before each test. The part's busy time and its record both go through that machine, so tests
// move time with Advance() and read the operations started with Commands().
class ParallelFlashTest : public ::testing::Test {
protected:
    void SetUp() override { machine_ = &sim::Reset(); }

    // Replaces the previous part, so a reference from an earlier Build() dangles. The machine
    // stays the same: events of earlier parts remain in the record, and the tests that loop over
    // cases count on that or ignore it. A size of 0 stands for kSize, and the owner is overwritten
    // whatever the caller gave.
    ParallelFlashPart& Build(ParallelFlashOptions options) {
        options.size = options.size == 0 ? kSize : options.size;
        options.owner = "0000:03:00.0";
        part_ = std::make_unique<ParallelFlashPart>(std::move(options));
        return *part_;
    }
    void Put(uint64_t offset, uint8_t value) { part_->Write(offset, 1, value); }
    uint8_t Get(uint64_t offset) { return static_cast<uint8_t>(part_->Read(offset, 1)); }
    // Sends one full three-write command. The chip erase needs two calls, 0x80 and then 0x10,
    // because each of its halves has an unlock of its own.
    void Unlock(uint8_t command) {
        Put(0x5555, 0xAA);
        Put(0x2AAA, 0x55);
        Put(0x5555, command);
    }
    void Advance(uint64_t ns) { machine_->Clock().Advance(ns); }
    // Reads byte 0 twice every microsecond until bit 6 holds; the pairs read while it toggled.
    uint64_t TogglingPairs(uint64_t limit = 200'000) {
        // Both reads of a pair fall at the same virtual time, so the count equals the busy
        // microseconds left. With 10 us to go, the pairs at 0 to 9 us differ in bit 6, the one at
        // 10 us agrees, and the result is 10. A return of limit means the toggling never stopped;
        // the default covers 200 ms, twice the chip erase. The reads also end a page being
        // gathered.
        for (uint64_t pairs = 0; pairs < limit; ++pairs) {
            if (((Get(0) ^ Get(0)) & ParallelFlashPart::kToggleBit) == 0) return pairs;
            Advance(kUs);
        }
        return limit;
    }
    // Looks at the array through Bytes() and not through Read(), so it neither moves the toggle
    // bit nor programs a gathered page, and it shows the array even while the part is busy.
    Bytes At(uint64_t offset, size_t count) const {
        const auto bytes = part_->Bytes().subspan(offset, count);
        return {bytes.begin(), bytes.end()};
    }
    std::vector<sim::Event> Commands() const { return machine_->GetRecord().OfKind("parallel_flash_command"); }

    // Not owned. A test that calls sim::Reset() again must store the new address here before it
    // uses the helpers.
    sim::Machine* machine_ = nullptr;
    std::unique_ptr<ParallelFlashPart> part_;
};

TEST_F(ParallelFlashTest, JedecByteProgramClearsBitsAndToggleBit6UntilItsTimeIsOver) {
    Build({.id = 0xBFD5});
    // The old byte has bits that 0x3C lacks and lacks bits that 0x3C has, so a plain overwrite
    // (0x3C) and an AND (0x30) give different results.
    const uint8_t old[] = {0xF3};
    part_->SetBytes(0x100, old);
    const uint64_t start = machine_->Clock().MonotonicNs();
    Unlock(0xA0);
    Put(0x100, 0x3C);
    EXPECT_TRUE(part_->Busy());
    const uint8_t first = Get(0x100);
    const uint8_t second = Get(0x1FFFF);
    EXPECT_EQ(first ^ second, 0x40) << "bit 6 toggles on every read, at any offset";
    // The mask drops bit 6, whose phase is not fixed here. 0x3C has bit 7 clear, so the status
    // shows it set: 0x80 | 0x3C = 0xBC.
    EXPECT_EQ(first & 0xBF, 0xBC) << "bit 7 the complement of the written byte's, the rest the written byte's";
    // This write comes without an unlock, inside the busy time. The clock has not moved since the
    // program started, so the count below still finds the full 10 us.
    Put(0x200, 0x00);
    EXPECT_EQ(TogglingPairs(), 10u) << "10 us busy";
    EXPECT_EQ(Get(0x100), 0x30) << "0xF3 & 0x3C: programming only clears bits";
    EXPECT_EQ(Get(0x200), 0xFF) << "a write while busy changes nothing";

    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].subject, "0000:03:00.0");
    EXPECT_EQ(commands[0].value, 0x100);
    EXPECT_EQ(commands[0].arguments, std::vector<std::string>{"program"});
    // The record keeps the byte that was asked for, 0x3C, and not the 0x30 the array ends up with.
    EXPECT_EQ(commands[0].data, Bytes{0x3C});
    EXPECT_EQ(commands[0].timeNs, start);
}

TEST_F(ParallelFlashTest, JedecSequencesThatAreBrokenOrIncompleteProgramNothing) {
    // Each row breaks the sequence at one point: a missing unlock, an offset off by one (0x2AAB,
    // 0x5554), a missing setup command or a wrong unlock byte.
    const struct {
        const char* name;
        std::vector<std::pair<uint64_t, uint8_t>> writes;
    } cases[] = {
        {"a data write alone", {{0x10, 0x00}}},
        {"0xA0 without the unlock", {{0x5555, 0xA0}, {0x10, 0x00}}},
        {"a wrong second cycle", {{0x5555, 0xAA}, {0x2AAB, 0x55}, {0x5555, 0xA0}, {0x10, 0x00}}},
        {"0xA0 at another offset", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5554, 0xA0}, {0x10, 0x00}}},
        {"0x10 without 0x80", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x10}}},
        {"0x80 then a broken unlock",
         {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x00}, {0x5555, 0x10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build({.id = 0xBFD5});
        // Zeros make a wrongly started erase visible, as it would turn them to 0xFF. A wrongly
        // started program of 0x00 would leave them alike, so that one is caught by Busy() and by
        // the empty record after the loop.
        const Bytes zeros(0x20, 0x00);
        part_->SetBytes(0, zeros);
        for (const auto& [offset, value] : c.writes) Put(offset, value);
        EXPECT_FALSE(part_->Busy());
        EXPECT_EQ(At(0x10, 1), Bytes{0x00}) << "neither programmed nor erased";
        EXPECT_EQ(Get(0x20), 0xFF);
    }
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ParallelFlashTest, JedecPagesAreGatheredUntilAWriteLeavesThePageOrAReadComes) {
    Build({.id = 0x1FDC, .pageBytes = 64});
    const uint64_t start = machine_->Clock().MonotonicNs();
    Unlock(0xA0);
    // With 64-byte pages, 0x4042 lies in the page 0x4040 to 0x407F. The writes come out of order
    // and touch both ends, so the recorded range has to follow the offsets and not the order of
    // writing.
    Put(0x4042, 0x12);
    Put(0x4040, 0x34);
    Put(0x407F, 0x56);
    Put(0x4042, 0x02);
    EXPECT_FALSE(part_->Busy()) << "still gathering";
    EXPECT_EQ(At(0x4040, 3), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(Commands().empty());
    // The offset of this read lies outside the page, yet any read ends the gathering. The page is
    // programmed first, so the answer is already a status and not the array's byte.
    const uint8_t status = Get(0);
    EXPECT_EQ(status & 0x80, 0x80) << "bit 7 the complement of the page's last byte 0x56";
    EXPECT_EQ(At(0x4040, 3), (Bytes{0x34, 0xFF, 0x02})) << "the read programmed the page, the last write wins";
    EXPECT_EQ(At(0x407F, 2), (Bytes{0x56, 0xFF}));
    // One microsecond short of the 5,000,000 ns default. The next step lands exactly on the end,
    // where the part must already be free.
    Advance(4999 * kUs);
    EXPECT_TRUE(part_->Busy());
    Advance(kUs);
    EXPECT_FALSE(part_->Busy()) << "5 ms for the page";

    // A write beyond the page programs the gathered bytes; being busy, that write is lost.
    Unlock(0xA0);
    // 0x80 is the first byte of the page 0x80 to 0xBF, and 0xC0 the first byte of the next one.
    Put(0x80, 0x11);
    Put(0xC0, 0x22);
    EXPECT_TRUE(part_->Busy());
    EXPECT_EQ(At(0x80, 1), Bytes{0x11});
    EXPECT_EQ(At(0xC0, 1), Bytes{0xFF});

    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].value, 0x4040);
    EXPECT_EQ(commands[0].arguments, std::vector<std::string>{"page"});
    ASSERT_EQ(commands[0].data.size(), 64u) << "from the lowest to the highest written byte";
    EXPECT_EQ(commands[0].data[2], 0x02);
    EXPECT_EQ(commands[0].data[1], 0xFF) << "a byte not written";
    // No time passes between the unlock and the read that starts the program, so the event carries
    // the start time.
    EXPECT_EQ(commands[0].timeNs, start);
    EXPECT_EQ(commands[1].value, 0x80);
    // Only one byte was written, so the lowest and highest offsets are the same and the data is
    // one byte, not a full page.
    EXPECT_EQ(commands[1].data, Bytes{0x11});
}

TEST_F(ParallelFlashTest, TheSixCommandEraseBlanksTheChipAndTogglesForItsTime) {
    Build({.id = 0xBFD5});
    const Bytes data(0x100, 0x00);
    part_->SetBytes(0x1000, data);
    Unlock(0x80);
    Unlock(0x10);
    // One pair per microsecond makes 100,000 pairs for the 100,000,000 ns default.
    EXPECT_EQ(TogglingPairs(), 100'000u) << "100 ms";
    EXPECT_EQ(At(0x1000, 0x100), Bytes(0x100, 0xFF));
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].value, 0x5555);
    EXPECT_EQ(commands[0].arguments, std::vector<std::string>{"chip_erase"});
    EXPECT_TRUE(commands[0].data.empty());
}

TEST_F(ParallelFlashTest, ProgramVerifyProgramsVerifiesAndErasesWithItsOwnCommands) {
    Build({.id = 0x5AB0, .commands = ParallelCommandSet::kProgramVerify});
    const uint8_t old[] = {0x7E};
    part_->SetBytes(0x321, old);
    // As the non-polling writer: 0x40 to 0, the byte to its offset, 20 us, 0xC0 to 0, 10 us, the read.
    Put(0, 0x40);
    Put(0x321, 0xAA);
    EXPECT_TRUE(part_->Busy());
    EXPECT_EQ(Get(0x321) ^ Get(0x321), 0x40) << "busy: bit 6 toggles";
    Advance(10 * kUs);
    EXPECT_FALSE(part_->Busy()) << "10 us";
    // The verify command changes nothing about the read that follows; it is sent because a real
    // writer sends it.
    Put(0, 0xC0);
    Advance(10 * kUs);
    EXPECT_EQ(Get(0x321), 0x2A) << "0x7E & 0xAA";
    Put(0x400, 0x00);
    EXPECT_EQ(Get(0x400), 0xFF) << "data without 0x40 programs nothing";

    Put(0, 0x20);
    // The write to 0x10 stands between the two at offset 0 and breaks the pair, so three 0x20
    // writes in a row start no erase.
    Put(0x10, 0x20);
    Put(0, 0x20);
    EXPECT_FALSE(part_->Busy()) << "the two 0x20 writes must follow each other at offset 0";
    Put(0, 0x20);
    Put(0, 0x20);
    EXPECT_TRUE(part_->Busy());
    Advance(9999 * kUs);
    EXPECT_TRUE(part_->Busy());
    Advance(kUs);
    EXPECT_FALSE(part_->Busy()) << "10 ms";
    Put(0x321, 0xA0);
    Advance(10 * kUs);
    EXPECT_EQ(Get(0x321), 0xFF) << "erase verify";
    EXPECT_EQ(At(0x321, 1), Bytes{0xFF});

    // The unlock still identifies.
    Unlock(0x90);
    // The identifier 0x5AB0 splits into its high byte at offset 0 and its low byte at offset 1.
    EXPECT_EQ(Get(0), 0x5A);
    EXPECT_EQ(Get(1), 0xB0);
    Put(0x1234, 0xF0);
    EXPECT_EQ(Get(0), 0xFF);

    const auto commands = Commands();
    // The stray data write, the broken erase pair, the verify commands and the identification
    // leave no event.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].value, 0x321);
    EXPECT_EQ(commands[0].arguments, std::vector<std::string>{"program"});
    EXPECT_EQ(commands[0].data, Bytes{0xAA});
    EXPECT_EQ(commands[1].value, 0);
    EXPECT_EQ(commands[1].arguments, std::vector<std::string>{"two_command_erase"});
}

TEST_F(ParallelFlashTest, StuckBytesKeepTheirValueThroughProgramsAndErases) {
    const struct {
        const char* name;
        ParallelFlashOptions options;
    } cases[] = {
        {"jedec", {.id = 0xBFD5, .stuckBytes = {0x11}}},
        {"jedec pages", {.id = 0x1FDC, .pageBytes = 64, .stuckBytes = {0x11}}},
        {"program/verify", {.id = 0x5AB0, .commands = ParallelCommandSet::kProgramVerify, .stuckBytes = {0x11}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.options);
        const bool jedec = c.options.commands == ParallelCommandSet::kJedec;
        // 0x10 is an ordinary neighbour that shows the operation took place; 0x11 is the stuck
        // byte.
        for (const uint64_t at : {0x10, 0x11}) {
            if (jedec) {
                Unlock(0xA0);
            } else {
                Put(0, 0x40);
            }
            Put(at, 0x00);
            // In page mode the byte is only gathered until a read comes, so without this read the
            // wait below would pass before the program had started. The 5 ms wait is the page's
            // time and more than covers a single byte.
            Get(0);
            Advance(5000 * kUs);
        }
        EXPECT_EQ(At(0x10, 2), (Bytes{0x00, 0xFF})) << "programmed, stuck";
        const Bytes zero{0x00};
        // An erase leaves 0xFF, which is what the stuck byte already holds. Setting it to 0x00
        // from outside makes a wrong erase show.
        part_->SetBytes(0x11, zero);
        if (jedec) {
            Unlock(0x80);
            Unlock(0x10);
        } else {
            Put(0, 0x20);
            Put(0, 0x20);
        }
        // 100 ms fits the chip erase, the slower of the two erases; the two-command erase needs 10
        // ms.
        Advance(100'000 * kUs);
        EXPECT_FALSE(part_->Busy());
        EXPECT_EQ(At(0x10, 2), (Bytes{0xFF, 0x00})) << "erased, stuck";
    }
}

TEST_F(ParallelFlashTest, APartThatNeverSettlesTogglesForEverAndChangesNothing) {
    Build({.id = 0xBFD5, .neverSettles = true});
    EXPECT_EQ(TogglingPairs(), 0u) << "settled until an operation starts";
    Unlock(0xA0);
    Put(0x10, 0x00);
    // This is 1000 s of virtual time, far beyond the 10 us a byte normally takes.
    Advance(1'000'000'000'000);
    EXPECT_TRUE(part_->Busy());
    EXPECT_EQ(TogglingPairs(1000), 1000u);
    EXPECT_EQ(At(0x10, 1), Bytes{0xFF});
    EXPECT_EQ(Commands().size(), 1u) << "recorded as it started";
}

TEST_F(ParallelFlashTest, RefusesSizesAndPagesItCannotHold) {
    // A size of 0x5555 ends at offset 0x5554, one short of the first unlock address. 96 is within
    // the size but no power of two; twice kSize is a power of two but larger than the part.
    const ParallelFlashOptions cases[] = {
        {.size = 0x5555},
        {.size = kSize, .pageBytes = 96},
        {.size = kSize, .pageBytes = 2 * kSize},
    };
    for (const auto& options : cases) {
        EXPECT_THROW(ParallelFlashPart{options}, std::invalid_argument) << options.size << " " << options.pageBytes;
    }
}

// One function at 0000:03:00.0 with a 128-KB memory BAR 1 holding the flash `keys` describe.
std::string Description(const std::string& keys) {
    // The keys are pasted in after the bar member, so they must be at least one JSON member,
    // without a trailing comma. Mapping below relies on the address and size of BAR 1 given here.
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x2410", "hex": "06 00", "at": 4,
                        "bars": [{"index": 0, "address": "0xf7c00000", "size": "0x20000"},
                                 {"index": 1, "address": "0xf7e00000", "size": "0x20000"}]}],
               "adapters": [{"address": "0000:03:00.0", "parallel_flash": {"bar": 1, )" +
           keys + "}}]}";
}

TEST_F(ParallelFlashTest, TheKeysChooseCommandsTimingsAndFaultsBehindTheBar) {
    // Maps BAR 1 for as long as the object lives, so every exit from the scope unmaps it, a failed
    // assertion's return included.
    struct Mapping {
        uint8_t* bytes = static_cast<uint8_t*>(machine::MapPhysical(0xF7E00000, kSize, true));
        ~Mapping() { machine::UnmapPhysical(bytes, kSize); }
    };
    auto toggles = [](const uint8_t* flash) { return (machine::Load8(flash) ^ machine::Load8(flash)) == 0x40; };

    sim::LoadDescription(*machine_, Description(R"("id": "0x5AB0", "commands": "program_verify", "stuck_bytes": [5],
                                                    "timings_us": {"byte_program": 30})"));
    {
        // The inner scope ends this mapping before sim::Reset() below replaces the machine.
        const Mapping flash;
        ASSERT_NE(flash.bytes, nullptr);
        for (const uint64_t at : {4, 5}) {
            machine::Store8(flash.bytes, 0x40);
            machine::Store8(flash.bytes + at, 0x00);
            // 29 us is past the 10 us default, so toggling here shows that the key's 30 us is in
            // force.
            machine_->Clock().Advance(29 * kUs);
            EXPECT_TRUE(toggles(flash.bytes)) << "30 us busy";
            machine_->Clock().Advance(kUs);
            EXPECT_FALSE(toggles(flash.bytes));
        }
        EXPECT_EQ(machine::Load8(flash.bytes + 4), 0x00);
        EXPECT_EQ(machine::Load8(flash.bytes + 5), 0xFF) << "stuck";
    }
    const auto commands = Commands();
    // The program of the stuck byte is recorded too, since events are written when an operation
    // starts, whatever it changes.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].subject, "0000:03:00.0");

    // Starts with an empty record, so the single event expected at the end belongs to the second
    // description.
    machine_ = &sim::Reset();
    sim::LoadDescription(*machine_, Description(R"("id": "0x1FDC", "page_bytes": 64, "never_settles": true,
                                                    "timings_us": {"page_program": 1})"));
    const Mapping flash;
    ASSERT_NE(flash.bytes, nullptr);
    machine::Store8(flash.bytes + 0x5555, 0xAA);
    machine::Store8(flash.bytes + 0x2AAA, 0x55);
    machine::Store8(flash.bytes + 0x5555, 0xA0);
    machine::Store8(flash.bytes + 0x40, 0x00);
    // 0x40 and 0x7F are the two ends of one 64-byte page, which is why the recorded data is 64
    // bytes long.
    machine::Store8(flash.bytes + 0x7F, 0x00);
    EXPECT_TRUE(toggles(flash.bytes)) << "the read programs the page, which never settles";
    machine_->Clock().Advance(1'000'000 * kUs);
    EXPECT_TRUE(toggles(flash.bytes));
    const auto pages = Commands();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].arguments, std::vector<std::string>{"page"});
    EXPECT_EQ(pages[0].data.size(), 64u);
}

TEST_F(ParallelFlashTest, TheKeysRefuseWhatThePartCannotBe) {
    // Limits are probed at their first bad value: 0x20000 is one past the last offset, and
    // 0x100000000 one past 32 bits. The row with its own size shows that the bound follows that
    // key. A page_bytes of 0 is refused as a key, though in ParallelFlashOptions it selects byte
    // mode.
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {
        {R"("commands": "amd")", "parallel_flash.commands: \"jedec\" or \"program_verify\""},
        {R"("commands": 1)", "parallel_flash.commands: \"jedec\" or \"program_verify\""},
        {R"("commands": "program_verify", "page_bytes": 64)", "parallel_flash.page_bytes: pages are a \"jedec\""},
        {R"("page_bytes": 96)", "parallel_flash.page_bytes: a power of two within \"size\""},
        {R"("page_bytes": 0)", "parallel_flash.page_bytes: a power of two within \"size\""},
        {R"("page_bytes": "0x40000")", "parallel_flash.page_bytes: a power of two within \"size\""},
        {R"("timings_us": 5)", "parallel_flash.timings_us: expected an object"},
        {R"("timings_us": {"word": 5})", "parallel_flash.timings_us: unknown key \"word\""},
        {R"("timings_us": {"chip_erase": "0x100000000"})", "parallel_flash.timings_us.chip_erase: does not fit 32"},
        {R"("stuck_bytes": 5)", "parallel_flash.stuck_bytes: expected a list of addresses"},
        {R"("stuck_bytes": ["0x20000"])", "parallel_flash.stuck_bytes: an address below \"size\""},
        {R"("size": "0x10000", "stuck_bytes": ["0x10000"])", "parallel_flash.stuck_bytes: an address below"},
        {R"("never_settles": 1)", "parallel_flash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        sim_adapters_test::ExpectRefused(Description(std::string(R"("id": 1, )") + c.keys), c.message);
    }
}

}  // namespace
