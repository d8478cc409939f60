// The table of description sections, and their documentation: every key a
// section or adapter model reads is listed in its document under its object's
// heading, the document lists no key the loader would refuse, and no other
// document heads that object.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/description_sections.h"

namespace {

using sim::description::InLoadOrder;
using sim::description::ObjectKeys;
using sim::description::Section;
using sim::description::Sections;

std::vector<std::string> DocLines(std::string_view doc) {
    std::ifstream in(std::string(ZELM_SOURCE_DIR) + "/" + std::string(doc));
    EXPECT_TRUE(in) << doc;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The keys of the table below the first heading that holds `heading`: the
// first cell of each row, in backticks. Nullopt without such a heading.
std::optional<std::set<std::string>> KeysUnder(const std::vector<std::string>& lines, const std::string& heading) {
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("#") && line.find(heading) != std::string::npos;
    });
    if (at == lines.end()) return std::nullopt;
    std::set<std::string> keys;
    for (++at; at != lines.end() && !at->starts_with("#"); ++at) {
        if (!at->starts_with("| `")) continue;
        const size_t end = at->find('`', 3);
        if (end != std::string::npos) keys.insert(at->substr(3, end - 3));
    }
    return keys;
}

// Each of `objects`' keys is a row under its heading in `doc`, and back.
void ExpectDocumented(std::string_view doc, std::span<const ObjectKeys* const> objects) {
    const std::vector<std::string> lines = DocLines(doc);
    for (const ObjectKeys* object : objects) {
        const std::string name(object->name);
        SCOPED_TRACE(std::string(doc) + ": " + name);
        const auto documented = KeysUnder(lines, "`" + name + "`");
        ASSERT_TRUE(documented) << "no heading names `" << name << "`";
        const std::set<std::string> accepted(object->keys.begin(), object->keys.end());
        for (const std::string& key : accepted) EXPECT_TRUE(documented->contains(key)) << "undocumented: " << key;
        for (const std::string& key : *documented) EXPECT_TRUE(accepted.contains(key)) << "not accepted: " << key;
    }
}

TEST(DescriptionDocs, EveryObjectsKeysAreItsDocumentsRows) {
    for (const Section& section : Sections()) ExpectDocumented(section.doc, section.objects);
}

TEST(DescriptionDocs, EveryAdapterModelsOptionKeysAreItsDocumentsRows) {
    for (const sim::AdapterModel& model : sim::AdapterModels()) {
        SCOPED_TRACE(std::string(model.name));
        ExpectDocumented(model.doc, model.objects);
    }
}

// Each key is documented once: no document but an object's own heads a table
// for it.
TEST(DescriptionDocs, NoOtherDocumentHeadsAnObjectsTable) {
    std::vector<std::pair<std::string_view, std::span<const ObjectKeys* const>>> owners;
    for (const Section& section : Sections()) owners.emplace_back(section.doc, section.objects);
    for (const sim::AdapterModel& model : sim::AdapterModels()) owners.emplace_back(model.doc, model.objects);
    std::set<std::string_view> docs;
    for (const auto& [doc, objects] : owners) docs.insert(doc);
    for (std::string_view other : docs) {
        const std::vector<std::string> lines = DocLines(other);
        for (const auto& [doc, objects] : owners) {
            if (doc == other) continue;
            for (const ObjectKeys* object : objects) {
                const std::string name(object->name);
                EXPECT_FALSE(KeysUnder(lines, "`" + name + "`"))
                    << other << " heads `" << name << "`, documented in " << doc;
            }
        }
    }
}

TEST(DescriptionDocs, TheTopLevelTableListsEverySection) {
    const auto documented = KeysUnder(DocLines("docs/simulator.md"), "## Sections");
    ASSERT_TRUE(documented);
    std::set<std::string> accepted = {"base", "remove"};
    for (const Section& section : Sections()) accepted.insert(std::string(section.key));
    EXPECT_EQ(*documented, accepted);
}

// Registered from many files, the table still loads in the orders it gives.
TEST(DescriptionSections, LoadInTheirOwnOrderWhateverTheRegistration) {
    std::vector<Section> sections = Sections();
    std::vector<Section> reversed(sections.rbegin(), sections.rend());
    std::vector<std::string> keys, again;
    for (const Section& s : sections) keys.emplace_back(s.key);
    for (const Section& s : InLoadOrder(reversed)) again.emplace_back(s.key);
    EXPECT_EQ(keys, again);
    for (const char* key : {"description", "clock", "pci", "fw_status", "smbios", "host_interface", "update_client",
                            "kernel_client", "management_client", "tovi_driver", "reboot_result"}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    }
}

TEST(DescriptionSections, RefuseATableThatCannotLoad) {
    constexpr std::string_view kNeedsB[] = {"b"};
    const std::vector<Section> bad[] = {
        {{.key = "a", .order = 1}, {.key = "a", .order = 2}},
        {{.key = "a", .order = 1}, {.key = "b", .order = 1}},
        {{.key = "a", .order = 1, .needs = kNeedsB}},
        {{.key = "a", .order = 1, .needs = kNeedsB}, {.key = "b", .order = 2}},
    };
    for (const auto& table : bad) EXPECT_THROW(InLoadOrder(table), std::logic_error) << table.size();
    EXPECT_NO_THROW(InLoadOrder({{.key = "a", .order = 2, .needs = kNeedsB}, {.key = "b", .order = 1}}));
}

}  // namespace
