// Base descriptions: the merge rule, chains of bases and their errors, and
// the bundled machines written as differences from the healthy one.
#include "simulator/description_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/test_workdir.h"
#include "machine/machine.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sim_test::Bytes;
using sim_test::Connection;
using sim_test::U32s;

// Both sides are compared as parsed JSON, so spacing and key order do not count. In the nested row
// only "z" goes from 2 to 5, while its sibling "w" and the outer "x" stay, which shows that the
// merge goes down more than one level.
TEST(DescriptionMerge, ObjectsMergeByKeyEverythingElseReplaces) {
    const struct {
        const char* base;
        const char* difference;
        const char* merged;
    } cases[] = {
        {R"({"a": 1, "b": 2})", R"({"b": 3, "c": 4})", R"({"a": 1, "b": 3, "c": 4})"},
        {R"({"s": {"x": 1, "y": {"z": 2, "w": 3}}})", R"({"s": {"y": {"z": 5}}})",
         R"({"s": {"x": 1, "y": {"z": 5, "w": 3}}})"},
        // A list is replaced whole, never merged by position.
        {R"({"l": [{"a": 1, "b": 2}, 3]})", R"({"l": [{"a": 9}]})", R"({"l": [{"a": 9}]})"},
        // Null is a value like any other (a description's "no terminal", "no end reply").
        {R"({"t": {"rows": 24}, "u": {"d": 5}})", R"({"t": null, "u": {"d": null}})",
         R"({"t": null, "u": {"d": null}})"},
        {R"({"v": 1})", R"({"v": {"w": 2}})", R"({"v": {"w": 2}})"},
        {R"({"v": {"w": 2}})", R"({"v": "text"})", R"({"v": "text"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::description::Merge(json::parse(c.base), json::parse(c.difference)), json::parse(c.merged))
            << c.base << " + " << c.difference;
    }
}

// A fresh working folder for description files, removed afterwards.
class DescriptionFiles : public testing::Test {
protected:
    // `name` may hold folders, which are created as needed, so "machines/variants/middle.json"
    // works in an empty folder.
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test reads it.
        std::ofstream(path) << text;
        return path;
    }
    json Resolve(const std::string& name) { return sim::description::ResolveFile(dir_ / name); }
    // Gives the message of the failure, or "loaded" when there was none, a text that none of the
    // expected messages is part of. Only runtime_error is caught; an exception of another kind
    // fails the test.
    std::string ErrorOf(const std::string& name) {
        try {
            Resolve(name);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "loaded";
    }

    ScopedWorkDir work_;
    // Initialised from work_, so it has to stay declared after it.
    const fs::path dir_ = work_.Path();
};

// Three files in three folders, each naming its base relative to its own place: top.json leads to
// machines/variants/middle.json, whose "../full.json" is machines/full.json.
TEST_F(DescriptionFiles, ChainsOfBasesResolveFromEachFilesFolder) {
    Write("machines/full.json", R"({"uid": 5, "env": {"A": "1", "B": "2"}, "pci": [{"address": "0000:00:16.0"}],
                                    "programs": [{"path": "/x"}, {"path": "/y"}], "files": [{"path": "/f~g/h"}]})");
    Write("machines/variants/middle.json", R"({"base": "../full.json", "env": {"B": "3"}, "remove": ["/programs/0"]})");
    Write("top.json", R"({"base": "machines/variants/middle.json", "uid": 7, "remove": ["/pci", "/env/A"]})");
    // The middle file drops program "/x" and sets B to "3"; the top one then drops "pci" and A,
    // which it only has through the middle file, and sets uid to 7. The "~" in "/f~g/h" is part of
    // a value, not of a pointer, so it needs no escape.
    EXPECT_EQ(Resolve("top.json"), json::parse(R"({"uid": 7, "env": {"B": "3"}, "programs": [{"path": "/y"}],
                                                   "files": [{"path": "/f~g/h"}]})"));
    // A pointer's "/" and "~" inside a key are written "~1" and "~0".
    Write("keys.json", R"({"env": {"a/b": "1", "c~d": "2", "e": "3"}})");
    Write("removes.json", R"({"base": "keys.json", "remove": ["/env/a~1b", "/env/c~0d"]})");
    EXPECT_EQ(Resolve("removes.json"), json::parse(R"({"env": {"e": "3"}})"));

    // A description given as text finds a relative base in the working folder.
    sim::Machine& m = sim::Reset();
    EXPECT_NO_THROW(sim::LoadDescription(m, R"({"base": "machines/full.json", "remove": ["/pci"]})"));
    EXPECT_EQ(machine::GetUid(), 5u);
    // The uid of 5 shows that the base was loaded, and the absent config file that "/pci" was
    // taken out before the sections were.
    EXPECT_EQ(m.FindFile("/sys/bus/pci/devices/0000:00:16.0/config"), nullptr);
}

