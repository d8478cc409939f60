// End to end, the reports: telvis-sim runs as a child process in its own
// working directory against each bundled machine. A healthy or degraded
// machine's report equals its golden output byte for byte (TELVIS_UPDATE_GOLDEN=1
// rewrites the goldens), and each healthy family's pinned rows are checked on
// the run itself, so that a wrong golden cannot be regenerated into a pass.
// A failing machine ends with its error lines and exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_child_process.h"
#include "common/test_workdir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kMachines = ZELM_TELVIS_MACHINES;
constexpr std::string_view kDriverless = "Driverless mode\n";

// A bundled machine, its base named by absolute path so that the copy the
// run reads from its own folder still finds it.
json Machine(const std::string& name) {
    json machine = json::parse(FileContent(kMachines / (name + ".json")));
    if (machine.contains("base")) machine["base"] = (kMachines / machine["base"].get<std::string>()).string();
    return machine;
}

// The report row of a name and its value: the name in 45 columns.
std::string Row(const std::string& name, const std::string& value) {
    std::string line = name;
    if (line.size() < 45) line.resize(45, ' ');
    return line + value + "\n";
}

// A capability line.
std::string Capability(const std::string& name, const std::string& value) {
    return "\t" + name + value + "\n";
}

// A fuse line: the name without its "FPF", the fuse value in 15 columns, ten
// blanks, then the firmware-configuration value.
std::string FusePair(const std::string& name, const std::string& fuse, const std::string& configured) {
    std::string value = fuse;
    if (value.size() < 15) value.resize(15, ' ');
    std::string line = name;
    line.resize(45, ' ');
    return line + value + std::string(10, ' ') + configured + "\n";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
    const auto lines = Lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool AnyLineStarts(const std::string& text, const std::string& start) {
    const auto lines = Lines(text);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}

bool SentToFirmware(const json& record) {
    if (!record.is_object()) return false;
    for (const json& event : record.value("events", json::array())) {
        if (event.value("kind", "") == "vobi_send") return true;
    }
    return false;
}

struct TelvisRun {
    int status = -1;
    std::string out;  // colours removed
    std::string err;
    json record;
    std::string errorLog;
};

class TelvisReports : public testing::Test {
protected:
    // One run in a working directory of its own, so that each run's error
    // log is its own.
    static TelvisRun Telvis(const json& machine, const std::vector<std::string>& args = {}) {
        const ScopedWorkDir dir(false);
        const fs::path description = dir.Path() / "machine.json";
        const fs::path record = dir.Path() / "record.json";
        std::ofstream(description) << machine.dump(2);
        const ChildOutcome child = RunChildProcess(
            TELVIS_SIM_PATH, args, dir.Path(),
            {.env = {"ZELM_SIM_MACHINE=" + description.string(), "ZELM_SIM_RECORD=" + record.string()}});
        TelvisRun run{.status = child.status, .out = child.out, .err = child.err};
        const std::string recorded = FileContent(record);
        if (!recorded.empty()) run.record = json::parse(recorded);
        run.errorLog = FileContent(dir.Path() / "error.log");
        return run;
    }

    // Compares `actual` with the golden file, or rewrites it when asked to.
    static void ExpectGolden(const std::string& file, const std::string& actual) {
        const fs::path path = kMachines / file;
        const char* update = std::getenv("TELVIS_UPDATE_GOLDEN");
        if (update != nullptr && std::string_view(update) == "1") {
            std::ofstream(path, std::ios::binary) << actual;
            return;
        }
        ASSERT_TRUE(fs::exists(path)) << path << " is missing: run with TELVIS_UPDATE_GOLDEN=1";
        EXPECT_EQ(FileContent(path), actual) << file;
    }
};

TEST_F(TelvisReports, EachHealthyAndDegradedMachineGivesItsGoldenReport) {
    for (const char* name :
         {"healthy-corporate", "healthy-consumer", "healthy-workstation", "healthy-one-socket-workstation",
          "healthy-high-end-desktop", "descriptor-invalid", "kernel-client-absent"}) {
        SCOPED_TRACE(name);
        const auto run = Telvis(Machine(name));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        ExpectGolden(std::string(name) + ".report.txt", run.out);
    }
}

TEST_F(TelvisReports, TheVerboseReportOfTheCorporateMachine) {
    const auto run = Telvis(Machine("healthy-corporate"), {"-VERBOSE"});
    EXPECT_EQ(run.status, 0);
    ExpectGolden("healthy-corporate.verbose.txt", run.out);
}

// What each family's description pins, checked on the run: a row present
// with its value, or a row the family leaves out.
TEST_F(TelvisReports, EachHealthyFamilyShowsTheRowsItsDescriptionPins) {
    const std::string ipv6 = "fe80::1\t2001:db8::7\t";
    struct Family {
        const char* machine;
        std::vector<std::string> rows;
        std::vector<std::string> leftOut;  // no line starts so
        std::vector<std::string> unknown;  // the only rows reading "Unknown" or "Not set"
    };
    const Family families[] = {
        {"healthy-corporate",
         {Row("FW Version", "11.8.93.4340 H"), Row("FW Capabilities", "0x20021105"),
          Capability("Corva(R) Quorane - ", "PRESENT/ENABLED"), Capability("Wektara - ", "PRESENT/ENABLED"),
          Capability("Corva(R) Zertane - ", "PRESENT/ENABLED"), FusePair("XBN ", "Enabled", "Enabled"),
          Row("SPI Flash ID 1", "EF4018"), Row("SPI Flash ID 2", "C22016"), Row("VQT Version", "21"),
          Row("IPv6 Address", ipv6), Row("Wireless IPv6 Address", "fe80::2\t"), Row("Wireless Hardware ID", "0x3164"),
          Row("Provisioning Mode", "PKI")},
         {"Corva(R) ZELM code versions:", "NFC FW Version", "Touch - ", "XBN Override Enforcement"},
         {}},
        {"healthy-consumer",
         {Row("FW Version", "11.8.93.4340 H"), Row("FW Capabilities", "0x80000110"),
          Capability("Corva(R) NFC Capabilities - ", "PRESENT/ENABLED"),
          Capability("Corva(R) Tiravel - ", "PRESENT/ENABLED"), FusePair("Force Orbisk ACM ", "Disabled", "Enabled"),
          Row("SPI Flash ID 1", "EF4018"), Row("SPI Flash ID 2", "Unknown"), Row("VQT Version", "12"),
          Row("NFC FW Version", "1.2A.3"), Row("Touch - SPI I/O Mode", "Dual")},
         {"Corva(R) Quendril code versions:", "Link Status", "IPv6 Address", "Corva(R) BRX State",
          "Wireless Micro-code", "\tCorva(R) Quorane - "},
         {Row("SPI Flash ID 2", "Unknown")}},
        {"healthy-workstation",
         {Row("FW Version", "11.8.93.4340 H"), Row("FW Capabilities", "0x00020106"),
          Capability("Corva(R) Calvine - ", "PRESENT/ENABLED"), Row("Corva(R) Calvine State", "Enabled"),
          FusePair("Measured Boot ", "Enabled", "Disabled"), Row("SPI Flash ID 1", "EF4018"),
          Row("SPI Flash ID 2", "C22016"), Row("VQT Version", "16"), Row("IPv6 Address", ipv6),
          Row("MAC Address", "00-11-22-33-44-55")},
         {"Wireless MAC Address", "Wireless IPv6 Address", "HoZ Encryption Key", "\tCorva(R) Quorane - "},
         {}},
        {"healthy-one-socket-workstation",
         {Row("FW Version", "11.8.93.4340 H"), Row("FW Capabilities", "0x20021105"),
          Capability("Corva(R) Quorane - ", "PRESENT/ENABLED"), Capability("Corva(R) Zertane - ", "PRESENT/ENABLED"),
          FusePair("XBN Override Enforcement ", "Enabled", "Enabled"), Row("SPI Flash ID 1", "EF4018"),
          Row("SPI Flash ID 2", "C22016"), Row("VQT Version", "17"), Row("IPv6 Address", ipv6)},
         {"\tWektara - ", "Wireless IPv6 Address", "Wireless Micro-code", "HoZ Encryption Key"},
         {}},
        {"healthy-high-end-desktop",
         {Row("FW Version", "11.8.93.4340 H"), Row("FW Capabilities", "0x0000010C"),
          Capability("Corva(R) Brenlow - ", "PRESENT/ENABLED"),
          FusePair("Protect BIOS Environment ", "Disabled", "Enabled"), Row("SPI Flash ID 1", "EF4018"),
          Row("SPI Flash ID 2", "C22016"), Row("VQT Version", "15")},
         {"Wireless Hardware Version", "Link Status", "IPv6 Address", "\tWektara - ", "HoZ Encryption Key",
          "Wireless Micro-code"},
         {}},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.machine);
        const auto run = Telvis(Machine(family.machine));
        EXPECT_EQ(run.status, 0);
        for (const std::string& row : family.rows) EXPECT_TRUE(HasLine(run.out, row)) << row;
        for (const std::string& start : family.leftOut) EXPECT_FALSE(AnyLineStarts(run.out, start)) << start;
        std::vector<std::string> unknown;
        for (const std::string& line : Lines(run.out)) {
            if (line.find("Unknown") != std::string::npos || line.find("Not set") != std::string::npos) {
                unknown.push_back(line);
            }
        }
        EXPECT_EQ(unknown, family.unknown);
    }
}

