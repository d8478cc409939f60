// The sections of a machine description, one table: each device model
// registers its own from its folder (a static SectionRegistrar), the core
// registers the machine's own, and the loader reads them in load order.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <typeindex>
#include <vector>

#include "simulator/description_values.h"
#include "simulator/sim_machine.h"

namespace sim::description {

// What one load of a description shares between its sections: the machine,
// and objects an earlier section built for later ones (the host-interface
// device its clients join), one per type.
class Context {
public:
    explicit Context(Machine& target) : machine(target) {}

    template <typename T>
    std::shared_ptr<T> Find() const {
        const auto found = objects_.find(typeid(T));
        return found == objects_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }
    template <typename T>
    void Keep(std::shared_ptr<T> object) {
        objects_[typeid(T)] = std::move(object);
    }

    Machine& machine;

private:
    std::map<std::type_index, std::shared_ptr<void>> objects_;
};

struct Section {
    // The key at the description's top level.
    std::string_view key;
    // Sections load lowest order first; each order is taken once, so the
    // order never depends on which file registered first.
    int order = 0;
    // Builds the section's part of the machine; null for a section nobody reads.
    void (*load)(Context& context, const json& value) = nullptr;
    // What the machine takes when the description leaves the section out; may be null.
    void (*absent)(Context& context) = nullptr;
    // Sections whose parts this one uses, so they must have a lower order.
    std::span<const std::string_view> needs;
    // The document that lists the section's keys, from the project root,
    // and every kind of object the section reads, as it names them.
    std::string_view doc;
    std::span<const ObjectKeys* const> objects;
};

// Adds `section` to the table when the program starts.
class SectionRegistrar {
public:
    explicit SectionRegistrar(const Section& section);
};

// Every registered section in load order (InLoadOrder of the table).
std::vector<Section> Sections();
// `sections` sorted by order. Throws std::logic_error when two share a key
// or an order, or one needs a section that is missing or does not load
// before it.
std::vector<Section> InLoadOrder(std::vector<Section> sections);

}  // namespace sim::description
