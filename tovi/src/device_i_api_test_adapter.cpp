/*
 * Splits log content into (mask, text) pairs: "00000002:00017: abc" gives mask 2 and "abc", any
 * newline is kept, and whatever precedes the first prefix is dropped.
 */
#include "tovi/src/device_i_api_test_adapter.h"

#include <iterator>
#include <regex>

namespace tovi_api_test {

std::vector<Line> Lines(const std::string& content) {
    static const std::regex prefix("([0-9a-f]{8}):[0-9]{5}: ");
    std::vector<Line> lines;
    for (std::sregex_iterator at(content.begin(), content.end(), prefix), end; at != end; ++at) {
        const auto textStart = at->position() + at->length();
        auto next = std::next(at);
        // The last entry has no following prefix and runs to the end.
        const auto textEnd = next == end ? static_cast<std::ptrdiff_t>(content.size()) : next->position();
        lines.emplace_back(std::stoul((*at)[1].str(), nullptr, 16), content.substr(textStart, textEnd - textStart));
    }
    return lines;
}

}  // namespace tovi_api_test
