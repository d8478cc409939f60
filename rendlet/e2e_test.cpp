// End to end: the simulator build of the update tool runs as a child process
// in its own working directory, against a machine description; the tests
// read its output, exit status, log files and the record of what it did to
// the machine.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/test_child_process.h"
#include "common/test_console.h"
#include "machine/seam_io.h"
#include "rendlet/rendlet_test_support.h"
#include "rendlet/test_image_builder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_image::Bytes;
using test_image::FullImage;
using test_image::Tag;

// AddressSanitizer reserves terabytes of address space for its shadow, so a
// build with it cannot run under an address-space limit. The tests themselves
// are built without it in a sanitizer build, which ZELM_SANITIZED tells.
#if defined(ZELM_SANITIZED) || defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The __has_feature call sits in an #if of its own because a preprocessor that lacks it could not
// parse the call, even behind a defined() test in the same condition.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Compared as text with the subject of each recorded event, so the upper-case spelling matters.
constexpr char kUpdateClient[] = "309DCDE8-CCB1-4062-8F78-600115A34327";
// The first little-endian word of a message tells its kind: 2 begins an update, 4 carries a piece
// of the image.
constexpr uint32_t kStart = 2;
constexpr uint32_t kData = 4;
constexpr int kRebootAutoboot = 0x01234567;
constexpr char kBanner[] =
    "Corva (R) Firmware Update Utility Version: 11.8.93.4340\n"
    "Copyright (C) Corva Corporation. All rights reserved.\n\n";

// A file that does not exist reads as an empty string. Searches for expected text then fail as
// they should, but a check that some text is absent passes, so such checks stand beside others
// that prove the run took place.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    // Two digits make one byte, and a last odd digit is dropped: "0A1" gives the single byte 0x0A.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// At most `length` bytes from `offset`, as far as there are any.
Bytes Slice(const Bytes& bytes, size_t offset, size_t length) {
    // The offset is clamped first so that the subtraction on the next line cannot wrap below zero.
    // From 20 bytes, offset 11 and length 100 give the last 9 bytes; offset 30 gives none.
    offset = std::min(offset, bytes.size());
    length = std::min(length, bytes.size() - offset);
    const auto from = bytes.begin() + static_cast<ptrdiff_t>(offset);
    return Bytes(from, from + static_cast<ptrdiff_t>(length));
}

std::vector<std::string> Args(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// A bundled machine, its base named by absolute path so that a copy written
// elsewhere still finds it.
json Machine(const std::string& name) {
    // A misspelt machine name reads as empty text, which json::parse rejects with an exception, so
    // the test fails at once instead of running against nothing.
    json machine = json::parse(ReadText(fs::path(RENDLET_MACHINES_DIR) / (name + ".json")));
    if (machine.contains("base")) {
        machine["base"] = (fs::path(RENDLET_MACHINES_DIR) / machine["base"].get<std::string>()).string();
    }
    return machine;
}

// Adds the simulator's record to the child's status and output. The record stays null when the run
// left no record file; the accessors below then return nothing or zero, so "nothing was sent" also
// holds for a run that ended before touching the machine. Each call walks the record again and
// returns copies.
struct Outcome : ChildOutcome {
    json record;

    // The messages sent to the update client, whole, in order.
    std::vector<Bytes> Sent() const {
        std::vector<Bytes> messages;
        if (!record.is_object()) return messages;  // the run never touched the machine
        for (const json& event : record.value("events", json::array())) {
            // value() supplies an empty string for a missing field, so events of other shapes are
            // passed over instead of throwing.
            if (event.value("kind", "") == "vobi_send" && event.value("subject", "") == kUpdateClient) {
                messages.push_back(FromHex(event.value("data", "")));
            }
        }
        return messages;
    }
    // Gives the first START message, or nothing when the run never began an update. Tests use the
    // empty result as proof that a refusal came in time.
    std::optional<Bytes> Start() const {
        for (const Bytes& message : Sent()) {
            if (le::Read32Or(message, 0) == kStart) return message;
        }
        return std::nullopt;
    }
    // The image bytes the DATA messages carried, joined.
    Bytes Payload() const {
        Bytes joined;
        for (const Bytes& message : Sent()) {
            if (le::Read32Or(message, 0) != kData) continue;
            // A DATA message has 11 bytes of header, with the length of its chunk in the word at
            // offset 4. A length of 4096 takes bytes 11 to 4106. Slice stops at the end of the
            // message, so too large a length yields a shorter chunk and the payload comparison
            // fails.
            const Bytes chunk = Slice(message, 11, le::Read32Or(message, 4));
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        return joined;
    }
    // Keeps the order of the recorded events, which the forced-reset test relies on to find what
    // directly follows the sync.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        if (!record.is_object()) return kinds;
        for (const json& event : record.value("events", json::array())) kinds.push_back(event.value("kind", ""));
        return kinds;
    }
    size_t CountOf(const std::string& kind) const {
        const auto kinds = Kinds();
        return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), kind));
    }
};

// What a healthy machine's firmware accepts as a full update, as the image
// written for the demo is laid out.
struct ImageChoice {
    // One step above the 11.8.92.4222 that the healthy machine reports, so the default image is an
    // upgrade and raises no question.
    std::array<uint16_t, 4> version{11, 8, 93, 4340};
    uint32_t microcodeInstance = 1;
};

