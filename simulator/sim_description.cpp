// Machine description files: a JSON object whose sections build the
// simulated machine of an end-to-end run. docs/simulator.md lists them.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/smbios/sim_smbios.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"

namespace sim {

namespace {

using nlohmann::json;

[[noreturn]] void Malformed(const std::string& where, const std::string& what) {
    throw std::runtime_error("machine description: " + where + ": " + what);
}

// Numbers may be written as JSON numbers or as texts in C notation ("0xF0000").
uint64_t Number(const json& value, const std::string& where) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        errno = 0;
        char* end = nullptr;
        const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
        if (!text.empty() && errno == 0 && end != nullptr && *end == '\0') return parsed;
    }
    Malformed(where, "expected a non-negative number");
}

int64_t SignedNumber(const json& value, const std::string& where) {
    if (value.is_number_integer()) return value.get<int64_t>();
    return static_cast<int64_t>(Number(value, where));
}

std::vector<uint8_t> HexBytes(const std::string& text, const std::string& where) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) Malformed(where, "not a hex digit in \"hex\"");
        digits += c;
    }
    if (digits.size() % 2 != 0) Malformed(where, "odd number of hex digits");
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Refuses keys a section does not know, so that a typo does not silently
// leave part of a machine out.
void OnlyKeys(const json& object, std::initializer_list<const char*> keys, const std::string& where) {
    if (!object.is_object()) Malformed(where, "expected an object");
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const char* allowed : keys) known = known || key == allowed;
        if (!known) Malformed(where, "unknown key \"" + key + "\"");
    }
}

int ErrnoValue(const json& value, const std::string& where) {
    static constexpr struct {
        const char* name;
        int value;
    } kNames[] = {{"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EPERM", EPERM}, {"EIO", EIO},
                  {"ENODEV", ENODEV}, {"EBUSY", EBUSY},   {"EINVAL", EINVAL}, {"ENXIO", ENXIO}};
    if (value.is_string()) {
        for (const auto& entry : kNames) {
            if (value.get<std::string>() == entry.name) return entry.value;
        }
    }
    return static_cast<int>(Number(value, where));
}

void LoadFiles(Machine& machine, const json& files) {
    if (!files.is_array()) Malformed("files", "expected an array");
    for (size_t i = 0; i < files.size(); ++i) {
        const json& file = files[i];
        const std::string where = "files[" + std::to_string(i) + "]";
        OnlyKeys(file, {"path", "content", "hex", "writable", "open_error", "read_error", "write_limit"}, where);
        if (!file.contains("path") || !file["path"].is_string()) Malformed(where, "needs a \"path\"");
        std::string content;
        if (file.contains("content")) content = file["content"].get<std::string>();
        if (file.contains("hex")) {
            const auto bytes = HexBytes(file["hex"].get<std::string>(), where);
            content.assign(bytes.begin(), bytes.end());
        }
        FileNode& node = machine.AddFile(file["path"], content, file.value("writable", false));
        if (file.contains("open_error")) node.FailOpen(ErrnoValue(file["open_error"], where));
        if (file.contains("read_error")) node.FailRead(ErrnoValue(file["read_error"], where));
        if (file.contains("write_limit")) node.LimitWrite(Number(file["write_limit"], where));
    }
}

void LoadPrograms(Machine& machine, const json& programs) {
    if (!programs.is_array()) Malformed("programs", "expected an array");
    for (size_t i = 0; i < programs.size(); ++i) {
        const json& program = programs[i];
        const std::string where = "programs[" + std::to_string(i) + "]";
        OnlyKeys(program, {"path", "exit", "output", "missing"}, where);
        if (!program.contains("path") || !program["path"].is_string()) Malformed(where, "needs a \"path\"");
        if (program.value("missing", false)) {
            machine.RemoveProgram(program["path"]);
            continue;
        }
        machine.SetProgramResult(program["path"],
                                 static_cast<int>(SignedNumber(program.value("exit", json(0)), where)),
                                 program.value("output", std::string()));
    }
}

void LoadMemory(Machine& machine, const json& memory) {
    if (!memory.is_array()) Malformed("memory", "expected an array");
    for (size_t i = 0; i < memory.size(); ++i) {
        const json& region = memory[i];
        const std::string where = "memory[" + std::to_string(i) + "]";
        OnlyKeys(region, {"base", "size", "fill", "hex", "at"}, where);
        if (!region.contains("base")) Malformed(where, "needs a \"base\"");
        std::vector<uint8_t> bytes;
        if (region.contains("size")) {
            bytes.assign(Number(region["size"], where),
                         static_cast<uint8_t>(Number(region.value("fill", json(0)), where)));
        }
        if (region.contains("hex")) {
            const auto data = HexBytes(region["hex"].get<std::string>(), where);
            const uint64_t at = region.contains("at") ? Number(region["at"], where) : 0;
            if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), 0);
            std::copy(data.begin(), data.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
        }
        if (bytes.empty()) Malformed(where, "needs a \"size\" or \"hex\"");
        machine.AddMemory(Number(region["base"], where), std::move(bytes));
    }
}

void LoadCpuid(Machine& machine, const json& leaves) {
    if (!leaves.is_array()) Malformed("cpuid", "expected an array");
    for (size_t i = 0; i < leaves.size(); ++i) {
        const json& leaf = leaves[i];
        const std::string where = "cpuid[" + std::to_string(i) + "]";
        OnlyKeys(leaf, {"leaf", "subleaf", "eax", "ebx", "ecx", "edx"}, where);
        auto reg = [&](const char* name) {
            return static_cast<uint32_t>(Number(leaf.value(name, json(0)), where));
        };
        machine.SetCpuid(static_cast<uint32_t>(Number(leaf.value("leaf", json(0)), where)),
                         static_cast<uint32_t>(Number(leaf.value("subleaf", json(0)), where)),
                         {reg("eax"), reg("ebx"), reg("ecx"), reg("edx")});
    }
}


