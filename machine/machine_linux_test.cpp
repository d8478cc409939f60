// The Linux side of the seam, only where it can run safely: nothing here
// touches power state, reboot, modules or physical memory.
#include "machine/machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(LinuxMachine, TerminalSizeFailsWithoutATerminal) {
    // Opening /dev/null needs no privilege and gives a valid descriptor that is no terminal, so
    // the failure below comes from the size query itself.
    const int fd = machine::Open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    unsigned rows = 7, cols = 7;
    EXPECT_EQ(machine::TerminalSize(fd, &rows, &cols), -1);
    // The 7 stored beforehand shows that a failed query leaves the caller's value alone.
    EXPECT_EQ(rows, 7u);
    machine::Close(fd);
}

TEST(LinuxMachine, ClocksAdvanceWithSleeps) {
    timespec before{}, after{};
    ASSERT_EQ(machine::ClockGetTime(CLOCK_MONOTONIC, &before), 0);
    EXPECT_EQ(machine::SleepMicroseconds(20000), 0);
    ASSERT_EQ(machine::ClockGetTime(CLOCK_MONOTONIC, &after), 0);
    // The nanosecond part may be negative when a second boundary is crossed: from 1.990 s to 2.011
    // s this gives 1000000 - 979000 = 21000.
    const long long elapsedUs = (after.tv_sec - before.tv_sec) * 1000000LL + (after.tv_nsec - before.tv_nsec) / 1000;
    EXPECT_GE(elapsedUs, 20000);
    EXPECT_GT(machine::Time(), 1600000000);
}

TEST(LinuxMachine, PollTimesOutOnAnEmptyPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The pipe is empty and its write end is still open, so there is neither data nor a hang-up to
    // report and the wait runs out with 0.
    EXPECT_EQ(machine::Poll(fds[0], POLLIN, 10), 0);
    ASSERT_EQ(machine::Write(fds[1], "x", 1), 1);
    EXPECT_EQ(machine::Poll(fds[0], POLLIN, 10), 1);
    close(fds[0]);
    close(fds[1]);
}

TEST(LinuxMachine, RunProgramCapturesOutputAndStatus) {
    std::string output;
    // printf adds no newline, so the output can be compared exactly, and the status 3 cannot be
    // mistaken for plain success or for the -1 of a failed start.
    const std::vector<std::string> args{"-c", "printf hello; exit 3"};
    EXPECT_EQ(machine::RunProgram("/bin/sh", args, &output), 3);
    EXPECT_EQ(output, "hello");
    EXPECT_EQ(machine::RunProgram("/nonexistent/program", {}, nullptr), -1);  // could not start
}

TEST(LinuxMachine, IdentityAndEnvironment) {
    utsname name{};
    ASSERT_EQ(machine::Uname(&name), 0);
    EXPECT_STREQ(name.sysname, "Linux");
    EXPECT_EQ(machine::GetUid(), getuid());
    setenv("ZELM_SEAM_TEST", "1", 1);
    EXPECT_STREQ(machine::GetEnv("ZELM_SEAM_TEST"), "1");
    uint32_t regs[4] = {};
    machine::Cpuid(0, 0, regs);
    EXPECT_GT(regs[0], 0u);  // highest standard leaf
}

}  // namespace

// Opening a datagram socket needs no privilege and changes nothing.
TEST(LinuxMachine, DatagramSocketOpensAndCloses) {
    const int fd = machine::Socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(machine::Close(fd), 0);
}
