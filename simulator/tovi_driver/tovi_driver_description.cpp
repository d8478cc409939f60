// The tovi_driver section: the adapter library's kernel driver, whether its
// module is installed or loaded, its major number, version and run domain,
// references of other processes, its PCI devices and the faults to inject.
#include <cerrno>
#include <string>

#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"

namespace sim::description {

namespace {

// Reads one JSON section into a simulated kernel driver installed on the machine of the given
// context. The install options are gathered first, because installing the driver takes them and
// yields the object that the later steps configure with references, faults, canned answers and PCI
// devices. Each kind of JSON object has its own key list, checked before its values reach the
// driver. Everything here has internal linkage, so the loader is reached through the registrar at
// the end.
constexpr std::string_view kDriverKeyList[] = {
    "module_installed", "loaded",           "node_on_load", "major",     "version",
    "run_domain",       "other_references", "open_error",   "fail_load", "fail_allocations",
    "fail_requests",    "status_answers",   "pci_devices",  "in_use",    "fail_dma_from"};
// The list must hold each key that LoadToviDriver reads; a new setting needs its key here as well
// as the code that reads it.
constexpr ObjectKeys kDriverKeys{"tovi_driver", kDriverKeyList};

constexpr std::string_view kFailRequestKeyList[] = {"code", "function", "error"};
// "error" is listed but may be left out, while ForEachRequest insists on the other two.
constexpr ObjectKeys kFailRequestKeys{"tovi_driver.fail_requests[]", kFailRequestKeyList};

constexpr std::string_view kStatusAnswerKeyList[] = {"code", "function", "status"};
constexpr ObjectKeys kStatusAnswerKeys{"tovi_driver.status_answers[]", kStatusAnswerKeyList};

constexpr std::string_view kPciDeviceKeyList[] = {"bus", "device", "function", "segment", "hex"};
constexpr ObjectKeys kPciDeviceKeys{"tovi_driver.pci_devices[]", kPciDeviceKeyList};

constexpr std::string_view kInUseKeyList[] = {"bus", "device", "function", "segment"};
// The same location keys as a PCI device but without "hex", since an entry here only points at a
// location and brings no bytes.
constexpr ObjectKeys kInUseKeys{"tovi_driver.in_use[]", kInUseKeyList};

// The location an object gives by bus, device, function and segment (each 0 by default).
ToviLocation LocationOf(const json& entry, const std::string& where) {
    // The default is a json value rather than a plain 0, so value() hands back the entry
    // unconverted and Number can read text such as "0x1F" as well as a number. With an int
    // default, value() would throw on text.
    auto field = [&](const char* name) { return static_cast<uint8_t>(Number(entry.value(name, json(0)), where)); };
    // An entry of {"bus": 3} gives bus 3, device 0, function 0, segment 0. The segment goes last,
    // although addresses are usually written with it first.
    return ToviPciLocation(field("bus"), field("device"), field("function"), field("segment"));
}

// Each entry of the list `key` of requests, by "code" and "function".
template <typename Apply>
void ForEachRequest(const json& section, const char* key, const ObjectKeys& keys, Apply apply) {
    // A missing list means no calls to apply, so callers need no check of their own.
    if (!section.contains(key)) return;
    ForEachEntry(section[key], std::string("tovi_driver.") + key,
                 [&](const json& entry, const std::string& at, size_t) {
                     // Both keys are checked before the lookups below, because operator[] on a
                     // const json must not be given a missing key.
                     if (!entry.contains("code") || !entry.contains("function"))
                         Malformed(at, "needs \"code\" and \"function\"");
                     const auto code = static_cast<unsigned long>(Number(entry["code"], at));
                     const uint64_t function = Number(entry["function"], at);
                     OnlyKeys(entry, keys, at);
                     apply(entry, at, code, function);
                 });
}

// Settings read before Install go into the options; those read after it are calls on the installed
// driver, so a new setting belongs on the side that matches how the driver takes it.
void LoadToviDriver(Context& context, const json& section) {
    const std::string where = "tovi_driver";
    OnlyKeys(section, kDriverKeys, where);
    ToviDriver::Options options;
    options.moduleInstalled = section.value("module_installed", true);
    options.loaded = section.value("loaded", false);
    options.nodeOnLoad = section.value("node_on_load", false);
    // Without the key the field keeps the default that Options gives it, so no second default is
    // written here. The version and run domain work the same way.
    if (section.contains("major")) options.major = static_cast<uint32_t>(Number(section["major"], where));
    if (section.contains("version")) options.version = section["version"].get<std::string>();
    if (section.contains("run_domain")) options.runDomain = static_cast<uint32_t>(Number(section["run_domain"], where));
    auto driver = ToviDriver::Install(context.machine, options);
    if (section.contains("other_references")) {
        driver->AddReferences(static_cast<uint32_t>(Number(section["other_references"], where)));
    }
    // Called only when the key is present, as there is no error number that could serve as a
    // default here. The two switches below have false for that and are set every time.
    if (section.contains("open_error")) driver->FailOpen(ErrnoValue(section["open_error"], where));
    driver->FailLoad(section.value("fail_load", false));
    driver->FailAllocations(section.value("fail_allocations", false));
    ForEachRequest(section, "fail_requests", kFailRequestKeys,
                   [&](const json& entry, const std::string& at, unsigned long code, uint64_t function) {
                       // An entry without "error" fails its request with EIO.
                       driver->FailRequest(code, function,
                                           entry.contains("error") ? ErrnoValue(entry["error"], at) : EIO);
                   });
    ForEachRequest(section, "status_answers", kStatusAnswerKeys,
                   [&](const json& entry, const std::string& at, unsigned long code, uint64_t function) {
                       // Unlike the error above, a status has no default, so an entry without one
                       // is refused.
                       if (!entry.contains("status")) Malformed(at, "needs a \"status\"");
                       driver->AnswerStatus(code, function, static_cast<uint32_t>(Number(entry["status"], at)));
                   });
    if (section.contains("pci_devices")) {
        ForEachEntry(section["pci_devices"], where + ".pci_devices",
                     [&](const json& device, const std::string& at, size_t) {
                         OnlyKeys(device, kPciDeviceKeys, at);
                         driver->AddPciDevice(LocationOf(device, at), HexBytes(device.value("hex", std::string()), at));
                     });
    }
    if (section.contains("in_use")) {
        ForEachEntry(section["in_use"], where + ".in_use", [&](const json& location, const std::string& at, size_t) {
            OnlyKeys(location, kInUseKeys, at);
            driver->MarkInUseByOther(LocationOf(location, at));
        });
    }
    if (section.contains("fail_dma_from")) {
        // The key is part of the place passed to Number, so a complaint about the value can name
        // this key and not just the section.
        driver->FailDmaAllocationsFrom(Number(section["fail_dma_from"], where + ".fail_dma_from"));
    }
}

// The driver's module lies under the release uname gives, and its PCI
// devices are functions of the pci section's tree.
constexpr std::string_view kNeeds[] = {"uname", "pci"};
constexpr const ObjectKeys* kObjects[] = {&kDriverKeys, &kFailRequestKeys, &kStatusAnswerKeys, &kPciDeviceKeys,
                                          &kInUseKeys};

// Constructed during static initialisation, before any description is loaded by main. No other
// file can name anything here, so the object file must be linked in for the section to exist.
const SectionRegistrar kSection({.key = "tovi_driver",
                                 .order = 500,
                                 .load = LoadToviDriver,
                                 .needs = kNeeds,
                                 .doc = "simulator/tovi_driver/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