// The host-interface device with its firmware clients, each answered by its
// list of replies: a hex text, {"hex", "delay_ms"}, or null for a request
// that is never answered.
std::shared_ptr<HostInterfaceDevice> LoadHostInterface(Machine& machine, const json& section) {
    OnlyKeys(section, {"nodes", "open_no_device", "open_error", "write_limit", "read_error", "clients"},
             "host_interface");
    bool primary = true;
    bool fallback = false;
    if (section.contains("nodes")) {
        const json& nodes = section["nodes"];
        if (!nodes.is_array() || nodes.empty()) Malformed("host_interface.nodes", "expected a list of node paths");
        primary = false;
        for (const json& node : nodes) {
            const std::string path = node.is_string() ? node.get<std::string>() : std::string();
            if (path == HostInterfaceDevice::kNode) {
                primary = true;
            } else if (path == HostInterfaceDevice::kFallbackNode) {
                fallback = true;
            } else {
                Malformed("host_interface.nodes", "not a host-interface node: " + node.dump());
            }
        }
    }
    const auto nodes = !fallback ? HostInterfaceDevice::Nodes::Primary
                       : primary ? HostInterfaceDevice::Nodes::Both
                                 : HostInterfaceDevice::Nodes::Fallback;
    auto device = HostInterfaceDevice::Install(machine, nodes);
    if (section.contains("open_no_device")) {
        device->FailOpensWithNoDevice(static_cast<unsigned>(Number(section["open_no_device"], "host_interface")));
    }
    if (section.contains("open_error")) device->FailOpen(ErrnoValue(section["open_error"], "host_interface"));
    if (section.contains("write_limit")) device->LimitWrite(Number(section["write_limit"], "host_interface"));
    if (section.contains("read_error")) device->FailRead(ErrnoValue(section["read_error"], "host_interface"));
    if (!section.contains("clients")) return device;

    const json& clients = section["clients"];
    if (!clients.is_array()) Malformed("host_interface.clients", "expected an array");
    for (size_t i = 0; i < clients.size(); ++i) {
        const json& client = clients[i];
        const std::string where = "host_interface.clients[" + std::to_string(i) + "]";
        OnlyKeys(client, {"id", "max_length", "version", "refused", "replies"}, where);
        const std::optional<ClientId> id =
            client.contains("id") && client["id"].is_string() ? ClientIdFromText(client["id"].get<std::string>())
                                                              : std::nullopt;
        if (!id) Malformed(where, "needs an \"id\" in the form 12F80028-B4B7-4B2D-ACA8-46E0FF65814C");
        if (device->FindClient(*id) != nullptr) Malformed(where, "client listed twice");
        // Refused as busy, or with the errno given.
        const json refused = client.value("refused", json(false));
        const int refuseError = refused.is_boolean() ? (refused.get<bool>() ? EBUSY : 0) : ErrnoValue(refused, where);
        auto script = std::make_shared<ScriptedClient>();
        device->AddClient({.id = *id,
                           .maxMessageLength = static_cast<uint32_t>(Number(client.value("max_length", json(4096)), where)),
                           .protocolVersion = static_cast<uint8_t>(Number(client.value("version", json(1)), where)),
                           .refuseError = refuseError,
                           .model = script});
        const json replies = client.value("replies", json::array());
        if (!replies.is_array()) Malformed(where + ".replies", "expected an array");
        for (const json& reply : replies) {
            if (reply.is_null()) {
                script->NoReply();
            } else if (reply.is_string()) {
                script->Reply(HexBytes(reply.get<std::string>(), where));
            } else {
                OnlyKeys(reply, {"hex", "delay_ms"}, where + ".replies");
                script->Reply(HexBytes(reply.value("hex", std::string()), where),
                              Number(reply.value("delay_ms", json(0)), where));
            }
        }
    }
    return device;
}

// The adapter library's kernel driver: whether its module is installed or
// loaded, its major number, version and run domain, references of other
// processes, its PCI devices and the faults to inject.
void LoadToviDriver(Machine& machine, const json& section) {
    const std::string where = "tovi_driver";
    OnlyKeys(section,
             {"module_installed", "loaded", "node_on_load", "major", "version", "run_domain", "other_references",
              "open_error", "fail_load", "fail_allocations", "fail_requests", "status_answers", "pci_devices"},
             where);
    ToviDriver::Options options;
    options.moduleInstalled = section.value("module_installed", true);
    options.loaded = section.value("loaded", false);
    options.nodeOnLoad = section.value("node_on_load", false);
    if (section.contains("major")) options.major = static_cast<uint32_t>(Number(section["major"], where));
    if (section.contains("version")) options.version = section["version"].get<std::string>();
    if (section.contains("run_domain")) options.runDomain = static_cast<uint32_t>(Number(section["run_domain"], where));
    auto driver = ToviDriver::Install(machine, options);
    if (section.contains("other_references")) {
        driver->AddReferences(static_cast<uint32_t>(Number(section["other_references"], where)));
    }
    if (section.contains("open_error")) driver->FailOpen(ErrnoValue(section["open_error"], where));
    driver->FailLoad(section.value("fail_load", false));
    driver->FailAllocations(section.value("fail_allocations", false));
    auto requests = [&](const char* key, auto apply) {
        if (!section.contains(key)) return;
        const json& list = section[key];
        if (!list.is_array()) Malformed(where + "." + key, "expected an array");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + "." + key + "[" + std::to_string(i) + "]";
            if (!list[i].contains("code") || !list[i].contains("function")) Malformed(at, "needs \"code\" and \"function\"");
            apply(list[i], at, static_cast<unsigned long>(Number(list[i]["code"], at)), Number(list[i]["function"], at));
        }
    };
    requests("fail_requests", [&](const json& entry, const std::string& at, unsigned long code, uint64_t function) {
        OnlyKeys(entry, {"code", "function", "error"}, at);
        driver->FailRequest(code, function, entry.contains("error") ? ErrnoValue(entry["error"], at) : EIO);
    });
    requests("status_answers", [&](const json& entry, const std::string& at, unsigned long code, uint64_t function) {
        OnlyKeys(entry, {"code", "function", "status"}, at);
        if (!entry.contains("status")) Malformed(at, "needs a \"status\"");
        driver->AnswerStatus(code, function, static_cast<uint32_t>(Number(entry["status"], at)));
    });
    if (section.contains("pci_devices")) {
        const json& devices = section["pci_devices"];
        if (!devices.is_array()) Malformed(where + ".pci_devices", "expected an array");
        for (size_t i = 0; i < devices.size(); ++i) {
            const json& device = devices[i];
            const std::string at = where + ".pci_devices[" + std::to_string(i) + "]";
            OnlyKeys(device, {"bus", "device", "function", "segment", "hex"}, at);
            auto field = [&](const char* name) { return static_cast<uint8_t>(Number(device.value(name, json(0)), at)); };
            driver->AddPciDevice(ToviPciLocation(field("bus"), field("device"), field("function"), field("segment")),
                                 HexBytes(device.value("hex", std::string()), at));
        }
    }
}

// PCI functions by address, each published as its sysfs folder: identifiers,
// size, header fields, bridge buses, BARs, capabilities with PCI Express and
// its slot, then raw bytes and dwords (which may override what the model
// built, e.g. to make a list loop), and faults of the file.
bool Flag(const json& object, const char* key, bool fallback, const std::string& where) {
    if (!object.contains(key)) return fallback;
    if (!object[key].is_boolean()) Malformed(where, std::string("\"") + key + "\" is true or false");
    return object[key].get<bool>();
}

PciBar BarValue(const json& entry, const std::string& where) {
    OnlyKeys(entry, {"index", "kind", "address", "size", "prefetchable"}, where);
    const std::string kind = entry.value("kind", std::string("mem32"));
    PciBar bar;
    if (kind == "io") {
        bar.kind = PciBarKind::kIo;
    } else if (kind == "mem32") {
        bar.kind = PciBarKind::kMemory32;
    } else if (kind == "mem64") {
        bar.kind = PciBarKind::kMemory64;
    } else {
        Malformed(where, "\"kind\" is \"io\", \"mem32\" or \"mem64\"");
    }
    if (!entry.contains("size")) Malformed(where, "needs a \"size\"");
    bar.size = Number(entry["size"], where);
    bar.address = entry.contains("address") ? Number(entry["address"], where) : 0;
    bar.prefetchable = Flag(entry, "prefetchable", false, where);
    return bar;
}

