// The adapters section: adapter models bound to memory BARs of functions
// the pci section describes, each with its model's options; a model that
// answers through other windows too may go without a memory BAR.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"

namespace sim::description {

namespace {

constexpr char kDefaultModel[] = "generic";

// OnlyKeys checks an entry against this list, so a new key has to be added here before
// LoadAdapters can use it.
constexpr std::string_view kEntryKeyList[] = {
    "address", "bar", "model", "model_options", "csr_window", "eeprom", "parallel_flash", "serial_flash", "otp"};
constexpr ObjectKeys kEntryKeys{"adapters[]", kEntryKeyList};
constexpr std::string_view kWindowKeyList[] = {"address_dword", "data_dword", "enable_mask"};
constexpr ObjectKeys kWindowKeys{"adapters[].csr_window", kWindowKeyList};

// BAR indexes may have gaps, so all six are tried instead of stopping at the first absent one.
bool HasIoBar(const PciFunction& function) {
    for (unsigned index = 0; index < 6; ++index) {
        const std::optional<PciBar> bar = function.Bar(index);
        if (bar && bar->kind == PciBarKind::kIo) return true;
    }
    return false;
}

// The BAR an entry names, or the function's first memory BAR; none on a function without one when the model
// answers through the entry's csr_window or the function's I/O BAR.
std::optional<unsigned> BarOf(const PciFunction& function, const AdapterModel& model, const json& entry,
                              const std::string& where) {
    // Without a "bar" key the lowest memory BAR wins: with an I/O BAR 0 and a memory BAR 1 the
    // result is 1.
    if (!entry.contains("bar")) {
        for (unsigned index = 0; index < 6; ++index) {
            const std::optional<PciBar> bar = function.Bar(index);
            if (bar && bar->kind != PciBarKind::kIo) return index;
        }
        // A model that needs a memory BAR is refused here even if the entry has a csr_window. One
        // that can do without must still have another way in, or its registers could not be
        // reached.
        if (!model.withoutMemoryBar) Malformed(where, "the function has no memory BAR");
        if (!entry.contains("csr_window") && !HasIoBar(function)) {
            Malformed(where, "the function has no memory BAR, nor an I/O BAR, and the entry no \"csr_window\"");
        }
        return std::nullopt;
    }
    const uint64_t index = Number(entry["bar"], where + ".bar");
    // The range is tested on the 64-bit value, before the cast; otherwise an index of 0x100000000
    // would wrap to 0 and name the wrong BAR.
    const std::optional<PciBar> bar = index < 6 ? function.Bar(static_cast<unsigned>(index)) : std::nullopt;
    if (!bar) Malformed(where + ".bar", "the function has no BAR " + std::to_string(index));
    if (bar->kind == PciBarKind::kIo) Malformed(where + ".bar", "BAR " + std::to_string(index) + " is an I/O BAR");
    return static_cast<unsigned>(index);
}

// The window over the adapter's registers in the function's configuration space.
void LoadCsrWindow(PciFunction& function, std::shared_ptr<RegisterBlock> block, const json& window,
                   const std::string& where) {
    if (!window.is_object()) Malformed(where, "expected an object");
    OnlyKeys(window, kWindowKeys, where);
    // Checked ahead of the reads, since field below looks a key up without testing that it is
    // there.
    for (const char* key : {"address_dword", "data_dword", "enable_mask"}) {
        if (!window.contains(key)) Malformed(where, std::string("needs \"") + key + "\"");
    }
    auto field = [&](const char* key) {
        const uint64_t value = Number(window[key], where + "." + key);
        // Tested before narrowing, so 0x100000000 is reported instead of turning into 0.
        if (value > UINT32_MAX) Malformed(where + "." + key, "does not fit 32 bits");
        return static_cast<uint32_t>(value);
    };
    const CsrWindow csr{
        .addressDword = field("address_dword"), .dataDword = field("data_dword"), .enableMask = field("enable_mask")};
    // BindCsrWindow judges the values themselves, such as a zero mask; its exception is reported
    // again with the entry's place in the description.
    try {
        BindCsrWindow(function, std::move(block), csr);
    } catch (const std::invalid_argument& error) {
        Malformed(where, error.what());
    }
}

// Each entry goes from address to function, model and BAR, then the model is bound, its parts are
// connected and the csr_window is laid over the same block. The checks rely on Malformed not
// returning: the lines after them dereference what was tested.
void LoadAdapters(Context& context, const json& list) {
    // The claims of the whole list, so clashes between entries are found as well. An entry without
    // a memory BAR claims the pair with an empty BAR.
    std::set<std::pair<PciAddress, std::optional<unsigned>>> bound;
    ForEachEntry(list, "adapters", [&](const json& entry, const std::string& where, size_t) {
        OnlyKeys(entry, kEntryKeys, where);
        // A missing address, one that is not text and one that does not parse all end up empty and
        // share one message.
        const std::optional<PciAddress> address = entry.contains("address") && entry["address"].is_string()
                                                      ? PciAddress::FromText(entry["address"].get<std::string>())
                                                      : std::nullopt;
        if (!address) Malformed(where, "needs an \"address\" in the form 0000:03:00.0");
        const std::shared_ptr<PciFunction> function = FindPciFunction(context.machine, *address);
        if (function == nullptr) Malformed(where + ".address", "no function " + address->Text() + " in \"pci\"");
        if (entry.contains("model") && !entry["model"].is_string()) Malformed(where + ".model", "expected a text");
        const std::string model = entry.value("model", std::string(kDefaultModel));
        // Looked up before the BAR, because the model decides whether a function without a memory
        // BAR is acceptable.
        const std::optional<AdapterModel> found = FindAdapterModel(model);
        if (!found) {
            Malformed(where + ".model", "unknown model \"" + model + "\" (known: " + KnownAdapterModelNames() + ")");
        }
        const std::optional<unsigned> bar = BarOf(*function, *found, entry, where);
        // A second entry without a BAR would share the first's windows.
        if (!bound.emplace(*address, bar).second) {
            Malformed(where, bar ? "binds BAR " + std::to_string(*bar) + " twice" : "binds the function twice");
        }
        // Lets the model and the parts claim further BARs in the same set, so neither can take one
        // that this or an earlier entry holds.
        auto take = [&](unsigned otherBar) {
            if (!bound.emplace(*address, otherBar).second) {
                Malformed(where, "binds BAR " + std::to_string(otherBar) + " twice");
            }
        };

        const json options = entry.value("model_options", json::object());
        if (!options.is_object()) Malformed(where + ".model_options", "expected an object");
        std::shared_ptr<RegisterBlock> block =
            BindAdapter(*function, bar, model, options, where + ".model_options", take);
        const AdapterParts parts = LoadAdapterParts(*function, entry, where, take);
        // A refusal by ConnectParts is reported against the entry's model.
        try {
            ConnectParts(*block, parts);
        } catch (const std::invalid_argument& error) {
            Malformed(where + ".model", error.what());
        }
        if (entry.contains("csr_window")) {
            // Gives the block away, so nothing after this may use it.
            LoadCsrWindow(*function, std::move(block), entry["csr_window"], where + ".csr_window");
        }
    });
}

// An entry names a function of "pci" and one of its BARs.
constexpr std::string_view kNeeds[] = {"pci"};
constexpr const ObjectKeys* kObjects[] = {
    &kEntryKeys,          &kWindowKeys,          &kEepromPartKeys,   &kParallelFlashPartKeys,
    &kParallelTimingKeys, &kSerialFlashPartKeys, &kSerialTimingKeys, &kSoftwareInterfaceKeys,
    &kOtpPartKeys};

// LoadAdapters is not called directly here; this static object hands it over when it is
// constructed. The order and the need for "pci" matter because FindPciFunction must already find
// the described functions.
const SectionRegistrar kSection({.key = "adapters",
                                 .order = 520,
                                 .load = LoadAdapters,
                                 .needs = kNeeds,
                                 .doc = "simulator/adapters/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
