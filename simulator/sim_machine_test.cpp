/*
 * Checks the simulated machine from two sides: a test sets up nodes, memory, registers, programs
 * or settings through sim::Machine, then calls the machine:: functions and compares results,
 * errno, virtual time and the record of events. Those functions take no machine argument and act
 * on the one that sim::Reset() put in place, so a test that needs a machine calls it first.
 * LateDevice, CountingRegisters and HandWindow are small fakes that the machine calls back into
 * for readiness, register accesses and the place of a window. Read errno right after the failing
 * call, before another call can change it.
 */
#include "simulator/sim_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace {

// A device that becomes readable at a set virtual time.
class LateDevice : public sim::Node {
public:
    // The time is absolute, in nanoseconds of the virtual monotonic clock, not a delay: a test
    // adds its delay to a reading of MonotonicNs().
    explicit LateDevice(uint64_t readyAt) : readyAt_(readyAt) {}
    std::unique_ptr<sim::OpenFile> Open(int, int&) override {
        // Keeps its own copy of the time, so an open file does not need the node to answer. The
        // requested events are ignored, and the same instant is returned even once it has passed.
        struct File : sim::OpenFile {
            explicit File(uint64_t at) : at_(at) {}
            std::optional<uint64_t> ReadyAt(short) override { return at_; }
            uint64_t at_;
        };
        return std::make_unique<File>(readyAt_);
    }

private:
    uint64_t readyAt_;
};

// Sleeps add their full length to the virtual clock, and each read adds kReadStepNs after giving
// its value. That is why the first Time() is exactly the epoch and the monotonic read sees two
// steps, not three.
TEST(SimulatedClock, SleepsAndWaitsTakeNoRealTime) {
    sim::Machine& m = sim::Reset();
    const time_t start = machine::Time();
    EXPECT_EQ(start, sim::VirtualClock::kDefaultEpochSeconds);
    machine::SleepSeconds(3600);
    machine::SleepMicroseconds(500000);
    // 3600.5 seconds have passed, but time_t holds whole seconds, so the half second shows only in
    // the monotonic read below.
    EXPECT_EQ(machine::Time(), start + 3600);
    timespec now{};
    machine::ClockGetTime(CLOCK_MONOTONIC, &now);
    EXPECT_EQ(now.tv_sec, 1000 + 3600);
    EXPECT_EQ(now.tv_nsec, 500000000 + 2 * sim::VirtualClock::kReadStepNs);  // the two reads of Time()
    // Moves the wall clock alone to a chosen second; the read that follows is too soon after it to
    // reach second 11.
    m.Clock().SetRealtimeSeconds(10);
    EXPECT_EQ(machine::Time(), 10);
}