PciExpressOptions PciExpressValue(const json& entry, const std::string& where) {
    OnlyKeys(entry, {"port_type", "max_payload_supported", "max_payload", "slot"}, where);
    PciExpressOptions options;
    options.portType = static_cast<uint8_t>(Number(entry.value("port_type", json(0)), where));
    options.maxPayloadSupported = static_cast<uint8_t>(Number(entry.value("max_payload_supported", json(2)), where));
    options.maxPayload = static_cast<uint8_t>(Number(entry.value("max_payload", json(0)), where));
    if (entry.contains("slot")) {
        const json& slot = entry["slot"];
        const std::string at = where + ".slot";
        OnlyKeys(slot, {"power_controller", "power_indicator", "hot_plug", "number", "powered", "card_present"}, at);
        options.slot = PciExpressSlot{.powerController = Flag(slot, "power_controller", true, at),
                                      .powerIndicator = Flag(slot, "power_indicator", true, at),
                                      .hotPlugCapable = Flag(slot, "hot_plug", true, at),
                                      .physicalSlot = static_cast<uint16_t>(Number(slot.value("number", json(0)), at)),
                                      .powered = true,  // switched off once every function is in place
                                      .cardPresent = Flag(slot, "card_present", true, at)};
    }
    return options;
}

void LoadPci(Machine& machine, const json& functions) {
    if (!functions.is_array()) Malformed("pci", "expected an array");
    std::vector<std::shared_ptr<PciFunction>> switchedOff;
    for (size_t i = 0; i < functions.size(); ++i) {
        const json& entry = functions[i];
        const std::string where = "pci[" + std::to_string(i) + "]";
        OnlyKeys(entry,
                 {"address", "vendor", "device", "config_size", "hex", "at", "dwords", "open_error", "read_error",
                  "read_limit", "class", "revision", "subsystem_vendor", "subsystem_id", "interrupt_line",
                  "multi_function", "bridge", "bars", "capabilities", "pci_express"},
                 where);
        const std::optional<PciAddress> address =
            entry.contains("address") && entry["address"].is_string()
                ? PciAddress::FromText(entry["address"].get<std::string>())
                : std::nullopt;
        if (!address) Malformed(where, "needs an \"address\" in the form 0000:00:16.0");
        if (FindPciFunction(machine, *address)) Malformed(where, "function listed twice");
        if (!entry.contains("vendor") || !entry.contains("device")) Malformed(where, "needs \"vendor\" and \"device\"");
        const uint64_t size = Number(entry.value("config_size", json(PciFunction::kStandardConfigSize)), where);
        if (size != PciFunction::kStandardConfigSize && size != PciFunction::kExtendedConfigSize) {
            Malformed(where, "\"config_size\" is 256 or 4096");
        }
        auto function = InstallPciFunction(machine, *address, static_cast<uint16_t>(Number(entry["vendor"], where)),
                                           static_cast<uint16_t>(Number(entry["device"], where)), size);
        try {
            if (entry.contains("bridge")) {
                const json& bridge = entry["bridge"];
                OnlyKeys(bridge, {"secondary", "subordinate"}, where + ".bridge");
                const auto secondary = static_cast<uint8_t>(Number(bridge.value("secondary", json(0)), where));
                function->MakeBridge(secondary,
                                     static_cast<uint8_t>(Number(bridge.value("subordinate", json(secondary)), where)));
            }
            if (entry.contains("class")) {
                const uint64_t code = Number(entry["class"], where);  // 0xCCSSPP
                function->SetClass(static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
                                   static_cast<uint8_t>(code));
            }
            if (entry.contains("revision")) function->SetRevision(static_cast<uint8_t>(Number(entry["revision"], where)));
            if (entry.contains("subsystem_vendor") || entry.contains("subsystem_id")) {
                function->SetSubsystem(static_cast<uint16_t>(Number(entry.value("subsystem_vendor", json(0)), where)),
                                       static_cast<uint16_t>(Number(entry.value("subsystem_id", json(0)), where)));
            }
            if (entry.contains("interrupt_line")) {
                function->SetInterruptLine(static_cast<uint8_t>(Number(entry["interrupt_line"], where)));
            }
            function->SetMultiFunction(Flag(entry, "multi_function", false, where));
            if (entry.contains("bars")) {
                if (!entry["bars"].is_array()) Malformed(where + ".bars", "expected an array");
                for (size_t b = 0; b < entry["bars"].size(); ++b) {
                    const std::string at = where + ".bars[" + std::to_string(b) + "]";
                    const json& bar = entry["bars"][b];
                    function->SetBar(static_cast<unsigned>(Number(bar.value("index", json(b)), at)), BarValue(bar, at));
                }
            }
            if (entry.contains("capabilities")) {
                if (!entry["capabilities"].is_array()) Malformed(where + ".capabilities", "expected an array");
                for (size_t c = 0; c < entry["capabilities"].size(); ++c) {
                    const std::string at = where + ".capabilities[" + std::to_string(c) + "]";
                    const json& capability = entry["capabilities"][c];
                    OnlyKeys(capability, {"id", "length", "hex"}, at);
                    const auto body = HexBytes(capability.value("hex", std::string()), at);
                    const size_t length = capability.contains("length") ? Number(capability["length"], at)
                                                                        : std::max<size_t>(4, body.size() + 2);
                    if (body.size() + 2 > length) Malformed(at, "\"hex\" is longer than the capability");
                    const uint8_t offset = function->AddCapability(static_cast<uint8_t>(Number(capability["id"], at)), length);
                    std::copy(body.begin(), body.end(), function->Config().begin() + offset + 2);
                }
            }
            if (entry.contains("pci_express")) {
                const std::string at = where + ".pci_express";
                const PciExpressOptions options = PciExpressValue(entry["pci_express"], at);
                function->AddPciExpressCapability(options);
                const json& slot = entry["pci_express"].value("slot", json::object());
                if (options.slot && !Flag(slot, "powered", true, at + ".slot")) switchedOff.push_back(function);
            }
        } catch (const std::logic_error& error) {
            Malformed(where, error.what());
        }
        if (entry.contains("hex")) {
            const auto bytes = HexBytes(entry["hex"].get<std::string>(), where);
            const uint64_t at = entry.contains("at") ? Number(entry["at"], where) : 0;
            if (at + bytes.size() > size) Malformed(where, "\"hex\" beyond the configuration space");
            std::copy(bytes.begin(), bytes.end(), function->Config().begin() + static_cast<ptrdiff_t>(at));
        }
        if (entry.contains("dwords")) {
            if (!entry["dwords"].is_object()) Malformed(where + ".dwords", "expected an object of offsets");
            for (const auto& [key, value] : entry["dwords"].items()) {
                const uint64_t offset = Number(json(key), where + ".dwords");
                if (offset % 4 != 0 || offset + 4 > size) Malformed(where + ".dwords", "bad dword offset " + key);
                const auto dword = static_cast<uint32_t>(offset);
                if (value.is_array()) {
                    std::vector<uint32_t> values;
                    for (const json& v : value) values.push_back(static_cast<uint32_t>(Number(v, where + ".dwords")));
                    function->ScriptDword(dword, std::move(values));
                } else {
                    function->SetDword(dword, static_cast<uint32_t>(Number(value, where + ".dwords")));
                }
            }
        }
        if (entry.contains("open_error")) function->FailOpen(ErrnoValue(entry["open_error"], where));
        if (entry.contains("read_error")) function->FailRead(ErrnoValue(entry["read_error"], where));
        if (entry.contains("read_limit")) function->LimitRead(Number(entry["read_limit"], where));
    }
    for (auto& bridge : switchedOff) bridge->SetSlotPower(false);
}

