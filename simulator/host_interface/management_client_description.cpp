// The management_client section: the management client's state, by
// interface (0 wired, 1 wireless), and faults by command name.
#include <algorithm>
#include <cstdio>
#include <string>

#include "simulator/host_interface/host_interface_description.h"
#include "simulator/host_interface/sim_management_client.h"

namespace sim::description {

namespace {

constexpr std::string_view kClientKeyList[] = {
    "max_length", "refused",       "link_up", "provisioning_state", "provisioning_mode", "interfaces",
    "uuid",       "privacy_level", "faults"};
constexpr ObjectKeys kClientKeys{"management_client", kClientKeyList};

constexpr std::string_view kInterfaceKeyList[] = {"status", "ipv4", "mac", "ipv6_status", "ipv6", "ipv6_count"};
constexpr ObjectKeys kInterfaceKeys{"management_client.interfaces[]", kInterfaceKeyList};

// One table serves both directions: its names become the keys allowed under faults, and its values
// are the command numbers handed to InjectFault. A command added here therefore becomes valid in a
// description without a second list to update.
constexpr Named<uint32_t> kCommands[] = {{"LINK_STATUS", ManagementClient::kGetLinkStatus},
                                         {"PROVISIONING_STATE", ManagementClient::kGetProvisioningState},
                                         {"PROVISIONING_MODE", ManagementClient::kGetProvisioningMode},
                                         {"INTERFACE_SETTINGS", ManagementClient::kGetInterfaceSettings},
                                         {"IPV6_SETTINGS", ManagementClient::kGetIpv6Settings},
                                         {"SYSTEM_UUID", ManagementClient::kGetSystemUuid},
                                         {"PRIVACY_LEVEL", ManagementClient::kGetPrivacyLevel}};
constexpr auto kCommandNames = NamesOf(kCommands);
constexpr ObjectKeys kFaultsKeys{"management_client.faults", kCommandNames};

constexpr std::string_view kFaultKeyList[] = {"no_reply", "status", "length"};
constexpr ObjectKeys kFaultKeys{"management_client.faults.*", kFaultKeyList};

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

// Unlike an IPv4 address, a hardware address has no number form, so a value that is not text is
// refused.
std::array<uint8_t, 6> MacValue(const json& value, const std::string& where) {
    unsigned parts[6] = {};
    char end = 0;
    // The type test stands first because get<std::string>() throws on a value of another type. Six
    // conversions are required and a seventh means trailing text; a group such as "100" converts
    // but exceeds 0xFF, and is refused before the byte cast below could cut it to 0.
    if (!value.is_string() ||
        std::sscanf(value.get<std::string>().c_str(), "%x:%x:%x:%x:%x:%x%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &parts[4], &parts[5], &end) != 6 ||
        *std::max_element(std::begin(parts), std::end(parts)) > 0xFF) {
        Malformed(where, "expected an address \"00:11:22:33:44:55\"");
    }
    // The bytes keep the order of the text: for "00:11:22:33:44:55", mac[0] is 0x00 and mac[5] is
    // 0x55.
    std::array<uint8_t, 6> mac{};
    for (size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<uint8_t>(parts[i]);
    return mac;
}

// Fills an interface that already exists in the model's state. A key that is absent leaves its
// field as it was, except status, which is written on every call and becomes 0 without a key.
void LoadInterface(ManagementClient::Interface& interface, const json& entry, const std::string& at) {
    OnlyKeys(entry, kInterfaceKeys, at);
    interface.status = static_cast<uint32_t>(Number(entry.value("status", json(0)), at));
    if (entry.contains("ipv4")) interface.ipv4 = Ipv4Value(entry["ipv4"], at + ".ipv4");
    if (entry.contains("mac")) interface.mac = MacValue(entry["mac"], at + ".mac");
    if (entry.contains("ipv6_status")) {
        const json& status = entry["ipv6_status"];
        // "disabled" is the one word understood here; other values, other texts included, go
        // through Number.
        interface.ipv6Status = status.is_string() && status.get<std::string>() == "disabled"
                                   ? ManagementClient::kStatusIpv6Disabled
                                   : static_cast<uint32_t>(Number(status, at + ".ipv6_status"));
    }
    if (entry.contains("ipv6")) {
        if (!entry["ipv6"].is_array()) Malformed(at + ".ipv6", "expected a list of address texts");
        // The addresses are appended in list order and kept as text; their syntax is not checked
        // here.
        for (const json& address : entry["ipv6"]) {
            if (!address.is_string()) Malformed(at + ".ipv6", "expected a list of address texts");
            interface.ipv6Addresses.push_back(address.get<std::string>());
        }
    }
    // The count is taken from its own key and not from the list above, so a description can give
    // two addresses and a count of 5.
    if (entry.contains("ipv6_count")) {
        interface.ipv6Count = static_cast<uint32_t>(Number(entry["ipv6_count"], at + ".ipv6_count"));
    }
}

// ForEachNamedEntry passes the callback the number that kCommands pairs with the entry's name, so
// an entry under LINK_STATUS ends in InjectFault with kGetLinkStatus.
void LoadFaults(ManagementClient& model, const json& faults, const std::string& where) {
    ForEachNamedEntry(faults, kCommands, "command", where,
                      [&](const json& entry, const std::string& at, uint32_t command) {
                          OnlyKeys(entry, kFaultKeys, at);
                          // A new fault for each entry keeps the settings of one command from
                          // leaking into the next.
                          ManagementReplyFault fault;
                          fault.noReply = entry.value("no_reply", false);
                          // Status and length are assigned only when their keys are present, so a
                          // given 0 is a setting of its own and a missing key leaves the fault's
                          // default.
                          if (entry.contains("status"))
                              fault.status = static_cast<uint32_t>(Number(entry["status"], at));
                          if (entry.contains("length")) fault.length = Number(entry["length"], at);
                          model.InjectFault(command, std::move(fault));
                      });
}

void LoadManagementClient(Context& context, const json& section) {
    const std::string where = "management_client";
    OnlyKeys(section, kClientKeys, where);
    // Installation comes before the rest because the state, the interfaces and the faults below
    // are all written into the model it returns.
    auto model = InstallDescribedClient(context, section, where, ManagementClientId(), "management client",
                                        InstallManagementClient);
    ManagementClient::State& state = model->GetState();
    // Copies an optional number into a state field and leaves the field's default when the key is
    // missing. The key also completes the path used for errors, such as
    // "management_client.privacy_level".
    auto u32 = [&](const char* key, uint32_t& field) {
        if (section.contains(key)) field = static_cast<uint32_t>(Number(section[key], where + "." + key));
    };
    if (section.contains("link_up")) {
        const json& link = section["link_up"];
        // A boolean becomes 1 or 0, while a number is stored as given, so a description can also
        // set a link word of 2, which no boolean could express.
        state.linkUp =
            link.is_boolean() ? (link.get<bool>() ? 1 : 0) : static_cast<uint32_t>(Number(link, where + ".link_up"));
    }
    u32("provisioning_state", state.provisioningState);
    u32("provisioning_mode", state.provisioningMode);
    u32("privacy_level", state.privacyLevel);
    if (section.contains("uuid")) {
        const auto bytes = UuidValue(section["uuid"]);
        // The result is empty for text that is not a UUID, so this test must stay ahead of the
        // dereference below.
        if (!bytes) Malformed(where + ".uuid", "expected a UUID text");
        state.uuid = *bytes;
    }
    if (section.contains("interfaces")) {
        const json& list = section["interfaces"];
        // The size limit protects the indexing of state.interfaces in the loop below. The array
        // test comes first because size() on a json object would count its keys.
        if (!list.is_array() || list.size() > state.interfaces.size()) {
            Malformed(where + ".interfaces", "expected a list of at most two: wired, wireless");
        }
        // Position alone selects the interface. To describe just the wireless one, the list still
        // needs a first entry, for which {} is enough; a list of one leaves the wireless interface
        // at its defaults.
        ForEachEntry(list, where + ".interfaces", [&](const json& entry, const std::string& at, size_t i) {
            LoadInterface(state.interfaces[i], entry, at);
        });
    }
    if (section.contains("faults")) LoadFaults(*model, section["faults"], where + ".faults");
}

constexpr std::string_view kNeeds[] = {"host_interface"};
// Four tables, one for each kind of object in the section, including the per-command fault entries
// nested two levels down.
constexpr const ObjectKeys* kObjects[] = {&kClientKeys, &kInterfaceKeys, &kFaultsKeys, &kFaultKeys};

const SectionRegistrar kSection({.key = "management_client",
                                 .order = 430,
                                 .load = LoadManagementClient,
                                 .needs = kNeeds,
                                 .doc = "simulator/host_interface/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
