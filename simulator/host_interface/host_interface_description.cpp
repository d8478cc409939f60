// The host_interface section: the device with its nodes, faults and the
// clients answered by scripts.
#include "simulator/host_interface/host_interface_description.h"

#include <cerrno>

namespace sim::description {

namespace {

constexpr std::string_view kDeviceKeyList[] = {"nodes",       "open_no_device", "open_error",
                                               "write_limit", "read_error",     "clients"};
constexpr ObjectKeys kDeviceKeys{"host_interface", kDeviceKeyList};

constexpr std::string_view kClientKeyList[] = {"id", "max_length", "version", "refused", "replies"};
constexpr ObjectKeys kClientKeys{"host_interface.clients[]", kClientKeyList};

constexpr std::string_view kReplyKeyList[] = {"hex", "delay_ms"};
constexpr ObjectKeys kReplyKeys{"host_interface.clients[].replies[]", kReplyKeyList};

// Reduces the list to two flags, so the order of the paths and repeated paths make no difference.
// An empty list is refused, as it would describe a device without a node.
HostInterfaceDevice::Nodes NodesValue(const json& nodes) {
    if (!nodes.is_array() || nodes.empty()) Malformed("host_interface.nodes", "expected a list of node paths");
    bool primary = false;
    bool fallback = false;
    for (const json& node : nodes) {
        // An entry that is not a text becomes an empty path and ends in the same error as an
        // unknown path, where dump() shows it as written.
        const std::string path = node.is_string() ? node.get<std::string>() : std::string();
        if (path == HostInterfaceDevice::kNode) {
            primary = true;
        } else if (path == HostInterfaceDevice::kFallbackNode) {
            fallback = true;
        } else {
            Malformed("host_interface.nodes", "not a host-interface node: " + node.dump());
        }
    }
    // The list is not empty and each entry set one of the flags, so without `fallback` the primary
    // node must have been listed.
    return !fallback ? HostInterfaceDevice::Nodes::Primary
           : primary ? HostInterfaceDevice::Nodes::Both
                     : HostInterfaceDevice::Nodes::Fallback;
}

// Each reply in order: a hex text, {"hex", "delay_ms"}, or null for a
// request that is never answered.
void AddScriptedClient(HostInterfaceDevice& device, const json& client, const std::string& where) {
    OnlyKeys(client, kClientKeys, where);
    // A missing "id", one that is not a text and one that does not parse all end as nullopt, so
    // one error covers the three.
    const std::optional<ClientId> id = client.contains("id") ? UuidValue(client["id"]) : std::nullopt;
    if (!id) Malformed(where, "needs an \"id\" in the form 12F80028-B4B7-4B2D-ACA8-46E0FF65814C");
    // Client sections look their client up by this id, so it must name one client on the device.
    if (device.FindClient(*id) != nullptr) Malformed(where, "client listed twice");
    auto script = std::make_shared<ScriptedClient>();
    // The device gets its share of `script` before any reply is queued. The replies added below go
    // to the same object through the shared pointer.
    device.AddClient({.id = *id,
                      .maxMessageLength = static_cast<uint32_t>(Number(client.value("max_length", json(4096)), where)),
                      .protocolVersion = static_cast<uint8_t>(Number(client.value("version", json(1)), where)),
                      .refuseError = RefuseValue(client, where),
                      .model = script});
    const json replies = client.value("replies", json::array());
    if (!replies.is_array()) Malformed(where + ".replies", "expected an array");
    for (const json& reply : replies) {
        // The replies are queued in list order, and a null takes its own place in that order. In
        // ["01", null, "02"] the second request is the one left unanswered.
        if (reply.is_null()) {
            script->NoReply();
        } else if (reply.is_string()) {
            script->Reply(HexBytes(reply.get<std::string>(), where));
        } else {
            // Anything that is neither null nor a text must be an object, so a bare number is
            // refused here with "expected an object".
            OnlyKeys(reply, kReplyKeys, where + ".replies");
            script->Reply(HexBytes(reply.value("hex", std::string()), where),
                          Number(reply.value("delay_ms", json(0)), where));
        }
    }
}

// Installs the device, shares it through the context, then applies the faults and the scripted
// clients. Keys are checked before the installation, so an unknown top-level key throws with the
// machine untouched.
void LoadHostInterface(Context& context, const json& section) {
    const std::string where = "host_interface";
    OnlyKeys(section, kDeviceKeys, where);
    auto device =
        HostInterfaceDevice::Install(context.machine, section.contains("nodes") ? NodesValue(section["nodes"])
                                                                                : HostInterfaceDevice::Nodes::Primary);
    // DescribedHostInterface finds the device by its type in the context; without this call the
    // first client section would install a second one.
    context.Keep(device);
    if (section.contains("open_no_device")) {
        device->FailOpensWithNoDevice(static_cast<unsigned>(Number(section["open_no_device"], where)));
    }
    if (section.contains("open_error")) device->FailOpen(ErrnoValue(section["open_error"], where));
    if (section.contains("write_limit")) device->LimitWrite(Number(section["write_limit"], where));
    if (section.contains("read_error")) device->FailRead(ErrnoValue(section["read_error"], where));
    if (section.contains("clients")) {
        // Scripted clients join while this section loads, so InstallDescribedClient can later see
        // that a client section describes one of them again.
        ForEachEntry(section["clients"], where + ".clients", [&](const json& client, const std::string& at, size_t) {
            AddScriptedClient(*device, client, at);
        });
    }
}

constexpr const ObjectKeys* kObjects[] = {&kDeviceKeys, &kClientKeys, &kReplyKeys};

// The client sections use orders 420 and 450, so 400 puts the device before them. There is no
// `absent` handler, as DescribedHostInterface installs a default device when a client section
// needs it.
const SectionRegistrar kSection({.key = "host_interface",
                                 .order = 400,
                                 .load = LoadHostInterface,
                                 .doc = "simulator/host_interface/README.md",
                                 .objects = kObjects});

}  // namespace

// The new device is kept in the context, so the next client section joins the same one. The
// context holds a share of it, which keeps the returned reference valid after this function ends.
HostInterfaceDevice& DescribedHostInterface(Context& context) {
    if (!context.Find<HostInterfaceDevice>()) context.Keep(HostInterfaceDevice::Install(context.machine));
    return *context.Find<HostInterfaceDevice>();
}

// A missing "refused" counts as false. The result 0 means no refusal: true gives EBUSY, "EIO"
// gives EIO, and the number 0 has the same effect as false.
int RefuseValue(const json& object, const std::string& where) {
    const json refused = object.value("refused", json(false));
    return refused.is_boolean() ? (refused.get<bool>() ? EBUSY : 0) : ErrnoValue(refused, where);
}

std::optional<ClientId> UuidValue(const json& value) {
    return value.is_string() ? ClientIdFromText(value.get<std::string>()) : std::nullopt;
}

// A text of exactly four characters is taken as characters even when it looks like a number:
// "0x10" gives 0x30317830 and not 16. Texts of other lengths go to Number, so "0x0010" is 16.
uint32_t TagValue(const json& value, const std::string& where) {
    if (value.is_string() && value.get<std::string>().size() == 4) {
        const std::string name = value.get<std::string>();
        uint32_t tag = 0;
        // The first character lands in the lowest byte, so "BYMT" becomes 0x544D5942. The inner
        // cast to uint8_t keeps a character above 0x7F from spreading its sign over the higher
        // bytes.
        for (size_t k = 0; k < 4; ++k) tag |= static_cast<uint32_t>(static_cast<uint8_t>(name[k])) << (8 * k);
        return tag;
    }
    return static_cast<uint32_t>(Number(value, where));
}

FirmwareVersion FirmwareVersionValue(const json& value, const std::string& where) {
    const auto parts = VersionValue(value, where);
    return {parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace sim::description
