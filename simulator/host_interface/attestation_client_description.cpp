// The attestation_client section: the attestation client's answers and the
// fault of its replies.
#include <string>

#include "simulator/host_interface/host_interface_description.h"
#include "simulator/host_interface/sim_attestation_client.h"

namespace sim::description {

namespace {

// OnlyKeys refuses a key that is not in this list, so a key read below must be added here too.
constexpr std::string_view kClientKeyList[] = {"max_length", "refused",       "rekey_flags", "group_id",
                                               "status",     "second_status", "fault"};
constexpr ObjectKeys kClientKeys{"attestation_client", kClientKeyList};

constexpr std::string_view kFaultKeyList[] = {"no_reply", "length", "delay_ms"};
constexpr ObjectKeys kFaultKeys{"attestation_client.fault", kFaultKeyList};

// Callers test `contains` first, since `section[key]` needs the key to exist. 0x100000000 is
// refused here, where the cast alone would give 0.
uint32_t WordValue(const json& section, const char* key, const std::string& where) {
    const std::string at = where + "." + key;
    const uint64_t number = Number(section[key], at);
    if (number > UINT32_MAX) Malformed(at, "expected a 32-bit word");
    return static_cast<uint32_t>(number);
}

void LoadAttestationClient(Context& context, const json& section) {
    const std::string where = "attestation_client";
    OnlyKeys(section, kClientKeys, where);
    auto model = InstallDescribedClient(context, section, where, AttestationClientId(), "attestation client",
                                        InstallAttestationClient);
    // The reference writes straight into the installed model, and a word the section leaves out
    // keeps the value it had after installation.
    AttestationClient::State& state = model->GetState();
    if (section.contains("rekey_flags")) state.reKeyFlags = WordValue(section, "rekey_flags", where);
    if (section.contains("group_id")) state.groupId = WordValue(section, "group_id", where);
    if (section.contains("status")) state.status = WordValue(section, "status", where);
    if (section.contains("second_status")) state.secondStatus = WordValue(section, "second_status", where);
    if (section.contains("fault")) {
        const json& entry = section["fault"];
        const std::string at = where + ".fault";
        OnlyKeys(entry, kFaultKeys, at);
        // An empty "fault" object still injects a fault, with no_reply false and a delay of 0.
        AttestationReplyFault fault;
        fault.noReply = entry.value("no_reply", false);
        if (entry.contains("length")) fault.length = Number(entry["length"], at + ".length");
        // The default is wrapped in json so that value() returns the entry unconverted and Number
        // can also read a text such as "0x10".
        fault.delayMs = Number(entry.value("delay_ms", json(0)), at + ".delay_ms");
        model->InjectFault(fault);
    }
}

constexpr std::string_view kNeeds[] = {"host_interface"};
constexpr const ObjectKeys* kObjects[] = {&kClientKeys, &kFaultKeys};

// Order 450 lies above the 400 of host_interface. Loaded earlier, this section would find no
// device and install a default one, and LoadHostInterface would then install another. `needs`
// makes InLoadOrder throw if the orders are ever swapped.
const SectionRegistrar kSection({.key = "attestation_client",
                                 .order = 450,
                                 .load = LoadAttestationClient,
                                 .needs = kNeeds,
                                 .doc = "simulator/host_interface/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
