/*
 * Collects the sections that static registrars add and hands them out sorted and checked.
 * Registration only appends to the table. The rules on keys, orders and needs are tested when
 * Sections() runs, where an exception can still be caught, because one leaving a static
 * initialiser would end the program.
 */
#include "simulator/description_sections.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sim::description {

namespace {

// Built on first use, so registrars in any object file may run before it.
std::vector<Section>& Table() {
    static std::vector<Section> table;
    return table;
}

}  // namespace

SectionRegistrar::SectionRegistrar(const Section& section) {
    Table().push_back(section);
}

std::vector<Section> Sections() {
    return InLoadOrder(Table());
}

std::vector<Section> InLoadOrder(std::vector<Section> sections) {
    std::sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) { return a.order < b.order; });
    auto find = [&](std::string_view key) {
        return std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.key == key; });
    };
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        const std::string name(section.key);
        // `find` returns the first match, so the second of two sections with one key gets the
        // other's position instead of its own.
        if (find(section.key) != sections.begin() + static_cast<ptrdiff_t>(i)) {
            throw std::logic_error("description section \"" + name + "\" registered twice");
        }
        if (i > 0 && sections[i - 1].order == section.order) {
            throw std::logic_error("description sections \"" + std::string(sections[i - 1].key) + "\" and \"" + name +
                                   "\" share their load order");
        }
        for (std::string_view need : section.needs) {
            const auto needed = find(need);
            // Orders are compared, so a section that names itself in `needs` is refused as well:
            // its order is not below its own.
            if (needed == sections.end() || needed->order >= section.order) {
                throw std::logic_error("description section \"" + name + "\" needs \"" + std::string(need) +
                                       "\" to load before it");
            }
        }
    }
    return sections;
}

}  // namespace sim::description
