// Machine description files: a JSON object whose sections build the
// simulated machine of an end-to-end run. The machine's own sections are
// here; each device model registers its own beside it. docs/simulator.md
// lists them.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "simulator/description_base.h"
#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/sim_machine.h"

namespace sim {

namespace description {

namespace {

constexpr char kCoreDoc[] = "docs/simulator.md";

// The table is used twice: LoadClock hands it to OnlyKeys, and kClockObjects hands it to the
// section's registrar. A new key therefore goes into this list as well as into the loader, and the
// same holds for the tables below.
constexpr std::string_view kClockKeyList[] = {"realtime"};
constexpr ObjectKeys kClockKeys{"clock", kClockKeyList};

constexpr std::string_view kUnameKeyList[] = {"sysname", "release", "machine"};
constexpr ObjectKeys kUnameKeys{"uname", kUnameKeyList};

constexpr std::string_view kTerminalKeyList[] = {"rows", "columns"};
constexpr ObjectKeys kTerminalKeys{"terminal", kTerminalKeyList};

constexpr std::string_view kFileKeyList[] = {"path",       "content",    "hex",        "writable",
                                             "open_error", "read_error", "write_limit"};
constexpr ObjectKeys kFileKeys{"files[]", kFileKeyList};

constexpr std::string_view kProgramKeyList[] = {"path", "exit", "output", "missing"};
constexpr ObjectKeys kProgramKeys{"programs[]", kProgramKeyList};

constexpr std::string_view kMemoryKeyList[] = {"base", "size", "fill", "hex", "at"};
constexpr ObjectKeys kMemoryKeys{"memory[]", kMemoryKeyList};

constexpr std::string_view kCpuidKeyList[] = {"leaf", "subleaf", "eax", "ebx", "ecx", "edx"};
constexpr ObjectKeys kCpuidKeys{"cpuid[]", kCpuidKeyList};

// An empty object is accepted and leaves the clock as it was, since only a present "realtime" sets
// it.
void LoadClock(Context& context, const json& clock) {
    OnlyKeys(clock, kClockKeys, "clock");
    if (clock.contains("realtime")) {
        context.machine.Clock().SetRealtimeSeconds(SignedNumber(clock["realtime"], "clock"));
    }
}

void LoadUname(Context& context, const json& uname) {
    OnlyKeys(uname, kUnameKeys, "uname");
    // Each name falls back on its own: {"machine": "i686"} gives Linux, 6.1.0-sim and i686. These
    // defaults apply only when the section is present; without it this loader does not run.
    context.machine.SetUname(uname.value("sysname", "Linux"), uname.value("release", "6.1.0-sim"),
                             uname.value("machine", "x86_64"));
}

void LoadUid(Context& context, const json& uid) {
    // Read with Number and not SignedNumber, so -1 is refused instead of wrapping to the highest
    // uid.
    context.machine.SetUid(static_cast<uid_t>(Number(uid, "uid")));
}

void LoadEnv(Context& context, const json& env) {
    // The check is needed because items() also walks arrays, with the index as the name: ["a"]
    // would set a variable called "0".
    if (!env.is_object()) Malformed("env", "expected an object");
    for (const auto& [name, value] : env.items()) context.machine.SetEnv(name, value.get<std::string>());
}

void LoadTerminal(Context& context, const json& terminal) {
    // Null takes the terminal away, while an empty object gives one of 24 rows by 80 columns. The
    // test must come before OnlyKeys and value(), which work on an object.
    if (terminal.is_null()) {
        context.machine.RemoveTerminal();
        return;
    }
    OnlyKeys(terminal, kTerminalKeys, "terminal");
    context.machine.SetTerminalSize(static_cast<unsigned>(Number(terminal.value("rows", json(24)), "terminal")),
                                    static_cast<unsigned>(Number(terminal.value("columns", json(80)), "terminal")));
}

void LoadStdin(Context& context, const json& input) {
    context.machine.SetInput(input.get<std::string>());
}

// Without a script the run reads the real standard input.
void RealStdin(Context& context) {
    context.machine.UseRealInput();
}

void LoadFiles(Context& context, const json& files) {
    ForEachEntry(files, "files", [&](const json& file, const std::string& where, size_t) {
        OnlyKeys(file, kFileKeys, where);
        // contains() has to come first: on a const object, operator[] with a missing key is
        // undefined behaviour. Once this line has passed, the path can be used as a string below.
        if (!file.contains("path") || !file["path"].is_string()) Malformed(where, "needs a \"path\"");
        std::string content;
        if (file.contains("content")) content = file["content"].get<std::string>();
        // Runs after "content", so when both keys are given the bytes of "hex" replace the text.
        // With neither key the file is still added, with nothing in it.
        if (file.contains("hex")) {
            const auto bytes = HexBytes(file["hex"].get<std::string>(), where);
            content.assign(bytes.begin(), bytes.end());
        }
        // The file must exist before its failures can be set, as they go on the node that AddFile
        // returns. "writable" is false unless the entry says otherwise.
        FileNode& node = context.machine.AddFile(file["path"], content, file.value("writable", false));
        if (file.contains("open_error")) node.FailOpen(ErrnoValue(file["open_error"], where));
        if (file.contains("read_error")) node.FailRead(ErrnoValue(file["read_error"], where));
        if (file.contains("write_limit")) node.LimitWrite(Number(file["write_limit"], where));
    });
}

void LoadPrograms(Context& context, const json& programs) {
    ForEachEntry(programs, "programs", [&](const json& program, const std::string& where, size_t) {
        OnlyKeys(program, kProgramKeys, where);
        if (!program.contains("path") || !program["path"].is_string()) Malformed(where, "needs a \"path\"");
        // A missing program ends the entry here, so "exit" and "output" have no effect beside it,
        // though OnlyKeys has already looked at their names.
        if (program.value("missing", false)) {
            context.machine.RemoveProgram(program["path"]);
            return;
        }
        context.machine.SetProgramResult(program["path"],
                                         static_cast<int>(SignedNumber(program.value("exit", json(0)), where)),
                                         program.value("output", std::string()));
    });
}

// A region is built in two layers: "size" and "fill" make the background, then "hex" is laid over
// it from offset "at". With size 256, four bytes of hex and at 0x10, bytes 0x10 to 0x13 are
// overwritten and the other 252 keep the fill.
void LoadMemory(Context& context, const json& memory) {
    ForEachEntry(memory, "memory", [&](const json& region, const std::string& where, size_t) {
        OnlyKeys(region, kMemoryKeys, where);
        if (!region.contains("base")) Malformed(where, "needs a \"base\"");
        std::vector<uint8_t> bytes;
        // "fill" is read only together with "size"; in an entry with "hex" alone it has no effect.
        if (region.contains("size")) {
            bytes.assign(Number(region["size"], where),
                         static_cast<uint8_t>(Number(region.value("fill", json(0)), where)));
        }
        if (region.contains("hex")) {
            const auto data = HexBytes(region["hex"].get<std::string>(), where);
            const uint64_t at = region.contains("at") ? Number(region["at"], where) : 0;
            // Grows the region when the data reaches past its end, and never shrinks it. Without
            // "size", four bytes at 0x10 give 20 bytes, of which the first 16 are zero. The added
            // bytes are zero even if "fill" is set. The copy below relies on this room.
            if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), 0);
            std::copy(data.begin(), data.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
        }
        // Also catches an explicit size of 0 with no data, so an empty region never reaches
        // AddMemory.
        if (bytes.empty()) Malformed(where, "needs a \"size\" or \"hex\"");
        context.machine.AddMemory(Number(region["base"], where), std::move(bytes));
    });
}

void LoadCpuid(Context& context, const json& leaves) {
    ForEachEntry(leaves, "cpuid", [&](const json& leaf, const std::string& where, size_t) {
        OnlyKeys(leaf, kCpuidKeys, where);
        // A register left out reads as zero: {"leaf": 1, "eax": "0x906EA"} answers leaf 1, subleaf
        // 0 with 0x906EA, 0, 0, 0.
        auto reg = [&](const char* name) { return static_cast<uint32_t>(Number(leaf.value(name, json(0)), where)); };
        context.machine.SetCpuid(static_cast<uint32_t>(Number(leaf.value("leaf", json(0)), where)),
                                 static_cast<uint32_t>(Number(leaf.value("subleaf", json(0)), where)),
                                 {reg("eax"), reg("ebx"), reg("ecx"), reg("edx")});
    });
}

// Read by the checks of the bundled descriptions, not by the machine: it
// must still be a number.
void LoadChipsetType(Context&, const json& type) {
    SignedNumber(type, "chipset_type");
}

// A non-zero answer is a refusal with EPERM.
void LoadRebootResult(Context& context, const json& result) {
    context.machine.SetRebootResult(static_cast<int>(SignedNumber(result, "reboot_result")), EPERM);
}

// The registrations below take a list of key tables, hence these arrays of one. Keep each in step
// with the table its loader passes to OnlyKeys.
constexpr const ObjectKeys* kClockObjects[] = {&kClockKeys};
constexpr const ObjectKeys* kUnameObjects[] = {&kUnameKeys};
constexpr const ObjectKeys* kTerminalObjects[] = {&kTerminalKeys};
constexpr const ObjectKeys* kFileObjects[] = {&kFileKeys};
constexpr const ObjectKeys* kProgramObjects[] = {&kProgramKeys};
constexpr const ObjectKeys* kMemoryObjects[] = {&kMemoryKeys};
constexpr const ObjectKeys* kCpuidObjects[] = {&kCpuidKeys};

// The machine's own state first; the device models' sections come from 200 on.
const SectionRegistrar kCoreSections[] = {
    SectionRegistrar({.key = "description", .order = 0, .doc = kCoreDoc}),
    SectionRegistrar({.key = "chipset_type", .order = 1, .load = LoadChipsetType, .doc = kCoreDoc}),
    SectionRegistrar({.key = "clock", .order = 10, .load = LoadClock, .doc = kCoreDoc, .objects = kClockObjects}),
    SectionRegistrar({.key = "uname", .order = 20, .load = LoadUname, .doc = kCoreDoc, .objects = kUnameObjects}),
    SectionRegistrar({.key = "uid", .order = 30, .load = LoadUid, .doc = kCoreDoc}),
    SectionRegistrar({.key = "env", .order = 40, .load = LoadEnv, .doc = kCoreDoc}),
    SectionRegistrar(
        {.key = "terminal", .order = 50, .load = LoadTerminal, .doc = kCoreDoc, .objects = kTerminalObjects}),
    SectionRegistrar({.key = "stdin", .order = 60, .load = LoadStdin, .absent = RealStdin, .doc = kCoreDoc}),
    SectionRegistrar({.key = "files", .order = 70, .load = LoadFiles, .doc = kCoreDoc, .objects = kFileObjects}),
    SectionRegistrar(
        {.key = "programs", .order = 80, .load = LoadPrograms, .doc = kCoreDoc, .objects = kProgramObjects}),
    SectionRegistrar({.key = "memory", .order = 90, .load = LoadMemory, .doc = kCoreDoc, .objects = kMemoryObjects}),
    SectionRegistrar({.key = "cpuid", .order = 100, .load = LoadCpuid, .doc = kCoreDoc, .objects = kCpuidObjects}),
    SectionRegistrar({.key = "reboot_result", .order = 900, .load = LoadRebootResult, .doc = kCoreDoc}),
};

// Works in two passes: all top-level keys are checked before any section is loaded, so an unknown
// key leaves the machine untouched. A bad value inside a section is found only in the second pass,
// when the sections before it have already been applied.
void Load(Machine& machine, const json& root) {
    const std::vector<Section> sections = Sections();
    try {
        if (!root.is_object()) Malformed("top level", "expected an object");
        for (const auto& item : root.items()) {
            // A plain name: clang 14 cannot capture a structured binding in a lambda.
            const std::string& key = item.key();
            if (std::none_of(sections.begin(), sections.end(), [&](const Section& s) { return s.key == key; })) {
                Malformed("top level", "unknown key \"" + key + "\"");
            }
        }
        // One context serves the whole pass, so every loader works on the same machine.
        Context context(machine);
        // Walks the registered sections and not the keys of the document, so the order in which a
        // description writes its keys does not matter.
        for (const Section& section : sections) {
            const auto found = root.find(std::string(section.key));
            if (found != root.end()) {
                // A section may have no loader: "description" is accepted as a key and its value
                // is ignored, whatever its type.
                if (section.load != nullptr) section.load(context, *found);
            } else if (section.absent != nullptr) {
                // Runs only when the key is not there at all. A null value counts as present and
                // goes to the loader, so "stdin": null is refused as not being a string and does
                // not select real input.
                section.absent(context);
            }
        }
    } catch (const json::exception& error) {
        // The loaders leave type errors to get() and value(), which throw the library's own
        // exceptions. They are turned into Malformed here, so a loader needs no check of its own
        // for, say, a number given as "content".
        Malformed("value", error.what());
    }
}

}  // namespace

}  // namespace description

// The text is resolved completely before Load gets the machine, so input that is not JSON changes
// nothing. Bare text has no path of its own, and the current directory is passed in its place.
void LoadDescription(Machine& machine, std::string_view text) {
    description::Load(machine, description::Resolve(text, std::filesystem::current_path()));
}

void LoadDescriptionFile(Machine& machine, const std::string& path) {
    description::Load(machine, description::ResolveFile(path));
}

}  // namespace sim
