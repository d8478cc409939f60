// The pci section: PCI functions by address, each published as its sysfs
// folder; and the fw_status section: the host-interface function as the
// information tool finds it.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/smbios/sim_smbios.h"

namespace sim::description {

namespace {

constexpr char kDoc[] = "simulator/pci/README.md";

// A key read anywhere below must also stand in its list, since OnlyKeys refuses the rest. The same
// holds for the lists that follow.
constexpr std::string_view kFunctionKeyList[] = {
    "address",          "vendor",       "device",         "config_size",    "hex",    "at",
    "dwords",           "open_error",   "read_error",     "read_limit",     "class",  "revision",
    "subsystem_vendor", "subsystem_id", "interrupt_line", "multi_function", "bridge", "bars",
    "capabilities",     "pci_express",  "config_area"};
constexpr ObjectKeys kFunctionKeys{"pci[]", kFunctionKeyList};

constexpr std::string_view kBridgeKeyList[] = {"secondary", "subordinate"};
constexpr ObjectKeys kBridgeKeys{"pci[].bridge", kBridgeKeyList};

constexpr std::string_view kBarKeyList[] = {"index", "kind", "address", "size", "prefetchable", "map_error"};
constexpr ObjectKeys kBarKeys{"pci[].bars[]", kBarKeyList};

constexpr std::string_view kCapabilityKeyList[] = {"id", "length", "hex"};
constexpr ObjectKeys kCapabilityKeys{"pci[].capabilities[]", kCapabilityKeyList};

constexpr std::string_view kPciExpressKeyList[] = {"port_type", "max_payload_supported", "max_payload", "slot"};
constexpr ObjectKeys kPciExpressKeys{"pci[].pci_express", kPciExpressKeyList};

constexpr std::string_view kSlotKeyList[] = {"power_controller", "power_indicator", "hot_plug",
                                             "number",           "powered",         "card_present"};
constexpr ObjectKeys kSlotKeys{"pci[].pci_express.slot", kSlotKeyList};

constexpr std::string_view kConfigAreaKeyList[] = {"base", "bus_count_field", "enabled", "register_bits"};
constexpr ObjectKeys kConfigAreaKeys{"pci[].config_area", kConfigAreaKeyList};

constexpr std::string_view kFwStatusKeyList[] = {"kind", "registers", "device"};
constexpr ObjectKeys kFwStatusKeys{"fw_status", kFwStatusKeyList};

constexpr Named<PciBarKind> kBarKinds[] = {
    {"io", PciBarKind::kIo}, {"mem32", PciBarKind::kMemory32}, {"mem64", PciBarKind::kMemory64}};

constexpr Named<HostInterfaceKind> kFwStatusKinds[] = {{"present", HostInterfaceKind::kPresent},
                                                       {"other_vendor", HostInterfaceKind::kOtherVendor},
                                                       {"hidden", HostInterfaceKind::kHidden},
                                                       {"absent", HostInterfaceKind::kAbsent}};

// Reads the BAR itself. The keys "index" and "map_error" are accepted here but used by
// BuildFunction and FailBarMappings, which need the function and the machine.
PciBar BarValue(const json& entry, const std::string& where) {
    OnlyKeys(entry, kBarKeys, where);
    const PciBarKind* kind = FindNamed(kBarKinds, entry.value("kind", std::string("mem32")));
    if (kind == nullptr) Malformed(where, "\"kind\" is \"io\", \"mem32\" or \"mem64\"");
    PciBar bar;
    bar.kind = *kind;
    // The size has no sensible default, while a missing address means 0.
    if (!entry.contains("size")) Malformed(where, "needs a \"size\"");
    bar.size = Number(entry["size"], where);
    bar.address = entry.contains("address") ? Number(entry["address"], where) : 0;
    bar.prefetchable = Flag(entry, "prefetchable", false, where);
    return bar;
}

// Defaults are wrapped as JSON values so that given and missing numbers take the same path through
// Number.
PciExpressOptions PciExpressValue(const json& entry, const std::string& where) {
    OnlyKeys(entry, kPciExpressKeys, where);
    PciExpressOptions options;
    options.portType = static_cast<uint8_t>(Number(entry.value("port_type", json(0)), where));
    options.maxPayloadSupported = static_cast<uint8_t>(Number(entry.value("max_payload_supported", json(2)), where));
    options.maxPayload = static_cast<uint8_t>(Number(entry.value("max_payload", json(0)), where));
    // An empty "slot" object still makes a slot, with the defaults below; only leaving the key out
    // means a port without one.
    if (entry.contains("slot")) {
        const json& slot = entry["slot"];
        const std::string at = where + ".slot";
        OnlyKeys(slot, kSlotKeys, at);
        options.slot = PciExpressSlot{.powerController = Flag(slot, "power_controller", true, at),
                                      .powerIndicator = Flag(slot, "power_indicator", true, at),
                                      .hotPlugCapable = Flag(slot, "hot_plug", true, at),
                                      .physicalSlot = static_cast<uint16_t>(Number(slot.value("number", json(0)), at)),
                                      .powered = true,  // switched off once every function is in place
                                      .cardPresent = Flag(slot, "card_present", true, at)};
    }
    return options;
}

void AddCapabilities(PciFunction& function, const json& list, const std::string& where) {
    ForEachEntry(list, where, [&](const json& capability, const std::string& at, size_t) {
        OnlyKeys(capability, kCapabilityKeys, at);
        if (!capability.contains("id")) Malformed(at, "needs an \"id\"");
        // The hex text is the capability's body without its first two bytes, the id and the link
        // to the next capability, which AddCapability is left to provide.
        const auto body = HexBytes(capability.value("hex", std::string()), at);
        // Without a stated length the capability is as long as its body plus those two bytes, but
        // at least 4: six bytes of hex give 8, no hex gives 4.
        const size_t length =
            capability.contains("length") ? Number(capability["length"], at) : std::max<size_t>(4, body.size() + 2);
        // Without this check the copy below would run past the room reserved for the capability
        // and into whatever follows it.
        if (body.size() + 2 > length) Malformed(at, "\"hex\" is longer than the capability");
        const uint8_t offset = function.AddCapability(static_cast<uint8_t>(Number(capability["id"], at)), length);
        // The body starts behind the id and the link, so copying to the bare offset would destroy
        // the capability list.
        std::copy(body.begin(), body.end(), function.Config().begin() + offset + 2);
    });
}

// A memory BAR whose mappings fail, by /dev/mem and the driver alike, over the range it holds as described.
void FailBarMappings(Machine& machine, const PciBar& bar, const json& entry, const std::string& where) {
    // Called for each BAR, so the common case without the key leaves at once.
    if (!entry.contains("map_error")) return;
    if (bar.kind == PciBarKind::kIo) Malformed(where + ".map_error", "an I/O BAR is not mapped");
    machine.FailMappings(bar.address, bar.size, ErrnoValue(entry["map_error"], where + ".map_error"));
}

// Header fields, bridge buses, BARs, capabilities with PCI Express and its
// slot. Returns whether the slot starts switched off.
bool BuildFunction(Machine& machine, PciFunction& function, const json& entry, const std::string& where) {
    if (entry.contains("bridge")) {
        const json& bridge = entry["bridge"];
        OnlyKeys(bridge, kBridgeKeys, where + ".bridge");
        // The default for the subordinate bus is the secondary one, which describes a bridge with
        // a single bus behind it.
        const auto secondary = static_cast<uint8_t>(Number(bridge.value("secondary", json(0)), where));
        function.MakeBridge(secondary,
                            static_cast<uint8_t>(Number(bridge.value("subordinate", json(secondary)), where)));
    }
    if (entry.contains("class")) {
        // The three bytes are class, subclass and programming interface: 0x060400 is passed on as
        // 0x06, 0x04 and 0x00.
        const uint64_t code = Number(entry["class"], where);  // 0xCCSSPP
        function.SetClass(static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
                          static_cast<uint8_t>(code));
    }
    if (entry.contains("revision")) function.SetRevision(static_cast<uint8_t>(Number(entry["revision"], where)));
    // Either key alone is enough to set the pair; the one left out becomes 0.
    if (entry.contains("subsystem_vendor") || entry.contains("subsystem_id")) {
        function.SetSubsystem(static_cast<uint16_t>(Number(entry.value("subsystem_vendor", json(0)), where)),
                              static_cast<uint16_t>(Number(entry.value("subsystem_id", json(0)), where)));
    }
    if (entry.contains("interrupt_line")) {
        function.SetInterruptLine(static_cast<uint8_t>(Number(entry["interrupt_line"], where)));
    }
    function.SetMultiFunction(Flag(entry, "multi_function", false, where));
    if (entry.contains("bars")) {
        ForEachEntry(entry["bars"], where + ".bars", [&](const json& bar, const std::string& at, size_t b) {
            const PciBar value = BarValue(bar, at);
            // The index defaults to the entry's place in the list. A 64-bit BAR takes up two of
            // the registers, so an entry after it needs its own index: behind a mem64 BAR at 0 the
            // next free one is 2, not the default 1.
            function.SetBar(static_cast<unsigned>(Number(bar.value("index", json(b)), at)), value);
            FailBarMappings(machine, value, bar, at);
        });
    }
    // The listed capabilities are added before the PCI Express one, so adding an entry to the list
    // can move the latter to another offset. Raw overrides that name offsets depend on this order.
    if (entry.contains("capabilities")) AddCapabilities(function, entry["capabilities"], where + ".capabilities");
    if (!entry.contains("pci_express")) return false;
    const std::string at = where + ".pci_express";
    const PciExpressOptions options = PciExpressValue(entry["pci_express"], at);
    function.AddPciExpressCapability(options);
    // PciExpressValue always reports the slot as powered, so "powered" is read here from the JSON.
    // The empty object stands in when there is no slot.
    const json& slot = entry["pci_express"].value("slot", json::object());
    // True only for a slot that exists and is described with "powered": false. The caller acts on
    // it later.
    return options.slot && !Flag(slot, "powered", true, at + ".slot");
}

// The host bridge's memory-mapped configuration area.
PciConfigArea ConfigAreaValue(const json& entry, const std::string& where) {
    OnlyKeys(entry, kConfigAreaKeys, where);
    if (!entry.contains("base")) Malformed(where, "needs a \"base\"");
    // The range is checked on the full number, before it is narrowed to 8 bits: 256 would
    // otherwise become 0 and pass the later check in SetPciConfigArea.
    const uint64_t field = Number(entry.value("bus_count_field", json(0)), where);
    if (field > 3) Malformed(where, "\"bus_count_field\" is 0 to 3");
    return {.base = Number(entry["base"], where),
            .busCountField = static_cast<uint8_t>(field),
            .enabled = Flag(entry, "enabled", true, where),
            .registerBits = Number(entry.value("register_bits", json(0)), where)};
}

// Raw bytes and dwords, which may override what the model built (e.g. to
// make a capability list loop); a list of values is read in turn.
void OverrideConfig(PciFunction& function, const json& entry, uint64_t size, const std::string& where) {
    if (entry.contains("hex")) {
        // The bytes go straight into the configuration space from "at" on, or from its start when
        // "at" is missing.
        const auto bytes = HexBytes(entry["hex"].get<std::string>(), where);
        const uint64_t at = entry.contains("at") ? Number(entry["at"], where) : 0;
        if (at + bytes.size() > size) Malformed(where, "\"hex\" beyond the configuration space");
        std::copy(bytes.begin(), bytes.end(), function.Config().begin() + static_cast<ptrdiff_t>(at));
    }
    // Dwords are applied after the hex bytes, so they win where both cover the same place.
    if (!entry.contains("dwords")) return;
    if (!entry["dwords"].is_object()) Malformed(where + ".dwords", "expected an object of offsets");
    for (const auto& [key, value] : entry["dwords"].items()) {
        // JSON object keys are texts, so the key is wrapped as a JSON value for Number to read as
        // an offset.
        const uint64_t offset = Number(json(key), where + ".dwords");
        // An offset has to be a multiple of 4 with the whole dword inside the space: in 256 bytes
        // the last one allowed is 252.
        if (offset % 4 != 0 || offset + 4 > size) Malformed(where + ".dwords", "bad dword offset " + key);
        const auto dword = static_cast<uint32_t>(offset);
        // An array becomes a script of successive values, a single number a fixed content.
        if (value.is_array()) {
            std::vector<uint32_t> values;
            for (const json& v : value) values.push_back(static_cast<uint32_t>(Number(v, where + ".dwords")));
            function.ScriptDword(dword, std::move(values));
        } else {
            function.SetDword(dword, static_cast<uint32_t>(Number(value, where + ".dwords")));
        }
    }
}

void LoadPci(Context& context, const json& functions) {
    // Bridges whose slot starts without power. The functions behind a bridge may be listed after
    // it, so switching off has to wait until the whole list is installed.
    std::vector<std::shared_ptr<PciFunction>> switchedOff;
    ForEachEntry(functions, "pci", [&](const json& entry, const std::string& where, size_t) {
        OnlyKeys(entry, kFunctionKeys, where);
        // An address that is not a text is treated like a missing one, and text that FromText
        // cannot read ends in the same message.
        const std::optional<PciAddress> address = entry.contains("address") && entry["address"].is_string()
                                                      ? PciAddress::FromText(entry["address"].get<std::string>())
                                                      : std::nullopt;
        if (!address) Malformed(where, "needs an \"address\" in the form 0000:00:16.0");
        // Checked before installing, so a second entry cannot take the place of the first.
        if (FindPciFunction(context.machine, *address)) Malformed(where, "function listed twice");
        if (!entry.contains("vendor") || !entry.contains("device")) Malformed(where, "needs \"vendor\" and \"device\"");
        const uint64_t size = Number(entry.value("config_size", json(PciFunction::kStandardConfigSize)), where);
        // Checked early because the limits in OverrideConfig rest on this size.
        if (size != PciFunction::kStandardConfigSize && size != PciFunction::kExtendedConfigSize) {
            Malformed(where, "\"config_size\" is 256 or 4096");
        }
        auto function =
            InstallPciFunction(context.machine, *address, static_cast<uint16_t>(Number(entry["vendor"], where)),
                               static_cast<uint16_t>(Number(entry["device"], where)), size);
        // The model reports impossible values, such as a bad BAR, as logic errors without knowing
        // the description. They are turned into a message that names the entry.
        try {
            if (BuildFunction(context.machine, *function, entry, where)) switchedOff.push_back(function);
        } catch (const std::logic_error& error) {
            Malformed(where, error.what());
        }
        // Runs after the function is built, as it would otherwise be overwritten by the header
        // fields and capabilities.
        OverrideConfig(*function, entry, size, where);
        if (entry.contains("config_area")) {
            const std::string at = where + ".config_area";
            // The area is announced in a register of the host bridge, so the key is refused on any
            // other function.
            if (*address != kHostBridgePciAddress) Malformed(at, "belongs to the host bridge 0000:00:00.0");
            try {
                // Comes after the raw overrides: the two dwords of the area's register end up
                // showing the area even if "dwords" set or scripted them. The bridge is already
                // installed here, so it can be found and updated.
                SetPciConfigArea(context.machine, ConfigAreaValue(entry["config_area"], at));
            } catch (const std::invalid_argument& error) {
                Malformed(at, error.what());
            }
        }
        if (entry.contains("open_error")) function->FailOpen(ErrnoValue(entry["open_error"], where));
        if (entry.contains("read_error")) function->FailRead(ErrnoValue(entry["read_error"], where));
        if (entry.contains("read_limit")) function->LimitRead(Number(entry["read_limit"], where));
    });
    // By now each function behind these bridges is installed, whatever its place in the list.
    for (auto& bridge : switchedOff) bridge->SetSlotPower(false);
}

// The host-interface function 0000:00:16.0 with its six status registers.
void LoadFwStatus(Context& context, const json& section) {
    const std::string where = "fw_status";
    OnlyKeys(section, kFwStatusKeys, where);
    // A description without "kind" gets a function that is present.
    const HostInterfaceKind* kind = FindNamed(kFwStatusKinds, section.value("kind", std::string("present")));
    if (kind == nullptr) Malformed(where + ".kind", "is \"present\", \"other_vendor\", \"hidden\" or \"absent\"");
    // This finds a clash only if the pci section has been loaded already, which is why that
    // section is named in kFwStatusNeeds.
    if (FindPciFunction(context.machine, kHostInterfacePciAddress)) {
        Malformed(where, "0000:00:16.0 is also described in \"pci\"");
    }
    // Registers beyond the end of the given list stay 0: a list of two values sets FWSTS1 and
    // FWSTS2 and leaves the other four clear.
    std::array<uint32_t, 6> registers{};
    const json list = section.value("registers", json::array());
    // Too long a list is refused here, since the loop below writes one array element for each
    // entry.
    if (!list.is_array() || list.size() > registers.size()) {
        Malformed(where + ".registers", "expected a list of at most six: FWSTS1 to FWSTS6");
    }
    for (size_t i = 0; i < list.size(); ++i)
        registers[i] = static_cast<uint32_t>(Number(list[i], where + ".registers"));
    const uint64_t device = Number(section.value("device", json(0x7E70)), where + ".device");
    // Refused rather than cut: 0x17E70 would otherwise silently turn into 0x7E70.
    if (device > 0xFFFF) Malformed(where + ".device", "is 16 bits");
    InstallFwStatusFunction(context.machine, *kind, registers, static_cast<uint16_t>(device));
}

// Groups the key lists by section for the registrars below; an object type added to a section
// belongs here as well as in its reader.
constexpr const ObjectKeys* kPciObjects[] = {&kFunctionKeys,   &kBridgeKeys, &kBarKeys,       &kCapabilityKeys,
                                             &kPciExpressKeys, &kSlotKeys,   &kConfigAreaKeys};
constexpr const ObjectKeys* kFwStatusObjects[] = {&kFwStatusKeys};
constexpr std::string_view kFwStatusNeeds[] = {"pci"};

// Constructed at program start, which is how the loader becomes known without being called from
// here.
const SectionRegistrar kPciSection({.key = "pci", .order = 200, .load = LoadPci, .doc = kDoc, .objects = kPciObjects});
// Loads after the pci section through both its higher order and its stated need, as the clash
// check in LoadFwStatus requires.
const SectionRegistrar kFwStatusSection({.key = "fw_status",
                                         .order = 210,
                                         .load = LoadFwStatus,
                                         .needs = kFwStatusNeeds,
                                         .doc = kDoc,
                                         .objects = kFwStatusObjects});

}  // namespace

}  // namespace sim::description
