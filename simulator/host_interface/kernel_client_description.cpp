// The kernel_client section: the kernel client's partition versions, what
// it answers the information tool, its file system and faults of its replies.
#include <optional>
#include <string>
#include <vector>

#include "simulator/host_interface/host_interface_description.h"
#include "simulator/host_interface/sim_kernel_client.h"

namespace sim::description {

namespace {

constexpr std::string_view kClientKeyList[] = {
    "max_length",   "refused",   "partitions", "fault", "tool_version", "internal_build",   "rules",         "slots",
    "slot_results", "self_test", "clink",      "files", "rule_records", "locked_after_eom", "commit_result", "faults"};
constexpr ObjectKeys kClientKeys{"kernel_client", kClientKeyList};

constexpr std::string_view kPartitionKeyList[] = {"tag", "version"};
constexpr ObjectKeys kPartitionKeys{"kernel_client.partitions[]", kPartitionKeyList};

constexpr std::string_view kFaultKeyList[] = {"no_reply", "result", "count", "length", "delay_ms"};
constexpr ObjectKeys kFaultKeys{"kernel_client.fault", kFaultKeyList};

// The keys of "fault" with "group" and "command" added. KernelFaultValue reads both kinds of
// object, so a new fault key belongs in both lists.
constexpr std::string_view kRequestFaultKeyList[] = {"group", "command", "no_reply", "result",
                                                     "count", "length",  "delay_ms"};
constexpr ObjectKeys kRequestFaultKeys{"kernel_client.faults[]", kRequestFaultKeyList};

constexpr std::string_view kSelfTestKeyList[] = {"valid", "state"};
constexpr ObjectKeys kSelfTestKeys{"kernel_client.self_test", kSelfTestKeyList};

constexpr std::string_view kFileKeyList[] = {"contents",     "hashed",         "result",           "claimed_length",
                                             "reply_length", "no_reply",       "attribute_result", "write_result",
                                             "write_once",   "reset_on_commit"};
constexpr ObjectKeys kFileKeys{"kernel_client.files.*", kFileKeyList};

constexpr std::string_view kRuleRecordKeyList[] = {"rule", "offset", "value", "length"};
constexpr ObjectKeys kRuleRecordKeys{"kernel_client.rule_records[]", kRuleRecordKeyList};

// Reads one fault for the "fault" object or for an entry of "faults"; `keys` decides which of the
// two sets of keys is allowed. A field that is tested with `contains` and missing keeps the
// default of KernelReplyFault. It only builds the value, and the caller injects it.
KernelReplyFault KernelFaultValue(const json& entry, const ObjectKeys& keys, const std::string& at) {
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
    // A missing key is no error: `apply` is not called and the target stays as it was.
    if (!section.contains(key)) return;
    const std::string at = where + "." + key;
    if (!section[key].is_object()) Malformed(at, "expected an object by number");
    // The key is wrapped in json so that Number reads it in C notation. "16" and "0x10" are
    // therefore two JSON keys for one number; `apply` runs for both, and in the callers below the
    // later assignment replaces the earlier one.
    for (const auto& [name, value] : section[key].items()) apply(Number(json(name), at), value, at + "." + name);
}

// Refuses what does not fit instead of cutting it: 256 throws, where the cast alone would give 0.
uint8_t ByteValue(const json& value, const std::string& where) {
    const uint64_t number = Number(value, where);
    if (number > UINT8_MAX) Malformed(where, "expected a byte");
    return static_cast<uint8_t>(number);
}

// The same check for 32 bits: 0xFFFFFFFF passes and 0x100000000 throws.
uint32_t U32Value(const json& value, const std::string& where) {
    const uint64_t number = Number(value, where);
    if (number > UINT32_MAX) Malformed(where, "beyond 32 bits");
    return static_cast<uint32_t>(number);
}

// A file's contents in hex, or an object with its contents and behaviour.
void LoadFile(KernelClient::Info& info, const std::string& name, const json& file, const std::string& at) {
    // The short form sets only the contents. It returns before `fileBehaviour` is touched, so no
    // behaviour is recorded for such a file.
    if (file.is_string()) {
        info.files[name] = HexBytes(file.get<std::string>(), at);
        return;
    }
    // OnlyKeys would refuse a non-object too, but its message would not say that a hex text is
    // also allowed.
    if (!file.is_object()) Malformed(at, "expected the file's contents in hex or an object");
    OnlyKeys(file, kFileKeys, at);
    // Tested here because value() below would otherwise throw the JSON library's own type error,
    // without the place in the description.
    if (file.contains("contents") && !file["contents"].is_string()) Malformed(at + ".contents", "expected hex");
    // An object without "contents" still creates the file, with no bytes in it.
    info.files[name] = HexBytes(file.value("contents", ""), at + ".contents");
    // Taken by reference, so the assignments below land in `info` itself. The flags are written in
    // each case, with false for a missing key, while the results and lengths are set only when
    // given.
    KernelFileBehaviour& behaviour = info.fileBehaviour[name];
    behaviour.noReply = Flag(file, "no_reply", false, at);
    behaviour.hashed = Flag(file, "hashed", false, at);
    if (file.contains("result")) behaviour.result = ByteValue(file["result"], at + ".result");
    if (file.contains("claimed_length")) {
        behaviour.claimedLength = U32Value(file["claimed_length"], at + ".claimed_length");
    }
    if (file.contains("reply_length")) behaviour.replyLength = Number(file["reply_length"], at + ".reply_length");
    if (file.contains("attribute_result")) {
        behaviour.attributeResult = ByteValue(file["attribute_result"], at + ".attribute_result");
    }
    if (file.contains("write_result")) behaviour.writeResult = ByteValue(file["write_result"], at + ".write_result");
    behaviour.writeOnce = Flag(file, "write_once", false, at);
    behaviour.resetOnCommit = Flag(file, "reset_on_commit", false, at);
}

// Each request unknown to the client until its key is given.
void LoadInfo(KernelClient::Info& info, const json& section, const std::string& where) {
    if (section.contains("tool_version")) {
        info.vukWords = VersionValue(section["tool_version"], where + ".tool_version");
    }
    if (section.contains("internal_build")) {
        info.internalBuild = static_cast<uint32_t>(Number(section["internal_build"], where + ".internal_build"));
    }
    if (section.contains("clink")) info.clink = static_cast<uint32_t>(Number(section["clink"], where + ".clink"));
    // The presence of the object is what sets the answer, so an empty one gives valid 1 and state
    // 0, and {"state": 3} gives valid 1 and state 3.
    if (section.contains("self_test")) {
        const json& test = section["self_test"];
        const std::string at = where + ".self_test";
        OnlyKeys(test, kSelfTestKeys, at);
        info.selfTest = {{static_cast<uint32_t>(Number(test.value("valid", json(1)), at)),
                          static_cast<uint32_t>(Number(test.value("state", json(0)), at))}};
    }
    NumberKeyed(section, "rules", where, [&](uint64_t id, const json& data, const std::string& at) {
        if (!data.is_string()) Malformed(at, "expected the rule's data in hex");
        // The map is keyed by 32 bits, so without this test identifier 0x100000001 would overwrite
        // the data of rule 1.
        if (id > UINT32_MAX) Malformed(at, "rule identifier beyond 32 bits");
        info.rules[static_cast<uint32_t>(id)] = HexBytes(data.get<std::string>(), at);
    });
    NumberKeyed(section, "slots", where, [&](uint64_t slot, const json& value, const std::string& at) {
        // Slot 256 would turn into slot 0 in the cast below.
        if (slot > UINT8_MAX) Malformed(at, "slot number beyond 255");
        info.slots[static_cast<uint8_t>(slot)] = static_cast<uint32_t>(Number(value, at));
    });
    NumberKeyed(section, "slot_results", where, [&](uint64_t slot, const json& value, const std::string& at) {
        const uint64_t result = Number(value, at);
        // Slot and result are tested together before either is cast, so the one message names
        // both.
        if (slot > UINT8_MAX || result > UINT8_MAX) Malformed(at, "slot number and result are bytes");
        info.slotResults[static_cast<uint8_t>(slot)] = static_cast<uint8_t>(result);
    });
    // Written even when the key is missing, which resets it to false; the commit result below
    // keeps its default unless given.
    info.commit.lockedAfterEom = Flag(section, "locked_after_eom", false, where);
    if (section.contains("commit_result")) {
        info.commit.result = ByteValue(section["commit_result"], where + ".commit_result");
    }
    if (section.contains("files")) {
        const std::string at = where + ".files";
        if (!section["files"].is_object()) Malformed(at, "expected an object by file name");
        // The JSON key is used as the file name unchanged, and it also ends the place in error
        // messages, so a bad file is reported by name.
        for (const auto& [name, file] : section["files"].items()) LoadFile(info, name, file, at + "." + name);
    }
}

// After `files`, so that the records are written over the rule file's contents.
void LoadRuleRecords(KernelClient& model, const json& list, const std::string& where) {
    ForEachEntry(list, where, [&](const json& entry, const std::string& at, size_t) {
        OnlyKeys(entry, kRuleRecordKeys, at);
        // OnlyKeys refuses unknown keys but does not notice missing ones, so the three required
        // keys are tested here.
        if (!entry.contains("rule") || !entry.contains("offset") || !entry.contains("value")) {
            Malformed(at, "needs \"rule\", \"offset\" and \"value\"");
        }
        if (!entry["value"].is_string()) Malformed(at + ".value", "expected the value in hex");
        const std::vector<uint8_t> value = HexBytes(entry["value"].get<std::string>(), at + ".value");
        // Stays empty when the description gives no "length", and AddRuleRecord then receives
        // nullopt.
        std::optional<uint8_t> length;
        // A given length need not match the value: 300 bytes with "length": 16 are accepted and
        // passed on whole. Without it the value may have at most 255 bytes, the most that one
        // length byte can express.
        if (entry.contains("length")) {
            length = ByteValue(entry["length"], at + ".length");
        } else if (value.size() > UINT8_MAX) {
            Malformed(at + ".value", "longer than its length byte can say; give \"length\"");
        }
        model.AddRuleRecord(U32Value(entry["rule"], at + ".rule"), U32Value(entry["offset"], at + ".offset"), value,
                            length);
    });
}

// Installs the client on the shared device and then fills in its model step by step. Unknown keys
// of the section are refused before the installation, but nested objects are checked only as they
// are reached, so an error in one of them throws with the client already installed.
void LoadKernelClient(Context& context, const json& section) {
    const std::string where = "kernel_client";
    OnlyKeys(section, kClientKeys, where);
    auto model =
        InstallDescribedClient(context, section, where, KernelClientId(), "kernel client", InstallKernelClient);
    if (section.contains("partitions")) {
        ForEachEntry(section["partitions"], where + ".partitions",
                     [&](const json& entry, const std::string& at, size_t) {
                         OnlyKeys(entry, kPartitionKeys, at);
                         if (!entry.contains("tag")) Malformed(at, "needs a \"tag\"");
                         // Partitions are appended in the order of the list and a repeated tag is
                         // not refused. Without "version" the entry gets a value-initialised
                         // FirmwareVersion.
                         model->Partitions().push_back({.tag = TagValue(entry["tag"], at),
                                                        .version = entry.contains("version")
                                                                       ? FirmwareVersionValue(entry["version"], at)
                                                                       : FirmwareVersion{}});
                     });
    }
    // This form names no group or command, unlike the entries of "faults", which are injected for
    // one pair each.
    if (section.contains("fault")) model->InjectFault(KernelFaultValue(section["fault"], kFaultKeys, where + ".fault"));
    LoadInfo(model->GetInfo(), section, where);
    // Must stay after LoadInfo: LoadFile assigns the whole contents of a file, which would replace
    // records written to it earlier.
    if (section.contains("rule_records")) LoadRuleRecords(*model, section["rule_records"], where + ".rule_records");
    if (section.contains("faults")) {
        ForEachEntry(section["faults"], where + ".faults", [&](const json& entry, const std::string& at, size_t) {
            // Comes before the check for unknown keys, which KernelFaultValue makes, so an entry
            // with both mistakes is reported for its missing keys. The object test also guards the
            // lookups that follow.
            if (!entry.is_object() || !entry.contains("group") || !entry.contains("command")) {
                Malformed(at, "needs \"group\" and \"command\"");
            }
            const uint64_t group = Number(entry["group"], at);
            const uint64_t command = Number(entry["command"], at);
            // Without this test group 0x100 would be cast to 0 and the fault would hit the
            // requests of another group.
            if (group > 0xFF || command > 0xFF) Malformed(at, "\"group\" and \"command\" are bytes");
            // The fault is read in full before InjectFault is called, so a malformed entry throws
            // without being injected, though the entries before it already are.
            model->InjectFault(static_cast<uint8_t>(group), static_cast<uint8_t>(command),
                               KernelFaultValue(entry, kRequestFaultKeys, at));
        });
    }
}

// The table stores only a span over this array, so the array must have static storage. Being
// constexpr, it is also ready before the registrar below runs.
constexpr std::string_view kNeeds[] = {"host_interface"};
// OnlyKeys does not consult this list, so forgetting a new kind of object here does not change
// what loads; it is only missing for readers of `objects`.
constexpr const ObjectKeys* kObjects[] = {&kClientKeys,   &kPartitionKeys, &kFaultKeys,     &kRequestFaultKeys,
                                          &kSelfTestKeys, &kFileKeys,      &kRuleRecordKeys};

// Order 420 follows host_interface at 400, whose device this client joins, and differs from the
// 450 of attestation_client, as InLoadOrder refuses equal orders.
const SectionRegistrar kSection({.key = "kernel_client",
                                 .order = 420,
                                 .load = LoadKernelClient,
                                 .needs = kNeeds,
                                 .doc = "simulator/host_interface/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
