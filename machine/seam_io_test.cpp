/*
 * Tests the owning descriptor and the read helpers on the simulated machine, which each test
 * resets before adding the files it reads.
 */
#include "machine/seam_io.h"

#include <gtest/gtest.h>

#include "simulator/sim_machine.h"

TEST(SeamIo, ReadsSmallFilesWholeAndRefusesLargerOnes) {
    sim::Machine& m = sim::Reset();
    m.AddFile("/proc/devices", "Character devices:\n245 tovi\n");
    EXPECT_EQ(machine::ReadSmallFile("/proc/devices"), "Character devices:\n245 tovi\n");
    // The text is longer than 10 bytes, and it is refused rather than cut off.
    EXPECT_EQ(machine::ReadSmallFile("/proc/devices", 10), std::nullopt);
    EXPECT_EQ(machine::ReadSmallFile("/proc/missing"), std::nullopt);
    m.AddFile("/proc/empty", "");
    // An empty file is a success with an empty string, unlike the missing one.
    EXPECT_EQ(machine::ReadSmallFile("/proc/empty"), "");
}

TEST(SeamIo, PositionedReadsAreWholeOrNothing) {
    sim::Machine& m = sim::Reset();
    m.AddFile("/sys/f", "0123456789");
    machine::UniqueFd file("/sys/f", O_RDONLY);
    ASSERT_TRUE(file);
    char buffer[4] = {};
    EXPECT_TRUE(machine::ReadAt(file.Get(), 6, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Only bytes 8 and 9 are left, so the read ends two short.
    EXPECT_FALSE(machine::ReadAt(file.Get(), 8, buffer, 4));
    // Kept aside because the move leaves -1 in file.
    const int fd = file.Get();
    machine::UniqueFd moved(std::move(file));
    EXPECT_FALSE(file);
    EXPECT_EQ(moved.Get(), fd);
    EXPECT_EQ(moved.Reset(), 0);
    EXPECT_EQ(machine::Close(fd), -1);  // closed exactly once
}