TEST_F(TelvisReports, FailingMachinesEndWithTheirErrorLines) {
    const std::string updateClient =
        "\nError 86: Communication error between application and Corva(R) ZELM module (FWU client)\n";
    const std::string management =
        "\nError 76: Communication error between application and Corva(R) ZELM module (BRX client)\n";
    struct Case {
        const char* machine;
        std::string end;  // the run's last lines
        bool firmwareSilent;
    };
    const Case cases[] = {
        {"unsupported-chipset", "\nError 82: Unknown or unsupported hardware platform \n", true},
        {"not-root",
         "Insufficient security to access the TOVI APIs\n"
         "\nError 108: Fail to load driver (PCI access for Windows).\n"
         "Tool needs to run with an administrator priviledge account. \n",
         true},
        {"status-registers-unreadable", "\nError 79: Fail to read FW Status Register value \n", true},
        {"update-client-absent",
         updateClient + "\nError 81: Internal error (Could not determine FW features information) \n", false},
        {"management-client-absent", management + "\nError 107: Failed to create dependency list for features \n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        const auto run = Telvis(Machine(c.machine));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.ends_with(c.end)) << run.out;
        if (c.firmwareSilent) {
            EXPECT_FALSE(SentToFirmware(run.record));
        }
        // The error log holds what the console showed from the first error
        // line on (the library's refusal is a plain line, not one of them).
        const size_t first = run.out.find("\nError ");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(run.errorLog, run.out.substr(first));
    }
    // Every error line before the last names the management client.
    const auto run = Telvis(Machine("management-client-absent"));
    const auto lines = Lines(run.out);
    const auto errors =
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Error "); });
    const auto managementErrors = std::count(lines.begin(), lines.end(), management.substr(1));
    EXPECT_GT(managementErrors, 0);
    EXPECT_EQ(managementErrors, errors - 1);
}

TEST_F(TelvisReports, WithoutTheKernelClientTheVersionCommandsFail) {
    struct Case {
        const char* option;
        std::string end;
    };
    const Case cases[] = {
        {"-VUKVER", "\nError 114: Failed to retrieve Corva (R) VUK version \n"},
        {"-INTVER", "\nError 559: Failed to retrieve Corva (R) Internal Build Version \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const auto run = Telvis(Machine("kernel-client-absent"), {c.option});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.ends_with(c.end)) << run.out;
    }
}

// With the adapter library's driver loaded, the start-up does not fall back
// to driverless mode; the report is otherwise the same.
TEST_F(TelvisReports, WithTheDriverLoadedTheReportLosesOnlyTheDriverlessLine) {
    json machine = Machine("healthy-corporate");
    machine["tovi_driver"] = {{"loaded", true}};
    const auto run = Telvis(machine);
    EXPECT_EQ(run.status, 0);
    std::string expected = FileContent(kMachines / "healthy-corporate.report.txt");
    const size_t at = expected.find(kDriverless);
    ASSERT_NE(at, std::string::npos);
    expected.erase(at, kDriverless.size());
    EXPECT_EQ(run.out, expected);
}

}  // namespace
