/*
 * Loads machine descriptions from text and checks the result mostly through the machine:: calls,
 * which take no machine argument. Those calls answer from shared state, so every test starts with
 * sim::Reset() and loads or calls only after it. Refused descriptions must surface as
 * std::runtime_error. The last test loads no description and checks how calls end up in the JSON
 * record.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "machine/machine.h"
#include "simulator/sim_machine.h"

namespace {

TEST(MachineDescription, BuildsEverySection) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({
      "description": "a healthy platform",
      "clock": {"realtime": 1000},
      "uname": {"sysname": "Linux", "release": "6.1.0", "machine": "i686"},
      "uid": 1000,
      "env": {"MAP_USER_MODE": "1"},
      "terminal": {"rows": 30, "columns": 100},
      "stdin": "n\n",
      "files": [{"path": "/sys/power/state", "content": "mem\n", "writable": true},
                {"path": "/sys/blob", "hex": "de ad be ef"},
                {"path": "/dev/locked", "content": "", "open_error": "EACCES"}],
      "programs": [{"path": "/sbin/modinfo", "exit": 1, "output": "no module\n"}],
      "memory": [{"base": "0xF0000", "size": 256, "hex": "5f534d5f", "at": "0x10"}],
      "cpuid": [{"leaf": 1, "eax": "0x906EA"}],
      "reboot_result": -1
    })");
    EXPECT_EQ(machine::Time(), 1000);
    utsname name{};
    machine::Uname(&name);
    EXPECT_STREQ(name.machine, "i686");
    EXPECT_EQ(machine::GetUid(), 1000u);
    EXPECT_STREQ(machine::GetEnv("MAP_USER_MODE"), "1");
    unsigned rows = 0, cols = 0;
    machine::TerminalSize(0, &rows, &cols);
    // 30 times 100; the loader's defaults would give 24 times 80, or 1920.
    EXPECT_EQ(rows * cols, 3000u);
    EXPECT_EQ(machine::ReadInputChar(), 'n');
    EXPECT_EQ(m.FindFile("/sys/blob")->Content(), std::string("\xde\xad\xbe\xef"));
    EXPECT_EQ(machine::Open("/dev/locked", O_RDONLY), -1);
    // Read straight after the failed Open, before another call can change errno.
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(machine::RunProgram("/sbin/modinfo", {}), 1);
    // An assertion that stops the test, since the next line indexes the result. The address is the
    // base 0xF0000 plus the offset 0x10, where the hex data begins.
    ASSERT_EQ(m.Memory(0xF0010, 4).size(), 4u);
    EXPECT_EQ(m.Memory(0xF0010, 4)[0], 0x5F);
    // The region ends at 0xF00FF, so the second byte lies outside. The answer is then empty, not
    // cut down to the one byte that exists.
    EXPECT_TRUE(m.Memory(0xF00FF, 2).empty());
    uint32_t regs[4];
    machine::Cpuid(1, 0, regs);
    EXPECT_EQ(regs[0], 0x906EAu);
    EXPECT_EQ(machine::Reboot(0), -1);
}

TEST(MachineDescription, RefusesMalformedDescriptions) {
    const char* bad[] = {
        "{",                                             // not JSON
        R"({"fiels": []})",                              // unknown section
        R"({"files": [{"content": "x"}]})",              // no path
        R"({"files": [{"path": "/a", "hex": "abc"}]})",  // odd digits
        R"({"memory": [{"base": "0xZZ", "size": 1}]})",
        R"({"uid": -1})",
    };
    for (const char* text : bad) {
        // A fresh machine for each text, because a load that fails inside a section can leave
        // earlier sections applied.
        sim::Machine& m = sim::Reset();
        EXPECT_THROW(sim::LoadDescription(m, text), std::runtime_error) << text;
    }
}

TEST(MachineDescription, WithoutStdinTheRunReadsRealInput) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, "{}");
    // Must follow the load, which switches to real input when "stdin" is absent and would undo a
    // script set before it.
    m.SetInput("x");  // scripted again, so this test never waits on the terminal
    EXPECT_EQ(machine::ReadInputChar(), 'x');
}

TEST(Record, WritesJson) {
    sim::Machine& m = sim::Reset();
    machine::RunProgram("/sbin/rmmod", std::vector<std::string>{"tovi"});
    machine::Sync();
    const auto json = nlohmann::json::parse(m.GetRecord().ToJson());
    // Stops the test on a wrong count, as indexing a const array past its end is undefined.
    ASSERT_EQ(json["events"].size(), 2u);
    EXPECT_EQ(json["events"][0]["kind"], "program");
    EXPECT_EQ(json["events"][0]["arguments"][0], "tovi");
    EXPECT_EQ(json["events"][1]["kind"], "sync");
}

}  // namespace
