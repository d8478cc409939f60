// The nfc_client section: the NFC client's version reply and its fault.
#include <string>

#include "simulator/host_interface/host_interface_description.h"
#include "simulator/host_interface/sim_nfc_client.h"

namespace sim::description {

namespace {

constexpr std::string_view kClientKeyList[] = {"max_length", "refused", "status", "version", "fault"};
constexpr ObjectKeys kClientKeys{"nfc_client", kClientKeyList};

constexpr std::string_view kFaultKeyList[] = {"no_reply", "length"};
constexpr ObjectKeys kFaultKeys{"nfc_client.fault", kFaultKeyList};

// 255 is the largest value accepted. Without the test the cast would keep the low eight bits and
// turn 256 into 0.
uint8_t ByteValue(const json& value, const std::string& where) {
    const uint64_t number = Number(value, where);
    if (number > 0xFF) Malformed(where, "expected a byte");
    return static_cast<uint8_t>(number);
}

void LoadNfcClient(Context& context, const json& section) {
    const std::string where = "nfc_client";
    OnlyKeys(section, kClientKeys, where);
    auto model = InstallDescribedClient(context, section, where, NfcClientId(), "NFC client", InstallNfcClient);
    // Changes made through this reference land in the installed model; a status or version missing
    // from the section keeps the model's default.
    NfcClient::State& state = model->GetState();
    if (section.contains("status")) state.status = ByteValue(section["status"], where + ".status");
    if (section.contains("version")) {
        const json& version = section["version"];
        // The length must match exactly: a longer list would make the loop write past the end of
        // state.version, and a shorter one would mix given bytes with defaults. [1, 2, 3] sets
        // major 1, minor 2 and build 3.
        if (!version.is_array() || version.size() != state.version.size()) {
            Malformed(where + ".version", "expected three bytes: major, minor, build");
        }
        ForEachEntry(version, where + ".version", [&](const json& entry, const std::string& at, size_t i) {
            state.version[i] = ByteValue(entry, at);
        });
    }
    if (section.contains("fault")) {
        const json& entry = section["fault"];
        OnlyKeys(entry, kFaultKeys, where + ".fault");
        NfcReplyFault fault;
        fault.noReply = entry.value("no_reply", false);
        // The length is assigned only if its key is present, so asking for a reply of 0 bytes is
        // not the same as leaving the key out.
        if (entry.contains("length")) fault.length = Number(entry["length"], where + ".fault.length");
        model->InjectFault(fault);
    }
}

constexpr std::string_view kNeeds[] = {"host_interface"};
constexpr const ObjectKeys* kObjects[] = {&kClientKeys, &kFaultKeys};

// Nothing else here refers to kSection by name; constructing it during static initialization is
// what ties LoadNfcClient to its key.
const SectionRegistrar kSection({.key = "nfc_client",
                                 .order = 440,
                                 .load = LoadNfcClient,
                                 .needs = kNeeds,
                                 .doc = "simulator/host_interface/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
