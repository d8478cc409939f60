#include "simulator/adapters/sim_adapter_models.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

// Built on first use, so registrars in any object file may run before it.
std::vector<AdapterModel>& Table() {
    static std::vector<AdapterModel> table;
    return table;
}

}  // namespace

AdapterModelRegistrar::AdapterModelRegistrar(const AdapterModel& model) {
    Table().push_back(model);
}

std::vector<AdapterModel> AdapterModels() {
    return CheckedModels(Table());
}

std::vector<AdapterModel> CheckedModels(std::vector<AdapterModel> models) {
    std::sort(models.begin(), models.end(),
              [](const AdapterModel& a, const AdapterModel& b) { return a.name < b.name; });
    const auto twice = std::adjacent_find(
        models.begin(), models.end(), [](const AdapterModel& a, const AdapterModel& b) { return a.name == b.name; });
    if (twice != models.end()) {
        throw std::logic_error("adapter model \"" + std::string(twice->name) + "\" registered twice");
    }
    return models;
}

std::optional<AdapterModel> FindAdapterModel(std::string_view name) {
    for (const AdapterModel& model : AdapterModels()) {
        if (model.name == name) return model;
    }
    return std::nullopt;
}

std::string KnownAdapterModelNames() {
    std::string known;
    for (const AdapterModel& model : AdapterModels()) {
        if (!known.empty()) known += ", ";
        known += "\"" + std::string(model.name) + "\"";
    }
    return known;
}

std::shared_ptr<RegisterBlock> BindAdapter(PciFunction& function, unsigned bar, std::string_view model,
                                           const description::json& options, const std::string& where) {
    const std::optional<AdapterModel> found = FindAdapterModel(model);
    if (!found) {
        throw std::invalid_argument("unknown adapter model \"" + std::string(model) +
                                    "\" (known: " + KnownAdapterModelNames() + ")");
    }
    const std::optional<PciBar> memory = bar < 6 ? function.Bar(bar) : std::nullopt;
    if (!memory || memory->kind == PciBarKind::kIo) {
        throw std::invalid_argument("no memory BAR " + std::to_string(bar) + " on " + function.Address().Text());
    }
    auto block = found->build({.address = function.Address(), .bar = bar, .barSize = memory->size}, options, where);
    function.BindRegisters(bar, block);
    return block;
}

}  // namespace sim