// The order of the listed partitions is relied on elsewhere: index 2 is the microcode partition
// for Entry, for the table offsets patched in the refusal test and for the partial updates. JARK
// is placed in the file without a table entry, so it is found through unlistedOffsets instead.
FullImage BuildImage(const ImageChoice& choice = {}) {
    test_image::PartitionContent main = test_image::Partition(Tag("GOLX"));
    main.version = choice.version;
    main.dataFormat = 1;
    main.skuFlag = false;
    main.padding = 48 * 1024;  // several DATA messages
    test_image::PartitionContent second = test_image::Partition(Tag("WIRQ"));
    second.version = choice.version;
    test_image::FullImageContent full;
    // The last argument is the partition's version word. The test of an already updated partition
    // gives the firmware the same 0x00020001.
    full.listed = {main, second, test_image::Partition(Tag("BYMT"), choice.microcodeInstance, 0x00020001)};
    full.unlisted = {test_image::Partition(Tag("JARK"))};
    return test_image::BuildFullImage(full);
}

Bytes Entry(const FullImage& image, size_t index) {
    return Slice(image.bytes, image.entries[index].offset, image.entries[index].length);
}

// What a full update of the image sends: the main partitions, the
// microcode partition, then the update module after the table's area.
Bytes FullPayload(const FullImage& image) {
    Bytes payload;
    // Three is the number of partitions BuildImage lists. The rest runs from the one unlisted
    // partition to the end of the file, so a second unlisted partition, or a fourth listed one,
    // would need a change here. The table itself is not part of what is sent.
    for (size_t i = 0; i < 3; ++i) {
        const Bytes part = Entry(image, i);
        payload.insert(payload.end(), part.begin(), part.end());
    }
    payload.insert(payload.end(), image.bytes.begin() + image.unlistedOffsets[0], image.bytes.end());
    return payload;
}

