// Machine description files: a JSON object whose sections build the
// simulated machine of an end-to-end run. docs/simulator.md lists them.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "simulator/sim_host_interface.h"
#include "simulator/sim_machine.h"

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
void LoadHostInterface(Machine& machine, const json& section) {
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
    if (!section.contains("clients")) return;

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
                  "memory", "cpuid", "reboot_result", "host_interface"},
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
        if (root.contains("host_interface")) LoadHostInterface(machine, root["host_interface"]);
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
