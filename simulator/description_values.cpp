/*
 * Turns JSON values into checked C++ values for the section loaders. The readers take the place of
 * the value as `where` and report bad input through Malformed, so a failure reaches the caller as
 * an exception and not as a special value. Number is the base of the numeric readers: NumberAtMost
 * adds a limit to it, while SignedNumber and ErrnoValue first try their own forms and leave the
 * rest to it.
 */
#include "simulator/description_values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace sim::description {

void Malformed(const std::string& where, const std::string& what) {
    throw std::runtime_error("machine description: " + where + ": " + what);
}

uint64_t Number(const json& value, const std::string& where) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // A number built in code, such as the default json(0), is stored as signed, so the unsigned
    // test above does not match it.
    if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // strtoull reports overflow through errno and does not clear it, so an old error left
        // there would refuse a good number.
        errno = 0;
        char* end = nullptr;
        // Base 0 goes by the prefix: "0x10" is 16, "010" is octal 8 and "10" is ten. The end test
        // below refuses "12ab", of which strtoull takes only the 12.
        const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
        if (!text.empty() && errno == 0 && end != nullptr && *end == '\0') return parsed;
    }
    Malformed(where, "expected a non-negative number");
}

uint64_t NumberAtMost(const json& value, uint64_t limit, const std::string& where) {
    const uint64_t number = Number(value, where);
    if (number > limit) Malformed(where, "at most " + std::to_string(limit));
    return number;
}

int64_t SignedNumber(const json& value, const std::string& where) {
    if (value.is_number_integer()) return value.get<int64_t>();
    return static_cast<int64_t>(Number(value, where));
}

std::vector<uint8_t> HexBytes(const std::string& text, const std::string& where) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        // Blanks are dropped before the digits are paired, so "A B" is the single byte 0xAB, and
        // "A BC" fails with three digits.
        if (c == ' ' || c == '\n' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) Malformed(where, "not a hex digit in \"hex\"");
        digits += c;
    }
    if (digits.size() % 2 != 0) Malformed(where, "odd number of hex digits");
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

int ErrnoValue(const json& value, const std::string& where) {
    static constexpr Named<int> kNames[] = {{"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EPERM", EPERM},
                                            {"EIO", EIO},       {"ENODEV", ENODEV}, {"EBUSY", EBUSY},
                                            {"EINVAL", EINVAL}, {"ENXIO", ENXIO}};
    if (value.is_string()) {
        // A name the table lacks falls through to Number, which accepts "2" and refuses a misspelt
        // name.
        if (const int* error = FindNamed(kNames, value.get<std::string>())) return *error;
    }
    return static_cast<int>(Number(value, where));
}

bool Flag(const json& object, const char* key, bool fallback, const std::string& where) {
    // This test comes first because operator[] on a const json needs the key to exist.
    if (!object.contains(key)) return fallback;
    if (!object[key].is_boolean()) Malformed(where, std::string("\"") + key + "\" is true or false");
    return object[key].get<bool>();
}

std::vector<std::string> TextList(const json& object, const char* key, const std::string& where) {
    std::vector<std::string> texts;
    if (!object.contains(key)) return texts;
    if (!object[key].is_array()) Malformed(where, std::string("\"") + key + "\" is a list of texts");
    for (const json& text : object[key]) {
        if (!text.is_string()) Malformed(where, std::string("\"") + key + "\" is a list of texts");
        texts.push_back(text.get<std::string>());
    }
    return texts;
}

std::array<uint16_t, 4> VersionValue(const json& value, const std::string& where) {
    unsigned parts[4] = {};
    char end = 0;
    if (!value.is_string() ||
        std::sscanf(value.get<std::string>().c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &end) != 4 ||
        std::max({parts[0], parts[1], parts[2], parts[3]}) > 0xFFFF) {
        Malformed(where, "expected a version \"major.minor.hotfix.build\"");
    }
    return {static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]), static_cast<uint16_t>(parts[2]),
            static_cast<uint16_t>(parts[3])};
}

void OnlyKeys(const json& object, const ObjectKeys& keys, const std::string& where) {
    if (!object.is_object()) Malformed(where, "expected an object");
    for (const auto& [key, value] : object.items()) {
        if (std::find(keys.keys.begin(), keys.keys.end(), key) == keys.keys.end()) {
            Malformed(where, "unknown key \"" + key + "\"");
        }
    }
}

}  // namespace sim::description
