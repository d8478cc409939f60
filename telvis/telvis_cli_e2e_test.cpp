// End to end: the simulator build of the information tool runs as a child
// process in its own working directory, against a bundled machine; the
// tests read its output (colours removed), exit status, log files and the
// record of what it did to the machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/test_child_process.h"
#include "common/test_console.h"
#include "common/test_workdir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Must follow the TELVIS_VERSION constants. PrintBanner adds only two of the four closing
// newlines; the other two belong to the rights notice.
constexpr char kBanner[] =
    "\nCorva(R) Telvis Version: 11.8.93.4340\nCopyright (C) Corva Corporation. All rights reserved.\n\n\n\n";
// What the adapter library's start-up shows on a machine without its driver.
constexpr char kDriverless[] = "Driverless mode\n";
// Serves twice: as the end of the console output and as the whole content of error.log.
constexpr char kInvalid[] = "\nError 46: Invalid command line option(s) \n";
// The help's first line; the tests count it to tell whether the help was shown, and how often.
constexpr char kHelpHead[] = "Telvis.exe [-EXP] [-H|?] [-VER] [-VUKVER] [-FEAT] [-VALUE] [-FWSTS] \n";
constexpr char kMachine[] = "healthy-corporate";
// What the corporate machine's firmware reports.
constexpr char kFwVersion[] = "11.8.93.4340 H";
// Values of the default machine. The sixth line ends in two newlines, so a blank line parts the
// registers from their decoding.
constexpr char kRegisterLines[] =
    "FW Status Register1: 0x90000255\n"
    "FW Status Register2: 0x50000000\n"
    "FW Status Register3: 0x00000030\n"
    "FW Status Register4: 0x00E00004\n"
    "FW Status Register5: 0x00000005\n"
    "FW Status Register6: 0x40000000\n\n";
constexpr char kDecodedFirstLine[] = "  CurrentState:                               Normal\n";
constexpr char kCapabilityLines[] =
    "\tCorva(R) Quorane - PRESENT/ENABLED\n"
    "\tWektara - PRESENT/ENABLED\n"
    "\tCorva(R) Zertane - PRESENT/ENABLED\n";

// A bundled machine, its base named by absolute path so that the copy in the
// working directory still finds it.
json Machine(const std::string& name) {
    // The folder is fixed when the test is built. Each call parses the file anew, so a test may
    // change the returned description without touching the bundled one or another test's.
    const fs::path folder(ZELM_TELVIS_MACHINES);
    json machine = json::parse(FileContent(folder / (name + ".json")));
    if (machine.contains("base")) machine["base"] = (folder / machine["base"].get<std::string>()).string();
    return machine;
}

struct Outcome : ChildOutcome {
    // Stays null when the run left no record file. The counts below then give 0 and Programs an
    // empty list, so a check for no events holds both without a record and with an empty one.
    json record;

    // The output after the banner and the platform layer's start-up line.
    std::string AfterStartUp() const {
        const std::string head = std::string(kBanner) + kDriverless;
        // Output without the expected start comes back whole behind a marker, so that an exact
        // comparison fails and its message shows what was really printed.
        return out.starts_with(head) ? out.substr(head.size()) : "<no start-up lines in>\n" + out;
    }
    size_t CountOf(const std::string& kind) const {
        size_t count = 0;
        if (!record.is_object()) return count;
        // The comparison adds 1 for a match and 0 otherwise; an event without a kind counts as the
        // empty string.
        for (const json& event : record.value("events", json::array())) count += event.value("kind", "") == kind;
        return count;
    }
    // The programs run, in order.
    std::vector<std::string> Programs() const {
        std::vector<std::string> programs;
        if (!record.is_object()) return programs;
        for (const json& event : record.value("events", json::array())) {
            if (event.value("kind", "") == "program") programs.push_back(event.value("subject", ""));
        }
        return programs;
    }
    size_t Events() const { return record.is_object() ? record.value("events", json::array()).size() : 0; }
};