// The files can be written in any order, because a base is looked up only when a description is
// resolved.
TEST_F(DescriptionFiles, BrokenChainsAreClearErrors) {
    Write("a.json", R"({"base": "b.json"})");
    // Spelled "./a.json" on purpose: the cycle is found only if paths are compared in canonical
    // form.
    Write("b.json", R"({"base": "./a.json", "uid": 1})");
    Write("self.json", R"({"base": "self.json"})");
    Write("missing.json", R"({"base": "nowhere.json"})");
    Write("no-base.json", R"({"remove": ["/uid"]})");
    Write("absent.json", R"({"base": "plain.json", "remove": ["/env"]})");
    Write("bad-pointer.json", R"({"base": "plain.json", "remove": ["uid"]})");
    Write("not-a-list.json", R"({"base": "plain.json", "remove": "/uid"})");
    Write("number.json", R"({"base": 7})");
    Write("broken-base.json", R"({"base": "broken.json"})");
    Write("list-base.json", R"({"base": "list.json"})");
    Write("plain.json", R"({"uid": 1})");
    Write("broken.json", R"({"uid": )");
    Write("list.json", R"([1])");
    // Each message is a part of the full error text. "missing.json" exists but its base does not,
    // so the lookup of the base fails; "gone.json" is never written, so opening the outermost file
    // fails, which has its own message.
    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"a.json", "the bases form a cycle: \"" + (dir_ / "a.json").string() + "\" -> \"" + (dir_ / "b.json").string() +
                       "\" -> \"" + (dir_ / "a.json").string() + "\""},
        {"self.json", "the bases form a cycle"},
        {"missing.json", "base: cannot find \"nowhere.json\" in \"" + dir_.string() + "\""},
        {"no-base.json", "remove: needs a \"base\""},
        {"absent.json", "remove: \"/env\" is not in the base"},
        {"bad-pointer.json", "remove: not a JSON pointer: \"uid\""},
        {"not-a-list.json", "remove: expected a list of JSON pointers"},
        {"number.json", "base: expected the path of a description"},
        {"broken-base.json", "base \"" + (dir_ / "broken.json").string() + "\": [json.exception.parse_error"},
        {"list-base.json", "list.json\": expected an object"},
        {"gone.json", "cannot open \"" + (dir_ / "gone.json").string() + "\": No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(ErrorOf(c.file).find(c.message), std::string::npos) << c.file << ": " << ErrorOf(c.file);
    }
    // The same failure has to come out of the loader as well, not just out of ResolveFile.
    sim::Machine& m = sim::Reset();
    EXPECT_THROW(sim::LoadDescriptionFile(m, (dir_ / "a.json").string()), std::runtime_error);
}

// ---- the bundled machines -------------------------------------------------------

fs::path Bundled(const std::string& name) {
    return fs::path(ZELM_BUNDLED_MACHINES) / (name + ".json");
}

// What a program of the update tool's kind sees of the machine: the host-
// interface function's identifiers and status registers, the update
// client's answers through an update that ends, the kernel client's
// partitions; then the whole record.
std::string Exercise() {
    // Collects what was seen as text, so that two machines can be compared with one string
    // comparison.
    std::string seen;
    // May fail, as a machine can be described without "pci". The reads then add "- " for each
    // offset instead of stopping, so such a machine still gives a text to compare.
    const int fd = machine::Open(sim::kHostInterfacePciAddress.ConfigPath().c_str(), O_RDONLY);
    for (const off_t offset : {0x00, 0x40, 0x48}) {
        uint32_t dword = 0;
        // The order of the conditions matters: the seek is tried only on an open descriptor, and
        // the read only when the seek landed on the offset. Values are written in decimal, so
        // 0x20000000 appears as 536870912.
        const bool read = fd >= 0 && machine::Seek(fd, offset, SEEK_SET) == offset && machine::Read(fd, &dword, 4) == 4;
        seen += read ? std::to_string(dword) + " " : "- ";
    }
    {
        // The inner scope ends this connection before the registers are read again and the kernel
        // client is connected.
        Connection update(sim::UpdateClientId());
        for (const Bytes& request : {U32s({0}), U32s({26, 1}), U32s({24}), U32s({36})}) update.Ask(request);
        Bytes start(90, 0);
        start[0] = 2;
        update.Ask(start);
        // Sent and received in separate steps because whether a reply comes at all is part of the
        // result.
        update.Send(U32s({6}));
        seen += update.Receive() ? "end reply " : "no end reply ";
    }
    for (int i = 0; i < 3 && fd >= 0; ++i) {
        uint32_t fwsts2 = 0;
        // A read moves the position on by 4 bytes, so each round has to seek back to the same
        // register.
        machine::Seek(fd, 0x48, SEEK_SET);
        machine::Read(fd, &fwsts2, 4);
        seen += std::to_string(fwsts2) + " ";
    }
    if (fd >= 0) machine::Close(fd);
    Connection kernel(sim::KernelClientId());
    kernel.Ask({5, 5, 0, 0});
    return seen + "\n" + sim::Current().GetRecord().ToJson();
}

