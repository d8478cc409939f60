// The adapters section: adapter models bound to memory BARs of functions
// the pci section describes, each with its model's options.
#include <set>
#include <string>
#include <utility>

#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"

namespace sim::description {

namespace {

constexpr char kDefaultModel[] = "generic";

constexpr std::string_view kEntryKeyList[] = {"address", "bar", "model", "model_options"};
constexpr ObjectKeys kEntryKeys{"adapters[]", kEntryKeyList};

// The BAR an entry names, or the function's first memory BAR.
unsigned BarOf(const PciFunction& function, const json& entry, const std::string& where) {
    if (!entry.contains("bar")) {
        for (unsigned index = 0; index < 6; ++index) {
            const std::optional<PciBar> bar = function.Bar(index);
            if (bar && bar->kind != PciBarKind::kIo) return index;
        }
        Malformed(where, "the function has no memory BAR");
    }
    const uint64_t index = Number(entry["bar"], where + ".bar");
    const std::optional<PciBar> bar = index < 6 ? function.Bar(static_cast<unsigned>(index)) : std::nullopt;
    if (!bar) Malformed(where + ".bar", "the function has no BAR " + std::to_string(index));
    if (bar->kind == PciBarKind::kIo) Malformed(where + ".bar", "BAR " + std::to_string(index) + " is an I/O BAR");
    return static_cast<unsigned>(index);
}

void LoadAdapters(Context& context, const json& list) {
    std::set<std::pair<PciAddress, unsigned>> bound;
    ForEachEntry(list, "adapters", [&](const json& entry, const std::string& where, size_t) {
        OnlyKeys(entry, kEntryKeys, where);
        const std::optional<PciAddress> address = entry.contains("address") && entry["address"].is_string()
                                                      ? PciAddress::FromText(entry["address"].get<std::string>())
                                                      : std::nullopt;
        if (!address) Malformed(where, "needs an \"address\" in the form 0000:03:00.0");
        const std::shared_ptr<PciFunction> function = FindPciFunction(context.machine, *address);
        if (function == nullptr) Malformed(where + ".address", "no function " + address->Text() + " in \"pci\"");
        const unsigned bar = BarOf(*function, entry, where);
        if (!bound.emplace(*address, bar).second) Malformed(where, "binds BAR " + std::to_string(bar) + " twice");

        if (entry.contains("model") && !entry["model"].is_string()) Malformed(where + ".model", "expected a text");
        const std::string model = entry.value("model", std::string(kDefaultModel));
        if (!FindAdapterModel(model)) {
            Malformed(where + ".model", "unknown model \"" + model + "\" (known: " + KnownAdapterModelNames() + ")");
        }
        const json options = entry.value("model_options", json::object());
        if (!options.is_object()) Malformed(where + ".model_options", "expected an object");
        BindAdapter(*function, bar, model, options, where + ".model_options");
    });
}

// An entry names a function of "pci" and one of its BARs.
constexpr std::string_view kNeeds[] = {"pci"};
constexpr const ObjectKeys* kObjects[] = {&kEntryKeys};

const SectionRegistrar kSection({.key = "adapters",
                                 .order = 520,
                                 .load = LoadAdapters,
                                 .needs = kNeeds,
                                 .doc = "simulator/adapters/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
