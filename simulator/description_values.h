// Readers of the values every machine-description section uses: numbers in
// JSON or C notation, hex bytes, errno names, flags, texts, the allowed keys
// of an object, and the error a malformed description throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::description {

using nlohmann::json;

// Throws the loader's std::runtime_error: "machine description: WHERE: WHAT".
[[noreturn]] void Malformed(const std::string& where, const std::string& what);

// A JSON number or a text in C notation ("0xF0000"), not negative.
uint64_t Number(const json& value, const std::string& where);
// As Number, and not above `limit`.
uint64_t NumberAtMost(const json& value, uint64_t limit, const std::string& where);
// As Number, or a negative JSON number.
int64_t SignedNumber(const json& value, const std::string& where);
// Pairs of hex digits; blanks between them are allowed.
std::vector<uint8_t> HexBytes(const std::string& text, const std::string& where);
// An errno by name ("EACCES") or number.
int ErrnoValue(const json& value, const std::string& where);
// `object[key]` as true or false, `fallback` when absent.
bool Flag(const json& object, const char* key, bool fallback, const std::string& where);
// `object[key]` as a list of texts, empty when absent.
std::vector<std::string> TextList(const json& object, const char* key, const std::string& where);
// "major.minor.hotfix.build", each part up to 0xFFFF.
std::array<uint16_t, 4> VersionValue(const json& value, const std::string& where);

// The keys one kind of object may hold. `name` is how the object's heading
// in its section's documentation names it ("pci[].bars[]"), so that a test
// can hold the documentation to the keys.
struct ObjectKeys {
    std::string_view name;
    std::span<const std::string_view> keys;
};

// Refuses a non-object and keys `keys` does not list, so that a typo does
// not silently leave part of a machine out.
void OnlyKeys(const json& object, const ObjectKeys& keys, const std::string& where);

// Calls `each(entry, where + "[i]", i)` for every entry of the list `list`.
template <typename Each>
void ForEachEntry(const json& list, const std::string& where, Each each) {
    if (!list.is_array()) Malformed(where, "expected an array");
    for (size_t i = 0; i < list.size(); ++i) each(list[i], where + "[" + std::to_string(i) + "]", i);
}

// A name as a description writes it, with the value it stands for.
template <typename Value>
struct Named {
    std::string_view name;
    Value value;
};

// The value `name` stands for in `table`, or null.
template <typename Value, size_t N>
const Value* FindNamed(const Named<Value> (&table)[N], std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name == name) return &entry.value;
    }
    return nullptr;
}

// Calls `each(entry, where + "." + name, value)` for every key of the object
// `object`, each key a name of `table`; `kind` says what the names name.
template <typename Value, size_t N, typename Each>
void ForEachNamedEntry(const json& object, const Named<Value> (&table)[N], const std::string& kind,
                       const std::string& where, Each each) {
    if (!object.is_object()) Malformed(where, "expected an object by " + kind + " name");
    for (const auto& [name, entry] : object.items()) {
        const std::string at = where + "." + name;
        const Value* value = FindNamed(table, name);
        if (value == nullptr) Malformed(at, "unknown " + kind + " name");
        each(entry, at, *value);
    }
}

// The names of `table`, in its order (for an ObjectKeys whose keys are names).
template <typename Value, size_t N>
constexpr std::array<std::string_view, N> NamesOf(const Named<Value> (&table)[N]) {
    std::array<std::string_view, N> names{};
    for (size_t i = 0; i < N; ++i) names[i] = table[i].name;
    return names;
}

}  // namespace sim::description