uint32_t TagValue(const json& value, const std::string& where) {
    if (value.is_string() && value.get<std::string>().size() == 4) {
        const std::string name = value.get<std::string>();
        uint32_t tag = 0;
        for (size_t k = 0; k < 4; ++k) tag |= static_cast<uint32_t>(static_cast<uint8_t>(name[k])) << (8 * k);
        return tag;
    }
    return static_cast<uint32_t>(Number(value, where));
}

// "major.minor.hotfix.build"
FirmwareVersion VersionValue(const json& value, const std::string& where) {
    unsigned parts[4] = {};
    char end = 0;
    if (!value.is_string() ||
        std::sscanf(value.get<std::string>().c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &end) != 4 ||
        std::max({parts[0], parts[1], parts[2], parts[3]}) > 0xFFFF) {
        Malformed(where, "expected a version \"major.minor.hotfix.build\"");
    }
    return {static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]), static_cast<uint16_t>(parts[2]),
            static_cast<uint16_t>(parts[3])};
}

int RefuseValue(const json& section, const std::string& where) {
    const json refused = section.value("refused", json(false));
    return refused.is_boolean() ? (refused.get<bool>() ? EBUSY : 0) : ErrnoValue(refused, where);
}

// The update client's model: its state, how an update ends, and faults by
// message name.
void LoadUpdateClient(Machine& machine, HostInterfaceDevice& device, const json& section) {
    const std::string where = "update_client";
    OnlyKeys(section,
             {"max_length", "refused", "sku", "hw_sku", "vendor", "last_status", "last_reset_type", "version",
              "interfaces", "data_format", "platform_type", "oem_id", "partitions", "partition_count", "update_info",
              "restore_point", "update", "faults", "feature_state", "feature_capability", "bios_boot_state",
              "info_flags", "security_version", "ifr_recovery"},
             where);
    if (device.FindClient(UpdateClientId()) != nullptr) {
        Malformed(where, "the update client is also listed in host_interface.clients");
    }
    auto model = InstallUpdateClient(device, static_cast<uint32_t>(Number(section.value("max_length", json(4096)), where)));
    device.FindClient(UpdateClientId())->refuseError = RefuseValue(section, where);
    UpdateClient::State& state = model->GetState();
    auto u32 = [&](const char* key, uint32_t& field) {
        if (section.contains(key)) field = static_cast<uint32_t>(Number(section[key], where + "." + key));
    };
    u32("sku", state.sku);
    u32("hw_sku", state.hwSku);
    u32("vendor", state.vendorId);
    u32("last_status", state.lastStatus);
    u32("last_reset_type", state.lastResetType);
    u32("data_format", state.dataFormatVersion);
    u32("platform_type", state.platformType);
    u32("update_info", state.updateInfo);
    u32("feature_state", state.featureState);
    u32("feature_capability", state.featureCapability);
    u32("bios_boot_state", state.biosBootState);
    u32("info_flags", state.infoFlags);
    u32("security_version", state.securityVersion);
    u32("ifr_recovery", state.ifrRecovery);
    if (section.contains("version")) state.version = VersionValue(section["version"], where + ".version");
    if (section.contains("interfaces")) state.interfaces = static_cast<uint16_t>(Number(section["interfaces"], where));
    if (section.contains("oem_id")) {
        const json& id = section["oem_id"];
        if (id.is_null()) {
            state.oemId.reset();
        } else {
            const auto bytes = id.is_string() ? ClientIdFromText(id.get<std::string>()) : std::nullopt;
            if (!bytes) Malformed(where + ".oem_id", "expected a UUID text or null");
            state.oemId = *bytes;
        }
    }
    if (section.contains("partitions")) {
        const json& list = section["partitions"];
        if (!list.is_array()) Malformed(where + ".partitions", "expected an array");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + ".partitions[" + std::to_string(i) + "]";
            const json& entry = list[i];
            OnlyKeys(entry,
                     {"tag", "version", "installed_instance", "installed_upv", "expected_instance", "expected_upv"}, at);
            if (!entry.contains("tag")) Malformed(at, "needs a \"tag\"");
            auto field = [&](const char* key) { return static_cast<uint32_t>(Number(entry.value(key, json(0)), at)); };
            state.partitions.push_back(
                {.tag = TagValue(entry["tag"], at),
                 .version = entry.contains("version") ? VersionValue(entry["version"], at) : FirmwareVersion{},
                 .installedInstance = field("installed_instance"),
                 .installedUpv = field("installed_upv"),
                 .expectedInstance = field("expected_instance"),
                 .expectedUpv = field("expected_upv")});
        }
    }
    if (section.contains("partition_count")) {
        state.partitionCount = static_cast<uint32_t>(Number(section["partition_count"], where));
    }
    if (section.contains("restore_point")) {
        const json& image = section["restore_point"];
        const std::string at = where + ".restore_point";
        OnlyKeys(image, {"size", "fill", "hex", "piece"}, at);
        state.restorePoint.assign(Number(image.value("size", json(0)), at),
                                  static_cast<uint8_t>(Number(image.value("fill", json(0)), at)));
        if (image.contains("hex")) {
            const auto bytes = HexBytes(image["hex"].get<std::string>(), at);
            if (state.restorePoint.size() < bytes.size()) state.restorePoint.resize(bytes.size());
            std::copy(bytes.begin(), bytes.end(), state.restorePoint.begin());
        }
        state.restorePointPiece = static_cast<uint32_t>(Number(image.value("piece", json(0)), at));
    }
    std::optional<PciAddress> driven = kHostInterfacePciAddress;
    if (section.contains("update")) {
        const json& update = section["update"];
        const std::string at = where + ".update";
        OnlyKeys(update, {"end_status", "end_reset_type", "end_delay_ms", "progress", "fwsts2", "pci"}, at);
        UpdateClient::Session& session = model->GetSession();
        session.endStatus = static_cast<uint32_t>(Number(update.value("end_status", json(0)), at));
        session.endResetType = static_cast<uint32_t>(Number(update.value("end_reset_type", json(0)), at));
        if (update.contains("end_delay_ms")) {
            session.endReplyDelayMs = update["end_delay_ms"].is_null()
                                          ? std::nullopt
                                          : std::optional<uint64_t>(Number(update["end_delay_ms"], at));
        }
        for (const char* key : {"progress", "fwsts2"}) {
            if (!update.contains(key)) continue;
            if (!update[key].is_array()) Malformed(at + "." + key, "expected an array");
            session.statusAfterEnd.clear();
            for (const json& v : update[key]) {
                const auto value = static_cast<uint32_t>(Number(v, at + "." + key));
                session.statusAfterEnd.push_back(std::string_view(key) == "progress"
                                                     ? Fwsts2Word(kFirmwareStateUpdate, value)
                                                     : value);
            }
        }
        if (update.contains("pci")) {
            driven = update["pci"].is_string() ? PciAddress::FromText(update["pci"].get<std::string>()) : std::nullopt;
            if (!driven) Malformed(at + ".pci", "expected an address in the form 0000:00:16.0");
            if (!FindPciFunction(machine, *driven)) Malformed(at + ".pci", "no such function in \"pci\"");
        }
    }
    if (auto function = FindPciFunction(machine, *driven)) model->DriveStatusRegisters(function);
    if (section.contains("faults")) {
        static constexpr struct {
            const char* name;
            uint32_t type;
        } kMessages[] = {{"GET_VERSION", UpdateClient::kGetVersion},
                         {"START", UpdateClient::kStart},
                         {"DATA", UpdateClient::kData},
                         {"END", UpdateClient::kEnd},
                         {"GET_PLATFORM_TYPE", UpdateClient::kGetPlatformType},
                         {"VERIFY_OEM_ID", UpdateClient::kVerifyOemId},
                         {"GET_OEM_ID", UpdateClient::kGetOemId},
                         {"GET_RESTORE_POINT_SIZE", UpdateClient::kGetRestorePointSize},
                         {"GET_IPU_ATTRIBUTES", UpdateClient::kGetIpuAttributes},
                         {"GET_UPDATE_INFO_STATUS", UpdateClient::kGetUpdateInfoStatus},
                         {"GET_RESTORE_POINT_DATA", UpdateClient::kGetRestorePointData},
                         {"GET_INFO", UpdateClient::kGetInfo},
                         {"GET_FEATURE_STATE", UpdateClient::kGetFeatureState},
                         {"GET_FEATURE_CAPABILITY", UpdateClient::kGetFeatureCapability},
                         {"GET_SECURITY_INFO", UpdateClient::kGetSecurityInfo}};
        if (!section["faults"].is_object()) Malformed(where + ".faults", "expected an object by message name");
        for (const auto& [name, entry] : section["faults"].items()) {
            const std::string at = where + ".faults." + name;
            const auto* message = std::find_if(std::begin(kMessages), std::end(kMessages),
                                               [&](const auto& m) { return name == m.name; });
            if (message == std::end(kMessages)) Malformed(at, "unknown message name");
            OnlyKeys(entry, {"no_reply", "type", "status", "length", "delay_ms", "skip", "times"}, at);
            ReplyFault fault;
            fault.noReply = entry.value("no_reply", false);
            if (entry.contains("type")) fault.type = static_cast<uint32_t>(Number(entry["type"], at));
            if (entry.contains("status")) fault.status = static_cast<uint32_t>(Number(entry["status"], at));
            if (entry.contains("length")) fault.length = Number(entry["length"], at);
            fault.delayMs = Number(entry.value("delay_ms", json(0)), at);
            fault.skip = static_cast<unsigned>(Number(entry.value("skip", json(0)), at));
            if (entry.contains("times")) fault.times = static_cast<unsigned>(Number(entry["times"], at));
            model->InjectFault(message->type, std::move(fault));
        }
    }
}

