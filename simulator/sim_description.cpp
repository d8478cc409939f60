// Machine description files: a JSON object whose sections build the
// simulated machine of an end-to-end run. docs/simulator.md lists them.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "simulator/sim_host_interface.h"
#include "simulator/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_pci.h"
#include "simulator/sim_update_client.h"
#include "simulator/sim_tovi_driver.h"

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
              "restore_point", "update", "faults"},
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
                         {"GET_RESTORE_POINT_DATA", UpdateClient::kGetRestorePointData}};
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

// The kernel client's partition versions and a fault of that reply.
void LoadKernelClient(HostInterfaceDevice& device, const json& section) {
    const std::string where = "kernel_client";
    OnlyKeys(section, {"max_length", "refused", "partitions", "fault"}, where);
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
        const json& entry = section["fault"];
        const std::string at = where + ".fault";
        OnlyKeys(entry, {"no_reply", "result", "count", "length", "delay_ms"}, at);
        KernelReplyFault fault;
        fault.noReply = entry.value("no_reply", false);
        if (entry.contains("result")) fault.result = static_cast<uint8_t>(Number(entry["result"], at));
        if (entry.contains("count")) fault.count = static_cast<uint32_t>(Number(entry["count"], at));
        if (entry.contains("length")) fault.length = Number(entry["length"], at);
        fault.delayMs = Number(entry.value("delay_ms", json(0)), at);
        model->InjectFault(std::move(fault));
    }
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
                  "update_client", "kernel_client"},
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
        std::shared_ptr<HostInterfaceDevice> hostInterface;
        if (root.contains("host_interface")) hostInterface = LoadHostInterface(machine, root["host_interface"]);
        if ((root.contains("update_client") || root.contains("kernel_client")) && !hostInterface) {
            hostInterface = HostInterfaceDevice::Install(machine);
        }
        if (root.contains("update_client")) LoadUpdateClient(machine, *hostInterface, root["update_client"]);
        if (root.contains("kernel_client")) LoadKernelClient(*hostInterface, root["kernel_client"]);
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
