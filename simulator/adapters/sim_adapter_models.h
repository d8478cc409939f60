// The adapter models the "adapters" section binds to PCI functions, one
// table: each model registers itself from its own folder under
// simulator/adapters/ with a static AdapterModelRegistrar, as sections do
// (simulator/description_sections.h), so a new model edits no other file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace sim {

// Where a model's block answers: the function and its memory BAR (none for a model bound without one).
struct AdapterBinding {
    PciAddress address;
    std::optional<unsigned> bar;
    uint64_t barSize = 0;
    // A model binding a further BAR of the function (a window of its own) calls this first; the adapters section
    // refuses a BAR taken twice through it. Empty when nobody keeps count.
    std::function<void(unsigned bar)> takeBar;
};

struct AdapterModel {
    // The `model` name a description gives.
    std::string_view name;
    // The register block for one function, from its `model_options` (an
    // object; `where` names it in errors, which throw through
    // description::Malformed).
    std::shared_ptr<RegisterBlock> (*build)(const AdapterBinding& binding, const description::json& options,
                                            const std::string& where) = nullptr;
    // The document that lists the option keys, from the project root, and
    // every kind of object the options hold, as it names them.
    std::string_view doc;
    std::span<const description::ObjectKeys* const> objects;
    // The model answers also through the entry's csr_window or an I/O BAR of the function, so a function without a
    // memory BAR may carry it (bound to no BAR); a model without it lives behind a memory BAR.
    bool withoutMemoryBar = false;
};

// Adds `model` to the table when the program starts.
class AdapterModelRegistrar {
public:
    explicit AdapterModelRegistrar(const AdapterModel& model);
};

// Every registered model, by name (CheckedModels of the table).
std::vector<AdapterModel> AdapterModels();
// `models` sorted by name. Throws std::logic_error when two share a name.
std::vector<AdapterModel> CheckedModels(std::vector<AdapterModel> models);
// The registered model called `name`, or nullopt.
std::optional<AdapterModel> FindAdapterModel(std::string_view name);
// The registered names, quoted, by name: "\"generic\", \"...\"".
std::string KnownAdapterModelNames();

// Builds `model`'s block from `options` and binds it to `function`'s memory
// BAR `bar` (PciFunction::BindRegisters), or to no BAR for nullopt; returns
// the block for a test's own access. Throws std::invalid_argument for an
// unknown model, a BAR that is not memory or nullopt for a model that needs
// one, and the description error the model throws for bad options. The
// model calls `takeBar` for each further BAR it binds.
std::shared_ptr<RegisterBlock> BindAdapter(PciFunction& function, std::optional<unsigned> bar, std::string_view model,
                                           const description::json& options = description::json::object(),
                                           const std::string& where = "model_options",
                                           std::function<void(unsigned bar)> takeBar = {});

// The register window some adapters open in their configuration space: a
// write of the address dword with an enable bit set points the data dword at
// the register (the address without the enable bits) of the adapter's own
// block, so reads and writes of the data dword reach that register, as the
// memory BAR does. With no enable bit set the data dword is plain storage.
struct CsrWindow {
    uint32_t addressDword = 0;
    uint32_t dataDword = 0;
    uint32_t enableMask = 0;
};

// A model that tells the window's accesses apart from its BAR's answers the
// window through these, in place of Read and Write.
class CsrWindowTarget {
public:
    virtual ~CsrWindowTarget() = default;
    virtual uint64_t WindowRead(uint64_t offset, unsigned width) = 0;
    virtual void WindowWrite(uint64_t offset, unsigned width, uint64_t value) = 0;
};

// Sets the window's behaviours on `function`'s data dword (it reads and
// writes `block` through configuration accesses from sysfs, the driver or
// the configuration area alike). Throws std::invalid_argument for dwords in
// the header (below 16), beyond the space or equal, or an enable mask of 0.
void BindCsrWindow(PciFunction& function, std::shared_ptr<RegisterBlock> block, const CsrWindow& window);

}  // namespace sim