KernelReplyFault KernelFaultValue(const json& entry, std::initializer_list<const char*> keys, const std::string& at) {
    OnlyKeys(entry, keys, at);
    KernelReplyFault fault;
    fault.noReply = entry.value("no_reply", false);
    if (entry.contains("result")) fault.result = static_cast<uint8_t>(Number(entry["result"], at));
    if (entry.contains("count")) fault.count = static_cast<uint32_t>(Number(entry["count"], at));
    if (entry.contains("length")) fault.length = Number(entry["length"], at);
    fault.delayMs = Number(entry.value("delay_ms", json(0)), at);
    return fault;
}

// An object whose keys are numbers, as JSON keys can only be texts.
template <typename Apply>
void NumberKeyed(const json& section, const char* key, const std::string& where, Apply apply) {
    if (!section.contains(key)) return;
    const std::string at = where + "." + key;
    if (!section[key].is_object()) Malformed(at, "expected an object by number");
    for (const auto& [name, value] : section[key].items()) apply(Number(json(name), at), value, at + "." + name);
}

// The kernel client's partition versions, what it answers the information
// tool, and faults of its replies.
void LoadKernelClient(HostInterfaceDevice& device, const json& section) {
    const std::string where = "kernel_client";
    OnlyKeys(section,
             {"max_length", "refused", "partitions", "fault", "tool_version", "internal_build", "rules", "slots",
              "self_test", "clink", "files", "faults"},
             where);
    if (device.FindClient(KernelClientId()) != nullptr) {
        Malformed(where, "the kernel client is also listed in host_interface.clients");
    }
    auto model = InstallKernelClient(device, static_cast<uint32_t>(Number(section.value("max_length", json(4096)), where)));
    device.FindClient(KernelClientId())->refuseError = RefuseValue(section, where);
    if (section.contains("partitions")) {
        const json& list = section["partitions"];
        if (!list.is_array()) Malformed(where + ".partitions", "expected an array");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + ".partitions[" + std::to_string(i) + "]";
            OnlyKeys(list[i], {"tag", "version"}, at);
            if (!list[i].contains("tag")) Malformed(at, "needs a \"tag\"");
            model->Partitions().push_back(
                {.tag = TagValue(list[i]["tag"], at),
                 .version = list[i].contains("version") ? VersionValue(list[i]["version"], at) : FirmwareVersion{}});
        }
    }
    if (section.contains("fault")) {
        model->InjectFault(
            KernelFaultValue(section["fault"], {"no_reply", "result", "count", "length", "delay_ms"}, where + ".fault"));
    }
    KernelClient::Info& info = model->GetInfo();
    if (section.contains("tool_version")) {
        const FirmwareVersion v = VersionValue(section["tool_version"], where + ".tool_version");
        info.vukWords = {{v.major, v.minor, v.hotfix, v.build}};
    }
    if (section.contains("internal_build")) {
        info.internalBuild = static_cast<uint32_t>(Number(section["internal_build"], where + ".internal_build"));
    }
    if (section.contains("clink")) info.clink = static_cast<uint32_t>(Number(section["clink"], where + ".clink"));
    if (section.contains("self_test")) {
        const json& test = section["self_test"];
        const std::string at = where + ".self_test";
        OnlyKeys(test, {"valid", "state"}, at);
        info.selfTest = {{static_cast<uint32_t>(Number(test.value("valid", json(1)), at)),
                          static_cast<uint32_t>(Number(test.value("state", json(0)), at))}};
    }
    NumberKeyed(section, "rules", where, [&](uint64_t id, const json& data, const std::string& at) {
        if (!data.is_string()) Malformed(at, "expected the rule's data in hex");
        if (id > UINT32_MAX) Malformed(at, "rule identifier beyond 32 bits");
        info.rules[static_cast<uint32_t>(id)] = HexBytes(data.get<std::string>(), at);
    });
    NumberKeyed(section, "slots", where, [&](uint64_t slot, const json& value, const std::string& at) {
        if (slot > UINT8_MAX) Malformed(at, "slot number beyond 255");
        info.slots[static_cast<uint8_t>(slot)] = static_cast<uint32_t>(Number(value, at));
    });
    if (section.contains("files")) {
        const std::string at = where + ".files";
        if (!section["files"].is_object()) Malformed(at, "expected an object by file name");
        for (const auto& [name, data] : section["files"].items()) {
            if (!data.is_string()) Malformed(at + "." + name, "expected the file's contents in hex");
            info.files[name] = HexBytes(data.get<std::string>(), at + "." + name);
        }
    }
    if (section.contains("faults")) {
        const json& list = section["faults"];
        if (!list.is_array()) Malformed(where + ".faults", "expected an array");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + ".faults[" + std::to_string(i) + "]";
            if (!list[i].is_object() || !list[i].contains("group") || !list[i].contains("command")) {
                Malformed(at, "needs \"group\" and \"command\"");
            }
            const uint64_t group = Number(list[i]["group"], at);
            const uint64_t command = Number(list[i]["command"], at);
            if (group > 0xFF || command > 0xFF) Malformed(at, "\"group\" and \"command\" are bytes");
            model->InjectFault(static_cast<uint8_t>(group), static_cast<uint8_t>(command),
                               KernelFaultValue(list[i],
                                                {"group", "command", "no_reply", "result", "count", "length", "delay_ms"},
                                                at));
        }
    }
}