class TelvisE2E : public testing::Test {
protected:
    fs::path Path(const std::string& name) const { return work_.Path() / name; }

    // Runs `program` in the working directory on `machine` (none for the
    // production program).
    Outcome Telvis(const json& machine, const std::vector<std::string>& args, const char* program = TELVIS_SIM_PATH) {
        const fs::path description = Path("machine.json");
        const fs::path recordPath = Path("record.json");
        std::ofstream(description) << machine.dump(2);
        // Runs of one test use the same paths. Without this, a run that writes no record would be
        // given the events of the run before it.
        fs::remove(recordPath);
        ChildOptions options;
        // A null description leaves both variables unset, though the file is still written with
        // the text "null".
        if (!machine.is_null()) {
            options.env = {"ZELM_SIM_MACHINE=" + description.string(), "ZELM_SIM_RECORD=" + recordPath.string()};
        }
        // Fills the ChildOutcome base from the finished child and leaves the record null until the
        // file is read.
        Outcome run{RunChildProcess(program, args, work_.Path(), options)};
        if (fs::exists(recordPath)) run.record = json::parse(FileContent(recordPath));
        return run;
    }
    Outcome Telvis(const std::vector<std::string>& args) { return Telvis(Machine(kMachine), args); }

    // gtest builds a new fixture for each test, so this directory object lives for one test and
    // serves all the runs in it.
    ScopedWorkDir work_{false};
};

// ---- answered by the command line alone --------------------------------------------