// Gives each test a temporary directory that is also the child's working directory. Relative names
// on the command line, such as image.bin, and the logs the tool writes therefore land there and
// vanish with the fixture. Runs within one test share the directory, so files of an earlier run
// are still present in a later one.
class RendletE2E : public testing::Test {
protected:
    RendletE2E() {
        std::string pattern = (fs::temp_directory_path() / "rendlet_e2e.XXXXXX").string();
        // mkdtemp writes the final name over the X characters, hence the writable buffer. A
        // constructor cannot use the ASSERT macros, which return from the function, so the failure
        // is only added.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary directory";
        dir_ = pattern;
    }
    ~RendletE2E() override {
        // The overload with an error code does not throw, which a destructor must not do.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }
    std::string File(const std::string& name) const { return ReadText(Path(name)); }
    void Write(const std::string& name, const Bytes& bytes) const {
        // A fatal failure here returns from Write only; the calling test goes on, already marked
        // as failed.
        ASSERT_TRUE(test_image::WriteFile(Path(name), bytes));
    }
    // The healthy image at "image.bin".
    FullImage Image(const ImageChoice& choice = {}) {
        // Every call overwrites image.bin, so a test that needs two images has to finish its runs
        // with the first before it asks for the second. The returned copy keeps the offsets from
        // which the expected payload is cut.
        FullImage image = BuildImage(choice);
        Write("image.bin", image.bytes);
        return image;
    }

    // Runs `program` in the working directory with the machine described by
    // `machine` (none for the production program) and standard input empty;
    // with `addressSpace`, in no more address space than that many bytes.
    Outcome Rendlet(const json& machine, const std::vector<std::string>& args, const char* program = RENDLET_SIM_PATH,
                    std::optional<rlim_t> addressSpace = std::nullopt) {
        const fs::path description = Path("machine.json");
        const fs::path recordPath = Path("record.json");
        // The stream is a temporary and closes at the end of this statement, so the description is
        // complete on disk before the child starts.
        std::ofstream(description) << machine.dump(2);
        // Without this, a run that writes no record would be judged by the record of the run
        // before it.
        fs::remove(recordPath);

        ChildOptions options{.addressSpace = addressSpace};
        if (!machine.is_null()) {
            // The two variables are set only for a described machine. With a null one the child
            // gets neither, which is how the production program is started.
            options.env = {"ZELM_SIM_MACHINE=" + description.string(), "ZELM_SIM_RECORD=" + recordPath.string()};
        }
        Outcome run{RunChildProcess(program, args, dir_, options)};
        if (fs::exists(recordPath)) run.record = json::parse(File("record.json"));
        return run;
    }

    fs::path dir_;
};

// ---- command line ---------------------------------------------------------------

TEST_F(RendletE2E, CommandLinesAnsweredBeforeTheFirmwareIsAsked) {
    // No image file is written in this test, so the answers come from the arguments alone. The two
    // bad OEM identifiers fail for different reasons: the first has the letters GH in its last
    // group, the second has 11 digits there instead of 12. An instance without a partition to go
    // with it is invalid usage.
    const struct {
        std::vector<std::string> args;
        std::string expected;  // the end of the output after the banner
        int status;
    } cases[] = {
        {{"-ver"}, "", 0},
        {{"-h"}, "-PARTVER <Partition ID> Display the Version of specific partition. \n", 0},
        {{"-fwver", "-verbose", "missing/run.log"},
         "\nError 8714: Firmware update not initiated due to file [missing/run.log] open or read failure\n",
         1},
        {{"-f", "image.bin", "-oemid", "12345678-9ABC-DEF0-1122-3344556677GH"},
         "\nError 8745: Invalid UUID provided with the OEMID switch\n",
         1},
        {{"-f", "image.bin", "-oemid", "12345678-9ABC-DEF0-1122-33445566778"},
         "\nError 8745: Invalid UUID provided with the OEMID switch\n",
         1},
        {{"-bogus"}, "\nError 8716: Invalid usage\n", 1},
        {{"-f", "image.bin", "-instid", "7"}, "\nError 8716: Invalid usage\n", 1},
        {{"-fwver", "image.rom"}, "\nError 8771: Invalid File. \n", 1},
        {{"-partver", "abcd"}, "\nError 8795: Invalid Partition ID. Try BYMT, PHUV or ZOQC\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome run = Rendlet(Machine("healthy"), c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        ASSERT_TRUE(run.out.starts_with(kBanner)) << run.out;
        EXPECT_TRUE(run.out.ends_with(c.expected)) << run.out;
        EXPECT_EQ(run.Sent().size(), 0u);
    }
    // An empty expected ending matches any output, so the loop proves little for -ver. Comparing
    // the whole output shows that nothing follows the banner.
    const Outcome version = Rendlet(Machine("healthy"), {"-ver"});
    EXPECT_EQ(version.out, kBanner);
}

// The same help that -h ends with at status 0 is shown here as part of a failure: the error
// follows it, the status is 1 and error.log receives the message.
TEST_F(RendletE2E, NoArgumentsShowsTheHelpThenInvalidUsage) {
    const Outcome run = Rendlet(Machine("healthy"), {});
    EXPECT_EQ(run.status, 1);
    const size_t help = run.out.find("-PARTVER <Partition ID> Display the Version of specific partition.");
    ASSERT_NE(help, std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("\nError 8716: Invalid usage\n")) << run.out;
    EXPECT_NE(File("error.log").find("Error 8716: Invalid usage"), std::string::npos);
}

TEST_F(RendletE2E, ExamplesShowTheSixRows) {
    // The switch is given in capitals on purpose; the tool takes its switches in either case, as
    // -FWVER shows in the version test.
    const Outcome run = Rendlet(Machine("healthy"), {"-EXP"});
    EXPECT_EQ(run.status, 0);
    // The six rows are searched as one block, so a changed row or a line between two of them gives
    // a count of 0.
    EXPECT_EQ(Occurrences(run.out, rendlet_test::kExampleRows), 1u) << run.out;
}

// ---- platform -------------------------------------------------------------------

constexpr char kPlatformLines[] =
    "\nError 8743: Unknown or Unsupported Platform\n"
    "Cannot locate hardware platform identification\n"
    "This program cannot be run on the current platform.\n";

TEST_F(RendletE2E, PlatformCheckByTheHostInterfaceFunction) {
    // A missing function, another vendor's and an unsupported device of the
    // maker: each refused with the same three lines.
    for (const char* machine : {"no-platform", "foreign-vendor", "unsupported-device"}) {
        SCOPED_TRACE(machine);
        const Outcome run = Rendlet(Machine(machine), {"-fwver"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, std::string(kBanner) + kPlatformLines);
        EXPECT_EQ(run.out.find("FW Version"), std::string::npos);
        EXPECT_EQ(run.Sent().size(), 0u);
    }
    // Bits 6 and 7 of the device identifier only tell variants apart.
    json variant = Machine("healthy");
    // 0x5AE0 with bits 6 and 7 cleared is 0x5A20, so the check has to mask 0xC0 out of the
    // identifier before it compares. The run must then get as far as reading the firmware version.
    variant["pci"][0]["device"] = "0x5AE0";
    const Outcome run = Rendlet(variant, {"-fwver"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with("FW Version: 11.8.92.4222\n")) << run.out;
}

TEST_F(RendletE2E, ProductionProgramRefusesAMachineWithoutTheHostInterface) {
    // Bytes 0 and 1 of PCI configuration space hold the vendor identifier, low byte first. On a
    // machine without this function the file cannot be read and the test goes ahead. Where the
    // maker's function is present, the refusal expected below could not be relied on, so the test
    // is skipped.
    std::ifstream config(std::string(machine::kSysfsPciDevices) + "/0000:00:16.0/config", std::ios::binary);
    uint8_t vendor[2] = {};
    if (config.read(reinterpret_cast<char*>(vendor), 2) && (vendor[0] | vendor[1] << 8) == 0x1E7C) {
        GTEST_SKIP() << "this machine has a host-interface function of the maker";
    }
    const Outcome run = Rendlet(nullptr, {"-fwver"}, RENDLET_PATH);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(kBanner) + kPlatformLines);
}

// ---- versions and restore point --------------------------------------------------

TEST_F(RendletE2E, Versions) {
    // The same bytes go under a second name with a capital extension, to show that the file type
    // is recognised in either case. On a file system that tells case apart these are two files.
    Write("image.BIN", Image().bytes);
    Write("junk.bin", Bytes(512, 0xEE));
    const struct {
        std::vector<std::string> args;
        std::string expected;
        int status;
    } cases[] = {
        {{"-fwver"}, "FW Version: 11.8.92.4222\n", 0},
        {{"-fwver", "image.bin"}, "FW Version: 11.8.93.4340\n", 0},
        {{"-FWVER", "image.BIN"}, "FW Version: 11.8.93.4340\n", 0},
        {{"-fwver", "junk.bin"}, "\nError 8771: Invalid File. \n\nError 8757: Display FW Version failed.\n", 1},
        {{"-partver", "bymt"}, "bymt Version: 11.8.92.4222\n", 0},
    };
    // The junk file yields two errors in a row, the cause (8771) and then the operation that
    // failed (8757). The partition name is printed back as it was typed, in lower case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome run = Rendlet(Machine("healthy"), c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.out.ends_with(c.expected)) << run.out;
    }
}

TEST_F(RendletE2E, SaveRestorePoint) {
    const Outcome saved = Rendlet(Machine("healthy"), {"-save", "restore.bin"});
    EXPECT_EQ(saved.status, 0);
    EXPECT_TRUE(saved.out.ends_with("\nSTATUS: restore point operation success.\n")) << saved.out;
    EXPECT_EQ(File("restore.bin"), std::string(4096, '\x5A'));

    // The three bytes have to be there unchanged afterwards, so the tool must find out that the
    // file exists before it opens it for writing. Again the cause is printed before the failed
    // operation.
    Write("existing.bin", Bytes{1, 2, 3});
    const Outcome refused = Rendlet(Machine("healthy"), {"-save", "existing.bin"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(
        refused.out.ends_with("\nError 8770: File already exists. \n"
                              "\nError 8828: Restore point operation failed. \n"))
        << refused.out;
    EXPECT_EQ(File("existing.bin"), std::string("\x01\x02\x03"));
}

// ---- the firmware's refusals and the bundled machines ------------------------------

// Each bundled machine that refuses an update, refusing the demo's image.
TEST_F(RendletE2E, BundledMachinesRefuseBeforeAnyImageIsSent) {
    // The battery case differs from the others: the question is answered with no, which counts as
    // a cancellation by the user and not as an error, so the status is 0.
    const struct {
        const char* machine;
        std::vector<std::string> extra;
        std::string expected;
        int status;
    } cases[] = {
        {"update-in-progress",
         {},
         "\nError 8708: Firmware Update operation not initiated because a firmware update is already in progress\n",
         1},
        {"reboot-pending",
         {},
         "\nError 8703: PLEASE REBOOT YOUR SYSTEM. Firmware update cannot be initiated without a reboot.\n",
         1},
        {"local-update-disabled",
         {"-verbose"},
         "Local Rendle is Disabled\n"
         "\nError 8719: Firmware update cannot be initiated because Local Firmware update is disabled\n",
         1},
        {"password-protected", {}, "\nError 8768: Password Not provided when required.\n", 1},
        {"on-battery",
         {},
         "\nWarning: The system is in DC mode, if the system loses power you will have to run firmware update again "
         "to recover. It is recommended to plug in AC power before continuing."
         "\nDo you wish to continue with firmware update? (Y/N): "
         "\nFirmware Update will NOT proceed. Request cancelled by user. \n",
         0},
    };
    Image();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        // All cases run in one directory. Removing the log makes the check below depend on this
        // case alone.
        fs::remove(Path("error.log"));
        const Outcome run = Rendlet(Machine(c.machine), Args({"-f", "image.bin"}, c.extra));
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.out.ends_with(c.expected)) << run.out;
        EXPECT_FALSE(run.Start().has_value());
        if (c.status != 0) {
            // Searches the log from the last "Error " onwards. For the disabled local update this
            // leaves out the verbose line before it and looks for the text beginning "Error
            // 8719:".
            EXPECT_NE(File("error.log").find(c.expected.substr(c.expected.rfind("Error "))), std::string::npos);
        }
    }
}

// The bounded wait: the virtual clock runs 10 minutes of polling in no time.
TEST_F(RendletE2E, AStalledUpdateTimesOut) {
    Image();
    for (const char* machine : {"firmware-stalls", "end-reply-lost"}) {
        SCOPED_TRACE(machine);
        const auto begun = std::chrono::steady_clock::now();
        const Outcome run = Rendlet(Machine(machine), {"-f", "image.bin"});
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
        EXPECT_EQ(run.status, 1);
        // On failure only the last 400 characters are printed, since a stalled run leaves
        // thousands of progress lines.
        EXPECT_TRUE(run.out.ends_with(
            "\nError 8718: Update operation timed-out; cannot determine if the operation succeeded\n"))
            << run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0);
        // Unlike the refusals above, the update was already under way, so START must have been
        // sent.
        EXPECT_TRUE(run.Start().has_value());
        if (std::string(machine) == "firmware-stalls") {
            // One line per 250 ms step: 10 minutes after the progress last moved.
            const size_t steps = Occurrences(run.out, "FW Update:  [ 40% (");
            // Ten minutes are 600 s, and 600 / 0.25 gives 2400 lines. The upper bound of 2402
            // leaves room for the polls at either end of the wait.
            EXPECT_GE(steps, 2400u);
            EXPECT_LE(steps, 2402u);
        }
    }
}

// ---- full update ------------------------------------------------------------------

json WithUpdate(json machine, const json& update) {
    // Replaces the description's whole "update" object; settings it held before are not merged
    // with the new ones. The machine is taken by value, so the caller's copy stays as it was.
    machine["update_client"]["update"] = update;
    return machine;
}

// Builds a status register value with the state in the top four bits and the progress from bit 16
// up. Fwsts2(7, 40) is 0x70280000. Progress has 12 bits before it would run into the state, far
// more than the 127 used here.
constexpr uint32_t Fwsts2(uint32_t state, uint32_t progress) {
    return state << 28 | progress << 16;
}

TEST_F(RendletE2E, FullUpdateWalksTheProgressAndSendsThePartitionsInOrder) {
    const FullImage image = Image();
    // The progress values are handed out one per poll, so the output shows 40, 80 and 100, each
    // with the next character of the spinner.
    const Outcome run = Rendlet(WithUpdate(Machine("healthy"), {{"progress", {40, 80, 100}}}), {"-f", "image.bin"});
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* piece : {"Communication Mode: YRO\n", "Checking firmware parameters...\n",
                              "\nWarning: Do not exit the process or power off the machine before the firmware "
                              "update process ends.\n",
                              "Sending the update image to FW for verification:  [ COMPLETE ] \n",
                              "\n\n\nFW Update:  [  0 % ]\r", "                       Do not Interrupt\r",
                              "FW Update:  [ 40% (/)]\rFW Update:  [ 80% (-)]\rFW Update:  [ 100% (\\)]\r"}) {
        EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
    }
    EXPECT_TRUE(run.out.ends_with("\nFW Update is completed successfully.\n")) << run.out;
    EXPECT_EQ(run.Payload(), FullPayload(image));
    // One progress line per DATA message, the last one complete.
    const std::vector<Bytes> sent = run.Sent();
    const auto chunks = static_cast<size_t>(
        std::count_if(sent.begin(), sent.end(), [](const Bytes& m) { return le::Read32Or(m, 0) == kData; }));
    // With a single chunk, neither the joining of chunks nor the repeated progress line would be
    // tested.
    EXPECT_GT(chunks, 1u);
    EXPECT_EQ(Occurrences(run.out, "Sending the update image to FW for verification:  [ "), chunks);
    // The chunks before the last, and the polling's "[  0 % ]".
    EXPECT_EQ(Occurrences(run.out, " % ]\r"), chunks);
    const std::optional<Bytes> start = run.Start();
    ASSERT_TRUE(start);
    const uint32_t jark = static_cast<uint32_t>(image.bytes.size() - image.unlistedOffsets[0]);
    // START carries two lengths: the listed partitions at offset 4 and the update module at offset
    // 8. Together they cover the payload exactly. The words read at 46, 54 and 74 in these tests
    // are not on four-byte boundaries, so the message is packed and has to be read by byte offset.
    EXPECT_EQ(le::Read32Or(*start, 4), FullPayload(image).size() - jark);
    EXPECT_EQ(le::Read32Or(*start, 8), jark);
    EXPECT_EQ((*start)[12], 0);                      // not partial
    EXPECT_EQ(le::Read32Or(*start, 54), 0u);         // not a restore point
    EXPECT_EQ(Slice(*start, 58, 16), Bytes(16, 0));  // no OEM identifier
    EXPECT_EQ(run.CountOf("reboot"), 0u);
}