// Without a cost per read, a loop that only polls the clock would never end, since virtual time
// would stand still.
TEST(SimulatedClock, EveryReadCostsAStepSoABusyLoopReachesItsDeadline) {
    sim::Machine& m = sim::Reset();
    timespec first{}, second{};
    machine::ClockGetTime(CLOCK_MONOTONIC, &first);
    machine::ClockGetTime(CLOCK_MONOTONIC, &second);
    // Subtracting only the nanoseconds works because the clock starts on a whole second, so two
    // early reads cannot straddle a second boundary.
    EXPECT_EQ(second.tv_nsec - first.tv_nsec, static_cast<long>(sim::VirtualClock::kReadStepNs));

    // Polls the clock alone, as a wait with a deadline in milliseconds does.
    auto msNow = [] {
        timespec now{};
        machine::ClockGetTime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    // Real time is measured beside virtual time: about ten virtual seconds of polling must fit in
    // one real second, which limits how small the read step may be.
    const auto realStart = std::chrono::steady_clock::now();
    const uint64_t virtualStart = m.Clock().MonotonicNs();
    const int64_t deadline = msNow() + 5000;
    while (msNow() < deadline) {}
    // This wait counts whole seconds, so it lasts between 4 and 5 virtual seconds, depending on
    // where in a second it begins. With the 5 seconds before it, the total lies between 9 and 10,
    // and the upper bound adds 100 microseconds for the reads around the loops.
    const time_t seconds = machine::Time() + 5;
    while (machine::Time() < seconds) {}
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
    const uint64_t waited = m.Clock().MonotonicNs() - virtualStart;
    EXPECT_GE(waited, 9'000'000'000ULL);
    EXPECT_LE(waited, 10'000'100'000ULL);

    // The time a read takes passes as a sleep's does: an alarm due on the way goes off.
    static int alarms = 0;
    // The counter is static because a lambda without captures, which a plain function pointer
    // needs, can reach only static storage. It therefore outlives a run and is set back here in
    // case the test is repeated in one process.
    alarms = 0;
    machine::SetAlarmHandler([](int) { ++alarms; });
    const itimerval soon{.it_interval = {}, .it_value = {.tv_sec = 0, .tv_usec = 100}};
    ASSERT_EQ(machine::SetIntervalTimer(&soon, nullptr), 0);
    // Twenty reads must cover the 100 microseconds, so this holds only while a read step is at
    // least 5 microseconds. The zero interval makes the timer a single shot, hence exactly one
    // alarm.
    for (int read = 0; read < 20; ++read) machine::Time();
    EXPECT_EQ(alarms, 1);
}

// A poll moves the clock to whichever comes first, its deadline or the device's ready time. The
// first ends at its timeout, t0 + 1.5 s; the second could run to t0 + 3 s but stops at t0 + 2 s.
// The exact comparisons also rely on MonotonicNs(), Open and Poll costing no read step.
TEST(SimulatedClock, PollWaitsUntilReadyOrTimesOut) {
    sim::Machine& m = sim::Reset();
    const uint64_t t0 = m.Clock().MonotonicNs();
    m.AddNode("/dev/late", std::make_shared<LateDevice>(t0 + 2'000'000'000ULL));
    const int fd = machine::Open("/dev/late", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(machine::Poll(fd, POLLIN, 1500), 0);
    EXPECT_EQ(m.Clock().MonotonicNs(), t0 + 1'500'000'000ULL);
    EXPECT_EQ(machine::Poll(fd, POLLIN, 1500), 1);
    EXPECT_EQ(m.Clock().MonotonicNs(), t0 + 2'000'000'000ULL);
    EXPECT_EQ(machine::Close(fd), 0);
    EXPECT_EQ(machine::Close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

// An ignored kind is dropped as it comes, the others kept in order; clearing keeps the choice.
TEST(SimulatedRecord, AnIgnoredKindIsNotKept) {
    sim::Record record;
    record.Add({.kind = "tovi_request", .subject = "0x801/36"});
    record.Ignore("tovi_request");
    record.Add({.kind = "tovi_request", .subject = "0x801/36"});
    record.Add({.kind = "port_out", .value = 0x80});
    EXPECT_EQ(record.Count("tovi_request"), 1u) << "what came before the choice stays";
    // Two, not three: the second tovi_request left no gap, and port_out sits right behind the
    // first one.
    ASSERT_EQ(record.Events().size(), 2u);
    EXPECT_EQ(record.Events()[1].kind, "port_out");
    record.Clear();
    record.Add({.kind = "tovi_request"});
    record.Add({.kind = "write"});
    EXPECT_EQ(record.Count("tovi_request"), 0u);
    EXPECT_EQ(record.Count("write"), 1u);
}

TEST(SimulatedFiles, ReadWriteAndRecord) {
    sim::Machine& m = sim::Reset();
    m.AddFile("/sys/power/state", "freeze mem disk\n", true);
    m.AddFile("/proc/devices", "Character devices:\n", false);

    // Zero filled, so the 16 bytes read are followed by the terminator that EXPECT_STREQ needs;
    // Read adds none.
    char text[64] = {};
    int fd = machine::Open("/sys/power/state", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(machine::Read(fd, text, sizeof text), 16);
    EXPECT_STREQ(text, "freeze mem disk\n");
    machine::Close(fd);

    fd = machine::Open("/sys/power/state", O_WRONLY);
    EXPECT_EQ(machine::Write(fd, "mem", 3), 3);
    machine::Close(fd);
    ASSERT_EQ(m.GetRecord().Count("write"), 1u);
    const sim::Event write = m.GetRecord().OfKind("write")[0];
    EXPECT_EQ(write.subject, "/sys/power/state");
    EXPECT_EQ(std::string(write.data.begin(), write.data.end()), "mem");

    // A read-only file refuses writers; a missing one does not exist.
    EXPECT_EQ(machine::Open("/proc/devices", O_WRONLY), -1);
    // The user is root by default, so this refusal comes from the file's own writable flag, passed
    // as false above, and not from the uid.
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(machine::Open("/dev/mem", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(machine::Access("/proc/devices", F_OK), 0);
    EXPECT_EQ(machine::Access("/proc/devices", W_OK), -1);
}

// Faults are set on the node, not on an open file, so they act on files opened later. Each takes a
// positive errno, which the caller sees as -1 with errno set.
TEST(SimulatedFiles, InjectedFaults) {
    sim::Machine& m = sim::Reset();
    sim::FileNode& node = m.AddFile("/sys/x", "abc", true);
    node.LimitWrite(2);
    // O_TRUNC empties the old "abc" first. With the limit of 2, only "di" of "disk" is taken, and
    // nothing of the old text remains behind it.
    int fd = machine::Open("/sys/x", O_WRONLY | O_TRUNC);
    EXPECT_EQ(machine::Write(fd, "disk", 4), 2);
    EXPECT_EQ(node.Content(), "di");
    machine::Close(fd);
    node.FailRead(EIO);
    fd = machine::Open("/sys/x", O_RDONLY);
    char c;
    EXPECT_EQ(machine::Read(fd, &c, 1), -1);
    EXPECT_EQ(errno, EIO);
    machine::Close(fd);
    node.FailOpen(ENODEV);
    EXPECT_EQ(machine::Open("/sys/x", O_RDONLY), -1);
    EXPECT_EQ(errno, ENODEV);
}

// Folders are not added by themselves; they follow from the paths of the files. Two files under
// 0000:00:16.0 still give one entry, the names come sorted, and a folder nobody added gives an
// empty list instead of an error.
TEST(SimulatedFiles, DirectoryListing) {
    sim::Machine& m = sim::Reset();
    m.AddFile("/sys/bus/pci/devices/0000:00:16.0/config", "");
    m.AddFile("/sys/bus/pci/devices/0000:00:16.0/enable", "1");
    m.AddFile("/sys/bus/pci/devices/0000:00:02.0/config", "");
    EXPECT_EQ(m.ListDirectory("/sys/bus/pci/devices"), (std::vector<std::string>{"0000:00:02.0", "0000:00:16.0"}));
    EXPECT_TRUE(m.ListDirectory("/sys/class/net").empty());
}

// Unlike Machine::ListDirectory, this call includes the dot entries and gives no useful order, so
// a caller that needs one has to sort. The order is still repeatable, which keeps test runs alike.
TEST(SimulatedFiles, TheSeamListsAFolderInAFixedOrderThatIsNotSorted) {
    sim::Machine& m = sim::Reset();
    // Keep this list in string order, since the sorted names are compared with it at the end.
    // "10000:e1:00.0" comes last because '1' sorts after '0'.
    const std::vector<std::string> functions = {"0000:00:00.0", "0000:00:02.0", "0000:00:16.0", "0000:00:1f.0",
                                                "0000:00:1f.3", "0000:03:00.0", "10000:e1:00.0"};
    for (const std::string& name : functions) m.AddFile("/sys/bus/pci/devices/" + name + "/config", "");
    std::vector<std::string> listed;
    ASSERT_EQ(machine::ListDirectory("/sys/bus/pci/devices", listed), 0);
    ASSERT_EQ(listed.size(), functions.size() + 2);
    EXPECT_EQ(listed[0], ".");
    EXPECT_EQ(listed[1], "..");
    std::vector<std::string> names(listed.begin() + 2, listed.end());
    EXPECT_FALSE(std::is_sorted(names.begin(), names.end()));
    // Reverse iterators test for descending order, so a listing that is simply backwards fails
    // too.
    EXPECT_FALSE(std::is_sorted(names.rbegin(), names.rend()));
    std::vector<std::string> again;
    ASSERT_EQ(machine::ListDirectory("/sys/bus/pci/devices", again), 0);
    EXPECT_EQ(again, listed);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, functions);

    EXPECT_EQ(machine::ListDirectory("/sys/bus/pci/devices/0000:00:16.0/config", listed), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(machine::ListDirectory("/sys/class/net", listed), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A program without a scripted result returns -1 as if it could not be run, yet the attempt is
// recorded, so the count is 2. The output pointer may be left out.
TEST(SimulatedPrograms, ScriptedRecordedOrMissing) {
    sim::Machine& m = sim::Reset();
    m.SetProgramResult("/sbin/modinfo", 0, "version:        1.2\n");
    const std::vector<std::string> args{"yro"};
    std::string output;
    EXPECT_EQ(machine::RunProgram("/sbin/modinfo", args, &output), 0);
    EXPECT_EQ(output, "version:        1.2\n");
    EXPECT_EQ(machine::RunProgram("/sbin/insmod", args), -1);
    ASSERT_EQ(m.GetRecord().Count("program"), 2u);
    EXPECT_EQ(m.GetRecord().Events()[0].subject, "/sbin/modinfo");
    EXPECT_EQ(m.GetRecord().Events()[0].arguments, args);
}

TEST(SimulatedSystem, RebootSyncConsoleIdentity) {
    sim::Machine& m = sim::Reset();
    machine::Sync();
    EXPECT_EQ(machine::Reboot(RB_AUTOBOOT), 0);
    ASSERT_EQ(m.GetRecord().Events().size(), 2u);
    EXPECT_EQ(m.GetRecord().Events()[0].kind, "sync");
    EXPECT_EQ(m.GetRecord().Events()[1].value, RB_AUTOBOOT);

    // The empty default matters: with no simulated input set at all, the machine would read the
    // real standard input and a test could hang.
    EXPECT_EQ(machine::ReadInputChar(), EOF);  // default input is empty
    m.SetInput("y\n");
    EXPECT_EQ(machine::ReadInputChar(), 'y');
    EXPECT_EQ(machine::ReadInputChar(), '\n');
    EXPECT_EQ(machine::ReadInputChar(), EOF);

    unsigned rows = 0, cols = 0;
    // No terminal exists until a size is set, so code under test sees the same failure as with
    // redirected output.
    EXPECT_EQ(machine::TerminalSize(0, &rows, &cols), -1);
    m.SetTerminalSize(50, 132);
    EXPECT_EQ(machine::TerminalSize(0, &rows, &cols), 0);
    EXPECT_EQ(rows, 50u);
    EXPECT_EQ(cols, 132u);

    utsname name{};
    machine::Uname(&name);
    EXPECT_STREQ(name.machine, "x86_64");
    EXPECT_EQ(machine::GetUid(), 0u);
    m.SetUid(1000);
    // One uid serves as both the real and the effective user, so SetUid changes what GetEuid
    // returns.
    EXPECT_EQ(machine::GetEuid(), 1000u);
    EXPECT_EQ(machine::GetEnv("ZJ_DEBUG_LOG"), nullptr);
    m.SetEnv("ZJ_DEBUG_LOG", "0x200");
    EXPECT_STREQ(machine::GetEnv("ZJ_DEBUG_LOG"), "0x200");
}

// Logs each access and answers reads with one fixed value, whatever the offset or width. Tests use
// the log to show that an access reached the block, and at which offset, or that it never arrived.
class CountingRegisters : public sim::RegisterBlock {
public:
    uint64_t Read(uint64_t offset, unsigned width) override {
        reads.push_back({offset, width});
        return 0x11223344;
    }
    void Write(uint64_t offset, unsigned width, uint64_t value) override { writes.push_back({offset, width, value}); }
    // Reads leave value at 0; only writes fill it in.
    struct Access {
        uint64_t offset;
        unsigned width;
        uint64_t value = 0;
    };
    std::vector<Access> reads, writes;
};

// The same mapping calls serve two kinds of address: plain memory, where a store changes the
// machine's bytes directly, and registers, where each load or store becomes one call on the block
// with its offset and width.
TEST(SimulatedMemory, PlainMemoryAndRegisterBlocks) {
    sim::Machine& m = sim::Reset();
    m.AddMemory(0xF0000, std::vector<uint8_t>(0x10000, 0));
    auto registers = std::make_shared<CountingRegisters>();
    m.AddRegisterBlock(0xFED1F000, 0x1000, registers);

    auto* bios = static_cast<uint8_t*>(machine::MapPhysical(0xF0010, 16, true));
    ASSERT_NE(bios, nullptr);
    machine::Store32(bios, 0x5F534D5F);
    // The constant begins and ends with 0x5F, so this byte shows that the store arrived but says
    // nothing about byte order.
    EXPECT_EQ(m.Memory(0xF0010, 4)[0], 0x5F);
    EXPECT_EQ(machine::UnmapPhysical(bios, 16), 0);
    // An address can be unmapped once; after that it is no longer a live mapping.
    EXPECT_EQ(machine::UnmapPhysical(bios, 16), -1);

    auto* spi = static_cast<uint8_t*>(machine::MapPhysical(0xFED1F000, 0x100, true));
    ASSERT_NE(spi, nullptr);
    EXPECT_EQ(machine::Load32(spi + 4), 0x11223344u);
    machine::Store16(spi + 8, 0xBEEF);
    ASSERT_EQ(registers->reads.size(), 1u);
    EXPECT_EQ(registers->reads[0].offset, 4u);
    EXPECT_EQ(registers->reads[0].width, 4u);
    ASSERT_EQ(registers->writes.size(), 1u);
    EXPECT_EQ(registers->writes[0].value, 0xBEEFu);

    // Memory the description does not hold cannot be mapped.
    EXPECT_EQ(machine::MapPhysical(0x1000, 16, false), nullptr);
    // The region ends at 0x100000, so 8 of the 16 bytes lie inside and 8 outside. A range must be
    // held as a whole to be mapped.
    EXPECT_EQ(machine::MapPhysical(0xFFFF8, 16, false), nullptr);
}

// A window the test moves and switches by hand.
class HandWindow : public sim::RegisterWindow {
public:
    // Gives the current place on every call, so a test moves or switches the window by assigning
    // to place, without telling the machine.
    Place Where() const override { return place; }
    sim::RegisterBlock& Registers() override { return registers; }
    Place place;
    CountingRegisters registers;
};

// The mapping stays the same throughout while the window moves, goes dark, is removed, returns and
// dies. What an access does is decided when it happens, not when the range was mapped.
TEST(SimulatedMemory, AMappingOfRegistersFollowsWhatDecodesItsAddresses) {
    sim::Machine& m = sim::Reset();
    auto window = std::make_shared<HandWindow>();
    window->place = {.base = 0xF7000000, .length = 0x1000, .decoding = true};
    m.AddRegisterWindow(window);

    auto* old = static_cast<uint8_t*>(machine::MapPhysical(0xF7000800, 0x100, true));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(machine::Load32(old + 0x10), 0x11223344u);
    ASSERT_EQ(window->registers.reads.size(), 1u);
    // Offsets count from the window's base, not from the mapping: 0x800 for where the mapping
    // starts plus 0x10 gives 0x810.
    EXPECT_EQ(window->registers.reads[0].offset, 0x810u);

    // Moved away: nothing answers at the old addresses any more.
    window->place.base = 0xF8000000;
    EXPECT_EQ(machine::Load32(old + 0x10), 0xFFFFFFFFu);
    EXPECT_EQ(machine::Load16(old), 0xFFFFu);
    machine::Store32(old, 1);
    EXPECT_TRUE(window->registers.writes.empty());
    EXPECT_EQ(machine::MapPhysical(0xF7000000, 16, true), nullptr);
    // These are the last four bytes of the window, 0xFFC up to 0x1000, so the mapping just fits.
    auto* moved = static_cast<uint8_t*>(machine::MapPhysical(0xF8000ffc, 4, true));
    ASSERT_NE(moved, nullptr);
    machine::Store32(moved, 0xCAFE);
    // One write, not two: the store through the old mapping was dropped.
    ASSERT_EQ(window->registers.writes.size(), 1u);
    EXPECT_EQ(window->registers.writes[0].offset, 0xFFCu);

    // Switched off: it can still be mapped, but reads all ones and drops writes.
    window->place.decoding = false;
    auto* dark = static_cast<uint8_t*>(machine::MapPhysical(0xF8000000, 8, true));
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(machine::Load64(dark), ~uint64_t{0});
    uint8_t copy[4] = {};
    // A block copy follows the same rule as single loads, so it too reads ones while the window is
    // dark.
    machine::CopyFromMapped(copy, moved, sizeof copy);
    EXPECT_EQ(copy[0], 0xFF);
    machine::Store8(dark, 1);
    EXPECT_EQ(window->registers.writes.size(), 1u);
    EXPECT_EQ(window->registers.reads.size(), 1u);

    // A window its owner dropped or removed is gone.
    window->place.decoding = true;
    m.RemoveRegisterWindow(window.get());
    EXPECT_EQ(machine::Load32(moved), 0xFFFFFFFFu);
    m.AddRegisterWindow(window);
    EXPECT_EQ(machine::Load32(moved), 0x11223344u);
    // The machine holds windows by weak pointer, so this drops the last owner and destroys the
    // window without a call to RemoveRegisterWindow. The mapping outlives it and can still be
    // unmapped.
    window.reset();
    EXPECT_EQ(machine::Load32(moved), 0xFFFFFFFFu);
    EXPECT_EQ(machine::UnmapPhysical(moved, 4), 0);
}

TEST(SimulatedPorts, ReadsDefaultToAllOnesAndWritesAreRecorded) {
    sim::Machine& m = sim::Reset();
    EXPECT_EQ(machine::PortIn8(0x80), 0xFF);
    EXPECT_EQ(machine::PortIn32(0xCFC), 0xFFFFFFFFu);
    machine::PortOut16(0xCF8, 0x1234);
    ASSERT_EQ(m.GetRecord().Count("port_out"), 1u);
    // The event's value is the port number, not the 0x1234 written to it.
    EXPECT_EQ(m.GetRecord().Events()[0].value, 0xCF8);
    m.SetUid(1000);
    EXPECT_EQ(machine::PortAccess(0xCF8, 8, true), -1);
}

}  // namespace