// "192.168.1.2" or a number, the first part in the top byte.
uint32_t Ipv4Value(const json& value, const std::string& where) {
    if (!value.is_string() || value.get<std::string>().find('.') == std::string::npos) {
        return static_cast<uint32_t>(Number(value, where));
    }
    unsigned parts[4] = {};
    char end = 0;
    if (std::sscanf(value.get<std::string>().c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &end) != 4 ||
        std::max({parts[0], parts[1], parts[2], parts[3]}) > 0xFF) {
        Malformed(where, "expected an address \"a.b.c.d\"");
    }
    return parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
}

std::array<uint8_t, 6> MacValue(const json& value, const std::string& where) {
    unsigned parts[6] = {};
    char end = 0;
    if (!value.is_string() ||
        std::sscanf(value.get<std::string>().c_str(), "%x:%x:%x:%x:%x:%x%c", &parts[0], &parts[1], &parts[2],
                    &parts[3], &parts[4], &parts[5], &end) != 6 ||
        *std::max_element(std::begin(parts), std::end(parts)) > 0xFF) {
        Malformed(where, "expected an address \"00:11:22:33:44:55\"");
    }
    std::array<uint8_t, 6> mac{};
    for (size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<uint8_t>(parts[i]);
    return mac;
}

// The management client's state, by interface (0 wired, 1 wireless), and
// faults by command name.
void LoadManagementClient(HostInterfaceDevice& device, const json& section) {
    const std::string where = "management_client";
    OnlyKeys(section,
             {"max_length", "refused", "link_up", "provisioning_state", "provisioning_mode", "interfaces", "uuid",
              "privacy_level", "faults"},
             where);
    if (device.FindClient(ManagementClientId()) != nullptr) {
        Malformed(where, "the management client is also listed in host_interface.clients");
    }
    auto model =
        InstallManagementClient(device, static_cast<uint32_t>(Number(section.value("max_length", json(4096)), where)));
    device.FindClient(ManagementClientId())->refuseError = RefuseValue(section, where);
    ManagementClient::State& state = model->GetState();
    auto u32 = [&](const char* key, uint32_t& field) {
        if (section.contains(key)) field = static_cast<uint32_t>(Number(section[key], where + "." + key));
    };
    if (section.contains("link_up")) {
        const json& link = section["link_up"];
        state.linkUp = link.is_boolean() ? (link.get<bool>() ? 1 : 0)
                                         : static_cast<uint32_t>(Number(link, where + ".link_up"));
    }
    u32("provisioning_state", state.provisioningState);
    u32("provisioning_mode", state.provisioningMode);
    u32("privacy_level", state.privacyLevel);
    if (section.contains("uuid")) {
        const json& id = section["uuid"];
        const auto bytes = id.is_string() ? ClientIdFromText(id.get<std::string>()) : std::nullopt;
        if (!bytes) Malformed(where + ".uuid", "expected a UUID text");
        state.uuid = *bytes;
    }
    if (section.contains("interfaces")) {
        const json& list = section["interfaces"];
        if (!list.is_array() || list.size() > state.interfaces.size()) {
            Malformed(where + ".interfaces", "expected a list of at most two: wired, wireless");
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + ".interfaces[" + std::to_string(i) + "]";
            const json& entry = list[i];
            OnlyKeys(entry, {"status", "ipv4", "mac", "ipv6_status", "ipv6"}, at);
            ManagementClient::Interface& interface = state.interfaces[i];
            interface.status = static_cast<uint32_t>(Number(entry.value("status", json(0)), at));
            if (entry.contains("ipv4")) interface.ipv4 = Ipv4Value(entry["ipv4"], at + ".ipv4");
            if (entry.contains("mac")) interface.mac = MacValue(entry["mac"], at + ".mac");
            if (entry.contains("ipv6_status")) {
                const json& status = entry["ipv6_status"];
                interface.ipv6Status = status.is_string() && status.get<std::string>() == "disabled"
                                           ? ManagementClient::kStatusIpv6Disabled
                                           : static_cast<uint32_t>(Number(status, at + ".ipv6_status"));
            }
            if (entry.contains("ipv6")) {
                if (!entry["ipv6"].is_array()) Malformed(at + ".ipv6", "expected a list of address texts");
                for (const json& address : entry["ipv6"]) {
                    if (!address.is_string()) Malformed(at + ".ipv6", "expected a list of address texts");
                    interface.ipv6Addresses.push_back(address.get<std::string>());
                }
            }
        }
    }
    if (section.contains("faults")) {
        static constexpr struct {
            const char* name;
            uint32_t command;
        } kCommands[] = {{"LINK_STATUS", ManagementClient::kGetLinkStatus},
                         {"PROVISIONING_STATE", ManagementClient::kGetProvisioningState},
                         {"PROVISIONING_MODE", ManagementClient::kGetProvisioningMode},
                         {"INTERFACE_SETTINGS", ManagementClient::kGetInterfaceSettings},
                         {"IPV6_SETTINGS", ManagementClient::kGetIpv6Settings},
                         {"SYSTEM_UUID", ManagementClient::kGetSystemUuid},
                         {"PRIVACY_LEVEL", ManagementClient::kGetPrivacyLevel}};
        if (!section["faults"].is_object()) Malformed(where + ".faults", "expected an object by command name");
        for (const auto& [name, entry] : section["faults"].items()) {
            const std::string at = where + ".faults." + name;
            const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                               [&](const auto& c) { return name == c.name; });
            if (command == std::end(kCommands)) Malformed(at, "unknown command name");
            OnlyKeys(entry, {"no_reply", "status", "length"}, at);
            ManagementReplyFault fault;
            fault.noReply = entry.value("no_reply", false);
            if (entry.contains("status")) fault.status = static_cast<uint32_t>(Number(entry["status"], at));
            if (entry.contains("length")) fault.length = Number(entry["length"], at);
            model->InjectFault(command->command, std::move(fault));
        }
    }
}