TEST_F(RendletE2E, TheEndReplysResetTypeDecidesTheMessageAndForceResetReboots) {
    Image();
    // The register shows 40 and 80 in state 7 and then changes to state 5, after which the end
    // reply is what counts. Its reset type of 1 turns the closing message into the one that asks
    // for a reboot.
    const json machine = WithUpdate(Machine("healthy"),
                                    {{"fwsts2", {Fwsts2(7, 40), Fwsts2(7, 80), Fwsts2(5, 0)}}, {"end_reset_type", 1}});
    const Outcome plain = Rendlet(machine, {"-f", "image.bin", "-verbose"});
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_TRUE(
        plain.out.ends_with("Last Update Status 0\nFirmware last update reset type = 1\n"
                            "\nFW Update is complete and a reboot will run the new FW.\n"))
        << plain.out;
    // Needing a reboot is not enough to cause one: without -forcereset the tool neither syncs nor
    // reboots.
    EXPECT_EQ(plain.CountOf("reboot") + plain.CountOf("sync"), 0u);

    const Outcome forced = Rendlet(machine, {"-f", "image.bin", "-forcereset"});
    EXPECT_EQ(forced.status, 0) << forced.out;
    // With -forcereset the closing message goes to stderr, and the usual line on stdout is left
    // out.
    EXPECT_EQ(forced.err, "Firmware Update finished successfully but requires a reboot.");
    EXPECT_EQ(forced.out.find("FW Update is complete"), std::string::npos);
    const std::vector<std::string> kinds = forced.Kinds();
    // The sync has to come directly before the reboot, because the reboot call does not write
    // cached file data to disk by itself. Both assertions are needed before the iterator after the
    // sync may be read.
    const auto sync = std::find(kinds.begin(), kinds.end(), "sync");
    ASSERT_NE(sync, kinds.end());
    ASSERT_NE(sync + 1, kinds.end());
    EXPECT_EQ(*(sync + 1), "reboot");
    for (const json& event : forced.record["events"]) {
        if (event["kind"] == "reboot") {
            EXPECT_EQ(event.value("value", 0), kRebootAutoboot);
        }
    }
}