TEST_F(TelvisE2E, VersionIsTheBannerAlone) {
    const Outcome run = Telvis({"-VER"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner);
    // Run returns for the version before ToolInit, so the machine must see no event at all; the
    // exact match above also rules out the driverless line.
    EXPECT_EQ(run.Events(), 0u);
}

TEST_F(TelvisE2E, HelpAndExamplesEndWell) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    } cases[] = {
        {{"-h"}, {kHelpHead, "-FWSTS             Retrieve/decode ZELM Firmware status register \n"}},
        {{"/?"}, {kHelpHead, "\nNote: Name/value more than one word has to be between quotations.\n"}},
        {{"-EXP"},
         {"\n  Telvis\n", "  This usage will display Corva(R) ZELM related feature details.\n\n",
          "  Telvis -feat \"BIOS Boot State\"\n",
          "  This usage will retrieve/display \"BIOS Boot State\" feature value.\n\n",
          "  Telvis -feat \"Local Rendle\" -value \"Enabled\"\n",
          "  This usage will retrieve/compare \"Local Rendle\" feature value\n",
          "  against user supplied value \"Enabled\".\n\n"}},
        {{"-EXP", "FEAT"},
         {"  1. FEAT<name> [VERBOSE[[filename]]] [PAGE] \n",
          "  2. FEAT<name> VALUE<value> [VERBOSE[[filename]]] [PAGE] \n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome run = Telvis(c.args);
        EXPECT_EQ(run.status, 0);
        ASSERT_TRUE(run.out.starts_with(kBanner)) << run.out;
        // Exactly once: a missing text and a help shown twice both fail.
        for (const std::string& text : c.shown) EXPECT_EQ(Occurrences(run.out, text), 1u) << text << run.out;
        // The two hidden options must not be given away by any help or example text.
        EXPECT_EQ(run.out.find("INTVER"), std::string::npos);
        EXPECT_EQ(run.out.find("VORIK"), std::string::npos);
        EXPECT_EQ(run.out.find("Error"), std::string::npos);
        EXPECT_EQ(run.Events(), 0u);
    }
}

TEST_F(TelvisE2E, RefusedCommandLinesShowTheHelpAndError46) {
    // One line for each kind of refusal: an unknown option, a bare word, a repeated option, paging
    // with a command that does not take it, the hidden option where no rule allows it (twice), a
    // value without a feature, and a feature without its name.
    const std::vector<std::vector<std::string>> refused = {
        {"-bogus"},
        {"word"},
        {"-verbose", "-verbose"},
        {"-fwsts", "-page"},
        {"-feat", "x", "-value", "y", "-vorik"},
        {"-ver", "-vorik"},
        {"-value", "x"},
        {"-feat"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome run = Telvis(args);
        EXPECT_EQ(run.status, 1);
        ASSERT_TRUE(run.out.starts_with(kBanner)) << run.out;
        EXPECT_EQ(Occurrences(run.out, kHelpHead), 1u) << run.out;
        // The help comes before the error, which must be the last thing printed.
        EXPECT_TRUE(run.out.ends_with(kInvalid)) << run.out;
        EXPECT_EQ(run.Events(), 0u);
        // All eight runs use one directory, so an exact match also shows that each run replaces
        // error.log; if the runs appended, the second would leave two messages.
        EXPECT_EQ(FileContent(Path("error.log")), kInvalid);
    }
}

TEST_F(TelvisE2E, AFeatureNameTooLongIsRefusedWithoutTheHelp) {
    // 198 characters is the longest name accepted, one fewer than the 200-byte buffer holds with
    // its terminator. It gets as far as the look-up, which answers with error 89 and the name
    // uncut.
    const Outcome longest = Telvis({"-FEAT", std::string(198, 'a')});
    EXPECT_EQ(longest.status, 1);
    EXPECT_EQ(longest.AfterStartUp(), "\nError 89: " + std::string(198, 'a') + " feature was not found.\n\n");

    const Outcome tooLong = Telvis({"-FEAT", std::string(199, 'a')});
    EXPECT_EQ(tooLong.status, 1);
    // The whole output is compared, so the help that other refused lines show, or a started
    // platform layer, would fail here.
    EXPECT_EQ(tooLong.out, std::string(kBanner) + kInvalid);
}

// ---- one feature -----------------------------------------------------------------

TEST_F(TelvisE2E, FeatFindsShowsOrRefusesAFeature) {
    const std::string capabilities = "FW Capabilities: 0x20021105\n\n" + std::string(kCapabilityLines);
    // The look-up ignores case, and the answer carries the catalogue's spelling: "fw version"
    // prints "FW Version". Nothing is trimmed, so one trailing space gives error 89. Error 90 is
    // for a name that is known but has nothing to show on this machine.
    const struct {
        std::string name;
        std::string expected;  // after the start-up lines
        int status;
    } cases[] = {
        {"fw version", "FW Version: " + std::string(kFwVersion) + "\n\n", 0},
        {"FW Capabilities", capabilities, 0},
        {"HDCPPorts",
         "HDCPPorts: \n\n\nLSPCON Ports                                 B\n"
         "5K Ports                                     E\n",
         0},
        {"nosuch", "\nError 89: nosuch feature was not found.\n\n", 1},
        {"Keybox", "\nError 89: Keybox feature was not found.\n\n", 1},
        {"FW Version ", "\nError 89: FW Version  feature was not found.\n\n", 1},
        {"Corva(R) Quorane - ", "\nError 90: Corva(R) Quorane -  feature was not available.\n\n", 1},
        {"QWS Version", "\nError 90: QWS Version feature was not available.\n\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Telvis({"-FEAT", c.name});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.AfterStartUp(), c.expected);
    }
}

TEST_F(TelvisE2E, ValueComparesTheFeatureWithTheGivenText) {
    const struct {
        std::string name;
        std::string value;
        std::string expected;
        int status;
    } cases[] = {
        {"FW Version", "11.8.93.4340 h", "FW Version: Success - Value matches FW value.\n", 0},
        {"fw version", "11.8.93.4340", "\nError 91: fw version actual value is - " + std::string(kFwVersion) + ".\n",
         1},
        {"nosuch", "x", "\nError 89: nosuch feature was not found.\n\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.value);
        const Outcome run = Telvis({"-FEAT", c.name, "-VALUE", c.value});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.AfterStartUp(), c.expected);
    }
}

// ---- the other commands ---------------------------------------------------------------

TEST_F(TelvisE2E, FwstsShowsTheRegistersAndTheirDecodingWithoutAskingTheFirmware) {
    const Outcome run = Telvis({"-FWSTS"});
    EXPECT_EQ(run.status, 0);
    const std::string shown = run.AfterStartUp();
    // Only the two ends are pinned: the registers with the first decoded line, and the last
    // decoded line. The text between is not checked.
    EXPECT_TRUE(shown.starts_with(std::string(kRegisterLines) + kDecodedFirstLine)) << shown;
    EXPECT_TRUE(shown.ends_with("  FPF and ZELM Config Status:                 Match\n")) << shown;
    // ExecuteFwstsCmd goes without the platform information the other commands gather, so neither
    // an open nor a send may appear in the record.
    EXPECT_EQ(run.CountOf("vobi_send"), 0u);
    EXPECT_EQ(run.CountOf("vobi_open"), 0u);
}

TEST_F(TelvisE2E, VersionsOfTheImageToolAndTheInternalBuild) {
    const Outcome vuk = Telvis({"-VUKVER"});
    EXPECT_EQ(vuk.status, 0);
    EXPECT_EQ(vuk.AfterStartUp(), "Corva (R) VUK Version: 11.1.1000.2\n");
    // The build number is printed as a plain integer; on this machine it equals the last part of
    // the firmware version.
    const Outcome build = Telvis({"-INTVER"});
    EXPECT_EQ(build.status, 0);
    EXPECT_EQ(build.AfterStartUp(), "Corva(R) Internal Build Version: 4340\n");
}

TEST_F(TelvisE2E, VerboseShowsTheRegistersFirstAndTheHiddenLines) {
    // No arguments select the full report, the baseline against which the verbose run is compared.
    const Outcome plain = Telvis(std::vector<std::string>{});
    const Outcome verbose = Telvis({"-VERBOSE"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(verbose.status, 0);
    const std::string shown = verbose.AfterStartUp();
    EXPECT_TRUE(shown.starts_with(std::string(kRegisterLines) + kDecodedFirstLine)) << shown;
    EXPECT_EQ(plain.AfterStartUp().find("FW Status Register1"), std::string::npos);
    // Rows for absent features are left out of the plain report and appear only in verbose mode.
    EXPECT_EQ(plain.AfterStartUp().find("NOT PRESENT"), std::string::npos);
    EXPECT_NE(shown.find("NOT PRESENT\n"), std::string::npos);
    // The report, whole, follows the registers.
    EXPECT_NE(shown.find("Corva(R) Quendril code versions:\n"), std::string::npos);
    // Verbose mode alone does not bring out this row; it takes -VORIK as well, as the next run
    // shows.
    EXPECT_EQ(shown.find("Tesvaly"), std::string::npos);

    const Outcome vorik = Telvis({"-VORIK", "-VERBOSE"});
    EXPECT_EQ(vorik.status, 0);
    EXPECT_EQ(Occurrences(vorik.out, "\tCorva(R) Tesvaly - "), 1u) << vorik.out;
}

TEST_F(TelvisE2E, VerboseLogHoldsTheBannerThenWhatTheConsoleShowed) {
    const Outcome run = Telvis({"-VERBOSE", "run.log"});
    EXPECT_EQ(run.status, 0);
    const std::string shown = run.AfterStartUp();
    EXPECT_TRUE(shown.starts_with(kRegisterLines)) << shown;
    // The log lacks the driverless line, because the platform layer prints it before Run sets the
    // log file. AfterStartUp cuts off both the banner and that line, so the banner is put back for
    // the comparison.
    EXPECT_EQ(FileContent(Path("run.log")), kBanner + shown);

    // The directory does not exist and the tool does not create it. The error follows the start-up
    // lines, since the log file is set up after the platform layer starts.
    const Outcome missing = Telvis({"-VERBOSE", "missing/run.log"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.AfterStartUp(), "\nError 80: Fail to create verbose log file missing/run.log\n");
}

TEST_F(TelvisE2E, PageStopsAtEachScreenfulAndCompletesTheReport) {
    json machine = Machine(kMachine);
    machine["terminal"] = {{"rows", 24}, {"columns", 80}};
    // One key press for each prompt, with plenty to spare; the report must need no more than 64.
    machine["stdin"] = std::string(64, ' ');
    const Outcome paged = Telvis(machine, {"-PAGE"});
    const Outcome plain = Telvis(std::vector<std::string>{});
    EXPECT_EQ(paged.status, 0);
    // At least three stops show that paging goes on after the first screenful; the exact number is
    // left open, since it changes with the length of the report.
    EXPECT_GE(Occurrences(paged.out, kPagePrompt), 3u) << paged.out;
    // Without its prompt lines the paged report is the whole report.
    const std::string promptLine = std::string(kPagePrompt) + "\n";
    std::string withoutPrompts = paged.out;
    // Each prompt is removed together with its newline, and the search starts again from the front
    // until none is left.
    for (size_t at = withoutPrompts.find(promptLine); at != std::string::npos; at = withoutPrompts.find(promptLine)) {
        withoutPrompts.erase(at, promptLine.size());
    }
    // Compares everything from the banner on, so a line lost or repeated at a page break fails.
    EXPECT_EQ(withoutPrompts, plain.out);
}

// ---- the platform layer is stopped on every way out ------------------------------------

TEST_F(TelvisE2E, EveryPathAfterTheStartUpStopsThePlatformLayer) {
    // Each case leaves at a different point or through a different command: a finished report, an
    // unsupported platform, a log file that cannot be created, unreadable registers, a version
    // that cannot be had, an unknown feature, and the registers alone.
    const struct {
        std::string machine;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {kMachine, {}, 0},
        {"unsupported-chipset", {}, 1},
        {kMachine, {"-VERBOSE", "missing/run.log"}, 1},
        {"status-registers-unreadable", {"-FEAT", "FW Version"}, 1},
        {"update-client-absent", {"-VUKVER"}, 1},
        {kMachine, {"-FEAT", "nosuch", "-VALUE", "x"}, 1},
        {kMachine, {"-FWSTS"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine + " " + testing::PrintToString(c.args));
        json machine = Machine(c.machine);
        // With the driver loaded, stopping the platform layer leaves a trace in the record, the
        // run of rmmod, which a driverless machine would not give.
        machine["tovi_driver"] = {{"loaded", true}};
        const Outcome run = Telvis(machine, c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        // The driver's module goes when its last user has let it go.
        const std::vector<std::string> programs = run.Programs();
        // Exactly one: none would mean that a way out missed ToolCleanUp, and two that the layer
        // was stopped again after ToviInit had been cleared.
        EXPECT_EQ(std::count(programs.begin(), programs.end(), "/sbin/rmmod"), 1) << run.out;
    }
}

// ---- the production program -------------------------------------------------------------

TEST_F(TelvisE2E, ProductionVersionIsTheBannerAlone) {
    // The null machine sets no simulator variables. The version is answered before the platform
    // layer starts, so this run is harmless for any user, root included.
    const Outcome run = Telvis(nullptr, {"-VER"}, TELVIS_PATH);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner);
}

TEST_F(TelvisE2E, ProductionDefaultRunRefusesAUserThatIsNotRoot) {
    if (::geteuid() == 0) GTEST_SKIP() << "run as root, this would map the host's physical memory";
    const Outcome run = Telvis(nullptr, {}, TELVIS_PATH);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.starts_with(kBanner)) << run.out;
    // This line comes from the platform layer's start. Run then reports its own error 108, so the
    // search below begins here to check the order as well as the presence.
    const size_t refused = run.out.find("Insufficient security to access the TOVI APIs\n");
    ASSERT_NE(refused, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nError 108: ", refused), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("Tool needs to run with an administrator priviledge account. \n")) << run.out;
}

}  // namespace
