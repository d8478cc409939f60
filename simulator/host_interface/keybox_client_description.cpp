// The keybox_client section: whether a keybox is provisioned, the fields
// every reply carries and the fault on them.
#include <string>

#include "simulator/host_interface/host_interface_description.h"
#include "simulator/host_interface/sim_keybox_client.h"

namespace sim::description {

namespace {

// LoadKeyboxClient does not read max_length or refused itself: it hands the whole section to
// InstallDescribedClient.
constexpr std::string_view kClientKeyList[] = {"max_length", "refused", "provisioned", "version",
                                               "command",    "length",  "status",      "fault"};
constexpr ObjectKeys kClientKeys{"keybox_client", kClientKeyList};

constexpr std::string_view kFaultKeyList[] = {"no_reply", "length", "delay_ms"};
constexpr ObjectKeys kFaultKeys{"keybox_client.fault", kFaultKeyList};

// The range check has to come before the cast, which would turn 4294967296 into 0 without a word;
// 4294967295 is the largest value that passes.
uint32_t WordValue(const json& value, const std::string& where) {
    const uint64_t number = Number(value, where);
    if (number > 0xFFFFFFFFu) Malformed(where, "expected a 32-bit number");
    return static_cast<uint32_t>(number);
}

void LoadKeyboxClient(Context& context, const json& section) {
    const std::string where = "keybox_client";
    OnlyKeys(section, kClientKeys, where);
    auto model =
        InstallDescribedClient(context, section, where, KeyboxClientId(), "keybox client", InstallKeyboxClient);
    // The state belongs to the installed model, so the client is installed first and then filled
    // in place through this reference. The four words below keep the model's own defaults when
    // their keys are absent.
    KeyboxClient::State& state = model->GetState();
    state.provisioned = Flag(section, "provisioned", false, where);
    if (section.contains("version")) state.version = WordValue(section["version"], where + ".version");
    if (section.contains("command")) state.command = WordValue(section["command"], where + ".command");
    if (section.contains("length")) state.length = WordValue(section["length"], where + ".length");
    if (section.contains("status")) state.status = WordValue(section["status"], where + ".status");
    if (section.contains("fault")) {
        const json& entry = section["fault"];
        const std::string at = where + ".fault";
        OnlyKeys(entry, kFaultKeys, at);
        KeyboxReplyFault fault;
        fault.noReply = Flag(entry, "no_reply", false, at);
        if (entry.contains("length")) fault.length = Number(entry["length"], at + ".length");
        // The fallback is json(0) and not a plain 0 so that value() hands back the json itself and
        // Number checks it; an int fallback would convert the entry to int before that check.
        fault.delayMs = Number(entry.value("delay_ms", json(0)), at + ".delay_ms");
        model->InjectFault(fault);
    }
}

constexpr std::string_view kNeeds[] = {"host_interface"};
// Both key tables are listed, the nested fault object's as well as the section's own; a new nested
// object needs its table added here too.
constexpr const ObjectKeys* kObjects[] = {&kClientKeys, &kFaultKeys};

const SectionRegistrar kSection({.key = "keybox_client",
                                 .order = 460,
                                 .load = LoadKeyboxClient,
                                 .needs = kNeeds,
                                 .doc = "simulator/host_interface/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