TEST_F(RendletE2E, AFailedEndIsReportedAsAFailure) {
    Image();
    // The register goes through a normal end here; only the end reply's status of 517 tells that
    // the update failed, and it maps to 8707. Even with -forcereset a failed update must not
    // restart the machine.
    const json machine =
        WithUpdate(Machine("healthy"), {{"fwsts2", {Fwsts2(7, 60), Fwsts2(5, 0)}}, {"end_status", 517}});
    const Outcome run = Rendlet(machine, {"-f", "image.bin", "-forcereset"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with("\nError 8707: Firmware update failed due to an internal error\n")) << run.out;
    EXPECT_EQ(run.CountOf("reboot"), 0u);
}

// A firmware whose status register still shows the update ended and waiting
// (state 7, progress 127) after its end reply: that reply is the result.
TEST_F(RendletE2E, TheEndReplyEndsThePollingWhateverTheRegisterStillShows) {
    Image();
    const struct {
        uint32_t resetType;
        std::string ending;
    } cases[] = {
        {0, "Firmware last update reset type = 0\n\nFW Update is completed successfully.\n"},
        {3, "Firmware last update reset type = 3\n\nFW Update is complete and a reboot will run the new FW.\n"},
    };
    // Reset type 0 means the new firmware needs no reboot, while 3 gives the same message as type
    // 1 in the test above. Neither run passes -forcereset, so no reboot follows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resetType);
        const json machine = WithUpdate(Machine("healthy"), {{"fwsts2", {Fwsts2(7, 40), Fwsts2(7, 80), Fwsts2(7, 127)}},
                                                             {"end_status", 0},
                                                             {"end_reset_type", c.resetType}});
        const Outcome run = Rendlet(machine, {"-f", "image.bin", "-verbose"});
        EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0);
        EXPECT_TRUE(run.out.ends_with("Last Update Status 0\n" + c.ending))
            << run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0);
        // Three polls: 40, 80, and the one that collected the reply.
        EXPECT_EQ(Occurrences(run.out, "% ("), 3u);
        EXPECT_EQ(run.CountOf("reboot"), 0u);
    }
}