std::vector<std::string> TextList(const json& entry, const char* key, const std::string& where) {
    std::vector<std::string> texts;
    if (!entry.contains(key)) return texts;
    if (!entry[key].is_array()) Malformed(where, std::string("\"") + key + "\" is a list of texts");
    for (const json& text : entry[key]) {
        if (!text.is_string()) Malformed(where, std::string("\"") + key + "\" is a list of texts");
        texts.push_back(text.get<std::string>());
    }
    return texts;
}

void AddSmbiosStructure(SmbiosImage& image, const json& entry, const std::string& at) {
    const std::string kind = entry.is_object() && entry.contains("kind") && entry["kind"].is_string()
                                 ? entry["kind"].get<std::string>()
                                 : std::string();
    auto byte = [&](const char* key, uint64_t fallback) {
        const uint64_t value = Number(entry.value(key, json(fallback)), at);
        if (value > 0xFF) Malformed(at, std::string("\"") + key + "\" is a byte");
        return static_cast<uint8_t>(value);
    };
    if (kind == "bios_information") {
        OnlyKeys(entry, {"kind", "vendor", "version", "date", "formatted_length"}, at);
        image.BiosInformation(entry.value("vendor", std::string()), entry.value("version", std::string()),
                              entry.value("date", std::string()), byte("formatted_length", 0x18));
    } else if (kind == "maker_extension") {
        OnlyKeys(entry, {"kind", "version", "signature"}, at);
        const FirmwareVersion v =
            entry.contains("version") ? VersionValue(entry["version"], at + ".version") : FirmwareVersion{};
        image.MakerExtension({v.major, v.minor, v.hotfix, v.build}, entry.value("signature", std::string("tUlk")));
    } else if (kind == "group") {
        OnlyKeys(entry, {"kind", "name", "item_type", "item_handle"}, at);
        const uint64_t handle = Number(entry.value("item_handle", json(0)), at);
        if (handle > 0xFFFF) Malformed(at, "\"item_handle\" is 16 bits");
        image.Group(entry.value("name", std::string("$YRO")), byte("item_type", 0), static_cast<uint16_t>(handle));
    } else if (kind == "status_records") {
        OnlyKeys(entry, {"kind", "type", "records", "count"}, at);
        if (!entry.contains("type")) Malformed(at, "needs a \"type\"");
        std::vector<SmbiosStatusRecord> records;
        const json list = entry.value("records", json::array());
        if (!list.is_array()) Malformed(at + ".records", "expected an array");
        for (size_t r = 0; r < list.size(); ++r) {
            const std::string in = at + ".records[" + std::to_string(r) + "]";
            OnlyKeys(list[r], {"name", "registers"}, in);
            SmbiosStatusRecord record{.name = list[r].value("name", std::string())};
            const json registers = list[r].value("registers", json::array());
            if (!registers.is_array() || registers.size() > record.registers.size()) {
                Malformed(in, "\"registers\" is a list of at most six");
            }
            for (size_t k = 0; k < registers.size(); ++k) {
                record.registers[k] = static_cast<uint32_t>(Number(registers[k], in));
            }
            records.push_back(std::move(record));
        }
        image.StatusRecords(byte("type", 0), records,
                            entry.contains("count") ? std::optional<uint8_t>(byte("count", 0)) : std::nullopt);
    } else if (kind == "end") {
        OnlyKeys(entry, {"kind"}, at);
        image.End();
    } else if (kind == "structure") {
        OnlyKeys(entry, {"kind", "type", "hex", "strings", "formatted_length"}, at);
        if (!entry.contains("type")) Malformed(at, "needs a \"type\"");
        image.Add(byte("type", 0), HexBytes(entry.value("hex", std::string()), at), TextList(entry, "strings", at),
                  entry.contains("formatted_length") ? std::optional<uint8_t>(byte("formatted_length", 0))
                                                     : std::nullopt);
    } else if (kind == "raw") {
        OnlyKeys(entry, {"kind", "hex"}, at);
        image.AddRaw(HexBytes(entry.value("hex", std::string()), at));
    } else {
        Malformed(at, "\"kind\" is \"bios_information\", \"maker_extension\", \"group\", \"status_records\", "
                      "\"end\", \"structure\" or \"raw\"");
    }
}

// The SMBIOS image, structure by structure in table order, and where a
// reader finds its entry point.
void LoadSmbios(Machine& machine, const json& section) {
    const std::string where = "smbios";
    OnlyKeys(section, {"locator", "entry_point", "table_address", "announced_length", "structures"}, where);
    SmbiosPlacement placement;
    const std::string locator = section.value("locator", std::string("scan"));
    if (locator == "scan") {
        placement.locator = SmbiosLocator::kLegacyScan;
    } else if (locator == "sysfs_systab") {
        placement.locator = SmbiosLocator::kSysfsSystab;
    } else if (locator == "proc_systab") {
        placement.locator = SmbiosLocator::kProcSystab;
    } else {
        Malformed(where + ".locator", "is \"scan\", \"sysfs_systab\" or \"proc_systab\"");
    }
    if (section.contains("entry_point")) {
        placement.entryPoint = Number(section["entry_point"], where + ".entry_point");
        if (placement.entryPoint > UINT32_MAX) Malformed(where + ".entry_point", "beyond 32 bits");
    }
    if (section.contains("table_address")) {
        const uint64_t address = Number(section["table_address"], where + ".table_address");
        if (address > UINT32_MAX) Malformed(where + ".table_address", "beyond 32 bits");
        placement.tableAddress = static_cast<uint32_t>(address);
    }
    if (section.contains("announced_length")) {
        const uint64_t length = Number(section["announced_length"], where + ".announced_length");
        if (length > 0xFFFF) Malformed(where + ".announced_length", "beyond 16 bits");
        placement.announcedLength = static_cast<uint16_t>(length);
    }
    // The entry point's region reaches to the end of the 64 KB the reader
    // copies from its search base, so it must start within them.
    const uint64_t searchBase =
        placement.locator == SmbiosLocator::kLegacyScan ? kSmbiosLegacyBase : placement.entryPoint;
    if (placement.entryPoint < searchBase ||
        placement.entryPoint + kSmbiosEntryPointLength > searchBase + kSmbiosLegacyLength) {
        Malformed(where + ".entry_point", "the scan finds an entry point only from 0xF0000 to 0xFFFFF");
    }
    SmbiosImage image;
    if (section.contains("structures")) {
        const json& list = section["structures"];
        if (!list.is_array()) Malformed(where + ".structures", "expected an array");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + ".structures[" + std::to_string(i) + "]";
            try {
                AddSmbiosStructure(image, list[i], at);
            } catch (const std::logic_error& error) {
                Malformed(at, error.what());
            }
        }
    }
    // A table partly inside the entry point's region would be split over
    // two regions, which no real memory is.
    const uint64_t regionBase = placement.entryPoint - placement.entryPoint % 4096;
    const uint64_t regionEnd = searchBase + kSmbiosLegacyLength;
    const uint64_t tableEnd = uint64_t{placement.tableAddress} + image.Table().size();
    const bool overlaps = placement.tableAddress < regionEnd && tableEnd > regionBase;
    const bool inside = placement.tableAddress >= regionBase && tableEnd <= regionEnd;
    if (overlaps && !inside) Malformed(where + ".table_address", "the table straddles the entry point's region");
    InstallSmbios(machine, image, placement);
}

