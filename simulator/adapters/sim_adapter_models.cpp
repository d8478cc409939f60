/*
 * Holds the program's table of adapter models and connects a chosen one to a PCI function.
 * Registrars fill the table during static initialization; lookups then work on a sorted copy that
 * is checked for duplicate names each time. BindAdapter finds the model, checks the BAR, has the
 * model build its register block and attaches that block to the BAR. BindCsrWindow is a separate
 * step that makes a block reachable through two configuration dwords as well.
 */
#include "simulator/adapters/sim_adapter_models.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

// Built on first use, so registrars in any object file may run before it.
std::vector<AdapterModel>& Table() {
    static std::vector<AdapterModel> table;
    return table;
}

// The header's dwords, which the window may not take.
constexpr uint32_t kPciHeaderDwords = kPciFirstCapabilityOffset / 4;

}  // namespace

AdapterModelRegistrar::AdapterModelRegistrar(const AdapterModel& model) {
    // Duplicates are not checked here: an exception during static initialization would end the
    // program with nobody to catch it. The first lookup reports them instead.
    Table().push_back(model);
}

std::vector<AdapterModel> AdapterModels() {
    return CheckedModels(Table());
}

std::vector<AdapterModel> CheckedModels(std::vector<AdapterModel> models) {
    // Sorting puts equal names next to each other, which the search for neighbours below relies
    // on. The vector is the caller's copy, so the table keeps its registration order.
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

std::shared_ptr<RegisterBlock> BindAdapter(PciFunction& function, std::optional<unsigned> bar, std::string_view model,
                                           const description::json& options, const std::string& where,
                                           std::function<void(unsigned bar)> takeBar) {
    const std::optional<AdapterModel> found = FindAdapterModel(model);
    if (!found) {
        throw std::invalid_argument("unknown adapter model \"" + std::string(model) +
                                    "\" (known: " + KnownAdapterModelNames() + ")");
    }
    AdapterBinding binding{.address = function.Address(), .bar = bar, .takeBar = std::move(takeBar)};
    if (bar) {
        // An index of 6 or more counts as a missing BAR and is never passed to the function.
        const std::optional<PciBar> memory = *bar < 6 ? function.Bar(*bar) : std::nullopt;
        if (!memory || memory->kind == PciBarKind::kIo) {
            throw std::invalid_argument("no memory BAR " + std::to_string(*bar) + " on " + function.Address().Text());
        }
        binding.barSize = memory->size;
    } else if (!found->withoutMemoryBar) {
        throw std::invalid_argument("adapter model \"" + std::string(model) + "\" needs a memory BAR");
    }
    // Building comes before binding, so when the model throws for bad options this BAR has not
    // been given a block.
    auto block = found->build(binding, options, where);
    if (bar) function.BindRegisters(*bar, block);
    return block;
}

void BindCsrWindow(PciFunction& function, std::shared_ptr<RegisterBlock> block, const CsrWindow& window) {
    // The size is in bytes: a 256-byte space has 64 dwords, which leaves 16 to 63 for the window.
    const size_t dwords = function.ConfigSize() / 4;
    if (window.addressDword < kPciHeaderDwords || window.dataDword < kPciHeaderDwords ||
        window.addressDword >= dwords || window.dataDword >= dwords || window.addressDword == window.dataDword) {
        throw std::invalid_argument("the window's dwords must differ and lie after the header, within the space");
    }
    if (window.enableMask == 0) throw std::invalid_argument("the window needs an enable mask");
    if (block == nullptr) throw std::invalid_argument("the window needs the adapter's registers");
    // The function owns its behaviours, so they may refer to it.
    PciFunction* owner = &function;
    const uint32_t addressAt = window.addressDword * 4;
    const uint32_t mask = window.enableMask;
    // The register the window points at, if enabled.
    auto target = [owner, addressAt, mask]() -> std::optional<uint64_t> {
        // The address dword is read at each access, so rewriting it moves or closes the window at
        // once. With mask 0x80000000, a value of 0x80000104 points at register 0x104.
        const uint32_t address = owner->Dword(addressAt);
        if ((address & mask) == 0) return std::nullopt;
        return address & ~mask;
    };
    // The block's own window accesses where it has them, so that it can tell them from its BAR's.
    const std::shared_ptr<CsrWindowTarget> own = std::dynamic_pointer_cast<CsrWindowTarget>(block);
    // The captured shared pointers keep the block alive for as long as the function holds these
    // behaviours.
    auto read = [block, own](uint64_t at) {
        return static_cast<uint32_t>(own ? own->WindowRead(at, 4) : block->Read(at, 4));
    };
    auto write = [block, own](uint64_t at, unsigned width, uint32_t value) {
        if (own) {
            own->WindowWrite(at, width, value);
        } else {
            block->Write(at, width, value);
        }
    };
    function.SetDwordReader(window.dataDword * 4, [target, read](uint32_t stored) {
        const std::optional<uint64_t> at = target();
        return at ? read(*at) : stored;
    });
    function.SetDwordWriter(window.dataDword * 4, [target, write](uint32_t stored, uint32_t written, uint8_t byteMask) {
        const std::optional<uint64_t> at = target();
        // A full dword must arrive as one 4-byte write, not as four single bytes. Returning
        // `stored` leaves the plain storage as it was before the window opened.
        if (at && byteMask == 0x0F) {
            write(*at, 4, written);
            return stored;
        }
        uint32_t kept = stored;
        // Partial writes go byte by byte. For mask 0x06 and 0xAABBCCDD, an open window gets 0xCC
        // at offset 1 and 0xBB at offset 2; a closed one turns a stored 0x11223344 into
        // 0x11BBCC44.
        for (unsigned byte = 0; byte < 4; ++byte) {
            if ((byteMask & (1u << byte)) == 0) continue;
            const uint32_t value = written >> (8 * byte) & 0xFF;
            if (at) {
                write(*at + byte, 1, value);
            } else {
                kept = (kept & ~(0xFFu << (8 * byte))) | value << (8 * byte);
            }
        }
        return kept;
    });
}

}  // namespace sim