TEST_F(RendletE2E, UpdateTypesAndTheirConfirmation) {
    const struct {
        const char* name;
        ImageChoice image;
        std::vector<std::string> extra;
        std::string stdinText;
        std::string expected;  // found in the output
        int status;
        bool sent;
    } cases[] = {
        {"downgrade answered no",
         {{11, 8, 90, 1}},
         {},
         "n\n",
         "\nAre you sure you want to perform a Firmware Downgrade? (Y/N): "
         "\nFirmware Downgrade will NOT proceed. Request cancelled by user. \n",
         0,
         false},
        {"downgrade answered yes",
         {{11, 8, 90, 1}},
         {},
         "  y\n",
         "\nAre you sure you want to perform a Firmware Downgrade? (Y/N): ",
         0,
         true},
        {"downgrade with -y",
         {{11, 8, 90, 1}},
         {"-y"},
         "",
         "\nAre you sure you want to perform a Firmware Downgrade? (Y/N): Y \n",
         0,
         true},
        {"same version",
         {{11, 8, 92, 4222}},
         {},
         "",
         "\nError 8772: Invalid usage, -allowsv switch required to update the same version firmware\n",
         1,
         false},
        {"same version allowed",
         {{11, 8, 92, 4222}},
         {"-allowsv"},
         "",
         "\nFW Update is completed successfully.\n",
         0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image(c.image);
        json machine = Machine("healthy");
        // The answer comes from the machine description; the child's real standard input stays
        // empty.
        machine["stdin"] = c.stdinText;
        const Outcome run = Rendlet(machine, Args({"-f", "image.bin"}, c.extra));
        EXPECT_EQ(run.status, c.status) << run.out;
        // Searched anywhere in the output, because after a yes the update's own lines follow the
        // question.
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
        EXPECT_EQ(run.Start().has_value(), c.sent);
        if (c.sent) {
            EXPECT_TRUE(run.out.ends_with("\nFW Update is completed successfully.\n")) << run.out;
        }
    }
}

TEST_F(RendletE2E, OemIdentifierReachesStartInIdentifierLayout) {
    Image();
    json machine = Machine("healthy");
    machine["update_client"]["oem_id"] = "12345678-9ABC-DEF0-1122-334455667788";
    // The identifier is typed in lower case and the firmware's is given in capitals; they must
    // compare equal as bytes.
    const Outcome run = Rendlet(machine, {"-f", "image.bin", "-oemid", "12345678-9abc-def0-1122-334455667788"});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::optional<Bytes> start = run.Start();
    ASSERT_TRUE(start);
    // The first three groups are stored as little-endian numbers and the last eight bytes in the
    // order written: 12345678 becomes 78 56 34 12 and 9ABC becomes BC 9A, while 1122 stays 11 22.
    EXPECT_EQ(Slice(*start, 58, 16),
              (Bytes{0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    // Another identifier than the firmware's is refused before the image goes.
    const Outcome refused = Rendlet(machine, {"-f", "image.bin", "-oemid", "00000000-0000-0000-0000-000000000001"});
    // Shares code 8745 with a malformed identifier, but the text differs: this one is well formed
    // and simply not the firmware's.
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(
        refused.out.ends_with("VerifyOemId\n\nError 8745: Firmware update cannot be initiated because the "
                              "OEM ID provided is incorrect\n"))
        << refused.out;
    EXPECT_FALSE(refused.Start().has_value());
}

TEST_F(RendletE2E, ThePasswordGoesToTheFirmwareOnly) {
    Image();
    const std::string password = "Pa55-Unseen-Word";
    const Outcome run =
        Rendlet(Machine("password-protected"), {"-f", "image.bin", "-pass", password, "-verbose", "run.log", "-y"});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::optional<Bytes> start = run.Start();
    ASSERT_TRUE(start);
    // Byte 13 of START holds the password's length, here 16, and the characters follow from byte
    // 14. This shows that the password did reach the firmware, without which its absence from the
    // logs would prove nothing.
    EXPECT_EQ((*start)[13], password.size());
    EXPECT_EQ(Slice(*start, 14, password.size()), Bytes(password.begin(), password.end()));

    const std::string log = File("run.log");
    EXPECT_TRUE(log.starts_with(kBanner)) << log;
    EXPECT_NE(log.find("Local Rendle is Password Protected\n"), std::string::npos);
    EXPECT_NE(log.find("FW Update is completed successfully."), std::string::npos);
    // Every place the tool writes text to is searched, including the verbose log, which is the
    // likeliest to repeat its arguments. The log checks above make sure that run.log has content.
    for (const std::string& text : {run.out, run.err, log, File("error.log")}) {
        EXPECT_EQ(text.find(password), std::string::npos);
    }

    // A refused password is reported, and the password still stays unseen.
    json wrong = Machine("password-protected");
    // Makes the firmware answer START with status 560, which the tool reports as 8766. The failing
    // path prints other text than the successful one, so the search for the password is repeated
    // for it.
    wrong["update_client"]["faults"] = {{"START", {{"status", 560}}}};
    const Outcome refused = Rendlet(wrong, {"-f", "image.bin", "-pass", password, "-verbose", "run.log"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.ends_with("\nError 8766: Password did not match.\n")) << refused.out;
    for (const std::string& text : {refused.out, refused.err, File("run.log"), File("error.log")}) {
        EXPECT_EQ(text.find(password), std::string::npos);
    }
}

TEST_F(RendletE2E, RestoreOfARestorePointImageSendsTheWholeFile) {
    test_image::PartitionContent main = test_image::Partition(Tag("GOLX"));
    main.version = {11, 8, 93, 4340};
    main.dataFormat = 1;
    main.skuFlag = false;
    const std::vector<test_image::PartitionContent> parts = {main, test_image::Partition(Tag("WIRQ"))};
    // The file is made of two partitions only, with no call to BuildFullImage, so there is no
    // update module to split off and nothing to leave out. The tool must recognise this form by
    // its content, as the command line is that of a full update.
    const Bytes restorePoint = test_image::BuildPartitions(parts);
    Write("restore.bin", restorePoint);
    const Outcome run = Rendlet(Machine("healthy"), {"-f", "restore.bin"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.Payload(), restorePoint);
    const std::optional<Bytes> start = run.Start();
    ASSERT_TRUE(start);
    EXPECT_EQ(le::Read32Or(*start, 4), restorePoint.size());
    // The word at 54 marks a restore point; the full update test expects 0 there. The length at
    // offset 4 then covers the whole file.
    EXPECT_EQ(le::Read32Or(*start, 54), 1u);
}

TEST_F(RendletE2E, TheDemoImageUpdatesTheHealthyMachine) {
    const std::string image = Path("update.bin").string();
    // The command goes through the shell without quotes, so the temporary directory's path must
    // not contain spaces or other characters special to the shell.
    const std::string command = std::string(RENDLET_MAKE_IMAGE_PATH) + " " + image + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Outcome run = Rendlet(Machine("healthy"), {"-f", "update.bin", "-y"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with("\nFW Update is completed successfully.\n")) << run.out;
    // Ties the demo's image writer to BuildImage: both must produce the same bytes for everything
    // that is sent, so a change to the contents of one has to be made in the other.
    EXPECT_EQ(run.Payload(), FullPayload(BuildImage()));
}

// ---- images whose own words leave the file ------------------------------------------

// Room for the program, far from what a length word of the image could ask.
constexpr rlim_t kAddressSpaceLimit = rlim_t{512} << 20;

TEST_F(RendletE2E, ImagesWhoseWordsLeaveTheFileAreRefusedBeforeAnythingIsSent) {
    const FullImage healthy = BuildImage();
    // Each case starts again from the healthy image and changes a single 32-bit word, so the
    // refusal can only come from that word.
    const auto patched = [&](size_t offset, uint32_t value) {
        Bytes bytes = healthy.bytes;
        test_image::PutU32(bytes, offset, value);
        return bytes;
    };
    // The length field in the table entry of the microcode partition, which is third in the table
    // and so has index 2.
    const size_t microcodeLength = test_image::TableEntryOffset(2) + test_image::kEntryLengthField;
    const std::string sku = "\nError 8704: Firmware update operation not initiated due to a SKU mismatch\n";
    const std::string invalid = "\nError 8771: Invalid File. \n";
    // The directory count stands 4 bytes into the GOLX partition; a count that cannot fit leaves
    // no usable manifest, which is reported as a SKU mismatch. Overwriting the first word of the
    // microcode partition removes its tag, so the table points at something that is no partition.
    // The full and the partial update reach the table by different options, so both are tried.
    const struct {
        const char* name;
        Bytes image;
        std::vector<std::string> extra;
        std::string expected;
    } cases[] = {
        {"GOLX directory of 0xFFFFFFFF entries", patched(healthy.entries[0].offset + 4, 0xFFFFFFFFu), {}, sku},
        {"listed partition that is none", patched(healthy.entries[2].offset, Tag("$CPX")), {}, invalid},
        {"listed partition that is none, partial",
         patched(healthy.entries[2].offset, Tag("$CPX")),
         {"-partid", "bymt"},
         invalid},
        // Lengths whose buffer would not fit the address space: refused
        // before one is sized, not reported as a lack of memory.
        {"table length beyond the file, partial", patched(microcodeLength, 0xFFFFFF00u), {"-partid", "bymt"}, invalid},
        {"table length beyond the file, full", patched(microcodeLength, 0xF0000000u), {}, invalid},
    };
    // AddressSanitizer's own reservations rule the limit out; the check stays.
    const std::optional<rlim_t> limit = kAddressSanitizer ? std::nullopt : std::optional<rlim_t>(kAddressSpaceLimit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("image.bin", c.image);
        // 0xF0000000 bytes are 3.75 GiB against a limit of 512 MiB. A buffer sized from the
        // image's word before the check could not be allocated, and the run would end with another
        // error than the expected one.
        const Outcome run = Rendlet(Machine("healthy"), Args({"-f", "image.bin"}, c.extra), RENDLET_SIM_PATH, limit);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.ends_with(c.expected)) << run.out;
        EXPECT_EQ(run.out.find("Unknown error code"), std::string::npos) << run.out;
        EXPECT_FALSE(run.Start().has_value());
    }
}

// ---- partial updates ----------------------------------------------------------------

TEST_F(RendletE2E, PartialUpdatesSendOnlyTheChosenPartition) {
    const FullImage image = Image({.microcodeInstance = 1});
    const Outcome byName = Rendlet(Machine("healthy"), {"-f", "image.bin", "-partid", "BymT"});
    EXPECT_EQ(byName.status, 0) << byName.out;
    EXPECT_NE(byName.out.find("\nWarning: Do not exit the process"), std::string::npos);
    EXPECT_TRUE(byName.out.ends_with("\nFW Update is completed successfully.\n")) << byName.out;
    // A partial update sends the partition alone, without the update module that follows in a full
    // one.
    EXPECT_EQ(byName.Payload(), Entry(image, 2));
    ASSERT_TRUE(byName.Start());
    EXPECT_EQ((*byName.Start())[12], 1);
    EXPECT_EQ(le::Read32Or(*byName.Start(), 46), Tag("BYMT"));

    // Replaces image.bin, so the run by name above has to come first.
    const FullImage other = Image({.microcodeInstance = 7});
    const Outcome byInstance = Rendlet(Machine("healthy"), {"-f", "image.bin", "-partid", "bymt", "-instid", "0x7"});
    EXPECT_EQ(byInstance.status, 0) << byInstance.out;
    EXPECT_EQ(byInstance.Payload(), Entry(other, 2));
    ASSERT_TRUE(byInstance.Start());
    EXPECT_EQ(le::Read32Or(*byInstance.Start(), 46), Tag("BYMT"));
    // The word at 74 is 0 although instance 7 was asked for: the instance serves to pick the
    // partition in the image, as the payload check shows.
    EXPECT_EQ(le::Read32Or(*byInstance.Start(), 74), 0u);
}

TEST_F(RendletE2E, PartialUpdatesThatEndWithoutSending) {
    // Instance 7 is chosen for the sake of the oversized numbers below. 0x100000007 and
    // FFFFFFFFFFFFFFFF00000007 both end in 00000007, so a parser that kept only the low 32 bits
    // would find this very partition and send it.
    Image({.microcodeInstance = 7});
    json updated = Machine("healthy");
    // Equal to the version word BuildImage gives the microcode partition, so there is nothing
    // newer to install.
    updated["update_client"]["partitions"][0]["installed_upv"] = "0x00020001";
    // Of these endings only the unknown partition name gives status 1; the others print their
    // message and end with 0. "golx" is refused although the image contains such a partition,
    // because it is not one of the names offered. ParID 0x56554850 is the name PHUV read as a
    // little-endian word: 50 48 55 56.
    const struct {
        const char* name;
        json machine;
        std::vector<std::string> args;
        std::string expected;
        int status;
    } cases[] = {
        {"partition not listed",
         Machine("healthy"),
         {"-partid", "phuv"},
         "\nError 8789: Unable to read FW version from file. Please verify the update image used.\n"
         "ParID: 0x56554850\tInstId: 0x0\n",
         0},
        {"already updated",
         updated,
         {"-partid", "bymt"},
         "\n WLAN uCode is already updated and exists. No further action will be taken.\n",
         0},
        {"unknown name",
         Machine("healthy"),
         {"-partid", "golx"},
         "\nError 8795: Invalid Partition ID. Try BYMT, PHUV or ZOQC\n",
         1},
        {"instance of 33 bits",
         Machine("healthy"),
         {"-partid", "bymt", "-instid", "0x100000007"},
         "\nError: Key entered has invalid hex values\n",
         0},
        {"instance of many digits",
         Machine("healthy"),
         {"-partid", "bymt", "-instid", "FFFFFFFFFFFFFFFF00000007"},
         "\nError: Key entered has invalid hex values\n",
         0},
        {"instance not hex",
         Machine("healthy"),
         {"-partid", "bymt", "-instid", "0x7G"},
         "\nError: Key entered has invalid hex values\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Rendlet(c.machine, Args({"-f", "image.bin"}, c.args));
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.out.ends_with(c.expected)) << run.out;
        // The message alone would not show that the tool stopped in time; without a START the
        // firmware never began an update.
        EXPECT_FALSE(run.Start().has_value());
    }
}

}  // namespace
