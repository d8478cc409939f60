#include "simulator/sim_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/machine.h"

namespace {

// A device that becomes readable at a set virtual time.
class LateDevice : public sim::Node {
public:
    explicit LateDevice(uint64_t readyAt) : readyAt_(readyAt) {}
    std::unique_ptr<sim::OpenFile> Open(int, int&) override {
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

TEST(SimulatedClock, SleepsAndWaitsTakeNoRealTime) {
    sim::Machine& m = sim::Reset();
    const time_t start = machine::Time();
    EXPECT_EQ(start, sim::VirtualClock::kDefaultEpochSeconds);
    machine::SleepSeconds(3600);
    machine::SleepMicroseconds(500000);
    EXPECT_EQ(machine::Time(), start + 3600);
    timespec now{};
    machine::ClockGetTime(CLOCK_MONOTONIC, &now);
    EXPECT_EQ(now.tv_sec, 1000 + 3600);
    EXPECT_EQ(now.tv_nsec, 500000000);
    m.Clock().SetRealtimeSeconds(10);
    EXPECT_EQ(machine::Time(), 10);
}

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

TEST(SimulatedFiles, ReadWriteAndRecord) {
    sim::Machine& m = sim::Reset();
    m.AddFile("/sys/power/state", "freeze mem disk\n", true);
    m.AddFile("/proc/devices", "Character devices:\n", false);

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
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(machine::Open("/dev/mem", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(machine::Access("/proc/devices", F_OK), 0);
    EXPECT_EQ(machine::Access("/proc/devices", W_OK), -1);
}

TEST(SimulatedFiles, InjectedFaults) {
    sim::Machine& m = sim::Reset();
    sim::FileNode& node = m.AddFile("/sys/x", "abc", true);
    node.LimitWrite(2);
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

TEST(SimulatedFiles, DirectoryListing) {
    sim::Machine& m = sim::Reset();
    m.AddFile("/sys/bus/pci/devices/0000:00:16.0/config", "");
    m.AddFile("/sys/bus/pci/devices/0000:00:16.0/enable", "1");
    m.AddFile("/sys/bus/pci/devices/0000:00:02.0/config", "");
    EXPECT_EQ(m.ListDirectory("/sys/bus/pci/devices"),
              (std::vector<std::string>{"0000:00:02.0", "0000:00:16.0"}));
    EXPECT_TRUE(m.ListDirectory("/sys/class/net").empty());
}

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

    EXPECT_EQ(machine::ReadInputChar(), EOF);  // default input is empty
    m.SetInput("y\n");
    EXPECT_EQ(machine::ReadInputChar(), 'y');
    EXPECT_EQ(machine::ReadInputChar(), '\n');
    EXPECT_EQ(machine::ReadInputChar(), EOF);

    unsigned rows = 0, cols = 0;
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
    EXPECT_EQ(machine::GetEuid(), 1000u);
    EXPECT_EQ(machine::GetEnv("ZJ_DEBUG_LOG"), nullptr);
    m.SetEnv("ZJ_DEBUG_LOG", "0x200");
    EXPECT_STREQ(machine::GetEnv("ZJ_DEBUG_LOG"), "0x200");
}

class CountingRegisters : public sim::RegisterBlock {
public:
    uint64_t Read(uint64_t offset, unsigned width) override {
        reads.push_back({offset, width});
        return 0x11223344;
    }
    void Write(uint64_t offset, unsigned width, uint64_t value) override {
        writes.push_back({offset, width, value});
    }
    struct Access {
        uint64_t offset;
        unsigned width;
        uint64_t value = 0;
    };
    std::vector<Access> reads, writes;
};

TEST(SimulatedMemory, PlainMemoryAndRegisterBlocks) {
    sim::Machine& m = sim::Reset();
    m.AddMemory(0xF0000, std::vector<uint8_t>(0x10000, 0));
    auto registers = std::make_shared<CountingRegisters>();
    m.AddRegisterBlock(0xFED1F000, 0x1000, registers);

    auto* bios = static_cast<uint8_t*>(machine::MapPhysical(0xF0010, 16, true));
    ASSERT_NE(bios, nullptr);
    machine::Store32(bios, 0x5F534D5F);
    EXPECT_EQ(m.Memory(0xF0010, 4)[0], 0x5F);
    EXPECT_EQ(machine::UnmapPhysical(bios, 16), 0);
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
    EXPECT_EQ(machine::MapPhysical(0xFFFF8, 16, false), nullptr);
}

TEST(SimulatedPorts, ReadsDefaultToAllOnesAndWritesAreRecorded) {
    sim::Machine& m = sim::Reset();
    EXPECT_EQ(machine::PortIn8(0x80), 0xFF);
    EXPECT_EQ(machine::PortIn32(0xCFC), 0xFFFFFFFFu);
    machine::PortOut16(0xCF8, 0x1234);
    ASSERT_EQ(m.GetRecord().Count("port_out"), 1u);
    EXPECT_EQ(m.GetRecord().Events()[0].value, 0xCF8);
    m.SetUid(1000);
    EXPECT_EQ(machine::PortAccess(0xCF8, 8, true), -1);
}

}  // namespace
