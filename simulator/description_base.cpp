/*
 * Turns a machine description that names a base into one JSON value with that base applied.
 * Resolve and ResolveFile parse the outermost text and hand it to ResolveValue, which loads the
 * base, calls itself on it, takes out the removed parts and lays the description over the result
 * with Merge. The chain passed through the recursion holds the files now being resolved, so a
 * cycle is found before a file in it is read again.
 */
#include "simulator/description_base.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::description {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

json Parse(std::string_view text, const std::string& where) {
    try {
        return json::parse(text);
    } catch (const json::parse_error& error) {
        Malformed(where, error.what());
    }
}

// Nullopt means the file could not be opened; an empty file gives an empty string, which Parse
// then refuses.
std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string CannotOpen(const fs::path& path) {
    return "cannot open " + Quoted(path) + ": " + std::strerror(errno);
}

fs::path Locate(const std::string& name, const fs::path& folder) {
    const fs::path named(name);
    if (named.is_absolute()) {
        if (fs::is_regular_file(named)) return named;
        Malformed("base", "cannot find " + Quoted(named));
    }
    if (fs::is_regular_file(folder / named)) return folder / named;
    Malformed("base", "cannot find " + Quoted(named) + " in " + Quoted(folder));
}

// Takes each JSON pointer of `list` out of `base`, in turn.
void RemoveFrom(json& base, const json& list) {
    if (!list.is_array()) Malformed("remove", "expected a list of JSON pointers");
    for (const json& entry : list) {
        if (!entry.is_string() || entry.get<std::string>().empty()) {
            Malformed("remove", "expected a list of JSON pointers into the base, such as \"/pci\"");
        }
        const std::string text = entry.get<std::string>();
        json::json_pointer pointer;
        try {
            pointer = json::json_pointer(text);
        } catch (const json::exception&) {
            Malformed("remove", "not a JSON pointer: \"" + text + "\"");
        }
        // An array index past the end is not contained either, so operator[] below cannot create a
        // missing parent and stoul gets a valid index. Each entry sees the effect of those before
        // it: "/programs/0" given twice removes the first two programs.
        if (!base.contains(pointer)) Malformed("remove", "\"" + text + "\" is not in the base");
        json& parent = base[pointer.parent_pointer()];
        if (parent.is_array()) {
            parent.erase(std::stoul(pointer.back()));
        } else {
            parent.erase(pointer.back());
        }
    }
}

// `chain`: the files being resolved, outermost first, to find a cycle.
json ResolveValue(json description, const fs::path& folder, std::vector<fs::path>& chain) {
    if (!description.is_object()) return description;
    if (!description.contains("base")) {
        if (description.contains("remove")) Malformed("remove", "needs a \"base\" to remove from");
        return description;
    }
    const json& name = description["base"];
    if (!name.is_string() || name.get<std::string>().empty()) Malformed("base", "expected the path of a description");
    const fs::path path = Locate(name.get<std::string>(), folder);
    // "./a.json" and "a.json" become the same path here, so a different spelling cannot hide a
    // cycle.
    const fs::path canonical = fs::weakly_canonical(path);
    for (size_t i = 0; i < chain.size(); ++i) {
        if (chain[i] != canonical) continue;
        std::string cycle;
        // Files before i only lead to the loop and are left out: with the chain x, a, b and a base
        // of a, the text is a -> b -> a.
        for (size_t k = i; k < chain.size(); ++k) cycle += Quoted(chain[k]) + " -> ";
        Malformed("base", "the bases form a cycle: " + cycle + Quoted(canonical));
    }
    const std::string where = "base " + Quoted(path);
    const std::optional<std::string> text = ReadFile(path);
    if (!text) Malformed("base", CannotOpen(path));
    json base = Parse(*text, where);
    if (!base.is_object()) Malformed(where, "expected an object");
    chain.push_back(canonical);
    // The base is resolved first, so "remove" can also reach what the base inherited. Removal
    // comes before Merge, so a description can drop "/env" and give a new "env" that keeps nothing
    // of the old one.
    base = ResolveValue(std::move(base), FolderOf(path), chain);
    chain.pop_back();
    if (description.contains("remove")) RemoveFrom(base, description["remove"]);
    // Erased so that neither key is merged into the result; `name` refers into description and
    // must not be used after this.
    description.erase("base");
    description.erase("remove");
    return Merge(std::move(base), description);
}

}  // namespace

json Merge(json base, const json& difference) {
    if (!base.is_object() || !difference.is_object()) return difference;
    for (const auto& [key, value] : difference.items()) {
        const auto found = base.find(key);
        if (found == base.end()) {
            base[key] = value;
        } else {
            *found = Merge(std::move(*found), value);
        }
    }
    return base;
}

json Resolve(std::string_view text, const fs::path& folder) {
    std::vector<fs::path> chain;
    return ResolveValue(Parse(text, "JSON"), folder, chain);
}

json ResolveFile(const fs::path& path) {
    const std::optional<std::string> text = ReadFile(path);
    if (!text) throw std::runtime_error("machine description: " + CannotOpen(path));
    // With this file already in the chain, a description that names itself is caught at its first
    // base.
    std::vector<fs::path> chain = {fs::weakly_canonical(path)};
    return ResolveValue(Parse(*text, "JSON"), FolderOf(path), chain);
}

}  // namespace sim::description
