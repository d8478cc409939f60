// Every unit is built with the project's include flags; a project header
// named like a system one (a unit called "strings") must never hide it.
#include <gtest/gtest.h>
#include <string.h>
#include <strings.h>
#include <time.h>

TEST(SystemHeaders, ProjectIncludeFlagsReachTheSystemHeaders) {
    EXPECT_EQ(strcasecmp("Zelm", "zELM"), 0);
    EXPECT_EQ(strlen("zelm"), 4u);
    timespec now{};
    EXPECT_EQ(clock_gettime(CLOCK_MONOTONIC, &now), 0);
}