// The host-interface function 0000:00:16.0 as the information tool finds
// it, with its six status registers.
void LoadFwStatus(Machine& machine, const json& section) {
    const std::string where = "fw_status";
    OnlyKeys(section, {"kind", "registers", "device"}, where);
    static constexpr struct {
        const char* name;
        HostInterfaceKind kind;
    } kKinds[] = {{"present", HostInterfaceKind::kPresent},
                  {"other_vendor", HostInterfaceKind::kOtherVendor},
                  {"hidden", HostInterfaceKind::kHidden},
                  {"absent", HostInterfaceKind::kAbsent}};
    const std::string name = section.value("kind", std::string("present"));
    const auto* kind =
        std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return name == k.name; });
    if (kind == std::end(kKinds)) {
        Malformed(where + ".kind", "is \"present\", \"other_vendor\", \"hidden\" or \"absent\"");
    }
    if (FindPciFunction(machine, kHostInterfacePciAddress)) {
        Malformed(where, "0000:00:16.0 is also described in \"pci\"");
    }
    std::array<uint32_t, 6> registers{};
    const json list = section.value("registers", json::array());
    if (!list.is_array() || list.size() > registers.size()) {
        Malformed(where + ".registers", "expected a list of at most six: FWSTS1 to FWSTS6");
    }
    for (size_t i = 0; i < list.size(); ++i) registers[i] = static_cast<uint32_t>(Number(list[i], where + ".registers"));
    const uint64_t device = Number(section.value("device", json(0x7E70)), where + ".device");
    if (device > 0xFFFF) Malformed(where + ".device", "is 16 bits");
    InstallFwStatusFunction(machine, kind->kind, registers, static_cast<uint16_t>(device));
}

}  // namespace

void LoadDescription(Machine& machine, std::string_view text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        Malformed("JSON", error.what());
    }
    try {
        OnlyKeys(root,
                 {"description", "clock", "uname", "uid", "env", "terminal", "stdin", "files", "programs",
                  "memory", "cpuid", "reboot_result", "host_interface", "tovi_driver", "pci",
                  "update_client", "kernel_client", "management_client", "smbios", "fw_status"},
                 "top level");
        if (root.contains("clock")) {
            OnlyKeys(root["clock"], {"realtime"}, "clock");
            if (root["clock"].contains("realtime")) {
                machine.Clock().SetRealtimeSeconds(SignedNumber(root["clock"]["realtime"], "clock"));
            }
        }
        if (root.contains("uname")) {
            const json& uname = root["uname"];
            OnlyKeys(uname, {"sysname", "release", "machine"}, "uname");
            machine.SetUname(uname.value("sysname", "Linux"), uname.value("release", "6.1.0-sim"),
                             uname.value("machine", "x86_64"));
        }
        if (root.contains("uid")) machine.SetUid(static_cast<uid_t>(Number(root["uid"], "uid")));
        if (root.contains("env")) {
            if (!root["env"].is_object()) Malformed("env", "expected an object");
            for (const auto& [name, value] : root["env"].items()) machine.SetEnv(name, value.get<std::string>());
        }
        if (root.contains("terminal")) {
            if (root["terminal"].is_null()) {
                machine.RemoveTerminal();
            } else {
                OnlyKeys(root["terminal"], {"rows", "columns"}, "terminal");
                machine.SetTerminalSize(static_cast<unsigned>(Number(root["terminal"].value("rows", json(24)), "terminal")),
                                        static_cast<unsigned>(Number(root["terminal"].value("columns", json(80)), "terminal")));
            }
        }
        // Without a script the run reads the real standard input.
        if (root.contains("stdin")) {
            machine.SetInput(root["stdin"].get<std::string>());
        } else {
            machine.UseRealInput();
        }
        if (root.contains("files")) LoadFiles(machine, root["files"]);
        if (root.contains("programs")) LoadPrograms(machine, root["programs"]);
        if (root.contains("memory")) LoadMemory(machine, root["memory"]);
        if (root.contains("cpuid")) LoadCpuid(machine, root["cpuid"]);
        if (root.contains("pci")) LoadPci(machine, root["pci"]);
        if (root.contains("fw_status")) LoadFwStatus(machine, root["fw_status"]);
        if (root.contains("smbios")) LoadSmbios(machine, root["smbios"]);
        std::shared_ptr<HostInterfaceDevice> hostInterface;
        if (root.contains("host_interface")) hostInterface = LoadHostInterface(machine, root["host_interface"]);
        if ((root.contains("update_client") || root.contains("kernel_client") ||
             root.contains("management_client")) &&
            !hostInterface) {
            hostInterface = HostInterfaceDevice::Install(machine);
        }
        if (root.contains("update_client")) LoadUpdateClient(machine, *hostInterface, root["update_client"]);
        if (root.contains("kernel_client")) LoadKernelClient(*hostInterface, root["kernel_client"]);
        if (root.contains("management_client")) LoadManagementClient(*hostInterface, root["management_client"]);
        if (root.contains("tovi_driver")) LoadToviDriver(machine, root["tovi_driver"]);
        if (root.contains("reboot_result")) {
            machine.SetRebootResult(static_cast<int>(SignedNumber(root["reboot_result"], "reboot_result")), EPERM);
        }
    } catch (const json::exception& error) {
        Malformed("value", error.what());
    }
}

void LoadDescriptionFile(Machine& machine, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("machine description: cannot open \"" + path + "\": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    LoadDescription(machine, text.str());
}

}  // namespace sim
