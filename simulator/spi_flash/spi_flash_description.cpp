// The spi_controller section: the SPI flash controller behind BAR 0 of
// 0000:00:31.5, its registers, its faults, and the flash it drives with the
// image built from its structured form.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/spi_flash/sim_flash_chip.h"
#include "simulator/spi_flash/sim_flash_image.h"
#include "simulator/spi_flash/sim_spi_controller.h"

namespace sim::description {

namespace {

// Each key list is wrapped in an ObjectKeys together with the path of the object it belongs to,
// and the reader of that object passes it to OnlyKeys before or while taking values. A key newly
// read by a function below must therefore be added to the matching list as well.
constexpr std::string_view kSectionKeyList[] = {"bar",       "vendor",           "device",           "saf",
                                                "lock_down", "jumper_installed", "descriptor_valid", "region_count",
                                                "regions",   "protected_ranges", "permissions",      "opcode_type",
                                                "opcodes",   "lower_vscc",       "upper_vscc",       "faults",
                                                "flash"};
constexpr ObjectKeys kSectionKeys{"spi_controller", kSectionKeyList};

constexpr std::string_view kRegionKeyList[] = {"index", "base", "limit"};
constexpr ObjectKeys kRegionKeys{"spi_controller.regions[]", kRegionKeyList};

constexpr std::string_view kRangeKeyList[] = {"index", "base", "limit", "read", "write"};
constexpr ObjectKeys kRangeKeys{"spi_controller.protected_ranges[]", kRangeKeyList};

constexpr std::string_view kFaultKeyList[] = {"busy", "done_never", "access_error", "cycle_error", "erase_type"};
constexpr ObjectKeys kFaultKeys{"spi_controller.faults", kFaultKeyList};

constexpr std::string_view kFlashKeyList[] = {"components", "descriptor", "upper_map", "gbe_banks", "raw"};
constexpr ObjectKeys kFlashKeys{"spi_controller.flash", kFlashKeyList};

constexpr std::string_view kComponentKeyList[] = {"size", "jedec_id"};
constexpr ObjectKeys kComponentKeys{"spi_controller.flash.components[]", kComponentKeyList};

constexpr std::string_view kDescriptorKeyList[] = {
    "signature", "component_base", "region_base", "master_base", "count_field", "densities", "masters", "map0", "map1"};
constexpr ObjectKeys kDescriptorKeys{"spi_controller.flash.descriptor", kDescriptorKeyList};

constexpr std::string_view kUpperMapKeyList[] = {"table_base", "length", "vscc_table"};
constexpr ObjectKeys kUpperMapKeys{"spi_controller.flash.upper_map", kUpperMapKeyList};

constexpr std::string_view kVsccEntryKeyList[] = {"id", "vscc"};
constexpr ObjectKeys kVsccEntryKeys{"spi_controller.flash.upper_map.vscc_table[]", kVsccEntryKeyList};

constexpr std::string_view kGbeBankKeyList[] = {"hex", "signature", "version"};
constexpr ObjectKeys kGbeBankKeys{"spi_controller.flash.gbe_banks[]", kGbeBankKeyList};

constexpr std::string_view kRawKeyList[] = {"at", "hex"};
constexpr ObjectKeys kRawKeys{"spi_controller.flash.raw[]", kRawKeyList};

// ReadFaults looks names up here, and its error message spells out both names by hand, so a new
// entry means changing that text too.
constexpr Named<SpiEraseFault> kEraseFaults[] = {{"64k_only", SpiEraseFault::kLargeOnly},
                                                 {"unknown", SpiEraseFault::kUnknown}};

// `object[key]` as a number up to `limit`, `fallback` when absent.
uint64_t Field(const json& object, const char* key, uint64_t fallback, uint64_t limit, const std::string& where) {
    // An absent key returns the fallback as it is; the limit is inclusive and applies only to a
    // value that is present.
    if (!object.contains(key)) return fallback;
    const std::string at = where + "." + key;
    const uint64_t value = Number(object[key], at);
    if (value > limit) Malformed(at, "is at most " + std::to_string(limit));
    return value;
}

// The UINT32_MAX limit makes the cast lossless for a value that is present: a larger number is
// reported as malformed instead of losing its upper bits.
uint32_t Dword(const json& object, const char* key, uint64_t fallback, const std::string& where) {
    return static_cast<uint32_t>(Field(object, key, fallback, UINT32_MAX, where));
}

// An absent key gives nullopt, while a key present with 0 gives the number 0, so the two stay
// distinct. The fallback passed to Field is never used, because presence is tested first.
std::optional<unsigned> CycleNumber(const json& faults, const char* key, const std::string& where) {
    if (!faults.contains(key)) return std::nullopt;
    return static_cast<unsigned>(Field(faults, key, 0, UINT32_MAX, where));
}

// The list `object[key]`, each entry checked against `keys`.
template <typename Each>
void ForEachListed(const json& object, const char* key, const ObjectKeys& keys, const std::string& where, Each each) {
    // A missing list counts as an empty one: the callback does not run and nothing is reported.
    if (!object.contains(key)) return;
    ForEachEntry(object[key], where + "." + key, [&](const json& entry, const std::string& at, size_t i) {
        // Keys are checked before the callback sees the entry, so the callbacks need no such check
        // of their own.
        OnlyKeys(entry, keys, at);
        each(entry, at, i);
    });
}

void ReadRegisters(const json& section, SpiControllerOptions& options, const std::string& where) {
    options.saf = Flag(section, "saf", false, where);
    options.lockDown = Flag(section, "lock_down", false, where);
    options.jumperInstalled = Flag(section, "jumper_installed", false, where);
    // Assigned only when the key is present. Otherwise the option keeps the state it was
    // constructed with, which may differ from an explicit false.
    if (section.contains("descriptor_valid")) options.descriptorValid = Flag(section, "descriptor_valid", false, where);
    options.regionCount = static_cast<unsigned>(Field(section, "region_count", 12, kFlashMaxRegions, where));
    ForEachListed(section, "regions", kRegionKeys, where, [&](const json& entry, const std::string& at, size_t i) {
        // An entry without an index takes its position in the list, so a plain list numbers its
        // regions 0, 1, 2 and so on. Base and limit are 15-bit values, and an omitted one is 0.
        options.regions.push_back({.index = static_cast<unsigned>(Field(entry, "index", i, kFlashMaxRegions, at)),
                                   .base = static_cast<uint32_t>(Field(entry, "base", 0, 0x7FFF, at)),
                                   .limit = static_cast<uint32_t>(Field(entry, "limit", 0, 0x7FFF, at))});
    });
    ForEachListed(
        section, "protected_ranges", kRangeKeys, where, [&](const json& entry, const std::string& at, size_t i) {
            const auto index = Field(entry, "index", i, kSpiProtectedRanges - 1, at);
            // An explicit index can collide with a default one. If the first entry says index 1
            // with a nonzero limit and the second has no index, the second also resolves to 1 and
            // is refused rather than replacing the first.
            if (options.protectedRanges[index]) Malformed(at, "protected range listed twice");
            // The limit goes into bits 16 to 30 and the base into bits 0 to 14, with the read and
            // write flags ORed in afterwards. Base 0x100 and limit 0x1FF without flags give
            // 0x01FF0100. The 0x7FFF limits keep the two fields from overlapping and the shifted
            // value within 32 bits.
            options.protectedRanges[index] = static_cast<uint32_t>(Field(entry, "limit", 0, 0x7FFF, at) << 16 |
                                                                   Field(entry, "base", 0, 0x7FFF, at)) |
                                             (Flag(entry, "read", false, at) ? kSpiProtectRead : 0) |
                                             (Flag(entry, "write", false, at) ? kSpiProtectWrite : 0);
        });
    options.permissions = Dword(section, "permissions", 0xFFFF, where);
    options.opcodeType = Dword(section, "opcode_type", 0, where);
    if (section.contains("opcodes")) {
        const std::vector<uint8_t> opcodes = HexBytes(section["opcodes"].get<std::string>(), where + ".opcodes");
        // This check has to come before the copy, which writes one element per byte given. A
        // shorter menu is accepted and leaves the remaining opcodes at their initial values.
        if (opcodes.size() > options.opcodes.size()) Malformed(where + ".opcodes", "the menu holds eight opcodes");
        std::copy(opcodes.begin(), opcodes.end(), options.opcodes.begin());
    }
    options.lowerVscc = Dword(section, "lower_vscc", 0, where);
    options.upperVscc = Dword(section, "upper_vscc", 0, where);
}

SpiFaults ReadFaults(const json& section, const std::string& where) {
    SpiFaults faults;
    // Without a "faults" object the default-constructed value is returned, and the caller still
    // passes it to SetFaults.
    if (!section.contains("faults")) return faults;
    const json& entry = section["faults"];
    const std::string at = where + ".faults";
    OnlyKeys(entry, kFaultKeys, at);
    faults.busyForEver = CycleNumber(entry, "busy", at);
    faults.doneNever = CycleNumber(entry, "done_never", at);
    faults.accessError = CycleNumber(entry, "access_error", at);
    faults.cycleError = CycleNumber(entry, "cycle_error", at);
    // Only these two faults refuse cycle 0; "busy" and "done_never" accept it.
    for (const auto* key : {"access_error", "cycle_error"}) {
        if (entry.contains(key) && CycleNumber(entry, key, at) == 0u) Malformed(at + "." + key, "cycles count from 1");
    }
    if (entry.contains("erase_type")) {
        // A value that is not a string is turned into text that matches no table entry, so it gets
        // the same message as an unknown name instead of a JSON type exception.
        const SpiEraseFault* fault = FindNamed(
            kEraseFaults, entry["erase_type"].is_string() ? entry["erase_type"].get<std::string>() : std::string());
        // The dereference below relies on Malformed not returning.
        if (fault == nullptr) Malformed(at + ".erase_type", "is \"64k_only\" or \"unknown\"");
        faults.eraseType = *fault;
    }
    return faults;
}

// The form's own initial values serve as fallbacks for the three base fields. The count field,
// densities and map words are assigned only when given, so whoever builds the image can tell an
// omitted field from one set to 0.
FlashDescriptorForm DescriptorValue(const json& entry, const std::string& at) {
    OnlyKeys(entry, kDescriptorKeys, at);
    FlashDescriptorForm form;
    form.signature = Dword(entry, "signature", kFlashDescriptorSignature, at);
    form.componentBase = static_cast<uint8_t>(Field(entry, "component_base", form.componentBase, 0xFF, at));
    form.regionBase = static_cast<uint8_t>(Field(entry, "region_base", form.regionBase, 0xFF, at));
    form.masterBase = static_cast<uint8_t>(Field(entry, "master_base", form.masterBase, 0xFF, at));
    // Two bits, 0 to 3. The value is not compared here with the number of components listed, so a
    // description can make the two disagree.
    if (entry.contains("count_field"))
        form.componentCountField = static_cast<uint8_t>(Field(entry, "count_field", 0, 3, at));
    if (entry.contains("densities")) {
        const json& list = entry["densities"];
        // The size test guards the loop below, which indexes a two-element array.
        if (!list.is_array() || list.empty() || list.size() > 2) Malformed(at + ".densities", "one or two codes");
        // With one code the second stays 0: a list holding only 5 yields 5 and 0.
        std::array<uint8_t, 2> codes{};
        for (size_t i = 0; i < list.size(); ++i) {
            const uint64_t code = Number(list[i], at + ".densities");
            if (code > 0xF) Malformed(at + ".densities", "a code is 4 bits");
            codes[i] = static_cast<uint8_t>(code);
        }
        form.densities = codes;
    }
    if (entry.contains("masters")) {
        // The words keep their order in the list, and their number is not limited here.
        ForEachEntry(entry["masters"], at + ".masters", [&](const json& word, const std::string& in, size_t) {
            const uint64_t value = Number(word, in);
            if (value > UINT32_MAX) Malformed(in, "is 32 bits");
            form.masters.push_back(static_cast<uint32_t>(value));
        });
    }
    if (entry.contains("map0")) form.map0 = Dword(entry, "map0", 0, at);
    if (entry.contains("map1")) form.map1 = Dword(entry, "map1", 0, at);
    return form;
}

FlashUpperMapForm UpperMapValue(const json& entry, const std::string& at) {
    OnlyKeys(entry, kUpperMapKeys, at);
    FlashUpperMapForm form;
    form.tableBase = static_cast<uint8_t>(Field(entry, "table_base", form.tableBase, 0xFF, at));
    // The length is taken as written and is not compared with the number of table entries read
    // below.
    if (entry.contains("length")) form.length = static_cast<uint8_t>(Field(entry, "length", 0, 0xFF, at));
    ForEachListed(entry, "vscc_table", kVsccEntryKeys, at, [&](const json& item, const std::string& in, size_t) {
        form.table.push_back({.id = Dword(item, "id", 0, in), .vscc = Dword(item, "vscc", 0, in)});
    });
    return form;
}

// The flash's components and its image form.
std::pair<std::vector<FlashComponent>, FlashImageForm> FlashValue(const json& section, const std::string& where) {
    const std::string at = where + ".flash";
    // A section without "flash" is read as an empty object, so it passes through the same code and
    // ends up with the default component and an otherwise unfilled form.
    const json flash = section.value("flash", json::object());
    OnlyKeys(flash, kFlashKeys, at);
    std::vector<FlashComponent> components;
    ForEachListed(flash, "components", kComponentKeys, at, [&](const json& entry, const std::string& in, size_t) {
        if (!entry.contains("size")) Malformed(in, "needs a \"size\"");
        const uint64_t size = Number(entry["size"], in);
        // The upper bound is inclusive: 1 << 27 is 134217728 bytes, exactly 128 MB.
        if (size == 0 || size > (uint64_t{1} << 27)) Malformed(in + ".size", "is 1 byte to 128 MB");
        components.push_back(
            {.size = size, .jedecId = static_cast<uint32_t>(Field(entry, "jedec_id", 0, 0xFFFFFF, in))});
    });
    // Covers both a missing and an empty list: the flash is then a single component of 16 << 20
    // bytes, which is 16 MB.
    if (components.empty()) components.push_back({.size = 16u << 20});
    if (components.size() > 2) Malformed(at + ".components", "one or two components");
    FlashImageForm form;
    // The descriptor and the upper map are filled in only when described. An empty object still
    // counts as present and yields a form with its defaults.
    if (flash.contains("descriptor")) form.descriptor = DescriptorValue(flash["descriptor"], at + ".descriptor");
    if (flash.contains("upper_map")) form.upperMap = UpperMapValue(flash["upper_map"], at + ".upper_map");
    ForEachListed(flash, "gbe_banks", kGbeBankKeys, at, [&](const json& entry, const std::string& in, size_t) {
        GbeBankForm bank;
        bank.hex = HexBytes(entry.value("hex", std::string()), in);
        bank.signature = static_cast<uint8_t>(Field(entry, "signature", bank.signature, 0xFF, in));
        if (entry.contains("version")) bank.version = static_cast<uint16_t>(Field(entry, "version", 0, 0xFFFF, in));
        form.gbeBanks.push_back(std::move(bank));
    });
    ForEachListed(flash, "raw", kRawKeys, at, [&](const json& entry, const std::string& in, size_t) {
        // The offset is limited to 32 bits only; whether the bytes fit inside the components is
        // not checked at this point.
        form.raw.push_back(
            {.at = Field(entry, "at", 0, UINT32_MAX, in), .bytes = HexBytes(entry.value("hex", std::string()), in)});
    });
    return {std::move(components), std::move(form)};
}

// Reads registers and flash, builds the controller from them, sets its faults, and only then
// attaches it to the machine, either to a PCI function that already exists or to a new one.
void LoadSpiController(Context& context, const json& section) {
    const std::string where = "spi_controller";
    OnlyKeys(section, kSectionKeys, where);
    SpiControllerOptions options;
    ReadRegisters(section, options, where);
    auto [components, form] = FlashValue(section, where);
    std::shared_ptr<SpiController> controller;
    try {
        // The components are moved away here, so they must not be used after this call.
        controller = MakeSpiController(context.machine, std::move(components), form, options);
    } catch (const std::invalid_argument& error) {
        // An invalid_argument from the construction is reported like any other error in the
        // description, under the section's path. Other exception types pass through unchanged.
        Malformed(where, error.what());
    }
    controller->SetFaults(ReadFaults(section, where));

    // A function the pci section describes keeps its header and BAR.
    if (const auto function = FindPciFunction(context.machine, kSpiPciAddress)) {
        // These keys have an effect only when the function is created below, so giving one here is
        // an error rather than being silently ignored.
        for (const char* key : {"bar", "vendor", "device"}) {
            if (section.contains(key)) Malformed(where + "." + key, "0000:00:31.5 is described in \"pci\"");
        }
        const auto bar = function->Bar(0);
        // The controller's registers sit behind BAR 0 as memory, so a missing BAR or an I/O one
        // cannot carry them.
        if (!bar || bar->kind == PciBarKind::kIo) Malformed(where, "0000:00:31.5 of \"pci\" has no memory BAR 0");
        BindSpiController(context.machine, function, controller);
        return;
    }
    const uint32_t bar = Dword(section, "bar", kSpiDefaultBar, where);
    // The base must be a multiple of the register block size. With 4 KB blocks, 0xFE010800 leaves
    // a remainder of 0x800 and is refused.
    if (bar % kSpiRegisterBlockSize != 0) Malformed(where + ".bar", "is 4-KB aligned");
    // Reached only when no function exists at the address. Vendor and device are 16-bit, so the
    // casts lose nothing from a value that was given.
    InstallSpiFunction(context.machine, controller, bar,
                       static_cast<uint16_t>(Field(section, "vendor", 0x1E7C, 0xFFFF, where)),
                       static_cast<uint16_t>(Field(section, "device", 0, 0xFFFF, where)));
}

// Every key table defined above is listed here and handed to the registrar; a new one has to be
// added by hand.
constexpr const ObjectKeys* kObjects[] = {&kSectionKeys,   &kRegionKeys,    &kRangeKeys,      &kFaultKeys,
                                          &kFlashKeys,     &kComponentKeys, &kDescriptorKeys, &kUpperMapKeys,
                                          &kVsccEntryKeys, &kGbeBankKeys,   &kRawKeys};
// The controller may sit behind a function the pci section describes.
constexpr std::string_view kNeeds[] = {"pci"};

// Constructing this object during static initialization is what registers the section. Nothing in
// the file calls LoadSpiController directly; it is reached through the load pointer.
const SectionRegistrar kSection({.key = "spi_controller",
                                 .order = 250,
                                 .load = LoadSpiController,
                                 .needs = kNeeds,
                                 .doc = "simulator/spi_flash/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