// Starts from a reset machine each time, so that one description's run does not carry over into
// the next and the returned texts can be compared.
std::string ExerciseDescribedBy(const std::function<void(sim::Machine&)>& load) {
    sim::Machine& m = sim::Reset();
    load(m);
    // Comes after the load because a description can give its own "stdin", as on-battery does with
    // "n\n"; both ways of loading then run with the same input.
    m.SetInput("");
    return Exercise();
}

// Three bundled machines written out whole by hand: one replacing a list,
// one merging into a nested object with a null, one removing a section.
TEST(BundledMachines, AsDifferencesEqualTheirWholeDescriptions) {
    // A fragment, not complete JSON: it ends in a comma, and each case below adds its "update"
    // object and closes "update_client".
    const std::string healthyClient = R"(
        "version": "11.8.92.4222", "interfaces": 1, "data_format": 1,
        "partitions": [{"tag": "BYMT", "version": "11.8.92.4222", "installed_instance": 1,
                        "installed_upv": "0x00010001", "expected_instance": 1, "expected_upv": "0x00020001"}],
        "restore_point": {"size": 4096, "fill": "0x5A"},)";
    const std::string kernel = R"("kernel_client": {"partitions": [{"tag": "BYMT", "version": "11.8.92.4222"}]})";
    // For on-battery the whole "pci" list is written out, since lists are replaced rather than
    // merged. In end-reply-lost the null "end_delay_ms" has to survive next to the other "update"
    // keys, and no-platform has no "pci" at all.
    const struct {
        const char* name;
        std::string whole;
    } cases[] = {
        {"on-battery", R"({"stdin": "n\n",
            "pci": [{"address": "0000:00:16.0", "vendor": "0x1E7C", "device": "0x5A20",
                     "dwords": {"0x40": "0x20000000", "0x48": "0x00000000"}}],
            "update_client": {)" +
                           healthyClient + R"(
                "update": {"progress": [10, 35, 60, 85, 100], "end_status": 0, "end_reset_type": 0}},)" +
                           kernel + "}"},
        {"end-reply-lost", R"({"stdin": "",
            "pci": [{"address": "0000:00:16.0", "vendor": "0x1E7C", "device": "0x5A20",
                     "dwords": {"0x40": "0x10000000", "0x48": "0x00000000"}}],
            "update_client": {)" +
                               healthyClient + R"(
                "update": {"progress": [50, 127], "end_delay_ms": null, "end_status": 0, "end_reset_type": 0}},)" +
                               kernel + "}"},
        {"no-platform", R"({"stdin": "", "update_client": {)" + healthyClient + R"(
                "update": {"progress": [10, 35, 60, 85, 100], "end_status": 0, "end_reset_type": 0}},)" +
                            kernel + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json merged = sim::description::ResolveFile(Bundled(c.name));
        // The difference's own description replaces the healthy machine's.
        EXPECT_TRUE(merged.value("description", "").starts_with("As the healthy machine, but "));
        // The hand-written texts have no "description" key, so it has to go before the strict
        // comparison, which would fail on any extra key.
        merged.erase("description");
        EXPECT_EQ(merged, json::parse(c.whole));

        // Equal JSON is not the end of it: both forms are also loaded and run, one through the
        // file with its base, the other as plain text without one.
        const std::string fromDifference =
            ExerciseDescribedBy([&](sim::Machine& m) { sim::LoadDescriptionFile(m, Bundled(c.name).string()); });
        const std::string fromWhole = ExerciseDescribedBy([&](sim::Machine& m) { sim::LoadDescription(m, c.whole); });
        EXPECT_EQ(fromDifference, fromWhole);
        // Keeps the equality above from passing on two runs that both recorded nothing of the
        // exchange.
        EXPECT_NE(fromDifference.find("vobi_receive"), std::string::npos);
    }
    // The three differ from each other where their descriptions say.
    const std::string battery =
        ExerciseDescribedBy([](sim::Machine& m) { sim::LoadDescriptionFile(m, Bundled("on-battery").string()); });
    const std::string healthy =
        ExerciseDescribedBy([](sim::Machine& m) { sim::LoadDescriptionFile(m, Bundled("healthy").string()); });
    // Shows that the text from Exercise does tell machines apart; if it were the same for all of
    // them, the equalities above would prove nothing.
    EXPECT_NE(battery, healthy);
}

}  // namespace
