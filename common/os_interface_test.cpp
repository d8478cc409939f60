/*
 * Runs the power-state and restart functions against a simulated machine. Each test puts a
 * power-state file or a reboot result in place, calls the function, and then checks its answer,
 * the recorded events or the printed text. The simulator is reached through one shared instance,
 * so cases that run in a loop reset it before each setup.
 */
#include "common/os_interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/reboot.h>
#include <array>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/display.h"
#include "common/test_workdir.h"
#include "simulator/sim_machine.h"

namespace {

using testing::HasSubstr;

// Has no "standby", so type 1 is unsupported with this list while types 2 to 4 are supported.
constexpr char kStates[] = "freeze mem disk\n";

class PowerStateTest : public testing::Test {
protected:
    void SetUp() override { display_testing::ResetState(); }

    std::vector<std::string> WrittenStates() {
        std::vector<std::string> written;
        for (const sim::Event& event : m_.GetRecord().OfKind("write")) {
            // A non-fatal check, since the fatal ASSERT macros cannot be used in a function that
            // returns a value.
            EXPECT_EQ(event.subject, "/sys/power/state");
            written.emplace_back(event.data.begin(), event.data.end());
        }
        return written;
    }

    // IsPwrStateSupported(3) and what it printed on either stream.
    static std::pair<uint32_t, std::string> AskForSuspend() {
        // Both streams are captured and joined, so the tests do not depend on which one an error
        // goes to.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const uint32_t answer = IsPwrStateSupported(3);
        std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        return {answer, printed};
    }

    sim::Machine& m_ = sim::Reset();
    ScopedWorkDir work_;  // error lines start error.log in the working directory
};

TEST_F(PowerStateTest, RequestsWriteTheStateWord) {
    m_.AddFile("/sys/power/state", kStates, true);
    EXPECT_EQ(HibernateSystem(), 0u);
    EXPECT_EQ(SleepSystem(), 0u);
    // An exact comparison: one write for each request, in call order, with no newline after the
    // word.
    EXPECT_EQ(WrittenStates(), (std::vector<std::string>{"disk", "mem"}));
}

TEST_F(PowerStateTest, RequestsFailWith68WhenTheFileCannotTakeTheWord) {
    struct Setup {
        const char* name;
        std::function<void(sim::Machine&)> apply;
    };
    // Four ways for a request to fail. The limit of 2 bytes is shorter than both "mem" and "disk",
    // so either word is cut short.
    const std::array<Setup, 4> setups = {{
        {"missing", [](sim::Machine&) {}},
        {"read-only", [](sim::Machine& m) { m.AddFile("/sys/power/state", kStates, false); }},
        {"open refused", [](sim::Machine& m) { m.AddFile("/sys/power/state", kStates, true).FailOpen(EPERM); }},
        {"short write", [](sim::Machine& m) { m.AddFile("/sys/power/state", kStates, true).LimitWrite(2); }},
    }};
    const std::array<std::pair<const char*, uint32_t (*)()>, 2> requests = {{
        {"hibernate", HibernateSystem},
        {"sleep", SleepSystem},
    }};
    for (const Setup& setup : setups) {
        for (const auto& [name, request] : requests) {
            SCOPED_TRACE(std::string(setup.name) + " " + name);
            // A new machine for each pair, so that a file or failure set up for one request does
            // not carry over to the next.
            sim::Machine& m = sim::Reset();
            setup.apply(m);
            EXPECT_EQ(request(), 68u);
        }
    }
}

TEST_F(PowerStateTest, SupportFollowsTheKernelsList) {
    struct Case {
        const char* states;
        uint32_t type;
        uint32_t answer;
    };
    // In the last two rows four times "freeze " takes 28 bytes. "mem" then fills bytes 28 to 30
    // and is found; one more space moves it to 29 to 31, and its last letter falls outside the 31
    // bytes searched.
    constexpr std::array<Case, 11> cases = {{
        {kStates, 1, 1},
        {kStates, 2, 0},
        {kStates, 3, 0},
        {kStates, 4, 0},
        {kStates, 5, 1},
        {kStates, 0, 1},
        {"standby\n", 1, 0},
        {"standby\n", 3, 1},
        {"", 3, 1},
        // Only the first 31 bytes are looked at.
        {"freeze freeze freeze freeze mem\n", 3, 0},
        {"freeze freeze freeze freeze  mem\n", 3, 1},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.states) + " type " + std::to_string(c.type));
        sim::Reset().AddFile("/sys/power/state", c.states);
        EXPECT_EQ(IsPwrStateSupported(c.type), c.answer);
    }
}

TEST_F(PowerStateTest, MissingFileIsUnsupportedWithAnError) {
    const auto [answer, printed] = AskForSuspend();
    EXPECT_EQ(answer, 1u);
    EXPECT_THAT(printed, HasSubstr("Not able to open the file \"/sys/power/state\"."));
}

TEST_F(PowerStateTest, UnreadableFileIsUnsupportedWithAnError) {
    // The file opens and only the read fails, which leads to a different message from the one for
    // a missing file.
    m_.AddFile("/sys/power/state", kStates).FailRead(EIO);
    const auto [answer, printed] = AskForSuspend();
    EXPECT_EQ(answer, 1u);
    EXPECT_THAT(printed, HasSubstr("Error determining possible system states.\n"));
}

TEST(RestartSystem, SyncsThenAsksForARestart) {
    sim::Machine& m = sim::Reset();
    EXPECT_EQ(RestartSystem(), 0);
    const std::vector<sim::Event>& events = m.GetRecord().Events();
    // Fatal, because the lines below index both events. The order matters: the sync has to come
    // before the restart, which may not return.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "sync");
    EXPECT_EQ(events[1].kind, "reboot");
    EXPECT_EQ(events[1].value, RB_AUTOBOOT);
    // The restart goes through the reboot call and starts no external program.
    EXPECT_EQ(m.GetRecord().Count("program"), 0u);
}

TEST(RestartSystem, ReturnsTheRefusal) {
    sim::Machine& m = sim::Reset();
    m.SetRebootResult(-1, EPERM);
    // Cleared first, so the EPERM seen below must have been set during the call and still be there
    // when RestartSystem returns.
    errno = 0;
    EXPECT_EQ(RestartSystem(), -1);
    EXPECT_EQ(errno, EPERM);
}

}  // namespace
